// The job, page and band flow of the PCL core (document and page slots of
// the core's table) and the model's action lists that drive it.
//
// The job and the page open lazily: the start-of-job and start-of-page
// lists run when a page begins (StartPage, the first band or the first
// byte written), and the end-of-job list only when the job was opened, so
// a document without pages sends nothing at all.
#pragma once

#include "pcl/actions.h"
#include "pdev.h"
#include "plat/ddi.h"

namespace pcl {

// ---------------------------------------------------------------------------
// Slots 12 to 17.  Each takes its PDEV from the SURFOBJ's dhpdev and
// fails with ERROR_INVALID_PARAMETER when it is not a live PDEV.

BOOL pdlStartDoc(SURFOBJ *pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL pdlStartPage(SURFOBJ *pso);
BOOL pdlSendPage(SURFOBJ *pso);
BOOL pdlEndDoc(SURFOBJ *pso, FLONG fl);
BOOL pdlStartBanding(SURFOBJ *pso, POINTL *pptl);
BOOL pdlNextBand(SURFOBJ *pso, POINTL *pptl);

// ---------------------------------------------------------------------------
// The steps of the flow.

// Runs the start-of-job list (the soft-font start list for a font-download
// job) and sets PDEVF_JOB_STARTED.
void StartOfJob(PDEV *pdev);
// Opens the page: the job first when it has not started, then the
// start-of-page list.  Nothing while a start of page runs or the page is
// open.
void StartOfPage(PDEV *pdev);
// Closes the page (end-of-page list) when the job has started.
void EndOfPage(PDEV *pdev);
// Closes the job (end-of-job list, or the abort list when `abort`) when
// it has started.
void EndOfJob(PDEV *pdev, bool abort);
// Between pages of a document: closes the printer's job (end-of-job list)
// so that the next page starts another one with its own job header, as
// at the start of a document.  FALSE, and nothing done, while a page is
// started.
BOOL EndJobBetweenPages(PDEV *pdev);
// Marks the page started and opens it; raster pages defer their text and
// vector output from here on.  FALSE after an output error.
BOOL BeginPage(PDEV *pdev);
// Page-start values of the per-page printer-state caches.
void ResetPageCaches(PDEV *pdev);
// Every cached printer state back to unknown (or its power-on value), so
// that the next use sends its command again.
void ResetGraphicsState(PDEV *pdev);

// ---------------------------------------------------------------------------
// Action lists.

// The model's list of a role: 0 start of job, 1 end of job, 2 start of
// page, 3 end of page, 4 abort; null for any other n or a model without
// it.
const ActionNode *GetModelList(const PDEV *pdev, int n);
// The model's soft-font list n (0 start of document, 1 header start,
// 2 header end, 3 character start, 4 character end, 5 end, 6 delete);
// null while the model has no soft-font record.
const ActionNode *GetFontList(const PDEV *pdev, int n);
// Runs `list` with `block` and its page geometry.
int RunActionListPdev(PDEV *pdev, const ActionNode *list, BYTE *block,
                      const PageGeometry *geometry);
// Runs `list` with the PDEV's live settings block and page geometry.
int RunModelScript(PDEV *pdev, const ActionNode *list);

// Is this a font-download job (setting fDownloadingFont)?
bool IsFontDownloadJob(const PDEV *pdev);
// fDownloadingFont of the font manager's jobs.
constexpr LONG FONTJOB_DELETE = 1;
constexpr LONG FONTJOB_INSTALL = 2;
// Is this a font-install job?
bool IsFontInstallJob(const PDEV *pdev);

}  // namespace pcl
