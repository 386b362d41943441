// Journals recorded through the driver and printed by the player program,
// run as a process of its own, into spool files: the played sides are
// decoded as the printer would print them and each side's pages checked,
// in place and turned, for the layouts of host finishing.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "font_files.h"
#include "journal/format.h"
#include "label_pages.h"
#include "numbered_pages.h"
#include "pcl_reader.h"
#include "plat/fontmap.h"
#include "plat/store.h"

namespace {

using ptest::SeenPage;

// iGraphicsMode: raster pages decode to the bits the printer prints.
constexpr LONG kRaster = 0;

// The request of the text tests: a face by its name at 100 pixels.
LOGFONTW FaceAt100(const std::u16string &face) {
    LOGFONTW lf{};
    lf.lfHeight = -100;
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return lf;
}

class PlayedJob : public ov910test::Ov910 {
protected:
    void SetUp() override {
        Ov910::SetUp();
        // Character substitution on: every job is finished on the host.
        ASSERT_NO_FATAL_FAILURE(StoreCharSubst(1));
    }

    std::vector<BYTE> Settings(const std::function<void(DM_AREA &)> &edit = nullptr) {
        std::vector<BYTE> dm = DriverDevmode();
        EXPECT_FALSE(dm.empty());
        if (dm.empty()) return dm;
        Area(dm).iGraphicsMode = kRaster;
        if (edit) edit(Area(dm));
        return dm;
    }

    // What a page of a recorded document is drawn with.
    struct Page {
        plat::PrinterDC &dc;
        int number;
        BRUSHOBJ *black;
        const plat::Font *font;  // Liberation Sans, a fortieth of the page high
        std::function<ULONG(ULONG code, const void *in, ULONG size)> escape;
    };
    using Drawing = std::function<void(const Page &)>;

    // Prints `pages` pages drawn by `draw` and answers the spooled bytes: a
    // journal when the settings finish the job on the host.
    std::string Record(const std::vector<BYTE> &dm, int pages, const Drawing &draw) {
        auto dc = Open(dm);
        EXPECT_NE(dc, nullptr) << GetLastError();
        if (!dc) return {};
        auto escape = dc->ddi<PFN_DrvEscape>(INDEX_DrvEscape);
        auto send = [&](ULONG code, const void *in, ULONG size) {
            return escape(dc->surface(), code, size, const_cast<void *>(in), 0, nullptr);
        };
        const std::u16string name = u"T9K1A.tmp";
        send(DRVESC_SET_JOURNAL_FILE, name.data(), ULONG(name.size() * 2));
        LOGFONTW lf{};
        lf.lfHeight = -dc->surface()->sizlBitmap.cy / 40;
        const std::u16string face = u"Liberation Sans";
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        std::shared_ptr<plat::Font> font = dc->RealizeFont(lf);
        EXPECT_TRUE(font);
        BRUSHOBJ *black = dc->CreateBrush({});
        EXPECT_TRUE(dc->StartDoc(u"Numbers"));
        for (int n = 1; n <= pages; ++n) {
            EXPECT_TRUE(dc->StartPage());
            draw(Page{*dc, n, black, font.get(), send});
            EXPECT_TRUE(dc->EndPage());
        }
        EXPECT_TRUE(dc->EndDoc());
        plat::DeleteBrush(black);
        return ov910test::ReadFileBytes(plat::spooler::LastJobFile());
    }

    // Numbered pages 1 to `pages`.  With `instruction`, the first page
    // starts with instruction page 30, drawn as the printer interface
    // library draws one at the first page's start.
    std::string Print(const std::vector<BYTE> &dm, int pages, bool instruction = false) {
        return Record(dm, pages, [&](const Page &p) {
            if (p.number == 1 && instruction) {
                p.escape(DRVESC_START_INSTRUCTION_PAGE, nullptr, 0);
                ptest::DrawNumberedPage(p.dc, 30, p.black, p.font);
                const DWORD count = 1;
                p.escape(DRVESC_END_INSTRUCTION_PAGE, &count, sizeof count);
            }
            ptest::DrawNumberedPage(p.dc, p.number, p.black, p.font);
        });
    }

    // Plays a journal with the player program; the job it printed.
    std::string Play(const std::string &journal, const std::vector<std::string> &more = {}) {
        const std::string path = root_->path() + "/T9K1A.tmp";
        std::ofstream(path, std::ios::binary).write(journal.data(), static_cast<std::streamsize>(journal.size()));
        const std::string before = plat::spooler::LastJobFile();
        EXPECT_EQ(ptest::RunPlayer(path, more), 0);
        const std::string after = plat::spooler::LastJobFile();
        EXPECT_NE(after, before) << "the player printed no job";
        return after == before ? std::string() : ov910test::ReadFileBytes(after);
    }

    static pcltest::PclDecodeResult Decode(const std::string &job) {
        pcltest::PclDecodeOptions o;
        o.pageWidth = o.pageHeight = 10400;  // either way round, up to ledger paper
        return pcltest::DecodePcl(job, o);
    }

    // The printable size of a sheet of these settings, in pixels.
    SIZE Sheet(const std::vector<BYTE> &dm, bool landscape) {
        auto dc = Open(dm);
        if (!dc) return {1, 1};
        SIZE s{static_cast<LONG>(dc->gdiInfo().ulHorzRes), static_cast<LONG>(dc->gdiInfo().ulVertRes)};
        if (landscape != (s.cx > s.cy)) std::swap(s.cx, s.cy);
        return s;
    }

    // The sides as text: "|" between sides, "/" between rows of a side's
    // grid of columns x rows cells, in each cell the page number ("-"
    // none), turned "L" by 90, "U" by 180, "R" by 270; ":q" for the one
    // quarter of a page a poster tile shows; "B" for an empty side.
    static std::string Describe(const pcltest::PclDecodeResult &job, SIZE sheet, int columns, int rows) {
        return Sides(job, sheet, columns, rows, false);
    }

    // The sides as they are read, each held so that its pages stand
    // upright: its grid turned back by its first page's turn, then row by
    // row as Describe writes them, the page numbers alone (a page turned
    // otherwise than the first is marked "?").
    static std::string Read(const pcltest::PclDecodeResult &job, SIZE sheet, int columns, int rows) {
        return Sides(job, sheet, columns, rows, true);
    }

    static std::string Sides(const pcltest::PclDecodeResult &job, SIZE sheet, int columns, int rows, bool asRead) {
        std::string out;
        for (const pcltest::PclPage &side : job.pages) {
            if (!out.empty()) out += " | ";
            std::vector<SeenPage> pages = ptest::PagesOf(ptest::FindMarks(ptest::Components(side)));
            if (pages.empty()) {
                out += "B";
                continue;
            }
            const int turn = asRead ? pages.front().turn : 0;
            const bool across = turn == 90 || turn == 270;
            const int readColumns = across ? rows : columns, readRows = across ? columns : rows;
            std::vector<std::string> cells(static_cast<size_t>(columns * rows), "-");
            for (const SeenPage &p : pages) {
                const int c = std::clamp(static_cast<int>(p.cx * columns / sheet.cx), 0, columns - 1);
                const int r = std::clamp(static_cast<int>(p.cy * rows / sheet.cy), 0, rows - 1);
                // Where the cell lies once the sheet is turned by -turn.
                int rr = r, rc = c;
                if (turn == 90) rr = c, rc = rows - 1 - r;
                if (turn == 180) rr = rows - 1 - r, rc = columns - 1 - c;
                if (turn == 270) rr = columns - 1 - c, rc = r;
                std::string s = std::to_string(p.number);
                if (asRead) {
                    if (!p.oneTurn || p.turn != turn) s += "?";
                } else {
                    if (!p.oneTurn) s += "?";
                    else if (p.turn == 90) s += "L";
                    else if (p.turn == 180) s += "U";
                    else if (p.turn == 270) s += "R";
                    if (p.marks == 1) s += ":" + std::to_string(__builtin_ctz(static_cast<unsigned>(p.quarters)));
                    else if (p.quarters != 15) s += "(" + std::to_string(p.quarters) + ")";
                }
                std::string &cell = cells[static_cast<size_t>(rr * readColumns + rc)];
                cell = cell == "-" ? s : cell + "+" + s;
            }
            for (int r = 0; r < readRows; ++r) {
                if (r) out += " /";
                for (int c = 0; c < readColumns; ++c)
                    out += (r || c ? " " : "") + cells[static_cast<size_t>(r * readColumns + c)];
            }
        }
        return out;
    }
};

// ---------------------------------------------------------------------------

TEST_F(PlayedJob, OnePagePerSideDecodesAsTheDocumentPrintedDirectly) {
    const std::vector<BYTE> dm = Settings();
    const std::string journal = Print(dm, 3);
    ASSERT_GT(journal.size(), 24u);
    const pcltest::PclDecodeResult played = Decode(Play(journal));

    // The same document printed straight through the driver.
    ASSERT_NO_FATAL_FAILURE(StoreCharSubst(0));
    const pcltest::PclDecodeResult direct = Decode(Print(dm, 3));
    EXPECT_TRUE(played.ok()) << played.errors.front();
    EXPECT_TRUE(direct.ok());
    ASSERT_EQ(played.pages.size(), 3u);
    ASSERT_EQ(direct.pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(played.pages[i].CountBlack(), direct.pages[i].CountBlack()) << "page " << i + 1;
        EXPECT_TRUE(played.pages[i].bits == direct.pages[i].bits) << "page " << i + 1;
    }
    EXPECT_EQ(Describe(played, Sheet(dm, false), 1, 1), "1 | 2 | 3");
    EXPECT_EQ(played.stats.textBytes, direct.stats.textBytes);
}

// A job with the names in its PJL comments left out: a journal recorded
// by these tests' drawing calls carries no document name.
std::string Unnamed(std::string job) {
    const std::string key = "NAME=\"";
    for (size_t at = job.find(key); at != std::string::npos; at = job.find(key, at + key.size())) {
        const size_t end = job.find('"', at + key.size());
        if (end == std::string::npos || job.find('\n', at) < end) break;
        job.erase(at + key.size(), end - at - key.size());
    }
    return job;
}

TEST_F(PlayedJob, APlayedJobSpoolsTheBytesOfTheDirectJob) {
    // The player sets up its printer (the layout's metrics, the document's
    // DC) its own way; what reaches the spooler is the direct job's, byte
    // for byte, on one sheet and on several, in either orientation.
    struct Case {
        short orientation;
        int pages;
    };
    for (const Case c : {Case{1, 1}, Case{2, 3}}) {
        SCOPED_TRACE(c.orientation);
        ASSERT_NO_FATAL_FAILURE(StoreCharSubst(1));
        const std::vector<BYTE> dm = Settings([&](DM_AREA &a) { a.dm.dmOrientation = c.orientation; });
        const std::string played = Unnamed(Play(Print(dm, c.pages)));
        ASSERT_NO_FATAL_FAILURE(StoreCharSubst(0));
        const std::string direct = Unnamed(Print(dm, c.pages));
        ASSERT_GT(direct.size(), 1000u);
        EXPECT_TRUE(played == direct) << played.size() << " bytes played, " << direct.size() << " direct";
    }
}

TEST_F(PlayedJob, UnderlinedAndStruckOutTextKeepsItsLines) {
    // Lines in a downloaded TrueType face and in a printer font, on an
    // upright page and on a turned one.
    auto draw = [](const Page &p) {
        for (const char16_t *face : {u"Liberation Sans", u"Courier"}) {
            LOGFONTW lf{};
            lf.lfHeight = -120;
            lf.lfUnderline = 1;
            lf.lfStrikeOut = face[0] == u'C';
            std::copy(face, face + std::char_traits<char16_t>::length(face), lf.lfFaceName);
            auto font = p.dc.RealizeFont(lf);
            ASSERT_TRUE(font);
            const std::u16string text = u"Understreget tekst";
            EXPECT_TRUE(p.dc.TextOut(*font, POINTL{300, face[0] == u'C' ? 900 : 500}, text.c_str(), ULONG(text.size()),
                                     nullptr, 0, nullptr, p.black, nullptr, nullptr, R2_COPYPEN));
        }
    };
    for (short orientation : {1, 2}) {
        SCOPED_TRACE(orientation);
        ASSERT_NO_FATAL_FAILURE(StoreCharSubst(1));
        const std::vector<BYTE> dm = Settings([&](DM_AREA &a) {
            a.dm.dmOrientation = orientation;
            a.iMultiImage = orientation == 2 ? 2 : 0;  // turned into a cell of a portrait sheet
        });
        const pcltest::PclDecodeResult played = Decode(Play(Record(dm, 1, draw)));
        ASSERT_EQ(played.pages.size(), 1u);
        // Both fonts drew a line under their text, the second one through it
        // too: long thin bars beside the letters.
        size_t lines = 0;
        for (const ptest::Blob &b : ptest::Components(played.pages[0]))
            lines += std::max(b.w(), b.h()) > 20 * std::min(b.w(), b.h()) && std::max(b.w(), b.h()) > 200;
        EXPECT_EQ(lines, 3u);
        if (orientation == 1) {
            ASSERT_NO_FATAL_FAILURE(StoreCharSubst(0));
            const pcltest::PclDecodeResult direct = Decode(Record(dm, 1, draw));
            ASSERT_EQ(direct.pages.size(), 1u);
            EXPECT_TRUE(played.pages[0].bits == direct.pages[0].bits);
        }
    }
}

TEST_F(PlayedJob, BrushesTheCacheLetGoAreMadeAgain) {
    // A pattern brush, the six hatches, then the pattern and the first
    // hatch again: the player keeps five brushes, so both come back from
    // their records.
    plat::LockedBitmap pattern(8, 8, BMF_1BPP);
    ASSERT_TRUE(pattern.ok());
    for (LONG y = 0; y < 8; ++y) pattern.row(y)[0] = static_cast<BYTE>(y & 1 ? 0x0F : 0xF0);
    auto draw = [&](const Page &p) {
        std::vector<BRUSHOBJ *> brushes;
        plat::BrushDesc d;
        d.style = plat::BrushDesc::Pattern;
        d.pattern = pattern.so()->hsurf;
        brushes.push_back(p.dc.CreateBrush(d));
        for (ULONG h = 0; h < 6; ++h) {
            plat::BrushDesc hatch;
            hatch.style = plat::BrushDesc::Hatch;
            hatch.hatch = h;
            brushes.push_back(p.dc.CreateBrush(hatch));
        }
        brushes.push_back(brushes[0]);
        brushes.push_back(brushes[1]);
        for (size_t i = 0; i < brushes.size(); ++i) {
            RECTL r{200 + static_cast<LONG>(i % 3) * 500, 300 + static_cast<LONG>(i / 3) * 500, 0, 0};
            r.right = r.left + 400;
            r.bottom = r.top + 400;
            POINTL origin{0, 0};
            ASSERT_TRUE(p.dc.BitBlt(nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brushes[i], &origin, 0xF0F0));
        }
        for (size_t i = 0; i < 7; ++i) plat::DeleteBrush(brushes[i]);
    };
    const std::vector<BYTE> dm = Settings();
    const pcltest::PclDecodeResult played = Decode(Play(Record(dm, 1, draw)));
    ASSERT_NO_FATAL_FAILURE(StoreCharSubst(0));
    const pcltest::PclDecodeResult direct = Decode(Record(dm, 1, draw));
    ASSERT_EQ(played.pages.size(), 1u);
    ASSERT_EQ(direct.pages.size(), 1u);
    EXPECT_GT(played.pages[0].CountBlack(), 0u);
    EXPECT_TRUE(played.pages[0].bits == direct.pages[0].bits);
}

// A thin (cosmetic) pen is of one colour: one whose brush is a one-bit
// pattern, as journals held a pen's colour dithered on a page of black and
// white, plays in the shade the pattern shows, as the pen printed directly
// does.  Such pens used to play black.  The pattern is three parts of four
// black, so that its two colours taken the wrong way round play a light
// grey.
TEST_F(PlayedJob, AThinPenOfAOneBitPatternPlaysInThePatternsShade) {
    plat::LockedBitmap pattern(8, 8, BMF_1BPP);
    ASSERT_TRUE(pattern.ok());
    for (LONG y = 0; y < 8; ++y) pattern.row(y)[0] = static_cast<BYTE>(y & 1 ? 0x22 : 0x88);
    constexpr LONG kLines = 40, kStep = 3;
    const RECTL lines{200, 300, 2200, 300 + kLines * kStep};
    auto draw = [&](const Page &p) {
        plat::BrushDesc d;
        d.style = plat::BrushDesc::Pattern;
        d.pattern = pattern.so()->hsurf;
        BRUSHOBJ *brush = p.dc.CreateBrush(d);
        PATHOBJ *path = EngCreatePath();
        for (LONG i = 0; i < kLines; ++i) {
            const LONG y = (lines.top + i * kStep) * 16;
            PATHOBJ_bMoveTo(path, POINTFIX{lines.left * 16, y});
            POINTFIX to{lines.right * 16, y};
            PATHOBJ_bPolyLineTo(path, &to, 1);
        }
        LINEATTRS thin{};
        thin.elWidth.l = 1;
        POINTL origin{0, 0};
        EXPECT_TRUE(p.dc.StrokePath(path, nullptr, nullptr, brush, &origin, &thin, 0x0D0D));
        EngDeletePath(path);
        plat::DeleteBrush(brush);
    };
    const auto ink = [&](const pcltest::PclDecodeResult &job) {
        size_t black = 0;
        if (job.pages.size() == 1)
            for (LONG y = lines.top; y < lines.bottom; ++y)
                for (LONG x = lines.left; x < lines.right; ++x) black += job.pages[0].Black(x, y);
        return static_cast<double>(black) / static_cast<double>((lines.right - lines.left) * kLines);
    };
    const std::vector<BYTE> dm = Settings();
    const pcltest::PclDecodeResult played = Decode(Play(Record(dm, 1, draw)));
    ASSERT_NO_FATAL_FAILURE(StoreCharSubst(0));
    const pcltest::PclDecodeResult direct = Decode(Record(dm, 1, draw));
    EXPECT_NEAR(ink(direct), 0.75, 0.05) << "the direct job's share of each line";
    EXPECT_NEAR(ink(played), ink(direct), 0.05) << "the played job's share of each line";
}

TEST_F(PlayedJob, ABitFieldColourTableCountedAs0xFFFFHoldsItsThreeMasks) {
    // A 16-bit picture of 5-6-5 colours (masks the journal must carry):
    // four bands of grey levels.
    plat::LockedBitmap picture(64, 64, BMF_16BPP);
    ASSERT_TRUE(picture.ok());
    for (LONG y = 0; y < 64; ++y)
        for (LONG x = 0; x < 64; ++x) {
            const auto level = static_cast<uint16_t>((x / 16) * 10);
            const uint16_t pixel = static_cast<uint16_t>(level << 11 | level << 6 | level);
            std::memcpy(picture.row(y) + 2 * x, &pixel, 2);
        }
    HPALETTE masks = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
    ASSERT_NE(masks, nullptr);
    auto draw = [&](const Page &p) {
        XLATEOBJ *colours = p.dc.CreateXlate(BMF_16BPP, masks);
        RECTL to{300, 300, 300 + 64 * 8, 300 + 64 * 8};
        RECTL from{0, 0, 64, 64};
        ASSERT_TRUE(p.dc.StretchBlt(picture.so(), nullptr, nullptr, colours, nullptr, nullptr, &to, &from, nullptr,
                                    COLORONCOLOR));
        plat::DeleteXlate(colours);
    };
    const std::vector<BYTE> dm = Settings();
    const std::string journal = Record(dm, 1, draw);
    // The colour table: its type, its own offset as its id, three entries
    // of bit masks.  Other writers count a bit-field table 0xFFFF.
    size_t table = 0;
    for (size_t at = 0; !table && at + 9 < journal.size(); ++at) {
        uint32_t id;
        uint16_t count, format;
        std::memcpy(&id, journal.data() + at + 1, 4);
        std::memcpy(&count, journal.data() + at + 5, 2);
        std::memcpy(&format, journal.data() + at + 7, 2);
        if (static_cast<uint8_t>(journal[at]) == journal::JR_DIBPALETTE && id == at && count == 3 && format != 0)
            table = at;
    }
    ASSERT_NE(table, 0u);
    std::string counted = journal;
    counted[table + 5] = counted[table + 6] = '\xFF';

    const pcltest::PclDecodeResult played = Decode(Play(journal));
    const pcltest::PclDecodeResult other = Decode(Play(counted));
    ASSERT_EQ(played.pages.size(), 1u);
    ASSERT_EQ(other.pages.size(), 1u);
    EXPECT_GT(played.pages[0].CountBlack(), 64u * 64u);
    EXPECT_TRUE(other.pages[0].bits == played.pages[0].bits);
    ASSERT_NO_FATAL_FAILURE(StoreCharSubst(0));
    const pcltest::PclDecodeResult direct = Decode(Record(dm, 1, draw));
    ASSERT_EQ(direct.pages.size(), 1u);
    EXPECT_TRUE(played.pages[0].bits == direct.pages[0].bits);
    EngDeletePalette(masks);
}

struct LayoutCase {
    const char *what;
    std::function<void(DM_AREA &)> edit;
    int pages;
    bool instruction;
    bool landscape;  // the sheet
    int columns, rows;
    const char *sides;
    std::function<void(PS_AREA &)> printer = nullptr;  // the printer's own settings
    const char *inJob = nullptr;  // a command the played job carries
};

TEST_F(PlayedJob, EverySideCarriesItsPagesInPlace) {
    const LayoutCase cases[] = {
        {"reverse order", [](DM_AREA &a) { a.PrintOrder = 1; }, 3, false, false, 1, 1, "3 | 2 | 1"},
        {"two per side", [](DM_AREA &a) { a.iMultiImage = 1; }, 3, false, true, 2, 1, "1 2 | 3 -"},
        {"four per side", [](DM_AREA &a) { a.iMultiImage = 2; }, 5, false, false, 2, 2, "1 2 / 3 4 | 5 - / - -"},
        // Turned by 90 degrees: held with the pages upright, 1 2 / 3 4.
        {"four landscape pages per side are turned", [](DM_AREA &a) {
             a.iMultiImage = 2;
             a.dm.dmOrientation = 2;
         },
         4, false, false, 2, 2, "2L 4L / 1L 3L"},
        {"two per side turned round by the model's rules", [](DM_AREA &a) {
             a.iMultiImage = 1;
             a.iRotationRule = 1;
         },
         2, false, true, 2, 1, "2U 1U"},
        {"six per side", [](DM_AREA &a) { a.iMultiImage = 3; }, 7, false, true, 3, 2, "1 2 3 / 4 5 6 | 7 - - / - - -"},
        {"nine per side", [](DM_AREA &a) { a.iMultiImage = 4; }, 10, false, false, 3, 3,
         "1 2 3 / 4 5 6 / 7 8 9 | 10 - - / - - - / - - -"},
        {"sixteen per side", [](DM_AREA &a) { a.iMultiImage = 5; }, 17, false, false, 4, 4,
         "1 2 3 4 / 5 6 7 8 / 9 10 11 12 / 13 14 15 16 | 17 - - - / - - - - / - - - - / - - - -"},
        {"poster of four tiles",
         [](DM_AREA &a) {
             a.iJFOption = 5;
             a.iScaleFactor = 200;
             a.iPosterOverlap = 0;
         },
         1, false, false, 1, 1, "1:0 | 1:1 | 1:2 | 1:3"},
        {"duplex blank", [](DM_AREA &a) { a.dm.dmDuplex = 2; }, 3, false, false, 1, 1, "1 | 2 | 3 | B"},
        {"instruction page first", [](DM_AREA &) {}, 2, true, false, 1, 1, "30 | 1 | 2"},
        {"collated copies on a printer without a collator",
         [](DM_AREA &a) {
             a.dm.dmCopies = 2;
             a.dm.dmCollate = 1;
         },
         2, false, false, 1, 1, "1 | 2 | 1 | 2", [](PS_AREA &p) { p.iCollateUnit = 0; }, "@PJL SET COPIES=1"},
        {"uncollated copies are the printer's", [](DM_AREA &a) {
             a.dm.dmCopies = 2;
             a.dm.dmCollate = 0;
         },
         2, false, false, 1, 1, "1 | 2", [](PS_AREA &p) { p.iCollateUnit = 0; }, "@PJL SET COPIES=2"},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(StorePrinterSticky([&](PS_AREA &p) {
            p.fEnableCharSubst = 1;
            if (c.printer) c.printer(p);
        }));
        const std::vector<BYTE> dm = Settings(c.edit);
        const std::string journal = Print(dm, c.pages, c.instruction);
        ASSERT_GT(journal.size(), 24u);
        const std::string job = Play(journal);
        const pcltest::PclDecodeResult played = Decode(job);
        EXPECT_TRUE(played.ok());
        EXPECT_EQ(Describe(played, Sheet(dm, c.landscape), c.columns, c.rows), c.sides);
        if (c.inJob) {
            EXPECT_NE(job.find(c.inJob), std::string::npos) << c.inJob;
        }
    }
}

TEST_F(PlayedJob, SeveralPagesPerSideReadInTheChosenOrderHeldUpright) {
    struct Case {
        const char *what;
        LONG images;       // iMultiImage: 2, 4, 6, 9 pages per side
        bool landscape;    // the pages
        LONG layout;       // iPageLayout: across then down, down then across, from the bottom
        bool rightToLeft;
        LONG rule;         // iRotationRule: 0 the shapes decide, 1 the model's fixed rules
        bool sheet;        // a landscape sheet
        int columns, rows;  // the sheet's grid as it lies
        const char *read;
    } cases[] = {
        {"2 portrait", 1, false, 0, false, 0, true, 2, 1, "1 2"},
        {"2 landscape", 1, true, 0, false, 0, true, 2, 1, "1 / 2"},
        {"4 portrait", 2, false, 0, false, 0, false, 2, 2, "1 2 / 3 4"},
        {"4 landscape", 2, true, 0, false, 0, false, 2, 2, "1 2 / 3 4"},
        {"4 landscape down then across", 2, true, 1, false, 0, false, 2, 2, "1 3 / 2 4"},
        {"4 landscape from the bottom", 2, true, 2, false, 0, false, 2, 2, "2 4 / 1 3"},
        {"4 landscape right to left", 2, true, 0, true, 0, false, 2, 2, "2 1 / 4 3"},
        {"4 portrait right to left, down then across", 2, false, 1, true, 0, false, 2, 2, "3 1 / 4 2"},
        {"6 portrait", 3, false, 0, false, 0, true, 3, 2, "1 2 3 / 4 5 6"},
        {"6 landscape", 3, true, 0, false, 0, true, 3, 2, "1 2 / 3 4 / 5 6"},
        {"9 landscape", 4, true, 0, false, 0, false, 3, 3, "1 2 3 / 4 5 6 / 7 8 9"},
        {"2 portrait, fixed rules", 1, false, 0, false, 1, true, 2, 1, "1 2"},
        {"2 landscape, fixed rules", 1, true, 0, false, 1, false, 1, 2, "1 2"},
        {"4 landscape, fixed rules", 2, true, 0, false, 1, true, 2, 2, "1 2 / 3 4"},
        {"6 landscape, fixed rules", 3, true, 0, false, 1, false, 2, 3, "1 2 3 / 4 5 6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> dm = Settings([&](DM_AREA &a) {
            a.iMultiImage = c.images;
            a.dm.dmOrientation = c.landscape ? 2 : 1;
            a.iPageLayout = c.layout;
            a.fRightToLeft = c.rightToLeft ? 1 : 0;
            a.iRotationRule = c.rule;
        });
        const int pages = c.columns * c.rows;
        const pcltest::PclDecodeResult played = Decode(Play(Print(dm, pages)));
        EXPECT_TRUE(played.ok());
        std::vector<BYTE> sheet = dm;
        Area(sheet).dm.dmOrientation = 1;
        EXPECT_EQ(Read(played, Sheet(sheet, c.sheet), c.columns, c.rows), c.read);
    }
}

TEST_F(PlayedJob, PosterTilesShowThePageWholeWhereThePositionPutsIt) {
    // A page that is a frame: a bar along each edge.  On the poster the top
    // bar shows on the top row of tiles, the bottom bar on the bottom row,
    // and so on; the gaps between the bars and the tiles' outer edges say
    // where the enlarged page lies on the poster.
    constexpr LONG kBar = 60;
    auto frame = [&](const Page &p) {
        const SIZEL size = p.dc.surface()->sizlBitmap;
        const RECTL bars[] = {{0, 0, size.cx, kBar},
                              {0, size.cy - kBar, size.cx, size.cy},
                              {0, 0, kBar, size.cy},
                              {size.cx - kBar, 0, size.cx, size.cy}};
        for (RECTL r : bars)
            ASSERT_TRUE(p.dc.BitBlt(nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, p.black, nullptr, 0xF0F0));
    };
    struct Case {
        const char *what;
        LONG type;      // iPosterType: 0 to 2 for 2 to 4 tiles across, the scale made to fit; 3 a scale of one's own
        LONG scale;     // iPosterScaleFactor, percent
        LONG overlap;   // dots
        LONG position;  // iScalePosition
        int columns, rows;
        const char *gaps;  // across, down: "=" the gaps at both ends equal, "<" the left or top one
                           // smaller (the page at that edge), ">" the other
    } cases[] = {
        {"the default poster", 0, 0, 100, 5, 2, 2, "= ="},
        {"top left", 0, 0, 100, 0, 2, 2, "< <"},
        {"bottom right", 0, 0, 100, 7, 2, 2, "> >"},
        {"a large overlap", 3, 250, 1200, 5, 3, 3, "= ="},
        {"a large overlap, bottom centre", 3, 250, 1200, 8, 3, 3, "= >"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> dm = Settings([&](DM_AREA &a) {
            a.iJFOption = 5;
            a.iPosterType = c.type;
            if (c.scale) a.iPosterScaleFactor = c.scale;
            a.iPosterOverlap = c.overlap;
            a.iScalePosition = c.position;
        });
        const pcltest::PclDecodeResult played = Decode(Play(Record(dm, 1, frame)));
        ASSERT_EQ(played.pages.size(), static_cast<size_t>(c.columns * c.rows));
        const SIZE sheet = Sheet(dm, false);
        // The first and last black row (or column) of a tile.
        auto ink = [&](int tile, bool rows, bool last) -> LONG {
            const pcltest::PclPage &t = played.pages[static_cast<size_t>(tile)];
            const LONG n = rows ? sheet.cy : sheet.cx, across = rows ? sheet.cx : sheet.cy;
            for (LONG i = 0; i < n; ++i) {
                const LONG at = last ? n - 1 - i : i;
                for (LONG j = 0; j < across; ++j)
                    if (rows ? t.Black(j, at) : t.Black(at, j)) return i;
            }
            return -1;
        };
        // Every bar is on the poster: each outer tile shows its part of it,
        // a band across the tile just inside the gap.
        const int last = c.columns * c.rows - 1;
        const LONG top = ink(0, true, false), bottom = ink(last, true, true);
        const LONG left = ink(0, false, false), right = ink(last, false, true);
        auto band = [&](int tile, bool row, LONG at) {
            const pcltest::PclPage &t = played.pages[static_cast<size_t>(tile)];
            const LONG n = row ? sheet.cx : sheet.cy;
            LONG black = 0;
            for (LONG i = 0; i < n; ++i) black += (row ? t.Black(i, at) : t.Black(at, i)) ? 1 : 0;
            return black > n / 3;
        };
        for (int k = 0; k < c.columns; ++k) {
            EXPECT_TRUE(band(k, true, top + kBar)) << "the top bar on tile " << k;
            EXPECT_TRUE(band(last - k, true, sheet.cy - 1 - bottom - kBar)) << "the bottom bar on tile " << last - k;
        }
        for (int k = 0; k < c.rows; ++k) {
            EXPECT_TRUE(band(k * c.columns, false, left + kBar)) << "the left bar on tile " << k * c.columns;
            EXPECT_TRUE(band(last - k * c.columns, false, sheet.cx - 1 - right - kBar))
                << "the right bar on tile " << last - k * c.columns;
        }
        auto gap = [](LONG first, LONG second) { return std::labs(first - second) <= 4 ? '=' : first < second ? '<' : '>'; };
        const std::string gaps = {gap(left, right), ' ', gap(top, bottom)};
        EXPECT_EQ(gaps, c.gaps)
            << "left " << left << " right " << right << " top " << top << " bottom " << bottom;
    }
}

TEST_F(PlayedJob, ABookletsOuterSheetCreepsOutward) {
    // Creep is the folded sheet's: its two sides move alike, whether the
    // printer prints them on one sheet's two faces or on two sheets.
    for (short duplex : {3, 1}) {
        SCOPED_TRACE(duplex);
        const std::vector<BYTE> dm = Settings([&](DM_AREA &a) {
            a.iJFOption = 2;  // a booklet, pages fitted to half a sheet
            a.iCreep = 60;    // dots: the job gives no size units
            a.dm.dmDuplex = duplex;
        });
        const pcltest::PclDecodeResult played = Decode(Play(Print(dm, 8)));
        EXPECT_TRUE(played.ok());
        ASSERT_EQ(Describe(played, Sheet(dm, true), 2, 1), "8 1 | 2 7 | 6 3 | 4 5");
        // Two sheets of four sides: the outer one's pages move 60 dots away
        // from the fold each, the inner one's stay.
        auto spread = [&](size_t side) {
            std::vector<SeenPage> p = ptest::PagesOf(ptest::FindMarks(ptest::Components(played.pages[side])));
            return p.size() == 2 ? std::fabs(p[1].cx - p[0].cx) : 0.0;
        };
        EXPECT_NEAR(spread(0) - spread(2), 120, 4);
        EXPECT_NEAR(spread(1) - spread(3), 120, 4);
    }
}

// A printed sheet: the page numbers on its front and on its back, each
// side's from left to right as it lies printed (none on a blank side).
struct PrintedSheet {
    std::vector<int> front, back;
};

// The sheets of a played job as they leave the printer.  A job that turns
// duplex on prints each two sides in turn on a sheet's two faces; a job
// that pauses for the user to turn the stack prints the sides after the
// pause on the backs of as many sides before it, in order (those before
// them are one-sided sheets); any other job prints one side per sheet.
std::vector<PrintedSheet> SheetsOf(const std::string &job, const pcltest::PclDecodeResult &played) {
    std::vector<std::vector<int>> sides;
    for (const pcltest::PclPage &side : played.pages) {
        std::vector<SeenPage> pages = ptest::PagesOf(ptest::FindMarks(ptest::Components(side)));
        std::sort(pages.begin(), pages.end(), [](const SeenPage &a, const SeenPage &b) { return a.cx < b.cx; });
        std::vector<int> numbers;
        for (const SeenPage &p : pages) numbers.push_back(p.number);
        sides.push_back(numbers);
    }
    const bool duplex = (job.find("\x1b&l1S") != std::string::npos || job.find("\x1b&l2S") != std::string::npos) &&
                        job.find("\x1b&l0S") == std::string::npos;
    const size_t pause = job.find(std::string(128, '\0'));
    std::vector<PrintedSheet> sheets;
    if (duplex) {
        for (size_t i = 0; i < sides.size(); i += 2)
            sheets.push_back({sides[i], i + 1 < sides.size() ? sides[i + 1] : std::vector<int>{}});
    } else if (pause != std::string::npos) {
        pcltest::PclDecodeOptions o;
        o.pageWidth = o.pageHeight = 10400;
        const size_t fronts = std::min(pcltest::DecodePcl(job.substr(0, pause), o).pages.size(), sides.size());
        const size_t alone = fronts - std::min(sides.size() - fronts, fronts);
        for (size_t i = 0; i < fronts; ++i)
            sheets.push_back({sides[i], i < alone ? std::vector<int>{} : sides[fronts + i - alone]});
    } else {
        for (const std::vector<int> &side : sides) sheets.push_back({side, {}});
    }
    return sheets;
}

// The pages of a booklet in reading order: the sheets stacked as printed,
// the first outermost, and folded along the middle.  Going in, each sheet
// shows the right half of its front and then the left half of its back;
// coming out again, the right half of its back and then the left half of
// its front.  A side that does not carry two pages reads as page 0.
std::vector<int> ReadFolded(const std::vector<PrintedSheet> &sheets) {
    auto half = [](const std::vector<int> &side, size_t i) { return side.size() == 2 ? side[i] : 0; };
    std::vector<int> pages;
    for (const PrintedSheet &s : sheets) {
        pages.push_back(half(s.front, 1));
        pages.push_back(half(s.back, 0));
    }
    for (auto s = sheets.rbegin(); s != sheets.rend(); ++s) {
        pages.push_back(half(s->back, 1));
        pages.push_back(half(s->front, 0));
    }
    return pages;
}

TEST_F(PlayedJob, ABookletPrintsOnBothFacesOfItsSheetsAndFoldsIntoItsPagesInOrder) {
    struct Case {
        const char *what;
        short duplex;       // the document's dmDuplex
        bool instruction;   // an instruction page first
        LONG duplexUnit;    // the printer's iDuplexUnit
    } cases[] = {
        {"the booklet's own settings", 1, false, 1},
        {"an instruction page", 1, true, 1},
        {"an instruction page, short-edge duplex", 3, true, 1},
        {"no duplex unit", 1, false, 0},
        {"no duplex unit, short-edge duplex", 3, false, 0},
        {"no duplex unit, an instruction page", 1, true, 0},
    };
    const std::vector<int> inOrder = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(StorePrinterSticky([&](PS_AREA &p) {
            p.fEnableCharSubst = 1;
            p.iDuplexUnit = c.duplexUnit;
        }));
        const std::vector<BYTE> dm = Settings([&](DM_AREA &a) {
            a.iJFOption = 2;
            a.dm.dmDuplex = c.duplex;
        });
        const std::string job = Play(Print(dm, 8, c.instruction));
        const pcltest::PclDecodeResult played = Decode(job);
        EXPECT_TRUE(played.ok());
        std::vector<PrintedSheet> sheets = SheetsOf(job, played);
        if (c.instruction) {
            // The instruction page is a sheet of its own, blank on the
            // back when the sheet goes through the duplex unit.
            ASSERT_FALSE(sheets.empty());
            EXPECT_EQ(sheets.front().front, std::vector<int>{30});
            EXPECT_EQ(sheets.front().back, std::vector<int>{});
            sheets.erase(sheets.begin());
        }
        EXPECT_EQ(sheets.size(), 2u);
        EXPECT_EQ(ReadFolded(sheets), inOrder) << Describe(played, Sheet(dm, true), 2, 1);
    }
}

// A journal asking for manual duplex, as the recorder writes it for a
// printer without a duplex unit (this one duplexes by itself).
std::string WithManualDuplex(std::string recorded) {
    journal::JOURNAL_TRAILER t;
    std::memcpy(&t, recorded.data() + recorded.size() - sizeof t, sizeof t);
    const size_t flags = t.ofsJobFinish + 1 + offsetof(journal::JF_RECORD, fFlags);
    uint16_t f;
    std::memcpy(&f, recorded.data() + flags, 2);
    f |= journal::JFF_MANUAL_DUPLEX;
    std::memcpy(recorded.data() + flags, &f, 2);
    return recorded;
}

TEST_F(PlayedJob, ManualDuplexPrintsTheFrontsThenTheBacks) {
    const std::vector<BYTE> dm = Settings([](DM_AREA &a) { a.dm.dmDuplex = 2; });
    const std::string recorded = Print(dm, 3);
    ASSERT_GT(recorded.size(), 24u);
    const std::string job = Play(WithManualDuplex(recorded));
    const pcltest::PclDecodeResult played = Decode(job);
    EXPECT_EQ(Describe(played, Sheet(dm, false), 1, 1), "1 | 3 | 2 | B");
    // What was printed before the prompt went out at once.
    EXPECT_NE(job.find(std::string(128, '\0')), std::string::npos);
}

TEST_F(PlayedJob, TheBacksAfterTheManualDuplexPauseKeepTheirVectorGraphics) {
    // Vector pages, each with a line drawn in HP-GL/2.
    const std::vector<BYTE> dm = Settings([](DM_AREA &a) {
        a.dm.dmDuplex = 2;
        a.iGraphicsMode = 1;
    });
    const std::string recorded = Record(dm, 2, [](const Page &p) {
        PATHOBJ *path = EngCreatePath();
        PATHOBJ_bMoveTo(path, {300 * 16, (300 + 100 * p.number) * 16});
        POINTFIX to{2000 * 16, (300 + 100 * p.number) * 16};
        PATHOBJ_bPolyLineTo(path, &to, 1);
        LINEATTRS la{};
        la.elWidth.l = 1;
        EXPECT_TRUE(p.dc.StrokePath(path, nullptr, nullptr, p.black, nullptr, &la, R2_COPYPEN | R2_COPYPEN << 8));
        EngDeletePath(path);
    });
    ASSERT_GT(recorded.size(), 24u);
    const std::string job = Play(WithManualDuplex(recorded));
    const size_t pause = job.find(std::string(128, '\0'));
    ASSERT_NE(pause, std::string::npos);
    // The back starts after the pause as any page does: its line is
    // HP-GL/2 again, none of it printed as text.
    auto lines = [](const pclread::Job &part) {
        return std::count_if(part.hpgl.begin(), part.hpgl.end(),
                             [](const std::string &i) { return i.rfind("PE", 0) == 0 || i.rfind("PD", 0) == 0; });
    };
    const pclread::Job front = pclread::Read(job.substr(0, pause)), back = pclread::Read(job.substr(pause + 128));
    EXPECT_EQ(back.error, "");
    EXPECT_GT(lines(front), 0);
    EXPECT_EQ(lines(back), lines(front));
    EXPECT_EQ(back.Text().find("PE"), std::string::npos) << back.Text();
}

// Lines of borders and crop marks: thin shapes, or frames that enclose.
std::vector<ptest::Blob> Lines(const pcltest::PclPage &side) {
    std::vector<ptest::Blob> lines;
    for (const ptest::Blob &b : ptest::Components(side)) {
        const LONG thin = std::min(b.w(), b.h()), longSide = std::max(b.w(), b.h());
        if (longSide >= 100 && (longSide > 20 * thin || !ptest::Solid(b))) lines.push_back(b);
    }
    return lines;
}

TEST_F(PlayedJob, BordersAndCropMarks) {
    struct Case {
        const char *what;
        std::function<void(DM_AREA &)> edit;
        bool landscape;
        int columns, rows;
        const char *sides;
        size_t lines;   // line shapes on the side
        LONG longest;   // the longest's length, or 0 to skip
    } cases[] = {
        {"a grid around four pages", [](DM_AREA &a) {
             a.iMultiImage = 2;
             a.iBorderType = 3;
         }, false, 2, 2, "1 2 / 3 4", 1, 0},
        {"a frame around each of four pages", [](DM_AREA &a) {
             a.iMultiImage = 2;
             a.iBorderType = 9;
         }, false, 2, 2, "1 2 / 3 4", 4, 0},
        {"corner marks around a page on larger paper", [](DM_AREA &a) {
             a.iJFOption = 6;
             a.iMultiPaperInd = 2;  // ledger
             a.iScalePosition = 5;  // in the middle
             a.iBorderType = 11;
         }, false, 1, 1, "1", 8, 300},
        {"cross marks around a page on larger paper", [](DM_AREA &a) {
             a.iJFOption = 6;
             a.iMultiPaperInd = 2;
             a.iScalePosition = 5;
             a.iBorderType = 12;
         }, false, 1, 1, "1", 4, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> dm = Settings(c.edit);
        const pcltest::PclDecodeResult played = Decode(Play(Print(dm, 4 * (c.columns * c.rows > 1) + (c.rows == 1))));
        ASSERT_FALSE(played.pages.empty());
        std::vector<BYTE> sheet = dm;
        if (Area(sheet).iJFOption == 6) Area(sheet).dm.dmPaperSize = 17;
        EXPECT_EQ(Describe(played, Sheet(sheet, c.landscape), c.columns, c.rows), c.sides);
        std::vector<ptest::Blob> lines = Lines(played.pages[0]);
        EXPECT_EQ(lines.size(), c.lines);
        if (c.longest) {
            LONG longest = 0;
            for (const ptest::Blob &b : lines) longest = std::max({longest, b.w(), b.h()});
            EXPECT_EQ(longest, c.longest);
        }
    }
}

// The journal offsets of the pages' first records, by the page summary.
std::vector<uint32_t> PageStarts(const std::string &j) {
    journal::JOURNAL_TRAILER t;
    std::memcpy(&t, j.data() + j.size() - sizeof t, sizeof t);
    std::vector<uint32_t> starts;
    for (size_t at = t.ofsSummary; at < t.ofsJobFinish;) {
        const auto type = static_cast<uint8_t>(j[at++]);
        if (type == journal::JR_RESETDEV) {
            uint16_t n;
            std::memcpy(&n, j.data() + at, 2);
            at += 2 + n;
            continue;
        }
        journal::PAGE_ENTRY e;
        std::memcpy(&e, j.data() + at, sizeof e);
        at += sizeof e;
        starts.push_back(e.ofsPage);
    }
    return starts;
}

TEST_F(PlayedJob, ADamagedJournalEndsTheJobAndPrintsNothing) {
    const std::vector<BYTE> dm = Settings();
    const std::string good = Print(dm, 2);
    const std::vector<uint32_t> starts = PageStarts(good);
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_EQ(static_cast<uint8_t>(good[starts[1]]), journal::JR_STRETCHDIB);
    struct Case {
        const char *what;
        size_t at;
        char value;
    } cases[] = {
        {"a type no recorder writes", starts[1], '\x99'},
        {"a clip of no known kind", starts[1] + 1 + sizeof(journal::STRETCHDIB_HEAD), '\x07'},
        {"a brush that is no record", starts[1] + 1 + offsetof(journal::STRETCHDIB_HEAD, idBrush) + 3, '\x01'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        bad[c.at] = c.value;
        const std::string path = root_->path() + "/T9K1A.tmp";
        std::ofstream(path, std::ios::binary).write(bad.data(), static_cast<std::streamsize>(bad.size()));
        // The player says so.
        EXPECT_EQ(ptest::RunPlayer(path), 1);
        // The spooler dropped the job: not even the first page went out.
        const std::string job = ov910test::ReadFileBytes(plat::spooler::LastJobFile());
        EXPECT_EQ(job.find('\f'), std::string::npos);
        EXPECT_EQ(Decode(job).pages.size(), 0u);
    }
}

// Every file under a folder.
std::set<std::string> Files(const std::string &folder) {
    std::set<std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.insert(e.path().string());
    return out;
}

TEST_F(PlayedJob, AnEmbeddedFontPrintsItsTextFromMemory) {
    const std::vector<BYTE> dm = Settings();
    const std::string journal = Print(dm, 1);
    // The font's record: its type, then its own offset as its id.
    size_t embedded = 0;
    for (size_t at = 0; !embedded && at + 5 < journal.size(); ++at) {
        uint32_t id;
        std::memcpy(&id, journal.data() + at + 1, 4);
        if (static_cast<uint8_t>(journal[at]) == journal::JR_EMBEDDEDFONT && id == at) embedded = at;
    }
    ASSERT_NE(embedded, 0u);
    // The player's process has no fonts of its own: the text's face comes
    // from the journal alone.
    const std::string none = root_->path() + "/no-fonts";
    std::filesystem::create_directories(none);
    const std::string path = root_->path() + "/T9K1A.tmp";
    std::ofstream(path, std::ios::binary).write(journal.data(), static_cast<std::streamsize>(journal.size()));
    const std::set<std::string> before = Files(root_->path());
    setenv("OV910_FONT_PATH", none.c_str(), 1);
    const int status = ptest::RunPlayer(path);
    unsetenv("OV910_FONT_PATH");
    EXPECT_EQ(status, 0);
    const std::string played = ov910test::ReadFileBytes(plat::spooler::LastJobFile());
    const pcltest::PclDecodeResult decoded = Decode(played);
    ASSERT_EQ(decoded.pages.size(), 1u);
    EXPECT_GT(decoded.stats.textBytes, 0);
    const std::string softFont = "\x1b)s";  // a downloaded font's header
    EXPECT_NE(played.find(softFont), std::string::npos);
    // Loaded from memory: the job's spool file is the only new file beside
    // the job's hand-off record and the stored values.
    std::set<std::string> made;
    for (const std::string &f : Files(root_->path()))
        if (!before.count(f) && f.find("/~tb") == std::string::npos && f.find("/registry/") == std::string::npos)
            made.insert(f);
    EXPECT_EQ(made, (std::set<std::string>{plat::spooler::LastJobFile()}));

    // A damaged font in the journal.
    std::string bare = journal;
    std::memset(bare.data() + embedded + 1 + sizeof(journal::EMBEDDEDFONT_HEAD), 0, 64);  // no font's tables
    std::ofstream(path, std::ios::binary).write(bare.data(), static_cast<std::streamsize>(bare.size()));
    setenv("OV910_FONT_PATH", none.c_str(), 1);
    EXPECT_EQ(ptest::RunPlayer(path), 0);
    unsetenv("OV910_FONT_PATH");
    const std::string job = ov910test::ReadFileBytes(plat::spooler::LastJobFile());
    const pcltest::PclDecodeResult damaged = Decode(job);
    // A font file the font engine refuses is not loaded: the text goes to a
    // face the printer has, and the page prints all the same.
    ASSERT_EQ(damaged.pages.size(), 1u);
    EXPECT_EQ(job.find(softFont), std::string::npos);
    EXPECT_GT(damaged.stats.textBytes, 0);
    EXPECT_EQ(damaged.pages[0].bits, decoded.pages[0].bits);
}

// Greek and Cyrillic in the printer's Arial, which has neither: the played
// job draws them in the TrueType face the direct job draws them in, its
// glyphs downloaded, the rest in the printer font.
TEST_F(PlayedJob, CharactersAPrinterFontLacksPrintAsTheDirectJobPrintsThem) {
    const std::u16string text = u"Ab \u0395\u03bb\u03bb\u03ac\u03b4\u03b1 \u0420\u043e\u0441\u0441\u0438\u044f";
    auto record = [&] {
        return Record(Settings(), 1, [&](const Page &p) {
            auto font = p.dc.RealizeFont(FaceAt100(u"Arial"));
            ASSERT_TRUE(font && font->isDevice());
            EXPECT_TRUE(p.dc.TextOut(*font, POINTL{300, 300}, text.c_str(), ULONG(text.size()), nullptr, 0, nullptr,
                                     p.black, nullptr, nullptr, R2_COPYPEN));
        });
    };
    auto glyphs = [](const std::string &job) {
        std::set<unsigned> out;
        for (const pclread::Character &c : pclread::Read(job).chars) {
            unsigned glyph;
            std::string data, error;
            if (pclread::DecodeTrueTypeChar(c.bytes, glyph, data, error)) out.insert(glyph);
        }
        return out;
    };
    const std::string played = Play(record());
    ASSERT_NO_FATAL_FAILURE(StoreCharSubst(0));
    const std::string direct = record();
    EXPECT_GE(glyphs(direct).size(), 10u);  // twelve letters, two of them twice
    EXPECT_EQ(glyphs(played), glyphs(direct));
    EXPECT_EQ(pclread::Read(played).runs.front().bytes, "Ab ");
    EXPECT_EQ(pclread::Read(direct).runs.front().bytes, "Ab ");
}

// The printer fonts' characters in text runs: the bytes, the symbol set
// and the font selection of each.
std::vector<std::string> PrintedRuns(const std::string &job) {
    const pclread::Job read = pclread::Read(job);
    EXPECT_EQ(read.error, "");
    std::vector<std::string> out;
    for (const pclread::TextRun &r : read.runs) out.push_back(r.bytes + " in " + r.symbolSet + " " + r.selection);
    return out;
}

// The model draws the Euro of the printer's Arial, Courier and Times New
// Roman in a TrueType face "EuroMatch" it names.  Only where that face is
// there: without it the Euro stays in the printer font, whose symbol set
// holds it, and the played job prints the characters the direct job
// prints.
TEST_F(PlayedJob, ASubstitutedCharacterIsDrawnInTheNamedFaceOnlyWhereThatFaceIsThere) {
    auto record = [&](const std::u16string &face, const std::u16string &text) {
        return Record(Settings(), 1, [&](const Page &p) {
            auto font = p.dc.RealizeFont(FaceAt100(face));
            ASSERT_TRUE(font && font->isDevice());
            EXPECT_TRUE(p.dc.TextOut(*font, POINTL{300, 300}, text.c_str(), ULONG(text.size()), nullptr, 0, nullptr,
                                     p.black, nullptr, nullptr, R2_COPYPEN));
        });
    };
    const std::string softFont = "\x1b)s";
    for (const char16_t *face : {u"Arial", u"Courier", u"Times New Roman"}) {
        for (const char16_t *text : {u"12,50 \u20ac", u"\u017dilina"}) {
            SCOPED_TRACE(plat::to_utf8(face) + ": " + plat::to_utf8(text));
            ASSERT_NO_FATAL_FAILURE(StoreCharSubst(1));
            const std::string played = Play(record(face, text));
            ASSERT_NO_FATAL_FAILURE(StoreCharSubst(0));
            const std::string direct = record(face, text);
            EXPECT_EQ(played.find(softFont), std::string::npos);
            EXPECT_EQ(PrintedRuns(played), PrintedRuns(direct));
            EXPECT_NE(pclread::Read(played).Text().find(text[0] == u'1' ? "12,50 \x80" : "\x8eilina"),
                      std::string::npos);
        }
    }

    // With a face of that name the Euro is drawn in it: downloaded, and
    // no longer in the printer font's run.
    LOGFONTW lf{};
    lf.lfHeight = -50;
    const std::u16string liberation = u"Liberation Sans";
    std::copy(liberation.begin(), liberation.end(), lf.lfFaceName);
    auto lookalike = plat::RealizeFont(lf);
    ASSERT_TRUE(lookalike);
    ULONG size = 0;
    const BYTE *file = lookalike->fileImage(&size);
    ASSERT_NE(file, nullptr);
    const std::vector<BYTE> euroMatch = ttfile::Renamed(file, size, u"EuroMatch");
    const std::string folder = root_->path() + "/fonts";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/euromatch.ttf", std::ios::binary)
        .write(reinterpret_cast<const char *>(euroMatch.data()), static_cast<std::streamsize>(euroMatch.size()));
    ASSERT_NO_FATAL_FAILURE(StoreCharSubst(1));
    const std::string journal = record(u"Courier", u"5 \u20ac");
    setenv("OV910_FONT_PATH", ("/usr/share/fonts/truetype:" + folder).c_str(), 1);
    const std::string played = Play(journal);
    unsetenv("OV910_FONT_PATH");
    EXPECT_NE(played.find(softFont), std::string::npos);
    const std::string courier = PrintedRuns(played).empty() ? "" : PrintedRuns(played).front();
    EXPECT_EQ(courier.find('\x80'), std::string::npos) << courier;
    EXPECT_EQ(courier.rfind("5 ", 0), 0u) << courier;
}

// Text at the ends of the coordinate range, and advances as long as an int
// holds, in a printer font whose missing characters the player draws run
// by run along the baseline, on an upright page and a turned one: the
// player sums those places past the int range, and must still finish the
// job.
TEST_F(PlayedJob, TextAtTheEndsOfTheCoordinateRangeLosesNoJob) {
    const std::u16string text = u"Ab \u0395\u03bb\u03bb\u03ac\u03b4\u03b1 Cd";
    const std::vector<LONG> huge(text.size(), INT_MAX);
    const struct Case {
        const char *what;
        POINTL at;
        const LONG *dx;
    } cases[] = {
        {"at INT_MAX-100", {INT_MAX - 100, 300}, nullptr},
        {"at INT_MIN", {INT_MIN, INT_MIN}, nullptr},
        {"advances of INT_MAX", {300, 300}, huge.data()},
        {"advances of INT_MAX from INT_MAX-100", {INT_MAX - 100, INT_MAX - 100}, huge.data()},
        {"advances of INT_MAX from INT_MIN", {INT_MIN, 300}, huge.data()},
    };
    for (short orientation : {1, 2}) {
        const std::vector<BYTE> dm = Settings([&](DM_AREA &a) {
            a.dm.dmOrientation = orientation;
            a.iMultiImage = orientation == 2 ? 2 : 0;  // turned into a cell of a portrait sheet
        });
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (orientation == 2 ? ", turned" : ""));
            const std::string journal = Record(dm, 1, [&](const Page &p) {
                auto font = p.dc.RealizeFont(FaceAt100(u"Arial"));
                ASSERT_TRUE(font && font->isDevice());
                p.dc.TextOut(*font, c.at, text.c_str(), ULONG(text.size()), c.dx, 0, nullptr, p.black, nullptr,
                             nullptr, R2_COPYPEN);
                // Something in sight, so that the side is printed.
                ptest::DrawNumberedPage(p.dc, 1, p.black, p.font);
            });
            ASSERT_GT(journal.size(), 24u);
            const pcltest::PclDecodeResult played = Decode(Play(journal));
            EXPECT_EQ(played.pages.size(), 1u);
        }
    }
}

// Turned text journaled and played is drawn as labels filled solid, with
// filled characters, whatever the white fills of the page before left
// (a printer font and a downloaded outline, at 30 and 315 degrees).
TEST_F(PlayedJob, PlayedLabelsAfterAWhiteFillAreFilledSolid) {
    const std::vector<BYTE> dm = Settings([](DM_AREA &a) {
        a.iGraphicsMode = 1;  // vector pages
        a.dm.dmTTOption = DMTT_DOWNLOAD_OUTLINE;
        a.fUseHPGLText = 1;
    });
    for (const char16_t *face : {u"Arial", u"Liberation Sans"}) {
        for (const LONG degrees : {30, 315}) {
            SCOPED_TRACE(plat::to_utf8(face) + " at " + std::to_string(degrees));
            const std::string played = Play(Record(dm, 2, [&](const Page &p) {
                EXPECT_TRUE(p.number == 1 ? ov910test::DrawWhiteFills(p.dc, face)
                                          : ov910test::DrawTurnedLine(p.dc, face, degrees));
            }));
            ov910test::ExpectLabelsFilledSolid(played, face == std::u16string(u"Arial") ? "SD" : "FI");
        }
    }
}

// ---------------------------------------------------------------------------
// Font files changed under the process that prints: two jobs of two pages
// in faces of a font folder of the test's own, and between the first
// job's pages one face's file is cut short in place and another's swapped
// for a FIFO.  The jobs run in a process of their own (this program,
// running the jobs' test below in the same state root) and must print
// what the same jobs print first in copies of those faces that nothing
// changes: from the bytes the process read before, and in a substitute
// for the face it can no longer read.

const char *const kFontJobVariable = "OV910_FONT_JOB";

class ChangedFontFile : public PlayedJob {
protected:
    void SetUp() override {
        if (!std::getenv(kFontJobVariable)) PlayedJob::SetUp();
    }
    void TearDown() override {
        if (!std::getenv(kFontJobVariable)) PlayedJob::TearDown();
    }

    static std::string Folder() { return plat::store::StateRoot() + "/fonts"; }
    static std::string JobFile(const std::string &faces, int n) {
        return plat::store::StateRoot() + "/font-job-" + faces + std::to_string(n);
    }

    // Copies of a system face under names of their own: two that change,
    // and two that stay.
    static void LayFonts() {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        const std::vector<BYTE> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_GT(file.size(), 100000u);
        std::filesystem::create_directories(Folder());
        for (const auto &[name, family] : {std::pair{"cut.ttf", u"Cut Sans"}, std::pair{"fifo.ttf", u"Fifo Sans"},
                                           std::pair{"kept-cut.ttf", u"Kept Cut Sans"},
                                           std::pair{"kept-fifo.ttf", u"Kept Fifo Sans"}}) {
            const std::vector<BYTE> renamed = ttfile::Renamed(file.data(), file.size(), family);
            std::filesystem::remove(Folder() + "/" + name);
            std::ofstream(Folder() + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char *>(renamed.data()), static_cast<std::streamsize>(renamed.size()));
        }
    }

    // The jobs' process in `mode` ("bitmap", "download", "journal");
    // false when it did not end well.
    static bool RunJobs(const std::string &mode) {
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
        setenv(kFontJobVariable, mode.c_str(), 1);
        setenv("OV910_FONT_PATH", Folder().c_str(), 1);
        std::string filter = "--gtest_filter=ChangedFontFile.JobsOfTheTestBelow";
        char *argv[] = {self, filter.data(), nullptr};
        pid_t pid = -1;
        int status = -1;
        if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
        unsetenv(kFontJobVariable);
        unsetenv("OV910_FONT_PATH");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status)));
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // What the jobs print: each page's bits where the text is drawn as
    // bitmaps; the characters and the glyphs downloaded where it is not.
    std::vector<std::string> Printed(const std::string &mode, const std::string &faces) {
        std::vector<std::string> out;
        for (int n = 1; n <= 2; ++n) {
            const std::string job = ov910test::ReadFileBytes(JobFile(faces, n));
            if (mode == "download") {
                const pclread::Job read = pclread::Read(job);
                std::set<std::string> glyphs;
                for (const pclread::Character &c : read.chars) {
                    unsigned glyph;
                    std::string data, error;
                    if (pclread::DecodeTrueTypeChar(c.bytes, glyph, data, error)) glyphs.insert(data);
                }
                out.push_back(read.Text() + " in " + std::to_string(glyphs.size()) + " glyphs");
                for (const std::string &g : glyphs) out.push_back(g);
                continue;
            }
            const pcltest::PclDecodeResult decoded = Decode(mode == "journal" ? Play(job) : job);
            EXPECT_EQ(decoded.pages.size(), 2u);
            for (const pcltest::PclPage &page : decoded.pages) {
                EXPECT_GT(page.CountBlack(), 1000u);
                out.emplace_back(page.bits.begin(), page.bits.end());
            }
        }
        return out;
    }
};

TEST_F(ChangedFontFile, JobsOfTheTestBelow) {
    const char *job = std::getenv(kFontJobVariable);
    if (!job) return;
    alarm(120);  // a job that waits for ever fails
    const std::string mode = job;
    const std::vector<BYTE> dm = Settings([&](DM_AREA &a) {
        a.iResolution = 3;  // 300 dpi
        a.iGraphicsMode = mode == "download" ? 1 : kRaster;
        a.dm.dmTTOption = mode == "download" ? DMTT_DOWNLOAD_OUTLINE : DMTT_BITMAP;
    });
    auto line = [](const Page &p, const char16_t *face, LONG height, LONG y, const std::u16string &text) {
        LOGFONTW lf = FaceAt100(face);
        lf.lfHeight = -height;
        std::shared_ptr<plat::Font> font = p.dc.RealizeFont(lf);
        ASSERT_TRUE(font) << GetLastError();
        EXPECT_TRUE(p.dc.TextOut(*font, POINTL{100, y}, text.c_str(), ULONG(text.size()), nullptr, 0, nullptr,
                                 p.black, nullptr, nullptr, R2_COPYPEN));
    };
    for (const std::u16string faces : {u"Kept ", u""})
    for (int n = 1; n <= 2; ++n) {
        const std::string bytes = Record(dm, 2, [&](const Page &p) {
            if (n == 1 && p.number == 1) {
                line(p, (faces + u"Cut Sans").c_str(), 60, 200, u"Hamburgefonts");
                return;
            }
            if (n == 1 && faces.empty()) {
                // Cut short in place, as a copy over it starts.
                const std::vector<char> head = [] {
                    std::ifstream in(Folder() + "/cut.ttf", std::ios::binary);
                    std::vector<char> b(2048);
                    in.read(b.data(), static_cast<std::streamsize>(b.size()));
                    return b;
                }();
                const int fd = open((Folder() + "/cut.ttf").c_str(), O_WRONLY | O_TRUNC);
                ASSERT_GE(fd, 0);
                EXPECT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
                close(fd);
                ASSERT_TRUE(std::filesystem::remove(Folder() + "/fifo.ttf"));
                ASSERT_EQ(mkfifo((Folder() + "/fifo.ttf").c_str(), 0600), 0);
            }
            line(p, (faces + u"Cut Sans").c_str(), n == 1 ? 60 : 45, 200, u"Quixotic JV " + std::u16string(1, u'0' + n));
            line(p, (faces + u"Fifo Sans").c_str(), 50, 400, u"Wolf & Kayak " + std::u16string(1, u'0' + n));
        });
        std::ofstream(JobFile(faces.empty() ? "changed-" : "kept-", n), std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

TEST_F(ChangedFontFile, AFontFileCutShortOrSwappedForAFifoUnderAJobLeavesItsPagesAsDrawn) {
    for (const std::string mode : {"bitmap", "download", "journal"}) {
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(StoreCharSubst(mode == "journal" ? 1 : 0));
        ASSERT_NO_FATAL_FAILURE(LayFonts());
        if (!RunJobs(mode)) continue;
        const std::vector<std::string> kept = Printed(mode, "kept-");
        const std::vector<std::string> changed = Printed(mode, "changed-");
        EXPECT_EQ(changed.size(), kept.size());
        EXPECT_TRUE(changed == kept);
    }
}

}  // namespace
