// Text drawn through GDI on a printer DC, printed straight to the printer
// and journaled and played, on raster and vector pages, and drawn as the
// printer draws it: judged by its ink against the graphics print of the
// same drawing.

#include <cmath>

#include "gdi_pages.h"
#include "ov910_fixture.h"

namespace {

using ov910test::GdiLine;

constexpr LONG kRow1200 = 0, kRow600 = 1;
constexpr LONG kRaster = 0, kVector = 1;

enum class Road { Direct, Journaled };
const char *Name(Road r) { return r == Road::Direct ? "direct" : "journaled"; }

class GdiText : public ov910test::Ov910 {
protected:
    static std::vector<BYTE> Settings(LONG mode, SHORT ttOption, LONG labels = 1, LONG resolution = kRow600) {
        std::vector<BYTE> dm = DriverDevmode();
        if (!dm.empty()) {
            Area(dm).iResolution = resolution;
            Area(dm).iGraphicsMode = mode;
            Area(dm).dm.dmTTOption = ttOption;
            Area(dm).fUseHPGLText = labels;
        }
        return dm;
    }

    // The page a printer prints of `line` drawn on `road`.
    static pcltest::PclPage Printed(Road road, const std::vector<BYTE> &dm, const GdiLine &line) {
        // Character substitution is what has a plain job finished on the
        // host, through its journal.
        StoreCharSubst(road == Road::Journaled ? 1 : 0);
        return ov910test::PrintedPage(
            ov910test::PrintGdiPage(ov910test::kPrinter, dm, [&](HDC dc) { ov910test::DrawGdiLine(dc, line); }));
    }

    // The graphics print of `line`: the engine's glyph bitmaps of its
    // TrueType face on a raster page.
    static pcltest::PclPage Graphics(const GdiLine &line, LONG resolution = kRow600) {
        StoreCharSubst(0);
        return ov910test::PrintedPage(ov910test::PrintGdiPage(
            ov910test::kPrinter, Settings(kRaster, DMTT_BITMAP, 1, resolution),
            [&](HDC dc) { ov910test::DrawGdiLine(dc, line, true); }));
    }
};

// Text whose start lies left of the page, or whose baseline lies below
// it, and upside-down text starting right of it, prints where it was
// drawn, cut at the page's edge, as the graphics print shows it: in the
// printer's font (as labels, or without them the characters starting off
// the page drawn in the TrueType face of the same request), downloaded as
// outlines (labels, or the characters starting off the page as glyph
// bitmaps) and as bitmaps; on both roads, on raster and vector pages.
// Nothing prints where the drawing has no ink.
TEST_F(GdiText, TextLeftOfThePagePrintsWhereDrawn) {
    struct Way {
        const char *name;
        const char16_t *face;
        SHORT tt;
        LONG labels;
    } ways[] = {
        {"printer font", u"Arial", DMTT_DOWNLOAD_OUTLINE, 1},
        {"printer font without labels", u"Arial", DMTT_DOWNLOAD_OUTLINE, 0},
        {"outline download", u"Liberation Sans", DMTT_DOWNLOAD_OUTLINE, 1},
        {"outline download without labels", u"Liberation Sans", DMTT_DOWNLOAD_OUTLINE, 0},
        {"bitmap download", u"Liberation Sans", DMTT_DOWNLOAD, 1},
    };
    // The line starts 200 pixels left of the page; the same line stands
    // with its baseline 30 pixels below the page, its letters reaching in;
    // turned upside down it starts 100 pixels right of the page.
    HDC ic = CreateICW(nullptr, ov910test::kPrinter, nullptr, nullptr);
    ASSERT_NE(ic, nullptr);
    const LONG below = GetDeviceCaps(ic, VERTRES) + 30, right = GetDeviceCaps(ic, HORZRES) + 100;
    DeleteDC(ic);
    struct Start {
        POINTL at;
        LONG degrees;
        const char *name;
    } starts[] = {{{-200, 800}, 0, "left"}, {{300, below}, 0, "below"}, {{right, 800}, 180, "right"}};
    for (const Start &start : starts) {
        GdiLine line{u"Arial", -100, start.degrees, start.at.x, start.at.y, u"Hello world, Hg"};
        const pcltest::PclPage graphics = Graphics(line);
        ASSERT_GT(ov910test::MeasureInk(graphics, start.at, start.degrees).count,
                  start.at.y == below ? 500u : 5000u);
        for (Road road : {Road::Direct, Road::Journaled}) {
            for (LONG mode : {kRaster, kVector}) {
                for (const Way &way : ways) {
                    SCOPED_TRACE(std::string(way.name) + ", " + Name(road) + (mode == kVector ? ", vector" : ", raster") +
                                 ", " + start.name);
                    line.face = way.face;
                    const pcltest::PclPage page = Printed(road, Settings(mode, way.tt, way.labels), line);
                    EXPECT_LT(ov910test::InkNotIn(page, graphics), 20u) << "ink where the drawing has none";
                    EXPECT_LT(ov910test::InkApart(page, graphics), 20u);
                }
            }
        }
    }
}

// A label, text turned where PCL's print directions do not reach, prints
// as long and as high as the same line upright, on its baseline: its ink
// reaches as far along and across the baseline from the line's start, in
// the printer's font and downloaded as outlines, on both roads, on raster
// and vector pages.  A turn keeps the font's own size; a font stretched or
// squeezed prints the size drawn.
TEST_F(GdiText, TurnedLabelsKeepTheSizeAndBaselineOfTheUprightLine) {
    struct Way {
        const char *name;
        const char16_t *face;
    } ways[] = {{"printer font", u"Arial"}, {"outline download", u"Liberation Sans"}};
    const POINTL origin{2500, 3000};
    for (Road road : {Road::Direct, Road::Journaled}) {
        for (LONG mode : {kRaster, kVector}) {
            for (const Way &way : ways) {
                const std::vector<BYTE> dm = Settings(mode, DMTT_DOWNLOAD_OUTLINE);
                GdiLine line{way.face, -100, 0, origin.x, origin.y, u"Hamburgefonstiv Hg"};
                const ov910test::InkExtent upright = ov910test::MeasureInk(Printed(road, dm, line), origin, 0);
                ASSERT_GT(upright.count, 5000u);
                for (LONG degrees : {30, 45, 135, 225, 315}) {
                    SCOPED_TRACE(std::string(way.name) + ", " + Name(road) + (mode == kVector ? ", vector" : ", raster") +
                                 " at " + std::to_string(degrees));
                    line.degrees = degrees;
                    const ov910test::InkExtent turned = ov910test::MeasureInk(Printed(road, dm, line), origin, degrees);
                    EXPECT_NEAR(turned.alongMin, upright.alongMin, 2);
                    EXPECT_NEAR(turned.alongMax, upright.alongMax, 2);
                    EXPECT_NEAR(turned.acrossMin, upright.acrossMin, 2);
                    EXPECT_NEAR(turned.acrossMax, upright.acrossMax, 2);
                }
                // Stretched and squeezed along the baseline, a size of its
                // own is the size drawn: as far along and across as the
                // graphics print's ink (the printer's font sets each
                // character on whole dots).
                for (LONG width : {80, 30}) {
                    SCOPED_TRACE(std::string(way.name) + ", " + Name(road) + (mode == kVector ? ", vector" : ", raster") +
                                 " " + std::to_string(width) + " wide");
                    GdiLine wide{u"Arial", -100, 30, origin.x, origin.y, u"Hamburgefonstiv Hg"};
                    wide.width = width;
                    const ov910test::InkExtent want = ov910test::MeasureInk(Graphics(wide), origin, 30);
                    wide.face = way.face;
                    const ov910test::InkExtent got = ov910test::MeasureInk(Printed(road, dm, wide), origin, 30);
                    EXPECT_NEAR(got.alongMin, want.alongMin, 3);
                    EXPECT_NEAR(got.alongMax, want.alongMax, 3);
                    EXPECT_NEAR(got.acrossMin, want.acrossMin, 2);
                    EXPECT_NEAR(got.acrossMax, want.acrossMax, 2);
                }
            }
        }
    }
}

// The printer's fonts measure their characters' widths at every size the
// driver takes (the watermark's largest is 900 points), at 600 and 1200
// dpi, as their TrueType faces of the same metrics do: Arial bold "K" at
// 700 points is about 4,212 dots wide at 600 dpi.
TEST_F(GdiText, PrinterFontWidthsHoldAtEverySize) {
    const std::u16string text = u"KI WAVE";
    for (LONG resolution : {kRow600, kRow1200}) {
        const std::vector<BYTE> dm = Settings(kVector, DMTT_DOWNLOAD_OUTLINE, 1, resolution);
        HDC ic = CreateICW(nullptr, ov910test::kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
        ASSERT_NE(ic, nullptr);
        const int dpi = GetDeviceCaps(ic, LOGPIXELSY);
        for (LONG points : {12, 340, 650, 700, 900}) {
            SCOPED_TRACE(std::to_string(points) + " points at " + std::to_string(dpi) + " dpi");
            SIZE size[2] = {};
            INT k[2] = {};
            for (int trueType = 0; trueType < 2; ++trueType) {
                HFONT font = CreateFontW(-points * dpi / 72, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET,
                                         trueType ? OUT_TT_ONLY_PRECIS : 0, 0, 0, 0, u"Arial");
                HGDIOBJ old = SelectObject(ic, font);
                EXPECT_TRUE(GetTextExtentPoint32W(ic, text.data(), static_cast<int>(text.size()), &size[trueType]));
                EXPECT_TRUE(GetCharWidth32W(ic, u'K', u'K', &k[trueType]));
                SelectObject(ic, old);
                DeleteObject(font);
            }
            // Each of the printer font's widths is a whole number of dots.
            EXPECT_NEAR(size[0].cx, size[1].cx, static_cast<double>(text.size()));
            EXPECT_NEAR(k[0], k[1], 1);
        }
        DeleteDC(ic);
    }
}

// Very large text turned by about a right angle in the printer's font
// prints each letter where the graphics print has it, on both roads, on
// raster and vector pages: the ink reaches as far along and across the
// baseline.
TEST_F(GdiText, VeryLargePrinterFontTextPrintsItsLettersApart) {
    const POINTL origin{4700, 6300};
    for (LONG degrees : {89, 90}) {
        const GdiLine line{u"Arial", -700 * 600 / 72, degrees, origin.x, origin.y, u"KI", FW_BOLD};
        const ov910test::InkExtent want = ov910test::MeasureInk(Graphics(line), origin, degrees);
        ASSERT_GT(want.alongMax, 5000);
        for (Road road : {Road::Direct, Road::Journaled}) {
            for (LONG mode : {kRaster, kVector}) {
                SCOPED_TRACE(std::to_string(degrees) + " degrees, " + Name(road) + (mode == kVector ? ", vector" : ", raster"));
                const ov910test::InkExtent got =
                    ov910test::MeasureInk(Printed(road, Settings(mode, DMTT_DOWNLOAD_OUTLINE), line), origin, degrees);
                EXPECT_NEAR(got.alongMin, want.alongMin, 3);
                EXPECT_NEAR(got.alongMax, want.alongMax, 3);
                EXPECT_NEAR(got.acrossMin, want.acrossMin, 3);
                EXPECT_NEAR(got.acrossMax, want.acrossMax, 3);
            }
        }
    }
}

}  // namespace
