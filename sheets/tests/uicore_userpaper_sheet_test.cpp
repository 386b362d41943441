// The printer's user-defined papers in the document sheet's paper list:
// offered after the model's papers, chosen there, and kept when the
// DEVMODE the sheet opens with names one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/controls.h"
#include "uicore_document_sheet.h"
#include "userpaper.h"

namespace {

using namespace plat::user;

class PaperList : public uitest::DocumentSheet {
protected:
    void SetUp() override {
        DocumentSheet::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(UPMAddPaper(Mcb(), printer_, u"Kvittering", 960, 2400, 4));
    }
    const DM_AREA &Out() const { return *reinterpret_cast<const DM_AREA *>(out_.data()); }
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
