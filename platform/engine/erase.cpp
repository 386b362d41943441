// Erasing a rectangle of a bitmap to one colour.
#include <algorithm>
#include <cstring>

#include "objects.h"
#include "plat/base.h"

// Stores iColor as a raw pixel value, with no colour translation, in each pixel where the
// rectangle and the bitmap overlap, after turning the surface's format into a bit depth that picks
// how a pixel is written.
extern "C" BOOL EngEraseSurface(SURFOBJ *pso, RECTL *prcl, ULONG iColor) {
    if (pso == nullptr || prcl == nullptr || pso->iType != STYPE_BITMAP || pso->pvScan0 == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONG bpp;
    switch (pso->iBitmapFormat) {
    case BMF_1BPP: bpp = 1; break;
    case BMF_4BPP: bpp = 4; break;
    case BMF_8BPP: bpp = 8; break;
    case BMF_16BPP: bpp = 16; break;
    case BMF_24BPP: bpp = 24; break;
    case BMF_32BPP: bpp = 32; break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Clipping keeps x and y within the bitmap; an empty or wholly outside rectangle skips the
    // loops and still returns TRUE.
    const LONG left = std::max<LONG>(prcl->left, 0);
    const LONG top = std::max<LONG>(prcl->top, 0);
    const LONG right = std::min<LONG>(prcl->right, pso->sizlBitmap.cx);
    const LONG bottom = std::min<LONG>(prcl->bottom, pso->sizlBitmap.cy);
    for (LONG y = top; y < bottom; ++y) {
        // Widened before multiplying, so large offsets don't overflow LONG and a negative lDelta
        // steps backwards.
        BYTE *row = static_cast<BYTE *>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta;
        for (LONG x = left; x < right; ++x) {
            switch (bpp) {
            case 1: {
                // The leftmost pixel is the top bit: x = 10 gives byte 1, mask 0x20.
                const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
                row[x / 8] = (iColor & 1) ? (row[x / 8] | bit) : (row[x / 8] & ~bit);
                break;
            }
            case 4: {
                // Two pixels share a byte, even x in the high nibble, so the neighbour's nibble is
                // kept.
                BYTE &b = row[x / 2];
                b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (iColor & 0x0F))
                            : static_cast<BYTE>((b & 0x0F) | ((iColor & 0x0F) << 4));
                break;
            }
            default:
                std::memcpy(row + static_cast<size_t>(x) * (bpp / 8), &iColor, bpp / 8);
                break;
            }
        }
    }
    return TRUE;
}
