// The model's property sheets, headless, as the spooler shows them:
// through the common property-sheet UI, with a script of the user's
// clicks, selections and typing, ending in the DEVMODE that comes back
// and the printer data that stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compstui_session.h"
#include "model.h"
#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "plat/userscript.h"
#include "uicore_document_sheet.h"
#include "uicore_fixture.h"
#include "uicore/sheet.h"

namespace {

using namespace plat::user;

// The tab titles of the document sheet, in their order.
std::vector<std::u16string> TabTitles(HWND sheet) {
    HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    std::vector<std::u16string> out;
    for (LRESULT i = 0, n = SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0); i < n; ++i) {
        WCHAR text[64] = {};
        TCITEMW item{TCIF_TEXT, 0, 0, text, 64, -1, 0};
        SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        out.emplace_back(text);
    }
    return out;
}

// The page of the sheet made from template `id`, made when first shown.
HWND Page(HWND sheet, int index) {
    SheetSelectTab(sheet, index);
    return SheetPages(sheet)[static_cast<size_t>(index)];
}

// A document sheet whose output starts as a pattern no sheet writes, and
// the device sheet of the same printer.
class Sheets : public uitest::DocumentSheet {
protected:
    void SetUp() override {
        DocumentSheet::SetUp();
        last_ = reinterpret_cast<PFNCOMPROPSHEETLASTSESSION>(GetProcAddress(common_, "ComPropSheetLastSession"));
        ASSERT_NE(last_, nullptr);
        out_.assign(Mcb()->iDevmodeSize, 0xEE);
    }

    // A document properties session (DM_IN_PROMPT | DM_IN_BUFFER |
    // DM_OUT_BUFFER), with the steps already queued.
    DWORD Document() { return Run(); }
    DWORD Device() {
        DEVICEPROPERTYHEADER d{};
        d.hPrinter = printer_;
        d.pszPrinterName = const_cast<LPWSTR>(kPrinter);
        DWORD result = 99;
        EXPECT_EQ(run_(nullptr, &DeviceSheets, reinterpret_cast<LPARAM>(&d), &result), 1);
        return result;
    }
    const DM_AREA &Out() const { return *reinterpret_cast<const DM_AREA *>(out_.data()); }

    PFNCOMPROPSHEETLASTSESSION last_ = nullptr;

private:
    static LONG DeviceSheets(PROPSHEETUI_INFO *info, LPARAM lParam) {
        return Mcb()->lpUIFuncTable->DrvDevicePropertySheets(Mcb(), info, lParam);
    }
};

TEST_F(Sheets, ADocumentSheetHoldsTheModelsDocumentTabsInTheirOrder) {
    std::vector<std::u16string> titles;
    std::vector<std::string> dumps;
    ScriptPush([&](HWND sheet) {
        titles = TabTitles(sheet);
        for (size_t i = 0; i < titles.size(); ++i)
            dumps.push_back(DumpWindowTree(Page(sheet, static_cast<int>(i)), true));
        SheetPress(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_CANCEL));
    // Paper/output, document options, print quality, layout, user
    // preferences, system configuration, about: order keys 10 to 2070;
    // the watermark add-on's page among them.
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Papir/output", u"Dokumentindstillinger", u"Udskriftskvalitet",
                                                   u"Layout", u"Vandmærker", u"Brugerindstillinger",
                                                   u"Systemkonfiguration", u"Om"}));
    ASSERT_EQ(dumps.size(), 8u);
    EXPECT_NE(dumps[0].find("ComboBox #1008"), std::string::npos) << dumps[0];
    EXPECT_EQ(dumps[0].find("#1001 "), std::string::npos) << "hidden by depAlways";
    // Cancel changed nothing.
    EXPECT_EQ(out_, std::vector<BYTE>(out_.size(), 0xEE));
    EXPECT_EQ(last_()->pagesAdded, 8u);
    EXPECT_TRUE(ScriptLog().empty()) << ScriptLog().front();
}

// The engine's own sheet, shown without the common UI, is captioned with
// the printer's name.
TEST_F(Sheets, TheEnginesOwnSheetIsCaptionedWithThePrintersName) {
    std::u16string caption;
    ScriptPush([&](HWND sheet) {
        WCHAR text[128] = {};
        GetWindowTextW(sheet, text, 128);
        caption = text;
        SheetPress(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(t_->DrvDocumentProperties(Mcb(), nullptr, printer_, const_cast<LPWSTR>(kPrinter),
                                        reinterpret_cast<DEVMODEW *>(out_.data()),
                                        reinterpret_cast<DEVMODEW *>(in_.data()), DM_PROMPT | DM_MODIFY | DM_COPY),
              IDCANCEL);
    EXPECT_EQ(caption, kPrinter);
}

TEST_F(Sheets, ScriptedChangesReachTheReturnedDevmode) {
    ScriptPush([&](HWND sheet) {
        HWND paper = Page(sheet, 0);
        EXPECT_TRUE(SelectIndex(GetDlgItem(paper, 1008), 4));   // A4
        EXPECT_TRUE(SelectIndex(GetDlgItem(paper, 1009), 1));   // long-edge duplex
        EXPECT_TRUE(Type(GetDlgItem(paper, 1004), u"3"));      // copies
        HWND document = Page(sheet, 1);
        EXPECT_TRUE(SelectIndex(GetDlgItem(document, 2018), 1));   // landscape
        HWND layout = Page(sheet, 3);
        EXPECT_TRUE(ClickItem(layout, 4071));                     // several pages per sheet
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(layout, 4076)));
        EXPECT_TRUE(SelectIndex(GetDlgItem(layout, 4076), 2));    // four
        SheetPress(sheet, PSBTN_OK);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_EQ(Out().iPaperSize, 4);
    EXPECT_EQ(Out().dm.dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(Out().iDuplex, 1);
    EXPECT_EQ(Out().dm.dmDuplex, DMDUP_VERTICAL);
    EXPECT_EQ(Out().iCopies, 3);
    EXPECT_EQ(Out().dm.dmCopies, 3);
    EXPECT_EQ(Out().iOrientation, 1);
    EXPECT_EQ(Out().dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(Out().DummyJFRad, 1);
    EXPECT_EQ(Out().iJFOption, 1);
    EXPECT_EQ(Out().iMultiImage, 2);
    EXPECT_TRUE(ScriptLog().empty()) << ScriptLog().front();
}

TEST_F(Sheets, ABookletChoiceIsTheJobFinishingSettingAndShowsWhenTheSheetOpensAgain) {
    ScriptPush([&](HWND sheet) {
        HWND layout = Page(sheet, 3);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(layout, 4080)));   // gutter: booklets only
        EXPECT_TRUE(ClickItem(layout, 4072));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(layout, 4080)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(layout, 4076)));
        SheetPress(sheet, PSBTN_OK);
    });
    ASSERT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_EQ(Out().iJFOption, 2);
    EXPECT_EQ(Out().iMultiImage, 0);

    // A booklet chosen elsewhere shows as the booklet button; opening the
    // layout page changes nothing.
    in_ = out_;
    reinterpret_cast<DM_AREA *>(in_.data())->DummyJFRad = 0;
    out_.assign(out_.size(), 0xEE);
    ScriptPush([&](HWND sheet) {
        HWND layout = Page(sheet, 3);
        EXPECT_EQ(IsDlgButtonChecked(layout, 4072), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(layout, 4070), BST_UNCHECKED);
        SheetPress(sheet, PSBTN_OK);
    });
    ASSERT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_EQ(Out().iJFOption, 2);
    EXPECT_EQ(Out().DummyJFRad, 2);
    EXPECT_EQ(Out().iMultiImage, 0);
    EXPECT_EQ(Out().iBorderType, 0);
}

TEST_F(Sheets, ApplyKeepsWhatCancelLaterWouldDrop) {
    ScriptPush([&](HWND sheet) {
        HWND paper = Page(sheet, 0);
        SelectIndex(GetDlgItem(paper, 1008), 1);   // Legal
        SheetPress(sheet, PSBTN_APPLYNOW);
        SelectIndex(GetDlgItem(paper, 1008), 3);   // A3, not applied
        SheetPress(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_EQ(Out().iPaperSize, 1);
    EXPECT_EQ(Out().dm.dmPaperSize, DMPAPER_LEGAL);
}

TEST_F(Sheets, RestoringDefaultsResetsThePagesSettings) {
    reinterpret_cast<DM_AREA *>(in_.data())->iSeperators = 2;
    reinterpret_cast<DM_AREA *>(in_.data())->DraftMode = 1;
    ScriptPush([&](HWND sheet) {
        HWND document = Page(sheet, 1);
        EXPECT_EQ(SendDlgItemMessageW(document, 2005, CB_GETCURSEL, 0, 0), 2);
        EXPECT_EQ(IsDlgButtonChecked(document, 2012), BST_CHECKED);
        ClickItem(document, 300);
        EXPECT_EQ(SendDlgItemMessageW(document, 2005, CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(IsDlgButtonChecked(document, 2012), BST_UNCHECKED);
        SheetPress(sheet, PSBTN_OK);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_EQ(Out().iSeperators, 0);
    EXPECT_EQ(Out().DraftMode, 0);
}

TEST_F(Sheets, HiddenAndDisabledControlsFollowTheirPrograms) {
    ScriptPush([&](HWND sheet) {
        HWND paper = Page(sheet, 0);
        HWND copies = GetDlgItem(paper, 1004), delay = GetDlgItem(paper, 1003), secure = GetDlgItem(paper, 1006);
        EXPECT_TRUE(IsWindowEnabled(copies));
        EXPECT_FALSE(IsWindowVisible(delay));
        Type(copies, u"7");
        SelectIndex(GetDlgItem(paper, 1002), 1);   // fax: no copies (then 1)
        EXPECT_FALSE(IsWindowEnabled(copies));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(paper, 1017)));
        SelectIndex(GetDlgItem(paper, 1002), 2);   // delayed printing
        EXPECT_TRUE(IsWindowEnabled(copies));
        EXPECT_TRUE(IsWindowVisible(delay));
        EXPECT_FALSE(IsWindowVisible(secure));
        SelectIndex(GetDlgItem(paper, 1002), 3);   // secure printing
        EXPECT_FALSE(IsWindowVisible(delay));
        EXPECT_TRUE(IsWindowVisible(secure));
        SelectIndex(GetDlgItem(paper, 1002), 1);
        // Every control the model hides always stays hidden.
        HWND layout = Page(sheet, 3);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(layout, 4001)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(layout, 4002)));
        SheetPress(sheet, PSBTN_OK);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_EQ(Out().iTJobType, 1);
    EXPECT_EQ(Out().iCopies, 1) << "forced while disabled";
}

TEST_F(Sheets, AConditionalDialogOpensWhenItsProgramHoldsAndCancelGivesBackItsSettings) {
    int opened = 0;
    ScriptPush([&](HWND sheet) {
        HWND paper = Page(sheet, 0);
        EXPECT_TRUE(ClickItem(paper, 1007));   // the paper dialog opens inside this click
        EXPECT_EQ(opened, 1);
        EXPECT_TRUE(ClickItem(paper, 1007));
        EXPECT_EQ(opened, 2);
        SheetPress(sheet, PSBTN_OK);
    });
    ScriptPush([&](HWND dialog) {   // the first time: a change, then OK
        ++opened;
        WCHAR caption[64] = {};
        GetWindowTextW(dialog, caption, 64);
        EXPECT_EQ(std::u16string(caption), u"Papirvalg");
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 3510)));   // the paper tab's colour
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 3515)));  // the covers tab's
        EXPECT_TRUE(SelectIndex(GetDlgItem(dialog, 3510), 2));
        ClickItem(dialog, IDOK);
    });
    ScriptPush([&](HWND dialog) {   // the second time: a change, then Cancel
        ++opened;
        SelectIndex(GetDlgItem(dialog, 3510), 5);
        ClickItem(dialog, IDCANCEL);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(Out().iMainBodyColor, 2);   // a picture list's entries count from 0, as its values do
    EXPECT_TRUE(ScriptLog().empty()) << ScriptLog().front();
}

TEST_F(Sheets, DevicePropertiesStoreThePrinterStickyArea) {
    ScriptPush([&](HWND sheet) {
        EXPECT_EQ(TabTitles(sheet), (std::vector<std::u16string>{u"Systemkonfiguration", u"Om"}));
        HWND config = Page(sheet, 0);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(config, 6009)));
        EXPECT_TRUE(SelectIndex(GetDlgItem(config, 6008), 0));   // no finisher: no punch unit
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(config, 6009)));
        EXPECT_TRUE(SelectIndex(GetDlgItem(config, 6008), 4));   // the stacker always punches
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(config, 6009)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(config, 6009)));
        SheetPress(sheet, PSBTN_OK);
    });
    Device();
    std::vector<BYTE> block(Mcb()->iCompleteDevmodeSize, 0);
    ASSERT_EQ(Mcb()->lpUIFuncTable->GetFullDeviceMode(Mcb(), printer_, block.data(), nullptr, nullptr), 1);
    const auto &ps = *reinterpret_cast<const PS_AREA *>(block.data() + Mcb()->iDevmodeSize);
    EXPECT_EQ(ps.FinisherConfiguration, 4);
    EXPECT_EQ(ps.HasPunchUnit, 1);
}

// Windows of a client that asked to hear when the sheet moves.
std::vector<std::pair<HWND, WPARAM>> g_moved;
LRESULT ListenerProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == UIM_SHEETMOVED)
        g_moved.emplace_back(w, wp);
    return DefWindowProcW(w, msg, wp, lp);
}

TEST_F(Sheets, TheFunctionsMenuHelpAndRegisteredWindowsOfTheSheet) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ListenerProc;
    wc.lpszClassName = u"SheetListener";
    RegisterClassExW(&wc);
    std::vector<HWND> listeners;
    for (int i = 0; i < 11; ++i)
        listeners.push_back(CreateWindowExW(0, u"SheetListener", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    g_moved.clear();
    ClearHelpCalls();
    ScriptPush([&](HWND sheet) {
        // The "Popup" menu under the system menu: hover texts and warnings
        // on, and warnings greyed, since this model has none.
        HMENU sys = GetSystemMenu(sheet, FALSE);
        EXPECT_EQ(GetMenuState(sys, 301, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED), UINT(MF_CHECKED));
        EXPECT_EQ(GetMenuState(sys, 302, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED), UINT(MF_CHECKED | MF_GRAYED));
        ChooseSystemMenuItem(sheet, 301);
        EXPECT_EQ(GetMenuState(sys, 301, MF_BYCOMMAND) & MF_CHECKED, 0u);

        // Ten windows may listen; the eleventh is refused.
        for (size_t i = 0; i < listeners.size(); ++i)
            EXPECT_EQ(SendMessageW(sheet, UIM_REGISTERWINDOW, 1, reinterpret_cast<LPARAM>(listeners[i])),
                      i < 10 ? 1 : 0) << i;
        SetWindowPos(sheet, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        EXPECT_EQ(g_moved.size(), 20u);   // each, before and after the move
        EXPECT_EQ(SendMessageW(sheet, UIM_REGISTERWINDOW, 0, reinterpret_cast<LPARAM>(listeners[0])), 1);
        g_moved.clear();
        SetWindowPos(sheet, nullptr, 50, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        EXPECT_EQ(g_moved.size(), 18u);
        for (HWND w : listeners)
            SendMessageW(sheet, UIM_REGISTERWINDOW, 0, reinterpret_cast<LPARAM>(w));

        // F1 in a sub-dialog asks the help file beside the language
        // library about the dialog.
        EXPECT_TRUE(ClickItem(Page(sheet, 0), 1007));
        SheetPress(sheet, PSBTN_OK);
    });
    ScriptPush([&](HWND dialog) {
        PressKey(VK_F1);
        ClickItem(dialog, IDOK);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    for (HWND w : listeners)
        DestroyWindow(w);
    const std::vector<HelpCall> help = HelpCalls();
    ASSERT_FALSE(help.empty());
    std::string file = std::string(OV_DRIVER_DIR) + "/R38eN.HLP";
    std::replace(file.begin(), file.end(), '/', '\\');
    EXPECT_EQ(plat::to_utf8(help[0].file), file);
    // The new look hands the help system the dialog's help table, which
    // starts with the dialog's own context.
    EXPECT_EQ(help[0].command, UINT(HELP_WM_HELP));
    const auto *pairs = reinterpret_cast<const DWORD *>(help[0].data);
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(pairs[0], 3500u);
    EXPECT_EQ(pairs[1], 4163u);

    // The menu's choice stays with the printer for its next sheet.
    ScriptPush([&](HWND sheet) {
        EXPECT_EQ(GetMenuState(GetSystemMenu(sheet, FALSE), 301, MF_BYCOMMAND) & MF_CHECKED, 0u);
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Document();
}

// The printer's stored "Popup" choices, as a text ("" when none are).
std::u16string StoredPopup() {
    HKEY key = nullptr;
    WCHAR value[16] = {};
    DWORD size = sizeof value - sizeof(WCHAR), type = 0;
    if (RegOpenKeyW(HKEY_LOCAL_MACHINE,
                    u"System\\CurrentControlSet\\control\\Print\\Printers\\Tavik OV 910\\PrinterDriverData",
                    &key) != ERROR_SUCCESS)
        return {};
    RegQueryValueExW(key, u"Popup", nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
    RegCloseKey(key);
    return value;
}
void StorePopup(const std::u16string &text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE,
                            u"System\\CurrentControlSet\\control\\Print\\Printers\\Tavik OV 910\\PrinterDriverData",
                            &key),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"Popup", 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

// A sheet stores the "Popup" choices its user made, and no others: what
// another sheet stored while it was open stays, also when this one closes
// without a choice.
TEST_F(Sheets, ASheetStoresOnlyThePopupChoicesItsUserMade) {
    StorePopup(u"7");
    ScriptPush([&](HWND sheet) {
        StorePopup(u"5");  // another sheet turns the warnings off
        ChooseSystemMenuItem(sheet, 301);  // hover texts off
        SheetPress(sheet, PSBTN_OK);
    });
    Device();
    EXPECT_EQ(StoredPopup(), u"4");
    ScriptPush([&](HWND sheet) {
        StorePopup(u"7");
        SheetPress(sheet, PSBTN_OK);
    });
    Device();
    EXPECT_EQ(StoredPopup(), u"7");
}

TEST_F(Sheets, AnUnscriptedSheetEndsCancelledAndSaysSo) {
    EXPECT_EQ(Document(), DWORD(CPSUI_CANCEL));
    ASSERT_EQ(ScriptLog().size(), 1u);
    EXPECT_EQ(ScriptLog()[0].rfind("unscripted: property sheet", 0), 0u) << ScriptLog()[0];
    EXPECT_EQ(out_, std::vector<BYTE>(out_.size(), 0xEE));
}

}  // namespace
