// The journal player: one process per journaled job.  It opens the
// journal, keeps a minimised (or hidden) window, plays the journal on a
// second thread onto a printer DC of the same printer, and ends.
//
// The program's logic lives in the player_core library so tests can run
// it in-process; R38eNQ.EXE is a thin main around PlayerMain.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "journal/format.h"
#include "plat/store.h"
#include "plat/types.h"
#include "plat/user.h"

struct PLAYER_CONTEXT;
struct PLAYER_DRAWING;
struct LOGICAL_PAGE;
struct PHYSICAL_PAGE;
struct SHEET;
struct PAGE_METRICS;
struct METRICS_CACHE;

// Error codes of the player.
constexpr int JF_ERROR_NONE = 0;
constexpr int JF_ERROR_FAILED = 1;
constexpr int JF_ERROR_CANCELLED = 2;  // the spooler cancelled the job

// Option byte.
constexpr BYTE JFOPT_DELETE_JOURNAL = 0x80;  // -d
constexpr BYTE JFOPT_NO_PAGE_MARKS = 0x40;   // the driver refused a page mark
constexpr BYTE JFOPT_PLACEMENT_MASK = 0x1F;  // the current logical page's placement bits

// Flag word of the page walk.
constexpr DWORD JFWALK_INSTRUCTION_PAGE = 0x02;

// Text keys of the player, mapped to the language library's string ids.
constexpr int JFKEY_TITLE = 16385;
constexpr int JFKEY_CLASS = 16386;
constexpr int JFKEY_ERROR_CAPTION = 1;
constexpr int JFKEY_DUPLEX_PROMPT = 203;
constexpr int JFKEY_UNUSED_201 = 201;
constexpr int JFKEY_UNUSED_202 = 202;
constexpr int JF_TEXT_SLOTS = 4;
constexpr int JF_TEXT_CHARS = 512;

struct LANG_STRING {
    int key;
    UINT id;
};
constexpr int JF_LANG_STRINGS = 6;
extern const LANG_STRING kLangStrings[JF_LANG_STRINGS];

// The printer side of the player: the DC, the document, the page walk and
// the drawing.  The player frame and the record dispatcher call it through
// this table: PlayerPrinter prints through GDI; tests put a table of their
// own in its place.
struct PLAYER_PRINTER {
    // JR_DOCHEAD at the current position: reads it, loads the journal
    // (InitialiseJournalPlayer), builds the page layout, creates the DC
    // and starts the document.  Returns the error code.
    int (*DocHeadRecord)(PLAYER_CONTEXT *ctx);
    // Called with a DC and no logical page open: TRUE when a logical page
    // was started (the file is at its first record).
    BOOL (*StartTheNextPage)(PLAYER_CONTEXT *ctx);
    // JR_ENDPAGE.  Returns the error code.
    int (*EndPageRecord)(PLAYER_CONTEXT *ctx);
    // JR_ESCAPE: reads its payload and replays it.  Returns the error code.
    int (*EscapeRecord)(PLAYER_CONTEXT *ctx);
    // Ends an open page, ends the document and deletes the DC (also an
    // information context left in the DC field).
    void (*DoEndDoc)(PLAYER_CONTEXT *ctx);
    // DRVESC_JOB_FINISH_QUERY on the DC (or an information context made
    // from the first physical page's DEVMODE): the buffer is both input
    // and output.  FALSE when the driver gives no answer.
    BOOL (*JobFinishQuery)(PLAYER_CONTEXT *ctx, void *buffer, DWORD size);
    // The poster tile counts of a logical page (page geometry).  FALSE
    // stops the layout with error 1.
    BOOL (*PosterTiles)(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *page, int *columns, int *rows);
    // The paper metrics of a DEVMODE (size bytes) from an information
    // context on the printer (the printable size, resolution, physical
    // size and the offsets as left and top margins).  FALSE when the
    // context cannot be made.  Called with no DEVMODE at the end of the
    // layout: the information context may go.
    BOOL (*DeviceMetrics)(PLAYER_CONTEXT *ctx, const BYTE *devmode, DWORD size, PAGE_METRICS *metrics);
    // DRVESC_FLUSH on the DC: what was printed so far reaches the printer.
    BOOL (*Flush)(PLAYER_CONTEXT *ctx);
    // A message box with one OK button, owned by the main window; returns
    // when the user has answered.
    void (*ShowPrompt)(PLAYER_CONTEXT *ctx, const WCHAR *text, const WCHAR *caption);
    // A drawing or object record whose type byte has just been read (fonts,
    // brushes, pens, text, bitmaps, palettes, paths, embedded fonts): read
    // and played.  Returns the error code.
    int (*DrawRecord)(PLAYER_CONTEXT *ctx, BYTE type);
};
extern const PLAYER_PRINTER PlayerPrinter;

struct PLAYER_CONTEXT {
    // Page walk (page tables and the printer side).
    SHEET *pSheets = nullptr;
    PHYSICAL_PAGE *pCurPhysical = nullptr;
    LOGICAL_PAGE *pCurLogical = nullptr;
    LOGICAL_PAGE *pInstructionPages = nullptr;
    DWORD cInstructionPages = 0;
    DWORD fWalk = 0;
    BOOL fDuplexJob = FALSE;

    BOOL (*pfnAbortProc)(HDC, int) = nullptr;
    HINSTANCE hInstance = nullptr;
    HMODULE hLanguage = nullptr;
    HANDLE hJournal = INVALID_HANDLE_VALUE;
    HDC hdc = nullptr;
    HWND hwndMain = nullptr;

    int iError = JF_ERROR_NONE;
    // What stopped the job, for the one line the program ends with: the
    // step that failed and the system's error code (0 when it told none).
    std::string failure;
    DWORD dwFailure = 0;
    // The one field the window thread sets for the player thread.
    std::atomic<bool> fStop{false};
    BYTE bOptions = 0;

    // Document header.
    BYTE bDocFlags = 0;
    DWORD cbQueuedEscapes = 0;
    DWORD ofsQueuedEscapes = 0;
    BYTE *pDocHeader = nullptr;
    const BYTE *pDocDevmode = nullptr;  // inside pDocHeader
    const WCHAR *pszPrinter = nullptr;
    const WCHAR *pszPort = nullptr;
    const WCHAR *pszDocument = nullptr;
    const WCHAR *pszOutput = nullptr;

    // Current logical page.
    DWORD adwPlacement[3] = {};
    BOOL fPageOpen = FALSE;
    DWORD cTotalPhysicalPages = 0;
    DWORD cTotalJobPages = 0;
    DWORD cSheetSides = 0;
    DWORD cSheetsDone = 0;
    WORD iPlaceOnSheet = 0;

    // Job-finishing record and its extras.
    journal::JF_RECORD jf{};
    DWORD cRepeat = 1;
    DWORD *pOrder1 = nullptr;
    DWORD *pOrder2 = nullptr;
    DWORD idDuplexPrompt = 0;
    WCHAR *pszDuplexPrompt = nullptr;  // terminated copy of the record's text

    // Journal position: file offset of journal offset 0, and the journal's
    // end (the trailer's start) as a file offset.
    uint64_t ofsBase = 0;
    uint64_t ofsEnd = 0;
    // Where the journal is read (a file offset) and the window of it last
    // read from the file.
    uint64_t readPos = 0;
    BOOL fReadPosKnown = FALSE;
    std::vector<BYTE> readWindow;  // its room, allocated once
    uint64_t readWindowAt = 0;
    size_t cbReadWindow = 0;  // what of it holds the journal
    BOOL fTrailerLoaded = FALSE;  // the trailer's parts were loaded (or that was tried)
    journal::JOURNAL_TRAILER trailer{};

    // Page geometry: the metrics cache of the layout pass and the scale
    // (thousandths) borders are drawn with.
    METRICS_CACHE *pMetricsCache = nullptr;
    int iBorderScale = 1000;
    // The DEVMODE bytes the layout's information context in hdc was made
    // from (empty when hdc is none).
    std::vector<BYTE> icDevmode;
    // The document's printer DC while the layout is built: made first, so
    // that the metrics of the document's own DEVMODE come from it and the
    // driver does not enable a device for them twice.
    HDC hdcDocument = nullptr;

    int cPathNesting = 0;
    // The printer DC holds the document (else hdc may be an information
    // context of the layout); the document was started.
    BOOL fDocumentDC = FALSE;
    BOOL fDocStarted = FALSE;
    // Realised objects, palettes and the page's clip (the printer side's).
    PLAYER_DRAWING *pDraw = nullptr;
    DWORD cBitmaps = 0;
    DWORD *pBitmapSizes = nullptr;

    std::string journalName;
    BOOL fJournalChecked = FALSE;  // header, trailer and the trailer's parts all proved a journal

    // Texts.
    LANG_STRING langStrings[JF_LANG_STRINGS] = {};
    WCHAR *pTextBuffers = nullptr;

    const PLAYER_PRINTER *printer = &PlayerPrinter;
    std::thread player;
    BOOL fCleanedUp = FALSE;
    std::atomic<bool> fPlayerDone{false};  // the player thread has finished its work
};

// ---------------------------------------------------------------------------
// Program frame.

// The program: parses the arguments (each one word of the command line),
// loads the language library, makes the window, opens the journal, plays
// it on the player thread and runs the message loop.  Returns the error
// code (0 when the job was printed, 1 when it failed, 2 when it was
// cancelled), after a line on the standard error that names what went
// wrong.  ctx must be fresh.
int PlayerMain(PLAYER_CONTEXT *ctx, HINSTANCE hInstance, HINSTANCE hPrevInstance, int argc,
               const char *const *argv, int nCmdShow);

// Parses the argument words: "-j<journal>", "-l<language library>", "-d"
// (delete the journal at the end), "-p" (ignored); the letter in either
// case.  A word not starting with '-' or an unknown letter ends the
// parsing.  TRUE when both -j and -l gave a name.
BOOL ProcessJnlArguments(PLAYER_CONTEXT *ctx, int argc, const char *const *argv, std::string *journal,
                         std::string *language);
// The same for a command line, split into words at blanks and tabs.
BOOL ProcessJnlCommandLine(PLAYER_CONTEXT *ctx, const char *cmdLine, std::string *journal,
                           std::string *language);

BOOL InitInstance(PLAYER_CONTEXT *ctx, HMODULE hLanguage);
LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL QueryHideJFPlayer(PLAYER_CONTEXT *ctx);
void PlayerFunc(PLAYER_CONTEXT *ctx);
int PlayTheNextRecord(PLAYER_CONTEXT *ctx);
BOOL PlayerDone(PLAYER_CONTEXT *ctx);
void CleanUp(PLAYER_CONTEXT *ctx);
// The DC's abort procedure (ctx->pfnAbortProc, set on the DC by the
// printer side): go on (TRUE) when the player already has an error,
// else only while the spooler reports none.  It answers for the program
// running in this process; AbortProcFor answers for a given context.
BOOL AbortProc(HDC hdc, int spoolerError);
BOOL AbortProcFor(PLAYER_CONTEXT *ctx, int spoolerError);
// Writes one line to the standard error naming the job's error: the
// journal, whether it failed or was cancelled, the step that failed and
// the system's error code.  Nothing for code 0.
BOOL jfReportError(PLAYER_CONTEXT *ctx, int code);

// Texts: the text of `key` in slot 0 to 3 (NULL outside); key -1 frees
// the buffers.  A missing string gives "String <key> not found".
const WCHAR *jfGetString(PLAYER_CONTEXT *ctx, int key, int slot);
UINT LookUpLanguageString(PLAYER_CONTEXT *ctx, int key);
BOOL ReplaceLanguageStringID(PLAYER_CONTEXT *ctx, int key, UINT id);
const WCHAR *jfGetStringFromID(PLAYER_CONTEXT *ctx, int key, UINT id);

// ---------------------------------------------------------------------------
// Journal file layer.  Results: 0 success, 1 failure, except where said.

HANDLE jfOpenFile(PLAYER_CONTEXT *ctx, const char *name, BOOL write);
int jfReadHuge(HANDLE file, void *buffer, DWORD count);
int jfWriteHuge(HANDLE file, const void *buffer, DWORD count);
// origin FILE_BEGIN, FILE_CURRENT or FILE_END; with a context and
// FILE_BEGIN the distance is a journal offset.
int jfSeekFile(HANDLE file, PLAYER_CONTEXT *ctx, int64_t distance, DWORD origin);
// The position (a journal offset with a context); -1 on failure.
int64_t jfTellFile(HANDLE file, PLAYER_CONTEXT *ctx);
int jfCloseFile(HANDLE file);
BOOL jfDeleteFile(const char *name);
// Deletes the journal by its name while the journal is still open, and
// only when the name stands for that same plain file: TRUE when deleted.
BOOL jfDeleteJournal(PLAYER_CONTEXT *ctx);
// A new private file in the temporary folder: 1 and its name, or 0.
int jfGetTempFilename(const char *prefix, std::string *name);

// Reads `count` bytes of the journal at the current position; a read
// that would pass the journal's end fails.  Failures set error 1.
int jfReadJournal(PLAYER_CONTEXT *ctx, void *buffer, DWORD count);
// One value of the journal at the current position.
template <typename T>
int jfReadValue(PLAYER_CONTEXT *ctx, T *out) {
    return jfReadJournal(ctx, out, sizeof(T));
}
// A failure: error 1 unless the context has an error already; answers the
// context's error code.
int jfFail(PLAYER_CONTEXT *ctx);
// A failure of a step of the program: `code` unless the context has an
// error already, and then the step and the system's error code are kept
// for the program's last line.  Answers the context's error code.
int jfFailStep(PLAYER_CONTEXT *ctx, const std::string &step, DWORD error, int code = JF_ERROR_FAILED);
// Skips `count` bytes of the journal, inside its end.
int jfSkipJournal(PLAYER_CONTEXT *ctx, uint64_t count);
// The journal's bytes from the current position to its end (0 when the
// position cannot be had).
uint64_t jfJournalLeft(PLAYER_CONTEXT *ctx);

// Opens the journal named in ctx and checks its trailer; sets the base.
// Returns the error code.
int OpenJournal(PLAYER_CONTEXT *ctx);

// ---------------------------------------------------------------------------
// Loading and record dispatch.

int InitialiseJournalPlayer(PLAYER_CONTEXT *ctx);
int LoadJobFinishRec(PLAYER_CONTEXT *ctx, const journal::JOURNAL_TRAILER *trailer);
int LoadBitmapList(PLAYER_CONTEXT *ctx, const journal::JOURNAL_TRAILER *trailer);
// Plays the record whose type byte has just been read.
int DispatchRecord(PLAYER_CONTEXT *ctx, BYTE type);
