// Palettes.

#include "objects.h"
#include "plat/base.h"

using namespace plat::eng;

namespace {
// The limit is inclusive: 65536 entries pass and 65537 fail, before the colour storage is sized.
// It is checked for PAL_INDEXED alone.
constexpr ULONG kMaxPaletteEntries = 65536;
}

extern "C" {

HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG *pulColors, FLONG flRed, FLONG flGreen,
                          FLONG flBlue) {
    auto pal = std::make_unique<Palette>();
    pal->iMode = iMode;
    switch (iMode) {
    case PAL_INDEXED:
        if (cColors == 0 || cColors > kMaxPaletteEntries) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // A null table is accepted and gives cColors zero entries. A caller's table must hold at
        // least cColors values.
        if (pulColors)
            pal->colors.assign(pulColors, pulColors + cColors);
        else
            pal->colors.assign(cColors, 0);
        break;
    case PAL_BITFIELDS:
        pal->flRed = flRed;
        pal->flGreen = flGreen;
        pal->flBlue = flBlue;
        break;
    case PAL_RGB:
    case PAL_BGR:
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The lock is taken once the palette is complete, so a handle found in the table has its mode,
    // masks and colours set. Until release() passes ownership to the table, the unique_ptr frees
    // the palette on the early returns.
    std::lock_guard lock(Lock());
    uintptr_t h = NewHandle(Kind::Palette);
    Palettes().add(h, pal.release());
    return reinterpret_cast<HPALETTE>(h);
}

BOOL EngDeletePalette(HPALETTE hpal) {
    std::lock_guard lock(Lock());
    if (!Palettes().find(Id(hpal))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The lookup and the removal share one lock hold, so the handle cannot be deleted by another
    // thread in between.
    Palette *pal = Palettes().remove(Id(hpal));
    pal->signature = 0;
    delete pal;
    return TRUE;
}

}  // extern "C"

namespace plat {

BOOL GetPaletteInfo(HPALETTE hpal, PaletteInfo *info) {
    std::lock_guard lock(Lock());
    // The handle is checked before info, so a bad handle with a null info reports
    // ERROR_INVALID_HANDLE.
    Palette *pal = Palettes().find(Id(hpal));
    if (!pal) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->iMode = pal->iMode;
    info->flRed = pal->flRed;
    info->flGreen = pal->flGreen;
    info->flBlue = pal->flBlue;
    info->colors = pal->colors;
    return TRUE;
}

}  // namespace plat
