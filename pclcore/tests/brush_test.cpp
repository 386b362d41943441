// Dither cells and brush patterns on a PDEV of the test's own, writing
// into its spool buffer: the user-defined pattern downloads, the pattern
// selections, the brush-pattern cache and the engine's dithered colours.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brush.h"
#include "core.h"
#include "open_page_pdev.h"
#include "output.h"
#include "pdev.h"
#include "plat/base.h"
#include "primitives.h"

namespace {

using ov910test::ShowStream;

// A w x w cell set of w * w + 1 cells: cell k blackens the first k pixels
// in reading order, or nearest the cell's middle first (a clustered dot);
// the curve rounds a level to the nearest cell (at most 255, a byte).
struct FakeCells {
    std::vector<uint8_t> curve, bits;
    DITHERCELL record{};

    explicit FakeCells(int w, bool fromMiddle = false) {
        const int n = w * w, cells = n + 1, cbRow = (w + 7) / 8, cbCell = cbRow * w;
        curve.resize(256);
        for (int l = 0; l < 256; ++l)
            curve[l] = static_cast<uint8_t>(std::min((l * n + 127) / 255, 255));
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i)
            order[i] = i;
        const auto fromCentre = [w](int i) {
            const int dx = 2 * (i % w) + 1 - w, dy = 2 * (i / w) + 1 - w;
            return dx * dx + dy * dy;
        };
        if (fromMiddle)
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return fromCentre(a) < fromCentre(b); });
        bits.assign(static_cast<size_t>(cells) * cbCell, 0);
        for (int k = 0; k < cells; ++k)
            for (int j = 0; j < k; ++j) {
                const int i = order[j];
                bits[k * cbCell + (i / w) * cbRow + (i % w) / 8] |= static_cast<uint8_t>(0x80 >> (i % w % 8));
            }
        record = {static_cast<uint8_t>(w), static_cast<uint8_t>(w), static_cast<uint8_t>(cbRow),
                  static_cast<uint8_t>(cbCell), curve.data(), 0, cells, bits.data()};
    }
};

// The model's resolutions and the size of their dither cells.
struct Resolution {
    LONG dpi;
    int cell;
};
constexpr Resolution kResolutions[] = {{300, 8}, {600, 16}, {1200, 16}};

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b)
        s += static_cast<char>(c);
    return s;
}

class Brushes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ov910test::OpenPagePdev(pdev_, 600, 600));
        pdev_.lpDitherCell = &cells4_.record;
        pcl::RegisterPdev(&pdev_);
    }
    void TearDown() override {
        pcl::UnregisterPdev(&pdev_);
        pcl::PoolDestroy(pdev_.lpPool);
    }

    std::string Sent() { return ov910test::TakeSent(pdev_); }

    FakeCells cells4_{4};
    PDEV pdev_{};
};

// The grey of a level: level = 255 - grey value for equal channels.
DWORD GreyOf(LONG level) {
    const DWORD v = static_cast<DWORD>(255 - level);
    return v | v << 8 | v << 16;
}

TEST_F(Brushes, GreysDownloadTheirCellOnceAndSelectIt) {
    // Level 128 is cell 8 of 17: the two top rows black.
    const std::string download = "\x1b*c8g16W" +
                                 Bytes({20, 0, 1, 0, 0, 4, 0, 4, 0x02, 0x58, 0x02, 0x58}) +
                                 Bytes({0xF0, 0xF0, 0x00, 0x00});
    pcl::SelectShade(&pdev_, GreyOf(128));
    EXPECT_EQ(Sent(), ShowStream(download + "\x1b*c8G\x1b*v4T"));
    EXPECT_EQ(pdev_.afDitherCellLoaded[8], 1);
    // The same grey, and another grey of the same cell: nothing.
    pcl::SelectShade(&pdev_, GreyOf(128));
    pcl::SelectShade(&pdev_, GreyOf(130));
    EXPECT_EQ(Sent(), "");
    // White and black never download.
    pcl::SelectShade(&pdev_, 0xFFFFFF);
    pcl::SelectShade(&pdev_, 0x000000);
    EXPECT_EQ(Sent(), "\\x1b*v1T\\x1b*v0T");
    // Back to the cell: selected again, not downloaded.
    pcl::SelectShade(&pdev_, GreyOf(128));
    EXPECT_EQ(Sent(), "\\x1b*c8G\\x1b*v4T");
    // A new document downloads it again.
    pcl::ForgetDownloadedPatterns(&pdev_);
    pdev_.cache.stream.iPattern = PCL_CACHE_UNKNOWN;
    pcl::SelectShade(&pdev_, GreyOf(128));
    EXPECT_EQ(Sent(), ShowStream(download + "\x1b*c8G\x1b*v4T"));
}

TEST_F(Brushes, DownloadingACellForgetsTheSelectedCell) {
    pcl::SelectShade(&pdev_, GreyOf(64));  // cell 4
    Sent();
    // Cell 12's download sets the printer's pattern id: cell 4 must be
    // selected again.
    EXPECT_EQ(pcl::DownloadDitherCell(&pdev_, 192), 12);
    EXPECT_EQ(pdev_.cache.stream.iPattern, PCL_CACHE_UNKNOWN);
    Sent();
    pcl::SelectShade(&pdev_, GreyOf(64));
    EXPECT_EQ(Sent(), "\\x1b*c4G\\x1b*v4T");
}

TEST_F(Brushes, ACellHeldBackOnARasterPageIsDownloadedAgainForTheBands) {
    // The held-back stream prints after the page's bands: a cell it
    // downloaded is not there yet for them.
    pdev_.dwFlags |= PDEVF_RASTER_PAGE;
    pdev_.deferred.lpBuffer = static_cast<BYTE *>(pcl::PoolAlloc(pdev_.lpPool, PDEV_DEFERRED_STEP));
    ASSERT_NE(pdev_.deferred.lpBuffer, nullptr);
    pdev_.deferred.cbCapacity = PDEV_DEFERRED_STEP;
    pcl::EnterDeferred(&pdev_);
    EXPECT_EQ(pcl::DownloadDitherCell(&pdev_, 128), 8);
    EXPECT_EQ(pdev_.deferred.cbUsed, 24u);
    EXPECT_EQ(pcl::DownloadDitherCell(&pdev_, 128), 8);
    EXPECT_EQ(pdev_.deferred.cbUsed, 24u);
    pcl::EnterDirect(&pdev_);
    EXPECT_EQ(pcl::DownloadDitherCell(&pdev_, 128), 8);
    EXPECT_EQ(Sent().substr(0, 11), "\\x1b*c8g16W");
    // Once in the direct stream, it serves both.
    EXPECT_EQ(pcl::DownloadDitherCell(&pdev_, 128), 8);
    pcl::EnterDeferred(&pdev_);
    EXPECT_EQ(pcl::DownloadDitherCell(&pdev_, 128), 8);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(pdev_.deferred.cbUsed, 24u);
}

TEST_F(Brushes, CellIdsTable) {
    struct {
        LONG level, id;
    } const cases[] = {{0, pcl::PATTERN_WHITE}, {7, pcl::PATTERN_WHITE}, {8, 1},   {128, 8},
                       {247, 15},                {248, pcl::PATTERN_BLACK},   {255, pcl::PATTERN_BLACK},
                       {-5, pcl::PATTERN_WHITE}, {300, pcl::PATTERN_BLACK}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(pcl::DownloadDitherCell(&pdev_, c.level), c.id);
    }
    // Without a cell the nearer end of the scale.
    pdev_.lpDitherCell = nullptr;
    EXPECT_EQ(pcl::DownloadDitherCell(&pdev_, 100), pcl::PATTERN_WHITE);
    EXPECT_EQ(pcl::DownloadDitherCell(&pdev_, 200), pcl::PATTERN_BLACK);
}

TEST_F(Brushes, ACellNumbered255IsNeverSentAsWhite) {
    // A 16 x 16 set of 257 cells whose curve reaches cell 255: the
    // printer would read id 255 as white.
    FakeCells big(16);
    pdev_.lpDitherCell = &big.record;
    EXPECT_EQ(big.curve[254], 255);
    EXPECT_EQ(pcl::DownloadDitherCell(&pdev_, 254), pcl::PATTERN_BLACK);
    EXPECT_EQ(pcl::DownloadDitherCell(&pdev_, 2), 2);
}

TEST_F(Brushes, DitheredColoursAreTheCellRepeatedWithWhiteBitsSet) {
    std::vector<ULONG> out(32 * 32 / 32 + 8, 0xDEADBEEF);
    ASSERT_EQ(pcl::pdlDitherColor(reinterpret_cast<DHPDEV>(&pdev_), DM_MONOCHROME, GreyOf(128),
                                  out.data()),
              DCR_HALFTONE);
    const auto *b = reinterpret_cast<const BYTE *>(out.data());
    // 32 x 32, rows of 4 bytes: rows 0, 1 (mod 4) black, the rest white.
    for (int y = 0; y < 32; ++y)
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(b[y * 4 + i], y % 4 < 2 ? 0x00 : 0xFF) << y;
    EXPECT_EQ(out[32], 0xDEADBEEFu);  // nothing beyond the pattern
    EXPECT_EQ(pcl::pdlDitherColor(nullptr, 0, 0, out.data()), DCR_SOLID);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A realized brush record built by hand: header, bits, padding, table.
struct Realized {
    std::vector<ULONG> words;
    const pcl::REALIZEDBRUSH *rb() const {
        return reinterpret_cast<const pcl::REALIZEDBRUSH *>(words.data());
    }
};

Realized MakeBrush(LONG cx, LONG cy, LONG format, bool topDown, std::vector<BYTE> rows,
                   std::vector<ULONG> colours, LONG hatch = HS_DDI_MAX) {
    const LONG bpp = format == BMF_1BPP ? 1 : format == BMF_4BPP ? 4 : format == BMF_8BPP ? 8 : 24;
    const LONG pitch = ((cx * bpp + 31) / 32) * 4;
    rows.resize(static_cast<size_t>(pitch) * cy);
    const size_t bytes = sizeof(pcl::REALIZEDBRUSH) + rows.size() + 4 + 4 * colours.size();
    Realized r;
    r.words.assign((bytes + 3) / 4, 0);
    auto *h = reinterpret_cast<pcl::REALIZEDBRUSH *>(r.words.data());
    *h = {cx, cy, format, topDown ? pitch : -pitch, topDown ? LONG{BMF_TOPDOWN} : 0,
          static_cast<LONG>(colours.size()), static_cast<LONG>(rows.size() + 40), hatch, 0};
    auto *p = reinterpret_cast<BYTE *>(h + 1);
    std::copy(rows.begin(), rows.end(), p);
    std::copy(colours.begin(), colours.end(), reinterpret_cast<ULONG *>(p + h->offColors - 36));
    return r;
}

TEST_F(Brushes, BrushPixels) {
    // 2 x 2, 1 bit, bottom-up: stored row 0 is the bottom row.
    Realized one = MakeBrush(2, 2, BMF_1BPP, false, {0x80, 0, 0, 0, 0x40, 0, 0, 0}, {0x111111, 0x222222});
    EXPECT_EQ(pcl::BrushPixel(one.rb(), 0, 1, FALSE), 1u);
    EXPECT_EQ(pcl::BrushPixel(one.rb(), 1, 0, FALSE), 1u);
    EXPECT_EQ(pcl::BrushPixel(one.rb(), 0, 0, FALSE), 0u);
    EXPECT_EQ(pcl::BrushPixel(one.rb(), 0, 1, TRUE), 0x222222u);
    EXPECT_EQ(pcl::BrushPixel(one.rb(), 0, 0, TRUE), 0x111111u);
    // 4 bit, top-down; a value beyond the table stays as it is.
    Realized four = MakeBrush(2, 1, BMF_4BPP, true, {0x15}, {0xAA, 0xBB});
    EXPECT_EQ(pcl::BrushPixel(four.rb(), 0, 0, TRUE), 0xBBu);
    EXPECT_EQ(pcl::BrushPixel(four.rb(), 1, 0, TRUE), 5u);
    // 24 bit: red, green, blue bytes.
    Realized rgb = MakeBrush(1, 1, BMF_24BPP, true, {0x11, 0x22, 0x33}, {});
    EXPECT_EQ(pcl::BrushPixel(rgb.rb(), 0, 0, TRUE), 0x332211u);
    // Outside the brush: nothing is read.
    EXPECT_EQ(pcl::BrushPixel(rgb.rb(), 1, 0, TRUE), 0u);
    EXPECT_EQ(pcl::BrushPixel(rgb.rb(), 0, -1, TRUE), 0u);
}

TEST_F(Brushes, LeastCommonMultiples) {
    struct {
        LONG a, b, lcm;
    } const cases[] = {{0, 0, 0}, {8, 16, 16}, {12, 16, 48}, {-4, 6, 12}, {5, 0, 0}, {7, 7, 7}};
    for (const auto &c : cases)
        EXPECT_EQ(pcl::LeastCommonMultiple(c.a, c.b), c.lcm) << c.a << " " << c.b;
}

TEST_F(Brushes, ABrushPatternTilesBrushPixelsOverTheDitherCell) {
    // A 2 x 2 brush at 600 dpi covers 4 device pixels a brush pixel: with
    // a 16 x 16 cell the pattern is 16 x 16.
    FakeCells big(16);
    pdev_.lpDitherCell = &big.record;
    // Black top left and bottom right, white elsewhere (top-down).
    Realized chess = MakeBrush(2, 2, BMF_1BPP, true, {0x80, 0, 0, 0, 0x40, 0, 0, 0}, {0xFFFFFF, 0x000000});
    EXPECT_EQ(pcl::BrushPatternId(&pdev_, chess.rb()), 256);
    std::string want = "\x1b*c256g44W" + Bytes({20, 0, 1, 0, 0, 16, 0, 16, 0x02, 0x58, 0x02, 0x58});
    for (int y = 0; y < 16; ++y)
        want += (y / 4) % 2 == 0 ? Bytes({0xF0, 0xF0}) : Bytes({0x0F, 0x0F});
    EXPECT_EQ(Sent(), ShowStream(want));
    // The same brush again: the cache's.
    EXPECT_EQ(pcl::BrushPatternId(&pdev_, chess.rb()), 256);
    EXPECT_EQ(Sent(), "");
}

TEST_F(Brushes, The33rdBrushPatternReusesTheFirstSlot) {
    std::vector<Realized> brushes;
    for (ULONG i = 0; i < 33; ++i)
        brushes.push_back(MakeBrush(1, 1, BMF_1BPP, true, {0x80}, {i, 0xFFFFFF}));
    for (ULONG i = 0; i < 33; ++i)
        EXPECT_EQ(pcl::BrushPatternId(&pdev_, brushes[i].rb()), 256 + static_cast<LONG>(i % 32));
    Sent();
    // Slot 1 still holds brush 1; brush 0 lost its slot and comes back in
    // the next one.
    EXPECT_EQ(pcl::BrushPatternId(&pdev_, brushes[1].rb()), 257);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(pcl::BrushPatternId(&pdev_, brushes[0].rb()), 257);
    // Hatches differ by index alone.
    Realized h0 = MakeBrush(8, 8, BMF_1BPP, true, {}, {}, 0), h1 = MakeBrush(8, 8, BMF_1BPP, true, {}, {}, 1);
    const LONG a = pcl::BrushPatternId(&pdev_, h0.rb()), b = pcl::BrushPatternId(&pdev_, h1.rb());
    EXPECT_NE(a, b);
}

TEST_F(Brushes, APatternTooLargeForThePatternCommandIsRefused) {
    // 4 device pixels a brush pixel: 200 x 200 brush pixels make 800 x 800
    // pixels, 80000 bytes.
    Realized wide = MakeBrush(200, 200, BMF_1BPP, true, {}, {0, 0xFFFFFF});
    EXPECT_EQ(pcl::BrushPatternId(&pdev_, wide.rb()), -1);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(pdev_.brushes.entries[0].fUsed, FALSE);
}

// The one user pattern a PDEV's spool holds: its command, 12 bytes of
// header, its rows.
struct SentPattern {
    LONG width = 0, height = 0, rowBytes = 0;
    std::string rows;
    bool whole = false;

    explicit SentPattern(const PDEV &pdev) {
        const PDEV_SPOOL &s = pdev.spool;
        const std::string sent(reinterpret_cast<const char *>(s.lpBuffer) + pcl::OUT_RECORD_HEADER,
                               s.cbUsed - pcl::OUT_RECORD_HEADER);
        const size_t header = sent.find('W') + 1;
        if (header == 0 || header + 12 > sent.size())
            return;
        const auto word = [&](size_t at) {
            return static_cast<LONG>(static_cast<BYTE>(sent[header + at]) << 8 |
                                     static_cast<BYTE>(sent[header + at + 1]));
        };
        height = word(4);
        width = word(6);
        rowBytes = (width + 7) / 8;
        rows = sent.substr(header + 12);
        whole = rows.size() == static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    }
    int Black(LONG x, LONG y) const {
        return (static_cast<BYTE>(rows[static_cast<size_t>(y) * rowBytes + x / 8]) >> (7 - x % 8)) & 1;
    }
};

// The black pixels of the cell a grey level prints as.
size_t CellDots(const PDEV &pdev, LONG level) {
    const auto *cell = static_cast<const DITHERCELL *>(pdev.lpDitherCell);
    const BYTE *shade = pcl::DitherCellBits(&pdev, level);
    size_t dots = 0;
    for (LONG y = 0; y < cell->cy; ++y)
        for (LONG x = 0; x < cell->cx; ++x)
            dots += (shade[y * cell->cbRow + x / 8] >> (7 - x % 8)) & 1;
    return dots;
}

}  // namespace

// A hatch's lines print their shade in its pattern at 300, 600 and 1200
// dpi (a brush pixel 2, 4 and 8 device pixels across), with a clustered
// cell and with one that blackens its rows in turn, and never vanish:
// each grey from the palest to black blackens about its cell's share of
// the lines' pixels, at least one.  The lines used to take the cell where
// they lay: the clustered cell's pale dots, grown in its middle, missed
// the lines along its edges, and the other's, in its first row, all fell
// on the horizontal lines.
TEST_F(Brushes, HatchLinesTakeTheirShadeAtEveryResolution) {
    constexpr BYTE kHatchRows[6][8] = {
        {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
        {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
        {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08}, {0x01, 0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82},
    };
    for (const Resolution res : kResolutions)
        for (const bool clustered : {true, false}) {
            const FakeCells cells(res.cell, clustered);
            const DITHERCELL &cell = cells.record;
            for (LONG hatch = 0; hatch < 6; ++hatch) {
                std::vector<BYTE> rows;
                for (BYTE row : kHatchRows[hatch])
                    rows.insert(rows.end(), {row, 0, 0, 0});
                for (LONG level = 1; level < 256; level += level < 16 ? 1 : 5) {
                    const std::string name = std::to_string(res.dpi) + " dpi, " +
                                             (clustered ? "clustered" : "by rows") + ", hatch " +
                                             std::to_string(hatch) + ", level " + std::to_string(level);
                    ASSERT_TRUE(ov910test::OpenPagePdev(pdev_, res.dpi, res.dpi));
                    pdev_.lpDitherCell = &cell;
                    const Realized brush = MakeBrush(8, 8, BMF_1BPP, true, rows, {0xFFFFFF, GreyOf(level)}, hatch);
                    ASSERT_TRUE(pcl::DownloadBrushPattern(&pdev_, brush.rb(), 256)) << name;
                    const SentPattern sent(pdev_);
                    ASSERT_TRUE(sent.whole) << name;
                    const LONG height = sent.height, width = sent.width;
                    // Each brush pixel covers a square of 1/150 inch.
                    const LONG span = res.dpi / 150;
                    size_t linePixels = 0, lineInk = 0;
                    for (LONG y = 0; y < height; ++y)
                        for (LONG x = 0; x < width; ++x)
                            if ((kHatchRows[hatch][y / span % 8] >> (7 - x / span % 8)) & 1) {
                                ++linePixels;
                                lineInk += sent.Black(x, y);
                            }
                    const size_t dots = CellDots(pdev_, level);
                    const double want = static_cast<double>(dots) / (cell.cx * cell.cy),
                                 got = static_cast<double>(lineInk) / static_cast<double>(linePixels);
                    EXPECT_NEAR(got, want, 0.05 * want + 2.0 / static_cast<double>(linePixels)) << name;
                    if (dots > 0) {
                        EXPECT_GT(lineInk, 0u) << name;
                    }
                }
            }
        }
}

// A pattern brush's pale features print their shade in its pattern at
// 300, 600 and 1200 dpi, with a clustered cell and with one that
// blackens its rows in turn, and never vanish: one-pixel lines down and
// across, a checker of single pixels and a lone pixel, each grey from the
// palest its cell darkens to a mid-grey blackening about its cell's share
// of the features' pixels, at least one.  The pixels used to take the
// cell where they lay: the clustered cell's pale dots, grown in its
// middle, missed the lines along its edges and the lone pixel, and the
// other's, in its first row, missed the lines down.
TEST_F(Brushes, PalePatternFeaturesTakeTheirShadeAtEveryResolution) {
    struct Shape {
        const char *name;
        BYTE rows[8];  // 8 x 8, 1 = the grey, else white
    };
    constexpr Shape kShapes[] = {
        {"lines down", {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}},
        {"lines across", {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
        {"a checker", {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}},
        {"a lone pixel", {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Resolution res : kResolutions)
        for (const bool clustered : {true, false}) {
            const FakeCells cells(res.cell, clustered);
            for (const Shape &shape : kShapes) {
                std::vector<BYTE> rows;
                for (BYTE row : shape.rows)
                    rows.insert(rows.end(), {row, 0, 0, 0});
                for (LONG level = 1; level <= 128; level += level < 16 ? 1 : 7) {
                    const std::string name = std::to_string(res.dpi) + " dpi, " +
                                             (clustered ? "clustered" : "by rows") + ", " + shape.name +
                                             ", level " + std::to_string(level);
                    ASSERT_TRUE(ov910test::OpenPagePdev(pdev_, res.dpi, res.dpi));
                    pdev_.lpDitherCell = &cells.record;
                    const Realized brush = MakeBrush(8, 8, BMF_1BPP, true, rows, {0xFFFFFF, GreyOf(level)});
                    ASSERT_TRUE(pcl::DownloadBrushPattern(&pdev_, brush.rb(), 300)) << name;
                    const SentPattern sent(pdev_);
                    ASSERT_TRUE(sent.whole) << name;
                    // Each brush pixel covers a square of 1/150 inch.
                    const LONG span = res.dpi / 150;
                    size_t pixels = 0, ink = 0, outside = 0;
                    for (LONG y = 0; y < sent.height; ++y)
                        for (LONG x = 0; x < sent.width; ++x) {
                            const bool grey = (shape.rows[y / span % 8] >> (7 - x / span % 8)) & 1;
                            pixels += grey ? 1 : 0;
                            (grey ? ink : outside) += static_cast<size_t>(sent.Black(x, y));
                        }
                    const size_t dots = CellDots(pdev_, level);
                    const double want = static_cast<double>(dots) / (res.cell * res.cell),
                                 got = static_cast<double>(ink) / static_cast<double>(pixels);
                    EXPECT_NEAR(got, want, 0.07 * want + 2.0 / static_cast<double>(pixels)) << name;
                    EXPECT_EQ(ink > 0, dots > 0) << name;
                    EXPECT_EQ(outside, 0u) << name;
                }
            }
        }
}
