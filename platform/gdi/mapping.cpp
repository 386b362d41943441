// Mapping modes, window and viewport origins and extents, world
// transforms, and the logical-to-device transform every drawing call
// goes through.

#include <algorithm>
#include <climits>

#include "internal.h"

namespace plat::gdi {

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. Values beyond the LONG range stick
// at its ends, as do infinities, and a NaN becomes INT32_MAX because it does not compare below
// zero.
LONG Round(double v) {
    if (!std::isfinite(v)) return v < 0 ? INT32_MIN : INT32_MAX;
    double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    // The range is tested while the value is still a double, since converting an out-of-range
    // double to an integer is undefined behaviour.
    if (r <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (r >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<LONG>(r);
}

// Held to half the LONG range, so that the difference of two results still fits in a LONG:
// INT32_MAX / 2 minus INT32_MIN / 2 is exactly INT32_MAX.
LONG RoundHeld(double v) { return std::clamp<LONG>(Round(v), INT32_MIN / 2, INT32_MAX / 2); }

// Fixed point with four fraction bits: 1.5 becomes 24. Large values saturate in Round rather than
// wrap.
FIX ToFix(double v) { return Round(v * 16.0); }

// The result applies this transform first and b second, and the order matters. Doubling and then
// moving by 10 takes 3 to 16, while moving first and then doubling takes it to 26.
Affine Affine::Then(const Affine &b) const {
    Affine r;
    r.m11 = m11 * b.m11 + m12 * b.m21;
    r.m12 = m11 * b.m12 + m12 * b.m22;
    r.m21 = m21 * b.m11 + m22 * b.m21;
    r.m22 = m21 * b.m12 + m22 * b.m22;
    // This transform's offset also passes through b's scale and rotation before b's own offset is
    // added.
    r.dx = dx * b.m11 + dy * b.m21 + b.dx;
    r.dy = dx * b.m12 + dy * b.m22 + b.dy;
    return r;
}

// False means there is no inverse, and out is then left untouched. The entries of out are written
// while this object's are still being read, so out must be a different object.
bool Affine::Invert(Affine &out) const {
    double det = m11 * m22 - m12 * m21;
    // A NaN determinant is not equal to zero, so only the isfinite test catches it.
    if (det == 0 || !std::isfinite(det)) return false;
    out.m11 = m22 / det;
    out.m12 = -m12 / det;
    out.m21 = -m21 / det;
    out.m22 = m11 / det;
    // The offset is built from the inverse entries just stored, so it has to come after them. For
    // x * 2 + 10 the inverse scale is 0.5 and the offset is -5, which takes 16 back to 3.
    out.dx = -(dx * out.m11 + dy * out.m21);
    out.dy = -(dx * out.m12 + dy * out.m22);
    return true;
}

namespace {

// Maps the window origin onto the viewport origin and scales by viewport extent over window
// extent. With window origin 100, window extent 200, viewport extent 50 and viewport origin 10,
// the scale is 0.25 and the offset -15, so logical 100 lands on 10. The window extents must not be
// zero; the extent setters refuse zero for that reason.
Affine PageTransform(const DcState &s) {
    Affine a;
    a.m11 = static_cast<double>(s.vExt.cx) / s.wExt.cx;
    a.m22 = static_cast<double>(s.vExt.cy) / s.wExt.cy;
    a.dx = s.vOrg.x - s.wOrg.x * a.m11;
    a.dy = s.vOrg.y - s.wOrg.y * a.m22;
    return a;
}

Affine FromXform(const XFORM &x) { return Affine{x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}; }

XFORM ToXform(const Affine &a) {
    return XFORM{static_cast<FLOAT>(a.m11), static_cast<FLOAT>(a.m12), static_cast<FLOAT>(a.m21),
                 static_cast<FLOAT>(a.m22), static_cast<FLOAT>(a.dx), static_cast<FLOAT>(a.dy)};
}

// A transform qualifies when all six numbers are finite and it can be inverted. The determinant is
// worked out in double because the product of two large floats could overflow a float.
bool Usable(const XFORM &x) {
    for (FLOAT f : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
        if (!std::isfinite(f)) return false;
    return static_cast<double>(x.eM11) * x.eM22 - static_cast<double>(x.eM12) * x.eM21 != 0;
}

// The device's pixels per inch, which the fixed mapping modes and the
// isotropic adjustment take the device's shape from.
void Resolution(const DcObj &dc, LONG &x, LONG &y) {
    x = GetDeviceCaps(static_cast<HDC>(dc.handle), LOGPIXELSX);
    y = GetDeviceCaps(static_cast<HDC>(dc.handle), LOGPIXELSY);
    // A resolution that is not positive falls back to 96, which also keeps the divisions in
    // FixIsotropic away from zero.
    if (x <= 0) x = 96;
    if (y <= 0) y = 96;
}

// MM_ISOTROPIC: one logical unit is as long across as down, so the
// larger scale gives way to the smaller, keeping its sign.
void FixIsotropic(const DcObj &dc, DcState &s) {
    // Only the viewport extent is changed; the window extent stays as the caller set it.
    if (s.mapMode != MM_ISOTROPIC) return;
    LONG rx, ry;
    Resolution(dc, rx, ry);
    // Lengths per logical unit in inches across and down.
    double xdim = std::fabs(static_cast<double>(s.vExt.cx) / s.wExt.cx) / rx;
    double ydim = std::fabs(static_cast<double>(s.vExt.cy) / s.wExt.cy) / ry;
    if (xdim > ydim) {
        // At equal resolutions, a 100 by 100 window on a 200 by 100 viewport has twice the scale
        // across, so the viewport width becomes 200 * 1 / 2 = 100.
        LONG v = Round(s.vExt.cx * ydim / xdim);
        // An extent that rounds to zero becomes 1 with the old sign, because a zero scale would
        // leave the page transform without an inverse.
        s.vExt.cx = v != 0 ? v : (s.vExt.cx < 0 ? -1 : 1);
    } else if (ydim > xdim) {
        LONG v = Round(s.vExt.cy * xdim / ydim);
        s.vExt.cy = v != 0 ? v : (s.vExt.cy < 0 ? -1 : 1);
    }
}

template <class F>
BOOL WithDc(HDC hdc, F f) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    return f(*dc);
}

// Moves an origin by (dx, dy); an origin that would leave the int range
// is refused and stays where it was.
BOOL OffsetOrigin(POINT &org, int dx, int dy, LPPOINT old) {
    // The sums are taken in 64 bits so that overflow can be seen instead of happening.
    const int64_t x = int64_t{org.x} + dx, y = int64_t{org.y} + dy;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Both coordinates have passed by now, so a refused move changes neither the origin nor the
    // caller's old point.
    if (old) *old = org;
    org = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    return TRUE;
}

}  // namespace

// World space comes before page space: a point goes through the world transform, then the
// window-to-viewport mapping. Outside GM_ADVANCED the world transform plays no part.
Affine DcObj::ToDevice() const {
    Affine page = PageTransform(s);
    if (s.graphicsMode == GM_ADVANCED) return FromXform(s.world).Then(page);
    return page;
}

}  // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

// Rounds halves away from zero: 7 * 1 / 2 gives 4 and -7 * 1 / 2 gives -4. A zero divisor or a
// result outside int gives -1, which is also an ordinary result, so -1 alone does not prove
// failure.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    int64_t p = static_cast<int64_t>(a) * b;
    int64_t q = c;
    // The sign is moved into the product so that the rounding below deals with a positive divisor
    // only. The product of two ints is at most 2^62 in size, so negating it and adding half the
    // divisor cannot overflow.
    if (q < 0) p = -p, q = -q;
    int64_t r = p >= 0 ? (p + q / 2) / q : -((-p + q / 2) / q);
    if (r > INT32_MAX || r < INT32_MIN) return -1;
    return static_cast<int>(r);
}

int SetMapMode(HDC hdc, int mode) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return 0;
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DcState &s = dc->s;
    int old = s.mapMode;
    // Choosing either of these modes again keeps the extents already set. Choosing a fixed mode
    // again does run on and recomputes them.
    if (mode == old && (mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC)) return old;
    LONG rx, ry;
    Resolution(*dc, rx, ry);
    s.mapMode = mode;
    // Units per inch of the fixed modes.
    LONG unit = 0;
    switch (mode) {
    case MM_TEXT:
        s.wExt = SIZE{1, 1};
        s.vExt = SIZE{1, 1};
        break;
    case MM_LOMETRIC: unit = 254; break;
    case MM_HIMETRIC: unit = 2540; break;
    case MM_LOENGLISH: unit = 100; break;
    case MM_HIENGLISH: unit = 1000; break;
    case MM_TWIPS: unit = 1440; break;
    case MM_ISOTROPIC: unit = 254; break;  // starts as MM_LOMETRIC
    case MM_ANISOTROPIC: break;            // keeps the extents
    }
    // One inch of logical units spans one inch of pixels, and the negative height makes y grow
    // upwards. At 96 pixels per inch MM_LOENGLISH maps 100 units to 96 pixels, and logical y 100
    // lies 96 pixels above the origin. The origins are not touched.
    if (unit) {
        s.wExt = SIZE{unit, unit};
        s.vExt = SIZE{rx, -ry};
    }
    return old;
}

int GetMapMode(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    return dc ? dc->s.mapMode : 0;
}

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return WithDc(hdc, [&](DcObj &dc) {
        if (old) *old = dc.s.wOrg;
        dc.s.wOrg = POINT{x, y};
        return TRUE;
    });
}

BOOL GetWindowOrgEx(HDC hdc, LPPOINT pt) {
    return WithDc(hdc, [&](DcObj &dc) {
        if (!pt) return FALSE;
        *pt = dc.s.wOrg;
        return TRUE;
    });
}

BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
    return WithDc(hdc, [&](DcObj &dc) {
        return OffsetOrigin(dc.s.wOrg, dx, dy, old);
    });
}

// The viewport origin is in device units: it is where the window origin's logical point lands.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return WithDc(hdc, [&](DcObj &dc) {
        if (old) *old = dc.s.vOrg;
        dc.s.vOrg = POINT{x, y};
        return TRUE;
    });
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT pt) {
    return WithDc(hdc, [&](DcObj &dc) {
        if (!pt) return FALSE;
        *pt = dc.s.vOrg;
        return TRUE;
    });
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
    return WithDc(hdc, [&](DcObj &dc) {
        return OffsetOrigin(dc.s.vOrg, dx, dy, old);
    });
}

BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE *old) {
    return WithDc(hdc, [&](DcObj &dc) {
        // The old extent is handed back even when the call then changes nothing or refuses a zero.
        if (old) *old = dc.s.wExt;
        // The other mapping modes own their extents, so the request is ignored but still reported
        // as a success.
        if (dc.s.mapMode != MM_ISOTROPIC && dc.s.mapMode != MM_ANISOTROPIC) return TRUE;
        if (x == 0 || y == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        dc.s.wExt = SIZE{x, y};
        // In MM_ISOTROPIC this can shrink the viewport extent, and a later, better fitting window
        // does not grow it back. Callers should set the window extent first and the viewport
        // extent after it.
        FixIsotropic(dc, dc.s);
        return TRUE;
    });
}

BOOL GetWindowExtEx(HDC hdc, SIZE *size) {
    return WithDc(hdc, [&](DcObj &dc) {
        if (!size) return FALSE;
        *size = dc.s.wExt;
        return TRUE;
    });
}

BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE *old) {
    return WithDc(hdc, [&](DcObj &dc) {
        if (old) *old = dc.s.vExt;
        if (dc.s.mapMode != MM_ISOTROPIC && dc.s.mapMode != MM_ANISOTROPIC) return TRUE;
        if (x == 0 || y == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        dc.s.vExt = SIZE{x, y};
        FixIsotropic(dc, dc.s);
        return TRUE;
    });
}

BOOL GetViewportExtEx(HDC hdc, SIZE *size) {
    return WithDc(hdc, [&](DcObj &dc) {
        if (!size) return FALSE;
        *size = dc.s.vExt;
        return TRUE;
    });
}

int SetGraphicsMode(HDC hdc, int mode) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return 0;
    if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const XFORM &w = dc->s.world;
    bool identity = w.eM11 == 1 && w.eM12 == 0 && w.eM21 == 0 && w.eM22 == 1 && w.eDx == 0 && w.eDy == 0;
    // GM_COMPATIBLE ignores the world transform in ToDevice, so the switch is refused until the
    // world is identity again. Callers must reset it while still in GM_ADVANCED.
    if (mode == GM_COMPATIBLE && !identity) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = dc->s.graphicsMode;
    dc->s.graphicsMode = mode;
    return old;
}

int GetGraphicsMode(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    return dc ? dc->s.graphicsMode : 0;
}

BOOL SetWorldTransform(HDC hdc, const XFORM *xf) {
    return WithDc(hdc, [&](DcObj &dc) {
        // The null test must come before Usable, which reads through the pointer.
        if (!xf || dc.s.graphicsMode != GM_ADVANCED || !Usable(*xf)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        dc.s.world = *xf;
        return TRUE;
    });
}

BOOL GetWorldTransform(HDC hdc, LPXFORM xf) {
    return WithDc(hdc, [&](DcObj &dc) {
        if (!xf) return FALSE;
        *xf = dc.s.world;
        return TRUE;
    });
}

BOOL ModifyWorldTransform(HDC hdc, const XFORM *xf, DWORD mode) {
    return WithDc(hdc, [&](DcObj &dc) {
        // MWT_IDENTITY does not read xf, so null is accepted for that mode alone.
        if (dc.s.graphicsMode != GM_ADVANCED || (mode != MWT_IDENTITY && (!xf || !Usable(*xf)))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        Affine cur = FromXform(dc.s.world), next;
        switch (mode) {
        case MWT_IDENTITY: next = Affine{}; break;
        // Left multiplication applies the given transform before the current one, right
        // multiplication after it.
        case MWT_LEFTMULTIPLY: next = FromXform(*xf).Then(cur); break;
        case MWT_RIGHTMULTIPLY: next = cur.Then(FromXform(*xf)); break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
        }
        XFORM x = ToXform(next);
        // Two usable transforms can have an unusable product: two scales of 1e-30 multiply to
        // 1e-60, which becomes zero as a float. The check comes before the store, so the old world
        // survives a failure.
        if (mode != MWT_IDENTITY && !Usable(x)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        dc.s.world = x;
        return TRUE;
    });
}

// Applies a first, then b. The result is complete before it is written, so out may point to the
// same transform as a or b. Transforms without an inverse are accepted here.
BOOL CombineTransform(LPXFORM out, const XFORM *a, const XFORM *b) {
    if (!out || !a || !b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = ToXform(FromXform(*a).Then(FromXform(*b)));
    return TRUE;
}

BOOL LPtoDP(HDC hdc, LPPOINT pts, int count) {
    return WithDc(hdc, [&](DcObj &dc) {
        // A count of zero succeeds even with a null array.
        if (count < 0 || (count && !pts)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        Affine m = dc.ToDevice();
        for (int i = 0; i < count; ++i) {
            double x, y;
            m.Apply(pts[i].x, pts[i].y, x, y);
            pts[i] = POINT{Round(x), Round(y)};
        }
        return TRUE;
    });
}

BOOL DPtoLP(HDC hdc, LPPOINT pts, int count) {
    return WithDc(hdc, [&](DcObj &dc) {
        Affine inv;
        // The inverse is found before the first point is written, so on failure the array is
        // unchanged. A round trip through LPtoDP can lose precision: at quarter scale 101 goes to
        // 25.25, is rounded to 25 and comes back as 100.
        if (count < 0 || (count && !pts) || !dc.ToDevice().Invert(inv)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        for (int i = 0; i < count; ++i) {
            double x, y;
            inv.Apply(pts[i].x, pts[i].y, x, y);
            pts[i] = POINT{Round(x), Round(y)};
        }
        return TRUE;
    });
}

}  // extern "C"
