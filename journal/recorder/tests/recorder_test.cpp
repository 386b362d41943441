// Jobs through the engine's front end, the graphics library and the
// journal recorder: which jobs are finished on the host, and the journal
// such a job leaves in its spool file, walked by its trailer.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "journal_walk.h"
#include "job_stream.h"
#include "ov910_fixture.h"
#include "pcl/drvesc.h"
#include "plat/spooler.h"
#include "recorder.h"
#include "settings_ids.h"

namespace {

using namespace journal;
using ov910test::Ov910;

// Fields of packed records, read by value.
template <class T>
T V(T v) {
    // The gtest macros take their arguments by const reference, and a packed field may be
    // misaligned for one. The copy made here can be bound without trouble.
    return v;
}

// Nine characters and a terminator, 20 bytes in all. Name sends it without the terminator, as 18
// bytes.
constexpr char16_t kJournalName[] = u"T9K1A.tmp";

class JournalJob : public Ov910 {
protected:
    // The write limit belongs to the spooler, not to the fixture, so it would carry over into the
    // next test. Putting it back here also covers a test that an ASSERT ended early.
    void TearDown() override {
        plat::spooler::SetWriteFailureAfter(-1);
        Ov910::TearDown();
    }

    static std::vector<BYTE> Settings(const std::function<void(DM_AREA &)> &edit) {
        std::vector<BYTE> dm = DriverDevmode();
        // With no devmode there is no area to edit, so the empty vector is handed back and the
        // caller sees it when Open is tried.
        if (!dm.empty())
            edit(Area(dm));
        return dm;
    }
    static std::vector<BYTE> Booklet() {
        return Settings([](DM_AREA &a) { a.iJFOption = 2; });
    }

    static ULONG Escape(plat::PrinterDC &dc, ULONG code, const void *in, ULONG cjIn,
                        void *out = nullptr, ULONG cjOut = 0) {
        // Calls the driver's own entry and returns its answer unchanged, so tests can tell 0 from
        // the 0xFFFFFFFF that stands for failure. The cast is there because the entry takes its
        // input as a non-const pointer.
        auto escape = dc.ddi<PFN_DrvEscape>(INDEX_DrvEscape);
        return escape(dc.surface(), code, cjIn, const_cast<void *>(in), cjOut, out);
    }
    static void Name(plat::PrinterDC &dc, ULONG code, const std::u16string &s) {
        // A stored name answers with the number of bytes taken, two for each character.
        EXPECT_EQ(Escape(dc, code, s.data(), static_cast<ULONG>(s.size() * 2)), s.size() * 2);
    }
    // Puts the 16-bit count in front that PASSTHROUGH input begins with: "abc" goes out as 03 00
    // 61 62 63. The tests expect the answer to count the payload alone, here 3. The count limits
    // the payload to 65535 bytes.
    static ULONG PassThrough(plat::PrinterDC &dc, const std::string &bytes) {
        std::string in(2, '\0');
        const uint16_t n = static_cast<uint16_t>(bytes.size());
        std::memcpy(in.data(), &n, 2);
        in += bytes;
        return Escape(dc, PASSTHROUGH, in.data(), static_cast<ULONG>(in.size()));
    }

    static JOURNAL_STATE *State(plat::PrinterDC &dc) { return JournalState(Pdev(dc)); }
    static std::string Spooled() { return ov910test::ReadFileBytes(plat::spooler::LastJobFile()); }
    // For a job that has not ended well or not ended yet: it finds the file through the open
    // printer handle, where Spooled is used after a successful EndDoc.
    static std::string SpooledSoFar(plat::PrinterDC &dc) {
        return ov910test::ReadFileBytes(plat::spooler::JobFile(dc.printer()));
    }

    // A journaled document of `pages` empty pages.
    static std::string PrintJournal(const std::vector<BYTE> &devmode, int pages) {
        auto dc = Open(devmode);
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // and an empty string returned.
        EXPECT_NE(dc, nullptr) << GetLastError();
        if (!dc)
            return {};
        // Has to come before StartDoc, which refuses a journaled document that has no journal
        // name.
        Name(*dc, DRVESC_SET_JOURNAL_FILE, kJournalName);
        EXPECT_TRUE(dc->StartDoc(u"Report"));
        for (int i = 0; i < pages; ++i) {
            EXPECT_TRUE(dc->StartPage());
            EXPECT_TRUE(dc->EndPage());
        }
        EXPECT_TRUE(dc->EndDoc());
        return Spooled();
    }
};

// ---------------------------------------------------------------------------
// The decision.

TEST_F(JournalJob, TheFinishingSettingsDecideWhetherAJobIsJournaled) {
    // The first three numbers go into the settings. The last five are what the job record should
    // hold, and rows that do not journal leave them at 0, as the loop goes on before comparing
    // them.
    struct Case {
        const char *what;
        LONG jfOption, multiImage, scale;
        bool journals;
        uint16_t layout, booklet, columns, rows, flags;
    };
    const Case cases[] = {
        {"booklet", 2, 0, 100, true, JFL_BOOKLET, 1, 1, 1, JFF_SCALING},
        {"a scale of 100 is no scaling", 4, 0, 100, false, 0, 0, 0, 0, 0},
        {"half size", 4, 0, 50, true, JFL_SCALE, 0, 1, 1, JFF_SCALING},
        {"one page per sheet", 0, 0, 100, false, 0, 0, 0, 0, 0},
        {"six pages per sheet", 0, 3, 100, true, JFL_NUP, 0, 2, 3, JFF_NUP | JFF_SCALING},
        // Held, as the sheet holds it, to the default of its list.
        {"a pages-per-sheet value past the list", 0, 99, 100, false, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a DC of its own, because the choice between printing and journaling is
        // made when the DC is opened and a reset cannot change it.
        auto dc = Open(Settings([&](DM_AREA &a) {
            a.iJFOption = c.jfOption;
            a.iMultiImage = c.multiImage;
            a.iScaledPageFactor = c.scale;  // the scale of iJFOption 4
        }));
        ASSERT_NE(dc, nullptr) << GetLastError();
        PDEV *pdev = Pdev(*dc);
        EXPECT_EQ(pdev->iJobFinishMode, c.journals ? JOBFINISH_JOURNAL : JOBFINISH_PRINT);
        EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iJobFinishType)), c.journals ? 1 : 0);
        if (!c.journals) {
            // A printing job keeps the page language's own function table and has no journal
            // state.
            EXPECT_EQ(pdev->lpOps, pdev->lpMCB->lpPDLFuncTable);
            EXPECT_EQ(pdev->lpJournal, nullptr);
            continue;
        }
        JOURNAL_STATE *js = State(*dc);
        ASSERT_NE(js, nullptr);
        // A journaling job has its operations pointer aimed at the journal state itself, so the
        // two addresses must be equal. They are compared as void pointers because their types
        // differ.
        EXPECT_EQ(static_cast<const void *>(pdev->lpOps), static_cast<const void *>(js));
        EXPECT_EQ(V(js->jf.wLayoutType), c.layout);
        EXPECT_EQ(V(js->jf.wBooklet), c.booklet);
        EXPECT_EQ(V(js->jf.wColumns), c.columns);
        EXPECT_EQ(V(js->jf.wRows), c.rows);
        // Masked to the two flags the table speaks of, so that other flags in the record do not
        // matter here.
        EXPECT_EQ(V(js->jf.fFlags & (JFF_SCALING | JFF_NUP)), c.flags);
        // This printer duplexes and collates itself.
        EXPECT_EQ(V(js->jf.fFlags & (JFF_MANUAL_DUPLEX | JFF_HOST_COLLATE)), 0);
    }
}

TEST_F(JournalJob, PlainJobsAreJournaledWhileCharacterSubstitutionIsOn) {
    // Stored before Open, since the opened PDEV already shows the decision. The settings ask for
    // no finishing, so the substitution alone brings about the journal.
    StoreCharSubst(1);
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    EXPECT_EQ(Pdev(*dc)->iJobFinishMode, JOBFINISH_JOURNAL);
    const JF_RECORD &jf = State(*dc)->jf;
    EXPECT_EQ(V(jf.wLayoutType), JFL_NONE);
    EXPECT_EQ(V(jf.wPageOrder), JFO_OWN);
    // The model's first rotation row: the default rules with the last
    // word's bit.
    EXPECT_EQ(V(jf.rot.wMode), JFROT_DEFAULT);
    EXPECT_EQ(V(jf.rot.b8), 1);
    EXPECT_EQ(V(jf.rot.w9), 2);
    EXPECT_EQ(V(jf.rot.w15), 90);
    EXPECT_EQ(V(jf.rot.w17), 270);
    EXPECT_EQ(V(jf.wPageChange), 0x101);
}

TEST_F(JournalJob, APosterPrintsOneSided) {
    auto dc = Open(Settings([](DM_AREA &a) {
        a.iJFOption = 5;
        a.iScaleFactor = 200;
        // Asks for duplex on the long edge (DMDUP_VERTICAL). The check below expects 1,
        // DMDUP_SIMPLEX, in the live settings: the poster overrides the request.
        a.dm.dmDuplex = 2;
    }));
    ASSERT_NE(dc, nullptr) << GetLastError();
    EXPECT_EQ(V(State(*dc)->jf.wLayoutType), JFL_POSTER);
    EXPECT_EQ(BlockDevmode(PdevSettings(Pdev(*dc)))->dmDuplex, 1);
}

// ---------------------------------------------------------------------------
// The journal.

TEST_F(JournalJob, ABookletJobLeavesAJournalInItsSpoolFile) {
    auto dc = Open(Booklet());
    ASSERT_NE(dc, nullptr) << GetLastError();
    Name(*dc, DRVESC_SET_JOURNAL_FILE, kJournalName);
    // This name and the StartDoc title are the same, so the check on DOCSTR_DOCUMENT holds
    // whichever of them the recorder used.
    Name(*dc, DRVESC_SET_DOCUMENT_NAME, u"Folder");
    ASSERT_TRUE(dc->StartDoc(u"Folder"));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(dc->StartPage());
        ASSERT_TRUE(dc->EndPage());
    }
    ASSERT_TRUE(dc->EndDoc());
    // The live settings lost the playback marker again.
    EXPECT_FALSE(ModelIsPlaybackDevmode(BlockDevmode(PdevSettings(Pdev(*dc))), 220));

    const std::string bytes = Spooled();
    const jtest::Journal j = jtest::Walk(bytes);
    // Stops the test here, as the fields of a failed walk are partly unset and would only add
    // misleading failures.
    ASSERT_EQ(j.error, "");
    // The journal is the whole spool file: nothing stands before it or after its trailer.
    EXPECT_EQ(V(j.trailer.cbJournal), bytes.size());
    EXPECT_EQ(V(j.trailer.cPages), 2u);
    EXPECT_EQ(V(j.trailer.ofsBitmapSizes), 0u);

    EXPECT_EQ(V(j.head.wVersion), 6);
    EXPECT_EQ(V(j.head.bMajor), 2);
    EXPECT_EQ(V(j.head.bMinor), 3);
    EXPECT_EQ(V(j.head.fFlags), 0);
    EXPECT_EQ(j.strings[DOCSTR_EMPTY], u"");
    EXPECT_EQ(j.strings[DOCSTR_PRINTER], ov910test::kPrinter);
    EXPECT_EQ(j.strings[DOCSTR_PORT], u"LPT1:");
    // No output was named: the port a DEVMODE carries is no output.
    EXPECT_EQ(j.strings[DOCSTR_OUTPUT], u"");
    EXPECT_EQ(j.strings[DOCSTR_DOCUMENT], u"Folder");
    // Must hold before the copy below, which reads a full DM_AREA. The stored devmode may be
    // longer than that.
    ASSERT_GE(j.devmode.size(), sizeof(DM_AREA));
    EXPECT_TRUE(ModelIsPlaybackDevmode(reinterpret_cast<const DEVMODEW *>(j.devmode.data()),
                                       j.devmode.size()));
    DM_AREA area;
    std::memcpy(&area, j.devmode.data(), sizeof area);
    EXPECT_EQ(area.iJFOption, 2);

    // Empty pages: JR_ENDPAGE alone, one byte each.
    ASSERT_EQ(j.pages.size(), 2u);
    ASSERT_EQ(j.summary.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const PAGE_ENTRY &e = j.summary[i].entry;
        // Page numbers count from 1, the vector from 0.
        EXPECT_EQ(V(e.iPage), i + 1);
        EXPECT_EQ(V(e.cbPage), 1u);
        EXPECT_EQ(V(e.fFlags), PAGE_ENTRY_FLAGS);
        // The summary and the walk arrive at this offset separately: one was written by the
        // recorder, the other noted at the page's first type byte. With one-byte pages the second
        // lies one past the first.
        EXPECT_EQ(V(e.ofsPage), j.pages[i].ofs);
        EXPECT_FALSE(j.summary[i].reset);
        // Letter has no booklet sheet of its own: the scaled booklet
        // turns the page onto the sheet.
        EXPECT_EQ(V(e.dmPaperSize), area.dm.dmPaperSize);
        // 2 is DMORIENT_LANDSCAPE.
        EXPECT_EQ(V(e.dmOrientation), 2);
    }
    EXPECT_EQ(V(j.jf.wBooklet), 1);
    EXPECT_EQ(V(j.jf.wLayoutType), JFL_BOOKLET);
    EXPECT_NE(V(j.jf.fFlags & JFF_SCALING), 0);
}

TEST_F(JournalJob, FitToPaperPagesGoOnTheChosenPaper) {
    // One value that may be a row of the paper table and one far past any likely end of it.
    for (LONG n : {2, 9999}) {
        SCOPED_TRACE(n);
        const std::vector<BYTE> dm = Settings([&](DM_AREA &a) {
            a.iJFOption = 3;  // fit to another paper
            a.iMultiPaperInd = n;
        });
        auto dc = Open(dm);
        ASSERT_NE(dc, nullptr);
        const MODELROOT *root = Pdev(*dc)->lpMCB->lpModelData;
        const auto *live = reinterpret_cast<const DM_AREA *>(PdevSettings(Pdev(*dc)));
        // Read back from the live settings, not taken from n, because the driver may have changed
        // the value while opening. Copied now, since the live settings belong to the DC that is
        // closed below.
        const LONG chosen = live->iMultiPaperInd;
        const short own = live->dm.dmPaperSize;
        dc.reset();
        const jtest::Journal j = jtest::Walk(PrintJournal(dm, 1));
        ASSERT_EQ(j.error, "");
        ASSERT_EQ(j.summary.size(), 1u);
        EXPECT_EQ(V(j.jf.wLayoutType), JFL_FIT);
        // A paper row the table does not have keeps the page's own paper.
        const bool inTable = chosen >= 0 && chosen < root->iNumPapers;
        EXPECT_EQ(V(j.summary[0].entry.dmPaperSize),
                  inTable ? root->lpPapers[chosen].iCode : own);
    }
}

TEST_F(JournalJob, ADocumentWithoutPagesLeavesNoBytes) {
    // StartDoc and EndDoc both succeed inside PrintJournal, yet not even a header or trailer
    // reaches the file.
    EXPECT_EQ(PrintJournal(Booklet(), 0), "");
}

TEST_F(JournalJob, WithoutAJournalNameTheDocumentIsRefused) {
    auto dc = Open(Booklet());
    ASSERT_NE(dc, nullptr);
    // Cleared first, so that an error left by an earlier call cannot pass for the one expected.
    SetLastError(0);
    EXPECT_FALSE(dc->StartDoc(u"Report"));
    EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
    // The refusal is also kept in the journal state, not just in the thread's last error.
    EXPECT_EQ(State(*dc)->dwStreamError, ERROR_PRINT_CANCELLED);
}

TEST_F(JournalJob, SixPagesPerSheetWithRulesFromTheModel) {
    const std::string bytes = PrintJournal(Settings([](DM_AREA &a) {
                                               a.iJFOption = 0;
                                               // Value 3 is the six-page choice, 2 columns by 3
                                               // rows. The job prints a single page, which shows
                                               // that the layout comes from the settings and not
                                               // from the number of pages.
                                               a.iMultiImage = 3;
                                               a.iRotationRule = 1;
                                           }),
                                           1);
    const jtest::Journal j = jtest::Walk(bytes);
    ASSERT_EQ(j.error, "");
    EXPECT_EQ(V(j.jf.wLayoutType), JFL_NUP);
    EXPECT_EQ(V(j.jf.wColumns), 2);
    EXPECT_EQ(V(j.jf.wRows), 3);
    EXPECT_NE(V(j.jf.fFlags & JFF_NUP), 0);
    // The table asks for the model's rules at the end; it gives fixed ones.
    EXPECT_EQ(V(j.jf.rot.wMode), JFROT_FIXED);
}

TEST_F(JournalJob, AResetBetweenPagesStandsBeforeTheNextPagesEntry) {
    auto dc = Open(Booklet());
    ASSERT_NE(dc, nullptr);
    Name(*dc, DRVESC_SET_JOURNAL_FILE, kJournalName);
    // A reset before the document opens keeps the names.
    ASSERT_TRUE(dc->Reset(reinterpret_cast<const DEVMODEW *>(Booklet().data())));
    ASSERT_TRUE(dc->StartDoc(u"Report"));
    ASSERT_TRUE(dc->StartPage());
    ASSERT_TRUE(dc->EndPage());
    std::vector<BYTE> second = Settings([](DM_AREA &a) {
        // Must stay a booklet: a devmode that does not journal would be refused by a job that
        // does.
        a.iJFOption = 2;
        a.dm.dmCopies = 4;
    });
    ASSERT_TRUE(dc->Reset(reinterpret_cast<const DEVMODEW *>(second.data()))) << GetLastError();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(dc->StartPage());
        ASSERT_TRUE(dc->EndPage());
    }
    ASSERT_TRUE(dc->EndDoc());

    const jtest::Journal j = jtest::Walk(Spooled());
    ASSERT_EQ(j.error, "");
    ASSERT_EQ(j.summary.size(), 3u);
    // Three pages with the reset after the first, so the middle entry alone carries it. The third
    // page goes on with the new settings without having them recorded again.
    EXPECT_FALSE(j.summary[0].reset);
    ASSERT_TRUE(j.summary[1].reset);
    EXPECT_FALSE(j.summary[2].reset);
    const std::string &dm = j.summary[1].resetDevmode;
    // The devmode is read through a cast below, so its size has to be checked first.
    ASSERT_GE(dm.size(), sizeof(DEVMODEW));
    EXPECT_TRUE(ModelIsPlaybackDevmode(reinterpret_cast<const DEVMODEW *>(dm.data()), dm.size()));
    EXPECT_EQ(reinterpret_cast<const DEVMODEW *>(dm.data())->dmCopies, 4);
}

TEST_F(JournalJob, AResetCannotSwitchBetweenPrintingAndJournaling) {
    auto dc = Open(Booklet());
    ASSERT_NE(dc, nullptr);
    SetLastError(0);
    // The unedited devmode asks for no finishing and would print directly. The reset fails as a
    // whole and the PDEV stays in journal mode.
    EXPECT_FALSE(dc->Reset(reinterpret_cast<const DEVMODEW *>(DriverDevmode().data())));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Pdev(*dc)->iJobFinishMode, JOBFINISH_JOURNAL);
}

TEST_F(JournalJob, EscapesBeforeTheFirstPage) {
    auto dc = Open(Booklet());
    ASSERT_NE(dc, nullptr);
    Name(*dc, DRVESC_SET_JOURNAL_FILE, kJournalName);
    ASSERT_TRUE(dc->StartDoc(u"Report"));
    const DRVESC_TEXT_OUTLINE outline{1, 10, 13};
    // Sent after StartDoc but before any page or pass-through, so it waits in the queue and is
    // stored with the document header.
    EXPECT_EQ(Escape(*dc, DRVESC_SET_TEXT_OUTLINE, &outline, sizeof outline), 1u);
    // A pass-through escape opens the document and lands in the first page.
    EXPECT_EQ(PassThrough(*dc, "abc"), 3u);
    // Starts no second page in the journal: the pass-through data and what follows up to EndPage
    // form one page, as the count of 1 below shows.
    ASSERT_TRUE(dc->StartPage());
    EXPECT_EQ(Escape(*dc, DRVESC_SET_TEXT_OUTLINE, &outline, sizeof outline), 1u);
    ASSERT_TRUE(dc->EndPage());
    ASSERT_TRUE(dc->EndDoc());

    const jtest::Journal j = jtest::Walk(Spooled());
    ASSERT_EQ(j.error, "");
    EXPECT_EQ(V(j.head.fFlags & DOCHEAD_PASSTHROUGH), DOCHEAD_PASSTHROUGH);
    // Six bytes of escape head plus the data. Queued escapes have no type byte, which would make
    // it 7.
    EXPECT_EQ(V(j.head.cbQueuedEscapes), 6u + sizeof outline);
    ASSERT_EQ(j.queued.size(), 1u);
    EXPECT_EQ(j.queued[0].iEscape, DRVESC_SET_TEXT_OUTLINE);
    EXPECT_EQ(j.queued[0].data, std::string(reinterpret_cast<const char *>(&outline), sizeof outline));
    ASSERT_EQ(j.pages.size(), 1u);
    ASSERT_EQ(j.pages[0].escapes.size(), 2u);
    EXPECT_EQ(j.pages[0].escapes[0].iEscape, PASSTHROUGH);
    // The length is given because the data holds a zero byte that would end a C string. The
    // literal is split because "\x00abc" would be read as one long hex number.
    EXPECT_EQ(j.pages[0].escapes[0].data, std::string("\x03\x00" "abc", 5));
    EXPECT_EQ(j.pages[0].escapes[1].iEscape, DRVESC_SET_TEXT_OUTLINE);
    EXPECT_EQ(j.pages[0].types,
              (std::vector<uint8_t>{JR_ESCAPE, JR_ESCAPE, JR_ENDPAGE}));
}

TEST_F(JournalJob, EscapeInputsAreCheckedBeforeTheyAreRead) {
    auto dc = Open(Booklet());
    ASSERT_NE(dc, nullptr);
    const uint8_t shortCount[3] = {5, 0, 'x'};  // claims 5 bytes, has 1
    const DRVESC_TEXT_OUTLINE outline{1, 10, 13};
    // Each input falls short in its own way: a count of 5 with 1 byte behind it, 1 byte where the
    // count needs 2, 3 bytes where the escape code needs 4, and a structure one byte short.
    struct Case {
        const char *what;
        ULONG code;
        const void *in;
        ULONG cjIn;
    } cases[] = {
        {"pass-through count past the input", PASSTHROUGH, shortCount, sizeof shortCount},
        {"pass-through without a count", PASSTHROUGH, shortCount, 1},
        {"support query without its escape", QUERYESCSUPPORT, shortCount, 3},
        {"short text outline", DRVESC_SET_TEXT_OUTLINE, &outline, sizeof outline - 1},
    };
    for (const Case &c : cases) {
        // Cleared for each case, or the error of the case before would satisfy the check.
        SetLastError(0);
        EXPECT_EQ(Escape(*dc, c.code, c.in, c.cjIn), 0xFFFFFFFFu) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
    }
    // The short outline did not reach the queue, so a refused escape leaves nothing for the
    // journal to carry.
    EXPECT_EQ(State(*dc)->cbQueue, 0u);
    // A code nobody knows gives the same answer as a bad input, so the last error has to tell them
    // apart where it matters.
    EXPECT_EQ(Escape(*dc, 12345, nullptr, 0), 0xFFFFFFFFu);
}

TEST_F(JournalJob, StringsAndSupportQueries) {
    auto dc = Open(Booklet());
    ASSERT_NE(dc, nullptr);
    Name(*dc, DRVESC_SET_JOURNAL_FILE, kJournalName);
    // Without an output buffer the answer is the size needed, 20 - 2 = 18 bytes, terminator not
    // counted.
    EXPECT_EQ(Escape(*dc, DRVESC_GET_JOURNAL_FILE, nullptr, 0), sizeof kJournalName - 2);
    char16_t out[2] = {};
    // A buffer too small is filled as far as it goes: 4 bytes take two characters and no
    // terminator, which is why the string below is built with a length.
    EXPECT_EQ(Escape(*dc, DRVESC_GET_JOURNAL_FILE, nullptr, 0, out, 4), 4u);
    EXPECT_EQ(std::u16string(out, 2), u"T9");
    // The printer's name was set at enable.
    EXPECT_EQ(Escape(*dc, DRVESC_GET_PRINTER_NAME, nullptr, 0),
              std::char_traits<char16_t>::length(ov910test::kPrinter) * 2);

    // The answer is 1 for a supported escape and 0 for any other. Being known by name is not
    // enough: DRVESC_GET_DEVMODE and DRVESC_CANCEL_JOB are expected to answer 0.
    struct Case {
        DWORD escape;
        ULONG answer;
    } cases[] = {
        {DRVESC_JOB_FINISHING, 1}, {DRVESC_SET_RESIDENT_TT_FONTS, 1}, {DRVESC_GET_JOURNAL_FILE, 1},
        {DRVESC_SET_PRINTER_NAME, 1}, {DRVESC_GET_DEVMODE, 0}, {DRVESC_CANCEL_JOB, 0},
        {PASSTHROUGH, 1}, {GETTECHNOLOGY, 1}, {4096, 0}, {4568, 0}, {9999, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Escape(*dc, QUERYESCSUPPORT, &c.escape, sizeof c.escape), c.answer) << c.escape;
    // The model answered none: it is not asked again for this PDEV.
    EXPECT_EQ(State(*dc)->fModelNoEscapeAnswers, 1u);
}

TEST_F(JournalJob, InstructionPagesCountApartFromTheJobsPages) {
    auto dc = Open(Booklet());
    ASSERT_NE(dc, nullptr);
    Name(*dc, DRVESC_SET_JOURNAL_FILE, kJournalName);
    ASSERT_TRUE(dc->StartDoc(u"Report"));
    PDEV *pdev = Pdev(*dc);
    // Comes before the first StartPage, so the instruction page is the first page of the journal.
    EXPECT_EQ(Escape(*dc, DRVESC_START_INSTRUCTION_PAGE, nullptr, 0), 0u);
    // More instruction pages than the job has had count as those it had.
    const DWORD n = 300;
    EXPECT_EQ(Escape(*dc, DRVESC_END_INSTRUCTION_PAGE, &n, sizeof n), 0u);
    // The job has had one page, so 300 is held to 1. The same page has moved the physical number
    // on to 2.
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iJobPageNumber)), 1);
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iPhysicalPageNumber)), 2);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(dc->StartPage());
        ASSERT_TRUE(dc->EndPage());
    }
    // Three more pages take the job number from 1 to 4. The answer 5 below is what the physical
    // number 2 comes to after the same three pages.
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iJobPageNumber)), 4);
    EXPECT_EQ(Escape(*dc, DRVESC_GET_PAGE_NUMBER, nullptr, 0), 5u);
    ASSERT_TRUE(dc->EndDoc());

    const jtest::Journal j = jtest::Walk(Spooled());
    ASSERT_EQ(j.error, "");
    // The instruction page is journaled like the others, 1 + 3 = 4. What sets it apart is the
    // count in the job record, 1 and not 300.
    EXPECT_EQ(j.pages.size(), 4u);
    EXPECT_EQ(V(j.jf.bInstructionPages), 1);
}

TEST_F(JournalJob, ALargeRecordGoesStraightToTheSpooler) {
    auto dc = Open(Booklet());
    ASSERT_NE(dc, nullptr);
    Name(*dc, DRVESC_SET_JOURNAL_FILE, kJournalName);
    ASSERT_TRUE(dc->StartDoc(u"Report"));
    ASSERT_TRUE(dc->StartPage());
    // The header is still in the buffer.
    EXPECT_EQ(SpooledSoFar(*dc), "");
    // 20000 bytes still fit the 16-bit count that PassThrough puts in front.
    const std::string big(20000, 'x');
    EXPECT_EQ(PassThrough(*dc, big), big.size());
    const size_t sent = SpooledSoFar(*dc).size();
    // After a large record nothing is left waiting: the bytes in the file are as many as the
    // recorder has counted as written. The header that was buffered before it has therefore gone
    // out too.
    EXPECT_EQ(sent, State(*dc)->cbWritten);
    // A small record waits in the buffer again.
    EXPECT_EQ(PassThrough(*dc, "y"), 1u);
    // The file has not grown, so the one-byte record is still held back.
    EXPECT_EQ(SpooledSoFar(*dc).size(), sent);
    ASSERT_TRUE(dc->EndPage());
    ASSERT_TRUE(dc->EndDoc());
    // The walk also proves the order: had the large record overtaken the buffered header, there
    // would be no document header at the start.
    const jtest::Journal j = jtest::Walk(Spooled());
    ASSERT_EQ(j.error, "");
    ASSERT_EQ(j.pages.size(), 1u);
    // The stored data is the whole escape input, with its two count bytes.
    EXPECT_EQ(j.pages[0].escapes[0].data.size(), big.size() + 2);
}

TEST_F(JournalJob, AFailedSendLeavesTheJournalWithoutATrailer) {
    auto dc = Open(Booklet());
    ASSERT_NE(dc, nullptr);
    Name(*dc, DRVESC_SET_JOURNAL_FILE, kJournalName);
    // Set before StartDoc, yet StartDoc and StartPage succeed, because the header only goes into
    // the buffer. The failure first shows at EndPage.
    plat::spooler::SetWriteFailureAfter(100);
    ASSERT_TRUE(dc->StartDoc(u"Report"));
    ASSERT_TRUE(dc->StartPage());
    EXPECT_FALSE(dc->EndPage());
    EXPECT_NE(State(*dc)->dwStreamError, 0u);
    // The stream error sticks: once it is set, later pages and the end of the document fail as
    // well.
    EXPECT_FALSE(dc->StartPage());
    EXPECT_FALSE(dc->EndDoc());
    JOURNAL_TRAILER t;
    // EndDoc has failed, so the file is looked up through the printer that is still open.
    const std::string bytes = SpooledSoFar(*dc);
    // What matters is that no trailer is found. Without one, a reader cannot take the cut-off
    // bytes for a finished journal.
    EXPECT_FALSE(jfFindTrailer(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &t,
                               nullptr));
}

}  // namespace
