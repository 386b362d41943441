// Painters of the predefined controls and of a top-level window's frame,
// in the three-dimensional look of the system colours.  Each painter reads
// its control's state through the control's own messages, asks the
// parent for its colours (WM_CTLCOLOR*) as the system's controls do, and
// offers owner-drawn parts to the parent (WM_DRAWITEM).
#include <algorithm>
#include <string>

#include "internal.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"

namespace usr {

namespace {

// Draws the predefined controls and a top-level window's frame straight into the caller's DC.
// paint_control reads the window's class name and hands over to one painter per class; paint_frame
// is a separate entry for the border and caption. The painters keep nothing between calls: state
// comes fresh from messages, styles and list_layout each time. The order inside a painter matters,
// because parent_brush also leaves the text colour in the DC: a painter that uses that colour
// reads it with GetTextColor before text() overwrites it. Lists and combo boxes share draw_entry,
// and both list boxes and scroll bars draw their bar through paint_track.
DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)); }
DWORD ex_style_of(HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_EXSTYLE)); }

// WM_GETFONT answers null for a control that was given no font, so the system font stands in and
// callers can select the result directly.
HFONT font_of(HWND h) {
    auto f = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
    return f ? f : system_font();
}

// The brush (and text colours, in the DC) the parent gives a control.
HBRUSH parent_brush(HWND h, HDC dc, UINT msg) {
    // The parent may set text and background colours in the DC while it answers, which is why the
    // DC travels in the message.
    HWND parent = GetParent(h);
    auto b = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc),
                                                            reinterpret_cast<LPARAM>(h)))
                    : nullptr;
    // With no parent, or a null answer, the defaults supply both the brush and the DC colours. The
    // brush stays with whoever supplied it, so the painters do not delete it.
    return b ? b : default_ctlcolor(dc, msg);
}

void fill(HDC dc, const RECT &r, int color) { FillRect(dc, &r, GetSysColorBrush(color)); }

RECT client_of(HWND h) {
    RECT r{};
    GetClientRect(h, &r);
    return r;
}

// Takes the rectangle by value, so the caller's copy is unchanged. A width of 10 inset by 3 leaves
// 4; an inset of more than half the size gives an inverted rectangle.
RECT inset(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right - dx, r.bottom - dy}; }

// Text in the control's font: greyed with an embossed highlight when the
// control is disabled and `emboss`, else in the grey text colour.
void text(HDC dc, HWND h, const std::u16string &s, RECT r, UINT format, COLORREF color, bool enabled,
          bool emboss = false) {
    // Only the font is put back at the end. The text colour and the transparent background mode
    // stay changed in the DC, so a caller that needs the parent's colour must have read it
    // beforehand.
    HGDIOBJ old = SelectObject(dc, font_of(h));
    SetBkMode(dc, TRANSPARENT);
    if (enabled) {
        SetTextColor(dc, color);
        DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, format);
    } else if (emboss) {
        // The highlight copy lies one pixel right and down and is drawn first, so the shadow copy
        // covers it where they overlap and only a light rim remains.
        RECT lower{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &lower, format);
        SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
        DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, format);
    } else {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, format);
    }
    SelectObject(dc, old);
}

SIZE measure(HDC dc, HWND h, const std::u16string &s) {
    HGDIOBJ old = SelectObject(dc, font_of(h));
    // The rectangle starts at 0,0, so after DT_CALCRECT its right and bottom are the width and
    // height of the text. The large limits leave room for long lines.
    RECT r{0, 0, 10000, 10000};
    DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_CALCRECT | DT_SINGLELINE);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    // The height is at least one line of the font, so an empty string still measures as a full
    // line.
    return SIZE{r.right, std::max<LONG>(r.bottom, tm.tmHeight)};
}

// A small filled triangle pointing up, down, left or right inside r.
enum class Arrow { Up, Down, Left, Right };
// Builds the triangle from n strips, each one pixel thick. With n = 4 an upward arrow has rows 1,
// 3, 5 and 7 pixels wide; a downward one has the same rows in reverse, and the sideways arrows use
// columns instead.
void arrow(HDC dc, const RECT &r, Arrow dir, COLORREF color) {
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // A quarter of the shorter side, but at least 2 so that a tiny button still shows a shape: a
    // 16 by 16 rectangle gives 4.
    const int n = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    HBRUSH b = CreateSolidBrush(color);
    for (int i = 0; i < n; ++i) {
        RECT line{};
        switch (dir) {
        case Arrow::Up: line = {cx - i, cy - n / 2 + i, cx + i + 1, cy - n / 2 + i + 1}; break;
        case Arrow::Down: line = {cx - (n - 1 - i), cy - n / 2 + i, cx + (n - 1 - i) + 1, cy - n / 2 + i + 1}; break;
        case Arrow::Left: line = {cx - n / 2 + i, cy - i, cx - n / 2 + i + 1, cy + i + 1}; break;
        case Arrow::Right: line = {cx - n / 2 + i, cy - (n - 1 - i), cx - n / 2 + i + 1, cy + (n - 1 - i) + 1}; break;
        }
        FillRect(dc, &line, b);
    }
    DeleteObject(b);
}

// A raised button face with an arrow; greyed arrows are embossed.
void arrow_button(HDC dc, RECT r, Arrow dir, bool enabled, bool pushed = false) {
    if (pushed) {
        fill(dc, r, COLOR_BTNFACE);
        FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
        r = RECT{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
    } else {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    }
    if (enabled) {
        arrow(dc, r, dir, GetSysColor(COLOR_BTNTEXT));
    } else {
        // The light copy goes down first and one pixel lower right, so the shadow copy drawn next
        // covers most of it, as text() does for embossed captions.
        arrow(dc, RECT{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1}, dir, GetSysColor(COLOR_BTNHIGHLIGHT));
        arrow(dc, r, dir, GetSysColor(COLOR_BTNSHADOW));
    }
}

// Controls with a border get the sunken edge inside their rectangle (the
// windows here have no frame of their own).
RECT bordered(HDC dc, HWND h, RECT r) {
    // BF_ADJUST shrinks r to the area inside the edge, and that is what the caller gets back to
    // paint in. Without either style r comes back unchanged.
    if ((style_of(h) & WS_BORDER) || (ex_style_of(h) & WS_EX_CLIENTEDGE)) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    return r;
}

// ---- Buttons ----

// The check mark of a check box, 7 by 7 pixels from its corner.
void check_mark(HDC dc, int x, int y, COLORREF color) {
    static const char *const rows[7] = {"......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#...."};
    HBRUSH b = CreateSolidBrush(color);
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i)
            if (rows[j][i] == '#') {
                RECT p{x + i, y + j, x + i + 1, y + j + 1};
                FillRect(dc, &p, b);
            }
    DeleteObject(b);
}

// Serves both check boxes and radio buttons: only the box differs, while background, caption and
// focus rectangle are shared. The parent is asked with the static message for both kinds.
void paint_check(HWND h, HDC dc, bool radio) {
    const DWORD style = style_of(h);
    const RECT r = client_of(h);
    // Must come before the GetTextColor below, since the parent sets the caption's colour while it
    // supplies this brush.
    FillRect(dc, &r, parent_brush(h, dc, WM_CTLCOLORSTATIC));
    const COLORREF textColor = GetTextColor(dc);
    const UINT state = static_cast<UINT>(SendMessageW(h, BM_GETSTATE, 0, 0));
    const bool enabled = IsWindowEnabled(h);
    const bool right = (style & BS_LEFTTEXT) != 0;
    const int box = radio ? 12 : 13;
    // Centres the box vertically: a client height of 20 and a 13-pixel box give a top of 3.
    const int top = (r.bottom - box) / 2;
    const int left = right ? r.right - box : 0;
    // A disabled box, or one being pressed, is filled with the button face instead of the window
    // colour.
    const bool white = enabled && !(state & BST_PUSHED);
    if (radio) {
        HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
        HBRUSH face = CreateSolidBrush(GetSysColor(white ? COLOR_WINDOW : COLOR_BTNFACE));
        HGDIOBJ oldPen = SelectObject(dc, shadow), oldBrush = SelectObject(dc, face);
        Ellipse(dc, left, top, left + box, top + box);
        SelectObject(dc, dark);
        // The null brush keeps the second, inner circle from painting over the face that the first
        // one filled.
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        Ellipse(dc, left + 1, top + 1, left + box - 1, top + box - 1);
        if (state & BST_CHECKED) {
            HBRUSH dot = CreateSolidBrush(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
            SelectObject(dc, GetStockObject(NULL_PEN));
            SelectObject(dc, dot);
            Ellipse(dc, left + 4, top + 4, left + 9, top + 9);
            // Puts the face brush back so that the dot is no longer selected when it is deleted;
            // GDI objects must not be deleted while a DC holds them.
            SelectObject(dc, face);
            DeleteObject(dot);
        }
        // The original pen and brush return to the DC before the three created objects are
        // deleted, for the same reason.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(shadow);
        DeleteObject(dark);
        DeleteObject(face);
    } else {
        RECT b{left, top, left + box, top + box};
        // The sunken edge takes two pixels on each side, so BF_ADJUST leaves 9 by 9 of the 13 by
        // 13 box for the fill and the mark.
        DrawEdge(dc, &b, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        fill(dc, b, white ? COLOR_WINDOW : COLOR_BTNFACE);
        // The low two bits hold the check state; the pushed and focus flags sit in higher bits and
        // would spoil the comparisons below.
        const UINT check = state & 3;
        if (check == BST_CHECKED) check_mark(dc, b.left + 2, b.top + 2, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
        else if (check == BST_INDETERMINATE) check_mark(dc, b.left + 2, b.top + 2, GetSysColor(COLOR_BTNSHADOW));
    }
    WCHAR title[256] = {};
    GetWindowTextW(h, title, 256);
    // Leaves four pixels between box and caption. In a control 100 wide with a 13-pixel box the
    // caption runs from 17 to 100, or from 0 to 83 when the box is on the right.
    RECT t = right ? RECT{0, r.top, r.right - box - 4, r.bottom} : RECT{box + 4, r.top, r.right, r.bottom};
    text(dc, h, title, t, DT_SINGLELINE | DT_VCENTER | (right ? DT_RIGHT : DT_LEFT), textColor, enabled);
    // An empty caption gets no focus rectangle, as there would be no text to surround.
    if ((state & BST_FOCUS) && title[0]) {
        const SIZE s = measure(dc, h, title);
        // Right-aligned captions start at the far edge less their width, so the focus rectangle
        // hugs the text itself and not the whole caption area.
        const int x0 = right ? t.right - s.cx : t.left;
        RECT f{x0 - 1, (r.bottom - s.cy) / 2 - 1, x0 + s.cx + 1, (r.bottom + s.cy) / 2 + 1};
        DrawFocusRect(dc, &f);
    }
}

// The inside of the box is not filled; only the etched frame and the strip behind the title are
// drawn, so whatever already lies within the frame keeps its pixels.
void paint_group(HWND h, HDC dc) {
    RECT r = client_of(h);
    HBRUSH brush = parent_brush(h, dc, WM_CTLCOLORSTATIC);
    const COLORREF textColor = GetTextColor(dc);
    WCHAR title[256] = {};
    GetWindowTextW(h, title, 256);
    // A box without a title is measured with a letter instead, so its top line sits at the same
    // half-line height as that of a titled box.
    const SIZE s = measure(dc, h, title[0] ? title : u"M");
    // The top edge starts half a text line down, so it runs through the middle of the title: a
    // text height of 16 puts it at 8.
    RECT frame{r.left, r.top + s.cy / 2, r.right, r.bottom};
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (title[0]) {
        const SIZE ts = measure(dc, h, title);
        // The title's strip is wiped out of the frame after the edge is drawn. A title 50 wide
        // clears 8 to 62 and is written from 10, leaving two pixels free on each side; the limit
        // keeps a long title off the right edge.
        RECT t{8, 0, std::min<LONG>(8 + ts.cx + 4, r.right - 2), ts.cy};
        FillRect(dc, &t, brush);
        t.left += 2;
        text(dc, h, title, t, DT_SINGLELINE | DT_LEFT, textColor, IsWindowEnabled(h));
    }
}

void paint_push(HWND h, HDC dc) {
    RECT r = client_of(h);
    const DWORD type = style_of(h) & BS_TYPEMASK;
    const UINT state = static_cast<UINT>(SendMessageW(h, BM_GETSTATE, 0, 0));
    // The parent still gets its message, but its brush and colours are not used: the face is
    // filled with the button colour and the caption takes the button text colour.
    parent_brush(h, dc, WM_CTLCOLORBTN);
    fill(dc, r, COLOR_BTNFACE);
    // The default button wears an extra one-pixel dark frame, and everything after it, focus
    // rectangle included, moves in by one pixel.
    if (type == BS_DEFPUSHBUTTON) {
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        r = inset(r, 1, 1);
    }
    const bool pushed = (state & BST_PUSHED) != 0;
    if (pushed)
        FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    else
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    WCHAR title[256] = {};
    GetWindowTextW(h, title, 256);
    // The caption moves one pixel right and down while the button is held, which together with the
    // flat frame makes it look pressed.
    RECT t = pushed ? RECT{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1} : r;
    text(dc, h, title, t, DT_SINGLELINE | DT_VCENTER | DT_CENTER, GetSysColor(COLOR_BTNTEXT), IsWindowEnabled(h),
         true);
    if (state & BST_FOCUS) {
        RECT f = inset(r, 3, 3);
        DrawFocusRect(dc, &f);
    }
}

// The type is a value within BS_TYPEMASK and not a set of flags, so it is compared whole. Types
// without a case of their own are drawn as push buttons.
void paint_button(HWND h, HDC dc) {
    switch (style_of(h) & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: paint_check(h, dc, false); break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: paint_check(h, dc, true); break;
    case BS_GROUPBOX: paint_group(h, dc); break;
    case BS_OWNERDRAW: {
        const UINT state = static_cast<UINT>(SendMessageW(h, BM_GETSTATE, 0, 0));
        // The structure lives on the stack and is only valid during the SendMessageW below.
        // Nothing is painted beforehand, so the parent is responsible for the whole client area.
        DRAWITEMSTRUCT d{ODT_BUTTON,
                         static_cast<UINT>(GetDlgCtrlID(h)),
                         0,
                         ODA_DRAWENTIRE,
                         ((state & BST_PUSHED) ? ODS_SELECTED : 0u) | ((state & BST_FOCUS) ? ODS_FOCUS : 0u) |
                             (IsWindowEnabled(h) ? 0u : ODS_DISABLED),
                         h,
                         dc,
                         client_of(h),
                         0};
        SendMessageW(GetParent(h), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
        break;
    }
    default: paint_push(h, dc); break;
    }
}

// ---- Static controls ----

void paint_static(HWND h, HDC dc) {
    // The type decides first. Rectangles, frames and etched lines use fixed system colours and
    // return without asking the parent, owner-drawn ones go to the parent, and the rest share the
    // background fill below.
    const DWORD style = style_of(h);
    const DWORD type = style & SS_TYPEMASK;
    RECT r = client_of(h);
    switch (type) {
    case SS_BLACKRECT: fill(dc, r, COLOR_WINDOWFRAME); return;
    case SS_GRAYRECT: fill(dc, r, COLOR_BTNSHADOW); return;
    case SS_WHITERECT: fill(dc, r, COLOR_BTNHIGHLIGHT); return;
    case SS_BLACKFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
    case SS_ETCHEDHORZ: DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP); return;
    case SS_ETCHEDVERT: DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT); return;
    case SS_ETCHEDFRAME: DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT); return;
    case SS_OWNERDRAW: {
        DRAWITEMSTRUCT d{5, static_cast<UINT>(GetDlgCtrlID(h)), 0, ODA_DRAWENTIRE,
                         IsWindowEnabled(h) ? 0u : ODS_DISABLED, h, dc, r, 0};
        SendMessageW(GetParent(h), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
        return;
    }
    default: break;
    }
    HBRUSH brush = parent_brush(h, dc, WM_CTLCOLORSTATIC);
    const COLORREF textColor = GetTextColor(dc);
    FillRect(dc, &r, brush);
    // Drawn after the fill, which would otherwise cover it; BF_ADJUST then moves the picture or
    // text inside the edge.
    if (style & SS_SUNKEN) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    if (type == SS_BITMAP) {
        // The bitmap still belongs to the control, so it is only selected and copied here. If
        // there is none, or its size can't be read, the plain background remains.
        auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(h, STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP bm{};
        if (bitmap && GetObjectW(bitmap, sizeof bm, &bm)) {
            HDC src = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(src, bitmap);
            // A bitmap 40 wide in an area of 100 starts at 30. One larger than the area gets a
            // start outside it, so both sides are cut about equally.
            const int x = (style & SS_CENTERIMAGE) ? (r.left + r.right - bm.bmWidth) / 2 : r.left;
            const int y = (style & SS_CENTERIMAGE) ? (r.top + r.bottom - bm.bmHeight) / 2 : r.top;
            BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);
            // The bitmap has to leave the temporary DC before that DC goes, so that it is free to
            // be selected again at the next paint.
            SelectObject(src, old);
            DeleteDC(src);
        }
        return;
    }
    if (type == SS_ICON) return;   // icons have no pixels here
    WCHAR title[1024] = {};
    GetWindowTextW(h, title, 1024);
    // Unless SS_NOPREFIX is set, an ampersand in the text marks the next letter for underlining
    // instead of being shown.
    UINT format = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    switch (type) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP: format |= DT_LEFT | DT_SINGLELINE; break;
    default: format |= DT_LEFT | DT_WORDBREAK; break;
    }
    // For text this style means vertical centring, which DrawTextW does only for single lines, so
    // word breaking has to be taken out again.
    if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    text(dc, h, title, r, format | DT_EXPANDTABS, textColor, IsWindowEnabled(h));
}

// ---- Edits ----

void paint_edit(HWND h, HDC dc) {
    const DWORD style = style_of(h);
    // The edge comes first and r shrinks to its inside, so the background fill below cannot cover
    // it.
    RECT r = bordered(dc, h, client_of(h));
    const bool enabled = IsWindowEnabled(h);
    // Read-only and disabled edits ask with the static message, which lets the parent give them
    // its static colours instead of those of an editable field.
    HBRUSH brush = parent_brush(h, dc, enabled && !(style & ES_READONLY) ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    const COLORREF textColor = GetTextColor(dc);
    FillRect(dc, &r, brush);
    const std::u16string s = shown_text(h);
    RECT t = inset(r, 2, 0);
    // Multi-line text wraps from the top; a single line is centred vertically. Ampersands are
    // shown as they stand in both.
    UINT format = DT_NOPREFIX | ((style & ES_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER);
    if (style & ES_CENTER) format |= DT_CENTER;
    else if (style & ES_RIGHT) format |= DT_RIGHT;
    text(dc, h, s, t, format, textColor, enabled);
    // The selection shows while the edit has the focus.
    DWORD a = 0, b = 0;
    SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    // Since a is below b, checking b against the length bounds both substr calls. Multi-line edits
    // are left out because the positions below are worked out for one line only.
    if (GetFocus() == h && a < b && b <= s.size() && !(style & ES_MULTILINE)) {
        // Measuring the prefixes gives the ends of the selection: if the text before it is 20 wide
        // and the text up to its end is 50, the band runs from x0 + 20 to x0 + 50.
        const SIZE whole = measure(dc, h, s), before = measure(dc, h, s.substr(0, a)),
                   upto = measure(dc, h, s.substr(0, b));
        // x0 is where DrawTextW put the first character, worked out again from the alignment so
        // that the band falls on the text already drawn.
        LONG x0 = t.left;
        if (style & ES_CENTER) x0 = (t.left + t.right - whole.cx) / 2;
        else if (style & ES_RIGHT) x0 = t.right - whole.cx;
        RECT sel{x0 + (a ? before.cx : 0), (t.top + t.bottom - whole.cy) / 2, x0 + upto.cx,
                 (t.top + t.bottom + whole.cy) / 2};
        // The band covers that part of the normal text, and the selected characters are then
        // written again in the highlight colour.
        fill(dc, sel, COLOR_HIGHLIGHT);
        text(dc, h, s.substr(a, b - a), sel, DT_NOPREFIX | DT_SINGLELINE | DT_LEFT, GetSysColor(COLOR_HIGHLIGHTTEXT),
             true);
    }
}

// ---- Scroll bars, trackbars, up-down controls ----

void paint_track(HDC dc, RECT r, bool vertical, int min, int max, int pos, bool enabled) {
    // The bar's thickness sets the size of its square buttons and thumb. Example: 16 wide and 116
    // tall gives buttons at 0 to 16 and 100 to 116, a track of 84 and 68 pixels of travel;
    // position 50 in a range of 0 to 100 puts the thumb at 50 to 66.
    const int side = vertical ? r.right - r.left : r.bottom - r.top;
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    // Two square buttons would overlap in a bar this short, so it is shown as a plain face.
    if (length < 2 * side) {
        fill(dc, r, COLOR_BTNFACE);
        return;
    }
    RECT first = vertical ? RECT{r.left, r.top, r.right, r.top + side} : RECT{r.left, r.top, r.left + side, r.bottom};
    RECT last = vertical ? RECT{r.left, r.bottom - side, r.right, r.bottom}
                         : RECT{r.right - side, r.top, r.right, r.bottom};
    // Both arrows are greyed when the control is disabled or the range is empty, as there is
    // nowhere to scroll.
    arrow_button(dc, first, vertical ? Arrow::Up : Arrow::Left, enabled && max > min);
    arrow_button(dc, last, vertical ? Arrow::Down : Arrow::Right, enabled && max > min);
    RECT track = vertical ? RECT{r.left, first.bottom, r.right, last.top} : RECT{first.right, r.top, last.left, r.bottom};
    // The track: the face and white, every other pixel.
    const WORD pattern[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
    // A one-bit pattern takes its colours from the DC when it is painted: 0 bits use the text
    // colour and 1 bits the background colour. Both are therefore set before the fill and put back
    // after it.
    HBITMAP bits = CreateBitmap(8, 8, 1, 1, pattern);
    HBRUSH dither = bits ? CreatePatternBrush(bits) : nullptr;
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNFACE));
    const COLORREF oldBk = SetBkColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    // If the bitmap or the brush could not be made, the track falls back to the plain scroll bar
    // colour.
    if (dither) FillRect(dc, &track, dither);
    else fill(dc, track, COLOR_SCROLLBAR);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    if (dither) DeleteObject(dither);
    if (bits) DeleteObject(bits);
    const int room = (vertical ? track.bottom - track.top : track.right - track.left) - side;
    // No thumb is drawn when the range is empty or the track is shorter than the thumb. This also
    // keeps the division below from dividing by zero.
    if (!enabled || max <= min || room < 0) return;
    // The clamp keeps a position outside the range on the track. The product is taken in 64 bits
    // because travel times range can exceed an int: 500 pixels times 10,000,000 already does.
    const int at = static_cast<int>(static_cast<long long>(room) * (std::clamp(pos, min, max) - min) / (max - min));
    RECT thumb = vertical ? RECT{r.left, track.top + at, r.right, track.top + at + side}
                          : RECT{track.left + at, r.top, track.left + at + side, r.bottom};
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

void paint_scrollbar(HWND h, HDC dc) {
    parent_brush(h, dc, WM_CTLCOLORSCROLLBAR);
    int min = 0, max = 0;
    // The range comes back through the two pointers; min and max start at 0, so an unanswered
    // message reads as an empty range.
    SendMessageW(h, SBM_GETRANGE, reinterpret_cast<WPARAM>(&min), reinterpret_cast<LPARAM>(&max));
    const int pos = static_cast<int>(SendMessageW(h, SBM_GETPOS, 0, 0));
    paint_track(dc, client_of(h), (style_of(h) & SBS_VERT) != 0, min, max, pos, IsWindowEnabled(h));
}

void paint_trackbar(HWND h, HDC dc) {
    RECT r = client_of(h);
    FillRect(dc, &r, parent_brush(h, dc, WM_CTLCOLORSTATIC));
    const int min = static_cast<int>(SendMessageW(h, TBM_GETRANGEMIN, 0, 0));
    const int max = static_cast<int>(SendMessageW(h, TBM_GETRANGEMAX, 0, 0));
    const int pos = static_cast<int>(SendMessageW(h, TBM_GETPOS, 0, 0));
    const int mid = (r.top + r.bottom) / 2;
    // The channel stops eight pixels short of each end of the control and is four pixels high
    // around the middle line.
    RECT channel{r.left + 8, mid - 2, r.right - 8, mid + 2};
    DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
    const int room = channel.right - channel.left - 10;
    // In a control 200 wide the channel runs from 8 to 192 and the travel is 174, so position 5 of
    // 0 to 10 gives 87 and a thumb from 95 to 106. An empty range or too little room leaves the
    // thumb at the left end, without dividing by zero.
    const int at = max > min && room > 0
                       ? static_cast<int>(static_cast<long long>(room) * (std::clamp(pos, min, max) - min) / (max - min))
                       : 0;
    RECT thumb{channel.left + at, mid - 10, channel.left + at + 11, mid + 10};
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

void paint_updown(HWND h, HDC dc) {
    const RECT r = client_of(h);
    const bool horizontal = (style_of(h) & 0x40) != 0;   // UDS_HORZ
    const bool enabled = IsWindowEnabled(h);
    if (horizontal) {
        // The halves share the middle coordinate, so no gap appears; with an odd width of 17 the
        // first button gets 8 pixels and the second 9.
        const int mid = (r.left + r.right) / 2;
        arrow_button(dc, RECT{r.left, r.top, mid, r.bottom}, Arrow::Left, enabled);
        arrow_button(dc, RECT{mid, r.top, r.right, r.bottom}, Arrow::Right, enabled);
    } else {
        const int mid = (r.top + r.bottom) / 2;
        arrow_button(dc, RECT{r.left, r.top, r.right, mid}, Arrow::Up, enabled);
        arrow_button(dc, RECT{r.left, mid, r.right, r.bottom}, Arrow::Down, enabled);
    }
}

// ---- Lists and combo boxes ----

bool owner_drawn(HWND h, bool combo) {
    // List boxes and combo boxes keep their owner-draw flags in different style bits, so the
    // caller has to say which kind h is.
    const DWORD style = style_of(h);
    return combo ? (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0
                 : (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}

std::u16string entry_text(HWND h, bool combo, int i) {
    const LRESULT n = SendMessageW(h, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    // A negative length is the control's error answer. Errors, empty entries and entries above
    // 4096 characters all come back as an empty string.
    if (n <= 0 || n > 4096) return {};
    // One extra character makes room for the terminating null that the control writes; the resize
    // below drops it again.
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    SendMessageW(h, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n));
    return s;
}

// One entry: offered to the parent when owner-drawn, else its text with
// tab stops (in dialog units of the font's quarter width).
void draw_entry(HWND h, HDC dc, bool combo, int i, RECT rc, UINT state, const ListLayout &lay, COLORREF textColor,
                HBRUSH brush) {
    if (owner_drawn(h, combo)) {
        // The application's own value for the entry goes along in the structure, so the parent can
        // find what it has to draw.
        const auto data = static_cast<ULONG_PTR>(
            SendMessageW(h, combo ? CB_GETITEMDATA : LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        DRAWITEMSTRUCT d{combo ? ODT_COMBOBOX : ODT_LISTBOX,
                         static_cast<UINT>(GetDlgCtrlID(h)),
                         static_cast<UINT>(i),
                         ODA_DRAWENTIRE,
                         state | (IsWindowEnabled(h) ? 0u : ODS_DISABLED),
                         h,
                         dc,
                         rc,
                         data};
        // The clip keeps the parent's drawing within this entry, and RestoreDC undoes the clip
        // along with any font, colour or mode the parent left selected, so the next entry starts
        // clean.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, rc.left, rc.top, rc.right, rc.bottom);
        SendMessageW(GetParent(h), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
        RestoreDC(dc, saved);
        return;
    }
    const bool selected = (state & ODS_SELECTED) != 0;
    if (selected) fill(dc, rc, COLOR_HIGHLIGHT);
    else FillRect(dc, &rc, brush);
    const COLORREF color = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : textColor;
    std::u16string s = entry_text(h, combo, i);
    // Tabs move to the tab stops of a list box that asks for them; other
    // entries show them as blanks.
    if (combo || !(style_of(h) & LBS_USETABSTOPS)) std::replace(s.begin(), s.end(), u'\t', u' ');
    const SIZE units = font_units(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
    size_t start = 0;
    LONG x = rc.left + 2;
    // Using <= lets an empty string, or the empty part after a final tab, go through once; the
    // loop normally ends at the break when no tab is left.
    for (size_t k = 0; start <= s.size(); ++k) {
        size_t tab = s.find(u'\t', start);
        std::u16string part = s.substr(start, tab == std::u16string::npos ? std::u16string::npos : tab - start);
        RECT t{x, rc.top, rc.right, rc.bottom};
        text(dc, h, part, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, color, IsWindowEnabled(h));
        if (tab == std::u16string::npos) break;
        // The k-th tab goes to the k-th stop, however far the text before it reached; past the
        // list, stops fall every 32 units. With an average width of 8 and a single stop of 40, the
        // first tab leads to 80 pixels (40 * 8 / 4) and the second to 128, both counted from the
        // text's left margin.
        const int stop = k < lay.tabstops.size() ? lay.tabstops[k] : static_cast<int>(32 * (k + 1));
        x = rc.left + 2 + stop * units.cx / 4;
        start = tab + 1;
    }
    // Comes last so that neither the fill nor the text covers the focus rectangle.
    if (state & ODS_FOCUS) DrawFocusRect(dc, &rc);
}

void paint_list(HWND h, HDC dc) {
    ListLayout lay;
    // Without a layout there is nothing to place the entries by, so the control is left unpainted.
    if (!list_layout(h, lay)) return;
    RECT r = bordered(dc, h, client_of(h));
    HBRUSH brush = parent_brush(h, dc, WM_CTLCOLORLISTBOX);
    const COLORREF textColor = GetTextColor(dc);
    FillRect(dc, &r, brush);
    // At least 1, because the item height is a divisor just below and the step between rows.
    const int ih = std::max(1, lay.item_height);
    const DWORD style = style_of(h);
    const bool columns = (style & LBS_MULTICOLUMN) && lay.column_width > 0;
    // Counts whole rows only: a height of 100 with rows of 16 gives 6.
    const int perColumn = std::max(1, static_cast<int>(r.bottom - r.top) / ih);
    if (!columns && (style & WS_VSCROLL) && lay.count > perColumn) {
        const int side = GetSystemMetrics(SM_CXVSCROLL);
        // The range ends at the last useful top entry: with 20 entries and 6 visible it runs from
        // 0 to 14, so the thumb reaches the bottom when the last entry comes into view.
        paint_track(dc, RECT{r.right - side, r.top, r.right, r.bottom}, true, 0, lay.count - perColumn, lay.top,
                    IsWindowEnabled(h));
        // Takes the bar's width off before the clip and the rows are worked out, so entries do not
        // run under it.
        r.right -= side;
    }
    const int saved = SaveDC(dc);
    // The last row may be cut by the lower edge; the clip keeps it, and a column cut at the right,
    // off the border and the bar.
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    const bool multiple = (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
    for (int i = std::max(0, lay.top); i < lay.count; ++i) {
        // The place of the entry counted from the first one shown. With columns it fills downwards
        // first: k = 8 with 6 rows lands in column 1, row 2.
        const int k = i - lay.top;
        RECT rc = columns ? RECT{r.left + (k / perColumn) * lay.column_width, r.top + (k % perColumn) * ih,
                                 r.left + (k / perColumn + 1) * lay.column_width, r.top + (k % perColumn + 1) * ih}
                          : RECT{r.left, r.top + k * ih, r.right, r.top + (k + 1) * ih};
        // Places only move down or to the right as i grows, so the first entry outside ends the
        // loop and a long list costs no more than its visible part.
        if (rc.top >= r.bottom || rc.left >= r.right) break;
        // With multiple selection each entry has to be asked for; the test for more than 0 treats
        // the negative error answer as not selected. With single selection the current entry is
        // the selected one.
        const bool selected = multiple ? SendMessageW(h, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 : i == lay.cursel;
        UINT state = selected ? ODS_SELECTED : 0;
        if (GetFocus() == h && i == lay.cursel) state |= ODS_FOCUS;
        draw_entry(h, dc, false, i, rc, state, lay, textColor, brush);
    }
    RestoreDC(dc, saved);
}

void paint_combo(HWND h, HDC dc) {
    ListLayout lay;
    if (!list_layout(h, lay)) return;
    const RECT all = client_of(h);
    // Eight pixels on top of the entry height hold the edge and margins: an entry of 16 gives a
    // field of 24, and after two pixels of edge and one of margin on each side 18 are left. A
    // lower control limits the field to its own height.
    const int fieldHeight = std::min<LONG>(lay.item_height + 8, all.bottom);
    RECT field{0, 0, all.right, fieldHeight};
    const bool enabled = IsWindowEnabled(h);
    DrawEdge(dc, &field, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    HBRUSH brush = parent_brush(h, dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    const COLORREF textColor = GetTextColor(dc);
    FillRect(dc, &field, brush);
    const int side = GetSystemMetrics(SM_CXVSCROLL);
    // field has already shrunk to the inside of its edge, so the button sits within the sunken
    // border.
    arrow_button(dc, RECT{field.right - side, field.top, field.right, field.bottom}, Arrow::Down, enabled);
    RECT entry{field.left + 1, field.top + 1, field.right - side - 1, field.bottom - 1};
    const bool focus = GetFocus() == h;
    // A negative cursel means that nothing is chosen, and the field keeps only its background.
    // ODS_COMBOBOXEDIT tells an owner-drawing parent that this is the field and not a row of the
    // list.
    if (lay.cursel >= 0)
        draw_entry(h, dc, true, lay.cursel, entry,
                   ODS_COMBOBOXEDIT | (focus && enabled ? ODS_SELECTED | ODS_FOCUS : 0u), lay, textColor, brush);
    // An open drop-down list lies below the field.
    if (lay.dropped && all.bottom > fieldHeight + 2) {
        // Uses the part of the client area under the field, so the list appears only when the
        // control's window is tall enough to hold it.
        RECT list{0, fieldHeight, all.right, all.bottom};
        FrameRect(dc, &list, GetSysColorBrush(COLOR_WINDOWFRAME));
        list = inset(list, 1, 1);
        HBRUSH white = parent_brush(h, dc, WM_CTLCOLORLISTBOX);
        FillRect(dc, &list, white);
        const int ih = std::max(1, lay.item_height);
        // Stops before a row that would not fit whole, since no clip is set here: 50 pixels with
        // rows of 16 show three entries.
        for (int i = 0; i < lay.count && list.top + (i + 1) * ih <= list.bottom; ++i)
            draw_entry(h, dc, true, i, RECT{list.left, list.top + i * ih, list.right, list.top + (i + 1) * ih},
                       i == lay.cursel ? ODS_SELECTED : 0u, lay, textColor, white);
    }
}

// ---- Tab controls ----

void paint_tabs(HWND h, HDC dc) {
    const RECT r = client_of(h);
    const int count = static_cast<int>(SendMessageW(h, TCM_GETITEMCOUNT, 0, 0));
    const int current = static_cast<int>(SendMessageW(h, TCM_GETCURSEL, 0, 0));
    // The body lies below the rows of tabs the control laid out.
    RECT area{r.left, r.top, r.right, r.top};
    // Passing FALSE asks the control to turn an outer rectangle into the display area within it;
    // only the resulting top is used, as the place where the rows of tabs end.
    SendMessageW(h, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    // The body starts at least 18 pixels down, even if the control answers with less.
    const LONG bodyTop = std::max<LONG>(area.top, r.top + 18);
    RECT body{r.left, bodyTop, r.right, r.bottom};
    DrawEdge(dc, &body, EDGE_RAISED, BF_RECT);
    // The tabs, the chosen one last: it stands out of its row and opens
    // into the body.
    RECT chosen{};
    // The first pass draws all tabs but the current one, the second only that one, so its widened
    // sides lie over its neighbours.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < count; ++i) {
            const bool selected = i == current;
            if (selected != (pass == 1)) continue;
            RECT t{};
            if (!SendMessageW(h, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&t))) continue;
            WCHAR title[128] = {};
            TCITEMW item{TCIF_TEXT, 0, 0, title, 128, -1, 0};
            SendMessageW(h, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            if (selected) {
                // The chosen tab grows two pixels to each side and one downwards, while the others
                // start two pixels lower: a tab from 10 to 60 is drawn from 8 to 62.
                t = RECT{t.left - 2, t.top, t.right + 2, t.bottom + 1};
                chosen = t;
            } else {
                t.top += 2;
            }
            fill(dc, t, COLOR_BTNFACE);
            // The light strips on the left and top stop short of the corners, and a single pixel
            // joins them at a slant, which makes the tab look rounded. Two darker strips shade the
            // right side.
            fill(dc, RECT{t.left, t.top + 2, t.left + 1, t.bottom}, COLOR_BTNHIGHLIGHT);
            fill(dc, RECT{t.left + 2, t.top, t.right - 2, t.top + 1}, COLOR_BTNHIGHLIGHT);
            fill(dc, RECT{t.left + 1, t.top + 1, t.left + 2, t.top + 2}, COLOR_BTNHIGHLIGHT);
            fill(dc, RECT{t.right - 2, t.top + 1, t.right - 1, t.bottom}, COLOR_BTNSHADOW);
            fill(dc, RECT{t.right - 1, t.top + 2, t.right, t.bottom}, COLOR_3DDKSHADOW);
            RECT label{t.left, t.top + 1, t.right, t.bottom};
            text(dc, h, title, label, DT_SINGLELINE | DT_VCENTER | DT_CENTER, GetSysColor(COLOR_BTNTEXT),
                 IsWindowEnabled(h));
            if (selected && GetFocus() == h) {
                RECT f = inset(label, 3, 2);
                DrawFocusRect(dc, &f);
            }
        }
    // Wipes the body's two-pixel top edge beneath the chosen tab, so the tab and body join; it has
    // to follow the body's DrawEdge. chosen stays empty when no tab is current, and then the edge
    // remains whole.
    if (chosen.right > chosen.left)
        fill(dc, RECT{chosen.left + 1, bodyTop, chosen.right - 2, bodyTop + 2}, COLOR_BTNFACE);
}

}  // namespace

bool is_control_class(HWND hwnd, const char16_t *name) {
    WCHAR cls[64] = {};
    // A window whose class name can't be read matches no name.
    return GetClassNameW(hwnd, cls, 64) && plat::wicmp(cls, name) == 0;
}

// Stands in for a parent that gives no colours. Edits and list boxes get the window colour, scroll
// bars their own, and everything else the button face. A null dc is allowed and yields just the
// brush, which belongs to the system and must not be deleted.
HBRUSH default_ctlcolor(HDC dc, UINT msg) {
    const bool white = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
    if (dc) {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(white ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    return GetSysColorBrush(white ? COLOR_WINDOW : msg == WM_CTLCOLORSCROLLBAR ? COLOR_SCROLLBAR : COLOR_BTNFACE);
}

// Returns false, with nothing drawn, when the class name can't be read or has no painter here, so
// the caller can tell that the window is still unpainted. A true result means only that a painter
// was called: lists and combo boxes may still draw nothing without a layout.
bool paint_control(HWND hwnd, HDC dc) {
    WCHAR cls[64] = {};
    if (!GetClassNameW(hwnd, cls, 64)) return false;
    auto is = [&](const char16_t *name) { return plat::wicmp(cls, name) == 0; };
    if (is(WC_BUTTON)) paint_button(hwnd, dc);
    else if (is(WC_STATIC)) paint_static(hwnd, dc);
    else if (is(WC_EDIT)) paint_edit(hwnd, dc);
    else if (is(WC_LISTBOX)) paint_list(hwnd, dc);
    else if (is(WC_COMBOBOX)) paint_combo(hwnd, dc);
    else if (is(WC_SCROLLBAR)) paint_scrollbar(hwnd, dc);
    else if (is(TRACKBAR_CLASSW)) paint_trackbar(hwnd, dc);
    else if (is(UPDOWN_CLASSW)) paint_updown(hwnd, dc);
    else if (is(WC_TABCONTROLW)) paint_tabs(hwnd, dc);
    else if (is(u"SysTreeView32")) paint_treeview(hwnd, dc);
    else return false;
    return true;
}

void paint_frame(HWND hwnd, HDC dc, const RECT &all, int border, int caption) {
    RECT r = all;
    if (border >= 2) {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    } else if (border == 1) {
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        r = inset(r, 1, 1);
    }
    if (!caption) return;
    // Counted from the outer rectangle and the full border width, because r has lost only the
    // drawn edge, which may be thinner than the border. The caption's last pixel row is left out:
    // a border of 3 and a caption of 18 fill rows 3 to 19.
    r = RECT{all.left + border, all.top + border, all.right - border, all.top + border + caption - 1};
    // When no window is active at all, the caption is also shown in the active colours.
    const bool active = GetActiveWindow() == hwnd || !GetActiveWindow();
    fill(dc, r, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    WCHAR title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    // The negative height asks for a character height of 11 pixels, without the font's internal
    // leading. The font is made for this call and deleted below, once the old one is selected
    // again.
    HFONT bold = CreateFontW(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                             PROOF_QUALITY, VARIABLE_PITCH | FF_SWISS, u"Liberation Sans");
    HGDIOBJ old = SelectObject(dc, bold);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    // Only a window with a system menu has a close box; its room, as wide as the caption is high,
    // is kept free of the title.
    const int buttons = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_SYSMENU) ? caption : 0;
    RECT t{r.left + 4, r.top, r.right - buttons - 2, r.bottom};
    // DT_NOPREFIX shows ampersands in the title as they are, and -1 means that the text ends at
    // its null.
    DrawTextW(dc, title, -1, &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(bold);
    if (buttons) {
        // The close box, with its cross.
        RECT box{r.right - caption + 1, r.top + 2, r.right - 2, r.bottom - 2};
        DrawEdge(dc, &box, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        HBRUSH black = CreateSolidBrush(GetSysColor(COLOR_BTNTEXT));
        // Keeps the cross clear of the box's edges: a caption of 18 gives a box 15 by 13 and a
        // cross of 5 rows. In a very low caption n is zero or less and the loop draws no cross.
        const int n = std::min(box.right - box.left, box.bottom - box.top) - 8;
        for (int i = 0; i < n; ++i) {
            const int x0 = (box.left + box.right - n) / 2, y0 = (box.top + box.bottom - n) / 2;
            // Each row adds a two-pixel piece to both strokes, one moving right and the other
            // left, so they cross halfway down.
            RECT a{x0 + i, y0 + i, x0 + i + 2, y0 + i + 1}, b{x0 + n - 1 - i - 1, y0 + i, x0 + n - i, y0 + i + 1};
            FillRect(dc, &a, black);
            FillRect(dc, &b, black);
        }
        DeleteObject(black);
    }
}

}  // namespace usr
