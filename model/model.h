// The model library's interface: the model control block, validation and
// merging of DEVMODEs, conversion between DEVMODE values and UI indices,
// paper mapping and printer data.
//
// Settings blocks (`LPCDEVMODE`) are complete blocks of the `_MCB`'s
// complete size; DEVMODEs from outside are read only within their own
// declared size.
#pragma once

#include <cstddef>

#include "mcb.h"
#include "model_env.h"
#include "model_tables.h"
#include "plat/devmode.h"
#include "plat/types.h"
#include "settings_fields.h"
#include "settings_ids.h"

// Directions of the mapping helpers.
enum : int {
    MAP_UI_TO_DM = 0,
    MAP_DM_TO_UI = 1,
    MAP_DM_TO_DM = 2,  // validation of a DEVMODE value
    MAP_UI_TO_UI = 3,  // validation of a UI index
};

// ---------------------------------------------------------------------------
// Merge and validation.

// Merges a DEVMODE into a settings block (the `_MCB` callback).  The
// source is read within dmSize + dmDriverExtra bytes.
int ModelMergeEnvironment(_MCB *mcb, LPCDEVMODE target, const DEVMODEW *source);
// The same for a source of which only `cbSource` bytes may be read.
int ModelMergeEnvironmentSized(_MCB *mcb, LPCDEVMODE target, const DEVMODEW *source,
                               size_t cbSource);
// Brings every public field of the block into the model's range (and, for
// safety, the block's layout words, index settings and strings), then runs
// the dependencies.
void ModelValidateEnvironment(_MCB *mcb, LPCDEVMODE block);
// Holds every setting of the devmode and printer-sticky areas that a
// control of the model's pages and dialogs is bound to to what that
// control offers (the model's default always kept).  Every merge does it,
// with the source's private part or without it.
void ModelHoldSettings(_MCB *mcb, LPCDEVMODE block);
// Rewrites the layout words of a block from the `_MCB`, clamps every index
// setting to its table and terminates every string field within its size.
// Use it on any block whose private part came from outside.
void ModelSanitizeSettings(_MCB *mcb, LPCDEVMODE block);
int ModelRunDevmodeDeps(_MCB *mcb, LPCDEVMODE block, const void *other, LONG parameter);
int JobFinishingDependancies(_MCB *mcb, LPCDEVMODE block, const void *other);
LONG MapRange(LONG value, LONG minimum, LONG maximum, BOOL *invalid);

// ---------------------------------------------------------------------------
// DEVMODE values and UI indices.

LONG MapValue(LONG key, int direction, const VALUEMAP *map, LONG def, BOOL *invalid);
LONG MapBinValue(_MCB *mcb, LPCDEVMODE block, LONG key, int direction, LONG def, BOOL *invalid);
LONG PCLMapResolution(_MCB *mcb, SHORT *printQuality, LONG *resolutionIndex, LONG key, LONG key2,
                      LONG graphicsMode, int direction);
void ModelDMtoUICB(_MCB *mcb, LPCDEVMODE block);
int ModelUICBtoDM(_MCB *mcb, LPCDEVMODE block);
LONG ModelSyncOrientation(_MCB *mcb, LPCDEVMODE block);
LONG ModelSyncPaperSize(_MCB *mcb, LPCDEVMODE block);
LONG ModelSyncPaperSource(_MCB *mcb, LPCDEVMODE block);
LONG ModelSyncCopies(_MCB *mcb, LPCDEVMODE block);
LONG ModelSyncDuplex(_MCB *mcb, LPCDEVMODE block);
LONG ModelGetDefaultOrientation(const _MCB *mcb);
LONG ModelGetDefaultSource(const _MCB *mcb);
LONG ModelGetDefaultColour(const _MCB *mcb);
LONG ModelGetDefaultPrintQuality(const _MCB *mcb);
LONG ModelGetDefaultDuplex(const _MCB *mcb);
LONG ModelGetDefaultCollate(const _MCB *mcb);
LONG ModelGetDefaultTTOption(const _MCB *mcb);
LONG ModelGetDefaultResolution(const _MCB *mcb);
BOOL ModelHasDuplex(_MCB *mcb, LPCDEVMODE block);
BOOL ModelHasCollator(_MCB *mcb, LPCDEVMODE block);
LONG ModelGetMaxDeviceCopies(_MCB *mcb, LPCDEVMODE block);
LONG ModelGetMaxCopies(_MCB *mcb, LPCDEVMODE block);
void SetModelSpecificValues(LPCDEVMODE block, void *psArea);

// ---------------------------------------------------------------------------
// Papers.

// Index (directions 1, 3) or code (0, 2) of the block's paper; checks it
// against the paper source in *sourceBin, which becomes NO_TRAY when the
// source cannot take the paper.
LONG ModelGetPaperSize(_MCB *mcb, LPCDEVMODE block, LPCDEVMODE source, int direction,
                       SHORT *sourceBin, LONG defaultCode, BOOL *invalid);
LONG MapPaperValue(_MCB *mcb, LPCDEVMODE block, LONG key, int direction, LONG def, BOOL *invalid);
BOOL PaperSizeUicbToDm(_MCB *mcb, LPCDEVMODE block, LPCDEVMODE source);
BOOL PaperSizeDmToUicb(_MCB *mcb, LPCDEVMODE block, LPCDEVMODE source);
void PaperSizeDmToDm(_MCB *mcb, LPCDEVMODE block, LPCDEVMODE source);
void PaperSizeUicbToUicb(_MCB *mcb, LPCDEVMODE block, LPCDEVMODE source);
void PaperSizeSetDm(_MCB *mcb, LPCDEVMODE block, LONG code);
void PaperSizeSetUicb(_MCB *mcb, LPCDEVMODE block, LONG code);
// The name of model paper `row` (32 characters, terminated; empty when
// the language library has none).
BOOL ModelGetPaperName(_MCB *mcb, LONG row, WCHAR *buffer32);
LONG ModelGetMaxPaperWidth(const _MCB *mcb);
LONG ModelGetMaxPaperLength(const _MCB *mcb);
LONG ModelGetMinPaperWidth(const _MCB *mcb);
LONG ModelGetMinPaperLength(const _MCB *mcb);
// Size and printable-area offsets of the block's paper, in 1/300 inch.
void GetPaperSizeAndMargins(_MCB *mcb, LPCDEVMODE block, SIZEL *size, POINTL *margins);

// Unit conversions: paper metrics (1/300 inch) and custom sizes (model
// units per inch) to and from DEVMODE sizes (0.1 mm).
LONG PaperMetricToDm(LONG v);
LONG PaperUnitsToDm(LONG v, LONG unitsPerInch);
LONG PaperDmToUnits(LONG d, LONG unitsPerInch);
// The custom paper's size as the job ticket names it: iPaperWidth and
// iPaperHeight into szCustomPaperWidth and szCustomPaperHeight, in
// millimetres with one decimal, each converted as the DEVMODE's size is.
void ModelNameCustomPaperSize(_MCB *mcb, LPCDEVMODE block);

// ---------------------------------------------------------------------------
// Printer data.

constexpr DWORD PRINTERDATA_CHUNK = 1024;
constexpr DWORD PRINTERDATA_MAX_CHUNKS = 100;
constexpr DWORD PRINTERDATA_MAX = PRINTERDATA_CHUNK * PRINTERDATA_MAX_CHUNKS;

BOOL SavePrinterDataToRegistry(HANDLE printer, const void *data, DWORD size);
// TRUE when a size is stored and (with a buffer) every chunk was read in
// full.  The buffer must hold the stored size (ask with a null buffer).
BOOL GetPrinterDataFromRegistry(HANDLE printer, DWORD *size, void *buffer);
// The same, refusing a stored size above cbBuffer.
BOOL GetPrinterDataFromRegistryEx(HANDLE printer, DWORD *size, void *buffer, DWORD cbBuffer);
// A zeroed buffer holding printer-data value `name`, or null (size 0);
// release it with ModelFreeData.
void *GetDataFromRegistry(HANDLE printer, const WCHAR *name, DWORD *size);

WCHAR *ModelGetSzMacro(const _MCB *mcb, LPCDEVMODE block);
LONG *ModelGetMacroID(const _MCB *mcb, LPCDEVMODE block);
LONG *ModelGetMacroMode(const _MCB *mcb, LPCDEVMODE block);
LONG *ModelGetMacroDest(const _MCB *mcb, LPCDEVMODE block);
LONG *ModelGetMacroQuery(const _MCB *mcb, LPCDEVMODE block);
