// A watermark the printer model defines instead of the user watermarks:
// a row of the model's module table with the watermark add-on's id whose
// data describes the watermark's text, font, colour, mode, position and
// page rule, each taken from the settings block or a constant.  The model
// delivered with this driver has no such row.
#pragma once

#include "mcb.h"
#include "plat/gdi.h"
#include "plat/types.h"

// A 32-bit value from the settings (a UICB offset: bits 14-15 the area,
// 1 PS, 3 SS, 0 or 2 devmode; bits 0-13 the byte offset; 0 = none) or the
// constant, then mapped: kind 1 by {from, to} pairs ended by from = -1
// (0 when absent), kind 2 linearly by {in low, out 1, in high, out 2} (0
// outside the input range).
struct WatermarkValueSource {
    DWORD dwLocation;
    LONG iConstant;
    LONG iMapKind;  // 0 none, 1 pairs, 2 linear
    const LONG *lpMap;
};
// A string of the settings, else a language-library string.
struct WatermarkStringSource {
    DWORD dwLocation;
    UINT iStringId;
};
// A string of the settings, else the literal.
struct WatermarkLiteralSource {
    DWORD dwLocation;
    const WCHAR *lpLiteral;
};

// The font source list, entries in their order.
struct WatermarkFontSources {
    WatermarkStringSource text;               // [0]
    WatermarkValueSource unused1;             // [1]
    WatermarkValueSource mode;                // [2] 0 normal, 1 transparent, 2 outline
    WatermarkValueSource penWidth;            // [3] outline pen width
    WatermarkValueSource height;              // [4] points
    WatermarkValueSource width;               // [5]
    WatermarkValueSource escapement;          // [6]
    WatermarkValueSource orientation;         // [7]
    WatermarkValueSource weight;              // [8]
    WatermarkValueSource italic;              // [9]
    WatermarkValueSource underlineStrikeOut;  // [10] both fields
    WatermarkValueSource unused11;            // [11]
    WatermarkValueSource charSet;             // [12]
    WatermarkValueSource outPrecision;        // [13]
    WatermarkValueSource clipPrecision;       // [14]
    WatermarkValueSource quality;             // [15]
    WatermarkValueSource pitchAndFamily;      // [16]
    WatermarkLiteralSource face;              // [17]
};

// A part of a seeded value: 1 literal, 2 language string, 3 number ("%d");
// a list ends with a part of kind 0.
struct WatermarkSeedPart {
    LONG iKind;
    LONG iValue;  // string id or number
    const WCHAR *lpLiteral;
};
// {language string id of the key, parts}; a list ends with the id -1.
struct WatermarkSeedEntry {
    LONG iKeyId;
    const WatermarkSeedPart *lpParts;
};

struct WatermarkFileSource {
    DWORD dwLocation;  // a file name in the settings, or 0
    const WCHAR *lpFileName;
    const WCHAR *lpSectionPrefix;
};

struct ModelWatermarkDesc {
    WatermarkFileSource file;
    const WatermarkSeedEntry *lpSeeds;          // table [0]
    const void *lpReserved1;                    // [1]
    const WatermarkFontSources *lpFont;         // [2]
    const WatermarkValueSource *lpColour;       // [3] red, green, blue
    const WatermarkValueSource *lpPosition;     // [4] x, y
    const WatermarkValueSource *lpPageRule;     // [5] [0]: 1 every page, 2 the first only
    LONG aDisplay[16];
};

// The position control's type record: its control type id and the suffix
// of its window class.
struct ModelWatermarkControlType {
    DWORD iControlTypeId;
    const WCHAR *lpClassSuffix;
};

struct ModelWatermarkEntry {
    ModelWatermarkControlType controlType;
    const ModelWatermarkDesc *const *lpDescs;  // by printer index
    DWORD nDescs;                              // entries of lpDescs
};

// The model's watermark entry: the data of the last module row with the
// add-on's id, or null.
const ModelWatermarkEntry *FindModelAddOnEntry(const _MCB *mcb, DWORD addOnId);
// Its description for the `_MCB`'s printer, or null.
const ModelWatermarkDesc *FindModelWatermark(const _MCB *mcb);

// The value of a source in a settings block of `size` bytes.
LONG WatermarkSourceValue(const _MCB *mcb, const BYTE *settings, DWORD size, const WatermarkValueSource &source);

// The model's watermark as the settings make it.
struct ModelWatermark {
    LOGFONTW font;
    WCHAR szText[256];
    COLORREF colour;
    LONG iMode;
    LONG iPenWidth;
    LONG x, y;
    LONG iPageRule;
};
void BuildModelWatermark(const _MCB *mcb, const ModelWatermarkDesc &desc, const BYTE *settings, DWORD size,
                         ModelWatermark *out);

// At the end of a page: 0 when the model defines no watermark (the user's
// is drawn instead), else 1, drawing the model's watermark when its page
// rule takes this page.  `settings` is a whole settings block of the
// `_MCB`'s complete size.
LONG DrawModelWatermark(HDC dc, const _MCB *mcb, const BYTE *settings, LONG page);

// Writes the description's seed list into its profile section when that
// section has no keys yet.
void SeedModelWatermarkProfile(const _MCB *mcb, const ModelWatermarkDesc &desc, const BYTE *settings, DWORD size);
