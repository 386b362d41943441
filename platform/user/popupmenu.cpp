// Popup menus: the items of a menu's top level as push buttons of a small
// modal window, so that a script (or a person through a tool) picks one
// as it picks a message box's button.

#include <string>

#include "internal.h"
#include "plat/controls.h"
#include "plat/dialog.h"

using namespace usr;

namespace {

// One answer shared by run_choice, which owns it on its stack, and choice_proc, which reaches it
// through the window's DWLP_USER. An id of 0 means that nothing was picked.
struct Choice {
    UINT id = 0;
    bool done = false;
};

INT_PTR choice_proc(HWND window, UINT msg, WPARAM wParam, LPARAM) {
    if (msg != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    auto *choice = reinterpret_cast<Choice *>(GetWindowLongPtrW(window, DWLP_USER));
    if (!choice) return FALSE;
    // Cancel is folded into 0, so callers see it as the same answer as a window that was closed.
    choice->id = LOWORD(wParam) == IDCANCEL ? 0 : LOWORD(wParam);
    choice->done = true;
    return TRUE;
}

HWND top_level(HWND hwnd) {
    while (hwnd && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
    return hwnd;
}

}  // namespace

// Turns a window whose children are already made into a modal question, and returns the clicked
// button's id or 0. The window is destroyed here, so the caller must not use it afterwards.
UINT usr::run_choice(HWND window, const std::string &what) {
    Choice choice;
    // The pointer goes in before the procedure, so that choice_proc finds it from its first
    // message on.
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(&choice));
    SetWindowLongPtrW(window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&choice_proc));
    HWND owner = GetParent(window);
    ShowWindow(window, SW_SHOWNORMAL);
    SetActiveWindow(window);
    // The cancel callback sets done but leaves id at 0.
    run_modal(
        window, [&] { return choice.done || !IsWindow(window); }, [&] { choice.done = true; }, what);
    if (IsWindow(window)) DestroyWindow(window);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    return choice.id;
}

extern "C" BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT *) {
    const int count = GetMenuItemCount(menu);
    if (count < 0 || (owner && !IsWindow(owner))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    constexpr int kRow = 20, kWidth = 160;
    HWND popup = CreateWindowExW(0, WC_DIALOG, u"", WS_POPUP | WS_BORDER, x, y, kWidth, kRow * (count + 1),
                                 top_level(owner), nullptr, nullptr, nullptr);
    if (!popup) return FALSE;
    // Counts the buttons made, not the menu positions. For Open, a separator and Exit, the buttons
    // stand at y 0 and 20 without a gap.
    int row = 0;
    std::string names;
    for (int i = 0; i < count; ++i) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (state == 0xFFFFFFFF || (state & (MF_SEPARATOR | MF_POPUP))) continue;
        WCHAR text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        const UINT id = GetMenuItemID(menu, i);
        HWND item = CreateWindowExW(0, WC_BUTTON, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
                                    kRow * row++, kWidth, kRow, popup,
                                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
        if (item && (state & (MF_GRAYED | MF_DISABLED))) EnableWindow(item, FALSE);
        names += (names.empty() ? "" : ", ") + utf8(text);
    }
    const UINT id = run_choice(popup, "popup menu (" + names + ")");
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(id);
    if (id && owner && !(flags & TPM_NONOTIFY)) PostMessageW(owner, WM_COMMAND, id, 0);
    return id != 0;
}
