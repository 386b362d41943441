// The front end against a fixture graphics library that records the
// engine's calls: enable, reset and teardown order, and refusals.

#include <gtest/gtest.h>

#include "fixture_driver.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "plat/testing.h"

namespace {

// Drives plat::PrinterDC through creation, Reset and destruction, and compares the text log kept
// by the loaded library with an exact expected string, so a missing, extra or reordered driver
// call fails a test. In that log #n is the number of a PDEV, and #1>#2 names the old and the new
// one in a reset. The fixture class loads the library, looks up its control exports and arms
// failures through flags; the tests open a DC, act on it, then read the log with Calls(), which
// also empties it. Every expected string therefore covers only what happened since the previous
// look.
const HANDLE kPrinter = reinterpret_cast<HANDLE>(uintptr_t{0x2A});

// Shares one loaded library and its log among the helpers. Arm failures with Fail or Restart, not
// by setting flags_ alone, because the library learns the flags only through reset_.
class FrontEnd : public ::testing::Test {
protected:
    // The live object counts are taken before a test opens a DC, so TearDown can compare against
    // them whatever else the process holds.
    void SetUp() override {
        path_ = plat::to_u16(std::string(OV_TEST_BINARY_DIR) + "/fixture/DDIFIX.DLL");
        // Held for the whole test, so the log outlives the front end's own
        // loads of the library.
        fixture_ = LoadLibraryW(path_.c_str());
        ASSERT_NE(fixture_, nullptr) << GetLastError();
        log_ = reinterpret_cast<const char *(*)()>(GetProcAddress(fixture_, "FixtureLog"));
        reset_ = reinterpret_cast<void (*)(int)>(GetProcAddress(fixture_, "FixtureReset"));
        start_ = reinterpret_cast<void (*)()>(GetProcAddress(fixture_, "FixtureStart"));
        lastPrinter_ = reinterpret_cast<HANDLE (*)()>(GetProcAddress(fixture_, "FixtureLastPrinter"));
        driverName_ =
            reinterpret_cast<const WCHAR *(*)()>(GetProcAddress(fixture_, "FixtureDriverName"));
        ASSERT_TRUE(log_ && reset_ && start_ && lastPrinter_ && driverName_);
        start_();
        surfaces_ = plat::LiveSurfaces();
        palettes_ = plat::LivePalettes();
        devices_ = plat::LiveDevices();
    }
    // Runs after the test body has returned, so DCs held in its local unique_ptrs are already
    // destroyed when the counts are compared.
    void TearDown() override {
        // Whatever a test did, every engine object went with its DC.
        EXPECT_EQ(plat::LiveSurfaces(), surfaces_);
        EXPECT_EQ(plat::LivePalettes(), palettes_);
        EXPECT_EQ(plat::LiveDevices(), devices_);
        FreeLibrary(fixture_);
    }

    // Names the library by full path and passes a printer handle, so no printer has to be defined.
    // Without a devmode the log shows EnablePDEV with no copies= part.
    std::unique_ptr<plat::PrinterDC> Open(const DEVMODEW *devmode = nullptr) {
        return plat::PrinterDC::Create(
            {.deviceName = u"OV 910", .devmode = devmode, .hPrinter = kPrinter, .driverPath = path_.c_str()});
    }
    // The calls recorded since the last look.
    std::string Calls() {
        // The text is copied out before reset_ clears the log. Passing flags_ again keeps an armed
        // failure in force across looks.
        std::string s = log_();
        reset_(flags_);
        return s;
    }
    // Sets flags_ first, because Calls hands them to the library; the log read on the way is
    // dropped, so the next look starts after this point.
    void Fail(int flags) {
        flags_ = flags;
        Calls();
    }
    // A fresh log and PDEV numbers from 1.
    void Restart(int flags) {
        start_();
        Fail(flags);
    }

    // Open passes a pointer into this string, so it must stay unchanged while a DC is being
    // created.
    std::u16string path_;
    HMODULE fixture_ = nullptr;
    const char *(*log_)() = nullptr;
    void (*reset_)(int) = nullptr;
    void (*start_)() = nullptr;
    HANDLE (*lastPrinter_)() = nullptr;
    const WCHAR *(*driverName_)() = nullptr;
    int flags_ = 0;
    size_t surfaces_ = 0, palettes_ = 0, devices_ = 0;
};

TEST_F(FrontEnd, EnablesInOrderAndTearsDown) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    // DDI_DRIVER_VERSION_NT5 shows as 0x30000. The surface is enabled only after CompletePDEV has
    // given the driver its device handle.
    EXPECT_EQ(Calls(), "EnableDriver(0x30000) EnablePDEV#1 CompletePDEV#1 EnableSurface#1");

    // What the driver reported and made.
    EXPECT_EQ(dc->gdiInfo().ulTechnology, DT_RASPRINTER);
    EXPECT_EQ(dc->gdiInfo().ulHorzRes, 4960u);
    EXPECT_EQ(dc->devInfo().flGraphicsCaps, GCAPS_DONTJOURNAL);
    plat::PaletteInfo pal;
    ASSERT_TRUE(plat::GetPaletteInfo(dc->devInfo().hpalDefault, &pal));
    EXPECT_EQ(pal.colors, (std::vector<ULONG>{0x000000, 0xFFFFFF}));
    for (int i = 0; i < static_cast<int>(HS_DDI_MAX); ++i) EXPECT_EQ(dc->patterns()[i], nullptr);
    EXPECT_EQ(lastPrinter_(), kPrinter);
    EXPECT_EQ(dc->printer(), kPrinter);

    SURFOBJ *pso = dc->surface();
    ASSERT_NE(pso, nullptr);
    EXPECT_EQ(pso->hsurf, dc->hsurf());
    EXPECT_EQ(pso->hdev, dc->hdev());
    EXPECT_EQ(pso->dhpdev, dc->dhpdev());
    // 4960 pixels at one bit each take 4960 / 8 = 620 bytes, already a multiple of four, so the
    // row needs no padding.
    EXPECT_EQ(pso->lDelta, 620);
    plat::SurfaceInfo info;
    ASSERT_TRUE(plat::GetSurfaceInfo(dc->hsurf(), &info));
    EXPECT_EQ(info.hooks, 0x40Bu);
    EXPECT_TRUE(info.banding);
    EXPECT_EQ(info.locks, 1u);

    // The driver learns its own file from its device handle.
    WCHAR loaded[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(fixture_, loaded, MAX_PATH), 0u);
    EXPECT_EQ(std::u16string(driverName_()), std::u16string(loaded));
    EXPECT_EQ(std::u16string(dc->driverPath()), std::u16string(loaded));
    EXPECT_EQ(std::u16string(EngGetDriverName(dc->hdev())), std::u16string(loaded));

    // The DDI table as the driver hooked it.
    EXPECT_NE(dc->ddi(INDEX_DrvResetPDEV), nullptr);
    EXPECT_EQ(dc->ddi(INDEX_DrvStartDoc), nullptr);
    // INDEX_LAST lies one past the last DDI function, so this checks the bound of the lookup,
    // while the line before checks a function the driver does not hook.
    EXPECT_EQ(dc->ddi(INDEX_LAST), nullptr);

    // Saved now because dc is null after the reset, and the dead handle is still to be looked up.
    HDEV hdev = dc->hdev();
    dc.reset();
    EXPECT_EQ(Calls(), "DisableSurface#1 DisablePDEV#1 DisableDriver");
    // The device handle dies with its PDEV.
    EXPECT_EQ(EngGetDriverName(hdev), nullptr);
}

TEST_F(FrontEnd, DeviceSurfaceOfAVectorPdev) {
    // Armed before Open, since the driver chooses the kind of surface while the DC is being
    // created.
    Fail(kFixDeviceSurface);
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    plat::SurfaceInfo info;
    ASSERT_TRUE(plat::GetSurfaceInfo(dc->hsurf(), &info));
    EXPECT_EQ(info.so.iType, STYPE_DEVICE);
    EXPECT_EQ(info.so.dhsurf, reinterpret_cast<DHSURF>(dc->dhpdev()));
    EXPECT_EQ(info.so.dhpdev, dc->dhpdev());
    EXPECT_EQ(info.hooks, 0x4FBu);
    EXPECT_FALSE(info.banding);
}

TEST_F(FrontEnd, OneLoadServesEveryDcAndTheEngineVersionIsHandedOn) {
    plat::SetEngineVersion(DDI_DRIVER_VERSION_NT4);
    auto a = Open();
    auto b = Open();
    // Put back before the ASSERT below, which may leave the test early; the version is set for the
    // engine as a whole and would otherwise carry over into later tests.
    plat::SetEngineVersion(DDI_DRIVER_VERSION_NT5);
    ASSERT_TRUE(a && b);
    // The second DC adds no EnableDriver: the driver is enabled once, and only the PDEV and
    // surface are made per DC.
    EXPECT_EQ(Calls(),
              "EnableDriver(0x20000) EnablePDEV#1 CompletePDEV#1 EnableSurface#1 "
              "EnablePDEV#2 CompletePDEV#2 EnableSurface#2");
    EXPECT_NE(a->hdev(), b->hdev());
    a.reset();
    EXPECT_EQ(Calls(), "DisableSurface#1 DisablePDEV#1");
    b.reset();
    EXPECT_EQ(Calls(), "DisableSurface#2 DisablePDEV#2 DisableDriver");
    // A later DC loads the library afresh, with the engine's version now.
    auto c = Open();
    ASSERT_NE(c, nullptr);
    // The first 21 characters are exactly the EnableDriver entry; the PDEV number after it is not
    // checked here.
    EXPECT_EQ(Calls().substr(0, 21), "EnableDriver(0x30000)");
}

TEST_F(FrontEnd, TheDriverGetsACopyOfTheDevmode) {
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmCopies = 3;
    auto dc = Open(&dm);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(Calls(), "EnableDriver(0x30000) EnablePDEV#1(copies=3) CompletePDEV#1 EnableSurface#1");
    EXPECT_EQ(dm.dmCopies, 3);  // the driver changed only its copy

    // A DEVMODE too short to name its fields is refused before the driver
    // sees it.
    DEVMODEW tiny{};
    // In DEVMODEW dmSize ends at byte 70 (64 for the device name, then three WORDs), while
    // dmFields starts at byte 72, so 70 bytes stop short of it.
    tiny.dmSize = 70;
    SetLastError(0);
    EXPECT_EQ(Open(&tiny), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The empty log shows the check comes even before EnableDriver.
    EXPECT_EQ(Calls(), "");
}

TEST_F(FrontEnd, ResetReplacesThePdevInOrder) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    Calls();
    HDEV oldDev = dc->hdev();
    DHPDEV oldPdev = dc->dhpdev();
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmCopies = 2;
    ASSERT_TRUE(dc->Reset(&dm)) << GetLastError();
    // The old PDEV stays whole until ResetPDEV has accepted the new one, so a refusal up to that
    // point can still be undone. Only then is the old one taken down, and the new one completed
    // and given its surface.
    EXPECT_EQ(Calls(),
              "EnablePDEV#2(copies=2) ResetPDEV#1>#2 DisableSurface#1 DisablePDEV#1 "
              "CompletePDEV#2 EnableSurface#2");
    EXPECT_TRUE(dc->valid());
    EXPECT_NE(dc->hdev(), oldDev);
    EXPECT_NE(dc->dhpdev(), oldPdev);
    EXPECT_EQ(dc->surface()->dhpdev, dc->dhpdev());
    EXPECT_EQ(EngGetDriverName(oldDev), nullptr);
    dc.reset();
    EXPECT_EQ(Calls(), "DisableSurface#2 DisablePDEV#2 DisableDriver");
}

// Covers the two steps that can refuse while the old PDEV is intact. If EnablePDEV fails there is
// nothing to undo; if ResetPDEV fails the new PDEV is disabled, without ever having been
// completed.
TEST_F(FrontEnd, RefusedResetKeepsTheOldPdev) {
    struct Case {
        int flags;
        const char *calls;
        DWORD error;
    };
    const Case cases[] = {
        {kFixFailEnablePdev, "EnablePDEV#2", ERROR_CANCELLED},
        {kFixFailReset, "EnablePDEV#2 ResetPDEV#1>#2 DisablePDEV#2", ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        // Clears the previous case's failure, which would otherwise strike in Open, and restarts
        // the numbering so that each case resets #1 to #2.
        Restart(0);
        auto dc = Open();
        ASSERT_NE(dc, nullptr);
        HDEV hdev = dc->hdev();
        Fail(c.flags);
        SetLastError(0);
        EXPECT_FALSE(dc->Reset(nullptr));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_TRUE(dc->valid());
        EXPECT_EQ(dc->hdev(), hdev);
        EXPECT_NE(EngGetDriverName(hdev), nullptr);
        dc.reset();
        EXPECT_EQ(Calls(), "DisableSurface#1 DisablePDEV#1 DisableDriver");
    }
}

// Here the failure comes after the old PDEV is gone, so there is nothing to fall back to. PDEV #2
// is disabled with no DisableSurface#2, as it never had a surface.
TEST_F(FrontEnd, ResetWithoutANewSurfaceLeavesTheDcUnusable) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    Fail(kFixFailEnableSurface);
    EXPECT_FALSE(dc->Reset(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(Calls(),
              "EnablePDEV#2 ResetPDEV#1>#2 DisableSurface#1 DisablePDEV#1 CompletePDEV#2 "
              "EnableSurface#2 DisablePDEV#2");
    EXPECT_FALSE(dc->valid());
    EXPECT_EQ(dc->surface(), nullptr);
    SetLastError(0);
    EXPECT_FALSE(dc->Reset(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Calls(), "");
    dc.reset();
    // The dead DC still held the driver, so DisableDriver is the one call left for its
    // destruction.
    EXPECT_EQ(Calls(), "DisableDriver");
}

// Each log undoes, in reverse, just the steps that succeeded: a refused EnableDriver gets no
// DisableDriver, and a refused EnableSurface gets no DisableSurface. The unassociated surface was
// made, so it is disabled.
TEST_F(FrontEnd, RefusedCreationReleasesEverything) {
    struct Case {
        int flags;
        const char *calls;
        DWORD error;
    };
    const Case cases[] = {
        {kFixFailEnableDriver, "EnableDriver(0x30000)", ERROR_CANCELLED},
        {kFixFailEnablePdev, "EnableDriver(0x30000) EnablePDEV#1 DisableDriver", ERROR_CANCELLED},
        {kFixFailEnableSurface,
         "EnableDriver(0x30000) EnablePDEV#1 CompletePDEV#1 EnableSurface#1 DisablePDEV#1 DisableDriver",
         ERROR_NOT_ENOUGH_MEMORY},
        // A surface the driver never tied to its device is no device surface.
        {kFixUnassociated,
         "EnableDriver(0x30000) EnablePDEV#1 CompletePDEV#1 EnableSurface#1 DisableSurface#1 "
         "DisablePDEV#1 DisableDriver",
         ERROR_INVALID_HANDLE},
    };
    for (const Case &c : cases) {
        Restart(c.flags);
        SetLastError(0);
        EXPECT_EQ(Open(), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(Calls(), c.calls);
    }
}

TEST_F(FrontEnd, RefusesMissingLibraryAndParameters) {
    SetLastError(0);
    EXPECT_EQ(plat::PrinterDC::Create({.deviceName = u"OV 910",
                                       .hPrinter = kPrinter,
                                       .driverFolder = u"/nonexistent/folder",
                                       .driverFile = u"R38eNK.DLL"}),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    SetLastError(0);
    // A printer handle alone does not say which driver to load.
    EXPECT_EQ(plat::PrinterDC::Create({.deviceName = u"OV 910", .hPrinter = kPrinter}), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Calls(), "");
}

TEST_F(FrontEnd, OpensAPrinterByName) {
    plat::testing::ScopedStateRoot root;
    plat::spooler::PrinterDefinition def;
    def.name = u"Tavik OV 910";
    def.driver_name = u"9xx PCL5e";
    def.driver_folder = std::string(OV_TEST_BINARY_DIR) + "/fixture";
    def.driver_file = u"ddifix.dll";  // found without regard to case
    def.config_file = u"R38eNU.DLL";
    def.port = u"LPT1:";
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmCopies = 4;
    // The default DEVMODE is stored as a copy of the bytes, so setting dm.dmCopies to 5 further
    // down leaves the printer's default at 4.
    def.devmode.assign(reinterpret_cast<BYTE *>(&dm), reinterpret_cast<BYTE *>(&dm) + sizeof dm);
    ASSERT_TRUE(plat::spooler::DefinePrinter(def)) << GetLastError();

    // The printer's default DEVMODE serves when the caller gives none.
    auto dc = plat::PrinterDC::Create({.deviceName = u"Tavik OV 910"});
    ASSERT_NE(dc, nullptr) << GetLastError();
    EXPECT_EQ(Calls(), "EnableDriver(0x30000) EnablePDEV#1(copies=4) CompletePDEV#1 EnableSurface#1");
    HANDLE printer = dc->printer();
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(lastPrinter_(), printer);
    DWORD needed = 0;
    // A query with no buffer tells the handle's state by its error: ERROR_INSUFFICIENT_BUFFER
    // while it is open, ERROR_INVALID_HANDLE once it is closed.
    EXPECT_FALSE(GetPrinterW(printer, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);  // open
    dm.dmCopies = 5;
    auto other = plat::PrinterDC::Create({.deviceName = u"Tavik OV 910", .devmode = &dm});
    ASSERT_NE(other, nullptr);
    // The caller's DEVMODE wins over the printer's default. EnableDriver is missing because the
    // first DC still keeps the driver enabled.
    EXPECT_EQ(Calls(), "EnablePDEV#2(copies=5) CompletePDEV#2 EnableSurface#2");
    other.reset();
    dc.reset();
    Calls();
    // The printer opened for the DC is closed with it.
    EXPECT_FALSE(GetPrinterW(printer, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    SetLastError(0);
    EXPECT_EQ(plat::PrinterDC::Create({.deviceName = u"No such printer"}), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    // No name at all is a bad parameter, unlike the unknown name above, which is reported as a
    // printer name error.
    EXPECT_EQ(plat::PrinterDC::Create({}), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Calls(), "");
}

}  // namespace
