// The UI core's table of entries, `_UI_FUNC_TABLE`: 45 function pointers
// in a fixed slot order.  The printer interface library keeps it in the
// `_MCB` (lpUIFuncTable) and the add-ons index it by slot, so the order
// never changes.  The UI core exports it at ordinal 2 (`GetUIFuncTable`,
// the same table on every call) beside its identification block at
// ordinal 2000 (`ModuleInfo`, eight 8-bit strings).
#pragma once

#include <cstddef>

#include "mcb.h"
#include "plat/compstui.h"
#include "plat/devmode.h"
#include "plat/printui.h"
#include "plat/types.h"
#include "uicore/records.h"
#include "uicore/request.h"

// Forward declarations are enough here because the table passes these three types only by pointer.
// Code that reads their fields must include the defining headers itself.
struct _PAGESTATE;
struct _SHEETSTATE;
struct _CTLTYPE;

// {client callback id, control window}, filled by EnumPageWindowHandles.
struct UI_WINDOWPAIR {
    DWORD idCallback;
    HWND hwnd;
};

// Each member is exactly one pointer, so a slot's byte offset is its index times the pointer size.
// A new entry placed in the middle would shift every later slot under callers that index by
// number. Several neighbours share one signature, for example PageMessage and DialogMessage, so an
// initializer with two of them swapped still compiles.
struct _UI_FUNC_TABLE {
    LONG (*DevQueryPrint)(_MCB *mcb, HANDLE printer, const DEVMODEW *devmode, DWORD *resId);   // 0
    BOOL (*QueryPrintEx)(_MCB *mcb, DEVQUERYPRINT_INFO *info);                                 // 1
    // Unlike the Windows driver entry point of the same name, this takes a leading `_MCB`. It
    // cannot be handed to the system directly; a function with the system's signature has to
    // supply the context.
    LONG (*DrvAdvancedDocumentProperties)(_MCB *mcb, HWND parent, HANDLE printer, LPWSTR device,
                                          DEVMODEW *out, DEVMODEW *in);                         // 2
    BOOL (*DrvConvertDevMode)(_MCB *mcb, LPWSTR printerName, DEVMODEW *in, DEVMODEW *out,
                              LONG *size, DWORD mode);                                          // 3
    LONG (*StdDeviceCapabilities)(_MCB *mcb, HANDLE printer, WORD capability, LPCWSTR device,
                                  void *output, const DEVMODEW *devmode);                       // 4
    LONG (*DrvPrinterProperties)(_MCB *mcb, HWND parent, HANDLE printer);                       // 5
    LONG (*DrvDevicePropertySheets)(_MCB *mcb, PROPSHEETUI_INFO *info, LPARAM lParam);          // 6
    LONG (*UIDocumentEvent)(_MCB *mcb, HANDLE printer, HDC dc, INT event, ULONG cbIn, void *in,
                            ULONG cbOut, void *out);                                            // 7
    LONG (*DrvDocumentProperties)(_MCB *mcb, HWND parent, HANDLE printer, LPWSTR device,
                                  DEVMODEW *out, DEVMODEW *in, DWORD mode);                     // 8
    LONG (*DrvDocumentPropertySheets)(_MCB *mcb, PROPSHEETUI_INFO *info, LPARAM lParam);        // 9
    BOOL (*DrvPrinterEvent)(_MCB *mcb, LPWSTR printerName, INT event, DWORD flags, LPARAM lParam);  // 10
    BOOL (*DrvUpgradePrinter)(_MCB *mcb, DWORD level, BYTE *info);                              // 11
    LONG (*GetFullDeviceMode)(_MCB *mcb, HANDLE printer, void *block, LPCWSTR printerName,
                              const DEVMODEW *in);                                              // 12
    PFN_EvaluateDependencies EvaluateDependencies;                                              // 13
    // The two HINSTANCE arguments have the same type, as do the two LONG_PTR ones, so exchanging
    // either pair gives no compile error.
    BOOL (*AddAddOnPages)(_UIREQUEST *request, const _ADDONPAGELIST *pages, LONG order, HINSTANCE instance,
                          HINSTANCE resource, UI_PAGEPROC proc, UI_PAGECALLBACK callback, LONG_PTR a,
                          LONG_PTR b);                                                          // 14
    // Only the request is passed, so whatever is to be released has to be reachable from it.
    BOOL (*ReleaseAddOnPages)(_UIREQUEST *request);                                             // 15
    HWND (*CreateTipWindow)(HINSTANCE instance, HWND parent, LPARAM parameter);                 // 16
    LRESULT (*PageMessage)(HWND hwnd, _PAGESTATE *state, UINT msg, WPARAM wParam, LPARAM lParam);    // 17
    LRESULT (*DialogMessage)(HWND hwnd, _PAGESTATE *state, UINT msg, WPARAM wParam, LPARAM lParam);  // 18
    LONG_PTR (*AttachSheetWindow)(HWND sheet, _SHEETSTATE *state, _PAGEENTRY *entry);           // 19
    LONG_PTR (*DetachSheetWindow)(HWND sheet, _SHEETSTATE *state);                              // 20
    BOOL (*BuildPropertySheet)(_UIREQUEST *request);                                            // 21
    // `kind` is one of the UI_ACTIONS_ values below. The result is untyped and const: the caller
    // must know the list's layout and must not write to it.
    const void *(*GetModelActionList)(_MCB *mcb, DWORD kind);                                   // 22
    // In this slot and the four after it, the number goes through a non-const pointer, so the
    // callee can change it. Pass a writable variable and do not assume it is unchanged afterwards.
    LONG (*SetDuplex)(_MCB *mcb, void *block, LONG *index);                                     // 23
    LONG (*SetCopies)(_MCB *mcb, void *block, LONG *count, void *output);                       // 24
    LONG (*EnumPaperSources)(_MCB *mcb, void *block, LONG *count, void *output);                // 25
    LONG (*SetPaperSource)(_MCB *mcb, void *block, LONG *value, void *output);                  // 26
    LONG (*SetOrientation)(_MCB *mcb, void *block, LONG *value);                                // 27
    // The call carries no capacity, so `pairs` must already have room for every pair the page can
    // yield.
    LONG (*EnumPageWindowHandles)(HWND page, UI_WINDOWPAIR *pairs);                             // 28
    LONG (*NotifyPageWindow)(HWND page, UINT msg, LPARAM ignored);                              // 29
    // Control records refer to registered types by `iType` numbers above 1000; 0-44 are built in.
    // The record is passed non-const here and on unregistering, so keep it in writable memory.
    BOOL (*RegisterControlType)(_CTLTYPE *type, HINSTANCE instance, LPCWSTR baseName);          // 30
    BOOL (*UnregisterControlType)(_CTLTYPE *type, HINSTANCE instance, LPCWSTR baseName);        // 31
    LONG (*StartDocPrompt)(_MCB *mcb, HANDLE printer, LPCWSTR printerName, void *block);        // 32
    LONG (*ApplyRequestSettings)(_UIREQUEST *request);                                          // 33
    BOOL (*AddStringOverride)(_PAGESTATE *state, DWORD id, LPCWSTR text);                       // 34
    BOOL (*SetStringOverride)(_PAGESTATE *state, DWORD id, LPCWSTR text);                       // 35
    BOOL (*RemoveStringOverride)(_PAGESTATE *state, DWORD id);                                  // 36
    // `item` pairs a value with the program under which it is offered. A NULL program in it means
    // the item is always offered, the opposite of NULL in a control's hide or disable field.
    BOOL (*InsertControlItem)(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG group,
                              LONG position, const _Setting *item);                             // 37
    BOOL (*ReplaceControlItem)(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG group,
                               LONG position, const _Setting *item);                            // 38
    // No item is passed: page, control, group and position alone have to identify the entry.
    BOOL (*DeleteControlItem)(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG group,
                              LONG position);                                                   // 39
    // In the control records a NULL hide program means never hidden, and DEP_ALWAYS means always
    // hidden. DEP_ALWAYS is the all-ones pointer, so test for it before reading any program word.
    BOOL (*SetControlHideDependency)(_PAGESTATE *state, DWORD pageId, DWORD itemId,
                                     LONG_PTR ignored, DEPPROG program);                        // 40
    BOOL (*SetControlDisableDependency)(_PAGESTATE *state, DWORD pageId, DWORD itemId,
                                        LONG_PTR ignored, DEPPROG program);                     // 41
    BOOL (*HideAndDisableControl)(_PAGESTATE *state, DWORD pageId, DWORD itemId);               // 42
    LONG (*ControlValueRequest)(_UICALLBACK *frame);                                            // 43
    // This has the parameters and result of a common file dialog hook, where a nonzero result
    // keeps the default dialog procedure from handling the message.
    UINT_PTR (*FileDialogHookProc)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);          // 44
};
// Catches an added or dropped slot. With 8-byte pointers the 45 entries take 360 bytes, with
// 4-byte pointers 180.
static_assert(sizeof(_UI_FUNC_TABLE) == UI_FUNC_TABLE_SLOTS * sizeof(void *));
// Ties the named slot constant to the real position: slot 13 lies at byte 104 with 8-byte
// pointers.
static_assert(offsetof(_UI_FUNC_TABLE, EvaluateDependencies) == UI_SLOT_EVALUATE_DEPENDENCIES * sizeof(void *));
// Pins the last entry: 44 * 8 = 352, and one more pointer reaches the 360 bytes checked above. Two
// entries exchanged elsewhere in the table pass all three checks, so compare any reordering with
// the slot numbers by hand.
static_assert(offsetof(_UI_FUNC_TABLE, FileDialogHookProc) == 44 * sizeof(void *));

// Kinds of GetModelActionList.
enum : DWORD {
    // The values are written out because callers pass them as plain numbers through the table;
    // renumbering would make existing callers ask for a different list.
    UI_ACTIONS_START_DOC = 0,
    UI_ACTIONS_END_DOC = 1,
    UI_ACTIONS_START_PAGE = 2,
    UI_ACTIONS_END_PAGE = 3,
    UI_ACTIONS_ABORT = 4,
};

// The identification block at ordinal 2000: eight 8-bit strings.
constexpr int UI_MODULEINFO_LINES = 8;
