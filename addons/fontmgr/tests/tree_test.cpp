// The tree page (a model whose font data asks for it): groups and fonts
// in one owner-ordered list, opened and closed by keys, fonts installed
// and deleted through its context menu as jobs.
#include <algorithm>

#include "fm_fixture.h"
#include "fontpage.h"
#include "pcl_reader.h"

namespace {

using namespace fmtest;

constexpr UINT kCopy = 602, kPaste = 603, kDelete = 604;

// An item of the tree as the page made it: "+name" for a group, the
// font's name indented below it.
std::vector<std::string> Tree(HWND tree) {
    std::vector<std::string> out;
    for (LRESULT i = 0, n = SendMessageW(tree, LB_GETCOUNT, 0, 0); i < n; ++i) {
        const auto *node = reinterpret_cast<const fontmgr::ListNode *>(SendMessageW(tree, LB_GETITEMDATA, i, 0));
        if (node->Kind() == fontmgr::ListNode::kGroup)
            out.push_back("+" + plat::to_utf8(static_cast<const fontmgr::FontGroupNode *>(node)->Name()));
        else
            out.push_back("  " + plat::to_utf8(static_cast<const fontmgr::FontEntry *>(node)->Name()));
    }
    return out;
}

int IndexOf(const std::vector<std::string> &tree, const std::string &item) {
    auto it = std::find(tree.begin(), tree.end(), item);
    return it == tree.end() ? -1 : static_cast<int>(it - tree.begin());
}

class TreePage : public FontManager {
protected:
    const fontmgr::FONTMGRDATA *FontData() const override { return &fontmgr::TreeFontData; }

    // Puts the caret on an item (selecting it) and picks a command of
    // the context menu that a right click there opens.
    static void Choose(HWND tree, int index, UINT command) {
        ASSERT_GE(index, 0);
        if (SendMessageW(tree, LB_GETSEL, index, 0) <= 0) SelectIndex(tree, index);
        else SendMessageW(tree, LB_SETCARETINDEX, index, 0);
        RECT r{};
        SendMessageW(tree, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
        ScriptPush([command](HWND menu) { EXPECT_TRUE(ClickItem(menu, static_cast<int>(command))); });
        SendMessageW(tree, WM_RBUTTONDOWN, 0, static_cast<LPARAM>(MAKELONG(30, static_cast<WORD>((r.top + r.bottom) / 2))));
        PumpUntilIdle();
    }
};

// The groups in their order with this computer's fonts sorted by name
// under the system fonts, the printer's destinations below the printer.
TEST_F(TreePage, ListsGroupsAndFontsInTheirOrder) {
    std::vector<std::string> tree;
    ScriptPush([&](HWND sheet) {
        HWND page = FontPage(sheet);
        ASSERT_NE(page, nullptr);
        tree = Tree(GetDlgItem(page, kTree));
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Device();
    ASSERT_GE(tree.size(), 6u);
    EXPECT_EQ(tree[0], "+Denne computer");
    EXPECT_EQ(tree[1], "+Systemskrifttyper");
    const int printer = IndexOf(tree, "+" + plat::to_utf8(kPrinter));
    ASSERT_GT(printer, 2);
    EXPECT_EQ(std::vector<std::string>(tree.begin() + printer, tree.end()),
              (std::vector<std::string>{"+" + plat::to_utf8(kPrinter), "+Printerhukommelse", "+Printerharddisk"}));
    std::vector<std::u16string> fonts;
    for (int i = 2; i < printer; ++i) {
        ASSERT_EQ(tree[static_cast<size_t>(i)].substr(0, 2), "  ");
        fonts.push_back(plat::to_u16(tree[static_cast<size_t>(i)].substr(2)));
    }
    EXPECT_TRUE(std::is_sorted(fonts.begin(), fonts.end(), [](const std::u16string &a, const std::u16string &b) {
        return fontmgr::CompareNames(a.c_str(), b.c_str()) < 0;
    }));
}

// "-" closes the group under the caret and "+" opens it; each again
// changes nothing.
TEST_F(TreePage, KeysOpenAndCloseTheCaretGroup) {
    std::vector<std::vector<std::string>> seen;
    ScriptPush([&](HWND sheet) {
        HWND tree = GetDlgItem(FontPage(sheet), kTree);
        SendMessageW(tree, LB_SETCARETINDEX, 1, 0);
        seen.push_back(Tree(tree));
        for (WCHAR key : {u'-', u'-', u'+', u'+'}) {
            SendMessageW(tree, WM_CHAR, key, 0);
            seen.push_back(Tree(tree));
        }
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Device();
    ASSERT_EQ(seen.size(), 5u);
    const std::vector<std::string> closed = {"+Denne computer", "+Systemskrifttyper", "+" + plat::to_utf8(kPrinter),
                                             "+Printerhukommelse", "+Printerharddisk"};
    EXPECT_GT(seen[0].size(), closed.size());
    EXPECT_EQ(seen[1], closed);
    EXPECT_EQ(seen[2], closed);
    EXPECT_EQ(seen[3], seen[0]);
    EXPECT_EQ(seen[4], seen[0]);
}

// A font copied and pasted into a destination group is installed there
// by a job; pasted again where it already sits, it is deleted there and
// installed again; deleted, it leaves the printer.  The database follows
// each step.
TEST_F(TreePage, PasteInstallsAndDeleteRemoves) {
    std::string font;
    std::vector<std::string> afterPaste, afterRepaste, afterDelete;
    std::vector<size_t> jobs;
    std::vector<Listing> databases;
    ScriptPush([&](HWND sheet) {
        HWND tree = GetDlgItem(FontPage(sheet), kTree);
        std::vector<std::string> t = Tree(tree);
        ASSERT_GT(t.size(), 3u);
        font = t[2];
        NewJobs();
        Choose(tree, 2, kCopy);
        Choose(tree, IndexOf(Tree(tree), "+Printerhukommelse"), kPaste);
        afterPaste = Tree(tree);
        jobs.push_back(NewJobs().size());
        databases.push_back(Database());
        Choose(tree, IndexOf(Tree(tree), "+Printerhukommelse"), kPaste);
        afterRepaste = Tree(tree);
        jobs.push_back(NewJobs().size());
        databases.push_back(Database());
        SendMessageW(tree, LB_SETSEL, FALSE, -1);
        t = Tree(tree);
        Choose(tree, static_cast<int>(std::find(t.begin() + IndexOf(t, "+Printerhukommelse"), t.end(), font) - t.begin()),
               kDelete);
        afterDelete = Tree(tree);
        jobs.push_back(NewJobs().size());
        databases.push_back(Database());
        SheetPress(sheet, PSBTN_OK);
    });
    Device();
    ASSERT_FALSE(font.empty());
    const std::u16string name = plat::to_u16(font.substr(2));
    const int group = IndexOf(afterPaste, "+Printerhukommelse");
    ASSERT_GE(group, 0);
    EXPECT_EQ(afterPaste[static_cast<size_t>(group) + 1], font);
    EXPECT_EQ(afterRepaste, afterPaste);
    EXPECT_EQ(IndexOf(afterDelete, font), 2);
    EXPECT_EQ(std::count(afterDelete.begin(), afterDelete.end(), font), 1);
    EXPECT_EQ(jobs, (std::vector<size_t>{1, 2, 1}));
    ASSERT_EQ(databases.size(), 3u);
    EXPECT_EQ(databases[0], (Listing{{name, 1}}));
    EXPECT_EQ(databases[1], (Listing{{name, 1}}));
    EXPECT_TRUE(databases[2].empty());
}

}  // namespace

namespace {

// A destination whose fonts cannot be removed (capability bit 1): its
// fonts stay through the menu, whose cut and delete are greyed, and
// through a delete command that reaches the page anyway.
TEST_F(TreePage, AGroupThatKeepsFontsKeepsThemThroughCutAndDelete) {
    std::string font;
    ScriptPush([&](HWND sheet) {
        HWND tree = GetDlgItem(FontPage(sheet), kTree);
        font = Tree(tree)[2];
        Choose(tree, 2, kCopy);
        Choose(tree, IndexOf(Tree(tree), "+Printerhukommelse"), kPaste);
        SheetPress(sheet, PSBTN_OK);
    });
    Device();
    ASSERT_EQ(Database().size(), 1u);
    NewJobs();

    static const fontmgr::FONTDESTINATION kKeeping[] = {{fontmgr::FONTDEST_KEEPS_FONTS, FALSE}, {0, FALSE}};
    static const fontmgr::FONTMGRDATA kData = [] {
        fontmgr::FONTMGRDATA d = fontmgr::TreeFontData;
        d.pDestinations = kKeeping;
        return d;
    }();
    _MCB *keeping = fontmgr::CreateFontManagerModel(kPrinter, printer_, &kData);
    ASSERT_NE(keeping, nullptr);
    Thunks::mcb = keeping;
    bool cut = true, remove = true;
    std::vector<std::string> after;
    ScriptPush([&](HWND sheet) {
        HWND page = FontPage(sheet);
        HWND tree = GetDlgItem(page, kTree);
        const std::vector<std::string> t = Tree(tree);
        const int at = static_cast<int>(std::find(t.begin() + IndexOf(t, "+Printerhukommelse"), t.end(), font) -
                                        t.begin());
        ASSERT_LT(at, static_cast<int>(t.size()));
        SelectIndex(tree, at);
        // The menu's items as the popup shows them; no choice made.
        ScriptPush([&](HWND menu) {
            cut = IsWindowEnabled(GetDlgItem(menu, 601));
            remove = IsWindowEnabled(GetDlgItem(menu, static_cast<int>(kDelete)));
        });
        RECT r{};
        SendMessageW(tree, LB_GETITEMRECT, at, reinterpret_cast<LPARAM>(&r));
        SendMessageW(tree, WM_RBUTTONDOWN, 0, static_cast<LPARAM>(MAKELONG(30, static_cast<WORD>((r.top + r.bottom) / 2))));
        SendMessageW(page, WM_COMMAND, kDelete, 0);
        PumpUntilIdle();
        after = Tree(tree);
        SheetPress(sheet, PSBTN_OK);
    });
    Device();
    Thunks::mcb = mcb_;
    FreeModelControlBlock(keeping);
    EXPECT_FALSE(cut);
    EXPECT_FALSE(remove);
    // Still in its group (the database's copy of a name stands for it
    // alone, so the system fonts do not list it again).
    EXPECT_GT(IndexOf(after, font), IndexOf(after, "+Printerhukommelse"));
    EXPECT_TRUE(NewJobs().empty());
    EXPECT_EQ(Database().size(), 1u);
}

}  // namespace
