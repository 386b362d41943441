// The watermark add-on's descriptor.  Its areas match those of the
// kernel-mode part in the module row before it, so both halves lay the
// settings block out alike from the first call on.
#include "addondesc.h"
#include "plat/types.h"
#include "watermark_area.h"

namespace {

// Slot 12: reserved, called by no module.
LONG Reserved(LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR) { return 0; }

const _ADDONDESC kDescriptor = {
    .iDescSignature = ADDONDESC_SIGNATURE,
    .iDescSize = ADDONDESC_SIZE,
    .dwReserved2 = 0,
    .iAddOnId = ADDON_ID_WATERMARK,
    .iAreaSizeDM = sizeof(_WATERMARKDM),
    .iAreaSizePS = 0,
    .iAreaSizeSS = 0,
    .lpAreaDefaultDM = &kWatermarkDefaultDM,
    .lpAreaDefaultPS = nullptr,
    .lpAreaDefaultSS = nullptr,
    .lpReserved10 = nullptr,
    .lpReserved11 = nullptr,
    .pfnReserved12 = Reserved,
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
