// Compressed character data of bitmap soft fonts (class 2): per group of
// equal rows a repeat count, then the row as run lengths of alternating
// colours, white first.
#include <array>
#include <cstring>

#include "softfont/softfont.h"

namespace pcl {
namespace {

// The runs of equal bits in one byte, from the high bit down.
struct ByteRuns {
    BYTE count;
    BYTE firstBlack;  // colour of the first run
    BYTE lengths[8];
};

constexpr std::array<ByteRuns, 256> MakeRunTable() {
    std::array<ByteRuns, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        ByteRuns r{};
        r.firstBlack = static_cast<BYTE>(v >> 7);
        unsigned colour = v >> 7;
        BYTE length = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned b = (v >> bit) & 1;
            if (b != colour) {
                r.lengths[r.count++] = length;
                colour = b;
                length = 0;
            }
            ++length;
        }
        r.lengths[r.count++] = length;
        table[v] = r;
    }
    return table;
}

constexpr std::array<ByteRuns, 256> kRuns = MakeRunTable();

// The valid bits of a row's last byte, by width mod 8.
constexpr BYTE kLastByteMask[8] = {0xFF, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

// Output that fails once it would reach the end of its buffer.
struct Out {
    BYTE *data;
    DWORD capacity;
    DWORD used = 0;
    bool ok = true;

    void Put(BYTE b) {
        if (used + 1 >= capacity) {
            ok = false;
            return;
        }
        data[used++] = b;
    }
    // A run longer than a byte holds goes out as 255, an empty run of the
    // other colour, and the rest.
    void Run(DWORD length) {
        while (ok && length > 255) {
            Put(255);
            Put(0);
            length -= 255;
        }
        Put(static_cast<BYTE>(length));
    }
};

const BYTE *Row(const GLYPHBITMAP &bm, LONG row) {
    return bm.bits + static_cast<size_t>(row) * static_cast<size_t>(bm.stride);
}

bool RowsEqual(const GLYPHBITMAP &bm, LONG a, LONG b) {
    const DWORD whole = static_cast<DWORD>(bm.width) / 8;
    const BYTE *ra = Row(bm, a);
    const BYTE *rb = Row(bm, b);
    if (std::memcmp(ra, rb, whole) != 0)
        return false;
    const DWORD rest = static_cast<DWORD>(bm.width) % 8;
    return rest == 0 || ((ra[whole] ^ rb[whole]) & kLastByteMask[rest]) == 0;
}

void EncodeRow(const GLYPHBITMAP &bm, LONG row, Out &out) {
    const BYTE *p = Row(bm, row);
    const DWORD width = static_cast<DWORD>(bm.width);
    unsigned colour = 0;  // white
    DWORD length = 0;
    auto add = [&](unsigned c, DWORD n) {
        if (c == colour) {
            length += n;
            return;
        }
        out.Run(length);
        colour = c;
        length = n;
    };
    const DWORD whole = width / 8;
    for (DWORD i = 0; i < whole && out.ok; ++i) {
        const ByteRuns &r = kRuns[p[i]];
        unsigned c = r.firstBlack;
        for (BYTE k = 0; k < r.count; ++k, c ^= 1)
            add(c, r.lengths[k]);
    }
    for (DWORD bit = 0; bit < width % 8; ++bit)
        add((p[whole] >> (7 - bit)) & 1, 1);
    out.Run(length);
}

bool Describable(const GLYPHBITMAP &bm) {
    return bm.bitsPerPixel == 1 && bm.planes == 1 && bm.width > 0 && bm.height > 0 &&
           bm.bits != nullptr && bm.stride >= (bm.width + 7) / 8;
}

}  // namespace

DWORD CountRepeatedRows(const GLYPHBITMAP &bitmap, LONG row) {
    if (!Describable(bitmap) || row < 0 || row >= bitmap.height)
        return 0;
    DWORD count = 0;
    for (LONG r = row + 1; r < bitmap.height && count < 255 && RowsEqual(bitmap, row, r); ++r)
        ++count;
    return count;
}

DWORD CompressGlyphBitmap(const GLYPHBITMAP &bitmap, BYTE *out, DWORD capacity) {
    if (!Describable(bitmap) || out == nullptr)
        return 0;
    Out o{out, capacity};
    for (LONG r = 0; r < bitmap.height && o.ok;) {
        const DWORD k = CountRepeatedRows(bitmap, r);
        o.Put(static_cast<BYTE>(k));
        EncodeRow(bitmap, r, o);
        r += static_cast<LONG>(k) + 1;
    }
    return o.ok ? o.used : 0;
}

}  // namespace pcl
