// Journals the driver records, read back by the player: the recorder and
// the player agree on the format and on the page layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fake_printer.h"
#include "job_stream.h"
#include "ov910_fixture.h"
#include "pages.h"
#include "pcl/drvesc.h"
#include "plat/spooler.h"
#include "player.h"

namespace {

using jtest::g_fake;

class RecordedJournal : public ov910test::Ov910 {
protected:
    void SetUp() override {
        Ov910::SetUp();
        g_fake.clear();
    }
    void TearDown() override {
        CleanUp(&ctx);
        if (!path_.empty()) unlink(path_.c_str());
        Ov910::TearDown();
    }

    static ULONG Escape(plat::PrinterDC &dc, ULONG code, const void *in, ULONG cjIn) {
        auto escape = dc.ddi<PFN_DrvEscape>(INDEX_DrvEscape);
        return escape(dc.surface(), code, cjIn, const_cast<void *>(in), 0, nullptr);
    }

    // Prints `pages` empty pages with the settings `edit` makes and returns
    // the spooled journal.
    std::string Print(const std::function<void(DM_AREA &)> &edit, int pages) {
        std::vector<BYTE> dm = DriverDevmode();
        if (dm.empty()) return {};
        edit(Area(dm));
        auto dc = Open(dm);
        EXPECT_NE(dc, nullptr) << GetLastError();
        if (!dc) return {};
        std::u16string name = u"T9K1A.tmp";
        Escape(*dc, DRVESC_SET_JOURNAL_FILE, name.data(), static_cast<ULONG>(name.size() * 2));
        EXPECT_TRUE(dc->StartDoc(u"Report"));
        for (int i = 0; i < pages; ++i) {
            EXPECT_TRUE(dc->StartPage());
            EXPECT_TRUE(dc->EndPage());
        }
        EXPECT_TRUE(dc->EndDoc());
        return ov910test::ReadFileBytes(plat::spooler::LastJobFile());
    }

    // Opens the journal in the player and plays its header and pages.
    void Play(const std::string &journal) {
        path_ = root_->path() + "/journal.tmp";
        std::ofstream(path_, std::ios::binary).write(journal.data(), static_cast<std::streamsize>(journal.size()));
        ctx.printer = &jtest::kFakePrinter;
        ctx.journalName = path_;
        ASSERT_EQ(OpenJournal(&ctx), 0);
        ASSERT_EQ(jfSeekFile(ctx.hJournal, &ctx, 0, FILE_BEGIN), 0);
        while (!PlayerDone(&ctx) && PlayTheNextRecord(&ctx) == 0) {
        }
    }

    // The sides as pairs of document page numbers, B for a blank.
    std::string Sides() {
        std::string s;
        for (PHYSICAL_PAGE *p = FirstPhysicalPage(&ctx); p; p = p->pNext) {
            s += "(";
            for (LOGICAL_PAGE *l = p->pFirstLogical; l; l = l->pNext)
                s += std::string(l == p->pFirstLogical ? "" : ",") +
                     ((l->fFlags & LP_BLANK) ? "B" : std::to_string(l->iDocPage));
            s += ")";
        }
        return s;
    }

    PLAYER_CONTEXT ctx;
    std::string path_;
};

TEST_F(RecordedJournal, APlainJobPlaysEveryPageToItsEnd) {
    // Half size: journaled, one page per side.
    std::string journal = Print([](DM_AREA &a) {
        a.iJFOption = 4;
        a.iScaledPageFactor = 50;
    }, 3);
    ASSERT_GE(journal.size(), 24u);
    Play(journal);
    EXPECT_EQ(ctx.iError, JF_ERROR_NONE);
    EXPECT_EQ(Sides(), "(1)(2)(3)");
    EXPECT_EQ(g_fake.pagesPlayed.size(), 3u);
    ASSERT_EQ(g_fake.endPagesAt.size(), 3u);
    for (uint32_t at : g_fake.endPagesAt) EXPECT_EQ(static_cast<uint8_t>(journal[at]), journal::JR_ENDPAGE);
}

TEST_F(RecordedJournal, ABookletIsLaidOutAsFoldedSheets) {
    std::string journal = Print([](DM_AREA &a) { a.iJFOption = 2; }, 5);
    ASSERT_GE(journal.size(), 24u);
    Play(journal);
    EXPECT_EQ(ctx.iError, JF_ERROR_NONE);
    EXPECT_EQ(ctx.jf.wBooklet, 1);
    // Five pages fold into two sheets of four sides.
    EXPECT_EQ(Sides(), "(B,1)(2,B)(B,3)(4,5)");
    EXPECT_EQ(ctx.jf.wSignature, 8);  // the whole job, rounded up to sheets
    EXPECT_EQ(g_fake.pagesPlayed.size(), 5u);
}

TEST_F(RecordedJournal, SixPagesPerSheetFillSidesInOrder) {
    std::string journal = Print([](DM_AREA &a) { a.iMultiImage = 3; }, 7);
    ASSERT_GE(journal.size(), 24u);
    Play(journal);
    EXPECT_EQ(ctx.iError, JF_ERROR_NONE);
    EXPECT_EQ(PagesPerSide(&ctx), 6u);
    EXPECT_EQ(Sides(), "(1,2,3,4,5,6)(7)");
    EXPECT_EQ(g_fake.pagesPlayed.size(), 7u);
}

}  // namespace
