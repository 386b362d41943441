// The printer interface library's environment for the model library.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "model_internal.h"
#include "userpaper.h"
#include "plat/base.h"
#include "plat/memory.h"
#include "plat/module.h"
#include "plat/resource.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/sync.h"
#include "plat/sysinfo.h"

using namespace model;

namespace {

// A module path that reaches this length is not loaded.
constexpr size_t kMaxModulePath = 259;

// Supplies the model library with its user-mode services through one table of function pointers,
// g_userEnv, which ModelUserEnv hands out. BindHalfModules loads the UI core from the folder that
// Directory yields and keeps its function table in the _MCB; Evaluate later sends dependency
// programs through that table until UnbindHalfModules drops it. The setters at the end change the
// folder, the callbacks and the paper table. They affect later loads and later SetHalfCallbacks
// calls, so they belong before the _MCB that should use them is built. The folder string is read
// and written under g_dirLock.
std::mutex g_dirLock;
std::u16string g_directory;  // empty: the folder of our own module
// Held here until SetHalfCallbacks copies them into an _MCB. A null in one of the last three
// leaves the _MCB's own entry in place, whereas g_miniLib is copied even when null.
PFN_DriverCallBack g_miniLib = nullptr;
PFN_ModelCallBack g_jobFinish = nullptr;
PFN_ModelAddPropertyPage g_addPage = nullptr;
PFN_ModelApplyPropertyPage g_applyPage = nullptr;

CRITICAL_SECTION g_csMCBList;
std::once_flag g_csOnce;

// GPTR gives zero-filled fixed memory, so the result is a usable pointer and must be released with
// GlobalFree, as Free does.
void *Alloc(size_t size) { return GlobalAlloc(GPTR, size); }
void Free(void *p) {
    if (p != nullptr)
        GlobalFree(p);
}

// The critical section is set up on the first lock, so UnlockCache relies on a preceding
// LockCache. The same thread may enter again, provided it leaves as many times.
void LockCache() {
    std::call_once(g_csOnce, [] { InitializeCriticalSection(&g_csMCBList); });
    EnterCriticalSection(&g_csMCBList);
}
void UnlockCache() { LeaveCriticalSection(&g_csMCBList); }

HMODULE OwnModule() { return plat::ThisModule(); }

// The folder of the library's own file, up to and including its last
// separator.
std::u16string Directory() {
    {
        std::lock_guard<std::mutex> lock(g_dirLock);
        if (!g_directory.empty())
            return g_directory;
    }
    WCHAR path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(OwnModule(), path, MAX_PATH);
    // A return equal to the buffer size means the path was cut off. That and a failed query both
    // yield an empty folder, which LoadImage refuses.
    if (n == 0 || n >= MAX_PATH)
        return {};
    std::u16string dir(path, n);
    const size_t cut = dir.find_last_of(u"\\/");
    return cut == std::u16string::npos ? std::u16string() : dir.substr(0, cut + 1);
}

HMODULE LoadImage(const WCHAR *fileName) {
    if (fileName == nullptr || fileName[0] == 0)
        return nullptr;
    const std::u16string dir = Directory();
    const size_t nameLen = plat::wlen(fileName);
    // An empty folder must stop here: a bare file name would send LoadLibraryW through its search
    // order instead of to one fixed place. For the length, a folder of 250 characters takes a name
    // of 8 but not of 9.
    if (dir.empty() || dir.size() + nameLen >= kMaxModulePath)
        return nullptr;
    const std::u16string path = dir + std::u16string(fileName, nameLen);
    return LoadLibraryW(path.c_str());
}

void FreeImage(HMODULE module) {
    if (module != nullptr)
        FreeLibrary(module);
}

void *GetProc(HMODULE module, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(module, name));
}

// Reads the table as a plain array of pointers and picks the evaluator's slot. The result is null
// for a missing table and for an empty slot, so callers need just one check.
PFN_EvaluateDependencies UiEvaluator(const _UI_FUNC_TABLE *table) {
    if (table == nullptr)
        return nullptr;
    auto slots = reinterpret_cast<void *const *>(table);
    return reinterpret_cast<PFN_EvaluateDependencies>(slots[UI_SLOT_EVALUATE_DEPENDENCIES]);
}

// The UI core carries the evaluator every dependency program of this half
// runs through: without it there is no `_MCB`.
BOOL BindHalfModules(_MCB *mcb) {
    const MODELROOT *root = Root(mcb);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // A failed version query counts as the newer system, 0x500; only a reported major version
    // below 5 gives 0x400.
    mcb->iWinVersion =
        GetVersionExW(&version) && version.dwMajorVersion < 5 ? 0x400 : 0x500;
    if (root->iNumModules <= MODROW_UICORE) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    HMODULE ui = LoadImage(root->lpModules[MODROW_UICORE].lpFileName);
    if (ui == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    auto get = reinterpret_cast<PFN_GetUIFuncTable>(GetProc(ui, "GetUIFuncTable"));
    // Falls back to ordinal 2 when the function is not exported by name.
    if (get == nullptr)
        get = reinterpret_cast<PFN_GetUIFuncTable>(GetProc(ui, MAKEINTRESOURCEA(2)));
    const _UI_FUNC_TABLE *table = get != nullptr ? get() : nullptr;
    // The evaluator is checked before anything about the module is stored, so a failure leaves the
    // _MCB's module fields as they were. The error code is set after FreeLibrary, which could
    // otherwise overwrite it.
    if (UiEvaluator(table) == nullptr) {
        FreeLibrary(ui);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // From here the _MCB owns the module reference, and UnbindHalfModules gives it back. The table
    // belongs to the module and is valid only while it stays loaded.
    mcb->hUIModule = ui;
    mcb->lpUIFuncTable = table;
    return TRUE;
}

// Copes with a half-bound _MCB, since FreeImage skips null handles. Clearing the fields keeps a
// second call from freeing twice and makes Evaluate return 0 from then on.
void UnbindHalfModules(_MCB *mcb) {
    FreeImage(mcb->hUIModule);
    FreeImage(mcb->hPDLModule);
    FreeImage(mcb->hReservedModule1);
    mcb->hUIModule = mcb->hPDLModule = mcb->hReservedModule1 = nullptr;
    mcb->lpUIFuncTable = nullptr;
}

// Row 7 first when it names a file, then the odd row of each pair from
// the first add-on row on.
void SelectAddOnRows(const MODELROOT *root, int n, int *rows) {
    SelectAddOnModuleRows(root, n, rows, AddOnHalf::User);
}

void SetHalfCallbacks(_MCB *mcb) {
    mcb->MiniLibDriverCallBack = g_miniLib;
    if (g_jobFinish != nullptr)
        mcb->ModelJobFinishCallBack = g_jobFinish;
    if (g_addPage != nullptr)
        mcb->ModelAddPropertyPage = g_addPage;
    if (g_applyPage != nullptr)
        mcb->ModelApplyPropertyPage = g_applyPage;
}

LONG Evaluate(_MCB *mcb, DEPPROG program, const void *current, const void *saved, LONG parameter) {
    PFN_EvaluateDependencies fn = UiEvaluator(mcb->lpUIFuncTable);
    return fn != nullptr ? fn(mcb, program, current, saved, parameter) : 0;
}

DWORD GetData(HANDLE printer, const WCHAR *name, DWORD *type, BYTE *data, DWORD size,
              DWORD *needed) {
    return GetPrinterDataW(printer, name, type, data, size, needed);
}

DWORD SetData(HANDLE printer, const WCHAR *name, DWORD type, const BYTE *data, DWORD size) {
    return SetPrinterDataW(printer, name, type, data, size);
}

// Returns TRUE once the printer's level 2 data was read, even if it holds no devmode;
// cbDevmodeFull is then 0. A null printer handle makes the function open printerName itself, and
// only that handle is closed at the end.
BOOL ReadPrinterInfo(const WCHAR *printerName, HANDLE printer, BYTE *devmode, DWORD cbDevmode,
                     DWORD *cbDevmodeFull, WCHAR *driverName, DWORD cchDriverName) {
    *cbDevmodeFull = 0;
    if (cchDriverName > 0)
        driverName[0] = 0;
    HANDLE opened = nullptr;
    if (printer == nullptr) {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
        if (printerName == nullptr || !OpenPrinterW(printerName, &opened, &defaults))
            return FALSE;
        printer = opened;
    }
    BOOL ok = FALSE;
    DWORD needed = 0;
    // This call is expected to fail; it serves to learn the buffer size. If needed stays below the
    // fixed structure, there is nothing to read and the result is FALSE.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed >= sizeof(PRINTER_INFO_2W)) {
        std::vector<BYTE> buffer(needed);
        if (GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
            PRINTER_INFO_2W info;
            std::memcpy(&info, buffer.data(), sizeof(info));
            if (info.pDevMode != nullptr) {
                DEVMODEW pub;
                std::memcpy(&pub, info.pDevMode, sizeof(pub));
                // The full size is the public part plus the driver's private part. With dmSize
                // 220, 100 extra bytes and room for 256, 256 bytes are copied and 320 is reported,
                // which tells the caller that the copy is cut short.
                const DWORD full = static_cast<DWORD>(pub.dmSize) + pub.dmDriverExtra;
                std::memcpy(devmode, info.pDevMode, std::min(full, cbDevmode));
                *cbDevmodeFull = full;
            }
            if (info.pDriverName != nullptr)
                plat::wcopy(driverName, cchDriverName, info.pDriverName);
            ok = TRUE;
        }
    }
    if (opened != nullptr)
        ClosePrinter(opened);
    return ok;
}

int LoadStringFrom(HMODULE module, UINT id, WCHAR *buffer, int capacity) {
    return LoadStringW(module, id, buffer, capacity);
}

// Countries 1 and 2 (the USA and Canada), 50 to 59 and 500 to 599 (the
// Americas) use Letter; every other country metric paper.  The country is
// the user's international setting (WIN.INI [intl] iCountry).  No country
// known is a failed query: 0, Letter, as the kernel half always has it, so
// both halves' defaults agree on a fresh system.
BOOL IsMetric() {
    const UINT country = GetProfileIntW(u"intl", u"iCountry", 0);
    if (country == 0 || country == 1 || country == 2 || (country >= 50 && country <= 59) ||
        (country >= 500 && country <= 599))
        return 0;
    return 1;
}

// Not const, because ModelUserEnvSetUserPapers swaps an entry. Holders of the pointer from
// ModelUserEnv see the new entry, as there is one shared table.
ModelEnv g_userEnv = {
    .Alloc = Alloc,
    .Free = Free,
    .LockCache = LockCache,
    .UnlockCache = UnlockCache,
    .LoadImage = LoadImage,
    .FreeImage = FreeImage,
    .GetProc = GetProc,
    .LoadResourceModule = nullptr,
    .OwnModule = OwnModule,
    .BindHalfModules = BindHalfModules,
    .UnbindHalfModules = UnbindHalfModules,
    .SelectAddOnRows = SelectAddOnRows,
    .SetHalfCallbacks = SetHalfCallbacks,
    .Evaluate = Evaluate,
    .GetPrinterData = GetData,
    .SetPrinterData = SetData,
    .ReadPrinterInfo = ReadPrinterInfo,
    .LoadString = LoadStringFrom,
    .IsMetric = IsMetric,
    .Debug = nullptr,
    .UserPapers = &UPMUserModePapers,
};

}  // namespace

const ModelEnv *ModelUserEnv() { return &g_userEnv; }

// Stores the pointer, not a copy, so the table passed in must outlive its use by the model
// library.
void ModelUserEnvSetUserPapers(const ModelUserPapers *papers) { g_userEnv.UserPapers = papers; }

// Null or an empty string returns to the folder of the own module. Otherwise a separator is added
// where missing, because LoadImage joins folder and file name directly: D:\drv becomes D:\drv\.
void ModelUserEnvSetDirectory(const WCHAR *directory) {
    std::lock_guard<std::mutex> lock(g_dirLock);
    g_directory.clear();
    if (directory == nullptr || directory[0] == 0)
        return;
    g_directory = directory;
    if (g_directory.back() != u'\\' && g_directory.back() != u'/')
        g_directory.push_back(u'\\');
}

void ModelUserEnvSetCallbacks(PFN_DriverCallBack miniLibDriverCallBack,
                              PFN_ModelCallBack jobFinishCallBack,
                              PFN_ModelAddPropertyPage addPropertyPage,
                              PFN_ModelApplyPropertyPage applyPropertyPage) {
    g_miniLib = miniLibDriverCallBack;
    g_jobFinish = jobFinishCallBack;
    g_addPage = addPropertyPage;
    g_applyPage = applyPropertyPage;
}
