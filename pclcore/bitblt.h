// Bit-block transfers of the PCL core (slots 22 BitBlt, 23 StretchBlt,
// 24 CopyBits) and the raster output of bands and 1-bit sources.
//
// Raster mode: the page is the engine's banded 1-bit bitmap, so the blt
// slots hand the drawing back to the engine (halftoning whatever is not
// 1 bit) and each band goes out as PCL raster (SendBand).  Vector mode:
// the page is a device surface; a 1-bit source is sent as raster where it
// lands, anything else is halftoned by the engine into 1 bit and comes
// back through CopyBits.
#pragma once

#include "pdev.h"
#include "plat/ddi.h"
#include "plat/types.h"

namespace pcl {

// `dwFlags`: the colour of a transparent-colour blt's source is the kept
// brush colour (`dwTransparentColour`).
constexpr DWORD PDEVF_BLT_TRANSPARENT = 0x100000;
// Bits a blt leaves clear when it ends.
constexpr DWORD PDEVF_BLT_STATE =
    PDEVF_HALFTONING | PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET | PDEVF_BLT_TRANSPARENT;

BOOL pdlBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
               RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo,
               POINTL *pptlBrush, ROP4 rop4);
BOOL pdlStretchBlt(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                   XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest,
                   RECTL *prclSrc, POINTL *pptlMask, ULONG iMode);
BOOL pdlCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo,
                 RECTL *prclDest, POINTL *pptlSrc);

// The vector-mode blt onto the device surface: a 1-bit source at its own
// size goes out as raster, everything else through the engine's halftone
// (which calls CopyBits back with 1 bit), retried in upper and lower
// halves when the engine cannot do it whole.
BOOL StretchBltCore(PDEV *pdev, SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                    XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclTrg,
                    RECTL *prclSrc, POINTL *pptlMask, BRUSHOBJ *pbo, ROP4 rop, BOOL stretching);

// A 1-bit source rectangle sent as raster at the target rectangle's top
// left, inside the clip and the page of `page` pixels.  FALSE (nothing
// sent) for other formats.
BOOL SendSourceBitmap(PDEV *pdev, SURFOBJ *psoSrc, const RECTL &src, const RECTL &trg,
                      const SIZEL &page, CLIPOBJ *pco, DWORD colour);

// The band sender of raster pages: the first `rows` rows of the band
// bitmap, whose top row is page row `bandTop`, as PCL raster (only the
// runs of rows that are not white).  FALSE when the raster could not be
// sent (no memory for its work buffers: the page would lose the band).
BOOL SendBand(PDEV *pdev, SURFOBJ *band, LONG bandTop, LONG rows);

// The part `area` (band pixels) of the band bitmap, whose top row is page
// row `bandTop`, sent as raster that replaces what the printer has there:
// its white pixels print white.
BOOL SendBandArea(PDEV *pdev, SURFOBJ *band, LONG bandTop, const RECTL &area);

// Black dots sent as raster over what the printer has, in the printer's
// current logical operation: `rows` rows of `width` pixels, one every
// `pitch` bytes, their 0 bits black (as a band's), with the top left one
// at page pixel (x, y).  White pixels leave the page as it is.
BOOL SendDots(PDEV *pdev, const BYTE *bits, LONG width, ptrdiff_t pitch, LONG rows, LONG x, LONG y);

// The colour adjustment of the live settings block (setting `coloradj`).
COLORADJUSTMENT LiveColorAdjustment(PDEV *pdev);

}  // namespace pcl
