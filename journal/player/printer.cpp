// The printer side of the player: the journal's document header becomes a
// printer DC of the same printer and a started document; the pages are
// walked in the order of the page tables with StartPage, EndPage and
// ResetDCW and the private escapes that tell the driver which side, copy
// and page it prints; the document ends.  The DC's DEVMODE carries the
// playback marker, so the driver prints it as an ordinary job.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "geometry.h"
#include "pages.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/dialog.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "playback.h"
#include "player.h"
#include "records.h"

using namespace journal;

namespace {

// A failed document or page call (`step`): the spooler's cancel, or a
// failure.
int print_error(PLAYER_CONTEXT *ctx, const std::string &step) {
    const DWORD error = GetLastError();
    return jfFailStep(ctx, step, error, error == ERROR_PRINT_CANCELLED ? JF_ERROR_CANCELLED : JF_ERROR_FAILED);
}

std::string printer_name(const PLAYER_CONTEXT *ctx) {
    return "\"" + plat::to_utf8(ctx->pszPrinter ? ctx->pszPrinter : u"") + "\"";
}

int escape(PLAYER_CONTEXT *ctx, uint32_t code, const void *in, int size) {
    return ExtEscape(ctx->hdc, static_cast<int>(code), size, static_cast<LPCSTR>(in), size,
                     reinterpret_cast<LPSTR>(const_cast<void *>(in)));
}

// A DEVMODE whose own sizes stay within the bytes the journal gave it;
// the buffer holds at least a public DEVMODE.
bool devmode_fits(const BYTE *dm, DWORD size) {
    DEVMODEW pub;
    std::memcpy(&pub, dm, sizeof pub);
    return pub.dmSize >= offsetof(DEVMODEW, dmFields) + sizeof(DWORD) &&
           static_cast<DWORD>(pub.dmSize) + pub.dmDriverExtra <= std::max<DWORD>(size, sizeof(DEVMODEW));
}

const DEVMODEW *journal_devmode(PLAYER_CONTEXT *ctx) {
    return reinterpret_cast<const DEVMODEW *>(ctx->pDocDevmode);
}

// The bytes of a DEVMODE that a DC is made from: its public and private
// parts.
size_t devmode_bytes(const BYTE *dm) {
    DEVMODEW pub;
    std::memcpy(&pub, dm, sizeof pub);
    return size_t{pub.dmSize} + pub.dmDriverExtra;
}

// A DEVMODE that makes the same device as the document's.
bool is_document_devmode(PLAYER_CONTEXT *ctx, const BYTE *dm) {
    const size_t n = devmode_bytes(dm);
    return ctx->pDocDevmode && n == devmode_bytes(ctx->pDocDevmode) && std::memcmp(dm, ctx->pDocDevmode, n) == 0;
}

// ---------------------------------------------------------------------------
// Information contexts for the layout.

// The context of the same DEVMODE bytes is kept: the layout asks for the
// metrics of a sheet's side and of its pages, most often on one DEVMODE.
BOOL JFCreateIC(PLAYER_CONTEXT *ctx, const BYTE *devmode, DWORD size) {
    if (ctx->hdc && ctx->icDevmode.size() == size && std::equal(devmode, devmode + size, ctx->icDevmode.begin()))
        return TRUE;
    if (ctx->hdc) DeleteDC(ctx->hdc);
    ctx->icDevmode.clear();
    ctx->hdc = CreateICW(u"winspool", ctx->pszPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(devmode));
    if (!ctx->hdc) {
        jfFailStep(ctx, "the printer " + printer_name(ctx) + " cannot be asked for its paper", GetLastError());
        return FALSE;
    }
    ctx->icDevmode.assign(devmode, devmode + size);
    return TRUE;
}

BOOL device_metrics(PLAYER_CONTEXT *ctx, const BYTE *devmode, DWORD size, PAGE_METRICS *m) {
    if (!devmode) {
        // The layout is done: its information context goes.
        if (ctx->hdc && !ctx->fDocumentDC) {
            DeleteDC(ctx->hdc);
            ctx->hdc = nullptr;
            ctx->icDevmode.clear();
        }
        return TRUE;
    }
    if (ctx->fDocumentDC || !devmode_fits(devmode, size)) return FALSE;
    HDC ic = ctx->hdcDocument;
    if (!ic || !is_document_devmode(ctx, devmode)) {
        if (!JFCreateIC(ctx, devmode, size)) return FALSE;
        ic = ctx->hdc;
    }
    m->resolution = {GetDeviceCaps(ic, LOGPIXELSX), GetDeviceCaps(ic, LOGPIXELSY)};
    m->printable = {GetDeviceCaps(ic, HORZRES), GetDeviceCaps(ic, VERTRES)};
    m->physical = {GetDeviceCaps(ic, PHYSICALWIDTH), GetDeviceCaps(ic, PHYSICALHEIGHT)};
    m->margins = {GetDeviceCaps(ic, PHYSICALOFFSETX), GetDeviceCaps(ic, PHYSICALOFFSETY), 0, 0};
    return TRUE;
}

BOOL job_finish_query(PLAYER_CONTEXT *ctx, void *buffer, DWORD size) {
    HDC dc = ctx->hdc ? ctx->hdc : ctx->hdcDocument;
    bool own = false;
    if (!dc) {
        // Asked before any DC exists: a context of the job's settings.
        dc = CreateICW(u"winspool", ctx->pszPrinter, nullptr, journal_devmode(ctx));
        own = dc != nullptr;
    }
    if (!dc) return FALSE;
    int r = ExtEscape(dc, static_cast<int>(DRVESC_JOB_FINISH_QUERY), static_cast<int>(size),
                      static_cast<LPCSTR>(buffer), static_cast<int>(size), static_cast<LPSTR>(buffer));
    if (own) DeleteDC(dc);
    return r > 0;
}

BOOL poster_tiles(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *page, int *columns, int *rows) {
    return GetPosterPageCount(ctx, page, columns, rows);
}

BOOL flush(PLAYER_CONTEXT *ctx) { return ctx->hdc && ExtEscape(ctx->hdc, DRVESC_FLUSH, 0, nullptr, 0, nullptr) > 0; }

void show_prompt(PLAYER_CONTEXT *ctx, const WCHAR *text, const WCHAR *caption) {
    MessageBoxW(ctx->hwndMain, text, caption, MB_OK);
}

// ---------------------------------------------------------------------------
// Escapes.

// Escapes the recorder writes hold a few bytes; a size past this is damage.
constexpr uint32_t kMaxEscapeBytes = 0x1000000;

int EscapeRecord(PLAYER_CONTEXT *ctx) {
    ESCAPE_HEAD h;
    if (jfReadValue(ctx, &h) || h.cbData > kMaxEscapeBytes) return jfFail(ctx);
    BYTE local[32];
    std::vector<BYTE> heap;
    BYTE *data = local;
    if (h.cbData > sizeof local) {
        try {
            heap.resize(h.cbData);
        } catch (const std::bad_alloc &) {
            return jfFail(ctx);
        }
        data = heap.data();
    }
    if (h.cbData && jfReadJournal(ctx, data, h.cbData)) return jfFail(ctx);
    // An escape belongs to the document: before its header made the DC
    // there is nothing it could be sent to.
    if (!ctx->hdc || !ctx->fDocumentDC) return jfFail(ctx);
    switch (h.iEscape) {
    case DOWNLOADFACE: {
        // {u32 font id, u16 mode}: the font is selected for the driver.
        if (h.cbData < 6) return ctx->iError;
        DWORD id;
        WORD mode;
        std::memcpy(&id, data, 4);
        std::memcpy(&mode, data + 4, 2);
        FONT_OBJECT *font = nullptr;
        const int before = ctx->iError;
        if (jfSelectFont(ctx, id, &font)) {
            ExtEscape(ctx->hdc, DOWNLOADFACE, 0, nullptr, sizeof mode, reinterpret_cast<LPSTR>(&mode));
            jfUnSelectFont(ctx, id);
        } else {
            // A face that cannot be had is not downloaded; the job goes on.
            ctx->iError = before;
        }
        return ctx->iError;
    }
    case BEGIN_PATH: ++ctx->cPathNesting; break;
    case END_PATH:
        if (ctx->cPathNesting > 0) --ctx->cPathNesting;
        break;
    default: break;
    }
    // A refusal is the driver's to make, not an error.
    ExtEscape(ctx->hdc, h.iEscape, static_cast<int>(h.cbData), reinterpret_cast<LPCSTR>(data), 0, nullptr);
    return ctx->iError;
}

int DoPreStartDocEscapes(PLAYER_CONTEXT *ctx) {
    int64_t back = jfTellFile(ctx->hJournal, ctx);
    if (back < 0 || jfSeekFile(ctx->hJournal, ctx, ctx->ofsQueuedEscapes, FILE_BEGIN)) return jfFail(ctx);
    const int64_t end = static_cast<int64_t>(ctx->ofsQueuedEscapes) + ctx->cbQueuedEscapes;
    while (ctx->iError == JF_ERROR_NONE && jfTellFile(ctx->hJournal, ctx) < end) EscapeRecord(ctx);
    if (ctx->iError == JF_ERROR_NONE && jfTellFile(ctx->hJournal, ctx) != end) jfFail(ctx);
    if (jfSeekFile(ctx->hJournal, ctx, back, FILE_BEGIN)) jfFail(ctx);
    return ctx->iError;
}

// ---------------------------------------------------------------------------
// Document.

int DoStartDoc(PLAYER_CONTEXT *ctx) {
    if (DoPreStartDocEscapes(ctx)) return ctx->iError;
    DOCINFOW di{};
    di.cbSize = sizeof di;
    di.lpszDocName = ctx->pszDocument;
    di.lpszOutput = ctx->pszOutput && *ctx->pszOutput ? ctx->pszOutput : nullptr;
    di.lpszDatatype = u"Raw";
    if (StartDocW(ctx->hdc, &di) <= 0)
        return print_error(ctx, di.lpszOutput ? "the document cannot be started on \"" + plat::to_utf8(di.lpszOutput) + "\""
                                              : std::string("the document cannot be started"));
    ctx->fDocStarted = TRUE;
    ctx->fPageOpen = FALSE;
    SetGraphicsMode(ctx->hdc, GM_ADVANCED);
    uint32_t total = ctx->cTotalPhysicalPages;
    escape(ctx, DRVESC_SET_TOTAL_PHYSICAL_PAGES, &total, sizeof total);
    total = ctx->cTotalJobPages;
    escape(ctx, DRVESC_SET_TOTAL_JOB_PAGES, &total, sizeof total);
    return ctx->iError;
}

// Reads the document header block: five strings and the DEVMODE.
int read_doc_header(PLAYER_CONTEXT *ctx, const DOC_HEADER &h) {
    size_t total = 0;
    for (uint16_t len : h.cbString) total += len / 2 * 2 + 2;
    const size_t dmSize = std::max<size_t>(h.cbDevmode, sizeof(DEVMODEW));
    ctx->pDocHeader = new (std::nothrow) BYTE[total + dmSize + 2]();
    if (!ctx->pDocHeader) return jfFail(ctx);
    BYTE *at = ctx->pDocHeader;
    const WCHAR *strings[DOCSTR_COUNT];
    for (int i = 0; i < DOCSTR_COUNT; ++i) {
        const uint16_t len = h.cbString[i];
        if (len && jfReadJournal(ctx, at, len)) return jfFail(ctx);
        strings[i] = reinterpret_cast<const WCHAR *>(at);
        at += len / 2 * 2 + 2;  // the terminator is already zero
    }
    // The DEVMODE lies aligned after the strings.
    at = ctx->pDocHeader + ((total + 1) & ~size_t{1});
    if (h.cbDevmode && jfReadJournal(ctx, at, h.cbDevmode)) return jfFail(ctx);
    if (!devmode_fits(at, h.cbDevmode)) return jfFail(ctx);
    ctx->pDocDevmode = at;
    ctx->pszPrinter = strings[DOCSTR_PRINTER];
    ctx->pszPort = strings[DOCSTR_PORT];
    ctx->pszOutput = strings[DOCSTR_OUTPUT];
    ctx->pszDocument = strings[DOCSTR_DOCUMENT];
    return ctx->iError;
}

// The printer's installed fonts as a DC made now loads them: the font
// database printer data "FontDataBase" names, and its bytes.
std::u16string installed_fonts(const PLAYER_CONTEXT *ctx) {
    HANDLE printer = nullptr;
    if (!ctx->pszPrinter || !OpenPrinterW(ctx->pszPrinter, &printer, nullptr)) return {};
    WCHAR path[MAX_PATH + 1] = {};
    DWORD type = 0, needed = 0;
    const bool named = GetPrinterDataW(printer, u"FontDataBase", &type, reinterpret_cast<BYTE *>(path),
                                       MAX_PATH * sizeof(WCHAR), &needed) == ERROR_SUCCESS;
    ClosePrinter(printer);
    if (!named) return {};
    std::string bytes;
    const std::string host = plat::store::HostPath(path);
    if (!host.empty()) plat::store::ReadWholeFile(host, bytes, 64u << 20);
    std::u16string out = path;
    out.push_back(0);
    out.append(bytes.begin(), bytes.end());
    return out;
}

// The job took its place among the printer's jobs after its DC loaded
// the printer's installed fonts (`loaded`, as they were before the DC was
// made).  A font deleted from the printer in between is gone before this
// job prints: the document is started again on a DC that loads the fonts
// as they are, so its text prints in the font's substitute.  A delete
// places its job and drops the font under the store's lock, so fonts
// found unchanged under it were still on the printer when this job was
// placed.  A few tries, then the job goes as it is.
int StartDocOnInstalledFonts(PLAYER_CONTEXT *ctx, std::u16string loaded) {
    for (int tries = 0; tries < 3; ++tries) {
        {
            plat::store::Lock lock;
            if (installed_fonts(ctx) == loaded) break;
        }
        AbortDoc(ctx->hdc);
        ctx->fDocStarted = FALSE;
        DeleteDC(ctx->hdc);
        loaded = installed_fonts(ctx);
        ctx->hdc = CreateDCW(u"winspool", ctx->pszPrinter, nullptr, journal_devmode(ctx));
        if (!ctx->hdc) return jfFailStep(ctx, "the printer " + printer_name(ctx) + " cannot be opened", GetLastError());
        SetAbortProc(ctx->hdc, reinterpret_cast<ABORTPROC>(ctx->pfnAbortProc));
        if (DoStartDoc(ctx)) return ctx->iError;
    }
    return ctx->iError;
}

int DocHeadRecord(PLAYER_CONTEXT *ctx) {
    DOC_HEADER h;
    if (jfReadValue(ctx, &h) || h.wVersion != DOC_HEADER_VERSION || h.bMajor != DOC_HEADER_MAJOR ||
        h.bMinor != DOC_HEADER_MINOR || ctx->pDocHeader)
        return jfFail(ctx);
    if (read_doc_header(ctx, h)) return ctx->iError;
    ctx->bDocFlags = h.fFlags;
    ctx->cbQueuedEscapes = h.cbQueuedEscapes;
    int64_t queued = jfTellFile(ctx->hJournal, ctx);
    if (queued < 0 || jfSkipJournal(ctx, h.cbQueuedEscapes)) return jfFail(ctx);
    ctx->ofsQueuedEscapes = static_cast<DWORD>(queued);
    const int64_t after = jfTellFile(ctx->hJournal, ctx);

    if (!ctx->pDraw) ctx->pDraw = new (std::nothrow) PLAYER_DRAWING{};
    if (!ctx->pDraw) return jfFail(ctx);
    ctx->pDraw->iBanding = -1;
    ctx->pDraw->iTextCaps = -1;
    if (InitialiseJournalPlayer(ctx) || jfSeekFile(ctx->hJournal, ctx, after, FILE_BEGIN)) return jfFail(ctx);
    // The document's DC answers the layout for its own DEVMODE. One that
    // cannot be made now is tried again after the layout, which then asks
    // information contexts alone.
    const std::u16string fonts = installed_fonts(ctx);
    ctx->hdcDocument = CreateDCW(u"winspool", ctx->pszPrinter, nullptr, journal_devmode(ctx));
    const bool laidOut = CompletePageLayout(ctx);
    HDC made = ctx->hdcDocument;
    ctx->hdcDocument = nullptr;
    if (!laidOut) {
        if (made) DeleteDC(made);
        return jfFail(ctx);
    }

    if (ctx->hdc) DeleteDC(ctx->hdc);  // an information context left over
    ctx->icDevmode.clear();
    ctx->hdc = made ? made : CreateDCW(u"winspool", ctx->pszPrinter, nullptr, journal_devmode(ctx));
    if (!ctx->hdc) return jfFailStep(ctx, "the printer " + printer_name(ctx) + " cannot be opened", GetLastError());
    ctx->fDocumentDC = TRUE;
    SetAbortProc(ctx->hdc, reinterpret_cast<ABORTPROC>(ctx->pfnAbortProc));
    if (DoStartDoc(ctx)) return ctx->iError;
    return StartDocOnInstalledFonts(ctx, fonts);
}

// ---------------------------------------------------------------------------
// Pages.

bool same_devmode(const PHYSICAL_PAGE *a, const PHYSICAL_PAGE *b) {
    return a && b && a->ofsDevmode == b->ofsDevmode && a->dmPaperSize == b->dmPaperSize &&
           a->dmOrientation == b->dmOrientation && a->dmCopies == b->dmCopies;
}

int DoResetDC(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side) {
    if (same_devmode(side->pPrev, side)) return ctx->iError;
    DWORD size = 0;
    BYTE *dm = GetDevmodeForPage(ctx, TRUE, side, &size);
    if (!dm) return jfFail(ctx);
    auto put = [dm](size_t at, short v) { std::memcpy(dm + at, &v, sizeof v); };
    put(offsetof(DEVMODEW, dmOrientation), static_cast<short>(side->dmOrientation));
    put(offsetof(DEVMODEW, dmPaperSize), static_cast<short>(side->dmPaperSize));
    put(offsetof(DEVMODEW, dmCopies), static_cast<short>(side->dmCopies));
    if (!devmode_fits(dm, size)) {
        delete[] dm;
        return jfFail(ctx);
    }
    const bool ok = ResetDCW(ctx->hdc, reinterpret_cast<const DEVMODEW *>(dm)) != nullptr;
    delete[] dm;
    return ok ? ctx->iError : jfFailStep(ctx, "the printer cannot take a side's settings", GetLastError());
}

// A side that begins a set of copies the host makes, after the first,
// where the sets follow one another (no pause for turning the stack lies
// among their sides): the printer takes it as a job of its own, as it
// takes each copy its collator makes, so every set gets its covers.
bool begins_a_later_set(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *side) {
    const PHYSICAL_PAGE *prev = side->pPrev;
    if (!(ctx->jf.fFlags & JFF_HOST_COLLATE) || !prev || prev->iCopy == side->iCopy) return false;
    for (const PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext)
        if (p->fFlags & PP_PROMPT) return false;
    return true;
}

void InitializePhysicalPage(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side) {
    const PHYSICAL_PAGE *prev = side->pPrev;
    if (side->fFlags & PP_PROMPT) ManualDuplexMessage(ctx, ctx->cSheetsDone);
    if (!prev || prev->iCopy != side->iCopy) {
        DRVESC_COPY_OR_BLANK c{DRVESC_KIND_COPY_NUMBER, side->iCopy + 1};
        escape(ctx, DRVESC_SET_COPY_OR_BLANK, &c, sizeof c);
        if (begins_a_later_set(ctx, side)) {
            DRVESC_COPY_OR_BLANK job{DRVESC_KIND_NEW_JOB, 0};
            escape(ctx, DRVESC_SET_COPY_OR_BLANK, &job, sizeof job);
        }
    }
    if (!prev || (prev->fFlags & PP_BLANK) != (side->fFlags & PP_BLANK)) {
        DRVESC_COPY_OR_BLANK c{DRVESC_KIND_BLANK_PAGE, (side->fFlags & PP_BLANK) ? 1u : 0u};
        escape(ctx, DRVESC_SET_COPY_OR_BLANK, &c, sizeof c);
    }
    DRVESC_REPEAT_AND_PAGE r{side->iRepeat + 1, side->iPage};
    escape(ctx, DRVESC_SET_REPEAT_AND_PAGE, &r, sizeof r);
    const bool instruction = (side->fFlags & PP_INSTRUCTION) != 0;
    if (instruction != ((ctx->fWalk & JFWALK_INSTRUCTION_PAGE) != 0)) {
        ctx->fWalk ^= JFWALK_INSTRUCTION_PAGE;
        uint32_t entering = instruction ? 1 : 0;
        escape(ctx, DRVESC_INSTRUCTION_PAGE, &entering, sizeof entering);
    }
}

int StartPhysicalPage(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side) {
    if (!(ctx->bDocFlags & DOCHEAD_PASSTHROUGH) && StartPage(ctx->hdc) <= 0)
        return print_error(ctx, "a side cannot be started");
    ApplyPhysicalMapping(ctx, side);
    DoPhysicalPageMarks(ctx, side, 0);
    return ctx->iError;
}

// The end of a side: its copies count as sheets done (for the
// manual-duplex prompt, which names the sheets in the stack to turn, the
// instruction sheets among them), the driver learns it, the page goes out.
int EndPhysicalPage(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side) {
    ctx->cSheetsDone += std::max<WORD>(side->dmCopies, 1);
    DoPhysicalPageMarks(ctx, side, 1);
    if (!(ctx->bDocFlags & DOCHEAD_PASSTHROUGH) && EndPage(ctx->hdc) < 0)
        return print_error(ctx, "a side cannot be printed");
    return ctx->iError;
}

void StartLogicalPage(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page) {
    ApplyPhysicalMapping(ctx, side);
    DoLogicalPageMarks(ctx, side, page, 1);
    ApplyLogicalMapping(ctx, side, page);
    DoLogicalPageMarks(ctx, side, page, 0);
}

int DoEndPage(PLAYER_CONTEXT *ctx) {
    if (!ctx->fPageOpen || !ctx->hdc) return ctx->iError;
    PHYSICAL_PAGE *side = ctx->pCurPhysical;
    LOGICAL_PAGE *page = ctx->pCurLogical;
    const bool blank = (side->fFlags & PP_BLANK) || (page->fFlags & LP_BLANK);
    if (!blank) DoLogicalPageMarks(ctx, side, page, 2);
    ApplyPhysicalMapping(ctx, side);
    if (!blank) DoLogicalPageMarks(ctx, side, page, 3);
    ++ctx->iPlaceOnSheet;
    ctx->fPageOpen = FALSE;
    if (LastLogicalPage(ctx)) EndPhysicalPage(ctx, side);
    return ctx->iError;
}

BOOL StartTheNextPage(PLAYER_CONTEXT *ctx) {
    for (;;) {
        if (ctx->iError != JF_ERROR_NONE || ctx->fStop) {
            ctx->fStop = true;
            return FALSE;
        }
        bool newSide = false;
        if (ctx->pCurLogical && ctx->pCurLogical->pNext) {
            ctx->pCurLogical = ctx->pCurLogical->pNext;
        } else {
            ctx->iPlaceOnSheet = 1;
            ctx->pCurPhysical = ctx->pCurPhysical ? ctx->pCurPhysical->pNext : FirstPhysicalPage(ctx);
            if (!ctx->pCurPhysical) {
                ctx->fStop = true;
                return FALSE;
            }
            ctx->pCurLogical = ctx->pCurPhysical->pFirstLogical;
            newSide = true;
        }
        PHYSICAL_PAGE *side = ctx->pCurPhysical;
        if (newSide) {
            if (DoResetDC(ctx, side)) {
                ctx->fStop = true;
                return FALSE;
            }
            InitializePhysicalPage(ctx, side);
        }
        if (side->fFlags & PP_BLANK || !ctx->pCurLogical) {
            // A blank side goes through the printer empty.
            if (StartPhysicalPage(ctx, side) == JF_ERROR_NONE) EndPhysicalPage(ctx, side);
            ctx->pCurLogical = nullptr;
            continue;
        }
        LOGICAL_PAGE *page = ctx->pCurLogical;
        ctx->bOptions = static_cast<BYTE>((ctx->bOptions & ~JFOPT_PLACEMENT_MASK) |
                                          ((page->fFlags >> 1) & JFOPT_PLACEMENT_MASK));
        ctx->adwPlacement[JFPLACE_EXTENT] = static_cast<DWORD>(page->rotationExtent);
        ctx->adwPlacement[JFPLACE_SCALE_X] = static_cast<DWORD>(page->scaleX);
        ctx->adwPlacement[JFPLACE_SCALE_Y] = static_cast<DWORD>(page->scaleY);
        if (!(page->fFlags & LP_BLANK) &&
            jfSeekFile(ctx->hJournal, ctx, page->entry.ofsPage, FILE_BEGIN)) {
            jfFail(ctx);
            continue;
        }
        ctx->fPageOpen = TRUE;
        if (newSide && StartPhysicalPage(ctx, side)) continue;
        if (page->fFlags & LP_BLANK) {
            DoEndPage(ctx);
            continue;
        }
        StartLogicalPage(ctx, side, page);
        return ctx->iError == JF_ERROR_NONE;
    }
}

int EndPageRecord(PLAYER_CONTEXT *ctx) {
    // A page's records end exactly where its entry says: anything else is
    // a damaged journal, whose page is not finished.
    // The end of no page (before the document header, between pages) is
    // damage too.
    const LOGICAL_PAGE *page = ctx->pCurLogical;
    if (!page || !ctx->fPageOpen || !ctx->fDocumentDC) return jfFail(ctx);
    const int64_t at = jfTellFile(ctx->hJournal, ctx);
    if (at != static_cast<int64_t>(page->entry.ofsPage) + page->entry.cbPage) return jfFail(ctx);
    return DoEndPage(ctx);
}

void DoEndDoc(PLAYER_CONTEXT *ctx) {
    if (ctx->hdc && ctx->fDocumentDC) {
        if (ctx->fDocStarted) {
            // A job that failed prints nothing more than what it had: what
            // the spooler holds goes, so no page is half drawn.
            if (ctx->iError == JF_ERROR_NONE) {
                if (ctx->fPageOpen) DoEndPage(ctx);
                if (EndDoc(ctx->hdc) <= 0) print_error(ctx, "the document cannot be ended");
            } else {
                AbortDoc(ctx->hdc);
            }
        }
        if (ctx->pDraw) {
            SelectObject(ctx->hdc, GetStockObject(NULL_PEN));
            SelectObject(ctx->hdc, GetStockObject(NULL_BRUSH));
            SelectObject(ctx->hdc, GetStockObject(SYSTEM_FONT));
            SelectClipRgn(ctx->hdc, nullptr);
        }
    }
    ctx->fPageOpen = FALSE;
    ctx->fDocStarted = FALSE;
    DeleteMRUObjects(ctx);
    if (ctx->pDraw && ctx->pDraw->hrgnPage) {
        DeleteObject(ctx->pDraw->hrgnPage);
        ctx->pDraw->hrgnPage = nullptr;
    }
    if (ctx->hdc) DeleteDC(ctx->hdc);
    ctx->hdc = nullptr;
    ctx->icDevmode.clear();
    ctx->fDocumentDC = FALSE;
}

}  // namespace

int PlayDrawingRecord(PLAYER_CONTEXT *ctx, BYTE type) {
    // Objects are read anywhere once the document header has made their
    // tables; drawing needs the document's DC and an open page.
    if (!ctx->pDraw) return jfFail(ctx);
    switch (type) {
    case JR_NULLFONT:
    case JR_CREATEDFONT: return CreateDFontRecord(ctx, type);
    case JR_CREATEBRUSH: return CreateBrushRecord(ctx);
    case JR_CREATEPEN:
    case JR_LINEATTRS: return CreatePenRecord(ctx, type);
    case JR_DIBPALETTE: return PaletteRecord(ctx);
    case JR_EMBEDDEDFONT: return SkipEmbeddedFont(ctx);  // read when a font names it
    default: break;
    }
    if (!ctx->hdc || !ctx->fDocumentDC || !ctx->fPageOpen) return jfFail(ctx);
    switch (type) {
    case JR_EXTTEXTOUT: return ExtTextOutRecord(ctx);
    case JR_STRETCHDIB: return StretchDIBRecord(ctx);
    case JR_STROKEANDFILL: return StrokeAndFillRecord(ctx);
    default: return jfFail(ctx);
    }
}

// ---------------------------------------------------------------------------
// The DC's mapping.

namespace {

void set_mapping(HDC hdc, const PAGE_MAPPING &map) {
    SetMapMode(hdc, MM_ISOTROPIC);
    SetWindowOrgEx(hdc, map.windowOrg.x, map.windowOrg.y, nullptr);
    SetWindowExtEx(hdc, map.windowExt.cx, map.windowExt.cy, nullptr);
    SetViewportOrgEx(hdc, map.viewportOrg.x, map.viewportOrg.y, nullptr);
    SetViewportExtEx(hdc, map.viewportExt.cx, map.viewportExt.cy, nullptr);
}

}  // namespace

void ApplyPhysicalMapping(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *side) {
    PAGE_MAPPING map;
    SetViewPortsForPhysicalPage(ctx, side, &map);
    HDC hdc = ctx->hdc;
    set_mapping(hdc, map);
    SelectClipRgn(hdc, nullptr);
    if (ctx->pDraw && ctx->pDraw->hrgnPage) {
        DeleteObject(ctx->pDraw->hrgnPage);
        ctx->pDraw->hrgnPage = nullptr;
    }
}

void ApplyLogicalMapping(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *side, const LOGICAL_PAGE *page) {
    PAGE_MAPPING map;
    SetViewPortsForLogicalPage(ctx, side, page, &map);
    HDC hdc = ctx->hdc;
    set_mapping(hdc, map);
    if (ctx->pDraw->hrgnPage) DeleteObject(ctx->pDraw->hrgnPage);
    ctx->pDraw->hrgnPage = CreateRectRgn(map.clip.left, map.clip.top, map.clip.right, map.clip.bottom);
    SelectClipRgn(hdc, ctx->pDraw->hrgnPage);
}

const PLAYER_PRINTER PlayerPrinter = {DocHeadRecord,    StartTheNextPage, EndPageRecord,  EscapeRecord,
                                      DoEndDoc,         job_finish_query, poster_tiles,   device_metrics,
                                      flush,            show_prompt,      PlayDrawingRecord};
