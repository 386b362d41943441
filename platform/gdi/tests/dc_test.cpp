// Printer and information DCs through GDI against a raster graphics
// library and a printer interface library that logs its document events,
// both loaded by file name from the printer's driver folder.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include "fixture_events.h"
#include "fixture_raster.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "plat/gdi.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/testing.h"

namespace {

// Drives printer and information DCs through GDI calls and compares event log, driver log, last
// error, device values and spooled bytes with exact expectations. The fixture loads both libraries
// under a scoped state root and defines a printer bound to them. Its helper for opening a DC
// configures the libraries first, because creating the DC already raises events 1 and 2. Reading a
// log also empties it, so an expectation covers what happened since the last read, and some tests
// read only to discard. The teardown compares live counts with those taken at setup. The last test
// draws one scene on two kinds of DC and compares pixels.
const char16_t *const kName = u"Raster fixture";

// Binary mode keeps the bytes as they were written. A file that cannot be opened reads as an empty
// string, so a comparison with expected job bytes then fails.
std::string ReadAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class GdiDc : public ::testing::Test {
protected:
    // The state root comes first, so that the printer definition made further down lands in it.
    // The library handles stay open for the whole test because the function pointers point into
    // them.
    void SetUp() override {
        root_ = std::make_unique<plat::testing::ScopedStateRoot>();
        std::string dir = std::string(OV_TEST_BINARY_DIR) + "/fixture";
        raster_ = LoadLibraryW(plat::to_u16(dir + "/RASTFIX.DLL").c_str());
        events_ = LoadLibraryW(plat::to_u16(dir + "/EVTFIX.DLL").c_str());
        ASSERT_TRUE(raster_ && events_) << GetLastError();
        // GetProcAddress returns an untyped pointer, so the signature in the cast must match the
        // library's export exactly; nothing checks it at compile time.
        rastConfigure_ = reinterpret_cast<void (*)(const RasterConfig *)>(GetProcAddress(raster_, "RastConfigure"));
        rastLog_ = reinterpret_cast<const char *(*)()>(GetProcAddress(raster_, "RastLog"));
        evtConfigure_ = reinterpret_cast<void (*)(const EventConfig *)>(GetProcAddress(events_, "EvtConfigure"));
        evtLog_ = reinterpret_cast<const char *(*)()>(GetProcAddress(events_, "EvtLog"));
        ASSERT_TRUE(rastConfigure_ && rastLog_ && evtConfigure_ && evtLog_);
        Define(kName, u"EVTFIX.DLL");
        // Taken after the printer is defined, so whatever loading and defining leave alive belongs
        // to the baseline and only what the test itself creates can differ.
        objects_ = plat::gdi::LiveObjects();
        surfaces_ = plat::LiveSurfaces();
    }

    // The live counts are checked while both libraries are still loaded, and the state root goes
    // last. DCs are held to zero rather than to a baseline, so a test has to delete its DC before
    // it ends.
    void TearDown() override {
        EXPECT_EQ(plat::gdi::LiveDCs(), 0u);
        EXPECT_EQ(plat::gdi::LiveObjects(), objects_);
        EXPECT_EQ(plat::LiveSurfaces(), surfaces_);
        FreeLibrary(events_);
        FreeLibrary(raster_);
        root_.reset();
    }

    void Define(const char16_t *name, const char16_t *configFile) {
        plat::spooler::PrinterDefinition def;
        def.name = name;
        def.driver_name = u"Raster";
        def.driver_folder = std::string(OV_TEST_BINARY_DIR) + "/fixture";
        def.driver_file = u"RASTFIX.DLL";
        def.config_file = configFile;
        def.port = u"LPT1:";
        ASSERT_TRUE(plat::spooler::DefinePrinter(def)) << GetLastError();
    }

    // Returns whatever GDI returned, null included, so that a test can examine a refused creation.
    // The raster settings come by value because one of them is changed here; the caller's copy
    // keeps its own.
    HDC Open(RasterConfig raster = RasterConfig{}, const EventConfig &events = EventConfig{}, bool ic = false) {
        // Overrides the caller's choice, since the tests read the job's bytes back or count its
        // pages.
        raster.writeJob = true;
        rastConfigure_(&raster);
        evtConfigure_(&events);
        HDC dc = ic ? CreateICW(u"winspool", kName, nullptr, nullptr) : CreateDCW(u"winspool", kName, nullptr, nullptr);
        return dc;
    }

    // Copies the library's text into a string, so the result stays valid when the log changes
    // afterwards.
    std::string Events() { return evtLog_(); }
    std::string Driver() { return rastLog_(); }

    std::unique_ptr<plat::testing::ScopedStateRoot> root_;
    HMODULE raster_ = nullptr, events_ = nullptr;
    void (*rastConfigure_)(const RasterConfig *) = nullptr;
    const char *(*rastLog_)() = nullptr;
    void (*evtConfigure_)(const EventConfig *) = nullptr;
    const char *(*evtLog_)() = nullptr;
    size_t objects_ = 0, surfaces_ = 0;
};

// The structure holds the two pointers and not the text, so the strings must outlive its use; the
// callers pass literals. A null output asks for no particular file.
DOCINFOW Doc(const char16_t *name, const char16_t *output = nullptr) {
    return DOCINFOW{sizeof(DOCINFOW), name, output, nullptr, 0};
}

TEST_F(GdiDc, DocumentEventsComeAroundEachStepWithTheJobCompleteBeforeItIsHandedOn) {
    HDC dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    EXPECT_EQ(Events(), "1(Raster fixture,0,-) 2(dc,-)");
    DOCINFOW di = Doc(u"Report");
    // StartDoc gives the job's number, which the expectations below use because events 13 and the
    // driver's StartDoc both carry it.
    int job = StartDocW(dc, &di);
    ASSERT_GT(job, 0) << GetLastError();
    for (int i = 0; i < 2; ++i) {
        ASSERT_GT(StartPage(dc), 0);
        ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0) << GetLastError();
    // Deleting the DC raises event 10, so it has to come before the log is read.
    EXPECT_TRUE(DeleteDC(dc));
    // Event 12 finds both pages of the job on disk.
    EXPECT_EQ(Events(), "5(Report,-) 13(" + std::to_string(job) + ") 6 7 6 7 8 12(2) 10");
    // The driver gets SendPage when a page ends. The 0 in EndDoc marks a normal end; an aborted
    // document shows 1 there.
    EXPECT_EQ(Driver(), "StartDoc(Report," + std::to_string(job) + ") StartPage SendPage StartPage SendPage EndDoc(0)");
    // Each page adds one P to the job, so two pages read back as PP.
    EXPECT_EQ(ReadAll(plat::spooler::LastJobFile()), "PP");
}

// The event log records an escape as code, input size and output size. All five calls reach the
// event library, but the driver sees only two: the private code 15202 and the query about it. GDI
// answers the page size, the offset and the query about the page size itself.
TEST_F(GdiDc, EscapesAreSeenByTheLibraryThenAnsweredByGdiOrTheDriver) {
    RasterConfig cfg;
    cfg.physSize = SIZEL{250, 160};
    cfg.physOffset = POINTL{25, 20};
    HDC dc = Open(cfg);
    ASSERT_NE(dc, nullptr);
    Events();
    Driver();
    DWORD in = 7;
    BYTE out[8] = {};
    EXPECT_EQ(ExtEscape(dc, 15202, sizeof in, reinterpret_cast<LPCSTR>(&in), sizeof out, reinterpret_cast<LPSTR>(out)), 1);
    // The last of the eight bytes is checked, which shows that the answer reaches the end of the
    // output buffer.
    EXPECT_EQ(out[7], 0xAB);
    POINT p{};
    EXPECT_EQ(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &p), 1);
    EXPECT_EQ(p.x, 250);
    EXPECT_EQ(p.y, 160);
    EXPECT_EQ(Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &p), 1);
    EXPECT_EQ(p.x, 25);
    EXPECT_EQ(p.y, 20);
    DWORD code = GETPHYSPAGESIZE;
    EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, sizeof code, reinterpret_cast<LPCSTR>(&code), 0, nullptr), 1);
    code = 15202;
    // The driver carried out 15202 above yet answers 0 when asked whether it supports it, so a
    // query's answer does not tell whether the escape works.
    EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, sizeof code, reinterpret_cast<LPCSTR>(&code), 0, nullptr), 0);
    EXPECT_EQ(Events(), "11(15202,4,8) 11(12,0,8) 11(13,0,8) 11(8,4,0) 11(8,4,0)");
    EXPECT_EQ(Driver(), "Escape(15202,4) Escape(8,4)");
    DeleteDC(dc);
}

TEST_F(GdiDc, ResettingTakesEffectBetweenPagesOnly) {
    HDC dc = Open();
    ASSERT_NE(dc, nullptr);
    DOCINFOW di = Doc(u"Reset");
    ASSERT_GT(StartDocW(dc, &di), 0);
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    plat::wcopy(dm.dmDeviceName, CCHDEVICENAME, u"Turned");
    // Discards the events of opening the DC and starting the document, so the final expectation
    // starts with the reset.
    Events();
    EXPECT_EQ(ResetDCW(dc, &dm), dc);
    ASSERT_GT(StartPage(dc), 0);
    // Inside a page the reset is refused before the event library hears of it: the log below holds
    // a single 3 and 4, from the first reset.
    EXPECT_EQ(ResetDCW(dc, &dm), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_EQ(Events(), "3(Turned) 4 6 7 8 12(1)");
    DeleteDC(dc);
}

// The library's devmode shows up in event 2 although event 1 was raised without one. Its output
// name replaces the one the document asked for, so the job's byte is in jobs.out and asked.prn is
// never created.
TEST_F(GdiDc, TheLibraryMayHandTheDcAnotherDevmodeAndTheJobAnotherOutput) {
    EventConfig ev;
    plat::wcopy(ev.devmodeName, 32, u"From library");
    plat::wcopy(ev.output, 260, u"C:\\jobs.out");
    HDC dc = Open(RasterConfig{}, ev);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(Events(), "1(Raster fixture,0,-) 2(dc,From library)");
    DOCINFOW di = Doc(u"Elsewhere", u"C:\\asked.prn");
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    EXPECT_EQ(ReadAll(plat::store::HostPath(u"C:\\jobs.out")), "P");
    EXPECT_EQ(GetFileAttributesW(u"C:\\asked.prn"), INVALID_FILE_ATTRIBUTES);
}

// One row of the parameterised test: the event at which the library refuses, a prefix of the log
// expected by then, and the last error the caller must find.
struct Refusal {
    int event;
    const char *events;  // the events seen
    DWORD error;
};

class GdiRefusal : public GdiDc, public ::testing::WithParamInterface<Refusal> {};

// A -1 from the library stops the step: no DC, no job, or a failed end.
TEST_P(GdiRefusal, StopsTheStepWithTheLastError) {
    const Refusal &r = GetParam();
    EventConfig ev;
    ev.fail = r.event;
    HDC dc = Open(RasterConfig{}, ev);
    DOCINFOW di = Doc(u"Refused");
    // Ends up holding the result of the step that decides: 0 for no DC, StartDoc's result if that
    // failed, otherwise EndDoc's. The page calls in between are not judged.
    int result = 1;
    if (dc) {
        result = StartDocW(dc, &di);
        if (result > 0) {
            StartPage(dc);
            EndPage(dc);
            result = EndDoc(dc);
        }
    } else {
        result = 0;
    }
    // Read at once, because deleting the DC or reading the log could replace the last error.
    DWORD err = GetLastError();
    EXPECT_LE(result, 0);
    EXPECT_EQ(err, r.error);
    // Deleting comes before the log is read: the row for event 5 expects the closing 10.
    if (dc) DeleteDC(dc);
    std::string events = Events();
    // Only the beginning is compared. The row for event 12 stops at 13, just before the job number
    // in brackets, which is not known when the table is written.
    EXPECT_EQ(events.substr(0, std::string(r.events).size()), r.events);
}

// The three rows fail at different depths: event 1 leaves no DC, event 5 makes StartDoc fail, and
// event 12 lets the pages through and makes EndDoc fail.
INSTANTIATE_TEST_SUITE_P(Events, GdiRefusal,
                         ::testing::Values(Refusal{1, "1(Raster fixture,0,-)", ERROR_CANCELLED},
                                           Refusal{5, "1(Raster fixture,0,-) 2(dc,-) 5(Refused,-) 10", ERROR_PRINT_CANCELLED},
                                           Refusal{12, "1(Raster fixture,0,-) 2(dc,-) 5(Refused,-) 13", ERROR_FILE_NOT_FOUND}));

TEST_F(GdiDc, AbortingEndsTheJobAndTheAbortProcedureCancelsAPage) {
    HDC dc = Open();
    ASSERT_NE(dc, nullptr);
    DOCINFOW di = Doc(u"Aborted");
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    // Returning FALSE asks GDI to cancel. The procedure takes effect in EndPage: event 7 is
    // followed by the abort event 9, and the driver gets EndDoc(1) without a SendPage.
    SetAbortProc(dc, [](HDC, int) -> BOOL { return FALSE; });
    Events();
    Driver();
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
    EXPECT_EQ(Events(), "7 9");
    EXPECT_EQ(Driver(), "EndDoc(1)");
    // The cancelled page has already ended the document, so there is none left to end.
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    // A document left open is aborted when the DC goes.
    SetAbortProc(dc, nullptr);
    // The same DC accepts a new document after an abort. Its start events are discarded so that
    // only the deletion's 9 and 10 remain.
    ASSERT_GT(StartDocW(dc, &di), 0);
    Events();
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(Events(), "9 10");
}

// A document whose driver cannot end it is cut short: whether GDI or the
// engine itself holds the job, the end fails and no file takes a job's
// name (nor stays half-written).
TEST_F(GdiDc, ADocumentItsDriverCannotEndLeavesNoJob) {
    RasterConfig cfg;
    cfg.failEndDoc = true;
    // Lists the spool folder without LASTJOB, so a finished job and a half-written remnant would
    // both show up by name.
    auto jobFiles = [] {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(plat::store::SpoolFolder()))
            if (e.path().filename() != "LASTJOB") out.push_back(e.path().filename().string());
        return out;
    };
    struct Road {
        const char *what;
        std::function<bool()> print;  // whether the document's end succeeded
    } roads[] = {
        {"through GDI",
         [&] {
             HDC dc = Open(cfg);
             DOCINFOW di = Doc(u"Cut");
             // The chain stops at the first step that fails. The error check that follows tells a
             // failing EndDoc from an earlier failure, which would also give false.
             const bool ended = dc && StartDocW(dc, &di) > 0 && StartPage(dc) > 0 && EndPage(dc) > 0 &&
                                EndDoc(dc) > 0;
             EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
             if (dc) DeleteDC(dc);
             return ended;
         }},
        {"by the engine's own job",
         [&] {
             // This road does not go through Open, so it sets the job flag and hands the
             // configuration over itself.
             cfg.writeJob = true;
             rastConfigure_(&cfg);
             auto dc = plat::PrinterDC::Create({.deviceName = kName});
             const bool ended = dc && dc->StartDoc(u"Cut", 0) && dc->StartPage() && dc->EndPage() && dc->EndDoc();
             EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
             return ended;
         }},
    };
    for (const Road &r : roads) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(r.print());
        EXPECT_EQ(jobFiles(), std::vector<std::string>{});
    }
}

TEST_F(GdiDc, AnInformationDcHasThePdevWithoutASurface) {
    RasterConfig cfg;
    cfg.dpi = 300;
    cfg.physSize = SIZEL{250, 160};
    HDC ic = Open(cfg, EventConfig{}, true);
    ASSERT_NE(ic, nullptr) << GetLastError();
    // The surface count is still the baseline while the DC is alive, which is what sets an
    // information DC apart here; event 1 also carries 1 instead of 0.
    EXPECT_EQ(plat::LiveSurfaces(), surfaces_);
    EXPECT_EQ(Events(), "1(Raster fixture,1,-) 2(dc,-)");
    EXPECT_EQ(GetDeviceCaps(ic, HORZRES), 200);
    EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSY), 300);
    EXPECT_EQ(GetDeviceCaps(ic, PHYSICALWIDTH), 250);
    DWORD in = 1;
    EXPECT_EQ(ExtEscape(ic, 15002, sizeof in, reinterpret_cast<LPCSTR>(&in), 0, nullptr), 1);
    DOCINFOW di = Doc(u"Nothing");
    // Queries and escapes work on an information DC, but a document is refused with an invalid
    // handle error.
    EXPECT_EQ(StartDocW(ic, &di), SP_ERROR);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(DeleteDC(ic));
}

TEST_F(GdiDc, DeviceCapsComeFromThePdev) {
    RasterConfig cfg;
    cfg.dpi = 600;
    // A band height is what the RC_BANDING check at the end depends on.
    cfg.bandHeight = 40;
    cfg.physSize = SIZEL{240, 150};
    cfg.physOffset = POINTL{20, 15};
    HDC dc = Open(cfg);
    ASSERT_NE(dc, nullptr);
    // The numbers fit together: 20 + 200 + 20 gives the physical width of 240, and 15 + 120 + 15
    // the height of 150.
    struct {
        int index, value;
    } caps[] = {{HORZRES, 200},         {VERTRES, 120},        {LOGPIXELSX, 600},     {LOGPIXELSY, 600},
                {PHYSICALWIDTH, 240},   {PHYSICALHEIGHT, 150}, {PHYSICALOFFSETX, 20}, {PHYSICALOFFSETY, 15},
                {TECHNOLOGY, DT_RASPRINTER}, {BITSPIXEL, 1}};
    for (auto c : caps) EXPECT_EQ(GetDeviceCaps(dc, c.index), c.value) << c.index;
    EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_BANDING);
    DeleteDC(dc);
}

TEST_F(GdiDc, PrintersAreFoundByNameAndTheirLibraryIsOptional) {
    EXPECT_EQ(CreateDCW(u"winspool", u"No such printer", nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    // Open is tied to the other printer's name, so this test defines its own, configures both
    // libraries by hand and creates the DC directly.
    Define(u"Plain", u"");
    RasterConfig cfg;
    cfg.writeJob = true;
    rastConfigure_(&cfg);
    EventConfig ev;
    evtConfigure_(&ev);
    HDC dc = CreateDCW(nullptr, u"Plain", nullptr, nullptr);
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW di = Doc(u"Quiet");
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    EXPECT_EQ(Events(), "");
    EXPECT_EQ(ReadAll(plat::spooler::LastJobFile()), "P");
}

}  // namespace

namespace {

// The same drawing on a banded printer DC and on a memory DC of the page's
// size gives the same pixels.
void DrawScene(HDC dc) {
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    PatBlt(dc, 5, 5, 30, 12, PATCOPY);
    HPEN wide = CreatePen(PS_SOLID, 5, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, wide);
    MoveToEx(dc, 10, 100, nullptr);
    LineTo(dc, 190, 30);
    // The old pen goes back first, because a pen cannot be deleted while it is selected.
    SelectObject(dc, oldPen);
    DeleteObject(wide);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, 60, 20, 140, 110);
    HRGN clip = CreateRectRgn(150, 0, 200, 60);
    SelectClipRgn(dc, clip);
    // GDI clips with its own copy of the region, so the handle can go right away.
    DeleteObject(clip);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    // The triangle reaches left of column 150 and below row 60, so the clip region cuts it on both
    // sides.
    const POINT tri[3] = {{140, 50}, {199, 0}, {199, 119}};
    Polygon(dc, tri, 3);
    SelectClipRgn(dc, nullptr);
    // Rows of a bitmap are padded to two bytes, hence the zero after each pattern byte. The left
    // and right halves alternate, and the stretch enlarges each pixel to 4 by 4.
    const BYTE rows[8] = {0xF0, 0, 0x0F, 0, 0xF0, 0, 0x0F, 0};
    HBITMAP mono = CreateBitmap(8, 4, 1, 1, rows);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ oldBm = SelectObject(mem, mono);
    StretchBlt(dc, 20, 60, 32, 16, mem, 0, 0, 8, 4, SRCCOPY);
    SelectObject(mem, oldBm);
    DeleteDC(mem);
    DeleteObject(mono);
    // A clip narrowed by intersecting and excluding, below the first band:
    // the page's part, whatever band is drawn.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, 100, 70, 180, 115);
    RECT box{};
    // Asked before the exclusion, while the clip is still one rectangle; the hole cut next would
    // make it a complex region.
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 100);
    EXPECT_EQ(box.top, 70);
    EXPECT_EQ(box.right, 180);
    EXPECT_EQ(box.bottom, 115);
    ExcludeClipRect(dc, 120, 80, 140, 100);
    // Covers columns 90 to 189 and rows 60 to 119, more than the clip on every side, so the clip
    // alone shapes the result.
    PatBlt(dc, 90, 60, 100, 60, BLACKNESS);
    RestoreDC(dc, saved);
}

TEST_F(GdiDc, ABandedPrinterPageMatchesTheSamePageOnAMemoryDc) {
    RasterConfig cfg;
    // The 120 rows take four bands, the last of them 24 rows high.
    cfg.bandHeight = 32;
    HDC dc = Open(cfg);
    ASSERT_NE(dc, nullptr);
    DOCINFOW di = Doc(u"Scene");
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    DrawScene(dc);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    auto page = reinterpret_cast<const BYTE *(*)(LONG *)>(GetProcAddress(raster_, "RastPage"));
    LONG pitch = 0;
    // Read after the DC is gone, so this relies on the raster library keeping the last page while
    // it stays loaded.
    const BYTE *sent = page(&pitch);

    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
    } bi{{sizeof(BITMAPINFOHEADER), 200, -120, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    HDC mem = CreateCompatibleDC(nullptr);
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, reinterpret_cast<BITMAPINFO *>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    // A new DIB section is all zero bits, which is black here, so it is whitened before drawing.
    PatBlt(mem, 0, 0, 200, 120, WHITENESS);
    DrawScene(mem);
    int differ = 0, black = 0;
    for (LONG y = 0; y < 120; ++y)
        for (LONG x = 0; x < 200; ++x) {
            int a = (sent[y * pitch + x / 8] >> (7 - x % 8)) & 1;
            // A row of 200 bits takes 25 bytes, rounded up to 28 for the DIB's four-byte
            // alignment. The leftmost pixel is the highest bit: x = 10 is byte 1, shifted by 5.
            int b = (static_cast<const BYTE *>(bits)[y * 28 + x / 8] >> (7 - x % 8)) & 1;
            differ += a != b;
            black += a == 0;
        }
    EXPECT_EQ(differ, 0);
    // Guards against two blank pages that would match trivially.
    EXPECT_GT(black, 1000);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
}

}  // namespace
