// The core's exports: its function table (`GetFuncTable`, export 1) and
// the default output function of a PDEV (`pdlWriteDev`, export 2).
#include "core.h"
#include "pcl/depprog.h"
#include "plat/base.h"
#include "plat/module.h"

namespace pcl {
namespace {

template <class F>
PFN Slot(F f) {
    return reinterpret_cast<PFN>(f);
}

// Slots whose entry is not built here stay empty, so the graphics library
// does not hook their DDI functions and the engine does that work itself.
const _PDL_FUNC_TABLE kTable = [] {
    _PDL_FUNC_TABLE t{};
    t.slot[PDL_SLOT_ENABLE_PDEV] = Slot(&pdlEnablePDEV);
    t.slot[PDL_SLOT_RESET_PDEV] = Slot(&pdlResetPDEV);
    t.slot[PDL_SLOT_COMPLETE_PDEV] = Slot(&pdlCompletePDEV);
    t.slot[PDL_SLOT_DISABLE_PDEV] = Slot(&pdlDisablePDEV);
    t.slot[PDL_SLOT_ENABLE_SURFACE] = Slot(&pdlEnableSurface);
    t.slot[PDL_SLOT_DISABLE_SURFACE] = Slot(&pdlDisableSurface);
    t.slot[PDL_SLOT_EVALUATE_DEPENDENCIES] = Slot(&::pdlEvaluateDependencies);
    t.slot[PDL_SLOT_JOURNAL_VETO] = Slot(&pdlJournalVeto);
    return t;
}();

}  // namespace

}  // namespace pcl

PLAT_EXPORT const _PDL_FUNC_TABLE *GetFuncTable(HANDLE) {
    pcl::CreateGlyphSetCache();
    return &pcl::kTable;
}

// The output writer and its printer-language switching take this entry
// over; until they do, nothing is sent and a write says so.
PLAT_EXPORT int pdlWriteDev(PDEV *pdev, DWORD channel, const void *, DWORD) {
    if (!pcl::ValidatePDEV(pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (channel == 7)
        return TRUE;
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

PLAT_EXPORT BOOL DllInitialize(HMODULE, DWORD reason, void *) {
    if (reason == DLL_PROCESS_DETACH)
        pcl::DeleteGlyphSetCache();
    return TRUE;
}

PLAT_ORDINALS(PLAT_ORDINAL(1, GetFuncTable), PLAT_ORDINAL(2, pdlWriteDev));
