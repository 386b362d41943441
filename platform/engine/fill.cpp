// Paths drawn by the engine: scan-line fills (alternate and winding),
// cosmetic lines, and geometric lines as filled outlines.

#include <algorithm>
#include <array>
#include <cmath>

#include "draw.h"
#include "plat/base.h"

namespace plat::eng {

namespace {

using I128 = __int128;

// ceil(n / d) for d > 0.
int64_t CeilDiv(I128 n, I128 d) {
    I128 q = n / d;
    if (n % d != 0 && n > 0) ++q;
    return static_cast<int64_t>(q);
}

LONG Clamp64(int64_t v) {
    return static_cast<LONG>(std::clamp<int64_t>(v, -0x3FFFFFFF, 0x3FFFFFFF));
}

// The rectangles of a banded clip, found row by row for rows that only
// go down.
class ClipRows {
public:
    explicit ClipRows(const std::vector<RECTL> &rects) : r_(rects) {}
    // Calls f(x0, x1) for the parts of [x0, x1) of row y inside the clip.
    template <class F>
    void spans(LONG y, LONG x0, LONG x1, F f) {
        if (y < lastY_) first_ = 0;
        lastY_ = y;
        while (first_ < r_.size() && r_[first_].bottom <= y) ++first_;
        for (size_t i = first_; i < r_.size() && r_[i].top <= y; ++i) {
            if (r_[i].bottom <= y) continue;
            LONG a = std::max(x0, r_[i].left), b = std::min(x1, r_[i].right);
            if (a < b) f(a, b);
        }
    }
    RECTL bounds() const {
        if (r_.empty()) return RECTL{0, 0, 0, 0};
        RECTL b = r_.front();
        for (const RECTL &r : r_) {
            b.top = std::min(b.top, r.top);
            b.left = std::min(b.left, r.left);
            b.right = std::max(b.right, r.right);
            b.bottom = std::max(b.bottom, r.bottom);
        }
        return b;
    }

private:
    const std::vector<RECTL> &r_;
    size_t first_ = 0;
    LONG lastY_ = INT32_MIN;
};

struct Edge {
    int64_t xa, ya, xb, yb;  // ya < yb, 28.4
    int dir;
};

// Pixel rows [y0, y1) of the polygons' inside, spans handed to f(y, x0, x1).
template <class F>
void ScanPolygons(const std::vector<Polyline> &polys, bool winding, LONG y0, LONG y1, F f) {
    std::vector<Edge> edges;
    for (const Polyline &pl : polys) {
        size_t n = pl.pts.size();
        for (size_t i = 0; i < n; ++i) {
            POINTFIX a = pl.pts[i], b = pl.pts[(i + 1) % n];
            if (a.y == b.y) continue;
            if (a.y < b.y)
                edges.push_back(Edge{a.x, a.y, b.x, b.y, 1});
            else
                edges.push_back(Edge{b.x, b.y, a.x, a.y, -1});
        }
    }
    if (edges.empty()) return;
    std::sort(edges.begin(), edges.end(), [](const Edge &p, const Edge &q) { return p.ya < q.ya; });
    // Rows whose centres some edge reaches.
    int64_t top = edges.front().ya, bottom = edges.front().yb;
    for (const Edge &e : edges) bottom = std::max(bottom, e.yb);
    LONG first = Clamp64(CeilDiv(I128(top) - 8, 16)), last = Clamp64(CeilDiv(I128(bottom) - 8, 16));
    y0 = std::max(y0, first);
    y1 = std::min(y1, last);
    std::vector<const Edge *> active;
    std::vector<std::pair<int64_t, int>> xs;
    size_t next = 0;
    for (LONG y = y0; y < y1; ++y) {
        int64_t Y = int64_t{y} * 16 + 8;
        while (next < edges.size() && edges[next].ya <= Y) active.push_back(&edges[next++]);
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [Y](const Edge *e) { return e->yb <= Y; }),
                     active.end());
        xs.clear();
        for (const Edge *e : active) {
            if (e->ya > Y) continue;
            // The first pixel whose centre lies at or right of the edge.
            I128 dy = e->yb - e->ya;
            I128 num = (I128(e->xa) - 8) * dy + I128(Y - e->ya) * (e->xb - e->xa);
            xs.emplace_back(CeilDiv(num, dy * 16), e->dir);
        }
        std::sort(xs.begin(), xs.end());
        if (winding) {
            int w = 0;
            for (size_t i = 0; i + 1 < xs.size(); ++i) {
                w += xs[i].second;
                if (w != 0 && xs[i].first < xs[i + 1].first)
                    f(y, Clamp64(xs[i].first), Clamp64(xs[i + 1].first));
            }
        } else {
            for (size_t i = 0; i + 1 < xs.size(); i += 2)
                if (xs[i].first < xs[i + 1].first) f(y, Clamp64(xs[i].first), Clamp64(xs[i + 1].first));
        }
    }
}

int64_t FloorDiv(int64_t n, int64_t d) {
    int64_t q = n / d;
    return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
}

// Pixels of a cosmetic line from pixel (x0, y0) to (x1, y1), the last
// left out: one pixel per step along the longer axis, the other
// coordinate the ideal line's rounded (halves up).  Step i (0 the first
// pixel) is drawn where on(i) holds; runs on a row go to f(y, xa, xb).
template <class F, class On>
void LinePixels(LONG x0, LONG y0, LONG x1, LONG y1, const RECTL &bounds, F f, On on) {
    int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    int64_t n = std::max(std::abs(dx), std::abs(dy));
    if (n == 0) return;
    bool xMajor = std::abs(dx) >= std::abs(dy);
    // Only the steps whose pixels can lie inside `bounds` along the longer
    // axis: a line far longer than the page costs no more than the page.
    int64_t start = xMajor ? x0 : y0, d = xMajor ? dx : dy;
    int64_t lo0 = xMajor ? bounds.left : bounds.top, hi0 = xMajor ? bounds.right : bounds.bottom;
    int64_t first = d > 0 ? lo0 - start : start - (hi0 - 1), last = d > 0 ? hi0 - start : start - lo0 + 1;
    first = std::max<int64_t>(first, 0);
    last = std::min(last, n);
    LONG ry = 0, lo = 0, hi = 0;
    bool have = false;
    for (int64_t i = first; i < last; ++i) {
        if (!on(i)) {
            if (have) f(ry, lo, hi + 1);
            have = false;
            continue;
        }
        LONG x, y;
        if (xMajor) {
            x = static_cast<LONG>(x0 + (dx > 0 ? i : -i));
            y = static_cast<LONG>(y0 + FloorDiv(2 * i * dy + n, 2 * n));
        } else {
            y = static_cast<LONG>(y0 + (dy > 0 ? i : -i));
            x = static_cast<LONG>(x0 + FloorDiv(2 * i * dx + n, 2 * n));
        }
        if (have && y == ry) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
            continue;
        }
        if (have) f(ry, lo, hi + 1);
        have = true;
        ry = y;
        lo = hi = x;
    }
    if (have) f(ry, lo, hi + 1);
}

template <class F>
void LinePixels(LONG x0, LONG y0, LONG x1, LONG y1, const RECTL &bounds, F f) {
    LinePixels(x0, y0, x1, y1, bounds, f, [](int64_t) { return true; });
}

// The dashes of a styled cosmetic line.  The style array holds dashes and
// gaps in turn (a gap first with LA_STARTGAP), in style units; each pixel
// step moves the style on by the device's style step of the line's longer
// axis, so that dashes have the same length on the page whichever way a
// line runs.  The style starts afresh with each figure and runs on
// through its lines.
class LineStyle {
public:
    LineStyle(const LINEATTRS &la, const SURFOBJ *pso) {
        if (!(la.fl & LA_STYLED) || !la.pstyle || la.cstyle == 0 || la.cstyle > 4096) return;
        {
            std::lock_guard lock(Lock());
            if (const Device *dev = DeviceOf(pso)) {
                xStep_ = dev->xStyleStep;
                yStep_ = dev->yStyleStep;
                den_ = dev->denStyleStep;
            }
        }
        int64_t end = 0;
        for (ULONG i = 0; i < la.cstyle; ++i) {
            end += std::clamp<int64_t>(la.pstyle[i].l, 0, 0xFFFF) * den_;
            ends_.push_back(end);
        }
        // An odd count repeats with dashes and gaps swapped.
        if (la.cstyle % 2)
            for (ULONG i = 0; i < la.cstyle; ++i) ends_.push_back(end += ends_[i] - (i ? ends_[i - 1] : 0));
        if (end == 0) ends_.clear();
        startGap_ = (la.fl & LA_STARTGAP) != 0;
    }

    void startFigure() { pos_ = 0; }
    // Whether step i of a line from the style's present place is drawn.
    bool on(int64_t i, bool xMajor) const {
        if (ends_.empty()) return true;
        const int64_t at = (pos_ + i * step(xMajor)) % ends_.back();
        const size_t k = static_cast<size_t>(std::upper_bound(ends_.begin(), ends_.end(), at) - ends_.begin());
        return (k % 2 == 0) != startGap_;
    }
    // The style moves past a line of `steps` pixel steps.
    void pass(int64_t steps, bool xMajor) {
        if (!ends_.empty()) pos_ = (pos_ + steps % ends_.back() * step(xMajor)) % ends_.back();
    }

private:
    int64_t step(bool xMajor) const { return xMajor ? xStep_ : yStep_; }

    LONG xStep_ = 1, yStep_ = 1, den_ = 1;
    std::vector<int64_t> ends_;  // where each element ends, in steps of 1 / den
    bool startGap_ = false;
    int64_t pos_ = 0;
};

LONG PixelOf(FIX v) { return v >> 4; }

// Mixes as ROP3 pairs.
void MixRops(MIX mix, ULONG &fg, ULONG &bg) {
    ULONG f = mix & 0xFF, b = (mix >> 8) & 0xFF;
    if (f < 1 || f > 16) f = R2_COPYPEN;
    if (b < 1 || b > 16) b = f;
    fg = Rop2ToRop3(f);
    bg = Rop2ToRop3(b);
}

// What every path call needs of the surface: bits, brush, clip.
struct Target {
    Bits bits;
    Ink ink;
    ULONG fg = 0xF0, bg = 0xF0;
    std::vector<RECTL> clip;
};

bool Prepare(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *org, MIX mix, Target &t) {
    if (!pso || !GetBits(pso, t.bits)) {
        if (!pso) SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    MixRops(mix, t.fg, t.bg);
    if ((RopUsesPattern(t.fg) || RopUsesPattern(t.bg)) &&
        !MakeInk(pbo, org, t.bits, SurfacePalette(pso), t.ink))
        return false;
    return ClipRects(pco, RECTL{0, 0, t.bits.cx, t.bits.cy}, t.clip);
}

void FillPolys(Target &t, const std::vector<Polyline> &polys, bool winding) {
    if (t.clip.empty()) return;
    Painter painter(t.bits, t.ink, t.fg, t.bg);
    ClipRows rows(t.clip);
    RECTL b = rows.bounds();
    ScanPolygons(polys, winding, b.top, b.bottom, [&](LONG y, LONG x0, LONG x1) {
        rows.spans(y, x0, x1, [&](LONG a, LONG c) { painter.span(y, a, c); });
    });
}

// ---------------------------------------------------------------------------
// Geometric lines as outlines.

struct Vec {
    double x, y;
};

// 28.4 of a coordinate, held to 2^30 units either way.
FIX Fix(double v) { return static_cast<FIX>(std::lround(std::clamp(v, -1073741824.0, 1073741824.0))); }

class Widener {
public:
    Widener(double width, ULONG join, ULONG cap, double miterLimit)
        : h_(width / 2), join_(join), cap_(cap), miter_(miterLimit < 1 ? 1 : miterLimit) {}

    void figure(const Polyline &pl) {
        std::vector<Vec> p;
        for (const POINTFIX &pt : pl.pts) {
            Vec v{static_cast<double>(pt.x), static_cast<double>(pt.y)};
            if (p.empty() || v.x != p.back().x || v.y != p.back().y) p.push_back(v);
        }
        bool closed = pl.closed && p.size() > 2;
        if (closed && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
        if (p.size() == 1) {
            // A lone point shows only as its round or square cap.
            if (cap_ == ENDCAP_ROUND) disc(p[0]);
            else if (cap_ == ENDCAP_SQUARE) square(p[0]);
            return;
        }
        size_t n = p.size();
        size_t segs = closed ? n : n - 1;
        for (size_t i = 0; i < segs; ++i) {
            Vec a = p[i], b = p[(i + 1) % n];
            Vec u = unit(a, b);
            if (!closed && cap_ == ENDCAP_SQUARE) {
                if (i == 0) a = Vec{a.x - u.x * h_, a.y - u.y * h_};
                if (i + 1 == segs) b = Vec{b.x + u.x * h_, b.y + u.y * h_};
            }
            Vec nrm{-u.y * h_, u.x * h_};
            poly({{a.x + nrm.x, a.y + nrm.y}, {b.x + nrm.x, b.y + nrm.y}, {b.x - nrm.x, b.y - nrm.y},
                  {a.x - nrm.x, a.y - nrm.y}});
        }
        // Joins at inner points (every point of a closed figure).
        for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
            Vec prev = p[(i + n - 1) % n], v = p[i], next = p[(i + 1) % n];
            joint(prev, v, next);
        }
        if (!closed && cap_ == ENDCAP_ROUND) {
            disc(p.front());
            disc(p.back());
        }
    }

    std::vector<Polyline> &result() { return out_; }

private:
    static Vec unit(Vec a, Vec b) {
        double dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
        return Vec{dx / l, dy / l};
    }

    // Every outline turns the same way, so that overlaps add up under the
    // winding rule.
    void poly(std::vector<Vec> pts) {
        double area = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            const Vec &a = pts[i], &b = pts[(i + 1) % pts.size()];
            area += a.x * b.y - b.x * a.y;
        }
        if (area == 0) return;
        if (area > 0) std::reverse(pts.begin(), pts.end());
        Polyline pl;
        pl.closed = true;
        for (const Vec &v : pts)
            pl.pts.push_back(POINTFIX{Fix(v.x), Fix(v.y)});
        out_.push_back(std::move(pl));
    }

    void disc(Vec c) {
        // Enough sides that no side strays more than a quarter pixel (4
        // units) inside the circle: a side spanning angle a lies
        // r (1 - cos(a / 2)) inside.
        int sides = 8;
        if (h_ > 4) sides = static_cast<int>(std::clamp(std::ceil(M_PI / std::acos(1 - 4.0 / h_)), 8.0, 256.0));
        std::vector<Vec> pts;
        for (int i = 0; i < sides; ++i) {
            double t = 2 * M_PI * i / sides;
            pts.push_back(Vec{c.x + h_ * std::cos(t), c.y + h_ * std::sin(t)});
        }
        poly(std::move(pts));
    }

    void square(Vec c) {
        poly({{c.x - h_, c.y - h_}, {c.x + h_, c.y - h_}, {c.x + h_, c.y + h_}, {c.x - h_, c.y + h_}});
    }

    void joint(Vec prev, Vec v, Vec next) {
        if (join_ == JOIN_ROUND) {
            disc(v);
            return;
        }
        Vec u1 = unit(prev, v), u2 = unit(v, next);
        Vec a{-u1.y, u1.x}, b{-u2.y, u2.x};  // unit normals
        for (int side : {1, -1}) {
            Vec pa{v.x + side * a.x * h_, v.y + side * a.y * h_};
            Vec pb{v.x + side * b.x * h_, v.y + side * b.y * h_};
            if (join_ == JOIN_MITER) {
                Vec d{a.x + b.x, a.y + b.y};
                double dl = std::sqrt(d.x * d.x + d.y * d.y);
                if (dl > 1e-9) {
                    d = Vec{d.x / dl, d.y / dl};
                    double cosHalf = d.x * a.x + d.y * a.y;
                    if (cosHalf > 1e-9 && 1 / cosHalf <= miter_) {
                        double ml = h_ / cosHalf;
                        poly({v, pa, {v.x + side * d.x * ml, v.y + side * d.y * ml}, pb});
                        continue;
                    }
                }
            }
            poly({v, pa, pb});
        }
    }

    double h_;
    ULONG join_, cap_;
    double miter_;
    std::vector<Polyline> out_;
};

// The dashes of a geometric pen's style.  The style array holds dashes
// and gaps in turn (a gap first with LA_STARTGAP), in world units, so
// each line of a figure is measured through the inverse of the pen's
// transform.  Each dash becomes an open figure of its own, so that it is
// widened with the pen's ends, and with its joins where it turns a
// corner.  The style starts afresh with each figure; a closed figure's
// last dash runs on into its first.
class Dashes {
public:
    Dashes(const LINEATTRS &la, XFORMOBJ *pxo) {
        if (!(la.fl & LA_GEOMETRIC) || !(la.fl & LA_STYLED) || !la.pstyle || la.cstyle == 0 || la.cstyle > 4096)
            return;
        for (ULONG i = 0; i < la.cstyle; ++i) {
            const double v = la.pstyle[i].e;
            lengths_.push_back(v > 0 && v < 1e9 ? v : 0);
        }
        // An odd count repeats with dashes and gaps swapped.
        if (la.cstyle % 2) lengths_.insert(lengths_.end(), lengths_.begin(), lengths_.end());
        for (double v : lengths_) period_ += v;
        if (!(period_ > 0)) lengths_.clear();
        startGap_ = (la.fl & LA_STARTGAP) != 0;
        XFORML m;
        if (pxo && XFORMOBJ_iGetXform(pxo, &m) != 0xFFFFFFFF) {
            const double det = static_cast<double>(m.eM11) * m.eM22 - static_cast<double>(m.eM12) * m.eM21;
            if (std::isfinite(det) && det != 0)
                inverse_ = {m.eM22 / det, -m.eM12 / det, -m.eM21 / det, m.eM11 / det};
        }
    }

    bool styled() const { return !lengths_.empty(); }

    // Adds the dashes of a figure to `out`, those that may show within
    // `area` (pixels) at least; false (last error set) when they would be
    // more than a stroke may make.
    bool cut(const Polyline &pl, const RECTL &area, std::vector<Polyline> &out) {
        std::vector<Vec> p;
        for (const POINTFIX &pt : pl.pts) {
            Vec v{static_cast<double>(pt.x), static_cast<double>(pt.y)};
            if (p.empty() || v.x != p.back().x || v.y != p.back().y) p.push_back(v);
        }
        if (p.empty()) return true;
        const bool closed = pl.closed && p.size() > 2;
        if (closed) p.push_back(p.front());
        k_ = 0;
        left_ = lengths_[0];
        const size_t first = out.size();
        const bool fromStart = on();
        Polyline dash;
        bool open = false;
        auto add = [&](Vec v) {
            const POINTFIX f{Fix(v.x), Fix(v.y)};
            if (dash.pts.empty() || f.x != dash.pts.back().x || f.y != dash.pts.back().y) dash.pts.push_back(f);
        };
        auto end = [&](Vec v) {
            add(v);
            out.push_back(std::move(dash));
            dash = Polyline{};
            open = false;
        };
        // Where the style stands now, at v.
        auto sync = [&](Vec v) {
            if (open && !on()) end(v);
            else if (!open && on()) {
                add(v);
                open = true;
            }
        };
        sync(p[0]);
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            const Vec a = p[i], b = p[i + 1];
            auto at = [&](double t) { return Vec{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
            const double world = worldLength(b.x - a.x, b.y - a.y);
            const double device = std::hypot(b.x - a.x, b.y - a.y) / 16;
            double t0 = 0, t1 = 1;
            if (!(world > 0) || !std::isfinite(world)) {
                // A line of no length in the world draws as it stands.
                if (open) add(b);
            } else if (period_ / world * device < 1) {
                // Dashes finer than a pixel: the line draws whole.
                if (!open) {
                    add(a);
                    open = true;
                }
                add(b);
                pass(world);
                sync(b);
            } else if (!Within(a, b, area, t0, t1)) {
                if (open) end(a);
                pass(world);
                sync(b);
            } else {
                if (t0 > 0) {
                    if (open) end(a);
                    pass(t0 * world);
                    sync(at(t0));
                }
                double s = t0 * world;
                const double stop = t1 * world;
                while (s + left_ <= stop) {
                    s += left_;
                    next();
                    sync(at(s / world));
                    if (out.size() > kMaxDashes) {
                        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                        return false;
                    }
                }
                left_ -= stop - s;
                if (t1 < 1) {
                    if (open) end(at(t1));
                    pass((1 - t1) * world);
                    sync(b);
                } else if (open) {
                    add(b);
                }
            }
        }
        if (!open) return true;
        if (closed && fromStart && out.size() > first) {
            // The last dash goes on through the figure's start into the first.
            Polyline &head = out[first];
            dash.pts.insert(dash.pts.end(), head.pts.begin() + 1, head.pts.end());
            head = std::move(dash);
        } else {
            dash.closed = closed && fromStart;  // one dash all round
            out.push_back(std::move(dash));
        }
        return true;
    }

private:
    // Dashes a stroke may make, which bounds what a figure of a few
    // points with a fine style costs.
    static constexpr size_t kMaxDashes = size_t{1} << 20;

    bool on() const { return (k_ % 2 == 0) != startGap_; }
    void next() {
        k_ = (k_ + 1) % lengths_.size();
        left_ = lengths_[k_];
    }
    // The style moves on by `d` world units.
    void pass(double d) {
        d = std::fmod(d, period_);
        while (d >= left_) {
            d -= left_;
            next();
        }
        left_ -= d;
    }
    // The world length of a device vector (28.4).
    double worldLength(double dx, double dy) const {
        dx /= 16;
        dy /= 16;
        return std::hypot(dx * inverse_[0] + dy * inverse_[2], dx * inverse_[1] + dy * inverse_[3]);
    }
    // The part [t0, t1] of the line from a to b inside `r`; false when
    // none is.
    static bool Within(Vec a, Vec b, const RECTL &r, double &t0, double &t1) {
        const double d[2] = {b.x - a.x, b.y - a.y}, p[2] = {a.x, a.y};
        const double lo[2] = {static_cast<double>(r.left) * 16, static_cast<double>(r.top) * 16};
        const double hi[2] = {static_cast<double>(r.right) * 16, static_cast<double>(r.bottom) * 16};
        t0 = 0;
        t1 = 1;
        for (int i = 0; i < 2; ++i) {
            if (d[i] == 0) {
                if (p[i] < lo[i] || p[i] > hi[i]) return false;
                continue;
            }
            double u = (lo[i] - p[i]) / d[i], v = (hi[i] - p[i]) / d[i];
            if (u > v) std::swap(u, v);
            t0 = std::max(t0, u);
            t1 = std::min(t1, v);
        }
        return t0 <= t1;
    }

    std::vector<double> lengths_;
    double period_ = 0;
    bool startGap_ = false;
    // World from device, as the rows of a 2 x 2 matrix.
    std::array<double, 4> inverse_{1, 0, 0, 1};
    size_t k_ = 0;  // the element the style stands in
    double left_ = 0;  // world units left of it
};

// The device width of a geometric pen: its width through the transform's
// scale (the square root of the determinant's size).
double DeviceWidth(const LINEATTRS *la, XFORMOBJ *pxo) {
    double w = la->elWidth.e;
    XFORML m;
    if (pxo && XFORMOBJ_iGetXform(pxo, &m) != 0xFFFFFFFF) {
        double det = static_cast<double>(m.eM11) * m.eM22 - static_cast<double>(m.eM12) * m.eM21;
        w *= std::sqrt(std::fabs(det));
    }
    // No pen is wider than 2^24 pixels.
    return std::isfinite(w) && w > 0 ? std::min(w, 16777216.0) : 0;
}

// The outlines of a path's stroke, those of a styled geometric pen's
// dashes that may show within `area` at least.
bool Outlines(PATHOBJ *ppo, XFORMOBJ *pxo, const LINEATTRS *la, const RECTL &area, std::vector<Polyline> &out) {
    std::vector<Polyline> figures;
    if (!Flatten(ppo, figures)) return false;
    bool geometric = la->fl & LA_GEOMETRIC;
    double width = geometric ? DeviceWidth(la, pxo) : 1.0;
    Widener w(width * 16, geometric ? la->iJoin : JOIN_BEVEL, geometric ? la->iEndCap : ENDCAP_BUTT,
              la->eMiterLimit);
    Dashes dashes(*la, pxo);
    if (dashes.styled()) {
        // Far enough around the area that no end or join of a dash
        // outside reaches into it.
        const double miter = la->iJoin == JOIN_MITER ? std::max<double>(la->eMiterLimit, 1.5) : 1.5;
        const LONG reach = static_cast<LONG>(std::min(std::ceil(width / 2 * miter), 1e8)) + 2;
        const RECTL near{Clamp64(int64_t{area.left} - reach), Clamp64(int64_t{area.top} - reach),
                         Clamp64(int64_t{area.right} + reach), Clamp64(int64_t{area.bottom} + reach)};
        std::vector<Polyline> cut;
        for (const Polyline &pl : figures)
            if (!dashes.cut(pl, near, cut)) return false;
        figures = std::move(cut);
    }
    for (const Polyline &pl : figures) w.figure(pl);
    out = std::move(w.result());
    return true;
}

// Strokes a path on a device surface by filling its outline there.
BOOL StrokeOnDevice(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                    POINTL *org, LINEATTRS *la, MIX mix) {
    auto fill = reinterpret_cast<PFN_DrvFillPath>(DriverFn(pso, INDEX_DrvFillPath));
    if (!fill) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // A styled pen's dashes are cut only where they may show.
    RECTL area{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
    std::vector<RECTL> clip;
    if ((la->fl & LA_STYLED) && ClipRects(pco, area, clip)) area = ClipRows(clip).bounds();
    std::vector<Polyline> outline;
    if (!Outlines(ppo, pxo, la, area, outline)) return FALSE;
    PATHOBJ *path = EngCreatePath();
    for (Polyline &pl : outline) {
        PATHOBJ_bMoveTo(path, pl.pts.front());
        PATHOBJ_bPolyLineTo(path, pl.pts.data() + 1, static_cast<ULONG>(pl.pts.size() - 1));
        PATHOBJ_bCloseFigure(path);
    }
    BOOL ok = fill(pso, path, pco, pbo, org, mix, FP_WINDINGMODE);
    EngDeletePath(path);
    return ok;
}

}  // namespace

}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

BOOL EngFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
    Target t;
    std::vector<Polyline> polys;
    if (!Prepare(pso, pco, pbo, pptlBrushOrg, mix, t) || !Flatten(ppo, polys)) return FALSE;
    FillPolys(t, polys, (flOptions & FP_WINDINGMODE) != 0);
    return TRUE;
}

BOOL EngStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                   POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix) {
    if (!plineattrs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pso && IsDeviceSurface(pso))
        return StrokeOnDevice(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
    Target t;
    if (!Prepare(pso, pco, pbo, pptlBrushOrg, mix, t)) return FALSE;
    if (plineattrs->fl & LA_GEOMETRIC) {
        std::vector<Polyline> outline;
        if (!Outlines(ppo, pxo, plineattrs, ClipRows(t.clip).bounds(), outline)) return FALSE;
        FillPolys(t, outline, true);
        return TRUE;
    }
    std::vector<Polyline> figures;
    if (!Flatten(ppo, figures)) return FALSE;
    if (t.clip.empty()) return TRUE;
    Painter painter(t.bits, t.ink, t.fg, t.bg);
    // Lines of one row are drawn in the order they come; ClipRows starts
    // over when a line goes up.
    ClipRows rows(t.clip);
    RECTL bounds = rows.bounds();
    auto draw = [&](LONG y, LONG x0, LONG x1) {
        rows.spans(y, x0, x1, [&](LONG a, LONG b) { painter.span(y, a, b); });
    };
    LineStyle style(*plineattrs, pso);
    auto line = [&](POINTFIX a, POINTFIX b) {
        const LONG x0 = PixelOf(a.x), y0 = PixelOf(a.y), x1 = PixelOf(b.x), y1 = PixelOf(b.y);
        const int64_t dx = std::abs(int64_t{x1} - x0), dy = std::abs(int64_t{y1} - y0);
        const bool xMajor = dx >= dy;
        LinePixels(x0, y0, x1, y1, bounds, draw, [&](int64_t i) { return style.on(i, xMajor); });
        style.pass(std::max(dx, dy), xMajor);
    };
    for (const Polyline &pl : figures) {
        style.startFigure();
        size_t n = pl.pts.size();
        for (size_t i = 0; i + 1 < n; ++i) line(pl.pts[i], pl.pts[i + 1]);
        if (pl.closed && n > 1) line(pl.pts[n - 1], pl.pts[0]);
    }
    return TRUE;
}

BOOL EngStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pboStroke,
                          LINEATTRS *plineattrs, BRUSHOBJ *pboFill, POINTL *pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
    if (!EngFillPath(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions)) return FALSE;
    return EngStrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill);
}

BOOL EngLineTo(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL *prclBounds, MIX mix) {
    (void)prclBounds;  // the clip bounds the line already
    Target t;
    if (!Prepare(pso, pco, pbo, nullptr, mix, t)) return FALSE;
    if (t.clip.empty()) return TRUE;
    Painter painter(t.bits, t.ink, t.fg, t.bg);
    ClipRows rows(t.clip);
    LinePixels(x1, y1, x2, y2, rows.bounds(), [&](LONG y, LONG a, LONG b) {
        rows.spans(y, a, b, [&](LONG c, LONG d) { painter.span(y, c, d); });
    });
    return TRUE;
}

}  // extern "C"
