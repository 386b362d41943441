// Fills and text in their shades, drawn through GDI on the printer and
// printed directly and journaled, in raster and vector pages: the page a
// PCL 5e printer prints from the job (the test interpreter) against the
// graphics print of the same drawing, the page the platform's engine
// draws when everything goes to the printer as raster.  The interpreter
// has no printer fonts: a run of printer text is judged by the shade it
// prints in, its place by the glyphs of the graphics print.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "job_fixture.h"
#include "pcl_decoder.h"
#include "plat/process.h"

namespace {

// The roads a page takes to the printer.
struct Road {
    const char *name;
    bool journaled;
    LONG graphicsMode;  // 0 raster pages, 1 vector pages
};
constexpr Road kRoads[] = {
    {"direct raster", false, 0},
    {"direct vector", false, 1},
    {"journaled raster", true, 0},
    {"journaled vector", true, 1},
};

// The fonts text goes to the printer in.
struct Face {
    const char *name;
    const char16_t *face;
    SHORT ttOption;
};
constexpr Face kFaces[] = {
    {"printer font", u"Arial", DMTT_DOWNLOAD_OUTLINE},
    {"outline download", u"Liberation Sans", DMTT_DOWNLOAD_OUTLINE},
    {"bitmap download", u"Liberation Sans", DMTT_DOWNLOAD},
};

// What a drawing is asked to draw: everything, or only its text, in
// black on no background (the glyphs' places).
enum class Part { All, TextOnly };

// A drawing: `face` for its text, and what to draw of it.
using Drawing = std::function<void(HDC, const char16_t *face, bool ttOnly, Part)>;

HFONT Font(const char16_t *face, bool ttOnly, int degrees = 0) {
    return CreateFontW(-100, 0, degrees * 10, degrees * 10, FW_NORMAL, 0, 0, 0, ANSI_CHARSET,
                       ttOnly ? OUT_TT_ONLY_PRECIS : OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH, face);
}

// Draws a line of text as the drawing asks: in its colours with its
// background mode, or black and transparent for the text's place.
void Line(HDC dc, Part part, int x, int y, const std::u16string &text, COLORREF colour, int bkMode,
          COLORREF background = 0xFFFFFF) {
    SetBkMode(dc, part == Part::All ? bkMode : TRANSPARENT);
    SetBkColor(dc, background);
    SetTextColor(dc, part == Part::All ? colour : 0);
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

class Shades : public JobFixture {
protected:
    void TearDown() override {
        plat::WaitForStartedProcesses(30000);
        JobFixture::TearDown();
    }

    // One page of `draw` through GDI, as the printer prints it: journaled
    // (the printer substituting characters) or directly, with the DEVMODE
    // of the defaults changed by `edit`.
    pcltest::PclPage Printed(bool journaled, const std::function<void(DM_AREA &)> &edit,
                             const std::function<void(HDC)> &draw) {
        StorePrinterSettings([&](PS_AREA &ps) { ps.fEnableCharSubst = journaled ? 1 : 0; });
        const std::vector<BYTE> dm = Devmode(edit);
        HDC ic = CreateICW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
        pcltest::PclDecodeOptions o;
        o.xResolution = GetDeviceCaps(ic, LOGPIXELSX);
        o.yResolution = GetDeviceCaps(ic, LOGPIXELSY);
        o.pageWidth = GetDeviceCaps(ic, HORZRES);
        o.pageHeight = GetDeviceCaps(ic, VERTRES);
        DeleteDC(ic);
        const Job job = Print(dm, draw);
        EXPECT_TRUE(job.printed) << job.error;
        const pcltest::PclDecodeResult decoded = pcltest::DecodePcl(job.stream, o);
        EXPECT_TRUE(decoded.ok()) << decoded.errors.front();
        EXPECT_EQ(decoded.pages.size(), 1u);
        return decoded.pages.empty() ? pcltest::PclPage{} : decoded.pages[0];
    }

    // The graphics print of a drawing (or of its text's place): raster
    // pages with TrueType text drawn as glyphs, in the system's face of
    // the printer font's metrics.
    pcltest::PclPage GraphicsPrint(const Drawing &draw, Part part) {
        return Printed(
            false,
            [](DM_AREA &a) {
                a.iGraphicsMode = 0;
                a.dm.dmTTOption = DMTT_BITMAP;
            },
            [&](HDC dc) { draw(dc, u"Liberation Sans", true, part); });
    }
};

// The near surroundings of the text: its glyphs in the graphics print of
// the text alone, widened by 2 pixels.
std::vector<uint8_t> NearText(const pcltest::PclPage &glyphs) {
    const int32_t w = glyphs.width, h = glyphs.height;
    std::vector<uint8_t> near(static_cast<size_t>(w) * h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!glyphs.Black(x, y)) continue;
            for (int32_t dy = std::max(-2, -y); dy <= 2 && y + dy < h; ++dy)
                for (int32_t dx = std::max(-2, -x); dx <= 2 && x + dx < w; ++dx)
                    near[static_cast<size_t>(y + dy) * w + x + dx] = 1;
        }
    return near;
}

// Away from the text the printed page agrees with the graphics print:
// compared block by block (16 x 16 pixels, the text's surroundings left
// out), so that a shade dithered in another phase still agrees, every
// block with ink on either page has the same share of black within 0.2.
void ExpectPageAsDrawn(const pcltest::PclPage &printed, const pcltest::PclPage &graphics,
                       const std::vector<uint8_t> &near) {
    const int32_t w = graphics.width, h = graphics.height;
    ASSERT_EQ(printed.width, w);
    ASSERT_EQ(printed.height, h);
    size_t blocks = 0, differing = 0;
    for (int32_t by = 0; by + 16 <= h; by += 16)
        for (int32_t bx = 0; bx + 16 <= w; bx += 16) {
            int n = 0, a = 0, b = 0;
            for (int32_t y = by; y < by + 16; ++y)
                for (int32_t x = bx; x < bx + 16; ++x) {
                    if (near[static_cast<size_t>(y) * w + x]) continue;
                    ++n;
                    a += printed.Black(x, y);
                    b += graphics.Black(x, y);
                }
            if (n < 64 || (a == 0 && b == 0)) continue;
            ++blocks;
            differing += std::abs(a - b) * 5 > n;
        }
    EXPECT_LE(differing, 2 + blocks / 100) << "blocks that differ, of " << blocks;
}

// The text whose runs start in `box` prints in the shade of the graphics
// print's text there (`shade` instead, when given): the runs' shade, or,
// for text printed as ink, its ink's share of the text's place.
void ExpectTextAsDrawn(const pcltest::PclPage &printed, const pcltest::PclPage &graphics,
                       const pcltest::PclPage &glyphs, const RECT &box, double shade = -1) {
    size_t place = 0, drawn = 0, ink = 0;
    for (int32_t y = std::max<LONG>(box.top, 0); y < std::min<LONG>(box.bottom, glyphs.height); ++y)
        for (int32_t x = std::max<LONG>(box.left, 0); x < std::min<LONG>(box.right, glyphs.width); ++x) {
            if (!glyphs.Black(x, y)) continue;
            ++place;
            drawn += graphics.Black(x, y);
            ink += printed.Black(x, y);
        }
    ASSERT_GT(place, 1000u) << "no text in the box";
    const double want = shade >= 0 ? shade : static_cast<double>(drawn) / place;
    double bytes = 0, shades = 0;
    for (const pcltest::PclTextMark &m : printed.text) {
        if (m.x < box.left || m.x >= box.right || m.y < box.top || m.y >= box.bottom) continue;
        bytes += m.bytes;
        shades += m.shade * m.bytes;
        EXPECT_TRUE(m.whitePaints) << "its white leaves what lies below";
    }
    const double got = bytes > 0 ? shades / bytes : static_cast<double>(ink) / place;
    EXPECT_NEAR(got, want, 0.1) << (bytes > 0 ? "printer text" : "ink");
}

}  // namespace

namespace {

// White fills print white, erasing what lies below, black fills black and
// grey fills as a grey: on a black bar, opaque text on a white and on a
// grey background (GDI's default background mode), a white and a grey
// rectangle and a white blt; beside the bar white text opaque on black.
TEST_F(Shades, WhiteAndGreyFillsPrintAsDrawn) {
    const COLORREF grey = RGB(128, 128, 128);
    const Drawing draw = [&](HDC dc, const char16_t *face, bool ttOnly, Part part) {
        if (part == Part::All) {
            SelectObject(dc, GetStockObject(BLACK_BRUSH));
            PatBlt(dc, 200, 200, 3200, 900, PATCOPY);
        }
        HFONT font = Font(face, ttOnly);
        HGDIOBJ old = SelectObject(dc, font);
        Line(dc, part, 300, 320, u"Opaque text on white", 0, OPAQUE, 0xFFFFFF);
        Line(dc, part, 300, 620, u"Opaque text on grey", 0, OPAQUE, grey);
        Line(dc, part, 300, 1400, u"White on black", 0xFFFFFF, OPAQUE, 0);
        SelectObject(dc, old);
        DeleteObject(font);
        if (part == Part::All) {
            HBRUSH white = CreateSolidBrush(0xFFFFFF), shade = CreateSolidBrush(grey);
            const RECT a{2000, 250, 2400, 600}, b{2000, 700, 2400, 1050};
            FillRect(dc, &a, white);
            FillRect(dc, &b, shade);
            PatBlt(dc, 2600, 250, 400, 350, WHITENESS);
            DeleteObject(white);
            DeleteObject(shade);
        }
    };
    const pcltest::PclPage graphics = GraphicsPrint(draw, Part::All);
    const pcltest::PclPage glyphs = GraphicsPrint(draw, Part::TextOnly);
    const std::vector<uint8_t> near = NearText(glyphs);
    for (const Road &road : kRoads) {
        SCOPED_TRACE(road.name);
        const pcltest::PclPage printed = Printed(
            road.journaled, [&](DM_AREA &a) { a.iGraphicsMode = road.graphicsMode; },
            [&](HDC dc) { draw(dc, u"Arial", false, Part::All); });
        ExpectPageAsDrawn(printed, graphics, near);
        ExpectTextAsDrawn(printed, graphics, glyphs, RECT{250, 300, 3400, 500});
        ExpectTextAsDrawn(printed, graphics, glyphs, RECT{250, 600, 3400, 800});
        ExpectTextAsDrawn(printed, graphics, glyphs, RECT{250, 1380, 3400, 1580});
    }
}

// Grey and coloured text prints in the grey of its colour, in printer
// fonts and downloaded outlines and bitmaps alike, as the graphics print
// shows it; with "print all text as black" it prints black.
TEST_F(Shades, GreyTextPrintsInItsShadeUnlessAllTextIsBlack) {
    const Drawing draw = [](HDC dc, const char16_t *face, bool ttOnly, Part part) {
        HFONT font = Font(face, ttOnly);
        HGDIOBJ old = SelectObject(dc, font);
        Line(dc, part, 300, 300, u"Grey text HHHH", RGB(128, 128, 128), TRANSPARENT);
        Line(dc, part, 300, 600, u"Red text HHHH", RGB(255, 0, 0), TRANSPARENT);
        SelectObject(dc, old);
        DeleteObject(font);
    };
    const pcltest::PclPage graphics = GraphicsPrint(draw, Part::All);
    const pcltest::PclPage glyphs = GraphicsPrint(draw, Part::TextOnly);
    for (const Face &face : kFaces) {
        for (const Road &road : kRoads) {
            for (const LONG black : {0, 1}) {
                // All text black on two roads of each kind.
                if (black && road.journaled == (road.graphicsMode == 1)) continue;
                SCOPED_TRACE(std::string(face.name) + ", " + road.name + (black ? ", all text black" : ""));
                const pcltest::PclPage printed = Printed(
                    road.journaled,
                    [&](DM_AREA &a) {
                        a.iGraphicsMode = road.graphicsMode;
                        a.dm.dmTTOption = face.ttOption;
                        a.fAllTextToBlack = black;
                    },
                    [&](HDC dc) { draw(dc, face.face, false, Part::All); });
                ExpectTextAsDrawn(printed, graphics, glyphs, RECT{250, 280, 3400, 480}, black ? 1 : -1);
                ExpectTextAsDrawn(printed, graphics, glyphs, RECT{250, 580, 3400, 780}, black ? 1 : -1);
            }
        }
    }
}

// Opaque text turned by an angle PCL's print directions do not reach, white
// on black: the background box and the text print as drawn on every road.
TEST_F(Shades, OpaqueTurnedTextPrintsItsBackgroundAndItsText) {
    const Drawing draw = [](HDC dc, const char16_t *face, bool ttOnly, Part part) {
        HFONT font = Font(face, ttOnly, 30);
        HGDIOBJ old = SelectObject(dc, font);
        Line(dc, part, 1000, 2000, u"White on black", 0xFFFFFF, OPAQUE, 0);
        SelectObject(dc, old);
        DeleteObject(font);
    };
    const pcltest::PclPage graphics = GraphicsPrint(draw, Part::All);
    const pcltest::PclPage glyphs = GraphicsPrint(draw, Part::TextOnly);
    const std::vector<uint8_t> near = NearText(glyphs);
    // The box: the line's extent by its height, turned.
    SIZE extent{};
    {
        HDC ic = CreateICW(nullptr, kPrinter, nullptr, nullptr);
        HFONT font = Font(u"Liberation Sans", true, 30);
        HGDIOBJ old = SelectObject(ic, font);
        GetTextExtentPoint32W(ic, u"White on black", 14, &extent);
        SelectObject(ic, old);
        DeleteObject(font);
        DeleteDC(ic);
    }
    const double box = static_cast<double>(extent.cx) * extent.cy;
    ASSERT_GT(box, 50000);
    EXPECT_NEAR(static_cast<double>(graphics.CountBlack()) + glyphs.CountBlack(), box, box * 0.05)
        << "the graphics print's box";
    for (const Face &face : kFaces) {
        for (const Road &road : kRoads) {
            SCOPED_TRACE(std::string(face.name) + ", " + road.name);
            const pcltest::PclPage printed = Printed(
                road.journaled,
                [&](DM_AREA &a) {
                    a.iGraphicsMode = road.graphicsMode;
                    a.dm.dmTTOption = face.ttOption;
                },
                [&](HDC dc) { draw(dc, face.face, false, Part::All); });
            ExpectPageAsDrawn(printed, graphics, near);
            ExpectTextAsDrawn(printed, graphics, glyphs, RECT{900, 1300, 3000, 2150});
        }
    }
}

}  // namespace
