// The settings snapshot stack of a PDEV: settings blocks the action lists
// push to run command lists against them later.  Equal blocks share one
// reference-counted node, so a document that pushes the same settings for
// every page keeps one copy.
#include <cstring>

#include "core.h"
#include "plat/base.h"

namespace pcl {
namespace {

// Keeps a numbered stack of settings blocks in pool memory. The stack is an array of node
// pointers, while the nodes, one for each distinct block, also form a linked list that is searched
// for duplicates. Pushing A, B, A makes three entries but two nodes, with A counted twice. A node
// goes when its last entry is dropped, and clearing frees everything at once.
struct SnapshotNode {
    // The number of stack entries that point at this node.
    LONG iRefs;
    SnapshotNode *next;
    SnapshotNode *prev;
    // The copy of the settings block follows.
};

constexpr LONG kGrowth = 25;

BYTE *Copy(SnapshotNode *node) { return reinterpret_cast<BYTE *>(node + 1); }

SnapshotNode **Entries(PDEV_SNAPSHOTS &s) { return reinterpret_cast<SnapshotNode **>(s.lpNodes); }

// Compares all iSettingsSize bytes, so blocks that differ in a single byte, such as a page
// counter, get separate nodes.
SnapshotNode *FindEqual(PDEV *pdev, const BYTE *block) {
    for (auto *n = static_cast<SnapshotNode *>(pdev->snapshots.lpHead); n != nullptr; n = n->next)
        if (std::memcmp(Copy(n), block, pdev->iSettingsSize) == 0)
            return n;
    return nullptr;
}

// Also frees the node, so no stack entry may be used to reach it afterwards.
void Unlink(PDEV *pdev, SnapshotNode *node) {
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        pdev->snapshots.lpHead = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    PoolFree(pdev->lpPool, node);
}

}  // namespace

BOOL PushSnapshot(PDEV *pdev, const BYTE *block) {
    PDEV_SNAPSHOTS &s = pdev->snapshots;
    if (block == nullptr)
        return FALSE;
    // Room for the entry first, so a failure leaves the stack as it was.
    if (s.iCount >= s.iCapacity) {
        const LONG capacity = s.iCapacity + kGrowth;
        auto **grown = static_cast<SnapshotNode **>(
            PoolAlloc(pdev->lpPool, sizeof(SnapshotNode *) * static_cast<size_t>(capacity)));
        if (grown == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        // An empty stack may have no array yet, and memcpy must not be given a null source.
        if (s.iCount > 0)
            std::memcpy(grown, s.lpNodes, sizeof(SnapshotNode *) * static_cast<size_t>(s.iCount));
        PoolFree(pdev->lpPool, s.lpNodes);
        s.lpNodes = reinterpret_cast<void **>(grown);
        s.iCapacity = capacity;
    }
    SnapshotNode *node = FindEqual(pdev, block);
    if (node == nullptr) {
        node = static_cast<SnapshotNode *>(
            PoolAlloc(pdev->lpPool, sizeof(SnapshotNode) + pdev->iSettingsSize));
        if (node == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        std::memcpy(Copy(node), block, pdev->iSettingsSize);
        // Starts at zero because the increment below serves new and shared nodes alike.
        node->iRefs = 0;
        node->prev = nullptr;
        node->next = static_cast<SnapshotNode *>(s.lpHead);
        if (node->next != nullptr)
            node->next->prev = node;
        s.lpHead = node;
    }
    ++node->iRefs;
    Entries(s)[s.iCount++] = node;
    return TRUE;
}

// Entries count from 1 at the bottom, and any n below 1 means the top. The pointer leads to the
// shared copy itself: a write would change every equal entry, and the pointer dies with the node.
BYTE *GetSnapshot(PDEV *pdev, LONG n) {
    PDEV_SNAPSHOTS &s = pdev->snapshots;
    if (n < 1)
        n = s.iCount;
    if (n < 1 || n > s.iCount)
        return nullptr;
    return Copy(Entries(s)[n - 1]);
}

void DropSnapshot(PDEV *pdev, LONG n) {
    PDEV_SNAPSHOTS &s = pdev->snapshots;
    if (n <= 0)
        n = s.iCount;
    if (n < 1 || n > s.iCount)
        return;
    SnapshotNode **e = Entries(s);
    SnapshotNode *node = e[n - 1];
    if (--node->iRefs <= 0)
        Unlink(pdev, node);
    // Closes the gap, so later entries move down by one number: after dropping 1, the former 2 is
    // 1.
    std::memmove(e + (n - 1), e + n, sizeof(SnapshotNode *) * static_cast<size_t>(s.iCount - n));
    --s.iCount;
}

void ClearSnapshots(PDEV *pdev) {
    PDEV_SNAPSHOTS &s = pdev->snapshots;
    // Walks the node list, not the entries, because a shared node would otherwise be freed more
    // than once.
    auto *n = static_cast<SnapshotNode *>(s.lpHead);
    while (n != nullptr) {
        SnapshotNode *next = n->next;
        PoolFree(pdev->lpPool, n);
        n = next;
    }
    PoolFree(pdev->lpPool, s.lpNodes);
    // Resets count, capacity and pointers together, so the next push allocates a new array.
    s = PDEV_SNAPSHOTS{};
}

BOOL CopySnapshots(PDEV *next, PDEV *prev) {
    ClearSnapshots(next);
    // Blocks of another size cannot be carried over, which counts as success only if there were
    // none.
    if (next->iSettingsSize != prev->iSettingsSize)
        return prev->snapshots.iCount == 0 ? TRUE : FALSE;
    // Pushing from the bottom up keeps the entry numbers and rebuilds the sharing. After a
    // failure, next holds the entries copied so far.
    for (LONG i = 1; i <= prev->snapshots.iCount; ++i)
        if (!PushSnapshot(next, GetSnapshot(prev, i)))
            return FALSE;
    return TRUE;
}

}  // namespace pcl
