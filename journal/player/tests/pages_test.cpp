// Page tables: booklets, page changes on N-up sheets, posters, sides and
// sheets, reverse and driver page orders, and the summary they come from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_printer.h"
#include "journal_builder.h"
#include "pages.h"
#include "player.h"

namespace {

using namespace journal;
using jtest::g_fake;

// A list of logical pages 1..n, each with a paper letter ('A', 'B', ...)
// or orientation letter ('P', 'L') when given.
LOGICAL_PAGE *make_pages(int n, const std::string &papers = "", const std::string &orients = "") {
    // Links the pages both ways as it goes and returns the head, or null when n is 0. When papers
    // or orients is given it is indexed by page, so it needs one letter for each of the n pages.
    LOGICAL_PAGE *head = nullptr, *prev = nullptr;
    for (int i = 0; i < n; ++i) {
        // Zeroed memory leaves flags, tile number and pNext empty, so the last page ends the list.
        // As it comes from calloc, the page must be released with free, as free_list does.
        auto *p = static_cast<LOGICAL_PAGE *>(calloc(1, sizeof(LOGICAL_PAGE)));
        p->iDocPage = i + 1;
        p->entry.ofsPage = static_cast<uint32_t>(100 * (i + 1));
        // A letter's character code serves as the paper size: "AAB" gives 65, 65, 66, so equal
        // letters are equal papers. Without letters all pages share size 9, and there is no paper
        // change.
        p->entry.dmPaperSize = papers.empty() ? 9 : static_cast<uint16_t>(papers[i]);
        p->entry.dmOrientation = orients.empty() ? 1 : (orients[i] == 'L' ? 2 : 1);
        p->pPrev = prev;
        if (prev) prev->pNext = p;
        else head = p;
        prev = p;
    }
    return head;
}

// The blank flag is tested before the number, so a filler reads B whatever its iDocPage holds.
std::string name(const LOGICAL_PAGE *p) { return (p->fFlags & LP_BLANK) ? "B" : std::to_string(p->iDocPage); }

// "1 2 B" for a logical list.
std::string describe(const LOGICAL_PAGE *p) {
    std::string s;
    for (; p; p = p->pNext) s += (s.empty() ? "" : " ") + name(p);
    return s;
}

// "(B,1)(2,B)" for sides of two.
std::string pairs(const LOGICAL_PAGE *p) {
    std::string s;
    // Steps two pages at a time and stops on an odd tail: three pages give (1,2)(3,-), so a list
    // not padded to whole sides shows up as a dash.
    for (; p; p = p->pNext ? p->pNext->pNext : nullptr)
        s += "(" + name(p) + "," + (p->pNext ? name(p->pNext) : "-") + ")";
    return s;
}

void free_list(LOGICAL_PAGE *p) {
    while (p) {
        // The link is read before the page is freed, as p must not be touched afterwards.
        LOGICAL_PAGE *n = p->pNext;
        free(p);
        p = n;
    }
}

// Sides of the physical list: logical pages joined by '+', blank sides B,
// copies marked with r<repeat>.
std::string sides(PLAYER_CONTEXT *ctx) {
    std::string s;
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext) {
        std::string side;
        // A side with no logical pages at all reads B, and so does a side whose one logical page
        // is a blank; the expected strings do not tell the two apart.
        if (!p->pFirstLogical) side = "B";
        for (LOGICAL_PAGE *l = p->pFirstLogical; l; l = l->pNext) side += (side.empty() ? "" : "+") + name(l);
        // The star follows the whole side, so a repeated front of page 1 reads 1*.
        if (p->fFlags & PP_COPY) side += "*";
        s += (s.empty() ? "" : " ") + side;
    }
    return s;
}

// Gives each test its own context on the fake printer. g_fake is global and outlives a test, so it
// is cleared first. Lists passed to CreatePhysicalPages hang on ctx and are left to the clean-up;
// lists that only went through a reorder function are freed by the test itself.
struct PageTables : ::testing::Test {
    PLAYER_CONTEXT ctx;
    void SetUp() override {
        g_fake.clear();
        ctx.printer = &jtest::kFakePrinter;
        ctx.jf = jtest::JournalBuilder::plain_job();
    }
    void TearDown() override { CleanUpPageTables(&ctx); }
};

// Pairs are sides in printing order. With signature 0 the whole booklet is one signature: 5 pages
// round up to 8, so places 6 to 8 are blank and the sides are (8,1)(2,7)(6,3)(4,5) with B for
// those three. With values set, 12 pages at 8 keep a full second signature, 9 to 16; without, the
// last one shrinks to 9 to 12. Right to left swaps the two halves of a side and puts the last
// signature first.
TEST_F(PageTables, BookletSignatures) {
    struct Case {
        int pages;
        uint16_t signature;
        bool values, rtl;
        const char *sides;
        uint16_t signatureAfter;
    } cases[] = {
        {5, 0, false, false, "(B,1)(2,B)(B,3)(4,5)", 8},
        {1, 0, false, false, "(B,1)(B,B)", 4},
        {12, 8, true, false, "(8,1)(2,7)(6,3)(4,5)(B,9)(10,B)(B,11)(12,B)", 8},
        {12, 8, false, false, "(8,1)(2,7)(6,3)(4,5)(12,9)(10,11)", 8},
        {9, 4, true, false, "(4,1)(2,3)(8,5)(6,7)(B,9)(B,B)", 4},
        {10, 16, false, false, "(B,1)(2,B)(10,3)(4,9)(8,5)(6,7)", 16},
        {6, 4, true, true, "(5,B)(B,6)(1,4)(3,2)", 4},
        {12, 8, false, true, "(9,12)(11,10)(1,8)(7,2)(3,6)(5,4)", 8},
        {7, 0, false, true, "(1,B)(7,2)(3,6)(5,4)", 8},
        // A signature that does not fold into sheets is taken as the next
        // multiple of four.
        {4, 2, true, false, "(4,1)(2,3)", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, signature " + std::to_string(c.signature));
        ctx.jf.wBooklet = 1;
        // Set again for each case because ReorderBookletData writes the signature it used back
        // into the context, such as 8 for five pages at 0.
        ctx.jf.wSignature = c.signature;
        ctx.jf.fFlags = (c.values ? JFF_BOOKLET_VALUES : 0) | (c.rtl ? JFF_RIGHT_TO_LEFT : 0);
        DWORD count = static_cast<DWORD>(c.pages);
        LOGICAL_PAGE *list = ReorderBookletData(&ctx, make_pages(c.pages), &count);
        EXPECT_EQ(pairs(list), c.sides);
        // The expected text has one comma per side and a side holds two pages, so the four sides
        // of the first case mean a count of 8, fillers included.
        EXPECT_EQ(count, static_cast<DWORD>(std::count(c.sides, c.sides + strlen(c.sides), ',') * 2));
        EXPECT_EQ(ctx.jf.wSignature, c.signatureAfter);
        // The first place is often a filler, so the list can have a new head, which must not point
        // back to anything.
        EXPECT_EQ(list->pPrev, nullptr);
        free_list(list);
    }
    EXPECT_EQ(ctx.iError, 0);
}

// On a 2 by 2 sheet with papers AABA, page 3 differs from page 2, so two blanks fill the first
// sheet; page 4 differs again, so three follow page 3, and three more fill the last sheet. In
// AAAAB the change falls on a sheet boundary and adds nothing before page 5. The two PLL cases
// show that the orientation step breaks the sheet under 0x0400 but not under 0x0002.
TEST_F(PageTables, PageChangesOnNUpSheetsStartNewSheets) {
    struct Case {
        WORD columns, rows;
        uint16_t change;
        const char *papers, *orients;
        const char *out;
    } cases[] = {
        {2, 2, 0x0002, "AABA", "", "1 2 B B 3 B B B 4 B B B"},
        {2, 2, 0x0000, "AABA", "", "1 2 3 4"},
        {1, 2, 0x0002, "ABCD", "", "1 B 2 B 3 B 4 B"},
        {2, 2, 0x0002, "AAAAB", "", "1 2 3 4 5 B B B"},
        {1, 2, 0x0400, "", "PLL", "1 B 2 3"},
        {1, 2, 0x0002, "", "PLL", "1 2 3 B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.papers) + c.orients);
        ctx.jf.fFlags = JFF_NUP;
        ctx.jf.wColumns = c.columns;
        ctx.jf.wRows = c.rows;
        ctx.jf.wPageChange = c.change;
        // A case fills in only one of the two strings, so the sum of their lengths is the page
        // count.
        int n = static_cast<int>(strlen(c.papers) + strlen(c.orients));
        DWORD count = static_cast<DWORD>(n);
        LOGICAL_PAGE *list = InsertBlanksForPageChanges(&ctx, make_pages(n, c.papers, c.orients), &count);
        EXPECT_EQ(describe(list), c.out);
        // Names here are one character with a space between: 23 characters make 12 pages. This
        // holds only while page numbers stay below 10.
        EXPECT_EQ(count, static_cast<DWORD>((strlen(c.out) + 1) / 2));
        free_list(list);
    }
}

TEST_F(PageTables, APosterPageBecomesOneLogicalPagePerTile) {
    ctx.jf.wLayoutType = JFL_POSTER;
    ctx.jf.wScale = 250;
    // The fake answers with 3 by 2 tiles, so two pages become 12 logical pages, with tile numbers
    // running 0 to 5 and starting again at the second page.
    g_fake.posterColumns = 3;
    g_fake.posterRows = 2;
    DWORD count = 2;
    LOGICAL_PAGE *list = ReorderLogicalPages(&ctx, make_pages(2), &count);
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(describe(list), "1 1 1 1 1 1 2 2 2 2 2 2");
    int k = 0;
    for (LOGICAL_PAGE *p = list; p; p = p->pNext, ++k) EXPECT_EQ(p->iPosterTile, k % 6);
    free_list(list);

    // A geometry that gives no tile count stops the layout.
    g_fake.posterColumns = 0;
    count = 1;
    list = ReorderLogicalPages(&ctx, make_pages(1), &count);
    EXPECT_EQ(ctx.iError, JF_ERROR_FAILED);
    // After a failure the caller still holds the returned list and frees it.
    free_list(list);
}

// A grid of 0 by 2 has no place for a page, and 200 by 200 asks for 40000 places on one sheet.
// Both must end in an error with the count still 3, not in a division by zero or a flood of
// blanks.
TEST_F(PageTables, ADamagedGridStopsTheLayout) {
    for (auto grid : {std::pair<WORD, WORD>{0, 2}, std::pair<WORD, WORD>{200, 200}}) {
        // Cleared on each pass, or the error left by the first grid would satisfy the check for
        // the second.
        ctx.iError = 0;
        ctx.jf.fFlags = JFF_NUP;
        ctx.jf.wColumns = grid.first;
        ctx.jf.wRows = grid.second;
        ctx.jf.wPageChange = 0x0002;
        DWORD count = 3;
        LOGICAL_PAGE *list = ReorderLogicalPages(&ctx, make_pages(3, "ABC"), &count);
        EXPECT_EQ(ctx.iError, JF_ERROR_FAILED);
        EXPECT_EQ(count, 3u);
        free_list(list);
    }
}

// Without the blank, the copy of page 1 would come next after its front and take the place of the
// back. The unrepeated counterpart is the case "duplex 1 alone" in the layout table, which stays a
// single side.
TEST_F(PageTables, ALoneDuplexSideGetsABlankBackOnlyWhenItIsRepeated) {
    ctx.fDuplexJob = TRUE;
    ctx.jf.fFlags = JFF_REPEAT;
    ctx.cRepeat = 2;
    ASSERT_EQ(CreatePhysicalPages(&ctx, make_pages(1), 1), 0);
    EXPECT_TRUE(CompletePageLayout(&ctx));
    // The repeated sheet prints both its sides again.
    EXPECT_EQ(sides(&ctx), "1 B 1* B*");
    // The test for pBack comes first, so a sheet without a back fails the check instead of
    // dereferencing null.
    EXPECT_TRUE(ctx.pSheets->pBack && ctx.pSheets->pBack->pPage->fFlags & PP_BLANK);
}

// Five pages and a filler are six logical pages, two to a side, so three sides on two sheets. Only
// CreatePhysicalPages runs here; the layout pass, which would add a blank back, does not, so the
// second sheet keeps a null pBack.
TEST_F(PageTables, SidesAndSheets) {
    ctx.jf.fFlags = JFF_NUP;
    ctx.jf.wColumns = 2;
    ctx.jf.wRows = 1;
    ctx.fDuplexJob = TRUE;
    LOGICAL_PAGE *list = make_pages(5);
    // Page 5 and a blank filler share the last side: not blank.
    AddBlankLogicalPages(&ctx, 1, list->pNext->pNext->pNext->pNext, 1);
    // The count is 6, as it must include the filler linked in after page 5.
    ASSERT_EQ(CreatePhysicalPages(&ctx, list, 6), 0);
    EXPECT_EQ(sides(&ctx), "1+2 3+4 5+B");
    int sheets = 0;
    for (SHEET *s = ctx.pSheets; s; s = s->pNext, ++sheets) EXPECT_EQ(s->iSheet, static_cast<DWORD>(sheets));
    EXPECT_EQ(sheets, 2);
    EXPECT_TRUE(ctx.pSheets->pBack && ctx.pSheets->pBack->pPage->fFlags & PP_BACK);
    EXPECT_EQ(ctx.pSheets->pNext->pBack, nullptr);
    EXPECT_FALSE(FirstPhysicalPage(&ctx)->pNext->pNext->fFlags & PP_BLANK);
}

// Whole layouts: sides built from n pages, then the layout pass.
struct LayoutCase {
    // One row of the table: sides is the order expected after the layout pass, and total counts
    // the blank backs the pass adds as well as the pages.
    const char *what;
    int pages;
    bool duplex;
    uint16_t order;
    const char *sides;
    DWORD total;
};

// Duplex 5 is first filled to the sides 1 2 3 4 5 B. Reversed by sheets, the pairs change places
// but keep front before back: 5 B, 3 4, 1 2. Reversed by pages, the sides themselves turn round
// and the filler comes first.
TEST_F(PageTables, PageOrdersOfTheLayoutPass) {
    LayoutCase cases[] = {
        {"simplex 3", 3, false, JFO_OWN, "1 2 3", 3},
        {"duplex 3 gets a blank back", 3, true, JFO_OWN, "1 2 3 B", 4},
        {"duplex 4", 4, true, JFO_OWN, "1 2 3 4", 4},
        {"duplex 1 alone", 1, true, JFO_OWN, "1", 1},
        {"simplex 4 reversed by pages", 4, false, JFO_FIXED3, "4 3 2 1", 4},
        {"duplex 5 reversed by sheets", 5, true, JFO_FIXED2, "5 B 3 4 1 2", 6},
        {"duplex 5 reversed by pages", 5, true, JFO_FIXED3, "B 5 4 3 2 1", 6},
        {"one page reversed", 1, false, JFO_FIXED3, "1", 1},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The context is shared by the cases, so the sides and sheets of the one before are
        // dropped before new ones are built.
        CleanUpPageTables(&ctx);
        ctx.jf.wPageOrder = c.order;
        ctx.fDuplexJob = c.duplex;
        ASSERT_EQ(CreatePhysicalPages(&ctx, make_pages(c.pages), static_cast<DWORD>(c.pages)), 0);
        EXPECT_TRUE(CompletePageLayout(&ctx));
        EXPECT_EQ(sides(&ctx), c.sides);
        EXPECT_EQ(ctx.cTotalPhysicalPages, c.total);
        EXPECT_EQ(ctx.cTotalJobPages, c.total);
        DWORD n = 0;
        // Page numbers count from 1 in the final order, so they must be given after any reversal.
        for (PHYSICAL_PAGE *p = FirstPhysicalPage(&ctx); p; p = p->pNext) EXPECT_EQ(p->iPage, ++n);
        // Sheets follow the final order: fronts and backs alternate.
        DWORD sheet = 0;
        for (SHEET *s = ctx.pSheets; s; s = s->pNext, ++sheet) {
            EXPECT_EQ(s->pFront->iSheet, sheet);
            if (s->pBack) {
                EXPECT_EQ(s->pBack->pPage, s->pFront->pNext);
            }
        }
    }
}

// The driver's answer names sides by number, from 1 to 7 here. A side named a second time becomes
// a copy, 2*, and 9 becomes a blank as long as a known side is also chosen. A refused query leaves
// all seven sides, while an accepted but empty answer leaves none.
TEST_F(PageTables, TheDriversPageOrder) {
    struct Case {
        const char *what;
        bool answered;
        std::vector<uint32_t> answer;
        const char *sides;
        DWORD total;
    } cases[] = {
        {"odd sides only", true, {1, 3, 5, 7}, "1 3 5 7", 4},
        {"a repeat and an unknown side", true, {2, 2, 9, 1}, "2 2* B 1", 4},
        {"no answer", false, {}, "1 2 3 4 5 6 7", 7},
        // Sides chosen are printed; none chosen, none printed.
        {"no entries", true, {}, "", 0},
        {"only sides it does not know", true, {9, 8}, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CleanUpPageTables(&ctx);
        ctx.fDuplexJob = FALSE;
        ctx.jf.wPageOrder = JFO_PHYSICAL;
        int asked = 0;
        // Stands in for the driver. It holds c and asked by reference, so it is installed anew for
        // each case.
        g_fake.query = [&](void *buf, DWORD size) -> BOOL {
            ++asked;
            auto *b = static_cast<uint8_t *>(buf);
            uint16_t code;
            memcpy(&code, b, 2);
            EXPECT_EQ(code, 8);
            uint32_t m = static_cast<uint32_t>(c.answer.size());
            uint32_t t = 7;
            // The buffer is a 2-byte code, the total at offset 2, the count at offset 6 and 4-byte
            // entries from offset 10. The numbers lie off 4-byte boundaries, hence memcpy.
            memcpy(b + 2, &t, 4);
            memcpy(b + 6, &m, 4);
            // Entries are written only when the buffer fits them exactly: four entries need 26
            // bytes. A smaller first query learns just the count.
            if (size == 10 + 4 * m)
                for (uint32_t k = 0; k < m; ++k) memcpy(b + 10 + 4 * k, &c.answer[k], 4);
            return c.answered ? TRUE : FALSE;
        };
        ASSERT_EQ(CreatePhysicalPages(&ctx, make_pages(7), 7), 0);
        EXPECT_TRUE(CompletePageLayout(&ctx));
        EXPECT_EQ(sides(&ctx), c.sides);
        EXPECT_EQ(ctx.cTotalPhysicalPages, c.total);
        EXPECT_EQ(ctx.pSheets == nullptr, c.total == 0);
        // One call asks for the count and a second fetches the entries; with a refusal or a count
        // of 0 there is nothing to fetch.
        EXPECT_EQ(asked, c.answer.empty() ? 1 : 2);
    }
}

// The summary of a real journal: DEVMODE changes, instruction pages.
TEST(PageSummary, ResetDevmodeAppliesFromItsPageOnAndInstructionPagesAreSplitOff) {
    // Five pages are recorded, the fifth under a new DEVMODE. One is split off as an instruction
    // page, so the document's pages count 1 to 4 and the new paper, orientation and copies belong
    // to page 4.
    jtest::JournalBuilder b;
    b.doc_head(0, jtest::JournalBuilder::devmode(9, 1, 1, 1));
    for (int i = 0; i < 4; ++i) b.page({});
    b.reset_before_next(jtest::JournalBuilder::devmode(8, 2, 1, 3));
    b.page({});
    JF_RECORD jf = jtest::JournalBuilder::plain_job();
    jf.bInstructionPages = 1;
    std::vector<uint8_t> bytes = b.finish(jf);

    jtest::TempJournal file(bytes);
    ASSERT_TRUE(file.ok());

    PLAYER_CONTEXT ctx;
    ctx.printer = &jtest::kFakePrinter;
    ctx.journalName = file.path();
    // The journal must be open before InitialiseJournalPlayer can read its summary, and CleanUp
    // comes last.
    ASSERT_EQ(OpenJournal(&ctx), 0);
    ASSERT_EQ(InitialiseJournalPlayer(&ctx), 0);
    EXPECT_EQ(ctx.cInstructionPages, 1u);
    EXPECT_EQ(ctx.pInstructionPages->iDocPage, -1);
    EXPECT_EQ(sides(&ctx), "1 2 3 4");
    PHYSICAL_PAGE *last = FirstPhysicalPage(&ctx)->pNext->pNext->pNext;
    EXPECT_EQ(last->dmPaperSize, 8);
    EXPECT_EQ(last->dmOrientation, 2);
    EXPECT_EQ(last->dmCopies, 3);
    EXPECT_EQ(last->cbDevmode, 0);  // read from the record's size word
    EXPECT_EQ(FirstPhysicalPage(&ctx)->dmPaperSize, 9);

    // A page's DEVMODE is read again without moving the file.
    int64_t before = jfTellFile(ctx.hJournal, &ctx);
    DWORD size = 0;
    // The buffer returned belongs to the caller, who releases it with delete[].
    BYTE *dm = GetDevmodeForPage(&ctx, TRUE, last, &size);
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(size, sizeof(DEVMODEW));
    DEVMODEW got;
    memcpy(&got, dm, sizeof got);
    EXPECT_EQ(got.dmPaperSize, 8);
    EXPECT_EQ(got.dmCopies, 3);
    delete[] dm;
    EXPECT_EQ(jfTellFile(ctx.hJournal, &ctx), before);
    CleanUp(&ctx);
}

// Having nothing left to print is not an error: initialising still returns 0, with an empty list
// of sides and both pages counted as instruction pages.
TEST(PageSummary, AJournalOfOnlyInstructionPagesHasNoSides) {
    jtest::JournalBuilder b;
    b.doc_head();
    b.page({});
    b.page({});
    JF_RECORD jf = jtest::JournalBuilder::plain_job();
    jf.bInstructionPages = 2;
    std::vector<uint8_t> bytes = b.finish(jf);
    jtest::TempJournal file(bytes);
    ASSERT_TRUE(file.ok());
    PLAYER_CONTEXT ctx;
    ctx.journalName = file.path();
    ASSERT_EQ(OpenJournal(&ctx), 0);
    ASSERT_EQ(InitialiseJournalPlayer(&ctx), 0);
    EXPECT_EQ(FirstPhysicalPage(&ctx), nullptr);
    EXPECT_EQ(ctx.cInstructionPages, 2u);
    CleanUp(&ctx);
}

}  // namespace
