// A printer side for the tests: it loads the journal at the document
// header, walks the pages in page-table order without drawing, and notes
// what it was asked.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "geometry.h"
#include "pages.h"
#include "player.h"
#include "records.h"

namespace jtest {

// Fills a PLAYER_PRINTER table with functions that share one global log, so a test sets hooks and
// answers in g_fake before a run and reads the recorded calls after it. The document-header
// function has to run first, because it builds the page tables that the page functions walk. From
// then on pCurPhysical and pCurLogical in the context carry the position, and each page start
// seeks the journal to that page's records.
struct FakePrinterLog {
    std::vector<std::string> calls;
    std::vector<uint32_t> pagesPlayed;  // journal offset of each logical page started
    std::vector<uint32_t> endPagesAt;   // journal offset of each JR_ENDPAGE played
    std::function<void(PLAYER_CONTEXT *)> onDocHead;  // runs inside the document-header record
    std::function<BOOL(void *, DWORD)> query;         // answers JobFinishQuery
    int posterColumns = 1;
    int posterRows = 1;
    int metricsAsked = 0;                                            // information-context queries
    std::function<BOOL(const DEVMODEW &, PAGE_METRICS *)> metrics;  // replaces the paper table
    std::vector<std::u16string> prompts;                            // texts shown, with "|caption"
    // The hooks go as well as the recordings: they may capture a finished test's locals by
    // reference, so clear first and set hooks afterwards.
    void clear() {
        calls.clear();
        pagesPlayed.clear();
        endPagesAt.clear();
        onDocHead = nullptr;
        query = nullptr;
        posterColumns = posterRows = 1;
        metricsAsked = 0;
        metrics = nullptr;
        prompts.clear();
    }
};

inline FakePrinterLog g_fake;

// Non-null, to differ from the null that fake_end_doc stores; nothing here dereferences it.
inline HDC fake_dc() { return reinterpret_cast<HDC>(static_cast<uintptr_t>(0x7000)); }

inline int fake_doc_head(PLAYER_CONTEXT *ctx) {
    // Logged before the read, so a header that then fails still shows in the calls.
    g_fake.calls.push_back("dochead");
    journal::DOC_HEADER h;
    if (jfReadJournal(ctx, &h, sizeof h)) return ctx->iError;
    uint64_t skip = h.cbDevmode + h.cbQueuedEscapes;
    for (uint16_t len : h.cbString) skip += len;
    ctx->bDocFlags = h.fFlags;
    if (jfSkipJournal(ctx, skip)) return ctx->iError;
    // Setting up the tables may move the file position, so the start of the next record is kept
    // here and restored below.
    int64_t after = jfTellFile(ctx->hJournal, ctx);
    if (InitialiseJournalPlayer(ctx)) return ctx->iError;
    jfSeekFile(ctx->hJournal, ctx, after, FILE_BEGIN);
    if (!CompletePageLayout(ctx)) return ctx->iError;
    // The hook sees finished page tables, but ctx->hdc is not yet set by this call.
    if (g_fake.onDocHead) g_fake.onDocHead(ctx);
    ctx->hdc = fake_dc();
    ctx->fPageOpen = FALSE;
    return ctx->iError;
}

inline BOOL fake_start_next_page(PLAYER_CONTEXT *ctx) {
    for (;;) {
        if (ctx->pCurLogical && ctx->pCurLogical->pNext) {
            ctx->pCurLogical = ctx->pCurLogical->pNext;
        } else {
            // A null pCurPhysical means the walk has not begun. It is null again at the end, so
            // callers must heed fStop: another call would start over at the first sheet.
            ctx->pCurPhysical = ctx->pCurPhysical ? ctx->pCurPhysical->pNext : FirstPhysicalPage(ctx);
            if (!ctx->pCurPhysical) {
                ctx->fStop = true;
                return FALSE;
            }
            ctx->pCurLogical = ctx->pCurPhysical->pFirstLogical;
            // With pCurLogical null, the next turn of the loop moves on to the following physical
            // page.
            if (!ctx->pCurLogical) continue;
        }
        if (ctx->pCurLogical->fFlags & LP_BLANK) continue;
        g_fake.pagesPlayed.push_back(ctx->pCurLogical->entry.ofsPage);
        jfSeekFile(ctx->hJournal, ctx, ctx->pCurLogical->entry.ofsPage, FILE_BEGIN);
        ctx->fPageOpen = TRUE;
        return TRUE;
    }
}

inline int fake_end_page(PLAYER_CONTEXT *ctx) {
    // The record's kind byte has already been read, so a record at offset 200 is met with the
    // position at 201 and logged as 200.
    g_fake.endPagesAt.push_back(static_cast<uint32_t>(jfTellFile(ctx->hJournal, ctx) - 1));
    ctx->fPageOpen = FALSE;
    return ctx->iError;
}

inline int fake_escape(PLAYER_CONTEXT *ctx) {
    journal::ESCAPE_HEAD h;
    // The data is passed over so that the next read begins at a record.
    if (jfReadJournal(ctx, &h, sizeof h) || jfSkipJournal(ctx, h.cbData)) return ctx->iError;
    g_fake.calls.push_back("escape " + std::to_string(h.iEscape));
    return ctx->iError;
}

inline void fake_end_doc(PLAYER_CONTEXT *ctx) {
    g_fake.calls.push_back("enddoc");
    ctx->fPageOpen = FALSE;
    ctx->hdc = nullptr;
}

inline BOOL fake_query(PLAYER_CONTEXT *, void *buffer, DWORD size) {
    return g_fake.query ? g_fake.query(buffer, size) : FALSE;
}

inline BOOL fake_poster(PLAYER_CONTEXT *, LOGICAL_PAGE *, int *columns, int *rows) {
    *columns = g_fake.posterColumns;
    *rows = g_fake.posterRows;
    return TRUE;
}

// Paper metrics at 600 dpi with a 100-dot unprintable border: A4 (9),
// A3 (8), A5 (11) and Letter (1, anything else); landscape turns them.
inline BOOL fake_paper_table(const DEVMODEW &dm, PAGE_METRICS *m) {
    // Letter is 8.5 by 11 inches: 8.5 * 600 = 5100 and 11 * 600 = 6600 dots.
    LONG w = 5100, h = 6600;
    switch (dm.dmPaperSize) {
    case 9: w = 4960, h = 7016; break;
    case 8: w = 7016, h = 9920; break;
    case 11: w = 3496, h = 4960; break;
    default: break;
    }
    if (dm.dmOrientation == 2) std::swap(w, h);
    m->resolution = {600, 600};
    m->physical = {w, h};
    // Both edges lose 100 dots, after any turn: upright A4 gives 4760 by 6816, landscape 6816 by
    // 4760.
    m->printable = {w - 200, h - 200};
    m->margins = {100, 100, 0, 0};
    return TRUE;
}

inline BOOL fake_device_metrics(PLAYER_CONTEXT *, const BYTE *devmode, DWORD size, PAGE_METRICS *m) {
    if (!devmode) return TRUE;  // the information context goes
    ++g_fake.metricsAsked;
    DEVMODEW dm{};
    // A short devmode leaves the remaining fields zero, and paper size 0 falls to the Letter
    // default.
    memcpy(&dm, devmode, size < sizeof dm ? size : sizeof dm);
    return g_fake.metrics ? g_fake.metrics(dm, m) : fake_paper_table(dm, m);
}

inline BOOL fake_flush(PLAYER_CONTEXT *) {
    g_fake.calls.push_back("flush");
    return TRUE;
}

inline void fake_show_prompt(PLAYER_CONTEXT *, const WCHAR *text, const WCHAR *caption) {
    g_fake.calls.push_back("prompt");
    g_fake.prompts.push_back(std::u16string(text) + u"|" + caption);
}

// The entries are positional and must keep the field order of PLAYER_PRINTER.
inline const PLAYER_PRINTER kFakePrinter = {fake_doc_head, fake_start_next_page, fake_end_page,       fake_escape,
                                            fake_end_doc,  fake_query,           fake_poster,         fake_device_metrics,
                                            fake_flush,    fake_show_prompt,     SkipDrawingRecord};

}  // namespace jtest
