// The small printer commands that text, rectangles and raster output
// share: the PCL cursor, the print direction, solid rectangles, the
// shade things print in, source transparency, the logical operation and
// pixel placement.  Each goes out only when the printer's state must change:
// the values last sent are kept in the PDEV's `cache` (marked unknown at
// each page start and by the graphics-state reset).
//
// Coordinates are device pixels of the printable area.  The cursor
// commands work in the unit of the larger of the two resolutions (the
// page's set-up makes the PCL unit the resolution), so a coordinate is
// scaled by larger / own-axis resolution when the two differ.
#pragma once

#include "hpgl.h"
#include "pdev.h"
#include "plat/ddi.h"
#include "plat/engine.h"
#include "plat/types.h"

namespace pcl {

// Model flag word bits that switch a primitive off.
constexpr DWORD MODELFLAG_NO_LOGICAL_OP = 0x1000;
constexpr DWORD MODELFLAG_NO_PIXEL_PLACEMENT = 0x2000;
// HP-GL/2 rectangles start at their bottom left corner.
constexpr DWORD MODELFLAG_RECT_FROM_BOTTOM = 0x800;

// Cursor modes of MoveCursor and SetCursorCache: the PCL cursor; any
// other value is the HP-GL/2 pen.
constexpr LONG CURSOR_PCL = 2;

// Moves the PCL cursor to `pt` (only mode CURSOR_PCL acts): an absolute
// move when both coordinates change; otherwise relative moves when
// absolute ones are not allowed or the print direction is not 0 (turned
// into the printer's rotated frame), else one absolute move per changed
// axis.
void MoveCursor(PDEV *pdev, POINTL pt, LONG mode, BOOL absoluteAllowed);
// ESC "*p%dx%dY" with the scaled coordinates; the cache is not touched.
void MoveCursorXY(PDEV *pdev, LONG x, LONG y);
// Where the printer's cursor (mode CURSOR_PCL) or HP-GL/2 pen (any other
// mode) is after output that moved it.
void SetCursorCache(PDEV *pdev, POINTL pt, LONG mode);
// The PCL print direction in degrees (0, 90, 180, 270).
void SetPrintDirection(PDEV *pdev, LONG degrees);

// The logical operation (a ROP3 byte): ESC "*l%dO" in PCL (1 is sent as
// 252), "MC" in HP-GL/2.  Set once per drawing object: after the first
// call PDEVF_OBJECT_ROP_SET holds it until the object ends.
void SetLogicalOperation(PDEV *pdev, LONG rop);
// The ternary operation 1 (black where destination, source and pattern
// are all white) as SetLogicalOperation takes it: its own 1 stands for the
// printer's default.  A blt passes an application's operation through
// ApplicationRop.
constexpr LONG kRopDPSoon = 0x101;
inline LONG ApplicationRop(ULONG rop3) {
    rop3 &= 0xFF;
    return rop3 == 1 ? kRopDPSoon : static_cast<LONG>(rop3);
}
// Pixel placement on (1: pixels centred on the grid, where rectangles and
// polygons lose their last column and row) or off (0, the printer's
// default: on the grid's intersections): ESC "*l%dR" or "PP%d".  One
// setting of both languages.
void SetPixelPlacement(PDEV *pdev, BOOL on);
// Source transparency: ESC "*v%dN", 0 transparent (white source pixels,
// the white of a character's cell among them, leave the page alone), 1
// opaque (they paint white).
void SetSourceTransparency(PDEV *pdev, LONG mode);
// The logical operation of a mix (foreground ROP2 in the low byte,
// background ROP2 in the next, each 1 to 16), for paths and rectangles
// and for text.
BYTE MixToRop(MIX mix);
BYTE MixToTextRop(MIX mix);
void SetMixAsRop(PDEV *pdev, MIX mix);
void SetMixAsTextRop(PDEV *pdev, MIX mix);

// A solid rectangle in the brush's colour (logical operation 240): the
// PCL rectangle ESC "*c%da%db%dP" at the rectangle's top left, filled
// black (0), white (1) or with the colour's shade as the current pattern
// (5), or the HP-GL/2 rectangle when clipped or when the printer is in
// HP-GL/2.
BOOL FillRect(PDEV *pdev, const RECTL *rect, BRUSHOBJ *brush, CLIPOBJ *clip);

// ---------------------------------------------------------------------------
// Grey shades.  The printer is monochrome: a colour is printed as a grey.

// 0 (white) to 255 (black) through the PDEV's grey weights.
LONG GreyLevel(const PDEV *pdev, DWORD colour);
// The pattern id of `colour`'s grey: PATTERN_BLACK, PATTERN_WHITE or its
// dither cell, downloaded when the printer does not hold it yet.
LONG ShadeId(PDEV *pdev, DWORD colour);
// Selects the PCL fill for `colour` (raster and characters are painted
// with it): solid black ESC "*v0T", white ESC "*v1T", other greys a
// shade.  Nothing when the pattern already selected is the same.
void SelectShade(PDEV *pdev, DWORD colour);
// The same for a pattern id ShadeId answered.
void SelectShadeId(PDEV *pdev, LONG id);

// ---------------------------------------------------------------------------
// The rectangles of a clip, enumerated in batches of 32; the rectangles of
// a batch that continue one another downwards (same left and right edges)
// are joined.  `visit(const RECTL &)` returns false to stop, and so does
// ForEachClipRect then.  A trivial clip has no rectangles, a rectangle
// clip its bounds.

constexpr ULONG CLIP_BATCH = 32;

struct ClipBatch {
    ULONG c;
    RECTL arcl[CLIP_BATCH];
};

// Joins the rectangles of `batch` that continue one another downwards;
// returns how many are left (in the first entries).
ULONG MergeClipBatch(ClipBatch *batch);

template <class Visit>
bool ForEachClipRect(CLIPOBJ *clip, Visit visit) {
    if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL)
        return true;
    if (clip->iDComplexity == DC_RECT)
        return visit(static_cast<const RECTL &>(clip->rclBounds));
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    bool more;
    do {
        ClipBatch batch{};
        more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG *>(&batch)) != FALSE;
        if (batch.c > CLIP_BATCH)
            batch.c = CLIP_BATCH;
        const ULONG n = MergeClipBatch(&batch);
        for (ULONG i = 0; i < n; ++i)
            if (!visit(static_cast<const RECTL &>(batch.arcl[i])))
                return false;
    } while (more);
    return true;
}

}  // namespace pcl
