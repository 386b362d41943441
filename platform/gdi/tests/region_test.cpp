// Regions combined through the API, checked pixel by pixel against sets
// of pixels combined the same way.

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "plat/gdi.h"

namespace {

constexpr int kCx = 40, kCy = 32;

// A set of pixels of the test's small grid.
using Pixels = std::vector<bool>;

bool In(int mode, bool a, bool b) {
    switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
    }
}

Pixels Combined(const Pixels &a, const Pixels &b, int mode) {
    Pixels out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = In(mode, a[i], b[i]);
    return out;
}

Pixels Of(const RECT &r) {
    Pixels p(kCx * kCy);
    for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, kCy); ++y)
        for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, kCx); ++x) p[y * kCx + x] = true;
    return p;
}

// The same pixels as a region made another way: every row's runs, added
// from the bottom row up.
HRGN FromRows(const Pixels &p) {
    HRGN out = CreateRectRgn(0, 0, 0, 0), run = CreateRectRgn(0, 0, 0, 0);
    for (int y = kCy - 1; y >= 0; --y)
        for (int x = 0; x < kCx;) {
            if (!p[y * kCx + x]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < kCx && p[y * kCx + end]) ++end;
            SetRectRgn(run, x, y, end, y + 1);
            CombineRgn(out, out, run, RGN_OR);
            x = end;
        }
    DeleteObject(run);
    return out;
}

// Where a region and a set of pixels differ, as text; empty when they agree.
std::string Differences(HRGN rgn, const Pixels &p) {
    std::string out;
    for (int y = -2; y < kCy + 2; ++y)
        for (int x = -2; x < kCx + 2; ++x) {
            const bool want = x >= 0 && y >= 0 && x < kCx && y < kCy && p[y * kCx + x];
            if ((PtInRegion(rgn, x, y) != FALSE) != want)
                out += "(" + std::to_string(x) + "," + std::to_string(y) + (want ? " missing) " : " extra) ");
        }
    return out;
}

int KindOf(const Pixels &p) {
    int count = 0, left = kCx, top = kCy, right = -1, bottom = -1;
    for (int y = 0; y < kCy; ++y)
        for (int x = 0; x < kCx; ++x)
            if (p[y * kCx + x]) {
                ++count;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (!count) return NULLREGION;
    return count == (right - left + 1) * (bottom - top + 1) ? SIMPLEREGION : COMPLEXREGION;
}

TEST(Regions, CombiningAgreesPixelByPixelWithRandomRectangleSets) {
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> x(0, kCx - 1), y(0, kCy - 1), count(0, 14), op(RGN_AND, RGN_DIFF);
    // A region and its pixels from random rectangles, each joined with a
    // random operation.
    auto random = [&](HRGN rgn, Pixels &p) {
        SetRectRgn(rgn, 0, 0, 0, 0);
        p.assign(kCx * kCy, false);
        HRGN one = CreateRectRgn(0, 0, 0, 0);
        for (int n = count(rng); n > 0; --n) {
            RECT r{x(rng), y(rng), x(rng), y(rng)};
            // Thin ones too, a pixel high or wide.
            if (n % 3 == 0) r.bottom = r.top + 1;
            if (n % 5 == 0) r.right = r.left + 1;
            const int mode = n == 1 ? RGN_OR : op(rng);
            SetRectRgn(one, r.left, r.top, r.right, r.bottom);
            CombineRgn(rgn, rgn, one, mode);
            p = Combined(p, Of(RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                                    std::max(r.top, r.bottom)}),
                         mode);
        }
        DeleteObject(one);
    };
    HRGN a = CreateRectRgn(0, 0, 0, 0), b = CreateRectRgn(0, 0, 0, 0), out = CreateRectRgn(0, 0, 0, 0);
    Pixels pa, pb;
    for (int round = 0; round < 300; ++round) {
        random(a, pa);
        random(b, pb);
        ASSERT_EQ(Differences(a, pa), "") << round;
        for (int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY}) {
            SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(mode));
            const Pixels want = Combined(pa, pb, mode);
            EXPECT_EQ(CombineRgn(out, a, b, mode), KindOf(want));
            EXPECT_EQ(Differences(out, want), "");
            // One set of pixels has one form, however it was made.
            HRGN rows = FromRows(want);
            EXPECT_TRUE(EqualRgn(out, rows));
            DeleteObject(rows);
        }
        // A region combined with itself.
        EXPECT_EQ(CombineRgn(out, a, a, RGN_XOR), NULLREGION);
        EXPECT_EQ(CombineRgn(out, a, a, RGN_AND), KindOf(pa));
        EXPECT_EQ(Differences(out, pa), "");
    }
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(out);
}

TEST(Regions, MovedToTheEdgeOfTheCoordinateSpaceTheyKeepOneForm) {
    // Coordinates are held within half the range: a part moved past the
    // edge is flattened against it and drops out.
    constexpr LONG kEdge = INT32_MAX / 2, kLow = INT32_MIN / 2;
    struct Case {
        const char *what;
        RECT second;
        int dx, dy;
        RECT left;
    } cases[] = {
        {"side by side", {20, 0, 30, 4}, kEdge - 5, 0, {kEdge - 5, 0, kEdge, 4}},
        {"one above the other", {0, 8, 10, 12}, 0, kEdge - 2, {0, kEdge - 2, 10, kEdge}},
        {"towards the other edge", {20, 0, 30, 4}, kLow - 25, 0, {kLow, 0, kLow + 5, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HRGN r = CreateRectRgn(0, 0, 10, 4), other = CreateRectRgn(c.second.left, c.second.top, c.second.right,
                                                                    c.second.bottom);
        ASSERT_EQ(CombineRgn(r, r, other, RGN_OR), COMPLEXREGION);
        EXPECT_EQ(OffsetRgn(r, c.dx, c.dy), SIMPLEREGION);
        HRGN want = CreateRectRgn(c.left.left, c.left.top, c.left.right, c.left.bottom);
        EXPECT_TRUE(EqualRgn(r, want));
        for (HRGN h : {r, other, want}) DeleteObject(h);
    }
}

}  // namespace
