// Helpers shared by the model library's sources.
#pragma once

#include <cstring>

#include "model.h"

namespace model {

// The areas of a settings block, placed by the `_MCB`'s sizes (never by
// the block's own layout words, which come from outside).
inline DM_AREA *DMA(LPCDEVMODE block) { return static_cast<DM_AREA *>(block); }
inline const DM_AREA *DMA(const void *block) { return static_cast<const DM_AREA *>(block); }
inline PS_AREA *PSA(const _MCB *mcb, LPCDEVMODE block) {
    return reinterpret_cast<PS_AREA *>(static_cast<BYTE *>(block) + mcb->iDevmodeSize);
}
inline SS_AREA *SSA(const _MCB *mcb, LPCDEVMODE block) {
    return reinterpret_cast<SS_AREA *>(static_cast<BYTE *>(block) + mcb->iSaveDevmodeSize);
}
inline const DM_AREA *DefaultDM(const _MCB *mcb) { return DMA(mcb->lpDefaultDevmode); }
inline const MODELROOT *Root(const _MCB *mcb) { return mcb->lpModelData; }

// True when the program is null or evaluates non-zero for the block.
bool Holds(_MCB *mcb, DEPPROG program, const void *block, LONG parameter);

// Where the paper mapping reads the source of a conversion: its public
// fields (a complete 220-byte copy, so every read stays inside), the
// dmFields bits that may be taken from it, and the block whose private
// fields stand for the source's (the source itself when it is a complete
// block, the target when the source's private part was not taken).
struct PaperSource {
    const DEVMODEW *dm;
    DWORD fields;
    const DM_AREA *priv;
};
inline PaperSource WholeSource(const void *block) {
    const DM_AREA *a = DMA(block);
    return {&a->dm, a->dm.dmFields, a};
}

LONG GetPaperSize(_MCB *mcb, LPCDEVMODE block, const PaperSource &src, int direction,
                  SHORT *sourceBin, LONG defaultCode, BOOL *invalid);
void PaperDmToDm(_MCB *mcb, LPCDEVMODE block, const PaperSource &src);

// Number of user papers (bounded), and their fields.
int UserPaperCount(_MCB *mcb, LPCDEVMODE block);

// Bounded UTF-16 helpers for fixed-size fields.
inline bool WEqualN(const WCHAR *a, const WCHAR *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
        if (a[i] == 0)
            return true;
    }
    return true;
}
inline void WCopyN(WCHAR *dst, const WCHAR *src, size_t n) {
    size_t i = 0;
    if (src != nullptr)
        for (; i + 1 < n && src[i] != 0; ++i)
            dst[i] = src[i];
    for (; i < n; ++i)
        dst[i] = 0;
}

// MulDiv: a × b / c rounded to the nearest integer (halves away from 0)
// with a 64-bit intermediate; -1 when c is 0 or the result does not fit.
LONG MulDiv64(int64_t a, int64_t b, int64_t c);

}  // namespace model
