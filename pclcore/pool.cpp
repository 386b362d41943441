// The PDEV's memory pool and the registry of live PDEVs.
#include "core.h"
#include "liveset.h"
#include "plat/base.h"
#include "plat/memory.h"

namespace pcl {
namespace {

constexpr ULONG kTag = plat::PoolTag("Dpsh");

// Each block: the link to the next block, padded so the data stays
// 16-byte aligned.
struct BlockHead {
    BlockHead *next;
    void *pad;
};
static_assert(sizeof(BlockHead) % 16 == 0);

BYTE *DataOf(BlockHead *b) { return reinterpret_cast<BYTE *>(b + 1); }

LivePointerSet &Registry() {
    // Built on first use and shared by all callers in the process.
    static LivePointerSet live;
    return live;
}

void *Allocate(void *pool, size_t bytes, FLONG flags) {
    // With a 16-byte header the largest request is 0x7FFFFFEF bytes, so the sum below cannot wrap
    // or be cut by the ULONG cast.
    if (pool == nullptr || bytes > 0x7FFFFFFF - sizeof(BlockHead))
        return nullptr;
    auto *b = static_cast<BlockHead *>(EngAllocMem(flags, static_cast<ULONG>(bytes + sizeof(BlockHead)), kTag));
    if (b == nullptr)
        return nullptr;
    auto **head = static_cast<BlockHead **>(pool);
    // The pool handle points to the list head itself, so a new block goes in front.
    b->next = *head;
    *head = b;
    return DataOf(b);
}

}  // namespace

void *PoolCreate() { return EngAllocMem(FL_ZERO_MEMORY, sizeof(BlockHead *), kTag); }

void *PoolAlloc(void *pool, size_t bytes) { return Allocate(pool, bytes, FL_ZERO_MEMORY); }

void *PoolAllocRaw(void *pool, size_t bytes) { return Allocate(pool, bytes, 0); }

void PoolFree(void *pool, void *p) {
    if (pool == nullptr || p == nullptr)
        return;
    // Walking the links rather than the blocks lets the first block be unlinked like any other; a
    // pointer the pool does not hold changes nothing.
    for (BlockHead **link = static_cast<BlockHead **>(pool); *link != nullptr;
         link = &(*link)->next) {
        if (DataOf(*link) == p) {
            BlockHead *b = *link;
            *link = b->next;
            EngFreeMem(b);
            return;
        }
    }
}

// Frees every block still linked, then the head. The PDEV lies in such a block, so neither it nor
// the pool may be used afterwards.
void PoolDestroy(void *pool) {
    if (pool == nullptr)
        return;
    BlockHead *b = *static_cast<BlockHead **>(pool);
    while (b != nullptr) {
        // Read before the free, which takes the link with it.
        BlockHead *next = b->next;
        EngFreeMem(b);
        b = next;
    }
    EngFreeMem(pool);
}

void RegisterPdev(PDEV *pdev) { Registry().Add(pdev); }

void UnregisterPdev(PDEV *pdev) { Registry().Remove(pdev); }

BOOL ValidatePDEV(const void *p) {
    // Membership is tested by address alone, before any field of a possibly freed PDEV is read.
    if (p == nullptr || !Registry().Has(p))
        return FALSE;
    const auto *pdev = static_cast<const PDEV *>(p);
    return pdev->dwSignature == PDEV_SIGNATURE && pdev->dwSignatureEnd == PDEV_SIGNATURE;
}

}  // namespace pcl
