// The engine's fonts: the mapper over the system's TrueType faces, fonts
// registered from memory, realized fonts (metrics, glyph bitmaps, the
// TrueType file, transforms) and EngTextOut's pixels.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "plat/base.h"
#include "plat/engine.h"
#include "plat/fontmap.h"
#include "plat/testing.h"
#include "font_files.h"

namespace {

LOGFONTW Request(const char16_t *face, LONG height, LONG weight = 0, bool italic = false) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    std::u16string f = face;
    std::copy(f.begin(), f.end(), lf.lfFaceName);
    return lf;
}

std::vector<BYTE> ReadFile(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char *kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(Fonts, NamesMapToTheSystemsFacesWithTheirStylesOrSimulations) {
    struct Case {
        const char16_t *face;
        LONG weight;
        bool italic;
        BYTE pitchAndFamily;
        const char16_t *family;  // the face realized
        FLONG sims;
    } cases[] = {
        {u"Liberation Serif", 400, false, 0, u"Liberation Serif", 0},
        {u"liberation serif", 700, true, 0, u"Liberation Serif", 0},  // its own bold italic style
        {u"Times New Roman", 700, false, 0, u"Liberation Serif", 0},   // metric-compatible face
        {u"Arial", 400, false, 0, u"Liberation Sans", 0},
        {u"Courier New", 400, false, 0, u"Liberation Mono", 0},
        {u"DejaVu Sans Light", 700, false, 0, u"DejaVu Sans Light", FO_SIM_BOLD},  // no bold style: simulated
        {u"No Such Face", 400, false, FF_ROMAN | VARIABLE_PITCH, u"Liberation Serif", 0},
        {u"", 400, false, FIXED_PITCH, u"Liberation Mono", 0},
        {u"", 400, false, 0, u"Liberation Sans", 0},
    };
    for (const Case &c : cases) {
        LOGFONTW lf = Request(c.face, -100, c.weight, c.italic);
        lf.lfPitchAndFamily = c.pitchAndFamily;
        auto font = plat::RealizeFont(lf, nullptr, 600);
        ASSERT_NE(font, nullptr) << plat::to_utf8(c.face);
        SCOPED_TRACE(plat::to_utf8(c.face));
        EXPECT_EQ(font->familyName(), c.family);
        EXPECT_FALSE(font->isDevice());
        FONTOBJ *pfo = font->fontObj();
        EXPECT_EQ(pfo->flFontType & (FO_SIM_BOLD | FO_SIM_ITALIC), c.sims);
        EXPECT_TRUE(pfo->flFontType & FO_TYPE_TRUETYPE);
        const IFIMETRICS *ifi = FONTOBJ_pifi(pfo);
        ASSERT_NE(ifi, nullptr);
        EXPECT_EQ(ifi, font->ifi());
        const bool italic = (ifi->fsSelection & FM_SEL_ITALIC) || (pfo->flFontType & FO_SIM_ITALIC);
        EXPECT_EQ(italic, c.italic);
        EXPECT_EQ(font->metrics().weight >= 600, c.weight >= 600);
    }
}

TEST(Fonts, ARealizedFontHasItsSizeMetricsGlyphsAndFile) {
    auto font = plat::RealizeFont(Request(u"Liberation Sans", -100), nullptr, 600);
    ASSERT_NE(font, nullptr);
    const IFIMETRICS *ifi = font->ifi();
    EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
    EXPECT_EQ(ifi->jWinCharSet, ANSI_CHARSET);
    EXPECT_EQ(ifi->jWinPitchAndFamily & 0xF0, FF_SWISS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(reinterpret_cast<const BYTE *>(ifi) +
                                                                ifi->dpwszFamilyName)),
              u"Liberation Sans");
    // The transform: an em of 100 pixels, upright.
    XFORML m = font->transform();
    EXPECT_FLOAT_EQ(m.eM11, 100.0f / 2048);
    EXPECT_FLOAT_EQ(m.eM22, 100.0f / 2048);
    EXPECT_EQ(m.eM12, 0);
    EXPECT_EQ(m.eM21, 0);
    const plat::FontMetrics &t = font->metrics();
    EXPECT_EQ(t.ascent, std::lround(ifi->fwdWinAscender * 100.0 / 2048));
    EXPECT_EQ(t.height, t.ascent + t.descent);
    EXPECT_EQ(t.internalLeading, t.height - 100);
    EXPECT_EQ(t.fontType, TRUETYPE_FONTTYPE);

    // Glyph bitmaps: ink inside the cell, advances in whole pixels.
    FONTOBJ *pfo = font->fontObj();
    HGLYPH hg = font->Glyph(u'H');
    ASSERT_NE(hg, 0u);
    GLYPHDATA *gd = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&gd)), 1u);
    const GLYPHBITS *gb = gd->gdf.pgb;
    EXPECT_GT(gb->sizlBitmap.cx, 40);
    EXPECT_GT(gb->sizlBitmap.cy, 60);
    EXPECT_LE(-gb->ptlOrigin.y, t.ascent);  // the top lies below the ascent
    EXPECT_EQ(gb->ptlOrigin.y + gb->sizlBitmap.cy, 0);  // H sits on the baseline
    EXPECT_NEAR(font->Advance(hg) / 16.0, 1479 * 100.0 / 2048, 0.1);  // the face's own advance
    GLYPHDATA *again = nullptr;
    FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&again));
    EXPECT_EQ(again, gd);  // kept while the font lives
    HGLYPH space = font->Glyph(u' ');
    FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &space, reinterpret_cast<PVOID *>(&gd));
    EXPECT_EQ(gd->gdf.pgb->sizlBitmap.cx, 1);  // a blank glyph is one white pixel
    EXPECT_EQ(gd->gdf.pgb->aj[0], 0);
    HGLYPH bad = 0x7FFFFFF;
    EXPECT_EQ(FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &bad, reinterpret_cast<PVOID *>(&gd)), 0u);
    EXPECT_EQ(FONTOBJ_cGetGlyphs(pfo, FO_PATHOBJ, 1, &hg, reinterpret_cast<PVOID *>(&gd)), 0u);

    // The whole TrueType file, and every glyph handle.
    ULONG size = 0;
    const BYTE *file = static_cast<const BYTE *>(FONTOBJ_pvTrueTypeFontFile(pfo, &size));
    ASSERT_NE(file, nullptr);
    EXPECT_GT(size, 100000u);
    EXPECT_EQ(file[0] << 24 | file[1] << 16 | file[2] << 8 | file[3], 0x00010000);
    const ULONG n = FONTOBJ_cGetAllGlyphHandles(pfo, nullptr);
    EXPECT_GT(n, 500u);
    std::vector<HGLYPH> all(n);
    EXPECT_EQ(FONTOBJ_cGetAllGlyphHandles(pfo, all.data()), n);
    EXPECT_EQ(all.back(), n - 1);

    // One realization id per face, transform and simulations.
    auto same = plat::RealizeFont(Request(u"Liberation Sans", -100), nullptr, 600);
    auto other = plat::RealizeFont(Request(u"Liberation Sans", -101), nullptr, 600);
    EXPECT_EQ(same->fontObj()->iUniq, pfo->iUniq);
    EXPECT_EQ(same->fontObj()->iTTUniq, pfo->iTTUniq);
    EXPECT_NE(other->fontObj()->iUniq, pfo->iUniq);
    EXPECT_EQ(other->fontObj()->iTTUniq, pfo->iTTUniq);
}

TEST(Fonts, HeightsWidthsAndEscapementsMakeTheTransform) {
    // A cell height of 120 pixels: the em is the cell less the leading.
    auto cell = plat::RealizeFont(Request(u"Liberation Sans", 120), nullptr, 600);
    ASSERT_NE(cell, nullptr);
    EXPECT_NEAR(cell->metrics().height, 120, 1);
    // Twelve points when no height is asked.
    auto none = plat::RealizeFont(Request(u"Liberation Sans", 0), nullptr, 600);
    EXPECT_FLOAT_EQ(none->transform().eM22, 100.0f / 2048);
    // A width twice the face's average stretches x only.
    LOGFONTW wide = Request(u"Liberation Sans", -100);
    wide.lfWidth = 2 * std::lround(none->ifi()->fwdAveCharWidth * 100.0 / 2048);
    auto stretched = plat::RealizeFont(wide, nullptr, 600);
    EXPECT_NEAR(stretched->transform().eM11 / stretched->transform().eM22, 2.0, 0.02);
    // Quarter turns counterclockwise.
    struct Turn {
        LONG escapement;
        int m11, m12, m21, m22;  // signs
    } turns[] = {{900, 0, -1, 1, 0}, {1800, -1, 0, 0, -1}, {2700, 0, 1, -1, 0}};
    for (const Turn &t : turns) {
        LOGFONTW lf = Request(u"Liberation Sans", -100);
        lf.lfEscapement = t.escapement;
        auto font = plat::RealizeFont(lf, nullptr, 600);
        XFORML m = font->transform();
        auto sign = [](FLOAT v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
        EXPECT_EQ(sign(m.eM11), t.m11) << t.escapement;
        EXPECT_EQ(sign(m.eM12), t.m12) << t.escapement;
        EXPECT_EQ(sign(m.eM21), t.m21) << t.escapement;
        EXPECT_EQ(sign(m.eM22), t.m22) << t.escapement;
        // The text runs along the turned baseline.
        auto laid = font->Layout(POINTL{500, 500}, u"AB", 2, nullptr, 0);
        ASSERT_EQ(laid.size(), 2u);
        const LONG step = std::lround(font->Advance(laid[0].hg) / 16.0);
        const POINTL want = t.escapement == 900    ? POINTL{500, 500 - step}
                            : t.escapement == 1800 ? POINTL{500 - step, 500}
                                                   : POINTL{500, 500 + step};
        EXPECT_EQ(laid[1].pos.x, want.x) << t.escapement;
        EXPECT_EQ(laid[1].pos.y, want.y) << t.escapement;
        // A quarter-turned H is wider than tall; upside down it is taller.
        HGLYPH hg = font->Glyph(u'H');
        GLYPHDATA *gd = nullptr;
        ASSERT_EQ(FONTOBJ_cGetGlyphs(font->fontObj(), FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&gd)), 1u);
        const SIZEL s = gd->gdf.pgb->sizlBitmap;
        EXPECT_EQ(s.cx > s.cy, t.escapement != 1800) << t.escapement;
    }
}

TEST(Fonts, MemoryFontsAreSeenByThisProcessUntilRemoved) {
    std::vector<BYTE> bytes = ReadFile(kDejaVu);
    ASSERT_FALSE(bytes.empty());
    DWORD count = 0;
    HANDLE h = plat::AddMemoryFont(bytes.data(), bytes.size(), &count);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(count, 1u);
    auto listed = [](bool memory) {
        int n = 0;
        for (const plat::FontFace &f : plat::EnumerateFonts(nullptr))
            if (f.fromMemory == memory && std::u16string_view(f.elf.elfLogFont.lfFaceName) == u"DejaVu Sans" &&
                f.elf.elfLogFont.lfWeight == FW_NORMAL && !f.elf.elfLogFont.lfItalic)
                ++n;
        return n;
    };
    EXPECT_EQ(listed(true), 1);
    auto font = plat::RealizeFont(Request(u"DejaVu Sans", -50));
    ASSERT_NE(font, nullptr);
    ULONG size = 0;
    EXPECT_EQ(font->fileImage(&size) != nullptr && size == bytes.size(), true);
    EXPECT_NE(font->fileImage(&size), bytes.data());  // a copy of the caller's bytes
    EXPECT_TRUE(plat::RemoveMemoryFont(h));
    EXPECT_EQ(listed(true), 0);
    EXPECT_FALSE(plat::RemoveMemoryFont(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The realized font keeps its bytes.
    HGLYPH hg = font->Glyph(u'x');
    GLYPHDATA *gd = nullptr;
    EXPECT_EQ(FONTOBJ_cGetGlyphs(font->fontObj(), FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&gd)), 1u);

    // Bytes FreeType cannot read are refused.
    std::vector<BYTE> damaged(bytes.begin(), bytes.begin() + 64);
    EXPECT_EQ(plat::AddMemoryFont(damaged.data(), damaged.size()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(plat::AddMemoryFont(nullptr, 10), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Fonts, EngTextOutDrawsTheGlyphsInkInsideTheClip) {
    auto font = plat::RealizeFont(Request(u"Liberation Sans", -60), nullptr, 600);
    ASSERT_NE(font, nullptr);
    plat::LockedBitmap bm(300, 100, BMF_1BPP);
    ASSERT_TRUE(bm.ok());
    RECTL all{0, 0, 300, 100};
    ASSERT_TRUE(EngEraseSurface(bm.so(), &all, 1));  // white
    plat::BrushDesc black;
    BRUSHOBJ *ink = plat::CreateBrush(black, bm.so());
    RECTL left{0, 0, 150, 100};
    CLIPOBJ *clip = plat::CreateClip(&left, 1);
    LOGFONTW ul = font->request();
    ul.lfUnderline = 1;
    auto underlined = plat::RealizeFont(ul, nullptr, 600);
    ASSERT_TRUE(plat::DrawText(bm.so(), *underlined, POINTL{10, 70}, u"HHHHHHHH", 8, nullptr, 0, clip, ink, nullptr,
                               nullptr, 0));
    auto black_at = [&](LONG x, LONG y) { return ((bm.row(y)[x >> 3] >> (7 - (x & 7))) & 1) == 0; };
    LONG inside = 0, outside = 0;
    for (LONG y = 0; y < 100; ++y)
        for (LONG x = 0; x < 300; ++x) (x < 150 ? inside : outside) += black_at(x, y);
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
    // The stems of the first H: its left edge lies at the glyph origin plus
    // its bearing, from the cap height down to the baseline.
    HGLYPH hg = font->Glyph(u'H');
    GLYPHDATA *gd = nullptr;
    FONTOBJ_cGetGlyphs(font->fontObj(), FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&gd));
    const LONG stem = 10 + gd->gdf.pgb->ptlOrigin.x;
    EXPECT_TRUE(black_at(stem, 69));
    EXPECT_TRUE(black_at(stem, 70 + gd->gdf.pgb->ptlOrigin.y));
    EXPECT_FALSE(black_at(stem, 69 + gd->gdf.pgb->ptlOrigin.y));
    // The underline below the baseline.
    const plat::FontMetrics &t = underlined->metrics();
    EXPECT_TRUE(black_at(100, 70 + t.underlinePosition));
    EXPECT_FALSE(black_at(100, 70 + t.underlinePosition + t.underlineThickness));
    EngDeleteClip(clip);
    plat::DeleteBrush(ink);
}

// A solid brush's glyphs on a 1-bit surface, written straight into its
// rows, are the pixels the general blt gives: black text copied onto white
// against black masked onto it, white text copied onto black against
// white merged onto it, at every bit offset, past every edge of the
// surface and cut by a clip rectangle.
TEST(Fonts, EngTextOutWritesSolidGlyphsAsTheBltDraws) {
    auto font = plat::RealizeFont(Request(u"Liberation Sans", -40), nullptr, 600);
    ASSERT_NE(font, nullptr);
    const RECTL middle{37, 12, 203, 61};
    struct Ink {
        ULONG paper, pixel;
        MIX direct, blt;
    } inks[] = {{1, 0, R2_COPYPEN, R2_MASKPEN}, {0, 1, R2_COPYPEN, R2_MERGEPEN}};
    for (const Ink &ink : inks) {
        for (bool clipped : {false, true}) {
            for (POINTL at : {POINTL{-13, 30}, POINTL{-5, 12}, POINTL{0, 30}, POINTL{3, 70}, POINTL{7, 30},
                              POINTL{9, 30}, POINTL{180, 45}}) {
                SCOPED_TRACE(std::to_string(at.x) + ", " + std::to_string(at.y) + (clipped ? ", clipped" : ""));
                std::vector<BYTE> pixels[2];
                for (int way = 0; way < 2; ++way) {
                    plat::LockedBitmap bm(229, 80, BMF_1BPP);
                    ASSERT_TRUE(bm.ok());
                    RECTL all{0, 0, 229, 80};
                    ASSERT_TRUE(EngEraseSurface(bm.so(), &all, ink.paper));
                    BRUSHOBJ brush{};
                    brush.iSolidColor = ink.pixel;
                    CLIPOBJ *clip = clipped ? plat::CreateClip(&middle, 1) : nullptr;
                    ASSERT_TRUE(plat::DrawText(bm.so(), *font, at, u"Hamburgefonstiv", 15, nullptr, 0, clip, &brush,
                                               nullptr, nullptr, way == 0 ? ink.direct : ink.blt));
                    if (clip) EngDeleteClip(clip);
                    for (LONG y = 0; y < 80; ++y) pixels[way].insert(pixels[way].end(), bm.row(y), bm.row(y) + 29);
                }
                EXPECT_EQ(pixels[0], pixels[1]);
                EXPECT_NE(std::count(pixels[0].begin(), pixels[0].end(), ink.paper ? 0xFF : 0), 80 * 29);
            }
        }
    }
}

}  // namespace

namespace {

// Run as a child process of the test below: prints the system's faces
// as this process sees them, one line each.
TEST(FontList, PrintFaces) {
    if (!std::getenv("OV910_PRINT_FACES")) return;
    for (const plat::FontFace &f : plat::EnumerateFonts(nullptr)) {
        const LOGFONTW &l = f.elf.elfLogFont;
        std::printf("FACE %s|%s|%s|%ld|%d|%d|%d|%lu\n", plat::to_utf8(l.lfFaceName).c_str(),
                    plat::to_utf8(f.elf.elfFullName).c_str(), plat::to_utf8(f.elf.elfStyle).c_str(),
                    static_cast<long>(l.lfWeight), l.lfItalic, l.lfCharSet, l.lfPitchAndFamily,
                    static_cast<unsigned long>(f.fontType));
    }
}

// The faces a new process of this test program sees.
std::string ChildFaces() {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {};
    const std::string command = std::string("OV910_PRINT_FACES=1 '") + self + "' --gtest_filter=FontList.PrintFaces";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return {};
    std::string out;
    char line[1024];
    while (std::fgets(line, sizeof line, p))
        if (std::strncmp(line, "FACE ", 5) == 0) out += line;
    pclose(p);
    return out;
}

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ino_t FileNumber(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(FontList, TheNextProcessTakesTheSystemsFacesFromTheListAndADamagedListIsMadeAnew) {
    plat::testing::ScopedStateRoot root;
    const std::string list = root.path() + "/fontfaces.dat";
    const std::string faces = ChildFaces();
    ASSERT_NE(faces.find("FACE DejaVu Sans|"), std::string::npos);
    const std::string kept = Slurp(list);
    ASSERT_FALSE(kept.empty());
    // Read, not written again.
    const ino_t number = FileNumber(list);
    EXPECT_EQ(ChildFaces(), faces);
    EXPECT_EQ(FileNumber(list), number);
    // Cut anywhere, a file named otherwise, trailing bytes: the folders
    // are read anew and the list written whole again.
    std::string renamed = kept;
    renamed[renamed.find("/usr/") + 1] = 'v';
    for (const std::string &damaged : {kept.substr(0, 7), kept.substr(0, 12), kept.substr(0, kept.size() / 2),
                                       kept.substr(0, kept.size() - 1), kept + "x", renamed}) {
        std::ofstream(list, std::ios::binary | std::ios::trunc) << damaged;
        EXPECT_EQ(ChildFaces(), faces);
        EXPECT_EQ(Slurp(list), kept);
    }
}

// The family of the TrueType face a request realizes in.
std::string RealizedFamily(const char16_t *face) {
    auto font = plat::RealizeFont(Request(face, -100), nullptr, 600);
    if (font == nullptr) return "none";
    const IFIMETRICS *ifi = font->ifi();
    ULONG size = 0;
    const bool file = FONTOBJ_pvTrueTypeFontFile(font->fontObj(), &size) != nullptr && size > 100000;
    return plat::to_utf8(reinterpret_cast<const char16_t *>(reinterpret_cast<const BYTE *>(ifi) +
                                                            ifi->dpwszFamilyName)) +
           (file ? "" : " without its file");
}

// Run as a child process of the test below: realizes the face while its
// file (named by the variable) is cut short in place, then again after
// the file is whole again, printing the family each realization took.
TEST(FontList, RealizeWhileCutShort) {
    const char *path = std::getenv("OV910_CUT_FACE");
    if (!path) return;
    const std::vector<BYTE> whole = ReadFile(path);
    auto write = [&](size_t n) {
        const int fd = open(path, O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, whole.data(), n), static_cast<ssize_t>(n));
        close(fd);
    };
    ASSERT_FALSE(plat::EnumerateFonts(nullptr).empty());
    write(2048);
    std::printf("CUT %s\n", RealizedFamily(u"Alpha Sans").c_str());
    write(whole.size());
    std::printf("WHOLE %s\n", RealizedFamily(u"Alpha Sans").c_str());
}

// A face first realized while its file is cut short in place (a copy
// over it has just started) prints in a substitute; once the file is
// whole again, the next realization of the same process has the face.
TEST(FontList, AFaceRealizedWhileItsFileIsCutShortIsReadAgainOnceWhole) {
    plat::testing::ScopedStateRoot root;
    const std::string folder = root.path() + "/fonts", file = folder + "/face.ttf";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::vector<BYTE> dejavu = ReadFile(kDejaVu);
    const std::vector<BYTE> alpha = ttfile::Renamed(dejavu.data(), dejavu.size(), u"Alpha Sans");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(alpha.data()),
                                                static_cast<std::streamsize>(alpha.size()));
    // The face a cut file's text prints in.
    std::ofstream(folder + "/other.ttf", std::ios::binary)
        .write(reinterpret_cast<const char *>(dejavu.data()), static_cast<std::streamsize>(dejavu.size()));
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command = "OV910_FONT_PATH='" + folder + "' OV910_CUT_FACE='" + file + "' '" + self +
                                "' --gtest_filter=FontList.RealizeWhileCutShort";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char line[1024];
    while (std::fgets(line, sizeof line, p))
        if (std::strncmp(line, "CUT ", 4) == 0 || std::strncmp(line, "WHOLE ", 6) == 0) out += line;
    EXPECT_EQ(pclose(p), 0);
    ASSERT_NE(out.find("CUT "), std::string::npos) << out;
    EXPECT_NE(out.find("CUT DejaVu Sans\n"), std::string::npos) << out;
    EXPECT_NE(out.find("WHOLE Alpha Sans\n"), std::string::npos) << out;
}

// A font file rewritten in place at the same size, its modification time
// put back as copying tools put it back, is read anew by the next process.
TEST(FontList, AFontFileRewrittenInPlaceWithItsOldTimeIsReadAnew) {
    plat::testing::ScopedStateRoot root;
    const std::string folder = root.path() + "/fonts", file = folder + "/face.ttf";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::vector<BYTE> dejavu = ReadFile(kDejaVu);
    const std::vector<BYTE> alpha = ttfile::Renamed(dejavu.data(), dejavu.size(), u"Alpha Sans");
    const std::vector<BYTE> omega = ttfile::Renamed(dejavu.data(), dejavu.size(), u"Omega Sans");
    ASSERT_EQ(alpha.size(), omega.size());
    auto write = [&](const std::vector<BYTE> &bytes) {
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    };
    write(alpha);
    setenv("OV910_FONT_PATH", folder.c_str(), 1);
    EXPECT_NE(ChildFaces().find("FACE Alpha Sans|"), std::string::npos);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    write(omega);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    const std::string faces = ChildFaces();
    unsetenv("OV910_FONT_PATH");
    EXPECT_NE(faces.find("FACE Omega Sans|"), std::string::npos) << faces;
    EXPECT_EQ(faces.find("Alpha Sans"), std::string::npos) << faces;
}

// Listing the faces opens no font file once the state root keeps their
// list; a process that finds files added, rewritten or gone since reads
// only the files it does not know yet, and lists what the folder holds.
// A face whose names run as long as a name table allows is kept too.
TEST(FontList, AProcessOpensOnlyTheFontFilesItsListDoesNotKnow) {
    plat::testing::ScopedStateRoot root;
    const std::string folder = root.path() + "/fonts";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::vector<BYTE> dejavu = ReadFile(kDejaVu);
    ASSERT_FALSE(dejavu.empty());
    auto write = [&](const char *file, const std::u16string &family) {
        const std::vector<BYTE> face = ttfile::Renamed(dejavu.data(), dejavu.size(), family);
        const std::string path = folder + "/" + file;
        std::ofstream(path + ".new", std::ios::binary)
            .write(reinterpret_cast<const char *>(face.data()), static_cast<std::streamsize>(face.size()));
        ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
    };
    // Its face name is the family's first 31 characters.
    const std::u16string longName = u"Long Sans " + std::u16string(5000, u'x');
    const std::string longFace = plat::to_utf8(longName.substr(0, LF_FACESIZE - 1));
    const struct Step {
        const char *what;
        std::function<void()> change;
        std::set<std::string> opened;
        std::vector<std::string> listed, gone;
    } steps[] = {
        {"the first process",
         [&] {
             write("alpha.ttf", u"Alpha Sans");
             write("beta.ttf", u"Beta Sans");
         },
         {"alpha.ttf", "beta.ttf"}, {"Alpha Sans", "Beta Sans"}, {}},
        {"nothing changed", [] {}, {}, {"Alpha Sans", "Beta Sans"}, {}},
        {"a file added", [&] { write("gamma.ttf", u"Gamma Sans"); }, {"gamma.ttf"},
         {"Alpha Sans", "Beta Sans", "Gamma Sans"}, {}},
        {"a file rewritten", [&] { write("beta.ttf", u"Omega Sans"); }, {"beta.ttf"},
         {"Alpha Sans", "Gamma Sans", "Omega Sans"}, {"Beta Sans"}},
        {"a file gone", [&] { unlink((folder + "/alpha.ttf").c_str()); }, {}, {"Gamma Sans", "Omega Sans"},
         {"Alpha Sans"}},
        {"a face of long names added", [&] { write("long.ttf", longName); }, {"long.ttf"},
         {"Gamma Sans", "Omega Sans", longFace}, {}},
        {"nothing changed since", [] {}, {}, {"Gamma Sans", "Omega Sans", longFace}, {}},
    };
    setenv("OV910_FONT_PATH", folder.c_str(), 1);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        std::string faces;
        EXPECT_EQ(plat::testing::files_opened_in(folder, [&] { faces = ChildFaces(); }), step.opened);
        for (const std::string &family : step.listed)
            EXPECT_NE(faces.find("FACE " + family + "|"), std::string::npos) << family << "\n" << faces;
        for (const std::string &family : step.gone)
            EXPECT_EQ(faces.find("FACE " + family + "|"), std::string::npos) << family << "\n" << faces;
    }
    unsetenv("OV910_FONT_PATH");
}

}  // namespace
