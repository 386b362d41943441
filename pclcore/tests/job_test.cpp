// Whole jobs through the engine's front end, the graphics library and the
// PCL core: documents and pages go through the DDI entries as GDI calls
// them, bytes a page draws go through the PDEV's output function (the
// core's export), and the job stream is read back from the spooler's
// file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "job_stream.h"
#include "ov910_fixture.h"
#include "plat/store.h"

namespace {

using ov910test::Ov910;
using ov910test::ShowStream;

constexpr char kUel[] = "\x1b%-12345X";

class JobFlow : public Ov910 {
protected:
    void TearDown() override {
        plat::spooler::SetWriteFailureAfter(-1);
        Ov910::TearDown();
    }

    // The document and page calls of the engine's front end, which call
    // the graphics library's DDI entries (its own spooler job with them).
    static BOOL StartDoc(plat::PrinterDC &dc, const char16_t *name) { return dc.StartDoc(name); }
    static BOOL StartPage(plat::PrinterDC &dc) { return dc.StartPage(); }
    static BOOL SendPage(plat::PrinterDC &dc) { return dc.EndPage(); }
    static BOOL EndDoc(plat::PrinterDC &dc) { return dc.EndDoc(); }
    // Bytes on a channel through the PDEV's output function (channel 7
    // flushes).
    static int Write(plat::PrinterDC &dc, DWORD channel, const std::string &bytes) {
        PDEV *pdev = Pdev(dc);
        return pdev->lpfnWrite(pdev, channel, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    static std::string SpooledSoFar(plat::PrinterDC &dc) {
        return ov910test::ReadFileBytes(plat::spooler::JobFile(dc.printer()));
    }
    // An output file of the job's own, which an aborted job leaves as far
    // as it got (a spool file would be thrown away).
    static const char16_t *OutputFile() {
        static char16_t path[MAX_PATH];
        const DWORD n = GetTempPathW(MAX_PATH - 8, path);
        plat::wcopy(path + n, MAX_PATH - n, u"job.prn");
        return path;
    }
    // What the last job sent, once it has ended.
    static std::string Spooled() {
        return ov910test::ReadFileBytes(plat::spooler::LastJobFile());
    }

    // A document of `pages` blank pages on a DC of `devmode`.
    static std::string PrintBlank(const std::vector<BYTE> &devmode, int pages,
                                  const char16_t *name = u"Report") {
        auto dc = Open(devmode);
        EXPECT_NE(dc, nullptr) << GetLastError();
        if (!dc)
            return {};
        EXPECT_TRUE(StartDoc(*dc, name));
        for (int i = 0; i < pages; ++i) {
            EXPECT_TRUE(StartPage(*dc));
            EXPECT_TRUE(SendPage(*dc));
        }
        EXPECT_TRUE(EndDoc(*dc));
        return Spooled();
    }

    // Compares a stream with its golden file; OV_UPDATE_GOLDEN=1 rewrites
    // the file instead.
    static void ExpectGolden(const std::string &stream, const std::string &name) {
        const std::string path = ov910test::GoldenPath(name);
        if (const char *u = std::getenv("OV_UPDATE_GOLDEN"); u != nullptr && u[0] == '1') {
            std::ofstream(path, std::ios::binary) << ShowStream(stream) << '\n';
            return;
        }
        bool ok = false;
        const std::string golden = ov910test::ParseGolden(ov910test::ReadFileBytes(path), &ok);
        ASSERT_TRUE(ok) << path;
        EXPECT_EQ(ShowStream(stream), ShowStream(golden)) << path;
    }

    static size_t Count(const std::string &hay, const std::string &needle) {
        size_t n = 0;
        for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
            ++n;
        return n;
    }
};

// ---------------------------------------------------------------------------
// Jobs end to end.

TEST_F(JobFlow, TwoBlankPagesOnTheDefaultSettings) {
    // The job header and ticket, the PCL job set-up, the page set-up once,
    // two form feeds, the end-of-job comment and the universal exit.
    ExpectGolden(PrintBlank({}, 2), "two_blank_pages.txt");
}

TEST_F(JobFlow, ADocumentWithoutPagesSendsNothing) {
    EXPECT_EQ(PrintBlank({}, 0), "");

    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(dc->StartDoc(u"Aborted", 0, OutputFile()));
    EXPECT_TRUE(dc->AbortDoc());
    EXPECT_EQ(Spooled(), "");
}

TEST_F(JobFlow, AnAbortedJobEndsWithTheAbortList) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(dc->StartDoc(u"Report", 0, OutputFile()));
    ASSERT_TRUE(StartPage(*dc));
    ASSERT_TRUE(Write(*dc, PDL_PCL, "drawing"));
    EXPECT_TRUE(dc->AbortDoc());
    const std::string s = Spooled();
    // The page is left without its form feed; the job ends as the abort
    // list says.
    const std::string tail = std::string("drawing") + kUel + "@PJL COMMENT EOJ NAME=\"Report\"\n" + kUel;
    ASSERT_GE(s.size(), tail.size());
    EXPECT_EQ(ShowStream(s.substr(s.size() - tail.size())), ShowStream(tail));
    EXPECT_EQ(Count(s, "\f"), 0u);
}

TEST_F(JobFlow, TheFirstPageSetsUpTheJobBeforeItsFirstDrawing) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(StartDoc(*dc, u"Report"));
    // Nothing before the first page begins.
    ASSERT_TRUE(Write(*dc, 7, ""));
    EXPECT_EQ(SpooledSoFar(*dc), "");
    ASSERT_TRUE(StartPage(*dc));
    ASSERT_TRUE(Write(*dc, PDL_PCL, "<draw>"));
    ASSERT_TRUE(SendPage(*dc));
    ASSERT_TRUE(EndDoc(*dc));
    const std::string s = Spooled();
    const size_t header = s.find("@PJL COMMENT TVKend");
    const size_t jobSetup = s.find("\x1b" "E\x1b*r0F");
    const size_t pageSetup = s.find("\x1b&u600D");
    const size_t transparent = s.find("\x1b*v0n1O");
    const size_t drawing = s.find("<draw>");
    ASSERT_NE(drawing, std::string::npos);
    EXPECT_LT(header, jobSetup);
    EXPECT_LT(jobSetup, pageSetup);
    EXPECT_LT(pageSetup, transparent);
    EXPECT_LT(transparent, drawing);
    EXPECT_EQ(s.find('\f'), drawing + 6);
}

TEST_F(JobFlow, ASecondPageWithTheSameSettingsAddsNoPageSetUp) {
    const std::string one = PrintBlank({}, 1);
    const std::string three = PrintBlank({}, 3);
    // Each further page is the transparency reset and its form feed.
    const std::string page = "\x1b*v0n1O\f";
    const size_t eoj = one.find(std::string(kUel) + "@PJL COMMENT EOJ");
    ASSERT_NE(eoj, std::string::npos);
    EXPECT_EQ(three, one.substr(0, eoj) + page + page + one.substr(eoj));
}

TEST_F(JobFlow, AChangedPaperBetweenPagesSendsThePaperAgain) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(StartDoc(*dc, u"Report"));
    ASSERT_TRUE(StartPage(*dc));
    ASSERT_TRUE(SendPage(*dc));
    const size_t firstPage = SpooledSoFar(*dc).size();

    std::vector<BYTE> a4 = DriverDevmode();
    ASSERT_FALSE(a4.empty());
    Area(a4).dm.dmPaperSize = DMPAPER_A4;
    Area(a4).dm.dmFields |= DM_PAPERSIZE;
    ASSERT_TRUE(dc->Reset(reinterpret_cast<const DEVMODEW *>(a4.data()))) << GetLastError();
    ASSERT_TRUE(StartPage(*dc));
    ASSERT_TRUE(SendPage(*dc));
    ASSERT_TRUE(EndDoc(*dc));
    const std::string s = Spooled();
    const std::string second = s.substr(firstPage);
    // The job goes on: no second header, no page count restart (the
    // HP-GL/2 set-up of the first page does not come again).
    EXPECT_EQ(Count(s, "@PJL COMMENT TVKbegin"), 1u);
    EXPECT_EQ(Count(s, "INWU0"), 1u);
    // The paper, its orientation and the picture frame come again.
    EXPECT_NE(second.find("\x1b&l26A\x1b&l0o4d1E"), std::string::npos) << ShowStream(second);
    EXPECT_NE(second.find("\x1b*pxY\x1b*c"), std::string::npos) << ShowStream(second);
    EXPECT_EQ(Count(second, "\f"), 1u);
}

// The job ticket follows the settings of the document's DEVMODE.
struct TicketCase {
    const char *name;
    void (*set)(DM_AREA &a);
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

void CopyString(LONG *field, const char *text) { std::memcpy(field, text, std::strlen(text) + 1); }

const TicketCase kTickets[] = {
    {"copies",
     [](DM_AREA &a) {
         a.dm.dmCopies = 3;
         a.dm.dmFields |= DM_COPIES;
     },
     {"@PJL SET COPIES=3\r\n"},
     {}},
    // Collated copies are the printer's collator's (it has one); the
    // hidden list of where to collate does not decide.
    {"collated",
     [](DM_AREA &a) {
         a.dm.dmCopies = 3;
         a.dm.dmCollate = DMCOLLATE_TRUE;
         a.dm.dmFields |= DM_COPIES | DM_COLLATE;
     },
     {"OID_ATT_OUTPUT OID_VAL_OUTPUT_PAGE_COLLATE;\r\n"},
     {"NO_PAGE_COLLATE"}},
    {"uncollated, whatever the hidden list says",
     [](DM_AREA &a) {
         a.dm.dmCopies = 3;
         a.dm.dmCollate = DMCOLLATE_FALSE;
         a.dm.dmFields |= DM_COPIES | DM_COLLATE;
         a.TavikCollation = 1;
     },
     {"OID_ATT_OUTPUT OID_VAL_OUTPUT_NO_PAGE_COLLATE;\r\n"},
     {"OID_VAL_OUTPUT_PAGE_COLLATE"}},
    {"duplex long edge",
     [](DM_AREA &a) {
         a.dm.dmDuplex = DMDUP_VERTICAL;
         a.dm.dmFields |= DM_DUPLEX;
     },
     {"\x1b&l1S"},
     {"\x1b&l0S"}},
    {"staple portrait",
     [](DM_AREA &a) { a.iStaple = 2; },
     {"OID_ATT_FINISHING OID_VAL_FINISHING_STAPLE;\r\n@PJL COMMENT TVKSTAPLE=PORTRAIT;\r\n"},
     {"OID_VAL_GENERIC_NONE"}},
    {"punch",
     [](DM_AREA &a) { a.iFold = 2; },
     {"OID_ATT_PUNCH 1;\r\n"},
     {"OID_ATT_PUNCH 0;"}},
    {"booklet with staples",
     [](DM_AREA &a) {
         a.iFold = 3;
         a.iStaple = 2;
     },
     {"OID_ATT_BOOKLET OID_VAL_BOOKLET_STAPLE;\r\n",
      "OID_ATT_FEED_EDGE OID_VAL_FEED_EDGE_SHORT_LEADING;\r\n"},
     {}},
    {"front cover",
     [](DM_AREA &a) {
         a.fFrontCover = 1;
         a.iFrontPageType = 5;
         a.iFrontPageColor = 2;
     },
     {"OID_ATT_FIRST_PAGE_MEDIA_TYPE \"Cardstock\";\r\n@PJL COMMENT "
      "OID_ATT_FIRST_PAGE_MEDIA_COLOR \"Yellow\";\r\n@PJL COMMENT OID_ATT_FIRST_PAGE_IMAGED;\r\n"},
     {}},
    {"blank interleaves on transparencies",
     [](DM_AREA &a) {
         a.iMainBodyType = 3;
         a.iSeperators = 2;
         a.iSeperatorColor = 1;
     },
     {"OID_ATT_INTERLEAVE OID_VAL_INTERLEAVE_BLANK;\r\n",
      "OID_ATT_INTERLEAVE_COLOR \"Blue\";\r\n"},
     {}},
    {"secure print",
     [](DM_AREA &a) { a.iTJobType = 3; },
     {"OID_VAL_JOB_TYPE_SECURE_PRINT;\r\n@PJL COMMENT OID_ATT_JOB_PASSWORD;\r\n"},
     {"OID_VAL_JOB_TYPE_PRINT;"}},
    {"delayed print",
     [](DM_AREA &a) {
         a.iTJobType = 2;
         CopyString(a.szDelayPrintHHMM, "1430");
     },
     {"OID_ATT_JOB_PRINT_AFTER \"143000\";\r\n"},
     {}},
    {"delayed print time that tries to end the comment",
     [](DM_AREA &a) {
         a.iTJobType = 2;
         CopyString(a.szDelayPrintHHMM, "1\"\n@PJ");
     },
     {"OID_ATT_JOB_PRINT_AFTER \"1??@PJ00\";\r\n"},
     {"\n@PJ00"}},
    {"accounting",
     [](DM_AREA &a) { a.iAccounting = 1; },
     {"@PJL COMMENT OID_ATT_ACCOUNTING_INFORMATION;\r\n"},
     {}},
    {"no banner sheet",
     [](DM_AREA &a) { a.RequestBannerSheet = 0; },
     {"OID_ATT_START_SHEET OID_VAL_JOB_SHEET_NONE;\r\n"},
     {"JOB_SHEET_FULL"}},
    {"top output tray",
     [](DM_AREA &a) { a.iPaperDest = 2; },
     {"OID_ATT_OUTPUT_BINS OID_VAL_OUTPUT_BIN_TOP;\r\n"},
     {}},
    {"an output tray past the table",
     [](DM_AREA &a) { a.iPaperDest = 1000000; },
     {"@PJL COMMENT TVKend\r\n"},
     {"OUTPUT_BINS"}},
};

TEST_F(JobFlow, TheJobTicketFollowsTheSettings) {
    for (const TicketCase &c : kTickets) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> dm = DriverDevmode();
        ASSERT_FALSE(dm.empty());
        c.set(Area(dm));
        const std::string s = PrintBlank(dm, 1);
        const std::string header = s.substr(0, s.find("\x1b" "E"));
        for (const std::string &p : c.present)
            EXPECT_NE(s.find(p), std::string::npos) << ShowStream(p) << "\n" << ShowStream(header);
        for (const std::string &a : c.absent)
            EXPECT_EQ(s.find(a), std::string::npos) << ShowStream(a) << "\n" << ShowStream(header);
    }
}

TEST_F(JobFlow, ADocumentNameCannotEndItsComment) {
    // A quote and a line break would end the PJL comment and start a
    // command of the name's choosing.
    const std::string s =
        PrintBlank({}, 1, u"Q3 \"final\"\r\n@PJL SET COPIES=99\x1b%-12345X");
    const std::string line = "@PJL COMMENT JOB NAME=\"Q3 ?final???@PJL SET COPIES=99?%-12345X\"\n";
    EXPECT_NE(s.find(line), std::string::npos) << ShowStream(s);
    EXPECT_NE(s.find("@PJL COMMENT EOJ NAME=\"Q3 ?final???@PJL SET COPIES=99?%-12345X\"\n"),
              std::string::npos);
    EXPECT_EQ(s.find("\n@PJL SET COPIES=99"), std::string::npos);
    EXPECT_EQ(Count(s, kUel), 3u);  // job start, into PJL at the end, job end
}

TEST_F(JobFlow, ALongDocumentNameKeeps159Characters) {
    std::u16string name(300, u'n');
    name[158] = u'L';
    const std::string s = PrintBlank({}, 1, name.c_str());
    const std::string expected = "JOB NAME=\"" + std::string(158, 'n') + "L\"\n";
    EXPECT_NE(s.find(expected), std::string::npos);
}

TEST_F(JobFlow, CreatingAMacroSendsNoJobOrPageSetUp) {
    std::vector<BYTE> dm = DriverDevmode();
    ASSERT_FALSE(dm.empty());
    Area(dm).iMacroMode = 1;
    const std::string s = PrintBlank(dm, 2);
    EXPECT_NE(s.find("COM\"Report"), std::string::npos) << ShowStream(s);
    for (const char *never : {"@PJL", "\x1b*r0F", "\x1b*v0n1O", "\f", "\x1b" "E"})
        EXPECT_EQ(s.find(never), std::string::npos) << ShowStream(never);
}

TEST_F(JobFlow, AnOverlayMacroRunsOnEveryPage) {
    std::vector<BYTE> dm = DriverDevmode();
    ASSERT_FALSE(dm.empty());
    Area(dm).iMacroID = 7;
    const std::string s = PrintBlank(dm, 2);
    EXPECT_EQ(Count(s, "\x1b&f7Y\x1b&f3X\x1b*v0n1O\f"), 2u) << ShowStream(s);
}

// ---------------------------------------------------------------------------
// The output writer.

// The bytes that switch the printer from one language to another.
struct SwitchCase {
    DWORD from, to;
    const char *bytes;
};
const SwitchCase kSwitches[] = {
    {PDL_PJL, PDL_PCL, "@PJL ENTER LANGUAGE=PCL\n"},
    {PDL_PJL, PDL_HPGL, "@PJL ENTER LANGUAGE=PCL\n\x1b%0B"},
    {PDL_PJL, PDL_HPGL_LABEL, "@PJL ENTER LANGUAGE=PCL\n\x1b%0BLB"},
    {PDL_PCL, PDL_PJL, "\x1b%-12345X"},
    {PDL_PCL, PDL_HPGL, "\x1b%0B"},
    {PDL_PCL, PDL_HPGL_LABEL, "\x1b%0BLB"},
    {PDL_HPGL, PDL_PJL, "\x1b%0A\x1b%-12345X"},
    {PDL_HPGL, PDL_PCL, "\x1b%0A"},
    {PDL_HPGL, PDL_HPGL_LABEL, "LB"},
    {PDL_HPGL_LABEL, PDL_PJL, "\x03\x1b%0A\x1b%-12345X"},
    {PDL_HPGL_LABEL, PDL_PCL, "\x03\x1b%1A"},
    {PDL_HPGL_LABEL, PDL_HPGL, "\x03"},
    {PDL_PCL, PDL_PCL, ""},
};

TEST_F(JobFlow, LanguageSwitchSequences) {
    for (const SwitchCase &c : kSwitches) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        auto dc = Open();
        ASSERT_NE(dc, nullptr);
        ASSERT_TRUE(StartDoc(*dc, u"Switch"));
        ASSERT_TRUE(StartPage(*dc));
        ASSERT_TRUE(Write(*dc, c.from, "[a]"));
        ASSERT_TRUE(Write(*dc, c.to, "[b]"));
        ASSERT_TRUE(Write(*dc, 7, ""));
        const std::string s = SpooledSoFar(*dc);
        const size_t a = s.find("[a]"), b = s.find("[b]");
        ASSERT_NE(a, std::string::npos);
        ASSERT_NE(b, std::string::npos);
        EXPECT_EQ(ShowStream(s.substr(a + 3, b - a - 3)), ShowStream(c.bytes));
        EXPECT_TRUE(dc->AbortDoc());
    }
}

TEST_F(JobFlow, TheFirstBytesOfAFreshPrinterNeedNoSwitch) {
    for (DWORD to : {PDL_PJL, PDL_PCL, PDL_HPGL, PDL_HPGL_LABEL}) {
        auto dc = Open();
        ASSERT_NE(dc, nullptr);
        ASSERT_TRUE(StartDoc(*dc, u"Fresh"));
        // A page already open on a printer that has been sent nothing.
        PDEV *pdev = Pdev(*dc);
        ASSERT_EQ(pdev->iLanguage, PDL_NONE);
        pdev->dwFlags |= PDEVF_PAGE_STARTED | PDEVF_PAGE_OPEN;
        ASSERT_TRUE(Write(*dc, to, "[x]"));
        ASSERT_TRUE(Write(*dc, 7, ""));
        EXPECT_EQ(SpooledSoFar(*dc), "[x]");
        EXPECT_EQ(pdev->iLanguage, to);
    }
}

TEST_F(JobFlow, PclThenHpglThenLabelThenPcl) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(StartDoc(*dc, u"Switch"));
    ASSERT_TRUE(StartPage(*dc));
    ASSERT_TRUE(Write(*dc, PDL_PCL, "1"));
    ASSERT_TRUE(Write(*dc, PDL_HPGL, "2"));
    ASSERT_TRUE(Write(*dc, PDL_HPGL_LABEL, "3"));
    ASSERT_TRUE(Write(*dc, PDL_PCL, "4"));
    ASSERT_TRUE(Write(*dc, 7, ""));
    const std::string s = SpooledSoFar(*dc);
    EXPECT_NE(s.find("1\x1b%0B" "2LB3\x03\x1b%1A" "4"), std::string::npos) << ShowStream(s);
}

TEST_F(JobFlow, ALargeWriteGoesStraightToTheSpoolerAfterAFlush) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(StartDoc(*dc, u"Large"));
    ASSERT_TRUE(StartPage(*dc));
    ASSERT_TRUE(Write(*dc, PDL_PCL, "small"));
    // What fits stays in the buffer ...
    const std::string fits(4084, 'f');
    const size_t before = SpooledSoFar(*dc).size();
    ASSERT_TRUE(Write(*dc, PDL_PCL, fits));
    std::string s = SpooledSoFar(*dc);
    EXPECT_EQ(s.find(fits), std::string::npos);
    EXPECT_GT(s.size(), before);  // the buffer went out to make room
    // ... a write larger than the buffer goes out at once, behind it.
    const std::string large(4085, 'L');
    ASSERT_TRUE(Write(*dc, PDL_PCL, large));
    s = SpooledSoFar(*dc);
    EXPECT_EQ(s.size() - large.size(), s.find(fits) + fits.size());
    EXPECT_EQ(s.substr(s.size() - large.size()), large);
    EXPECT_TRUE(EndDoc(*dc));
}

TEST_F(JobFlow, NothingReachesTheSpoolerAfterAnOutputError) {
    // The spooler takes 1000 bytes and fails the write that crosses them.
    plat::spooler::SetWriteFailureAfter(1000);
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(StartDoc(*dc, u"Failing"));
    ASSERT_TRUE(StartPage(*dc));
    EXPECT_EQ(Write(*dc, PDL_PCL, std::string(5000, 'x')), 0);  // the short write
    EXPECT_EQ(Write(*dc, PDL_PCL, "more"), 0);
    EXPECT_EQ(Write(*dc, 7, ""), FALSE);
    const size_t atError = SpooledSoFar(*dc).size();
    EXPECT_LE(atError, 1000u);
    // The page and the job report the failure; the rest of the job is
    // not sent, and the job cut short is no job.
    EXPECT_FALSE(SendPage(*dc));
    EXPECT_FALSE(StartPage(*dc));
    EXPECT_EQ(SpooledSoFar(*dc).size(), atError);
    EXPECT_FALSE(EndDoc(*dc));
    EXPECT_FALSE(std::filesystem::exists(plat::spooler::LastJobFile()));
}

TEST_F(JobFlow, AFailedFlushFailsThePage) {
    // The job header fits, the page's end does not.
    plat::spooler::SetWriteFailureAfter(200);
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(StartDoc(*dc, u"Failing"));
    ASSERT_TRUE(StartPage(*dc));  // all of it still in the buffer
    EXPECT_FALSE(SendPage(*dc));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_FALSE(EndDoc(*dc));
    EXPECT_LE(Spooled().size(), 200u);
}

TEST_F(JobFlow, ARasterPageSendsItsTextAfterItsBands) {
    std::vector<BYTE> dm = DriverDevmode();
    ASSERT_FALSE(dm.empty());
    Area(dm).iGraphicsMode = 0;  // raster
    auto dc = Open(dm);
    ASSERT_NE(dc, nullptr);
    ASSERT_EQ(Pdev(*dc)->iRenderMode, RENDER_RASTER);
    ASSERT_TRUE(StartDoc(*dc, u"Raster"));
    ASSERT_TRUE(StartPage(*dc));
    ASSERT_TRUE(Write(*dc, PDL_PCL, "<text>"));
    ASSERT_TRUE(Write(*dc, PDL_HPGL, "<vector>"));
    ASSERT_TRUE(SendPage(*dc));
    ASSERT_TRUE(EndDoc(*dc));
    const std::string s = Spooled();
    // The band's logical operation (in PCL, where the page set-up left
    // the printer) comes before the held-back output, which starts in the
    // language it was written in and leaves the printer where it ended.
    const std::string page = "\x1b*v0n1O\x1b*l252O<text>\x1b%0B<vector>\x1b%0A\f";
    EXPECT_NE(s.find(page), std::string::npos) << ShowStream(s);
}

TEST_F(JobFlow, ABandedPageSendsItsTextAfterTheLastBand) {
    // At 1200 dpi a 1-bit Letter page needs three bands of the memory
    // budget.
    std::vector<BYTE> dm = DriverDevmode();
    ASSERT_FALSE(dm.empty());
    Area(dm).iGraphicsMode = 0;
    Area(dm).iResolution = 0;
    auto dc = Open(dm);
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(Pdev(*dc)->fBanded);
    // Text the page draws into each band, as the engine hands the bands
    // to the library.
    std::vector<POINTL> origins;
    PDEV *pdev = Pdev(*dc);
    dc->SetBandHook([&](SURFOBJ *, POINTL origin) {
        const std::string text = "<t" + std::to_string(origins.size()) + ">";
        pdev->lpfnWrite(pdev, PDL_PCL, text.data(), static_cast<DWORD>(text.size()));
        origins.push_back(origin);
    });
    ASSERT_TRUE(StartDoc(*dc, u"Bands"));
    ASSERT_TRUE(StartPage(*dc));
    // A black bar down the whole page: raster in every band.
    RECTL bar = {100, 0, 164, static_cast<LONG>(dc->gdiInfo().ulVertRes)};
    ASSERT_TRUE(dc->BitBlt(nullptr, nullptr, nullptr, nullptr, &bar, nullptr, nullptr, nullptr,
                           nullptr, ROP4_BLACKNESS));
    ASSERT_TRUE(SendPage(*dc));
    const LONG height = dc->surface()->sizlBitmap.cy;
    ASSERT_EQ(origins.size(), 3u);
    for (size_t i = 0; i < origins.size(); ++i) {
        EXPECT_EQ(origins[i].x, 0);
        EXPECT_EQ(origins[i].y, static_cast<LONG>(i) * height);
    }
    ASSERT_TRUE(EndDoc(*dc));
    const std::string s = Spooled();
    // The band's logical operation once, a raster block per band, then
    // the page's text and the end of the page.
    EXPECT_EQ(Count(s, "\x1b*l252O"), 1u);
    EXPECT_EQ(Count(s, "\x1b*r1A"), 3u);
    EXPECT_LT(s.find("\x1b*l252O"), s.find("\x1b*r1A"));
    EXPECT_NE(s.find("\x1b*rC<t0><t1><t2>\f"), std::string::npos) << ShowStream(s);
}

TEST_F(JobFlow, RecordModeWrapsTheStreamInRecords) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    PDEV *pdev = Pdev(*dc);
    pdev->spool.fRecordMode = TRUE;
    ASSERT_TRUE(StartDoc(*dc, u"Records"));
    pdev->dwFlags |= PDEVF_PAGE_STARTED | PDEVF_PAGE_OPEN;
    ASSERT_TRUE(Write(*dc, PDL_PCL, "abc"));
    ASSERT_TRUE(Write(*dc, 7, ""));
    const std::string s = SpooledSoFar(*dc);
    const DWORD header[3] = {14, 3, 0xADD1};
    EXPECT_EQ(s, std::string(reinterpret_cast<const char *>(header), sizeof header) + "abc");
}

}  // namespace
