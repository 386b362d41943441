// Lines, shapes and paths: logical points become device points in 28.4
// fixed point, kept in the DC's path or drawn at once with the pen
// (DrvStrokePath) and brush (DrvFillPath).

#include <algorithm>

#include "internal.h"

namespace plat::gdi {

// Turns drawing calls into device-space paths and either stores them or paints them. A figure call
// looks up its DC and feeds points through a Sink, which writes to the DC's path while that is
// open and otherwise to a path of its own. Finish leaves the first kind alone and hands the second
// to Draw, which builds an engine path, gets the brushes and line attributes, and calls the fill
// or stroke routine. A stored path goes through BeginPath, figures and EndPath; after that it can
// be flattened, read, or taken once for painting or for a region.
PATHOBJ *Path::ToPathObj() const {
    PATHOBJ *po = EngCreatePath();
    if (!po) return nullptr;
    bool ok = true;
    size_t i = 0, n = pts.size();
    while (ok && i < n) {
        // The close bit is masked off so that the comparisons see the bare point kind; the bit
        // itself is tested separately below.
        BYTE t = types[i] & ~PT_CLOSEFIGURE;
        if (t == PT_MOVETO) {
            ok = PATHOBJ_bMoveTo(po, pts[i]);
            ++i;
        } else {
            // A run of one kind, up to a close.
            size_t j = i;
            // The run stops after a point with the close bit, because the close has to reach the
            // engine before the next figure's points do. Since types[i] matches itself, j moves at
            // least one step and the outer loop advances.
            while (j < n && (types[j] & ~PT_CLOSEFIGURE) == t) {
                ++j;
                if (types[j - 1] & PT_CLOSEFIGURE) break;
            }
            // A curve takes three points, so the count is cut to a multiple of three: a run of 7
            // passes 6.
            if (t == PT_BEZIERTO)
                ok = PATHOBJ_bPolyBezierTo(po, const_cast<POINTFIX *>(&pts[i]), static_cast<ULONG>((j - i) / 3 * 3));
            else
                ok = PATHOBJ_bPolyLineTo(po, const_cast<POINTFIX *>(&pts[i]), static_cast<ULONG>(j - i));
            i = j;
        }
        // Here i is already past the points just added, so i - 1 is the last of them, whichever
        // branch ran.
        if (ok && i > 0 && (types[i - 1] & PT_CLOSEFIGURE)) ok = PATHOBJ_bCloseFigure(po);
    }
    if (!ok) {
        // On failure the half-built path is freed here; on success it passes to the caller, who
        // must call EngDeletePath.
        EngDeletePath(po);
        return nullptr;
    }
    return po;
}

}  // namespace plat::gdi

using namespace plat::gdi;
using namespace plat;

namespace {

// ---------------------------------------------------------------------------
// Points.

POINTFIX Fix(const Affine &m, double x, double y) {
    double dx, dy;
    m.Apply(x, y, dx, dy);
    return POINTFIX{ToFix(dx), ToFix(dy)};
}

// Where the figures of a call go: the DC's open path, or a path drawn at
// the end of the call.
class Sink {
public:
    // The target is chosen once, when the Sink is made, from the state of the DC's path at that
    // moment. The path_ member refers to the DC or to own_, so a Sink must not outlive its DC.
    explicit Sink(DcObj &dc) : dc_(dc), m_(dc.ToDevice()), path_(dc.s.path.state == Path::Open ? dc.s.path : own_) {}
    // Compares addresses, not contents: true when the points go straight into the DC's stored
    // path.
    bool inPath() const { return &path_ == &dc_.s.path; }
    Path &path() { return path_; }
    const Affine &m() const { return m_; }

    void move(double x, double y) { add(x, y, PT_MOVETO); }
    // A line or curve point continues the open figure, or starts one at
    // the current position.
    void to(double x, double y, BYTE type) {
        // Reads the DC's current position, so callers must update it after the point is added and
        // not before. After a closed figure this gives the next line its own starting move.
        if (!path_.figureOpen() || path_.types.empty()) add(dc_.s.cur.x, dc_.s.cur.y, PT_MOVETO);
        add(x, y, type);
    }
    void close() {
        // Closing is a flag on the last point; no extra point is added.
        if (!path_.types.empty()) path_.types.back() |= PT_CLOSEFIGURE;
    }
    // Takes a point already in 28.4 device units, for shapes whose corners were mapped beforehand.
    // The pts and types vectors must grow together, as they are read by the same index.
    void addDevice(POINTFIX p, BYTE type) {
        path_.pts.push_back(p);
        path_.types.push_back(type);
    }

private:
    void add(double x, double y, BYTE type) { addDevice(Fix(m_, x, y), type); }

    DcObj &dc_;
    Affine m_;
    Path own_;
    Path &path_;
};

// ---------------------------------------------------------------------------
// Pens as line attributes.

struct LineAttrs {
    LINEATTRS la{};
    std::vector<FLOAT_LONG> style;
    XFORMOBJ *xo = nullptr;
    LineAttrs() = default;
    // Copying is barred because la.pstyle points into this object's style vector and the
    // destructor deletes xo; a copy would share both.
    LineAttrs(const LineAttrs &) = delete;
    LineAttrs &operator=(const LineAttrs &) = delete;
    ~LineAttrs() { DeleteXform(xo); }
};

// The dash patterns of the pen styles, in units of the pen's width for
// geometric pens and in pixels for cosmetic ones.
const std::vector<DWORD> &DashOf(DWORD style, bool geometric) {
    static const std::vector<DWORD> kNone;
    static const std::vector<DWORD> kGeo[] = {{3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
    static const std::vector<DWORD> kCos[] = {{18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
    // The four dash styles are consecutive, so style - PS_DASH indexes the tables. Any other
    // style, such as solid, gets the empty pattern, which means an unbroken line.
    if (style < PS_DASH || style > PS_DASHDOTDOT) return kNone;
    return geometric ? kGeo[style - PS_DASH] : kCos[style - PS_DASH];
}

void MakeLineAttrs(const DcObj &dc, const PenObj &pen, LineAttrs &out) {
    DWORD kind = pen.style & PS_STYLE_MASK;
    // A geometric pen of width 0 is treated as cosmetic, one pixel wide.
    bool geometric = pen.geometric() && pen.width > 0;
    LINEATTRS &la = out.la;
    if (geometric) {
        la.fl = LA_GEOMETRIC;
        // The width stays in logical units; the transform made below carries it to the device.
        la.elWidth.e = static_cast<FLOATL>(pen.width);
        switch (pen.style & PS_JOIN_MASK) {
        case PS_JOIN_BEVEL: la.iJoin = JOIN_BEVEL; break;
        case PS_JOIN_MITER: la.iJoin = JOIN_MITER; break;
        default: la.iJoin = JOIN_ROUND; break;
        }
        switch (pen.style & PS_ENDCAP_MASK) {
        case PS_ENDCAP_SQUARE: la.iEndCap = ENDCAP_SQUARE; break;
        case PS_ENDCAP_FLAT: la.iEndCap = ENDCAP_BUTT; break;
        default: la.iEndCap = ENDCAP_ROUND; break;
        }
        Affine m = dc.ToDevice();
        // The path's points are already in device space, so this matrix serves the pen's width and
        // dashes. The translation is left at zero, as an offset has no bearing on a size.
        out.xo = CreateXform(XFORML{static_cast<FLOATL>(m.m11), static_cast<FLOATL>(m.m12),
                                    static_cast<FLOATL>(m.m21), static_cast<FLOATL>(m.m22), 0, 0});
    } else {
        la.fl = kind == PS_ALTERNATE ? LA_ALTERNATE : 0;
        la.elWidth.l = 1;
        la.iJoin = JOIN_BEVEL;
        la.iEndCap = ENDCAP_BUTT;
    }
    la.eMiterLimit = dc.s.miter;
    const std::vector<DWORD> &dashes = kind == PS_USERSTYLE ? pen.entries : DashOf(kind, geometric);
    for (DWORD d : dashes) {
        FLOAT_LONG v;
        // Built-in geometric dashes scale with the width: {3, 1} on a pen of width 5 gives 15 and
        // 5. User entries are lengths already and are taken as they are. The union member set must
        // match LA_GEOMETRIC: float for geometric, integer for cosmetic.
        if (geometric)
            v.e = static_cast<FLOATL>(kind == PS_USERSTYLE ? d : d * pen.width);
        else
            v.l = static_cast<LONG>(d);
        out.style.push_back(v);
    }
    if (!out.style.empty()) {
        la.fl |= LA_STYLED;
        la.cstyle = static_cast<ULONG>(out.style.size());
        // The pointer is taken after the last push_back, since a growing vector may move its
        // storage.
        la.pstyle = out.style.data();
    }
}

// ---------------------------------------------------------------------------
// Drawing a path with the pen and brush.

BOOL Draw(DcObj &dc, const Path &path, bool fill, bool stroke) {
    const PenObj *pen = dc.s.pen.get();
    const BrushObj *brush = dc.s.brush.get();
    // A missing or null pen drops the stroke, and likewise the brush and the fill below. If
    // neither remains the call succeeds without drawing.
    stroke = stroke && pen && !pen->null();
    fill = fill && brush && !brush->null();
    if (!stroke && !fill) return TRUE;
    // An information DC has no surface to draw on. The test follows the null pen and brush check,
    // so a call that would paint nothing still succeeds on such a DC.
    if (dc.type == DcObj::Info) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (path.pts.empty()) return TRUE;
    PATHOBJ *po = path.ToPathObj();
    if (!po) return FALSE;
    MIX mix = CurrentMix(dc);
    FLONG mode = dc.s.fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    BOOL ok = FALSE;
    BRUSHOBJ *fb = fill ? FillBrush(dc) : nullptr;
    BRUSHOBJ *pb = stroke ? PenBrush(dc) : nullptr;
    // Hollow brushes were ruled out above, so NULL here means that realising one failed. The
    // brushes are kept by the DC between calls and are not deleted here; the path is this
    // function's own and must be freed.
    if ((fill && !fb) || (stroke && !pb)) {
        EngDeletePath(po);
        return FALSE;
    }
    if (stroke) {
        // Must stay alive until the draw call returns, because the engine reads the dash array and
        // transform it owns.
        LineAttrs la;
        MakeLineAttrs(dc, *pen, la);
        ok = fill ? DrawStrokeAndFillPath(dc, po, la.xo, pb, &la.la, fb, mix, mode)
                  : DrawStrokePath(dc, po, la.xo, pb, &la.la, mix);
    } else {
        ok = DrawFillPath(dc, po, fb, mix, mode);
    }
    EngDeletePath(po);
    return ok;
}

// Ends a call: a path of its own is drawn.
BOOL Finish(DcObj &dc, Sink &sink, bool fill, bool stroke) {
    // With a path open, nothing is painted now: the figures wait in the DC until the path is ended
    // and used.
    if (sink.inPath()) return TRUE;
    return Draw(dc, sink.path(), fill, stroke);
}

bool BadPoints(const void *pts, long long count, long long least = 1) {
    // Also used for count and type arrays. The count is a long long so that DWORD values and
    // summed totals arrive without wrapping; the ceiling is 16777216 entries.
    if (!pts || count < least || count > (1 << 24)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return true;
    }
    return false;
}

// A rectangle's device corners, with GDI's compatible rule that its right
// and bottom edges stay outside.
void DeviceBox(const DcObj &dc, int l, int t, int r, int b, double &x0, double &y0, double &x1, double &y1) {
    Affine m = dc.ToDevice();
    double ax, ay, bx, by;
    m.Apply(l, t, ax, ay);
    m.Apply(r, b, bx, by);
    // Sorting the corners lets callers pass them in either order and copes with mappings that flip
    // an axis.
    x0 = std::min(ax, bx);
    x1 = std::max(ax, bx);
    y0 = std::min(ay, by);
    y1 = std::max(ay, by);
    if (dc.s.graphicsMode == GM_COMPATIBLE) {
        // In compatible mode with a one-to-one mapping, left 10 and right 20 give x0 = 10 and x1 =
        // 19. The max keeps an empty box from turning inside out: 5 to 5 stays at 5, not 4.
        x1 = std::max(x0, x1 - 1);
        y1 = std::max(y0, y1 - 1);
    }
}

// Takes the DC's closed path for use; false (ERROR_CAN_NOT_COMPLETE)
// when there is none.
bool TakePath(DcObj &dc, Path &out) {
    if (dc.s.path.state != Path::Closed) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return false;
    }
    out = std::move(dc.s.path);
    // Moving the vectors out leaves the state value behind, so without this reset the DC would
    // still report a closed path.
    dc.s.path = Path{};
    return true;
}

void CloseFigures(Path &p) {
    for (size_t i = 0; i < p.types.size(); ++i) {
        // A figure ends at the last point, or just before a move.
        bool last = i + 1 == p.types.size() || (p.types[i + 1] & ~PT_CLOSEFIGURE) == PT_MOVETO;
        // A move with nothing after it is left unmarked, since it has no line to close.
        if (last && (p.types[i] & ~PT_CLOSEFIGURE) != PT_MOVETO) p.types[i] |= PT_CLOSEFIGURE;
    }
}

// Replaces each complete curve with line segments and copies the other points through. The path's
// state is left as it was.
void Flatten(Path &p) {
    Path out;
    for (size_t i = 0; i < p.pts.size(); ++i) {
        BYTE t = p.types[i] & ~PT_CLOSEFIGURE;
        // A curve point without a predecessor or without two more points after it cannot form a
        // curve, so it becomes a line point and keeps its close bit.
        if (t != PT_BEZIERTO || i == 0 || i + 2 >= p.pts.size()) {
            out.pts.push_back(p.pts[i]);
            out.types.push_back(t == PT_BEZIERTO ? static_cast<BYTE>(PT_LINETO | (p.types[i] & PT_CLOSEFIGURE))
                                                 : p.types[i]);
            continue;
        }
        POINTFIX a = out.pts.empty() ? p.pts[i - 1] : out.pts.back(), b = p.pts[i], c = p.pts[i + 1], d = p.pts[i + 2];
        // The length of the control polygon, in sixteenths of a pixel, is never less than the
        // curve's own, so it serves as a cheap bound.
        double len = std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y) + std::hypot(d.x - c.x, d.y - c.y);
        // Segments grow with the square root of the length: 1600 units are 100 pixels, giving 10 *
        // 2 + 1 = 21 segments. The clamp stops at 256.
        int n = std::clamp(static_cast<int>(std::sqrt(len / 16.0) * 2.0) + 1, 1, 256);
        for (int k = 1; k <= n; ++k) {
            double s = static_cast<double>(k) / n, u = 1 - s;
            double x = u * u * u * a.x + 3 * u * u * s * b.x + 3 * u * s * s * c.x + s * s * s * d.x;
            double y = u * u * u * a.y + 3 * u * u * s * b.y + 3 * u * s * s * c.y + s * s * s * d.y;
            // The last step stores the end point itself rather than a computed one, so the next
            // segment starts exactly where the curve ended.
            out.pts.push_back(k == n ? d : POINTFIX{Round(x), Round(y)});
            // The close bit sits on the curve's third point and moves to the final segment; on an
            // earlier one it would end the figure midway.
            out.types.push_back(k == n ? static_cast<BYTE>(PT_LINETO | (p.types[i + 2] & PT_CLOSEFIGURE)) : PT_LINETO);
        }
        // Together with the loop's own increment this steps over the curve's three points.
        i += 2;
    }
    p.pts = std::move(out.pts);
    p.types = std::move(out.types);
}

// The region of the DC's closed path, which is used up.
bool RegionOfPath(DcObj &dc, Region &out) {
    Path p;
    // From here the DC's path is gone, even if building the region fails afterwards.
    if (!TakePath(dc, p)) return false;
    CloseFigures(p);
    PATHOBJ *po = p.ToPathObj();
    if (!po) return false;
    bool ok = PathRegion(po, dc.s.fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE, out);
    EngDeletePath(po);
    return ok;
}

}  // namespace

extern "C" {

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->s.cur;
    dc->s.cur = POINT{x, y};
    // The state is Open, so this temporary Sink writes directly into the DC's path and needs no
    // Finish.
    if (dc->s.path.state == Path::Open) Sink(*dc).move(x, y);
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    Sink sink(*dc);
    // Within an open path no move is added, so the line carries on the figure already there.
    if (!sink.inPath()) sink.move(dc->s.cur.x, dc->s.cur.y);
    sink.to(x, y, PT_LINETO);
    dc->s.cur = POINT{x, y};
    return Finish(*dc, sink, false, true);
}

// Starts at its own first point and neither reads nor changes the current position, unlike
// PolylineTo.
BOOL Polyline(HDC hdc, const POINT *pts, int count) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc || BadPoints(pts, count, 2)) return FALSE;
    Sink sink(*dc);
    sink.move(pts[0].x, pts[0].y);
    for (int i = 1; i < count; ++i) sink.to(pts[i].x, pts[i].y, PT_LINETO);
    return Finish(*dc, sink, false, true);
}

BOOL PolylineTo(HDC hdc, const POINT *pts, DWORD count) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc || BadPoints(pts, count)) return FALSE;
    Sink sink(*dc);
    if (!sink.inPath()) sink.move(dc->s.cur.x, dc->s.cur.y);
    for (DWORD i = 0; i < count; ++i) sink.to(pts[i].x, pts[i].y, PT_LINETO);
    // BadPoints has ensured at least one point, so count - 1 cannot wrap.
    dc->s.cur = pts[count - 1];
    return Finish(*dc, sink, false, true);
}

BOOL PolyBezier(HDC hdc, const POINT *pts, DWORD count) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc || BadPoints(pts, count, 4)) return FALSE;
    // One start point plus three for each curve: 4, 7 and 10 are accepted, 5 and 6 are not.
    if ((count - 1) % 3) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Sink sink(*dc);
    sink.move(pts[0].x, pts[0].y);
    for (DWORD i = 1; i < count; ++i) sink.to(pts[i].x, pts[i].y, PT_BEZIERTO);
    return Finish(*dc, sink, false, true);
}

BOOL PolyBezierTo(HDC hdc, const POINT *pts, DWORD count) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc || BadPoints(pts, count, 3)) return FALSE;
    // The current position serves as the start, so the count is a plain multiple of three.
    if (count % 3) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Sink sink(*dc);
    if (!sink.inPath()) sink.move(dc->s.cur.x, dc->s.cur.y);
    for (DWORD i = 0; i < count; ++i) sink.to(pts[i].x, pts[i].y, PT_BEZIERTO);
    dc->s.cur = pts[count - 1];
    return Finish(*dc, sink, false, true);
}

BOOL PolyDraw(HDC hdc, const POINT *pts, const BYTE *types, int count) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc || BadPoints(pts, count) || BadPoints(types, count)) return FALSE;
    // Check every type first: a bad one draws nothing.
    for (int i = 0; i < count;) {
        BYTE t = types[i] & ~PT_CLOSEFIGURE;
        if (t == PT_BEZIERTO) {
            // A curve needs three entries in a row. With count 4 and a move first, i is 1 and i +
            // 2 = 3 is still inside; with count 3 it would be refused.
            if (i + 2 >= count || (types[i + 1] & ~PT_CLOSEFIGURE) != PT_BEZIERTO ||
                (types[i + 2] & ~PT_CLOSEFIGURE) != PT_BEZIERTO) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            i += 3;
        } else if (t == PT_LINETO || (t == PT_MOVETO && !(types[i] & PT_CLOSEFIGURE))) {
            ++i;
        } else {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    Sink sink(*dc);
    if (!sink.inPath()) sink.move(dc->s.cur.x, dc->s.cur.y);
    POINT start = dc->s.cur;
    for (int i = 0; i < count; ++i) {
        BYTE t = types[i] & ~PT_CLOSEFIGURE;
        if (t == PT_MOVETO) {
            sink.move(pts[i].x, pts[i].y);
            start = pts[i];
        } else {
            sink.to(pts[i].x, pts[i].y, t);
        }
        // Updated on each pass because Sink::to starts a new figure from it when the previous
        // point closed one.
        dc->s.cur = pts[i];
        if (types[i] & PT_CLOSEFIGURE) {
            sink.close();
            // After a close, drawing resumes from the remembered start and not from the last point
            // given.
            dc->s.cur = start;
        }
    }
    return Finish(*dc, sink, false, true);
}

BOOL Polygon(HDC hdc, const POINT *pts, int count) {
    INT n = count;
    return PolyPolygon(hdc, pts, &n, 1);
}

BOOL PolyPolygon(HDC hdc, const POINT *pts, const INT *counts, int polys) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc || BadPoints(counts, polys)) return FALSE;
    long long total = 0;
    for (int k = 0; k < polys; ++k) {
        if (counts[k] < 2) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Summed in 64 bits, so many large counts cannot overflow before the total is checked.
        total += counts[k];
    }
    if (BadPoints(pts, total, 2)) return FALSE;
    Sink sink(*dc);
    const POINT *p = pts;
    for (int k = 0; k < polys; ++k) {
        sink.move(p[0].x, p[0].y);
        for (int i = 1; i < counts[k]; ++i) sink.to(p[i].x, p[i].y, PT_LINETO);
        sink.close();
        // The polygons lie end to end in pts: counts of 3 and 4 start at index 0 and 3.
        p += counts[k];
    }
    return Finish(*dc, sink, true, true);
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    double x0, y0, x1, y1;
    DeviceBox(*dc, left, top, right, bottom, x0, y0, x1, y1);
    Sink sink(*dc);
    // The corners are already device coordinates, so they bypass the Sink's transform; sending
    // them through it would map them twice.
    sink.addDevice(POINTFIX{ToFix(x0), ToFix(y0)}, PT_MOVETO);
    sink.addDevice(POINTFIX{ToFix(x1), ToFix(y0)}, PT_LINETO);
    sink.addDevice(POINTFIX{ToFix(x1), ToFix(y1)}, PT_LINETO);
    sink.addDevice(POINTFIX{ToFix(x0), ToFix(y1)}, PT_LINETO | PT_CLOSEFIGURE);
    return Finish(*dc, sink, true, true);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    double x0, y0, x1, y1;
    DeviceBox(*dc, left, top, right, bottom, x0, y0, x1, y1);
    // Four quarter curves; the control points lie 0.5523 of the radius out.
    const double k = 0.5522847498;
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
    auto at = [](double x, double y) { return POINTFIX{ToFix(x), ToFix(y)}; };
    Sink sink(*dc);
    sink.addDevice(at(x1, cy), PT_MOVETO);
    // Each row holds two control points and an end point, going round from (x1, cy). For a box
    // from 0 to 20 the first row is (20, 15.52), (15.52, 20), (10, 20). The last row ends at the
    // start point.
    const double q[4][6] = {
        {x1, cy + k * ry, cx + k * rx, y1, cx, y1},
        {cx - k * rx, y1, x0, cy + k * ry, x0, cy},
        {x0, cy - k * ry, cx - k * rx, y0, cx, y0},
        {cx + k * rx, y0, x1, cy - k * ry, x1, cy},
    };
    for (const auto &c : q)
        for (int j = 0; j < 3; ++j) sink.addDevice(at(c[2 * j], c[2 * j + 1]), PT_BEZIERTO);
    sink.close();
    return Finish(*dc, sink, true, true);
}

// ---------------------------------------------------------------------------
// The DC's path.

BOOL BeginPath(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    // Discards any earlier path, whether still open or already closed.
    dc->s.path = Path{};
    dc->s.path.state = Path::Open;
    return TRUE;
}

BOOL EndPath(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    if (dc->s.path.state != Path::Open) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return FALSE;
    }
    dc->s.path.state = Path::Closed;
    return TRUE;
}

BOOL AbortPath(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    dc->s.path = Path{};
    return TRUE;
}

BOOL CloseFigure(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    if (dc->s.path.state != Path::Open) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return FALSE;
    }
    // The check also guards back() against an empty path. With no open figure there is nothing to
    // mark and the call still succeeds.
    if (dc->s.path.figureOpen()) dc->s.path.types.back() |= PT_CLOSEFIGURE;
    return TRUE;
}

BOOL FillPath(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    Path p;
    if (!dc || !TakePath(*dc, p)) return FALSE;
    // Filling works on closed outlines, so open figures are closed first; StrokePath leaves them
    // open and their ends get the pen's caps.
    CloseFigures(p);
    return Draw(*dc, p, true, false);
}

BOOL StrokePath(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    Path p;
    // The path is used up even when drawing then fails, so a second call reports
    // ERROR_CAN_NOT_COMPLETE until a new path is ended.
    if (!dc || !TakePath(*dc, p)) return FALSE;
    return Draw(*dc, p, false, true);
}

BOOL StrokeAndFillPath(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    Path p;
    if (!dc || !TakePath(*dc, p)) return FALSE;
    CloseFigures(p);
    return Draw(*dc, p, true, true);
}

BOOL FlattenPath(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    if (dc->s.path.state != Path::Closed) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return FALSE;
    }
    Flatten(dc->s.path);
    return TRUE;
}

int GetPath(HDC hdc, LPPOINT pts, LPBYTE types, int count) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return -1;
    const Path &p = dc->s.path;
    if (p.state != Path::Closed) {
        SetLastError(ERROR_CAN_NOT_COMPLETE);
        return -1;
    }
    int n = static_cast<int>(p.pts.size());
    // A count of 0 asks for the number of points; the arrays are not touched and may be null.
    if (count == 0) return n;
    Affine inv;
    // A buffer that is too small gets nothing rather than a part. The inverse is needed because
    // points are stored in device space and answered in logical units.
    if (count < n || !pts || !types || !dc->ToDevice().Invert(inv)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        double x, y;
        // Dividing by 16 undoes the 28.4 format: 168 is 10.5, which under an identity mapping
        // rounds to 11. Coordinates may therefore differ slightly from those first given.
        inv.Apply(p.pts[i].x / 16.0, p.pts[i].y / 16.0, x, y);
        pts[i] = POINT{Round(x), Round(y)};
        types[i] = p.types[i];
    }
    return n;
}

HRGN PathToRegion(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    Region r;
    if (!dc || !RegionOfPath(*dc, r)) return nullptr;
    auto o = std::make_shared<RegionObj>();
    o->rgn = std::move(r);
    // The table holds the region from here on; the caller receives the handle and deletes it.
    return static_cast<HRGN>(Register(o));
}

BOOL SelectClipPath(HDC hdc, int mode) {
    Ref<DcObj> dc = NeedDc(hdc);
    Region r;
    if (!dc) return FALSE;
    // Tested before the path is taken, so a wrong mode leaves the path in place for another try.
    if (mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!RegionOfPath(*dc, r)) return FALSE;
    auto tmp = std::make_shared<RegionObj>();
    tmp->rgn = std::move(r);
    // ExtSelectClipRgn works on a handle, so the region is registered for the length of that call
    // and deleted right after, whatever the result.
    HRGN h = static_cast<HRGN>(Register(tmp));
    if (!h) return FALSE;
    int kind = ExtSelectClipRgn(hdc, h, mode);
    DeleteObject(h);
    return kind != ERROR_REGION;
}

}  // extern "C"
