// The watermark add-on's descriptor.  Its areas match those of the
// kernel-mode part in the module row before it, so both halves lay the
// settings block out alike from the first call on.
#include "plat/types.h"
#include "watermark_area.h"

namespace {

// Slot 12: reserved, called by no module.
LONG Reserved(LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR) { return 0; }

constexpr _ADDONDESC kDescriptor = [] {
    _ADDONDESC d = WatermarkDescriptor();
    d.pfnReserved12 = Reserved;
    return d;
}();

}  // namespace

PLAT_EXPORT const _ADDONDESC *GetFuncTable() { return &kDescriptor; }
