// The font records of the device driver interface: what a driver tells
// the engine about its device fonts (IFIMETRICS, FD_GLYPHSET, kerning
// pairs, device metrics, glyph data) and the glyph records of text calls.
//
// IFIMETRICS and the records it points to (FONTSIM, FONTDIFF) and
// FD_KERNINGPAIR are stored as they are in font resources and font files,
// so their layout is fixed: fixed-width little-endian fields, offsets
// instead of pointers, 4-byte alignment at most.  The others are in-memory
// records in the machine's natural layout.
#pragma once

#include <cstddef>

#include "plat/types.h"

using FWORD = int16_t;  // a distance in the font's notional units
using HGLYPH = ULONG;
using FIX = LONG;  // 28.4 fixed point

// ---------------------------------------------------------------------------
// Stored records.

// Character sets (jWinCharSet).
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE OEM_CHARSET = 255;

// Pitch and family (jWinPitchAndFamily): the pitch in the low bits, the
// family in the high nibble.
constexpr BYTE DEFAULT_PITCH = 0x00;
constexpr BYTE FIXED_PITCH = 0x01;
constexpr BYTE VARIABLE_PITCH = 0x02;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE FF_SCRIPT = 0x40;
constexpr BYTE FF_DECORATIVE = 0x50;

// fsSelection.
constexpr USHORT FM_SEL_ITALIC = 0x0001;
constexpr USHORT FM_SEL_UNDERSCORE = 0x0002;
constexpr USHORT FM_SEL_NEGATIVE = 0x0004;
constexpr USHORT FM_SEL_OUTLINED = 0x0008;
constexpr USHORT FM_SEL_STRIKEOUT = 0x0010;
constexpr USHORT FM_SEL_BOLD = 0x0020;
constexpr USHORT FM_SEL_REGULAR = 0x0040;

// flInfo.
constexpr FLONG FM_INFO_TECH_BITMAP = 0x00000001;
constexpr FLONG FM_INFO_TECH_TRUETYPE = 0x00000002;
constexpr FLONG FM_INFO_TECH_OUTLINE_NOT_TRUETYPE = 0x00000004;
constexpr FLONG FM_INFO_ARB_XFORMS = 0x00000010;
constexpr FLONG FM_INFO_1BPP = 0x00000020;
constexpr FLONG FM_INFO_INTEGER_WIDTH = 0x00000100;
constexpr FLONG FM_INFO_CONSTANT_WIDTH = 0x00000200;
constexpr FLONG FM_INFO_RETURNS_BITMAPS = 0x00010000;
constexpr FLONG FM_INFO_RIGHT_HANDED = 0x00040000;
constexpr FLONG FM_INFO_TECH_TYPE1 = 0x00400000;
constexpr FLONG FM_INFO_TECH_MM = 0x01000000;

// Weights (usWinWeight).
constexpr USHORT FW_NORMAL = 400;
constexpr USHORT FW_BOLD = 700;

// A font's description.  Every dp* field is an offset from the start of
// the record, 0 when the part is missing; names are zero-terminated
// UTF-16.  cjThis covers the names and the simulation records too.
struct IFIMETRICS {
    ULONG cjThis;             // 0
    ULONG cjIfiExtra;         // 4
    ULONG dpwszFamilyName;    // 8
    ULONG dpwszStyleName;     // 12
    ULONG dpwszFaceName;      // 16
    ULONG dpwszUniqueName;    // 20
    ULONG dpFontSim;          // 24: FONTSIM
    LONG lEmbedId;            // 28
    LONG lItalicAngle;        // 32: tenths of a degree
    LONG lCharBias;           // 36
    ULONG dpCharSets;         // 40
    BYTE jWinCharSet;         // 44
    BYTE jWinPitchAndFamily;  // 45
    USHORT usWinWeight;       // 46
    FLONG flInfo;             // 48
    USHORT fsSelection;       // 52
    USHORT fsType;            // 54
    FWORD fwdUnitsPerEm;      // 56
    FWORD fwdLowestPPEm;      // 58
    FWORD fwdWinAscender;     // 60
    FWORD fwdWinDescender;    // 62
    FWORD fwdMacAscender;     // 64
    FWORD fwdMacDescender;    // 66
    FWORD fwdMacLineGap;      // 68
    FWORD fwdTypoAscender;    // 70
    FWORD fwdTypoDescender;   // 72
    FWORD fwdTypoLineGap;     // 74
    FWORD fwdAveCharWidth;    // 76
    FWORD fwdMaxCharInc;      // 78
    FWORD fwdCapHeight;       // 80
    FWORD fwdXHeight;         // 82
    FWORD fwdSubscriptXSize;  // 84
    FWORD fwdSubscriptYSize;
    FWORD fwdSubscriptXOffset;
    FWORD fwdSubscriptYOffset;
    FWORD fwdSuperscriptXSize;  // 92
    FWORD fwdSuperscriptYSize;
    FWORD fwdSuperscriptXOffset;
    FWORD fwdSuperscriptYOffset;
    FWORD fwdUnderscoreSize;  // 100
    FWORD fwdUnderscorePosition;
    FWORD fwdStrikeoutSize;
    FWORD fwdStrikeoutPosition;
    BYTE chFirstChar;         // 108
    BYTE chLastChar;
    BYTE chDefaultChar;
    BYTE chBreakChar;
    WCHAR wcFirstChar;        // 112
    WCHAR wcLastChar;
    WCHAR wcDefaultChar;
    WCHAR wcBreakChar;
    POINTL ptlBaseline;       // 120
    POINTL ptlAspect;         // 128
    POINTL ptlCaret;          // 136
    RECTL rclFontBox;         // 144: notional units, y up
    BYTE achVendId[4];        // 160
    ULONG cKerningPairs;      // 164
    ULONG ulPanoseCulture;    // 168
    BYTE panose[10];          // 172
    USHORT usReserved;        // 182
};
static_assert(sizeof(IFIMETRICS) == 184);
static_assert(offsetof(IFIMETRICS, jWinCharSet) == 44);
static_assert(offsetof(IFIMETRICS, fwdUnitsPerEm) == 56);
static_assert(offsetof(IFIMETRICS, fwdUnderscoreSize) == 100);
static_assert(offsetof(IFIMETRICS, ptlAspect) == 128);
static_assert(offsetof(IFIMETRICS, rclFontBox) == 144);
static_assert(offsetof(IFIMETRICS, cKerningPairs) == 164);
using PIFIMETRICS = IFIMETRICS *;

// How a simulated face differs from the font.
struct FONTDIFF {
    BYTE jReserved1;
    BYTE jReserved2;
    BYTE jReserved3;
    BYTE bWeight;
    USHORT usWinWeight;
    USHORT fsSelection;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    POINTL ptlCaret;
};
static_assert(sizeof(FONTDIFF) == 20);

// The simulations a font allows; offsets from the start of this record,
// 0 for a simulation the font does not allow.
struct FONTSIM {
    ULONG dpBold;
    ULONG dpItalic;
    ULONG dpBoldItalic;
};
static_assert(sizeof(FONTSIM) == 12);

// The kerning of a pair of characters, in notional units.
struct FD_KERNINGPAIR {
    WCHAR wcFirst;
    WCHAR wcSecond;
    FWORD fwdKern;
    USHORT usReserved;
};
static_assert(sizeof(FD_KERNINGPAIR) == 8);

// ---------------------------------------------------------------------------
// In-memory records.

struct POINTE {
    FLOAT x;
    FLOAT y;
};

// A 32.32 fixed-point point.
struct POINTQF {
    LONGLONG x;
    LONGLONG y;
};

struct FD_XFORM {
    FLOAT eXX;
    FLOAT eXY;
    FLOAT eYX;
    FLOAT eYY;
};

// A run of consecutive Unicode characters and their glyph handles.
struct WCRUN {
    WCHAR wcLow;
    USHORT cGlyphs;
    HGLYPH *phg;
};

// The characters a font supports and their glyph handles.
constexpr FLONG GS_UNICODE_HANDLES = 0x00000001;
constexpr FLONG GS_8BIT_HANDLES = 0x00000002;
constexpr FLONG GS_16BIT_HANDLES = 0x00000004;
struct FD_GLYPHSET {
    ULONG cjThis;
    FLONG flAccel;
    ULONG cGlyphsSupported;
    ULONG cRuns;
    WCRUN awcrun[1];
};

// DrvQueryFontTree modes.
constexpr ULONG QFT_LIGATURES = 1;
constexpr ULONG QFT_KERNPAIRS = 2;
constexpr ULONG QFT_GLYPHSET = 3;

// DrvQueryFontData modes.
constexpr ULONG QFD_GLYPHANDBITMAP = 1;
constexpr ULONG QFD_GLYPHANDOUTLINE = 2;
constexpr ULONG QFD_MAXEXTENTS = 3;

// DrvQueryAdvanceWidths modes.
constexpr ULONG QAW_GETWIDTHS = 0;
constexpr ULONG QAW_GETEASYWIDTHS = 1;

// A font's metrics at one realization, in device units (28.4 where the
// name begins with fx).
struct FD_DEVICEMETRICS {
    FLONG flRealizedType;     // 0
    POINTE pteBase;           // 4: unit vector along the baseline
    POINTE pteSide;           // 12: unit vector towards the ascent
    LONG lD;                  // 20: advance of every glyph of a fixed-pitch font, else 0
    FIX fxMaxAscender;        // 24
    FIX fxMaxDescender;       // 28
    POINTL ptlUnderline1;     // 32
    POINTL ptlStrikeOut;      // 40
    POINTL ptlULThickness;    // 48
    POINTL ptlSOThickness;    // 56
    ULONG cxMax;              // 64
    ULONG cyMax;              // 68
    ULONG cjGlyphMax;         // 72
    FD_XFORM fdxQuantized;    // 76
    LONG lNonLinearExtLeading;   // 92
    LONG lNonLinearIntLeading;   // 96
    LONG lNonLinearMaxCharWidth; // 100
    LONG lNonLinearAvgCharWidth; // 104
    LONG lMinA;               // 108
    LONG lMinC;               // 112
    LONG lMinD;               // 116
    LONG alReserved[1];       // 120
};
static_assert(sizeof(FD_DEVICEMETRICS) == 124);
static_assert(offsetof(FD_DEVICEMETRICS, cxMax) == 64);

// A glyph's bitmap: 1 bit per pixel, rows of (cx + 7) / 8 bytes, the
// high bit first, 1 = ink; ptlOrigin is where the top-left pixel lies
// from the glyph's origin.
struct GLYPHBITS {
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    BYTE aj[1];
};

struct PATHOBJ;
union GLYPHDEF {
    GLYPHBITS *pgb;
    PATHOBJ *ppo;
};

struct GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF *pgdf;
    POINTL ptl;  // the glyph's origin on the device
};

// A glyph's metrics at one realization.
struct GLYPHDATA {
    GLYPHDEF gdf;
    HGLYPH hg;
    FIX fxD;         // advance
    FIX fxA;         // leading bearing
    FIX fxAB;        // advance less the trailing bearing
    FIX fxInkTop;    // top of the ink, up from the baseline
    FIX fxInkBottom; // bottom of the ink, up from the baseline
    RECTL rclInk;
    POINTQF ptqD;    // advance vector
};
