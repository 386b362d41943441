/*
 * Binds the shared heap to engine pool memory and guards it with one engine semaphore. The
 * semaphore handle doubles as the started flag: while it is null, allocation answers null, and
 * free and trim do nothing. jfHeapInitialise must therefore come first, and jfHeapDestroy returns
 * the heap to that unstarted state.
 */
#include "recorder_heap.h"

#include "plat/memory.h"
#include "plat/sync.h"

namespace {

constexpr size_t kChunk = 0x20000;
constexpr ULONG kPoolTag = plat::PoolTag("Dcdh");

ph::Heap g_heap;
HSEMAPHORE g_sem = nullptr;

// Pool memory is usable at once: no commit step.
void *reserve(void *, size_t size) {
    // EngAllocMem takes a 32-bit length; unchecked, a request of 0x100000010 bytes would be cut to
    // 0x10.
    if (size > 0xffffffffu) return nullptr;
    return EngAllocMem(0, static_cast<ULONG>(size), kPoolTag);
}

void release(void *, void *base, size_t) { EngFreeMem(base); }

void acquire(void *sem) { EngAcquireSemaphore(static_cast<HSEMAPHORE>(sem)); }
void leave(void *sem) { EngReleaseSemaphore(static_cast<HSEMAPHORE>(sem)); }

}  // namespace

BOOL jfHeapInitialise() {
    if (g_sem) return TRUE;
    HSEMAPHORE sem = EngCreateSemaphore();
    if (!sem) return FALSE;
    ph::Config cfg{};
    cfg.source = ph::Source{reserve, nullptr, release, nullptr};
    cfg.lock = ph::Lock{acquire, leave, sem};
    cfg.grow_step = kChunk;
    cfg.reserve_step = kChunk;
    cfg.close_fit = 16;  // exact fit, else the smallest larger block
#ifndef NDEBUG
    cfg.check = true;
#endif
    ph::heap_init(&g_heap, cfg);
    // Set last, so the started flag is raised only once heap_init has run.
    g_sem = sem;
    return TRUE;
}

void *jfHeapAlloc(size_t size) { return g_sem ? ph::heap_alloc(&g_heap, size) : nullptr; }

void jfHeapFree(void *block) {
    if (g_sem) ph::heap_free(&g_heap, block);
}

void *jfHeapRealloc(void *block, size_t size) { return g_sem ? ph::heap_realloc(&g_heap, block, size) : nullptr; }

void jfHeapTrim() {
    if (g_sem) ph::heap_trim(&g_heap);
}

void jfHeapDestroy() {
    if (!g_sem) return;
    ph::heap_destroy(&g_heap);
    EngDeleteSemaphore(g_sem);
    g_sem = nullptr;
}

ph::Heap *jfPrivateHeap() { return &g_heap; }
