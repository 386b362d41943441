// Fills and text in their shades, drawn through GDI on the printer and
// printed directly and journaled, in raster and vector pages: the page a
// PCL 5e printer prints from the job (the test interpreter, drawing its
// text too: resident fonts, soft fonts and labels) against the graphics
// print of the same drawing, the page the platform's engine draws when
// everything goes to the printer as raster.  Fills and text alike are
// judged by their ink.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdi_pages.h"
#include "job_fixture.h"
#include "pcl_decoder.h"
#include "printed_pages.h"
#include "plat/engine.h"
#include "screen_pages.h"

namespace {

// The fonts text goes to the printer in; `printerFont`: the printer's own.
struct Face {
    const char *name;
    const char16_t *face;
    SHORT ttOption;
    bool printerFont;
};
constexpr Face kFaces[] = {
    {"printer font", u"Arial", DMTT_DOWNLOAD_OUTLINE, true},
    {"outline download", u"Liberation Sans", DMTT_DOWNLOAD_OUTLINE, false},
    {"bitmap download", u"Liberation Sans", DMTT_DOWNLOAD, false},
};

// What a drawing is asked to draw: everything, or only its text, in
// black on no background (the glyphs' places).
enum class Part { All, TextOnly };

// How a drawing is asked to draw: its text in `face` (a TrueType face
// only when `ttOnly`), and what of it.  The graphics print of a printer
// font draws its glyphs with that font's advances (`layout`): the layout
// puts the printer's characters at whole pixels, the TrueType face's at
// fractions of one.
struct Ask {
    const char16_t *face;
    bool ttOnly;
    Part part;
    const char16_t *layout = nullptr;
};
using Drawing = std::function<void(HDC, const Ask &)>;

HFONT Font(const char16_t *face, bool ttOnly, int degrees = 0, bool underlined = false) {
    return CreateFontW(-100, 0, degrees * 10, degrees * 10, FW_NORMAL, 0, underlined, 0, ANSI_CHARSET,
                       ttOnly ? OUT_TT_ONLY_PRECIS : OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH, face);
}

// The advances of `text` in the font selected in `dc` asked for in the
// face `layout`, on the printer.
std::vector<INT> Advances(HDC dc, const char16_t *layout, const std::u16string &text) {
    LOGFONTW lf{};
    GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf);
    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
    std::copy_n(layout, std::char_traits<char16_t>::length(layout), lf.lfFaceName);
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    HDC ic = CreateICW(nullptr, kPrinter, nullptr, nullptr);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(ic, font);
    std::vector<INT> dx(text.size());
    for (size_t i = 0; i < text.size(); ++i) EXPECT_TRUE(GetCharWidth32W(ic, text[i], text[i], &dx[i]));
    SelectObject(ic, old);
    DeleteObject(font);
    DeleteDC(ic);
    return dx;
}

// Draws a line of text as the drawing asks: in its colours with its
// background mode, or black and transparent for the text's place.
void Line(HDC dc, const Ask &ask, int x, int y, const std::u16string &text, COLORREF colour, int bkMode,
          COLORREF background = 0xFFFFFF) {
    SetBkMode(dc, ask.part == Part::All ? bkMode : TRANSPARENT);
    SetBkColor(dc, background);
    SetTextColor(dc, ask.part == Part::All ? colour : 0);
    if (ask.layout) {
        const std::vector<INT> dx = Advances(dc, ask.layout, text);
        ExtTextOutW(dc, x, y, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), dx.data());
    } else {
        TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
    }
}

// The near surroundings of the text: its glyphs in the graphics print of
// the text alone, widened by 2 pixels.
std::vector<uint8_t> NearText(const pcltest::PclPage &glyphs) {
    const int32_t w = glyphs.width, h = glyphs.height;
    std::vector<uint8_t> near(static_cast<size_t>(w) * h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (x % 8 == 0 && glyphs.bits[static_cast<size_t>(y) * glyphs.stride + x / 8] == 0) {
                x += 7;  // eight white pixels
                continue;
            }
            if (!glyphs.Black(x, y)) continue;
            for (int32_t dy = std::max(-2, -y); dy <= 2 && y + dy < h; ++dy)
                for (int32_t dx = std::max(-2, -x); dx <= 2 && x + dx < w; ++dx)
                    near[static_cast<size_t>(y + dy) * w + x + dx] = 1;
        }
    return near;
}

class Shades : public JobFixture {
protected:
    // One page of `draw` through GDI, as the printer prints it: journaled
    // (the printer substituting characters) or directly, with the DEVMODE
    // of the defaults changed by `edit`.
    pcltest::PclPage Printed(bool journaled, const std::function<void(DM_AREA &)> &edit,
                             const std::function<void(HDC)> &draw) {
        StorePrinterSettings([&](PS_AREA &ps) { ps.fEnableCharSubst = journaled ? 1 : 0; });
        const std::vector<BYTE> dm = Devmode(edit);
        pcltest::PclDecodeOptions o = PageOptions(kPrinter, dm);
        o.drawText = true;
        o.drawLines = true;
        const Job job = Print(dm, draw);
        EXPECT_TRUE(job.printed) << job.error;
        return OnlyPage(job.stream, o);
    }

    // The graphics print of a drawing (or of its text's place): raster
    // pages with TrueType text drawn as glyphs, in the system's face of
    // the printer font's metrics; laid out as the printer font when
    // `printerFont`.
    pcltest::PclPage GraphicsPrint(const Drawing &draw, Part part, bool printerFont) {
        return Printed(
            false,
            [](DM_AREA &a) {
                a.iGraphicsMode = 0;
                a.dm.dmTTOption = DMTT_BITMAP;
            },
            [&](HDC dc) { draw(dc, Ask{u"Liberation Sans", true, part, printerFont ? u"Arial" : nullptr}); });
    }

    // The graphics prints of a drawing: of all of it and of its text's
    // place, and the text's near surroundings.
    struct Drawn {
        pcltest::PclPage graphics, glyphs;
        std::vector<uint8_t> near;
    };
    Drawn GraphicsPrints(const Drawing &draw, bool printerFont) {
        Drawn d{GraphicsPrint(draw, Part::All, printerFont), GraphicsPrint(draw, Part::TextOnly, printerFont), {}};
        d.near = NearText(d.glyphs);
        return d;
    }
};


// The share of black of two pages compared block by block (16 x 16
// pixels), over the pixels of `area` whose `mask` entry is `in`, so that a
// shade dithered in another phase still agrees: the blocks with at least
// `least` such pixels and ink on either page, and of them those whose
// shares differ by more than 0.2.
struct BlockShares {
    size_t blocks = 0, differing = 0;
};
BlockShares CompareBlocks(const pcltest::PclPage &printed, const pcltest::PclPage &graphics, const RECT &area,
                          const std::vector<uint8_t> &mask, bool in, int least) {
    BlockShares s;
    const int32_t w = graphics.width;
    const int32_t top = std::max<LONG>(area.top, 0), left = std::max<LONG>(area.left, 0);
    const int32_t bottom = std::min<LONG>(area.bottom, graphics.height), right = std::min<LONG>(area.right, w);
    // A block white on both pages is left out whatever its pixels are:
    // its bytes are looked at first.
    const auto white = [&](int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
        for (const pcltest::PclPage *p : {&printed, &graphics}) {
            if (p->width < x1 || p->height < y1)
                return false;  // a page of another size: pixel by pixel
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t i = x0 / 8; i <= (x1 - 1) / 8; ++i)
                    if (p->bits[static_cast<size_t>(y) * p->stride + i] != 0) return false;
        }
        return true;
    };
    for (int32_t by = top / 16 * 16; by < bottom; by += 16)
        for (int32_t bx = left / 16 * 16; bx < right; bx += 16) {
            if (white(std::max(by, top), std::min(by + 16, bottom), std::max(bx, left), std::min(bx + 16, right)))
                continue;
            int n = 0, a = 0, b = 0;
            for (int32_t y = std::max(by, top); y < std::min(by + 16, bottom); ++y)
                for (int32_t x = std::max(bx, left); x < std::min(bx + 16, right); ++x) {
                    if ((mask[static_cast<size_t>(y) * w + x] != 0) != in) continue;
                    ++n;
                    a += printed.Black(x, y);
                    b += graphics.Black(x, y);
                }
            if (n < least || (a == 0 && b == 0)) continue;
            ++s.blocks;
            s.differing += std::abs(a - b) * 5 > n;
        }
    return s;
}

// Away from the text the printed page agrees with the graphics print:
// every block with ink on either page, the text's surroundings left out,
// has the same share of black within 0.2.
void ExpectPageAsDrawn(const pcltest::PclPage &printed, const pcltest::PclPage &graphics,
                       const std::vector<uint8_t> &near) {
    ASSERT_EQ(printed.width, graphics.width);
    ASSERT_EQ(printed.height, graphics.height);
    const RECT page{0, 0, graphics.width, graphics.height};
    const BlockShares s = CompareBlocks(printed, graphics, page, near, false, 64);
    EXPECT_LE(s.differing, 2 + s.blocks / 100) << "blocks that differ, of " << s.blocks;
}

// The text in `box` prints as `drawn` shows it (the graphics print, or the
// text's place in black when all text prints black), judged by its ink:
// over the glyphs' place the printed ink's share of black is the drawn
// one's within 0.1; the text's surroundings (those the page's blocks leave
// out) agree block by block as the page's blocks do; and nowhere in the
// box does ink print that the drawing has nothing of within 2 pixels.
// The runs the printer notes there paint their pattern's white too, as
// GDI's text does: no ink shows that on white paper.
void ExpectTextAsDrawn(const pcltest::PclPage &printed, const pcltest::PclPage &drawn,
                       const pcltest::PclPage &glyphs, const std::vector<uint8_t> &near, const RECT &box) {
    ASSERT_EQ(printed.width, glyphs.width);
    ASSERT_EQ(printed.height, glyphs.height);
    const auto inBox = [&](int32_t x, int32_t y) {
        return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
    };
    size_t count = 0, want = 0, got = 0;
    pcltest::PclPage inked;  // the printed ink in the box
    inked.Reset(printed.width, printed.height);
    for (int32_t y = std::max<LONG>(box.top, 0); y < std::min<LONG>(box.bottom, glyphs.height); ++y)
        for (int32_t x = std::max<LONG>(box.left, 0); x < std::min<LONG>(box.right, glyphs.width); ++x) {
            if (glyphs.Black(x, y)) {
                ++count;
                want += drawn.Black(x, y);
                got += printed.Black(x, y);
            }
            if (printed.Black(x, y)) inked.Set(x, y, true);
        }
    ASSERT_GT(count, 1000u) << "no text in the box";
    EXPECT_NEAR(static_cast<double>(got) / count, static_cast<double>(want) / count, 0.1) << "the ink's share";
    const BlockShares s = CompareBlocks(printed, drawn, box, near, true, 64);
    EXPECT_LE(s.differing, 2 + s.blocks / 100) << "blocks around the glyphs that differ, of " << s.blocks;
    EXPECT_LT(ov910test::InkNotIn(inked, drawn, 2), 20u) << "ink where the drawing has none within 2 pixels";
    for (const pcltest::PclTextMark &m : printed.text) {
        if (inBox(m.x, m.y)) {
            EXPECT_TRUE(m.whitePaints) << "its white leaves what lies below";
        }
    }
}

}  // namespace

namespace {

// White fills print white, erasing what lies below, black fills black and
// grey fills as a grey: on a black bar, opaque text on a white and on a
// grey background (GDI's default background mode), a white and a grey
// rectangle and a white blt; beside the bar white text opaque on black.
TEST_F(Shades, WhiteAndGreyFillsPrintAsDrawn) {
    const COLORREF grey = RGB(128, 128, 128);
    const Drawing draw = [&](HDC dc, const Ask &ask) {
        if (ask.part == Part::All) {
            SelectObject(dc, GetStockObject(BLACK_BRUSH));
            PatBlt(dc, 200, 200, 3200, 900, PATCOPY);
        }
        HFONT font = Font(ask.face, ask.ttOnly);
        HGDIOBJ old = SelectObject(dc, font);
        Line(dc, ask, 300, 320, u"Opaque text on white", 0, OPAQUE, 0xFFFFFF);
        Line(dc, ask, 300, 620, u"Opaque text on grey", 0, OPAQUE, grey);
        Line(dc, ask, 300, 1400, u"White on black", 0xFFFFFF, OPAQUE, 0);
        SelectObject(dc, old);
        DeleteObject(font);
        if (ask.part == Part::All) {
            HBRUSH white = CreateSolidBrush(0xFFFFFF), shade = CreateSolidBrush(grey);
            const RECT a{2000, 250, 2400, 600}, b{2000, 700, 2400, 1050};
            FillRect(dc, &a, white);
            FillRect(dc, &b, shade);
            PatBlt(dc, 2600, 250, 400, 350, WHITENESS);
            DeleteObject(white);
            DeleteObject(shade);
        }
    };
    const Drawn d = GraphicsPrints(draw, true);
    for (const Road &road : kRoads) {
        SCOPED_TRACE(road.name);
        const pcltest::PclPage printed = Printed(
            road.journaled, [&](DM_AREA &a) { a.iGraphicsMode = road.graphicsMode; },
            [&](HDC dc) { draw(dc, Ask{u"Arial", false, Part::All}); });
        ExpectPageAsDrawn(printed, d.graphics, d.near);
        for (const RECT &box : {RECT{250, 300, 3400, 500}, RECT{250, 600, 3400, 800}, RECT{250, 1380, 3400, 1580}})
            ExpectTextAsDrawn(printed, d.graphics, d.glyphs, d.near, box);
    }
}

// Grey and coloured text prints in the grey of its colour, in printer
// fonts and downloaded outlines and bitmaps alike, as the graphics print
// shows it; with "print all text as black" it prints black.
TEST_F(Shades, GreyTextPrintsInItsShadeUnlessAllTextIsBlack) {
    const Drawing draw = [](HDC dc, const Ask &ask) {
        HFONT font = Font(ask.face, ask.ttOnly);
        HGDIOBJ old = SelectObject(dc, font);
        Line(dc, ask, 300, 300, u"Grey text HHHH", RGB(128, 128, 128), TRANSPARENT);
        Line(dc, ask, 300, 600, u"Red text HHHH", RGB(255, 0, 0), TRANSPARENT);
        SelectObject(dc, old);
        DeleteObject(font);
    };
    const Drawn drawings[] = {GraphicsPrints(draw, false), GraphicsPrints(draw, true)};
    for (const Face &face : kFaces) {
        const Drawn &d = drawings[face.printerFont];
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
                    [&](HDC dc) { draw(dc, Ask{face.face, false, Part::All}); });
                for (const RECT &box : {RECT{250, 280, 3400, 480}, RECT{250, 580, 3400, 780}})
                    ExpectTextAsDrawn(printed, black ? d.glyphs : d.graphics, d.glyphs, d.near, box);
            }
        }
    }
}

// Opaque text turned by an angle PCL's print directions do not reach, white
// on black: the background box and the text print as drawn on every road.
TEST_F(Shades, OpaqueTurnedTextPrintsItsBackgroundAndItsText) {
    const Drawing draw = [](HDC dc, const Ask &ask) {
        HFONT font = Font(ask.face, ask.ttOnly, 30);
        HGDIOBJ old = SelectObject(dc, font);
        Line(dc, ask, 1000, 2000, u"White on black", 0xFFFFFF, OPAQUE, 0);
        SelectObject(dc, old);
        DeleteObject(font);
    };
    const Drawn drawings[] = {GraphicsPrints(draw, false), GraphicsPrints(draw, true)};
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
    const Drawn &trueType = drawings[0];
    EXPECT_NEAR(static_cast<double>(trueType.graphics.CountBlack()) + trueType.glyphs.CountBlack(), box, box * 0.05)
        << "the graphics print's box";
    for (const Face &face : kFaces) {
        const Drawn &d = drawings[face.printerFont];
        for (const Road &road : kRoads) {
            SCOPED_TRACE(std::string(face.name) + ", " + road.name);
            const pcltest::PclPage printed = Printed(
                road.journaled,
                [&](DM_AREA &a) {
                    a.iGraphicsMode = road.graphicsMode;
                    a.dm.dmTTOption = face.ttOption;
                },
                [&](HDC dc) { draw(dc, Ask{face.face, false, Part::All}); });
            ExpectPageAsDrawn(printed, d.graphics, d.near);
            ExpectTextAsDrawn(printed, d.graphics, d.glyphs, d.near, RECT{900, 1300, 3000, 2150});
        }
    }
}

// A table's text keeps to its clip, its opaque box and its underline too,
// as the screen shows it: text in a cell clipped by a region, its opaque
// box the whole row, leaves the grey cells beside it grey (also when the
// region holds another cell of the row); opaque and underlined text that
// starts left of its clipped cell leaves the cell on its left as it was;
// cells shaded by their own opaque box, clipped to it, with text running
// past them leave the white between them white; and an opaque box
// narrower than its text leaves the grey past it grey.  On raster pages
// the opaque boxes and underlines used to be filled unclipped, through the
// journal text filled its own background past its opaque box, and on
// pages printed in bands text clipped by IntersectClipRect below the first
// band printed nothing.
TEST_F(Shades, OpaqueTextKeepsToItsClip) {
    const COLORREF grey = RGB(180, 180, 180), light = RGB(220, 220, 220), white = RGB(255, 255, 255);
    const auto draw = [&](HDC dc, const char16_t *face) {
        HBRUSH shade = CreateSolidBrush(grey);
        HFONT font = Font(face, false);
        HGDIOBJ old = SelectObject(dc, font);
        const auto text = [&](LONG x, LONG y, UINT options, const RECT *box, const std::u16string &s) {
            ExtTextOutW(dc, x, y, options, box, s.c_str(), static_cast<UINT>(s.size()), nullptr);
        };
        // The row's opaque box, from a cell clipped by a region: the cell
        // alone, and the cell with the row's last one.
        for (const bool apart : {false, true}) {
            const LONG y = apart ? 1300 : 100;
            for (const LONG x : {100, 1300, 1900}) {
                const RECT r{x, y, x + 600, y + 200};
                FillRect(dc, &r, shade);
            }
            HRGN cell = CreateRectRgn(700, y, 1300, y + 200);
            if (apart) {
                HRGN last = CreateRectRgn(1900, y, 2500, y + 200);
                CombineRgn(cell, cell, last, RGN_OR);
                DeleteObject(last);
            }
            SelectClipRgn(dc, cell);
            SetBkMode(dc, TRANSPARENT);
            SetBkColor(dc, white);
            const RECT row{100, y, 2500, y + 200};
            text(720, y + 50, ETO_OPAQUE, &row, u"In its cell");
            SelectClipRgn(dc, nullptr);
            DeleteObject(cell);
        }
        // Opaque text from left of its cell.
        const RECT beside{100, 400, 700, 600};
        FillRect(dc, &beside, shade);
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, 700, 400, 1300, 600);
        SetBkMode(dc, OPAQUE);
        text(450, 450, 0, nullptr, u"From the left cell");
        RestoreDC(dc, saved);
        // Shaded cells with text running past them.
        SetBkMode(dc, TRANSPARENT);
        SetBkColor(dc, light);
        for (const LONG x : {100, 800, 1500}) {
            const RECT c{x, 700, x + 500, 900};
            text(x + 20, 750, ETO_CLIPPED | ETO_OPAQUE, &c, u"Runs past its cell");
        }
        // An opaque box narrower than its text, on grey.
        const RECT under{100, 1000, 1900, 1200};
        FillRect(dc, &under, shade);
        SetBkColor(dc, white);
        const RECT box{100, 1000, 600, 1200};
        text(120, 1050, ETO_OPAQUE, &box, u"Runs past its box");
        // Underlined text from left of its cell.
        HFONT underlined = Font(face, false, 0, true);
        SelectObject(dc, underlined);
        IntersectClipRect(dc, 700, 1600, 1300, 1800);
        text(450, 1650, 0, nullptr, u"Underlined from the left");
        SelectClipRgn(dc, nullptr);
        SelectObject(dc, old);
        DeleteObject(underlined);
        DeleteObject(font);
        DeleteObject(shade);
    };
    const struct {
        const char *name;
        RECT box;
    } regions[] = {
        {"the cell left of the row's text", RECT{100, 100, 700, 300}},
        {"the row's text", RECT{700, 100, 1300, 300}},
        {"the cell right of the row's text", RECT{1300, 100, 1900, 300}},
        {"the row's last cell", RECT{1900, 100, 2500, 300}},
        {"the cell left of the row's text, the last cell clipped in", RECT{100, 1300, 700, 1500}},
        {"the row's text, the last cell clipped in", RECT{700, 1300, 1300, 1500}},
        {"the cell right of the row's text, the last cell clipped in", RECT{1300, 1300, 1900, 1500}},
        {"the row's last cell, clipped in", RECT{1900, 1300, 2500, 1500}},
        {"the cell left of the clipped text", RECT{100, 400, 700, 600}},
        {"the clipped text", RECT{700, 400, 1300, 600}},
        {"the first shaded cell", RECT{100, 700, 600, 900}},
        {"past the first shaded cell", RECT{600, 700, 800, 900}},
        {"the second shaded cell", RECT{800, 700, 1300, 900}},
        {"past the second shaded cell", RECT{1300, 700, 1500, 900}},
        {"the third shaded cell", RECT{1500, 700, 2000, 900}},
        {"past the third shaded cell", RECT{2000, 700, 2600, 900}},
        {"the narrow box", RECT{100, 1000, 600, 1200}},
        {"past the narrow box", RECT{620, 1040, 880, 1160}},
        {"below the underlined text, left of its cell", RECT{440, 1700, 700, 1800}},
        {"the underlined text", RECT{700, 1600, 1300, 1800}},
    };
    const ov910test::ScreenShades screen(2600, 1900, [&](HDC dc) { draw(dc, u"Liberation Sans"); });
    // Raster pages printed directly go once more in bands shorter than a
    // line of text, so that every clipped call crosses a band's edge.
    HDC ic = CreateICW(nullptr, kPrinter, nullptr, nullptr);
    const size_t bandBytes = (static_cast<size_t>(GetDeviceCaps(ic, HORZRES)) + 7) / 8 * 96;
    DeleteDC(ic);
    for (const Face &face : kFaces) {
        for (const Road &road : kRoads) {
            for (const bool banded : {false, true}) {
                if (banded && (road.journaled || road.graphicsMode != 0)) continue;
                SCOPED_TRACE(std::string(face.name) + ", " + road.name + (banded ? ", in bands" : ""));
                plat::SetBitmapByteLimit(banded ? bandBytes : 0);
                const pcltest::PclPage printed = Printed(
                    road.journaled,
                    [&](DM_AREA &a) {
                        a.iGraphicsMode = road.graphicsMode;
                        a.dm.dmTTOption = face.ttOption;
                    },
                    [&](HDC dc) { draw(dc, face.face); });
                plat::SetBitmapByteLimit(0);
                for (const auto &r : regions)
                    EXPECT_NEAR(Darkness(printed, r.box), screen.Darkness(r.box), 0.03) << r.name;
            }
        }
    }
}

}  // namespace

namespace {

// A box drawn over text covers it: a form's names and numbers, each
// blacked out after it was drawn (FillRect with the stock black brush, a
// Rectangle with a black brush, PatBlt BLACKNESS, a wide black pen), in
// printer fonts and downloaded faces, at 10, 12 and 16 points, opaque and
// transparent, print as solid boxes with no dot of the text showing.  On
// raster pages the dots drawn after a printer's text were sent only
// outside the engine's glyphs, whose shapes the printer's letters do not
// match, so the letters showed through as white outlines.
TEST_F(Shades, BoxesDrawnOverTextHideIt) {
    const char16_t *const faces[] = {u"Arial", u"Times New Roman", u"Courier", u"Liberation Serif", u"DejaVu Sans"};
    const LONG points[] = {10, 12, 16};
    const int modes[] = {OPAQUE, TRANSPARENT};
    enum Way { Fill, Rect, Blackness, Pen };
    const Way ways[] = {Fill, Rect, Blackness, Pen};
    struct Cell {
        std::string name;
        RECT box;
    };
    std::vector<Cell> cells;
    const auto draw = [&](HDC dc) {
        const bool noted = cells.empty();
        LONG y = 150;
        for (const char16_t *face : faces) {
            for (const LONG pt : points) {
                HFONT font = CreateFontW(-pt * 600 / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
                HGDIOBJ old = SelectObject(dc, font);
                for (const int mode : modes) {
                    LONG x = 100, height = 0;
                    for (const Way way : ways) {
                        const std::u16string text = way % 2 ? u"0412-7738" : u"Ida Berg";
                        SetBkMode(dc, mode);
                        SetTextAlign(dc, TA_TOP | TA_LEFT);
                        TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
                        SIZE extent{};
                        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
                        const RECT box{x - 8, y - 8, x + extent.cx + 8, y + extent.cy + 8};
                        height = extent.cy;
                        switch (way) {
                        case Fill:
                            FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                            break;
                        case Rect: {
                            HGDIOBJ brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
                            Rectangle(dc, box.left, box.top, box.right, box.bottom);
                            SelectObject(dc, brush);
                            break;
                        }
                        case Blackness:
                            PatBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, BLACKNESS);
                            break;
                        case Pen: {
                            HPEN pen = CreatePen(PS_SOLID, box.bottom - box.top, 0);
                            HGDIOBJ was = SelectObject(dc, pen);
                            MoveToEx(dc, box.left, (box.top + box.bottom) / 2, nullptr);
                            LineTo(dc, box.right, (box.top + box.bottom) / 2);
                            SelectObject(dc, was);
                            DeleteObject(pen);
                            break;
                        }
                        }
                        if (noted) {
                            static const char *const wayNames[] = {"FillRect", "Rectangle", "BLACKNESS", "wide pen"};
                            cells.push_back({plat::to_utf8(face) + " " + std::to_string(pt) + " pt, " +
                                                 (mode == OPAQUE ? "opaque, " : "transparent, ") + wayNames[way],
                                             box});
                        }
                        x += 1150;
                    }
                    y += height + 50;
                }
                SelectObject(dc, old);
                DeleteObject(font);
            }
        }
    };
    for (const Road &road : kRoads) {
        SCOPED_TRACE(road.name);
        const pcltest::PclPage printed = Printed(
            road.journaled, [&](DM_AREA &a) { a.iGraphicsMode = road.graphicsMode; }, draw);
        ASSERT_EQ(cells.size(), 120u);
        int showing = 0;
        for (const Cell &c : cells) {
            // Inside the box's edges, which a wide pen may round by a dot.
            const RECT inside{c.box.left + 2, c.box.top + 2, c.box.right - 2, c.box.bottom - 2};
            const double dark = Darkness(printed, inside);
            if (dark < 1.0) {
                ++showing;
                ADD_FAILURE() << c.name << ": " << dark << " black inside its box";
            }
        }
        EXPECT_EQ(showing, 0) << "boxes the text shows through";
    }
}

}  // namespace
