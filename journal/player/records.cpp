// Loading the journal's trailer parts and dispatching its records.
#include <cstring>
#include <new>

#include "pages.h"
#include "player.h"
#include "playback.h"
#include "plat/store.h"
#include "records.h"

using namespace journal;

namespace {

// Limits that no journal the recorder writes comes near: a count above
// them is damage.
constexpr DWORD kMaxBitmaps = 0x100000;
constexpr DWORD kMaxOrderCells = 0x10000;
constexpr DWORD kMaxPromptBytes = 0x10000;
constexpr DWORD kMaxDebugBytes = 0x20000;

// The JF_RECORD extras after `jf`, read into the context (load) or
// skipped (a JR_JOBFINISH met while playing).
int job_finish_extras(PLAYER_CONTEXT *ctx, const JF_RECORD &jf, bool load) {
    if (jf.fFlags & JFF_REPEAT) {
        uint32_t repeat;
        if (jfReadValue(ctx, &repeat)) return jfFail(ctx);
        if (load) ctx->cRepeat = repeat;
    }
    if ((jf.fFlags & JFF_NUP) && jf.wArrangement == JF_ARRANGE_EXPLICIT) {
        DWORD cells = static_cast<DWORD>(jf.wColumns) * jf.wRows;
        if (cells > kMaxOrderCells) return jfFail(ctx);
        if (load) {
            ctx->pOrder1 = new (std::nothrow) DWORD[cells ? cells : 1]();
            ctx->pOrder2 = new (std::nothrow) DWORD[cells ? cells : 1]();
            if (!ctx->pOrder1 || !ctx->pOrder2 || jfReadJournal(ctx, ctx->pOrder1, cells * 4) ||
                jfReadJournal(ctx, ctx->pOrder2, cells * 4))
                return jfFail(ctx);
        } else if (jfSkipJournal(ctx, static_cast<uint64_t>(cells) * 8)) {
            return jfFail(ctx);
        }
    }
    if (jf.fFlags & JFF_MESSAGE_ID) {
        uint32_t id;
        if (jfReadValue(ctx, &id)) return jfFail(ctx);
        if (load) ctx->idDuplexPrompt = id;
    } else if (jf.fFlags & JFF_MESSAGE_TEXT) {
        uint32_t bytes;
        if (jfReadValue(ctx, &bytes) || bytes > kMaxPromptBytes) return jfFail(ctx);
        if (load) {
            // Kept as a terminated text: it is shown, never used as a format.
            DWORD chars = bytes / 2;
            ctx->pszDuplexPrompt = new (std::nothrow) WCHAR[chars + 1]();
            if (!ctx->pszDuplexPrompt || jfReadJournal(ctx, ctx->pszDuplexPrompt, chars * 2) ||
                jfSkipJournal(ctx, bytes - chars * 2))
                return jfFail(ctx);
        } else if (jfSkipJournal(ctx, bytes)) {
            return jfFail(ctx);
        }
    }
    return JF_ERROR_NONE;
}

// A clip list: kind 0 none, 1 a rectangle, 3 rectangles, 5 a compact path.
int skip_clip_list(PLAYER_CONTEXT *ctx) {
    uint8_t kind;
    if (jfReadValue(ctx, &kind)) return jfFail(ctx);
    uint32_t n;
    switch (kind) {
    case 0: return JF_ERROR_NONE;
    case 1: return jfSkipJournal(ctx, 16) ? jfFail(ctx) : JF_ERROR_NONE;
    case 3: return jfReadValue(ctx, &n) || jfSkipJournal(ctx, static_cast<uint64_t>(n) * 16) ? jfFail(ctx) : JF_ERROR_NONE;
    case 5: return jfReadValue(ctx, &n) || jfSkipJournal(ctx, n) ? jfFail(ctx) : JF_ERROR_NONE;
    default: return jfFail(ctx);
    }
}

// A bitmap body: a 20-byte header whose first word numbers the bitmap in
// the size list, which gives the length of the encoded data.
int skip_bitmap_body(PLAYER_CONTEXT *ctx) {
    uint8_t head[20];
    if (jfReadJournal(ctx, head, sizeof head)) return jfFail(ctx);
    uint32_t number;
    memcpy(&number, head, 4);
    if (number >= ctx->cBitmaps) return jfFail(ctx);
    return jfSkipJournal(ctx, ctx->pBitmapSizes[number]) ? jfFail(ctx) : JF_ERROR_NONE;
}

#pragma pack(push, 1)
struct TextHead {
    uint32_t idFont;
    int32_t x, y;
    uint32_t cChars;
    uint16_t wMix;
    uint32_t crText;
    uint32_t crBack;
    uint8_t fParts;
    uint8_t bUnused;
    uint8_t fGlyphs;
};
static_assert(sizeof(TextHead) == 29);

struct BlitHead {
    uint16_t wRop;
    uint8_t fFlags;
    uint32_t idBrush;
    int32_t dst[4];
    int32_t src[4];
    int32_t mask[2];
};
static_assert(sizeof(BlitHead) == 47);
#pragma pack(pop)

}  // namespace

// ---------------------------------------------------------------------------
// Reading a record without playing it: each reads exactly its record's
// bytes, so the walk stays on the record boundaries.  A printer side that
// does not draw (the page walk of the layout tests) uses these.

int SkipFontRecord(PLAYER_CONTEXT *ctx, BYTE type) {
    if (type == JR_NULLFONT) return JF_ERROR_NONE;
    uint8_t head[56];
    if (jfReadJournal(ctx, head, sizeof head)) return jfFail(ctx);
    return jfSkipJournal(ctx, static_cast<uint64_t>(head[53]) * 2 + static_cast<uint64_t>(head[55]) * 2)
               ? jfFail(ctx)
               : JF_ERROR_NONE;
}

int SkipBrushRecord(PLAYER_CONTEXT *ctx) {
    uint8_t head[6];
    if (jfReadJournal(ctx, head, sizeof head)) return jfFail(ctx);
    uint32_t n;
    switch (head[4]) {
    case 1: return JF_ERROR_NONE;
    case 2: return jfSkipJournal(ctx, 10) ? jfFail(ctx) : JF_ERROR_NONE;
    case 3: return jfReadValue(ctx, &n) || jfSkipJournal(ctx, n) ? jfFail(ctx) : JF_ERROR_NONE;
    default: return jfFail(ctx);
    }
}

int SkipPenRecord(PLAYER_CONTEXT *ctx, BYTE type) {
    if (type == JR_CREATEPEN) return jfSkipJournal(ctx, 12) ? jfFail(ctx) : JF_ERROR_NONE;
    uint32_t head[6];
    if (jfReadJournal(ctx, head, sizeof head)) return jfFail(ctx);
    return jfSkipJournal(ctx, static_cast<uint64_t>(head[5]) * 4) ? jfFail(ctx) : JF_ERROR_NONE;
}

int SkipTextRecord(PLAYER_CONTEXT *ctx) {
    TextHead h;
    if (jfReadValue(ctx, &h) || skip_clip_list(ctx)) return jfFail(ctx);
    uint64_t n = h.cChars;
    uint64_t skip = 0;
    if (h.fParts & 0x08) skip += 16;
    skip += n * 2;
    if (h.fParts & 0x01) skip += n * 4;
    if (h.fParts & 0x02) skip += 4;
    if (jfSkipJournal(ctx, skip)) return jfFail(ctx);
    if (h.fParts & 0x04) {
        uint32_t rects;
        if (jfReadValue(ctx, &rects) || jfSkipJournal(ctx, static_cast<uint64_t>(rects) * 16)) return jfFail(ctx);
    }
    return JF_ERROR_NONE;
}

int SkipBitmapRecord(PLAYER_CONTEXT *ctx) {
    BlitHead h;
    if (jfReadValue(ctx, &h) || skip_clip_list(ctx)) return jfFail(ctx);
    if ((h.fFlags & 0x10) && jfSkipJournal(ctx, 24)) return jfFail(ctx);
    if ((h.fFlags & 0x04) && skip_bitmap_body(ctx)) return jfFail(ctx);
    if ((h.fFlags & 0x08) && skip_bitmap_body(ctx)) return jfFail(ctx);
    return JF_ERROR_NONE;
}

int SkipPaletteRecord(PLAYER_CONTEXT *ctx) {
    uint8_t head[10];
    if (jfReadJournal(ctx, head, sizeof head)) return jfFail(ctx);
    uint16_t count;
    memcpy(&count, head + 4, 2);
    if (count == 0xFFFF) count = 3;  // the three masks of a bit-field palette
    return jfSkipJournal(ctx, static_cast<uint64_t>(count) * 4) ? jfFail(ctx) : JF_ERROR_NONE;
}

int SkipPathRecord(PLAYER_CONTEXT *ctx) {
    uint8_t head[13];
    uint32_t len;
    if (jfReadJournal(ctx, head, sizeof head) || skip_clip_list(ctx) || jfReadValue(ctx, &len) || jfSkipJournal(ctx, len))
        return jfFail(ctx);
    return JF_ERROR_NONE;
}

int SkipEmbeddedFont(PLAYER_CONTEXT *ctx) {
    uint32_t head[2];
    if (jfReadJournal(ctx, head, sizeof head) || jfSkipJournal(ctx, head[1])) return jfFail(ctx);
    return JF_ERROR_NONE;
}

// ---------------------------------------------------------------------------

int LoadJobFinishRec(PLAYER_CONTEXT *ctx, const JOURNAL_TRAILER *trailer) {
    BYTE type;
    // The trailer must point at the record itself: anything else would be
    // read as the job's whole layout.
    if (jfSeekFile(ctx->hJournal, ctx, trailer->ofsJobFinish, FILE_BEGIN) || jfReadValue(ctx, &type) ||
        type != JR_JOBFINISH || jfReadValue(ctx, &ctx->jf))
        return jfFail(ctx);
    ctx->cRepeat = 1;
    ctx->idDuplexPrompt = 0;
    return job_finish_extras(ctx, ctx->jf, true);
}

int LoadBitmapList(PLAYER_CONTEXT *ctx, const JOURNAL_TRAILER *trailer) {
    ctx->cBitmaps = 0;
    if (trailer->ofsBitmapSizes == 0) return JF_ERROR_NONE;
    uint32_t count;
    if (jfSeekFile(ctx->hJournal, ctx, trailer->ofsBitmapSizes, FILE_BEGIN) || jfReadValue(ctx, &count) ||
        count > kMaxBitmaps || static_cast<uint64_t>(count) * 4 > ctx->ofsEnd - ctx->ofsBase)
        return jfFail(ctx);
    ctx->pBitmapSizes = new (std::nothrow) DWORD[count ? count : 1]();
    if (!ctx->pBitmapSizes || jfReadJournal(ctx, ctx->pBitmapSizes, count * 4)) return jfFail(ctx);
    ctx->cBitmaps = count;
    return JF_ERROR_NONE;
}

int InitialiseJournalPlayer(PLAYER_CONTEXT *ctx) {
    // The trailer's parts are loaded once per journal: a document header
    // met again would load them over the ones the page walk is on.
    if (ctx->fTrailerLoaded) return jfFail(ctx);
    ctx->fTrailerLoaded = TRUE;
    JOURNAL_TRAILER t = ctx->trailer;
    // The parts the trailer names must lie inside the journal.
    uint64_t length = ctx->ofsEnd - ctx->ofsBase;
    if (t.ofsJobFinish >= length || t.ofsSummary >= length || t.ofsBitmapSizes >= length) return jfFail(ctx);
    if (LoadJobFinishRec(ctx, &t) || LoadBitmapList(ctx, &t) || LoadPageSummary(ctx, &t)) return ctx->iError;
    ctx->fPageOpen = TRUE;
    InitMRUCaches(ctx);
    CleanUpFontSubstBuffers(ctx);
    if (jfSeekFile(ctx->hJournal, ctx, 0, FILE_BEGIN)) return jfFail(ctx);
    // The journal starts with its document header: with the trailer's
    // parts loaded, the file is a journal throughout and -d may remove it.
    uint8_t head[5];
    if (jfJournalLeft(ctx) >= sizeof head && jfReadJournal(ctx, head, sizeof head) == 0 && head[0] == JR_DOCHEAD &&
        head[1] == DOC_HEADER_VERSION && head[2] == 0 && head[3] == DOC_HEADER_MAJOR && head[4] == DOC_HEADER_MINOR) {
        ctx->fJournalChecked = TRUE;
        // A journal this player is to remove is its own while it plays it:
        // the next process that prints leaves it alone.
        if (ctx->bOptions & JFOPT_DELETE_JOURNAL) plat::store::OwnFile(plat::store::HostPathUtf8(ctx->journalName));
    }
    if (jfSeekFile(ctx->hJournal, ctx, 0, FILE_BEGIN)) return jfFail(ctx);
    return JF_ERROR_NONE;
}

int DispatchRecord(PLAYER_CONTEXT *ctx, BYTE type) {
    switch (type) {
    case JR_DEBUG: {
        uint16_t ab[2];
        if (jfReadJournal(ctx, ab, sizeof ab)) return jfFail(ctx);
        DWORD n = static_cast<DWORD>(ab[0]) + ab[1];
        if (n > kMaxDebugBytes) return jfFail(ctx);
        BYTE *block = new (std::nothrow) BYTE[n + 1]();
        if (!block) return jfFail(ctx);
        int r = jfReadJournal(ctx, block, n);
        delete[] block;
        return r ? jfFail(ctx) : ctx->iError;
    }
    case JR_DOCHEAD: return ctx->printer->DocHeadRecord(ctx);
    case JR_RESETDEV:
    case JR_PAGESTART: return ctx->iError;
    case JR_JOBFINISH: {
        JF_RECORD jf;
        if (jfReadValue(ctx, &jf)) return jfFail(ctx);
        job_finish_extras(ctx, jf, false);
        return ctx->iError;
    }
    case JR_ENDPAGE: return ctx->printer->EndPageRecord(ctx);
    case JR_DESTROYOBJECT:
    case JR_DESTROYOBJECT2:
    case JR_DESTROYOBJECT3: {
        // Objects live until the document ends.
        uint32_t id;
        return jfReadValue(ctx, &id) ? jfFail(ctx) : ctx->iError;
    }
    case JR_NULLFONT:
    case JR_CREATEDFONT:
    case JR_CREATEBRUSH:
    case JR_CREATEPEN:
    case JR_LINEATTRS:
    case JR_EXTTEXTOUT:
    case JR_STRETCHDIB:
    case JR_DIBPALETTE:
    case JR_STROKEANDFILL:
    case JR_EMBEDDEDFONT: return ctx->printer->DrawRecord(ctx, type);
    case JR_ESCAPE: return ctx->printer->EscapeRecord(ctx);
    case JR_PAGEESCAPE:
    case JR_WRITEDEV: return ctx->iError;  // nothing to read
    default:
        // No recorder writes another type: whatever follows cannot be
        // read, and drawing on would print garbage.
        return jfFail(ctx);
    }
}

int SkipDrawingRecord(PLAYER_CONTEXT *ctx, BYTE type) {
    switch (type) {
    case JR_NULLFONT:
    case JR_CREATEDFONT: SkipFontRecord(ctx, type); break;
    case JR_CREATEBRUSH: SkipBrushRecord(ctx); break;
    case JR_CREATEPEN:
    case JR_LINEATTRS: SkipPenRecord(ctx, type); break;
    case JR_EXTTEXTOUT: SkipTextRecord(ctx); break;
    case JR_STRETCHDIB: SkipBitmapRecord(ctx); break;
    case JR_DIBPALETTE: SkipPaletteRecord(ctx); break;
    case JR_STROKEANDFILL: SkipPathRecord(ctx); break;
    case JR_EMBEDDEDFONT: SkipEmbeddedFont(ctx); break;
    default: return jfFail(ctx);
    }
    return ctx->iError;
}

void *RetrieveJournalObject(PLAYER_CONTEXT *ctx, DWORD id, int kind) {
    int64_t back = jfTellFile(ctx->hJournal, ctx);
    if (back < 0) {
        jfFail(ctx);
        return nullptr;
    }
    void *object = nullptr;
    BYTE type;
    if (jfSeekFile(ctx->hJournal, ctx, id, FILE_BEGIN) == 0 && jfReadValue(ctx, &type) == 0) {
        bool fits = (kind == JFOBJ_FONT && (type == JR_NULLFONT || type == JR_CREATEDFONT)) ||
                    (kind == JFOBJ_BRUSH && type == JR_CREATEBRUSH) ||
                    (kind == JFOBJ_PEN && (type == JR_CREATEPEN || type == JR_LINEATTRS));
        if (fits && DispatchRecord(ctx, type) == JF_ERROR_NONE) object = LookUpJournalObject(ctx, kind, id);
    }
    if (!object) jfFail(ctx);
    jfSeekFile(ctx->hJournal, ctx, back, FILE_BEGIN);
    return object;
}
