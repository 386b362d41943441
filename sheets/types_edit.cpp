// The text edit (type 8) and the file-name edit with its browse button
// (type 10), bound to a text setting kept in place in the settings, and
// the OPENFILENAME hook that the UI core offers its clients.
//
// A text reaches its setting only as long as the setting holds it: the
// limit N (item 0, else what the setting holds) never exceeds the
// setting's capacity less its terminator, the edit is limited to N
// characters, and the browse button's file-name buffer holds N characters
// and its terminator, so a longer name chosen in the file dialog is
// refused there and stores nothing.
#include <cstring>

#include "controls.h"
#include "oldlook.h"
#include "plat/commdlg.h"

namespace uicore {

namespace {

constexpr WCHAR kPropOpenFileName[] = u"TV9KOFN";
constexpr DWORD kDefaultPathChars = 260;
constexpr DWORD kBrowseFlags = 0x816;   // overwrite prompt, hide read-only, help, path must exist
constexpr int kFileTypeCombo = 1136;
constexpr int kLimitWhenOff = 259;

// The setting's text and its capacity in characters (a file name's
// setting of fewer than two words holds a path).
WCHAR *SettingText(const _CONTROL *c, _PAGESTATE *state, DWORD *capacity) {
    DWORD words = c->cSettingWords;
    if (c->iType == 10 && words < 2)
        words = kDefaultPathChars / 2;
    return GetSettingString(state, c->uicbSetting, words, capacity);
}

// N: the characters the edit takes and the setting keeps.
DWORD Limit(const _CONTROL *c, _PAGESTATE *state) {
    DWORD capacity = 0;
    SettingText(c, state, &capacity);
    DWORD limit = capacity ? capacity - 1 : 0;
    if (c->cItems && c->pSettings)
        if (const WCHAR *text = LoadPlainString(state, state->hModule, static_cast<DWORD>(c->pSettings[0].value), 1)) {
            const WCHAR *p = text;
            const DWORD n = ParseNumber(&p, u';');
            if (n < limit)
                limit = n;
        }
    return limit;
}

std::u16string WindowText(HWND w, DWORD max) {
    std::u16string s(static_cast<size_t>(max) + 1, u'\0');
    const int n = GetWindowTextW(w, s.data(), static_cast<int>(max + 1));
    s.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return s;
}

void SelectFromBackslash(HWND edit) {
    const std::u16string text = WindowText(edit, kStringChars - 1);
    const size_t at = text.find(u'\\');
    if (at != std::u16string::npos)
        SendMessageW(edit, EM_SETSEL, at, static_cast<LPARAM>(text.size()));
}

LONG_PTR EditShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    HWND edit = Item(window, c);
    DWORD capacity = 0;
    const WCHAR *setting = SettingText(c, state, &capacity);
    const DWORD limit = Limit(c, state);
    state->dwFlags |= PSF_UPDATING;
    SendMessageW(edit, EM_LIMITTEXT, limit, 0);
    const std::u16string shown = setting ? std::u16string(setting, plat::wnlen(setting, limit)) : std::u16string();
    if (shown != WindowText(edit, kStringChars - 1)) {
        SetWindowTextW(edit, shown.c_str());
        if (c->iType == 8)
            SelectFromBackslash(edit);
    }
    state->dwFlags &= ~PSF_UPDATING;
    return result;
}

// Copies a text into the setting: its first N + 1 characters cleared,
// at most N of the text.  Answers whether the setting changed.
bool Store(const _CONTROL *c, _PAGESTATE *state, const std::u16string &text) {
    DWORD capacity = 0;
    WCHAR *setting = SettingText(c, state, &capacity);
    const DWORD limit = Limit(c, state);
    if (!setting || capacity == 0)
        return false;
    const size_t n = std::min<size_t>(text.size(), limit);
    if (plat::wnlen(setting, limit + 1) == n && std::memcmp(setting, text.data(), n * sizeof(WCHAR)) == 0)
        return false;
    std::memset(setting, 0, (static_cast<size_t>(limit) + 1) * sizeof(WCHAR));
    std::memcpy(setting, text.data(), n * sizeof(WCHAR));
    MarkChanged(state);
    return true;
}

// The store rule: typing that the edit reports reaches the setting.
LONG_PTR EditStore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *pointer,
                   LONG_PTR result) {
    const DWORD item = pointer ? *static_cast<const DWORD *>(pointer) : c->idItem;
    HWND edit = Item(window, c);
    if (item != c->idItem || code != EN_UPDATE || (state->dwFlags & PSF_UPDATING) ||
        !SendMessageW(edit, EM_GETMODIFY, 0, 0))
        return result;
    const std::u16string text = WindowText(edit, Limit(c, state));
    SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    return Store(c, state, text) ? 1 : 0;
}

LONG EditRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    ApplyControlDependencies(window, c, state);
    if (!ClientShows(window, c, state))
        EditShow(window, c, state, 0);
    return 0;
}

LONG EditInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 0 : EditRefresh(window, c, state);
}

LONG EditRestore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG test, const BYTE *defaults) {
    if (test || !c->fRestore || c->uicbSetting == UI_NONE)
        return 0;
    DWORD capacity = 0;
    WCHAR *setting = SettingText(c, state, &capacity);
    const LONG pos = SettingOffset(state, c->uicbSetting, capacity * sizeof(WCHAR));
    const BYTE *from = defaults ? defaults : state->pEntry ? state->pEntry->pSettings2 : nullptr;
    if (!setting || pos < 0 || !from || capacity == 0)
        return 0;
    const auto def = reinterpret_cast<const WCHAR *>(from + pos);
    const size_t n = plat::wnlen(def, capacity - 1);
    if (n == 0) {
        if (setting[0] == 0)
            return 0;
        std::memset(setting, 0, capacity * sizeof(WCHAR));
    } else {
        if (plat::wnlen(setting, capacity) == n && std::memcmp(setting, def, n * sizeof(WCHAR)) == 0)
            return 0;
        std::memset(setting, 0, capacity * sizeof(WCHAR));
        std::memcpy(setting, def, n * sizeof(WCHAR));
    }
    EditShow(window, c, state, 0);
    return 1;
}

LONG EditCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR);

// ---- Type 10: the file name ----

void ShowBoth(HWND window, const _CONTROL *c, _PAGESTATE *state, int show) {
    ShowControl(Item(window, c), show, state);
    ShowControl(Item(window, c, 1), show, state);
}

void EnableBoth(HWND window, const _CONTROL *c, BOOL enable) {
    EnableWindow(Item(window, c), enable);
    EnableWindow(Item(window, c, 1), enable);
}

LONG FileRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    HWND edit = Item(window, c);
    if (c->pHide && CheckDependency(c->pHide, state)) {
        TellClient(state, window, c, UIREASON_HIDDEN);
        if (StyleVisible(edit)) {
            SendMessageW(edit, EM_LIMITTEXT, kLimitWhenOff, 0);
            ShowBoth(window, c, state, SW_HIDE);
        }
    } else {
        TellClient(state, window, c, UIREASON_SHOWN);
        if (!StyleVisible(edit))
            ShowBoth(window, c, state, SW_SHOWNORMAL);
    }
    if (InDisabledSet(state, c->idItem)) {
        TellClient(state, window, c, UIREASON_DISABLED);
        EnableBoth(window, c, FALSE);
    } else if (c->pDisable && CheckDependency(c->pDisable, state)) {
        TellClient(state, window, c, UIREASON_DISABLED);
        if (IsWindowEnabled(edit)) {
            SendMessageW(edit, EM_LIMITTEXT, kLimitWhenOff, 0);
            EnableBoth(window, c, FALSE);
        }
    } else {
        TellClient(state, window, c, UIREASON_ENABLED);
        if (!IsWindowEnabled(edit))
            EnableBoth(window, c, TRUE);
    }
    if (!ClientShows(window, c, state))
        EditShow(window, c, state, 0);
    state->dwFlags &= ~PSF_UPDATING;
    return 0;
}

LONG FileInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 0 : FileRefresh(window, c, state);
}

// A text whose last character separates its parts: every occurrence of
// it becomes a zero, which makes the lists the file dialogs read.
std::u16string SplitAtLast(const WCHAR *text) {
    std::u16string s = text ? text : u"";
    if (s.empty())
        return s;
    const char16_t sep = s.back();
    for (char16_t &ch : s)
        if (ch == sep)
            ch = 0;
    return s;
}

// The browse button: the file dialog of item 1's mode, its choice stored
// as typing would store it.
LONG_PTR Browse(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    if (c->cItems < 4 || !c->pSettings || (state->dwFlags & PSF_UPDATING))
        return result;
    const DWORD limit = Limit(c, state);
    if (limit == 0)
        return result;
    HWND edit = Item(window, c);
    // The buffer holds N characters and the terminator; the edit's text
    // goes in no longer than that.
    std::u16string file = WindowText(edit, limit);
    file.resize(static_cast<size_t>(limit) + 1, u'\0');
    const WCHAR *modeText = StateString(state, static_cast<DWORD>(c->pSettings[1].value), 0);
    std::u16string first = modeText ? modeText : u"";
    const WCHAR *p = first.c_str();
    const LONG mode = ParseSignedNumber(&p, u',');
    const DWORD help = ParseNumber(&p, u',');
    const std::u16string title = p;
    std::u16string extension = SplitAtLast(StateString(state, static_cast<DWORD>(c->pSettings[2].value), 1));
    const std::u16string filter = SplitAtLast(StateString(state, static_cast<DWORD>(c->pSettings[3].value), 2)) +
                                  std::u16string(2, u'\0');
    if (g.oldLook && file[0] == 0) {
        std::u16string pattern = u"*." + std::u16string(extension.c_str());
        for (char16_t &ch : pattern)
            if (ch >= u'A' && ch <= u'Z')
                ch = static_cast<char16_t>(ch - u'A' + u'a');
        pattern.resize(std::min<size_t>(pattern.size(), limit));
        std::copy(pattern.begin(), pattern.end(), file.begin());
    }
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetParent(window);
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = limit + 1;
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.Flags = kBrowseFlags;
    ofn.lpstrDefExt = extension.c_str()[0] ? extension.c_str() : nullptr;
    state->idFileDialogHelp = help;
    BOOL chosen;
    {
        OldLookHook hook;
        chosen = mode == 1 ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    }
    state->idFileDialogHelp = 0;
    if (!chosen)
        return result;
    const std::u16string name(file.c_str(), plat::wnlen(file.c_str(), limit));
    state->dwFlags |= PSF_UPDATING;
    SetWindowTextW(edit, name.c_str());
    state->dwFlags &= ~PSF_UPDATING;
    const size_t at = name.find(u'\\');
    if (at != std::u16string::npos)
        SendMessageW(edit, EM_SETSEL, at, static_cast<LPARAM>(name.size()));
    SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    return Store(c, state, name) ? 1 : 0;
}

LONG_PTR FileStore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *pointer,
                   LONG_PTR result) {
    const DWORD item = pointer ? *static_cast<const DWORD *>(pointer) : c->idItem;
    if (item == c->idItem + 1)
        return Browse(window, c, state, result);
    return EditStore(window, c, state, code, pointer, result);
}

LONG EditCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR) {
    const bool file = c->iType == 10;
    if (item != c->idItem && !(file && item == c->idItem + 1))
        return 0;
    if (HasClient(state, c))
        return ClientCommand(window, c, state, item, code);
    DWORD id = item;
    return static_cast<LONG>(file ? FileStore(window, c, state, code, &id, 0) : EditStore(window, c, state, code, &id, 0));
}

LONG FileDisable(HWND window, const _CONTROL *c, _PAGESTATE *) {
    EnableBoth(window, c, FALSE);
    return 1;
}

BOOL FileOwns(const _CONTROL *c, DWORD item, _PAGESTATE *) { return item == c->idItem || item == c->idItem + 1; }

}  // namespace

UINT_PTR FileDialogHookProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: SetPropW(dialog, kPropOpenFileName, reinterpret_cast<HANDLE>(lParam)); return 1;
    case WM_DESTROY: RemovePropW(dialog, kPropOpenFileName); return 0;
    case WM_COMMAND: {
        auto ofn = static_cast<OPENFILENAMEW *>(GetPropW(dialog, kPropOpenFileName));
        if (LOWORD(wParam) != kFileTypeCombo || HIWORD(wParam) != CBN_SELCHANGE || !ofn || !ofn->lpstrDefExt ||
            !ofn->lpstrDefExt[0] || !ofn->lpstrFilter)
            return 0;
        const LRESULT index = SendDlgItemMessageW(dialog, kFileTypeCombo, CB_GETCURSEL, 0, 0);
        // The pairs of description and pattern, each ended by a zero, the
        // list by an empty description.
        const WCHAR *p = ofn->lpstrFilter;
        for (LRESULT i = 0; *p && i <= index && index >= 0; ++i) {
            p += plat::wnlen(p, 32768) + 1;   // the description
            const WCHAR *pattern = p;
            p += plat::wnlen(p, 32768) + 1;
            if (i != index)
                continue;
            static const WCHAR kNone[] = u"";
            const bool all = pattern[0] == u'*' && pattern[1] == u'.' && pattern[2] == u'*';
            ofn->lpstrDefExt = pattern[0] == u'*' && pattern[1] == u'.' && !all ? pattern + 2 : kNone;
        }
        return 0;
    }
    default: return 0;
    }
}

const _CTLTYPE kTypeEdit = {.Init = EditInit,
                            .Refresh = EditRefresh,
                            .Command = EditCommand,
                            .RestoreDefault = EditRestore,
                            .ShowValue = EditShow,
                            .ScrollValue = EditStore};

const _CTLTYPE kTypeFileEdit = {.Init = FileInit,
                                .Refresh = FileRefresh,
                                .Command = EditCommand,
                                .OwnsItem = FileOwns,
                                .RestoreDefault = EditRestore,
                                .Disable = FileDisable,
                                .ShowValue = EditShow,
                                .ScrollValue = FileStore};

}  // namespace uicore
