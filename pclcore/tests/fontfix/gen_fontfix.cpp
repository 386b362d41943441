// Writes the resources of the test font resource modules: glyph-set
// tables whose default character set must be merged, tables the core must
// pass over, and device-font records that are usable or broken in the
// ways the core must notice.
//
// Usage: gen_fontfix <folder>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plat/fontobj.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds small binary font resources in memory and writes each to its own .bin file in the folder
// given on the command line. main describes glyph-set tables by character pairs and device fonts
// by Font values; Table and Record lay them out as a zeroed fixed header followed by variable
// blocks. Each block is appended first and its offset then patched into the header, so header
// fields of absent blocks stay 0. Numbers are stored in host byte order, and the put helpers
// overwrite existing bytes without growing the buffer. The character set masks tie the two kinds
// of file together: a font's low and high bits refer to the tables that carry them.
void Put16(Bytes &b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void Put32(Bytes &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
// Returns the offset where the data starts, which callers store in a header field. Nesting it
// inside Put32 is sound because the append finishes before Put32 takes an address in the buffer,
// so a reallocation does no harm. The source must not lie inside `b`.
size_t Append(Bytes &b, const void *p, size_t n) {
    size_t at = b.size();
    b.insert(b.end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
    return at;
}
void Pad4(Bytes &b) {
    while (b.size() % 4) b.push_back(0);
}

// The file is closed even after a short write, and a failing close counts as failure because
// buffered data may only reach the disk then.
bool Save(const std::string &folder, const char *name, const Bytes &b) {
    FILE *f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// A single-charset table (kind 0, or 2 with u16 codes) of Unicode ->
// code pairs in ascending Unicode order.  `sizeSlack` is added to the
// size field only.
Bytes Table(uint32_t kind, const char *designator, uint32_t low, uint32_t high,
            const std::vector<std::pair<uint16_t, uint16_t>> &map, uint32_t sizeSlack = 0) {
    struct Range {
        uint16_t first, last, glyph;
    };
    std::vector<Range> ranges;
    // A glyph's index is its position in `map`, so a range stores only the index of its first
    // character. Latin, for example, gives 0x20-0x7E from glyph 0, 0xC5 at glyph 95 and 0xE9 at
    // glyph 96.
    for (size_t g = 0; g < map.size(); ++g) {
        if (!ranges.empty() && ranges.back().last + 1 == map[g].first)
            ranges.back().last = map[g].first;
        else
            ranges.push_back({map[g].first, map[g].first, static_cast<uint16_t>(g)});
    }
    Bytes t(56, 0);
    Put32(t, 0, kind);
    Put16(t, 12, 1);
    Put32(t, 16, low);
    Put32(t, 20, high);
    Put16(t, 26, static_cast<uint16_t>(ranges.size()));
    // Must be taken before the ranges are appended, while the size is still the offset where they
    // will start (56).
    Put32(t, 28, static_cast<uint32_t>(t.size()));
    for (const Range &r : ranges) {
        Append(t, &r.first, 2);
        Append(t, &r.last, 2);
        Append(t, &r.glyph, 2);
    }
    Pad4(t);
    Put16(t, 32, static_cast<uint16_t>(map.size()));
    uint8_t entry[16] = {};
    // The zeroed entry keeps the designator terminated: at most 5 characters are copied, ahead of
    // the masks at 8 and 12.
    std::strncpy(reinterpret_cast<char *>(entry), designator, 5);
    std::memcpy(entry + 8, &low, 4);
    std::memcpy(entry + 12, &high, 4);
    Put32(t, 48, static_cast<uint32_t>(Append(t, entry, 16)));
    // Just one of the two code offsets is set, and the other stays 0. Codes follow glyph order;
    // outside kind 2 they are cut to their low byte.
    if (kind == 2) {
        Put32(t, 40, static_cast<uint32_t>(t.size()));
        for (auto &m : map) Append(t, &m.second, 2);
    } else {
        Put32(t, 44, static_cast<uint32_t>(t.size()));
        for (auto &m : map) t.push_back(static_cast<uint8_t>(m.second));
    }
    Pad4(t);
    // Comes last so that the size covers the padding. For 95 ASCII glyphs the table is 176 bytes,
    // and a slack of 4 makes the field say 180.
    Put32(t, 8, static_cast<uint32_t>(t.size()) + sizeSlack);
    return t;
}

std::vector<std::pair<uint16_t, uint16_t>> Ascii() {
    std::vector<std::pair<uint16_t, uint16_t>> m;
    for (uint16_t u = 0x20; u < 0x7F; ++u) m.emplace_back(u, u);
    return m;
}

// The default masks are the union of those of gs_1 and gs_2: 0x05800000 | 0x00003816 = 0x05803816.
// `face` has no default, so fonts are made through Named.
struct Font {
    const char *face;
    uint32_t flags = 0;
    uint32_t low = 0x05803816, high = 0x08000000;
    uint16_t design = 600;
    const char *pcl = "\x1b(s1p%d.%d%dv0s0b4T";
    std::vector<uint16_t> widths;
    FWORD upem = 1000, ave = 500, max = 1200;
    RECTL box{0, 900, 1200, -250};
    uint8_t charset = ANSI_CHARSET;
    uint8_t pitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::vector<FD_KERNINGPAIR> kerning;
    bool boldSimulation = false;
    bool ifiPastTheEnd = false;
};

Font Named(const char *face, uint32_t flags = 0) {
    Font f;
    f.face = face;
    f.flags = flags;
    return f;
}

// Widens by adding a zero high byte, which gives little-endian UTF-16 for ASCII names only.
std::vector<uint8_t> Wide(const char *s) {
    std::vector<uint8_t> out;
    for (const char *p = s; *p; ++p) {
        out.push_back(static_cast<uint8_t>(*p));
        out.push_back(0);
    }
    out.insert(out.end(), {0, 0});
    return out;
}

Bytes Record(const Font &f) {
    Bytes r(128, 0);
    Put32(r, 4, 1);
    Put32(r, 8, f.flags);
    Put32(r, 16, f.low);
    Put32(r, 20, f.high);
    Put16(r, 24, f.design);
    Put16(r, 26, 7200);
    Put32(r, 28, static_cast<uint32_t>(Append(r, f.pcl, std::strlen(f.pcl) + 1)));
    Pad4(r);
    if (!f.kerning.empty()) {
        Put32(r, 40, static_cast<uint32_t>(f.kerning.size()));
        // Pairs are written as 8 bytes each, so the record stays aligned without padding.
        Put32(r, 44, static_cast<uint32_t>(Append(r, f.kerning.data(), 8 * f.kerning.size())));
    }
    if (!f.widths.empty()) {
        Put32(r, 48, static_cast<uint32_t>(Append(r, f.widths.data(), 2 * f.widths.size())));
        Put16(r, 60, static_cast<uint16_t>(f.widths.size()));
        Pad4(r);
    }
    // Offsets inside the metrics count from here, not from the start of the record. Space for the
    // structure is reserved first so that the name lands behind it; the structure itself is filled
    // in a local and copied in once the buffer has stopped growing.
    const size_t at = r.size();
    IFIMETRICS ifi{};
    r.resize(at + sizeof ifi, 0);
    std::vector<uint8_t> name = Wide(f.face);
    ifi.dpwszFamilyName = ifi.dpwszFaceName = static_cast<ULONG>(Append(r, name.data(), name.size()) - at);
    Pad4(r);
    if (f.boldSimulation) {
        ifi.dpFontSim = static_cast<ULONG>(r.size() - at);
        // 12 is the distance from this structure to the bold difference appended right behind it;
        // the zeros mean there is no italic or bold italic one.
        FONTSIM sim{12, 0, 0};
        Append(r, &sim, sizeof sim);
        FONTDIFF bold{0, 0, 0, 0, FW_BOLD, FM_SEL_BOLD, static_cast<FWORD>(f.ave + 100),
                      static_cast<FWORD>(f.max + 100), POINTL{0, 1}};
        Append(r, &bold, sizeof bold);
    }
    // Taken after the name and the simulation, so that the length covers them too.
    ifi.cjThis = static_cast<ULONG>(r.size() - at);
    ifi.jWinCharSet = f.charset;
    ifi.jWinPitchAndFamily = f.pitchAndFamily;
    ifi.usWinWeight = FW_NORMAL;
    ifi.fsSelection = FM_SEL_REGULAR;
    ifi.fwdUnitsPerEm = f.upem;
    ifi.fwdLowestPPEm = 9;
    ifi.fwdWinAscender = static_cast<FWORD>(f.box.top);
    // The box has y pointing up, so its negative bottom becomes a positive descent: -250 gives
    // 250.
    ifi.fwdWinDescender = static_cast<FWORD>(-f.box.bottom);
    ifi.fwdAveCharWidth = f.ave;
    ifi.fwdMaxCharInc = f.max;
    ifi.fwdCapHeight = static_cast<FWORD>(f.box.top * 3 / 4);
    ifi.fwdXHeight = static_cast<FWORD>(f.box.top / 2);
    ifi.fwdUnderscoreSize = static_cast<FWORD>(f.upem / 20);
    ifi.fwdUnderscorePosition = static_cast<FWORD>(-f.upem / 10);
    ifi.fwdStrikeoutSize = static_cast<FWORD>(f.upem / 20);
    ifi.fwdStrikeoutPosition = static_cast<FWORD>(f.upem / 4);
    ifi.rclFontBox = f.box;
    ifi.ptlAspect = POINTL{f.design, f.design};
    ifi.cKerningPairs = static_cast<ULONG>(f.kerning.size());
    std::memcpy(&r[at], &ifi, sizeof ifi);
    // The bad offset equals the record's length, one byte past its last; the metrics are still
    // written.
    Put32(r, 52, f.ifiPastTheEnd ? static_cast<uint32_t>(r.size()) : static_cast<uint32_t>(at));
    Put32(r, 0, static_cast<uint32_t>(r.size()));
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    bool ok = true;

    // Glyph sets.  The default character set is split over two tables
    // that must be merged: "19U" holds its high bits, "8U" the low ones
    // and prints some letters at other codes.
    auto latin = Ascii();
    latin.emplace_back(0xC5, 0xC5);
    latin.emplace_back(0xE9, 0xE9);
    auto roman8 = Ascii();
    // U+00E9 is in both tables with different codes (0xE9 and 0xC5), while U+00C5 is only in the
    // first and U+00F1 only in this one. The merged count is therefore 95 + 3 = 98.
    roman8.emplace_back(0xE9, 0xC5);
    roman8.emplace_back(0xF1, 0xB7);
    ok &= Save(dir, "gs_1.bin", Table(0, "19U", 0x05800000, 0x08000000, latin));
    ok &= Save(dir, "gs_2.bin", Table(0, "8U", 0x00003816, 0, roman8));
    // A table whose size field is not its size, and a double-byte table
    // for a model without double-byte fonts: both passed over.
    ok &= Save(dir, "gs_3.bin", Table(0, "0N", 0x40000000, 0, Ascii(), 4));
    ok &= Save(dir, "gs_4.bin", Table(2, "19K", 0x80000000, 0, {{0x3042, 0x82A0}, {0x3044, 0x82A2}}));
    ok &= Save(dir, "gs_5.bin", Table(0, "10U", 0x00000001, 0, Ascii()));

    // The merged default set has 98 glyphs: ASCII, then U+00C5, U+00E9
    // and U+00F1.
    Font sans = Named("Fix Sans");
    // Widths are indexed by merged glyph, so an ASCII character sits at its code minus 0x20 and
    // the last three entries are U+00C5, U+00E9 and U+00F1.
    sans.widths.assign(98, 1000);
    sans.widths[0] = 500;           // space
    sans.widths['A' - 0x20] = 1200;
    sans.widths['B' - 0x20] = 0;    // a blank glyph splits a run
    sans.kerning = {{u'A', u'V', -80, 0}, {u'T', u'o', -60, 0}};
    ok &= Save(dir, "df_01.bin", Record(sans));

    Font bitmap = Named("Fix Bitmap", 0x04 | 0x08);
    bitmap.design = 300;
    // Unlike the default string, this one has no number to fill in.
    bitmap.pcl = "\x1b(s0p15h10v0s0b0T";
    bitmap.widths.assign(98, 20);
    bitmap.widths['C' - 0x20] = 0;
    bitmap.upem = 40;
    bitmap.ave = bitmap.max = 20;
    // 31 above and 9 below the baseline add up to the em of 40.
    bitmap.box = RECTL{0, 31, 20, -9};
    bitmap.pitchAndFamily = FIXED_PITCH | FF_MODERN;
    ok &= Save(dir, "df_02.bin", Record(bitmap));

    // A character set no table has: only a symbol font may use it.
    Font orphan = Named("Fix Orphan");
    orphan.low = 0x00000100;
    orphan.high = 0;
    ok &= Save(dir, "df_03.bin", Record(orphan));

    Font symbol = Named("Fix Symbol");
    symbol.low = 0x00000100;
    symbol.high = 0;
    symbol.charset = SYMBOL_CHARSET;
    symbol.pitchAndFamily = VARIABLE_PITCH | FF_DECORATIVE;
    symbol.widths.assign(256, 0);
    // This table is indexed by character code itself, hence 256 entries. Codes below 0x20 and from
    // 0x7F to 0x9F keep width 0.
    for (int c = 0x20; c < 0x100; ++c)
        if (c < 0x7F || c >= 0xA0) symbol.widths[c] = static_cast<uint16_t>(c == 0x20 ? 700 : 600);
    ok &= Save(dir, "df_04.bin", Record(symbol));

    // No character set at all, no width table, a bold simulation.
    Font plain = Named("Fix Plain");
    plain.low = plain.high = 0;
    plain.boldSimulation = true;
    ok &= Save(dir, "df_05.bin", Record(plain));

    Font skipped = Named("Fix Skipped");
    // The mask belongs to gs_3, the table with the wrong size field.
    skipped.low = 0x40000000;
    skipped.high = 0;
    ok &= Save(dir, "df_06.bin", Record(skipped));

    Font badIfi = Named("Fix Bad Metrics");
    badIfi.ifiPastTheEnd = true;
    ok &= Save(dir, "df_07.bin", Record(badIfi));

    Font badFormat = Named("Fix Bad Format");
    // A string conversion stands where the default has integer ones.
    badFormat.pcl = "\x1b(s1p%sv0s0b4T";
    ok &= Save(dir, "df_08.bin", Record(badFormat));

    Font dbcs = Named("Fix Double Byte", 0x20);
    ok &= Save(dir, "df_09.bin", Record(dbcs));

    Font exact = Named("Fix Exact");
    // The mask is the one gs_5 alone carries.
    exact.low = 0x00000001;
    exact.high = 0;
    ok &= Save(dir, "df_10.bin", Record(exact));
    return ok ? 0 : 1;
}
