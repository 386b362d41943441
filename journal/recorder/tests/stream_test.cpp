// The journal stream and its caches on a state of their own, writing into
// a spooler job: when bytes reach the spooler, and what a failed send
// leaves behind.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "job_stream.h"
#include "pcl/actionfmt.h"
#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "printer_setup.h"
#include "recorder.h"
#include "recorder_heap.h"

namespace {

// The fixture makes a zeroed JOURNAL_STATE on the recorder heap and points a bare PDEV at it, so
// the stream and cache functions run without a PDEV ever being enabled. The printer handle stays
// null until a test calls StartJob, so a cache test opens no job.
class JournalStream : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<plat::testing::ScopedStateRoot>();
        plat::spooler::PrinterDefinition def = ov910tools::Ov910Definition(u"Stream", OV_DRIVER_DIR);
        def.driver_name = u"Stream";
        def.config_file.clear();
        ASSERT_TRUE(plat::spooler::DefinePrinter(def)) << GetLastError();
        ASSERT_TRUE(jfHeapInitialise());
        state_ = static_cast<JOURNAL_STATE *>(jfHeapAlloc(sizeof(JOURNAL_STATE)));
        ASSERT_NE(state_, nullptr);
        std::memset(state_, 0, sizeof *state_);
        state_->fPageOpen = 1;  // records need no page of their own here
        std::memset(&pdev_, 0, sizeof pdev_);
        pdev_.lpJournal = state_;
    }
    void TearDown() override {
        // The failure limit is set without a printer handle, so it is put back here before the job
        // is closed and before another test runs.
        plat::spooler::SetWriteFailureAfter(-1);
        if (pdev_.hPrinter != nullptr) {
            EndDocPrinter(pdev_.hPrinter);
            ClosePrinter(pdev_.hPrinter);
        }
        // The caches and the buffer are reached through the state, so they go before it does.
        jfFreeCaches(state_);
        jfHeapFree(state_->lpBuffer);
        jfHeapFree(state_);
        root_.reset();
    }

    // An ASSERT in here leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void StartJob() {
        ASSERT_TRUE(OpenPrinterW(u"Stream", &pdev_.hPrinter, nullptr)) << GetLastError();
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"Stream"), nullptr, nullptr};
        ASSERT_NE(StartDocPrinterW(pdev_.hPrinter, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    }
    // Counts what the spooler has in the job's file; bytes still waiting in the stream's buffer
    // are not in it. Needs a started job.
    size_t Sent() const {
        return ov910test::ReadFileBytes(plat::spooler::JobFile(pdev_.hPrinter)).size();
    }
    DWORD Write(size_t n, char c = 'j') {
        const std::string bytes(n, c);
        return jfWriteBytes(&pdev_, bytes.data(), static_cast<DWORD>(n));
    }

    std::unique_ptr<plat::testing::ScopedStateRoot> root_;
    JOURNAL_STATE *state_ = nullptr;
    PDEV pdev_;
};

TEST_F(JournalStream, AFullBufferGoesOutOnlyWhenTheNextByteComes) {
    ASSERT_NO_FATAL_FAILURE(StartJob());
    EXPECT_EQ(Write(JF_STREAM_BUFFER), 0u);
    EXPECT_EQ(Sent(), 0u);
    EXPECT_EQ(Write(1), 0u);
    // The single byte pushed the full buffer out and now waits in its place.
    EXPECT_EQ(Sent(), JF_STREAM_BUFFER);
    // More than a buffer: what waits goes first, then the write whole.
    EXPECT_EQ(Write(JF_STREAM_BUFFER + 1), 0u);
    // One buffer already sent, the waiting byte, and JF_STREAM_BUFFER + 1 more make 2 *
    // JF_STREAM_BUFFER + 2; nothing stays behind in the buffer.
    EXPECT_EQ(Sent(), 2 * JF_STREAM_BUFFER + 2);
    EXPECT_EQ(state_->cbWritten, 2 * JF_STREAM_BUFFER + 2);
    EXPECT_EQ(state_->cbFill, 0u);
    // The type byte is one more byte of the stream.
    EXPECT_EQ(jfWriteType(&pdev_, journal::JR_ENDPAGE), 0u);
    EXPECT_EQ(jfFlush(&pdev_), 0u);
    EXPECT_EQ(Sent(), 2 * JF_STREAM_BUFFER + 3);
}

TEST_F(JournalStream, AFailedSendStopsTheStreamForGood) {
    plat::spooler::SetWriteFailureAfter(100);
    ASSERT_NO_FATAL_FAILURE(StartJob());
    // Five bytes short of full, so nothing is sent and the limit of 100 is not met yet.
    EXPECT_EQ(Write(JF_STREAM_BUFFER - 5), 0u);
    // Five of the ten bytes fill the buffer; the other five need it emptied, and that send fails.
    const DWORD err = Write(10);
    EXPECT_NE(err, 0u);
    // The chunk that filled the buffer that failed is counted; the rest
    // of the write is not.
    EXPECT_EQ(state_->cbWritten, JF_STREAM_BUFFER);
    // The first error is kept and handed back to later writes, which add nothing to the count.
    EXPECT_EQ(Write(1), err);
    EXPECT_EQ(jfWriteType(&pdev_, journal::JR_ESCAPE), err);
    EXPECT_EQ(state_->cbWritten, JF_STREAM_BUFFER);
    // A flush after the failure returns 0, so the error shows only in what the writes return.
    EXPECT_EQ(jfFlush(&pdev_), 0u);
    EXPECT_LE(Sent(), 100u);
}

TEST_F(JournalStream, NothingToWriteWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(StartJob());
    EXPECT_EQ(jfWriteBytes(&pdev_, nullptr, 5), 0u);
    EXPECT_EQ(Write(0), 0u);
    EXPECT_EQ(state_->cbWritten, 0u);
    // A PDEV without a journal state takes the write as a success and drops it.
    PDEV bare{};
    EXPECT_EQ(jfWriteBytes(&bare, "x", 1), 0u);
}

TEST_F(JournalStream, CachesFindEveryKeyOfABucket) {
    EXPECT_EQ(jfCacheLookup(state_, 5, JFCACHE_FONT_BY_IDENTITY), 0u);  // no table yet
    jfCacheInsert(state_, 5, 0, 500, JFCACHE_FONT_BY_IDENTITY);
    // This key lies JFCACHE_BUCKETS from the first, to fall into the same bucket: neither entry
    // may hide the other. A lookup answers 0 for a miss, so stored values must not be 0.
    jfCacheInsert(state_, 5 + JFCACHE_BUCKETS, 0, 600, JFCACHE_FONT_BY_IDENTITY);
    EXPECT_EQ(jfCacheLookup(state_, 5, JFCACHE_FONT_BY_IDENTITY), 500u);
    EXPECT_EQ(jfCacheLookup(state_, 5 + JFCACHE_BUCKETS, JFCACHE_FONT_BY_IDENTITY), 600u);
    EXPECT_EQ(jfCacheLookup(state_, 6, JFCACHE_FONT_BY_IDENTITY), 0u);
    // Each kind is a table of its own.
    EXPECT_EQ(jfCacheLookup(state_, 5, JFCACHE_ESCAPE), 0u);
    jfCacheInsert(state_, 19, 0, 1, JFCACHE_ESCAPE);
    EXPECT_EQ(jfCacheLookup(state_, 19, JFCACHE_ESCAPE), 1u);
    EXPECT_EQ(jfCacheLookup(state_, 19, 7), 0u);  // no such kind
    // TearDown frees the caches once more, so freeing them must leave the state fit for a second
    // call and for lookups.
    jfFreeCaches(state_);
    EXPECT_EQ(jfCacheLookup(state_, 5, JFCACHE_FONT_BY_IDENTITY), 0u);
}

// ---------------------------------------------------------------------------
// The model's page action lists.

struct WriteCall {
    LONG command, value, pageCount;
    bool operator==(const WriteCall &) const = default;
};
// Filled by RecordWrite, a plain function with no test object to write to; clear it before each
// run.
std::vector<WriteCall> g_calls;

LONG RecordWrite(_MCB *, void *, LPCDEVMODE, LONG command, LONG value, LONG pageCount) {
    g_calls.push_back({command, value, pageCount});
    return 1;
}
// Programs here are one word: their truth.
LONG Truth(_MCB *, DEPPROG program, const void *, const void *, LONG) { return program[0]; }

TEST(JournalActionLists, BranchesAndWriteCallsRunInOrder) {
    _PDL_FUNC_TABLE table{};
    table.slot[PDL_SLOT_EVALUATE_DEPENDENCIES] = reinterpret_cast<PFN>(&Truth);
    alignas(_MCB) BYTE mcbBytes[sizeof(_MCB)] = {};
    auto *mcb = reinterpret_cast<_MCB *>(mcbBytes);
    mcb->lpPDLFuncTable = &table;
    mcb->ModelWriteCallBack = &RecordWrite;
    PDEV pdev{};
    pdev.lpMCB = mcb;
    pdev.iPageCount = 3;
    BYTE block[16] = {};

    static const int32_t yes[] = {1}, no[] = {0};
    static const WriteCallRecord w1{0, 1, 10}, w2{0, 2, 20}, w3{0, 3, 30}, w4{0, 4, 40};
    // ACT_RETURN ends only the branch's list; the list that branched goes on with its next node.
    static const ActionNode thenList[] = {{ACT_WRITECALL, 0, &w1}, {ACT_RETURN, 0, nullptr}};
    static const ActionNode elseList[] = {{ACT_WRITECALL, 0, &w2}, {ACT_RETURN, 0, nullptr}};
    // Both share the same two lists, so the program's word alone decides: 1 leads to w1, 0 to w2.
    static const ConditionalAction ifYes{yes, thenList, elseList}, ifNo{no, thenList, elseList};
    static const ActionNode list[] = {
        {ACT_BRANCH, 0, &ifYes},   {ACT_BRANCH, 0, &ifNo},   {ACT_NOP, 0, nullptr},
        {ACT_WRITECALL, 0, &w3},   {ACT_END, 0, nullptr},    {ACT_WRITECALL, 0, &w4},
    };
    g_calls.clear();
    RunJfActionList(&pdev, list, block);
    // The third number is the PDEV's page count. The call for w4 is absent because it stands
    // behind ACT_END.
    EXPECT_EQ(g_calls, (std::vector<WriteCall>{{1, 10, 3}, {2, 20, 3}, {3, 30, 3}}));

    // A list that enters itself ends instead of running for ever.
    static ActionNode loop[2];
    // A null program counts as true: were the branch not taken, the run would go on to w4 and
    // record a call.
    static const ConditionalAction again{nullptr, loop, nullptr};
    loop[0] = {ACT_BRANCH, 0, &again};
    loop[1] = {ACT_WRITECALL, 0, &w4};
    g_calls.clear();
    RunJfActionList(&pdev, loop, block);
    // Giving up on the loop abandons the outer list too, so the w4 after the branch is not
    // reached.
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
