// Regions as bands of device rectangles, and the DC's clip region.

#include <algorithm>
#include <climits>

#include "internal.h"

namespace plat::gdi {

namespace {

// Stores a region as a sorted list of half-open rectangles in bands: those of one band share top
// and bottom and run from left to right, and the bands run downward without overlapping.
// Region::Combine sweeps two such lists, MergeBand works out the x intervals of each stretch of
// rows, and AddBand appends them, joining equal neighbours, so that one area has one list.
// Polygons get there by being filled into a 1-bit bitmap and read back with FromBits. The handle
// calls work on these values, and a DC's clip is an optional copy of one, so each change to it
// must be followed by ClipChanged.
bool EmptyRect(const RECTL &r) { return r.left >= r.right || r.top >= r.bottom; }

// Outside both inputs each of the four modes gives false. MergeBand relies on this: its last
// interval is closed once both lists have ended.
bool In(int mode, bool a, bool b) {
    switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
    }
}

// The x intervals where `mode` holds of the intervals a[ia, ea) and
// b[ib, eb), both in order from the left: one walk along their edges.
void MergeBand(const std::vector<RECTL> &a, size_t ia, size_t ea, const std::vector<RECTL> &b, size_t ib, size_t eb,
               int mode, std::vector<std::pair<LONG, LONG>> &xs) {
    xs.clear();
    // For a = [0,10) and b = [5,15) under RGN_XOR, the walk opens at 0, closes at 5 where both are
    // inside, opens at 10 and closes at 15, giving [0,5) and [10,15).
    bool inA = false, inB = false, open = false;
    LONG start = 0;
    while (ia < ea || ib < eb) {
        // Past its last edge, a list lies beyond every coordinate.
        const int64_t xa = ia < ea ? (inA ? a[ia].right : a[ia].left) : INT64_MAX;
        const int64_t xb = ib < eb ? (inB ? b[ib].right : b[ib].left) : INT64_MAX;
        // The loop condition leaves at least one list with a real edge, so the minimum fits a LONG
        // and the 64-bit end marker never gets cast.
        const LONG x = static_cast<LONG>(std::min(xa, xb));
        // Edges at the same x are both applied before the mode is tested. Taken one by one, [0,5)
        // and [5,9) under RGN_OR would seem to have a gap at 5.
        if (xa == x) {
            if (inA) ++ia;
            inA = !inA;
        }
        if (xb == x) {
            if (inB) ++ib;
            inB = !inB;
        }
        const bool inside = In(mode, inA, inB);
        if (inside && !open) {
            open = true;
            start = x;
            // Touching intervals are one.
            if (!xs.empty() && xs.back().second == x) {
                // When one list holds [0,5) and then [5,9), the walk closes at 5 and opens again
                // at 5. Taking the finished interval back lets it grow on from 0 to [0,9).
                start = xs.back().first;
                xs.pop_back();
            }
        } else if (!inside && open) {
            open = false;
            if (start < x) xs.emplace_back(start, x);
        }
    }
}

// Appends a band's intervals, joining it to the band above when that
// touches it and covers the same intervals.
void AddBand(std::vector<RECTL> &out, size_t &lastBand, LONG y0, LONG y1,
             const std::vector<std::pair<LONG, LONG>> &xs) {
    // Bands must arrive from the top down. An empty one adds nothing and leaves lastBand alone;
    // the gap shows later, because the earlier bottom no longer equals the new y0.
    if (xs.empty()) return;
    // lastBand is the index of the newest band's first rectangle. Callers start it at SIZE_MAX,
    // which fails the first test and so means there is no band yet.
    if (lastBand < out.size() && out[lastBand].bottom == y0 && out.size() - lastBand == xs.size()) {
        bool same = true;
        for (size_t i = 0; i < xs.size() && same; ++i)
            same = out[lastBand + i].left == xs[i].first && out[lastBand + i].right == xs[i].second;
        if (same) {
            // Rows 0 to 5 with [0,10) followed by rows 5 to 8 with [0,10) become one band from 0
            // to 8.
            for (size_t i = lastBand; i < out.size(); ++i) out[i].bottom = y1;
            return;
        }
    }
    lastBand = out.size();
    for (auto [a, b] : xs) out.push_back(RECTL{a, y0, b, y1});
}

}  // namespace

Region Region::Rect(const RECTL &r) {
    Region g;
    // Corners may come in any order. A rectangle with no width or height gives the empty region,
    // since the lists must hold no empty rectangles.
    RECTL o{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
    if (!EmptyRect(o)) g.rects.push_back(o);
    return g;
}

int Region::Complexity() const {
    if (rects.empty()) return NULLREGION;
    return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECTL Region::Box() const {
    if (rects.empty()) return RECTL{0, 0, 0, 0};
    RECTL b = rects.front();
    for (const RECTL &r : rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

bool Region::Contains(LONG x, LONG y) const {
    for (const RECTL &r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

void Region::Offset(LONG dx, LONG dy) {
    bool clamped = false;
    auto add = [&](LONG v, LONG d) {
        // The sum is made in 64 bits, so it cannot overflow, and is then held between -1073741824
        // and 1073741823. The shared flag records whether any edge was held.
        int64_t to = int64_t{v} + d, kept = std::clamp<int64_t>(to, INT32_MIN / 2, INT32_MAX / 2);
        clamped |= kept != to;
        return static_cast<LONG>(kept);
    };
    for (RECTL &r : rects) r = RECTL{add(r.left, dx), add(r.top, dy), add(r.right, dx), add(r.bottom, dy)};
    // A plain shift keeps sizes and gaps, so the list is still in its one form and needs no
    // rebuilding.
    if (!clamped) return;
    // Held at the edge of the coordinate space, rectangles may have become
    // empty and neighbours may touch: the bands are laid out again, in the
    // same order since holding keeps it.
    std::vector<RECTL> moved;
    moved.swap(rects);
    size_t lastBand = SIZE_MAX;
    std::vector<std::pair<LONG, LONG>> xs;
    for (size_t i = 0; i < moved.size();) {
        const LONG top = moved[i].top, bottom = moved[i].bottom;
        xs.clear();
        // Gathers one band again by its equal top and bottom. Several bands pushed past the limit
        // can fall together here with top equal to bottom; the height test below drops them.
        for (; i < moved.size() && moved[i].top == top && moved[i].bottom == bottom; ++i) {
            if (moved[i].left >= moved[i].right) continue;
            if (!xs.empty() && xs.back().second >= moved[i].left)
                xs.back().second = std::max(xs.back().second, moved[i].right);
            else
                xs.emplace_back(moved[i].left, moved[i].right);
        }
        if (top < bottom) AddBand(rects, lastBand, top, bottom, xs);
    }
}

Region Region::Combine(const Region &a, const Region &b, int mode) {
    // A copy takes only the first region; b is not looked at.
    if (mode == RGN_COPY) return a;
    // Both regions are bands in order from the top, each band's
    // rectangles in order from the left: one sweep down both, merging the
    // intervals of the bands that lie over each stretch of rows, takes
    // time in step with the rectangles in and out.
    const std::vector<RECTL> &ra = a.rects, &rb = b.rects;
    auto bandEnd = [](const std::vector<RECTL> &v, size_t i) {
        size_t e = i;
        while (e < v.size() && v[e].top == v[i].top) ++e;
        return e;
    };
    Region out;
    // The result is built in a list of its own, so callers can assign it over one of the inputs.
    size_t lastBand = SIZE_MAX;
    std::vector<std::pair<LONG, LONG>> xs;
    size_t ia = 0, ib = 0;
    // The sweep starts at the higher of the two first tops. With both regions empty the loop ends
    // at its first test.
    LONG y = std::min(ra.empty() ? INT32_MAX : ra.front().top, rb.empty() ? INT32_MAX : rb.front().top);
    for (;;) {
        while (ia < ra.size() && ra[ia].bottom <= y) ia = bandEnd(ra, ia);
        while (ib < rb.size() && rb[ib].bottom <= y) ib = bandEnd(rb, ib);
        const bool moreA = ia < ra.size(), moreB = ib < rb.size();
        if (!moreA && !moreB) break;
        const bool inA = moreA && ra[ia].top <= y, inB = moreB && rb[ib].top <= y;
        // Row y lies in a gap of both regions, so the sweep jumps to the next band's top.
        if (!inA && !inB) {
            y = std::min(moreA ? ra[ia].top : INT32_MAX, moreB ? rb[ib].top : INT32_MAX);
            continue;
        }
        // The stretch ends at the nearest row where a band of either region starts or ends, so the
        // same bands cover all its rows. That edge is below y in each case, so the sweep always
        // advances.
        LONG y1 = INT32_MAX;
        if (moreA) y1 = std::min(y1, inA ? ra[ia].bottom : ra[ia].top);
        if (moreB) y1 = std::min(y1, inB ? rb[ib].bottom : rb[ib].top);
        // A region without a band over these rows is passed as an empty range. With a on rows 0 to
        // 10, b on rows 5 to 15 and equal x, RGN_OR merges the stretches 0 to 5, 5 to 10 and 10 to
        // 15, which AddBand joins into one.
        MergeBand(ra, ia, inA ? bandEnd(ra, ia) : ia, rb, ib, inB ? bandEnd(rb, ib) : ib, mode, xs);
        AddBand(out.rects, lastBand, y, y1, xs);
        y = y1;
    }
    return out;
}

Region Region::FromBits(const BYTE *bits, LONG pitch, LONG cx, LONG cy, POINTL origin) {
    Region out;
    size_t lastBand = SIZE_MAX;
    std::vector<std::pair<LONG, LONG>> xs, prev;
    LONG runStart = 0;
    // Emits the run of equal rows from runStart up to y, moved to the origin. Blank runs emit
    // nothing.
    auto flush = [&](LONG y) {
        if (!prev.empty()) AddBand(out.rects, lastBand, origin.y + runStart, origin.y + y, prev);
    };
    for (LONG y = 0; y < cy; ++y) {
        const BYTE *row = bits + static_cast<ptrdiff_t>(y) * pitch;
        xs.clear();
        for (LONG x = 0; x < cx;) {
            // The leftmost pixel is the highest bit: pixel 10 is tested with 0x80 >> 2 = 0x20 in
            // byte 1.
            if (!(row[x >> 3] & (0x80 >> (x & 7)))) {
                // Skip whole zero bytes quickly.
                if ((x & 7) == 0 && row[x >> 3] == 0) {
                    // This may step past cx, which only ends the loop.
                    x += 8;
                    continue;
                }
                ++x;
                continue;
            }
            LONG start = x;
            while (x < cx && (row[x >> 3] & (0x80 >> (x & 7)))) ++x;
            xs.emplace_back(origin.x + start, origin.x + x);
        }
        // Rows are compared as lists of intervals, and a band is written only when they change. If
        // rows 3 to 6 are alike and the rest blank, the change at row 7 emits a band from 3 to 7.
        if (xs != prev) {
            flush(y);
            prev = xs;
            runStart = y;
        }
    }
    // The last run has no changed row after it to emit it.
    flush(cy);
    return out;
}

bool PathRegion(PATHOBJ *po, FLONG mode, Region &out) {
    out.rects.clear();
    RECTFX b;
    PATHOBJ_vGetBounds(po, &b);
    // Inverted bounds mean an empty path, which succeeds with an empty region.
    if (b.xLeft > b.xRight || b.yTop > b.yBottom) return true;
    // Pixels whose centres may lie inside.
    LONG left = (b.xLeft >> 4) - 1, top = (b.yTop >> 4) - 1;
    // Path coordinates have four fractional bits. Bounds from 35 to 100, or 2.1875 to 6.25 pixels,
    // give 1 on the left and 8 on the right, a margin around each pixel touched.
    LONG right = (b.xRight >> 4) + 2, bottom = (b.yBottom >> 4) + 2;
    int64_t cx = int64_t{right} - left, cy = int64_t{bottom} - top;
    if (cx <= 0 || cy <= 0 || cx * cy > (int64_t{1} << 31)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    LockedBitmap bm(static_cast<LONG>(cx), static_cast<LONG>(cy), BMF_1BPP);
    if (!bm.ok()) return false;
    // The path is copied and shifted so that the box's corner lands on pixel 0,0. The caller's
    // path stays as it was and remains the caller's to delete.
    PATHOBJ *moved = CopyPath(po, POINTL{-left, -top});
    if (!moved) return false;
    BrushDesc white;
    white.color = 0xFFFFFF;
    BRUSHOBJ *bo = CreateBrush(white, bm.so());
    BOOL ok = bo && EngFillPath(bm.so(), moved, nullptr, bo, nullptr, R2_COPYPEN | (R2_COPYPEN << 8), mode);
    DeleteBrush(bo);
    EngDeletePath(moved);
    if (!ok) return false;
    // Passing the box's corner as the origin undoes the shift.
    out = Region::FromBits(bm.row(0), bm.so()->lDelta, bm.cx(), bm.cy(), POINTL{left, top});
    return true;
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

HRGN NewRegion(Region r) {
    auto o = std::make_shared<RegionObj>();
    o->rgn = std::move(r);
    return static_cast<HRGN>(Register(o));
}

// A logical rectangle as device pixels, its corners in order.
RECTL DeviceRect(const DcObj &dc, LONG l, LONG t, LONG r, LONG b) {
    Affine m = dc.ToDevice();
    double x0, y0, x1, y1;
    m.Apply(l, t, x0, y0);
    m.Apply(r, b, x1, y1);
    // A mapping may flip an axis, for example with y pointing up, so the corners are put in order
    // again after the transform.
    return RECTL{Round(std::min(x0, x1)), Round(std::min(y0, y1)), Round(std::max(x0, x1)), Round(std::max(y0, y1))};
}

// The clip combined with a region; no clip counts as the whole surface.
int CombineClip(DcObj &dc, const Region *rgn, int mode) {
    if (mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_REGION;
    }
    if (mode == RGN_COPY) {
        // Copying no region removes the clip, which is different from an empty region, under which
        // nothing is drawn.
        if (rgn)
            dc.s.clip = *rgn;
        else
            dc.s.clip.reset();
    } else {
        if (!rgn) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR_REGION;
        }
        SIZEL size = dc.DeviceSize();
        Region whole = Region::Rect(RECTL{0, 0, size.cx, size.cy});
        // Without a clip the first combination starts from the whole surface, so excluding a
        // rectangle leaves the rest of it visible.
        const Region &cur = dc.s.clip ? *dc.s.clip : whole;
        dc.s.clip = Region::Combine(cur, *rgn, mode);
    }
    dc.ClipChanged();
    return dc.s.clip ? dc.s.clip->Complexity() : SIMPLEREGION;
}

}  // namespace

extern "C" {

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return NewRegion(Region::Rect(RECTL{left, top, right, bottom}));
}

HRGN CreateRectRgnIndirect(const RECT *rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreatePolygonRgn(const POINT *pts, int count, int mode) {
    if (!pts || count < 2 || (mode != ALTERNATE && mode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Path path;
    for (int i = 0; i < count; ++i) {
        path.pts.push_back(POINTFIX{ToFix(pts[i].x), ToFix(pts[i].y)});
        path.types.push_back(i == 0 ? PT_MOVETO : PT_LINETO);
    }
    // Marks the last point as closing the figure, so the caller need not repeat the first one.
    path.types.back() |= PT_CLOSEFIGURE;
    PATHOBJ *po = path.ToPathObj();
    if (!po) return nullptr;
    Region r;
    bool ok = PathRegion(po, mode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE, r);
    // The path is deleted whether or not the region could be made.
    EngDeletePath(po);
    return ok ? NewRegion(std::move(r)) : nullptr;
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
    auto d = Need<RegionObj>(dst);
    auto a = Need<RegionObj>(src1);
    if (!d || !a) return ERROR_REGION;
    if (mode == RGN_COPY) {
        // Copying needs no second source, so src2 is not looked up and may be null.
        d->rgn = a->rgn;
        return d->rgn.Complexity();
    }
    auto b = Need<RegionObj>(src2);
    if (!b) return ERROR_REGION;
    if (mode < RGN_AND || mode > RGN_DIFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_REGION;
    }
    // The destination may also be one of the sources, since the result is complete before it is
    // assigned.
    d->rgn = Region::Combine(a->rgn, b->rgn, mode);
    return d->rgn.Complexity();
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    auto r = Need<RegionObj>(rgn);
    if (!r) return ERROR_REGION;
    r->rgn.Offset(dx, dy);
    return r->rgn.Complexity();
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
    auto r = Need<RegionObj>(rgn);
    if (!r) return FALSE;
    r->rgn = Region::Rect(RECTL{left, top, right, bottom});
    return TRUE;
}

int GetRgnBox(HRGN rgn, LPRECT rect) {
    auto r = Need<RegionObj>(rgn);
    if (!r || !rect) return ERROR_REGION;
    *rect = r->rgn.Box();
    return r->rgn.Complexity();
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    auto r = Need<RegionObj>(rgn);
    return r && r->rgn.Contains(x, y);
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = Need<RegionObj>(a);
    auto rb = Need<RegionObj>(b);
    if (!ra || !rb) return FALSE;
    // Bands are kept in one canonical form, so equal regions have equal lists.
    const auto &x = ra->rgn.rects, &y = rb->rgn.rects;
    if (x.size() != y.size()) return FALSE;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i].left != y[i].left || x[i].top != y[i].top || x[i].right != y[i].right || x[i].bottom != y[i].bottom)
            return FALSE;
    return TRUE;
}

int SelectClipRgn(HDC hdc, HRGN rgn) { return ExtSelectClipRgn(hdc, rgn, RGN_COPY); }

int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return ERROR_REGION;
    Ref<RegionObj> r;
    // A null region is allowed, but a handle that is not a region must stop here: passed on as
    // null under RGN_COPY, it would remove the clip.
    if (rgn && !(r = Need<RegionObj>(rgn))) return ERROR_REGION;
    return CombineClip(*dc, r ? &r->rgn : nullptr, mode);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return ERROR_REGION;
    // The rectangle comes in logical units and is converted once. The clip is kept in device
    // pixels, so later changes of mapping do not move it.
    Region r = Region::Rect(DeviceRect(*dc, left, top, right, bottom));
    return CombineClip(*dc, &r, RGN_AND);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return ERROR_REGION;
    Region r = Region::Rect(DeviceRect(*dc, left, top, right, bottom));
    return CombineClip(*dc, &r, RGN_DIFF);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return ERROR_REGION;
    // Without a clip there is nothing to move, and the whole surface counts as a simple region.
    if (!dc->s.clip) return SIMPLEREGION;
    // Logical units, as far as the mapping scales them.
    Affine m = dc->ToDevice();
    // An offset is a distance, so only the scale applies and not the translation: dx = 10 under a
    // scale of 2 moves the clip 20 pixels.
    dc->s.clip->Offset(Round(dx * m.m11), Round(dy * m.m22));
    dc->ClipChanged();
    return dc->s.clip->Complexity();
}

int GetClipBox(HDC hdc, LPRECT rect) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc || !rect) return ERROR_REGION;
    SIZEL size = dc->DeviceSize();
    Region whole = Region::Rect(RECTL{0, 0, size.cx, size.cy});
    // The clip may reach past the surface, so it is cut to the surface before its box is taken.
    Region vis = dc->s.clip ? Region::Combine(*dc->s.clip, whole, RGN_AND) : whole;
    RECTL box = vis.Box();
    Affine inv;
    // The box is returned in logical units, which needs a mapping that can be inverted; one with a
    // zero scale cannot be.
    if (!dc->ToDevice().Invert(inv)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_REGION;
    }
    double x0, y0, x1, y1;
    inv.Apply(box.left, box.top, x0, y0);
    inv.Apply(box.right, box.bottom, x1, y1);
    *rect = RECT{Round(std::min(x0, x1)), Round(std::min(y0, y1)), Round(std::max(x0, x1)), Round(std::max(y0, y1))};
    // The complexity describes the visible region itself and not its box.
    return vis.Complexity();
}

int GetClipRgn(HDC hdc, HRGN rgn) {
    Ref<DcObj> dc = NeedDc(hdc);
    auto r = Need<RegionObj>(rgn);
    // The result is -1 for a bad handle, 0 for no clip, with rgn left as it was, and 1 when the
    // clip was copied, in device pixels.
    if (!dc || !r) return -1;
    if (!dc->s.clip) return 0;
    r->rgn = *dc->s.clip;
    return 1;
}

}  // extern "C"
