// The tree-view control and its image lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/controls.h"
#include "plat/treeview.h"
#include "plat/userscript.h"

namespace {

// A parent that records the tree's selection notifications and vetoes
// a change while `veto` is set.
struct Heard {
    UINT code;
    // Rows are recognised by their lParam, so each test gives its rows distinct nonzero values; 0
    // here means there was no row.
    LPARAM oldParam, newParam;
};
std::vector<Heard> g_heard;
bool g_veto = false;

// Copies the values out at once, since the notification structure lives only for the length of the
// call.
LRESULT ParentProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_NOTIFY) {
        auto *nm = reinterpret_cast<NMTREEVIEWW *>(l);
        g_heard.push_back({nm->hdr.code, nm->itemOld.lParam, nm->itemNew.lParam});
        // Only TVN_SELCHANGINGW can be refused; a nonzero answer to it keeps the old selection.
        return nm->hdr.code == TVN_SELCHANGINGW && g_veto;
    }
    return DefWindowProcW(h, msg, w, l);
}

class TreeView : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"TreeParent";
        // The class outlives the test, so a later registration of the same name may be refused;
        // the result is left unchecked for that reason.
        RegisterClassExW(&wc);
        parent_ = CreateWindowExW(0, u"TreeParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
        tree_ = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES, 0, 0,
                                200, 150, parent_, reinterpret_cast<HMENU>(7), nullptr, nullptr);
        ASSERT_NE(tree_, nullptr);
        // Cleared after both windows exist, so a test sees only the notifications it causes
        // itself.
        g_heard.clear();
        g_veto = false;
    }
    // Destroying the parent takes the tree, its child window, along.
    void TearDown() override { DestroyWindow(parent_); }

    // Goes through TVM_INSERTITEMW as a program would. `after` places the row among its siblings
    // and defaults to the end.
    HTREEITEM Insert(HTREEITEM parent, const char16_t *text, LPARAM param, HTREEITEM after = TVI_LAST) {
        TVINSERTSTRUCTW ins{};
        ins.hParent = parent;
        ins.hInsertAfter = after;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM;
        ins.item.pszText = const_cast<LPWSTR>(text);
        ins.item.lParam = param;
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    }
    HTREEITEM Next(UINT code, HTREEITEM from = nullptr) {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(from)));
    }
    // Gives "?" when the tree refuses the handle, which lets a test tell a deleted row from one
    // with empty text.
    std::u16string TextOf(HTREEITEM item) {
        WCHAR text[32] = {};
        TVITEMW it{};
        it.mask = TVIF_TEXT | TVIF_HANDLE;
        it.hItem = item;
        it.pszText = text;
        it.cchTextMax = 32;
        return SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) ? text : u"?";
    }

    HWND parent_ = nullptr, tree_ = nullptr;
};

TEST_F(TreeView, RowsNestAndShowOnlyUnderOpenParents) {
    HTREEITEM a = Insert(TVI_ROOT, u"A", 1);
    HTREEITEM b = Insert(TVI_ROOT, u"B", 2);
    HTREEITEM a1 = Insert(a, u"A1", 3);
    // Inserted second but placed first, so the children of A read A0, A1.
    HTREEITEM a0 = Insert(a, u"A0", 4, TVI_FIRST);
    EXPECT_EQ(SendMessageW(tree_, TVM_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(Next(TVGN_CHILD, a), a0);
    EXPECT_EQ(Next(TVGN_NEXT, a0), a1);
    EXPECT_EQ(Next(TVGN_PARENT, a1), a);
    // Closed: A's rows are not shown and have no place.
    EXPECT_EQ(Next(TVGN_NEXTVISIBLE, a), b);
    RECT r{};
    // TVM_GETITEMRECT takes the row's handle in the first bytes of the rectangle it fills. A
    // successful call overwrites it, so the handle is stored anew before each query.
    std::memcpy(&r, &a1, sizeof a1);
    EXPECT_FALSE(SendMessageW(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
    SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(a));
    EXPECT_EQ(Next(TVGN_NEXTVISIBLE, a), a0);
    std::memcpy(&r, &a1, sizeof a1);
    ASSERT_TRUE(SendMessageW(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)));
    // A1 is at depth 1 and the tree has buttons, so the label starts at 19 + 19 = 38.
    EXPECT_GT(r.left, 0) << "a child row is indented";
    // A deleted row takes its children; their handles are refused after.
    EXPECT_TRUE(SendMessageW(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a)));
    // Four rows less A and its two children leave B alone.
    EXPECT_EQ(SendMessageW(tree_, TVM_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(TextOf(a1), u"?");
    EXPECT_FALSE(SendMessageW(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a1)));
    EXPECT_EQ(TextOf(b), u"B");
}

TEST_F(TreeView, TheParentIsAskedBeforeASelectionAndToldAfter) {
    HTREEITEM a = Insert(TVI_ROOT, u"A", 1);
    HTREEITEM b = Insert(TVI_ROOT, u"B", 2);
    ASSERT_TRUE(SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a)));
    // An accepted change sends exactly two notifications, the question and then the report.
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[0].code, TVN_SELCHANGINGW);
    EXPECT_EQ(g_heard[1].code, TVN_SELCHANGEDW);
    EXPECT_EQ(g_heard[1].newParam, 1);
    // Selecting the selected row again says nothing.
    g_heard.clear();
    EXPECT_TRUE(SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a)));
    EXPECT_TRUE(g_heard.empty());
    // A veto keeps the old row.
    g_veto = true;
    // TRUE says that the click was delivered, not that the selection moved, so it holds in spite
    // of the veto.
    EXPECT_TRUE(plat::user::ClickTreeItem(tree_, b));
    EXPECT_EQ(Next(TVGN_CARET), a);
    // The veto ends the change after the question, so no TVN_SELCHANGEDW follows.
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].oldParam, 1);
    EXPECT_EQ(g_heard[0].newParam, 2);
    g_veto = false;
    EXPECT_TRUE(plat::user::ClickTreeItem(tree_, b));
    EXPECT_EQ(Next(TVGN_CARET), b);
    TVITEMW it{};
    it.mask = TVIF_STATE | TVIF_HANDLE;
    it.hItem = a;
    // Limits the answer to the selected bit; other state bits of A would not show in `it.state`.
    it.stateMask = TVIS_SELECTED;
    SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    EXPECT_EQ(it.state, 0u);
}

TEST_F(TreeView, ImageListsKeepTheirIconsAndRefuseStaleHandles) {
    // A width of 0 is refused, as is anything below 1.
    EXPECT_EQ(ImageList_Create(0, 16, ILC_MASK, 10, 5), nullptr);
    HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK, 10, 5);
    ASSERT_NE(list, nullptr);
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    EXPECT_EQ(ImageList_AddIcon(list, icon), 0);
    // The same icon may be added twice and gets a place of its own each time.
    EXPECT_EQ(ImageList_AddIcon(list, icon), 1);
    // With two icons only the indexes 0 and 1 can be replaced.
    EXPECT_EQ(ImageList_ReplaceIcon(list, 5, icon), -1);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    // The answer is the list set before, and there was none.
    EXPECT_EQ(SendMessageW(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(list)), 0);
    EXPECT_EQ(SendMessageW(tree_, TVM_GETIMAGELIST, TVSIL_NORMAL, 0), reinterpret_cast<LRESULT>(list));
    // The tree still holds this handle. That does no harm, because each use looks the list up and
    // finds it gone.
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_FALSE(ImageList_Destroy(list));
    EXPECT_EQ(ImageList_AddIcon(list, icon), -1);
    // A destroyed list counts as empty, while adding to it gives -1.
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
}

}  // namespace
