// The escape slot of the PCL core: the standard escapes a printer answers,
// the private escapes of the driver's own modules, and the page counters
// that the journal player sets through them.
//
// Escapes arrive from any application (ExtEscape on its own DC), so every
// escape checks that its buffers hold what it reads or writes before it
// touches them: a short buffer gets ERROR_INVALID_PARAMETER and 0.
#include "escape.h"

#include <cstddef>
#include <cstring>

#include "core.h"
#include "flow.h"
#include "output.h"
#include "plat/base.h"
#include "plat/spooler.h"
#include "settings_fields.h"
#include "settings_ids.h"

namespace pcl {
namespace {

constexpr ULONG kUnknownEscape = 0xFFFFFFFF;
constexpr ULONG kMaxCopies = 999;
constexpr DWORD kFlushZeros = 128;

// ROP2 codes of the text outline.
constexpr DWORD kRop2Min = 1;
constexpr DWORD kRop2Max = 16;
constexpr DWORD kRop2CopyPen = 13;

// Pass-through modes of the model: 0 sent, 1 dropped, 2 dropped and not
// announced.
constexpr LONG kPassThroughHidden = 2;

ULONG Refuse() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// A little-endian 32-bit value at the start of an input that holds it.
bool ReadU32(ULONG cjIn, const void *pvIn, DWORD *value) {
    if (pvIn == nullptr || cjIn < sizeof(DWORD))
        return false;
    std::memcpy(value, pvIn, sizeof(DWORD));
    return true;
}

template <class T>
bool ReadRecord(ULONG cjIn, const void *pvIn, T *record) {
    if (pvIn == nullptr || cjIn < sizeof(T))
        return false;
    std::memcpy(record, pvIn, sizeof(T));
    return true;
}

// QUERYESCSUPPORT: the standard escapes only.  The private escapes are
// served but never announced, so that the user-mode side can tell a
// journaling DC (which announces its own) from a printing one.
ULONG QuerySupport(const PDEV *pdev, DWORD escape) {
    switch (escape) {
    case SETCOPYCOUNT:
        return kMaxCopies;
    case QUERYESCSUPPORT:
    case GETTECHNOLOGY:
        return 1;
    case PASSTHROUGH:
        return pdev->iPassThroughMode != kPassThroughHidden ? 1 : 0;
    default:
        return 0;
    }
}

// SETCOPYCOUNT: no input asks for the smallest count.  The copies are the
// job's: the ones its header asks the printer for, from the live
// settings, which take the count until that header has gone out (at the
// first page).  After that the job's count stays, and the answer tells the
// caller the copies that print.
ULONG SetCopyCount(PDEV *pdev, ULONG cjIn, const void *pvIn, ULONG cjOut, void *pvOut) {
    LONG requested = -1;
    if (pvIn != nullptr && cjIn != 0) {
        DWORD v;
        if (!ReadU32(cjIn, pvIn, &v))
            return Refuse();
        requested = static_cast<LONG>(v);
    }
    if (pvOut != nullptr && cjOut != 0 && cjOut < sizeof(DWORD))
        return Refuse();
    LONG copies = requested < 1 ? 1 : (requested >= LONG{kMaxCopies} ? LONG{kMaxCopies} : requested);
    BYTE *live = PdevSettings(pdev);
    if ((pdev->dwFlags & PDEVF_JOB_STARTED) == 0) {
        SetSetting(pdev->lpMCB, live, SID_iCopies, copies);
        if (pdev->iSettingsSize >= sizeof(DEVMODEW)) {
            const auto dmCopies = static_cast<short>(copies);
            std::memcpy(live + offsetof(DEVMODEW, dmCopies), &dmCopies, sizeof dmCopies);
        }
    } else {
        copies = GetSetting(pdev->lpMCB, live, SID_iCopies, pdev->iCopies);
    }
    pdev->iCopies = copies;
    if (pvOut != nullptr && cjOut != 0)
        std::memcpy(pvOut, &copies, sizeof copies);
    return 1;
}

// PASSTHROUGH {u16 count, count bytes}: inside a document through the
// writer in PCL (so it follows the job's and the page's set-up); before
// the document straight to the spooler.
ULONG PassThrough(PDEV *pdev, ULONG cjIn, const void *pvIn) {
    WORD count;
    if (pvIn == nullptr || cjIn < sizeof count)
        return Refuse();
    std::memcpy(&count, pvIn, sizeof count);
    // Never more than the caller's buffer holds.
    if (count > cjIn - sizeof count)
        return Refuse();
    const BYTE *data = static_cast<const BYTE *>(pvIn) + sizeof count;
    if (pdev->iPassThroughMode != 0 || (pdev->dwFlags & PDEVF_OUTPUT_ERROR))
        return count;
    if (pdev->dwFlags & PDEVF_DOC_STARTED) {
        if (count != 0 && !pdlWrite(pdev, PDL_PCL, data, count))
            return kUnknownEscape;  // -1: the write failed
        return count;
    }
    if (count == 0)
        return 0;
    DWORD written = 0;
    SetLastError(ERROR_SUCCESS);
    if (!EngWritePrinter(pdev->hPrinter, const_cast<BYTE *>(data), count, &written) &&
        GetLastError() != ERROR_SUCCESS)
        return kUnknownEscape;
    return written;
}

ULONG GetTechnology(ULONG cjOut, void *pvOut) {
    if (pvOut == nullptr || cjOut < DRVESC_TECHNOLOGY_BYTES)
        return Refuse();
    static const char16_t kTechnology[DRVESC_TECHNOLOGY_BYTES / 2] = u"PCL";
    std::memcpy(pvOut, kTechnology, DRVESC_TECHNOLOGY_BYTES);
    return 1;
}

ULONG GetDevmode(PDEV *pdev, ULONG cjOut, void *pvOut) {
    if (pvOut == nullptr)
        return Refuse();
    const DWORD n = cjOut < pdev->iSettingsSize ? cjOut : pdev->iSettingsSize;
    std::memcpy(pvOut, PdevSettings(pdev), n);
    return 1;
}

// The fields of a settings block that say where its parts are: they belong
// to the model control block, never to whoever sends a block.
void KeepLayout(const DM_AREA &truth, DM_AREA &b) {
    b.dm.dmSpecVersion = truth.dm.dmSpecVersion;
    b.dm.dmDriverVersion = truth.dm.dmDriverVersion;
    b.dm.dmSize = truth.dm.dmSize;
    b.dm.dmDriverExtra = truth.dm.dmDriverExtra;
    b.iVersion = truth.iVersion;
    b.iPrinterIndex = truth.iPrinterIndex;
    b.iPublicDevmodeSize = truth.iPublicDevmodeSize;
    b.iPrivateDevmodeSize = truth.iPrivateDevmodeSize;
    b.iCompleteDevmodeSize = truth.iCompleteDevmodeSize;
    b.iNumberOfAddOns = truth.iNumberOfAddOns;
    b.iOffsetPS = truth.iOffsetPS;
    b.iOffsetSS = truth.iOffsetSS;
}

// Settings the driver keeps for itself while a block is replaced (the page
// counters come from the PDEV).
constexpr DWORD kDriverOwned[] = {SID_iJobFinishType, SID_iRepeatNumber, SID_hPrinter};

// DRVESC_SET_DEVMODE: the caller's image over the live block, then what the
// driver owns put back and the rest validated as a merged DEVMODE is, so
// that no later reader meets an index, offset or string out of its bounds.
ULONG SetDevmode(PDEV *pdev, ULONG cjIn, const void *pvIn) {
    if (pvIn == nullptr)
        return Refuse();
    _MCB *mcb = pdev->lpMCB;
    BYTE *block = PdevSettings(pdev);
    const DWORD size = pdev->iSettingsSize;
    auto *image = static_cast<BYTE *>(PoolAlloc(pdev->lpPool, size));
    if (image == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    std::memcpy(image, block, size);
    std::memcpy(image, pvIn, cjIn < size ? cjIn : size);
    KeepLayout(*reinterpret_cast<const DM_AREA *>(mcb->lpDefaultDevmode),
               *reinterpret_cast<DM_AREA *>(image));
    for (DWORD id : kDriverOwned)
        SetSetting(mcb, image, id, GetSetting(mcb, block, id, 0));

    std::memcpy(block, image, size);
    if (mcb->ModelMergeEnvironment != nullptr)
        mcb->ModelMergeEnvironment(mcb, block, reinterpret_cast<const DEVMODEW *>(image));
    WriteCounters(pdev);
    PoolFree(pdev->lpPool, image);
    return 1;
}

ULONG GetPageNumber(const PDEV *pdev) {
    const LONG n = pdev->iPageCount + ((pdev->dwFlags & PDEVF_PAGE_STARTED) ? 0 : 1);
    return static_cast<ULONG>(n);
}

ULONG SetTextOutline(PDEV *pdev, ULONG cjIn, const void *pvIn) {
    DRVESC_TEXT_OUTLINE in;
    if (cjIn != sizeof in || !ReadRecord(cjIn, pvIn, &in))
        return Refuse();
    const DWORD rop2 = in.iRop2 >= kRop2Min && in.iRop2 <= kRop2Max ? in.iRop2 : kRop2CopyPen;
    pdev->outline.fOn = in.fOn != 0 ? TRUE : FALSE;
    pdev->outline.iWidth = static_cast<LONG>(in.iWidth);
    pdev->outline.dwRop2 = rop2 + rop2 * 256;
    return 1;
}

// ---------------------------------------------------------------------------
// Font loading (installed soft-font files and the font database): the
// container reader (fonts/softfonts.cpp) adds the container's fonts to the
// PDEV's font list and answers how many it added.
// ---------------------------------------------------------------------------

// Containers are read only while the settings use device fonts; the font
// database also in font-manager jobs: a delete job finds the font to
// delete there, and an install job the ids its new font must not take
// (a second face whose id collided would replace the first one on the
// printer).
ULONG LoadFonts(PDEV *pdev, ULONG escape, ULONG cjIn, const void *pvIn) {
    const BYTE *block = PdevSettings(pdev);
    const bool database = escape == DRVESC_LOAD_FONT_DATABASE;
    const LONG job = GetSetting(pdev->lpMCB, block, SID_fDownloadingFont, 0);
    const bool fontJob = job == FONTJOB_DELETE || job == FONTJOB_INSTALL;
    if (!UseDeviceFonts(pdev->lpMCB, block) && !(database && fontJob))
        return 0;
    if (pvIn == nullptr)
        cjIn = 0;
    // A print job's DC is sent the database again once its job has its
    // place among the printer's jobs: the fonts it no longer lists were
    // deleted from the printer by a job placed before this one.  Fonts it
    // lists that the DC does not hold are not taken: the job that installs
    // them may come after this one.
    if (database && !fontJob && HoldsInstalledFonts(pdev))
        return MarkDeletedFonts(pdev, static_cast<const BYTE *>(pvIn), cjIn);
    return LoadFontContainer(pdev, static_cast<const BYTE *>(pvIn), cjIn, database ? TRUE : FALSE);
}

// DRVESC_FLUSH: the zeros push whatever the printer still holds through
// it (the player pauses for the user next).  They go in no printer
// language and belong to no page: the next page is not opened early, and
// the printer is still in the language it was, so the next write sends
// the switch it needs.  Before the job has started nothing is written:
// the printer holds nothing of it, and a write would open a job that the
// first page then opens again.
ULONG Flush(PDEV *pdev) {
    FlushDeferred(pdev);
    if ((pdev->dwFlags & (PDEVF_DOC_STARTED | PDEVF_JOB_STARTED)) == (PDEVF_DOC_STARTED | PDEVF_JOB_STARTED)) {
        static const BYTE kZeros[kFlushZeros] = {};
        WriteOutsideLanguage(pdev, kZeros, kFlushZeros);
    }
    FlushSpool(pdev);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Page counters.

void SetInstructionPage(PDEV *pdev, LONG n) {
    PAGECOUNTERS &c = pdev->counters;
    if (n != 0) {
        // A second instruction page in a row keeps the job page put aside
        // by the first.
        if (c.iInstructionPage == 0) {
            c.iSavedJobPage = c.iJobPage;
            c.iJobPage = 0;
        }
        c.iInstructionPage = n;
    } else if (c.iInstructionPage != 0) {
        c.iInstructionPage = 0;
        c.iJobPage = c.iSavedJobPage;
        c.iSavedJobPage = -1;
    }
    WriteCounters(pdev);
}

void SetTotalPhysicalPages(PDEV *pdev, LONG pages) {
    pdev->counters.iTotalPhysicalPages = pages;
    WriteCounters(pdev);
}

void SetTotalJobPages(PDEV *pdev, LONG pages) {
    pdev->counters.iTotalJobPages = pages;
    WriteCounters(pdev);
}

void SetRepeatAndPage(PDEV *pdev, LONG repeat, LONG jobPage) {
    SetSetting(pdev->lpMCB, PdevSettings(pdev), SID_iRepeatNumber, repeat);
    pdev->counters.iJobPage = jobPage;
    WriteCounters(pdev);
}

BOOL SetCopyOrBlank(PDEV *pdev, DWORD kind, LONG value) {
    switch (kind) {
    case DRVESC_KIND_COPY_NUMBER:
        pdev->counters.iCopyNumber = value;
        break;
    case DRVESC_KIND_BLANK_PAGE:
        pdev->counters.iInsertedBlankPage = value;
        break;
    case DRVESC_KIND_NEW_JOB:
        return EndJobBetweenPages(pdev);
    default:
        return FALSE;
    }
    WriteCounters(pdev);
    return TRUE;
}

void ResetCounters(PDEV *pdev, BOOL add) {
    if (!add) {
        ResetPageCounters(pdev);
        return;
    }
    pdev->counters.iPhysicalPage += 1;
    pdev->counters.iJobPage += 1;
    WriteCounters(pdev);
}

// ---------------------------------------------------------------------------

ULONG pdlEscape(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    void *dhpdev = pso != nullptr ? pso->dhpdev : nullptr;
    if (!ValidatePDEV(dhpdev))
        return Refuse();
    PDEV *pdev = static_cast<PDEV *>(dhpdev);
    DWORD u32;

    switch (iEsc) {
    case QUERYESCSUPPORT:
        if (!ReadU32(cjIn, pvIn, &u32))
            return Refuse();
        return QuerySupport(pdev, u32);
    case SETCOPYCOUNT:
        return SetCopyCount(pdev, cjIn, pvIn, cjOut, pvOut);
    case PASSTHROUGH:
        return PassThrough(pdev, cjIn, pvIn);
    case GETTECHNOLOGY:
        return GetTechnology(cjOut, pvOut);

    case DRVESC_GET_DEVMODE:
        return GetDevmode(pdev, cjOut, pvOut);
    case DRVESC_SET_DEVMODE:
        return SetDevmode(pdev, cjIn, pvIn);
    case DRVESC_GET_DEVMODE_SIZE:
        return pdev->lpMCB->iCompleteDevmodeSize;
    case DRVESC_CANCEL_JOB:
        pdev->fCancelled = TRUE;
        return 1;
    case DRVESC_GET_PAGE_NUMBER:
        return GetPageNumber(pdev);
    case DRVESC_SET_TEXT_OUTLINE:
        return SetTextOutline(pdev, cjIn, pvIn);
    case DRVESC_LOAD_SOFTFONT_FILE:
    case DRVESC_LOAD_FONT_DATABASE:
        return LoadFonts(pdev, iEsc, cjIn, pvIn);
    case DRVESC_SET_TOTAL_PHYSICAL_PAGES:
        if (!ReadU32(cjIn, pvIn, &u32))
            return Refuse();
        SetTotalPhysicalPages(pdev, static_cast<LONG>(u32));
        return 1;
    case DRVESC_SET_TOTAL_JOB_PAGES:
        if (!ReadU32(cjIn, pvIn, &u32))
            return Refuse();
        SetTotalJobPages(pdev, static_cast<LONG>(u32));
        return 1;
    case DRVESC_FLUSH:
        return Flush(pdev);
    case DRVESC_INSTRUCTION_PAGE:
        if (!ReadU32(cjIn, pvIn, &u32))
            return Refuse();
        SetInstructionPage(pdev, static_cast<LONG>(u32));
        return 1;
    case DRVESC_SET_REPEAT_AND_PAGE: {
        DRVESC_REPEAT_AND_PAGE in;
        if (!ReadRecord(cjIn, pvIn, &in))
            return Refuse();
        SetRepeatAndPage(pdev, static_cast<LONG>(in.iRepeat), static_cast<LONG>(in.iJobPage));
        return 1;
    }
    case DRVESC_SET_COPY_OR_BLANK: {
        DRVESC_COPY_OR_BLANK in;
        if (!ReadRecord(cjIn, pvIn, &in))
            return Refuse();
        return SetCopyOrBlank(pdev, in.iKind, static_cast<LONG>(in.iValue)) ? 1 : 0;
    }
    case DRVESC_QUERY_BANDING:
        return pdev->fBanded ? 1 : 0;
    default:
        return kUnknownEscape;
    }
}

}  // namespace pcl
