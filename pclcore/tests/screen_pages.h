// What the screen shows of a page's drawing: the same GDI calls on a
// memory DC, so that a printed page is judged against what the
// application drew rather than against another print.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "pcl_decoder.h"
#include "plat/gdi.h"

namespace ov910test {

// The page `draw` makes in a one-bit memory bitmap of the interpreter's
// page size, read back as a page of the test interpreter,
// white where nothing was drawn: each of its pixels stands where the
// printer DC's device pixel of the same coordinates prints.
inline pcltest::PclPage ScreenPage(const std::function<void(HDC)> &draw) {
    const pcltest::PclDecodeOptions o;
    pcltest::PclPage page;
    page.Reset(o.pageWidth, o.pageHeight);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_NE(dc, nullptr);
    if (dc == nullptr)
        return page;
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[2];
    } info{};
    info.h.biSize = sizeof info.h;
    info.h.biWidth = o.pageWidth;
    info.h.biHeight = -o.pageHeight;
    info.h.biPlanes = 1;
    info.h.biBitCount = 1;
    info.h.biCompression = BI_RGB;
    info.colours[1] = RGBQUAD{255, 255, 255, 0};
    void *bits = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO *>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(bitmap, nullptr);
    if (bitmap != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, o.pageWidth, o.pageHeight, WHITENESS);
        draw(dc);
        // Rows of whole 32-bit words; colour 0 is black, ink on the page.
        const auto *rows = static_cast<const BYTE *>(bits);
        const size_t stride = (static_cast<size_t>(o.pageWidth) + 31) / 32 * 4;
        const BYTE last = static_cast<BYTE>(0xFF << ((8 - o.pageWidth % 8) % 8));
        for (int32_t y = 0; y < o.pageHeight; ++y)
            for (int32_t b = 0; b < page.stride; ++b)
                page.bits[static_cast<size_t>(y) * page.stride + b] =
                    static_cast<BYTE>(~rows[y * stride + b] & (b + 1 == page.stride ? last : 0xFF));
        page.marked = page.CountBlack() != 0;
        SelectObject(dc, old);
        DeleteObject(bitmap);
    }
    DeleteDC(dc);
    return page;
}

// How dark each pixel of a drawing is on the screen: the same GDI calls in
// a 24-bit memory bitmap of `width` by `height` pixels, white at first,
// read back as 0 (white) to 1 (black) by the eye's weights of the colours.
class ScreenShades {
public:
    ScreenShades(int32_t width, int32_t height, const std::function<void(HDC)> &draw) {
        HDC dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        void *bits = nullptr;
        HBITMAP bitmap = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        EXPECT_NE(bitmap, nullptr);
        if (bitmap != nullptr && bits != nullptr) {
            HGDIOBJ old = SelectObject(dc, bitmap);
            PatBlt(dc, 0, 0, width, height, WHITENESS);
            draw(dc);
            width_ = width;
            height_ = height;
            dark_.resize(static_cast<size_t>(width) * height);
            const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
            for (int32_t y = 0; y < height; ++y) {
                const BYTE *row = static_cast<const BYTE *>(bits) + y * stride;
                for (int32_t x = 0; x < width; ++x) {
                    const BYTE *p = row + 3 * x;  // blue, green, red
                    dark_[static_cast<size_t>(y) * width + x] =
                        1.0f - (0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2]) / 255;
                }
            }
            SelectObject(dc, old);
        }
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        if (dc != nullptr)
            DeleteDC(dc);
    }

    // A pixel's darkness; outside the bitmap the screen is white.
    float At(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_ ? dark_[static_cast<size_t>(y) * width_ + x] : 0.0f;
    }

    // The mean darkness of the box's part on the bitmap.
    double Darkness(const RECT &box) const {
        double sum = 0;
        size_t n = 0;
        for (int32_t y = std::max<int32_t>(box.top, 0); y < std::min<int32_t>(box.bottom, height_); ++y)
            for (int32_t x = std::max<int32_t>(box.left, 0); x < std::min<int32_t>(box.right, width_); ++x, ++n)
                sum += dark_[static_cast<size_t>(y) * width_ + x];
        return n ? sum / static_cast<double>(n) : 0;
    }

private:
    int32_t width_ = 0, height_ = 0;
    std::vector<float> dark_;
};

}  // namespace ov910test
