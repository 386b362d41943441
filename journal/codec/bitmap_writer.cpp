// The recorder's side of bitmap bodies: cropping, tiling, row coding,
// colour tables and the bitmap size list.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "journal/codec/bitmap.h"
#include "plat/base.h"

namespace {

bool validBpp(ULONG bpp)
{
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Saturates instead of wrapping: the difference of two 32-bit coordinates can need 33 bits, so
// callers subtract in 64 bits and narrow the result here.
LONG clampLong(long long v)
{
    return LONG(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Four 4-byte fields and two 2-byte ones make up the 20 bytes of JF_BITMAP_HEADER_SIZE, so the
// order and widths here are the stored layout.
BOOL putHeader(JfMemStream *out, const JfBitmapHeader &h)
{
    return jfStreamPutU32(out, h.number) && jfStreamPutU32(out, h.paletteId) && jfStreamPutU32(out, h.width) &&
           jfStreamPutI32(out, h.height) && jfStreamPutU16(out, h.bpp) && jfStreamPutU16(out, h.compression);
}

}  // namespace

void jfCropSource(JfBitmapSource *src, const RECTL &rect, JfSourceRect *headerRect)
{
    // Width and height come from the rectangle as given, before any clipping; only the source is
    // cut to the bitmap.
    headerRect->width = clampLong((long long)rect.right - rect.left);
    headerRect->height = clampLong((long long)rect.bottom - rect.top);
    if (src->compression != JF_BITMAP_TILED) {
        headerRect->left = rect.left;
        headerRect->top = rect.top;
        return;
    }
    long long w = src->width;
    long long h = src->height;
    long long l = std::clamp<long long>(rect.left, 0, w);
    // The lower bound is the clipped left edge, so an inverted rectangle or one outside the bitmap
    // becomes empty rather than negative in width. The bottom edge is treated alike.
    long long r = std::clamp<long long>(rect.right, l, w);
    long long t = std::clamp<long long>(rect.top, 0, h);
    long long b = std::clamp<long long>(rect.bottom, t, h);
    // Must be tested before the left edge is rounded down. At 1 bpp an empty span at 13 would
    // otherwise become 8 to 13 and keep five columns.
    const bool empty = r == l;
    if (src->bpp == 1)
        l &= ~7LL;
    else if (src->bpp == 4)
        l &= ~1LL;
    if (empty)
        r = l;
    // At 1 bpp a left edge of 13 is rounded to 8, leaving 5 here. A rectangle that starts at -3
    // keeps -3, because the kept part starts at 0.
    headerRect->left = clampLong(rect.left - l);
    headerRect->top = clampLong(rect.top - t);
    // The rounding above makes l * bpp a whole number of bytes: column 6 at 4 bpp is byte 3. With
    // nothing left to keep, the pointer stays where it was.
    if (src->scan0 && r > l && b > t)
        src->scan0 += t * src->delta + l * src->bpp / 8;
    src->width = ULONG(r - l);
    src->height = ULONG(b - t);
}

// Writes the header, then either the RLE data unchanged or the tiles, band by band and left to
// right within a band. encodedSize is set only on success and leaves out the header.
static BOOL encodeBody(JfMemStream *out, JfWriteFn write, void *context, ULONG number, ULONG paletteId,
                       const JfBitmapSource &src, ULONG *encodedSize)
{
    const bool rle = src.compression != JF_BITMAP_TILED;
    // Height is stored as a signed value whose sign has a meaning, hence the INT_MAX limit; an RLE
    // size must fit the 32-bit entry of the size list. A null scan0 passes only when there are no
    // pixels.
    if (!validBpp(src.bpp) || src.width > ULONG(INT_MAX) || src.height > ULONG(INT_MAX) || src.compression > JF_BITMAP_RLE4 ||
        (rle && (src.rleSize > UINT32_MAX || (src.rleSize && !src.rleData))) ||
        (!rle && src.width && src.height && !src.scan0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!jfBitmapFits(src.width, src.height, src.bpp, src.compression, rle ? src.rleSize : 0)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    JfBitmapHeader h{number, paletteId, src.width, LONG(src.height), USHORT(src.bpp), src.compression};
    // The sign carries the row order. With one row or none both orders are the same, so the height
    // stays positive.
    if (src.topDown && src.height > 1)
        h.height = -h.height;
    auto flush = [&] { return !write || jfStreamFlush(out, write, context, FALSE); };
    // The header has to leave the stream before any data, because tile rows go straight to `write`
    // and would otherwise overtake it.
    if (!putHeader(out, h) || !flush())
        return FALSE;

    if (rle) {
        if (!jfStreamAppend(out, src.rleData, src.rleSize) || !flush())
            return FALSE;
        *encodedSize = ULONG(src.rleSize);
        return TRUE;
    }

    const ULONG tile = src.bpp == 1 ? JF_TILE_1BPP : JF_TILE;
    // Rounds up so that a partial tile counts: 600 pixels at 8 bpp give 3 columns, the last one 88
    // pixels wide.
    const ULONG cols = (src.width + tile - 1) / tile;
    const ULONG bands = (src.height + tile - 1) / tile;
    BYTE padded[2][JF_TILE * 4];
    BYTE coded[2 * JF_TILE * 4 + 2];
    // Summed in 64 bits so that the total cannot wrap before it is compared with the 32-bit limit.
    unsigned long long total = 0;
    for (ULONG band = 0; band < bands; ++band) {
        const ULONG r0 = band * tile;
        const ULONG r1 = std::min(src.height, r0 + tile);
        for (ULONG col = 0; col < cols; ++col) {
            const ULONG x0 = col * tile;
            const ULONG tw = std::min(tile, src.width - x0);
            const size_t bits = size_t(src.bpp) * tw;
            const size_t rowBytes = (bits + 7) / 8;
            // Exact, since tiles start on multiples of 256 or 512 pixels: the second tile at 1 bpp
            // starts at byte 64.
            const size_t offset = size_t(x0) * src.bpp / 8;
            // Reset for each tile, so a tile's first row is coded without reference to the tile
            // above it.
            const BYTE *ref = nullptr;
            for (ULONG r = r0; r < r1; ++r) {
                // The stored order: bottom row first unless top-down.
                long long y = src.topDown ? r : (long long)src.height - 1 - r;
                const BYTE *cur = src.scan0 + y * src.delta + offset;
                // Pad bits past the last pixel carry nothing; keep them
                // zero.  A row of whole bytes is coded where it lies.
                if (bits % 8) {
                    // Successive rows alternate between the two buffers because `ref` may still
                    // point at the previous row's copy; a single buffer would overwrite the
                    // reference before it is used.
                    BYTE *copy = padded[(r - r0) & 1];
                    std::memcpy(copy, cur, rowBytes);
                    // Pixels fill a byte from its high bit. For 13 pixels at 1 bpp rowBytes is 2
                    // and the mask is 0xF8, which keeps the top five bits of the second byte.
                    copy[rowBytes - 1] &= BYTE(0xFF << (8 - bits % 8));
                    cur = copy;
                }
                const BYTE *data = coded;
                size_t n;
                // Pixels of 24 bits are coded by planes, 16 and 32 bpp rows are stored as they
                // are, and 1, 4 and 8 bpp rows are run-length coded as bytes.
                if (src.bpp == 24) {
                    n = jfEncodeScanDE(cur, ref, tw, src.redFirst, coded);
                } else if (src.bpp >= 16) {
                    data = cur;
                    n = rowBytes;
                } else {
                    n = jfEncodeScanRLE(cur, ref, rowBytes, coded);
                }
                // Each row goes to the journal as soon as it is coded; the
                // stream is empty then, so it need not hold a copy first.
                if (!(write ? write(context, data, n) : jfStreamAppend(out, data, n)))
                    return FALSE;
                total += n;
                ref = cur;
            }
        }
    }
    if (total > UINT32_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *encodedSize = ULONG(total);
    return TRUE;
}

// The bitmap's number is the list's count before the append, so it equals the index of its size
// entry. The size is appended only after the body succeeds; a failed body leaves the number free
// for the next bitmap.
BOOL jfEncodeBitmap(JfMemStream *out, JfWriteFn write, void *context, JfSizeList *sizes, ULONG paletteId,
                    const JfBitmapSource &src, ULONG *encodedSize)
{
    ULONG size = 0;
    if (encodedSize)
        *encodedSize = 0;
    if (!encodeBody(out, write, context, sizes->count, paletteId, src, &size) || !jfSizeListAppend(sizes, size))
        return FALSE;
    if (encodedSize)
        *encodedSize = size;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Colour tables.

ULONG jfColourEntry(ULONG colour)
{
    // Swaps the lowest and third bytes and drops the top one: 0x00112233 becomes 0x00332211.
    return (colour >> 16 & 0xFF) | (colour & 0xFF00) | (colour & 0xFF) << 16;
}

void jfColourTableFromColours(const ULONG *colours, ULONG count, JfColourTable *out)
{
    count = std::min<ULONG>(count, 256);
    out->count = USHORT(count);
    out->format = JF_PALETTE_COLOURS;
    for (ULONG i = 0; i < count; ++i)
        out->entries[i] = jfColourEntry(colours[i]);
}

// `out` is left untouched on FALSE. At 16 bpp the 5-5-5 masks need no table, while 5-6-5 masks
// (0xF800, 0x7E0, 0x1F) get one.
BOOL jfBitfieldTable(ULONG bpp, ULONG red, ULONG green, ULONG blue, JfColourTable *out)
{
    if (bpp == 16 && red == 0x7C00 && green == 0x3E0 && blue == 0x1F)
        return FALSE;
    if (bpp == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF)
        return FALSE;
    if (bpp != 16 && bpp != 32)
        return FALSE;
    out->count = 3;
    out->format = JF_PALETTE_BITFIELDS;
    out->entries[0] = red;
    out->entries[1] = green;
    out->entries[2] = blue;
    return TRUE;
}

BOOL jfEncodePalette(JfMemStream *out, ULONG id, const JfColourTable &table)
{
    if (!jfStreamPutU32(out, id) || !jfStreamPutU16(out, table.count) || !jfStreamPutU16(out, table.format) ||
        !jfStreamPutU16(out, 0))
        return FALSE;
    for (ULONG i = 0; i < table.count && i < 256; ++i)
        if (!jfStreamPutU32(out, table.entries[i]))
            return FALSE;
    return TRUE;
}

// Adds whole 32-bit entries, wrapping on overflow. The top byte therefore counts here, although
// sameEntries ignores it.
static ULONG paletteSum(const JfColourTable &t)
{
    ULONG sum = 0;
    for (ULONG i = 0; i < t.count; ++i)
        sum += t.entries[i];
    return sum;
}

// Walks a.count entries of both tables, so callers must have found the counts equal first.
static BOOL sameEntries(const JfColourTable &a, const JfColourTable &b)
{
    for (ULONG i = 0; i < a.count; ++i)
        if ((a.entries[i] ^ b.entries[i]) & 0xFFFFFF)
            return FALSE;
    return TRUE;
}

// The format joins the key: a three-colour table and three bit masks of
// the same values are different palettes.
BOOL jfSamePalette(const JfColourTable &a, const JfColourTable &b)
{
    return a.count == b.count && a.format == b.format && paletteSum(a) == paletteSum(b) && sameEntries(a, b);
}

void jfPaletteCacheInit(JfPaletteCache *c, const JfAllocator *allocator)
{
    *c = JfPaletteCache{nullptr, 0, 0, allocator};
}

// The stored sum rules out most tables cheaply, and the entry comparison settles equal sums: {1,
// 2} and {2, 1} both add up to 3. An id of 0 would look like a miss.
ULONG jfPaletteCacheFind(const JfPaletteCache *c, const JfColourTable &table)
{
    const ULONG sum = paletteSum(table);
    for (ULONG i = 0; i < c->count; ++i) {
        const JfPaletteCacheEntry &e = c->items[i];
        if (e.table.count == table.count && e.table.format == table.format && e.sum == sum &&
            sameEntries(e.table, table))
            return e.id;
    }
    return 0;
}

// Does not look for duplicates; a caller that wants each table once calls jfPaletteCacheFind
// first.
BOOL jfPaletteCacheAdd(JfPaletteCache *c, const JfColourTable &table, ULONG id)
{
    if (c->count == c->capacity) {
        ULONG capacity = c->capacity + 8;
        // Held in a separate pointer so that the cache keeps its old block and capacity if the
        // allocation fails.
        void *p = jfRealloc(c->allocator, c->items, capacity * sizeof(JfPaletteCacheEntry));
        if (!p) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        c->items = static_cast<JfPaletteCacheEntry *>(p);
        c->capacity = capacity;
    }
    JfPaletteCacheEntry &e = c->items[c->count++];
    e.id = id;
    e.sum = paletteSum(table);
    e.table = table;
    return TRUE;
}

void jfPaletteCacheClear(JfPaletteCache *c)
{
    c->count = 0;
}

void jfPaletteCacheFree(JfPaletteCache *c)
{
    jfFree(c->allocator, c->items);
    // Clears the pointer and both counters but keeps the allocator, so the cache can be filled
    // again.
    jfPaletteCacheInit(c, c->allocator);
}

// ---------------------------------------------------------------------------
// Bitmap size list.

void jfSizeListInit(JfSizeList *l, const JfAllocator *allocator)
{
    *l = JfSizeList{nullptr, 0, 0, allocator};
}

BOOL jfSizeListAppend(JfSizeList *l, ULONG size)
{
    if (l->count == l->capacity) {
        // Keeps the byte size of the grown array, (capacity + 32) * 4, within 32 bits.
        if (l->capacity > UINT32_MAX / sizeof(ULONG) - 32) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        ULONG capacity = l->capacity + 32;
        void *p = jfRealloc(l->allocator, l->sizes, capacity * sizeof(ULONG));
        if (!p) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        l->sizes = static_cast<ULONG *>(p);
        l->capacity = capacity;
    }
    l->sizes[l->count++] = size;
    return TRUE;
}

// Sizes are written in append order, so a bitmap's number finds its entry at 4 + 4 * number. An
// empty list is just a zero count.
BOOL jfSizeListEncode(const JfSizeList *l, JfMemStream *out)
{
    if (!jfStreamPutU32(out, l->count))
        return FALSE;
    for (ULONG i = 0; i < l->count; ++i)
        if (!jfStreamPutU32(out, l->sizes[i]))
            return FALSE;
    return TRUE;
}

void jfSizeListFree(JfSizeList *l)
{
    jfFree(l->allocator, l->sizes);
    jfSizeListInit(l, l->allocator);
}
