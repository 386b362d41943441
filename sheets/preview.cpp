// The drawn previews: the paper ("_Paper", type 13) to scale with its
// printable area, the grid of pages per sheet and its size, clicked to
// step the paper or turn it; and the page ("_Page", type 23) with a
// capital F that shows its orientation, mirroring, negative printing,
// scaling and rotation.  Both draw off the screen and copy the result.
#include <algorithm>
#include <new>

#include "controls.h"
#include "model_tables.h"
#include "plat/gdi.h"
#include "plat/store.h"

namespace uicore {

namespace {

// Flag bits of both windows.
constexpr DWORD kDisabled = 1, kHidden = 2, kPressed = 4, kNoRedraw = 8;
// Window style bits.
constexpr DWORD kStyleSunken = 1u << 2, kStyleRaised = 1u << 3, kStyleNoDimensions = 1u << 5,
                kStyleNotInteractive = 1u << 6, kStyleNoLines = 1u << 7, kStyleSquareGrid = 1u << 8;

// Settings the previews read, by settings id.
constexpr DWORD kSetOrientation = 1001, kSetPaper = 1002, kSetWidth = 1003, kSetLength = 1004, kSetEdge = 1016,
                kSetScale = 1017, kSetMirror = 1019, kSetNegative = 1020, kSetRotation = 1021, kSetPagesPerSheet = 1023,
                kSetSeparators = 1027, kSetPaperUnits = 3010;
// The parent is asked for the grid of a pages-per-sheet value.
constexpr UINT kAskGrid = WM_USER + 100;
// The model's query hook for that grid.
constexpr DWORD kQueryGridColumns = 0x40028, kQueryGridRows = 0x40027;

// SetUp fills the style-driven members once, at creation. Later WM_USER brings the paper's sizes
// and fold, and WM_USER + 1 the remaining settings through TakeRecord. The defaults give a
// drawable picture before either message arrives.
struct PaperView {
    DWORD style = 0, flags = 0;
    HCURSOR pressedCursor = nullptr, overCursor = nullptr;
    LONG edge = 0, orientation = 1;
    bool dimensions = true, interactive = true, lines = true, squareGrid = false, separators = false;
    // A gridKind of 1 to 6 picks a row of the table in Layout, -1 takes the numbers in grid, and
    // any other value draws no grid.
    LONG gridKind = 1, unitKind = 2, unitsPerInch = 300;
    // Sizes count in unitsPerInch, so at the default 300 a width of 2580 is 8.6 inches.
    SIZE reference{2600, 4250}, grid{0, 0}, paper{2580, 4150}, printable{2436, 4050}, margins{71, 75};
    LONG fold = 0, unitOverride = 1;
};

// PageInit sends the six values in one WM_USER message. The scale is a percentage and the rotation
// counts quarter turns.
struct PageView {
    DWORD style = 0, flags = 0;
    LONG orientation = 0, mirror = 0, negative = 0, edge = 0, scale = 100, rotation = 0;
};

// No erase is asked for, because painting covers the whole client area anyway.
void Redraw(HWND h, DWORD flags) {
    if (!(flags & kNoRedraw))
        InvalidateRect(h, nullptr, FALSE);
}

// The flag bits the two windows keep alike; true when the message was one.
template <typename View> bool CommonFlags(HWND h, View &v, UINT msg, WPARAM w) {
    // A true result makes the window procedure return 0 at once, so these messages don't reach
    // DefWindowProcW. Turning redraw back on only clears the bit; it doesn't repaint by itself.
    switch (msg) {
    case WM_ENABLE: v.flags = w ? v.flags & ~kDisabled : v.flags | kDisabled; Redraw(h, v.flags); return true;
    case WM_SHOWWINDOW: v.flags = w ? v.flags & ~kHidden : v.flags | kHidden; return true;
    case WM_SETREDRAW: v.flags = w ? v.flags & ~kNoRedraw : v.flags | kNoRedraw; return true;
    default: return false;
    }
}

// The frame of both: the button face, and with style bit 2 or 3 a black
// rectangle whose inner edges are sunken (bit 2) or raised.
void Frame(HDC dc, const RECT &client, DWORD style) {
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    if (!(style & (kStyleSunken | kStyleRaised)))
        return;
    FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT inner = client;
    InflateRect(&inner, -1, -1);
    // With both style bits set, sunken wins.
    DrawEdge(dc, &inner, (style & kStyleSunken) ? BDR_SUNKENINNER : BDR_RAISEDINNER, BF_RECT);
}

// Paints through `draw` into a bitmap of the client's size, then copies it.
template <typename Draw> void PaintOffScreen(HWND h, Draw draw) {
    PAINTSTRUCT ps;
    HDC target = BeginPaint(h, &ps);
    if (!target)
        return;
    RECT client;
    GetClientRect(h, &client);
    HDC dc = CreateCompatibleDC(target);
    // Made from the target, since a new memory DC holds a monochrome bitmap and would yield
    // another. The size is kept to at least one pixel for an empty client area.
    HBITMAP off = CreateCompatibleBitmap(target, std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1));
    HGDIOBJ old = SelectObject(dc, off);
    draw(dc, client);
    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    // The bitmap must leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(off);
    DeleteDC(dc);
    EndPaint(h, &ps);
}

// LineTo doesn't draw the end pixel itself, so callers pass an end one past the last pixel they
// want.
void Line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// ---- The paper ----

struct PaperLayout {
    // Both are in client pixels, with printable lying inside paper.
    RECT paper, printable;
    LONG columns, rows;   // 0: no grid
};

// Serves both DrawPaper and OverPaper, so the area that reacts to the mouse is the sheet as drawn.
PaperLayout Layout(const PaperView &v, const RECT &client) {
    PaperLayout out{};
    // Columns, then rows, for gridKind 1 to 6: kind 4 gives 2 by 4.
    static const LONG kGrids[6][2] = {{1, 2}, {2, 2}, {2, 3}, {2, 4}, {3, 3}, {4, 4}};
    if (v.gridKind >= 1 && v.gridKind <= 6) {
        out.columns = kGrids[v.gridKind - 1][0];
        out.rows = kGrids[v.gridKind - 1][1];
    } else if (v.gridKind == -1) {
        // The clamp also bounds how many grid lines DrawPaper draws.
        out.columns = std::clamp<LONG>(v.grid.cx, 1, 64);
        out.rows = std::clamp<LONG>(v.grid.cy, 1, 64);
    }
    // The grid's longer side runs along the paper's.
    if ((out.rows > out.columns) != (v.paper.cy > v.paper.cx))
        std::swap(out.columns, out.rows);

    // The scale comes from the reference size, not from the paper, so a smaller paper looks
    // smaller. For the default reference of 2600 by 4250, d is 3800 / 16 = 237 and n is 5450 / 16
    // = 340.
    const LONG n = (v.reference.cy + 1200) / 16, d = (v.reference.cx + 1200) / 16;
    LONG num = client.right / 16, den = d;
    // Height limits the scale when the client is too flat for the reference. In a 200 by 200
    // client the reference would need 287 pixels of height, so the scale is 12 / 340, and a paper
    // of 2580 by 4150 becomes 91 by 146 pixels.
    if (n > 0 && d > 0 && client.bottom < MulDiv(client.right, n, d)) {
        num = client.bottom / 16;
        den = n;
    }
    const LONG cx = den > 0 ? MulDiv(v.paper.cx, num, den) : 0, cy = den > 0 ? MulDiv(v.paper.cy, num, den) : 0;
    LONG left = (client.right - cx) / 2, top = (client.bottom - cy) / 2;
    // Moves the sheet left and down, to leave room for the length at its right and the width above
    // it. The 91 by 146 sheet goes from (54, 27) to (44, 35).
    if (v.dimensions) {
        left -= 10;
        top += 8;
    }
    out.paper = RECT{left, top, left + cx, top + cy};
    out.printable = out.paper;
    // The printable area is schematic and doesn't use v.printable. Edge to edge it lies one pixel
    // inside the sheet; otherwise a tenth of each side and at least 4 pixels, so 9 and 14 for the
    // 91 by 146 sheet.
    if (v.edge)
        InflateRect(&out.printable, -1, -1);
    else
        InflateRect(&out.printable, -std::max<LONG>(4, cx / 10), -std::max<LONG>(4, cy / 10));
    return out;
}

void Arrow(HDC dc, POINT tip, int dx, int dy) {
    // A filled head of 4 pixels pointing along (dx, dy).
    const POINT head[3] = {tip, {tip.x - dx * 4 - dy * 3, tip.y - dy * 4 - dx * 3},
                           {tip.x - dx * 4 + dy * 3, tip.y - dy * 4 + dx * 3}};
    // The corners lie 4 pixels behind the tip and 3 to either side. A tip at (50, 10) with
    // direction (0, -1) gives (53, 14) and (47, 14), a head that points up.
    Polygon(dc, head, 3);
}

// Draws one line right of the sheet and one above it, each with its measure as text. The lines
// span the schematic printable area, while the texts give the real sizes.
void Dimensions(HDC dc, const PaperView &v, const PaperLayout &l, const RECT &client) {
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    const LONG x = l.paper.right + 4, y = l.paper.top - 4;
    Line(dc, x, l.printable.top, x, l.printable.bottom);
    Line(dc, l.printable.left, y, l.printable.right, y);
    // A line of 11 pixels or less gets no heads, as two of them would almost fill it.
    if (l.printable.bottom - l.printable.top > 11) {
        Arrow(dc, POINT{x, l.printable.top}, 0, -1);
        Arrow(dc, POINT{x, l.printable.bottom - 1}, 0, 1);
    }
    if (l.printable.right - l.printable.left > 11) {
        Arrow(dc, POINT{l.printable.left, y}, -1, 0);
        Arrow(dc, POINT{l.printable.right - 1, y}, 1, 0);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);

    // A square grid stands for the whole paper.
    const SIZE shown = v.edge || v.squareGrid ? v.paper : v.printable;
    const std::u16string width = PaperSizeText(shown.cx, v.unitsPerInch, v.unitKind, v.unitOverride, v.edge != 0);
    const std::u16string length = PaperSizeText(shown.cy, v.unitsPerInch, v.unitKind, v.unitOverride, v.edge != 0);
    LOGFONTW lf{};
    GetObjectW(GetStockObject(ANSI_VAR_FONT), sizeof lf, &lf);
    // Covers the clipping, text colour and background mode set below; RestoreDC undoes them
    // together.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, client.left, client.top, client.right, client.bottom);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    lf.lfHeight = 14;
    HFONT across = CreateFontIndirectW(&lf);
    lf.lfHeight = 12;
    // In tenths of a degree. In the default graphics mode Windows wants escapement and orientation
    // to be equal.
    lf.lfEscapement = lf.lfOrientation = 2700;
    HFONT down = CreateFontIndirectW(&lf);
    SIZE size{};
    HGDIOBJ oldFont = SelectObject(dc, across);
    GetTextExtentPoint32W(dc, width.c_str(), static_cast<int>(width.size()), &size);
    TextOutW(dc, (l.printable.left + l.printable.right - size.cx) / 2, y - 2 - size.cy, width.c_str(),
             static_cast<int>(width.size()));
    SelectObject(dc, down);
    // The extent is measured as if the text were level, so size.cx is its length down the page and
    // size.cy its width across.
    GetTextExtentPoint32W(dc, length.c_str(), static_cast<int>(length.size()), &size);
    // Turned by 270 degrees, the text runs down from its start.
    TextOutW(dc, x + 4 + size.cy, (l.printable.top + l.printable.bottom - size.cx) / 2, length.c_str(),
             static_cast<int>(length.size()));
    // Neither font may still be selected when it is deleted.
    SelectObject(dc, oldFont);
    DeleteObject(across);
    DeleteObject(down);
    RestoreDC(dc, saved);
}

// Later steps draw over earlier ones: frame, white sheet, margin lines, fold, grid, then the
// dimensions. Each created pen is swapped for a stock pen before it is deleted.
void DrawPaper(HDC dc, const RECT &client, const PaperView &v) {
    Frame(dc, client, v.style);
    const PaperLayout l = Layout(v, client);
    const RECT &p = l.paper;
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, p.left, p.top, p.right, p.bottom);
    SelectObject(dc, oldBrush);

    if (v.lines) {
        HPEN dotted = CreatePen(PS_DOT, 1, 0);
        SelectObject(dc, dotted);
        // With dimensions shown, the margin lines run 8 pixels past the top and right edges,
        // crossing the dimension lines that lie 4 pixels outside the sheet.
        const LONG up = v.dimensions ? 8 : 0;
        for (LONG x : {l.printable.left, l.printable.right - 1})
            Line(dc, x, p.top - up, x, p.bottom);
        for (LONG y : {l.printable.top, l.printable.bottom - 1})
            Line(dc, p.left, y, p.right + up, y);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        DeleteObject(dotted);
    }
    if (v.fold) {
        // From a corner to two thirds down the opposite side, and from the
        // two far corners in towards the middle.
        const LONG w = p.right - p.left, h = p.bottom - p.top;
        // Landscape uses the portrait pattern with its axes swapped. On a portrait sheet of 91 by
        // 146 the first line ends 97 pixels down the right side, and the other two end at heights
        // 54 and 91.
        if (v.paper.cy >= v.paper.cx) {
            Line(dc, p.left, p.top, p.right, p.top + h * 2 / 3);
            Line(dc, p.right, p.bottom, p.left + w / 2, p.top + h * 3 / 8);
            Line(dc, p.left, p.bottom, p.left + w / 2, p.top + h * 5 / 8);
        } else {
            Line(dc, p.left, p.top, p.left + w * 2 / 3, p.bottom);
            Line(dc, p.right, p.bottom, p.left + w * 3 / 8, p.top + h / 2);
            Line(dc, p.right, p.top, p.left + w * 5 / 8, p.top + h / 2);
        }
    }
    if (l.columns > 0 && l.rows > 0) {
        HPEN grid = CreatePen(v.separators ? PS_SOLID : PS_DOT, 1, RGB(0xC0, 0xC0, 0xC0));
        SelectObject(dc, grid);
        const LONG w = p.right - p.left, h = p.bottom - p.top;
        // Starts at 1 because the outer edges are already drawn: two columns on a 91 pixel sheet
        // give one line, at 45. The ends stay a pixel inside the border.
        for (LONG i = 1; i < l.columns; ++i)
            Line(dc, p.left + w * i / l.columns, p.top + 1, p.left + w * i / l.columns, p.bottom - 1);
        for (LONG i = 1; i < l.rows; ++i)
            Line(dc, p.left + 1, p.top + h * i / l.rows, p.right - 1, p.top + h * i / l.rows);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        DeleteObject(grid);
    }
    SelectObject(dc, oldPen);
    if (v.dimensions)
        Dimensions(dc, v, l, client);
}

// The eight values of WM_USER and the record of WM_USER + 1.
struct PaperValues {
    // WM_USER passes these as raw memory through lParam, so FeedPaper and PaperProc must agree on
    // order and type.
    LONG width, length, printableWidth, printableLength, marginX, marginY, fold, unitOverride;
};
// The reserved members only hold their places: FeedPaper leaves them 0 and TakeRecord doesn't read
// them.
struct PaperRecord {
    LONG edge, orientation, reserved1, reserved2, separators, reserved3, reserved4, gridKind, unitKind, unitsPerInch,
        referenceWidth, referenceLength, columns, rows;
};

// Style bit 6 decides where the sizes come from. An interactive window takes the sender's
// reference here and its paper from WM_USER; otherwise fixed sizes are set, turned to match the
// orientation.
void TakeRecord(PaperView &v, const PaperRecord &r) {
    v.edge = r.edge;
    v.orientation = r.orientation;
    v.gridKind = r.gridKind;
    v.unitKind = r.unitKind;
    v.unitsPerInch = r.unitsPerInch;
    v.grid = SIZE{r.columns, r.rows};
    v.separators = r.separators != 0;
    if (v.interactive) {
        v.reference = SIZE{r.referenceWidth, r.referenceLength};
        return;
    }
    // A picture that stands for any paper keeps one of its own.
    v.reference = SIZE{2380, 3650};
    const bool portrait = r.orientation == 0;
    auto pair = [portrait](LONG a, LONG b) { return portrait ? SIZE{a, b} : SIZE{b, a}; };
    v.paper = pair(2580, 4150);
    v.printable = pair(2436, 4050);
    v.margins = pair(71, 75);
}

bool OverPaper(HWND h, const PaperView &v, POINT pt) {
    RECT client;
    GetClientRect(h, &client);
    const PaperLayout l = Layout(v, client);
    // PtInRect leaves out the right and bottom edges.
    return PtInRect(&l.paper, pt) != FALSE;
}

// Handed to KeepWindowState, which supplies the creation data. The three "no" bits are inverted,
// so a style without them shows dimensions and lines and takes clicks.
void SetUp(PaperView &v, const CREATESTRUCTW &cs) {
    const DWORD style = static_cast<DWORD>(cs.style);
    v.style = style;
    v.dimensions = !(style & kStyleNoDimensions);
    v.interactive = !(style & kStyleNotInteractive);
    v.lines = !(style & kStyleNoLines);
    v.squareGrid = (style & kStyleSquareGrid) != 0;
    // LoadCursorW returns shared cursors, so nothing has to destroy them.
    v.pressedCursor = LoadCursorW(g.instance, MAKEINTRESOURCEW(201));
    v.overCursor = LoadCursorW(g.instance, MAKEINTRESOURCEW(200));
}

LRESULT PaperProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // Gets every message first; when it returns true, kept is the answer.
    if (LRESULT kept; KeepWindowState<PaperView>(h, msg, w, l, kept, SetUp))
        return kept;
    auto *v = WindowState<PaperView>(h);
    if (!v)
        return DefWindowProcW(h, msg, w, l);
    if (CommonFlags(h, *v, msg, w))
        return 0;
    switch (msg) {
    // Claims the erase as done: the copied bitmap covers the whole client area, and erasing first
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
        PaintOffScreen(h, [v](HDC dc, const RECT &client) { DrawPaper(dc, client, *v); });
        return 0;
    case WM_USER: {
        const auto *values = reinterpret_cast<const PaperValues *>(l);
        // Both private messages answer 1 when the data pointer is missing and 0 once handled.
        if (!values)
            return 1;
        if (v->interactive) {
            v->paper = SIZE{values->width, values->length};
            v->printable = SIZE{values->printableWidth, values->printableLength};
            v->margins = SIZE{values->marginX, values->marginY};
            v->fold = values->fold;
            v->unitOverride = values->unitOverride;
        }
        // A zero wParam stores the values without repainting. FeedPaper uses it here and asks for
        // the repaint with the record that follows.
        if (w)
            Redraw(h, v->flags);
        return 0;
    }
    case WM_USER + 1: {
        const auto *record = reinterpret_cast<const PaperRecord *>(l);
        if (!record)
            return 1;
        TakeRecord(*v, *record);
        if (w)
            Redraw(h, v->flags);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        if (!v->interactive)
            return 0;
        // With the capture held, the button release arrives even when it happens outside the
        // window.
        SetCapture(h);
        v->flags |= kPressed;
        if (!(v->flags & kHidden))
            SetFocus(h);
        SetCursor(v->pressedCursor);
        // The halves are signed 16-bit numbers, so they go through SHORT before they widen.
        const POINT pt{static_cast<SHORT>(LOWORD(static_cast<DWORD>(l))),
                       static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)))};
        if (OverPaper(h, *v, pt)) {
            // Code 2 turns the paper and code 1 steps to the next; PaperCommand reads the same
            // codes. They go to the parent on the press, in the usual form with the id in the low
            // word.
            const WORD code = (w & MK_CONTROL) || GetKeyState(VK_CONTROL) < 0 ? 2 : 1;
            const WORD id = static_cast<WORD>(GetDlgCtrlID(h));
            SendMessageW(GetParent(h), WM_COMMAND, MAKELONG(id, code), reinterpret_cast<LPARAM>(h));
        }
        return 0;
    }
    case WM_LBUTTONUP:
        // The capture is released only if the press began in this window.
        if (v->flags & kPressed) {
            v->flags &= ~kPressed;
            ReleaseCapture();
        }
        return 0;
    case WM_SETCURSOR: {
        // WM_SETCURSOR carries no position, so the pointer's own is read and converted to client
        // pixels.
        POINT pt{};
        GetCursorPos(&pt);
        ScreenToClient(h, &pt);
        if (v->interactive && OverPaper(h, *v, pt)) {
            SetCursor(v->overCursor);
            // A nonzero answer keeps the cursor just set from being replaced.
            return 1;
        }
        return DefWindowProcW(h, msg, w, l);
    }
    default: return DefWindowProcW(h, msg, w, l);
    }
}

// ---- The page ----

// The F of the sample glyph in a unit box, tenths: a stem a fifth wide,
// the top arm the whole width, the middle arm half of it.
constexpr POINT kGlyph[10] = {{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 4}, {5, 4}, {5, 6}, {2, 6}, {2, 10}, {0, 10}};

void DrawPage(HDC dc, const RECT &client, const PageView &v) {
    Frame(dc, client, v.style);
    const bool landscape = v.orientation != 0;
    // The page's long side is three quarters of the client's shorter one, and its short side is
    // four fifths of that. A client of 100 by 120 gives a portrait page of 60 by 75.
    const LONG side = std::min(client.right, client.bottom) * 3 / 4;
    LONG cy = side, cx = side * 40 / 50;
    if (landscape)
        std::swap(cx, cy);
    const LONG left = (client.right - cx) / 2, top = (client.bottom - cy) / 2;
    const RECT page{left, top, left + cx, top + cy};
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(v.negative ? GRAY_BRUSH : WHITE_BRUSH));
    Rectangle(dc, page.left, page.top, page.right, page.bottom);
    // Guards the clip region and the selected pen and brush, which RestoreDC brings back together.
    const int saved = SaveDC(dc);
    if (!v.edge)
        IntersectClipRect(dc, page.left + 3, page.top + 3, page.right - 3, page.bottom - 3);

    // Keeps the low two bits, so 5 counts as 1 and -1 as 3.
    const LONG rotation = v.rotation & 3;
    const bool sideways = rotation == 1 || rotation == 3;
    // A 60 by 75 portrait page leaves the upright F a box of 40 by 65, and the sideways F one of
    // 30 by 75.
    SIZE inset = sideways ? (landscape ? SIZE{0, 15} : SIZE{15, 0}) : (landscape ? SIZE{5, 5} : SIZE{10, 5});
    RECT box = page;
    InflateRect(&box, -inset.cx, -inset.cy);
    const LONG scale = std::clamp<LONG>(v.scale, 1, 1000);
    const LONG bx = (box.left + box.right) / 2, by = (box.top + box.bottom) / 2;
    // Dividing by 200 gives half of the scaled side. A box 40 wide has hw 20 at 100 percent and 10
    // at 50, so it grows or shrinks around its centre.
    const LONG hw = MulDiv(box.right - box.left, scale, 200), hh = MulDiv(box.bottom - box.top, scale, 200);
    box = RECT{bx - hw, by - hh, bx + hw, by + hh};

    POINT glyph[10];
    for (int i = 0; i < 10; ++i) {
        LONG x = kGlyph[i].x, y = kGlyph[i].y;
        // Mirroring comes before the turn, so it is the F's own left and right that change places,
        // whatever the rotation.
        if (v.mirror)
            x = 10 - x;
        // With y growing downwards, case 1 takes the top left corner (0, 0) to (10, 0) at the top
        // right, a clockwise turn; case 3 takes it to (0, 10) at the bottom left.
        switch (rotation) {
        case 1: std::swap(x, y); x = 10 - x; break;   // a quarter turn one way
        case 2: x = 10 - x; y = 10 - y; break;
        case 3: std::swap(x, y); y = 10 - y; break;   // and the other
        default: break;
        }
        // Tenths become pixels of the box: x 2 in a box 40 wide lies 8 pixels from its left.
        glyph[i] = POINT{box.left + MulDiv(box.right - box.left, x, 10), box.top + MulDiv(box.bottom - box.top, y, 10)};
    }
    const COLORREF colour = v.negative ? RGB(255, 255, 255) : RGB(0x80, 0x80, 0x80);
    HBRUSH fill = CreateSolidBrush(colour);
    HPEN edge = CreatePen(PS_SOLID, 1, colour);
    SelectObject(dc, fill);
    SelectObject(dc, edge);
    Polygon(dc, glyph, 10);
    // Puts back the earlier pen and brush, so that fill and edge are free to be deleted below.
    RestoreDC(dc, saved);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(fill);
    DeleteObject(edge);
}

LRESULT PageProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    const auto setUp = [](PageView &v, const CREATESTRUCTW &cs) { v.style = static_cast<DWORD>(cs.style); };
    if (LRESULT kept; KeepWindowState<PageView>(h, msg, w, l, kept, setUp))
        return kept;
    auto *v = WindowState<PageView>(h);
    if (!v)
        return DefWindowProcW(h, msg, w, l);
    if (CommonFlags(h, *v, msg, w))
        return 0;
    switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
        PaintOffScreen(h, [v](HDC dc, const RECT &client) { DrawPage(dc, client, *v); });
        return 0;
    case WM_USER: {
        const auto *values = reinterpret_cast<const LONG *>(l);
        if (!values)
            return 1;
        // The order is that of the array in PageInit; the sender must supply six LONGs.
        v->orientation = values[0];
        v->mirror = values[1];
        v->negative = values[2];
        v->edge = values[3];
        v->scale = values[4];
        v->rotation = values[5];
        if (w)
            Redraw(h, v->flags);
        return 0;
    }
    // Private messages this window doesn't know are answered with 1, without going to
    // DefWindowProcW.
    default: return msg >= WM_USER ? 1 : DefWindowProcW(h, msg, w, l);
    }
}

// ---- The control types ----

LONG Setting(_PAGESTATE *state, DWORD id) {
    const LONG uicb = SettingUicb(state, id);
    return uicb == UI_NONE ? 0 : GetSettingValue(state, uicb);
}

// Only a view: the rows stay with the model's data.
struct PaperTable {
    LONG count = 0;
    const PAPERROW *rows = nullptr;
};

// When the request, the hook or either table is missing, count is 0, so range checks and loops in
// the callers need no other test.
PaperTable Papers(_PAGESTATE *state) {
    PaperTable t;
    _MCB *mcb = state->pRequest ? state->pRequest->lpMCB : nullptr;
    if (!mcb || !mcb->GetModelDataTable)
        return t;
    const auto *count = static_cast<const int32_t *>(mcb->GetModelDataTable(mcb->lpModelData, MTID_NUM_PAPERS, nullptr));
    t.rows = static_cast<const PAPERROW *>(mcb->GetModelDataTable(mcb->lpModelData, MTID_PAPERS, nullptr));
    t.count = count && t.rows ? std::max<int32_t>(*count, 0) : 0;
    return t;
}

// Reads the current settings and sends the preview its two messages. When the preview, the paper
// index or the metrics are missing it returns early, and the last picture stays.
void FeedPaper(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    HWND preview = Item(window, c);
    const PaperTable papers = Papers(state);
    const LONG index = Setting(state, kSetPaper);
    if (!preview || index < 0 || index >= papers.count)
        return;
    const PAPERROW &row = papers.rows[index];
    const bool landscape = Setting(state, kSetOrientation) != 0;
    const PAPERMETRICS *m = landscape ? row.lpLandscape : row.lpPortrait;
    if (!m)
        return;
    const PaperLimits limits = CustomPaperLimits(state);
    // The margins are doubled to cover both sides. The low byte of dwFlags is the fold and the
    // next byte the unit override, so 0x0201 gives fold 1 and override 2.
    PaperValues values{m->iWidth,    m->iLength,     m->iPrintableWidth,
                       m->iPrintableLength, m->iLeft * 2, m->iTop * 2,
                       static_cast<LONG>(row.dwFlags & 0xff), static_cast<LONG>((row.dwFlags >> 8) & 0xff)};
    // A width of -1 marks a custom size, taken from the width and length settings and raised to
    // the allowed minimum. These are swapped for landscape, and the printable size is what the
    // margins leave: 2550 with margins of 150 gives 2400.
    if (m->iWidth == -1) {
        LONG width = std::max(Setting(state, kSetWidth), limits.minWidth);
        LONG length = std::max(Setting(state, kSetLength), limits.minLength);
        if (landscape)
            std::swap(width, length);
        values.width = width;
        values.length = length;
        values.printableWidth = width - values.marginX;
        values.printableLength = length - values.marginY;
        values.unitOverride = Setting(state, kSetPaperUnits) != 0 ? 2 : 1;
    }
    PaperRecord record{};
    record.edge = Setting(state, kSetEdge);
    record.orientation = landscape ? 1 : 0;
    record.separators = Setting(state, kSetSeparators);
    record.unitKind = 3;   // the paper's own units
    // Needs a positive value, since PaperSizeText returns an empty text otherwise.
    record.unitsPerInch = limits.unitsPerInch > 0 ? limits.unitsPerInch : 300;
    // Four inches beyond the largest custom size, and the same for every paper, so the sheets stay
    // in proportion to each other as the user steps through them.
    record.referenceWidth = limits.maxWidth + 4 * record.unitsPerInch;
    record.referenceLength = limits.maxLength + 4 * record.unitsPerInch;
    const LONG pages = Setting(state, kSetPagesPerSheet);
    // Preset to -1, so a parent that ignores the message leaves the grid unknown.
    LONG grid[2] = {-1, -1};
    _MCB *mcb = state->pRequest ? state->pRequest->lpMCB : nullptr;
    if (mcb && mcb->pfnModelQuery) {
        grid[0] = static_cast<LONG>(mcb->pfnModelQuery(mcb, kQueryGridColumns, PageStateCurrent(state), 0));
        grid[1] = static_cast<LONG>(mcb->pfnModelQuery(mcb, kQueryGridRows, PageStateCurrent(state), 0));
    } else {
        SendMessageW(window, kAskGrid, static_cast<WPARAM>(pages), reinterpret_cast<LPARAM>(grid));
    }
    // Both numbers must be known; otherwise the pages-per-sheet value itself picks a grid from the
    // table in Layout, and a value outside 1 to 6 draws none.
    if (grid[0] != -1 && grid[1] != -1) {
        record.gridKind = -1;
        record.columns = grid[0];
        record.rows = grid[1];
    } else {
        record.gridKind = pages;
    }
    // The values go first without a repaint; the record then triggers one, so the window never
    // draws new sizes with old settings.
    SendMessageW(preview, WM_USER, 0, reinterpret_cast<LPARAM>(&values));
    SendMessageW(preview, WM_USER + 1, 1, reinterpret_cast<LPARAM>(&record));
}

// The call with first set does nothing; dependencies and picture are handled in the later one.
LONG PaperInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    if (first)
        return 0;
    ApplyControlDependencies(window, c, state);
    FeedPaper(window, c, state);
    return 0;
}

// The next paper whose row holds, after the current one; the current one
// when no other does.
LONG NextPaper(_PAGESTATE *state, LONG current) {
    const PaperTable papers = Papers(state);
    // Wraps around and leaves out the current paper: with 5 papers and current 3 it tries 4, 0, 1
    // and 2. An empty or single-row table skips the loop.
    for (LONG step = 1; step < papers.count; ++step) {
        const LONG i = (std::max<LONG>(current, 0) + step) % papers.count;
        if (CheckDependency(papers.rows[i].lpDependency, state))
            return i;
    }
    return current;
}

// Returns 1 only after a setting was stored, and only then is the preview fed again.
LONG PaperCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR) {
    if (item != c->idItem)
        return 0;
    const DWORD id = code == 1 ? kSetPaper : code == 2 ? kSetOrientation : 0;
    const LONG uicb = id ? SettingUicb(state, id) : UI_NONE;
    if (uicb == UI_NONE)
        return 0;
    const LONG now = GetSettingValue(state, uicb);
    // Code 1 steps the paper; code 2 flips the orientation, with any nonzero value going back to
    // 0.
    const LONG next = code == 1 ? NextPaper(state, now) : now == 0 ? 1 : 0;
    if (!StoreSetting(state, uicb, next))
        return 0;
    FeedPaper(window, c, state);
    return 1;
}

LONG PageInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    if (first)
        return 0;
    ApplyControlDependencies(window, c, state);
    HWND preview = Item(window, c);
    if (!preview)
        return 0;
    // PageProc reads these by position, so the order is fixed.
    LONG values[6] = {Setting(state, kSetOrientation), Setting(state, kSetMirror), Setting(state, kSetNegative),
                      Setting(state, kSetEdge),        Setting(state, kSetScale),  Setting(state, kSetRotation)};
    SendMessageW(preview, WM_USER, 1, reinterpret_cast<LPARAM>(values));
    // Unlike Redraw, this doesn't look at the window's no-redraw flag.
    InvalidateRect(preview, nullptr, TRUE);
    return 0;
}

BOOL PaperClassInit(HINSTANCE instance, LPCWSTR baseName) {
    return RegisterControlClass(instance, baseName, u"_Paper", PaperProc);
}
void PaperClassTerm(HINSTANCE instance, LPCWSTR baseName) { UnregisterControlClass(instance, baseName, u"_Paper"); }
BOOL PageClassInit(HINSTANCE instance, LPCWSTR baseName) {
    return RegisterControlClass(instance, baseName, u"_Page", PageProc);
}
void PageClassTerm(HINSTANCE instance, LPCWSTR baseName) { UnregisterControlClass(instance, baseName, u"_Page"); }

}  // namespace

// Unit 1 gives millimetres and any other unit inches. A unitKind of 3 follows the paper's
// override, or the Windows setting when that is 0.
std::u16string PaperSizeText(LONG value, LONG unitsPerInch, LONG unitKind, LONG unitOverride, bool edgeToEdge) {
    if (unitsPerInch <= 0)
        return u"";
    LONG unit = unitKind;
    // iMeasure is 0 for metric and 1 for U.S. measure, so adding 1 yields the unit numbers used
    // below.
    if (unitKind == 0 || (unitKind == 3 && unitOverride == 0))
        unit = static_cast<LONG>(GetProfileIntW(u"Intl", u"iMeasure", 0)) + 1;
    else if (unitKind == 3)
        unit = unitOverride;
    const std::u16string separator = DecimalSeparator();
    auto number = [](long long n) { return plat::to_u16(std::to_string(n)); };
    // 64 bits keep the products below from overflowing, and a negative size counts as 0.
    const long long v = std::max<LONG>(value, 0);
    if (unit == 1) {
        long long whole, tenths = 0;
        if (edgeToEdge) {
            // Rounds to whole millimetres by adding half a unit first: 2550 at 300 per inch is
            // (647700 + 1500) / 3000 = 216.
            whole = (v * 254 + unitsPerInch * 5) / (unitsPerInch * 10);
        } else {
            // Tenths are cut, not rounded: 2550 at 300 per inch gives 2159, shown as 215.9 mm. A
            // zero tenth is dropped with its separator.
            const long long t = v * 254 / unitsPerInch;
            whole = t / 10;
            tenths = t % 10;
        }
        return number(whole) + (tenths ? separator + number(tenths) : u"") + u" mm";
    }
    // Cut to hundredths: 2550 at 300 per inch is 850, so 8 and 50. The two digits are written one
    // by one, so that a part of 5 reads 05.
    const long long hundredths = v * 100 / unitsPerInch;
    const long long whole = hundredths / 100, part = hundredths % 100;
    return number(whole) + (part ? separator + number(part / 10) + number(part % 10) : u"") + u"\"";
}

const _CTLTYPE kTypePaperPreview = {.Init = PaperInit,
                                    .Refresh = InitAsRefresh,
                                    .Command = PaperCommand,
                                    .ClassInit = PaperClassInit,
                                    .ClassTerm = PaperClassTerm};

// Has no Command entry, as PageProc sends its parent no commands.
const _CTLTYPE kTypePagePreview = {
    .Init = PageInit, .Refresh = InitAsRefresh, .ClassInit = PageClassInit, .ClassTerm = PageClassTerm};

}  // namespace uicore
