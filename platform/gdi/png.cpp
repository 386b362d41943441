// Pictures of bitmaps as PNG files, so that a person can look at what a
// memory DC drew: 8-bit RGB, every row filtered by its left neighbour,
// one zlib stream.
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "internal.h"

namespace plat::gdi {

namespace {

// Turns a bitmap into a PNG in two stages. SaveBitmapPng reads the pixels through a temporary DC
// and writes the finished bytes to disk, while EncodePng works on memory alone: it filters the
// rows, compresses them and wraps the result in chunks. PNG stores its integers with the high byte
// first, whatever the machine's own order.
void Put32(std::vector<BYTE> &out, uint32_t v) {
    out.push_back(static_cast<BYTE>(v >> 24));
    out.push_back(static_cast<BYTE>(v >> 16));
    out.push_back(static_cast<BYTE>(v >> 8));
    out.push_back(static_cast<BYTE>(v));
}

void Chunk(std::vector<BYTE> &out, const char type[4], const BYTE *data, size_t size) {
    Put32(out, static_cast<uint32_t>(size));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length is written. An empty IEND chunk still has a checksum, over its four type bytes.
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size)
        out.insert(out.end(), data, data + size);
    Put32(out, static_cast<uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(size + 4))));
}

}  // namespace

bool EncodePng(LONG cx, LONG cy, const uint32_t *pixels, std::vector<BYTE> &out) {
    out.clear();
    // At the limit of 16384 on each side the raw data is 49153 * 16384 = 805,322,752 bytes, which
    // still fits zlib's 32-bit sizes.
    if (cx <= 0 || cy <= 0 || cx > 0x4000 || cy > 0x4000 || !pixels)
        return false;
    // Each row: its filter byte (1, the difference from the pixel to the
    // left), then red, green and blue.
    const size_t stride = size_t(cx) * 3 + 1;
    std::vector<BYTE> raw(stride * size_t(cy));
    for (LONG y = 0; y < cy; ++y) {
        BYTE *row = raw.data() + stride * size_t(y);
        row[0] = 1;
        // The pixel to the left of a row's first one counts as zero, so this starts afresh on
        // every row.
        BYTE prev[3] = {0, 0, 0};
        for (LONG x = 0; x < cx; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(cx) + size_t(x)];
            const BYTE rgb[3] = {static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p)};
            for (int c = 0; c < 3; ++c) {
                // The difference wraps modulo 256: going from 250 to 4 stores 10, and a decoder
                // gets 4 back from 250 + 10.
                row[1 + size_t(x) * 3 + size_t(c)] = static_cast<BYTE>(rgb[c] - prev[c]);
                prev[c] = rgb[c];
            }
        }
    }
    // On the way into compress2 packed is the buffer's capacity, on the way out the real length.
    // The buffer is not shrunk, so the chunk must use packed and not idat.size().
    uLongf packed = compressBound(static_cast<uLong>(raw.size()));
    std::vector<BYTE> idat(packed);
    if (compress2(idat.data(), &packed, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        return false;
    static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.assign(kSignature, kSignature + 8);
    std::vector<BYTE> header;
    Put32(header, static_cast<uint32_t>(cx));
    Put32(header, static_cast<uint32_t>(cy));
    const BYTE rest[5] = {8, 2, 0, 0, 0};   // depth, RGB, deflate, filtering, no interlace
    header.insert(header.end(), rest, rest + 5);
    Chunk(out, "IHDR", header.data(), header.size());
    Chunk(out, "IDAT", idat.data(), packed);
    Chunk(out, "IEND", nullptr, 0);
    return true;
}

BOOL SaveBitmapPng(HBITMAP bitmap, const std::string &path) {
    BITMAP bm{};
    if (!GetObjectW(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BITMAPINFO bi{};
    // The negative height asks for rows from the top down, the order EncodePng expects. At 32 bits
    // a pixel the rows need no padding.
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> pixels(size_t(bm.bmWidth) * size_t(bm.bmHeight));
    HDC dc = CreateCompatibleDC(nullptr);
    const int lines = dc ? GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &bi,
                                     DIB_RGB_COLORS)
                         : 0;
    if (dc)
        DeleteDC(dc);
    std::vector<BYTE> png;
    // Fewer lines than asked for count as failure, so no partly read picture is written.
    if (lines != bm.bmHeight || !EncodePng(bm.bmWidth, bm.bmHeight, pixels.data(), png)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // Closing comes first in the test so that it happens even after a short write. Buffered data
    // may only fail to reach the disk at this point, so its result counts too.
    if (std::fclose(f) != 0 || !written) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

}  // namespace plat::gdi
