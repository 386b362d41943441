// Reading a job's stream back as pages, the way the fill and brush tests
// judge what prints.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcl_decoder.h"
#include "plat/gdi.h"

// The interpreter's page for a job with the DEVMODE `dm`: the resolution
// and printable size its DC reports.
inline pcltest::PclDecodeOptions PageOptions(const char16_t *printer, const std::vector<BYTE> &dm) {
    HDC ic = CreateICW(nullptr, printer, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    pcltest::PclDecodeOptions o;
    o.xResolution = GetDeviceCaps(ic, LOGPIXELSX);
    o.yResolution = GetDeviceCaps(ic, LOGPIXELSY);
    o.pageWidth = GetDeviceCaps(ic, HORZRES);
    o.pageHeight = GetDeviceCaps(ic, VERTRES);
    DeleteDC(ic);
    return o;
}

// The one page a stream prints; an empty page (and a failed check) where
// it does not read as exactly one.
inline pcltest::PclPage OnlyPage(const std::string &stream, const pcltest::PclDecodeOptions &o) {
    pcltest::PclDecodeResult decoded = pcltest::DecodePcl(stream, o);
    EXPECT_TRUE(decoded.ok()) << decoded.errors.front();
    EXPECT_EQ(decoded.pages.size(), 1u);
    return decoded.pages.empty() ? pcltest::PclPage{} : std::move(decoded.pages[0]);
}

// The share of black of the page's pixels in `box`.
inline double Darkness(const pcltest::PclPage &page, const RECT &box) {
    size_t black = 0, n = 0;
    for (LONG y = box.top; y < box.bottom; ++y)
        for (LONG x = box.left; x < box.right; ++x, ++n) black += page.Black(x, y);
    return n ? static_cast<double>(black) / static_cast<double>(n) : 0;
}

// A region of a drawing and how far its printed share of black may stray
// from the darkness the screen shows there.
struct Region {
    std::string name;
    RECT box;
    double tolerance;
};
