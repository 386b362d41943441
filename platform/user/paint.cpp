// Drawing windows: each window keeps a picture of its own (a 32-bit
// bitmap of its size) and one DC that draws into it, which GetDC and
// BeginPaint hand out.  Nothing is drawn until someone asks for a picture
// of a window tree: the render pass then erases and paints every visible
// window, bottom of the z-order first, each onto a copy of what lies under
// it, and lays the results on their parents.  Text and edges are drawn
// with GDI, in the fonts the windows were given.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/userscript.h"

namespace usr {

namespace {

// Bounds the sides of accepted DIBs, window canvases and rendered pictures alike. At 32 bits per
// pixel the largest picture takes 4096 * 4096 * 4 bytes, or 64 MiB.
constexpr LONG kMaxSide = 4096;

// The bytes a packed DIB's header and colours take, and its bits; false
// when the header contradicts itself or the block.
bool dib_layout(const BYTE *p, DWORD size, size_t &info, size_t &bits) {
    if (!p || size < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER h;
    // Copied out because a packed DIB inside a resource need not be aligned for the header's
    // fields.
    std::memcpy(&h, p, sizeof h);
    // The height is held to plus or minus kMaxSide before it is negated below, so the negation
    // cannot overflow. Zero width or height is refused.
    if (h.biSize < sizeof h || h.biSize > size || h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 ||
        h.biHeight < -kMaxSide || h.biHeight > kMaxSide || h.biPlanes != 1)
        return false;
    size_t colors = h.biClrUsed;
    // A count of zero means the full table for the depth: 4 bits per pixel give 16 colours, or 64
    // bytes.
    if (colors == 0 && h.biBitCount <= 8) colors = size_t(1) << h.biBitCount;
    if (colors > 256) return false;
    // Three 4-byte colour masks follow a plain 40-byte header; the longer headers hold the masks
    // within biSize, so nothing is added for them.
    const size_t masks = h.biCompression == BI_BITFIELDS && h.biSize == sizeof h ? 12 : 0;
    info = h.biSize + masks + colors * 4;
    // Must come before the final comparison, where size - info would otherwise wrap round to a
    // huge unsigned number.
    if (info > size) return false;
    const size_t rows = static_cast<size_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
    // Rows are padded to whole 32-bit words: 3 pixels at 24 bits are 72 bits, which round up to 3
    // words, or 12 bytes.
    const size_t stride = ((size_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    // Run-length data has no fixed row size, so its length comes from the header.
    bits = h.biCompression == BI_RLE4 || h.biCompression == BI_RLE8 ? h.biSizeImage : stride * rows;
    return bits <= size - info;
}

// The window's picture and DC, made (or made again at a new size) when no
// caller holds the DC.  Lock held.
HDC canvas_of(Window *w) {
    // An empty window still gets a picture of 1 by 1, since a bitmap needs a positive size.
    const LONG cx = std::clamp(w->rect.right - w->rect.left, LONG(1), kMaxSide);
    const LONG cy = std::clamp(w->rect.bottom - w->rect.top, LONG(1), kMaxSide);
    // A held DC must keep its bitmap, so a window resized in the meantime gets its new canvas at
    // the first request after the last release.
    if (w->canvas_dc && w->dc_uses > 0) return w->canvas_dc;
    BITMAP bm{};
    if (w->canvas && GetObjectW(w->canvas, sizeof bm, &bm) && bm.bmWidth == cx && bm.bmHeight == cy)
        return w->canvas_dc;
    BITMAPINFO bi{};
    // The negative height makes the rows run from the top down.
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HBITMAP canvas = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // On failure the old canvas and DC stay in use; the result is null if there was no DC yet.
    if (!canvas) return w->canvas_dc;
    if (!w->canvas_dc) {
        w->canvas_dc = CreateCompatibleDC(nullptr);
        if (!w->canvas_dc) {
            DeleteObject(canvas);
            return nullptr;
        }
    }
    // The new bitmap goes in first, because GDI does not delete a bitmap that is still selected
    // into a DC.
    SelectObject(w->canvas_dc, canvas);
    if (w->canvas) DeleteObject(w->canvas);
    w->canvas = canvas;
    // What a new window shows before it is painted.
    std::memset(bits, 0xC0, size_t(cx) * size_t(cy) * 4);
    return w->canvas_dc;
}

// Each successful call adds one to dc_uses and must be matched by a release. Nested holders of one
// window share the same DC and its state; only the first one saves and resets it.
HDC acquire(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd, false);
    if (!w) return nullptr;
    HDC dc = canvas_of(w);
    if (!dc) return nullptr;
    if (w->dc_uses++ == 0) {
        // Every holder starts from the same state and leaves none behind.
        w->dc_level = SaveDC(dc);
        // system_font takes g_misc_lock while g_lock is held here, so code that holds g_misc_lock
        // must not go on to take g_lock.
        SelectObject(dc, system_font());
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, OPAQUE);
    }
    return dc;
}

// Finds the window by its DC; a null hwnd accepts whichever window owns it. The saved state comes
// back only when the last holder lets go. False means that the DC belongs to no matching window.
bool release(HWND hwnd, HDC dc) {
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto &[id, w] : g_windows) {
        if (w->canvas_dc != dc || (hwnd && to_hwnd(id) != hwnd)) continue;
        if (w->dc_uses > 0 && --w->dc_uses == 0) RestoreDC(dc, w->dc_level);
        return true;
    }
    return false;
}

// A copy of what painting needs from a child, so that the walk holds no pointer into the window
// table.
struct Placed {
    HWND hwnd;
    RECT rect;     // in the parent's client area
    bool visible;
};

// Walks the child list backwards to put the lowest window first. The lock is dropped on return,
// before paint_tree sends messages: a window procedure that calls GetDC takes the same lock.
std::vector<Placed> children_bottom_up(HWND hwnd) {
    std::vector<Placed> out;
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd, false);
    if (!w) return out;
    for (auto c = w->children.rbegin(); c != w->children.rend(); ++c)
        if (Window *cw = find_window(*c, false)) out.push_back(Placed{*c, cw->rect, (cw->style & WS_VISIBLE) != 0});
    return out;
}

// Paints a window and its children onto `target` with its client area's
// corner at (x, y).
void paint_tree(HWND hwnd, HDC target, int x, int y, int depth) {
    // Held until the whole subtree is done, so the canvas cannot be replaced halfway and a
    // BeginPaint inside WM_PAINT gets this same DC.
    HDC dc = acquire(hwnd);
    if (!dc) return;
    RECT r{};
    GetClientRect(hwnd, &r);
    // Starts from the parent's pixels, so a window that does not erase itself shows what lies
    // beneath it.
    if (target) BitBlt(dc, 0, 0, r.right, r.bottom, target, x, y, SRCCOPY);
    SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    SendMessageW(hwnd, WM_PAINT, 0, 0);
    // Bounds the recursion; windows nested more than 64 levels below the root are left out.
    if (depth < 64)
        for (const Placed &c : children_bottom_up(hwnd))
            if (c.visible) paint_tree(c.hwnd, dc, c.rect.left, c.rect.top, depth + 1);
    // Comes after the children, whose pixels are by now part of this window's canvas, so one copy
    // carries the whole subtree up.
    if (target) BitBlt(target, x, y, r.right, r.bottom, dc, 0, 0, SRCCOPY);
    release(hwnd, dc);
}

// The frame a top-level window gets around its client area: its border
// width and caption height.
void frame_of(HWND hwnd, int &border, int &caption) {
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    border = caption = 0;
    if (style & WS_CHILD) return;
    if (style & WS_THICKFRAME) border = 4;
    else if (style & WS_DLGFRAME) border = 3;
    else if (style & WS_BORDER) border = 1;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits are compared; a window with
    // only a border would pass a plain nonzero test. A captioned window without WS_THICKFRAME
    // therefore has a border of 3.
    if ((style & WS_CAPTION) == WS_CAPTION) caption = GetSystemMetrics(SM_CYCAPTION);
}

}  // namespace

// Checks the block against its size first, because CreateDIBitmap is given pointers only and has
// no length to stop at. The caller owns the bitmap returned.
HBITMAP bitmap_of_dib(const void *dib, DWORD size) {
    size_t info = 0, bits = 0;
    auto p = static_cast<const BYTE *>(dib);
    if (!dib_layout(p, size, info, bits)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto bi = reinterpret_cast<const BITMAPINFO *>(p);
    return CreateDIBitmap(nullptr, &bi->bmiHeader, CBM_INIT, p + info, bi, DIB_RGB_COLORS);
}

// The DC goes first, since the canvas is selected into it and could not be deleted before. Either
// handle may be null.
void drop_canvas(HBITMAP canvas, HDC dc) {
    if (dc) DeleteDC(dc);
    if (canvas) DeleteObject(canvas);
}

// Returns 1 when it filled the client area and 0 when it found no brush, which leaves the pixels
// as they were. A dialog is asked for its brush by message; other windows use their class's
// background.
LRESULT default_erase(HWND hwnd, HDC dc) {
    if (!dc) return 0;
    HBRUSH brush = nullptr;
    if (is_control_class(hwnd, WC_DIALOG)) {
        brush = reinterpret_cast<HBRUSH>(SendMessageW(hwnd, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                                      reinterpret_cast<LPARAM>(hwnd)));
    } else {
        WNDCLASSEXW wc{};
        WCHAR name[128] = {};
        GetClassNameW(hwnd, name, 128);
        HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE));
        if (GetClassInfoExW(instance, name, &wc)) brush = wc.hbrBackground;
        // A system colour's number plus one stands for its brush.
        const uintptr_t v = reinterpret_cast<uintptr_t>(brush);
        // With COLOR_BTNFACE as 15, a class stores 16 and gets the brush of index 15. The limit of
        // 31 matches the highest index GetSysColorBrush takes, 30.
        if (v > 0 && v <= 31) brush = GetSysColorBrush(static_cast<int>(v - 1));
    }
    if (!brush) return 0;
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, brush);
    return 1;
}

// EndPaint is called even without a DC: BeginPaint has zeroed the structure by then, so it just
// returns FALSE.
void default_paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) paint_control(hwnd, dc);
    EndPaint(hwnd, &ps);
}

}  // namespace usr

using namespace usr;

extern "C" {

// A null window yields a new memory DC that belongs to the caller, and ReleaseDC with a null
// window deletes it. Any other DC is the window's shared one.
HDC GetDC(HWND hwnd) {
    if (!hwnd) return CreateCompatibleDC(nullptr);
    HDC dc = acquire(hwnd);
    if (!dc) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return dc;
}

// Gives the client DC, as the frame is drawn only into RenderWindow's picture and not into the
// canvas.
HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

// The windows are searched first even for a null hwnd, so a canvas DC is counted down and not
// deleted.
int ReleaseDC(HWND hwnd, HDC dc) {
    if (!dc) return 0;
    if (release(hwnd, dc)) return 1;
    // A DC of no window: the screen's, made for the caller alone.
    return hwnd ? 0 : DeleteDC(dc);
}

// The paint rectangle is always the whole client area, and no erase message is sent from here;
// paint_tree sends that before WM_PAINT. Each successful call needs an EndPaint, or the canvas
// stays held and keeps its old size.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps) {
    if (!ps) return nullptr;
    std::memset(ps, 0, sizeof *ps);
    ps->hdc = GetDC(hwnd);
    if (ps->hdc) GetClientRect(hwnd, &ps->rcPaint);
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps) { return ps && ps->hdc ? ReleaseDC(hwnd, ps->hdc) : FALSE; }

// Drawing the same rectangle twice restores the pixels, so a second call removes the focus mark.
BOOL DrawFocusRect(HDC dc, const RECT *rect) {
    if (!dc || !rect) return FALSE;
    // Every other pixel of the edges inverted, as a dotted XOR line.
    auto flip = [&](int x, int y) {
        COLORREF c = GetPixel(dc, x, y);
        if (c != CLR_INVALID) SetPixel(dc, x, y, c ^ 0xFFFFFF);
    };
    for (int x = rect->left; x < rect->right; x += 2) {
        flip(x, rect->top);
        // In a rectangle one pixel high both edges are the same row, and a second flip would undo
        // the first.
        if (rect->bottom - 1 > rect->top) flip(x, rect->bottom - 1);
    }
    // Starts two rows down because the corner is already flipped. In a 5 by 5 square at the origin
    // the rows flip x at 0, 2 and 4, and the columns flip y at 2 only.
    for (int y = rect->top + 2; y < rect->bottom - 1; y += 2) {
        flip(rect->left, y);
        if (rect->right - 1 > rect->left) flip(rect->right - 1, y);
    }
    return TRUE;
}

// Draws up to two nested one-pixel lines on the sides named in flags, moving inwards after each. A
// raised edge with all four sides on (0,0,20,10) leaves (2,2,18,8), which BF_ADJUST hands back to
// the caller.
BOOL DrawEdge(HDC dc, RECT *rect, UINT edge, UINT flags) {
    if (!dc || !rect) return FALSE;
    // Outer then inner line: top-left colour and bottom-right colour.
    struct Line {
        UINT bits;
        int tl, br;
    };
    // If both the raised and the sunken bit of a line are set, raised wins.
    const Line lines[2] = {
        {edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER),
         (edge & BDR_RAISEDOUTER) ? COLOR_3DLIGHT : COLOR_BTNSHADOW,
         (edge & BDR_RAISEDOUTER) ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT},
        {edge & (BDR_RAISEDINNER | BDR_SUNKENINNER),
         (edge & BDR_RAISEDINNER) ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW,
         (edge & BDR_RAISEDINNER) ? COLOR_BTNSHADOW : COLOR_3DLIGHT},
    };
    RECT r = *rect;
    for (const Line &l : lines) {
        if (!l.bits) continue;
        HBRUSH tl = GetSysColorBrush(l.tl), br = GetSysColorBrush(l.br);
        RECT e;
        if (flags & BF_TOP) { e = {r.left, r.top, r.right, r.top + 1}; FillRect(dc, &e, tl); }
        if (flags & BF_LEFT) { e = {r.left, r.top, r.left + 1, r.bottom}; FillRect(dc, &e, tl); }
        // Bottom and right are drawn after top and left, so they own the corners where the two
        // colours meet.
        if (flags & BF_BOTTOM) { e = {r.left, r.bottom - 1, r.right, r.bottom}; FillRect(dc, &e, br); }
        if (flags & BF_RIGHT) { e = {r.right - 1, r.top, r.right, r.bottom}; FillRect(dc, &e, br); }
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_BOTTOM) --r.bottom;
        if (flags & BF_RIGHT) --r.right;
    }
    if (flags & BF_MIDDLE) FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

BOOL OffsetRect(RECT *rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

// Moves every side, so the width grows by twice dx and the height by twice dy; negative values
// shrink it.
BOOL InflateRect(RECT *rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

// The right and bottom edges lie outside, so two rectangles that share an edge never both contain
// a point.
BOOL PtInRect(const RECT *rect, POINT p) {
    return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

BOOL IntersectRect(RECT *out, const RECT *a, const RECT *b) {
    if (!out || !a || !b) return FALSE;
    // Built in a local first, so out may be the same rectangle as a or b. Rectangles that merely
    // touch, such as 0 to 10 and 10 to 20, give left equal to right and count as empty.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (r.left >= r.right || r.top >= r.bottom) {
        *out = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *out = r;
    return TRUE;
}

// Splits the text into lines, wraps them if asked, then either measures or draws them. Both ways
// return the height of all lines, which leaves out any shift from vertical alignment.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT *rect, UINT format) {
    if (!dc || !text || !rect) return 0;
    std::u16string all = count < 0 ? std::u16string(text) : std::u16string(text, plat::wnlen(text, size_t(count)));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const int lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    // Lines: a line feed ends one; with word breaks, a line that does not
    // fit breaks at its last blank that does.
    struct Line {
        std::u16string text;
        int underline = -1;   // the character after a '&', in `text`
    };
    // Turns raw text into what is shown: "&Open" becomes "Open" with underline 0, "A && B" becomes
    // "A & B" with none, and a lone '&' at the end stays. With several marks the last one counts.
    // A tab becomes eight blanks, whatever its column.
    auto strip = [&](const std::u16string &raw) {
        Line l;
        for (size_t i = 0; i < raw.size(); ++i) {
            char16_t c = raw[i];
            if (c == u'\t' && (format & DT_EXPANDTABS)) {
                l.text += u"        ";
                continue;
            }
            if (c == u'&' && !(format & DT_NOPREFIX) && i + 1 < raw.size()) {
                if (raw[i + 1] != u'&') l.underline = static_cast<int>(l.text.size());
                ++i;
                c = raw[i];
            }
            l.text += c;
        }
        return l;
    };
    auto width = [&](const std::u16string &s) {
        SIZE sz{0, 0};
        if (!s.empty()) GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &sz);
        return static_cast<int>(sz.cx);
    };
    const int room = rect->right - rect->left;
    std::vector<std::u16string> raw;
    if (format & DT_SINGLELINE) {
        std::u16string one;
        for (char16_t c : all) one += (c == u'\r' || c == u'\n') ? u' ' : c;
        raw.push_back(one);
    } else {
        size_t start = 0;
        // Runs one step past the end so that the last piece is stored too. Empty text thus makes
        // one empty line, and a closing line feed adds an empty line to the height.
        for (size_t i = 0; i <= all.size(); ++i)
            if (i == all.size() || all[i] == u'\n') {
                std::u16string part = all.substr(start, i - start);
                if (!part.empty() && part.back() == u'\r') part.pop_back();
                raw.push_back(part);
                start = i + 1;
            }
    }
    std::vector<Line> lines;
    for (const std::u16string &r : raw) {
        if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
            lines.push_back(strip(r));
            continue;
        }
        std::u16string rest = r;
        while (true) {
            // Widths are taken after stripping, so '&' marks take no room, while the cuts are made
            // in the raw text to keep the marks for later lines.
            Line l = strip(rest);
            if (width(l.text) <= room || rest.find(u' ') == std::u16string::npos) {
                lines.push_back(l);
                break;
            }
            // The longest head that fits, cut at a blank.
            size_t cut = std::u16string::npos;
            // If nine characters fit, "one two three" has cuts at 3 and 7, giving "one two" and
            // then "three".
            for (size_t i = rest.find(u' '); i != std::u16string::npos; i = rest.find(u' ', i + 1)) {
                if (width(strip(rest.substr(0, i)).text) > room) break;
                cut = i;
            }
            // The first word alone is too wide, so it overhangs. Cutting at its blank still
            // shortens the rest each time round, which ends the loop.
            if (cut == std::u16string::npos) cut = rest.find(u' ');
            lines.push_back(strip(rest.substr(0, cut)));
            rest = rest.substr(cut + 1);
        }
    }
    int widest = 0;
    for (const Line &l : lines) widest = std::max(widest, width(l.text));
    const int total = lineHeight * static_cast<int>(lines.size());
    // Only right and bottom change and nothing is drawn; the new width may exceed the old one when
    // a word overhangs.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    if (format & DT_SINGLELINE) {
        // A 16-pixel line in a 30-pixel rectangle starts 7 down; a line taller than the rectangle
        // starts above its top.
        if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
    }
    // The clip and alignment set below are undone by the matching RestoreDC, so the caller's DC
    // state is kept.
    const int saved = SaveDC(dc);
    if (!(format & DT_NOCLIP)) IntersectClipRect(dc, rect->left, rect->top, rect->right, rect->bottom);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    for (const Line &l : lines) {
        const int w = width(l.text);
        int x = rect->left;
        if (format & DT_CENTER) x = rect->left + (room - w) / 2;
        else if (format & DT_RIGHT) x = rect->right - w;
        if (!l.text.empty()) TextOutW(dc, x, y, l.text.c_str(), static_cast<int>(l.text.size()));
        if (l.underline >= 0 && l.underline < static_cast<int>(l.text.size())) {
            // The width of the text before the marked character gives the bar's start; the bar is
            // one pixel high, just below the baseline, in the text's colour.
            const int ux = x + width(l.text.substr(0, size_t(l.underline)));
            const int uw = width(l.text.substr(size_t(l.underline), 1));
            HBRUSH line = CreateSolidBrush(GetTextColor(dc));
            RECT u{ux, y + tm.tmAscent + 1, ux + uw, y + tm.tmAscent + 2};
            FillRect(dc, &u, line);
            DeleteObject(line);
        }
        y += lineHeight;
    }
    RestoreDC(dc, saved);
    return total;
}

}  // extern "C"

namespace plat::user {

// Returns a new bitmap that the caller must delete, or null. It sends messages to the windows, so
// it must not be called with g_lock held.
HBITMAP RenderWindow(HWND hwnd) {
    RECT r;
    if (!GetClientRect(hwnd, &r)) return nullptr;
    int border = 0, caption = 0;
    frame_of(hwnd, border, caption);
    // A 200 by 100 client area with a border of 3 and a caption of 18 gives 206 by 124.
    const LONG cx = r.right + 2 * border, cy = r.bottom + 2 * border + caption;
    if (cx <= 0 || cy <= 0 || cx > kMaxSide || cy > kMaxSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HBITMAP picture = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = picture ? CreateCompatibleDC(nullptr) : nullptr;
    if (!dc) {
        if (picture) DeleteObject(picture);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(dc, picture);
    RECT all{0, 0, cx, cy};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    // The frame: the window's own when it answers WM_NCPAINT (wParam this
    // picture's DC), else the system's.
    if ((border || caption) && !SendMessageW(hwnd, WM_NCPAINT, reinterpret_cast<WPARAM>(dc), 0))
        paint_frame(hwnd, dc, all, border, caption);
    paint_tree(hwnd, dc, border, border + caption, 0);
    // Takes the picture out of the DC, so that the caller can select it elsewhere or delete it.
    SelectObject(dc, old);
    DeleteDC(dc);
    return picture;
}

BOOL SaveWindowPng(HWND hwnd, const std::string &path) {
    HBITMAP picture = RenderWindow(hwnd);
    if (!picture) return FALSE;
    BOOL ok = plat::gdi::SaveBitmapPng(picture, path);
    DeleteObject(picture);
    return ok;
}

// Repeats RenderWindow's arithmetic, so the two must change together. It does not apply the
// kMaxSide limit, and an unknown window gives 0 by 0.
SIZE RenderedSize(HWND hwnd) {
    RECT r{};
    if (!GetClientRect(hwnd, &r)) return SIZE{0, 0};
    int border = 0, caption = 0;
    frame_of(hwnd, border, caption);
    return SIZE{r.right + 2 * border, r.bottom + 2 * border + caption};
}

}  // namespace plat::user
