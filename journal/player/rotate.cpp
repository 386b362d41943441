// Turning with the page: points, rectangles and bitmaps of a logical page
// that is printed turned by 90 or 270 degrees on its sheet, and the
// expansion of RLE bitmaps that are turned.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "playback.h"

namespace {

// Turns points, rectangles and bitmaps a quarter turn for a page printed sideways on its sheet.
// The placement bits pick the direction, and extent is the page length that the reversed
// coordinate is subtracted from; without a turn bit, coordinates stay as they are. RotateDIB first
// expands RLE data through UnCompress, as packed pixels cannot be addressed singly, then moves
// pixels one by one with get_pixel and set_pixel over rows that row_bytes pads to four bytes. Both
// bitmap functions may leave the output partly filled when they return FALSE.
size_t row_bytes(ULONG width, ULONG bpp) { return (static_cast<size_t>(width) * bpp + 31) / 32 * 4; }

// Neither x nor the row length is checked here, so callers must stay inside the row. At 1 bit the
// leftmost pixel is the top bit, so x = 10 takes row[1] shifted right by 5; at 4 bits the even
// pixel is the high nibble.
ULONG get_pixel(const BYTE *row, ULONG x, ULONG bpp) {
    switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 16: return row[2 * x] | ULONG(row[2 * x + 1]) << 8;
    case 24: return row[3 * x] | ULONG(row[3 * x + 1]) << 8 | ULONG(row[3 * x + 2]) << 16;
    default: {
        ULONG v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    }
}

// Uses the same layout as get_pixel. Below 8 bits the neighbours sharing the byte must survive, so
// the byte is read, masked and written back.
void set_pixel(BYTE *row, ULONG x, ULONG bpp, ULONG v) {
    switch (bpp) {
    case 1: {
        const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<BYTE>(v ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
        break;
    }
    case 4: {
        BYTE &b = row[x >> 1];
        b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (v & 0xF)) : static_cast<BYTE>((b & 0x0F) | (v & 0xF) << 4);
        break;
    }
    case 8: row[x] = static_cast<BYTE>(v); break;
    case 16:
        row[2 * x] = static_cast<BYTE>(v);
        row[2 * x + 1] = static_cast<BYTE>(v >> 8);
        break;
    case 24:
        row[3 * x] = static_cast<BYTE>(v);
        row[3 * x + 1] = static_cast<BYTE>(v >> 8);
        row[3 * x + 2] = static_cast<BYTE>(v >> 16);
        break;
    default: std::memcpy(row + 4 * x, &v, 4); break;
    }
}

bool supported(ULONG bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

// A turned bitmap is held to the bound of the bitmaps the journal
// carries.
constexpr unsigned long long kMaxBits = JF_MAX_BITMAP_BYTES;

}  // namespace

DWORD CompleteROP3(BYTE index) {
    // The codes GDI names; the rest carry their operation in bits 16 to
    // 23, which is all the platform reads.
    static const DWORD named[] = {0x00000042, 0x001100A6, 0x00330008, 0x00440328, 0x00550009, 0x005A0049,
                                  0x00660046, 0x008800C6, 0x00BB0226, 0x00C000CA, 0x00CC0020, 0x00EE0086,
                                  0x00F00021, 0x00FB0A09, 0x00FF0062};
    // Index 0xCC finds 0x00CC0020, while 0xAA is not listed and falls through to 0x00AA0000.
    for (DWORD code : named)
        if (((code >> 16) & 0xFF) == index) return code;
    return static_cast<DWORD>(index) << 16;
}

LONG ClampToLong(long long v) {
    return static_cast<LONG>(
        std::clamp<long long>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// A journal's places may lie anywhere in the int range, so turning them
// against the extent is done in 64 bits.
POINT RotatePoint(BYTE placement, LONG extent, POINT p) {
    if (!(placement & JFOPT_TURNED)) return p;
    const long long e = extent;
    // With extent 1000, the point (100, 200) becomes (200, 900) here and (800, 100) by the line
    // below.
    if (placement & JFOPT_TURNED_90) return POINT{p.y, ClampToLong(e - p.x)};
    return POINT{ClampToLong(e - p.y), p.x};
}

// The far edge becomes the new origin, so the size is subtracted as well as the position. With
// extent 1000, a 50 by 30 rectangle at (100, 200) becomes 30 by 50, at (200, 850) for 90 degrees
// and at (770, 100) otherwise.
void RotateRect_XYWH(BYTE placement, LONG extent, LONG *x, LONG *y, LONG *w, LONG *h) {
    if (!(placement & JFOPT_TURNED)) return;
    const LONG ox = *x, oy = *y, ow = *w, oh = *h;
    const long long e = extent;
    if (placement & JFOPT_TURNED_90) {
        *x = oy;
        *y = ClampToLong(e - ow - ox);
    } else {
        *x = ClampToLong(e - oh - oy);
        *y = ox;
    }
    *w = oh;
    *h = ow;
}

void RotateRectC(BYTE placement, LONG extent, RECT *r) {
    if (!(placement & JFOPT_TURNED)) return;
    const RECT o = *r;
    const long long e = extent;
    if (placement & JFOPT_TURNED_90) *r = RECT{o.top, ClampToLong(e - o.left), o.bottom, ClampToLong(e - o.right)};
    else *r = RECT{ClampToLong(e - o.top), o.left, ClampToLong(e - o.bottom), o.right};
    // Turning reverses one axis, so edges that were in order come out crossed: left 100 and right
    // 150 turned by 90 degrees in extent 1000 give top 900 and bottom 850.
    if (r->left > r->right) std::swap(r->left, r->right);
    if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

BOOL UnCompress(const JfDib &src, JfDib *out) {
    const ULONG bpp = src.info.bitCount;
    const bool rle8 = src.info.compression == JF_BI_RLE8;
    // The pixel depth must match the RLE kind, and the height must be positive because RLE bitmaps
    // are stored bottom-up only.
    if ((rle8 && bpp != 8) || (!rle8 && (src.info.compression != JF_BI_RLE4 || bpp != 4)) || src.info.width < 0 ||
        src.info.height <= 0)
        return FALSE;
    const auto width = static_cast<ULONG>(src.info.width);
    const auto height = static_cast<ULONG>(src.info.height);
    const size_t stride = row_bytes(width, bpp);
    if (static_cast<unsigned long long>(stride) * height > kMaxBits) return FALSE;
    out->info = src.info;
    out->info.compression = JF_BI_RGB;
    out->info.sizeImage = 0;
    std::memcpy(out->colours, src.colours, sizeof out->colours);
    try {
        // Pixels that a delta or an early end of line passes over are never written, so they keep
        // index 0.
        out->bits.assign(stride * height, 0);
    } catch (const std::bad_alloc &) {
        return FALSE;
    }
    const BYTE *in = src.bits.data();
    const size_t size = src.bits.size();
    size_t pos = 0;
    ULONG x = 0, y = 0;
    // Counts the column even when the pixel falls outside the bitmap and is dropped, so x stays in
    // step with the data.
    auto put = [&](ULONG v) {
        if (x < width && y < height) set_pixel(out->bits.data() + y * stride, x, bpp, v);
        ++x;
    };
    while (pos + 2 <= size) {
        const BYTE count = in[pos], value = in[pos + 1];
        pos += 2;
        if (count) {
            // An RLE4 run alternates the two nibbles, high one first: count 3 with value 0x12
            // paints 1, 2, 1.
            for (ULONG i = 0; i < count && x < width; ++i)
                put(rle8 ? value : ((i & 1) ? value & 0xF : value >> 4));
            continue;
        }
        switch (value) {
        case 0:  // end of line
            x = 0;
            ++y;
            break;
        case 1:  // end of bitmap
            return TRUE;
        case 2:  // delta
            if (pos + 2 > size) return FALSE;
            x += in[pos];
            y += in[pos + 1];
            pos += 2;
            break;
        default: {  // absolute run, padded to 16 bits
            // Five RLE4 pixels take 3 bytes, and pos then moves on by 4 to pass the padding.
            const size_t bytes = rle8 ? value : (value + 1u) / 2;
            if (pos + bytes > size) return FALSE;
            for (ULONG i = 0; i < value; ++i)
                put(rle8 ? in[pos + i] : ((i & 1) ? in[pos + i / 2] & 0xF : in[pos + i / 2] >> 4));
            pos += (bytes + 1) & ~size_t{1};
            break;
        }
        }
        // y may equal height, since the last row can close with its own end of line before the
        // end-of-bitmap mark.
        if (y > height) return FALSE;
    }
    return TRUE;
}

// out must not be the source bitmap: its bits are cleared before the source pixels are read.
BOOL RotateDIB(const JfDib &source, BOOL by90, JfDib *out) {
    JfDib expanded;
    const JfDib *src = &source;
    if (src->info.compression == JF_BI_RLE8 || src->info.compression == JF_BI_RLE4) {
        if (!UnCompress(source, &expanded)) return FALSE;
        src = &expanded;
    }
    const ULONG bpp = src->info.bitCount;
    if (!supported(bpp) || src->info.width < 0) return FALSE;
    const auto w = static_cast<ULONG>(src->info.width);
    const bool topDown = src->info.height < 0;
    // Negated as unsigned, because the lowest LONG has no positive counterpart.
    const ULONG h = topDown ? 0u - static_cast<ULONG>(src->info.height) : static_cast<ULONG>(src->info.height);
    const size_t inStride = row_bytes(w, bpp), outStride = row_bytes(h, bpp);
    if (src->bits.size() < inStride * h || static_cast<unsigned long long>(outStride) * w > kMaxBits) return FALSE;

    out->info = src->info;
    out->info.width = static_cast<LONG>(h);
    out->info.height = static_cast<LONG>(w);
    std::swap(out->info.xPelsPerMeter, out->info.yPelsPerMeter);
    // Pixel values are moved unchanged, so a bit-field bitmap has to keep its type for its masks
    // to go on applying.
    if (out->info.compression != JF_BI_BITFIELDS) out->info.compression = JF_BI_RGB;
    out->info.sizeImage = 0;
    std::memcpy(out->colours, src->colours, sizeof out->colours);
    try {
        out->bits.assign(outStride * w, 0);
    } catch (const std::bad_alloc &) {
        return FALSE;
    }
    // The destination is bottom-up.  A pixel of image row r (from the top)
    // and column c goes, turned by 90 degrees, to image row w - 1 - c and
    // column r; turned by 270, to image row c and column h - 1 - r.
    for (ULONG y = 0; y < h; ++y) {
        const BYTE *in = src->bits.data() + y * inStride;
        const ULONG r = topDown ? y : h - 1 - y;
        for (ULONG x = 0; x < w; ++x) {
            const ULONG v = get_pixel(in, x, bpp);
            const ULONG outRow = by90 ? x : w - 1 - x;  // memory row of a bottom-up image
            const ULONG outCol = by90 ? r : h - 1 - r;
            set_pixel(out->bits.data() + outRow * outStride, outCol, bpp, v);
        }
    }
    return TRUE;
}
