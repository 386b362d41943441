// Internal interface of the UI core module.
#pragma once

#include <cstddef>

#include "mcb.h"
#include "plat/types.h"
#include "privheap.h"
#include "settings_fields.h"
#include "uicore/functable.h"
#include "uicore/records.h"
#include "uicore/request.h"

namespace uicore {

// ---- Library state (written at attach only) ----
struct Globals {
    HINSTANCE instance = nullptr;
    WCHAR baseName[260] = {};   // class-name prefix, e.g. "R38eNC"
    LONG newLook = 1;
    LONG oldLook = 0;
    UINT msgHelp = 0;           // "commdlg_help"
    UINT msgPopup = 0;          // "Popup_Message"
};
extern Globals g;

// ---- Memory ----
// The private heap and the tracked-handle map (MemAlloc, MemFree,
// GlobalAllocTracked, ...) come from privheap.h.

// ---- Settings block layout (fixed offsets of the devmode area) ----
constexpr DWORD kOffVersion = offsetof(DM_AREA, iVersion);
constexpr DWORD kOffPrinterIndex = offsetof(DM_AREA, iPrinterIndex);
constexpr DWORD kOffPublicSize = offsetof(DM_AREA, iPublicDevmodeSize);
constexpr DWORD kOffPrivateSize = offsetof(DM_AREA, iPrivateDevmodeSize);
constexpr DWORD kOffOffsetSS = offsetof(DM_AREA, iOffsetSS);
constexpr DWORD kLayoutWordsEnd = kOffOffsetSS + 4;
static_assert(kOffPublicSize == 532 && kLayoutWordsEnd == 556);

// ---- Evaluator ----
constexpr DWORD kMaxProgramWords = 4096;   // a program longer than this never ends

// The blocks a program reads and the layout that places its references.
struct EvalBlocks {
    BYTE *current;
    BYTE *saved;
    DWORD size;     // complete settings size: references stay below it
    DWORD psBase;   // iDevmodeSize
    DWORD ssBase;   // iSaveDevmodeSize
};

LONG RunProgram(DEPPROG program, const EvalBlocks &blocks, LONG parameter, LONG newLook);
// Slot 13.
LONG UiEvaluateDependencies(_MCB *mcb, DEPPROG program, const void *current, const void *saved, LONG parameter);
// Byte position of a UICB offset in a block of `size` bytes, or -1 when
// `bytes` bytes from there do not fit.
LONG SettingPosition(LONG uicb, DWORD psBase, DWORD ssBase, DWORD size, DWORD bytes);
// Appends the settings a program reads to a watch list (made with
// `capacity` bytes when *list is NULL); returns the words in the list
// including its -1 end.
LONG CompileDependencyList(DEPPROG program, LONG **list, DWORD capacity, BOOL dedupe);

// The model-list cursor over the `_MCB`'s model query hook.  Without the
// hook it reports nothing.
struct ModelListCursor {
    _MCB *mcb;
    BYTE *block;
    LONG pos;        // byte position of the setting, -1 when outside the block
    DWORD uicb;
    LONG saved;      // the setting's value when the cursor opened
    LONG index;
    LONG count;
};
void CursorOpen(ModelListCursor &c, _MCB *mcb, BYTE *block, DWORD settingsId);
bool CursorNext(ModelListCursor &c);
bool CursorSeek(ModelListCursor &c, LONG i);
LONG_PTR CursorQuery(ModelListCursor &c, DWORD query);
bool CursorHolds(ModelListCursor &c);
void CursorClose(ModelListCursor &c);

// ---- Model access ----
const void *ModelTable(const _MCB *mcb, int id);
LONG ModelDriverVersion(const _MCB *mcb);

// ---- Printers (spooler) ----
// NULL when the printer cannot be opened.
HANDLE OpenPrinterByName(LPCWSTR name, DWORD access);
void ClosePrinterHandle(HANDLE printer);
// The printer's own DEVMODE, copied out of the spooler's record; the
// bytes it holds there (its declared size, bounded by the record) in
// *size.  NULL when the printer has none.  Free with MemFree.
BYTE *ReadPrinterInfoDevmode(HANDLE printer, DWORD *size);

// ---- DEVMODEs ----
DWORD DeclaredSize(const DEVMODEW *dm);
// The bytes of a DEVMODE from outside that a merge reads: what it
// declares, but never more than this layout's devmode area; one that
// claims more is of no layout of this model, and only its public part is
// read.
DWORD ReadableSize(const _MCB *mcb, const DEVMODEW *dm);
// A DEVMODE of this layout: the header words and the private part's
// version, printer index and layout size equal the default block's.
bool IsOwnLayout(const _MCB *mcb, const BYTE *dm, DWORD available);
// A zeroed copy of at least `minSize` bytes holding the DEVMODE's
// declared bytes (no more than `available`).
BYTE *CopyDevmodeIn(const DEVMODEW *dm, DWORD available, DWORD minSize);
// ModelMergeEnvironment of a DEVMODE given from outside, through a copy
// padded to the complete size so that the merge never reads past it.
void MergeDevmode(_MCB *mcb, BYTE *target, const DEVMODEW *in, DWORD available);
// The stored printer-sticky area, read twice to make sure every byte was
// read; NULL when none is stored or it cannot be read whole.
BYTE *ReadStoredPS(const _MCB *mcb, HANDLE printer, DWORD *size);

// ---- Properties requests ----
struct RequestArgs {
    _MCB *mcb;
    HWND parent;
    HANDLE printer;
    LPCWSTR device;
    DEVMODEW *out;
    DWORD cbOut;                // 0: the caller promises the devmode area's size
    const DEVMODEW *in;
    DWORD fMode;
    BOOL baseFromPrinter;
    HANDLE hComPropSheet;
    PFNCOMPROPSHEET pfnComPropSheet;
    void *header;
    BOOL deviceSheet;
    DWORD readOnlyMode;         // read-only when exactly 1
    BOOL printTimePrompt;
    void *ownedBlock;           // released with the request (MemFree)
};

LONG ReadPrinterDevmode(_MCB *mcb, HANDLE printer, BYTE *target);
SHORT PropertiesRequest(const RequestArgs &args);
void InitUIRequest(_UIREQUEST *req, const RequestArgs &args);
SHORT EndUIRequest(_UIREQUEST *req, LONG release);
LONG FinishUIRequest(_UIREQUEST *req, LONG_PTR ignored, LONG apply);
// False when the printer's settings could not be saved.
bool StoreRequestResult(_UIREQUEST *req);
LONG ApplyRequestSettings(_UIREQUEST *req);
LONG_PTR NotifyClient(LONG_PTR reserved, _UICALLBACK *frame, _UIREQUEST *req);

// Client frames.  Each gives back the frame's result as the client left
// it; a page frame gives 1 when the client itself returns 0.
LONG_PTR ControlFrame(_UIREQUEST *req, HWND hwnd, DWORD reason, LONG_PTR code, const _CONTROL *control,
                      void *data, BYTE *settings, bool readOnly);
LONG_PTR ItemTextFrame(_UIREQUEST *req, HWND hwnd, const _CONTROL *control, LONG index, void *item,
                       BYTE *settings, bool readOnly);
LONG_PTR HoverTextFrame(_UIREQUEST *req, HWND hwnd, const _CONTROL *control, const POINT *point, BYTE *settings);
LONG_PTR PageFrame(_UIREQUEST *req, HWND hwnd, const _TAB *tab, DWORD reason, LONG_PTR code, BYTE *settings,
                   bool readOnly);

// ---- Entries of the table built in their own files ----

// Slot 12: the printer's settings with the caller's DEVMODE merged in.
LONG GetFullDeviceMode(_MCB *mcb, HANDLE printer, void *block, LPCWSTR printerName, const DEVMODEW *in);
// Slot 4.
LONG StdDeviceCapabilities(_MCB *mcb, HANDLE printer, WORD capability, LPCWSTR device, void *output,
                           const DEVMODEW *devmode);
// Slots 23 to 27, the quick settings on a complete settings block.
LONG SetDuplex(_MCB *mcb, void *block, LONG *index);
LONG SetCopies(_MCB *mcb, void *block, LONG *count, void *output);
LONG EnumPaperSources(_MCB *mcb, void *block, LONG *capacity, void *output);
LONG SetPaperSource(_MCB *mcb, void *block, LONG *request, void *output);
LONG SetOrientation(_MCB *mcb, void *block, LONG *value);

// ---- The sheet (built by the sheet builder) ----
BOOL BuildPropertySheet(_UIREQUEST *req);

}  // namespace uicore
