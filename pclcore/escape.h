// The escape slot of the PCL core and the page counters that escapes and
// the page flow set.
#pragma once

#include "pcl/drvesc.h"
#include "pdev.h"
#include "plat/ddi.h"

namespace pcl {

// Slot 18 (DrvEscape): the standard escapes QUERYESCSUPPORT, SETCOPYCOUNT,
// PASSTHROUGH and GETTECHNOLOGY and the private escapes of pcl/drvesc.h
// that the core answers.  An invalid PDEV or a buffer too small for what
// the escape reads or writes gives ERROR_INVALID_PARAMETER and 0; a code
// the core does not know gives 0xFFFFFFFF.
ULONG pdlEscape(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// ---------------------------------------------------------------------------
// Page counters (PDEV `counters`).  Every change is mirrored into the SS
// settings of the live block at once.

// Entering instruction page n (n != 0) keeps the job page aside and counts
// job page 0; leaving (n = 0) brings the job page back.
void SetInstructionPage(PDEV *pdev, LONG n);
void SetTotalPhysicalPages(PDEV *pdev, LONG pages);
void SetTotalJobPages(PDEV *pdev, LONG pages);
// Setting iRepeatNumber and the job page.
void SetRepeatAndPage(PDEV *pdev, LONG repeat, LONG jobPage);
// DRVESC_KIND_COPY_NUMBER or DRVESC_KIND_BLANK_PAGE, or the end of the
// printer's job between pages (DRVESC_KIND_NEW_JOB); FALSE for any other
// kind (nothing changes).
BOOL SetCopyOrBlank(PDEV *pdev, DWORD kind, LONG value);
// add: the end of a page (physical and job page + 1).  Otherwise every
// counter back to its start-of-job value (PDEV enable, end of document).
void ResetCounters(PDEV *pdev, BOOL add);

}  // namespace pcl
