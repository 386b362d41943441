// The watermark add-on's area in the devmode area: what a job's settings
// say about its watermark.  Both halves of the driver declare this area
// (the user-mode add-on and its kernel-mode partner), so its size, its
// default image and the descriptor words that declare them are shared
// here: the halves lay the settings block out alike only while these
// agree.
#pragma once

#include "addondesc.h"
#include "plat/types.h"

struct _WATERMARKDM {
    DWORD iSelectedItem;  // the selected watermark's number, 0 none
    DWORD dwReserved;
    DWORD fTransparent;
    DWORD fOutlineOnly;
    DWORD fFirstPageOnly;
    DWORD iUnits;        // editor units: 0 inches, 1 millimetres
};
static_assert(sizeof(_WATERMARKDM) == 24);

// No watermark, drawn transparent.
inline constexpr _WATERMARKDM kWatermarkDefaultDM = {0, 0, 1, 0, 0, 0};

// A watermark descriptor with its id and areas; each half fills its slots.
constexpr _ADDONDESC WatermarkDescriptor() {
    _ADDONDESC d{};
    d.iDescSignature = ADDONDESC_SIGNATURE;
    d.iDescSize = ADDONDESC_SIZE;
    d.iAddOnId = ADDON_ID_WATERMARK;
    d.iAreaSizeDM = sizeof(_WATERMARKDM);
    d.lpAreaDefaultDM = &kWatermarkDefaultDM;
    return d;
}
