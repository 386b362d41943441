// Dialogs from templates, the dialog manager's default procedure and
// keyboard navigation, modal dialog boxes and message boxes.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/resource.h"
#include "plat/userscript.h"

namespace {

// One record per live dialog, stored in g_dialogs under its window handle. Creation adds the
// record before the dialog procedure first runs, EndDialog only sets ended and result in it, and
// DefDlgProcW erases it on WM_NCDESTROY. The modal loops poll dialog_ended and destroy the window
// themselves once the flag is set. The units are the pixel size of the font cell that template
// coordinates are scaled by.
struct DialogInfo {
    HFONT font = nullptr;
    SIZE units{8, 16};
    bool ended = false;
    INT_PTR result = 0;
};

// Guards g_dialogs and is not recursive, so no message may be sent while holding it: DefDlgProcW
// takes it again for WM_SETFONT, WM_GETFONT and WM_NCDESTROY.
std::mutex g_dlg_lock;
std::map<HWND, DialogInfo> g_dialogs;


// The caller must hold g_dlg_lock, and the pointer is good only while it does, since another
// thread may erase the entry afterwards.
DialogInfo *info_of(HWND h) {
    auto it = g_dialogs.find(h);
    return it == g_dialogs.end() ? nullptr : &it->second;
}

// Messages whose answer is the dialog procedure's own return value, such as the brush for a
// WM_CTLCOLOR message, instead of what it left in DWLP_MSGRESULT.
bool special_result(UINT msg) {
    return msg == WM_INITDIALOG || (msg >= WM_CTLCOLOREDIT && msg <= WM_CTLCOLORSTATIC) || msg == 0x0039 ||
           msg == 0x002E || msg == 0x002F || msg == 0x0037;
}

// Controls below a dialog in tab order: its children, and the children
// of children that hold controls (pages, panels), in z-order.
void tab_order(HWND parent, std::vector<HWND> &out) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        LONG_PTR ex = GetWindowLongPtrW(c, GWL_EXSTYLE);
        // A control parent is replaced by its contents and is never listed itself. If it is hidden
        // or disabled, everything inside it is left out, so Tab skips the pages of a tab set that
        // are not showing. The starting window's own style is not checked, which lets this work on
        // a dialog still being built.
        if (ex & WS_EX_CONTROLPARENT) {
            LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
            if ((style & WS_VISIBLE) && !(style & WS_DISABLED)) tab_order(c, out);
        } else {
            out.push_back(c);
        }
    }
}

// By the control's own style: a dialog being made is not visible yet.
bool can_focus(HWND c) {
    LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED) && (style & WS_TABSTOP);
}

// Returns the first push button in tab order that has the default style and can be used now,
// looking inside nested pages too, or null if there is none.
HWND find_default_button(HWND dialog) {
    std::vector<HWND> all;
    tab_order(dialog, all);
    for (HWND c : all) {
        // Sixteen characters are enough: a longer class name is cut to 15, which still cannot
        // equal "Button".
        WCHAR cls[16];
        GetClassNameW(c, cls, 16);
        // The button type is a number in the low style bits, not a flag, so it is masked out and
        // compared as a whole.
        if (plat::wicmp(cls, u"Button") == 0 && (GetWindowLongPtrW(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
            IsWindowVisible(c) && IsWindowEnabled(c))
            return c;
    }
    return nullptr;
}

// Acts as if the button had been clicked. A disabled button swallows the press, but a missing one
// still sends the command with a null handle, so Escape reaches dialogs that have no Cancel
// button. The send is synchronous: the dialog may be ended or destroyed on return.
void press(HWND dialog, int id) {
    HWND b = GetDlgItem(dialog, id);
    if (b && !IsWindowEnabled(b)) return;
    SendMessageW(dialog, WM_COMMAND, MAKELONG(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(b));
}

// The dialog that holds a control directly (a page, a sub-dialog).
HWND holder_of(HWND control, HWND top) {
    // Climbs from the control to the nearest window of the dialog class, so a button on a page
    // reports to that page's procedure. Reaching top, or running out of parents, gives top.
    HWND p = GetParent(control);
    while (p && p != top) {
        WCHAR cls[16];
        GetClassNameW(p, cls, 16);
        if (plat::wicmp(cls, WC_DIALOG) == 0) return p;
        p = GetParent(p);
    }
    return top;
}

}  // namespace


namespace usr {

// Builds the window hidden, adds the controls, runs WM_INITDIALOG and only then shows it. Returns
// null if the template cannot be parsed, the window cannot be made, or the procedure destroys it
// during WM_INITDIALOG.
HWND create_dialog(HINSTANCE instance, const void *tmpl, size_t size, HWND parent, DLGPROC proc, LPARAM param,
                   bool) {
    plat::user::DialogTemplate t;
    if (!plat::user::ParseDialogTemplate(tmpl, size, t)) {
        SetLastError(ERROR_RESOURCE_NOT_FOUND_IN_TEMPLATE);
        return nullptr;
    }
    HFONT font = t.hasFont ? plat::user::DialogFont(t.face, t.points, t.weight ? t.weight : 400) : nullptr;
    SIZE units = font_units(font);
    // Horizontal units are quarters of the cell width and vertical ones eighths of its height.
    // With an 8 by 16 cell, 10 units come to 20 pixels either way.
    auto px = [&](int v, bool horz) { return horz ? v * units.cx / 4 : v * units.cy / 8; };
    // The far edges are converted as sums, so rounding falls on the edge and not the size. With a
    // cell 7 wide, x=1 and cx=1 give edges 1 and 3, a width of 2.
    RECT r{px(t.x, true), px(t.y, false), px(t.x + t.cx, true), px(t.y + t.cy, false)};
    const bool child = (t.style & WS_CHILD) != 0;
    // Template positions are relative to the parent, but a window that is not a child is placed in
    // screen coordinates, so the parent's corner is added.
    if (!child && parent) {
        RECT pr;
        if (GetWindowRect(parent, &pr)) {
            r.left += pr.left;
            r.right += pr.left;
            r.top += pr.top;
            r.bottom += pr.top;
        }
    }
    HMENU menu = nullptr;
    // Children get no menu because CreateWindowExW takes the control id in that argument for them.
    // A numeric menu id wins over a name.
    if (!child && (t.menuId || !t.menu.empty()))
        menu = LoadMenuW(instance, t.menuId ? MAKEINTRESOURCEW(t.menuId) : t.menu.c_str());
    const std::u16string cls = t.className.empty() ? std::u16string(WC_DIALOG) : t.className;
    // WS_VISIBLE is held back so the controls and WM_INITDIALOG are done before anything appears.
    // A child dialog is marked as a control parent so that tab_order on the outer dialog descends
    // into it.
    HWND dlg = CreateWindowExW(t.exStyle | (child ? WS_EX_CONTROLPARENT : 0), cls.c_str(), t.title.c_str(),
                               t.style & ~WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top, parent, menu,
                               instance, nullptr);
    if (!dlg) return nullptr;
    {
        std::lock_guard<std::mutex> hold(g_dlg_lock);
        // Must come before the procedure can run, or an EndDialog call made from WM_INITDIALOG
        // would find no record and fail. The block releases the lock before WM_SETFONT is sent
        // below.
        g_dialogs[dlg] = DialogInfo{font, units, false, 0};
    }
    // Set after creation, so the procedure does not see the messages sent while the window was
    // being created.
    SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    if (font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    for (const plat::user::DialogItemTemplate &item : t.items) {
        WNDCLASSEXW wc{};
        // An unknown class costs only that control: it is logged and the rest of the dialog is
        // still built.
        if (!GetClassInfoExW(instance, item.className.c_str(), &wc)) {
            script_log("no class: " + utf8(item.className) + " #" + std::to_string(item.id));
            continue;
        }
        std::u16string title = item.title;
        // A title given as a resource number is passed on as text, so 101 becomes "#101".
        if (item.titleId) title = u"#" + plat::to_u16(std::to_string(item.titleId));
        HWND c = CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, item.className.c_str(), title.c_str(),
                                 item.style | WS_CHILD, px(item.x, true), px(item.y, false), px(item.cx, true),
                                 px(item.cy, false), dlg, reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)),
                                 instance, nullptr);
        if (c && font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    }
    std::vector<HWND> order;
    tab_order(dlg, order);
    HWND first = nullptr;
    for (HWND c : order)
        if (can_focus(c)) {
            first = c;
            break;
        }
    // The procedure is called directly, with the proposed focus control in wParam. A nonzero
    // answer accepts that control; zero means it has set the focus itself. With no procedure the
    // proposal is accepted.
    INT_PTR focus = proc ? proc(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) : TRUE;
    if (!IsWindow(dlg)) return nullptr;
    // A child dialog leaves the focus where it is, so adding a page does not pull it away from the
    // host.
    if (focus && first && !child) SetFocus(first);
    if (t.style & WS_VISIBLE) ShowWindow(dlg, SW_SHOWNORMAL);
    return dlg;
}

// A dialog with no record counts as ended, which stops a modal loop whose window has gone. In that
// case *result is left untouched, so callers set their fallback beforehand.
bool dialog_ended(HWND dialog, INT_PTR *result) {
    std::lock_guard<std::mutex> hold(g_dlg_lock);
    DialogInfo *d = info_of(dialog);
    if (!d) return true;
    if (result) *result = d->result;
    return d->ended;
}

}  // namespace usr

using namespace usr;

namespace {

// Runs the loop until the dialog ends, destroys it and returns its result. A non-null owner means
// the caller disabled it, and it is enabled again here.
INT_PTR run_dialog_box(HWND dlg, HWND owner, const std::string &what) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    SetActiveWindow(dlg);
    run_modal(
        dlg, [&] { return !IsWindow(dlg) || dialog_ended(dlg, nullptr); },
        [&] {
            // Cancel is offered to the procedure first so it can do its own work. If the dialog is
            // still there and not ended after that, it is ended by force.
            press(dlg, IDCANCEL);
            if (IsWindow(dlg) && !dialog_ended(dlg, nullptr)) EndDialog(dlg, IDCANCEL);
        },
        what);
    INT_PTR result = IDCANCEL;
    if (IsWindow(dlg)) {
        // dialog_ended writes the stored result even when the dialog has not ended, so IDCANCEL
        // has to be put back in that case.
        if (!dialog_ended(dlg, &result)) result = IDCANCEL;
        DestroyWindow(dlg);
    }
    if (owner && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    return result;
}

// Climbs out of child windows to the top-level one, because disabling just a child would leave the
// rest of its window usable. A null parent gives null.
HWND modal_owner(HWND parent) {
    HWND owner = parent;
    while (owner && (GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
    return owner;
}

}  // namespace

extern "C" {

HWND CreateDialogIndirectParamW(HINSTANCE instance, const void *dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) {
    // Without a size the template is read at most this far.
    return create_dialog(instance, dialogTemplate, 0x10000, parent, proc, param, false);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    size_t size = 0;
    const void *t = plat::user::FindDialogTemplate(instance, name, &size);
    if (!t) return nullptr;
    return create_dialog(instance, t, size, parent, proc, param, false);
}

// Returns -1 if the template is not found or the dialog cannot be made; otherwise blocks until the
// dialog ends and returns the value given to EndDialog.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    size_t size = 0;
    const void *t = plat::user::FindDialogTemplate(instance, name, &size);
    if (!t) return -1;
    HWND owner = modal_owner(parent);
    // Remembers whether this call did the disabling. In nested modal dialogs an owner already
    // disabled by an outer one must stay disabled when the inner one closes.
    bool disabled = owner && IsWindowEnabled(owner);
    // Done before creation, so the owner already refuses input while WM_INITDIALOG runs. Each
    // failure path below must undo it.
    if (disabled) EnableWindow(owner, FALSE);
    HWND dlg = create_dialog(instance, t, size, owner, proc, param, false);
    if (!dlg) {
        if (disabled) EnableWindow(owner, TRUE);
        return -1;
    }
    std::string what = "dialog " + (IS_INTRESOURCE(name) ? std::to_string(LOWORD(reinterpret_cast<uintptr_t>(name)))
                                                         : utf8(std::u16string(name)));
    return run_dialog_box(dlg, disabled ? owner : nullptr, what);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const void *dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) {
    HWND owner = modal_owner(parent);
    bool disabled = owner && IsWindowEnabled(owner);
    if (disabled) EnableWindow(owner, FALSE);
    HWND dlg = CreateDialogIndirectParamW(instance, dialogTemplate, owner, proc, param);
    if (!dlg) {
        if (disabled) EnableWindow(owner, TRUE);
        return -1;
    }
    return run_dialog_box(dlg, disabled ? owner : nullptr, "dialog");
}

// Only records the outcome; the window lives on until the modal loop notices and destroys it. A
// second call before then replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    std::lock_guard<std::mutex> hold(g_dlg_lock);
    DialogInfo *d = info_of(dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    d->ended = true;
    d->result = result;
    return TRUE;
}

// Offers each message to the dialog procedure first and acts on it here only if that returns zero.
LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (proc) {
        // Clears any value left by an earlier message, so a procedure that handles the
        // notification without setting a result answers 0.
        if (msg == WM_NOTIFY) SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(dialog, msg, wParam, lParam);
        if (r) {
            // The procedure may have destroyed the dialog, and then there is no window left to
            // read DWLP_MSGRESULT from.
            if (special_result(msg) || !IsWindow(dialog)) return r;
            return GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
        }
    }
    switch (msg) {
    // Closing is turned into a press of Cancel and destroys nothing here; the procedure decides
    // what follows.
    case WM_CLOSE: press(dialog, IDCANCEL); return 0;
    case WM_NCDESTROY: {
        std::lock_guard<std::mutex> hold(g_dlg_lock);
        g_dialogs.erase(dialog);
        return 0;
    }
    case WM_SETFONT: {
        std::lock_guard<std::mutex> hold(g_dlg_lock);
        if (DialogInfo *d = info_of(dialog)) d->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    }
    case WM_GETFONT: {
        std::lock_guard<std::mutex> hold(g_dlg_lock);
        DialogInfo *d = info_of(dialog);
        return d ? reinterpret_cast<LRESULT>(d->font) : 0;
    }
    default: return DefWindowProcW(dialog, msg, wParam, lParam);
    }
}

// Returns TRUE when the message was consumed, either as a navigation key or by dispatching it, so
// the caller must not dispatch it again. FALSE means it belongs to some other window.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (!msg || !dialog || !msg->hwnd || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        // Asks the control which keys it wants for itself. When it claims one, the break below
        // leaves the switch and the key is dispatched normally, as for Enter in an edit control
        // that wants it.
        LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        switch (msg->wParam) {
        case VK_RETURN:
            if (code & DLGC_WANTALLKEYS) break;
            // The default button may sit on a nested page, so the command goes to the dialog that
            // holds it. Without one, Enter counts as OK.
            if (HWND def = find_default_button(dialog)) press(holder_of(def, dialog), GetDlgCtrlID(def));
            else press(dialog, IDOK);
            return TRUE;
        case VK_ESCAPE:
            if (code & DLGC_WANTALLKEYS) break;
            press(dialog, IDCANCEL);
            return TRUE;
        case VK_TAB:
            if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
            if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) != 0))
                SetFocus(next);
            return TRUE;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            if (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)) break;
            if (HWND next = GetNextDlgGroupItem(dialog, GetFocus(), msg->wParam == VK_LEFT || msg->wParam == VK_UP)) {
                SetFocus(next);
                // Moving to a radio button with the arrows also selects it, by clicking it.
                if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) plat::user::Click(next);
            }
            return TRUE;
        case VK_F1: {
            HWND focus = GetFocus() ? GetFocus() : dialog;
            HELPINFO help{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(focus), focus, 0, {0, 0}};
            GetCursorPos(&help.MousePos);
            SendMessageW(holder_of(focus, dialog), WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
            return TRUE;
        }
        default: break;
        }
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

// Converts from dialog units to pixels in place, edge by edge. The units are copied out so the
// lock is not held during the arithmetic.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    if (!rect) return FALSE;
    SIZE units{8, 16};
    {
        std::lock_guard<std::mutex> hold(g_dlg_lock);
        DialogInfo *d = info_of(dialog);
        if (!d) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        units = d->units;
    }
    rect->left = rect->left * units.cx / 4;
    rect->right = rect->right * units.cx / 4;
    rect->top = rect->top * units.cy / 8;
    rect->bottom = rect->bottom * units.cy / 8;
    return TRUE;
}

// Packs the cell width in the low word and the height in the high word, measured without a
// dialog's font.
LONG GetDialogBaseUnits() {
    SIZE u = font_units(nullptr);
    return static_cast<LONG>(MAKELONG(static_cast<WORD>(u.cx), static_cast<WORD>(u.cy)));
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageW(c, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextW(c, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR out, int maxCount) {
    // Ends the string up front, so a missing control leaves an empty text rather than stale
    // memory.
    if (out && maxCount > 0) out[0] = 0;
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(GetWindowTextW(c, out, maxCount)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits print differently: 0xFFFFFFFF is "-1" when signed and "4294967295" otherwise.
    std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemTextW(dialog, id, plat::to_u16(s).c_str());
}

// The whole text must be a number, with a leading minus only when signed. Since 0 is also a valid
// value, failure shows only in *translated.
UINT GetDlgItemInt(HWND dialog, int id, BOOL *translated, BOOL isSigned) {
    WCHAR text[32];
    if (translated) *translated = FALSE;
    if (!GetDlgItemTextW(dialog, id, text, 32)) return 0;
    const WCHAR *p = text;
    bool neg = false;
    if (isSigned && *p == u'-') {
        neg = true;
        ++p;
    }
    if (*p < u'0' || *p > u'9') return 0;
    long long v = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        v = v * 10 + (*p - u'0');
        // Checked after each digit, so v cannot overflow its 64 bits: 4294967295 passes and
        // 4294967296 is refused.
        if (v > 0xFFFFFFFFLL) return 0;
    }
    // Anything after the digits refuses the text, so "12a" gives 0.
    if (*p) return 0;
    if (translated) *translated = TRUE;
    // A negative value comes back as its unsigned bit pattern: -5 becomes 4294967291.
    return static_cast<UINT>(neg ? -v : v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessageW(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    if (first > last) return FALSE;
    // Ids without a control are skipped. If check lies outside the range, all the buttons found
    // are cleared.
    for (int id = first; id <= last; ++id)
        if (HWND c = GetDlgItem(dialog, id)) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> all;
    tab_order(dialog, all);
    std::vector<HWND> stops;
    for (HWND c : all)
        if (can_focus(c)) stops.push_back(c);
    if (stops.empty()) return nullptr;
    auto at = std::find(stops.begin(), stops.end(), control);
    // A control that is not a tab stop, or null, starts from the near end: the first stop going
    // forward, the last going back. At either end the search wraps around.
    if (at == stops.end()) return previous ? stops.back() : stops.front();
    if (previous) return at == stops.begin() ? stops.back() : *(at - 1);
    return at + 1 == stops.end() ? stops.front() : *(at + 1);
}

// Arrow-key step within one group, wrapping at its ends. With A, B, C, D in order and WS_GROUP on
// A and D, B's group is A to C, and the step after C is A.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> all;
    tab_order(dialog, all);
    auto at = std::find(all.begin(), all.end(), control);
    if (at == all.end()) return nullptr;
    // The group: from the nearest WS_GROUP at or before the control to
    // the next one.
    auto start = at;
    while (start != all.begin() && !(GetWindowLongPtrW(*start, GWL_STYLE) & WS_GROUP)) --start;
    auto end = at + 1;
    while (end != all.end() && !(GetWindowLongPtrW(*end, GWL_STYLE) & WS_GROUP)) ++end;
    std::vector<HWND> group;
    // The current control stays in even when hidden or disabled, so the search for its position
    // below always succeeds.
    for (auto i = start; i != end; ++i)
        if ((*i == control) || (IsWindowVisible(*i) && IsWindowEnabled(*i))) group.push_back(*i);
    auto pos = std::find(group.begin(), group.end(), control);
    if (group.size() < 2) return control;
    if (previous) return pos == group.begin() ? group.back() : *(pos - 1);
    return pos + 1 == group.end() ? group.front() : *(pos + 1);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Message boxes.

namespace {

// Only the first count ids are valid; the rest are zero filler.
struct BoxButtons {
    int ids[3];
    int count;
};

BoxButtons buttons_of(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL, 0}, 2};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}, 3};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, 3};
    case MB_YESNO: return {{IDYES, IDNO, 0}, 2};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL, 0}, 2};
    default: return {{IDOK, 0, 0}, 1};
    }
}

const char16_t *button_text(int id) {
    switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"Abort";
    case IDRETRY: return u"Retry";
    case IDIGNORE: return u"Ignore";
    case IDYES: return u"Yes";
    case IDNO: return u"No";
    default: return u"";
    }
}

// Ends the box with the id of the clicked button. Its address also serves as the mark by which
// IsMessageBox recognises a box.
INT_PTR box_proc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        int id = LOWORD(wParam);
        // A box without a Cancel button cannot be cancelled.
        if (id == IDCANCEL && !GetDlgItem(dlg, IDCANCEL)) return TRUE;
        EndDialog(dlg, id);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

namespace plat::user {

bool IsMessageBox(HWND hwnd) {
    return IsWindow(hwnd) && GetWindowLongPtrW(hwnd, DWLP_DLGPROC) == reinterpret_cast<LONG_PTR>(&box_proc);
}

// Picks the most negative answer on offer: Cancel, then No, then OK. An abort, retry, ignore box
// has none of these, so it gives FALSE and stays open.
BOOL CancelMessageBox(HWND box) {
    if (!IsMessageBox(box)) return FALSE;
    for (int id : {IDCANCEL, IDNO, IDOK})
        if (GetDlgItem(box, id)) return EndDialog(box, id);
    return FALSE;
}

}  // namespace plat::user

extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::u16string t = text ? text : u"", c = caption ? caption : u"Error";
    script_log("message box: " + utf8(c) + ": " + utf8(t));
    BoxButtons b = buttons_of(type);
    int def = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    // A default beyond the last button falls back to the first: MB_DEFBUTTON3 on a Yes/No box
    // gives index 2 of 2 buttons, so Yes.
    if (def >= b.count) def = 0;
    HWND top = modal_owner(owner);
    bool disabled = top && IsWindowEnabled(top);
    if (disabled) EnableWindow(top, FALSE);
    HWND dlg = CreateWindowExW(WS_EX_DLGMODALFRAME, WC_DIALOG, c.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0,
                               300, 120, top, nullptr, nullptr, nullptr);
    if (!dlg) {
        if (disabled) EnableWindow(top, TRUE);
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(g_dlg_lock);
        // The box is made without create_dialog, so it needs its own record; without one EndDialog
        // would fail and dialog_ended would report it finished at once.
        g_dialogs[dlg] = DialogInfo{};
    }
    SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&box_proc));
    CreateWindowExW(0, WC_STATIC, t.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 280, 60, dlg,
                    reinterpret_cast<HMENU>(uintptr_t(0xFFFF)), nullptr, nullptr);
    for (int i = 0; i < b.count; ++i)
        CreateWindowExW(0, WC_BUTTON, button_text(b.ids[i]),
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 10 + 90 * i,
                        80, 80, 24, dlg, reinterpret_cast<HMENU>(static_cast<uintptr_t>(b.ids[i])), nullptr, nullptr);
    SetFocus(GetDlgItem(dlg, b.ids[def]));
    ShowWindow(dlg, SW_SHOWNORMAL);
    SetActiveWindow(dlg);
    const int answer = b.ids[def];
    run_modal(
        dlg, [&] { return !IsWindow(dlg) || dialog_ended(dlg, nullptr); },
        [&] {
            // Uses the negative answer if the script asks for cancelling and the box has one;
            // otherwise the default button's id ends it.
            if (!script_cancels_boxes() || !plat::user::CancelMessageBox(dlg)) EndDialog(dlg, answer);
        },
        "message box " + utf8(c));
    // Stays the answer if the window is destroyed before its result can be read.
    INT_PTR result = answer;
    if (IsWindow(dlg)) {
        dialog_ended(dlg, &result);
        DestroyWindow(dlg);
    }
    if (disabled && IsWindow(top)) {
        EnableWindow(top, TRUE);
        SetActiveWindow(top);
    }
    return static_cast<int>(result);
}
