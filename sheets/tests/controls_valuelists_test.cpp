// The multiple-selection list (type 14) and the settings tree (type 35)
// on a page of their own.
#include <array>
#include <set>

#include "controls_fixture.h"
#include "plat/treeview.h"

namespace ctltest {
namespace {

// ---- The multiple-selection list ----

class MultiSelect : public ControlTypes {
protected:
    // Byte offset of the first of three four-byte settings, at 300, 304 and 308.
    static constexpr DWORD kFirst = 300;   // three settings from here
    _CONTROL Multi() {
        // Static because the control goes on pointing at the items after this function returns.
        // The entry of the first item is "none", with the value 0.
        static const _Setting items[] = {{220, nullptr}, {221, nullptr}, {222, nullptr}, {223, nullptr}, {224, nullptr}};
        _CONTROL c = Control(14, 700, Uicb(kFirst), items, 5);
        // The number of settings is also the number of choices kept: a fourth has to push one out.
        c.cSettingWords = 3;
        c.fRestore = 1;
        c.idCallback = 14;
        return c;
    }
    HWND MakeBox() { return Make(WC_LISTBOX, 700, LBS_MULTIPLESEL | LBS_NOTIFY, u"", 10, 10, 120, 100); }
    // Reads the settings in stored order, which is the order of choosing; Chosen gives the list's
    // order instead.
    std::array<LONG, 3> Stored() { return {Get(kFirst), Get(kFirst + 4), Get(kFirst + 8)}; }
    void Store(std::array<LONG, 3> v) {
        for (DWORD i = 0; i < 3; ++i) Set(kFirst + 4 * i, v[i]);
    }
    static std::vector<int> Chosen(HWND box) {
        std::vector<int> out;
        // LB_GETSEL answers above zero for a selected entry, 0 for an unselected one and -1 on
        // error, so an error does not count as chosen.
        for (int i = 0, n = static_cast<int>(SendMessageW(box, LB_GETCOUNT, 0, 0)); i < n; ++i)
            if (SendMessageW(box, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) out.push_back(i);
        return out;
    }
};

TEST_F(MultiSelect, TheLastThreeChoicesAreKeptInOrderAndNoneClearsThem) {
    HWND box = MakeBox();
    Start(Multi());
    // Nothing stored: "none" is chosen.
    EXPECT_EQ(Chosen(box), std::vector<int>{0});
    // Stored values run from the oldest choice to the newest, chosen ones by position. With {1, 3,
    // 2} stored, choosing 4 drops the 1, moves the others down and gives {3, 2, 4}.
    const struct {
        int click;
        std::array<LONG, 3> stored;
        std::vector<int> chosen;
    } steps[] = {
        {1, {1, 0, 0}, {1}},
        {3, {1, 3, 0}, {1, 3}},
        {2, {1, 3, 2}, {1, 2, 3}},
        {4, {3, 2, 4}, {2, 3, 4}},   // a fourth choice pushes the oldest out
        {0, {0, 0, 0}, {0}},         // "none" clears every other
        {2, {2, 0, 0}, {2}},         // and goes when something is chosen again
    };
    for (const auto &s : steps) {
        // Cleared before each step, so that the check below sees the flag this step set and not an
        // earlier one's.
        state_->dwFlags &= ~PSF_CHANGED;
        ASSERT_TRUE(plat::user::SelectIndex(box, s.click));
        EXPECT_EQ(Stored(), s.stored) << "after choosing " << s.click;
        EXPECT_EQ(Chosen(box), s.chosen) << "after choosing " << s.click;
        EXPECT_TRUE(state_->dwFlags & PSF_CHANGED) << s.click;
    }
}

TEST_F(MultiSelect, TheSettingsAreReadUpToTheFirstZeroAndDefaultsComeBack) {
    HWND box = MakeBox();
    // The 0 in the middle ends the reading, so the 1 behind it is not chosen.
    Store({3, 0, 1});
    _CONTROL &c = Start(Multi());
    EXPECT_EQ(Chosen(box), std::vector<int>{3});
    EXPECT_EQ(SendMessageW(box, LB_GETTOPINDEX, 0, 0), 3) << "the lowest choice on top";
    // A value without an entry is dropped; a value twice counts once.
    Store({9, 2, 2});
    // Of 9, 2 and 2 the first has no entry and the last repeats one, which leaves entry 2 alone.
    CtlRefresh(page_, &c, state_);
    EXPECT_EQ(Chosen(box), std::vector<int>{2});

    // The defaults are a full copy of the current settings in which just these three values
    // differ.
    std::vector<BYTE> defaults(PageStateCurrent(state_), PageStateCurrent(state_) + kSize);
    const LONG dv[3] = {4, 1, 0};
    std::memcpy(defaults.data() + kFirst, dv, sizeof dv);
    EXPECT_EQ(CtlRestoreDefault(page_, &c, state_, 1, defaults.data()), 0) << "the engine copies nothing itself";
    // With 1 as its fourth argument the call above changes nothing; with 0 it restores, and
    // returns 1 as long as something differed.
    EXPECT_EQ(CtlRestoreDefault(page_, &c, state_, 0, defaults.data()), 1);
    EXPECT_EQ(Stored(), (std::array<LONG, 3>{4, 1, 0}));
    EXPECT_EQ(Chosen(box), (std::vector<int>{1, 4}));
    EXPECT_EQ(CtlRestoreDefault(page_, &c, state_, 0, defaults.data()), 0) << "nothing differs any more";
    // Choosing then keeps the restored order.
    plat::user::SelectIndex(box, 2);
    // The restored order 4, 1 is kept although the list shows 1 before 4, and the new choice takes
    // the free third place.
    EXPECT_EQ(Stored(), (std::array<LONG, 3>{4, 1, 2}));
}

TEST_F(MultiSelect, AClientNamesTheEntriesAfterNoneAndAtMost256AreKept) {
    // The client answers only the request to list entries and offers 300 of them, with values ten
    // times their number so that a value cannot be mistaken for a position.
    UseClient([](const _UICALLBACK &f) -> LONG_PTR {
        if (f.iReason != UIREASON_ITEM_TEXT || f.code != UI_ENUMERATE_ENTRIES) return 0;
        auto *e = static_cast<UI_LISTENUM *>(f.pData);
        for (LONG v = 1; v <= 300; ++v) {
            const std::u16string text = u"Bakke " + plat::to_u16(std::to_string(v));
            UI_LISTENTRY entry{v * 10, text.c_str()};
            e->pfnAdd(e->context, &entry);
        }
        return 1;
    });
    HWND box = MakeBox();
    Store({30, 0, 0});
    Start(Multi());
    // "None" comes first and counts towards the 256, which leaves room for 255 of the client's
    // entries. Position 255 is thus its entry 255, with the value 2550.
    ASSERT_EQ(SendMessageW(box, LB_GETCOUNT, 0, 0), 256);
    WCHAR text[64] = {};
    SendMessageW(box, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"Ingen");
    EXPECT_EQ(Chosen(box), std::vector<int>{3});
    plat::user::SelectIndex(box, 255);
    EXPECT_EQ(Stored(), (std::array<LONG, 3>{30, 2550, 0}));
}

// ---- The settings tree ----

class SettingsTree : public ControlTypes {
protected:
    // Byte offsets of the settings. kRow holds the id of the chosen row, and a non-zero word at
    // kExtra brings the fifth row in.
    static constexpr DWORD kCopies = 320, kDensity = 324, kDirection = 328, kRow = 340, kExtra = 200;

    void SetUp() override {
        ControlTypes::SetUp();
        // Static because req_ keeps their address after SetUp has returned. The tests look for the
        // resulting panels under the ids 912 and 913.
        static const _TAB panels[2] = {{910, 5, UI_NONE, 0, 0, nullptr, 0, nullptr, 0, 0, {0, 0}},
                                       {911, 5, UI_NONE, 0, 0, nullptr, 0, nullptr, 0, 0, {0, 0}}};
        static const _DIALOGLIST dialogs{0, nullptr, 2, panels};
        req_.lpDialogList = &dialogs;
        SetUpPanels(page_, state_);
    }
    void TearDown() override {
        // The controls go before the panels are released, and the panels before the base class
        // takes the page down. A test that destroys its controls itself must clear started_, or
        // this loop destroys them again.
        for (const _CONTROL &c : started_) CtlDestroy(page_, &c, state_);
        started_.clear();
        ReleasePanels(page_, state_);
        ControlTypes::TearDown();
    }

    // Builds a control of five groups, one row each: a heading without a setting, then copies,
    // density and direction with theirs, and an extra row that shows while the word at kExtra is
    // non-zero. In the tests the first four rows have the ids 1 to 4.
    _CONTROL Tree() {
        static const LONG whileExtra[] = {static_cast<LONG>(0x8000 | kExtra), -10};
        static const _Setting heading[] = {{230, nullptr}, {231, nullptr}};
        static const _Setting copies[] = {{232, nullptr}, {233, nullptr}};
        static const _Setting density[] = {{234, nullptr}, {235, nullptr}};
        static const _Setting direction[] = {{236, nullptr}, {237, nullptr}, {238, nullptr}, {239, nullptr}};
        static const _Setting extra[] = {{240, nullptr}, {241, nullptr}};
        // Static, as the control keeps pointers to the groups and their items.
        static const _IMAGEGROUP groups[] = {
            {2, heading, UI_NONE, nullptr, nullptr, 0, nullptr, nullptr},
            {2, copies, Uicb(kCopies), nullptr, nullptr, 0, nullptr, nullptr},
            {2, density, Uicb(kDensity), nullptr, nullptr, 0, nullptr, nullptr},
            {4, direction, Uicb(kDirection), nullptr, nullptr, 0, nullptr, nullptr},
            {2, extra, UI_NONE, whileExtra, nullptr, 0, nullptr, nullptr},
        };
        _CONTROL c = Control(35, 600, Uicb(kRow));
        c.idCallback = 35;
        c.cItems = 5;
        c.pGroups = groups;
        return c;
    }
    HWND MakeTree() { return Make(WC_TREEVIEWW, 600, 0, u"", 10, 10, 240, 120); }

    struct Row {
        std::u16string text;
        LPARAM param;
        HTREEITEM parent;
        UINT state;
    };
    // Asks the tree for one row. The text lands in a local buffer and is copied into the Row; the
    // parent needs a second message and is null for a row at the top level.
    static Row RowOf(HWND tree, HTREEITEM item) {
        WCHAR text[128] = {};
        TVITEMW it{};
        it.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE | TVIF_HANDLE;
        it.hItem = item;
        it.pszText = text;
        it.cchTextMax = 128;
        it.stateMask = 0xFFFF;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        auto parent = reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)));
        return {text, it.lParam, parent, it.state};
    }
    // The rows as shown, top to bottom.
    static std::vector<HTREEITEM> Shown(HWND tree) {
        std::vector<HTREEITEM> out;
        // Starts at the first row in view, so the list begins with the top row only while the tree
        // is not scrolled. TVGN_NEXTVISIBLE skips children of collapsed rows but goes on past the
        // lower edge of the window.
        for (auto r = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0)); r;
             r = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE,
                                                          reinterpret_cast<LPARAM>(r))))
            out.push_back(r);
        return out;
    }
    static std::vector<std::u16string> Texts(HWND tree) {
        std::vector<std::u16string> out;
        for (HTREEITEM r : Shown(tree)) out.push_back(RowOf(tree, r).text);
        return out;
    }
    static HTREEITEM Caret(HWND tree) {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    }
    bool PanelShows(int id) {
        // A panel that has not been made counts as not showing.
        HWND w = GetDlgItem(page_, id);
        return w && IsWindowVisible(w);
    }
};

TEST_F(SettingsTree, RowsShowTheirValuesInTheirLabelsUnderTheirHeading) {
    SetSeparator(u",");
    Set(kCopies, 4);
    Set(kDensity, 25);
    Set(kDirection, 1);
    Set(kRow, 3);
    // Everything set so far becomes the saved copy; the change to copies has to come after this,
    // or no value would differ.
    Commit();
    Set(kCopies, 5);   // differs from the saved copy
    HWND tree = MakeTree();
    _CONTROL &c = Start(Tree());
    EXPECT_EQ(Texts(tree), (std::vector<std::u16string>{u"Papir", u"Kopier < 5 >", u"Tæthed < 2,5 >",
                                                        u"Retning < Liggende >"}));
    EXPECT_TRUE(state_->dwFlags & PSF_AGAIN) << "the change loop runs once more";
    const std::vector<HTREEITEM> rows = Shown(tree);
    const Row heading = RowOf(tree, rows[0]), copies = RowOf(tree, rows[1]), density = RowOf(tree, rows[2]);
    EXPECT_EQ(heading.parent, nullptr);
    EXPECT_TRUE(heading.state & TVIS_EXPANDED);
    EXPECT_EQ(copies.parent, rows[0]);
    // The parameter: the row id, where "<" and ">" stand, and whether the
    // value differs from the saved one.
    EXPECT_EQ(copies.param, static_cast<LPARAM>((2 << 18) | (11 << 9) | (7 << 1) | 1));
    // Id 3 starts at bit 18, the position of ">" (13) at bit 9 and that of "<" (7) at bit 1. Bit 0
    // is clear because 25 is also the saved value. In "Kopier < 5 >" the same signs stand at 7 and
    // 11.
    EXPECT_EQ(density.param, static_cast<LPARAM>((3 << 18) | (13 << 9) | (7 << 1)));
    EXPECT_EQ(Caret(tree), rows[2]) << "the setting's row";
    EXPECT_TRUE(PanelShows(912));
    EXPECT_FALSE(PanelShows(913));

    // A row whose program holds joins under the last heading, its parent
    // id naming no row; it goes again when the program fails.
    Set(kExtra, 1);
    // The new row is added last, after the direction row, and must not disturb the rows already
    // there.
    CtlRefresh(page_, &c, state_);
    ASSERT_EQ(Shown(tree).size(), 5u);
    EXPECT_EQ(RowOf(tree, Shown(tree)[4]).text, u"Ekstra");
    EXPECT_EQ(RowOf(tree, Shown(tree)[4]).parent, rows[0]);
    Set(kExtra, 0);
    Set(kDirection, 0);
    CtlRefresh(page_, &c, state_);
    EXPECT_EQ(Texts(tree).back(), u"Retning < Stående >");
    EXPECT_EQ(Shown(tree).size(), 4u);
    // The same handle after two refreshes means that the item itself survived; a tree built anew
    // would lose its selection.
    EXPECT_EQ(Shown(tree)[1], rows[1]) << "rows are brought up to date, not made again";
}

// The tree's record: its styles, its image list of the rows' icons (icon
// n is resource n + 32000; a missing one gives no image) and its property,
// which goes with the control.
TEST_F(SettingsTree, RowIconsComeFromTheModulesIntoTheTreesImageList) {
    HWND tree = MakeTree();
    _CONTROL &c = Start(Tree());
    EXPECT_NE(GetPropW(tree, u"TVS"), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(tree, GWL_STYLE) & (TVS_HASBUTTONS | TVS_HASLINES), TVS_HASBUTTONS | TVS_HASLINES);
    auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(images), 1) << "icon 1, loaded once for every row";
    // The heading has no image at all. The other rows point at image 0, the one icon in the list,
    // and have no separate image for the selected state.
    const struct {
        size_t row;
        int image, selected;
    } cases[] = {{0, -1, -1}, {1, 0, -1}, {3, 0, -1}};
    for (const auto &k : cases) {
        TVITEMW it{};
        it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
        it.hItem = Shown(tree)[k.row];
        ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
        EXPECT_EQ(it.iImage, k.image) << k.row;
        EXPECT_EQ(it.iSelectedImage, k.selected) << k.row;
    }
    CtlDestroy(page_, &c, state_);
    // The handle was read before the control was destroyed, so the checks can show that both the
    // property and the image list are gone.
    EXPECT_EQ(GetPropW(tree, u"TVS"), nullptr);
    EXPECT_EQ(ImageList_GetImageCount(images), 0) << "the list went with the record";
    // The control is destroyed already; left in this list it would be destroyed a second time in
    // TearDown.
    started_.clear();
    routed_.clear();
}

// The model's hook says how many values a row offers; the text of one
// beyond them is the client's.
TEST_F(SettingsTree, AValueBeyondTheModelsCountTakesTheClientsText) {
    // The query for a row is 0xB0000 plus its setting's reference: 0x8000 | 328 is 0x8148, so
    // direction asks with 0xB8148. It gets one value, value 0, and the other rows get two.
    mcb_.pfnModelQuery = [](_MCB *, DWORD query, LPCDEVMODE, LONG_PTR) -> LONG_PTR {
        return query == ((0x8000 | kDirection) & 0xffff) + 0xB0000 ? 1 : 2;
    };
    UseClient([](const _UICALLBACK &f) -> LONG_PTR {
        // The code is the row's value, so the client supplies a text for value 1 and leaves the
        // rest to the engine.
        if (f.iReason != UIREASON_ITEM_TEXT || f.code != 1) return 0;
        *static_cast<const WCHAR **>(f.pData) = u"Skråt";
        return 1;
    });
    Set(kDirection, 0);
    HWND tree = MakeTree();
    _CONTROL &c = Start(Tree());
    EXPECT_EQ(Texts(tree).back(), u"Retning < Stående >");
    // Value 1 is now outside the single value the model offers, so the client's text replaces
    // "Liggende".
    Set(kDirection, 1);
    CtlRefresh(page_, &c, state_);
    EXPECT_EQ(Texts(tree).back(), u"Retning < Skråt >");
    mcb_.pfnModelQuery = nullptr;
}

TEST_F(SettingsTree, ARowIdTheParameterCannotHoldIsLeftOut) {
    static const _Setting big[] = {{242, nullptr}, {243, nullptr}};
    static const _IMAGEGROUP groups[] = {{2, big, UI_NONE, nullptr, nullptr, 0, nullptr, nullptr}};
    _CONTROL c = Control(35, 600, Uicb(kRow));
    c.cItems = 1;
    c.pGroups = groups;
    HWND tree = MakeTree();
    // The id is kept in the parameter from bit 18 upwards, which limits how large it can be. The
    // second pass shows that a row left out is not tried in halfway either.
    _CONTROL &kept = Start(c);
    CtlRefresh(page_, &kept, state_);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 0) << "never added, so never added twice";
}

// Counts the selections the tree asks its page about, and answers the
// tree as a page's dialog procedure does (its message result, 0).
int g_changing = 0;
// The page's own procedure, which still receives each message; it must be set before CountingPage
// handles one.
WNDPROC g_pageProc = nullptr;
// Passes notifications on but drops their result. A non-zero answer to TVN_SELCHANGINGW would
// forbid the selection, so 0 lets the tree go ahead.
LRESULT CountingPage(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg != WM_NOTIFY) return CallWindowProcW(g_pageProc, h, msg, w, l);
    if (reinterpret_cast<NMHDR *>(l)->code == TVN_SELCHANGINGW) ++g_changing;
    CallWindowProcW(g_pageProc, h, msg, w, l);
    return 0;
}

TEST_F(SettingsTree, TheSettingsRowIsSelectedOnceAndAChosenRowIsStored) {
    // Put in place before the control starts, so that the selection made at the start is counted
    // too.
    g_pageProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(page_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingPage)));
    g_changing = 0;
    Set(kRow, 2);
    HWND tree = MakeTree();
    _CONTROL &c = Start(Tree());
    EXPECT_EQ(g_changing, 1);
    CtlRefresh(page_, &c, state_);
    EXPECT_EQ(g_changing, 1) << "a refresh whose row is selected already selects nothing";

    // The user's choice: its id is stored and only its panel shows.
    state_->dwFlags &= ~PSF_CHANGED;
    ASSERT_TRUE(plat::user::ClickTreeItem(tree, Shown(tree)[3]));
    // The fourth row has id 4; the id is stored, not the position 3.
    EXPECT_EQ(Get(kRow), 4);
    EXPECT_EQ(Caret(tree), Shown(tree)[3]);
    EXPECT_TRUE(state_->dwFlags & PSF_CHANGED);
    EXPECT_TRUE(PanelShows(913));
    EXPECT_FALSE(PanelShows(912));

    // A setting naming no row selects the first and stores its id.
    Set(kRow, 77);
    // No row has the id 77, so the heading, the first row, takes its place and the setting becomes
    // 1.
    CtlRefresh(page_, &c, state_);
    EXPECT_EQ(Caret(tree), Shown(tree)[0]);
    EXPECT_EQ(Get(kRow), 1);
    EXPECT_FALSE(PanelShows(913));

    // With a client the choice is the client's.
    UseClient([](const _UICALLBACK &) -> LONG_PTR { return 0; });
    // Drops the calls the client has had so far, so that the first frame belongs to the click
    // below.
    frames_.clear();
    ASSERT_TRUE(plat::user::ClickTreeItem(tree, Shown(tree)[2]));
    // The client has answered 0 and the engine leaves the setting at 1, although another row was
    // clicked.
    EXPECT_EQ(Get(kRow), 1);
    ASSERT_FALSE(frames_.empty());
    EXPECT_EQ(frames_[0].reason, DWORD(UIREASON_COMMAND));
    EXPECT_EQ(static_cast<UINT>(frames_[0].code), TVN_SELCHANGINGW);
    // Gives the page its own procedure back before the fixture takes it down.
    SetWindowLongPtrW(page_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pageProc));
}

TEST_F(SettingsTree, RestoreDefaultsAsksTheClientAndTheWatchListsTellAChange) {
    HWND tree = MakeTree();
    (void)tree;
    _CONTROL c = Tree();
    static const LONG watch[] = {static_cast<LONG>(0x8000 | kCopies), -1};
    static _IMAGEGROUP groups[5];
    // Tree's groups are const, so a copy is changed. It is static because the started control
    // points at it until TearDown.
    std::copy(c.pGroups, c.pGroups + 5, groups);
    groups[1].pWatch = watch;
    c.pGroups = groups;
    _CONTROL &kept = Start(c);
    Commit();
    // Without a client the question (1) is answered with 1 while the restore itself (0) reports no
    // change; with a client the answer is the client's, here 0.
    EXPECT_EQ(CtlRestoreDefault(page_, &kept, state_, 1, nullptr), 1);
    EXPECT_EQ(CtlRestoreDefault(page_, &kept, state_, 0, nullptr), 0);
    UseClient([](const _UICALLBACK &) -> LONG_PTR { return 0; });
    EXPECT_EQ(CtlRestoreDefault(page_, &kept, state_, 1, nullptr), 0);
    EXPECT_FALSE(CtlHasChanged(&kept, state_));
    // Differs from the copy Commit saved, which makes the watch list on group 1, the copies row,
    // report a change.
    Set(kCopies, 9);
    EXPECT_TRUE(CtlHasChanged(&kept, state_)) << "a group's watch list";
}

// The value part of a row is drawn in the colour its state chooses.
TEST_F(SettingsTree, TheValueColourFollowsTheRowsState) {
    // Colours are written blue, green, red from the high byte down, so 0x0000FF is red and
    // 0xFF0000 is blue.
    const struct {
        bool readOnly, selected, changed;
        COLORREF colour;
    } cases[] = {
        {false, true, true, 0xFF00FF},  {false, true, false, 0xFFFF00}, {false, false, true, 0x0000FF},
        {false, false, false, 0xFF0000}, {true, true, false, 0xC0C0C0}, {true, false, true, 0x7F0000},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "read-only " << k.readOnly << " selected " << k.selected << " changed "
                                        << k.changed);
        if (k.readOnly) state_->dwFlags |= PSF_READONLY;
        else state_->dwFlags &= ~PSF_READONLY;
        Set(kCopies, 4);
        // Id 2 is the copies row, whose colour is looked at; otherwise the density row, id 3,
        // takes the selection.
        Set(kRow, k.selected ? 2 : 3);
        // Saved before the change to 6, so that changed means different from the saved copy.
        Commit();
        if (k.changed) Set(kCopies, 6);
        HWND tree = MakeTree();
        Start(Tree());
        // The tree has the focus, so the selected row is drawn as an active selection.
        SetFocus(tree);
        const HTREEITEM row = Shown(tree)[1];
        RECT place{};
        // TVM_GETITEMRECT expects the item's handle at the start of the rectangle that it then
        // fills; TRUE asks for the text alone, without icon and lines.
        std::memcpy(&place, &row, sizeof row);
        ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&place)));
        HBITMAP picture = plat::user::RenderWindow(tree);
        ASSERT_NE(picture, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, picture);
        std::set<COLORREF> seen;
        // Gathers each colour in the row's text area, so the check does not depend on where the
        // letters fall.
        for (int y = place.top; y < place.bottom; ++y)
            for (int x = place.left; x < place.right; ++x) seen.insert(GetPixel(dc, x, y) & 0xFFFFFF);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(picture);
        EXPECT_TRUE(seen.count(k.colour));
        for (const auto &other : cases) {
            if (other.colour != k.colour && other.colour != 0xC0C0C0) {
                EXPECT_FALSE(seen.count(other.colour)) << std::hex << other.colour;
            }
        }
        // The control goes before its window, and both lists are emptied, since the next case
        // starts another tree under the same id.
        for (const _CONTROL &c : started_) CtlDestroy(page_, &c, state_);
        started_.clear();
        routed_.clear();
        DestroyWindow(tree);
    }
}

}  // namespace
}  // namespace ctltest
