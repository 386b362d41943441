// TrueType fonts downloaded to the printer: a reader of the font file
// (outside input: every offset, length and index is checked against the
// image before it is used), the PCL TrueType soft font made from it (font
// header of format 15 or 16 with the global tables, one character of
// class 15 per glyph, composites with their components), for print jobs
// and for the font-install job of escape 515.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdev.h"
#include "plat/ddi.h"
#include "softfont/softfont.h"

namespace pcl {

// The tables the download reads.
enum TrueTypeTable : int {
    TT_HEAD,
    TT_HHEA,
    TT_LOCA,
    TT_MAXP,
    TT_CVT,
    TT_PREP,
    TT_GLYF,
    TT_HMTX,
    TT_CMAP,
    TT_FPGM,
    TT_NAME,
    TT_KERN,
    TT_HDMX,
    TT_OS2,
    TT_POST,
    TT_PCLT,
    TT_TABLE_COUNT
};

struct TTTABLE {
    DWORD offset;    // from the image start; 0 with length 0 when absent
    DWORD length;
    DWORD checksum;  // as the directory gives it
};

// A checked view of one font of a TrueType file or collection.
struct TTFONT {
    const BYTE *image;
    DWORD size;
    DWORD directory;  // offset of the font's offset table
    DWORD sfntVersion;
    WORD searchRange, entrySelector, rangeShift;
    TTTABLE table[TT_TABLE_COUNT];
    WORD unitsPerEm;
    SHORT xMin, yMin, xMax, yMax;
    bool longLoca;
    DWORD numGlyphs;
    DWORD numHMetrics;
    DWORD cmap;        // offset of the cmap subtable used
    DWORD cmapLength;
    WORD cmapFormat;   // 4 or 2 (others map nothing)
    DWORD encodings;   // bit per encoding id of the Windows cmap subtables
};

// Reads the font; a collection ("ttcf" version 1.0) gives its first
// member whose Windows family or full name (name ids 1, 4) is `faceName`.
// FALSE (ERROR_INVALID_DATA) for a damaged or unusable file: a directory,
// table or cmap subtable outside the image, a missing head, hhea, maxp,
// loca, glyf, hmtx or Windows cmap, too short a table, a loca or hmtx too
// short for the glyph count.
BOOL ReadTrueTypeFont(const BYTE *image, size_t size, const WCHAR *faceName, TTFONT *font);

// The glyph of a character through the cmap (0 when none), the bias of a
// symbol font added where it applies.
DWORD CharToGlyph(const TTFONT &font, DWORD c, LONG charBias);
// The glyf data of a glyph: FALSE for an index beyond the font; an empty
// glyph gives length 0.
BOOL GlyphData(const TTFONT &font, DWORD glyph, DWORD *offset, DWORD *length);
// The glyph's advance in font units (hmtx).
DWORD GlyphAdvance(const TTFONT &font, DWORD glyph);
// The components of a composite glyph (its glyf data at `offset`,
// `length` bytes), in order, each handed to `each` until it answers
// FALSE.  Nothing for a simple glyph; the walk stops at a component record
// that runs past the data.
using ComponentFn = BOOL (*)(void *ctx, DWORD glyph);
void ForEachComponent(const TTFONT &font, DWORD offset, DWORD length, ComponentFn each, void *ctx);
// The 16-bit checksum of a TrueType table as the directory holds it.
DWORD TableChecksum(const BYTE *data, DWORD length);

// ---------------------------------------------------------------------------
// The download (print jobs) and its part in the text output.

// Downloads the header of the node's font id of `glyph` (of the one id of
// a code-mapped node) unless it is on the printer.  FALSE when the font
// cannot be a PCL TrueType font (a vertical face, too large global
// tables): the text then takes the bitmap road.
BOOL DownloadTrueTypeHeader(PDEV *pdev, DOWNLOADFONT *node, DWORD glyph);
// A node whose outline could not be downloaded becomes a bitmap node.
void MakeBitmapNode(DOWNLOADFONT *node);
// Downloads every glyph of the string not yet on the printer (outline
// characters or bitmap characters); a glyph that cannot be downloaded is
// left for the glyph-bitmap fallback.
void DownloadStringGlyphs(PDEV *pdev, FONTOBJ *pfo, STROBJ *pstro, DOWNLOADFONT *node);
// The glyph index a string glyph is downloaded and printed as.
DWORD DownloadGlyphIndex(const DOWNLOADFONT *node, HGLYPH hg, WCHAR c);
// The code of a glyph of a code-mapped node: 32 for its space, else the
// codes from 33 on in the glyphs' order, leaving out 160, 173 and every
// code above them whose low byte is 32.
DWORD CodeMappedCode(const DOWNLOADFONT *node, DWORD glyph);
// The printer's advance of an outline glyph on the device (28.4): the
// hmtx advance through the font transform.
double OutlineAdvance(const DOWNLOADFONT *node, DWORD glyph, const XFORML &m);

// ---------------------------------------------------------------------------
// Escape 515: the font-install conversion.

// Converts the FONTOBJ's TrueType font into an installed soft font: sends
// it through the model's soft-font action lists and fills the record's
// code ranges, widths, selection strings and sizes.  `record` is the
// work SoftFontRecord's DeviceFontRecord of `capacity` bytes; its
// variable part must hold room for `maxChars` code-range rows and widths.
BOOL ConvertTrueTypeFont(PDEV *pdev, FONTOBJ *pfo, BYTE *record, DWORD capacity);
// How many characters the font's cmap maps (with the default and break
// characters), so the work record can be sized; 0 for a font that cannot
// be converted.
DWORD CountTrueTypeChars(FONTOBJ *pfo);
// The typeface number of an installed font: a hash of its face name
// (2730 to 4094).
LONG FaceNameTypeface(const WCHAR *face);

}  // namespace pcl
