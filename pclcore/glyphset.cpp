// The glyph-set tables of a PDEV: the type-263 resources of the font
// resource module and the merged tables of the process-wide cache.  A
// PDEV is built only when one of them supplies the default character set.
#include <cstring>

#include "core.h"
#include "plat/memory.h"
#include "plat/resource.h"
#include "plat/sync.h"

namespace pcl {
namespace {

constexpr int kGlyphSetType = 263;
constexpr DWORD kDefaultMaskLow = 0x05803816;
constexpr DWORD kDefaultMaskHigh = 0x08000000;
constexpr DWORD kKindDoubleByte = 2;
constexpr DWORD kFlagDoubleByte = 0x100000;
// A table's fixed header, and the most resources a module is asked for.
constexpr ULONG kHeaderBytes = 52;
constexpr int kMaxTables = 1024;

DWORD U32(const BYTE *p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

// Merged tables shared by every PDEV of the process; entries are never
// freed.  Guarded by the semaphore that GetFuncTable creates.
struct GlyphSetCache {
    HSEMAPHORE sem = nullptr;
    DWORD count = 0;
    const BYTE **tables = nullptr;
};
GlyphSetCache g_cache;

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
    if (f.lpDefaultGlyphSet == nullptr && U32(table + 16) == kDefaultMaskLow &&
        U32(table + 20) == kDefaultMaskHigh) {
        const DWORD entries = U32(table + 48);
        if (entries != 0 && entries + 16 <= U32(table + 8)) {
            f.lpDefaultGlyphSet = table;
            f.lpDefaultCharSet = table + entries;
        }
    }
    return true;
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
        EngFreeMem(const_cast<BYTE *>(g_cache.tables[i]));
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
                static_cast<const BYTE *>(EngFindResource(mcb->hFontRes, id, kGlyphSetType, &size));
            if (table == nullptr)
                break;
            // Only a table that knows its own size is taken.
            if (size < kHeaderBytes || U32(table + 8) != size)
                continue;
            if (U32(table) == kKindDoubleByte && !doubleByte)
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
    // Without a table of the default character set the default would be
    // merged from the tables that share its bits; that merge comes with
    // the device fonts.  Until then such a module gives no PDEV.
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

}  // namespace pcl
