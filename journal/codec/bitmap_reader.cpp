// The player's side of bitmap bodies: the size list, colour-table
// records and tile decoding into a device-independent bitmap.  All of it
// reads journal bytes, so every count and offset is checked first.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "journal/codec/bitmap.h"
#include "plat/base.h"

namespace {

// Sets the error code that goes with malformed journal data and yields FALSE, so a check can
// refuse its input in a single return statement.
BOOL bad()
{
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
}

// Gives the number of colour-table entries for a depth; 16 and 32 bits get three, used for channel
// masks. Zero covers both 24 bits and unknown depths, so the caller has to tell these two apart.
ULONG tableSize(ULONG bpp)
{
    switch (bpp) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    case 16:
    case 32: return 3;
    default: return 0;
    }
}

// An encoded row codes at most about 64 times its length (a zero-run op
// or a 129-byte repeat run), so a header that promises more pixels than
// its data can carry is refused before anything is allocated.
constexpr unsigned long long kMaxExpansion = 72;

struct TileGeometry {
    ULONG bpp;
    ULONG tile;
    size_t rowSize;     // DIB row, padded to 4 bytes
};

void CopyTileScan(BYTE *dibRow, const BYTE *scan, size_t bytes)
{
    std::memcpy(dibRow, scan, bytes);
}

// Decodes one tile of `tw` x `th` pixels whose top-left DIB byte is
// `dib`; `*pos` walks the encoded data.
BOOL AddTile(const TileGeometry &g, const BYTE *data, size_t size, size_t *pos, BYTE *dib, ULONG tw, ULONG th)
{
    BYTE scan[JF_TILE * 4];
    const size_t rowBytes = (size_t(g.bpp) * tw + 7) / 8;
    // Coded rows are differences from the row above, so scan lives across the loop as the
    // reference row. Clearing it here makes each tile start against zeros, independent of its
    // neighbours.
    std::memset(scan, 0, sizeof scan);
    for (ULONG r = 0; r < th; ++r) {
        BYTE *dibRow = dib + r * g.rowSize;
        size_t used = 0;
        // At 24 bits scan holds the row as three planes of tw bytes. The join goes to the DIB row
        // and not back into scan, because the next row is decoded against the planes.
        if (g.bpp == 24) {
            if (!ReadTileScanDE(data + *pos, size - *pos, scan, tw, &used))
                return FALSE;
            jfJoinPlanes(scan, tw, dibRow);
        } else if (g.bpp >= 16) {
            if (size - *pos < rowBytes)
                return FALSE;
            std::memcpy(scan, data + *pos, rowBytes);
            used = rowBytes;
            CopyTileScan(dibRow, scan, rowBytes);
        } else {
            // rowBytes is rounded up to whole bytes: 9 pixels at 1 bit take 2. Row padding is not
            // in the data and keeps the zeros jfDecodeBitmap filled in.
            if (!ReadTileScanRLE(data + *pos, size - *pos, scan, rowBytes, &used))
                return FALSE;
            CopyTileScan(dibRow, scan, rowBytes);
        }
        *pos += used;
    }
    return TRUE;
}

}  // namespace

// ---------------------------------------------------------------------------
// The bound both sides keep.

unsigned long long jfBitmapBytes(unsigned long long width, unsigned long long height, ULONG bpp)
{
    // Sides beyond 32 bits are far past the bound; held there, a row
    // cannot overflow, and the product is held at the largest value.
    width = std::min<unsigned long long>(width, UINT32_MAX);
    // 32 one-bit pixels give (32 + 31) / 32 * 4 = 4 bytes, 33 give 8.
    const unsigned long long row = (width * std::min<ULONG>(bpp, 64) + 31) / 32 * 4;
    if (height != 0 && row > ULLONG_MAX / height)
        return ULLONG_MAX;
    return row * height;
}

BOOL jfBitmapFits(unsigned long long width, unsigned long long height, ULONG bpp, USHORT compression,
                  unsigned long long rleSize)
{
    const unsigned long long image = jfBitmapBytes(width, height, bpp);
    if (image > JF_MAX_BITMAP_BYTES)
        return FALSE;
    // In RLE data a pair of bytes yields at most 255 pixels, and 4096 bytes of slack are added. At
    // 8 bits, 100 bytes allow 50 * 255 + 4096 = 16846 bytes of image.
    return compression == JF_BITMAP_TILED || image <= rleSize / 2 * 255 * bpp / 8 + 4096;
}

// ---------------------------------------------------------------------------
// Size list.

BOOL jfReadSizeList(const BYTE *data, size_t size, JfSizeTable *out, size_t *consumed)
{
    if (!data || size < 4)
        return bad();
    ULONG count = jfGetU32(data);
    // Widened to 64 bits before multiplying, since a count of 0x40000000 would otherwise wrap to 0
    // and pass.
    if ((unsigned long long)count * 4 > size - 4)
        return bad();
    // Points into the caller's bytes without a copy, so data must outlive the table.
    out->entries = data + 4;
    out->count = count;
    if (consumed)
        *consumed = 4 + size_t(count) * 4;
    return TRUE;
}

ULONG GrxBitmapSize(const JfSizeTable *t, ULONG number)
{
    // Zero can also be a genuine stored size, so jfGetDIB compares the number with the count
    // itself.
    if (!t || number >= t->count)
        return 0;
    return jfGetU32(t->entries + size_t(number) * 4);
}

// ---------------------------------------------------------------------------
// Palettes.

BOOL DibPaletteRecord(JfPaletteList *list, const BYTE *data, size_t size, size_t *consumed)
{
    if (!data || size < JF_PALETTE_HEADER_SIZE)
        return bad();
    ULONG id = jfGetU32(data);
    USHORT count = jfGetU16(data + 4);
    if (count == 0xFFFF)
        count = 3;
    if (size_t(count) * 4 > size - JF_PALETTE_HEADER_SIZE)
        return bad();
    // Reported before the duplicate check, so a caller can step over a record whose id is already
    // listed. The first record is kept, and pointers to it stay valid.
    if (consumed)
        *consumed = JF_PALETTE_HEADER_SIZE + size_t(count) * 4;
    if (jfFindPalette(list, id))
        return TRUE;
    JfPalette *p = new (std::nothrow) JfPalette{};
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    p->id = id;
    p->count = count;
    p->format = jfGetU16(data + 6);
    p->reserved = jfGetU16(data + 8);
    p->entries.resize(count);
    for (USHORT i = 0; i < count; ++i)
        p->entries[i] = jfGetU32(data + JF_PALETTE_HEADER_SIZE + 4 * size_t(i));
    p->next = list->head;
    list->head = p;
    return TRUE;
}

const JfPalette *jfFindPalette(const JfPaletteList *list, ULONG id)
{
    for (const JfPalette *p = list->head; p; p = p->next)
        if (p->id == id)
            return p;
    return nullptr;
}

const JfPalette *GetPaletteObj(JfPaletteList *list, const BYTE *journal, size_t journalSize, ULONG id)
{
    // The id doubles as the journal offset of the record's type byte, so a palette not yet listed
    // can be loaded on demand.
    if (const JfPalette *p = jfFindPalette(list, id))
        return p;
    constexpr BYTE kPaletteRecord = 29;
    if (!journal || id >= journalSize || journal[id] != kPaletteRecord)
        return nullptr;
    if (!DibPaletteRecord(list, journal + id + 1, journalSize - id - 1, nullptr))
        return nullptr;
    // Looked up again because the record carries its own id; if that differs from the offset, the
    // result is null although the record has joined the list.
    return jfFindPalette(list, id);
}

// Deletes the palettes and leaves head null, so the list can be filled again. Pointers returned by
// the find functions are dead afterwards.
void FreePaletteList(JfPaletteList *list)
{
    while (JfPalette *p = list->head) {
        list->head = p->next;
        delete p;
    }
}

// ---------------------------------------------------------------------------
// Bitmap bodies.

BOOL jfReadBitmapHeader(const BYTE *data, size_t size, JfBitmapHeader *out)
{
    if (!data || size < JF_BITMAP_HEADER_SIZE)
        return bad();
    out->number = jfGetU32(data);
    out->paletteId = jfGetU32(data + 4);
    out->width = jfGetU32(data + 8);
    out->height = jfGetI32(data + 12);
    out->bpp = jfGetU16(data + 16);
    out->compression = jfGetU16(data + 18);
    return TRUE;
}

// Fills in the header and colours first, then either copies RLE data unchanged or decodes tiles
// into zeroed bits. If a tile fails, out keeps what was decoded up to then, so callers must go by
// the return value.
BOOL jfDecodeBitmap(const JfBitmapHeader &h, const BYTE *data, size_t size, const JfPalette *palette, JfDib *out)
{
    const ULONG bpp = h.bpp;
    const ULONG entries = tableSize(bpp);
    if ((entries == 0 && bpp != 24) || h.compression > JF_BITMAP_RLE4 ||
        (h.compression == JF_BITMAP_RLE8 && bpp != 8) || (h.compression == JF_BITMAP_RLE4 && bpp != 4) ||
        h.width > ULONG(INT_MAX) || h.height == INT_MIN || (size && !data))
        return bad();
    const bool bitfields = palette && (palette->format || palette->reserved);
    if (bitfields && bpp != 16 && bpp != 32)
        return bad();

    JfDibInfo &info = out->info;
    info = JfDibInfo{40, LONG(h.width), h.height, 1, USHORT(bpp), h.compression, 0, 0, 0, entries, entries};
    if (bitfields)
        info.compression = JF_BI_BITFIELDS;
    std::memset(out->colours, 0, sizeof out->colours);
    if (palette) {
        size_t n = std::min<size_t>(entries, palette->entries.size());
        std::copy_n(palette->entries.begin(), n, out->colours);
    } else {
        for (ULONG i = 0; i < entries; ++i) {
            // A grey ramp from 0 to 255: at 4 bits entry 1 is 1 * 255 / 15 = 17, or 0x111111. At
            // 24 bits entries is 0 and the loop body is not reached.
            ULONG g = i * 255 / (entries - 1);
            out->colours[i] = g | g << 8 | g << 16;
        }
    }
    out->bits.clear();

    const unsigned long long rows = h.height < 0 ? -(long long)h.height : h.height;
    const unsigned long long rowSize = ((unsigned long long)h.width * bpp + 31) / 32 * 4;
    const unsigned long long image = rows * rowSize;
    if (!jfBitmapFits(h.width, rows, bpp, h.compression, size))
        return bad();
    if (h.compression != JF_BITMAP_TILED) {
        // The runs are made whole before they are drawn or turned.
        if (size > UINT32_MAX)
            return bad();
        out->bits.assign(data, data + size);
        info.sizeImage = ULONG(size);
        return TRUE;
    }
    // Small images get 4096 bytes of slack: 100 data bytes may stand for up to 100 * 72 + 4096 =
    // 11296 bytes.
    if (image > size * kMaxExpansion + 4096)
        return bad();
    info.sizeImage = ULONG(image);
    out->bits.assign(size_t(image), 0);
    if (image == 0)
        return TRUE;

    const TileGeometry g{bpp, bpp == 1 ? JF_TILE_1BPP : JF_TILE, size_t(rowSize)};
    const ULONG cols = (h.width + g.tile - 1) / g.tile;
    const ULONG bands = ULONG((rows + g.tile - 1) / g.tile);
    size_t pos = 0;
    for (ULONG band = 0; band < bands; ++band) {
        const ULONG th = ULONG(std::min<unsigned long long>(g.tile, rows - (unsigned long long)band * g.tile));
        for (ULONG col = 0; col < cols; ++col) {
            const ULONG tw = std::min(g.tile, h.width - col * g.tile);
            // With 512-pixel tiles at 1 bit, column 1 starts at byte 512 / 8 = 64 of the row.
            BYTE *dib = out->bits.data() + size_t(band) * g.tile * g.rowSize + size_t(col) * g.tile * bpp / 8;
            if (!AddTile(g, data, size, &pos, dib, tw, th))
                return bad();
        }
    }
    return TRUE;
}

BOOL jfGetDIB(const BYTE *body, size_t avail, const JfSizeTable &sizes, JfFindPaletteFn find, void *context,
              JfDib *out, size_t *consumed)
{
    JfBitmapHeader h;
    if (!jfReadBitmapHeader(body, avail, &h) || h.number >= sizes.count)
        return bad();
    const ULONG size = GrxBitmapSize(&sizes, h.number);
    // The header read has proved that avail covers the header, so the subtraction cannot wrap.
    if (size > avail - JF_BITMAP_HEADER_SIZE)
        return bad();
    const JfPalette *palette = nullptr;
    // Id 0 asks for no palette. Any other id that cannot be found refuses the body rather than
    // falling back to greys.
    if (h.paletteId) {
        palette = find ? find(context, h.paletteId) : nullptr;
        if (!palette)
            return bad();
    }
    if (!jfDecodeBitmap(h, body + JF_BITMAP_HEADER_SIZE, size, palette, out))
        return FALSE;
    if (consumed)
        *consumed = JF_BITMAP_HEADER_SIZE + size_t(size);
    return TRUE;
}

// Turns a top-down DIB into a bottom-up one in place. Run-coded bits have no fixed row size and
// are left alone, as are bitmaps already bottom-up.
void InvertDIBData(JfDib *dib)
{
    JfDibInfo &info = dib->info;
    if (info.height >= 0 || (info.compression != JF_BI_RGB && info.compression != JF_BI_BITFIELDS))
        return;
    const size_t rows = size_t(-(long long)info.height);
    const size_t rowSize = (size_t(info.width) * info.bitCount + 31) / 32 * 4;
    if (rows * rowSize > dib->bits.size())
        return;
    // Swaps inward from both ends, a middle row staying put. A negative height means at least one
    // row, so rows - 1 cannot wrap.
    for (size_t a = 0, b = rows - 1; rowSize && a < b; ++a, --b)
        std::swap_ranges(dib->bits.begin() + a * rowSize, dib->bits.begin() + (a + 1) * rowSize,
                         dib->bits.begin() + b * rowSize);
    info.height = -info.height;
}
