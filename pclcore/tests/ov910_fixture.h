// A fresh state root with the OV 910 defined through the spooler, and
// printer device contexts on it through the engine's front end: the way
// GDI reaches the graphics library and, behind it, the PCL core.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdev.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "printer_setup.h"
#include "settings_fields.h"

namespace ov910test {

inline const char16_t *const kPrinter = u"Tavik OV 910";

class Ov910 : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<plat::testing::ScopedStateRoot>();
        ASSERT_TRUE(plat::spooler::DefinePrinter(ov910tools::Ov910Definition(kPrinter, OV_DRIVER_DIR)))
            << GetLastError();
        // These tests print the printer language through the engine
        // directly, with no printer interface to name a journal: the
        // printer keeps character substitution off, so that plain jobs
        // print rather than being finished on the host.
        ASSERT_NO_FATAL_FAILURE(StoreCharSubst(0));
        pool_ = plat::PoolLiveBlocks(plat::PoolTag("Dpsh"));
        surfaces_ = plat::LiveSurfaces();
        palettes_ = plat::LivePalettes();
    }

    void TearDown() override {
        plat::SetBitmapByteLimit(0);
        // Every PDEV gave back its pool, surface and palette.
        EXPECT_EQ(plat::PoolLiveBlocks(plat::PoolTag("Dpsh")), pool_);
        EXPECT_EQ(plat::LiveSurfaces(), surfaces_);
        EXPECT_EQ(plat::LivePalettes(), palettes_);
        root_.reset();
    }

    static std::unique_ptr<plat::PrinterDC> Open(const std::vector<BYTE> &devmode = {}) {
        return plat::PrinterDC::Create(
            {.deviceName = kPrinter,
             .devmode = devmode.empty() ? nullptr
                                        : reinterpret_cast<const DEVMODEW *>(devmode.data())});
    }

    static PDEV *Pdev(const plat::PrinterDC &dc) { return reinterpret_cast<PDEV *>(dc.dhpdev()); }

    // Stores the printer-sticky settings of a default device context with
    // `fEnableCharSubst` changed, as the printer interface stores them.
    static void StoreCharSubst(LONG on) {
        StorePrinterSticky([on](PS_AREA &ps) { ps.fEnableCharSubst = on; });
    }

    // Stores the printer-sticky settings of a default device context as
    // `edit` changes them.
    static void StorePrinterSticky(const std::function<void(PS_AREA &)> &edit) {
        std::vector<BYTE> ps;
        {
            auto dc = Open();
            ASSERT_NE(dc, nullptr) << GetLastError();
            const PDEV *pdev = Pdev(*dc);
            const _MCB *mcb = pdev->lpMCB;
            const BYTE *live = PdevSettings(const_cast<PDEV *>(pdev)) + mcb->iDevmodeSize;
            ps.assign(live, live + (mcb->iSaveDevmodeSize - mcb->iDevmodeSize));
        }
        edit(*reinterpret_cast<PS_AREA *>(ps.data()));
        ASSERT_TRUE(ov910tools::StorePrinterSticky(kPrinter, ps)) << GetLastError();
    }

    // A whole DEVMODE of this driver (public and private part), as a
    // printer device context of the printer's defaults holds it.
    static std::vector<BYTE> DriverDevmode() {
        auto dc = Open();
        if (!dc)
            return {};
        PDEV *pdev = Pdev(*dc);
        const BYTE *block = PdevSettings(pdev);
        return std::vector<BYTE>(block, block + pdev->lpMCB->iDevmodeSize);
    }

    static DM_AREA &Area(std::vector<BYTE> &devmode) {
        return *reinterpret_cast<DM_AREA *>(devmode.data());
    }

    // A setting of a PDEV's live block, by its area offset.
    static LONG SS(PDEV *pdev, size_t offset) {
        LONG v;
        std::memcpy(&v, PdevSettings(pdev) + pdev->lpMCB->iSaveDevmodeSize + offset, sizeof v);
        return v;
    }

    std::unique_ptr<plat::testing::ScopedStateRoot> root_;
    size_t pool_ = 0, surfaces_ = 0, palettes_ = 0;
};

}  // namespace ov910test
