// The kernel half of the model library: the driver folder, the package's
// modules loaded through the engine, and the environment the model code
// runs in here (pool memory "Dmin", the engine semaphore of the cache, the
// PCL core's evaluator, the engine's printer data).
#include <cstring>
#include <mutex>
#include <string>

#include "kernel.h"
#include "kstring.h"
#include "model.h"
#include "userpaper.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "plat/memory.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "plat/sync.h"

namespace kernel {
namespace {

constexpr ULONG kTag = plat::PoolTag("Dmin");

std::mutex g_dirLock;
// The folder modules are loaded from, up to and including its last
// backslash; the engine's driver folder until the library knows its own.
WCHAR g_driverDirectory[MAX_PATH] = u"\\SystemRoot\\system32\\spool\\drivers\\w32x86\\2\\";
HANDLE g_driverModule = nullptr;
HSEMAPHORE g_hsemMCBList = nullptr;
std::once_flag g_semOnce;

// The core's file loaded as a data module for its `GetFuncTable`; kept, as
// everything a kernel `_MCB` loads is, for the library's life.
HANDLE g_coreModule = nullptr;

// Driver folder + name, or empty when it would not fit.
std::u16string PathOf(const WCHAR *fileName) {
    if (fileName == nullptr || fileName[0] == 0)
        return {};
    std::u16string path;
    {
        std::lock_guard lock(g_dirLock);
        path = g_driverDirectory;
    }
    path += fileName;
    if (path.size() >= MAX_PATH)
        return {};
    return path;
}

void *Alloc(size_t size) {
    return size <= 0x7FFFFFFF ? EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(size), kTag)
                              : nullptr;
}
void Free(void *p) { EngFreeMem(p); }

void LockCache() {
    CreateCacheSemaphore();
    EngAcquireSemaphore(g_hsemMCBList);
}
void UnlockCache() { EngReleaseSemaphore(g_hsemMCBList); }

HMODULE LoadImageForModel(const WCHAR *fileName) {
    return static_cast<HMODULE>(KernelLoadImage(fileName));
}
void FreeImage(HMODULE module) {
    if (module != nullptr)
        EngUnloadImage(module);
}
void *GetProc(HMODULE module, const char *name) {
    if (module == nullptr || name == nullptr)
        return nullptr;
    if (IS_INTRESOURCE(name))
        return reinterpret_cast<void *>(GetProcAddress(module, name));
    return EngFindImageProcAddress(module, const_cast<LPSTR>(name));
}
// The language library and the font resource module are read for their
// resources only.
HMODULE LoadResourceModule(const WCHAR *fileName) {
    return static_cast<HMODULE>(LibLoadModule(fileName));
}
HMODULE OwnModule() { return static_cast<HMODULE>(g_driverModule); }

// The PCL core for good, and the journal recorder when the model gives the
// printer job-finishing data.  Without the core there is no `_MCB`.
BOOL BindHalfModules(_MCB *mcb) {
    const MODELROOT *root = mcb->lpModelData;
    mcb->iWinVersion = EngineVersion() < DDI_DRIVER_VERSION_NT5 ? 0x400 : 0x500;
    if (root->lpModules == nullptr || root->iNumModules <= MODROW_PCLCORE) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    const MODULEROW &core = root->lpModules[MODROW_PCLCORE];
    HANDLE image = KernelLoadImage(core.lpFileName);
    if (image == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    auto getTable = reinterpret_cast<PFN_pdlGetFuncTable>(
        EngFindImageProcAddress(image, const_cast<LPSTR>("GetFuncTable")));
    if (g_coreModule == nullptr)
        g_coreModule = LibLoadModule(core.lpFileName);
    const _PDL_FUNC_TABLE *table = getTable != nullptr ? getTable(g_coreModule) : nullptr;
    if (table == nullptr || table->slot[PDL_SLOT_ENABLE_PDEV] == nullptr) {
        EngUnloadImage(image);
        SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    mcb->hPDLModule = static_cast<HMODULE>(image);
    mcb->lpPDLFuncTable = table;
    mcb->lpPDLSlot50 = reinterpret_cast<void *>(table->slot[PDL_SLOT_50]);

    if (root->iNumModules > MODROW_JOURNAL) {
        const MODULEROW &jf = root->lpModules[MODROW_JOURNAL];
        const void *data = jf.lpData != nullptr && mcb->iPrinterIndex < static_cast<DWORD>(NUM_DEVICES)
                               ? jf.lpData[mcb->iPrinterIndex]
                               : nullptr;
        if (ModuleRowHasFile(jf) && data != nullptr) {
            if (HANDLE h = KernelLoadImage(jf.lpFileName)) {
                using PFN_GetJFTable = const _JF_FUNC_TABLE *(*)();
                auto get = reinterpret_cast<PFN_GetJFTable>(
                    EngFindImageProcAddress(h, const_cast<LPSTR>("GetFuncTable")));
                const _JF_FUNC_TABLE *jt = get != nullptr ? get() : nullptr;
                if (jt != nullptr) {
                    mcb->hJFModule = static_cast<HMODULE>(h);
                    mcb->lpJFFuncTable = jt;
                    mcb->lpJFData = data;
                } else {
                    EngUnloadImage(h);
                }
            }
        }
    }
    return TRUE;
}

// The even row of each add-on pair (the kernel part); a record of row 7,
// which has no kernel part, stays empty.
void SelectAddOnRows(const MODELROOT *root, int n, int *rows) {
    SelectAddOnModuleRows(root, n, rows, AddOnHalf::Kernel);
}

void SetHalfCallbacks(_MCB *mcb) {
    mcb->MiniLibDriverCallBack = nullptr;
    mcb->ModelJobFinishCallBack = ModelJobFinishCallBack;
    mcb->ModelWriteCallBack = ModelWriteCallBack;
    mcb->ModelOutputBitmap = ModelOutputBitmap;
}

// Every dependency program of this half runs through the PCL core's
// evaluator (slot 29).
LONG Evaluate(_MCB *mcb, DEPPROG program, const void *current, const void *saved, LONG parameter) {
    auto fn = PdlSlot<PFN_pdlEvaluateDependencies>(mcb->lpPDLFuncTable,
                                                   PDL_SLOT_EVALUATE_DEPENDENCIES);
    return fn != nullptr ? fn(mcb, program, current, saved, parameter) : 0;
}

int LoadStringFrom(HMODULE module, UINT id, WCHAR *buffer, int capacity) {
    return LOADSTRING(module, id, buffer, capacity);
}

BOOL NeverMetric() { return 0; }

const ModelEnv g_kernelEnv = {
    .Alloc = Alloc,
    .Free = Free,
    .LockCache = LockCache,
    .UnlockCache = UnlockCache,
    .LoadImage = LoadImageForModel,
    .FreeImage = FreeImage,
    .GetProc = GetProc,
    .LoadResourceModule = LoadResourceModule,
    .OwnModule = OwnModule,
    .BindHalfModules = BindHalfModules,
    .UnbindHalfModules = nullptr,  // kernel `_MCB`s live as long as the library
    .SelectAddOnRows = SelectAddOnRows,
    .SetHalfCallbacks = SetHalfCallbacks,
    .Evaluate = Evaluate,
    .GetPrinterData = EngGetPrinterData,
    .SetPrinterData = EngSetPrinterData,
    .ReadPrinterInfo = nullptr,  // the engine hands the device name over
    .LoadString = LoadStringFrom,
    .IsMetric = NeverMetric,
    .Debug = nullptr,
    .UserPapers = &UPMKernelModePapers,
};

}  // namespace

void CreateCacheSemaphore() {
    std::call_once(g_semOnce, [] { g_hsemMCBList = EngCreateSemaphore(); });
}

void DeleteCacheSemaphore() {
    if (g_hsemMCBList != nullptr)
        EngDeleteSemaphore(g_hsemMCBList);
    g_hsemMCBList = nullptr;
}

void InstallModelEnv() { ModelSetEnv(&g_kernelEnv); }

HANDLE DriverModule() { return g_driverModule; }

BOOL LibInitialise(HDEV hdev) {
    std::lock_guard lock(g_dirLock);
    if (hdev == nullptr || g_driverModule != nullptr)
        return TRUE;
    LPWSTR name = EngGetDriverName(hdev);
    if (name == nullptr)
        return FALSE;
    HANDLE module = EngLoadModule(name);
    if (module == nullptr)
        return FALSE;
    WCHAR dir[MAX_PATH];
    CopyStringW(dir, name, MAX_PATH);
    size_t cut = 0;
    for (size_t i = 0; dir[i] != 0; ++i)
        if (dir[i] == u'\\')
            cut = i + 1;
    if (cut == 0) {
        EngFreeModule(module);
        return FALSE;
    }
    dir[cut] = 0;
    std::memcpy(g_driverDirectory, dir, sizeof(dir));
    g_driverModule = module;
    return TRUE;
}

HANDLE LibLoadModule(const WCHAR *fileName) {
    std::u16string path = PathOf(fileName);
    return path.empty() ? nullptr : EngLoadModule(path.data());
}

HANDLE KernelLoadImage(const WCHAR *fileName) {
    std::u16string path = PathOf(fileName);
    return path.empty() ? nullptr : EngLoadImage(path.data());
}

}  // namespace kernel
