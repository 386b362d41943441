// The boundary-tag allocator on sources the test controls: the UI core's
// geometry (4 MB reservations, 64 KB growth, close fit below 32 bytes of
// slack) and the journal recorder's (128 KB chunks, exact fit else best
// fit), checked against a model of the live blocks.

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "privheap.h"

namespace {

constexpr size_t KB = 1024;
constexpr size_t MB = 1024 * KB;

// An arena of address space handing out reservations in order, aligned to
// `align`, with `gap` bytes left between them (0: reservations touch, so
// the heap extends its region).  Records every reservation.
struct Arena {
    uint8_t *base = nullptr;
    size_t size = 0;
    size_t used = 0;
    size_t align = 4096;
    size_t gap = 0;
    bool fail = false;
    std::vector<size_t> reserves;
    std::map<uint8_t *, size_t> live;

    explicit Arena(size_t bytes, size_t alignment = 4096, size_t gap_bytes = 0) : align(alignment), gap(gap_bytes) {
        size = bytes + alignment;
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base = static_cast<uint8_t *>(p);
        used = (align - reinterpret_cast<uintptr_t>(base) % align) % align;
    }
    ~Arena() { munmap(base, size); }

    static void *reserve(void *ctx, size_t n) {
        auto *a = static_cast<Arena *>(ctx);
        a->reserves.push_back(n);
        if (a->fail || a->used + n > a->size) return nullptr;
        uint8_t *p = a->base + a->used;
        a->used += n + a->gap;
        a->used += (a->align - reinterpret_cast<uintptr_t>(a->base + a->used) % a->align) % a->align;
        a->live[p] = n;
        return p;
    }
    static void release(void *ctx, void *p, size_t n) {
        auto *a = static_cast<Arena *>(ctx);
        auto it = a->live.find(static_cast<uint8_t *>(p));
        ASSERT_NE(it, a->live.end());
        EXPECT_EQ(it->second, n);
        a->live.erase(it);
    }
};

struct Reports {
    std::vector<std::pair<ph::Report, size_t>> seen;
    static void hook(void *ctx, ph::Report kind, const void *, size_t size) {
        static_cast<Reports *>(ctx)->seen.emplace_back(kind, size);
    }
    size_t count(ph::Report kind) const {
        return static_cast<size_t>(std::count_if(seen.begin(), seen.end(), [&](auto &s) { return s.first == kind; }));
    }
};

enum class Kind { Ui, Recorder };

ph::Config config(Kind kind, Arena &arena, Reports *reports = nullptr) {
    ph::Config c{};
    c.source = ph::Source{Arena::reserve, nullptr, Arena::release, &arena};
    if (kind == Kind::Ui) {
        c.grow_step = 64 * KB;
        c.reserve_step = 4 * MB;
        c.close_fit = 32;
    } else {
        c.grow_step = 128 * KB;
        c.reserve_step = 128 * KB;
        c.close_fit = 16;
    }
    c.check = reports != nullptr;
    c.report = reports ? Reports::hook : nullptr;
    c.report_ctx = reports;
    return c;
}

struct HeapFixture {
    Arena arena;
    Reports reports;
    ph::Heap heap;
    HeapFixture(Kind kind, size_t arena_bytes = 256 * MB, size_t align = 4096, size_t gap = 0)
        : arena(arena_bytes, align, gap) {
        ph::heap_init(&heap, config(kind, arena, &reports));
    }
    ~HeapFixture() { ph::heap_destroy(&heap); }
    ph::Stats stats() {
        ph::Stats s;
        ph::heap_stats(&heap, &s);
        return s;
    }
};

class HeapKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(HeapKinds, BlockSizesAndAlignment) {
    HeapFixture f(GetParam());
    struct Case {
        size_t request, data;
    };
    // Data rounds up to 16; the smallest block (32 bytes) carries 16.
    const Case cases[] = {{1, 16}, {8, 16}, {9, 16}, {16, 16}, {17, 32}, {100, 112}, {4096, 4096}};
    for (const auto &c : cases) {
        void *p = ph::heap_alloc(&f.heap, c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(ph::heap_block_size(&f.heap, p), c.data) << c.request;
        EXPECT_EQ(ph::block_size_for(c.request), c.data + 16);
    }
    EXPECT_TRUE(ph::heap_verify(&f.heap));
}

TEST_P(HeapKinds, ZeroAndHugeRequestsTakeNothing) {
    HeapFixture f(GetParam());
    for (size_t n : {size_t{0}, ph::kMaxRequest + 1, size_t{1} << 40, SIZE_MAX, SIZE_MAX - 8}) {
        EXPECT_EQ(ph::heap_alloc(&f.heap, n), nullptr) << n;
    }
    EXPECT_TRUE(f.arena.reserves.empty());
    void *p = ph::heap_alloc(&f.heap, 40);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5a, 40);
    EXPECT_EQ(ph::heap_realloc(&f.heap, p, SIZE_MAX), nullptr);
    EXPECT_EQ(ph::heap_block_size(&f.heap, p), 48u);  // untouched
    EXPECT_EQ(static_cast<uint8_t *>(p)[39], 0x5a);
    EXPECT_EQ(ph::heap_realloc(&f.heap, p, 0), nullptr);  // size 0 frees
    EXPECT_EQ(f.stats().live_blocks, 0u);
    EXPECT_EQ(f.stats().bad_frees, 0u);
    // A source with nothing to give fails the allocation cleanly.
    f.arena.fail = true;
    EXPECT_EQ(ph::heap_alloc(&f.heap, 8 * MB), nullptr);
    EXPECT_TRUE(ph::heap_verify(&f.heap));
}

// The split rule at 16-byte granularity: a request of 100 bytes
// takes a 128-byte block; a 176-byte free block is split (48 left), a
// 144-byte one is taken whole (16 left over is too small for a block).
TEST_P(HeapKinds, SplitOnlyWithThirtyTwoBytesToSpare) {
    for (size_t hole : {size_t{176}, size_t{144}}) {
        HeapFixture f(GetParam());
        void *a = ph::heap_alloc(&f.heap, hole - 16);
        void *guard = ph::heap_alloc(&f.heap, 16);
        ASSERT_TRUE(a && guard);
        ph::heap_free(&f.heap, a);  // the hole and the big tail are free
        // The UI heap takes the smallest block with room to spare, the
        // recorder's the smallest larger one: both pick the hole.
        void *p = ph::heap_alloc(&f.heap, 100);
        EXPECT_EQ(p, a);
        EXPECT_EQ(ph::heap_block_size(&f.heap, p), hole == 176 ? 112u : 128u);
        EXPECT_TRUE(ph::heap_verify(&f.heap));
    }
}

TEST_P(HeapKinds, FreedNeighboursCoalesce) {
    // Orders: a then b (merge with the one before), b then a (with the one
    // after), a, c, then b (both sides at once).
    const std::vector<std::vector<int>> orders = {{0, 1}, {1, 0}, {0, 2, 1}};
    for (const auto &order : orders) {
        HeapFixture f(GetParam());
        void *blk[3];
        for (auto &b : blk) b = ph::heap_alloc(&f.heap, 96);  // 112-byte blocks
        void *guard = ph::heap_alloc(&f.heap, 16);
        ASSERT_NE(guard, nullptr);
        for (int i : order) ph::heap_free(&f.heap, blk[i]);
        ASSERT_TRUE(ph::heap_verify(&f.heap));
        size_t merged = order.size() == 3 ? 3 * 112 : 2 * 112;
        // One free block of the combined size: a request for all of it
        // lands where the first block was.
        void *p = ph::heap_alloc(&f.heap, merged - 16);
        EXPECT_EQ(p, blk[0]);
        EXPECT_EQ(ph::heap_block_size(&f.heap, p), merged - 16);
    }
}

TEST_P(HeapKinds, FreeingEverythingLeavesOneBlockPerRegion) {
    HeapFixture f(GetParam());
    std::vector<void *> v;
    for (int i = 0; i < 2000; ++i) v.push_back(ph::heap_alloc(&f.heap, 16 + (i * 37) % 500));
    std::mt19937 rng(7);
    std::shuffle(v.begin(), v.end(), rng);
    for (void *p : v) ph::heap_free(&f.heap, p);
    ph::Stats s = f.stats();
    ASSERT_EQ(s.regions, 1);
    EXPECT_EQ(s.live_blocks, 0u);
    // The whole region less its two fence words is one block again.
    void *all = ph::heap_alloc(&f.heap, s.heap_bytes - 32);
    EXPECT_NE(all, nullptr);
    EXPECT_EQ(f.stats().chunks, s.chunks);
    EXPECT_TRUE(ph::heap_verify(&f.heap));
}

// Random allocations, resizes and frees against a model of the live
// blocks: each block holds a fill pattern that must survive everything
// else the heap does, and blocks never overlap.
TEST_P(HeapKinds, RandomisedAgainstModel) {
    HeapFixture f(GetParam());
    struct Live {
        size_t size;
        uint8_t fill;
    };
    std::map<uint8_t *, Live> model;
    std::mt19937 rng(12345);
    auto pick_size = [&]() -> size_t {
        uint32_t r = rng() % 100;
        if (r < 60) return 1 + rng() % 64;
        if (r < 90) return 1 + rng() % 2048;
        if (r < 99) return 1 + rng() % (64 * KB);
        return 1 + rng() % (300 * KB);
    };
    auto fill = [](uint8_t *p, size_t n, uint8_t v) { std::memset(p, v, n); };
    auto intact = [](const uint8_t *p, size_t n, uint8_t v) {
        uint64_t word = 0x0101010101010101ull * v, w;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::memcpy(&w, p + i, 8);
            if (w != word) return false;
        }
        for (; i < n; ++i)
            if (p[i] != v) return false;
        return true;
    };
    auto no_overlap = [&](uint8_t *p, size_t n) {
        auto next = model.lower_bound(p);
        if (next != model.end() && next->first < p + n + 16) return false;
        if (next != model.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second.size + 16 > p) return false;
        }
        return true;
    };
    auto random_live = [&]() {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        return it;
    };
    uint8_t next_fill = 1;
    for (int step = 0; step < 30000; ++step) {
        uint32_t op = rng() % 10;
        if (op < 5 || model.empty()) {
            size_t n = pick_size();
            auto *p = static_cast<uint8_t *>(ph::heap_alloc(&f.heap, n));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            ASSERT_GE(ph::heap_block_size(&f.heap, p), n);
            ASSERT_TRUE(no_overlap(p, n)) << "step " << step;
            uint8_t v = next_fill++;
            fill(p, n, v);
            model[p] = Live{n, v};
        } else if (op < 8) {
            auto it = random_live();
            ASSERT_TRUE(intact(it->first, it->second.size, it->second.fill)) << "step " << step;
            ph::heap_free(&f.heap, it->first);
            model.erase(it);
        } else {
            auto it = random_live();
            Live old = it->second;
            uint8_t *oldp = it->first;
            model.erase(it);
            size_t n = pick_size();
            auto *p = static_cast<uint8_t *>(ph::heap_realloc(&f.heap, oldp, n));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            ASSERT_TRUE(intact(p, std::min(n, old.size), old.fill)) << "step " << step;
            ASSERT_TRUE(no_overlap(p, n)) << "step " << step;
            uint8_t v = next_fill++;
            fill(p, n, v);
            model[p] = Live{n, v};
        }
        if (step % 1000 == 0) {
            ASSERT_TRUE(ph::heap_verify(&f.heap)) << "step " << step;
            for (auto &[p, l] : model) ASSERT_TRUE(intact(p, l.size, l.fill));
        }
    }
    EXPECT_EQ(f.stats().live_blocks, model.size());
    EXPECT_EQ(f.stats().bad_frees, 0u);
    for (auto &[p, l] : model) {
        ASSERT_TRUE(intact(p, l.size, l.fill));
        ph::heap_free(&f.heap, p);
    }
    EXPECT_TRUE(ph::heap_verify(&f.heap));
    EXPECT_EQ(f.stats().live_blocks, 0u);
}

// Double frees and pointers the heap never gave out are refused,
// reported, and change nothing.
TEST_P(HeapKinds, BadFreesNeverCorruptTheHeap) {
    HeapFixture f(GetParam());
    auto *a = static_cast<uint8_t *>(ph::heap_alloc(&f.heap, 64));
    auto *b = static_cast<uint8_t *>(ph::heap_alloc(&f.heap, 64));
    auto *c = static_cast<uint8_t *>(ph::heap_alloc(&f.heap, 64));
    auto *keep = static_cast<uint8_t *>(ph::heap_alloc(&f.heap, 64));
    std::memset(keep, 0x77, 64);
    // Inside a live block, a copy of a real header in front of an inner
    // pointer: the tag's check is bound to its address, so it fails.
    std::memcpy(c + 8, a - 8, 8);

    ph::heap_free(&f.heap, a);
    ph::heap_free(&f.heap, a);  // free, not merged: double free
    ph::heap_free(&f.heap, b);  // merges with a
    ph::heap_free(&f.heap, b);  // its header is gone: foreign
    int local = 0;
    std::vector<uint8_t> outside(64);
    void *foreign[] = {&local, outside.data() + 16, c + 8, c + 16, c + 1, keep + 64, keep - 16,
                       reinterpret_cast<void *>(uintptr_t{16})};
    for (void *p : foreign) ph::heap_free(&f.heap, p);
    EXPECT_EQ(ph::heap_realloc(&f.heap, c + 16, 10), nullptr);

    EXPECT_EQ(f.reports.count(ph::Report::DoubleFree), 1u);
    EXPECT_EQ(f.reports.count(ph::Report::ForeignPointer), 1u + std::size(foreign) + 1u);
    EXPECT_EQ(f.stats().bad_frees, f.reports.seen.size());
    EXPECT_EQ(f.stats().live_blocks, 2u);
    EXPECT_TRUE(ph::heap_verify(&f.heap));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(keep[i], 0x77);
    ph::heap_free(&f.heap, c);
    ph::heap_free(&f.heap, keep);
    EXPECT_EQ(f.stats().live_blocks, 0u);
    EXPECT_TRUE(ph::heap_verify(&f.heap));
}

TEST_P(HeapKinds, OldPointerAfterMovingResizeIsRefused) {
    HeapFixture f(GetParam());
    auto *a = static_cast<uint8_t *>(ph::heap_alloc(&f.heap, 200));
    auto *b = static_cast<uint8_t *>(ph::heap_alloc(&f.heap, 100));
    auto *guard = static_cast<uint8_t *>(ph::heap_alloc(&f.heap, 16));
    std::memset(b, 0x42, 100);
    ph::heap_free(&f.heap, a);
    // b cannot grow in place (the guard follows) but the free block
    // before it is big enough: the data moves down.
    auto *moved = static_cast<uint8_t *>(ph::heap_realloc(&f.heap, b, 250));
    ASSERT_EQ(moved, a);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(moved[i], 0x42);
    ph::heap_free(&f.heap, b);
    EXPECT_EQ(f.stats().bad_frees, 1u);
    EXPECT_EQ(f.stats().live_blocks, 2u);
    EXPECT_TRUE(ph::heap_verify(&f.heap));
    // Growing in place into a free block that follows keeps the pointer.
    ph::heap_free(&f.heap, guard);
    EXPECT_EQ(ph::heap_realloc(&f.heap, moved, 1000), moved);
    // Shrinking keeps it too and gives the rest back.
    EXPECT_EQ(ph::heap_realloc(&f.heap, moved, 20), moved);
    EXPECT_EQ(ph::heap_block_size(&f.heap, moved), 32u);
    EXPECT_TRUE(ph::heap_verify(&f.heap));
}

TEST_P(HeapKinds, LeaksAreReportedAtDestruction) {
    HeapFixture f(GetParam());
    ph::heap_alloc(&f.heap, 10);
    void *p = ph::heap_alloc(&f.heap, 20);
    ph::heap_alloc(&f.heap, 300);
    ph::heap_free(&f.heap, p);
    ph::heap_destroy(&f.heap);
    EXPECT_EQ(f.reports.count(ph::Report::Leak), 2u);
    EXPECT_EQ(f.reports.seen[0].second, 16u);
    EXPECT_EQ(f.reports.seen[1].second, 304u);
    EXPECT_EQ(f.stats().leaks, 2u);
    EXPECT_TRUE(f.arena.live.empty());  // every reservation went back
    // A destroyed heap refuses work until it is made again.
    EXPECT_EQ(ph::heap_alloc(&f.heap, 10), nullptr);
    ph::heap_init(&f.heap, config(GetParam(), f.arena));
}

TEST_P(HeapKinds, ThreadsShareTheHeapUnderItsLock) {
    Arena arena(256 * MB);
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    ph::Config c = config(GetParam(), arena);
    c.lock = ph::Lock{[](void *x) { pthread_mutex_lock(static_cast<pthread_mutex_t *>(x)); },
                      [](void *x) { pthread_mutex_unlock(static_cast<pthread_mutex_t *>(x)); }, &m};
    ph::Heap heap;
    ph::heap_init(&heap, c);
    std::vector<std::thread> threads;
    std::atomic<int> broken{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            std::vector<std::pair<uint8_t *, size_t>> mine;
            for (int i = 0; i < 5000; ++i) {
                if (mine.empty() || rng() % 3) {
                    size_t n = 1 + rng() % 700;
                    auto *p = static_cast<uint8_t *>(ph::heap_alloc(&heap, n));
                    if (!p) {
                        ++broken;
                        return;
                    }
                    std::memset(p, t + 1, n);
                    mine.emplace_back(p, n);
                } else {
                    size_t k = rng() % mine.size();
                    auto [p, n] = mine[k];
                    for (size_t j = 0; j < n; ++j)
                        if (p[j] != t + 1) ++broken;
                    ph::heap_realloc(&heap, p, 0);
                    mine.erase(mine.begin() + static_cast<long>(k));
                }
            }
            for (auto [p, n] : mine) ph::heap_free(&heap, p);
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(broken, 0);
    EXPECT_TRUE(ph::heap_verify(&heap));
    ph::Stats s;
    ph::heap_stats(&heap, &s);
    EXPECT_EQ(s.live_blocks, 0u);
    ph::heap_destroy(&heap);
}

INSTANTIATE_TEST_SUITE_P(Private, HeapKinds, ::testing::Values(Kind::Ui, Kind::Recorder),
                         [](const auto &info) { return info.param == Kind::Ui ? "Ui" : "Recorder"; });

// ---- growth ----

TEST(HeapGrowth, UiReservesFourMegabytesAndCommitsAsNeeded) {
    HeapFixture f(Kind::Ui);
    ASSERT_NE(ph::heap_alloc(&f.heap, 1), nullptr);
    ASSERT_EQ(f.arena.reserves, std::vector<size_t>{4 * MB});
    EXPECT_EQ(f.stats().heap_bytes, 64 * KB);
    // A request beyond what is committed commits more of the same region.
    ASSERT_NE(ph::heap_alloc(&f.heap, 100 * KB), nullptr);
    EXPECT_EQ(f.arena.reserves.size(), 1u);
    EXPECT_EQ(f.stats().regions, 1);
    EXPECT_EQ(f.stats().heap_bytes, 64 * KB + 128 * KB);
}

TEST(HeapGrowth, UiFiveMegabytesReserveEight) {
    HeapFixture f(Kind::Ui);
    ASSERT_NE(ph::heap_alloc(&f.heap, 5 * MB), nullptr);
    EXPECT_EQ(f.arena.reserves, std::vector<size_t>{8 * MB});
}

TEST(HeapGrowth, UiUsesTheRestOfTheRegionBeforeReservingAgain) {
    // Reservations do not touch here (a gap), so a new one starts a region.
    HeapFixture f(Kind::Ui, 256 * MB, 4096, 4096);
    ASSERT_NE(ph::heap_alloc(&f.heap, 1), nullptr);
    ASSERT_NE(ph::heap_alloc(&f.heap, 5 * MB), nullptr);
    // The first region was committed to its end before the second came.
    ph::Stats s = f.stats();
    EXPECT_EQ(f.arena.reserves, (std::vector<size_t>{4 * MB, 8 * MB}));
    EXPECT_EQ(s.regions, 2);
    EXPECT_EQ(s.heap_bytes, 4 * MB + 5 * MB + 64 * KB);
    EXPECT_TRUE(ph::heap_verify(&f.heap));
}

TEST(HeapGrowth, RecorderChunksOf128KilobytesExtendTheirRegion) {
    HeapFixture f(Kind::Recorder);
    ASSERT_NE(ph::heap_alloc(&f.heap, 1), nullptr);
    EXPECT_EQ(f.arena.reserves, std::vector<size_t>{128 * KB});
    // Larger than a chunk: rounded up to a multiple of the chunk size.
    ASSERT_NE(ph::heap_alloc(&f.heap, 200 * KB), nullptr);
    EXPECT_EQ(f.arena.reserves, (std::vector<size_t>{128 * KB, 256 * KB}));
    // The chunks touch: one region.
    EXPECT_EQ(f.stats().regions, 1);
    EXPECT_EQ(f.stats().chunks, 2);
    EXPECT_TRUE(ph::heap_verify(&f.heap));
}

TEST(HeapGrowth, SixtyFourRegionsAtMost) {
    HeapFixture f(Kind::Recorder, 64 * MB, 4096, 4096);  // chunks never touch
    std::vector<void *> v;
    for (int i = 0; i < ph::kMaxRegions; ++i) {
        void *p = ph::heap_alloc(&f.heap, 100 * KB);  // one chunk each
        ASSERT_NE(p, nullptr) << i;
        v.push_back(p);
    }
    EXPECT_EQ(f.stats().regions, ph::kMaxRegions);
    EXPECT_EQ(ph::heap_alloc(&f.heap, 100 * KB), nullptr);
    // What still fits is still served, and the heap stays sound.
    EXPECT_NE(ph::heap_alloc(&f.heap, 1000), nullptr);
    ph::heap_free(&f.heap, v[3]);
    EXPECT_EQ(ph::heap_alloc(&f.heap, 100 * KB), v[3]);
    EXPECT_TRUE(ph::heap_verify(&f.heap));
}

// ---- trim ----

struct TrimFixture : HeapFixture {
    // Chunks aligned to 128 KB and touching, as the trim rule needs.
    TrimFixture() : HeapFixture(Kind::Recorder, 64 * MB, 128 * KB) {}
    uint8_t *region_start() { return heap.regions[0].start; }
    size_t region_size() { return heap.regions[0].size; }
};

TEST(HeapTrim, CutsAFreeTailBackToAChunkBoundary) {
    TrimFixture f;
    void *a = ph::heap_alloc(&f.heap, 200 * KB);
    void *b = ph::heap_alloc(&f.heap, 600 * KB);
    ASSERT_TRUE(a && b);
    size_t before = f.region_size();
    ph::heap_free(&f.heap, b);
    ph::heap_trim(&f.heap);
    // a ends past 128 KB, so the cut falls on the next boundary: 256 KB.
    EXPECT_LT(f.region_size(), before);
    EXPECT_EQ(f.region_size(), 256 * KB);
    EXPECT_TRUE(ph::heap_verify(&f.heap));
    // Growing again takes back the memory that was cut, without a chunk.
    int chunks = f.stats().chunks;
    void *c = ph::heap_alloc(&f.heap, 500 * KB);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(f.stats().chunks, chunks);
    EXPECT_TRUE(ph::heap_verify(&f.heap));
}

TEST(HeapTrim, LeavesSmallRegionsAndUsedTailsAlone) {
    TrimFixture f;
    void *a = ph::heap_alloc(&f.heap, 50 * KB);
    ASSERT_NE(a, nullptr);
    ph::heap_trim(&f.heap);  // the region is one chunk: nothing to cut
    EXPECT_EQ(f.region_size(), 128 * KB);
    ph::heap_free(&f.heap, a);
    // Two blocks that fill two chunks: the last block is in use.
    ASSERT_NE(ph::heap_alloc(&f.heap, 128 * KB - 32), nullptr);
    ASSERT_NE(ph::heap_alloc(&f.heap, 128 * KB - 32), nullptr);
    EXPECT_EQ(f.region_size(), 256 * KB);
    ph::heap_trim(&f.heap);
    EXPECT_EQ(f.region_size(), 256 * KB);
    EXPECT_TRUE(ph::heap_verify(&f.heap));
}

TEST(HeapTrim, RemaindersTooSmallForABlock) {
    // Cut exactly at the end of the block in use (nothing left over) and
    // 16 bytes after it (the 16 bytes join that block).
    for (size_t left : {size_t{0}, size_t{16}}) {
        TrimFixture f;
        void *x = ph::heap_alloc(&f.heap, 400 * KB);  // a region of 512 KB
        ASSERT_NE(x, nullptr);
        ph::heap_free(&f.heap, x);
        // A block from region start + 8 up to 256 KB - 8 - left.
        size_t block = 256 * KB - 16 - left;
        auto *a = static_cast<uint8_t *>(ph::heap_alloc(&f.heap, block - 16));
        ASSERT_EQ(a, f.region_start() + 16);
        ph::heap_trim(&f.heap);
        EXPECT_EQ(f.region_size(), 256 * KB) << left;
        EXPECT_EQ(ph::heap_block_size(&f.heap, a), block - 16 + left);
        EXPECT_TRUE(ph::heap_verify(&f.heap));
        ph::heap_free(&f.heap, a);
        EXPECT_NE(ph::heap_alloc(&f.heap, 300 * KB), nullptr);
        EXPECT_TRUE(ph::heap_verify(&f.heap));
    }
}

}  // namespace
