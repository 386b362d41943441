// The PCL primitives on a PDEV whose page is open: the bytes each sends
// into the spool buffer, and that a state already set is not sent again.

#include <gtest/gtest.h>

#include <string>

#include "core.h"
#include "open_page_pdev.h"
#include "output.h"
#include "pdev.h"
#include "plat/engine.h"
#include "flow.h"
#include "primitives.h"

namespace {

// A PDEV with its job and page open and its caches unknown, writing PCL
// into its spool buffer (never flushed: the commands are short).
class Primitives : public ::testing::Test {
protected:
    void SetUp() override { Init(600, 600); }
    void TearDown() override { pcl::PoolDestroy(pdev_.lpPool); }

    void Init(LONG xres, LONG yres) { ASSERT_TRUE(ov910test::OpenPagePdev(pdev_, xres, yres)); }

    // What was written since the last look.
    std::string Sent() { return ov910test::TakeSent(pdev_); }

    // The end of a drawing object: its logical operation may be set again.
    void EndObject() { pdev_.dwFlags &= ~(PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET); }

    PDEV pdev_{};
};

// ---------------------------------------------------------------------------
// Cursor

struct CursorCase {
    const char *what;
    LONG xres, yres;
    POINTL from, to;
    LONG direction;
    BOOL absolute;
    const char *sent;
};

const CursorCase kCursorCases[] = {
    {"one axis, absolute", 600, 600, {100, 100}, {100, 250}, 0, TRUE, "\\x1b*p250Y"},
    {"one axis, rotated 90", 600, 600, {100, 100}, {100, 250}, 90, TRUE, "\\x1b*p-150X"},
    {"one axis, rotated 180", 600, 600, {100, 100}, {100, 250}, 180, TRUE, "\\x1b*p-150Y"},
    {"one axis, rotated 270", 600, 600, {100, 100}, {100, 250}, 270, TRUE, "\\x1b*p+150X"},
    {"one axis, relative only", 600, 600, {100, 100}, {100, 250}, 0, FALSE, "\\x1b*p+150Y"},
    {"x only, relative only", 600, 600, {100, 100}, {40, 100}, 0, FALSE, "\\x1b*p-60X"},
    {"both axes", 600, 600, {100, 100}, {200, 300}, 0, FALSE, "\\x1b*p200x300Y"},
    {"both axes, rotated", 600, 600, {100, 100}, {200, 300}, 90, TRUE,
     "\\x1b&a0P\\x1b*p200x300Y\\x1b&a90P"},
    {"from unknown", 600, 600, {PCL_CACHE_UNKNOWN, PCL_CACHE_UNKNOWN}, {0, 7}, 0, TRUE,
     "\\x1b*p0x7Y"},
    {"unequal resolutions", 600, 300, {PCL_CACHE_UNKNOWN, PCL_CACHE_UNKNOWN}, {100, 100}, 0, TRUE,
     "\\x1b*p100x200Y"},
    {"unequal resolutions, relative", 300, 600, {10, 10}, {10, 20}, 90, TRUE, "\\x1b*p-20X"},
    {"no move", 600, 600, {5, 6}, {5, 6}, 90, FALSE, ""},
};

TEST_F(Primitives, CursorMoves) {
    for (const CursorCase &c : kCursorCases) {
        SCOPED_TRACE(c.what);
        Init(c.xres, c.yres);
        pdev_.cache.iCursorX = c.from.x;
        pdev_.cache.iCursorY = c.from.y;
        pdev_.cache.iPrintDirection = c.direction;
        pcl::MoveCursor(&pdev_, c.to, pcl::CURSOR_PCL, c.absolute);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(pdev_.cache.iCursorX, c.to.x);
        EXPECT_EQ(pdev_.cache.iCursorY, c.to.y);
        EXPECT_EQ(pdev_.cache.iPrintDirection, c.direction);
        // Where the cursor is already, nothing goes out.
        pcl::MoveCursor(&pdev_, c.to, pcl::CURSOR_PCL, c.absolute);
        EXPECT_EQ(Sent(), "");
    }
}

TEST_F(Primitives, OnlyThePclCursorMoves) {
    pcl::MoveCursor(&pdev_, {10, 10}, 3, TRUE);
    EXPECT_EQ(Sent(), "");
    pcl::SetCursorCache(&pdev_, {10, 20}, pcl::CURSOR_PCL);
    pcl::SetCursorCache(&pdev_, {30, 40}, 3);
    EXPECT_EQ(pdev_.cache.iCursorX, 10);
    EXPECT_EQ(pdev_.cache.iCursorY, 20);
    EXPECT_EQ(pdev_.cache.iPenX, 30);
    EXPECT_EQ(pdev_.cache.iPenY, 40);
    pcl::MoveCursor(&pdev_, {10, 25}, pcl::CURSOR_PCL, TRUE);
    EXPECT_EQ(Sent(), "\\x1b*p25Y");
}

TEST_F(Primitives, PrintDirectionOnlyWhenItChanges) {
    pcl::SetPrintDirection(&pdev_, 90);
    pcl::SetPrintDirection(&pdev_, 90);
    pcl::SetPrintDirection(&pdev_, 0);
    EXPECT_EQ(Sent(), "\\x1b&a90P\\x1b&a0P");
}

// ---------------------------------------------------------------------------
// Logical operation and pixel placement

TEST_F(Primitives, LogicalOperationOncePerObjectAndValue) {
    pcl::SetLogicalOperation(&pdev_, 1);
    EXPECT_EQ(Sent(), "\\x1b*l252O");
    EXPECT_EQ(pdev_.cache.stream.iLogicalOp, 1);
    // The object has its operation: a second one is not sent.
    pcl::SetLogicalOperation(&pdev_, 240);
    EXPECT_EQ(Sent(), "");
    EndObject();
    pcl::SetLogicalOperation(&pdev_, 1);
    EXPECT_EQ(Sent(), "");
    EndObject();
    pcl::SetLogicalOperation(&pdev_, 240);
    EXPECT_EQ(Sent(), "\\x1b*l240O");
    EndObject();

    pcl::pdlSetLanguage(&pdev_, PDL_HPGL);
    Sent();
    pcl::SetLogicalOperation(&pdev_, 1);
    EndObject();
    pcl::SetLogicalOperation(&pdev_, 184);
    EXPECT_EQ(Sent(), "MC0MC1,184");
}

// PCL's raster and text meet the page through the operation set with
// ESC "*l#O", HP-GL/2's through MC: a value set in one language is sent
// again in the other.
TEST_F(Primitives, LogicalOperationOfOneLanguageIsSentAgainInTheOther) {
    pcl::pdlSetLanguage(&pdev_, PDL_HPGL);
    Sent();
    pcl::SetLogicalOperation(&pdev_, 136);
    EXPECT_EQ(Sent(), "MC1,136");
    EndObject();
    pcl::pdlSetLanguage(&pdev_, PDL_PCL);
    Sent();
    pcl::SetLogicalOperation(&pdev_, 136);
    EXPECT_EQ(Sent(), "\\x1b*l136O");
    EndObject();
    pcl::SetLogicalOperation(&pdev_, 136);
    EXPECT_EQ(Sent(), "");
    EndObject();
    pcl::pdlSetLanguage(&pdev_, PDL_HPGL);
    Sent();
    pcl::SetLogicalOperation(&pdev_, 136);
    EXPECT_EQ(Sent(), "MC1,136");
}

TEST_F(Primitives, ModelFlagsSwitchPrimitivesOff) {
    pdev_.dwModelFlags = pcl::MODELFLAG_NO_LOGICAL_OP | pcl::MODELFLAG_NO_PIXEL_PLACEMENT;
    pcl::SetLogicalOperation(&pdev_, 240);
    pcl::SetMixAsRop(&pdev_, 0x0D0D);
    pcl::SetMixAsTextRop(&pdev_, 0x0D0D);
    pcl::SetPixelPlacement(&pdev_, TRUE);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(pdev_.cache.stream.iLogicalOp, PCL_CACHE_UNKNOWN);
}

TEST_F(Primitives, PixelPlacementOnlyWhenItChanges) {
    pcl::SetPixelPlacement(&pdev_, TRUE);
    pcl::SetPixelPlacement(&pdev_, TRUE);
    pcl::SetPixelPlacement(&pdev_, FALSE);
    EXPECT_EQ(Sent(), "\\x1b*l1R\\x1b*l0R");
    pcl::pdlSetLanguage(&pdev_, PDL_HPGL);
    Sent();
    pcl::SetPixelPlacement(&pdev_, TRUE);
    EXPECT_EQ(Sent(), "PP1");
}

TEST(MixToRop, Table) {
    struct {
        MIX mix;
        BYTE rop, text;
    } const cases[] = {
        {0x0D0D, 0xF0, 0xB8},  // copy pen; text copies with 0xB8, not 0xCC
        {0x0B0D, 160, 0xA8},   // copy pen over an untouched background
        {0x0D0B, 0xB8, 0xBA},
        {0x0606, 0x55, 0x55},  // invert
        {0x0101, 0x00, 0x00},  // black
        {0x1010, 0xFF, 0xFF},  // white
        {0x0909, 0xA0, 0x88},  // mask pen
        {0x000D, 0xF0, 0xB8},  // no background: the foreground's
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mix);
        EXPECT_EQ(pcl::MixToRop(c.mix), c.rop);
        EXPECT_EQ(pcl::MixToTextRop(c.mix), c.text);
    }
}

TEST_F(Primitives, MixesSetTheLogicalOperation) {
    pcl::SetMixAsRop(&pdev_, 0x0B0D);
    EndObject();
    pcl::SetMixAsTextRop(&pdev_, 0x0D0D);
    EXPECT_EQ(Sent(), "\\x1b*l160O\\x1b*l184O");
}

// ---------------------------------------------------------------------------
// Rectangles

BRUSHOBJ SolidBrush(ULONG colour) {
    BRUSHOBJ b{};
    b.iSolidColor = colour;
    return b;
}

TEST_F(Primitives, ARectangleIsAPclRule) {
    BRUSHOBJ black = SolidBrush(0);
    RECTL r{100, 200, 400, 250};
    ASSERT_TRUE(pcl::FillRect(&pdev_, &r, &black, nullptr));
    EXPECT_EQ(Sent(),
              "\\x1b*l240O\\x1b*l0R\\x1b*p100x200Y\\x1b*c300a50b0P");
    // The next rectangle of the same colour below it: only what changed.
    EndObject();
    RECTL below{100, 300, 150, 310};
    ASSERT_TRUE(pcl::FillRect(&pdev_, &below, &black, nullptr));
    EXPECT_EQ(Sent(), "\\x1b*p300Y\\x1b*c50a10b0P");
}

TEST_F(Primitives, ARectangleInTheUnitOfTheLargerResolution) {
    Init(600, 300);
    BRUSHOBJ black = SolidBrush(0);
    RECTL r{10, 10, 20, 20};
    ASSERT_TRUE(pcl::FillRect(&pdev_, &r, &black, nullptr));
    EXPECT_EQ(Sent(),
              "\\x1b*l240O\\x1b*l0R\\x1b*p10x20Y\\x1b*c10a20b0P");
}

TEST_F(Primitives, AClippedRectangleIsFilledInHpgl) {
    BRUSHOBJ black = SolidBrush(0);
    RECTL r{10, 20, 110, 70};
    RECTL clipRect{0, 0, 50, 50};
    CLIPOBJ *clip = plat::CreateClip(&clipRect, 1);
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(pcl::FillRect(&pdev_, &r, &black, clip));
    EngDeleteClip(clip);
    // ESC%0B enters HP-GL/2; the pen goes up to the corner; the window
    // is the clip (pixel placement on: no widening).
    EXPECT_EQ(Sent(), "\\x1b*l240O\\x1b%0BPP1PE=<\\xd3\\xe7;FT1IW0,0,50,50RR100,50");
    EXPECT_EQ(pdev_.cache.iPenX, PCL_CACHE_UNKNOWN);
    EXPECT_EQ(pdev_.dwFlags & PDEVF_OBJECT_ROP_SET, 0u);
}

TEST_F(Primitives, AnHpglRectangleOncePerMeetingClipRectangle) {
    pcl::pdlSetLanguage(&pdev_, PDL_HPGL);
    Sent();
    // Two rectangles one above the other (joined) and one that misses.
    const RECTL rects[] = {{0, 0, 40, 10}, {0, 10, 40, 20}, {500, 500, 510, 510}};
    CLIPOBJ *clip = plat::CreateClip(rects, 3);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
    BRUSHOBJ grey = SolidBrush(0x808080);
    RECTL r{5, 5, 30, 30};
    ASSERT_TRUE(pcl::HpglRectangle(&pdev_, &r, &grey, 0xF0, clip));
    EngDeleteClip(clip);
    // Without the model's dither cells a grey is the nearer end of the
    // scale: white shading.
    EXPECT_EQ(Sent(), "MC1,240PP1PE=<\\xc9\\xc9;FT10,0IW0,0,40,20RR25,25");

    // Without a brush: white, or black for logical operation 0.
    RECTL small{0, 0, 2, 2};
    EndObject();
    ASSERT_TRUE(pcl::HpglRectangle(&pdev_, &small, nullptr, 0, nullptr));
    EXPECT_EQ(Sent(), "MC1,0PE=<\\xbf\\xbf;FT1IWRR2,2");
}

// The input window takes the clip's edges with pixel placement on; with
// it off the printer's window is one pixel larger at the top and right.
// A window equal to the one set, or none when none is set, sends nothing.
TEST_F(Primitives, InputWindowsFollowPixelPlacement) {
    pcl::pdlSetLanguage(&pdev_, PDL_HPGL);
    Sent();
    const RECTL r{10, 20, 30, 40};
    pdev_.cache.iPixelPlacement = 0;
    pcl::SetClipWindow(&pdev_, &r);
    EXPECT_EQ(Sent(), "IW10,19,31,40");
    pdev_.cache.iPixelPlacement = 1;
    pcl::SetClipWindow(&pdev_, &r);
    pcl::SetClipWindow(&pdev_, &r);
    EXPECT_EQ(Sent(), "IW10,20,30,40");
    pcl::SetClipWindow(&pdev_, nullptr);
    pcl::SetClipWindow(&pdev_, nullptr);
    EXPECT_EQ(Sent(), "IW");
    // A window of zeros is a window: turning it off still goes out.
    const RECTL zero{0, 0, 0, 0};
    pcl::SetClipWindow(&pdev_, &zero);
    pcl::SetClipWindow(&pdev_, nullptr);
    EXPECT_EQ(Sent(), "IW0,0,0,0IW");
}

// ---------------------------------------------------------------------------
// Shades

TEST_F(Primitives, ShadesAreSelectedOnce) {
    pcl::SelectShade(&pdev_, 0x000000);
    pcl::SelectShade(&pdev_, 0x000000);
    EXPECT_EQ(Sent(), "\\x1b*v0T");
    pcl::SelectShade(&pdev_, 0xFFFFFF);
    EXPECT_EQ(Sent(), "\\x1b*v1T");
    // Greys between select a downloaded dither cell (with no cells, the
    // nearer end of the scale).
    pcl::SelectShade(&pdev_, 0x404040);
    pcl::SelectShade(&pdev_, 0x404040);
    EXPECT_EQ(Sent(), "\\x1b*v0T");
}

TEST_F(Primitives, ANewPageForgetsTheShade) {
    // The page set-up leaves the printer on solid black, whatever the last
    // page selected: white must be selected again on the next page.
    pcl::SelectShade(&pdev_, 0xFFFFFF);
    EXPECT_EQ(Sent(), "\\x1b*v1T");
    pcl::ResetPageCaches(&pdev_);
    pcl::SelectShade(&pdev_, 0xFFFFFF);
    EXPECT_EQ(Sent(), "\\x1b*v1T");
}

TEST_F(Primitives, GreyLevels) {
    EXPECT_EQ(pcl::GreyLevel(&pdev_, 0xFFFFFF), 0);
    EXPECT_EQ(pcl::GreyLevel(&pdev_, 0x000000), 255);
    EXPECT_EQ(pcl::GreyLevel(&pdev_, 0x0000FF), 255 - ((255 * 77 + 128) >> 8));
    EXPECT_EQ(pcl::GreyLevel(&pdev_, 0x00FF00), 255 - ((255 * 151 + 128) >> 8));
    EXPECT_EQ(pcl::GreyLevel(&pdev_, 0xFF0000), 255 - ((255 * 28 + 128) >> 8));
}

// ---------------------------------------------------------------------------
// HP-GL/2 numbers

TEST(EncodePE, Numbers) {
    struct {
        LONG value;
        std::string encoded;
    } const cases[] = {
        {0, "\xbf"},
        {1, "\xc1"},
        {-1, "\xc2"},
        {-3, std::string(1, static_cast<char>(7 + 191))},
        {31, std::string(1, static_cast<char>(62 + 191))},
        {32, std::string{static_cast<char>(0 + 63), static_cast<char>(1 + 191)}},
        {100, std::string{static_cast<char>(8 + 63), static_cast<char>(3 + 191)}},
        // 200001 = 1 + 53 x 64 + 48 x 64^2
        {-100000, std::string{static_cast<char>(1 + 63), static_cast<char>(53 + 63),
                              static_cast<char>(48 + 191)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        char out[8];
        const int n = pcl::EncodePENumber(c.value, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.encoded);
    }
}

TEST(RectsMeet, EdgesCountAndTopAndBottomMayBeSwapped) {
    EXPECT_TRUE(pcl::RectsMeet({0, 0, 10, 10}, {10, 10, 20, 20}));
    EXPECT_FALSE(pcl::RectsMeet({0, 0, 10, 10}, {11, 0, 20, 10}));
    EXPECT_TRUE(pcl::RectsMeet({0, 10, 10, 0}, {5, 5, 6, 6}));
    EXPECT_FALSE(pcl::RectsMeet({0, 10, 10, 0}, {5, 11, 6, 12}));
}

TEST(MergeClipBatch, JoinsRectanglesThatContinueDownwards) {
    pcl::ClipBatch b{};
    const RECTL rects[] = {{0, 0, 10, 5}, {20, 0, 30, 5}, {0, 5, 10, 8}, {20, 5, 31, 8}, {0, 8, 10, 9}};
    b.c = 5;
    for (ULONG i = 0; i < b.c; ++i)
        b.arcl[i] = rects[i];
    ASSERT_EQ(pcl::MergeClipBatch(&b), 3u);
    EXPECT_EQ(b.arcl[0].bottom, 9);
    EXPECT_EQ(b.arcl[1].bottom, 5);
    EXPECT_EQ(b.arcl[2].right, 31);
}

}  // namespace
