// User-defined papers: the stored records as printer data or a file, the
// codes and UI indices they get after the model's papers, damaged stores,
// adding a paper, and the two halves' ways of loading them.
#include "model_test_util.h"
#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "printer_setup.h"
#include "userpaper.h"

using namespace modeltest;

namespace {

// Tests papers the user defines, which are stored as plain records one after another, in printer
// data or in a file that printer data names. The fixture defines a printer and puts its handle in
// the settings block, because the callbacks find the store through that handle. Both halves keep
// what they have loaded: the user half is made to read again by UPMOverrideStorageForTests, the
// kernel half by FreeStorage. Tests that change the store behind their backs need those calls.
const char16_t *const kPrinter = u"Tavik OV 910";

// Builds one stored record. Row is the model paper whose trays and margins the new paper borrows,
// and -1 means none.
_UPM_PAPER Record(const char16_t *name, LONG width, LONG length, LONG row) {
    _UPM_PAPER r{};
    plat::wcopy(r.wszName, 64, name);
    r.iWidth = width;
    r.iLength = length;
    r.iEquivalentRow = row;
    // A mark in a word the model does not interpret. The name takes words 0 to 31, width and
    // length 32 and 33, so this is word 37 when the metrics are read.
    r.dwKept[3] = 0x5a5a;
    return r;
}

std::string Bytes(std::initializer_list<_UPM_PAPER> records) {
    std::string s;
    for (const _UPM_PAPER &r : records)
        s.append(reinterpret_cast<const char *>(&r), sizeof r);
    return s;
}

class UserPapers : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops what an earlier test loaded or overrode before this printer is set up.
        UPMOverrideStorageForTests(-1, 0);
        mcb = McbFor("wm");
        ASSERT_NE(mcb, nullptr);
        plat::spooler::PrinterDefinition def = ov910tools::Ov910Definition(kPrinter, OV_DRIVER_DIR);
        def.config_file.clear();
        ASSERT_TRUE(plat::spooler::DefinePrinter(def));
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer, &all));
        block = DefaultBlock(mcb);
        SetPrinterHandle(block, printer);
    }
    void TearDown() override {
        UPMOverrideStorageForTests(-1, 0);
        ClosePrinter(printer);
        plat::spooler::RemovePrinter(kPrinter);
    }

    void SetPrinterHandle(std::vector<BYTE> &b, HANDLE h) {
        auto ss = reinterpret_cast<SS_AREA *>(b.data() + mcb->iSaveDevmodeSize);
        // The block holds the handle as a LONG, so only its low 32 bits are kept.
        ss->hPrinter = static_cast<LONG>(reinterpret_cast<uintptr_t>(h));
    }
    // Writes the bytes straight to the spooler, past the checks of UPMAddPaper, so damaged stores
    // can be made as well.
    void Store(const std::string &bytes, DWORD type = REG_BINARY) {
        ASSERT_EQ(SetPrinterDataW(printer, UPM_VALUE_NAME, type, reinterpret_cast<const BYTE *>(bytes.data()),
                                  static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        UPMOverrideStorageForTests(-1, 0);  // this process reads it afresh
    }
    std::string Stored() {
        DWORD type = 0, needed = 0;
        // The first call has no buffer and only learns the size; the second fetches the bytes.
        GetPrinterDataW(printer, UPM_VALUE_NAME, &type, nullptr, 0, &needed);
        std::string s(needed, '\0');
        GetPrinterDataW(printer, UPM_VALUE_NAME, &type, reinterpret_cast<BYTE *>(s.data()), needed, &needed);
        return s;
    }
    int Count() { return UPMUserModePapers.GetPaperCount(mcb, block.data()); }
    std::u16string Name(int i) {
        WCHAR name[64] = {};
        // A dash stands for a refused index, so it cannot be taken for an empty name.
        return UPMUserModePapers.GetPaperName(mcb, block.data(), i, name, 64) ? std::u16string(name) : u"-";
    }

    _MCB *mcb = nullptr;
    HANDLE printer = nullptr;
    std::vector<BYTE> block;
};

TEST_F(UserPapers, StoredPapersFollowTheModelPapers) {
    Store(Bytes({Record(u"Kvittering", 1200, 2400, 4), Record(u"Plakat", 3000, 4000, 23)}));
    // The default block has no printer behind it.
    EXPECT_EQ(UPMUserModePapers.GetPaperCount(mcb, mcb->lpDefaultDevmode), 0);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Name(1), u"Plakat");
    LONG words[47];
    ASSERT_TRUE(UPMUserModePapers.GetPaperMetrics(mcb, block.data(), 1, words));
    EXPECT_EQ(words[32], 3000);
    EXPECT_EQ(words[37], 0x5a5a);  // kept as stored
    EXPECT_EQ(words[44], 459);
    EXPECT_FALSE(UPMUserModePapers.GetPaperMetrics(mcb, block.data(), 2, words));

    // Row 4 is A4; row 23 is no row of the model's.
    EXPECT_EQ(UPMUserModePapers.GetEquivalentPaperType(mcb, block.data(), 458), 9);
    EXPECT_EQ(UPMUserModePapers.GetEquivalentPaperType(mcb, block.data(), 459), 459);
    EXPECT_EQ(UPMUserModePapers.GetEquivalentPaperType(mcb, block.data(), 5), 5);

    BOOL invalid;
    EXPECT_EQ(MapPaperValue(mcb, block.data(), 459, MAP_DM_TO_UI, 0, &invalid), 24);
    EXPECT_EQ(MapPaperValue(mcb, block.data(), 23, MAP_UI_TO_DM, 0, &invalid), 458);

    // A DEVMODE that names the paper by size only gets the user paper.
    DM_AREA *d = Dm(block);
    d->dm.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
    // 1200 x 2400 units in tenths of a millimetre: 1200 * 254 / 300 = 1016 and 2400 * 254 / 300 =
    // 2032.
    d->dm.dmPaperWidth = 1016;
    d->dm.dmPaperLength = 2032;
    PaperSizeDmToUicb(mcb, block.data(), block.data());
    EXPECT_EQ(d->iPaperSize, 23);
}

TEST_F(UserPapers, NamesAreBoundedAndAlwaysTerminated) {
    _UPM_PAPER r = Record(u"", 1200, 2400, -1);
    // 40 characters fit the 64-character field, and the zeros behind them end the name, so the
    // record is valid though the name is long.
    for (int i = 0; i < 40; ++i)
        r.wszName[i] = static_cast<WCHAR>(u'a' + i % 26);
    Store(Bytes({r}));
    ASSERT_EQ(Count(), 1);
    // The caller offers 64 characters but gets at most 31 and the terminator. In the buffer of 5
    // below, four characters and the terminator fit.
    EXPECT_EQ(Name(0).size(), 31u);
    WCHAR small[5];
    ASSERT_TRUE(UPMUserModePapers.GetPaperName(mcb, block.data(), 0, small, 5));
    EXPECT_EQ(std::u16string(small), u"abcd");
}

TEST_F(UserPapers, DamagedStoresAreRefusedWholeAndKeptAsTheyAre) {
    _UPM_PAPER unterminated = Record(u"", 1200, 2400, -1);
    for (WCHAR &c : unterminated.wszName)
        c = u'x';
    // A good record comes first in the cases that hold records, so a count of 0 shows that one bad
    // record rejects its neighbours too.
    const std::string good = Bytes({Record(u"God", 1200, 2400, 4)});
    struct {
        const char *what;
        std::string bytes;
        DWORD type;
    } cases[] = {
        {"a part of a record", good + std::string(10, '\0'), REG_BINARY},
        {"a name without its end", good + Bytes({unterminated}), REG_BINARY},
        {"no width", good + Bytes({Record(u"Nul", 0, 2400, -1)}), REG_BINARY},
        {"a length no DEVMODE carries", good + Bytes({Record(u"Lang", 1200, UPM_MAX_SIDE + 1, -1)}), REG_BINARY},
        {"a negative length", good + Bytes({Record(u"Minus", 1200, -5, -1)}), REG_BINARY},
        {"a file name where records belong", std::string("P\0A\0\0\0", 6), REG_SZ},
    };
    for (const auto &c : cases) {
        Store(c.bytes, c.type);
        EXPECT_EQ(Count(), 0) << c.what;
        // Clears the old error, so the code checked below must come from this call.
        SetLastError(0);
        EXPECT_FALSE(UPMAddPaper(mcb, printer, u"Ny", 1200, 2400, -1)) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << c.what;
        // The failed add must not write its own records over bytes it could not read.
        EXPECT_EQ(Stored(), c.bytes) << c.what;
    }
}

TEST_F(UserPapers, RecordsBeyondTheRoomAreNotRead) {
    std::string bytes;
    for (int i = 0; i < 20; ++i)
        bytes += Bytes({Record(plat::to_u16("P" + std::to_string(i)).c_str(), 1200 + i, 2400, -1)});
    Store(bytes);
    EXPECT_EQ(Count(), UPM_DEFAULT_MAX_PAPERS);
    // Index 15 is still readable although 20 records are stored: the first ones are kept and the
    // surplus is left out.
    EXPECT_EQ(Name(15), u"P15");
    SetLastError(0);
    EXPECT_FALSE(UPMAddPaper(mcb, printer, u"Ny", 1200, 2400, -1));
    // When the room is full, adding is refused instead of dropping a stored paper.
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
}

TEST_F(UserPapers, AddingAPaperKeepsTheOthersAndRefusesWhatItCannotStore) {
    Store(Bytes({Record(u"Kvittering", 1200, 2400, 4)}));
    ASSERT_EQ(Count(), 1);
    ASSERT_TRUE(UPMAddPaper(mcb, printer, u"Plakat", 3000, 4000, 3));
    EXPECT_EQ(Count(), 2);  // this process sees it at once
    EXPECT_EQ(Name(0), u"Kvittering");
    // The new paper is second, so its code is 458 + 1. Its row 3 is A3, which has code 8.
    EXPECT_EQ(UPMUserModePapers.GetEquivalentPaperType(mcb, block.data(), 459), 8);
    EXPECT_EQ(Stored().size(), 2 * UPM_RECORD_SIZE);

    SetLastError(0);
    // Names are compared without regard to case, so this one collides with Plakat.
    EXPECT_FALSE(UPMAddPaper(mcb, printer, u"plakat", 1000, 1000, -1));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A width of 0, a length above the limit, and two rows that cannot be an equivalent: 22 is the
    // custom paper, which has no size of its own, and 23 lies beyond the model's rows.
    for (auto [w, l, row] : {std::tuple{0, 100, -1}, {100, UPM_MAX_SIDE + 1, -1}, {100, 100, 22}, {100, 100, 23}})
        EXPECT_FALSE(UPMAddPaper(mcb, printer, u"Anden", w, l, row)) << w << "x" << l << " row " << row;
    EXPECT_FALSE(UPMAddPaper(mcb, printer, u"Et navn der er alt for langt til feltet", 100, 100, -1));
    EXPECT_EQ(Count(), 2);

    // Printer data is written only with the right to change the printer.
    HANDLE user = nullptr;
    // Without defaults the handle carries only the right to use the printer.
    ASSERT_TRUE(OpenPrinterW(kPrinter, &user, nullptr));
    EXPECT_FALSE(UPMAddPaper(mcb, user, u"Tredje", 1000, 1000, -1));
    ClosePrinter(user);
    EXPECT_EQ(Stored().size(), 2 * UPM_RECORD_SIZE);
}

TEST_F(UserPapers, FileStoreInTheSystemDirectory) {
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(BuildDataBaseFileName(path, MAX_PATH, u"A/B\\C"));
    WCHAR sys[MAX_PATH];
    UINT n = GetSystemDirectoryW(sys, MAX_PATH);
    // Both kinds of slash become underscores, so the name cannot lead out of the system directory.
    EXPECT_EQ(std::u16string(path), std::u16string(sys, n) + u"\\A_B_C.upm");
    EXPECT_FALSE(BuildDataBaseFileName(path, MAX_PATH, u""));
    EXPECT_FALSE(BuildDataBaseFileName(path, 20, u"PAPERDEF"));

    UPMOverrideStorageForTests(UPM_MODE_FILE, 4);
    EXPECT_EQ(Count(), 0);  // no file yet
    ASSERT_TRUE(UPMAddPaper(mcb, printer, u"Kort", 1200, 1800, 7));
    ASSERT_TRUE(BuildDataBaseFileName(path, MAX_PATH, UPM_DEFAULT_BASE_NAME));
    std::string file;
    ASSERT_TRUE(plat::store::ReadWholeFile(plat::store::HostPath(path), file, 4096));
    EXPECT_EQ(file.size(), UPM_RECORD_SIZE);
    // The name is eight characters and a terminator at two bytes each, so 18. The explicit length
    // is needed because the literal contains zero bytes.
    EXPECT_EQ(Stored(), std::string("P\0A\0P\0E\0R\0D\0E\0F\0\0\0", 18));  // printer data names the file
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Name(0), u"Kort");

    // The kernel half finds the file through printer data.
    EXPECT_EQ(UPMKernelModePapers.GetPaperCount(mcb, block.data()), 1);
    // Releases the loaded copy, so the kernel half does not carry this file's papers into later
    // tests.
    UPMKernelModePapers.FreeStorage();

    // A damaged file is refused and left alone.
    file.resize(100);
    ASSERT_TRUE(plat::store::WriteFileAtomic(plat::store::HostPath(path), file.data(), file.size()));
    // Setting the same mode again makes this process forget the paper it has loaded and read the
    // damaged file.
    UPMOverrideStorageForTests(UPM_MODE_FILE, 4);
    EXPECT_EQ(Count(), 0);
    EXPECT_FALSE(UPMAddPaper(mcb, printer, u"Ny", 1200, 1800, -1));
    std::string after;
    ASSERT_TRUE(plat::store::ReadWholeFile(plat::store::HostPath(path), after, 4096));
    EXPECT_EQ(after, file);
}

TEST_F(UserPapers, KernelHalfLoadsForEachMappingAndNeedsAPrinter) {
    Store(Bytes({Record(u"Kvittering", 1200, 2400, 4)}));
    const ModelUserPapers &k = UPMKernelModePapers;
    std::vector<BYTE> noPrinter = DefaultBlock(mcb);
    EXPECT_EQ(k.GetPaperCount(mcb, noPrinter.data()), 0);
    EXPECT_EQ(k.GetPaperCount(mcb, block.data()), 1);
    const std::string two = Bytes({Record(u"Kvittering", 1200, 2400, 4), Record(u"Plakat", 3000, 4000, -1)});
    // Written directly rather than with Store, which would also reset the loaded papers. The count
    // stays 1 until FreeStorage, so papers do not change in the middle of a mapping.
    ASSERT_EQ(SetPrinterDataW(printer, UPM_VALUE_NAME, REG_BINARY, reinterpret_cast<const BYTE *>(two.data()),
                              static_cast<DWORD>(two.size())),
              ERROR_SUCCESS);
    EXPECT_EQ(k.GetPaperCount(mcb, block.data()), 1);
    k.FreeStorage();
    EXPECT_EQ(k.GetPaperCount(mcb, block.data()), 2);
    k.FreeStorage();
}

// The model describes a user paper the paper tables lack: its size with
// the printable area of its equivalent paper.
TEST_F(UserPapers, GenericCallbackDescribesUserPapers) {
    Store(Bytes({Record(u"Kvittering", 1200, 2400, 4), Record(u"Uden", 2000, 3000, -1)}));
    DM_AREA *d = Dm(block);
    PAPERMETRICS m{};
    d->iOrientation = 0;
    ASSERT_EQ(mcb->ModelGenericCallBack(mcb, nullptr, block.data(), 23, 6, &m), 1);
    // A4 portrait: 2480 x 3506, printable 2336 x 3376 from 71, 75.
    EXPECT_EQ(m.iWidth, 1200);
    EXPECT_EQ(m.iLength, 2400);
    // The unprintable border is taken over in units, not scaled: 2480 - 2336 = 144 across and 3506
    // - 3376 = 130 down.
    EXPECT_EQ(m.iPrintableWidth, 1200 - 144);
    EXPECT_EQ(m.iPrintableLength, 2400 - 130);
    EXPECT_EQ(m.iLeft, 71);
    d->iOrientation = 1;
    ASSERT_EQ(mcb->ModelGenericCallBack(mcb, nullptr, block.data(), 23, 6, &m), 1);
    // Landscape swaps the sides, so the width is the stored length, and the left margin is that of
    // A4 landscape.
    EXPECT_EQ(m.iWidth, 2400);
    EXPECT_EQ(m.iLeft, 59);
    EXPECT_EQ(mcb->ModelGenericCallBack(mcb, nullptr, block.data(), 25, 6, &m), 0);

    // By code, as the PCL core asks: no equivalent gives Letter's margins.
    struct {
        void *settings;
        PAPERMETRICS *metrics;
    } q{block.data(), &m};
    d->dm.dmPaperSize = 459;
    // iOrientation is still 1 from above. The width of 2000 expected below shows that this request
    // goes by the DEVMODE's orientation instead.
    d->dm.dmOrientation = DMORIENT_PORTRAIT;
    ASSERT_EQ(mcb->ModelGenericCallBack(mcb, nullptr, block.data(), 0, 2, &q), 1);
    EXPECT_EQ(m.iWidth, 2000);
    // Letter leaves 75 units free on each side, 150 in all.
    EXPECT_EQ(m.iPrintableWidth, 2000 - 150);
    // The two user papers have the codes 458 and 459, so 460 names none and the request returns 0.
    d->dm.dmPaperSize = 460;
    EXPECT_EQ(mcb->ModelGenericCallBack(mcb, nullptr, block.data(), 0, 2, &q), 0);
    EXPECT_EQ(mcb->ModelGenericCallBack(mcb, nullptr, block.data(), 0, 3, &q), 0);
}

}  // namespace
