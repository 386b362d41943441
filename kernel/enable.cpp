// The graphics library's entry: DrvEnableDriver with the DDI table built
// from the PCL core's slots, and the PDEV's creation and reset, which go
// to the PCL core or the journal recorder.
#include <atomic>
#include <cstring>

#include "kernel.h"
#include "kstring.h"
#include "model.h"
#include "plat/base.h"
#include "plat/module.h"

namespace kernel {
namespace {

std::atomic<ULONG> g_engineVersion{0};
DRVFN gadrvfn[kFnRows];

// The journal recorder's table begins with slots of the core's layout.
const _PDL_FUNC_TABLE *RecorderTable(const _MCB *mcb) {
    return reinterpret_cast<const _PDL_FUNC_TABLE *>(mcb->lpJFFuncTable);
}

// The device name as the engine gives it, within a device name's field.
void CopyDeviceName(WCHAR *out, const WCHAR *name) {
    CopyStringW(out, name, CCHDEVICENAME);
}

bool IsPlaybackDevmode(const DEVMODEW *pdm) {
    if (pdm == nullptr)
        return false;
    return ModelIsPlaybackDevmode(pdm, size_t{pdm->dmSize} + pdm->dmDriverExtra) != 0;
}

// Setting 3106 of the PDEV's live block, found through the `_MCB`'s
// layout (never the block's own offsets, which come with the DEVMODE).
void WriteJobFinishType(const _MCB *mcb, PDEV *pdev, LONG type) {
    const DWORD uicb = mcb->ModelGetOffsetUICB != nullptr ? mcb->ModelGetOffsetUICB(SID_iJobFinishType) : 0;
    const UICB_LOCATION loc = ModelDecodeUICB(uicb);
    if (loc.area != SA_SS)
        return;
    const size_t at = size_t{mcb->iSaveDevmodeSize} + loc.offset;
    if (at + sizeof(LONG) > pdev->iSettingsSize)
        return;
    std::memcpy(PdevSettings(pdev) + at, &type, sizeof(LONG));
}

}  // namespace

ULONG EngineVersion() { return g_engineVersion.load(); }

DHPDEV DrvEnablePDEV(DEVMODEW *pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF *phsurfPatterns,
                     ULONG cjCaps, GDIINFO *pdevcaps, ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev,
                     LPWSTR pwszDeviceName, HANDLE hDriver) {
    LibInitialise(hdev);
    WCHAR name[CCHDEVICENAME] = {};
    if (pwszDeviceName != nullptr)
        CopyDeviceName(name, pwszDeviceName);
    _MCB *mcb = GetModelDataControlBlock(pwszDeviceName != nullptr ? name : nullptr, pdm, nullptr);
    if (mcb == nullptr)
        return nullptr;
    MacroEnablePDEV(mcb, pdm, hDriver);

    // Who builds the PDEV: the journal recorder for jobs it may record, the
    // PCL core for printing and for playing a journal back.
    LONG type = JOBFINISH_PRINT;
    if (mcb->hJFModule != nullptr) {
        if (IsPlaybackDevmode(pdm)) {
            type = JOBFINISH_PLAYBACK;
        } else {
            auto enable = PdlSlot<PFN_pdlEnablePDEV>(RecorderTable(mcb), PDL_SLOT_ENABLE_PDEV);
            if (enable == nullptr) {
                SetLastError(ERROR_NOT_SUPPORTED);
                return nullptr;
            }
            DHPDEV recorded = enable(mcb, pdm, pwszLogAddress, cPat, phsurfPatterns, cjCaps,
                                     pdevcaps, cjDevInfo, pdi, hdev, pwszDeviceName, hDriver);
            if (recorded != nullptr)
                RegisterPdev(recorded);
            return recorded;
        }
    }
    auto enable = PdlSlot<PFN_pdlEnablePDEV>(mcb->lpPDLFuncTable, PDL_SLOT_ENABLE_PDEV);
    DHPDEV dhpdev = enable(mcb, pdm, pwszLogAddress, cPat, phsurfPatterns, cjCaps, pdevcaps,
                           cjDevInfo, pdi, hdev, pwszDeviceName, hDriver);
    if (dhpdev == nullptr)
        return nullptr;
    auto *pdev = reinterpret_cast<PDEV *>(dhpdev);
    pdev->lpOps = mcb->lpPDLFuncTable;
    pdev->pso = nullptr;
    pdev->iJobFinishMode = type;
    WriteJobFinishType(mcb, pdev, type);
    RegisterPdev(pdev);
    return dhpdev;
}

BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
    if (!bValidatePDEV(dhpdevNew)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto *pdev = reinterpret_cast<const PDEV *>(dhpdevNew);
    if (!bCancelledJob(pdev))
        return FALSE;
    _MCB *mcb = FindMCB(pdev);
    const _PDL_FUNC_TABLE *table =
        mcb->lpJFFuncTable != nullptr ? RecorderTable(mcb) : mcb->lpPDLFuncTable;
    auto reset = PdlSlot<PFN_DrvResetPDEV>(table, PDL_SLOT_RESET_PDEV);
    if (reset == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!reset(dhpdevOld, dhpdevNew))
        return FALSE;
    return MacroResetPDEV(dhpdevOld, dhpdevNew);
}

}  // namespace kernel

PLAT_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA *pded) {
    using namespace kernel;
    if (iEngineVersion < DDI_DRIVER_VERSION_NT4) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    // The record must hold its table address; on this machine that is
    // more than the 12 bytes of a 32-bit record.
    if (pded == nullptr || cj < sizeof(DRVENABLEDATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_engineVersion.store(iEngineVersion);
    InstallModelEnv();

    // The hooked entries are those whose slot the PCL core fills.  The core
    // is loaded here only to read its table, then let go again.
    const MODELROOT *root = DeviceNameTable[0].lpModelData;
    const WCHAR *coreFile = root->lpModules[MODROW_PCLCORE].lpFileName;
    HANDLE image = KernelLoadImage(coreFile);
    HANDLE module = LibLoadModule(coreFile);
    auto getTable = image != nullptr
                        ? reinterpret_cast<PFN_pdlGetFuncTable>(
                              EngFindImageProcAddress(image, const_cast<LPSTR>("GetFuncTable")))
                        : nullptr;
    const _PDL_FUNC_TABLE *table = getTable != nullptr ? getTable(module) : nullptr;
    ULONG count = 0;
    if (table != nullptr)
        count = BuildDdiTable(table, entire_fn_table, kFnRows, gadrvfn);
    if (module != nullptr)
        EngFreeModule(module);
    if (image != nullptr)
        EngUnloadImage(image);
    if (table == nullptr) {
        SetLastError(image == nullptr ? ERROR_MOD_NOT_FOUND : ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
    pded->c = count;
    pded->pdrvfn = gadrvfn;

    CreateCacheSemaphore();
    MiniLibInitialise();
    return TRUE;
}

// A library let go before any PDEV pinned it takes its semaphore along.
PLAT_EXPORT BOOL DllInitialize(HMODULE, DWORD reason, void *) {
    if (reason == DLL_PROCESS_DETACH)
        kernel::DeleteCacheSemaphore();
    return TRUE;
}

PLAT_ORDINALS(PLAT_ORDINAL(1, DrvEnableDriver));
