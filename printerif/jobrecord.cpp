// The per-job hand-off record: after each start of a document the port
// monitor and the accounting software get the user's secure-print ID, the
// accounting ids, the covers' paper size and the port of the job.  The
// same step cancels a secure-print-only job without an ID, and asks for
// the accounting ids when the journal player prints a job.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "joboptions.h"
#include "plat/base.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/module.h"
#include "plat/printui.h"
#include "plat/store.h"
#include "plat/sysinfo.h"
#include "plat/user.h"
#include "printerif.h"

namespace printerif {

namespace {

// DocEventCacheRecord: 369 bytes of 8-bit texts, zero-filled.
struct DocEventCacheRecord {
    char secureId[12];
    char accountId[34];
    char userId[34];
    char covers[33];
    char port[256];
};
static_assert(sizeof(DocEventCacheRecord) == 369);

const char16_t kDataKey[] = u"SOFTWARE\\Tavik\\Brellway\\Print Drivers\\Data";

bool IsWindowsNT4() {
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    return GetVersionExW(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion == 4;
}

// The journal player prints a journaled job in its own process; only
// there is the user asked for the accounting ids, once per printed job.
bool IsParentProcessVQDJobFinishing() {
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return true;
    std::u16string p(path, n);
    size_t cut = p.find_last_of(u"\\/");
    std::u16string base = cut == std::u16string::npos ? p : p.substr(cut + 1);
    return plat::wicmp(base.c_str(), u"R38eNQ.EXE") == 0;
}

bool WriteMachineValue(const std::u16string &name, const void *data, DWORD size) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDataKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExW(h, name.c_str(), 0, REG_BINARY, static_cast<const BYTE *>(data), size) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

// The record holds the user's IDs: its file is the user's alone, made
// anew for the job and never reached through a link someone placed at
// its well-known name.
bool CacheTavikDocEventData(const DocEventCacheRecord &rec, DWORD job) {
    if (IsWindowsNT4()) return WriteMachineValue(plat::to_u16(std::to_string(job)), &rec, sizeof rec);
    std::string host = plat::store::HostPath(plat::to_u16("c:\\~tb" + std::to_string(job)));
    if (host.empty()) return false;
    unlink(host.c_str());  // a record of an earlier job of that id, or a link
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, &rec, sizeof rec) == static_cast<ssize_t>(sizeof rec);
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(host.c_str());
    return ok;
}

// ---- The accounting prompt ----

struct AccountingPrompt {
    std::u16string account;
    std::u16string user;
    bool maskAccount = false;
    bool maskUser = false;
    const _MCB *mcb = nullptr;
};

constexpr int kUserEdit = 6502, kAccountEdit = 6504, kAcctHelp = 6507;
constexpr int kIdChars = 32;

bool AllowedInId(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ') return true;
    return std::u16string_view(u"!#$%&'()*,-./:=@\\^_~").find(c) != std::u16string_view::npos;
}

std::u16string EditText(HWND dlg, int item) {
    WCHAR buf[kIdChars + 1] = {};
    GetDlgItemTextW(dlg, item, buf, kIdChars + 1);
    return buf;
}

void EnableOk(HWND dlg) {
    EnableWindow(GetDlgItem(dlg, IDOK), !EditText(dlg, kUserEdit).empty() && !EditText(dlg, kAccountEdit).empty());
}

// Over the parent's rectangle, else the screen's, kept on the screen.
void CenterDialog(HWND dlg) {
    RECT w{}, over{};
    GetWindowRect(dlg, &w);
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    HWND parent = GetParent(dlg);
    if (!parent || !GetWindowRect(parent, &over)) over = RECT{0, 0, sw, sh};
    const int width = w.right - w.left, height = w.bottom - w.top;
    auto place = [](int lo, int hi, int size, int screen) {
        int centre = (lo + hi) / 2;
        int at = centre < size / 2 ? 0 : centre - size / 2;
        return std::min(at, screen - size);
    };
    SetWindowPos(dlg, nullptr, place(over.left, over.right, width, sw), place(over.top, over.bottom, height, sh), 0,
                 0, SWP_NOSIZE | SWP_NOZORDER);
}

// A picture of this library with its magenta pixels in the button-face
// colour, as the dialog's face shows through them: the pixels a mask of
// the magenta ones, the picture ANDed with its inverse and the mask ORed
// in the face colour would give.
void DrawKeyedPicture(HDC dc, int id, int x, int y) {
    HBITMAP picture = LoadBitmapW(Instance(), MAKEINTRESOURCEW(id));
    BITMAP bm{};
    if (!picture || !GetObjectW(picture, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
        if (picture) DeleteObject(picture);
        return;
    }
    const int cx = bm.bmWidth, cy = bm.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HBITMAP copy = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC src = CreateCompatibleDC(nullptr), work = CreateCompatibleDC(nullptr);
    if (copy && bits && src && work) {
        HGDIOBJ oldSrc = SelectObject(src, picture), oldWork = SelectObject(work, copy);
        BitBlt(work, 0, 0, cx, cy, src, 0, 0, SRCCOPY);
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        const uint32_t facePixel = uint32_t{GetRValue(face)} << 16 | uint32_t{GetGValue(face)} << 8 | GetBValue(face);
        auto *px = static_cast<uint32_t *>(bits);
        for (size_t i = 0, n = static_cast<size_t>(cx) * static_cast<size_t>(cy); i < n; ++i)
            if ((px[i] & 0xFFFFFF) == 0xFF00FF) px[i] = facePixel;
        BitBlt(dc, x, y, cx, cy, work, 0, 0, SRCCOPY);
        SelectObject(src, oldSrc);
        SelectObject(work, oldWork);
    }
    if (work) DeleteDC(work);
    if (src) DeleteDC(src);
    if (copy) DeleteObject(copy);
    DeleteObject(picture);
}

void PaintPictures(HWND dlg) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dlg, &ps);
    if (dc) {
        const LONG units = GetDialogBaseUnits();
        const bool large = LOWORD(units) == 8 && HIWORD(units) == 16;
        DrawKeyedPicture(dc, 1136, large ? 17 : 22, large ? 140 : 180);
        DrawKeyedPicture(dc, 1137, large ? 170 : 270, large ? 140 : 180);
    }
    EndPaint(dlg, &ps);
}

void AcctHelp(HWND dlg) {
    OpenHelp(dlg, HELP_CONTEXT, 6595);
}

INT_PTR AcctPopUpWndProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    auto *p = reinterpret_cast<AccountingPrompt *>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        p = reinterpret_cast<AccountingPrompt *>(l);
        SetWindowLongPtrW(dlg, DWLP_USER, l);
        ShowWindow(dlg, SW_SHOW);
        SetForegroundWindow(dlg);
        CenterDialog(dlg);
        SetWindowPos(dlg, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        const std::pair<int, UINT> texts[] = {{IDCANCEL, 7136}, {IDOK, 7135}, {kAcctHelp, 7138}, {6503, 7394},
                                              {6501, 7395}};
        for (auto [item, id] : texts) {
            std::u16string t = LangString(p->mcb, id);
            if (!t.empty()) SetDlgItemTextW(dlg, item, t.c_str());
        }
        std::u16string title = LangString(p->mcb, 7393);
        if (!title.empty()) SetWindowTextW(dlg, title.c_str());
        for (auto [item, mask] : {std::pair{kAccountEdit, p->maskAccount}, std::pair{kUserEdit, p->maskUser}}) {
            HWND edit = GetDlgItem(dlg, item);
            if (mask)
                SetWindowLongPtrW(edit, GWL_STYLE, GetWindowLongPtrW(edit, GWL_STYLE) | static_cast<LONG_PTR>(ES_PASSWORD));
            SendMessageW(edit, EM_LIMITTEXT, kIdChars, 0);
        }
        if (!p->account.empty()) SetDlgItemTextW(dlg, kAccountEdit, p->account.substr(0, kIdChars).c_str());
        if (!p->user.empty()) SetDlgItemTextW(dlg, kUserEdit, p->user.substr(0, kIdChars).c_str());
        EnableOk(dlg);
        SetFocus(GetDlgItem(dlg, kUserEdit));
        return FALSE;
    }
    case WM_COMMAND: {
        if (!p) return FALSE;
        const int item = LOWORD(w);
        if ((item == kUserEdit || item == kAccountEdit) && HIWORD(w) == EN_CHANGE) {
            std::u16string text = EditText(dlg, item), kept;
            for (char16_t c : text)
                if (AllowedInId(c)) kept.push_back(c);
            if (kept != text) {
                SetDlgItemTextW(dlg, item, kept.c_str());
                SendDlgItemMessageW(dlg, item, EM_SETSEL, kept.size(), static_cast<LPARAM>(kept.size()));
            }
            EnableOk(dlg);
            return TRUE;
        }
        if (item == IDOK) {
            p->user = EditText(dlg, kUserEdit);
            p->account = EditText(dlg, kAccountEdit);
            EndDialog(dlg, 0);
            return TRUE;
        }
        if (item == IDCANCEL) {
            std::u16string text = LangString(p->mcb, 7396), caption = LangString(p->mcb, 7397);
            MessageBoxW(dlg, text.c_str(), caption.c_str(), MB_OK);
            EndDialog(dlg, 1);
            return TRUE;
        }
        if (item == kAcctHelp) {
            AcctHelp(dlg);
            return TRUE;
        }
        return FALSE;
    }
    case WM_PAINT:
        PaintPictures(dlg);
        return TRUE;
    case WM_HELP: {
        auto *info = reinterpret_cast<const HELPINFO *>(l);
        if (!info) return FALSE;
        DWORD context = 0;
        switch (info->iCtrlId) {
        case IDOK:
        case IDCANCEL: context = 3; break;
        case 6501:
        case kUserEdit: context = 6604; break;
        case 6503:
        case kAccountEdit: context = 6605; break;
        case kAcctHelp: context = 6580; break;
        default: return FALSE;
        }
        OpenHelp(static_cast<HWND>(info->hItemHandle), HELP_CONTEXTPOPUP, context);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

std::string Narrow(const std::u16string &s, size_t max) { return plat::to_utf8(s.c_str()).substr(0, max); }

}  // namespace

int MiniDocumentEvent(_MCB *mcb, HANDLE printer, HDC dc, int event, ULONG cbIn, const void *in) {
    if (event != DOCUMENTEVENT_STARTDOCPOST) return DOCUMENTEVENT_SUCCESS;
    std::vector<BYTE> block = DevmodeOfDc(dc);
    Areas a;
    if (!AreasOf(mcb, block.data(), block.size(), a)) return DOCUMENTEVENT_SUCCESS;
    DWORD job = 0;
    if (in && cbIn >= sizeof job) std::memcpy(&job, in, sizeof job);

    CfgOptions o;
    ReadCfgOptions(o);
    const size_t idMax = o.idLength > 0 ? std::min(static_cast<size_t>(o.idLength), kSecureIdMax) : kSecureIdMax;
    std::string secureId;
    // The ID is read whole and then cut to the configured length: read
    // with only that much room, an ID longer than the length an
    // administrator set would count as none and stop the user's jobs.
    if (o.jobTypeOption == 1 &&
        (!ReadUserValue(kUserSecureId, secureId, kSecureIdMax + 2) || secureId.substr(0, idMax).empty()))
        AbortDoc(dc);  // secure print only, and the user has no ID

    DocEventCacheRecord rec{};
    std::string value;
    if (ReadUserValue(kUserSecureId, value, kSecureIdMax + 2))
        SetFieldText(rec.secureId, sizeof rec.secureId, value.substr(0, kSecureIdMax));
    if (ReadUserValue(kUserAccount, value, 33)) SetFieldText(rec.accountId, sizeof rec.accountId, value);
    if (ReadUserValue(kUserId, value, 33)) SetFieldText(rec.userId, sizeof rec.userId, value);
    if (ReadUserValue(kUserCovers, value, 33)) SetFieldText(rec.covers, sizeof rec.covers, value);
    std::u16string name, port;
    PrinterNames(printer, name, port);

    if (a.dm->iAccounting) {
        AccountingPrompt p;
        if (a.dm->iUserPAcctngRemInfo) {
            p.account = plat::to_u16(FieldText(rec.accountId, sizeof rec.accountId));
            p.user = plat::to_u16(FieldText(rec.userId, sizeof rec.userId));
        }
        p.maskAccount = a.dm->iUserPAcctngIDField != 0;
        p.maskUser = a.dm->iUserPAcctngUserIDField != 0;
        p.mcb = mcb;
        if (IsParentProcessVQDJobFinishing()) {
            if (DialogBoxParamW(mcb->hLangRes, MAKEINTRESOURCEW(6500), nullptr, AcctPopUpWndProc,
                                reinterpret_cast<LPARAM>(&p)) != 0) {
                AbortDoc(dc);
                return 0;
            }
            const char confirmed = '0';
            WriteMachineValue(port, &confirmed, 1);
        }
        const std::string account = Narrow(p.account, 32), user = Narrow(p.user, 32);
        SetFieldText(rec.accountId, 33, account);
        SetFieldText(rec.userId, 33, user);
        SetFieldText(rec.port, sizeof rec.port, Narrow(port, 255));
        WriteUserValue(kUserAccount, account);
        WriteUserValue(kUserId, user);
    }
    CacheTavikDocEventData(rec, job);
    return DOCUMENTEVENT_SUCCESS;
}

}  // namespace printerif
