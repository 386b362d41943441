// Pages drawn through GDI on a printer DC and what the printer prints of
// them: the job that reaches the printer (on the journaled road the one
// the journal player prints), drawn by the test interpreter with its
// text, and the ink of such pages measured against the graphics print of
// the same drawing (the engine's own glyph bitmaps on a raster page).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "job_stream.h"
#include "pcl_decoder.h"
#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/spooler.h"

namespace ov910test {

// Prints one page drawn by `draw` on a printer DC of `printer` with
// `devmode`; the job that reached the printer.
inline std::string PrintGdiPage(const char16_t *printer, const std::vector<BYTE> &devmode,
                                const std::function<void(HDC)> &draw) {
    HDC dc = CreateDCW(nullptr, printer, nullptr, reinterpret_cast<const DEVMODEW *>(devmode.data()));
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (!dc)
        return {};
    DOCINFOW doc{sizeof(DOCINFOW), u"Text", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &doc), 0) << GetLastError();
    EXPECT_GT(StartPage(dc), 0);
    draw(dc);
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0) << GetLastError();
    DeleteDC(dc);
    return ReadFileBytes(plat::spooler::LastJobFile());
}

// The first page a printer prints of `job`, after the jobs `before` (which
// leave it their permanent fonts); a white page when nothing printed.
inline pcltest::PclPage PrintedPage(const std::string &job, const std::string &before = {}) {
    pcltest::PclDecodeOptions o;
    o.drawText = true;
    pcltest::PclDecodeResult r = pcltest::DecodePcl(before + job, o);
    EXPECT_TRUE(r.ok()) << r.errors.front();
    // The pages of the jobs before are not this one's.
    const size_t skip = before.empty() ? 0 : pcltest::DecodePcl(before, o).pages.size();
    if (r.pages.size() > skip)
        return std::move(r.pages[skip]);
    pcltest::PclPage white;
    white.Reset(o.pageWidth, o.pageHeight);
    return white;
}

// A line of text: its font request and where it starts.
struct GdiLine {
    const char16_t *face;
    LONG height;  // pixels, the em (negative, as LOGFONTW takes it)
    LONG degrees = 0;
    LONG x = 0, y = 0;
    std::u16string text;
    LONG weight = FW_NORMAL;
    LONG width = 0;
};

// Draws `line` with its baseline at (x, y), in black on the page left as
// it is; a TrueType face only (the graphics print's) when asked.
inline void DrawGdiLine(HDC dc, const GdiLine &line, bool trueTypeOnly = false) {
    HFONT font = CreateFontW(line.height, line.width, line.degrees * 10, line.degrees * 10, line.weight, 0, 0, 0,
                             DEFAULT_CHARSET, trueTypeOnly ? OUT_TT_ONLY_PRECIS : 0, 0, 0, 0, line.face);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    EXPECT_TRUE(TextOutW(dc, line.x, line.y, line.text.data(), static_cast<int>(line.text.size())));
    SelectObject(dc, old);
    DeleteObject(font);
}

// The ink of a page seen along a baseline from `origin` turned by
// `degrees` counter-clockwise: how far it reaches along the baseline and
// across it (towards the descent).
struct InkExtent {
    size_t count = 0;
    double alongMin = 0, alongMax = 0, acrossMin = 0, acrossMax = 0;
};
inline InkExtent MeasureInk(const pcltest::PclPage &page, POINTL origin, double degrees) {
    const double ux = std::cos(degrees * M_PI / 180), uy = -std::sin(degrees * M_PI / 180);
    InkExtent e;
    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t *row = page.bits.data() + static_cast<size_t>(y) * page.stride;
        for (int32_t b = 0; b < page.stride; ++b) {
            if (row[b] == 0) {
                b = pcltest::SkipWhite(row, b, page.stride) - 1;
                continue;
            }
            for (int k = 0; k < 8; ++k) {
                if (!((row[b] >> (7 - k)) & 1))
                    continue;
                const double dx = 8.0 * b + k + 0.5 - origin.x, dy = y + 0.5 - origin.y;
                const double along = dx * ux + dy * uy, across = -dx * uy + dy * ux;
                if (e.count++ == 0) {
                    e.alongMin = e.alongMax = along;
                    e.acrossMin = e.acrossMax = across;
                }
                e.alongMin = std::min(e.alongMin, along);
                e.alongMax = std::max(e.alongMax, along);
                e.acrossMin = std::min(e.acrossMin, across);
                e.acrossMax = std::max(e.acrossMax, across);
            }
        }
    }
    return e;
}

// The ink of `a` that `b` has nothing of within `slack` pixels.
inline size_t InkNotIn(const pcltest::PclPage &a, const pcltest::PclPage &b, int slack = 1) {
    size_t n = 0;
    for (int32_t y = 0; y < a.height; ++y) {
        const uint8_t *row = a.bits.data() + static_cast<size_t>(y) * a.stride;
        for (int32_t byte = 0; byte < a.stride; ++byte) {
            if (row[byte] == 0) {
                byte = pcltest::SkipWhite(row, byte, a.stride) - 1;
                continue;
            }
            for (int32_t x = byte * 8; x < byte * 8 + 8; ++x) {
                if (!a.Black(x, y))
                    continue;
                bool near = false;
                for (int32_t dy = -slack; dy <= slack && !near; ++dy)
                    for (int32_t dx = -slack; dx <= slack && !near; ++dx)
                        near = b.Black(x + dx, y + dy);
                n += !near;
            }
        }
    }
    return n;
}

// The ink either page has that the other has nothing of within `slack`
// pixels: 0 for pages that print the same drawing.
inline size_t InkApart(const pcltest::PclPage &a, const pcltest::PclPage &b, int slack = 1) {
    return InkNotIn(a, b, slack) + InkNotIn(b, a, slack);
}

// The page with every pixel left of `x` white.
inline pcltest::PclPage RightOf(pcltest::PclPage page, int32_t x) {
    for (int32_t y = 0; y < page.height; ++y)
        for (int32_t i = 0; i < std::min(x, page.width); ++i)
            page.Set(i, y, false);
    return page;
}

}  // namespace ov910test
