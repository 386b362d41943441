// The front end's documents, pages and drawing: calls go to the driver
// (or the engine) at once, or are kept for the page and drawn band by
// band on a banding surface.

#include <algorithm>
#include <climits>
#include <cmath>

#include "draw.h"
#include "frontend.h"
#include "plat/base.h"
#include "plat/spooler.h"

namespace plat {

using namespace eng;

namespace {

// At 2^30 - 1 the span from -kFar to kFar is 2^31 - 2, so the width of kEverywhere still fits a
// LONG.
constexpr LONG kFar = 0x3FFFFFFF;
const RECTL kEverywhere{-kFar, -kFar, kFar, kFar};

// a + b, held to the 32-bit range.
LONG Add(LONG a, LONG b) { return static_cast<LONG>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX)); }

// Each edge saturates separately, so a rectangle near the limits is cut there instead of wrapping
// to the other side.
RECTL Moved(const RECTL &r, POINTL by) {
    return RECTL{Add(r.left, by.x), Add(r.top, by.y), Add(r.right, by.x), Add(r.bottom, by.y)};
}

POINTL Moved(POINTL p, POINTL by) { return POINTL{Add(p.x, by.x), Add(p.y, by.y)}; }

LONG Sub(LONG a, LONG b) { return static_cast<LONG>(std::clamp<int64_t>(int64_t{a} - b, INT32_MIN, INT32_MAX)); }

// A bitmap holding `r` of a surface (r inside it), locked.
SURFOBJ *CopyRegion(SURFOBJ *src, const RECTL &r, HSURF &h) {
    // On success the caller owns both results, the bitmap in h and the lock on the returned
    // surface; PageOp's destructor gives them back in that order of need, unlock first.
    Bits sb;
    if (!GetBits(src, sb)) return nullptr;
    SIZEL size{r.right - r.left, r.bottom - r.top};
    // The bitmap may start uninitialised because the loop below writes every pixel of it.
    HBITMAP hbm = EngCreateBitmap(size, 0, sb.format, BMF_TOPDOWN | BMF_NOZEROINIT, nullptr);
    if (!hbm) return nullptr;
    h = reinterpret_cast<HSURF>(hbm);
    SURFOBJ *so = EngLockSurface(h);
    Bits db;
    GetBits(so, db);
    // Rows are rounded up to whole bytes: 10 pixels at 24 bits take 30 bytes.
    size_t rowBytes = (static_cast<size_t>(size.cx) * sb.bpp + 7) / 8;
    for (LONG y = 0; y < size.cy; ++y) {
        const BYTE *from = sb.row(r.top + y);
        BYTE *to = db.row(y);
        // The region's left edge may fall inside a byte at 1 and 4 bits per pixel, so those depths
        // are shifted or copied pixel by pixel. Deeper formats start on a byte: left 5 at 24 bits
        // per pixel begins at byte 15.
        if (sb.bpp == 1) {
            ShiftBits(from, r.left, to, 0, size.cx);
        } else if (sb.bpp == 4) {
            for (LONG x = 0; x < size.cx; ++x) SetPixel(db, x, y, GetPixel(sb, r.left + x, r.top + y));
        } else {
            std::memcpy(to, from + static_cast<size_t>(r.left) * (sb.bpp / 8), rowBytes);
        }
    }
    // The copy means what the original meant.
    {
        std::lock_guard lock(Lock());
        Surface *s = SurfaceOf(src);
        Surface *d = SurfaceOf(so);
        if (s && d && s->so.hdev) {
            d->so.hdev = s->so.hdev;
            d->so.dhpdev = s->so.dhpdev;
        }
    }
    return so;
}

}  // namespace

// ---------------------------------------------------------------------------
// A kept drawing call: copies of everything it was given, in page
// coordinates.

struct PageOp {
    // The kind decides which of the fields below are meaningful and which Do function Replay
    // calls.
    enum Kind { Blt, Stretch, Copy, Fill, Stroke, StrokeFill, PaintIt, Text } kind = Blt;
    // Replay skips bands that this rectangle does not touch, so it may be too large but must not
    // be too small.
    RECTL bounds = kEverywhere;  // page pixels it may change
    CLIPOBJ *clip = nullptr;     // NULL: no clip
    HSURF src = nullptr, mask = nullptr;
    SURFOBJ *srcSo = nullptr, *maskSo = nullptr;
    // This may point at plainXlate in the same object, just as la.pstyle may point into styles.
    // The ops are therefore held by unique_ptr and never copied or moved.
    XLATEOBJ *xlate = nullptr;   // the engine's copy, or plainXlate
    XLATEOBJ plainXlate{};
    std::vector<ULONG> plainTable;
    // For text these are the foreground and opaque brushes, for StrokeFill the stroke and fill
    // brushes; the other kinds use the first one.
    BRUSHOBJ *brush = nullptr, *brush2 = nullptr;
    PATHOBJ *path = nullptr;
    XFORMOBJ *xform = nullptr;
    LINEATTRS la{};
    std::vector<FLOAT_LONG> styles;
    COLORADJUSTMENT ca{};
    bool hasCa = false;
    POINTL htOrg{};
    bool hasHtOrg = false;
    RECTL rect{}, srcRect{};
    POINTL srcOrg{}, maskOrg{}, brushOrg{};
    bool hasSrcOrg = false, hasMaskOrg = false;
    ROP4 rop = 0;
    ULONG mode = 0;
    MIX mix = 0;
    FLONG options = 0;
    // Text: the font, the laid-out string and its opaque rectangle.
    std::shared_ptr<const Font> font;
    TextRun run;
    bool hasOpaque = false;

    // This also cleans up half-filled ops, since a drawing method that fails midway simply drops
    // its op. Surfaces are unlocked before they are deleted, and plainXlate is left alone because
    // it is part of the op.
    ~PageOp() {
        if (clip) EngDeleteClip(clip);
        for (auto [so, h] : {std::pair{srcSo, src}, std::pair{maskSo, mask}}) {
            if (so) EngUnlockSurface(so);
            if (h) EngDeleteSurface(h);
        }
        if (xlate && xlate != &plainXlate) DeleteXlate(xlate);
        DeleteBrush(brush);
        DeleteBrush(brush2);
        if (path) EngDeletePath(path);
        DeleteXform(xform);
    }

    // The bounds must be set before this call, because the clip's bounds are cut into them. A
    // trivial clip counts as none. A clip that misses the bounds leaves an empty rectangle, so the
    // op has nothing to draw.
    bool keepClip(CLIPOBJ *pco) {
        if (!pco || pco->iDComplexity == DC_TRIVIAL) return true;
        clip = CreateClipIntersection(pco, kEverywhere, POINTL{0, 0});
        if (!clip) return false;
        if (!Intersect(bounds, clip->rclBounds, bounds)) bounds = RECTL{0, 0, 0, 0};
        return true;
    }

    bool keepXlate(XLATEOBJ *pxlo) {
        if (!pxlo) return true;
        // For one of the engine's own translations a new object is built from its two ends, so the
        // op does not depend on the caller's object after the call returns.
        if (Xlate *x = AsXlate(pxlo)) {
            xlate = NewXlate(x->src, x->dst);
            return true;
        }
        // A translation of the caller's own: its public fields.
        plainXlate = *pxlo;
        // Tables of up to 65536 entries are copied and the copy is pointed at them. In other cases
        // the pointer and the count are cleared together, so the kept object never refers to the
        // caller's memory.
        if (pxlo->pulXlate && pxlo->cEntries && pxlo->cEntries <= 65536) {
            plainTable.assign(pxlo->pulXlate, pxlo->pulXlate + pxlo->cEntries);
            plainXlate.pulXlate = plainTable.data();
        } else {
            plainXlate.pulXlate = nullptr;
            plainXlate.cEntries = 0;
        }
        xlate = &plainXlate;
        return true;
    }

    // A null brush is legal and stays null; false means that copying an actual brush failed.
    bool keepBrush(BRUSHOBJ *pbo, SURFOBJ *target, BRUSHOBJ *&to) {
        if (!pbo) return true;
        to = CopyBrush(pbo, target);
        return to != nullptr;
    }

    bool keepLineAttrs(const LINEATTRS *p) {
        if (!p) return false;
        la = *p;
        // The style array belongs to the caller, so it is copied and la.pstyle is pointed at the
        // copy. More than 4096 entries are refused. A missing or empty array clears both fields,
        // so the count and the pointer agree.
        if (p->cstyle && p->pstyle) {
            if (p->cstyle > 4096) return false;
            styles.assign(p->pstyle, p->pstyle + p->cstyle);
            la.pstyle = styles.data();
        } else {
            la.cstyle = 0;
            la.pstyle = nullptr;
        }
        return true;
    }

    // The result is true even when no transform is kept. The stroke is then replayed with a null
    // XFORMOBJ.
    bool keepXform(XFORMOBJ *pxo) {
        XFORML m;
        if (pxo && AsXform(pxo) && XFORMOBJ_iGetXform(pxo, &m) != 0xFFFFFFFF) xform = CreateXform(m);
        return true;
    }

    // The pixels a path may reach, `extra` pixels beyond its points.
    void pathBounds(double extra) {
        // Path coordinates are 28.4 fixed point, so the shift by 4 rounds down to whole pixels.
        // With extra 0 the margin e is 2: edges 165 and 325, or 10.3 and 20.3 pixels, give left 10
        // - 2 = 8 and right 20 + 1 + 2 = 23. Capping extra at a million keeps the conversion to
        // LONG in range.
        RECTFX b;
        PATHOBJ_vGetBounds(path, &b);
        LONG e = static_cast<LONG>(std::min(std::ceil(extra), 1e6)) + 2;
        bounds = RECTL{(b.xLeft >> 4) - e, (b.yTop >> 4) - e, (b.xRight >> 4) + 1 + e, (b.yBottom >> 4) + 1 + e};
    }
};

// The link is shared with realized device fonts, which can outlive this state, so they reach it
// through the link and not directly.
PrinterDC::State::State() : fontLink(std::make_shared<eng::DcLink>()) { fontLink->st = this; }

// Clearing the pointer under the link's own mutex makes teardown wait for anyone holding that
// mutex, and later users find null.
PrinterDC::State::~State() {
    std::lock_guard lock(fontLink->mu);
    fontLink->st = nullptr;
}

namespace {

// Looks up a driver entry point. With a nonzero hook flag the surface must also have asked for
// that call, otherwise the result is null and the caller falls back. Document, page and banding
// calls pass 0, as no hook flag governs them.
template <class F>
F Entry(const PrinterDC::State &st, ULONG index, FLONG hook) {
    if (hook && !(st.pdev.hooks & hook)) return nullptr;
    return reinterpret_cast<F>(DriverEntry(st, index));
}

// ---------------------------------------------------------------------------
// Calls to the driver, or to the engine where it does not hook them.

BOOL DoBitBlt(const PrinterDC::State &st, SURFOBJ *pso, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *pco,
              XLATEOBJ *pxlo, RECTL *r, POINTL *ps, POINTL *pm, BRUSHOBJ *pbo, POINTL *pb, ROP4 rop) {
    // For bit transfers the driver's answer is final: when the hooked call fails, the engine does
    // not try again. The stretch and copy calls below behave the same way, unlike the path calls.
    if (auto f = Entry<PFN_DrvBitBlt>(st, INDEX_DrvBitBlt, HOOK_BITBLT)) return f(pso, src, mask, pco, pxlo, r, ps, pm, pbo, pb, rop);
    return EngBitBlt(pso, src, mask, pco, pxlo, r, ps, pm, pbo, pb, rop);
}

BOOL DoStretchBlt(const PrinterDC::State &st, SURFOBJ *pso, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *pco,
                  XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *ht, RECTL *d, RECTL *s, POINTL *pm, ULONG mode) {
    if (auto f = Entry<PFN_DrvStretchBlt>(st, INDEX_DrvStretchBlt, HOOK_STRETCHBLT))
        return f(pso, src, mask, pco, pxlo, pca, ht, d, s, pm, mode);
    return EngStretchBlt(pso, src, mask, pco, pxlo, pca, ht, d, s, pm, mode);
}

BOOL DoCopyBits(const PrinterDC::State &st, SURFOBJ *pso, SURFOBJ *src, CLIPOBJ *pco, XLATEOBJ *pxlo,
                RECTL *d, POINTL *ps) {
    if (auto f = Entry<PFN_DrvCopyBits>(st, INDEX_DrvCopyBits, HOOK_COPYBITS)) return f(pso, src, pco, pxlo, d, ps);
    return EngCopyBits(pso, src, pco, pxlo, d, ps);
}

BOOL DoFillPath(const PrinterDC::State &st, SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo,
                POINTL *org, MIX mix, FLONG options) {
    // A driver may decline a path it cannot handle by returning FALSE, and the engine then draws
    // it. A device surface gets no engine fill, so there the refusal is the result.
    if (auto f = Entry<PFN_DrvFillPath>(st, INDEX_DrvFillPath, HOOK_FILLPATH))
        if (f(pso, ppo, pco, pbo, org, mix, options)) return TRUE;
    if (IsDeviceSurface(pso)) return FALSE;
    return EngFillPath(pso, ppo, pco, pbo, org, mix, options);
}

BOOL DoStrokePath(const PrinterDC::State &st, SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo,
                  BRUSHOBJ *pbo, POINTL *org, LINEATTRS *la, MIX mix) {
    if (auto f = Entry<PFN_DrvStrokePath>(st, INDEX_DrvStrokePath, HOOK_STROKEPATH))
        if (f(pso, ppo, pco, pxo, pbo, org, la, mix)) return TRUE;
    return EngStrokePath(pso, ppo, pco, pxo, pbo, org, la, mix);
}

BOOL DoStrokeAndFillPath(const PrinterDC::State &st, SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo,
                         BRUSHOBJ *stroke, LINEATTRS *la, BRUSHOBJ *fill, POINTL *org, MIX mix, FLONG options) {
    if (auto f = Entry<PFN_DrvStrokeAndFillPath>(st, INDEX_DrvStrokeAndFillPath, HOOK_STROKEANDFILLPATH))
        if (f(pso, ppo, pco, pxo, stroke, la, fill, org, mix, options)) return TRUE;
    // When the driver does not take the combined call, the interior goes first and the outline
    // second, so the stroke lies on top of the fill. Each half again offers itself to the driver
    // before the engine.
    if (!DoFillPath(st, pso, ppo, pco, fill, org, mix, options)) return FALSE;
    return DoStrokePath(st, pso, ppo, pco, pxo, stroke, org, la, mix);
}

BOOL DoPaint(const PrinterDC::State &st, SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *org, MIX mix) {
    if (auto f = Entry<PFN_DrvPaint>(st, INDEX_DrvPaint, HOOK_PAINT))
        if (f(pso, pco, pbo, org, mix)) return TRUE;
    if (!IsDeviceSurface(pso)) return EngPaint(pso, pco, pbo, org, mix);
    // A device surface: the region as a path the driver fills.
    CLIPOBJ *whole = nullptr;
    // Painting covers the whole clip region. Without a clip, the surface's rectangle is made into
    // one so that there is a region to turn into a path.
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        RECTL all{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
        pco = whole = CreateClip(&all, 1);
    }
    PATHOBJ *path = CLIPOBJ_ppoGetPath(pco);
    BOOL ok = FALSE;
    if (path) {
        // The driver's fill hook is the only way to paint here, so its absence is reported as
        // unsupported.
        auto fill = Entry<PFN_DrvFillPath>(st, INDEX_DrvFillPath, HOOK_FILLPATH);
        ok = fill ? fill(pso, path, pco, pbo, org, mix, FP_ALTERNATEMODE) : FALSE;
        if (!fill) SetLastError(ERROR_NOT_SUPPORTED);
        EngDeletePath(path);
    }
    if (whole) EngDeleteClip(whole);
    return ok;
}

// Text: the driver's DrvTextOut, or the engine's glyph bitmaps.  The
// string's glyphs and rectangles are moved by `off`.
BOOL DoTextOut(const PrinterDC::State &st, SURFOBJ *pso, const Font &font, const TextRun &run, POINTL off,
               CLIPOBJ *pco, BRUSHOBJ *fore, BRUSHOBJ *opaque, const RECTL *opaqueRect, MIX mix) {
    // The run is copied because a kept string is replayed with a different offset in every band;
    // moving the original would add the offsets up.
    std::vector<GLYPHPOS> glyphs = run.glyphs;
    for (GLYPHPOS &g : glyphs) g.ptl = Moved(g.ptl, off);
    std::vector<RECTL> extra = run.extra;
    // The last rectangle ends the list and must stay as it is, so it is not moved. Writing the
    // test as i + 1 < size also keeps an empty list from wrapping around.
    for (size_t i = 0; i + 1 < extra.size(); ++i) extra[i] = Moved(extra[i], off);
    StrObjDesc d;
    // The description points into the local vectors and the run, which all outlive the STROBJ
    // deleted further down.
    d.glyphs = glyphs.data();
    d.count = static_cast<ULONG>(glyphs.size());
    d.chars = run.chars.empty() ? nullptr : run.chars.data();
    d.flAccel = run.accel;
    d.ulCharInc = run.charInc;
    d.rclBkGround = Moved(run.box, off);
    d.codePage = run.codePage;
    STROBJ *str = CreateStrObj(d);
    if (!str) return FALSE;
    RECTL opq = opaqueRect ? Moved(*opaqueRect, off) : RECTL{};
    POINTL org{0, 0};
    // Drivers are always given a clip object.
    CLIPOBJ *trivial = nullptr;
    if (!pco) {
        pco = trivial = EngCreateClip();
        trivial->rclBounds = RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
    }
    BOOL ok;
    if (auto f = Entry<PFN_DrvTextOut>(st, INDEX_DrvTextOut, HOOK_TEXTOUT)) {
        ok = f(pso, str, font.fontObj(), pco, extra.data(), opaqueRect ? &opq : nullptr, fore, opaque, &org, mix);
    } else {
        ok = EngTextOut(pso, str, font.fontObj(), pco, extra.data(), opaqueRect ? &opq : nullptr, fore, opaque, &org,
                        mix);
    }
    // Both temporary objects are released whatever the drawing call returned.
    DeleteStrObj(str);
    if (trivial) EngDeleteClip(trivial);
    return ok;
}

// ---------------------------------------------------------------------------
// Replay of a kept call in one band.

BOOL Replay(const PrinterDC::State &st, SURFOBJ *pso, PageOp &op, POINTL org) {
    // The band is the surface's rectangle placed on the page, and off turns page coordinates into
    // band coordinates. With a surface 256 rows high and org.y 512, the band covers rows 512 to
    // 768, and an op on rows 600 to 620 lands on rows 88 to 108. An op outside the band counts as
    // success.
    RECTL band{org.x, org.y, Add(org.x, pso->sizlBitmap.cx), Add(org.y, pso->sizlBitmap.cy)}, area;
    if (!Intersect(op.bounds, band, area)) return TRUE;
    POINTL off{-org.x, -org.y};
    if (op.kind == PageOp::Text) {
        // Text is given whole to every band it reaches, under its own clip
        // only: the engine's glyph bitmaps stop at the band's edges anyway,
        // and a driver that prints text itself prints each glyph once, in
        // one band (its own choice), never cut at a band edge.
        CLIPOBJ *own = op.clip ? CreateClipIntersection(op.clip, kEverywhere, off) : nullptr;
        // A null result is an error only when there was a clip to move; otherwise null simply
        // means unclipped.
        if (op.clip && !own) return FALSE;
        BOOL ok = DoTextOut(st, pso, *op.font, op.run, off, own, op.brush, op.brush2,
                            op.hasOpaque ? &op.rect : nullptr, op.mix);
        if (own) EngDeleteClip(own);
        return ok;
    }
    // Calls wholly inside the band keep a trivial clip.
    CLIPOBJ *clip;
    RECTL inside;
    // An op without a clip whose bounds come through the intersection unchanged lies entirely in
    // this band. Rows 600 to 620 do so in the band from 512 to 768, while rows 760 to 780 do not
    // and take the clipping branch.
    bool whole = !op.clip && Intersect(op.bounds, band, inside) && inside.left == op.bounds.left &&
                 inside.top == op.bounds.top && inside.right == op.bounds.right && inside.bottom == op.bounds.bottom;
    if (whole) {
        clip = EngCreateClip();
        // Moving the band by its own negated origin gives the surface's rectangle, starting at (0,
        // 0).
        clip->rclBounds = Moved(band, off);
    } else {
        // Here op.clip may be null, when the op merely crosses the band's edge; the clip then
        // comes from the band alone.
        clip = CreateClipIntersection(op.clip, band, off);
        if (!clip) return FALSE;
        // The bounding rectangles can overlap although the clip region itself has nothing in this
        // band. That is no failure, so the driver is not called.
        if (clip->iDComplexity == DC_RECT && Empty(clip->rclBounds)) {
            EngDeleteClip(clip);
            return TRUE;
        }
    }
    // The brush origin shifts with the band, so a pattern continues without a seam from one band
    // to the next.
    POINTL brushOrg = Moved(op.brushOrg, off);
    BOOL ok = TRUE;
    switch (op.kind) {
    case PageOp::Blt: {
        // Only the target moves with the band. The source and mask origins count in their own
        // surfaces and stay the same. The moved rectangle is a local copy, as op.rect is needed
        // again for the next band.
        RECTL r = Moved(op.rect, off);
        ok = DoBitBlt(st, pso, op.srcSo, op.maskSo, clip, op.xlate, &r, op.hasSrcOrg ? &op.srcOrg : nullptr,
                      op.hasMaskOrg ? &op.maskOrg : nullptr, op.brush, &brushOrg, op.rop);
        break;
    }
    case PageOp::Copy: {
        RECTL r = Moved(op.rect, off);
        ok = DoCopyBits(st, pso, op.srcSo, clip, op.xlate, &r, &op.srcOrg);
        break;
    }
    case PageOp::Stretch: {
        // The whole target rectangle is passed, even the part outside the band, because cutting it
        // would change the scale; the clip does the cutting.
        RECTL r = Moved(op.rect, off);
        ok = DoStretchBlt(st, pso, op.srcSo, op.maskSo, clip, op.xlate, op.hasCa ? &op.ca : nullptr,
                          op.hasHtOrg ? &op.htOrg : nullptr, &r, &op.srcRect, op.hasMaskOrg ? &op.maskOrg : nullptr,
                          op.mode);
        break;
    }
    case PageOp::Fill:
    case PageOp::Stroke:
    case PageOp::StrokeFill: {
        // The path is copied afresh for each band with that band's offset, so the page coordinates
        // in op.path stay untouched.
        PATHOBJ *path = CopyPath(op.path, off);
        if (!path) {
            ok = FALSE;
            break;
        }
        if (op.kind == PageOp::Fill)
            ok = DoFillPath(st, pso, path, clip, op.brush, &brushOrg, op.mix, op.options);
        else if (op.kind == PageOp::Stroke)
            ok = DoStrokePath(st, pso, path, clip, op.xform, op.brush, &brushOrg, &op.la, op.mix);
        else
            ok = DoStrokeAndFillPath(st, pso, path, clip, op.xform, op.brush, &op.la, op.brush2, &brushOrg, op.mix,
                                     op.options);
        EngDeletePath(path);
        break;
    }
    case PageOp::PaintIt:
        ok = DoPaint(st, pso, clip, op.brush, &brushOrg, op.mix);
        break;
    // Text has returned above; the case only completes the switch.
    case PageOp::Text:
        break;
    }
    EngDeleteClip(clip);
    return ok;
}

// Draws the kept page band by band.
BOOL Band(PrinterDC::State &st) {
    // The driver sets the pace: DrvStartBanding gives the first origin, and DrvNextBand takes the
    // finished band and gives the next. Each op is drawn again in every band it touches, in the
    // order in which it was recorded.
    SURFOBJ *pso = st.pdev.pso;
    auto start = Entry<PFN_DrvStartBanding>(st, INDEX_DrvStartBanding, 0);
    auto next = Entry<PFN_DrvNextBand>(st, INDEX_DrvNextBand, 0);
    if (!start || !next) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    POINTL org{0, 0};
    if (!start(pso, &org)) return FALSE;
    // Every band is at least a row: more bands than rows (and two to spare)
    // means the driver never ends the page.
    LONG pageRows = std::max<LONG>(static_cast<LONG>(std::min<ULONG>(st.pdev.gdi.ulVertRes, 1u << 24)),
                                   pso->sizlBitmap.cy);
    BOOL ok = TRUE;
    // An x of -1 from the driver ends the page. If the first call already gives it, no band is
    // drawn.
    for (LONG bands = 0; org.x != -1; ++bands) {
        // The limit lets through pageRows + 3 bands. With 3300 rows, the counter values 0 to 3302
        // pass and 3303 stops the loop with an error.
        if (bands > pageRows + 2) {
            SetLastError(ERROR_INVALID_DATA);
            ok = FALSE;
            break;
        }
        // The origin must be set before the ops are drawn, since the engine anchors its halftone
        // pattern to the page by it.
        SetPageOrigin(pso, org);
        // A failed op marks the page as failed, but the remaining ops and bands are still drawn.
        for (auto &op : st.ops)
            if (!Replay(st, pso, *op, org)) ok = FALSE;
        if (st.bandHook) st.bandHook(pso, org);
        if (!next(pso, &org)) {
            ok = FALSE;
            break;
        }
    }
    // Every way out of the loop passes here, so drawing outside a band finds the origin at (0, 0)
    // again.
    SetPageOrigin(pso, POINTL{0, 0});
    return ok;
}

}  // namespace

// Shared by AbortDoc and the destructor. Kept ops are dropped undrawn, then the driver hears of
// the abort while its surface still exists, and last the spooler job is aborted if the context
// started it.
void AbortOpenDocument(PrinterDC::State &st) {
    if (!st.inDoc || !st.pdev.pso) return;
    st.ops.clear();
    st.inPage = false;
    if (auto f = Entry<PFN_DrvEndDoc>(st, INDEX_DrvEndDoc, 0)) f(st.pdev.pso, ED_ABORTDOC);
    if (st.ownsJob) AbortPrinter(st.hPrinter);
    st.ownsJob = false;
    st.inDoc = false;
}

// ---------------------------------------------------------------------------
// Documents and pages.

BOOL PrinterDC::StartDoc(const WCHAR *docName, DWORD jobId, const WCHAR *outputFile) {
    State &st = *s_;
    // An information context has no surface, so it cannot start a document.
    if (!st.valid || !st.pdev.pso) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (st.inDoc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string name = docName ? docName : u"";
    // For a printer opened by name the context starts its own spooler job, and that job's number
    // replaces the jobId argument. With a caller's printer handle, jobId is passed on as given and
    // the job stays the caller's.
    if (st.ownsPrinter) {
        std::u16string out = outputFile ? outputFile : u"";
        std::u16string raw = u"RAW";
        // The structure takes writable strings, so it is given the local copies. A null output
        // file stays null and is not turned into an empty name.
        DOC_INFO_1W di{name.data(), outputFile ? out.data() : nullptr, raw.data()};
        jobId = StartDocPrinterW(st.hPrinter, 1, reinterpret_cast<LPBYTE>(&di));
        if (!jobId) return FALSE;
        st.ownsJob = true;
    }
    if (auto f = Entry<PFN_DrvStartDoc>(st, INDEX_DrvStartDoc, 0)) {
        SetLastError(ERROR_SUCCESS);
        if (!f(st.pdev.pso, docName ? name.data() : nullptr, jobId)) {
            DWORD err = GetLastError();
            // If the driver refuses the document, a job started above must not be left open. The
            // driver's error was saved first, because AbortPrinter may change it.
            if (st.ownsJob) AbortPrinter(st.hPrinter);
            st.ownsJob = false;
            SetLastError(err ? err : ERROR_NOT_SUPPORTED);
            return FALSE;
        }
    }
    // The document counts as open only after both the spooler and the driver have accepted it, so
    // a failed StartDoc can be repeated.
    st.jobId = jobId;
    st.inDoc = true;
    return TRUE;
}

// Needs an open document and no open page. The page flag is set only when the driver agrees, so
// EndPage is never owed for a page that was refused.
BOOL PrinterDC::StartPage() {
    State &st = *s_;
    if (!st.valid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!st.inDoc) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return FALSE;
    }
    if (st.inPage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    st.ops.clear();
    if (auto f = Entry<PFN_DrvStartPage>(st, INDEX_DrvStartPage, 0)) {
        SetLastError(ERROR_SUCCESS);
        if (!f(st.pdev.pso)) {
            if (!GetLastError()) SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
    }
    st.inPage = true;
    return TRUE;
}

BOOL PrinterDC::EndPage() {
    State &st = *s_;
    if (!st.valid || !st.inPage) {
        SetLastError(st.valid ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The page counts as closed whatever follows. After a failure the caller can start another
    // page or end the document.
    st.inPage = false;
    BOOL ok;
    SetLastError(ERROR_SUCCESS);
    if (st.pdev.banding) {
        // On a banding surface nothing has been drawn until this point; the kept ops now reach the
        // driver band by band.
        ok = Band(st);
    } else {
        // A whole surface already holds the page, so the hook sees it once, at origin (0, 0),
        // before it is sent.
        if (st.bandHook) st.bandHook(st.pdev.pso, POINTL{0, 0});
        auto f = Entry<PFN_DrvSendPage>(st, INDEX_DrvSendPage, 0);
        // A driver without DrvSendPage has nothing more to do here, and that counts as success.
        ok = f ? f(st.pdev.pso) : TRUE;
    }
    // The ops hold locked bitmaps, brushes and fonts, so they are freed now and not at the next
    // StartPage.
    st.ops.clear();
    if (!ok && !GetLastError()) SetLastError(ERROR_NOT_SUPPORTED);
    return ok;
}

BOOL PrinterDC::EndDoc() {
    State &st = *s_;
    if (!st.valid || !st.inDoc) {
        SetLastError(st.valid ? ERROR_SPL_NO_STARTDOC : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A page still open is ended first. Its error is remembered, and the driver and the spooler
    // are closed down even if it failed.
    BOOL ok = st.inPage ? EndPage() : TRUE;
    DWORD err = ok ? ERROR_SUCCESS : GetLastError();
    if (auto f = Entry<PFN_DrvEndDoc>(st, INDEX_DrvEndDoc, 0)) {
        SetLastError(ERROR_SUCCESS);
        if (!f(st.pdev.pso, 0)) {
            ok = FALSE;
            // The first error is the one reported; later ones only fill in when none has been
            // recorded yet.
            if (!err) err = GetLastError() ? GetLastError() : ERROR_NOT_SUPPORTED;
        }
    }
    // A document the driver could not end is cut short: no job.
    if (st.ownsJob && !ok) {
        AbortPrinter(st.hPrinter);
    } else if (st.ownsJob && !EndDocPrinter(st.hPrinter)) {
        ok = FALSE;
        if (!err) err = GetLastError();
    }
    // The flags are cleared on failure too, so the document is over in every case and EndDoc
    // cannot be repeated for it.
    st.ownsJob = false;
    st.inDoc = false;
    // The calls in between may have changed the last error, so the remembered one is put back.
    if (!ok) SetLastError(err);
    return ok;
}

BOOL PrinterDC::AbortDoc() {
    State &st = *s_;
    if (!st.valid || !st.inDoc) {
        SetLastError(st.valid ? ERROR_SPL_NO_STARTDOC : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    AbortOpenDocument(st);
    return TRUE;
}

bool PrinterDC::inDocument() const { return s_->inDoc; }
bool PrinterDC::inPage() const { return s_->inPage; }
DWORD PrinterDC::jobId() const { return s_->jobId; }
// The hook replaces any earlier one. It runs after the drawing of each band, or once per page on a
// surface that does not band.
void PrinterDC::SetBandHook(BandHook hook) { s_->bandHook = std::move(hook); }

BRUSHOBJ *PrinterDC::CreateBrush(const BrushDesc &desc) {
    if (!s_->valid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The qualifier is needed because the plain name would find this member function. The brush is
    // made for the surface of the current PDEV.
    return plat::CreateBrush(desc, s_->pdev.pso);
}

XLATEOBJ *PrinterDC::CreateXlate(ULONG srcFormat, HPALETTE srcPalette) {
    if (!s_->valid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return plat::CreateXlate(srcFormat, srcPalette, s_->pdev.pso);
}

// ---------------------------------------------------------------------------
// Drawing.

namespace {

// The gate every drawing method passes first. Inside a page drawing is allowed; in a document but
// between pages it depends on banding; outside a document it is refused with
// ERROR_SPL_NO_STARTDOC.
bool Drawing(const PrinterDC::State &st) {
    if (!st.valid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Between the pages of a document a surface that is drawn whole takes
    // drawing at once: a driver may draw pages of its own there (the
    // journal recorder's instruction pages).  A banding surface keeps its
    // calls for a page, so it needs one.
    if (!st.inPage && !(st.inDoc && !st.pdev.banding)) {
        SetLastError(st.inDoc ? ERROR_INVALID_PARAMETER : ERROR_SPL_NO_STARTDOC);
        return false;
    }
    return true;
}

bool Fail(DWORD err) {
    SetLastError(err);
    return false;
}

// The source part a blt reads, copied; false when it reads nothing (or
// with the last error set when the copy fails).
bool KeepSource(PageOp &op, SURFOBJ *src, RECTL want, bool &none) {
    // srcOrg and srcRect must be set before this call, because they are rebased here. On success
    // either op.srcSo holds the copy or none is true.
    none = false;
    Bits sb;
    if (!GetBits(src, sb)) return false;
    RECTL r;
    // Only the readable part is copied. Asking for (30, 20) to (130, 70) of a 100 by 100 source
    // copies (30, 20) to (100, 70), a bitmap of 70 by 50, and a srcOrg of (30, 20) becomes (0, 0).
    if (!Intersect(Ordered(want), RECTL{0, 0, sb.cx, sb.cy}, r)) {
        none = true;
        return true;
    }
    op.srcSo = CopyRegion(src, r, op.src);
    if (!op.srcSo) return false;
    // Source coordinates now count from the copy's corner.
    op.srcOrg = Moved(op.srcOrg, POINTL{-r.left, -r.top});
    op.srcRect = Moved(op.srcRect, POINTL{-r.left, -r.top});
    return true;
}

// The mask is copied whole from its corner, so maskOrg needs no rebasing as the source origin
// does.
bool KeepMask(PageOp &op, SURFOBJ *mask) {
    Bits mb;
    if (!GetBits(mask, mb)) return false;
    op.maskSo = CopyRegion(mask, RECTL{0, 0, mb.cx, mb.cy}, op.mask);
    return op.maskSo != nullptr;
}

}  // namespace

// A surface drawn whole takes the call at once with the caller's objects. A banding one records
// copies, because the caller may free or reuse its objects before EndPage replays the call;
// success then means recorded, and drawing errors show up in EndPage.
BOOL PrinterDC::BitBlt(SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclTrg,
                       POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush, ROP4 rop4) {
    State &st = *s_;
    if (!Drawing(st)) return FALSE;
    if (!prclTrg) return Fail(ERROR_INVALID_PARAMETER);
    SURFOBJ *pso = st.pdev.pso;
    if (!st.pdev.banding)
        return DoBitBlt(st, pso, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    auto op = std::make_unique<PageOp>();
    op->kind = PageOp::Blt;
    // The rectangle is kept as given, while the bounds are the ordered form that the band test
    // needs.
    op->rect = *prclTrg;
    op->bounds = Ordered(*prclTrg);
    op->rop = rop4;
    op->brushOrg = pptlBrush ? *pptlBrush : POINTL{0, 0};
    if (psoSrc && pptlSrc) {
        RECTL o = Ordered(*prclTrg);
        op->srcOrg = *pptlSrc;
        op->hasSrcOrg = true;
        bool none;
        // The source area is the target's size placed at the source point: a target from (10, 10)
        // to (110, 60) with source point (5, 5) reads (5, 5) to (105, 55). The saturating Sub and
        // Add keep extreme coordinates from wrapping.
        RECTL want{pptlSrc->x, pptlSrc->y, Add(pptlSrc->x, Sub(o.right, o.left)), Add(pptlSrc->y, Sub(o.bottom, o.top))};
        if (!KeepSource(*op, psoSrc, want, none)) return FALSE;
        // A source with no pixels there: nothing the source reaches is drawn.
        if (none && (RopUsesSource(rop4 & 0xFF) || RopUsesSource((rop4 >> 8) & 0xFF))) return TRUE;
    }
    if (psoMask) {
        if (!KeepMask(*op, psoMask)) return FALSE;
        op->maskOrg = pptlMask ? *pptlMask : POINTL{0, 0};
        op->hasMaskOrg = true;
    }
    // Nothing reaches st.ops until every copy has succeeded, so a failure leaves the recorded page
    // as it was.
    if (!op->keepClip(pco) || !op->keepXlate(pxlo) || !op->keepBrush(pbo, pso, op->brush)) return FALSE;
    st.ops.push_back(std::move(op));
    return TRUE;
}

// Recorded like BitBlt, but with a source rectangle instead of a point, and with copies of the
// optional colour adjustment and halftone origin. The has flags let Replay pass null again where
// the caller did.
BOOL PrinterDC::StretchBlt(SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo, COLORADJUSTMENT *pca,
                           POINTL *pptlHTOrg, RECTL *prclDest, RECTL *prclSrc, POINTL *pptlMask, ULONG iMode) {
    State &st = *s_;
    if (!Drawing(st)) return FALSE;
    if (!psoSrc || !prclDest || !prclSrc) return Fail(ERROR_INVALID_PARAMETER);
    SURFOBJ *pso = st.pdev.pso;
    if (!st.pdev.banding)
        return DoStretchBlt(st, pso, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
    auto op = std::make_unique<PageOp>();
    op->kind = PageOp::Stretch;
    op->rect = *prclDest;
    op->bounds = Ordered(*prclDest);
    op->srcRect = *prclSrc;
    op->mode = iMode;
    if (pca) op->ca = *pca, op->hasCa = true;
    if (pptlHTOrg) op->htOrg = *pptlHTOrg, op->hasHtOrg = true;
    bool none;
    // The source bitmap is cut to its readable part, but srcRect is only shifted and keeps its
    // full size. It may therefore reach beyond the copy, which keeps the scale as the caller asked
    // for it.
    if (!KeepSource(*op, psoSrc, *prclSrc, none)) return FALSE;
    if (none) return TRUE;
    if (psoMask) {
        if (!KeepMask(*op, psoMask)) return FALSE;
        op->maskOrg = pptlMask ? *pptlMask : POINTL{0, 0};
        op->hasMaskOrg = true;
    }
    if (!op->keepClip(pco) || !op->keepXlate(pxlo)) return FALSE;
    st.ops.push_back(std::move(op));
    return TRUE;
}

// Here the source, the target and the source point are all required, so Replay can pass the source
// origin without a has flag.
BOOL PrinterDC::CopyBits(SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest, POINTL *pptlSrc) {
    State &st = *s_;
    if (!Drawing(st)) return FALSE;
    if (!psoSrc || !prclDest || !pptlSrc) return Fail(ERROR_INVALID_PARAMETER);
    SURFOBJ *pso = st.pdev.pso;
    if (!st.pdev.banding) return DoCopyBits(st, pso, psoSrc, pco, pxlo, prclDest, pptlSrc);
    auto op = std::make_unique<PageOp>();
    op->kind = PageOp::Copy;
    op->rect = *prclDest;
    op->bounds = Ordered(*prclDest);
    op->srcOrg = *pptlSrc;
    op->hasSrcOrg = true;
    RECTL o = Ordered(*prclDest);
    bool none;
    RECTL want{pptlSrc->x, pptlSrc->y, Add(pptlSrc->x, Sub(o.right, o.left)), Add(pptlSrc->y, Sub(o.bottom, o.top))};
    if (!KeepSource(*op, psoSrc, want, none)) return FALSE;
    // With no readable source pixels there is nothing to copy, and the call succeeds without
    // recording an op.
    if (none) return TRUE;
    if (!op->keepClip(pco) || !op->keepXlate(pxlo)) return FALSE;
    st.ops.push_back(std::move(op));
    return TRUE;
}

namespace {

// How far a stroke reaches beyond its points, in pixels.
double StrokeReach(const LINEATTRS &la, XFORMOBJ *pxo) {
    // A cosmetic line is thin whatever the transform, so one pixel is enough.
    if (!(la.fl & LA_GEOMETRIC)) return 1;
    double w = la.elWidth.e;
    XFORML m;
    // The square root of the determinant is the transform's mean scale. Width 10 under a scale of
    // 2 both ways has determinant 4 and becomes 20 pixels.
    if (pxo && XFORMOBJ_iGetXform(pxo, &m) != 0xFFFFFFFF)
        w *= std::sqrt(std::fabs(static_cast<double>(m.eM11) * m.eM22 - static_cast<double>(m.eM12) * m.eM21));
    // An overflowed, undefined or negative width falls back to 0, which leaves the one pixel
    // margin.
    if (!std::isfinite(w) || w < 0) w = 0;
    // A mitred corner can reach out by half the width times the miter limit. For 20 pixels and
    // limit 10 the reach is 20 / 2 * 10 + 1 = 101; with another join it is 20 / 2 * 1.5 + 1 = 16.
    double miter = la.iJoin == JOIN_MITER ? std::max<double>(la.eMiterLimit, 1.5) : 1.5;
    return w / 2 * miter + 1;
}

}  // namespace

// On a banding surface the path is copied in page coordinates, and its own points give the bounds,
// since a fill does not spread beyond them.
BOOL PrinterDC::FillPath(PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix, FLONG flOptions) {
    State &st = *s_;
    if (!Drawing(st)) return FALSE;
    if (!ppo) return Fail(ERROR_INVALID_PARAMETER);
    SURFOBJ *pso = st.pdev.pso;
    if (!st.pdev.banding) return DoFillPath(st, pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    auto op = std::make_unique<PageOp>();
    op->kind = PageOp::Fill;
    op->path = CopyPath(ppo, POINTL{0, 0});
    if (!op->path) return FALSE;
    // The bounds are read from op->path, so the copy has to exist by now, and keepClip has to come
    // later to narrow them.
    op->pathBounds(0);
    op->mix = mix;
    op->options = flOptions;
    op->brushOrg = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
    if (!op->keepClip(pco) || !op->keepBrush(pbo, pso, op->brush)) return FALSE;
    st.ops.push_back(std::move(op));
    return TRUE;
}

BOOL PrinterDC::StrokePath(PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo, POINTL *pptlBrushOrg,
                           LINEATTRS *plineattrs, MIX mix) {
    State &st = *s_;
    if (!Drawing(st)) return FALSE;
    if (!ppo || !plineattrs) return Fail(ERROR_INVALID_PARAMETER);
    SURFOBJ *pso = st.pdev.pso;
    if (!st.pdev.banding) return DoStrokePath(st, pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
    auto op = std::make_unique<PageOp>();
    op->kind = PageOp::Stroke;
    op->path = CopyPath(ppo, POINTL{0, 0});
    if (!op->path || !op->keepLineAttrs(plineattrs)) return Fail(ERROR_INVALID_PARAMETER);
    // The reach is measured with the caller's transform, which keepXform copies only afterwards.
    // Bounds without the pen's width would lose the edge of a wide line in a neighbouring band.
    op->pathBounds(StrokeReach(*plineattrs, pxo));
    op->mix = mix;
    op->brushOrg = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
    if (!op->keepClip(pco) || !op->keepXform(pxo) || !op->keepBrush(pbo, pso, op->brush)) return FALSE;
    st.ops.push_back(std::move(op));
    return TRUE;
}

BOOL PrinterDC::StrokeAndFillPath(PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pboStroke,
                                  LINEATTRS *plineattrs, BRUSHOBJ *pboFill, POINTL *pptlBrushOrg, MIX mixFill,
                                  FLONG flOptions) {
    State &st = *s_;
    if (!Drawing(st)) return FALSE;
    if (!ppo || !plineattrs) return Fail(ERROR_INVALID_PARAMETER);
    SURFOBJ *pso = st.pdev.pso;
    if (!st.pdev.banding)
        return DoStrokeAndFillPath(st, pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill,
                                   flOptions);
    auto op = std::make_unique<PageOp>();
    op->kind = PageOp::StrokeFill;
    op->path = CopyPath(ppo, POINTL{0, 0});
    if (!op->path || !op->keepLineAttrs(plineattrs)) return Fail(ERROR_INVALID_PARAMETER);
    // The stroke's reach also covers the fill, as the interior lies within the outline.
    op->pathBounds(StrokeReach(*plineattrs, pxo));
    op->mix = mixFill;
    op->options = flOptions;
    op->brushOrg = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
    // The stroke brush goes into brush and the fill brush into brush2; Replay hands them out in
    // the same way.
    if (!op->keepClip(pco) || !op->keepXform(pxo) || !op->keepBrush(pboStroke, pso, op->brush) ||
        !op->keepBrush(pboFill, pso, op->brush2))
        return FALSE;
    st.ops.push_back(std::move(op));
    return TRUE;
}

// The op keeps its initial bounds of kEverywhere, narrowed only by a clip. Without a clip it is
// therefore replayed in every band and fills the whole page.
BOOL PrinterDC::Paint(CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix) {
    State &st = *s_;
    if (!Drawing(st)) return FALSE;
    SURFOBJ *pso = st.pdev.pso;
    if (!st.pdev.banding) return DoPaint(st, pso, pco, pbo, pptlBrushOrg, mix);
    auto op = std::make_unique<PageOp>();
    op->kind = PageOp::PaintIt;
    op->mix = mix;
    op->brushOrg = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
    if (!op->keepClip(pco) || !op->keepBrush(pbo, pso, op->brush)) return FALSE;
    st.ops.push_back(std::move(op));
    return TRUE;
}

namespace {

// A laid-out string in one font: to the driver now, or kept for every
// band.
BOOL TextOutRun(PrinterDC::State &st, const Font &font, TextRun &run, CLIPOBJ *pco, BRUSHOBJ *fore,
                BRUSHOBJ *opaque, const RECTL *opaqueRect, MIX mix) {
    SURFOBJ *pso = st.pdev.pso;
    if (!st.pdev.banding) return DoTextOut(st, pso, font, run, POINTL{0, 0}, pco, fore, opaque, opaqueRect, mix);
    auto op = std::make_unique<PageOp>();
    op->kind = PageOp::Text;
    // The op shares ownership of the font until the page is replayed. A font not held by a
    // shared_ptr gives null here and is refused, since it could vanish before then.
    op->font = font.weak_from_this().lock();
    if (!op->font) return Fail(ERROR_INVALID_PARAMETER);
    // The bounds are taken from the run before it is moved into the op further down.
    op->bounds = run.reach;
    if (opaqueRect) {
        op->rect = Ordered(*opaqueRect);
        op->hasOpaque = true;
        RECTL &b = op->bounds;
        // The opaque rectangle may be larger than the text, so the bounds grow to hold both;
        // otherwise bands that hold only background would be skipped.
        b = RECTL{std::min(b.left, op->rect.left), std::min(b.top, op->rect.top), std::max(b.right, op->rect.right),
                  std::max(b.bottom, op->rect.bottom)};
    }
    // The caller's run is emptied into the op, so on a banding surface it must not be used after
    // this call.
    op->run = std::move(run);
    op->mix = mix;
    if (!op->keepClip(pco) || !op->keepBrush(fore, pso, op->brush) || !op->keepBrush(opaque, pso, op->brush2))
        return FALSE;
    st.ops.push_back(std::move(op));
    return TRUE;
}

}  // namespace

// The string is laid out once into a run. Characters the font lacks may be split off into a second
// run in a linked font, and each run then goes through TextOutRun by itself.
BOOL PrinterDC::TextOut(const Font &font, POINTL origin, const WCHAR *text, ULONG count, const LONG *dx,
                        FLONG options, CLIPOBJ *pco, BRUSHOBJ *fore, BRUSHOBJ *opaque, const RECTL *opaqueRect,
                        MIX mix) {
    State &st = *s_;
    if (!Drawing(st)) return FALSE;
    TextRun run;
    if (!BuildTextRun(font, origin, text, count, dx, options, run)) return FALSE;
    // The characters a device face lacks go to the driver in its linked
    // TrueType face, a call of their own; the opaque rectangle, the
    // underlines and the strike-outs go with the first call.
    TextRun linked;
    std::shared_ptr<Font> other = SplitLinkedGlyphs(font, run, linked);
    // Without a linked font the run is still whole and one call does it all.
    if (!other) return TextOutRun(st, font, run, pco, fore, opaque, opaqueRect, mix);
    // When every glyph went to the linked font, its call is the first and only one, so it carries
    // the opaque brush and rectangle.
    if (run.glyphs.empty()) return TextOutRun(st, *other, linked, pco, fore, opaque, opaqueRect, mix);
    // A single empty rectangle is just the end of the list, so the second call draws no underline
    // or strike-out again.
    linked.extra.assign(1, RECTL{0, 0, 0, 0});
    // The first run must come first, because its opaque rectangle would otherwise cover the linked
    // glyphs. If it fails, the second call is not made.
    return TextOutRun(st, font, run, pco, fore, opaque, opaqueRect, mix) &&
           TextOutRun(st, *other, linked, pco, fore, nullptr, nullptr, mix);
}


}  // namespace plat
