// The program frame: arguments, window, the two threads and the clean-up.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pages.h"
#include "playback.h"
#include "player.h"
#include "plat/base.h"
#include "plat/module.h"
#include "plat/store.h"

namespace {

void set_error(PLAYER_CONTEXT *ctx, int code) {
    if (ctx->iError == JF_ERROR_NONE) ctx->iError = code;
}

// One argument word.  Returns false when it ends the parsing.
bool parse_word(PLAYER_CONTEXT *ctx, const char *word, std::string *journal, std::string *language, bool *j,
                bool *l) {
    if (word[0] != '-') return false;
    switch (word[1] | 0x20) {
    case 'j':
        *journal = word + 2;
        *j = !journal->empty();
        return true;
    case 'l':
        *language = word + 2;
        *l = !language->empty();
        return true;
    case 'd': ctx->bOptions |= JFOPT_DELETE_JOURNAL; return true;
    case 'p': return true;
    default: return false;
    }
}

LRESULT close_window(PLAYER_CONTEXT *ctx, HWND hwnd) {
    // A close that does not come from the finished player thread lets the
    // current record finish before anything is freed.
    ctx->fStop = true;
    // While the player thread ends, messages it sends to this window (a
    // prompt owned by it) are still answered.
    while (ctx->player.joinable() && !ctx->fPlayerDone) {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ctx->player.joinable()) ctx->player.join();
    CleanUp(ctx);
    DestroyWindow(hwnd);
    return 0;
}

}  // namespace

BOOL ProcessJnlArguments(PLAYER_CONTEXT *ctx, int argc, const char *const *argv, std::string *journal,
                         std::string *language) {
    bool j = false, l = false;
    for (int i = 0; i < argc && argv[i]; ++i)
        if (!parse_word(ctx, argv[i], journal, language, &j, &l)) break;
    return j && l;
}

BOOL ProcessJnlCommandLine(PLAYER_CONTEXT *ctx, const char *cmdLine, std::string *journal,
                           std::string *language) {
    std::vector<std::string> words;
    for (const char *p = cmdLine ? cmdLine : ""; *p;) {
        while (*p == ' ' || *p == '\t') ++p;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        if (p > start) words.emplace_back(start, p);
    }
    std::vector<const char *> argv;
    for (auto &w : words) argv.push_back(w.c_str());
    return ProcessJnlArguments(ctx, static_cast<int>(argv.size()), argv.data(), journal, language);
}

BOOL InitInstance(PLAYER_CONTEXT *ctx, HMODULE hLanguage) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = 0;
    wc.lpfnWndProc = WndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 4;
    wc.hInstance = ctx->hInstance;
    wc.hIcon = LoadIconW(hLanguage, MAKEINTRESOURCEW(700));
    if (wc.hIcon) wc.hIconSm = static_cast<HICON>(LoadImageW(hLanguage, MAKEINTRESOURCEW(702), IMAGE_ICON, 16, 16, 0));
    else wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_APPWORKSPACE + 1));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = jfGetString(ctx, JFKEY_CLASS, 0);
    if (!wc.lpszClassName) return FALSE;
    if (RegisterClassExW(&wc)) return TRUE;
    // A program started again in the same process finds its class there.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto *ctx = reinterpret_cast<PLAYER_CONTEXT *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_NCCREATE: {
        auto *cs = reinterpret_cast<CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return TRUE;
    }
    case WM_CLOSE:
        if (ctx) return close_window(ctx, hwnd);
        break;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_QUERYOPEN: return 0;  // the minimised window stays so
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int OpenJournal(PLAYER_CONTEXT *ctx) {
    ctx->hJournal = jfOpenFile(nullptr, ctx->journalName.c_str(), FALSE);
    if (ctx->hJournal == INVALID_HANDLE_VALUE) return jfFailStep(ctx, "the journal cannot be opened", GetLastError());
    // Only a plain file can be a journal: a device or a pipe named on the
    // command line is neither read nor, with -d, removed.
    if (GetFileType(ctx->hJournal) != FILE_TYPE_DISK || jfSeekFile(ctx->hJournal, nullptr, 0, FILE_END))
        return jfFailStep(ctx, "the file is no journal", 0);
    int64_t size = jfTellFile(ctx->hJournal, nullptr);
    if (size < 0 || size < static_cast<int64_t>(sizeof(journal::JOURNAL_TRAILER)))
        return jfFailStep(ctx, "the file is no journal", 0);
    journal::JOURNAL_TRAILER t;
    if (jfSeekFile(ctx->hJournal, nullptr, -static_cast<int64_t>(sizeof t), FILE_END) ||
        jfReadHuge(ctx->hJournal, &t, sizeof t) || t.dwSignature != journal::JOURNAL_SIGNATURE)
        return jfFailStep(ctx, "the file is no journal", 0);
    // A journal inside a larger file starts where its length says; a
    // length of 0 means the whole file.  A length the file cannot hold is
    // no journal.
    if (t.cbJournal != 0 && (t.cbJournal < sizeof t || t.cbJournal > static_cast<uint64_t>(size)))
        return jfFailStep(ctx, "the file is no journal", 0);
    ctx->ofsBase = t.cbJournal ? static_cast<uint64_t>(size) - t.cbJournal : 0;
    ctx->ofsEnd = static_cast<uint64_t>(size) - sizeof t;
    ctx->trailer = t;
    return JF_ERROR_NONE;
}

BOOL QueryHideJFPlayer(PLAYER_CONTEXT *ctx) {
    BYTE type = 0;
    journal::DOC_HEADER h;
    if (jfSeekFile(ctx->hJournal, ctx, 0, FILE_BEGIN) || jfJournalLeft(ctx) < 1 + sizeof h ||
        jfReadJournal(ctx, &type, 1) ||
        type != journal::JR_DOCHEAD || jfReadJournal(ctx, &h, sizeof h))
        return FALSE;
    return (h.fFlags & journal::DOCHEAD_HIDE_PLAYER) != 0;
}

BOOL PlayerDone(PLAYER_CONTEXT *ctx) { return ctx->fStop.load(); }

int PlayTheNextRecord(PLAYER_CONTEXT *ctx) {
    if (ctx->hdc && !ctx->fPageOpen) {
        if (!ctx->printer->StartTheNextPage(ctx)) {
            ctx->fStop = true;
            return ctx->iError;
        }
    }
    BYTE type;
    if (jfReadJournal(ctx, &type, 1)) {
        set_error(ctx, JF_ERROR_FAILED);
        return ctx->iError;
    }
    return DispatchRecord(ctx, type);
}

void PlayerFunc(PLAYER_CONTEXT *ctx) {
    // The error is reported once the document has ended too (PlayerMain):
    // ending it can fail as well.
    while (!PlayerDone(ctx) && PlayTheNextRecord(ctx) == JF_ERROR_NONE) {
    }
    ctx->fPlayerDone = true;
    PostMessageW(ctx->hwndMain, WM_CLOSE, 0, 0);
}

BOOL jfReportError(PLAYER_CONTEXT *ctx, int code) {
    if (code == JF_ERROR_NONE) return TRUE;
    // Whoever started the player learns why it printed nothing from its
    // exit code and from this line.
    std::string line = "R38eNQ.EXE: ";
    if (!ctx->journalName.empty()) line += ctx->journalName + ": ";
    line += code == JF_ERROR_CANCELLED ? "the job was cancelled" : "the job was not printed";
    line += ": " + (ctx->failure.empty() ? std::string("the journal cannot be played") : ctx->failure);
    if (ctx->dwFailure) line += " (error " + std::to_string(ctx->dwFailure) + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return TRUE;
}

BOOL AbortProcFor(PLAYER_CONTEXT *ctx, int spoolerError) {
    if (ctx->iError) return TRUE;
    return spoolerError == 0;
}

namespace {
// The program that runs in this process, for the DC's abort procedure,
// which learns only its DC.
std::atomic<PLAYER_CONTEXT *> g_running{nullptr};
}  // namespace

BOOL AbortProc(HDC, int spoolerError) {
    PLAYER_CONTEXT *ctx = g_running.load();
    return ctx ? AbortProcFor(ctx, spoolerError) : spoolerError == 0;
}

void CleanUp(PLAYER_CONTEXT *ctx) {
    if (ctx->fCleanedUp) return;
    ctx->fCleanedUp = TRUE;
    if (ctx->hdc) ctx->printer->DoEndDoc(ctx);
    if (ctx->pDraw) {
        CleanUpEmbeddedFonts(ctx);
        CleanUpHashTables(ctx);
        FreePaletteList(&ctx->pDraw->palettes);
    }
    // -d removes only a file that proved to be a whole journal, and only
    // while its name still stands for the file that was played.
    if ((ctx->bOptions & JFOPT_DELETE_JOURNAL) && ctx->fJournalChecked) {
        jfDeleteJournal(ctx);
        plat::store::DisownFile(plat::store::HostPathUtf8(ctx->journalName));
    }
    if (ctx->hJournal != INVALID_HANDLE_VALUE) jfCloseFile(ctx->hJournal);
    ctx->hJournal = INVALID_HANDLE_VALUE;
    delete[] ctx->pDocHeader;
    ctx->pDocHeader = nullptr;
    ctx->pszPrinter = ctx->pszPort = ctx->pszDocument = ctx->pszOutput = nullptr;
    CleanUpPageTables(ctx);
    delete[] ctx->pBitmapSizes;
    ctx->pBitmapSizes = nullptr;
    ctx->cBitmaps = 0;
    jfGetString(ctx, -1, 0);
    if (ctx->hLanguage) FreeLibrary(ctx->hLanguage);
    ctx->hLanguage = nullptr;
    delete[] ctx->pOrder1;
    delete[] ctx->pOrder2;
    delete[] ctx->pszDuplexPrompt;
    ctx->pOrder1 = ctx->pOrder2 = nullptr;
    ctx->pszDuplexPrompt = nullptr;
    CleanUpFontSubstBuffers(ctx);
    delete ctx->pDraw;
    ctx->pDraw = nullptr;
}

namespace {
int run_program(PLAYER_CONTEXT *ctx, HINSTANCE hInstance, HINSTANCE hPrevInstance, int argc,
                const char *const *argv);
}

int PlayerMain(PLAYER_CONTEXT *ctx, HINSTANCE hInstance, HINSTANCE hPrevInstance, int argc,
               const char *const *argv, int) {
    int code = run_program(ctx, hInstance, hPrevInstance, argc, argv);
    PLAYER_CONTEXT *self = ctx;
    g_running.compare_exchange_strong(self, nullptr);
    // A job that was not printed is no success: the exit code says so to
    // the printer interface library, which waits for it.
    if (ctx->iError != JF_ERROR_NONE) {
        jfReportError(ctx, ctx->iError);
        return ctx->iError;
    }
    return code;
}

namespace {
int run_program(PLAYER_CONTEXT *ctx, HINSTANCE hInstance, HINSTANCE hPrevInstance, int argc,
                const char *const *argv) {
    ctx->hInstance = hInstance;
    ctx->pfnAbortProc = AbortProc;
    g_running = ctx;
    for (int i = 0; i < JF_LANG_STRINGS; ++i) ctx->langStrings[i] = kLangStrings[i];
    std::string language;
    bool ok = ProcessJnlArguments(ctx, argc, argv, &ctx->journalName, &language);
    if (!ok) jfFailStep(ctx, "the command line names no journal (-j) or no language library (-l)", 0);
    if (ok) {
        // Only its texts and icons are wanted: as data, none of its code runs.
        ctx->hLanguage = LoadLibraryExW(plat::to_u16(language).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ok = ctx->hLanguage != nullptr;
        if (!ok) jfFailStep(ctx, "the language library " + language + " cannot be loaded", GetLastError());
    }
    if (ok && !hPrevInstance) {
        ok = InitInstance(ctx, ctx->hLanguage);
        if (!ok) jfFailStep(ctx, "the window class cannot be registered", GetLastError());
    }
    if (ok) {
        ctx->hwndMain = CreateWindowExW(0, jfGetString(ctx, JFKEY_CLASS, 0), jfGetString(ctx, JFKEY_TITLE, 1),
                                        WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                        CW_USEDEFAULT, nullptr, nullptr, hInstance, ctx);
        if (!ctx->hwndMain) {
            jfFailStep(ctx, "the window cannot be made", GetLastError());
            CleanUp(ctx);
            return 0;
        }
        ok = OpenJournal(ctx) == JF_ERROR_NONE;
    }
    if (ok) {
        ShowWindow(ctx->hwndMain, QueryHideJFPlayer(ctx) ? SW_HIDE : SW_SHOWMINNOACTIVE);
        UpdateWindow(ctx->hwndMain);
        ok = jfSeekFile(ctx->hJournal, ctx, 0, FILE_BEGIN) == 0;
    }
    if (!ok) {
        set_error(ctx, JF_ERROR_FAILED);
        if (ctx->hwndMain) {
            SendMessageW(ctx->hwndMain, WM_CLOSE, 0, 0);
            // The quit message of the destroyed window is not wanted by
            // anyone: the loop never ran.
            MSG m;
            PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        } else {
            CleanUp(ctx);
        }
        return 0;
    }
    ctx->player = std::thread(PlayerFunc, ctx);
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    ctx->fStop = true;
    if (ctx->player.joinable()) ctx->player.join();
    CleanUp(ctx);
    return static_cast<int>(msg.wParam);
}
}  // namespace
