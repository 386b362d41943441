// The model's write callback, whose one command writes the PCL picture
// frame that HP-GL/2 output is placed in, and the bitmap hook.
#include "jobfinish.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kstring.h"
#include "model_tables.h"
#include "pcl/actionfmt.h"
#include "pdev.h"
#include "plat/base.h"
#include "settings_fields.h"

namespace kernel {

namespace {

constexpr LONG WRITE_PICTURE_FRAME = 1;
constexpr char kCursorHome[] = "\x1b*pxY";

}  // namespace

bool FormatPictureFrame(LONG xdpi, LONG ydpi, LONG printableWidth, LONG printableLength, char *out,
                        size_t capacity) {
    if (xdpi <= 0 || ydpi <= 0 || printableWidth < 0 || printableLength < 0)
        return false;
    // v is 50 times the size in decipoints: the size is v / 50 with the
    // tenths (v / 5) mod 10.
    const int64_t w = (36000 / xdpi) * (static_cast<int64_t>(printableWidth) + 1);
    const int64_t h = (36000 / ydpi) * (static_cast<int64_t>(printableLength) + 1);
    if (w / 50 > INT32_MAX || h / 50 > INT32_MAX)
        return false;
    return SPRINTF(out, capacity, "\x1b*c%d.%dx%d.%dyT", static_cast<int32_t>(w / 50),
            static_cast<int32_t>((w / 5) % 10), static_cast<int32_t>(h / 50),
            static_cast<int32_t>((h / 5) % 10)) < static_cast<int>(capacity) - 1;
}

LONG ActionCmdPCLPageFrame(_MCB *mcb, void *pdevArg, LPCDEVMODE settings) {
    PDEV *pdev = static_cast<PDEV *>(pdevArg);
    if (pdev == nullptr || pdev->dwSignature != PDEV_SIGNATURE || pdev->lpfnWrite == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (mcb == nullptr)
        mcb = pdev->lpMCB;
    if (settings == nullptr)
        settings = PdevSettings(pdev);
    if (mcb == nullptr || mcb->lpModelData == nullptr)
        return 0;
    // The resolution setting comes with the DEVMODE: it must name a row.
    const MODELROOT *root = mcb->lpModelData;
    LONG resolution;
    std::memcpy(&resolution, static_cast<const BYTE *>(settings) + offsetof(DM_AREA, iResolution),
                sizeof resolution);
    if (root->lpResolutions == nullptr || resolution < 0 || resolution >= root->iNumResolutions)
        return 0;
    const RESOLUTIONROW &row = root->lpResolutions[resolution];

    char frame[64];  // the longest frame command is 30 bytes
    if (!FormatPictureFrame(row.iXdpi, row.iYdpi, pdev->geometry.printableWidth,
                            pdev->geometry.printableLength, frame, sizeof frame))
        return 0;
    const int home = pdev->lpfnWrite(pdev, PDL_PCL, kCursorHome, sizeof kCursorHome - 1);
    if (home == 0)
        return 0;
    return pdev->lpfnWrite(pdev, PDL_PCL, frame, static_cast<DWORD>(std::strlen(frame)));
}

LONG ModelWriteCallBack(_MCB *mcb, void *pdev, LPCDEVMODE settings, LONG command, LONG, LONG) {
    if (command == WRITE_PICTURE_FRAME)
        return ActionCmdPCLPageFrame(mcb, pdev, settings);
    // Commands this model does not know write nothing.
    return static_cast<LONG>(static_cast<DWORD>(command) - 1);
}

LONG ModelOutputBitmap(void *, void *, void *, void *, void *, void *, void *, void *, void *,
                       LONG_PTR, void *, void *) {
    return 0;
}

}  // namespace kernel
