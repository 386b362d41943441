// Soft fonts downloaded for TrueType text: the per-PDEV download cache
// (font ids, printer memory budget, least-recently-used eviction) and
// bitmap soft fonts with their glyph compression.
//
// Every TrueType font realization that the printer should draw gets a
// DOWNLOADFONT node for the job.  A node owns a run of consecutive
// soft-font ids (one id for a code-mapped font, one per 253 glyphs for a
// glyph-indexed one) out of the PDEV's 16384; soft-font id k is printer
// font id 16384 - k, and while a PCL macro is being created every id is
// 8000 higher.  The printer memory that downloads take is charged against
// a budget; when the budget or the ids run out, the least recently used
// font is deleted from the printer.
//
// The text output calls, for a TrueType string:
//   FindDownloadFont / CreateDownloadFont (then RefreshDownloadFont for a
//   node found again), StampDownloadFont, and for every glyph not yet on
//   the printer DownloadBitmapChar (bitmap nodes); then SoftFontID,
//   BitmapGlyphCode and SelectDownloadedFont to print it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdev.h"
#include "plat/ddi.h"
#include "plat/fontobj.h"
#include "plat/types.h"

// DOWNLOADFONT dwFlags.
constexpr DWORD DLF_BITMAP = 0x1;  // glyphs are downloaded as bitmaps

struct DOWNLOADFONT {
    DWORD cbSize;  // the node and its two bitmaps
    void *lpPool;  // the node's own pool: freeing it frees everything
    ULONG iUniq;   // the realization
    ULONG_PTR iTTUniq;  // the TrueType file
    LONG iBaseId;       // first soft-font id of the node's run
    DWORD nIds;         // ids in the run
    DWORD dwFlags;      // DLF_*
    LONG iHeight;       // hundredths of a point it was made for
    const BYTE *lpTrueType;  // outline fonts: the TrueType file image
    ULONG cbTrueType;
    LONGLONG cbCharged;  // printer memory charged to the node
    HGLYPH hgSpace;      // the font's glyph of the character 32
    DWORD dwStamp;       // use stamp (the PDEV's use counter)
    BOOL fCharged;      // charged at least once
    BOOL fEvictable;
    BOOL fCodeMapped;   // all glyphs in one id, codes from 33 on
    BOOL fGlyphIndex;   // glyph handles are the font's glyph indices
    BOOL fLookupChanged;  // a cmap lookup changed a glyph
    void *lpCmap;         // the TrueType download's cmap data
    DWORD nGlyphs;
    WCHAR wcLowest;  // lowest of the first, default and break characters
    const IFIMETRICS *lpIfi;
    void *lpEngineBuffer;  // freed with the node (EngFreeMem)
    DOWNLOADFONT *lpNext;
    BYTE *lpGlyphSent;  // nGlyphs bits: glyph on the printer
    BYTE *lpIdSent;     // nIds bits: the id's header on the printer
};

namespace pcl {

// Glyphs per soft-font id of a glyph-indexed font.
constexpr DWORD SOFTFONT_GLYPHS_PER_ID = 253;
// Added to every id while a PCL macro is being created (iMacroMode 1).
constexpr LONG SOFTFONT_MACRO_SHIFT = 8000;
// Soft-font ids handed out while a macro is being created stay at or
// below this, so that their shifted printer ids stay valid (0 or more).
constexpr LONG SOFTFONT_MACRO_LAST_ID = SOFTFONT_IDS - SOFTFONT_MACRO_SHIFT;
// The 16-byte font name of every downloaded font header of a print job.
extern const BYTE kPrintJobFontName[16];

inline bool TestBit(const BYTE *bits, DWORD i) { return (bits[i >> 3] & (0x80u >> (i & 7))) != 0; }
inline void SetBit(BYTE *bits, DWORD i) { bits[i >> 3] |= static_cast<BYTE>(0x80u >> (i & 7)); }

// ---------------------------------------------------------------------------
// Printer memory budget.  States: 0 exhausted, 1 low, 2 plenty.

constexpr LONG DLMEM_EXHAUSTED = 0;
constexpr LONG DLMEM_LOW = 1;
constexpr LONG DLMEM_PLENTY = 2;

// At PDEV set-up (after the output writer, which knows the record mode).
void InitDownloadMemory(PDEV *pdev);
LONG TakeDownloadMemory(PDEV *pdev, LONGLONG bytes);
LONG ReturnDownloadMemory(PDEV *pdev, LONGLONG bytes);
LONG DownloadMemoryState(const PDEV *pdev);
LONG DownloadMemoryStateAfter(const PDEV *pdev, LONGLONG bytes);

// ---------------------------------------------------------------------------
// The download cache.

// A node for `nGlyphs` glyphs of the font, linked at the list's head with
// its ids taken; null when memory or ids run out (the text then falls back
// to glyph bitmaps).  An outline is made only when `wantOutline` and the
// TrueType image can be prepared; otherwise the node is a bitmap font.
DOWNLOADFONT *CreateDownloadFont(PDEV *pdev, ULONG nGlyphs, FONTOBJ *pfo, BOOL wantOutline,
                                 const STROBJ *pstro);
// The node of this font: an outline node of the same TrueType file while
// an outline is wanted, else the node of the realization.
DOWNLOADFONT *FindDownloadFont(PDEV *pdev, FONTOBJ *pfo, BOOL wantOutline);
// Re-binds an outline node to the font's current TrueType image; FALSE
// when there is none or its size differs.  TRUE for bitmap nodes.
BOOL RefreshDownloadFont(PDEV *pdev, DOWNLOADFONT *node, FONTOBJ *pfo);
// Marks a node used now (each string drawn with it).
void StampDownloadFont(PDEV *pdev, DOWNLOADFONT *node);
// The soft-font id of a glyph of the node (shifted while a macro is made).
LONG SoftFontID(const PDEV *pdev, const DOWNLOADFONT *node, ULONG glyph);
// The number commands carry for a soft-font id.
inline LONG PrinterFontID(LONG softFontId) { return SOFTFONT_IDS - softFontId; }
// Deletes the least recently used node other than `keep` (of all nodes,
// or only of the evictable ones) and forgets the current PCL font; FALSE
// when there is none.
BOOL EvictDownloadFont(PDEV *pdev, BOOL all, DOWNLOADFONT *keep);
// Deletes a node from the printer (its memory back to the budget, the
// delete commands for an outline font) and drops it.
void DeleteDownloadFont(PDEV *pdev, DOWNLOADFONT *node);
// Unlinks and frees a node without printer commands; its ids and the
// memory charged to it are free again.
void DropDownloadFont(PDEV *pdev, DOWNLOADFONT *node);
// Every node, or only the evictable ones.
void DeleteDownloadFonts(PDEV *pdev, BOOL all);
void DropDownloadFonts(PDEV *pdev, BOOL all);
// Charges `bytes` of download to a node before they are sent, evicting
// others while the budget is exhausted; the total charged to the node.
LONGLONG ChargeDownload(PDEV *pdev, DOWNLOADFONT *node, LONGLONG bytes);
// In record mode, charges `alternative` instead when that leaves the
// budget plenty.
LONGLONG ChargeDownloadChoice(PDEV *pdev, DOWNLOADFONT *node, LONGLONG bytes,
                              LONGLONG alternative);
// At a PDEV reset: the new PDEV takes over the old one's fonts.
void MoveDownloadCache(PDEV *next, PDEV *prev);
// Keeps a printer font id out of the ids handed out for downloads (an
// installed soft font lives there).
void ReserveSoftFontID(PDEV *pdev, LONG printerId);

// ---------------------------------------------------------------------------
// Font selection on the printer.

// Selects the printer font of a soft-font id for PCL text, unless it is
// the current one: ESC "*c%dD" and ESC "(0%dX".
void SelectDownloadedFont(PDEV *pdev, LONG softFontId);
// Makes a soft-font id the one the next download defines (ESC "*c%dD")
// and forgets the current font.
void AssignSoftFontID(PDEV *pdev, LONG softFontId);
// The current PCL font is no longer known.
inline void ForgetPclFont(PDEV *pdev) { pdev->iCurrentPclFont = PCL_CACHE_UNKNOWN; }

// ---------------------------------------------------------------------------
// Bitmap soft fonts.

// The character code of a glyph in its font id: (g mod 253) + 1, + 1 more
// from remainder 31 and + 1 more from 158 (codes 1-31, 33-159, 161-255).
BYTE BitmapGlyphCode(ULONG glyph);
// Downloads the header of the glyph's font id unless it is on the printer.
BOOL DownloadBitmapHeader(PDEV *pdev, FONTOBJ *pfo, XFORMOBJ *pxo, const IFIMETRICS *pifi,
                          DOWNLOADFONT *node, ULONG glyph);
// Downloads one glyph as a character of its font id (glyph handle `hg`,
// glyph index `glyph`), the header first when needed.  FALSE when the
// engine has no bitmap for it or the header failed: the text then draws
// the glyph as a bitmap.
BOOL DownloadBitmapChar(PDEV *pdev, FONTOBJ *pfo, XFORMOBJ *pxo, HGLYPH hg, ULONG glyph,
                        DOWNLOADFONT *node);
// What the model's generic callback gets (code 1) for a simulated bold
// glyph: it answers 1 and sets `out` to an emboldened copy allocated with
// EngAllocMem, which the caller frees.
constexpr LONG MODEL_CALLBACK_BOLD_GLYPH = 1;
struct BOLDGLYPHREQUEST {
    const GLYPHBITS *in;
    GLYPHBITS *out;
};
// DownloadBitmapChar's work once the glyph's bitmap is at hand; `advance`
// is the glyph's advance in 28.4 device pixels (the character's move).
BOOL DownloadGlyphBits(PDEV *pdev, DOWNLOADFONT *node, ULONG glyph, const GLYPHBITS *bits, LONG advance);

// A one-bit bitmap of one plane: `width` pixels of `height` rows, each
// row `stride` bytes apart, the high bit first.
struct GLYPHBITMAP {
    LONG width;
    LONG height;
    LONG stride;
    LONG bitsPerPixel;  // 1
    LONG planes;        // 1
    const BYTE *bits;
};
// Compressed character data: 0 when it would not fit `capacity` bytes or
// the bitmap is not one bit of one plane.
DWORD CompressGlyphBitmap(const GLYPHBITMAP &bitmap, BYTE *out, DWORD capacity);
// The rows after `row` equal to it, at most 255.
DWORD CountRepeatedRows(const GLYPHBITMAP &bitmap, LONG row);

// ---------------------------------------------------------------------------
// The engine's glyph services, and the TrueType download, which makes
// outline fonts (softfont/ttdownload.cpp).

// The engine's data of a glyph with its bitmap (one bit per pixel, rows of
// whole bytes), or null when it has none.
const GLYPHDATA *GetGlyphData(FONTOBJ *pfo, HGLYPH hg);
// The font's TrueType file image, or FALSE when the engine has none.
BOOL GetTrueTypeImage(FONTOBJ *pfo, const BYTE **image, ULONG *size);
// Prepares an outline node from its image (lpCmap, hgSpace, and
// fGlyphIndex cleared for a symbol-encoded cmap); FALSE leaves the node a
// bitmap font.
BOOL PrepareTrueTypeDownload(PDEV *pdev, DOWNLOADFONT *node, FONTOBJ *pfo);

}  // namespace pcl
