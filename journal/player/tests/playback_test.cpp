// The player's turning of bitmaps and rectangles, its font angles and its
// border lines, against models written from their definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "playback.h"

namespace {

// Bytes in a bitmap row, padded to 32 bits: 13 pixels at 1 bpp take 4 bytes, and at 24 bpp 312
// bits round up to 40 bytes.
size_t Stride(LONG w, int bpp) { return (static_cast<size_t>(w) * bpp + 31) / 32 * 4; }

// Reads a pixel by its row from the top, whichever way the bitmap is stored. A negative height
// means top-down; otherwise row 0 of 7 is stored last, at 6.
ULONG Pixel(const JfDib &d, LONG x, LONG rowFromTop) {
    const LONG h = d.info.height < 0 ? -d.info.height : d.info.height;
    const LONG stored = d.info.height < 0 ? rowFromTop : h - 1 - rowFromTop;
    const BYTE *row = d.bits.data() + static_cast<size_t>(stored) * Stride(d.info.width, d.info.bitCount);
    const int bpp = d.info.bitCount;
    const size_t bit = static_cast<size_t>(x) * bpp;
    ULONG v = 0;
    for (int b = 0; b < bpp; ++b) {
        const size_t at = bit + static_cast<size_t>(b);
        // Bits are gathered from the highest of each byte on. At 16 bpp and above the value is
        // thus the bytes in memory order, not a colour number, which is enough to compare pixels.
        v = v << 1 | ((row[at / 8] >> (7 - at % 8)) & 1);
    }
    return v;
}

JfDib RandomDib(LONG w, LONG h, int bpp, bool topDown, unsigned seed) {
    JfDib d;
    // The two resolutions differ, 100 and 200, so a turn that fails to swap them is noticed.
    d.info = JfDibInfo{40, w, topDown ? -h : h, 1, static_cast<USHORT>(bpp), JF_BI_RGB, 0, 100, 200, 0, 0};
    d.bits.resize(Stride(w, bpp) * static_cast<size_t>(h));
    std::mt19937 g(seed);
    for (BYTE &b : d.bits) b = static_cast<BYTE>(g());
    return d;
}

// A width of 13 ends rows inside a byte at 1 and 4 bpp, and 13 by 7 is not square, so mixed-up
// sides show.
TEST(PlayerTurning, BitmapsOfEveryDepthTurnWithThePage) {
    for (int bpp : {1, 4, 8, 16, 24, 32})
        for (bool topDown : {false, true})
            for (BOOL by90 : {TRUE, FALSE}) {
                SCOPED_TRACE(testing::Message() << bpp << " bpp, top-down " << topDown << ", by 90 " << by90);
                const LONG w = 13, h = 7;
                const JfDib src = RandomDib(w, h, bpp, topDown, static_cast<unsigned>(bpp * 4 + topDown * 2 + by90));
                JfDib out;
                ASSERT_TRUE(RotateDIB(src, by90, &out));
                ASSERT_EQ(out.info.width, h);
                ASSERT_EQ(out.info.height, w);  // bottom-up
                EXPECT_EQ(out.info.xPelsPerMeter, 200);
                // As the page's points turn: by 90, (x, y) goes to (y, E - x).
                for (LONG y = 0; y < h; ++y)
                    for (LONG x = 0; x < w; ++x) {
                        // By 90, the top left pixel (0, 0) goes to (0, 12), the bottom left; the
                        // other way it goes to (6, 0), the top right.
                        const LONG tx = by90 ? y : h - 1 - y, ty = by90 ? w - 1 - x : x;
                        ASSERT_EQ(Pixel(out, tx, ty), Pixel(src, x, y)) << x << "," << y;
                    }
            }
}

TEST(PlayerTurning, AnRleBitmapIsExpandedBeforeItTurns) {
    // 5 x 2, bottom row first: a run and an absolute run; then a delta and
    // a run of one.
    const BYTE rle[] = {2, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 0, 1, 9, 0, 1};
    // The stream reads: two 7s; three literal bytes 1 2 3 and a pad byte to keep the length even;
    // end of line; a move of one to the right; one 9; end of bitmap.
    JfDib src;
    src.info = JfDibInfo{40, 5, 2, 1, 8, JF_BI_RLE8, 0, 0, 0, 0, 0};
    src.bits.assign(rle, rle + sizeof rle);
    JfDib plain;
    ASSERT_TRUE(UnCompress(src, &plain));
    const ULONG bottom[] = {7, 7, 1, 2, 3};
    for (LONG x = 0; x < 5; ++x) EXPECT_EQ(Pixel(plain, x, 1), bottom[x]) << x;
    EXPECT_EQ(Pixel(plain, 0, 0), 0u);  // skipped by the delta
    EXPECT_EQ(Pixel(plain, 1, 0), 9u);
    JfDib turned;
    ASSERT_TRUE(RotateDIB(src, TRUE, &turned));
    EXPECT_EQ(turned.info.compression, JF_BI_RGB);
    // RotateDIB was given the packed bitmap itself. By 90, (x, y) goes to (y, 4 - x), so the 7 at
    // (0, 1) lands on (1, 4) and the 9 at (1, 0) on (0, 3).
    EXPECT_EQ(Pixel(turned, 1, 4), 7u);
    EXPECT_EQ(Pixel(turned, 0, 3), 9u);
    // An absolute run that overruns its data is refused.
    const BYTE bad[] = {0, 9, 1, 2};
    src.bits.assign(bad, bad + sizeof bad);
    // The run announces nine literal bytes but only two follow.
    EXPECT_FALSE(UnCompress(src, &plain));
}

// The far edge is what gets subtracted from the extent. By 90, x 10 and width 30 give a new top of
// 999 - 40 = 959; the other way, y 20 and height 40 give a new left of 999 - 60 = 939. Width and
// height change places in both.
TEST(PlayerTurning, RectanglesAndPoints) {
    LONG x = 10, y = 20, w = 30, h = 40;
    RotateRect_XYWH(JFOPT_TURNED | JFOPT_TURNED_90, 999, &x, &y, &w, &h);
    EXPECT_EQ((std::vector<LONG>{x, y, w, h}), (std::vector<LONG>{20, 959, 40, 30}));
    x = 10, y = 20, w = 30, h = 40;
    RotateRect_XYWH(JFOPT_TURNED, 999, &x, &y, &w, &h);
    EXPECT_EQ((std::vector<LONG>{x, y, w, h}), (std::vector<LONG>{939, 10, 40, 30}));
    RECT r{10, 20, 40, 60};
    RotateRectC(JFOPT_TURNED | JFOPT_TURNED_90, 999, &r);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{20, 959, 60, 989}));
    // Far past 16 bits (long paper at a high resolution) nothing wraps.
    POINT p = RotatePoint(JFOPT_TURNED | JFOPT_TURNED_90, 70000, POINT{40000, 50000});
    EXPECT_EQ(p.x, 50000);
    EXPECT_EQ(p.y, 30000);
    EXPECT_EQ(CompleteROP3(0xCC), 0x00CC0020u);
    EXPECT_EQ(CompleteROP3(0x42) >> 16, 0x42u);
}

TEST(PlayerFonts, AnglesAndTheLogicalFontOfARecord) {
    struct Case {
        double x, y;
        int tenths;
    } cases[] = {{1, 0, 0}, {0, -1, 900}, {0, 1, -900}, {0, 0, 0}, {-1, 0, 1800}, {1, -1, 450},
                 {1, 600, -900}, {1000, -1, 1}, {2, -1, 266}};
    // The y axis points down, so (0, -1) is up and gives 900 tenths of a degree. The uneven cases
    // go to the next tenth away from zero: 26.565 degrees gives 266, and 89.905 downwards gives
    // -900.
    for (const Case &c : cases) EXPECT_EQ(jf_atan(c.x, c.y), c.tenths) << c.x << "," << c.y;

    journal::CREATEDFONT_HEAD h{};
    h.wEmHeight = 2048;
    h.wWidth = 1000;
    h.eXform[0] = h.eXform[3] = 0.05f;  // upright, 102.4 pixels to the em
    h.wWeight = 700;
    h.bStyle = journal::CDF_ITALIC;
    LOGFONTW lf;
    FontRecordToLogFont(h, &lf);
    // 2048 units times 0.05 is 102.4, cut to 102; the minus sign asks for character height rather
    // than cell height. Width 0 keeps the font's natural width, as both axes scale alike.
    EXPECT_EQ(lf.lfHeight, -102);
    EXPECT_EQ(lf.lfWidth, 0);
    EXPECT_EQ(lf.lfEscapement, 0);
    EXPECT_EQ(lf.lfOrientation, 0);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 1);
    // Turned a quarter counter-clockwise, and squeezed to half its width.
    h.eXform[0] = 0;
    h.eXform[1] = -0.025f;
    h.eXform[2] = 0.05f;
    h.eXform[3] = 0;
    FontRecordToLogFont(h, &lf);
    EXPECT_EQ(lf.lfHeight, -102);
    // The baseline now has length 0.025 against 0.05 for the height, so the width must be given:
    // 1000 times 0.025 is 25. Its direction (0, -0.025) points up, hence 900.
    EXPECT_EQ(lf.lfWidth, 25);
    EXPECT_EQ(lf.lfOrientation, 900);
    EXPECT_EQ(lf.lfEscapement, 900);
}

}  // namespace
