// Fuzz target: the player's reading of a journal file, from its trailer
// through the page tables to the records of every page (a document header
// among them loads the journal again), and from its
// start as the program reads it, record by record, before any document
// header has made a printer.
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

// The driver's page order: every side twice, and one unknown.
BOOL query(PLAYER_CONTEXT *ctx, void *buffer, DWORD size) {
    auto *b = static_cast<uint8_t *>(buffer);
    uint32_t m = 2 * ctx->cTotalJobPages + 1;
    memcpy(b + 6, &m, 4);
    for (DWORD k = 0; size == 10 + 4 * m && k < m; ++k) {
        uint32_t e = k / 2 + 1;
        memcpy(b + 10 + 4 * k, &e, 4);
    }
    return TRUE;
}
BOOL poster(PLAYER_CONTEXT *, LOGICAL_PAGE *, int *columns, int *rows) {
    *columns = 2;
    *rows = 2;
    return TRUE;
}
// Every DEVMODE is a 600-dpi sheet whose size follows its paper number.
BOOL metrics(PLAYER_CONTEXT *, const BYTE *devmode, DWORD size, PAGE_METRICS *m) {
    if (!devmode) return TRUE;
    DEVMODEW dm{};
    memcpy(&dm, devmode, size < sizeof dm ? size : sizeof dm);
    LONG w = 4000 + (dm.dmPaperSize & 0xFF) * 16, h = 6000 + (dm.dmPaperSize & 0xFF) * 8;
    if (dm.dmOrientation == 2) std::swap(w, h);
    *m = {{600, 600}, {w - 200, h - 200}, {w, h}, {100, 100, 0, 0}};
    return TRUE;
}
// A document header met in a page loads the journal again, as the tests'
// printer side does: the load must refuse it, not build tables over the
// ones in use.
int reload(PLAYER_CONTEXT *ctx) {
    journal::DOC_HEADER h;
    if (jfReadJournal(ctx, &h, sizeof h)) return ctx->iError;
    uint64_t skip = static_cast<uint64_t>(h.cbDevmode) + h.cbQueuedEscapes;
    for (uint16_t len : h.cbString) skip += len;
    if (jfSkipJournal(ctx, skip)) return ctx->iError;
    return InitialiseJournalPlayer(ctx);
}

using namespace fuzzplayer;
const PLAYER_PRINTER kPrinter = {reload, no_page, end_page, escape, end_doc, query,
                                 poster, metrics, flush,    prompt, SkipDrawingRecord};

// The program's own record handlers, but a document header that makes no
// printer.
const PLAYER_PRINTER &ProgramPrinter() {
    static const PLAYER_PRINTER p = {doc_head, no_page, PlayerPrinter.EndPageRecord, PlayerPrinter.EscapeRecord,
                                     end_doc,  query,   poster,   metrics, flush, prompt, PlayDrawingRecord};
    return p;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    {
        PLAYER_CONTEXT ctx;
        ctx.printer = &ProgramPrinter();
        ctx.journalName = fuzzplayer::InputFile(data, size);
        if (OpenJournal(&ctx) == 0 && jfSeekFile(ctx.hJournal, &ctx, 0, FILE_BEGIN) == 0)
            for (int n = 0; n < 10000 && !PlayerDone(&ctx) && PlayTheNextRecord(&ctx) == 0; ++n) {
            }
        CleanUp(&ctx);
    }

    PLAYER_CONTEXT ctx;
    ctx.printer = &kPrinter;
    ctx.journalName = fuzzplayer::InputFile(data, size);
    if (OpenJournal(&ctx) == 0 && InitialiseJournalPlayer(&ctx) == 0 && CompletePageLayout(&ctx)) {
        for (PHYSICAL_PAGE *p = FirstPhysicalPage(&ctx); p && !ctx.iError; p = p->pNext) {
            for (LOGICAL_PAGE *l = p->pFirstLogical; l && !ctx.iError; l = l->pNext) {
                if (l->fFlags & LP_BLANK) continue;
                DWORD size = 0;
                delete[] GetDevmodeForPage(&ctx, TRUE, p, &size);
                if (jfSeekFile(ctx.hJournal, &ctx, l->entry.ofsPage, FILE_BEGIN)) break;
                ctx.fPageOpen = TRUE;
                BYTE type;
                for (int n = 0; ctx.fPageOpen && n < 10000 && jfReadJournal(&ctx, &type, 1) == 0; ++n)
                    if (DispatchRecord(&ctx, type)) break;
            }
        }
    }
    CleanUp(&ctx);
    return 0;
}
