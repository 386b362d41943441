// The UI core's private heap: 4 MB reservations of address space,
// committed 64 KB at a time, page by page, under one critical section.

#include <cstring>

#include "plat/memory.h"
#include "plat/sync.h"
#include "privheap.h"

namespace uicore {
namespace {

constexpr size_t kRegionGranule = 0x400000;
constexpr size_t kCommitStep = 0x10000;
constexpr size_t kPage = 4096;

ph::Heap g_heap;
CRITICAL_SECTION g_heap_cs;
bool g_started = false;

void *reserve(void *, size_t size) { return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS); }

// Page by page; a failure gives back what this call committed.
bool commit(void *, void *address, size_t length) {
    auto *p = static_cast<uint8_t *>(address);
    for (size_t done = 0; done < length; done += kPage) {
        if (!VirtualAlloc(p + done, kPage, MEM_COMMIT, PAGE_READWRITE)) {
            if (done) VirtualFree(p, done, MEM_DECOMMIT);
            return false;
        }
    }
    return true;
}

void release(void *, void *base, size_t size) {
    VirtualFree(base, size, MEM_DECOMMIT);
    VirtualFree(base, 0, MEM_RELEASE);
}

void enter(void *cs) { EnterCriticalSection(static_cast<CRITICAL_SECTION *>(cs)); }
void leave(void *cs) { LeaveCriticalSection(static_cast<CRITICAL_SECTION *>(cs)); }

}  // namespace

BOOL HeapStart() {
    if (g_started) return TRUE;
    InitializeCriticalSection(&g_heap_cs);
    ph::Config cfg{};
    cfg.source = ph::Source{reserve, commit, release, nullptr};
    cfg.lock = ph::Lock{enter, leave, &g_heap_cs};
    cfg.grow_step = kCommitStep;
    cfg.reserve_step = kRegionGranule;
    cfg.close_fit = 32;
#ifndef NDEBUG
    cfg.check = true;
#endif
    ph::heap_init(&g_heap, cfg);
    g_started = true;
    return TRUE;
}

void HeapEnd() {
    if (!g_started) return;
    ph::heap_destroy(&g_heap);
    g_started = false;
    DeleteCriticalSection(&g_heap_cs);
}

void *MemAlloc(size_t size) {
    if (!g_started) return nullptr;
    void *p = ph::heap_alloc(&g_heap, size);
    if (p) std::memset(p, 0, size);
    return p;
}

void MemFree(void *block) {
    if (g_started) ph::heap_free(&g_heap, block);
}

ph::Heap *PrivateHeap() { return &g_heap; }

}  // namespace uicore
