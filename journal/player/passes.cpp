// Sheet passes: the sequence of sides the page walk prints, and the
// manual-duplex prompt shown between its two halves.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "geometry.h"
#include "plat/base.h"
#include "player.h"

using namespace journal;

namespace {

// The most sides one job may print, repeats and copies included: beyond
// it a repeat or copy count is damage, not a reason to allocate.
constexpr uint64_t kMaxSides = 0x100000;

std::vector<PHYSICAL_PAGE *> all_sides(PLAYER_CONTEXT *ctx) {
    std::vector<PHYSICAL_PAGE *> v;
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext) v.push_back(p);
    return v;
}

PHYSICAL_PAGE *link(std::vector<PHYSICAL_PAGE *> &sides) {
    for (size_t i = 0; i < sides.size(); ++i) {
        sides[i]->pPrev = i ? sides[i - 1] : nullptr;
        sides[i]->pNext = i + 1 < sides.size() ? sides[i + 1] : nullptr;
    }
    return sides.empty() ? nullptr : sides.front();
}

// Makes `sides` the physical list and rebuilds the sheets over it.
int relink_sheets(PLAYER_CONTEXT *ctx, std::vector<PHYSICAL_PAGE *> &sides) {
    PHYSICAL_PAGE *first = link(sides);
    if (!first) return ctx->iError;
    return ReCreateSheetList(ctx, first);
}

void free_side(PHYSICAL_PAGE *p) {
    if (!(p->fFlags & PP_COPY)) {
        for (LOGICAL_PAGE *l = p->pFirstLogical; l;) {
            LOGICAL_PAGE *next = l->pNext;
            free(l);
            l = next;
        }
    }
    free(p);
}

// A copy of a side that shares its logical pages.
PHYSICAL_PAGE *copy_side(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *src) {
    auto *c = static_cast<PHYSICAL_PAGE *>(malloc(sizeof(PHYSICAL_PAGE)));
    if (!c) {
        jfFail(ctx);
        return nullptr;
    }
    *c = *src;
    c->fFlags |= PP_COPY;
    c->pPrev = c->pNext = nullptr;
    return c;
}

// A blank side made from `src`: no logical pages, not a copy.
PHYSICAL_PAGE *blank_side(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *src) {
    auto *b = static_cast<PHYSICAL_PAGE *>(malloc(sizeof(PHYSICAL_PAGE)));
    if (!b) {
        jfFail(ctx);
        return nullptr;
    }
    *b = *src;
    b->pFirstLogical = nullptr;
    b->fFlags = (src->fFlags & ~(PP_COPY | PP_PROMPT)) | PP_BLANK;
    b->pPrev = b->pNext = nullptr;
    return b;
}

// Frees sides made by a pass that failed half-way (copies and blanks
// own no logical pages).
void free_new(std::vector<PHYSICAL_PAGE *> &made) {
    for (PHYSICAL_PAGE *p : made) free(p);
    made.clear();
}

// The sides of a sheet, front first.
std::vector<PHYSICAL_PAGE *> sheet_sides(const SHEET *s) {
    std::vector<PHYSICAL_PAGE *> v{s->pFront};
    if (s->pBack && s->pBack->pPage) v.push_back(s->pBack->pPage);
    return v;
}

// The first "%d" of `text` replaced by `number`; everything else, other
// conversions included, is copied as it stands.
WCHAR *format_once(const WCHAR *text, DWORD number) {
    size_t n = plat::wlen(text);
    char digits[16];
    int nd = snprintf(digits, sizeof digits, "%u", number);
    WCHAR *out = new (std::nothrow) WCHAR[n + static_cast<size_t>(nd) + 1];
    if (!out) return nullptr;
    size_t o = 0;
    bool done = false;
    for (size_t i = 0; i < n; ++i) {
        if (!done && text[i] == u'%' && i + 1 < n && text[i + 1] == u'd') {
            for (int k = 0; k < nd; ++k) out[o++] = static_cast<WCHAR>(digits[k]);
            ++i;
            done = true;
        } else {
            out[o++] = text[i];
        }
    }
    out[o] = 0;
    return out;
}

}  // namespace

DWORD RepeatCount(PLAYER_CONTEXT *ctx) {
    if (!(ctx->jf.fFlags & JFF_REPEAT) || ctx->cRepeat == 0) return 1;
    return ctx->cRepeat;
}

PHYSICAL_PAGE *AppendBlankPhysicalPage(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side) {
    PHYSICAL_PAGE *b = blank_side(ctx, side);
    if (!b) return nullptr;
    b->pPrev = side;
    b->pNext = side->pNext;
    if (side->pNext) side->pNext->pPrev = b;
    side->pNext = b;
    return b;
}

int AdjustForDuplexThrow(PLAYER_CONTEXT *ctx) {
    if (ctx->jf.wBooklet == 1 || !(ctx->jf.wPageChange & JFPC_DUPLEX_THROW) || !ctx->fDuplexJob ||
        ctx->cTotalJobPages <= 1)
        return JF_ERROR_NONE;
    std::vector<PHYSICAL_PAGE *> in = all_sides(ctx), out, made;
    for (size_t i = 0; i < in.size();) {
        PHYSICAL_PAGE *front = in[i];
        if (i + 1 < in.size() && in[i + 1]->dmPaperSize == front->dmPaperSize) {
            out.push_back(front);
            out.push_back(in[i + 1]);
            i += 2;
            continue;
        }
        if (i + 1 == in.size() && (front->fFlags & PP_BLANK)) {
            // A blank left over with no partner is not printed at all.
            if (out.empty()) out.push_back(front);
            else free_side(front);
            ++i;
            continue;
        }
        // The back takes other paper (or there is none): this sheet gets
        // a blank back and the next side starts the next sheet.
        PHYSICAL_PAGE *b = blank_side(ctx, front);
        if (!b) {
            free_new(made);
            return ctx->iError;
        }
        made.push_back(b);
        out.push_back(front);
        out.push_back(b);
        ++i;
    }
    ctx->cTotalJobPages = ctx->cTotalPhysicalPages = static_cast<DWORD>(out.size());
    return relink_sheets(ctx, out);
}

int AddRepeatPages(PLAYER_CONTEXT *ctx, SHEET *sheet, DWORD repeat) {
    std::vector<PHYSICAL_PAGE *> sides = sheet_sides(sheet);
    PHYSICAL_PAGE *after = sides.back();
    for (DWORD k = 1; k < repeat; ++k)
        for (PHYSICAL_PAGE *src : sides) {
            PHYSICAL_PAGE *c = copy_side(ctx, src);
            if (!c) return ctx->iError;
            c->iRepeat = src->iRepeat + k;
            c->pPrev = after;
            c->pNext = after->pNext;
            if (after->pNext) after->pNext->pPrev = c;
            after->pNext = c;
            after = c;
        }
    return JF_ERROR_NONE;
}

int AddRepeatSheets(PLAYER_CONTEXT *ctx) {
    DWORD r = RepeatCount(ctx);
    if (r < 2) return JF_ERROR_NONE;
    uint64_t sides = 0;
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext) ++sides;
    if (sides * r > kMaxSides) {
        jfFail(ctx);
        return ctx->iError;
    }
    std::vector<SHEET *> sheets;
    for (SHEET *s = ctx->pSheets; s; s = s->pNext) sheets.push_back(s);
    for (SHEET *s : sheets)
        if (AddRepeatPages(ctx, s, r)) break;
    // Copies made before a failure are in the list: the sheets hold them.
    PHYSICAL_PAGE *first = FirstPhysicalPage(ctx);
    ReCreateSheetList(ctx, first);
    return ctx->iError;
}

int DoSoftwareCollation(PLAYER_CONTEXT *ctx) {
    if (!(ctx->jf.fFlags & JFF_HOST_COLLATE)) return JF_ERROR_NONE;
    PHYSICAL_PAGE *first = FirstPhysicalPage(ctx);
    if (!first) return JF_ERROR_NONE;
    DWORD copies = first->dmCopies;
    if (copies <= 1) return JF_ERROR_NONE;
    std::vector<PHYSICAL_PAGE *> set = all_sides(ctx);
    if (static_cast<uint64_t>(set.size()) * copies > kMaxSides) {
        jfFail(ctx);
        return ctx->iError;
    }
    for (PHYSICAL_PAGE *p : set) p->dmCopies = 1;
    std::vector<PHYSICAL_PAGE *> all = set, made;
    all.reserve(set.size() * copies);
    for (DWORD c = 1; c < copies; ++c)
        for (PHYSICAL_PAGE *src : set) {
            PHYSICAL_PAGE *p = copy_side(ctx, src);
            if (!p) {
                free_new(made);
                link(set);
                return ctx->iError;
            }
            p->iCopy = c;
            made.push_back(p);
            all.push_back(p);
        }
    ctx->cTotalPhysicalPages *= copies;
    return relink_sheets(ctx, all);
}

int AdjustForManualDuplex(PLAYER_CONTEXT *ctx) {
    if (!(ctx->jf.fFlags & JFF_MANUAL_DUPLEX) || ctx->cTotalJobPages < 2) return JF_ERROR_NONE;
    std::vector<PHYSICAL_PAGE *> sides = all_sides(ctx), out, backs;
    for (size_t i = 0; i < sides.size(); ++i) {
        sides[i]->fFlags &= ~PP_PROMPT;
        (i % 2 == 0 ? out : backs).push_back(sides[i]);
    }
    // Backs that are all blank (a one-side document in several sets) are
    // not worth a pause: the user would turn the stack only to feed it
    // through the printer again unprinted.
    if (!backs.empty() && std::all_of(backs.begin(), backs.end(), [](const PHYSICAL_PAGE *b) {
            return (b->fFlags & PP_BLANK) != 0;
        })) {
        ctx->cTotalJobPages -= ctx->cTotalJobPages / 2;
        ctx->cTotalPhysicalPages -= std::min<DWORD>(ctx->cTotalPhysicalPages, static_cast<DWORD>(backs.size()));
        for (PHYSICAL_PAGE *b : backs) free_side(b);
        return relink_sheets(ctx, out);
    }
    if (ctx->jf.fFlags & JFF_MANUAL_DUPLEX_DEP) std::reverse(backs.begin(), backs.end());
    if (!backs.empty()) backs.front()->fFlags |= PP_PROMPT;
    out.insert(out.end(), backs.begin(), backs.end());
    return relink_sheets(ctx, out);
}

DWORD AddInstructionPages(PLAYER_CONTEXT *ctx) {
    DWORD n = ctx->cInstructionPages;
    if (!n || !ctx->pInstructionPages) return 0;
    // The instruction pages go out with the job's first side, which starts
    // the printer's copies: they take the copies the job's sides have, one
    // each once the host has made the sets.
    const PHYSICAL_PAGE *firstSide = FirstPhysicalPage(ctx);
    std::vector<PHYSICAL_PAGE *> made;
    for (LOGICAL_PAGE *l = ctx->pInstructionPages; l; l = l->pNext) {
        auto *side = static_cast<PHYSICAL_PAGE *>(calloc(1, sizeof(PHYSICAL_PAGE)));
        if (!side) {
            jfFail(ctx);
            break;
        }
        made.push_back(side);
        side->fFlags = PP_INSTRUCTION;
        side->iPage = 0;
        side->entry = l->entry;
        side->ofsDevmode = l->ofsDevmode;
        side->cbDevmode = l->cbDevmode;
        side->dmPaperSize = l->dmPaperSize;
        side->dmOrientation = l->dmOrientation;
        side->dmCopies = firstSide ? firstSide->dmCopies : l->dmCopies;
        side->dmDuplex = ctx->fDuplexJob ? 2 : 1;
    }
    if (ctx->iError == JF_ERROR_NONE) {
        // Metrics and the 100 percent layout; each side owns its page.
        size_t i = 0;
        for (LOGICAL_PAGE *l = ctx->pInstructionPages; l && ctx->iError == JF_ERROR_NONE; l = l->pNext, ++i) {
            PHYSICAL_PAGE *side = made[i];
            DWORD size = 0;
            BYTE *dm = ReadPageDevmode(ctx, FALSE, l, &size);
            if (!dm) {
                jfFail(ctx);
                break;
            }
            PAGE_METRICS m;
            BOOL ok = GetPaperSizes(ctx, dm, size, &m, METRICS_LOGICAL) &&
                      GetPaperSizes(ctx, dm, size, &m, METRICS_PHYSICAL);
            delete[] dm;
            if (!ok) break;
            side->resolution = l->resolution = m.resolution;
            side->printable = l->printable = m.printable;
            side->physical = l->physical = m.physical;
            side->margins = l->margins = m.margins;
            SIZE total;
            InitializePhysicalBorders(ctx, side, m.printable.cx, m.printable.cy, 1, 1, FALSE, &total);
            GetLogicalSize(ctx, side, l, TRUE);
            l->scaleX = l->scaleY = 1000;
            l->rotationExtent = 0;
            l->fFlags &= ~(LP_ROTATED | LP_ROTATED_90 | LP_TURNED_180);
        }
    }
    PHYSICAL_PAGE *pad = nullptr;
    if (ctx->iError == JF_ERROR_NONE && ctx->fDuplexJob && !(ctx->jf.fFlags & JFF_MANUAL_DUPLEX) && n % 2) {
        pad = blank_side(ctx, made.front());
        if (pad) pad->fFlags |= PP_INSTRUCTION;
    }
    // Backs fed by hand: the instruction sheets lie in the stack the user
    // turns, so each takes a blank back in the second pass, where its
    // front comes round; the job's backs then land on their own fronts.
    PHYSICAL_PAGE *firstBack = nullptr;
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p && !firstBack; p = p->pNext)
        if (p->fFlags & PP_PROMPT) firstBack = p;
    std::vector<PHYSICAL_PAGE *> backs;
    for (size_t i = 0; firstBack && ctx->iError == JF_ERROR_NONE && i < made.size(); ++i)
        if (PHYSICAL_PAGE *b = blank_side(ctx, made[i])) backs.push_back(b);
    if (ctx->iError != JF_ERROR_NONE) {
        // The instruction list keeps its pages; the sides go.
        for (PHYSICAL_PAGE *p : made) free(p);
        free_new(backs);
        if (pad) free(pad);
        return 0;
    }
    // Each side takes its own page out of the instruction list.
    size_t i = 0;
    for (LOGICAL_PAGE *l = ctx->pInstructionPages; l; ++i) {
        LOGICAL_PAGE *next = l->pNext;
        l->pPrev = l->pNext = nullptr;
        made[i]->pFirstLogical = l;
        l = next;
    }
    ctx->pInstructionPages = nullptr;
    ctx->cInstructionPages = 0;
    std::vector<PHYSICAL_PAGE *> order = made;
    if (pad) order.push_back(pad);
    const bool reversed = (ctx->jf.fFlags & JFF_MANUAL_DUPLEX_DEP) != 0;
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext) {
        if (p == firstBack && !reversed) {
            // The backs follow the fronts in order: the first sheets'
            // come first, and the prompt before them.
            p->fFlags &= ~PP_PROMPT;
            backs.front()->fFlags |= PP_PROMPT;
            order.insert(order.end(), backs.begin(), backs.end());
        }
        order.push_back(p);
    }
    if (reversed) order.insert(order.end(), backs.rbegin(), backs.rend());  // the first sheets' come last
    ctx->cTotalPhysicalPages += n;
    relink_sheets(ctx, order);
    return n;
}

WCHAR *GetManualDuplexString(PLAYER_CONTEXT *ctx, DWORD sheets) {
    const WCHAR *text;
    if (ctx->jf.fFlags & JFF_MESSAGE_ID) {
        text = jfGetStringFromID(ctx, JFKEY_DUPLEX_PROMPT, ctx->idDuplexPrompt);
    } else if ((ctx->jf.fFlags & JFF_MESSAGE_TEXT) && ctx->pszDuplexPrompt) {
        text = ctx->pszDuplexPrompt;
    } else {
        text = jfGetString(ctx, JFKEY_DUPLEX_PROMPT, 0);
    }
    WCHAR *out = format_once(text ? text : u"", sheets);
    if (!out) jfFail(ctx);
    return out;
}

BOOL ManualDuplexMessage(PLAYER_CONTEXT *ctx, DWORD sheets) {
    WCHAR *text = GetManualDuplexString(ctx, sheets);
    if (!text) return FALSE;
    ctx->printer->Flush(ctx);
    ctx->printer->ShowPrompt(ctx, text, ctx->pszDocument ? ctx->pszDocument : u"");
    delete[] text;
    return TRUE;
}
