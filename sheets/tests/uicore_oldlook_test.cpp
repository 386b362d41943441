// The old look: on a system that has only the short version query and
// reports a version below 3.95, the UI core loads with its own look for
// the sheets.  The sheet's controls are subclassed, the "Popup" choices
// live in WIN.INI, help goes by the focus, and the pages' background is
// the button face.
#include <gtest/gtest.h>

#include "compstui_session.h"
#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/store.h"
#include "plat/sysinfo.h"
#include "plat/userscript.h"
#include "uicore_document_sheet.h"

namespace {

using namespace plat::user;

class OldLook : public uitest::DocumentSheet {
protected:
    void SetUp() override {
        // The UI core reads the version when it loads, with the model.
        plat::SetReportedVersion(3, 10);
        plat::SetExtendedVersionQuery(false);
        DocumentSheet::SetUp();
    }
    void TearDown() override {
        DocumentSheet::TearDown();
        plat::SetExtendedVersionQuery(true);
        plat::SetReportedVersion(5, 0);
    }
    bool PopupInRegistry() {
        HKEY key = nullptr;
        if (RegOpenKeyW(HKEY_LOCAL_MACHINE,
                        u"System\\CurrentControlSet\\control\\Print\\Printers\\Tavik OV 910\\PrinterDriverData",
                        &key) != ERROR_SUCCESS)
            return false;
        WCHAR value[16] = {};
        DWORD size = sizeof value, type = 0;
        const bool found = RegQueryValueExW(key, u"Popup", nullptr, &type, reinterpret_cast<BYTE *>(value), &size) ==
                           ERROR_SUCCESS;
        RegCloseKey(key);
        return found;
    }
};

TEST_F(OldLook, TheSheetKeepsItsChoicesInWinIniAndDrawsItsOwnControls) {
    ClearHelpCalls();
    ScriptPush([&](HWND sheet) {
        HWND page = SheetPages(sheet)[0];
        ASSERT_NE(page, nullptr);
        // The page's controls are subclassed for the old look's drawing;
        // the page, a child of the sheet, is not.
        HWND button = GetDlgItem(page, 1007);
        ASSERT_NE(button, nullptr);
        EXPECT_NE(GetPropW(button, u"TV910"), nullptr);
        EXPECT_EQ(GetPropW(page, u"TV910"), nullptr);
        // The pages' background is the button face.
        HBRUSH brush = reinterpret_cast<HBRUSH>(
            SendMessageW(page, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(GetDC(page)), reinterpret_cast<LPARAM>(page)));
        EXPECT_EQ(brush, GetSysColorBrush(COLOR_BTNFACE));
        // Hover texts off, through the "Popup" menu.
        ChooseSystemMenuItem(sheet, 301);
        EXPECT_TRUE(ClickItem(page, 1007));
        SheetPress(sheet, PSBTN_OK);
    });
    ScriptPush([&](HWND dialog) {
        PressKey(VK_F1);
        ClickItem(dialog, IDOK);
    });
    EXPECT_EQ(Run(), DWORD(CPSUI_OK));
    EXPECT_EQ(GetProfileIntW(kPrinter, u"Popup", 99), 6u) << "the choices went to WIN.INI";
    EXPECT_FALSE(PopupInRegistry());
    // F1 asks help about the context of the control with the focus, or
    // the dialog's own, never with the help table.
    const std::vector<HelpCall> help = HelpCalls();
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help[0].command, UINT(HELP_CONTEXT));
    EXPECT_EQ(help[0].data, 4163u);
}

TEST_F(OldLook, TheNextSheetReadsTheChoicesFromWinIni) {
    WriteProfileStringW(kPrinter, u"Popup", u"5");
    ScriptPush([&](HWND sheet) {
        HMENU sys = GetSystemMenu(sheet, FALSE);
        EXPECT_EQ(GetMenuState(sys, 301, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
        EXPECT_EQ(GetMenuState(sys, 302, MF_BYCOMMAND) & MF_CHECKED, 0u);
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Run();
}

}  // namespace
