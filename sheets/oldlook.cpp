// The old look: a fixed palette of the system colours, the check boxes
// and radio buttons from a bitmap of cells, frames of one-pixel edges,
// flat captions, and the subclassing that puts them on a window's
// controls.  One set of state serves the process.
#include "oldlook.h"

#include <array>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "controls.h"
#include "plat/gdi.h"

namespace uicore {

namespace {

// The window property under which Subclass keeps the procedure it replaced. Its presence also
// marks a window as already subclassed.
constexpr WCHAR kPropPrevious[] = u"TV910";
// At most this many threads hold a dialog hook at once. A further thread finds no free entry in
// the OldLookHook constructor and goes without one.
constexpr int kHookEntries = 16;
// Size in pixels of one cell of the check bitmap. PaintCheck multiplies row and column by it, so
// it must match the bitmap resource.
constexpr int kCellWidth = 14, kCellHeight = 13;
constexpr UINT kNcActivate = 134;

// The colour set: the system's button highlight, face, shadow and text,
// window, window text, grey text and window frame, then black, light grey,
// grey and white.
enum Colour { kHighlight, kFace, kShadow, kText, kWindow, kWindowText, kGrayText, kFrame, kBlack, kLight, kGrey, kWhite };
// Must equal the number of Colour enumerators, since they index the array. The first eight must
// also stay in the order in which ReadColours lists the system colours.
constexpr int kColours = 12;

// A plain value whose copies share the same GDI handles. No destructor frees them, so exactly one
// holder has to pass them to FreeSet.
struct ColourSet {
    std::array<COLORREF, kColours> colours{};
    std::array<HBRUSH, 5> brushes{};   // highlight, face, shadow, light grey twice
    HBITMAP check = nullptr;
};

// An entry with thread 0 is free. Otherwise it belongs to the thread whose dialogs the hook
// watches.
struct HookEntry {
    DWORD thread = 0;
    HHOOK hook = nullptr;
};

// The mutex guards all the other members. It is not recursive, so code that holds it must not call
// Current, which takes it again.
struct Shared {
    std::mutex lock;
    ColourSet set;
    // While false, the colours in the set mean nothing and BuildSet makes a new one without
    // comparing.
    bool built = false;
    int sheets = 0;
    HookEntry hooks[kHookEntries];
    // The dialog whose creation the hook saw last; it is acted on only while `pending` is set.
    HWND pendingDialog = nullptr;
    bool pending = false;
};

Shared &S() {
    static Shared s;
    return s;
}

// Null handles are skipped and freed ones set to null, so a half-made set, an empty one or a
// second call does no harm.
void FreeSet(ColourSet &set) {
    for (HBRUSH &b : set.brushes)
        if (b) {
            DeleteObject(b);
            b = nullptr;
        }
    if (set.check) {
        DeleteObject(set.check);
        set.check = nullptr;
    }
}

std::array<COLORREF, kColours> ReadColours() {
    std::array<COLORREF, kColours> c{};
    // In the order of the first eight Colour enumerators, because the loop below stores by
    // position.
    const int system[8] = {COLOR_BTNHIGHLIGHT, COLOR_BTNFACE, COLOR_BTNSHADOW, COLOR_BTNTEXT,
                           COLOR_WINDOW,       COLOR_WINDOWTEXT, COLOR_GRAYTEXT, COLOR_WINDOWFRAME};
    for (int i = 0; i < 8; ++i)
        c[i] = GetSysColor(system[i]);
    // GetSysColor gives 0 where there is no solid grey, and grey text equal to the face could not
    // be read. A face of 0xC0C0C0 then gets 0x808080 text; a face of 0x808080 itself gets black.
    if (c[kGrayText] == 0 || c[kGrayText] == c[kFace])
        c[kGrayText] = c[kFace] == 0x808080 ? 0 : 0x808080;
    c[kBlack] = 0;
    c[kLight] = 0xC0C0C0;
    c[kGrey] = 0x808080;
    c[kWhite] = 0xFFFFFF;
    return c;
}

// The cells of the check boxes and radio buttons, with colour-table
// entries 10 and 11 taking the window frame's colour and white.
HBITMAP MakeCheckBitmap(COLORREF frame) {
    // A missing or malformed resource ends in a null result, which BuildSet takes as a set that
    // cannot be completed.
    HRSRC res = FindResourceW(g.instance, MAKEINTRESOURCEW(kCheckBitmapId), RT_BITMAP);
    const auto *data = res ? static_cast<const BYTE *>(LockResource(LoadResource(g.instance, res))) : nullptr;
    const DWORD size = res ? SizeofResource(g.instance, res) : 0;
    BITMAPINFOHEADER h{};
    if (!data || size < sizeof h)
        return nullptr;
    std::memcpy(&h, data, sizeof h);
    // The offset of the pixels: header plus 16 colours of 4 bytes, so 40 + 64 = 104 for a plain
    // BITMAPINFOHEADER.
    const size_t table = h.biSize + 16 * sizeof(RGBQUAD);
    // Rows of 4-bit pixels are padded to whole DWORDs: a width of 70 needs 280 bits, which rounds
    // up to 9 DWORDs or 36 bytes. A negative width counts as 0.
    const size_t stride = ((size_t(std::max<LONG>(h.biWidth, 0)) * 4 + 31) / 32) * 4;
    // A negative height marks a top-down bitmap. It is widened before the sign changes, because
    // the lowest LONG has no positive counterpart.
    const size_t rows = size_t(h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight);
    // `table > size` is tested before `size - table` is formed, so the unsigned subtraction cannot
    // wrap. What passes has its header, colour table and pixel rows inside the resource.
    if (h.biSize < sizeof h || h.biBitCount != 4 || h.biCompression != BI_RGB || h.biClrUsed > 16 ||
        table > size || stride * rows > size - table)
        return nullptr;
    // Resource memory is read-only, so the header and colour table are changed in a copy. The
    // pixels are read from the resource in place.
    std::vector<BYTE> copy(data, data + table);
    auto *colours = reinterpret_cast<RGBQUAD *>(copy.data() + h.biSize);
    // A COLORREF has red in its low byte while an RGBQUAD begins with blue, hence the turned
    // order: 0x0000FF (red) becomes {0, 0, 255, 0}.
    colours[10] = RGBQUAD{GetBValue(frame), GetGValue(frame), GetRValue(frame), 0};
    colours[11] = RGBQUAD{255, 255, 255, 0};
    auto *info = reinterpret_cast<BITMAPINFO *>(copy.data());
    info->bmiHeader.biClrUsed = 16;
    return CreateDIBitmap(nullptr, &info->bmiHeader, CBM_INIT, data + table, info, DIB_RGB_COLORS);
}

// Builds the colour set when the system's colours differ from it; a set
// that cannot be made whole leaves the old one.
void BuildSet(Shared &s) {
    // The caller holds the lock. Current comes here for each paint, so the usual case must end at
    // the comparison below without creating GDI objects.
    const auto colours = ReadColours();
    if (s.built && colours == s.set.colours)
        return;
    // The new set is made aside and replaces the shared one only when complete.
    ColourSet made;
    made.colours = colours;
    made.check = MakeCheckBitmap(colours[kFrame]);
    const COLORREF brushColours[5] = {colours[kHighlight], colours[kFace], colours[kShadow], 0xC0C0C0, 0xC0C0C0};
    bool whole = made.check != nullptr;
    // `whole` stands on the right of the && so that a brush is still created after an earlier
    // failure. FreeSet copes with the gaps.
    for (int i = 0; i < 5; ++i)
        whole = (made.brushes[size_t(i)] = CreateSolidBrush(brushColours[i])) != nullptr && whole;
    if (!whole) {
        FreeSet(made);
        return;
    }
    // The old handles are freed before the assignment overwrites them, or they would leak. The
    // copy then hands the new ones to the shared set, as `made` has no destructor that would
    // delete them.
    FreeSet(s.set);
    s.set = made;
    s.built = true;
}

// The colours to draw with now (the set, made when missing).
ColourSet Current() {
    // Building here lets a window paint even when no sheet has been opened, and picks up changed
    // system colours at the next paint. The copy returned shares the handles, so callers must not
    // delete them.
    Shared &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    BuildSet(s);
    return s.set;
}

// An edge set: four one-pixel rectangles filled by opaque text output,
// top and left in the first colour, right and bottom in the second.
constexpr UINT kTop = 2, kLeft = 1, kRight = 4, kBottom = 8, kShortBottom = 0x1000;
// Bars are drawn in the order top, left, right, bottom, and a later one wins a shared corner: the
// top right and bottom left pixels take the second colour. For a rectangle 0,0,10,10 the right bar
// covers x = 9 and the bottom bar y = 9.
void EdgeSet(HDC dc, const RECT &r, COLORREF first, COLORREF second, UINT sides = kTop | kLeft | kRight | kBottom) {
    // ETO_OPAQUE fills with the background colour, so the DC's own is kept here and put back at
    // the end.
    const COLORREF old = GetBkColor(dc);
    const LONG bottom = (sides & kShortBottom) ? r.bottom - 2 : r.bottom;
    auto bar = [&](RECT e, COLORREF c) {
        SetBkColor(dc, c);
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &e, u"", 0, nullptr);
    };
    if (sides & kTop)
        bar(RECT{r.left, r.top, r.right, r.top + 1}, first);
    if (sides & kLeft)
        bar(RECT{r.left, r.top, r.left + 1, bottom}, first);
    if (sides & kRight)
        bar(RECT{r.right - 1, r.top, r.right, bottom}, second);
    if (sides & kBottom)
        bar(RECT{r.left, bottom - 1, r.right, bottom}, second);
    SetBkColor(dc, old);
}

// The sunken control frame of edits, lists and combo boxes: inside the
// window frame and light grey, outside grey and white.
void ControlFrame(HDC dc, RECT r, const ColourSet &set) {
    // Both rings lie outside the control, one and two pixels out: a left edge at 10 gives lines at
    // 9 and 8. The DC must therefore be the parent's, and FramedProc wipes the same two rings when
    // the control is hidden.
    InflateRect(&r, 1, 1);
    EdgeSet(dc, r, set.colours[kFrame], set.colours[kLight]);
    InflateRect(&r, 1, 1);
    EdgeSet(dc, r, set.colours[kGrey], set.colours[kWhite]);
}

// Without the property the window is no longer subclassed, or never was, and the message gets the
// system's default handling.
LRESULT CallPrevious(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(h, kPropPrevious));
    return previous ? CallWindowProcW(previous, h, msg, w, l) : DefWindowProcW(h, msg, w, l);
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)); }

// Null when the control uses the system font. SelectObject then fails and the DC keeps the font it
// has.
HFONT FontOf(HWND h) { return reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)); }

// Longer titles are cut at 511 characters, as the buffer also holds the terminating zero.
std::u16string TitleOf(HWND h) {
    WCHAR text[512] = {};
    GetWindowTextW(h, text, 512);
    return text;
}

// The control's rectangle on its parent.
RECT OnParent(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    // A RECT is passed as two points, and the null source window stands for screen coordinates.
    MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT *>(&r), 2);
    return r;
}

// ---- Buttons ----

void PaintPush(HWND h, HDC dc, const ColourSet &set) {
    RECT r;
    GetClientRect(h, &r);
    // The old procedure still keeps the button's state; this code only draws it.
    const UINT state = static_cast<UINT>(CallPrevious(h, BM_GETSTATE, 0, 0));
    const bool pushed = (state & BST_PUSHED) != 0;
    const bool isDefault = (StyleOf(h) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    FillRect(dc, &r, set.brushes[1]);
    EdgeSet(dc, r, set.colours[kFrame], set.colours[kFrame]);
    // A default button gets a second black-frame ring inside the first. The rectangle is then
    // restored, since the corners, text and focus below are measured from the full button.
    if (isDefault) {
        InflateRect(&r, -1, -1);
        EdgeSet(dc, r, set.colours[kFrame], set.colours[kFrame]);
        InflateRect(&r, 1, 1);
    }
    // The four corners are cleared.
    for (POINT p : {POINT{r.left, r.top}, POINT{r.right - 1, r.top}, POINT{r.left, r.bottom - 1},
                    POINT{r.right - 1, r.bottom - 1}})
        SetPixel(dc, p.x, p.y, set.colours[kFace]);
    RECT face = r;
    // Steps inside the frame: one ring for a plain button, two for a default one.
    InflateRect(&face, isDefault ? -2 : -1, isDefault ? -2 : -1);
    // A pressed face has one ring with the shadow at top left. A raised one has two rings, with
    // the highlight at top left and the shadow at bottom right.
    if (pushed) {
        EdgeSet(dc, face, set.colours[kShadow], set.colours[kFace]);
    } else {
        EdgeSet(dc, face, set.colours[kHighlight], set.colours[kShadow]);
        InflateRect(&face, -1, -1);
        EdgeSet(dc, face, set.colours[kHighlight], set.colours[kShadow]);
    }
    // The caption moves one pixel right and down with a press, while the focus rectangle below
    // stays in place.
    RECT text = r;
    if (pushed)
        OffsetRect(&text, 1, 1);
    HGDIOBJ old = SelectObject(dc, FontOf(h));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, IsWindowEnabled(h) ? set.colours[kText] : set.colours[kGrayText]);
    const std::u16string title = TitleOf(h);
    DrawTextW(dc, title.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    SelectObject(dc, old);
    if (state & BST_FOCUS) {
        RECT f = r;
        InflateRect(&f, -4, -4);
        DrawFocusRect(dc, &f);
    }
}

void PaintCheck(HWND h, HDC dc, const ColourSet &set) {
    RECT r;
    GetClientRect(h, &r);
    const DWORD type = StyleOf(h) & BS_TYPEMASK;
    const UINT state = static_cast<UINT>(CallPrevious(h, BM_GETSTATE, 0, 0));
    // The low two bits hold the check state: 0 clear, 1 checked, 2 indeterminate.
    const UINT check = state & 3;
    FillRect(dc, &r, set.brushes[1]);
    // Rows of the bitmap: 0 check boxes, 1 radio buttons, 2 the indeterminate state, which
    // overrides the button's type.
    int row = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON ? 1 : 0;
    if (check == BST_INDETERMINATE)
        row = 2;
    // Columns: 0 clear, 1 set, 2 pressed and clear, 3 pressed and set, 4 disabled and set. A
    // pressed, checked radio button takes row 1, column 3, so its cell starts at (42, 13). A
    // disabled clear button has no cell of its own and keeps column 0.
    int column = check ? 1 : 0;
    if (state & BST_PUSHED)
        column = check ? 3 : 2;
    // Tested last so that it overrides the pressed columns.
    if (!IsWindowEnabled(h) && check)
        column = 4;
    const bool right = (StyleOf(h) & BS_LEFTTEXT) != 0;
    const int x = right ? r.right - kCellWidth : 0, y = (r.bottom - kCellHeight) / 2;
    // Without a bitmap the button still gets its text and focus rectangle.
    if (set.check) {
        HDC cells = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(cells, set.check);
        BitBlt(dc, x, y, kCellWidth, kCellHeight, cells, column * kCellWidth, row * kCellHeight, SRCCOPY);
        SelectObject(cells, old);
        DeleteDC(cells);
    }
    // The text keeps 4 pixels from the cell on either side: 18 is the cell width of 14 plus 4.
    RECT text = right ? RECT{4, 0, r.right - kCellWidth - 4, r.bottom} : RECT{18, 0, r.right, r.bottom};
    HGDIOBJ old = SelectObject(dc, FontOf(h));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, IsWindowEnabled(h) ? set.colours[kText] : set.colours[kGrayText]);
    const std::u16string title = TitleOf(h);
    DrawTextW(dc, title.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if ((state & BST_FOCUS) && !title.empty()) {
        RECT f = text;
        // DT_CALCRECT shrinks the rectangle to the text but leaves it at the top, so the next line
        // moves it to where the centred text was drawn. With a height of 20 and text 13 high it
        // moves down by 3.
        DrawTextW(dc, title.c_str(), -1, &f, DT_SINGLELINE | DT_CALCRECT);
        OffsetRect(&f, 0, (r.bottom - (f.bottom - f.top)) / 2 - f.top);
        InflateRect(&f, 1, 1);
        DrawFocusRect(dc, &f);
    }
    SelectObject(dc, old);
}

void PaintGroup(HWND h, HDC dc, const ColourSet &set) {
    RECT r;
    GetClientRect(h, &r);
    HGDIOBJ old = SelectObject(dc, FontOf(h));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The top line runs through the middle of the caption: a text height of 16 puts it at y = 8.
    // One pixel is left free at the right and bottom for the second frame, drawn shifted by one to
    // give an etched line.
    RECT frame{r.left, r.top + tm.tmHeight / 2, r.right - 1, r.bottom - 1};
    EdgeSet(dc, frame, set.colours[kShadow], set.colours[kShadow]);
    OffsetRect(&frame, 1, 1);
    EdgeSet(dc, frame, set.colours[kHighlight], set.colours[kHighlight]);
    const std::u16string title = TitleOf(h);
    if (!title.empty()) {
        RECT t{4, 0, r.right, tm.tmHeight};
        DrawTextW(dc, title.c_str(), -1, &t, DT_SINGLELINE | DT_CALCRECT);
        // The filled strip is one pixel wider than the text on each side and breaks the frame's
        // top line. The rectangle is narrowed again before the text is drawn.
        InflateRect(&t, 1, 0);
        FillRect(dc, &t, set.brushes[1]);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, IsWindowEnabled(h) ? set.colours[kText] : set.colours[kGrayText]);
        InflateRect(&t, -1, 0);
        DrawTextW(dc, title.c_str(), -1, &t, DT_SINGLELINE);
    }
    SelectObject(dc, old);
}

LRESULT ButtonProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_PAINT: {
        const DWORD type = StyleOf(h) & BS_TYPEMASK;
        // Owner-drawn buttons are painted by their owner. The visibility test also covers the time
        // when the bit is cleared further down, while the old procedure runs.
        if (type == BS_OWNERDRAW || !(StyleOf(h) & WS_VISIBLE))
            return CallPrevious(h, msg, w, l);
        // BeginPaint validates the update region; without it the system would go on sending
        // WM_PAINT.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        const ColourSet set = Current();
        if (type == BS_GROUPBOX)
            PaintGroup(h, dc, set);
        else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)
            PaintPush(h, dc, set);
        else
            PaintCheck(h, dc, set);
        EndPaint(h, &ps);
        return 0;
    }
    // Reports the background as erased, so the system does not fill it first. PaintPush and
    // PaintCheck fill the whole client area themselves.
    case WM_ERASEBKGND: return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case BM_SETCHECK:
    case BM_SETSTATE:
    case WM_SETTEXT: {
        // The system's own drawing of the change is kept off the screen:
        // the button is invisible while its old procedure runs.
        const DWORD style = StyleOf(h);
        SetWindowLongPtrW(h, GWL_STYLE, static_cast<LONG_PTR>(style & ~WS_VISIBLE));
        const LRESULT r = CallPrevious(h, msg, w, l);
        // The style is read afresh, because the old procedure may have changed it, and only the
        // visible bit is put back. A button that was hidden before stays hidden.
        SetWindowLongPtrW(h, GWL_STYLE, static_cast<LONG_PTR>(StyleOf(h) | (style & WS_VISIBLE)));
        // Also takes off the pressed state. It goes straight to the old procedure, since sending
        // it to the window would enter this case again.
        if (msg == WM_KILLFOCUS && (style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            CallPrevious(h, BM_SETSTATE, 0, 0);
        // The old procedure's drawing was suppressed, so the new state shows only through this
        // repaint.
        InvalidateRect(h, nullptr, msg != WM_SETTEXT);
        return r;
    }
    default: return CallPrevious(h, msg, w, l);
    }
}

// ---- Static controls ----

LRESULT StaticProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    const DWORD style = StyleOf(h);
    const DWORD type = style & SS_TYPEMASK;
    // These four types have the values 0, 4, 8 and 12. Icons, centred text and the rest stay with
    // the system's own procedure.
    const bool ours = (type & 3) == 0 && (type == SS_LEFT || type == SS_BLACKRECT || type == SS_GRAYFRAME ||
                                         type == SS_LEFTNOWORDWRAP);
    if (!ours || (msg != WM_PAINT && msg != WM_ERASEBKGND))
        return CallPrevious(h, msg, w, l);
    if (msg == WM_ERASEBKGND)
        return 1;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    const ColourSet set = Current();
    RECT r;
    GetClientRect(h, &r);
    // Here the two types are only edges, sunken for SS_BLACKRECT and raised for SS_GRAYFRAME; the
    // inside is not filled.
    if (type == SS_BLACKRECT || type == SS_GRAYFRAME) {
        const bool sunken = type == SS_BLACKRECT;
        EdgeSet(dc, r, set.colours[sunken ? kShadow : kHighlight], set.colours[sunken ? kHighlight : kShadow]);
    } else {
        FillRect(dc, &r, set.brushes[1]);
        HGDIOBJ old = SelectObject(dc, FontOf(h));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, IsWindowEnabled(h) ? set.colours[kText] : set.colours[kGrayText]);
        UINT format = DT_NOCLIP | DT_EXPANDTABS | DT_LEFT;
        format |= type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK;
        // Without this flag DrawTextW would take an ampersand as the mark of an underlined letter.
        if (style & SS_NOPREFIX)
            format |= DT_NOPREFIX;
        const std::u16string title = TitleOf(h);
        DrawTextW(dc, title.c_str(), -1, &r, format);
        SelectObject(dc, old);
    }
    EndPaint(h, &ps);
    return 0;
}

// ---- Edits, lists and combo boxes: their frame on the parent ----

LRESULT FramedProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WCHAR cls[32] = {};
    GetClassNameW(h, cls, 32);
    const bool combo = plat::wicmp(cls, WC_COMBOBOX) == 0;
    // Drop-down combo boxes get no frame, so the painting and the wiping below both leave them
    // out.
    const bool dropDown = combo && (StyleOf(h) & 3) != CBS_SIMPLE;
    switch (msg) {
    case WM_PAINT: {
        // The control paints itself first. The frame then goes on the parent's DC, because it lies
        // outside the control's own window.
        const LRESULT r = CallPrevious(h, msg, w, l);
        if (!dropDown && (StyleOf(h) & WS_VISIBLE)) {
            HWND parent = GetParent(h);
            HDC dc = GetDC(parent);
            if (dc) {
                ControlFrame(dc, OnParent(h), Current());
                ReleaseDC(parent, dc);
            }
        }
        return r;
    }
    case WM_WINDOWPOSCHANGED: {
        const auto *pos = reinterpret_cast<const WINDOWPOS *>(l);
        // The system hides the control but knows nothing of the frame on its parent, so both rings
        // are painted over in the face colour. They must match the two steps of ControlFrame.
        if (pos && (pos->flags & SWP_HIDEWINDOW) && !dropDown) {
            HWND parent = GetParent(h);
            RECT r = OnParent(h);
            InflateRect(&r, 2, 2);
            HDC dc = GetDC(parent);
            if (dc) {
                EdgeSet(dc, r, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE));
                InflateRect(&r, -1, -1);
                EdgeSet(dc, r, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE));
                ReleaseDC(parent, dc);
            }
        } else if (pos && !(pos->flags & SWP_NOMOVE)) {
            // A moved control leaves its frame behind at the old place, which is no longer known
            // here, so the whole parent is redrawn.
            InvalidateRect(GetParent(h), nullptr, TRUE);
        }
        return CallPrevious(h, msg, w, l);
    }
    default: return CallPrevious(h, msg, w, l);
    }
}

// ---- Dialogs: the frame and the flat caption ----

// The frame around a dialog's client area: face, shadow and highlight
// lines, then the caption bar with the system box, the title centred.
void PaintDialogFrame(HWND h, HDC dc, const RECT &all, const ColourSet &set) {
    RECT r = all;
    EdgeSet(dc, r, set.colours[kLight], set.colours[kFrame]);
    InflateRect(&r, -1, -1);
    EdgeSet(dc, r, set.colours[kHighlight], set.colours[kShadow]);
    InflateRect(&r, -1, -1);
    EdgeSet(dc, r, set.colours[kFace], set.colours[kFace]);
    const DWORD style = StyleOf(h);
    // WS_CAPTION consists of two bits, one of them WS_BORDER, so a test for non-zero would take a
    // merely bordered window for a captioned one.
    if ((style & WS_CAPTION) != WS_CAPTION)
        return;
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    // When the thread has no active window at all, the caption is drawn as active.
    const bool active = GetActiveWindow() == h || !GetActiveWindow();
    // With a caption height of 19 and a frame from 0,0 to 300,200, `r` is now 2,2,298,198 and the
    // bar 3,3,297,21, which is 18 pixels high.
    RECT bar{r.left + 1, r.top + 1, r.right - 1, r.top + caption};
    HBRUSH fill = GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    FillRect(dc, &bar, fill);
    int left = bar.left;
    if (style & WS_SYSMENU) {
        // The system box: a square at the left with a black separator.
        RECT box{bar.left, bar.top, bar.left + caption - 1, bar.bottom};
        FillRect(dc, &box, set.brushes[1]);
        // A bar two pixels high in the middle of the box, 3 pixels in from its sides: a box
        // 3,3,21,21 gives 6,11,18,13.
        RECT dash{box.left + 3, (box.top + box.bottom) / 2 - 1, box.right - 3, (box.top + box.bottom) / 2 + 1};
        FillRect(dc, &dash, GetSysColorBrush(COLOR_BTNTEXT));
        RECT line{box.right, bar.top, box.right + 1, bar.bottom};
        FillRect(dc, &line, GetSysColorBrush(COLOR_WINDOWFRAME));
        left = line.right;
    }
    int right = bar.right;
    // Boxes are placed from the right edge inwards, so the maximize box comes first and the
    // minimize box ends up to its left.
    for (DWORD boxStyle : {WS_MAXIMIZEBOX, WS_MINIMIZEBOX})
        if (style & boxStyle) {
            RECT box{right - caption + 1, bar.top, right, bar.bottom};
            DrawEdge(dc, &box, EDGE_RAISED, BF_RECT | BF_MIDDLE);
            right = box.left;
        }
    // The title is centred in what the boxes leave free, not in the whole bar.
    RECT title{left, bar.top, right, bar.bottom};
    HGDIOBJ old = SelectObject(dc, FontOf(h));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    const std::u16string text = TitleOf(h);
    DrawTextW(dc, text.c_str(), -1, &title, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
    SelectObject(dc, old);
}

LRESULT DialogProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_NCPAINT:
        // During a picture of the window, wParam is the DC of the whole
        // picture with the frame around the client area.
        if (w && !(StyleOf(h) & WS_CHILD)) {
            auto dc = reinterpret_cast<HDC>(w);
            RECT all{};
            // The clip box of the picture's DC serves as the outer rectangle of the window.
            GetClipBox(dc, &all);
            PaintDialogFrame(h, dc, all, Current());
            return 1;
        }
        return CallPrevious(h, msg, w, l);
    // TRUE lets the activation change go ahead, while the default handling, which would redraw the
    // system's caption, is not reached.
    case kNcActivate: return TRUE;
    case WM_DESTROY: {
        // The old procedure must run first, because OldLookOff removes the property that holds its
        // address. The children still exist during the parent's WM_DESTROY and can be released as
        // well.
        const LRESULT r = CallPrevious(h, msg, w, l);
        OldLookOff(h, false);
        return r;
    }
    default: return CallPrevious(h, msg, w, l);
    }
}

// ---- Subclassing ----

WNDPROC ProcFor(HWND h) {
    // Null means the class keeps the system's look. OldLookOff asks again and Unsubclass compares
    // the answer, so a window's class must give the same procedure both times.
    WCHAR cls[32] = {};
    GetClassNameW(h, cls, 32);
    if (plat::wicmp(cls, WC_BUTTON) == 0)
        return ButtonProc;
    if (plat::wicmp(cls, WC_STATIC) == 0)
        return StaticProc;
    if (plat::wicmp(cls, WC_EDIT) == 0 || plat::wicmp(cls, WC_LISTBOX) == 0 || plat::wicmp(cls, WC_COMBOBOX) == 0)
        return FramedProc;
    return nullptr;
}

void Subclass(HWND h, WNDPROC proc) {
    // A second subclassing would store our own procedure as the previous one, and CallPrevious
    // would then call itself without end. This check lets OldLookOn be repeated on the same
    // window.
    if (!h || !proc || GetPropW(h, kPropPrevious))
        return;
    // The property is set before the procedure is exchanged, so that the first message to the new
    // one already finds its predecessor.
    SetPropW(h, kPropPrevious, reinterpret_cast<HANDLE>(GetWindowLongPtrW(h, GWLP_WNDPROC)));
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

void Unsubclass(HWND h, WNDPROC proc) {
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(h, kPropPrevious));
    // A procedure someone else put in since is left alone.
    if (!previous || reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)) != proc)
        return;
    // When another procedure lies on top, this is not reached and the property stays: that
    // procedure may still call ours, which needs it to pass messages on.
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemovePropW(h, kPropPrevious);
}

void EachChild(HWND window, const auto &f) {
    // Walks direct children, and below them only the insides of combo boxes; the children of other
    // controls are not visited.
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        f(c);
        // A combo box's own edit (and a simple one's list) look alike.
        WCHAR cls[32] = {};
        GetClassNameW(c, cls, 32);
        if (plat::wicmp(cls, WC_COMBOBOX) == 0)
            for (HWND inner = GetWindow(c, GW_CHILD); inner; inner = GetWindow(inner, GW_HWNDNEXT))
                f(inner);
    }
}

// The CBT hook: the next dialog created is remembered, and at its first
// child's creation it and its children get the look.
LRESULT CbtHookProc(int code, WPARAM w, LPARAM l) {
    Shared &s = S();
    HHOOK mine = nullptr;
    HWND dialog = nullptr;
    {
        // The lock ends with this block. OldLookOn and the next hook run without it, since a
        // window created there on this thread would enter this procedure again and wait for
        // itself.
        std::lock_guard<std::mutex> hold(s.lock);
        const DWORD thread = GetCurrentThreadId();
        // Finds this thread's own hook handle, to be passed to the next hook.
        for (HookEntry &e : s.hooks)
            if (e.thread == thread)
                mine = e.hook;
        if (code == HCBT_CREATEWND) {
            // The class may be given as a name or as an atom, and 32770 is the atom of the
            // system's dialog class. During this notification the dialog itself is not finished,
            // so it is only remembered.
            const auto *create = reinterpret_cast<const CBT_CREATEWNDW *>(l);
            const CREATESTRUCTW *cs = create ? create->lpcs : nullptr;
            const bool isDialog = cs && cs->lpszClass &&
                                  (IS_INTRESOURCE(cs->lpszClass) ? LOWORD(reinterpret_cast<uintptr_t>(cs->lpszClass)) == 32770
                                                                 : plat::wicmp(cs->lpszClass, WC_DIALOG) == 0);
            if (isDialog) {
                // A dialog created before the last one had a child takes its place.
                s.pendingDialog = reinterpret_cast<HWND>(w);
                s.pending = true;
            } else if (s.pending) {
                dialog = s.pendingDialog;
                // Cleared at once, so the dialog's further children do not start the work again.
                s.pending = false;
            }
        }
    }
    if (dialog && IsWindow(dialog))
        OldLookOn(dialog, false);
    // The next hook's answer is returned unchanged, so this one does not itself prevent a window's
    // creation.
    return CallNextHookEx(mine, code, w, l);
}

}  // namespace

void OldLookSheetOpened() {
    Shared &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    // The first sheet starts from nothing. A paint after the last sheet closed may have built a
    // set again through Current, and that one is freed here.
    if (s.sheets++ == 0) {
        FreeSet(s.set);
        s.built = false;
        s.pending = false;
        s.pendingDialog = nullptr;
    }
    BuildSet(s);
}

void OldLookSheetClosed() {
    Shared &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    // The count does not fall below zero, so a close without an open changes nothing.
    if (s.sheets > 0 && --s.sheets == 0) {
        FreeSet(s.set);
        s.built = false;
    }
}

void OldLookColoursChanged() {
    Shared &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    // Nothing is repainted from here; windows take the new colours when they next paint.
    BuildSet(s);
}

void OldLookOn(HWND window, bool childrenOnly) {
    // Classes without a procedure of ours give null, which Subclass ignores.
    EachChild(window, [](HWND c) { Subclass(c, ProcFor(c)); });
    // With `childrenOnly` the window keeps its own procedure, and then nothing removes the look by
    // itself at its destruction: the caller has to call OldLookOff.
    if (!childrenOnly)
        Subclass(window, DialogProc);
}

void OldLookOff(HWND window, bool childrenOnly) {
    EachChild(window, [](HWND c) {
        if (WNDPROC proc = ProcFor(c))
            Unsubclass(c, proc);
    });
    if (!childrenOnly)
        Unsubclass(window, DialogProc);
}

OldLookHook::OldLookHook() {
    // Without the old look nothing is installed, and dialogs are created as usual.
    if (!g.oldLook)
        return;
    Shared &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    const DWORD thread = GetCurrentThreadId();
    // One hook per thread is enough. A nested object returns here without setting `installed_`, so
    // its destructor leaves the outer one's hook in place.
    for (const HookEntry &e : s.hooks)
        if (e.thread == thread)
            return;   // an outer one holds the thread's hook
    for (HookEntry &e : s.hooks)
        if (e.thread == 0) {
            e.hook = SetWindowsHookExW(WH_CBT, CbtHookProc, nullptr, thread);
            if (!e.hook)
                return;
            // The entry is claimed only after the hook was set; a failure leaves it free for
            // another try.
            e.thread = thread;
            installed_ = true;
            return;
        }
}

OldLookHook::~OldLookHook() {
    if (!installed_)
        return;
    Shared &s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    // The entry is found by thread id, so the object must be destroyed on the thread that created
    // it.
    const DWORD thread = GetCurrentThreadId();
    for (HookEntry &e : s.hooks)
        if (e.thread == thread) {
            UnhookWindowsHookEx(e.hook);
            // Resets the thread to 0, which makes the entry free again.
            e = HookEntry{};
        }
}

LONG NotifyPageWindow(HWND page, UINT msg, LPARAM) {
    if (!g.oldLook || !page)
        return 0;
    // A child page sits in a sheet and has no frame of its own to draw, so only its controls get
    // the look. Any other window also gets DialogProc.
    const bool child = (StyleOf(page) & WS_CHILD) != 0;
    // DialogProc undoes the look at its own WM_DESTROY, which is why the branch below handles that
    // message for child pages only.
    if (msg == WM_INITDIALOG)
        OldLookOn(page, child);
    else if (msg == WM_DESTROY && child)
        OldLookOff(page, true);
    return 0;
}

}  // namespace uicore
