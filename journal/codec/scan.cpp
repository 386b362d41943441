// The two row codings of tiled bitmap bodies.  Both code a tile row
// against the row above it in the same tile, so flat areas and vertical
// edges cost almost nothing.
#include <cstdint>
#include <cstring>

#include "journal/codec/bitmap.h"

// ---------------------------------------------------------------------------
// Scan RLE (1, 4 and 8 bpp): the row XOR-ed with the reference row, in
// literal runs of 1-128 bytes (header 0..127) and repeat runs of 3-129
// bytes (header -2..-128).

size_t jfScanRLEBound(size_t n)
{
    return n + n / 128 + 2;
}

size_t jfEncodeScanRLE(const BYTE *row, const BYTE *ref, size_t n, BYTE *out)
{
    auto at = [&](size_t i) { return BYTE(ref ? row[i] ^ ref[i] : row[i]); };
    auto repeatStarts = [&](size_t i) { return i + 2 < n && at(i) == at(i + 1) && at(i) == at(i + 2); };
    size_t o = 0;
    size_t i = 0;
    while (i < n) {
        if (repeatStarts(i)) {
            BYTE c = at(i);
            size_t len = 3;
            while (len < 129 && i + len < n && at(i + len) == c)
                ++len;
            out[o++] = BYTE(int8_t(1 - int(len)));
            out[o++] = c;
            i += len;
        } else {
            size_t header = o++;
            size_t len = 0;
            do {
                out[o++] = at(i++);
                ++len;
            } while (i < n && len < 128 && !repeatStarts(i));
            out[header] = BYTE(len - 1);
        }
    }
    return o;
}

BOOL ReadTileScanRLE(const BYTE *in, size_t avail, BYTE *row, size_t n, size_t *used)
{
    size_t p = 0;
    size_t i = 0;
    while (i < n) {
        if (p >= avail)
            return FALSE;
        int header = int8_t(in[p++]);
        if (header < 0) {
            size_t len = size_t(1 - header);
            if (p >= avail || len > n - i)
                return FALSE;
            BYTE c = in[p++];
            for (size_t k = 0; k < len; ++k)
                row[i++] ^= c;
        } else {
            size_t len = size_t(header) + 1;
            if (len > n - i || len > avail - p)
                return FALSE;
            for (size_t k = 0; k < len; ++k)
                row[i++] ^= in[p++];
        }
    }
    *used = p;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Scan DE (24 bpp): three byte planes, each byte as the change of its
// difference to the reference byte against the previous byte's (one
// running value across the planes), in ops of literal bytes, packed
// 4-bit values, single 4-bit values and zero runs.

namespace {

constexpr size_t kMaxDEValues = 3 * JF_TILE;

bool fits(BYTE v)
{
    return v <= 7 || v >= 248;
}

bool zeros3(const BYTE *v, size_t j, size_t n)
{
    return j + 2 < n && v[j] == 0 && v[j + 1] == 0 && v[j + 2] == 0;
}

}  // namespace

size_t jfScanDEBound(size_t n)
{
    return 2 * n + 2;
}

size_t jfEncodeScanDE(const BYTE *row, const BYTE *ref, size_t pixels, BOOL redFirst, BYTE *out)
{
    if (pixels > JF_TILE)
        return 0;
    BYTE v[kMaxDEValues];
    const size_t n = pixels * 3;
    BYTE r = 0;
    size_t k = 0;
    for (int p = 0; p < 3; ++p) {
        int b = redFirst ? 2 - p : p;
        for (size_t x = 0; x < pixels; ++x) {
            BYTE d = BYTE(ref ? row[3 * x + b] - ref[3 * x + b] : row[3 * x + b]);
            v[k++] = BYTE(d - r);
            r = d;
        }
    }

    size_t o = 0;
    size_t i = 0;
    while (i < n) {
        if (v[i] == 0 && (i + 1 == n || v[i + 1] == 0)) {
            size_t j = i;
            while (j < n && v[j] == 0)
                ++j;
            size_t z = j - i;
            size_t full = (z - 1) / 64;
            for (size_t f = 0; f < full; ++f)
                out[o++] = 0xFF;
            out[o++] = BYTE(0xC0 | (z - full * 64 - 1));
            i = j;
        } else if (fits(v[i])) {
            size_t j = i + 1;
            while (j < n && j - i < 64 && fits(v[j]) && !zeros3(v, j, n))
                ++j;
            size_t len = j - i;
            if (len == 1 && j < n) {
                out[o++] = BYTE(0x80 | (v[i] & 0x0F));
            } else {
                out[o++] = BYTE(0x40 | (len - 1));
                for (size_t t = 0; t < len; t += 2) {
                    BYTE lo = v[i + t] & 0x0F;
                    BYTE hi = t + 1 < len ? BYTE(v[i + t + 1] & 0x0F) : 0;
                    out[o++] = BYTE(lo | hi << 4);
                }
            }
            i = j;
        } else {
            size_t j = i + 1;
            while (j < n && j - i < 64) {
                if (fits(v[j])) {
                    if (v[j] == 0 && j + 1 < n && v[j + 1] == 0)
                        break;
                    if (j + 3 < n && fits(v[j + 1]) && fits(v[j + 2]) && fits(v[j + 3]))
                        break;
                }
                ++j;
            }
            size_t len = j - i;
            out[o++] = BYTE(len - 1);
            std::memcpy(out + o, v + i, len);
            o += len;
            i = j;
        }
    }
    return o;
}

BOOL ReadTileScanDE(const BYTE *in, size_t avail, BYTE *planes, size_t pixels, size_t *used)
{
    const size_t n = pixels * 3;
    size_t p = 0;
    size_t k = 0;
    BYTE s = 0;
    while (k < n) {
        if (p >= avail)
            return FALSE;
        BYTE op = in[p++];
        size_t len = size_t(op & 0x3F) + 1;
        switch (op >> 6) {
        case 0:
            if (len > n - k || len > avail - p)
                return FALSE;
            for (size_t t = 0; t < len; ++t) {
                s = BYTE(s + in[p++]);
                planes[k++] += s;
            }
            break;
        case 1: {
            size_t bytes = (len + 1) / 2;
            if (len > n - k || bytes > avail - p)
                return FALSE;
            for (size_t t = 0; t < len; ++t) {
                int nib = (in[p + t / 2] >> (4 * (t & 1))) & 0x0F;
                s = BYTE(s + (nib ^ 8) - 8);
                planes[k++] += s;
            }
            p += bytes;
            break;
        }
        case 2:
            if (op & 0x30)
                return FALSE;
            s = BYTE(s + ((op & 0x0F) ^ 8) - 8);
            planes[k++] += s;
            break;
        default:
            if (len > n - k)
                return FALSE;
            for (size_t t = 0; t < len; ++t)
                planes[k++] += s;
            break;
        }
    }
    *used = p;
    return TRUE;
}
