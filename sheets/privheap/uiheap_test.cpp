// The UI core's heap instance, its tracked handles and helpers, on the
// platform's reserved memory, global blocks and libraries.

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plat/base.h"
#include "plat/memory.h"
#include "plat/module.h"
#include "privheap.h"
#include "privheap_test_util.h"

using namespace uicore;

namespace {

// Drives the UI core's heap through MemAlloc and MemFree and compares the outcome with the heap's
// statistics and the faults it reports. The handle tests run on the same fixture, because the map
// of tracked handles draws its memory from that heap, and they check its entry count against the
// platform's own count of global blocks and loaded modules. The sorting, moving and character
// search tests at the end need no heap and run without the fixture.
constexpr size_t MB = 1024 * 1024;

ph::Stats heap_stats() { return phtest::stats_of(PrivateHeap()); }

// Each test gets a started heap with checking on and a started handle map. TearDown releases the
// handles while the heap still runs, since the map's memory lives there, and only then ends the
// heap.
class UiHeap : public ::testing::Test {
protected:
    // The heap keeps a pointer to this for its report hook, so it has to outlive HeapEnd, which
    // reports leaks. As a fixture member it lasts through TearDown.
    phtest::Reports reports;
    void SetUp() override {
        ASSERT_TRUE(HeapStart());
        reports.watch(PrivateHeap());
        HandleMapStart();
    }
    void TearDown() override {
        ReleaseAllHandles();
        HeapEnd();
        HandleMapEnd();
    }
};

TEST_F(UiHeap, BlocksAreZeroedAlignedAndSized) {
    EXPECT_EQ(MemAlloc(0), nullptr);
    EXPECT_EQ(MemAlloc(SIZE_MAX), nullptr);
    // Neither refused request may reserve address space, so the region checked below comes from
    // the 100-byte block alone.
    EXPECT_EQ(heap_stats().chunks, 0);
    auto *p = static_cast<uint8_t *>(MemAlloc(100));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // 100 rounded up to the next multiple of 16 is 112.
    EXPECT_EQ(ph::heap_block_size(PrivateHeap(), p), 112u);
    EXPECT_TRUE(std::all_of(p, p + 100, [](uint8_t b) { return b == 0; }));
    // The first allocation reserves one 4 MB region and commits 64 KB.
    EXPECT_EQ(heap_stats().reserved, 4 * MB);
    EXPECT_EQ(heap_stats().heap_bytes, 64 * 1024u);
    // Fresh pages could be zero anyway; dirtying the block makes the second check depend on the
    // clearing in MemAlloc.
    std::memset(p, 0xee, 100);
    MemFree(p);
    auto *q = static_cast<uint8_t *>(MemAlloc(100));  // the same block, zeroed again
    EXPECT_TRUE(std::all_of(q, q + 100, [](uint8_t b) { return b == 0; }));
    MemFree(q);
}

TEST_F(UiHeap, FiveMegabytesReserveAnEightMegabyteRegion) {
    // A small block first brings in the ordinary 4 MB region, so the big request has to add a
    // second one: 4 + 8 = 12 MB reserved.
    ASSERT_NE(MemAlloc(10), nullptr);
    void *big = MemAlloc(5 * MB);
    ASSERT_NE(big, nullptr);
    static_cast<uint8_t *>(big)[5 * MB - 1] = 1;  // committed to its end
    EXPECT_EQ(heap_stats().reserved, 4 * MB + 8 * MB);
    EXPECT_EQ(heap_stats().chunks, 2);
    MemFree(big);
    EXPECT_TRUE(ph::heap_verify(PrivateHeap()));
}

// The model maps each live address to its size and fill byte. Three steps in five allocate, so
// about 4000 blocks are live by the end, and the fixed seed makes a failure repeatable.
TEST_F(UiHeap, RandomisedAgainstModel) {
    std::map<uint8_t *, std::pair<size_t, uint8_t>> model;
    std::mt19937 rng(99);
    for (int step = 0; step < 20000; ++step) {
        if (model.empty() || rng() % 5 < 3) {
            // Nine in ten sizes are 1 to 200 bytes, the rest up to 100000, which mixes small and
            // large blocks.
            size_t n = rng() % 10 ? 1 + rng() % 200 : 1 + rng() % 100000;
            auto *p = static_cast<uint8_t *>(MemAlloc(n));
            ASSERT_NE(p, nullptr);
            ASSERT_FALSE(model.count(p));
            // Setting the low bit keeps the fill nonzero even when the step wraps in a byte: step
            // 256 gives 257, stored as 1. Stray zeroing of a live block therefore shows.
            uint8_t v = static_cast<uint8_t>(step | 1);
            std::memset(p, v, n);
            model[p] = {n, v};
        } else {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            auto [n, v] = it->second;
            // A changed byte means another allocation or the heap's own bookkeeping overlapped
            // this block while it was live.
            ASSERT_TRUE(std::all_of(it->first, it->first + n, [v = v](uint8_t b) { return b == v; }));
            MemFree(it->first);
            model.erase(it);
        }
    }
    EXPECT_TRUE(ph::heap_verify(PrivateHeap()));
    for (auto &[p, nv] : model) MemFree(p);
    EXPECT_EQ(heap_stats().live_blocks, 0u);
}

TEST_F(UiHeap, DoubleAndForeignFreesAreReportedAndIgnored) {
    void *a = MemAlloc(40);
    void *b = MemAlloc(40);
    MemFree(a);
    MemFree(a);
    int local;
    MemFree(&local);
    // Inside b's 40 bytes and still aligned to 16, so alignment alone can't rule it out; it counts
    // as foreign, as the stack address does.
    MemFree(static_cast<uint8_t *>(b) + 16);
    MemFree(nullptr);  // not even a report
    EXPECT_EQ(reports.double_frees, 1u);
    EXPECT_EQ(reports.foreign, 2u);
    // One double free plus two foreign pointers; b is the one block still live.
    EXPECT_EQ(heap_stats().bad_frees, 3u);
    EXPECT_EQ(heap_stats().live_blocks, 1u);
    EXPECT_TRUE(ph::heap_verify(PrivateHeap()));
    MemFree(b);
}

TEST_F(UiHeap, HeapEndReportsLeaksAndReleasesEverything) {
    MemAlloc(10);
    MemAlloc(5 * MB);
    HeapEnd();
    EXPECT_EQ(reports.leaks, 2u);
    EXPECT_EQ(heap_stats().chunks, 0);
    EXPECT_EQ(MemAlloc(10), nullptr);  // no heap until the next start
    MemFree(nullptr);
    // Restarted so that TearDown finds a running heap when it releases the handles.
    ASSERT_TRUE(HeapStart());
}

// ---- tracked handles ----

TEST_F(UiHeap, TrackedGlobalBlocks) {
    // Counts are compared with this baseline, since other global blocks may exist in the process.
    size_t live = plat::GlobalLiveBlocks();
    auto *p = static_cast<uint8_t *>(GlobalAllocTracked(GMEM_MOVEABLE | GMEM_ZEROINIT, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[63], 0);
    EXPECT_EQ(TrackedHandleCount(), 1u);
    EXPECT_EQ(plat::GlobalLiveBlocks(), live + 1);
    // A moveable block's handle differs from its pointer, and it has to be looked up while the
    // block still exists.
    HGLOBAL h = GlobalHandle(p);
    EXPECT_FALSE(TrackHandle(TRACK_GLOBAL, h));  // already entered
    EXPECT_TRUE(GlobalFreeTracked(p));
    EXPECT_EQ(TrackedHandleCount(), 0u);
    EXPECT_EQ(plat::GlobalLiveBlocks(), live);
    // Not entered any more: left alone.
    EXPECT_FALSE(GlobalFreeTracked(p));
    EXPECT_FALSE(ReleaseHandle(TRACK_GLOBAL, h, TRUE));
    EXPECT_FALSE(TrackHandle(TRACK_GLOBAL, nullptr));

    // Removing without freeing leaves the block to its owner.
    HGLOBAL g = GlobalAlloc(GMEM_FIXED, 16);
    ASSERT_TRUE(TrackHandle(TRACK_GLOBAL, g));
    EXPECT_TRUE(ReleaseHandle(TRACK_GLOBAL, g, FALSE));
    EXPECT_EQ(plat::GlobalLiveBlocks(), live + 1);
    // GlobalFree returns null on success, which shows that the release with FALSE left the block
    // valid.
    EXPECT_EQ(GlobalFree(g), nullptr);
}

std::u16string test_library_path() {
    return plat::PlatformPath(std::string(OV_TEST_BINARY_DIR) + "/PHTEST.DLL");
}

TEST_F(UiHeap, TrackedLibraryFreedOnlyWhenAsked) {
    std::u16string path = test_library_path();
    HMODULE lib = LoadLibraryW(path.c_str());
    ASSERT_NE(lib, nullptr) << GetLastError();
    ASSERT_TRUE(TrackHandle(TRACK_LIBRARY, lib));
    EXPECT_TRUE(ReleaseHandle(TRACK_LIBRARY, lib, FALSE));
    // GetModuleHandleW adds no reference, so this check doesn't itself keep the library loaded.
    EXPECT_EQ(GetModuleHandleW(path.c_str()), lib);  // still loaded
    ASSERT_TRUE(TrackHandle(TRACK_LIBRARY, lib));
    EXPECT_TRUE(ReleaseHandle(TRACK_LIBRARY, lib, TRUE));
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}

TEST_F(UiHeap, ReleaseAllHandlesAtDetach) {
    size_t live = plat::GlobalLiveBlocks();
    // Enough entries to fill several entry blocks and share buckets.
    std::vector<void *> blocks;
    for (int i = 0; i < 45; ++i) {
        void *p = GlobalAllocTracked(i % 2 ? GMEM_MOVEABLE : GMEM_FIXED, 8 + i);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    std::u16string path = test_library_path();
    HMODULE lib = LoadLibraryW(path.c_str());
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(TrackHandle(TRACK_LIBRARY, lib));
    // 45 global blocks and one library.
    EXPECT_EQ(TrackedHandleCount(), 46u);
    // Some released by their owners before detach.
    for (int i = 0; i < 45; i += 3) ASSERT_TRUE(GlobalFreeTracked(blocks[static_cast<size_t>(i)]));
    // Every third index from 0 to 42 is 15 blocks, and 46 - 15 = 31: 30 blocks and the library.
    EXPECT_EQ(TrackedHandleCount(), 31u);

    ReleaseAllHandles();
    EXPECT_EQ(TrackedHandleCount(), 0u);
    EXPECT_EQ(plat::GlobalLiveBlocks(), live);
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
    // The map's own memory went back to the heap too.
    EXPECT_EQ(heap_stats().live_blocks, 0u);
    // And the map works again afterwards.
    void *p = GlobalAllocTracked(GMEM_FIXED, 4);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(TrackedHandleCount(), 1u);
}

// ---- helpers ----

struct Item {
    int key;
    // The element's original position, which tells equal keys apart in the permutation check.
    int serial;
    int pad;
};

int by_key(const void *a, const void *b) {
    int x = static_cast<const Item *>(a)->key, y = static_cast<const Item *>(b)->key;
    // Yields -1, 0 or 1 without the overflow that x - y could hit; keys 3 and 7 give 0 - 1 = -1.
    return (x > y) - (x < y);
}

TEST(UiHelpers, SortArrayMatchesAReferenceSort) {
    std::mt19937 rng(3);
    const std::vector<std::string> shapes = {"random", "few keys", "sorted", "reversed", "equal"};
    for (size_t n : {0, 1, 2, 3, 4, 7, 16, 100, 1000}) {
        for (const auto &shape : shapes) {
            std::vector<Item> v(n);
            for (size_t i = 0; i < n; ++i) {
                int k = static_cast<int>(rng() % 1000);
                if (shape == "few keys") k %= 3;
                if (shape == "sorted") k = static_cast<int>(i);
                if (shape == "reversed") k = static_cast<int>(n - i);
                if (shape == "equal") k = 5;
                v[i] = Item{k, static_cast<int>(i), 0};
            }
            std::vector<Item> ref = v;
            SortArray(v.data(), v.size(), sizeof(Item), by_key);
            std::stable_sort(ref.begin(), ref.end(), [](auto &a, auto &b) { return a.key < b.key; });
            // Only keys are compared, so SortArray is free to reorder equal elements.
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(v[i].key, ref[i].key) << shape << " " << n;
            // A permutation: every element is still there once.
            std::vector<int> serials;
            for (auto &it : v) serials.push_back(it.serial);
            std::sort(serials.begin(), serials.end());
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(serials[i], static_cast<int>(i));
        }
    }
}

TEST(UiHelpers, MoveMemoryOverlapsBothWays) {
    char up[] = "abcdefgh";
    // The destination lies above the source, so a plain forward byte copy would reread bytes it
    // had just written and give "abababah".
    MoveMemory(up + 2, up, 5);
    EXPECT_STREQ(up, "ababcdeh");
    char down[] = "abcdefgh";
    MoveMemory(down, down + 2, 5);
    EXPECT_STREQ(down, "cdefgfgh");
}

TEST(UiHelpers, CharacterSearch) {
    const WCHAR *w = u"C:\\dir\\file.txt";
    EXPECT_EQ(FindCharW(w, u'\\'), w + 2);
    // The backslashes sit at indexes 2 and 6, so the first and last searches must give different
    // answers.
    EXPECT_EQ(FindLastCharW(w, u'\\'), w + 6);
    EXPECT_EQ(FindCharW(w, u'?'), nullptr);
    EXPECT_EQ(FindLastCharW(nullptr, u'a'), nullptr);
    const char *a = "a.b.c";
    EXPECT_EQ(FindCharA(a, '.'), a + 1);
    EXPECT_EQ(FindLastCharA(a, '.'), a + 3);
    EXPECT_EQ(FindCharA(a, 'z'), nullptr);
    EXPECT_EQ(FindCharA(nullptr, 'a'), nullptr);
}

}  // namespace
