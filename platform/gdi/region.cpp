// Regions as bands of device rectangles, and the DC's clip region.

#include <algorithm>
#include <climits>

#include "internal.h"

namespace plat::gdi {

namespace {

bool EmptyRect(const RECTL &r) { return r.left >= r.right || r.top >= r.bottom; }

// The x intervals a region covers over the band [y0, y1), which lies
// within one band of the region.
void Intervals(const Region &r, LONG y0, LONG y1, std::vector<std::pair<LONG, LONG>> &out) {
    out.clear();
    for (const RECTL &rc : r.rects) {
        if (rc.top > y0) break;
        if (rc.top <= y0 && rc.bottom >= y1) out.emplace_back(rc.left, rc.right);
    }
}

bool In(int mode, bool a, bool b) {
    switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
    }
}

// Appends a band's intervals, joining it to the band above when that
// touches it and covers the same intervals.
void AddBand(std::vector<RECTL> &out, size_t &lastBand, LONG y0, LONG y1,
             const std::vector<std::pair<LONG, LONG>> &xs) {
    if (xs.empty()) return;
    if (lastBand < out.size() && out[lastBand].bottom == y0 && out.size() - lastBand == xs.size()) {
        bool same = true;
        for (size_t i = 0; i < xs.size() && same; ++i)
            same = out[lastBand + i].left == xs[i].first && out[lastBand + i].right == xs[i].second;
        if (same) {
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
    auto add = [](LONG v, LONG d) {
        return static_cast<LONG>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN / 2, INT32_MAX / 2));
    };
    for (RECTL &r : rects) r = RECTL{add(r.left, dx), add(r.top, dy), add(r.right, dx), add(r.bottom, dy)};
}

Region Region::Combine(const Region &a, const Region &b, int mode) {
    if (mode == RGN_COPY) return a;
    std::vector<LONG> ys;
    for (const Region *g : {&a, &b})
        for (const RECTL &r : g->rects) {
            ys.push_back(r.top);
            ys.push_back(r.bottom);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    Region out;
    size_t lastBand = SIZE_MAX;
    std::vector<std::pair<LONG, LONG>> ia, ib, xs;
    std::vector<LONG> edges;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        LONG y0 = ys[i], y1 = ys[i + 1];
        Intervals(a, y0, y1, ia);
        Intervals(b, y0, y1, ib);
        edges.clear();
        for (auto *v : {&ia, &ib})
            for (auto [l, r] : *v) {
                edges.push_back(l);
                edges.push_back(r);
            }
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        xs.clear();
        auto covers = [](const std::vector<std::pair<LONG, LONG>> &v, LONG x) {
            for (auto [l, r] : v)
                if (x >= l && x < r) return true;
            return false;
        };
        for (size_t k = 0; k + 1 < edges.size(); ++k) {
            LONG x0 = edges[k], x1 = edges[k + 1];
            if (!In(mode, covers(ia, x0), covers(ib, x0))) continue;
            if (!xs.empty() && xs.back().second == x0)
                xs.back().second = x1;
            else
                xs.emplace_back(x0, x1);
        }
        AddBand(out.rects, lastBand, y0, y1, xs);
    }
    return out;
}

Region Region::FromBits(const BYTE *bits, LONG pitch, LONG cx, LONG cy, POINTL origin) {
    Region out;
    size_t lastBand = SIZE_MAX;
    std::vector<std::pair<LONG, LONG>> xs, prev;
    LONG runStart = 0;
    auto flush = [&](LONG y) {
        if (!prev.empty()) AddBand(out.rects, lastBand, origin.y + runStart, origin.y + y, prev);
    };
    for (LONG y = 0; y < cy; ++y) {
        const BYTE *row = bits + static_cast<ptrdiff_t>(y) * pitch;
        xs.clear();
        for (LONG x = 0; x < cx;) {
            if (!(row[x >> 3] & (0x80 >> (x & 7)))) {
                // Skip whole zero bytes quickly.
                if ((x & 7) == 0 && row[x >> 3] == 0) {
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
        if (xs != prev) {
            flush(y);
            prev = xs;
            runStart = y;
        }
    }
    flush(cy);
    return out;
}

bool PathRegion(PATHOBJ *po, FLONG mode, Region &out) {
    out.rects.clear();
    RECTFX b;
    PATHOBJ_vGetBounds(po, &b);
    if (b.xLeft > b.xRight || b.yTop > b.yBottom) return true;
    // Pixels whose centres may lie inside.
    LONG left = (b.xLeft >> 4) - 1, top = (b.yTop >> 4) - 1;
    LONG right = (b.xRight >> 4) + 2, bottom = (b.yBottom >> 4) + 2;
    int64_t cx = int64_t{right} - left, cy = int64_t{bottom} - top;
    if (cx <= 0 || cy <= 0 || cx * cy > (int64_t{1} << 31)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    LockedBitmap bm(static_cast<LONG>(cx), static_cast<LONG>(cy), BMF_1BPP);
    if (!bm.ok()) return false;
    PATHOBJ *moved = CopyPath(po, POINTL{-left, -top});
    if (!moved) return false;
    BrushDesc white;
    white.color = 0xFFFFFF;
    BRUSHOBJ *bo = CreateBrush(white, bm.so());
    BOOL ok = bo && EngFillPath(bm.so(), moved, nullptr, bo, nullptr, R2_COPYPEN | (R2_COPYPEN << 8), mode);
    DeleteBrush(bo);
    EngDeletePath(moved);
    if (!ok) return false;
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
    return RECTL{Round(std::min(x0, x1)), Round(std::min(y0, y1)), Round(std::max(x0, x1)), Round(std::max(y0, y1))};
}

// The clip combined with a region; no clip counts as the whole surface.
int CombineClip(DcObj &dc, const Region *rgn, int mode) {
    if (mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_REGION;
    }
    if (mode == RGN_COPY) {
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
    path.types.back() |= PT_CLOSEFIGURE;
    PATHOBJ *po = path.ToPathObj();
    if (!po) return nullptr;
    Region r;
    bool ok = PathRegion(po, mode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE, r);
    EngDeletePath(po);
    return ok ? NewRegion(std::move(r)) : nullptr;
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
    auto d = Need<RegionObj>(dst);
    auto a = Need<RegionObj>(src1);
    if (!d || !a) return ERROR_REGION;
    if (mode == RGN_COPY) {
        d->rgn = a->rgn;
        return d->rgn.Complexity();
    }
    auto b = Need<RegionObj>(src2);
    if (!b) return ERROR_REGION;
    if (mode < RGN_AND || mode > RGN_DIFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_REGION;
    }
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
    if (rgn && !(r = Need<RegionObj>(rgn))) return ERROR_REGION;
    return CombineClip(*dc, r ? &r->rgn : nullptr, mode);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return ERROR_REGION;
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
    if (!dc->s.clip) return SIMPLEREGION;
    // Logical units, as far as the mapping scales them.
    Affine m = dc->ToDevice();
    dc->s.clip->Offset(Round(dx * m.m11), Round(dy * m.m22));
    dc->ClipChanged();
    return dc->s.clip->Complexity();
}

int GetClipBox(HDC hdc, LPRECT rect) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc || !rect) return ERROR_REGION;
    SIZEL size = dc->DeviceSize();
    Region whole = Region::Rect(RECTL{0, 0, size.cx, size.cy});
    Region vis = dc->s.clip ? Region::Combine(*dc->s.clip, whole, RGN_AND) : whole;
    RECTL box = vis.Box();
    Affine inv;
    if (!dc->ToDevice().Invert(inv)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_REGION;
    }
    double x0, y0, x1, y1;
    inv.Apply(box.left, box.top, x0, y0);
    inv.Apply(box.right, box.bottom, x1, y1);
    *rect = RECT{Round(std::min(x0, x1)), Round(std::min(y0, y1)), Round(std::max(x0, x1)), Round(std::max(y0, y1))};
    return vis.Complexity();
}

int GetClipRgn(HDC hdc, HRGN rgn) {
    Ref<DcObj> dc = NeedDc(hdc);
    auto r = Need<RegionObj>(rgn);
    if (!dc || !r) return -1;
    if (!dc->s.clip) return 0;
    r->rgn = *dc->s.clip;
    return 1;
}

}  // extern "C"
