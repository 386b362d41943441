#include "privheap.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace ph {
namespace {

// Tag word: bit 0 in use, bits 4-39 the block size, bits 40-63 a check
// value over the block's address, size and the heap's cookie.
constexpr uint64_t kInUse = 1;
constexpr uint64_t kSizeMask = 0x000000fffffffff0ull;
constexpr int kCheckShift = 40;
// Fence and end words: in use, size 0.
constexpr uint64_t kFence = kInUse;

inline size_t round_up(size_t v, size_t step) { return (v + step - 1) / step * step; }

inline uint64_t tag_check(const Heap *h, const uint8_t *blk, uint64_t size) {
    uint64_t x = (reinterpret_cast<uintptr_t>(blk) ^ (size << 20) ^ h->cookie) * 0x9e3779b97f4a7c15ull;
    return x >> kCheckShift;
}

inline uint64_t make_tag(const Heap *h, const uint8_t *blk, size_t size, bool in_use) {
    return (tag_check(h, blk, size) << kCheckShift) | size | (in_use ? kInUse : 0);
}

inline size_t tag_size(uint64_t tag) { return static_cast<size_t>(tag & kSizeMask); }
inline bool tag_in_use(uint64_t tag) { return tag & kInUse; }

inline uint64_t &header(uint8_t *blk) { return *reinterpret_cast<uint64_t *>(blk); }
inline uint64_t &footer(uint8_t *blk, size_t size) { return *reinterpret_cast<uint64_t *>(blk + size - 8); }
inline FreeNode *node(uint8_t *blk) { return reinterpret_cast<FreeNode *>(blk); }
inline uint8_t *bytes(FreeNode *n) { return reinterpret_cast<uint8_t *>(n); }

inline void set_tags(Heap *h, uint8_t *blk, size_t size, bool in_use) {
    uint64_t t = make_tag(h, blk, size, in_use);
    header(blk) = t;
    footer(blk, size) = t;
}

// A held lock for the length of one operation.
struct Held {
    Heap *h;
    explicit Held(Heap *heap) : h(heap) {
        if (h->cfg.lock.acquire) h->cfg.lock.acquire(h->cfg.lock.ctx);
    }
    ~Held() {
        if (h->cfg.lock.release) h->cfg.lock.release(h->cfg.lock.ctx);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

// ---- free list ----

void link_after(FreeNode *at, FreeNode *n) {
    n->prev = at;
    n->next = at->next;
    at->next->prev = n;
    at->next = n;
}

// Unlinks n; a rover that pointed at it moves on to its successor.
void unlink(Heap *h, FreeNode *n) {
    if (h->rover == n) h->rover = n->next;
    n->prev->next = n->next;
    n->next->prev = n->prev;
}

// ---- validation ----

const Region *region_of(const Heap *h, const uint8_t *p) {
    for (int i = h->nregions - 1; i >= 0; --i) {
        const Region &r = h->regions[i];
        if (p >= r.start && p < r.start + r.size) return &r;
    }
    return nullptr;
}

// The header of the block in use whose data starts at p, or NULL when p
// is not such a block.  *kind tells why not.
uint8_t *valid_block(Heap *h, const void *p, Report *kind) {
    *kind = Report::ForeignPointer;
    auto *data = static_cast<const uint8_t *>(p);
    if (reinterpret_cast<uintptr_t>(data) % kAlign) return nullptr;
    const Region *r = region_of(h, data);
    if (!r || data < r->start + 16) return nullptr;
    uint8_t *blk = const_cast<uint8_t *>(data) - 8;
    uint64_t tag = header(blk);
    size_t size = tag_size(tag);
    if (size < kMinBlock || static_cast<size_t>(r->start + r->size - 8 - blk) < size) return nullptr;
    if ((tag >> kCheckShift) != tag_check(h, blk, size) || footer(blk, size) != tag) return nullptr;
    if (!tag_in_use(tag)) {
        *kind = Report::DoubleFree;
        return nullptr;
    }
    return blk;
}

// A checking heap without a hook of its own tells the developer on
// standard error.
void report(Heap *h, Report kind, const void *p, size_t size) {
    if (!h->cfg.check) return;
    if (h->cfg.report) {
        h->cfg.report(h->cfg.report_ctx, kind, p, size);
        return;
    }
    static const char *const what[] = {"", "double free of", "free of foreign pointer", "leaked block"};
    std::fprintf(stderr, "private heap %p: %s %p (%zu bytes)\n", static_cast<void *>(h),
                 what[static_cast<int>(kind)], p, size);
}

void refuse(Heap *h, const void *p, Report kind) {
    ++h->bad_frees;
    report(h, kind, p, 0);
}

// ---- core operations, lock held ----

// Frees the block at blk (in use, `size` bytes) and merges it with free
// neighbours.  A block that did not merge with its predecessor goes to
// the front of the list, where the next walk from the anchor meets it.
void release_block(Heap *h, uint8_t *blk, size_t size) {
    uint8_t *start = blk;
    size_t total = size;
    bool merged_prev = false;
    uint64_t before = *reinterpret_cast<uint64_t *>(blk - 8);
    if (!tag_in_use(before)) {
        size_t psize = tag_size(before);
        start = blk - psize;
        total += psize;
        merged_prev = true;
        *reinterpret_cast<uint64_t *>(blk - 8) = 0;  // no stale tags inside a free block
        header(blk) = 0;
    }
    uint8_t *next = blk + size;
    uint64_t after = header(next);
    if (!tag_in_use(after)) {
        size_t nsize = tag_size(after);
        unlink(h, node(next));
        total += nsize;
        footer(blk, size) = 0;
        header(next) = 0;
    }
    set_tags(h, start, total, false);
    if (!merged_prev) link_after(&h->anchor, node(start));
}

// Marks a free or fresh range as a block in use and frees it, so that it
// joins its free neighbours.
void add_free(Heap *h, uint8_t *blk, size_t size) {
    set_tags(h, blk, size, true);
    release_block(h, blk, size);
}

// Gives [addr, addr + len) to the heap.  Memory that continues a region
// extends it (its end word becomes the new block's header); other memory
// starts a region with a fence word in front.
bool add_memory(Heap *h, uint8_t *addr, size_t len) {
    for (int i = h->nregions - 1; i >= 0; --i) {
        Region &r = h->regions[i];
        if (r.start + r.size == addr) {
            if (len < kMinBlock) return false;
            uint8_t *blk = addr - 8;
            header(addr + len - 8) = kFence;
            r.size += len;
            add_free(h, blk, len);
            return true;
        }
    }
    if (len < kMinBlock + 16 || h->nregions == kMaxRegions) return false;
    h->regions[h->nregions++] = Region{addr, len};
    *reinterpret_cast<uint64_t *>(addr) = kFence;
    header(addr + len - 8) = kFence;
    add_free(h, addr + 8, len - 16);
    return true;
}

bool commit(Heap *h, uint8_t *addr, size_t len) {
    return !h->cfg.source.commit || h->cfg.source.commit(h->cfg.source.ctx, addr, len);
}

// Grows the heap so that a block of `need` bytes fits: first the rest of
// the newest reservation, then a new reservation for the whole request.
bool grow(Heap *h, size_t need) {
    size_t want = round_up(need + 16, h->cfg.grow_step);  // room for a new region's fence words
    size_t taken = 0;
    if (h->cur_end < h->res_end) {
        size_t room = static_cast<size_t>(h->res_end - h->cur_end);
        size_t len = room < want ? room : want;
        if (commit(h, h->cur_end, len) && add_memory(h, h->cur_end, len)) {
            h->cur_end += len;
            taken = len;
            if (taken >= want) return true;
        }
    }
    if (h->nchunks == kMaxChunks || !h->cfg.source.reserve) return false;
    size_t rsize = round_up(want, h->cfg.reserve_step);
    auto *base = static_cast<uint8_t *>(h->cfg.source.reserve(h->cfg.source.ctx, rsize));
    if (!base) return false;
    if (reinterpret_cast<uintptr_t>(base) % kAlign) {
        if (h->cfg.source.release) h->cfg.source.release(h->cfg.source.ctx, base, rsize);
        return false;
    }
    // A reservation that continues the newest one needs only what the
    // first step did not cover.
    size_t len = want;
    if (base == h->res_end && h->cur_end == h->res_end && taken) {
        len = want - taken;
        if (len < kMinBlock) len = kMinBlock;
    }
    if (!commit(h, base, len) || !add_memory(h, base, len)) {
        if (h->cfg.source.release) h->cfg.source.release(h->cfg.source.ctx, base, rsize);
        return false;
    }
    h->chunks[h->nchunks++] = Chunk{base, rsize};
    h->cur_end = base + len;
    h->res_end = base + rsize;
    return true;
}

FreeNode *find(Heap *h, size_t need) {
    FreeNode *best = nullptr;
    size_t best_size = 0;
    FreeNode *n = h->rover;
    do {
        size_t b = tag_size(n->tag);
        if (b >= need) {
            if (b - need < h->cfg.close_fit) return n;
            if (!best || b < best_size) {
                best = n;
                best_size = b;
            }
        }
        n = n->next;
    } while (n != h->rover);
    return best;
}

// Takes `need` bytes of the free block n.  With 32 bytes or more to
// spare the front becomes the block and the rest stays in the list in
// n's place as the new rover; otherwise the whole block is taken.
uint8_t *take(Heap *h, FreeNode *n, size_t need) {
    uint8_t *blk = bytes(n);
    size_t b = tag_size(n->tag);
    if (b - need >= kMinBlock) {
        FreeNode *rest = node(blk + need);
        FreeNode *prev = n->prev, *next = n->next;
        set_tags(h, bytes(rest), b - need, false);
        rest->prev = prev;
        rest->next = next;
        prev->next = rest;
        next->prev = rest;
        h->rover = rest;
        set_tags(h, blk, need, true);
    } else {
        unlink(h, n);
        set_tags(h, blk, b, true);
    }
    ++h->live_blocks;
    return blk;
}

uint8_t *alloc_block(Heap *h, size_t need) {
    FreeNode *n = find(h, need);
    if (!n) {
        if (!grow(h, need)) return nullptr;
        n = find(h, need);
        if (!n) return nullptr;
    }
    return take(h, n, need);
}

// Cuts a block in use down to `need` bytes when 32 or more would be left
// over; the rest is freed and joins a free block after it.
void shrink(Heap *h, uint8_t *blk, size_t size, size_t need) {
    if (size - need < kMinBlock) return;
    set_tags(h, blk, need, true);
    add_free(h, blk + need, size - need);
}

uint64_t make_cookie(const Heap *h) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t x = reinterpret_cast<uintptr_t>(h) ^ (static_cast<uint64_t>(ts.tv_nsec) << 17) ^
                 static_cast<uint64_t>(ts.tv_sec);
    x ^= x >> 31;
    x *= 0xbf58476d1ce4e5b9ull;
    return x ^ (x >> 29);
}

}  // namespace

void heap_init(Heap *h, const Config &cfg) {
    std::memset(static_cast<void *>(h), 0, sizeof *h);
    h->cfg = cfg;
    if (h->cfg.grow_step < kAlign) h->cfg.grow_step = kAlign;
    h->cfg.grow_step = round_up(h->cfg.grow_step, kAlign);
    if (h->cfg.reserve_step < h->cfg.grow_step) h->cfg.reserve_step = h->cfg.grow_step;
    if (h->cfg.close_fit < kAlign) h->cfg.close_fit = kAlign;
    h->anchor.tag = 0;
    h->anchor.prev = h->anchor.next = &h->anchor;
    h->rover = &h->anchor;
    h->cookie = make_cookie(h);
    h->ready = true;
}

void heap_destroy(Heap *h) {
    if (!h->ready) return;
    {
        Held held(h);
        h->leaks = 0;
        if (h->cfg.check) {
            for (int i = 0; i < h->nregions; ++i) {
                const Region &r = h->regions[i];
                uint8_t *end = r.start + r.size - 8;
                for (uint8_t *blk = r.start + 8; blk < end;) {
                    uint64_t tag = header(blk);
                    size_t size = tag_size(tag);
                    if (size == 0) break;
                    if (tag_in_use(tag)) {
                        ++h->leaks;
                        report(h, Report::Leak, blk + 8, size - 16);
                    }
                    blk += size;
                }
            }
        }
        for (int i = h->nchunks - 1; i >= 0; --i) {
            if (h->cfg.source.release) h->cfg.source.release(h->cfg.source.ctx, h->chunks[i].base, h->chunks[i].size);
        }
        h->nchunks = 0;
        h->nregions = 0;
        h->anchor.prev = h->anchor.next = &h->anchor;
        h->rover = &h->anchor;
        h->cur_end = h->res_end = nullptr;
        h->live_blocks = 0;
        h->ready = false;
    }
}

void *heap_alloc(Heap *h, size_t size) {
    size_t need = block_size_for(size);
    if (!need || !h->ready) return nullptr;
    Held held(h);
    uint8_t *blk = alloc_block(h, need);
    return blk ? blk + 8 : nullptr;
}

void heap_free(Heap *h, void *block) {
    if (!block || !h->ready) return;
    Held held(h);
    Report kind;
    uint8_t *blk = valid_block(h, block, &kind);
    if (!blk) {
        refuse(h, block, kind);
        return;
    }
    --h->live_blocks;
    release_block(h, blk, tag_size(header(blk)));
}

void *heap_realloc(Heap *h, void *block, size_t size) {
    if (!h->ready) return nullptr;
    if (!block) return heap_alloc(h, size);
    if (size == 0) {
        heap_free(h, block);
        return nullptr;
    }
    Held held(h);
    Report kind;
    uint8_t *blk = valid_block(h, block, &kind);
    if (!blk) {
        refuse(h, block, kind);
        return nullptr;
    }
    size_t need = block_size_for(size);
    if (!need) return nullptr;
    size_t cur = tag_size(header(blk));
    if (need <= cur) {
        shrink(h, blk, cur, need);
        return block;
    }
    // Grow in place into a free block that follows.
    uint8_t *next = blk + cur;
    uint64_t after = header(next);
    if (!tag_in_use(after) && cur + tag_size(after) >= need) {
        size_t total = cur + tag_size(after);
        unlink(h, node(next));
        header(next) = 0;
        footer(blk, cur) = 0;
        set_tags(h, blk, total, true);
        shrink(h, blk, total, need);
        return block;
    }
    // Move down into a free block before it (with a free block after it
    // too, when that makes room).
    uint64_t before = *reinterpret_cast<uint64_t *>(blk - 8);
    if (!tag_in_use(before)) {
        size_t psize = tag_size(before);
        size_t nsize = tag_in_use(after) ? 0 : tag_size(after);
        if (psize + cur + nsize >= need) {
            uint8_t *start = blk - psize;
            unlink(h, node(start));
            if (nsize) {
                unlink(h, node(next));
                header(next) = 0;
            }
            // The old boundaries vanish: clear their tags so that the old
            // pointer can never pass for a block again.
            *reinterpret_cast<uint64_t *>(blk - 8) = 0;
            header(blk) = 0;
            footer(blk, cur) = 0;
            std::memmove(start + 8, blk + 8, cur - 16);
            size_t total = psize + cur + nsize;
            set_tags(h, start, total, true);
            shrink(h, start, total, need);
            return start + 8;
        }
    }
    uint8_t *nb = alloc_block(h, need);
    if (!nb) return nullptr;
    std::memcpy(nb + 8, blk + 8, cur - 16);
    --h->live_blocks;
    release_block(h, blk, cur);
    return nb + 8;
}

void heap_trim(Heap *h) {
    if (!h->ready) return;
    Held held(h);
    const size_t step = h->cfg.grow_step;
    while (h->nregions) {
        Region &r = h->regions[h->nregions - 1];
        uint8_t *end = r.start + r.size;
        if (reinterpret_cast<uintptr_t>(end) % step) break;
        uint64_t last = *reinterpret_cast<uint64_t *>(end - 16);  // footer of the last block
        if (tag_in_use(last)) break;
        uint8_t *blk = end - 8 - tag_size(last);
        uint8_t *cut = reinterpret_cast<uint8_t *>(round_up(reinterpret_cast<uintptr_t>(blk + 8), step));
        if (cut >= end || static_cast<size_t>(cut - r.start) <= step) break;
        size_t keep = static_cast<size_t>(cut - 8 - blk);
        if (keep >= kMinBlock) {
            set_tags(h, blk, keep, false);  // stays in the list where it was
        } else {
            unlink(h, node(blk));
            header(blk) = 0;
            if (keep) {
                // Too small for a block of its own: it joins the block
                // before, which is in use (free blocks never touch).
                uint64_t before = *reinterpret_cast<uint64_t *>(blk - 8);
                size_t psize = tag_size(before);
                *reinterpret_cast<uint64_t *>(blk - 8) = 0;
                set_tags(h, blk - psize, psize + keep, true);
            }
        }
        header(cut - 8) = kFence;
        r.size = static_cast<size_t>(cut - r.start);
        if (h->cur_end > cut && h->cur_end <= end) h->cur_end = cut;
    }
}

size_t heap_block_size(Heap *h, const void *block) {
    if (!block || !h->ready) return 0;
    Held held(h);
    Report kind;
    uint8_t *blk = valid_block(h, block, &kind);
    return blk ? tag_size(header(blk)) - 16 : 0;
}

void heap_set_report(Heap *h, bool check, ReportFn report, void *ctx) {
    Held held(h);
    h->cfg.check = check;
    h->cfg.report = report;
    h->cfg.report_ctx = ctx;
}

void heap_stats(Heap *h, Stats *out) {
    Held held(h);
    *out = Stats{};
    out->live_blocks = h->live_blocks;
    out->bad_frees = h->bad_frees;
    out->leaks = h->leaks;
    out->regions = h->nregions;
    out->chunks = h->nchunks;
    for (int i = 0; i < h->nchunks; ++i) out->reserved += h->chunks[i].size;
    for (int i = 0; i < h->nregions; ++i) out->heap_bytes += h->regions[i].size;
}

bool heap_verify(Heap *h) {
    if (!h->ready) return true;
    Held held(h);
    size_t free_blocks = 0, used_blocks = 0;
    for (int i = 0; i < h->nregions; ++i) {
        const Region &r = h->regions[i];
        if (reinterpret_cast<uintptr_t>(r.start) % kAlign || r.size % kAlign) return false;
        if (*reinterpret_cast<uint64_t *>(r.start) != kFence) return false;
        uint8_t *end = r.start + r.size - 8;
        if (header(end) != kFence) return false;
        bool prev_free = false;
        uint8_t *blk = r.start + 8;
        while (blk < end) {
            uint64_t tag = header(blk);
            size_t size = tag_size(tag);
            if (size < kMinBlock || size % kAlign || size > static_cast<size_t>(end - blk)) return false;
            if ((tag >> kCheckShift) != tag_check(h, blk, size) || footer(blk, size) != tag) return false;
            bool is_free = !tag_in_use(tag);
            if (is_free && prev_free) return false;
            prev_free = is_free;
            if (is_free) {
                ++free_blocks;
            } else {
                ++used_blocks;
            }
            blk += size;
        }
        if (blk != end) return false;
    }
    size_t listed = 0;
    bool rover_seen = h->rover == &h->anchor;
    for (FreeNode *n = h->anchor.next; n != &h->anchor; n = n->next) {
        if (n->next->prev != n || tag_in_use(n->tag) || ++listed > free_blocks) return false;
        if (!region_of(h, bytes(n))) return false;
        if (n == h->rover) rover_seen = true;
    }
    return listed == free_blocks && used_blocks == h->live_blocks && rover_seen;
}

}  // namespace ph
