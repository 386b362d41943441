// The UI core's private heap: 4 MB reservations of address space,
// committed 64 KB at a time, page by page, under one critical section.

#include <cstring>

#include "plat/memory.h"
#include "plat/sync.h"
#include "privheap.h"

namespace uicore {
namespace {

ph::Heap g_heap;
CRITICAL_SECTION g_heap_cs;
bool g_started = false;

}  // namespace

BOOL HeapStart() {
    if (g_started) return TRUE;
    InitializeCriticalSection(&g_heap_cs);
    ph::heap_init(&g_heap, ph::UserHeapConfig(&g_heap_cs));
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
