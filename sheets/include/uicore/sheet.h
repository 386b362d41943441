// Records of an open property sheet, shared with the printer interface
// library and the add-ons: the page state that every page of a sheet
// works on, the sheet state of the sheet window, and the control-type
// record through which the engine drives each kind of control.
//
// In-memory records: natural layout, field order of the exchanged
// records; the magic and size words are version tags (276/192, 260/72),
// not sizes.  The two settings copies follow the page state's header.
#pragma once

#include "plat/controls.h"
#include "plat/types.h"
#include "plat/user.h"
#include "uicore/records.h"
#include "uicore/request.h"

struct _CTLTYPE;

constexpr DWORD PAGESTATE_MAGIC = 276;
constexpr DWORD PAGESTATE_HEADER_SIZE = 192;
constexpr DWORD SHEETSTATE_MAGIC = 260;
constexpr DWORD SHEETSTATE_SIZE = 72;

// Page state flags.
constexpr DWORD PSF_CHANGED = 0x01;       // settings changed since the last commit
constexpr DWORD PSF_REFRESHED = 0x02;     // cleared after every full refresh
constexpr DWORD PSF_UPDATING = 0x10;      // a text edit is being updated by the engine
constexpr DWORD PSF_READONLY = 0x20;
constexpr DWORD PSF_AGAIN = 0x40;         // the change loop runs once more

// Sheet state flags: the "Popup" bits and whether the menu was added.
constexpr DWORD SSF_HOVERTEXT = 0x01;
constexpr DWORD SSF_WARNINGS = 0x02;
constexpr DWORD SSF_PRINTPROMPT = 0x04;
constexpr DWORD SSF_MENUADDED = 0x08;
// Bits 4 to 6: the "Popup" bits as read when the menu was added; the
// sheet stores only the ones its user changed since.
constexpr DWORD SSF_POPUP_READ_SHIFT = 4;

constexpr int SHEET_REGISTERED_WINDOWS = 10;

// The state all pages of one sheet share.
struct _PAGESTATE {
    DWORD dwMagic;                 // PAGESTATE_MAGIC
    DWORD dwHeaderSize;            // PAGESTATE_HEADER_SIZE
    const _TAB *pActiveTab;        // the active page's
    const _TAB *pDialogTab;        // the innermost open sub-dialog's, or NULL
    HINSTANCE hModule;             // page module (model pages: the driver library)
    HINSTANCE hResource;           // resource module (the language library)
    _PAGEENTRY *pEntry;            // the page entry that made the state
    DWORD dwFlags;                 // PSF_*
    HWND hwndActive;               // the active page, or the innermost sub-dialog
    HWND hwndTip;                  // hover-tip window
    HWND hwndOwner;                // owner of message boxes and sub-dialogs
    HDWP hDefer;                   // deferred-move batch of the change loop
    HFONT hTipFont;
    HBRUSH hBrush;                 // background brush
    HHOOK hHook;                   // keyboard hook
    LONG cHookUsers;
    HGLOBAL hDisabledSet;          // bit set of dialog item ids
    DWORD cbDisabledSet;
    LONG cPages;                   // open pages that use this state
    WCHAR *pTipText;
    DWORD idFileDialogHelp;        // help context of an open file dialog, or 0
    const _CTLTYPE *pLastType;     // control type found last
    LONG xRest;                    // last resting place of the pointer
    LONG yRest;
    const WCHAR *pDeviceName;
    LONG iFontPoints;              // the first page's dialog font
    WCHAR szFontFace[32];
    _UIREQUEST *pRequest;
    void *pEditRoot;               // per-sheet edits
    void *pRing;                   // per-sheet memory ring
    void *pFrameTop;               // innermost sub-dialog frame
    BYTE *pScratch;                // string scratch
    DWORD cbSettings;              // L, the complete settings size
};

// The saved copy (the state at the last commit) and the current copy
// (what the controls show), each cbSettings bytes, behind the header.
inline size_t PageStateHeaderBytes() { return (sizeof(_PAGESTATE) + 15) & ~size_t(15); }
inline BYTE *PageStateSaved(_PAGESTATE *s) { return reinterpret_cast<BYTE *>(s) + PageStateHeaderBytes(); }
inline BYTE *PageStateCurrent(_PAGESTATE *s) { return PageStateSaved(s) + s->cbSettings; }

// The sheet window's own state.
struct _SHEETSTATE {
    DWORD dwMagic;                 // SHEETSTATE_MAGIC
    DWORD dwSize;                  // SHEETSTATE_SIZE
    DWORD dwFlags;                 // SSF_*
    WNDPROC pfnPrevious;           // the sheet's window procedure before ours
    LONG cPages;
    DWORD dwReserved;
    HWND hwndRegistered[SHEET_REGISTERED_WINDOWS];
    const WCHAR *pDeviceName;
    HMENU hMenu;                   // the sheet's menu, or NULL
};

// Private messages of the sheet window.
constexpr UINT UIM_REFRESHPAGE = WM_USER + 1000;
constexpr UINT UIM_REGISTERWINDOW = WM_USER + 1001;
constexpr UINT UIM_SHEETMOVED = WM_USER + 1002;
constexpr UINT UIM_SETTINGSCHANGED = WM_USER + 1003;
static_assert(UIM_REFRESHPAGE == 2024 && UIM_SETTINGSCHANGED == 2027);

// ---------------------------------------------------------------------------
// Control types.  A type id and 30 operations; a NULL operation takes the
// engine's default.  Add-ons register types of their own with ids above
// 1000 (RegisterControlType, UI slot 30), which copies the record.

using CT_INIT = LONG (*)(HWND window, const _CONTROL *control, _PAGESTATE *state, LONG first);
using CT_OP = LONG (*)(HWND window, const _CONTROL *control, _PAGESTATE *state);
using CT_COMMAND = LONG (*)(HWND window, const _CONTROL *control, _PAGESTATE *state, DWORD item, DWORD code,
                            LONG_PTR second);
using CT_OWNSITEM = BOOL (*)(const _CONTROL *control, DWORD item, _PAGESTATE *state);
using CT_RESTORE = LONG (*)(HWND window, const _CONTROL *control, _PAGESTATE *state, LONG test,
                            const BYTE *defaults);
using CT_NOTIFY = LONG (*)(HWND window, const _CONTROL *control, _PAGESTATE *state, NMHDR *header);
using CT_HASCHANGED = BOOL (*)(const _CONTROL *control, _PAGESTATE *state);
using CT_MEASURE = LONG (*)(HWND window, const _CONTROL *control, _PAGESTATE *state, DWORD item,
                            MEASUREITEMSTRUCT *measure);
using CT_DRAW = LONG (*)(HWND window, const _CONTROL *control, _PAGESTATE *state, DWORD item, DRAWITEMSTRUCT *draw);
using CT_CTLCOLOR = LRESULT (*)(HWND window, const _CONTROL *control, _PAGESTATE *state, HDC dc, UINT msg);
using CT_CLASSINIT = BOOL (*)(HINSTANCE instance, LPCWSTR baseName);
using CT_CLASSTERM = void (*)(HINSTANCE instance, LPCWSTR baseName);
using CT_HOVERTEXT = const WCHAR *(*)(HWND window, const _CONTROL *control, _PAGESTATE *state, DWORD item,
                                      const POINT *point);
using CT_SHOWVALUE = LONG_PTR (*)(HWND window, const _CONTROL *control, _PAGESTATE *state, LONG_PTR result);
using CT_SCROLLVALUE = LONG_PTR (*)(HWND window, const _CONTROL *control, _PAGESTATE *state, LONG_PTR code,
                                    void *pointer, LONG_PTR result);

constexpr int CT_EVENTS = 11;   // events 3 to 13

struct _CTLTYPE {
    DWORD iType = 0;
    CT_INIT Init = nullptr;                  // 0
    CT_OP Refresh = nullptr;                 // 1
    CT_COMMAND Command = nullptr;            // 2
    CT_OWNSITEM OwnsItem = nullptr;          // 3
    CT_OP Apply = nullptr;                   // 4
    CT_RESTORE RestoreDefault = nullptr;     // 5
    CT_OP Destroy = nullptr;                 // 6
    CT_NOTIFY Notify = nullptr;              // 7
    CT_HASCHANGED HasChanged = nullptr;      // 8
    CT_MEASURE MeasureItem = nullptr;        // 9
    CT_DRAW DrawItem = nullptr;              // 10
    CT_OP Disable = nullptr;                 // 11
    CT_CTLCOLOR CtlColor = nullptr;          // 12
    CT_CLASSINIT ClassInit = nullptr;        // 13
    CT_CLASSTERM ClassTerm = nullptr;        // 14
    CT_HOVERTEXT GetHoverText = nullptr;     // 15
    void *pReserved = nullptr;     // 16, never called
    CT_SHOWVALUE ShowValue = nullptr;        // 17, event 1
    CT_SCROLLVALUE ScrollValue = nullptr;    // 18, event 2
    CT_SHOWVALUE Event[CT_EVENTS] = {};   // 19-29, events 3 to 13
};

// Ids of the built-in types this engine gives a meaning of its own.
constexpr DWORD CTLTYPE_TEXT = 0;
constexpr DWORD CTLTYPE_PICTURE = 1;
constexpr DWORD CTLTYPE_ICON = 2;
constexpr DWORD CTLTYPE_GROUPTEXT = 3;
constexpr DWORD CTLTYPE_RADIO = 4;
constexpr DWORD CTLTYPE_CHECK = 7;
constexpr DWORD CTLTYPE_SETTINGSTREE = 35;
constexpr DWORD CTLTYPE_TABSTRIP = 36;
constexpr DWORD CTLTYPE_BUILTIN_COUNT = 45;
constexpr DWORD CTLTYPE_CUSTOM_FIRST = 1001;
