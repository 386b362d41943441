// Property sheets: pages made on first showing, the tab control, the
// OK, Cancel, Apply and Help buttons and the PSN notifications.
#include <algorithm>
#include <cstring>
#include <deque>

#include "internal.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/resource.h"
#include "plat/userscript.h"

namespace {

// What a page handle stands for. Records are not taken out of g_pages: destroying a page clears
// live, so its index is not given to another page and a stale handle is refused.
struct PageRecord {
    PROPSHEETPAGEW psp{};
    std::u16string title;          // PSP_USETITLE with a string
    bool live = true;
};

// A handle is this tag with the record's index in the low 24 bits, so record 5 has the handle
// 0x0C000005.
constexpr uintptr_t kPageTag = 0x0C000000;
constexpr int kTabHeightDU = 14;   // the tab row, in dialog units
constexpr int kMaxPages = 1000;

std::mutex g_page_lock;
std::deque<PageRecord> g_pages;   // a record stays where it is: its psp points at its title

// The caller must hold g_page_lock, for the lookup and for as long as it uses the returned record.
PageRecord *page_of(HPROPSHEETPAGE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if ((v & ~uintptr_t(0xffffff)) != kPageTag || (v & 0xffffff) >= g_pages.size() || !g_pages[v & 0xffffff].live)
        return nullptr;
    return &g_pages[v & 0xffffff];
}

// The sheet's own working copy of a page, filled from its PageRecord before the sheet is shown.
// hwnd stays null until make_page runs, and a null hwnd is how the other functions know a page
// that was not yet visited.
struct SheetPage {
    HPROPSHEETPAGE handle = nullptr;
    PROPSHEETPAGEW psp{};          // the copy WM_INITDIALOG hands the page
    std::u16string title;
    const void *tmpl = nullptr;
    size_t tmpl_size = 0;
    HWND hwnd = nullptr;
    bool changed = false;
};

// The state of one running sheet. It lives on the stack of PropertySheetW, and others reach it
// through g_sheets. current is -1 until a page is shown, ended stops the modal loop, and applied
// becomes the return value.
struct Sheet {
    std::vector<SheetPage> pages;
    int current = -1;
    DWORD flags = 0;
    HWND hwnd = nullptr;
    HWND tab = nullptr;
    RECT page_rect{};
    bool ended = false;
    bool applied = false;
    std::vector<std::string> log;
};

// Guards the map alone. The Sheet that sheet_of returns is used without this lock and is gone once
// PropertySheetW returns.
std::mutex g_sheet_lock;
std::map<HWND, Sheet *> g_sheets;

Sheet *sheet_of(HWND h) {
    std::lock_guard<std::mutex> hold(g_sheet_lock);
    auto it = g_sheets.find(h);
    return it == g_sheets.end() ? nullptr : it->second;
}

const char *psn_name(UINT code) {
    switch (code) {
    case PSN_SETACTIVE: return "PSN_SETACTIVE";
    case PSN_KILLACTIVE: return "PSN_KILLACTIVE";
    case PSN_APPLY: return "PSN_APPLY";
    case PSN_RESET: return "PSN_RESET";
    case PSN_HELP: return "PSN_HELP";
    case PSN_QUERYCANCEL: return "PSN_QUERYCANCEL";
    default: return "PSN";
    }
}

// Sends a notification to a page and gives back its DWLP_MSGRESULT.
LRESULT tell(Sheet &s, int i, UINT code, LPARAM lParam = 0) {
    SheetPage &p = s.pages[static_cast<size_t>(i)];
    // A page without a window answers 0, which counts as consent, so pages that were not visited
    // cannot block an apply or a cancel.
    if (!p.hwnd || !IsWindow(p.hwnd)) return 0;
    s.log.push_back(std::string(psn_name(code)) + " to " + usr::utf8(p.title));
    PSHNOTIFY nm{{s.hwnd, 0, code}, lParam};
    // Cleared so that a page which sets no result reads as 0 and not as its answer to an earlier
    // notification.
    SetWindowLongPtrW(p.hwnd, DWLP_MSGRESULT, 0);
    LRESULT r = SendMessageW(p.hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
    // The handler may have destroyed the page; then the value SendMessageW returned is used.
    return IsWindow(p.hwnd) ? GetWindowLongPtrW(p.hwnd, DWLP_MSGRESULT) : r;
}

// Makes the page's window the first time it is needed and does nothing on later calls. It takes
// pointers to p.title and p.psp, so it must run after PropertySheetW has filled the pages vector,
// since growing it would move both.
bool make_page(Sheet &s, int i) {
    SheetPage &p = s.pages[static_cast<size_t>(i)];
    if (p.hwnd) return true;
    // The copy's title is the sheet's own copy of the text.
    if ((p.psp.dwFlags & PSP_USETITLE) && p.psp.pszTitle && !IS_INTRESOURCE(p.psp.pszTitle))
        p.psp.pszTitle = p.title.c_str();
    // A callback that returns 0 for PSPCB_CREATE refuses the page, and no window is made.
    if ((p.psp.dwFlags & PSP_USECALLBACK) && p.psp.pfnCallback &&
        p.psp.pfnCallback(nullptr, PSPCB_CREATE, &p.psp) == 0)
        return false;
    if (!p.tmpl) return false;
    p.hwnd = usr::create_dialog(p.psp.hInstance, p.tmpl, p.tmpl_size, s.hwnd, p.psp.pfnDlgProc,
                                reinterpret_cast<LPARAM>(&p.psp), true);
    if (!p.hwnd) return false;
    const RECT &r = s.page_rect;
    SetWindowPos(p.hwnd, s.tab, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
    return true;
}

// Shows page i. `ask` is false where the old page has already been asked to let go, or where its
// consent must not matter.
bool activate(Sheet &s, int i, bool ask) {
    if (i < 0 || i >= static_cast<int>(s.pages.size())) return false;
    if (ask && s.current >= 0 && s.current != i && tell(s, s.current, PSN_KILLACTIVE)) return false;
    // The new page is made before the old one is hidden, so a failure leaves the sheet as it was,
    // apart from the old page having been told PSN_KILLACTIVE.
    if (!make_page(s, i)) return false;
    if (s.current >= 0 && s.current != i)
        if (HWND old = s.pages[static_cast<size_t>(s.current)].hwnd) ShowWindow(old, SW_HIDE);
    s.current = i;
    SendMessageW(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(i), 0);
    ShowWindow(s.pages[static_cast<size_t>(i)].hwnd, SW_SHOWNORMAL);
    tell(s, i, PSN_SETACTIVE);
    return true;
}

// Tabs that do not fit in one row stand in several rows; the sheet grows
// by the rows after the first, below which the pages and buttons move.
void make_room_for_tab_rows(Sheet &s) {
    RECT first{};
    const auto rows = static_cast<LONG>(SendMessageW(s.tab, TCM_GETROWCOUNT, 0, 0));
    if (rows <= 1 || !SendMessageW(s.tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first))) return;
    // Three rows of 20 pixels give 2 * 20 = 40 extra pixels.
    const LONG extra = (rows - 1) * (first.bottom - first.top);
    auto grow = [&](HWND w, LONG dy, LONG dh) {
        RECT r{};
        GetWindowRect(w, &r);
        // GetWindowRect gives screen coordinates, while SetWindowPos wants a child's position
        // relative to its parent.
        MapWindowPoints(nullptr, GetParent(w), reinterpret_cast<POINT *>(&r), 2);
        SetWindowPos(w, nullptr, r.left, r.top + dy, r.right - r.left, r.bottom - r.top + dh,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    };
    // The tab control gets taller in place, while the buttons move down and keep their size.
    grow(s.tab, 0, extra);
    for (int id : {IDOK, IDCANCEL, PSH_APPLY_ID, IDHELP})
        if (HWND b = GetDlgItem(s.hwnd, id)) grow(b, extra, 0);
    RECT all{};
    GetWindowRect(s.hwnd, &all);
    SetWindowPos(s.hwnd, nullptr, 0, 0, all.right - all.left, all.bottom - all.top + extra,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Pages are placed from this rectangle when they are made, so the shift reaches them only
    // because it comes before the first activate.
    s.page_rect.top += extra;
    s.page_rect.bottom += extra;
}

void update_apply(Sheet &s) {
    bool any = std::any_of(s.pages.begin(), s.pages.end(), [](const SheetPage &p) { return p.changed; });
    EnableWindow(GetDlgItem(s.hwnd, PSH_APPLY_ID), any);
}

// OK and Apply: the shown page may refuse to be left, any page may
// refuse its apply; false when one did.
bool apply(Sheet &s, bool close) {
    // The shown page validates its fields first; if it objects, no page has been told to apply
    // yet.
    if (s.current >= 0 && tell(s, s.current, PSN_KILLACTIVE)) return false;
    for (int i = 0; i < static_cast<int>(s.pages.size()); ++i) {
        if (!s.pages[static_cast<size_t>(i)].hwnd) continue;
        // lParam is 1 for OK and 0 for Apply, which lets a page know whether the sheet is about to
        // close.
        LRESULT r = tell(s, i, PSN_APPLY, close ? 1 : 0);
        // The refusing page is brought to the front without asking the shown one, which has just
        // agreed to be left. Pages before it have already applied, and the changed flags stay as
        // they were.
        if (r == PSNRET_INVALID_NOCHANGEPAGE) {
            activate(s, i, false);
            return false;
        }
        if (r == PSNRET_INVALID) return false;
    }
    // Not reset later: Apply followed by Cancel still makes PropertySheetW return 1.
    s.applied = true;
    for (SheetPage &p : s.pages) p.changed = false;
    update_apply(s);
    if (close) s.ended = true;
    return true;
}

// Just the shown page may refuse. After that the pages that have windows are told PSN_RESET, and
// ended lets the modal loop finish; the window itself is destroyed by PropertySheetW.
bool cancel(Sheet &s) {
    if (s.current >= 0 && tell(s, s.current, PSN_QUERYCANCEL)) return false;
    for (int i = 0; i < static_cast<int>(s.pages.size()); ++i) tell(s, i, PSN_RESET);
    s.ended = true;
    return true;
}

// False when the sheet refused the button.
bool press(Sheet &s, int button) {
    switch (button) {
    case PSBTN_OK: return apply(s, true);
    case PSBTN_APPLYNOW: return apply(s, false);
    case PSBTN_CANCEL: return cancel(s);
    case PSBTN_HELP:
        if (s.current >= 0) tell(s, s.current, PSN_HELP);
        return true;
    default: return true;
    }
}

constexpr UINT kPressMessage = WM_USER + 0x7F0;   // a press posted to the sheet itself

INT_PTR sheet_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    Sheet *s = sheet_of(h);
    if (!s) return FALSE;
    // A dialog procedure passes its result in DWLP_MSGRESULT and returns TRUE to say that the
    // message was handled.
    auto answer = [&](LRESULT r) {
        SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
        return TRUE;
    };
    switch (msg) {
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case IDOK: press(*s, PSBTN_OK); return TRUE;
        case IDCANCEL: press(*s, PSBTN_CANCEL); return TRUE;
        case PSH_APPLY_ID: press(*s, PSBTN_APPLYNOW); return TRUE;
        case IDHELP: press(*s, PSBTN_HELP); return TRUE;
        default: return FALSE;
        }
    case kPressMessage: press(*s, static_cast<int>(w)); return TRUE;
    case WM_NOTIFY: {
        auto nm = reinterpret_cast<const NMHDR *>(l);
        if (!nm || nm->hwndFrom != s->tab) return FALSE;
        // Sent before the tab control moves its selection; TRUE keeps it on the current tab.
        if (nm->code == TCN_SELCHANGING)
            return answer(s->current >= 0 && tell(*s, s->current, PSN_KILLACTIVE) ? TRUE : FALSE);
        // The selection has moved by now and the old page has agreed, so activate does not ask
        // again. If the new page cannot be made, the tab is set back to match the page still
        // shown.
        if (nm->code == TCN_SELCHANGE) {
            int i = static_cast<int>(SendMessageW(s->tab, TCM_GETCURSEL, 0, 0));
            if (!activate(*s, i, false)) SendMessageW(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(s->current), 0);
            return TRUE;
        }
        return FALSE;
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED:
        // w is the window of the page that reports the change; a window that belongs to no page
        // alters nothing.
        for (SheetPage &p : s->pages)
            if (p.hwnd == reinterpret_cast<HWND>(w)) p.changed = msg == PSM_CHANGED;
        update_apply(*s);
        return TRUE;
    case PSM_CANCELTOCLOSE:
        SetDlgItemTextW(h, IDCANCEL, u"Close");
        EnableWindow(GetDlgItem(h, PSH_APPLY_ID), FALSE);
        return TRUE;
    // Posted rather than run here, so that a page can send it from inside its own handler and
    // finish that before the button acts.
    case PSM_PRESSBUTTON: PostMessageW(h, kPressMessage, w, 0); return TRUE;
    // This path does not pass through TCN_SELCHANGING, so the old page is asked here.
    case PSM_SETCURSEL: return answer(activate(*s, static_cast<int>(w), true));
    case PSM_GETTABCONTROL: return answer(reinterpret_cast<LRESULT>(s->tab));
    case PSM_GETCURRENTPAGEHWND:
        return answer(s->current >= 0 ? reinterpret_cast<LRESULT>(s->pages[static_cast<size_t>(s->current)].hwnd) : 0);
    default: return FALSE;
    }
}

// An in-memory dialog template.
class TemplateBuilder {
public:
    void word(WORD v) { bytes_.insert(bytes_.end(), reinterpret_cast<BYTE *>(&v), reinterpret_cast<BYTE *>(&v) + 2); }
    // Low word first, the little-endian order in which templates are read.
    void dword(DWORD v) {
        word(static_cast<WORD>(v));
        word(static_cast<WORD>(v >> 16));
    }
    void str(const std::u16string &s) {
        for (char16_t c : s) word(c);
        word(0);
    }
    void align() {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    // Appends one control in the DLGITEMTEMPLATE layout, which must start on a 4-byte boundary.
    // The closing zero word says that no creation data follows.
    void item(DWORD style, int x, int y, int cx, int cy, WORD id, const std::u16string &cls, const std::u16string &text) {
        align();
        dword(style | WS_CHILD);
        dword(0);
        word(static_cast<WORD>(x));
        word(static_cast<WORD>(y));
        word(static_cast<WORD>(cx));
        word(static_cast<WORD>(cy));
        word(id);
        str(cls);
        str(text);
        word(0);
    }
    std::vector<BYTE> bytes_;
};

}  // namespace

using namespace usr;

extern "C" {

HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW *page) {
    // The structure must reach at least up to pfnCallback. Fields past the caller's dwSize stay
    // zero, because the record starts out zeroed.
    if (!page || page->dwSize < offsetof(PROPSHEETPAGEW, pfnCallback)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PageRecord rec;
    memcpy(&rec.psp, page, std::min<size_t>(page->dwSize, sizeof(PROPSHEETPAGEW)));
    rec.psp.dwSize = sizeof(PROPSHEETPAGEW);
    if ((rec.psp.dwFlags & PSP_USETITLE) && rec.psp.pszTitle && !IS_INTRESOURCE(rec.psp.pszTitle))
        rec.title = rec.psp.pszTitle;
    std::lock_guard<std::mutex> hold(g_page_lock);
    if (g_pages.size() >= 0xffffff) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    g_pages.push_back(std::move(rec));
    PageRecord &stored = g_pages.back();
    // Set after the record has reached its final place: a short string keeps its text inside the
    // object, so a pointer taken before the move would be left dangling.
    if (!stored.title.empty()) stored.psp.pszTitle = stored.title.c_str();
    return reinterpret_cast<HPROPSHEETPAGE>(kPageTag | (g_pages.size() - 1));
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    PROPSHEETPAGEW psp;
    {
        std::lock_guard<std::mutex> hold(g_page_lock);
        PageRecord *p = page_of(page);
        if (!p) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        psp = p->psp;
        // Marked dead before the callback runs, so a second destroy of the same handle fails
        // instead of releasing twice. The callback gets a copy and runs without g_page_lock, which
        // is not recursive and which it would need to make or destroy other pages.
        p->live = false;
    }
    if ((psp.dwFlags & PSP_USECALLBACK) && psp.pfnCallback) psp.pfnCallback(nullptr, PSPCB_RELEASE, &psp);
    std::lock_guard<std::mutex> hold(g_page_lock);
    if (PageRecord *p = page_of(page)) p->title.clear();
    return TRUE;
}

// Collects the pages, builds a template for the frame sized to the largest of them, runs it
// modally and then destroys the page handles. Returns 1 if an apply succeeded, 0 if none did, and
// -1 if the sheet could not be made.
INT_PTR PropertySheetW(const PROPSHEETHEADERW *header) {
    if (!header || header->nPages == 0 || header->nPages > kMaxPages || !header->phpage ||
        (header->dwFlags & PSH_PROPSHEETPAGE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Sheet sheet;
    sheet.flags = header->dwFlags;
    int widest = 100, tallest = 60;   // dialog units
    for (UINT i = 0; i < header->nPages; ++i) {
        SheetPage page;
        page.handle = header->phpage[i];
        {
            std::lock_guard<std::mutex> hold(g_page_lock);
            PageRecord *rec = page_of(page.handle);
            // A dead or foreign handle is left out; the call fails only if no page remains.
            if (!rec) continue;
            page.psp = rec->psp;
            page.title = rec->title;
        }
        if (page.psp.dwFlags & PSP_DLGINDIRECT) {
            page.tmpl = page.psp.pszTemplate;
            page.tmpl_size = 0x10000;
        } else {
            page.tmpl = plat::user::FindDialogTemplate(page.psp.hInstance, page.psp.pszTemplate, &page.tmpl_size);
        }
        plat::user::DialogTemplate t;
        if (page.tmpl && plat::user::ParseDialogTemplate(page.tmpl, page.tmpl_size, t)) {
            widest = std::max<int>(widest, t.cx);
            tallest = std::max<int>(tallest, t.cy);
            // The dialog's own caption serves as the title when the page gave no string; a title
            // given as a string resource replaces either one below.
            if (page.title.empty()) page.title = t.title;
        }
        if ((page.psp.dwFlags & PSP_USETITLE) && page.psp.pszTitle && IS_INTRESOURCE(page.psp.pszTitle)) {
            WCHAR text[256];
            if (LoadStringW(page.psp.hInstance, LOWORD(reinterpret_cast<uintptr_t>(page.psp.pszTitle)), text, 256))
                page.title = text;
        }
        sheet.pages.push_back(std::move(page));
    }
    if (sheet.pages.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }

    // The sheet: tab control, then the buttons, in dialog units.
    const int tabX = 4, tabY = 4, tabW = widest + 8, tabH = tallest + kTabHeightDU + 8;
    // For a largest page of 252 by 218 units, the tab control is 260 by 240, the button row starts
    // at 4 + 240 + 6 = 250 and the sheet is 268 by 270.
    const int rowY = tabY + tabH + 6, bw = 50, bh = 14;
    const int sheetW = tabW + 8, sheetH = rowY + bh + 6;
    std::u16string caption = header->pszCaption && !IS_INTRESOURCE(header->pszCaption) ? header->pszCaption : u"";
    if (header->dwFlags & PSH_PROPTITLE) caption += u" Properties";
    const bool help = (header->dwFlags & PSH_HASHELP) != 0;
    const bool applyShown = !(header->dwFlags & PSH_NOAPPLYNOW);
    TemplateBuilder b;
    b.dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    b.dword(WS_EX_CONTROLPARENT);
    // The number of controls, which must match the five item calls below.
    b.word(5);
    b.word(0);
    b.word(0);
    b.word(static_cast<WORD>(sheetW));
    b.word(static_cast<WORD>(sheetH));
    b.word(0);
    b.word(0);
    b.str(caption);
    // DS_SETFONT above makes the font's size and face a required part of the header.
    b.word(8);
    b.str(u"MS Sans Serif");
    b.item(WS_VISIBLE | WS_TABSTOP | TCS_MULTILINE, tabX, tabY, tabW, tabH, PSH_TABCONTROL_ID, WC_TABCONTROLW, u"");
    // Left edge of four equal button slots. A sheet 268 wide gives 268 - 4 * 54 = 52. Hidden
    // buttons are still created and keep their slot.
    int x = sheetW - 4 * (bw + 4);
    b.item(WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, x, rowY, bw, bh, IDOK, WC_BUTTON, u"OK");
    b.item(WS_VISIBLE | WS_TABSTOP, x + (bw + 4), rowY, bw, bh, IDCANCEL, WC_BUTTON, u"Cancel");
    b.item((applyShown ? WS_VISIBLE : 0) | WS_TABSTOP | WS_DISABLED, x + 2 * (bw + 4), rowY, bw, bh, PSH_APPLY_ID,
           WC_BUTTON, u"&Apply");
    b.item((help ? WS_VISIBLE : 0) | WS_TABSTOP, x + 3 * (bw + 4), rowY, bw, bh, IDHELP, WC_BUTTON, u"Help");

    HWND owner = header->hwndParent;
    while (owner && (GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
    bool disabled = owner && IsWindowEnabled(owner);
    if (disabled) EnableWindow(owner, FALSE);
    // The sheet's record is found by its window from the first message
    // its procedure handles; creation registers it under a placeholder.
    HWND h = create_dialog(nullptr, b.bytes_.data(), b.bytes_.size(), owner, nullptr, 0, false);
    if (!h) {
        if (disabled) EnableWindow(owner, TRUE);
        return -1;
    }
    sheet.hwnd = h;
    sheet.tab = GetDlgItem(h, PSH_TABCONTROL_ID);
    {
        std::lock_guard<std::mutex> hold(g_sheet_lock);
        // Registered before sheet_proc is installed, because the procedure ignores messages for a
        // window it cannot find in the map.
        g_sheets[h] = &sheet;
    }
    SetWindowLongPtrW(h, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&sheet_proc));
    RECT pr{tabX + 4, tabY + kTabHeightDU + 4, tabX + 4 + widest, tabY + kTabHeightDU + 4 + tallest};
    MapDialogRect(h, &pr);
    sheet.page_rect = pr;
    if ((header->dwFlags & PSH_USEHICON) && header->hIcon) {
        SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(header->hIcon));
        SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(header->hIcon));
    }
    for (size_t i = 0; i < sheet.pages.size(); ++i) {
        TCITEMW item{TCIF_TEXT | TCIF_PARAM, 0, 0, sheet.pages[i].title.data(), 0, -1, static_cast<LPARAM>(i)};
        SendMessageW(sheet.tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    // Needs the tabs in place to count their rows, and must come before the first page is made.
    make_room_for_tab_rows(sheet);
    ShowWindow(h, SW_SHOWNORMAL);
    SetActiveWindow(h);
    // A start page out of range falls back to the first. If the chosen page cannot be made, the
    // pages are tried in order until one can be shown.
    UINT start = header->nStartPage < sheet.pages.size() ? header->nStartPage : 0;
    if (!activate(sheet, static_cast<int>(start), false))
        for (size_t i = 0; i < sheet.pages.size() && sheet.current < 0; ++i) activate(sheet, static_cast<int>(i), false);

    run_modal(
        h, [&] { return sheet.ended || !IsWindow(h); },
        [&] {
            press(sheet, PSBTN_CANCEL);
            // The shown page may refuse PSN_QUERYCANCEL, but a cancel from the modal loop has to
            // end the sheet all the same.
            sheet.ended = true;
        },
        "property sheet " + utf8(caption));
    // The map entry outlives the window, so messages sent during its destruction still find their
    // Sheet. It must be gone before `sheet` leaves scope.
    if (IsWindow(h)) DestroyWindow(h);
    {
        std::lock_guard<std::mutex> hold(g_sheet_lock);
        g_sheets.erase(h);
    }
    // Running the sheet uses up its page handles; the caller must not destroy or show them again.
    for (UINT i = 0; i < header->nPages; ++i) DestroyPropertySheetPage(header->phpage[i]);
    if (disabled && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    return sheet.applied ? 1 : 0;
}

}  // extern "C"

namespace plat::user {

// One entry per page in tab order, null for a page that has not been shown.
std::vector<HWND> SheetPages(HWND h) {
    std::vector<HWND> out;
    if (Sheet *s = sheet_of(h))
        for (const SheetPage &p : s->pages) out.push_back(p.hwnd);
    return out;
}

int SheetCurrentTab(HWND h) {
    Sheet *s = sheet_of(h);
    return s ? s->current : -1;
}

BOOL SheetSelectTab(HWND h, int index) {
    Sheet *s = sheet_of(h);
    return s && SelectTab(s->tab, index);
}

// Acts at once, unlike PSM_PRESSBUTTON. FALSE means that h is no running sheet or that a page
// refused.
BOOL SheetPress(HWND h, int button) {
    Sheet *s = sheet_of(h);
    if (!s) return FALSE;
    return press(*s, button) ? TRUE : FALSE;
}

std::vector<std::string> SheetNotifications(HWND h) {
    Sheet *s = sheet_of(h);
    return s ? s->log : std::vector<std::string>();
}

}  // namespace plat::user
