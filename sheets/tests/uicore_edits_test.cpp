// Run-time sheet edits on an open document sheet, through the UI core's
// table: string overrides shown by the controls, items inserted, replaced
// and deleted, and programs that hide and disable a control, all taking
// effect at the page's next update and never touching the model's tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/memory.h"
#include "uicore_document_sheet.h"
#include "uicore/sheet.h"

namespace {

using namespace plat::user;

_PAGESTATE *StateOf(HWND sheet) {
    HANDLE h = GetPropW(sheet, u"TV_UI_PS");
    auto state = h ? static_cast<_PAGESTATE *>(GlobalLock(h)) : nullptr;
    if (h)
        GlobalUnlock(h);
    return state;
}

std::u16string ComboText(HWND combo, int i) {
    WCHAR text[128] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    return text;
}

const LONG kNever[] = {0, -10};

class Edits : public uitest::DocumentSheet {};

TEST_F(Edits, StringOverridesAreTheSheetsOwnTexts) {
    ScriptPush([&](HWND sheet) {
        _PAGESTATE *state = StateOf(sheet);
        ASSERT_NE(state, nullptr);
        // The sheet keeps its own copy of the text, which the page shows
        // when it makes its entries.
        std::u16string text = u"Ingen skilleark her";
        EXPECT_TRUE(t_->AddStringOverride(state, 6081, text.c_str()));
        text.assign(text.size(), u'x');
        EXPECT_FALSE(t_->AddStringOverride(state, 6081, u"Igen"));
        EXPECT_TRUE(t_->SetStringOverride(state, 6082, u"Tomme skilleark"));
        SheetSelectTab(sheet, 1);
        HWND document = SheetPages(sheet)[1];
        EXPECT_EQ(ComboText(GetDlgItem(document, 2005), 0), u"Ingen skilleark her");
        EXPECT_EQ(ComboText(GetDlgItem(document, 2005), 1), u"Tomme skilleark");

        EXPECT_FALSE(t_->SetStringOverride(state, 6083, nullptr));  // nothing to remove
        EXPECT_TRUE(t_->SetStringOverride(state, 6082, nullptr));
        EXPECT_FALSE(t_->RemoveStringOverride(state, 6082));
        EXPECT_TRUE(t_->RemoveStringOverride(state, 6081));
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Open();
}

TEST_F(Edits, ItemsAndProgramsOfAPrivateCopy) {
    const _TABLIST *tabs = static_cast<const _TABLIST *>(
        *static_cast<const void *const *>(Mcb()->GetModelDataTable(Mcb()->lpModelData, 17, nullptr)));
    const _CONTROL *model = nullptr;
    for (DWORD i = 0; i < tabs->cTabs; ++i)
        for (DWORD j = 0; j < tabs->pTabs[i].cControls; ++j)
            if (tabs->pTabs[i].pControls[j].idItem == 3003)
                model = &tabs->pTabs[i].pControls[j];
    ASSERT_NE(model, nullptr);
    const _Setting *modelItems = model->pSettings;

    ScriptPush([&](HWND sheet) {
        SheetSelectTab(sheet, 2);
        HWND quality = SheetPages(sheet)[2];
        _PAGESTATE *state = StateOf(sheet);
        ASSERT_NE(state, nullptr);
        const _Setting never{9, kNever};
        const _Setting always{0, nullptr};

        // Unknown pages and items are not edited.
        EXPECT_FALSE(t_->InsertControlItem(state, 9999, 3003, 0, 0, &never));
        EXPECT_FALSE(t_->InsertControlItem(state, 3000, 1, 0, 0, &never));
        EXPECT_FALSE(t_->HideAndDisableControl(state, 3000, 2));
        // An image map's items are its groups' (it has none here).
        EXPECT_FALSE(t_->InsertControlItem(state, 3000, 3002, 0, 0, &never));
        EXPECT_FALSE(t_->InsertControlItem(state, 3000, 3002, 1, 0, &never));

        // An item that never holds, before the first of three: the first
        // button stands for it now and is disabled; at position 7 it goes
        // at the end.
        EXPECT_TRUE(t_->InsertControlItem(state, 3000, 3003, 0, 0, &never));
        SendMessageW(sheet, UIM_REFRESHPAGE, 0, 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(quality, 3003)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(quality, 3004)));
        EXPECT_TRUE(t_->InsertControlItem(state, 3000, 3003, 0, 7, &never));
        EXPECT_TRUE(t_->DeleteControlItem(state, 3000, 3003, 0, 4));
        EXPECT_FALSE(t_->DeleteControlItem(state, 3000, 3003, 0, 4));
        EXPECT_FALSE(t_->ReplaceControlItem(state, 3000, 3003, 0, 4, &always));
        EXPECT_TRUE(t_->ReplaceControlItem(state, 3000, 3003, 0, 0, &always));
        SendMessageW(sheet, UIM_REFRESHPAGE, 0, 0);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(quality, 3003)));

        // A program set by the client, and hiding and disabling for good,
        // take effect at the next update; the page keeps its private copy
        // for every control.
        EXPECT_TRUE(t_->SetControlDisableDependency(state, 3000, 3006, 0, DEP_ALWAYS));
        EXPECT_TRUE(t_->HideAndDisableControl(state, 3000, 3013));
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(quality, 3013)));
        SendMessageW(sheet, UIM_REFRESHPAGE, 0, 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(quality, 3006)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(quality, 3013)));
        EXPECT_TRUE(t_->SetControlDisableDependency(state, 3000, 3006, 0, nullptr));
        SendMessageW(sheet, UIM_REFRESHPAGE, 0, 0);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(quality, 3006)));
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Open();
    // The model's own control is as it was.
    EXPECT_EQ(model->pSettings, modelItems);
    EXPECT_EQ(model->cItems, 3u);
    EXPECT_EQ(model->pHide, nullptr);
}

TEST_F(Edits, AnImageMapsGroupsAreEditedInTheSheetsCopy) {
    // A page of the client's own tables with an image map of two groups;
    // its arrays are plain (not constant) so that a write into them shows.
    static const LONG kReads8[] = {0x4008, -10};
    static const LONG kReads12[] = {0x400C, -10};
    static const LONG kModelWatch[] = {-1};
    _Setting pictures[2] = {{1, kReads8}, {2, nullptr}};
    _IMAGEGROUP groups[2] = {{2, pictures, UI_NONE, nullptr, kModelWatch, 0, nullptr, nullptr},
                             {2, pictures, 0x4010, kReads12, kModelWatch, 0, nullptr, nullptr}};
    _CONTROL map{};
    map.iType = CTLTYPE_IMAGEMAP;
    map.idItem = 4201;
    map.idHoverText = UI_NONE;
    map.cItems = 2;
    map.pGroups = groups;
    map.pWatch = kModelWatch;
    map.iDisabledValue = map.iHiddenValue = map.uicbSetting = UI_NONE;
    _TAB page{};
    page.idDialog = 4200;
    page.idHelpContext = UI_NONE;
    page.cControls = 1;
    page.pControls = &map;
    _TABLIST list{};
    list.cTabs = 1;
    list.pTabs = &page;

    ScriptPush([&](HWND sheet) {
        _PAGESTATE *state = StateOf(sheet);
        ASSERT_NE(state, nullptr);
        const _TABLIST *own = state->pRequest->lpTabList;
        state->pRequest->lpTabList = &list;
        const _Setting item{3, kReads12};
        EXPECT_TRUE(t_->SetControlHideDependency(state, 4200, 4201, 0, kReads8));
        EXPECT_TRUE(t_->InsertControlItem(state, 4200, 4201, 1, 0, &item));
        EXPECT_TRUE(t_->DeleteControlItem(state, 4200, 4201, 1, 1));
        EXPECT_FALSE(t_->InsertControlItem(state, 4200, 4201, 2, 0, &item));  // no such group
        EXPECT_FALSE(t_->ReplaceControlItem(state, 4200, 4201, -1, 0, &item));
        state->pRequest->lpTabList = own;
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Open();
    // The client's tables are as they were: the watch lists and items went
    // into the sheet's copies.
    EXPECT_EQ(map.pGroups, groups);
    EXPECT_EQ(map.pHide, nullptr);
    for (const _IMAGEGROUP &g : groups) {
        EXPECT_EQ(g.pWatch, kModelWatch);
        EXPECT_EQ(g.pPictures, pictures);
        EXPECT_EQ(g.cPictures, 2u);
    }
}

// Controls of the About types on a page: the client gives the quality
// page controls of its own (through the sheet's private copy, made from
// its tables by a first edit), and the page's next update fills them.
TEST_F(Edits, AboutControlTypesShowTheModulesAndTheDevice) {
    static const LONG kNoWatch[] = {-1};
    auto control = [](DWORD type, DWORD item) {
        _CONTROL c{};
        c.iType = type;
        c.idItem = item;
        c.idHoverText = UI_NONE;
        c.pWatch = kNoWatch;
        c.iDisabledValue = c.iHiddenValue = c.uicbSetting = UI_NONE;
        return c;
    };
    const _CONTROL controls[] = {control(41, 4301), control(42, 4302), control(43, 4303), control(44, 4304),
                                 control(44, 4305)};
    _TAB page{};
    page.idDialog = 3000;
    page.idHelpContext = UI_NONE;
    page.cControls = 5;
    page.pControls = controls;
    _TABLIST list{};
    list.cTabs = 1;
    list.pTabs = &page;

    std::vector<std::u16string> lines, entries;
    std::u16string device, caption, pageTitle;
    ScriptPush([&](HWND sheet) {
        SheetSelectTab(sheet, 2);
        HWND quality = SheetPages(sheet)[2];
        _PAGESTATE *state = StateOf(sheet);
        ASSERT_NE(state, nullptr);
        auto child = [&](const char16_t *cls, DWORD style, int id) {
            return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 200, 60, quality,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        };
        HWND box = child(u"listbox", 0, 4301);
        HWND combo = child(u"combobox", CBS_DROPDOWNLIST, 4302);
        child(u"static", SS_LEFT, 4303);
        child(u"static", SS_ICON, 4304);  // no text of its own: the page takes the caption
        child(u"static", SS_LEFT, 4305);

        const _TABLIST *own = state->pRequest->lpTabList;
        state->pRequest->lpTabList = &list;
        EXPECT_TRUE(t_->SetControlHideDependency(state, 3000, 4301, 0, nullptr));
        state->pRequest->lpTabList = own;
        SendMessageW(sheet, UIM_REFRESHPAGE, 0, 0);

        WCHAR text[512] = {};
        for (LRESULT i = 0, n = SendMessageW(box, LB_GETCOUNT, 0, 0); i < n; ++i) {
            SendMessageW(box, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            lines.emplace_back(text);
        }
        for (LRESULT i = 0, n = SendMessageW(combo, CB_GETCOUNT, 0, 0); i < n; ++i)
            entries.push_back(ComboText(combo, static_cast<int>(i)));
        GetDlgItemTextW(quality, 4303, text, 512);
        device = text;
        GetDlgItemTextW(quality, 4305, text, 512);
        caption = text;
        GetWindowTextW(quality, text, 512);
        pageTitle = text;
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Open();
    // Each package file found, in entry order: the PCL core, the UI core,
    // the language library, the font resources, the journal recorder (no
    // description of its own in the language library), then both halves
    // of the watermark add-on, the kernel half without version
    // information; the list box parts them by a tab, the combo box by
    // four spaces.
    const std::vector<std::u16string> expected = {
        u"PCL Core DLL\t1.00.12", u"UI Core DLL\t1.00.12", u"Sprogressource\t1.00.12", u"Fontressource\t1.00.12",
        u"\t1.00.12", u"Watermark AddOn\t(mangler oplysninger)", u"Watermark AddOn\t1.00.12"};
    EXPECT_EQ(lines, expected);
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        std::u16string spaced = expected[i];
        spaced.replace(spaced.find(u'\t'), 1, u"    ");
        EXPECT_EQ(entries[i], spaced);
    }
    EXPECT_EQ(device, u"Tavik OV 910");
    EXPECT_EQ(caption, u"Om: Tavik OV 910");
    EXPECT_EQ(pageTitle, u"Om: Tavik OV 910");
}

}  // namespace
