// Brushes, dither cells and patterns.  The printer is monochrome: every
// colour prints as a grey level, and every grey level as one of the
// model's dither cells, downloaded once per document as a PCL
// user-defined pattern.  Pattern and hatch brushes are realized for the
// engine and, for HP-GL/2 fills, downloaded as user-defined patterns of
// their own (ids 256 to 287, a 32-slot round robin).
#pragma once

#include "model_tables.h"
#include "pdev.h"
#include "plat/ddi.h"
#include "plat/types.h"

namespace pcl {

// Pattern ids DownloadDitherCell answers for the two ends of the scale;
// any other answer is the number of a downloaded cell.
constexpr LONG PATTERN_BLACK = 0;
constexpr LONG PATTERN_WHITE = 255;
// Ids of the downloaded brush patterns: BRUSH_PATTERN_FIRST + slot.
constexpr LONG BRUSH_PATTERN_FIRST = 256;
constexpr ULONG BRUSH_PATTERN_SLOTS = PDEV_BRUSH_SLOTS;

// The realized brush (BRUSHOBJ_pvAllocRbrush): this header, the bits,
// 4 bytes of padding, then `cColors` 32-bit colour-table entries at
// `offColors` from the record's start.
struct REALIZEDBRUSH {
    LONG cx;
    LONG cy;
    LONG iBitmapFormat;  // BMF_1BPP, BMF_4BPP, BMF_8BPP or BMF_24BPP
    LONG lDelta;         // bytes per row: positive top-down, negative bottom-up
    LONG flBitmap;       // BMF_TOPDOWN for top-down rows
    LONG cColors;
    LONG offColors;
    LONG iHatch;  // DrvRealizeBrush's index
    LONG iUniq;   // the pattern's unique id
};
static_assert(sizeof(REALIZEDBRUSH) == 36);

// Slot 20 (DrvRealizeBrush).  Invalid PDEV or pattern: FALSE, error 87.
BOOL pdlRealizeBrush(BRUSHOBJ *pbo, SURFOBJ *psoTarget, SURFOBJ *psoPattern, SURFOBJ *psoMask,
                     XLATEOBJ *pxlo, ULONG iHatch);
// Slot 21 (DrvDitherColor): a square 1-bit pattern, 1 = white, of the
// cell width rounded up to 32 pixels.  DCR_HALFTONE (2) when written,
// DCR_SOLID when the PDEV has no dither cell.
ULONG pdlDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG *pul);

// The PDEV's dither-cell record, or null.
const DITHERCELL *PdevDitherCell(const PDEV *pdev);
// The bits of the cell a grey level (0 white) prints as, or null.
const BYTE *DitherCellBits(const PDEV *pdev, LONG level);
// Downloads the cell of a grey level once per document: PATTERN_WHITE,
// PATTERN_BLACK, or the cell's number.
LONG DownloadDitherCell(PDEV *pdev, LONG level);

// The HP-GL/2 user pattern of a realized brush: its id (256 to 287),
// downloaded when no slot holds its key; -1 when the pattern would be
// too large for the printer's pattern command.
LONG BrushPatternId(PDEV *pdev, const REALIZEDBRUSH *rb);
BOOL DownloadBrushPattern(PDEV *pdev, const REALIZEDBRUSH *rb, LONG id);
// The pixel at (x, y) of a realized brush (bottom-up rows unless
// top-down); with `translate`, 1, 4 and 8-bit values below the table
// size go through the colour table.
DWORD BrushPixel(const REALIZEDBRUSH *rb, LONG x, LONG y, BOOL translate);
LONG LeastCommonMultiple(LONG a, LONG b);

// End of a document: the printer has forgotten its patterns.
void ForgetDownloadedPatterns(PDEV *pdev);

}  // namespace pcl
