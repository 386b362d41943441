// What differs between the two halves that carry the model library (the
// printer interface library and the graphics library): memory, the cache
// lock, module loading, the dependency evaluator, printer data, strings,
// locale, the modules each half binds and which add-on rows it takes.
//
// Each half installs its environment once, before the first model call
// (ModelSetEnv).  The model code itself has no per-half branches.
#pragma once

#include <cstddef>

#include "mcb.h"
#include "plat/types.h"

// User-defined papers of a printer (they follow the model papers in the
// UI's paper list).  Every entry may be null: no user papers.
struct ModelUserPapers {
    // Number of user papers for the block's printer.
    int (*GetPaperCount)(_MCB *mcb, void *block);
    // Name of user paper `index` (bounded, always terminated); 0 beyond
    // the count.
    BOOL (*GetPaperName)(_MCB *mcb, void *block, int index, WCHAR *buffer, int capacity);
    // The 47-word record of user paper `index`: word 32 width and word 33
    // length in 1/300 inch, word 44 its code.
    BOOL (*GetPaperMetrics)(_MCB *mcb, void *block, int index, LONG *words47);
    // For a user paper's code, the code of its equivalent model paper;
    // any other code unchanged.
    LONG (*GetEquivalentPaperType)(_MCB *mcb, void *block, LONG code);
    // Releases storage loaded for a mapping (kernel half); may be null.
    void (*FreeStorage)();
};

struct ModelEnv {
    // Zero-filled memory.  Buffers the model hands to callers
    // (GetDataFromRegistry) come from here and are freed by them with the
    // half's own release (FreeData).
    void *(*Alloc)(size_t size);
    void (*Free)(void *p);

    // The lock of the `_MCB` cache.
    void (*LockCache)();
    void (*UnlockCache)();

    // A module of the package from the half's own directory; null when it
    // is missing.  GetProc looks an export up by name, or by ordinal with
    // MAKEINTRESOURCEA.
    HMODULE (*LoadImage)(const WCHAR *fileName);
    void (*FreeImage)(HMODULE module);
    void *(*GetProc)(HMODULE module, const char *name);
    // The language library and the font resource module: loaded for their
    // resources only (null: as LoadImage does).
    HMODULE (*LoadResourceModule)(const WCHAR *fileName);
    // The half's own module (hDriverDLL).
    HMODULE (*OwnModule)();

    // Loads the modules only this half binds (user: the UI core and its
    // table; kernel: the PCL core, the journal recorder) and sets
    // iWinVersion.  FALSE, with the last error, fails the `_MCB`.
    BOOL (*BindHalfModules)(_MCB *mcb);
    // Unloads what BindHalfModules loaded (process detach); may be null.
    void (*UnbindHalfModules)(_MCB *mcb);
    // The module row record i binds, for i below n; -1 leaves record i
    // empty (no module, no descriptor).
    void (*SelectAddOnRows)(const MODELROOT *root, int n, int *rows);
    // Sets the callbacks whose code lives in the half's own library
    // (MiniLibDriverCallBack, ModelJobFinishCallBack, ModelWriteCallBack,
    // ...); may be null.
    void (*SetHalfCallbacks)(_MCB *mcb);

    // The half's dependency evaluator.  The `_MCB` has been built.
    PFN_EvaluateDependencies Evaluate;

    // Printer data: system result codes (0, ERROR_MORE_DATA with the size
    // in *needed, ERROR_FILE_NOT_FOUND ...).
    DWORD (*GetPrinterData)(HANDLE printer, const WCHAR *name, DWORD *type, BYTE *data, DWORD size,
                            DWORD *needed);
    DWORD (*SetPrinterData)(HANDLE printer, const WCHAR *name, DWORD type, const BYTE *data,
                            DWORD size);

    // The printer's own DEVMODE and driver name (user half: through the
    // spooler; null in a half that cannot open printers).  `printer` may
    // be null, then the printer is opened by name.  Copies at most
    // `cbDevmode` bytes of the DEVMODE and reports its full size; FALSE
    // when the printer cannot be opened or read.
    BOOL (*ReadPrinterInfo)(const WCHAR *printerName, HANDLE printer, BYTE *devmode,
                            DWORD cbDevmode, DWORD *cbDevmodeFull, WCHAR *driverName,
                            DWORD cchDriverName);

    // String `id` of a module, truncated and terminated; 0 when missing.
    int (*LoadString)(HMODULE module, UINT id, WCHAR *buffer, int capacity);

    // 1 when the user's country uses metric paper.
    BOOL (*IsMetric)();

    // Debugger output; may be null.
    void (*Debug)(const char *text);

    // The user-defined papers; may be null.
    const ModelUserPapers *UserPapers;
};

// Installs the half's environment.  The model keeps the pointer.
void ModelSetEnv(const ModelEnv *env);
const ModelEnv *ModelGetEnv();

// Releases a buffer the model handed out (GetDataFromRegistry).
void ModelFreeData(void *p);

// ---------------------------------------------------------------------------
// The printer interface library's environment (user mode): zeroed global
// memory, a critical section for the cache, modules from the directory of
// the library's own file, the UI core's evaluator (slot 13 of the table
// that its export `GetUIFuncTable`, ordinal 2, returns), the spooler's
// printer data, strings through LoadStringW, and the user's country.
const ModelEnv *ModelUserEnv();
// The folder modules are loaded from; by default the folder of the module
// that holds this code.  A folder given here (ending in a separator or
// not) replaces it; null restores the default.
void ModelUserEnvSetDirectory(const WCHAR *directory);
// Callbacks the printer interface library supplies for its `_MCB`s; the
// page callbacks replace the model's own when given.
void ModelUserEnvSetCallbacks(PFN_DriverCallBack miniLibDriverCallBack,
                              PFN_ModelCallBack jobFinishCallBack,
                              PFN_ModelAddPropertyPage addPropertyPage = nullptr,
                              PFN_ModelApplyPropertyPage applyPropertyPage = nullptr);
// The user-defined papers of the printer interface library.
void ModelUserEnvSetUserPapers(const ModelUserPapers *papers);
