// Locks: the engine's semaphores and critical sections, both recursive
// (the owning thread may enter again and must leave as often), and the
// interlocked counters.
#pragma once

#include <pthread.h>

#include "plat/types.h"

// Callers own the storage, as with the system's record: a global or a
// field of a larger record, initialised before use and deleted after.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
    DWORD initialised;  // set by InitializeCriticalSection
};
using LPCRITICAL_SECTION = CRITICAL_SECTION *;
using PCRITICAL_SECTION = CRITICAL_SECTION *;

extern "C" {
// NULL when no semaphore can be made.
HSEMAPHORE EngCreateSemaphore();
void EngAcquireSemaphore(HSEMAPHORE hsem);
void EngReleaseSemaphore(HSEMAPHORE hsem);
void EngDeleteSemaphore(HSEMAPHORE hsem);

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
}

// The new value, as the system's functions return it.
inline LONG InterlockedIncrement(LONG volatile *p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile *p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
// The old value.
inline LONG InterlockedExchange(LONG volatile *p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(LONG volatile *p, LONG v, LONG cmp) {
    __atomic_compare_exchange_n(p, &cmp, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return cmp;
}
