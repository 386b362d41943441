// GDI's drawing through its API, read back as pixels of memory DCs
// (DIB sections): mapping, clipping, shapes and paths, blits from bitmaps
// and DIBs, brushes, text and metafiles.

#include <algorithm>
#include <climits>
#include <functional>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plat/base.h"
#include "plat/engine.h"
#include "plat/gdi.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0),
                   kBlue = RGB(0, 0, 255), kGreen = RGB(0, 255, 0);

// A memory DC drawing into a 32-bit top-down DIB section, white at first.
class Canvas {
public:
    Canvas(LONG cx, LONG cy) : cx_(cx), cy_(cy) {
        BITMAPINFO bi{};
        bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc_ = CreateCompatibleDC(nullptr);
        bm_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = SelectObject(dc_, bm_);
        for (LONG i = 0; i < cx * cy; ++i) static_cast<uint32_t *>(bits_)[i] = 0xFFFFFF;
    }
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bm_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    COLORREF at(LONG x, LONG y) const {
        uint32_t v = static_cast<const uint32_t *>(bits_)[y * cx_ + x];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // The pixels of a row as '#' (black), '.' (white) or 'o' (other).
    std::string row(LONG y, LONG x0 = 0, LONG x1 = -1) const {
        std::string s;
        for (LONG x = x0; x < (x1 < 0 ? cx_ : x1); ++x) {
            COLORREF c = at(x, y);
            s += c == kBlack ? '#' : c == kWhite ? '.' : 'o';
        }
        return s;
    }
    int count(COLORREF c) const {
        int n = 0;
        for (LONG y = 0; y < cy_; ++y)
            for (LONG x = 0; x < cx_; ++x) n += at(x, y) == c;
        return n;
    }

private:
    LONG cx_, cy_;
    HDC dc_ = nullptr;
    HBITMAP bm_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void *bits_ = nullptr;
};

class GdiDraw : public ::testing::Test {
protected:
    void SetUp() override {
        objects_ = plat::gdi::LiveObjects();
        surfaces_ = plat::LiveSurfaces();
        palettes_ = plat::LivePalettes();
        drawing_ = plat::LiveDrawingObjects();
    }
    void TearDown() override {
        EXPECT_EQ(plat::gdi::LiveObjects(), objects_);
        EXPECT_EQ(plat::gdi::LiveDCs(), 0u);
        EXPECT_EQ(plat::LiveSurfaces(), surfaces_);
        EXPECT_EQ(plat::LivePalettes(), palettes_);
        EXPECT_EQ(plat::LiveDrawingObjects(), drawing_);
    }
    size_t objects_ = 0, surfaces_ = 0, palettes_ = 0, drawing_ = 0;
};

// ---------------------------------------------------------------------------
// Mapping.

struct MapCase {
    const char *name;
    int mode;
    SIZE wExt, vExt;
    POINT wOrg, vOrg;
    POINT in, out;
    SIZE vExtAfter;  // the viewport extent after the isotropic adjustment
};

TEST_F(GdiDraw, MappingTakesLogicalPointsToDevicePixels) {
    const MapCase cases[] = {
        {"text", MM_TEXT, {1, 1}, {1, 1}, {0, 0}, {0, 0}, {7, 9}, {7, 9}, {1, 1}},
        {"anisotropic", MM_ANISOTROPIC, {100, 100}, {200, 400}, {0, 0}, {10, 20}, {50, 50}, {110, 220}, {200, 400}},
        {"turned by 180", MM_ANISOTROPIC, {-100, -100}, {100, 100}, {100, 100}, {0, 0}, {10, 20}, {90, 80}, {100, 100}},
        {"isotropic, the smaller scale wins", MM_ISOTROPIC, {100, 100}, {200, -400}, {0, 0}, {0, 0}, {10, 10}, {20, -20}, {200, -200}},
        {"isotropic, across", MM_ISOTROPIC, {100, 50}, {400, 100}, {0, 0}, {0, 0}, {10, 10}, {20, 20}, {200, 100}},
    };
    for (const MapCase &c : cases) {
        Canvas cv(4, 4);
        ASSERT_TRUE(SetMapMode(cv.dc(), c.mode)) << c.name;
        SetWindowOrgEx(cv.dc(), c.wOrg.x, c.wOrg.y, nullptr);
        SetWindowExtEx(cv.dc(), c.wExt.cx, c.wExt.cy, nullptr);
        SetViewportOrgEx(cv.dc(), c.vOrg.x, c.vOrg.y, nullptr);
        SetViewportExtEx(cv.dc(), c.vExt.cx, c.vExt.cy, nullptr);
        SIZE v;
        GetViewportExtEx(cv.dc(), &v);
        EXPECT_EQ(v.cx, c.vExtAfter.cx) << c.name;
        EXPECT_EQ(v.cy, c.vExtAfter.cy) << c.name;
        POINT p = c.in;
        ASSERT_TRUE(LPtoDP(cv.dc(), &p, 1));
        EXPECT_EQ(p.x, c.out.x) << c.name;
        EXPECT_EQ(p.y, c.out.y) << c.name;
        ASSERT_TRUE(DPtoLP(cv.dc(), &p, 1));
        EXPECT_EQ(p.x, c.in.x) << c.name;
        EXPECT_EQ(p.y, c.in.y) << c.name;
    }
}

TEST_F(GdiDraw, WorldTransformsApplyInTheAdvancedModeOnly) {
    Canvas cv(4, 4);
    XFORM turn{0, 1, -1, 0, 100, 0};  // 90 degrees, then 100 across
    EXPECT_FALSE(SetWorldTransform(cv.dc(), &turn));
    ASSERT_EQ(SetGraphicsMode(cv.dc(), GM_ADVANCED), GM_COMPATIBLE);
    ASSERT_TRUE(SetWorldTransform(cv.dc(), &turn));
    POINT p{10, 20};
    LPtoDP(cv.dc(), &p, 1);
    EXPECT_EQ(p.x, 80);
    EXPECT_EQ(p.y, 10);
    // Leaving the mode needs the identity first.
    EXPECT_EQ(SetGraphicsMode(cv.dc(), GM_COMPATIBLE), 0);
    ASSERT_TRUE(ModifyWorldTransform(cv.dc(), nullptr, MWT_IDENTITY));
    EXPECT_EQ(SetGraphicsMode(cv.dc(), GM_COMPATIBLE), GM_ADVANCED);
}

// ---------------------------------------------------------------------------
// Clipping and shapes.

TEST_F(GdiDraw, ClipRegionsKeepDrawingInside) {
    Canvas cv(16, 4);
    HRGN a = CreateRectRgn(1, 0, 4, 4), b = CreateRectRgn(8, 1, 12, 3);
    ASSERT_EQ(CombineRgn(a, a, b, RGN_OR), COMPLEXREGION);
    ASSERT_EQ(SelectClipRgn(cv.dc(), a), COMPLEXREGION);
    ExcludeClipRect(cv.dc(), 2, 0, 3, 4);
    SelectObject(cv.dc(), GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(PatBlt(cv.dc(), 0, 0, 16, 4, PATCOPY));
    EXPECT_EQ(cv.row(0), ".#.#............");
    EXPECT_EQ(cv.row(1), ".#.#....####....");
    RECT box;
    EXPECT_EQ(GetClipBox(cv.dc(), &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.right, 12);
    EXPECT_EQ(SelectClipRgn(cv.dc(), nullptr), SIMPLEREGION);
    DeleteObject(a);
    DeleteObject(b);
}

TEST_F(GdiDraw, RectanglesLeaveTheirRightAndBottomEdgesOut) {
    Canvas cv(12, 12);
    SelectObject(cv.dc(), GetStockObject(GRAY_BRUSH));
    ASSERT_TRUE(Rectangle(cv.dc(), 2, 2, 8, 8));
    EXPECT_EQ(cv.row(2), "..######....");
    EXPECT_EQ(cv.row(4), "..#oooo#....");
    EXPECT_EQ(cv.row(8), "............");
    // Without a pen the fill alone is one pixel smaller still.
    Canvas bare(12, 12);
    SelectObject(bare.dc(), GetStockObject(NULL_PEN));
    SelectObject(bare.dc(), GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(Rectangle(bare.dc(), 2, 2, 8, 8));
    EXPECT_EQ(bare.row(2), "..#####.....");
    EXPECT_EQ(bare.row(7), "............");
}

TEST_F(GdiDraw, PolygonsFillByTheFillMode) {
    // A five-pointed star drawn in one stroke: its middle is inside only
    // when the winding counts.
    const POINT star[5] = {{20, 2}, {32, 38}, {2, 14}, {38, 14}, {8, 38}};
    for (int mode : {ALTERNATE, WINDING}) {
        Canvas cv(40, 40);
        SelectObject(cv.dc(), GetStockObject(NULL_PEN));
        SelectObject(cv.dc(), GetStockObject(BLACK_BRUSH));
        SetPolyFillMode(cv.dc(), mode);
        ASSERT_TRUE(Polygon(cv.dc(), star, 5));
        EXPECT_EQ(cv.at(20, 22), mode == WINDING ? kBlack : kWhite) << mode;
        EXPECT_EQ(cv.at(20, 6), kBlack) << mode;
        EXPECT_EQ(cv.at(2, 30), kWhite) << mode;
    }
}

TEST_F(GdiDraw, PathsFillStrokeAndClip) {
    Canvas cv(40, 40);
    ASSERT_TRUE(BeginPath(cv.dc()));
    Ellipse(cv.dc(), 0, 0, 40, 40);
    ASSERT_TRUE(EndPath(cv.dc()));
    ASSERT_TRUE(SelectClipPath(cv.dc(), RGN_COPY));
    // The path is used up.
    EXPECT_FALSE(StrokePath(cv.dc()));
    EXPECT_EQ(GetLastError(), ERROR_CAN_NOT_COMPLETE);
    SelectObject(cv.dc(), GetStockObject(BLACK_BRUSH));
    PatBlt(cv.dc(), 0, 0, 40, 40, PATCOPY);
    EXPECT_EQ(cv.at(20, 20), kBlack);
    EXPECT_EQ(cv.at(1, 1), kWhite);
    EXPECT_EQ(cv.at(38, 38), kWhite);
    EXPECT_EQ(cv.at(20, 1), kBlack);

    // A figure of lines and a curve, stroked: the curve ends where it should.
    Canvas pd(40, 40);
    const POINT pts[] = {{2, 2}, {30, 2}, {38, 10}, {38, 20}, {30, 30}};
    const BYTE types[] = {PT_MOVETO, PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO};
    ASSERT_TRUE(PolyDraw(pd.dc(), pts, types, 5));
    EXPECT_EQ(pd.at(16, 2), kBlack);
    EXPECT_NE(pd.row(15, 33, 38).find('#'), std::string::npos);  // the curve's middle, at x 36
    POINT cur;
    GetCurrentPositionEx(pd.dc(), &cur);
    EXPECT_EQ(cur.x, 30);
    const BYTE bad[] = {PT_MOVETO, PT_BEZIERTO, PT_LINETO};
    Canvas none(8, 8);
    EXPECT_FALSE(PolyDraw(none.dc(), pts, bad, 3));
    EXPECT_EQ(none.count(kBlack), 0);
}

TEST_F(GdiDraw, WidePensAreGeometricAndStyledPensAreCosmetic) {
    Canvas cv(30, 30);
    HPEN wide = CreatePen(PS_SOLID, 6, kBlack);
    HGDIOBJ old = SelectObject(cv.dc(), wide);
    MoveToEx(cv.dc(), 5, 15, nullptr);
    LineTo(cv.dc(), 25, 15);
    EXPECT_EQ(cv.row(12, 10, 20), "##########");
    EXPECT_EQ(cv.row(17, 10, 20), "##########");
    EXPECT_EQ(cv.row(19, 10, 20), "..........");
    LOGBRUSH lb{BS_SOLID, kBlack, 0};
    const DWORD dashes[] = {2, 2};
    HPEN user = ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &lb, 2, dashes);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(GetObjectType(user), OBJ_EXTPEN);
    EXPECT_EQ(ExtCreatePen(PS_COSMETIC | PS_SOLID, 3, &lb, 0, nullptr), nullptr);
    SelectObject(cv.dc(), old);
    DeleteObject(user);
    DeleteObject(wide);
}

// Cosmetic pens of the dashed styles draw their dashes, a pixel a style
// unit on a bitmap, along a line in either direction, the style running
// on around a figure's corners; in either background mode the gaps keep
// what lies below.
TEST_F(GdiDraw, StyledCosmeticPensDrawTheirDashes) {
    struct Case {
        const char *name;
        int style;
        const char *row;  // the first 30 pixels of the line
    };
    const Case cases[] = {
        {"dash", PS_DASH, "##################......######"},
        {"dot", PS_DOT, "###...###...###...###...###..."},
        {"dash dot", PS_DASHDOT, "#########......###......######"},
        {"dash dot dot", PS_DASHDOTDOT, "#########...###...###...######"},
    };
    for (const Case &c : cases) {
        for (int mode : {OPAQUE, TRANSPARENT}) {
            SCOPED_TRACE(std::string(c.name) + (mode == OPAQUE ? ", opaque" : ", transparent"));
            Canvas cv(40, 40);
            SetBkMode(cv.dc(), mode);
            HPEN pen = CreatePen(c.style, 1, kBlack);
            HGDIOBJ old = SelectObject(cv.dc(), pen);
            MoveToEx(cv.dc(), 0, 5, nullptr);
            LineTo(cv.dc(), 39, 5);
            EXPECT_EQ(cv.row(5, 0, 30), c.row);
            // Down the canvas the same dashes.
            MoveToEx(cv.dc(), 2, 0, nullptr);
            LineTo(cv.dc(), 2, 39);
            std::string column;
            for (LONG y = 0; y < 30; ++y) column += cv.at(2, y) == kBlack ? '#' : '.';
            EXPECT_EQ(column.substr(6), std::string(c.row).substr(6));
            SelectObject(cv.dc(), old);
            DeleteObject(pen);
        }
    }
    // A figure's lines go on with the style where the last one ended.
    Canvas cv(40, 40);
    HPEN dot = CreatePen(PS_DOT, 1, kBlack);
    HGDIOBJ old = SelectObject(cv.dc(), dot);
    const POINT corner[] = {{0, 10}, {4, 10}, {4, 30}};
    Polyline(cv.dc(), corner, 3);
    std::string down;
    for (LONG y = 10; y < 20; ++y) down += cv.at(4, y) == kBlack ? '#' : '.';
    EXPECT_EQ(cv.row(10, 0, 4), "###.");
    EXPECT_EQ(down, "..###...##");
    SelectObject(cv.dc(), old);
    DeleteObject(dot);
}

// Wide pens of the dashed styles draw their dashes, a style unit the
// pen's width (a user style's entries in logical units as they stand),
// each dash with the pen's ends; under a mapping the dashes stretch with
// the pen.
TEST_F(GdiDraw, GeometricStyledPensDrawTheirDashes) {
    struct Case {
        const char *name;
        DWORD style;                // with PS_GEOMETRIC added
        DWORD width;                // logical units
        std::vector<DWORD> entries;  // PS_USERSTYLE
        int scale;                  // device pixels a logical unit
        const char *row;            // the first 32 pixels of the line
    };
    const Case cases[] = {
        {"dash", PS_DASH | PS_ENDCAP_FLAT, 2, {}, 1, "######..######..######..######.."},
        {"dot", PS_DOT | PS_ENDCAP_FLAT, 2, {}, 1, "##..##..##..##..##..##..##..##.."},
        {"dash dot", PS_DASHDOT | PS_ENDCAP_FLAT, 2, {}, 1, "######..##..######..##..######.."},
        {"dash dot dot", PS_DASHDOTDOT | PS_ENDCAP_FLAT, 2, {}, 1, "######..##..##..######..##..##.."},
        {"user style", PS_USERSTYLE | PS_ENDCAP_FLAT, 2, {5, 3}, 1, "#####...#####...#####...#####..."},
        {"odd user style", PS_USERSTYLE | PS_ENDCAP_FLAT, 2, {3}, 1, "###...###...###...###...###...##"},
        {"square ends", PS_USERSTYLE | PS_ENDCAP_SQUARE, 2, {4, 6}, 1, "#####....######....######....###"},
        {"dash, mapped", PS_DASH | PS_ENDCAP_FLAT, 1, {}, 2, "######..######..######..######.."},
        {"user style, mapped", PS_USERSTYLE | PS_ENDCAP_FLAT, 1, {2, 2}, 2, "####....####....####....####...."},
    };
    const LOGBRUSH black{BS_SOLID, kBlack, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv(48, 48);
        SetMapMode(cv.dc(), MM_ANISOTROPIC);
        SetViewportExtEx(cv.dc(), c.scale, c.scale, nullptr);
        HPEN pen = ExtCreatePen(PS_GEOMETRIC | c.style, c.width, &black, static_cast<DWORD>(c.entries.size()),
                                c.entries.empty() ? nullptr : c.entries.data());
        ASSERT_NE(pen, nullptr);
        HGDIOBJ old = SelectObject(cv.dc(), pen);
        // Along the canvas through device row 6, down it through column 44
        // from row 8: two pixels wide, the rows 5 and 6, the columns 43
        // and 44.
        const int s = c.scale;
        MoveToEx(cv.dc(), 0, 6 / s, nullptr);
        LineTo(cv.dc(), 40 / s, 6 / s);
        MoveToEx(cv.dc(), 44 / s, 8 / s, nullptr);
        LineTo(cv.dc(), 44 / s, 48 / s);
        EXPECT_EQ(cv.row(5, 0, 32), c.row);
        std::string column;
        for (LONG y = 8; y < 40; ++y) column += cv.at(44, y) == kBlack ? '#' : '.';
        EXPECT_EQ(column, c.row);
        SelectObject(cv.dc(), old);
        DeleteObject(pen);
    }
    // A dash that turns a corner takes the pen's join there.
    Canvas cv(40, 40);
    HPEN dash = ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT | PS_JOIN_MITER, 2, &black, 0, nullptr);
    HGDIOBJ old = SelectObject(cv.dc(), dash);
    const POINT corner[] = {{4, 10}, {8, 10}, {8, 30}};
    Polyline(cv.dc(), corner, 3);
    std::string down;
    for (LONG y = 9; y < 22; ++y) down += cv.at(8, y) == kBlack ? '#' : '.';
    EXPECT_EQ(down, "###..######..");
    SelectObject(cv.dc(), old);
    DeleteObject(dash);
}

// ---------------------------------------------------------------------------
// Brushes and blits.

TEST_F(GdiDraw, MonochromeBitmapsTakeTheTargetsTextAndBackgroundColours) {
    const BYTE rows[4] = {0x50, 0, 0xA0, 0};  // 2 rows of 4 pixels, padded to 2 bytes: 0101 / 1010
    HBITMAP mono = CreateBitmap(4, 2, 1, 1, rows);
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, mono);
    Canvas cv(4, 2);
    SetTextColor(cv.dc(), kRed);
    SetBkColor(cv.dc(), kBlue);
    ASSERT_TRUE(BitBlt(cv.dc(), 0, 0, 4, 2, src, 0, 0, SRCCOPY));
    EXPECT_EQ(cv.at(0, 0), kRed);
    EXPECT_EQ(cv.at(1, 0), kBlue);
    EXPECT_EQ(cv.at(0, 1), kBlue);
    // Stretched twice as wide, a pixel covers two.
    Canvas wide(8, 2);
    SetTextColor(wide.dc(), kBlack);
    SetBkColor(wide.dc(), kWhite);
    ASSERT_TRUE(StretchBlt(wide.dc(), 0, 0, 8, 2, src, 0, 0, 4, 2, SRCCOPY));
    EXPECT_EQ(wide.row(0), "##..##..");
    // A raster operation over a stretch: the source inverted.
    ASSERT_TRUE(StretchBlt(wide.dc(), 0, 0, 8, 2, src, 0, 0, 4, 2, NOTSRCCOPY));
    EXPECT_EQ(wide.row(0), "..##..##");
    SelectObject(src, old);
    DeleteDC(src);
    DeleteObject(mono);
}

TEST_F(GdiDraw, PatternBrushesFromDibsKeepTheirColoursAndHatchesTakeTheBackground) {
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
    } bi{{sizeof(BITMAPINFOHEADER), 8, 8, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 255, 0}, {0, 255, 0, 0}}};
    std::vector<BYTE> bits(32, 0);
    for (int y = 0; y < 8; ++y) bits[y * 4] = 0x0F;  // left half colour 0 (red), right half colour 1 (green)
    Canvas ref(8, 8);
    HBITMAP dib = CreateDIBitmap(ref.dc(), &bi.h, CBM_INIT, bits.data(), reinterpret_cast<BITMAPINFO *>(&bi),
                                 DIB_RGB_COLORS);
    ASSERT_NE(dib, nullptr) << GetLastError();
    HBRUSH pattern = CreatePatternBrush(dib);
    DeleteObject(dib);
    Canvas cv(8, 8);
    SetTextColor(cv.dc(), kBlack);
    SetBkColor(cv.dc(), kWhite);
    HGDIOBJ old = SelectObject(cv.dc(), pattern);
    PatBlt(cv.dc(), 0, 0, 8, 8, PATCOPY);
    EXPECT_EQ(cv.at(0, 0), kRed);
    EXPECT_EQ(cv.at(7, 7), kGreen);
    SelectObject(cv.dc(), old);
    DeleteObject(pattern);

    // Hatch lines in the brush colour, gaps in the background colour or
    // left alone.
    HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, kBlack);
    for (int mode : {OPAQUE, TRANSPARENT}) {
        Canvas h(8, 8);
        SetBkColor(h.dc(), kBlue);
        SetBkMode(h.dc(), mode);
        HGDIOBJ prev = SelectObject(h.dc(), hatch);
        SelectObject(h.dc(), GetStockObject(NULL_PEN));
        Rectangle(h.dc(), 0, 0, 9, 9);
        EXPECT_EQ(h.count(kBlack), 8) << mode;
        EXPECT_EQ(h.at(3, 3), mode == OPAQUE ? kBlue : kWhite) << mode;
        SelectObject(h.dc(), prev);
    }
    DeleteObject(hatch);
}

// In the transparent background mode every fill leaves a hatch's gaps as
// they were, blits and regions as well as shapes; in the opaque mode they
// take the background colour.
TEST_F(GdiDraw, HatchGapsAreLeftInTheTransparentModeByEveryFill) {
    struct Fill {
        const char *name;
        std::function<void(HDC, HBRUSH)> fill;
    };
    const Fill fills[] = {
        {"FillRect", [](HDC dc, HBRUSH b) { const RECT r{0, 0, 16, 16}; FillRect(dc, &r, b); }},
        {"PatBlt", [](HDC dc, HBRUSH) { PatBlt(dc, 0, 0, 16, 16, PATCOPY); }},
        {"FillRgn",
         [](HDC dc, HBRUSH b) {
             HRGN rgn = CreateRectRgn(0, 0, 16, 16);
             FillRgn(dc, rgn, b);
             DeleteObject(rgn);
         }},
        {"PaintRgn",
         [](HDC dc, HBRUSH) {
             HRGN rgn = CreateRectRgn(0, 0, 16, 16);
             PaintRgn(dc, rgn);
             DeleteObject(rgn);
         }},
        {"Rectangle", [](HDC dc, HBRUSH) { Rectangle(dc, 0, 0, 17, 17); }},
    };
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, kBlack);
    for (const Fill &f : fills) {
        for (int mode : {OPAQUE, TRANSPARENT}) {
            SCOPED_TRACE(std::string(f.name) + (mode == OPAQUE ? ", opaque" : ", transparent"));
            Canvas cv(16, 16);
            HBRUSH red = CreateSolidBrush(kRed);
            const RECT all{0, 0, 16, 16};
            FillRect(cv.dc(), &all, red);
            DeleteObject(red);
            SetBkColor(cv.dc(), kBlue);
            SetBkMode(cv.dc(), mode);
            HGDIOBJ old = SelectObject(cv.dc(), hatch);
            SelectObject(cv.dc(), GetStockObject(NULL_PEN));
            f.fill(cv.dc(), hatch);
            EXPECT_EQ(cv.count(kBlack), 2 * (2 * 16 - 2));
            EXPECT_EQ(cv.at(1, 1), mode == OPAQUE ? kBlue : kRed);
            SelectObject(cv.dc(), old);
        }
    }
    DeleteObject(hatch);
}

TEST_F(GdiDraw, BitmapsFromIndexedDibsKeepTheColoursOfTheirTables) {
    // Colours no grey ramp holds, at indices the default palette would
    // give other colours.
    const COLORREF want[4] = {RGB(255, 0, 255), RGB(0, 128, 128), RGB(255, 255, 0), RGB(0, 0, 128)};
    const BYTE index[4] = {13, 6, 11, 4};
    for (WORD bpp : {WORD{4}, WORD{8}}) {
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD c[256];
        } bi{{sizeof(BITMAPINFOHEADER), 4, 1, 1, bpp, BI_RGB, 0, 0, 0, 16, 0}, {}};
        for (int k = 0; k < 4; ++k)
            bi.c[index[k]] = RGBQUAD{GetBValue(want[k]), GetGValue(want[k]), GetRValue(want[k]), 0};
        BYTE bits[4] = {};
        for (int x = 0; x < 4; ++x)
            bits[bpp == 8 ? x : x / 2] |= static_cast<BYTE>(bpp == 8 ? index[x] : index[x] << (x % 2 ? 0 : 4));
        Canvas ref(4, 1);
        HBITMAP dib = CreateDIBitmap(ref.dc(), &bi.h, CBM_INIT, bits, reinterpret_cast<BITMAPINFO *>(&bi),
                                     DIB_RGB_COLORS);
        ASSERT_NE(dib, nullptr) << bpp;
        HDC src = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(src, dib);
        Canvas cv(4, 1);
        ASSERT_TRUE(BitBlt(cv.dc(), 0, 0, 4, 1, src, 0, 0, SRCCOPY));
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(GetPixel(src, x, 0), want[x]) << bpp << " bits, pixel " << x;
            EXPECT_EQ(cv.at(x, 0), want[x]) << bpp << " bits, pixel " << x;
        }
        SelectObject(src, old);
        DeleteDC(src);
        DeleteObject(dib);
    }
}

// A DIB of 24-bit pixels, 2 x 2: red, green in its first row in memory.
struct Dib24 {
    BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    BYTE bits[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0};  // row 0 red green, row 1 blue black
};

TEST_F(GdiDraw, StretchDibitsReadsBottomUpAndTopDownDibs) {
    for (bool topDown : {false, true}) {
        Dib24 d;
        if (topDown) d.h.biHeight = -2;
        Canvas cv(4, 4);
        EXPECT_EQ(StretchDIBits(cv.dc(), 0, 0, 4, 4, 0, 0, 2, 2, d.bits, reinterpret_cast<BITMAPINFO *>(&d.h),
                                DIB_RGB_COLORS, SRCCOPY),
                  2);
        // The first row in memory is the bottom of a bottom-up DIB.
        EXPECT_EQ(cv.at(0, topDown ? 0 : 3), kRed) << topDown;
        EXPECT_EQ(cv.at(3, topDown ? 1 : 2), kGreen) << topDown;
        EXPECT_EQ(cv.at(0, topDown ? 3 : 0), kBlue) << topDown;
    }
    // The source rectangle counts from the DIB's lower left corner.
    Dib24 d;
    Canvas one(1, 1);
    StretchDIBits(one.dc(), 0, 0, 1, 1, 1, 0, 1, 1, d.bits, reinterpret_cast<BITMAPINFO *>(&d.h), DIB_RGB_COLORS,
                  SRCCOPY);
    EXPECT_EQ(one.at(0, 0), kGreen);
}

// A stretch with a raster operation zoomed past its DC's bitmap is worked
// a band of rows at a time over the part that shows: each pixel is the
// operation on the ground and the source pixel under its centre, in
// every band; where that lies past the source, the operation meets
// black, as when the whole target was worked at once.
TEST_F(GdiDraw, AZoomedStretchWithAnOperationMeetsTheGroundPixelByPixel) {
    // 7 x 5 pixels of 32 bits, bottom-up, put from column -1.
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 7, 5, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    uint32_t px[35];
    for (uint32_t i = 0; i < 35; ++i) px[i] = (i * 0x2F4A61u + 0x123456u) & 0xFFFFFF;
    constexpr LONG kCx = 3000, kCy = 600;
    Canvas cv(kCx, kCy);
    HBRUSH grey = CreateSolidBrush(RGB(160, 100, 40));
    const RECT half{0, 0, kCx, kCy / 2};
    FillRect(cv.dc(), &half, grey);
    DeleteObject(grey);
    // Columns -1 to 6 and rows 0 to 5 (the last below the picture), each
    // 3000 by 667 pixels, from (-500, -2833): the first rows' band shows
    // its last row, the next band its last row and the row below it.
    ASSERT_EQ(StretchDIBits(cv.dc(), -500, -2833, 24000, 4000, -1, -1, 8, 6, px, &bi, DIB_RGB_COLORS, SRCINVERT), 6);
    int wrong = 0;
    for (LONG y = 0; y < kCy; ++y)
        for (LONG x = 0; x < kCx; ++x) {
            const LONG sx = -1 + static_cast<LONG>((2LL * (x + 500) + 1) * 8 / 48000);
            const LONG sy = static_cast<LONG>((2LL * (y + 2833) + 1) * 6 / 8000);
            const COLORREF ground = y < kCy / 2 ? RGB(160, 100, 40) : kWhite;
            const uint32_t v = sx < 0 || sy > 4 ? 0 : px[(4 - sy) * 7 + sx];
            const COLORREF want = ground ^ RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
            wrong += cv.at(x, y) != want;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(GdiDraw, RunLengthAndBitFieldDibsAreDecoded) {
    // RLE8, 4 x 2: row 0 two pixels of 1 and two of 2, row 1 absolute 1 2 1 2.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[3];
    } rle{{sizeof(BITMAPINFOHEADER), 4, 2, 1, 8, BI_RLE8, 0, 0, 0, 3, 0},
          {{255, 255, 255, 0}, {0, 0, 0, 0}, {0, 0, 255, 0}}};
    const BYTE runs[] = {2, 1, 2, 2, 0, 0, 0, 4, 1, 2, 1, 2, 0, 1};
    rle.h.biSizeImage = sizeof runs;
    Canvas cv(4, 2);
    EXPECT_EQ(StretchDIBits(cv.dc(), 0, 0, 4, 2, 0, 0, 4, 2, runs, reinterpret_cast<BITMAPINFO *>(&rle),
                            DIB_RGB_COLORS, SRCCOPY),
              2);
    EXPECT_EQ(cv.row(1), "##oo");
    EXPECT_EQ(cv.at(2, 1), kRed);
    EXPECT_EQ(cv.row(0), "#o#o");

    // 16-bit 5-6-5 pixels by their bit fields.
    struct {
        BITMAPINFOHEADER h;
        DWORD masks[3];
    } bf{{sizeof(BITMAPINFOHEADER), 2, 1, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0}, {0xF800, 0x07E0, 0x001F}};
    const WORD px[2] = {0xF800, 0x07E0};
    Canvas two(2, 1);
    StretchDIBits(two.dc(), 0, 0, 2, 1, 0, 0, 2, 1, px, reinterpret_cast<BITMAPINFO *>(&bf), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(two.at(0, 0), kRed);
    EXPECT_EQ(two.at(1, 0), kGreen);
}

TEST_F(GdiDraw, RunLengthDibsAreMadeNoLargerThanTheirRunsFill) {
    // 8 and 4-bit run lengths; each row of `runs` is repeated `rows` times.
    struct Case {
        const char *what;
        LONG cx, cy;
        WORD bpp;
        std::vector<BYTE> row;  // the runs of one row, end of line included
        LONG rows;
        DWORD error;  // 0: drawn
    } cases[] = {
        // The header alone asks for a gigabyte and more; the runs end at once.
        {"32768 x 32768 from one end of bitmap", 32768, 32768, 8, {0, 1}, 1, ERROR_INVALID_DATA},
        {"1048575 x 1024 of four bits", (1 << 20) - 1, 1024, 4, {0, 1}, 1, ERROR_INVALID_DATA},
        {"a row of a line end for each of 100000 rows", 4000, 100000, 8, {0, 0}, 100000, ERROR_INVALID_DATA},
        {"4 GiB", 65536, 65536, 8, {255, 1, 0, 1}, 1, ERROR_NOT_ENOUGH_MEMORY},
        // Runs as long as they come fill what they say.
        {"8 bits, runs of 255", 4080, 300, 8, {255, 1, 255, 1, 255, 1, 255, 1, 255, 1, 255, 1, 255, 1, 255, 1,
                                               255, 1, 255, 1, 255, 1, 255, 1, 255, 1, 255, 1, 255, 1, 255, 1, 0, 0},
         300, 0},
        {"4 bits, runs of 255", 2040, 200, 4, {255, 0x11, 255, 0x11, 255, 0x11, 255, 0x11, 255, 0x11, 255, 0x11,
                                               255, 0x11, 255, 0x11, 0, 0},
         200, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD colours[2];
        } info{{sizeof(BITMAPINFOHEADER), c.cx, c.cy, 1, c.bpp, c.bpp == 8 ? BI_RLE8 : BI_RLE4, 0, 0, 0, 2, 0},
               {{255, 255, 255, 0}, {0, 0, 0, 0}}};
        std::vector<BYTE> runs;
        for (LONG r = 0; r < c.rows; ++r) runs.insert(runs.end(), c.row.begin(), c.row.end());
        info.h.biSizeImage = static_cast<DWORD>(runs.size());
        const auto *bi = reinterpret_cast<const BITMAPINFO *>(&info);
        Canvas cv(2, 2);
        SetLastError(0);
        const int drawn = StretchDIBits(cv.dc(), 0, 0, 2, 2, 0, 0, 2, 2, runs.data(), bi, DIB_RGB_COLORS, SRCCOPY);
        if (c.error) {
            EXPECT_EQ(drawn, GDI_ERROR);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(cv.count(kWhite), 4);
            SetLastError(0);
            EXPECT_EQ(CreateDIBitmap(cv.dc(), &info.h, CBM_INIT, runs.data(), bi, DIB_RGB_COLORS), nullptr);
            EXPECT_EQ(GetLastError(), c.error);
        } else {
            EXPECT_EQ(drawn, 2);
            EXPECT_EQ(cv.count(kBlack), 4);
        }
    }
}

// A DIB's bits as the caller allocated them: exactly biSizeImage bytes.
TEST_F(GdiDraw, TheBitsEndWhereTheHeaderSaysTheyDo) {
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[256];
    } info{{sizeof(BITMAPINFOHEADER), 64, 64, 1, 8, BI_RGB, 100, 0, 0, 0, 0}, {}};
    const auto *bi = reinterpret_cast<const BITMAPINFO *>(&info);
    auto bits = std::make_unique<BYTE[]>(info.h.biSizeImage);
    std::memset(bits.get(), 0, info.h.biSizeImage);
    Canvas cv(4, 4);
    SetLastError(0);
    EXPECT_EQ(StretchDIBits(cv.dc(), 0, 0, 4, 4, 0, 0, 64, 64, bits.get(), bi, DIB_RGB_COLORS, SRCCOPY), GDI_ERROR);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetDIBitsToDevice(cv.dc(), 0, 0, 4, 4, 0, 0, 0, 64, bits.get(), bi, DIB_RGB_COLORS), 0);
    EXPECT_EQ(CreateDIBitmap(cv.dc(), &info.h, CBM_INIT, bits.get(), bi, DIB_RGB_COLORS), nullptr);
    HBITMAP bm = CreateCompatibleBitmap(cv.dc(), 64, 64);
    EXPECT_EQ(SetDIBits(cv.dc(), bm, 0, 64, bits.get(), bi, DIB_RGB_COLORS), 0);
    EXPECT_EQ(cv.count(kWhite), 16);
    // Rows the size covers are taken.
    EXPECT_EQ(SetDIBits(cv.dc(), bm, 0, 1, bits.get(), bi, DIB_RGB_COLORS), 1);
    DeleteObject(bm);
    // No size given: the header's dimensions hold.
    info.h.biSizeImage = 0;
    std::vector<BYTE> whole(64 * 64, 0);
    EXPECT_EQ(StretchDIBits(cv.dc(), 0, 0, 4, 4, 0, 0, 64, 64, whole.data(), bi, DIB_RGB_COLORS, SRCCOPY), 64);
    EXPECT_EQ(cv.count(kBlack), 16);
}

TEST_F(GdiDraw, DibsThatContradictThemselvesAreRefused) {
    Dib24 good;
    struct Case {
        const char *name;
        void (*spoil)(BITMAPINFOHEADER &);
    } cases[] = {
        {"short header", [](BITMAPINFOHEADER &h) { h.biSize = 12; }},
        {"no rows", [](BITMAPINFOHEADER &h) { h.biHeight = 0; }},
        {"two planes", [](BITMAPINFOHEADER &h) { h.biPlanes = 2; }},
        {"odd depth", [](BITMAPINFOHEADER &h) { h.biBitCount = 7; }},
        {"run lengths of 24 bits", [](BITMAPINFOHEADER &h) { h.biCompression = BI_RLE8; }},
        {"run lengths without a size", [](BITMAPINFOHEADER &h) { h.biBitCount = 8, h.biCompression = BI_RLE8; }},
        {"too many colours", [](BITMAPINFOHEADER &h) { h.biBitCount = 1, h.biClrUsed = 3; }},
        {"huge", [](BITMAPINFOHEADER &h) { h.biWidth = 1 << 30; }},
        {"bit fields in a short header", [](BITMAPINFOHEADER &h) { h.biSize = 44, h.biBitCount = 32, h.biCompression = BI_BITFIELDS; }},
    };
    Canvas cv(2, 2);
    for (const Case &c : cases) {
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 1024, 0);
        BITMAPINFOHEADER h = good.h;
        c.spoil(h);
        std::memcpy(info.data(), &h, sizeof h);
        SetLastError(0);
        EXPECT_EQ(StretchDIBits(cv.dc(), 0, 0, 2, 2, 0, 0, 2, 2, good.bits, reinterpret_cast<BITMAPINFO *>(info.data()),
                                DIB_RGB_COLORS, SRCCOPY),
                  GDI_ERROR)
            << c.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.name;
    }
    EXPECT_EQ(cv.count(kWhite), 4);
}

// ---------------------------------------------------------------------------
// State and objects.

TEST_F(GdiDraw, SavedStatesComeBackWhole) {
    Canvas cv(8, 8);
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    int level = SaveDC(cv.dc());
    SelectObject(cv.dc(), red);
    SetMapMode(cv.dc(), MM_ANISOTROPIC);
    SetViewportExtEx(cv.dc(), 2, 2, nullptr);
    IntersectClipRect(cv.dc(), 0, 0, 1, 1);
    // A selected object stays while selected.
    EXPECT_FALSE(DeleteObject(red));
    ASSERT_TRUE(RestoreDC(cv.dc(), level));
    EXPECT_EQ(GetMapMode(cv.dc()), MM_TEXT);
    EXPECT_EQ(GetCurrentObject(cv.dc(), OBJ_PEN), GetStockObject(BLACK_PEN));
    RECT box;
    EXPECT_EQ(GetClipBox(cv.dc(), &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 8);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_FALSE(RestoreDC(cv.dc(), 1));
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
}

// ---------------------------------------------------------------------------
// Text.

TEST_F(GdiDraw, TextIsDrawnInTheSelectedFontOnTheBaselineAndMeasured) {
    Canvas cv(200, 60);
    LOGFONTW lf{};
    lf.lfHeight = -32;
    lf.lfWeight = FW_NORMAL;
    plat::wcopy(lf.lfFaceName, LF_FACESIZE, u"Arial");
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(cv.dc(), font);
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(cv.dc(), &tm));
    EXPECT_GE(tm.tmAscent + tm.tmDescent, 32);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    WCHAR face[LF_FACESIZE];
    EXPECT_GT(GetTextFaceW(cv.dc(), LF_FACESIZE, face), 0);
    SIZE ext;
    ASSERT_TRUE(GetTextExtentPoint32W(cv.dc(), u"Page 1", 6, &ext));
    EXPECT_GT(ext.cx, 50);
    SetBkMode(cv.dc(), TRANSPARENT);
    SetTextAlign(cv.dc(), TA_BASELINE | TA_LEFT);
    ASSERT_TRUE(TextOutW(cv.dc(), 10, 40, u"Page 1", 6));
    // Ink lies above the baseline, within the measured extent.
    int above = 0, below = 0, outside = 0;
    for (LONG y = 0; y < 60; ++y)
        for (LONG x = 0; x < 200; ++x)
            if (cv.at(x, y) != kWhite) {
                (y < 40 ? above : below)++;
                if (x < 10 || x > 10 + ext.cx) ++outside;
            }
    EXPECT_GT(above, 100);
    EXPECT_GT(below, 0);  // the descender of "g"
    EXPECT_EQ(outside, 0);
    // An empty opaque call fills its rectangle with the background colour.
    SetBkColor(cv.dc(), kBlue);
    RECT r{150, 5, 160, 15};
    ASSERT_TRUE(ExtTextOutW(cv.dc(), 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr));
    EXPECT_EQ(cv.at(155, 10), kBlue);
    SelectObject(cv.dc(), old);
    DeleteObject(font);
}

// A clipping rectangle clips the text and its cells alike, in either
// background mode; it used to give way to the cells' own box where the
// cells were filled in the opaque background mode.
TEST_F(GdiDraw, AClippedLineKeepsToItsRectangleInEitherBackgroundMode) {
    HFONT font = CreateFontW(-32, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    for (const int mode : {TRANSPARENT, OPAQUE}) {
        SCOPED_TRACE(mode == OPAQUE ? "opaque" : "transparent");
        Canvas cv(300, 60);
        HGDIOBJ old = SelectObject(cv.dc(), font);
        SetBkMode(cv.dc(), mode);
        SetBkColor(cv.dc(), kBlue);
        const RECT cell{20, 5, 80, 55};
        ASSERT_TRUE(ExtTextOutW(cv.dc(), 30, 10, ETO_CLIPPED, &cell, u"A long line of text", 19, nullptr));
        int inside = 0, outside = 0;
        for (LONG y = 0; y < 60; ++y)
            for (LONG x = 0; x < 300; ++x)
                if (cv.at(x, y) != kWhite)
                    ++(x >= cell.left && x < cell.right && y >= cell.top && y < cell.bottom ? inside : outside);
        EXPECT_GT(inside, 50);
        EXPECT_EQ(outside, 0);
        SelectObject(cv.dc(), old);
    }
    DeleteObject(font);
}

TEST_F(GdiDraw, ANewFontIsRealisedAfreshWhereADeletedOneWas) {
    Canvas cv(8, 8);
    SIZE sizes[2];
    for (int i = 0; i < 2; ++i) {
        HFONT font = CreateFontW(i == 0 ? -60 : -12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
        HGDIOBJ old = SelectObject(cv.dc(), font);
        GetTextExtentPoint32W(cv.dc(), u"Page", 4, &sizes[i]);
        SelectObject(cv.dc(), old);
        DeleteObject(font);
    }
    EXPECT_GT(sizes[0].cy, 3 * sizes[1].cy);
}

// Whether a "T" drawn on the canvas stands upright: its widest ink row
// (the bar) lies above its middle.
bool Upright(const Canvas &cv, LONG cx, LONG cy) {
    LONG top = cy, bottom = -1, widest = 0, widestRow = 0;
    for (LONG y = 0; y < cy; ++y) {
        LONG n = 0;
        for (LONG x = 0; x < cx; ++x) n += cv.at(x, y) != kWhite;
        if (n) top = std::min(top, y), bottom = y;
        if (n > widest) widest = n, widestRow = y;
    }
    return bottom >= 0 && widestRow < (top + bottom) / 2;
}

TEST_F(GdiDraw, TheMappingSizesTextButEscapementAloneTurnsIt) {
    for (LONG escapement : {0, 1800}) {
        Canvas cv(80, 80);
        // Turned by 180 degrees: logical (0, 0) is the canvas's lower right.
        SetGraphicsMode(cv.dc(), GM_ADVANCED);
        SetMapMode(cv.dc(), MM_ANISOTROPIC);
        SetWindowOrgEx(cv.dc(), 80, 80, nullptr);
        SetWindowExtEx(cv.dc(), -80, -80, nullptr);
        SetViewportExtEx(cv.dc(), 80, 80, nullptr);
        HFONT font = CreateFontW(-40, 0, escapement, escapement, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
        HGDIOBJ old = SelectObject(cv.dc(), font);
        SetBkMode(cv.dc(), TRANSPARENT);
        SetTextAlign(cv.dc(), TA_BASELINE | TA_LEFT);
        ASSERT_TRUE(TextOutW(cv.dc(), 40, 40, u"T", 1));
        EXPECT_EQ(Upright(cv, 80, 80), escapement == 0) << escapement;
        SelectObject(cv.dc(), old);
        DeleteObject(font);
    }
}

TEST_F(GdiDraw, FontsAreEnumeratedWithTheirTypes) {
    Canvas cv(4, 4);
    struct Seen {
        int truetype = 0;
        bool liberation = false;
    } seen;
    EnumFontFamiliesW(
        cv.dc(), nullptr,
        [](const LOGFONTW *lf, const TEXTMETRICW *tm, DWORD type, LPARAM p) -> int {
            auto *s = reinterpret_cast<Seen *>(p);
            if (type == TRUETYPE_FONTTYPE && (tm->tmPitchAndFamily & TMPF_TRUETYPE)) ++s->truetype;
            if (plat::to_utf8(lf->lfFaceName).rfind("Liberation", 0) == 0) s->liberation = true;
            return 1;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_GT(seen.truetype, 0);
    EXPECT_TRUE(seen.liberation);
}

// ---------------------------------------------------------------------------
// Metafiles.

// A Windows metafile of records {size in words, function, parameters}.
std::vector<BYTE> Metafile(const std::vector<std::vector<WORD>> &records, WORD objects) {
    std::vector<WORD> w = {1, 9, 0x0300, 0, 0, objects, 0, 0, 0};
    for (const auto &r : records) {
        DWORD size = static_cast<DWORD>(r.size() + 2);
        w.push_back(static_cast<WORD>(size));
        w.push_back(static_cast<WORD>(size >> 16));
        w.insert(w.end(), r.begin(), r.end());
    }
    for (WORD v : {WORD{3}, WORD{0}, WORD{0}}) w.push_back(v);  // end of file
    std::vector<BYTE> bytes(w.size() * 2);
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

TEST_F(GdiDraw, MetafilesArePlayedIntoARectangle) {
    // A 100 x 100 picture: a black brush and a rectangle over its middle.
    auto bytes = Metafile({{0x020B, 0, 0},
                           {0x020C, 100, 100},
                           {0x02FC, 0, 0, 0, 0},
                           {0x012D, 0},
                           {0x02FA, 5, 0, 0, 0, 0},
                           {0x012D, 1},
                           {0x041B, 75, 75, 25, 25},
                           {0x01F0, 0},
                           {0x01F0, 1}},
                          2);
    HENHMETAFILE mf = SetWinMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data(), nullptr, nullptr);
    ASSERT_NE(mf, nullptr) << GetLastError();
    Canvas cv(40, 40);
    RECT r{20, 0, 40, 20};
    ASSERT_TRUE(PlayEnhMetaFile(cv.dc(), mf, &r));
    EXPECT_EQ(cv.at(30, 10), kBlack);
    EXPECT_EQ(cv.at(22, 2), kWhite);
    EXPECT_EQ(cv.at(10, 10), kWhite);
    // 10 x 10 pixels, less the right and bottom edges of a rectangle
    // drawn without a pen.
    EXPECT_EQ(cv.count(kBlack), 81);
    // The DC's own objects are back.
    EXPECT_EQ(GetCurrentObject(cv.dc(), OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(DeleteEnhMetaFile(mf));

    // A record that runs past the data is refused.
    bytes[18] = 0xFF;
    EXPECT_EQ(SetWinMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data(), nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

// Coordinates at the ends of the int range draw what falls on the surface
// and nothing else; no sum on the way may overflow.
TEST_F(GdiDraw, CoordinatesAtTheEndsOfTheIntRange) {
    Canvas src(16, 16);
    PatBlt(src.dc(), 0, 0, 16, 16, BLACKNESS);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    plat::wcopy(lf.lfFaceName, LF_FACESIZE, u"Arial");
    HFONT font = CreateFontIndirectW(&lf);
    const INT huge[] = {INT_MAX, INT_MAX, INT_MAX};
    const INT back[] = {INT_MIN, INT_MIN, INT_MIN};
    const RECT all{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, none{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    struct Case {
        const char *what;
        std::function<BOOL(HDC)> draw;
        int black;  // pixels drawn; -1 some
    } cases[] = {
        {"FillRect over the whole range", [&](HDC dc) { return FillRect(dc, &all, black); }, 256},
        {"FillRect turned around", [&](HDC dc) { return FillRect(dc, &none, black); }, 256},
        {"PatBlt INT_MIN wide and high", [](HDC dc) { return PatBlt(dc, 8, 8, INT_MIN, INT_MIN, BLACKNESS); }, 64},
        {"PatBlt back from INT_MAX", [](HDC dc) { return PatBlt(dc, INT_MAX, INT_MAX, INT_MIN, INT_MIN, BLACKNESS); },
         256},
        {"PatBlt INT_MAX wide from INT_MIN", [](HDC dc) { return PatBlt(dc, INT_MIN, 0, INT_MAX, 16, BLACKNESS); }, 0},
        {"BitBlt INT_MIN wide", [&](HDC dc) { return BitBlt(dc, 8, 8, INT_MIN, INT_MIN, src.dc(), 0, 0, SRCCOPY); },
         0},
        {"BitBlt INT_MIN wide, inverted", [&](HDC dc) {
             return BitBlt(dc, 8, 8, INT_MIN, INT_MIN, src.dc(), 16, 16, NOTSRCCOPY);
         }, 0},
        {"advances of INT_MAX", [&](HDC dc) { return ExtTextOutW(dc, 0, 12, 0, nullptr, u"HHH", 3, huge); }, -1},
        {"advances of INT_MIN", [&](HDC dc) { return ExtTextOutW(dc, 8, 12, 0, nullptr, u"HHH", 3, back); }, -1},
        {"text at INT_MAX - 100", [](HDC dc) { return TextOutW(dc, INT_MAX - 100, 12, u"HHH", 3); }, 0},
        {"text at INT_MIN", [](HDC dc) { return TextOutW(dc, INT_MIN, INT_MIN, u"HHH", 3); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Canvas cv(16, 16);
        HGDIOBJ old = SelectObject(cv.dc(), font);
        SetBkMode(cv.dc(), TRANSPARENT);
        SetTextAlign(cv.dc(), TA_BASELINE | TA_LEFT);
        c.draw(cv.dc());
        if (c.black < 0)
            EXPECT_GT(cv.count(kBlack), 0);
        else
            EXPECT_EQ(cv.count(kBlack), c.black);
        SelectObject(cv.dc(), old);
    }
    DeleteObject(font);
}

// An origin moved past the int range is refused and stays where it was;
// one moved to the ends of the range is kept, and drawing goes where it
// says.
TEST_F(GdiDraw, OriginsMovedPastTheIntRangeStayWhereTheyWere) {
    using Offset = BOOL (*)(HDC, int, int, LPPOINT);
    using Get = BOOL (*)(HDC, LPPOINT);
    const struct Case {
        const char *what;
        Offset offset;
        Get get;
        int sign;  // how the origin moves the drawing
    } cases[] = {
        {"window", OffsetWindowOrgEx, GetWindowOrgEx, -1},
        {"viewport", OffsetViewportOrgEx, GetViewportOrgEx, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Canvas cv(8, 8);
        POINT at{}, old{};
        ASSERT_TRUE(c.offset(cv.dc(), INT_MIN, INT_MAX, &old));
        ASSERT_TRUE(c.get(cv.dc(), &at));
        EXPECT_EQ(at.x, INT_MIN);
        EXPECT_EQ(at.y, INT_MAX);
        for (POINT d : {POINT{-1, 0}, POINT{0, 1}, POINT{INT_MIN, INT_MIN}, POINT{INT_MAX, INT_MAX}}) {
            SetLastError(0);
            EXPECT_FALSE(c.offset(cv.dc(), d.x, d.y, nullptr)) << d.x << "," << d.y;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            ASSERT_TRUE(c.get(cv.dc(), &at));
            EXPECT_EQ(at.x, INT_MIN);
            EXPECT_EQ(at.y, INT_MAX);
        }
        // Back to (2, 2) from both ends.
        ASSERT_TRUE(c.offset(cv.dc(), INT_MAX, 0, &old));
        EXPECT_EQ(old.x, INT_MIN);
        ASSERT_TRUE(c.offset(cv.dc(), 3, INT_MIN + 2, nullptr));
        ASSERT_TRUE(c.offset(cv.dc(), 0, 1, nullptr));
        ASSERT_TRUE(c.get(cv.dc(), &at));
        EXPECT_EQ(at.x, 2);
        EXPECT_EQ(at.y, 2);
        const RECT square{c.sign < 0 ? 4 : 0, c.sign < 0 ? 4 : 0, c.sign < 0 ? 6 : 2, c.sign < 0 ? 6 : 2};
        FillRect(cv.dc(), &square, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EXPECT_EQ(cv.count(kBlack), 4);
        EXPECT_EQ(cv.at(2, 2), kBlack);
        EXPECT_EQ(cv.at(3, 3), kBlack);
    }
}

// Text in a very large font: the glyph bitmaps its font keeps are bounded
// however many different characters it draws (each here some hundreds of
// kilobytes, together far beyond the bound), glyphs larger than a font
// keeps are drawn all the same, and every glyph is drawn again as it was
// drawn first.
TEST_F(GdiDraw, GlyphsOfAVeryLargeFontAreKeptWithinABoundAndDrawnAlike) {
    constexpr size_t kBound = 16u << 20;
    std::u16string all;
    for (char16_t c = u'!'; c <= u'~'; ++c) all.push_back(c);
    struct Case {
        const char *what;
        LONG height;
        std::u16string text;
        POINT at;  // where a stroke of the last glyph covers the canvas
    } cases[] = {
        {"94 characters 3000 pixels high", -3000, all + u"I", {-400, 1400}},
        {"glyphs of the largest size", INT_MAX, u"WH", {-2000, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = plat::CachedGlyphBytes();
        LOGFONTW lf{};
        lf.lfHeight = c.height;
        plat::wcopy(lf.lfFaceName, LF_FACESIZE, u"DejaVu Sans");
        HFONT font = CreateFontIndirectW(&lf);
        Canvas cv(64, 64);
        HGDIOBJ old = SelectObject(cv.dc(), font);
        SetBkMode(cv.dc(), TRANSPARENT);
        SetTextAlign(cv.dc(), TA_BASELINE | TA_LEFT);
        std::vector<std::string> drawn[2];
        for (std::vector<std::string> &rows : drawn) {
            PatBlt(cv.dc(), 0, 0, 64, 64, WHITENESS);
            // Each character on its own at the same place: the last one
            // covers the canvas.
            for (char16_t ch : c.text) EXPECT_TRUE(TextOutW(cv.dc(), c.at.x, c.at.y, &ch, 1));
            EXPECT_LE(plat::CachedGlyphBytes() - before, kBound);
            for (LONG y = 0; y < 64; ++y) rows.push_back(cv.row(y));
        }
        EXPECT_EQ(drawn[0], drawn[1]);
        EXPECT_EQ(drawn[0].front(), std::string(64, '#'));
        EXPECT_EQ(drawn[0].back(), std::string(64, '#'));
        SelectObject(cv.dc(), old);
        DeleteObject(font);
    }
}

}  // namespace
