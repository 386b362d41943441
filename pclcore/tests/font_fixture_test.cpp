// Glyph sets and device fonts from test font resource modules: a default
// character set merged from two tables and shared by later PDEVs, tables
// and records the core must pass over, fonts without a glyph set, and no
// PDEV at all without glyph sets.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fonts/fontrec.h"
#include "pdev.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "printer_setup.h"

namespace {

const char16_t *const kPrinter = u"Font Fixture";

class FontFixture : public ::testing::Test {
protected:
    void Define(const char *folder) {
        root_ = std::make_unique<plat::testing::ScopedStateRoot>();
        const std::string driver = std::string(OV_TEST_BINARY_DIR) + "/fontfix/" + folder;
        ASSERT_TRUE(plat::spooler::DefinePrinter(ov910tools::Ov910Definition(kPrinter, driver))) << GetLastError();
    }
    void TearDown() override { root_.reset(); }

    static std::unique_ptr<plat::PrinterDC> Open() {
        return plat::PrinterDC::Create({.deviceName = kPrinter});
    }
    static PDEV *Pdev(const plat::PrinterDC &dc) { return reinterpret_cast<PDEV *>(dc.dhpdev()); }

    static std::u16string Face(const plat::PrinterDC &dc, ULONG iFace) {
        const IFIMETRICS *ifi = dc.ddi<PFN_DrvQueryFont>(INDEX_DrvQueryFont)(dc.dhpdev(), 0, iFace, nullptr);
        if (ifi == nullptr)
            return u"";
        return reinterpret_cast<const char16_t *>(reinterpret_cast<const BYTE *>(ifi) + ifi->dpwszFaceName);
    }

    static FONTOBJ *Font(ULONG iFace, FLONG sim = 0) {
        plat::FontObjDesc d;
        d.iFace = iFace;
        d.flFontType = FO_TYPE_DEVICE | sim;
        return plat::CreateFontObj(d);  // one pixel per unit
    }

    std::unique_ptr<plat::testing::ScopedStateRoot> root_;
};

TEST_F(FontFixture, WithoutGlyphSetsThereIsNoPdev) {
    Define("none");
    EXPECT_EQ(Open(), nullptr);
}

TEST_F(FontFixture, TheDefaultSetIsMergedOnceAndSharedThroughTheProcess) {
    Define("merge");
    auto first = Open();
    ASSERT_NE(first, nullptr) << GetLastError();
    const PDEV_FONTS &f = Pdev(*first)->fonts;
    // Tables 1, 2 and 5; 3 (wrong size) and 4 (double-byte) passed over;
    // the merged default.
    ASSERT_EQ(f.nGlyphSets, 4u);
    const BYTE *def = f.lpDefaultGlyphSet;
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def, f.lpGlyphSets[3]);
    EXPECT_EQ(pcl::GlyphSetKind(def), pcl::GST_MERGED);
    EXPECT_EQ(pcl::GlyphSetMaskLow(def), 0x05803816u);
    EXPECT_EQ(pcl::GlyphSetMaskHigh(def), 0x08000000u);
    // One entry per bit of the mask (10), 98 glyphs in 4 ranges.
    ASSERT_EQ(pcl::GlyphSetCharSetCount(def), 10u);
    EXPECT_EQ(pcl::GlyphSetGlyphCount(def), 98u);
    EXPECT_EQ(pcl::GlyphSetRangeCount(def), 4u);
    EXPECT_EQ(pcl::GlyphSetSize(def), (10u + 98u) * 16 + 4 * 6 + 56);
    EXPECT_TRUE(pcl::ValidateGlyphSet(def, pcl::GlyphSetSize(def)));
    // Entries from the highest bit down: bit 59 is 19U's, bit 1 8U's.
    EXPECT_STREQ(reinterpret_cast<const char *>(pcl::GlyphSetCharSet(def, 0)), "19U");
    EXPECT_STREQ(reinterpret_cast<const char *>(f.lpDefaultCharSet), "19U");
    EXPECT_STREQ(reinterpret_cast<const char *>(pcl::GlyphSetCharSet(def, 9)), "8U");
    // A glyph both sets print at the same code carries both sets; one
    // they print differently keeps the first set's code and set.
    struct Case {
        WCHAR u;
        DWORD code, low;
    };
    for (const Case &c : {Case{u'A', 'A', 0x05803816}, Case{0x00E9, 0xE9, 0x05800000},
                          Case{0x00F1, 0xB7, 0x00003816}, Case{0x00C5, 0xC5, 0x05800000}}) {
        const LONG g = pcl::GlyphSetLookup(def, c.u);
        ASSERT_GE(g, 0) << int(c.u);
        DWORD code = 0;
        ASSERT_TRUE(pcl::GlyphSetCode(def, static_cast<DWORD>(g), &code));
        EXPECT_EQ(code, c.code) << int(c.u);
        EXPECT_EQ(pcl::RdU32(pcl::GlyphSetEntry(def, static_cast<DWORD>(g)) + pcl::GE_MASK_LOW), c.low)
            << int(c.u);
    }

    // Later PDEVs of the process find the merged table in the process's
    // cache by its mask and merge nothing: they share one table.
    auto second = Open();
    auto third = Open();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    const BYTE *shared = Pdev(*second)->fonts.lpDefaultGlyphSet;
    EXPECT_NE(shared, def);
    EXPECT_EQ(Pdev(*third)->fonts.lpDefaultGlyphSet, shared);
    EXPECT_EQ(Pdev(*second)->fonts.nGlyphSets, 4u);
    EXPECT_EQ(std::memcmp(shared, def, pcl::GlyphSetSize(def)), 0);
}

TEST_F(FontFixture, OnlyUsableFontsJoinTheList) {
    Define("merge");
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    // Refused: a character set no table has (ANSI font), one only a
    // passed-over table has, metrics past the end of the record, a
    // selection string with another conversion, a double-byte font.
    ASSERT_EQ(reinterpret_cast<ULONG_PTR>(dc->ddi<PFN_DrvQueryFont>(INDEX_DrvQueryFont)(dc->dhpdev(), 0, 0, nullptr)),
              5u);
    EXPECT_EQ(Face(*dc, 1), u"Fix Sans");
    EXPECT_EQ(Face(*dc, 2), u"Fix Bitmap");
    EXPECT_EQ(Face(*dc, 3), u"Fix Symbol");
    EXPECT_EQ(Face(*dc, 4), u"Fix Plain");
    EXPECT_EQ(Face(*dc, 5), u"Fix Exact");
    const PDEV_FONTS &f = Pdev(*dc)->fonts;
    EXPECT_EQ(f.lpRows[0].lpGlyphSet, f.lpDefaultGlyphSet);
    EXPECT_EQ(f.lpRows[2].lpGlyphSet, nullptr);  // a symbol font goes without
    EXPECT_EQ(f.lpRows[3].lpGlyphSet, nullptr);  // no character set at all
    ASSERT_NE(f.lpRows[4].lpGlyphSet, nullptr);
    EXPECT_EQ(pcl::GlyphSetMaskLow(f.lpRows[4].lpGlyphSet), 1u);  // found by its exact mask
}

TEST_F(FontFixture, GlyphSetsLeaveOutBlankGlyphs) {
    Define("merge");
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    auto tree = dc->ddi<PFN_DrvQueryFontTree>(INDEX_DrvQueryFontTree);
    struct Run {
        WCHAR low;
        USHORT count;
        HGLYPH firstHandle;
    };
    struct Case {
        ULONG face;
        std::vector<Run> runs;
    };
    const Case cases[] = {
        // 'B' has no width: it splits the ASCII run.
        {1, {{0x20, 34, 0}, {0x43, 60, 35}, {0xC5, 1, 95}, {0xE9, 1, 96}, {0xF1, 1, 97}}},
        // A bitmap font likewise, at 'C'.
        {2, {{0x20, 35, 0}, {0x44, 59, 36}, {0xC5, 1, 95}, {0xE9, 1, 96}, {0xF1, 1, 97}}},
        // Without a glyph set the width table's codes are the characters.
        {3, {{0x20, 95, 0x20}, {0xA0, 96, 0xA0}}},
        // Without either, the codes 32 to 255.
        {4, {{0x20, 224, 0x20}}},
        {5, {{0x20, 95, 0}}},
    };
    for (const Case &c : cases) {
        auto *gs = static_cast<const FD_GLYPHSET *>(tree(dc->dhpdev(), 0, c.face, QFT_GLYPHSET, nullptr));
        ASSERT_NE(gs, nullptr) << c.face;
        ASSERT_EQ(gs->cRuns, c.runs.size()) << c.face;
        ULONG total = 0;
        for (size_t r = 0; r < c.runs.size(); ++r) {
            EXPECT_EQ(gs->awcrun[r].wcLow, c.runs[r].low) << c.face << " run " << r;
            EXPECT_EQ(gs->awcrun[r].cGlyphs, c.runs[r].count) << c.face << " run " << r;
            EXPECT_EQ(gs->awcrun[r].phg[0], c.runs[r].firstHandle) << c.face << " run " << r;
            total += c.runs[r].count;
        }
        EXPECT_EQ(gs->cGlyphsSupported, total);
    }
    // The kerning pairs of the record, as the engine reads them.
    auto *kp = static_cast<const FD_KERNINGPAIR *>(tree(dc->dhpdev(), 0, 1, QFT_KERNPAIRS, nullptr));
    ASSERT_NE(kp, nullptr);
    EXPECT_EQ(kp[0].wcFirst, u'A');
    EXPECT_EQ(kp[0].wcSecond, u'V');
    EXPECT_EQ(kp[0].fwdKern, -80);
    EXPECT_EQ(kp[1].fwdKern, -60);
    EXPECT_EQ(tree(dc->dhpdev(), 0, 3, QFT_KERNPAIRS, nullptr), nullptr);
}

TEST_F(FontFixture, DefaultWidthsAndSimulatedWidths) {
    Define("merge");
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    auto widths = dc->ddi<PFN_DrvQueryAdvanceWidths>(INDEX_DrvQueryAdvanceWidths);
    struct Case {
        ULONG face;
        FLONG sim;
        HGLYPH hg;
        USHORT pixels;
    };
    const Case cases[] = {
        {1, 0, 'A' - 0x20, 1200},
        {1, 0, 'B' - 0x20, 500},  // a blank glyph takes entry 0
        {1, 0, 500, 500},         // beyond the table: entry 0
        {3, 0, 0x41, 600},
        {3, 0, 0x05, 700},        // a symbol font's blank glyph takes entry 32
        {4, 0, 0x41, 500},        // no width table: the average width
        {4, FO_SIM_BOLD, 0x41, 600},  // the simulation's average
        // At 600 dpi the 300-dpi bitmap font's widths are doubled.
        {2, 0, 'A' - 0x20, 40},
    };
    for (const Case &c : cases) {
        FONTOBJ *pfo = Font(c.face, c.sim);
        USHORT w = 0;
        HGLYPH hg = c.hg;
        ASSERT_TRUE(widths(dc->dhpdev(), pfo, QAW_GETWIDTHS, &hg, &w, 1)) << c.face;
        EXPECT_EQ(w, c.pixels * 16) << c.face << " glyph " << c.hg;
        plat::DeleteFontObj(pfo);
    }
}

}  // namespace
