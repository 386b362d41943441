// The tracked-handle map: global memory blocks and libraries that the UI
// core hands out or loads, so that whatever is still entered when the
// library detaches is released.

#include "plat/memory.h"
#include "plat/module.h"
#include "plat/sync.h"
#include "privheap.h"

namespace uicore {
namespace {

constexpr DWORD kBuckets = 17;
constexpr int kEntriesPerBlock = 10;

enum Kind : DWORD { KIND_HEAP = 1, KIND_GLOBAL = 3, KIND_LIBRARY = 4 };

struct Entry {
    Entry *next;  // in the bucket, or in the free list
    DWORD bucket;
    DWORD kind;
    uintptr_t handle;
};

// Entries come from the private heap ten at a time.
struct EntryBlock {
    EntryBlock *next;
    Entry entries[kEntriesPerBlock];
};

struct Map {
    Entry **buckets;  // made on first insertion
    Entry *free_entries;
    EntryBlock *blocks;
    size_t count;
};

Map g_map;
CRITICAL_SECTION g_map_cs;
bool g_map_started = false;

// The handle's 32 bits (a wider value folded into 32) hashed as the
// system's map did: (low 16 bits of (h >> 16) XOR h) modulo 17.
DWORD bucket_of(uintptr_t handle) {
    uint32_t h = static_cast<uint32_t>(handle ^ (static_cast<uint64_t>(handle) >> 32));
    return ((h >> 16) ^ h) % 0x10000 % kBuckets;
}

Entry *new_entry() {
    if (!g_map.free_entries) {
        auto *b = static_cast<EntryBlock *>(MemAlloc(sizeof(EntryBlock)));
        if (!b) return nullptr;
        b->next = g_map.blocks;
        g_map.blocks = b;
        for (int i = kEntriesPerBlock - 1; i >= 0; --i) {
            b->entries[i].next = g_map.free_entries;
            g_map.free_entries = &b->entries[i];
        }
    }
    Entry *e = g_map.free_entries;
    g_map.free_entries = e->next;
    return e;
}

// Takes the entry of `handle` out of the map; NULL when not entered.
// The caller puts the entry back on the free list after using it.
Entry *remove(uintptr_t handle) {
    if (!g_map.buckets) return nullptr;
    for (Entry **link = &g_map.buckets[bucket_of(handle)]; *link; link = &(*link)->next) {
        Entry *e = *link;
        if (e->handle == handle) {
            *link = e->next;
            --g_map.count;
            return e;
        }
    }
    return nullptr;
}

void release_kind(DWORD kind, uintptr_t handle) {
    switch (kind) {
    case KIND_HEAP:
        MemFree(reinterpret_cast<void *>(handle));
        break;
    case KIND_GLOBAL:
        GlobalUnlock(reinterpret_cast<HGLOBAL>(handle));
        GlobalFree(reinterpret_cast<HGLOBAL>(handle));
        break;
    case KIND_LIBRARY:
        FreeLibrary(reinterpret_cast<HMODULE>(handle));
        break;
    default:
        break;
    }
}

struct MapLock {
    MapLock() { EnterCriticalSection(&g_map_cs); }
    ~MapLock() { LeaveCriticalSection(&g_map_cs); }
    MapLock(const MapLock &) = delete;
    MapLock &operator=(const MapLock &) = delete;
};

}  // namespace

void HandleMapStart() {
    if (g_map_started) return;
    InitializeCriticalSection(&g_map_cs);
    g_map = Map{};
    g_map_started = true;
}

void HandleMapEnd() {
    if (!g_map_started) return;
    g_map_started = false;
    DeleteCriticalSection(&g_map_cs);
}

BOOL TrackHandle(DWORD type, HANDLE handle) {
    if (!handle || !g_map_started) return FALSE;
    auto h = reinterpret_cast<uintptr_t>(handle);
    MapLock lock;
    if (!g_map.buckets) {
        g_map.buckets = static_cast<Entry **>(MemAlloc(kBuckets * sizeof(Entry *)));
        if (!g_map.buckets) return FALSE;
    }
    DWORD b = bucket_of(h);
    for (Entry *e = g_map.buckets[b]; e; e = e->next) {
        if (e->handle == h) return FALSE;
    }
    Entry *e = new_entry();
    if (!e) return FALSE;
    e->bucket = b;
    e->kind = type == TRACK_GLOBAL ? KIND_GLOBAL : KIND_LIBRARY;
    e->handle = h;
    e->next = g_map.buckets[b];
    g_map.buckets[b] = e;
    ++g_map.count;
    return TRUE;
}

BOOL ReleaseHandle(DWORD type, HANDLE handle, BOOL free) {
    if (!handle || !g_map_started) return FALSE;
    auto h = reinterpret_cast<uintptr_t>(handle);
    {
        MapLock lock;
        Entry *e = remove(h);
        if (!e) return FALSE;
        e->next = g_map.free_entries;
        g_map.free_entries = e;
    }
    // Freed outside the lock: a library's detach may use the map itself.
    if (free) {
        if (type == TRACK_GLOBAL) {
            release_kind(KIND_GLOBAL, h);
        } else if (type == TRACK_LIBRARY) {
            release_kind(KIND_LIBRARY, h);
        }
    }
    return TRUE;
}

void *GlobalAllocTracked(UINT flags, SIZE_T size) {
    HGLOBAL g = GlobalAlloc(flags, size);
    if (!g) return nullptr;
    if (!TrackHandle(TRACK_GLOBAL, g)) {
        GlobalFree(g);
        return nullptr;
    }
    void *p = GlobalLock(g);
    if (!p) ReleaseHandle(TRACK_GLOBAL, g, TRUE);
    return p;
}

BOOL GlobalFreeTracked(void *pointer) {
    if (!pointer) return FALSE;
    HGLOBAL g = GlobalHandle(pointer);
    return g ? ReleaseHandle(TRACK_GLOBAL, g, TRUE) : FALSE;
}

void ReleaseAllHandles() {
    if (!g_map_started) return;
    // Take the whole map out under the lock, then release outside it.
    Map taken;
    {
        MapLock lock;
        taken = g_map;
        g_map = Map{};
    }
    if (taken.buckets) {
        for (DWORD b = 0; b < kBuckets; ++b) {
            for (Entry *e = taken.buckets[b]; e; e = e->next) release_kind(e->kind, e->handle);
        }
        MemFree(taken.buckets);
    }
    while (taken.blocks) {
        EntryBlock *next = taken.blocks->next;
        MemFree(taken.blocks);
        taken.blocks = next;
    }
}

size_t TrackedHandleCount() {
    if (!g_map_started) return 0;
    MapLock lock;
    return g_map.count;
}

}  // namespace uicore
