// The printer side as it stands before the printer-DC code exists: no DC
// can be made, so the document header ends the job with error 1.  The
// printer-DC code replaces this table.
#include "player.h"

namespace {

int doc_head(PLAYER_CONTEXT *ctx) {
    if (ctx->iError == JF_ERROR_NONE) ctx->iError = JF_ERROR_FAILED;
    return ctx->iError;
}

BOOL start_next_page(PLAYER_CONTEXT *) { return FALSE; }

int end_page(PLAYER_CONTEXT *ctx) {
    ctx->fPageOpen = FALSE;
    return ctx->iError;
}

int escape(PLAYER_CONTEXT *ctx) {
    journal::ESCAPE_HEAD h;
    if (jfReadJournal(ctx, &h, sizeof h) || jfSkipJournal(ctx, h.cbData)) return ctx->iError;
    return ctx->iError;
}

void end_doc(PLAYER_CONTEXT *ctx) {
    ctx->fPageOpen = FALSE;
    ctx->hdc = nullptr;
}

BOOL job_finish_query(PLAYER_CONTEXT *, void *, DWORD) { return FALSE; }

BOOL poster_tiles(PLAYER_CONTEXT *, LOGICAL_PAGE *, int *, int *) { return FALSE; }

BOOL device_metrics(PLAYER_CONTEXT *, const BYTE *, DWORD, PAGE_METRICS *) { return FALSE; }

BOOL flush(PLAYER_CONTEXT *) { return FALSE; }

void show_prompt(PLAYER_CONTEXT *, const WCHAR *, const WCHAR *) {}

}  // namespace

const PLAYER_PRINTER PlayerPrinterNotBuilt = {doc_head,     start_next_page, end_page, escape,
                                              end_doc,      job_finish_query, poster_tiles, device_metrics,
                                              flush,        show_prompt};
