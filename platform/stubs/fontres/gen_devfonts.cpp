// Writes the device-font records of the font resource module: one record
// per resident font of the printer, in the self-relative layout the PCL
// core reads from resource type 259.
//
// The scalable fonts take their metrics from TrueType fonts of the same
// design (metric-compatible faces), read with FreeType: widths of every
// glyph of the default glyph set in the font's units, and the font's
// vertical metrics.  The printer's own bitmap font, Line Printer, is
// described by hand in dots at 300 dpi.
//
// Record (little-endian):
//   0 u32 size     4 u32 version 1     8 u32 flags     12 u32 0
//   16 u32 mask low   20 u32 mask high   24 u16 design dpi   26 u16 width units
//   28 u32 PCL selection string   32 u32 HP-GL/2 string (0: none)
//   40 u32 kerning pairs, 44 u32 their offset   48 u32 width table
//   52 u32 IFIMETRICS   56 u32 code ranges (0)   60 u16 widths   62 u16 0
//   64..73 0   74 26 x i16 extended text metrics   126 padding
// then the selection string, the width table (one u16 per glyph of the
// glyph set) and the IFIMETRICS with its names and simulations.
//
// Usage: gen_devfonts <out folder> <glyph-set file> <font folder>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include "plat/fontobj.h"

namespace {

constexpr uint32_t kDefaultMaskLow = 0x05803816;
constexpr uint32_t kDefaultMaskHigh = 0x08000000;
constexpr uint32_t kFlagBitmap = 0x04;
constexpr uint32_t kFlagFixedPitch = 0x08;
constexpr uint16_t kDesignDpi = 600;

struct Bytes {
    std::vector<uint8_t> b;
    size_t size() const { return b.size(); }
    void pad4() {
        while (b.size() % 4) b.push_back(0);
    }
    void put16(size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
    void put32(size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
    size_t append(const void *p, size_t n) {
        size_t at = b.size();
        b.insert(b.end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
        return at;
    }
};

bool ReadFile(const std::string &path, std::vector<uint8_t> &out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

uint16_t Get16(const std::vector<uint8_t> &b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// The Unicode characters of a glyph-set table in glyph order.
bool GlyphOrder(const std::string &path, std::vector<uint16_t> &out) {
    std::vector<uint8_t> t;
    if (!ReadFile(path, t) || t.size() < 52) return false;
    const unsigned nRanges = Get16(t, 26), nGlyphs = Get16(t, 32);
    const size_t at = Get32(t, 28);
    if (at + 6 * size_t{nRanges} > t.size()) return false;
    out.assign(nGlyphs, 0);
    for (unsigned i = 0; i < nRanges; ++i) {
        const unsigned first = Get16(t, at + 6 * i), last = Get16(t, at + 6 * i + 2), g = Get16(t, at + 6 * i + 4);
        for (unsigned u = first; u <= last; ++u)
            if (g + (u - first) < nGlyphs) out[g + (u - first)] = static_cast<uint16_t>(u);
    }
    return true;
}

struct FontSpec {
    const char *file;      // output file
    const char *family;    // family name
    const char *style;     // style name
    const char *face;      // face name
    const char *ttf;       // metrics source in the font folder, or null
    const char *pcl;       // PCL selection string
    uint32_t flags;
    uint8_t pitchAndFamily;
    uint16_t weight;
    uint16_t selection;
    bool simulations;      // bold and italic may be simulated
};

const FontSpec kFonts[] = {
    {"devfont_01.bin", "Courier", "Regular", "Courier", "LiberationMono-Regular.ttf",
     "\x1b(s0p%d.%d%dh0s0b4099T", kFlagFixedPitch, FIXED_PITCH | FF_MODERN, FW_NORMAL, FM_SEL_REGULAR, true},
    {"devfont_02.bin", "Courier", "Bold", "Courier Bold", "LiberationMono-Bold.ttf",
     "\x1b(s0p%d.%d%dh0s3b4099T", kFlagFixedPitch, FIXED_PITCH | FF_MODERN, FW_BOLD, FM_SEL_BOLD, false},
    {"devfont_03.bin", "Arial", "Regular", "Arial", "LiberationSans-Regular.ttf",
     "\x1b(s1p%d.%d%dv0s0b16602T", 0, VARIABLE_PITCH | FF_SWISS, FW_NORMAL, FM_SEL_REGULAR, true},
    {"devfont_04.bin", "Arial", "Bold", "Arial Bold", "LiberationSans-Bold.ttf",
     "\x1b(s1p%d.%d%dv0s3b16602T", 0, VARIABLE_PITCH | FF_SWISS, FW_BOLD, FM_SEL_BOLD, false},
    {"devfont_05.bin", "Times New Roman", "Regular", "Times New Roman", "LiberationSerif-Regular.ttf",
     "\x1b(s1p%d.%d%dv0s0b16901T", 0, VARIABLE_PITCH | FF_ROMAN, FW_NORMAL, FM_SEL_REGULAR, true},
    {"devfont_06.bin", "Times New Roman", "Bold", "Times New Roman Bold", "LiberationSerif-Bold.ttf",
     "\x1b(s1p%d.%d%dv0s3b16901T", 0, VARIABLE_PITCH | FF_ROMAN, FW_BOLD, FM_SEL_BOLD, false},
    {"devfont_07.bin", "Times New Roman", "Italic", "Times New Roman Italic", "LiberationSerif-Italic.ttf",
     "\x1b(s1p%d.%d%dv1s0b16901T", 0, VARIABLE_PITCH | FF_ROMAN, FW_NORMAL, FM_SEL_ITALIC, false},
    {"devfont_08.bin", "Line Printer", "Regular", "Line Printer", nullptr,
     "\x1b(s0p16.67h8.5v0s0b0T", kFlagBitmap | kFlagFixedPitch, FIXED_PITCH | FF_MODERN, FW_NORMAL,
     FM_SEL_REGULAR, false},
};

std::vector<uint8_t> Wide(const char *s) {
    std::vector<uint8_t> out;
    for (const char *p = s; *p; ++p) {
        out.push_back(static_cast<uint8_t>(*p));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

FWORD F(long v) { return static_cast<FWORD>(v); }

// The metrics of a font in its own units, and its widths per glyph of the
// glyph set (0 for a character the font does not have).
struct Metrics {
    IFIMETRICS ifi{};
    std::vector<uint16_t> widths;
    int16_t etm[26]{};
};

bool FromTrueType(FT_Library lib, const std::string &path, const FontSpec &font,
                  const std::vector<uint16_t> &order, Metrics &m) {
    FT_Face face;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) return false;
    auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto *hhea = static_cast<TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    auto *post = static_cast<TT_Postscript *>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    auto *head = static_cast<TT_Header *>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    if (!os2 || !hhea || !post || !head) {
        FT_Done_Face(face);
        return false;
    }
    for (uint16_t u : order) {
        FT_UInt gi = FT_Get_Char_Index(face, u);
        FT_Fixed adv = 0;
        if (gi != 0 && FT_Get_Advance(face, gi, FT_LOAD_NO_SCALE, &adv) != 0) adv = 0;
        m.widths.push_back(gi != 0 ? static_cast<uint16_t>(adv) : 0);
    }
    IFIMETRICS &i = m.ifi;
    i.fwdUnitsPerEm = F(face->units_per_EM);
    i.fwdLowestPPEm = F(head->Lowest_Rec_PPEM);
    i.fwdWinAscender = F(os2->usWinAscent);
    i.fwdWinDescender = F(os2->usWinDescent);
    i.fwdMacAscender = F(hhea->Ascender);
    i.fwdMacDescender = F(hhea->Descender);
    i.fwdMacLineGap = F(hhea->Line_Gap);
    i.fwdTypoAscender = F(os2->sTypoAscender);
    i.fwdTypoDescender = F(os2->sTypoDescender);
    i.fwdTypoLineGap = F(os2->sTypoLineGap);
    i.fwdAveCharWidth = F(os2->xAvgCharWidth);
    i.fwdMaxCharInc = F(hhea->advance_Width_Max);
    i.fwdCapHeight = F(os2->sCapHeight);
    i.fwdXHeight = F(os2->sxHeight);
    i.fwdSubscriptXSize = F(os2->ySubscriptXSize);
    i.fwdSubscriptYSize = F(os2->ySubscriptYSize);
    i.fwdSubscriptXOffset = F(os2->ySubscriptXOffset);
    i.fwdSubscriptYOffset = F(-os2->ySubscriptYOffset);
    i.fwdSuperscriptXSize = F(os2->ySuperscriptXSize);
    i.fwdSuperscriptYSize = F(os2->ySuperscriptYSize);
    i.fwdSuperscriptXOffset = F(os2->ySuperscriptXOffset);
    i.fwdSuperscriptYOffset = F(os2->ySuperscriptYOffset);
    i.fwdUnderscoreSize = F(post->underlineThickness);
    i.fwdUnderscorePosition = F(post->underlinePosition);
    i.fwdStrikeoutSize = F(os2->yStrikeoutSize);
    i.fwdStrikeoutPosition = F(os2->yStrikeoutPosition);
    i.rclFontBox = RECTL{head->xMin, head->yMax, head->xMax, head->yMin};
    i.lItalicAngle = static_cast<LONG>(post->italicAngle / 6553.6);  // 16.16 degrees -> tenths
    i.ptlCaret = POINTL{hhea->caret_Slope_Run, hhea->caret_Slope_Rise};
    if ((font.flags & kFlagFixedPitch) != 0) i.fwdAveCharWidth = i.fwdMaxCharInc;
    std::memcpy(i.panose, os2->panose, 10);
    std::memcpy(i.achVendId, os2->achVendID, 4);
    FT_Done_Face(face);
    return true;
}

// Line Printer: 8.5 points, 16.67 characters per inch, in dots at 300 dpi.
void LinePrinter(const std::vector<uint16_t> &order, Metrics &m) {
    for (size_t g = 0; g < order.size(); ++g) m.widths.push_back(18);
    IFIMETRICS &i = m.ifi;
    i.fwdUnitsPerEm = 35;
    i.fwdLowestPPEm = 35;
    i.fwdWinAscender = i.fwdMacAscender = i.fwdTypoAscender = 27;
    i.fwdWinDescender = 8;
    i.fwdMacDescender = i.fwdTypoDescender = -8;
    i.fwdAveCharWidth = i.fwdMaxCharInc = 18;
    i.fwdCapHeight = 22;
    i.fwdXHeight = 16;
    i.fwdSubscriptXSize = i.fwdSuperscriptXSize = 12;
    i.fwdSubscriptYSize = i.fwdSuperscriptYSize = 24;
    i.fwdSubscriptYOffset = -5;
    i.fwdSuperscriptYOffset = 14;
    i.fwdUnderscoreSize = 2;
    i.fwdUnderscorePosition = -4;
    i.fwdStrikeoutSize = 2;
    i.fwdStrikeoutPosition = 10;
    i.rclFontBox = RECTL{0, 27, 18, -8};
    i.ptlCaret = POINTL{0, 1};
    i.ptlAspect = POINTL{300, 300};
}

bool Write(const std::string &folder, const FontSpec &font, const Metrics &m) {
    Bytes r;
    r.b.assign(128, 0);
    const uint16_t design = (font.flags & kFlagBitmap) ? 300 : kDesignDpi;
    r.put32(4, 1);
    r.put32(8, font.flags);
    r.put32(16, kDefaultMaskLow);
    r.put32(20, kDefaultMaskHigh);
    r.put16(24, design);
    r.put16(26, 7200);
    std::memcpy(&r.b[74], m.etm, sizeof m.etm);

    r.put32(28, static_cast<uint32_t>(r.append(font.pcl, std::strlen(font.pcl) + 1)));
    r.pad4();
    r.put32(48, static_cast<uint32_t>(r.append(m.widths.data(), 2 * m.widths.size())));
    r.put16(60, static_cast<uint16_t>(m.widths.size()));
    r.pad4();

    // IFIMETRICS, its names, then the simulations.
    IFIMETRICS ifi = m.ifi;
    const size_t at = r.size();
    r.b.resize(at + sizeof(IFIMETRICS), 0);
    auto name = [&](const char *s) {
        std::vector<uint8_t> w = Wide(s);
        return static_cast<ULONG>(r.append(w.data(), w.size()) - at);
    };
    ifi.dpwszFamilyName = name(font.family);
    ifi.dpwszStyleName = name(font.style);
    ifi.dpwszFaceName = name(font.face);
    ifi.dpwszUniqueName = name(font.face);
    r.pad4();
    if (font.simulations) {
        ifi.dpFontSim = static_cast<ULONG>(r.size() - at);
        FONTSIM sim{12, 12 + 20, 12 + 40};
        r.append(&sim, sizeof sim);
        const bool fixed = (font.flags & kFlagFixedPitch) != 0;
        // Emboldening widens a proportional font's glyphs by 1/50 em.
        const FWORD widen = fixed ? 0 : F(ifi.fwdUnitsPerEm / 50);
        FONTDIFF bold{0, 0, 0, 0, FW_BOLD, FM_SEL_BOLD, F(ifi.fwdAveCharWidth + widen),
                      F(ifi.fwdMaxCharInc + widen), ifi.ptlCaret};
        FONTDIFF italic{0, 0, 0, 0, font.weight, FM_SEL_ITALIC, ifi.fwdAveCharWidth, ifi.fwdMaxCharInc,
                        POINTL{1, 3}};
        FONTDIFF both = bold;
        both.fsSelection = FM_SEL_BOLD | FM_SEL_ITALIC;
        both.ptlCaret = italic.ptlCaret;
        r.append(&bold, sizeof bold);
        r.append(&italic, sizeof italic);
        r.append(&both, sizeof both);
    }
    ifi.cjThis = static_cast<ULONG>(r.size() - at);
    ifi.jWinCharSet = ANSI_CHARSET;
    ifi.jWinPitchAndFamily = font.pitchAndFamily;
    ifi.usWinWeight = font.weight;
    ifi.fsSelection = font.selection;
    ifi.flInfo = FM_INFO_RIGHT_HANDED | FM_INFO_1BPP | FM_INFO_INTEGER_WIDTH |
                 ((font.flags & kFlagBitmap) ? FM_INFO_TECH_BITMAP
                                             : FM_INFO_TECH_OUTLINE_NOT_TRUETYPE | FM_INFO_ARB_XFORMS) |
                 ((font.flags & kFlagFixedPitch) ? FM_INFO_CONSTANT_WIDTH : 0);
    ifi.chFirstChar = 0x20;
    ifi.chLastChar = 0xFF;
    ifi.chDefaultChar = 0x20;
    ifi.chBreakChar = 0x20;
    ifi.wcFirstChar = 0x20;
    ifi.wcLastChar = 0x2122;
    ifi.wcDefaultChar = 0x20;
    ifi.wcBreakChar = 0x20;
    ifi.ptlBaseline = POINTL{1, 0};
    if (ifi.ptlAspect.x == 0) ifi.ptlAspect = POINTL{design, design};
    std::memcpy(&r.b[at], &ifi, sizeof ifi);
    r.put32(52, static_cast<uint32_t>(at));
    r.pad4();
    r.put32(0, static_cast<uint32_t>(r.size()));

    const std::string path = folder + "/" + font.file;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(r.b.data(), 1, r.size(), f) == r.size();
    return std::fclose(f) == 0 && ok;
}

// The extended text metrics the printer escape reports: sizes in the
// font's units at its design size.
void TextMetrics(const FontSpec &font, Metrics &m) {
    const IFIMETRICS &i = m.ifi;
    int16_t *e = m.etm;
    e[0] = 52;                                   // size of the record
    e[1] = (font.flags & kFlagBitmap) ? 170 : 240;  // point size, twentieths
    e[2] = 0;                                    // orientation
    e[3] = i.fwdUnitsPerEm;                      // master height
    e[4] = 1;                                    // smallest and largest scale
    e[5] = (font.flags & kFlagBitmap) ? 1 : 999;
    e[6] = i.fwdUnitsPerEm;                      // master units
    e[7] = i.fwdCapHeight;
    e[8] = i.fwdXHeight;
    e[9] = i.fwdTypoAscender;                    // lower-case ascent
    e[10] = static_cast<int16_t>(-i.fwdTypoDescender);
    e[11] = static_cast<int16_t>(i.lItalicAngle);  // slant
    e[12] = i.fwdSuperscriptYOffset;
    e[13] = i.fwdSubscriptYOffset;
    e[14] = i.fwdSuperscriptYSize;
    e[15] = i.fwdSubscriptYSize;
    e[16] = static_cast<int16_t>(-i.fwdUnderscorePosition);
    e[17] = i.fwdUnderscoreSize;
    e[18] = static_cast<int16_t>(-i.fwdUnderscorePosition - 2 * i.fwdUnderscoreSize);
    e[19] = static_cast<int16_t>(-i.fwdUnderscorePosition + i.fwdUnderscoreSize);
    e[20] = i.fwdUnderscoreSize;
    e[21] = i.fwdStrikeoutPosition;
    e[22] = i.fwdStrikeoutSize;
    e[23] = 0;                                   // kerning pairs
    e[24] = 0;                                   // kerning tracks
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: gen_devfonts <out folder> <glyph-set file> <font folder>\n");
        return 2;
    }
    std::vector<uint16_t> order;
    if (!GlyphOrder(argv[2], order) || order.empty()) {
        std::fprintf(stderr, "gen_devfonts: cannot read the glyph set %s\n", argv[2]);
        return 1;
    }
    FT_Library lib;
    if (FT_Init_FreeType(&lib) != 0) return 1;
    int status = 0;
    for (const FontSpec &font : kFonts) {
        Metrics m;
        if (font.ttf != nullptr) {
            if (!FromTrueType(lib, std::string(argv[3]) + "/" + font.ttf, font, order, m)) {
                std::fprintf(stderr, "gen_devfonts: cannot read %s/%s\n", argv[3], font.ttf);
                status = 1;
                break;
            }
        } else {
            LinePrinter(order, m);
        }
        TextMetrics(font, m);
        if (!Write(argv[1], font, m)) {
            std::fprintf(stderr, "gen_devfonts: cannot write %s\n", font.file);
            status = 1;
            break;
        }
    }
    FT_Done_FreeType(lib);
    return status;
}
