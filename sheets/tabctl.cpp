// The tab strip: the engine's own tab strip window class (tabs in rows
// above its body or columns to its left, drawn with bold and light label
// fonts) and control type 36, which binds a setting to the selected tab
// and lets each tab show a panel.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls.h"
#include "engine.h"
#include "plat/gdi.h"

namespace uicore {

namespace {

// Draws and runs a strip of tabs around a body rectangle, and ties the chosen tab to a stored
// setting and its panels. The window half keeps one Strip per window: messages change its tab
// array, LayOut turns that into rectangles and resizes the window, and Paint and HitTab read those
// rectangles. The control half drives either this window class or the system tab control through
// messages, picking the set by class name. Sync pushes items and setting into the strip; a user's
// choice comes back through TabCommand or TabNotify to TakeData. A tab's data is its item index
// less one, and that number is what the setting stores.
constexpr int kMaxTabs = 20;
// Dialog units, turned into pixels by MapDialogRect in WM_CREATE; item 0 of the control may
// replace them later.
constexpr int kDefaultTabWidthDU = 42, kDefaultTabHeightDU = 12;
// Marks a tab without data, and is also the answer of TSM_GETDATA for an index out of range.
constexpr LONG kNoData = -1;
constexpr DWORD kStyleVertical = 0x40;
constexpr LONG kLightWeight = 100, kBoldWeight = 700;
constexpr char16_t kClassSuffix[] = u"_TabControl";

// TSM_INSERT, TSM_DELETE and the messages that read or set one tab take its index in wParam; text
// or data travels in lParam. The numbers overlap other classes' WM_USER messages, so Sync checks
// the window class before it sends any of them.
enum : UINT {
    TSM_APPEND = WM_USER,
    TSM_SETDATA = WM_USER + 1,
    TSM_INSERT = WM_USER + 2,
    TSM_DELETE = WM_USER + 3,
    TSM_FINDTEXT = WM_USER + 4,
    TSM_FINDDATA = WM_USER + 5,
    TSM_COUNT = WM_USER + 6,
    TSM_GETSEL = WM_USER + 7,
    TSM_SETSEL = WM_USER + 8,
    TSM_TEXTLENGTH = WM_USER + 9,
    TSM_GETTEXT = WM_USER + 10,
    TSM_GETWIDTH = WM_USER + 11,
    TSM_GETHEIGHT = WM_USER + 12,
    TSM_SETWIDTH = WM_USER + 13,
    TSM_SETHEIGHT = WM_USER + 14,
    TSM_GETDATA = WM_USER + 15,
};
// WM_USER is 1024, so offset 15 gives 1039; the build stops if the last message is renumbered.
static_assert(TSM_GETDATA == 1039);

// tab is the full outline used for painting and hit tests, label the inset area for the text; both
// are in client pixels and are rewritten by LayOut.
struct OwnTab {
    LONG data = kNoData;
    RECT tab{};
    RECT label{};
    std::u16string text;
};

// State of one strip window. Slots 0 to count - 1 of tabs hold a tab and the rest are null, so
// loops up to count dereference without a check. It cannot be copied, because the destructor
// deletes the two label fonts and a copy would delete them again.
struct Strip {
    // Index of the tab drawn as selected; it stays 0 while the strip is empty, so readers also
    // compare it with count.
    int selection = 0;
    int width = 0, height = 0;   // of one tab, pixels
    int area = 0;                // rows' height, or columns' width
    int lines = 0;               // rows or columns
    bool vertical = false;
    // False until a tab is chosen by the user or by TSM_SETSEL. Till then tab 0 is drawn as
    // selected, yet TSM_GETSEL answers -1.
    bool selectionMade = false;
    // LayOut computes the window's place from this fixed rectangle and not from the current
    // window, so repeated layouts do not add up. A strip moved by other means goes back here at
    // the next layout.
    RECT body{};                 // in the parent, at creation
    // Borrowed and never deleted here; PaintLabel falls back on it when a label font could not be
    // made.
    HFONT font = nullptr;        // the parent's, which the label fonts copy
    HFONT bold = nullptr, light = nullptr;
    int count = 0;
    std::unique_ptr<OwnTab> tabs[kMaxTabs];

    Strip() = default;
    Strip(const Strip &) = delete;
    Strip &operator=(const Strip &) = delete;
    ~Strip() { DropFonts(); }
    void DropFonts() {
        for (HFONT *f : {&bold, &light})
            if (*f) {
                DeleteObject(*f);
                *f = nullptr;
            }
    }
};

// The label fonts: the parent's font at the bold and the light weight.
void MakeFonts(Strip &s, HFONT base) {
    // Frees the previous pair first, so a repeated WM_SETFONT leaks nothing and a failure below
    // leaves both handles null.
    s.DropFonts();
    s.font = base;
    LOGFONTW lf{};
    // GetObjectW returns the number of bytes it stored; anything but a whole LOGFONTW means there
    // is no usable description to copy.
    if (!base || GetObjectW(base, sizeof lf, &lf) != sizeof lf)
        return;
    lf.lfWeight = kBoldWeight;
    s.bold = CreateFontIndirectW(&lf);
    lf.lfWeight = kLightWeight;
    s.light = CreateFontIndirectW(&lf);
}

// Reads the pointer kept in the window's extra bytes, which TabClassInit reserves through
// cbWndExtra. It can be null, and StripProc tests for that.
Strip *StripOf(HWND h) { return reinterpret_cast<Strip *>(GetWindowLongPtrW(h, 0)); }

// Rows from the body upward (columns leftward); each row starts half a
// tab further along; a row holds at least one tab.
void LayOut(HWND h, Strip &s) {
    const int along = s.vertical ? s.body.bottom - s.body.top : s.body.right - s.body.left;
    const int step = s.vertical ? s.height : s.width, depth = s.vertical ? s.width : s.height;
    int line = 0, k = 0;
    for (int i = 0; i < s.count; ++i) {
        if (k >= 1 && (k + 1) * step + (step * line) / 2 > along) {
            ++line;
            k = 0;
        }
        const int a = k * step + (step * line) / 2 + 5;
        const int b = -(line + 1) * depth;
        OwnTab &t = *s.tabs[i];
        t.tab = s.vertical ? RECT{b, a, 0, a + step} : RECT{a, b, a + step, 0};
        ++k;
    }
    // An empty strip has no lines and no area, so the window shrinks back to the body alone.
    s.lines = s.count ? line + 1 : 0;
    s.area = s.lines * depth;
    for (int i = 0; i < s.count; ++i) {
        OwnTab &t = *s.tabs[i];
        if (s.vertical) {
            t.tab.left += s.area;
            t.tab.right += s.area;
            // The label covers only the tab's own line, using width here and height below, not the
            // part that runs on behind nearer lines.
            t.label = RECT{t.tab.left + 5, t.tab.top + 5, t.tab.left + s.width - 5, t.tab.bottom - 5};
        } else {
            t.tab.top += s.area;
            t.tab.bottom += s.area;
            t.label = RECT{t.tab.left + 5, t.tab.top + 5, t.tab.right - 5, t.tab.top + s.height - 5};
        }
    }
    // The body stays; the window grows by the tab area.
    RECT r = s.body;
    if (s.vertical)
        r.left -= s.area;
    else
        r.top -= s.area;
    SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns the index the tab got, or -1 when the strip is full. An index outside 0 to count appends
// instead of failing.
int InsertTab(HWND h, Strip &s, int at, LPCWSTR text) {
    if (s.count >= kMaxTabs)
        return -1;
    if (at < 0 || at > s.count)
        at = s.count;
    auto t = std::make_unique<OwnTab>();
    // The label is kept whole up to a sane length; it is never a format.
    t->text = text ? std::u16string(text, plat::wnlen(text, 255)) : std::u16string();
    // Moves from the end downward, so each pointer lands in a slot already vacated; upward, the
    // first move would destroy the next tab.
    for (int i = s.count; i > at; --i)
        s.tabs[i] = std::move(s.tabs[i - 1]);
    s.tabs[at] = std::move(t);
    ++s.count;
    // Otherwise the selection index moves with its tab: with tab 2 selected, an insert at 1 makes
    // it 3, while an insert at 3 leaves it at 2.
    if (s.count == 1)
        s.selection = 0;
    else if (s.selection >= at && s.count > 1 && at <= s.selection)
        ++s.selection;
    LayOut(h, s);
    InvalidateRect(h, nullptr, TRUE);
    return at;
}

bool DeleteTab(HWND h, Strip &s, int i) {
    if (i < 0 || i >= s.count)
        return false;
    // Closes the gap: the first move frees the deleted tab, and the final reset keeps the slot
    // past the end null.
    for (int k = i; k + 1 < s.count; ++k)
        s.tabs[k] = std::move(s.tabs[k + 1]);
    s.tabs[--s.count].reset();
    // With three tabs and 2 selected, deleting 0 or 2 gives selection 1. Deleting a selected tab
    // that is not the last keeps the index, so its right neighbour becomes the selected one. The
    // parent is not told in either case.
    if (s.selection > i || (s.selection == i && s.selection >= s.count))
        s.selection = s.selection > 0 ? s.selection - 1 : 0;
    LayOut(h, s);
    InvalidateRect(h, nullptr, TRUE);
    return true;
}

// Packs the control id in the low word and the code in the high word, as WM_COMMAND from a control
// does.
void Notify(HWND h, UINT code) {
    SendMessageW(GetParent(h), WM_COMMAND, MAKELONG(static_cast<WORD>(GetDlgCtrlID(h)), static_cast<WORD>(code)),
                 reinterpret_cast<LPARAM>(h));
}

// The user's choice: the parent may refuse it (code 1); code 0 follows.
bool SelectWithNotification(HWND h, Strip &s, int i) {
    if (i < 0 || i >= s.count)
        return false;
    // A nonzero answer refuses the choice. It is asked before anything changes, so a refusal needs
    // no undoing.
    if (SendMessageW(GetParent(h), WM_COMMAND, MAKELONG(static_cast<WORD>(GetDlgCtrlID(h)), 1),
                     reinterpret_cast<LPARAM>(h)))
        return false;
    // The new index has to be stored before code 0 goes out, because TabCommand answers that code
    // by asking for TSM_GETSEL.
    s.selection = i;
    s.selectionMade = true;
    InvalidateRect(h, nullptr, TRUE);
    Notify(h, 0);
    return true;
}

// Expects client coordinates. Outlines of different lines overlap, and the lowest index wins,
// which is the line nearer the body. Right and bottom edges are outside, so neighbours share no
// pixel.
int HitTab(const Strip &s, POINT p) {
    for (int i = 0; i < s.count; ++i) {
        const RECT &r = s.tabs[i]->tab;
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
            return i;
    }
    return -1;
}

// ---- Painting ----

// The pens of one paint, in the button colours.
struct Pens {
    HPEN face = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
    HPEN text = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HPEN highlight = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    Pens() = default;
    Pens(const Pens &) = delete;
    Pens &operator=(const Pens &) = delete;
    ~Pens() {
        for (HPEN p : {face, text, shadow, highlight})
            if (p)
                DeleteObject(p);
    }
};

// LineTo leaves out the end point, so callers pass one past the last pixel. The pen stays selected
// afterwards.
void Line(HDC dc, HPEN pen, int x0, int y0, int x1, int y1) {
    SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// The body's 3D frame: highlight on the left and top, shadow and text on
// the right and bottom; the edge next to the tabs is open where the
// selected tab joins the body.
void PaintBody(HDC dc, const Strip &s, const RECT &b, const RECT *joined, const Pens &p) {
    if (s.vertical) {
        // With a selected tab the edge is drawn in two pieces, up to the tab's first pixel and
        // again from its last, leaving the opening between them.
        Line(dc, p.highlight, b.left, b.top, b.left, joined ? joined->top + 1 : b.bottom);
        if (joined)
            Line(dc, p.highlight, b.left, joined->bottom - 1, b.left, b.bottom);
        Line(dc, p.highlight, b.left, b.top, b.right - 1, b.top);
    } else {
        Line(dc, p.highlight, b.left, b.top, joined ? joined->left + 1 : b.right, b.top);
        if (joined)
            Line(dc, p.highlight, joined->right - 1, b.top, b.right, b.top);
        Line(dc, p.highlight, b.left, b.top, b.left, b.bottom - 1);
    }
    Line(dc, p.text, b.right - 1, b.top, b.right - 1, b.bottom);
    Line(dc, p.text, b.left, b.bottom - 1, b.right, b.bottom - 1);
    Line(dc, p.shadow, b.right - 2, b.top + 1, b.right - 2, b.bottom - 1);
    Line(dc, p.shadow, b.left + 1, b.bottom - 2, b.right - 1, b.bottom - 2);
}

// A tab: the face and a 3D outline with cut corners, open towards the
// body.
void PaintTab(HDC dc, const Strip &s, const RECT &t, const Pens &p) {
    FillRect(dc, &t, GetSysColorBrush(COLOR_BTNFACE));
    if (s.vertical) {
        Line(dc, p.highlight, t.left, t.top + 2, t.left, t.bottom - 2);
        Line(dc, p.highlight, t.left + 1, t.top + 1, t.left + 2, t.top + 1);
        Line(dc, p.highlight, t.left + 2, t.top, t.right, t.top);
        Line(dc, p.text, t.left + 1, t.bottom - 2, t.left + 2, t.bottom - 2);
        Line(dc, p.text, t.left + 2, t.bottom - 1, t.right, t.bottom - 1);
        Line(dc, p.shadow, t.left + 2, t.bottom - 2, t.right, t.bottom - 2);
    } else {
        Line(dc, p.highlight, t.left, t.top + 2, t.left, t.bottom);
        Line(dc, p.highlight, t.left + 1, t.top + 1, t.left + 2, t.top + 1);
        Line(dc, p.highlight, t.left + 2, t.top, t.right - 2, t.top);
        // A one-pixel line from right - 2 to right - 1 that forms the cut corner between the top
        // edge and the right side, which starts at top + 2.
        Line(dc, p.text, t.right - 2, t.top + 1, t.right - 1, t.top + 1);
        Line(dc, p.text, t.right - 1, t.top + 2, t.right - 1, t.bottom);
        Line(dc, p.shadow, t.right - 2, t.top + 2, t.right - 2, t.bottom);
    }
}

LONG TextWidth(HDC dc, const std::u16string &text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// A label's lines: split at ";", leading blanks skipped, broken at blanks
// to fit the width; a word longer than the width stays whole.
std::vector<std::u16string> LabelLines(HDC dc, const std::u16string &label, LONG width) {
    std::vector<std::u16string> lines;
    for (size_t start = 0;;) {
        // Without a further ";" find returns npos, and the minimum turns that into the end of the
        // label, which also ends the loop below.
        const size_t stop = std::min(label.find(u';', start), label.size());
        const std::u16string part = label.substr(start, stop - start);
        size_t at = part.find_first_not_of(u' ');
        while (at != std::u16string::npos) {
            size_t end = std::min(part.find(u' ', at), part.size());
            for (;;) {
                const size_t next = part.find_first_not_of(u' ', end);
                if (next == std::u16string::npos)
                    break;
                const size_t wordEnd = std::min(part.find(u' ', next), part.size());
                // Measures the whole run from the line's first word, inner blanks included, and
                // takes the next word only if all of it fits. The first word is taken unmeasured,
                // so each pass consumes something and the loop ends.
                if (TextWidth(dc, part.substr(at, wordEnd - at)) > width)
                    break;
                end = wordEnd;
            }
            lines.push_back(part.substr(at, end - at));
            at = part.find_first_not_of(u' ', end);
        }
        if (stop >= label.size())
            break;
        start = stop + 1;
    }
    return lines;
}

void PaintLabel(HDC dc, const Strip &s, const OwnTab &t, bool selected, bool enabled) {
    FillRect(dc, &t.label, GetSysColorBrush(COLOR_BTNFACE));
    HFONT font = selected ? s.bold : s.light;
    HGDIOBJ old = SelectObject(dc, font ? font : s.font);
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const LONG width = t.label.right - t.label.left;
    LONG y = t.label.top;
    for (const std::u16string &line : LabelLines(dc, t.text, width)) {
        // Centres the line: a 31 pixel text in a 53 pixel label starts 11 pixels in. A text wider
        // than the label gets a negative offset and is clipped on both sides.
        const LONG x = t.label.left + (width - TextWidth(dc, line)) / 2;
        auto draw = [&](int dx, int colour) {
            SetTextColor(dc, GetSysColor(colour));
            // The clip's right and bottom grow with the shift, so the offset copy of a disabled
            // label is not cut a pixel short there.
            RECT clip{t.label.left, t.label.top, t.label.right + dx, t.label.bottom + dx};
            ExtTextOutW(dc, x + dx, y + dx, ETO_CLIPPED, &clip, line.c_str(), static_cast<UINT>(line.size()), nullptr);
        };
        if (enabled) {
            draw(0, COLOR_BTNTEXT);
        } else if (g.newLook) {
            // The light copy goes first, one pixel down and right, so the shadow-coloured text
            // lies on top and looks engraved.
            draw(1, COLOR_BTNHIGHLIGHT);
            draw(0, COLOR_BTNSHADOW);
        } else {
            draw(0, COLOR_GRAYTEXT);
        }
        y += tm.tmHeight;
    }
    SelectObject(dc, old);
}

// The body's frame, then the tabs, the selected one first: each tab drawn
// is kept out of the tabs after it, so the rows behind show only above
// the rows before them.
void Paint(HWND h, const Strip &s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc)
        return;
    RECT client;
    GetClientRect(h, &client);
    const Pens pens;
    const int saved = SaveDC(dc);
    const RECT body = s.vertical ? RECT{s.area, 0, client.right, client.bottom}
                                 : RECT{0, s.area, client.right, client.bottom};
    // False for an empty strip, where selection is 0 but no tab 0 exists to dereference.
    const bool any = s.count > 0 && s.selection < s.count;
    PaintBody(dc, s, body, any ? &s.tabs[s.selection]->tab : nullptr, pens);
    const bool enabled = IsWindowEnabled(h);
    // Pass -1 stands for the selected tab, which is skipped when its own index comes round. The
    // others follow from the line nearest the body outward.
    for (int k = -1; k < s.count; ++k) {
        const int i = k < 0 ? s.selection : k;
        if ((k < 0 && !any) || (k >= 0 && k == s.selection && any))
            continue;
        const OwnTab &t = *s.tabs[i];
        RECT r = t.tab;
        // Pulls the far edge in by 3 pixels, so the selected tab, drawn at full size, stands out
        // beyond its neighbours.
        if (k >= 0)   // the others stand back from the body
            (s.vertical ? r.left : r.top) += 3;
        PaintTab(dc, s, r, pens);
        PaintLabel(dc, s, t, k < 0, enabled);
        ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
    }
    // Drops the excluded tab areas from the clip and deselects the pens. Without it the focus
    // rectangle, which lies inside a tab, would not show.
    RestoreDC(dc, saved);
    if (any && GetFocus() == h) {
        RECT f = s.tabs[s.selection]->label;
        InflateRect(&f, 1, 1);
        DrawFocusRect(dc, &f);
    }
    EndPaint(h, &ps);
}

// KeepWindowState sees each message first and may answer it alone. WM_CREATE has its own switch,
// as it fills the state that the other messages read.
LRESULT StripProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    const auto transparent = [h](Strip &, const CREATESTRUCTW &) {
        // The strip lies over the controls in its body and has no background brush. With this
        // style Windows paints the siblings beneath it first, so the strip does not hide them.
        SetWindowLongPtrW(h, GWL_EXSTYLE, GetWindowLongPtrW(h, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
    };
    if (LRESULT kept; KeepWindowState<Strip>(h, msg, w, l, kept, transparent))
        return kept;
    Strip *s = StripOf(h);
    switch (msg) {
    case WM_CREATE: {
        auto cs = reinterpret_cast<const CREATESTRUCTW *>(l);
        s->vertical = (cs->style & kStyleVertical) != 0;
        // The created size is the body alone; the tabs are added outside it, above or to the left,
        // by the first LayOut.
        s->body = RECT{cs->x, cs->y, cs->x + cs->cx, cs->y + cs->cy};
        RECT du{0, 0, kDefaultTabWidthDU, kDefaultTabHeightDU};
        MapDialogRect(GetParent(h), &du);
        s->width = du.right;
        s->height = du.bottom;
        MakeFonts(*s, reinterpret_cast<HFONT>(SendMessageW(GetParent(h), WM_GETFONT, 0, 0)));
        return 0;
    }
    default: break;
    }
    // Messages that come while the window holds no state get the default handling.
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    // The index is signed, so a wParam of -1 fails the range checks below instead of becoming a
    // huge index.
    const int i = static_cast<int>(static_cast<intptr_t>(w));
    switch (msg) {
    case TSM_APPEND: return InsertTab(h, *s, s->count, reinterpret_cast<LPCWSTR>(l));
    case TSM_SETDATA:
        if (i < 0 || i >= s->count)
            return FALSE;
        s->tabs[i]->data = static_cast<LONG>(l);
        return TRUE;
    case TSM_INSERT: return InsertTab(h, *s, i, reinterpret_cast<LPCWSTR>(l));
    case TSM_DELETE: return DeleteTab(h, *s, i);
    case TSM_FINDTEXT:
        // A null text skips the loop and answers -1, as does a text not found; the comparison goes
        // through wicmp and returns the first match.
        for (int k = 0; l && k < s->count; ++k)
            if (plat::wicmp(s->tabs[k]->text.c_str(), reinterpret_cast<LPCWSTR>(l)) == 0)
                return k;
        return -1;
    case TSM_FINDDATA:
        for (int k = 0; k < s->count; ++k)
            if (s->tabs[k]->data == static_cast<LONG>(l))
                return k;
        return -1;
    case TSM_COUNT: return s->count;
    case TSM_GETSEL: return s->selectionMade ? s->selection : -1;
    // Sends no notification, so Sync can set the selection without starting another round of
    // TabCommand.
    case TSM_SETSEL:
        if (i < 0 || i >= s->count)
            return FALSE;
        s->selection = i;
        s->selectionMade = true;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    // Counts without the terminator, which TSM_GETTEXT copies too; a caller's buffer needs room
    // for one character more than this.
    case TSM_TEXTLENGTH: return i >= 0 && i < s->count ? static_cast<LRESULT>(s->tabs[i]->text.size()) : 0;
    case TSM_GETTEXT:
        if (i < 0 || i >= s->count || !l)
            return FALSE;
        std::memcpy(reinterpret_cast<WCHAR *>(l), s->tabs[i]->text.c_str(), (s->tabs[i]->text.size() + 1) * sizeof(WCHAR));
        return TRUE;
    case TSM_GETWIDTH: return s->width;
    case TSM_GETHEIGHT: return s->height;
    case TSM_SETWIDTH:
    case TSM_SETHEIGHT:
        (msg == TSM_SETWIDTH ? s->width : s->height) = i > 0 ? i : 1;
        LayOut(h, *s);
        return 0;
    case TSM_GETDATA: return i >= 0 && i < s->count ? s->tabs[i]->data : kNoData;
    // Makes the dialog send arrow keys here instead of moving the focus to another control.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_NCHITTEST: {
        // Screen coordinates are signed 16-bit halves: on a monitor left of the primary one x is
        // negative, which the casts to SHORT preserve.
        POINT p{static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l))), static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l)))};
        ScreenToClient(h, &p);
        // Outside the tabs the window lets the mouse through to the windows below, so controls in
        // the body stay clickable.
        return HitTab(*s, p) >= 0 ? HTCLIENT : HTTRANSPARENT;
    }
    case WM_KEYDOWN:
        if (s->count == 0)
            return 0;
        // Left and right wrap round: with three tabs, left from 0 goes to 2 and right from 2 goes
        // to 0.
        if (w == VK_LEFT || w == VK_UP)
            SelectWithNotification(h, *s, s->selection > 0 ? s->selection - 1 : s->count - 1);
        else if (w == VK_RIGHT || w == VK_DOWN)
            SelectWithNotification(h, *s, s->selection + 1 < s->count ? s->selection + 1 : 0);
        return 0;
    case WM_LBUTTONDOWN: {
        POINT p{static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l))), static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l)))};
        int hit = HitTab(*s, p);
        if (hit >= 0) {
            SetFocus(h);
            // A click on the tab already chosen does nothing more, but before any choice was made
            // a click on tab 0 still has to be reported.
            if (hit != s->selection || !s->selectionMade)
                SelectWithNotification(h, *s, hit);
        }
        return 0;
    }
    case WM_SETFONT:
        MakeFonts(*s, reinterpret_cast<HFONT>(w));
        if (l)
            InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_PAINT: Paint(h, *s); return 0;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

// ---- Type 36 ----

bool OwnClass(HWND strip) {
    WCHAR cls[300] = {};
    GetClassNameW(strip, cls, 300);
    return plat::wicmp(cls, (std::u16string(g.baseName) + kClassSuffix).c_str()) == 0;
}

// A tab item's text: "n,label" names panel n; otherwise the whole text is
// the label.
std::u16string Label(const WCHAR *text, LONG *panel) {
    *panel = 0;
    if (!text)
        return {};
    int digits = 0;
    // Reading up to four digits lets the next test tell three from more: "12,Sound" gives panel 12
    // and "Sound", while "1234,x" has four digits and stays a label as a whole.
    while (digits < 4 && text[digits] >= u'0' && text[digits] <= u'9')
        ++digits;
    if (digits >= 1 && digits <= 3 && text[digits] == u',') {
        const WCHAR *p = text;
        *panel = static_cast<LONG>(ParseNumber(&p, 0));
        return text + digits + 1;
    }
    return text;
}

// Panel numbers in item texts count from 1, and 0 means the item has none; callers therefore
// subtract 1 for the panel functions.
LONG ItemPanel(const _CONTROL *c, DWORD i, _PAGESTATE *state) {
    LONG panel = 0;
    Label(StateString(state, static_cast<DWORD>(c->pSettings[i].value), 0), &panel);
    return panel;
}

// The strip's tabs follow the items whose programs hold; the selection
// follows the setting; the panels follow the selection.
void Sync(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    HWND strip = GetDlgItem(window, static_cast<int>(c->idItem));
    if (!strip || !c->pSettings)
        return;
    const bool own = OwnClass(strip);
    bool reshaped = false;
    auto find = [&](LONG data) -> int {
        if (own)
            return static_cast<int>(SendMessageW(strip, TSM_FINDDATA, 0, data));
        const auto n = static_cast<int>(SendMessageW(strip, TCM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            // The parameter carries the same number that TSM_SETDATA stores in the own class, so
            // one search by data serves both kinds of strip.
            TCITEMW t{TCIF_PARAM, 0, 0, nullptr, 0, -1, 0};
            if (SendMessageW(strip, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&t)) && t.lParam == data)
                return i;
        }
        return -1;
    };
    auto dataAt = [&](int i) -> LONG {
        if (own)
            return static_cast<LONG>(SendMessageW(strip, TSM_GETDATA, static_cast<WPARAM>(i), 0));
        TCITEMW t{TCIF_PARAM, 0, 0, nullptr, 0, -1, kNoData};
        SendMessageW(strip, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&t));
        return static_cast<LONG>(t.lParam);
    };
    auto count = [&]() {
        return static_cast<int>(SendMessageW(strip, own ? TSM_COUNT : TCM_GETITEMCOUNT, 0, 0));
    };
    // Item 0 holds the tab size, so item 1 is the first tab and gets data 0.
    for (DWORD item = 1; item < c->cItems; ++item) {
        const LONG k = static_cast<LONG>(item - 1);
        const bool holds = CheckDependency(c->pSettings[item].pProgram, state);
        const int at = find(k);
        if (holds && at < 0) {
            int before = 0;
            const int n = count();
            // Keeps the tabs ordered by data: with data 0 and 3 present, item 2 (data 1) passes
            // one tab and goes in at index 1.
            while (before < n && dataAt(before) <= k)
                ++before;
            LONG panel = 0;
            std::u16string label = Label(StateString(state, static_cast<DWORD>(c->pSettings[item].value), 0), &panel);
            if (own) {
                LRESULT made = SendMessageW(strip, TSM_INSERT, static_cast<WPARAM>(before),
                                            reinterpret_cast<LPARAM>(label.c_str()));
                // A full strip answers -1, and then there is no tab to mark.
                if (made >= 0)
                    SendMessageW(strip, TSM_SETDATA, static_cast<WPARAM>(made), k);
            } else {
                TCITEMW t{TCIF_TEXT | TCIF_PARAM, 0, 0, label.data(), 0, -1, k};
                SendMessageW(strip, TCM_INSERTITEMW, static_cast<WPARAM>(before), reinterpret_cast<LPARAM>(&t));
            }
            reshaped = true;
        } else if (!holds && at >= 0) {
            SendMessageW(strip, own ? TSM_DELETE : TCM_DELETEITEM, static_cast<WPARAM>(at), 0);
            reshaped = true;
        }
    }
    const LONG setting = GetSettingValue(state, c->uicbSetting);
    int wanted = find(setting);
    // When the setting's tab is absent, the first tab stands in, and its data is written back to
    // the setting below.
    if (wanted < 0)
        wanted = 0;
    const int current = static_cast<int>(SendMessageW(strip, own ? TSM_GETSEL : TCM_GETCURSEL, 0, 0));
    // A new own strip answers -1 here, so the first pass does set the selection and marks it as
    // made.
    if (current != wanted && count() > 0)
        SendMessageW(strip, own ? TSM_SETSEL : TCM_SETCURSEL, static_cast<WPARAM>(wanted), 0);
    const LONG data = count() > 0 ? dataAt(wanted) : 0;
    for (DWORD item = 1; item < c->cItems; ++item)
        if (LONG panel = ItemPanel(c, item, state))
            SetPanelWanted(window, state, panel - 1, static_cast<LONG>(item - 1) == data);
    ApplyPanels(window, state);
    // Stores what is really selected, or 0 when no tab is left, so setting and strip agree after
    // each pass.
    StoreSetting(state, c->uicbSetting, data);
    if (reshaped && !own)
        RepaintPanels(window, state, false);
}

// With first set, it only sizes the tabs and activates the panels; the tabs are created by a later
// pass with first 0, which Refresh and ShowValue make.
LONG TabInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    HWND strip = GetDlgItem(window, static_cast<int>(c->idItem));
    if (first) {
        if (strip && OwnClass(strip) && c->cItems && c->pSettings) {
            // Item 0: "width,height;" of a tab, in dialog units.
            const WCHAR *p = StateString(state, static_cast<DWORD>(c->pSettings[0].value), 0);
            if (p && *p) {
                // Both calls advance the same p, and braced initialisers run left to right, so the
                // width is read before the height. A side that is not positive keeps its default.
                RECT du{0, 0, static_cast<LONG>(ParseNumber(&p, u',')), static_cast<LONG>(ParseNumber(&p, u';'))};
                MapDialogRect(window, &du);
                if (du.right > 0)
                    SendMessageW(strip, TSM_SETWIDTH, static_cast<WPARAM>(du.right), 0);
                if (du.bottom > 0)
                    SendMessageW(strip, TSM_SETHEIGHT, static_cast<WPARAM>(du.bottom), 0);
            }
        }
        for (DWORD item = 1; c->pSettings && item < c->cItems; ++item)
            if (LONG panel = ItemPanel(c, item, state))
                SetPanelActive(window, state, panel - 1, 1);
        return 0;
    }
    ApplyControlDependencies(window, c, state);
    // A client that answers the query with nonzero shows the value itself, and Sync leaves the
    // strip alone.
    if (HasClient(state, c) && TellClient(state, window, c, UIREASON_QUERY)) {
        TellClient(state, window, c, UIREASON_SHOW_VALUE);
        return 0;
    }
    Sync(window, c, state);
    return 0;
}

LONG TabRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) { return TabInit(window, c, state, 0); }

// Brings the strip up to date and hands the given result through unchanged.
LONG_PTR TabShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    TabInit(window, c, state, 0);
    return result;
}

// A selected tab's data becomes the setting; the panels follow.
LONG TakeData(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG data, bool system) {
    for (DWORD item = 1; item < c->cItems; ++item)
        if (LONG panel = ItemPanel(c, item, state))
            SetPanelWanted(window, state, panel - 1, static_cast<LONG>(item - 1) == data);
    ApplyPanels(window, state);
    if (data != GetSettingValue(state, c->uicbSetting)) {
        SetSettingValue(state, c->uicbSetting, data);
        MarkChanged(state);
        return 1;
    }
    if (system)
        RepaintPanels(window, state, true);
    return 0;
}

LONG TabCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR) {
    if (item != c->idItem)
        return 0;
    // With a client, its answer replaces the handling below, and a nonzero one marks the page
    // changed.
    if (HasClient(state, c)) {
        LONG r = static_cast<LONG>(TellClient(state, window, c, UIREASON_COMMAND, code));
        if (r)
            MarkChanged(state);
        return r;
    }
    HWND strip = GetDlgItem(window, static_cast<int>(c->idItem));
    LRESULT sel = SendMessageW(strip, TSM_GETSEL, 0, 0);
    // Only code 0, sent after the selection is stored, is acted on; code 1 gets 0 and leaves the
    // setting as it is.
    if (code != 0 || sel < 0)
        return 0;
    return TakeData(window, c, state, static_cast<LONG>(SendMessageW(strip, TSM_GETDATA, static_cast<WPARAM>(sel), 0)),
                    false);
}

// The way back for the system tab control, which reports by WM_NOTIFY where the own class uses
// WM_COMMAND.
LONG TabNotify(HWND window, const _CONTROL *c, _PAGESTATE *state, NMHDR *nm) {
    if (HasClient(state, c)) {
        LONG r = static_cast<LONG>(TellClient(state, window, c, UIREASON_COMMAND, static_cast<LONG>(nm->code), nm));
        if (r)
            MarkChanged(state);
        return r;
    }
    // Other notifications leave the setting alone and only have the panels repainted.
    if (nm->code != TCN_SELCHANGE) {
        RepaintPanels(window, state, true);
        return 0;
    }
    HWND strip = nm->hwndFrom;
    LRESULT sel = SendMessageW(strip, TCM_GETCURSEL, 0, 0);
    TCITEMW t{TCIF_PARAM, 0, 0, nullptr, 0, -1, 0};
    if (sel < 0 || !SendMessageW(strip, TCM_GETITEMW, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(&t)))
        return 0;
    return TakeData(window, c, state, static_cast<LONG>(t.lParam), true);
}

LONG TabApply(HWND window, const _CONTROL *c, _PAGESTATE *state) { return ClientApply(window, c, state, 0); }

// Answers 1 only when test is set and a client exists, after telling that client to take its
// defaults.
LONG TabRestore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG test, const BYTE *) {
    if (!test || !HasClient(state, c))
        return 0;
    TellClient(state, window, c, UIREASON_DEFAULTS);
    return 1;
}

LONG TabDestroy(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    TellClient(state, window, c, UIREASON_DESTROY);
    return 0;
}

BOOL TabClassInit(HINSTANCE instance, LPCWSTR baseName) {
    std::u16string name = std::u16string(baseName ? baseName : u"") + kClassSuffix;
    WNDCLASSEXW wc{};
    // A class already registered counts as success, so repeated initialisation does no harm.
    if (GetClassInfoExW(instance, name.c_str(), &wc))
        return TRUE;
    wc.cbSize = sizeof wc;
    // The two redraw flags repaint the whole window when LayOut changes its size; the global flag
    // lets other modules in the process create the class.
    wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = StripProc;
    // Room for the one pointer that StripOf reads at offset 0.
    wc.cbWndExtra = sizeof(void *);
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name.c_str();
    return RegisterClassExW(&wc) != 0;
}

// Has to build the name just as TabClassInit does. Windows refuses to unregister a class that
// still has windows, so the strips must be destroyed first.
void TabClassTerm(HINSTANCE instance, LPCWSTR baseName) {
    std::u16string name = std::u16string(baseName ? baseName : u"") + kClassSuffix;
    UnregisterClassW(name.c_str(), instance);
}

}  // namespace

// The entry points for control type 36; Refresh and ShowValue both lead to TabInit with first 0,
// and so share one path to Sync.
const _CTLTYPE kTypeTabStrip = {.Init = TabInit,
                                .Refresh = TabRefresh,
                                .Command = TabCommand,
                                .Apply = TabApply,
                                .RestoreDefault = TabRestore,
                                .Destroy = TabDestroy,
                                .Notify = TabNotify,
                                .ClassInit = TabClassInit,
                                .ClassTerm = TabClassTerm,
                                .ShowValue = TabShow};

}  // namespace uicore
