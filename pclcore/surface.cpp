// The drawing surface of a PDEV: a banded bitmap in raster mode, a device
// surface that the core draws on itself in vector mode.
#include "core.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "text/bandtext.h"

namespace pcl {
namespace {

// Creates and tears down the surface that the engine draws on for a PDEV. Enabling drops a surface
// left from before, then makes either a band bitmap or a device surface by the render mode,
// associates it with the device and allocates the deferred stream. The PDEV records the handle
// only once all of that has succeeded. Disabling releases the buffers and the surface and clears
// the handle, so a later enable starts afresh.
constexpr FLONG kRasterHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_COPYBITS;
constexpr FLONG kVectorHooks = kRasterHooks | HOOK_PAINT | HOOK_STROKEPATH | HOOK_FILLPATH |
                               HOOK_STROKEANDFILLPATH;
static_assert(kRasterHooks == 0x40B && kVectorHooks == 0x4FB);
constexpr FLONG kBandFlags = BMF_TOPDOWN | BMF_USERMEM;  // 9

PDEV *AsPdev(DHPDEV h) { return reinterpret_cast<PDEV *>(h); }

// Returns only the buffer to the pool; the record itself stays with the PDEV, back in its starting
// state for the next surface.
void ResetHalftoneRecord(PDEV *pdev) {
    HTWORK *ht = pdev->lpHalftone;
    if (ht == nullptr)
        return;
    PoolFree(pdev->lpPool, ht->lpBuffer);
    ht->lpBuffer = nullptr;
    ht->bState = 0;
    ht->bLastLevel = 255;
    ht->dwCount = 0;
}

// The band bitmap: as high as the memory budget allows, halved while the
// engine cannot make it, down to one halftone cell.
HSURF CreateBandBitmap(PDEV *pdev, bool *banded) {
    const _MCB *mcb = pdev->lpMCB;
    const bool mono = mcb->iPrinterClass == 1;
    const BandPlan plan =
        PlanBands(pdev->geometry.printableWidth, pdev->geometry.printableLength, mono,
                  GetBandMemoryMB(mcb, PdevSettings(pdev)),
                  HalftoneCellSize(GetHalftonePatternSize(mcb, PdevSettings(pdev))));
    LONG height = plan.bandHeight;
    bool retried = false;
    while (height >= 1) {
        HBITMAP hbm = EngCreateBitmap({pdev->geometry.printableWidth, height}, plan.rowBytes,
                                      mono ? BMF_1BPP : BMF_24BPP, kBandFlags, nullptr);
        if (hbm != nullptr) {
            *banded = plan.bands > 1 || retried;
            return reinterpret_cast<HSURF>(hbm);
        }
        retried = true;
        height = NextBandHeight(height, plan.cell);
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

}  // namespace

// Rounds the band count up, so that a band fits the budget, then the height down to whole halftone
// cells. For example, 4800 by 6600 colour pixels with 6 MB and a cell of 8 give 14400 bytes a row,
// 16 bands, and a height of 413 cut to 408.
BandPlan PlanBands(LONG width, LONG length, bool mono, LONG memoryMB, LONG cell) {
    BandPlan p{};
    p.cell = cell > 0 ? cell : 1;
    // A budget of zero or less counts as 6 MB. The sums are 64-bit because a page's bytes can
    // exceed a LONG.
    const int64_t budget = int64_t{memoryMB > 0 ? memoryMB : 6} << 20;
    const int64_t row = mono ? (int64_t{width} + 7) / 8 : 3 * int64_t{width};
    p.rowBytes = static_cast<LONG>(row & 0xFFFF);
    const int64_t rowBytes = p.rowBytes > 0 ? p.rowBytes : row;
    const int64_t bands = (rowBytes * length + budget - 1) / budget;
    p.bands = static_cast<LONG>(bands > 0 ? bands : 1);
    LONG height = static_cast<LONG>((int64_t{length} + p.bands - 1) / p.bands);
    if (p.bands > 1) {
        height = height / p.cell * p.cell;
        // A band is at least one cell high, unless the page itself is shorter than that.
        if (height < p.cell)
            height = p.cell < length ? p.cell : length;
    }
    p.bandHeight = height;
    return p;
}

// Returns 0 when no smaller height is left, which ends the caller's loop. With a cell of 8, 408
// goes to 200, 96, 48, 24, 8 and then 0. The test against the old height matters for a cell of 1,
// where 1 would halve to 1 again. The cell must not be 0, which PlanBands ensures.
LONG NextBandHeight(LONG height, LONG cell) {
    const LONG next = (height + 1) / 2 / cell * cell;
    // Halving stops at one halftone cell: below it there is no band worth
    // making, and the surface fails instead of retrying for ever.
    return next >= cell && next < height ? next : 0;
}

void FreeSurfaceBuffers(PDEV *pdev) {
    ResetHalftoneRecord(pdev);
    DropBandText(pdev);
    PoolFree(pdev->lpPool, pdev->deferred.lpBuffer);
    // Clears the pointer together with its size and fill counts, so nothing refers to the freed
    // buffer.
    pdev->deferred = PDEV_DEFERRED{};
}

HSURF pdlEnableSurface(DHPDEV dhpdev) {
    if (!ValidatePDEV(dhpdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PDEV *pdev = AsPdev(dhpdev);
    if (pdev->hsurf != nullptr)
        pdlDisableSurface(dhpdev);
    ResetHalftoneRecord(pdev);

    HSURF hsurf = nullptr;
    bool banded = false;
    FLONG hooks;
    if (pdev->iRenderMode == RENDER_RASTER) {
        hsurf = CreateBandBitmap(pdev, &banded);
        hooks = kRasterHooks;
    } else {
        hsurf = EngCreateDeviceSurface(
            reinterpret_cast<DHSURF>(pdev),
            {pdev->geometry.printableWidth, pdev->geometry.printableLength}, BMF_1BPP);
        hooks = kVectorHooks;
    }
    if (hsurf == nullptr)
        return nullptr;
    if (!EngAssociateSurface(hsurf, pdev->hdev, hooks) ||
        (banded && !EngMarkBandingSurface(hsurf))) {
        // Keeps the error of the failed call, which deleting the surface could overwrite.
        const DWORD err = GetLastError();
        EngDeleteSurface(hsurf);
        SetLastError(err);
        return nullptr;
    }

    // The deferred stream of raster pages.
    pdev->deferred.lpBuffer = static_cast<BYTE *>(PoolAlloc(pdev->lpPool, PDEV_DEFERRED_STEP));
    if (pdev->deferred.lpBuffer == nullptr) {
        // The PDEV does not hold the handle yet, so pdlDisableSurface would not find this surface;
        // it has to be deleted here.
        EngDeleteSurface(hsurf);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pdev->deferred.cbCapacity = PDEV_DEFERRED_STEP;
    pdev->deferred.cbUsed = 0;
    pdev->deferred.iStartLanguage = PDL_NONE;
    pdev->hsurf = hsurf;
    pdev->fBanded = banded ? TRUE : FALSE;
    return hsurf;
}

void pdlDisableSurface(DHPDEV dhpdev) {
    if (!ValidatePDEV(dhpdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    PDEV *pdev = AsPdev(dhpdev);
    FreeSurfaceBuffers(pdev);
    if (pdev->hsurf != nullptr)
        EngDeleteSurface(pdev->hsurf);
    pdev->hsurf = nullptr;
    pdev->fBanded = FALSE;
}

}  // namespace pcl
