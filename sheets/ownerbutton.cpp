// The owner-drawn push button ("_OwnerButton"): three pictures (normal,
// pressed, focused) that a bitmap list names, a push button towards its
// dialog, and the parent asked first whether it draws the button itself.
#include <algorithm>
#include <new>

#include "controls.h"
#include "plat/gdi.h"

namespace uicore {

namespace {

// Implements the button as a window class whose state hangs in the window's extra bytes from
// WM_NCCREATE to WM_DESTROY. OwnerButtonProc turns mouse, focus and BM_ messages into the flags
// below, then redraws at once through DrawNow or later through WM_PAINT. Both ways end in Draw,
// which offers the drawing to the parent and otherwise copies one of the three bitmaps. A WM_USER
// message supplies those bitmaps; until then nothing is drawn unless the parent does it.
struct OwnerButton {
    DWORD size = sizeof(OwnerButton);
    RECT client{};
    bool pressed = false, focused = false, inside = false, heldDown = false;
    HBITMAP normal = nullptr, focus = nullptr, down = nullptr;
};

// Setting each handle to null lets this run again on a state already emptied, as happens when
// WM_USER loads the first pictures.
void DropBitmaps(OwnerButton &b) {
    for (HBITMAP *p : {&b.normal, &b.focus, &b.down}) {
        if (*p)
            DeleteObject(*p);
        *p = nullptr;
    }
}

bool IsDefault(HWND h) { return (GetWindowLongPtrW(h, GWL_STYLE) & BS_DEFPUSHBUTTON) != 0; }

// Copies the picture to the corner; a disabled button shows a greyed
// one-bit copy.  A monochrome picture takes the button's colours.
void Blit(HDC dc, HBITMAP bitmap, SIZE size, bool enabled) {
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    HBITMAP mono = nullptr;
    HDC monoDc = nullptr;
    HGDIOBJ monoOld = nullptr;
    if (!enabled) {
        // The one-bit copy turns a colour picture's white pixels into 1 and its other colours into
        // 0, since a new device context has a white background colour. Below, 1 takes the back
        // colour (button face) and 0 the text colour (shadow), which gives the greyed look.
        mono = CreateBitmap(size.cx, size.cy, 1, 1, nullptr);
        monoDc = CreateCompatibleDC(dc);
        monoOld = SelectObject(monoDc, mono);
        BitBlt(monoDc, 0, 0, size.cx, size.cy, source, 0, 0, SRCCOPY);
    }
    const COLORREF text = SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNFACE : COLOR_BTNSHADOW));
    const COLORREF back = SetBkColor(dc, GetSysColor(enabled ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    BitBlt(dc, 0, 0, size.cx, size.cy, enabled ? source : monoDc, 0, 0, SRCCOPY);
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    if (monoDc) {
        SelectObject(monoDc, monoOld);
        DeleteDC(monoDc);
        DeleteObject(mono);
    }
    SelectObject(source, old);
    DeleteDC(source);
}

void Draw(HWND h, OwnerButton &b, HDC dc, UINT action) {
    const bool enabled = IsWindowEnabled(h) != FALSE;
    const bool showPressed = (b.pressed && b.inside) || b.heldDown;
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_BUTTON;
    d.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    d.itemAction = action;
    d.itemState = (enabled ? 0 : ODS_DISABLED) | (b.focused ? ODS_FOCUS : 0) | (showPressed ? ODS_SELECTED : 0);
    d.hwndItem = h;
    d.hDC = dc;
    d.rcItem = b.client;
    // A nonzero answer means the parent has drawn the button, so picture and frame are left out.
    if (SendMessageW(GetParent(h), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d)))
        return;
    HBITMAP bitmap = showPressed ? b.down : b.focused ? b.focus : b.normal;
    if (!bitmap)
        return;
    const SIZE size = BitmapSize(bitmap);
    Blit(dc, bitmap, size, enabled);
    // The frame lies one pixel outside the picture. For a 60 by 20 picture its right edge is
    // column 60 and its lower edge row 20, while the left and upper edges fall at -1, outside the
    // client area.
    RECT frame{-1, -1, size.cx + 1, size.cy + 1};
    FrameRect(dc, &frame, GetSysColorBrush(IsDefault(h) ? COLOR_BTNSHADOW : COLOR_BTNFACE));
}

void DrawNow(HWND h, OwnerButton &b, UINT action) {
    HDC dc = GetDC(h);
    if (!dc)
        return;
    Draw(h, b, dc, action);
    ReleaseDC(h, dc);
}

// The three pictures of a bitmap list "normal,pressed,focused".
void LoadBitmaps(OwnerButton &b, HINSTANCE module, const WCHAR *list) {
    DropBitmaps(b);
    if (!list || !list[0])
        return;
    // Numbers the list doesn't give stay 0, and an id outside 1 to 65535 loads nothing, as a
    // resource id has 16 bits. Draw then shows no picture for that state.
    LONG ids[3] = {};
    ParseNumberList(list, ids, 3);
    auto load = [module](LONG id) {
        return id > 0 && id <= 0xFFFF ? LoadBitmapW(module, MAKEINTRESOURCEW(static_cast<WORD>(id))) : nullptr;
    };
    b.normal = load(ids[0]);
    b.down = load(ids[1]);
    b.focus = load(ids[2]);
}

bool PointInside(const OwnerButton &b, LPARAM l) {
    // With the mouse captured the pointer may be left of or above the button. The cast to SHORT
    // keeps x = -5, which arrives as 65531, negative.
    const POINT pt{static_cast<SHORT>(LOWORD(static_cast<DWORD>(l))), static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)))};
    return PtInRect(&b.client, pt) != FALSE;
}

LRESULT OwnerButtonProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto *b = WindowState<OwnerButton>(h);
    if (msg == WM_NCCREATE) {
        SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new (std::nothrow) OwnerButton));
        return DefWindowProcW(h, msg, w, l);
    }
    // Without a state (before WM_NCCREATE, after WM_DESTROY, or with no memory for it) the window
    // still lives, as a plain area in the window colour.
    if (!b) {
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            if (HDC dc = BeginPaint(h, &ps)) {
                RECT r;
                GetClientRect(h, &r);
                FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
                EndPaint(h, &ps);
            }
            return 0;
        }
        return msg == WM_GETDLGCODE ? 0 : DefWindowProcW(h, msg, w, l);
    }
    switch (msg) {
    case WM_CREATE: GetClientRect(h, &b->client); return 0;
    case WM_SIZE:
        GetClientRect(h, &b->client);
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (b->focused != (msg == WM_SETFOCUS)) {
            b->focused = msg == WM_SETFOCUS;
            DrawNow(h, *b, ODA_FOCUS);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(h, &ps)) {
            Draw(h, *b, dc, ODA_DRAWENTIRE);
            EndPaint(h, &ps);
        }
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return IsDefault(h) ? DLGC_BUTTON | DLGC_DEFPUSHBUTTON : DLGC_BUTTON;
    case BM_GETSTATE: return (b->pressed ? BST_PUSHED : 0) | (b->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        if (b->pressed != (w != 0)) {
            b->pressed = w != 0;
            InvalidateRect(h, nullptr, FALSE);
        }
        return 0;
    case BM_SETSTYLE: {
        const LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
        // Any w other than 1 takes the default mark away; IsDefault reads it back for the frame
        // and for WM_GETDLGCODE.
        const LONG_PTR next = w == 1 ? style | BS_DEFPUSHBUTTON : style & ~LONG_PTR(BS_DEFPUSHBUTTON);
        if (next != style) {
            SetWindowLongPtrW(h, GWL_STYLE, next);
            InvalidateRect(h, nullptr, FALSE);
        }
        return 0;
    }
    case WM_SYSCOMMAND:
        if ((w & 0xFFF0) == SC_CLOSE)
            return 0;
        return DefWindowProcW(h, msg, w, l);
    case WM_MOUSEMOVE:
        // The flag follows the pointer only while the button is held, so the picture changes just
        // when the pointer crosses the edge.
        if (b->pressed && b->inside != PointInside(*b, l)) {
            b->inside = !b->inside;
            InvalidateRect(h, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONDOWN:
        SetCapture(h);
        SetFocus(h);
        b->focused = b->pressed = b->inside = true;
        DrawNow(h, *b, ODA_SELECT);
        return 0;
    case WM_LBUTTONUP: {
        if (b->pressed)
            ReleaseCapture();
        // The flags drop before the drawing so that the button shows as released; let go outside,
        // it sends no click.
        b->pressed = b->inside = false;
        if (PointInside(*b, l)) {
            DrawNow(h, *b, ODA_SELECT);
            const int id = GetDlgCtrlID(h);
            // The click comes last because the parent may destroy the button in answer, which
            // frees the state.
            SendMessageW(GetParent(h), WM_COMMAND, MAKELONG(static_cast<WORD>(id), BN_CLICKED),
                         reinterpret_cast<LPARAM>(h));
        }
        return 0;
    }
    case WM_USER:
        LoadBitmaps(*b, reinterpret_cast<HINSTANCE>(w), reinterpret_cast<const WCHAR *>(l));
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_DESTROY:
        DropBitmaps(*b);
        delete b;
        // WM_NCDESTROY still follows; with the slot cleared it doesn't meet the freed state.
        SetWindowLongPtrW(h, 0, 0);
        return 0;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

}  // namespace

BOOL OwnerButtonClassInit(HINSTANCE instance, LPCWSTR baseName) {
    return RegisterControlClass(instance, baseName, u"_OwnerButton", OwnerButtonProc);
}
void OwnerButtonClassTerm(HINSTANCE instance, LPCWSTR baseName) {
    UnregisterControlClass(instance, baseName, u"_OwnerButton");
}

}  // namespace uicore
