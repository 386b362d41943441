// The kernel-mode part of the watermark add-on.  Its descriptor declares
// the same three settings areas as the watermark add-on of the user-mode
// half (24 bytes in the devmode area, none elsewhere), so both halves
// place every area at the same offset.  The watermark itself is drawn by
// the user-mode side; this part has no slots.
#include "addondesc.h"
#include "plat/types.h"
#include "watermark_area.h"

namespace {

const _ADDONDESC kDescriptor = {
    .iDescSignature = ADDONDESC_SIGNATURE,
    .iDescSize = ADDONDESC_SIZE,
    .dwReserved2 = 0,
    .iAddOnId = ADDON_ID_WATERMARK,
    .iAreaSizeDM = sizeof(_WATERMARKDM),
    .iAreaSizePS = 0,
    .iAreaSizeSS = 0,
    // The same default image as the user-mode add-on's, so that both
    // halves' default settings agree byte for byte.
    .lpAreaDefaultDM = &kWatermarkDefaultDM,
    .lpAreaDefaultPS = nullptr,
    .lpAreaDefaultSS = nullptr,
    .lpReserved10 = nullptr,
    .lpReserved11 = nullptr,
    .pfnReserved12 = nullptr,
    .lpReserved13 = nullptr,
    .AddOnAddPropertyPages = nullptr,
    .AddOnApplyPropertyPages = nullptr,
    .AddOnScriptCallBack = nullptr,
    .lpReserved17 = nullptr,
    .lpReserved18 = nullptr,
    .AddOnDocumentEvent = nullptr,
    .AddOnCommand = nullptr,
    .lpReserved21 = nullptr,
};

}  // namespace

PLAT_EXPORT const _ADDONDESC *GetFuncTable() { return &kDescriptor; }
