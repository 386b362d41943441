// The watermark add-on's area in the devmode area: what a job's settings
// say about its watermark.  Both halves of the driver declare this area,
// so its size and default image are shared here.
#pragma once

#include "plat/types.h"

struct _WATERMARKDM {
    DWORD iWatermark;    // selected watermark number, 0 none
    DWORD dwReserved;
    DWORD fTransparent;
    DWORD fOutlineOnly;
    DWORD fFirstPageOnly;
    DWORD iUnits;        // editor units: 0 inches, 1 millimetres
};
static_assert(sizeof(_WATERMARKDM) == 24);

// No watermark, drawn transparent.
inline constexpr _WATERMARKDM kWatermarkDefaultDM = {0, 0, 1, 0, 0, 0};
