// What the PCL core's sources share: the PDEV pool and registry, settings
// access, the device fonts (fonts/fonts.h) and the life-cycle slots.
#pragma once

#include "fonts/fonts.h"
#include "output.h"
#include "pcldata.h"
#include "pdev.h"
#include "plat/ddi.h"

namespace pcl {

// ---------------------------------------------------------------------------
// The PDEV's memory pool: a list of engine pool blocks (tag "Dpsh"), each
// with a link in front of the data.  Destroying the pool frees every block,
// the PDEV (its first allocation) included.

void *PoolCreate();
void *PoolAlloc(void *pool, size_t bytes);  // zeroed
// Not zeroed: for a buffer its user fills whole before reading it.
void *PoolAllocRaw(void *pool, size_t bytes);
void PoolFree(void *pool, void *p);
void PoolDestroy(void *pool);

// ---------------------------------------------------------------------------
// Live PDEVs.  A pointer that the core did not hand out, or one whose
// signature words were overwritten, is refused without being followed.

void RegisterPdev(PDEV *pdev);
void UnregisterPdev(PDEV *pdev);
BOOL ValidatePDEV(const void *pdev);

// ---------------------------------------------------------------------------
// Settings of a block, found by settings id through the `_MCB` and bounded
// by the `_MCB`'s layout (never by the block's own layout words).

// Address of setting `id` with room for `bytes` bytes, or null.
BYTE *SettingPtr(const _MCB *mcb, BYTE *block, DWORD id, size_t bytes = 4);
LONG GetSetting(const _MCB *mcb, const BYTE *block, DWORD id, LONG def = 0);
void SetSetting(const _MCB *mcb, BYTE *block, DWORD id, LONG value);
// A value-or-UICB word of the model data: a tagged word reads the setting.
LONG ValueOrSetting(const _MCB *mcb, const BYTE *block, int32_t word);

const PCLDATA *GetPCLData(const _MCB *mcb);
const MODELROOT *GetRoot(const _MCB *mcb);
DWORD GetModelFlags(const _MCB *mcb);
// The row of the resolution tables a block selects (bounded; the
// default block's row when out of range).
LONG ResolutionRow(const _MCB *mcb, const BYTE *block);
LONG GetResolutionX(const _MCB *mcb, const BYTE *block);
LONG GetResolutionY(const _MCB *mcb, const BYTE *block);
// Paper and printable area in device pixels.  FALSE when the paper gives
// no printable area.
BOOL GetPageGeometry(const _MCB *mcb, BYTE *block, LONG xRes, LONG yRes, PageGeometry *out);
LONG GetBandMemoryMB(const _MCB *mcb, const BYTE *block);
// Printer memory left for downloads in bytes: the installed memory less
// the page-protection reserve of the resolution (may be below 0).
LONGLONG GetDownloadMemory(const _MCB *mcb, const BYTE *block);
// May glyph bitmaps go to the printer compressed?  `_PCLData` word 16's
// flag record says so in its first word; without the record they may.
BOOL GetGlyphCompression(const _MCB *mcb);
LONG GetRenderMode(const _MCB *mcb, const BYTE *block);
void ForceVectorMode(const _MCB *mcb, BYTE *block);
BOOL UseDeviceFonts(const _MCB *mcb, const BYTE *block);
void SetUseDeviceFonts(const _MCB *mcb, BYTE *block, BOOL use);
BOOL UseHPGLText(const _MCB *mcb, const BYTE *block);
DWORD GetGreyWeights(const _MCB *mcb, const BYTE *block);
LONG GetPassThroughMode(const _MCB *mcb, const BYTE *block);
const void *GetDitherCell(const _MCB *mcb, const BYTE *block);
// The halftone cell size of a halftone pattern size (2 for 0 and 1, 4 for
// 2 and 3, ... 16 for 14 and 15).
LONG HalftoneCellSize(DWORD patternSize);
// The live block's halftone pattern size, the default's when it is above 15.
DWORD GetHalftonePatternSize(const _MCB *mcb, const BYTE *block);

LONG GetTextToBlack(const _MCB *mcb, const BYTE *block);
LONG GetRasterCompression(const _MCB *mcb);

// ---------------------------------------------------------------------------
// The settings snapshot stack (action lists run command lists against
// earlier settings).  Blocks equal byte for byte share one node.

// FALSE (stack unchanged) when memory runs out.
BOOL PushSnapshot(PDEV *pdev, const BYTE *block);
// Entry n (1-based; n < 1: the top), or null.
BYTE *GetSnapshot(PDEV *pdev, LONG n);
// Drops entry n (n <= 0: the top); nothing for an entry not there.
void DropSnapshot(PDEV *pdev, LONG n);
void ClearSnapshots(PDEV *pdev);
// At a reset: `next` gets a copy of `prev`'s stack, in order.
BOOL CopySnapshots(PDEV *next, PDEV *prev);

// Page counters: back to their start-of-job values, mirrored into the
// live block; WriteCounters mirrors the current values.
void ResetPageCounters(PDEV *pdev);
void WriteCounters(PDEV *pdev);

// ---------------------------------------------------------------------------
// The slots of this part of the core.

DHPDEV pdlEnablePDEV(_MCB *mcb, DEVMODEW *pdm, LPWSTR pwszLogAddress, ULONG cPat,
                     HSURF *phsurfPatterns, ULONG cjCaps, GDIINFO *pdevcaps, ULONG cjDevInfo,
                     DEVINFO *pdi, HDEV hdev, LPWSTR pwszDeviceName, HANDLE hDriver);
BOOL pdlResetPDEV(DHPDEV oldPdev, DHPDEV newPdev);
void pdlCompletePDEV(DHPDEV dhpdev, HDEV hdev);
void pdlDisablePDEV(DHPDEV dhpdev);
HSURF pdlEnableSurface(DHPDEV dhpdev);
void pdlDisableSurface(DHPDEV dhpdev);
LONG pdlJournalVeto(_MCB *mcb, void *settings, LONG_PTR ignored, int *veto);

// The band bitmap of a raster page: row bytes (kept to 16 bits), number
// of bands the memory budget gives, band height (a multiple of the
// halftone cell when the page has several bands) and the cell.
struct BandPlan {
    LONG rowBytes;
    LONG bands;
    LONG bandHeight;
    LONG cell;
};
BandPlan PlanBands(LONG width, LONG length, bool mono, LONG memoryMB, LONG cell);
// The height to try after a band of `height` rows could not be made; 0
// when no smaller band of at least one cell is left.
LONG NextBandHeight(LONG height, LONG cell);

// Frees the surface's buffers (halftone buffer, deferred stream, the
// band's kept printer text); the surface itself is left to the caller.
void FreeSurfaceBuffers(PDEV *pdev);

}  // namespace pcl
