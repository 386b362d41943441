// The kernel-mode part of the watermark add-on.  Its descriptor declares
// the same three settings areas, with the same default image, as the
// watermark add-on of the user-mode half (24 bytes in the devmode area,
// none elsewhere), so both halves place every area at the same offset and
// default it alike.  The watermark itself is drawn by the user-mode side;
// this part has no slots.
#include "plat/types.h"
#include "watermark_area.h"

namespace {

constexpr _ADDONDESC kDescriptor = WatermarkDescriptor();

}  // namespace

PLAT_EXPORT const _ADDONDESC *GetFuncTable() { return &kDescriptor; }
