// The front end's documents, pages and banding against a raster fixture
// library: call order, replay per band, pages drawn in bands matching
// pages drawn whole, brush realization and dithering, device surfaces.

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "fixture_raster.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "raster_ref.h"

using namespace rastertest;

namespace {

// Loads a raster driver library, opens printer DCs on it and checks two things after each step:
// the text log of calls the driver received and the pixels it ended up with. Drawing goes through
// a PrinterDC, which either hands a call straight to the driver or, when the driver bands, keeps
// it and replays it for each band at the end of the page. Expected pixels come from plain
// coordinate tests, from a second rendering without bands, or from the engine drawing on an
// ordinary bitmap. Reading the log empties it, so the order of reads matters.
const HANDLE kPrinter = reinterpret_cast<HANDLE>(uintptr_t{0x2B});

// Holds the loaded library, its three entry points and the configuration last given to it. config_
// has to match what the driver was configured with, because Sent sizes its image from it.
class Page : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = plat::to_u16(std::string(OV_TEST_BINARY_DIR) + "/fixture/RASTFIX.DLL");
        lib_ = LoadLibraryW(path_.c_str());
        ASSERT_NE(lib_, nullptr) << GetLastError();
        configure_ = reinterpret_cast<void (*)(const RasterConfig *)>(GetProcAddress(lib_, "RastConfigure"));
        log_ = reinterpret_cast<const char *(*)()>(GetProcAddress(lib_, "RastLog"));
        page_ = reinterpret_cast<const BYTE *(*)(LONG *)>(GetProcAddress(lib_, "RastPage"));
        ASSERT_TRUE(configure_ && log_ && page_);
        // The counts are a baseline taken before the test makes a DC, brush or path, so TearDown
        // compares against whatever was already live instead of against zero.
        surfaces_ = plat::LiveSurfaces();
        palettes_ = plat::LivePalettes();
        objects_ = plat::LiveDrawingObjects();
    }
    // Runs after the test body has returned, so DCs and Surfs held in locals are already
    // destroyed. Brushes, clips, paths and translations are raw pointers: a test that forgets to
    // delete one fails here, not where it was made.
    void TearDown() override {
        // Kept pages and brushes leave nothing behind.
        EXPECT_EQ(plat::LiveSurfaces(), surfaces_);
        EXPECT_EQ(plat::LivePalettes(), palettes_);
        EXPECT_EQ(plat::LiveDrawingObjects(), objects_);
        FreeLibrary(lib_);
    }

    // Configures the driver before creating the DC, so the DC is set up under the wanted banding
    // and hooks. The result can be null, which callers check.
    std::unique_ptr<plat::PrinterDC> Open(const RasterConfig &config) {
        config_ = config;
        configure_(&config);
        auto dc = plat::PrinterDC::Create({.deviceName = u"OV 910", .hPrinter = kPrinter, .driverPath = path_.c_str()});
        // Throws away what creation logged, so a test's first read starts with its own calls.
        log_();
        return dc;
    }
    // Returns what was logged since the previous read and clears it. An expectation of ""
    // therefore means that nothing reached the driver in between.
    std::string Calls() { return log_(); }
    // The page the driver was given, one value per pixel.
    Img Sent() {
        LONG pitch;
        const BYTE *bits = page_(&pitch);
        Img img(config_.width, config_.height, 1);
        // The page has one bit per pixel, high bit first: x = 10 is read from byte 1, shifted
        // right by 5. A 0 is black and a 1 is white.
        for (LONG y = 0; y < img.cy; ++y)
            for (LONG x = 0; x < img.cx; ++x) img.at(x, y) = ReadPx(bits + y * pitch, x, 1);
        return img;
    }

    std::u16string path_;
    HMODULE lib_ = nullptr;
    void (*configure_)(const RasterConfig *) = nullptr;
    const char *(*log_)() = nullptr;
    const BYTE *(*page_)(LONG *) = nullptr;
    RasterConfig config_;
    size_t surfaces_ = 0, palettes_ = 0, objects_ = 0;
};

// Leaves the style at its default, which gives a solid brush. The caller frees it with
// plat::DeleteBrush. A colour the device lacks may still come back dithered, with no solid index.
BRUSHOBJ *Solid(plat::PrinterDC &dc, ULONG rgb) {
    plat::BrushDesc d;
    d.color = rgb;
    return dc.CreateBrush(d);
}

TEST_F(Page, AnUnbandedPageGoesToTheDriverAtOnce) {
    auto dc = Open(RasterConfig{});
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(dc->StartDoc(u"Report", 7));
    EXPECT_EQ(Calls(), "StartDoc(Report,7)");
    EXPECT_TRUE(dc->inDocument());
    EXPECT_EQ(dc->jobId(), 7u);
    ASSERT_TRUE(dc->StartPage());
    EXPECT_EQ(Calls(), "StartPage");
    BRUSHOBJ *black = Solid(*dc, 0);
    EXPECT_EQ(black->iSolidColor, 0u);
    RECTL r{10, 10, 50, 30};
    // The rectangle excludes its right and bottom edges, so columns 10 to 49 and rows 10 to 29
    // turn black, as the pixel loop below checks.
    ASSERT_TRUE(dc->BitBlt(nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, black, nullptr, ROP4_PATCOPY));
    EXPECT_EQ(Calls(), "BitBlt(F0F0 10,10-50,30 trivial)");
    ASSERT_TRUE(dc->EndPage());
    EXPECT_EQ(Calls(), "SendPage");
    ASSERT_TRUE(dc->EndDoc());
    EXPECT_EQ(Calls(), "EndDoc(0)");
    Img sent = Sent();
    for (LONG y = 0; y < sent.cy; ++y)
        for (LONG x = 0; x < sent.cx; ++x)
            ASSERT_EQ(sent.at(x, y), (x >= 10 && x < 50 && y >= 10 && y < 30) ? 0u : 1u);
    plat::DeleteBrush(black);
}

TEST_F(Page, ABandedPageIsKeptAndDrawnBandByBand) {
    RasterConfig cfg;
    cfg.bandHeight = 40;
    auto dc = Open(cfg);
    ASSERT_NE(dc, nullptr);
    std::vector<POINTL> hooked;
    // The hook gets each band's bitmap and that band's origin on the page.
    dc->SetBandHook([&hooked](SURFOBJ *band, POINTL org) {
        EXPECT_EQ(band->sizlBitmap.cy, 40);
        hooked.push_back(org);
    });
    ASSERT_TRUE(dc->StartDoc(u"Bands"));
    ASSERT_TRUE(dc->StartPage());
    BRUSHOBJ *black = Solid(*dc, 0);
    RECTL across{10, 30, 50, 50};
    ASSERT_TRUE(dc->BitBlt(nullptr, nullptr, nullptr, nullptr, &across, nullptr, nullptr, black, nullptr, ROP4_PATCOPY));
    plat::DeleteBrush(black);  // the page keeps its own
    Img grey(4, 4, 8, 0);
    Surf src(grey);
    RECTL low{0, 90, 20, 110}, from{0, 0, 4, 4};
    ASSERT_TRUE(dc->StretchBlt(src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &low, &from, nullptr, HALFTONE));
    // Neither the blit nor the stretch shows up yet: with banding, drawing calls wait for EndPage.
    EXPECT_EQ(Calls(), "StartDoc(Bands,0) StartPage");
    ASSERT_TRUE(dc->EndPage());
    // Each call is replayed only in the bands it touches, moved up by the band's origin. Rows 30
    // to 50 cross the edge at 40, so band 0 sees 30 to 50 and band 1 sees -10 to 10, both clipped.
    // Rows 90 to 110 lie wholly in the band at 80 and become 10 to 30, needing no clip. NextBand
    // logs the origin of the band that follows, or -1,-1 after the last.
    EXPECT_EQ(Calls(),
              "StartBanding BitBlt(F0F0 10,30-50,50 rect) NextBand(0,40) "
              "BitBlt(F0F0 10,-10-50,10 rect) NextBand(0,80) "
              "StretchBlt(0,10-20,30 trivial) NextBand(-1,-1)");
    ASSERT_EQ(hooked.size(), 3u);
    EXPECT_EQ(hooked[2].y, 80);
    Img sent = Sent();
    for (LONG y = 0; y < sent.cy; ++y)
        for (LONG x = 0; x < sent.cx; ++x) {
            bool black = (x >= 10 && x < 50 && y >= 30 && y < 50) || (x < 20 && y >= 90 && y < 110);
            ASSERT_EQ(sent.at(x, y), black ? 0u : 1u) << x << "," << y;
        }
    ASSERT_TRUE(dc->EndDoc());
}

// A page with a bit of everything, drawn the same way on any DC.
void DrawBusyPage(plat::PrinterDC &dc, std::mt19937 &rng) {
    // A photograph halftoned across several bands.
    Img photo(37, 29, 24);
    // The factors keep each channel within its byte: at most 36 * 7 = 252, 28 * 9 = 252 and (36 +
    // 28) * 3 = 192, so no channel spills into the next.
    for (LONG y = 0; y < photo.cy; ++y)
        for (LONG x = 0; x < photo.cx; ++x)
            photo.at(x, y) = static_cast<ULONG>((x * 7) | ((y * 9) << 8) | (((x + y) * 3) << 16));
    Surf ps(photo);
    XLATEOBJ *px = dc.CreateXlate(BMF_24BPP);
    // The target starts six pixels left of the page and covers rows 5 to 110. With 23-row bands it
    // reaches five of them, so both clipping at the page edge and the halftone's phase across
    // bands are exercised.
    RECTL big{-6, 5, 180, 111}, whole{0, 0, 37, 29};
    ASSERT_TRUE(dc.StretchBlt(ps.so, nullptr, nullptr, px, nullptr, nullptr, &big, &whole, nullptr, HALFTONE));
    plat::DeleteXlate(px);

    // A pattern brush inverting a block, from a brush origin off the corner.
    Surf pat(RandomImg(8, 8, 1, rng));
    plat::BrushDesc pd;
    pd.style = plat::BrushDesc::Pattern;
    pd.pattern = pat.h;
    BRUSHOBJ *pb = dc.CreateBrush(pd);
    RECTL block{20, 15, 150, 70};
    POINTL org{3, 5};
    // The result depends on the photograph already on the page, so replay has to keep the calls in
    // order. The brush origin must also shift with each band, or the pattern would jump at rows
    // 23, 46 and 69.
    ASSERT_TRUE(dc.BitBlt(nullptr, nullptr, nullptr, nullptr, &block, nullptr, nullptr, pb, &org, ROP4_PATINVERT));
    plat::DeleteBrush(pb);

    // A dithered grey painted through a region of two rectangles.
    RECTL rs[2] = {{5, 60, 90, 100}, {120, 20, 195, 47}};
    // Shared by the paint here and the star's fill below, so it is deleted only after both.
    CLIPOBJ *region = plat::CreateClip(rs, 2);
    BRUSHOBJ *grey = Solid(dc, 0x7F7F7F);
    POINTL zero{0, 0};
    ASSERT_TRUE(dc.Paint(region, grey, &zero, R2_COPYPEN));
    plat::DeleteBrush(grey);

    // A star in a hatch, winding.
    PATHOBJ *star = EngCreatePath();
    // Coordinates are fixed point with 16 units to a pixel. The added 5 and 9 put two points
    // between pixels, at x = 100.3125 and y = 45.5625, so rounding has to agree in every band.
    POINTFIX pts[5] = {{140 * 16, 110 * 16}, {100 * 16 + 5, 10 * 16}, {60 * 16, 110 * 16}, {160 * 16, 45 * 16 + 9},
                       {40 * 16, 45 * 16}};
    // Starting at the last point and then drawing to all five brings the figure back to its start.
    // Its edges cross, and the winding rule also fills the centre, which an alternate fill would
    // leave empty.
    PATHOBJ_bMoveTo(star, pts[4]);
    PATHOBJ_bPolyLineTo(star, pts, 5);
    PATHOBJ_bCloseFigure(star);
    plat::BrushDesc hd;
    hd.style = plat::BrushDesc::Hatch;
    hd.hatch = HS_DIAGCROSS_DDI;
    BRUSHOBJ *hatch = dc.CreateBrush(hd);
    // The low byte of the mix applies to the hatch lines and the next byte to the gaps: lines are
    // XORed in, gaps leave the page as it was.
    ASSERT_TRUE(dc.FillPath(star, region, hatch, &zero, R2_XORPEN | (R2_NOP << 8), FP_WINDINGMODE));
    plat::DeleteBrush(hatch);
    EngDeleteClip(region);

    // A wide line through the star.
    BRUSHOBJ *black = Solid(dc, 0);
    LINEATTRS la{};
    // A geometric line takes its width from the float member of elWidth, so the width below is set
    // through e.
    la.fl = LA_GEOMETRIC;
    la.iJoin = JOIN_MITER;
    la.iEndCap = ENDCAP_SQUARE;
    la.elWidth.e = 5;
    la.eMiterLimit = 4;
    ASSERT_TRUE(dc.StrokePath(star, nullptr, nullptr, black, nullptr, &la, R2_COPYPEN));
    EngDeletePath(star);

    // A 1-bit picture copied, and a 4-bit one blitted across bands.
    Img mono = RandomImg(40, 33, 1, rng);
    Surf ms(mono);
    RECTL at{150, 60, 190, 93};
    POINTL o{0, 0};
    // No translation is passed, so the 1-bit values go to the page as they are. Rows 60 to 92
    // cross the band edges at 69 and 92.
    ASSERT_TRUE(dc.CopyBits(ms.so, nullptr, nullptr, &at, &o));
    Img four = RandomImg(25, 50, 4, rng);
    Surf fs(four);
    XLATEOBJ *fx = dc.CreateXlate(BMF_4BPP);
    RECTL col{90, 40, 115, 90};
    ASSERT_TRUE(dc.BitBlt(fs.so, nullptr, nullptr, fx, &col, &o, nullptr, nullptr, nullptr, ROP4_SRCCOPY));
    plat::DeleteXlate(fx);
    plat::DeleteBrush(black);
}

// Draws the same page twice, first whole and then in bands, and requires identical pixels. It also
// rebuilds each page from the band hook, which must agree with what the driver holds.
TEST_F(Page, PagesDrawnInBandsMatchPagesDrawnWhole) {
    Img pages[2];
    for (int banded = 0; banded < 2; ++banded) {
        RasterConfig cfg;
        // With 23 rows to a band, edges fall at 23, 46, 69 and so on, cutting through the shapes
        // at uneven places.
        cfg.bandHeight = banded ? 23 : 0;
        auto dc = Open(cfg);
        ASSERT_NE(dc, nullptr);
        Img viaHook(cfg.width, cfg.height, 1, 1);
        // The hook also runs for the unbanded page, where the bitmap is the whole page. The limit
        // on org.y + y matters for a last band that reaches past the bottom: on 120 rows the sixth
        // band starts at 115 and has only 5 rows on the page.
        dc->SetBandHook([&viaHook](SURFOBJ *band, POINTL org) {
            for (LONG y = 0; y < band->sizlBitmap.cy && org.y + y < viaHook.cy; ++y)
                for (LONG x = 0; x < viaHook.cx; ++x)
                    viaHook.at(x, org.y + y) =
                        ReadPx(static_cast<const BYTE *>(band->pvScan0) + y * band->lDelta, x, 1);
        });
        // Seeded inside the loop so both passes draw the same random pictures; one generator
        // shared by the passes would make the pages differ.
        std::mt19937 rng(31);
        ASSERT_TRUE(dc->StartDoc(u"Busy"));
        ASSERT_TRUE(dc->StartPage());
        DrawBusyPage(*dc, rng);
        ASSERT_TRUE(dc->EndPage());
        ASSERT_TRUE(dc->EndDoc());
        pages[banded] = Sent();
        EXPECT_EQ(Diff(viaHook, pages[banded]), "");
        std::string calls = Calls();
        EXPECT_EQ(calls.find("NextBand") != std::string::npos, banded == 1) << calls;
    }
    EXPECT_EQ(Diff(pages[1], pages[0]), "");
    size_t white = 0;
    // White is index 1, so the sum counts white pixels. On a page of 200 by 120 the limits are
    // 4800 and 19200, which stops two blank or two black pages from passing as equal.
    for (ULONG v : pages[0].px) white += v;
    EXPECT_GT(white, pages[0].px.size() / 5);  // drawn, but not black
    EXPECT_LT(white, pages[0].px.size() * 4 / 5);
}

TEST_F(Page, TextDrawnInBandsMatchesTextDrawnWhole) {
    Img pages[2];
    for (int banded = 0; banded < 2; ++banded) {
        RasterConfig cfg;
        cfg.bandHeight = banded ? 23 : 0;
        auto dc = Open(cfg);
        ASSERT_NE(dc, nullptr);
        LOGFONTW lf{};
        // A negative height asks for a character height of 30 rather than a cell height.
        lf.lfHeight = -30;
        std::u16string face = u"Liberation Serif";
        // Copies 16 characters without a terminator; the zeroed structure supplies it.
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        auto upright = dc->RealizeFont(lf);
        // Escapement is in tenths of a degree, so this turns the text by 90 degrees.
        lf.lfEscapement = 900;
        auto turned = dc->RealizeFont(lf);
        ASSERT_TRUE(upright && turned);
        BRUSHOBJ *black = Solid(*dc, 0);
        BRUSHOBJ *white = Solid(*dc, 0xFFFFFF);
        ASSERT_TRUE(dc->StartDoc(u"Text"));
        ASSERT_TRUE(dc->StartPage());
        // The page is blackened first so that white letters show and can be counted at the end.
        ASSERT_TRUE(dc->Paint(nullptr, black, nullptr, R2_COPYPEN));
        // Text across band edges, on an opaque box, and turned.
        RECTL opaque{5, 60, 120, 95};
        ASSERT_TRUE(dc->TextOut(*upright, POINTL{8, 40}, u"Bands", 5, nullptr, 0, nullptr, white, nullptr, nullptr,
                                R2_COPYPEN));
        // The box covers rows 60 to 94 and so crosses the band edges at 69 and 92. Its 115 * 35 =
        // 4025 white pixels, less the black letters, supply much of the count checked below.
        ASSERT_TRUE(dc->TextOut(*upright, POINTL{8, 88}, u"jolt", 4, nullptr, 0, nullptr, black, white, &opaque,
                                R2_COPYPEN));
        ASSERT_TRUE(dc->TextOut(*turned, POINTL{180, 110}, u"up", 2, nullptr, 0, nullptr, white, nullptr, nullptr,
                                R2_COPYPEN));
        ASSERT_TRUE(dc->EndPage());
        ASSERT_TRUE(dc->EndDoc());
        plat::DeleteBrush(black);
        plat::DeleteBrush(white);
        pages[banded] = Sent();
    }
    EXPECT_EQ(Diff(pages[1], pages[0]), "");
    size_t white = 0;
    for (ULONG v : pages[0].px) white += v;
    EXPECT_GT(white, 2000u);  // the white letters and the opaque box
}

TEST_F(Page, CallsOutOfOrderAreRefused) {
    RasterConfig cfg;
    cfg.bandHeight = 30;
    auto dc = Open(cfg);
    RECTL r{0, 0, 5, 5};
    // Cleared first so that the code read after the call can only come from that call.
    SetLastError(0);
    EXPECT_FALSE(dc->StartPage());
    EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
    EXPECT_FALSE(dc->EndDoc());
    EXPECT_FALSE(dc->Paint(nullptr, nullptr, nullptr, R2_BLACK));
    ASSERT_TRUE(dc->StartDoc(u"x"));
    EXPECT_FALSE(dc->StartDoc(u"y"));
    SetLastError(0);
    EXPECT_FALSE(dc->EndPage());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // An open document is not enough: drawing also needs an open page.
    EXPECT_FALSE(dc->BitBlt(nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, ROP4_BLACKNESS));
    ASSERT_TRUE(dc->StartPage());
    EXPECT_FALSE(dc->StartPage());
    EXPECT_FALSE(dc->Reset(nullptr));  // not inside a page
    // A kept call whose objects cannot be copied is refused at once.
    CLIPOBJ fake{};
    fake.iDComplexity = DC_COMPLEX;
    EXPECT_FALSE(dc->Paint(&fake, nullptr, nullptr, R2_BLACK));
    Calls();
    // EndDoc sends the open page first.
    ASSERT_TRUE(dc->EndDoc());
    // An empty page is still walked band by band, and the refused Paint does not appear in any of
    // them. The 0 passed to EndDoc marks a normal end; aborting passes 1.
    EXPECT_EQ(Calls(), "StartBanding NextBand(0,30) NextBand(0,60) NextBand(0,90) NextBand(-1,-1) EndDoc(0)");
    EXPECT_FALSE(dc->inDocument());
}

TEST_F(Page, AbortingDropsThePage) {
    RasterConfig cfg;
    cfg.bandHeight = 60;
    auto dc = Open(cfg);
    ASSERT_TRUE(dc->StartDoc(u"Gone"));
    ASSERT_TRUE(dc->StartPage());
    ASSERT_TRUE(dc->Paint(nullptr, nullptr, nullptr, R2_BLACK));
    Calls();
    ASSERT_TRUE(dc->AbortDoc());
    // Neither StartBanding nor Paint is logged, so the kept page was discarded without being
    // replayed.
    EXPECT_EQ(Calls(), "EndDoc(1)");
    EXPECT_FALSE(dc->AbortDoc());
    // A DC that goes away inside a document aborts it.
    ASSERT_TRUE(dc->StartDoc(u"Left"));
    ASSERT_TRUE(dc->StartPage());
    Calls();
    // The log can still be read after the DC is gone, because the test's own lib_ handle keeps the
    // library loaded.
    dc.reset();
    EXPECT_EQ(Calls(), "EndDoc(1)");
}

TEST_F(Page, BrushesAreRealizedByTheDriverOnce) {
    RasterConfig cfg;
    cfg.bandHeight = 50;
    for (bool banded : {false, true}) {
        cfg.bandHeight = banded ? 50 : 0;
        auto dc = Open(cfg);
        ASSERT_TRUE(dc->StartDoc(u"Brushes"));
        ASSERT_TRUE(dc->StartPage());
        plat::BrushDesc hd;
        hd.style = plat::BrushDesc::Hatch;
        hd.hatch = HS_FDIAGONAL_DDI;
        hd.color = 0x000000;
        hd.background = 0xFFFFFF;
        BRUSHOBJ *hatch = dc->CreateBrush(hd);
        EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(hatch), 0xFFFFFFFFu);
        // With 50-row bands, a covers rows 40 to 59 and reaches two bands, while b stays in the
        // first. Two realizations when banded therefore show one for each kept call, not one for
        // each band, which would give three.
        RECTL a{0, 40, 60, 60}, b{70, 0, 90, 10};
        ASSERT_TRUE(dc->BitBlt(nullptr, nullptr, nullptr, nullptr, &a, nullptr, nullptr, hatch, nullptr, ROP4_PATCOPY));
        ASSERT_TRUE(dc->BitBlt(nullptr, nullptr, nullptr, nullptr, &b, nullptr, nullptr, hatch, nullptr, ROP4_PATCOPY));
        ASSERT_TRUE(dc->EndPage());
        std::string calls = Calls();
        // Lines black (index 0) on white (index 1).  Unbanded: one brush,
        // one realization for both calls; banded: each kept call has its
        // own brush, realized once for all the bands it reaches.
        std::string realize = "RealizeBrush(2 8x8/1 1,0 dev)";
        size_t n = 0;
        for (size_t at = calls.find(realize); at != std::string::npos; at = calls.find(realize, at + 1)) ++n;
        EXPECT_EQ(n, banded ? 2u : 1u) << calls;
        // Only the unbanded page used this very brush, so only here does it already hold a
        // realization. Asking again returns the driver's memory without another call.
        if (!banded) {
            auto *mem = static_cast<ULONG *>(BRUSHOBJ_pvGetRbrush(hatch));
            ASSERT_NE(mem, nullptr);
            EXPECT_EQ(mem[0], HS_FDIAGONAL_DDI);
            EXPECT_EQ(Calls(), "");
        }
        plat::DeleteBrush(hatch);

        // A 4-bit pattern keeps its size and format, its grey dithered
        // by the driver once for the engine's own drawing.
        Surf pat(Img(5, 3, 4, 7));
        plat::BrushDesc pd;
        pd.style = plat::BrushDesc::Pattern;
        pd.pattern = pat.h;
        BRUSHOBJ *pb = dc->CreateBrush(pd);
        ASSERT_NE(BRUSHOBJ_pvGetRbrush(pb), nullptr);
        // The 45 characters are exactly the length of the expected text; whatever the driver logs
        // after them is not compared.
        EXPECT_EQ(Calls().substr(0, 45), "DitherColor(777777) RealizeBrush(6 5x3/2 0,0 ");
        plat::DeleteBrush(pb);
        ASSERT_TRUE(dc->EndDoc());
    }
}

TEST_F(Page, RefusedOrMissingRealizationsGiveNone) {
    RasterConfig cfg;
    cfg.failRealize = true;
    auto dc = Open(cfg);
    plat::BrushDesc hd;
    hd.style = plat::BrushDesc::Hatch;
    BRUSHOBJ *b = dc->CreateBrush(hd);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(b), nullptr);
    // The driver was asked and refused, so the entry is there although the result is null.
    EXPECT_EQ(Calls(), "RealizeBrush(0 8x8/1 1,0 dev)");
    // Solid brushes are never realized.
    BRUSHOBJ *s = Solid(*dc, 0xFFFFFF);
    EXPECT_EQ(s->iSolidColor, 1u);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(s), nullptr);
    EXPECT_EQ(Calls(), "");
    plat::DeleteBrush(b);
    plat::DeleteBrush(s);
    // Closes the old DC before the driver is configured again. Plain assignment would run Open
    // first and destroy the old DC only afterwards.
    dc.reset();

    cfg.failRealize = false;
    // Without the driver's hook there is nobody to ask, so the result is null and the log stays
    // empty.
    cfg.hookRealize = false;
    dc = Open(cfg);
    b = dc->CreateBrush(hd);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(b), nullptr);
    EXPECT_EQ(Calls(), "");
    plat::DeleteBrush(b);
}

TEST_F(Page, ColoursBetweenThePalettesAreDitheredByTheDriver) {
    RasterConfig cfg;
    auto dc = Open(cfg);
    ASSERT_TRUE(dc->StartDoc(u"Greys"));
    ASSERT_TRUE(dc->StartPage());
    BRUSHOBJ *grey = Solid(*dc, 0x808080);
    // The dithering request is made when the brush is created; the realization follows only when
    // it is first asked for.
    EXPECT_EQ(Calls(), "StartDoc(Greys,0) StartPage DitherColor(808080)");
    EXPECT_EQ(grey->iSolidColor, BRUSHOBJ_NOT_SOLID);
    EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(grey), 0x808080u);
    ASSERT_NE(BRUSHOBJ_pvGetRbrush(grey), nullptr);
    // The first number is the dither flag 0x80000000 combined with the colour 0x808080.
    EXPECT_EQ(Calls(), "RealizeBrush(80808080 32x32/1 0,1 dev)");
    // The engine paints the driver's pattern from the brush origin.
    POINTL org{5, 9};
    RECTL all{0, 0, 200, 120};
    CLIPOBJ *clip = plat::CreateClip(&all, 1);
    ASSERT_TRUE(dc->Paint(clip, grey, &org, R2_COPYPEN));
    ASSERT_TRUE(dc->EndPage());
    Img sent = Sent();
    // The weights add up to 256, so an even grey keeps its value: (128 * 256 + 128) >> 8 = 128.
    ULONG g = (0x80 * 77 + 0x80 * 151 + 0x80 * 28 + 128) >> 8;
    for (LONG y = 0; y < sent.cy; ++y)
        for (LONG x = 0; x < sent.cx; ++x) {
            // The remainder of a negative number is negative in C++, so 32 is added before the
            // second remainder. For x = 0 and an origin of 5, -5 becomes 27.
            LONG px = ((x - org.x) % 32 + 32) % 32, py = ((y - org.y) % 32 + 32) % 32;
            // The pattern compares a threshold from 0 to 248 with the grey. At (0, 0), px is 27
            // and py is 23: 189 + 299 = 488, remainder 8, threshold 64, below 128 and so white.
            ASSERT_EQ(sent.at(x, y), static_cast<ULONG>(((px * 7 + py * 13) % 32) * 8) < g ? 1u : 0u);
        }
    EngDeleteClip(clip);
    plat::DeleteBrush(grey);
    // Black and white are the palette's own.
    BRUSHOBJ *black = Solid(*dc, 0);
    EXPECT_EQ(black->iSolidColor, 0u);
    plat::DeleteBrush(black);
    // SendPage alone shows that the engine did the painting itself and that solid black asked for
    // no dithering.
    EXPECT_EQ(Calls(), "SendPage");
    ASSERT_TRUE(dc->EndDoc());
    dc.reset();

    // A device that does not dither gets the nearest colour.
    cfg.hookDither = false;
    dc = Open(cfg);
    BRUSHOBJ *light = Solid(*dc, 0xC0C0C0);
    EXPECT_EQ(light->iSolidColor, 1u);
    EXPECT_EQ(Calls(), "");
    plat::DeleteBrush(light);
}

TEST_F(Page, StretchingOntoADeviceSurfaceComesBackAsCopyBits) {
    RasterConfig cfg;
    cfg.device = true;
    auto dc = Open(cfg);
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(dc->StartDoc(u"Vector"));
    ASSERT_TRUE(dc->StartPage());
    std::mt19937 rng(41);
    Img photo = RandomImg(16, 12, 8, rng);
    Surf ps(photo);
    XLATEOBJ *x = dc->CreateXlate(BMF_8BPP);
    RECTL dest{30, 20, 90, 65}, from{0, 0, 16, 12};
    // Cuts the stretch at x = 80, so the bitmap handed back covers 30 to 80 by 20 to 65 rather
    // than the full target.
    RECTL clipRect{0, 0, 80, 120};
    CLIPOBJ *clip = plat::CreateClip(&clipRect, 1);
    Calls();
    ASSERT_TRUE(dc->StretchBlt(ps.so, nullptr, clip, x, nullptr, nullptr, &dest, &from, nullptr, HALFTONE));
    // The driver hands it back; the engine halftones onto a bitmap of the
    // clipped target and gives it back through DrvCopyBits, black and
    // white in the device's colours.
    EXPECT_EQ(Calls(), "StretchBlt(30,20-90,65 rect) CopyBits(30,20-80,65 1 000000,FFFFFF)");
    // What the driver got is the same halftone as on a bitmap of the page.
    Surf want(Img(cfg.width, cfg.height, 1, 1));
    XLATEOBJ *wx = plat::CreateXlate(BMF_8BPP, nullptr, want.so);
    // Uses the same source, clip and rectangles at full page position. The driver's copy matches
    // only if the smaller bitmap's halftone is aligned to the page and not to its own corner.
    ASSERT_TRUE(EngStretchBlt(want.so, ps.so, nullptr, clip, wx, nullptr, nullptr, &dest, &from, nullptr, HALFTONE));
    EXPECT_EQ(Diff(Sent(), want.get()), "");
    plat::DeleteXlate(wx);
    plat::DeleteXlate(x);
    EngDeleteClip(clip);

    // Paths and paints go to the driver.
    PATHOBJ *p = EngCreatePath();
    PATHOBJ_bMoveTo(p, POINTFIX{0, 0});
    // In pixels the path runs from (0, 0) to (50, 10) and on to (100, 0), giving two segments with
    // one joint.
    POINTFIX to[2] = {{800, 160}, {1600, 0}};
    PATHOBJ_bPolyLineTo(p, to, 2);
    BRUSHOBJ *black = Solid(*dc, 0);
    EXPECT_EQ(black->iSolidColor, 0u);  // an RGB palette: the colour itself
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.elWidth.e = 4;
    ASSERT_TRUE(dc->StrokePath(p, nullptr, nullptr, black, nullptr, &la, R2_COPYPEN));
    ASSERT_TRUE(dc->Paint(nullptr, black, nullptr, R2_COPYPEN));
    EXPECT_EQ(Calls(), "StrokePath Paint(trivial 13)");
    ASSERT_TRUE(dc->EndPage());
    ASSERT_TRUE(dc->EndDoc());
    // The path, the line attributes and the black brush outlive this DC; the path is stroked again
    // on the next one.
    dc.reset();

    // A stroke the driver refuses comes back as a winding fill of its
    // outline: two segments and a bevel on each side of their joint.
    cfg.failStroke = true;
    dc = Open(cfg);
    ASSERT_TRUE(dc->StartDoc(u"Vector"));
    ASSERT_TRUE(dc->StartPage());
    BRUSHOBJ *b2 = Solid(*dc, 0);
    la.iJoin = JOIN_BEVEL;
    la.iEndCap = ENDCAP_BUTT;
    Calls();
    ASSERT_TRUE(dc->StrokePath(p, nullptr, nullptr, b2, nullptr, &la, R2_COPYPEN));
    EXPECT_EQ(Calls(), "StrokePath FillPath(winding 4)");
    plat::DeleteBrush(b2);
    plat::DeleteBrush(black);
    EngDeletePath(p);
}

TEST_F(Page, ADcOpenedByNameRunsItsOwnSpoolerJob) {
    // Declared first so that it is destroyed last, after the DC and the file stream.
    plat::testing::ScopedStateRoot root;
    plat::spooler::PrinterDefinition def;
    def.name = u"Raster fixture";
    def.driver_name = u"Raster";
    def.driver_folder = std::string(OV_TEST_BINARY_DIR) + "/fixture";
    def.driver_file = u"RASTFIX.DLL";
    def.port = u"LPT1:";
    ASSERT_TRUE(plat::spooler::DefinePrinter(def)) << GetLastError();
    RasterConfig cfg;
    cfg.bandHeight = 40;
    cfg.writeJob = true;
    // Open is bypassed because it passes a printer handle and a driver path. Here the DC gets only
    // a name and has to find the driver through the definition above.
    configure_(&cfg);
    config_ = cfg;
    auto dc = plat::PrinterDC::Create({.deviceName = u"Raster fixture"});
    ASSERT_NE(dc, nullptr) << GetLastError();
    Calls();
    ASSERT_TRUE(dc->StartDoc(u"Spooled"));
    DWORD job = dc->jobId();
    EXPECT_NE(job, 0u);
    // No job number is passed to StartDoc, so the DC takes one from the spooler and hands the same
    // number to the driver.
    EXPECT_EQ(Calls(), "StartDoc(Spooled," + std::to_string(job) + ")");
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(dc->StartPage());
        ASSERT_TRUE(dc->EndPage());
    }
    ASSERT_TRUE(dc->EndDoc());
    std::ifstream f(plat::spooler::LastJobFile(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // One P for each page: the three 40-row bands of a page do not each write their own.
    EXPECT_EQ(bytes, "PP");
}

}  // namespace
