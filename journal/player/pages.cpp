// Page tables and their reordering.
#include "pages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "geometry.h"
#include "plat/devmode.h"
#include "plat/store.h"
#include "player.h"

using namespace journal;

namespace {

// Structure limits: a journal names at most this many pages, a poster
// page at most this many tiles per axis, and the driver's page order at
// most this many sides.
constexpr DWORD kMaxPages = 0x100000;
constexpr DWORD kMaxOrderEntries = 0x100000;
constexpr int kMaxTilesPerAxis = 64;
constexpr DWORD kMaxPagesPerSide = 256;

// Records come zeroed from calloc, so a fresh page has null links, no flags and offset 0 without
// further setup. They are copied by plain assignment and released with free, so a record type must
// stay plain data: a member with a constructor or destructor would break both. On failure iError
// is set and NULL comes back.
template <typename T>
T *new_record(PLAYER_CONTEXT *ctx) {
    T *p = static_cast<T *>(calloc(1, sizeof(T)));
    if (!p) jfFail(ctx);
    return p;
}

void free_logical_list(LOGICAL_PAGE *p) {
    while (p) {
        LOGICAL_PAGE *next = p->pNext;
        free(p);
        p = next;
    }
}

// Returns NULL for an empty list, so a caller that appends after the result needs a list of at
// least one page.
LOGICAL_PAGE *last_of(LOGICAL_PAGE *p) {
    while (p && p->pNext) p = p->pNext;
    return p;
}

// The public part of a DEVMODE at `ofs` (journal offset), at most `size`
// bytes of it; missing fields read as 0.
int read_public_devmode(PLAYER_CONTEXT *ctx, DWORD ofs, DWORD size, DEVMODEW *dm) {
    memset(dm, 0, sizeof *dm);
    // A recorded DEVMODE may be shorter than the public structure or carry driver data after it.
    // The smaller size is read, and the caller's position is put back afterwards so that a scan of
    // the summary can call this between two records.
    DWORD n = size < sizeof *dm ? size : static_cast<DWORD>(sizeof *dm);
    int64_t back = jfTellFile(ctx->hJournal, ctx);
    if (back < 0 || jfSeekFile(ctx->hJournal, ctx, ofs, FILE_BEGIN) || jfReadJournal(ctx, dm, n) ||
        jfSeekFile(ctx->hJournal, ctx, back, FILE_BEGIN)) {
        jfFail(ctx);
        return 1;
    }
    return 0;
}

bool is_booklet(PLAYER_CONTEXT *ctx) { return ctx->jf.wBooklet == 1; }

// Pairs of a signature g1..gm, moving inwards, alternately (last, first)
// and (first, last).
void lay_out_signature(std::vector<LOGICAL_PAGE *> &out, LOGICAL_PAGE *const *g, size_t m) {
    // For a signature of eight pages the loop gives 8,1 then 2,7 then 6,3 then 4,5: each pair is
    // one side, and two pairs in a row are the faces of one sheet. The order within the pair flips
    // on odd k because the back of a sheet is seen mirrored. With an odd m the middle page meets
    // itself, and the hi != lo test keeps it from being listed twice.
    for (size_t k = 0; k < (m + 1) / 2; ++k) {
        LOGICAL_PAGE *lo = g[k], *hi = g[m - 1 - k];
        if (k % 2 == 0) {
            out.push_back(hi);
            if (hi != lo) out.push_back(lo);
        } else {
            out.push_back(lo);
            if (hi != lo) out.push_back(hi);
        }
    }
}

// Both links of each page are written from its place in the vector, ends included, so whatever
// links the pages had before do not matter. A page left out of the vector would be lost to the
// list.
LOGICAL_PAGE *relink(std::vector<LOGICAL_PAGE *> &pages) {
    for (size_t i = 0; i < pages.size(); ++i) {
        pages[i]->pPrev = i ? pages[i - 1] : nullptr;
        pages[i]->pNext = i + 1 < pages.size() ? pages[i + 1] : nullptr;
    }
    return pages.empty() ? nullptr : pages.front();
}

std::vector<LOGICAL_PAGE *> to_vector(LOGICAL_PAGE *p) {
    std::vector<LOGICAL_PAGE *> v;
    for (; p; p = p->pNext) v.push_back(p);
    return v;
}

std::vector<PHYSICAL_PAGE *> physical_vector(PLAYER_CONTEXT *ctx) {
    std::vector<PHYSICAL_PAGE *> v;
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext) v.push_back(p);
    return v;
}

PHYSICAL_PAGE *relink_physical(std::vector<PHYSICAL_PAGE *> &pages) {
    for (size_t i = 0; i < pages.size(); ++i) {
        pages[i]->pPrev = i ? pages[i - 1] : nullptr;
        pages[i]->pNext = i + 1 < pages.size() ? pages[i + 1] : nullptr;
    }
    return pages.empty() ? nullptr : pages.front();
}

void free_physical(PHYSICAL_PAGE *p) {
    // A copied side shares the logical pages of the side it was made from. Freeing them through
    // the copy as well would free them twice, so the PP_COPY flag decides who owns them.
    if (!(p->fFlags & PP_COPY)) free_logical_list(p->pFirstLogical);
    free(p);
}

void drop_instruction_pages(PLAYER_CONTEXT *ctx) {
    free_logical_list(ctx->pInstructionPages);
    ctx->pInstructionPages = nullptr;
    ctx->cInstructionPages = 0;
}

// Frees the sheets and their back links but not the sides they point to: those belong to the side
// list and often live on under a new set of sheets.
void free_sheets(SHEET *s) {
    while (s) {
        SHEET *next = s->pNext;
        free(s->pBack);
        free(s);
        s = next;
    }
}

// Takes the side's fields from its first non-blank logical page (or the
// first one when all are blank).
void fill_side(PHYSICAL_PAGE *side, const DEVMODEW *docDevmode) {
    // Blanks have no page entry or DEVMODE of their own, so a side that starts with blanks, as the
    // first side of a padded booklet does, must look further for its paper and orientation. One
    // page that is not blank is enough to clear PP_BLANK for the whole side.
    LOGICAL_PAGE *src = side->pFirstLogical;
    for (LOGICAL_PAGE *l = side->pFirstLogical; l; l = l->pNext)
        if (!(l->fFlags & LP_BLANK)) {
            src = l;
            break;
        }
    side->fFlags = PP_BLANK;
    for (LOGICAL_PAGE *l = side->pFirstLogical; l; l = l->pNext)
        if (!(l->fFlags & LP_BLANK)) side->fFlags = 0;
    if (!src) return;
    side->entry = src->entry;
    side->ofsDevmode = src->ofsDevmode;
    side->cbDevmode = src->cbDevmode;
    side->dmPaperSize = src->dmPaperSize;
    side->dmOrientation = src->dmOrientation;
    side->dmCopies = src->dmCopies;
    side->dmDuplex = static_cast<WORD>(docDevmode->dmDuplex);
}

}  // namespace

// The sides form one list through pNext that runs across the sheets, front and back in turn. The
// first sheet's front is therefore the way into all of them, and without a sheet list the sides
// cannot be reached.
PHYSICAL_PAGE *FirstPhysicalPage(PLAYER_CONTEXT *ctx) { return ctx->pSheets ? ctx->pSheets->pFront : nullptr; }

DWORD CountPhysicalPages(PLAYER_CONTEXT *ctx) {
    DWORD n = 0;
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext) ++n;
    return n;
}

// A booklet puts two pages on a side whatever grid the record names. The grid product can be 0 or
// very large in a damaged record, so callers that divide by it or cut sides with it check the
// range first.
DWORD PagesPerSide(PLAYER_CONTEXT *ctx) {
    if (is_booklet(ctx)) return 2;
    if (ctx->jf.fFlags & JFF_NUP) return static_cast<DWORD>(ctx->jf.wColumns) * ctx->jf.wRows;
    return 1;
}

// Allocates the whole list first, then fills it in the order of the summary's page records. On
// failure the pages made so far are freed, *head stays NULL and iError tells why, so the caller
// has nothing to release.
int LoadPageData(PLAYER_CONTEXT *ctx, const JOURNAL_TRAILER *trailer, LOGICAL_PAGE **head, DWORD *count) {
    *head = nullptr;
    *count = 0;
    // The document header again, for the document DEVMODE.
    BYTE type;
    DOC_HEADER h;
    if (jfSeekFile(ctx->hJournal, ctx, 0, FILE_BEGIN) || jfReadJournal(ctx, &type, 1) ||
        jfReadJournal(ctx, &h, sizeof h) || h.wVersion != DOC_HEADER_VERSION || h.bMajor != DOC_HEADER_MAJOR ||
        h.bMinor != DOC_HEADER_MINOR || h.cbDevmode == 0) {
        jfFail(ctx);
        return ctx->iError;
    }
    // Offsets here are journal offsets, counted from the type byte of the header. The header's
    // strings lie between it and the DEVMODE, so their lengths are added up to find where the
    // DEVMODE starts.
    DWORD ofsDevmode = 1 + sizeof h;
    for (uint16_t len : h.cbString) ofsDevmode += len;
    DEVMODEW dm;
    if (read_public_devmode(ctx, ofsDevmode, h.cbDevmode, &dm)) return ctx->iError;
    // A booklet is folded: its sheets go out printed on both faces, by
    // the duplex unit or by hand, whatever the document's own duplex.
    ctx->fDuplexJob = dm.dmDuplex == 2 || dm.dmDuplex == 3 || is_booklet(ctx);

    // Every page takes a 33-byte record of the summary: a count the
    // journal cannot hold is damage, not a reason to allocate.
    DWORD pages = trailer->cPages;
    uint64_t room = ctx->ofsEnd - ctx->ofsBase;
    if (pages == 0 || pages > kMaxPages || static_cast<uint64_t>(pages) * (1 + sizeof(PAGE_ENTRY)) > room) {
        jfFail(ctx);
        return ctx->iError;
    }
    std::vector<LOGICAL_PAGE *> list;
    for (DWORD i = 0; i < pages; ++i) {
        LOGICAL_PAGE *p = new_record<LOGICAL_PAGE>(ctx);
        if (!p) {
            free_logical_list(relink(list));
            return ctx->iError;
        }
        list.push_back(p);
    }
    LOGICAL_PAGE *first = relink(list);

    // The document's DEVMODE holds until the summary records a reset, and each reset then holds
    // for the pages after it up to the next one. These three variables carry that state from
    // record to record.
    DWORD curOfs = ofsDevmode;
    WORD curSize = h.cbDevmode;
    DEVMODEW cur = dm;
    DWORD instruction = ctx->jf.bInstructionPages;
    int docPage = 1;
    DWORD filled = 0;
    if (jfSeekFile(ctx->hJournal, ctx, trailer->ofsSummary, FILE_BEGIN)) jfFail(ctx);
    while (ctx->iError == JF_ERROR_NONE && filled < pages) {
        if (jfReadJournal(ctx, &type, 1)) break;
        if (type == JR_RESETDEV) {
            int64_t at = jfTellFile(ctx->hJournal, ctx);
            RESETDEV_HEAD rh;
            if (at < 0 || jfReadJournal(ctx, &rh, sizeof rh)) break;
            curOfs = static_cast<DWORD>(at);
            // A size of 0 marks an offset that points at the size word and not at the DEVMODE
            // itself. GetDevmodeForPage relies on this: it reads the size from the journal first
            // when it finds 0.
            curSize = 0;
            // The DEVMODE follows the size word.
            if (read_public_devmode(ctx, curOfs + sizeof rh, rh.cbDevmode, &cur)) break;
            // Reading the DEVMODE above put the position back behind the size word, so its full
            // recorded length, driver data included, still has to be stepped over to reach the
            // next record.
            if (jfSkipJournal(ctx, rh.cbDevmode)) break;
        } else if (type == JR_PAGESTART) {
            LOGICAL_PAGE *p = list[filled];
            if (jfReadJournal(ctx, &p->entry, sizeof p->entry)) break;
            if (!p->ofsDevmode) {
                p->ofsDevmode = curOfs;
                p->cbDevmode = curSize;
            }
            p->dmPaperSize = static_cast<WORD>(cur.dmPaperSize);
            p->dmDefaultSource = static_cast<WORD>(cur.dmDefaultSource);
            p->dmOrientation = static_cast<WORD>(cur.dmOrientation);
            p->dmCopies = static_cast<WORD>(cur.dmCopies);
            // Instruction pages lead the journal and get -1, so the document's own numbering
            // starts at 1 behind them. With two instruction pages the third record gets number 1.
            // Blanks added later carry 0.
            p->iDocPage = filled < instruction ? -1 : docPage++;
            ++filled;
        }
        // Other types carry nothing the summary needs.
    }
    if (ctx->iError != JF_ERROR_NONE) {
        free_logical_list(first);
        return ctx->iError;
    }
    ctx->cTotalPhysicalPages = ctx->cTotalJobPages = pages;
    ctx->cSheetsDone = 0;
    *head = first;
    *count = pages;
    return JF_ERROR_NONE;
}

// Splits the instruction pages from the front of the list and turns the rest into sides. The
// context owns the instruction pages from then on, even when a later step fails, while the
// document's pages pass on to CreatePhysicalPages, which frees them itself when it fails before
// the sheet list is made.
int LoadPageSummary(PLAYER_CONTEXT *ctx, const JOURNAL_TRAILER *trailer) {
    LOGICAL_PAGE *list;
    DWORD count;
    if (LoadPageData(ctx, trailer, &list, &count)) return ctx->iError;
    DWORD n = ctx->jf.bInstructionPages;
    if (n > count) n = count;
    if (n) {
        LOGICAL_PAGE *last = list;
        for (DWORD i = 1; i < n; ++i) last = last->pNext;
        ctx->pInstructionPages = list;
        ctx->cInstructionPages = n;
        list = last->pNext;
        last->pNext = nullptr;
        if (list) list->pPrev = nullptr;
        count -= n;
    }
    // A journal with nothing but instruction pages is no error: it leaves the sheet list empty.
    if (!count) return JF_ERROR_NONE;
    list = ReorderLogicalPages(ctx, list, &count);
    if (ctx->iError != JF_ERROR_NONE) {
        free_logical_list(list);
        return ctx->iError;
    }
    if (CreatePhysicalPages(ctx, list, count)) return ctx->iError;
    ctx->cTotalPhysicalPages = count;
    return JF_ERROR_NONE;
}

// Each pass may change the head and the count, so the returned list replaces the one passed in. On
// failure the list still comes back and stays the caller's to free, with iError set. A booklet
// goes through the page-change pass unchanged.
LOGICAL_PAGE *ReorderLogicalPages(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *list, DWORD *count) {
    // A grid of no cells, or of more than a sheet can hold, comes only
    // from a damaged record.
    DWORD n = PagesPerSide(ctx);
    if (n == 0 || n > kMaxPagesPerSide) {
        jfFail(ctx);
        return list;
    }
    if (is_booklet(ctx)) list = ReorderBookletData(ctx, list, count);
    if (ctx->iError == JF_ERROR_NONE && (ctx->jf.fFlags & JFF_NUP)) list = InsertBlanksForPageChanges(ctx, list, count);
    if (ctx->iError == JF_ERROR_NONE && ctx->jf.wLayoutType == JFL_POSTER && ctx->jf.wScale > 100)
        list = ReorderPosterData(ctx, list, count);
    return list;
}

// Inserts a run of blanks behind the page, or in front of it when `after` is 0, and returns the
// last one. A count of 0 also returns NULL, just like a failure, so callers ask for at least one.
// Blanks put before the first page leave the caller's head pointer behind the new head. After a
// failure the blanks already made remain linked in the list.
LOGICAL_PAGE *AddBlankLogicalPages(PLAYER_CONTEXT *ctx, int after, LOGICAL_PAGE *page, DWORD count) {
    LOGICAL_PAGE *last = nullptr;
    for (DWORD i = 0; i < count; ++i) {
        LOGICAL_PAGE *b = new_record<LOGICAL_PAGE>(ctx);
        if (!b) return nullptr;
        b->fFlags = LP_BLANK;
        b->iDocPage = 0;
        LOGICAL_PAGE *anchor = last ? last : page;
        if (after || last) {
            b->pPrev = anchor;
            b->pNext = anchor->pNext;
            if (anchor->pNext) anchor->pNext->pPrev = b;
            anchor->pNext = b;
        } else {
            b->pNext = page;
            b->pPrev = page->pPrev;
            if (page->pPrev) page->pPrev->pNext = b;
            page->pPrev = b;
        }
        last = b;
    }
    return last;
}

LOGICAL_PAGE *ReorderBookletData(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *list, DWORD *count) {
    JF_RECORD &jf = ctx->jf;
    DWORD b = *count;
    // Remembered before the field is overwritten below, since afterwards a signature worked out
    // from the page count could not be told from one the record asked for.
    bool recordSignature = jf.wSignature != 0;
    // A signature folds into sheets of four pages: one that is not a
    // multiple of four is taken as the next one up.
    DWORD s = recordSignature ? jf.wSignature : b;
    s = (s + 3) / 4 * 4;
    if (s == 0) s = 4;
    // 0xFFFC is the largest multiple of four that fits the 16-bit field.
    if (s > 0xFFFC) s = 0xFFFC;
    jf.wSignature = static_cast<uint16_t>(s);
    // Decides how far the job is padded: to full signatures, or just to full sheets of four pages.
    // For 10 pages and a recorded signature of 6, s becomes 8; padding to 8 gives 16 pages,
    // padding to 4 gives 12 and leaves a last signature of four.
    DWORD u = (jf.fFlags & JFF_BOOKLET_VALUES) ? s : 4;
    DWORD total = (b + u - 1) / u * u;
    if (total > b && !AddBlankLogicalPages(ctx, 1, last_of(list), total - b)) return list;
    *count = total;
    std::vector<LOGICAL_PAGE *> pages = to_vector(list);
    bool rtl = (jf.fFlags & JFF_RIGHT_TO_LEFT) != 0;
    // The blanks were appended first, so after the reversal they stand at the front.
    if (rtl) std::reverse(pages.begin(), pages.end());

    std::vector<LOGICAL_PAGE *> out;
    out.reserve(pages.size());
    size_t pos = 0;
    if (!recordSignature) {
        lay_out_signature(out, pages.data(), pages.size());
    } else {
        // Reversing puts the short signature first, so it must be cut off first or the groups
        // would straddle the signatures. With 12 pages and s of 8 the groups are 4 and 8 from
        // right to left, against 8 and 4 otherwise.
        size_t first = rtl && total % s ? total % s : s;
        while (pos < pages.size()) {
            size_t g = std::min(first, pages.size() - pos);
            lay_out_signature(out, pages.data() + pos, g);
            pos += g;
            first = s;
        }
    }
    return relink(out);
}

LOGICAL_PAGE *InsertBlanksForPageChanges(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *list, DWORD *count) {
    DWORD n = PagesPerSide(ctx);
    bool booklet = is_booklet(ctx);
    bool paper = !booklet && (ctx->jf.wPageChange & 0x0002);
    bool orient = !booklet && (ctx->jf.wPageChange & 0x0400);
    if (n <= 1 || (!paper && !orient)) return list;
    // `place` is the 1-based position of p on its side. With four pages per side and the papers A,
    // A, B, the change comes at place 2, so two blanks fill the side and B opens the next one. The
    // count is then 5, and the final padding adds 3 to make 8.
    DWORD place = 1;
    for (LOGICAL_PAGE *p = list; p && p->pNext; p = p->pNext) {
        LOGICAL_PAGE *next = p->pNext;
        bool differs = (paper && next->entry.dmPaperSize != p->entry.dmPaperSize) ||
                       (orient && next->entry.dmOrientation != p->entry.dmOrientation);
        // A change behind the last place of a side needs no blanks, because the next page starts a
        // new side anyway.
        if (place < n && differs) {
            LOGICAL_PAGE *last = AddBlankLogicalPages(ctx, 1, p, n - place);
            if (!last) return list;
            *count += n - place;
            // The loop step moves from the last blank to the page that differed, which then stands
            // at place 1.
            p = last;
            place = 1;
        } else {
            place = place % n + 1;
        }
    }
    DWORD pad = (n - *count % n) % n;
    if (pad) {
        if (!AddBlankLogicalPages(ctx, 1, last_of(list), pad)) return list;
        *count += pad;
    }
    return list;
}

// Turns each page into one entry per poster tile: the page itself becomes tile 0 and its copies
// follow it as tiles 1 and up. A page of 2 by 3 tiles adds five entries. The walk goes on behind
// the last copy, so a tile is never split again.
LOGICAL_PAGE *ReorderPosterData(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *list, DWORD *count) {
    for (LOGICAL_PAGE *p = list; p;) {
        int cols = 0, rows = 0;
        if (!ctx->printer->PosterTiles(ctx, p, &cols, &rows) || cols < 1 || rows < 1 || cols > kMaxTilesPerAxis ||
            rows > kMaxTilesPerAxis) {
            jfFail(ctx);
            return list;
        }
        DWORD tiles = static_cast<DWORD>(cols) * static_cast<DWORD>(rows);
        // Tested before the copies are made. The axis limit keeps the tiles of a page to 4096, so
        // this sum cannot overflow.
        if (*count + tiles - 1 > kMaxPages) {
            jfFail(ctx);
            return list;
        }
        p->iPosterTile = 0;
        LOGICAL_PAGE *at = p;
        for (DWORD t = 1; t < tiles; ++t) {
            LOGICAL_PAGE *c = new_record<LOGICAL_PAGE>(ctx);
            if (!c) return list;
            *c = *p;
            c->iPosterTile = static_cast<int>(t);
            c->pPrev = at;
            c->pNext = at->pNext;
            if (at->pNext) at->pNext->pPrev = c;
            at->pNext = c;
            at = c;
        }
        *count += tiles - 1;
        p = at->pNext;
    }
    return list;
}

// Takes over the logical list and cuts it into sides of n pages; the last side may hold fewer. Ten
// pages at four per side give sides of 4, 4 and 2.
int CreatePhysicalPages(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *list, DWORD count) {
    DWORD n = PagesPerSide(ctx);
    if (n == 0 || n > kMaxPagesPerSide) {
        free_logical_list(list);
        jfFail(ctx);
        return ctx->iError;
    }
    DEVMODEW dm{};
    dm.dmDuplex = ctx->fDuplexJob ? 2 : 1;
    std::vector<PHYSICAL_PAGE *> sides;
    sides.reserve((count + n - 1) / n);
    LOGICAL_PAGE *p = list;
    while (p) {
        PHYSICAL_PAGE *side = new_record<PHYSICAL_PAGE>(ctx);
        if (!side) {
            // Frees the pages not yet on a side. Those already cut off belong to their sides and
            // go with them below.
            free_logical_list(p);
            break;
        }
        side->pFirstLogical = p;
        LOGICAL_PAGE *last = p;
        for (DWORD i = 1; i < n && last->pNext; ++i) last = last->pNext;
        p = last->pNext;
        // Each side's list must end here: loops over a side run to a null link and would otherwise
        // go on into the next side.
        last->pNext = nullptr;
        side->pFirstLogical->pPrev = nullptr;
        if (p) p->pPrev = nullptr;
        fill_side(side, &dm);
        sides.push_back(side);
    }
    PHYSICAL_PAGE *first = relink_physical(sides);
    if (ctx->iError != JF_ERROR_NONE) {
        for (PHYSICAL_PAGE *s : sides) free_physical(s);
        return ctx->iError;
    }
    return ReCreateSheetList(ctx, first);
}

// Pairs the sides into sheets again after any change of their order or number, reusing the sheets
// at hand. In duplex three sides give sheet 0 with a front and a back and sheet 1 with a front
// alone; in simplex each side gets its own sheet. With NULL it starts from the present first side.
// It returns iError, so an error from an earlier step comes back too.
int ReCreateSheetList(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *first) {
    if (!first) first = FirstPhysicalPage(ctx);
    SHEET *sheet = ctx->pSheets, *prev = nullptr;
    SHEET *head = nullptr;
    DWORD index = 0;
    for (PHYSICAL_PAGE *p = first; p;) {
        if (!sheet) {
            sheet = new_record<SHEET>(ctx);
            if (!sheet) break;
        }
        // Read before the sheet's own link is cleared, since it leads to the next sheet to reuse.
        SHEET *next = sheet->pNext;
        sheet->pPrev = prev;
        sheet->pNext = nullptr;
        if (prev) prev->pNext = sheet;
        else head = sheet;
        sheet->iSheet = index;
        sheet->pFront = p;
        // A side that was a back before the order changed may be a front now, so the flag is set
        // anew on both faces.
        p->fFlags &= ~PP_BACK;
        p->iSheet = index;
        p = p->pNext;
        if (ctx->fDuplexJob && p) {
            if (!sheet->pBack) {
                sheet->pBack = new_record<BACK_LINK>(ctx);
                if (!sheet->pBack) break;
            }
            sheet->pBack->pPage = p;
            sheet->pBack->pNext = nullptr;
            sheet->pBack->pSheet = sheet;
            p->fFlags |= PP_BACK;
            p->iSheet = index;
            p = p->pNext;
        } else if (sheet->pBack) {
            free(sheet->pBack);
            sheet->pBack = nullptr;
        }
        prev = sheet;
        sheet = next;
        ++index;
    }
    // Surplus sheets go with their links.
    if (prev) prev->pNext = nullptr;
    if (sheet && sheet != head) free_sheets(sheet);
    ctx->pSheets = head;
    return ctx->iError;
}

// By sheets, (1,2) and (3,4) become 3,4,1,2 and each front stays a front; by sides they become
// 4,3,2,1. The sides are paired afresh afterwards, so in duplex reversing by sheets keeps the
// pairs just when each sheet has a back.
int ReversePages(PLAYER_CONTEXT *ctx, BOOL bySheets) {
    std::vector<PHYSICAL_PAGE *> order;
    if (bySheets) {
        std::vector<SHEET *> sheets;
        for (SHEET *s = ctx->pSheets; s; s = s->pNext) sheets.push_back(s);
        if (sheets.size() <= 1) return JF_ERROR_NONE;
        for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
            order.push_back((*it)->pFront);
            if ((*it)->pBack) order.push_back((*it)->pBack->pPage);
        }
    } else {
        order = physical_vector(ctx);
        if (order.size() <= 1) return JF_ERROR_NONE;
        std::reverse(order.begin(), order.end());
    }
    return ReCreateSheetList(ctx, relink_physical(order));
}

int DoUserPageOrder(PLAYER_CONTEXT *ctx) {
#pragma pack(push, 1)
    struct Query {
        uint16_t code;
        uint32_t total;
        uint32_t entries;
    };
#pragma pack(pop)
    static_assert(sizeof(Query) == 10);
    constexpr uint16_t kPhysOrder = 8;  // JFQUERY_PHYS_ORDER
    // The first query names no entries and learns how many the answer has; the second offers room
    // for exactly that many. A refusal, or a different number the second time, leaves the order as
    // it was.
    Query q{kPhysOrder, ctx->cTotalJobPages, 0};
    if (!ctx->printer->JobFinishQuery(ctx, &q, sizeof q)) return JF_ERROR_NONE;
    // An answer of no entries chooses no side: even pages of a document
    // of one side print nothing.
    DWORD m = q.entries;
    if (m > kMaxOrderEntries) return JF_ERROR_NONE;  // no usable answer: the order stays
    std::vector<BYTE> buf(sizeof(Query) + static_cast<size_t>(m) * 4, 0);
    Query q2{kPhysOrder, ctx->cTotalJobPages, m};
    if (m) {
        memcpy(buf.data(), &q2, sizeof q2);
        if (!ctx->printer->JobFinishQuery(ctx, buf.data(), static_cast<DWORD>(buf.size()))) return JF_ERROR_NONE;
        memcpy(&q2, buf.data(), sizeof q2);
        if (q2.entries != m) return JF_ERROR_NONE;
    }

    std::vector<PHYSICAL_PAGE *> old = physical_vector(ctx);
    if (old.empty()) return JF_ERROR_NONE;
    // Entries are 1-based side numbers, and one outside 1 to t stands for a blank side. With three
    // sides the answer 2, 2, 0 gives side 2, a copy of it and a blank, and sides 1 and 3 are
    // dropped.
    DWORD t = q2.total < old.size() ? q2.total : static_cast<DWORD>(old.size());
    std::vector<bool> used(old.size(), false);
    std::vector<PHYSICAL_PAGE *> order;
    for (DWORD k = 0; k < m; ++k) {
        uint32_t e;
        memcpy(&e, buf.data() + sizeof(Query) + k * 4, 4);
        PHYSICAL_PAGE *side;
        if (e >= 1 && e <= t) {
            PHYSICAL_PAGE *src = old[e - 1];
            if (!used[e - 1]) {
                used[e - 1] = true;
                side = src;
            } else {
                side = new_record<PHYSICAL_PAGE>(ctx);
                if (!side) break;
                *side = *src;
                side->fFlags |= PP_COPY;
                side->iRepeat = 0;
            }
        } else {
            side = new_record<PHYSICAL_PAGE>(ctx);
            if (!side) break;
            *side = *old[0];
            side->pFirstLogical = nullptr;
            side->fFlags = (side->fFlags | PP_BLANK) & ~PP_COPY;
        }
        order.push_back(side);
    }
    // Sides made here own no logical pages; the sides chosen as
    // themselves stay in the old list until it is freed below.
    auto made = [](const PHYSICAL_PAGE *p) { return (p->fFlags & PP_COPY) || !p->pFirstLogical; };
    if (ctx->iError != JF_ERROR_NONE) {
        for (PHYSICAL_PAGE *p : order)
            if (made(p)) free(p);
        return ctx->iError;
    }
    // Sides that carry no page choose nothing of the document.
    if (std::all_of(order.begin(), order.end(), [](const PHYSICAL_PAGE *p) { return p->fFlags & PP_BLANK; })) {
        for (PHYSICAL_PAGE *p : order)
            if (made(p)) free(p);
        order.clear();
        used.assign(used.size(), false);
    }
    // A page that was copied before its first use as itself gives its
    // logical pages to that first use: copies never own them.
    for (size_t i = 0; i < old.size(); ++i)
        if (!used[i]) free_physical(old[i]);
    relink_physical(order);
    for (size_t i = 0; i < order.size(); ++i) order[i]->iPage = static_cast<DWORD>(i + 1);
    ctx->cTotalJobPages = ctx->cTotalPhysicalPages = static_cast<DWORD>(order.size());
    if (order.empty()) {
        // ReCreateSheetList cannot be used here: with no first side it would start from the old
        // sheets, whose sides have just been freed.
        free_sheets(ctx->pSheets);
        ctx->pSheets = nullptr;
        return JF_ERROR_NONE;
    }
    return ReCreateSheetList(ctx, order.front());
}

// Makes the number of sides even, so that what follows the last side, such as the next repeat or
// copy, starts on a new sheet. Three sides become four. A single side printed once stays as it is.
int AddBlanksForDuplex(PLAYER_CONTEXT *ctx) {
    if (!ctx->fDuplexJob) return JF_ERROR_NONE;
    std::vector<PHYSICAL_PAGE *> sides = physical_vector(ctx);
    DWORD repeat = (ctx->jf.fFlags & JFF_REPEAT) ? ctx->cRepeat : 1;
    bool collate = (ctx->jf.fFlags & JFF_HOST_COLLATE) && !sides.empty() && sides.front()->dmCopies > 1;
    if (sides.size() <= 1 && repeat <= 1 && !collate) return JF_ERROR_NONE;
    if (sides.empty() || sides.size() % 2 == 0) return JF_ERROR_NONE;
    PHYSICAL_PAGE *last = sides.back();
    PHYSICAL_PAGE *blank = new_record<PHYSICAL_PAGE>(ctx);
    if (!blank) return ctx->iError;
    *blank = *last;
    // The blank keeps the size and placement of the last side, which were worked out before this
    // call, but must neither share its pages nor repeat its prompt.
    blank->pFirstLogical = nullptr;
    blank->fFlags = (last->fFlags & ~(PP_COPY | PP_PROMPT)) | PP_BLANK;
    blank->pPrev = last;
    blank->pNext = nullptr;
    last->pNext = blank;
    return JF_ERROR_NONE;
}

// Runs the passes on the sides in a fixed order and leaves the result in the context. The passes
// report through iError, and ok() stops the later ones after a failure. The metrics cache is
// released and the journal position put back in either case.
BOOL CompletePageLayout(PLAYER_CONTEXT *ctx) {
    int64_t back = jfTellFile(ctx->hJournal, ctx);
    auto ok = [ctx] { return ctx->iError == JF_ERROR_NONE; };
    // The driver's page order chooses among the document's own sides: it
    // is asked before any blank side is added for duplex, which then pads
    // what was chosen once, and before the geometry, which places each
    // side as the face of the sheet it prints on.
    const bool document = FirstPhysicalPage(ctx) != nullptr;
    if (document && ctx->jf.wPageOrder == JFO_PHYSICAL) {
        ctx->cTotalJobPages = ctx->cTotalPhysicalPages = CountPhysicalPages(ctx);
        DoUserPageOrder(ctx);
    }
    if (FirstPhysicalPage(ctx)) {
        if (ReCreateSheetList(ctx, nullptr) == JF_ERROR_NONE) SetupPageViewPorts(ctx);
        if (ok() && AddBlanksForDuplex(ctx) == JF_ERROR_NONE) ReCreateSheetList(ctx, nullptr);
        ctx->cTotalJobPages = ctx->cTotalPhysicalPages = CountPhysicalPages(ctx);
        if (ok()) AdjustForDuplexThrow(ctx);
        DWORD sides = CountPhysicalPages(ctx);
        ctx->cTotalJobPages = ctx->cTotalPhysicalPages = sides;
        if (ok()) {
            switch (ctx->jf.wPageOrder) {
            case JFO_FIXED2: ReversePages(ctx, TRUE); break;
            case JFO_FIXED3: ReversePages(ctx, FALSE); break;
            default: break;
            }
        }
        // Numbers the sides after blanks and reversal but before repeats, so this loop numbers one
        // run of the job. Four sides repeated three times give numbers 1 to 4 and a physical total
        // of 12.
        DWORD number = 0;
        for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext) p->iPage = ++number;
        ctx->cTotalJobPages = ctx->cTotalPhysicalPages = number;
        if (ok()) {
            AddRepeatSheets(ctx);
            ctx->cTotalPhysicalPages = number * RepeatCount(ctx);
        }
        if (ok()) DoSoftwareCollation(ctx);
        if (ok()) AdjustForManualDuplex(ctx);
    } else {
        ctx->cTotalJobPages = ctx->cTotalPhysicalPages = 0;
        // A journal of instruction pages alone prints them; where the order
        // chose no side, no sheet comes out, nor one telling how to turn it.
        if (document) drop_instruction_pages(ctx);
    }
    // Added last, so the reordering, numbering and repeats above do not touch the instruction
    // pages.
    if (ok()) AddInstructionPages(ctx);
    FreeMetricsCache(ctx);
    if (back >= 0) jfSeekFile(ctx->hJournal, ctx, back, FILE_BEGIN);
    return ok();
}

// `physical` must match the type behind `page`, since it alone selects the cast. The buffer is the
// caller's to delete[], and the journal position is put back once the seek has succeeded.
BYTE *GetDevmodeForPage(PLAYER_CONTEXT *ctx, BOOL physical, void *page, DWORD *size) {
    DWORD ofs;
    WORD cb;
    if (physical) {
        auto *p = static_cast<PHYSICAL_PAGE *>(page);
        ofs = p->ofsDevmode;
        cb = p->cbDevmode;
    } else {
        auto *l = static_cast<LOGICAL_PAGE *>(page);
        ofs = l->ofsDevmode;
        cb = l->cbDevmode;
    }
    int64_t back = jfTellFile(ctx->hJournal, ctx);
    if (back < 0 || jfSeekFile(ctx->hJournal, ctx, ofs, FILE_BEGIN)) {
        jfFail(ctx);
        return nullptr;
    }
    if (cb == 0 && jfReadJournal(ctx, &cb, sizeof cb)) {
        jfSeekFile(ctx->hJournal, ctx, back, FILE_BEGIN);
        return nullptr;
    }
    // The buffer has room for the public structure even when the recorded DEVMODE is shorter, with
    // zeros in the rest, while *size still reports the recorded length.
    BYTE *dm = new (std::nothrow) BYTE[cb < sizeof(DEVMODEW) ? sizeof(DEVMODEW) : cb]();
    if (!dm) jfFail(ctx);
    if (!dm || jfReadJournal(ctx, dm, cb)) {
        delete[] dm;
        jfSeekFile(ctx->hJournal, ctx, back, FILE_BEGIN);
        return nullptr;
    }
    if (physical) {
        // The side's own paper size wins over the recorded one.
        short paper = static_cast<short>(static_cast<PHYSICAL_PAGE *>(page)->dmPaperSize);
        memcpy(dm + offsetof(DEVMODEW, dmPaperSize), &paper, sizeof paper);
    }
    jfSeekFile(ctx->hJournal, ctx, back, FILE_BEGIN);
    if (size) *size = cb;
    return dm;
}

void CleanUpPageTables(PLAYER_CONTEXT *ctx) {
    // The sides go before the sheets because the first side is found through the sheet list.
    PHYSICAL_PAGE *p = FirstPhysicalPage(ctx);
    while (p) {
        PHYSICAL_PAGE *next = p->pNext;
        free_physical(p);
        p = next;
    }
    free_sheets(ctx->pSheets);
    ctx->pSheets = nullptr;
    if (ctx->pMetricsCache) FreeMetricsCache(ctx);
    drop_instruction_pages(ctx);
    ctx->pCurPhysical = nullptr;
    ctx->pCurLogical = nullptr;
}

// Also TRUE when no logical page is current, as on a blank side that holds none.
BOOL LastLogicalPage(PLAYER_CONTEXT *ctx) { return !ctx->pCurLogical || !ctx->pCurLogical->pNext; }
