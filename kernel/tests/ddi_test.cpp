// The graphics library loaded by file name through the engine's front end:
// its DDI table, its refusals, the kernel model control block and the
// guards every thunk applies to its PDEV.

#include <gtest/gtest.h>

#include "ov910_fixture.h"
#include "plat/module.h"
#include "settings_ids.h"

namespace {

using ov910test::Ov910;

// The dispatch map: core slot and DDI index of each row, in row order.
struct MapRow {
    int slot;
    ULONG index;
};
constexpr MapRow kMap[] = {
    {0, INDEX_DrvEnablePDEV},      {1, INDEX_DrvResetPDEV},       {2, INDEX_DrvCompletePDEV},
    {3, INDEX_DrvDisablePDEV},     {4, INDEX_DrvEnableSurface},   {5, INDEX_DrvDisableSurface},
    {6, INDEX_DrvTextOut},         {7, INDEX_DrvQueryFont},       {8, INDEX_DrvQueryFontTree},
    {9, INDEX_DrvQueryFontData},   {10, INDEX_DrvGetGlyphMode},   {11, INDEX_DrvQueryAdvanceWidths},
    {13, INDEX_DrvStartPage},      {12, INDEX_DrvStartDoc},       {15, INDEX_DrvEndDoc},
    {14, INDEX_DrvSendPage},       {16, INDEX_DrvStartBanding},   {17, INDEX_DrvNextBand},
    {20, INDEX_DrvRealizeBrush},   {21, INDEX_DrvDitherColor},    {18, INDEX_DrvEscape},
    {19, INDEX_DrvDrawEscape},     {22, INDEX_DrvBitBlt},         {23, INDEX_DrvStretchBlt},
    {24, INDEX_DrvCopyBits},       {25, INDEX_DrvPaint},          {26, INDEX_DrvStrokePath},
    {27, INDEX_DrvFillPath},       {28, INDEX_DrvStrokeAndFillPath}, {30, INDEX_DrvFontManagement},
    {31, INDEX_DrvQuerySpoolType},
};

std::u16string DriverFile(const char *name) {
    return plat::to_u16(std::string(OV_DRIVER_DIR) + "/" + name);
}

class KernelDriver : public Ov910 {};

TEST_F(KernelDriver, HooksExactlyTheEntriesTheCoreFills) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();

    // The core's table, as its own export hands it out.
    HMODULE core = LoadLibraryW(DriverFile("R38eNP.DLL").c_str());
    ASSERT_NE(core, nullptr);
    auto getTable = reinterpret_cast<PFN_pdlGetFuncTable>(GetProcAddress(core, "GetFuncTable"));
    ASSERT_NE(getTable, nullptr);
    const _PDL_FUNC_TABLE *table = getTable(nullptr);

    // The library's own answer, called directly on the same module.
    HMODULE lib = LoadLibraryW(DriverFile("R38eNK.DLL").c_str());
    ASSERT_NE(lib, nullptr);
    auto enable = reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(lib, "DrvEnableDriver"));
    ASSERT_NE(enable, nullptr);
    DRVENABLEDATA ded{};
    ASSERT_TRUE(enable(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded));
    EXPECT_EQ(ded.iDriverVersion, DDI_DRIVER_VERSION_NT4);

    std::vector<ULONG> expected;
    for (const MapRow &row : kMap) {
        const bool filled = table->slot[row.slot] != nullptr;
        if (filled)
            expected.push_back(row.index);
        EXPECT_EQ(dc->ddi(row.index) != nullptr, filled) << "slot " << row.slot;
    }
    std::vector<ULONG> got;
    for (ULONG i = 0; i < ded.c; ++i) {
        got.push_back(ded.pdrvfn[i].iFunc);
        EXPECT_EQ(ded.pdrvfn[i].pfn, dc->ddi(ded.pdrvfn[i].iFunc));
    }
    EXPECT_EQ(got, expected);
    // This core leaves the draw escape and the spool type to the engine;
    // nothing of the library needs a DrvDisableDriver.
    EXPECT_EQ(dc->ddi(INDEX_DrvDrawEscape), nullptr);
    EXPECT_EQ(dc->ddi(INDEX_DrvQuerySpoolType), nullptr);
    EXPECT_EQ(dc->ddi(INDEX_DrvDisableDriver), nullptr);

    // Refusals: an engine older than the first supported version, and an
    // enable record too short for its table address.
    SetLastError(0);
    EXPECT_FALSE(enable(0x1FFFF, sizeof ded, &ded));
    EXPECT_EQ(GetLastError(), ERROR_BAD_DRIVER_LEVEL);
    EXPECT_EQ(GetLastError(), 119u);
    SetLastError(0);
    EXPECT_FALSE(enable(DDI_DRIVER_VERSION_NT5, 8, &ded));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(enable(DDI_DRIVER_VERSION_NT5, 12, &ded));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    FreeLibrary(lib);
    FreeLibrary(core);
}

TEST_F(KernelDriver, AnOlderEngineGetsNoDeviceContext) {
    plat::SetEngineVersion(0x10000);
    SetLastError(0);
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_DRIVER_LEVEL);
    plat::SetEngineVersion(DDI_DRIVER_VERSION_NT5);
    EXPECT_NE(Open(), nullptr) << GetLastError();
}

TEST_F(KernelDriver, KernelModelControlBlockPairsWithTheUserHalf) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    auto other = Open();
    ASSERT_NE(other, nullptr);
    _MCB *mcb = Pdev(*dc)->lpMCB;
    EXPECT_EQ(Pdev(*other)->lpMCB, mcb);  // one per printer index, cached

    EXPECT_EQ(mcb->iRecordType, 105u);
    EXPECT_EQ(mcb->iRecordSize, 212u);
    EXPECT_EQ(mcb->iWinVersion, 0x500u);
    EXPECT_EQ(mcb->hUIModule, nullptr);
    EXPECT_NE(mcb->hPDLModule, nullptr);
    EXPECT_NE(mcb->lpPDLFuncTable, nullptr);
    EXPECT_EQ(mcb->lpPDLSlot50, nullptr);
    EXPECT_NE(mcb->hFontRes, nullptr);
    EXPECT_NE(mcb->hDriverDLL, nullptr);
    // The printer has job-finishing data: the journal recorder is bound.
    EXPECT_NE(mcb->hJFModule, nullptr);
    EXPECT_NE(mcb->lpJFFuncTable, nullptr);
    EXPECT_NE(mcb->lpJFData, nullptr);

    // The kernel part of the watermark add-on (row 20) declares the
    // areas of the user-mode part, so both halves lay the block out alike.
    ASSERT_EQ(mcb->iNumberOfAddOns, 1u);
    const _ADDONREC &rec = MCBAddOns(mcb)[0];
    ASSERT_NE(rec.lpAddOnDesc, nullptr);
    EXPECT_EQ(rec.lpAddOnDesc->iAddOnId, ADDON_ID_WATERMARK);
    EXPECT_EQ(rec.iOffsetDM, 2096u);
    EXPECT_EQ(rec.iOffsetPS, 2868u);
    EXPECT_EQ(rec.iOffsetSS, 5084u);
    EXPECT_EQ(mcb->iDevmodeSize, 2120u);
    EXPECT_EQ(mcb->iSaveDevmodeSize, 2868u);
    EXPECT_EQ(mcb->iCompleteDevmodeSize, 5084u);
    const auto *def = reinterpret_cast<const DM_AREA *>(mcb->lpDefaultDevmode);
    EXPECT_EQ(def->iPrivateDevmodeSize, 5084);
    EXPECT_EQ(def->dm.dmDriverExtra, 1900);
    EXPECT_EQ(def->dm.dmPaperSize, DMPAPER_LETTER);  // the kernel half is never metric
}

TEST_F(KernelDriver, EnableRecordsTheJobFinishingType) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    PDEV *pdev = Pdev(*dc);
    EXPECT_EQ(pdev->lpOps, pdev->lpMCB->lpPDLFuncTable);
    EXPECT_EQ(pdev->pso, nullptr);
    EXPECT_EQ(pdev->iJobFinishMode, JOBFINISH_PRINT);
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iJobFinishType)), 0);
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iWinVersion)), 0x500);

    // A played-back job's DEVMODE.  Playback is told apart from printing
    // only where a journal recorder is bound; without one the PCL core
    // prints it as an ordinary job.
    std::vector<BYTE> dm = DriverDevmode();
    ASSERT_FALSE(dm.empty());
    DM_AREA &a = Area(dm);
    std::memcpy(&a.dm.dmDisplayFlags, "VQD ", 4);
    std::memcpy(&a.dm.dmDisplayFrequency, "DSPL", 4);
    a.dm.dmFields |= DM_DISPLAYFLAGS;
    auto played = Open(dm);
    ASSERT_NE(played, nullptr) << GetLastError();
    PDEV *p = Pdev(*played);
    const LONG expected = p->lpMCB->hJFModule != nullptr ? JOBFINISH_PLAYBACK : JOBFINISH_PRINT;
    EXPECT_EQ(p->iJobFinishMode, expected);
    EXPECT_EQ(SS(p, offsetof(SS_AREA, iJobFinishType)), expected);
}

TEST_F(KernelDriver, ThunksRefuseAPdevTheyDidNotHandOut) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    PDEV *pdev = Pdev(*dc);
    auto enableSurface = dc->ddi<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
    auto complete = dc->ddi<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV);
    auto disableSurface = dc->ddi<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface);
    auto reset = dc->ddi<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
    ASSERT_TRUE(enableSurface && complete && disableSurface && reset);

    // Never followed: an address that is no PDEV at all.
    for (DHPDEV bad : {DHPDEV{}, reinterpret_cast<DHPDEV>(uintptr_t{0x10})}) {
        SetLastError(0);
        EXPECT_EQ(enableSurface(bad), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        SetLastError(0);
        complete(bad, dc->hdev());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }

    // A PDEV whose first or last word was overwritten.
    pdev->dwSignature = 0;
    SetLastError(0);
    EXPECT_EQ(enableSurface(dc->dhpdev()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    pdev->dwSignature = PDEV_SIGNATURE;
    pdev->dwSignatureEnd = 0;
    SetLastError(0);
    complete(dc->dhpdev(), dc->hdev());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    pdev->dwSignatureEnd = PDEV_SIGNATURE;

    // A cancelled job refuses everything but what ends it.
    pdev->fCancelled = TRUE;
    SetLastError(0);
    EXPECT_EQ(enableSurface(dc->dhpdev()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
    SetLastError(0);
    EXPECT_FALSE(reset(dc->dhpdev(), dc->dhpdev()));
    EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
    SetLastError(0);
    complete(dc->dhpdev(), dc->hdev());
    EXPECT_EQ(GetLastError(), 0u);
    pdev->fCancelled = FALSE;
}

}  // namespace
