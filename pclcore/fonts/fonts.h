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
// The model's soft-font data (FONTINFO's second pointer): whether fonts
// are installed glyph-indexed, and the seven soft-font action lists.
enum : int {
    FONTLIST_START_DOC = 0,
    FONTLIST_HEADER_START = 1,
    FONTLIST_HEADER_END = 2,
    FONTLIST_CHAR_START = 3,
    FONTLIST_CHAR_END = 4,
    FONTLIST_END = 5,
    FONTLIST_DELETE = 6,
    FONTLISTS = 7,
};
struct SOFTFONTMODELDATA {
    DWORD dwPageKind;      // word 0: the font manager's page
    DWORD dwReserved1;
    DWORD dwGlyphIndexed;  // word 2: installed fonts are glyph-indexed
    const ActionNode *const *lpLists;  // words 3 to 9: FONTLISTS lists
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
constexpr DWORD FONTROW_GONE = 0x4;      // an installed font deleted from the printer since it was loaded

// A usable font: the record to use (the one given, or a pool copy
// rescaled to the device), whether it is used as found, and its glyph set
// (null for a symbol font or a font without a mask).  `id` names a type-259
// resource (record null); otherwise `record` holds `bytes` bytes.  Null
// with the last error set when the font cannot be used.
const BYTE *LoadDeviceFont(PDEV *pdev, DWORD id, const BYTE *record, size_t bytes, BOOL *asFound,
                           const BYTE **glyphSet);
// The fonts of a font container as rows of the font list.  With `rows`
// null they are counted (`checked`: only those LoadDeviceFont takes);
// otherwise at most `limit` rows are filled, each with row flags `flags`
// (and a copy of its record in the pool when the container's memory is
// `transient`; a soft font with its own id keeps downloads off that id).
// FALSE for a malformed container; *count the fonts counted or rows filled.
struct ContainerRows {
    FONTLISTENTRY *rows;
    DWORD limit;
    DWORD flags;
    bool transient;
    bool checked;
};
BOOL ReadContainerRows(PDEV *pdev, const BYTE *container, size_t size, const ContainerRows &how, DWORD *count);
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
// A device font's PCL selection string as the printer is sent it for a
// simulated face: behind the first ESC "(s", the digit before each "B"
// becomes 3 for bold (else 0), the digit before each "S" 1 for italic
// (else 0).
void PatchSimulatedSelection(char *selection, bool bold, bool italic);
// The row of the face the printer prints a simulated bold face of `row`
// in (FO_SIM_* in `sims`): the font whose own selection string the patched
// one is, in the same glyph set; null when there is none.
const FONTLISTENTRY *PrintedBoldRow(const PDEV *pdev, const FONTLISTENTRY *row, FLONG sims);

// The advance of a device font's glyph on the device in 28.4, rounded to
// a whole pixel, as slot 11 answers it; 0 when `zero` or the font is not
// a row of the PDEV.
LONG DeviceGlyphAdvance(PDEV *pdev, FONTOBJ *pfo, HGLYPH hg, bool zero);

// ---------------------------------------------------------------------------
// Installed soft fonts (softfonts.cpp).

// Escapes 15011 and 15012: the container's fonts join the later rows (row
// bit 1 for the font database's); the number of rows added.
ULONG LoadFontContainer(PDEV *pdev, const BYTE *container, ULONG size, BOOL database);
// Whether the list holds installed soft fonts (row bit 1).
bool HoldsInstalledFonts(const PDEV *pdev);
// A font database sent again, as it stands now: the installed fonts of
// the list it no longer names (by PCL font id and face) are marked gone,
// where they stand; nothing is added.  1, or 0 for a malformed container,
// which changes nothing.
ULONG MarkDeletedFonts(PDEV *pdev, const BYTE *container, ULONG size);
// At a reset: the old PDEV's later rows, with copies of their records and
// glyph sets, follow the new PDEV's own.  FALSE when memory runs out.
BOOL CopyFontList(PDEV *next, PDEV *prev);
// After escape 515: the built soft font joins the list.
BOOL AppendBuiltSoftFont(PDEV *pdev);
// The PCL font id an installed font of this face gets (4096 to 20480).
LONG ChooseSoftFontID(const PDEV *pdev, const WCHAR *face);
// Slot 30 (DrvFontManagement): modes 256, 515, 516 and 517.
ULONG pdlManageFonts(SURFOBJ *pso, FONTOBJ *pfo, ULONG iMode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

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
