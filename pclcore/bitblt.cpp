// Bit-block transfers and the raster output of bands and 1-bit sources.
#include "bitblt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core.h"
#include "hpgl.h"
#include "output.h"
#include "pcl/raster.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "primitives.h"
#include "settings_ids.h"

namespace pcl {
namespace {

// ---------------------------------------------------------------------------
// The raster writer's view of the PDEV.

int HostWrite(void *p, DWORD channel, const void *data, DWORD length) {
    return pdlWrite(static_cast<PDEV *>(p), channel, data, length);
}

void HostMoveCursor(void *p, LONG x, LONG y) {
    PDEV *pdev = static_cast<PDEV *>(p);
    MoveCursorXY(pdev, x, y);
    // The raster rows that follow move the printer's cursor.
    pdev->cache.iCursorX = PCL_CACHE_UNKNOWN;
    pdev->cache.iCursorY = PCL_CACHE_UNKNOWN;
}

void HostSelectColour(void *p, DWORD colour) { SelectShade(static_cast<PDEV *>(p), colour); }

void *HostAlloc(void *p, size_t bytes) { return PoolAlloc(static_cast<PDEV *>(p)->lpPool, bytes); }

void HostFree(void *p, void *block) { PoolFree(static_cast<PDEV *>(p)->lpPool, block); }

const RasterHostOps kHostOps = {HostWrite, HostMoveCursor, HostSelectColour, HostAlloc, HostFree};
// Raster printed as it stands, white pixels too: no pattern takes part.
const RasterHostOps kOpaqueHostOps = {HostWrite, HostMoveCursor, nullptr, HostAlloc, HostFree};

void InitRasterState(PDEV *pdev, RasterState *state, const RasterHostOps *ops = &kHostOps) {
    InitRaster(state, ops, pdev, GetPCLData(pdev->lpMCB)->iRasterCompression, pdev->dwModelFlags);
}

PDEV *PdevOf(const SURFOBJ *pso) {
    if (pso == nullptr || !ValidatePDEV(pso->dhpdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<PDEV *>(pso->dhpdev);
}

// The source a 1:1 blit reads; a target whose extent moves the source's far
// corner past what a coordinate holds is no rectangle a page can show.
bool SourceRect(const POINTL *origin, const RECTL &trg, RECTL *src) {
    const POINTL o = origin != nullptr ? *origin : POINTL{0, 0};
    const long long right = static_cast<long long>(o.x) + trg.right - trg.left;
    const long long bottom = static_cast<long long>(o.y) + trg.bottom - trg.top;
    if (right < INT32_MIN || right > INT32_MAX || bottom < INT32_MIN || bottom > INT32_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *src = {o.x, o.y, static_cast<LONG>(right), static_cast<LONG>(bottom)};
    return true;
}

// Whether a rectangle's width and height are coordinates themselves.
bool ExtentFits(const RECTL &r) {
    const long long width = static_cast<long long>(r.right) - r.left;
    const long long height = static_cast<long long>(r.bottom) - r.top;
    return width >= INT32_MIN && width <= INT32_MAX && height >= INT32_MIN && height <= INT32_MAX;
}

bool IsBitmap(const SURFOBJ *pso) { return pso != nullptr && pso->iType == STYPE_BITMAP; }

// A 1-bit source as the raster writer sees it, inside the clip.
struct SourceBits {
    const BYTE *row0;  // row of the source rectangle's top
    LONG firstPixel;   // its left edge in that row
    ptrdiff_t pitch;
    LONG width, rows;
    LONG x, y;  // where its top left pixel lands
};

BOOL SendClipped(PDEV *pdev, const SourceBits &s, const RECTL &clip, DWORD colour) {
    const LONG left = s.x > clip.left ? s.x : clip.left;
    const LONG top = s.y > clip.top ? s.y : clip.top;
    const LONG right = s.x + s.width < clip.right ? s.x + s.width : clip.right;
    const LONG bottom = s.y + s.rows < clip.bottom ? s.y + s.rows : clip.bottom;
    if (left >= right || top >= bottom)
        return TRUE;
    RasterState state;
    InitRasterState(pdev, &state);
    return SendRasterBits(&state, s.row0 + (top - s.y) * s.pitch, s.firstPixel + (left - s.x),
                          right - left, s.pitch, bottom - top, left, top, TRUE, colour);
}

BOOL WalkClip(PDEV *pdev, const SourceBits &s, CLIPOBJ *pco, DWORD colour) {
    if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
        RasterState state;
        InitRasterState(pdev, &state);
        return SendRasterBits(&state, s.row0, s.firstPixel, s.width, s.pitch, s.rows, s.x, s.y,
                              TRUE, colour);
    }
    BOOL ok = TRUE;
    ForEachClipRect(pco, [&](const RECTL &r) {
        ok = SendClipped(pdev, s, r, colour);
        return ok != FALSE;
    });
    return ok;
}

// Whether a source of the band's own format holds black and white only,
// which the band takes as they stand; a grey (a one-bit bitmap's text
// colour) is halftoned instead of taken for the nearer of the two.
bool BlackAndWhite(XLATEOBJ *pxlo) {
    ULONG colours[2];
    if (pxlo == nullptr || XLATEOBJ_cGetPalette(pxlo, XO_SRCPALETTE, 2, colours) != 2)
        return true;
    for (const ULONG c : colours)
        if ((c & 0xFFFFFF) != 0 && (c & 0xFFFFFF) != 0xFFFFFF)
            return false;
    return true;
}

bool WellOrdered(const RECTL &r) { return r.left < r.right && r.top < r.bottom; }

// The binary operation (1 to 16) of a raster operation that reads no
// source: its results where the pattern is set and where it is not, for
// either destination.
ULONG Rop2Of(ULONG rop3) {
    const ULONG patternSet = (rop3 >> 4) & 3, patternClear = rop3 & 3;
    return 1 + ((patternSet << 2) | patternClear);
}

}  // namespace

COLORADJUSTMENT LiveColorAdjustment(PDEV *pdev) {
    COLORADJUSTMENT ca{};
    if (const BYTE *p = SettingPtr(pdev->lpMCB, PdevSettings(pdev), SID_coloradj, sizeof ca))
        std::memcpy(&ca, p, sizeof ca);
    else if (pdev->lpHalftone != nullptr)
        ca = pdev->lpHalftone->ca;
    return ca;
}

// ---------------------------------------------------------------------------
// Raster output

BOOL SendSourceBitmap(PDEV *pdev, SURFOBJ *psoSrc, const RECTL &src, const RECTL &trg,
                      const SIZEL &page, CLIPOBJ *pco, DWORD colour) {
    if (!IsBitmap(psoSrc) || psoSrc->iBitmapFormat != BMF_1BPP || psoSrc->pvScan0 == nullptr)
        return FALSE;
    // Only what lies both in the source bitmap and on the page is sent;
    // the source and the target rectangle are cut alike.
    const int64_t dx = int64_t{trg.left} - src.left, dy = int64_t{trg.top} - src.top;
    int64_t left = src.left, top = src.top, right = src.right, bottom = src.bottom;
    left = std::max<int64_t>({left, 0, -dx});
    top = std::max<int64_t>({top, 0, -dy});
    right = std::min<int64_t>({right, psoSrc->sizlBitmap.cx, page.cx - dx});
    bottom = std::min<int64_t>({bottom, psoSrc->sizlBitmap.cy, page.cy - dy});
    if (left >= right || top >= bottom)
        return TRUE;

    SetSourceTransparency(pdev, 1);
    SourceBits s;
    s.pitch = psoSrc->lDelta;
    s.row0 = static_cast<const BYTE *>(psoSrc->pvScan0) + top * s.pitch;
    s.firstPixel = static_cast<LONG>(left);
    s.width = static_cast<LONG>(right - left);
    s.rows = static_cast<LONG>(bottom - top);
    s.x = static_cast<LONG>(left + dx);
    s.y = static_cast<LONG>(top + dy);
    return WalkClip(pdev, s, pco, colour);
}

BOOL SendBand(PDEV *pdev, SURFOBJ *band, LONG bandTop, LONG rows) {
    if (band == nullptr || band->pvScan0 == nullptr || band->iBitmapFormat != BMF_1BPP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (rows > band->sizlBitmap.cy)
        rows = band->sizlBitmap.cy;
    RasterState state;
    InitRasterState(pdev, &state);
    // The band's 0 bits print black.
    return SendRaster(&state, static_cast<const BYTE *>(band->pvScan0), band->sizlBitmap.cx,
                      band->lDelta, rows, 0, bandTop, FALSE, 0x000000);
}

BOOL SendBandArea(PDEV *pdev, SURFOBJ *band, LONG bandTop, const RECTL &area) {
    if (band == nullptr || band->pvScan0 == nullptr || band->iBitmapFormat != BMF_1BPP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const LONG left = std::max<LONG>(area.left, 0), top = std::max<LONG>(area.top, 0);
    const LONG right = std::min(area.right, band->sizlBitmap.cx), bottom = std::min(area.bottom, band->sizlBitmap.cy);
    if (left >= right || top >= bottom)
        return TRUE;
    // Source copy of an opaque source: the printer's page there becomes
    // the band's pixels, white ones included.
    pdlSetLanguage(pdev, PDL_PCL);
    pdev->dwFlags &= ~PDEVF_OBJECT_ROP_SET;
    SetLogicalOperation(pdev, 204);
    SetSourceTransparency(pdev, 1);
    RasterState state;
    InitRasterState(pdev, &state, &kOpaqueHostOps);
    const BYTE *row = static_cast<const BYTE *>(band->pvScan0) + static_cast<ptrdiff_t>(top) * band->lDelta;
    return SendRasterBits(&state, row, left, right - left, band->lDelta, bottom - top, left, bandTop + top, TRUE,
                          0x000000);
}

BOOL SendDots(PDEV *pdev, const BYTE *bits, LONG width, ptrdiff_t pitch, LONG rows, LONG x, LONG y) {
    if (bits == nullptr || width <= 0 || rows <= 0)
        return TRUE;
    pdlSetLanguage(pdev, PDL_PCL);
    SetSourceTransparency(pdev, 0);
    RasterState state;
    InitRasterState(pdev, &state, &kOpaqueHostOps);
    return SendRasterBits(&state, bits, 0, width, pitch, rows, x, y, TRUE, 0x000000);
}

// ---------------------------------------------------------------------------
// The blt core of vector mode

namespace {

BOOL StretchCore(PDEV *pdev, SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                 XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclTrg,
                 RECTL *prclSrc, POINTL *pptlMask, BRUSHOBJ *pbo, ROP4 rop, BOOL stretching,
                 bool nested) {
    // 1. Nothing can be read from a device surface: white.
    if (!IsBitmap(psoSrc))
        return EngEraseSurface(psoTrg, prclTrg, 0xFFFFFFFF);
    if (psoTrg == nullptr || psoTrg->iType != STYPE_DEVICE || prclTrg == nullptr ||
        prclSrc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // 2. The colour adjustment.
    COLORADJUSTMENT live;
    if (pca == nullptr) {
        live = LiveColorAdjustment(pdev);
        pca = &live;
    }

    // 3. The colour the source's printed bits take.  Inside the engine's
    // hand-back it is the brush's of the blt being halftoned, which the
    // operation reads: the source's own colours are in the halftone.
    DWORD colour = 0x000000;
    bool sourceColour = false;
    // A 1-bit source prints as its bits stand where its 1 bits are white
    // and its 0 bits black, or a plain copy's one colour; other colours
    // (white on black, a grey the operation reads) are halftoned.
    bool asItsBits = true;
    if (!nested && pxlo != nullptr && (pxlo->flXlate & XO_TABLE) != 0 && pxlo->cEntries >= 2 &&
        pxlo->pulXlate != nullptr)
        asItsBits = (pxlo->pulXlate[1] & 0xFFFFFF) == 0xFFFFFF &&
                    (pxlo->pulXlate[0] == 0 || ((rop & 0xFF) == 0xCC && pbo == nullptr));
    if (nested) {
        colour = pdev->dwHalftoneColour;
    } else if (pbo != nullptr && pbo->iSolidColor != BRUSHOBJ_NOT_SOLID) {
        colour = pbo->iSolidColor;
    } else if (pxlo != nullptr && (pxlo->flXlate & XO_TABLE) != 0 && pxlo->cEntries >= 2 &&
               pxlo->pulXlate != nullptr && pxlo->pulXlate[0] != 0) {
        colour = pxlo->pulXlate[0];
        sourceColour = true;
        if ((rop & 0xFF) == 0xCC)
            rop = (rop & ~0xFFu) | 0xFC;
    } else if ((pdev->dwFlags & PDEVF_BLT_TRANSPARENT) != 0) {
        colour = pdev->dwTransparentColour;
    }

    // 4. The logical operation, set in PCL, whose raster meets the page
    // through it.
    pdlSetLanguage(pdev, PDL_PCL);
    SetLogicalOperation(pdev, ApplicationRop(rop));
    // It holds for the whole blt, the engine's hand-back included, also
    // where the printer had it already.
    pdev->dwFlags |= PDEVF_OBJECT_ROP_SET;

    // 5. A 1-bit source at its own size goes straight out.
    const RECTL &t = *prclTrg;
    const RECTL &s = *prclSrc;
    // Rectangles whose sizes are no coordinates are left to the engine,
    // which draws what of them falls on the page.
    const bool measurable = ExtentFits(t) && ExtentFits(s);
    const bool sameSize =
        measurable && t.right - t.left == s.right - s.left && t.bottom - t.top == s.bottom - s.top;
    if (measurable && (!stretching || sameSize)) {
        if (WellOrdered(t) &&
            ((pdev->dwFlags & PDEVF_HALFTONING) != 0 || (pca->caFlags & CA_NEGATIVE) == 0)) {
            const _MCB *mcb = pdev->lpMCB;
            if (mcb->ModelOutputBitmap != nullptr) {
                const LONG handled = mcb->ModelOutputBitmap(pdev, psoTrg, psoSrc, psoMask, pco, pxlo,
                                                           pca, pptlHTOrg, prclTrg, 0, prclSrc,
                                                           pptlMask);
                if (handled != 0)
                    return handled;
            }
            if (psoSrc->iBitmapFormat == BMF_1BPP && asItsBits && SendSourceBitmap(pdev, psoSrc, s, t, psoTrg->sizlBitmap, pco, colour))
                return TRUE;
        }
    }

    // 6. Everything else: the engine halftones it into 1 bit and hands it
    // back to CopyBits.  Inside that hand-back the engine is not asked
    // again: its own 1-bit result that could not be sent would only come
    // back once more.
    if (nested) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    pdev->dwFlags |= PDEVF_HALFTONING;
    pdev->dwHalftoneColour = sourceColour ? 0x000000 : colour;
    if (EngStretchBlt(psoTrg, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclTrg, prclSrc,
                      pptlMask, HALFTONE))
        return TRUE;

    // 7. What the engine cannot do at once it may do in halves.
    const DWORD error = GetLastError();
    if (!measurable) {
        SetLastError(error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const LONG tMid = t.top + (t.bottom - t.top) / 2;
    const LONG sMid = s.top + (s.bottom - s.top) / 2;
    RECTL tUpper = {t.left, t.top, t.right, tMid}, tLower = {t.left, tMid, t.right, t.bottom};
    RECTL sUpper = {s.left, s.top, s.right, sMid}, sLower = {s.left, sMid, s.right, s.bottom};
    if (tMid == t.top || tMid == t.bottom) {
        // One row the engine cannot draw: the blt fails rather than
        // leaving a hole in the page unreported.
        SetLastError(error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (sMid == s.top || sMid == s.bottom) {
        // A single source row stretches over both target halves.
        sUpper = s;
        sLower = s;
    }
    const BOOL upper = StretchCore(pdev, psoTrg, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, &tUpper,
                                   &sUpper, pptlMask, pbo, rop, stretching, false);
    const BOOL lower = StretchCore(pdev, psoTrg, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, &tLower,
                                   &sLower, pptlMask, pbo, rop, stretching, false);
    return upper && lower ? TRUE : FALSE;
}

}  // namespace

BOOL StretchBltCore(PDEV *pdev, SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                    XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclTrg,
                    RECTL *prclSrc, POINTL *pptlMask, BRUSHOBJ *pbo, ROP4 rop, BOOL stretching) {
    // A call made by the engine while it halftones one of ours belongs to
    // that blt, which keeps its state until it ends.
    const bool nested = (pdev->dwFlags & PDEVF_HALFTONING) != 0;
    const BOOL ok = StretchCore(pdev, psoTrg, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclTrg,
                                prclSrc, pptlMask, pbo, rop, stretching, nested);
    if (!nested)
        pdev->dwFlags &= ~PDEVF_BLT_STATE;
    return ok;
}

// ---------------------------------------------------------------------------
// The slots

BOOL pdlCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                 POINTL *pptlSrc) {
    PDEV *pdev = psoDest != nullptr && ValidatePDEV(psoDest->dhpdev) ? PdevOf(psoDest) : PdevOf(psoSrc);
    RECTL src;
    if (pdev == nullptr || prclDest == nullptr || !SourceRect(pptlSrc, *prclDest, &src))
        return FALSE;
    if (pdev->cache.stream.iLogicalOp == 226 && (pdev->dwFlags & PDEVF_BLT_TRANSPARENT) != 0) {
        pdev->dwFlags &= ~PDEVF_OBJECT_ROP_SET;
        SetLogicalOperation(pdev, 48);
    }
    if (pdev->iRenderMode != RENDER_RASTER)
        return StretchBltCore(pdev, psoDest, psoSrc, nullptr, pco, pxlo, nullptr, nullptr, prclDest,
                              &src, nullptr, nullptr, ROP4_SRCCOPY & 0xFF, FALSE);
    COLORADJUSTMENT ca = LiveColorAdjustment(pdev);
    POINTL origin = {0, 0};
    return EngStretchBlt(psoDest, psoSrc, nullptr, pco, pxlo, &ca, &origin, prclDest, &src, nullptr,
                         HALFTONE);
}

BOOL pdlStretchBlt(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                   XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest,
                   RECTL *prclSrc, POINTL *pptlMask, ULONG) {
    PDEV *pdev = PdevOf(psoDest);
    if (pdev == nullptr || prclDest == nullptr || prclSrc == nullptr)
        return FALSE;
    if (pdev->iRenderMode != RENDER_RASTER && IsBitmap(psoSrc)) {
        const RECTL &s = *prclSrc;
        const LONG left = s.left < s.right ? s.left : s.right;
        const LONG right = s.left < s.right ? s.right : s.left;
        const LONG top = s.top < s.bottom ? s.top : s.bottom;
        const LONG bottom = s.top < s.bottom ? s.bottom : s.top;
        if (left >= 0 && top >= 0 && right <= psoSrc->sizlBitmap.cx && bottom <= psoSrc->sizlBitmap.cy)
            return StretchBltCore(pdev, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg,
                                  prclDest, prclSrc, pptlMask, nullptr, ROP4_SRCCOPY & 0xFF, TRUE);
    }
    // Whatever mode the caller asked for, the printer's page is halftoned.
    COLORADJUSTMENT ca;
    if (pca == nullptr) {
        ca = LiveColorAdjustment(pdev);
        pca = &ca;
    }
    return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc,
                         pptlMask, HALFTONE);
}

BOOL pdlBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
               RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo,
               POINTL *pptlBrush, ROP4 rop4) {
    PDEV *pdev = PdevOf(psoTrg);
    RECTL src;
    if (pdev == nullptr || prclTrg == nullptr || !SourceRect(pptlSrc, *prclTrg, &src))
        return FALSE;

    if (pdev->iRenderMode == RENDER_RASTER) {
        if (psoSrc == nullptr || (psoSrc->iBitmapFormat == psoTrg->iBitmapFormat && BlackAndWhite(pxlo)))
            return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo,
                             pptlBrush, rop4);
        // The source is halftoned and meets the band through the blt's
        // own operation: an image put with SRCAND keeps what lies below
        // its white.
        COLORADJUSTMENT ca = LiveColorAdjustment(pdev);
        POINTL origin = pptlBrush != nullptr ? *pptlBrush : POINTL{0, 0};
        return EngStretchBltROP(psoTrg, psoSrc, psoMask, pco, pxlo, &ca, &origin, prclTrg, &src,
                                pptlMask, HALFTONE, pbo, pptlBrush, rop4);
    }

    if (psoSrc == nullptr) {
        // Without a mask, a background operation of its own is for the
        // brush's gaps (a hatch's in GDI's transparent background mode):
        // the pair prints as a path's mix does.
        LONG rop = static_cast<LONG>(rop4 & 0xFF);
        const ULONG fg = rop4 & 0xFF, bg = (rop4 >> 8) & 0xFF;
        bool gapsLeft = false;
        if (psoMask == nullptr && bg != fg) {
            const MIX mix = BrushMix(pbo, Rop2Of(fg) | (Rop2Of(bg) << 8));
            rop = MixToRop(mix);
            gapsLeft = LeavesGaps(mix);
        }
        return HpglRectangle(pdev, prclTrg, pbo, rop, pco, gapsLeft);
    }
    if ((rop4 == 0xB8B8 || rop4 == 0xB8AA) && pbo != nullptr &&
        pbo->iSolidColor != BRUSHOBJ_NOT_SOLID) {
        pdev->dwFlags |= PDEVF_BLT_TRANSPARENT;
        pdev->dwTransparentColour = pbo->iSolidColor;
    }
    return StretchBltCore(pdev, psoTrg, psoSrc, psoMask, pco, pxlo, nullptr, nullptr, prclTrg, &src,
                          pptlMask, pbo, rop4, FALSE);
}

}  // namespace pcl
