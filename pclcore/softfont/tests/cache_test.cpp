// The download cache: the printer memory budget, soft-font ids, eviction
// of the least recently used font, charging, and the move to a reset PDEV.

#include <gtest/gtest.h>

#include <string>

#include "flow.h"
#include "softfont_fixture.h"

namespace {

using namespace pcl;
using ov910test::SoftFontPdev;

class Cache : public SoftFontPdev {
protected:
    // Turns a node into an outline font as the TrueType download leaves it.
    static void MakeOutline(DOWNLOADFONT *n) {
        static const BYTE kImage[4] = {0, 1, 0, 0};
        n->dwFlags &= ~DLF_BITMAP;
        n->lpTrueType = kImage;
        n->cbTrueType = sizeof kImage;
    }
    // Takes every id but those the PDEV's nodes hold.
    static void TakeAllIds(PDEV &pdev) {
        for (DWORD bit = 1; bit < SOFTFONT_IDS; ++bit)
            SetBit(pdev.downloads.abIds, bit);
    }
    static int Count(const PDEV &pdev) {
        int n = 0;
        for (const DOWNLOADFONT *f = pdev.downloads.lpHead; f != nullptr; f = f->lpNext)
            ++n;
        return n;
    }
};

// ---------------------------------------------------------------------------
// Budget

struct BudgetCase {
    const char *what;
    LONG memoryMB;
    LONG resolutionRow;
    LONG protection;
    bool recordMode;
    LONG ditherBytes;
    LONGLONG budget;
    LONGLONG threshold;
};

const BudgetCase kBudgets[] = {
    {"4 MiB free", 4, 1, 1, false, 0, 0x380000, 0x380000},
    {"below 1 MiB free: the least budget", 2, 1, 0, false, 0, 0x80000, 0x80000},
    {"memory below the reserve", 1, 0, 0, false, 0, 0x80000, 0x80000},
    {"exactly 1 MiB free", 1, 1, 1, false, 0, 0x80000, 0x80000},
    {"record mode, a third above 512 KiB", 16, 1, 1, true, 0, 0xF80000, 0xF80000 / 3},
    {"record mode, a third below 512 KiB", 2, 1, 1, true, 0, 0x180000, 0x180000},
    {"dither cells count twice", 4, 1, 1, false, 1000, 0x380000 - 2000, 0x380000 - 2000},
    {"page protection beyond the table counts as none", 4, 1, 99, false, 0,
     (4 * 1024 - 1738) * 1024LL - 0x80000, (4 * 1024 - 1738) * 1024LL - 0x80000},
};

TEST_F(Cache, BudgetFollowsMemoryReserveAndRecordMode) {
    for (const BudgetCase &c : kBudgets) {
        SCOPED_TRACE(c.what);
        Set(SID_iPrinterMemory, c.memoryMB);
        Set(SID_iResolution, c.resolutionRow);
        Set(SID_iPageProtection, c.protection);
        pdev_.spool.fRecordMode = c.recordMode;
        DITHERCELL cell{};
        cell.nCells = c.ditherBytes != 0 ? 10 : 0;
        cell.cbCell = static_cast<uint8_t>(c.ditherBytes / 10);
        pdev_.lpDitherCell = c.ditherBytes != 0 ? &cell : nullptr;
        InitDownloadMemory(&pdev_);
        EXPECT_EQ(pdev_.downloads.iBudget, c.budget);
        EXPECT_EQ(pdev_.downloads.iThreshold, c.threshold);
        EXPECT_EQ(pdev_.downloads.iRemaining, c.budget);
        EXPECT_EQ(DownloadMemoryState(&pdev_), DLMEM_PLENTY);
    }
    pdev_.lpDitherCell = nullptr;
    pdev_.spool.fRecordMode = FALSE;
}

TEST_F(Cache, BudgetStates) {
    // Threshold equal to the budget: plenty only while nothing is charged.
    EXPECT_EQ(DownloadMemoryStateAfter(&pdev_, 1), DLMEM_LOW);
    EXPECT_EQ(DownloadMemoryState(&pdev_), DLMEM_PLENTY);
    EXPECT_EQ(TakeDownloadMemory(&pdev_, 1), DLMEM_LOW);
    EXPECT_EQ(TakeDownloadMemory(&pdev_, 0x380000 - 1), DLMEM_EXHAUSTED);
    EXPECT_EQ(TakeDownloadMemory(&pdev_, 100), DLMEM_EXHAUSTED);  // below 0 is allowed
    EXPECT_EQ(pdev_.downloads.iRemaining, -100);
    EXPECT_EQ(ReturnDownloadMemory(&pdev_, 0x380000 + 100), DLMEM_PLENTY);
}

// ---------------------------------------------------------------------------
// Ids

TEST_F(Cache, IdsRunFromTwoAnd253GlyphsShareOne) {
    DOWNLOADFONT *a = Node(253, 1);
    DOWNLOADFONT *b = Node(254, 2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->iBaseId, 2);
    EXPECT_EQ(a->nIds, 1u);
    EXPECT_EQ(PrinterFontID(SoftFontID(&pdev_, a, 0)), 16382);
    EXPECT_EQ(b->iBaseId, 3);
    EXPECT_EQ(b->nIds, 2u);
    EXPECT_EQ(SoftFontID(&pdev_, b, 252), 3);
    EXPECT_EQ(SoftFontID(&pdev_, b, 253), 4);
    EXPECT_EQ(Node(1, 3)->iBaseId, 5);
    // Bitmap nodes are glyph-indexed; the lowest of the first, default
    // and break characters is kept.
    EXPECT_TRUE(a->dwFlags & DLF_BITMAP);
    EXPECT_TRUE(a->fGlyphIndex);
    EXPECT_FALSE(a->fCodeMapped);
    EXPECT_EQ(a->wcLowest, 31);
    EXPECT_EQ(Count(pdev_), 3);
    EXPECT_EQ(pdev_.downloads.lpHead->iUniq, 3u);
    // Nothing goes to the printer for ids alone.
    EXPECT_EQ(Raw(), "");

    // A dropped node's ids are free again, its memory back.
    ChargeDownload(&pdev_, b, 1000);
    EXPECT_EQ(pdev_.downloads.iRemaining, pdev_.downloads.iBudget - 1000);
    DropDownloadFont(&pdev_, b);
    EXPECT_EQ(pdev_.downloads.iRemaining, pdev_.downloads.iBudget);
    EXPECT_EQ(Node(300, 4)->iBaseId, 3);
}

TEST_F(Cache, FindsTheRealizationOrTheOutlineOfTheFile) {
    DOWNLOADFONT *bitmap = CreateDownloadFont(&pdev_, 10, Font(7, 70), TRUE, nullptr);
    ASSERT_NE(bitmap, nullptr);
    // No TrueType image: an outline request makes a bitmap font.
    EXPECT_TRUE(bitmap->dwFlags & DLF_BITMAP);
    EXPECT_EQ(FindDownloadFont(&pdev_, Font(7, 70), FALSE), bitmap);
    EXPECT_EQ(FindDownloadFont(&pdev_, Font(7, 70), TRUE), bitmap);
    EXPECT_EQ(FindDownloadFont(&pdev_, Font(8, 70), TRUE), nullptr);
    MakeOutline(bitmap);
    EXPECT_EQ(FindDownloadFont(&pdev_, Font(8, 70), TRUE), bitmap);
    EXPECT_EQ(FindDownloadFont(&pdev_, Font(8, 70), FALSE), nullptr);
    EXPECT_EQ(FindDownloadFont(&pdev_, Font(7, 71), FALSE), nullptr);
    // Without an image to re-bind to, an outline node cannot be used.
    EXPECT_FALSE(RefreshDownloadFont(&pdev_, bitmap, Font(8, 70)));
}

TEST_F(Cache, InstalledFontIdsAreNeverHandedOut) {
    ReserveSoftFontID(&pdev_, 16382);
    ReserveSoftFontID(&pdev_, 16380);
    EXPECT_EQ(Node(1, 1)->iBaseId, 3);
    EXPECT_EQ(Node(254, 2)->iBaseId, 5);
    EXPECT_EQ(Node(1, 3)->iBaseId, 7);
}

// ---------------------------------------------------------------------------
// Eviction

TEST_F(Cache, IdsExhaustedEvictTheLeastRecentlyUsedFont) {
    DOWNLOADFONT *outline = Node(10, 1);
    DOWNLOADFONT *bitmap = Node(10, 2);
    ASSERT_TRUE(outline && bitmap);
    MakeOutline(outline);
    ChargeDownload(&pdev_, outline, 500);
    ChargeDownload(&pdev_, bitmap, 700);
    StampDownloadFont(&pdev_, bitmap);  // the outline font is the older
    TakeAllIds(pdev_);
    Raw();

    DOWNLOADFONT *c = Node(10, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->iBaseId, 2);  // the evicted font's id
    EXPECT_EQ(Raw(), "\x1b*c16382D\x1b*c2F");
    EXPECT_EQ(pdev_.downloads.iRemaining, pdev_.downloads.iBudget - 700);
    EXPECT_EQ(FindDownloadFont(&pdev_, Font(1), FALSE), nullptr);

    // A bitmap font leaves the printer without commands.
    ChargeDownload(&pdev_, c, 10);
    StampDownloadFont(&pdev_, c);
    DOWNLOADFONT *d = Node(10, 4);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->iBaseId, 3);
    EXPECT_EQ(Raw(), "");
    EXPECT_EQ(Count(pdev_), 2);

    // Nodes never charged are not evictable: no room, no node.
    TakeAllIds(pdev_);
    EXPECT_NE(Node(10, 5), nullptr);  // c, the only evictable one, goes
    EXPECT_EQ(Node(10, 6), nullptr);
    EXPECT_EQ(Raw(), "");
    EXPECT_FALSE(EvictDownloadFont(&pdev_, FALSE, nullptr));
    EXPECT_TRUE(EvictDownloadFont(&pdev_, TRUE, nullptr));
}

TEST_F(Cache, EvictionForgetsTheCurrentFont) {
    DOWNLOADFONT *a = Node(10, 1);
    DOWNLOADFONT *b = Node(10, 2);
    ChargeDownload(&pdev_, a, 1);
    SelectDownloadedFont(&pdev_, SoftFontID(&pdev_, b, 0));
    EXPECT_EQ(Raw(), "\x1b*c16381D\x1b(016381X");
    SelectDownloadedFont(&pdev_, SoftFontID(&pdev_, b, 0));
    EXPECT_EQ(Raw(), "");
    EXPECT_TRUE(EvictDownloadFont(&pdev_, FALSE, b));
    EXPECT_EQ(pdev_.iCurrentPclFont, PCL_CACHE_UNKNOWN);
    // A node dropped while its id is selected leaves no stale selection.
    SelectDownloadedFont(&pdev_, SoftFontID(&pdev_, b, 0));
    DropDownloadFont(&pdev_, b);
    EXPECT_EQ(pdev_.iCurrentPclFont, PCL_CACHE_UNKNOWN);
}

TEST_F(Cache, MacroCreationShiftsIdsAndKeepsThemValid) {
    Set(SID_iMacroMode, 1);
    DOWNLOADFONT *a = Node(10, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->iBaseId, 2);
    EXPECT_EQ(SoftFontID(&pdev_, a, 0), 8002);
    EXPECT_EQ(PrinterFontID(SoftFontID(&pdev_, a, 0)), 8382);
    SelectDownloadedFont(&pdev_, SoftFontID(&pdev_, a, 0));
    EXPECT_EQ(Raw(), "\x1b*c8382D\x1b(08382X");

    // Ids whose shifted printer id would fall below 0 are not handed out.
    for (DWORD bit = 1; bit < SOFTFONT_MACRO_LAST_ID - 1; ++bit)
        SetBit(pdev_.downloads.abIds, bit);
    DOWNLOADFONT *last = Node(1, 2);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->iBaseId, SOFTFONT_MACRO_LAST_ID);
    EXPECT_EQ(PrinterFontID(SoftFontID(&pdev_, last, 0)), 0);
    EXPECT_EQ(Node(1, 3), nullptr);
    Set(SID_iMacroMode, 0);
    EXPECT_EQ(Node(1, 4)->iBaseId, SOFTFONT_MACRO_LAST_ID + 1);
}

// ---------------------------------------------------------------------------
// Charging

TEST_F(Cache, ChargeThatExhaustsTheBudgetEvictsOthersAndReselects) {
    DOWNLOADFONT *old1 = Node(10, 1);
    DOWNLOADFONT *old2 = Node(10, 2);
    DOWNLOADFONT *cur = Node(10, 3);
    MakeOutline(old2);
    const LONGLONG budget = pdev_.downloads.iBudget;
    EXPECT_EQ(ChargeDownload(&pdev_, old1, budget / 2), budget / 2);
    EXPECT_EQ(ChargeDownload(&pdev_, old2, budget / 2 - 10), budget / 2 - 10);
    StampDownloadFont(&pdev_, old1);  // old2 is now the least recently used
    Raw();
    EXPECT_EQ(ChargeDownload(&pdev_, cur, 20), 20);
    // Evicting old2 freed enough: old1 stays.
    EXPECT_EQ(Raw(), "\x1b*c16381D\x1b*c2F\x1b*c16380D\x1b(016380X");
    EXPECT_EQ(Count(pdev_), 2);
    EXPECT_EQ(pdev_.downloads.iRemaining, budget - budget / 2 - 20);
    EXPECT_EQ(ChargeDownload(&pdev_, cur, 5), 25);
}

TEST_F(Cache, RecordModeKeepsVectorFontsWhilePlentyAndOffersTheWholeFont) {
    pdev_.spool.fRecordMode = TRUE;
    Set(SID_iPrinterMemory, 16);
    InitDownloadMemory(&pdev_);
    pdev_.iRenderMode = RENDER_VECTOR;
    DOWNLOADFONT *a = Node(10, 1);
    DOWNLOADFONT *b = Node(10, 2);
    // The whole font fits and leaves plenty: charged at once, kept for the job.
    EXPECT_EQ(ChargeDownloadChoice(&pdev_, a, 68, 1000), 1000);
    EXPECT_FALSE(a->fEvictable);
    EXPECT_EQ(ChargeDownload(&pdev_, a, 500), 0);  // never charged again
    // Not while it would leave the budget low.
    EXPECT_EQ(ChargeDownloadChoice(&pdev_, b, 68, pdev_.downloads.iRemaining - 10), 68);
    EXPECT_FALSE(b->fEvictable);  // the state after 68 bytes is still plenty
    DropDownloadFonts(&pdev_, FALSE);
    EXPECT_EQ(Count(pdev_), 2);

    // Raster pages in record mode keep nothing for the job.
    pdev_.iRenderMode = RENDER_RASTER;
    DOWNLOADFONT *c = Node(10, 3);
    ChargeDownload(&pdev_, c, 1);
    EXPECT_TRUE(c->fEvictable);
    DropDownloadFonts(&pdev_, FALSE);
    EXPECT_EQ(Count(pdev_), 2);
    pdev_.spool.fRecordMode = FALSE;
}

// ---------------------------------------------------------------------------
// Reset and end of job

TEST_F(Cache, ResetPdevTakesOverTheFonts) {
    PDEV next{};
    Open(next);
    Node(10, 99, &next);  // the new PDEV's own node goes
    DOWNLOADFONT *a = Node(300, 1);
    DOWNLOADFONT *b = Node(10, 2);
    ChargeDownload(&pdev_, a, 4000);
    const DWORD counter = pdev_.downloads.dwUseCounter;

    MoveDownloadCache(&next, &pdev_);
    EXPECT_EQ(next.downloads.lpHead, b);
    EXPECT_EQ(b->lpNext, a);
    EXPECT_EQ(b->lpNext->lpNext, nullptr);
    EXPECT_EQ(next.downloads.dwUseCounter, counter);
    EXPECT_TRUE(TestBit(next.downloads.abIds, 1));  // a's ids 2 and 3
    EXPECT_TRUE(TestBit(next.downloads.abIds, 2));
    EXPECT_TRUE(TestBit(next.downloads.abIds, 3));  // b's id 4
    EXPECT_FALSE(TestBit(next.downloads.abIds, 4));
    EXPECT_EQ(next.downloads.iRemaining, next.downloads.iBudget - 4000);
    EXPECT_EQ(pdev_.downloads.lpHead, nullptr);
    EXPECT_EQ(pdev_.downloads.dwUseCounter, 0u);
    EXPECT_FALSE(TestBit(pdev_.downloads.abIds, 1));
    EXPECT_EQ(Node(10, 5, &next)->iBaseId, 5);
    Close(next);
}

TEST_F(Cache, PrinterResetOfAnActionListForgetsTemporaryOrAllFonts) {
    DOWNLOADFONT *kept = Node(10, 1);
    DOWNLOADFONT *temporary = Node(10, 2);
    pdev_.spool.fRecordMode = TRUE;
    pdev_.iRenderMode = RENDER_VECTOR;
    Set(SID_iPrinterMemory, 16);
    InitDownloadMemory(&pdev_);
    ChargeDownload(&pdev_, kept, 100);  // kept for the job in vector record mode
    pdev_.spool.fRecordMode = FALSE;
    ChargeDownload(&pdev_, temporary, 100);
    ASSERT_FALSE(kept->fEvictable);
    ASSERT_TRUE(temporary->fEvictable);
    Raw();

    auto reset = [&](int32_t mode) {
        const StreamAction action{STREAM_RESET, 0, 0, mode, nullptr};
        const ActionNode list[2] = {{ACT_STREAM, 0, &action}, {ACT_END, 0, nullptr}};
        RunActionListPdev(&pdev_, list, block_.data(), &pdev_.geometry);
    };
    reset(5);  // other modes leave the fonts
    EXPECT_EQ(Count(pdev_), 2);
    reset(2);
    EXPECT_EQ(pdev_.downloads.lpHead, kept);
    EXPECT_EQ(kept->lpNext, nullptr);
    reset(3);
    EXPECT_EQ(pdev_.downloads.lpHead, nullptr);
    EXPECT_EQ(pdev_.downloads.iRemaining, pdev_.downloads.iBudget);
    EXPECT_EQ(Raw(), "");  // the printer's reset took them: no commands
}

}  // namespace
