// A PDEV of the test's own with its job and page open and its caches
// unknown, writing PCL into its spool buffer (never flushed: the tests'
// commands are short).  For the tests of the primitives and brushes,
// which look at the bytes each call sends.
#pragma once

#include <string>

#include "core.h"
#include "hpgl.h"
#include "job_stream.h"
#include "output.h"
#include "pdev.h"

namespace ov910test {

// Starts `pdev` afresh; false when the pool cannot be had.
inline bool OpenPagePdev(PDEV &pdev, LONG xres, LONG yres) {
    if (pdev.lpPool != nullptr)
        pcl::PoolDestroy(pdev.lpPool);
    pdev = PDEV{};
    pdev.lpPool = pcl::PoolCreate();
    if (pdev.lpPool == nullptr)
        return false;
    PDEV_SPOOL &s = pdev.spool;
    s.lpBuffer = static_cast<BYTE *>(pcl::PoolAlloc(pdev.lpPool, PDEV_SPOOL_CAPACITY));
    if (s.lpBuffer == nullptr)
        return false;
    s.cbCapacity = PDEV_SPOOL_CAPACITY;
    s.cbUsed = pcl::OUT_RECORD_HEADER;
    s.iRecordType = pcl::OUT_RECORD_PLAIN;
    s.fRecordOpen = TRUE;
    pdev.dwSignature = pdev.dwSignatureEnd = PDEV_SIGNATURE;
    pdev.dwFlags = PDEVF_DOC_STARTED | PDEVF_JOB_STARTED | PDEVF_PAGE_STARTED | PDEVF_PAGE_OPEN;
    pdev.iLanguage = PDL_PCL;
    pdev.iXRes = xres;
    pdev.iYRes = yres;
    pdev.iRenderMode = RENDER_VECTOR;
    pdev.dwGreyWeights = 0x1C974D;
    PCLCACHE &c = pdev.cache;
    c.stream = {PCL_CACHE_UNKNOWN, PCL_CACHE_UNKNOWN, FALSE};
    c.iSourceTransparency = PCL_CACHE_UNKNOWN;
    c.iPixelPlacement = PCL_CACHE_UNKNOWN;
    c.iPrintDirection = 0;
    c.iCursorX = c.iCursorY = PCL_CACHE_UNKNOWN;
    c.iPenX = c.iPenY = PCL_CACHE_UNKNOWN;
    pcl::ResetHpglCache(&pdev);
    return true;
}

// What the PDEV wrote since the last look, shown as readable text.
inline std::string TakeSent(PDEV &pdev) {
    PDEV_SPOOL &s = pdev.spool;
    std::string out(reinterpret_cast<const char *>(s.lpBuffer) + pcl::OUT_RECORD_HEADER,
                    s.cbUsed - pcl::OUT_RECORD_HEADER);
    s.cbUsed = pcl::OUT_RECORD_HEADER;
    return ShowStream(out);
}

}  // namespace ov910test
