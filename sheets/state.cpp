// Page and sheet state: the page state every page of a sheet shares, the
// sheet window's state with its "Popup" system menu and registered
// windows, the sheet window's procedure, help and the keyboard hook.
#include <cstring>

#include "engine.h"
#include "sheetedit.h"
#include "tips.h"
#include "plat/memory.h"
#include "plat/store.h"

namespace uicore {

namespace {

// The ids of the three items the code checks, grays and toggles by command. They are compared with
// the whole wParam of WM_SYSCOMMAND, so an item in menu 300 with another id goes on to the
// previous window procedure.
constexpr UINT kMenuHoverText = 301, kMenuWarnings = 302, kMenuPrintPrompt = 303;
constexpr DWORD kPopupMenuId = 300;
constexpr DWORD kFunctionsString = 740;
constexpr DWORD kHelpFileString = 700;
// All three choice bits set (1 + 2 + 4), so a printer with nothing stored starts with every item
// checked.
constexpr UINT kDefaultPopup = 7;
constexpr int kSheetBitmapId = 12340;
constexpr int kAltOkAnchorId = 12323;
constexpr WCHAR kPopupKey[] = u"Popup";

// Each call that finds the property adds a lock, which Unlock takes off again. Without the
// property the result is null and nothing is locked.
template <typename T> T *Locked(HWND sheet, const WCHAR *prop) {
    HANDLE h = GetPropW(sheet, prop);
    return h ? static_cast<T *>(GlobalLock(h)) : nullptr;
}

void Unlock(HWND sheet, const WCHAR *prop) {
    if (HANDLE h = GetPropW(sheet, prop))
        GlobalUnlock(h);
}

// The block behind a property: made locked and tracked, kept locked for
// its life so that pointers to it stay put.
void *MakeBlock(HWND sheet, const WCHAR *prop, size_t bytes) {
    // GHND hands out zeroed memory, and both creators rely on it: the fields they do not set start
    // as null, zero or an empty slot.
    void *p = GlobalAllocTracked(GHND, bytes);
    if (!p)
        return nullptr;
    // The property holds the handle rather than the pointer, since the lookups pass it to
    // GlobalLock. If it cannot be attached, no later call could find the block, so it is freed at
    // once.
    if (!SetPropW(sheet, prop, GlobalHandle(p))) {
        GlobalFreeTracked(p);
        return nullptr;
    }
    return p;
}

void FreeBlock(HWND sheet, const WCHAR *prop, void *p) {
    // The property goes first, so that a lookup by window cannot return a block that is already
    // freed.
    RemovePropW(sheet, prop);
    GlobalFreeTracked(p);
}

// The dialog font of the first page: from a classic template with
// DS_SETFONT, else the system font.
void ReadDialogFont(_PAGESTATE *state, const _TAB *tab) {
    size_t size = 0;
    const void *t = tab ? plat::user::FindDialogTemplate(state->hResource, MAKEINTRESOURCEW(tab->idDialog), &size)
                        : nullptr;
    plat::user::DialogTemplate parsed;
    // An extended template, one without a font and one that does not parse all end in the fallback
    // below, as does a page without a tab.
    if (t && plat::user::ParseDialogTemplate(t, size, parsed) && !parsed.extended && parsed.hasFont) {
        state->iFontPoints = parsed.points;
        plat::wcopy(state->szFontFace, 32, parsed.face.c_str());
        return;
    }
    // The system font: 16 pixels at 96 dots per inch.
    state->iFontPoints = 16 * 72 / 96;
    plat::wcopy(state->szFontFace, 32, u"System");
}

// Builds the shared state from the first page's request. A missing request or a settings size of
// zero yields null before anything is allocated, so a state that exists has room for settings.
_PAGESTATE *CreatePageState(HWND sheet, _PAGEENTRY *entry) {
    _UIREQUEST *req = entry->pRequest;
    const DWORD L = req ? req->iCompleteSize : 0;
    if (!L)
        return nullptr;
    // One block holds the header and, behind it, two copies of the settings: the saved and the
    // current one. With L = 500 that is the header plus 1000 bytes.
    auto state = static_cast<_PAGESTATE *>(MakeBlock(sheet, kPropPageState, PageStateHeaderBytes() + 2 * size_t(L)));
    if (!state)
        return nullptr;
    state->dwMagic = PAGESTATE_MAGIC;
    state->dwHeaderSize = PAGESTATE_HEADER_SIZE;
    state->cbSettings = L;
    state->hModule = entry->hModule;
    state->hResource = entry->hResource;
    state->pRequest = req;
    state->pEntry = entry;
    state->hwndOwner = sheet;
    // This points at the request's own string and is not a copy, so the request has to outlive its
    // use here.
    state->pDeviceName = req->szDeviceName;
    // Reads state->hResource to find the template, so it must come after that field is set.
    ReadDialogFont(state, entry->pTab);
    state->hwndTip = CreateTipWindow(g.instance, sheet, reinterpret_cast<LPARAM>(GlobalHandle(state)));
    if (req->fReadOnly)
        state->dwFlags |= PSF_READONLY;
    // A system colour brush belongs to the system, which is why DestroyPageState does not delete
    // it.
    state->hBrush = GetSysColorBrush(g.oldLook ? COLOR_BTNFACE : COLOR_MENU);
    // Counts this sheet as a user of the request. DestroyPageState counts down again and calls
    // pfnFinish when the count reaches zero.
    ++req->cOpenPages;
    req->iSheetResult = 0;
    // An add-on page that starts a sheet brings no settings of its own.
    const BYTE *from = entry->pSettings ? entry->pSettings : req->lpCurrent;
    // Both copies start out equal, so a new sheet has no differences between saved and current
    // settings. The source must hold at least L bytes.
    std::memcpy(PageStateSaved(state), from, L);
    std::memcpy(PageStateCurrent(state), from, L);
    return state;
}

// A list may be missing or empty. Only a list with at least one entry keeps the warnings item of
// the menu usable.
bool AnyWarnings(const _UIREQUEST *req) {
    const _WARNINGLIST *lists[] = {req->lpImmediateWarnings, req->lpPageChangeWarnings, req->lpApplyWarnings};
    for (const _WARNINGLIST *l : lists)
        if (l && l->cWarnings)
            return true;
    return false;
}

bool HasPrintTimePage(const _TABLIST *tabs) {
    for (DWORD i = 0; tabs && tabs->pTabs && i < tabs->cTabs; ++i)
        if (tabs->pTabs[i].dwFlags & TABF_PRINT_TIME)
            return true;
    return false;
}

// The "Popup" menu: the resource module's menu 300 under the sheet's
// system menu, its items checked by the stored flags.
void AddPopupMenu(HWND sheet, _SHEETSTATE *s, const _PAGEENTRY *entry) {
    const _UIREQUEST *req = entry->pRequest;
    HMENU popup = LoadMenuW(entry->hResource, MAKEINTRESOURCEW(kPopupMenuId));
    if (!popup) {
        // Without the menu the user cannot choose, so all three features are on. SSF_MENUADDED
        // stays clear, which keeps DetachSheetWindow from storing anything.
        s->dwFlags = SSF_HOVERTEXT | SSF_WARNINGS | SSF_PRINTPROMPT;
        return;
    }
    HMENU sys = GetSystemMenu(sheet, FALSE);
    WCHAR title[256] = {};
    LoadStringW(entry->hResource, kFunctionsString, title, 256);
    AppendMenuW(sys, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(sys, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title);
    UINT value = GetPrinterProfileInt(s->pDeviceName, kPopupKey, kDefaultPopup);
    // Writing the value back unchanged tests whether the printer's profile can be written. The
    // test runs only for a sheet with a print-time page; for others the print prompt item is
    // grayed without a write.
    bool writable = false;
    if (HasPrintTimePage(req->lpTabList))
        writable = SetPrinterProfileInt(s->pDeviceName, kPopupKey, value) != FALSE;
    // The value is kept twice: the low bits follow the user's clicks, while the shifted copy
    // remembers what was read, for StorePopupChoices to compare. A stored 5 checks items 301 and
    // 303 and leaves 302 unchecked.
    s->dwFlags = (value & 7) | SSF_MENUADDED | (value & 7) << SSF_POPUP_READ_SHIFT;
    CheckMenuItem(sys, kMenuHoverText, MF_BYCOMMAND | ((value & 1) ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(sys, kMenuWarnings, MF_BYCOMMAND | ((value & 2) ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(sys, kMenuPrintPrompt, MF_BYCOMMAND | ((value & 4) ? MF_CHECKED : MF_UNCHECKED));
    if (!writable)
        EnableMenuItem(sys, kMenuPrintPrompt, MF_BYCOMMAND | MF_GRAYED);
    if (!AnyWarnings(req))
        EnableMenuItem(sys, kMenuWarnings, MF_BYCOMMAND | MF_GRAYED);
}

// One page: no tab strip, the tab's text as the caption, the buttons up.
void LayOutSinglePage(HWND sheet) {
    HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    // The layout changes only when the tab control holds exactly one item. With more, the strip is
    // still needed to switch pages.
    if (!tab || SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0) != 1)
        return;
    RECT item{};
    SendMessageW(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    // The height of the tab is the space that hiding the strip frees. With a tab 20 high, a button
    // at y = 300 moves to 280 and a sheet 360 high shrinks to 340.
    const LONG height = item.bottom - item.top;
    ShowWindow(tab, SW_HIDE);
    // A caption the sheet already has is kept; the tab's text only fills an empty one.
    if (GetWindowTextLengthW(sheet) == 0) {
        WCHAR text[256] = {};
        TCITEMW t{TCIF_TEXT, 0, 0, text, 256, -1, 0};
        SendMessageW(tab, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&t));
        SetWindowTextW(sheet, text);
    }
    HWND w = GetDlgItem(sheet, IDOK);
    // Moves OK and up to four windows that follow it in Z order, so the button row has to be
    // created in sequence for this to reach the right windows.
    for (int i = 0; w && i < 5; ++i, w = GetWindow(w, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(w, &r);
        POINT p{r.left, r.top};
        ScreenToClient(sheet, &p);
        SetWindowPos(w, nullptr, p.x, p.y - height, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT r;
    GetWindowRect(sheet, &r);
    SetWindowPos(sheet, nullptr, 0, 0, r.right - r.left, r.bottom - r.top - height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The resource module is tried first, then the page's own module. The result is null when neither
// has the image, and the callers then leave the sheet as it is.
HANDLE LoadFromEither(const _PAGEENTRY *entry, DWORD id, UINT type) {
    HANDLE h = LoadImageW(entry->hResource, MAKEINTRESOURCEW(id), type, 0, 0, 0);
    return h ? h : LoadImageW(entry->hModule, MAKEINTRESOURCEW(id), type, 0, 0, 0);
}

// The sheet's icon, menu, button row and bitmap as its tab list asks.
void DressSheet(HWND sheet, _SHEETSTATE *s, const _PAGEENTRY *entry) {
    const _TABLIST *tabs = entry->pRequest->lpTabList;
    if (!tabs)
        return;
    // This may shrink the sheet and move its buttons, so it runs before the sheet and the OK
    // button are measured below.
    if (g.newLook && tabs->fSinglePage)
        LayOutSinglePage(sheet);
    if (tabs->idSheetIcon)
        if (HANDLE icon = LoadFromEither(entry, tabs->idSheetIcon, IMAGE_ICON)) {
            SendMessageW(sheet, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
            SendMessageW(sheet, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        }
    if (g.newLook && tabs->idSheetMenu)
        if (HMENU menu = LoadMenuW(entry->hResource, MAKEINTRESOURCEW(tabs->idSheetMenu))) {
            SetMenu(sheet, menu);
            s->hMenu = menu;
        }
    HWND ok = GetDlgItem(sheet, IDOK);
    RECT sr;
    GetWindowRect(sheet, &sr);
    if (tabs->fNoButtonRow) {
        if (ok) {
            RECT r;
            GetWindowRect(ok, &r);
            // Cuts the sheet off at the top edge of OK, leaving room for the frame. With the
            // sheet's top at 100, OK at 450 and a frame of 3, the new height is 353.
            SetWindowPos(sheet, nullptr, 0, 0, sr.right - sr.left,
                         r.top - sr.top + GetSystemMetrics(SM_CYDLGFRAME), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            // The window is found by position, as the second after OK in Z order, not by an id.
            if (HWND apply = GetWindow(GetWindow(ok, GW_HWNDNEXT), GW_HWNDNEXT))
                SetWindowTextW(apply, u"[Apply]");
        }
        return;
    }
    // A menu bar takes its height from the client area, so the window grows by one menu height to
    // keep the page and buttons in view.
    if (s->hMenu)
        SetWindowPos(sheet, nullptr, 0, 0, sr.right - sr.left, sr.bottom - sr.top + GetSystemMetrics(SM_CYMENU),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    HWND anchor = ok ? ok : GetDlgItem(sheet, kAltOkAnchorId);
    // The check for an existing child with this id keeps a second bitmap from being created on the
    // same sheet.
    if (g.newLook && tabs->idButtonBitmap && anchor && !GetDlgItem(sheet, kSheetBitmapId))
        if (HANDLE bitmap = LoadFromEither(entry, tabs->idButtonBitmap, IMAGE_BITMAP)) {
            RECT r;
            GetWindowRect(anchor, &r);
            POINT p{r.left, r.top};
            ScreenToClient(sheet, &p);
            // Placed halfway between the client area's left edge and the button: a button at x =
            // 200 puts the bitmap at 100. The width can be zero because an SS_BITMAP control sizes
            // itself to its image.
            HWND b = CreateWindowExW(0, WC_STATIC, u"", WS_CHILD | WS_VISIBLE | SS_BITMAP, p.x / 2, p.y, 0,
                                     r.bottom - r.top, sheet, reinterpret_cast<HMENU>(uintptr_t(kSheetBitmapId)),
                                     g.instance, nullptr);
            SendMessageW(b, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
        }
}

// The default procedure stands in while pfnPrevious is still null, as it is until
// SetWindowLongPtrW has returned in AttachSheetWindow.
LRESULT CallPrevious(_SHEETSTATE *s, HWND h, UINT msg, WPARAM w, LPARAM l) {
    return s && s->pfnPrevious ? CallWindowProcW(s->pfnPrevious, h, msg, w, l) : DefWindowProcW(h, msg, w, l);
}

// Handles the sheet's own messages and passes the others to the procedure it replaced. The null
// entry means the state is only looked up here, never created. Once the state is gone, messages go
// to DefWindowProcW.
LRESULT SheetWndProc(HWND sheet, UINT msg, WPARAM w, LPARAM l) {
    _SHEETSTATE *s = LockSheetState(sheet, nullptr);
    LRESULT result = 0;
    if (!s)
        return DefWindowProcW(sheet, msg, w, l);
    // The second test matters when g.msgHelp is zero: it would otherwise match WM_NULL.
    if (msg == g.msgHelp && g.msgHelp) {
        _PAGESTATE *state = PageStateOf(sheet);
        result = state && state->hwndActive ? SendMessageW(state->hwndActive, msg, w, l) : 0;
    } else {
        switch (msg) {
        case WM_SYSCOLORCHANGE: result = DefWindowProcW(sheet, msg, w, l); break;
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED:
            // Registered windows hear of a move before the previous procedure does. Their wParam
            // is 0 for a move about to happen and 1 for one that is done; lParam is the WINDOWPOS
            // pointer.
            for (HWND r : s->hwndRegistered)
                if (r)
                    SendMessageW(r, UIM_SHEETMOVED, msg == WM_WINDOWPOSCHANGED, l);
            result = CallPrevious(s, sheet, msg, w, l);
            break;
        case WM_SYSCOMMAND: {
            const UINT id = static_cast<UINT>(w);
            if (id == kMenuHoverText || id == kMenuWarnings || id == kMenuPrintPrompt) {
                const DWORD bit = id == kMenuHoverText ? SSF_HOVERTEXT : id == kMenuWarnings ? SSF_WARNINGS : SSF_PRINTPROMPT;
                // A click flips the choice in memory and takes effect at once, for example in
                // WarningsOn. It reaches the printer's profile only when the sheet is detached.
                s->dwFlags ^= bit;
                CheckMenuItem(GetSystemMenu(sheet, FALSE), id,
                              MF_BYCOMMAND | ((s->dwFlags & bit) ? MF_CHECKED : MF_UNCHECKED));
            } else if ((id & 0xFFF0) == SC_KEYMENU && (GetKeyState(VK_SHIFT) & 0x8000) &&
                       (GetKeyState(VK_F10) & 0x8000) && g.msgPopup) {
                POINT p{};
                GetCursorPos(&p);
                HWND target = GetFocus();
                if (!target)
                    if (_PAGESTATE *state = PageStateOf(sheet))
                        target = state->hwndActive;
                if (target)
                    PostMessageW(target, g.msgPopup, 0, p.x);
            } else {
                result = CallPrevious(s, sheet, msg, w, l);
            }
            break;
        }
        case UIM_REFRESHPAGE: {
            auto page = reinterpret_cast<HWND>(w);
            auto state = reinterpret_cast<_PAGESTATE *>(l);
            _PAGESTATE *own = PageStateOf(sheet);
            // The page is refreshed on its own only if the caller's state is this sheet's state.
            // Any other combination refreshes the controls of the active page instead, provided
            // the sheet has a state.
            if (page && state && state == own) {
                LocalizeWindowText(page, state);
                const _TAB *tab = static_cast<const _TAB *>(GetPropW(page, kPropTab));
                const _CONTROL *list = nullptr;
                DWORD n = PageControls(page, state, tab, &list);
                // Two passes: changed controls are first set up again, and only then is each
                // control refreshed, so that no refresh runs while another control is still
                // waiting for its setup.
                for (DWORD i = 0; i < n; ++i)
                    if (CtlHasChanged(&list[i], state))
                        CtlInit(page, &list[i], state, 0);
                for (DWORD i = 0; i < n; ++i)
                    CtlRefresh(page, &list[i], state);
                TellRegisteredWindows(page, state, 1, page);
            } else if (own) {
                RefreshEveryControl(own->hwndActive, own, own->pDialogTab ? own->pDialogTab : own->pActiveTab);
            }
            result = 1;
            break;
        }
        case UIM_REGISTERWINDOW: {
            auto window = reinterpret_cast<HWND>(l);
            result = 0;
            // With w = 1 the window takes the first free slot, and the result stays 0 when the
            // table is full. With w = 0 the first matching slot is emptied. A window registered
            // twice holds two slots and has to be removed twice.
            for (HWND &slot : s->hwndRegistered) {
                if (w == 1 && !slot) {
                    slot = window;
                    result = 1;
                    break;
                }
                if (w == 0 && slot == window) {
                    slot = nullptr;
                    result = 1;
                    break;
                }
            }
            break;
        }
        default: result = CallPrevious(s, sheet, msg, w, l); break;
        }
    }
    UnlockSheetState(sheet);
    return result;
}

// The page state a window stands for: its own property or the first of
// its parents' (pages and sub-dialogs of a sheet).
_PAGESTATE *ValidState(HWND window) {
    for (int depth = 0; window && depth < 16; ++depth, window = GetParent(window)) {
        HANDLE h = GetPropW(window, kPropPageState);
        if (!h)
            continue;
        // The lock is taken only to turn the handle into a pointer. The pointer stays good after
        // the unlock because the block is kept locked for its life.
        auto s = static_cast<_PAGESTATE *>(GlobalLock(h));
        GlobalUnlock(h);
        // The search ends at the nearest window that has the property. If that block lacks the
        // magic number, the result is null and the parents are not tried.
        return s && s->dwMagic == PAGESTATE_MAGIC ? s : nullptr;
    }
    return nullptr;
}

// Sends a plain F1, without Ctrl, Shift or Alt, to the active page even when a control inside it
// has the focus. The state comes from the thread's active window, so one procedure serves several
// sheets.
LRESULT KeyboardHookProc(int code, WPARAM vk, LPARAM bits) {
    _PAGESTATE *state = code == HC_ACTION ? ValidState(GetActiveWindow()) : nullptr;
    HHOOK hook = state ? state->hHook : nullptr;
    if (state && vk == VK_F1 && !(bits & (KF_REPEAT_BIT | KF_ALTDOWN_BIT)) && !(GetKeyState(VK_CONTROL) & 0x8000) &&
        !(GetKeyState(VK_SHIFT) & 0x8000) && state->hwndActive) {
        SendMessageW(state->hwndActive, WM_KEYDOWN, VK_F1, bits);
        // A non-zero result swallows the key, so the focused control does not handle the same F1
        // again.
        return 1;
    }
    return CallNextHookEx(hook, code, vk, bits);
}

}  // namespace

// ---- Page state ----

_PAGESTATE *LockPageState(HWND sheet, _PAGEENTRY *entry) {
    // Only a call with an entry can create the state, and only while the sheet has none. A later
    // page's entry is ignored and the existing block is locked instead, which is how pages come to
    // share it.
    if (entry && !GetPropW(sheet, kPropPageState))
        return CreatePageState(sheet, entry);
    return Locked<_PAGESTATE>(sheet, kPropPageState);
}

void UnlockPageState(HWND sheet) { Unlock(sheet, kPropPageState); }

// Releases what the state owns and then the state itself. A second call finds no property and does
// nothing.
void DestroyPageState(HWND sheet) {
    HANDLE h = GetPropW(sheet, kPropPageState);
    if (!h)
        return;
    auto state = static_cast<_PAGESTATE *>(GlobalLock(h));
    GlobalUnlock(h);
    if (!state)
        return;
    _UIREQUEST *req = state->pRequest;
    // The last open page of the request runs pfnFinish, while the state still exists. Clearing
    // pRequest afterwards keeps the cleanup below from reaching a finished request.
    if (req && req->pfnFinish && req->pfnComPropSheet && --req->cOpenPages == 0) {
        req->pfnFinish(req, 0, 1);
        state->pRequest = nullptr;
    }
    // These calls find what they release through the state, so they all have to come before
    // FreeBlock.
    DestroyTip(state);
    if (state->hDisabledSet)
        GlobalFree(state->hDisabledSet);
    FreeStringScratch(state);
    ReleaseSheetEdits(state);
    FreeBlock(sheet, kPropPageState, state);
}

// Adds no lasting lock, so callers must not pair it with UnlockPageState.
_PAGESTATE *PageStateOf(HWND window) { return ValidState(window); }

// ---- Sheet state ----

_SHEETSTATE *LockSheetState(HWND sheet, _PAGEENTRY *entry) {
    if (entry && !GetPropW(sheet, kPropSheetState)) {
        auto s = static_cast<_SHEETSTATE *>(MakeBlock(sheet, kPropSheetState, sizeof(_SHEETSTATE)));
        if (!s)
            return nullptr;
        // The magic number must be set before the window is attached, because SheetStateOf rejects
        // a block without it.
        s->dwMagic = SHEETSTATE_MAGIC;
        s->dwSize = SHEETSTATE_SIZE;
        if (!GetParent(sheet))
            BringWindowToTop(sheet);
        AttachSheetWindow(sheet, s, entry);
        return s;
    }
    return Locked<_SHEETSTATE>(sheet, kPropSheetState);
}

void UnlockSheetState(HWND sheet) { Unlock(sheet, kPropSheetState); }

void DestroySheetState(HWND sheet) {
    HANDLE h = GetPropW(sheet, kPropSheetState);
    if (!h)
        return;
    auto s = static_cast<_SHEETSTATE *>(GlobalLock(h));
    GlobalUnlock(h);
    if (!s)
        return;
    // Reads the flags and the previous procedure from the block, so it has to run before the block
    // is freed.
    DetachSheetWindow(sheet, s);
    FreeBlock(sheet, kPropSheetState, s);
}

namespace {

// Stores the "Popup" bits the sheet's user changed over what is stored
// now, read and written as one step: choices another sheet stored while
// this one was open stay.
void StorePopupChoices(const _SHEETSTATE *s) {
    // XOR with the bits read at the start leaves those the user changed. If nothing differs, the
    // profile is not touched.
    const DWORD mine = s->dwFlags & 7, changed = (mine ^ (s->dwFlags >> SSF_POPUP_READ_SHIFT)) & 7;
    if (!changed)
        return;
    plat::store::Lock lock;
    const UINT now = GetPrinterProfileInt(s->pDeviceName, kPopupKey, kDefaultPopup);
    // Takes the changed bits from this sheet and the rest from the store. Say 7 was read and the
    // user cleared 2, so mine is 5 and changed is 2; if another sheet has stored 3 meanwhile, the
    // result is (3 & ~2) | (5 & 2) = 1, and both choices survive.
    SetPrinterProfileInt(s->pDeviceName, kPopupKey, (now & ~changed) | (mine & changed));
}

}  // namespace

// Climbs at most 16 levels, so a page, a control or a sub-dialog can ask as well as the sheet
// itself. The pointer comes without a lock to release.
_SHEETSTATE *SheetStateOf(HWND window) {
    for (int depth = 0; window && depth < 16; ++depth, window = GetParent(window))
        if (HANDLE h = GetPropW(window, kPropSheetState)) {
            auto s = static_cast<_SHEETSTATE *>(GlobalLock(h));
            GlobalUnlock(h);
            return s && s->dwMagic == SHEETSTATE_MAGIC ? s : nullptr;
        }
    return nullptr;
}

LONG_PTR AttachSheetWindow(HWND sheet, _SHEETSTATE *s, _PAGEENTRY *entry) {
    if (!s || !entry || !entry->pRequest)
        return 0;
    // AddPopupMenu reads and writes the profile under this name, so it is set first.
    s->pDeviceName = entry->pRequest->szDeviceName;
    AddPopupMenu(sheet, s, entry);
    DressSheet(sheet, s, entry);
    // The procedure is replaced last, so the messages caused by dressing the sheet still go
    // straight to the original one.
    s->pfnPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SheetWndProc)));
    return reinterpret_cast<LONG_PTR>(s->pfnPrevious);
}

LONG_PTR DetachSheetWindow(HWND sheet, _SHEETSTATE *s) {
    if (!s)
        return 0;
    // Without the menu the bits read at the start are zero while the choices are all on, so
    // storing would write 7 although the user chose nothing.
    if (s->dwFlags & SSF_MENUADDED)
        StorePopupChoices(s);
    LONG_PTR ours = GetWindowLongPtrW(sheet, GWLP_WNDPROC);
    // The old procedure is put back only if ours is still the current one. If another subclass was
    // added on top, restoring would cut it out of the chain.
    if (ours == reinterpret_cast<LONG_PTR>(&SheetWndProc) && s->pfnPrevious)
        SetWindowLongPtrW(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->pfnPrevious));
    return ours;
}

// Warnings count as on when the window belongs to no sheet with a state.
bool WarningsOn(HWND window) {
    _SHEETSTATE *s = SheetStateOf(window);
    return !s || (s->dwFlags & SSF_WARNINGS);
}

void TellRegisteredWindows(HWND from, _PAGESTATE *state, WPARAM what, HWND except) {
    _SHEETSTATE *s = SheetStateOf(from);
    if (!s || !state)
        return;
    // Works on a copy, because a window may register or unregister while it handles the message
    // and so change the table during the loop.
    HWND copy[SHEET_REGISTERED_WINDOWS];
    std::memcpy(copy, s->hwndRegistered, sizeof copy);
    for (HWND r : copy)
        if (r && r != except)
            SendMessageW(r, UIM_SETTINGSCHANGED, what, reinterpret_cast<LPARAM>(PageStateCurrent(state)));
}

// ---- Help ----

BOOL ShowHelp(_PAGESTATE *state, HWND window, UINT command, ULONG_PTR data) {
    if (!state)
        return FALSE;
    WCHAR name[MAX_PATH] = {};
    if (LoadStringW(state->hResource, kHelpFileString, name, MAX_PATH) == 0)
        return FALSE;
    const WCHAR *dot = FindLastCharW(name, u'.');
    if (dot && plat::wicmp(dot, u".chm") == 0) {
        using PFN_HtmlHelp = HWND (*)(HWND, LPCWSTR, UINT, DWORD_PTR);
        static HMODULE lib = nullptr;
        static PFN_HtmlHelp html = nullptr;
        // The library is loaded on first use and kept for later calls. If loading fails or the
        // function is missing, lib is null again and the next call retries.
        if (!lib) {
            lib = LoadLibraryW(u"HHCTRL.OCX");
            html = lib ? reinterpret_cast<PFN_HtmlHelp>(GetProcAddress(lib, "HtmlHelpW")) : nullptr;
            if (lib && !html) {
                FreeLibrary(lib);
                lib = nullptr;
            } else if (lib) {
                TrackHandle(TRACK_LIBRARY, lib);
            }
        }
        UINT mapped;
        // Translates WinHelp commands to the numbers HtmlHelpW expects, while data passes through
        // unchanged. A command without a counterpart fails here instead of being sent with a wrong
        // number.
        switch (command) {
        case HELP_CONTEXT: mapped = 15; break;
        case HELP_QUIT: mapped = 18; break;
        case HELP_INDEX: mapped = 0; break;
        case HELP_CONTEXTMENU: mapped = 16; break;
        case HELP_WM_HELP: mapped = 17; break;
        default: return FALSE;
        }
        return html && html(window, name, mapped, data) != nullptr;
    }
    // A help file beside the resource module.
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(state->hResource, path, MAX_PATH);
    const WCHAR *slash = n && n < MAX_PATH ? FindLastCharW(path, u'\\') : nullptr;
    size_t dir = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    // If directory and name do not fit together, the name alone is used, as it is when the
    // module's path could not be read in full.
    if (dir + plat::wlen(name) >= MAX_PATH)
        dir = 0;
    plat::wcopy(path + dir, MAX_PATH - dir, name);
    return WinHelpW(window, path, command, data);
}

void FocusHelp(HWND page, _PAGESTATE *state, const _TAB *tab) {
    if (!tab)
        return;
    HWND focus = GetFocus();
    DWORD id = focus ? static_cast<DWORD>(GetDlgCtrlID(focus)) : 0;
    const _CONTROL *list = nullptr;
    DWORD n = PageControls(page, state, tab, &list);
    // The page's own topic is the fallback. The first control that owns the focused item replaces
    // it, but only if it has a topic of its own.
    ULONG_PTR context = static_cast<ULONG_PTR>(tab->idHelpContext);
    for (DWORD i = 0; id && i < n; ++i)
        if (CtlOwnsItem(&list[i], id, state)) {
            if (list[i].idHelpContext)
                context = list[i].idHelpContext;
            break;
        }
    ShowHelp(state, page, HELP_CONTEXT, context);
}

// ---- The keyboard hook ----

void InstallKeyboardHook(_PAGESTATE *state) {
    // The hook covers only the calling thread, and one hook serves all users of the state.
    if (!state)
        return;
    if (!state->hHook)
        state->hHook = SetWindowsHookExW(WH_KEYBOARD, KeyboardHookProc, g.instance, GetCurrentThreadId());
    // Counted even if the hook could not be set, so each install still needs its release, and a
    // later install tries again.
    ++state->cHookUsers;
}

void ReleaseKeyboardHook(_PAGESTATE *state) {
    // A release without a matching install is ignored, which keeps the count from going below
    // zero. The hook is removed with the last user only.
    if (!state || state->cHookUsers <= 0)
        return;
    if (--state->cHookUsers == 0 && state->hHook) {
        UnhookWindowsHookEx(state->hHook);
        state->hHook = nullptr;
    }
}

}  // namespace uicore
