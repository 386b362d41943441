// The printer's user-defined papers in the document sheet's paper list:
// offered after the model's papers, chosen there, and kept when the
// DEVMODE the sheet opens with names one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model.h"
#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "plat/userscript.h"
#include "uicore_fixture.h"
#include "userpaper.h"

namespace {

using namespace plat::user;

const WCHAR kPrinter[] = u"Tavik OV 910";
_MCB *g_mcb = nullptr;

LONG Document(PROPSHEETUI_INFO *info, LPARAM lParam) {
    return g_mcb->lpUIFuncTable->DrvDocumentPropertySheets(g_mcb, info, lParam);
}

class PaperList : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptReset();
        ASSERT_TRUE(plat::spooler::DefinePrinter(uitest::PackagedPrinter(kPrinter))) << GetLastError();
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &all));
        ModelSetEnv(ModelUserEnv());
        ModelUserEnvSetDirectory(plat::to_u16(std::string(OV_DRIVER_DIR) + "/").c_str());
        g_mcb = GetModelDataControlBlock(kPrinter, nullptr, printer_);
        ASSERT_NE(g_mcb, nullptr);
        ASSERT_TRUE(UPMAddPaper(g_mcb, printer_, u"Kvittering", 960, 2400, 4));
        common_ = LoadLibraryW(u"COMPSTUI.DLL");
        run_ = reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(GetProcAddress(common_, "CommonPropertySheetUIW"));
        ASSERT_NE(run_, nullptr);
        in_.assign(g_mcb->lpDefaultDevmode, g_mcb->lpDefaultDevmode + g_mcb->iDevmodeSize);
        out_.assign(g_mcb->iDevmodeSize, 0);
    }
    void TearDown() override {
        EXPECT_EQ(ScriptPending(), 0u);
        ScriptReset();
        FreeModelControlBlocks();
        FreeLibrary(common_);
        ClosePrinter(printer_);
    }
    DWORD Open() {
        DOCUMENTPROPERTYHEADER h{};
        h.hPrinter = printer_;
        h.pszPrinterName = const_cast<LPWSTR>(kPrinter);
        h.pdmIn = reinterpret_cast<DEVMODEW *>(in_.data());
        h.pdmOut = reinterpret_cast<DEVMODEW *>(out_.data());
        h.cbOut = g_mcb->iDevmodeSize;
        h.fMode = DM_PROMPT | DM_MODIFY | DM_COPY;
        DWORD result = 99;
        EXPECT_EQ(run_(nullptr, &Document, reinterpret_cast<LPARAM>(&h), &result), 1);
        EXPECT_TRUE(ScriptLog().empty()) << ScriptLog().front();
        return result;
    }
    const DM_AREA &Out() const { return *reinterpret_cast<const DM_AREA *>(out_.data()); }

    plat::testing::ScopedStateRoot root_;
    HANDLE printer_ = nullptr;
    HMODULE common_ = nullptr;
    PFNCOMMONPROPERTYSHEETUIW run_ = nullptr;
    std::vector<BYTE> in_, out_;
};

TEST_F(PaperList, UserPapersFollowTheModelsAndCanBeChosen) {
    ScriptPush([&](HWND sheet) {
        HWND list = GetDlgItem(SheetPages(sheet)[0], 1008);
        const LRESULT n = SendMessageW(list, CB_GETCOUNT, 0, 0);
        ASSERT_EQ(n, ModelData0.iNumPapers + 1);
        WCHAR text[64] = {};
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(n - 1), reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::u16string(text), u"Kvittering");
        EXPECT_TRUE(SelectIndex(list, static_cast<int>(n - 1)));
        SheetPress(sheet, PSBTN_OK);
    });
    ASSERT_EQ(Open(), DWORD(CPSUI_OK));
    EXPECT_EQ(Out().iPaperSize, ModelData0.iNumPapers);
    EXPECT_EQ(Out().dm.dmPaperSize, 458);
    EXPECT_EQ(std::u16string(Out().dm.dmFormName), u"Kvittering");
}

// A DEVMODE naming the user paper opens on it: the sheet does not turn it
// into another paper.
TEST_F(PaperList, ADevmodeNamingAUserPaperKeepsIt) {
    auto *in = reinterpret_cast<DEVMODEW *>(in_.data());
    in->dmFields = (in->dmFields & ~(DM_FORMNAME | DM_PAPERLENGTH | DM_PAPERWIDTH)) | DM_PAPERSIZE;
    in->dmPaperSize = 458;
    ScriptPush([&](HWND sheet) {
        HWND list = GetDlgItem(SheetPages(sheet)[0], 1008);
        EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), ModelData0.iNumPapers);
        SheetPress(sheet, PSBTN_OK);
    });
    Open();
    EXPECT_EQ(Out().iPaperSize, ModelData0.iNumPapers);
    EXPECT_EQ(Out().dm.dmPaperSize, 458);
}

}  // namespace
