// The description tables of the OV 910 model.
#include "model_tables.h"

#include <cstddef>

#include "generated/jfdata.h"
#include "generated/jobcmds.h"
#include "generated/uitables.h"
#include "pcldata.h"
#include "settings_fields.h"

// ---------------------------------------------------------------------------
// Dependency programs of the tables below.

// Literal 0 alone: never holds.
const int32_t DepFalse[] = {0, -10};

// The watermark add-on takes part while printing or journaling, not in
// playback: iJobFinishType (SS 164) is 0 or 1.
const int32_t DepWatermark[] = {
    0xC000 + 164, 0, -1,  //
    0xC000 + 164, 1, -1,  //
    -4, -10};

// Record mode of the output writer never starts in this model (root word
// 67 is 0), so the program that would ask for it never holds.
static const int32_t DepNeedSpooling[] = {0, -10};
static const DEPPROG SpoolInfo[] = {DepNeedSpooling};

// The overlay page: its texts, the five storage locations (the local disk,
// then the printer's memory, disk and two cards) and its one list.
static const MACRODEST MacroDests[] = {
    {3, 1912, 6500}, {3, 1916, 6502}, {3, 1920, 6504}, {3, 1924, 6506}, {3, 1928, 6508}};
static const MACROLIST MacroLists[] = {{1, 664, 1, 1228, 1, 708, 355}};
static const NEWMACROINFO NewMacroInfo = {
    {351, 371, 352, 354, 355, 361, 360, 370, 362, 363, 372, 6511, 367, 359, 358, 357, 356},
    5, MacroDests, 1, MacroLists,
    {362, 353, 354, 356, 357, 358, 360, 359},
    7,
    {363, 364}};

// ---------------------------------------------------------------------------
// Module table.

const WCHAR wszModuleName[] = u"R38eNK.DLL";

const MODULEROW Modules[] = {
    {u"", nullptr, 20, 760, nullptr},
    {u"R38eNL.DLL", nullptr, 1, 764, nullptr},
    {u"R38eNX.DLL", nullptr, 2, 765, nullptr},
    {u"R38eNC.DLL", nullptr, 3, 762, nullptr},
    {u"", nullptr, 4, 763, nullptr},
    {u"R38eNP.DLL", nullptr, 5, 761, nullptr},
    {u"R38eN.HLP", nullptr, 0, -1, nullptr},
    {nullptr, nullptr, 0, -1, nullptr},
    // The journal recorder's per-printer data: the job-finishing records.
    {u"R38eNJ.DLL", aJFCoreData, 8, 768, nullptr},
    {nullptr, nullptr, 0, -1, nullptr},
    {nullptr, nullptr, 0, -1, nullptr},
    {nullptr, nullptr, 0, -1, nullptr},
    {nullptr, nullptr, 0, -1, nullptr},
    {u"R38eNQ.EXE", nullptr, 13, -1, nullptr},
    {u"R38eNS.DLL", nullptr, 14, -1, nullptr},
    {nullptr, nullptr, 0, -1, nullptr},
    {nullptr, nullptr, 0, -1, nullptr},
    {nullptr, nullptr, 0, -1, nullptr},
    {nullptr, nullptr, 0, -1, nullptr},
    {nullptr, nullptr, 0, -1, nullptr},
    {u"R38eNWK.DLL", nullptr, 0, 10100, DepWatermark},
    {u"R38eNWU.DLL", nullptr, 0, 10100, DepWatermark},
};
static_assert(sizeof(Modules) / sizeof(Modules[0]) == 22);

// ---------------------------------------------------------------------------
// Papers, in 1/300 inch.  The landscape Monarch and DL records are carried
// as the model has always had them.

static const PAPERMETRICS P_LETTER = {2550, 3300, 2400, 3168, 75, 75};
static const PAPERMETRICS L_LETTER = {3300, 2550, 3176, 2448, 60, 50};
static const PAPERMETRICS P_LEGAL = {2550, 4200, 2400, 4072, 75, 75};
static const PAPERMETRICS L_LEGAL = {4200, 2550, 4080, 2448, 60, 50};
static const PAPERMETRICS P_LEDGER = {3300, 5100, 3144, 5000, 78, 48};
static const PAPERMETRICS L_LEDGER = {5100, 3300, 4976, 3200, 62, 50};
static const PAPERMETRICS P_A3 = {3506, 4959, 3360, 4832, 75, 60};
static const PAPERMETRICS L_A3 = {4959, 3506, 4840, 3400, 59, 50};
static const PAPERMETRICS P_A4 = {2480, 3506, 2336, 3376, 71, 75};
static const PAPERMETRICS L_A4 = {3506, 2480, 3384, 2376, 59, 50};
static const PAPERMETRICS P_FOLIO = {2550, 3900, 2400, 3772, 75, 75};
static const PAPERMETRICS L_FOLIO = {3900, 2550, 3780, 2448, 60, 50};
static const PAPERMETRICS P_STATEMENT = {1650, 2550, 1500, 2420, 75, 75};
static const PAPERMETRICS L_STATEMENT = {2550, 1650, 2438, 1520, 60, 50};
static const PAPERMETRICS P_A5 = {1753, 2480, 1604, 2355, 71, 58};
static const PAPERMETRICS L_A5 = {2480, 1753, 2362, 1632, 70, 60};
static const PAPERMETRICS P_A6 = {1240, 1748, 1090, 1623, 75, 60};
static const PAPERMETRICS L_A6 = {1748, 1240, 1628, 1138, 60, 50};
static const PAPERMETRICS P_MONARCH = {1164, 2250, 999, 2100, 75, 75};
static const PAPERMETRICS L_MONARCH = {2550, 1164, 2100, 1024, 75, 75};
static const PAPERMETRICS P_NO_10 = {1239, 2850, 1074, 2700, 75, 75};
static const PAPERMETRICS L_NO_10 = {2850, 1239, 2700, 1089, 75, 75};
static const PAPERMETRICS P_DL = {1299, 2598, 1149, 2448, 75, 75};
static const PAPERMETRICS L_DL = {2598, 1299, 2298, 1149, 75, 75};
static const PAPERMETRICS P_C5 = {1914, 2706, 1759, 2556, 75, 60};
static const PAPERMETRICS L_C5 = {2706, 1914, 2556, 1764, 75, 75};
static const PAPERMETRICS P_EXECUTIVE = {2175, 3150, 2024, 3024, 75, 75};
static const PAPERMETRICS L_EXECUTIVE = {3150, 2175, 3024, 2072, 60, 50};
static const PAPERMETRICS P_B5_JIS = {2148, 3035, 2000, 2936, 71, 50};
static const PAPERMETRICS L_B5_JIS = {3035, 2148, 2912, 2048, 59, 50};
static const PAPERMETRICS P_OVER_A4 = {2634, 3508, 2488, 3352, 71, 75};
static const PAPERMETRICS L_OVER_A4 = {3508, 2634, 3384, 2528, 60, 50};
static const PAPERMETRICS P_9X11 = {2700, 3300, 2552, 3152, 75, 75};
static const PAPERMETRICS L_9X11 = {3300, 2700, 3176, 2600, 60, 50};
static const PAPERMETRICS P_B4_JIS = {3035, 4299, 2888, 4192, 71, 50};
static const PAPERMETRICS L_B4_JIS = {4299, 3035, 4176, 2936, 59, 50};
static const PAPERMETRICS P_5X7 = {1500, 2100, 1344, 1952, 75, 75};
static const PAPERMETRICS L_5X7 = {2100, 1500, 1976, 1400, 60, 50};
static const PAPERMETRICS P_B6_JIS = {1512, 2150, 1368, 2000, 71, 75};
static const PAPERMETRICS L_B6_JIS = {2150, 1512, 2030, 1408, 60, 50};
static const PAPERMETRICS P_8X10 = {2400, 3000, 2248, 2848, 75, 75};
static const PAPERMETRICS L_8X10 = {3000, 2400, 2880, 2296, 60, 50};
static const PAPERMETRICS P_POSTCARD = {1350, 1800, 1200, 1648, 75, 75};
static const PAPERMETRICS L_POSTCARD = {1800, 1350, 1670, 1205, 60, 50};
// Only the offsets of the custom paper are read; its size is the settings'.
static const PAPERMETRICS P_CUSTOM = {-1, 1, -1, -1, 75, 75};
static const PAPERMETRICS L_CUSTOM = {-1, -1, -1, -1, 60, 50};

const PAPERROW PAPER[] = {
    {1, 7015, &P_LETTER, &L_LETTER, 0x200, nullptr, nullptr},
    {5, 7016, &P_LEGAL, &L_LEGAL, 0x200, nullptr, nullptr},
    {17, 7017, &P_LEDGER, &L_LEDGER, 0x200, nullptr, nullptr},
    {8, 7024, &P_A3, &L_A3, 0x100, nullptr, nullptr},
    {9, 7025, &P_A4, &L_A4, 0x100, nullptr, nullptr},
    {14, 7033, &P_FOLIO, &L_FOLIO, 0x100, nullptr, nullptr},
    {6, 7018, &P_STATEMENT, &L_STATEMENT, 0x200, nullptr, nullptr},
    {11, 7027, &P_A5, &L_A5, 0x100, nullptr, nullptr},
    {457, 7028, &P_A6, &L_A6, 0x100, nullptr, nullptr},
    {37, 7869, &P_MONARCH, &L_MONARCH, 0x200, nullptr, nullptr},
    {20, 7870, &P_NO_10, &L_NO_10, 0x200, nullptr, nullptr},
    {27, 7871, &P_DL, &L_DL, 0x200, nullptr, nullptr},
    {28, 7872, &P_C5, &L_C5, 0x200, nullptr, nullptr},
    {7, 7019, &P_EXECUTIVE, &L_EXECUTIVE, 0x200, nullptr, nullptr},
    {13, 7030, &P_B5_JIS, &L_B5_JIS, 0x100, nullptr, nullptr},
    {272, 7026, &P_OVER_A4, &L_OVER_A4, 0x100, nullptr, nullptr},
    {44, 7022, &P_9X11, &L_9X11, 0x200, nullptr, nullptr},
    {12, 7029, &P_B4_JIS, &L_B4_JIS, 0x100, nullptr, nullptr},
    {266, 7020, &P_5X7, &L_5X7, 0x200, nullptr, nullptr},
    {276, 7031, &P_B6_JIS, &L_B6_JIS, 0x100, nullptr, nullptr},
    {268, 7021, &P_8X10, &L_8X10, 0x200, nullptr, nullptr},
    {270, 7023, &P_POSTCARD, &L_POSTCARD, 0x200, nullptr, nullptr},
    {256, 7041, &P_CUSTOM, &L_CUSTOM, 0x100, nullptr, nullptr},
};
static_assert(sizeof(PAPER) / sizeof(PAPER[0]) == 23);

// ---------------------------------------------------------------------------
// Paper sources and resolutions.

const BINROW BINS[] = {
    {7, 7002, nullptr},    // "Auto-valg"
    {1, 7003, nullptr},    // "Magasin 1"
    {266, 7004, nullptr},  // "Magasin 2"
    {268, 7005, nullptr},  // "Magasin 3 (det store magasin)"
    {2, 7006, nullptr},    // "Magasin 4 (det store magasin)"
    {4, 7007, nullptr},    // "Specialmagasin"
};
static_assert(sizeof(BINS) / sizeof(BINS[0]) == 6);

const RESOLUTIONROW RESOLUTIONS[] = {
    {1200, 1200, DepFalse},
    {600, 600, DepFalse},
    {400, 400, DepFalse},
    {300, 300, DepFalse},
};
static_assert(sizeof(RESOLUTIONS) / sizeof(RESOLUTIONS[0]) == 4);

static const int32_t MemoryUsageAt1200dpi[] = {6952, 0, 6952, 6952, 8544, 0};
static const int32_t MemoryUsageAt600dpi[] = {1738, 0, 1738, 1738, 2136};
static const int32_t MemoryUsageAt400dpi[] = {1544, 0, 1544, 1544, 1898};
static const int32_t MemoryUsageAt300dpi[] = {869, 0, 869, 869, 1068};

// ---------------------------------------------------------------------------
// Dither cells.  Each cell set is built at compile time from a threshold
// order: cell k blackens the first ceil(k x pixels / (cells - 1)) pixels
// of the order, so cell 0 is white and the last cell black.  Photographs
// take a clustered dot that grows from the cell's centre, scanned images
// and line art an ordered (dispersed) screen; line art also takes a
// steeper tone curve.
//
// The tone curve gives no grey but black the cell number 255: the
// printer's pattern id 255 means white, so a grey sent as cell 255 would
// print white.  With 257 cells (1200 dpi) the grey below black skips to
// cell 254, and black, whose cell 256 a byte cannot hold, reads 255: the
// PCL core knows black as the curve's last entry and draws it with the
// last cell.

namespace {

enum DitherKind { DITHER_PHOTO, DITHER_SCANNED, DITHER_LINEART };

template <int W, int Cells>
struct DitherData {
    uint8_t curve[256];
    uint8_t bits[Cells * (W * W / 8)];
};

// Rank of (x, y) in the w x w recursive ordered screen {0, 2; 3, 1}, the
// finest step weighing most so that neighbouring thresholds lie apart.
constexpr int OrderedRank(int x, int y, int w) {
    int v = 0;
    for (int bit = 1; bit < w; bit *= 2) {
        const int xb = (x & bit) ? 1 : 0, yb = (y & bit) ? 1 : 0;
        v = (v << 2) | ((xb ^ yb) << 1 | yb);
    }
    return v;
}

template <int W, int Cells>
constexpr DitherData<W, Cells> MakeDither(DitherKind kind) {
    constexpr int N = W * W;
    DitherData<W, Cells> d{};
    // The order in which the pixels turn black.
    int key[N]{}, order[N]{};
    for (int y = 0; y < W; ++y)
        for (int x = 0; x < W; ++x) {
            const int dx = 2 * x + 1 - W, dy = 2 * y + 1 - W;
            key[y * W + x] = kind == DITHER_PHOTO ? dx * dx + dy * dy : OrderedRank(x, y, W);
        }
    for (int i = 0; i < N; ++i)
        order[i] = i;
    for (int i = 1; i < N; ++i)  // stable insertion sort by key
        for (int j = i; j > 0 && key[order[j - 1]] > key[order[j]]; --j) {
            const int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    constexpr int cbCell = N / 8, cbRow = W / 8;
    for (int k = 0; k < Cells; ++k) {
        const int black = (k * N + Cells - 2) / (Cells - 1);
        for (int i = 0; i < black && i < N; ++i) {
            const int x = order[i] % W, y = order[i] / W;
            d.bits[k * cbCell + y * cbRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    for (int level = 0; level < 256; ++level) {
        int l = level;
        if (kind == DITHER_LINEART)
            l = l <= 64 ? 0 : (l >= 191 ? 255 : (l - 64) * 255 / 127);
        int c = (l * (Cells - 1) + 127) / 255;
        if (c == 255 && Cells - 1 != 255)
            c = 254;
        d.curve[level] = static_cast<uint8_t>(c > 255 ? 255 : c);
    }
    return d;
}

}  // namespace

static constexpr auto DitherPhotoAt1200dpi = MakeDither<16, 257>(DITHER_PHOTO);
static constexpr auto DitherScannedAt1200dpi = MakeDither<16, 257>(DITHER_SCANNED);
static constexpr auto DitherLineArtAt1200dpi = MakeDither<16, 257>(DITHER_LINEART);
static constexpr auto DitherPhotoAt600dpi = MakeDither<16, 129>(DITHER_PHOTO);
static constexpr auto DitherScannedAt600dpi = MakeDither<16, 129>(DITHER_SCANNED);
static constexpr auto DitherLineArtAt600dpi = MakeDither<16, 129>(DITHER_LINEART);
static constexpr auto DitherPhotoAt300dpi = MakeDither<8, 65>(DITHER_PHOTO);
static constexpr auto DitherScannedAt300dpi = MakeDither<8, 65>(DITHER_SCANNED);
static constexpr auto DitherLineArtAt300dpi = MakeDither<8, 65>(DITHER_LINEART);

#define DITHER_RECORD(w, cells, data) {w, w, (w) / 8, (w) * (w) / 8, data.curve, 0, cells, data.bits}

static const DITHERCELL DitherCellsAt1200dpi[] = {
    DITHER_RECORD(16, 257, DitherPhotoAt1200dpi),
    DITHER_RECORD(16, 257, DitherScannedAt1200dpi),
    DITHER_RECORD(16, 257, DitherLineArtAt1200dpi),
};
static const DITHERCELL DitherCellsAt600dpi[] = {
    DITHER_RECORD(16, 129, DitherPhotoAt600dpi),
    DITHER_RECORD(16, 129, DitherScannedAt600dpi),
    DITHER_RECORD(16, 129, DitherLineArtAt600dpi),
};
static const DITHERCELL DitherCellsAt300dpi[] = {
    DITHER_RECORD(8, 65, DitherPhotoAt300dpi),
    DITHER_RECORD(8, 65, DitherScannedAt300dpi),
    DITHER_RECORD(8, 65, DitherLineArtAt300dpi),
};
#undef DITHER_RECORD

static const DITHERTABLES DitherTablesAt1200dpi = {DitherCellsAt1200dpi, 3};
static const DITHERTABLES DitherTablesAt600dpi = {DitherCellsAt600dpi, 3};
static const DITHERTABLES DitherTablesAt300dpi = {DitherCellsAt300dpi, 3};

const RESTABLEROW ResTable[] = {
    {MemoryUsageAt1200dpi, &DitherTablesAt1200dpi, 0},
    {MemoryUsageAt600dpi, &DitherTablesAt600dpi, 0},
    {MemoryUsageAt400dpi, &DitherTablesAt300dpi, 0},
    {MemoryUsageAt300dpi, &DitherTablesAt300dpi, 0},
};
static_assert(sizeof(ResTable) / sizeof(ResTable[0]) == 4);

// ---------------------------------------------------------------------------
// Value maps.

const VALUEMAP OrientationMap[] = {{1, 0}, {2, 1}, {MAP_END, MAP_END}};
const VALUEMAP DuplexMap[] = {{1, 0}, {2, 1}, {3, 2}, {MAP_END, MAP_END}};
const VALUEMAP CollateMap[] = {{0, 0}, {1, 1}, {MAP_END, MAP_END}};
const VALUEMAP ColourMap[] = {{1, 0}, {2, 1}, {MAP_END, MAP_END}};
const VALUEMAP TrueTypeMap[] = {{4, 0}, {2, 1}, {1, 2}, {MAP_END, MAP_END}};
const VALUEMAP ResolutionMap[] = {{MAP_END, MAP_END}};
const VALUEMAP MediaTypeMap[] = {{1, 0}, {MAP_END, MAP_END}};
const VALUEMAP ICMMethodMap[] = {{1, 0}, {MAP_END, MAP_END}};
const VALUEMAP ICMIntentMap[] = {{1, 0}, {MAP_END, MAP_END}};
const VALUEMAP DitherTypeMap[] = {{1, 0}, {4, 1}, {3, 2}, {MAP_END, MAP_END}};

// ---------------------------------------------------------------------------
// What each source takes, and how many copies.

const int32_t BinPaperMap[] = {
    7, BPM_ANY_PAPER, BPM_GROUP_END,
    1, 1, 5, 17, 8, 9, 14, 6, 11, 457, 37, 20, 27, 28, 7, 13, 272, 44, 12, 266, 276, 268, 270, 256,
    BPM_GROUP_END,
    266, 1, 5, 17, 8, 9, 14, 6, 11, 457, 37, 20, 27, 28, 7, 13, 272, 44, 12, 266, 276, 268, 270,
    256, BPM_GROUP_END,
    268, 1, 9, BPM_GROUP_END,
    2, 1, 9, BPM_GROUP_END,
    4, BPM_ANY_PAPER, BPM_GROUP_END,
    BPM_END,
};

const int32_t BinCopiesMap[] = {
    7, 9999, 1, 9999, 266, 9999, 268, 9999, 2, 9999, 4, 9999, BPM_END, 0,
};

const COPIESDEP MaxCopiesDeps[] = {{9999, nullptr}, {MAP_END, nullptr}};

const FEATURE Duplex = {1, nullptr};
const FEATURE Collate = {1, nullptr};

const DATATYPE DataTypes[] = {{u"RAW", 0}, {u"EMF", 0}};

static const BYTE WinIniTable[1800] = {};
static const int32_t AddOns[] = {0};

// ---------------------------------------------------------------------------
// The root.  Tables that the property sheets, the job finishing, the
// fonts, the PCL core and the overlays supply stay null ("none") until
// they are filled in.

const MODELROOT ModelData0 = {
    /* iVersion */ 1,
    /* iDriverVersion */ 0,
    /* iDevmodeSize */ 2096,
    /* iSaveDevmodeSize */ 2844,
    /* iCompleteDevmodeSize */ 5060,
    /* lpDocStickyInitial */ DocStickyInitial0,
    /* lpPrtStickyInitial */ PrtStickyInitial,
    /* iNumModules */ 22,
    /* lpModules */ Modules,
    /* lpActStartDoc */ ActStartDocWithMacro,
    /* lpActEndDoc */ ActEndDocWithMacro,
    /* lpActAbortDoc */ ActAbortDocWithMacro,
    /* lpActStartPage */ ActStartPageWithMacro,
    /* lpActEndPage */ ActEndPageWithMacro,
    /* lpWinIniTable */ WinIniTable,
    /* lpTabList */ &TabList,
    /* lpImmediateWarnings */ &ImmediateWarnings,
    /* lpPageChangeWarnings */ &PageChangeWarnings,
    /* lpApplyWarnings */ nullptr,
    /* lpDevmodeDependencies */ nullptr,
    /* lpDialogList */ &DialogList,
    /* lpBinPaperMap */ BinPaperMap,
    /* lpBinCopiesMap */ BinCopiesMap,
    /* lpResolutionMap */ ResolutionMap,
    /* lpTrueTypeMap */ TrueTypeMap,
    /* lpOrientationMap */ OrientationMap,
    /* lpDuplexMap */ DuplexMap,
    /* lpCollateMap */ CollateMap,
    /* lpColourMap */ ColourMap,
    /* lpMediaTypeMap */ MediaTypeMap,
    /* lpDitherTypeMap */ DitherTypeMap,
    /* lpICMMethodMap */ ICMMethodMap,
    /* lpICMIntentMap */ ICMIntentMap,
    /* lpMaxCopiesDeps */ MaxCopiesDeps,
    /* lpMeanings */ Meanings,
    /* iPCLFlags */ 0x4240,
    /* iPaperUnits */ 300,
    /* iNumPapers */ 23,
    /* lpPapers */ PAPER,
    /* iMaxPaperWidth */ 3507,
    /* iMaxPaperLength */ 5100,
    /* iMinPaperWidth */ 1182,
    /* iMinPaperLength */ 1749,
    /* iNumBins */ 6,
    /* lpBins */ BINS,
    /* iNumResolutions */ 4,
    /* lpResolutions */ RESOLUTIONS,
    /* lpResTable */ ResTable,
    /* wTTOption */ 3,
    /* wOrientationDegrees */ 90,
    /* lpDuplex */ &Duplex,
    /* lpCollate */ &Collate,
    /* iBinAdjust */ 259,
    /* iEMFCompliant */ 1,
    /* iNumDataTypes */ 2,
    /* lpDataTypes */ DataTypes,
    /* lpFontInfo */ nullptr,
    /* iReserved56 */ -1,
    /* iReserved57 */ -1,
    /* lpPCLData */ &PCLData0,
    /* iPrinterClass */ 1,
    /* iReserved60 */ 1,
    /* lpAddOns */ AddOns,
    /* iStartDocHook */ 0,
    /* iPaperRowSize */ 28,
    /* iReserved64 */ 75,
    /* lpSpoolInfo */ SpoolInfo,
    /* lpNewMacroInfo */ &NewMacroInfo,
    /* iRecordMode */ 0,
    /* iColorDevice */ 0,
    /* lpMediaReady */ nullptr,
    /* iNumNup */ 0,
    /* lpNup */ nullptr,
    /* iNumPersonalities */ 0,
    /* lpPersonalities */ nullptr,
    /* lpPrinterMemDependency */ nullptr,
    /* lpPrintRate */ nullptr,
    /* iStaple */ 0,
    /* iReserved77 */ 0,
};

const int32_t iNumDevices = NUM_DEVICES;
const DEVICENAMEROW DeviceNameTable[NUM_DEVICES] = {
    {u"9xx PCL5e", &ModelData0},
};

// ---------------------------------------------------------------------------
// Table ids to root words.

namespace {

constexpr int kNoWord = -1;

#define W(field) static_cast<int>(offsetof(MODELROOT, field))
constexpr int kIdOffset[MTID_LAST + 1] = {
    W(iVersion), W(iDriverVersion), W(iDevmodeSize), W(iSaveDevmodeSize),
    W(iCompleteDevmodeSize), W(lpDocStickyInitial), kNoWord, kNoWord,
    W(lpPrtStickyInitial), W(iNumModules), W(lpModules), W(lpActStartDoc),  // 8-11
    W(lpActEndDoc), W(lpActAbortDoc), W(lpActStartPage), W(lpActEndPage),   // 12-15
    W(lpWinIniTable), W(lpTabList), W(lpImmediateWarnings), W(lpPageChangeWarnings),  // 16-19
    W(lpApplyWarnings), W(lpDevmodeDependencies), W(lpDialogList), W(lpBinPaperMap),  // 20-23
    W(lpBinCopiesMap), W(lpResolutionMap), W(lpTrueTypeMap), W(lpOrientationMap),     // 24-27
    W(lpDuplexMap), W(lpCollateMap), W(lpColourMap), W(lpMediaTypeMap),               // 28-31
    W(lpDitherTypeMap), W(lpICMMethodMap), W(lpICMIntentMap), W(lpMaxCopiesDeps),     // 32-35
    W(lpMeanings), W(iPCLFlags), W(iPaperUnits), W(iNumPapers),                      // 36-39
    W(lpPapers), W(iMaxPaperWidth), W(iMinPaperWidth), W(iNumBins),                  // 40-43
    W(lpBins), W(iNumResolutions), W(lpResolutions), W(lpResTable),                  // 44-47
    W(wTTOption), W(wOrientationDegrees), W(lpDuplex), W(lpCollate),                 // 48-51
    W(iBinAdjust), W(iEMFCompliant), W(iNumDataTypes), W(lpDataTypes),               // 52-55
    W(lpFontInfo), W(iReserved56), W(iReserved57), W(lpPCLData),                     // 56-59
    W(iPrinterClass), W(iReserved60), W(lpAddOns), W(iStartDocHook),                 // 60-63
    W(iPaperRowSize), W(iReserved64), W(lpSpoolInfo), W(lpNewMacroInfo),             // 64-67
    W(iRecordMode), kNoWord, W(iColorDevice), W(lpMediaReady),                       // 68-71
    W(iNumNup), W(lpNup), W(iNumPersonalities), W(lpPersonalities),                  // 72-75
    W(lpPrinterMemDependency), W(lpPrintRate), W(iStaple),                           // 76-78
};
#undef W

// Ids 48 and 49 are the two halves of one root word.
static_assert(offsetof(MODELROOT, wOrientationDegrees) == offsetof(MODELROOT, wTTOption) + 2);

}  // namespace

const void *GetModelDataTable(const MODELROOT *root, int id, const void *) {
    if (root == nullptr || id < 0 || id > MTID_LAST || kIdOffset[id] == kNoWord)
        return nullptr;
    return reinterpret_cast<const BYTE *>(root) + kIdOffset[id];
}

void SelectAddOnModuleRows(const MODELROOT *root, int n, int *rows, AddOnHalf half) {
    const MODULEROW *m = root->lpModules;
    const int first = m[MODROW_ADDON_START].iId;
    int current = root->iNumModules > MODROW_OPTIONAL_ADDON &&
                          ModuleRowHasFile(m[MODROW_OPTIONAL_ADDON])
                      ? MODROW_OPTIONAL_ADDON
                      : first;
    for (int i = 0; i < n; ++i) {
        if (current == MODROW_OPTIONAL_ADDON) {
            rows[i] = half == AddOnHalf::User ? MODROW_OPTIONAL_ADDON : -1;
            current = first;
        } else {
            rows[i] = half == AddOnHalf::User ? current + 1 : current;
            current += 2;
        }
    }
}

int GetNumAddOns(const MODELROOT *root) {
    if (root == nullptr || root->lpModules == nullptr || root->iNumModules <= 0)
        return 0;
    int first = root->lpModules[MODROW_ADDON_START].iId;
    int span = root->iNumModules - first + 1;
    if (root->iNumModules > MODROW_OPTIONAL_ADDON &&
        ModuleRowHasFile(root->lpModules[MODROW_OPTIONAL_ADDON]))
        span += 2;
    return span > 0 ? span / 2 : 0;
}
