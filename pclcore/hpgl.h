// HP-GL/2 vector output.  On a vector page (render mode 2) paths, region
// fills and rectangles go to the printer as HP-GL/2 inside the PCL job:
// pen-up moves and encoded polylines (PE), Bezier curves (BZ), filled
// through the polygon buffer (PM, FP, EP), with a fill type (FT), a
// screened pen (SV), line attributes (LA, PW, UL, LT) and an input window
// per clip rectangle (IW).  The page set-up scales HP-GL/2 so that one
// user unit is one device pixel with y growing downwards.
//
// Every state these commands set is kept in the PDEV (`hpgl` and the pen
// position in `cache`) and sent only when it changes.  On a raster page
// the path slots refuse (ERROR_INVALID_PARAMETER): the engine draws into
// the band bitmap.
#pragma once

#include "pdev.h"
#include "plat/ddi.h"
#include "plat/types.h"

namespace pcl {

// ---------------------------------------------------------------------------
// Slots 25 to 28.

BOOL pdlPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix);
// A geometric line under a transform that scales x and y differently is
// refused without an error code, so that the engine strokes it.
BOOL pdlStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                   POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix);
BOOL pdlFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg,
                 MIX mix, FLONG flOptions);
BOOL pdlStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo,
                          BRUSHOBJ *pboStroke, LINEATTRS *plineattrs, BRUSHOBJ *pboFill,
                          POINTL *pptlBrushOrg, MIX mixFill, FLONG flOptions);

// A rectangle filled with the brush ("RR"), once per clip rectangle that
// meets it; no brush is white, or black for logical operation 0.  Used
// by blts without a source and by the PCL rectangle fill when clipped.
// `gapsLeft`: a hatch's gaps keep what lies below (LeavesGaps).
BOOL HpglRectangle(PDEV *pdev, const RECTL *rect, BRUSHOBJ *brush, LONG rop, CLIPOBJ *clip,
                   bool gapsLeft = false);

// ---------------------------------------------------------------------------
// The pieces.

// An HP-GL/2 polyline-encoded number: the sign in the lowest bit, then
// base-64 digits, low first, the last one marked.  Returns the characters
// written to `out` (at most 7).
int EncodePENumber(LONG value, char *out);
// Both coordinates of `pt`, encoded, on the HP-GL/2 channel.
void EncodePE(PDEV *pdev, POINTL pt);
// Moves the pen up to `pt` ("PE=<" x y ";") unless it is there.
void PenUpMove(PDEV *pdev, POINTL pt);
// The path's figures as pen-up moves, encoded polylines and Bezier
// curves; with `stroke` FALSE as a polygon in the polygon buffer.  A
// Bezier run whose point count is not a multiple of 3 fails
// (ERROR_INVALID_PARAMETER) before anything is sent.
BOOL SendPath(PDEV *pdev, PATHOBJ *path, BOOL stroke);

// The mix a brush is drawn with.  GDI's background mode concerns the gaps
// of hatches (and of styled lines, whose gaps the line type leaves
// unpainted anyway); a solid colour or a pattern has none: the white dots
// of its dither cell or pattern are paint like the rest, so its whole
// area takes the foreground operation.  A hatch keeps the mix's pair.
MIX BrushMix(BRUSHOBJ *brush, MIX mix);
// Whether a mix leaves a hatch's gaps as they are (GDI's transparent
// background mode: its background operation is R2_NOP).  Only the mix
// tells: its logical operation may be an opaque mix's too.
bool LeavesGaps(MIX mix);
// The fill type of a brush: solid, white shading, a dither cell, a hatch
// pattern or the brush's own pattern (held as user pattern 300 or 301).
// FALSE (ERROR_INVALID_PARAMETER) when a pattern brush cannot be realized
// or sent.  `gapsLeft`: a hatch's gaps keep what lies below (LeavesGaps).
BOOL SetFillType(PDEV *pdev, BRUSHOBJ *brush, bool gapsLeft = false);
// The screened pen of a stroke ("SV"); nothing for fills.
BOOL SetPenShade(PDEV *pdev, BRUSHOBJ *brush, BOOL stroke);
// The state a label is drawn with, whatever earlier drawing left: its
// characters filled with the fill type of `colour` (character fill mode
// 2), or, for outlined text, edged with a pen of `penPixels` in that
// colour's shade drawing solid lines (mode 1).
void SetLabelState(PDEV *pdev, DWORD colour, BOOL edged, LONG penPixels);
// Pen width, line ends and joins, miter limit and line type of a stroke.
// Returns the pen width in device pixels.
LONG SetLineAttributes(PDEV *pdev, XFORMOBJ *xform, const LINEATTRS *la);
// The pen width of outlined text, in device pixels ("PW").
void SetHpglPenWidthPixels(PDEV *pdev, LONG pixels);
// Input window: the rectangle (widened as HP-GL/2 expects with pixel
// placement off), or none ("IW").
void SetClipWindow(PDEV *pdev, const RECTL *rect);
// Does the transform keep x and y scales equal?
BOOL IsIsotropic(XFORMOBJ *xform);
// Do the two rectangles overlap or touch (edges inclusive, top and bottom
// in either order)?
BOOL RectsMeet(const RECTL &a, const RECTL &b);

// Page start and graphics-state reset: every HP-GL/2 state unknown, the
// held patterns forgotten.
void ResetHpglCache(PDEV *pdev);
// The logical operation changed: the fill type must be sent again.
void ForgetHpglFillType(PDEV *pdev);

}  // namespace pcl
