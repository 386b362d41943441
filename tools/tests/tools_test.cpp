#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "font_files.h"
#include "pcl_decoder.h"
#include "pcl_reader.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/gdi.h"
#include "plat/module.h"
#include "plat/printui.h"
#include "plat/process.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "plat/userscript.h"
#include "settings_fields.h"

namespace {

using Outcome = plat::testing::Outcome;
using plat::testing::run;

std::string last_line(const std::string &text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') + 1);
}

TEST(PrinterTool, DefinesThePrinterForOtherProcesses) {
    plat::testing::ScopedStateRoot root("carol");
    Outcome r = run({OV_PRINTER_TOOL, "--port", "C:\\out\\job.prn"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find(root.path()), std::string::npos);

    plat::spooler::PrinterDefinition def;
    ASSERT_TRUE(plat::spooler::GetPrinterDefinition(u"Tavik OV 910", def));
    EXPECT_EQ(def.driver_folder, OV_DRIVER_DIR);
    EXPECT_EQ(def.driver_file, u"R38eNK.DLL");
    EXPECT_EQ(def.driver_name, u"9xx PCL5e");
    EXPECT_EQ(def.port, u"C:\\out\\job.prn");
    EXPECT_EQ(def.administrators, std::vector<std::string>{"carol"});
    EXPECT_TRUE(def.devmode.empty());
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Tavik OV 910", &h, &all));
    ClosePrinter(h);
}

TEST(PrinterTool, OptionsDevmodeAndRemoval) {
    plat::testing::ScopedStateRoot root("carol");
    std::string dm_file = root.path() + "/dm.bin";
    std::vector<char> dm(230, 0);
    dm[68] = static_cast<char>(220);  // dmSize 220, dmDriverExtra 10
    dm[70] = 10;
    std::ofstream(dm_file, std::ios::binary).write(dm.data(), static_cast<std::streamsize>(dm.size()));

    Outcome r = run({OV_PRINTER_TOOL, "--name", "Office", "--driver-dir", "/opt/ov910/driver", "--admin", "dave",
                 "--admin", "erin", "--devmode", dm_file});
    ASSERT_EQ(r.code, 0) << r.out;
    plat::spooler::PrinterDefinition def;
    ASSERT_TRUE(plat::spooler::GetPrinterDefinition(u"Office", def));
    EXPECT_EQ(def.driver_folder, "/opt/ov910/driver");
    EXPECT_EQ(def.administrators, (std::vector<std::string>{"dave", "erin"}));
    EXPECT_EQ(def.devmode.size(), 230u);

    dm.pop_back();  // the sizes no longer add up
    std::ofstream(dm_file, std::ios::binary | std::ios::trunc).write(dm.data(), static_cast<std::streamsize>(dm.size()));
    EXPECT_EQ(run({OV_PRINTER_TOOL, "--name", "Broken", "--devmode", dm_file}).code, 1);
    EXPECT_FALSE(plat::spooler::GetPrinterDefinition(u"Broken", def));

    EXPECT_EQ(run({OV_PRINTER_TOOL, "--bogus"}).code, 2);
    EXPECT_EQ(run({OV_PRINTER_TOOL, "--name"}).code, 2);
    EXPECT_EQ(run({OV_PRINTER_TOOL, "--name", "Office", "--remove"}).code, 0);
    EXPECT_FALSE(plat::spooler::GetPrinterDefinition(u"Office", def));
    EXPECT_EQ(run({OV_PRINTER_TOOL, "--name", "Office", "--remove"}).code, 1);

    // --root chooses the root for that run only.
    plat::testing::ScopedStateRoot other;
    ASSERT_EQ(run({OV_PRINTER_TOOL, "--root", root.path()}).code, 0);
    EXPECT_FALSE(plat::spooler::GetPrinterDefinition(u"Tavik OV 910", def));
}

// The black share of a rectangle of a decoded page.
double BlackShare(const pcltest::PclPage &page, int x0, int y0, int x1, int y1) {
    size_t black = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) black += page.Black(x, y) ? 1 : 0;
    return static_cast<double>(black) / (static_cast<double>(x1 - x0) * (y1 - y0));
}

std::string ReadJob(const std::string &spool) {
    std::string job;
    EXPECT_TRUE(plat::store::ReadWholeFile(spool, job, 64u << 20)) << spool;
    return job;
}

pcltest::PclDecodeResult Decode(const std::string &job) {
    pcltest::PclDecodeOptions options;
    options.pageWidth = 4800;  // Letter's printable area at 600 dpi
    options.pageHeight = 6336;
    return pcltest::DecodePcl(job, options);
}

TEST(SampleTool, PrintsThroughThePrinterInterfaceTheRecorderAndThePlayer) {
    plat::testing::ScopedStateRoot root;
    Outcome r = run({OV_SAMPLE_TOOL});
    ASSERT_EQ(r.code, 0) << r.out;
    plat::spooler::PrinterDefinition def;
    EXPECT_TRUE(plat::spooler::GetPrinterDefinition(u"Tavik OV 910", def));

    // The default job was journaled; the last line names the job the
    // player printed, in the root's spool folder.
    EXPECT_NE(r.out.find("printed by the journal player"), std::string::npos) << r.out;
    const std::string spool = last_line(r.out);
    EXPECT_EQ(spool.rfind(plat::store::SpoolFolder() + "/", 0), 0u) << spool;
    EXPECT_EQ(spool, plat::spooler::LastJobFile());
    const std::string job = ReadJob(spool);
    const std::string uel = "\x1b%-12345X";
    EXPECT_EQ(job.rfind(uel + "@PJL", 0), 0u);
    EXPECT_NE(job.find("@PJL COMMENT JOB NAME=\"OV 910 test page\""), std::string::npos);
    EXPECT_NE(job.find("Page 1 of 1"), std::string::npos);
    EXPECT_EQ(job.substr(job.size() - uel.size()), uel);
    // The player deleted the journal.
    std::string journal;
    EXPECT_FALSE(plat::store::ReadWholeFile(r.out.substr(r.out.find("journal ") + 8,
                                                         r.out.find(',', r.out.find("journal ")) - r.out.find("journal ") - 8),
                                            journal, 1));
}

TEST(SampleTool, ARasterPageCarriesTheTestPicture) {
    plat::testing::ScopedStateRoot root;
    Outcome r = run({OV_SAMPLE_TOOL, "--set", "iGraphicsMode=0"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string job = ReadJob(last_line(r.out));
    const pcltest::PclDecodeResult decoded = Decode(job);
    EXPECT_TRUE(decoded.ok()) << decoded.errors.front();
    ASSERT_EQ(decoded.pages.size(), 1u);
    EXPECT_FALSE(decoded.lastPageOpen);
    EXPECT_EQ(decoded.stats.rasterEnds, decoded.stats.rasterStarts);
    EXPECT_GT(decoded.stats.textBytes, 0);

    // What is on the page: the white and the black box of the grey row,
    // a grey between them, the halftoned photograph, the logo, and
    // white paper outside the frame.
    const pcltest::PclPage &page = decoded.pages[0];
    EXPECT_EQ(BlackShare(page, 400, 800, 800, 1200), 0.0);
    EXPECT_EQ(BlackShare(page, 4000, 800, 4400, 1200), 1.0);
    const double grey = BlackShare(page, 1600, 800, 2000, 1200);
    EXPECT_GT(grey, 0.2);
    EXPECT_LT(grey, 0.6);
    const double photo = BlackShare(page, 300, 1500, 2400, 2900);
    EXPECT_GT(photo, 0.2);
    EXPECT_LT(photo, 0.8);
    EXPECT_GT(BlackShare(page, 3300, 4000, 4500, 4500), 0.2);
    EXPECT_EQ(BlackShare(page, 0, 0, 4800, 100), 0.0);
    EXPECT_EQ(BlackShare(page, 0, 6240, 4800, 6336), 0.0);

    // Its text: the title in the printer's Arial, lines in its Times New
    // Roman and Courier, the paragraph in a TrueType font downloaded as an
    // outline font, the Euro sign and Z with caron in the printer's Arial
    // and its default symbol set (the face the model would draw the Euro
    // in is not there), the page number in Courier.
    const pclread::Job text = pclread::Read(job);
    EXPECT_EQ(text.error, "");
    auto run = [&](const std::string &bytes) {
        for (const pclread::TextRun &r : text.runs)
            if (r.bytes.find(bytes) != std::string::npos) return &r;
        return static_cast<const pclread::TextRun *>(nullptr);
    };
    ASSERT_NE(run("OV 910 test page"), nullptr);
    EXPECT_EQ(run("OV 910 test page")->selection, "1p24.00v0s3b16602T");
    ASSERT_NE(run("Times New Roman, bold"), nullptr);
    EXPECT_EQ(run("Times New Roman, bold")->selection, "1p12.00v0s3b16901T");
    ASSERT_NE(run("Times New Roman, italic"), nullptr);
    EXPECT_EQ(run("Times New Roman, italic")->selection, "1p12.00v1s0b16901T");
    ASSERT_NE(run("Courier, 10 characters an inch"), nullptr);
    const std::string euro = "Euro \x80 12,50 \xb7 \x8e" "ilina, \x9e" "eleznica";
    ASSERT_NE(run(euro), nullptr);
    EXPECT_EQ(run(euro)->symbolSet, "19U");
    EXPECT_EQ(run(euro)->selection, "1p12.00v0s0b16602T");
    EXPECT_EQ(run("Page 1 of 1")->selection, "0p10.00h0s0b4099T");
    ASSERT_FALSE(text.headers.empty());
    for (const pclread::FontHeader &h : text.headers) {
        pclread::TrueTypeHeader header;
        std::string error;
        EXPECT_TRUE(pclread::DecodeTrueTypeHeader(h.bytes, header, error)) << error;
    }
    int paragraph = -1;
    std::vector<std::string> sizes;
    for (const pclread::TextRun &r : text.runs) {
        if (paragraph < 0 && r.selection == "8.00V") paragraph = r.primaryId;
        if (paragraph >= 0 && r.primaryId == paragraph && (sizes.empty() || sizes.back() != r.selection))
            sizes.push_back(r.selection);
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"8.00V", "10.00V", "12.00V"}));
}

TEST(SampleTool, EightPagesAsABookletPrintTwoSheetsBothSides) {
    plat::testing::ScopedStateRoot root;
    Outcome r = run({OV_SAMPLE_TOOL, "--pages", "8", "--set", "iJFOption=2", "--set", "iGraphicsMode=0"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string job = ReadJob(last_line(r.out));
    // The scaled page numbers go out in pieces between cursor moves.
    std::string text;
    for (size_t i = 0; i < job.size(); ++i) {
        if (job.compare(i, 3, "\x1b*p") == 0) {
            size_t j = i + 3;
            while (j < job.size() && std::isdigit(static_cast<unsigned char>(job[j]))) ++j;
            if (j < job.size() && job[j] == 'X') {
                i = j;
                continue;
            }
        }
        text += job[i];
    }
    for (int n = 1; n <= 8; ++n) EXPECT_NE(text.find("Page " + std::to_string(n) + " of 8"), std::string::npos) << n;
    pcltest::PclDecodeOptions options;
    options.pageWidth = options.pageHeight = 10400;
    const pcltest::PclDecodeResult decoded = pcltest::DecodePcl(job, options);
    // Four sides of two sheets, each side two pages side by side: ink in
    // both halves of the sheet's long edge.
    ASSERT_EQ(decoded.pages.size(), 4u);
    for (const pcltest::PclPage &side : decoded.pages) {
        EXPECT_GT(BlackShare(side, 0, 0, side.width / 2, side.height), 0.003);
        EXPECT_GT(BlackShare(side, side.width / 2, 0, side.width, side.height), 0.003);
    }
}

// The page numbers of a job's sides in the order they are read, each side
// held so that its text stands upright: "Page N of M" printed at a place
// and in a print direction; "/" between rows, "|" between sides.
std::string PagesAsRead(const std::string &job, int pages) {
    struct Number {
        int page;
        long x, y;  // turned back by the print direction: as read
        long direction;
    };
    std::vector<Number> numbers;
    const std::regex placed("\x1b\\*p(\\d+)x(\\d+)Y\x1b&a(\\d+)P((?:[^\x1b]|\x1b\\*p[+-]\\d+X)*)");
    const std::regex moves("\x1b\\*p[+-]\\d+X");
    for (auto it = std::sregex_iterator(job.begin(), job.end(), placed); it != std::sregex_iterator(); ++it) {
        const std::string text = std::regex_replace((*it)[4].str(), moves, "");
        int page = 0;
        if (std::sscanf(text.c_str(), "Page %d of", &page) != 1 || page < 1 || page > pages) continue;
        const long x = std::stol((*it)[1]), y = std::stol((*it)[2]), d = std::stol((*it)[3]);
        numbers.push_back({page, d == 90 ? -y : d == 180 ? -x : d == 270 ? y : x,
                           d == 90 ? x : d == 180 ? -y : d == 270 ? -x : y, d});
    }
    // Rows from the top, a row being the numbers within a sixth of an inch
    // of its first; each row from the left.
    std::sort(numbers.begin(), numbers.end(), [](const Number &a, const Number &b) { return a.y < b.y; });
    std::string out;
    for (size_t row = 0; row < numbers.size();) {
        size_t end = row + 1;
        while (end < numbers.size() && numbers[end].y - numbers[row].y <= 100) ++end;
        std::sort(numbers.begin() + static_cast<long>(row), numbers.begin() + static_cast<long>(end),
                  [](const Number &a, const Number &b) { return a.x < b.x; });
        for (size_t i = row; i < end; ++i) {
            out += i == 0 ? "" : i == row ? " / " : " ";
            if (numbers[i].direction != numbers.front().direction) out += "?";
            out += std::to_string(numbers[i].page);
        }
        row = end;
    }
    return out;
}

TEST(SampleTool, FourLandscapePagesPerSheetReadInOrderHeldUpright) {
    plat::testing::ScopedStateRoot root;
    Outcome r = run({OV_SAMPLE_TOOL, "--pages", "4", "--set", "iJFOption=0", "--set", "iMultiImage=2", "--set",
                     "dmOrientation=2"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(PagesAsRead(ReadJob(last_line(r.out)), 4), "1 2 / 3 4");
}

TEST(SampleTool, AWatermarkFromTheListOnEveryPage) {
    plat::testing::ScopedStateRoot root;
    Outcome r = run({OV_SAMPLE_TOOL, "--set", "iGraphicsMode=0", "--pages", "2", "--watermark", "KOPI"});
    ASSERT_EQ(r.code, 0) << r.out;
    // The default watermark "KOPI" (Times New Roman, 45 degrees, drawn
    // transparent) reaches each page as text: HP-GL/2 labels along the
    // turned direction, with the transparent logical operation.
    const pclread::Job job = pclread::Read(ReadJob(last_line(r.out)));
    EXPECT_EQ(job.error, "");
    std::string labels;
    for (const pclread::Label &l : job.labels)
        for (char c : l.text)
            if (c != '\r') labels += c;  // a label may end with a carriage return
    size_t copies = 0;
    for (size_t at = labels.find("KOPI"); at != std::string::npos; at = labels.find("KOPI", at + 1)) ++copies;
    EXPECT_EQ(copies, 2u) << labels;
    EXPECT_NE(std::find(job.hpgl.begin(), job.hpgl.end(), "DI7071,7071"), job.hpgl.end());
    EXPECT_NE(std::find(job.hpgl.begin(), job.hpgl.end(), "MC1,168"), job.hpgl.end());

    Outcome none = run({OV_SAMPLE_TOOL, "--watermark", "INGEN SÅDAN"});
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.out.find("no watermark"), std::string::npos) << none.out;
}

TEST(SampleTool, AWatermarkOfTheLargestSizesTurnedByAboutARightAnglePrintsWhenJournaled) {
    // The editor allows sizes up to 900 points: at such sizes a text
    // turned by 90 degrees stands with its baseline beside the printable
    // area and its letters reaching into it.
    struct {
        const char *item;
        const char *text;
    } marks[] = {
        {"0,0,0,0,0,900,400,0,0,850,Arial,", "STOR"},
        {"0,0,0,0,0,900,400,0,0,900,Arial,", "STORST"},
        {"0,0,0,0,0,2700,400,0,0,850,Arial,", "NEDAD"},
        {"0,0,0,0,0,890,400,0,0,850,Arial,", "LIDT"},
    };
    for (const auto &m : marks) {
        SCOPED_TRACE(m.text);
        std::string labels[2];
        for (int direct = 0; direct < 2; ++direct) {
            plat::testing::ScopedStateRoot root;
            std::ofstream(plat::store::WindowsFolder() + "/TVWATER.INI")
                << "[9xx PCL5e]\r\nItem1=" << m.item << m.text << "\r\n";
            std::vector<std::string> args = {OV_SAMPLE_TOOL, "--set", "iGraphicsMode=0", "--watermark", m.text};
            if (direct) args.push_back("--direct");
            Outcome r = run(args);
            ASSERT_EQ(r.code, 0) << r.out;
            EXPECT_EQ(r.out.find("journal player") == std::string::npos, direct == 1) << r.out;
            for (const pclread::Label &l : pclread::Read(ReadJob(last_line(r.out))).labels)
                for (char c : l.text)
                    if (c >= 'A' && c <= 'Z') labels[direct] += c;
        }
        // Printed directly, the letters on the page print; journaled, the
        // same ones.
        EXPECT_FALSE(labels[1].empty());
        EXPECT_EQ(labels[0], labels[1]);
    }
}

TEST(SampleTool, ADuplexJobOnAPrinterWithoutADuplexUnitPrintsTheBacksByHand) {
    // The printer's own settings say it has no duplex unit: the fronts
    // print first, then, after the pause in which the user turns the
    // stack, the backs.  Two sheets, each printed on both faces; the last
    // side is the back of the sheet that carries page 3.
    plat::testing::ScopedStateRoot root;
    Outcome r = run({OV_SAMPLE_TOOL, "--pages", "3", "--set", "iDuplexUnit=0", "--set", "dmDuplex=2", "--set",
                     "iGraphicsMode=0"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string job = ReadJob(last_line(r.out));
    const pcltest::PclDecodeResult decoded = Decode(job);
    ASSERT_EQ(decoded.pages.size(), 4u);
    EXPECT_EQ(decoded.pages[3].CountBlack(), 0u);
    // The page numbers in the order they print, "|" where the job pauses.
    const std::regex moves("\x1b\\*p[+-]?\\d+X");
    const std::string text = std::regex_replace(job, moves, "");
    std::vector<std::pair<size_t, std::string>> marks;
    for (int n = 1; n <= 3; ++n)
        if (const size_t at = text.find("Page " + std::to_string(n) + " of 3"); at != std::string::npos)
            marks.emplace_back(at, std::to_string(n));
    if (const size_t at = text.find(std::string(128, '\0')); at != std::string::npos) marks.emplace_back(at, "|");
    std::sort(marks.begin(), marks.end());
    std::string order;
    for (const auto &m : marks) order += m.second;
    EXPECT_EQ(order, "13|2");
}

TEST(SampleTool, DirectJobsAndOptions) {
    plat::testing::ScopedStateRoot root;
    Outcome r = run({OV_SAMPLE_TOOL, "--direct", "--pages", "2"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("journal player"), std::string::npos) << r.out;
    const std::string job = ReadJob(last_line(r.out));
    EXPECT_NE(job.find("Page 2 of 2"), std::string::npos);

    Outcome help = run({OV_SAMPLE_TOOL, "--help"});
    EXPECT_EQ(help.code, 0);
    for (const char *option : {"--pages", "--set", "--direct", "--watermark", "--help"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    struct {
        std::vector<std::string> args;
        const char *message;
    } bad[] = {
        {{"--bogus"}, "unknown option"},
        {{"--pages", "0"}, "--pages takes"},
        {{"--pages"}, "missing value"},
        {{"--watermark"}, "missing value"},
        {{"--set", "nothing"}, "NAME=VALUE"},
        {{"--set", "iNoSuchSetting=1"}, "no setting is named"},
        {{"--set", "fEdge2Edge=2"}, "out of range"},
        {{"--set", "iResolution=99"}, "out of range"},
        {{"--set", "iJobFinishType=1"}, "cannot be set"},
        // Values the driver would hold to what its controls offer.
        {{"--set", "iJFOption=99"}, "\"99\" is out of range for iJFOption (the driver keeps 0)"},
        {{"--set", "LightDark=50"}, "\"50\" is out of range for LightDark (the driver keeps 6)"},
        {{"--set", "FinisherConfiguration=9"}, "\"9\" is out of range for FinisherConfiguration (the driver keeps 2)"},
        {{"--set", "szDelayPrintHHMM=073000000000"}, "is too long for szDelayPrintHHMM (at most 11 characters)"},
    };
    for (const auto &b : bad) {
        std::vector<std::string> args = {OV_SAMPLE_TOOL};
        args.insert(args.end(), b.args.begin(), b.args.end());
        Outcome o = run(args);
        EXPECT_EQ(o.code, 2) << b.message;
        EXPECT_NE(o.out.find(b.message), std::string::npos) << o.out;
    }
    // A printer-sticky value refused is not stored for the printer.
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Tavik OV 910", &printer, nullptr));
    std::vector<BYTE> sticky(4096);
    DWORD type = 0, size = 0;
    if (GetPrinterDataW(printer, u"PrinterData", &type, sticky.data(), static_cast<DWORD>(sticky.size()), &size) ==
        ERROR_SUCCESS) {
        LONG finisher = 0;
        ASSERT_GE(size, offsetof(PS_AREA, FinisherConfiguration) + sizeof finisher);
        std::memcpy(&finisher, sticky.data() + offsetof(PS_AREA, FinisherConfiguration), sizeof finisher);
        EXPECT_NE(finisher, 9);
    }
    ClosePrinter(printer);

    // The help names what the settings do, and a text field takes its
    // text as given.
    EXPECT_NE(help.out.find("iJFOption=0 with iMultiImage=2 (4 pages\n"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("iPageLayout=4"), std::string::npos) << help.out;
    r = run({OV_SAMPLE_TOOL, "--direct", "--set", "iTJobType=2", "--set", "szDelayPrintHHMM=0730"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(ReadJob(last_line(r.out)).find("@PJL COMMENT OID_ATT_JOB_PRINT_AFTER \"073000\";\r\n"),
              std::string::npos);
}

TEST(SampleTool, AJobThatReachesNoSpoolFileFails) {
    plat::testing::ScopedStateRoot root;
    struct Case {
        const char *what;
        std::vector<std::string> settings;
        std::string says;  // the journal player's line
    } cases[] = {
        {"print to a file in a missing folder",
         {"iOutputDestination=1", "szFileName=C:\\missing\\job.prn"},
         "the job was not printed: the document cannot be started on \"C:\\missing\\job.prn\" (error 3)"},
        // Nobody answers the player's accounting prompt: it is cancelled.
        {"the accounting prompt cancelled", {"iAccounting=1"}, "the job was cancelled: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {OV_SAMPLE_TOOL};
        for (const std::string &s : c.settings) args.insert(args.end(), {"--set", s});
        Outcome r = run(args);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find("R38eNQ.EXE: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ov910-sample: the job was not printed"), std::string::npos) << r.out;
    }
}

TEST(SampleTool, APortNameInTheSettingsNamesNoFileToWrite) {
    plat::testing::ScopedStateRoot root;
    // A file of the user's, and a link to it.
    const std::string victim = plat::store::HostPath(u"C:\\WINDOWS\\WIN.INI");
    ASSERT_FALSE(victim.empty());
    ASSERT_TRUE(plat::store::WriteFileAtomic(victim, "[windows]\n", 10));
    const std::string link = plat::store::HostPath(u"C:\\link.ini");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    for (const char *port : {"C:\\WINDOWS\\WIN.INI", "C:\\link.ini"}) {
        SCOPED_TRACE(port);
        Outcome r = run({OV_SAMPLE_TOOL, "--set", std::string("szPortName=") + port});
        ASSERT_EQ(r.code, 0) << r.out;
        // The job went where a job without that field goes.
        EXPECT_EQ(last_line(r.out).rfind(plat::store::SpoolFolder() + "/", 0), 0u) << r.out;
        EXPECT_EQ(ReadJob(victim), "[windows]\n");
    }
}

TEST(SampleTool, APrinterTheRootHasKeepsWhatWasStoredForIt) {
    plat::testing::ScopedStateRoot root("carol");
    // Default settings of the printer's own (a public DEVMODE for three
    // copies), another port and a second administrator.
    std::vector<char> dm(220, 0);
    dm[68] = static_cast<char>(220);  // dmSize
    dm[73] = 0x01;                    // dmFields: DM_COPIES
    dm[86] = 3;                       // dmCopies
    const std::string dmFile = root.path() + "/defaults.bin";
    std::ofstream(dmFile, std::ios::binary).write(dm.data(), static_cast<std::streamsize>(dm.size()));
    ASSERT_EQ(run({OV_PRINTER_TOOL, "--port", "LPT2:", "--admin", "carol", "--admin", "dave", "--devmode", dmFile}).code,
              0);
    Outcome r = run({OV_SAMPLE_TOOL, "--direct"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("printer \"Tavik OV 910\" as the state root defines it"), std::string::npos) << r.out;
    plat::spooler::PrinterDefinition def;
    ASSERT_TRUE(plat::spooler::GetPrinterDefinition(u"Tavik OV 910", def));
    EXPECT_EQ(def.port, u"LPT2:");
    EXPECT_EQ(def.administrators, (std::vector<std::string>{"carol", "dave"}));
    EXPECT_EQ(def.devmode, std::vector<BYTE>(dm.begin(), dm.end()));
    // A root without the printer gets it, and is told so.
    plat::testing::ScopedStateRoot fresh;
    Outcome made = run({OV_SAMPLE_TOOL, "--direct"});
    ASSERT_EQ(made.code, 0) << made.out;
    EXPECT_NE(made.out.find("printer \"Tavik OV 910\" defined"), std::string::npos) << made.out;
}

// The copies of page 1 that a job makes: the sets in the spool times the
// printer's copies of each.
int CopiesOfPageOne(const std::string &job) {
    const std::string text = std::regex_replace(job, std::regex("\x1b\\*p[+-]?\\d+X"), "");
    int sets = 0;
    for (size_t at = text.find("Page 1 of 1"); at != std::string::npos; at = text.find("Page 1 of 1", at + 1)) ++sets;
    std::smatch copies;
    if (!std::regex_search(job, copies, std::regex("@PJL SET COPIES=(\\d+)\r\n"))) return -1;
    return sets * std::stoi(copies[1]);
}

// The sample's values are the ones a user means: numbers in decimal,
// leading zeros and all, and the papers added for the printer among the
// papers the driver takes.
TEST(SampleTool, ValuesAreDecimalAndTheUsersPapersAreTaken) {
    plat::testing::ScopedStateRoot root;
    ASSERT_EQ(run({OV_PRINTER_TOOL}).code, 0);
    Outcome added = run({OV_PRINTER_TOOL, "--add-paper", "Mine:120x180"});
    ASSERT_EQ(added.code, 0) << added.out;
    ASSERT_NE(run({OV_PRINTER_TOOL, "--capabilities"}).out.find("  458  Mine"), std::string::npos);
    const struct {
        const char *set;
        int copies;
        std::vector<std::string> ticket;  // lines the job carries
    } cases[] = {
        {"dmCopies=010", 10, {}},
        {"dmCopies=08", 8, {}},
        // A paper that stands for none of the model's is the custom
        // paper of its size.
        {"dmPaperSize=458", 1, {"\x1b&l101A", "@PJL COMMENT OID_ATT_PCL_CUSTOM_DIMENSIONS (120.0 180.0);\r\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        Outcome r = run({OV_SAMPLE_TOOL, "--direct", "--set", c.set});
        EXPECT_EQ(r.code, 0) << r.out;
        if (r.code != 0) continue;
        const std::string job = ReadJob(last_line(r.out));
        EXPECT_EQ(CopiesOfPageOne(job), c.copies);
        for (const std::string &line : c.ticket) EXPECT_NE(job.find(line), std::string::npos) << line;
    }
    // No other base is read into a number.
    Outcome r = run({OV_SAMPLE_TOOL, "--direct", "--set", "dmCopies=0x10"});
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("\"0x10\" is out of range for dmCopies"), std::string::npos) << r.out;
}

// Blank covers ("Omslag uden tryk") reach the ticket as covers left
// unprinted, on paper of the size chosen for them.  The covers' list
// offers no custom size, which nothing names.
TEST(SampleTool, BlankCoversReachTheTicketWithTheirSize) {
    plat::testing::ScopedStateRoot root;
    const std::string first = "@PJL COMMENT OID_ATT_FIRST_PAGE_", both = "@PJL COMMENT OID_ATT_FIRSTLAST_PAGE_";
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"a blank front cover on A4",
         {"--direct", "--set", "fFrontCover=1", "--set", "fUnimagedCovers=1", "--set", "iPaperPickerUCPaperSize=4"},
         {first + "MEDIA_COLOR \"White\";\r\n", first + "UNIMAGED;\r\n" + first + "MEDIA_SIZE (210.0 297.0);\r\n"},
         {"PAGE_IMAGED;", "FIRSTLAST"}},
        {"blank front and back covers on A3",
         {"--direct", "--set", "fFrontBackCover=1", "--set", "fUnimagedCovers=1", "--set", "iPaperPickerUCPaperSize=3"},
         {both + "MEDIA_TYPE \"System-Default\";\r\n", both + "UNIMAGED;\r\n" + both + "MEDIA_SIZE (297.0 420.0);\r\n"},
         {"PAGE_IMAGED;", first}},
        {"a booklet's blank cover on 11 x 17 in",
         {"--pages", "4", "--set", "iJFOption=2", "--set", "fFrontBackCover=1", "--set", "fUnimagedCovers=1", "--set",
          "iPaperPickerUCPaperSize=2"},
         {first + "UNIMAGED;\r\n" + first + "MEDIA_SIZE (279.4 431.8);\r\n"},
         {"PAGE_IMAGED;", both}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {OV_SAMPLE_TOOL};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << r.out;
        if (r.code != 0) continue;
        const std::string job = ReadJob(last_line(r.out));
        for (const std::string &s : c.present) EXPECT_NE(job.find(s), std::string::npos) << s;
        for (const std::string &s : c.absent) EXPECT_EQ(job.find(s), std::string::npos) << s;
    }
    Outcome custom = run({OV_SAMPLE_TOOL, "--direct", "--set", "iPaperPickerUCPaperSize=22"});
    EXPECT_EQ(custom.code, 2) << custom.out;
    EXPECT_NE(custom.out.find("\"22\" is out of range for iPaperPickerUCPaperSize (the driver keeps 0)"),
              std::string::npos)
        << custom.out;
}

TEST(SampleTool, ProgramsPrintingAtOnceEachNameTheirOwnJob) {
    plat::testing::ScopedStateRoot root;
    ASSERT_EQ(run({OV_PRINTER_TOOL}).code, 0);
    // Eight jobs, each known by its ticket: a density, or no job offset.
    std::vector<std::vector<std::string>> settings;
    std::vector<std::string> tickets;
    for (int k = 0; k < 7; ++k) {
        settings.push_back({"--set", "LightDark=" + std::to_string(k)});
        tickets.push_back("@PJL SET DENSITY=" + std::to_string(7 - k) + "\r\n@PJL SET JOBOFFSET=ON\r\n");
    }
    settings.push_back({"--set", "SetOffset=0"});
    tickets.push_back("@PJL SET DENSITY=4\r\n@PJL SET JOBOFFSET=OFF\r\n");
    std::vector<Outcome> outcomes(settings.size());
    std::vector<std::thread> programs;
    for (size_t i = 0; i < settings.size(); ++i)
        programs.emplace_back([&, i] {
            std::vector<std::string> args = {OV_SAMPLE_TOOL};
            args.insert(args.end(), settings[i].begin(), settings[i].end());
            outcomes[i] = run(args);
        });
    for (std::thread &t : programs) t.join();
    std::set<std::string> files;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(tickets[i]);
        ASSERT_EQ(outcomes[i].code, 0) << outcomes[i].out;
        const std::string spool = last_line(outcomes[i].out);
        files.insert(spool);
        EXPECT_NE(ReadJob(spool).find(tickets[i]), std::string::npos) << spool;
    }
    EXPECT_EQ(files.size(), settings.size());
}

// A machine with many fonts starts a job as one with a few: once the
// state root keeps the list of its faces, the job (its application and
// the journal player) opens the files of the faces it prints in, not
// every font file of the machine.
TEST(SampleTool, AJobOpensTheFontFilesOfItsFacesNotEveryFontOfTheMachine) {
    plat::testing::ScopedStateRoot root;
    const std::string fonts = root.path() + "/fonts";
    std::filesystem::create_directories(fonts);
    std::string dejavu;
    ASSERT_TRUE(plat::store::ReadWholeFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dejavu, 16u << 20));
    const auto *bytes = reinterpret_cast<const BYTE *>(dejavu.data());
    ASSERT_TRUE(plat::store::WriteFileAtomic(fonts + "/DejaVuSans.ttf", dejavu.data(), dejavu.size()));
    // Faces the job has no use for: every one a family of its own.
    constexpr int kOthers = 24;
    for (int i = 0; i < kOthers; ++i) {
        const std::vector<BYTE> other =
            ttfile::Renamed(bytes, dejavu.size(), plat::to_u16("Other Face " + std::to_string(i)));
        ASSERT_TRUE(
            plat::store::WriteFileAtomic(fonts + "/other" + std::to_string(i) + ".ttf", other.data(), other.size()));
    }
    const std::vector<std::string> sample = {"/usr/bin/env", "OV910_FONT_PATH=" + fonts, OV_SAMPLE_TOOL};
    Outcome first = run(sample);
    ASSERT_EQ(first.code, 0) << first.out;
    Outcome second;
    const std::set<std::string> opened = plat::testing::files_opened_in(fonts, [&] { second = run(sample); });
    ASSERT_EQ(second.code, 0) << second.out;
    EXPECT_EQ(opened, std::set<std::string>{"DejaVuSans.ttf"})
        << opened.size() << " of " << kOthers + 1 << " font files opened";
}

// ---- ov910-properties ----

class PropertiesTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(run({OV_PRINTER_TOOL}).code, 0); }
    static bool has(const Outcome &r, const std::string &text) { return r.out.find(text) != std::string::npos; }
    plat::testing::ScopedStateRoot root_;
};

struct Box {
    long x = 0, y = 0, cx = 0, cy = 0;
};

// The places " (x,y wxh)" in a line of the window dump, from `from` on.
std::vector<Box> PlacesIn(const std::string &line, size_t from = 0) {
    std::vector<Box> out;
    for (size_t at = line.find(" (", from); at != std::string::npos; at = line.find(" (", at + 2)) {
        Box b;
        if (sscanf(line.c_str() + at, " (%ld,%ld %ldx%ld)", &b.x, &b.y, &b.cx, &b.cy) == 4)
            out.push_back(b);
    }
    return out;
}

// The line of the dump that starts (after its indent) with `start`.
std::string DumpLine(const std::string &out, const std::string &start) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find_first_not_of(' ') != std::string::npos && line.compare(line.find_first_not_of(' '), start.size(), start) == 0)
            return line;
    return {};
}

// The texts of a list in the window dump, in its order.
std::vector<std::string> EntriesOf(const std::string &line) {
    std::vector<std::string> out;
    const size_t at = line.find(" entries:");
    for (size_t open = line.find('"', at); at != std::string::npos && open != std::string::npos;) {
        const size_t close = line.find('"', open + 1);
        if (close == std::string::npos)
            break;
        out.push_back(line.substr(open + 1, close - open - 1));
        open = line.find('"', close + 1);
    }
    return out;
}

TEST_F(PropertiesTool, DeviceSettingsStayForTheNextProcess) {
    Outcome r = run({OV_PROPERTIES_TOOL, "--device", "--tab", "Systemkonfiguration", "--set", "6008=4", "--ok"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "result: OK\nprinter settings:\n")) << r.out;
    EXPECT_TRUE(has(r, "  FinisherConfiguration: 2 -> 4\n")) << r.out;
    EXPECT_TRUE(has(r, "  HasPunchUnit: 0 -> 1\n")) << r.out;

    // A second process sees the stored choice; Cancel changes nothing.
    r = run({OV_PROPERTIES_TOOL, "--device", "--dump", "--cancel"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "--- tab 0 \"Systemkonfiguration\"\n")) << r.out;
    // The finisher list shows the texts of the language library that the
    // driver library's strings name.
    EXPECT_TRUE(has(r, "ComboBox #6008 \"Stakker\" (10,141 225x162) entries: \"Ingen efterbehandler\" "
                       "\"Efterbehandler med hæftning\" \"Efterbehandler med hæftning og falsning\" "
                       "\"Postkasse med tre bakker\" *\"Stakker\"\n"))
        << r.out;
    EXPECT_TRUE(has(r, "result: Cancel\nprinter settings:\n  (none changed)\n")) << r.out;
}

// The printer's stored settings, as a DC of the printer reads them.
PS_AREA StoredPrinterSettings() {
    PS_AREA ps{};
    HDC ic = CreateICW(nullptr, u"Tavik OV 910", nullptr, nullptr);
    const int size = ExtEscape(ic, DRVESC_GET_DEVMODE_SIZE, 0, nullptr, 0, nullptr);
    std::vector<char> block(size > 0 ? static_cast<size_t>(size) : 0);
    if (size > 0) ExtEscape(ic, DRVESC_GET_DEVMODE, 0, nullptr, size, block.data());
    DeleteDC(ic);
    DM_AREA dm{};
    if (block.size() >= sizeof dm) std::memcpy(&dm, block.data(), sizeof dm);
    if (dm.iOffsetPS > 0 && block.size() >= size_t(dm.iOffsetPS) + sizeof ps)
        std::memcpy(&ps, block.data() + dm.iOffsetPS, sizeof ps);
    return ps;
}

// Two device sheets OK'd at once in two processes, each changing another
// setting, keep both changes: each OK stores its own over what is stored
// at that moment.  Each round changes both settings back.
TEST_F(PropertiesTool, DeviceSheetsOkdAtOnceKeepEachOthersChanges) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool back = round % 2;
        const std::string finisher = back ? "6008=2" : "6008=0", trays = back ? "6006=1" : "6006=0";
        const std::vector<Outcome> r = plat::testing::run_together_at_store_lock(
            {{OV_PROPERTIES_TOOL, "--device", "--set", finisher, "--ok"},
             {OV_PROPERTIES_TOOL, "--device", "--set", trays, "--ok"}});
        ASSERT_EQ(r.size(), 2u);
        for (const Outcome &o : r) {
            EXPECT_EQ(o.code, 0) << o.out;
            EXPECT_TRUE(has(o, "result: OK\n")) << o.out;
        }
        EXPECT_TRUE(has(r[0], back ? "  FinisherConfiguration: 0 -> 2\n" : "  FinisherConfiguration: 2 -> 0\n"))
            << r[0].out;
        EXPECT_TRUE(has(r[1], back ? "  HasTray3and4: 0 -> 1\n" : "  HasTray3and4: 1 -> 0\n")) << r[1].out;
        const PS_AREA ps = StoredPrinterSettings();
        EXPECT_EQ(ps.FinisherConfiguration, back ? 2 : 0);
        EXPECT_EQ(ps.HasTray3and4, back ? 1 : 0);
    }
}

// The trays fitted as stored ("TrayConfiguration"), -1 when none are.
long StoredTraysFitted() {
    long trays = -1;
    HANDLE h = nullptr;
    if (!OpenPrinterW(u"Tavik OV 910", &h, nullptr)) return trays;
    DWORD value = 0, type = 0, needed = 0;
    if (GetPrinterDataW(h, u"TrayConfiguration", &type, reinterpret_cast<BYTE *>(&value), sizeof value, &needed) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && needed == sizeof value)
        trays = static_cast<long>(value);
    ClosePrinter(h);
    return trays;
}

// The trays fitted are stored by the sheet that changes them, and by no
// other: two device sheets OK'd at once, one choosing the trays and the
// other the finisher, keep both.  Each round changes both back.
TEST_F(PropertiesTool, TheTraysFittedOfOneOfTwoDeviceSheetsOkdAtOnceStay) {
    const long finisherAtFirst = StoredPrinterSettings().FinisherConfiguration;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool back = round % 2;
        const std::vector<Outcome> r = plat::testing::run_together_at_store_lock(
            {{OV_PROPERTIES_TOOL, "--device", "--set", back ? "6012=0" : "6012=2", "--ok"},
             {OV_PROPERTIES_TOOL, "--device", "--set", back ? "6008=2" : "6008=0", "--ok"}});
        ASSERT_EQ(r.size(), 2u);
        for (const Outcome &o : r) {
            EXPECT_EQ(o.code, 0) << o.out;
            EXPECT_TRUE(has(o, "result: OK\n")) << o.out;
        }
        EXPECT_EQ(StoredTraysFitted(), back ? 0 : 2);
        EXPECT_EQ(StoredPrinterSettings().FinisherConfiguration, back ? finisherAtFirst : 0);
    }
}

// A device sheet (else a document sheet) of this process, opened as the
// spooler opens it; the steps act on it as its user.  Whether it answered
// OK.
bool SheetHere(bool device, const std::vector<plat::user::ScriptStep> &steps) {
    plat::spooler::PrinterDefinition def;
    if (!plat::spooler::GetPrinterDefinition(u"Tavik OV 910", def)) return false;
    HMODULE common = LoadLibraryW(u"COMPSTUI.DLL");
    HMODULE driver = LoadLibraryW(plat::to_u16(def.driver_folder + "/R38eNU.DLL").c_str());
    auto run = common ? reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(GetProcAddress(common, "CommonPropertySheetUIW"))
                      : nullptr;
    auto sheets = driver ? reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(
                               driver, device ? "DrvDevicePropertySheets" : "DrvDocumentPropertySheets"))
                         : nullptr;
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    DWORD result = CPSUI_CANCEL;
    if (run && sheets && OpenPrinterW(u"Tavik OV 910", &printer, &all)) {
        for (const plat::user::ScriptStep &step : steps) plat::user::ScriptPush(step);
        LPWSTR name = const_cast<LPWSTR>(u"Tavik OV 910");
        const LONG size = DocumentPropertiesW(nullptr, printer, name, nullptr, nullptr, 0);
        std::vector<BYTE> out(size > 0 ? static_cast<size_t>(size) : 0);
        DEVICEPROPERTYHEADER dh{sizeof dh, 0, printer, name};
        DOCUMENTPROPERTYHEADER h{sizeof h, 0, printer, name, nullptr, reinterpret_cast<DEVMODEW *>(out.data()),
                                 static_cast<DWORD>(out.size()), DM_PROMPT | DM_COPY};
        if (device)
            run(nullptr, sheets, reinterpret_cast<LPARAM>(&dh), &result);
        else if (!out.empty())
            run(nullptr, sheets, reinterpret_cast<LPARAM>(&h), &result);
        plat::user::ScriptReset();
        ClosePrinter(printer);
    }
    if (driver) FreeLibrary(driver);
    if (common) FreeLibrary(common);
    return result == DWORD(CPSUI_OK);
}

bool DeviceSheetHere(const std::vector<plat::user::ScriptStep> &steps) { return SheetHere(true, steps); }

void PressOk(HWND sheet) { SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0); }

// A step that runs a program while the sheet stays open.
plat::user::ScriptStep Meanwhile(std::vector<std::string> args) {
    return [args](HWND) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << r.out;
    };
}

// The page of the tab a sheet shows.
HWND PageShown(HWND sheet) {
    return plat::user::SheetPages(sheet)[static_cast<size_t>(plat::user::SheetCurrentTab(sheet))];
}

// A step that clicks a button of the tab shown.
plat::user::ScriptStep ClickHere(int id) {
    return [id](HWND sheet) { EXPECT_TRUE(plat::user::Click(GetDlgItem(PageShown(sheet), id))) << id; };
}

// A device sheet held open while another process stores the trays
// fitted, then OK'd without a change, keeps them: the other sheet's tray
// papers stay on the sheet.
TEST_F(PropertiesTool, ADeviceSheetHeldOpenKeepsTheTraysAnotherStored) {
    ASSERT_TRUE(DeviceSheetHere({Meanwhile({OV_PROPERTIES_TOOL, "--device", "--set", "6012=2", "--ok"}),
                                 PressOk}));
    EXPECT_EQ(StoredTraysFitted(), 2);
    const Outcome r = run({OV_PROPERTIES_TOOL, "--device", "--dump", "--cancel"});
    EXPECT_TRUE(has(r, "*\"Magasin 1 til 4\"")) << r.out;
    EXPECT_TRUE(has(r, "ComboBox #6015 ")) << r.out;
    EXPECT_TRUE(has(r, "ComboBox #6016 ")) << r.out;
}

// "Hent indstillinger..." sets what it restores: in a sheet opened before
// another process changed the same settings, OK stores the restored ones,
// and keeps what the other changed that the saved configuration does not
// hold (the trays fitted).
TEST_F(PropertiesTool, ARestoreInASheetOpenedBeforeAnotherStoredIsKept) {
    const Outcome saved = run({OV_PROPERTIES_TOOL, "--device", "--click", "6019", "--cancel"});
    ASSERT_EQ(saved.code, 0) << saved.out;
    const PS_AREA before = StoredPrinterSettings();
    ASSERT_NE(before.FinisherConfiguration, 0);
    const std::string otherTrays = before.HasTray3and4 ? "6006=0" : "6006=1";
    ASSERT_TRUE(DeviceSheetHere(
        {Meanwhile({OV_PROPERTIES_TOOL, "--device", "--set", otherTrays, "--set", "6008=0", "--set", "6012=3", "--ok"}),
         ClickHere(6020), PressOk}));
    const PS_AREA after = StoredPrinterSettings();
    EXPECT_EQ(after.HasTray3and4, before.HasTray3and4);
    EXPECT_EQ(after.FinisherConfiguration, before.FinisherConfiguration);
    EXPECT_EQ(StoredTraysFitted(), 3);
}

// The user's own values the document sheet keeps: "PCL" of a key under
// Printers\\Tvk, empty when none is stored.
std::u16string UserValueKey(const char16_t *key) { return std::u16string(u"Printers\\Tvk\\") + key; }

std::string StoredUserValue(const char16_t *key) {
    HKEY k = nullptr;
    char value[64] = {};
    DWORD size = sizeof value - 1, type = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, UserValueKey(key).c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
        RegQueryValueExW(k, u"PCL", nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
        RegCloseKey(k);
    }
    return std::string(value);
}

void StoreUserValue(const char16_t *key, const std::string &value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, UserValueKey(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(k, u"PCL", 0, REG_BINARY, reinterpret_cast<const BYTE *>(value.data()),
                             static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

// The document sheet's actions that give the user a secure-print ID.
std::vector<std::string> SecureId(const std::string &id) {
    return {"--set", "1002=3", "--click", "1006", "--set", "4501=" + id, "--set", "4502=" + id, "--ok", "--ok"};
}

// A document sheet held open while another process stores one of the
// user's own values (the secure-print ID, the blank covers' size), then
// closed without its user changing that value, keeps the other's: with
// OK, with Cancel, and with other changes.  A defaults button that sets
// the value is the user's change, also where the sheet read the default.
TEST_F(PropertiesTool, ADocumentSheetHeldOpenKeepsTheUserValuesAnotherStored) {
    auto press = [](int button) { return [button](HWND sheet) { SendMessageW(sheet, PSM_PRESSBUTTON, button, 0); }; };
    const std::vector<std::string> covers = {"--click", "1007", "--tab", "Omslag", "--click", "3516",
                                             "--click", "3528", "--set", "3529=11", "--ok", "--ok"};
    const std::string letter = "215.9 279.4";
    const plat::user::ScriptStep twoCopies = [](HWND sheet) {
        EXPECT_TRUE(plat::user::Type(GetDlgItem(PageShown(sheet), 1004), u"2"));
    };
    const struct {
        const char *what;
        const char16_t *key;
        std::string mine;  // stored when the sheet opens
        std::vector<std::string> theirs;
        std::vector<plat::user::ScriptStep> close;
        std::optional<std::string> set;  // what the sheet stores, if anything
    } cases[] = {
        {"the secure-print ID, OK", u"SPPs", "abcd", SecureId("4711"), {press(PSBTN_OK)}, {}},
        {"the secure-print ID, Cancel", u"SPPs", "abcd", SecureId("4711"), {press(PSBTN_CANCEL)}, {}},
        {"the secure-print ID, the copies changed", u"SPPs", "abcd", SecureId("4711"), {twoCopies, press(PSBTN_OK)},
         {}},
        {"the secure-print ID, \"Standard\" where none was read", u"SPPs", "", SecureId("4711"),
         {ClickHere(1013), press(PSBTN_OK)}, ""},
        {"the covers' size, OK", u"UICOVERS", "297.0 420.0", covers, {press(PSBTN_OK)}, {}},
        {"the covers' size, Cancel", u"UICOVERS", "297.0 420.0", covers, {press(PSBTN_CANCEL)}, {}},
        {"the covers' size, the copies changed", u"UICOVERS", "297.0 420.0", covers, {twoCopies, press(PSBTN_OK)},
         {}},
        {"the covers' size, \"Standard\" for paper and output", u"UICOVERS", "297.0 420.0", covers,
         {ClickHere(1014), press(PSBTN_OK)}, letter},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StoreUserValue(c.key, c.mine);
        std::string theirs;
        std::vector<std::string> args{OV_PROPERTIES_TOOL};
        args.insert(args.end(), c.theirs.begin(), c.theirs.end());
        std::vector<plat::user::ScriptStep> steps{Meanwhile(args), [&](HWND) { theirs = StoredUserValue(c.key); }};
        steps.insert(steps.end(), c.close.begin(), c.close.end());
        SheetHere(false, steps);
        ASSERT_NE(theirs, c.mine);
        EXPECT_EQ(StoredUserValue(c.key), c.set.value_or(theirs));
    }
}

TEST_F(PropertiesTool, DocumentActionsRunInOrderAcrossTabsAndSubDialogs) {
    const std::string saved = root_.path() + "/out.dm";
    Outcome r = run({OV_PROPERTIES_TOOL, "--tab", "3", "--click", "4071", "--set", "4076=2", "--tab", "0",
                     "--click", "1007", "--set", "3510=2", "--ok", "--set", "1004=3", "--ok", "--save", saved});
    ASSERT_EQ(r.code, 0) << r.out;
    for (const char *line : {"  iMultiImage: 0 -> 2\n", "  iJFOption: 0 -> 1\n", "  iMainBodyColor: 0 -> 2\n",
                             "  iCopies: 1 -> 3\n", "  dmCopies: 1 -> 3\n"})
        EXPECT_TRUE(has(r, line)) << line << r.out;
    std::string dm;
    ASSERT_TRUE(plat::store::ReadWholeFile(saved, dm, 1u << 20));
    ASSERT_GE(dm.size(), sizeof(DEVMODEW));
    DEVMODEW head;
    std::memcpy(&head, dm.data(), sizeof head);
    EXPECT_EQ(head.dmCopies, 3);
    EXPECT_EQ(dm.size(), size_t{head.dmSize} + head.dmDriverExtra);

    // The saved DEVMODE opens the next sheet: nothing differs from it.
    r = run({OV_PROPERTIES_TOOL, "--devmode", saved, "--ok"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "document settings:\n  (none changed)\n")) << r.out;
}

TEST_F(PropertiesTool, TheModelsOwnDialogsTakeTheActionsThatFollow) {
    Outcome r = run({OV_PROPERTIES_TOOL, "--set", "1002=2", "--click", "1003", "--set", "5501=07", "--set",
                     "5502=30", "--ok", "--ok"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "  iTJobType: 0 -> 2\n")) << r.out;
    // The text the field holds.
    EXPECT_TRUE(has(r, "  szDelayPrintHHMM: \"\" -> \"0730\"\n")) << r.out;
}

// The changes listed are the user's: what the sheet returns against what
// it opened with, the printer's default DEVMODE (none is stored, so the
// model's) as the sheet shows it.
TEST_F(PropertiesTool, TheChangesListedAreTheOnesTheUserMade) {
    const struct {
        std::vector<std::string> actions;
        std::vector<std::string> changed;
    } cases[] = {
        {{"--ok"}, {}},
        {{"--tab", "Layout", "--click", "4071", "--ok"}, {"  iJFOption: 0 -> 1", "  DummyJFRad: 0 -> 1"}},
        {{"--set", "1008=4", "--ok"},
         {"  dmPaperSize: 1 -> 9", "  dmPaperLength: 2794 -> 2968", "  dmPaperWidth: 2159 -> 2100",
          "  dmFormName: \"Letter\" -> \"A4\"", "  iPaperSize: 0 -> 4"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{OV_PROPERTIES_TOOL};
        args.insert(args.end(), c.actions.begin(), c.actions.end());
        SCOPED_TRACE(args[1]);
        Outcome r = run(args);
        ASSERT_EQ(r.code, 0) << r.out;
        const size_t at = r.out.find("result: OK\ndocument settings:\n");
        ASSERT_NE(at, std::string::npos) << r.out;
        std::istringstream lines(r.out.substr(at + 30));
        std::vector<std::string> changed;
        for (std::string line; std::getline(lines, line);)
            if (line != "  (none changed)") changed.push_back(line);
        EXPECT_EQ(changed, c.changed) << r.out;
    }
}

TEST_F(PropertiesTool, ErrorsAndWhatTheActionsLeaveOpen) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string text;
    } cases[] = {
        {{"--bogus"}, 2, "usage: ov910-properties"},
        {{"--set", "1004"}, 2, "usage: ov910-properties"},
        {{"--click", "x"}, 2, "usage: ov910-properties"},
        {{"--device", "--save", "x"}, 2, "usage: ov910-properties"},
        {{"--help"}, 0, "usage: ov910-properties"},
        {{"--printer", "Nobody"}, 1, "ov910-properties: no printer \"Nobody\""},
        {{"--devmode", root_.path() + "/missing.dm"}, 1, "ov910-properties: cannot read " + root_.path() + "/missing.dm"},
        {{"--devmode", root_.path()}, 2, "ov910-properties: --devmode " + root_.path() + " is a folder, not a file"},
        {{"--tab", "Nope", "--ok"}, 1, "ov910-properties: --tab Nope: no tab \"Nope\""},
        {{"--set", "1003=2"}, 1, "ov910-properties: --set 1003=2: control 1003 is hidden"},
        {{"--set", "9999=1"}, 1, "ov910-properties: --set 9999=1: no control 9999 here"},
        {{"--set", "1008=99"}, 1, "ov910-properties: --set 1008=99: control 1008 has no entry \"99\""},
        {{"--click", "1007", "--apply"}, 1, "ov910-properties: --apply: a dialog has no --apply button"},
        {{"--set", "1004=5"}, 0, "note: unscripted: property sheet"},
        {{"--cancel"}, 0, "result: Cancel\ndocument settings:\n  (none changed)\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{OV_PROPERTIES_TOOL};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = run(args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << ": " << r.out;
        EXPECT_TRUE(has(r, c.text)) << c.text << "\n" << r.out;
    }
    // A bad action closes every window with Cancel: the printer's settings
    // stay as they were.
    Outcome r = run({OV_PROPERTIES_TOOL, "--device", "--set", "6008=0", "--set", "6009=1", "--ok"});
    EXPECT_EQ(r.code, 1) << r.out;
    r = run({OV_PROPERTIES_TOOL, "--device", "--dump", "--cancel"});
    EXPECT_TRUE(has(r, "ComboBox #6008 \"Efterbehandler med hæftning og falsning\" (10,141 225x162) entries: "
                       "\"Ingen efterbehandler\" \"Efterbehandler med hæftning\" "
                       "*\"Efterbehandler med hæftning og falsning\" \"Postkasse med tre bakker\" \"Stakker\"\n"))
        << r.out;
}

// The visible windows of one section of a dump ("--- tab" or "--- dialog"
// and the lines after it) by control id, with their places and lines.
struct Shown {
    Box place;
    std::string line;
};
std::map<int, Shown> WindowsOf(const std::string &section) {
    std::map<int, Shown> out;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        const size_t hash = line.find(" #");
        int id = 0;
        const std::vector<Box> places = PlacesIn(line);
        if (hash == std::string::npos || places.empty() || sscanf(line.c_str() + hash, " #%d", &id) != 1)
            continue;
        out.emplace(id, Shown{places[0], line});
    }
    return out;
}

// The sections of the dumps in an output, in their order.
std::vector<std::string> Sections(const std::string &out) {
    std::vector<std::string> sections;
    for (size_t at = out.find("--- "); at != std::string::npos;) {
        const size_t next = out.find("--- ", at + 4);
        sections.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return sections;
}

// Every label of the sheets' tabs and of the paper, secure-print and
// delayed-print dialogs stands right above the control it names or just
// left of it on its line; no picture place or up-down control lies over
// another control; and every list is wide enough for its longest entry
// beside its arrow.
TEST_F(PropertiesTool, EveryLabelSitsBesideTheControlItNamesAndListTextsFit) {
    struct Look {
        std::vector<std::string> args;
        std::vector<std::vector<std::pair<int, int>>> labels;   // per section: label, control
    } looks[] = {
        {{"--tab", "0", "--dump", "--tab", "1", "--dump", "--tab", "2", "--dump", "--tab", "3", "--dump", "--tab", "4",
          "--dump", "--tab", "5", "--dump", "--tab", "6", "--dump", "--cancel"},
         {{{1037, 1002}, {1017, 1004}, {1022, 1008}, {1023, 1009}, {1034, 1010}, {1035, 1011}, {1018, 1012}},
          {{2004, 2005}, {2017, 2018}},
          {{3008, 3009}, {3019, 3020}},
          {{4066, 4076}, {4079, 4080}, {4082, 4083}, {4087, 4088}},
          {{19025, 19002}, {19026, 19004}, {19027, 19010}, {19031, 19033}},
          {{5009, 5007}},
          {{8002, 8011}, {8004, 8007}, {8006, 8012}}}},
        {{"--device", "--dump", "--cancel"}, {{{6003, 6012}, {6004, 6008}, {6007, 6013}}}},
        {{"--click", "1007", "--dump", "--tab", "Omslag", "--dump", "--cancel", "--cancel"},
         {{{3502, 3508}, {3504, 3509}, {3505, 3510}, {3503, 3514}},
          {{3504, 3518}, {3505, 3519}, {3503, 3531}, {3507, 3529}}}},
        {{"--set", "1002=3", "--click", "1006", "--dump", "--cancel", "--cancel"}, {{{4507, 4501}, {4508, 4502}}}},
        {{"--set", "1002=2", "--click", "1003", "--dump", "--cancel", "--cancel"},
         {{{5506, 5501}, {5501, 5507}, {5507, 5502}}}},
    };
    HFONT font = plat::user::DialogFont(u"MS Sans Serif", 8);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font);
    for (const Look &look : looks) {
        std::vector<std::string> args{OV_PROPERTIES_TOOL};
        args.insert(args.end(), look.args.begin(), look.args.end());
        Outcome r = run(args);
        ASSERT_EQ(r.code, 0) << r.out;
        const std::vector<std::string> sections = Sections(r.out);
        ASSERT_EQ(sections.size(), look.labels.size()) << r.out;
        for (size_t k = 0; k < sections.size(); ++k) {
            const std::string where = sections[k].substr(0, sections[k].find('\n'));
            const std::map<int, Shown> shown = WindowsOf(sections[k]);
            for (auto [label, control] : look.labels[k]) {
                ASSERT_TRUE(shown.count(label) && shown.count(control)) << where << ": " << label << ", " << control;
                const Box l = shown.at(label).place, c = shown.at(control).place;
                const bool above = c.y - (l.y + l.cy) >= 0 && c.y - (l.y + l.cy) <= 6 && std::abs(l.x - c.x) <= 2;
                const bool before = c.x - (l.x + l.cx) >= 0 && c.x - (l.x + l.cx) <= 12 &&
                                    std::abs((l.y + l.cy / 2) - (c.y + std::min(c.cy, 24L) / 2)) <= 6;
                EXPECT_TRUE(above || before) << where << ": " << shown.at(label).line << "\n  names\n"
                                             << shown.at(control).line;
            }
            for (const auto &[id, w] : shown) {
                const bool picture = w.line.find("R38eNC_Image ") != std::string::npos ||
                                     w.line.find("msctls_updown32 ") != std::string::npos;
                for (const auto &[other, o] : shown) {
                    if (!picture || other == id || o.line.find("_TabControl ") != std::string::npos ||
                        o.line.find("#32770 ") != std::string::npos)
                        continue;
                    const Box a = w.place, b = o.place;
                    const long bottom = std::min(b.y + b.cy, b.y + (o.line.find("ComboBox ") != std::string::npos ? 24L : b.cy));
                    EXPECT_FALSE(a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < bottom && b.y < a.y + a.cy)
                        << where << ": " << w.line << "\n  lies over\n" << o.line;
                }
                if (w.line.find("ComboBox ") == std::string::npos)
                    continue;
                for (const std::string &entry : EntriesOf(w.line)) {
                    const std::u16string text = plat::to_u16(entry);
                    SIZE size{};
                    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
                    // The field's edge, the arrow button and a little room.
                    EXPECT_LE(size.cx + 2 + 16 + 4, w.place.cx) << where << ": \"" << entry << "\" in\n" << w.line;
                }
            }
        }
    }
    DeleteDC(dc);
}

// A message box the actions leave open is cancelled (a box without a
// Cancel button answers No); once a click closes a box, the actions that
// follow go to the window it leaves.
TEST_F(PropertiesTool, AMessageBoxLeftOpenIsCancelledAndAClosedOneHandsTheActionsBack) {
    auto watermarks = [&] {
        Outcome r = run({OV_PROPERTIES_TOOL, "--tab", "Vandmærker", "--dump", "--cancel"});
        return EntriesOf(DumpLine(r.out, "ComboBox #19013 ")).size();
    };
    const size_t listed = watermarks();
    ASSERT_GE(listed, 3u);
    // Deleting the first watermark asks Yes or No, Yes by default.
    Outcome r = run({OV_PROPERTIES_TOOL, "--tab", "Vandmærker", "--set", "19013=1", "--click", "19015"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "note: message box: ")) << r.out;
    EXPECT_TRUE(has(r, "result: Cancel\n")) << r.out;
    EXPECT_EQ(watermarks(), listed) << "left open, the box answers No";

    r = run({OV_PROPERTIES_TOOL, "--tab", "Vandmærker", "--set", "19013=1", "--click", "19015", "--click", "6", "--ok"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "result: OK\n")) << "--ok presses the sheet's button\n" << r.out;
    EXPECT_FALSE(has(r, "unscripted")) << r.out;
    EXPECT_EQ(watermarks(), listed - 1);
}

// The sheets of the model variant that names the font manager show the
// driver library's texts as the printer's own sheets do, and a list that
// keeps no texts dumps as what it is, not its entries' data.
TEST_F(PropertiesTool, TheFontManagerVariantShowsTheDriversTexts) {
    Outcome own = run({OV_PROPERTIES_TOOL, "--dump", "--cancel"});
    Outcome variant = run({OV_PROPERTIES_TOOL, "--fonts", "--dump", "--cancel"});
    ASSERT_EQ(own.code, 0) << own.out;
    ASSERT_EQ(variant.code, 0) << variant.out;
    for (const char *list : {"ComboBox #1002 ", "ComboBox #1008 ", "ComboBox #1009 ", "ComboBox #1011 "})
        EXPECT_EQ(DumpLine(variant.out, list), DumpLine(own.out, list)) << list;
    Outcome tree = run({OV_PROPERTIES_TOOL, "--device", "--font-tree", "--tab", "Fonte", "--dump", "--cancel"});
    ASSERT_EQ(tree.code, 0) << tree.out;
    const std::string fonts = DumpLine(tree.out, "ListBox #516 ");
    EXPECT_NE(fonts.find(" drawn by the owner"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("\\x"), std::string::npos) << fonts;
}

// The trays fitted, chosen on the device sheet, are kept with the
// printer's settings: the next process shows them on both sheets.
TEST_F(PropertiesTool, TheTraysFittedStayForTheNextProcess) {
    Outcome r = run({OV_PROPERTIES_TOOL, "--device", "--set", "6012=3", "--ok"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "printer settings:\n  SysPaperTrayLSB: 0 -> 3\n")) << r.out;
    const std::string chosen = "*\"Magasin 1 til 4 og specialmagasin\"";
    r = run({OV_PROPERTIES_TOOL, "--device", "--dump", "--cancel"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "ComboBox #6012 \"Magasin 1 til 4 og specialmagasin\"")) << r.out;
    EXPECT_TRUE(has(r, chosen)) << r.out;
    // The fifth tray's paper list shows with that configuration.
    EXPECT_TRUE(has(r, "ComboBox #6017 ")) << r.out;
    // The document sheet shows them as the printer's, which only the
    // device sheet changes.
    r = run({OV_PROPERTIES_TOOL, "--tab", "Systemkonfiguration", "--dump", "--cancel"});
    EXPECT_TRUE(has(r, chosen)) << r.out;
    r = run({OV_PROPERTIES_TOOL, "--tab", "Systemkonfiguration", "--set", "8011=0", "--ok"});
    EXPECT_TRUE(has(r, "control 8011 is disabled")) << r.out;
    // Cancel keeps what was stored.
    run({OV_PROPERTIES_TOOL, "--device", "--set", "6012=0", "--cancel"});
    r = run({OV_PROPERTIES_TOOL, "--device", "--dump", "--cancel"});
    EXPECT_TRUE(has(r, chosen)) << r.out;
}

// A program run where it can write no file (a full disk): the file size
// it may write is 0.
std::vector<std::string> WithoutFileWrites(std::vector<std::string> program) {
    program.insert(program.begin(), {"/bin/sh", "-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\""});
    return program;
}

// Settings the device sheet cannot save are not taken: the sheet says so
// and stays open, the tool fails, and the printer keeps what it had.
TEST_F(PropertiesTool, ASaveThatFailsIsToldAndTheToolFails) {
    ASSERT_EQ(run({OV_PROPERTIES_TOOL, "--device", "--set", "6009=1", "--ok"}).code, 0);
    // No file can be written in this run, whoever runs it.
    Outcome r = run(WithoutFileWrites({OV_PROPERTIES_TOOL, "--device", "--set", "6009=0", "--ok"}));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(has(r, ": Indstillingerne kunne ikke gemmes.\n")) << r.out;
    EXPECT_TRUE(has(r, "ov910-properties: --ok: the sheet did not take the settings\n")) << r.out;
    EXPECT_FALSE(has(r, "result: OK")) << r.out;
    r = run({OV_PROPERTIES_TOOL, "--device", "--dump", "--cancel"});
    EXPECT_TRUE(has(r, "Button #6009 \"&Hulleenhed installeret\" (10,169 225x16) checked\n")) << r.out;
}

// What the sheets' own buttons and values store outside the printer's
// settings is told when it cannot be stored, in the sheets' words: the
// system configuration saved and read back, and a new secure-print ID,
// which keeps the sheet from answering OK (the tool fails).  A sheet that
// leaves the stored ID as it was still takes its settings.
TEST_F(PropertiesTool, SavesOfTheSheetsButtonsAndValuesThatFailAreTold) {
    auto storedId = [] { return StoredUserValue(u"SPPs"); };
    std::vector<std::string> args{OV_PROPERTIES_TOOL};
    for (const std::string &a : SecureId("1234")) args.push_back(a);
    ASSERT_EQ(run(args).code, 0);
    const std::string before = storedId();
    ASSERT_EQ(before.size(), 4u);

    const struct {
        const char *what;
        std::vector<std::string> actions;
        int code;
        std::vector<std::string> lines;
    } cases[] = {
        {"the system configuration",
         {"--device", "--click", "6019", "--ok", "--click", "6020", "--ok", "--cancel"},
         0,
         {": Indstillingerne kunne ikke gemmes.\n", ": Indstillingerne kunne ikke hentes.\n", "result: Cancel\n"}},
        {"a new secure-print ID",
         SecureId("4711"),
         1,
         {": Indstillingerne kunne ikke gemmes.\n", "ov910-properties: --ok: the sheet did not take the settings\n"}},
        {"the secure-print ID the user has", SecureId("1234"), 0, {"result: OK\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> program{OV_PROPERTIES_TOOL};
        program.insert(program.end(), c.actions.begin(), c.actions.end());
        const Outcome r = run(WithoutFileWrites(program));
        EXPECT_EQ(r.code, c.code) << r.out;
        for (const std::string &line : c.lines)
            EXPECT_TRUE(has(r, line)) << line << "\n" << r.out;
        if (c.code != 0) {
            EXPECT_FALSE(has(r, "result: OK")) << r.out;
        }
        EXPECT_EQ(storedId(), before);
    }
}

// The secure-print ID is masked wherever the dialog shows it, in the
// dump of its windows too.
TEST_F(PropertiesTool, TheSecurePrintIdIsMaskedAsItIsTyped) {
    Outcome r = run({OV_PROPERTIES_TOOL, "--set", "1002=3", "--click", "1006", "--set", "4501=4711", "--set",
                     "4502=4711", "--dump", "--cancel", "--cancel"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "Edit #4501 \"****\"")) << r.out;
    EXPECT_TRUE(has(r, "Edit #4502 \"****\"")) << r.out;
    EXPECT_FALSE(has(r, "4711")) << r.out;
}

// One scripted change per kind of control reaches its setting.
TEST_F(PropertiesTool, AChangeOfEachKindOfControlReachesItsSetting) {
    const struct {
        std::vector<std::string> args;
        const char *line;
    } cases[] = {
        {{"--set", "1008=3"}, "  iPaperSize: 0 -> 3\n"},                          // list
        {{"--set", "1004=4"}, "  iCopies: 1 -> 4\n"},                             // spin edit
        {{"--tab", "1", "--set", "2012=1"}, "  DraftMode: 0 -> 1\n"},             // check box
        {{"--tab", "1", "--set", "2018=Liggende"}, "  dmOrientation: 1 -> 2\n"},  // combo box by text
        {{"--tab", "2", "--set", "3004=1"}, "  iDitherType: 0 -> 1\n"},           // radio button
        {{"--tab", "2", "--set", "3020=5"}, "  LightDark: 3 -> 5\n"},            // scroll bar, range 0 to 6
        {{"--tab", "2", "--set", "3020=9"}, "  LightDark: 3 -> 6\n"},            // held to its range
        {{"--tab", "3", "--click", "4071", "--set", "4076=2", "--ok"}, "  DummyMultiImage: 0 -> 2\n"},  // dialog
        {{"--click", "1007", "--set", "3510=2", "--ok"}, "  iMainBodyColor: 0 -> 2\n"},  // picture combo: entries from 0
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{OV_PROPERTIES_TOOL};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("--ok");
        Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << c.line << r.out;
        EXPECT_TRUE(has(r, c.line)) << c.line << r.out;
    }
}

// ---- The watermark page ----

class WatermarkPage : public PropertiesTool {
protected:
    static std::string ListPath() { return plat::store::WindowsFolder() + "/TVWATER.INI"; }
    static std::string List() {
        std::string text;
        plat::store::ReadWholeFile(ListPath(), text, 1u << 20);
        return text;
    }
    static void WriteList(const std::string &text) {
        ASSERT_TRUE(plat::store::WriteFileAtomic(ListPath(), text.data(), text.size()));
    }
    static std::string Items(int from, int to) {
        std::string text;
        for (int n = from; n <= to; ++n)
            text += "Item" + std::to_string(n) + "=0,0,0,0,0,450,400,0,0,100,Arial,W" + std::to_string(n) + "\r\n";
        return text;
    }
    // The watermark's area ends the devmode area of a saved DEVMODE:
    // selection, reserved, transparent, outline only, first page, units.
    static std::vector<uint32_t> Area(const std::string &dm) {
        DEVMODEW head{};
        std::memcpy(&head, dm.data(), std::min(dm.size(), sizeof head));
        const size_t end = size_t{head.dmSize} + head.dmDriverExtra;
        std::vector<uint32_t> area(6);
        if (end <= dm.size() && end >= 24) std::memcpy(area.data(), dm.data() + end - 24, 24);
        return area;
    }
};

// Seeding the defaults into another program's file keeps every byte of
// it: its Latin-1 text, its line ends; the seeded lines take the file's
// line end.  A job then prints from the seeded list.
TEST_F(WatermarkPage, SeedingTheDefaultsKeepsEveryOtherByteOfTheFile) {
    const std::string other = "; Andet programs indstillinger\r\n[Andet program]\r\nBy=K\xf8" "benhavn \xa9 \xe6\xf8\xe5\r\n";
    WriteList(other);
    Outcome r = run({OV_PROPERTIES_TOOL, "--tab", "Vandmærker", "--dump", "--ok"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "*\"(Ingen)\" \"FORTROLIGT (Arial)\" \"FORTROLIGT (Times New Roman)\" \"KLADDE\" \"ORIGINAL\" \"KOPI\" \"HASTER\"\n"))
        << r.out;
    const std::string list = List();
    EXPECT_EQ(list.substr(0, other.size()), other);
    EXPECT_EQ(list.substr(other.size()),
              "[9xx PCL5e]\r\nItem1=0,0,192,192,192,520,400,0,0,100,Arial,FORTROLIGT\r\n"
              "Item2=0,0,192,192,192,540,700,0,0,100,Times New Roman,FORTROLIGT\r\n"
              "Item3=0,0,192,192,192,450,400,0,0,200,Courier New,KLADDE\r\n"
              "Item4=0,0,192,192,192,450,400,0,0,110,Arial,ORIGINAL\r\n"
              "Item5=0,0,192,192,192,450,400,0,0,250,Times New Roman,KOPI\r\n"
              "Item6=0,0,192,192,192,450,400,0,0,100,Times New Roman,HASTER\r\n");
    r = run({OV_SAMPLE_TOOL, "--set", "iGraphicsMode=0", "--watermark", "KOPI"});
    ASSERT_EQ(r.code, 0) << r.out;
    std::string labels;
    for (const pclread::Label &l : pclread::Read(ReadJob(last_line(r.out))).labels)
        for (char c : l.text)
            if (c >= ' ') labels += c;
    EXPECT_NE(labels.find("KOPI"), std::string::npos) << labels;
    EXPECT_EQ(List(), list);
}

// Watermarks that share a text show their faces in the list, so that a
// user tells them apart (the defaults hold two "FORTROLIGT"); the list
// says so again as a watermark is added or deleted.
TEST_F(WatermarkPage, WatermarksThatShareATextShowTheirFaces) {
    WriteList("[9xx PCL5e]\r\nItem1=0,0,0,0,0,450,400,0,0,100,Arial,UDKAST\r\n"
              "Item2=0,0,0,0,0,450,700,0,0,100,Courier New,UDKAST\r\nItem3=0,0,0,0,0,450,400,0,0,100,Arial,KOPI\r\n");
    const struct {
        std::vector<std::string> actions;
        std::vector<std::string> entries;
    } cases[] = {
        {{}, {"(Ingen)", "UDKAST (Arial)", "UDKAST (Courier New)", "KOPI"}},
        // Deleting the first: the last takes its number.
        {{"--set", "19013=1", "--click", "19015", "--click", "6"}, {"(Ingen)", "KOPI", "UDKAST"}},
        {{"--set", "19013=0", "--set", "19002=UDKAST", "--click", "19014"},
         {"(Ingen)", "KOPI", "UDKAST (Courier New)", "UDKAST (Arial)"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{OV_PROPERTIES_TOOL, "--tab", "Vandmærker"};
        args.insert(args.end(), c.actions.begin(), c.actions.end());
        args.insert(args.end(), {"--dump", "--ok"});
        Outcome r = run(args);
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(EntriesOf(DumpLine(r.out, "ComboBox #19013 ")), c.entries) << r.out;
    }
}

// A list with a key written twice is refused whole: the page lists
// nothing, says why in a message box and takes no new watermark; no job
// prints from it, and the file stays as it was.
TEST_F(WatermarkPage, ADamagedListIsShownEmptyAndSaysWhy) {
    const std::string damaged = "[9xx PCL5e]\r\n" + Items(1, 3) + "item2=0,0,0,0,0,0,400,0,0,100,Arial,IGEN\r\n";
    WriteList(damaged);
    // The message box comes as the page fills: the actions after --tab
    // work on it until --ok closes it.
    Outcome r = run({OV_PROPERTIES_TOOL, "--tab", "Vandmærker", "--dump", "--ok", "--set", "19002=NY", "--dump",
                     "--set", "19002=", "--cancel"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "--- dialog \"Vandmærker\"\n")) << r.out;
    EXPECT_TRUE(has(r, "kan ikke bruges: nøglen \\\"item2\\\" står mere end én gang.")) << r.out;
    EXPECT_TRUE(has(r, " entries: *\"(Ingen)\"\n")) << r.out;
    EXPECT_TRUE(has(r, "Button #19014 \"T&ilføj\" disabled")) << r.out;
    r = run({OV_SAMPLE_TOOL, "--direct", "--watermark", "W1"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("the watermark list is damaged"), std::string::npos) << r.out;
    EXPECT_EQ(List(), damaged);
}

// A hundred watermarks: the add button cannot be pressed.
TEST_F(WatermarkPage, AFullListTakesNoNewWatermark) {
    const std::string full = "[9xx PCL5e]\r\n" + Items(1, 100);
    WriteList(full);
    Outcome r = run({OV_PROPERTIES_TOOL, "--tab", "Vandmærker", "--set", "19002=NY", "--dump", "--set", "19002=",
                     "--ok"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "Button #19014 \"T&ilføj\" disabled")) << r.out;
    EXPECT_EQ(List(), full);
}

// A DEVMODE whose selection lies past the list, with transparent and
// outline only both set: the sheet returns the last watermark, the one
// its page shows, and outline only; the switches can be changed.
TEST_F(WatermarkPage, ADevmodeFromOutsideIsHeldToTheList) {
    const std::string in = root_.path() + "/in.dm", out = root_.path() + "/out.dm";
    ASSERT_EQ(run({OV_PROPERTIES_TOOL, "--ok", "--save", in}).code, 0);
    std::string dm;
    ASSERT_TRUE(plat::store::ReadWholeFile(in, dm, 1u << 20));
    DEVMODEW head{};
    std::memcpy(&head, dm.data(), sizeof head);
    const uint32_t outside[6] = {9, 0, 1, 1, 0, 0};
    std::memcpy(dm.data() + head.dmSize + head.dmDriverExtra - 24, outside, sizeof outside);
    ASSERT_TRUE(plat::store::WriteFileAtomic(in, dm.data(), dm.size()));

    Outcome r = run({OV_PROPERTIES_TOOL, "--devmode", in, "--ok", "--save", out});
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_TRUE(plat::store::ReadWholeFile(out, dm, 1u << 20));
    EXPECT_EQ(Area(dm), (std::vector<uint32_t>{6, 0, 0, 1, 0, 0}));

    r = run({OV_PROPERTIES_TOOL, "--devmode", in, "--tab", "Vandmærker", "--dump", "--set", "19022=0", "--set",
             "19024=1", "--ok", "--save", out});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, " *\"HASTER\"\n")) << r.out;
    EXPECT_TRUE(has(r, "Button #19022 \"Kun &konturer\" (")) << r.out;  // usable: not disabled
    ASSERT_TRUE(plat::store::ReadWholeFile(out, dm, 1u << 20));
    EXPECT_EQ(Area(dm), (std::vector<uint32_t>{6, 0, 1, 0, 0, 0}));
}

// A PNG file as the tool writes it: its size, its distinct colours and,
// when asked, its pixels as 0xRRGGBB, row by row (rows filtered by none
// or by the left neighbour); false when it is not one.
bool ReadPng(const std::string &path, uint32_t &width, uint32_t &height, std::set<uint32_t> &colours,
             std::vector<uint32_t> *pixels = nullptr) {
    std::string png;
    if (!plat::store::ReadWholeFile(path, png, 1u << 26) || png.size() < 8 || png.compare(1, 3, "PNG") != 0)
        return false;
    auto u32 = [&](size_t at) {
        return uint32_t(BYTE(png[at])) << 24 | uint32_t(BYTE(png[at + 1])) << 16 | uint32_t(BYTE(png[at + 2])) << 8 |
               BYTE(png[at + 3]);
    };
    std::string packed;
    width = height = 0;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t size = u32(at);
        if (size > png.size() - at - 12)
            return false;
        const std::string type = png.substr(at + 4, 4);
        if (type == "IHDR" && size >= 13) {
            width = u32(at + 8);
            height = u32(at + 12);
            if (png[at + 16] != 8 || png[at + 17] != 2)
                return false;
        } else if (type == "IDAT") {
            packed += png.substr(at + 8, size);
        }
        at += 12 + size;
    }
    if (!width || !height || width > 0x4000 || height > 0x4000)
        return false;
    const size_t stride = size_t(width) * 3 + 1;
    std::vector<BYTE> raw(stride * height);
    uLongf got = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &got, reinterpret_cast<const Bytef *>(packed.data()), static_cast<uLong>(packed.size())) !=
            Z_OK ||
        got != raw.size())
        return false;
    for (uint32_t y = 0; y < height; ++y) {
        BYTE *row = raw.data() + stride * y;
        if (row[0] > 1)
            return false;
        for (size_t x = 0; x < width; ++x) {
            BYTE *p = row + 1 + x * 3;
            if (row[0] == 1 && x > 0)
                for (int c = 0; c < 3; ++c) p[c] = BYTE(p[c] + p[c - 3]);
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            if (pixels)
                pixels->push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    }
    return true;
}

// A picture the tool wrote, with its window's client area at (x, y) in it.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    long x = 0, y = 0;
    // Reads the file; the client area is `cx` wide and `cy` high, inside
    // a frame of equal sides below a caption.
    bool Read(const std::string &path, long cx, long cy) {
        std::set<uint32_t> colours;
        if (!ReadPng(path, width, height, colours, &pixels))
            return false;
        x = (long(width) - cx) / 2;
        y = long(height) - cy - x;
        return true;
    }
    // Pixels of a colour in a rectangle of the client area.
    int Count(long left, long top, long right, long bottom, uint32_t colour) const {
        int n = 0;
        for (long py = std::max(0L, y + top); py < std::min(long(height), y + bottom); ++py)
            for (long px = std::max(0L, x + left); px < std::min(long(width), x + right); ++px)
                n += pixels[size_t(py) * width + size_t(px)] == colour;
        return n;
    }
};

constexpr uint32_t kInk = 0x000000, kLight = 0xFFFFFF;

// The pictures of both sheets, written into the build folder for a person
// to look at: one per tab, each the size of its sheet, none blank.
TEST_F(PropertiesTool, PicturesOfEveryTabOfBothSheets) {
    const std::string dir = std::string(OV_TEST_BINARY_DIR) + "/sheet-pictures";
    for (const char *sheet : {"document", "device"}) {
        std::vector<std::string> args{OV_PROPERTIES_TOOL, "--png", dir, "--dump-all", "--cancel"};
        if (sheet == std::string("device"))
            args.insert(args.begin() + 1, "--device");
        Outcome r = run(args);
        ASSERT_EQ(r.code, 0) << r.out;
        // The sheet's client size: the first line of the dump; the picture
        // adds the frame and caption around it.
        const size_t open = r.out.find(" (", r.out.find("\n", r.out.rfind("png: ")));
        ASSERT_NE(open, std::string::npos) << r.out;
        long left = 0, top = 0, cx = 0, cy = 0;
        ASSERT_EQ(sscanf(r.out.c_str() + open, " (%ld,%ld %ldx%ld)", &left, &top, &cx, &cy), 4) << r.out;
        std::istringstream lines(r.out);
        int tabs = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("png: ", 0) != 0)
                continue;
            std::istringstream words(line.substr(5));
            std::string path, size;
            words >> path >> size;
            EXPECT_EQ(path, dir + "/" + sheet + "-" + std::to_string(tabs) + ".png");
            uint32_t width = 0, height = 0;
            std::set<uint32_t> colours;
            ASSERT_TRUE(ReadPng(path, width, height, colours)) << path;
            EXPECT_EQ(size, std::to_string(width) + "x" + std::to_string(height));
            EXPECT_TRUE(long(width) > cx && long(width) <= cx + 16) << line << " of " << cx << "x" << cy;
            EXPECT_TRUE(long(height) > cy && long(height) <= cy + 40) << line << " of " << cx << "x" << cy;
            EXPECT_GE(colours.size(), 4u) << line;
            ++tabs;
        }
        EXPECT_GE(tabs, 2) << r.out;

        // Every tab of the sheet lies inside its tab control, which lies
        // inside the sheet, and is drawn with its title.
        const std::string line = DumpLine(r.out, "SysTabControl32 ");
        const std::vector<Box> places = PlacesIn(line);
        ASSERT_GE(places.size(), 3u) << r.out;
        const Box control = places[0];
        EXPECT_TRUE(control.x >= 0 && control.y >= 0 && control.x + control.cx <= cx && control.y + control.cy <= cy)
            << line;
        Picture first;
        ASSERT_TRUE(first.Read(dir + "/" + sheet + "-0.png", cx, cy));
        for (size_t i = 1; i < places.size(); ++i) {
            const Box &t = places[i];
            EXPECT_TRUE(t.x >= 0 && t.y >= 0 && t.x + t.cx <= control.cx && t.y + t.cy <= control.cy)
                << "tab " << i << " of " << line;
            const long left = control.x + t.x, top = control.y + t.y;
            EXPECT_GT(first.Count(left + 4, top + 4, left + t.cx - 4, top + t.cy - 2, kInk), 10)
                << "the title of tab " << i << " of " << line;
            EXPECT_GT(first.Count(left + 2, top, left + t.cx - 2, top + 4, kLight), 10) << "tab " << i << " of " << line;
        }
    }
    // A dialog a click opens is pictured as it opens.
    Outcome r = run({OV_PROPERTIES_TOOL, "--png", root_.path() + "/pictures", "--click", "1007", "--cancel"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "png: " + root_.path() + "/pictures/dialog-0.png ")) << r.out;
    EXPECT_EQ(run({OV_PROPERTIES_TOOL, "--png"}).code, 2);
    EXPECT_EQ(run({OV_PROPERTIES_TOOL, "--png", "/proc/none"}).code, 1);
}

// The paper dialog's own tab strip lies inside the dialog, drawn with its
// tabs "Dokument" and "Omslag" above its body, and each tab shows its
// half of the dialog.
TEST_F(PropertiesTool, ThePaperDialogsTabStripIsDrawnInsideItAndEachTabShowsItsHalf) {
    const std::string dir = root_.path() + "/paper";
    Outcome r = run({OV_PROPERTIES_TOOL, "--png", dir, "--click", "1007", "--dump-all", "--tab", "Omslag", "--dump",
                     "--tab", "Dokument", "--dump", "--cancel", "--cancel"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<Box> dialog = PlacesIn(DumpLine(r.out, "#32770 #0 \"Papirvalg\""));
    const std::string line = DumpLine(r.out, "R38eNC_TabControl #3501 ");
    const std::vector<Box> strip = PlacesIn(line);
    ASSERT_EQ(dialog.size(), 1u) << r.out;
    ASSERT_EQ(strip.size(), 1u) << r.out;
    const Box d = dialog[0], s = strip[0];
    EXPECT_TRUE(s.x > 0 && s.y > 0 && s.x + s.cx < d.cx && s.y + s.cy < d.cy) << line;

    // The tabs: 60 by 16 dialog units (6 by 13 pixels a character), from 5
    // pixels in, along the top of the strip.
    constexpr long kTabWidth = 60 * 6 / 4, kTabHeight = 16 * 13 / 8;
    Picture p;
    ASSERT_TRUE(p.Read(dir + "/dialog-0.png", d.cx, d.cy));
    for (long k = 0; k < 2; ++k) {
        const long left = s.x + 5 + k * kTabWidth;
        EXPECT_GT(p.Count(left + 5, s.y + 5, left + kTabWidth - 5, s.y + kTabHeight - 5, kInk), 20)
            << "the label of tab " << k;
        EXPECT_GT(p.Count(left + 2, s.y, left + kTabWidth - 2, s.y + 4, kLight), 40) << "the top of tab " << k;
    }
    // The body's frame: light along its left edge, dark along its right.
    EXPECT_GT(p.Count(s.x, s.y + kTabHeight + 10, s.x + 1, s.y + s.cy - 10, kLight), s.cy - kTabHeight - 30);
    EXPECT_GT(p.Count(s.x + s.cx - 1, s.y + kTabHeight + 10, s.x + s.cx, s.y + s.cy - 10, kInk),
              s.cy - kTabHeight - 30);

    // The covers' half, then the document's again.
    const size_t covers = r.out.find("--- dialog \"Papirvalg\"");
    const size_t document = r.out.find("--- dialog \"Papirvalg\"", covers + 1);
    ASSERT_NE(document, std::string::npos) << r.out;
    const std::string coversPart = r.out.substr(covers, document - covers), documentPart = r.out.substr(document);
    for (const char *control : {"Button #3515 ", "Button #3528 ", "ComboBox #3531 "}) {
        EXPECT_NE(coversPart.find(control), std::string::npos) << control << coversPart;
        EXPECT_EQ(documentPart.find(control), std::string::npos) << control << documentPart;
    }
    for (const char *control : {"ComboBox #3508 ", "ComboBox #3514 ", "Static #3502 "}) {
        EXPECT_NE(documentPart.find(control), std::string::npos) << control << documentPart;
        EXPECT_EQ(coversPart.find(control), std::string::npos) << control << coversPart;
    }
    Outcome none = run({OV_PROPERTIES_TOOL, "--click", "1007", "--tab", "Forside", "--cancel", "--cancel"});
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(has(none, "no tab \"Forside\" in this dialog")) << none.out;
}

// The paper dialog's source list names the trays as the capabilities
// name them and stays usable once a tray is chosen; the paper size list
// is usable while the page's job-type list is, until a tray chooses the
// paper.
TEST_F(PropertiesTool, ThePaperDialogsListsNameTheTraysAndStayUsable) {
    Outcome caps = run({OV_PRINTER_TOOL, "--capabilities"});
    ASSERT_EQ(caps.code, 0) << caps.out;
    std::vector<std::string> trays;
    std::istringstream lines(caps.out.substr(caps.out.find("DC_BINNAMES")));
    std::string line;
    std::getline(lines, line);
    for (int code = 0; std::getline(lines, line) && sscanf(line.c_str(), "%d", &code) == 1;)
        trays.push_back(line.substr(line.find_first_not_of(' ', line.find_first_not_of(' ') + std::to_string(code).size())));
    ASSERT_EQ(trays.size(), 6u) << caps.out;

    Outcome r = run({OV_PROPERTIES_TOOL, "--click", "1007", "--dump", "--set", "3508=4", "--set", "3514=2", "--set",
                     "3514=3", "--dump", "--ok", "--ok"});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string opened = DumpLine(r.out, "ComboBox #3514 "), size = DumpLine(r.out, "ComboBox #3508 ");
    const std::vector<std::string> entries = EntriesOf(opened);
    ASSERT_EQ(entries.size(), trays.size()) << opened;
    for (size_t i = 0; i < trays.size(); ++i)
        EXPECT_EQ(entries[i].rfind(trays[i], 0), 0u) << entries[i] << " is not " << trays[i];
    EXPECT_EQ(size.find(" disabled"), std::string::npos) << size;
    const std::string after = r.out.substr(r.out.rfind("--- dialog"));
    const std::string chosen = DumpLine(after, "ComboBox #3514 ");
    EXPECT_EQ(chosen.find(" disabled"), std::string::npos) << chosen;
    EXPECT_NE(chosen.find("*\"" + trays[3]), std::string::npos) << chosen;
    EXPECT_NE(DumpLine(after, "ComboBox #3508 ").find(" disabled"), std::string::npos) << "the tray chooses the paper";
    EXPECT_TRUE(has(r, "  iPaperSource: 0 -> 3\n")) << r.out;
}

}  // namespace

// A job on a user-defined paper selects the model paper the paper stands
// for at the trays, or, standing for none, the custom paper of its size.
namespace {

// A blank page on the paper of a size (0.1 mm), named only by its size.
void PrintOnPaperOfSize(short width, short length) {
    DEVMODEW dm{};
    dm.dmSpecVersion = 0x401;
    dm.dmSize = sizeof dm;
    dm.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
    dm.dmPaperWidth = width;
    dm.dmPaperLength = length;
    HDC dc = CreateDCW(nullptr, u"Tavik OV 910", nullptr, &dm);
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW di{sizeof di, u"Brugerpapir", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
}

// The bytes read by PrintOnPaperOfSize's job, printed by a process of its
// own whose fonts are those of an empty folder, once the job has reached
// its spool file; none when it has not.  A job lists the fonts of its
// process: without any, what it reads is the job's own (the printer's
// data among it), however many fonts the machine has.
std::optional<uint64_t> BytesReadPrintingOnPaperOfSize(short width, short length, const std::string &fontFolder) {
    std::filesystem::create_directories(fontFolder);
    int answer[2];
    if (pipe(answer) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        alarm(60);
        setenv("OV910_FONT_PATH", fontFolder.c_str(), 1);
        const uint64_t before = plat::testing::bytes_read();
        PrintOnPaperOfSize(width, length);
        const uint64_t read = plat::testing::bytes_read() - before;
        const bool printed = !::testing::Test::HasFatalFailure() && plat::WaitForStartedProcesses(30000);
        _exit(printed && write(answer[1], &read, sizeof read) == sizeof read ? 0 : 1);
    }
    close(answer[1]);
    uint64_t read = 0;
    const bool told = child > 0 && ::read(answer[0], &read, sizeof read) == sizeof read;
    close(answer[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (!told || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return read;
}

}  // namespace

TEST(PrinterTool, AUserPaperIsSentAsThePaperItStandsFor) {
    plat::testing::ScopedStateRoot root;
    ASSERT_EQ(run({OV_PRINTER_TOOL}).code, 0);
    ASSERT_EQ(run({OV_PRINTER_TOOL, "--add-paper", "Kvart:200x290:9"}).code, 0);
    ASSERT_EQ(run({OV_PRINTER_TOOL, "--add-paper", "Plakat:250x400"}).code, 0);
    const struct {
        short width, length;  // 0.1 mm
        const char *command;
        const char *custom;   // the job ticket's custom size, or none
    } cases[] = {
        {2000, 2900, "\x1b&l26A", nullptr},
        {2500, 4000, "\x1b&l101A", "@PJL COMMENT OID_ATT_PCL_CUSTOM_DIMENSIONS (250.0 400.0);\r\n"},
    };
    for (const auto &c : cases) {
        ASSERT_NO_FATAL_FAILURE(PrintOnPaperOfSize(c.width, c.length));
        plat::WaitForStartedProcesses(30000);
        const std::string job = ReadJob(plat::spooler::LastJobFile());
        EXPECT_NE(job.find(c.command), std::string::npos) << c.command;
        if (c.custom)
            EXPECT_NE(job.find(c.custom), std::string::npos) << c.custom;
        else
            EXPECT_EQ(job.find("OID_ATT_PCL_CUSTOM_DIMENSIONS"), std::string::npos);
    }
}

// A paper stored by one run of the tool is listed by another, and this
// process prints on it, naming it only by its size.
TEST(PrinterTool, AUserPaperAddedInOneProcessIsPrintedOnBySizeFromAnother) {
    plat::testing::ScopedStateRoot root;
    ASSERT_EQ(run({OV_PRINTER_TOOL}).code, 0);
    Outcome added = run({OV_PRINTER_TOOL, "--add-paper", "Kort 10x15:100x150:9"});
    ASSERT_EQ(added.code, 0) << added.out;
    Outcome caps = run({OV_PRINTER_TOOL, "--capabilities"});
    ASSERT_EQ(caps.code, 0) << caps.out;
    EXPECT_NE(caps.out.find("  458  Kort 10x15"), std::string::npos) << caps.out;
    EXPECT_NE(caps.out.find("100.0 x 150.0"), std::string::npos);
    EXPECT_NE(caps.out.find("DC_COPIES                          9999"), std::string::npos);
    EXPECT_EQ(run({OV_PRINTER_TOOL, "--add-paper", "kort 10X15:90x90"}).code, 1);  // the name is taken
    EXPECT_EQ(run({OV_PRINTER_TOOL, "--add-paper", "Kort"}).code, 2);
    EXPECT_EQ(run({OV_PRINTER_TOOL, "--name", "Nobody", "--capabilities"}).code, 1);

    DEVMODEW dm{};
    dm.dmSpecVersion = 0x401;
    dm.dmSize = sizeof dm;
    dm.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
    dm.dmPaperWidth = 1000;
    dm.dmPaperLength = 1500;
    HDC dc = CreateDCW(nullptr, u"Tavik OV 910", nullptr, &dm);
    ASSERT_NE(dc, nullptr) << GetLastError();
    // 100 x 150 mm is 1181 x 1772 in 1/300 inch; the printable area is
    // what A4 leaves, at 600 dots per inch.
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 2362);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 3544);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2 * (1181 - 71 - 73));
    const int size = ExtEscape(dc, DRVESC_GET_DEVMODE_SIZE, 0, nullptr, 0, nullptr);
    ASSERT_GT(size, 220);
    std::vector<char> block(static_cast<size_t>(size));
    ASSERT_GT(ExtEscape(dc, DRVESC_GET_DEVMODE, 0, nullptr, size, block.data()), 0);
    const auto *settings = reinterpret_cast<const DEVMODEW *>(block.data());
    EXPECT_EQ(settings->dmPaperSize, 458);
    EXPECT_EQ(std::u16string(settings->dmFormName), u"Kort 10x15");

    DOCINFOW di{sizeof di, u"Kort", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    ASSERT_GT(StartPage(dc), 0);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    PatBlt(dc, 100, 100, 1000, 200, PATCOPY);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    plat::WaitForStartedProcesses(30000);
    const std::string job = ReadJob(plat::spooler::LastJobFile());
    EXPECT_NE(job.find("@PJL COMMENT JOB NAME=\"Kort\""), std::string::npos);
}

// The whole of a printer's data is read at each of its reads: a value of a
// size no model data has (16.7 MB of user papers) is refused where it is
// stored, so that no job reads such a value over and over, and what the
// printer had stored stays and serves the job.
TEST(PrinterTool, PrinterDataOfASizeNoModelDataHasIsRefusedWhereItIsStored) {
    plat::testing::ScopedStateRoot root;
    ASSERT_EQ(run({OV_PRINTER_TOOL}).code, 0);
    ASSERT_EQ(run({OV_PRINTER_TOOL, "--add-paper", "Kvart:200x290:9"}).code, 0);
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Tavik OV 910", &h, &all)) << GetLastError();
    const std::string papers(16'700'000, '\0');
    EXPECT_EQ(SetPrinterDataW(h, u"UserDefinedPaperMetrics", REG_BINARY, reinterpret_cast<const BYTE *>(papers.data()),
                              static_cast<DWORD>(papers.size())),
              ERROR_INVALID_PARAMETER);
    // The largest of the model's values (the overlay list) has room; the
    // printer's data as a whole is held to half again that.
    const std::string list(1u << 20, 'm');
    EXPECT_EQ(SetPrinterDataW(h, u"Overlays", REG_BINARY, reinterpret_cast<const BYTE *>(list.data()),
                              static_cast<DWORD>(list.size())),
              0u);
    EXPECT_EQ(SetPrinterDataW(h, u"Overlays2", REG_BINARY, reinterpret_cast<const BYTE *>(list.data()),
                              static_cast<DWORD>(list.size())),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DeletePrinterDataW(h, u"Overlays"), 0u);
    ClosePrinter(h);

    const std::optional<uint64_t> read = BytesReadPrintingOnPaperOfSize(2000, 2900, root.path() + "/fonts");
    ASSERT_TRUE(read.has_value());
    EXPECT_LT(*read, papers.size());
    EXPECT_NE(ReadJob(plat::spooler::LastJobFile()).find("\x1b&l26A"), std::string::npos);
}

namespace {

// Fills the printer's data up to the spooler's bound, so that no value of
// it can grow; false when the printer cannot be opened.
bool FillPrinterData() {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(u"Tavik OV 910", &printer, &all)) return false;
    const std::string fill(1u << 20, 'f');
    int n = 0;
    for (DWORD size = 1u << 20; size > 0; size /= 2)
        while (SetPrinterDataW(printer, plat::to_u16("Fill" + std::to_string(n)).c_str(), REG_BINARY,
                               reinterpret_cast<const BYTE *>(fill.data()), size) == ERROR_SUCCESS)
            ++n;
    ClosePrinter(printer);
    return true;
}

}  // namespace

// A paper the printer's data has no room for is refused as such, not as
// a paper of a bad name or size, nor as one a disk without room cannot
// take; and that is told as the disk's.
TEST(PrinterTool, APaperThePrintersDataOrTheDiskHasNoRoomForIsToldSo) {
    const struct {
        const char *what;
        bool fill;  // the printer's data up to its bound
        bool fullDisk;
        const char *told;
    } cases[] = {
        {"the printer's data is full", true, false, "the printer holds no more papers"},
        {"the disk is full", false, true, "the disk is full"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        plat::testing::ScopedStateRoot root;
        ASSERT_EQ(run({OV_PRINTER_TOOL}).code, 0);
        if (c.fill) {
            ASSERT_TRUE(FillPrinterData()) << GetLastError();
        }
        const std::vector<std::string> add{OV_PRINTER_TOOL, "--add-paper", "Kvart:200x290:9"};
        const Outcome r = run(c.fullDisk ? WithoutFileWrites(add) : add);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find("ov910-printer: cannot add \"Kvart\": " + std::string(c.told) + "\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(run({OV_PRINTER_TOOL, "--capabilities"}).out.find("Kvart"), std::string::npos);
    }
}

// Trays fitted that the printer's data has no room for, or that a full
// disk keeps from being stored, are told as settings that cannot be
// saved: the sheet does not take its settings, the tool fails, and the
// printer keeps the trays it had.
TEST_F(PropertiesTool, TraysFittedThatCannotBeStoredAreTold) {
    ASSERT_EQ(run({OV_PROPERTIES_TOOL, "--device", "--set", "6008=0", "--ok"}).code, 0);
    const std::vector<std::string> trays{OV_PROPERTIES_TOOL, "--device", "--set", "6012=2", "--ok"};
    const struct {
        const char *what;
        bool fill;  // the printer's data up to its bound
        bool fullDisk;
    } cases[] = {
        {"the disk is full", false, true},
        {"the printer's data is full", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fill) {
            ASSERT_TRUE(FillPrinterData()) << GetLastError();
        }
        const Outcome r = run(c.fullDisk ? WithoutFileWrites(trays) : trays);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_TRUE(has(r, ": Indstillingerne kunne ikke gemmes.\n")) << r.out;
        EXPECT_EQ(StoredTraysFitted(), -1);
    }
}

namespace {

// A program started in a process group of its own, as a shell starts a
// job, its output dropped.
pid_t StartInGroup(std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
    return pid;
}

// Waits until `reached` holds, or the program has ended; whether it held.
bool WaitUntil(pid_t pid, const std::function<bool()> &reached) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < give_up) {
        if (reached()) return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) return reached();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Ctrl-C: an interrupt to the whole group (the program and the journal
// player it started), then the wait until every one of them has gone.
void Interrupt(pid_t pid) {
    kill(-pid, SIGINT);
    waitpid(pid, nullptr, 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (kill(-pid, 0) == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The names in a folder with the size of each.
std::map<std::string, uintmax_t> FilesIn(const std::string &folder) {
    std::map<std::string, uintmax_t> out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec))
        out[e.path().filename().string()] = e.is_regular_file(ec) ? e.file_size(ec) : 0;
    return out;
}

bool AnyGrowing(const std::string &folder, const std::regex &name) {
    for (const auto &[file, size] : FilesIn(folder))
        if (std::regex_match(file, name) && size > 0) return true;
    return false;
}

const std::regex kJournalName("T9K.*\\.TMP");
const std::regex kSpoolName("[0-9]{5}\\.SPL");
const std::regex kAnyButRecords("(?!LASTJOB$|OWNJOB-).*");

}  // namespace

// The disk full at a job's end, on both roads: the program is told, and
// no spool file cut short stays under a job's name beside the whole jobs.
TEST(SampleTool, AJobWhoseLastWritesFailLeavesNoJob) {
    plat::testing::ScopedStateRoot root;
    struct Road {
        const char *what;
        std::vector<std::string> args;
    } roads[] = {
        {"printed directly", {"--direct"}},
        // A poster prints more than its journal holds: the player's
        // writes fail, not the recorder's.
        {"printed by the journal player", {"--set", "iJFOption=5", "--set", "iPosterType=1"}},
    };
    std::set<std::string> whole;
    for (const Road &r : roads) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> args = {OV_SAMPLE_TOOL};
        args.insert(args.end(), r.args.begin(), r.args.end());
        Outcome measured = run(args);
        ASSERT_EQ(measured.code, 0) << measured.out;
        whole.insert(std::filesystem::path(last_line(measured.out)).filename().string());
        const auto size = std::filesystem::file_size(last_line(measured.out));
        setenv("OV910_SPOOL_FAIL_AFTER", std::to_string(size - 20).c_str(), 1);
        Outcome cut = run(args);
        unsetenv("OV910_SPOOL_FAIL_AFTER");
        EXPECT_EQ(cut.code, 1) << cut.out;
        EXPECT_NE(cut.out.find("the job was not printed"), std::string::npos) << cut.out;
        EXPECT_NE(cut.out.find("(error 112)"), std::string::npos) << cut.out;
    }
    std::map<std::string, uintmax_t> left = FilesIn(plat::store::SpoolFolder());
    left.erase("LASTJOB");
    std::set<std::string> names;
    for (const auto &[file, size] : left) names.insert(file);
    EXPECT_EQ(names, whole);
    for (const std::string &file : whole) {
        const std::string bytes = ReadJob(plat::store::SpoolFolder() + "/" + file);
        EXPECT_EQ(bytes.rfind("\x1b%-12345X"), bytes.size() - 9) << file;
    }
    EXPECT_TRUE(FilesIn(plat::store::TempFolder()).empty());
}

// Two programs printing at once on a printer whose port is a file: both
// succeed, and the file holds one of their jobs whole, never pages of
// both.
TEST(SampleTool, JobsAtOnceOnAPortThatIsAFileEachArriveWhole) {
    plat::testing::ScopedStateRoot root;
    ASSERT_EQ(run({OV_PRINTER_TOOL, "--port", "C:\\out\\job.prn"}).code, 0);
    ASSERT_TRUE(CreateDirectoryW(u"C:\\out", nullptr));
    const std::string port = plat::store::HostPath(u"C:\\out\\job.prn");
    const int counts[] = {2, 5};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::vector<std::string>> programs;
        for (int n : counts) programs.push_back({OV_SAMPLE_TOOL, "--direct", "--pages", std::to_string(n)});
        for (const Outcome &o : plat::testing::run_together(programs)) ASSERT_EQ(o.code, 0) << o.out;
        const std::string job = ReadJob(port);
        std::set<int> of;  // the page counts the file's page numbers name
        for (int n : counts)
            for (int k = 1; k <= n; ++k)
                if (job.find("Page " + std::to_string(k) + " of " + std::to_string(n)) != std::string::npos)
                    of.insert(n);
        ASSERT_EQ(of.size(), 1u);
        for (int k = 1; k <= *of.begin(); ++k)
            EXPECT_NE(job.find("Page " + std::to_string(k) + " of " + std::to_string(*of.begin())), std::string::npos);
        EXPECT_EQ(job.rfind("\x1b%-12345X@PJL", 0), 0u);
        EXPECT_EQ(job.rfind("\x1b%-12345X"), job.size() - 9);
    }
}

// Ctrl-C during a long booklet, once while its journal is recorded and
// once while the player prints it: no spool file cut short takes a job's
// name, and the next process that prints removes the journals, records and
// spool files that the interrupted processes left.
TEST(SampleTool, AJobInterruptedByASignalLeavesNoJobAndTheNextJobClearsWhatItLeft) {
    plat::testing::ScopedStateRoot root;
    ASSERT_EQ(run({OV_PRINTER_TOOL}).code, 0);
    const std::string temp = plat::store::TempFolder(), spool = plat::store::SpoolFolder();
    pid_t recording = StartInGroup({OV_SAMPLE_TOOL, "--pages", "400", "--set", "iJFOption=2"});
    ASSERT_GT(recording, 0);
    ASSERT_TRUE(WaitUntil(recording, [&] { return AnyGrowing(temp, kJournalName); }));
    Interrupt(recording);
    pid_t playing = StartInGroup({OV_SAMPLE_TOOL, "--pages", "40", "--set", "iJFOption=2"});
    ASSERT_GT(playing, 0);
    ASSERT_TRUE(WaitUntil(playing, [&] { return AnyGrowing(spool, kAnyButRecords); }));
    Interrupt(playing);
    for (const auto &[file, size] : FilesIn(spool)) EXPECT_FALSE(std::regex_match(file, kSpoolName)) << file;

    Outcome next = run({OV_SAMPLE_TOOL});
    ASSERT_EQ(next.code, 0) << next.out;
    const std::string job = last_line(next.out);
    EXPECT_TRUE(FilesIn(temp).empty()) << FilesIn(temp).begin()->first;
    std::map<std::string, uintmax_t> left = FilesIn(spool);
    left.erase("LASTJOB");
    ASSERT_EQ(left.size(), 1u) << left.begin()->first;
    EXPECT_EQ(spool + "/" + left.begin()->first, job);
    const std::string bytes = ReadJob(job);
    EXPECT_EQ(bytes.rfind("\x1b%-12345X"), bytes.size() - 9);
}

// A process that prints while another one's job is still on its way
// leaves that job's journal and spool file alone: the other job prints
// whole.
TEST(SampleTool, TheNextJobLeavesTheFilesOfAJobStillOnItsWay) {
    plat::testing::ScopedStateRoot root;
    ASSERT_EQ(run({OV_PRINTER_TOOL}).code, 0);
    const std::string temp = plat::store::TempFolder();
    Outcome first;
    std::thread printing([&] { first = run({OV_SAMPLE_TOOL, "--pages", "12", "--set", "iJFOption=2"}); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!AnyGrowing(temp, kJournalName) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Outcome second = run({OV_SAMPLE_TOOL, "--direct"});
    printing.join();
    ASSERT_EQ(second.code, 0) << second.out;
    ASSERT_EQ(first.code, 0) << first.out;
    for (const Outcome *o : {&first, &second}) {
        const std::string bytes = ReadJob(last_line(o->out));
        EXPECT_EQ(bytes.rfind("\x1b%-12345X"), bytes.size() - 9);
    }
    EXPECT_TRUE(FilesIn(temp).empty());
}
