// The standard controls (button, edit, static, list box, combo box,
// scroll bar) and the common controls (trackbar, up-down, tab), with
// the user's actions on them.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/userscript.h"

namespace {

// Each control keeps its state object in its first window bytes.
template <typename T> T *state(HWND h) { return reinterpret_cast<T *>(GetWindowLongPtrW(h, 0)); }
// Called at WM_CREATE. For messages that arrive earlier state() gives null, which is why the
// window procedures test the pointer before using it. The window class must reserve pointer-sized
// extra bytes for this slot, as register_controls does.
template <typename T> void make_state(HWND h) { SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new T)); }
// Clearing the slot after the delete makes a later message find null and not a freed object. Fonts
// and images named in the state are not deleted with it; they stay with whoever set them.
template <typename T> void free_state(HWND h) {
    delete state<T>(h);
    SetWindowLongPtrW(h, 0, 0);
}

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)); }

// Sends WM_COMMAND with the control's id in the low word and the code in the high word. The send
// is synchronous, so the parent's handler may query or change the control before this returns;
// callers therefore update their state first. A control without a parent stays silent.
void notify(HWND control, UINT code) {
    HWND parent = GetParent(control);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKELONG(static_cast<WORD>(GetDlgCtrlID(control)), static_cast<WORD>(code)),
                 reinterpret_cast<LPARAM>(control));
}

// The gate for the simulated user actions at the end: a user couldn't reach a hidden or disabled
// control either.
bool usable(HWND h) { return IsWindow(h) && IsWindowVisible(h) && IsWindowEnabled(h); }

// Compares without regard to case. It has to come before reading a window's state as a particular
// type, since every class here keeps a different structure in the same slot.
bool class_is(HWND h, const char16_t *name) {
    WCHAR cls[64];
    GetClassNameW(h, cls, 64);
    return plat::wicmp(cls, name) == 0;
}

// ---------------------------------------------------------------------------
// Buttons.

struct ButtonState {
    // `check` holds BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE, that is 0 to 2, which leaves
    // the higher bits free for BM_GETSTATE to add pushed and focus.
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focus = false;
    HFONT font = nullptr;
    HANDLE image = nullptr;
};

DWORD button_type(HWND h) { return style_of(h) & BS_TYPEMASK; }

// The one path for mouse, space bar, BM_CLICK and plat::user::Click. Automatic types change their
// check before BN_CLICKED goes out, so the parent's handler reads the new value; other types only
// notify and leave any change to the parent.
void button_click(HWND h) {
    ButtonState *s = state<ButtonState>(h);
    if (!s) return;
    switch (button_type(h)) {
    case BS_AUTOCHECKBOX: s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
    // Cycles unchecked, checked, indeterminate and back: 0, 1, 2, 0.
    case BS_AUTO3STATE: s->check = (s->check + 1) % 3; break;
    case BS_AUTORADIOBUTTON: {
        // Unchecks the other automatic radio buttons of its group.
        HWND parent = GetParent(h);
        std::vector<HWND> sibs;
        // Groups are defined by sibling order, so the children are gathered in that order before
        // the group's bounds are sought.
        for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) sibs.push_back(c);
        auto at = std::find(sibs.begin(), sibs.end(), h);
        // Walks back to the nearest sibling with WS_GROUP, the clicked button included, or to the
        // first child. For A (group), B, C, D (group), a click on C gives the range A to C.
        auto start = at;
        while (start != sibs.begin() && !(style_of(*start) & WS_GROUP)) --start;
        // Begins after the button, because its own WS_GROUP opens its group and must not end it.
        auto end = at + 1;
        while (end != sibs.end() && !(style_of(*end) & WS_GROUP)) ++end;
        for (auto i = start; i != end; ++i)
            if (*i != h && class_is(*i, WC_BUTTON) && button_type(*i) == BS_AUTORADIOBUTTON)
                SendMessageW(*i, BM_SETCHECK, BST_UNCHECKED, 0);
        // Set directly, since the loop above skips the clicked button.
        s->check = BST_CHECKED;
        break;
    }
    default: break;
    }
    notify(h, BN_CLICKED);
}

LRESULT button_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    ButtonState *s = state<ButtonState>(h);
    switch (msg) {
    case WM_CREATE: make_state<ButtonState>(h); return 0;
    case WM_NCDESTROY: free_state<ButtonState>(h); return 0;
    case BM_GETCHECK: return s ? s->check : 0;
    // Types without a check mark ignore this. Three-state types take w modulo 3, so 2 is
    // indeterminate; for the rest anything nonzero is checked. No notification is sent, which is
    // what lets button_click clear the other radio buttons quietly.
    case BM_SETCHECK: {
        DWORD t = button_type(h);
        if (s && t != BS_PUSHBUTTON && t != BS_DEFPUSHBUTTON && t != BS_GROUPBOX && t != BS_OWNERDRAW)
            s->check = (t == BS_3STATE || t == BS_AUTO3STATE) ? static_cast<UINT>(w % 3) : (w ? BST_CHECKED : 0);
        return 0;
    }
    // The parts occupy separate bits: a checked button with the focus gives 1 | 8 = 9.
    case BM_GETSTATE: return s ? (s->check | (s->pushed ? BST_PUSHED : 0) | (s->focus ? BST_FOCUS : 0)) : 0;
    case BM_SETSTATE:
        if (s) s->pushed = w != 0;
        return 0;
    case BM_SETSTYLE:
        // Replaces only the type bits, so WS_GROUP, WS_TABSTOP and the other styles survive.
        SetWindowLongPtrW(h, GWL_STYLE, static_cast<LONG_PTR>((style_of(h) & ~BS_TYPEMASK) | (w & BS_TYPEMASK)));
        return 0;
    case BM_CLICK:
        if (IsWindowEnabled(h)) button_click(h);
        return 0;
    case WM_LBUTTONUP:
        if (IsWindowEnabled(h)) button_click(h);
        return 0;
    case WM_KEYUP:
        if (w == VK_SPACE && IsWindowEnabled(h)) button_click(h);
        return 0;
    // Tells the dialog code what kind of button this is, so that it can move the default-button
    // role and treat radio buttons as such.
    case WM_GETDLGCODE:
        switch (button_type(h)) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
        case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
        }
    // A group box lies around other controls, so hits on it must pass through to them.
    case WM_NCHITTEST: return button_type(h) == BS_GROUPBOX ? HTTRANSPARENT : HTCLIENT;
    case WM_SETFOCUS:
        if (s) s->focus = true;
        return 0;
    case WM_KILLFOCUS:
        if (s) s->focus = false;
        return 0;
    case WM_SETFONT:
        if (s) s->font = reinterpret_cast<HFONT>(w);
        return 0;
    case WM_GETFONT: return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    case 0x00F7: {   // BM_SETIMAGE
        // Returns the previous handle, so the caller can free it; the control itself doesn't.
        HANDLE old = s ? s->image : nullptr;
        if (s) s->image = reinterpret_cast<HANDLE>(l);
        return reinterpret_cast<LRESULT>(old);
    }
    case 0x00F6: return s ? reinterpret_cast<LRESULT>(s->image) : 0;   // BM_GETIMAGE
    default: return DefWindowProcW(h, msg, w, l);
    }
}

// ---------------------------------------------------------------------------
// Static texts and pictures.

struct StaticState {
    HFONT font = nullptr;
    HANDLE image = nullptr;
};

LRESULT static_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    StaticState *s = state<StaticState>(h);
    switch (msg) {
    case WM_CREATE: make_state<StaticState>(h); return 0;
    case WM_NCDESTROY: free_state<StaticState>(h); return 0;
    // Without SS_NOTIFY a static lets the pointer through to what lies beneath it.
    case WM_NCHITTEST: return (style_of(h) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case STM_SETICON:
    case STM_SETIMAGE: {
        HANDLE old = s ? s->image : nullptr;
        // STM_SETICON carries its handle in wParam and STM_SETIMAGE in lParam; both share one
        // slot, so setting either replaces the other.
        if (s) s->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? w : static_cast<WPARAM>(l));
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE: return s ? reinterpret_cast<LRESULT>(s->image) : 0;
    case WM_SETFONT:
        if (s) s->font = reinterpret_cast<HFONT>(w);
        return 0;
    case WM_GETFONT: return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

// ---------------------------------------------------------------------------
// Edits: the text is the window's text.

struct EditState {
    // `limit` counts characters and binds typing and EM_REPLACESEL, but not WM_SETTEXT. The
    // selection is a pair of offsets into the text, equal when it is only a caret; `sel_end` is
    // the end that the arrow keys move from.
    size_t limit = 30000;
    size_t sel_start = 0, sel_end = 0;
    bool modified = false;
    HFONT font = nullptr;
};

void edit_changed(HWND h) {
    notify(h, EN_UPDATE);
    notify(h, EN_CHANGE);
}

// Replaces the selection with `text` as typed: the limit holds, the
// modified flag is set, the parent hears EN_UPDATE and EN_CHANGE.
void edit_replace(HWND h, EditState *s, std::u16string text, bool typed) {
    std::u16string cur = usr::text_of(h);
    // The text is held by the window and not here, so the offsets are cut to its present length
    // before use, then put in order.
    size_t a = std::min(s->sel_start, cur.size()), b = std::min(s->sel_end, cur.size());
    if (a > b) std::swap(a, b);
    // ES_NUMBER filters typed text only; text sent by EM_REPLACESEL keeps its other characters.
    if ((style_of(h) & ES_NUMBER) && typed)
        text.erase(std::remove_if(text.begin(), text.end(), [](char16_t c) { return c < u'0' || c > u'9'; }),
                   text.end());
    // Room is the limit less the characters that stay. With limit 10, 8 characters and 3 of them
    // selected, 5 stay and 5 fit. When more stay than the limit allows, the test gives 0 instead
    // of letting the unsigned subtraction wrap.
    size_t room = s->limit > cur.size() - (b - a) ? s->limit - (cur.size() - (b - a)) : 0;
    if (text.size() > room) text.resize(room);
    cur.replace(a, b - a, text);
    // Goes to DefWindowProcW and not through this control's own WM_SETTEXT, which would clear the
    // modified flag, reset the selection and notify a second time.
    DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(cur.c_str()));
    // The caret lands after the inserted text. This and the flag are settled before the parent is
    // told.
    s->sel_start = s->sel_end = a + text.size();
    if (typed) s->modified = true;
    edit_changed(h);
}

LRESULT edit_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    EditState *s = state<EditState>(h);
    switch (msg) {
    case WM_CREATE: make_state<EditState>(h); return 0;
    case WM_NCDESTROY: free_state<EditState>(h); return 0;
    // Text set by the program: unlike typing, it clears the modified flag and puts the caret at
    // the start. While the state doesn't exist yet the text is stored without notifying.
    case WM_SETTEXT: {
        DefWindowProcW(h, WM_SETTEXT, 0, l);
        if (s) {
            s->modified = false;
            s->sel_start = s->sel_end = 0;
            edit_changed(h);
        }
        return TRUE;
    }
    case EM_LIMITTEXT:
        // Zero asks for the largest limit, not for an edit that takes nothing.
        if (s) s->limit = w ? w : 0x7FFFFFFE;
        return 0;
    case EM_GETLIMITTEXT: return s ? static_cast<LRESULT>(s->limit) : 0;
    case EM_GETMODIFY: return s && s->modified;
    case EM_SETMODIFY:
        if (s) s->modified = w != 0;
        return 0;
    case EM_SETSEL: {
        if (!s) return 0;
        size_t n = usr::text_of(h).size();
        auto a = static_cast<intptr_t>(w), b = static_cast<intptr_t>(l);
        // A negative start drops the selection, leaving the caret at its end. Otherwise a negative
        // end means the end of the text, so 0 and -1 select everything: 0 to 5 in a five-character
        // text.
        if (a < 0) {
            s->sel_start = s->sel_end = std::min(s->sel_end, n);
            return 0;
        }
        s->sel_start = std::min(static_cast<size_t>(a), n);
        s->sel_end = b < 0 ? n : std::min(static_cast<size_t>(b), n);
        return 0;
    }
    case EM_GETSEL:
        if (!s) return 0;
        if (w) *reinterpret_cast<DWORD *>(w) = static_cast<DWORD>(s->sel_start);
        if (l) *reinterpret_cast<DWORD *>(l) = static_cast<DWORD>(s->sel_end);
        // The result packs both offsets into 16 bits each; the pointers above receive them at full
        // width.
        return MAKELONG(static_cast<WORD>(s->sel_start), static_cast<WORD>(s->sel_end));
    case EM_REPLACESEL:
        if (s) edit_replace(h, s, l ? reinterpret_cast<LPCWSTR>(l) : u"", false);
        return 0;
    case WM_CHAR: {
        if (!s || (style_of(h) & ES_READONLY)) return 0;
        auto c = static_cast<WCHAR>(w);
        if (c == 8) {
            // Backspace without a selection first takes in the character before the caret; the
            // empty replacement then deletes it, just as it deletes a real selection.
            if (s->sel_start == s->sel_end && s->sel_start > 0) --s->sel_start;
            edit_replace(h, s, u"", true);
        } else if (c >= 0x20) {
            edit_replace(h, s, std::u16string(1, c), true);
        }
        return 0;
    }
    case WM_KEYDOWN: {
        if (!s) return 0;
        size_t n = usr::text_of(h).size();
        // Each of these keys collapses the selection, and the arrows start from its end: Left with
        // 2 to 5 selected puts the caret at 4. The bounds tests keep it within the text.
        if (w == VK_HOME) s->sel_start = s->sel_end = 0;
        else if (w == VK_END) s->sel_start = s->sel_end = n;
        else if (w == VK_LEFT && s->sel_end > 0) s->sel_start = s->sel_end = s->sel_end - 1;
        else if (w == VK_RIGHT && s->sel_end < n) s->sel_start = s->sel_end = s->sel_end + 1;
        return 0;
    }
    case WM_CUT:
    case WM_CLEAR:
        if (s && s->sel_start != s->sel_end) edit_replace(h, s, u"", true);
        return 0;
    case WM_PASTE: return 0;
    // DLGC_HASSETSEL tells the dialog code that the text can be selected with EM_SETSEL when focus
    // arrives by keyboard.
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETFOCUS: notify(h, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notify(h, EN_KILLFOCUS); return 0;
    case WM_SETFONT:
        if (s) s->font = reinterpret_cast<HFONT>(w);
        return 0;
    case WM_GETFONT: return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

// ---------------------------------------------------------------------------
// List boxes and combo boxes: one item model, two sets of messages.

struct ListItem {
    // With strings, `text` comes from the adding message and `data` is set apart by
    // LB_SETITEMDATA; without strings the adding message's value itself goes to `data`. `selected`
    // counts only in multiple-selection lists.
    std::u16string text;
    LPARAM data = 0;
    bool selected = false;
};

// `cursel` is -1 or a valid index, and the insert, delete and reset code keeps it so. In a
// multiple-selection list it serves as the caret. `top` is the first visible item, and `dropped`
// matters to combo boxes alone.
struct ListState {
    std::vector<ListItem> items;
    int cursel = -1;
    int top = 0;
    int item_height = 13;
    int extent = 0;
    int column_width = 0;
    std::vector<int> tabstops;
    bool redraw = true;
    bool dropped = false;
    HFONT font = nullptr;
};

bool is_combo(HWND h) { return class_is(h, WC_COMBOBOX); }

// An owner-drawn control holds plain values unless it also asks for strings. The answer decides
// how message parameters are read, so insertion and retrieval both depend on it.
bool holds_strings(HWND h) {
    DWORD st = style_of(h);
    if (is_combo(h)) return !(st & CBS_OWNERDRAWFIXED) || (st & CBS_HASSTRINGS);
    return !(st & LBS_OWNERDRAWFIXED) || (st & LBS_HASSTRINGS);
}

bool multi(HWND h) { return !is_combo(h) && (style_of(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)); }

// The owner's order of an item against a new one (WM_COMPAREITEM).
LRESULT compare_items(HWND h, size_t index, LPARAM data, LPARAM added) {
    const UINT id = static_cast<UINT>(GetDlgCtrlID(h));
    // The existing item goes first and the new one second, with index -1 because it isn't in the
    // list yet. A result of 0 or less thus means that the existing item stays in front.
    COMPAREITEMSTRUCT c{ODT_LISTBOX, id, h, static_cast<UINT>(index), static_cast<ULONG_PTR>(data),
                        static_cast<UINT>(-1), static_cast<ULONG_PTR>(added), 0};
    return SendMessageW(GetParent(h), WM_COMPAREITEM, id, reinterpret_cast<LPARAM>(&c));
}

// `at` is -2 for an add, which honours sorting, -1 to append, or a position to insert at even in a
// sorted list. Returns the index the item got, or -1.
int insert_item(HWND h, ListState *s, intptr_t at, LPARAM l) {
    ListItem item;
    if (holds_strings(h)) item.text = l ? reinterpret_cast<LPCWSTR>(l) : u"";
    else item.data = l;
    const bool sorted = is_combo(h) ? (style_of(h) & 0x0100) : (style_of(h) & LBS_SORT);
    size_t pos;
    if (at == -2 && sorted && !holds_strings(h)) {
        // Without strings the owner orders the items.
        pos = 0;
        while (pos < s->items.size() && compare_items(h, pos, s->items[pos].data, item.data) <= 0) ++pos;
    } else if (at == -2 && sorted) {
        pos = 0;
        while (pos < s->items.size() && plat::wicmp(s->items[pos].text.c_str(), item.text.c_str()) <= 0) ++pos;
    } else if (at < 0 || static_cast<size_t>(at) >= s->items.size()) {
        // A position equal to the count appends; one beyond it is refused, with the list
        // unchanged.
        if (at >= 0 && static_cast<size_t>(at) > s->items.size()) return -1;
        pos = s->items.size();
    } else {
        pos = static_cast<size_t>(at);
    }
    s->items.insert(s->items.begin() + static_cast<ptrdiff_t>(pos), std::move(item));
    // Keeps the selection on the same item: with item 2 selected, an insertion at 2 makes it 3.
    // With no selection, -1 is below every position and stays.
    if (s->cursel >= static_cast<int>(pos)) ++s->cursel;
    return static_cast<int>(pos);
}

// The list-box message a combo-box message stands for.
UINT as_list_message(UINT msg) {
    switch (msg) {
    case CB_ADDSTRING: return LB_ADDSTRING;
    case CB_DELETESTRING: return LB_DELETESTRING;
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETCURSEL: return LB_GETCURSEL;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_INSERTSTRING: return LB_INSERTSTRING;
    case CB_RESETCONTENT: return LB_RESETCONTENT;
    case CB_FINDSTRING: return LB_FINDSTRING;
    case CB_SETCURSEL: return LB_SETCURSEL;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
    case CB_SETITEMHEIGHT: return LB_SETITEMHEIGHT;
    case CB_GETITEMHEIGHT: return LB_GETITEMHEIGHT;
    case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
    // Zero means no counterpart, and list_proc then hands the message to DefWindowProcW.
    default: return 0;
    }
}

int find_item(ListState *s, WPARAM start, LPCWSTR text, bool exact) {
    if (!text) return -1;
    const size_t n = s->items.size();
    if (n == 0) return -1;
    // The search begins after `start` and wraps round, trying `start` itself last: with 4 items
    // and start 1 the order is 2, 3, 0, 1. A start of -1 or past the end begins at item 0.
    size_t first = static_cast<intptr_t>(start) < 0 || start >= n ? 0 : start + 1;
    size_t len = plat::wlen(text);
    for (size_t k = 0; k < n; ++k) {
        const ListItem &it = s->items[(first + k) % n];
        // Exact compares the whole text and otherwise `text` need only be a prefix; case is
        // ignored in both.
        bool match = exact ? plat::wicmp(it.text.c_str(), text) == 0
                           : it.text.size() >= len && plat::wnicmp(it.text.c_str(), text, len) == 0;
        if (match) return static_cast<int>((first + k) % n);
    }
    return -1;
}

LRESULT list_message(HWND h, ListState *s, UINT msg, WPARAM w, LPARAM l) {
    const int n = static_cast<int>(s->items.size());
    // The signed test comes first so that -1, a huge unsigned value, is refused and not taken for
    // an index.
    auto valid = [&](WPARAM i) { return static_cast<intptr_t>(i) >= 0 && static_cast<int>(i) < n; };
    switch (msg) {
    case LB_ADDSTRING: return insert_item(h, s, -2, l);
    case LB_INSERTSTRING: return insert_item(h, s, static_cast<intptr_t>(w), l);
    case LB_DELETESTRING: {
        if (!valid(w)) return LB_ERR;
        int i = static_cast<int>(w);
        s->items.erase(s->items.begin() + i);
        // Deleting the selected item leaves none selected; deleting one before it moves the index
        // down, so it still names the same item.
        if (s->cursel == i) s->cursel = -1;
        else if (s->cursel > i) --s->cursel;
        return static_cast<LRESULT>(s->items.size());
    }
    case LB_RESETCONTENT:
        s->items.clear();
        s->cursel = -1;
        s->top = 0;
        return 0;
    case LB_GETCOUNT: return n;
    case LB_GETCURSEL: return s->cursel;
    case LB_SETCURSEL:
        // Both -1 and a bad index clear the selection, but only the bad index is reported as an
        // error.
        if (static_cast<intptr_t>(w) == -1 || !valid(w)) {
            s->cursel = -1;
            return static_cast<intptr_t>(w) == -1 ? 0 : LB_ERR;
        }
        s->cursel = static_cast<int>(w);
        return s->cursel;
    case LB_GETTEXT:
        // The message carries no buffer size, so the caller must have room for the length from
        // LB_GETTEXTLEN plus a terminator, or for one LPARAM when the list holds no strings.
        if (!valid(w) || !l) return LB_ERR;
        if (!holds_strings(h)) {
            memcpy(reinterpret_cast<void *>(l), &s->items[w].data, sizeof(LPARAM));
            return sizeof(LPARAM);
        }
        memcpy(reinterpret_cast<void *>(l), s->items[w].text.c_str(), (s->items[w].text.size() + 1) * sizeof(WCHAR));
        return static_cast<LRESULT>(s->items[w].text.size());
    case LB_GETTEXTLEN:
        return valid(w) ? static_cast<LRESULT>(holds_strings(h) ? s->items[w].text.size() : sizeof(LPARAM)) : LB_ERR;
    case LB_GETITEMDATA: return valid(w) ? s->items[w].data : LB_ERR;
    case LB_SETITEMDATA:
        if (!valid(w)) return LB_ERR;
        s->items[w].data = l;
        return TRUE;
    case LB_FINDSTRING: return find_item(s, w, reinterpret_cast<LPCWSTR>(l), false);
    case LB_FINDSTRINGEXACT: return find_item(s, w, reinterpret_cast<LPCWSTR>(l), true);
    case LB_SETSEL:
        // Here w is the new state and l the index, with -1 for all items. Selecting one item also
        // moves the caret to it; deselecting leaves the caret alone.
        if (static_cast<intptr_t>(l) == -1) {
            for (ListItem &it : s->items) it.selected = w != 0;
            return 0;
        }
        if (!valid(static_cast<WPARAM>(l))) return LB_ERR;
        s->items[static_cast<size_t>(l)].selected = w != 0;
        if (w) s->cursel = static_cast<int>(l);
        return 0;
    case LB_GETSEL:
        if (!valid(w)) return LB_ERR;
        // A single-selection list has no use for the `selected` flags; its one selected item is
        // `cursel`.
        return multi(h) ? s->items[w].selected : static_cast<int>(w) == s->cursel;
    case LB_GETSELCOUNT:
        if (!multi(h)) return LB_ERR;
        return std::count_if(s->items.begin(), s->items.end(), [](const ListItem &it) { return it.selected; });
    case LB_GETSELITEMS: {
        if (!multi(h) || !l) return LB_ERR;
        auto out = reinterpret_cast<int *>(l);
        int k = 0;
        // w is the capacity of the caller's array in ints. The indices come out in ascending
        // order, and the result says how many were written.
        for (int i = 0; i < n && k < static_cast<int>(w); ++i)
            if (s->items[static_cast<size_t>(i)].selected) out[k++] = i;
        return k;
    }
    case LB_SETTABSTOPS:
        s->tabstops.clear();
        // At most 64 stops are kept, and a null array simply clears them.
        for (WPARAM i = 0; l && i < w && i < 64; ++i) s->tabstops.push_back(reinterpret_cast<const int *>(l)[i]);
        return TRUE;
    case LB_SETHORIZONTALEXTENT: s->extent = static_cast<int>(w); return 0;
    case LB_SETCOLUMNWIDTH: s->column_width = static_cast<int>(w); return 0;
    case LB_GETTOPINDEX: return s->top;
    case LB_SETTOPINDEX:
        if (!valid(w)) return LB_ERR;
        s->top = static_cast<int>(w);
        return 0;
    case LB_SETITEMHEIGHT: s->item_height = static_cast<int>(l & 0xFFFF); return 0;
    case LB_GETITEMHEIGHT: return s->item_height;
    // The caret of a multiple-selection list is its current item.
    case LB_GETCARETINDEX: return s->cursel;
    case LB_SETCARETINDEX:
        if (!valid(w)) return LB_ERR;
        s->cursel = static_cast<int>(w);
        return 0;
    case LB_GETITEMRECT: {
        if (!valid(w) || !l) return LB_ERR;
        RECT client{};
        GetClientRect(h, &client);
        // Measured from the first visible item, so items scrolled off above get negative places:
        // item 1 with top 3 and height 13 starts at -26.
        const int top = (static_cast<int>(w) - s->top) * s->item_height;
        *reinterpret_cast<RECT *>(l) = RECT{0, top, client.right, top + s->item_height};
        return 1;
    }
    case LB_ITEMFROMPOINT: {
        // The coordinate is a signed 16-bit value; without the cast, a point above the list would
        // look like one far below it.
        const int y = static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l)));
        // With top 2 and height 13, y = 30 falls on item 4. Points above the client area count as
        // the top row, and the divisor is kept at 1 or more for lists whose item height was set to
        // 0.
        const int row = s->top + (y < 0 ? 0 : y / std::max(1, s->item_height));
        if (n == 0) return MAKELONG(0, 1);
        // Below the last item the answer is that last item with 1 in the high word, which
        // list_click reads as a miss.
        return row < n ? static_cast<LRESULT>(row) : static_cast<LRESULT>(MAKELONG(static_cast<WORD>(n - 1), 1));
    }
    default: return LB_ERR;
    }
}

// A click on a list box's item: the caret moves there; a multiple-
// selection list toggles it with Ctrl held and otherwise selects it
// alone.
LRESULT list_click(HWND h, ListState *s, LPARAM l) {
    SetFocus(h);
    // Uses the same hit test that callers get, so a click and LB_ITEMFROMPOINT agree on the item.
    const LRESULT hit = list_message(h, s, LB_ITEMFROMPOINT, 0, l);
    if (s->items.empty() || HIWORD(static_cast<uintptr_t>(hit)) != 0) return 0;
    const size_t i = LOWORD(static_cast<uintptr_t>(hit));
    s->cursel = static_cast<int>(i);
    if (multi(h)) {
        const bool toggle = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        // Read before the loop below clears the flags, since Ctrl needs the item's earlier state
        // to toggle it.
        const bool was = s->items[i].selected;
        if (!toggle)
            for (ListItem &it : s->items) it.selected = false;
        s->items[i].selected = toggle ? !was : true;
    }
    // List boxes report clicks only if their style asks for it; the new selection is in place by
    // then.
    if (style_of(h) & LBS_NOTIFY) notify(h, LBN_SELCHANGE);
    InvalidateRect(h, nullptr, TRUE);
    return 0;
}

LRESULT list_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    ListState *s = state<ListState>(h);
    const bool combo = is_combo(h);
    switch (msg) {
    case WM_CREATE: {
        make_state<ListState>(h);
        DWORD st = style_of(h);
        bool owner = combo ? (st & CBS_OWNERDRAWFIXED) : (st & LBS_OWNERDRAWFIXED);
        if (owner) {
            // An owner-drawn control asks its parent for the item height once, at creation. The
            // structure goes out with 13 filled in, so a parent that doesn't answer leaves the
            // default.
            MEASUREITEMSTRUCT m{combo ? ODT_COMBOBOX : ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(h)), 0, 0, 13, 0};
            SendMessageW(GetParent(h), WM_MEASUREITEM, m.CtlID, reinterpret_cast<LPARAM>(&m));
            // Fetched again because `s` was read before make_state ran and is still null.
            state<ListState>(h)->item_height = static_cast<int>(m.itemHeight);
        }
        return 0;
    }
    case WM_NCDESTROY: free_state<ListState>(h); return 0;
    case WM_NCHITTEST:
        // A closed combo box is its field: the rest of its rectangle, the
        // room its list drops into, lets the pointer through.
        if (combo && s && !s->dropped) {
            // Screen coordinates can be negative on a desktop with several monitors, hence the
            // signed casts.
            POINT p{static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l))), static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l)))};
            ScreenToClient(h, &p);
            if (p.y >= s->item_height + 8) return HTTRANSPARENT;
        }
        return DefWindowProcW(h, msg, w, l);
    case WM_SETREDRAW:
        if (s) s->redraw = w != 0;
        return 0;
    case WM_SETFONT:
        if (s) s->font = reinterpret_cast<HFONT>(w);
        return 0;
    case WM_GETFONT: return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        if (combo && s) {
            // A combo box's text is its current item's, or empty without a selection, and isn't
            // stored with the window.
            std::u16string t = s->cursel >= 0 ? s->items[static_cast<size_t>(s->cursel)].text : u"";
            if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
            return l && w ? static_cast<LRESULT>(plat::wcopy(reinterpret_cast<LPWSTR>(l), w, t.c_str())) : 0;
        }
        return DefWindowProcW(h, msg, w, l);
    case CB_SHOWDROPDOWN:
        // The parent hears of a real change only; asking for the present state again sends
        // nothing.
        if (s && s->dropped != (w != 0)) {
            s->dropped = w != 0;
            notify(h, s->dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
        }
        return TRUE;
    case CB_GETDROPPEDSTATE: return s && s->dropped;
    case CB_SELECTSTRING: {
        if (!s) return CB_ERR;
        // Matches by prefix. A miss returns -1 and leaves the selection as it was, and no
        // CBN_SELCHANGE is sent in either case.
        int i = find_item(s, w, reinterpret_cast<LPCWSTR>(l), false);
        if (i >= 0) s->cursel = i;
        return i;
    }
    case CB_LIMITTEXT:
    case CB_SETEDITSEL: return TRUE;
    case CB_GETEDITSEL: return 0;
    default: break;
    }
    if (!s) return DefWindowProcW(h, msg, w, l);
    if (combo) {
        // Translating lets one implementation serve both controls. A combo box reacts to its own
        // CB_ messages alone, so a list-box message sent to it goes to DefWindowProcW.
        if (UINT lm = as_list_message(msg)) return list_message(h, s, lm, w, l);
        return DefWindowProcW(h, msg, w, l);
    }
    // Every message in this range goes to list_message, where unhandled ones give LB_ERR.
    // LB_ITEMFROMPOINT has a number outside the range and is named separately.
    if ((msg >= LB_ADDSTRING && msg <= LB_FINDSTRINGEXACT) || msg == LB_ITEMFROMPOINT)
        return list_message(h, s, msg, w, l);
    if (msg == WM_LBUTTONDOWN) return list_click(h, s, l);
    return DefWindowProcW(h, msg, w, l);
}

// ---------------------------------------------------------------------------
// Scroll bars and trackbars: a position in a range.

struct RangeState {
    // Shared by scroll bars, trackbars and up-downs, which is why SetScrollInfo and Spin can read
    // it directly. `min` may exceed `max`, so code that clamps must order the bounds first.
    int min = 0, max = 100, pos = 0, page = 0, line = 1, freq = 1;
    HWND buddy = nullptr;
    HFONT font = nullptr;
};

LRESULT scrollbar_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    RangeState *s = state<RangeState>(h);
    switch (msg) {
    case WM_CREATE: make_state<RangeState>(h); return 0;
    case WM_NCDESTROY: free_state<RangeState>(h); return 0;
    case SBM_SETPOS: {
        if (!s) return 0;
        int old = s->pos;
        // std::clamp needs its lower bound not above its upper one, hence the inner max: a range
        // of 10 to 5 pins the position at 10. The former position is returned.
        s->pos = std::clamp(static_cast<int>(w), s->min, std::max(s->min, s->max));
        return old;
    }
    case SBM_GETPOS: return s ? s->pos : 0;
    case SBM_SETRANGE:
        if (!s) return 0;
        s->min = static_cast<int>(w);
        s->max = static_cast<int>(l);
        // A narrower range may leave the old position outside, so it is brought back in.
        s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
        return s->pos;
    case SBM_GETRANGE:
        if (s && w) *reinterpret_cast<int *>(w) = s->min;
        if (s && l) *reinterpret_cast<int *>(l) = s->max;
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

LRESULT trackbar_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    RangeState *s = state<RangeState>(h);
    switch (msg) {
    case WM_CREATE: make_state<RangeState>(h); return 0;
    case WM_NCDESTROY: free_state<RangeState>(h); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: break;
    }
    // From here on the state is known to exist, so the cases below use it without testing.
    if (!s) return DefWindowProcW(h, msg, w, l);
    switch (msg) {
    case TBM_GETPOS: return s->pos;
    case TBM_GETRANGEMIN: return s->min;
    case TBM_GETRANGEMAX: return s->max;
    case TBM_SETPOS: s->pos = std::clamp(static_cast<int>(l), s->min, std::max(s->min, s->max)); return 0;
    case TBM_SETRANGE:
        // Minimum in the low word and maximum in the high word, both signed, so negative ranges
        // work.
        s->min = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l)));
        s->max = static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l)));
        s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
        return 0;
    case TBM_SETRANGEMIN: s->min = static_cast<int>(l); return 0;
    case TBM_SETRANGEMAX: s->max = static_cast<int>(l); return 0;
    case TBM_SETTICFREQ: s->freq = static_cast<int>(w); return 0;
    case TBM_SETPAGESIZE: {
        int old = s->page;
        s->page = static_cast<int>(l);
        return old;
    }
    case TBM_SETLINESIZE: {
        int old = s->line;
        s->line = static_cast<int>(l);
        return old;
    }
    default: return DefWindowProcW(h, msg, w, l);
    }
}

LRESULT updown_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    RangeState *s = state<RangeState>(h);
    switch (msg) {
    case WM_CREATE: make_state<RangeState>(h); return 0;
    case WM_NCDESTROY: free_state<RangeState>(h); return 0;
    default: break;
    }
    if (!s) return DefWindowProcW(h, msg, w, l);
    switch (msg) {
    case UDM_SETRANGE:
        // The reverse of the trackbar's order: an up-down has its maximum in the low word and its
        // minimum in the high word. UDM_GETRANGE packs them the same way.
        s->max = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l)));
        s->min = static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l)));
        return 0;
    case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(s->max), static_cast<WORD>(s->min));
    case UDM_SETPOS: {
        int old = s->pos;
        s->pos = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l)));
        return old;
    }
    case UDM_GETPOS: return s->pos;
    case UDM_SETBUDDY: {
        HWND old = s->buddy;
        s->buddy = reinterpret_cast<HWND>(w);
        return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s->buddy);
    default: return DefWindowProcW(h, msg, w, l);
    }
}

// ---------------------------------------------------------------------------
// Tab controls.

struct Tab {
    std::u16string text;
    LPARAM data = 0;
    RECT rect{};   // laid out by lay_out_tabs
};

// `rows` and the tabs' rectangles are results of lay_out_tabs and go stale when tabs, font, size
// or selection change. Code that reads them calls it first.
struct TabState {
    std::vector<Tab> tabs;
    int cursel = -1;
    HFONT font = nullptr;
    int rows = 1;
};

constexpr int kTabHeight = 20, kTabPadding = 12, kTabMargin = 2;

// The tabs' places: each as wide as its title.  A multi-line control
// puts them in rows of its width and, with more than one row, stretches
// every row to that width and keeps the selected tab's row next to the
// body, the rows after it above the rows before it, as the system's
// does; otherwise they stand in one row.
void lay_out_tabs(HWND h, TabState &s) {
    RECT client{};
    GetClientRect(h, &client);
    // At least 1, so a very narrow control still has a width to compare with.
    const int room = std::max<int>(client.right - 2 * kTabMargin, 1);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc ? SelectObject(dc, s.font ? s.font : usr::system_font()) : nullptr;
    std::vector<int> widths;
    for (const Tab &t : s.tabs) {
        // DT_CALCRECT draws nothing and shrinks this oversized rectangle to the title's size, in
        // the control's font or the system's.
        RECT r{0, 0, 10000, 10000};
        if (dc) DrawTextW(dc, t.text.c_str(), static_cast<int>(t.text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
        widths.push_back(static_cast<int>(r.right) + kTabPadding);
    }
    if (dc) {
        // The original font goes back first, because a device context shouldn't be deleted with a
        // caller's font selected into it.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    // Rows as the titles fill them; a row holds at least one tab.
    const bool multiline = (style_of(h) & TCS_MULTILINE) != 0;
    // Index of each row's first tab. The loop's own step adds a tab's width after the body, so
    // resetting `used` still counts the tab that opens the new row. With room 100 and widths 40,
    // 50 and 30 the rows start at 0 and 2. A tab wider than the room gets a row to itself.
    std::vector<size_t> starts{0};
    for (size_t i = 0, used = 0; i < widths.size(); used += static_cast<size_t>(widths[i]), ++i)
        if (multiline && i > starts.back() && used + static_cast<size_t>(widths[i]) > static_cast<size_t>(room)) {
            starts.push_back(i);
            used = 0;
        }
    const size_t rows = starts.size();
    s.rows = static_cast<int>(rows);
    size_t selectedRow = 0;
    // The last row starting at or before the selected tab is its row; without a selection row 0
    // stands in.
    for (size_t r = 0; r < rows; ++r)
        if (s.cursel >= 0 && static_cast<size_t>(s.cursel) >= starts[r]) selectedRow = r;
    for (size_t r = 0; r < rows; ++r) {
        const size_t first = starts[r], end = r + 1 < rows ? starts[r + 1] : widths.size();
        int total = 0;
        for (size_t i = first; i < end; ++i) total += widths[i];
        // Only several rows are stretched; a single row keeps its natural widths.
        const int spare = rows > 1 ? std::max(room - total, 0) : 0;
        const auto count = static_cast<int>(end - first);
        // Turns the rows round so that the selected one is lowest. With three rows and row 1
        // selected, rows 2, 0 and 1 stand from top to bottom. Adding `rows` first keeps the
        // unsigned sum from going below zero.
        const LONG top = static_cast<LONG>(((r + rows - selectedRow - 1) % rows) * kTabHeight);
        LONG x = kTabMargin;
        for (size_t i = first; i < end; ++i) {
            const auto k = static_cast<int>(i - first);
            // Taking differences of running shares hands out every spare pixel despite integer
            // division: 10 pixels over 3 tabs go 3, 3 and 4. Without tabs the loop doesn't run, so
            // `count` isn't a divisor of zero.
            const int w = widths[i] + spare * (k + 1) / count - spare * k / count;
            s.tabs[i].rect = RECT{x, top, x + w, top + kTabHeight};
            x += w;
        }
    }
}

LRESULT tab_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    TabState *s = state<TabState>(h);
    switch (msg) {
    case WM_CREATE: make_state<TabState>(h); return 0;
    case WM_NCDESTROY: free_state<TabState>(h); return 0;
    case WM_SETFONT:
        if (s) s->font = reinterpret_cast<HFONT>(w);
        return 0;
    case WM_GETFONT: return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_NCHITTEST: {
        // Below its rows of tabs the control lets the pointer through to
        // the page that lies over it, as the system's does.
        POINT p{static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l))), static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l)))};
        ScreenToClient(h, &p);
        // How many rows there are depends on the control's present width, so they are laid out
        // anew before the test.
        if (s) lay_out_tabs(h, *s);
        return p.y >= (s ? s->rows : 1) * kTabHeight ? HTTRANSPARENT : DefWindowProcW(h, msg, w, l);
    }
    default: break;
    }
    if (!s) return DefWindowProcW(h, msg, w, l);
    const int n = static_cast<int>(s->tabs.size());
    auto valid = [&](WPARAM i) { return static_cast<intptr_t>(i) >= 0 && static_cast<int>(i) < n; };
    switch (msg) {
    case TCM_GETITEMCOUNT: return n;
    case TCM_INSERTITEMW: {
        auto item = reinterpret_cast<const TCITEMW *>(l);
        if (!item) return -1;
        Tab t;
        if ((item->mask & TCIF_TEXT) && item->pszText) t.text = item->pszText;
        if (item->mask & TCIF_PARAM) t.data = item->lParam;
        // Positions out of range are moved to the nearest end and not refused.
        int at = std::clamp(static_cast<int>(static_cast<intptr_t>(w)), 0, n);
        s->tabs.insert(s->tabs.begin() + at, t);
        // With nothing selected, tab 0 becomes current; otherwise an insertion at or before the
        // current tab shifts the index so that the same tab stays current.
        if (s->cursel < 0) s->cursel = 0;
        else if (s->cursel >= at && n > 0) ++s->cursel;
        return at;
    }
    case TCM_DELETEITEM: {
        if (!valid(w)) return FALSE;
        int i = static_cast<int>(w);
        s->tabs.erase(s->tabs.begin() + i);
        // Deleting the current tab leaves none current until one is set or inserted.
        if (s->cursel == i) s->cursel = -1;
        else if (s->cursel > i) --s->cursel;
        return TRUE;
    }
    case TCM_DELETEALLITEMS:
        s->tabs.clear();
        s->cursel = -1;
        return TRUE;
    case TCM_GETITEMW: {
        auto item = reinterpret_cast<TCITEMW *>(l);
        if (!valid(w) || !item) return FALSE;
        // Only the fields named in the mask are filled, and the text needs a buffer with a stated
        // capacity.
        if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0)
            plat::wcopy(item->pszText, static_cast<size_t>(item->cchTextMax), s->tabs[w].text.c_str());
        if (item->mask & TCIF_PARAM) item->lParam = s->tabs[w].data;
        return TRUE;
    }
    case TCM_SETITEMW: {
        auto item = reinterpret_cast<const TCITEMW *>(l);
        if (!valid(w) || !item) return FALSE;
        if ((item->mask & TCIF_TEXT) && item->pszText) s->tabs[w].text = item->pszText;
        if (item->mask & TCIF_PARAM) s->tabs[w].data = item->lParam;
        return TRUE;
    }
    case TCM_GETCURSEL: return s->cursel;
    case TCM_SETCURSEL: {
        if (!valid(w)) return -1;
        // Returns the former tab and tells the parent nothing, unlike SelectTab, which acts for
        // the user.
        int old = s->cursel;
        s->cursel = static_cast<int>(w);
        return old;
    }
    case TCM_GETITEMRECT: {
        auto r = reinterpret_cast<RECT *>(l);
        if (!valid(w) || !r) return FALSE;
        lay_out_tabs(h, *s);
        *r = s->tabs[w].rect;
        return TRUE;
    }
    case TCM_GETROWCOUNT:
        lay_out_tabs(h, *s);
        return s->rows;
    case TCM_ADJUSTRECT: {
        auto r = reinterpret_cast<RECT *>(l);
        if (!r) return 0;
        lay_out_tabs(h, *s);
        // Nonzero w turns a page area into the control's rectangle, zero the reverse. Only the top
        // edge moves, by the height of the rows: 40 for two.
        if (w) r->top -= s->rows * kTabHeight;
        else r->top += s->rows * kTabHeight;
        return 0;
    }
    default: return DefWindowProcW(h, msg, w, l);
    }
}

void register_class(const char16_t *name, WNDPROC proc, int extra) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // CS_GLOBALCLASS makes the class available to every module and not just to the one that
    // registers it.
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

}  // namespace

namespace usr {

// Copies what another source needs to draw or measure a list, so that ListState can stay private.
// The class is checked before the slot is read as one; on false `out` is untouched.
bool list_layout(HWND hwnd, ListLayout &out) {
    if (!class_is(hwnd, WC_LISTBOX) && !class_is(hwnd, WC_COMBOBOX)) return false;
    ListState *s = state<ListState>(hwnd);
    if (!s) return false;
    out.count = static_cast<int>(s->items.size());
    out.top = s->top;
    out.item_height = s->item_height;
    out.column_width = s->column_width;
    out.cursel = s->cursel;
    out.dropped = s->dropped;
    out.strings = holds_strings(hwnd);
    out.tabstops = s->tabstops;
    return true;
}

std::u16string shown_text(HWND hwnd) {
    const int n = GetWindowTextLengthW(hwnd);
    // One character more than the length, for the terminator that GetWindowTextW writes; the
    // string is then cut to what was really copied.
    std::u16string s(static_cast<size_t>(n > 0 ? n : 0) + 1, u'\0');
    const int got = n > 0 ? GetWindowTextW(hwnd, s.data(), n + 1) : 0;
    s.resize(static_cast<size_t>(got > 0 ? got : 0));
    // A password edit yields as many asterisks as it has characters, so its text doesn't reach the
    // screen.
    if (class_is(hwnd, WC_EDIT) && (static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & ES_PASSWORD))
        s.assign(s.size(), u'*');
    return s;
}

// Must run before a window of these classes is created. The pointer-sized extra bytes hold each
// control's state, while dialogs need DLGWINDOWEXTRA for their own slots, DWLP_USER among them.
// List and combo boxes share one procedure, which tells them apart by class name.
void register_controls() {
    register_class(WC_BUTTON, button_proc, sizeof(void *));
    register_class(WC_EDIT, edit_proc, sizeof(void *));
    register_class(WC_STATIC, static_proc, sizeof(void *));
    register_class(WC_LISTBOX, list_proc, sizeof(void *));
    register_class(WC_COMBOBOX, list_proc, sizeof(void *));
    register_class(WC_SCROLLBAR, scrollbar_proc, sizeof(void *));
    register_class(TRACKBAR_CLASSW, trackbar_proc, sizeof(void *));
    register_class(UPDOWN_CLASSW, updown_proc, sizeof(void *));
    register_class(WC_TABCONTROLW, tab_proc, sizeof(void *));
    register_class(WC_DIALOG, DefDlgProcW, DLGWINDOWEXTRA);
    register_treeview();
}

}  // namespace usr

// ---------------------------------------------------------------------------
// Scroll information of scroll-bar controls.

extern "C" {

// These functions serve scroll-bar controls alone: for a window's own bars they do nothing and
// return 0 or FALSE.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL) {
    return bar == SB_CTL ? static_cast<int>(SendMessageW(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), 0)) : 0;
}

int GetScrollPos(HWND hwnd, int bar) {
    return bar == SB_CTL ? static_cast<int>(SendMessageW(hwnd, SBM_GETPOS, 0, 0)) : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL) {
    if (bar != SB_CTL) return FALSE;
    SendMessageW(hwnd, SBM_SETRANGE, static_cast<WPARAM>(min), max);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int *min, int *max) {
    if (bar != SB_CTL) return FALSE;
    SendMessageW(hwnd, SBM_GETRANGE, reinterpret_cast<WPARAM>(min), reinterpret_cast<LPARAM>(max));
    return TRUE;
}

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO *info, BOOL) {
    if (bar != SB_CTL || !info) return 0;
    // Reads the state directly instead of sending messages, so `hwnd` must be one of the controls
    // that keep a RangeState.
    RangeState *s = state<RangeState>(hwnd);
    if (!s) return 0;
    if (info->fMask & SIF_RANGE) {
        s->min = info->nMin;
        s->max = info->nMax;
    }
    if (info->fMask & SIF_PAGE) s->page = static_cast<int>(info->nPage);
    if (info->fMask & SIF_POS) s->pos = info->nPos;
    // Done last, so that a range and position given together are checked against the new range.
    // Without SIF_POS it still brings the old position into a changed range.
    s->pos = std::clamp(s->pos, s->min, std::max(s->min, s->max));
    return s->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO *info) {
    if (bar != SB_CTL || !info) return FALSE;
    RangeState *s = state<RangeState>(hwnd);
    if (!s) return FALSE;
    // Fills only what the mask asks for and leaves the caller's other fields as they were.
    if (info->fMask & SIF_RANGE) {
        info->nMin = s->min;
        info->nMax = s->max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = static_cast<UINT>(s->page);
    if (info->fMask & SIF_POS) info->nPos = s->pos;
    return TRUE;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The user's actions.

namespace plat::user {

// A button is clicked directly, with the focus moved to it first as a real click would. FALSE
// means the control could not be reached, not that the click had no effect.
BOOL Click(HWND control) {
    if (!usable(control)) return FALSE;
    WCHAR cls[64];
    GetClassNameW(control, cls, 64);
    if (plat::wicmp(cls, WC_BUTTON) == 0) {
        SetFocus(control);
        button_click(control);
        return TRUE;
    }
    // Another kind of window: a press and release of the left button on it.
    RECT r;
    GetWindowRect(control, &r);
    // One pixel in from the corner, so that the point lies inside the window and not on its edge.
    MouseDown(POINT{r.left + 1, r.top + 1});
    return TRUE;
}

BOOL ClickItem(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    return c ? Click(c) : FALSE;
}

BOOL SelectIndex(HWND control, int index) {
    if (!usable(control)) return FALSE;
    ListState *s = state<ListState>(control);
    if (!s || (!class_is(control, WC_LISTBOX) && !class_is(control, WC_COMBOBOX)) || index < 0 ||
        index >= static_cast<int>(s->items.size()))
        return FALSE;
    // The focus moves before the selection changes, so the parent hears of focus first and of the
    // selection after.
    SetFocus(control);
    s->cursel = index;
    // In a multiple-selection list this toggles the item and leaves the others alone, like a click
    // with Ctrl held.
    if (multi(control)) s->items[static_cast<size_t>(index)].selected = !s->items[static_cast<size_t>(index)].selected;
    if (is_combo(control)) notify(control, CBN_SELCHANGE);
    else if (style_of(control) & LBS_NOTIFY) notify(control, LBN_SELCHANGE);
    return TRUE;
}

BOOL SelectText(HWND control, const std::u16string &text) {
    ListState *s = IsWindow(control) ? state<ListState>(control) : nullptr;
    if (!s) return FALSE;
    // The whole text must match, apart from case. Starting at -1 searches from the first item, so
    // the first of several equal texts wins.
    int i = find_item(s, static_cast<WPARAM>(-1), text.c_str(), true);
    return i >= 0 && SelectIndex(control, i);
}

BOOL Type(HWND edit, const std::u16string &text) {
    if (!usable(edit) || !class_is(edit, WC_EDIT)) return FALSE;
    EditState *s = state<EditState>(edit);
    if (!s || (style_of(edit) & ES_READONLY)) return FALSE;
    SetFocus(edit);
    // Selects all the text so that the new text replaces it. As it goes in as typed, the length
    // limit and ES_NUMBER apply, and what ends up in the edit may be shorter than `text`.
    s->sel_start = 0;
    s->sel_end = usr::text_of(edit).size();
    edit_replace(edit, s, text, true);
    return TRUE;
}

BOOL Scroll(HWND control, int pos) {
    if (!usable(control)) return FALSE;
    const bool track = class_is(control, TRACKBAR_CLASSW);
    if (!track && !class_is(control, WC_SCROLLBAR)) return FALSE;
    const bool vert = track ? (style_of(control) & 2) : (style_of(control) & SBS_VERT);
    // A trackbar moves its own position before reporting. A scroll bar's is left to the parent,
    // which customarily sets it while handling the scroll message.
    if (track) SendMessageW(control, TBM_SETPOS, TRUE, pos);
    UINT msg = vert ? WM_VSCROLL : WM_HSCROLL;
    HWND parent = GetParent(control);
    // The thumb position and then the end of scrolling, as when a user drags and lets go. The
    // position travels in 16 bits.
    SendMessageW(parent, msg, MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(control));
    SendMessageW(parent, msg, MAKELONG(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(control));
    return TRUE;
}

BOOL Spin(HWND updown, int delta) {
    if (!usable(updown) || !class_is(updown, UPDOWN_CLASSW)) return FALSE;
    RangeState *s = state<RangeState>(updown);
    if (!s) return FALSE;
    HWND parent = GetParent(updown);
    // The parent is asked before anything moves. It may refuse with a nonzero answer, which still
    // counts as a spin carried out, or alter iDelta, which is why the sum below reads it back from
    // the structure.
    NMUPDOWN nm{{updown, static_cast<UINT_PTR>(GetDlgCtrlID(updown)), UDN_DELTAPOS}, s->pos, delta};
    if (SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm))) return TRUE;
    // An up-down's range may run backwards, with its maximum below its minimum, so the bounds are
    // sorted before clamping.
    int lo = std::min(s->min, s->max), hi = std::max(s->min, s->max);
    s->pos = std::clamp(s->pos + nm.iDelta, lo, hi);
    SendMessageW(parent, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(s->pos)),
                 reinterpret_cast<LPARAM>(updown));
    return TRUE;
}

BOOL SelectTab(HWND tabControl, int index) {
    if (!usable(tabControl) || !class_is(tabControl, WC_TABCONTROLW)) return FALSE;
    TabState *s = state<TabState>(tabControl);
    if (!s || index < 0 || index >= static_cast<int>(s->tabs.size())) return FALSE;
    HWND parent = GetParent(tabControl);
    NMHDR nm{tabControl, static_cast<UINT_PTR>(GetDlgCtrlID(tabControl)), TCN_SELCHANGING};
    // A nonzero answer to TCN_SELCHANGING keeps the current tab, and the call reports FALSE.
    if (SendMessageW(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm))) return FALSE;
    // Set between the two notifications: during the first the parent still sees the old tab, and
    // at TCN_SELCHANGE it can ask for the new one and show its page.
    s->cursel = index;
    nm.code = TCN_SELCHANGE;
    SendMessageW(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
    return TRUE;
}

}  // namespace plat::user
