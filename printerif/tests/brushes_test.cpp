// Brushes and pens drawn through GDI on the printer, printed directly and
// journaled, in raster and vector pages: the page a PCL 5e printer prints
// from the job (the test interpreter, lines and edges drawn) against what
// the same calls draw in a memory bitmap, as the screen shows them.  Each
// region is judged by its printed share of black against the darkness
// the bitmap shows there.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "job_fixture.h"
#include "pcl_decoder.h"
#include "printed_pages.h"
#include "screen_pages.h"

namespace {

// A drawing: GDI calls made the same way on the printer and on the
// screen, all within the page's first `cx` by `cy` pixels.
struct Drawing {
    LONG cx, cy;
    std::function<void(HDC)> draw;
};

// `lines` lines `step` pixels apart in the pen of the DC: across `along`,
// each along the page, and across `down`, each down it.
void DrawStrips(HDC dc, const RECT &along, const RECT &down, LONG lines, LONG step) {
    for (LONG i = 0; i < lines; ++i) {
        MoveToEx(dc, along.left, along.top + i * step, nullptr);
        LineTo(dc, along.right, along.top + i * step);
        MoveToEx(dc, down.left + i * step, down.top, nullptr);
        LineTo(dc, down.left + i * step, down.bottom);
    }
}

class Brushes : public JobFixture {
protected:
    // The page a drawing prints on a road.
    pcltest::PclPage Printed(const Road &road, const Drawing &d) {
        StorePrinterSettings([&](PS_AREA &ps) { ps.fEnableCharSubst = road.journaled ? 1 : 0; });
        const std::vector<BYTE> dm = Devmode([&](DM_AREA &a) { a.iGraphicsMode = road.graphicsMode; });
        pcltest::PclDecodeOptions o = PageOptions(kPrinter, dm);
        o.drawLines = true;
        EXPECT_GE(o.pageWidth, d.cx);
        EXPECT_GE(o.pageHeight, d.cy);
        const Job job = Print(dm, d.draw);
        EXPECT_TRUE(job.printed) << job.error;
        return OnlyPage(job.stream, o);
    }

    // Every region prints on every road as the screen shows it.
    void ExpectAsOnScreen(const Drawing &d, const std::vector<Region> &regions) {
        const ov910test::ScreenShades screen(d.cx, d.cy, d.draw);
        for (const Road &road : kRoads) {
            const pcltest::PclPage page = Printed(road, d);
            for (const Region &r : regions)
                EXPECT_NEAR(Darkness(page, r.box), screen.Darkness(r.box), r.tolerance)
                    << r.name << ", " << road.name;
        }
    }
};

// Dashed, dotted and dash-dotted cosmetic pens print their dashes, along
// the page and down it, in either background mode.  Their dashes are
// longer on the printer than on the screen (a style unit is a 25th of an
// inch there), so each line is long enough for its share of ink to tell.
TEST_F(Brushes, StyledPensPrintTheirDashes) {
    constexpr DWORD kStyles[] = {PS_DASH, PS_DOT, PS_DASHDOT};
    constexpr const char *kNames[] = {"dashed", "dotted", "dash-dotted"};
    constexpr LONG kLength = 2400, kLines = 20, kStep = 3, kAcross = kLines * kStep;
    // Strips of lines: along the page from (100, 100), down it from
    // (2700, 100); one for each style and mode.
    const auto along = [](int mode, size_t style) {
        const LONG top = 100 + (mode * 3 + static_cast<LONG>(style)) * 100;
        return RECT{100, top, 100 + kLength, top + kAcross};
    };
    const auto down = [](int mode, size_t style) {
        const LONG left = 2700 + (mode * 3 + static_cast<LONG>(style)) * 100;
        return RECT{left, 100, left + kAcross, 100 + kLength};
    };
    const Drawing d{3400, 2600, [&](HDC dc) {
                        for (int mode = 0; mode < 2; ++mode) {
                            SetBkMode(dc, mode == 0 ? OPAQUE : TRANSPARENT);
                            for (size_t s = 0; s < std::size(kStyles); ++s) {
                                HPEN pen = CreatePen(static_cast<int>(kStyles[s]), 1, 0);
                                HGDIOBJ old = SelectObject(dc, pen);
                                DrawStrips(dc, along(mode, s), down(mode, s), kLines, kStep);
                                SelectObject(dc, old);
                                DeleteObject(pen);
                            }
                        }
                    }};
    std::vector<Region> regions;
    for (int mode = 0; mode < 2; ++mode)
        for (size_t s = 0; s < std::size(kStyles); ++s) {
            const std::string name = std::string(kNames[s]) + (mode == 0 ? ", opaque" : ", transparent");
            regions.push_back(Region{name + ", along the page", along(mode, s), 0.03});
            regions.push_back(Region{name + ", down the page", down(mode, s), 0.03});
        }
    ExpectAsOnScreen(d, regions);
}

// Thin (cosmetic) pens of a grey or a colour print in their shade, solid
// and dashed, along the page and down it: light grids and grey rules.  On
// journaled raster pages they used to print black.  The lines lie three
// pixels apart, so that a strip's lines meet every row and column of the
// printer's dither; lines of a wide pen as far apart make a band of its
// shade.
TEST_F(Brushes, ThinPensPrintInTheirShade) {
    struct Colour {
        const char *name;
        COLORREF rgb;
    };
    constexpr Colour kColours[] = {
        {"grey 128", RGB(128, 128, 128)},
        {"grey 192", RGB(192, 192, 192)},
        {"red", RGB(255, 0, 0)},
        {"light blue", RGB(120, 160, 220)},
    };
    struct Style {
        const char *name;
        int style, width;
    };
    constexpr Style kStyles[] = {
        {"solid, width 0", PS_SOLID, 0},
        {"solid, width 1", PS_SOLID, 1},
        {"dashed", PS_DASH, 1},
        {"dotted", PS_DOT, 1},
        {"solid, width 3", PS_SOLID, 3},
    };
    constexpr LONG kLength = 2000, kLines = 32, kStep = 3, kPitch = 100;
    const auto along = [](size_t strip) {
        const LONG top = 100 + static_cast<LONG>(strip) * kPitch;
        return RECT{100, top, 100 + kLength, top + kLines * kStep};
    };
    const auto down = [](size_t strip) {
        const LONG left = 2300 + static_cast<LONG>(strip) * kPitch;
        return RECT{left, 100, left + kLines * kStep, 100 + kLength};
    };
    constexpr size_t kStrips = std::size(kColours) * std::size(kStyles);
    const Drawing d{2300 + static_cast<LONG>(kStrips) * kPitch + 100, 100 + kLength + 100, [&](HDC dc) {
                        for (size_t c = 0; c < std::size(kColours); ++c)
                            for (size_t s = 0; s < std::size(kStyles); ++s) {
                                const size_t strip = c * std::size(kStyles) + s;
                                HPEN pen = CreatePen(kStyles[s].style, kStyles[s].width, kColours[c].rgb);
                                HGDIOBJ old = SelectObject(dc, pen);
                                DrawStrips(dc, along(strip), down(strip), kLines, kStep);
                                SelectObject(dc, old);
                                DeleteObject(pen);
                            }
                    }};
    std::vector<Region> regions;
    for (size_t c = 0; c < std::size(kColours); ++c)
        for (size_t s = 0; s < std::size(kStyles); ++s) {
            const size_t strip = c * std::size(kStyles) + s;
            const std::string name = std::string(kColours[c].name) + ", " + kStyles[s].name;
            regions.push_back(Region{name + ", along the page", along(strip), 0.03});
            regions.push_back(Region{name + ", down the page", down(strip), 0.03});
        }
    ExpectAsOnScreen(d, regions);
}

// Wide (geometric) pens of the dashed styles print their dashes, with
// flat ends, along the page and down it: a style unit is the pen's width,
// a user style's entries are logical units, and under a mapping of two
// pixels a unit the dashes stretch with the pen.  The screen shows the
// dashes GDI makes: each line's share of ink, its first dash black and
// its first gap white.
TEST_F(Brushes, GeometricStyledPensPrintTheirDashes) {
    // Each pen draws a line along the page from (100, 100 + 40 i) and one
    // down it from (2500 + 40 i, 100), 8 pixels wide; the length is a whole
    // number of every pattern.
    constexpr LONG kLength = 2304, kWidth = 8, kApart = 40;
    struct Pen {
        const char *name;
        DWORD style;
        DWORD width;                // logical units
        std::vector<DWORD> entries;  // PS_USERSTYLE
        LONG viewport, window;      // device pixels to logical units
        std::vector<LONG> dashes;   // on the page, in pixels: dash, gap, ...
    };
    const std::vector<Pen> pens = {
        {"dashed", PS_DASH, 8, {}, 1, 1, {24, 8}},
        {"dotted", PS_DOT, 8, {}, 1, 1, {8, 8}},
        {"dash-dotted", PS_DASHDOT, 8, {}, 1, 1, {24, 8, 8, 8}},
        {"dash-dot-dotted", PS_DASHDOTDOT, 8, {}, 1, 1, {24, 8, 8, 8, 8, 8}},
        {"user-styled", PS_USERSTYLE, 8, {20, 12}, 1, 1, {20, 12}},
        {"dashed, mapped", PS_DASH, 4, {}, 2, 1, {24, 8}},
        {"dotted, mapped", PS_DOT, 4, {}, 2, 1, {8, 8}},
        {"user-styled, mapped", PS_USERSTYLE, 4, {20, 12}, 2, 1, {40, 24}},
    };
    // The lines of pen i.
    const auto lines = [](HDC dc, const Pen &p, size_t i) {
        const int saved = SaveDC(dc);
        SetMapMode(dc, MM_ANISOTROPIC);
        SetViewportExtEx(dc, p.viewport, p.viewport, nullptr);
        SetWindowExtEx(dc, p.window, p.window, nullptr);
        const LOGBRUSH black{BS_SOLID, 0, 0};
        HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | p.style, p.width, &black,
                                static_cast<DWORD>(p.entries.size()), p.entries.empty() ? nullptr : p.entries.data());
        EXPECT_NE(pen, nullptr) << p.name;
        SelectObject(dc, pen);
        const auto logical = [&](LONG v) { return v * p.window / p.viewport; };
        const LONG at = static_cast<LONG>(i) * kApart;
        MoveToEx(dc, logical(100), logical(100 + at), nullptr);
        LineTo(dc, logical(100 + kLength), logical(100 + at));
        MoveToEx(dc, logical(2500 + at), logical(100), nullptr);
        LineTo(dc, logical(2500 + at), logical(100 + kLength));
        RestoreDC(dc, saved);
        DeleteObject(pen);
    };
    // The box of a line's part from `from` to `to` pixels along it, a
    // pixel within its edges.
    const auto along = [](size_t i, LONG from, LONG to) {
        const LONG at = static_cast<LONG>(i) * kApart;
        return RECT{100 + from, 100 + at - kWidth / 2 + 1, 100 + to, 100 + at + kWidth / 2 - 1};
    };
    const auto down = [](size_t i, LONG from, LONG to) {
        const LONG at = static_cast<LONG>(i) * kApart;
        return RECT{2500 + at - kWidth / 2 + 1, 100 + from, 2500 + at + kWidth / 2 - 1, 100 + to};
    };
    const LONG cx = 2500 + static_cast<LONG>(pens.size()) * kApart + 100, cy = 100 + kLength + 100;
    const Drawing d{cx, cy, [&](HDC dc) {
                        for (size_t i = 0; i < pens.size(); ++i) lines(dc, pens[i], i);
                    }};
    // The regions of a line, each a little within its dash or gap.
    struct Part {
        std::string name;
        LONG from, to;
        double darkness;  // what GDI draws there
        double tolerance;
    };
    std::vector<Region> regions;
    std::vector<double> expected;
    for (size_t i = 0; i < pens.size(); ++i) {
        const Pen &p = pens[i];
        LONG period = 0, ink = 0;
        for (size_t k = 0; k < p.dashes.size(); ++k) {
            period += p.dashes[k];
            if (k % 2 == 0) ink += p.dashes[k];
        }
        const Part parts[] = {
            {"the line", 0, kLength, static_cast<double>(ink) / period, 0.04},
            {"its first dash", 2, p.dashes[0] - 2, 1, 0.1},
            {"its first gap", p.dashes[0] + 2, p.dashes[0] + p.dashes[1] - 2, 0, 0.1},
        };
        for (const Part &part : parts) {
            const std::string name = std::string(p.name) + ", " + part.name;
            regions.push_back(Region{name + ", along the page", along(i, part.from, part.to), part.tolerance});
            regions.push_back(Region{name + ", down the page", down(i, part.from, part.to), part.tolerance});
            expected.insert(expected.end(), 2, part.darkness);
        }
    }
    const ov910test::ScreenShades screen(d.cx, d.cy, d.draw);
    for (size_t r = 0; r < regions.size(); ++r)
        EXPECT_NEAR(screen.Darkness(regions[r].box), expected[r], 0.02) << regions[r].name << ", on the screen";
    ExpectAsOnScreen(d, regions);

    // Dashes finer than a pixel make a whole line on the screen and on
    // raster pages, direct and journaled.  (The printer's line types on
    // vector pages keep their dashes at least two pixels long.)
    const Pen fine{"finer than a pixel", PS_USERSTYLE, 80, {1, 1}, 1, 10, {}};
    const Drawing whole{cx, cy, [&](HDC dc) { lines(dc, fine, 0); }};
    const ov910test::ScreenShades wholeOnScreen(cx, cy, whole.draw);
    const RECT boxes[] = {along(0, 0, kLength), down(0, 0, kLength)};
    for (const RECT &box : boxes) EXPECT_NEAR(wholeOnScreen.Darkness(box), 1, 0.02) << fine.name << ", on the screen";
    for (const Road &road : kRoads) {
        if (road.graphicsMode != 0) continue;
        const pcltest::PclPage page = Printed(road, whole);
        for (const RECT &box : boxes) EXPECT_NEAR(Darkness(page, box), 1, 0.04) << fine.name << ", " << road.name;
    }
}

// Dashes and gaps longer than GDI's pens take on the device (65,535
// pixels) are pens GDI accepts: the job prints on every road, and a dash
// or gap longer than the page covers the line as far as it reaches.  In
// tenths of a millimetre a user style of {30000, 30000} makes a 10 cm line
// one dash, and {300, 30000} a 3 cm dash and then nothing; a stock dashed
// pen 25,000 pixels wide (its dash three times that) covers the band of its
// line down the whole page, and so does a pen whose dash passes four
// billion pixels.  Journaled, such pens used to lose the job, and the last
// printed nothing.
TEST_F(Brushes, DashesLongerThanThePagePrintAsTheLineTheyCover) {
    // A device box that prints black or white, found by the drawing on
    // the printer's DC.  The printer's line types on vector pages hold a
    // dash as a whole percent of a pattern of bounded length, too coarse
    // for a 3 cm dash in a pattern of 3 m: that one is judged on raster
    // pages.
    struct Box {
        std::string name;
        RECT box;
        bool black;
        bool rasterOnly = false;
    };
    using Boxes = std::vector<Box>;
    // The device pixels of a logical rectangle, `in` pixels within its
    // edges.
    const auto device = [](HDC dc, RECT r, LONG in) {
        LPtoDP(dc, reinterpret_cast<POINT *>(&r), 2);
        return RECT{std::min(r.left, r.right) + in, std::min(r.top, r.bottom) + in,
                    std::max(r.left, r.right) - in, std::max(r.top, r.bottom) - in};
    };
    const auto line = [](HDC dc, HPEN pen, POINT from, POINT to) {
        ASSERT_NE(pen, nullptr);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, from.x, from.y, nullptr);
        LineTo(dc, to.x, to.y);
        SelectObject(dc, old);
        DeleteObject(pen);
    };
    const LOGBRUSH black{BS_SOLID, 0, 0};
    const std::pair<const char *, std::function<void(HDC, Boxes &)>> cases[] = {
        {"user styles in tenths of a millimetre",
         [&](HDC dc, Boxes &b) {
             const int saved = SaveDC(dc);
             SetMapMode(dc, MM_LOMETRIC);
             const DWORD whole[] = {30000, 30000}, first[] = {300, 30000};
             const DWORD style = PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT;
             line(dc, ExtCreatePen(style, 4, &black, 2, whole), {200, -300}, {1200, -300});
             line(dc, ExtCreatePen(style, 4, &black, 2, first), {200, -600}, {1200, -600});
             b = {{"the 10 cm dash", device(dc, RECT{200, -298, 1200, -302}, 2), true},
                  {"beside the lines", device(dc, RECT{200, -350, 1200, -550}, 0), false},
                  {"the 3 cm dash", device(dc, RECT{200, -598, 500, -602}, 2), true, true},
                  {"the long gap", device(dc, RECT{500, -590, 1200, -610}, 2), false, true}};
             RestoreDC(dc, saved);
         }},
        {"a stock dashed pen 25,000 pixels wide",
         [&](HDC dc, Boxes &b) {
             line(dc, ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 25000, &black, 0, nullptr),
                  {1000, 1500}, {2000, 1500});
             b = {{"its band", RECT{1004, 100, 1996, 3000}, true},
                  {"beside its band", RECT{2100, 100, 3000, 3000}, false}};
         }},
        {"a user-styled dash of five billion pixels",
         [&](HDC dc, Boxes &b) {
             const int saved = SaveDC(dc);
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowExtEx(dc, 1, 1, nullptr);
             SetViewportExtEx(dc, 100000, 100000, nullptr);
             const DWORD style[] = {50000, 1};
             line(dc, ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 1, &black, 2, style), {0, 0},
                  {1, 0});
             RestoreDC(dc, saved);
             b = {{"the page", RECT{100, 100, 3000, 3000}, true}};
         }},
    };
    for (const auto &c : cases) {
        for (const Road &road : kRoads) {
            SCOPED_TRACE(std::string(c.first) + ", " + road.name);
            Boxes boxes;
            const pcltest::PclPage page = Printed(road, Drawing{3000, 3000, [&](HDC dc) { c.second(dc, boxes); }});
            ASSERT_FALSE(boxes.empty());
            for (const Box &b : boxes) {
                if (b.rasterOnly && road.graphicsMode != 0) continue;
                EXPECT_NEAR(Darkness(page, b.box), b.black ? 1 : 0, 0.02) << b.name;
            }
        }
    }
}

// Cases drawn in cells side by side, each once in GDI's opaque background
// mode (the upper row) and once in the transparent one (the lower row).
struct Case {
    const char *name;
    // Draws the case with its cell's corner at (x, y).
    std::function<void(HDC, LONG x, LONG y)> draw;
    // Regions within the cell.
    std::vector<std::pair<const char *, RECT>> regions;
};
constexpr LONG kCell = 500;

Drawing InBothModes(const std::vector<Case> &cases) {
    return Drawing{static_cast<LONG>(cases.size()) * kCell + 100, 2 * kCell + 100, [cases](HDC dc) {
                       for (int row = 0; row < 2; ++row) {
                           SetBkMode(dc, row == 0 ? OPAQUE : TRANSPARENT);
                           for (size_t i = 0; i < cases.size(); ++i) {
                               const int saved = SaveDC(dc);
                               cases[i].draw(dc, 100 + static_cast<LONG>(i) * kCell, 100 + row * kCell);
                               RestoreDC(dc, saved);
                           }
                       }
                   }};
}

std::vector<Region> RegionsInBothModes(const std::vector<Case> &cases, double tolerance) {
    std::vector<Region> out;
    for (int row = 0; row < 2; ++row)
        for (size_t i = 0; i < cases.size(); ++i)
            for (const auto &[name, r] : cases[i].regions) {
                const LONG x = 100 + static_cast<LONG>(i) * kCell, y = 100 + row * kCell;
                out.push_back(Region{std::string(cases[i].name) + ", " + name + (row == 0 ? ", opaque" : ", transparent"),
                                     RECT{x + r.left, y + r.top, x + r.right, y + r.bottom}, tolerance});
            }
    return out;
}

// Shapes filled with a brush of a colour, outlined in the selected pen.
void Shape(HDC dc, COLORREF colour, const std::function<void()> &shape) {
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ old = SelectObject(dc, brush);
    shape();
    SelectObject(dc, old);
    DeleteObject(brush);
}

void Backdrop(HDC dc, COLORREF colour, const RECT &r) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Polygons in device points from the cell's corner.
void Poly(HDC dc, LONG x, LONG y, std::vector<POINT> pts) {
    for (POINT &p : pts) p = POINT{p.x + x, p.y + y};
    Polygon(dc, pts.data(), static_cast<int>(pts.size()));
}

// A star of `n` points around (cx, cy), as one outline (with equal radii
// a polygon of 2n corners).
std::vector<POINT> Star(LONG cx, LONG cy, int n, double outer, double inner) {
    std::vector<POINT> pts;
    for (int i = 0; i < 2 * n; ++i) {
        const double a = M_PI * i / n - M_PI / 2, r = i % 2 ? inner : outer;
        pts.push_back(POINT{cx + static_cast<LONG>(std::lround(r * std::cos(a))),
                            cy + static_cast<LONG>(std::lround(r * std::sin(a)))});
    }
    return pts;
}

// Solid colours fill as their shade in either background mode: shapes on
// a dark slide, a grey star on a black disc, a light rectangle over its
// shadow, a highlighter (a mask pen) over words, and a light pen over
// black.  In the transparent mode the fills used to leave the dither
// cell's white dots to what lay below (the shapes printing nearly as dark
// as the slide), and on vector pages the highlighter and the light pen
// printed nothing.
TEST_F(Brushes, SolidFillsPrintTheirShadeInEitherBackgroundMode) {
    const COLORREF slide = RGB(20, 30, 110);
    const std::vector<Case> cases = {
        {"a callout on a slide",
         [&](HDC dc, LONG x, LONG y) {
             Backdrop(dc, slide, RECT{x, y, x + 450, y + 450});
             Shape(dc, RGB(255, 255, 200), [&] {
                 Poly(dc, x, y, {{50, 50}, {400, 50}, {400, 300}, {200, 300}, {120, 400}, {140, 300}, {50, 300}});
             });
         },
         {{"inside", RECT{100, 100, 350, 250}}}},
        {"an ellipse on a slide",
         [&](HDC dc, LONG x, LONG y) {
             Backdrop(dc, slide, RECT{x, y, x + 450, y + 450});
             Shape(dc, RGB(200, 220, 255), [&] { Ellipse(dc, x + 50, y + 50, x + 400, y + 400); });
         },
         {{"inside", RECT{150, 150, 300, 300}}}},
        {"a hexagon on a slide",
         [&](HDC dc, LONG x, LONG y) {
             Backdrop(dc, slide, RECT{x, y, x + 450, y + 450});
             Shape(dc, RGB(220, 220, 220), [&] { Poly(dc, x, y, Star(225, 225, 3, 180, 180)); });
         },
         {{"inside", RECT{150, 150, 300, 300}}}},
        {"a grey star on a black disc",
         [&](HDC dc, LONG x, LONG y) {
             Shape(dc, RGB(0, 0, 0), [&] { Ellipse(dc, x + 25, y + 25, x + 425, y + 425); });
             Shape(dc, RGB(128, 128, 128), [&] { Poly(dc, x, y, Star(225, 225, 5, 180, 80)); });
         },
         {{"its middle", RECT{195, 195, 255, 255}}}},
        {"a rectangle after its shadow",
         [&](HDC dc, LONG x, LONG y) {
             Shape(dc, RGB(64, 64, 64), [&] { Rectangle(dc, x + 80, y + 80, x + 420, y + 420); });
             Shape(dc, RGB(235, 235, 235), [&] { Rectangle(dc, x + 50, y + 50, x + 390, y + 390); });
         },
         {{"over the shadow", RECT{120, 120, 360, 360}}}},
        {"a highlighter over words",
         [&](HDC dc, LONG x, LONG y) {
             for (LONG row : {100, 160}) PatBlt(dc, x + 50, y + row, 350, 40, BLACKNESS);
             SetROP2(dc, R2_MASKPEN);
             SelectObject(dc, GetStockObject(NULL_PEN));
             Shape(dc, RGB(170, 170, 170), [&] { Rectangle(dc, x + 30, y + 60, x + 420, y + 400); });
         },
         {{"on the words", RECT{60, 105, 390, 135}}, {"beside them", RECT{60, 250, 390, 380}}}},
        {"a white dotted pen over black",
         [&](HDC dc, LONG x, LONG y) {
             Backdrop(dc, RGB(0, 0, 0), RECT{x, y, x + 450, y + 450});
             HPEN pen = CreatePen(PS_DOT, 1, RGB(255, 255, 255));
             HGDIOBJ old = SelectObject(dc, pen);
             for (LONG row = 50; row < 400; row += 3) {
                 MoveToEx(dc, x + 25, y + row, nullptr);
                 LineTo(dc, x + 425, y + row);
             }
             SelectObject(dc, old);
             DeleteObject(pen);
         },
         {{"under the lines", RECT{25, 50, 425, 398}}}},
    };
    ExpectAsOnScreen(InBothModes(cases), RegionsInBothModes(cases, 0.05));
}

// Fills with a hatched brush selected, by `fill`.
void Hatched(HDC dc, int hatch, COLORREF colour, const std::function<void(HBRUSH)> &fill) {
    HBRUSH brush = CreateHatchBrush(hatch, colour);
    HGDIOBJ old = SelectObject(dc, brush);
    fill(brush);
    SelectObject(dc, old);
    DeleteObject(brush);
}

// Hatched brushes print their lines in their colour's shade and, in the
// opaque mode, their gaps in the background colour's, as the screen shows
// them, by FillRect and by a shape; in the transparent mode the gaps
// leave what lies below, FillRect's too, and lines lighter than what lies
// below show on it.  On raster pages a grey hatch used to print nothing
// (the nearer of black and white for its lines) and a grey background
// white; on vector pages a hatch's gaps in the transparent mode printed
// the background colour's shade, its light lines over black nothing, and
// a hatch under a mask pen nothing in the transparent mode.
TEST_F(Brushes, HatchedBrushesPrintAsTheScreenShowsThem) {
    const auto fillRect = [](HDC dc, LONG x, LONG y, int hatch, COLORREF colour) {
        Hatched(dc, hatch, colour, [&](HBRUSH b) {
            const RECT r{x + 25, y + 25, x + 425, y + 425};
            FillRect(dc, &r, b);
        });
    };
    const RECT inside{50, 50, 400, 400};
    const std::vector<Case> cases = {
        {"a cross-hatch by FillRect",
         [&](HDC dc, LONG x, LONG y) { fillRect(dc, x, y, HS_DIAGCROSS, RGB(0, 0, 0)); },
         {{"inside", inside}}},
        {"a cross-hatch by Ellipse",
         [&](HDC dc, LONG x, LONG y) {
             Hatched(dc, HS_DIAGCROSS, RGB(0, 0, 0), [&](HBRUSH) { Ellipse(dc, x + 25, y + 25, x + 425, y + 425); });
         },
         {{"inside", RECT{125, 125, 325, 325}}}},
        {"a cross-hatch over black",
         [&](HDC dc, LONG x, LONG y) {
             Backdrop(dc, RGB(0, 0, 0), RECT{x, y, x + 450, y + 450});
             fillRect(dc, x, y, HS_DIAGCROSS, RGB(0, 0, 0));
         },
         {{"inside", inside}}},
        {"a grey cross", [&](HDC dc, LONG x, LONG y) { fillRect(dc, x, y, HS_CROSS, RGB(128, 128, 128)); },
         {{"inside", inside}}},
        {"lines on a grey background",
         [&](HDC dc, LONG x, LONG y) {
             SetBkColor(dc, RGB(160, 160, 160));
             Hatched(dc, HS_HORIZONTAL, RGB(0, 0, 0),
                     [&](HBRUSH) { Rectangle(dc, x + 25, y + 25, x + 425, y + 425); });
         },
         {{"inside", inside}}},
        {"a white cross-hatch over black by FillRect",
         [&](HDC dc, LONG x, LONG y) {
             Backdrop(dc, RGB(0, 0, 0), RECT{x, y, x + 450, y + 450});
             fillRect(dc, x, y, HS_DIAGCROSS, RGB(255, 255, 255));
         },
         {{"inside", inside}}},
        {"a grey cross over black by Polygon",
         [&](HDC dc, LONG x, LONG y) {
             Backdrop(dc, RGB(0, 0, 0), RECT{x, y, x + 450, y + 450});
             SelectObject(dc, GetStockObject(NULL_PEN));
             Hatched(dc, HS_CROSS, RGB(128, 128, 128),
                     [&](HBRUSH) { Poly(dc, x, y, {{25, 25}, {425, 25}, {425, 425}, {25, 425}}); });
         },
         {{"inside", inside}}},
        {"a cross under a mask pen",
         [&](HDC dc, LONG x, LONG y) {
             SetROP2(dc, R2_MASKPEN);
             SelectObject(dc, GetStockObject(NULL_PEN));
             Hatched(dc, HS_CROSS, RGB(0, 0, 0), [&](HBRUSH) { Rectangle(dc, x + 25, y + 25, x + 425, y + 425); });
         },
         {{"inside", inside}}},
        {"a white hatch in a black-edged ellipse over black",
         [&](HDC dc, LONG x, LONG y) {
             Backdrop(dc, RGB(0, 0, 0), RECT{x, y, x + 450, y + 450});
             Hatched(dc, HS_BDIAGONAL, RGB(255, 255, 255),
                     [&](HBRUSH) { Ellipse(dc, x + 25, y + 25, x + 425, y + 425); });
         },
         {{"inside", RECT{125, 125, 325, 325}}}},
    };
    ExpectAsOnScreen(InBothModes(cases), RegionsInBothModes(cases, 0.05));
}

// A wide pen of a hatched brush draws its hatch along its lines, in
// either background mode, as the screen shows it: black and grey cross
// hatches, and one on a grey background colour.  On vector pages it used
// to print a solid band of the hatch's lines' shade (1.00 where the
// screen shows 0.23), and journaled its gaps white on the grey background
// (0.23 where the screen shows 0.52).
TEST_F(Brushes, AWideHatchedPenDrawsItsHatch) {
    const auto lines = [](COLORREF colour) {
        return [colour](HDC dc, LONG x, LONG y) {
            const LOGBRUSH cross{BS_HATCHED, colour, HS_CROSS};
            HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 80, &cross, 0, nullptr);
            HGDIOBJ old = SelectObject(dc, pen);
            for (LONG row : {100, 225, 350}) {
                MoveToEx(dc, x + 25, y + row, nullptr);
                LineTo(dc, x + 425, y + row);
            }
            SelectObject(dc, old);
            DeleteObject(pen);
        };
    };
    const auto onGrey = [&](HDC dc, LONG x, LONG y) {
        SetBkColor(dc, RGB(160, 160, 160));
        lines(RGB(0, 0, 0))(dc, x, y);
    };
    const std::vector<Case> cases = {
        {"black", lines(RGB(0, 0, 0)), {{"a line's band", RECT{50, 195, 400, 255}}}},
        {"grey", lines(RGB(128, 128, 128)), {{"a line's band", RECT{50, 195, 400, 255}}}},
        {"black on a grey background", onGrey, {{"a line's band", RECT{50, 195, 400, 255}}}},
    };
    ExpectAsOnScreen(InBothModes(cases), RegionsInBothModes(cases, 0.05));
}

// A hatch drawn with a mask pen in the opaque mode masks what lies below
// with its lines and with its gaps in the background colour, as the
// screen shows it: a light hatch over black leaves it black, and a black
// hatch on a grey background greys the white below its gaps.  The mask
// pen's operation is the one the transparent mode fills hatches with; on
// vector pages its hatch used to print its lines light over black and its
// gaps white, as a transparent hatch's.
TEST_F(Brushes, AHatchUnderAMaskPenInTheOpaqueModeMasksWithItsGapsToo) {
    const Drawing d{1100, 600, [](HDC dc) {
                        SetBkMode(dc, OPAQUE);
                        SetROP2(dc, R2_MASKPEN);
                        SelectObject(dc, GetStockObject(NULL_PEN));
                        Backdrop(dc, RGB(0, 0, 0), RECT{100, 100, 550, 550});
                        Hatched(dc, HS_DIAGCROSS, RGB(255, 255, 255),
                                [&](HBRUSH) { Rectangle(dc, 125, 125, 525, 525); });
                        SetBkColor(dc, RGB(128, 128, 128));
                        Hatched(dc, HS_HORIZONTAL, RGB(0, 0, 0), [&](HBRUSH) { Rectangle(dc, 625, 125, 1025, 525); });
                    }};
    ExpectAsOnScreen(d, {{"a light hatch over black", RECT{150, 150, 500, 500}, 0.05},
                         {"a black hatch on grey over white", RECT{650, 150, 1000, 500}, 0.05}});
}

}  // namespace

// Pale hatches print their lines in their shade, as light as the screen
// shows them yet never vanishing: every hatch style in greys down to the
// palest and in pale colours, filled by FillRect in either background
// mode, each judged over a whole number of the printer's patterns.  (The
// palest grey prints the darker by the printer's first dither step.)  The
// horizontal, vertical and cross hatches of greys 210 and lighter used to
// print nothing on vector pages and their diagonals twice their shade;
// on raster pages the cross hatches of greys 230 and lighter printed
// nothing and the other pale hatches up to eight times their shade.
TEST_F(Brushes, PaleHatchesPrintTheirLinesInTheirShade) {
    struct Style {
        const char *name;
        int hatch;
    };
    const Style styles[] = {{"horizontal", HS_HORIZONTAL}, {"vertical", HS_VERTICAL},
                            {"forward diagonal", HS_FDIAGONAL}, {"backward diagonal", HS_BDIAGONAL},
                            {"cross", HS_CROSS}, {"diagonal cross", HS_DIAGCROSS}};
    struct Shade {
        const char *name;
        COLORREF colour;
    };
    const Shade shades[] = {{"grey 254", RGB(254, 254, 254)}, {"grey 245", RGB(245, 245, 245)},
                            {"grey 230", RGB(230, 230, 230)}, {"grey 210", RGB(210, 210, 210)},
                            {"grey 190", RGB(190, 190, 190)}, {"grey 96", RGB(96, 96, 96)},
                            {"pale yellow", RGB(255, 255, 190)}, {"pale blue", RGB(200, 220, 255)}};
    constexpr int kModes[] = {OPAQUE, TRANSPARENT};
    // Fills of kFill pixels kStep apart, judged in their middle kJudged:
    // six of the printer's patterns (and 24 of the screen's) across.
    constexpr LONG kStep = 260, kFill = 240, kJudged = 192;
    const auto fill = [&](size_t style, size_t row) {
        const LONG x = 100 + static_cast<LONG>(style) * kStep, y = 100 + static_cast<LONG>(row) * kStep;
        return RECT{x, y, x + kFill, y + kFill};
    };
    const size_t rows = std::size(kModes) * std::size(shades);
    const Drawing d{100 + static_cast<LONG>(std::size(styles)) * kStep, 100 + static_cast<LONG>(rows) * kStep,
                    [&](HDC dc) {
                        for (size_t m = 0; m < std::size(kModes); ++m) {
                            SetBkMode(dc, kModes[m]);
                            for (size_t g = 0; g < std::size(shades); ++g)
                                for (size_t s = 0; s < std::size(styles); ++s)
                                    Hatched(dc, styles[s].hatch, shades[g].colour, [&](HBRUSH b) {
                                        const RECT r = fill(s, m * std::size(shades) + g);
                                        FillRect(dc, &r, b);
                                    });
                        }
                    }};
    const ov910test::ScreenShades screen(d.cx, d.cy, d.draw);
    for (const Road &road : kRoads) {
        const pcltest::PclPage page = Printed(road, d);
        for (size_t m = 0; m < std::size(kModes); ++m)
            for (size_t g = 0; g < std::size(shades); ++g)
                for (size_t s = 0; s < std::size(styles); ++s) {
                    const RECT r = fill(s, m * std::size(shades) + g);
                    const LONG in = (kFill - kJudged) / 2;
                    const RECT box{r.left + in, r.top + in, r.left + in + kJudged, r.top + in + kJudged};
                    const double shown = screen.Darkness(box), printed = Darkness(page, box);
                    const std::string name = std::string(styles[s].name) + " in " + shades[g].name +
                                             (kModes[m] == OPAQUE ? ", opaque, " : ", transparent, ") + road.name;
                    EXPECT_NEAR(printed, shown, 0.1 * shown + 0.0015) << name;
                    EXPECT_GE(printed, 0.5 * shown) << name;
                }
    }
}

// A hatch's gaps print the shade of a grey background colour in the
// opaque mode, whatever the hatch's lines and whichever way they run:
// black and white lines of every style on greys, filled by FillRect and
// each judged over a whole number of the printer's patterns.  On vector
// pages the gaps used to print darker under the horizontal, vertical and
// cross hatches and lighter under the diagonal ones (white crosses on grey
// 160 printing 0.34 where the screen shows 0.29).
TEST_F(Brushes, HatchGapsPrintTheBackgroundsShade) {
    constexpr int kStyles[] = {HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS};
    constexpr BYTE kGreys[] = {100, 160, 200};
    constexpr COLORREF kLines[] = {RGB(0, 0, 0), RGB(255, 255, 255)};
    // Fills of kFill pixels kStep apart, judged in their middle kJudged:
    // six of the printer's patterns across.
    constexpr LONG kStep = 260, kFill = 240, kJudged = 192;
    const auto fill = [&](size_t style, size_t row) {
        const LONG x = 100 + static_cast<LONG>(style) * kStep, y = 100 + static_cast<LONG>(row) * kStep;
        return RECT{x, y, x + kFill, y + kFill};
    };
    const auto judged = [&](size_t style, size_t row) {
        const RECT r = fill(style, row);
        const LONG in = (kFill - kJudged) / 2;
        return RECT{r.left + in, r.top + in, r.left + in + kJudged, r.top + in + kJudged};
    };
    const size_t rows = std::size(kGreys) * std::size(kLines);
    const Drawing d{100 + static_cast<LONG>(std::size(kStyles)) * kStep, 100 + static_cast<LONG>(rows) * kStep,
                    [&](HDC dc) {
                        for (size_t g = 0; g < std::size(kGreys); ++g) {
                            SetBkColor(dc, RGB(kGreys[g], kGreys[g], kGreys[g]));
                            for (size_t l = 0; l < std::size(kLines); ++l)
                                for (size_t s = 0; s < std::size(kStyles); ++s)
                                    Hatched(dc, kStyles[s], kLines[l], [&](HBRUSH b) {
                                        const RECT r = fill(s, g * std::size(kLines) + l);
                                        FillRect(dc, &r, b);
                                    });
                        }
                    }};
    std::vector<Region> regions;
    for (size_t g = 0; g < std::size(kGreys); ++g)
        for (size_t l = 0; l < std::size(kLines); ++l)
            for (size_t s = 0; s < std::size(kStyles); ++s)
                regions.push_back(Region{"style " + std::to_string(kStyles[s]) + (l == 0 ? ", black" : ", white") +
                                             " lines on grey " + std::to_string(kGreys[g]),
                                         judged(s, g * std::size(kLines) + l), 0.03});
    ExpectAsOnScreen(d, regions);
}

namespace {

// A packed DIB of `width` by `height` pixels, top-down: its header, its
// colour table and rows of `bpp`-bit values, each row padded to 4 bytes;
// `value(x, y)` gives a pixel's colour (32 and 24 bits) or its index.
std::vector<BYTE> PackedDib(LONG width, LONG height, WORD bpp, const std::vector<RGBQUAD> &table,
                            const std::function<DWORD(LONG, LONG)> &value) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = -height;
    h.biPlanes = 1;
    h.biBitCount = bpp;
    h.biCompression = BI_RGB;
    h.biClrUsed = static_cast<DWORD>(table.size());
    const size_t stride = (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
    std::vector<BYTE> dib(sizeof h + table.size() * sizeof(RGBQUAD) + stride * static_cast<size_t>(height), 0);
    std::memcpy(dib.data(), &h, sizeof h);
    if (!table.empty())
        std::memcpy(dib.data() + sizeof h, table.data(), table.size() * sizeof(RGBQUAD));
    BYTE *bits = dib.data() + sizeof h + table.size() * sizeof(RGBQUAD);
    for (LONG y = 0; y < height; ++y) {
        BYTE *row = bits + static_cast<size_t>(y) * stride;
        for (LONG x = 0; x < width; ++x) {
            const DWORD v = value(x, y);
            switch (bpp) {
            case 1: row[x / 8] |= static_cast<BYTE>((v & 1) << (7 - x % 8)); break;
            case 4: row[x / 2] |= static_cast<BYTE>((v & 15) << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = static_cast<BYTE>(v); break;
            default:  // 0x00RRGGBB, stored blue first
                for (WORD c = 0; c < bpp / 8 && c < 3; ++c) row[x * (bpp / 8) + c] = static_cast<BYTE>(v >> (8 * c));
            }
        }
    }
    return dib;
}

DWORD Rgb32(COLORREF c) { return static_cast<DWORD>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c); }
RGBQUAD Quad(COLORREF c) { return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0}; }

}  // namespace

// Pattern brushes of pale pixels print them in their shade, as light as
// the screen shows them yet never vanishing: DIB patterns of every depth
// of one-pixel lines four pixels apart, a monochrome bitmap drawn in a
// pale text colour and a pale checker of two pixels, filled by FillRect
// after a clipped grey fill, a hatch and a grey image have set the
// printer's patterns; a mid-grey and a dark pattern print as they did.
// Each is judged over a whole number of the printer's patterns.
TEST_F(Brushes, PalePatternBrushesPrintInTheirShade) {
    const COLORREF white = RGB(255, 255, 255), paleBlue = RGB(200, 220, 255);
    const auto down = [](LONG x, LONG) { return x % 4 == 0; };
    const auto across = [](LONG, LONG y) { return y % 4 == 0; };
    // A DIB pattern of 8 x 8 pixels: `ink` where `on`, else white.
    const auto dib = [&](WORD bpp, COLORREF ink, const std::function<bool(LONG, LONG)> &on) {
        const bool indexed = bpp <= 8;
        return PackedDib(8, 8, bpp, indexed ? std::vector<RGBQUAD>{Quad(white), Quad(ink)} : std::vector<RGBQUAD>{},
                         [&](LONG x, LONG y) -> DWORD {
                             return on(x, y) ? (indexed ? 1 : Rgb32(ink)) : (indexed ? 0 : Rgb32(white));
                         });
    };
    // A 32-bit checker of 2 x 2 pixels, `ink` top left and bottom right.
    const auto checker = [&](COLORREF ink) {
        return PackedDib(2, 2, 32, {}, [&](LONG x, LONG y) { return Rgb32((x + y) % 2 != 0 ? white : ink); });
    };
    struct Pattern {
        const char *name;
        std::vector<BYTE> dib;  // empty: a monochrome bitmap
        COLORREF text;          // the monochrome bitmap's ink
    };
    const Pattern patterns[] = {
        {"32-bit lines of grey 200 down the page", dib(32, RGB(200, 200, 200), down), 0},
        {"32-bit lines of grey 220 across the page", dib(32, RGB(220, 220, 220), across), 0},
        {"32-bit lines of pale blue down the page", dib(32, paleBlue, down), 0},
        {"24-bit lines of grey 210 across the page", dib(24, RGB(210, 210, 210), across), 0},
        {"8-bit lines of grey 230 down the page", dib(8, RGB(230, 230, 230), down), 0},
        {"4-bit lines of pale blue across the page", dib(4, paleBlue, across), 0},
        {"1-bit lines of grey 200 down the page", dib(1, RGB(200, 200, 200), down), 0},
        {"a monochrome grid in a pale text colour", {}, RGB(210, 210, 210)},
        {"a pale checker of two pixels", checker(RGB(220, 220, 220)), 0},
        {"a mid-grey checker of two pixels", checker(RGB(128, 128, 128)), 0},
        {"dark lines two pixels wide", dib(32, RGB(40, 40, 40), [](LONG x, LONG) { return x % 4 < 2; }), 0},
    };
    // Fills of kFill pixels kStep apart, judged in their middle kJudged:
    // six of the printer's patterns across.
    constexpr LONG kStep = 260, kFill = 240, kJudged = 192, kColumns = 4;
    const auto fill = [&](size_t i) {
        const LONG x = 100 + static_cast<LONG>(i % kColumns) * kStep;
        const LONG y = 400 + static_cast<LONG>(i / kColumns) * kStep;
        return RECT{x, y, x + kFill, y + kFill};
    };
    const size_t rows = (std::size(patterns) + kColumns - 1) / kColumns;
    const Drawing d{100 + kColumns * kStep, 400 + static_cast<LONG>(rows) * kStep, [&](HDC dc) {
                        // State the patterns follow: clipped grey text, a clipped grey
                        // fill, a hatch and a grey image.
                        SetTextColor(dc, RGB(128, 128, 128));
                        const RECT words{1000, 100, 1040, 300};
                        ExtTextOutW(dc, 1000, 150, ETO_CLIPPED, &words, u"Patterns", 8, nullptr);
                        HRGN clip = CreateRectRgn(100, 100, 300, 300);
                        SelectClipRgn(dc, clip);
                        Backdrop(dc, RGB(160, 160, 160), RECT{50, 50, 350, 350});
                        SelectClipRgn(dc, nullptr);
                        DeleteObject(clip);
                        Hatched(dc, HS_CROSS, RGB(100, 100, 100), [&](HBRUSH b) {
                            const RECT r{400, 100, 600, 300};
                            FillRect(dc, &r, b);
                        });
                        const std::vector<BYTE> image =
                            PackedDib(64, 64, 24, {}, [](LONG x, LONG) { return Rgb32(RGB(x * 4, x * 4, x * 4)); });
                        StretchDIBits(dc, 700, 100, 200, 200, 0, 0, 64, 64,
                                      image.data() + sizeof(BITMAPINFOHEADER),
                                      reinterpret_cast<const BITMAPINFO *>(image.data()), DIB_RGB_COLORS, SRCCOPY);
                        for (size_t i = 0; i < std::size(patterns); ++i) {
                            const Pattern &p = patterns[i];
                            HBITMAP mono = nullptr;
                            HBRUSH brush;
                            if (p.dib.empty()) {
                                // Lines down and across four pixels apart: the
                                // 0 bits, which take the text colour.
                                BYTE bits[8 * 2] = {};
                                for (LONG y = 0; y < 8; ++y) bits[y * 2] = y % 4 == 0 ? 0x00 : 0x77;
                                mono = CreateBitmap(8, 8, 1, 1, bits);
                                brush = CreatePatternBrush(mono);
                                SetTextColor(dc, p.text);
                                SetBkColor(dc, white);
                            } else {
                                brush = CreateDIBPatternBrushPt(p.dib.data(), DIB_RGB_COLORS);
                            }
                            EXPECT_NE(brush, nullptr) << p.name;
                            const RECT r = fill(i);
                            FillRect(dc, &r, brush);
                            DeleteObject(brush);
                            if (mono) DeleteObject(mono);
                        }
                    }};
    const ov910test::ScreenShades screen(d.cx, d.cy, d.draw);
    for (const Road &road : kRoads) {
        const pcltest::PclPage page = Printed(road, d);
        for (size_t i = 0; i < std::size(patterns); ++i) {
            const RECT r = fill(i);
            const LONG in = (kFill - kJudged) / 2;
            const RECT box{r.left + in, r.top + in, r.left + in + kJudged, r.top + in + kJudged};
            const double shown = screen.Darkness(box), printed = Darkness(page, box);
            const std::string name = std::string(patterns[i].name) + ", " + road.name;
            EXPECT_NEAR(printed, shown, 0.1 * shown + 0.0015) << name;
            EXPECT_GE(printed, 0.5 * shown) << name;
        }
    }
}
