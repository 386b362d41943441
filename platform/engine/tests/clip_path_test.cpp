// Clip regions and their enumeration; paths, their enumeration, and the
// engine's fills and strokes against per-pixel models.

#include <cmath>

#include <gtest/gtest.h>

#include "plat/base.h"
#include "plat/engine.h"
#include "raster_ref.h"

using namespace rastertest;

namespace {

// Starts an enumeration with no limit and gathers its batches into one list in the order they
// arrive. The last batch comes together with a FALSE result, so the body must run before the
// result is tested: 70 rectangles with room for 32 arrive as 32, 32 and 6, and the 6 would be lost
// in a plain while loop. An empty region passes through once with a count of 0.
std::vector<RECTL> Enumerate(CLIPOBJ *pco, ULONG dir, ULONG room = 32, std::vector<ULONG> *batches = nullptr) {
    std::vector<RECTL> out;
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, dir, 0);
    // One ULONG for the count and four for each rectangle, so room 32 makes 129. A smaller room
    // forces more batches without changing the list.
    std::vector<ULONG> buf(1 + room * 4);
    BOOL more;
    do {
        more = CLIPOBJ_bEnum(pco, static_cast<ULONG>(buf.size() * sizeof(ULONG)), buf.data());
        auto *er = reinterpret_cast<ENUMRECTS *>(buf.data());
        if (batches) batches->push_back(er->c);
        for (ULONG i = 0; i < er->c; ++i) out.push_back(er->arcl[i]);
    } while (more);
    return out;
}

// The model of a union: right and bottom edges are outside, so a rectangle whose left equals its
// right covers nothing, and overlaps make no difference because the first hit decides.
bool Covers(const std::vector<RECTL> &rs, LONG x, LONG y) {
    for (const RECTL &r : rs)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// Checks the form of the output and its coverage separately: the order and gaps of neighbouring
// rectangles first, then each pixel against the input list. The fixed seed makes a failing trial
// repeatable.
TEST(EngineClip, ARegionIsTheUnionAsDisjointRowsOfRectangles) {
    std::mt19937 rng(21);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<RECTL> in;
        for (int i = 0; i < 1 + trial % 7; ++i) {
            LONG l = static_cast<LONG>(rng() % 40), t = static_cast<LONG>(rng() % 40);
            // Widths and heights run from 0 to 19, so empty rectangles are among the input. No
            // edge goes past 39 + 19 = 58, which lets the pixel scan from -1 to 61 see ground
            // outside the region on all sides.
            in.push_back(RECTL{l, t, l + static_cast<LONG>(rng() % 20), t + static_cast<LONG>(rng() % 20)});
        }
        CLIPOBJ *c = plat::CreateClip(in.data(), static_cast<ULONG>(in.size()));
        ASSERT_NE(c, nullptr);
        std::vector<RECTL> out = Enumerate(c, CD_ANY);
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_LT(out[i].left, out[i].right);
            ASSERT_LT(out[i].top, out[i].bottom);
            // Rows top to bottom, left to right, sharing their top and bottom.
            if (i > 0) {
                const RECTL &p = out[i - 1];
                // The comparison of right with left is strict, so rectangles that touch within a
                // row must have been joined: 0 to 5 followed by 5 to 9 fails, while 0 to 5
                // followed by 6 to 9 passes.
                ASSERT_TRUE(p.top < out[i].top || (p.top == out[i].top && p.bottom == out[i].bottom &&
                                                   p.right < out[i].left));
                // A new row may start exactly where the previous one ended or lower down, but may
                // not reach back into it.
                ASSERT_GE(out[i].top, p.top == out[i].top ? p.top : p.bottom);
            }
        }
        for (LONG y = -1; y < 62; ++y)
            for (LONG x = -1; x < 62; ++x) {
                int hits = 0;
                // Counting hits instead of stopping at the first one exposes overlap, since a
                // pixel held by two output rectangles gives 2 and matches neither expected value.
                for (const RECTL &r : out) hits += x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                ASSERT_EQ(hits, Covers(in, x, y) ? 1 : 0) << x << "," << y;
            }
        // Complexity follows the result, not the input: several rectangles that merge into one, or
        // that are all empty, must still give DC_RECT.
        EXPECT_EQ(c->iDComplexity, out.size() > 1 ? DC_COMPLEX : DC_RECT);
        EngDeleteClip(c);
    }
}

TEST(EngineClip, EnumeratesInTheOrderAskedAndInBatches) {
    // Two rows of two rectangles.
    RECTL in[4] = {{0, 0, 10, 5}, {20, 0, 30, 5}, {0, 8, 10, 12}, {20, 8, 30, 12}};
    // The gap between y 5 and y 8 and the one between x 10 and x 20 keep all four rectangles
    // apart, so the order of rows and the order within a row can be seen independently.
    CLIPOBJ *c = plat::CreateClip(in, 4);
    EXPECT_EQ(c->iDComplexity, DC_COMPLEX);
    EXPECT_EQ(c->iFComplexity, FC_RECT4);
    EXPECT_EQ(c->rclBounds.left, 0);
    EXPECT_EQ(c->rclBounds.bottom, 12);
    // Writes each rectangle as left/top, which is enough to tell these four apart and makes a
    // wrong order readable in the failure text.
    auto lefts = [](const std::vector<RECTL> &rs) {
        std::string s;
        for (const RECTL &r : rs) s += std::to_string(r.left) + "/" + std::to_string(r.top) + " ";
        return s;
    };
    // The direction sets two things: whether rows go down or up, and whether each row is read
    // rightwards or leftwards. Rows stay together in all four orders; CD_LEFTUP, for instance,
    // finishes the row at y 8 before going to y 0.
    EXPECT_EQ(lefts(Enumerate(c, CD_RIGHTDOWN)), "0/0 20/0 0/8 20/8 ");
    EXPECT_EQ(lefts(Enumerate(c, CD_LEFTDOWN)), "20/0 0/0 20/8 0/8 ");
    EXPECT_EQ(lefts(Enumerate(c, CD_RIGHTUP)), "0/8 20/8 0/0 20/0 ");
    EXPECT_EQ(lefts(Enumerate(c, CD_LEFTUP)), "20/8 0/8 20/0 0/0 ");
    // The last argument is a ceiling on counting. With 4 the region's exact count comes back; with
    // 3 it has more than the ceiling, and the answer is CLIPOBJ_ENUM_LIMIT instead of a number.
    EXPECT_EQ(CLIPOBJ_cEnumStart(c, FALSE, CT_RECTANGLES, CD_ANY, 4), 4u);
    EXPECT_EQ(CLIPOBJ_cEnumStart(c, FALSE, CT_RECTANGLES, CD_ANY, 3), CLIPOBJ_ENUM_LIMIT);
    // No room for a rectangle ends the enumeration rather than looping.
    ULONG tiny[1];
    // The enumeration is started afresh because the counting calls above used a ceiling and this
    // check is about the buffer alone, which holds the count and nothing more.
    CLIPOBJ_cEnumStart(c, FALSE, CT_RECTANGLES, CD_ANY, 0);
    SetLastError(0);
    EXPECT_FALSE(CLIPOBJ_bEnum(c, sizeof tiny, tiny));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EngDeleteClip(c);

    // 70 separate rectangles come 32 at a time.
    std::vector<RECTL> many;
    // Squares of 2 by 2 on a grid of 4, ten to a row, so the gaps prevent merging. Number 37 lies
    // in column 7 of row 3 and becomes {28, 12, 30, 14}.
    for (LONG i = 0; i < 70; ++i) many.push_back(RECTL{(i % 10) * 4, (i / 10) * 4, (i % 10) * 4 + 2, (i / 10) * 4 + 2});
    c = plat::CreateClip(many.data(), 70);
    std::vector<ULONG> batches;
    EXPECT_EQ(Enumerate(c, CD_ANY, 32, &batches).size(), 70u);
    EXPECT_EQ(batches, (std::vector<ULONG>{32, 32, 6}));
    EXPECT_EQ(c->iFComplexity, FC_COMPLEX);

    // The region as a path: one closed rectangle per rectangle.
    PATHOBJ *p = CLIPOBJ_ppoGetPath(c);
    ASSERT_NE(p, nullptr);
    PATHOBJ_vEnumStart(p);
    PATHDATA pd;
    int figures = 0;
    BOOL more;
    // As with rectangles, the final figure is delivered by the call that returns FALSE, so it has
    // to be checked and counted before the loop ends.
    do {
        more = PATHOBJ_bEnum(p, &pd);
        EXPECT_EQ(pd.flags, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE);
        EXPECT_EQ(pd.count, 4u);
        ++figures;
    } while (more);
    EXPECT_EQ(figures, 70);
    // The path is an object of its own, and deleting the clip is a separate step.
    EngDeletePath(p);
    EngDeleteClip(c);

    // One rectangle is a rectangle clip; none clips everything away.
    c = plat::CreateClip(in, 1);
    EXPECT_EQ(c->iDComplexity, DC_RECT);
    EXPECT_EQ(Enumerate(c, CD_ANY).size(), 1u);
    EngDeleteClip(c);
    c = plat::CreateClip(nullptr, 0);
    // An empty clip shares DC_RECT with a single rectangle, so the complexity alone does not say
    // whether anything can be drawn; the enumeration does.
    EXPECT_EQ(c->iDComplexity, DC_RECT);
    EXPECT_TRUE(Enumerate(c, CD_ANY).empty());
    EngDeleteClip(c);
}

// Path coordinates are in sixteenths of a pixel, so Fx(160, 0) is the point 10 pixels to the right
// of the origin.
POINTFIX Fx(LONG x, LONG y) { return POINTFIX{x, y}; }

TEST(EnginePath, BuildsAndEnumeratesFigures) {
    PATHOBJ *p = EngCreatePath();
    POINTFIX lines[2] = {Fx(160, 0), Fx(160, 160)};
    POINTFIX curve[3] = {Fx(100, 200), Fx(50, 200), Fx(8, 170)};
    POINTFIX more[1] = {Fx(-40, 33)};
    ASSERT_FALSE(PATHOBJ_bPolyLineTo(p, lines, 2));  // nothing to start from
    ASSERT_TRUE(PATHOBJ_bMoveTo(p, Fx(0, 0)));
    ASSERT_TRUE(PATHOBJ_bPolyLineTo(p, lines, 2));
    ASSERT_TRUE(PATHOBJ_bPolyBezierTo(p, curve, 3));
    // Curve points come in threes, two controls and an end. The refused call must also leave the
    // path unchanged, which the curve count and the records below confirm.
    ASSERT_FALSE(PATHOBJ_bPolyBezierTo(p, curve, 2));
    ASSERT_TRUE(PATHOBJ_bCloseFigure(p));
    ASSERT_TRUE(PATHOBJ_bPolyLineTo(p, more, 1));  // a new figure from the start
    ASSERT_TRUE(PATHOBJ_bMoveTo(p, Fx(5, 5)));
    // Each line and each three-point curve counts once and moves count nothing: 2 lines, 1 curve
    // and the line after the close make 4.
    EXPECT_EQ(p->cCurves, 4u);
    EXPECT_EQ(p->fl & PO_BEZIERS, PO_BEZIERS);
    // One coordinate that is not a multiple of 16, such as 100, is enough to keep this flag off.
    EXPECT_EQ(p->fl & PO_ALL_INTEGERS, 0u);

    struct Want {
        FLONG flags;
        std::vector<LONG> xs;
    };
    const Want want[] = {
        {PD_BEGINSUBPATH, {0, 160, 160}},
        {PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE, {100, 50, 8}},
        {PD_BEGINSUBPATH | PD_ENDSUBPATH, {0, -40}},
        {PD_BEGINSUBPATH | PD_ENDSUBPATH, {5}},
    };
    // A figure is split where lines give way to curves. The curve record does not repeat the point
    // it starts from, so its three x values are 100, 50 and 8 while the 160 before them belongs to
    // the line record. The final lone move still forms a one-point figure.
    PATHOBJ_vEnumStart(p);
    for (size_t i = 0; i < 4; ++i) {
        PATHDATA pd;
        BOOL moreData = PATHOBJ_bEnum(p, &pd);
        EXPECT_EQ(moreData, i < 3 ? TRUE : FALSE);
        EXPECT_EQ(pd.flags, want[i].flags) << i;
        // A wrong count stops the test here, because the loop after it indexes the expected values
        // by the engine's count.
        ASSERT_EQ(pd.count, want[i].xs.size()) << i;
        for (size_t k = 0; k < pd.count; ++k) EXPECT_EQ(pd.pptfx[k].x, want[i].xs[k]);
    }
    RECTFX b;
    // The bounds enclose control points as well as the drawn curve: y 200 is reached only by the
    // two controls, while the curve itself turns back at a smaller y.
    PATHOBJ_vGetBounds(p, &b);
    EXPECT_EQ(b.xLeft, -40);
    EXPECT_EQ(b.yTop, 0);
    EXPECT_EQ(b.xRight, 160);
    EXPECT_EQ(b.yBottom, 200);
    EngDeletePath(p);
}

// Whether a pixel centre lies inside polygons: edges crossing its row at
// or left of it, counted with their direction.
bool Inside(const std::vector<std::vector<POINTFIX>> &polys, LONG x, LONG y, bool winding) {
    // Centres sit at 8 sixteenths, so pixel 2 is tested at 40. All later arithmetic is in these
    // units and wider than 32 bits.
    int64_t X = int64_t{x} * 16 + 8, Y = int64_t{y} * 16 + 8;
    int w = 0, crossings = 0;
    for (const auto &poly : polys) {
        for (size_t i = 0; i < poly.size(); ++i) {
            POINTFIX a = poly[i], b = poly[(i + 1) % poly.size()];
            // A horizontal edge lies along the row and gives no crossing; skipping it also keeps
            // the height below from being zero.
            if (a.y == b.y) continue;
            int dir = b.y > a.y ? 1 : -1;
            // The ends are ordered top to bottom so that the height is positive, while dir keeps
            // the way the edge was drawn for the winding sum.
            if (dir < 0) std::swap(a, b);
            // The top end counts and the bottom end does not, so a row passing exactly through a
            // vertex that joins two descending edges meets one of them, not both.
            if (!(a.y <= Y && Y < b.y)) continue;
            // crossing x <= X  <=>  a.x + (Y - a.y)(b.x - a.x)/(b.y - a.y) <= X
            __int128 lhs = __int128(a.x) * (b.y - a.y) + __int128(Y - a.y) * (b.x - a.x);
            // Multiplying by the positive height avoids a rounded division. For an edge from (0,
            // 0) to (160, 160), pixel (3, 2) compares 6400 with 8960 and counts it, pixel (2, 3)
            // compares 8960 with 6400 and does not. Equality counts, so a centre on a left edge is
            // inside and one on a right edge outside.
            if (lhs <= __int128(X) * (b.y - a.y)) {
                w += dir;
                ++crossings;
            }
        }
    }
    // The rules part where figures overlap: two outlines drawn the same way around a centre give a
    // sum of 2, inside by winding, but an even number of crossings, outside by alternation.
    return winding ? w != 0 : (crossings & 1);
}

// Each polygon needs at least one point, since its first is read unchecked. Every figure is
// closed, matching the wrap from last vertex to first in Inside. The caller deletes the path.
PATHOBJ *PathOf(const std::vector<std::vector<POINTFIX>> &polys) {
    PATHOBJ *p = EngCreatePath();
    for (const auto &poly : polys) {
        PATHOBJ_bMoveTo(p, poly[0]);
        std::vector<POINTFIX> rest(poly.begin() + 1, poly.end());
        PATHOBJ_bPolyLineTo(p, rest.data(), static_cast<ULONG>(rest.size()));
        PATHOBJ_bCloseFigure(p);
    }
    return p;
}

// The tests below start their surfaces filled with 1, so a pixel this brush has painted reads 0.
// The caller deletes the brush.
BRUSHOBJ *Black(SURFOBJ *so) {
    plat::BrushDesc d;
    d.color = 0;
    return plat::CreateBrush(d, so);
}

TEST(EnginePath, FillsTakeThePixelsWhoseCentresAreInside) {
    std::mt19937 rng(22);
    for (int trial = 0; trial < 80; ++trial) {
        std::vector<std::vector<POINTFIX>> polys;
        for (int k = 0; k < 1 + trial % 3; ++k) {
            // Coordinates run from -100 to 799 across and -80 to 519 down, against a surface of
            // 800 by 512 sixteenths, so shapes also run over its edges.
            std::vector<POINTFIX> poly;
            // The bound is drawn anew on each pass, giving three to eight points. Any change in
            // the number of draws shifts all the shapes that follow.
            for (int i = 0; i < 3 + static_cast<int>(rng() % 6); ++i)
                poly.push_back(Fx(static_cast<LONG>(rng() % 900) - 100, static_cast<LONG>(rng() % 600) - 80));
            // Some vertices on whole pixels, so that edges meet centres.
            if (trial % 4 == 0)
                for (POINTFIX &pt : poly) pt.x &= ~15, pt.y &= ~15;
            polys.push_back(poly);
        }
        bool winding = trial % 2;
        Img white(50, 32, 1, 1);
        Surf s(white);
        BRUSHOBJ *b = Black(s.so);
        PATHOBJ *p = PathOf(polys);
        ASSERT_TRUE(EngFillPath(s.so, p, nullptr, b, nullptr, R2_COPYPEN, winding ? FP_WINDINGMODE : FP_ALTERNATEMODE));
        Img got = s.get();
        for (LONG y = 0; y < 32; ++y)
            for (LONG x = 0; x < 50; ++x)
                ASSERT_EQ(got.at(x, y), Inside(polys, x, y, winding) ? 0u : 1u)
                    << "trial " << trial << " pixel " << x << "," << y;
        EngDeletePath(p);
        plat::DeleteBrush(b);
    }
}

TEST(EnginePath, FillsRespectTheClip) {
    // The rectangle is exactly 50 by 32 pixels in sixteenths and covers the whole surface, so what
    // gets painted is decided by the clip alone.
    std::vector<std::vector<POINTFIX>> polys = {{Fx(0, 0), Fx(800, 0), Fx(800, 512), Fx(0, 512)}};
    RECTL rects[2] = {{3, 2, 9, 20}, {20, 5, 47, 9}};
    CLIPOBJ *c = plat::CreateClip(rects, 2);
    Surf s(Img(50, 32, 1, 1));
    BRUSHOBJ *b = Black(s.so);
    PATHOBJ *p = PathOf(polys);
    ASSERT_TRUE(EngFillPath(s.so, p, c, b, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
    Img got = s.get();
    for (LONG y = 0; y < 32; ++y)
        for (LONG x = 0; x < 50; ++x) ASSERT_EQ(got.at(x, y), Covers({rects[0], rects[1]}, x, y) ? 0u : 1u);
    EngDeletePath(p);
    plat::DeleteBrush(b);
    EngDeleteClip(c);
}

// The pixels of a cosmetic line: one per step along the longer axis, the
// other coordinate rounded from the ideal line (halves up), the end left
// out.
void LineRef(Img &img, LONG x0, LONG y0, LONG x1, LONG y1) {
    // Two equal points give n = 0 and draw nothing, which also keeps the division below from being
    // by zero.
    LONG dx = x1 - x0, dy = y1 - y0, n = std::max(std::abs(dx), std::abs(dy));
    for (LONG i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / n;
        // The longer axis moves by whole pixels and a tie goes to x. From (0, 0) to (4, 2) the y
        // values before rounding are 0, 0.5, 1 and 1.5, giving (0, 0), (1, 1), (2, 1) and (3, 2),
        // with (4, 2) left out.
        LONG x = std::abs(dx) >= std::abs(dy) ? x0 + (dx > 0 ? i : -i) : static_cast<LONG>(std::floor(x0 + t * dx + 0.5));
        LONG y = std::abs(dx) >= std::abs(dy) ? static_cast<LONG>(std::floor(y0 + t * dy + 0.5)) : y0 + (dy > 0 ? i : -i);
        // Pixels off the image are dropped after the position is computed, so cutting a line at
        // the edge does not change its slope.
        if (x >= 0 && y >= 0 && x < img.cx && y < img.cy) img.at(x, y) = 0;
    }
}

TEST(EnginePath, CosmeticLinesLeaveOutTheirLastPixel) {
    std::mt19937 rng(23);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<POINTL> pts;
        for (int i = 0; i < 2 + trial % 5; ++i)
            pts.push_back(POINTL{static_cast<LONG>(rng() % 70) - 5, static_cast<LONG>(rng() % 45) - 5});
        bool closed = trial % 3 == 0;
        Img want(60, 40, 1, 1);
        // A segment omits its end and the next one paints it as its start, so only the last point
        // of an open polyline stays blank.
        for (size_t i = 0; i + 1 < pts.size(); ++i) LineRef(want, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
        // The closing segment paints that last point and leaves out the first, which the first
        // segment has already drawn.
        if (closed) LineRef(want, pts.back().x, pts.back().y, pts[0].x, pts[0].y);

        PATHOBJ *p = EngCreatePath();
        // Points anywhere inside their pixel draw from that pixel.
        auto fx = [&rng](POINTL q) { return Fx(q.x * 16 + static_cast<LONG>(rng() % 16), q.y * 16 + static_cast<LONG>(rng() % 16)); };
        // Each point gets a random offset of 0 to 15 sixteenths, so pixel -5 becomes something
        // from -80 to -65 and must be rounded down, not towards zero, to find its pixel again.
        PATHOBJ_bMoveTo(p, fx(pts[0]));
        for (size_t i = 1; i < pts.size(); ++i) {
            POINTFIX q = fx(pts[i]);
            PATHOBJ_bPolyLineTo(p, &q, 1);
        }
        if (closed) PATHOBJ_bCloseFigure(p);
        Surf s(Img(60, 40, 1, 1));
        BRUSHOBJ *b = Black(s.so);
        // All fields are zero, so LA_GEOMETRIC is not set and the stroke is a cosmetic line
        // without width.
        LINEATTRS la{};
        ASSERT_TRUE(EngStrokePath(s.so, p, nullptr, nullptr, b, nullptr, &la, R2_COPYPEN));
        ASSERT_EQ(Diff(s.get(), want), "") << "trial " << trial;
        EngDeletePath(p);

        // EngLineTo draws the first segment the same way.
        Surf l(Img(60, 40, 1, 1));
        Img one(60, 40, 1, 1);
        LineRef(one, pts[0].x, pts[0].y, pts[1].x, pts[1].y);
        // This service takes whole pixels where the path took sixteenths, so the points go in
        // unscaled.
        ASSERT_TRUE(EngLineTo(l.so, nullptr, b, pts[0].x, pts[0].y, pts[1].x, pts[1].y, nullptr, R2_COPYPEN));
        ASSERT_EQ(Diff(l.get(), one), "");
        plat::DeleteBrush(b);
    }
}

// Projects the point on the line and clamps the position to the segment, so beyond an end the
// distance is to that end. For (13, 4) and the segment (0, 0) to (10, 0), t is 1.3, clamped to 1,
// and the result 5. A segment of no length gives the distance to its single point.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

TEST(EnginePath, WideLinesAndCurvesCoverTheirShapes) {
    // A round-joined, round-capped wide line is every centre within half
    // its width of the polyline; pixels within half a pixel of the edge
    // may go either way.
    std::vector<POINTL> pts = {{6, 8}, {40, 12}, {22, 35}, {50, 30}};
    PATHOBJ *p = EngCreatePath();
    PATHOBJ_bMoveTo(p, Fx(pts[0].x * 16, pts[0].y * 16));
    for (size_t i = 1; i < pts.size(); ++i) {
        POINTFIX q = Fx(pts[i].x * 16, pts[i].y * 16);
        PATHOBJ_bPolyLineTo(p, &q, 1);
    }
    Surf s(Img(60, 45, 1, 1));
    BRUSHOBJ *b = Black(s.so);
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.iJoin = JOIN_ROUND;
    la.iEndCap = ENDCAP_ROUND;
    la.elWidth.e = 3.25f;  // doubled by the transform: 6.5 pixels
    la.eMiterLimit = 10;
    // The transform acts on the pen only. The path is already in device coordinates, as the
    // distances below, taken from the untransformed points, rely on.
    XFORMOBJ *xo = plat::CreateXform(XFORML{2, 0, 0, 2, 0, 0});
    ASSERT_TRUE(EngStrokePath(s.so, p, nullptr, xo, b, nullptr, &la, R2_COPYPEN));
    Img got = s.get();
    int wrong = 0;
    for (LONG y = 0; y < 45; ++y)
        for (LONG x = 0; x < 60; ++x) {
            double d = 1e9;
            // The smallest distance to any segment describes round joins and caps without separate
            // cases for them.
            for (size_t i = 0; i + 1 < pts.size(); ++i)
                d = std::min(d, SegmentDistance(x + 0.5, y + 0.5, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y));
            if (std::fabs(d - 3.25) < 0.5) continue;
            // Misses are summed instead of asserted, so a failure reports how many pixels differ.
            wrong += got.at(x, y) != (d < 3.25 ? 0u : 1u);
        }
    EXPECT_EQ(wrong, 0);
    EngDeletePath(p);
    plat::DeleteXform(xo);

    // A circle of four curves fills the disc.
    const double k = 0.5523 * 15;
    // Rounds to the nearest sixteenth, so the rightmost point at 40 becomes 640.
    auto f = [](double v) { return static_cast<LONG>(std::lround(v * 16)); };
    double cx = 25, cy = 20, r = 15;
    PATHOBJ *c = EngCreatePath();
    PATHOBJ_bMoveTo(c, Fx(f(cx + r), f(cy)));
    // Each group of three is a quarter turn, two controls and the end that starts the next
    // quarter. The factor 0.5523 is the usual one for approximating a quarter circle by a cubic
    // curve, and the twelfth point returns to the start.
    POINTFIX arcs[12] = {
        Fx(f(cx + r), f(cy + k)), Fx(f(cx + k), f(cy + r)), Fx(f(cx), f(cy + r)),
        Fx(f(cx - k), f(cy + r)), Fx(f(cx - r), f(cy + k)), Fx(f(cx - r), f(cy)),
        Fx(f(cx - r), f(cy - k)), Fx(f(cx - k), f(cy - r)), Fx(f(cx), f(cy - r)),
        Fx(f(cx + k), f(cy - r)), Fx(f(cx + r), f(cy - k)), Fx(f(cx + r), f(cy)),
    };
    PATHOBJ_bPolyBezierTo(c, arcs, 12);
    PATHOBJ_bCloseFigure(c);
    Surf d(Img(60, 45, 1, 1));
    ASSERT_TRUE(EngFillPath(d.so, c, nullptr, b, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
    got = d.get();
    wrong = 0;
    for (LONG y = 0; y < 45; ++y)
        for (LONG x = 0; x < 60; ++x) {
            double dist = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // Both the curve approximation and the rounding of points shift the edge slightly, so
            // centres within half a pixel of the circle are not judged.
            if (std::fabs(dist - r) < 0.5) continue;
            wrong += got.at(x, y) != (dist < r ? 0u : 1u);
        }
    EXPECT_EQ(wrong, 0);
    EngDeletePath(c);
    plat::DeleteBrush(b);
}

// A matrix that swaps the axes shows mixed-up off-diagonal entries, which a plain scale would
// hide.
TEST(EngineTransform, GivesItsMatrixAndMovesPoints) {
    XFORMOBJ *xo = plat::CreateXform(XFORML{0, 2, -3, 0, 10, 20});
    XFORML m;
    EXPECT_EQ(XFORMOBJ_iGetXform(xo, &m), GX_GENERAL);
    EXPECT_EQ(m.eM21, -3);
    POINTL in[2] = {{1, 1}, {4, -2}}, out[2], back[2];
    ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_LTOL, 2, in, out));
    EXPECT_EQ(out[0].x, 7);  // 0*1 - 3*1 + 10
    EXPECT_EQ(out[0].y, 22);
    // The inverse starts from (16, 28), the image of (4, -2): x is (28 - 20) / 2 = 4 and y is (16
    // - 10) / -3 = -2.
    ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_INV_LTOL, 2, out, back));
    EXPECT_EQ(back[1].x, 4);
    EXPECT_EQ(back[1].y, -2);
    // The same mapping, but with results in sixteenths of a pixel.
    ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_LTOFX, 1, in, out));
    EXPECT_EQ(out[0].x, 7 * 16);
    EXPECT_EQ(XFORMOBJ_iGetXform(nullptr, &m), GX_IDENTITY);
    plat::DeleteXform(xo);
    xo = plat::CreateXform(XFORML{2, 0, 0, 2, 0, 0});
    // The matrix pointer may be null when only the kind of transform is wanted.
    EXPECT_EQ(XFORMOBJ_iGetXform(xo, nullptr), GX_SCALE);
    plat::DeleteXform(xo);
}

}  // namespace

namespace {

// Coordinates from outside (journals, applications) may be anything: the
// services draw what falls on the surface, quickly, without overflow.
TEST(EngineExtremes, HugeCoordinatesDrawOnlyWhatFallsOnTheSurface) {
    const LONG lo = INT32_MIN, hi = INT32_MAX;
    Surf d(Img(40, 20, 1, 1));
    BRUSHOBJ *b = Black(d.so);
    Img src(8, 8, 1, 0);
    Surf s(src);
    // The width is 2^32 - 1, which does not fit a LONG, so any plain subtraction of the edges
    // would overflow.
    RECTL huge{lo, lo, hi, hi};
    POINTL far{hi, lo};
    EXPECT_TRUE(EngBitBlt(d.so, s.so, nullptr, nullptr, nullptr, &huge, &far, nullptr, nullptr, nullptr, ROP4_SRCCOPY));
    EXPECT_EQ(Diff(d.get(), Img(40, 20, 1, 1)), "");  // the source is nowhere near
    RECTL whole{0, 0, 8, 8};
    EXPECT_TRUE(EngStretchBlt(d.so, s.so, nullptr, nullptr, nullptr, nullptr, nullptr, &huge, &whole, nullptr, HALFTONE));
    EXPECT_EQ(Diff(d.get(), Img(40, 20, 1, 0)), "");  // black stretched over everything
    RECTL tiny{0, 0, 1, 1};
    // The reverse extreme, a source rectangle far larger than its bitmap shrunk to one pixel. Only
    // success is required, not a colour.
    EXPECT_TRUE(EngStretchBlt(d.so, s.so, nullptr, nullptr, nullptr, nullptr, nullptr, &tiny, &huge, nullptr, HALFTONE));

    Surf l(Img(40, 20, 1, 1));
    // The line is about four thousand million pixels long, so stepping along it from its start
    // would take far too long; 40 of its pixels lie on the surface.
    EXPECT_TRUE(EngLineTo(l.so, nullptr, b, lo, 5, hi, 5, nullptr, R2_COPYPEN));
    Img got = l.get();
    for (LONG x = 0; x < 40; ++x) EXPECT_EQ(got.at(x, 5), 0u);
    PATHOBJ *p = EngCreatePath();
    PATHOBJ_bMoveTo(p, POINTFIX{lo, lo});
    POINTFIX pts[3] = {{hi, lo}, {hi, hi}, {lo + 7, hi - 3}};
    PATHOBJ_bPolyLineTo(p, pts, 3);
    PATHOBJ_bCloseFigure(p);
    Surf f(Img(40, 20, 1, 1));
    EXPECT_TRUE(EngFillPath(f.so, p, nullptr, b, nullptr, R2_COPYPEN, FP_WINDINGMODE));
    LINEATTRS la{};
    EXPECT_TRUE(EngStrokePath(f.so, p, nullptr, nullptr, b, nullptr, &la, R2_COPYPEN));
    la.fl = LA_GEOMETRIC;
    // This width is far beyond any integer type, so it has to be limited before it is converted.
    la.elWidth.e = 1e30f;
    EXPECT_TRUE(EngStrokePath(f.so, p, nullptr, nullptr, b, nullptr, &la, R2_COPYPEN));
    // Adding the offset to points already near the limit exceeds 32 bits. The test asks for a
    // path, not for particular coordinates.
    PATHOBJ *moved = plat::CopyPath(p, POINTL{hi, hi});
    EXPECT_NE(moved, nullptr);
    EngDeletePath(moved);
    EngDeletePath(p);
    CLIPOBJ *c = plat::CreateClip(&huge, 1);
    // Path points are sixteenths, so edges at the limits of a LONG cannot be multiplied by 16
    // within one.
    PATHOBJ *cp = CLIPOBJ_ppoGetPath(c);
    EXPECT_NE(cp, nullptr);
    EngDeletePath(cp);
    EngDeleteClip(c);
    plat::DeleteBrush(b);
}

}  // namespace
