// Semaphores, critical sections and the per-thread last error.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "plat/base.h"
#include "plat/sync.h"

namespace {

// Four threads of 20000 rounds make 80000, the total the counting tests expect when no update is
// lost.
constexpr int kThreads = 4;
constexpr int kRounds = 20000;

// Each round enters twice (the locks are recursive) and does a
// read-modify-write that loses updates unless the lock excludes.
template <class Enter, class Leave>
int hammer(Enter enter, Leave leave) {
    // A plain int, so nothing but the lock passed in keeps the threads from racing on it.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                enter();
                enter();
                int v = counter;
                // Giving up the processor between the read and the write widens the gap in which
                // another thread could read the same value: without exclusion both read 7, both
                // write 8, and one round is lost.
                std::this_thread::yield();
                counter = v + 1;
                // One leave for each enter: after a single leave the thread would still own the
                // lock and the others would wait for ever.
                leave();
                leave();
            }
        });
    // The threads hold references to the locals here, so they must end before the counter is read
    // and the function returns.
    for (auto &th : threads) th.join();
    return counter;
}

TEST(Semaphore, RecursiveAndExclusiveAcrossThreads) {
    HSEMAPHORE sem = EngCreateSemaphore();
    ASSERT_NE(sem, nullptr);
    int n = hammer([&] { EngAcquireSemaphore(sem); }, [&] { EngReleaseSemaphore(sem); });
    EXPECT_EQ(n, kThreads * kRounds);
    // No thread can still be using the semaphore, because hammer has joined them all.
    EngDeleteSemaphore(sem);
}

TEST(CriticalSection, RecursiveAndExclusiveAcrossThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    int n = hammer([&] { EnterCriticalSection(&cs); }, [&] { LeaveCriticalSection(&cs); });
    EXPECT_EQ(n, kThreads * kRounds);
    DeleteCriticalSection(&cs);
}

TEST(Interlocked, CountsAcrossThreads) {
    LONG volatile v = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) InterlockedIncrement(&v);
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(v, kThreads * kRounds);
    EXPECT_EQ(InterlockedDecrement(&v), kThreads * kRounds - 1);
    // Exchange returns the value before the call, 79999, while the decrement above returns the
    // value after it.
    EXPECT_EQ(InterlockedExchange(&v, 5), kThreads * kRounds - 1);
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), 5);  // no swap
    // The comparand matches now, so 9 is stored although the old 5 is returned.
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 5);
    EXPECT_EQ(v, 9);
}

TEST(LastError, BelongsToEachThread) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // Both start at values the checks below reject, so a thread that stored nothing would be
    // noticed.
    DWORD seen_by_thread = 1, after_set = 0;
    std::thread([&] {
        seen_by_thread = GetLastError();
        EngSetLastError(ERROR_CANCELLED);
        after_set = EngGetLastError();
    }).join();
    EXPECT_EQ(seen_by_thread, 0u);
    EXPECT_EQ(after_set, ERROR_CANCELLED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
