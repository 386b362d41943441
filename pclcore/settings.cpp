// Settings access of the core: settings by id, the model's tables, and the
// values rendering derives from them.  Every value that indexes a table
// arrives with a DEVMODE, so every lookup is bounded by the table's count.
#include <cstring>
#include <utility>

#include "core.h"
#include "settings_fields.h"
#include "settings_ids.h"

namespace pcl {
namespace {

// Turns settings blocks into the values rendering works with, such as resolution, page geometry,
// memory sizes, render mode and halftone data. A setting id goes through the model's callback to a
// uicb, and the uicb to an address inside the block; a null address makes readers return the
// caller's default and writers do nothing. Many derived values then pass through a value map of
// the model, where a row out of range also gives a default. No result is kept between calls, so a
// changed setting shows in the next call. Page counters go the other way, from the PDEV into its
// settings block.
BYTE *UicbPtr(const _MCB *mcb, BYTE *block, DWORD uicb, size_t bytes) {
    if (mcb == nullptr)
        return nullptr;
    return ModelSettingBytes(block, mcb->iDevmodeSize, mcb->iSaveDevmodeSize, mcb->iCompleteDevmodeSize, uicb, bytes);
}

// Reads a setting whose uicb is already known, as the model's records store it, so the id callback
// is not needed.
LONG ReadUicb(const _MCB *mcb, const BYTE *block, DWORD uicb, LONG def) {
    const BYTE *p = UicbPtr(mcb, const_cast<BYTE *>(block), uicb, 4);
    if (p == nullptr)
        return def;
    LONG v;
    std::memcpy(&v, p, 4);
    return v;
}

// The value at `index`, or `def` when there is no map or no such row.
LONG MapAt(const PCLVALUEMAP *map, LONG index, LONG def) {
    // A negative index is out of range for every map. Callers therefore read a missing setting as
    // -1 when they want the map's default rather than row 0.
    if (map == nullptr || map->lpValues == nullptr || index < 0 || index >= map->iCount)
        return def;
    return map->lpValues[index];
}

// The block begins with the public DEVMODEW, so paper size and orientation are read from it
// directly and not by setting id.
const DEVMODEW &PublicPart(const BYTE *block) { return *reinterpret_cast<const DEVMODEW *>(block); }

// The model's paper row of a code, or null.
const PAPERROW *FindPaper(const MODELROOT *root, LONG code) {
    if (root->lpPapers == nullptr)
        return nullptr;
    // The first row with the code wins if a code appears twice.
    for (int32_t i = 0; i < root->iNumPapers; ++i)
        if (root->lpPapers[i].iCode == code)
            return &root->lpPapers[i];
    return nullptr;
}

// What the model's generic callback fills for a paper the tables lack.
struct PaperQuery {
    void *settings;
    // Filled by the callback; the caller zeroes it first and checks the size afterwards.
    PAPERMETRICS *metrics;
};
// The request code that tells the generic callback its data pointer is a PaperQuery.
constexpr LONG kGenericPaperMetrics = 2;

// Converts 300ths of an inch to device pixels, cutting off fractions: 2550 at 600 dpi gives 5100.
// The product is formed in 64 bits so that a large size cannot overflow before the division.
LONG Scale(LONG v, LONG res) { return static_cast<LONG>(static_cast<int64_t>(v) * res / 300); }

}  // namespace

// The result points into the caller's block, so writing through it changes the setting itself.
// Null means that the model offers no lookup or the setting has no such bytes in this block.
BYTE *SettingPtr(const _MCB *mcb, BYTE *block, DWORD id, size_t bytes) {
    if (mcb == nullptr || mcb->ModelGetOffsetUICB == nullptr)
        return nullptr;
    return UicbPtr(mcb, block, mcb->ModelGetOffsetUICB(id), bytes);
}

LONG GetSetting(const _MCB *mcb, const BYTE *block, DWORD id, LONG def) {
    const BYTE *p = SettingPtr(mcb, const_cast<BYTE *>(block), id);
    if (p == nullptr)
        return def;
    // memcpy makes the read independent of the setting's alignment in the block.
    LONG v;
    std::memcpy(&v, p, 4);
    return v;
}

// A setting that cannot be located is skipped silently; a caller that must know has to read the
// value back.
void SetSetting(const _MCB *mcb, BYTE *block, DWORD id, LONG value) {
    if (BYTE *p = SettingPtr(mcb, block, id))
        std::memcpy(p, &value, 4);
}

// Model records hold either a plain number or a reference to a setting in the same word. It is a
// reference only if a tag bit is set and nothing above the low 16 bits is; every other word,
// negative ones included, is returned as it stands. A reference that cannot be read gives 0.
LONG ValueOrSetting(const _MCB *mcb, const BYTE *block, int32_t word) {
    if ((word & UICB_TAG_MASK) != 0 && (word & ~0xFFFF) == 0)
        return ReadUicb(mcb, block, static_cast<DWORD>(word), 0);
    return word;
}

const MODELROOT *GetRoot(const _MCB *mcb) { return mcb->lpModelData; }

// Never returns null, so callers use the record's fields without a check; they still have to check
// the pointers inside it.
const PCLDATA *GetPCLData(const _MCB *mcb) {
    // A model that names no record has no maps: every lookup gives its
    // default.
    static const PCLDATA kNone{};
    const MODELROOT *root = GetRoot(mcb);
    if (root != nullptr && root->lpPCLData != nullptr)
        return static_cast<const PCLDATA *>(root->lpPCLData);
    return &kNone;
}

// The callback returns the address of the flag word, not its value. Without a callback or a word,
// no flag is set.
DWORD GetModelFlags(const _MCB *mcb) {
    const void *w = mcb->GetModelDataTable != nullptr
                        ? mcb->GetModelDataTable(GetRoot(mcb), MTID_PCL_FLAGS, nullptr)
                        : nullptr;
    if (w == nullptr)
        return 0;
    DWORD v;
    std::memcpy(&v, w, 4);
    return v;
}

// Gives an index valid for lpResolutions, or -1. A missing or out-of-range setting falls back to
// the default devmode's, which is checked against the same count because it may not fit either.
LONG ResolutionRow(const _MCB *mcb, const BYTE *block) {
    const MODELROOT *root = GetRoot(mcb);
    const LONG n = root->lpResolutions != nullptr ? root->iNumResolutions : 0;
    LONG row = GetSetting(mcb, block, SID_iResolution, -1);
    if (row < 0 || row >= n)
        row = GetSetting(mcb, mcb->lpDefaultDevmode, SID_iResolution, 0);
    return row >= 0 && row < n ? row : -1;
}

// Returns 0 when there is no usable row; GetPageGeometry refuses such a resolution.
LONG GetResolutionX(const _MCB *mcb, const BYTE *block) {
    const LONG row = ResolutionRow(mcb, block);
    return row >= 0 ? GetRoot(mcb)->lpResolutions[row].iXdpi : 0;
}

LONG GetResolutionY(const _MCB *mcb, const BYTE *block) {
    const LONG row = ResolutionRow(mcb, block);
    return row >= 0 ? GetRoot(mcb)->lpResolutions[row].iYdpi : 0;
}

// Finds the paper in three steps: the model's table, its generic callback, then the first table
// row. The metrics are in 300ths of an inch until they are scaled at the end. FALSE means the page
// has no usable size, and the caller must supply another geometry.
BOOL GetPageGeometry(const _MCB *mcb, BYTE *block, LONG xRes, LONG yRes, PageGeometry *out) {
    *out = PageGeometry{};
    const MODELROOT *root = GetRoot(mcb);
    const DEVMODEW &dm = PublicPart(block);
    const bool landscape = dm.dmOrientation == DMORIENT_LANDSCAPE;
    if (xRes <= 0 || yRes <= 0)
        return FALSE;

    PAPERMETRICS m{};
    const PAPERROW *row = FindPaper(root, dm.dmPaperSize);
    bool known = row != nullptr;
    if (!known && mcb->ModelGenericCallBack != nullptr) {
        PaperQuery q{block, &m};
        // A nonzero answer alone is not enough: without a positive size the paper still counts as
        // unknown and the first row is tried.
        known = mcb->ModelGenericCallBack(const_cast<_MCB *>(mcb), nullptr, block, 0,
                                          kGenericPaperMetrics, &q) != 0 &&
                m.iWidth > 0 && m.iLength > 0;
    }
    // A paper neither the tables nor the model know (a user paper in the
    // kernel, or a code from outside) prints on the model's first paper
    // rather than on a page of no size.
    if (!known && root->iNumPapers > 0 && root->lpPapers != nullptr)
        row = &root->lpPapers[0];
    // row stays null when the callback supplied the metrics, and m is then used as filled in.
    if (row != nullptr) {
        const PAPERMETRICS *rm = landscape ? row->lpLandscape : row->lpPortrait;
        if (rm == nullptr)
            return FALSE;
        // A custom row supplies only margins; the sheet size comes from the block's own settings.
        if (row->iCode == PAPER_CUSTOM) {
            LONG w = GetSetting(mcb, block, SID_iPaperWidth, 0);
            LONG l = GetSetting(mcb, block, SID_iPaperHeight, 0);
            // The size settings are taken as portrait, so they trade places to match the landscape
            // metrics.
            if (landscape)
                std::swap(w, l);
            LONG right, bottom;
            // A width of -1 marks a row without a sheet size to subtract from, so the left and top
            // margins serve for right and bottom too. Otherwise the far margins are what remains:
            // width 2550, left 75 and printable 2400 leave 75 on the right.
            if (rm->iWidth == -1) {
                right = rm->iLeft;
                bottom = rm->iTop;
            } else {
                right = rm->iWidth - rm->iLeft - rm->iPrintableWidth;
                bottom = rm->iLength - rm->iTop - rm->iPrintableLength;
            }
            m = {w, l, w - rm->iLeft - right, l - rm->iTop - bottom, rm->iLeft, rm->iTop};
        } else {
            m = *rm;
        }
    }
    // Also catches a custom paper whose size settings are missing, since they read as 0.
    if (m.iWidth <= 0 || m.iLength <= 0)
        return FALSE;

    out->paperWidth = Scale(m.iWidth, xRes);
    out->paperLength = Scale(m.iLength, yRes);
    // Edge to edge, the whole sheet is printable and both offsets keep the zero they got at the
    // start.
    if (GetSetting(mcb, block, SID_fEdge2Edge, 0) != 0) {
        out->printableWidth = out->paperWidth;
        out->printableLength = out->paperLength;
    } else {
        out->printableWidth = Scale(m.iPrintableWidth, xRes);
        out->printableLength = Scale(m.iPrintableLength, yRes);
        out->leftOffset = Scale(m.iLeft, xRes);
        out->topOffset = Scale(m.iTop, yRes);
    }
    return out->printableWidth > 0 && out->printableLength > 0 ? TRUE : FALSE;
}

// With a map, the value is a row number and the map gives the megabytes; without one it is the
// megabytes. Zero, negative and unmapped values end as 6.
LONG GetBandMemoryMB(const _MCB *mcb, const BYTE *block) {
    const PCLDATA *d = GetPCLData(mcb);
    LONG mb = ValueOrSetting(mcb, block, d->iBandMemory);
    if (d->lpBandMemoryMap != nullptr)
        mb = MapAt(d->lpBandMemoryMap, mb, 0);
    return mb > 0 ? mb : 6;
}

// Every resolution's memory-usage row holds this many page-protection
// entries; a setting beyond them counts as no page protection.
constexpr LONG kPageProtectionEntries = 5;

// Returns bytes: the printer's memory less what the resolution and page protection reserve. With 8
// MB and a reserve of 2048 KB that is (8192 - 2048) * 1024 = 6291456.
LONGLONG GetDownloadMemory(const _MCB *mcb, const BYTE *block) {
    LONGLONG mb = GetSetting(mcb, block, SID_iPrinterMemory, 0);
    if (const PCLVALUEMAP *map = GetPCLData(mcb)->lpMemoryMap)
        mb = MapAt(map, static_cast<LONG>(mb), 0);
    LONGLONG reserveKB = 0;
    const LONG row = ResolutionRow(mcb, block);
    // This table is indexed by the same row number as lpResolutions.
    const RESTABLEROW *rows = GetRoot(mcb)->lpResTable;
    if (row >= 0 && rows != nullptr && rows[row].lpMemoryUsage != nullptr) {
        LONG protection = GetSetting(mcb, block, SID_iPageProtection, 0);
        if (protection < 0 || protection >= kPageProtectionEntries)
            protection = 0;
        reserveKB = rows[row].lpMemoryUsage[protection];
    }
    return (mb * 1024 - reserveKB) * 1024;
}

// Compression is on when the model has no flags; when it has, only a first flag of exactly 1 turns
// it on.
BOOL GetGlyphCompression(const _MCB *mcb) {
    const auto *flags = static_cast<const int32_t *>(GetPCLData(mcb)->lpFlags);
    return flags == nullptr || flags[0] == 1;
}

// The default devmode's mode stands in when the block's setting is missing or unmapped, and raster
// when that fails too. Any mapped value other than vector also counts as raster.
LONG GetRenderMode(const _MCB *mcb, const BYTE *block) {
    const PCLVALUEMAP *map = GetPCLData(mcb)->lpModeMap;
    const LONG def = MapAt(map, GetSetting(mcb, mcb->lpDefaultDevmode, SID_iGraphicsMode, 0),
                           RENDER_RASTER);
    const LONG mode = MapAt(map, GetSetting(mcb, block, SID_iGraphicsMode, -1), def);
    return mode == RENDER_VECTOR ? RENDER_VECTOR : RENDER_RASTER;
}

void ForceVectorMode(const _MCB *mcb, BYTE *block) {
    if (GetRenderMode(mcb, block) == RENDER_VECTOR)
        return;
    const LONG mode = GetSetting(mcb, block, SID_iGraphicsMode, 0);
    // The setting is a map row, not a mode, so this switches to the other of rows 0 and 1.
    SetSetting(mcb, block, SID_iGraphicsMode, mode == 0 ? 1 : 0);
}

// Without version 1 text options the answer is TRUE, but with them an unreadable or unmapped
// setting gives FALSE.
BOOL UseDeviceFonts(const _MCB *mcb, const BYTE *block) {
    const PCLTEXTOPTIONS *t = GetPCLData(mcb)->lpTextOptions;
    if (t == nullptr || t->iVersion != 1)
        return TRUE;
    return MapAt(&t->deviceFontMap, ReadUicb(mcb, block, t->uicbUseDeviceFonts, -1), 0) == 1;
}

void SetUseDeviceFonts(const _MCB *mcb, BYTE *block, BOOL use) {
    const PCLTEXTOPTIONS *t = GetPCLData(mcb)->lpTextOptions;
    if (t == nullptr || t->iVersion != 1)
        return;
    const bool firstMeansUse = MapAt(&t->deviceFontMap, 0, 0) == 1;
    // Models differ in which row means use, so the index follows from row 0. If row 0 means use,
    // TRUE stores 0 and FALSE stores 1; otherwise the reverse.
    const LONG index = firstMeansUse == !use ? 1 : 0;
    if (BYTE *p = UicbPtr(mcb, block, t->uicbUseDeviceFonts, 4))
        std::memcpy(p, &index, 4);
}

BOOL UseHPGLText(const _MCB *mcb, const BYTE *block) {
    const PCLTEXTOPTIONS *t = GetPCLData(mcb)->lpTextOptions;
    if (t == nullptr || t->iVersion != 1)
        return TRUE;
    return MapAt(&t->hpglTextMap, ReadUicb(mcb, block, t->uicbUseHPGLText, -1), 0) == 1;
}

DWORD GetGreyWeights(const _MCB *mcb, const BYTE *block) {
    const PCLDATA *d = GetPCLData(mcb);
    LONG w = ValueOrSetting(mcb, block, d->iGreyWeights);
    if (d->lpGreyWeightsMap != nullptr)
        w = MapAt(d->lpGreyWeightsMap, w, 0);
    const DWORD v = static_cast<DWORD>(w);
    const DWORD sum = (v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF);
    // The three low bytes must add up to 256, or the built-in weights replace them: 0x1C + 0x97 +
    // 0x4D is 28 + 151 + 77 = 256.
    return v != 0 && sum == 256 ? v : 0x1C974D;
}

LONG GetTextToBlack(const _MCB *mcb, const BYTE *block) {
    return MapAt(GetPCLData(mcb)->lpTextToBlackMap, GetSetting(mcb, block, SID_fAllTextToBlack, -1),
                 0);
}

LONG GetRasterCompression(const _MCB *mcb) { return GetPCLData(mcb)->iRasterCompression; }

LONG GetPassThroughMode(const _MCB *mcb, const BYTE *block) {
    const PCLPASSTHROUGH *p = GetPCLData(mcb)->lpPassThrough;
    if (p == nullptr)
        return 0;
    return MapAt(&p->map, ValueOrSetting(mcb, block, p->iIndex), 0);
}

// Null means no usable cell. An invalid dither type falls back to the default devmode's and then
// to type 0, which exists because nTypes is above zero here.
const void *GetDitherCell(const _MCB *mcb, const BYTE *block) {
    const LONG row = ResolutionRow(mcb, block);
    const RESTABLEROW *rows = GetRoot(mcb)->lpResTable;
    if (row < 0 || rows == nullptr || rows[row].lpDitherTables == nullptr)
        return nullptr;
    const DITHERTABLES &t = *rows[row].lpDitherTables;
    if (t.lpCells == nullptr || t.nTypes <= 0)
        return nullptr;
    LONG type = GetSetting(mcb, block, SID_iDitherType, 0);
    if (type < 0 || type >= t.nTypes)
        type = GetSetting(mcb, mcb->lpDefaultDevmode, SID_iDitherType, 0);
    if (type < 0 || type >= t.nTypes)
        type = 0;
    const DITHERCELL *cell = &t.lpCells[type];
    // A record that cannot describe its own cells is no cell at all.
    if (cell->cx == 0 || cell->cy == 0 || cell->lpToneCurve == nullptr || cell->lpBits == nullptr ||
        cell->nCells < 2 || cell->cbRow < (cell->cx + 7) / 8 || cell->cbCell < cell->cbRow * cell->cy)
        return nullptr;
    return cell;
}

// Sizes come in pairs that share an even cell edge: 0 and 1 give 2, 2 and 3 give 4, 14 and 15 give
// 16.
LONG HalftoneCellSize(DWORD patternSize) {
    if (patternSize > 15)
        patternSize = 15;
    return static_cast<LONG>((patternSize / 2 + 1) * 2);
}

DWORD GetHalftonePatternSize(const _MCB *mcb, const BYTE *block) {
    DWORD size = 0;
    if (const BYTE *p = SettingPtr(mcb, const_cast<BYTE *>(block), SID_DevHTInfo, sizeof(DEVHTINFO)))
        std::memcpy(&size, p + offsetof(DEVHTINFO, HTPatternSize), 4);
    if (size > 15) {
        // Cleared so that an unreadable default gives 0 instead of the rejected value.
        size = 0;
        if (const BYTE *p = SettingPtr(mcb, mcb->lpDefaultDevmode, SID_DevHTInfo, sizeof(DEVHTINFO)))
            std::memcpy(&size, p + offsetof(DEVHTINFO, HTPatternSize), 4);
        if (size > 15)
            size = 15;
    }
    return size;
}

// Must follow a change of the counters for action lists run on the PDEV's settings to see the new
// numbers.
void WriteCounters(PDEV *pdev) {
    const _MCB *mcb = pdev->lpMCB;
    BYTE *block = PdevSettings(pdev);
    const PAGECOUNTERS &c = pdev->counters;
    SetSetting(mcb, block, SID_iPhysicalPageNumber, c.iPhysicalPage);
    SetSetting(mcb, block, SID_iJobPageNumber, c.iJobPage);
    SetSetting(mcb, block, SID_iInstructionPageNumber, c.iInstructionPage);
    SetSetting(mcb, block, SID_iTotalJobPages, c.iTotalJobPages);
    SetSetting(mcb, block, SID_iTotalPhysicalPages, c.iTotalPhysicalPages);
    SetSetting(mcb, block, SID_iCopyNumber, c.iCopyNumber);
    SetSetting(mcb, block, SID_iInsertedBlankPage, c.iInsertedBlankPage);
}

void ResetPageCounters(PDEV *pdev) {
    pdev->counters = PAGECOUNTERS{1, 1, 0, -1, 0, 0, 1, 0};
    WriteCounters(pdev);
}

}  // namespace pcl
