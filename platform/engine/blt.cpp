// Bit-block transfer: raster operations with pattern, source and mask,
// the brush painter shared with the fill services, erasing and copying.
//
// 1-bit surfaces are drawn a row at a time on bytes and 64-bit words:
// source, mask and pattern rows are first lined up with the target's
// bytes, then combined.  Other formats go pixel by pixel.

#include <algorithm>
#include <numeric>

#include "draw.h"
#include "plat/base.h"

namespace plat::eng {

namespace {

// A zeroed run of bytes at least `n` long, for inputs a ROP ignores.
const BYTE *Zeros(size_t n) {
    thread_local std::vector<BYTE> zeros;
    if (zeros.size() < n) zeros.assign(n, 0);
    return zeros.data();
}

inline uint64_t Load(const BYTE *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void Store(BYTE *p, uint64_t v) { std::memcpy(p, &v, 8); }

template <ULONG R>
struct FixedRop {
    uint64_t operator()(uint64_t p, uint64_t s, uint64_t d) const { return Rop3(R, p, s, d); }
};

struct AnyRop {
    ULONG r;
    uint64_t operator()(uint64_t p, uint64_t s, uint64_t d) const { return Rop3(r, p, s, d); }
};

// Walks bytes [0, n) of a row: `one(i, keep)` for a byte of which only the
// bits in `keep` change (the first takes `first`, the last `last`), and
// `word(i)` for each whole 8-byte run between them.
template <class One, class Word>
void Walk(size_t n, BYTE first, BYTE last, One one, Word word) {
    if (n == 1) {
        one(0, first & last);
        return;
    }
    one(0, first);
    size_t i = 1;
    for (; i + 8 <= n - 1; i += 8) word(i);
    for (; i < n - 1; ++i) one(i, 0xFF);
    one(n - 1, last);
}

inline void Merge(BYTE &d, uint64_t r, BYTE keep) { d = static_cast<BYTE>((d & ~keep) | (r & keep)); }

// Bytes [0, n) of dst take f(P, S, D), except bits outside `first` of the
// first byte and `last` of the last.
template <class F>
void Combine(F f, BYTE *dst, size_t n, const BYTE *p, const BYTE *s, BYTE first, BYTE last) {
    Walk(n, first, last, [&](size_t i, BYTE keep) { Merge(dst[i], f(p[i], s[i], dst[i]), keep); },
         [&](size_t i) { Store(dst + i, f(Load(p + i), Load(s + i), Load(dst + i))); });
}

// The same with fg where the mask's bits are set and bg where they are clear.
template <class F>
void CombineMasked(F fg, F bg, BYTE *dst, size_t n, const BYTE *p, const BYTE *s, const BYTE *m,
                   BYTE first, BYTE last) {
    auto f = [&](uint64_t pv, uint64_t sv, uint64_t dv, uint64_t mv) {
        return (fg(pv, sv, dv) & mv) | (bg(pv, sv, dv) & ~mv);
    };
    Walk(n, first, last, [&](size_t i, BYTE keep) { Merge(dst[i], f(p[i], s[i], dst[i], m[i]), keep); },
         [&](size_t i) { Store(dst + i, f(Load(p + i), Load(s + i), Load(dst + i), Load(m + i))); });
}

LONG Mod(LONG a, LONG m) {
    LONG r = a % m;
    return r < 0 ? r + m : r;
}

}  // namespace

bool SourceMap::init(const SURFOBJ *src, const Bits &sb, XLATEOBJ *pxlo, const Bits &tb, const PalDesc &tpal) {
    pxlo_ = pxlo;
    tmask_ = PixelMask(tb.bpp);
    reg_ = AsXlate(pxlo);
    tpal_ = tpal;
    if (reg_) {
        // The engine knows the colours of a device's surfaces only; for a
        // plain bitmap with a colour table of its own (a DIB's 16 colours)
        // the caller's translation names them, where the default palette
        // would turn them into greys.
        if (SamePalette(tpal, DefaultPalette(tb.format)) && reg_->dst.iMode == PAL_INDEXED &&
            PaletteFits(reg_->dst, tb.format))
            tpal_ = reg_->dst;
        viaRgb_ = !SamePalette(reg_->dst, tpal_);
    } else if (!pxlo) {
        // No translation: equal formats copy values; others go by colour.
        identity_ = sb.format == tb.format;
        spal_ = SurfacePalette(src);
        viaRgb_ = !identity_;
    }
    table_.clear();
    haveLast_ = false;
    if (sb.bpp <= 8) {
        table_.resize(size_t{1} << sb.bpp);
        for (ULONG v = 0; v < table_.size(); ++v) table_[v] = compute(v);
    }
    return true;
}

ULONG SourceMap::compute(ULONG v) const {
    if (identity_) return v & tmask_;
    if (!pxlo_) return FromRgb(tpal_, ToRgb(spal_, v)) & tmask_;
    ULONG c = XLATEOBJ_iXlate(pxlo_, v);
    if (reg_ && viaRgb_) return FromRgb(tpal_, ToRgb(reg_->dst, c)) & tmask_;
    return c & tmask_;
}

bool GetBits(const SURFOBJ *pso, Bits &b) {
    std::lock_guard lock(Lock());
    Surface *s = SurfaceOf(pso);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (s->so.iType != STYPE_BITMAP || !s->so.pvScan0 || !BitsPerPixel(s->so.iBitmapFormat)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    b.scan0 = static_cast<BYTE *>(s->so.pvScan0);
    b.delta = s->so.lDelta;
    b.cx = s->so.sizlBitmap.cx;
    b.cy = s->so.sizlBitmap.cy;
    b.format = s->so.iBitmapFormat;
    b.bpp = BitsPerPixel(b.format);
    b.pageOrigin = s->pageOrigin;
    return true;
}

bool IsDeviceSurface(const SURFOBJ *pso) {
    std::lock_guard lock(Lock());
    Surface *s = SurfaceOf(pso);
    return s && s->so.iType != STYPE_BITMAP;
}

ULONG Rop2ToRop3(ULONG rop2) {
    ULONG v = (rop2 - 1) & 0x0F;  // bit (P << 1 | D)
    ULONG r = 0;
    for (ULONG i = 0; i < 8; ++i) {
        ULONG p = (i >> 2) & 1, d = i & 1;
        r |= ((v >> (p * 2 + d)) & 1) << i;
    }
    return r;
}

void ShiftBits(const BYTE *src, LONG from, BYTE *dst, LONG to, LONG n) {
    if (n <= 0) return;
    LONG outBytes = (to + n + 7) / 8;
    LONG lo = from / 8, hi = (from + n - 1) / 8;
    LONG s = from - to;  // source bit of output bit 0
    if ((s & 7) == 0) {
        LONG q = s >> 3;  // below the first byte when from < to
        for (LONG k = 0; k < outBytes; ++k) {
            LONG i = q + k;
            dst[k] = (i >= lo && i <= hi) ? src[i] : 0;
        }
    } else {
        LONG r = ((s % 8) + 8) % 8;
        LONG q = (s - r) / 8;
        for (LONG k = 0; k < outBytes; ++k) {
            LONG i = q + k;
            unsigned a = (i >= lo && i <= hi) ? src[i] : 0;
            unsigned b = (i + 1 >= lo && i + 1 <= hi) ? src[i + 1] : 0;
            dst[k] = static_cast<BYTE>((a << r) | (b >> (8 - r)));
        }
    }
    dst[0] &= static_cast<BYTE>(0xFF >> to);
}

void RopRow1(BYTE *dst, LONG x0, LONG x1, const RowInputs &in, ULONG fg, ULONG bg) {
    if (x1 <= x0) return;
    LONG b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
    size_t n = static_cast<size_t>(b1 - b0 + 1);
    BYTE first = static_cast<BYTE>(0xFF >> (x0 & 7));
    BYTE last = static_cast<BYTE>(0xFF << (7 - ((x1 - 1) & 7)));
    const BYTE *p = in.pat ? in.pat : Zeros(n);
    const BYTE *s = in.src ? in.src : Zeros(n);
    BYTE *d = dst + b0;
    fg &= 0xFF;
    bg &= 0xFF;
    if (in.mask && fg != bg) {
        CombineMasked(AnyRop{fg}, AnyRop{bg}, d, n, p, s, in.mask, first, last);
        return;
    }
    switch (fg) {
    case 0x00: Combine(FixedRop<0x00>{}, d, n, p, s, first, last); break;
    case 0xFF: Combine(FixedRop<0xFF>{}, d, n, p, s, first, last); break;
    case 0xCC: Combine(FixedRop<0xCC>{}, d, n, p, s, first, last); break;
    case 0xF0: Combine(FixedRop<0xF0>{}, d, n, p, s, first, last); break;
    case 0x55: Combine(FixedRop<0x55>{}, d, n, p, s, first, last); break;
    case 0x88: Combine(FixedRop<0x88>{}, d, n, p, s, first, last); break;
    case 0xEE: Combine(FixedRop<0xEE>{}, d, n, p, s, first, last); break;
    case 0x66: Combine(FixedRop<0x66>{}, d, n, p, s, first, last); break;
    case 0x5A: Combine(FixedRop<0x5A>{}, d, n, p, s, first, last); break;
    case 0xA0: Combine(FixedRop<0xA0>{}, d, n, p, s, first, last); break;
    case 0xFA: Combine(FixedRop<0xFA>{}, d, n, p, s, first, last); break;
    case 0xB8: Combine(FixedRop<0xB8>{}, d, n, p, s, first, last); break;
    case 0xE2: Combine(FixedRop<0xE2>{}, d, n, p, s, first, last); break;
    default: Combine(AnyRop{fg}, d, n, p, s, first, last); break;
    }
}

// ---------------------------------------------------------------------------
// Painter.

Painter::Painter(const Bits &bits, const Ink &ink, ULONG fg, ULONG bg)
    : b_(bits), ink_(ink), fg_(fg & 0xFF), bg_(bg & 0xFF) {
    useMask_ = fg_ != bg_ && !ink.solid && !ink.fore.empty();
    if (b_.bpp == 1 && !ink.solid) {
        patRows_.resize(static_cast<size_t>(ink.cy));
        if (useMask_) maskRows_.resize(static_cast<size_t>(ink.cy));
    }
}

namespace {

// Row `py` of a pattern (pixel values 0/1, or the fore mask) spread over
// `bytes` bytes of a 1-bit row whose pixel x shows pattern column
// (x - ox) mod cx.
void ExpandRow(const std::vector<ULONG> *pixels, const std::vector<BYTE> *fore, LONG cx, LONG py,
               LONG ox, size_t bytes, std::vector<BYTE> &out) {
    out.assign(bytes, 0);
    // The row repeats every lcm(cx, 8) pixels: work out that much bit by
    // bit, then copy bytes.
    size_t period = static_cast<size_t>(std::lcm(cx, 8) / 8);
    size_t direct = std::min(period, bytes);
    for (size_t i = 0; i < direct; ++i) {
        BYTE v = 0;
        for (int k = 0; k < 8; ++k) {
            LONG x = static_cast<LONG>(i * 8 + k);
            LONG col = Mod(x - ox, cx);
            size_t at = static_cast<size_t>(py) * cx + col;
            bool on = pixels ? ((*pixels)[at] & 1) : (*fore)[at] != 0;
            if (on) v |= static_cast<BYTE>(0x80 >> k);
        }
        out[i] = v;
    }
    for (size_t i = direct; i < bytes; ++i) out[i] = out[i - period];
}

}  // namespace

const BYTE *Painter::patternRow(LONG y) {
    size_t bytes = static_cast<size_t>((b_.cx + 7) / 8) + 8;
    if (ink_.solid) {
        thread_local std::vector<BYTE> ones;
        if (!(ink_.pixel & 1)) return Zeros(bytes);
        if (ones.size() < bytes) ones.assign(bytes, 0xFF);
        return ones.data();
    }
    LONG py = Mod(y - ink_.origin.y, ink_.cy);
    std::vector<BYTE> &row = patRows_[static_cast<size_t>(py)];
    if (row.empty()) ExpandRow(&ink_.pixels, nullptr, ink_.cx, py, ink_.origin.x, bytes, row);
    return row.data();
}

const BYTE *Painter::maskRow(LONG y) {
    size_t bytes = static_cast<size_t>((b_.cx + 7) / 8) + 8;
    LONG py = Mod(y - ink_.origin.y, ink_.cy);
    std::vector<BYTE> &row = maskRows_[static_cast<size_t>(py)];
    if (row.empty()) ExpandRow(nullptr, &ink_.fore, ink_.cx, py, ink_.origin.x, bytes, row);
    return row.data();
}

void Painter::span(LONG y, LONG x0, LONG x1) {
    x0 = std::max<LONG>(x0, 0);
    x1 = std::min(x1, b_.cx);
    if (y < 0 || y >= b_.cy || x1 <= x0) return;
    if (b_.bpp == 1) {
        RowInputs in;
        LONG b0 = x0 >> 3;
        in.pat = patternRow(y) + b0;
        if (useMask_) in.mask = maskRow(y) + b0;
        RopRow1(b_.row(y), x0, x1, in, fg_, bg_);
        return;
    }
    ULONG mask = PixelMask(b_.bpp);
    for (LONG x = x0; x < x1; ++x) {
        ULONG rop = (!useMask_ || ink_.foreAt(x, y)) ? fg_ : bg_;
        ULONG r = static_cast<ULONG>(Rop3(rop, ink_.at(x, y), 0, GetPixel(b_, x, y)));
        SetPixel(b_, x, y, r & mask);
    }
}

void Painter::rect(const RECTL &r) {
    for (LONG y = r.top; y < r.bottom; ++y) span(y, r.left, r.right);
}

}  // namespace plat::eng

using namespace plat::eng;

namespace {

RECTL Bounds(const Bits &b) { return RECTL{0, 0, b.cx, b.cy}; }

// Cuts `limit` to the target pixels whose counterpart in `from` (the
// target's top left at `at`) exists; false when none.
bool Within(RECTL &limit, POINTL at, const RECTL &trg, const Bits &from, LONG &dx, LONG &dy) {
    int64_t ox = int64_t{at.x} - trg.left, oy = int64_t{at.y} - trg.top;
    int64_t l = std::max<int64_t>(limit.left, -ox), t = std::max<int64_t>(limit.top, -oy);
    int64_t r = std::min<int64_t>(limit.right, from.cx - ox), b = std::min<int64_t>(limit.bottom, from.cy - oy);
    if (l >= r || t >= b) return false;
    limit = RECTL{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
    dx = static_cast<LONG>(ox);
    dy = static_cast<LONG>(oy);
    return true;
}

}  // namespace

extern "C" {

BOOL EngBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
               RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush,
               ROP4 rop4) {
    Bits tb;
    if (!psoTrg || !prclTrg || !GetBits(psoTrg, tb)) {
        if (!psoTrg || !prclTrg) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONG fg = rop4 & 0xFF, bg = (rop4 >> 8) & 0xFF;
    bool needS = RopUsesSource(fg) || RopUsesSource(bg);
    bool needP = RopUsesPattern(fg) || RopUsesPattern(bg);
    bool needM = fg != bg;
    // Without a mask of its own the brush's is taken: a hatch's lines are
    // its foreground, its gaps the background.
    bool brushMask = needM && !psoMask && needP;
    Bits sb, mb;
    if (needS && (!psoSrc || !pptlSrc || !GetBits(psoSrc, sb))) {
        if (!psoSrc || !pptlSrc) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (needM && !brushMask && (!psoMask || !GetBits(psoMask, mb) || mb.bpp != 1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PalDesc tpal = SurfacePalette(psoTrg);
    Ink ink;
    if (needP && !MakeInk(pbo, pptlBrush, tb, tpal, ink)) return FALSE;
    if (brushMask && (ink.solid || ink.fore.empty())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    RECTL trg = Ordered(*prclTrg), limit;
    if (!Intersect(trg, Bounds(tb), limit)) return TRUE;
    // Only where the source and the mask have pixels.  Once that is cut,
    // the offsets fit the surfaces' sizes.
    LONG sdx = 0, sdy = 0, mdx = 0, mdy = 0;
    if (needS && !Within(limit, *pptlSrc, trg, sb, sdx, sdy)) return TRUE;
    if (needM && !brushMask && !Within(limit, pptlMask ? *pptlMask : POINTL{0, 0}, trg, mb, mdx, mdy)) return TRUE;
    std::vector<RECTL> rects;
    if (!ClipRects(pco, limit, rects)) return FALSE;
    if (rects.empty()) return TRUE;

    SourceMap map;
    if (needS) map.init(psoSrc, sb, pxlo, tb, tpal);
    // A source that is the target itself is read from a copy, so that
    // overlapping rectangles take the pixels as they were.
    std::vector<BYTE> snapshot;
    if (needS && sb.scan0 == tb.scan0) {
        LONG top = limit.top + sdy, rows = limit.bottom - limit.top;
        LONG pitch = std::abs(sb.delta);
        snapshot.resize(static_cast<size_t>(pitch) * rows);
        for (LONG y = 0; y < rows; ++y)
            std::memcpy(&snapshot[static_cast<size_t>(y) * pitch], sb.row(top + y), pitch);
        sb.scan0 = snapshot.data() - static_cast<ptrdiff_t>(top) * pitch;
        sb.delta = pitch;
    }

    if (tb.bpp == 1) {
        Painter painter(tb, ink, fg, bg);
        size_t bytes = static_cast<size_t>((tb.cx + 7) / 8) + 16;
        std::vector<BYTE> sbuf(needS ? bytes : 0), mbuf(needM ? bytes : 0);
        bool plain1 = needS && sb.bpp == 1;
        ULONG of0 = plain1 ? map.of0() : 0, of1 = plain1 ? map.of1() : 0;
        for (const RECTL &r : rects) {
            LONG w = r.right - r.left;
            LONG b0 = r.left >> 3;
            size_t nb = static_cast<size_t>((r.left & 7) + w + 7) / 8;
            for (LONG y = r.top; y < r.bottom; ++y) {
                RowInputs in;
                if (needS) {
                    BYTE *buf = sbuf.data();
                    if (plain1 && of0 == of1) {
                        std::memset(buf, of0 ? 0xFF : 0, nb);
                    } else if (plain1) {
                        ShiftBits(sb.row(y + sdy), r.left + sdx, buf, r.left & 7, w);
                        if (of0)  // the translation swaps 0 and 1
                            for (size_t i = 0; i < nb; ++i) buf[i] = static_cast<BYTE>(~buf[i]);
                    } else {
                        std::memset(buf, 0, nb);
                        for (LONG x = r.left; x < r.right; ++x) {
                            if (map(GetPixel(sb, x + sdx, y + sdy)) & 1) {
                                LONG k = x - (b0 << 3);
                                buf[k >> 3] |= static_cast<BYTE>(0x80 >> (k & 7));
                            }
                        }
                    }
                    in.src = buf;
                }
                if (brushMask) {
                    in.mask = painter.maskRow(y) + b0;
                } else if (needM) {
                    ShiftBits(mb.row(y + mdy), r.left + mdx, mbuf.data(), r.left & 7, w);
                    in.mask = mbuf.data();
                }
                if (needP) in.pat = painter.patternRow(y) + b0;
                RopRow1(tb.row(y), r.left, r.right, in, fg, bg);
            }
        }
        return TRUE;
    }

    ULONG mask = PixelMask(tb.bpp);
    for (const RECTL &r : rects) {
        for (LONG y = r.top; y < r.bottom; ++y) {
            for (LONG x = r.left; x < r.right; ++x) {
                ULONG rop = fg;
                if (needM && !(brushMask ? ink.foreAt(x, y) : GetPixel(mb, x + mdx, y + mdy))) rop = bg;
                ULONG p = needP ? ink.at(x, y) : 0;
                ULONG s = needS ? map(GetPixel(sb, x + sdx, y + sdy)) : 0;
                ULONG d = GetPixel(tb, x, y);
                SetPixel(tb, x, y, static_cast<ULONG>(Rop3(rop, p, s, d)) & mask);
            }
        }
    }
    return TRUE;
}

}  // extern "C"

extern "C" {

BOOL EngCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                 POINTL *pptlSrc) {
    return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr,
                     ROP4_SRCCOPY);
}

BOOL EngEraseSurface(SURFOBJ *pso, RECTL *prcl, ULONG iColor) {
    if (!pso || !prcl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A device surface keeps its pixels in the printer: nothing of the
    // engine's to erase.
    if (IsDeviceSurface(pso)) return TRUE;
    Bits b;
    if (!GetBits(pso, b)) return FALSE;
    RECTL r;
    if (!Intersect(Ordered(*prcl), Bounds(b), r)) return TRUE;
    Ink ink;
    ink.solid = true;
    ink.pixel = iColor & PixelMask(b.bpp);
    Painter(b, ink, 0xF0, 0xF0).rect(r);
    return TRUE;
}

BOOL EngPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix) {
    Bits b;
    if (!pso || !GetBits(pso, b)) {
        if (!pso) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONG fg = Rop2ToRop3(mix & 0xFF), bg = Rop2ToRop3((mix >> 8) & 0xFF);
    if (!(mix >> 8)) bg = fg;
    Ink ink;
    if ((RopUsesPattern(fg) || RopUsesPattern(bg)) && !MakeInk(pbo, pptlBrushOrg, b, SurfacePalette(pso), ink))
        return FALSE;
    std::vector<RECTL> rects;
    if (!ClipRects(pco, Bounds(b), rects)) return FALSE;
    Painter painter(b, ink, fg, bg);
    for (const RECTL &r : rects) painter.rect(r);
    return TRUE;
}

}  // extern "C"
