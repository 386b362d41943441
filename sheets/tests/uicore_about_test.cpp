// The About box of the document sheet, opened as the spooler opens the
// sheet (through the printer interface library loaded by file name): one
// line per module the package loaded, with its description and product
// version, or with Ctrl and Shift held each module's identification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "plat/userscript.h"
#include "uicore_fixture.h"

namespace {

using namespace plat::user;

const WCHAR kPrinter[] = u"Tavik OV 910";

std::vector<std::u16string> ListLines(HWND box) {
    std::vector<std::u16string> lines;
    for (LRESULT i = 0, n = SendMessageW(box, LB_GETCOUNT, 0, 0); i < n; ++i) {
        WCHAR text[512] = {};
        SendMessageW(box, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        lines.emplace_back(text);
    }
    return lines;
}

// The index of the sheet's tab of that title, -1 when it has none.
int TabIndex(HWND sheet, const std::u16string &title) {
    HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    for (LRESULT i = 0, n = SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0); i < n; ++i) {
        WCHAR text[64] = {};
        TCITEMW item{TCIF_TEXT, 0, 0, text, 64, -1, 0};
        SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        if (title == text)
            return static_cast<int>(i);
    }
    return -1;
}

class About : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptReset();
        ASSERT_TRUE(plat::spooler::DefinePrinter(uitest::PackagedPrinter(kPrinter))) << GetLastError();
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, nullptr));
        ui_ = LoadLibraryW(plat::to_u16(std::string(OV_DRIVER_DIR) + "/R38eNU.DLL").c_str());
        ASSERT_NE(ui_, nullptr);
        sheets_ = reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(ui_, "DrvDocumentPropertySheets"));
        common_ = LoadLibraryW(u"COMPSTUI.DLL");
        ASSERT_NE(common_, nullptr);
        run_ = reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(GetProcAddress(common_, "CommonPropertySheetUIW"));
        ASSERT_TRUE(sheets_ && run_);
    }
    void TearDown() override {
        EXPECT_EQ(ScriptPending(), 0u);
        ScriptReset();
        SetKeyDown(VK_CONTROL, false);
        SetKeyDown(VK_SHIFT, false);
        FreeLibrary(common_);
        FreeLibrary(ui_);
        ClosePrinter(printer_);
    }
    // Opens the About box from the About tab and reads it.
    void ReadAboutBox() {
        ScriptPush([&](HWND sheet) {
            const int about = TabIndex(sheet, u"Om");
            ASSERT_GE(about, 0);
            SheetSelectTab(sheet, about);
            ClickItem(SheetPages(sheet)[static_cast<size_t>(about)], 302);
            SheetPress(sheet, PSBTN_CANCEL);
        });
        ScriptPush([&](HWND about) {
            WCHAR text[128] = {};
            GetWindowTextW(about, text, 128);
            caption_ = text;
            GetDlgItemTextW(about, 750, text, 128);
            device_ = text;
            lines_ = ListLines(GetDlgItem(about, 752));
            ClickItem(about, IDOK);
        });
        std::vector<BYTE> out(8192);
        DOCUMENTPROPERTYHEADER h{};
        h.hPrinter = printer_;
        h.pszPrinterName = const_cast<LPWSTR>(kPrinter);
        h.pdmOut = reinterpret_cast<DEVMODEW *>(out.data());
        h.cbOut = static_cast<DWORD>(out.size());
        h.fMode = DM_PROMPT | DM_COPY;
        DWORD result = 99;
        EXPECT_EQ(run_(nullptr, sheets_, reinterpret_cast<LPARAM>(&h), &result), 1);
        EXPECT_TRUE(ScriptLog().empty()) << ScriptLog().front();
    }

    plat::testing::ScopedStateRoot root_;
    HANDLE printer_ = nullptr;
    HMODULE ui_ = nullptr, common_ = nullptr;
    PFNPROPSHEETUI sheets_ = nullptr;
    PFNCOMMONPROPERTYSHEETUIW run_ = nullptr;
    std::u16string caption_, device_;
    std::vector<std::u16string> lines_;
};

TEST_F(About, ListsTheLoadedModulesWithTheirVersions) {
    ReadAboutBox();
    EXPECT_EQ(caption_, u"Om: Tavik OV 910");
    EXPECT_EQ(device_, u"Tavik OV 910");
    // The printer interface library, the UI core, the language library,
    // the font resource module, then the watermark add-on; no PCL core
    // in this half.
    EXPECT_EQ(lines_, (std::vector<std::u16string>{u"Printerdriver\t1.00.12", u"UI Core DLL\t1.00.12",
                                                   u"Sprogressource\t1.00.12", u"Fontressource\t1.00.12",
                                                   u"Watermark AddOn\t1.00.12"}));
}

TEST_F(About, CtrlAndShiftListTheModulesIdentification) {
    SetKeyDown(VK_CONTROL, true);
    SetKeyDown(VK_SHIFT, true);
    ReadAboutBox();
    ASSERT_GE(lines_.size(), 6u);
    EXPECT_EQ(lines_[0], u"Printerdriver");
    EXPECT_EQ(lines_[1], u"Module: Printer interface DLL static library");
    EXPECT_EQ(lines_[3], u"UI Core DLL");
    EXPECT_EQ(lines_[4], u"Module: R38eNC");
    // The watermark add-on identifies itself at another ordinal: its
    // description alone.
    EXPECT_EQ(lines_.back(), u"Watermark AddOn");
}

}  // namespace
