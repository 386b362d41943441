// The macro settings of a PDEV: which jobs are kept from EMF spooling, and
// what a DC reset hands on from the old PDEV to the new one.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel.h"
#include "ov910_fixture.h"
#include "plat/store.h"

namespace {

using ov910test::kPrinter;
using ov910test::Ov910;

// Checks when kernel::MacroEnablePDEV clears the EMF flag of a DEVMODE, and which settings
// DrvResetPDEV carries from one PDEV to another. The Macro fixture keeps a printer handle open,
// and SetCreateName stores the MacroCreateName value through it; the first test rewrites that
// value for each case before it calls MacroEnablePDEV with the same handle. MacroDevmode builds
// the input settings, which are then compared as a whole with an expected copy. The second test
// edits the live settings of two open PDEVs and calls the reset through the DDI table.
std::u16string DriverFile(const char *name) {
    return plat::to_u16(std::string(OV_DRIVER_DIR) + "/" + name);
}

class Macro : public Ov910 {
protected:
    void SetUp() override {
        Ov910::SetUp();
        kernel::InstallModelEnv();
        // The tests write and delete printer data through this handle, which needs administrative
        // access to the printer.
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &defaults)) << GetLastError();
    }
    void TearDown() override {
        // The handle is closed before the base fixture is torn down, the reverse of the order in
        // SetUp.
        ClosePrinter(printer_);
        Ov910::TearDown();
    }

    void SetCreateName(const std::u16string &value, bool terminated = true) {
        // The size is in bytes and counts the terminator only on request: a name of 3 characters
        // is stored as 8 bytes, or as 6 when unterminated.
        const DWORD size = static_cast<DWORD>((value.size() + (terminated ? 1 : 0)) * sizeof(WCHAR));
        ASSERT_EQ(SetPrinterDataW(printer_, u"MacroCreateName", REG_SZ,
                                  reinterpret_cast<const BYTE *>(value.c_str()), size),
                  DWORD{ERROR_SUCCESS});
    }

    HANDLE printer_ = nullptr;
};

// A fresh PDEV's settings as a DEVMODE of this driver, with the macro
// fields given.
std::vector<BYTE> MacroDevmode(std::vector<BYTE> dm, LONG mode, LONG id) {
    // The vector came in by value, so the caller's base settings stay as they were. The EMF flag
    // starts as TRUE so that a cleared flag shows.
    DM_AREA &a = *reinterpret_cast<DM_AREA *>(dm.data());
    a.iMacroMode = mode;
    a.iMacroID = id;
    a.fEMFEnabled = TRUE;
    return dm;
}

TEST_F(Macro, OverlayJobsAreKeptFromEmfSpooling) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    const std::vector<BYTE> base = DriverDevmode();
    ASSERT_FALSE(base.empty());

    // This driver's `_MCB`, over a model that describes overlays.
    _MCB mcb = *Pdev(*dc)->lpMCB;
    // Both the control block and the model root are local copies, so changing lpNewMacroInfo does
    // not touch the model data of the open PDEV.
    MODELROOT root = *mcb.lpModelData;
    static const DWORD kMacroInfo[32] = {};
    root.lpNewMacroInfo = kMacroInfo;
    mcb.lpModelData = &root;

    enum Value { NONE, EXISTING, MISSING, UNTERMINATED };
    struct Case {
        const char *what;
        // The mode and id go into the DEVMODE, value picks what MacroCreateName holds, and emf is
        // the flag expected after the call.
        LONG mode, id;
        Value value;
        bool foreign;      // dmDriverExtra of another layout
        bool noMacroInfo;  // the model has no overlays
        BOOL emf;
    };
    // The rows show which condition wins. Mode 1 without a value clears the flag, yet mode 1 with
    // an existing file leaves it set; a missing file clears it even with mode 0 and id 0.
    const Case cases[] = {
        {"create, no value", 1, 0, NONE, false, false, FALSE},
        {"no overlay", 0, 0, NONE, false, false, TRUE},
        {"uses an overlay", 0, 5, NONE, false, false, FALSE},
        {"existing file, create", 1, 0, EXISTING, false, false, TRUE},
        {"existing file, no overlay", 0, 0, EXISTING, false, false, TRUE},
        {"missing file", 0, 0, MISSING, false, false, FALSE},
        {"value without end", 0, 0, UNTERMINATED, false, false, FALSE},
        {"foreign layout", 1, 0, NONE, true, false, TRUE},
        {"model without overlays", 1, 0, NONE, false, true, TRUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Printer data outlasts a loop turn, so the value of the previous row must go before a
        // NONE row can find none.
        DeletePrinterDataW(printer_, u"MacroCreateName");
        if (c.value == EXISTING)
            SetCreateName(DriverFile("R38eNK.DLL"));
        else if (c.value == MISSING)
            SetCreateName(DriverFile("no-such-overlay.mac"));
        else if (c.value == UNTERMINATED)
            SetCreateName(std::u16string(MAX_PATH + 40, u'x'), false);

        std::vector<BYTE> dm = MacroDevmode(base, c.mode, c.id);
        if (c.foreign)
            reinterpret_cast<DEVMODEW *>(dm.data())->dmDriverExtra -= 4;
        root.lpNewMacroInfo = c.noMacroInfo ? nullptr : kMacroInfo;
        // The copy is taken after the foreign-layout change, so the two blocks may differ only in
        // the EMF flag.
        std::vector<BYTE> expected = dm;
        reinterpret_cast<DM_AREA *>(expected.data())->fEMFEnabled = c.emf;

        kernel::MacroEnablePDEV(&mcb, reinterpret_cast<DEVMODEW *>(dm.data()), printer_);
        EXPECT_EQ(reinterpret_cast<DM_AREA *>(dm.data())->fEMFEnabled, c.emf);
        EXPECT_TRUE(dm == expected);  // nothing else changed
        // The getter must return the address of the flag inside the given DEVMODE, not of a copy,
        // and for a foreign layout too.
        EXPECT_EQ(kernel::ModelGetEMFEnabled(&mcb, dm.data()),
                  &reinterpret_cast<DM_AREA *>(dm.data())->fEMFEnabled);
    }

    // No DEVMODE, no `_MCB`: nothing to do.
    kernel::MacroEnablePDEV(&mcb, nullptr, printer_);
    // The temporary vector lives until the end of the full expression, so its data is valid
    // throughout the call.
    kernel::MacroEnablePDEV(nullptr, reinterpret_cast<DEVMODEW *>(std::vector<BYTE>(base).data()),
                            printer_);
}

TEST_F(Macro, AResetKeepsTheOldPdevsMacroSettings) {
    auto oldDc = Open();
    ASSERT_NE(oldDc, nullptr) << GetLastError();
    auto newDc = Open(MacroDevmode(DriverDevmode(), 0, 0));
    ASSERT_NE(newDc, nullptr) << GetLastError();
    // These point into the PDEVs themselves: the reset sees what is written here, and the checks
    // read what it left.
    auto *from = reinterpret_cast<DM_AREA *>(PdevSettings(Pdev(*oldDc)));
    auto *to = reinterpret_cast<DM_AREA *>(PdevSettings(Pdev(*newDc)));

    from->iMacroMode = 1;
    from->iMacroID = 42;
    from->fMacroQuery = TRUE;
    from->iMacroDest = 2;
    std::memset(from->szMacro, 0, sizeof from->szMacro);
    // The name has 25 characters, so 26 are copied to include the terminator; the later loop
    // starts at index 25 for the same reason.
    std::memcpy(from->szMacro, u"C:\\Overlays\\brevpapir.mac", 26 * sizeof(WCHAR));
    // The new PDEV's name is longer: nothing of it may be left behind.
    for (WCHAR &ch : to->szMacro)
        ch = u'y';
    to->iMacroMode = 0;
    to->fEMFEnabled = TRUE;

    auto reset = newDc->ddi<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
    ASSERT_NE(reset, nullptr);
    ASSERT_TRUE(reset(oldDc->dhpdev(), newDc->dhpdev())) << GetLastError();

    EXPECT_EQ(to->iMacroMode, 1);
    EXPECT_EQ(to->iMacroID, 42);
    EXPECT_EQ(to->fMacroQuery, TRUE);
    EXPECT_EQ(to->iMacroDest, 2);
    EXPECT_EQ(std::u16string(to->szMacro), u"C:\\Overlays\\brevpapir.mac");
    for (size_t i = 25; i < MAX_PATH; ++i)
        EXPECT_EQ(to->szMacro[i], 0) << i;
    EXPECT_EQ(to->fEMFEnabled, TRUE);  // not a macro setting

    // A name that fills the whole field is cut to keep its terminator.
    for (WCHAR &ch : from->szMacro)
        ch = u'z';
    // With a MAX_PATH of 260, the 260 characters of the source must arrive as 259 and a
    // terminator.
    ASSERT_TRUE(reset(oldDc->dhpdev(), newDc->dhpdev()));
    EXPECT_EQ(std::u16string(to->szMacro), std::u16string(MAX_PATH - 1, u'z'));
}

}  // namespace
