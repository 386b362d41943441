// The printer's resident fonts as the engine sees them through the
// graphics library: faces, glyph sets, advance widths and metrics of the
// font resource module's records, at the device's resolution.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ov910_fixture.h"
#include "plat/module.h"
#include "plat/resource.h"

namespace {

using ov910test::Ov910;

constexpr DWORD kAsFound = 0x1;

std::u16string Name(const IFIMETRICS *ifi, ULONG offset) {
    return std::u16string(reinterpret_cast<const char16_t *>(reinterpret_cast<const BYTE *>(ifi) + offset));
}

// v from design resolution d to device resolution r, away from zero.
LONG Rescaled(LONG v, LONG r, LONG d) { return (v * r + (v > 0 ? d - 1 : 1 - d)) / d; }

class DeviceFonts : public Ov910 {
protected:
    void SetUp() override {
        Ov910::SetUp();
        std::u16string path = plat::to_u16(std::string(OV_DRIVER_DIR) + "/R38eNX.DLL");
        fontres_ = EngLoadModule(path.data());
        ASSERT_NE(fontres_, nullptr);
    }
    void TearDown() override {
        EngFreeModule(fontres_);
        Ov910::TearDown();
    }

    // A DC at resolution row `row` (0 1200, 1 600, 2 400, 3 300 dpi).
    static std::unique_ptr<plat::PrinterDC> OpenAt(LONG row, LONG useDeviceFonts = 1) {
        std::vector<BYTE> dm = DriverDevmode();
        Area(dm).iResolution = row;
        Area(dm).fUseDeviceFonts = useDeviceFonts;
        return Open(dm);
    }

    // The record of type-259 resource `id` as the module holds it.
    const IFIMETRICS *ResourceIfi(int id) const {
        ULONG size = 0;
        const auto *rec = static_cast<const BYTE *>(EngFindResource(fontres_, id, 259, &size));
        if (rec == nullptr)
            return nullptr;
        DWORD off;
        std::memcpy(&off, rec + 52, 4);
        return reinterpret_cast<const IFIMETRICS *>(rec + off);
    }

    // A device-font object of face iFace at `ppem` pixels per em.
    static FONTOBJ *Font(ULONG iFace, const IFIMETRICS *ifi, double ppem, FLONG sim = 0) {
        plat::FontObjDesc d;
        d.iFace = iFace;
        d.flFontType = FO_TYPE_DEVICE | sim;
        const float s = static_cast<float>(ppem / ifi->fwdUnitsPerEm);
        d.xform = XFORML{s, 0, 0, s, 0, 0};
        d.pifi = const_cast<IFIMETRICS *>(ifi);
        return plat::CreateFontObj(d);
    }

    HANDLE fontres_ = nullptr;
};

TEST_F(DeviceFonts, TheResidentFacesAreTheFontListInResourceOrder) {
    auto dc = OpenAt(1);
    ASSERT_NE(dc, nullptr) << GetLastError();
    auto query = dc->ddi<PFN_DrvQueryFont>(INDEX_DrvQueryFont);
    ASSERT_NE(query, nullptr);
    ULONG_PTR id = 99;
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(query(dc->dhpdev(), 0, 0, &id)), 8u);
    EXPECT_EQ(id, 0u);
    const char16_t *faces[] = {u"Courier", u"Courier Bold", u"Arial", u"Arial Bold",
                               u"Times New Roman", u"Times New Roman Bold",
                               u"Times New Roman Italic", u"Line Printer"};
    for (ULONG i = 1; i <= 8; ++i) {
        const IFIMETRICS *ifi = query(dc->dhpdev(), 0, i, &id);
        ASSERT_NE(ifi, nullptr) << i;
        EXPECT_EQ(Name(ifi, ifi->dpwszFaceName), faces[i - 1]);
    }
    EXPECT_EQ(Name(query(dc->dhpdev(), 0, 2, &id), query(dc->dhpdev(), 0, 2, &id)->dpwszFamilyName),
              u"Courier");
    SetLastError(0);
    EXPECT_EQ(query(dc->dhpdev(), 0, 9, &id), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(dc->ddi<PFN_DrvGetGlyphMode>(INDEX_DrvGetGlyphMode)(dc->dhpdev(), nullptr), FO_GLYPHBITS);
}

TEST_F(DeviceFonts, WithoutDeviceFontsTheListIsEmpty) {
    auto dc = OpenAt(1, 0);
    ASSERT_NE(dc, nullptr) << GetLastError();
    auto query = dc->ddi<PFN_DrvQueryFont>(INDEX_DrvQueryFont);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(query(dc->dhpdev(), 0, 0, nullptr)), 0u);
    SetLastError(0);
    EXPECT_EQ(query(dc->dhpdev(), 0, 1, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(DeviceFonts, RecordsOfAnotherResolutionAreRescaledCopies) {
    // The scalable fonts are described at 600 dpi and Line Printer, a
    // bitmap font, at 300 dpi.
    const IFIMETRICS *arial = ResourceIfi(3);
    const IFIMETRICS *lp = ResourceIfi(8);
    ASSERT_NE(arial, nullptr);
    ASSERT_NE(lp, nullptr);
    {
        auto dc = OpenAt(1);
        ASSERT_NE(dc, nullptr);
        const PDEV *pdev = Pdev(*dc);
        ASSERT_EQ(pdev->fonts.nRowsBuilt, 8u);
        EXPECT_EQ(pdev->fonts.lpRows[2].dwFlags & kAsFound, kAsFound);
        EXPECT_EQ(Pdev(*dc)->fonts.lpRows[7].dwFlags & kAsFound, 0u);
        // Line Printer at 600 dpi: everything doubles, rounded away from 0.
        const IFIMETRICS *ifi = dc->ddi<PFN_DrvQueryFont>(INDEX_DrvQueryFont)(dc->dhpdev(), 0, 8, nullptr);
        ASSERT_NE(ifi, nullptr);
        EXPECT_NE(ifi, lp);
        EXPECT_EQ(ifi->fwdUnitsPerEm, 70);
        EXPECT_EQ(ifi->fwdAveCharWidth, 36);
        EXPECT_EQ(ifi->fwdUnderscorePosition, -8);
        EXPECT_EQ(ifi->rclFontBox.top, 54);
        EXPECT_EQ(ifi->rclFontBox.bottom, -16);
        EXPECT_EQ(ifi->ptlAspect.x, 600);
        EXPECT_EQ(ifi->ptlAspect.y, 600);
        // Its widths too: every glyph 36 dots, 16.67 characters per inch.
        auto widths = dc->ddi<PFN_DrvQueryAdvanceWidths>(INDEX_DrvQueryAdvanceWidths);
        FONTOBJ *pfo = Font(8, ifi, 70);
        HGLYPH hg[2] = {33, 100};
        USHORT w[2] = {};
        ASSERT_TRUE(widths(dc->dhpdev(), pfo, QAW_GETWIDTHS, hg, w, 2));
        EXPECT_EQ(w[0], 36 * 16);
        EXPECT_EQ(w[1], 36 * 16);
        plat::DeleteFontObj(pfo);
    }
    {
        // At 400 dpi the rescaled values round away from zero.
        auto dc = OpenAt(2);
        ASSERT_NE(dc, nullptr);
        const IFIMETRICS *ifi = dc->ddi<PFN_DrvQueryFont>(INDEX_DrvQueryFont)(dc->dhpdev(), 0, 8, nullptr);
        ASSERT_NE(ifi, nullptr);
        EXPECT_EQ(ifi->fwdUnitsPerEm, 47);          // 46.67
        EXPECT_EQ(ifi->fwdUnderscorePosition, -6);  // -5.33
        EXPECT_EQ(ifi->rclFontBox.bottom, -11);     // -10.67
        EXPECT_EQ(ifi->fwdAveCharWidth, 24);        // 24 exactly
        EXPECT_EQ(ifi->fwdUnderscorePosition, Rescaled(lp->fwdUnderscorePosition, 400, 300));
    }
    {
        // At 300 dpi Line Printer is used where it lies; the scalable
        // fonts are copies whose smallest readable size is rescaled.
        auto dc = OpenAt(3);
        ASSERT_NE(dc, nullptr);
        const PDEV *pdev = Pdev(*dc);
        ASSERT_EQ(pdev->fonts.nRowsBuilt, 8u);
        EXPECT_EQ(pdev->fonts.lpRows[7].dwFlags & kAsFound, kAsFound);
        EXPECT_EQ(pdev->fonts.lpRows[2].dwFlags & kAsFound, 0u);
        auto query = dc->ddi<PFN_DrvQueryFont>(INDEX_DrvQueryFont);
        const IFIMETRICS *lp300 = query(dc->dhpdev(), 0, 8, nullptr);
        EXPECT_EQ(lp300->fwdUnitsPerEm, 35);
        const IFIMETRICS *arial300 = query(dc->dhpdev(), 0, 3, nullptr);
        EXPECT_EQ(arial300->fwdLowestPPEm, Rescaled(arial->fwdLowestPPEm, 300, 600));
        EXPECT_EQ(arial300->fwdUnitsPerEm, arial->fwdUnitsPerEm);
        EXPECT_EQ(arial300->fwdAveCharWidth, arial->fwdAveCharWidth);
    }
}

TEST_F(DeviceFonts, AdvanceWidthsAtTheFontTransform) {
    auto dc = OpenAt(1);
    ASSERT_NE(dc, nullptr);
    auto query = dc->ddi<PFN_DrvQueryFont>(INDEX_DrvQueryFont);
    auto widths = dc->ddi<PFN_DrvQueryAdvanceWidths>(INDEX_DrvQueryAdvanceWidths);
    ASSERT_NE(widths, nullptr);
    // Courier is 0.6 em wide: at 12 points (100 pixels at 600 dpi) 60
    // pixels, in 28.4.
    const IFIMETRICS *courier = query(dc->dhpdev(), 0, 1, nullptr);
    FONTOBJ *pfo = Font(1, courier, 100);
    HGLYPH hg[3] = {33 /* A */, 0 /* space */, 5000 /* beyond the table: entry 0 */};
    USHORT w[3] = {};
    ASSERT_TRUE(widths(dc->dhpdev(), pfo, QAW_GETEASYWIDTHS, hg, w, 3));
    EXPECT_EQ(w[0], 960);
    EXPECT_EQ(w[1], 960);
    EXPECT_EQ(w[2], 960);
    plat::DeleteFontObj(pfo);

    // Arial at 2048 pixels per em: the widths are the font's own units,
    // each rounded to a whole pixel.  'i' is 455 units, space 569.
    const IFIMETRICS *arial = query(dc->dhpdev(), 0, 3, nullptr);
    pfo = Font(3, arial, arial->fwdUnitsPerEm);
    HGLYPH ih[2] = {'i' - 0x20, 5000};
    ASSERT_TRUE(widths(dc->dhpdev(), pfo, QAW_GETWIDTHS, ih, w, 2));
    EXPECT_EQ(w[0], 455 * 16);
    EXPECT_EQ(w[1], 569 * 16);
    // At half a pixel per unit the 227.5 pixels round up.
    plat::DeleteFontObj(pfo);
    pfo = Font(3, arial, arial->fwdUnitsPerEm / 2.0);
    ASSERT_TRUE(widths(dc->dhpdev(), pfo, QAW_GETWIDTHS, ih, w, 1));
    EXPECT_EQ(w[0], 228 * 16);

    // Only the two width modes; a face beyond the list.
    SetLastError(0);
    EXPECT_FALSE(widths(dc->dhpdev(), pfo, 2, ih, w, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    plat::DeleteFontObj(pfo);
    pfo = Font(9, arial, 100);
    SetLastError(0);
    EXPECT_FALSE(widths(dc->dhpdev(), pfo, QAW_GETWIDTHS, ih, w, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    plat::DeleteFontObj(pfo);
}

TEST_F(DeviceFonts, GlyphSetOfAFaceIsItsGlyphSetsCharacters) {
    auto dc = OpenAt(1);
    ASSERT_NE(dc, nullptr);
    auto tree = dc->ddi<PFN_DrvQueryFontTree>(INDEX_DrvQueryFontTree);
    ASSERT_NE(tree, nullptr);
    auto *gs = static_cast<const FD_GLYPHSET *>(tree(dc->dhpdev(), 0, 3, QFT_GLYPHSET, nullptr));
    ASSERT_NE(gs, nullptr);
    // All 218 characters of Windows Latin 1, in runs of consecutive
    // characters; a glyph's handle is its index in the glyph set.
    EXPECT_EQ(gs->cGlyphsSupported, 218u);
    ASSERT_GE(gs->cRuns, 3u);
    EXPECT_EQ(gs->awcrun[0].wcLow, u' ');
    EXPECT_EQ(gs->awcrun[0].cGlyphs, 0x7F - 0x20);
    EXPECT_EQ(gs->awcrun[0].phg['A' - 0x20], HGLYPH{'A' - 0x20});
    ULONG total = 0;
    for (ULONG r = 0; r < gs->cRuns; ++r)
        total += gs->awcrun[r].cGlyphs;
    EXPECT_EQ(total, gs->cGlyphsSupported);
    // Asked again, the same set.
    EXPECT_EQ(tree(dc->dhpdev(), 0, 3, QFT_GLYPHSET, nullptr), gs);
    // No kerning pairs in these records; other modes and faces fail.
    EXPECT_EQ(tree(dc->dhpdev(), 0, 3, QFT_KERNPAIRS, nullptr), nullptr);
    SetLastError(0);
    EXPECT_EQ(tree(dc->dhpdev(), 0, 3, QFT_LIGATURES, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(tree(dc->dhpdev(), 0, 0, QFT_GLYPHSET, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(DeviceFonts, GlyphMetricsAndDeviceMetrics) {
    auto dc = OpenAt(1);
    ASSERT_NE(dc, nullptr);
    auto query = dc->ddi<PFN_DrvQueryFont>(INDEX_DrvQueryFont);
    auto data = dc->ddi<PFN_DrvQueryFontData>(INDEX_DrvQueryFontData);
    ASSERT_NE(data, nullptr);

    // Glyph metrics of Courier 'A' at 12 points: advance 60 pixels, no
    // bearings, the advance vector along x in 32.32.
    const IFIMETRICS *courier = query(dc->dhpdev(), 0, 1, nullptr);
    FONTOBJ *pfo = Font(1, courier, 100);
    GLYPHDATA gd{};
    EXPECT_EQ(data(dc->dhpdev(), pfo, QFD_GLYPHANDBITMAP, 33, &gd, nullptr, 0), 0);
    EXPECT_EQ(gd.fxD, 960);
    EXPECT_EQ(gd.fxA, 0);
    EXPECT_EQ(gd.fxAB, 960);
    EXPECT_EQ(gd.ptqD.x, LONGLONG{60} << 32);
    EXPECT_EQ(gd.ptqD.y, 0);
    EXPECT_EQ(gd.fxInkTop % 16, 0);
    EXPECT_GT(gd.fxInkTop, 0);
    EXPECT_LT(gd.fxInkBottom, 0);

    // Device metrics: the size is the answer with or without room for them.
    FD_DEVICEMETRICS dm;
    std::memset(&dm, 0xAB, sizeof dm);
    EXPECT_EQ(data(dc->dhpdev(), pfo, QFD_MAXEXTENTS, 0, nullptr, &dm, sizeof dm - 1), 124);
    EXPECT_EQ(dm.cxMax, 0xABABABABu);  // too small a buffer is left alone
    EXPECT_EQ(data(dc->dhpdev(), pfo, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 124);
    ASSERT_EQ(data(dc->dhpdev(), pfo, QFD_MAXEXTENTS, 0, nullptr, &dm, sizeof dm), 124);
    EXPECT_EQ(dm.pteBase.x, 1.0f);
    EXPECT_EQ(dm.pteBase.y, 0.0f);
    EXPECT_EQ(dm.pteSide.x, 0.0f);
    EXPECT_EQ(dm.pteSide.y, -1.0f);
    // Fixed pitch: every glyph advances cxMax, and there is no leading.
    EXPECT_EQ(dm.cxMax, 60u);
    EXPECT_EQ(dm.lD, 60);
    EXPECT_EQ(dm.lNonLinearExtLeading, 0);
    EXPECT_EQ(dm.lNonLinearIntLeading, 0);
    EXPECT_GT(dm.ptlUnderline1.y, 0);  // below the baseline
    EXPECT_LT(dm.ptlStrikeOut.y, 0);   // above it
    plat::DeleteFontObj(pfo);

    // External leading by family and size: Times (roman) 2 points; Arial
    // (swiss) 2 points up to 12, 3 below 14, 4 above.
    struct Case {
        ULONG face;
        double points;
        double lead;
    };
    const Case cases[] = {{5, 12, 2}, {5, 20, 2}, {3, 12, 2}, {3, 13, 3}, {3, 15, 4}};
    for (const Case &c : cases) {
        const IFIMETRICS *ifi = query(dc->dhpdev(), 0, c.face, nullptr);
        const double ppem = c.points * 600 / 72;
        pfo = Font(c.face, ifi, ppem);
        ASSERT_EQ(data(dc->dhpdev(), pfo, QFD_MAXEXTENTS, 0, nullptr, &dm, sizeof dm), 124);
        const double internal =
            (static_cast<double>(ifi->rclFontBox.top) - ifi->rclFontBox.bottom - ifi->fwdUnitsPerEm) *
            ppem / ifi->fwdUnitsPerEm;
        const double external = c.lead * 600 / 72 - internal;
        EXPECT_NEAR(dm.lNonLinearExtLeading, external > 0 ? external * 16 : 0, 1.5)
            << c.face << " " << c.points;
        EXPECT_EQ(dm.lD, 0);
        plat::DeleteFontObj(pfo);
    }

    // Other modes, and a face beyond the list.
    pfo = Font(1, courier, 100);
    SetLastError(0);
    EXPECT_EQ(data(dc->dhpdev(), pfo, QFD_GLYPHANDOUTLINE, 33, &gd, nullptr, 0), -1);
    plat::DeleteFontObj(pfo);
    pfo = Font(12, courier, 100);
    SetLastError(0);
    EXPECT_EQ(data(dc->dhpdev(), pfo, QFD_MAXEXTENTS, 0, nullptr, &dm, sizeof dm), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    plat::DeleteFontObj(pfo);
}

}  // namespace
