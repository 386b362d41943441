// Writes the glyph-set tables of the font resource module: for each
// printer symbol set, the table that maps Unicode to the printer's codes,
// in the self-relative layout the PCL core reads from resource type 263.
//
// Layout (little-endian):
//   0  u32 kind (0: single-byte)      4  u16 0, u16 0
//   8  u32 size of the table          12 u16 character-set entries (1), u16 0
//   16 u32 mask low                   20 u32 mask high
//   24 u16 text parsing method (0)    26 u16 number of ranges
//   28 u32 offset of the ranges       32 u16 number of glyphs, u16 0
//   36 u32 0 (merged tables' glyphs)  40 u32 0 (double-byte codes)
//   44 u32 offset of the printer codes (u8 per glyph)
//   48 u32 offset of the character-set entries   52 u32 0
// then the ranges {u16 first, u16 last, u16 glyph of first}, ascending;
// the character-set entries {char designator[6], u16 symbol-set value,
// u32 mask low, u32 mask high}; the printer codes; zero padding to 4.
//
// Usage: gen_glyphset <folder>; writes one file per table there.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The character set the PCL core treats as the default.
constexpr uint32_t kDefaultMaskLow = 0x05803816;
constexpr uint32_t kDefaultMaskHigh = 0x08000000;

// Windows code page 1252, bytes 0x80 to 0x9F (0 where the page has no
// character); 0xA0 to 0xFF are U+00A0 to U+00FF and 0x20 to 0x7E are
// ASCII.
constexpr uint16_t kCp1252Block80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

struct SymbolSet {
    const char *file;
    const char *designator;  // the PCL symbol-set designator, "19U"
    uint32_t maskLow, maskHigh;
    std::vector<std::pair<uint16_t, uint8_t>> map;  // Unicode -> printer code
};

// Windows 3.1 Latin 1: the printer's codes are the code page's bytes.
SymbolSet WindowsLatin1() {
    SymbolSet s{"glyphset_19u.bin", "19U", kDefaultMaskLow, kDefaultMaskHigh, {}};
    for (unsigned b = 0x20; b < 0x7F; ++b) s.map.emplace_back(b, b);
    for (unsigned b = 0x80; b < 0xA0; ++b)
        if (kCp1252Block80[b - 0x80]) s.map.emplace_back(kCp1252Block80[b - 0x80], b);
    for (unsigned b = 0xA0; b <= 0xFF; ++b) s.map.emplace_back(b, b);
    return s;
}

// Number x 32 + letter - 64: "19U" is 629.
uint16_t SymbolSetValue(const char *designator) {
    unsigned n = 0;
    const char *p = designator;
    while (*p >= '0' && *p <= '9') n = n * 10 + static_cast<unsigned>(*p++ - '0');
    return static_cast<uint16_t>(n * 32 + static_cast<unsigned>(*p) - 64);
}

void Put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t Get16(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

bool Fail(const char *what, const char *table) {
    std::fprintf(stderr, "gen_glyphset: %s: %s\n", table, what);
    return false;
}

bool Build(SymbolSet s, std::vector<uint8_t> &out) {
    // Glyphs are numbered in Unicode order; ranges are runs of consecutive
    // code points.
    std::sort(s.map.begin(), s.map.end());
    for (size_t i = 1; i < s.map.size(); ++i)
        if (s.map[i].first == s.map[i - 1].first) return Fail("a character is mapped twice", s.file);
    struct Range {
        uint16_t first, last, glyph;
    };
    std::vector<Range> ranges;
    for (size_t g = 0; g < s.map.size(); ++g) {
        uint16_t u = s.map[g].first;
        if (!ranges.empty() && ranges.back().last + 1 == u)
            ranges.back().last = u;
        else
            ranges.push_back({u, u, static_cast<uint16_t>(g)});
    }
    if (s.map.size() > 0xFFFF || std::strlen(s.designator) > 5) return Fail("too large", s.file);

    const size_t header = 56;
    const size_t rangesAt = header;
    const size_t entriesAt = Align4(rangesAt + ranges.size() * 6);
    const size_t codesAt = entriesAt + 16;
    const size_t size = Align4(codesAt + s.map.size());
    out.assign(size, 0);
    Put32(out, 0, 0);
    Put32(out, 8, static_cast<uint32_t>(size));
    Put16(out, 12, 1);
    Put32(out, 16, s.maskLow);
    Put32(out, 20, s.maskHigh);
    Put16(out, 26, static_cast<uint16_t>(ranges.size()));
    Put32(out, 28, static_cast<uint32_t>(rangesAt));
    Put16(out, 32, static_cast<uint16_t>(s.map.size()));
    Put32(out, 44, static_cast<uint32_t>(codesAt));
    Put32(out, 48, static_cast<uint32_t>(entriesAt));
    for (size_t i = 0; i < ranges.size(); ++i) {
        Put16(out, rangesAt + 6 * i, ranges[i].first);
        Put16(out, rangesAt + 6 * i + 2, ranges[i].last);
        Put16(out, rangesAt + 6 * i + 4, ranges[i].glyph);
    }
    std::memcpy(&out[entriesAt], s.designator, std::strlen(s.designator));
    Put16(out, entriesAt + 6, SymbolSetValue(s.designator));
    Put32(out, entriesAt + 8, s.maskLow);
    Put32(out, entriesAt + 12, s.maskHigh);
    for (size_t g = 0; g < s.map.size(); ++g) out[codesAt + g] = s.map[g].second;

    // Read the table back as the core does and compare with the map.
    if (Get32(out, 8) != out.size()) return Fail("size field", s.file);
    size_t nRanges = Get16(out, 26), nGlyphs = Get16(out, 32);
    size_t seen = 0;
    uint32_t prevLast = 0;
    for (size_t i = 0; i < nRanges; ++i) {
        size_t at = Get32(out, 28) + 6 * i;
        uint16_t first = Get16(out, at), last = Get16(out, at + 2), glyph = Get16(out, at + 4);
        if (first > last || (i && first <= prevLast) || glyph != seen || size_t{glyph} + (last - first) >= nGlyphs)
            return Fail("ranges", s.file);
        for (uint32_t u = first; u <= last; ++u, ++seen) {
            const auto &m = s.map[seen];
            if (m.first != u || out[Get32(out, 44) + seen] != m.second) return Fail("codes", s.file);
        }
        prevLast = last;
    }
    if (seen != nGlyphs) return Fail("glyph count", s.file);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_glyphset <output folder>\n");
        return 2;
    }
    for (const SymbolSet &s : {WindowsLatin1()}) {
        std::vector<uint8_t> table;
        if (!Build(s, table)) return 1;
        std::string path = std::string(argv[1]) + "/" + s.file;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(table.data(), 1, table.size(), f) != table.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "gen_glyphset: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
