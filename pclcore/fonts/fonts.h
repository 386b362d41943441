// Device fonts of a PDEV: the glyph-set registry, the font list built from
// the font resource module (resident fonts, type 259; cartridges, type
// 264) and the font queries of the core's table (slots 7 to 11).
#pragma once

#include "fontrec.h"
#include "pdev.h"
#include "plat/ddi.h"

namespace pcl {

// The model's font description (model root word 55): how many type-259
// resources are tried, and the soft-font model data.
struct FONTINFO {
    DWORD dwReserved0;
    DWORD dwReserved4;
    WORD wReserved8;
    WORD wDeviceFonts;  // type-259 ids 1 .. wDeviceFonts are tried
    const void *lpSoftfontModelData;
};
// The OV 910's record, used when the model root names none.
extern const FONTINFO FontInfo0;
const FONTINFO *GetFontInfo(const _MCB *mcb);

// Resource types of the font resource module.
constexpr int RT_DEVICE_FONT = 259;
constexpr int RT_GLYPH_SET = 263;
constexpr int RT_FONT_CARTRIDGE = 264;

// ---------------------------------------------------------------------------
// Glyph sets.

void CreateGlyphSetCache();
// When the core's file is let go: the cache goes with it.
void DeleteGlyphSetCache();
// At PDEV creation, before any font: registers the module's tables and
// the process's merged tables.  TRUE only when a table of the default
// character set exists (or could be merged).
BOOL LoadGlyphSetTables(PDEV *pdev);
// At PDEV disable: frees the registry array.
void FreeGlyphSetTables(PDEV *pdev);
// The table of a character-set mask: registered, or merged from the
// single-charset tables that share its bits (and then registered and
// cached for the process).  Null for a zero mask or when none fits.
const BYTE *FindGlyphSet(PDEV *pdev, DWORD maskLow, DWORD maskHigh);

// ---------------------------------------------------------------------------
// Font rows.

constexpr DWORD FONTROW_AS_FOUND = 0x1;  // the record is used where it lies
constexpr DWORD FONTROW_SOFT_FONT = 0x2; // own code ranges and PCL font ID

// A usable font: the record to use (the one given, or a pool copy
// rescaled to the device), whether it is used as found, and its glyph set
// (null for a symbol font or a font without a mask).  `id` names a type-259
// resource (record null); otherwise `record` holds `bytes` bytes.  Null
// with the last error set when the font cannot be used.
const BYTE *LoadDeviceFont(PDEV *pdev, DWORD id, const BYTE *record, size_t bytes, BOOL *asFound,
                           const BYTE **glyphSet);
// The usable type-259 fonts among ids 1 .. n.
DWORD CountDeviceFonts(PDEV *pdev, DWORD n);
// The usable fonts of the cartridges the settings name, and their rows
// from row `first` on (answers the rows filled).
DWORD CountContainerFonts(PDEV *pdev);
DWORD AddContainerFonts(PDEV *pdev, DWORD first);
// At PDEV creation, after LoadGlyphSetTables: the rows of the resident and
// cartridge fonts when the settings use device fonts.  FALSE only when
// memory runs out.
BOOL BuildFontList(PDEV *pdev);

// Row iFace (1-based) of the PDEV's list, or null.
const FONTLISTENTRY *FontRow(const PDEV *pdev, ULONG iFace);
inline DWORD FontRowCount(const PDEV *pdev) { return pdev->fonts.nRowsBuilt + pdev->fonts.nRowsAdded; }

// The FONTDIFF of a simulated face of the record's font, or null.
const FONTDIFF *GetSimulationFontDiff(const FONTOBJ *pfo, const BYTE *record);

// ---------------------------------------------------------------------------
// Slots 7 to 11.

PIFIMETRICS pdlQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR *pid);
PVOID pdlQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR *pid);
LONG pdlQueryFontData(DHPDEV dhpdev, FONTOBJ *pfo, ULONG iMode, HGLYPH hg, GLYPHDATA *pgd, PVOID pv,
                      ULONG cjSize);
ULONG pdlGetGlyphMode(DHPDEV dhpdev, FONTOBJ *pfo);
BOOL pdlQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ *pfo, ULONG iMode, HGLYPH *phg, PVOID pvWidths,
                           ULONG cGlyphs);

}  // namespace pcl
