// The image-map window ("_Image"): a background picture and regions laid
// on it, pictures cut from strips, chosen by clicks as the buttons of a
// radio group are; and control type 12, which fills one from a control's
// groups and binds a setting to each group.
//
// A region's strip holds its pictures side by side: the selected picture
// and the hit mask, or with the three-state flag the unselected picture,
// the selected one and the mask.  A point hits a region when it lies in
// the region's rectangle and the mask is not black there.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controls.h"
#include "plat/gdi.h"

namespace uicore {

namespace {

// Window styles.
constexpr DWORD kCloseDropDown = 0x02, kRaised = 0x04, kSunken = 0x08, kOwnerNotify = 0x10, kPictureResource = 0x20,
                kTransparent = 0x40, kListBrush = 0x100;
// Flags.
constexpr DWORD kDisabled = 0x01, kHidden = 0x02, kPressed = 0x04, kNoRedraw = 0x08, kFocused = 0x10;
constexpr int kCursorNormal = 200, kCursorPressed = 201;

// A region is identified by its key and group together. Its place is relative to the background's
// origin, not to the window. The strip is a plain GDI handle with no destructor behind it: copying
// a Region does not copy the bitmap, and whoever drops one from the map must call FreeRegion
// first.
struct Region {
    LONG x = 0, y = 0, cx = 0, cy = 0;   // place and size of one picture
    LONG key = 0, group = 0;
    bool threeState = false, selected = false, enabled = true;
    LONG order = 0;
    HBITMAP strip = nullptr;
    std::vector<uint32_t> mask;          // cx x cy, 0 where the mask is black
};

// One of these exists for each window and is reached through StateOf. Pointers and references to
// its regions last only until a region is added, removed or sorted, because they point into the
// vector.
struct ImageMap {
    DWORD style = 0;
    DWORD flags = 0;
    HCURSOR pressedCursor = nullptr, normalCursor = nullptr;
    // Left and top stay 0, so right and bottom are the picture's width and height.
    RECT background{0, 0, 0, 0};
    HBITMAP backgroundBitmap = nullptr;
    std::u16string text;
    std::vector<Region> regions;
    size_t capacity = 5;
    bool resort = false;
};

ImageMap *StateOf(HWND h) { return WindowState<ImageMap>(h); }

// Tries the resource module first and falls back to the other module if it has no such bitmap. Id
// 0 means no picture. The caller owns the returned bitmap and must delete it.
HBITMAP LoadPicture(const IMAGEREGIONDESC &d) {
    if (!d.idBitmap)
        return nullptr;
    HBITMAP b = d.hResource ? LoadBitmapW(d.hResource, MAKEINTRESOURCEW(d.idBitmap)) : nullptr;
    return b ? b : d.hModule ? LoadBitmapW(d.hModule, MAKEINTRESOURCEW(d.idBitmap)) : nullptr;
}

// The pixels of a bitmap's part, 0x00RRGGBB.
std::vector<uint32_t> PixelsOf(HBITMAP bitmap, LONG sx, LONG cx, LONG cy) {
    // Reads the whole bitmap as 32-bit rows from the top down, which the negative height asks for,
    // then cuts out the columns from sx on. Masking with 0xFFFFFF drops the unused byte, so black
    // is exactly 0. Pixels that lie outside the bitmap or could not be read stay 0 too, and in a
    // mask they cannot be hit.
    const SIZE size = BitmapSize(bitmap);
    std::vector<uint32_t> all(size_t(std::max<LONG>(size.cx, 0)) * size_t(std::max<LONG>(size.cy, 0)));
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), size.cx, -size.cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc && !all.empty())
        GetDIBits(dc, bitmap, 0, static_cast<UINT>(size.cy), all.data(), &bi, DIB_RGB_COLORS);
    if (dc)
        DeleteDC(dc);
    std::vector<uint32_t> out(size_t(cx) * size_t(cy), 0);
    for (LONG y = 0; y < cy && y < size.cy; ++y)
        for (LONG x = 0; x < cx && sx + x < size.cx; ++x)
            out[size_t(y) * size_t(cx) + size_t(x)] = all[size_t(y) * size_t(size.cx) + size_t(sx + x)] & 0xFFFFFF;
    return out;
}

// Changes made while redrawing is off are not lost: WM_SETREDRAW clears the flag and then calls
// this, which repaints the whole window.
void Repaint(HWND h, const ImageMap &s) {
    if (!(s.flags & kNoRedraw))
        InvalidateRect(h, nullptr, TRUE);
}

// The background's place: centred in the client area.
POINT Origin(HWND h, const ImageMap &s) {
    // Painting and hit testing both go through this point, so they must keep using it alike. A
    // client area of 100 x 60 with a background of 60 x 40 gives (20, 10); a background larger
    // than the window gives negative values.
    RECT r;
    GetClientRect(h, &r);
    if (!s.backgroundBitmap)
        return POINT{0, 0};
    return POINT{(r.right - s.background.right) / 2, (r.bottom - s.background.bottom) / 2};
}

// Asks or tells the parent synchronously and returns its answer. The structure lives on this stack
// frame, so the parent may use it only during the message. Without a region the key and group are
// 0, and the rectangle, if given, supplies the place.
LRESULT Notify(HWND h, UINT code, const Region *r, HDC dc = nullptr, const RECT *rect = nullptr) {
    NMIMAGEMAP nm{};
    nm.hdr = NMHDR{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), code};
    if (r) {
        nm.key = r->key;
        nm.group = r->group;
        nm.x = r->x;
        nm.y = r->y;
        nm.cx = r->cx;
        nm.cy = r->cy;
    } else if (rect) {
        nm.x = rect->left;
        nm.y = rect->top;
        nm.cx = rect->right - rect->left;
        nm.cy = rect->bottom - rect->top;
    }
    nm.hdc = dc;
    return SendMessageW(GetParent(h), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// The index is written only when a region is found.
Region *Find(ImageMap &s, LONG key, LONG group, size_t *index = nullptr) {
    for (size_t i = 0; i < s.regions.size(); ++i)
        if (s.regions[i].key == key && s.regions[i].group == group) {
            if (index)
                *index = i;
            return &s.regions[i];
        }
    return nullptr;
}

// The whole group is cleared before the one region is set, which keeps at most one region per
// group selected. No notification is sent; Click does that itself.
void Select(ImageMap &s, Region &r) {
    for (Region &o : s.regions)
        if (o.group == r.group)
            o.selected = false;
    r.selected = true;
}

// The point is relative to the background's origin. The rectangle test also keeps the mask index
// in range. A region without a mask, as kPictureResource makes them, is hit anywhere in its
// rectangle.
bool Hits(const Region &r, LONG x, LONG y) {
    const LONG dx = x - r.x, dy = y - r.y;
    if (dx < 0 || dy < 0 || dx >= r.cx || dy >= r.cy)
        return false;
    return r.mask.empty() || r.mask[size_t(dy) * size_t(r.cx) + size_t(dx)] != 0;
}

// The region a click at a point of the background chooses: after a hit on
// a selected region, the next enabled, unselected region of its group that
// is hit too (so repeated clicks step through overlapping regions); else
// the first enabled region hit.
Region *HitTest(ImageMap &s, LONG x, LONG y) {
    const size_t n = s.regions.size();
    for (size_t i = 0; i < n; ++i) {
        Region &r = s.regions[i];
        if (!r.selected || !Hits(r, x, y))
            continue;
        // The search starts behind the selected region and wraps round, leaving that region itself
        // out: with three regions and the selected one at index 2, it looks at 0 and then 1.
        for (size_t k = 1; k < n; ++k) {
            Region &o = s.regions[(i + k) % n];
            if (o.group == r.group && o.enabled && !o.selected && Hits(o, x, y))
                return &o;
        }
        // Only the first selected region under the point is stepped on from. If it has no
        // successor, the loop below may return that same region, and Click then ignores it.
        break;
    }
    for (Region &r : s.regions)
        if (r.enabled && Hits(r, x, y))
            return &r;
    return nullptr;
}

// The region under a point (for hover texts), whatever its state.
const Region *Under(const ImageMap &s, LONG x, LONG y) {
    // Regions are painted from first to last, so the search runs backwards to find the one drawn
    // on top.
    for (auto r = s.regions.rbegin(); r != s.regions.rend(); ++r)
        if (Hits(*r, x, y))
            return &*r;
    return nullptr;
}

void Sort(ImageMap &s) {
    if (!s.resort)
        return;
    // Regions of equal order keep the sequence in which they were added. Sorting moves regions
    // about, so indices and pointers taken earlier no longer hold.
    std::stable_sort(s.regions.begin(), s.regions.end(), [](const Region &a, const Region &b) { return a.order < b.order; });
    s.resort = false;
}

// Clearing the handle means a second call deletes nothing. The region itself stays in the vector
// until the caller erases it.
void FreeRegion(Region &r) {
    if (r.strip)
        DeleteObject(r.strip);
    r.strip = nullptr;
}

LRESULT AddRegions(HWND h, ImageMap &s, LONG n, const IMAGEREGIONDESC *d, bool halfWidth) {
    LRESULT last = -1;
    for (LONG i = 0; d && i < n && i < 4096; ++i) {
        HBITMAP strip = LoadPicture(d[i]);
        if (!strip)
            return -1;
        const SIZE size = BitmapSize(strip);
        Region r;
        r.x = d[i].x;
        r.y = d[i].y;
        r.key = d[i].key;
        r.group = d[i].group;
        r.threeState = d[i].fThreeState != 0;
        r.enabled = d[i].fEnabled != 0;
        r.order = d[i].iOrder;
        r.strip = strip;
        r.cy = size.cy;
        // For kPictureResource the strip is all picture, of which the half-width message uses the
        // left half. Otherwise the last cell is the mask: a three-state strip 60 wide gives cx 20
        // and a mask from x = 40, a two-cell strip 40 wide gives cx 20 and a mask from x = 20.
        if (s.style & kPictureResource) {
            r.cx = halfWidth ? size.cx / 2 : size.cx;
        } else {
            r.cx = size.cx / (r.threeState ? 3 : 2);
            r.mask = PixelsOf(strip, r.cx * (r.threeState ? 2 : 1), r.cx, r.cy);
        }
        if (s.regions.size() == s.capacity)
            s.capacity += 5;
        s.regions.push_back(std::move(r));
        // This is the position at insertion, taken before Sort may move the region.
        last = static_cast<LRESULT>(s.regions.size() - 1);
        s.resort = true;
    }
    Sort(s);
    Repaint(h, s);
    return last;
}

void SetBackground(HWND h, ImageMap &s, const IMAGEREGIONDESC *d) {
    // The map owns the background bitmap, so the old one is deleted before its handle is replaced.
    // A new size also shifts the regions on the screen, since Origin centres the background.
    if (s.backgroundBitmap)
        DeleteObject(s.backgroundBitmap);
    s.backgroundBitmap = d ? LoadPicture(*d) : nullptr;
    const SIZE size = BitmapSize(s.backgroundBitmap);
    s.background = RECT{0, 0, size.cx, size.cy};
    Repaint(h, s);
}

// ---- Painting ----

void Paint(HWND h, ImageMap &s) {
    PAINTSTRUCT ps;
    HDC target = BeginPaint(h, &ps);
    if (!target)
        return;
    RECT client;
    GetClientRect(h, &client);
    // Drawn off the screen first, then copied.
    HDC dc = CreateCompatibleDC(target);
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), std::max<LONG>(client.right, 1),
                                    -std::max<LONG>(client.bottom, 1), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HBITMAP off = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, off);
    // A transparent map starts from what the target already shows, so the parent's pixels remain
    // visible around the pictures.
    if (s.style & kTransparent) {
        BitBlt(dc, 0, 0, client.right, client.bottom, target, 0, 0, SRCCOPY);
    } else {
        // The parent may supply the brush its list boxes use; if it returns none, the button face
        // is used. Neither brush is created here, so neither is deleted.
        HBRUSH brush = (s.style & kListBrush)
                           ? reinterpret_cast<HBRUSH>(SendMessageW(GetParent(h), WM_CTLCOLORLISTBOX,
                                                                   reinterpret_cast<WPARAM>(dc),
                                                                   reinterpret_cast<LPARAM>(h)))
                           : nullptr;
        FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
    }
    const POINT o = Origin(h, s);
    if (s.backgroundBitmap)
        DrawTransparent(dc, o.x, o.y, s.background.right, s.background.bottom, s.backgroundBitmap, 0, 0,
                        kTransparentColor);
    const bool notify = (s.style & kOwnerNotify) != 0;
    for (const Region &r : s.regions) {
        // A parent that answers 0 suppresses the region's picture and its IMN_DRAWN message as
        // well.
        if (notify && !Notify(h, IMN_CANDRAW, &r, dc))
            continue;
        if (s.style & kPictureResource) {
            // In this style just the selected picture shows, centred in the client area; the
            // region's own x and y are not used.
            if (r.selected)
                DrawTransparent(dc, (client.right - r.cx) / 2, (client.bottom - r.cy) / 2, r.cx, r.cy, r.strip, 0, 0,
                                kTransparentColor);
        } else if (r.selected || r.threeState) {
            // A three-state strip holds the unselected picture in cell 0 and the selected one in
            // cell 1, so with cx 20 the selected one is copied from x = 20. A two-cell strip has
            // no unselected picture, and such a region is drawn only while selected.
            const LONG part = r.threeState ? (r.selected ? 1 : 0) : 0;
            DrawTransparent(dc, o.x + r.x, o.y + r.y, r.cx, r.cy, r.strip, part * r.cx, 0, kTransparentColor);
        }
        if (notify)
            Notify(h, IMN_DRAWN, &r, dc);
    }
    if (notify)
        Notify(h, IMN_ALLDRAWN, nullptr, dc, &s.background);
    // Without any picture to show (the package names pictures it does not
    // deliver) the control still marks its place with a sunken frame, so
    // that it reads as a picture's place and not as a gap in the page.
    const bool empty = !s.backgroundBitmap && s.regions.empty();
    if ((s.style & (kRaised | kSunken)) || empty) {
        RECT r = (s.style & kPictureResource) && s.backgroundBitmap
                     ? RECT{o.x, o.y, o.x + s.background.right, o.y + s.background.bottom}
                     : client;
        // Raised wins if both styles are set, and an empty map without either style gets the
        // sunken edge.
        const bool sunken = !(s.style & kRaised);
        // BF_ADJUST shrinks r to the inside of the edge, so the two frames below are drawn within
        // it and do not cover it.
        DrawEdge(dc, &r, sunken ? BDR_SUNKENOUTER : BDR_RAISEDOUTER, BF_RECT | BF_ADJUST);
        if (s.style & kListBrush) {
            FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
            InflateRect(&r, -1, -1);
            FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
    }
    if ((s.flags & kFocused) && !(s.flags & kHidden)) {
        RECT f{3, 3, client.right - 4, client.bottom - 4};
        DrawFocusRect(dc, &f);
    }
    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    // The bitmap must be out of the device context before it can be deleted, so the old one is
    // selected back first.
    SelectObject(dc, old);
    DeleteObject(off);
    DeleteDC(dc);
    EndPaint(h, &ps);
}

// ---- Input ----

void Click(HWND h, ImageMap &s, LPARAM l) {
    // The capture brings the button's release here even if the pointer has left the window;
    // WM_LBUTTONUP then gives the capture back and clears kPressed.
    SetCapture(h);
    HWND focus = GetFocus();
    WCHAR cls[32] = {};
    const bool comboFocused = focus && GetClassNameW(focus, cls, 32) && plat::wicmp(cls, WC_COMBOBOX) == 0;
    // Here the combo box keeps the focus and has its list closed; in the other case the map takes
    // the focus.
    if (comboFocused && ((s.style & kCloseDropDown) || (s.flags & kFocused)))
        SendMessageW(focus, CB_SHOWDROPDOWN, FALSE, 0);
    else
        SetFocus(h);
    s.flags |= kPressed;
    SetCursor(s.pressedCursor);
    if (s.style & kPictureResource)
        return;
    const POINT o = Origin(h, s);
    // The halves of the parameter are signed, since a captured pointer can lie left of or above
    // the window: 0xFFFF must become -1, not 65535.
    const LONG x = static_cast<SHORT>(LOWORD(static_cast<DWORD>(l))) - o.x;
    const LONG y = static_cast<SHORT>(HIWORD(static_cast<DWORD>(l))) - o.y;
    if (s.backgroundBitmap && (x < 0 || y < 0 || x >= s.background.right || y >= s.background.bottom))
        return;
    Region *r = HitTest(s, x, y);
    if (!r || r->selected)
        return;
    // With kOwnerNotify the parent can refuse the choice by answering 0, before any selection has
    // changed.
    if ((s.style & kOwnerNotify) && !Notify(h, IMN_CANSELECT, r))
        return;
    // The selection is made before the parent hears of it, because MapNotify reads it back from
    // the map with IMM_GETSELECTED. The parent may add or remove regions while it handles the
    // message, so r must not be used after that.
    Select(s, *r);
    const Region chosen = *r;
    Notify(h, IMN_SELCHANGE, &chosen);
    Repaint(h, s);
}

void PointerOver(HWND h, ImageMap &s, LONG cx, LONG cy) {
    const POINT o = Origin(h, s);
    // The topmost region decides, whether or not it is the one HitTest would choose. Where nothing
    // can be selected, the window class's own cursor is shown.
    const Region *r = Under(s, cx - o.x, cy - o.y);
    const bool selectable = r && r->enabled && !(s.style & kPictureResource) &&
                            (!(s.style & kOwnerNotify) || Notify(h, IMN_CANSHOWCURSOR, r));
    WNDCLASSEXW wc{};
    WCHAR name[64] = {};
    GetClassNameW(h, name, 64);
    GetClassInfoExW(g.instance, name, &wc);
    SetCursor(selectable ? ((s.flags & kPressed) ? s.pressedCursor : s.normalCursor) : wc.hCursor);
}

LRESULT CopyOut(ImageMap &s, WPARAM capacity, LPARAM out, bool selectedOnly) {
    auto *values = reinterpret_cast<LONG *>(out);
    LRESULT n = 0;
    for (const Region &r : s.regions) {
        if (selectedOnly && !r.selected)
            continue;
        // Key and group are written as a pair or not at all. The capacity counts LONGs: with room
        // for 5, two pairs are written and the result is 4. A null buffer gives 0.
        if (!values || static_cast<WPARAM>(n + 2) > capacity)
            break;
        values[n++] = r.key;
        values[n++] = r.group;
    }
    return n;
}

LRESULT ImageProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (LRESULT kept; KeepWindowState<ImageMap>(h, msg, w, l, kept))
        return kept;
    ImageMap *s = StateOf(h);
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    switch (msg) {
    case WM_CREATE: {
        const auto *cs = reinterpret_cast<const CREATESTRUCTW *>(l);
        s->style = cs ? static_cast<DWORD>(cs->style) : 0;
        // A name may be a resource number in place of a pointer, and then it must not be read as a
        // string. For control type 12 the text holds the background bitmap's id, which MapFill
        // parses.
        s->text = cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : u"";
        s->pressedCursor = LoadCursorW(g.instance, MAKEINTRESOURCEW(kCursorPressed));
        s->normalCursor = LoadCursorW(g.instance, MAKEINTRESOURCEW(kCursorNormal));
        return 0;
    }
    case WM_SETTEXT:
        s->text = l ? reinterpret_cast<LPCWSTR>(l) : u"";
        return TRUE;
    case WM_GETTEXT:
        return w && l ? static_cast<LRESULT>(plat::wcopy(reinterpret_cast<LPWSTR>(l), w, s->text.c_str())) : 0;
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(s->text.size());
    case WM_ENABLE:
        s->flags = w ? s->flags & ~kDisabled : s->flags | kDisabled;
        Repaint(h, *s);
        return 0;
    case WM_SETREDRAW:
        s->flags = w ? s->flags & ~kNoRedraw : s->flags | kNoRedraw;
        Repaint(h, *s);
        return 0;
    case WM_SHOWWINDOW: s->flags = w ? s->flags & ~kHidden : s->flags | kHidden; return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->flags = msg == WM_SETFOCUS ? s->flags | kFocused : s->flags & ~kFocused;
        Repaint(h, *s);
        return 0;
    // Paint covers the whole client area in a single copy, so erasing beforehand would only add
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(h, *s); return 0;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_CANCELMODE:
    case WM_LBUTTONUP:
        s->flags &= ~kPressed;
        // WM_CANCELMODE arrives here too, so the capture is released only if this window still
        // holds it.
        if (GetCapture() == h)
            ReleaseCapture();
        return 0;
    case WM_LBUTTONDOWN: Click(h, *s, l); return 0;
    case WM_SETCURSOR: {
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(h, &p);
        PointerOver(h, *s, p.x, p.y);
        return TRUE;
    }
    case WM_MOUSEMOVE:
        // Windows sends no WM_SETCURSOR while the mouse is captured, so the cursor is updated from
        // the moves themselves.
        if (GetCapture() == h)
            PointerOver(h, *s, static_cast<SHORT>(LOWORD(static_cast<DWORD>(l))),
                        static_cast<SHORT>(HIWORD(static_cast<DWORD>(l))));
        return 0;
    case WM_DESTROY:
        // The vector frees its memory but not the GDI bitmaps, so they are deleted before it is
        // cleared.
        for (Region &r : s->regions)
            FreeRegion(r);
        s->regions.clear();
        if (s->backgroundBitmap)
            DeleteObject(s->backgroundBitmap);
        s->backgroundBitmap = nullptr;
        s->text.clear();
        return 0;
    case IMM_ADDREGIONS:
    case IMM_ADDREGIONSHALF: {
        const auto *d = reinterpret_cast<const IMAGEREGIONDESC *>(l);
        // A count of -1 marks the single description as the background, and a null description
        // removes the background.
        if (static_cast<LONG>(w) == -1) {
            SetBackground(h, *s, d);
            return 0;
        }
        return AddRegions(h, *s, static_cast<LONG>(w), d, msg == IMM_ADDREGIONSHALF);
    }
    case IMM_REMOVEREGION: {
        size_t index = 0;
        if (!Find(*s, static_cast<LONG>(w), static_cast<LONG>(l), &index))
            return 0;
        FreeRegion(s->regions[index]);
        s->regions.erase(s->regions.begin() + static_cast<std::ptrdiff_t>(index));
        Repaint(h, *s);
        return static_cast<LRESULT>(index);
    }
    case IMM_SELECTREGION: {
        // Returns 1 whenever the region exists, even if it was selected already; MapSelect relies
        // on that. The parent is not notified, so setting the selection from a refresh does not
        // come back as a user's change.
        Region *r = Find(*s, static_cast<LONG>(w), static_cast<LONG>(l));
        if (!r)
            return 0;
        if (!r->selected) {
            Select(*s, *r);
            Repaint(h, *s);
        }
        return 1;
    }
    case IMM_SELECTEDCOUNT:
        // Counts LONGs, two for each region, so the result can size the buffer for IMM_GETSELECTED
        // directly.
        return 2 * static_cast<LRESULT>(std::count_if(s->regions.begin(), s->regions.end(),
                                                      [](const Region &r) { return r.selected; }));
    case IMM_GETSELECTED: return CopyOut(*s, w, l, true);
    case IMM_REMOVEALL:
        for (Region &r : s->regions)
            FreeRegion(r);
        s->regions.clear();
        s->capacity = 5;
        Repaint(h, *s);
        return 0;
    case IMM_REGIONCOUNT: return 2 * static_cast<LRESULT>(s->regions.size());
    case IMM_GETREGIONS: return CopyOut(*s, w, l, false);
    case IMM_DESELECTGROUP:
        for (Region &r : s->regions)
            if (r.group == static_cast<LONG>(w))
                r.selected = false;
        Repaint(h, *s);
        return 0;
    case IMM_ENABLEREGION: {
        const auto *d = reinterpret_cast<const IMAGEREGIONDESC *>(l);
        Region *r = d ? Find(*s, d->key, d->group) : nullptr;
        if (!r)
            return 0;
        // No repaint is needed, as Paint does not look at the enabled state.
        r->enabled = d->fEnabled != 0;
        return 1;
    }
    case IMM_HITTEST: {
        const auto *p = reinterpret_cast<const POINT *>(l);
        if (!p)
            return -1;
        POINT at = *p;
        ScreenToClient(h, &at);
        const POINT o = Origin(h, *s);
        const Region *r = Under(*s, at.x - o.x, at.y - o.y);
        // Packs the group above the low 16 bits of the key: group 2 and key 5 give 0x20005.
        // MapHover takes the two apart again.
        return r ? (static_cast<LRESULT>(r->group) << 16) | (r->key & 0xFFFF) : -1;
    }
    default: return msg >= WM_USER ? 0 : DefWindowProcW(h, msg, w, l);
    }
}

// ---- Type 12 ----

struct Picture {
    // The fields stand in the order in which the numbers appear in the picture's string.
    LONG key, group, x, y, bitmap, threeState;
};

Picture ParsePicture(_PAGESTATE *state, const _Setting &item) {
    LONG n[6] = {};
    ParseNumberList(LoadPlainString(state, state->hModule, static_cast<DWORD>(item.value), 1), n, 6);
    return Picture{n[0], n[1], n[2], n[3], n[4], n[5]};
}

// A key of a group is offered when the group's value item of that index
// holds; keys beyond the value items always are.
bool KeyEnabled(const _IMAGEGROUP &grp, LONG key, _PAGESTATE *state) {
    // The negative test must precede the cast, which would turn -1 into a huge index. With three
    // value items, keys 0 to 2 are tested and key 3 is always offered.
    if (key < 0 || static_cast<DWORD>(key) >= grp.cValues || !grp.pValues)
        return true;
    return CheckDependency(grp.pValues[key].pProgram, state);
}

void MapFill(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    // Brings the map into line with the control without emptying it: the background is replaced,
    // missing regions are added, those present are enabled or disabled, and the rest are removed.
    // Regions that stay keep their selection, place and picture.
    HWND map = Item(window, c);
    WCHAR text[16] = {};
    GetWindowTextW(map, text, 16);
    const WCHAR *p = text;
    IMAGEREGIONDESC background{};
    background.hModule = state->hModule;
    background.hResource = state->hResource;
    background.idBitmap = static_cast<WORD>(ParseNumber(&p, 0));
    SendMessageW(map, IMM_ADDREGIONS, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&background));
    // Every region there is, to learn which are kept.
    const LRESULT count = SendMessageW(map, IMM_REGIONCOUNT, 0, 0);
    // The count is already in LONGs, so the buffer holds one key and one group for each region.
    std::vector<LONG> there(static_cast<size_t>(std::max<LRESULT>(count, 0)));
    SendMessageW(map, IMM_GETREGIONS, there.size(), reinterpret_cast<LPARAM>(there.data()));
    std::vector<bool> kept(there.size() / 2, false);
    for (DWORD g = 0; c->pGroups && g < c->cItems; ++g) {
        const _IMAGEGROUP &grp = c->pGroups[g];
        // Regions of a group whose condition fails are not marked as kept, so the last loop
        // removes them.
        if (!CheckDependency(grp.pProgram, state))
            continue;
        for (DWORD i = 0; grp.pPictures && i < grp.cPictures; ++i) {
            const Picture pic = ParsePicture(state, grp.pPictures[i]);
            IMAGEREGIONDESC d{};
            d.x = pic.x;
            d.y = pic.y;
            d.key = pic.key;
            d.group = pic.group;
            d.hModule = state->hModule;
            d.hResource = state->hResource;
            d.fThreeState = pic.threeState;
            d.idBitmap = static_cast<WORD>(pic.bitmap);
            d.fEnabled = KeyEnabled(grp, pic.key, state) ? 1 : 0;
            // Orders regions by group and then by picture: picture 3 of group 1 gets 259. Groups
            // stay apart as long as none has more than 256 pictures.
            d.iOrder = static_cast<LONG>(g * 256 + i);
            bool found = false;
            for (size_t k = 0; k + 1 < there.size(); k += 2)
                if (there[k] == pic.key && there[k + 1] == pic.group) {
                    kept[k / 2] = true;
                    found = true;
                }
            if (found)
                SendMessageW(map, IMM_ENABLEREGION, 0, reinterpret_cast<LPARAM>(&d));
            else
                SendMessageW(map, IMM_ADDREGIONS, 1, reinterpret_cast<LPARAM>(&d));
        }
    }
    // Removal goes by key and group, not by index, so the list read at the start stays usable
    // while regions disappear. Regions added above are not in it and are left alone.
    for (size_t k = 0; k + 1 < there.size(); k += 2)
        if (!kept[k / 2])
            SendMessageW(map, IMM_REMOVEREGION, static_cast<WPARAM>(there[k]), there[k + 1]);
}

void MapSelect(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    HWND map = Item(window, c);
    for (DWORD g = 0; c->pGroups && g < c->cItems; ++g) {
        const _IMAGEGROUP &grp = c->pGroups[g];
        if (!CheckDependency(grp.pProgram, state) || !grp.pPictures)
            continue;
        const bool bound = grp.uicbSetting != UI_NONE;
        const LONG setting = bound ? GetSettingValue(state, grp.uicbSetting) : 0;
        bool any = false;
        for (DWORD i = 0; i < grp.cPictures; ++i) {
            const Picture pic = ParsePicture(state, grp.pPictures[i]);
            // A bound group selects the offered picture whose key equals the setting. An unbound
            // group asks each picture's own program, and if several hold, the last one stays
            // selected because each selection clears the group.
            const bool wanted = bound ? KeyEnabled(grp, pic.key, state) && pic.key == setting
                                      : CheckDependency(grp.pPictures[i].pProgram, state);
            if (wanted && SendMessageW(map, IMM_SELECTREGION, static_cast<WPARAM>(pic.key), pic.group))
                any = true;
        }
        // If nothing matched, an older selection must not remain. The group number is taken from
        // the first picture, since that is the number the map knows.
        if (!any && grp.cPictures)
            SendMessageW(map, IMM_DESELECTGROUP, static_cast<WPARAM>(ParsePicture(state, grp.pPictures[0]).group), 0);
    }
}

LONG MapRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    ApplyControlDependencies(window, c, state);
    // Filling comes before selecting, because a region can be selected only once it exists.
    MapFill(window, c, state);
    MapSelect(window, c, state);
    return 0;
}

LONG MapInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 0 : MapRefresh(window, c, state);
}

// The selection rule: the first group whose setting differs from its
// chosen region's key takes that key.
LONG MapNotify(HWND window, const _CONTROL *c, _PAGESTATE *state, NMHDR *nm) {
    if (!nm || nm->code != IMN_SELCHANGE || nm->idFrom != c->idItem)
        return 0;
    HWND map = Item(window, c);
    const LRESULT count = SendMessageW(map, IMM_SELECTEDCOUNT, 0, 0);
    std::vector<LONG> pairs(static_cast<size_t>(std::max<LRESULT>(count, 0)));
    SendMessageW(map, IMM_GETSELECTED, pairs.size(), reinterpret_cast<LPARAM>(pairs.data()));
    for (DWORD g = 0; c->pGroups && g < c->cItems; ++g) {
        const _IMAGEGROUP &grp = c->pGroups[g];
        for (size_t k = 0; k + 1 < pairs.size(); k += 2) {
            // The group number in a picture's string has to equal the group's index in pGroups; a
            // selection with another number is never stored.
            if (pairs[k + 1] != static_cast<LONG>(g))
                continue;
            if (grp.uicbSetting != UI_NONE && GetSettingValue(state, grp.uicbSetting) != pairs[k]) {
                // One setting is stored for each notification. The result 1 reports a change, and
                // 0 means the settings already agree with the selection.
                StoreSetting(state, grp.uicbSetting, pairs[k]);
                MarkChanged(state);
                return 1;
            }
            break;
        }
    }
    return 0;
}

const WCHAR *MapHover(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD, const POINT *point) {
    HWND map = Item(window, c);
    LONG_PTR id = c->idHoverText;
    if (point) {
        const LRESULT hit = SendMessageW(map, IMM_HITTEST, 0, reinterpret_cast<LPARAM>(point));
        if (hit != -1) {
            NMIMAGEMAP nm{};
            nm.hdr = NMHDR{map, c->idItem, IMN_HOVERTEXT};
            // The key was cut to 16 bits by the hit test and is sign-extended here, so a key of -1
            // survives the trip.
            nm.key = static_cast<LONG>(static_cast<SHORT>(LOWORD(static_cast<DWORD>(hit))));
            nm.group = static_cast<LONG>(HIWORD(static_cast<DWORD>(hit)));
            SendMessageW(window, WM_NOTIFY, c->idItem, reinterpret_cast<LPARAM>(&nm));
            // The parent's answer is read in two ways: above 0xFFFF it is a pointer to the text
            // itself, otherwise a nonzero value is a string id that replaces the control's own.
            if (nm.result > 0xFFFF)
                return reinterpret_cast<const WCHAR *>(nm.result);
            if (nm.result)
                id = nm.result;
        }
    }
    // Ids outside 1 to 0xFFFE stand for no text and give a null pointer.
    return id >= 1 && id <= 0xFFFE ? StateString(state, static_cast<DWORD>(id), 0) : nullptr;
}

BOOL ImageClassInit(HINSTANCE instance, LPCWSTR baseName) {
    return RegisterControlClass(instance, baseName, u"_Image", ImageProc);
}
void ImageClassTerm(HINSTANCE instance, LPCWSTR baseName) { UnregisterControlClass(instance, baseName, u"_Image"); }

}  // namespace

const _CTLTYPE kTypeImageMap = {.Init = MapInit,
                                .Refresh = MapRefresh,
                                .Notify = MapNotify,
                                .HasChanged = GroupsHaveChanged,
                                .ClassInit = ImageClassInit,
                                .ClassTerm = ImageClassTerm,
                                .GetHoverText = MapHover};

}  // namespace uicore
