// Brushes and pens drawn through GDI on the printer, printed directly and
// journaled, in raster and vector pages: the page a PCL 5e printer prints
// from the job (the test interpreter, lines and edges drawn) against what
// the same calls draw in a memory bitmap, as the screen shows them.  Each
// region is judged by its printed share of black against the darkness
// the bitmap shows there.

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

// A drawing: GDI calls made the same way on the printer and on the
// screen, all within the page's first `cx` by `cy` pixels.
struct Drawing {
    LONG cx, cy;
    std::function<void(HDC)> draw;
};

// What the screen shows of a drawing: a memory DC on a 32-bit bitmap of
// the drawing's part of the page, white at first.
class Screen {
public:
    explicit Screen(const Drawing &d) : cx_(d.cx), cy_(d.cy) {
        BITMAPINFO bi{};
        bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), cx_, -cy_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc_ = CreateCompatibleDC(nullptr);
        bm_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = SelectObject(dc_, bm_);
        std::fill_n(static_cast<uint32_t *>(bits_), static_cast<size_t>(cx_) * cy_, 0xFFFFFFu);
        d.draw(dc_);
    }
    ~Screen() {
        SelectObject(dc_, old_);
        DeleteObject(bm_);
        DeleteDC(dc_);
    }
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    // 0 (white) to 1 (black) over a box, by the printer's weights of the
    // colours.
    double Darkness(const RECT &box) const {
        double sum = 0;
        size_t n = 0;
        for (LONG y = std::max<LONG>(box.top, 0); y < std::min(box.bottom, cy_); ++y)
            for (LONG x = std::max<LONG>(box.left, 0); x < std::min(box.right, cx_); ++x, ++n) {
                const uint32_t v = static_cast<const uint32_t *>(bits_)[static_cast<size_t>(y) * cx_ + x];
                const uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
                sum += 1 - ((r * 77 + g * 151 + b * 28) / 256.0) / 255;
            }
        return n ? sum / static_cast<double>(n) : 0;
    }

private:
    LONG cx_, cy_;
    HDC dc_ = nullptr;
    HBITMAP bm_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void *bits_ = nullptr;
};

double Darkness(const pcltest::PclPage &page, const RECT &box) {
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

class Brushes : public JobFixture {
protected:
    void TearDown() override {
        plat::WaitForStartedProcesses(30000);
        JobFixture::TearDown();
    }

    // The page a drawing prints on a road.
    pcltest::PclPage Printed(const Road &road, const Drawing &d) {
        StorePrinterSettings([&](PS_AREA &ps) { ps.fEnableCharSubst = road.journaled ? 1 : 0; });
        const std::vector<BYTE> dm = Devmode([&](DM_AREA &a) { a.iGraphicsMode = road.graphicsMode; });
        HDC ic = CreateICW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
        pcltest::PclDecodeOptions o;
        o.xResolution = GetDeviceCaps(ic, LOGPIXELSX);
        o.yResolution = GetDeviceCaps(ic, LOGPIXELSY);
        o.pageWidth = GetDeviceCaps(ic, HORZRES);
        o.pageHeight = GetDeviceCaps(ic, VERTRES);
        o.drawLines = true;
        DeleteDC(ic);
        EXPECT_GE(o.pageWidth, d.cx);
        EXPECT_GE(o.pageHeight, d.cy);
        const Job job = Print(dm, d.draw);
        EXPECT_TRUE(job.printed) << job.error;
        const pcltest::PclDecodeResult decoded = pcltest::DecodePcl(job.stream, o);
        EXPECT_TRUE(decoded.ok()) << decoded.errors.front();
        EXPECT_EQ(decoded.pages.size(), 1u);
        return decoded.pages.empty() ? pcltest::PclPage{} : decoded.pages[0];
    }

    // Every region prints on every road as the screen shows it.
    void ExpectAsOnScreen(const Drawing &d, const std::vector<Region> &regions) {
        const Screen screen(d);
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
                                const RECT a = along(mode, s), b = down(mode, s);
                                for (LONG i = 0; i < kLines; ++i) {
                                    MoveToEx(dc, a.left, a.top + i * kStep, nullptr);
                                    LineTo(dc, a.right, a.top + i * kStep);
                                    MoveToEx(dc, b.left + i * kStep, b.top, nullptr);
                                    LineTo(dc, b.left + i * kStep, b.bottom);
                                }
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

}  // namespace
