// A window tree as text: what a person would see on the screen, one
// window a line.
#include <cstdio>

#include "internal.h"
#include "plat/controls.h"
#include "plat/userscript.h"

namespace {

// Writes a window and its descendants as an indented outline, walking depth first and adding to
// one string that is passed down the recursion. A window's line holds its class, control id,
// quoted text, state words and rectangle, then details that depend on its class, such as a check
// state, list entries or tab titles. Those details are asked for by message, so window procedures
// may run in the middle of a dump. For that reason the shared lock is held only while the
// rectangle is copied.
std::string quoted(const std::u16string &s) {
    std::string out = "\"";
    for (char c : usr::utf8(s)) {
        // The unsigned copy keeps UTF-8 bytes from 0x80 up out of the control-character test,
        // where a signed char would count as below 0x20. A line feed becomes \x0a, so a text with
        // line breaks still fills one line.
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::u16string class_name(HWND h) {
    WCHAR cls[64];
    GetClassNameW(h, cls, 64);
    return cls;
}

std::string list_entries(HWND h, bool combo) {
    const UINT count = combo ? CB_GETCOUNT : LB_GETCOUNT, len = combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN,
               text = combo ? CB_GETLBTEXT : LB_GETTEXT, cur = combo ? CB_GETCURSEL : LB_GETCURSEL;
    // With nothing chosen sel is negative and matches no index, so no entry gets the star.
    LRESULT n = SendMessageW(h, count, 0, 0), sel = SendMessageW(h, cur, 0, 0);
    // An owner-drawn list without texts shows only what its owner draws;
    // its entries' data are the owner's, often addresses.
    usr::ListLayout layout;
    if (usr::list_layout(h, layout) && !layout.strings)
        return " entries: " + std::to_string(n) + " drawn by the owner" +
               (sel >= 0 ? ", entry " + std::to_string(sel) + " chosen" : std::string());
    std::string out = " entries:";
    for (LRESULT i = 0; i < n; ++i) {
        LRESULT l = SendMessageW(h, len, static_cast<WPARAM>(i), 0);
        // The spare units leave room for a terminator, and a negative length counts as zero. The
        // resize below then cuts the string to what was really copied, or to nothing when the call
        // fails.
        std::u16string s(static_cast<size_t>(l > 0 ? l : 0) + 8, u'\0');
        LRESULT got = SendMessageW(h, text, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
        s.resize(static_cast<size_t>(got > 0 ? std::min<LRESULT>(got, l) : 0));
        out += (i == sel ? " *" : " ") + quoted(s);
    }
    if (n == 0) out += " none";
    return out;
}

std::string extras(HWND h) {
    std::u16string cls = class_name(h);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
    char buf[96];
    if (plat::wicmp(cls.c_str(), WC_BUTTON) == 0) {
        DWORD t = style & BS_TYPEMASK;
        // These kinds have no check state to show, so their line ends after the rectangle.
        if (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_GROUPBOX || t == BS_OWNERDRAW) return {};
        LRESULT c = SendMessageW(h, BM_GETCHECK, 0, 0);
        return c == BST_CHECKED ? " checked" : c == BST_INDETERMINATE ? " indeterminate" : " unchecked";
    }
    if (plat::wicmp(cls.c_str(), WC_LISTBOX) == 0) return list_entries(h, false);
    if (plat::wicmp(cls.c_str(), WC_COMBOBOX) == 0) return list_entries(h, true);
    if (plat::wicmp(cls.c_str(), WC_SCROLLBAR) == 0) {
        int lo = 0, hi = 0;
        // The range comes back through the two pointers, not as the result; both ends stay 0 if
        // the control writes nothing.
        SendMessageW(h, SBM_GETRANGE, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
        snprintf(buf, sizeof buf, " pos %d of %d..%d", static_cast<int>(SendMessageW(h, SBM_GETPOS, 0, 0)), lo, hi);
        return buf;
    }
    if (plat::wicmp(cls.c_str(), TRACKBAR_CLASSW) == 0) {
        snprintf(buf, sizeof buf, " pos %d of %d..%d", static_cast<int>(SendMessageW(h, TBM_GETPOS, 0, 0)),
                 static_cast<int>(SendMessageW(h, TBM_GETRANGEMIN, 0, 0)),
                 static_cast<int>(SendMessageW(h, TBM_GETRANGEMAX, 0, 0)));
        return buf;
    }
    if (plat::wicmp(cls.c_str(), UPDOWN_CLASSW) == 0) {
        LRESULT r = SendMessageW(h, UDM_GETRANGE, 0, 0);
        // The low word is the upper end and the high word the lower one. The SHORT casts keep
        // negative ends: 0xFFFB0064 prints as -5..100.
        snprintf(buf, sizeof buf, " pos %d of %d..%d", static_cast<int>(SendMessageW(h, UDM_GETPOS, 0, 0)),
                 static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(r))), static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(r))));
        return buf;
    }
    if (plat::wicmp(cls.c_str(), WC_TABCONTROLW) == 0) {
        LRESULT n = SendMessageW(h, TCM_GETITEMCOUNT, 0, 0), sel = SendMessageW(h, TCM_GETCURSEL, 0, 0);
        std::string out = " tabs:";
        for (LRESULT i = 0; i < n; ++i) {
            // Cleared for each tab, so a tab that supplies no text shows as "" and not as its
            // neighbour's title.
            WCHAR text[256] = {};
            TCITEMW item{TCIF_TEXT, 0, 0, text, 256, -1, 0};
            SendMessageW(h, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            RECT r{};
            SendMessageW(h, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
            snprintf(buf, sizeof buf, " (%d,%d %dx%d)", static_cast<int>(r.left), static_cast<int>(r.top),
                     static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top));
            out += (i == sel ? " *" : " ") + quoted(text) + buf;
        }
        return out;
    }
    return {};
}

void dump(HWND h, int depth, bool visibleOnly, std::string &out) {
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
    const bool hidden = !(style & WS_VISIBLE);
    // Returning before the children are visited leaves out the whole subtree, even children whose
    // own style says visible.
    if (visibleOnly && hidden) return;
    RECT r{};
    {
        // The block ends the lock before the text and details are fetched: extras sends messages,
        // and a procedure that took this non-recursive mutex again would hang. A window not found
        // keeps the zero rectangle.
        std::lock_guard<std::mutex> hold(usr::g_lock);
        if (usr::Window *w = usr::find_window(h)) r = w->rect;
    }
    char geo[64];
    // Position, then size: left 10, top 20, right 110, bottom 45 gives (10,20 100x25).
    snprintf(geo, sizeof geo, " (%d,%d %dx%d)", static_cast<int>(r.left), static_cast<int>(r.top),
             static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top));
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + usr::utf8(class_name(h)) + " #" +
           std::to_string(GetDlgCtrlID(h)) + " " + quoted(usr::shown_text(h));
    if (hidden) out += " hidden";
    if (style & WS_DISABLED) out += " disabled";
    out += geo + extras(h) + "\n";
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) dump(c, depth + 1, visibleOnly, out);
}

}  // namespace

namespace plat::user {

std::string DumpWindowTree(HWND root, bool visibleOnly) {
    std::string out;
    // A root that is no live window gives an empty string, not an error.
    if (IsWindow(root)) dump(root, 0, visibleOnly, out);
    return out;
}

}  // namespace plat::user
