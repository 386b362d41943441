// Raster pages print in the order they were drawn: what an application
// draws over text afterwards covers it, and opaque text erases nothing
// drawn after it.  Each page is drawn through GDI on a printer DC,
// printed directly (on one band and on many) and journaled, in the
// printer's font (as labels or not) and in TrueType fonts downloaded as
// outlines and as bitmaps, and judged region by region by its printed ink
// against the same GDI calls drawn in a memory bitmap, as the screen shows
// them.

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gdi_pages.h"
#include "ov910_fixture.h"
#include "screen_pages.h"

namespace {

using Draw = std::function<void(HDC)>;

constexpr LONG kRow600 = 1;

using Screen = ov910test::ScreenShades;

// A region of a page and what it holds on the screen: nothing of the text
// drawn there shows (`covered`: it must print just the screen's ink,
// with no ink where the screen is white), or text shows through a shade.
struct Region {
    RECT box;
    bool covered = true;
};

struct Ink {
    double printed = 0, drawn = 0;  // share of black, and the screen's darkness
    double stray = 0;  // share of the region printed black where the screen has no ink within 2 pixels
};

Ink Measure(const pcltest::PclPage &page, const Screen &screen, const RECT &box) {
    Ink ink;
    size_t n = 0, stray = 0;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x) {
            ++n;
            const bool black = page.Black(x, y);
            ink.printed += black;
            ink.drawn += screen.At(x, y);
            if (!black)
                continue;
            bool near = false;
            for (int32_t dy = -2; dy <= 2 && !near; ++dy)
                for (int32_t dx = -2; dx <= 2 && !near; ++dx)
                    near = screen.At(x + dx, y + dy) > 0.1f;
            stray += !near;
        }
    ink.printed /= n;
    ink.drawn /= n;
    ink.stray = static_cast<double>(stray) / n;
    return ink;
}

bool SameSize(const pcltest::PclPage &a, const pcltest::PclPage &b) {
    return a.width == b.width && a.height == b.height && a.stride == b.stride && a.bits.size() == b.bits.size();
}

void ExpectAsOnScreen(const pcltest::PclPage &page, const Screen &screen, const Region &r) {
    const Ink ink = Measure(page, screen, r.box);
    const std::string where = "in (" + std::to_string(r.box.left) + ", " + std::to_string(r.box.top) + ")-(" +
                              std::to_string(r.box.right) + ", " + std::to_string(r.box.bottom) + ")";
    EXPECT_NEAR(ink.printed, ink.drawn, r.covered ? 0.03 : 0.06)
        << ink.printed << " black printed " << where << " where the screen shows " << ink.drawn;
    if (r.covered) {
        EXPECT_LT(ink.stray, 0.002) << "ink printed " << where << " where the screen shows none: " << ink.stray;
    }
}

// A face at a height and turn selected into a DC for as long as it lives.
class InFont {
public:
    InFont(HDC dc, const char16_t *face, LONG height, LONG degrees = 0)
        : dc_(dc),
          font_(CreateFontW(-height, 0, degrees * 10, degrees * 10, FW_NORMAL, 0, 0, 0, ANSI_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face)),
          old_(SelectObject(dc, font_)) {}
    ~InFont() {
        SelectObject(dc_, old_);
        DeleteObject(font_);
    }
    InFont(const InFont &) = delete;
    InFont &operator=(const InFont &) = delete;

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ old_;
};

void Text(HDC dc, int x, int y, const std::u16string &text, int bkMode = OPAQUE) {
    SetBkMode(dc, bkMode);
    TextOutW(dc, x, y, text.data(), static_cast<int>(text.size()));
}

void Box(HDC dc, const RECT &r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void Line(HDC dc, int width, int x0, int y0, int x1, int y1) {
    HPEN pen = CreatePen(PS_SOLID, width, 0);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
    DeleteObject(pen);
}

// A scanned signature: a 1-bit image, white with a thick stroke.
void Signature(HDC dc, int x, int y, int width, int height) {
    const int stride = (width + 31) / 32 * 4;
    std::vector<BYTE> bits(static_cast<size_t>(stride) * height, 0xFF);
    for (int i = 0; i < width; ++i) {
        const int c = height / 2 + static_cast<int>(std::lround(height / 3.0 * std::sin(i / 40.0)));
        for (int k = -6; k <= 6; ++k) {
            const int row = c + k;  // bottom-up
            bits[static_cast<size_t>(row) * stride + i / 8] &= static_cast<BYTE>(~(0x80 >> (i % 8)));
        }
    }
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } info{};
    info.header = {sizeof(BITMAPINFOHEADER), width, height, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
    info.colours[1] = RGBQUAD{255, 255, 255, 0};
    StretchDIBits(dc, x, y, width, height, 0, 0, width, height, bits.data(),
                  reinterpret_cast<const BITMAPINFO *>(&info), DIB_RGB_COLORS, SRCCOPY);
}

// What is drawn after text, and the regions that show whether the page
// printed in the order drawn.
struct Case {
    const char *name;
    std::function<void(HDC, const char16_t *face)> draw;
    std::vector<Region> regions;
};

// 11-point text at 600 dpi, in rows a sixth of an inch apart.
constexpr LONG kSmall = 92;

std::vector<Case> DrawnAfterText() {
    std::vector<Case> cases;
    cases.push_back({"a black box over opaque text",
                     [](HDC dc, const char16_t *face) {
                         const InFont font(dc, face, kSmall);
                         Text(dc, 200, 100, u"Patient: Jane Example");
                         Box(dc, RECT{190, 90, 1400, 210}, 0);
                     },
                     {{RECT{200, 100, 1390, 200}}}});
    cases.push_back({"a white box over words",
                     [](HDC dc, const char16_t *face) {
                         const InFont font(dc, face, kSmall);
                         Text(dc, 200, 350, u"Confidential remark", TRANSPARENT);
                         Box(dc, RECT{190, 340, 1300, 460}, 0xFFFFFF);
                     },
                     {{RECT{200, 350, 1290, 450}}}});
    cases.push_back({"a signature over the end of a line",
                     [](HDC dc, const char16_t *face) {
                         const InFont font(dc, face, kSmall);
                         Text(dc, 200, 650, u"Signed on behalf of the company");
                         Signature(dc, 900, 600, 640, 200);
                     },
                     {{RECT{900, 600, 1540, 800}}}});
    cases.push_back({"a line drawn under opaque text",
                     [](HDC dc, const char16_t *face) {
                         const InFont font(dc, face, kSmall);
                         Text(dc, 200, 900, u"Underlined text here");
                         Line(dc, 5, 200, 988, 1100, 988);
                     },
                     {{RECT{210, 982, 1090, 994}}}});
    cases.push_back({"a frame around an opaque word",
                     [](HDC dc, const char16_t *face) {
                         const InFont font(dc, face, kSmall);
                         Text(dc, 200, 1150, u"Framed");
                         HPEN pen = CreatePen(PS_SOLID, 5, 0);
                         HGDIOBJ oldPen = SelectObject(dc, pen);
                         HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
                         Rectangle(dc, 180, 1160, 700, 1245);
                         SelectObject(dc, oldBrush);
                         SelectObject(dc, oldPen);
                         DeleteObject(pen);
                     },
                     {{RECT{200, 1154, 680, 1166}}, {RECT{200, 1238, 680, 1252}}}});
    cases.push_back({"a table grid over rows of opaque text",
                     [](HDC dc, const char16_t *face) {
                         const InFont font(dc, face, kSmall);
                         for (int i = 0; i < 4; ++i)
                             Text(dc, 200, 1402 + 100 * i, u"Item 1234 in stock");
                         for (int i = 0; i <= 4; ++i)
                             Line(dc, 5, 150, 1400 + 100 * i, 1500, 1400 + 100 * i);
                     },
                     {{RECT{160, 1494, 1490, 1506}}, {RECT{160, 1594, 1490, 1606}}, {RECT{160, 1694, 1490, 1706}},
                      {RECT{160, 1794, 1490, 1806}}}});
    cases.push_back({"a highlight over opaque words",
                     [](HDC dc, const char16_t *face) {
                         const InFont font(dc, face, kSmall);
                         Text(dc, 200, 2000, u"Highlighted words");
                         HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
                         HGDIOBJ oldBrush = SelectObject(dc, grey);
                         HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
                         const int rop = SetROP2(dc, R2_MASKPEN);
                         Rectangle(dc, 190, 2005, 1000, 2100);
                         SetROP2(dc, rop);
                         SelectObject(dc, oldPen);
                         SelectObject(dc, oldBrush);
                         DeleteObject(grey);
                     },
                     {{RECT{200, 2010, 980, 2095}, false}}});
    cases.push_back({"a white box over turned text",
                     [](HDC dc, const char16_t *face) {
                         const InFont font(dc, face, kSmall, 30);
                         Text(dc, 2000, 700, u"Turned words", TRANSPARENT);
                         Box(dc, RECT{1950, 250, 2750, 850}, 0xFFFFFF);
                     },
                     {{RECT{1960, 260, 2740, 840}}}});
    cases.push_back({"opaque text starting left of the page",
                     [](HDC dc, const char16_t *face) {
                         const InFont font(dc, face, 200);
                         Text(dc, -100, 2300, u"WWW");
                     },
                     {{RECT{0, 2300, 80, 2500}, false}}});
    // Opaque words (their top at `words`), a line across them at `line`,
    // a grey-backed row of dots drawn after it (its top at `dots`) and a
    // second line at `after`.
    const auto lineUnderGreyBackedWord = [](LONG words, LONG line, LONG dots, LONG after) {
        return [=](HDC dc, const char16_t *face) {
            const InFont font(dc, face, kSmall);
            Text(dc, 1500, words, u"HOURS BILLED");
            Line(dc, 5, 1480, line, 2300, line);
            const COLORREF back = SetBkColor(dc, RGB(160, 160, 160));
            Text(dc, 1700, dots, u"................");
            SetBkColor(dc, back);
            Line(dc, 5, 1480, after, 2300, after);
        };
    };
    // Dashes of a wide pen (too many to go out as rules; as high as the
    // printer's grey cells, so that their gaps show its grey as the
    // screen's) across grey words and across words on a grey background,
    // whose printer output leaves a grey pattern selected.
    cases.push_back({"dashes across grey words and grey-backed words",
                     [](HDC dc, const char16_t *face) {
                         const InFont font(dc, face, kSmall);
                         SetTextColor(dc, RGB(128, 128, 128));
                         Text(dc, 1200, 2230, u"Grey words here", TRANSPARENT);
                         SetTextColor(dc, 0);
                         const COLORREF back = SetBkColor(dc, RGB(200, 200, 200));
                         Text(dc, 1200, 2380, u"Words on grey");
                         SetBkColor(dc, back);
                         const LOGBRUSH black{BS_SOLID, 0, 0};
                         HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 16, &black, 0, nullptr);
                         HGDIOBJ old = SelectObject(dc, pen);
                         for (const LONG y : {2290, 2440}) {
                             MoveToEx(dc, 1180, y, nullptr);
                             LineTo(dc, 1900, y);
                         }
                         SelectObject(dc, old);
                         DeleteObject(pen);
                     },
                     {{RECT{1220, 2282, 1780, 2298}}, {RECT{1220, 2432, 1720, 2448}}}});
    // Opaque words whose descenders a grey line crosses below a band's
    // edge, and opaque words drawn over them at the same place, whose box
    // hides them.
    cases.push_back({"opaque words over words a grey line crossed, across a band's edge",
                     [](HDC dc, const char16_t *face) {
                         const InFont font(dc, face, kSmall);
                         Text(dc, 2000, 2430, u"Happy jumpy gypsy");
                         HPEN pen = CreatePen(PS_SOLID, 3, RGB(128, 128, 128));
                         HGDIOBJ old = SelectObject(dc, pen);
                         MoveToEx(dc, 1980, 2526, nullptr);
                         LineTo(dc, 2700, 2526);
                         SelectObject(dc, old);
                         DeleteObject(pen);
                         Text(dc, 2000, 2430, u"Second words");
                     },
                     {{RECT{2010, 2505, 2500, 2534}}}});
    cases.push_back({"a line across opaque text, under a grey-backed word drawn after it",
                     lineUnderGreyBackedWord(1750, 1840, 1835, 1925),
                     {{RECT{1510, 1837, 1690, 1844}}, {RECT{1710, 1836, 1950, 1852}, false}}});
    // The same where the line lies in a band below the one that prints
    // both texts.
    cases.push_back({"a line across opaque text, under a grey-backed word begun a band above",
                     lineUnderGreyBackedWord(2029, 2120, 2090, 2180),
                     {{RECT{1510, 2117, 1690, 2124}}, {RECT{1710, 2112, 1950, 2128}, false}}});
    return cases;
}

// A spreadsheet of 50 rows of 10 cells of opaque 11-point text, a sixth of
// an inch apart, with its one-pixel grid (and a line slanting across the
// sheet) drawn after the cells' texts or before them.  Each text's opaque
// box is a little taller than its row, so the grid's lines run through
// the boxes.
constexpr int kSheetRows = 50, kSheetColumns = 10, kSheetRow = 100, kSheetColumn = 460;
constexpr int kSheetLeft = 150, kSheetTop = 200;

void Grid(HDC dc, bool slanting) {
    for (int r = 0; r <= kSheetRows; ++r)
        Line(dc, 1, kSheetLeft, kSheetTop + r * kSheetRow, kSheetLeft + kSheetColumns * kSheetColumn + 1,
             kSheetTop + r * kSheetRow);
    for (int c = 0; c <= kSheetColumns; ++c)
        Line(dc, 1, kSheetLeft + c * kSheetColumn, kSheetTop, kSheetLeft + c * kSheetColumn,
             kSheetTop + kSheetRows * kSheetRow + 1);
    if (slanting)
        Line(dc, 1, kSheetLeft, kSheetTop, kSheetLeft + kSheetColumns * kSheetColumn, kSheetTop + kSheetRows * kSheetRow);
}

void Spreadsheet(HDC dc, const char16_t *face, bool gridFirst, bool slanting) {
    if (gridFirst)
        Grid(dc, slanting);
    const InFont font(dc, face, kSmall);
    for (int r = 0; r < kSheetRows; ++r)
        for (int c = 0; c < kSheetColumns; ++c) {
            const std::string cell =
                c == 0 ? "Row " + std::to_string(r + 1) : std::to_string((r + 1) * 1117 + c * 31) + ".10";
            Text(dc, kSheetLeft + c * kSheetColumn + 12, kSheetTop + r * kSheetRow + 1,
                 std::u16string(cell.begin(), cell.end()));
        }
    if (!gridFirst)
        Grid(dc, slanting);
}

// Printed directly, directly on bands a little higher than a line of
// text (so that nearly every line crosses a band's edge), and journaled.
enum class Road { Direct, Banded, Journaled };
const char *Name(Road r) { return r == Road::Direct ? "direct" : r == Road::Banded ? "direct in bands" : "journaled"; }

struct Face {
    const char *name;
    const char16_t *face;
    SHORT ttOption;
    LONG labels = 1;  // fUseHPGLText
};
void PrintTo(const Face &face, std::ostream *out) { *out << face.name; }
const Face kFaces[] = {
    {"PrinterFont", u"Arial", DMTT_DOWNLOAD_OUTLINE},
    {"PrinterFontWithoutLabels", u"Arial", DMTT_DOWNLOAD_OUTLINE, 0},
    {"OutlineDownload", u"Liberation Sans", DMTT_DOWNLOAD_OUTLINE},
    {"BitmapDownload", u"Liberation Sans", DMTT_DOWNLOAD},
};

class DrawingOrder : public ov910test::Ov910, public ::testing::WithParamInterface<Face> {
protected:
    static std::vector<BYTE> Settings(const Face &face) {
        std::vector<BYTE> dm = DriverDevmode();
        if (!dm.empty()) {
            Area(dm).iResolution = kRow600;
            Area(dm).iGraphicsMode = 0;  // raster pages
            Area(dm).dm.dmTTOption = face.ttOption;
            Area(dm).fUseHPGLText = face.labels;
        }
        return dm;
    }

    // The job a printer prints of `draw` on `road`.
    static std::string Job(Road road, const std::vector<BYTE> &dm, const Draw &draw) {
        // Character substitution is what has a plain job finished on the
        // host, through its journal.
        StoreCharSubst(road == Road::Journaled ? 1 : 0);
        if (road == Road::Banded) {
            HDC ic = CreateICW(nullptr, ov910test::kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
            const size_t rowBytes = (static_cast<size_t>(GetDeviceCaps(ic, HORZRES)) + 7) / 8;
            DeleteDC(ic);
            plat::SetBitmapByteLimit(rowBytes * 120);
        }
        const std::string job = ov910test::PrintGdiPage(ov910test::kPrinter, dm, draw);
        plat::SetBitmapByteLimit(0);
        return job;
    }

    // The page a printer prints of `job`, with its text or without.
    static pcltest::PclPage Decoded(const std::string &job, bool text) {
        pcltest::PclDecodeOptions o;
        o.drawText = text;
        pcltest::PclDecodeResult r = pcltest::DecodePcl(job, o);
        EXPECT_TRUE(r.ok()) << r.errors.front();
        EXPECT_EQ(r.pages.size(), 1u);
        return r.pages.empty() ? pcltest::PclPage{} : std::move(r.pages.front());
    }
};

// Whatever is drawn after text prints over it, as the screen shows it: a
// black box over opaque text hides the text, a white box over words (also
// turned ones) and a scanned signature over the end of a line leave
// nothing of the words they cover, and a line, a frame, a table's grid
// and a highlight drawn after opaque text print whole, the highlight's
// grey behind the words; opaque text keeps the letters it draws as glyph
// bitmaps.  In each font road, directly and journaled.  Text that nothing
// covers still goes to the printer as text: a line over a grey box sends
// no raster of its letters.
TEST_P(DrawingOrder, WhatIsDrawnAfterTextPrintsOverIt) {
    const Face &face = GetParam();
    const std::vector<Case> cases = DrawnAfterText();
    const auto page = [&](const char16_t *name) {
        return [&cases, name](HDC dc) {
            for (const Case &c : cases)
                c.draw(dc, name);
            // Graphics, then text over them and beside them.
            Box(dc, RECT{2000, 1400, 2600, 1600}, RGB(160, 160, 160));
            const InFont font(dc, name, kSmall);
            Text(dc, 2100, 1450, u"Over a grey box", TRANSPARENT);
        };
    };
    const Screen screen(2800, 2600, page(u"Liberation Sans"));
    for (Road road : {Road::Direct, Road::Banded, Road::Journaled}) {
        const std::string job = Job(road, Settings(face), page(face.face));
        const pcltest::PclPage printed = Decoded(job, true);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + Name(road));
            for (const Region &r : c.regions)
                ExpectAsOnScreen(printed, screen, r);
        }
        SCOPED_TRACE(std::string("text over graphics, ") + Name(road));
        ExpectAsOnScreen(printed, screen, Region{RECT{2000, 1400, 2600, 1600}, false});
        // Without its text the page has no ink beside the grey box, where
        // the line's letters stand.
        const pcltest::PclPage raster = Decoded(job, false);
        size_t letters = 0;
        for (int32_t y = 1440; y < 1560; ++y)
            for (int32_t x = 2600; x < 2900; ++x)
                letters += raster.Black(x, y);
        EXPECT_EQ(letters, 0u) << "the letters were sent as raster";
    }
}

// A grid drawn after the texts it crosses only adds black dots to their
// places: the page prints as the same sheet with its grid drawn first, in
// the printer's text, with the grid's lines whole where the texts' boxes
// would have cut them.  No place is sent again as raster (the page's
// raster is the grid's alone, as many rows as with the grid first), on
// each road.  A line slanting across the letters is sent behind them as
// raster of just its dots, whole but for a dot or so of a letter whose
// printer's design leaves white where the engine's has ink.
TEST_P(DrawingOrder, GridDrawnAfterItsTextsKeepsThePrintersText) {
    const Face &face = GetParam();
    for (bool slanting : {false, true}) {
        const pcltest::PclPage lines = ov910test::ScreenPage([&](HDC dc) { Grid(dc, slanting); });
        for (Road road : {Road::Direct, Road::Banded, Road::Journaled}) {
            SCOPED_TRACE(std::string(Name(road)) + (slanting ? ", a slanting line" : ""));
            const auto job = [&](bool gridFirst) {
                return Job(road, Settings(face), [&](HDC dc) { Spreadsheet(dc, face.face, gridFirst, slanting); });
            };
            const std::string after = job(false), first = job(true);
            pcltest::PclDecodeOptions o;
            o.drawText = true;
            const pcltest::PclDecodeResult printed = pcltest::DecodePcl(after, o),
                                           expected = pcltest::DecodePcl(first, o);
            ASSERT_TRUE(printed.ok() && expected.ok());
            ASSERT_EQ(printed.pages.size(), 1u);
            ASSERT_EQ(expected.pages.size(), 1u);
            const pcltest::PclPage &page = printed.pages[0], &sheet = expected.pages[0];
            ASSERT_TRUE(SameSize(page, sheet) && SameSize(page, lines));
            // Pages of one size hold their pixels alike, unused bits
            // white: they are compared a byte of eight pixels at a time.
            size_t differ = 0, glyphs = 0;
            for (size_t i = 0; i < page.bits.size(); ++i) {
                const uint8_t drawn = sheet.bits[i] | lines.bits[i];
                differ += static_cast<size_t>(std::popcount(static_cast<uint8_t>(page.bits[i] ^ drawn)));
            }
            if (!slanting) {
                EXPECT_EQ(differ, 0u) << "pixels unlike the sheet with its grid drawn first and its lines whole";
                EXPECT_EQ(printed.stats.rows, expected.stats.rows) << "raster rows sent";
            } else {
                EXPECT_LE(differ, static_cast<size_t>(kSheetRows)) << "pixels unlike the sheet with its lines whole";
            }
            // Without its text the page is the lines and the texts' boxes:
            // no letter went out as raster.
            const pcltest::PclPage raster = Decoded(after, false);
            ASSERT_TRUE(SameSize(raster, lines));
            for (size_t i = 0; i < raster.bits.size(); ++i)
                glyphs += static_cast<size_t>(std::popcount(static_cast<uint8_t>(raster.bits[i] & ~lines.bits[i])));
            EXPECT_EQ(glyphs, 0u) << "black pixels off the lines printed without the text";
        }
    }
}

// Rules in a grey or a colour drawn across opaque text after it, which
// whiten dots of its glyphs, print as the screen shows them, and of each
// text's place only the part they change is sent again: without its text
// the page has no ink off the rules but for the slack of the printer's
// glyphs around them.  (The whole place of each text used to go out
// again, the page many times the size of the same page with its rules
// drawn first.)
TEST_P(DrawingOrder, ShadedRulesOverTextSendOnlyWhatTheyChange) {
    const Face &face = GetParam();
    struct Rule {
        int width;
        COLORREF colour;
    };
    const Rule rules[] = {{1, RGB(128, 128, 128)}, {3, RGB(128, 128, 128)}, {8, RGB(200, 0, 0)}};
    // Rows of opaque words, each crossed by a rule through its letters.
    const auto rows = [&](HDC dc, const char16_t *name, bool thickened) {
        if (name != nullptr) {
            const InFont font(dc, name, kSmall);
            for (int r = 0; r < 9; ++r)
                for (int c = 0; c < 3; ++c)
                    Text(dc, 200 + 900 * c, 200 + 120 * r, u"Sums 1234.56 in full");
        }
        for (int r = 0; r < 9; ++r) {
            const Rule &rule = rules[r % 3];
            HPEN pen = CreatePen(PS_SOLID, rule.width + (thickened ? 6 : 0), thickened ? 0 : rule.colour);
            HGDIOBJ old = SelectObject(dc, pen);
            MoveToEx(dc, 150, 245 + 120 * r, nullptr);
            LineTo(dc, 2850, 245 + 120 * r);
            SelectObject(dc, old);
            DeleteObject(pen);
        }
    };
    const Screen screen(3000, 1400, [&](HDC dc) { rows(dc, u"Liberation Sans", false); });
    // Where the rules lie, and the slack of the printer's glyphs beside them.
    const pcltest::PclPage near = ov910test::ScreenPage([&](HDC dc) { rows(dc, nullptr, true); });
    for (Road road : {Road::Direct, Road::Banded, Road::Journaled}) {
        SCOPED_TRACE(Name(road));
        const std::string job = Job(road, Settings(face), [&](HDC dc) { rows(dc, face.face, false); });
        const pcltest::PclPage printed = Decoded(job, true);
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 3; ++c)
                ExpectAsOnScreen(printed, screen, Region{RECT{190 + 900 * c, 190 + 120 * r, 1050 + 900 * c,
                                                              310 + 120 * r}, false});
        EXPECT_EQ(ov910test::InkNotIn(Decoded(job, false), near, 0), 0u) << "raster ink off the rules";
    }
}

// Where later drawing whitens dots of a text its place is sent again,
// once on each road: the journal plays an opaque text's box and its
// letters as two calls, yet its page has no more raster rows than the
// page printed directly, and prints as the screen shows it.
TEST_P(DrawingOrder, AWhitenedPlaceIsSentAgainOnce) {
    const Face &face = GetParam();
    const auto page = [](const char16_t *name) {
        return [name](HDC dc) {
            const InFont font(dc, name, kSmall);
            Text(dc, 200, 350, u"Confidential remark");
            Box(dc, RECT{600, 340, 1300, 460}, 0xFFFFFF);
        };
    };
    const Screen screen(1400, 500, page(u"Liberation Sans"));
    int rows[2] = {};
    for (Road road : {Road::Direct, Road::Journaled}) {
        SCOPED_TRACE(Name(road));
        pcltest::PclDecodeOptions o;
        o.drawText = true;
        const pcltest::PclDecodeResult printed = pcltest::DecodePcl(Job(road, Settings(face), page(face.face)), o);
        ASSERT_TRUE(printed.ok());
        ASSERT_EQ(printed.pages.size(), 1u);
        ExpectAsOnScreen(printed.pages[0], screen, Region{RECT{610, 350, 1290, 450}});
        ExpectAsOnScreen(printed.pages[0], screen, Region{RECT{200, 350, 590, 450}, false});
        rows[road == Road::Journaled] = printed.stats.rows;
    }
    EXPECT_LE(rows[1], rows[0]) << "raster rows journaled against rows printed directly";
}

INSTANTIATE_TEST_SUITE_P(Fonts, DrawingOrder, ::testing::ValuesIn(kFaces),
                         [](const ::testing::TestParamInfo<Face> &info) { return std::string(info.param.name); });

}  // namespace
