// The tree-view common control and its image lists.
#include "plat/treeview.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "internal.h"
#include "plat/controls.h"
#include "plat/gdi.h"
#include "plat/userscript.h"

namespace {

// ---------------------------------------------------------------------------
// Image lists: live lists are kept in a table, so a handle that was
// destroyed or never made is refused rather than followed.

struct ImageList {
    int cx = 0, cy = 0;
    // Only handles are kept; destroying the list does not destroy the icons.
    std::vector<HICON> icons;
    // CLR_NONE means that nothing is filled behind an icon when it is drawn.
    COLORREF background = CLR_NONE;
};

// Guards the table, the handle counter and the contents of the lists.
std::mutex g_images_lock;
std::map<uintptr_t, std::unique_ptr<ImageList>> g_images;
// Starts at 1 so that a null handle never matches a list, and only counts up, so the handle of a
// destroyed list is not given out again.
uintptr_t g_next_image_list = 1;

// Runs `f` on a live list under the lock; `fallback` for another handle.
template <typename R, typename F> R with_list(HIMAGELIST h, R fallback, F f) {
    // The lock is held while `f` runs and is not recursive, so `f` must not call any function that
    // takes it again.
    std::lock_guard<std::mutex> hold(g_images_lock);
    auto it = g_images.find(reinterpret_cast<uintptr_t>(h));
    return it == g_images.end() ? fallback : f(*it->second);
}

// ---------------------------------------------------------------------------
// Trees.  Rows are named by ids that are never used again, so a handle
// of a deleted row is refused.

struct Row {
    // The id of the row above, or 0 for a top-level row.
    uintptr_t parent = 0;
    // In display order. Each id here is also a key in TreeState::rows.
    std::vector<uintptr_t> children;
    std::u16string text;
    // `children_flag` is what the program said about children; it is reported only while the row
    // has none of its own.
    int image = 0, selected_image = 0, children_flag = 0;
    UINT state = 0;
    LPARAM param = 0;
};

// One per control, made at WM_CREATE and deleted at WM_NCDESTROY. Ids in `roots` and in the rows'
// child lists must be present in `rows`, because drawing and placing look them up with at(), which
// throws for a missing key. Code that adds or removes a row has to change both sides.
struct TreeState {
    // Map entries stay where they are, so a Row pointer remains valid while other rows are added
    // or erased.
    std::map<uintptr_t, Row> rows;
    std::vector<uintptr_t> roots;
    // Starts at 1 because 0 stands for "no row" throughout.
    uintptr_t next = 1;
    // The selected row and the drop target; each is 0 or the id of a live row.
    uintptr_t caret = 0, drop = 0;
    // The image list and the font belong to the program; the tree uses them but does not destroy
    // them.
    HIMAGELIST images = nullptr;
    HFONT font = nullptr;
};

// Pixels per level, and also the width kept free for the button to the left of a row.
constexpr int kIndent = 19;

// Null before WM_CREATE and after WM_NCDESTROY, so callers that may run at those times must check.
TreeState *tree_of(HWND h) { return reinterpret_cast<TreeState *>(GetWindowLongPtrW(h, 0)); }
DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)); }

uintptr_t id_of(HTREEITEM item) { return reinterpret_cast<uintptr_t>(item); }
// A handle is just the id in another type. It is looked up and not dereferenced, which is why a
// stale one can be refused.
HTREEITEM handle_of(uintptr_t id) { return reinterpret_cast<HTREEITEM>(id); }

// Also gives null for id 0, which lets callers pass "no row" without testing for it first.
Row *row_of(TreeState *s, uintptr_t id) {
    auto it = s->rows.find(id);
    return it == s->rows.end() ? nullptr : &it->second;
}

// Falls back to the top level for 0 and for an unknown parent alike, so a caller must check a
// parent given from outside before coming here.
std::vector<uintptr_t> &siblings_of(TreeState *s, uintptr_t parent) {
    Row *p = row_of(s, parent);
    return p ? p->children : s->roots;
}

// The rows shown, top to bottom, each with its depth.
void visible_rows(TreeState *s, const std::vector<uintptr_t> &level, int depth,
                  std::vector<std::pair<uintptr_t, int>> &out) {
    // Each row is followed by its children before its next sibling, and a closed row ends the walk
    // below it even if rows further down are open.
    for (uintptr_t id : level) {
        out.emplace_back(id, depth);
        const Row &r = s->rows.at(id);
        if (r.state & TVIS_EXPANDED) visible_rows(s, r.children, depth + 1, out);
    }
}
// With A open over A0 and A1 and followed by B, the result is (A, 0), (A0, 1), (A1, 1), (B, 0).
// The position in this list is the row's line on screen.
std::vector<std::pair<uintptr_t, int>> visible_rows(TreeState *s) {
    std::vector<std::pair<uintptr_t, int>> out;
    visible_rows(s, s->roots, 0, out);
    return out;
}

SIZE text_size(HWND h, TreeState *s, const std::u16string &text) {
    HDC dc = GetDC(h);
    // Without a font of its own the tree measures with the system font, the same choice that
    // painting makes, so labels and their places agree.
    HGDIOBJ old = SelectObject(dc, s->font ? s->font : usr::system_font());
    // Empty text has no height of its own, so "Ag" is measured in its place and the width is set
    // to 0 afterwards. row_height relies on this.
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc, text.empty() ? u"Ag" : text.c_str(), text.empty() ? 2 : static_cast<int>(text.size()),
                          &size);
    if (text.empty()) size.cx = 0;
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return size;
}

// Zero in both directions when no list is set or when the list has been destroyed since.
SIZE image_size(TreeState *s) {
    SIZE size{0, 0};
    int cx = 0, cy = 0;
    if (s->images && ImageList_GetIconSize(s->images, &cx, &cy)) size = SIZE{cx, cy};
    return size;
}

// All rows share one height: the image's, or the text's plus 2 if that is larger. With 16-pixel
// images and 13-pixel text it is max(16, 15) = 16.
int row_height(HWND h, TreeState *s) { return std::max<int>(image_size(s).cy, text_size(h, s, u"").cy + 2); }

// Where a row's parts lie: its whole line, its button, its image and its
// label; false when the row is not shown.
struct RowPlace {
    // In client coordinates. Line i starts at i times the row height.
    RECT line, button, image, label;
    int depth;
};
// Builds the list of shown rows and measures afresh on each call, so nothing has to be kept up to
// date when rows open, close or change.
bool place_of(HWND h, TreeState *s, uintptr_t id, RowPlace &out) {
    const auto shown = visible_rows(s);
    const int height = row_height(h, s);
    const DWORD style = style_of(h);
    const SIZE picture = image_size(s);
    RECT client{};
    GetClientRect(h, &client);
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].first != id) continue;
        const int top = static_cast<int>(i) * height, depth = shown[i].second;
        // The left edge of the image, or of the label without images. At depth 1 in a tree with
        // buttons it is 19 + 19 = 38.
        int x = depth * kIndent + ((style & (TVS_LINESATROOT | TVS_HASBUTTONS)) ? kIndent : 0);
        out.depth = depth;
        out.line = RECT{0, top, client.right, top + height};
        // A square of 9 pixels, centred in the line and lying in the indent before x: for x = 38
        // it runs from 24 to 33.
        out.button = RECT{x - kIndent + 5, top + (height - 9) / 2, x - kIndent + 14, top + (height - 9) / 2 + 9};
        // Without images this rectangle has no width, so a click cannot land on it, and the label
        // starts at the same x.
        out.image = RECT{x, top + (height - picture.cy) / 2, x + picture.cx, top + (height - picture.cy) / 2 + picture.cy};
        if (picture.cx) x += picture.cx + 3;
        const SIZE t = text_size(h, s, s->rows.at(id).text);
        // Four pixels wider than the text; painting starts the text 2 pixels in.
        out.label = RECT{x, top, x + t.cx + 4, top + height};
        return true;
    }
    // Reached for an unknown id and for a row under a closed parent.
    return false;
}

// Describes a row for a notification. For id 0 the state and the parameter are 0, which is how the
// parent sees that there was no old or no new row.
void fill_item(TreeState *s, uintptr_t id, TVITEMW &item) {
    const Row *r = row_of(s, id);
    item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
    item.hItem = handle_of(id);
    item.state = r ? r->state : 0;
    item.stateMask = 0xFFFF;
    item.lParam = r ? r->param : 0;
}

// Takes over only the fields named in the mask and leaves the rest, so inserting and changing a
// row can share it.
void set_fields(Row &r, const TVITEMW &item) {
    if ((item.mask & TVIF_TEXT) && item.pszText) r.text = item.pszText;
    if (item.mask & TVIF_IMAGE) r.image = item.iImage;
    if (item.mask & TVIF_SELECTEDIMAGE) r.selected_image = item.iSelectedImage;
    if (item.mask & TVIF_PARAM) r.param = item.lParam;
    if (item.mask & TVIF_CHILDREN) r.children_flag = item.cChildren;
    // Only bits in stateMask change: state 0x22 with mask 0x20 and a new state of 0 becomes 0x02.
    if (item.mask & TVIF_STATE) r.state = (r.state & ~item.stateMask) | (item.state & item.stateMask);
}

// Removes a row and everything below it from `rows`. It does not touch the list that holds the row
// itself, so the caller must take the id out of its siblings or the roots.
void forget(TreeState *s, uintptr_t id) {
    Row *r = row_of(s, id);
    if (!r) return;
    // Walks a copy, so the loop does not depend on the row's own list while rows are being erased.
    for (uintptr_t child : std::vector<uintptr_t>(r->children)) forget(s, child);
    // Cleared before the row goes, so that neither the selection nor the drop target names an
    // erased row.
    if (s->caret == id) s->caret = 0;
    if (s->drop == id) s->drop = 0;
    s->rows.erase(id);
}

// Sends and waits, so `nm` can live on the stack and the parent's answer is the return value. The
// parent may call back into the tree meanwhile, so row pointers taken before this call must not be
// used after it.
LRESULT notify_parent(HWND h, UINT code, UINT action, uintptr_t old_id, uintptr_t new_id) {
    TreeState *s = tree_of(h);
    NMTREEVIEWW nm{};
    nm.hdr = NMHDR{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), code};
    nm.action = action;
    fill_item(s, old_id, nm.itemOld);
    fill_item(s, new_id, nm.itemNew);
    return SendMessageW(GetParent(h), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// Moves the selection or the drop mark; id 0 clears it. FALSE means an unknown row, an unsupported
// kind or a veto by the parent.
BOOL select_row(HWND h, UINT which, uintptr_t id, UINT action) {
    TreeState *s = tree_of(h);
    if (id && !row_of(s, id)) return FALSE;
    if (which == TVGN_DROPHILITE) {
        // The drop mark moves without asking or telling the parent.
        if (Row *old = row_of(s, s->drop)) old->state &= ~TVIS_DROPHILITED;
        s->drop = id;
        if (Row *now = row_of(s, id)) now->state |= TVIS_DROPHILITED;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    if (which != TVGN_CARET) return FALSE;
    // Counts as success but sends no notifications.
    if (id == s->caret) return TRUE;
    const uintptr_t old_id = s->caret;
    if (notify_parent(h, TVN_SELCHANGINGW, action, old_id, id)) return FALSE;
    // The parent may have destroyed the tree or deleted the row while it was being asked, so both
    // are looked up again.
    s = tree_of(h);
    if (!s || (id && !row_of(s, id))) return FALSE;
    // Uses the present caret rather than `old_id`, since the parent may have moved or cleared the
    // selection during the question.
    if (Row *old = row_of(s, s->caret)) old->state &= ~TVIS_SELECTED;
    s->caret = id;
    if (Row *now = row_of(s, id)) {
        now->state |= TVIS_SELECTED;
        // The new row is brought into view: its parents open.
        for (Row *p = row_of(s, now->parent); p; p = row_of(s, p->parent)) p->state |= TVIS_EXPANDED;
    }
    // Sent after the state is stored, so a parent that asks for the selection in its handler gets
    // the new row.
    notify_parent(h, TVN_SELCHANGEDW, action, old_id, id);
    InvalidateRect(h, nullptr, TRUE);
    return TRUE;
}

// Gives the row under the point and which part was hit. A point on a row's line but beside its
// label, image and button gives 0 and TVHT_NOWHERE.
uintptr_t hit_test(HWND h, TreeState *s, POINT p, UINT &flags) {
    flags = TVHT_NOWHERE;
    for (const auto &[id, depth] : visible_rows(s)) {
        (void)depth;
        RowPlace place{};
        // The bottom edge belongs to the next row: with 16-pixel rows, y = 16 is in the second
        // one.
        if (!place_of(h, s, id, place) || p.y < place.line.top || p.y >= place.line.bottom) continue;
        if (p.x >= place.label.left && p.x < place.label.right) flags = TVHT_ONITEMLABEL;
        else if (p.x >= place.image.left && p.x < place.image.right) flags = TVHT_ONITEMICON;
        else if (p.x >= place.button.left && p.x < place.button.right) flags = TVHT_ONITEMBUTTON;
        else return 0;
        return id;
    }
    return 0;
}

// Answers each way of walking the tree with an id, or 0 when there is no such row. `from` matters
// only for the codes that are relative to a row.
uintptr_t next_item(TreeState *s, UINT code, uintptr_t from) {
    switch (code) {
    case TVGN_ROOT:
    case TVGN_FIRSTVISIBLE: return s->roots.empty() ? 0 : s->roots.front();
    case TVGN_CARET: return s->caret;
    case TVGN_DROPHILITE: return s->drop;
    case TVGN_CHILD: {
        // The child of "no row" is the first top-level row, so a walk can start without a special
        // case.
        if (!from) return s->roots.empty() ? 0 : s->roots.front();
        const Row *r = row_of(s, from);
        return r && !r->children.empty() ? r->children.front() : 0;
    }
    case TVGN_PARENT: {
        const Row *r = row_of(s, from);
        return r ? r->parent : 0;
    }
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
        const Row *r = row_of(s, from);
        if (!r) return 0;
        // A live row is always in its parent's list, so the search finds it and `it` can be
        // stepped from.
        const auto &level = siblings_of(s, r->parent);
        auto it = std::find(level.begin(), level.end(), from);
        if (code == TVGN_NEXT) return it + 1 < level.end() ? *(it + 1) : 0;
        return it != level.begin() ? *(it - 1) : 0;
    }
    case TVGN_NEXTVISIBLE: {
        const auto shown = visible_rows(s);
        // Stops before the last entry, which has no successor; a `from` that is hidden or unknown
        // also ends at 0.
        for (size_t i = 0; i + 1 < shown.size(); ++i)
            if (shown[i].first == from) return shown[i + 1].first;
        return 0;
    }
    default: return 0;
    }
}

LRESULT tree_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    TreeState *s = tree_of(h);
    switch (msg) {
    // Handled before the null check below, because the state does not exist until this message.
    case WM_CREATE: SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new TreeState)); return 0;
    case WM_NCDESTROY:
        delete s;
        // The slot is cleared so that a later message finds no state and goes to the default
        // procedure.
        SetWindowLongPtrW(h, 0, 0);
        return 0;
    default: break;
    }
    if (!s) return DefWindowProcW(h, msg, w, l);
    switch (msg) {
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(w); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
        SetFocus(h);
        UINT flags = 0;
        // The casts to SHORT keep the sign: an x of -1 arrives as 0xFFFF and must not become
        // 65535.
        const uintptr_t id = hit_test(h, s, POINT{static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l))),
                                                 static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l)))},
                                      flags);
        if (!id) return 0;
        if (flags == TVHT_ONITEMBUTTON) {
            // A click on the button opens or closes the row and leaves the selection alone.
            s->rows.at(id).state ^= TVIS_EXPANDED;
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        select_row(h, TVGN_CARET, id, TVC_BYMOUSE);
        return 0;
    }
    case TVM_INSERTITEMW: {
        auto *ins = reinterpret_cast<const TVINSERTSTRUCTW *>(l);
        if (!ins) return 0;
        // TVI_ROOT and a null parent both mean the top level.
        const uintptr_t parent = ins->hParent == TVI_ROOT ? 0 : id_of(ins->hParent);
        if (parent && !row_of(s, parent)) return 0;
        auto &level = siblings_of(s, parent);
        // The end is the default, and it also serves when the row named in hInsertAfter is not
        // among these siblings.
        auto at = level.end();
        if (ins->hInsertAfter == TVI_FIRST) at = level.begin();
        else if (ins->hInsertAfter && ins->hInsertAfter != TVI_LAST && ins->hInsertAfter != TVI_ROOT) {
            auto after = std::find(level.begin(), level.end(), id_of(ins->hInsertAfter));
            if (after != level.end()) at = after + 1;
        }
        // Taken only after the parent was checked, so a refused insert changes nothing.
        const uintptr_t id = s->next++;
        level.insert(at, id);
        Row &r = s->rows[id];
        r.parent = parent;
        set_fields(r, ins->item);
        // Only select_row may set this bit; otherwise a row could look selected without being the
        // caret.
        r.state &= ~TVIS_SELECTED;
        InvalidateRect(h, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(handle_of(id));
    }
    case TVM_DELETEITEM: {
        const uintptr_t id = id_of(reinterpret_cast<HTREEITEM>(l));
        // A null handle and TVI_ROOT both empty the whole tree.
        if (!id || reinterpret_cast<HTREEITEM>(l) == TVI_ROOT) {
            for (uintptr_t root : std::vector<uintptr_t>(s->roots)) forget(s, root);
            // forget() does not change the top-level list, so it is emptied here.
            s->roots.clear();
        } else {
            Row *r = row_of(s, id);
            if (!r) return FALSE;
            auto &level = siblings_of(s, r->parent);
            // Unlinked while `r` is still valid, since forget() erases the row that holds the
            // parent's id.
            level.erase(std::find(level.begin(), level.end(), id));
            forget(s, id);
        }
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case TVM_EXPAND: {
        Row *r = row_of(s, id_of(reinterpret_cast<HTREEITEM>(l)));
        if (!r) return FALSE;
        // TVE_TOGGLE is 3, the bits of TVE_COLLAPSE (1) and TVE_EXPAND (2) together, so it serves
        // as the mask for the action. An action of 0 changes nothing and still returns TRUE.
        const UINT how = static_cast<UINT>(w) & TVE_TOGGLE;
        if (how == TVE_EXPAND) r->state |= TVIS_EXPANDED;
        else if (how == TVE_COLLAPSE) r->state &= ~TVIS_EXPANDED;
        else if (how == TVE_TOGGLE) r->state ^= TVIS_EXPANDED;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case TVM_GETITEMRECT: {
        auto *rect = reinterpret_cast<RECT *>(l);
        if (!rect) return FALSE;
        HTREEITEM item;
        // The rectangle brings in the row's handle and takes out its place. The handle is copied
        // bytewise because a RECT need not be aligned for a pointer.
        std::memcpy(&item, rect, sizeof item);
        RowPlace place{};
        // Fails for a row under a closed parent as well as for an unknown one, and leaves the
        // caller's rectangle as it was.
        if (!row_of(s, id_of(item)) || !place_of(h, s, id_of(item), place)) return FALSE;
        *rect = w ? place.label : place.line;
        return TRUE;
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(s->rows.size());
    case TVM_GETINDENT: return kIndent;
    case TVM_GETIMAGELIST: return w == TVSIL_NORMAL ? reinterpret_cast<LRESULT>(s->images) : 0;
    case TVM_SETIMAGELIST: {
        if (w != TVSIL_NORMAL) return 0;
        HIMAGELIST old = s->images;
        s->images = reinterpret_cast<HIMAGELIST>(l);
        InvalidateRect(h, nullptr, TRUE);
        // The previous list goes back to the caller, who still owns it and may destroy it.
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(handle_of(next_item(s, static_cast<UINT>(w), id_of(reinterpret_cast<HTREEITEM>(l)))));
    case TVM_SELECTITEM: return select_row(h, static_cast<UINT>(w), id_of(reinterpret_cast<HTREEITEM>(l)), TVC_UNKNOWN);
    case TVM_GETITEMW: {
        auto *item = reinterpret_cast<TVITEMW *>(l);
        const Row *r = item ? row_of(s, id_of(item->hItem)) : nullptr;
        if (!r) return FALSE;
        // Text is written only into a buffer that exists and has room; the other fields are
        // answered regardless.
        if ((item->mask & TVIF_TEXT) && item->pszText && item->cchTextMax > 0)
            plat::wcopy(item->pszText, static_cast<size_t>(item->cchTextMax), r->text.c_str());
        if (item->mask & TVIF_IMAGE) item->iImage = r->image;
        if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage = r->selected_image;
        if (item->mask & TVIF_PARAM) item->lParam = r->param;
        if (item->mask & TVIF_STATE) item->state = r->state & item->stateMask;
        // Real children win over the flag: a row with children reports 1 even if the program set
        // 0.
        if (item->mask & TVIF_CHILDREN) item->cChildren = r->children.empty() ? r->children_flag : 1;
        return TRUE;
    }
    case TVM_SETITEMW: {
        auto *item = reinterpret_cast<const TVITEMW *>(l);
        Row *r = item ? row_of(s, id_of(item->hItem)) : nullptr;
        if (!r) return FALSE;
        // The caller's structure is const, so the mask is narrowed in a copy.
        TVITEMW kept = *item;
        // The selection belongs to TVM_SELECTITEM.
        kept.stateMask &= ~static_cast<UINT>(TVIS_SELECTED);
        set_fields(*r, kept);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    }
    case TVM_HITTEST: {
        auto *info = reinterpret_cast<TVHITTESTINFO *>(l);
        if (!info) return 0;
        // Fills in both the row and the part that was hit; a miss leaves a null item.
        info->hItem = handle_of(hit_test(h, s, info->pt, info->flags));
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    default: return DefWindowProcW(h, msg, w, l);
    }
}

}  // namespace

namespace usr {

void register_treeview() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A global class can be used by any module in the process, not only by the one that registers
    // it.
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = tree_proc;
    // Holds the TreeState pointer that tree_of() reads at offset 0.
    wc.cbWndExtra = sizeof(void *);
    wc.lpszClassName = WC_TREEVIEWW;
    RegisterClassExW(&wc);
}

// Draws from the same place_of() that hit testing uses, so what is seen is what a click finds. The
// DC gets its pen and font back at the end.
void paint_treeview(HWND h, HDC dc) {
    TreeState *s = tree_of(h);
    if (!s) return;
    RECT client{};
    GetClientRect(h, &client);
    // BF_ADJUST shrinks `client` to the inside of the edge, so the fill that follows does not
    // paint over it.
    if (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) DrawEdge(dc, &client, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    const DWORD style = style_of(h);
    const bool enabled = IsWindowEnabled(h), focus = GetFocus() == h;
    HGDIOBJ oldFont = SelectObject(dc, s->font ? s->font : system_font());
    HPEN lines = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldPen = SelectObject(dc, lines);
    SetBkMode(dc, TRANSPARENT);
    for (const auto &[id, depth] : visible_rows(s)) {
        (void)depth;
        RowPlace p{};
        if (!place_of(h, s, id, p)) continue;
        // Rows run downwards, so the first one below the client area ends the drawing.
        if (p.line.top >= client.bottom) break;
        const Row &r = s->rows.at(id);
        const int mid = (p.line.top + p.line.bottom) / 2;
        if ((style & TVS_HASLINES) && (p.depth > 0 || (style & TVS_LINESATROOT))) {
            // The middle of the 9-pixel button is 4 pixels from its left edge. The line goes
            // first, so that the button is painted over it.
            MoveToEx(dc, p.button.left + 4, mid, nullptr);
            LineTo(dc, p.image.left > p.button.right ? p.image.left - 1 : p.label.left - 1, mid);
        }
        if ((style & TVS_HASBUTTONS) && !r.children.empty() && (p.depth > 0 || (style & TVS_LINESATROOT))) {
            FillRect(dc, &p.button, GetSysColorBrush(COLOR_WINDOW));
            FrameRect(dc, &p.button, GetSysColorBrush(COLOR_BTNSHADOW));
            MoveToEx(dc, p.button.left + 2, mid, nullptr);
            LineTo(dc, p.button.right - 2, mid);
            // The horizontal stroke is there in either case and makes a minus; a closed row gets
            // the vertical one too, which makes a plus.
            if (!(r.state & TVIS_EXPANDED)) {
                MoveToEx(dc, (p.button.left + p.button.right) / 2, p.button.top + 2, nullptr);
                LineTo(dc, (p.button.left + p.button.right) / 2, p.button.bottom - 2);
            }
        }
        if (s->images) ImageList_Draw(s->images, id == s->caret ? r.selected_image : r.image, dc, p.image.left,
                                      p.image.top, ILD_TRANSPARENT);
        const bool chosen = (r.state & (TVIS_SELECTED | TVIS_DROPHILITED)) != 0;
        // Without the focus the selection is filled only under TVS_SHOWSELALWAYS, while a drop
        // target is filled regardless.
        if (chosen && (focus || (style & TVS_SHOWSELALWAYS) || (r.state & TVIS_DROPHILITED)))
            FillRect(dc, &p.label, GetSysColorBrush(focus ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        // A disabled tree is drawn grey even where a row is selected; the highlight text colour
        // needs the focus.
        SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT
                                     : chosen && focus ? COLOR_HIGHLIGHTTEXT
                                                       : COLOR_WINDOWTEXT));
        RECT t{p.label.left + 2, p.label.top, p.label.right, p.label.bottom};
        // DT_NOPREFIX keeps an ampersand in the text as it is instead of turning it into an
        // underline.
        DrawTextW(dc, r.text.c_str(), static_cast<int>(r.text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (chosen && focus) DrawFocusRect(dc, &p.label);
    }
    // The pen has to be out of the DC before it can be deleted.
    SelectObject(dc, oldPen);
    DeleteObject(lines);
    SelectObject(dc, oldFont);
}

}  // namespace usr

extern "C" {

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int initial, int) {
    if (cx < 1 || cy < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto list = std::make_unique<ImageList>();
    list->cx = cx;
    list->cy = cy;
    // Only a hint for the first allocation: -3 becomes 0 and 5000 becomes 1024, and the list can
    // still grow beyond it.
    list->icons.reserve(static_cast<size_t>(std::clamp(initial, 0, 1024)));
    std::lock_guard<std::mutex> hold(g_images_lock);
    // Taken under the lock, so two threads cannot get the same handle.
    const uintptr_t id = g_next_image_list++;
    g_images.emplace(id, std::move(list));
    return reinterpret_cast<HIMAGELIST>(id);
}

// FALSE for a null handle and for a second call on the same list, since neither is in the table.
BOOL ImageList_Destroy(HIMAGELIST list) {
    std::lock_guard<std::mutex> hold(g_images_lock);
    return g_images.erase(reinterpret_cast<uintptr_t>(list)) ? TRUE : FALSE;
}

// Index -1 appends; any other index must name an existing icon. With two icons, 1 is replaced and
// 2 gives -1. The result is the icon's index.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    return with_list(list, -1, [&](ImageList &l) {
        if (!icon) return -1;
        if (index == -1) {
            l.icons.push_back(icon);
            return static_cast<int>(l.icons.size()) - 1;
        }
        if (index < 0 || static_cast<size_t>(index) >= l.icons.size()) return -1;
        l.icons[static_cast<size_t>(index)] = icon;
        return index;
    });
}

// Gives 0 for an unknown list, the same as for an empty one.
int ImageList_GetImageCount(HIMAGELIST list) {
    return with_list(list, 0, [](ImageList &l) { return static_cast<int>(l.icons.size()); });
}

// Either pointer may be null. On failure neither is written, so callers should set their variables
// beforehand, as image_size does.
BOOL ImageList_GetIconSize(HIMAGELIST list, int *cx, int *cy) {
    return with_list(list, FALSE, [&](ImageList &l) {
        if (cx) *cx = l.cx;
        if (cy) *cy = l.cy;
        return TRUE;
    });
}

// Returns the stored handle itself, not a copy of the icon, and null for a bad list or index.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
    return with_list(list, static_cast<HICON>(nullptr), [&](ImageList &l) {
        return index >= 0 && static_cast<size_t>(index) < l.icons.size() ? l.icons[static_cast<size_t>(index)] : nullptr;
    });
}

// Returns the colour set before. CLR_NONE can mean either that no colour was set or that the list
// is unknown.
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour) {
    return with_list(list, CLR_NONE, [&](ImageList &l) { return std::exchange(l.background, colour); });
}

COLORREF ImageList_GetBkColor(HIMAGELIST list) {
    return with_list(list, CLR_NONE, [](ImageList &l) { return l.background; });
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
    int cx = 0, cy = 0;
    COLORREF background = CLR_NONE;
    // The values are copied out under the lock and the drawing happens after it is released, so no
    // drawing call runs while other threads wait for the table.
    const bool ok = with_list(list, false, [&](ImageList &l) {
        if (index < 0 || static_cast<size_t>(index) >= l.icons.size()) return false;
        cx = l.cx;
        cy = l.cy;
        background = l.background;
        return true;
    });
    if (!ok) return FALSE;
    // An icon has no pixels here: its place is shown as a framed square.
    RECT r{x, y, x + cx, y + cy};
    if (background != CLR_NONE) {
        HBRUSH b = CreateSolidBrush(background);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    // Two pixels in on each side: a 16 by 16 icon shows as a 12 by 12 frame.
    RECT inner{x + 2, y + 2, x + cx - 2, y + cy - 2};
    FrameRect(dc, &inner, GetSysColorBrush(COLOR_BTNSHADOW));
    return TRUE;
}

}  // extern "C"

namespace plat::user {

// Acts as a user would: it refuses a tree that is hidden or disabled and a row that is not shown.
// TRUE means that the click was sent; the parent may still have vetoed the selection.
BOOL ClickTreeItem(HWND tree, HTREEITEM item) {
    if (!IsWindow(tree) || !IsWindowVisible(tree) || !IsWindowEnabled(tree)) return FALSE;
    RECT r{};
    // The handle goes in through the start of the rectangle, which the reply then replaces with
    // the label's place.
    std::memcpy(&r, &item, sizeof item);
    if (!SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r))) return FALSE;
    // One pixel inside the label and halfway down: a label from 38 with a line from 0 to 16 is
    // clicked at (39, 8).
    const LPARAM at = static_cast<LPARAM>(MAKELONG(r.left + 1, (r.top + r.bottom) / 2));
    // Sent rather than posted, so the selection and its notifications are done by the time this
    // returns.
    SendMessageW(tree, WM_LBUTTONDOWN, 1, at);
    SendMessageW(tree, WM_LBUTTONUP, 0, at);
    return TRUE;
}

}  // namespace plat::user
