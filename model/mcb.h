// The model control block: one per printer index and process, built on
// first use and cached.  Every module reaches the printer model through
// it: the loaded modules, the function tables of the UI core, the PCL core
// and the journal recorder, one `_ADDONREC` per add-on, the sizes and
// offsets of the settings areas, the default settings block and the model
// callbacks.
//
// In-memory record: natural layout, field order and names as every module
// knows them; `iRecordType`/`iRecordSize` are version tags (105/212), not
// sizes.  The `_ADDONREC` array follows the header and the default
// settings block follows the array, all in one allocation.
#pragma once

#include <cstdint>

#include "addondesc.h"
#include "model_tables.h"
#include "plat/devmode.h"
#include "plat/types.h"

struct _MCB;
struct _UI_FUNC_TABLE;  // the UI core's table of 45 entries
struct _PDL_FUNC_TABLE;
struct _JF_FUNC_TABLE;
struct ModelUserPapers;  // model_env.h

constexpr DWORD MCB_RECORD_TYPE = 105;
constexpr DWORD MCB_RECORD_SIZE = 212;
constexpr DWORD ADDONREC_RECORD_TYPE = 104;
constexpr DWORD ADDONREC_RECORD_SIZE = 40;

// A settings block (`_CDEVMODE`): the devmode area, the printer-sticky
// (PS) area at iOffsetPS and the run-time (SS) area at iOffsetSS, each
// followed by the add-ons' areas.  Its size is the `_MCB`'s complete size.
using LPCDEVMODE = void *;

using PFN_GetModelDataTable = const void *(*)(const MODELROOT *root, int id, const void *block);
using PFN_ModelMergeEnvironment = int (*)(_MCB *mcb, LPCDEVMODE target, const DEVMODEW *source);
using PFN_ModelDMtoUICB = void (*)(_MCB *mcb, LPCDEVMODE block);
using PFN_ModelUICBtoDM = int (*)(_MCB *mcb, LPCDEVMODE block);
using PFN_ModelGetOffsetUICB = DWORD (*)(DWORD settingsId);
using PFN_ModelSync = LONG (*)(_MCB *mcb, LPCDEVMODE block);
using PFN_DriverCallBack = LONG_PTR (*)(LONG_PTR reserved, void *frame, _MCB *mcb,
                                        LPCDEVMODE settings);
using PFN_ModelAddPropertyPage = LONG (*)(LONG_PTR, LONG_PTR, LONG_PTR);
using PFN_ModelApplyPropertyPage = void (*)(LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR);
// (_MCB, PDEV or null, settings block, value, code, data)
using PFN_ModelCallBack = LONG (*)(_MCB *mcb, void *pdev, LPCDEVMODE settings, LONG_PTR value,
                                   LONG code, void *data);
// ModelGenericCallBack code: a block whose paper index names a paper the
// model's tables lack (a user-defined paper) is made to name the paper
// its job commands select, the model paper it stands for or the custom
// paper of its size; a block on the custom paper gets its ticket texts
// named from its size; 1 when the block changed.
constexpr LONG MODEL_GENERIC_JOB_PAPER = 7;
// (_MCB, PDEV, settings block, command, value, page count)
using PFN_ModelWriteCallBack = LONG (*)(_MCB *mcb, void *pdev, LPCDEVMODE settings, LONG command,
                                        LONG value, LONG pageCount);
using PFN_ModelOutputBitmap = LONG (*)(void *pdev, void *target, void *source, void *mask,
                                       void *clip, void *xlate, void *colorAdjust, void *origin,
                                       void *targetRect, LONG_PTR zero, void *sourceRect,
                                       void *maskOrigin);
// The model's defaults for restoring a page: fills a copy of the settings
// at the UICB offsets of the list (ended by 0).
using PFN_DefaultSettings = LONG (*)(_MCB *mcb, LPCDEVMODE settings, const LONG *offsets);
// A query of the model's lists: a kind in bits 16 and up, a UICB offset
// or value below.  Some answers are addresses (item programs), so the
// answer is pointer-sized.
using PFN_ModelQuery = LONG_PTR (*)(_MCB *mcb, DWORD query, LPCDEVMODE settings, LONG_PTR reserved);
using PFN_EvaluateDependencies = LONG (*)(_MCB *mcb, DEPPROG program, const void *current,
                                          const void *saved, LONG parameter);
using PFN_SavePrinterData = BOOL (*)(HANDLE printer, const void *data, DWORD size);
using PFN_GetPrinterData = BOOL (*)(HANDLE printer, DWORD *size, void *buffer);

struct _ADDONREC {
    DWORD iRecordType;  // ADDONREC_RECORD_TYPE
    DWORD iRecordSize;  // ADDONREC_RECORD_SIZE
    HMODULE hModule;    // null when the module could not be loaded
    void *lpReserved;
    const _ADDONDESC *lpAddOnDesc;  // null: no descriptor, no areas
    DWORD iOffsetDM;  // block offsets of the add-on's three areas
    DWORD iOffsetPS;
    DWORD iOffsetSS;
    LONG iDescriptionId;
    DEPPROG lpDependency;
};

struct _MCB {
    DWORD iRecordType;  // MCB_RECORD_TYPE
    DWORD iRecordSize;  // MCB_RECORD_SIZE
    DWORD iWinVersion;  // 0x400 or 0x500
    HMODULE hUIModule;
    HMODULE hPDLModule;
    HMODULE hReservedModule1;
    HMODULE hReservedModule2;
    HMODULE hJFModule;
    HMODULE hLangRes;
    HMODULE hFontRes;
    HMODULE hDriverDLL;
    DWORD iNumberOfAddOns;
    DWORD iPrinterIndex;
    DWORD iPrinterClass;
    DWORD iSaveDevmodeSize;      // offset of the SS area
    DWORD iCompleteDevmodeSize;  // size of the whole settings block
    DWORD iDevmodeSize;          // devmode area = offset of the PS area
    const MODELROOT *lpModelData;
    const DEVICENAMEROW *lpDeviceName;
    const WCHAR *lpModuleName;
    BYTE *lpDefaultDevmode;
    const _UI_FUNC_TABLE *lpUIFuncTable;
    const _PDL_FUNC_TABLE *lpPDLFuncTable;
    void *lpPDLSlot50;
    void *lpReserved96;
    PFN_GetModelDataTable GetModelDataTable;
    const _JF_FUNC_TABLE *lpJFFuncTable;
    PFN_DefaultSettings pfnDefaultSettings;
    PFN_ModelMergeEnvironment ModelMergeEnvironment;
    PFN_ModelDMtoUICB ModelDMtoUICB;
    PFN_ModelUICBtoDM ModelUICBtoDM;
    PFN_ModelGetOffsetUICB ModelGetOffsetUICB;
    PFN_DriverCallBack MiniLibDriverCallBack;
    PFN_DriverCallBack pfnChainedDriverCallBack;
    void *lpReserved136;
    void *lpReserved140;
    PFN_ModelAddPropertyPage ModelAddPropertyPage;
    PFN_ModelApplyPropertyPage ModelApplyPropertyPage;
    PFN_ModelSync ModelSyncOrientation;
    PFN_ModelSync ModelSyncPaperSize;
    PFN_ModelSync ModelSyncPaperSource;
    PFN_ModelSync ModelSyncCopies;
    PFN_ModelSync ModelSyncDuplex;
    PFN_ModelWriteCallBack ModelWriteCallBack;
    PFN_ModelOutputBitmap ModelOutputBitmap;
    PFN_ModelQuery pfnModelQuery;
    PFN_EvaluateDependencies pfnEvaluateDependencies;
    DWORD iStartDocHook;
    const void *lpJFData;
    PFN_ModelCallBack ModelJobFinishCallBack;
    PFN_ModelCallBack ModelGenericCallBack;
    PFN_SavePrinterData SavePrinterDataToRegistry;
    PFN_GetPrinterData GetPrinterDataFromRegistry;
    // The user-defined papers as this half keeps them (null: none), for
    // the modules that list papers beside the paper mapping.
    const ModelUserPapers *lpUserPapers;
};

inline _ADDONREC *MCBAddOns(_MCB *mcb) { return reinterpret_cast<_ADDONREC *>(mcb + 1); }
inline const _ADDONREC *MCBAddOns(const _MCB *mcb) {
    return reinterpret_cast<const _ADDONREC *>(mcb + 1);
}

// The UI core's export at ordinal 2 and the slot of its evaluator.
using PFN_GetUIFuncTable = const _UI_FUNC_TABLE *(*)();
constexpr int UI_SLOT_EVALUATE_DEPENDENCIES = 13;
constexpr int UI_FUNC_TABLE_SLOTS = 45;

// ---------------------------------------------------------------------------
// Interfaces.

// The `_MCB` of the printer a caller works for.  The index comes from a
// DEVMODE of this driver (at least 556 bytes, valid index, matching
// device name), else from the printer's own DEVMODE, else from the name.
// Null (with the last error) when it cannot be built.
_MCB *GetModelDataControlBlock(const WCHAR *printerName, const DEVMODEW *devmode, HANDLE printer);

// Builds, caches and returns the `_MCB` of a printer index.  Called under
// the cache lock only.  `handedOn` is not used.
_MCB *CreateModelControlBlock(DWORD printerIndex, const void *handedOn);

// The `_MCB` of a variant of a printer index's model: built as the
// cached one is, but from `root` (a copy of the model root with other
// tables, such as a module table that names more add-ons), and not
// cached.  For the tools and tests that show what such a model does;
// free it with FreeModelControlBlock.
_MCB *CreateModelControlBlockOfRoot(DWORD printerIndex, const MODELROOT *root);
void FreeModelControlBlock(_MCB *mcb);

// Printer index of a device name: 0 with one device or no name; the
// device count when no row matches.
DWORD GetPrinterIndex(const WCHAR *deviceName);

// Loads a module of the package from the half's own directory.
HMODULE LibLoadImage(const WCHAR *fileName);

// Runs a dependency program through the half's evaluator.  A null
// program holds (1).
LONG EvaluateDependencies(_MCB *mcb, DEPPROG program, const void *current, const void *saved,
                          LONG parameter);

// Frees every cached `_MCB` and unloads its modules (process detach).
void FreeModelControlBlocks();

// Fills the `_MCB`'s default settings block.
void CreateDefaultDM(_MCB *mcb, DWORD printerIndex);

// Address of the setting that a UICB offset names, null for offset 0.
// Without an `_MCB` the bases of the last call with one are used.
void *GetDevmodeEntry(const _MCB *mcb, void *block, DWORD uicbOffset);

// 1 when the user's country uses metric paper.
BOOL bIsMetric();
