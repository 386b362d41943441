// Stretching against a per-pixel model: sampling, mirroring, halftoning
// from every source format onto 1 bit, the page-anchored pattern across
// bands, masks, colour modes and injected failures.

#include <gtest/gtest.h>

#include "plat/base.h"
#include "plat/engine.h"
#include "raster_ref.h"

using namespace rastertest;

namespace {

// 0x00BBGGRR of a source value.
struct Colours {
    // Picks how the operator reads a value: up to 8 bits it is an index into table, above that the
    // bits are the colour itself.
    ULONG bpp;
    std::vector<ULONG> table;  // indexed formats
    ULONG operator()(ULONG v) const {
        if (bpp <= 8) return table[v];
        if (bpp == 16) {
            // Widens 5 bits to 8 by repeating the top bits, so both ends of the range are reached:
            // 31 gives 248 | 7 = 255, where a plain shift would stop at 248.
            auto five = [](ULONG c) { return (c << 3) | (c >> 2); };
            return five((v >> 10) & 31) | (five((v >> 5) & 31) << 8) | (five(v & 31) << 16);
        }
        // 24 and 32 bits hold blue in the low byte, so the outer bytes change places and a 32-bit
        // value's top byte is dropped: 0x112233 becomes 0x332211.
        return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
    }
};

ULONG GreyOf(ULONG rgb) {
    // The weights add up to 256, so white stays 255, and the 128 rounds to nearest. Pure red gives
    // (255 * 77 + 128) >> 8 = 77.
    return ((rgb & 0xFF) * 77 + ((rgb >> 8) & 0xFF) * 151 + ((rgb >> 16) & 0xFF) * 28 + 128) >> 8;
}

// The input of the model. Either rectangle may run backwards to ask for mirroring; mask is
// borrowed and must outlive the call that reads it.
struct Stretch {
    RECTL dest, src;
    POINTL page{};
    bool negative = false;
    const Img *mask = nullptr;
    POINTL maskOrg{};
};

// What a HALFTONE stretch onto a black-and-white bitmap gives.
Img Halftoned(const Img &dst, const Img &src, const Colours &colours, const Stretch &s) {
    // Starts from the target, so each pixel the loop skips keeps its old value.
    Img out = dst;
    RECTL d = s.dest, r = s.src;
    // Must be worked out before the swaps below lose the direction. Two rectangles reversed on the
    // same axis cancel out.
    bool mx = (d.left > d.right) != (r.left > r.right), my = (d.top > d.bottom) != (r.top > r.bottom);
    if (d.left > d.right) std::swap(d.left, d.right);
    if (d.top > d.bottom) std::swap(d.top, d.bottom);
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    LONG w = d.right - d.left, h = d.bottom - d.top;
    // Only the loop bounds are cut to the target. Offsets still count from the uncut edge, so a
    // dest starting at -5 begins with its sixth column and samples as if nothing were cut.
    for (LONG y = std::max<LONG>(d.top, 0); y < std::min(d.bottom, static_cast<LONG>(dst.cy)); ++y) {
        for (LONG x = std::max<LONG>(d.left, 0); x < std::min(d.right, static_cast<LONG>(dst.cx)); ++x) {
            LONG i = mx ? w - 1 - (x - d.left) : x - d.left;
            LONG j = my ? h - 1 - (y - d.top) : y - d.top;
            // Takes the source pixel under the target pixel's centre, in 64 bits so the product
            // can't overflow. With 11 columns from 1 over 37, the first gives 1 + 11 / 74 = 1 and
            // the last 1 + 803 / 74 = 11.
            LONG sx = r.left + static_cast<LONG>((2 * static_cast<int64_t>(i) + 1) * (r.right - r.left) / (2 * w));
            LONG sy = r.top + static_cast<LONG>((2 * static_cast<int64_t>(j) + 1) * (r.bottom - r.top) / (2 * h));
            if (sx < 0 || sy < 0 || sx >= src.cx || sy >= src.cy) continue;
            if (s.mask) {
                // The mask is addressed from the source rectangle's corner, not the bitmap's:
                // source pixel (r.left, r.top) reads the mask at maskOrg. Past the mask's edges
                // counts as clear.
                LONG ux = sx - r.left + s.maskOrg.x, uy = sy - r.top + s.maskOrg.y;
                if (ux < 0 || uy < 0 || ux >= s.mask->cx || uy >= s.mask->cy || !s.mask->at(ux, uy)) continue;
            }
            ULONG g = GreyOf(colours(src.at(sx, sy)));
            if (s.negative) g = 255 - g;
            // The page offset moves only the threshold pattern, never the sample, which is what
            // lets bands of a page join up.
            out.at(x, y) = g > plat::HalftoneThreshold(x + s.page.x, y + s.page.y) ? 1 : 0;
        }
    }
    return out;
}

struct Source {
    Img img;
    Colours colours;
    HPALETTE pal = nullptr;
    // Pixels are drawn from rng before the table. With the fixed seeds, changing that order
    // changes every image made afterwards.
    Source(ULONG bpp, LONG cx, LONG cy, std::mt19937 &rng) : img(RandomImg(cx, cy, bpp, rng)), colours{bpp, {}} {
        if (bpp <= 8) {
            // One entry for each value a pixel can hold, 2, 16 or 256, so the lookup in Colours
            // stays in range.
            colours.table.resize(size_t{1} << bpp);
            for (ULONG &c : colours.table) c = rng() & 0xFFFFFF;
            // The engine's palette and the model's table come from the same numbers, so a mismatch
            // can't stem from differing colours. Direct formats leave pal null.
            pal = EngCreatePalette(PAL_INDEXED, static_cast<ULONG>(colours.table.size()), colours.table.data(), 0, 0, 0);
        }
    }
    ~Source() {
        if (pal) EngDeletePalette(pal);
    }
};

// Runs each format through each geometry and compares the whole target, so stray writes outside
// the stretch show up as well.
TEST(EngineStretch, HalftonesEveryFormatOntoOneBit) {
    std::mt19937 rng(11);
    const RECTL dests[] = {
        {3, 2, 40, 23},   // larger
        {5, 4, 12, 9},    // smaller
        {44, 1, 6, 20},   // mirrored across
        {-5, 30, 50, -3}, // mirrored up and down, beyond the edges
    };
    for (ULONG bpp : {1u, 4u, 8u, 16u, 24u, 32u}) {
        for (const RECTL &dest : dests) {
            Source src(bpp, 13, 9, rng);
            Img dst = RandomImg(48, 26, 1, rng);
            // The source rectangle begins at 1,1 rather than 0,0, so a sampler that forgot to add
            // the rectangle's corner would fail.
            Stretch s{dest, RECTL{1, 1, 12, 9}};
            s.page = POINTL{static_cast<LONG>(rng() % 40), static_cast<LONG>(rng() % 40)};
            Surf d(dst), from(src.img, bpp == 8);
            // The surface gets the same origin as the model, before the stretch that reads it.
            ASSERT_TRUE(plat::SetSurfacePageOrigin(d.h, s.page));
            XLATEOBJ *x = plat::CreateXlate(FormatOf(bpp), src.pal, d.so);
            ASSERT_NE(x, nullptr);
            ASSERT_TRUE(EngStretchBlt(d.so, from.so, nullptr, nullptr, x, nullptr, nullptr, &s.dest, &s.src, nullptr,
                                      HALFTONE));
            // Deleted before the comparison, since a failing ASSERT returns from the test at once.
            plat::DeleteXlate(x);
            ASSERT_EQ(Diff(d.get(), Halftoned(dst, src.img, src.colours, s)), "")
                << bpp << " bpp, dest " << dest.left << "," << dest.top;
        }
    }
}

TEST(EngineStretch, BandsDrawnApartMatchThePageDrawnWhole) {
    std::mt19937 rng(12);
    Source src(24, 31, 17, rng);
    // 97 rows make four full bands and a fifth, at 92, of which only 5 rows belong to the page.
    const LONG W = 120, H = 97, band = 23;
    // Starts left of the page and ends short of its right and bottom edges, so both cut and
    // untouched areas are compared.
    RECTL dest{-7, 5, 113, 96}, from{0, 0, 31, 17};
    Img page(W, H, 1, 1);
    {
        Surf whole(page);
        ASSERT_TRUE(EngStretchBlt(whole.so, Surf(src.img).so, nullptr, nullptr, nullptr, nullptr, nullptr, &dest,
                                  &from, nullptr, HALFTONE));
        page = whole.get();
    }
    Img joined(W, H, 1, 1);
    for (LONG top = 0; top < H; top += band) {
        Surf b(Img(W, band, 1, 1));
        Surf s(src.img);
        ASSERT_TRUE(plat::SetSurfacePageOrigin(b.h, POINTL{0, top}));
        // The whole target is moved, not cut to the band, to keep the sampling positions. At top
        // 23 its rows run from -18 to 73.
        RECTL moved{dest.left, dest.top - top, dest.right, dest.bottom - top};
        POINTL ht{0, 0};
        ASSERT_TRUE(EngStretchBlt(b.so, s.so, nullptr, nullptr, nullptr, nullptr, &ht, &moved, &from, nullptr, HALFTONE));
        Img part = b.get();
        for (LONG y = 0; y < band && top + y < H; ++y)
            for (LONG x = 0; x < W; ++x) joined.at(x, top + y) = part.at(x, y);
    }
    EXPECT_EQ(Diff(joined, page), "");
    // And the page is a halftone, not a threshold: greys mix both.
    size_t white = 0;
    // Pixels are 0 or 1, so their sum counts the ones.
    for (ULONG v : page.px) white += v;
    EXPECT_GT(white, page.px.size() / 10);
    EXPECT_LT(white, page.px.size() * 9 / 10);
}

TEST(EngineStretch, MaskNegativeAndClip) {
    std::mt19937 rng(13);
    Source src(8, 16, 12, rng);
    Img mask = RandomImg(20, 15, 1, rng);
    Img dst = RandomImg(40, 30, 1, rng);
    // With maskOrg 3,2 the 12 by 11 source pixels read mask columns 3 to 14 and rows 2 to 12, all
    // inside the 20 by 15 mask.
    Stretch s{RECTL{2, 3, 34, 27}, RECTL{2, 1, 14, 12}};
    s.negative = true;
    s.mask = &mask;
    s.maskOrg = POINTL{3, 2};
    Surf d(dst), from(src.img), m(mask);
    XLATEOBJ *x = plat::CreateXlate(BMF_8BPP, src.pal, d.so);
    COLORADJUSTMENT ca{};
    ca.caSize = sizeof ca;
    ca.caFlags = CA_NEGATIVE;
    // The rectangles leave columns 20 to 24 between them and share rows 10 and 11, so some rows
    // are drawn in two separate pieces.
    RECTL clipRects[2] = {{0, 0, 20, 12}, {25, 10, 40, 30}};
    CLIPOBJ *clip = plat::CreateClip(clipRects, 2);
    ASSERT_TRUE(EngStretchBlt(d.so, from.so, m.so, clip, x, &ca, nullptr, &s.dest, &s.src, &s.maskOrg, HALFTONE));
    // The model knows nothing of clips, so the loop below puts the old target back outside both
    // rectangles.
    Img want = Halftoned(dst, src.img, src.colours, s);
    // Outside the clip the target stays.
    for (LONG y = 0; y < dst.cy; ++y)
        for (LONG xx = 0; xx < dst.cx; ++xx) {
            bool in = false;
            for (const RECTL &r : clipRects) in |= xx >= r.left && xx < r.right && y >= r.top && y < r.bottom;
            if (!in) want.at(xx, y) = dst.at(xx, y);
        }
    EXPECT_EQ(Diff(d.get(), want), "");
    EngDeleteClip(clip);
    plat::DeleteXlate(x);
}

TEST(EngineStretch, ColourOnColourTakesTheNearestColour) {
    std::mt19937 rng(14);
    // 24 bits onto 24 bits: the source pixels themselves, doubled.
    Img src = RandomImg(10, 6, 24, rng), dst = RandomImg(30, 14, 24, rng);
    Surf d(dst), s(src);
    // 10 by 6 pixels onto 20 by 12 is exactly double, so centre sampling comes down to halving the
    // offset: columns 5 and 6 both read source column 0.
    RECTL dest{5, 1, 25, 13}, from{0, 0, 10, 6};
    ASSERT_TRUE(EngStretchBlt(d.so, s.so, nullptr, nullptr, nullptr, nullptr, nullptr, &dest, &from, nullptr, COLORONCOLOR));
    Img want = dst;
    for (LONG y = 1; y < 13; ++y)
        for (LONG x = 5; x < 25; ++x) want.at(x, y) = src.at((x - 5) / 2, (y - 1) / 2);
    EXPECT_EQ(Diff(d.get(), want), "");

    // Greys onto 1 bit without halftoning: a threshold.
    Img grey = RandomImg(10, 6, 8, rng), mono(10, 6, 1);
    Surf g(grey), m(mono);
    RECTL same{0, 0, 10, 6};
    ASSERT_TRUE(EngStretchBlt(m.so, g.so, nullptr, nullptr, nullptr, nullptr, nullptr, &same, &same, nullptr, COLORONCOLOR));
    Img got = m.get();
    for (LONG y = 0; y < 6; ++y)
        for (LONG x = 0; x < 10; ++x) ASSERT_EQ(got.at(x, y), grey.at(x, y) >= 128 ? 1u : 0u);
}

// A stretch with a raster operation: each drawn pixel is the operation on
// the brush's pixel, the halftoned source pixel and the target pixel,
// with the ROP4's background operation where the mask is clear; pixels
// the source does not reach stay.  On wider targets the operation takes
// the nearest colour's bits.
TEST(EngineStretch, RasterOperationsMeetTheTargetBitByBit) {
    std::mt19937 rng(15);
    for (int trial = 0; trial < 40; ++trial) {
        const bool masked = trial % 2 == 1;
        // Without a mask both halves of the ROP4 are equal, so the background half can't alter the
        // result.
        const ULONG fg = rng() & 0xFF, bg = masked ? rng() & 0xFF : fg;
        Source src(trial % 3 == 0 ? 8 : 24, 13, 9, rng);
        Img dst = RandomImg(48, 26, 1, rng), pat = RandomImg(8, 8, 1, rng), mask = RandomImg(12, 9, 1, rng);
        // The first stretches 1:1, where the mask's pixels are the source's.
        Stretch s{trial < 2 ? RECTL{5, 4, 16, 12} : RECTL{3, 2, 40, 23}, RECTL{1, 1, 12, 9}};
        s.page = POINTL{static_cast<LONG>(rng() % 40), static_cast<LONG>(rng() % 40)};
        Surf d(dst), from(src.img), m(mask, false), ps(pat);
        ASSERT_TRUE(plat::SetSurfacePageOrigin(d.h, s.page));
        plat::BrushDesc desc;
        desc.style = plat::BrushDesc::Pattern;
        desc.pattern = ps.h;
        BRUSHOBJ *brush = plat::CreateBrush(desc, d.so);
        ASSERT_NE(brush, nullptr);
        XLATEOBJ *x = plat::CreateXlate(FormatOf(src.img.bpp), src.pal, d.so);
        POINTL org{0, 0}, maskOrg{0, 0};
        ASSERT_TRUE(EngStretchBltROP(d.so, from.so, masked ? m.so : nullptr, nullptr, x, nullptr, nullptr, &s.dest,
                                     &s.src, &maskOrg, HALFTONE, brush, &org, fg | (bg << 8)));
        plat::DeleteXlate(x);
        plat::DeleteBrush(brush);
        // The halftone, where the source reaches (the same over black and
        // over white), and where the mask is set too.
        const Img black(dst.cx, dst.cy, 1, 0), white(dst.cx, dst.cy, 1, 1);
        // Halftoned leaves unreached pixels as the target had them, so there these two differ, 0
        // against 1. Where they agree, the source was drawn and the shared value is the halftone
        // bit.
        const Img h0 = Halftoned(black, src.img, src.colours, s), h1 = Halftoned(white, src.img, src.colours, s);
        Stretch under = s;
        under.mask = &mask;
        under.maskOrg = maskOrg;
        const Img m0 = Halftoned(black, src.img, src.colours, under), m1 = Halftoned(white, src.img, src.colours, under);
        Img want = dst;
        for (LONG y = 0; y < dst.cy; ++y)
            for (LONG xx = 0; xx < dst.cx; ++xx) {
                if (h0.at(xx, y) != h1.at(xx, y)) continue;
                // The same comparison with the mask added: agreement means the mask is set and
                // takes fg, a difference means it is clear and takes bg.
                const ULONG rop = !masked || m0.at(xx, y) == m1.at(xx, y) ? fg : bg;
                want.at(xx, y) = RopBit(rop, pat.at(xx % 8, y % 8), h0.at(xx, y), dst.at(xx, y));
            }
        ASSERT_EQ(Diff(d.get(), want), "") << "trial " << trial << ", rop4 " << (fg | (bg << 8));
    }

    // 24 bits onto 24 bits: SRCAND keeps the target's bits under the
    // source's set ones.
    Img src = RandomImg(10, 6, 24, rng), dst = RandomImg(30, 14, 24, rng);
    Surf d(dst), from(src);
    RECTL dest{5, 1, 25, 13}, part{0, 0, 10, 6};
    ASSERT_TRUE(EngStretchBltROP(d.so, from.so, nullptr, nullptr, nullptr, nullptr, nullptr, &dest, &part, nullptr,
                                 COLORONCOLOR, nullptr, nullptr, ROP4_SRCAND));
    Img want = dst;
    for (LONG y = 1; y < 13; ++y)
        for (LONG x = 5; x < 25; ++x) want.at(x, y) = src.at((x - 5) / 2, (y - 1) / 2) & dst.at(x, y);
    EXPECT_EQ(Diff(d.get(), want), "");
}

// A copy zoomed many times over, its rows taken from the rows above that
// sample the same source row, gives each pixel the source pixel under its
// centre, in every format: mirrored, under a clip of two rectangles, and
// reaching past the source, where the target stays as it was.
TEST(EngineStretch, AZoomedCopyGivesEachPixelItsSample) {
    std::mt19937 rng(21);
    for (ULONG bpp : {1u, 4u, 8u, 24u}) {
        SCOPED_TRACE(bpp);
        const Img src = RandomImg(5, 4, bpp, rng), dst = RandomImg(61, 47, bpp, rng);
        for (bool mirror : {false, true}) {
            Surf d(dst), s(src);
            // Source columns -1 to 5 and rows 0 to 3 over 57 by 45 pixels.
            RECTL dest{mirror ? 59 : 2, 1, mirror ? 2 : 59, 46}, from{-1, 0, 6, 4};
            // The clip changes shape at row 20, yet rows 19 and 20 both sample source row 1 (148 /
            // 90 and 156 / 90). Copying row 19 down would therefore miss columns 30 and up, which
            // it never drew.
            const RECTL rects[] = {{0, 0, 30, 20}, {10, 20, 61, 47}};
            CLIPOBJ *clip = plat::CreateClip(rects, 2);
            ASSERT_NE(clip, nullptr);
            ASSERT_TRUE(EngStretchBlt(d.so, s.so, nullptr, clip, nullptr, nullptr, nullptr, &dest, &from, nullptr,
                                      COLORONCOLOR));
            EngDeleteClip(clip);
            Img want = dst;
            for (LONG y = 1; y < 46; ++y)
                for (LONG x = 2; x < 59; ++x) {
                    // True inside the clip, where drawing is allowed.
                    const bool clipped = (x < 30 && y < 20) || (x >= 10 && y >= 20);
                    const LONG k = mirror ? 58 - x : x - 2;
                    // Seven source columns from -1 spread over 57 pixels: k 0 to 7 give -1 and k
                    // 49 to 56 give 5, both outside the source, so eight pixels at each end stay.
                    // Rows never leave 0 to 3.
                    const LONG sx = -1 + (2 * k + 1) * 7 / (2 * 57), sy = (2 * (y - 1) + 1) * 4 / (2 * 45);
                    if (clipped && sx >= 0 && sx < 5) want.at(x, y) = src.at(sx, sy);
                }
            EXPECT_EQ(Diff(d.get(), want), "") << (mirror ? "mirrored" : "");
        }
    }
}

TEST(EngineStretch, InjectedFailures) {
    Img src(4, 4, 1), dst(16, 16, 1);
    Surf d(dst), s(src);
    RECTL from{0, 0, 4, 4}, tall{0, 0, 16, 11}, short10{0, 0, 16, 10};
    // With a limit of 10, the 11-row target fails and the 10-row one still succeeds.
    plat::SetStretchFailure(10);
    // Cleared first, so the error checked below must come from this call.
    SetLastError(0);
    EXPECT_FALSE(EngStretchBlt(d.so, s.so, nullptr, nullptr, nullptr, nullptr, nullptr, &tall, &from, nullptr, HALFTONE));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(EngStretchBlt(d.so, s.so, nullptr, nullptr, nullptr, nullptr, nullptr, &short10, &from, nullptr, HALFTONE));
    // The second call from now fails, once.
    plat::SetStretchFailure(0, 2);
    // Read after the earlier calls, so the difference covers just the next three. The failed one
    // counts too.
    ULONG before = plat::StretchCalls();
    EXPECT_TRUE(EngStretchBlt(d.so, s.so, nullptr, nullptr, nullptr, nullptr, nullptr, &tall, &from, nullptr, HALFTONE));
    EXPECT_FALSE(EngStretchBlt(d.so, s.so, nullptr, nullptr, nullptr, nullptr, nullptr, &tall, &from, nullptr, HALFTONE));
    EXPECT_TRUE(EngStretchBlt(d.so, s.so, nullptr, nullptr, nullptr, nullptr, nullptr, &tall, &from, nullptr, HALFTONE));
    EXPECT_EQ(plat::StretchCalls() - before, 3u);
    // The setting belongs to no surface and outlasts this test's objects, so it is reset for
    // whatever stretches next.
    plat::SetStretchFailure(0);
}

}  // namespace
