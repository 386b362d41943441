// Bitmap bodies of the journal (blits and pattern brushes), colour-table
// records and the bitmap size list: the writer's encoders and the
// player's decoders.  Decoders read outside bytes: every size and offset
// is checked, and bad input answers FALSE with ERROR_INVALID_DATA.
#pragma once

#include <cstddef>
#include <vector>

#include "journal/codec/stream.h"
#include "plat/types.h"

// ---------------------------------------------------------------------------
// Bitmap body: a 20-byte header, then the encoded data, whose length is
// the bitmap's entry in the size list.

constexpr size_t JF_BITMAP_HEADER_SIZE = 20;
constexpr USHORT JF_BITMAP_TILED = 0;
constexpr USHORT JF_BITMAP_RLE8 = 1;
constexpr USHORT JF_BITMAP_RLE4 = 2;
// Square tiles: 512 pixels at 1 bpp, 256 otherwise.
constexpr ULONG JF_TILE_1BPP = 512;
constexpr ULONG JF_TILE = 256;

struct JfBitmapHeader {
    ULONG number;        // index in the bitmap size list
    ULONG paletteId;     // journal offset of the colour-table record, 0 none
    ULONG width;
    LONG height;         // negative: top row stored first
    USHORT bpp;          // 1, 4, 8, 16, 24, 32
    USHORT compression;  // JF_BITMAP_*
};

// A bitmap to record, as a surface holds it.
struct JfBitmapSource {
    const BYTE *scan0;   // first byte of the top row
    LONG delta;          // bytes from one row to the next, down the image
    ULONG width;
    ULONG height;
    ULONG bpp;
    BOOL topDown;        // rows are stored top row first
    BOOL redFirst;       // 24 bpp pixels that hold red in byte 0
    USHORT compression;  // JF_BITMAP_RLE8/RLE4: the data below is copied
    const BYTE *rleData;
    size_t rleSize;
};

// Source rectangle of a blit header: left, top, width, height.
struct JfSourceRect {
    LONG left;
    LONG top;
    LONG width;
    LONG height;
};

// The most bytes a bitmap body may decode to (rows padded to 4 bytes):
// the player reads no larger one, and so the recorder writes none.
constexpr unsigned long long JF_MAX_BITMAP_BYTES = 1ULL << 30;

// The bytes a bitmap of `width` x `height` pixels of `bpp` bits decodes
// to, rows padded to 4 bytes.
unsigned long long jfBitmapBytes(unsigned long long width, unsigned long long height, ULONG bpp);

// Whether the player takes a body of that bitmap: its pixels within the
// bound and, for RLE runs of `rleSize` bytes, no more than the runs can
// code (a run codes at most 255 pixels in two bytes).  Both sides ask it.
BOOL jfBitmapFits(unsigned long long width, unsigned long long height, ULONG bpp, USHORT compression,
                  unsigned long long rleSize);

// Cuts an uncompressed source down to the rows and columns of `rect`
// (surface coordinates, right and bottom exclusive), clipped to the
// bitmap, with the left edge rounded down to a whole byte (8 pixels at
// 1 bpp, 2 at 4 bpp).  `headerRect` gets the rectangle relative to the
// kept part: left = the rounding remainder, top 0 for a rectangle inside
// the bitmap.  RLE sources are left whole.
void jfCropSource(JfBitmapSource *src, const RECTL &rect, JfSourceRect *headerRect);

struct JfSizeList;

// Writes one bitmap body (header and data) into `out`, numbered with the
// count of `sizes`, and appends its encoded length (everything after the
// 20-byte header) to `sizes`.  With a `write` function the stream is
// flushed after the header and after every row (the journal); without
// one the whole body stays in `out` (a pattern brush).  `encodedSize`
// (may be null) gets the length too.  FALSE on a bad source (87), no
// memory or a failed write; nothing is appended then.  A source the
// player could not read (jfBitmapFits) is refused with 8 before a byte
// is written.
BOOL jfEncodeBitmap(JfMemStream *out, JfWriteFn write, void *context, JfSizeList *sizes, ULONG paletteId,
                    const JfBitmapSource &src, ULONG *encodedSize);

// Row codings, shared by the tile encoder and decoder.  The encoders
// write at most jfScanRLEBound / jfScanDEBound bytes and answer the count.
size_t jfScanRLEBound(size_t n);
size_t jfScanDEBound(size_t n);
// `ref` is the previous row of the tile, or null for a tile's first row.
size_t jfEncodeScanRLE(const BYTE *row, const BYTE *ref, size_t n, BYTE *out);
// `pixels` tile-row pixels of 3 bytes; planes in byte order 0, 1, 2, or
// 2, 1, 0 with `redFirst`.
size_t jfEncodeScanDE(const BYTE *row, const BYTE *ref, size_t pixels, BOOL redFirst, BYTE *out);
// Decode one row of `n` bytes into `row`, which holds the reference row
// (zeros for a tile's first row) on entry.  FALSE on short or
// overrunning data; `used` gets the coded bytes taken.
BOOL ReadTileScanRLE(const BYTE *in, size_t avail, BYTE *row, size_t n, size_t *used);
// `planes` holds 3 x `pixels` bytes (the three planes of the reference
// row on entry, of the decoded row on exit).
BOOL ReadTileScanDE(const BYTE *in, size_t avail, BYTE *planes, size_t pixels, size_t *used);
// Puts the three planes of `pixels` bytes each back into pixels of 3
// bytes, planes 0, 1, 2 as bytes 0, 1, 2.
void jfJoinPlanes(const BYTE *planes, size_t pixels, BYTE *dib);

// ---------------------------------------------------------------------------
// Colour tables (the colour-table record after its type byte: u32 id,
// u16 count, u16 format, u16 0, count x u32).

constexpr USHORT JF_PALETTE_COLOURS = 0;
constexpr USHORT JF_PALETTE_BITFIELDS = 1;
constexpr size_t JF_PALETTE_HEADER_SIZE = 10;

struct JfColourTable {
    USHORT count;
    USHORT format;
    ULONG entries[256];
};

// A colour value whose lowest byte is red, as a DIB colour-table entry
// (blue, green, red, 0).
ULONG jfColourEntry(ULONG colour);
// One entry per colour (at most 256), format JF_PALETTE_COLOURS.
void jfColourTableFromColours(const ULONG *colours, ULONG count, JfColourTable *out);
// The red, green, blue masks of a 16 or 32 bpp source: TRUE and a
// three-entry bit-field table when they are not the format's standard
// masks; FALSE when no palette is needed.
BOOL jfBitfieldTable(ULONG bpp, ULONG red, ULONG green, ULONG blue, JfColourTable *out);
BOOL jfEncodePalette(JfMemStream *out, ULONG id, const JfColourTable &table);

// Colour tables written on the current page, so that a table is written
// once and later blits name the earlier record.
struct JfPaletteCacheEntry {
    ULONG id;
    ULONG sum;
    JfColourTable table;
};
struct JfPaletteCache {
    JfPaletteCacheEntry *items;
    ULONG count;
    ULONG capacity;
    const JfAllocator *allocator;
};
// The key: same format and count, same sum of the entries, same first
// three bytes of every entry.
BOOL jfSamePalette(const JfColourTable &a, const JfColourTable &b);
void jfPaletteCacheInit(JfPaletteCache *c, const JfAllocator *allocator);
// The id of an equal table written earlier on this page, else 0.
ULONG jfPaletteCacheFind(const JfPaletteCache *c, const JfColourTable &table);
BOOL jfPaletteCacheAdd(JfPaletteCache *c, const JfColourTable &table, ULONG id);
// Forgets the tables (end of page) but keeps the memory.
void jfPaletteCacheClear(JfPaletteCache *c);
void jfPaletteCacheFree(JfPaletteCache *c);

// ---------------------------------------------------------------------------
// Bitmap size list: u32 count, then count u32 encoded sizes.

struct JfSizeList {
    ULONG *sizes;
    ULONG count;
    ULONG capacity;      // grows by 32 entries
    const JfAllocator *allocator;
};
void jfSizeListInit(JfSizeList *l, const JfAllocator *allocator);
BOOL jfSizeListAppend(JfSizeList *l, ULONG size);
BOOL jfSizeListEncode(const JfSizeList *l, JfMemStream *out);
void jfSizeListFree(JfSizeList *l);

// The list as the player reads it, over the journal's bytes.
struct JfSizeTable {
    const BYTE *entries;
    ULONG count;
};
BOOL jfReadSizeList(const BYTE *data, size_t size, JfSizeTable *out, size_t *consumed);
// A bitmap's encoded size, 0 outside the list.
ULONG GrxBitmapSize(const JfSizeTable *t, ULONG number);

// ---------------------------------------------------------------------------
// Reader: the player's palette list and the decoded bitmap.

struct JfPalette {
    JfPalette *next;
    ULONG id;
    USHORT count;
    USHORT format;
    USHORT reserved;
    std::vector<ULONG> entries;
};
struct JfPaletteList {
    JfPalette *head;
};

// Reads a colour-table record (the bytes after its type byte) into the
// list, unless a palette of that id is there already.
BOOL DibPaletteRecord(JfPaletteList *list, const BYTE *data, size_t size, size_t *consumed);
const JfPalette *jfFindPalette(const JfPaletteList *list, ULONG id);
// The palette of `id`, re-read from the journal's record at that offset
// when the list does not have it; null when there is no such record.
const JfPalette *GetPaletteObj(JfPaletteList *list, const BYTE *journal, size_t journalSize, ULONG id);
void FreePaletteList(JfPaletteList *list);

constexpr ULONG JF_BI_RGB = 0;
constexpr ULONG JF_BI_RLE8 = 1;
constexpr ULONG JF_BI_RLE4 = 2;
constexpr ULONG JF_BI_BITFIELDS = 3;

// The 40-byte information header of a device-independent bitmap.
struct JfDibInfo {
    ULONG size;
    LONG width;
    LONG height;
    USHORT planes;
    USHORT bitCount;
    ULONG compression;
    ULONG sizeImage;
    LONG xPelsPerMeter;
    LONG yPelsPerMeter;
    ULONG clrUsed;
    ULONG clrImportant;
};

struct JfDib {
    JfDibInfo info;
    ULONG colours[256];          // info.clrUsed entries
    std::vector<BYTE> bits;      // rows padded to 4 bytes, in stored order
};

BOOL jfReadBitmapHeader(const BYTE *data, size_t size, JfBitmapHeader *out);
// Decodes the encoded data of a body whose header was read; `palette` is
// the palette the header names (null for id 0).
BOOL jfDecodeBitmap(const JfBitmapHeader &h, const BYTE *data, size_t size, const JfPalette *palette, JfDib *out);

using JfFindPaletteFn = const JfPalette *(*)(void *context, ULONG id);
// Reads one bitmap body at `body` (header and data, `avail` bytes on):
// the encoded size from the size list, the palette through `find`.
// `consumed` gets 20 + the encoded size.
BOOL jfGetDIB(const BYTE *body, size_t avail, const JfSizeTable &sizes, JfFindPaletteFn find, void *context,
              JfDib *out, size_t *consumed);
// Turns a top-down bitmap into a bottom-up one (rows reversed).
void InvertDIBData(JfDib *dib);
