// Paths (PATHOBJ) and transforms (XFORMOBJ).

#include <algorithm>
#include <cmath>

#include "draw.h"
#include "plat/base.h"

namespace plat::eng {

namespace {

// Rebuilds cCurves and fl from the stored figures. AddRun and PATHOBJ_bMoveTo keep these fields up
// to date as points arrive; CopyPath fills figures directly and so needs this full pass.
void Recount(Path *p) {
    ULONG curves = 0;
    bool bezier = false, integers = true;
    auto check = [&integers](const POINTFIX &pt) {
        // The low four bits of a 28.4 value are its fraction: 32 is exactly 2 pixels, while 40 is
        // 2.5 and clears the flag.
        if ((pt.x & 15) || (pt.y & 15)) integers = false;
    };
    for (const Figure &f : p->figures) {
        check(f.start);
        for (const Figure::Run &r : f.runs) {
            curves += static_cast<ULONG>(r.bezier ? r.pts.size() / 3 : r.pts.size());
            bezier |= r.bezier;
            for (const POINTFIX &pt : r.pts) check(pt);
        }
    }
    p->cCurves = curves;
    p->fl = (bezier ? PO_BEZIERS : 0) | (integers ? PO_ALL_INTEGERS : 0);
}

// The figure that takes the next lines: the open one, or a new one that
// starts where the last (closed) one started.
Figure *Current(Path *p) {
    // Without any figure there is no start point to draw from; AddRun turns this null into
    // ERROR_INVALID_PARAMETER.
    if (p->figures.empty()) return nullptr;
    if (!p->open) {
        Figure f;
        f.start = p->figures.back().start;
        p->figures.push_back(std::move(f));
        p->open = true;
    }
    return &p->figures.back();
}

// The checks come before any change, so a refused call leaves the path as it was. Beziers must
// come in threes, two control points and an end point, because the curve's start is the point
// already reached.
bool AddRun(PATHOBJ *ppo, const POINTFIX *pts, ULONG n, bool bezier) {
    Path *p = AsPath(ppo);
    if (!p || (n && !pts) || (bezier && n % 3)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Leaving here keeps an empty call from opening a new figure after a close. It also lets such
    // a call succeed on a path that has no figure yet.
    if (!n) return true;
    Figure *f = Current(p);
    if (!f) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Consecutive calls of the same kind share a run: two line points followed by three more make
    // one run of five, and a Bezier after them starts a second run.
    if (f->runs.empty() || f->runs.back().bezier != bezier) f->runs.push_back(Figure::Run{bezier, {}});
    f->runs.back().pts.insert(f->runs.back().pts.end(), pts, pts + n);
    p->cCurves += bezier ? n / 3 : n;
    if (bezier) p->fl |= PO_BEZIERS;
    for (ULONG i = 0; i < n; ++i)
        if ((pts[i].x & 15) || (pts[i].y & 15)) p->fl &= ~PO_ALL_INTEGERS;
    return true;
}

LONG RoundToLong(double v) {
    v = std::nearbyint(v);
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return INT32_MIN;
    return static_cast<LONG>(v);
}

}  // namespace

// Appends the points after p0 and not p0 itself, which the caller already has in its list.
void FlattenBezier(POINTFIX p0, POINTFIX p1, POINTFIX p2, POINTFIX p3, std::vector<POINTFIX> &out) {
    // Uniform steps, enough that no step strays more than a quarter pixel
    // (4 units of 28.4) from the curve: the deviation of n chords is at
    // most 3/4 of the larger second difference over n squared.
    auto d2 = [](POINTFIX a, POINTFIX b, POINTFIX c) {
        double x = static_cast<double>(a.x) - 2.0 * b.x + c.x;
        double y = static_cast<double>(a.y) - 2.0 * b.y + c.y;
        return std::sqrt(x * x + y * y);
    };
    double dd = std::max(d2(p0, p1, p2), d2(p1, p2, p3));
    // A second difference of 48 units gives sqrt(0.75 * 48 / 4) = 3 chords. Evenly spaced points
    // on a line give 0, which the clamp raises to 1. Above about 89 million units the cap of 4096
    // takes over and the quarter-pixel bound no longer holds.
    int n = static_cast<int>(std::ceil(std::sqrt(0.75 * dd / 4.0)));
    n = std::clamp(n, 1, 4096);
    for (int i = 1; i <= n; ++i) {
        double t = static_cast<double>(i) / n, u = 1 - t;
        double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        // The end point is copied, not computed, so rounding cannot move it and the next curve
        // starts exactly where this one ends.
        if (i == n) {
            out.push_back(p3);
            break;
        }
        out.push_back(POINTFIX{RoundToLong(a * p0.x + b * p1.x + c * p2.x + d * p3.x),
                               RoundToLong(a * p0.y + b * p1.y + c * p2.y + d * p3.y)});
    }
}

// Makes one polyline per figure, and a lone move gives a polyline of one point. The output is
// cleared first, so it is empty after a failure.
bool Flatten(const PATHOBJ *ppo, std::vector<Polyline> &out) {
    out.clear();
    Path *p = AsPath(ppo);
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    for (const Figure &f : p->figures) {
        Polyline pl;
        pl.closed = f.closed;
        pl.pts.push_back(f.start);
        for (const Figure::Run &r : f.runs) {
            if (!r.bezier) {
                pl.pts.insert(pl.pts.end(), r.pts.begin(), r.pts.end());
                continue;
            }
            // The last point written is the curve's start, whether it came from the figure's start
            // or an earlier run. It is passed by value, so growth of pl.pts inside the call does
            // not disturb it.
            for (size_t i = 0; i + 2 < r.pts.size(); i += 3)
                FlattenBezier(pl.pts.back(), r.pts[i], r.pts[i + 1], r.pts[i + 2], pl.pts);
        }
        out.push_back(std::move(pl));
    }
    return true;
}

}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

PATHOBJ *EngCreatePath() {
    auto *p = new Path;
    // An empty path has no fractional point, so the flag starts set and later points can only
    // clear it.
    p->fl = PO_ALL_INTEGERS;
    p->cCurves = 0;
    RegisterObject(p);
    return p;
}

void EngDeletePath(PATHOBJ *ppo) {
    Path *p = AsPath(ppo);
    if (!p) return;
    UnregisterObject(p);
    p->signature = 0;
    delete p;
}

BOOL PATHOBJ_bMoveTo(PATHOBJ *ppo, POINTFIX ptfx) {
    Path *p = AsPath(ppo);
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A move right after a move only moves the start.
    if (p->open && !p->figures.empty() && p->figures.back().runs.empty())
        p->figures.back().start = ptfx;
    else
        p->figures.push_back(Figure{ptfx, {}, false});
    p->open = true;
    if ((ptfx.x & 15) || (ptfx.y & 15)) p->fl &= ~PO_ALL_INTEGERS;
    return TRUE;
}

BOOL PATHOBJ_bPolyLineTo(PATHOBJ *ppo, POINTFIX *pptfx, ULONG cptfx) {
    return AddRun(ppo, pptfx, cptfx, false) ? TRUE : FALSE;
}

BOOL PATHOBJ_bPolyBezierTo(PATHOBJ *ppo, POINTFIX *pptfx, ULONG cptfx) {
    return AddRun(ppo, pptfx, cptfx, true) ? TRUE : FALSE;
}

BOOL PATHOBJ_bCloseFigure(PATHOBJ *ppo) {
    Path *p = AsPath(ppo);
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A close with no open figure changes nothing and still succeeds. After a close, Current
    // starts a new figure for the next line or curve.
    if (p->open && !p->figures.empty()) p->figures.back().closed = true;
    p->open = false;
    return TRUE;
}

// Takes a snapshot of the figures for PATHOBJ_bEnum and rewinds it. Points added later do not show
// up until this is called again.
void PATHOBJ_vEnumStart(PATHOBJ *ppo) {
    Path *p = AsPath(ppo);
    if (!p) return;
    p->flat.clear();
    p->recs.clear();
    p->next = 0;
    for (const Figure &f : p->figures) {
        FLONG end = PD_ENDSUBPATH | (f.closed ? PD_CLOSEFIGURE : 0);
        // A lone move still gets a record, with a count of 1 and both the begin and end flags.
        if (f.runs.empty()) {
            p->recs.push_back(Path::Rec{PD_BEGINSUBPATH | end, p->flat.size(), 1});
            p->flat.push_back(f.start);
            continue;
        }
        for (size_t k = 0; k < f.runs.size(); ++k) {
            const Figure::Run &r = f.runs[k];
            FLONG flags = r.bezier ? PD_BEZIERS : 0;
            // Records keep an index and not a pointer, because flat can move in memory while it
            // grows.
            size_t first = p->flat.size();
            if (k == 0) {
                flags |= PD_BEGINSUBPATH;
                p->flat.push_back(f.start);
            }
            if (k + 1 == f.runs.size()) flags |= end;
            p->flat.insert(p->flat.end(), r.pts.begin(), r.pts.end());
            // For a closed figure of two line points and one curve, the first record holds 3
            // points with PD_BEGINSUBPATH. The second holds 3 with PD_BEZIERS, PD_ENDSUBPATH and
            // PD_CLOSEFIGURE, and continues from the first one's last point.
            p->recs.push_back(Path::Rec{flags, first, static_cast<ULONG>(p->flat.size() - first)});
        }
    }
}

BOOL PATHOBJ_bEnum(PATHOBJ *ppo, PATHDATA *ppd) {
    Path *p = AsPath(ppo);
    if (!p || !ppd) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (p->next >= p->recs.size()) {
        ppd->flags = 0;
        ppd->count = 0;
        ppd->pptfx = nullptr;
        return FALSE;
    }
    const Path::Rec &r = p->recs[p->next++];
    ppd->flags = r.flags;
    ppd->count = r.count;
    ppd->pptfx = p->flat.data() + r.first;
    // The call that delivers the last record already returns FALSE, so callers must use ppd before
    // testing the result. Its pointer refers to the path's own storage and lasts until the next
    // PATHOBJ_vEnumStart or the path's deletion.
    return p->next < p->recs.size() ? TRUE : FALSE;
}

void PATHOBJ_vGetBounds(PATHOBJ *ppo, PRECTFX prectfx) {
    if (!prectfx) return;
    *prectfx = RECTFX{0, 0, 0, 0};
    Path *p = AsPath(ppo);
    if (!p) return;
    bool any = false;
    auto add = [&](const POINTFIX &pt) {
        // The first point seeds the box; growing it from the zero rectangle would wrongly include
        // the origin. Bezier control points count too, so the box can be larger than the drawn
        // curve.
        if (!any) {
            *prectfx = RECTFX{pt.x, pt.y, pt.x, pt.y};
            any = true;
            return;
        }
        prectfx->xLeft = std::min(prectfx->xLeft, pt.x);
        prectfx->yTop = std::min(prectfx->yTop, pt.y);
        prectfx->xRight = std::max(prectfx->xRight, pt.x);
        prectfx->yBottom = std::max(prectfx->yBottom, pt.y);
    };
    for (const Figure &f : p->figures) {
        add(f.start);
        for (const Figure::Run &r : f.runs)
            for (const POINTFIX &pt : r.pts) add(pt);
    }
}

// A null pxo means identity, and a null pxform asks for the classification alone.
ULONG XFORMOBJ_iGetXform(XFORMOBJ *pxo, XFORML *pxform) {
    XFORML m{1, 0, 0, 1, 0, 0};
    if (pxo) {
        Xform *x = AsXform(pxo);
        if (!x) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0xFFFFFFFF;
        }
        m = x->m;
    }
    if (pxform) *pxform = m;
    // Tests run from most to least general, so GX_SCALE can also carry an offset.
    if (m.eM12 != 0 || m.eM21 != 0) return GX_GENERAL;
    if (m.eM11 != 1 || m.eM22 != 1) return GX_SCALE;
    return (m.eDx != 0 || m.eDy != 0) ? GX_OFFSET : GX_IDENTITY;
}

BOOL XFORMOBJ_bApplyXform(XFORMOBJ *pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut) {
    XFORML m{1, 0, 0, 1, 0, 0};
    if (pxo) {
        Xform *x = AsXform(pxo);
        if (!x) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        m = x->m;
    }
    if ((cPoints && (!pvIn || !pvOut)) || iMode > XF_INV_FXTOL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    double a = m.eM11, b = m.eM12, c = m.eM21, d = m.eM22, dx = m.eDx, dy = m.eDy;
    bool inverse = iMode == XF_INV_LTOL || iMode == XF_INV_FXTOL;
    if (inverse) {
        double det = a * d - b * c;
        // A singular matrix cannot be inverted, so the inverse modes fail on it even for zero
        // points, while the forward modes accept it.
        if (det == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        // With scale 2 on both axes and dx = 10, ia is 0.5 and idx is -5. The forward map takes 10
        // to 30, and 30 * 0.5 - 5 gives 10 back.
        double idx = -(dx * ia + dy * ic), idy = -(dx * ib + dy * id);
        a = ia, b = ib, c = ic, d = id, dx = idx, dy = idy;
    }
    // Points of 28.4 in, or out, scale by 16.
    double in = iMode == XF_INV_FXTOL ? 1.0 / 16 : 1.0;
    double out = iMode == XF_LTOFX ? 16.0 : 1.0;
    const auto *src = static_cast<const POINTL *>(pvIn);
    auto *dst = static_cast<POINTL *>(pvOut);
    for (ULONG i = 0; i < cPoints; ++i) {
        // Both coordinates are read before dst[i] is written, so pvIn and pvOut may be the same
        // array. The offset is added between the two scalings: under identity, XF_LTOFX turns 3
        // into 48.
        double x = src[i].x * in, y = src[i].y * in;
        double tx = a * x + c * y + dx, ty = b * x + d * y + dy;
        dst[i] = POINTL{RoundToLong(tx * out), RoundToLong(ty * out)};
    }
    return TRUE;
}

}  // extern "C"

namespace plat {

// The caller owns the result and frees it with DeleteXform.
XFORMOBJ *CreateXform(const XFORML &m) {
    auto *x = new Xform;
    x->m = m;
    RegisterObject(x);
    return x;
}

void DeleteXform(XFORMOBJ *pxo) {
    Xform *x = AsXform(pxo);
    if (!x) return;
    UnregisterObject(x);
    x->signature = 0;
    delete x;
}

// The offset is in whole pixels, so 3 moves points by 48 units. The copy is a separate path to be
// freed with EngDeletePath, and it needs its own PATHOBJ_vEnumStart because enumeration state is
// not carried over.
PATHOBJ *CopyPath(const PATHOBJ *ppo, POINTL offset) {
    Path *p = AsPath(ppo);
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto *q = static_cast<Path *>(EngCreatePath());
    q->figures = p->figures;
    q->open = p->open;
    // The product is formed in 64 bits because an offset of 200000000 times 16 does not fit in 32.
    int64_t ox = int64_t{offset.x} * 16, oy = int64_t{offset.y} * 16;
    // Points moved past the 32-bit range stop at its end.
    auto move = [ox, oy](POINTFIX &pt) {
        pt.x = static_cast<FIX>(std::clamp<int64_t>(pt.x + ox, INT32_MIN, INT32_MAX));
        pt.y = static_cast<FIX>(std::clamp<int64_t>(pt.y + oy, INT32_MIN, INT32_MAX));
    };
    if (ox || oy) {
        for (Figure &f : q->figures) {
            move(f.start);
            for (Figure::Run &r : f.runs)
                for (POINTFIX &pt : r.pts) move(pt);
        }
    }
    // The flags cannot just be taken from the source: a point stopped at INT32_MAX has its low
    // four bits set and is no longer a whole pixel.
    Recount(q);
    return q;
}

}  // namespace plat
