// The About box and the module list: every module of the driver package
// with its description and version, or, with Ctrl and Shift held, the
// identification lines each module's `ModuleInfo` gives.  The same list
// is offered as control types for pages (41 list box, 42 combo box), with
// the device name (43) and the About caption (44).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "about.h"
#include "engine.h"
#include "plat/gdi.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/sysinfo.h"
#include "plat/version.h"

namespace uicore {

namespace {

constexpr int kItemDevice = 750;
constexpr int kItemPicture = 751;
constexpr int kItemList = 752;
constexpr DWORD kCaptionFormat = 705;
constexpr DWORD kDebugMark = 706;
constexpr DWORD kNoInformation = 707;
constexpr DWORD kAddOnFallback = 760;
constexpr WORD kModuleInfoOrdinal = 2000;
constexpr int kTabStops[] = {100, 200};

// The module rows of entries 0 to 8: the driver library, the PCL core,
// the UI core, the common controls, the language library, the font
// resource module, rows 9 and 12, and row 8.
constexpr int kEntryRows[] = {0, 5, 3, 4, 1, 2, 9, 12, 8};
constexpr int kFixedEntries = 9;
constexpr int kFirstAddOnRow = 20;

struct ModuleEntry {
    HMODULE module;     // entries of the dialog
    std::u16string path;  // entries of types 41 and 42
    LONG idDescription;
    bool addOn;
};

bool CtrlShift() { return (GetKeyState(VK_CONTROL) & 0x8000) && (GetKeyState(VK_SHIFT) & 0x8000); }

const MODELROOT *RootOf(const _PAGESTATE *state) {
    return state && state->pRequest && state->pRequest->lpMCB ? state->pRequest->lpMCB->lpModelData : nullptr;
}

LONG RowDescription(const MODELROOT *root, int row) {
    return root && root->lpModules && row < root->iNumModules ? root->lpModules[row].iDescriptionId : -1;
}

const WCHAR *RowFile(const MODELROOT *root, int row) {
    return root && root->lpModules && row < root->iNumModules && ModuleRowHasFile(root->lpModules[row])
               ? root->lpModules[row].lpFileName
               : nullptr;
}

// String `id` of a module, cut to its buffer; empty when missing.
std::u16string ModuleString(HINSTANCE module, LONG id) {
    WCHAR text[kStringChars] = {};
    if (module && id >= 0)
        LoadStringW(module, static_cast<UINT>(id), text, kStringChars);
    return text;
}

// A format of the resource module with its one "%s" filled: the text is
// never used as a format itself.
std::u16string FillFormat(const std::u16string &format, const WCHAR *value) {
    std::u16string out = format;
    const size_t at = out.find(u"%s");
    if (at != std::u16string::npos)
        out.replace(at, 2, value ? value : u"");
    return out;
}

std::u16string Caption(const _PAGESTATE *state) {
    return FillFormat(ModuleString(state->hResource, kCaptionFormat), state->pDeviceName);
}

// The description of an entry: a string of the resource module, or an
// add-on's own About string (the fall-back for an add-on without one).
// An add-on's string is composed as every page string is: a text that is
// a number names the resource module's string, so the font manager's
// "715" shows as "Fontinstallation".
std::u16string Description(_PAGESTATE *state, const ModuleEntry &e) {
    if (!e.addOn)
        return ModuleString(state->hResource, e.idDescription);
    const DWORD id = e.idDescription == -1 ? kAddOnFallback : static_cast<DWORD>(e.idDescription);
    const WCHAR *s = LoadUIString(state, e.module, state->hResource, id, 0);
    return s ? s : u"";
}

// The identification lines a module's `ModuleInfo` gives (8-bit texts).
void IdentificationLines(HMODULE module, std::vector<std::u16string> &lines) {
    using PFN_ModuleInfo = const char *const *(*)();
    auto info = reinterpret_cast<PFN_ModuleInfo>(GetProcAddress(module, MAKEINTRESOURCEA(kModuleInfoOrdinal)));
    const char *const *text = info ? info() : nullptr;
    for (int i = 0; text && i < 2 && text[i]; ++i)
        lines.push_back(plat::to_u16(std::string(text[i], strnlen(text[i], kStringChars - 1))));
}

// Entries of the dialog: the request's modules and the add-ons'.
std::vector<ModuleEntry> DialogEntries(const _PAGESTATE *state) {
    const _UIREQUEST *req = state->pRequest;
    const _MCB *mcb = req ? req->lpMCB : nullptr;
    const MODELROOT *root = RootOf(state);
    const HMODULE modules[kFixedEntries] = {
        req ? req->hModules[0] : nullptr, req ? req->hModules[1] : nullptr, g.instance,
        req ? req->hModules[2] : nullptr, req ? req->hModules[3] : nullptr, req ? req->hModules[4] : nullptr,
        mcb ? mcb->hReservedModule1 : nullptr, mcb ? mcb->hReservedModule2 : nullptr,
        req ? req->hModules[5] : nullptr};
    std::vector<ModuleEntry> out;
    for (int i = 0; i < kFixedEntries; ++i)
        out.push_back({modules[i], {}, RowDescription(root, kEntryRows[i]), false});
    const _ADDONREC *recs = mcb ? MCBAddOns(mcb) : nullptr;
    for (DWORD i = 0; recs && i < mcb->iNumberOfAddOns; ++i)
        out.push_back({recs[i].hModule, {}, recs[i].iDescriptionId, true});
    return out;
}

// Entries of types 41 and 42: the files of the same rows, then the two
// rows of each add-on.
std::vector<ModuleEntry> FileEntries(const _PAGESTATE *state) {
    const MODELROOT *root = RootOf(state);
    const _MCB *mcb = state->pRequest ? state->pRequest->lpMCB : nullptr;
    std::vector<ModuleEntry> out;
    auto add = [&](const WCHAR *name, LONG description, bool addOn) {
        WCHAR path[MAX_PATH] = {};
        FindModuleFile(path, name);
        out.push_back({nullptr, path, description, addOn});
    };
    for (int i = 0; i < kFixedEntries; ++i)
        add(kEntryRows[i] == 4 ? nullptr : RowFile(root, kEntryRows[i]), RowDescription(root, kEntryRows[i]), false);
    const _ADDONREC *recs = mcb ? MCBAddOns(mcb) : nullptr;
    for (DWORD n = 0; recs && n < mcb->iNumberOfAddOns; ++n)
        for (int half = 0; half < 2; ++half)
            add(RowFile(root, kFirstAddOnRow + 2 * int(n) + half), recs[n].iDescriptionId, true);
    return out;
}

std::u16string FileName(HMODULE module) {
    WCHAR path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    return n && n < MAX_PATH ? std::u16string(path, n) : std::u16string();
}

// The lines of a list: with Ctrl and Shift the identification of every
// module there is, else each one's description and product version.
std::vector<std::u16string> ModuleLines(_PAGESTATE *state, const std::vector<ModuleEntry> &entries, bool files,
                                        const WCHAR *separator) {
    std::vector<std::u16string> lines;
    const bool identify = CtrlShift();
    for (size_t i = 0; i < entries.size(); ++i) {
        const ModuleEntry &e = entries[i];
        if (identify) {
            // Of the files, the fixed entries that stand for the driver
            // library, the UI core, the common controls and the language
            // library are loaded to be asked, and the add-ons.
            const bool asked = !files || e.addOn || i == 0 || i == 2 || i == 3 || i == 4;
            HMODULE module = e.module;
            if (files)
                module = asked && !e.path.empty() ? LoadLibraryW(e.path.c_str()) : nullptr;
            if (reinterpret_cast<uintptr_t>(module) > 31) {
                ModuleEntry described = e;
                described.module = module;
                lines.push_back(Description(state, described));
                IdentificationLines(module, lines);
            }
            if (files && module)
                FreeLibrary(module);
            continue;
        }
        const std::u16string path = files ? e.path : (e.module ? FileName(e.module) : std::u16string());
        if (path.empty()) {
            if (e.addOn)
                lines.push_back(ModuleString(state->hResource, kNoInformation));
            continue;
        }
        WCHAR version[kStringChars] = {};
        GetVersionText(state->hResource, path.c_str(), version, kStringChars);
        lines.push_back(Description(state, e) + separator + version);
    }
    return lines;
}

// Adds lines to a list box or combo box, one per part of a text with line
// feeds; a list box grows its horizontal extent to its widest line.
void AddLines(HWND box, bool combo, const std::vector<std::u16string> &lines) {
    const UINT add = combo ? CB_ADDSTRING : LB_ADDSTRING;
    LONG widest = 0;
    HDC dc = combo ? nullptr : CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc ? SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0))) : nullptr;
    for (const std::u16string &text : lines) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find(u'\n', start);
            if (end == std::u16string::npos)
                end = text.size();
            std::u16string part = text.substr(start, end - start);
            if (!part.empty() && part.back() == u'\r')
                part.pop_back();
            SendMessageW(box, add, 0, reinterpret_cast<LPARAM>(part.c_str()));
            SIZE s{0, 0};
            if (dc && !part.empty() && GetTextExtentPoint32W(dc, part.c_str(), static_cast<int>(part.size()), &s) &&
                s.cx > widest)
                widest = s.cx;
            start = end + 1;
        }
    }
    if (dc) {
        if (old)
            SelectObject(dc, old);
        DeleteDC(dc);
        RECT client{};
        GetClientRect(box, &client);
        if (widest > client.right - 4)
            SendMessageW(box, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 4), 0);
    }
}

// ---- The About box ----

HHOOK g_aboutHook = nullptr;
HWND g_aboutDialog = nullptr;

// F1 on the About box asks for its help; every other key goes on.
LRESULT AboutKeyboardHook(int code, WPARAM vk, LPARAM bits) {
    if (code == HC_ACTION && vk == VK_F1 && !(bits & (KF_REPEAT_BIT | KF_ALTDOWN_BIT)) &&
        !(GetKeyState(VK_CONTROL) & 0x8000) && !(GetKeyState(VK_SHIFT) & 0x8000) && g_aboutDialog &&
        GetActiveWindow() == g_aboutDialog) {
        SendMessageW(g_aboutDialog, WM_KEYDOWN, VK_F1, bits);
        return 1;
    }
    return CallNextHookEx(g_aboutHook, code, vk, bits);
}

void EndAbout(HWND dialog) {
    if (g_aboutHook)
        UnhookWindowsHookEx(g_aboutHook);
    g_aboutHook = nullptr;
    g_aboutDialog = nullptr;
    EndDialog(dialog, 1);
}

INT_PTR AboutBoxDlgProc(HWND dialog, UINT msg, WPARAM w, LPARAM l) {
    auto state = reinterpret_cast<_PAGESTATE *>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        state = reinterpret_cast<_PAGESTATE *>(l);
        SetWindowLongPtrW(dialog, DWLP_USER, l);
        if (!state)
            return TRUE;
        g_aboutDialog = dialog;
        if (!g_aboutHook)
            g_aboutHook = SetWindowsHookExW(WH_KEYBOARD, AboutKeyboardHook, g.instance, GetCurrentThreadId());
        SetDlgItemTextW(dialog, kItemDevice, state->pDeviceName);
        // The packaged dialog has no picture: item 751 shows nothing here.
        (void)kItemPicture;
        const std::vector<ModuleEntry> entries = DialogEntries(state);
        FillModuleList(dialog, state, ModuleLines(state, entries, false, u"\t"));
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
            EndAbout(dialog);
            return TRUE;
        }
        return FALSE;
    case WM_KEYDOWN:
        if (w == VK_F1 && state)
            ShowHelp(state, dialog, HELP_CONTEXT, static_cast<ULONG_PTR>(GetDlgCtrlID(dialog)));
        return TRUE;
    case WM_CLOSE: PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); return TRUE;
    default: return FALSE;
    }
}

// ---- Types 41 to 44 ----

HWND Item(HWND window, const _CONTROL *c) { return GetDlgItem(window, static_cast<int>(c->idItem)); }

// The client shows the value itself when it answers the query.
bool ClientShows(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    if (!HasClient(state, c) || TellClient(state, window, c, UIREASON_QUERY) == 0)
        return false;
    TellClient(state, window, c, UIREASON_SHOW_VALUE);
    return true;
}

LONG UpdateModuleList(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    HWND box = Item(window, c);
    if (!box)
        return 0;
    const bool combo = c->iType == CTLTYPE_MODULECOMBO;
    ApplyControlDependencies(window, c, state);
    SendMessageW(box, WM_SETREDRAW, FALSE, 0);
    SendMessageW(box, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
    if (!ClientShows(window, c, state)) {
        if (!combo)
            SendMessageW(box, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(kTabStops));
        AddLines(box, combo, ModuleLines(state, FileEntries(state), true, combo ? u"    " : u"\t"));
    }
    SendMessageW(box, WM_SETREDRAW, TRUE, 0);
    return 0;
}

LONG ModuleListInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 1 : UpdateModuleList(window, c, state);
}
LONG_PTR ModuleListShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    UpdateModuleList(window, c, state);
    return result;
}

LONG UpdateDeviceName(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    ApplyControlDependencies(window, c, state);
    if (!ClientShows(window, c, state))
        SetWindowTextW(Item(window, c), state->pDeviceName);
    return 0;
}
LONG DeviceNameInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 0 : UpdateDeviceName(window, c, state);
}

// A static shows text unless its style makes it a picture, a frame or a
// rectangle (types 3 to 10 and from 13 on).
bool TextStatic(HWND item) {
    WCHAR cls[16] = {};
    GetClassNameW(item, cls, 16);
    if (plat::wicmp(cls, u"static") != 0)
        return true;
    const DWORD type = static_cast<DWORD>(GetWindowLongPtrW(item, GWL_STYLE)) & SS_TYPEMASK;
    return type < 3 || type == 11 || type == 12;
}

LONG UpdateAboutCaption(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    HWND item = Item(window, c);
    if (item)
        ApplyControlDependencies(window, c, state);
    const std::u16string caption = Caption(state);
    if (!item || !TextStatic(item))
        SetWindowTextW(window, caption.c_str());
    else if (!ClientShows(window, c, state))
        SetWindowTextW(item, caption.c_str());
    return 0;
}
LONG AboutCaptionInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 0 : UpdateAboutCaption(window, c, state);
}

}  // namespace

const _CTLTYPE kTypeModuleList = {.Init = ModuleListInit, .Refresh = UpdateModuleList, .ShowValue = ModuleListShow};
const _CTLTYPE kTypeModuleCombo = kTypeModuleList;
const _CTLTYPE kTypeDeviceName = {.Init = DeviceNameInit, .Refresh = UpdateDeviceName};
const _CTLTYPE kTypeAboutCaption = {.Init = AboutCaptionInit, .Refresh = UpdateAboutCaption};

void FillModuleList(HWND dialog, _PAGESTATE *state, const std::vector<std::u16string> &lines) {
    SetWindowTextW(dialog, Caption(state).c_str());
    HWND box = GetDlgItem(dialog, kItemList);
    if (!box)
        return;
    SendMessageW(box, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(kTabStops));
    AddLines(box, false, lines);
}

void ShowAboutBox(_PAGESTATE *state) {
    if (!state)
        return;
    DialogBoxParamW(state->hResource, u"AboutBox", state->hwndOwner, AboutBoxDlgProc, reinterpret_cast<LPARAM>(state));
}

BOOL FindModuleFile(WCHAR *out, const WCHAR *name) {
    out[0] = 0;
    if (!name || !name[0])
        return FALSE;
    WCHAR driverDir[MAX_PATH] = {};
    DWORD needed = 0;
    const bool haveDriverDir =
        GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE *>(driverDir), sizeof driverDir, &needed) &&
        driverDir[MAX_PATH - 1] == 0;
    WCHAR systemDir[MAX_PATH] = {};
    const UINT sys = GetSystemDirectoryW(systemDir, MAX_PATH);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    const bool five = GetVersionExW(&version) && version.dwMajorVersion == 5;
    std::vector<std::u16string> places;
    if (haveDriverDir) {
        if (five)
            places.push_back(std::u16string(driverDir) + u"\\3\\");
        places.push_back(std::u16string(driverDir) + u"\\2\\");
        places.push_back(std::u16string(driverDir) + u"\\");
    }
    if (sys && sys < MAX_PATH)
        places.push_back(std::u16string(systemDir, sys) + u"\\");
    for (const std::u16string &dir : places) {
        const std::u16string path = dir + name;
        // A path that would not fit the output is taken as not found.
        if (path.size() >= MAX_PATH || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        plat::wcopy(out, MAX_PATH, path.c_str());
        return TRUE;
    }
    return FALSE;
}

void GetVersionText(HINSTANCE resource, const WCHAR *path, WCHAR *out, size_t cch) {
    std::u16string text = ModuleString(resource, kNoInformation);
    DWORD handle = 0;
    const DWORD size = path ? GetFileVersionInfoSizeW(path, &handle) : 0;
    std::vector<BYTE> block(size);
    void *fixed = nullptr, *translation = nullptr;
    UINT fixedLen = 0, translationLen = 0;
    if (size && GetFileVersionInfoW(path, handle, size, block.data()) &&
        VerQueryValueW(block.data(), u"\\", &fixed, &fixedLen) && fixedLen >= sizeof(VS_FIXEDFILEINFO) &&
        VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &translation, &translationLen) &&
        translationLen >= 4) {
        VS_FIXEDFILEINFO info;
        std::memcpy(&info, fixed, sizeof info);
        BYTE t[4];
        std::memcpy(t, translation, 4);
        char key[64];
        std::snprintf(key, sizeof key, "\\StringFileInfo\\%02X%02X%02X%02X\\", t[1], t[0], t[3], t[2]);
        const std::u16string base = plat::to_u16(key);
        auto value = [&](const char16_t *name) -> std::u16string {
            void *p = nullptr;
            UINT n = 0;
            if (!VerQueryValueW(block.data(), (base + name).c_str(), &p, &n) || !p)
                return {};
            const auto *s = static_cast<const WCHAR *>(p);
            return std::u16string(s, plat::wnlen(s, n));
        };
        if (VerQueryValueW(block.data(), (base + u"ProductVersion").c_str(), &translation, &translationLen)) {
            text = value(u"ProductVersion");
            if (info.dwFileFlags & VS_FF_SPECIALBUILD)
                text += u" " + value(u"SpecialBuild");
            if (info.dwFileFlags & VS_FF_DEBUG)
                text += u" " + ModuleString(resource, kDebugMark);
        }
    }
    plat::wcopy(out, cch, text.c_str());
}

}  // namespace uicore
