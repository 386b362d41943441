// Page geometry: the paper metrics of every page, the sheet orientation,
// and where and how large every logical page is drawn on its side; the
// border sizes the placement leaves room for; and the sheet passes that
// shape the final sequence of sides (duplex blanks, repeats, collated
// copies, manual duplex, instruction pages).
#pragma once

#include "pages.h"
#include "plat/devmode.h"
#include "plat/types.h"

struct PLAYER_CONTEXT;

// Paper metrics of a DEVMODE on the printer, in its device units.
struct PAGE_METRICS {
    SIZE resolution;  // dots per inch
    SIZE printable;
    SIZE physical;
    RECT margins;  // unprintable margins left, top, right, bottom
};

// Keys of the metrics cache.
constexpr int METRICS_LOGICAL = 0;
constexpr int METRICS_PHYSICAL = 1;

// Position codes: low nibble horizontal, high nibble vertical.
constexpr WORD POS_LEFT = 0x01;
constexpr WORD POS_RIGHT = 0x02;
constexpr WORD POS_HCENTRE = 0x04;
constexpr WORD POS_TOP = 0x10;
constexpr WORD POS_VCENTRE = 0x20;
constexpr WORD POS_BOTTOM = 0x40;

// Page-change bits the placement reads.
constexpr uint16_t JFPC_KEEP_CELLS_UPRIGHT = 0x0200;
constexpr uint16_t JFPC_KEEP_BOOKLET_PAGES = 0x0800;
constexpr uint16_t JFPC_DUPLEX_THROW = 0x0004;

// ---------------------------------------------------------------------------
// Metrics.

// The page's DEVMODE in a new buffer of at least a public DEVMODE's size
// (delete[] it; *size at least that size too): the recorded one, or for a
// page with none of its own a public one made from the page's fields.
// NULL (error 1) on failure.
BYTE *ReadPageDevmode(PLAYER_CONTEXT *ctx, BOOL physical, void *page, DWORD *size);

// The metrics of a DEVMODE (size bytes) for `key`, from the context's
// cache or asked of the printer side.  FALSE (error 1) when the printer
// side cannot make its information context.
BOOL GetPaperSizes(PLAYER_CONTEXT *ctx, const BYTE *devmode, DWORD size, PAGE_METRICS *out, int key);
// 0 when the device name, the fields from dmSpecVersion to
// the collation field, and the form name are equal.
int CompareDevmodes(const DEVMODEW *a, const DEVMODEW *b);
// Right and bottom margins from the physical and printable sizes and the
// left and top offsets.
void AdjustPaperMargins(PAGE_METRICS *m);
// Frees the cache and lets the printer side drop its information context.
void FreeMetricsCache(PLAYER_CONTEXT *ctx);

// ---------------------------------------------------------------------------
// Layout of every page.

// Metrics, sheet orientation and placement of every side and its pages.
// Returns the error code.
int SetupPageViewPorts(PLAYER_CONTEXT *ctx);
void CheckBookletOrientation(PLAYER_CONTEXT *ctx);
void SetScaledBookletPaperSize(PLAYER_CONTEXT *ctx);
void SetLogicalPageCoords(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side);
// TRUE when an N-up sheet of these (portrait) metrics is to be turned.
BOOL GetMultiUpLayout(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, const PAGE_METRICS *portrait);
void GetMultiUpSize(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page, int index);
// The cell (row, column) of place k on a grid of `columns` x `rows`.
void GetMultiUpPosition(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, int k, int columns, int rows, int *row, int *column);
void GetBookletSize(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page, int index);
void GetScaledBookletSize(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page, int index);
void GetPosterSize(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page);
// The poster tile counts of a logical page (its metrics are read when it
// has none yet).  FALSE when the tiles cannot be counted: no metrics, an
// overlap of a whole page or more, or more tiles than a poster may have.
BOOL GetPosterPageCount(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *page, int *columns, int *rows);
void GetLogicalSize(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page, BOOL instruction);
// The offset of an image in an area by the record's position code.
POINT ViewportPlacement(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LONG areaWidth, LONG areaHeight, LONG imageWidth,
                        LONG imageHeight, BOOL backSide, BOOL turned);
WORD SwapPlacement(WORD code, BOOL horizontal, BOOL vertical);
// Shrinks (never enlarges) the image to fit the cell keeping its aspect;
// returns the factor in thousandths (1000 when it already fits).
int ScaleImageSize(LONG cellWidth, LONG cellHeight, LONG *width, LONG *height, BOOL shrink);
void SetupPageScaling(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, int percent);
void SetManyUpPageScaling(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LONG width, LONG height, int rows, int columns,
                          BOOL keep);

// ---------------------------------------------------------------------------
// Border sizes (device units of the side).

// A size of the record in size units, in dots at `resolution`, scaled by
// `scale` (thousandths) when the borders follow the page scale; never 0.
LONG GetBorderWidth(PLAYER_CONTEXT *ctx, LONG value, int scale, LONG resolution);
void GetBorderMargins(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, BOOL physical);
SIZE FindTotalBorderSize(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side);
// Sets up the side's grid and its border margins; the borders' total
// size across the grid goes to *total.
void InitializePhysicalBorders(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LONG width, LONG height, int rows,
                               int columns, BOOL keep, SIZE *total);

// ---------------------------------------------------------------------------
// The mapping the DC takes for a side and for a logical page.

struct PAGE_MAPPING {
    POINT windowOrg;
    SIZE windowExt;
    POINT viewportOrg;
    SIZE viewportExt;
    RECT clip;  // left, top, right, bottom in device units of the side
};

void SetViewPortsForPhysicalPage(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *side, PAGE_MAPPING *map);
void SetViewPortsForLogicalPage(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *side, const LOGICAL_PAGE *page,
                                PAGE_MAPPING *map);
// The booklet creep shift of a side's page (signed, along the fold axis).
LONG BookletCreepShift(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *side, BOOL firstOnSide);

// ---------------------------------------------------------------------------
// Sheet passes.  Each returns the error code.

PHYSICAL_PAGE *AppendBlankPhysicalPage(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side);
int AdjustForDuplexThrow(PLAYER_CONTEXT *ctx);
int AddRepeatSheets(PLAYER_CONTEXT *ctx);
int AddRepeatPages(PLAYER_CONTEXT *ctx, SHEET *sheet, DWORD repeat);
int DoSoftwareCollation(PLAYER_CONTEXT *ctx);
int AdjustForManualDuplex(PLAYER_CONTEXT *ctx);
// Puts the instruction pages in front of the job; returns their number.
DWORD AddInstructionPages(PLAYER_CONTEXT *ctx);
// The repeat count of the job: 1 when none is given or it is 0.
DWORD RepeatCount(PLAYER_CONTEXT *ctx);

// The manual-duplex prompt: the text (the language library's, or the
// record's own) with its first "%d" replaced by `sheets`, in a new buffer
// (delete[] it); NULL (error 1) when out of memory.
WCHAR *GetManualDuplexString(PLAYER_CONTEXT *ctx, DWORD sheets);
// Flushes the printer and shows the prompt; FALSE when nothing could be
// shown.
BOOL ManualDuplexMessage(PLAYER_CONTEXT *ctx, DWORD sheets);
