// Device capabilities as an application asks for them: the printer
// interface library loaded by file name, its DrvDeviceCapabilities
// forwarding to the UI core, each answer checked against the model's
// tables, and the user-defined papers after the model's.
#include <cstring>
#include <string>
#include <vector>

#include "model.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "plat/testing.h"
#include "uicore_fixture.h"
#include "userpaper.h"

namespace {

const WCHAR kPrinter[] = u"Tavik OV 910";
using PFN_Caps = DWORD (*)(HANDLE, LPWSTR, WORD, void *, DEVMODEW *);

// Model units (1/300 inch) as tenths of a millimetre, as the capabilities
// round them.
LONG Tenths(LONG v) { return static_cast<LONG>((int64_t{v} * 25400 / 300 + 50) / 100); }

// Names come back in fixed slots of `chars` characters. The string is read up to its first null,
// so a name that filled its slot without a terminator would run on into the next one.
std::u16string Slot(const std::vector<WCHAR> &names, size_t i, size_t chars) {
    return std::u16string(names.data() + i * chars);
}

// Asks the capabilities through the library's exported entry, as an application would. Load must
// have succeeded before Ask, List or Devmode is used, since all three go through the loaded
// module.
class Capabilities : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::spooler::DefinePrinter(uitest::PackagedPrinter(kPrinter))) << GetLastError();
        Load();
    }
    // SetUp can stop before Load when the printer cannot be defined, and then there is no module
    // to free.
    void TearDown() override {
        if (ui_)
            FreeLibrary(ui_);
    }
    // Also called in mid-test to drop the library and load it anew after the printer's stored data
    // changed. The entry is looked up again each time because the old pointer belongs to the
    // module just freed.
    void Load() {
        if (ui_)
            FreeLibrary(ui_);
        ui_ = LoadLibraryW(plat::to_u16(std::string(OV_DRIVER_DIR) + "/R38eNU.DLL").c_str());
        ASSERT_NE(ui_, nullptr) << GetLastError();
        caps_ = reinterpret_cast<PFN_Caps>(GetProcAddress(ui_, "DrvDeviceCapabilities"));
        ASSERT_NE(caps_, nullptr);
    }
    // The DWORD answer is turned into a LONG so that a refused capability compares as -1. The name
    // is copied because the entry takes a writable string.
    LONG Ask(WORD index, void *out = nullptr, DEVMODEW *dm = nullptr) {
        std::u16string name = kPrinter;
        return static_cast<LONG>(caps_(nullptr, name.data(), index, out, dm));
    }
    // A list asked as applications do: the count first, then room for
    // exactly that many entries of `entry` bytes.  Bytes past the room
    // must stay as they were.
    template <typename T> std::vector<T> List(WORD index, size_t perEntry = 1, DEVMODEW *dm = nullptr) {
        const LONG n = Ask(index, nullptr, dm);
        // A refusal (-1) and an empty list both end here; a negative count cast to size_t would
        // ask for a huge buffer.
        if (n <= 0)
            return {};
        // Eight extra elements carry a pattern behind the real room. For two names of 64
        // characters the buffer has 136 elements, and those from 128 to 135 must still hold the
        // pattern after the call.
        std::vector<T> out(size_t(n) * perEntry + 8, T(0x5a5a));
        EXPECT_EQ(Ask(index, out.data(), dm), n) << index;
        for (size_t i = size_t(n) * perEntry; i < out.size(); ++i)
            EXPECT_EQ(out[i], T(0x5a5a)) << "written past the room of capability " << index;
        out.resize(size_t(n) * perEntry);
        return out;
    }
    // The driver's DEVMODE of the printer's settings.
    std::vector<BYTE> Devmode() {
        auto convert = reinterpret_cast<BOOL (*)(LPWSTR, DEVMODEW *, DEVMODEW *, LONG *, DWORD)>(
            GetProcAddress(ui_, "DrvConvertDevMode"));
        std::u16string name = kPrinter;
        LONG size = 0;
        // The first call has no output buffer and only reports the size needed; the second fills a
        // buffer of that size.
        convert(name.data(), nullptr, nullptr, &size, CDM_DRIVER_DEFAULT);
        std::vector<BYTE> dm(static_cast<size_t>(size));
        EXPECT_TRUE(convert(name.data(), nullptr, reinterpret_cast<DEVMODEW *>(dm.data()), &size, CDM_DRIVER_DEFAULT));
        return dm;
    }

    // Being a member, the state root exists before SetUp defines the printer and goes away only
    // after TearDown has freed the library.
    plat::testing::ScopedStateRoot root_;
    HMODULE ui_ = nullptr;
    PFN_Caps caps_ = nullptr;
};

TEST_F(Capabilities, AnswersMatchTheModelTables) {
    const MODELROOT &m = ModelData0;
    const DWORD fields = static_cast<DWORD>(Ask(1));
    for (DWORD bit : {DM_PAPERSIZE, DM_DEFAULTSOURCE, DM_COPIES, DM_DUPLEX, DM_PRINTQUALITY, DM_TTOPTION, DM_COLLATE})
        EXPECT_TRUE(fields & bit) << std::hex << bit;

    const std::vector<WORD> papers = List<WORD>(2);
    ASSERT_EQ(papers.size(), size_t(m.iNumPapers));
    for (int r = 0; r < m.iNumPapers; ++r)
        EXPECT_EQ(papers[size_t(r)], m.lpPapers[r].iCode) << r;

    // Each paper takes two values, width then length, so paper r is found at 2r and 2r + 1.
    const std::vector<LONG> sizes = List<LONG>(3, 2);
    ASSERT_EQ(sizes.size(), size_t(2 * m.iNumPapers));
    for (int r = 0; r < m.iNumPapers; ++r) {
        // The custom paper has no size of its own in the table to compare with: its size comes
        // from the DEVMODE.
        if (m.lpPapers[r].iCode == PAPER_CUSTOM)
            continue;
        EXPECT_EQ(sizes[size_t(2 * r)], Tenths(m.lpPapers[r].lpPortrait->iWidth)) << r;
        EXPECT_EQ(sizes[size_t(2 * r + 1)], Tenths(m.lpPapers[r].lpPortrait->iLength)) << r;
    }
    // A4 is paper 4, hence positions 8 and 9. The length follows the model's table and is
    // therefore 2968, not the nominal 2970.
    EXPECT_EQ(sizes[8], 2100);  // A4
    EXPECT_EQ(sizes[9], 2968);

    const std::vector<WCHAR> names = List<WCHAR>(16, 64);
    ASSERT_EQ(names.size(), size_t(64 * m.iNumPapers));
    EXPECT_EQ(Slot(names, 4, 64), u"A4");
    EXPECT_EQ(Slot(names, 22, 64), u"Brugerdefineret");

    const std::vector<WORD> bins = List<WORD>(6);
    ASSERT_EQ(bins.size(), size_t(m.iNumBins));
    for (int r = 0; r < m.iNumBins; ++r)
        EXPECT_EQ(bins[size_t(r)], m.lpBins[r].iCode);
    // Tray names have slots of 24 characters, against 64 for papers, which leaves 23 for the text
    // and one for the terminator.
    const std::vector<WCHAR> binNames = List<WCHAR>(12, 24);
    EXPECT_EQ(Slot(binNames, 0, 24), u"Auto-valg");
    EXPECT_EQ(Slot(binNames, 3, 24), u"Magasin 3 (det store ma");  // cut to end in its slot

    std::vector<std::u16string> files;
    const std::vector<WCHAR> deps = List<WCHAR>(14, 64);
    for (size_t i = 0; i < deps.size() / 64; ++i)
        files.push_back(Slot(deps, i, 64));
    std::vector<std::u16string> expected;
    // Module rows without a file are left out of the answer; the others must keep the table's
    // order.
    for (int r = 0; r < m.iNumModules; ++r)
        if (ModuleRowHasFile(m.lpModules[r]))
            expected.push_back(m.lpModules[r].lpFileName);
    EXPECT_EQ(files, expected);

    const std::vector<WCHAR> types = List<WCHAR>(21, 64);
    ASSERT_EQ(types.size(), 128u);
    EXPECT_EQ(Slot(types, 1, 64), u"EMF");

    // Single-value answers, asked without buffer or DEVMODE. Capabilities 4 and 5 pack two lengths
    // in one value: 1182 and 1749 units become 1001 and 1481 tenths of a millimetre, the first in
    // the low word and the second in the high word. An answer of -1 means that the capability is
    // refused.
    struct {
        WORD index;
        LONG answer;
    } plain[] = {
        {4, LONG(MAKELONG(WORD(Tenths(1182)), WORD(Tenths(1749))))},
        {5, LONG(MAKELONG(WORD(Tenths(3507)), WORD(Tenths(5100))))},
        {7, 1},          // duplex
        {8, 220},        // dmSize
        {9, 2120 - 220}, // dmDriverExtra
        {10, 0x401},
        {13, -1},        // every resolution's program is false
        {15, 3},
        {17, 90},
        {18, 9999},
        {19, 259},
        {20, 1},
        {22, 1},         // collation
        {25, -1}, {26, -1}, {27, -1}, {29, -1}, {30, -1}, {31, -1}, {32, -1}, {33, -1},
        {23, -1}, {24, -1}, {34, -1}, {0, -1},
    };
    for (const auto &c : plain)
        EXPECT_EQ(Ask(c.index), c.answer) << c.index;
    // Printer memory: the printer-sticky index times 1024 (no memory map).
    const auto *ps = reinterpret_cast<const PS_AREA *>(ModelData0.lpPrtStickyInitial);
    EXPECT_EQ(Ask(28), ps->iPrinterMemory * 1024);
}

TEST_F(Capabilities, CallersDevmodeDecidesOrientationAndTray) {
    std::vector<BYTE> bytes = Devmode();
    auto *dm = reinterpret_cast<DEVMODEW *>(bytes.data());
    dm->dmOrientation = DMORIENT_LANDSCAPE;
    // The orientation is set together with its flag, because dmFields tells which members of a
    // DEVMODE count.
    dm->dmFields |= DM_ORIENTATION;
    const std::vector<LONG> sizes = List<LONG>(3, 2, dm);
    // A4 in landscape: the landscape record's length and width.
    EXPECT_EQ(sizes[8], Tenths(ModelData0.lpPapers[4].lpLandscape->iLength));
    EXPECT_EQ(sizes[9], Tenths(ModelData0.lpPapers[4].lpLandscape->iWidth));
    // The custom paper: the DEVMODE's own size, turned.
    const LONG w = sizes[44], l = sizes[45];
    // Only the orientation changes back, so the custom paper (number 22, positions 44 and 45) must
    // return the same two values exchanged.
    dm->dmOrientation = DMORIENT_PORTRAIT;
    const std::vector<LONG> portrait = List<LONG>(3, 2, dm);
    EXPECT_EQ(portrait[44], l);
    EXPECT_EQ(portrait[45], w);
    // A foreign public DEVMODE of 220 bytes is read within its size.
    DEVMODEW pub{};
    pub.dmSpecVersion = 0x401;
    // dmDriverExtra stays 0, so no private driver data follows this structure. The three copies
    // asked for must not alter the answer, which is the largest number possible.
    pub.dmSize = sizeof pub;
    pub.dmFields = DM_COPIES;
    pub.dmCopies = 3;
    EXPECT_EQ(Ask(18, nullptr, &pub), 9999);
}

TEST_F(Capabilities, UserPapersFollowTheModelPapers) {
    // Another process stores a paper; this one asks for the papers.
    ModelSetEnv(ModelUserEnv());
    ModelUserEnvSetDirectory(plat::to_u16(std::string(OV_DRIVER_DIR) + "/").c_str());
    HANDLE printer = nullptr;
    // The paper is stored through this handle, so it is opened with full access and not with the
    // default.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &printer, &all));
    _MCB *mcb = GetModelDataControlBlock(kPrinter, nullptr, printer);
    ASSERT_NE(mcb, nullptr);
    ASSERT_TRUE(UPMAddPaper(mcb, printer, u"Kvittering æøå", 960, 2400, 4));
    ClosePrinter(printer);
    // This process's control blocks are dropped before the library is loaded again, so the paper
    // must be found through what was stored with the printer.
    FreeModelControlBlocks();
    Load();

    const int n = ModelData0.iNumPapers;
    const std::vector<WORD> papers = List<WORD>(2);
    ASSERT_EQ(papers.size(), size_t(n + 1));
    // User papers are appended: with n model papers, the new one sits at index n in codes, names
    // and sizes alike.
    EXPECT_EQ(papers[size_t(n)], 458);
    const std::vector<WCHAR> names = List<WCHAR>(16, 64);
    EXPECT_EQ(Slot(names, size_t(n), 64), u"Kvittering æøå");
    const std::vector<LONG> sizes = List<LONG>(3, 2);
    // 960 and 2400 units come out as 813 and 2032 tenths of a millimetre.
    EXPECT_EQ(sizes[size_t(2 * n)], Tenths(960));
    EXPECT_EQ(sizes[size_t(2 * n + 1)], Tenths(2400));

    // The printer's own DEVMODE may name the user paper: it is merged with
    // the printer at hand, so the paper is found and kept.
    std::vector<BYTE> dm = Devmode();
    auto *pub = reinterpret_cast<DEVMODEW *>(dm.data());
    pub->dmPaperSize = 458;
    // With the form name and the explicit size no longer flagged, the code 458 alone names the
    // paper.
    pub->dmFields = (pub->dmFields & ~(DM_FORMNAME | DM_PAPERLENGTH | DM_PAPERWIDTH)) | DM_PAPERSIZE;
    plat::spooler::PrinterDefinition def = uitest::PackagedPrinter(kPrinter);
    // The changed DEVMODE becomes the printer's own when the printer is defined again under the
    // same name; the library is then reloaded to meet it afresh.
    def.devmode.assign(dm.begin(), dm.end());
    ASSERT_TRUE(plat::spooler::DefinePrinter(def));
    Load();
    const std::vector<BYTE> after = Devmode();
    EXPECT_EQ(reinterpret_cast<const DEVMODEW *>(after.data())->dmPaperSize, 458);
    // Only the code was set above, so the name must have been looked up from the stored paper.
    EXPECT_EQ(std::u16string(reinterpret_cast<const DEVMODEW *>(after.data())->dmFormName), u"Kvittering æøå");
}

}  // namespace

// ---------------------------------------------------------------------------
// Quick settings, through the UI core's table of the printer's model
// control block, on a settings block of the printer.

namespace {

// A global because the window procedure has no access to the fixture; SetUp sets it back to zero
// for each test.
int g_devmodeChanges = 0;
LRESULT Listener(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_DEVMODECHANGE)
        ++g_devmodeChanges;
    return DefWindowProcW(hwnd, msg, w, l);
}

// Calls the quick settings directly through the control block's function table. They work on
// block_, which holds the printer's complete settings, and the tests check the result in that same
// memory.
class QuickSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::spooler::DefinePrinter(uitest::PackagedPrinter(kPrinter))) << GetLastError();
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, nullptr));
        ModelSetEnv(ModelUserEnv());
        ModelUserEnvSetDirectory(plat::to_u16(std::string(OV_DRIVER_DIR) + "/").c_str());
        mcb_ = GetModelDataControlBlock(kPrinter, nullptr, printer_);
        ASSERT_NE(mcb_, nullptr);
        t_ = mcb_->lpUIFuncTable;
        // The control block gives the size of the complete settings, which is more than the public
        // DEVMODE; the block must have that size before it is filled.
        block_.assign(mcb_->iCompleteDevmodeSize, 0);
        ASSERT_EQ(t_->GetFullDeviceMode(mcb_, printer_, block_.data(), kPrinter, nullptr), 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Listener;
        wc.lpszClassName = u"QuickListener";
        RegisterClassExW(&wc);
        // A top-level window, never shown: broadcast messages go to top-level windows and would
        // not reach a message-only one.
        listener_ = CreateWindowExW(0, u"QuickListener", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                    nullptr);
        // Reset last, so that nothing sent during the setup is counted.
        g_devmodeChanges = 0;
    }
    void TearDown() override {
        DestroyWindow(listener_);
        ClosePrinter(printer_);
        // mcb_ and t_ point into the control blocks and must not be used after this.
        FreeModelControlBlocks();
    }
    // A view of the front of block_ and not a copy, so writing through it changes what the next
    // call sees.
    DEVMODEW &Dm() { return *reinterpret_cast<DEVMODEW *>(block_.data()); }

    plat::testing::ScopedStateRoot root_;
    HANDLE printer_ = nullptr;
    _MCB *mcb_ = nullptr;
    const _UI_FUNC_TABLE *t_ = nullptr;
    std::vector<BYTE> block_;
    HWND listener_ = nullptr;
};

TEST_F(QuickSettings, DuplexAndCopiesStayWithinWhatThePrinterDoes) {
    // The argument is an index and not a DMDUP value: 1 gives DMDUP_VERTICAL (2) and 2 gives
    // DMDUP_HORIZONTAL (3). An index out of range, such as 5 or -1, falls back to simplex and
    // still succeeds.
    for (auto [index, duplex] : {std::pair{5, DMDUP_SIMPLEX}, {-1, DMDUP_SIMPLEX}, {1, DMDUP_VERTICAL}, {2, DMDUP_HORIZONTAL}}) {
        LONG i = index;
        EXPECT_EQ(t_->SetDuplex(mcb_, block_.data(), &i), 1) << index;
        EXPECT_EQ(Dm().dmDuplex, duplex) << index;
    }
    EXPECT_EQ(t_->SetDuplex(mcb_, block_.data(), nullptr), 0);
    // Without the duplex flag in the settings, even an index accepted above is refused.
    Dm().dmFields &= ~DM_DUPLEX;
    LONG one = 1;
    EXPECT_EQ(t_->SetDuplex(mcb_, block_.data(), &one), 0);

    // 20000 is brought down to 9999, the maximum that capability 18 reports, both in the settings
    // and in the value handed back. The second call shows that the output pointer may be null.
    LONG copies = 20000, out = 0;
    EXPECT_EQ(t_->SetCopies(mcb_, block_.data(), &copies, &out), 1);
    EXPECT_EQ(out, 9999);
    EXPECT_EQ(Dm().dmCopies, 9999);
    copies = 12;
    EXPECT_EQ(t_->SetCopies(mcb_, block_.data(), &copies, nullptr), 1);
    EXPECT_EQ(Dm().dmCopies, 12);
}

TEST_F(QuickSettings, TraysAreListedAndChosen) {
    LONG capacity = 2;
    // The layout goes with the capacity: two codes first, then two names of 24 characters, which
    // start at byte 8. Another capacity needs another structure.
    struct {
        LONG codes[2];
        WCHAR names[2][24];
    } two{};
    EXPECT_EQ(t_->EnumPaperSources(mcb_, block_.data(), &capacity, &two), 1);
    EXPECT_EQ(two.codes[0], 7);
    EXPECT_EQ(two.codes[1], 1);
    EXPECT_EQ(std::u16string(two.names[1]), u"Magasin 1");
    capacity = 0;
    EXPECT_EQ(t_->EnumPaperSources(mcb_, block_.data(), &capacity, &two), 0);

    LONG where[2] = {};
    Dm().dmDefaultSource = 266;
    // Bit 0x8000 is no part of the tray code; it asks for the change to be made without notifying
    // windows. This tray is already the current one and the call gives 1, while the two calls
    // below that change the tray give 0.
    LONG same = 266 | 0x8000;
    EXPECT_EQ(t_->SetPaperSource(mcb_, block_.data(), &same, where), 1);
    EXPECT_EQ(where[0], 2);  // the third tray the printer offers
    EXPECT_EQ(where[1], 6);
    LONG tray3 = 268;
    EXPECT_EQ(t_->SetPaperSource(mcb_, block_.data(), &tray3, nullptr), 0);
    EXPECT_EQ(Dm().dmDefaultSource, 268);
    // One message so far, from the plain change to 268; the flagged call before it sent none.
    EXPECT_EQ(g_devmodeChanges, 1);
    LONG quiet = 4 | 0x8000;
    EXPECT_EQ(t_->SetPaperSource(mcb_, block_.data(), &quiet, nullptr), 0);
    EXPECT_EQ(Dm().dmDefaultSource, 4);
    // The tray did change to 4, but the count stands still because of the flag.
    EXPECT_EQ(g_devmodeChanges, 1);
}

TEST_F(QuickSettings, OrientationChangesOnlyToAValidOne) {
    Dm().dmOrientation = DMORIENT_PORTRAIT;
    // A null pointer makes this a query. The return value is the orientation before the call, so
    // it is still portrait further down, where landscape is set.
    EXPECT_EQ(t_->SetOrientation(mcb_, block_.data(), nullptr), DMORIENT_PORTRAIT);
    LONG bogus = 3;
    // 3 is neither portrait nor landscape: the settings stay as they are and no message is sent.
    EXPECT_EQ(t_->SetOrientation(mcb_, block_.data(), &bogus), DMORIENT_PORTRAIT);
    EXPECT_EQ(Dm().dmOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(g_devmodeChanges, 0);
    LONG landscape = DMORIENT_LANDSCAPE;
    EXPECT_EQ(t_->SetOrientation(mcb_, block_.data(), &landscape), DMORIENT_PORTRAIT);
    EXPECT_EQ(Dm().dmOrientation, DMORIENT_LANDSCAPE);
    // The model's own field counts from zero, so landscape is 1 here against 2 in dmOrientation.
    EXPECT_EQ(reinterpret_cast<DM_AREA *>(block_.data())->iOrientation, 1);  // the model followed
    EXPECT_EQ(g_devmodeChanges, 1);
    // When the current orientation is itself invalid, the call gives -1 even for a valid request.
    Dm().dmOrientation = 0;
    EXPECT_EQ(t_->SetOrientation(mcb_, block_.data(), &landscape), -1);
}

}  // namespace
