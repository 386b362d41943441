// The UI core with the real model: the model control block that the
// printer interface library builds loads the UI core by file name, runs
// every dependency program through its slot 13, and the properties
// requests merge and convert with the model's own callbacks.
#include <cstring>
#include <vector>

#include "model.h"
#include "pdev.h"
#include "plat/engine.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "uicore_fixture.h"

namespace {

const WCHAR kPrinter[] = u"Tavik OV 910";

class WithModel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::spooler::DefinePrinter(uitest::PackagedPrinter(kPrinter))) << GetLastError();
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &all));

        ModelSetEnv(ModelUserEnv());
        std::u16string dir = plat::to_u16(std::string(OV_DRIVER_DIR) + "/");
        ModelUserEnvSetDirectory(dir.c_str());
        mcb_ = GetModelDataControlBlock(kPrinter, nullptr, printer_);
        ASSERT_NE(mcb_, nullptr) << GetLastError();
        t_ = mcb_->lpUIFuncTable;
        ASSERT_NE(t_, nullptr);
        L_ = mcb_->iCompleteDevmodeSize;
    }
    void TearDown() override {
        if (printer_)
            ClosePrinter(printer_);
    }
    std::vector<BYTE> Defaults() const {
        return std::vector<BYTE>(mcb_->lpDefaultDevmode, mcb_->lpDefaultDevmode + mcb_->iDevmodeSize);
    }

    plat::testing::ScopedStateRoot root_;
    HANDLE printer_ = nullptr;
    _MCB *mcb_ = nullptr;
    const _UI_FUNC_TABLE *t_ = nullptr;
    DWORD L_ = 0;
};

TEST_F(WithModel, TheModelEvaluatesThroughTheUiCore) {
    HMODULE ui = uitest::LoadUiCore();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(mcb_->hUIModule, ui);
    EXPECT_EQ(uitest::UiTable(ui), t_);
    FreeLibrary(ui);

    std::vector<BYTE> block(mcb_->lpDefaultDevmode, mcb_->lpDefaultDevmode + L_);
    const LONG greater[] = {5, 3, -6, -10};
    EXPECT_EQ(EvaluateDependencies(mcb_, greater, block.data(), block.data(), 0), 1);
    const LONG store[] = {7, -22, LONG(UICB_iResolution), LONG(UICB_iResolution), -10};
    EXPECT_EQ(EvaluateDependencies(mcb_, store, block.data(), block.data(), 0), 7);
    EXPECT_EQ(reinterpret_cast<DM_AREA *>(block.data())->iResolution, 7);
}

TEST_F(WithModel, DocumentRequestsMergeAndConvert) {
    std::vector<BYTE> in = Defaults();
    auto dm = reinterpret_cast<DEVMODEW *>(in.data());
    dm->dmOrientation = DMORIENT_LANDSCAPE;
    dm->dmCopies = 20000;   // beyond every tray: the model clamps it
    dm->dmFields |= DM_ORIENTATION | DM_COPIES;
    std::vector<BYTE> out(L_, 0xEE);
    DOCUMENTPROPERTYHEADER h{};
    h.hPrinter = printer_;
    h.pszPrinterName = const_cast<LPWSTR>(kPrinter);
    h.pdmIn = dm;
    h.pdmOut = reinterpret_cast<DEVMODEW *>(out.data());
    h.cbOut = mcb_->iDevmodeSize;
    h.fMode = DM_MODIFY | DM_COPY;
    EXPECT_EQ(t_->DrvDocumentPropertySheets(mcb_, nullptr, reinterpret_cast<LPARAM>(&h)), 1);
    auto result = reinterpret_cast<DM_AREA *>(out.data());
    EXPECT_EQ(result->dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(result->iOrientation, 1);
    EXPECT_EQ(result->dm.dmCopies, 9999);
    EXPECT_EQ(out[mcb_->iDevmodeSize], 0xEE);

    // A foreign DEVMODE of public fields only, converted.
    std::vector<BYTE> pub(in.begin(), in.begin() + 220);
    auto p = reinterpret_cast<DEVMODEW *>(pub.data());
    p->dmDriverExtra = 0;
    p->dmDriverVersion = 0x300;
    p->dmCopies = 3;
    LONG size = LONG(mcb_->iDevmodeSize);
    std::vector<BYTE> conv(L_, 0);
    EXPECT_TRUE(t_->DrvConvertDevMode(mcb_, const_cast<LPWSTR>(kPrinter), p, reinterpret_cast<DEVMODEW *>(conv.data()),
                                      &size, CDM_CONVERT));
    auto c = reinterpret_cast<DM_AREA *>(conv.data());
    EXPECT_EQ(c->dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(c->dm.dmCopies, 3);
    EXPECT_EQ(c->dm.dmDriverExtra, mcb_->iDevmodeSize - 220);
}

TEST_F(WithModel, InitialisedPrinterKeepsItsStickySettings) {
    EXPECT_EQ(t_->DrvPrinterEvent(mcb_, const_cast<LPWSTR>(kPrinter), 3, 0, 0), 1);
    const DWORD ps = mcb_->iSaveDevmodeSize - mcb_->iDevmodeSize;
    DWORD size = 0;
    ASSERT_TRUE(mcb_->GetPrinterDataFromRegistry(printer_, &size, nullptr));
    EXPECT_EQ(size, ps);

    // A stored setting survives an upgrade and is read by the next request.
    std::vector<BYTE> area(mcb_->lpDefaultDevmode + mcb_->iDevmodeSize, mcb_->lpDefaultDevmode + mcb_->iSaveDevmodeSize);
    area[8] = 0x55;   // iPrinterMemory
    ASSERT_TRUE(mcb_->SavePrinterDataToRegistry(printer_, area.data(), ps));
    DRIVER_UPGRADE_INFO_1 up{const_cast<LPWSTR>(kPrinter), nullptr};
    EXPECT_TRUE(t_->DrvUpgradePrinter(mcb_, 1, reinterpret_cast<BYTE *>(&up)));
    std::vector<BYTE> block(L_, 0);
    EXPECT_EQ(t_->GetFullDeviceMode(mcb_, printer_, block.data(), nullptr, nullptr), 1);
    EXPECT_EQ(block[mcb_->iDevmodeSize + 8], 0x55);
}

TEST_F(WithModel, ADevmodeTravelsToTheDriverAndBackWithEveryPrivateSetting) {
    // With the modules as shipped both halves lay the block out alike:
    // the watermark add-on's area included.
    EXPECT_EQ(mcb_->iDevmodeSize, 2120u);
    EXPECT_EQ(mcb_->iSaveDevmodeSize, 2868u);
    EXPECT_EQ(L_, 5084u);
    const _ADDONREC *watermark = nullptr;
    for (DWORD i = 0; i < mcb_->iNumberOfAddOns; ++i) {
        const _ADDONREC &r = MCBAddOns(mcb_)[i];
        if (r.lpAddOnDesc && r.lpAddOnDesc->iAddOnId == ADDON_ID_WATERMARK)
            watermark = &r;
    }
    ASSERT_NE(watermark, nullptr);

    // The private bytes two DEVMODEs differ in, by offset.
    const DWORD size = mcb_->iDevmodeSize;
    auto privateDiff = [size](const std::vector<BYTE> &a, const std::vector<BYTE> &b) {
        std::vector<DWORD> at;
        for (DWORD i = sizeof(DEVMODEW); i < size; ++i)
            if (a[i] != b[i])
                at.push_back(i);
        return at;
    };
    auto convert = [&](const std::vector<BYTE> &in) {
        std::vector<BYTE> out(size, 0);
        LONG n = LONG(size);
        EXPECT_TRUE(t_->DrvConvertDevMode(mcb_, const_cast<LPWSTR>(kPrinter),
                                          reinterpret_cast<DEVMODEW *>(const_cast<BYTE *>(in.data())),
                                          reinterpret_cast<DEVMODEW *>(out.data()), &n, CDM_CONVERT));
        return out;
    };

    // The UI core writes a booklet job with a watermark on its first page.
    std::vector<BYTE> chosen = Defaults();
    reinterpret_cast<DM_AREA *>(chosen.data())->iJFOption = 2;
    const DWORD mark[6] = {3, 0, 0, 1, 1, 1};
    std::memcpy(chosen.data() + watermark->iOffsetDM, mark, sizeof mark);
    const std::vector<BYTE> ui = convert(chosen);
    EXPECT_EQ(privateDiff(ui, chosen), std::vector<DWORD>{});

    // The graphics library takes its private part whole.
    auto dc = plat::PrinterDC::Create({.deviceName = kPrinter, .devmode = reinterpret_cast<const DEVMODEW *>(ui.data())});
    ASSERT_NE(dc, nullptr) << GetLastError();
    PDEV *pdev = reinterpret_cast<PDEV *>(dc->dhpdev());
    EXPECT_EQ(pdev->lpMCB->iCompleteDevmodeSize, L_);
    const BYTE *live = PdevSettings(pdev);
    const std::vector<BYTE> driver(live, live + size);
    dc.reset();
    EXPECT_EQ(privateDiff(driver, ui), std::vector<DWORD>{});

    // And what the driver holds comes back to the UI core whole.
    EXPECT_EQ(privateDiff(convert(driver), driver), std::vector<DWORD>{});

    // On a system that names no country both halves default to Letter,
    // and to the same private settings.
    dc = plat::PrinterDC::Create({.deviceName = kPrinter});
    ASSERT_NE(dc, nullptr) << GetLastError();
    const BYTE *kernelDefaults = PdevSettings(reinterpret_cast<PDEV *>(dc->dhpdev()));
    const std::vector<BYTE> kernel(kernelDefaults, kernelDefaults + size);
    dc.reset();
    EXPECT_EQ(reinterpret_cast<const DEVMODEW *>(kernel.data())->dmPaperSize, DMPAPER_LETTER);
    EXPECT_EQ(reinterpret_cast<const DEVMODEW *>(mcb_->lpDefaultDevmode)->dmPaperSize, DMPAPER_LETTER);
    EXPECT_EQ(privateDiff(kernel, Defaults()), std::vector<DWORD>{});
}

}  // namespace
