// The two row codings of tiled bitmap bodies.  Both code a tile row
// against the row above it in the same tile, so flat areas and vertical
// edges cost almost nothing.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Byte shuffles are asked of the processor at run time: the build
// assumes only what every 64-bit x86 has.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define JF_SPLIT_SSSE3 1
#else
#define JF_SPLIT_SSSE3 0
#endif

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
constexpr size_t kDEWords = kMaxDEValues / 64;
// Rows are classified 64 values at a time, the last word whole.
static_assert(kMaxDEValues % 64 == 0);

// One bit per coded value, value j at bit j % 64 of word j / 64; bits
// past the row are 0 (and the word after its last), so "the next value"
// tests need no bounds of their own.
using DEBits = uint64_t[kDEWords + 1];

// Bits of the values that are 0 and of those that fit a nibble (0 to 7,
// 248 to 255), 64 values at a time: the op rules look at up to four
// values ahead, and asking them per value and per op is what made the
// coding slow.
void classify(const BYTE *v, size_t n, DEBits zero, DEBits fits)
{
    const size_t words = (n + 63) / 64;
    for (size_t w = 0; w < words; ++w) {
        uint64_t z = 0, f = 0;
#if defined(__SSE2__)
        const __m128i none = _mm_setzero_si128();
        const __m128i eight = _mm_set1_epi8(8);
        const __m128i high = _mm_set1_epi8(char(0xF0));
        for (int q = 0; q < 4; ++q) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + 64 * w + 16 * q));
            const uint64_t zq = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, none)));
            const __m128i shifted = _mm_and_si128(_mm_add_epi8(x, eight), high);
            const uint64_t fq = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(shifted, none)));
            z |= zq << (16 * q);
            f |= fq << (16 * q);
        }
#else
        for (int b = 0; b < 64; ++b) {
            const BYTE x = v[64 * w + b];
            z |= uint64_t(x == 0) << b;
            f |= uint64_t(BYTE(x + 8) < 16) << b;
        }
#endif
        zero[w] = z;
        fits[w] = f;
    }
    if (n % 64) {
        const uint64_t inside = (uint64_t(1) << (n % 64)) - 1;
        zero[words - 1] &= inside;
        fits[words - 1] &= inside;
    }
    zero[words] = fits[words] = 0;
}

// Bit j of the result is bit j + k of `m` (k 1 to 63).
uint64_t ahead(const DEBits m, size_t w, unsigned k)
{
    return m[w] >> k | m[w + 1] << (64 - k);
}

bool bitAt(const DEBits m, size_t j)
{
    return (m[j / 64] >> (j % 64)) & 1;
}

// The first j in [from, limit) whose bit is set, else limit.
size_t findFrom(const DEBits m, size_t from, size_t limit)
{
    if (from >= limit)
        return limit;
    size_t w = from / 64;
    uint64_t bits = m[w] & (~uint64_t(0) << (from % 64));
    for (;;) {
        if (bits) {
            const size_t j = 64 * w + size_t(std::countr_zero(bits));
            return j < limit ? j : limit;
        }
        if (64 * ++w >= limit)
            return limit;
        bits = m[w];
    }
}

#if JF_SPLIT_SSSE3
// Shuffle controls between 16 pixels of 3 bytes (48 bytes, three
// registers) and their three planes (16 bytes each): lane i of plane k
// is byte 3i + k, lane 3i + k - 16r of register r when that lies in it;
// -1 puts a zero.
struct Picks {
    alignas(16) signed char lane[3][3][16];
};

constexpr Picks splitPicks()  // [plane][register][plane lane]
{
    Picks t{};
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 16; ++i) {
                const int at = 3 * i + k - 16 * r;
                t.lane[k][r][i] = static_cast<signed char>(at >= 0 && at < 16 ? at : -1);
            }
    return t;
}

constexpr Picks joinPicks()  // [register][plane][register lane]
{
    Picks t{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 16; ++j) {
                const int at = 16 * r + j;
                t.lane[r][k][j] = static_cast<signed char>(at % 3 == k ? at / 3 : -1);
            }
    return t;
}

constexpr Picks kSplitPicks = splitPicks();
constexpr Picks kJoinPicks = joinPicks();

bool haveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

// Pixels `from` to `pixels` of 3 bytes, less the reference row's when
// there is one, into a plane for each byte.
void splitPlanesScalar(const BYTE *row, const BYTE *ref, size_t from, size_t pixels, BYTE *plane0, BYTE *plane1,
                       BYTE *plane2)
{
    for (size_t x = from; x < pixels; ++x) {
        const BYTE *p = row + 3 * x;
        const BYTE *q = ref ? ref + 3 * x : nullptr;
        plane0[x] = BYTE(q ? p[0] - q[0] : p[0]);
        plane1[x] = BYTE(q ? p[1] - q[1] : p[1]);
        plane2[x] = BYTE(q ? p[2] - q[2] : p[2]);
    }
}

#if JF_SPLIT_SSSE3
// Sixteen pixels at a time, with byte shuffles: picking every third byte
// one at a time is the costliest step of the coding otherwise.
__attribute__((target("ssse3"))) size_t splitPlanesSsse3(const BYTE *row, const BYTE *ref, size_t pixels,
                                                         BYTE *plane0, BYTE *plane1, BYTE *plane2)
{
    BYTE *const out[3] = {plane0, plane1, plane2};
    size_t x = 0;
    for (; x + 16 <= pixels; x += 16) {
        __m128i in[3];
        for (int r = 0; r < 3; ++r) {
            in[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 3 * x + 16 * r));
            if (ref)
                in[r] = _mm_sub_epi8(in[r], _mm_loadu_si128(reinterpret_cast<const __m128i *>(ref + 3 * x + 16 * r)));
        }
        for (int k = 0; k < 3; ++k) {
            __m128i p = _mm_setzero_si128();
            for (int r = 0; r < 3; ++r)
                p = _mm_or_si128(p, _mm_shuffle_epi8(in[r], _mm_load_si128(reinterpret_cast<const __m128i *>(kSplitPicks.lane[k][r]))));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out[k] + x), p);
        }
    }
    return x;
}
#endif

// The three planes one after the other at `d`: byte 0 first, or byte 2
// first with `redFirst`.
void splitPlanes(const BYTE *row, const BYTE *ref, size_t pixels, BOOL redFirst, BYTE *d)
{
    BYTE *plane0 = d, *plane1 = d + pixels, *plane2 = d + 2 * pixels;
    if (redFirst)
        std::swap(plane0, plane2);
    size_t done = 0;
#if JF_SPLIT_SSSE3
    if (haveSsse3())
        done = splitPlanesSsse3(row, ref, pixels, plane0, plane1, plane2);
#endif
    splitPlanesScalar(row, ref, done, pixels, plane0, plane1, plane2);
}

#if JF_SPLIT_SSSE3
__attribute__((target("ssse3"))) size_t joinPlanesSsse3(const BYTE *planes, size_t pixels, BYTE *dib)
{
    size_t x = 0;
    for (; x + 16 <= pixels; x += 16) {
        __m128i in[3];
        for (int k = 0; k < 3; ++k)
            in[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(planes + k * pixels + x));
        for (int r = 0; r < 3; ++r) {
            __m128i p = _mm_setzero_si128();
            for (int k = 0; k < 3; ++k)
                p = _mm_or_si128(p, _mm_shuffle_epi8(in[k], _mm_load_si128(reinterpret_cast<const __m128i *>(kJoinPicks.lane[r][k]))));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dib + 3 * x + 16 * r), p);
        }
    }
    return x;
}
#endif

}  // namespace

void jfJoinPlanes(const BYTE *planes, size_t pixels, BYTE *dib)
{
    size_t x = 0;
#if JF_SPLIT_SSSE3
    if (haveSsse3())
        x = joinPlanesSsse3(planes, pixels, dib);
#endif
    for (; x < pixels; ++x) {
        dib[3 * x] = planes[x];
        dib[3 * x + 1] = planes[pixels + x];
        dib[3 * x + 2] = planes[2 * pixels + x];
    }
}

size_t jfScanDEBound(size_t n)
{
    return 2 * n + 2;
}

size_t jfEncodeScanDE(const BYTE *row, const BYTE *ref, size_t pixels, BOOL redFirst, BYTE *out)
{
    if (pixels > JF_TILE)
        return 0;
    const size_t n = pixels * 3;
    // The planes of differences to the reference row, one after the
    // other, then each value as the change from the value before it (one
    // running value across the planes, from 0).
    alignas(16) BYTE planes[1 + kMaxDEValues];
    planes[0] = 0;
    BYTE *d = planes + 1;
    splitPlanes(row, ref, pixels, redFirst, d);
    alignas(16) BYTE v[kMaxDEValues];
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + k));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(planes + k));
        _mm_store_si128(reinterpret_cast<__m128i *>(v + k), _mm_sub_epi8(now, before));
    }
#endif
    for (; k < n; ++k)
        v[k] = BYTE(d[k] - planes[k]);
    // The last word is classified whole; what lies past the row is masked.
    std::memset(v + n, 0, (n + 63) / 64 * 64 - n);

    DEBits zero, fits;
    classify(v, n, zero, fits);
    // Where each kind of op stops: a nibble run before a value that does
    // not fit or three zeros; a literal run before two zeros or four
    // values that fit; a zero run at the first value that is not 0.
    DEBits nibbleStop, literalStop, nonZero;
    for (size_t w = 0; w < (n + 63) / 64; ++w) {
        const uint64_t z1 = ahead(zero, w, 1), z2 = ahead(zero, w, 2);
        const uint64_t f1 = ahead(fits, w, 1), f2 = ahead(fits, w, 2), f3 = ahead(fits, w, 3);
        nibbleStop[w] = ~fits[w] | (zero[w] & z1 & z2);
        literalStop[w] = (zero[w] & z1) | (fits[w] & f1 & f2 & f3);
        nonZero[w] = ~zero[w];
    }

    size_t o = 0;
    size_t i = 0;
    while (i < n) {
        if (bitAt(zero, i) && (i + 1 == n || bitAt(zero, i + 1))) {
            const size_t j = findFrom(nonZero, i, n);
            const size_t z = j - i;
            const size_t full = (z - 1) / 64;
            if (full) {
                std::memset(out + o, 0xFF, full);
                o += full;
            }
            out[o++] = BYTE(0xC0 | (z - full * 64 - 1));
            i = j;
        } else if (bitAt(fits, i)) {
            const size_t j = findFrom(nibbleStop, i + 1, std::min(n, i + 64));
            const size_t len = j - i;
            if (len == 1 && j < n) {
                out[o++] = BYTE(0x80 | (v[i] & 0x0F));
            } else {
                out[o++] = BYTE(0x40 | (len - 1));
                size_t t = 0;
                for (; t + 1 < len; t += 2)
                    out[o++] = BYTE((v[i + t] & 0x0F) | v[i + t + 1] << 4);
                if (t < len)
                    out[o++] = BYTE(v[i + t] & 0x0F);
            }
            i = j;
        } else {
            const size_t j = findFrom(literalStop, i + 1, std::min(n, i + 64));
            const size_t len = j - i;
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
#if defined(__SSE2__)
    // Sixteen coded values at a time: their running sums (four shifted
    // adds) on top of the sum so far, added to the reference bytes.
    auto addSixteen = [&](__m128i values) {
        values = _mm_add_epi8(values, _mm_slli_si128(values, 1));
        values = _mm_add_epi8(values, _mm_slli_si128(values, 2));
        values = _mm_add_epi8(values, _mm_slli_si128(values, 4));
        values = _mm_add_epi8(values, _mm_slli_si128(values, 8));
        values = _mm_add_epi8(values, _mm_set1_epi8(char(s)));
        auto *at = reinterpret_cast<__m128i *>(planes + k);
        _mm_storeu_si128(at, _mm_add_epi8(_mm_loadu_si128(at), values));
        s = BYTE(_mm_extract_epi16(values, 7) >> 8);
        k += 16;
    };
    const __m128i nibble = _mm_set1_epi8(0x0F), eight = _mm_set1_epi8(8);
#endif
    while (k < n) {
        if (p >= avail)
            return FALSE;
        BYTE op = in[p++];
        size_t len = size_t(op & 0x3F) + 1;
        switch (op >> 6) {
        case 0: {
            if (len > n - k || len > avail - p)
                return FALSE;
            size_t t = 0;
#if defined(__SSE2__)
            for (; t + 16 <= len; t += 16, p += 16)
                addSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + p)));
#endif
            for (; t < len; ++t) {
                s = BYTE(s + in[p++]);
                planes[k++] += s;
            }
            break;
        }
        case 1: {
            size_t bytes = (len + 1) / 2;
            if (len > n - k || bytes > avail - p)
                return FALSE;
            // Two values a byte, low nibble first, each signed.
            size_t t = 0;
#if defined(__SSE2__)
            for (; t + 16 <= len; t += 16, p += 8) {
                const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + p));
                const __m128i low = _mm_and_si128(packed, nibble);
                const __m128i high = _mm_and_si128(_mm_srli_epi16(packed, 4), nibble);
                const __m128i values = _mm_unpacklo_epi8(low, high);
                addSixteen(_mm_sub_epi8(_mm_xor_si128(values, eight), eight));
            }
#endif
            for (; t + 1 < len; t += 2) {
                const BYTE b = in[p++];
                s = BYTE(s + ((b & 0x0F) ^ 8) - 8);
                planes[k++] += s;
                s = BYTE(s + ((b >> 4) ^ 8) - 8);
                planes[k++] += s;
            }
            if (t < len) {
                s = BYTE(s + ((in[p++] & 0x0F) ^ 8) - 8);
                planes[k++] += s;
            }
            break;
        }
        case 2:
            if (op & 0x30)
                return FALSE;
            s = BYTE(s + ((op & 0x0F) ^ 8) - 8);
            planes[k++] += s;
            break;
        default: {
            if (len > n - k)
                return FALSE;
            // The sum stays: bytes equal to their reference stay as they
            // are, which is most of a flat area.
            size_t t = 0;
            if (s == 0) {
                k += len;
                break;
            }
#if defined(__SSE2__)
            const __m128i sum = _mm_set1_epi8(char(s));
            for (; t + 16 <= len; t += 16, k += 16) {
                auto *at = reinterpret_cast<__m128i *>(planes + k);
                _mm_storeu_si128(at, _mm_add_epi8(_mm_loadu_si128(at), sum));
            }
#endif
            for (; t < len; ++t)
                planes[k++] += s;
            break;
        }
        }
    }
    *used = p;
    return TRUE;
}
