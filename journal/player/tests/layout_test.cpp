// The layout pass: the sheet passes that shape the printed sequence of
// sides, the manual-duplex prompt, and where every logical page lands on
// its side for the layout types.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

#include "fake_printer.h"
#include "geometry.h"
#include "journal_builder.h"
#include "pages.h"
#include "player.h"

namespace {

using namespace journal;
using jtest::g_fake;

// Logical pages 1..n with their own paper (letters, or 9 = A4), the sheet
// paper in their page entry (0: the same), orientation and copies.
LOGICAL_PAGE *make_pages(int n, const std::string &papers = "", WORD sheetPaper = 0, WORD orientation = 1,
                         WORD copies = 1) {
    // calloc leaves the fields not set below at zero: no flags, no viewport, no next page. The
    // nodes are linked both ways.
    LOGICAL_PAGE *head = nullptr, *prev = nullptr;
    for (int i = 0; i < n; ++i) {
        auto *p = static_cast<LOGICAL_PAGE *>(calloc(1, sizeof(LOGICAL_PAGE)));
        p->iDocPage = i + 1;
        p->entry.iPage = static_cast<uint16_t>(i + 1);
        p->entry.ofsPage = static_cast<uint32_t>(100 * (i + 1));
        // The character's code is the paper number, so "\x0b" means paper 11 and 'X' merely a
        // paper that differs from 'Y'. A string that is not empty needs one character for each
        // page.
        p->dmPaperSize = papers.empty() ? 9 : static_cast<WORD>(papers[i]);
        p->entry.dmPaperSize = sheetPaper ? sheetPaper : p->dmPaperSize;
        p->dmOrientation = p->entry.dmOrientation = orientation;
        p->dmCopies = copies;
        p->pPrev = prev;
        if (prev) prev->pNext = p;
        else head = p;
        prev = p;
    }
    return head;
}

// Sides in printing order: pages joined by '+', B for a blank side, I<n>
// for instruction pages, r<k> and c<k> for repeat and copy numbers, '!'
// before a side that shows the manual-duplex prompt.
std::string sides(PLAYER_CONTEXT *ctx) {
    // Two pages on one side read "1+2". A second collated set of a repeated page 1 reads "1r1c1":
    // the suffixes count from 0 and a zero is left out, so first prints carry none.
    std::string s;
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext) {
        std::string side = (p->fFlags & PP_PROMPT) ? "!" : "";
        // A side without logical pages is padding: IB when it belongs to the instruction pages, B
        // when it belongs to the document.
        if (!p->pFirstLogical) side += (p->fFlags & PP_INSTRUCTION) ? "IB" : "B";
        for (LOGICAL_PAGE *l = p->pFirstLogical; l; l = l->pNext) {
            if (l != p->pFirstLogical) side += "+";
            if (l->fFlags & LP_BLANK) side += "B";
            else if (l->iDocPage < 0) side += "I" + std::to_string(l->entry.iPage);
            else side += std::to_string(l->iDocPage);
        }
        if (p->iRepeat) side += "r" + std::to_string(p->iRepeat);
        if (p->iCopy) side += "c" + std::to_string(p->iCopy);
        s += (s.empty() ? "" : " ") + side;
    }
    return s;
}

// One player context for each test, with the fake printer and a plain job. Tests that loop over
// cases lay out several times with the same context, so they must clean the page tables before
// each new layout.
struct Layout : ::testing::Test {
    PLAYER_CONTEXT ctx;
    void SetUp() override {
        g_fake.clear();
        ctx.printer = &jtest::kFakePrinter;
        ctx.jf = jtest::JournalBuilder::plain_job();
    }
    void TearDown() override {
        CleanUpPageTables(&ctx);
        // The prompt text is allocated with new[] by the test that sets it, so it is released here
        // the same way and cleared.
        delete[] ctx.pszDuplexPrompt;
        ctx.pszDuplexPrompt = nullptr;
        jfGetString(&ctx, -1, 0);
    }
    // Sides of `n` pages, then the layout pass.
    BOOL lay_out(LOGICAL_PAGE *list, int n) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // function has one to return.
        EXPECT_EQ(CreatePhysicalPages(&ctx, list, static_cast<DWORD>(n)), 0);
        return CompletePageLayout(&ctx);
    }
    LOGICAL_PAGE *page(int k) {  // the k-th logical page in printing order, from 1
        // Goes by the document's page number, so after a reordering page(2) is document page 2
        // wherever it landed. With copies the first match in printing order is returned; a page
        // that is not printed gives null. Instruction pages, numbered -1 by these tests, do not
        // match.
        for (PHYSICAL_PAGE *p = FirstPhysicalPage(&ctx); p; p = p->pNext)
            for (LOGICAL_PAGE *l = p->pFirstLogical; l; l = l->pNext)
                if (!(l->fFlags & LP_BLANK) && l->iDocPage == k) return l;
        return nullptr;
    }
};

// One job and the sides expected of it. jobPages counts the document's sides once, blank padding
// included, without repeats or copies. physicalPages adds repeats, copies and instruction pages,
// but not the blank sides marked IB: "I1 I2 I3 IB 1 2 3 B" has eight sides, 4 job pages and 7
// physical pages.
struct PassCase {
    const char *what;
    int pages;
    bool duplex;
    DWORD repeat;  // 0: none given
    WORD copies;   // collated by the host when above 1
    uint16_t flags;
    int instruction;
    uint16_t order;
    const char *papers;
    // An empty string means that the layout must fail; the two counts are then not compared.
    const char *sides;
    DWORD jobPages, physicalPages;
};

TEST_F(Layout, SheetPasses) {
    constexpr uint16_t MD = JFF_MANUAL_DUPLEX, REV = JFF_MANUAL_DUPLEX_DEP;
    // Repeats stay with their sheet while collated sets follow one another, so both together give
    // "1 1r1 2 2r1 1c1 1r1c1 2c1 2r1c1". Manual duplex prints the fronts first and prompts at the
    // first back: five pages give 1 3 5, then 2 4 B, or B 4 2 with the backs reversed. The refused
    // count, 0xFFFF0000 times two pages, does not fit in 32 bits. A paper throw starts a new paper
    // on a front, and padding is worked out afterwards: X Y Y gives "1 B 2 3" with no blank at the
    // end.
    PassCase cases[] = {
        {"simplex 3", 3, false, 0, 1, 0, 0, JFO_OWN, "", "1 2 3", 3, 3},
        {"duplex 3", 3, true, 0, 1, 0, 0, JFO_OWN, "", "1 2 3 B", 4, 4},
        {"duplex 1 alone", 1, true, 0, 1, 0, 0, JFO_OWN, "", "1", 1, 1},
        {"duplex 1 repeated", 1, true, 2, 1, 0, 0, JFO_OWN, "", "1 B 1r1 Br1", 2, 4},
        {"duplex 1 collated", 1, true, 0, 2, 0, 0, JFO_OWN, "", "1 B 1c1 Bc1", 2, 4},
        {"simplex 2, three times", 2, false, 3, 1, 0, 0, JFO_OWN, "", "1 1r1 1r2 2 2r1 2r2", 2, 6},
        {"a repeat count no job prints", 2, false, 0xFFFF0000, 1, 0, 0, JFO_OWN, "", "", 0, 0},
        {"duplex 3, twice", 3, true, 2, 1, 0, 0, JFO_OWN, "", "1 2 1r1 2r1 3 B 3r1 Br1", 4, 8},
        {"simplex 2 collated", 2, false, 0, 2, 0, 0, JFO_OWN, "", "1 2 1c1 2c1", 2, 4},
        {"repeated and collated", 2, false, 2, 2, 0, 0, JFO_OWN, "", "1 1r1 2 2r1 1c1 1r1c1 2c1 2r1c1", 2, 8},
        {"reversed by sheets, twice", 3, true, 2, 1, 0, 0, JFO_FIXED2, "", "3 B 3r1 Br1 1 2 1r1 2r1", 4, 8},
        {"manual duplex 5", 5, true, 0, 1, MD, 0, JFO_OWN, "", "1 3 5 !2 4 B", 6, 6},
        {"manual duplex 5, backs reversed", 5, true, 0, 1, MD | REV, 0, JFO_OWN, "", "1 3 5 !B 4 2", 6, 6},
        {"manual duplex 4 collated", 4, false, 0, 2, MD, 0, JFO_OWN, "", "1 3 1c1 3c1 !2 4 2c1 4c1", 4, 8},
        {"manual duplex 1 page", 1, false, 0, 1, MD, 0, JFO_OWN, "", "1", 1, 1},
        // Only blank backs to feed: the sets print without a pause.
        {"manual duplex 1 page collated", 1, true, 0, 2, MD, 0, JFO_OWN, "", "1 1c1", 1, 2},
        {"manual duplex 1 page twice + 1 instruction page", 1, true, 2, 1, MD, 1, JFO_OWN, "", "I1 1 1r1", 1, 3},
        {"duplex 3 + 2 instruction pages", 3, true, 0, 1, 0, 2, JFO_OWN, "", "I1 I2 1 2 3 B", 4, 6},
        {"duplex 3 + 3 instruction pages", 3, true, 0, 1, 0, 3, JFO_OWN, "", "I1 I2 I3 IB 1 2 3 B", 4, 7},
        // The instruction sheet goes round with the stack: a blank back for
        // it where its front comes round again.
        {"manual duplex 3 + 1 instruction page", 3, true, 0, 1, MD, 1, JFO_OWN, "", "I1 1 3 !IB 2 B", 4, 5},
        {"manual duplex 5 + 1 instruction page, backs reversed", 5, true, 0, 1, MD | REV, 1, JFO_OWN, "",
         "I1 1 3 5 !B 4 2 IB", 6, 7},
        {"manual duplex 4 collated + 2 instruction pages", 4, false, 0, 2, MD, 2, JFO_OWN, "",
         "I1 I2 1 3 1c1 3c1 !IB IB 2 4 2c1 4c1", 4, 10},
        // Instruction pages start the printer's copies: one each where
        // the host made the sets.
        {"simplex 2 collated + 1 instruction page", 2, false, 0, 2, 0, 1, JFO_OWN, "", "I1 1 2 1c1 2c1", 2, 5},
        {"paper throw X Y", 2, true, 0, 1, 0, 0, JFO_OWN, "XY", "1 B 2 B", 4, 4},
        {"paper throw X X Y Y", 4, true, 0, 1, 0, 0, JFO_OWN, "XXYY", "1 2 3 4", 4, 4},
        {"paper throw X Y Y Y", 4, true, 0, 1, 0, 0, JFO_OWN, "XYYY", "1 B 2 3 4 B", 6, 6},
        {"paper throw X Y Y drops the padding", 3, true, 0, 1, 0, 0, JFO_OWN, "XYY", "1 B 2 3", 4, 4},
    };
    for (const PassCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The context is shared by the cases: the sides of the last one, its error and its job
        // record must go before the next is laid out.
        CleanUpPageTables(&ctx);
        ctx.iError = 0;
        ctx.jf = jtest::JournalBuilder::plain_job();
        // The flags follow from the counts, so a row cannot ask for a repeat or a collated set
        // without the flag that turns it on.
        ctx.jf.fFlags = c.flags | (c.repeat ? JFF_REPEAT : 0) | (c.copies > 1 ? JFF_HOST_COLLATE : 0);
        ctx.jf.wPageOrder = c.order;
        ctx.jf.wPageChange = *c.papers ? JFPC_DUPLEX_THROW : 0;
        // The row's 0 stands for no repeat, which the player holds as a count of 1.
        ctx.cRepeat = c.repeat ? c.repeat : 1;
        ctx.fDuplexJob = c.duplex;
        if (c.instruction) {
            ctx.pInstructionPages = make_pages(c.instruction, "", 0, 1, c.copies);
            ctx.cInstructionPages = static_cast<DWORD>(c.instruction);
            // The number -1 sets instruction pages apart from document pages; sides() then names
            // them by their entry's page number, which still runs from 1.
            for (LOGICAL_PAGE *l = ctx.pInstructionPages; l; l = l->pNext) l->iDocPage = -1;
        }
        BOOL ok = lay_out(make_pages(c.pages, c.papers, 0, 1, c.copies), c.pages);
        if (!*c.sides) {
            // A count no job can print stops the layout.
            EXPECT_FALSE(ok);
            EXPECT_EQ(ctx.iError, JF_ERROR_FAILED);
            continue;
        }
        EXPECT_TRUE(ok);
        EXPECT_EQ(sides(&ctx), c.sides);
        EXPECT_EQ(ctx.cTotalJobPages, c.jobPages);
        EXPECT_EQ(ctx.cTotalPhysicalPages, c.physicalPages);
        // The instruction pages are now part of the list of sides, so the separate list must no
        // longer hold them.
        EXPECT_EQ(ctx.pInstructionPages, nullptr);
        for (PHYSICAL_PAGE *p = FirstPhysicalPage(&ctx); p; p = p->pNext) {
            // The host has already made the sets as sides of their own. A copy count left above 1
            // would make the printer multiply them again.
            if (c.copies > 1) {
                EXPECT_EQ(p->dmCopies, 1);
            }
            // Page number 0 belongs to instruction sides alone, their blank backs included;
            // document sides, padding too, are numbered from 1 up or at least not 0.
            EXPECT_EQ(p->iPage == 0, (p->fFlags & PP_INSTRUCTION) != 0);
        }
        // The sheets follow the final order.
        PHYSICAL_PAGE *p = FirstPhysicalPage(&ctx);
        // Walks sheets and sides in step: each sheet must take up the next side as its front and,
        // if it has a back, the one after it. A side left over at the end would belong to no
        // sheet.
        for (SHEET *s = ctx.pSheets; s; s = s->pNext) {
            EXPECT_EQ(s->pFront, p);
            p = p->pNext;
            if (s->pBack) {
                EXPECT_EQ(s->pBack->pPage, p);
                p = p->pNext;
            }
        }
        EXPECT_EQ(p, nullptr);
    }
}

// The driver's page order as the printer answers it for odd or even
// pages: the sides of each parity among the sides it is asked about.
std::function<BOOL(void *, DWORD)> OddOrEvenSides(bool even) {
    // The buffer holds the total number of sides at offset 2, the count at offset 6 and the side
    // numbers, four bytes each, from offset 10. Offsets 2 and 6 are not aligned for 32-bit values,
    // hence memcpy.
    return [even](void *buf, DWORD size) -> BOOL {
        auto *b = static_cast<uint8_t *>(buf);
        uint32_t total, m;
        memcpy(&total, b + 2, 4);
        memcpy(&m, b + 6, 4);
        // Of five sides two are even and three odd; of a single side none is even, and the answer
        // is then a count of 0.
        const uint32_t chosen = even ? total / 2 : (total + 1) / 2;
        // A count of 0 asks how many sides there will be, so that the caller can make room; a
        // second call with that count fetches them.
        if (m == 0) {
            memcpy(b + 6, &chosen, 4);
            return TRUE;
        }
        // The room needed is worked out in 64 bits, so a large count cannot wrap round to a small
        // size. A count of 2 needs 18 bytes.
        if (size < 10 + 4ull * m) return FALSE;
        for (uint32_t k = 0; k < m && k < chosen; ++k) {
            // Sides are numbered from 1: k = 0, 1 gives 2, 4 for even pages and 1, 3 for odd ones.
            const uint32_t side = even ? 2 * k + 2 : 2 * k + 1;
            memcpy(b + 10 + 4 * k, &side, 4);
        }
        return TRUE;
    };
}

// Odd or even pages choose among the document's own sides: a blank back
// for duplex is added once, to what was chosen, and where nothing was
// chosen nothing prints, the instruction pages included.
TEST_F(Layout, OddOrEvenPagesPadOnlyTheSidesChosenForDuplex) {
    constexpr uint16_t MD = JFF_MANUAL_DUPLEX;
    // The printer must be asked about the unpadded document. Padding five pages to six first would
    // let the blank sixth side be chosen, giving "2 4 B" instead of "2 4". The pairs are formed
    // from what was chosen: even pages of nine are 2 4 6 8, so by hand the fronts are 2 6 and the
    // backs 4 8. Three chosen sides, 2 4 6, get one blank back.
    const struct {
        const char *what;
        int pages;
        bool duplex, even;
        WORD copies;  // collated by the host when above 1
        uint16_t flags;
        int instruction;
        const char *sides;
        DWORD jobPages, physicalPages;
    } cases[] = {
        {"even of 1", 1, false, true, 1, 0, 0, "", 0, 0},
        {"even of 1, duplex", 1, true, true, 1, 0, 0, "", 0, 0},
        {"even of 1 by hand, collated, an instruction page", 1, true, true, 2, MD, 1, "", 0, 0},
        {"even of 2, duplex", 2, true, true, 1, 0, 0, "2", 1, 1},
        {"even of 5, duplex", 5, true, true, 1, 0, 0, "2 4", 2, 2},
        {"even of 6, duplex", 6, true, true, 1, 0, 0, "2 4 6 B", 4, 4},
        {"even of 5 by hand", 5, true, true, 1, MD, 0, "2 !4", 2, 2},
        {"even of 9 by hand", 9, true, true, 1, MD, 0, "2 6 !4 8", 4, 4},
        {"even of 5 by hand, collated", 5, true, true, 2, MD, 0, "2 2c1 !4 4c1", 2, 4},
        {"even of 5 by hand, an instruction page", 5, true, true, 1, MD, 1, "I1 2 !IB 4", 2, 3},
        {"even of 5, duplex, an instruction page", 5, true, true, 1, 0, 1, "I1 IB 2 4", 2, 3},
        {"odd of 5, duplex", 5, true, false, 1, 0, 0, "1 3 5 B", 4, 4},
        {"odd of 1 by hand", 1, true, false, 1, MD, 0, "1", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CleanUpPageTables(&ctx);
        ctx.iError = 0;
        ctx.jf = jtest::JournalBuilder::plain_job();
        ctx.jf.fFlags = c.flags | (c.copies > 1 ? JFF_HOST_COLLATE : 0);
        // This order is the one that makes the layout put its question to g_fake.query.
        ctx.jf.wPageOrder = JFO_PHYSICAL;
        ctx.fDuplexJob = c.duplex;
        g_fake.query = OddOrEvenSides(c.even);
        if (c.instruction) {
            ctx.pInstructionPages = make_pages(c.instruction, "", 0, 1, c.copies);
            ctx.cInstructionPages = static_cast<DWORD>(c.instruction);
            for (LOGICAL_PAGE *l = ctx.pInstructionPages; l; l = l->pNext) l->iDocPage = -1;
        }
        // Choosing nothing is a success with no sides, unlike the repeat count that SheetPasses
        // expects to be refused.
        EXPECT_TRUE(lay_out(make_pages(c.pages, "", 0, 1, c.copies), c.pages));
        EXPECT_EQ(sides(&ctx), c.sides);
        EXPECT_EQ(ctx.cTotalJobPages, c.jobPages);
        EXPECT_EQ(ctx.cTotalPhysicalPages, c.physicalPages);
        // Holds even where no side was chosen: the instruction pages must not be left waiting in
        // their own list.
        EXPECT_EQ(ctx.pInstructionPages, nullptr);
        // There are sheets exactly when there are sides.
        EXPECT_EQ(ctx.pSheets == nullptr, !*c.sides);
    }
}

// A side chosen by the driver's order is placed as the face it prints on:
// even pages put page 2 on a front, page 4 on its back.
TEST_F(Layout, ChosenSidesArePlacedAsTheFacesTheyPrintOn) {
    ctx.jf.wLayoutType = JFL_OTHER_PAPER;
    ctx.jf.wPosition = 0x42;  // bottom right
    ctx.jf.wPageOrder = JFO_PHYSICAL;
    ctx.fDuplexJob = TRUE;  // long edge
    g_fake.query = OddOrEvenSides(true);
    // Four pages of paper 11 on sheets of paper 9, so each page leaves room on its sheet and its
    // position shows which face it was placed for.
    ASSERT_TRUE(lay_out(make_pages(4, "\x0b\x0b\x0b\x0b", 9), 4));
    ASSERT_EQ(sides(&ctx), "2 4");
    // The page is 3496 wide in a printable width of 4760, so against the right edge its border
    // starts at 1264. Placed as document page 2, a back in an ordinary duplex job, it would start
    // at 0.
    EXPECT_EQ(page(2)->border.left, 4760 - 3496);  // bottom right
    EXPECT_EQ(page(4)->border.left, 0);            // bottom left
    EXPECT_EQ(page(2)->border.top, 6816 - 4960);
    EXPECT_EQ(page(4)->border.top, 6816 - 4960);
}

// Checks the order of calls and the text that reaches the user. The fake printer records a prompt
// as the message, a bar and the document's name.
TEST_F(Layout, TheManualDuplexPromptFormatsOnlyItsNumber) {
    ctx.pszDocument = u"Rapport";
    // Without a language library the default key gives its fallback.
    ASSERT_TRUE(ManualDuplexMessage(&ctx, 3));
    // What is already printed must be flushed before the user is asked to turn the stack.
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"flush", "prompt"}));
    EXPECT_EQ(g_fake.prompts.back(), u"String 203 not found|Rapport");

    // The record's own text: its first %d takes the sheet count; any
    // other conversion stays text.
    ctx.jf.fFlags = JFF_MESSAGE_TEXT;
    const char16_t text[] = u"Når ark %d er udskrevet %s %d %n";
    // The array's size in bytes over two gives its length with the terminator, which the copy
    // needs. The array comes from new[] to match the delete[] in TearDown.
    ctx.pszDuplexPrompt = new WCHAR[sizeof text / 2];
    memcpy(ctx.pszDuplexPrompt, text, sizeof text);
    ASSERT_TRUE(ManualDuplexMessage(&ctx, 12));
    // Only the first %d is replaced. Treated as a real format string, the rest would make %s, the
    // second %d and %n take arguments that nobody passed.
    EXPECT_EQ(g_fake.prompts.back(), u"Når ark 12 er udskrevet %s %d %n|Rapport");
}

TEST_F(Layout, OnePaperQueryPerDevmodeAndKind) {
    ASSERT_TRUE(lay_out(make_pages(3), 3));
    // Three pages and three sides cost two queries, because equal DEVMODEs share an answer. The
    // cache that makes this possible is gone once the layout ends.
    EXPECT_EQ(g_fake.metricsAsked, 2);  // the sides' and the pages' shared DEVMODE
    EXPECT_EQ(ctx.pMetricsCache, nullptr);
    LOGICAL_PAGE *p = page(2);
    EXPECT_EQ(p->viewportExt.cx, 4760);
    EXPECT_EQ(p->margins.right, 100);
    // Scales are in thousandths, so 1000 is full size.
    EXPECT_EQ(p->scaleX, 1000);
}

// A printer that cannot describe its paper must end the layout with an error, not with sides of
// size zero.
TEST_F(Layout, NoPaperMetricsStopTheLayout) {
    g_fake.metrics = [](const DEVMODEW &, PAGE_METRICS *) -> BOOL { return FALSE; };
    EXPECT_FALSE(lay_out(make_pages(2), 2));
    EXPECT_EQ(ctx.iError, JF_ERROR_FAILED);
}

TEST_F(Layout, FitToPaperOfA3OnA4) {
    ctx.jf.wLayoutType = JFL_FIT;
    // Paper 8, an A3 page of 6816 x 9720 printable dots, goes on paper 9, an A4 sheet of 4760 x
    // 6816.
    ASSERT_TRUE(lay_out(make_pages(1, "\x08", 9), 1));
    LOGICAL_PAGE *p = page(1);
    PHYSICAL_PAGE *side = FirstPhysicalPage(&ctx);
    EXPECT_EQ(side->dmPaperSize, 9);
    // The width allows 4760 / 6816 = 69.8 percent and the height 6816 / 9720 = 70.1. The smaller
    // one, cut to a whole percent, is 69, held as 690.
    EXPECT_EQ(side->iScale, 690);
    EXPECT_EQ(p->viewportOrg.x, 0);
    EXPECT_EQ(p->viewportOrg.y, 0);
    // Integer division cuts this to 4703 and the height to 6706, both within the sheet's printable
    // area.
    EXPECT_EQ(p->viewportExt.cx, 6816 * 69 / 100);
    EXPECT_EQ(p->viewportExt.cy, 9720 * 69 / 100);
    EXPECT_EQ(p->windowExt.cx, 6816);
    EXPECT_LT(p->scaleX, 700);
    // One scale for both axes, so the page is not distorted.
    EXPECT_EQ(p->scaleX, p->scaleY);
}

TEST_F(Layout, ScaledPagesByPositionCode) {
    // The high digit of the code is the vertical place, 1 top, 2 middle and 4 bottom; the low
    // digit is the horizontal one, 1 left, 2 right and 4 centre. At 50 percent the page measures
    // 2380 x 3408, leaving as much again free on each axis. Half of that centres it: code 0x24
    // gives 1190, 1704.
    struct Case {
        WORD code;
        LONG x, y;
    } cases[] = {
        {0x11, 0, 0},       {0x12, 2380, 0},       {0x14, 1190, 0},       {0x21, 0, 1704},    {0x22, 2380, 1704},
        {0x24, 1190, 1704}, {0x41, 0, 3408}, {0x42, 2380, 3408}, {0x44, 1190, 3408},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        CleanUpPageTables(&ctx);
        ctx.jf.wLayoutType = JFL_SCALE;
        ctx.jf.wScale = 50;
        ctx.jf.wPosition = c.code;
        ASSERT_TRUE(lay_out(make_pages(1), 1));
        LOGICAL_PAGE *p = page(1);
        EXPECT_EQ(p->viewportOrg.x, c.x);
        EXPECT_EQ(p->viewportOrg.y, c.y);
        EXPECT_EQ(p->viewportExt.cx, 2380);
        EXPECT_EQ(p->scaleX, 500);
    }
}

TEST_F(Layout, AnotherPaperOnTheBackIsMirroredAcrossTheLongEdge) {
    ctx.jf.wLayoutType = JFL_OTHER_PAPER;
    ctx.jf.wPosition = 0x42;  // bottom right
    ctx.fDuplexJob = TRUE;    // long edge
    ASSERT_TRUE(lay_out(make_pages(2, "\x0b\x0b", 9), 2));
    LOGICAL_PAGE *front = page(1), *back = page(2);
    EXPECT_EQ(front->border.left, 4760 - 3496);
    EXPECT_EQ(front->border.top, 6816 - 4960);
    // The viewport begins inside the border by the page's own margin of 100 dots: 1264 + 100 =
    // 1364.
    EXPECT_EQ(front->viewportOrg.x, 4760 - 3496 + 100);
    // Mirrored left to right but not top to bottom, the back covers the same area of the sheet as
    // the front when the sheet is turned over its long edge.
    EXPECT_EQ(back->border.left, 0);  // bottom left
    EXPECT_EQ(back->border.top, 6816 - 4960);
    // The page keeps its size: a width of 3496 less a margin of 100 on each side.
    EXPECT_EQ(back->viewportExt.cx, 3296);
}

TEST_F(Layout, TwoUpTurnsTheSheetAndKeepsThePagesUpright) {
    ctx.jf.wLayoutType = JFL_NUP;
    ctx.jf.fFlags = JFF_NUP;
    ctx.jf.wColumns = 1;
    ctx.jf.wRows = 2;
    ctx.jf.rot.wMode = JFROT_DEFAULT;
    ASSERT_TRUE(lay_out(make_pages(2), 2));
    PHYSICAL_PAGE *side = FirstPhysicalPage(&ctx);
    // Two portrait pages one above the other would lie on their sides in a portrait sheet, so the
    // sheet becomes landscape and its printable width is the long side, 6816.
    EXPECT_EQ(side->dmOrientation, 2);
    EXPECT_EQ(side->printable.cx, 6816);
    LOGICAL_PAGE *a = page(1), *b = page(2);
    EXPECT_FALSE(a->fFlags & LP_ROTATED);
    EXPECT_FALSE(b->fFlags & LP_ROTATED);
    // The fold between the cells is at half of 6816. The first page must end before it and the
    // second start at or after it, both at the same height and width.
    EXPECT_LT(a->viewportOrg.x + a->viewportExt.cx, 3408);
    EXPECT_GE(b->viewportOrg.x, 3408);
    EXPECT_EQ(a->viewportOrg.y, b->viewportOrg.y);
    EXPECT_EQ(a->viewportExt.cx, b->viewportExt.cx);
    EXPECT_EQ(a->scaleX, 678);  // 4760 / 7016 of the page, margins scaled alike
}

TEST_F(Layout, PageChangeBitNineKeepsCellsUnturned) {
    // The same job twice, with and without the flag. On a sheet that stays portrait, two rows make
    // landscape cells: pages either turn to fill them or stay upright and smaller.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        CleanUpPageTables(&ctx);
        ctx.jf.wLayoutType = JFL_NUP;
        ctx.jf.fFlags = JFF_NUP;
        ctx.jf.wColumns = 1;
        ctx.jf.wRows = 2;
        ctx.jf.rot.wMode = JFROT_FIXED;  // a portrait job keeps its sheet
        ctx.jf.rot.w2 = 1;
        ctx.jf.wPageChange = keep ? JFPC_KEEP_CELLS_UPRIGHT : 0;
        ASSERT_TRUE(lay_out(make_pages(2), 2));
        EXPECT_EQ(FirstPhysicalPage(&ctx)->dmOrientation, 1);
        LOGICAL_PAGE *b = page(2);
        // Turning is expected exactly when the flag is absent.
        EXPECT_EQ((b->fFlags & LP_ROTATED) != 0, !keep);
        if (!keep) {
            EXPECT_EQ(b->viewportExt.cx > b->viewportExt.cy, true);  // lies across its landscape cell
            EXPECT_EQ(b->windowExt.cx, 6816);                        // the page's axes exchanged
            // The extent is the last coordinate of an axis, one less than its length. Which axis
            // it is depends on the direction of the turn.
            EXPECT_EQ(b->rotationExtent, (b->fFlags & LP_ROTATED_90) ? b->windowExt.cy - 1 : b->windowExt.cx - 1);
        }
        // Upright pages read from the top; pages turned by 90 degrees
        // (their tops to the sheet's left) from the bottom up.
        ASSERT_TRUE(keep || (b->fFlags & LP_ROTATED_90));
        EXPECT_EQ(b->viewportOrg.y >= 3408, keep);
    }
}

TEST_F(Layout, FourUpDownThenAcross) {
    ctx.jf.wLayoutType = JFL_NUP;
    ctx.jf.fFlags = JFF_NUP;
    ctx.jf.wColumns = 2;
    ctx.jf.wRows = 2;
    ctx.jf.wArrangement = 2;
    ctx.jf.rot.wMode = JFROT_DEFAULT;
    ASSERT_TRUE(lay_out(make_pages(4), 4));
    EXPECT_EQ(FirstPhysicalPage(&ctx)->dmOrientation, 1);
    // The cells divide at half the printable area, 2380 across and 3408 down. With arrangement 2
    // pages 1 and 2 fill the left column from the top and page 3 starts the right one.
    auto column = [&](int k) { return page(k)->viewportOrg.x < 2380 ? 0 : 1; };
    auto row = [&](int k) { return page(k)->viewportOrg.y < 3408 ? 0 : 1; };
    EXPECT_EQ(column(1), 0);
    EXPECT_EQ(column(2), 0);
    EXPECT_EQ(column(3), 1);
    EXPECT_EQ(column(4), 1);
    EXPECT_EQ(row(1), 0);
    EXPECT_EQ(row(2), 1);
    EXPECT_EQ(row(3), 0);
}

TEST_F(Layout, CellPositions) {
    // Gives for each cell, row by row, the number from 1 of the page it takes. Page 1 is in the
    // fourth cell and page 3 in the first, so places 0 to 3 land at "11", "01", "00" and "10".
    DWORD custom[4] = {3, 2, 4, 1};
    constexpr DWORD L = PP_READ_TURNED | PP_READ_TURNED_90, R = PP_READ_TURNED;
    // Arrangement 1 fills rows, 2 fills columns from the top and 3 columns from the bottom. Right
    // to left exchanges the columns and a swapped side runs through the cells backwards. For
    // turned pages the cells are counted as the reader sees them: with the tops to the left, the
    // bottom left cell comes first, so "00011011" becomes "10001101". Arrangement 4 follows its
    // own table whatever the reading direction or turn.
    struct Case {
        WORD arrangement;
        bool rtl, swapped;
        const char *cells;  // (row,column) for places 0..3 on a 2 x 2 grid
        DWORD read = 0;     // the side's pages turned by 90 (L) or 270 (R) degrees
    } cases[] = {
        {1, false, false, "00011011"}, {1, true, false, "01001110"}, {2, false, false, "00100111"},
        {2, true, false, "01110010"},  {3, false, false, "10001101"}, {3, true, false, "11011000"},
        {4, false, false, "11010010"}, {4, true, false, "11010010"}, {1, false, true, "11100100"},
        // Read with the sheet turned so that the pages stand upright.
        {1, false, false, "10001101", L}, {1, false, false, "01110010", R}, {2, false, false, "10110001", L},
        {1, false, true, "01110010", L},  {4, false, false, "11010010", L},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.arrangement) + (c.rtl ? " rtl" : "") + (c.swapped ? " swapped" : "") +
                     (c.read == L ? " L" : c.read == R ? " R" : ""));
        ctx.jf.wArrangement = c.arrangement;
        ctx.jf.fFlags = c.rtl ? JFF_RIGHT_TO_LEFT : 0;
        ctx.pOrder1 = custom;
        PHYSICAL_PAGE side{};
        side.dmOrientation = 1;
        side.fFlags = (c.swapped ? PP_SWAPPED : 0) | c.read;
        std::string got;
        for (int k = 0; k < 4; ++k) {
            int r, col;
            GetMultiUpPosition(&ctx, &side, k, 2, 2, &r, &col);
            got += std::to_string(r) + std::to_string(col);
        }
        EXPECT_EQ(got, c.cells);
        // The context outlives this array on the stack, so the pointer is cleared before TearDown
        // cleans up. The check above is an EXPECT, so a mismatch still gets here.
        ctx.pOrder1 = nullptr;
    }
}

TEST_F(Layout, PosterTileCounts) {
    // The first tile shows 1000 dots and each further one advances by 1000 less the overlap. At
    // 250 percent with an overlap of 300, the remaining 1500 dots need three steps of 700, making
    // four tiles; without overlap three would do, so one is extra. At 400 percent with 500, 3000
    // dots take six steps: seven tiles, three of them extra. Zero tiles marks a poster that must
    // be refused.
    struct Case {
        WORD scale;
        LONG overlap;  // dots of a 1000-dot printable width
        int tiles, extra;
    } cases[] = {
        {250, 0, 3, 0}, {250, 300, 4, 1}, {200, 0, 2, 0}, {200, 100, 3, 1}, {101, 0, 2, 0}, {400, 500, 7, 3},
        {250, 1000, 0, 0},  // a whole page of overlap never advances
        {250, 2000, 0, 0}, {6500, 0, 0, 0},  // more tiles than a poster may have
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " / " + std::to_string(c.overlap));
        ctx.jf.wScale = c.scale;
        ctx.jf.wPosterOverlap = static_cast<uint16_t>(c.overlap);
        // Without size units the overlap is taken as dots.
        ctx.jf.wSizeUnits = 0;
        LOGICAL_PAGE p{};
        p.printable = {1000, 1000};
        p.resolution = {600, 600};
        int columns = 0, rows = 0;
        BOOL ok = GetPosterPageCount(&ctx, &p, &columns, &rows);
        EXPECT_EQ(ok, c.tiles != 0);
        if (!ok) continue;
        EXPECT_EQ(columns, c.tiles);
        EXPECT_EQ(rows, c.tiles);
        EXPECT_EQ(p.posterExtraX, c.extra);
    }
    // The overlap is given in size units.
    ctx.jf.wScale = 250;
    ctx.jf.wPosterOverlap = 30;
    ctx.jf.wSizeUnits = 60;  // 30 / 60 inch at 600 dpi: 300 dots
    LOGICAL_PAGE p{};
    p.printable = {1000, 1000};
    p.resolution = {600, 600};
    int columns, rows;
    ASSERT_TRUE(GetPosterPageCount(&ctx, &p, &columns, &rows));
    // The same poster as the table's 250 / 300 row, now reached through the conversion.
    EXPECT_EQ(columns, 4);
    EXPECT_EQ(p.posterOverlapX, 300);
}

TEST_F(Layout, PosterTilesShowTheirPartOfTheEnlargedPage) {
    ctx.jf.wLayoutType = JFL_POSTER;
    ctx.jf.wScale = 200;
    // The fake printer is told the grid that 200 percent on one sheet size gives.
    g_fake.posterColumns = g_fake.posterRows = 2;
    DWORD count = 1;
    LOGICAL_PAGE *list = ReorderLogicalPages(&ctx, make_pages(1), &count);
    // The reordering makes one logical page for each tile and updates the count, which the layout
    // needs as its number of pages.
    ASSERT_EQ(count, 4u);
    ASSERT_TRUE(lay_out(list, 4));
    std::vector<LOGICAL_PAGE *> tiles;
    // The tiles are picked by their place in printing order, since a document page number would
    // not tell one tile from another.
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(&ctx); p; p = p->pNext) tiles.push_back(p->pFirstLogical);
    ASSERT_EQ(tiles.size(), 4u);
    // Each tile maps the whole enlarged page, 9520 dots wide, and moves it so that its own part
    // falls on the sheet. The second tile moves it left by one sheet width, the fourth also up by
    // one height.
    EXPECT_EQ(tiles[0]->viewportExt.cx, 2 * 4760);
    EXPECT_EQ(tiles[0]->viewportOrg.x, 0);
    EXPECT_EQ(tiles[1]->viewportOrg.x, -4760);
    EXPECT_EQ(tiles[1]->viewportOrg.y, 0);
    EXPECT_EQ(tiles[3]->viewportOrg.x, -4760);
    EXPECT_EQ(tiles[3]->viewportOrg.y, -6816);
    // The clip stays on the sheet while the viewport reaches far outside it.
    EXPECT_EQ(tiles[3]->clip.left, 0);
    EXPECT_EQ(tiles[3]->clip.right, 4760);  // the width inside the sheet
    EXPECT_EQ(tiles[3]->scaleX, 2000);
}

TEST_F(Layout, BookletPagesMeetAtTheFold) {
    ctx.jf.wBooklet = 1;
    ctx.jf.wLayoutType = JFL_NONE;
    DWORD count = 4;
    LOGICAL_PAGE *list = ReorderLogicalPages(&ctx, make_pages(4, "\x0b\x0b\x0b\x0b", 9), &count);
    ASSERT_TRUE(lay_out(list, 4));
    PHYSICAL_PAGE *side = FirstPhysicalPage(&ctx);
    EXPECT_EQ(side->dmOrientation, 2);
    EXPECT_TRUE(side->fFlags & PP_BOOKLET_LANDSCAPE);
    LOGICAL_PAGE *left = side->pFirstLogical, *right = left->pNext;
    // The outer front of a four-page booklet carries the last page in its left half.
    EXPECT_EQ(left->iDocPage, 4);
    // A5 pages with 100-dot margins on an A4 sheet 7016 wide.
    EXPECT_EQ(left->viewportOrg.x, 3508 - 100 - 3296 - 100);
    EXPECT_EQ(right->viewportOrg.x, 3508 + 100 - 100);
    // An A5 page is as tall as the landscape A4 sheet, so both top margins fall together and
    // nothing is left over.
    EXPECT_EQ(right->viewportOrg.y, 0);
    EXPECT_FALSE(right->fFlags & LP_ROTATED);
    EXPECT_EQ(right->scaleX, 1000);
}

TEST_F(Layout, ScaledBookletPagesShrinkIntoTheirHalves) {
    ctx.jf.wBooklet = 1;
    ctx.jf.wLayoutType = JFL_BOOKLET;
    DWORD count = 4;
    // The sheet takes the first page's paper, whatever the entries say.
    LOGICAL_PAGE *list = ReorderLogicalPages(&ctx, make_pages(4, "", 8), &count);
    ASSERT_TRUE(lay_out(list, 4));
    PHYSICAL_PAGE *side = FirstPhysicalPage(&ctx);
    // The entries say paper 8, yet the sheet must be paper 9, like the pages.
    EXPECT_EQ(side->dmPaperSize, 9);
    EXPECT_EQ(side->dmOrientation, 2);
    LOGICAL_PAGE *left = side->pFirstLogical, *right = left->pNext;
    // A4 pages at 678/1000 in the 3408 x 4760 halves of a landscape A4.
    EXPECT_EQ(left->viewportExt.cx, 3362 - 2 * 67);
    // Back from the fold by the scaled margin, the page's width and the sheet's edge: 113. The
    // right-hand page starts after the fold by the same margin, at 3475.
    EXPECT_EQ(left->viewportOrg.x, 3508 - 67 - (3362 - 2 * 67) - 100);
    EXPECT_EQ(right->viewportOrg.x, 3508 + 67 - 100);
    // The scaled page is 4756 tall in a half of 4760, so it is centred by 2 dots; its own top
    // margin of 67 makes 69.
    EXPECT_EQ(right->viewportOrg.y, (4760 - 4756) / 2 + 67);
    EXPECT_EQ(right->scaleX, 678);
}

TEST_F(Layout, CreepFollowsTheSheetsPlaceInItsBookletNotItsPrintingPlace) {
    ctx.jf.wBooklet = 1;
    ctx.jf.wLayoutType = JFL_NONE;
    // Eight pages to a signature make two sheets: the outer one with pages 8 and 1, the inner one
    // with 6 and 3 on their fronts.
    ctx.jf.wSignature = 8;
    ctx.jf.wGutter = 10;
    ctx.jf.wCreep = 4;
    ctx.jf.wPageOrder = JFO_FIXED2;
    ctx.fDuplexJob = TRUE;
    DWORD count = 8;
    LOGICAL_PAGE *list = ReorderLogicalPages(&ctx, make_pages(8, "", 9), &count);
    ASSERT_TRUE(lay_out(list, 8));
    // Printed innermost sheet first: it keeps the gutter alone.
    PHYSICAL_PAGE *first = FirstPhysicalPage(&ctx);
    EXPECT_EQ(first->pFirstLogical->iDocPage, 6);
    EXPECT_EQ(first->iSheet, 0u);
    // The sheet comes first in printing but is innermost in the booklet, so no creep is added.
    // Going by iSheet, which is 0 here, would wrongly give it the outer sheet's 14.
    EXPECT_EQ(BookletCreepShift(&ctx, first, FALSE), 10);
    // Two steps on, past the back of the first sheet, is the front of the second.
    PHYSICAL_PAGE *outer = first->pNext->pNext;
    EXPECT_EQ(outer->pFirstLogical->iDocPage, 8);
    EXPECT_EQ(BookletCreepShift(&ctx, outer, FALSE), 14);
}

TEST_F(Layout, CreepShiftsOuterSheetsMost) {
    ctx.jf.wBooklet = 1;
    // Sixteen pages make four sheets. The innermost, sheet 3, shifts by the gutter of 10, and each
    // sheet further out by 5 more: sheet 0 gets 10 + 3 x 5 = 25. Sheet 4 opens the next booklet
    // and gets 25 again.
    ctx.jf.wSignature = 16;
    ctx.jf.wGutter = 10;
    ctx.jf.wCreep = 5;
    ctx.jf.wSizeUnits = 0;
    PHYSICAL_PAGE side{};
    side.resolution = {600, 600};
    side.dmOrientation = 2;
    LOGICAL_PAGE first{}, second{};
    side.pFirstLogical = &first;
    first.pNext = &second;
    first.viewportOrg = {50, 60};
    first.clip = {50, 60, 100, 200};
    struct Case {
        DWORD sheet;
        LONG shift;
    } cases[] = {{0, 25}, {1, 20}, {3, 10}, {4, 25}};
    for (const Case &c : cases) {
        side.iFoldSheet = c.sheet;
        EXPECT_EQ(BookletCreepShift(&ctx, &side, FALSE), c.shift);
        // The last argument turns the sign, so that the two halves of a side move in opposite
        // directions.
        EXPECT_EQ(BookletCreepShift(&ctx, &side, TRUE), -c.shift);
    }
    side.iFoldSheet = 0;
    PAGE_MAPPING map;
    SetViewPortsForLogicalPage(&ctx, &side, &first, &map);
    // The first page moves away from the fold, from 50 to 25; its y stays as it was.
    EXPECT_EQ(map.viewportOrg.x, 25);  // along x on a landscape sheet
    EXPECT_EQ(map.viewportOrg.y, 60);
    EXPECT_EQ(map.clip.left, 25);
    // Read as a width, this grows from 100 to 125 while the left edge moves from 50 to 25. The
    // clip therefore still ends at 150.
    EXPECT_EQ(map.clip.right, 125);
    // Instruction sides take no creep.
    side.fFlags = PP_INSTRUCTION;
    SetViewPortsForLogicalPage(&ctx, &side, &first, &map);
    EXPECT_EQ(map.viewportOrg.x, 50);
}

TEST_F(Layout, APageTurnedBy180MirrorsItsWindow) {
    PHYSICAL_PAGE side{};
    LOGICAL_PAGE page{};
    page.windowOrg = {10, 20};
    page.windowExt = {4760, 6816};
    page.viewportExt = {4760, 6816};
    // The turn is made in the mapping alone: the window starts at its far corner, 10 + 4760 = 4770
    // and 20 + 6816 = 6836, and runs backwards. The viewport keeps its positive size, so the page
    // stays in its place on the sheet.
    page.fFlags = LP_TURNED_180;
    PAGE_MAPPING map;
    SetViewPortsForLogicalPage(&ctx, &side, &page, &map);
    EXPECT_EQ(map.windowOrg.x, 4770);
    EXPECT_EQ(map.windowOrg.y, 6836);
    EXPECT_EQ(map.windowExt.cx, -4760);
    EXPECT_EQ(map.windowExt.cy, -6816);
    EXPECT_EQ(map.viewportExt.cx, 4760);
}

// Instruction pages of a recorded journal come first, each on its own
// side with the 100 percent layout; a duplex job pads them to a sheet.
TEST(LayoutOfAJournal, InstructionPagesComeFirst) {
    // Outside the fixture, these tests clear the fake printer themselves and call CleanUp at the
    // end.
    g_fake.clear();
    jtest::JournalBuilder b;
    b.doc_head(0, jtest::JournalBuilder::devmode(9, 1, 2, 1));
    for (int i = 0; i < 3; ++i) b.page({});
    JF_RECORD jf = jtest::JournalBuilder::plain_job();
    // The first of the three recorded pages becomes the instruction page; the other two are
    // numbered 1 and 2.
    jf.bInstructionPages = 1;
    std::vector<uint8_t> bytes = b.finish(jf);
    jtest::TempJournal file(bytes);
    ASSERT_TRUE(file.ok());
    PLAYER_CONTEXT ctx;
    ctx.printer = &jtest::kFakePrinter;
    ctx.journalName = file.path();
    ASSERT_EQ(OpenJournal(&ctx), 0);
    ASSERT_EQ(InitialiseJournalPlayer(&ctx), 0);
    // The layout must leave the journal's read position where initialisation put it, since
    // whatever reads on continues from there.
    int64_t before = jfTellFile(ctx.hJournal, &ctx);
    EXPECT_TRUE(CompletePageLayout(&ctx));
    EXPECT_EQ(jfTellFile(ctx.hJournal, &ctx), before);
    EXPECT_EQ(sides(&ctx), "I1 IB 1 2");
    EXPECT_EQ(ctx.cTotalJobPages, 2u);
    // Pages 1 and 2 and the instruction page; the blank back that fills its sheet is not counted.
    EXPECT_EQ(ctx.cTotalPhysicalPages, 3u);
    PHYSICAL_PAGE *first = FirstPhysicalPage(&ctx);
    EXPECT_EQ(first->iPage, 0u);
    EXPECT_EQ(first->printable.cx, 4760);
    EXPECT_EQ(first->pFirstLogical->scaleX, 1000);
    EXPECT_EQ(first->pFirstLogical->viewportExt.cx, 4760);
    EXPECT_TRUE(first->pNext->fFlags & PP_BACK);
    CleanUp(&ctx);
}

TEST(LayoutOfAJournal, AJournalOfInstructionPagesOnlyPrintsThem) {
    g_fake.clear();
    jtest::JournalBuilder b;
    b.doc_head();
    b.page({});
    b.page({});
    JF_RECORD jf = jtest::JournalBuilder::plain_job();
    // Both recorded pages are instruction pages, so the document itself is empty. The layout still
    // succeeds and prints them, unlike a job whose page choice leaves nothing.
    jf.bInstructionPages = 2;
    std::vector<uint8_t> bytes = b.finish(jf);
    jtest::TempJournal file(bytes);
    ASSERT_TRUE(file.ok());
    PLAYER_CONTEXT ctx;
    ctx.printer = &jtest::kFakePrinter;
    ctx.journalName = file.path();
    ASSERT_EQ(OpenJournal(&ctx), 0);
    ASSERT_EQ(InitialiseJournalPlayer(&ctx), 0);
    EXPECT_TRUE(CompletePageLayout(&ctx));
    EXPECT_EQ(sides(&ctx), "I1 I2");
    EXPECT_EQ(ctx.cTotalJobPages, 0u);
    EXPECT_EQ(ctx.cTotalPhysicalPages, 2u);
    CleanUp(&ctx);
}

// The sheet of a fit-to-paper page is asked for with the sheet's paper
// only: the page's form name and size fields do not come along.
TEST(LayoutOfAJournal, TheSheetIsAskedForWithItsOwnPaper) {
    g_fake.clear();
    // Keeps a copy of each DEVMODE the layout asks about, then answers from the fake printer's
    // usual table.
    std::vector<DEVMODEW> asked;
    g_fake.metrics = [&](const DEVMODEW &dm, PAGE_METRICS *m) {
        asked.push_back(dm);
        return jtest::fake_paper_table(dm, m);
    };
    DEVMODEW a3 = jtest::JournalBuilder::devmode(8);
    a3.dmFields = DM_PAPERSIZE | DM_FORMNAME | DM_ORIENTATION;
    // Six bytes are the two letters and the terminator.
    memcpy(a3.dmFormName, u"A3", 6);
    jtest::JournalBuilder b;
    b.doc_head(0, a3);
    b.page({}, {9, 1});  // recorded for an A4 sheet
    JF_RECORD jf = jtest::JournalBuilder::plain_job();
    jf.wLayoutType = JFL_FIT;
    std::vector<uint8_t> bytes = b.finish(jf);
    jtest::TempJournal file(bytes);
    ASSERT_TRUE(file.ok());
    PLAYER_CONTEXT ctx;
    ctx.printer = &jtest::kFakePrinter;
    ctx.journalName = file.path();
    ASSERT_EQ(OpenJournal(&ctx), 0);
    ASSERT_EQ(InitialiseJournalPlayer(&ctx), 0);
    EXPECT_TRUE(CompletePageLayout(&ctx));
    // The sheet is asked about first, then the page. The sheet's request must have lost the form
    // name: left in, it would name A3 while the paper number says A4.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].dmPaperSize, 9);
    EXPECT_FALSE(asked[0].dmFields & DM_FORMNAME);
    EXPECT_EQ(asked[0].dmFormName[0], 0);
    // The page's own request keeps the form name, since there it describes the right paper.
    EXPECT_EQ(asked[1].dmPaperSize, 8);
    EXPECT_EQ(asked[1].dmFormName[0], u'A');
    // The same 4703 dots as in FitToPaperOfA3OnA4, now reached from a recorded journal.
    EXPECT_EQ(FirstPhysicalPage(&ctx)->pFirstLogical->viewportExt.cx, 6816 * 69 / 100);
    CleanUp(&ctx);
}

}  // namespace
