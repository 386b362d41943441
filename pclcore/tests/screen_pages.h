// What the screen shows of a page's drawing: the same GDI calls on a
// memory DC holding a one-bit bitmap, read back as a page of the test
// interpreter, so that a printed page is judged against what the
// application drew rather than against another print.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "pcl_decoder.h"
#include "plat/gdi.h"

namespace ov910test {

// The page `draw` makes in a memory bitmap of the interpreter's page size,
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

}  // namespace ov910test
