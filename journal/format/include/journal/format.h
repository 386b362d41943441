// The job journal: the file the recorder writes into the spooled job in
// place of printer output when a job is finished on the host, and that
// the player reads back.
//
// Everything here is a stored format: little-endian, packed, every field
// at the offset its static_assert gives.  A record is one type byte and
// its payload; the payload length follows from the type and the
// payload's own counts, so a reader must find the trailer (the last 24
// bytes) first and check every count against the bytes it has.
//
// Order of a journal: JR_DOCHEAD at offset 0; every page's records, the
// last of them JR_ENDPAGE; then, only when at least one page ended, the
// bitmap size list (only when a bitmap was recorded), the page summary
// (an optional JR_RESETDEV and a JR_PAGESTART per page), JR_JOBFINISH
// with its extras, and JOURNAL_TRAILER.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "journal records are read and written in place as little-endian");

namespace journal {

// ---------------------------------------------------------------------------
// Record type codes.  Codes 6 to 9, 18, 19, 21 to 27 and 32 to 38 are unused.

enum : uint8_t {
  JR_DEBUG = 0,           // u16 a, u16 b, a + b bytes; never written, skipped
  JR_DOCHEAD = 1,         // DOC_HEADER, five strings, devmode, queued escapes
  JR_RESETDEV = 2,        // u16 size, devmode (page summary only)
  JR_PAGESTART = 3,       // PAGE_ENTRY (page summary only)
  JR_JOBFINISH = 4,       // JF_RECORD and its extras
  JR_ENDPAGE = 5,         // no payload
  JR_NULLFONT = 10,       // no payload; never written (font object 0)
  JR_CREATEDFONT = 11,    // font realisation
  JR_DESTROYOBJECT = 12,  // u32 id; never written, 12 to 14 ignored
  JR_DESTROYOBJECT2 = 13,
  JR_DESTROYOBJECT3 = 14,
  JR_CREATEBRUSH = 15,    // brush
  JR_CREATEPEN = 16,      // 12-byte solid pen; never written
  JR_LINEATTRS = 17,      // line attributes
  JR_EXTTEXTOUT = 20,     // text output
  JR_STRETCHDIB = 28,     // bit-block transfer with a bitmap
  JR_DIBPALETTE = 29,     // palette
  JR_STROKEANDFILL = 30,  // path stroke and fill
  JR_EMBEDDEDFONT = 31,   // TrueType font file
  JR_PAGEESCAPE = 39,     // no payload; never written, ignored
  JR_ESCAPE = 40,         // ESCAPE_HEAD, then cbData bytes
  JR_WRITEDEV = 41,       // no payload; never written, ignored
};

// A brush id with this bit set is no record but a solid colour held in
// its low 24 bits.
constexpr uint32_t JF_SOLID_BRUSH_BIT = 0x80000000u;

#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// The start of the JR_DOCHEAD payload.  Then: the five UTF-16 strings
// (no terminators; string 1 is always empty; printer name, port name,
// output name, document name), cbDevmode bytes of the job's settings
// (public devmode and private fields, carrying the playback marker), and
// cbQueuedEscapes bytes of escapes that came before the document opened,
// each an ESCAPE_HEAD and its data.
struct DOC_HEADER {
  uint16_t wVersion;         // DOC_HEADER_VERSION
  uint8_t bMajor;            // DOC_HEADER_MAJOR
  uint8_t bMinor;            // DOC_HEADER_MINOR
  uint8_t fFlags;            // DOCHEAD_*
  uint8_t bReserved;         // 0
  uint16_t cbString[5];      // byte lengths of the five strings
  uint16_t cbDevmode;        // dmSize + dmDriverExtra
  uint32_t cbQueuedEscapes;  // total bytes of the queued escapes
};
static_assert(sizeof(DOC_HEADER) == 22);
static_assert(offsetof(DOC_HEADER, fFlags) == 4);
static_assert(offsetof(DOC_HEADER, cbString) == 6);
static_assert(offsetof(DOC_HEADER, cbDevmode) == 16);
static_assert(offsetof(DOC_HEADER, cbQueuedEscapes) == 18);

constexpr uint16_t DOC_HEADER_VERSION = 6;
constexpr uint8_t DOC_HEADER_MAJOR = 2;
constexpr uint8_t DOC_HEADER_MINOR = 3;
// The header was written by a pass-through escape before the first page:
// the player makes no page calls of its own.
constexpr uint8_t DOCHEAD_PASSTHROUGH = 0x01;
// The player keeps its window hidden.
constexpr uint8_t DOCHEAD_HIDE_PLAYER = 0x02;

// String slots of DOC_HEADER::cbString.
enum : int {
  DOCSTR_EMPTY = 0,
  DOCSTR_PRINTER = 1,
  DOCSTR_PORT = 2,
  DOCSTR_OUTPUT = 3,
  DOCSTR_DOCUMENT = 4,
  DOCSTR_COUNT = 5,
};

// The payload of JR_ESCAPE, and the head of every queued escape in the
// document header; cbData bytes follow.
struct ESCAPE_HEAD {
  uint16_t iEscape;
  uint32_t cbData;
};
static_assert(sizeof(ESCAPE_HEAD) == 6);

// ---------------------------------------------------------------------------
// The payload of JR_PAGESTART: one page of the page summary.
struct PAGE_ENTRY {
  uint16_t iPage;         // counted from 1 in the order pages ended
  uint32_t cbPage;        // first record's type byte .. end of JR_ENDPAGE
  uint8_t fFlags;         // PAGE_ENTRY_FLAGS
  uint8_t bReserved;      // 0
  uint8_t abReserved[16]; // 0
  uint32_t ofsPage;       // journal offset of the page's first type byte
  uint16_t dmPaperSize;   // the page's (or the sheet's) paper
  uint16_t dmOrientation; // the page's (or the booklet sheet's) orientation
};
static_assert(sizeof(PAGE_ENTRY) == 32);
static_assert(offsetof(PAGE_ENTRY, cbPage) == 2);
static_assert(offsetof(PAGE_ENTRY, fFlags) == 6);
static_assert(offsetof(PAGE_ENTRY, ofsPage) == 24);
static_assert(offsetof(PAGE_ENTRY, dmPaperSize) == 28);
static_assert(offsetof(PAGE_ENTRY, dmOrientation) == 30);

constexpr uint8_t PAGE_ENTRY_FLAGS = 3;

// The payload of JR_RESETDEV: this head, then cbDevmode bytes.
struct RESETDEV_HEAD {
  uint16_t cbDevmode;
};
static_assert(sizeof(RESETDEV_HEAD) == 2);

// ---------------------------------------------------------------------------
// Rotation rules inside JF_RECORD.  Mode 2 (the defaults) sets only
// bMode, b8, w9, w15 and w17; mode 3 only the mode; fields a mode does
// not set are 0.
struct JF_ROTATION {
  uint16_t wMode;   // JFROT_*
  uint16_t w2;      // 1 or 2
  uint16_t w4;      // 1 or 2
  uint8_t b6;       // 0 or 1
  uint8_t b7;       // 0 or 1
  uint8_t b8;       // 0 or 1
  uint16_t w9;      // 1 or 2
  uint16_t w11;     // 1 or 2
  uint16_t w13;     // 1 or 2
  uint16_t w15;     // 90 or 270
  uint16_t w17;     // 90 or 270
};
static_assert(sizeof(JF_ROTATION) == 19);
static_assert(offsetof(JF_ROTATION, b6) == 6);
static_assert(offsetof(JF_ROTATION, w9) == 9);
static_assert(offsetof(JF_ROTATION, w15) == 15);
static_assert(offsetof(JF_ROTATION, w17) == 17);

constexpr uint16_t JFROT_FIXED = 1;
constexpr uint16_t JFROT_DEFAULT = 2;
constexpr uint16_t JFROT_FROM_MODEL = 3;

// The start of the JR_JOBFINISH payload.  Extras follow in this order:
// u32 repeat count (JFF_REPEAT); two arrays of wColumns x wRows u32 (the
// two order arrays, when JFF_NUP is set and wArrangement is 4); u32
// message id (JFF_MESSAGE_ID) or u32 length and that many bytes of text
// (JFF_MESSAGE_TEXT).
struct JF_RECORD {
  uint16_t wReserved0;      // 0
  uint16_t wBooklet;        // 1 for a booklet
  uint16_t wBorder;         // bits 0-7 kind (JFB_*), bits 8-15 style (JFBS_*)
  uint16_t wBorderValue;    // JF_BORDER_NO_BACK: no borders on back sides
  uint32_t crLine;          // line colour
  int16_t iLineStyle;       // 1 none, 3 dash, 4 dot, 5 dash-dot, 6 dash-dot-dot, else solid
  uint16_t wLineWidth;
  uint16_t wSecondWidth;    // shadow width, or crop-mark length
  uint16_t wShadowOffset;   // shadow offset, or the crop-mark gap
  uint16_t awBorderExtra[4];
  JF_ROTATION rot;
  uint16_t wArrangement;    // 1 to 4; 4: explicit order arrays follow
  uint16_t wReserved49;     // 0
  uint16_t wLayoutType;     // JFL_*
  uint16_t wColumns;
  uint16_t wRows;
  uint16_t wPageOrder;      // 1 to 4 (5 never reaches a journal)
  uint8_t bInstructionPages;
  uint16_t wGutter;
  uint16_t wCreep;
  uint16_t wSignature;
  uint16_t wPosition;       // 0x11 .. 0x44
  uint16_t wScale;          // percent
  uint16_t wSizeUnits;
  uint16_t wPageChange;
  uint16_t wPosterOverlap;
  uint16_t fFlags;          // JFF_*
};
static_assert(sizeof(JF_RECORD) == 78);
static_assert(offsetof(JF_RECORD, wBorder) == 4);
static_assert(offsetof(JF_RECORD, crLine) == 8);
static_assert(offsetof(JF_RECORD, iLineStyle) == 12);
static_assert(offsetof(JF_RECORD, wSecondWidth) == 16);
static_assert(offsetof(JF_RECORD, awBorderExtra) == 20);
static_assert(offsetof(JF_RECORD, rot) == 28);
static_assert(offsetof(JF_RECORD, wArrangement) == 47);
static_assert(offsetof(JF_RECORD, wLayoutType) == 51);
static_assert(offsetof(JF_RECORD, wColumns) == 53);
static_assert(offsetof(JF_RECORD, wPageOrder) == 57);
static_assert(offsetof(JF_RECORD, bInstructionPages) == 59);
static_assert(offsetof(JF_RECORD, wGutter) == 60);
static_assert(offsetof(JF_RECORD, wPosition) == 66);
static_assert(offsetof(JF_RECORD, wScale) == 68);
static_assert(offsetof(JF_RECORD, wPageChange) == 72);
static_assert(offsetof(JF_RECORD, wPosterOverlap) == 74);
static_assert(offsetof(JF_RECORD, fFlags) == 76);

// Border kinds (low byte of wBorder) and styles (high byte).
constexpr uint16_t JFB_PHYSICAL = 0x01;
constexpr uint16_t JFB_LOGICAL = 0x02;
constexpr uint16_t JFBS_SINGLE = 0x01;
constexpr uint16_t JFBS_SHADOW = 0x02;
constexpr uint16_t JFBS_GRID = 0x04;
constexpr uint16_t JFBS_CORNER_CROP = 0x10;
constexpr uint16_t JFBS_CROSS_CROP = 0x20;
constexpr uint16_t JF_BORDER_NO_BACK = 22;

// Layout types.
constexpr uint16_t JFL_NONE = 1;
constexpr uint16_t JFL_FIT = 2;
constexpr uint16_t JFL_NUP = 3;
constexpr uint16_t JFL_BOOKLET = 4;
constexpr uint16_t JFL_SCALE = 5;
constexpr uint16_t JFL_POSTER = 6;
constexpr uint16_t JFL_OTHER_PAPER = 7;

// Page orders.
constexpr uint16_t JFO_OWN = 1;
constexpr uint16_t JFO_FIXED2 = 2;
constexpr uint16_t JFO_FIXED3 = 3;
constexpr uint16_t JFO_PHYSICAL = 4;
constexpr uint16_t JFO_ASK_AT_END = 5;

constexpr uint16_t JF_ARRANGE_EXPLICIT = 4;
constexpr uint16_t JF_POSITION_DEFAULT = 0x11;

// Flags of JF_RECORD::fFlags.
constexpr uint16_t JFF_HOST_COLLATE = 0x0001;
constexpr uint16_t JFF_MANUAL_DUPLEX = 0x0002;
constexpr uint16_t JFF_MANUAL_DUPLEX_DEP = 0x0004;
constexpr uint16_t JFF_MESSAGE_ID = 0x0008;
constexpr uint16_t JFF_MESSAGE_TEXT = 0x0010;
constexpr uint16_t JFF_RIGHT_TO_LEFT = 0x0020;
constexpr uint16_t JFF_NUP = 0x0040;
constexpr uint16_t JFF_BORDERS = 0x0080;
constexpr uint16_t JFF_SCALE_BORDERS = 0x0100;
constexpr uint16_t JFF_SCALING = 0x0200;
constexpr uint16_t JFF_REPEAT = 0x0400;
constexpr uint16_t JFF_BORDER_EXTRA = 0x0800;
constexpr uint16_t JFF_BOOKLET_VALUES = 0x1000;

// ---------------------------------------------------------------------------
// Heads of the drawing records.  Each is followed by parts of its own: see
// the comment of each.

// JR_CREATEDFONT: then cchFace UTF-16 characters of the family name (no
// terminator) and cSubst u16 characters that another font draws.  The id
// is the record's own journal offset.
struct CREATEDFONT_HEAD {
  uint32_t id;
  uint32_t idEmbedded;      // JR_EMBEDDEDFONT with the font's file, or 0
  uint16_t wEmHeight;       // units per em of the font's metrics
  uint16_t wWidth;          // average character width in the same units
  float eXform[4];          // notional to device: m11, m12, m21, m22
  float eTranslate[2];      // the transform's translation (not played)
  int32_t xDirection;       // from the first to the farthest glyph of the
  int32_t yDirection;       // text that first used the font; (0, 0) none
  uint16_t wWeight;
  uint8_t bStyle;           // CDF_ITALIC, CDF_UNDERLINE, CDF_STRIKEOUT ...
  uint8_t bStyleHigh;       // 0
  uint8_t bCharSet;
  uint8_t bOutPrecision;    // 4 TrueType, 8 bitmap, else 0
  uint8_t bClipPrecision;   // 16: right-handed (angles counter-clockwise)
  uint8_t bQuality;         // 2
  uint8_t bPitchAndFamily;
  uint8_t cchFace;
  uint8_t fDeviceFont;      // 1: a printer font, which may substitute
  uint8_t cSubst;
};
static_assert(sizeof(CREATEDFONT_HEAD) == 56);
static_assert(offsetof(CREATEDFONT_HEAD, eXform) == 12);
static_assert(offsetof(CREATEDFONT_HEAD, xDirection) == 36);
static_assert(offsetof(CREATEDFONT_HEAD, wWeight) == 44);
static_assert(offsetof(CREATEDFONT_HEAD, bCharSet) == 48);
static_assert(offsetof(CREATEDFONT_HEAD, cchFace) == 53);

// Style bits of CREATEDFONT_HEAD::bStyle (the font's selection flags).
constexpr uint8_t CDF_ITALIC = 0x01;
constexpr uint8_t CDF_UNDERLINE = 0x02;
constexpr uint8_t CDF_STRIKEOUT = 0x10;

// JR_EMBEDDEDFONT: then cbData - 1 bytes of the TrueType font file.
struct EMBEDDEDFONT_HEAD {
  uint32_t id;      // the record's own journal offset
  uint32_t cbData;  // the flag byte and the file
  uint8_t bFlags;   // EMBEDDED_TRUETYPE
};
static_assert(sizeof(EMBEDDEDFONT_HEAD) == 9);
constexpr uint8_t EMBEDDED_TRUETYPE = 0x01;

// JR_EXTTEXTOUT: then the clip list, the opaque rectangle (ETP_OPAQUE:
// 4 x i32), cGlyphs UTF-16 characters (the glyph indices for text given
// as glyphs), the positions (ETP_POSITIONS: cGlyphs i32), the character
// increment (ETP_CHARINC: u32) and the extra rectangles (ETP_EXTRA: u32
// count and that many 4 x i32).
struct EXTTEXTOUT_HEAD {
  uint32_t idFont;   // 0: the DC's font
  int32_t x;         // the first glyph's origin
  int32_t y;
  uint32_t cGlyphs;
  uint16_t wMix;
  uint32_t crText;
  uint32_t crOpaque;
  uint8_t fParts;    // ETP_*
  uint16_t wAccel;   // the string's accelerator flags, bits 0 to 8
};
static_assert(sizeof(EXTTEXTOUT_HEAD) == 29);
static_assert(offsetof(EXTTEXTOUT_HEAD, wMix) == 16);
static_assert(offsetof(EXTTEXTOUT_HEAD, fParts) == 26);
static_assert(offsetof(EXTTEXTOUT_HEAD, wAccel) == 27);

constexpr uint8_t ETP_POSITIONS = 0x01;
constexpr uint8_t ETP_CHARINC = 0x02;
constexpr uint8_t ETP_EXTRA = 0x04;
constexpr uint8_t ETP_OPAQUE = 0x08;
// The string was given as glyph indices (accelerator bit 8).
constexpr uint16_t ETA_GLYPH_INDEX = 0x0100;

// JR_STRETCHDIB: then the clip list, a 24-byte colour adjustment
// (SDB_COLOURADJUST), the source's bitmap body (SDB_SOURCE) and the
// mask's (SDB_MASK).  Rectangles are left, top, width, height.
struct STRETCHDIB_HEAD {
  uint16_t wRop;     // the low byte is the ternary raster operation
  uint8_t fFlags;    // kind in bits 0-1, SDB_*, stretch mode in bits 5-7
  uint32_t idBrush;
  int32_t dest[4];
  int32_t src[4];
  int32_t mask[2];   // the mask's origin (0 without a mask)
};
static_assert(sizeof(STRETCHDIB_HEAD) == 47);
static_assert(offsetof(STRETCHDIB_HEAD, idBrush) == 3);
static_assert(offsetof(STRETCHDIB_HEAD, dest) == 7);

constexpr uint8_t SDB_SOURCE = 0x04;
constexpr uint8_t SDB_MASK = 0x08;
constexpr uint8_t SDB_COLOURADJUST = 0x10;

// JR_CREATEBRUSH: then, by style, BRUSH_HATCH, or a u32 byte length and
// the pattern's bitmap body, or nothing (hollow).
struct CREATEBRUSH_HEAD {
  uint32_t id;
  uint8_t bStyle;  // BRUSH_STYLE_*
  uint8_t bReserved;
};
static_assert(sizeof(CREATEBRUSH_HEAD) == 6);
constexpr uint8_t BRUSH_STYLE_SOLID = 0;
constexpr uint8_t BRUSH_STYLE_HOLLOW = 1;
constexpr uint8_t BRUSH_STYLE_HATCH = 2;
constexpr uint8_t BRUSH_STYLE_PATTERN = 3;
struct BRUSH_HATCH {
  uint32_t crFore;  // the lines
  uint32_t crBack;  // the gaps
  uint16_t wHatch;  // 0 to 5
};
static_assert(sizeof(BRUSH_HATCH) == 10);

// JR_CREATEPEN: a solid pen.
struct CREATEPEN_REC {
  uint32_t id;
  uint8_t bStyle;  // pen style
  uint8_t fFlags;  // PEN_*
  uint16_t wWidth;
  uint32_t crColor;
};
static_assert(sizeof(CREATEPEN_REC) == 12);
constexpr uint8_t PEN_FLAT_ENDS = 0x01;
constexpr uint8_t PEN_ROUND_ENDS = 0x02;
constexpr uint8_t PEN_SQUARE_ENDS = 0x04;
constexpr uint8_t PEN_BEVEL_JOIN = 0x08;
constexpr uint8_t PEN_MITER_JOIN = 0x10;
constexpr uint8_t PEN_ROUND_JOIN = 0x20;

// JR_LINEATTRS: then cStyle u32 style entries.
struct LINEATTRS_HEAD {
  uint32_t id;
  uint32_t idBrush;
  uint32_t dwStyle;   // pen style bits: type, end cap, join
  uint32_t dwWidth;   // device units
  int32_t iMiterLimit;
  uint32_t cStyle;
};
static_assert(sizeof(LINEATTRS_HEAD) == 24);

// JR_STROKEANDFILL: then the clip list and the compact path.
struct STROKEANDFILL_HEAD {
  uint8_t fFlags;    // SAF_STROKE, SAF_FILL
  uint16_t wMix;     // foreground in the low byte, background in the high
  uint32_t idPen;    // 0: no pen
  uint32_t idBrush;  // 0: no brush
  uint16_t wFillMode;  // 1 alternate, 2 winding; 0 without a fill
};
static_assert(sizeof(STROKEANDFILL_HEAD) == 13);
constexpr uint8_t SAF_STROKE = 0x01;
constexpr uint8_t SAF_FILL = 0x02;

// ---------------------------------------------------------------------------
// The last 24 bytes of a journal.
struct JOURNAL_TRAILER {
  uint32_t dwSignature;  // JOURNAL_SIGNATURE, "JFDS"
  uint32_t cPages;
  uint32_t ofsJobFinish; // the JR_JOBFINISH type byte
  uint32_t ofsSummary;   // the page summary
  uint32_t ofsBitmapSizes; // the bitmap size list, or 0
  uint32_t cbJournal;    // the offset just past the trailer
};
static_assert(sizeof(JOURNAL_TRAILER) == 24);

constexpr uint32_t JOURNAL_SIGNATURE = 0x5344464Au;  // "JFDS"

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Reading helpers.  Every reader goes through these: they check the
// bounds before they copy.

// Copies sizeof(T) bytes at `ofs` out of [data, data + size).  False
// when they do not all lie inside.
template <typename T>
inline bool jfRead(const uint8_t* data, size_t size, size_t ofs, T* out) {
  if (ofs > size || size - ofs < sizeof(T)) return false;
  std::memcpy(out, data + ofs, sizeof(T));
  return true;
}

// Finds and checks the trailer at the end of `size` bytes.  A journal
// held inside a larger file starts at (size - cbJournal): *start gets it.
// False when there is no trailer or its offsets do not fit the journal.
inline bool jfFindTrailer(const uint8_t* data, size_t size,
                          JOURNAL_TRAILER* trailer, size_t* start) {
  if (size < sizeof(JOURNAL_TRAILER)) return false;
  JOURNAL_TRAILER t;
  std::memcpy(&t, data + size - sizeof t, sizeof t);
  if (t.dwSignature != JOURNAL_SIGNATURE) return false;
  if (t.cbJournal < sizeof t || t.cbJournal > size) return false;
  const uint32_t end = t.cbJournal - static_cast<uint32_t>(sizeof t);
  if (t.ofsSummary >= end || t.ofsJobFinish >= end ||
      t.ofsSummary > t.ofsJobFinish)
    return false;
  if (t.ofsBitmapSizes != 0 && t.ofsBitmapSizes >= t.ofsSummary) return false;
  *trailer = t;
  if (start) *start = size - t.cbJournal;
  return true;
}

}  // namespace journal
