// The player program: arguments, start failures, window, threads and
// clean-up, driven in-process through PlayerMain, and the program itself.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_printer.h"
#include "journal_builder.h"
#include "plat/base.h"
#include "plat/module.h"
#include "plat/testing.h"
#include "player.h"

// Checks the player's start and clean-up at three levels: single functions on a bare
// PLAYER_CONTEXT, whole runs through PlayerMain with the fake printer, and the built program as a
// separate process. In-process runs write a journal into the fixture's folder, use onDocHead to
// observe or disturb the job while it plays, and then compare the context, the log and the files
// left behind. g_fake cannot reach the spawned program, so those tests judge by exit code,
// standard error and the folder.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using jtest::g_fake;
using jtest::JournalBuilder;

// Texts expected below, such as PlayerTestFrame and Fejl, are looked up through this library, so
// its resources and these tests have to change together.
const std::string kLang = std::string(OV_PLAYER_FIXTURE_DIR) + "/PlayLang.DLL";

struct Parsed {
    BOOL ok;
    std::string journal, language;
    bool remove;
};

// A fresh context for each line keeps the delete option of one row from leaking into the next. The
// names are returned on failure too, so the table can check how far the parsing got.
Parsed parse_line(const char *line) {
    PLAYER_CONTEXT ctx;
    Parsed p{};
    p.ok = ProcessJnlCommandLine(&ctx, line, &p.journal, &p.language);
    p.remove = (ctx.bOptions & JFOPT_DELETE_JOURNAL) != 0;
    return p;
}

TEST(PlayerArguments, CommandLineTable) {
    // Failed rows state what was parsed before the failure: "-jJ -x -lL -d" has taken J when it
    // meets -x, so the language stays empty and the delete option unset.
    struct Case {
        const char *line;
        BOOL ok;
        const char *journal, *language;
        bool remove;
    } cases[] = {
        {"-jC:\\T9K1.TMP -lR38eNL.DLL -d", TRUE, "C:\\T9K1.TMP", "R38eNL.DLL", true},
        {"-D -LR38eNL.DLL -Jj.tmp", TRUE, "j.tmp", "R38eNL.DLL", true},
        {"\t-lL.DLL  -p  -jJ ", TRUE, "J", "L.DLL", false},
        {"-jJ", FALSE, "J", "", false},
        {"R38eNQ.EXE -jJ -lL", FALSE, "", "", false},      // the first word is no option
        {"-jJ -x -lL -d", FALSE, "J", "", false},          // -x stops the parsing
        {"-jC:\\My Files\\a.tmp -lL", FALSE, "C:\\My", "", false},  // a value ends at a blank
        {"-j -lL", FALSE, "", "L", false},                 // an empty name is no name
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Parsed p = parse_line(c.line);
        EXPECT_EQ(p.ok, c.ok);
        EXPECT_EQ(p.journal, c.journal);
        EXPECT_EQ(p.language, c.language);
        EXPECT_EQ(p.remove, c.remove);
    }
}

// Each element is taken whole here, whereas the single-line form above cuts "C:\My Files\a.tmp" to
// "C:\My".
TEST(PlayerArguments, AnArgumentVectorKeepsBlanksInsideAWord) {
    PLAYER_CONTEXT ctx;
    const char *argv[] = {"-j/tmp/My Files/T9K1.TMP", "-l/opt/Tavik/R38eNL.DLL", "-d"};
    std::string j, l;
    EXPECT_TRUE(ProcessJnlArguments(&ctx, 3, argv, &j, &l));
    EXPECT_EQ(j, "/tmp/My Files/T9K1.TMP");
    EXPECT_EQ(l, "/opt/Tavik/R38eNL.DLL");
}

// An error already held in the context gives TRUE whatever the spooler reports, as in {2, 5}. With
// no such error, a spooler code of 0 goes on and a nonzero one of either sign, 3 or -1, gives
// FALSE.
TEST(PlayerAbortProc, TruthTable) {
    struct Case {
        int error, spooler;
        BOOL result;
    } cases[] = {{1, 0, TRUE}, {2, 5, TRUE}, {0, 0, TRUE}, {0, 3, FALSE}, {0, -1, FALSE}};
    for (const Case &c : cases) {
        PLAYER_CONTEXT ctx;
        ctx.iError = c.error;
        EXPECT_EQ(AbortProcFor(&ctx, c.spooler), c.result) << c.error << " " << c.spooler;
    }
}

// A new fixture object is made for each test, so each starts with its own state root and a cleared
// log. Tests that run several cases clear g_fake again themselves.
class PlayerRun : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake.clear();
        folder_ = root_.path() + "/jobs";
        fs::create_directories(folder_);
    }

    // An existing file of that name is overwritten. The temporary stream closes at the end of its
    // statement, so the bytes are written out before the path is returned; an empty vector makes
    // an empty file.
    std::string write_file(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Two empty pages, so a complete run logs two page starts and two page ends. Several tests
    // patch the result by offset from its end, where the 24-byte trailer lies with the journal
    // length in its last four bytes.
    static std::vector<uint8_t> two_page_journal(uint8_t docFlags = 0) {
        JournalBuilder b;
        b.doc_head(docFlags);
        b.page({});
        b.page({});
        return b.finish(JournalBuilder::plain_job());
    }

    // Runs the program in-process with the fake printer.
    int run(PLAYER_CONTEXT &ctx, std::vector<std::string> args) {
        ctx.printer = &jtest::kFakePrinter;
        std::vector<const char *> argv;
        // These pointers borrow from args, which as a by-value parameter lives until PlayerMain
        // has returned. No program name goes in front, unlike the argument list in run_program.
        for (auto &a : args) argv.push_back(a.c_str());
        return PlayerMain(&ctx, instance_, nullptr, static_cast<int>(argv.size()), argv.data(), SW_SHOWMINNOACTIVE);
    }

    plat::testing::ScopedStateRoot root_;
    std::string folder_;
    HINSTANCE instance_ = reinterpret_cast<HINSTANCE>(0x4000);
};

TEST_F(PlayerRun, AJournalIsPlayedPageByPageAndDeletedWithD) {
    std::string j = write_file("T9K1.TMP", two_page_journal());
    PLAYER_CONTEXT ctx;
    // Both start at the opposite of what is expected, so the test also fails if the hook never
    // runs.
    BOOL goOn = FALSE, abortOnSpoolerError = TRUE;
    g_fake.onDocHead = [&](PLAYER_CONTEXT *c) {
        // The context holds no error at this point, so the spooler code alone decides: 0 goes on,
        // 1 aborts.
        goOn = c->pfnAbortProc(c->hdc, 0);
        abortOnSpoolerError = c->pfnAbortProc(c->hdc, 1);
    };
    EXPECT_EQ(run(ctx, {"-j" + j, "-l" + kLang, "-d"}), 0);
    EXPECT_TRUE(goOn);
    EXPECT_FALSE(abortOnSpoolerError);
    EXPECT_EQ(ctx.iError, JF_ERROR_NONE);
    EXPECT_EQ(g_fake.pagesPlayed.size(), 2u);
    EXPECT_EQ(g_fake.endPagesAt.size(), 2u);
    // The exact list also shows that no flush, prompt or escape was asked for, and that the
    // document was ended once.
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"dochead", "enddoc"}));
    EXPECT_FALSE(fs::exists(j));
    EXPECT_FALSE(IsWindow(ctx.hwndMain));
}

TEST_F(PlayerRun, StartFailuresPrintNothing) {
    std::string good = write_file("good.tmp", two_page_journal());
    std::vector<uint8_t> tail = two_page_journal();
    // The mark opens the trailer, so this spoils its first letter and leaves the rest of the
    // journal intact.
    tail[tail.size() - 24] = 'X';  // no "JFDS"
    // A fifo without a writer must not hold the player.
    std::string fifo = folder_ + "/fifo.tmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // None of these is a journal: -d leaves every one where it is.
    struct Case {
        const char *what;
        std::string journal;
        std::string language;
    } cases[] = {
        {"language library missing", write_file("a.tmp", two_page_journal()), folder_ + "/NoSuch.DLL"},
        {"journal missing", folder_ + "/none.tmp", kLang},
        {"empty journal", write_file("b.tmp", {}), kLang},
        {"no trailer mark", write_file("c.tmp", tail), kLang},
        {"not a journal at all", write_file("d.tmp", {'h', 'e', 'l', 'l', 'o'}), kLang},
        {"a fifo", fifo, kLang},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_fake.clear();
        PLAYER_CONTEXT ctx;
        EXPECT_EQ(run(ctx, {"-j" + c.journal, "-l" + c.language, "-d"}), JF_ERROR_FAILED);
        EXPECT_EQ(ctx.iError, JF_ERROR_FAILED);
        EXPECT_TRUE(g_fake.calls.empty());
        // Existence must be unchanged by the run: the one path that never existed is still absent,
        // and the others survive -d.
        EXPECT_EQ(fs::exists(c.journal), c.journal != folder_ + "/none.tmp");
        // A start may fail before the window is made or after it; in the second case the window
        // must be destroyed again.
        EXPECT_TRUE(ctx.hwndMain == nullptr || !IsWindow(ctx.hwndMain));
        MSG m;
        // A message left in this thread's queue would be met by the next run on the same thread.
        // PM_NOREMOVE only looks.
        EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));  // nothing left behind
    }
    EXPECT_TRUE(fs::exists(good));
}

TEST_F(PlayerRun, DeleteRemovesOnlyTheWholeJournalItPlayed) {
    // Files that look like a journal at one end only.
    std::vector<uint8_t> journal = two_page_journal();
    // The right first five bytes followed by plain text: the start matches but there is no
    // trailer.
    std::vector<uint8_t> head_only(journal.begin(), journal.begin() + 5);
    for (char ch : std::string("no more journal here\n")) head_only.push_back(static_cast<uint8_t>(ch));
    std::vector<uint8_t> trailer_only;
    for (char ch : std::string("Dear printer,\nthis is a letter.\n")) trailer_only.push_back(static_cast<uint8_t>(ch));
    trailer_only.insert(trailer_only.end(), journal.end() - 24, journal.end());
    uint32_t length = static_cast<uint32_t>(trailer_only.size());
    // The length is made to fit the file, 32 bytes of letter plus 24 of trailer = 56, so a length
    // check alone cannot refuse it.
    std::memcpy(trailer_only.data() + trailer_only.size() - 4, &length, 4);
    std::vector<uint8_t> bad_summary = journal;
    // One flipped bit leaves the mark and the length as they were, so the refusal has to come from
    // looking at the summary itself.
    bad_summary[bad_summary.size() - 24 + 12] ^= 0x40;  // the page summary lies elsewhere
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {{"the journal's first bytes", head_only},
                 {"a letter ending in a trailer", trailer_only},
                 {"a page summary that is not one", bad_summary}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_fake.clear();
        std::string j = write_file("x.tmp", c.bytes);
        PLAYER_CONTEXT ctx;
        EXPECT_EQ(run(ctx, {"-j" + j, "-l" + kLang, "-d"}), JF_ERROR_FAILED);
        EXPECT_EQ(ctx.iError, JF_ERROR_FAILED);
        EXPECT_TRUE(fs::exists(j));
    }

    // A device node is never opened as a journal, so never removed (the
    // node is made here only where the system lets this user make one).
    std::string node = folder_ + "/null.tmp";
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        PLAYER_CONTEXT ctx;
        EXPECT_EQ(run(ctx, {"-j" + node, "-l" + kLang, "-d"}), JF_ERROR_FAILED);
        EXPECT_EQ(ctx.iError, JF_ERROR_FAILED);
        EXPECT_TRUE(fs::exists(node));
    }

    // Another file put in the journal's place while it plays is not the
    // journal: it stays, and so does the journal under its new name.
    g_fake.clear();
    std::string j = write_file("T9K3.TMP", journal);
    g_fake.onDocHead = [&](PLAYER_CONTEXT *) {
        // A rename does not disturb an open file, so both pages still play from the journal while
        // its old path comes to name another file. Deleting by path alone would remove the wrong
        // one.
        fs::rename(j, folder_ + "/moved.tmp");
        write_file("T9K3.TMP", {'m', 'i', 'n', 'e'});
    };
    PLAYER_CONTEXT ctx;
    EXPECT_EQ(run(ctx, {"-j" + j, "-l" + kLang, "-d"}), 0);
    EXPECT_EQ(ctx.iError, JF_ERROR_NONE);
    EXPECT_EQ(g_fake.pagesPlayed.size(), 2u);
    EXPECT_TRUE(fs::exists(j));
    // Four bytes are "mine", so the file at the path is the newcomer.
    EXPECT_EQ(fs::file_size(j), 4u);
    EXPECT_TRUE(fs::exists(folder_ + "/moved.tmp"));
}

TEST_F(PlayerRun, ASecondDocumentHeaderInAPageStopsTheJob) {
    // The journal's page tables are made once: a header met again would
    // make them anew over the ones the walk is on.
    JournalBuilder again;
    again.doc_head();
    JournalBuilder b;
    b.doc_head();
    // The second header's record becomes the content of the first page, so it is met after the
    // walk over the page tables has begun.
    b.page(again.bytes);
    b.page({});
    PLAYER_CONTEXT ctx;
    EXPECT_EQ(run(ctx, {"-j" + write_file("twice.tmp", b.finish(JournalBuilder::plain_job())), "-l" + kLang}),
              JF_ERROR_FAILED);
    EXPECT_EQ(ctx.iError, JF_ERROR_FAILED);
    // Page one had started when the header stopped the job, so page two is never reached.
    EXPECT_EQ(g_fake.pagesPlayed.size(), 1u);
    // The refused header is logged because fake_doc_head notes the call before doing any work, and
    // the document is still ended after the failure.
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"dochead", "dochead", "enddoc"}));
}

TEST_F(PlayerRun, TheJournalBaseComesFromTheTrailer) {
    std::vector<uint8_t> journal = two_page_journal();
    std::vector<uint8_t> whole = journal;
    // Length 0 in the trailer: the journal is the whole file.
    std::memset(whole.data() + whole.size() - 4, 0, 4);
    // Foreign bytes in front, with the trailer unchanged: for a journal of n bytes the base is (37
    // + n) - n = 37.
    std::vector<uint8_t> embedded(37, 0xEE);
    for (uint8_t byte : journal) embedded.push_back(byte);
    std::vector<uint8_t> too_long = journal;
    // A length of n + 1 in a file of n bytes would put the base at -1, so opening must fail.
    uint32_t len = static_cast<uint32_t>(journal.size() + 1);
    std::memcpy(too_long.data() + too_long.size() - 4, &len, 4);

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int error;
        uint64_t base;
    } cases[] = {{"length 0", whole, 0, 0}, {"embedded at 37", embedded, 0, 37}, {"longer than the file", too_long, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PLAYER_CONTEXT ctx;
        ctx.journalName = write_file("base.tmp", c.bytes);
        EXPECT_EQ(OpenJournal(&ctx), c.error);
        // After a failure the base means nothing, so the 0 in that row is not compared.
        if (!c.error) {
            EXPECT_EQ(ctx.ofsBase, c.base);
            EXPECT_FALSE(QueryHideJFPlayer(&ctx));
        }
        // OpenJournal is called directly here, without PlayerMain's clean-up, so the test closes
        // the file itself.
        jfCloseFile(ctx.hJournal);
    }
    // And the embedded one plays.
    g_fake.clear();
    PLAYER_CONTEXT ctx;
    // The embedded bytes are copied unchanged, so their page offsets still count from the
    // journal's own start. Reaching both pages shows that the base is added when seeking.
    EXPECT_EQ(run(ctx, {"-j" + write_file("emb.tmp", embedded), "-l" + kLang}), 0);
    EXPECT_EQ(ctx.iError, JF_ERROR_NONE);
    EXPECT_EQ(g_fake.pagesPlayed.size(), 2u);
}

TEST_F(PlayerRun, TheWindowIsMinimisedOrHiddenAndNamedFromTheLanguageLibrary) {
    for (uint8_t flags : {uint8_t{0}, uint8_t{journal::DOCHEAD_HIDE_PLAYER}}) {
        g_fake.clear();
        bool visible = false, iconic = false, restored = true;
        std::u16string title, cls;
        // The window has to be examined during the job, since it is destroyed by the time
        // PlayerMain returns.
        g_fake.onDocHead = [&](PLAYER_CONTEXT *c) {
            visible = IsWindowVisible(c->hwndMain);
            iconic = IsIconic(c->hwndMain);
            WCHAR text[64];
            GetWindowTextW(c->hwndMain, text, 64);
            title = text;
            GetClassNameW(c->hwndMain, text, 64);
            cls = text;
        };
        PLAYER_CONTEXT ctx;
        std::string j = write_file("show.tmp", two_page_journal(flags));
        EXPECT_EQ(run(ctx, {"-j" + j, "-l" + kLang}), 0);
        EXPECT_EQ(visible, flags == 0);
        // A hidden player is neither visible nor iconic; without the flag the window is both.
        EXPECT_EQ(iconic, flags == 0);
        // The title is missing from the fixture library, which exercises the fallback text, while
        // the class name is found there.
        EXPECT_EQ(title, u"String 16385 not found");
        EXPECT_EQ(cls, u"PlayerTestFrame");
        (void)restored;
    }
}

// Answering WM_QUERYOPEN with 0 refuses the opening, so SW_RESTORE must leave the window iconic.
TEST_F(PlayerRun, TheMinimisedWindowCannotBeRestored) {
    PLAYER_CONTEXT ctx;
    bool iconic_after = false;
    g_fake.onDocHead = [&](PLAYER_CONTEXT *c) {
        // The player thread asks; the window thread answers WM_QUERYOPEN.
        ShowWindow(c->hwndMain, SW_RESTORE);
        iconic_after = IsIconic(c->hwndMain);
    };
    EXPECT_EQ(run(ctx, {"-j" + write_file("q.tmp", two_page_journal()), "-l" + kLang}), 0);
    EXPECT_TRUE(iconic_after);
}

TEST_F(PlayerRun, ACloseFromOutsideLetsTheCurrentRecordFinishThenCleansUpOnce) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false, finished = false;
    std::vector<std::string> order;
    // The hook holds the header record open until the outside thread has posted its close, which
    // fixes the order: record begins, close arrives, record ends.
    g_fake.onDocHead = [&](PLAYER_CONTEXT *) {
        std::unique_lock<std::mutex> hold(m);
        entered = true;
        cv.notify_all();
        // Waiting gives up the mutex, which lets the outside thread proceed; the condition guards
        // against waking without a release.
        cv.wait(hold, [&] { return release; });
        finished = true;
        order.push_back("record finished");
    };
    PLAYER_CONTEXT ctx;
    std::thread outside([&] {
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [&] { return entered; });
        // Once entered is set the player is inside the header record, so the window exists and its
        // handle can be read from the context.
        PostMessageW(ctx.hwndMain, WM_CLOSE, 0, 0);
        hold.unlock();
        // Give the window thread time to take the close before the record ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        hold.lock();
        release = true;
        cv.notify_all();
    });
    EXPECT_EQ(run(ctx, {"-j" + write_file("close.tmp", two_page_journal()), "-l" + kLang}), 0);
    // The thread uses this test's locals by reference, so it must end before they go out of scope.
    outside.join();
    EXPECT_TRUE(finished);
    // The record finished, the thread stopped before any page, and the
    // document was ended exactly once.
    EXPECT_TRUE(g_fake.pagesPlayed.empty());
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"dochead", "enddoc"}));
    // A close from outside is an orderly end, not an error: the exit code is 0 and the context
    // holds none.
    EXPECT_EQ(ctx.iError, JF_ERROR_NONE);
}

TEST_F(PlayerRun, TheWindowStillAnswersThePlayerThreadWhileItCloses) {
    // Starts at -1 so that the 0 expected below can only have come from the window.
    LRESULT answer = -1;
    g_fake.onDocHead = [&](PLAYER_CONTEXT *c) {
        PostMessageW(c->hwndMain, WM_CLOSE, 0, 0);
        // Lets the window thread take up the close first, so that the message below arrives while
        // it is closing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // SendMessageW blocks until the window's thread answers. If that thread waited for the
        // player thread without serving messages, each would wait for the other forever.
        answer = SendMessageW(c->hwndMain, WM_QUERYOPEN, 0, 0);
    };
    PLAYER_CONTEXT ctx;
    EXPECT_EQ(run(ctx, {"-j" + write_file("prompt.tmp", two_page_journal()), "-l" + kLang}), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"dochead", "enddoc"}));
}

TEST(PlayerTexts, KeysMapToStringIdsWithAFallbackText) {
    PLAYER_CONTEXT ctx;
    // PlayerMain is not run here, so the test fills the key table and loads the library itself.
    for (int i = 0; i < JF_LANG_STRINGS; ++i) ctx.langStrings[i] = kLangStrings[i];
    ctx.hLanguage = LoadLibraryW(plat::to_u16(kLang).c_str());
    ASSERT_NE(ctx.hLanguage, nullptr);
    EXPECT_EQ(LookUpLanguageString(&ctx, JFKEY_TITLE), 800u);
    // An unknown key yields 0, which callers can tell from a string id.
    EXPECT_EQ(LookUpLanguageString(&ctx, 999), 0u);
    EXPECT_EQ(std::u16string(jfGetString(&ctx, JFKEY_CLASS, 0)), u"PlayerTestFrame");
    EXPECT_EQ(std::u16string(jfGetString(&ctx, JFKEY_TITLE, 3)), u"String 16385 not found");
    // Index 3 is accepted just above and 4 gives null, so 3 is the last usable index.
    EXPECT_EQ(jfGetString(&ctx, JFKEY_TITLE, 4), nullptr);
    EXPECT_EQ(std::u16string(jfGetString(&ctx, JFKEY_DUPLEX_PROMPT, 1)), u"Vend arkene: %d sider er skrevet");
    // Another prompt id: the key's text follows it.
    EXPECT_EQ(std::u16string(jfGetStringFromID(&ctx, JFKEY_DUPLEX_PROMPT, 802)), u"Fejl");
    // The call above has already tied the key to 802, so setting the same id again reports no
    // change.
    EXPECT_FALSE(ReplaceLanguageStringID(&ctx, JFKEY_DUPLEX_PROMPT, 802));
    // Key -1 releases the text buffers. Pointers returned earlier must not be used after it; the
    // checks above copy their texts at once.
    jfGetString(&ctx, -1, 0);
    EXPECT_EQ(ctx.pTextBuffers, nullptr);
    FreeLibrary(ctx.hLanguage);
}

// The program itself, as the printer interface library starts it: its
// exit code (-1 when it did not end by itself), and what it wrote to its
// standard error.
struct Ended {
    int code;
    std::string error;
};
// Standard error goes to a temporary file rather than a pipe, so the program cannot block on a
// full pipe while this function waits for it to end.
Ended run_program(const std::vector<std::string> &args) {
    std::string exe = std::string(OV_DRIVER_DIR) + "/R38eNQ.EXE";
    std::vector<char *> argv{const_cast<char *>(exe.c_str())};
    for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    char errors[] = "/tmp/ov910-player-stderr-XXXXXX";
    // mkstemp writes the chosen name into the array, which is why it is writable and is used again
    // for reading and removal.
    int fd = mkstemp(errors);
    if (fd < 0) return {-1, ""};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    pid_t pid;
    int status = 0;
    const bool spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own descriptor 2, and the file is reopened by name below.
    close(fd);
    // The wait comes before the read, so the text is complete.
    if (spawned) waitpid(pid, &status, 0);
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(errors);
    // A program killed by a signal has not exited, so a crash gives -1 and cannot pass for
    // JF_ERROR_FAILED.
    return {spawned && WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// One line that names the error.
bool OneLineNaming(const std::string &error, const std::string &what) {
    // Searching backwards from position 0 tests for a prefix. The first newline must also be the
    // last character, so "a\nb\n" fails, with its first newline at 1 and its last at 3, and so
    // does text without a final newline.
    return error.rfind("R38eNQ.EXE: ", 0) == 0 && error.find('\n') == error.size() - 1 &&
           error.find(what) != std::string::npos;
}

TEST_F(PlayerRun, TheProgramEndsWithItsErrorAndALineThatNamesItAndKeepsWhatIsNoJournal) {
    // Blanks in the path reach the program whole; a file that only ends
    // like a journal is not removed by -d.
    fs::create_directories(folder_ + "/My Files");
    std::string j = folder_ + "/My Files/T9K2.TMP";
    std::vector<uint8_t> journal = two_page_journal();
    // A hundred filler bytes and a genuine trailer, 124 in all: the mark is right but the pages
    // and summary it belongs to are not there.
    std::vector<uint8_t> bytes(100, 'x');
    bytes.insert(bytes.end(), journal.end() - 24, journal.end());
    std::ofstream(j, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    Ended e = run_program({"-j" + j, "-l" + kLang, "-d"});
    EXPECT_EQ(e.code, JF_ERROR_FAILED);
    EXPECT_TRUE(OneLineNaming(e.error, j + ": the job was not printed: ")) << e.error;
    EXPECT_TRUE(fs::exists(j));
    // A fifo does not hold the program.
    std::string fifo = folder_ + "/My Files/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    e = run_program({"-j" + fifo, "-l" + kLang, "-d"});
    EXPECT_EQ(e.code, JF_ERROR_FAILED);
    EXPECT_TRUE(OneLineNaming(e.error, "the file is no journal")) << e.error;
    EXPECT_TRUE(fs::exists(fifo));
    e = run_program({"-j" + folder_ + "/none.tmp", "-l" + kLang});
    EXPECT_EQ(e.code, JF_ERROR_FAILED);
    // Error 2 is the system's number for a file that does not exist.
    EXPECT_TRUE(OneLineNaming(e.error, "the journal cannot be opened (error 2)")) << e.error;
    // The journal named here does not exist either, yet the complaint is about the language
    // library: the arguments are checked before the journal is opened.
    e = run_program({"-jnothing"});
    EXPECT_EQ(e.code, JF_ERROR_FAILED);
    EXPECT_TRUE(OneLineNaming(e.error, "no language library")) << e.error;
}

TEST_F(PlayerRun, ARecordBeforeTheDocumentHeaderEndsTheProgramWithoutACrash) {
    // Each kind of record first, with bytes that would make a record of
    // it (a colour table of four entries, for one), then the trailer: no
    // document header has made a printer, tables or a page yet.
    using namespace journal;
    const uint8_t kinds[] = {JR_DEBUG,         JR_DOCHEAD,         JR_RESETDEV,         JR_PAGESTART,
                             JR_JOBFINISH,     JR_ENDPAGE,         JR_NULLFONT,         JR_CREATEDFONT,
                             JR_DESTROYOBJECT, JR_DESTROYOBJECT2,  JR_DESTROYOBJECT3,   JR_CREATEBRUSH,
                             JR_CREATEPEN,     JR_LINEATTRS,       JR_EXTTEXTOUT,       JR_STRETCHDIB,
                             JR_DIBPALETTE,    JR_STROKEANDFILL,   JR_EMBEDDEDFONT,     JR_PAGEESCAPE,
                             JR_ESCAPE,        JR_WRITEDEV,        99};
    for (uint8_t kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::vector<uint8_t> bytes = {kind, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0};
        // Pads the 11 given bytes to 27, so that a record reading past them finds filler before it
        // reaches the trailer.
        bytes.resize(27, 0x40);
        JOURNAL_TRAILER t{};
        t.dwSignature = JOURNAL_SIGNATURE;
        // The length covers the whole file, 27 + 24 = 51, so the base is 0 and the first record
        // read is the kind under test.
        t.cbJournal = static_cast<uint32_t>(bytes.size() + sizeof t);
        const auto *p = reinterpret_cast<const uint8_t *>(&t);
        bytes.insert(bytes.end(), p, p + sizeof t);
        ASSERT_EQ(bytes.size(), 51u);
        // Each kind gets a process of its own, so a crash shows up as code -1 for that kind and
        // the loop goes on to the next.
        Ended e = run_program({"-j" + write_file("early.tmp", bytes), "-l" + kLang});
        EXPECT_EQ(e.code, JF_ERROR_FAILED);
        EXPECT_TRUE(OneLineNaming(e.error, "the job was not printed")) << e.error;
    }
}

}  // namespace
