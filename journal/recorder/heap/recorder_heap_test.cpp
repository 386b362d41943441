// The journal recorder's heap on the platform's engine pool.

#include <cstring>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "plat/memory.h"
#include "privheap_test_util.h"
#include "recorder_heap.h"

namespace {

constexpr size_t KB = 1024;
constexpr ULONG kTag = plat::PoolTag("Dcdh");

ph::Stats stats() { return phtest::stats_of(jfPrivateHeap()); }

class RecorderHeap : public ::testing::Test {
protected:
    phtest::Reports reports;
    void SetUp() override {
        // A block left in the pool by an earlier test fails here, before it can upset the counts
        // below.
        ASSERT_EQ(plat::PoolLiveBlocks(kTag), 0u);
        ASSERT_TRUE(jfHeapInitialise());
        reports.watch(jfPrivateHeap());
    }
    void TearDown() override {
        // A test may already have destroyed the heap; this second call then finds no semaphore and
        // returns at once.
        jfHeapDestroy();
        EXPECT_EQ(plat::PoolLiveBlocks(kTag), 0u);  // every chunk back in the pool
    }
};

TEST_F(RecorderHeap, FirstAllocationTakesOneChunk) {
    // Starting the heap takes no pool memory, and neither does the request for 0 bytes; the first
    // real block brings the first chunk.
    EXPECT_EQ(plat::PoolLiveBlocks(kTag), 0u);
    EXPECT_EQ(jfHeapAlloc(0), nullptr);
    void *p = jfHeapAlloc(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(plat::PoolLiveBlocks(kTag), 1u);
    EXPECT_EQ(plat::PoolLiveBytes(kTag), 128 * KB);
    // 1, 8 and 9 bytes all take the smallest block (16 data bytes).
    void *q = jfHeapAlloc(8);
    void *r = jfHeapAlloc(9);
    for (void *b : {p, q, r}) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
        EXPECT_EQ(ph::heap_block_size(jfPrivateHeap(), b), 16u);
    }
    EXPECT_EQ(plat::PoolLiveBlocks(kTag), 1u);
    jfHeapInitialise();  // a second call changes nothing
    EXPECT_EQ(ph::heap_block_size(jfPrivateHeap(), p), 16u);
    for (void *b : {p, q, r}) jfHeapFree(b);
}

TEST_F(RecorderHeap, LargeRequestsTakeChunksRoundedTo128Kilobytes) {
    void *p = jfHeapAlloc(200 * KB);
    ASSERT_NE(p, nullptr);
    // 200 KB does not fit one chunk of 128 KB, so the request is rounded up to two, 256 KB in a
    // single pool block.
    EXPECT_EQ(plat::PoolLiveBytes(kTag), 256 * KB);
    // At most 56 KB of the first pool block is left, too little for 129 KB, so a second block of
    // 256 KB is taken.
    void *q = jfHeapAlloc(129 * KB);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(plat::PoolLiveBytes(kTag), 256 * KB + 256 * KB);
    jfHeapFree(p);
    jfHeapFree(q);
    jfHeapTrim();  // pool chunks are seldom on a boundary: whatever it does, the heap stays sound
    EXPECT_TRUE(ph::heap_verify(jfPrivateHeap()));
    EXPECT_EQ(plat::PoolLiveBlocks(kTag), 2u);  // nothing goes back before the end
}

TEST_F(RecorderHeap, RandomisedAllocateResizeFree) {
    // Maps each live block to its requested size and the byte it is filled with.
    std::map<uint8_t *, std::pair<size_t, uint8_t>> model;
    // The fixed seed repeats the same sequence in every run, so a failing step can be reached
    // again.
    std::mt19937 rng(4109);
    auto intact = [](const uint8_t *p, size_t n, uint8_t v) {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != v) return false;
        return true;
    };
    for (int step = 0; step < 20000; ++step) {
        uint32_t op = rng() % 10;
        // Seven sizes in eight are 1 to 300 bytes, the others 1 to 20480, which mixes small and
        // large neighbours.
        size_t n = rng() % 8 ? 1 + rng() % 300 : 1 + rng() % (20 * KB);
        // Runs from 1 to 251 and is never 0, so zeroed memory cannot pass for a fill.
        uint8_t v = static_cast<uint8_t>(step % 251 + 1);
        // Of ten draws, 0 to 4 allocate, 5 to 7 free and 8 or 9 resize. With no live block there
        // is nothing to pick, so any draw allocates.
        if (op < 5 || model.empty()) {
            auto *p = static_cast<uint8_t *>(jfHeapAlloc(n));
            ASSERT_NE(p, nullptr);
            std::memset(p, v, n);
            model[p] = {n, v};
            continue;
        }
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        auto [old_n, old_v] = it->second;
        ASSERT_TRUE(intact(it->first, old_n, old_v)) << step;
        uint8_t *old = it->first;
        // Erased before the call because a resize may move the block; the new address is entered
        // afterwards.
        model.erase(it);
        if (op < 8) {
            jfHeapFree(old);
        } else {
            auto *p = static_cast<uint8_t *>(jfHeapRealloc(old, n));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            // Only the shorter of both sizes must survive: shrinking 300 bytes to 40 checks 40,
            // growing 40 to 300 also checks 40.
            ASSERT_TRUE(intact(p, std::min(n, old_n), old_v)) << step;
            std::memset(p, v, n);
            model[p] = {n, v};
        }
        // Allocating steps have already gone on to the next round, so this check runs only on
        // steps that freed or resized.
        if (step % 2000 == 0) {
            ASSERT_TRUE(ph::heap_verify(jfPrivateHeap())) << step;
        }
    }
    EXPECT_EQ(stats().live_blocks, model.size());
    for (auto &[p, nv] : model) jfHeapFree(p);
    EXPECT_TRUE(ph::heap_verify(jfPrivateHeap()));
    EXPECT_EQ(stats().live_blocks, 0u);
    EXPECT_EQ(reports.double_frees + reports.foreign, 0u);
}

TEST_F(RecorderHeap, DoubleFreeAndLeaksAreReported) {
    void *a = jfHeapAlloc(100);
    void *b = jfHeapAlloc(100);
    jfHeapFree(a);
    jfHeapFree(a);
    EXPECT_EQ(jfHeapRealloc(a, 50), nullptr);
    // The second free counts once and the resize of the freed block once more.
    EXPECT_EQ(reports.double_frees, 2u);
    EXPECT_TRUE(ph::heap_verify(jfPrivateHeap()));
    // Destroyed here and not left to TearDown, so that the leak count can be read within the test.
    jfHeapDestroy();
    EXPECT_EQ(reports.leaks, 1u);  // b
    EXPECT_EQ(jfHeapAlloc(10), nullptr);
    (void)b;
}

}  // namespace
