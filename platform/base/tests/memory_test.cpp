// Pool, global/local blocks and reserved address space.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/base.h"
#include "plat/memory.h"

namespace {

bool all_zero(const void *p, size_t n) {
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

TEST(Pool, ZeroesAndCountsLiveBlocksPerTag) {
    const ULONG dmin = plat::PoolTag("Dmin"), dpsh = plat::PoolTag("Dpsh");
    // Counts for this tag are compared with a baseline, so blocks that were already live do not
    // upset the test. The Dpsh count has no baseline and must come back to exactly zero.
    const size_t before = plat::PoolLiveBlocks(dmin);
    void *a = EngAllocMem(FL_ZERO_MEMORY, 4000, dmin);
    void *b = EngAllocMem(0, 16, dmin);
    void *c = EngAllocMem(FL_ZERO_MEMORY, 8, dpsh);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(all_zero(a, 4000));
    EXPECT_EQ(plat::PoolLiveBlocks(dmin), before + 2);
    // The two requests add up to 4000 + 16 = 4016 bytes. The check is a lower bound because other
    // live blocks with the tag would count too.
    EXPECT_GE(plat::PoolLiveBytes(dmin), 4016u);
    EngFreeMem(a);
    EngFreeMem(b);
    EngFreeMem(c);
    EXPECT_EQ(plat::PoolLiveBlocks(dmin), before);
    EXPECT_EQ(plat::PoolLiveBlocks(dpsh), 0u);
}

TEST(Pool, RefusesForeignPointersAndHugeRequests) {
    int local = 0;
    // The last error is cleared first so that the value read below must come from the refused
    // free.
    SetLastError(0);
    EngFreeMem(&local);  // not a pool block: refused, nothing touched
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EngFreeMem(nullptr);
    // This size is 16 bytes short of 4 GiB, so adding a block header in 32-bit arithmetic could
    // wrap round to a tiny allocation. The request has to fail instead.
    EXPECT_EQ(EngAllocMem(0, 0xFFFFFFF0u, plat::PoolTag("Dpsm")), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // A block freed twice: the second free is refused.
    void *p = EngAllocMem(0, 32, plat::PoolTag("Dcdh"));
    EngFreeMem(p);
    SetLastError(0);
    EngFreeMem(p);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(plat::PoolLiveBlocks(plat::PoolTag("Dcdh")), 0u);
}

TEST(Global, FixedBlockIsItsOwnHandle) {
    HGLOBAL h = GlobalAlloc(GPTR, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(all_zero(h, 100));
    // For a fixed block the handle is the address itself, so locking it and looking up its handle
    // both give back the same value.
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_EQ(GlobalHandle(h), h);
    EXPECT_EQ(GlobalSize(h), 100u);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(Global, MoveableHandleIsDistinctAndCountsLocks) {
    const size_t live = plat::GlobalLiveBlocks();
    HGLOBAL h = GlobalAlloc(GHND, 742);
    ASSERT_NE(h, nullptr);
    // The handle fits the 4-byte handle fields of the settings records.
    EXPECT_LE(reinterpret_cast<uintptr_t>(h), 0xffffffffu);
    auto *p = static_cast<unsigned char *>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void *>(p), h);
    EXPECT_TRUE(all_zero(p, 742));
    EXPECT_EQ(GlobalHandle(p), h);
    EXPECT_EQ(GlobalLock(h), p);  // second lock, same address
    // Two locks make the count 2. The first unlock leaves 1 and returns TRUE, the second reaches 0
    // and returns FALSE with NO_ERROR, and the third returns FALSE with ERROR_NOT_LOCKED. FALSE
    // alone therefore does not mean failure; the last error tells the two apart.
    EXPECT_TRUE(GlobalUnlock(h));  // still locked once
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_FALSE(GlobalUnlock(h));  // not locked any more
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(plat::GlobalLiveBlocks(), live + 1);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(plat::GlobalLiveBlocks(), live);
}

TEST(Global, ReAllocGrowsZeroedAndKeepsBytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    memcpy(GlobalLock(h), "abcd", 4);
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, 256, GMEM_ZEROINIT), h);  // unlocked: may move, same handle
    auto *p = static_cast<char *>(GlobalLock(h));
    EXPECT_EQ(memcmp(p, "abcd", 4), 0);
    // Growing from 4 to 256 bytes adds 252, and GMEM_ZEROINIT has to clear exactly that new tail.
    EXPECT_TRUE(all_zero(p + 4, 252));
    EXPECT_EQ(GlobalSize(h), 256u);
    GlobalUnlock(h);
    GlobalFree(h);

    // A fixed block moves only when GMEM_MOVEABLE allows it.
    HGLOBAL f = GlobalAlloc(GMEM_FIXED, 8);
    EXPECT_EQ(GlobalReAlloc(f, 4, 0), f);  // shrinking stays in place
    // A refused growth must leave the old block valid, because f is passed to GlobalReAlloc again
    // below.
    EXPECT_EQ(GlobalReAlloc(f, 1 << 20, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // The handle of a fixed block is its address, so a move changes the handle. From here on only
    // g may be used and freed.
    HGLOBAL g = GlobalReAlloc(f, 1 << 20, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GlobalSize(g), size_t(1) << 20);
    EXPECT_EQ(GlobalFree(g), nullptr);
}

TEST(Global, BadHandlesFailWithoutHarm) {
    int local = 0;
    HGLOBAL h = GlobalAlloc(GHND, 16);
    void *p = GlobalLock(h);
    // The bad handles are a stack address, the locked address of a live moveable block, which is
    // not its handle, and two invented numbers, one even and one odd.
    struct Case {
        HGLOBAL handle;
    } cases[] = {{&local}, {p}, {reinterpret_cast<HGLOBAL>(0x12345676)}, {reinterpret_cast<HGLOBAL>(uintptr_t(1))}};
    for (const Case &c : cases) {
        SetLastError(0);
        // GlobalFree reports failure by returning the handle it was given, and success by
        // returning null.
        EXPECT_EQ(GlobalFree(c.handle), c.handle);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GlobalSize(c.handle), 0u);
        EXPECT_EQ(LocalLock(c.handle), nullptr);
        EXPECT_EQ(GlobalReAlloc(c.handle, 8, 0), nullptr);
    }
    EXPECT_EQ(GlobalFree(h), nullptr);  // a locked block is freed all the same
    // The stale handle and its old address are refused now.
    SetLastError(0);
    // Nothing is allocated between the two frees, so the old handle value cannot have been given
    // to a new block.
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalHandle(p), nullptr);
}

TEST(Local, SharesTheGlobalRules) {
    HLOCAL h = LocalAlloc(LHND, 10);
    auto *p = static_cast<unsigned char *>(LocalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void *>(p), h);
    EXPECT_TRUE(all_zero(p, 10));
    EXPECT_EQ(LocalHandle(p), h);
    // One lock was taken, so this unlock brings the count to 0 and returns FALSE. The block is
    // then free to move when it grows, while its handle stays the same.
    EXPECT_FALSE(LocalUnlock(h));
    EXPECT_EQ(LocalReAlloc(h, 20, LMEM_ZEROINIT), h);
    EXPECT_EQ(LocalSize(h), 20u);
    EXPECT_EQ(LocalFree(h), nullptr);
    HLOCAL f = LocalAlloc(LPTR, 3);
    EXPECT_EQ(LocalLock(f), f);
    EXPECT_EQ(LocalFree(f), nullptr);
}

TEST(Virtual, ReserveCommitDecommitRelease) {
    const size_t region = 0x400000;
    auto *base = static_cast<unsigned char *>(VirtualAlloc(nullptr, region, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    // Committing starts one 4096-byte step into the reservation and covers offsets 4096 to 12287.
    // The writes below touch the first and last byte of that range.
    ASSERT_EQ(VirtualAlloc(base + 4096, 8192, MEM_COMMIT, PAGE_READWRITE), base + 4096);
    base[4096] = 1;
    base[4096 + 8191] = 2;
    // Committing again keeps the bytes.
    ASSERT_EQ(VirtualAlloc(base + 4096, 4096, MEM_COMMIT, PAGE_READWRITE), base + 4096);
    EXPECT_EQ(base[4096], 1);
    // Decommitted pages come back zeroed.
    EXPECT_TRUE(VirtualFree(base + 4096, 4096, MEM_DECOMMIT));
    ASSERT_NE(VirtualAlloc(base + 4096, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(base[4096], 0);
    // Only offsets 4096 to 8191 were decommitted, so the byte at 12287 keeps its value.
    EXPECT_EQ(base[4096 + 8191], 2);
    // Outside the reservation, and release by anything but its base.
    EXPECT_EQ(VirtualAlloc(base + region, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_FALSE(VirtualFree(base + 4096, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A release takes size 0 and the base address, and gives up the whole reservation. Afterwards
    // the base is unknown, so a second release fails.
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
}

}  // namespace
