// The add-on page helper: an add-on's property page (or a modal dialog
// opened from one) hands it every message it does not handle itself; the
// helper turns messages and property-sheet notifications into a short
// list of page events answered through the add-on's table of handlers,
// keeps the page's instance record in a window property, shows context
// help, and wraps the UI core entries that add-ons use.
//
// Each add-on that links the helper supplies three hooks (below): the
// name of its window property, the help table of a page and its help
// file.
#pragma once

#include "mcb.h"
#include "plat/types.h"
#include "plat/user.h"
#include "uicore/functable.h"
#include "uicore/records.h"
#include "uicore/request.h"
#include "uicore/sheet.h"

// Page events.
enum AddOnPageEvent : DWORD {
    ADDON_PAGE_INIT = 0,          // WM_INITDIALOG (window, wParam, lParam)
    ADDON_PAGE_DRAWITEM = 1,      // (window, wParam, lParam)
    ADDON_PAGE_MEASUREITEM = 2,   // (window, wParam, lParam)
    ADDON_PAGE_COMMAND = 3,       // (window, id, lParam, notification)
    ADDON_PAGE_PAINT = 4,         // (window)
    ADDON_PAGE_ERASEBKGND = 5,    // (window, wParam)
    ADDON_PAGE_SETACTIVE = 6,     // (window, sheet)
    ADDON_PAGE_KILLACTIVE = 7,    // (window, sheet): non-zero lets the page go
    ADDON_PAGE_APPLY = 8,         // (window, sheet, lParam): 0 keeps the sheet on it
    ADDON_PAGE_RESET = 10,        // (window, sheet, lParam)
    ADDON_PAGE_DESTROY = 11,      // (window)
};

// A handler takes the window and up to three values as its event says.
using AddOnPageHandlerProc = LRESULT (*)(HWND window, WPARAM a, LPARAM b, LPARAM c);

struct _ADDONPAGEHANDLER {
    DWORD iEvent;
    AddOnPageHandlerProc pfnHandler;
};

constexpr DWORD ADDONPAGE_RECORD_TYPE = 276;
constexpr DWORD ADDONPAGE_HEADER_SIZE = 192;

// The instance record of a page or dialog: the UI core's page-state
// header (so that the UI core's tip window can read it), the `_MCB` and
// the request's current settings, then the add-on's own data.
struct _ADDONPAGE {
    _PAGESTATE header;  // dwMagic ADDONPAGE_RECORD_TYPE, dwHeaderSize ADDONPAGE_HEADER_SIZE
    _MCB *pMCB;
    BYTE *pSettings;
    BYTE *pRecord;      // the page's `_TAB` (dialogs: the record after the parameter's first word)
    HWND hwndPage;      // the page or dialog window
    BOOL fDialog;       // a dialog: its copy of the page-state property goes with it
    alignas(16) BYTE data[1];
};

// The hooks of the add-on that links the helper.
const WCHAR *AddOnPropertyName();
const _HELPPAIR *AddOnHelpTable(HWND window);
// The add-on's help file into buffer; FALSE when it has none.
BOOL AddOnHelpFile(HWND window, WCHAR *buffer, DWORD size);

LRESULT AddOnPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD rows,
                      const _ADDONPAGEHANDLER *table);
const _ADDONPAGEHANDLER *FindPageHandler(DWORD event, DWORD rows, const _ADDONPAGEHANDLER *table);

// The instance of a page at WM_INITDIALOG (lParam: the property-sheet page
// whose parameter is the UI core's page entry), or of a modal dialog
// opened from a page (parameter: a record whose first word is followed by
// the dialog's `_TAB`).  Answer the add-on data, or null.
void *CreatePageData(HWND window, DWORD dataSize, HINSTANCE instance, HINSTANCE resource, LPARAM page);
void *CreateDialogPageData(HWND window, DWORD dataSize, HINSTANCE instance, HINSTANCE resource,
                           const void *parameter);
void *LockPageData(HWND window);
void UnlockPageData(HWND window, void *data);
void DestroyPageData(HWND window);
_ADDONPAGE *PageOfData(void *data);
_MCB *PageMCB(void *data);
BYTE *PageSettingsBlock(void *data);
BOOL PageReadOnly(void *data);
// The request's device name: the printer the sheet is for (null without one).
const WCHAR *PageDeviceName(void *data);

void HidePageTip(HWND window);
void SetPageActive(HWND window, BOOL on);
DWORD GetHelpContextId(const _HELPPAIR *table, DWORD control);
BOOL ShowControlHelp(HWND window, DWORD control);
BOOL GetPageHelpFile(HWND window, WCHAR *buffer, DWORD size);
// `name` in the folder of `module`'s file, into buffer (less than the
// smaller of `size` and 260 characters); FALSE when it does not fit.
BOOL FileBesideModule(HMODULE module, const WCHAR *name, WCHAR *buffer, DWORD size);
void SetPageChanged(HWND window, BOOL changed);

// The add-on's areas in the settings the page works on.
void GetAddOnSettings(const _ADDONDESC *descriptor, void *data, BYTE **dm, BYTE **ps, BYTE **ss);
BYTE *GetPageSettings(void *data);
void ApplyAddOnSettings(void *data);
LONG EvaluatePageDependency(DEPPROG dependency, _PAGESTATE *state, void *data);
LONG RegisterControlTypes(_MCB *mcb, LONG count, _CTLTYPE *const *types, HINSTANCE instance, LPCWSTR baseName);
BOOL AddAddOnPageList(_MCB *mcb, _UIREQUEST *request, const _ADDONPAGELIST *pages, HINSTANCE instance,
                      HINSTANCE resource, UI_PAGEPROC proc);

// The point size and face of a dialog template's font (the system font
// when the template names none).  FALSE for a template it cannot read.
BOOL ReadDialogFont(HINSTANCE resource, DWORD id, LONG *points, WCHAR face[32]);
