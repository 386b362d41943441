// Stretching with halftoning.
//
// Each target pixel samples the source pixel under its centre.  Onto
// 1 bit per pixel in HALFTONE mode the sample's grey level is compared
// with an ordered-dither threshold taken at the pixel's place on the
// page, so a page drawn band by band matches the page drawn whole.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "draw.h"
#include "plat/base.h"

namespace plat::eng {

namespace {

std::atomic<ULONG> g_failRows{0};
std::atomic<ULONG> g_failCall{0};
std::atomic<ULONG> g_calls{0};

thread_local int t_deviceDepth = 0;

// The greys (0 black to 255 white) of a source's values.
class GreyMap {
public:
    void init(const SURFOBJ *src, const Bits &sb, XLATEOBJ *pxlo, bool negative) {
        negative_ = negative;
        Xlate *x = AsXlate(pxlo);
        if (x) {
            pal_ = x->src;
        } else if (pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate && pxlo->cEntries) {
            // A translation of the caller's own: its table holds colours.
            pal_.iMode = PAL_INDEXED;
            pal_.colors.assign(pxlo->pulXlate, pxlo->pulXlate + pxlo->cEntries);
        } else {
            pal_ = SurfacePalette(src);
        }
        if (sb.bpp <= 8) {
            table_.resize(size_t{1} << sb.bpp);
            for (ULONG v = 0; v < table_.size(); ++v) table_[v] = compute(v);
        }
    }
    // The greys of source row y at the columns given (0 outside).
    void row(const Bits &sb, LONG y, const LONG *cols, LONG n, BYTE *out) {
        const BYTE *r = sb.row(y);
        bool direct = (sb.bpp == 24 || sb.bpp == 32) && pal_.iMode == PAL_BGR;
        for (LONG i = 0; i < n; ++i) {
            LONG x = cols[i];
            if (x < 0 || x >= sb.cx) {
                out[i] = 0;
            } else if (direct) {
                const BYTE *p = r + static_cast<size_t>(x) * (sb.bpp / 8);
                ULONG g = (p[2] * 77u + p[1] * 151u + p[0] * 28u + 128) >> 8;
                out[i] = static_cast<BYTE>(negative_ ? 255 - g : g);
            } else {
                out[i] = (*this)(GetPixel(sb, x, y));
            }
        }
    }
    BYTE operator()(ULONG v) {
        if (!table_.empty()) return table_[v];
        if (!have_ || v != last_) {
            last_ = v;
            lastOut_ = compute(v);
            have_ = true;
        }
        return lastOut_;
    }

private:
    BYTE compute(ULONG v) const {
        ULONG g = Grey(ToRgb(pal_, v));
        return static_cast<BYTE>(negative_ ? 255 - g : g);
    }
    PalDesc pal_;
    bool negative_ = false;
    std::vector<BYTE> table_;
    bool have_ = false;
    ULONG last_ = 0;
    BYTE lastOut_ = 0;
};

// The source coordinates sampled by target pixels [from, to) of a
// target span [first, first + n) spread over source pixels [src, src + m),
// mirrored when asked: the source pixel under each target pixel's centre.
std::vector<LONG> Samples(LONG from, LONG to, LONG first, int64_t n, LONG src, int64_t m, bool mirror) {
    std::vector<LONG> s;
    s.reserve(static_cast<size_t>(to - from));
    for (LONG x = from; x < to; ++x) {
        int64_t k = int64_t{x} - first;
        if (mirror) k = n - 1 - k;
        s.push_back(static_cast<LONG>(src + static_cast<int64_t>((__int128(2 * k + 1) * m) / (2 * __int128(n)))));
    }
    return s;
}

// a - b, held to the 32-bit range.
LONG Sub(LONG a, LONG b) {
    return static_cast<LONG>(std::clamp<int64_t>(int64_t{a} - b, INT32_MIN, INT32_MAX));
}

RECTL Ordered(const RECTL &r, bool &flipX, bool &flipY) {
    RECTL o = r;
    flipX = o.left > o.right;
    flipY = o.top > o.bottom;
    if (flipX) std::swap(o.left, o.right);
    if (flipY) std::swap(o.top, o.bottom);
    return o;
}

// How a stretch's pixels meet the target: the ROP where the mask is set
// (or, without one, where a hatch brush draws its lines), the background
// ROP elsewhere, and the brush either reads.  A plain stretch copies the
// source, where a mask is set only.
struct StretchRop {
    ULONG fg = 0xCC, bg = 0xCC;
    BRUSHOBJ *pbo = nullptr;
    const POINTL *brushOrg = nullptr;
};

// Copies pixels [left, right) of row `from` onto row `to`.
void CopyRowPart(const Bits &b, LONG from, LONG to, LONG left, LONG right) {
    if (b.bpp % 8 == 0) {
        const size_t px = b.bpp / 8;
        std::memcpy(b.row(to) + static_cast<size_t>(left) * px, b.row(from) + static_cast<size_t>(left) * px,
                    static_cast<size_t>(right - left) * px);
        return;
    }
    for (LONG x = left; x < right; ++x) SetPixel(b, x, to, GetPixel(b, x, from));
}

// Stretching onto an engine bitmap.
BOOL StretchToBits(SURFOBJ *psoDest, const Bits &tb, SURFOBJ *psoSrc, const Bits &sb, const Bits *mb,
                   POINTL maskOrg, CLIPOBJ *pco, XLATEOBJ *pxlo, const COLORADJUSTMENT *pca,
                   const RECTL &dest, const RECTL &src, ULONG iMode, const StretchRop &op = {}) {
    bool fdx, fdy, fsx, fsy;
    RECTL d = Ordered(dest, fdx, fdy), s = Ordered(src, fsx, fsy);
    if (Empty(d) || Empty(s)) return TRUE;
    RECTL limit;
    if (!Intersect(d, RECTL{0, 0, tb.cx, tb.cy}, limit)) return TRUE;
    std::vector<RECTL> rects;
    if (!ClipRects(pco, limit, rects)) return FALSE;
    if (rects.empty()) return TRUE;

    // Only the target pixels that can be drawn are worked out.
    int64_t dw = int64_t{d.right} - d.left, dh = int64_t{d.bottom} - d.top;
    std::vector<LONG> xs = Samples(limit.left, limit.right, d.left, dw, s.left, int64_t{s.right} - s.left, fdx != fsx);
    std::vector<LONG> ys = Samples(limit.top, limit.bottom, d.top, dh, s.top, int64_t{s.bottom} - s.top, fdy != fsy);
    auto sx = [&](LONG x) { return xs[static_cast<size_t>(x - limit.left)]; };
    auto sy = [&](LONG y) { return ys[static_cast<size_t>(y - limit.top)]; };
    auto inSource = [&](LONG x, LONG y) { return x >= 0 && y >= 0 && x < sb.cx && y < sb.cy; };
    // The mask's bit over source pixel (x, y); outside the mask it is clear.
    auto maskSet = [&](LONG x, LONG y) {
        int64_t mx = int64_t{x} - s.left + maskOrg.x, my = int64_t{y} - s.top + maskOrg.y;
        return mx >= 0 && my >= 0 && mx < mb->cx && my < mb->cy &&
               GetPixel(*mb, static_cast<LONG>(mx), static_cast<LONG>(my)) != 0;
    };

    PalDesc tpal = SurfacePalette(psoDest);
    const ULONG fg = op.fg & 0xFF, bg = op.bg & 0xFF;
    const bool needP = RopUsesPattern(fg) || RopUsesPattern(bg);
    // Without a mask of its own a ROP pair takes the hatch brush's lines as one.
    const bool brushMask = !mb && fg != bg;
    Ink ink;
    if (needP && !MakeInk(op.pbo, op.brushOrg, tb, tpal, ink)) return FALSE;
    if (brushMask && (!needP || ink.solid || ink.fore.empty())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Painter painter(tb, ink, fg, bg);
    // Whether target pixel (x, y), sampling source pixel (sx, sy), takes
    // the ROP rather than the background one.
    auto fore = [&](LONG x, LONG y, LONG sx, LONG sy) {
        return mb ? maskSet(sx, sy) : !brushMask || ink.foreAt(x, y);
    };
    if (iMode == HALFTONE && tb.bpp == 1) {
        GreyMap grey;
        grey.init(psoSrc, sb, pxlo, pca && (pca->caFlags & CA_NEGATIVE));
        BYTE white = static_cast<BYTE>(WhiteBit(tpal) ? 0xFF : 0x00);
        size_t bytes = static_cast<size_t>((tb.cx + 7) / 8) + 16;
        std::vector<BYTE> bits(bytes), keep(bytes), rest(bytes);
        std::vector<BYTE> greys;
        std::vector<LONG> cols;
        for (const RECTL &r : rects) {
            LONG w = r.right - r.left;
            size_t nb = static_cast<size_t>((r.left & 7) + w + 7) / 8;
            greys.resize(static_cast<size_t>(w));
            cols.resize(static_cast<size_t>(w));
            bool colsIn = true;
            for (LONG x = r.left; x < r.right; ++x) {
                LONG c = sx(x);
                cols[static_cast<size_t>(x - r.left)] = c;
                colsIn &= c >= 0 && c < sb.cx;
            }
            LONG lastSy = -1;
            for (LONG y = r.top; y < r.bottom; ++y) {
                LONG srcY = sy(y);
                if (srcY < 0 || srcY >= sb.cy) continue;
                // Rows that sample the same source row share its greys.
                if (srcY != lastSy) {
                    lastSy = srcY;
                    grey.row(sb, srcY, cols.data(), w, greys.data());
                }
                const BYTE *thr = HalftoneRow(y + tb.pageOrigin.y);
                LONG ox = tb.pageOrigin.x;
                // Bits of the row, 1 where the grey is above the threshold;
                // x - 8 * b0 is the bit's place in `bits`.
                std::fill(bits.begin(), bits.begin() + static_cast<ptrdiff_t>(nb), 0);
                LONG k = r.left & 7;
                for (LONG i = 0; i < w; ++i, ++k) {
                    if (greys[static_cast<size_t>(i)] > thr[(r.left + i + ox) & 15])
                        bits[static_cast<size_t>(k >> 3)] |= static_cast<BYTE>(0x80 >> (k & 7));
                }
                if (!white)
                    for (size_t i = 0; i < nb; ++i) bits[i] = static_cast<BYTE>(~bits[i]);
                RowInputs in;
                in.src = bits.data();
                if (needP) in.pat = painter.patternRow(y) + (r.left >> 3);
                // Pixels that take the ROP in `keep`, those that take the
                // background one in `rest`; those sampling outside the
                // source in neither.
                const bool split = mb || brushMask;
                if (!colsIn || split) {
                    std::fill(keep.begin(), keep.begin() + static_cast<ptrdiff_t>(nb), 0);
                    std::fill(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(nb), 0);
                    k = r.left & 7;
                    for (LONG i = 0; i < w; ++i, ++k) {
                        const LONG c = cols[static_cast<size_t>(i)];
                        if (!inSource(c, srcY)) continue;
                        std::vector<BYTE> &to = fore(r.left + i, y, c, srcY) ? keep : rest;
                        to[static_cast<size_t>(k >> 3)] |= static_cast<BYTE>(0x80 >> (k & 7));
                    }
                    in.mask = keep.data();
                }
                RopRow1(tb.row(y), r.left, r.right, in, fg, 0xAA);
                if (split && bg != 0xAA) {
                    in.mask = rest.data();
                    RopRow1(tb.row(y), r.left, r.right, in, bg, 0xAA);
                }
            }
        }
        return TRUE;
    }

    SourceMap map;
    map.init(psoSrc, sb, pxlo, tb, tpal);
    const ULONG mask = PixelMask(tb.bpp);
    // A plain copy of a row whose every pixel samples the source makes
    // the row below, sampling the same source row, the same: a picture
    // zoomed many times over is copied row by row, not sampled again.
    const bool plain = !mb && fg == 0xCC && bg == 0xCC;
    for (const RECTL &r : rects) {
        bool colsIn = true;
        for (LONG x = r.left; x < r.right && colsIn; ++x) colsIn = sx(x) >= 0 && sx(x) < sb.cx;
        LONG lastSy = -1;
        for (LONG y = r.top; y < r.bottom; ++y) {
            LONG srcY = sy(y);
            if (plain && colsIn && srcY == lastSy) {
                CopyRowPart(tb, y - 1, y, r.left, r.right);
                continue;
            }
            lastSy = plain && colsIn && srcY >= 0 && srcY < sb.cy ? srcY : -1;
            // Neighbours sampling the same source pixel take its value once.
            LONG lastSx = -1;
            ULONG lastV = 0;
            for (LONG x = r.left; x < r.right; ++x) {
                LONG srcX = sx(x);
                if (!inSource(srcX, srcY)) continue;
                const ULONG rop = fore(x, y, srcX, srcY) ? fg : bg;
                if (srcX != lastSx) {
                    lastSx = srcX;
                    lastV = map(GetPixel(sb, srcX, srcY));
                }
                const ULONG v = lastV;
                if (rop == 0xCC) {
                    SetPixel(tb, x, y, v);
                } else if (rop != 0xAA) {
                    const ULONG p = needP ? ink.at(x, y) : 0;
                    SetPixel(tb, x, y, static_cast<ULONG>(Rop3(rop, p, v, GetPixel(tb, x, y))) & mask);
                }
            }
        }
    }
    return TRUE;
}

// Stretching onto a device surface: drawn on a bitmap of the surface's
// format covering the target rectangle, which the driver then copies.
BOOL StretchToDevice(SURFOBJ *psoDest, SURFOBJ *psoSrc, const Bits &sb, const Bits *mb, POINTL maskOrg,
                     CLIPOBJ *pco, XLATEOBJ *pxlo, const COLORADJUSTMENT *pca, const RECTL &dest,
                     const RECTL &src, ULONG iMode) {
    auto copy = reinterpret_cast<PFN_DrvCopyBits>(DriverFn(psoDest, INDEX_DrvCopyBits));
    if (!copy || t_deviceDepth > 0) {
        // Without the driver's copy (or from inside it) nothing can reach
        // the device.
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    bool fx, fy;
    RECTL d = Ordered(dest, fx, fy), area;
    RECTL bounds{0, 0, psoDest->sizlBitmap.cx, psoDest->sizlBitmap.cy};
    if (!Intersect(d, bounds, area)) return TRUE;
    if (pco && pco->iDComplexity != DC_TRIVIAL && !Intersect(area, pco->rclBounds, area)) return TRUE;

    ULONG format = BitsPerPixel(psoDest->iBitmapFormat) ? psoDest->iBitmapFormat : BMF_1BPP;
    SIZEL size{area.right - area.left, area.bottom - area.top};
    HBITMAP hbm = EngCreateBitmap(size, 0, format, BMF_TOPDOWN | BMF_NOZEROINIT, nullptr);
    if (!hbm) return FALSE;
    HSURF hs = reinterpret_cast<HSURF>(hbm);
    SURFOBJ *tmp = EngLockSurface(hs);
    Bits tb;
    GetBits(tmp, tb);
    // White, where the stretch leaves pixels alone.
    PalDesc tpal = DefaultPalette(format);
    ULONG white = FromRgb(tpal, 0xFFFFFF);
    RECTL all{0, 0, size.cx, size.cy};
    EngEraseSurface(tmp, &all, white);
    {
        std::lock_guard lock(Lock());
        Surface *ds = SurfaceOf(psoDest);
        POINTL org{area.left + (ds ? ds->pageOrigin.x : 0), area.top + (ds ? ds->pageOrigin.y : 0)};
        if (Surface *ts = SurfaceOf(tmp)) ts->pageOrigin = org;
        tb.pageOrigin = org;
    }
    RECTL moved{Sub(dest.left, area.left), Sub(dest.top, area.top), Sub(dest.right, area.left),
                Sub(dest.bottom, area.top)};
    CLIPOBJ *clip = pco && pco->iDComplexity != DC_TRIVIAL
                        ? CreateClipIntersection(pco, area, POINTL{-area.left, -area.top})
                        : nullptr;
    BOOL ok = (pco && pco->iDComplexity != DC_TRIVIAL && !clip)
                  ? FALSE
                  : StretchToBits(tmp, tb, psoSrc, sb, mb, maskOrg, clip, pxlo, pca, moved, src, iMode);
    if (clip) EngDeleteClip(clip);
    if (ok) {
        PalDesc devPal = tpal;
        if (Device *dev = DeviceOf(psoDest)) {
            std::lock_guard lock(Lock());
            if (dev->hasPalette) devPal = dev->palette;
        }
        Xlate *xl = NewXlate(tpal, devPal);
        POINTL origin{0, 0};
        ++t_deviceDepth;
        ok = copy(psoDest, tmp, pco, xl, &area, &origin);
        --t_deviceDepth;
        FreeXlate(xl);
    }
    EngUnlockSurface(tmp);
    EngDeleteSurface(hs);
    return ok;
}

}  // namespace

bool StretchShouldFail(LONG rows) {
    ULONG n = g_calls.fetch_add(1) + 1;
    (void)n;
    ULONG max = g_failRows.load();
    if (max && rows > static_cast<LONG>(max)) return true;
    ULONG k = g_failCall.load();
    if (k) {
        if (k == 1) {
            g_failCall.store(0);
            return true;
        }
        g_failCall.store(k - 1);
    }
    return false;
}

}  // namespace plat::eng

using namespace plat::eng;

namespace {

BOOL Stretch(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
             COLORADJUSTMENT *pca, RECTL *prclDest, RECTL *prclSrc, POINTL *pptlMask, ULONG iMode,
             const StretchRop &op) {
    if (!psoDest || !psoSrc || !prclDest || !prclSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t rows = std::abs(int64_t{prclDest->bottom} - prclDest->top);
    if (StretchShouldFail(static_cast<LONG>(std::min<int64_t>(rows, INT32_MAX)))) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    Bits sb, mb;
    if (!GetBits(psoSrc, sb)) return FALSE;
    if (psoMask && (!GetBits(psoMask, mb) || mb.bpp != 1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Bits *mask = psoMask ? &mb : nullptr;
    POINTL maskOrg = pptlMask ? *pptlMask : POINTL{0, 0};
    if (IsDeviceSurface(psoDest)) {
        // What lies on a device's page cannot be read back here.
        if (op.fg != 0xCC || (op.bg != 0xAA && op.bg != 0xCC)) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        return StretchToDevice(psoDest, psoSrc, sb, mask, maskOrg, pco, pxlo, pca, *prclDest, *prclSrc, iMode);
    }
    Bits tb;
    if (!GetBits(psoDest, tb)) return FALSE;
    return StretchToBits(psoDest, tb, psoSrc, sb, mask, maskOrg, pco, pxlo, pca, *prclDest, *prclSrc, iMode, op);
}

}  // namespace

extern "C" BOOL EngStretchBlt(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                              XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *, RECTL *prclDest,
                              RECTL *prclSrc, POINTL *pptlMask, ULONG iMode) {
    // The halftone is anchored to the page: no origin of the caller's.
    StretchRop copy;
    if (psoMask) copy.bg = 0xAA;
    return Stretch(psoDest, psoSrc, psoMask, pco, pxlo, pca, prclDest, prclSrc, pptlMask, iMode, copy);
}

extern "C" BOOL EngStretchBltROP(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                                 XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *, RECTL *prclDest,
                                 RECTL *prclSrc, POINTL *pptlMask, ULONG iMode, BRUSHOBJ *pbo,
                                 POINTL *pptlBrush, ROP4 rop4) {
    StretchRop op;
    op.fg = rop4 & 0xFF;
    op.bg = (rop4 >> 8) & 0xFF;
    op.pbo = pbo;
    op.brushOrg = pptlBrush;
    return Stretch(psoDest, psoSrc, psoMask, pco, pxlo, pca, prclDest, prclSrc, pptlMask, iMode, op);
}

namespace plat {

ULONG HalftoneThreshold(LONG x, LONG y) { return eng::HalftoneThreshold(x, y); }

void SetStretchFailure(ULONG maxRows, ULONG failCall) {
    g_failRows.store(maxRows);
    g_failCall.store(failCall);
}

ULONG StretchCalls() { return g_calls.load(); }

}  // namespace plat
