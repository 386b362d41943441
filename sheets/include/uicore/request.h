// Records of a properties request, shared with the printer interface
// library and the add-ons: the request itself, the page entries of a
// sheet, and the frames with which the UI core calls its client back.
//
// In-memory records: natural layout, field order of the exchanged
// record; `dwMagic`/`dwHeaderSize` are version tags (276/742).
#pragma once

#include "mcb.h"
#include "plat/compstui.h"
#include "plat/devmode.h"
#include "plat/types.h"
#include "uicore/records.h"

struct _UIREQUEST;
struct _UICALLBACK;

constexpr DWORD UIREQUEST_MAGIC = 276;
constexpr DWORD UIREQUEST_HEADER_SIZE = 742;

// Page procedure and page callback of a page entry.
using UI_PAGEPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using UI_PAGECALLBACK = UINT (*)(HWND, UINT, void *);

// `FinishUIRequest`(request, ignored value, apply flag).
using PFN_FinishUIRequest = LONG (*)(_UIREQUEST *request, LONG_PTR ignored, LONG apply);
// `NotifyClient`(0, frame, request).
using PFN_NotifyClient = LONG_PTR (*)(LONG_PTR reserved, _UICALLBACK *frame, _UIREQUEST *request);

// One page of a sheet.
struct _PAGEENTRY {
    const _TAB *pTab;
    HANDLE hPage;               // set when the sheet is built
    DWORD iSortKey;
    HINSTANCE hModule;          // the page's module
    HINSTANCE hResource;        // template, icon, help file string
    DWORD fOrder;               // add-on pages: 0 adds 2000 to the order key
    _UIREQUEST *pRequest;
    BYTE *pSettings;            // the copy the page state starts from
    BYTE *pSettings2;           // the second settings pointer (defaults)
    UI_PAGEPROC pfnDlgProc;
    UI_PAGECALLBACK pfnCallback;
};

constexpr int UIREQUEST_MODULES = 7;

// A properties request.  The four settings copies follow the header in
// the same block, each iCompleteSize bytes.
struct _UIREQUEST {
    DWORD dwMagic;                  // UIREQUEST_MAGIC
    DWORD dwHeaderSize;             // UIREQUEST_HEADER_SIZE
    HWND hwndParent;
    BYTE *lpCurrent;                // copy 1
    BYTE *lpDefaults;               // copy 2
    DWORD iPSBase;                  // iDevmodeSize
    DWORD iSSBase;                  // iSaveDevmodeSize
    WCHAR szDeviceName[260];
    PFNCOMPROPSHEET pfnComPropSheet;   // NULL: the engine shows its own sheet
    HANDLE hComPropSheet;
    DWORD fReadOnly;
    void *lpHeader;                 // the caller's header record
    HANDLE hPrinter;
    PFN_FinishUIRequest pfnFinish;
    DWORD iSheetResult;             // 0 until a page applies
    DWORD fDeviceSheet;
    DWORD fDocumentSheet;
    DWORD fDeviceSheet2;
    DWORD fPrintTimePrompt;
    DWORD dwReserved1;
    HMODULE hModules[UIREQUEST_MODULES];   // listed by the About box
    DWORD dwReserved2;
    HINSTANCE hDriverInstance;
    HINSTANCE hLanguageInstance;
    PFN_NotifyClient pfnNotify;
    LONG cOpenPages;
    DWORD cAddOnPages;
    _PAGEENTRY *lpAddOnPages;
    DWORD dwReserved3;
    _MCB *lpMCB;
    const _TABLIST *lpTabList;
    const _WARNINGLIST *lpImmediateWarnings;
    const _WARNINGLIST *lpPageChangeWarnings;
    const _WARNINGLIST *lpApplyWarnings;
    const _DIALOGLIST *lpDialogList;
    DWORD iDriverVersion;
    DWORD iDevmodeSize;
    DWORD iCompleteSize;
    DWORD iSaveDevmodeSize;
    BYTE *lpResult;                 // the result copy (copy 1)
    DEVMODEW *lpdmOut;
    DWORD dwReserved4;
    WORD fMode;
    DWORD fBaseFromPrinter;
    DWORD fLoaded;
    DWORD dwReserved5;
    DWORD fOwnSheetHadPage;
    BYTE *lpCopy[4];
    // Bytes the output DEVMODE holds when the caller said so (0: the
    // caller promises the devmode area's size).
    DWORD cbOut;
    // A settings block the request was started on and releases with
    // itself (the device sheet's block).
    void *lpOwnedBlock;
    // The page entries of the built sheet: each page's parameter points
    // into them, and pages shown by the common UI open after the build,
    // so they live as long as the request.
    _PAGEENTRY *lpPageEntries;
    // iCompleteSize bytes behind the four copies, laid out as the
    // settings: non-zero where the sheet's user set a setting since the
    // request last stored it (a restore of a stored configuration sets
    // every value it restores), which is then the user's change also
    // where it holds what the request read.
    BYTE *lpSetByUser;
    // Non-zero when a value the model stores beside the settings as the
    // request applies (its ModelApplyPropertyPage: the trays fitted) could
    // not be stored: the error.  The request then takes no settings.
    DWORD dwStoreError;
};

// A sheet stores what its user changed over what other processes stored
// since it opened, and nothing else: the settings at `offset`
// (`size` bytes of the complete settings) are the user's when they differ
// in `settings` (the sheet's result unless named) from the printer's
// settings as the request read them, or last stored them (copy 0), or
// when the user set them.
inline bool UserChangedSetting(const _UIREQUEST *req, const BYTE *settings, DWORD offset, DWORD size) {
    if (offset > req->iCompleteSize || size > req->iCompleteSize - offset)
        return false;
    const BYTE *from = req->lpCopy[0] + offset, *mine = settings + offset;
    for (DWORD i = 0; i < size; ++i)
        if (from[i] != mine[i] || (req->lpSetByUser && req->lpSetByUser[offset + i]))
            return true;
    return false;
}

inline bool UserChangedSetting(const _UIREQUEST *req, DWORD offset, DWORD size) {
    return UserChangedSetting(req, req->lpResult, offset, size);
}

// The user set the settings at `offset` (a restore), whatever they held.
inline void MarkSetByUser(_UIREQUEST *req, DWORD offset, DWORD size) {
    if (req->lpSetByUser && offset <= req->iCompleteSize && size <= req->iCompleteSize - offset)
        for (DWORD i = 0; i < size; ++i)
            req->lpSetByUser[offset + i] = 1;
}

// Whether the user set any setting (a restore) the request has not stored.
inline bool AnySetByUser(const _UIREQUEST *req) {
    for (DWORD i = 0; req->lpSetByUser && i < req->iCompleteSize; ++i)
        if (req->lpSetByUser[i])
            return true;
    return false;
}

// The settings at `offset` are stored as `settings` (the request's result
// unless named) hold them: the printer's settings as the request last
// stored them.  Values a sheet keeps outside the settings are taken so
// when read, too.
inline void SettingStored(_UIREQUEST *req, const BYTE *settings, DWORD offset, DWORD size) {
    if (offset > req->iCompleteSize || size > req->iCompleteSize - offset)
        return;
    for (DWORD i = 0; i < size; ++i) {
        req->lpCopy[0][offset + i] = settings[offset + i];
        if (req->lpSetByUser)
            req->lpSetByUser[offset + i] = 0;
    }
}

inline void SettingStored(_UIREQUEST *req, DWORD offset, DWORD size) {
    SettingStored(req, req->lpResult, offset, size);
}

// The pages an add-on adds to a request (AddAddOnPages, UI slot 14).
struct _ADDONPAGELIST {
    DWORD cPages;
    const _TAB *pTabs;
};

// Reasons of client frames.
enum : DWORD {
    UIREASON_SHOW_VALUE = 1,
    UIREASON_COMMAND = 2,
    UIREASON_ENABLED = 3,
    UIREASON_DISABLED = 4,
    UIREASON_HIDDEN = 5,
    UIREASON_SHOWN = 6,
    UIREASON_QUERY = 7,
    UIREASON_APPLY = 8,
    UIREASON_DEFAULTS = 9,
    UIREASON_DESTROY = 10,
    UIREASON_INIT = 11,
    UIREASON_MEASURE_ITEM = 12,
    UIREASON_DRAW_ITEM = 13,
    UIREASON_HOVER_TEXT = 14,
    UIREASON_ITEM_TEXT = 15,
    UIREASON_KEEP_ENABLED = 16,
};

// The entries a client gives a multiple-selection list (control type
// 14): a UIREASON_ITEM_TEXT frame with code -1 carries this record as its
// data, and the client calls pfnAdd once for each entry, in list order.
// Entries beyond the list's 256 are ignored (pfnAdd answers FALSE).
struct UI_LISTENTRY {
    LONG value;
    LPCWSTR text;
};
using UI_ADDLISTENTRY = BOOL (*)(void *context, const UI_LISTENTRY *entry);
struct UI_LISTENUM {
    UI_ADDLISTENTRY pfnAdd;
    void *context;
};
constexpr LONG_PTR UI_ENUMERATE_ENTRIES = -1;

// The frame with which the UI core calls the client
// (`MiniLibDriverCallBack`).
struct _UICALLBACK {
    DWORD idCallback;           // the control's or page's callback id
    HWND hwnd;                  // page or dialog window
    DWORD idItem;               // control item id or page id
    DWORD iReason;              // UIREASON_*
    LONG_PTR code;              // notification code, item index or event argument
    LONG_PTR result;            // written by the client; to UIREASON_APPLY, -1
                                // when what the control holds could not be kept
    BYTE *pSettings;            // the sheet's current settings copy
    LONG fReadOnly;             // -1 on a read-only sheet, else 0
    const _CONTROL *pControl;   // control frames
    const _TAB *pTab;           // page frames
    void *pData;                // reason data
};

// The hover-text frame: the point and the result follow the frame.  A
// result above 0xFFFF is the address of the text, any other non-zero
// result a string id.
struct _UIHOVERCALLBACK {
    _UICALLBACK frame;
    const POINT *pPoint;        // the pointer position, screen coordinates
    LONG_PTR result;
};
