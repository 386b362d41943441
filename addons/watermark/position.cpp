// The position control of a model-defined watermark: a custom control
// type through which a model page shows the page with the model's
// watermark and lets the user drag it.
#include <algorithm>
#include <cstring>
#include <string>

#include "editor.h"
#include "model_tables.h"
#include "modelwm.h"
#include "plat/base.h"
#include "plat/module.h"
#include "plat/user.h"
#include "settings_fields.h"
#include "wmprint.h"

namespace {

// Messages that hand the control what it draws.
constexpr UINT PCM_SETTINGS = 1026, PCM_MCB = 1025, PCM_ENTRY = 1027, PCM_DESC = 1028;
// Sent by Move as the code of a WM_NOTIFY and tested by Notify, so both ends must keep the same
// value.
constexpr UINT PCN_MOVED = 1;

// The control's instance: six words, kept in its window word.
struct PositionData {
    // The pointers up to the cursors are borrowed: the PCM_ messages store them as they come and
    // WM_DESTROY frees just this struct. What they point to must stay alive until a new message
    // replaces it or the window goes.
    const BYTE *settings;
    const _MCB *mcb;
    const ModelWatermarkEntry *entry;
    const ModelWatermarkDesc *desc;
    // Both stay null until a description that allows dragging arrives; WM_SETCURSOR takes a null
    // hcurOver as no cursor of its own.
    HCURSOR hcurOver, hcurDrag;
};

// The notification of a move: the header, then the new place.
struct PositionNotify {
    // Must stay the first member: the parent gets a pointer to the header, and Notify casts it
    // back to the whole struct.
    NMHDR hdr;
    // An offset from the page's centre in page units, positive to the right and down.
    LONG x, y;
};

// Has to be filled before ClassInit runs, and unchanged until the class is unregistered, since
// both use it to name the class.
std::u16string g_className;
bool g_registered = false;

// Null before WM_CREATE has stored the instance and again after WM_DESTROY, so the window
// procedure tests it before use.
PositionData *Data(HWND hwnd) { return reinterpret_cast<PositionData *>(GetWindowLongPtrW(hwnd, 0)); }

// The page and the printable area the control shows, in client pixels.
struct Layout {
    WatermarkPreviewGeometry g;
    RECT area;
};

// Worked out afresh on each call from the client size and the settings, so painting, hit tests and
// dragging agree on where the page lies.
Layout LayoutOf(HWND hwnd, const PositionData &d) {
    RECT rc{};
    GetClientRect(hwnd, &rc);
    Layout l{PreviewGeometry(d.mcb, d.settings, rc.right, rc.bottom), {}};
    l.area = l.g.page;
    const auto *dm = reinterpret_cast<const DM_AREA *>(d.settings);
    // Without settings, or with the edge-to-edge flag set, the printable area stays the whole
    // page.
    if (dm && !dm->fEdge2Edge) {
        // The description can enlarge the margins shown; zero, a negative value or no description
        // leaves them as they are.
        const LONG factor = d.desc && d.desc->aDisplay[15] > 0 ? d.desc->aDisplay[15] : 1;
        const LONG pw = l.g.page.right - l.g.page.left, ph = l.g.page.bottom - l.g.page.top;
        // Margins are scaled like the page: with 2550 units shown on 255 pixels, a margin of 100
        // units becomes 10 pixels, or 20 with a factor of 2. The geometry holds one margin per
        // axis, so it is taken off both sides.
        const LONG mx = MulDiv(factor * l.g.margins.x, pw, l.g.width), my = MulDiv(factor * l.g.margins.y, ph, l.g.height);
        l.area = RECT{l.g.page.left + mx, l.g.page.top + my, l.g.page.right - mx, l.g.page.bottom - my};
    }
    return l;
}

// Everything is composed in a memory bitmap and copied to the window in one step, so the user
// never sees a half-drawn page while dragging.
void Paint(HWND hwnd, HDC dc, const PositionData &d) {
    RECT rc{};
    GetClientRect(hwnd, &rc);
    const LONG *disp = d.desc ? d.desc->aDisplay : nullptr;
    auto colour = [&](int i) { return static_cast<COLORREF>(disp ? disp[i] : 0); };
    HDC mem = CreateCompatibleDC(dc);
    // A client area of zero width or height still gets a bitmap of at least one pixel each way.
    HBITMAP bmp = CreateCompatibleBitmap(dc, std::max<LONG>(rc.right, 1), std::max<LONG>(rc.bottom, 1));
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    HBRUSH back = CreateSolidBrush(disp && disp[2] == 1 ? colour(8) : GetSysColor(COLOR_BTNFACE));
    FillRect(mem, &rc, back);
    DeleteObject(back);
    const Layout l = LayoutOf(hwnd, d);
    // The old brush and pen go back before the new ones are deleted, as GDI objects must not be
    // deleted while selected. The pen is one pixel wide because dashed and dotted styles need
    // that.
    auto box = [&](const RECT &r, COLORREF fill, int penStyle, COLORREF line) {
        HBRUSH b = CreateSolidBrush(fill);
        HPEN p = CreatePen(penStyle, 1, line);
        HGDIOBJ ob = SelectObject(mem, b), op = SelectObject(mem, p);
        Rectangle(mem, r.left, r.top, r.right, r.bottom);
        SelectObject(mem, ob);
        SelectObject(mem, op);
        DeleteObject(b);
        DeleteObject(p);
    };
    // The shadow is drawn first so that the page covers all but its right and lower edge. It is
    // shifted by a fortieth of the page width, at least 2 pixels: 6 for a page of 255 pixels, 2
    // for one of 60.
    if (disp && disp[3] == 1) {
        const LONG s = std::max<LONG>(2, (l.g.page.right - l.g.page.left) / 40);
        box(RECT{l.g.page.left + s, l.g.page.top + s, l.g.page.right + s, l.g.page.bottom + s}, colour(9), PS_SOLID,
            colour(9));
    }
    const COLORREF fill = disp && disp[5] ? colour(11) : RGB(255, 255, 255);
    // Without a border the outline takes the fill colour and so disappears into the page.
    box(l.g.page, fill, PS_SOLID, disp && disp[4] == 1 ? colour(10) : fill);
    // Values 1 to 5 map to the pen styles 0 to 4, so 1 draws a solid line and 3 a dotted one
    // (PS_DOT). Other values draw no line around the printable area.
    if (disp && disp[5] > 0 && disp[5] <= 5) box(l.area, fill, static_cast<int>(disp[5] - 1), colour(12));

    // Until both the description and the control block have arrived, the page is shown without
    // text.
    if (d.desc && d.mcb) {
        ModelWatermark w;
        BuildModelWatermark(d.mcb, *d.desc, d.settings, d.settings ? d.mcb->iCompleteDevmodeSize : 0, &w);
        const LONG aw = std::max<LONG>(l.area.right - l.area.left, 1), ah = std::max<LONG>(l.area.bottom - l.area.top, 1);
        const LONG res = d.mcb->lpModelData && d.mcb->lpModelData->iPaperUnits > 0 ? d.mcb->lpModelData->iPaperUnits : 300;
        // The printable area in model units, drawn in it at the model's
        // resolution.
        SetMapMode(mem, MM_ANISOTROPIC);
        // The whole page is mapped onto its pixel rectangle, so text is placed in the same units
        // as the watermark's offsets. The extents count only because MM_ANISOTROPIC was set first;
        // a fixed mapping mode ignores them.
        SetWindowExtEx(mem, l.g.width, l.g.height, nullptr);
        SetViewportOrgEx(mem, l.g.page.left, l.g.page.top, nullptr);
        SetViewportExtEx(mem, std::max<LONG>(l.g.page.right - l.g.page.left, 1),
                         std::max<LONG>(l.g.page.bottom - l.g.page.top, 1), nullptr);
        LOGFONTW lf = w.font;
        // From points to page units: at 300 units to the inch, a height of 72 becomes 300. The
        // sign is kept.
        lf.lfHeight = MulDiv(lf.lfHeight, res, 72);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ oldFont = font ? SelectObject(mem, font) : nullptr;
        SetTextColor(mem, w.colour);
        SetBkMode(mem, TRANSPARENT);
        const int len = static_cast<int>(plat::wlen(w.szText));
        // The escapement is in tenths of a degree, so 450 is passed as 45. The anchor is the
        // page's centre plus the offset, the reverse of what Move calculates.
        const POINT at = WatermarkTextStart(mem, w.szText, len, w.font.lfEscapement / 10,
                                            POINT{l.g.width / 2 + w.x, l.g.height / 2 + w.y});
        // Clip regions are in device pixels whatever the mapping mode, hence the layout's
        // rectangle and not page units.
        HRGN clip = CreateRectRgn(l.area.left, l.area.top, l.area.left + aw, l.area.top + ah);
        SelectClipRgn(mem, clip);
        ExtTextOutW(mem, at.x, at.y, 0, nullptr, w.szText, static_cast<UINT>(len), nullptr);
        SelectClipRgn(mem, nullptr);
        // SelectClipRgn works on a copy, so the region can be deleted whether or not it is still
        // in force.
        DeleteObject(clip);
        if (oldFont) SelectObject(mem, oldFont);
        if (font) DeleteObject(font);
        // BitBlt reads its source through this DC's mapping, so pixel coordinates must be back
        // before the copy.
        SetMapMode(mem, MM_TEXT);
        SetViewportOrgEx(mem, 0, 0, nullptr);
    }
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
}

// False without a description, which makes the control a plain picture: no capture, no moves, no
// special cursor.
bool Dragging(const PositionData &d) { return d.desc && d.desc->aDisplay[0] == 1; }

// Turns a client point into an offset and reports it to the parent. The control stores nothing
// itself; the new place shows once the parent has written it into the settings.
void Move(HWND hwnd, const PositionData &d, POINT p) {
    const Layout l = LayoutOf(hwnd, d);
    const LONG pw = std::max<LONG>(l.g.page.right - l.g.page.left, 1), ph = std::max<LONG>(l.g.page.bottom - l.g.page.top, 1);
    PositionNotify n{};
    n.hdr.hwndFrom = hwnd;
    n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    n.hdr.code = PCN_MOVED;
    // Pixels from the page's left edge, scaled to units, less half the page. With the edge at 20
    // and 2550 units on 255 pixels, x = 84 gives 640 - 1275 = -635.
    n.x = MulDiv(p.x - l.g.page.left, l.g.width, pw) - l.g.width / 2;
    n.y = MulDiv(p.y - l.g.page.top, l.g.height, ph) - l.g.height / 2;
    // Sent, not posted: the struct lives on this stack, and the parent's answer is complete before
    // the repaint is requested.
    SendMessageW(GetParent(hwnd), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT PositionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    PositionData *d = Data(hwnd);
    // The halves are signed because a captured mouse can report points left of or above the
    // window: 0xFFFB is -5, not 65531.
    auto point = [&]() { return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))}; };
    // Dereferences the instance, so callers test it first. The right and bottom edges lie outside
    // the page.
    auto inPage = [&](POINT p) {
        const RECT r = LayoutOf(hwnd, *d).g.page;
        return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    };
    switch (msg) {
    case WM_CREATE: {
        auto *n = new (std::nothrow) PositionData{};
        // Returning -1 makes the creation of the window fail.
        if (!n) return -1;
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(n));
        return 0;
    }
    case WM_DESTROY:
        delete d;
        // Messages can still arrive after WM_DESTROY; the cleared word lets them see that the
        // instance is gone.
        SetWindowLongPtrW(hwnd, 0, 0);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased, since Paint fills the whole client area; erasing first
        // would flicker.
        return 1;
    case PCM_SETTINGS:
        if (d) d->settings = reinterpret_cast<const BYTE *>(lParam);
        return 0;
    case PCM_MCB:
        if (d) d->mcb = reinterpret_cast<const _MCB *>(lParam);
        return 0;
    case PCM_ENTRY:
        if (d) d->entry = reinterpret_cast<const ModelWatermarkEntry *>(lParam);
        return 0;
    case PCM_DESC:
        if (d) {
            d->desc = reinterpret_cast<const ModelWatermarkDesc *>(lParam);
            // Needs the control block for its language module, so PCM_MCB must come before
            // PCM_DESC. Cursors already loaded are kept when another description arrives.
            if (Dragging(*d) && !d->hcurOver) {
                HINSTANCE lang = d->mcb ? d->mcb->hLangRes : nullptr;
                const LONG over = d->desc->aDisplay[13], drag = d->desc->aDisplay[14];
                // A number in the description names a cursor in the language module; zero falls
                // back to the add-on's own.
                d->hcurOver = over ? LoadCursorW(lang, MAKEINTRESOURCEW(over))
                                   : LoadCursorW(g_watermarkInstance, MAKEINTRESOURCEW(201));
                d->hcurDrag = drag ? LoadCursorW(lang, MAKEINTRESOURCEW(drag))
                                   : LoadCursorW(g_watermarkInstance, MAKEINTRESOURCEW(200));
            }
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        // Called even without an instance, because BeginPaint validates the window; otherwise
        // WM_PAINT would keep coming.
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc && d) Paint(hwnd, dc, *d);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETCURSOR:
        if (d && Dragging(*d) && d->hcurOver) {
            POINT p{};
            GetCursorPos(&p);
            ScreenToClient(hwnd, &p);
            if (inPage(p)) {
                SetCursor(GetCapture() == hwnd ? d->hcurDrag : d->hcurOver);
                return TRUE;
            }
        }
        break;
    case WM_LBUTTONDOWN:
        if (d && Dragging(*d) && inPage(point())) {
            // With the capture, moves and the release still arrive when the pointer leaves the
            // window. The press itself already places the watermark.
            SetCapture(hwnd);
            Move(hwnd, *d, point());
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        if (d && GetCapture() == hwnd) {
            // Beyond the page's edge the watermark stays at its last place, but the drag goes on
            // and resumes when the pointer returns.
            if (inPage(point())) Move(hwnd, *d, point());
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (GetCapture() == hwnd) ReleaseCapture();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

const ModelWatermarkDesc *DescOf(const _PAGESTATE *state) {
    const _MCB *mcb = state && state->pRequest ? state->pRequest->lpMCB : nullptr;
    return FindModelWatermark(mcb);
}

// Operations 0 and 1: shown and enabled by the control's programs, then
// told what to draw.
LONG Update(HWND window, const _CONTROL *control, _PAGESTATE *state) {
    if (!state || !state->pRequest) return 0;
    _MCB *mcb = state->pRequest->lpMCB;
    HWND hwnd = control ? GetDlgItem(window, static_cast<int>(control->idItem)) : nullptr;
    if (!hwnd) return 0;
    // No program means no, so the control is then visible and enabled. A program that is not
    // constant also counts as no when there is no evaluator.
    auto holds = [&](DEPPROG p) {
        if (!p) return false;
        if (DepIsAlways(p)) return true;
        return mcb && mcb->lpUIFuncTable && mcb->lpUIFuncTable->EvaluateDependencies &&
               mcb->lpUIFuncTable->EvaluateDependencies(mcb, p, PageStateCurrent(state), PageStateSaved(state), 0) != 0;
    };
    ShowWindow(hwnd, holds(control->pHide) ? SW_HIDE : SW_SHOW);
    EnableWindow(hwnd, !holds(control->pDisable));
    // The control block goes before the description, which needs it to load cursors. Sending all
    // of them again on every refresh also replaces pointers that have changed.
    SendMessageW(hwnd, PCM_SETTINGS, 0, reinterpret_cast<LPARAM>(PageStateCurrent(state)));
    SendMessageW(hwnd, PCM_MCB, 0, reinterpret_cast<LPARAM>(mcb));
    SendMessageW(hwnd, PCM_ENTRY, 0, reinterpret_cast<LPARAM>(FindModelAddOnEntry(mcb, ADDON_ID_WATERMARK)));
    SendMessageW(hwnd, PCM_DESC, 0, reinterpret_cast<LPARAM>(DescOf(state)));
    InvalidateRect(hwnd, nullptr, FALSE);
    return 1;
}

LONG Init(HWND window, const _CONTROL *control, _PAGESTATE *state, LONG) { return Update(window, control, state); }

// Operation 7: a move of this control is written into the settings.
LONG Notify(HWND window, const _CONTROL *control, _PAGESTATE *state, NMHDR *header) {
    // Notification codes are private to each control type, so the sender is compared as well
    // before the header is read as a PositionNotify.
    if (!header || !control || header->code != PCN_MOVED ||
        header->hwndFrom != GetDlgItem(window, static_cast<int>(control->idItem)) || !state || !state->pRequest)
        return 0;
    const ModelWatermarkDesc *desc = DescOf(state);
    if (!desc || !desc->lpPosition) return 0;
    const auto *n = reinterpret_cast<const PositionNotify *>(header);
    const _MCB *mcb = state->pRequest->lpMCB;
    BYTE *settings = PageStateCurrent(state);
    const LONG values[2] = {n->x, n->y};
    for (int i = 0; i < 2; ++i) {
        const DWORD location = desc->lpPosition[i].dwLocation;
        // The location packs an area in bits 14 and 15 and an offset in the low 14 bits. 0x4010 is
        // area 1, offset 16, counted from iDevmodeSize; 0xC008 is area 3, offset 8, counted from
        // iSaveDevmodeSize. The other areas count from the start of the settings.
        const DWORD area = (location >> 14) & 3, offset = location & 0x3FFF;
        const DWORD base = area == 1 ? mcb->iDevmodeSize : area == 3 ? mcb->iSaveDevmodeSize : 0;
        // A zero location names no setting. The sum is made in 64 bits so that it cannot wrap past
        // the size check.
        if (!location || static_cast<uint64_t>(base) + offset + sizeof(LONG) > state->cbSettings) return 0;
        // Copied bytewise because the offset need not be aligned for a LONG.
        std::memcpy(settings + base + offset, &values[i], sizeof(LONG));
    }
    return 1;
}

BOOL ClassInit(HINSTANCE, LPCWSTR) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // The global class can be used by dialogs that other modules create; the redraw styles repaint
    // the whole control on a resize, since the page scales with it.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
    wc.lpfnWndProc = &PositionProc;
    // Room for the one pointer that Data reads; Windows clears it when the window is created.
    wc.cbWndExtra = sizeof(void *);
    wc.hInstance = g_watermarkInstance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = g_className.c_str();
    g_registered = RegisterClassExW(&wc) != 0;
    return g_registered;
}

_CTLTYPE g_positionType = [] {
    _CTLTYPE t;
    // A starting value, replaced by the model's own type number before registration.
    t.iType = 1001;
    t.Init = Init;
    t.Refresh = Update;
    t.Notify = Notify;
    t.ClassInit = ClassInit;
    return t;
}();

// The add-on's file name without folder and extension.
std::u16string BaseName() {
    WCHAR path[260] = {};
    DWORD n = g_watermarkInstance ? GetModuleFileNameW(g_watermarkInstance, path, 260) : 0;
    std::u16string name(path, n);
    // Without a separator find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // name.
    name = name.substr(name.find_last_of(u"\\/") + 1);
    // Cuts at the first dot, so wm.ui.dll gives wm.
    name = name.substr(0, name.find(u'.'));
    return name.empty() ? u"CONFIG" : name;
}

}  // namespace

// Registers the position control of the model's watermark.
BOOL RegisterWatermarkPositionControl(_MCB *mcb, const ModelWatermarkEntry &entry) {
    // Leaves early so that the name of a registered class is not overwritten; unregistering needs
    // it.
    if (g_registered) return TRUE;
    g_positionType.iType = entry.controlType.iControlTypeId;
    // Name and type number are set before RegisterControlTypes, because ClassInit takes the class
    // name from here.
    g_className = BaseName() + (entry.controlType.lpClassSuffix ? entry.controlType.lpClassSuffix : u"");
    _CTLTYPE *types[] = {&g_positionType};
    return RegisterControlTypes(mcb, 1, types, g_watermarkInstance, BaseName().c_str()) == 1;
}

void UnregisterWatermarkPositionControl() {
    if (g_registered) UnregisterClassW(g_className.c_str(), g_watermarkInstance);
    // Cleared so that a later call can register the class again, perhaps under another model's
    // name.
    g_registered = false;
}
