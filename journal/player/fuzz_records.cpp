// Fuzz target: the player's drawing records (fonts, brushes, pens, text,
// bitmaps, palettes, paths, clips and embedded fonts) read and drawn as
// the player draws them, onto a small memory DC, page by page in the
// order of the journal's page tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "geometry.h"
#include "pages.h"
#include "fuzz_printer.h"
#include "playback.h"
#include "player.h"
#include "records.h"

namespace {

BOOL query(PLAYER_CONTEXT *, void *, DWORD) { return FALSE; }
BOOL poster(PLAYER_CONTEXT *, LOGICAL_PAGE *, int *columns, int *rows) {
    *columns = *rows = 2;
    return TRUE;
}
// Small sheets keep the drawing cheap: 300 dpi, a few hundred pixels.
BOOL metrics(PLAYER_CONTEXT *, const BYTE *devmode, DWORD, PAGE_METRICS *m) {
    if (devmode) *m = {{300, 300}, {240, 320}, {260, 340}, {10, 10, 0, 0}};
    return TRUE;
}
using namespace fuzzplayer;
const PLAYER_PRINTER kPrinter = {doc_head, no_page, end_page, escape, end_doc,
                                 query,    poster,  metrics,  flush,  prompt, PlayDrawingRecord};

// The page every input draws on.
HDC PageDC() {
    static HDC dc = [] {
        HDC d = CreateCompatibleDC(nullptr);
        HBITMAP page = CreateBitmap(260, 340, 1, 1, nullptr);
        if (!d || !page || !SelectObject(d, page)) abort();
        SetGraphicsMode(d, GM_ADVANCED);
        return d;
    }();
    return dc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    PLAYER_CONTEXT ctx;
    ctx.printer = &kPrinter;
    ctx.journalName = fuzzplayer::InputFile(data, size);
    ctx.pDraw = new PLAYER_DRAWING{};
    ctx.pDraw->iBanding = -1;
    ctx.pDraw->iTextCaps = -1;
    if (OpenJournal(&ctx) == 0 && InitialiseJournalPlayer(&ctx) == 0 && CompletePageLayout(&ctx)) {
        ctx.hdc = PageDC();
        ctx.fDocumentDC = TRUE;
        for (PHYSICAL_PAGE *p = FirstPhysicalPage(&ctx); p && !ctx.iError; p = p->pNext) {
            for (LOGICAL_PAGE *l = p->pFirstLogical; l && !ctx.iError; l = l->pNext) {
                if (l->fFlags & LP_BLANK) continue;
                ctx.bOptions = static_cast<BYTE>((l->fFlags >> 1) & JFOPT_PLACEMENT_MASK);
                ctx.adwPlacement[JFPLACE_EXTENT] = static_cast<DWORD>(l->rotationExtent);
                ctx.adwPlacement[JFPLACE_SCALE_X] = static_cast<DWORD>(l->scaleX);
                ctx.adwPlacement[JFPLACE_SCALE_Y] = static_cast<DWORD>(l->scaleY);
                ApplyLogicalMapping(&ctx, p, l);
                if (jfSeekFile(ctx.hJournal, &ctx, l->entry.ofsPage, FILE_BEGIN)) break;
                ctx.fPageOpen = TRUE;
                BYTE type;
                for (int n = 0; ctx.fPageOpen && n < 2000 && jfReadJournal(&ctx, &type, 1) == 0; ++n)
                    if (DispatchRecord(&ctx, type)) break;
                ApplyPhysicalMapping(&ctx, p);
            }
        }
    }
    // The DC stays for the next input: what the journal selected goes.
    SelectObject(PageDC(), GetStockObject(BLACK_PEN));
    SelectObject(PageDC(), GetStockObject(WHITE_BRUSH));
    SelectObject(PageDC(), GetStockObject(SYSTEM_FONT));
    SelectClipRgn(PageDC(), nullptr);
    ModifyWorldTransform(PageDC(), nullptr, MWT_IDENTITY);
    DeleteMRUObjects(&ctx);
    ctx.hdc = nullptr;
    CleanUp(&ctx);
    return 0;
}
