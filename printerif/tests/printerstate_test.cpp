// Pages drawn after calls that leave the printer in a state of their own,
// on the same page and on the page before: a clipped cell (text sent as
// HP-GL/2 labels, placing pixels on the grid's centres), a clipped fill
// (an HP-GL/2 window) and an image (an opaque source).  The printer keeps
// such state until it is set again, so whatever is drawn after them must
// set what it relies on: lines and frames drawn after text, turned text,
// and text over a dark ground or a picture print as the same calls draw
// in a memory bitmap, on every road.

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

// A photograph's worth of greys: a `cx` by `cy` 24-bit DIB, bottom-up, dark
// towards its lower left.
struct Photo {
    BITMAPINFO info{};
    std::vector<BYTE> bits;
    Photo(int cx, int cy) {
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = cx;
        info.bmiHeader.biHeight = cy;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        const size_t stride = (static_cast<size_t>(cx) * 3 + 3) / 4 * 4;
        bits.assign(stride * cy, 0);
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x) {
                BYTE *p = bits.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
                const double light = 0.15 + 0.6 * (x + y) / (cx + cy) + 0.1 * std::sin(x * 0.7) * std::cos(y * 0.5);
                p[0] = static_cast<BYTE>(std::lround(255 * std::min(light + 0.1, 1.0)));
                p[1] = static_cast<BYTE>(std::lround(255 * light));
                p[2] = static_cast<BYTE>(std::lround(255 * std::max(light - 0.1, 0.0)));
            }
    }
    void Put(HDC dc, const RECT &at) const {
        StretchDIBits(dc, at.left, at.top, at.right - at.left, at.bottom - at.top, 0, 0, info.bmiHeader.biWidth,
                      info.bmiHeader.biHeight, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    }
};

HFONT Font(const char16_t *face, LONG points, LONG degrees = 0, LONG weight = FW_NORMAL, bool underlined = false) {
    return CreateFontW(-points * 600 / 72, 0, degrees * 10, degrees * 10, weight, 0, underlined, 0, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
}

void Text(HDC dc, HFONT font, LONG x, LONG y, const std::u16string &s, COLORREF colour, int mode) {
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, colour);
    SetBkColor(dc, 0xFFFFFF);
    SetBkMode(dc, mode);
    TextOutW(dc, x, y, s.c_str(), static_cast<int>(s.size()));
    SelectObject(dc, old);
}

// The calls that leave printer state, all above y 950.
struct Before {
    const char *name;
    std::function<void(HDC, const char16_t *face)> draw;
};
const Before kBefore[] = {
    {"a clipped cell",
     [](HDC dc, const char16_t *face) {
         HFONT font = Font(face, 11);
         HGDIOBJ old = SelectObject(dc, font);
         SetBkMode(dc, OPAQUE);
         const RECT cell{100, 100, 500, 260};
         ExtTextOutW(dc, 120, 150, ETO_CLIPPED, &cell, u"A cell's text cut by it", 23, nullptr);
         SelectObject(dc, old);
         DeleteObject(font);
     }},
    {"a clipped fill",
     [](HDC dc, const char16_t *) {
         const int saved = SaveDC(dc);
         IntersectClipRect(dc, 200, 300, 900, 700);
         HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
         HGDIOBJ old = SelectObject(dc, grey);
         Ellipse(dc, 100, 250, 1000, 800);
         SelectObject(dc, old);
         DeleteObject(grey);
         RestoreDC(dc, saved);
     }},
    {"an image", [](HDC dc, const char16_t *) { Photo(60, 40).Put(dc, RECT{1200, 100, 2100, 700}); }},
};

// What such state hurts, all below y 1000: turned titles (first, as
// axis titles come after their plot), a table whose grid and a frame are
// drawn after its text, an underlined word, text over a dark ground, a
// grey ground and a picture, and opaque text in an elliptic clip.
void DrawAfter(HDC dc, const char16_t *face) {
    for (const LONG degrees : {30, 45}) {
        HFONT turned = Font(face, 14, degrees, FW_BOLD);
        Text(dc, turned, degrees == 30 ? 150 : 1000, 2500, u"Axis title", 0, TRANSPARENT);
        DeleteObject(turned);
    }
    HFONT cells = Font(face, 11);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            Text(dc, cells, 112 + col * 500, 1001 + row * 100, u"Cell " + std::u16string(1, u'1' + row * 3 + col),
                 0, OPAQUE);
    // The cells' opaque boxes are a little taller than their rows: the
    // grid's lines run through them.
    HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    for (int i = 0; i <= 3; ++i) {
        MoveToEx(dc, 100, 1000 + i * 100, nullptr);
        LineTo(dc, 1601, 1000 + i * 100);
        MoveToEx(dc, 100 + i * 500, 1000, nullptr);
        LineTo(dc, 100 + i * 500, 1301);
    }
    Text(dc, cells, 130, 1530, u"Framed", 0, TRANSPARENT);
    HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 100, 1500, 500, 1660);
    SelectObject(dc, brush);
    SelectObject(dc, pen);
    HFONT underlined = Font(face, 11, 0, FW_NORMAL, true);
    Text(dc, underlined, 700, 1530, u"Underlined", 0, TRANSPARENT);
    HBRUSH dark = CreateSolidBrush(RGB(40, 40, 90)), grey = CreateSolidBrush(RGB(128, 128, 128));
    const RECT slide{1800, 1000, 3000, 1400}, ground{1800, 1500, 3000, 1900};
    FillRect(dc, &slide, dark);
    FillRect(dc, &ground, grey);
    DeleteObject(dark);
    DeleteObject(grey);
    HFONT title = Font(face, 28, 0, FW_BOLD);
    Text(dc, title, 1850, 1080, u"Slide title", 0xFFFFFF, TRANSPARENT);
    Text(dc, title, 1850, 1580, u"Over grey", 0, TRANSPARENT);
    Photo(60, 40).Put(dc, RECT{1800, 2000, 3000, 2800});
    Text(dc, title, 1850, 2150, u"Caption", 0xFFFFFF, TRANSPARENT);
    Text(dc, title, 1850, 2450, u"Caption", 0, TRANSPARENT);
    DeleteObject(title);
    // Opaque text in a downloaded face inside an elliptic clip path, over
    // grey: on raster pages its box is filled row by row.
    HBRUSH shade = CreateSolidBrush(RGB(128, 128, 128));
    const RECT oval{100, 2900, 1700, 3300};
    FillRect(dc, &oval, shade);
    DeleteObject(shade);
    BeginPath(dc);
    Ellipse(dc, oval.left, oval.top, oval.right, oval.bottom);
    EndPath(dc);
    SelectClipPath(dc, RGN_COPY);
    HFONT downloaded = Font(u"DejaVu Sans", 14);
    Text(dc, downloaded, 300, 3040, u"In an ellipse", 0, OPAQUE);
    SelectClipRgn(dc, nullptr);
    DeleteObject(downloaded);
    DeleteObject(underlined);
    DeleteObject(cells);
}

struct Region {
    const char *name;
    RECT box;
    double tolerance;
};
const Region kRegions[] = {
    {"the grid's top line", {100, 1000, 1600, 1001}, 0.05},
    {"the grid's second line", {100, 1100, 1600, 1101}, 0.05},
    {"the grid's bottom line", {100, 1300, 1600, 1301}, 0.05},
    {"the grid's left line", {100, 1000, 101, 1300}, 0.05},
    {"the grid's second column line", {600, 1000, 601, 1300}, 0.05},
    {"the frame's top", {100, 1500, 500, 1501}, 0.05},
    {"the frame's bottom", {100, 1659, 500, 1660}, 0.05},
    {"the underlined word", {680, 1480, 1300, 1700}, 0.03},
    {"the title turned by 30 degrees", {100, 1900, 1000, 2560}, 0.012},
    {"the title turned by 45 degrees", {950, 1800, 1750, 2560}, 0.012},
    {"the white title on its dark ground", {1800, 1000, 3000, 1400}, 0.04},
    {"the text on its grey ground", {1800, 1500, 3000, 1900}, 0.04},
    {"the white caption over the picture", {1800, 2100, 3000, 2300}, 0.04},
    {"the black caption over the picture", {1800, 2400, 3000, 2600}, 0.04},
    {"the opaque text in the ellipse", {320, 3060, 1100, 3150}, 0.04},
    {"the ground below the opaque text", {700, 3200, 1100, 3260}, 0.04},
};

class PrinterState : public JobFixture {
protected:
    // The pages of one job of `pages` drawn through GDI, as the printer
    // prints them.
    std::vector<pcltest::PclPage> PrintPages(const Road &road, const std::vector<std::function<void(HDC)>> &pages) {
        StorePrinterSettings([&](PS_AREA &ps) { ps.fEnableCharSubst = road.journaled ? 1 : 0; });
        const std::vector<BYTE> dm = Devmode([&](DM_AREA &a) { a.iGraphicsMode = road.graphicsMode; });
        pcltest::PclDecodeOptions o = PageOptions(kPrinter, dm);
        o.drawText = true;
        o.drawLines = true;
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
        EXPECT_NE(dc, nullptr);
        if (dc == nullptr)
            return {};
        DOCINFOW di{sizeof di, u"State", nullptr, nullptr, 0};
        EXPECT_GT(StartDocW(dc, &di), 0);
        for (const auto &draw : pages) {
            EXPECT_GT(StartPage(dc), 0);
            draw(dc);
            EXPECT_GT(EndPage(dc), 0);
        }
        EXPECT_GT(EndDoc(dc), 0);
        DeleteDC(dc);
        plat::WaitForStartedProcesses(30000);
        const std::string stream = ReadAll(plat::spooler::LastJobFile());
        const pcltest::PclDecodeResult r = pcltest::DecodePcl(stream, o);
        EXPECT_TRUE(r.ok()) << r.errors.front();
        EXPECT_EQ(r.pages.size(), pages.size());
        return r.pages;
    }
};

// Each call that leaves printer state, then the drawing it used to hurt on
// the same page and on the next.  Before: once HP-GL/2 had placed pixels
// on the grid's centres, lines drawn after text printed one dot shorter
// and narrower on raster pages (one-dot rules not at all, and so the
// row-by-row box of opaque text in an elliptic clip); after the image,
// text over a dark ground or a picture printed its characters' cells
// white on vector pages; after the clipped fill, turned text was cut by
// the fill's window on vector pages.
TEST_F(PrinterState, DrawingAfterCallsThatLeaveStatePrintsAsDrawn) {
    const ov910test::ScreenShades screen(3100, 3300, [](HDC dc) {
        for (const Before &b : kBefore)
            b.draw(dc, u"Liberation Sans");
        DrawAfter(dc, u"Liberation Sans");
    });
    for (const Before &before : kBefore) {
        for (const Road &road : kRoads) {
            // The call and what it hurts on one page, then the call alone,
            // then what it hurts on the page after.
            const std::vector<pcltest::PclPage> pages = PrintPages(
                road, {[&](HDC dc) {
                           before.draw(dc, u"Arial");
                           DrawAfter(dc, u"Arial");
                       },
                       [&](HDC dc) { before.draw(dc, u"Arial"); }, [](HDC dc) { DrawAfter(dc, u"Arial"); }});
            for (const size_t i : {0, 2}) {
                if (i >= pages.size())
                    break;
                SCOPED_TRACE(std::string(before.name) + (i == 0 ? " on the same page, " : " on the page before, ") +
                             road.name);
                for (const Region &r : kRegions)
                    EXPECT_NEAR(Darkness(pages[i], r.box), screen.Darkness(r.box), r.tolerance) << r.name;
            }
        }
    }
}

}  // namespace
