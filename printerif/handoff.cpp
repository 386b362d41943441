// The user-mode half of job finishing in the document events: print to
// file, the journal a journaling DC spools into, the instruction page,
// the page-mark answer, and handing the spooled journal to the journal
// player.

#include <cstring>
#include <map>
#include <mutex>

#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/commdlg.h"
#include "plat/dialog.h"
#include "plat/module.h"
#include "plat/process.h"
#include "plat/resource.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/user.h"
#include "printerif.h"
#include "settings_fields.h"
#include "settings_ids.h"

namespace printerif {

namespace {

constexpr LONG kQueryInstructionPage = 1;
constexpr LONG kQueryPageMark = 21;

// The journal player's exit codes beside 0 (printed).
constexpr DWORD JOURNAL_PLAYER_FAILED = 1;
constexpr DWORD JOURNAL_PLAYER_CANCELLED = 2;

// A string of the language library, or the default.
std::u16string Text(const _MCB *mcb, UINT id, const char16_t *def) {
    WCHAR buf[512] = {};
    if (mcb && mcb->hLangRes && LoadStringW(mcb->hLangRes, id, buf, 512) > 0) return buf;
    return def;
}

// The owner of the library's prompts: the calling thread's last visible
// top-level window (its last active pop-up), else the active window,
// climbed to the first that is not a child.
HWND Owner() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM p) -> BOOL {
            if (IsWindowVisible(hwnd)) *reinterpret_cast<HWND *>(p) = hwnd;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found) {
        if (HWND popup = GetLastActivePopup(found)) found = popup;
    } else {
        found = GetActiveWindow();
    }
    while (found && (GetWindowLongPtrW(found, GWL_STYLE) & WS_CHILD)) found = GetParent(found);
    return found;
}

// Asks for the file to print to; its name goes into the settings' file
// name.  1 chosen, -1 cancelled, 0 when the dialog failed.
int AskForFile(const _MCB *mcb, BYTE *fileName) {
    WCHAR file[256] = {}, title[256] = {};
    std::u16string caption = Text(mcb, 806, u"Print To File");
    std::u16string ext = Text(mcb, 807, u"prn");
    std::u16string filter = Text(mcb, 808, u"Prn Files|*.prn|All Files|*.*|");
    for (char16_t &c : filter)
        if (c == u'|') c = 0;
    filter.push_back(0);
    std::u16string initial = Text(mcb, 809, u"");
    plat::wcopy(file, 256, initial.c_str());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = Owner();
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = 256;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 256;
    ofn.lpstrTitle = caption.c_str();
    ofn.lpstrDefExt = ext.c_str();
    ofn.Flags = 0x28880E;
    if (GetSaveFileNameW(&ofn)) {
        plat::wcopy(reinterpret_cast<WCHAR *>(fileName), 260, file);
        return 1;
    }
    if (CommDlgExtendedError() == 0) return -1;
    std::u16string text = Text(mcb, 810, u"The file name could not be chosen."), cap = Text(mcb, 811, u"Print To File");
    MessageBoxW(ofn.hwndOwner, text.c_str(), cap.c_str(), MB_OK | MB_ICONSTOP);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Print to file.

int CheckForOutputToFile(HANDLE printer, HDC dc, _MCB *mcb, DOCINFOW *di) {
    if (!di) return 1;
    if (di->lpszOutput && di->lpszOutput[0]) {
        // The printer's own port is no file of the application's.
        std::u16string name, port;
        if (!PrinterNames(printer, name, port)) return 1;
        std::u16string out = di->lpszOutput;
        if (!port.empty() && port.back() == u':') port.pop_back();
        bool isPort = out.back() == u':' || (out.size() == port.size() && plat::wicmp(out.c_str(), port.c_str()) == 0);
        if (!isPort) return 1;
    }
    std::vector<BYTE> block = DevmodeOfDc(dc);
    if (block.empty() || !DevmodeField(block, offsetof(DM_AREA, iOutputDestination))) return 1;
    if (block.size() < offsetof(DM_AREA, szFileName) + sizeof(DM_AREA::szFileName)) return 1;
    BYTE *fileName = block.data() + offsetof(DM_AREA, szFileName);
    WCHAR name[260];
    std::memcpy(name, fileName, sizeof name);
    name[259] = 0;
    if (!name[0]) {
        // A cancelled or failed dialog cancels the job.
        if (AskForFile(mcb, fileName) != 1) return -1;
        ExtEscape(dc, DRVESC_SET_DEVMODE, static_cast<int>(block.size()), reinterpret_cast<LPCSTR>(block.data()), 0,
                  nullptr);
        std::memcpy(name, fileName, sizeof name);
        name[259] = 0;
    }
    di->lpszOutput = KeepForDc(dc, name);
    return 1;
}

// ---------------------------------------------------------------------------
// The journal of a journaling DC.

namespace {

// The journal this library made for each journaling DC's document: the
// only file it hands to the player or removes.  The name the recorder
// keeps is no such name: any application can set it with the driver's
// private escape.
std::mutex g_journalsLock;
std::map<HDC, std::u16string> g_journals;

// The DC's journal, no longer the DC's; empty when it has none.
std::u16string TakeJournal(HDC dc) {
    std::lock_guard lock(g_journalsLock);
    auto it = g_journals.find(dc);
    if (it == g_journals.end()) return {};
    std::u16string name = std::move(it->second);
    g_journals.erase(it);
    return name;
}

}  // namespace

void ForgetJournal(HDC dc) {
    // A document the DC never ended: nobody will play its journal.
    std::u16string left = TakeJournal(dc);
    if (left.empty()) return;
    DeleteFileW(left.c_str());
    plat::store::DisownFile(plat::store::HostPath(left));
}

int JFStartDocEvent(HDC dc, _MCB *, DOCINFOW *di) {
    if (!di || !Supports(dc, DRVESC_JOB_FINISHING)) return 1;
    auto send = [dc](DWORD escape, const WCHAR *text) {
        size_t n = text ? plat::wlen(text) : 0;
        ExtEscape(dc, static_cast<int>(escape), static_cast<int>(n * sizeof(WCHAR)), reinterpret_cast<LPCSTR>(text), 0,
                  nullptr);
    };
    send(DRVESC_SET_OUTPUT_NAME, di->lpszOutput);
    send(DRVESC_SET_DOCUMENT_NAME, di->lpszDocName);
    // A fresh file of the user's own, made exclusively in the temporary
    // folder of the state root, which only the user can reach.
    WCHAR folder[MAX_PATH] = {};
    WCHAR journal[DRVESC_JOURNAL_FILE_BYTES / sizeof(WCHAR)] = {};
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, u"T9K", 0, journal)) return -1;
    ForgetJournal(dc);
    {
        std::lock_guard lock(g_journalsLock);
        g_journals[dc] = journal;
    }
    // Until the journal has been played, or the document aborted, it is
    // this process's: killed before, the process leaves it to the next one
    // that prints.
    plat::store::OwnFile(plat::store::HostPath(journal));
    ExtEscape(dc, DRVESC_SET_JOURNAL_FILE, sizeof journal, reinterpret_cast<LPCSTR>(journal), 0, nullptr);
    di->lpszOutput = KeepForDc(dc, journal);
    return 1;
}

namespace {

// Removes the file `name` when it is still the file `held` is open on:
// a file made under that name since is another job's.
void RemoveIfStill(HANDLE held, const WCHAR *name) {
    HANDLE now = CreateFileW(name, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (now == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION a, b;
    const bool same = GetFileInformationByHandle(held, &a) && GetFileInformationByHandle(now, &b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                      a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(now);
    if (same) DeleteFileW(name);
}

// Removes the journal `name` when it holds no byte; true when it did.
bool RemoveIfEmpty(const WCHAR *name) {
    HANDLE held = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const bool empty = GetFileSize(held, &high) == 0 && high == 0;
    if (empty) RemoveIfStill(held, name);
    CloseHandle(held);
    return empty;
}

// Starts the player on the journal and waits for it: the job is done only
// when the player has printed it, and its failure is the job's.  1, or -1
// with the last error.
int PlayJournal(_MCB *mcb, const WCHAR *journal) {
    // The player is the model's program beside this library, started from
    // an argument vector: no name of the job's can change what runs or
    // how its arguments split.
    const MODELROOT *root = mcb->lpModelData;
    std::u16string folder = OwnFolder();
    bool known = root && root->iNumModules > 13 && root->lpModules[13].lpFileName && root->lpModules[1].lpFileName;
    if (folder.empty() || !known) {
        // Nobody will read the journal: it does not stay behind.
        DeleteFileW(journal);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    std::u16string player = root->lpModules[13].lpFileName;
    std::u16string language = folder + root->lpModules[1].lpFileName;
    std::vector<std::u16string> args = {player, u"-j" + std::u16string(journal), u"-l" + language, u"-d"};
    // The player removes the journal it has played; one it could not play
    // is removed here, once it is done with it.
    HANDLE held = CreateFileW(journal, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    PROCESS_INFORMATION pi{};
    if (!plat::StartProcess(folder + player, args, SW_HIDE, &pi)) {
        const DWORD err = GetLastError();
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        DeleteFileW(journal);
        SetLastError(err ? err : ERROR_FILE_NOT_FOUND);
        return -1;
    }
    DWORD code = 0;
    if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(pi.hProcess, &code))
        code = JOURNAL_PLAYER_FAILED;
    CloseHandle(pi.hProcess);
    if (held != INVALID_HANDLE_VALUE) {
        RemoveIfStill(held, journal);
        CloseHandle(held);
    }
    if (code == 0) return 1;
    SetLastError(code == JOURNAL_PLAYER_CANCELLED ? ERROR_PRINT_CANCELLED : ERROR_CAN_NOT_COMPLETE);
    return -1;
}

}  // namespace

int JFEndDocEvent(HDC dc, _MCB *mcb, bool abort) {
    if (!Supports(dc, DRVESC_JOB_FINISHING)) return 1;
    // The recorder's name serves this document alone: once the document
    // has ended, the file may be gone and its name another job's.
    ExtEscape(dc, DRVESC_SET_JOURNAL_FILE, 0, nullptr, 0, nullptr);
    const std::u16string name = TakeJournal(dc);
    if (name.empty()) return 1;
    // A document without a page leaves its journal empty: there is
    // nothing to play, and no page prints, as when it is printed directly.
    int result = 1;
    if (abort) DeleteFileW(name.c_str());
    else if (!RemoveIfEmpty(name.c_str())) result = PlayJournal(mcb, name.c_str());
    plat::store::DisownFile(plat::store::HostPath(name));
    return result;
}

// ---------------------------------------------------------------------------
// Page marks.

int JFDocEventEscape(HDC dc, _MCB *mcb, const DOCEVENT_ESCAPE *esc, ULONG cbOut, void *out) {
    if (esc->iEscape != static_cast<int>(DRVESC_PAGE_MARK) || !out || !esc->pvInData || esc->cjInput < 0 ||
        static_cast<ULONG>(esc->cjInput) != cbOut || cbOut < offsetof(PAGE_MARK_BLOCK, dwReply) + sizeof(DWORD))
        return 0;
    uint16_t query;
    std::memcpy(&query, static_cast<const BYTE *>(esc->pvInData) + offsetof(PAGE_MARK_BLOCK, wQuery), sizeof query);
    if (query != kQueryPageMark || !mcb->ModelJobFinishCallBack) return 0;
    std::vector<BYTE> block = DevmodeOfDc(dc);
    std::vector<BYTE> mark(static_cast<const BYTE *>(esc->pvInData),
                           static_cast<const BYTE *>(esc->pvInData) + esc->cjInput);
    LONG answer = mcb->ModelJobFinishCallBack(mcb, nullptr, block.empty() ? nullptr : block.data(),
                                              reinterpret_cast<LONG_PTR>(dc), kQueryPageMark, mark.data());
    // The answer goes back in the escape's own output, never through an
    // address taken from the escape's data.
    DWORD reply = static_cast<DWORD>(answer);
    std::memcpy(static_cast<BYTE *>(out) + offsetof(PAGE_MARK_BLOCK, dwReply), &reply, sizeof reply);
    return answer == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The instruction page.

void JobFinishingDrawInstructionPage(HDC dc, _MCB *mcb) {
    if (!mcb->ModelJobFinishCallBack) return;
    std::vector<BYTE> block = DevmodeOfDc(dc);
    if (block.empty() || LongSetting(mcb, block, SID_iJobFinishType) != 1) return;
    ExtEscape(dc, DRVESC_START_INSTRUCTION_PAGE, 0, nullptr, 0, nullptr);
    DWORD count = 0;
    mcb->ModelJobFinishCallBack(mcb, nullptr, block.data(), reinterpret_cast<LONG_PTR>(dc), kQueryInstructionPage,
                                &count);
    if (count) ExtEscape(dc, DRVESC_END_INSTRUCTION_PAGE, sizeof count, reinterpret_cast<LPCSTR>(&count), 0, nullptr);
}

namespace {

// Draws the picture for the job's orientation, output face and binding
// edge, centred on the printable area at 3:4 (portrait) or 4:3.
bool DrawInstructionPage(HDC dc, _MCB *mcb, const std::vector<BYTE> &block) {
    POINT phys{}, offset{};
    if (Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &phys) <= 0 || Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &offset) <= 0)
        return false;
    LONG width = phys.x - 2 * offset.x, height = phys.y - 2 * offset.y;
    if (width <= 0 || height <= 0) return false;
    DEVMODEW dm{};
    std::memcpy(&dm, block.data(), std::min(block.size(), sizeof dm));
    bool portrait = dm.dmOrientation == DMORIENT_PORTRAIT;
    std::u16string name = portrait ? u"P" : u"L";
    name += DevmodeField(block, offsetof(DM_AREA, iFaceUpTray)) ? u"FaceUp" : u"FaceDn";
    // A booklet folds along the sheet's short edge, so its backs go that
    // way round whatever duplex the document asked for (as the duplex
    // unit prints them).
    const bool booklet = DevmodeField(block, offsetof(DM_AREA, iJFOption)) == 2;
    name += !booklet && DevmodeField(block, offsetof(DM_AREA, iDuplex)) == 1 ? u"LE" : u"SE";
    LONG w, h;
    LONG ratio = MulDiv(width, 1000, height);
    if (portrait ? ratio > 750 : ratio > 1333) {
        h = MulDiv(height, 900, 1000);
        w = portrait ? MulDiv(h, 3, 4) : MulDiv(h, 4, 3);
    } else {
        w = MulDiv(width, 900, 1000);
        h = portrait ? MulDiv(w, 4, 3) : MulDiv(w, 3, 4);
    }
    RECT rect{(width - w) / 2, (height - h) / 2, (width - w) / 2 + w, (height - h) / 2 + h};
    HRSRC res = mcb->hLangRes ? FindResourceW(mcb->hLangRes, name.c_str(), u"METAFILE") : nullptr;
    HGLOBAL data = res ? LoadResource(mcb->hLangRes, res) : nullptr;
    const void *bytes = data ? LockResource(data) : nullptr;
    DWORD size = res ? SizeofResource(mcb->hLangRes, res) : 0;
    if (!bytes || !size) return false;
    HENHMETAFILE mf = SetWinMetaFileBits(size, static_cast<const BYTE *>(bytes), dc, nullptr);
    if (!mf) return false;
    int saved = SaveDC(dc);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, width, height, nullptr);
    SetViewportExtEx(dc, width, height, nullptr);
    int inner = SaveDC(dc);
    SelectClipRgn(dc, nullptr);
    BOOL ok = PlayEnhMetaFile(dc, mf, &rect);
    RestoreDC(dc, inner);
    RestoreDC(dc, saved);
    DeleteEnhMetaFile(mf);
    return ok;
}

}  // namespace

LONG UserJobFinishCallBack(_MCB *mcb, void *, LPCDEVMODE settings, LONG_PTR value, LONG code, void *data) {
    if (code != kQueryInstructionPage || !settings || !data || !value) return 0;
    // The block is the DC's complete settings block.
    size_t size = mcb->iCompleteDevmodeSize;
    std::vector<BYTE> block(static_cast<const BYTE *>(settings), static_cast<const BYTE *>(settings) + size);
    if (!DevmodeField(block, offsetof(DM_AREA, fInstructionPage))) return 0;
    if (!DrawInstructionPage(reinterpret_cast<HDC>(value), mcb, block)) return 0;
    *static_cast<DWORD *>(data) = 1;
    return 1;
}

}  // namespace printerif
