// The font description formats of the PCL core: device-font records,
// soft-font records, glyph-set tables with their character-set and glyph
// entries, and font containers.  These bytes come from the font resource
// module, from font files and, through escapes, from any application:
// every reader here checks sizes and offsets first, and a record that
// fails a check is refused as a whole, never followed.
//
// Everything is little-endian and self-relative; fields are read through
// the accessors below, so a record needs no alignment of its own (except
// the IFIMETRICS and kerning pairs a record hands to the engine, which
// must be 4-aligned: see FontRecordAligned).
#pragma once

#include <cstddef>
#include <cstring>

#include "plat/ddi.h"
#include "plat/types.h"

namespace pcl {

inline WORD RdU16(const BYTE *p) {
    WORD v;
    std::memcpy(&v, p, 2);
    return v;
}
inline DWORD RdU32(const BYTE *p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void WrU16(BYTE *p, WORD v) { std::memcpy(p, &v, 2); }
inline void WrU32(BYTE *p, DWORD v) { std::memcpy(p, &v, 4); }

// ---------------------------------------------------------------------------
// DeviceFontRecord.

enum : DWORD {
    DFR_SIZE = 0,
    DFR_VERSION = 4,
    DFR_FLAGS = 8,
    DFR_MASK_LOW = 16,
    DFR_MASK_HIGH = 20,
    DFR_DESIGN_RES = 24,   // u16
    DFR_WIDTH_UNITS = 26,  // u16
    DFR_PCL_STRING = 28,
    DFR_HPGL_STRING = 32,
    DFR_KERN_COUNT = 40,
    DFR_KERN_PAIRS = 44,
    DFR_WIDTHS = 48,
    DFR_IFIMETRICS = 52,
    DFR_CODE_RANGES = 56,
    DFR_WIDTH_COUNT = 60,  // u16
    DFR_SOFT_FONT_ID = 62, // u16
    DFR_HEADER_DATA_SIZE = 64,
    DFR_BREAK_CHAR = 72,    // u8
    DFR_DEFAULT_CHAR = 73,  // u8
    DFR_EXTTEXTMETRIC = 74, // 26 x i16
    DFR_HEADER = 128,
};
constexpr DWORD DFR_CURRENT_VERSION = 1;

// Flags.
constexpr DWORD DFF_BITMAP = 0x04;        // fixed size, metrics in dots at the design resolution
constexpr DWORD DFF_FIXED_PITCH = 0x08;
constexpr DWORD DFF_GLYPH_INDEXED = 0x10; // codes are glyph handles
constexpr DWORD DFF_DOUBLE_BYTE = 0x20;

// Soft-font record: an 8-byte head in front of a DeviceFontRecord.
constexpr DWORD SOFTFONT_MAGIC = 0xE1110235;
constexpr DWORD SOFTFONT_HEAD = 8;

// Widths are in 1/7200 of the em's notional units unless the record says
// otherwise.
constexpr DWORD WIDTH_UNITS_DEFAULT = 7200;

// TRUE when the `avail` bytes at `rec` hold a well-formed record of
// version 1: its size field lies within them, and every offset, count and
// string of it (the IFIMETRICS with its names and simulations, the
// kerning pairs, the width table, the code ranges) lies within the
// record.  Selection strings must be zero-terminated, and their only
// conversions are "%%" and, once at most, the size form "%d.%d%d"; a
// scalable font's PCL string must have the size form.  Otherwise FALSE
// with ERROR_INVALID_DATA.
BOOL ValidateDeviceFontRecord(const BYTE *rec, size_t avail);

// The record's IFIMETRICS and kerning pairs may be handed to the engine
// from where the record lies.
bool FontRecordAligned(const BYTE *rec);

// Accessors of a validated record.
inline const IFIMETRICS *RecordIfi(const BYTE *rec) {
    return reinterpret_cast<const IFIMETRICS *>(rec + RdU32(rec + DFR_IFIMETRICS));
}
inline IFIMETRICS *RecordIfi(BYTE *rec) {
    return reinterpret_cast<IFIMETRICS *>(rec + RdU32(rec + DFR_IFIMETRICS));
}
inline DWORD RecordFlags(const BYTE *rec) { return RdU32(rec + DFR_FLAGS); }
inline DWORD RecordWidthCount(const BYTE *rec) {
    return RdU32(rec + DFR_WIDTHS) != 0 ? RdU16(rec + DFR_WIDTH_COUNT) : 0;
}
inline WORD RecordWidth(const BYTE *rec, DWORD i) {
    return RdU16(rec + RdU32(rec + DFR_WIDTHS) + 2 * i);
}
inline void SetRecordWidth(BYTE *rec, DWORD i, WORD w) {
    WrU16(rec + RdU32(rec + DFR_WIDTHS) + 2 * i, w);
}
// The string at a string field, or null when the record has none.
inline const char *RecordString(const BYTE *rec, DWORD field) {
    DWORD off = RdU32(rec + field);
    return off != 0 ? reinterpret_cast<const char *>(rec + off) : nullptr;
}
// The record's own code ranges (count, then rows of first code, last
// code, first glyph index); null when it has none.
inline const BYTE *RecordCodeRanges(const BYTE *rec) {
    DWORD off = RdU32(rec + DFR_CODE_RANGES);
    return off != 0 ? rec + off : nullptr;
}
// The simulation record of a face: bold (FO_SIM_BOLD), italic
// (FO_SIM_ITALIC) or both; null when the font does not allow it.
const FONTDIFF *RecordFontDiff(const BYTE *rec, FLONG simulations);

// ---------------------------------------------------------------------------
// GlyphSetTable.

enum : DWORD {
    GST_KIND = 0,
    GST_MERGED_MARK = 4,  // u16, 256 in merged tables
    GST_SIZE = 8,
    GST_CHARSET_COUNT = 12,  // u16
    GST_MASK_LOW = 16,
    GST_MASK_HIGH = 20,
    GST_PARSE_METHOD = 24,  // u16
    GST_RANGE_COUNT = 26,   // u16
    GST_RANGES = 28,
    GST_GLYPH_COUNT = 32,   // u16
    GST_GLYPH_ENTRIES = 36,
    GST_CODES16 = 40,
    GST_CODES8 = 44,
    GST_CHARSETS = 48,
    GST_HEADER = 52,         // the least a table holds
    GST_MERGED_HEADER = 56,  // the header a merged table is written with
};
constexpr DWORD GST_SINGLE_BYTE = 0;
constexpr DWORD GST_MERGED = 1;
constexpr DWORD GST_DOUBLE_BYTE = 2;
constexpr DWORD GST_RANGE_BYTES = 6;
constexpr DWORD GST_ENTRY_BYTES = 16;  // character-set and glyph entries

// CharSetEntry: designator (6 bytes, zero-terminated), u16 symbol-set
// value, u32 mask low, u32 mask high.
enum : DWORD { CSE_DESIGNATOR = 0, CSE_VALUE = 6, CSE_MASK_LOW = 8, CSE_MASK_HIGH = 12 };
// GlyphEntry of a merged table: u32 mask low, u32 mask high, u16 Unicode,
// u8 printer code, 5 bytes 0.
enum : DWORD { GE_MASK_LOW = 0, GE_MASK_HIGH = 4, GE_UNICODE = 8, GE_CODE = 10 };

// The character-set mask of the default character set, and the masks
// that stand for it.
constexpr DWORD DEFAULT_MASK_LOW = 0x05803816;
constexpr DWORD DEFAULT_MASK_HIGH = 0x08000000;
constexpr DWORD MASK_HIGH_DEFAULT_BIT = 0x10000000;

// TRUE when the `avail` bytes at `table` hold a well-formed table: a
// known kind, its size field within them, at least one character-set
// entry, ascending ranges whose glyph indices stay below the glyph count,
// and the entries and codes of its kind inside the table.  Otherwise
// FALSE with ERROR_INVALID_DATA.
BOOL ValidateGlyphSet(const BYTE *table, size_t avail);

inline DWORD GlyphSetKind(const BYTE *t) { return RdU32(t + GST_KIND); }
inline DWORD GlyphSetSize(const BYTE *t) { return RdU32(t + GST_SIZE); }
inline DWORD GlyphSetMaskLow(const BYTE *t) { return RdU32(t + GST_MASK_LOW); }
inline DWORD GlyphSetMaskHigh(const BYTE *t) { return RdU32(t + GST_MASK_HIGH); }
inline DWORD GlyphSetGlyphCount(const BYTE *t) { return RdU16(t + GST_GLYPH_COUNT); }
inline DWORD GlyphSetCharSetCount(const BYTE *t) { return RdU16(t + GST_CHARSET_COUNT); }
inline DWORD GlyphSetRangeCount(const BYTE *t) { return RdU16(t + GST_RANGE_COUNT); }
inline const BYTE *GlyphSetRange(const BYTE *t, DWORD i) {
    return t + RdU32(t + GST_RANGES) + GST_RANGE_BYTES * i;
}
inline const BYTE *GlyphSetCharSet(const BYTE *t, DWORD i) {
    return t + RdU32(t + GST_CHARSETS) + GST_ENTRY_BYTES * i;
}
inline const BYTE *GlyphSetEntry(const BYTE *t, DWORD glyph) {
    return t + RdU32(t + GST_GLYPH_ENTRIES) + GST_ENTRY_BYTES * glyph;
}

// The glyph index of a Unicode character in a validated table, or -1.
LONG GlyphSetLookup(const BYTE *table, WCHAR u);
// The printer code of glyph `glyph` of a validated table (a u16 code of a
// double-byte table); FALSE when the glyph is not in the table.
BOOL GlyphSetCode(const BYTE *table, DWORD glyph, DWORD *code);

// Merges two validated tables into a new merged table (kind 1) covering
// every character of both, from memory that `alloc` gives.  Null when
// memory runs out or the result would not fit a table's counts.
using MergeAlloc = void *(*)(void *ctx, size_t bytes);
BYTE *MergeGlyphSets(const BYTE *a, const BYTE *b, MergeAlloc alloc, void *ctx);

// ---------------------------------------------------------------------------
// Font containers (cartridges and installed soft-font files).

constexpr DWORD FONT_RECORD_HEAD = 296;

// Walks the container's font records, calling `each` with every font
// description of version 1 whose size field fits its length (others are
// skipped) and that description's length.  FALSE for a malformed
// container: a bad magic, a record head or description past the end, or a
// chain that does not move forward; also FALSE when `each` answers FALSE.
// A container without records answers TRUE.
using ContainerFontFn = BOOL (*)(void *ctx, const BYTE *record, DWORD length);
BOOL WalkFontContainer(const BYTE *container, size_t size, ContainerFontFn each, void *ctx);

}  // namespace pcl
