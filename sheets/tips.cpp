// Hover tips: one small window per sheet that shows a control's hover
// text when the pointer rests over the control.  A timer looks every
// 750 ms; the tip appears on the tick after the pointer came to rest and
// goes at the first tick after it moves or a button or a new key is
// pressed.
#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "plat/gdi.h"
#include "tips.h"

namespace uicore {

namespace {

constexpr UINT_PTR kTipTimer = 1000;
constexpr UINT kTipTicks = 750;
constexpr WCHAR kClassSuffix[] = u"_Tooltip";
// The character set that takes any face.
constexpr BYTE kDefaultCharset = 1;

// The keys down when a tip window was made: a key held since then does
// not count as a new one.  One for the process; the last made wins.
BYTE g_keys[256];

// One buffer for the process: each call of ClassName overwrites it, so a name returned earlier
// must not be kept across another call.
WCHAR g_className[300];

// Puts the suffix right behind the base name; a base of 10 characters puts it at index 10 with
// room for 290.
const WCHAR *ClassName(LPCWSTR baseName) {
    plat::wcopy(g_className, 300, baseName);
    const size_t n = plat::wlen(g_className);
    plat::wcopy(g_className + n, 300 - n, kClassSuffix);
    return g_className;
}

// Finds the page state through the handle in the window's extra bytes. The answer is null before
// WM_CREATE has filled the slot, when the lock fails and when the magic number differs, so callers
// test it before use.
_PAGESTATE *TipState(HWND tip) {
    auto handle = reinterpret_cast<HGLOBAL>(GetWindowLongPtrW(tip, 0));
    if (!handle)
        return nullptr;
    auto state = static_cast<_PAGESTATE *>(GlobalLock(handle));
    GlobalUnlock(handle);
    return state && state->dwMagic == PAGESTATE_MAGIC ? state : nullptr;
}

// Clears the pointer as well, so a second call does nothing and PaintTip sees that there is no
// text.
void FreeTipText(_PAGESTATE *state) {
    if (state->pTipText) {
        MemFree(state->pTipText);
        state->pTipText = nullptr;
    }
}

// Measuring and painting share these flags; if they differed, the window sized by MeasureTip would
// not fit the text PaintTip draws.
constexpr UINT kTipText = DT_CENTER | DT_EXTERNALLEADING;

// The size of a text in the tip font, as the tip draws it.
SIZE MeasureTip(HWND tip, HFONT font, const WCHAR *text) {
    HDC dc = GetDC(tip);
    if (!dc)
        return SIZE{0, 0};
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT draws nothing and only sets the rectangle. Without DT_WORDBREAK the width grows
    // with the text, and new lines start only at line breaks within it.
    DrawTextW(dc, text, -1, &r, kTipText | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(tip, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// An outlined box in the information colours with the text centred, two
// pixels below its top.
void PaintTip(HWND tip, const _PAGESTATE *state) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(tip, &ps);
    if (!dc)
        return;
    RECT client{};
    GetClientRect(tip, &client);
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
    HBRUSH fill = CreateSolidBrush(g.newLook ? GetSysColor(COLOR_INFOBK) : RGB(255, 255, 128));
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, fill);
    Rectangle(dc, client.left, client.top, client.right, client.bottom);
    // The old pen and brush go back first, because GDI does not delete an object that is still
    // selected into a device context.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(fill);
    // The text is null when ShowTipAt could not allocate its copy; the box is then drawn empty.
    if (state->pTipText) {
        SetTextColor(dc, GetSysColor(g.newLook ? COLOR_INFOTEXT : COLOR_BTNTEXT));
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ oldFont = SelectObject(dc, state->hTipFont);
        RECT text = client;
        text.top += 2;
        DrawTextW(dc, state->pTipText, -1, &text, kTipText);
        SelectObject(dc, oldFont);
    }
    EndPaint(tip, &ps);
}

void MakeTipFont(_PAGESTATE *state) {
    HDC dc = CreateCompatibleDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc)
        DeleteDC(dc);
    // A negative height asks for the character height without internal leading. 8 points at 96 dpi
    // give 8 * 96 / 72 = 10, passed as -10. The font lives until WM_DESTROY deletes it.
    state->hTipFont = CreateFontW(-(state->iFontPoints * dpi / 72), 0, 0, 0, 400, 0, 0, 0, kDefaultCharset, 0, 0, 0,
                                  0, state->szFontFace);
}

bool Busy() {
    // The high bit means the button is down now; the low bits are ignored.
    if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (GetAsyncKeyState(VK_RBUTTON) & 0x8000))
        return true;
    BYTE keys[256];
    // If the keys cannot be read, none counts as pressed, so the tip is not held back.
    if (!GetKeyboardState(keys))
        return false;
    for (int k = 0; k < 256; ++k)
        if ((keys[k] & 0x80) && !(g_keys[k] & 0x80))
            return true;
    return false;
}

// The control of the table that owns an item, or whose visible window
// holds the point, the smallest such window winning.
const _CONTROL *ControlAt(HWND page, _PAGESTATE *state, const _TAB *tab, POINT cursor, DWORD *item, HWND *window) {
    const _CONTROL *list = nullptr;
    const DWORD n = PageControls(page, state, tab, &list);
    // A known item is settled by ownership alone, first match in table order; when no control owns
    // it, the rectangles are not tried.
    if (*item != 0) {
        for (DWORD i = 0; i < n; ++i)
            if (CtlOwnsItem(&list[i], *item, state))
                return &list[i];
        return nullptr;
    }
    const _CONTROL *best = nullptr;
    LONG bestArea = 0;
    for (DWORD i = 0; i < n; ++i) {
        HWND w = GetDlgItem(page, static_cast<int>(list[i].idItem));
        RECT r{};
        // Right and bottom edges lie outside: with r.right at 100, x = 99 hits and x = 100 misses.
        // Both the pointer and the rectangle are in screen coordinates.
        if (!w || !IsWindowVisible(w) || !GetWindowRect(w, &r) || cursor.x < r.left || cursor.x >= r.right ||
            cursor.y < r.top || cursor.y >= r.bottom)
            continue;
        const LONG area = (r.right - r.left) * (r.bottom - r.top);
        // An 80 by 20 field (1600) wins over the 200 by 100 frame around it (20000). With equal
        // areas the earlier control stays.
        if (!best || area < bestArea) {
            best = &list[i];
            bestArea = area;
            *window = w;
        }
    }
    // Hands the found control's item back, since the caller passes it on to CtlHoverText.
    if (best)
        *item = best->idItem;
    return best;
}

// Shows the tip below and right of the pointer, kept on the screen.
void ShowTipAt(HWND tip, _PAGESTATE *state, const WCHAR *text, POINT cursor) {
    const SIZE s = MeasureTip(tip, state->hTipFont, text);
    // Leaves three pixels at each side of the text, two above it and three below, the outline
    // included.
    const int w = s.cx + 6, h = s.cy + 5;
    int x = cursor.x + GetSystemMetrics(SM_CXCURSOR) / 2 - 4;
    int y = cursor.y + GetSystemMetrics(SM_CYCURSOR) / 2 - 1;
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // Right and bottom are corrected before left and top, so a tip larger than the screen keeps
    // its beginning visible. On a 1920 wide screen a 200 wide tip at 1850 moves to 1720.
    if (x + w > sw)
        x = sw - w;
    if (y + h > sh)
        y = sh - h;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    const size_t bytes = (plat::wlen(text) + 1) * sizeof(WCHAR);
    // The tip keeps its own copy, which PaintTip reads later and FreeTipText releases. It must be
    // in place before the window is shown and painted.
    if (auto copy = static_cast<WCHAR *>(MemAlloc(bytes))) {
        std::memcpy(copy, text, bytes);
        state->pTipText = copy;
    }
    // SWP_NOACTIVATE matters: TryShowTip demands that the owner is the active window, so a tip
    // that took activation would fail that test at the next tick.
    SetWindowPos(tip, HWND_TOPMOST, x, y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// Whether the pointer rests where it rested at the last tick.
bool Resting(const _PAGESTATE *state, POINT cursor) {
    // Half the double-click area is the tolerance: a width of 4 allows 2 pixels to either side.
    return std::abs(cursor.x - state->xRest) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
           std::abs(cursor.y - state->yRest) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
}

// Shows the hover text of the control under a resting pointer; false
// when there is none to show.
bool TryShowTip(HWND tip, _PAGESTATE *state, POINT cursor) {
    HWND active = GetActiveWindow();
    HWND under = WindowFromPoint(cursor);
    HWND owner = state->hwndOwner;
    // The owner must be this thread's active window, and the pointer must be over it or one of its
    // descendants.
    if (!owner || owner != active || !under || (under != owner && !IsChild(owner, under)))
        return false;
    HWND page = state->hwndActive;
    const _TAB *tab = state->pDialogTab ? state->pDialogTab : state->pActiveTab;
    if (!page || !tab)
        return false;
    DWORD item = static_cast<DWORD>(GetDlgCtrlID(under));
    // Item 0 makes ControlAt search by rectangle. That reaches disabled controls too, which
    // WindowFromPoint passes over in favour of the window behind them.
    if (under == page || under == owner)
        item = 0;
    HWND window = under;
    const _CONTROL *control = ControlAt(page, state, tab, cursor, &item, &window);
    if (!control)
        return false;
    HWND top = GetWindow(active, GW_CHILD);
    if (top && (GetWindowLongPtrW(top, GWL_EXSTYLE) & WS_EX_TOPMOST))
        return false;
    // The old text goes before the lookup; if there is no new one, the caller hides the window.
    FreeTipText(state);
    const WCHAR *text = CtlHoverText(page, control, state, item, &cursor);
    if (!text || !text[0])
        return false;
    ShowTipAt(tip, state, text, cursor);
    return true;
}

// Runs at each tick, also while the tip is showing. Pointer stops at 100 ms: the tick at 750
// records the place, the tick at 1500 finds it unchanged and shows the tip. A shown tip leaves the
// rest point alone, so slow drifting adds up and ends it.
void HoverCheck(HWND tip, _PAGESTATE *state) {
    const bool busy = Busy();
    _SHEETSTATE *sheet = SheetStateOf(GetActiveWindow());
    const bool allowed = !busy && (!sheet || (sheet->dwFlags & SSF_HOVERTEXT));
    POINT cursor{};
    GetCursorPos(&cursor);
    if (allowed && Resting(state, cursor) && TryShowTip(tip, state, cursor))
        return;
    if (!busy) {
        state->xRest = cursor.x;
        state->yRest = cursor.y;
    }
    if (IsWindowVisible(tip))
        ShowWindow(tip, SW_HIDE);
}

LRESULT TipWndProc(HWND tip, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_CREATE: {
        auto cs = reinterpret_cast<const CREATESTRUCTW *>(l);
        // The slot must be filled first, because TipState reads it a few lines below.
        SetWindowLongPtrW(tip, 0, reinterpret_cast<LONG_PTR>(cs ? cs->lpCreateParams : nullptr));
        SetTimer(tip, kTipTimer, kTipTicks, nullptr);
        if (_PAGESTATE *state = TipState(tip))
            MakeTipFont(state);
        GetKeyboardState(g_keys);
        return 0;
    }
    case WM_DESTROY:
        if (_PAGESTATE *state = TipState(tip)) {
            FreeTipText(state);
            if (state->hTipFont)
                DeleteObject(state->hTipFont);
            state->hTipFont = nullptr;
            // Cleared only if the state still names this window, so the handle of another tip
            // survives.
            if (state->hwndTip == tip)
                state->hwndTip = nullptr;
        }
        KillTimer(tip, kTipTimer);
        return 0;
    case WM_SETFOCUS: return 1;
    // Lets WindowFromPoint look through the tip to the control behind it.
    case WM_NCHITTEST: return HTTRANSPARENT;
    // Setting the same timer again restarts its interval, so hiding the tip is followed by a full
    // 750 ms wait.
    case WM_SHOWWINDOW: SetTimer(tip, kTipTimer, kTipTicks, nullptr); return 0;
    case WM_PAINT:
        if (_PAGESTATE *state = TipState(tip))
            PaintTip(tip, state);
        return 0;
    case WM_TIMER:
        if (w == kTipTimer)
            if (_PAGESTATE *state = TipState(tip))
                HoverCheck(tip, state);
        return 0;
    default: return DefWindowProcW(tip, msg, w, l);
    }
}

BOOL TipClassInit(HINSTANCE instance, LPCWSTR baseName) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(instance, ClassName(baseName), &wc))
        return TRUE;
    // Wipes whatever the query left in the structure before the class is described.
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = TipWndProc;
    // Room for the state handle that TipState reads at offset 0.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(1));
    wc.lpszClassName = ClassName(baseName);
    return RegisterClassExW(&wc) != 0;
}

void TipClassTerm(HINSTANCE instance, LPCWSTR baseName) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(instance, ClassName(baseName), &wc))
        UnregisterClassW(ClassName(baseName), instance);
}

}  // namespace

const _CTLTYPE kTypeTooltip = {.ClassInit = TipClassInit, .ClassTerm = TipClassTerm};

// The window starts hidden and without size; ShowTipAt gives it both. The state handle travels as
// the creation parameter to WM_CREATE.
HWND CreateTipWindow(HINSTANCE instance, HWND parent, LPARAM stateHandle) {
    return CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, ClassName(g.baseName), u"", WS_POPUP | WS_DISABLED, 0, 0,
                           0, 0, parent, nullptr, instance, reinterpret_cast<void *>(stateHandle));
}

// The window and its timer stay, so a resting pointer can bring the tip back.
void HideTip(_PAGESTATE *state) {
    if (state && state->hwndTip && IsWindowVisible(state->hwndTip))
        ShowWindow(state->hwndTip, SW_HIDE);
}

void HideTipBefore(_PAGESTATE *state, UINT msg, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_HELP:
    case WM_CONTEXTMENU:
    case WM_KEYDOWN:
    case WM_SYSCOMMAND:
    case WM_DESTROY: HideTip(state); break;
    case WM_NOTIFY: {
        auto nm = reinterpret_cast<const NMHDR *>(lParam);
        // Notification codes count downwards: this takes PSN_FIRST (-200 when read as signed) to
        // -299.
        if (nm && nm->code <= PSN_FIRST && nm->code > PSN_FIRST - 100)
            HideTip(state);
        break;
    }
    default: break;
    }
}

void DestroyTip(_PAGESTATE *state) {
    if (state && state->hwndTip)
        DestroyWindow(state->hwndTip);
    // WM_DESTROY clears this too, but only when the window could reach its state.
    if (state)
        state->hwndTip = nullptr;
}

}  // namespace uicore
