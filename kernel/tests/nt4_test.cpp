// The graphics library first enabled by an engine of the first supported
// version: the same DDI table, and a kernel model control block that
// says so.  (A process keeps its first model control block, so this runs
// in a program of its own.)

#include <gtest/gtest.h>

#include "ov910_fixture.h"

namespace {

class OlderEngine : public ov910test::Ov910 {
protected:
    void SetUp() override {
        plat::SetEngineVersion(DDI_DRIVER_VERSION_NT4);
        Ov910::SetUp();
    }
    void TearDown() override {
        Ov910::TearDown();
        plat::SetEngineVersion(DDI_DRIVER_VERSION_NT5);
    }
};

TEST_F(OlderEngine, EnablesWithTheOlderSystemVersion) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    PDEV *pdev = Pdev(*dc);
    EXPECT_EQ(pdev->lpMCB->iWinVersion, 0x400u);
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iWinVersion)), 0x400);
    for (ULONG index : {INDEX_DrvEnablePDEV, INDEX_DrvResetPDEV, INDEX_DrvCompletePDEV,
                        INDEX_DrvDisablePDEV, INDEX_DrvEnableSurface, INDEX_DrvDisableSurface})
        EXPECT_NE(dc->ddi(index), nullptr) << index;
    EXPECT_EQ(dc->ddi(INDEX_DrvDrawEscape), nullptr);
    EXPECT_EQ(dc->ddi(INDEX_DrvQuerySpoolType), nullptr);
}

}  // namespace
