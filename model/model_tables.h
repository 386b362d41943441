// The printer model's description tables: the model root `ModelData0`
// and the tables it reaches.  The same tables are compiled into both
// halves of the driver.
//
// Rows that hold addresses use the machine's natural layout; code reaches
// them by field name, never by byte stride.  Counts kept in the root bound
// every lookup by a setting value.
#pragma once

#include <cstdint>

#include "plat/types.h"

// A dependency program: 32-bit words ending with the operator -10.  A null
// program always holds.
using DEPPROG = const int32_t *;

// Paper metrics in 1/300 inch.
struct PAPERMETRICS {
    int32_t iWidth;
    int32_t iLength;
    int32_t iPrintableWidth;
    int32_t iPrintableLength;
    int32_t iLeft;  // left offset of the printable area
    int32_t iTop;   // top offset of the printable area
};

struct PAPERROW {
    int32_t iCode;      // the dmPaperSize value
    int32_t iStringId;  // name in the language library
    const PAPERMETRICS *lpPortrait;
    const PAPERMETRICS *lpLandscape;
    uint32_t dwFlags;
    DEPPROG lpDependency;
    DEPPROG lpMediaReady;
};

struct BINROW {
    int32_t iCode;  // the dmDefaultSource value
    int32_t iStringId;
    DEPPROG lpDependency;
};

struct RESOLUTIONROW {
    int32_t iXdpi;
    int32_t iYdpi;
    DEPPROG lpDependency;
};

// A dither cell set: the black pixels of every grey step of one halftone
// screen, and the tone curve that picks the step for a grey level.
struct DITHERCELL {
    uint8_t cy;        // cell height in rows
    uint8_t cx;        // cell width in pixels
    uint8_t cbRow;     // bytes per cell row
    uint8_t cbCell;    // bytes per cell
    const uint8_t *lpToneCurve;  // 256 entries: grey level (0 white) -> cell number
    int32_t iReserved;
    int32_t nCells;
    // Cell n at n x cbCell: rows top-down, most significant bit first,
    // 1 = black.
    const uint8_t *lpBits;
};

// The dither tables of a resolution: one cell set per dither type
// (photographic, scanned, line art), `nTypes` of them.
struct DITHERTABLES {
    const DITHERCELL *lpCells;
    int32_t nTypes;
};

struct RESTABLEROW {
    const int32_t *lpMemoryUsage;
    const DITHERTABLES *lpDitherTables;  // the dither tables of the resolution
    intptr_t iReserved;
};

// {DEVMODE value, UI index} pairs ended by {0x8000, 0x8000}.
struct VALUEMAP {
    int32_t iDmValue;
    int32_t iUiIndex;
};
constexpr int32_t MAP_END = 0x8000;

struct MODULEROW {
    const WCHAR *lpFileName;  // null or empty: no file
    const void *const *lpData;  // per-printer-index data, or null
    int32_t iId;
    int32_t iDescriptionId;  // -1: none
    DEPPROG lpDependency;
};

// {present and default DEVMODE value, dependency}: `Duplex`, `Collate`.
struct FEATURE {
    int32_t iDefault;
    DEPPROG lpDependency;
};

// {copy count, dependency} ended by a count of 0x8000.
struct COPIESDEP {
    int32_t iCopies;
    DEPPROG lpDependency;
};

struct DATATYPE {
    const WCHAR *lpName;
    intptr_t iReserved;
};

// The overlay page's description (root word 66): its texts, the printer's
// storage locations, its overlay lists and the client callback ids of its
// controls.  Areas: 1 devmode, 2 printer-sticky, 3 run-time state.
struct MACRODEST {
    uint32_t iArea;
    uint32_t iOffset;   // the location's delete-all box
    uint32_t idName;
};
struct MACROLIST {
    uint32_t iIdArea, iIdOffset;       // the overlay's macro id
    uint32_t iDestArea, iDestOffset;   // its storage location
    uint32_t iFileArea, iFileOffset;   // its file
    uint32_t idCallback;
};
struct NEWMACROINFO {
    uint32_t idStrings[17];     // fields 0 to 16
    uint32_t cDests;            // 17
    const MACRODEST *lpDests;   // 18
    uint32_t cLists;            // 19
    const MACROLIST *lpLists;   // 20
    uint32_t idCallbacks[8];    // 21 to 28
    uint32_t dwFlags;           // 29
    uint32_t idCounters[2];     // 30, 31
};

struct MODELROOT;

struct DEVICENAMEROW {
    WCHAR szName[32];
    const MODELROOT *lpModelData;
};

// The model root, word by word.  `GetModelDataTable` maps the table ids to
// these fields; the ids and the words are two numberings (ids 6, 7 and 69
// have no word, ids 48 and 49 share one).  Words whose tables other parts
// of the model supply are generic addresses until those tables exist.
struct MODELROOT {
    int32_t iVersion;                 // word 0, id 0
    int32_t iDriverVersion;           // 1, id 1
    int32_t iDevmodeSize;             // 2, id 2
    int32_t iSaveDevmodeSize;         // 3, id 3
    int32_t iCompleteDevmodeSize;     // 4, id 4
    const BYTE *lpDocStickyInitial;   // 5, id 5
    const BYTE *lpPrtStickyInitial;   // 6, id 8
    int32_t iNumModules;              // 7, id 9
    const MODULEROW *lpModules;       // 8, id 10
    const void *lpActStartDoc;        // 9, id 11
    const void *lpActEndDoc;          // 10, id 12
    const void *lpActAbortDoc;        // 11, id 13
    const void *lpActStartPage;       // 12, id 14
    const void *lpActEndPage;         // 13, id 15
    const BYTE *lpWinIniTable;        // 14, id 16
    const void *lpTabList;            // 15, id 17
    const void *lpImmediateWarnings;  // 16, id 18
    const void *lpPageChangeWarnings; // 17, id 19
    const void *lpApplyWarnings;      // 18, id 20
    DEPPROG lpDevmodeDependencies;    // 19, id 21
    const void *lpDialogList;         // 20, id 22
    const int32_t *lpBinPaperMap;     // 21, id 23
    const int32_t *lpBinCopiesMap;    // 22, id 24
    const VALUEMAP *lpResolutionMap;  // 23, id 25
    const VALUEMAP *lpTrueTypeMap;    // 24, id 26
    const VALUEMAP *lpOrientationMap; // 25, id 27
    const VALUEMAP *lpDuplexMap;      // 26, id 28
    const VALUEMAP *lpCollateMap;     // 27, id 29
    const VALUEMAP *lpColourMap;      // 28, id 30
    const VALUEMAP *lpMediaTypeMap;   // 29, id 31
    const VALUEMAP *lpDitherTypeMap;  // 30, id 32
    const VALUEMAP *lpICMMethodMap;   // 31, id 33
    const VALUEMAP *lpICMIntentMap;   // 32, id 34
    const COPIESDEP *lpMaxCopiesDeps; // 33, id 35
    const void *lpMeanings;           // 34, id 36
    int32_t iPCLFlags;                // 35, id 37
    int32_t iPaperUnits;              // 36, id 38
    int32_t iNumPapers;               // 37, id 39
    const PAPERROW *lpPapers;         // 38, id 40
    int32_t iMaxPaperWidth;           // 39, id 41
    int32_t iMaxPaperLength;          // 40
    int32_t iMinPaperWidth;           // 41, id 42
    int32_t iMinPaperLength;          // 42
    int32_t iNumBins;                 // 43, id 43
    const BINROW *lpBins;             // 44, id 44
    int32_t iNumResolutions;          // 45, id 45
    const RESOLUTIONROW *lpResolutions;  // 46, id 46
    const RESTABLEROW *lpResTable;    // 47, id 47
    uint16_t wTTOption;               // 48 low half, id 48
    uint16_t wOrientationDegrees;     // 48 high half, id 49
    const FEATURE *lpDuplex;          // 49, id 50
    const FEATURE *lpCollate;         // 50, id 51
    int32_t iBinAdjust;               // 51, id 52
    int32_t iEMFCompliant;            // 52, id 53
    int32_t iNumDataTypes;            // 53, id 54
    const DATATYPE *lpDataTypes;      // 54, id 55
    const void *lpFontInfo;           // 55, id 56
    int32_t iReserved56;              // 56, id 57
    int32_t iReserved57;              // 57, id 58
    const void *lpPCLData;            // 58, id 59
    int32_t iPrinterClass;            // 59, id 60
    int32_t iReserved60;              // 60, id 61
    const int32_t *lpAddOns;          // 61, id 62
    int32_t iStartDocHook;            // 62, id 63
    int32_t iPaperRowSize;            // 63, id 64
    int32_t iReserved64;              // 64, id 65
    const DEPPROG *lpSpoolInfo;       // 65, id 66
    const void *lpNewMacroInfo;       // 66, id 67
    int32_t iRecordMode;              // 67, id 68
    intptr_t iColorDevice;            // 68, id 70: 0, 1, 2 or a program
    const void *lpMediaReady;         // 69, id 71
    int32_t iNumNup;                  // 70, id 72
    const void *lpNup;                // 71, id 73
    int32_t iNumPersonalities;        // 72, id 74
    const void *lpPersonalities;      // 73, id 75
    DEPPROG lpPrinterMemDependency;   // 74, id 76
    const void *lpPrintRate;          // 75, id 77
    intptr_t iStaple;                 // 76, id 78: 0, 1, 2 or a program
    int32_t iReserved77;              // 77, no id
};

// Table ids of `GetModelDataTable`.
enum : int {
    MTID_VERSION = 0,
    MTID_DRIVER_VERSION = 1,
    MTID_DEVMODE_SIZE = 2,
    MTID_SAVE_DEVMODE_SIZE = 3,
    MTID_COMPLETE_DEVMODE_SIZE = 4,
    MTID_DOCSTICKY_INITIAL = 5,
    MTID_PRTSTICKY_INITIAL = 8,
    MTID_NUM_MODULES = 9,
    MTID_MODULES = 10,
    MTID_ACT_START_DOC = 11,
    MTID_ACT_END_DOC = 12,
    MTID_ACT_ABORT_DOC = 13,
    MTID_ACT_START_PAGE = 14,
    MTID_ACT_END_PAGE = 15,
    MTID_WININI_TABLE = 16,
    MTID_TABLIST = 17,
    MTID_IMMEDIATE_WARNINGS = 18,
    MTID_PAGECHANGE_WARNINGS = 19,
    MTID_APPLY_WARNINGS = 20,
    MTID_DEVMODE_DEPENDENCIES = 21,
    MTID_DIALOGLIST = 22,
    MTID_BIN_PAPER_MAP = 23,
    MTID_BIN_COPIES_MAP = 24,
    MTID_RESOLUTION_MAP = 25,
    MTID_TRUETYPE_MAP = 26,
    MTID_ORIENTATION_MAP = 27,
    MTID_DUPLEX_MAP = 28,
    MTID_COLLATE_MAP = 29,
    MTID_COLOUR_MAP = 30,
    MTID_MEDIATYPE_MAP = 31,
    MTID_DITHERTYPE_MAP = 32,
    MTID_ICMMETHOD_MAP = 33,
    MTID_ICMINTENT_MAP = 34,
    MTID_MAX_COPIES_DEPS = 35,
    MTID_MEANINGS = 36,
    MTID_PCL_FLAGS = 37,
    MTID_PAPER_UNITS = 38,
    MTID_NUM_PAPERS = 39,
    MTID_PAPERS = 40,
    MTID_MAX_PAPER = 41,
    MTID_MIN_PAPER = 42,
    MTID_NUM_BINS = 43,
    MTID_BINS = 44,
    MTID_NUM_RESOLUTIONS = 45,
    MTID_RESOLUTIONS = 46,
    MTID_RESTABLE = 47,
    MTID_TTOPTION = 48,
    MTID_ORIENTATION_DEGREES = 49,
    MTID_DUPLEX = 50,
    MTID_COLLATE = 51,
    MTID_BIN_ADJUST = 52,
    MTID_EMF_COMPLIANT = 53,
    MTID_NUM_DATATYPES = 54,
    MTID_DATATYPES = 55,
    MTID_FONTINFO = 56,
    MTID_PCLDATA = 59,
    MTID_PRINTER_CLASS = 60,
    MTID_ADDONS = 62,
    MTID_STARTDOC_HOOK = 63,
    MTID_PAPER_ROW_SIZE = 64,
    MTID_SPOOLINFO = 66,
    MTID_NEWMACROINFO = 67,
    MTID_RECORD_MODE = 68,
    MTID_COLOR_DEVICE = 70,
    MTID_MEDIA_READY = 71,
    MTID_NUM_NUP = 72,
    MTID_NUP = 73,
    MTID_NUM_PERSONALITIES = 74,
    MTID_PERSONALITIES = 75,
    MTID_PRINTERMEM_DEPENDENCY = 76,
    MTID_PRINTRATE = 77,
    MTID_STAPLE = 78,
    MTID_LAST = 78,
};

// Paper-source and paper markers of `BinPaperMap`.
constexpr int32_t BPM_ANY_PAPER = 0xFFFF;
constexpr int32_t BPM_GROUP_END = 0x4000;
constexpr int32_t BPM_END = 0x8000;
// Written into dmDefaultSource when the source cannot take the paper.
constexpr int32_t NO_TRAY = 0x4000;
constexpr int32_t PAPER_CUSTOM = 256;

// Module table rows the code names.
enum : int {
    MODROW_ADDON_START = 0,  // its id is the first add-on row
    MODROW_LANGUAGE = 1,
    MODROW_FONTRES = 2,
    MODROW_UICORE = 3,
    MODROW_PCLCORE = 5,
    MODROW_HELP = 6,
    MODROW_OPTIONAL_ADDON = 7,
    MODROW_JOURNAL = 8,
    MODROW_PLAYER = 13,
};

// This package describes one printer model.
constexpr int NUM_DEVICES = 1;

extern const MODELROOT ModelData0;
extern const int32_t iNumDevices;
extern const DEVICENAMEROW DeviceNameTable[];
extern const MODULEROW Modules[];
extern const PAPERROW PAPER[];
extern const BINROW BINS[];
extern const RESOLUTIONROW RESOLUTIONS[];
extern const RESTABLEROW ResTable[];
extern const int32_t BinPaperMap[];
extern const int32_t BinCopiesMap[];
extern const COPIESDEP MaxCopiesDeps[];
extern const VALUEMAP OrientationMap[], DuplexMap[], CollateMap[], ColourMap[], TrueTypeMap[],
    ResolutionMap[], MediaTypeMap[], ICMMethodMap[], ICMIntentMap[], DitherTypeMap[];
extern const FEATURE Duplex, Collate;
extern const DATATYPE DataTypes[];
extern const int32_t DepFalse[];
extern const int32_t DepWatermark[];
extern const WCHAR wszModuleName[];  // the graphics library's own file name

// The address of the root word (or 16-bit half) that `id` names; null for
// ids without a word.  `block` is not used.
const void *GetModelDataTable(const MODELROOT *root, int id, const void *block);

// Number of add-ons that the module table describes.
int GetNumAddOns(const MODELROOT *root);

// True when a module row names a file.
inline bool ModuleRowHasFile(const MODULEROW &row) {
    return row.lpFileName != nullptr && row.lpFileName[0] != 0;
}

// The module rows of the first n add-on records: row 7 first when it
// names a file, then each add-on pair from the first add-on row on.  The
// user-mode half binds the odd row of a pair and row 7 itself; the kernel
// half binds the even row (the kernel part) and leaves row 7's record
// empty (-1), since that add-on has no kernel part.
enum class AddOnHalf { User, Kernel };
void SelectAddOnModuleRows(const MODELROOT *root, int n, int *rows, AddOnHalf half);
