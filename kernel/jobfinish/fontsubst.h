// Euro and Z-caron substitution: which characters of a printer-resident
// font are drawn in a TrueType font instead, per printer.  The journal
// recorder asks for them (queries 11 and 12), the journal player for the
// TrueType font and code of each (query 13).
#pragma once

#include <cstddef>

#include "jfquery.h"
#include "mcb.h"
#include "plat/types.h"

constexpr int SUBST_FACE_CHARS = 32;

// The printer font a row applies to; -1 in weight or italic matches any.
struct SUBSTMATCH {
    WCHAR szFaceName[SUBST_FACE_CHARS];
    LONG lWeight;
    LONG lItalic;
    LONG lCharSet;  // compared exactly
};

// The TrueType font the replacement codes are drawn in; -1 in weight or
// italic keeps the font's own.
struct SUBSTTTFONT {
    WCHAR szFaceName[SUBST_FACE_CHARS];
    LONG lWeight;
    LONG lItalic;
    LONG lCharSet;
    BYTE bPitchAndFamily;
    BYTE bTrueTypeOnly;
};

constexpr DWORD SUBST_GROUP_EURO = 1;
constexpr DWORD SUBST_GROUP_ZCARON = 2;

// Source characters and their replacement codes, one each.
struct SUBSTGROUP {
    const WORD *lpChars;
    DWORD cChars;
    const SUBSTTTFONT *lpFont;
    const WORD *lpCodes;
    DWORD dwKind;  // SUBST_GROUP_*
};

struct FONTSUBSTROW {
    const SUBSTMATCH *lpMatch;
    DWORD cGroups;
    const SUBSTGROUP *lpGroups;
};

struct FONTSUBSTTABLE {
    const FONTSUBSTROW *lpRows;
    DWORD cRows;
};

extern const FONTSUBSTROW FontSubstData0[10];
// Per printer index.
extern const FONTSUBSTTABLE ModelDrvFontSubstData[1];

// Offsets of the query block of codes 12 and 13: the face name, then the
// weight, italic and character-set words.
constexpr size_t JFQ_SUBST_FACE_AT = 0;
constexpr size_t JFQ_SUBST_WEIGHT_AT = 64;
constexpr size_t JFQ_SUBST_ITALIC_AT = 68;
constexpr size_t JFQ_SUBST_CHARSET_AT = 72;
constexpr size_t JFQ_SUBST_COUNT_AT = 77;

// One packed FontCodeData entry of query 13.
constexpr size_t FCD_SOURCE_AT = 0;
constexpr size_t FCD_CODE_AT = 2;
constexpr size_t FCD_FACE_AT = 4;
constexpr size_t FCD_WEIGHT_AT = 68;
constexpr size_t FCD_ITALIC_AT = 72;
constexpr size_t FCD_CHARSET_AT = 76;
constexpr size_t FCD_PITCH_AT = 80;
constexpr size_t FCD_TTONLY_AT = 81;
static_assert(FCD_TTONLY_AT + 1 == JFQ_FONT_CODE_DATA_SIZE);

namespace kernel {

// The substitution table of the settings block's printer index, or null.
const FONTSUBSTTABLE *FontSubstTable(LPCDEVMODE settings);

// The first row of the printer's table for the device font the query block
// (at least JFQ_SUBST_CAPACITY_AT bytes) describes, or null.
const FONTSUBSTROW *MatchSubstLogFont(LPCDEVMODE settings, const void *block);

}  // namespace kernel
