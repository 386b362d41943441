// The glyph-set tables of a PDEV: the type-263 resources of the font
// resource module and the tables merged from them, some of which the
// process keeps for every later PDEV.  A PDEV is built only when one of
// them supplies the default character set.
#include <cstring>

#include "core.h"
#include "fonts.h"
#include "plat/base.h"
#include "plat/memory.h"
#include "plat/resource.h"
#include "plat/sync.h"

namespace pcl {
namespace {

constexpr DWORD kFlagDoubleByte = 0x100000;
// The most type-263 resources a module is asked for.
constexpr int kMaxTables = 1024;
constexpr ULONG kCacheTag = plat::PoolTag("Dpsh");

// Merged tables shared by every PDEV of the process; entries are never
// freed while the core is loaded.  Guarded by the semaphore that
// GetFuncTable creates.
struct GlyphSetCache {
    HSEMAPHORE sem = nullptr;
    DWORD count = 0;
    BYTE **tables = nullptr;
};
GlyphSetCache g_cache;

bool IsDefaultMask(DWORD low, DWORD high) {
    return low == DEFAULT_MASK_LOW && high == DEFAULT_MASK_HIGH;
}

bool Register(PDEV *pdev, const BYTE *table) {
    PDEV_FONTS &f = pdev->fonts;
    auto **grown = static_cast<const BYTE **>(
        PoolAlloc(pdev->lpPool, (f.nGlyphSets + 1) * sizeof(const BYTE *)));
    if (grown == nullptr)
        return false;
    if (f.nGlyphSets != 0)
        std::memcpy(grown, f.lpGlyphSets, f.nGlyphSets * sizeof(const BYTE *));
    PoolFree(pdev->lpPool, f.lpGlyphSets);
    grown[f.nGlyphSets++] = table;
    f.lpGlyphSets = grown;
    if (f.lpDefaultGlyphSet == nullptr && IsDefaultMask(GlyphSetMaskLow(table), GlyphSetMaskHigh(table))) {
        f.lpDefaultGlyphSet = table;
        f.lpDefaultCharSet = GlyphSetCharSet(table, 0);
    }
    return true;
}

void *PoolMerge(void *pool, size_t bytes) { return PoolAlloc(pool, bytes); }

// A copy of a merged table for the process's cache.
void AddToCache(const BYTE *table) {
    if (g_cache.sem == nullptr)
        return;
    const DWORD size = GlyphSetSize(table);
    auto *copy = static_cast<BYTE *>(EngAllocMem(0, size, kCacheTag));
    if (copy == nullptr)
        return;
    std::memcpy(copy, table, size);
    EngAcquireSemaphore(g_cache.sem);
    auto **grown = static_cast<BYTE **>(
        EngAllocMem(0, static_cast<ULONG>((g_cache.count + 1) * sizeof(BYTE *)), kCacheTag));
    if (grown == nullptr) {
        EngReleaseSemaphore(g_cache.sem);
        EngFreeMem(copy);
        return;
    }
    if (g_cache.count != 0)
        std::memcpy(grown, g_cache.tables, g_cache.count * sizeof(BYTE *));
    EngFreeMem(g_cache.tables);
    grown[g_cache.count++] = copy;
    g_cache.tables = grown;
    EngReleaseSemaphore(g_cache.sem);
}

}  // namespace

void CreateGlyphSetCache() {
    if (g_cache.sem == nullptr)
        g_cache.sem = EngCreateSemaphore();
}

void DeleteGlyphSetCache() {
    if (g_cache.sem == nullptr)
        return;
    for (DWORD i = 0; i < g_cache.count; ++i)
        EngFreeMem(g_cache.tables[i]);
    EngFreeMem(g_cache.tables);
    EngDeleteSemaphore(g_cache.sem);
    g_cache = GlyphSetCache{};
}

BOOL LoadGlyphSetTables(PDEV *pdev) {
    FreeGlyphSetTables(pdev);
    const _MCB *mcb = pdev->lpMCB;
    const bool doubleByte = (GetModelFlags(mcb) & kFlagDoubleByte) != 0;
    if (mcb->hFontRes != nullptr) {
        for (int id = 1; id <= kMaxTables; ++id) {
            ULONG size = 0;
            const auto *table =
                static_cast<const BYTE *>(EngFindResource(mcb->hFontRes, id, RT_GLYPH_SET, &size));
            if (table == nullptr)
                break;
            // Only a sound table that knows its own size is taken.
            if (!ValidateGlyphSet(table, size) || GlyphSetSize(table) != size)
                continue;
            if (GlyphSetKind(table) == GST_DOUBLE_BYTE && !doubleByte)
                continue;
            if (!Register(pdev, table))
                return FALSE;
        }
    }
    if (g_cache.sem != nullptr) {
        EngAcquireSemaphore(g_cache.sem);
        bool ok = true;
        for (DWORD i = 0; ok && i < g_cache.count; ++i)
            ok = Register(pdev, g_cache.tables[i]);
        EngReleaseSemaphore(g_cache.sem);
        if (!ok)
            return FALSE;
    }
    if (pdev->fonts.lpDefaultGlyphSet == nullptr && pdev->fonts.nGlyphSets != 0)
        FindGlyphSet(pdev, DEFAULT_MASK_LOW, DEFAULT_MASK_HIGH);
    return pdev->fonts.lpDefaultGlyphSet != nullptr ? TRUE : FALSE;
}

void FreeGlyphSetTables(PDEV *pdev) {
    PDEV_FONTS &f = pdev->fonts;
    PoolFree(pdev->lpPool, f.lpGlyphSets);
    f.lpGlyphSets = nullptr;
    f.nGlyphSets = 0;
    f.lpDefaultGlyphSet = nullptr;
    f.lpDefaultCharSet = nullptr;
}

const BYTE *FindGlyphSet(PDEV *pdev, DWORD low, DWORD high) {
    PDEV_FONTS &f = pdev->fonts;
    if (f.nGlyphSets == 0)
        return nullptr;
    if ((high & MASK_HIGH_DEFAULT_BIT) != 0 || (low == 0x07FFFFFF && high == 0)) {
        low = DEFAULT_MASK_LOW;
        high = DEFAULT_MASK_HIGH;
    }
    if (low == 0 && high == 0)
        return nullptr;
    for (DWORD i = 0; i < f.nGlyphSets; ++i)
        if (GlyphSetMaskLow(f.lpGlyphSets[i]) == low && GlyphSetMaskHigh(f.lpGlyphSets[i]) == high)
            return f.lpGlyphSets[i];

    // Merge the single-charset tables that share a bit with the mask.
    BYTE *result = nullptr;
    const BYTE *first = nullptr;
    const DWORD n = f.nGlyphSets;  // merging registers nothing until the end
    for (DWORD i = 0; i < n; ++i) {
        const BYTE *t = f.lpGlyphSets[i];
        if (GlyphSetKind(t) == GST_DOUBLE_BYTE || GlyphSetCharSetCount(t) != 1 ||
            ((GlyphSetMaskLow(t) & low) == 0 && (GlyphSetMaskHigh(t) & high) == 0))
            continue;
        if (first == nullptr) {
            first = t;
            continue;
        }
        BYTE *merged = MergeGlyphSets(result != nullptr ? result : first, t, PoolMerge, pdev->lpPool);
        PoolFree(pdev->lpPool, result);
        if (merged == nullptr)
            return nullptr;
        result = merged;
    }
    // A single table whose mask differs is no answer either.
    if (result == nullptr)
        return nullptr;
    if (GlyphSetMaskLow(result) != low || GlyphSetMaskHigh(result) != high) {
        PoolFree(pdev->lpPool, result);
        return nullptr;
    }
    if (!Register(pdev, result)) {
        PoolFree(pdev->lpPool, result);
        return nullptr;
    }
    AddToCache(result);
    return result;
}

}  // namespace pcl
