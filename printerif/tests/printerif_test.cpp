// The printer interface library loaded by file name: its entry points,
// its document events in the order GDI sends them, the journal of a
// journaling DC handed to the journal player, print to file and the
// instruction page.  The hand-off tests run in a copy of the driver
// folder whose journal player is a stand-in that reports its arguments
// and keeps the journal it was given.

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "journal/format.h"
#include "pcl_decoder.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/commdlg.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/module.h"
#include "plat/printui.h"
#include "plat/process.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "plat/userscript.h"
#include "printer_setup.h"
#include "settings_fields.h"

namespace {

namespace fs = std::filesystem;
const char16_t *const kPrinter = u"Tavik OV 910";

std::string ReadAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class PrinterIf : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<plat::testing::ScopedStateRoot>();
        log_ = root_->path() + "/player.log";
        setenv("OV910_TEST_PLAYER_LOG", log_.c_str(), 1);
    }
    void TearDown() override {
        plat::WaitForStartedProcesses(30000);
        unsetenv("OV910_TEST_PLAYER_LOG");
        root_.reset();
    }

    // A copy of the driver folder, with the stand-in player or none.
    std::string DriverCopy(bool player) {
        std::string dir = root_->path() + "/driver";
        fs::create_directories(dir);
        for (const auto &e : fs::directory_iterator(OV_DRIVER_DIR)) {
            if (!e.is_regular_file() || e.path().filename() == "R38eNQ.EXE") continue;
            fs::copy_file(e.path(), dir + "/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
        }
        if (player)
            fs::copy_file(std::string(OV_TEST_BINARY_DIR) + "/FIXPLAY", dir + "/R38eNQ.EXE",
                          fs::copy_options::overwrite_existing);
        return dir;
    }

    void Define(const std::string &folder, const char16_t *configFile = u"R38eNU.DLL") {
        plat::spooler::PrinterDefinition def = ov910tools::Ov910Definition(kPrinter, folder);
        def.config_file = configFile;
        ASSERT_TRUE(plat::spooler::DefinePrinter(def)) << GetLastError();
    }

    // The complete settings block of the printer's defaults.
    static std::vector<BYTE> Block(HDC dc) {
        int size = ExtEscape(dc, DRVESC_GET_DEVMODE_SIZE, 0, nullptr, 0, nullptr);
        std::vector<BYTE> block(size > 0 ? static_cast<size_t>(size) : 0);
        if (size > 0) ExtEscape(dc, DRVESC_GET_DEVMODE, 0, nullptr, size, reinterpret_cast<LPSTR>(block.data()));
        return block;
    }

    // The driver's DEVMODE of the defaults, changed by `edit`.
    template <class F>
    static std::vector<BYTE> Devmode(F edit) {
        HDC ic = CreateICW(nullptr, kPrinter, nullptr, nullptr);
        std::vector<BYTE> block = Block(ic);
        DeleteDC(ic);
        if (block.size() < sizeof(DM_AREA)) return {};
        auto *area = reinterpret_cast<DM_AREA *>(block.data());
        edit(*area);
        block.resize(size_t{area->dm.dmSize} + area->dm.dmDriverExtra);
        return block;
    }

    // The printer's sticky settings with character substitution off, so
    // that a job prints at once instead of being journaled.
    static void PrintDirectly() {
        HDC ic = CreateICW(nullptr, kPrinter, nullptr, nullptr);
        std::vector<BYTE> block = Block(ic);
        DeleteDC(ic);
        ASSERT_GE(block.size(), sizeof(DM_AREA));
        const auto *area = reinterpret_cast<const DM_AREA *>(block.data());
        std::vector<BYTE> ps(block.begin() + area->iOffsetPS, block.begin() + area->iOffsetSS);
        reinterpret_cast<PS_AREA *>(ps.data())->fEnableCharSubst = 0;
        ASSERT_TRUE(ov910tools::StorePrinterSticky(kPrinter, ps)) << GetLastError();
    }

    // Prints one page with a black bar.
    static int PrintPage(HDC dc, const char16_t *doc, const char16_t *output = nullptr) {
        DOCINFOW di{sizeof di, doc, output, nullptr, 0};
        if (StartDocW(dc, &di) <= 0 || StartPage(dc) <= 0) return SP_ERROR;
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        PatBlt(dc, 300, 300, 1200, 200, PATCOPY);
        if (EndPage(dc) <= 0) return SP_ERROR;
        return EndDoc(dc);
    }

    // R38eNU of a driver folder loaded by file name, its document event
    // entry, and the printer opened for it.
    struct Library {
        HMODULE module = nullptr;
        PFN_DrvDocumentEvent event = nullptr;
        HANDLE printer = nullptr;
        ~Library() {
            if (printer) ClosePrinter(printer);
            if (module) FreeLibrary(module);
        }
    };
    static void Load(const std::string &folder, Library &lib) {
        lib.module = LoadLibraryW(plat::to_u16(folder + "/R38eNU.DLL").c_str());
        ASSERT_NE(lib.module, nullptr) << GetLastError();
        lib.event = reinterpret_cast<PFN_DrvDocumentEvent>(GetProcAddress(lib.module, "DrvDocumentEvent"));
        ASSERT_NE(lib.event, nullptr);
        ASSERT_TRUE(OpenPrinterW(kPrinter, &lib.printer, nullptr));
    }

    // One page with a black bar and what `draw` adds, journaled: the job
    // the player printed for it, decoded (no pages when there is none),
    // and the journal's name.  The end of the document waits for the
    // player: once it is back, the played job is there.
    template <class F>
    static pcltest::PclDecodeResult PrintAndPlay(HDC dc, const char16_t *doc, F draw, std::string *journal = nullptr) {
        DOCINFOW di{sizeof di, doc, nullptr, nullptr, 0};
        if (StartDocW(dc, &di) <= 0 || StartPage(dc) <= 0) return {};
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        PatBlt(dc, 300, 300, 1200, 200, PATCOPY);
        draw(dc);
        if (EndPage(dc) <= 0) return {};
        const std::string spooled = plat::spooler::LastJobFile();
        if (journal) *journal = spooled;
        EXPECT_GT(EndDoc(dc), 0) << GetLastError();
        const std::string played = plat::spooler::LastJobFile();
        EXPECT_NE(played, spooled) << "the player printed no job";
        if (played == spooled) return {};
        pcltest::PclDecodeOptions o;
        o.pageWidth = o.pageHeight = 10400;
        return pcltest::DecodePcl(ReadAll(played), o);
    }

    std::vector<std::string> PlayerArgs() {
        plat::WaitForStartedProcesses(30000);
        std::vector<std::string> lines;
        std::istringstream in(ReadAll(log_));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    static std::vector<std::string> TempFiles() {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(plat::store::TempFolder())) out.push_back(e.path().filename());
        return out;
    }

    std::unique_ptr<plat::testing::ScopedStateRoot> root_;
    std::string log_;
};

// ---------------------------------------------------------------------------
// Entry points.

TEST_F(PrinterIf, EntryPointsAnswerWithoutTheirArguments) {
    Define(OV_DRIVER_DIR);
    HMODULE ui = LoadLibraryW(plat::to_u16(std::string(OV_DRIVER_DIR) + "/R38eNU.DLL").c_str());
    ASSERT_NE(ui, nullptr) << GetLastError();
    auto caps = reinterpret_cast<DWORD (*)(HANDLE, LPWSTR, WORD, void *, DEVMODEW *)>(
        GetProcAddress(ui, "DrvDeviceCapabilities"));
    auto query = reinterpret_cast<LONG (*)(DEVQUERYPRINT_INFO *)>(GetProcAddress(ui, "DevQueryPrintEx"));
    auto upgrade = reinterpret_cast<BOOL (*)(DWORD, BYTE *)>(GetProcAddress(ui, "DrvUpgradePrinter"));
    auto event = reinterpret_cast<BOOL (*)(LPWSTR, INT, DWORD, LPARAM)>(GetProcAddress(ui, "DrvPrinterEvent"));
    auto info = reinterpret_cast<const char *const *(*)()>(GetProcAddress(ui, MAKEINTRESOURCEA(2000)));
    ASSERT_TRUE(caps && query && upgrade && event && info);
    EXPECT_EQ(caps(nullptr, nullptr, 1, nullptr, nullptr), static_cast<DWORD>(-1));
    EXPECT_EQ(query(nullptr), 0);
    DEVQUERYPRINT_INFO q{sizeof q, 1, nullptr, nullptr, nullptr, 0, 0};
    EXPECT_EQ(query(&q), 0);
    EXPECT_TRUE(upgrade(1, nullptr));
    EXPECT_STREQ(info()[0], "Module: Printer interface DLL static library");

    // Only the initialisation event names the user-mode driver.
    std::u16string name = kPrinter;
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(kPrinter, &printer, nullptr));
    WCHAR value[64] = {};
    DWORD type = 0, needed = 0;
    event(name.data(), PRINTER_EVENT_CACHE_REFRESH, 0, 0);
    EXPECT_EQ(GetPrinterDataW(printer, u"SPLUserModePrinterDriver", &type, reinterpret_cast<BYTE *>(value),
                              sizeof value, &needed),
              ERROR_FILE_NOT_FOUND);
    event(name.data(), PRINTER_EVENT_INITIALIZE, 0, 0);
    ASSERT_EQ(GetPrinterDataW(printer, u"SPLUserModePrinterDriver", &type, reinterpret_cast<BYTE *>(value),
                              sizeof value, &needed),
              ERROR_SUCCESS);
    EXPECT_EQ(plat::to_utf8(value), "R38eNS.DLL");
    ClosePrinter(printer);
    FreeLibrary(ui);
}

// The build's library and its DEVMODE conversion, loaded by file name.
struct Converter {
    Converter() {
        ui = LoadLibraryW(plat::to_u16(std::string(OV_DRIVER_DIR) + "/R38eNU.DLL").c_str());
        if (ui)
            convert = reinterpret_cast<BOOL (*)(LPWSTR, DEVMODEW *, DEVMODEW *, LONG *, DWORD)>(
                GetProcAddress(ui, "DrvConvertDevMode"));
    }
    ~Converter() {
        if (ui) FreeLibrary(ui);
    }
    HMODULE ui = nullptr;
    BOOL (*convert)(LPWSTR, DEVMODEW *, DEVMODEW *, LONG *, DWORD) = nullptr;
};

// A DEVMODE to convert is read only as far as this layout needs it, and
// never past what it holds: one that claims 60 KB of private data behind
// a 2 KB block ends where its memory ends, and converts by its public
// fields.
TEST_F(PrinterIf, ConvertingReadsADevmodeOnlyAsFarAsTheLayoutNeeds) {
    Define(OV_DRIVER_DIR);
    Converter library;
    auto convert = library.convert;
    ASSERT_NE(convert, nullptr) << GetLastError();

    // Two pages: the block ends where the second, unreadable one starts.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE)), block = 2048;
    ASSERT_GE(page, block);
    auto *pages = static_cast<BYTE *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    auto *in = reinterpret_cast<DEVMODEW *>(pages + page - block);
    std::memset(in, 0, block);
    in->dmSpecVersion = 0x401;
    in->dmSize = sizeof(DEVMODEW);
    in->dmDriverExtra = 60 * 1024;
    in->dmFields = DM_COPIES;
    in->dmCopies = 3;

    std::u16string name = kPrinter;
    std::vector<BYTE> out(4096, 0);
    LONG size = static_cast<LONG>(out.size());
    EXPECT_TRUE(convert(name.data(), in, reinterpret_cast<DEVMODEW *>(out.data()), &size, CDM_CONVERT));
    const auto &converted = *reinterpret_cast<const DM_AREA *>(out.data());
    EXPECT_EQ(converted.dm.dmCopies, 3);
    EXPECT_EQ(converted.iCopies, 3);
    munmap(pages, 2 * page);
}

// A buffer too small for the driver's own part gets a DEVMODE whose
// header says what it holds: an application that takes it for a DC (as
// the copy is read, by its header) reads within its buffer and prints
// with the public fields it asked for.
TEST_F(PrinterIf, ConvertingIntoASmallBufferWritesADevmodeThatSaysWhatItHolds) {
    Define(OV_DRIVER_DIR);
    Converter library;
    auto convert = library.convert;
    ASSERT_NE(convert, nullptr) << GetLastError();
    std::u16string name = kPrinter;
    LONG whole = 0;
    convert(name.data(), nullptr, nullptr, &whole, CDM_DRIVER_DEFAULT);
    ASSERT_GT(whole, LONG(sizeof(DEVMODEW)));

    for (LONG room : {LONG(sizeof(DEVMODEW)), LONG(sizeof(DEVMODEW)) + 1, LONG{1000}, whole - 1}) {
        for (DWORD mode : {CDM_CONVERT, CDM_CONVERT351}) {
            SCOPED_TRACE(std::to_string(room) + " bytes, mode " + std::to_string(mode));
            DEVMODEW in{};
            in.dmSpecVersion = 0x401;
            in.dmSize = sizeof(DEVMODEW);
            in.dmFields = DM_ORIENTATION;
            in.dmOrientation = DMORIENT_LANDSCAPE;
            // Exactly the room asked for, so that a read past it is a read
            // past the buffer.
            std::vector<BYTE> out(static_cast<size_t>(room), 0xEE);
            LONG size = room;
            ASSERT_TRUE(convert(name.data(), &in, reinterpret_cast<DEVMODEW *>(out.data()), &size, mode));
            DEVMODEW head;
            std::memcpy(&head, out.data(), sizeof head);
            EXPECT_EQ(head.dmSize, sizeof(DEVMODEW));
            EXPECT_EQ(head.dmDriverExtra, 0);
            EXPECT_EQ(size, LONG(head.dmSize + head.dmDriverExtra));
            EXPECT_EQ(std::count(out.begin() + size, out.end(), BYTE{0xEE}), room - size);
            HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(out.data()));
            ASSERT_NE(dc, nullptr) << GetLastError();
            EXPECT_GT(GetDeviceCaps(dc, PHYSICALWIDTH), GetDeviceCaps(dc, PHYSICALHEIGHT));
            DeleteDC(dc);
        }
    }
}

// A conversion answers the size it wrote: the caller's room, or less
// when the driver's settings need less; nothing past it is touched.
TEST_F(PrinterIf, ConvertingAnswersTheSizeItWrote) {
    Define(OV_DRIVER_DIR);
    Converter library;
    auto convert = library.convert;
    ASSERT_NE(convert, nullptr) << GetLastError();
    std::u16string name = kPrinter;
    for (DWORD mode : {CDM_CONVERT, CDM_CONVERT351, CDM_DRIVER_DEFAULT}) {
        SCOPED_TRACE(mode);
        DEVMODEW in{};
        in.dmSpecVersion = 0x401;
        in.dmSize = sizeof(DEVMODEW);
        in.dmFields = DM_COPIES;
        in.dmCopies = 2;
        std::vector<BYTE> out(64 * 1024, 0xEE);
        LONG size = static_cast<LONG>(out.size());
        ASSERT_TRUE(convert(name.data(), &in, reinterpret_cast<DEVMODEW *>(out.data()), &size, mode));
        DEVMODEW head;
        std::memcpy(&head, out.data(), sizeof head);
        EXPECT_GE(size, static_cast<LONG>(head.dmSize + head.dmDriverExtra));
        ASSERT_LT(size, static_cast<LONG>(out.size()));
        EXPECT_EQ(std::count(out.begin() + size, out.end(), BYTE{0xEE}), static_cast<long>(out.size()) - size);
    }
}

// ---------------------------------------------------------------------------
// Document events, called through the export around a DC that GDI makes
// without them (the printer names no interface library for GDI).

TEST_F(PrinterIf, DocumentEventsInOrderHandAJournaledJobToThePlayer) {
    std::string dir = DriverCopy(true);
    Define(dir, u"");
    Library lib;
    ASSERT_NO_FATAL_FAILURE(Load(dir, lib));
    auto event = lib.event;
    HANDLE printer = lib.printer;

    DEVMODEW mine{};
    DOCEVENT_CREATEDCPRE pre{nullptr, const_cast<LPWSTR>(kPrinter), &mine, FALSE};
    DEVMODEW *use = nullptr;
    EXPECT_EQ(event(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof use, &use), 1);
    EXPECT_EQ(use, &mine);
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    DEVMODEW *dm = nullptr;
    EXPECT_EQ(event(printer, dc, DOCUMENTEVENT_CREATEDCPOST, sizeof dm, &dm, 0, nullptr), 1);

    // The start of the document makes the journal the job's output.
    DOCINFOW di{sizeof di, u"Journaled", nullptr, nullptr, 0};
    DOCEVENT_STARTDOC start{&di};
    ASSERT_EQ(event(printer, dc, DOCUMENTEVENT_STARTDOC, sizeof start, &start, 0, nullptr), 1);
    ASSERT_NE(di.lpszOutput, nullptr);
    std::u16string journal = di.lpszOutput;
    std::string host = plat::store::HostPath(journal);
    EXPECT_EQ(fs::path(host).parent_path(), fs::path(plat::store::TempFolder()));
    EXPECT_EQ(fs::path(host).filename().string().rfind("T9K", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int job = StartDocW(dc, &di);
    ASSERT_GT(job, 0) << GetLastError();
    DWORD id = static_cast<DWORD>(job);
    EXPECT_EQ(event(printer, dc, DOCUMENTEVENT_STARTDOCPOST, sizeof id, &id, 0, nullptr), 1);
    EXPECT_EQ(event(printer, dc, DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr), 1);
    ASSERT_GT(StartPage(dc), 0);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    PatBlt(dc, 300, 300, 1200, 200, PATCOPY);
    EXPECT_EQ(event(printer, dc, DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr), 1);
    ASSERT_GT(EndPage(dc), 0);
    EXPECT_EQ(event(printer, dc, DOCUMENTEVENT_ENDDOC, 0, nullptr, 0, nullptr), 1);
    ASSERT_GT(EndDoc(dc), 0);
    // The job is on disk: the player gets it.
    std::string spooled = ReadAll(host);
    EXPECT_EQ(event(printer, dc, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(event(printer, dc, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr), 1);
    DeleteDC(dc);

    std::vector<std::string> args = PlayerArgs();
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0], "show=0");  // hidden
    EXPECT_EQ(args[1], "R38eNQ.EXE");
    EXPECT_EQ(args[2], "-j" + plat::to_utf8(journal));
    EXPECT_EQ(args[3], "-l" + plat::to_utf8(plat::PlatformPath(dir)) + "\\R38eNL.DLL");
    EXPECT_EQ(args[4], "-d");
    std::string played = ReadAll(log_ + ".journal");
    ASSERT_EQ(played, spooled);
    ASSERT_GE(played.size(), sizeof(journal::JOURNAL_TRAILER));
    journal::JOURNAL_TRAILER t;
    std::memcpy(&t, played.data() + played.size() - sizeof t, sizeof t);
    EXPECT_EQ(t.dwSignature, journal::JOURNAL_SIGNATURE);
    EXPECT_EQ(t.cPages, 1u);
    // The player deleted the journal once it had it.
    EXPECT_FALSE(fs::exists(host));
}

TEST_F(PrinterIf, PageMarksAreAnsweredInTheEscapesOutput) {
    Define(OV_DRIVER_DIR, u"");
    Library lib;
    ASSERT_NO_FATAL_FAILURE(Load(OV_DRIVER_DIR, lib));
    auto event = lib.event;
    HANDLE printer = lib.printer;
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    PAGE_MARK_BLOCK in{}, out{};
    in.cbSize = PAGE_MARK_BLOCK_SIZE;
    in.wQuery = PAGE_MARK_QUERY;
    in.dwReply = 0x55555555;
    std::memset(&out, 0xEE, sizeof out);
    DOCEVENT_ESCAPE esc{DRVESC_PAGE_MARK, sizeof in, &in};
    // This model answers 0: page marks end for the job.  The event itself
    // succeeds.
    EXPECT_EQ(event(printer, dc, DOCUMENTEVENT_ESCAPE, sizeof esc, &esc, sizeof out, &out), 1);
    EXPECT_EQ(out.dwReply, 0u);
    EXPECT_EQ(in.dwReply, 0x55555555u);
    // Other escapes and blocks of another size are left alone.
    std::memset(&out, 0xEE, sizeof out);
    esc.cjInput = sizeof in - 1;
    event(printer, dc, DOCUMENTEVENT_ESCAPE, sizeof esc, &esc, sizeof out, &out);
    EXPECT_EQ(out.dwReply, 0xEEEEEEEEu);
    DeleteDC(dc);
}

TEST_F(PrinterIf, FontDownloadJobsGetOnlyTheCreateEvents) {
    Define(OV_DRIVER_DIR, u"");
    Library lib;
    ASSERT_NO_FATAL_FAILURE(Load(OV_DRIVER_DIR, lib));
    auto event = lib.event;
    HANDLE printer = lib.printer;
    std::vector<BYTE> dm = Devmode([](DM_AREA &a) { a.fDownloadingFont = 2; });
    DOCEVENT_CREATEDCPRE pre{nullptr, const_cast<LPWSTR>(kPrinter), reinterpret_cast<DEVMODEW *>(dm.data()), FALSE};
    DEVMODEW *use = nullptr;
    EXPECT_EQ(event(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof use, &use), 1);
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<DEVMODEW *>(dm.data()));
    ASSERT_NE(dc, nullptr);
    DOCINFOW di{sizeof di, u"Font", nullptr, nullptr, 0};
    DOCEVENT_STARTDOC start{&di};
    EXPECT_EQ(event(printer, dc, DOCUMENTEVENT_STARTDOC, sizeof start, &start, 0, nullptr), 0);
    EXPECT_EQ(di.lpszOutput, nullptr);
    EXPECT_EQ(event(printer, dc, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(TempFiles().empty());
    DeleteDC(dc);
    event(printer, nullptr, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
}

// ---------------------------------------------------------------------------
// The road GDI takes: events around GDI's own calls.

TEST_F(PrinterIf, AJobThatIsNotJournaledPrintsAtOnce) {
    Define(DriverCopy(true));
    PrintDirectly();
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    ASSERT_GT(PrintPage(dc, u"Direct"), 0) << GetLastError();
    DeleteDC(dc);
    std::string job = ReadAll(plat::spooler::LastJobFile());
    EXPECT_NE(job.find("@PJL"), std::string::npos);
    EXPECT_TRUE(PlayerArgs().empty());
}

TEST_F(PrinterIf, AJournaledJobIsPrintedByThePlayerIntoASpoolFile) {
    Define(OV_DRIVER_DIR);
    // Raster pages decode to what the printer prints.
    std::vector<BYTE> dm = Devmode([](DM_AREA &a) { a.iGraphicsMode = 0; });
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<DEVMODEW *>(dm.data()));
    ASSERT_NE(dc, nullptr) << GetLastError();
    std::string journal;
    const pcltest::PclDecodeResult job = PrintAndPlay(dc, u"Handed on", [](HDC) {}, &journal);
    DeleteDC(dc);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_GT(job.pages[0].CountBlack(), 1000u * 150u);
    // The player deleted the journal it printed.
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(PrinterIf, ADocumentWithoutAPageEndsWellAndPrintsNoPageWhetherJournaledOrNot) {
    Define(OV_DRIVER_DIR);
    for (bool journaled : {true, false}) {
        SCOPED_TRACE(journaled ? "journaled" : "printed directly");
        if (!journaled) {
            ASSERT_NO_FATAL_FAILURE(PrintDirectly());
        }
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
        ASSERT_NE(dc, nullptr) << GetLastError();
        DOCINFOW di{sizeof di, u"Empty", nullptr, nullptr, 0};
        ASSERT_GT(StartDocW(dc, &di), 0) << GetLastError();
        EXPECT_GT(EndDoc(dc), 0) << GetLastError();
        DeleteDC(dc);
        // Whatever reached the printer carries no page, and no journal
        // stays behind.
        const std::string job = plat::spooler::LastJobFile();
        if (fs::exists(job)) {
            pcltest::PclDecodeOptions o;
            o.pageWidth = o.pageHeight = 10400;
            EXPECT_TRUE(pcltest::DecodePcl(ReadAll(job), o).pages.empty());
        }
        EXPECT_TRUE(TempFiles().empty()) << TempFiles().front();
    }
}

TEST_F(PrinterIf, ABlitFromOutsideItsBitmapDrawsNothingAndTheJobGoesOn) {
    Define(OV_DRIVER_DIR);
    std::vector<BYTE> dm = Devmode([](DM_AREA &a) { a.iGraphicsMode = 0; });
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<DEVMODEW *>(dm.data()));
    ASSERT_NE(dc, nullptr) << GetLastError();
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bits = CreateBitmap(64, 64, 1, 1, nullptr);
    SelectObject(mem, bits);
    PatBlt(mem, 0, 0, 64, 64, BLACKNESS);
    // The source starts where the 64 x 64 bitmap ends.
    const pcltest::PclDecodeResult job =
        PrintAndPlay(dc, u"Blit", [&](HDC to) { BitBlt(to, 600, 600, 10, 10, mem, 64, 0, SRCCOPY); });
    DeleteDC(dc);
    DeleteDC(mem);
    DeleteObject(bits);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].CountBlack(), 1200u * 200u);
}

TEST_F(PrinterIf, APlayerThatCannotStartFailsTheJobAndLeavesNoJournal) {
    Define(DriverCopy(false));
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(PrintPage(dc, u"Lost"), SP_ERROR);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    DeleteDC(dc);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(PrinterIf, AnAbortedJournaledJobLeavesNoJournalAndStartsNoPlayer) {
    Define(DriverCopy(true));
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    DOCINFOW di{sizeof di, u"Aborted", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_FALSE(TempFiles().empty());
    EXPECT_GT(AbortDoc(dc), 0);
    DeleteDC(dc);
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_TRUE(PlayerArgs().empty());
}

TEST_F(PrinterIf, AJournaledJobThatDoesNotPrintFailsAndLeavesNoJournal) {
    const std::string dir = DriverCopy(true);
    Define(dir);
    // The size of the journal of the page, for a spooler that fails at
    // its end.
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    ASSERT_GT(PrintPage(dc, u"Measured"), 0) << GetLastError();
    DeleteDC(dc);
    const long long size = static_cast<long long>(ReadAll(log_ + ".journal").size());
    ASSERT_GT(size, 100);
    struct Case {
        const char *what;
        std::function<void()> arrange;
        DWORD error;  // of the call that failed
    } cases[] = {
        // The rule cancels the job inside the event after its start.
        {"secure print only, and the user has no ID",
         [&] {
             std::ofstream(dir + "/r38eN.cfg") << "[CustomOptions]\nUseConfigFile=1\nJobTypeOption=1\n";
         },
         ERROR_PRINT_CANCELLED},
        {"the spooler cannot write the journal's end", [&] { plat::spooler::SetWriteFailureAfter(size - 8); },
         ERROR_DISK_FULL},
        {"the player cannot print it", [] { setenv("OV910_TEST_PLAYER_EXIT", "1", 1); }, ERROR_CAN_NOT_COMPLETE},
        {"the player's job is cancelled", [] { setenv("OV910_TEST_PLAYER_EXIT", "2", 1); }, ERROR_PRINT_CANCELLED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(PrintPage(dc, u"Not printed"), SP_ERROR);
        EXPECT_EQ(GetLastError(), c.error);
        DeleteDC(dc);
        EXPECT_TRUE(TempFiles().empty()) << TempFiles().front();
        plat::spooler::SetWriteFailureAfter(-1);
        unsetenv("OV910_TEST_PLAYER_EXIT");
        fs::remove(dir + "/r38eN.cfg");
    }
}

// Settings an application gives the DC inside a page (the driver's
// private escape, with honest sizes) that would mark a service job make
// no service job of a document that started as a print job: it ends as
// one, printed by the player, and leaves no journal behind.
TEST_F(PrinterIf, ADocumentStartedAsAJobEndsAsOneWhateverSettingsItsPagesSet) {
    Define(OV_DRIVER_DIR);
    const struct {
        const char *what;
        std::function<void(DM_AREA &)> set;
    } cases[] = {
        {"overlay delete", [](DM_AREA &a) { a.iMacroMode = 2; }},
        {"font download", [](DM_AREA &a) { a.fDownloadingFont = 1; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> dm = Devmode([](DM_AREA &a) { a.iGraphicsMode = 0; });
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<DEVMODEW *>(dm.data()));
        ASSERT_NE(dc, nullptr) << GetLastError();
        const pcltest::PclDecodeResult job = PrintAndPlay(dc, u"Changed", [&](HDC to) {
            std::vector<BYTE> block = Block(to);
            ASSERT_GE(block.size(), sizeof(DM_AREA));
            c.set(*reinterpret_cast<DM_AREA *>(block.data()));
            EXPECT_GT(ExtEscape(to, DRVESC_SET_DEVMODE, static_cast<int>(block.size()),
                                reinterpret_cast<LPCSTR>(block.data()), 0, nullptr),
                      0);
        });
        DeleteDC(dc);
        EXPECT_EQ(job.pages.size(), 1u);
        if (!job.pages.empty()) {
            EXPECT_EQ(job.pages[0].CountBlack(), 1200u * 200u);
        }
        for (const std::string &left : TempFiles()) {
            ADD_FAILURE() << "left behind: " << left;
            fs::remove(fs::path(plat::store::TempFolder()) / left);
        }
    }
}

// The journal name an application sends with the driver's private escape
// during a journaled document names no file for the library: it removes
// and hands on the journal it made itself, whether the document ends or
// is aborted, and the file the application named stays as it was.
TEST_F(PrinterIf, TheJournalEscapeOfAnApplicationNamesNoFileToRemove) {
    Define(DriverCopy(true));
    const std::string victim = plat::store::HostPath(u"C:\\keep.txt");
    for (bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "aborted" : "ended");
        std::ofstream(victim) << "the user's own";
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
        DOCINFOW di{sizeof di, u"Renamed", nullptr, nullptr, 0};
        ASSERT_GT(StartDocW(dc, &di), 0);
        ASSERT_GT(StartPage(dc), 0);
        const std::vector<std::string> made = TempFiles();
        ASSERT_EQ(made.size(), 1u);
        WCHAR name[DRVESC_JOURNAL_FILE_BYTES / sizeof(WCHAR)] = {};
        plat::wcopy(name, std::size(name), u"C:\\keep.txt");
        ExtEscape(dc, DRVESC_SET_JOURNAL_FILE, sizeof name, reinterpret_cast<LPCSTR>(name), 0, nullptr);
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        PatBlt(dc, 300, 300, 1200, 200, PATCOPY);
        ASSERT_GT(EndPage(dc), 0);
        if (abort) EXPECT_GT(AbortDoc(dc), 0);
        else EXPECT_GT(EndDoc(dc), 0) << GetLastError();
        DeleteDC(dc);
        EXPECT_EQ(ReadAll(victim), "the user's own");
        EXPECT_TRUE(TempFiles().empty());
        const std::vector<std::string> args = PlayerArgs();
        if (abort) {
            EXPECT_TRUE(args.empty());
        } else {
            ASSERT_EQ(args.size(), 5u);
            EXPECT_EQ(args[2], "-jC:\\WINDOWS\\TEMP\\" + made[0]);
        }
    }
}

TEST_F(PrinterIf, TheInstructionPageIsDrawnIntoTheJournal) {
    Define(DriverCopy(true));
    for (LONG instruction : {0, 1}) {
        std::vector<BYTE> dm = Devmode([&](DM_AREA &a) { a.fInstructionPage = instruction; });
        ASSERT_FALSE(dm.empty());
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<DEVMODEW *>(dm.data()));
        ASSERT_GT(PrintPage(dc, u"Manual duplex"), 0) << GetLastError();
        DeleteDC(dc);
        PlayerArgs();
        std::string played = ReadAll(log_ + ".journal");
        journal::JOURNAL_TRAILER t;
        ASSERT_GE(played.size(), sizeof t);
        std::memcpy(&t, played.data() + played.size() - sizeof t, sizeof t);
        journal::JF_RECORD jf;
        ASSERT_LT(t.ofsJobFinish + 1 + sizeof jf, played.size());
        std::memcpy(&jf, played.data() + t.ofsJobFinish + 1, sizeof jf);
        EXPECT_EQ(jf.bInstructionPages, instruction) << instruction;
        fs::remove(log_);
    }
}

// ---------------------------------------------------------------------------
// Print to file.

TEST_F(PrinterIf, PrintToFileTakesTheSettingsFileOrAsksForOne) {
    Define(DriverCopy(true));
    PrintDirectly();
    auto toFile = [](const char16_t *name) {
        return Devmode([&](DM_AREA &a) {
            a.iOutputDestination = 1;
            plat::wcopy(reinterpret_cast<WCHAR *>(a.szFileName), 260, name);
        });
    };
    auto print = [&](std::vector<BYTE> dm, const char16_t *output = nullptr) {
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<DEVMODEW *>(dm.data()));
        int r = PrintPage(dc, u"To file", output);
        DWORD err = GetLastError();
        DeleteDC(dc);
        SetLastError(err);
        return r;
    };
    auto pjl = [](const char16_t *file) {
        return ReadAll(plat::store::HostPath(file)).find("@PJL") != std::string::npos;
    };
    // The settings name the file.
    ASSERT_GT(print(toFile(u"C:\\named.prn")), 0) << GetLastError();
    EXPECT_TRUE(pjl(u"C:\\named.prn"));
    // An output the application names itself is kept.
    ASSERT_GT(print(toFile(u"C:\\ignored.prn"), u"C:\\own.prn"), 0);
    EXPECT_TRUE(pjl(u"C:\\own.prn"));
    EXPECT_FALSE(pjl(u"C:\\ignored.prn"));
    // No name in the settings: the user is asked.
    plat::user::ScriptReset();
    plat::user::ScriptPush([](HWND dlg) {
        plat::user::Type(GetDlgItem(dlg, IDC_FILE_NAME_EDIT), u"C:\\chosen");
        plat::user::ClickItem(dlg, IDOK);
    });
    ASSERT_GT(print(toFile(u"")), 0) << GetLastError();
    EXPECT_TRUE(pjl(u"C:\\chosen.prn"));
    // Cancelling the question cancels the job.
    plat::user::ScriptReset();
    plat::user::ScriptPush([](HWND dlg) { plat::user::ClickItem(dlg, IDCANCEL); });
    EXPECT_EQ(print(toFile(u"")), SP_ERROR);
    EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
    plat::user::ScriptReset();
}

}  // namespace
