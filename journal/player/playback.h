// The drawing side of the player: the printer DC and its document and
// pages, the objects the journal's records name (brushes, pens, fonts and
// embedded TrueType fonts) realised as GDI objects, and the records that
// draw (paths, bitmaps, text), the borders and the page marks.
#pragma once

#include <cstdint>
#include <vector>

#include "journal/codec/bitmap.h"
#include "journal/codec/path.h"
#include "journal/format.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "player.h"

struct LOGICAL_PAGE;
struct PHYSICAL_PAGE;

// Placement bits of the option byte for the logical page being played
// (the page's flag bits 1 to 3 shifted down by one).
constexpr BYTE JFOPT_TURNED = 0x01;      // by 90 or 270 degrees
constexpr BYTE JFOPT_TURNED_90 = 0x02;   // by 90 (else 270)
constexpr BYTE JFOPT_TURNED_180 = 0x04;

// Places of the placement words of the logical page being played.
constexpr int JFPLACE_EXTENT = 0;  // the rotation extent E
constexpr int JFPLACE_SCALE_X = 1;  // thousandths
constexpr int JFPLACE_SCALE_Y = 2;

// ---------------------------------------------------------------------------
// Objects (realize.cpp).

constexpr int JFKIND_BRUSH = 1;
constexpr int JFKIND_PEN = 2;
constexpr int JFKIND_FONT = 3;
constexpr int JFKIND_TRUETYPE = 4;
constexpr int JF_HASH_BUCKETS = 31;
constexpr int JF_MRU_SIZE = 5;

struct BRUSH_OBJECT {
    DWORD id;
    LOGBRUSH lb;          // lbHatch: the hatch, or the pattern bitmap
    HBITMAP hbmPattern;
    BOOL fMonochrome;     // a one-bit pattern, or a hatch (its gap colour)
    COLORREF crText;
    COLORREF crBack;
    COLORREF crMean;      // a one-bit pattern's colours in the share of its pixels
    HBRUSH hbr;           // realised, or NULL
    HGDIOBJ hPrevious;    // the brush selected before it
};

struct PEN_OBJECT {
    DWORD id;
    DWORD dwStyle;        // pen style bits
    DWORD dwWidth;
    COLORREF crColor;
    BYTE fFlags;          // PEN_* of a solid pen; the style's low byte else
    BOOL fLineAttrs;      // from JR_LINEATTRS
    FLOAT eMiterLimit;    // kept, not used
    DWORD idBrush;
    std::vector<DWORD> styles;
    HPEN hpen;
    HGDIOBJ hPrevious;
};

// One substituted character of a font: the driver's answer to the
// font-code query.
struct FONT_CODE_DATA {
    WCHAR wcSource;
    WCHAR wcCode;
    WCHAR szFace[LF_FACESIZE];
    LONG lWeight;         // -1 keeps the font's
    LONG lItalic;         // -1 keeps the font's
    LONG lCharSet;        // -1 keeps the font's
    BYTE bPitchAndFamily;
    BYTE fTrueTypeOnly;
    bool fMissing = false;  // the face is not there: the character stays
};

constexpr DWORD JFFONT_SUBSTITUTES = 0x01;
constexpr DWORD JFFONT_ASKED = 0x02;

struct FONT_OBJECT {
    DWORD id;
    LOGFONTW lf;
    HFONT hfont;          // realised for `turn`, or NULL
    HGDIOBJ hPrevious;
    int turn;             // tenths of a degree
    DWORD fFlags;         // JFFONT_*
    std::vector<WCHAR> substituted;  // sorted ascending
    std::vector<FONT_CODE_DATA> codes;  // sorted by source character
};

// An embedded TrueType font, loaded from memory for this process.
struct TRUETYPE_OBJECT {
    DWORD id;
    HANDLE hFont;         // AddFontMemResourceEx's, NULL when not loaded
    BOOL fInstalled;      // an installed face fitted: nothing was loaded
};

struct HASH_ENTRY {
    DWORD key;
    void *object;
    HASH_ENTRY *next;
};
struct HASH_TABLE {
    int kind;
    HASH_ENTRY *buckets[JF_HASH_BUCKETS];
};

struct MRU_LIST {
    int count;
    DWORD ids[JF_MRU_SIZE];
};
constexpr int JFMRU_BRUSHES = 0;
constexpr int JFMRU_FONTS = 1;
constexpr int JFMRU_PENS = 2;

// The player's drawing state, kept in the context.
struct PLAYER_DRAWING {
    HASH_TABLE *tables[4];    // by kind - 1
    MRU_LIST mru[3];
    JfPaletteList palettes;
    HRGN hrgnPage;            // the logical page's clip region (device units)
    int iBanding;             // -1 not asked, 0 not banded, 1 banded
    int iTextCaps;            // -1 not asked
    std::vector<HFONT> substituteFonts;
    std::vector<BYTE> tables0;  // scratch
};

void *CreatePlayerObject(PLAYER_CONTEXT *ctx, int kind, DWORD id);
void *GetPlayerObject(PLAYER_CONTEXT *ctx, int kind, DWORD id);
void RemovePlayerObject(PLAYER_CONTEXT *ctx, int kind, DWORD id);
void CleanUpHashTables(PLAYER_CONTEXT *ctx);
void InitMRUCaches(PLAYER_CONTEXT *ctx);
// Puts `id` first; when the list is full, its last entry's GDI object
// goes first.
void InsertMRUObject(PLAYER_CONTEXT *ctx, int list, DWORD id);
// 1 when `id` is not in the list (then nothing changes), else 0 and it
// moves to the front.
int RefreshMRUObject(PLAYER_CONTEXT *ctx, int list, DWORD id);
void FreeMRUSlot(PLAYER_CONTEXT *ctx, int list);
void DeleteMRUObjects(PLAYER_CONTEXT *ctx);

int CreateBrushRecord(PLAYER_CONTEXT *ctx);
int CreatePenRecord(PLAYER_CONTEXT *ctx, BYTE type);
BRUSH_OBJECT *jfGetBrush(PLAYER_CONTEXT *ctx, DWORD id);
BOOL jfSelectBrush(PLAYER_CONTEXT *ctx, DWORD id);
void jfUnSelectBrush(PLAYER_CONTEXT *ctx, DWORD id);
BOOL jfSelectPen(PLAYER_CONTEXT *ctx, DWORD id);
void jfUnSelectPen(PLAYER_CONTEXT *ctx, DWORD id);

// ---------------------------------------------------------------------------
// Clipping and paths (stroke.cpp).

int StrokeAndFillRecord(PLAYER_CONTEXT *ctx);
// Reads a clip list and selects the clip; the error code.
int jfReadClippingList(PLAYER_CONTEXT *ctx);
// Selects the logical page's clip region again.
void SelectPageClip(PLAYER_CONTEXT *ctx);
// Reads a compact path and builds it as the DC's path; the error code.
int jfReadPathRecordSub(PLAYER_CONTEXT *ctx, BOOL firstBlock);
// Builds the path of decoded points between BeginPath and EndPath.
BOOL PlayPath(PLAYER_CONTEXT *ctx, const JfPathPoints &path, BOOL firstBlock);
// 1 when the DC's surface is drawn band by band (asked once).
int QueryBanding(PLAYER_CONTEXT *ctx);

// ---------------------------------------------------------------------------
// Bitmaps and turned pages (dibs.cpp, rotate.cpp).

int StretchDIBRecord(PLAYER_CONTEXT *ctx);
int PaletteRecord(PLAYER_CONTEXT *ctx);
// Reads one bitmap body at the current position; the error code.
int jfGetDIB(PLAYER_CONTEXT *ctx, JfDib *dib);
// The full ternary raster operation of a recorded operation's low byte.
DWORD CompleteROP3(BYTE index);
// Rectangles turned with the page (E the rotation extent).
void RotateRect_XYWH(BYTE placement, LONG extent, LONG *x, LONG *y, LONG *w, LONG *h);
void RotateRectC(BYTE placement, LONG extent, RECT *r);
// A point turned with the page.
POINT RotatePoint(BYTE placement, LONG extent, POINT p);
// A place summed in 64 bits, held to the int range: what lies beyond is
// off every page, and the GDI takes no coordinate past it.
LONG ClampToLong(long long v);
// A turned copy of a bitmap (RLE bitmaps are expanded first); FALSE when
// it cannot be made.  `by90`: turned by 90 degrees (else 270).
BOOL RotateDIB(const JfDib &src, BOOL by90, JfDib *out);
// Plain rows of an RLE8 or RLE4 bitmap; FALSE on damaged data.
BOOL UnCompress(const JfDib &src, JfDib *out);

// ---------------------------------------------------------------------------
// Fonts and text (fonts.cpp, text.cpp).

int CreateDFontRecord(PLAYER_CONTEXT *ctx, BYTE type);
int ExtTextOutRecord(PLAYER_CONTEXT *ctx);
BOOL jfSelectFont(PLAYER_CONTEXT *ctx, DWORD id, FONT_OBJECT **out);
void jfUnSelectFont(PLAYER_CONTEXT *ctx, DWORD id);
HFONT jfCreateFont(PLAYER_CONTEXT *ctx, LOGFONTW *lf);
// The face a font is realised in on the DC is the one named.
BOOL RealizedFaceIs(PLAYER_CONTEXT *ctx, HFONT font, const WCHAR *face);
// The direction of (x, -y) in tenths of a degree.
int jf_atan(double x, double y);
// The logical font of a font record (the face name and the embedded id
// are the caller's).
void FontRecordToLogFont(const journal::CREATEDFONT_HEAD &h, LOGFONTW *lf);
// Loads an embedded TrueType font; TRUE when the face is available.
BOOL jfReadTrueTypeData(PLAYER_CONTEXT *ctx, DWORD id, const LOGFONTW &lf);
void CleanUpEmbeddedFonts(PLAYER_CONTEXT *ctx);
void CleanUpFontSubstBuffers(PLAYER_CONTEXT *ctx);
// The font-code query block of a font and the answer read from it.
std::vector<BYTE> FontCodeQuery(const FONT_OBJECT &font);
BOOL ReadFontCodeAnswer(const std::vector<BYTE> &block, size_t count, std::vector<FONT_CODE_DATA> *out);

// ---------------------------------------------------------------------------
// Borders and page marks (borders.cpp).

struct BORDER_LINE {
    POINT from;
    POINT to;
    LONG width;   // device units
    BOOL shadow;  // drawn with the shadow's pen
};
// The lines of a border block {rows, columns, x, y, cell width, cell
// height} at a border scale (thousandths) and resolution.
void BorderLines(PLAYER_CONTEXT *ctx, const LONG block[6], BOOL shadow, BOOL logical, BOOL turned180, int scale,
                 LONG resolution, std::vector<BORDER_LINE> *lines);
void CropMarkLines(PLAYER_CONTEXT *ctx, const LONG block[6], int scale, LONG resolution,
                   std::vector<BORDER_LINE> *lines);
void DrawBordersOnPhysicalPage(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side);
void DrawBordersOnLogicalPage(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page);
// 0 start or 1 end.
void DoPhysicalPageMarks(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, int which);
// 0 to 3: 0x212, 0x211, 0x222, 0x221.
void DoLogicalPageMarks(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page, int which);

// ---------------------------------------------------------------------------
// The printer side (printer.cpp).

// A drawing or object record whose type byte has been read, played on the
// document's DC (PLAYER_PRINTER::DrawRecord).
int PlayDrawingRecord(PLAYER_CONTEXT *ctx, BYTE type);
// The DC's mapping for a side and a logical page.

void ApplyPhysicalMapping(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *side);
void ApplyLogicalMapping(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *side, const LOGICAL_PAGE *page);
