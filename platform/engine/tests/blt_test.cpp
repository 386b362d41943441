// Bit-block transfer against a per-pixel model: every ROP3, ROP4 with
// masks, pattern brushes and their origins, source translation, clips,
// and the formats above 1 bit.

#include <gtest/gtest.h>

#include "plat/base.h"
#include "plat/engine.h"
#include "raster_ref.h"

using namespace rastertest;

namespace {

// Random images and rectangles are drawn through the engine and compared, pixel for pixel, with a
// slow model that works out every target pixel on its own. A test keeps the images as they were
// before the call, wraps them in surfaces, makes the call and passes the same Case to Expected; an
// empty Diff means a match. Generators have fixed seeds, so a failing trial comes back on the next
// run. The last tests use fixed drawings and check refusals and their error codes.
LONG Mod(LONG a, LONG m) { return ((a % m) + m) % m; }

// The rectangle is in target coordinates. src and mask are the points of those images that fall on
// its top left corner, while brush is the place on the target where the pattern's own (0, 0) lies.
struct Case {
    RECTL rect;
    POINTL src, mask, brush;
};

// Rectangles may stick out of the target on every side and may be empty, but are never reversed,
// since right and bottom are drawn from left and top upwards. For a width of 70, left runs from -6
// to 69 and right from left to 76. Source and mask origins may be negative too, so pixels without
// a source or mask bit come up.
Case RandomCase(std::mt19937 &rng, LONG cx, LONG cy) {
    auto r = [&rng](LONG lo, LONG hi) { return lo + static_cast<LONG>(rng() % static_cast<ULONG>(hi - lo + 1)); };
    Case c;
    c.rect.left = r(-6, cx - 1);
    c.rect.right = r(c.rect.left, cx + 6);
    c.rect.top = r(-2, cy - 1);
    c.rect.bottom = r(c.rect.top, cy + 2);
    // Braces evaluate their items left to right, which keeps the sequence of random numbers the
    // same everywhere; arguments of an ordinary function call would not promise that.
    c.src = POINTL{r(-4, 40), r(-3, 10)};
    c.mask = POINTL{r(-4, 30), r(-3, 8)};
    c.brush = POINTL{r(-20, 20), r(-20, 20)};
    return c;
}

// What EngBitBlt should make of `dst`.
Img Expected(const Img &dst, const Img *src, const Img *mask, const Img *pat, const std::vector<RECTL> *clip,
             const Case &c, ULONG rop4, ULONG (*xlate)(ULONG) = nullptr) {
    // Starts as the target, so every `continue` below means that the pixel is left as it was.
    Img out = dst;
    ULONG fg = rop4 & 0xFF, bg = (rop4 >> 8) & 0xFF;
    // Bit 1 of a truth table index is the source, so a ROP reads the source if entries two apart
    // differ. For 0xCC, (0x33 ^ 0xCC) & 0x33 is 0x33, so it does; for 0x5A, (0x16 ^ 0x5A) & 0x33
    // is 0, so it does not.
    auto usesS = [](ULONG r) { return ((r >> 2) ^ r) & 0x33; };
    bool needS = usesS(fg) || usesS(bg), needM = fg != bg;
    for (LONG y = 0; y < dst.cy; ++y) {
        for (LONG x = 0; x < dst.cx; ++x) {
            if (x < c.rect.left || x >= c.rect.right || y < c.rect.top || y >= c.rect.bottom) continue;
            if (clip) {
                bool in = false;
                // The clip is the union of its rectangles, half-open at right and bottom; a pixel
                // in two of them still counts once.
                for (const RECTL &r : *clip) in |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                if (!in) continue;
            }
            LONG sx = x - c.rect.left + c.src.x, sy = y - c.rect.top + c.src.y;
            // If either half of the ROP4 reads the source, a pixel outside it is skipped, even
            // where the mask would pick the half that does not.
            if (needS && (sx < 0 || sy < 0 || sx >= src->cx || sy >= src->cy)) continue;
            LONG mx = x - c.rect.left + c.mask.x, my = y - c.rect.top + c.mask.y;
            if (needM && (mx < 0 || my < 0 || mx >= mask->cx || my >= mask->cy)) continue;
            ULONG rop = (!needM || mask->at(mx, my)) ? fg : bg;
            // Mod keeps the remainder positive left of and above the origin: with a pattern 8
            // wide, x - brush.x = -3 gives column 5, where a plain % would give -3.
            ULONG p = pat ? pat->at(Mod(x - c.brush.x, pat->cx), Mod(y - c.brush.y, pat->cy)) : 0;
            ULONG s = needS ? src->at(sx, sy) : 0;
            // Translation comes before the ROP, which therefore combines values in the target's
            // format.
            if (needS && xlate) s = xlate(s);
            // Reads the old target from dst, not out, so the result does not hang on the order of
            // the loops.
            out.at(x, y) = RopValue(rop, p, s, dst.at(x, y), dst.mask());
        }
    }
    return out;
}

// The pattern's Surf ends with this function, so callers count on the brush working without it.
// They release the brush with DeleteBrush.
BRUSHOBJ *PatternBrush(const Img &pat, SURFOBJ *target) {
    Surf ps(pat);
    plat::BrushDesc d;
    d.style = plat::BrushDesc::Pattern;
    d.pattern = ps.h;
    return plat::CreateBrush(d, target);
}

TEST(EngineBitBlt, EveryRop3OnOneBitFollowsItsTruthTable) {
    std::mt19937 rng(1);
    for (ULONG rop = 0; rop < 256; ++rop) {
        for (int trial = 0; trial < 3; ++trial) {
            Img dst = RandomImg(70, 11, 1, rng), src = RandomImg(53, 14, 1, rng);
            // Patterns of 8, and of widths that do not divide a byte.
            Img pat = RandomImg(trial == 0 ? 8 : 5 + trial, trial == 0 ? 8 : 3, 1, rng);
            Case c = RandomCase(rng, dst.cx, dst.cy);
            Surf d(dst), s(src, trial == 1);
            BRUSHOBJ *brush = PatternBrush(pat, d.so);
            ASSERT_NE(brush, nullptr);
            // The same ROP in both bytes makes foreground and background equal, so no mask is
            // needed: 0xCC becomes 0xCCCC.
            ASSERT_TRUE(EngBitBlt(d.so, s.so, nullptr, nullptr, nullptr, &c.rect, &c.src, nullptr, brush,
                                  &c.brush, rop | (rop << 8)));
            plat::DeleteBrush(brush);
            std::string diff = Diff(d.get(), Expected(dst, &src, nullptr, &pat, nullptr, c, rop | (rop << 8)));
            ASSERT_EQ(diff, "") << "rop " << rop << " trial " << trial;
        }
    }
}

TEST(EngineBitBlt, Rop4UsesTheMaskToChooseForegroundOrBackground) {
    std::mt19937 rng(2);
    for (int trial = 0; trial < 200; ++trial) {
        ULONG fg = rng() & 0xFF, bg = rng() & 0xFF;
        // XOR with a nonzero value makes the two differ for certain; equal halves would never
        // consult the mask.
        if (fg == bg) bg ^= 0x5A;
        ULONG rop4 = fg | (bg << 8);
        Img dst = RandomImg(61, 9, 1, rng), src = RandomImg(48, 12, 1, rng), mask = RandomImg(44, 12, 1, rng);
        Img pat = RandomImg(8, 8, 1, rng);
        Case c = RandomCase(rng, dst.cx, dst.cy);
        Surf d(dst), s(src), m(mask, false);
        BRUSHOBJ *brush = PatternBrush(pat, d.so);
        ASSERT_TRUE(EngBitBlt(d.so, s.so, m.so, nullptr, nullptr, &c.rect, &c.src, &c.mask, brush, &c.brush, rop4));
        plat::DeleteBrush(brush);
        ASSERT_EQ(Diff(d.get(), Expected(dst, &src, &mask, &pat, nullptr, c, rop4)), "") << "rop4 " << rop4;
    }
    // A ROP4 that needs a mask without one is refused.
    Img dst(8, 8, 1);
    Surf d(dst);
    RECTL r{0, 0, 8, 8};
    SetLastError(0);
    // Foreground 0x55 inverts the target and background 0xAA keeps it. Neither reads a source or a
    // brush, so the absent mask is the only thing to refuse.
    EXPECT_FALSE(EngBitBlt(d.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xAA55));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(EngineBitBlt, ClipsToRectangleAndComplexRegions) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 60; ++trial) {
        Img dst = RandomImg(66, 20, 1, rng), src = RandomImg(70, 24, 1, rng);
        Case c = RandomCase(rng, dst.cx, dst.cy);
        std::vector<RECTL> rects;
        int n = 1 + trial % 4;
        for (int i = 0; i < n; ++i) {
            LONG l = static_cast<LONG>(rng() % 60), t = static_cast<LONG>(rng() % 18);
            // Rectangles may overlap one another and reach past the target: left goes up to 59 and
            // the width up to 30, against 66 columns.
            rects.push_back(RECTL{l, t, l + 1 + static_cast<LONG>(rng() % 30), t + 1 + static_cast<LONG>(rng() % 10)});
        }
        CLIPOBJ *clip = plat::CreateClip(rects.data(), static_cast<ULONG>(rects.size()));
        ASSERT_NE(clip, nullptr);
        Surf d(dst), s(src);
        // 0x66 XORs the source into the target, so a pixel drawn twice where rectangles overlap
        // would return to its old value and show up; a plain copy would hide it.
        ULONG rop = trial % 2 ? 0x6666 : 0xCCCC;
        ASSERT_TRUE(EngBitBlt(d.so, s.so, nullptr, clip, nullptr, &c.rect, &c.src, nullptr, nullptr, nullptr, rop));
        EngDeleteClip(clip);
        ASSERT_EQ(Diff(d.get(), Expected(dst, &src, nullptr, nullptr, &rects, c, rop)), "") << trial;
    }
}

TEST(EngineBitBlt, SourcesGoThroughTheTranslation) {
    std::mt19937 rng(4);
    Img dst = RandomImg(40, 6, 1, rng), src = RandomImg(40, 6, 1, rng);
    Surf d(dst), s(src);
    // A source whose 0 is white and 1 black lands inverted.
    ULONG inverted[2] = {0xFFFFFF, 0x000000};
    HPALETTE pal = EngCreatePalette(PAL_INDEXED, 2, inverted, 0, 0, 0);
    XLATEOBJ *x = plat::CreateXlate(BMF_1BPP, pal, d.so);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->flXlate & XO_TABLE, XO_TABLE);
    EXPECT_EQ(XLATEOBJ_iXlate(x, 0), 1u);
    EXPECT_EQ(XLATEOBJ_iXlate(x, 1), 0u);
    // Column 3 of the target takes source column 1 and column 36 takes 34, so every pixel of the
    // rectangle has a source. Mask and brush origins play no part.
    Case c{{3, 0, 37, 6}, {1, 0}, {}, {}};
    ASSERT_TRUE(EngBitBlt(d.so, s.so, nullptr, nullptr, x, &c.rect, &c.src, nullptr, nullptr, nullptr, ROP4_SRCCOPY));
    EXPECT_EQ(Diff(d.get(), Expected(dst, &src, nullptr, nullptr, nullptr, c, ROP4_SRCCOPY,
                                     [](ULONG v) { return 1 - v; })),
              "");
    plat::DeleteXlate(x);
    EngDeletePalette(pal);

    // An 8-bit grey source onto 1 bit: the nearest of black and white.
    Img grey = RandomImg(40, 6, 8, rng);
    Surf g(grey);
    XLATEOBJ *gx = plat::CreateXlate(BMF_8BPP, nullptr, d.so);
    ASSERT_TRUE(EngBitBlt(d.so, g.so, nullptr, nullptr, gx, &c.rect, &c.src, nullptr, nullptr, nullptr, ROP4_SRCCOPY));
    plat::DeleteXlate(gx);
    // The model starts from the target as it now stands; a plain copy does not read it, so pixels
    // in the rectangle still follow from the source alone. Grey 128 is 127 away from white and 128
    // from black, hence the split there.
    Img want = Expected(d.get(), &grey, nullptr, nullptr, nullptr, c, ROP4_SRCCOPY,
                        [](ULONG v) -> ULONG { return v >= 128 ? 1 : 0; });
    EXPECT_EQ(Diff(d.get(), want), "");
}

TEST(EngineBitBlt, OverlappingCopyOnOneSurfaceTakesThePixelsAsTheyWere) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 20; ++trial) {
        Img img = RandomImg(50, 30, 1, rng);
        // The rectangle starts at (5, 8) and the source anywhere from (0, 0) to (9, 15), so the
        // copy moves up, down, left or right over itself. From source row 11 on, the last rows
        // fall below the image's 30 and must stay untouched.
        Case c{{5, 8, 45, 28}, {static_cast<LONG>(rng() % 10), static_cast<LONG>(rng() % 16)}, {}, {}};
        Surf s(img);
        ASSERT_TRUE(EngCopyBits(s.so, s.so, nullptr, nullptr, &c.rect, &c.src));
        ASSERT_EQ(Diff(s.get(), Expected(img, &img, nullptr, nullptr, nullptr, c, ROP4_SRCCOPY)), "");
    }
}

TEST(EngineBitBlt, WiderFormatsApplyTheRopToEveryBit) {
    std::mt19937 rng(6);
    for (ULONG bpp : {4u, 8u, 16u, 24u, 32u}) {
        for (int trial = 0; trial < 24; ++trial) {
            ULONG rop = rng() & 0xFF;
            // Pins one trial per format to the plain copy, which random ROPs might miss.
            if (trial == 0) rop = 0xCC;
            Img dst = RandomImg(23, 7, bpp, rng), src = RandomImg(25, 9, bpp, rng);
            Img pat = RandomImg(3 + trial % 6, 2 + trial % 3, bpp, rng);
            // A brush keeps colours: not the top byte of 32 bits, nor the
            // top bit of 5-5-5.
            if (bpp == 32 || bpp == 16)
                for (ULONG &v : pat.px) v &= bpp == 32 ? 0xFFFFFF : 0x7FFF;
            Case c = RandomCase(rng, dst.cx, dst.cy);
            Surf d(dst, trial % 2), s(src);
            BRUSHOBJ *brush = PatternBrush(pat, d.so);
            ASSERT_TRUE(EngBitBlt(d.so, s.so, nullptr, nullptr, nullptr, &c.rect, &c.src, nullptr, brush, &c.brush,
                                  rop | (rop << 8)));
            plat::DeleteBrush(brush);
            ASSERT_EQ(Diff(d.get(), Expected(dst, &src, nullptr, &pat, nullptr, c, rop | (rop << 8))), "")
                << bpp << " bpp, rop " << rop;
        }
    }
}

TEST(EngineBitBlt, SolidAndHatchBrushesWithMixes) {
    Img dst(24, 16, 1, 1);
    Surf d(dst);
    plat::BrushDesc hatch;
    hatch.style = plat::BrushDesc::Hatch;
    hatch.hatch = HS_CROSS_DDI;  // rows 08 08 08 08 FF 08 08 08
    hatch.color = 0x000000;
    hatch.background = 0xFFFFFF;
    BRUSHOBJ *b = plat::CreateBrush(hatch, d.so);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->iSolidColor, BRUSHOBJ_NOT_SOLID);
    // Opaque: lines black, gaps white.  Transparent (gaps R2_NOP) over a
    // black surface: all black.
    POINTL org{0, 0};
    // The low byte is the mix for the hatch lines and the high byte the one for the gaps.
    ASSERT_TRUE(EngPaint(d.so, nullptr, b, &org, R2_COPYPEN | (R2_COPYPEN << 8)));
    Img got = d.get();
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 24; ++x) {
            // With the leftmost pixel in the top bit, 08 is column 4, and FF is the fifth row, y =
            // 4.
            bool line = (y % 8) == 4 || (x % 8) == 4;
            ASSERT_EQ(got.at(x, y), line ? 0u : 1u) << x << "," << y;
        }
    RECTL all{0, 0, 24, 16};
    // Blacking the surface first clears the white gaps of the opaque pass, which R2_NOP would
    // otherwise leave showing.
    ASSERT_TRUE(EngEraseSurface(d.so, &all, 0));
    ASSERT_TRUE(EngPaint(d.so, nullptr, b, &org, R2_COPYPEN | (R2_NOP << 8)));
    EXPECT_EQ(Diff(d.get(), Img(24, 16, 1, 0)), "");
    plat::DeleteBrush(b);

    // Solid black and white are palette entries; R2_NOT inverts.
    plat::BrushDesc white;
    white.color = 0xFFFFFF;
    b = plat::CreateBrush(white, d.so);
    EXPECT_EQ(b->iSolidColor, 1u);
    CLIPOBJ *clip = plat::CreateClip(&all, 1);
    // The clip was made from the whole surface; narrowing its bounds afterwards must confine the
    // paint to 8 by 3 pixels.
    clip->rclBounds = RECTL{2, 2, 10, 5};
    ASSERT_TRUE(EngPaint(d.so, clip, b, nullptr, R2_COPYPEN));
    // Two inversions cancel out, so the clipped area ends white again, and any stray pixel outside
    // it would have to come from the first paint or an uneven inversion.
    ASSERT_TRUE(EngPaint(d.so, clip, b, nullptr, R2_NOT));
    ASSERT_TRUE(EngPaint(d.so, clip, b, nullptr, R2_NOT));
    got = d.get();
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 24; ++x)
            ASSERT_EQ(got.at(x, y), (x >= 2 && x < 10 && y >= 2 && y < 5) ? 1u : 0u);
    EngDeleteClip(clip);
    plat::DeleteBrush(b);
}

TEST(EngineBitBlt, RefusesWhatItCannotDraw) {
    Img img(8, 8, 1);
    Surf d(img);
    RECTL r{0, 0, 8, 8};
    POINTL p{0, 0};
    // A pattern ROP without a brush, a source ROP without a source.
    SetLastError(0);
    EXPECT_FALSE(EngBitBlt(d.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, ROP4_PATCOPY));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The source point is given here, so that the missing source surface is the only fault in the
    // call.
    EXPECT_FALSE(EngBitBlt(d.so, nullptr, nullptr, nullptr, nullptr, &r, &p, nullptr, nullptr, nullptr, ROP4_SRCCOPY));
    // A SURFOBJ the engine never made.
    SURFOBJ fake = *d.so;
    SetLastError(0);
    // ROP 0 needs no source, brush or mask, which leaves the target as the only reason to fail;
    // the device case below uses it likewise.
    EXPECT_FALSE(EngBitBlt(&fake, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A device surface has no bits to draw on; erasing it does nothing.
    HSURF dev = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(1), SIZEL{8, 8}, BMF_1BPP);
    SURFOBJ *ds = EngLockSurface(dev);
    SetLastError(0);
    EXPECT_FALSE(EngBitBlt(ds, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(EngEraseSurface(ds, &r, 0xFFFFFFFF));
    // Unlocked before deletion, so the delete frees the surface at once and ds must not be used
    // after it.
    EngUnlockSurface(ds);
    EngDeleteSurface(dev);
}

}  // namespace
