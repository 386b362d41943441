// The PDEV's life cycle: enable (with the device capabilities reported to
// the engine), complete, reset and disable, and the journaling veto.
#include <cmath>
#include <cstring>

#include "core.h"
#include "flow.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "settings_fields.h"
#include "settings_ids.h"
#include "softfont/softfont.h"

namespace pcl {
namespace {

// Enabling allocates one pool whose first block holds the PDEV record, the live settings and a
// second copy for the settings as sent. The live block is layered from model defaults, stored
// printer settings and the application's DEVMODE; resolution, page geometry and render mode are
// then read from the result, and the capability records are filled from those. That order matters,
// because later steps read what earlier ones wrote into the settings or the PDEV. A failure part
// way goes through DestroyPdev, which also ends a normal disable. Reset carries a running document
// from one enabled PDEV to another, leaving the old one to be disabled separately.
constexpr LONG kPrinterClassMono = 1;
// Upper limit on what WriteGdiInfo copies out, however large a buffer the caller announces.
constexpr size_t kGdiInfoBytes = 264;
constexpr DWORD kPrinterDataMax = 100 * 1024;  // chunked printer data holds no more

// A bare cast with no check of its own: the entry points call ValidatePDEV on the handle before
// using it.
PDEV *AsPdev(DHPDEV h) { return reinterpret_cast<PDEV *>(h); }

// Frees what an enabled (or half-enabled) PDEV holds, the PDEV included.
void DestroyPdev(PDEV *pdev) {
    // Enabling can fail before RegisterPdev has run, so this call also receives PDEVs that were
    // not registered yet.
    UnregisterPdev(pdev);
    // The palette is an engine object outside the pool, so destroying the pool would not release
    // it.
    if (pdev->hpalDefault != nullptr)
        EngDeletePalette(pdev->hpalDefault);
    // The signatures lie inside pool memory and have to be cleared while it still exists. After
    // PoolDestroy the pdev pointer is dead, for the caller too.
    pdev->dwSignature = pdev->dwSignatureEnd = 0;
    PoolDestroy(pdev->lpPool);
}

// The printer's stored printer-sticky settings, when they are exactly the
// size of this layout's PS area.  They are read into scratch memory first,
// so a value that changes between the size query and the read can never
// overrun the block.
void ReadStoredPS(PDEV *pdev) {
    _MCB *mcb = pdev->lpMCB;
    // The PS area lies between the end of the DEVMODE part and the end of the saved part.
    // McbUsable has already checked that the second size is the larger, so this unsigned
    // subtraction cannot wrap.
    const DWORD psSize = mcb->iSaveDevmodeSize - mcb->iDevmodeSize;
    DWORD size = 0;
    if (mcb->GetPrinterDataFromRegistry == nullptr ||
        !mcb->GetPrinterDataFromRegistry(pdev->hPrinter, &size, nullptr) || size != psSize)
        return;
    void *scratch = PoolAlloc(pdev->lpPool, kPrinterDataMax);
    if (scratch == nullptr)
        return;
    // The size is compared again because the read may have changed it. On a mismatch or a failed
    // read the block keeps the model defaults copied in earlier.
    if (mcb->GetPrinterDataFromRegistry(pdev->hPrinter, &size, scratch) && size == psSize)
        std::memcpy(PdevSettings(pdev) + mcb->iDevmodeSize, scratch, psSize);
    PoolFree(pdev->lpPool, scratch);
}

// Square root rounded to the nearest integer. The floating-point result is only an estimate, and
// the two loops correct it to the exact floor r. Since (r + 1/2)² is r² + r + 1/4, a remainder
// above r means that r + 1 is nearer. For s = 720000, r is 848 with remainder 896, so the answer
// is 849.
ULONG RoundedSqrt(uint64_t s) {
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(s)));
    while (r * r > s)
        --r;
    while ((r + 1) * (r + 1) <= s)
        ++r;
    return static_cast<ULONG>(s - r * r > r ? r + 1 : r);
}

// When the block has no such setting, the output stays all zero rather than undefined.
void CopyDevHT(const _MCB *mcb, const BYTE *block, DEVHTINFO *out) {
    *out = DEVHTINFO{};
    if (const BYTE *p = SettingPtr(mcb, const_cast<BYTE *>(block), SID_DevHTInfo, sizeof(DEVHTINFO)))
        std::memcpy(out, p, sizeof(DEVHTINFO));
}

// Leaves the colour adjustment in ca alone; WriteGdiInfo copies that in afterwards when the
// settings have one.
void InitHalftoneRecord(HTWORK *ht) {
    ht->bState = 0;
    ht->bMode = 2;
    ht->bPlanes = 1;
    ht->bMaxLevel = 255;
    ht->dwCount = 0;
    ht->bLastLevel = 255;
}

// Needs the geometry, resolutions, logical resolutions and render mode already stored in the PDEV.
// Besides reporting capabilities it initialises the mono halftone record, so it has an effect even
// when caps is null.
void WriteGdiInfo(PDEV *pdev, ULONG cjCaps, GDIINFO *caps) {
    const _MCB *mcb = pdev->lpMCB;
    BYTE *block = PdevSettings(pdev);
    const DEVMODEW &dm = *reinterpret_cast<const DEVMODEW *>(block);
    const bool mono = mcb->iPrinterClass == kPrinterClassMono;
    const PageGeometry &g = pdev->geometry;
    // A missing or negative scale counts as 100, which also keeps the divisions below away from
    // zero.
    const LONG scale = dm.dmScale > 0 ? dm.dmScale : 100;

    GDIINFO gi{};
    gi.ulVersion = 0x400;
    gi.ulTechnology = DT_RASPRINTER;
    gi.cPlanes = 1;
    gi.cBitsPixel = mono ? 1 : 24;
    gi.ulNumColors = pdev->iRenderMode == RENDER_RASTER ? 2 : 8;
    gi.flRaster = 0;
    gi.ulHorzRes = static_cast<ULONG>(g.printableWidth);
    gi.ulVertRes = static_cast<ULONG>(g.printableLength);
    // Negative: micrometres.
    gi.ulHorzSize = static_cast<ULONG>(
        static_cast<LONG>((int64_t{g.printableWidth} * 6350 / pdev->iXRes) * -400 / scale));
    // One inch is 25400 micrometres, split here as 6350 times 400/100. At 600 dpi and scale 100,
    // 6600 dots give 69850, then -279400, or 279.4 mm. At scale 50 the reported size doubles,
    // while the dot count stays the same.
    gi.ulVertSize = static_cast<ULONG>(
        static_cast<LONG>((int64_t{g.printableLength} * 6350 / pdev->iYRes) * -400 / scale));
    // These already include the scale, unlike iXRes and iYRes: 600 dpi at scale 50 is reported as
    // 300.
    gi.ulLogPixelsX = static_cast<ULONG>(pdev->iLogPixelsX);
    gi.ulLogPixelsY = static_cast<ULONG>(pdev->iLogPixelsY);
    gi.ulDevicePelsDPI = static_cast<ULONG>(pdev->iLogPixelsX);
    // The printer turns its fonts by quarters (PCL's print directions), and
    // by any angle as HP-GL/2 labels when they are allowed: the font
    // mapper gives text at other turns a TrueType face.
    gi.flTextCaps = UseHPGLText(mcb, block) ? 0x5807 | TC_CR_90 | TC_CR_ANY : 0x5803 | TC_CR_90;

    // The axes are crossed on purpose: a dot's width shrinks as the horizontal resolution grows,
    // so the relative width comes from the vertical one. With 600 by 300 dpi the pair is 300 and
    // 600. Halving both together keeps the ratio, apart from truncation, while bringing them to
    // 1000 or less.
    ULONG ax = static_cast<ULONG>(pdev->iYRes), ay = static_cast<ULONG>(pdev->iXRes);
    while (ax > 1000 || ay > 1000) {
        ax /= 2;
        ay /= 2;
    }
    gi.ulAspectX = ax;
    gi.ulAspectY = ay;
    gi.ulAspectXY = RoundedSqrt(uint64_t{ax} * ax + uint64_t{ay} * ay);

    // The steps are fractions over a common denominator: xs/den equals 25/iXRes and ys/den equals
    // 25/iYRes. At 600 by 600 dpi they start as 15000, 15000 and 360000; removing common factors
    // of 2 and 5 leaves 3, 3 and 72.
    int64_t xs = 25 * int64_t{pdev->iYRes}, ys = 25 * int64_t{pdev->iXRes},
            den = int64_t{pdev->iXRes} * pdev->iYRes;
    while (xs % 2 == 0 && ys % 2 == 0 && den % 2 == 0 && den != 0) {
        xs /= 2;
        ys /= 2;
        den /= 2;
    }
    while (xs % 5 == 0 && ys % 5 == 0 && den % 5 == 0 && den != 0) {
        xs /= 5;
        ys /= 5;
        den /= 5;
    }
    // Runs after the exact reductions because halving odd values truncates and may shift the ratio
    // slightly. All three must be halved together.
    while (xs > 65536 || ys > 65536 || den > 65536) {
        xs /= 2;
        ys /= 2;
        den /= 2;
    }
    gi.xStyleStep = static_cast<LONG>(xs);
    gi.yStyleStep = static_cast<LONG>(ys);
    gi.denStyleStep = static_cast<LONG>(den);

    gi.ptlPhysOffset = {g.leftOffset, g.topOffset};
    gi.szlPhysSize = {g.paperWidth, g.paperLength};

    DEVHTINFO ht;
    if (mono) {
        // Mono printers take the halftone data from the live settings, so changes merged into the
        // block take effect here.
        CopyDevHT(mcb, block, &ht);
        gi.ciDevice = ht.ColorInfo;
        gi.ulHTPatternSize = GetHalftonePatternSize(mcb, block);
        if (pdev->lpHalftone != nullptr) {
            InitHalftoneRecord(pdev->lpHalftone);
            if (const BYTE *ca = SettingPtr(mcb, block, SID_coloradj, sizeof(COLORADJUSTMENT)))
                std::memcpy(&pdev->lpHalftone->ca, ca, sizeof(COLORADJUSTMENT));
        }
    } else {
        // Other classes read the model's default block instead, so a changed DevHTInfo in the live
        // settings has no influence on what they report.
        CopyDevHT(mcb, mcb->lpDefaultDevmode, &ht);
        gi.ciDevice = ht.ColorInfo;
        gi.ulHTPatternSize = 5;
    }
    gi.ulPrimaryOrder = PRIMARY_ORDER_CBA;
    gi.ulHTOutputFormat = mono ? HT_FORMAT_1BPP : HT_FORMAT_24BPP;
    gi.flHTFlags = HT_FLAG_HAS_BLACK_DYE;

    // A caller with a smaller structure receives just the leading part.
    if (caps != nullptr)
        std::memcpy(caps, &gi, cjCaps < kGdiInfoBytes ? cjCaps : kGdiInfoBytes);
}

// A 10-point font at the given vertical resolution. The 36 is half of 72 and rounds to nearest,
// and the negative divisor yields a negative height, which in a LOGFONT means character height
// rather than cell height. At 600 dpi, 6036 / -72 gives -83.
LOGFONTW DefaultFont(LONG yRes, const char16_t *face, BYTE pitchAndFamily) {
    LOGFONTW lf{};
    lf.lfHeight = (yRes * 10 + 36) / -72;
    lf.lfWeight = 400;
    lf.lfPitchAndFamily = pitchAndFamily;
    plat::wcopy(lf.lfFaceName, LF_FACESIZE, face);
    return lf;
}

// Reports graphics capabilities, default fonts and the dither format, and creates the palette that
// the PDEV owns from then on. It reads lpDitherCell and iRenderMode, so both must be set before.
// FALSE means that the palette could not be created.
BOOL WriteDevInfo(PDEV *pdev, ULONG cjDevInfo, DEVINFO *out) {
    const _MCB *mcb = pdev->lpMCB;
    const MODELROOT *root = GetRoot(mcb);
    BYTE *block = PdevSettings(pdev);
    const bool raster = pdev->iRenderMode == RENDER_RASTER;
    const bool mono = mcb->iPrinterClass == kPrinterClassMono;

    DEVINFO di{};
    if (mcb->iPrinterClass == 2 || mcb->iPrinterClass == 6)
        di.flGraphicsCaps = raster ? 0x116 : 0x11F;
    else
        di.flGraphicsCaps = raster ? 0x208536 : 0x20053F;
    // One of these conditions is enough to rule out journaling: a model with a start-document
    // hook, for example, is excluded even if the user's setting allows it.
    if (root->iEMFCompliant == 0 || GetSetting(mcb, block, SID_fEMFEnabled, 0) == 0 ||
        root->lpNewMacroInfo != nullptr || root->iStartDocHook != 0)
        di.flGraphicsCaps |= GCAPS_DONTJOURNAL;
    di.lfDefaultFont = DefaultFont(pdev->iYRes, u"Courier", 0x31);
    di.lfAnsiVarFont = DefaultFont(pdev->iYRes, u"Arial", 0x22);
    di.lfAnsiFixFont = di.lfDefaultFont;
    // A count of -1 lets the engine ask for the number of fonts when it needs them.
    di.cFonts = static_cast<ULONG>(-1);

    // A repeated call must not lose the earlier palette. Clearing the field keeps DestroyPdev from
    // deleting it a second time should the creation below fail.
    if (pdev->hpalDefault != nullptr) {
        EngDeletePalette(pdev->hpalDefault);
        pdev->hpalDefault = nullptr;
    }
    if (mono && raster) {
        // The dither cell of the resolution and dither type sets the size
        // of the engine's dither patterns; without one they stay 0.
        di.iDitherFormat = BMF_1BPP;
        if (const auto *cell = static_cast<const DITHERCELL *>(pdev->lpDitherCell)) {
            // Rounds up to a multiple of 32: a width of 20 becomes 32, 33 becomes 64, and 32 stays
            // as it is.
            di.cxDither = (cell->cx + 31u) & ~31u;
            di.cyDither = (cell->cy + 31u) & ~31u;
        }
        // The order fixes the meaning of a bit: index 0 is black and index 1 is white.
        ULONG colours[2] = {0x000000, 0xFFFFFF};
        pdev->hpalDefault = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
    } else {
        // Mono printers outside raster mode come here too, and get an RGB palette like the colour
        // ones.
        di.iDitherFormat = BMF_24BPP;
        pdev->hpalDefault = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    }
    if (pdev->hpalDefault == nullptr)
        return FALSE;
    di.hpalDefault = pdev->hpalDefault;
    if (out != nullptr)
        std::memcpy(out, &di, cjDevInfo < sizeof(DEVINFO) ? cjDevInfo : sizeof(DEVINFO));
    return TRUE;
}

// Checks the record before any size in it is used. The areas must nest, DEVMODE within saved
// within complete, each with room for its own part; the offsets and copies made during enabling
// rely on this. The upper limit of 1 MiB bounds the allocation, which holds two blocks of the
// complete size.
bool McbUsable(const _MCB *mcb) {
    return mcb != nullptr && mcb->iRecordType == MCB_RECORD_TYPE &&
           mcb->iRecordSize == MCB_RECORD_SIZE && mcb->lpModelData != nullptr &&
           mcb->lpDefaultDevmode != nullptr && mcb->iDevmodeSize >= DM_AREA_SIZE &&
           mcb->iSaveDevmodeSize >= mcb->iDevmodeSize + PS_AREA_SIZE &&
           mcb->iCompleteDevmodeSize >= mcb->iSaveDevmodeSize + SS_AREA_SIZE &&
           mcb->iCompleteDevmodeSize <= 0x100000;
}

}  // namespace

// Returns the PDEV's address as the handle, or null with the last error set. Failures after the
// allocation release what was built through DestroyPdev.
DHPDEV pdlEnablePDEV(_MCB *mcb, DEVMODEW *pdm, LPWSTR, ULONG cPat, HSURF *phsurfPatterns,
                     ULONG cjCaps, GDIINFO *pdevcaps, ULONG cjDevInfo, DEVINFO *pdi, HDEV,
                     LPWSTR, HANDLE hDriver) {
    if (!McbUsable(mcb)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // 1. The pool and the PDEV, its first block.
    void *pool = PoolCreate();
    const DWORD settingsSize = mcb->iCompleteDevmodeSize;
    // One allocation serves three parts: the PDEV, the live settings at PDEV_SETTINGS_OFFSET, and
    // the sent settings one settingsSize further on. The size_t product keeps the doubling out of
    // LONG arithmetic.
    auto *pdev = static_cast<PDEV *>(PoolAlloc(pool, PDEV_SETTINGS_OFFSET + 2 * size_t{settingsSize}));
    if (pdev == nullptr) {
        PoolDestroy(pool);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    // 2. Where everything is.
    pdev->lpPool = pool;
    pdev->hPrinter = hDriver;
    pdev->lpMCB = mcb;
    pdev->iSettingsOffset = PDEV_SETTINGS_OFFSET;
    pdev->iSettingsSize = settingsSize;
    pdev->iSentSettingsOffset = PDEV_SETTINGS_OFFSET + settingsSize;
    pdev->iPSOffset = PDEV_SETTINGS_OFFSET + mcb->iDevmodeSize;
    pdev->lpfnWrite = pdlWriteDev;
    // The sent copy starts with all bits set, not as a copy of the live settings. It keeps this
    // fill until pdlResetPDEV takes over the old PDEV's copy.
    std::memset(PdevSentSettings(pdev), 0xFF, settingsSize);
    pdev->lpSettings = PdevSettings(pdev);
    BYTE *block = pdev->lpSettings;

    // 3. The model's defaults (every area: a printer that has stored no
    // settings yet still gets its halftone and memory defaults), the
    // printer's stored printer-sticky settings over them.
    std::memcpy(block, mcb->lpDefaultDevmode, settingsSize);
    ReadStoredPS(pdev);

    // 4. The printer handle (a 32-bit id), then the application's DEVMODE.
    SetSetting(mcb, block, SID_hPrinter,
               static_cast<LONG>(reinterpret_cast<uintptr_t>(hDriver)));
    // A null pdm is replaced by the model's default DEVMODE, so the merge hook runs either way.
    if (mcb->ModelMergeEnvironment != nullptr)
        mcb->ModelMergeEnvironment(
            mcb, block,
            pdm != nullptr ? pdm : reinterpret_cast<const DEVMODEW *>(mcb->lpDefaultDevmode));
    // Has to follow the merge, since it is given only the block and works from what the merge left
    // there.
    if (mcb->ModelDMtoUICB != nullptr)
        mcb->ModelDMtoUICB(mcb, block);

    // 5. Font-download jobs print in vector mode; installing a font (1)
    // or deleting one (2) uses no device fonts.
    const LONG downloading = GetSetting(mcb, block, SID_fDownloadingFont, 0);
    // These overrides come after the merge, so the application's DEVMODE cannot undo them, and
    // before GetRenderMode below, which reads the settings they change. A value of 3, say, forces
    // vector mode but keeps device fonts on.
    if (downloading != 0) {
        ForceVectorMode(mcb, block);
        SetUseDeviceFonts(mcb, block, !(downloading == 1 || downloading == 2));
    }

    // 6. Resolution, page, render mode.
    pdev->iXRes = GetResolutionX(mcb, block);
    pdev->iYRes = GetResolutionY(mcb, block);
    // Depends on the two resolutions just stored. The PDEV is not registered yet if this fails.
    if (!GetPageGeometry(mcb, block, pdev->iXRes, pdev->iYRes, &pdev->geometry)) {
        DestroyPdev(pdev);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    pdev->iRenderMode = GetRenderMode(mcb, block);
    pdev->fCancelled = FALSE;
    // Only mono printers have this record; elsewhere a null lpHalftone is normal. A failed
    // allocation is noticed further down, together with the output set-up.
    if (mcb->iPrinterClass == kPrinterClassMono)
        pdev->lpHalftone = static_cast<HTWORK *>(PoolAlloc(pool, sizeof(HTWORK)));

    // 7. The record's state.
    pdev->dwSignature = PDEV_SIGNATURE;
    pdev->dwSignatureEnd = PDEV_SIGNATURE;
    pdev->dwFlags = 0;
    pdev->dwModelFlags = GetModelFlags(mcb);
    InitActionState(&pdev->actionState);
    pdev->iPageCount = 0;
    const DEVMODEW &dm = *reinterpret_cast<const DEVMODEW *>(block);
    pdev->iCopies = dm.dmCopies > 0 ? dm.dmCopies : 1;
    const LONG scale = dm.dmScale > 0 ? dm.dmScale : 100;
    // Integer division truncates, and iXRes itself stays the true device resolution: 600 dpi at
    // scale 75 gives 450.
    pdev->iLogPixelsX = pdev->iXRes * scale / 100;
    pdev->iLogPixelsY = pdev->iYRes * scale / 100;
    pdev->lpDitherCell = GetDitherCell(mcb, block);
    pdev->dwGreyWeights = GetGreyWeights(mcb, block);
    pdev->iPassThroughMode = GetPassThroughMode(mcb, block);
    pdev->iLineAttributes = GetPCLData(mcb)->iLineAttributes;
    ResetGraphicsState(pdev);
    // The halftone test comes first, so the output is not initialised for a mono PDEV that lacks
    // its record.
    if ((mcb->iPrinterClass == kPrinterClassMono && pdev->lpHalftone == nullptr) ||
        !InitOutput(pdev)) {
        DestroyPdev(pdev);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    InitDownloadMemory(pdev);
    RegisterPdev(pdev);

    // 8. Capabilities and fonts.
    WriteGdiInfo(pdev, cjCaps, pdevcaps);
    if (!LoadGlyphSetTables(pdev)) {
        DestroyPdev(pdev);
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // The resident and cartridge fonts; installed soft fonts join later.
    if (!BuildFontList(pdev) || !WriteDevInfo(pdev, cjDevInfo, pdi)) {
        DestroyPdev(pdev);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    // 9. The engine keeps its own hatch patterns.
    if (phsurfPatterns != nullptr)
        for (ULONG i = 0; i < cPat; ++i)
            phsurfPatterns[i] = nullptr;
    ResetPageCounters(pdev);
    return reinterpret_cast<DHPDEV>(pdev);
}

// The engine's own handle for the device becomes known only after enabling has returned, so it is
// stored in this separate call.
void pdlCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    if (!ValidatePDEV(dhpdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    AsPdev(dhpdev)->hdev = hdev;
}

// Both PDEVs must be valid. If no document has started, only the font list and the job finish type
// are carried over.
BOOL pdlResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
    if (!ValidatePDEV(oldPdev) || !ValidatePDEV(newPdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PDEV *o = AsPdev(oldPdev);
    PDEV *n = AsPdev(newPdev);
    if (o->dwFlags & PDEVF_DOC_STARTED) {
        // A change of finish mode is refused before anything in either PDEV has been altered.
        if (o->iJobFinishMode != n->iJobFinishMode) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The new PDEV continues the document: neither the job nor the
        // page count starts again.
        n->iPageCount = o->iPageCount;
        // The counters live in the PDEV, and WriteCounters puts them into the settings, so the
        // copy must come first.
        n->counters = o->counters;
        WriteCounters(n);
        SetSetting(n->lpMCB, PdevSettings(n), SID_iRepeatNumber, 1);
        // The blocks are comparable only when their sizes agree. Otherwise the new PDEV keeps the
        // 0xFF fill from enabling.
        if (o->iSettingsSize == n->iSettingsSize)
            std::memcpy(PdevSentSettings(n), PdevSentSettings(o), n->iSettingsSize);
        n->dwFlags |= PDEVF_CONTINUED;
        n->lpDitherCell = o->lpDitherCell;
        n->actionState = o->actionState;
        std::memcpy(n->szDocName, o->szDocName, sizeof(n->szDocName));
        // Guarantees a terminated name whatever the old buffer held.
        n->szDocName[sizeof(n->szDocName) - 1] = 0;
        // What the old PDEV wrote goes out before anything of the new one.
        ResetOutput(n, o);
        MoveDownloadCache(n, o);
        n->iCurrentPclFont = o->iCurrentPclFont;
        n->text = o->text;
        // The text state was copied whole, so this pointer is dropped instead of being shared with
        // the old PDEV.
        n->text.pcoText = nullptr;
        if (!CopySnapshots(n, o)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        // Just the bits in the mask pass over, added to those the new PDEV has, so PDEVF_CONTINUED
        // survives.
        n->dwFlags |= o->dwFlags & PDEVF_RESET_CARRY;
    }
    // Installed soft fonts were sent to the old PDEV once.
    if (!CopyFontList(n, o)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Done for a fresh document as well as a continued one; if the old settings lack the value, 0
    // is stored.
    SetSetting(n->lpMCB, PdevSettings(n), SID_iJobFinishType,
               GetSetting(o->lpMCB, PdevSettings(o), SID_iJobFinishType, 0));
    return TRUE;
}

// The releases here still need the PDEV and its pool, which is why DestroyPdev comes last.
void pdlDisablePDEV(DHPDEV dhpdev) {
    if (!ValidatePDEV(dhpdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    PDEV *pdev = AsPdev(dhpdev);
    FreeSurfaceBuffers(pdev);
    DropDownloadFonts(pdev, TRUE);
    FreeGlyphSetTables(pdev);
    ClearSnapshots(pdev);
    FreeOutput(pdev);
    DestroyPdev(pdev);
}

// Refuses journaling for font-download jobs and for macro modes 2, 3 and 4. The two results are
// opposites: a refusal sets *veto to 1 and returns 0, while macro mode 1 without a font job gives
// 0 and 1. The veto pointer may be null.
LONG pdlJournalVeto(_MCB *mcb, void *settings, LONG_PTR, int *veto) {
    const BYTE *block = static_cast<const BYTE *>(settings);
    const LONG macroMode = GetSetting(mcb, block, SID_iMacroMode, 0);
    const bool refuse = GetSetting(mcb, block, SID_fDownloadingFont, 0) != 0 ||
                        macroMode == 2 || macroMode == 3 || macroMode == 4;
    if (veto != nullptr)
        *veto = refuse ? 1 : 0;
    return refuse ? 0 : 1;
}

}  // namespace pcl
