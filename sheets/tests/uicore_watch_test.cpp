// The watch-list compiler and the model UI records.
#include <gtest/gtest.h>

#include <vector>

#include "uicore.h"

namespace {

class Watch : public ::testing::Test {
protected:
    void SetUp() override { uicore::HeapStart(); }
    void TearDown() override {
        uicore::MemFree(list_);
        uicore::HeapEnd();
    }
    std::vector<LONG> Compile(const std::vector<LONG> &program, bool dedupe = true, DWORD capacity = 4096) {
        LONG n = uicore::CompileDependencyList(program.data(), &list_, capacity, dedupe);
        return list_ ? std::vector<LONG>(list_, list_ + n) : std::vector<LONG>();
    }
    LONG *list_ = nullptr;
};

TEST_F(Watch, CollectsReferencesAndStores) {
    EXPECT_EQ(Compile({0x8264, 7, -1, 0x8264, 2, -6, -3, -10}), (std::vector<LONG>{0x8264, -1}));
    uicore::MemFree(list_);
    list_ = nullptr;
    EXPECT_EQ(Compile({0x8264, 7, -1, 0x8264, 2, -6, -3, -10}, false), (std::vector<LONG>{0x8264, 0x8264, -1}));
    uicore::MemFree(list_);
    list_ = nullptr;
    // The store's operand is a setting; the string length's is skipped.
    EXPECT_EQ(Compile({1, -22, 0x4008, -13, 0x8500, -42, -11, 0xC0C8, -10}), (std::vector<LONG>{0x4008, 0xC0C8, -1}));
}

TEST_F(Watch, ParameterAndLiteralOperatorsAreNoSettings) {
    // The literal operator's operand -10 must not end the scan, and
    // neither it nor the parameter is a setting.
    EXPECT_EQ(Compile({-31, 5, -1, -41, -10, -1, 0x8270, -3, -10}), (std::vector<LONG>{0x8270, -1}));
}

TEST_F(Watch, AppendsAndKeepsItsCapacity) {
    Compile({0x8264, -10});
    EXPECT_EQ(Compile({0x8270, 0x8264, -10}), (std::vector<LONG>{0x8264, 0x8270, -1}));
    uicore::MemFree(list_);
    list_ = nullptr;
    // Three words of room: two settings and the end.
    EXPECT_EQ(Compile({0x8001, 0x8002, 0x8003, 0x8004, -10}, true, 12), (std::vector<LONG>{0x8001, 0x8002, -1}));
    EXPECT_EQ(uicore::CompileDependencyList(nullptr, &list_, 12, TRUE), 3);
    EXPECT_EQ(uicore::CompileDependencyList(DEP_ALWAYS, &list_, 12, TRUE), 3);
}

// The record checks the model's tables are held to.
TEST(Records, TableChecks) {
    const UiTableLayout layout{5084, 2120, 2868};
    static const LONG goodWatch[] = {0x8264, 0x4008, -1};
    static const LONG badWatch[] = {0x8264, LONG(0xC000 + 3000), -1};
    static const _Setting items[] = {{6002, nullptr}, {6003, DEP_ALWAYS}};
    static const _HELPPAIR help[] = {{1000, 6100}, {1002, 6101}, {0, 0}};
    _CONTROL controls[2] = {};
    controls[0] = _CONTROL{5, 1002, -1, 0, 0, 2, {items}, goodWatch, nullptr, -1, nullptr, -1, 1, 1, 0x8264};
    controls[1] = _CONTROL{0, 1003, -1, 0, 0, 0, {nullptr}, nullptr, nullptr, -1, DEP_ALWAYS, -1, 0, 0, -1};
    _TAB tab{1000, TAB_KIND_DOCUMENT, 6100, 0, 0xC000 + 300, help, 2, controls, 0, 10, {0, 0}};
    _TABLIST list{1, &tab, 0, 0, 0, 0, 0, 0};
    const char *why = nullptr;
    EXPECT_TRUE(UiCheckTabList(&list, layout, &why)) << why;

    controls[0].pWatch = badWatch;
    EXPECT_FALSE(UiCheckTabList(&list, layout, &why));
    EXPECT_STREQ(why, "watch entry outside the block");
    controls[0].pWatch = goodWatch;
    controls[0].cSettingWords = 1200;   // a text setting running past the block
    EXPECT_FALSE(UiCheckTabList(&list, layout, &why));
    controls[0].cSettingWords = 1;
    tab.cControls = 3;
    tab.pControls = nullptr;
    EXPECT_FALSE(UiCheckTabList(&list, layout, &why));

    _DIALOG dialog{DEP_ALWAYS, _TAB{1500, TAB_KIND_DOCUMENT, 0, 0, 0, nullptr, 0, nullptr, 0, 0, {0, 0}}};
    _DIALOGLIST dialogs{1, &dialog, 0, nullptr};
    EXPECT_FALSE(UiCheckDialogList(&dialogs, layout, &why));
    dialog.tab.dwFlags = TAB_KIND_SUBDIALOG;
    EXPECT_TRUE(UiCheckDialogList(&dialogs, layout, &why));

    EXPECT_EQ(UiSettingPosition(0x8264, layout, 4), 612);
    EXPECT_EQ(UiSettingPosition(0x4000 + 664, layout, 4), 2120 + 664);
    EXPECT_EQ(UiSettingPosition(0xC000 + 2212, layout, 4), 2868 + 2212);
    EXPECT_EQ(UiSettingPosition(0xC000 + 2213, layout, 4), -1);
}

}  // namespace

namespace {

// A DEVMODE from outside is copied with what it holds, padded to the
// block, and never claims more than was copied.
TEST_F(Watch, DevmodeCopiesTellWhatTheyHold) {
    std::vector<BYTE> dm(300, 0x5A);
    auto p = reinterpret_cast<DEVMODEW *>(dm.data());
    p->dmSize = 220;
    p->dmDriverExtra = 60000;
    BYTE *copy = uicore::CopyDevmodeIn(p, 300, 5084);
    ASSERT_NE(copy, nullptr);
    auto c = reinterpret_cast<const DEVMODEW *>(copy);
    EXPECT_EQ(c->dmSize, 220);
    EXPECT_EQ(c->dmDriverExtra, 80);
    EXPECT_EQ(copy[299], 0x5A);
    EXPECT_EQ(copy[300], 0);
    EXPECT_EQ(copy[5083], 0);
    uicore::MemFree(copy);

    p->dmSize = 1000;
    copy = uicore::CopyDevmodeIn(p, 300, 5084);
    ASSERT_NE(copy, nullptr);
    c = reinterpret_cast<const DEVMODEW *>(copy);
    EXPECT_EQ(c->dmSize, 300);
    EXPECT_EQ(c->dmDriverExtra, 0);
    uicore::MemFree(copy);

    // One that holds what it claims is copied as it stands.
    p->dmSize = 220;
    p->dmDriverExtra = 40;
    copy = uicore::CopyDevmodeIn(p, 300, 5084);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reinterpret_cast<const DEVMODEW *>(copy)->dmDriverExtra, 40);
    EXPECT_EQ(copy[259], 0x5A);
    EXPECT_EQ(copy[260], 0);
    uicore::MemFree(copy);
}

}  // namespace

namespace {

// The frames with which controls and pages call the client back.
struct ClientLog {
    static _UICALLBACK last;
    static LONG_PTR answer;
    static LONG_PTR writes;   // what the client leaves in the result field
    static LONG_PTR Callback(LONG_PTR, void *frame, _MCB *, LPCDEVMODE settings) {
        auto f = static_cast<_UICALLBACK *>(frame);
        last = *f;
        EXPECT_EQ(settings, f->pSettings);
        if (f->iReason == UIREASON_HOVER_TEXT)
            static_cast<_UIHOVERCALLBACK *>(frame)->result = writes;
        else
            f->result = writes;
        return answer;
    }
};
_UICALLBACK ClientLog::last;
LONG_PTR ClientLog::answer = 0;
LONG_PTR ClientLog::writes = 0;

TEST(Frames, ResultsAsTheClientLeavesThem) {
    _MCB mcb{};
    mcb.MiniLibDriverCallBack = &ClientLog::Callback;
    _UIREQUEST req{};
    req.lpMCB = &mcb;
    BYTE settings[16] = {};
    static const _CONTROL control{0, 1008, -1, 0, 3013, 0, {nullptr}, nullptr, nullptr, -1, nullptr, -1, 1, 1, 0x8230};
    static const _TAB tab{1000, TAB_KIND_DOCUMENT, 6100, 3004, 0, nullptr, 0, nullptr, 0, 10, {0, 0}};

    ClientLog::writes = 5;
    EXPECT_EQ(uicore::ControlFrame(&req, nullptr, UIREASON_COMMAND, 9, &control, nullptr, settings, true), 5);
    EXPECT_EQ(ClientLog::last.idCallback, 3013u);
    EXPECT_EQ(ClientLog::last.idItem, 1008u);
    EXPECT_EQ(ClientLog::last.code, 9);
    EXPECT_EQ(ClientLog::last.fReadOnly, -1);
    EXPECT_EQ(ClientLog::last.pControl, &control);

    int item = 0;
    EXPECT_EQ(uicore::ItemTextFrame(&req, nullptr, &control, 4, &item, settings, false), 5);
    EXPECT_EQ(ClientLog::last.iReason, DWORD(UIREASON_ITEM_TEXT));
    EXPECT_EQ(ClientLog::last.pData, &item);

    // A page frame: a client that answers 0 lets the page go on (1).
    ClientLog::answer = 0;
    EXPECT_EQ(uicore::PageFrame(&req, nullptr, &tab, UIREASON_INIT, 0, settings, false), 1);
    EXPECT_EQ(ClientLog::last.idItem, 1000u);
    EXPECT_EQ(ClientLog::last.pTab, &tab);
    ClientLog::answer = 1;
    EXPECT_EQ(uicore::PageFrame(&req, nullptr, &tab, UIREASON_QUERY, 2, settings, false), 5);

    // The hover frame answers in its own field; the others stay empty.
    POINT pt{10, 20};
    ClientLog::writes = 7015;
    EXPECT_EQ(uicore::HoverTextFrame(&req, nullptr, &control, &pt, settings), 7015);
    EXPECT_EQ(ClientLog::last.code, 0);
    EXPECT_EQ(ClientLog::last.result, 0);
    EXPECT_EQ(ClientLog::last.fReadOnly, 0);
    EXPECT_EQ(ClientLog::last.pTab, nullptr);
    EXPECT_EQ(ClientLog::last.pData, nullptr);

    // No client callback: nothing is asked.
    mcb.MiniLibDriverCallBack = nullptr;
    EXPECT_EQ(uicore::ControlFrame(&req, nullptr, UIREASON_COMMAND, 0, &control, nullptr, settings, false), 0);
}

}  // namespace
