// Images put on the page with raster operations, drawn through GDI on the
// printer, printed directly and journaled, in raster and vector pages:
// the page a PCL 5e printer prints from the job (the test interpreter,
// drawing its text too) against what the same calls draw in a memory
// bitmap, as the screen shows them.  Each region is judged by its printed
// share of black against the darkness the bitmap shows there.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "job_fixture.h"
#include "pcl_decoder.h"
#include "printed_pages.h"
#include "screen_pages.h"

namespace {

// An image as applications scan a signature: a white ground with a thick
// black scribble over its middle, `cx` by `cy` pixels, whatever its size.
bool Ink(int x, int y, int cx, int cy) {
    const double u = (x + 0.5) / cx, v = (y + 0.5) / cy;
    const double centre = 0.5 + 0.3 * std::sin(u * 4 * 3.14159265358979);
    return std::abs(v - centre) < 0.12 && u > 0.05 && u < 0.95;
}

// The image as a DIB of `bpp` bits a pixel (1, 8, 24 or 32), bottom-up:
// its header and colour table, and its rows.  The 8-bit one holds a grey
// ramp; the 1-bit one black and white.
struct Dib {
    std::vector<BYTE> info;
    std::vector<BYTE> bits;
    const BITMAPINFO *Info() const { return reinterpret_cast<const BITMAPINFO *>(info.data()); }
};

Dib Scribble(int bpp, int cx, int cy) {
    const int colours = bpp == 1 ? 2 : bpp == 8 ? 256 : 0;
    Dib dib;
    dib.info.resize(sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD));
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = cx;
    h.biHeight = cy;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bpp);
    h.biCompression = BI_RGB;
    h.biClrUsed = static_cast<DWORD>(colours);
    std::memcpy(dib.info.data(), &h, sizeof h);
    for (int i = 0; i < colours; ++i) {
        const BYTE g = static_cast<BYTE>(colours == 2 ? i * 255 : i);
        const RGBQUAD q{g, g, g, 0};
        std::memcpy(dib.info.data() + sizeof h + i * sizeof q, &q, sizeof q);
    }
    const size_t stride = (static_cast<size_t>(cx) * bpp + 31) / 32 * 4;
    dib.bits.assign(stride * cy, 0);
    for (int y = 0; y < cy; ++y) {
        BYTE *row = dib.bits.data() + static_cast<size_t>(cy - 1 - y) * stride;
        for (int x = 0; x < cx; ++x) {
            const bool black = Ink(x, y, cx, cy);
            switch (bpp) {
            case 1:
                if (!black) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
                break;
            case 8: row[x] = black ? 0 : 255; break;
            default: std::memset(row + static_cast<size_t>(x) * (bpp / 8), black ? 0 : 255, 3); break;
            }
        }
    }
    return dib;
}

// How an image reaches the page: put from its bits with StretchDIBits, or
// blitted from a memory DC holding it as a DIB section, each at its own
// size or stretched to it from an image of two thirds of it.
enum class Way { DibsOneToOne, DibsStretched, BitBlt, StretchBlt };
constexpr Way kWays[] = {Way::DibsOneToOne, Way::DibsStretched, Way::BitBlt, Way::StretchBlt};
const char *Name(Way w) {
    switch (w) {
    case Way::DibsOneToOne: return "StretchDIBits 1:1";
    case Way::DibsStretched: return "StretchDIBits stretched";
    case Way::BitBlt: return "BitBlt from a DIB section";
    default: return "StretchBlt from a DIB section";
    }
}
bool Stretched(Way w) { return w == Way::DibsStretched || w == Way::StretchBlt; }

void Put(HDC dc, Way way, int bpp, const RECT &at, DWORD rop) {
    const int cx = at.right - at.left, cy = at.bottom - at.top;
    const int sx = Stretched(way) ? cx * 2 / 3 : cx, sy = Stretched(way) ? cy * 2 / 3 : cy;
    const Dib dib = Scribble(bpp, sx, sy);
    if (way == Way::DibsOneToOne || way == Way::DibsStretched) {
        EXPECT_EQ(StretchDIBits(dc, at.left, at.top, cx, cy, 0, 0, sx, sy, dib.bits.data(), dib.Info(),
                                DIB_RGB_COLORS, rop),
                  sy);
        return;
    }
    HDC mem = CreateCompatibleDC(dc);
    void *bits = nullptr;
    HBITMAP section = CreateDIBSection(mem, dib.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    std::memcpy(bits, dib.bits.data(), dib.bits.size());
    HGDIOBJ old = SelectObject(mem, section);
    if (way == Way::BitBlt)
        EXPECT_TRUE(BitBlt(dc, at.left, at.top, cx, cy, mem, 0, 0, rop));
    else
        EXPECT_TRUE(StretchBlt(dc, at.left, at.top, cx, cy, mem, 0, 0, sx, sy, rop));
    SelectObject(mem, old);
    DeleteObject(section);
    DeleteDC(mem);
}

// What lies below an image: a grey box, or a line of text in the printer's
// font (its twin on the screen).
enum class Ground { Grey, Text };
void Lay(HDC dc, Ground ground, const RECT &at, const char16_t *face) {
    if (ground == Ground::Grey) {
        HBRUSH grey = CreateSolidBrush(RGB(160, 160, 160));
        FillRect(dc, &at, grey);
        DeleteObject(grey);
        return;
    }
    HFONT font = CreateFontW(-92, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH, face);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    for (int line = 0; line < 2; ++line)
        TextOutW(dc, at.left + 10, at.top + 20 + line * 100, u"Jane Doe", 8);
    SelectObject(dc, old);
    DeleteObject(font);
}

// An operation an image is put with, by its name.
struct Rop {
    const char *name;
    DWORD rop;
};
constexpr int kDepths[] = {1, 8, 32};
// An image 480 by 180 pixels in a cell of its own, the cells 540 by 240
// pixels apart.
constexpr LONG kWidth = 480, kHeight = 180, kApartX = 540, kApartY = 240;

// An image put in its cell, over its ground.
struct Cell {
    std::string name;
    RECT at;
    int bpp;
    Way way;
    Ground ground;
    DWORD rop;
};
Cell ImageCell(LONG column, LONG row, const Rop &rop, int bpp, Way way, Ground ground) {
    const LONG left = 100 + column * kApartX, top = 100 + row * kApartY;
    return Cell{std::string(rop.name) + ", " + std::to_string(bpp) + "-bit, " + Name(way),
                RECT{left, top, left + kWidth, top + kHeight}, bpp, way, ground, rop.rop};
}

// Each image's halves, its left half over a grey box and its right half
// over white paper, their edges left out.
std::vector<Region> OverGreyAndOverWhite(const std::vector<Cell> &cells) {
    std::vector<Region> regions;
    for (const Cell &c : cells) {
        const LONG mid = (c.at.left + c.at.right) / 2;
        regions.push_back(
            Region{c.name + ", over grey", RECT{c.at.left + 4, c.at.top + 4, mid - 4, c.at.bottom - 4}, 0.05});
        regions.push_back(
            Region{c.name + ", over white", RECT{mid + 4, c.at.top + 4, c.at.right - 4, c.at.bottom - 4}, 0.05});
    }
    return regions;
}

// An image of each depth put from its bits at its size with each of
// `rops`: a row of cells for each operation.
template <size_t N>
std::vector<Cell> DepthsByOperation(const Rop (&rops)[N]) {
    std::vector<Cell> cells;
    for (size_t r = 0; r < N; ++r)
        for (size_t d = 0; d < std::size(kDepths); ++d)
            cells.push_back(ImageCell(static_cast<LONG>(d), static_cast<LONG>(r), rops[r], kDepths[d],
                                      Way::DibsOneToOne, Ground::Grey));
    return cells;
}

class Images : public JobFixture {
protected:
    // The page a drawing prints on a road, its text drawn.
    pcltest::PclPage Printed(const Road &road, const std::function<void(HDC)> &draw) {
        StorePrinterSettings([&](PS_AREA &ps) { ps.fEnableCharSubst = road.journaled ? 1 : 0; });
        const std::vector<BYTE> dm = Devmode([&](DM_AREA &a) { a.iGraphicsMode = road.graphicsMode; });
        pcltest::PclDecodeOptions o = PageOptions(kPrinter, dm);
        o.drawText = true;
        const Job job = Print(dm, draw);
        EXPECT_TRUE(job.printed) << job.error;
        return OnlyPage(job.stream, o);
    }

    // Every region prints on every road as the screen shows it: the
    // screen's drawing is `draw` with the screen's twin of the printer's
    // font.
    void ExpectAsOnScreen(LONG cx, LONG cy, const std::function<void(HDC, const char16_t *)> &draw,
                          const std::vector<Region> &regions) {
        const ov910test::ScreenShades screen(cx, cy, [&](HDC dc) { draw(dc, u"Liberation Sans"); });
        for (const Road &road : kRoads) {
            const pcltest::PclPage page = Printed(road, [&](HDC dc) { draw(dc, u"Arial"); });
            for (const Region &r : regions)
                EXPECT_NEAR(Darkness(page, r.box), screen.Darkness(r.box), r.tolerance)
                    << r.name << ", " << road.name;
        }
    }
};

// The pair SRCAND, SRCPAINT is how applications put an image with a
// transparent ground: an image of 1, 8 or 32 bits a pixel put with SRCAND
// leaves what lies below its white ground, with SRCPAINT what lies below
// its black scribble, and with SRCCOPY covers it; over a grey box and
// over a line of text, from its bits and from a memory DC holding it, at
// its size and stretched.
TEST_F(Images, RasterOperationsThatReadThePagePrintAsOnScreen) {
    constexpr Rop kRops[] = {{"SRCAND", SRCAND}, {"SRCPAINT", SRCPAINT}, {"SRCCOPY", SRCCOPY}};
    constexpr Ground kGrounds[] = {Ground::Grey, Ground::Text};
    // A column for each depth and way, a row for each operation and ground.
    std::vector<Cell> cells;
    LONG row = 0;
    for (const Rop &rop : kRops)
        for (const Ground ground : kGrounds) {
            for (size_t d = 0; d < std::size(kDepths); ++d)
                for (size_t w = 0; w < std::size(kWays); ++w) {
                    // Two blocks of rows: the ways from bits, then from memory DCs.
                    Cell cell = ImageCell(static_cast<LONG>(d * 2 + w % 2), row + static_cast<LONG>(w / 2) * 6, rop,
                                          kDepths[d], kWays[w], ground);
                    cell.name += ground == Ground::Grey ? ", over grey" : ", over text";
                    cells.push_back(cell);
                }
            ++row;
        }
    const auto draw = [&](HDC dc, const char16_t *face) {
        for (const Cell &c : cells) {
            Lay(dc, c.ground, c.at, face);
            Put(dc, c.way, c.bpp, c.at, c.rop);
        }
    };
    // Each image's halves, its ground's edges left out.
    std::vector<Region> regions;
    for (const Cell &c : cells) {
        const LONG mid = (c.at.left + c.at.right) / 2;
        regions.push_back(Region{c.name + ", left", RECT{c.at.left + 4, c.at.top + 4, mid, c.at.bottom - 4}, 0.05});
        regions.push_back(Region{c.name + ", right", RECT{mid, c.at.top + 4, c.at.right - 4, c.at.bottom - 4}, 0.05});
    }
    ExpectAsOnScreen(100 + 6 * kApartX, 100 + 12 * kApartY, draw, regions);
}

// Every ternary operation meets the page as on the screen, whatever the
// source's depth: images of 1, 8 and 32 bits a pixel, from their bits at
// their size and stretched from a memory DC, half over a grey box and half
// over white paper, with a grey brush for the operations that take one.
TEST_F(Images, TernaryOperationsPrintAsOnScreen) {
    const Rop kRops[] = {
        {"SRCINVERT", SRCINVERT},     {"SRCERASE", SRCERASE},   {"NOTSRCCOPY", NOTSRCCOPY},
        {"NOTSRCERASE", NOTSRCERASE}, {"MERGEPAINT", MERGEPAINT}, {"MERGECOPY", MERGECOPY},
        {"PSDPxax", 0x00B8074A},      {"DSPDxax", 0x00E20746},
    };
    constexpr Way kPutBy[] = {Way::DibsOneToOne, Way::StretchBlt};
    std::vector<Cell> cells;
    for (size_t r = 0; r < std::size(kRops); ++r)
        for (size_t d = 0; d < std::size(kDepths); ++d)
            for (size_t w = 0; w < std::size(kPutBy); ++w)
                cells.push_back(ImageCell(static_cast<LONG>(d * 2 + w), static_cast<LONG>(r), kRops[r], kDepths[d],
                                          kPutBy[w], Ground::Grey));
    const auto draw = [&](HDC dc, const char16_t *face) {
        HBRUSH brush = CreateSolidBrush(RGB(96, 96, 96));
        HGDIOBJ old = SelectObject(dc, brush);
        for (const Cell &c : cells) {
            Lay(dc, c.ground, RECT{c.at.left, c.at.top, (c.at.left + c.at.right) / 2, c.at.bottom}, face);
            Put(dc, c.way, c.bpp, c.at, c.rop);
        }
        SelectObject(dc, old);
        DeleteObject(brush);
    };
    const std::vector<Region> regions = OverGreyAndOverWhite(cells);
    ExpectAsOnScreen(100 + 6 * kApartX, 100 + static_cast<LONG>(std::size(kRops)) * kApartY, draw, regions);
}

// Images put one after another with one operation each keep it, however
// the driver sends them; and the operation whose code is 1 (black where
// page, image and brush are all white) is the application's, not the
// printer's default that code stands for in the driver's own drawing.
TEST_F(Images, ImagesPutInARowWithOneOperationEachKeepIt) {
    constexpr Rop kRops[] = {{"SRCAND", SRCAND}, {"DPSoon", 0x00010289}};
    const std::vector<Cell> cells = DepthsByOperation(kRops);
    // The grounds first, so that nothing else is drawn between the images.
    const auto draw = [&](HDC dc, const char16_t *face) {
        for (const Cell &c : cells)
            Lay(dc, c.ground, RECT{c.at.left, c.at.top, (c.at.left + c.at.right) / 2, c.at.bottom}, face);
        for (const Cell &c : cells)
            Put(dc, c.way, c.bpp, c.at, c.rop);
    };
    const std::vector<Region> regions = OverGreyAndOverWhite(cells);
    ExpectAsOnScreen(100 + 3 * kApartX, 100 + 2 * kApartY, draw, regions);
}

// An image sent in bands of lines with SetDIBitsToDevice, as applications
// print images larger than they hold at once, prints every band: the
// lines a call is not given stay as the page was, on every road.
TEST_F(Images, AnImageSentInBandsOfLinesPrintsEveryBand) {
    constexpr UINT kBand = kHeight / 3;
    std::vector<Cell> cells;
    for (size_t d = 0; d < std::size(kDepths); ++d) {
        Cell cell = ImageCell(static_cast<LONG>(d), 0, Rop{"SRCCOPY", SRCCOPY}, kDepths[d], Way::DibsOneToOne,
                              Ground::Grey);
        cell.name = std::to_string(kDepths[d]) + "-bit, SetDIBitsToDevice in bands";
        cells.push_back(cell);
    }
    const auto draw = [&](HDC dc, const char16_t *face) {
        for (const Cell &c : cells) {
            Lay(dc, c.ground, RECT{c.at.left, c.at.top, (c.at.left + c.at.right) / 2, c.at.bottom}, face);
            const Dib dib = Scribble(c.bpp, kWidth, kHeight);
            const size_t stride = dib.bits.size() / kHeight;
            // Bottom-up: a band's first line counts from the image's foot.
            for (UINT first = 0; first < kHeight; first += kBand)
                EXPECT_EQ(SetDIBitsToDevice(dc, c.at.left, c.at.top, kWidth, kHeight, 0, 0, first, kBand,
                                            dib.bits.data() + first * stride, dib.Info(), DIB_RGB_COLORS),
                          static_cast<int>(kBand));
        }
    };
    ExpectAsOnScreen(100 + 3 * kApartX, 100 + kApartY, draw, OverGreyAndOverWhite(cells));
}

// One-bit images in colours of their own and images of a colour table:
// a one-bit bitmap blitted from a memory DC takes the page's text colour
// for its 0 bits and its background colour for its 1 bits (white on
// black, grey on white), and an 8-bit image's table holds a green.
// Each prints in those colours' shades through every operation, at its
// size and stretched, as on the screen.
TEST_F(Images, ImagesInColoursOfTheirOwnPrintInTheirShades) {
    struct Colours {
        const char *name;
        COLORREF ink, ground;
        bool oneBit;  // a one-bit bitmap in the page's text and background colours
    };
    constexpr Colours kColours[] = {
        {"1-bit, white on black", RGB(255, 255, 255), RGB(0, 0, 0), true},
        {"1-bit, grey on white", RGB(128, 128, 128), RGB(255, 255, 255), true},
        {"8-bit, green in a colour table", RGB(0, 160, 0), RGB(255, 255, 255), false},
    };
    constexpr Rop kRops[] = {{"SRCCOPY", SRCCOPY}, {"SRCAND", SRCAND}, {"SRCPAINT", SRCPAINT}};
    struct Image {
        Cell cell;
        Colours colours;
        bool stretched;
    };
    std::vector<Image> images;
    for (size_t k = 0; k < std::size(kColours); ++k)
        for (size_t r = 0; r < std::size(kRops); ++r)
            for (const bool stretched : {false, true}) {
                Cell cell = ImageCell(static_cast<LONG>(k * 2 + (stretched ? 1 : 0)), static_cast<LONG>(r), kRops[r],
                                      0, Way::BitBlt, Ground::Grey);
                cell.name = std::string(kRops[r].name) + ", " + kColours[k].name + (stretched ? ", stretched" : "");
                images.push_back(Image{cell, kColours[k], stretched});
            }
    const auto put = [](HDC dc, const Image &image) {
        const RECT &at = image.cell.at;
        const int cx = at.right - at.left, cy = at.bottom - at.top;
        const int sx = image.stretched ? cx * 2 / 3 : cx, sy = image.stretched ? cy * 2 / 3 : cy;
        if (!image.colours.oneBit) {
            Dib dib = Scribble(8, sx, sy);
            const RGBQUAD ink{GetBValue(image.colours.ink), GetGValue(image.colours.ink),
                              GetRValue(image.colours.ink), 0};
            std::memcpy(dib.info.data() + sizeof(BITMAPINFOHEADER), &ink, sizeof ink);
            EXPECT_EQ(StretchDIBits(dc, at.left, at.top, cx, cy, 0, 0, sx, sy, dib.bits.data(), dib.Info(),
                                    DIB_RGB_COLORS, image.cell.rop),
                      sy);
            return;
        }
        // The scribble's rows top-down, padded to two bytes, its ink 0 bits.
        const size_t stride = (static_cast<size_t>(sx) + 15) / 16 * 2;
        std::vector<BYTE> bits(stride * sy, 0);
        for (int y = 0; y < sy; ++y)
            for (int x = 0; x < sx; ++x)
                if (!Ink(x, y, sx, sy))
                    bits[y * stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        HBITMAP bitmap = CreateBitmap(sx, sy, 1, 1, bits.data());
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bitmap);
        const COLORREF text = SetTextColor(dc, image.colours.ink), back = SetBkColor(dc, image.colours.ground);
        EXPECT_TRUE(StretchBlt(dc, at.left, at.top, cx, cy, mem, 0, 0, sx, sy, image.cell.rop));
        SetTextColor(dc, text);
        SetBkColor(dc, back);
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bitmap);
    };
    const auto draw = [&](HDC dc, const char16_t *face) {
        for (const Image &image : images) {
            const RECT &at = image.cell.at;
            Lay(dc, Ground::Grey, RECT{at.left, at.top, (at.left + at.right) / 2, at.bottom}, face);
            put(dc, image);
        }
    };
    std::vector<Cell> cells;
    for (const Image &image : images)
        cells.push_back(image.cell);
    ExpectAsOnScreen(100 + 6 * kApartX, 100 + 3 * kApartY, draw, OverGreyAndOverWhite(cells));
}

// Operations that read only the page keep to the clip path they are put
// in: DSTINVERT and PATINVERT (with a white brush) put with StretchDIBits
// inside an ellipse invert the grey box and the white paper there and
// leave them outside it.
TEST_F(Images, OperationsThatReadOnlyThePageKeepToAnEllipticClip) {
    constexpr Rop kRops[] = {{"DSTINVERT", DSTINVERT}, {"PATINVERT", PATINVERT}};
    const std::vector<Cell> cells = DepthsByOperation(kRops);
    const auto draw = [&](HDC dc, const char16_t *face) {
        HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_BRUSH));
        for (const Cell &c : cells) {
            Lay(dc, c.ground, RECT{c.at.left, c.at.top, (c.at.left + c.at.right) / 2, c.at.bottom}, face);
            BeginPath(dc);
            Ellipse(dc, c.at.left, c.at.top, c.at.right, c.at.bottom);
            EndPath(dc);
            SelectClipPath(dc, RGN_COPY);
            Put(dc, c.way, c.bpp, c.at, c.rop);
            SelectClipRgn(dc, nullptr);
        }
        SelectObject(dc, old);
    };
    // Inside the ellipse, over grey and over white, and its corners.
    std::vector<Region> regions;
    for (const Cell &c : cells) {
        const LONG mid = (c.at.left + c.at.right) / 2, cx = kWidth / 4, cy = kHeight / 4;
        const LONG top = (c.at.top + c.at.bottom) / 2 - cy / 2;
        regions.push_back(Region{c.name + ", inside, over grey", RECT{mid - cx, top, mid - 8, top + cy}, 0.05});
        regions.push_back(Region{c.name + ", inside, over white", RECT{mid + 8, top, mid + cx, top + cy}, 0.05});
        regions.push_back(
            Region{c.name + ", outside, over grey", RECT{c.at.left, c.at.top, c.at.left + 40, c.at.top + 30}, 0.08});
        regions.push_back(
            Region{c.name + ", outside, over white", RECT{c.at.right - 40, c.at.top, c.at.right, c.at.top + 30}, 0.08});
    }
    ExpectAsOnScreen(100 + 3 * kApartX, 100 + 2 * kApartY, draw, regions);
}

}  // namespace

namespace {

// A picture of 2 by 2 pixels of 32 bits, as DIB rows from the bottom:
// its top row white and black, its bottom row black and white.  (A grey
// put over grey with SRCAND prints the dots of both, darker than the
// screen's meeting of their values, however the picture is drawn.)
struct TwoByTwo {
    BITMAPINFO info{};
    DWORD bits[4] = {0x00000000, 0x00FFFFFF, 0x00FFFFFF, 0x00000000};
    TwoByTwo() { info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0}; }
};

// A box of the page around a point, 240 by 200 pixels, and its quarters,
// whose edges by the point and the box are left out; the left half of
// the box is laid grey.
RECT Box(POINT at) { return RECT{at.x - 120, at.y - 100, at.x + 120, at.y + 100}; }
void Quarters(const std::string &name, POINT at, std::vector<Region> &regions) {
    const RECT b = Box(at);
    regions.push_back(Region{name + ", upper left", RECT{b.left + 6, b.top + 6, at.x - 6, at.y - 6}, 0.05});
    regions.push_back(Region{name + ", upper right", RECT{at.x + 6, b.top + 6, b.right - 6, at.y - 6}, 0.05});
    regions.push_back(Region{name + ", lower left", RECT{b.left + 6, at.y + 6, at.x - 6, b.bottom - 6}, 0.05});
    regions.push_back(Region{name + ", lower right", RECT{at.x + 6, at.y + 6, b.right - 6, b.bottom - 6}, 0.05});
    // What lies outside the clip stays as it was.
    regions.push_back(Region{name + ", above the clip", RECT{b.left, b.top - 40, b.right, b.top - 4}, 0.02});
}
void LayHalfGrey(HDC dc, POINT at) {
    const RECT b = Box(at);
    HBRUSH grey = CreateSolidBrush(RGB(160, 160, 160));
    const RECT half{b.left, b.top, at.x, b.bottom};
    FillRect(dc, &half, grey);
    DeleteObject(grey);
}

}  // namespace

// A small picture zoomed far past the page, as an application zooms in on
// a detail, prints the part that shows on every road as on the screen:
// cut by the clip around the zoom's middle, where its four pixels meet,
// and cut by the page where only its corner reaches the page; put with
// SRCAND (the tester's call among them), SRCCOPY and mirrored.  A zoom
// whose whole would be a bitmap larger than GDI makes costs no more: the
// calls answer success and print.
TEST_F(Images, APictureZoomedFarPastThePagePrintsThePartThatShows) {
    struct Zoom {
        std::string name;
        POINT middle;  // where its pixels meet
        LONG side;     // its width and height, negative mirrored
        DWORD rop;
    };
    const Zoom kZooms[] = {
        {"20,000 wide from (-7000, -7000), SRCAND", {3000, 3000}, 20000, SRCAND},
        {"18,000 wide, SRCAND", {1000, 1000}, 18000, SRCAND},
        {"18,000 wide, SRCCOPY", {2000, 1000}, 18000, SRCCOPY},
        {"20,000 wide mirrored, SRCAND", {1000, 2000}, -20000, SRCAND},
        {"70,000 wide, SRCAND", {2000, 2000}, 70000, SRCAND},
    };
    // Only its lower right corner on the page, 600 by 400 pixels of it,
    // over a ground grey on its left, put with SRCINVERT.
    const RECT corner{0, 0, 600, 400};
    const TwoByTwo picture;
    std::vector<Region> regions;
    for (const Zoom &z : kZooms)
        Quarters(z.name, z.middle, regions);
    regions.push_back(Region{"corner on the page, over grey", RECT{6, 6, 294, 394}, 0.05});
    regions.push_back(Region{"corner on the page, over white", RECT{306, 6, 594, 394}, 0.05});
    const auto draw = [&](HDC dc, const char16_t *) {
        for (const Zoom &z : kZooms) {
            LayHalfGrey(dc, z.middle);
            const RECT b = Box(z.middle);
            const int saved = SaveDC(dc);
            IntersectClipRect(dc, b.left, b.top, b.right, b.bottom);
            const LONG half = std::abs(z.side) / 2;
            const LONG x = z.side < 0 ? z.middle.x + half : z.middle.x - half;
            EXPECT_EQ(StretchDIBits(dc, x, z.middle.y - half, z.side, std::abs(z.side), 0, 0, 2, 2, picture.bits,
                                    &picture.info, DIB_RGB_COLORS, z.rop),
                      2)
                << z.name;
            RestoreDC(dc, saved);
        }
        HBRUSH grey = CreateSolidBrush(RGB(160, 160, 160));
        const RECT left{corner.left, corner.top, corner.right / 2, corner.bottom};
        FillRect(dc, &left, grey);
        DeleteObject(grey);
        EXPECT_EQ(StretchDIBits(dc, corner.right - 20000, corner.bottom - 20000, 20000, 20000, 0, 0, 2, 2,
                                picture.bits, &picture.info, DIB_RGB_COLORS, SRCINVERT),
                  2);
    };
    ExpectAsOnScreen(3200, 3200, draw, regions);
}

namespace {

// An image of 17,000 by 17,000 pixels of 32 bits, top row first: 1.16 GB
// that the system hands out only as they are touched, so that a test
// pays for the pixels drawn alone.  Black, but where a test paints it.
class HugeImage {
public:
    static constexpr LONG kSide = 17000;
    HugeImage() {
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), kSide, -kSide, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        bits_ = p == MAP_FAILED ? nullptr : static_cast<DWORD *>(p);
    }
    ~HugeImage() {
        if (bits_) munmap(bits_, kBytes);
    }
    HugeImage(const HugeImage &) = delete;
    HugeImage &operator=(const HugeImage &) = delete;
    bool ok() const { return bits_ != nullptr; }
    const void *bits() const { return bits_; }
    void Paint(const RECT &r, DWORD colour) {
        for (LONG y = r.top; y < r.bottom; ++y)
            std::fill_n(bits_ + static_cast<size_t>(y) * kSide + r.left, r.right - r.left, colour);
    }
    BITMAPINFO info{};

private:
    static constexpr size_t kBytes = size_t{kSide} * kSide * 4;
    DWORD *bits_ = nullptr;
};

}  // namespace

// An image larger than a journal's bitmap may be (17,000 by 17,000 pixels
// of 32 bits) put with SRCCOPY: at its size and zoomed to twice it, where
// a clip shows a box of it, it prints on every road as on the screen;
// squeezed whole into a box, it prints, or its call fails and says so and
// the box stays white.  Either way the job prints: no call that answered
// success loses it.
TEST_F(Images, AnImageLargerThanAJournalBitmapPrintsOrItsCallFailsAndTheJobPrints) {
    HugeImage image;
    ASSERT_TRUE(image.ok());
    const POINT at{1200, 1300};  // the box shown of the image at its size, put from (200, 300)
    const RECT squeezed = Box(POINT{400, 1300});
    // Zoomed from (-1000, -1000): the box around (1000, 1000) shows the
    // image's pixels around (1000, 1000).
    const POINT zoomed{1000, 1000};
    // The lower left quarter of each box white, in the image's pixels.
    image.Paint(RECT{at.x - 120 - 200, at.y - 300, at.x - 200, at.y + 100 - 300}, 0x00FFFFFF);
    image.Paint(RECT{1000 - 60, 1000, 1000, 1000 + 50}, 0x00FFFFFF);
    std::vector<Region> regions;
    Quarters("at its size", at, regions);
    Quarters("zoomed to twice its size", zoomed, regions);
    const Region box{"squeezed", RECT{squeezed.left + 6, squeezed.top + 6, squeezed.right - 6, squeezed.bottom - 6},
                     0.05};
    int squeezedAnswer = 0;
    DWORD squeezedError = 0;
    const auto draw = [&](HDC dc) {
        LayHalfGrey(dc, at);
        const RECT b = Box(at);
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, b.left, b.top, b.right, b.bottom);
        EXPECT_EQ(StretchDIBits(dc, 200, 300, HugeImage::kSide, HugeImage::kSide, 0, 0, HugeImage::kSide,
                                HugeImage::kSide, image.bits(), &image.info, DIB_RGB_COLORS, SRCCOPY),
                  HugeImage::kSide);
        RestoreDC(dc, saved);
        LayHalfGrey(dc, zoomed);
        const RECT z = Box(zoomed);
        const int before = SaveDC(dc);
        IntersectClipRect(dc, z.left, z.top, z.right, z.bottom);
        EXPECT_EQ(StretchDIBits(dc, -1000, -1000, 2 * HugeImage::kSide, 2 * HugeImage::kSide, 0, 0, HugeImage::kSide,
                                HugeImage::kSide, image.bits(), &image.info, DIB_RGB_COLORS, SRCCOPY),
                  HugeImage::kSide);
        RestoreDC(dc, before);
        SetLastError(0);
        squeezedAnswer = StretchDIBits(dc, squeezed.left, squeezed.top, squeezed.right - squeezed.left,
                                       squeezed.bottom - squeezed.top, 0, 0, HugeImage::kSide, HugeImage::kSide,
                                       image.bits(), &image.info, DIB_RGB_COLORS, SRCCOPY);
        squeezedError = GetLastError();
    };
    const ov910test::ScreenShades screen(1400, 1500, draw);
    ASSERT_EQ(squeezedAnswer, HugeImage::kSide);
    for (const Road &road : kRoads) {
        const pcltest::PclPage page = Printed(road, draw);
        for (const Region &r : regions)
            EXPECT_NEAR(Darkness(page, r.box), screen.Darkness(r.box), r.tolerance) << r.name << ", " << road.name;
        if (squeezedAnswer == HugeImage::kSide) {
            EXPECT_NEAR(Darkness(page, box.box), screen.Darkness(box.box), box.tolerance) << road.name;
        } else {
            EXPECT_EQ(squeezedAnswer, GDI_ERROR) << road.name;
            EXPECT_EQ(squeezedError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)) << road.name;
            EXPECT_EQ(Darkness(page, box.box), 0.0) << road.name;
        }
    }
}
