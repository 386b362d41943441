// Character mapping of device and soft fonts: printer codes from glyph
// sets, symbol-set selection in PCL and HP-GL/2, and Unicode symbol sets
// of the core's own for characters that no known set holds.
#include <cstring>

#include "core.h"
#include "output.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "text/text.h"

namespace pcl {
namespace {

// Model flag word: characters are never looked up in the default glyph
// set (every character goes to a Unicode symbol set).
constexpr DWORD kModelFlagNoDefaultSet = 0x400000;
constexpr DWORD kDefaultSetBit = 0x10000000;  // of the mask's high word
constexpr LONG kUnknown = -1;

LONG &CurrentSet(PDEV *pdev, DWORD language) {
    return language == PDL_PCL ? pdev->text.iPclSymbolSet : pdev->text.iHpglSymbolSet;
}
LONG &OtherSet(PDEV *pdev, DWORD language) {
    return language == PDL_PCL ? pdev->text.iHpglSymbolSet : pdev->text.iPclSymbolSet;
}

void PutBE16(BYTE *p, DWORD v) {
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}

// A character of a symbol font as one byte: through the string's code
// page, or the engine's current one; a string that asks for no
// substitution keeps the character's low byte.
DWORD SymbolByte(WCHAR c, const STROBJ *pstro) {
    if (pstro != nullptr && (pstro->flAccel & SO_DO_NOT_SUBSTITUTE_DEVICE_FONT) != 0)
        return c & 0xFF;
    char b = 0;
    const DWORD cp = pstro != nullptr ? STROBJ_dwGetCodePage(const_cast<STROBJ *>(pstro)) : 0;
    if (cp != 0) {
        if (EngWideCharToMultiByte(cp, &c, sizeof c, &b, 1) == 1)
            return static_cast<BYTE>(b);
        return c & 0xFF;
    }
    ULONG written = 0;
    if (EngUnicodeToMultiByteN(&b, 1, &written, &c, sizeof c) && written == 1)
        return static_cast<BYTE>(b);
    return c & 0xFF;
}

// The code of a soft font's glyph handle that has no character: the value
// its own code ranges give the glyph.
WCHAR RangeCode(const BYTE *rec, HGLYPH g) {
    const BYTE *ranges = RecordCodeRanges(rec);
    if (ranges == nullptr)
        return 0;
    for (DWORD i = 0, n = RdU16(ranges); i < n; ++i) {
        const BYTE *r = ranges + 2 + GST_RANGE_BYTES * i;
        const DWORD first = RdU16(r), last = RdU16(r + 2), glyph = RdU16(r + 4);
        if (g >= glyph && g - glyph <= last - first)
            return static_cast<WCHAR>(first + (g - glyph));
    }
    return 0;
}

}  // namespace

void ResetTextState(PDEV *pdev) {
    PDEV_TEXT &t = pdev->text;
    t.cbRun = 0;
    t.wMode = TEXTMODE_PCL;
    t.iCurrentHpglFont = PCL_CACHE_UNKNOWN;
    t.iPclSymbolSet = kUnknown;
    t.iHpglSymbolSet = kUnknown;
    t.iDiRun = t.iDiRise = PCL_CACHE_UNKNOWN;
    t.iDirection = 0;
    t.iTwoByteMode = 0;
    t.iParseMethod = kUnknown;
    t.iVertical = kUnknown;
    t.iPclHeight = t.iPclPitch = 0;
    t.iHpglHeight = t.iHpglPitch = 0;
    t.fBitmapsSent = FALSE;
    pdev->iCurrentPclFont = PCL_CACHE_UNKNOWN;
}

void ForgetDynamicSymbolSets(PDEV *pdev) {
    std::memset(pdev->text.abDefinedBlocks, 0, sizeof pdev->text.abDefinedBlocks);
}

void ForgetTextFont(PDEV *pdev, DWORD language) {
    if (language == PDL_PCL)
        pdev->iCurrentPclFont = PCL_CACHE_UNKNOWN;
    else
        pdev->text.iCurrentHpglFont = PCL_CACHE_UNKNOWN;
}

DWORD GlyphToCode(const PDEV *pdev, const BYTE *t, const BYTE **entry, DWORD glyph, DWORD language) {
    *entry = nullptr;
    DWORD code = 0;
    if (t == nullptr || !GlyphSetCode(t, glyph, &code))
        return 0;
    if (GlyphSetKind(t) != GST_MERGED) {
        *entry = GlyphSetCharSet(t, 0);
        return code;
    }
    // A merged table: the glyph's character sets; the one already selected
    // when the glyph is in it, else the first.
    const BYTE *g = GlyphSetEntry(t, glyph);
    const DWORD lo = RdU32(g + GE_MASK_LOW), hi = RdU32(g + GE_MASK_HIGH);
    const LONG current = language == PDL_PCL ? pdev->text.iPclSymbolSet : pdev->text.iHpglSymbolSet;
    for (DWORD i = 0; i < GlyphSetCharSetCount(t); ++i) {
        const BYTE *e = GlyphSetCharSet(t, i);
        if ((RdU32(e + CSE_MASK_LOW) & lo) == 0 && (RdU32(e + CSE_MASK_HIGH) & hi) == 0)
            continue;
        if (*entry == nullptr)
            *entry = e;
        if (RdU16(e + CSE_VALUE) == current) {
            *entry = e;
            break;
        }
    }
    return *entry != nullptr ? code : 0;
}

void SelectSymbolSet(PDEV *pdev, const BYTE *entry, DWORD language) {
    if (entry == nullptr)
        return;
    const LONG value = RdU16(entry + CSE_VALUE);
    LONG &current = CurrentSet(pdev, language);
    if (current == value)
        return;
    FlushTextRun(pdev);
    if (language == PDL_PCL) {
        // The designator is at most five characters and its own terminator.
        char designator[7] = {};
        std::memcpy(designator, entry + CSE_DESIGNATOR, 6);
        WriteFormat(pdev, PDL_PCL, "\x1b(%s", 1, designator);
    } else {
        WriteFormat(pdev, PDL_HPGL, "SD1,%d", 1, value);
    }
    current = value;
    OtherSet(pdev, language) = kUnknown;
    // A symbol set chosen after a soft font was selected by its id makes
    // the printer choose a font by attributes: the id must be sent again.
    const LONG font = language == PDL_PCL ? pdev->iCurrentPclFont : pdev->text.iCurrentHpglFont;
    if (font != PCL_CACHE_UNKNOWN && font >= 0)
        ForgetTextFont(pdev, language);
}

LONG DynamicSymbolSetValue(WCHAR u) {
    static const char kLetters[] = "DEFGHIJKLMNOPQRSTUVY";
    const LONG block = u >> 8;
    return 1536 + 32 * (block / 20) + kLetters[block % 20];
}

void DefineDynamicSymbolSet(PDEV *pdev, WCHAR u) {
    const DWORD block = u >> 8;
    BYTE &flags = pdev->text.abDefinedBlocks[block >> 3];
    const BYTE bit = static_cast<BYTE>(0x80 >> (block & 7));
    if ((flags & bit) != 0)
        return;
    const LONG value = DynamicSymbolSetValue(u);
    BYTE def[18 + 512] = {};
    PutBE16(def + 0, 18);
    PutBE16(def + 2, static_cast<DWORD>(value));
    def[4] = 3;  // Unicode
    def[5] = 2;  // every code printable
    PutBE16(def + 6, 0);
    PutBE16(def + 8, 255);
    def[17] = 1;
    for (DWORD i = 0; i < 256; ++i)
        PutBE16(def + 18 + 2 * i, block * 256 + i);
    SetRecordType(pdev, TRUE);
    WriteEscNumber(pdev, "*cR", value);
    WriteEscNumber(pdev, "(fW", sizeof def);
    WriteRaw(pdev, def, sizeof def);
    SetRecordType(pdev, FALSE);
    flags |= bit;
}

DWORD SelectDynamicSymbolSet(PDEV *pdev, WCHAR u, DWORD language) {
    const LONG value = DynamicSymbolSetValue(u);
    LONG &current = CurrentSet(pdev, language);
    if (current == value)
        return u & 0xFF;
    FlushTextRun(pdev);
    DefineDynamicSymbolSet(pdev, u);
    if (language == PDL_PCL)
        WriteFormat(pdev, PDL_PCL, "\x1b(%d%c", 2, value / 32, static_cast<char>(value % 32 + 64));
    else
        WriteFormat(pdev, PDL_HPGL, "SD1,%d", 1, value);
    current = value;
    OtherSet(pdev, language) = kUnknown;
    ForgetTextFont(pdev, language);
    return u & 0xFF;
}

DWORD UnicodeToCode(PDEV *pdev, WCHAR u, DWORD language) {
    const BYTE *table = pdev->fonts.lpDefaultGlyphSet;
    if ((pdev->dwModelFlags & kModelFlagNoDefaultSet) == 0 && table != nullptr) {
        const LONG glyph = GlyphSetLookup(table, u);
        const BYTE *entry = nullptr;
        const DWORD code = glyph >= 0 ? GlyphToCode(pdev, table, &entry, static_cast<DWORD>(glyph), language) : 0;
        if (code != 0) {
            if (RdU16(entry + CSE_VALUE) != CurrentSet(pdev, language)) {
                ForgetTextFont(pdev, language);
                SelectSymbolSet(pdev, entry, language);
            }
            return code;
        }
    }
    return SelectDynamicSymbolSet(pdev, u, language);
}

WCHAR ToSystemCodePage(WCHAR c) {
    USHORT oem = 0, ansi = 0;
    EngGetCurrentCodePage(&oem, &ansi);
    if (ansi != 1255)
        return c;
    char b = 0;
    if (EngWideCharToMultiByte(1255, &c, sizeof c, &b, 1) != 1)
        return c;
    return static_cast<BYTE>(b);
}

BOOL DeviceGlyphCode(PDEV *pdev, const FONTLISTENTRY *row, HGLYPH g, WCHAR c, const STROBJ *pstro,
                     DWORD language, FONTOBJ *pfo, DeviceGlyph *out) {
    const BYTE *rec = row->lpRecord;
    const BYTE *glyphSet = row->lpGlyphSet;
    const IFIMETRICS *ifi = RecordIfi(rec);
    const bool symbol = ifi->jWinCharSet == SYMBOL_CHARSET;
    const bool defaultSet = (RdU32(rec + DFR_MASK_HIGH) & kDefaultSetBit) != 0;
    const bool ownRanges = (row->dwFlags & FONTROW_SOFT_FONT) != 0;
    HGLYPH widthOf = g;

    if (!ownRanges && !(defaultSet && !symbol)) {
        if (!symbol) {
            const BYTE *entry = nullptr;
            DWORD code = GlyphToCode(pdev, glyphSet, &entry, g, language);
            if (code == 0) {
                code = GlyphToCode(pdev, glyphSet, &entry, 0, language);
                widthOf = 0;
            }
            if (code == 0) {
                // Nothing in the glyph set: a space as wide as glyph 0.
                code = 32;
                widthOf = 0;
            }
            if (glyphSet == nullptr)
                code = g & 0xFF, widthOf = g;
            SelectSymbolSet(pdev, entry, language);
            out->code = code;
        } else {
            out->code = SymbolByte(c, pstro);
            pdev->text.iPclSymbolSet = pdev->text.iHpglSymbolSet = -1;
        }
    } else if ((RecordFlags(rec) & DFF_GLYPH_INDEXED) != 0) {
        const DWORD space = rec[DFR_BREAK_CHAR], fallback = rec[DFR_DEFAULT_CHAR];
        DWORD code = g;
        if (g >= 256) {
            // The default character by its code; its width is that of the
            // glyph sent under that code.
            code = fallback;
            widthOf = fallback == 32 ? space : fallback == space ? 32 : fallback;
        } else if (g == 32)
            code = space;
        else if (g == space)
            code = 32;
        const BYTE *entry = pdev->fonts.lpDefaultCharSet;
        SelectSymbolSet(pdev, entry, language);
        out->code = code;
    } else {
        WCHAR u = c;
        if (g == 0)
            u = ifi->wcDefaultChar;
        else if (u == 0)
            u = RangeCode(rec, g);
        out->code = UnicodeToCode(pdev, u, language);
    }
    out->width = DeviceGlyphAdvance(pdev, pfo, widthOf, ownRanges && widthOf >= RecordWidthCount(rec));
    return TRUE;
}

}  // namespace pcl
