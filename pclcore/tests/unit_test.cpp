// The core's band arithmetic and its PDEV pool.

#include <gtest/gtest.h>

#include "core.h"
#include "settings_fields.h"
#include "settings_ids.h"
#include "plat/memory.h"

namespace {

using namespace pcl;

TEST(Bands, TheMemoryBudgetSetsTheBandHeight) {
    struct Row {
        LONG width, length;
        bool mono;
        LONG memoryMB, cell;
        LONG rowBytes, bands, height;
    };
    const Row rows[] = {
        // 620 bytes x 7016 rows fit in 6 MB: one band, no rounding.
        {4960, 7016, true, 6, 8, 620, 1, 7016},
        // 24 bits: 17 bands of 413 rows, rounded down to the cell.
        {4960, 7016, false, 6, 8, 14880, 17, 408},
        {4960, 7016, false, 6, 16, 14880, 17, 400},
        // 1200 dpi Letter, 1 bit: three bands.
        {9600, 12672, true, 6, 8, 1200, 3, 4224},
        // No memory given: 6 MB.
        {9600, 12672, true, 0, 8, 1200, 3, 4224},
        // More memory, fewer bands.
        {9600, 12672, true, 16, 8, 1200, 1, 12672},
        // Row bytes are kept to 16 bits.
        {30000, 100, false, 6, 8, 90000 & 0xFFFF, 1, 100},
    };
    for (const Row &r : rows) {
        const BandPlan p = PlanBands(r.width, r.length, r.mono, r.memoryMB, r.cell);
        EXPECT_EQ(p.rowBytes, r.rowBytes) << r.width << "x" << r.length;
        EXPECT_EQ(p.bands, r.bands) << r.width << "x" << r.length;
        EXPECT_EQ(p.bandHeight, r.height) << r.width << "x" << r.length;
    }
}

TEST(Bands, HalvingStopsAtOneCell) {
    EXPECT_EQ(NextBandHeight(6336, 8), 3168);
    EXPECT_EQ(NextBandHeight(413, 8), 200);
    EXPECT_EQ(NextBandHeight(17, 8), 8);
    EXPECT_EQ(NextBandHeight(8, 8), 0);
    EXPECT_EQ(NextBandHeight(15, 8), 8);
    EXPECT_EQ(NextBandHeight(9, 8), 0);
    // Every chain of retries ends.
    for (LONG cell : {2, 4, 8, 16}) {
        LONG h = 100000, steps = 0;
        while (h != 0 && steps < 64) {
            h = NextBandHeight(h, cell);
            EXPECT_TRUE(h == 0 || h % cell == 0);
            ++steps;
        }
        EXPECT_EQ(h, 0);
    }
    EXPECT_EQ(HalftoneCellSize(0), 2);
    EXPECT_EQ(HalftoneCellSize(3), 4);
    EXPECT_EQ(HalftoneCellSize(7), 8);
    EXPECT_EQ(HalftoneCellSize(15), 16);
}

TEST(Pool, DestroyFreesEveryBlock) {
    const ULONG tag = plat::PoolTag("Dpsh");
    const size_t before = plat::PoolLiveBlocks(tag);
    void *pool = PoolCreate();
    ASSERT_NE(pool, nullptr);
    void *a = PoolAlloc(pool, 100);
    void *b = PoolAlloc(pool, 4096);
    void *c = PoolAlloc(pool, 1);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(static_cast<BYTE *>(b)[4095], 0);
    EXPECT_EQ(plat::PoolLiveBlocks(tag), before + 4);
    PoolFree(pool, b);
    EXPECT_EQ(plat::PoolLiveBlocks(tag), before + 3);
    int unknown = 0;
    PoolFree(pool, &unknown);  // not a block of the pool: nothing happens
    PoolFree(pool, b);         // already gone
    PoolFree(nullptr, a);
    EXPECT_EQ(plat::PoolLiveBlocks(tag), before + 3);
    PoolDestroy(pool);
    EXPECT_EQ(plat::PoolLiveBlocks(tag), before);
}

// Page geometry against a small model of two papers.
class Geometry : public ::testing::Test {
protected:
    void SetUp() override {
        papers_[0] = {DMPAPER_LETTER, 0, &letterP_, &letterL_, 0, nullptr, nullptr};
        papers_[1] = {PAPER_CUSTOM, 0, &customP_, &customL_, 0, nullptr, nullptr};
        root_.iNumPapers = 2;
        root_.lpPapers = papers_;
        mcb_.lpModelData = &root_;
        mcb_.iDevmodeSize = DM_AREA_SIZE;
        mcb_.iSaveDevmodeSize = DM_AREA_SIZE + PS_AREA_SIZE;
        mcb_.iCompleteDevmodeSize = SETTINGS_BLOCK_SIZE;
        mcb_.ModelGetOffsetUICB = ModelGetOffsetUICB;
        mcb_.ModelGenericCallBack = [](_MCB *, void *, LPCDEVMODE, LONG_PTR, LONG, void *) -> LONG {
            return 0;  // the kernel's answer: the model fills nothing
        };
        block_.assign(SETTINGS_BLOCK_SIZE, 0);
    }
    DM_AREA &Block() { return *reinterpret_cast<DM_AREA *>(block_.data()); }
    PageGeometry Get(LONG res, BOOL *ok = nullptr) {
        PageGeometry g;
        BOOL r = GetPageGeometry(&mcb_, block_.data(), res, res, &g);
        if (ok != nullptr)
            *ok = r;
        return g;
    }

    PAPERMETRICS letterP_{2550, 3300, 2400, 3168, 75, 75};
    PAPERMETRICS letterL_{3300, 2550, 3176, 2448, 60, 50};
    PAPERMETRICS customP_{-1, 1, -1, -1, 75, 75};
    PAPERMETRICS customL_{-1, -1, -1, -1, 60, 50};
    PAPERROW papers_[2];
    MODELROOT root_{};
    _MCB mcb_{};
    std::vector<BYTE> block_;
};

TEST_F(Geometry, PapersInDevicePixels) {
    Block().dm.dmPaperSize = DMPAPER_LETTER;
    Block().dm.dmOrientation = DMORIENT_PORTRAIT;
    PageGeometry g = Get(600);
    EXPECT_EQ(g.paperWidth, 5100);
    EXPECT_EQ(g.printableLength, 6336);
    EXPECT_EQ(g.leftOffset, 150);
    Block().dm.dmOrientation = DMORIENT_LANDSCAPE;
    g = Get(300);
    EXPECT_EQ(g.paperWidth, 3300);
    EXPECT_EQ(g.printableWidth, 3176);
    EXPECT_EQ(g.topOffset, 50);
    // Edge to edge: the whole paper.
    Block().fEdge2Edge = 1;
    g = Get(300);
    EXPECT_EQ(g.printableWidth, 3300);
    EXPECT_EQ(g.leftOffset, 0);
}

TEST_F(Geometry, CustomPaperTakesItsSizeFromTheSettings) {
    Block().dm.dmPaperSize = PAPER_CUSTOM;
    Block().iPaperWidth = 2000;
    Block().iPaperHeight = 3000;
    Block().dm.dmOrientation = DMORIENT_PORTRAIT;
    PageGeometry g = Get(300);
    EXPECT_EQ(g.paperWidth, 2000);
    EXPECT_EQ(g.paperLength, 3000);
    EXPECT_EQ(g.printableWidth, 2000 - 75 - 75);
    EXPECT_EQ(g.printableLength, 3000 - 75 - 75);
    Block().dm.dmOrientation = DMORIENT_LANDSCAPE;
    g = Get(300);
    EXPECT_EQ(g.paperWidth, 3000);
    EXPECT_EQ(g.paperLength, 2000);
    EXPECT_EQ(g.printableWidth, 3000 - 60 - 60);
    EXPECT_EQ(g.printableLength, 2000 - 50 - 50);
}

TEST_F(Geometry, AnUnknownPaperPrintsOnTheFirstModelPaper) {
    // A code no table knows and the model does not answer: never a page
    // of no size (the band arithmetic divides by it).
    Block().dm.dmPaperSize = 999;
    Block().dm.dmOrientation = DMORIENT_PORTRAIT;
    BOOL ok = FALSE;
    PageGeometry g = Get(600, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(g.paperWidth, 5100);
    EXPECT_EQ(g.printableLength, 6336);
    // A custom paper of no size gives no page at all rather than zero.
    Block().dm.dmPaperSize = PAPER_CUSTOM;
    Block().iPaperWidth = 0;
    Block().iPaperHeight = 0;
    Get(600, &ok);
    EXPECT_FALSE(ok);
    // Neither does a resolution of 0.
    Block().dm.dmPaperSize = DMPAPER_LETTER;
    Get(0, &ok);
    EXPECT_FALSE(ok);
}

}  // namespace
