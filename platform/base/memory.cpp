// The engine pool, global/local blocks and reserved address space.
//
// Every live block is kept in a table, so a bad pointer or handle given
// to a free, lock or size call is recognised and refused instead of
// corrupting the heap.  The tables are never destroyed: modules may free
// their blocks while the process winds down.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "plat/base.h"
#include "plat/memory.h"

namespace {

// Larger requests are refused outright: no block of the driver comes
// near it, and it keeps a wild size from reaching the allocator.
constexpr size_t kMaxBlock = size_t(1) << 30;

// ---- Engine pool ----

struct PoolBlock {
    // Kept so that EngFreeMem, which is given only the address, can take the block off the right
    // tag's totals.
    ULONG tag;
    size_t size;
};

// Totals of the live blocks of one tag. The entry stays in the table, at zero, after the last
// block is freed.
struct TagCount {
    size_t blocks = 0;
    size_t bytes = 0;
};

struct Pool {
    std::mutex m;
    std::unordered_map<void *, PoolBlock> live;
    std::unordered_map<ULONG, TagCount> tags;
};

// Made on first use; the language runs the initialiser once even when threads race to it.
Pool &pool() {
    static Pool *p = new Pool;
    return *p;
}

// ---- Global and local blocks ----

// A moveable handle: tag 0x6 in the low four bits (block addresses are
// 16-byte aligned, so no address looks like one), the slot in bits 4-23
// and a generation in bits 24-31 that catches stale handles.
constexpr uintptr_t kHandleTag = 0x6;
// Must match the 20 slot bits of a handle: a larger table would spill slot numbers into the
// generation bits.
constexpr uint32_t kMaxSlots = 1u << 20;

// One entry of the handle table. `size` is what the caller asked for and `cap` what the allocation
// holds, so size <= cap. `data` may be null while `used` is true: the block has 0 bytes or was
// discarded. `gen` outlives the block, so the slot's next handle differs from the last.
struct Moveable {
    void *data = nullptr;
    size_t size = 0;
    size_t cap = 0;
    UINT locks = 0;
    uint8_t gen = 0;
    bool used = false;
};

// A fixed block, whose address is its handle; `size` and `cap` mean the same as in Moveable.
struct Fixed {
    size_t size;
    size_t cap;
};

// One mutex guards all four tables. `moveable_data` must follow each change of a slot's `data`, or
// global_handle would give the handle of another block.
struct Heap {
    std::mutex m;
    std::unordered_map<void *, Fixed> fixed;
    std::vector<Moveable> slots;
    std::vector<uint32_t> free_slots;
    std::unordered_map<void *, uint32_t> moveable_data;  // data address -> slot
};

Heap &heap() {
    static Heap *h = new Heap;
    return *h;
}

// Slot 5 with generation 2 gives 0x02000000 | 0x50 | 0x6 = 0x02000056; find_moveable takes the
// same parts out again.
HGLOBAL make_handle(uint32_t slot, uint8_t gen) {
    return reinterpret_cast<HGLOBAL>((uintptr_t(gen) << 24) | (uintptr_t(slot) << 4) | kHandleTag);
}

// The live moveable slot a handle names, or nullptr.
Moveable *find_moveable(Heap &h, HGLOBAL handle) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    // Handles fit in 32 bits, so a larger value is a fixed block's address or a bad one.
    if (v > 0xffffffffu || (v & 0xf) != kHandleTag) return nullptr;
    uint32_t slot = (v >> 4) & (kMaxSlots - 1);
    if (slot >= h.slots.size()) return nullptr;
    Moveable &b = h.slots[slot];
    if (!b.used || b.gen != uint8_t(v >> 24)) return nullptr;
    return &b;
}

// Asks for at least one byte, because malloc(0) may return null and callers take null as failure.
void *alloc_bytes(size_t n, bool zero) {
    if (n > kMaxBlock) return nullptr;
    return zero ? calloc(n ? n : 1, 1) : malloc(n ? n : 1);
}

// Without GMEM_MOVEABLE the result is the block's address, otherwise a table handle. The memory is
// obtained before the lock is taken, so a slow allocation does not hold up other threads.
HGLOBAL global_alloc(UINT flags, size_t bytes) {
    bool zero = flags & GMEM_ZEROINIT;
    Heap &h = heap();
    if (!(flags & GMEM_MOVEABLE)) {
        void *p = alloc_bytes(bytes, zero);
        if (!p) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        std::lock_guard lock(h.m);
        h.fixed[p] = Fixed{bytes, bytes};
        return p;
    }
    // A moveable block of 0 bytes has no data until it is reallocated.
    void *p = nullptr;
    if (bytes) {
        p = alloc_bytes(bytes, zero);
        if (!p) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    std::lock_guard lock(h.m);
    uint32_t slot;
    if (!h.free_slots.empty()) {
        // Reuses the slot freed last; global_free has already raised its generation, so the handle
        // made here differs from the one just retired.
        slot = h.free_slots.back();
        h.free_slots.pop_back();
    } else if (h.slots.size() < kMaxSlots) {
        slot = static_cast<uint32_t>(h.slots.size());
        h.slots.emplace_back();
    } else {
        // The table is full, so the new data has no owner and is released here; `p` may be null,
        // which free ignores.
        free(p);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Moveable &b = h.slots[slot];
    b.data = p;
    b.size = bytes;
    b.cap = bytes;
    b.locks = 0;
    b.used = true;
    if (p) h.moveable_data[p] = slot;
    return make_handle(slot, b.gen);
}

// Returns nullptr on success and the handle itself on failure; a null handle counts as success.
HGLOBAL global_free(HGLOBAL handle) {
    if (!handle) return nullptr;
    Heap &h = heap();
    void *data = nullptr;
    {
        std::lock_guard lock(h.m);
        if (Moveable *b = find_moveable(h, handle)) {
            // A locked block is freed all the same, as the system does.
            data = b->data;
            // The record goes before the memory does. Once freed, the address may be given to
            // another thread, whose new record a later erase would remove.
            if (data) h.moveable_data.erase(data);
            *b = Moveable{nullptr, 0, 0, 0, uint8_t(b->gen + 1), false};
            h.free_slots.push_back(static_cast<uint32_t>(b - h.slots.data()));
        } else if (h.fixed.erase(handle)) {
            data = handle;
        } else {
            SetLastError(ERROR_INVALID_HANDLE);
            return handle;
        }
    }
    free(data);
    return nullptr;
}

// A moveable block's lock count goes up with each successful call, and while it is above zero
// global_realloc moves the data only with GMEM_MOVEABLE. A fixed block is its own pointer and is
// not counted.
void *global_lock(HGLOBAL handle) {
    Heap &h = heap();
    std::lock_guard lock(h.m);
    if (Moveable *b = find_moveable(h, handle)) {
        if (!b->data) return nullptr;
        ++b->locks;
        return b->data;
    }
    if (handle && h.fixed.count(handle)) return handle;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// TRUE means that locks remain. FALSE covers both the last unlock and failure, so callers must
// look at the last error: after two locks, the calls give TRUE, then FALSE with NO_ERROR, then
// FALSE with ERROR_NOT_LOCKED.
BOOL global_unlock(HGLOBAL handle) {
    Heap &h = heap();
    std::lock_guard lock(h.m);
    if (Moveable *b = find_moveable(h, handle)) {
        if (b->locks == 0) {
            SetLastError(ERROR_NOT_LOCKED);
            return FALSE;
        }
        if (--b->locks) return TRUE;
        SetLastError(NO_ERROR);
        return FALSE;
    }
    if (handle && h.fixed.count(handle)) {
        // Fixed blocks keep no lock count.
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

SIZE_T global_size(HGLOBAL handle) {
    Heap &h = heap();
    std::lock_guard lock(h.m);
    // The size last asked for, not the capacity, which can be larger after a shrink.
    if (Moveable *b = find_moveable(h, handle)) return b->size;
    if (handle) {
        auto it = h.fixed.find(handle);
        if (it != h.fixed.end()) return it->second.size;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

// Finds a block only by its exact start address; a pointer into the middle of one is refused.
HGLOBAL global_handle(LPCVOID p) {
    Heap &h = heap();
    std::lock_guard lock(h.m);
    void *key = const_cast<void *>(p);
    auto m = h.moveable_data.find(key);
    if (m != h.moveable_data.end()) return make_handle(m->second, h.slots[m->second].gen);
    if (p && h.fixed.count(key)) return key;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// Grows or shrinks `data` (capacity `cap`, `size` bytes in use) to
// `bytes`.  It moves only when allowed; new bytes are zeroed on request.
// Returns the new address or nullptr with the last error set.
void *resize(void *data, size_t size, size_t &cap, size_t bytes, bool may_move, bool zero) {
    // A shrink keeps the capacity, so a later growth can stay in place. A block of 100 bytes cut
    // to 40 keeps `cap` 100; growing it to 80 with `zero` clears bytes 40 to 79, which may hold
    // old contents.
    if (bytes <= cap && data) {
        if (zero && bytes > size) memset(static_cast<char *>(data) + size, 0, bytes - size);
        return data;
    }
    // realloc cannot promise to stay in place, so growth past the capacity is refused when the
    // block must not move.
    if (!may_move || bytes > kMaxBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // With null `data` this is a plain allocation, as for a moveable block that had no bytes. On
    // failure the old block is untouched and the caller's record still holds.
    void *p = realloc(data, bytes ? bytes : 1);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (zero && bytes > size) memset(static_cast<char *>(p) + size, 0, bytes - size);
    cap = bytes;
    return p;
}

// Runs wholly under the lock, so no other call sees a block whose data has moved but whose record
// has not. On nullptr the old block stays valid.
HGLOBAL global_realloc(HGLOBAL handle, size_t bytes, UINT flags) {
    Heap &h = heap();
    std::lock_guard lock(h.m);
    bool zero = flags & GMEM_ZEROINIT;
    if (Moveable *b = find_moveable(h, handle)) {
        // GMEM_MODIFY asks for new attributes only, so the size is ignored and nothing changes.
        if (flags & GMEM_MODIFY) return handle;
        if (bytes == 0) {
            // Discarded: the handle stays, the data goes.
            if (b->locks) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            if (b->data) h.moveable_data.erase(b->data);
            free(b->data);
            *b = Moveable{nullptr, 0, 0, 0, b->gen, true};
            // The slot stays in use with the same generation, so the handle still resolves and a
            // later call can give it data again.
            return handle;
        }
        // Moving a locked block would leave the pointer from global_lock dangling, so the caller
        // must allow it with GMEM_MOVEABLE.
        bool may_move = b->locks == 0 || (flags & GMEM_MOVEABLE);
        void *old = b->data;
        void *p = resize(old, b->size, b->cap, bytes, may_move, zero);
        if (!p) return nullptr;
        if (p != old) {
            if (old) h.moveable_data.erase(old);
            h.moveable_data[p] = static_cast<uint32_t>(b - h.slots.data());
        }
        b->data = p;
        b->size = bytes;
        return handle;
    }
    auto it = handle ? h.fixed.find(handle) : h.fixed.end();
    if (it == h.fixed.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (flags & GMEM_MODIFY) return handle;
    // A copy, because resize updates `cap` before the table entry is replaced.
    Fixed f = it->second;
    void *p = resize(handle, f.size, f.cap, bytes, flags & GMEM_MOVEABLE, zero);
    if (!p) return nullptr;
    // A fixed block that moves changes its handle, so the caller must go on with the returned one.
    // The old entry is dropped before the lock is released, since another thread may already have
    // been given that address.
    if (p != handle) h.fixed.erase(it);
    h.fixed[p] = Fixed{bytes, f.cap};
    return p;
}

// ---- Reserved address space ----

struct Reservation {
    // A whole number of pages, as rounded by VirtualAlloc.
    size_t size;
};

struct Space {
    std::mutex m;
    std::map<uintptr_t, Reservation> reserved;  // by base address
};

Space &space() {
    static Space *s = new Space;
    return *s;
}

size_t page_size() {
    static const size_t n = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return n;
}

// `ok` is separate from the result because PROT_NONE is also the valid answer for PAGE_NOACCESS.
int protection(DWORD flProtect, bool &ok) {
    ok = true;
    switch (flProtect) {
    case PAGE_NOACCESS: return PROT_NONE;
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE: return PROT_READ | PROT_WRITE;
    default: ok = false; return PROT_NONE;
    }
}

// The reservation holding [a, a + n), or end().
std::map<uintptr_t, Reservation>::iterator holding(Space &s, uintptr_t a, size_t n) {
    // upper_bound gives the first base above `a`, so the entry before it is the only one that can
    // hold `a`.
    auto it = s.reserved.upper_bound(a);
    if (it == s.reserved.begin()) return s.reserved.end();
    --it;
    // Compares by subtraction so that a + n cannot overflow. With base 0x10000 and size 0x4000,
    // `a` 0x12000 leaves 0x2000 bytes: an `n` of 0x2000 fits and 0x3000 does not.
    if (a < it->first || a - it->first > it->second.size || n > it->second.size - (a - it->first))
        return s.reserved.end();
    return it;
}

}  // namespace

extern "C" {

PVOID EngAllocMem(FLONG fl, ULONG cj, ULONG tag) {
    void *p = alloc_bytes(cj, fl & FL_ZERO_MEMORY);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Pool &P = pool();
    std::lock_guard lock(P.m);
    P.live[p] = PoolBlock{tag, cj};
    TagCount &t = P.tags[tag];
    ++t.blocks;
    t.bytes += cj;
    return p;
}

// Null is ignored. An address not in the table, such as one already freed, sets the last error and
// never reaches free.
void EngFreeMem(PVOID pv) {
    if (!pv) return;
    Pool &P = pool();
    {
        std::lock_guard lock(P.m);
        auto it = P.live.find(pv);
        if (it == P.live.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return;
        }
        TagCount &t = P.tags[it->second.tag];
        --t.blocks;
        t.bytes -= it->second.size;
        P.live.erase(it);
    }
    free(pv);
}

// The Global and Local calls share one set of tables, so a block from either family is known to
// the other.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) { return global_alloc(uFlags, dwBytes); }
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) { return global_realloc(hMem, dwBytes, uFlags); }
LPVOID GlobalLock(HGLOBAL hMem) { return global_lock(hMem); }
BOOL GlobalUnlock(HGLOBAL hMem) { return global_unlock(hMem); }
SIZE_T GlobalSize(HGLOBAL hMem) { return global_size(hMem); }
HGLOBAL GlobalFree(HGLOBAL hMem) { return global_free(hMem); }
HGLOBAL GlobalHandle(LPCVOID pMem) { return global_handle(pMem); }

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) { return global_alloc(uFlags, uBytes); }
HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) { return global_realloc(hMem, uBytes, uFlags); }
LPVOID LocalLock(HLOCAL hMem) { return global_lock(hMem); }
BOOL LocalUnlock(HLOCAL hMem) { return global_unlock(hMem); }
SIZE_T LocalSize(HLOCAL hMem) { return global_size(hMem); }
HLOCAL LocalFree(HLOCAL hMem) { return global_free(hMem); }
HLOCAL LocalHandle(LPCVOID pMem) { return global_handle(pMem); }

// Does two jobs: reserves new pages, committed at once if asked, or commits pages inside an
// earlier reservation. Flags other than MEM_RESERVE and MEM_COMMIT are refused.
LPVOID VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect) {
    bool ok;
    int prot = protection(flProtect, ok);
    DWORD kind = flAllocationType & (MEM_RESERVE | MEM_COMMIT);
    if (!ok || !kind || (flAllocationType & ~(MEM_RESERVE | MEM_COMMIT)) || dwSize == 0 || dwSize > (size_t(1) << 40)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t pg = page_size();
    Space &s = space();
    std::lock_guard lock(s.m);
    // A commit without an address has no reservation to work in, so it makes its own.
    if ((kind & MEM_RESERVE) || !lpAddress) {
        if (lpAddress) {
            // Placing a reservation at a chosen address is not offered.
            SetLastError(ERROR_INVALID_ADDRESS);
            return nullptr;
        }
        // Rounds up to whole pages: with 4096-byte pages, 5000 bytes become 8192.
        size_t n = (dwSize + pg - 1) / pg * pg;
        // Pages only reserved get no access, so touching them faults until a commit sets their
        // protection.
        int first = (kind & MEM_COMMIT) ? prot : PROT_NONE;
        void *p = mmap(nullptr, n, first, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        s.reserved[reinterpret_cast<uintptr_t>(p)] = Reservation{n};
        return p;
    }
    // Commit inside a reservation; pages already committed keep their bytes.
    uintptr_t a = reinterpret_cast<uintptr_t>(lpAddress);
    uintptr_t lo = a / pg * pg;
    if (dwSize > UINTPTR_MAX - a - pg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The range grows outward to whole pages. With 0x1000-byte pages, 0x1000 bytes at base +
    // 0x1800 cover base + 0x1000 to base + 0x3000, two pages.
    uintptr_t hi = (a + dwSize + pg - 1) / pg * pg;
    if (holding(s, lo, hi - lo) == s.reserved.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    // Pages committed earlier in this range take the new protection too.
    if (mprotect(reinterpret_cast<void *>(lo), hi - lo, prot) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return reinterpret_cast<void *>(lo);
}

// MEM_RELEASE ends a whole reservation and needs its exact base and a size of 0. MEM_DECOMMIT
// gives back pages but keeps the reservation, so they can be committed again.
BOOL VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType) {
    Space &s = space();
    std::lock_guard lock(s.m);
    uintptr_t a = reinterpret_cast<uintptr_t>(lpAddress);
    if (dwFreeType == MEM_RELEASE) {
        auto it = s.reserved.find(a);
        if (it == s.reserved.end() || dwSize != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        munmap(lpAddress, it->second.size);
        s.reserved.erase(it);
        return TRUE;
    }
    if (dwFreeType != MEM_DECOMMIT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t pg = page_size();
    uintptr_t lo = a / pg * pg;
    // Length 0 only finds the reservation; the size is tested below, once its end is known.
    auto it = holding(s, lo, 0);
    if (it == s.reserved.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    uintptr_t end = it->first + it->second.size;
    uintptr_t hi;
    // Size 0 means everything from the page of the address to the end of the reservation.
    if (dwSize == 0) {
        hi = end;
    } else {
        if (dwSize > end - a) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        hi = (a + dwSize + pg - 1) / pg * pg;
    }
    // Decommitted pages read as zero when committed again.
    void *p = reinterpret_cast<void *>(lo);
    if (madvise(p, hi - lo, MADV_DONTNEED) != 0 || mprotect(p, hi - lo, PROT_NONE) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"

namespace plat {

// Uses find, not the index operator, so that asking about an unknown tag does not add it.
size_t PoolLiveBlocks(ULONG tag) {
    Pool &P = pool();
    std::lock_guard lock(P.m);
    auto it = P.tags.find(tag);
    return it == P.tags.end() ? 0 : it->second.blocks;
}

size_t PoolLiveBytes(ULONG tag) {
    Pool &P = pool();
    std::lock_guard lock(P.m);
    auto it = P.tags.find(tag);
    return it == P.tags.end() ? 0 : it->second.bytes;
}

size_t GlobalLiveBlocks() {
    Heap &h = heap();
    std::lock_guard lock(h.m);
    // Each slot is either in use or in the free list. With 3 fixed blocks, 10 slots and 4 free
    // ones the result is 9; discarded blocks count, as their handles are still live.
    return h.fixed.size() + (h.slots.size() - h.free_slots.size());
}

}  // namespace plat
