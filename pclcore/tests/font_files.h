// TrueType files read and changed by the tests themselves: a table's
// bytes, a glyph's glyf data, a table moved, a face renamed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pcl_reader.h"
#include "plat/types.h"

namespace ttfile {

inline uint32_t Be32(const BYTE *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
inline unsigned Be16(const BYTE *p) { return unsigned{p[0]} << 8 | p[1]; }

// The bytes of a table of a font file.
inline std::string Table(const BYTE *file, const char *tag) {
    const unsigned n = Be16(file + 4);
    for (unsigned i = 0; i < n; ++i) {
        const BYTE *e = file + 12 + 16 * i;
        if (std::memcmp(e, tag, 4) == 0)
            return std::string(reinterpret_cast<const char *>(file) + Be32(e + 8), Be32(e + 12));
    }
    return {};
}

// Points the directory entry of a table at `offset` with `length`; the
// entry's old offset and length.
inline std::pair<uint32_t, uint32_t> SetTable(std::vector<BYTE> &file, const char *tag, uint32_t offset,
                                              uint32_t length) {
    const unsigned n = Be16(file.data() + 4);
    for (unsigned i = 0; i < n; ++i) {
        BYTE *e = file.data() + 12 + 16 * i;
        if (std::memcmp(e, tag, 4) != 0)
            continue;
        const std::pair<uint32_t, uint32_t> old{Be32(e + 8), Be32(e + 12)};
        for (int k = 0; k < 4; ++k) {
            e[8 + k] = static_cast<BYTE>(offset >> (24 - 8 * k));
            e[12 + k] = static_cast<BYTE>(length >> (24 - 8 * k));
        }
        return old;
    }
    return {0, 0};
}

// The glyf data of a glyph.
inline std::string GlyfData(const BYTE *file, unsigned glyph) {
    const std::string head = Table(file, "head"), loca = Table(file, "loca"), glyf = Table(file, "glyf");
    const bool longLoca = pclread::U16(head, 50) != 0;
    const size_t a = longLoca ? pclread::U32(loca, 4 * glyph) : 2 * pclread::U16(loca, 2 * glyph);
    const size_t b = longLoca ? pclread::U32(loca, 4 * glyph + 4) : 2 * pclread::U16(loca, 2 * glyph + 2);
    return glyf.substr(a, b - a);
}

// The font file with a name table of its own naming the face `family`
// (style "Regular"), put behind the file's tables.
inline std::vector<BYTE> Renamed(const BYTE *file, size_t size, const std::u16string &family) {
    auto be16 = [](std::vector<BYTE> &b, unsigned v) {
        b.push_back(static_cast<BYTE>(v >> 8));
        b.push_back(static_cast<BYTE>(v));
    };
    const std::u16string names[] = {family, u"Regular", family, family};
    const unsigned ids[] = {1, 2, 4, 6};
    std::vector<BYTE> table, strings;
    be16(table, 0);
    be16(table, 4);
    be16(table, 6 + 12 * 4);
    for (int i = 0; i < 4; ++i) {
        for (unsigned v : {3u, 1u, 0x409u, ids[i], static_cast<unsigned>(names[i].size() * 2),
                           static_cast<unsigned>(strings.size())})
            be16(table, v);
        for (char16_t c : names[i]) be16(strings, c);
    }
    table.insert(table.end(), strings.begin(), strings.end());
    std::vector<BYTE> out(file, file + size);
    while (out.size() % 4) out.push_back(0);
    const uint32_t at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), table.begin(), table.end());
    SetTable(out, "name", at, static_cast<uint32_t>(table.size()));
    return out;
}

}  // namespace ttfile
