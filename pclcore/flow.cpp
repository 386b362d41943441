// The job, page and band flow: the document and page slots of the core's
// table, which run the model's action lists around each job and page and
// send a raster page band by band.
#include <cstring>

#include "brush.h"
#include "core.h"
#include "flow.h"
#include "hpgl.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "settings_ids.h"
#include "softfont/softfont.h"
#include "text/bandtext.h"
#include "text/text.h"

namespace pcl {
namespace {

constexpr int kListStartOfJob = 0;
constexpr int kListEndOfJob = 1;
constexpr int kListStartOfPage = 2;
constexpr int kListEndOfPage = 3;
constexpr int kListAbort = 4;
constexpr int kFontListStart = 0;
constexpr int kFontListEnd = 5;

// The model flag that starts the job at StartDoc.
constexpr DWORD kModelFlagJobAtStartDoc = 0x4;
// The logical operation of raster bands: source copy over white paper.
constexpr LONG kBandLogicalOp = 252;

constexpr char kRasterPresentation[] = "\x1b*r0F";  // raster follows the page orientation
constexpr char kTransparency[] = "\x1b*v0n1O";      // source and pattern transparent
constexpr char kBandLogicalOpCmd[] = "\x1b*l252O";

PDEV *Enter(SURFOBJ *pso) {
    PDEV *pdev = pso != nullptr ? reinterpret_cast<PDEV *>(pso->dhpdev) : nullptr;
    if (!ValidatePDEV(pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return pdev;
}

bool Failed(const PDEV *pdev) { return (pdev->dwFlags & PDEVF_OUTPUT_ERROR) != 0; }

// A failed job reports itself: the spooler's error when it left one.
BOOL OutputResult(const PDEV *pdev) {
    if (!Failed(pdev))
        return TRUE;
    if (GetLastError() == 0)
        SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
}

LONG MacroMode(const PDEV *pdev) {
    return GetSetting(pdev->lpMCB, pdev->lpSettings, SID_iMacroMode, 0);
}

void CopyLiveToSent(PDEV *pdev) {
    std::memcpy(PdevSentSettings(pdev), PdevSettings(pdev), pdev->iSettingsSize);
}

// A new band, or a new page, starts on white paper.
void WhitenBand(SURFOBJ *pso) {
    if (pso != nullptr && pso->iType == STYPE_BITMAP && pso->pvBits != nullptr)
        std::memset(pso->pvBits, 0xFF, pso->cjBits);
}

// Page end of a page drawn on the device surface.
void EndVectorPage(PDEV *pdev) {
    if ((pdev->dwFlags & PDEVF_PAGE_STARTED) == 0) {
        ++pdev->iPageCount;
        pdev->dwFlags |= PDEVF_PAGE_STARTED;
    }
    EndOfPage(pdev);
    pdev->dwFlags &= ~PDEVF_PAGE_STARTED;
}

// What the printer forgets at the end of a job: the core's record of it
// goes too, so the next job sends its set-up, patterns and symbol sets
// again.  (Its downloaded fonts went with the end-of-job step.)
void ForgetPrinterState(PDEV *pdev) {
    ResetGraphicsState(pdev);
    std::memset(PdevSentSettings(pdev), 0xFF, pdev->iSettingsSize);
    ForgetDownloadedPatterns(pdev);
    ForgetDynamicSymbolSets(pdev);
}

// Held-back output of a page that will not be printed.
void DiscardDeferred(PDEV *pdev) {
    EnterDirect(pdev);
    pdev->deferred.cbUsed = 0;
    DropBandText(pdev);
}

}  // namespace

// The raster sender's entry: sends `rows` rows of the band bitmap, whose
// first row is page row `bandTop`, as PCL raster.  Its body lives with
// the raster output (bandraster.cpp).
BOOL SendBandRaster(PDEV *pdev, SURFOBJ *band, LONG bandTop, LONG rows);

// ---------------------------------------------------------------------------

void ResetPageCaches(PDEV *pdev) {
    PCLCACHE &c = pdev->cache;
    c.iCursorX = c.iCursorY = PCL_CACHE_UNKNOWN;
    c.iPenX = c.iPenY = PCL_CACHE_UNKNOWN;
    c.stream.iLogicalOp = PCL_CACHE_UNKNOWN;
    // The page set-up selects solid black again, so a pattern kept from
    // the last page no longer describes the printer.
    c.stream.iPattern = PCL_CACHE_UNKNOWN;
    c.iSourceTransparency = PCL_CACHE_UNKNOWN;
    c.iPixelPlacement = PCL_CACHE_UNKNOWN;
    pdev->iLastRow = pdev->geometry.printableLength - 1;
    ResetHpglCache(pdev);
    ResetTextState(pdev);
}

void ResetGraphicsState(PDEV *pdev) {
    ResetHpglCache(pdev);
    PCLCACHE &c = pdev->cache;
    c.stream = {PCL_CACHE_UNKNOWN, PCL_CACHE_UNKNOWN, FALSE};
    c.iSourceTransparency = PCL_CACHE_UNKNOWN;
    c.iPixelPlacement = PCL_CACHE_UNKNOWN;
    c.iPrintDirection = 0;  // the printer's power-on direction
    c.iCursorX = c.iCursorY = PCL_CACHE_UNKNOWN;
    c.iPenX = c.iPenY = PCL_CACHE_UNKNOWN;
    pdev->deferred.inactive = c.stream;
    ResetTextState(pdev);
}

void StartOfJob(PDEV *pdev) {
    const bool fonts = IsFontDownloadJob(pdev);
    RunModelScript(pdev, fonts ? GetFontList(pdev, kFontListStart)
                               : GetModelList(pdev, kListStartOfJob));
    if (MacroMode(pdev) == 0)
        pdlWrite(pdev, PDL_PCL, kRasterPresentation, sizeof kRasterPresentation - 1);
    pdev->dwFlags |= PDEVF_JOB_STARTED;
}

void StartOfPage(PDEV *pdev) {
    if ((pdev->dwFlags & (PDEVF_PAGE_STARTING | PDEVF_PAGE_OPEN)) != 0)
        return;
    if (IsFontDownloadJob(pdev)) {
        pdev->dwFlags |= PDEVF_PAGE_OPEN;
        ++pdev->iPageCount;
        return;
    }
    pdev->dwFlags |= PDEVF_PAGE_STARTING;
    if ((pdev->dwFlags & PDEVF_JOB_STARTED) == 0)
        StartOfJob(pdev);
    RunModelScript(pdev, GetModelList(pdev, kListStartOfPage));
    ++pdev->iPageCount;
    if (MacroMode(pdev) == 0)
        pdlWrite(pdev, PDL_PCL, kTransparency, sizeof kTransparency - 1);
    pdev->cache.iSourceTransparency = 0;
    pdev->dwFlags &= ~(PDEVF_CONTINUED | PDEVF_PAGE_STARTING);
    pdev->dwFlags |= PDEVF_PAGE_OPEN;
    if (pdev->actionState.fCopyAtPage)
        CopyLiveToSent(pdev);
}

void EndOfPage(PDEV *pdev) {
    if ((pdev->dwFlags & PDEVF_JOB_STARTED) == 0)
        return;
    const ActionNode *list = GetModelList(pdev, kListEndOfPage);
    if (IsFontDownloadJob(pdev)) {
        // The end list makes the job's font permanent; a font whose
        // download failed part way must not outlive the job on the
        // printer, where no database knows it.
        const bool failedInstall = IsFontInstallJob(pdev) && (pdev->dwFlags & PDEVF_SOFT_FONT_BUILT) == 0;
        list = failedInstall ? nullptr : GetFontList(pdev, kFontListEnd);
        pdev->dwFlags &= ~PDEVF_SOFT_FONT_BUILT;
    }
    RunModelScript(pdev, list);
    pdev->dwFlags &= ~PDEVF_PAGE_OPEN;
    ++pdev->counters.iPhysicalPage;
    ++pdev->counters.iJobPage;
    WriteCounters(pdev);
}

void EndOfJob(PDEV *pdev, bool abort) {
    if ((pdev->dwFlags & PDEVF_JOB_STARTED) == 0)
        return;
    pdev->dwFlags |= PDEVF_PAGE_OPEN | PDEVF_PAGE_STARTED;
    // The job's downloaded fonts end with it; the printer forgets them at
    // the end of the job, so no delete commands go out.
    DropDownloadFonts(pdev, TRUE);
    RunModelScript(pdev, GetModelList(pdev, abort ? kListAbort : kListEndOfJob));
    if (pdev->actionState.fCopyAtEnd)
        CopyLiveToSent(pdev);
    pdev->dwFlags &= ~PDEVF_PAGE_OPEN;
}

BOOL EndJobBetweenPages(PDEV *pdev) {
    if ((pdev->dwFlags & (PDEVF_PAGE_STARTED | PDEVF_PAGE_STARTING | PDEVF_PAGE_OPEN)) != 0)
        return FALSE;
    if ((pdev->dwFlags & PDEVF_JOB_STARTED) == 0 || IsFontDownloadJob(pdev))
        return TRUE;  // the next page starts a job anyway
    EndOfJob(pdev, false);
    // The page and document counters run on; the next job's page set-up
    // is its first page's.
    pdev->dwFlags &= ~(PDEVF_PAGE_OPEN | PDEVF_PAGE_STARTED | PDEVF_HALFTONING | PDEVF_JOB_STARTED |
                       PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET);
    ForgetPrinterState(pdev);
    pdev->iPageCount = 0;
    return OutputResult(pdev);
}

BOOL BeginPage(PDEV *pdev) {
    if (Failed(pdev))
        return FALSE;
    if ((pdev->dwFlags & PDEVF_PAGE_STARTED) != 0)
        return TRUE;
    pdev->dwFlags |= PDEVF_PAGE_STARTED;
    ResetPageCaches(pdev);
    StartOfPage(pdev);
    if (pdev->iRenderMode == RENDER_RASTER) {
        DropBandText(pdev);
        pdev->dwFlags |= PDEVF_RASTER_PAGE | PDEVF_DEFERRED;
        pdev->deferred.iStartLanguage = pdev->iLanguage;
        pdev->iDirectLanguage = pdev->iLanguage;
        pdev->deferred.inactive = pdev->cache.stream;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------

BOOL pdlStartDoc(SURFOBJ *pso, LPWSTR pwszDocName, DWORD) {
    PDEV *pdev = Enter(pso);
    if (pdev == nullptr)
        return FALSE;
    if (pwszDocName != nullptr) {
        // At most 159 characters in the 8-bit code page, and a zero.
        const size_t chars = plat::wlen(pwszDocName);
        const size_t take = chars < sizeof pdev->szDocName - 1 ? chars : sizeof pdev->szDocName - 1;
        ULONG bytes = 0;
        if (!EngUnicodeToMultiByteN(pdev->szDocName, sizeof pdev->szDocName - 1, &bytes,
                                    pwszDocName, static_cast<ULONG>(take * sizeof(WCHAR))))
            bytes = 0;
        pdev->szDocName[bytes < sizeof pdev->szDocName ? bytes : sizeof pdev->szDocName - 1] = 0;
    }

    pdev->dwFlags |= PDEVF_DOC_STARTED;
    if ((pdev->dwFlags & PDEVF_CONTINUED) != 0)
        return TRUE;
    pdev->iPageCount = 0;
    if (pdev->iRenderMode == RENDER_RASTER)
        pdev->dwFlags &= ~(PDEVF_HALFTONING | PDEVF_JOB_STARTED | PDEVF_PAGE_STARTED |
                           PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET);
    else
        pdev->dwFlags &= ~(PDEVF_JOB_STARTED | PDEVF_PAGE_STARTED);

    if ((pdev->dwModelFlags & kModelFlagJobAtStartDoc) != 0 || IsFontDownloadJob(pdev)) {
        pdev->dwFlags |= PDEVF_PAGE_STARTING | PDEVF_PAGE_STARTED;
        StartOfJob(pdev);
        pdev->dwFlags &= ~(PDEVF_PAGE_STARTING | PDEVF_PAGE_STARTED);
    }
    return TRUE;
}

BOOL pdlStartPage(SURFOBJ *pso) {
    PDEV *pdev = Enter(pso);
    if (pdev == nullptr)
        return FALSE;
    if (pdev->iRenderMode == RENDER_RASTER) {
        WhitenBand(pso);
        pdev->iBandTop = 0;
    }
    if ((pdev->dwFlags & PDEVF_PAGE_STARTED) == 0)
        BeginPage(pdev);
    return OutputResult(pdev);
}

BOOL pdlSendPage(SURFOBJ *pso) {
    PDEV *pdev = Enter(pso);
    if (pdev == nullptr)
        return FALSE;
    BOOL result = TRUE;
    if (pdev->iRenderMode == RENDER_RASTER) {
        POINTL origin{};
        result = pdlNextBand(pso, &origin);
    } else {
        EndVectorPage(pdev);
    }
    FlushDeferred(pdev);
    FlushSpool(pdev);
    // A page that did not reach the spooler whole is a failed page.
    return result && OutputResult(pdev);
}

BOOL pdlEndDoc(SURFOBJ *pso, FLONG fl) {
    PDEV *pdev = Enter(pso);
    if (pdev == nullptr)
        return FALSE;
    const bool abort = (fl & ED_ABORTDOC) != 0;
    // Output held back for a page that never ended: an aborted page is
    // dropped, any other one still goes out before the job ends.
    if (abort) {
        DiscardDeferred(pdev);
    } else {
        DropBandText(pdev);
        FlushDeferred(pdev);
    }
    EndOfJob(pdev, abort);
    FlushSpool(pdev);
    pdev->dwFlags &= ~(PDEVF_DOC_STARTED | PDEVF_CONTINUED | PDEVF_HALFTONING | PDEVF_JOB_STARTED |
                       PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET);
    ForgetPrinterState(pdev);
    ResetPageCounters(pdev);
    // An aborted job is thrown away anyway; a finished one that lost
    // output must not be reported as printed.
    return abort ? TRUE : OutputResult(pdev);
}

BOOL pdlStartBanding(SURFOBJ *pso, POINTL *pptl) {
    PDEV *pdev = Enter(pso);
    if (pdev == nullptr || pptl == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pdev->iBandTop = 0;
    WhitenBand(pso);
    BeginPage(pdev);
    *pptl = {0, 0};
    return OutputResult(pdev);
}

BOOL pdlNextBand(SURFOBJ *pso, POINTL *pptl) {
    PDEV *pdev = Enter(pso);
    if (pdev == nullptr || pptl == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pdev->iRenderMode != RENDER_RASTER) {
        EndVectorPage(pdev);
        *pptl = {-1, -1};
        return OutputResult(pdev);
    }
    BeginPage(pdev);
    // The band's printer text takes its place among what was drawn after
    // it before the raster is sent.
    SettleBandText(pdev, pso);
    // The band's raster goes straight out; the page's text and vector
    // output waits until the last band is out.
    EnterDirect(pdev);
    if (pdev->iBandTop == 0 && pdev->cache.stream.iLogicalOp != kBandLogicalOp) {
        pdlWrite(pdev, PDL_PCL, kBandLogicalOpCmd, sizeof kBandLogicalOpCmd - 1);
        pdev->cache.stream.iLogicalOp = kBandLogicalOp;
    }

    const LONG height = pso->sizlBitmap.cy;
    const LONG length = pdev->geometry.printableLength;
    const bool last = pdev->iBandTop + height >= length;
    const LONG rows = last ? length - pdev->iBandTop : height;
    _MCB *mcb = pdev->lpMCB;
    RECTL rect = {0, pdev->iBandTop, pso->sizlBitmap.cx - 1, pdev->iBandTop + height - 1};
    const bool taken = mcb->ModelOutputBitmap != nullptr &&
                       mcb->ModelOutputBitmap(pdev, nullptr, pso, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, &rect, 0, nullptr, nullptr) != 0;
    if (!taken && rows > 0 && !SendBandRaster(pdev, pso, pdev->iBandTop, rows)) {
        pdev->dwFlags &= ~(PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET);
        return FALSE;
    }
    pdev->iBandTop += rows > 0 ? rows : 0;

    if (!last) {
        WhitenBand(pso);
        EnterDeferred(pdev);
        *pptl = {0, pdev->iBandTop};
    } else {
        if (!FlushDeferred(pdev)) {
            pdev->dwFlags &= ~(PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET);
            return FALSE;
        }
        EndOfPage(pdev);
        pdev->dwFlags &= ~PDEVF_PAGE_STARTED;
        *pptl = {-1, -1};
    }
    pdev->dwFlags &= ~(PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET);
    return TRUE;
}

}  // namespace pcl
