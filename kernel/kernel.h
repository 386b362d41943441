// What the graphics library's sources share: the module loading of the
// driver folder, the kernel model environment, the PDEV registry and the
// model callbacks of this half.
#pragma once

#include "jobfinish.h"
#include "mcb.h"
#include "pdev.h"
#include "pdltable.h"
#include "plat/ddi.h"

namespace kernel {

// ---------------------------------------------------------------------------
// The driver folder and the package's modules.

// Once per load: the folder of the graphics library's own file, from the
// engine's device, and the file itself loaded as a data module.
BOOL LibInitialise(HDEV hdev);
// A module of the package from the driver folder: as a data module, or as
// an image (code).  Null for a missing file, an empty name or a path that
// would not fit in MAX_PATH characters.
HANDLE LibLoadModule(const WCHAR *fileName);
HANDLE KernelLoadImage(const WCHAR *fileName);
// The graphics library's own data module (null before LibInitialise).
HANDLE DriverModule();

// The engine version DrvEnableDriver was given.
ULONG EngineVersion();
// The kernel half's model environment; installs it once.
void InstallModelEnv();
// The semaphore of the `_MCB` cache; made by DrvEnableDriver.
void CreateCacheSemaphore();
void DeleteCacheSemaphore();

// ---------------------------------------------------------------------------
// PDEVs handed to the engine.  A pointer the library did not hand out is
// refused without being followed.

void RegisterPdev(const void *pdev);
void UnregisterPdev(const void *pdev);
BOOL bValidatePDEV(const void *pdev);
// FALSE with ERROR_CANCELLED when the PDEV's job was cancelled.
BOOL bCancelledJob(const PDEV *pdev);
// The PDEV's `_MCB` (remembering it as the last valid PDEV), or for an
// invalid PDEV that of the last valid one.
_MCB *FindMCB(const void *pdev);

// ---------------------------------------------------------------------------
// The DDI table.

// One row of the dispatch map: core slot, DDI index, thunk.
struct FnRow {
    int coreSlot;
    ULONG ddiIndex;
    PFN thunk;
};
constexpr int kFnRows = 31;
extern const FnRow entire_fn_table[kFnRows];

// Copies, in row order, {DDI index, thunk} of every row whose core slot is
// non-empty in `table`; returns the count.
ULONG BuildDdiTable(const _PDL_FUNC_TABLE *table, const FnRow *rows, int nRows, DRVFN *out);

// ---------------------------------------------------------------------------
// Model callbacks of this half (jobfinish.h) and the macro settings of a
// PDEV.

// Switches EMF spooling off in the DEVMODE given to DrvEnablePDEV (the
// engine's own copy) for a job that creates or uses a page overlay.  A
// DEVMODE of another layout is left alone.
void MacroEnablePDEV(_MCB *mcb, DEVMODEW *devmode, HANDLE printer);
// Hands the old PDEV's macro settings on to the new one; always TRUE.
BOOL MacroResetPDEV(DHPDEV oldPdev, DHPDEV newPdev);
// Address of `fEMFEnabled` in a settings block or DEVMODE of the `_MCB`'s
// layout; null when the layout has none.
BOOL *ModelGetEMFEnabled(const _MCB *mcb, LPCDEVMODE block);

// The escapes answered here.
constexpr ULONG DRVESC_JOB_FINISH_QUERY = 15206;
constexpr ULONG DRVESC_PAGE_MARK = 15212;

BOOL DrvFontManagementQuerySupport(ULONG escape);

// The two thunks with behaviour of their own beyond dispatch.
DHPDEV DrvEnablePDEV(DEVMODEW *pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF *phsurfPatterns,
                     ULONG cjCaps, GDIINFO *pdevcaps, ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev,
                     LPWSTR pwszDeviceName, HANDLE hDriver);
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
BOOL EscJobFinishCallback(_MCB *mcb, PDEV *pdev, ULONG escape, ULONG cjIn, const void *pvIn,
                          ULONG cjOut, void *pvOut);

}  // namespace kernel
