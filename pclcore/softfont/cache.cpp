// The download cache: DOWNLOADFONT nodes, their soft-font ids, the printer
// memory budget and least-recently-used eviction.
#include <algorithm>
#include <cstring>

#include "core.h"
#include "model_tables.h"
#include "output.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "plat/memory.h"
#include "settings_ids.h"
#include "softfont/softfont.h"
#include "text/text.h"

namespace pcl {
namespace {

// Model flag word: TrueType outlines are always downloaded glyph-indexed.
constexpr DWORD kModelFlagGlyphIndexed = 0x80;
// STROBJ flAccel: the string carries glyph indices.
constexpr FLONG kStringGlyphIndices = 0x100;
// The budget keeps this much back of a large memory, and is at least this
// much of a small one.
constexpr LONGLONG kBudgetMargin = 0x80000;
constexpr LONGLONG kLargeMemory = 0x100000;
// More glyphs than a TrueType font can have are refused.
constexpr ULONG kMaxGlyphs = 0x10000;
// Metrics and their names take a few hundred bytes; a larger claim is
// kept only this far.
constexpr DWORD kMaxIfiBytes = 0x10000;

bool CreatingMacro(const PDEV *pdev) {
    return pdev->lpMCB != nullptr && pdev->lpSettings != nullptr &&
           GetSetting(pdev->lpMCB, pdev->lpSettings, SID_iMacroMode, 0) == 1;
}

bool RecordMode(const PDEV *pdev) { return pdev->spool.fRecordMode != FALSE; }

// Bit k of a PDEV id bitmap stands for soft-font id k + 1.
bool IdTaken(const PDEV_DOWNLOADS &d, DWORD bit) {
    return TestBit(d.abIds, bit) || TestBit(d.abReserved, bit);
}

// The first run of `count` free ids among bits 1 to `lastBit`; its first
// bit, or 0 when there is none.
DWORD FindFreeRun(const PDEV_DOWNLOADS &d, DWORD count, DWORD lastBit) {
    DWORD run = 0;
    for (DWORD bit = 1; bit <= lastBit; ++bit) {
        if (IdTaken(d, bit)) {
            run = 0;
            continue;
        }
        if (++run == count)
            return bit + 1 - count;
    }
    return 0;
}

void ClearIds(PDEV_DOWNLOADS &d, const DOWNLOADFONT *node) {
    for (DWORD i = 0; i < node->nIds; ++i) {
        const DWORD bit = static_cast<DWORD>(node->iBaseId) - 1 + i;
        d.abIds[bit >> 3] &= static_cast<BYTE>(~(0x80u >> (bit & 7)));
    }
}

bool Unlink(PDEV *pdev, DOWNLOADFONT *node) {
    for (DOWNLOADFONT **p = &pdev->downloads.lpHead; *p != nullptr; p = &(*p)->lpNext) {
        if (*p == node) {
            *p = node->lpNext;
            return true;
        }
    }
    return false;
}

LONGLONG DitherCellBytes(const PDEV *pdev) {
    const auto *cell = static_cast<const DITHERCELL *>(pdev->lpDitherCell);
    return cell != nullptr ? LONGLONG{cell->nCells} * cell->cbCell : 0;
}

}  // namespace

const BYTE kPrintJobFontName[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// ---------------------------------------------------------------------------
// Budget.

void InitDownloadMemory(PDEV *pdev) {
    PDEV_DOWNLOADS &d = pdev->downloads;
    LONGLONG memory = pdev->lpMCB != nullptr && pdev->lpSettings != nullptr
                          ? GetDownloadMemory(pdev->lpMCB, pdev->lpSettings)
                          : 0;
    memory -= 2 * DitherCellBytes(pdev);
    d.iBudget = memory >= kLargeMemory ? memory - kBudgetMargin : kBudgetMargin;
    d.iThreshold = d.iBudget;
    if (RecordMode(pdev) && d.iBudget / 3 > kBudgetMargin)
        d.iThreshold = d.iBudget / 3;
    d.iRemaining = d.iBudget;
}

static LONG StateOf(const PDEV_DOWNLOADS &d, LONGLONG remaining) {
    if (remaining <= 0)
        return DLMEM_EXHAUSTED;
    return remaining < d.iThreshold ? DLMEM_LOW : DLMEM_PLENTY;
}

LONG TakeDownloadMemory(PDEV *pdev, LONGLONG bytes) {
    pdev->downloads.iRemaining -= bytes;
    return DownloadMemoryState(pdev);
}

LONG ReturnDownloadMemory(PDEV *pdev, LONGLONG bytes) {
    pdev->downloads.iRemaining += bytes;
    return DownloadMemoryState(pdev);
}

LONG DownloadMemoryState(const PDEV *pdev) {
    return StateOf(pdev->downloads, pdev->downloads.iRemaining);
}

LONG DownloadMemoryStateAfter(const PDEV *pdev, LONGLONG bytes) {
    return StateOf(pdev->downloads, pdev->downloads.iRemaining - bytes);
}

// ---------------------------------------------------------------------------
// Nodes.

DOWNLOADFONT *CreateDownloadFont(PDEV *pdev, ULONG nGlyphs, FONTOBJ *pfo, BOOL wantOutline,
                                 const STROBJ *pstro) {
    const IFIMETRICS *pifi = pfo != nullptr ? FONTOBJ_pifi(pfo) : nullptr;
    if (pifi == nullptr || nGlyphs == 0 || nGlyphs > kMaxGlyphs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // 1. The node, its glyph bits and its id bits in a pool of its own.
    const DWORD ids = (nGlyphs + SOFTFONT_GLYPHS_PER_ID - 1) / SOFTFONT_GLYPHS_PER_ID;
    const DWORD glyphBytes = (nGlyphs + 7) / 8;
    const DWORD idBytes = (ids + 7) / 8;
    // The metrics with the names behind them, which the download reads
    // through the metrics' own offsets.
    const DWORD ifiBytes = std::clamp<DWORD>(pifi->cjThis, sizeof(IFIMETRICS), kMaxIfiBytes);
    const DWORD size = static_cast<DWORD>(sizeof(DOWNLOADFONT)) + ifiBytes + glyphBytes + idBytes;
    void *pool = PoolCreate();
    auto *node = pool != nullptr ? static_cast<DOWNLOADFONT *>(PoolAlloc(pool, size)) : nullptr;
    if (node == nullptr) {
        PoolDestroy(pool);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    BYTE *tail = reinterpret_cast<BYTE *>(node + 1);
    node->cbSize = size;
    node->lpPool = pool;

    // 2. The realization.  The engine's metrics may go before the node
    // does, so the node keeps a copy.
    node->iUniq = pfo->iUniq;
    node->iTTUniq = pfo->iTTUniq;
    auto *ifi = reinterpret_cast<IFIMETRICS *>(tail);
    std::memcpy(ifi, pifi, ifiBytes);
    ifi->cjThis = ifiBytes;
    node->lpIfi = ifi;
    tail += ifiBytes;
    node->lpGlyphSent = tail;
    node->lpIdSent = tail + glyphBytes;
    node->nGlyphs = nGlyphs;
    node->nIds = ids;
    node->iHeight = 0;

    bool outline = false;
    if (wantOutline) {
        const BYTE *image = nullptr;
        ULONG imageSize = 0;
        if (GetTrueTypeImage(pfo, &image, &imageSize) && image != nullptr && imageSize != 0) {
            node->lpTrueType = image;
            node->cbTrueType = imageSize;
            // Glyph handles are glyph indices unless the preparation finds
            // a symbol-encoded cmap.
            node->fGlyphIndex = TRUE;
            outline = PrepareTrueTypeDownload(pdev, node, pfo) != FALSE;
        }
        if (!outline) {
            node->lpTrueType = nullptr;
            node->cbTrueType = 0;
        }
    }

    // 3. How glyphs become codes and ids.
    if (outline) {
        const bool symbol = ifi->jWinCharSet == SYMBOL_CHARSET;
        node->fCodeMapped = (pdev->dwModelFlags & kModelFlagGlyphIndexed) == 0 && !symbol;
        if (symbol)
            node->fGlyphIndex = FALSE;
        if (pstro != nullptr && (pstro->flAccel & kStringGlyphIndices) != 0)
            node->fGlyphIndex = TRUE;
    } else {
        node->dwFlags |= DLF_BITMAP;
        node->fCodeMapped = FALSE;
        node->fGlyphIndex = TRUE;
    }

    // 4. The lowest character and the use stamp.
    WCHAR lowest = ifi->wcFirstChar;
    if (ifi->wcDefaultChar < lowest)
        lowest = ifi->wcDefaultChar;
    if (ifi->wcBreakChar < lowest)
        lowest = ifi->wcBreakChar;
    node->wcLowest = lowest;
    node->dwStamp = pdev->downloads.dwUseCounter++;

    // 5. A run of free ids, making room by eviction when there is none.
    // While a macro is being created the run stays where the shifted
    // printer ids remain valid.
    const DWORD lastBit =
        static_cast<DWORD>(CreatingMacro(pdev) ? SOFTFONT_MACRO_LAST_ID : SOFTFONT_IDS) - 1;
    DWORD first;
    while ((first = FindFreeRun(pdev->downloads, node->nIds, lastBit)) == 0) {
        if (!EvictDownloadFont(pdev, FALSE, node)) {
            if (node->lpEngineBuffer != nullptr)
                EngFreeMem(node->lpEngineBuffer);
            PoolDestroy(pool);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    for (DWORD i = 0; i < node->nIds; ++i)
        SetBit(pdev->downloads.abIds, first + i);
    node->iBaseId = static_cast<LONG>(first) + 1;

    // 6. Linked at the head.
    node->lpNext = pdev->downloads.lpHead;
    pdev->downloads.lpHead = node;
    return node;
}

DOWNLOADFONT *FindDownloadFont(PDEV *pdev, FONTOBJ *pfo, BOOL wantOutline) {
    if (pfo == nullptr)
        return nullptr;
    for (DOWNLOADFONT *n = pdev->downloads.lpHead; n != nullptr; n = n->lpNext) {
        if (n->iTTUniq != pfo->iTTUniq)
            continue;
        const bool isOutline = (n->dwFlags & DLF_BITMAP) == 0;
        if ((isOutline && wantOutline) || n->iUniq == pfo->iUniq)
            return n;
    }
    return nullptr;
}

BOOL RefreshDownloadFont(PDEV *, DOWNLOADFONT *node, FONTOBJ *pfo) {
    if ((node->dwFlags & DLF_BITMAP) != 0)
        return TRUE;
    const BYTE *image = nullptr;
    ULONG size = 0;
    if (!GetTrueTypeImage(pfo, &image, &size) || image == nullptr || size != node->cbTrueType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    node->lpTrueType = image;
    return TRUE;
}

void StampDownloadFont(PDEV *pdev, DOWNLOADFONT *node) {
    node->dwStamp = pdev->downloads.dwUseCounter++;
}

LONG SoftFontID(const PDEV *pdev, const DOWNLOADFONT *node, ULONG glyph) {
    LONG id = node->iBaseId;
    if (!node->fCodeMapped && glyph < node->nGlyphs)
        id += static_cast<LONG>(glyph / SOFTFONT_GLYPHS_PER_ID);
    return CreatingMacro(pdev) ? id + SOFTFONT_MACRO_SHIFT : id;
}

void ReserveSoftFontID(PDEV *pdev, LONG printerId) {
    const LONG id = SOFTFONT_IDS - printerId;
    if (id >= 1 && id <= SOFTFONT_IDS)
        SetBit(pdev->downloads.abReserved, static_cast<DWORD>(id - 1));
}

// ---------------------------------------------------------------------------
// Eviction, deletion, dropping.

BOOL EvictDownloadFont(PDEV *pdev, BOOL all, DOWNLOADFONT *keep) {
    DOWNLOADFONT *oldest = nullptr;
    for (DOWNLOADFONT *n = pdev->downloads.lpHead; n != nullptr; n = n->lpNext) {
        if (n == keep || (!all && !n->fEvictable))
            continue;
        // Stamps count up from 0 for the job; the difference orders them
        // even once the counter has wrapped.
        if (oldest == nullptr || static_cast<LONG>(n->dwStamp - oldest->dwStamp) < 0)
            oldest = n;
    }
    if (oldest == nullptr)
        return FALSE;
    DeleteDownloadFont(pdev, oldest);
    ForgetPclFont(pdev);
    return TRUE;
}

void DeleteDownloadFont(PDEV *pdev, DOWNLOADFONT *node) {
    if ((node->dwFlags & DLF_BITMAP) == 0 && node->lpTrueType != nullptr) {
        // The other ids of the run are overwritten by whatever is
        // downloaded to them next.
        const LONG printerId = PrinterFontID(SoftFontID(pdev, node, 0));
        WriteFormat(pdev, PDL_PCL, "\x1b*c%dD\x1b*c2F", 1, printerId);
    }
    DropDownloadFont(pdev, node);
}

void DropDownloadFont(PDEV *pdev, DOWNLOADFONT *node) {
    Unlink(pdev, node);
    // The memory goes back with the ids: whatever lies at an id on the
    // printer is replaced by the next download there.
    ReturnDownloadMemory(pdev, node->cbCharged);
    ClearIds(pdev->downloads, node);
    // A font selected by an id that is free again is no longer known.
    const LONG current = pdev->iCurrentPclFont;
    const LONG shift = CreatingMacro(pdev) ? SOFTFONT_MACRO_SHIFT : 0;
    const LONG lowest = PrinterFontID(node->iBaseId + shift + static_cast<LONG>(node->nIds) - 1);
    const LONG highest = PrinterFontID(node->iBaseId + shift);
    if (current != PCL_CACHE_UNKNOWN && current >= lowest && current <= highest)
        ForgetPclFont(pdev);
    if (node->lpEngineBuffer != nullptr)
        EngFreeMem(node->lpEngineBuffer);
    PoolDestroy(node->lpPool);
}

void DeleteDownloadFonts(PDEV *pdev, BOOL all) {
    DOWNLOADFONT *n = pdev->downloads.lpHead;
    while (n != nullptr) {
        DOWNLOADFONT *next = n->lpNext;
        if (all || n->fEvictable)
            DeleteDownloadFont(pdev, n);
        n = next;
    }
}

void DropDownloadFonts(PDEV *pdev, BOOL all) {
    DOWNLOADFONT *n = pdev->downloads.lpHead;
    while (n != nullptr) {
        DOWNLOADFONT *next = n->lpNext;
        if (all || n->fEvictable)
            DropDownloadFont(pdev, n);
        n = next;
    }
}

// ---------------------------------------------------------------------------
// Charging.

LONGLONG ChargeDownload(PDEV *pdev, DOWNLOADFONT *node, LONGLONG bytes) {
    if (node->fCharged && !node->fEvictable)
        return 0;
    if (TakeDownloadMemory(pdev, bytes) == DLMEM_EXHAUSTED) {
        bool evicted = false;
        while (DownloadMemoryState(pdev) == DLMEM_EXHAUSTED &&
               (EvictDownloadFont(pdev, FALSE, node) || EvictDownloadFont(pdev, TRUE, node)))
            evicted = true;
        if (evicted)
            SelectDownloadedFont(pdev, SoftFontID(pdev, node, 0));
    }
    if (!node->fCharged) {
        node->fCharged = TRUE;
        const bool vectorRecord = RecordMode(pdev) && pdev->iRenderMode == RENDER_VECTOR;
        node->fEvictable = !vectorRecord || DownloadMemoryState(pdev) != DLMEM_PLENTY;
    }
    SetRecordType(pdev, !node->fEvictable);
    node->cbCharged += bytes;
    return node->cbCharged;
}

LONGLONG ChargeDownloadChoice(PDEV *pdev, DOWNLOADFONT *node, LONGLONG bytes,
                              LONGLONG alternative) {
    if (RecordMode(pdev) && DownloadMemoryStateAfter(pdev, alternative) == DLMEM_PLENTY)
        return ChargeDownload(pdev, node, alternative);
    return ChargeDownload(pdev, node, bytes);
}

// ---------------------------------------------------------------------------
// Reset PDEV.

void MoveDownloadCache(PDEV *next, PDEV *prev) {
    DropDownloadFonts(next, TRUE);
    PDEV_DOWNLOADS &n = next->downloads;
    PDEV_DOWNLOADS &o = prev->downloads;
    n.dwUseCounter = o.dwUseCounter;
    n.lpHead = o.lpHead;
    std::memcpy(n.abIds, o.abIds, sizeof n.abIds);
    for (size_t i = 0; i < sizeof n.abReserved; ++i)
        n.abReserved[i] |= o.abReserved[i];
    // The memory the fonts hold stays charged in the new budget.
    for (const DOWNLOADFONT *f = n.lpHead; f != nullptr; f = f->lpNext)
        n.iRemaining -= f->cbCharged;
    o.dwUseCounter = 0;
    o.lpHead = nullptr;
    std::memset(o.abIds, 0, sizeof o.abIds);
    o.iRemaining = o.iBudget;
}

// ---------------------------------------------------------------------------
// Selection.

void SelectDownloadedFont(PDEV *pdev, LONG softFontId) {
    const LONG printerId = PrinterFontID(softFontId);
    if (pdev->iCurrentPclFont == printerId)
        return;
    FlushTextRun(pdev);
    WriteFormat(pdev, PDL_PCL, "\x1b*c%dD\x1b(0%dX", 2, printerId, printerId);
    pdev->iCurrentPclFont = printerId;
}

void AssignSoftFontID(PDEV *pdev, LONG softFontId) {
    WriteFormat(pdev, PDL_PCL, "\x1b*c%dD", 1, PrinterFontID(softFontId));
    ForgetPclFont(pdev);
}

}  // namespace pcl
