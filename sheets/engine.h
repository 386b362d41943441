// Internal interface of the property-sheet engine: setting access and
// texts, control types, page and sheet state, the sheet builder, the page
// and dialog messages, panels and the disabled set.
#pragma once

#include "plat/base.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/memory.h"
#include "plat/module.h"
#include "plat/resource.h"
#include "plat/sync.h"
#include "plat/user.h"
#include "uicore.h"
#include "uicore/sheet.h"

namespace uicore {

// The custom control types' registry lock (made at attach).
extern CRITICAL_SECTION g_csTypes;

// ---- Window properties ----
inline const WCHAR kPropPageState[] = u"TV_UI_PS";
inline const WCHAR kPropSheetState[] = u"TV_PI_PS";
inline const WCHAR kPropTab[] = u"TV_UI_TB";
inline const WCHAR kPropPanels[] = u"TV_CI_PS";

// ---- Setting access, texts and the settings store ----

// Byte position of a UICB offset in the sheet's copies, or -1 when
// `bytes` bytes from there are not inside them.
LONG SettingOffset(const _PAGESTATE *state, LONG uicb, DWORD bytes = 4);
LONG GetSettingValue(_PAGESTATE *state, LONG uicb);
LONG SetSettingValue(_PAGESTATE *state, LONG uicb, LONG value);
LONG GetSavedSettingValue(_PAGESTATE *state, LONG uicb);
LONG GetRequestSettingValue(_PAGESTATE *state, LONG uicb);
// The text at a setting in the current copy and the characters it may
// hold (its words x 2, bounded by the block); NULL outside the block.
WCHAR *GetSettingString(_PAGESTATE *state, LONG uicb, DWORD words, DWORD *capacity);
void CommitSettings(_PAGESTATE *state);
void RevertSettings(_PAGESTATE *state);
// Stores a value and marks the page changed when it differs.
bool StoreSetting(_PAGESTATE *state, LONG uicb, LONG value);

constexpr int kStringChars = 4096;   // a scratch slot, terminator included
const WCHAR *LoadUIString(_PAGESTATE *state, HINSTANCE pageModule, HINSTANCE resourceModule, DWORD id, int slot);
const WCHAR *LoadPlainString(_PAGESTATE *state, HINSTANCE module, DWORD id, int slot);
WCHAR *LoadStringCopy(HINSTANCE module, DWORD id);
// The page state's modules with slot 0..3 of LoadUIString.
const WCHAR *StateString(_PAGESTATE *state, DWORD id, int slot);
void LocalizeWindowText(HWND window, _PAGESTATE *state);
DWORD ParseNumber(const WCHAR **text, WCHAR separator);
LONG ParseSignedNumber(const WCHAR **text, WCHAR separator);
void FreeStringScratch(_PAGESTATE *state);

UINT GetPrinterProfileInt(LPCWSTR printer, LPCWSTR key, UINT fallback);
BOOL SetPrinterProfileInt(LPCWSTR printer, LPCWSTR key, UINT value);

// Checks one radio button of a range; a focus inside the range follows it.
void CheckRadioGroup(HWND window, int first, int last, int check);
bool StyleVisible(HWND window);
// Whether the sheet is read-only, and the frame flag that says so.
inline bool ReadOnly(const _PAGESTATE *state) { return (state->dwFlags & PSF_READONLY) != 0; }
inline void MarkChanged(_PAGESTATE *state) { state->dwFlags |= PSF_CHANGED; }

// ---- Dependencies ----

// NULL and the all-ones program hold; others run against the sheet's
// copies.
BOOL CheckDependency(DEPPROG program, _PAGESTATE *state);
// After a change: the first dialog of the model's list whose program
// holds opens modally (after a commit).  Returns whether one opened.
bool RunConditionalDialogs(_PAGESTATE *state);

// ---- Control types ----

const _CTLTYPE *FindControlType(const _CONTROL *control, _PAGESTATE *state);
LONG CtlInit(HWND window, const _CONTROL *control, _PAGESTATE *state, LONG first);
LONG CtlRefresh(HWND window, const _CONTROL *control, _PAGESTATE *state);
LONG CtlCommand(HWND window, const _CONTROL *control, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR second);
BOOL CtlOwnsItem(const _CONTROL *control, DWORD item, _PAGESTATE *state);
LONG CtlApply(HWND window, const _CONTROL *control, _PAGESTATE *state);
LONG CtlRestoreDefault(HWND window, const _CONTROL *control, _PAGESTATE *state, LONG test, const BYTE *defaults);
LONG CtlDestroy(HWND window, const _CONTROL *control, _PAGESTATE *state);
LONG CtlNotify(HWND window, const _CONTROL *control, _PAGESTATE *state, NMHDR *header);
BOOL CtlHasChanged(const _CONTROL *control, _PAGESTATE *state);
LONG CtlMeasureItem(HWND window, const _CONTROL *control, _PAGESTATE *state, DWORD item, MEASUREITEMSTRUCT *m);
LONG CtlDrawItem(HWND window, const _CONTROL *control, _PAGESTATE *state, DWORD item, DRAWITEMSTRUCT *d);
LONG CtlDisable(HWND window, const _CONTROL *control, _PAGESTATE *state);
LRESULT CtlCtlColor(HWND window, const _CONTROL *control, _PAGESTATE *state, HDC dc, UINT msg);
const WCHAR *CtlHoverText(HWND window, const _CONTROL *control, _PAGESTATE *state, DWORD item, const POINT *point);
LONG_PTR ControlEvent(HWND window, const _CONTROL *control, _PAGESTATE *state, LONG_PTR code, LONG event,
                      void *pointer, LONG_PTR fallback);
BOOL InitControlTypes(HINSTANCE instance, LPCWSTR baseName);
void TermControlTypes(HINSTANCE instance, LPCWSTR baseName);
BOOL RegisterControlType(_CTLTYPE *type, HINSTANCE instance, LPCWSTR baseName);
BOOL UnregisterControlType(_CTLTYPE *type, HINSTANCE instance, LPCWSTR baseName);
// The built-in table, in id order.
const _CTLTYPE *BuiltInTypes();
// Shows or hides, inside the change loop's deferred batch when one is open.
void ShowControl(HWND window, int show, _PAGESTATE *state);
// Hiding, showing, disabling and enabling by the control's programs, with
// their forced values and the client's reasons 3 to 6.
void ApplyControlDependencies(HWND window, const _CONTROL *control, _PAGESTATE *state);
// A value forced on a control as it is disabled lasts while it is: the
// window `item` keeps the value the force replaced (`before`), and gives
// it back as the control is enabled again, unless the setting moved from
// the forced value meanwhile.
void KeepForcedOver(HWND item, _PAGESTATE *state, const _CONTROL *control, LONG before);
void GiveBackForced(HWND item, _PAGESTATE *state, const _CONTROL *control);

// Client frames of a control: sent only when the request has a notify
// function and the control a callback id above 0.  HasClient says whether
// one would be sent; TellClient sends it and gives the frame's result.
bool HasClient(const _PAGESTATE *state, const _CONTROL *control);
LONG_PTR TellClient(_PAGESTATE *state, HWND window, const _CONTROL *control, DWORD reason, LONG_PTR code = 0,
                    void *data = nullptr);
LONG_PTR TellPage(_PAGESTATE *state, HWND window, const _TAB *tab, DWORD reason, LONG_PTR code = 0);

// The control types of the engine: the simple ones, lists, edits, spin
// edits and the spinner, scroll bars and trackbars, the image map, the
// paper and page previews, the owner-drawn button, the animation.
extern const _CTLTYPE kTypeText, kTypePicture, kTypeIcon, kTypeRadio, kTypeCheck, kTypeButton, kTypeCounter,
    kTypeRange, kTypeTabStrip;
extern const _CTLTYPE kTypeList, kTypePictureList, kTypeProfileList, kTypeEdit, kTypeFileEdit, kTypeSpin,
    kTypeSpinner, kTypeScroll, kTypeScrollText, kTypeTrackbar, kTypeTrackbarText, kTypeImageMap;
extern const _CTLTYPE kTypePaperPreview, kTypePagePreview, kTypeOwnerButton, kTypeAnimation;
// The multiple-selection list and the settings tree.
extern const _CTLTYPE kTypeMultiSelect, kTypeSettingsTree;
// Slot 44: the OPENFILENAME hook offered to clients.
UINT_PTR FileDialogHookProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Page and sheet state ----

_PAGESTATE *LockPageState(HWND sheet, _PAGEENTRY *entry);
void UnlockPageState(HWND sheet);
void DestroyPageState(HWND sheet);
_SHEETSTATE *LockSheetState(HWND sheet, _PAGEENTRY *entry);
void UnlockSheetState(HWND sheet);
void DestroySheetState(HWND sheet);
LONG_PTR AttachSheetWindow(HWND sheet, _SHEETSTATE *state, _PAGEENTRY *entry);
LONG_PTR DetachSheetWindow(HWND sheet, _SHEETSTATE *state);
// The page state of the sheet a page or sub-dialog belongs to: the first
// window up the parents that carries one.
_PAGESTATE *PageStateOf(HWND window);
_SHEETSTATE *SheetStateOf(HWND window);
BOOL ShowHelp(_PAGESTATE *state, HWND window, UINT command, ULONG_PTR data);
void FocusHelp(HWND page, _PAGESTATE *state, const _TAB *tab);
void InstallKeyboardHook(_PAGESTATE *state);
void ReleaseKeyboardHook(_PAGESTATE *state);
// UIM_SETTINGSCHANGED to the sheet's registered windows, all but `except`.
void TellRegisteredWindows(HWND from, _PAGESTATE *state, WPARAM what, HWND except = nullptr);
bool WarningsOn(HWND window);

// ---- Sheet builder and warnings ----

bool TabApplies(const _TAB *tab, const _UIREQUEST *request, bool modelPage);
int ImmediateWarnings(_PAGESTATE *state, int flag);
int PageChangeWarnings(_PAGESTATE *state, int flag);
int ApplyWarnings(_PAGESTATE *state, int flag);
BOOL AddAddOnPages(_UIREQUEST *request, const _ADDONPAGELIST *pages, LONG order, HINSTANCE instance,
                   HINSTANCE resource, UI_PAGEPROC proc, UI_PAGECALLBACK callback, LONG_PTR a, LONG_PTR b);
BOOL ReleaseAddOnPages(_UIREQUEST *request);

// ---- Page and dialog messages ----

INT_PTR PageDlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
UINT PageCallback(HWND hwnd, UINT msg, PROPSHEETPAGEW *page);
INT_PTR DialogDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT PageMessage(HWND page, _PAGESTATE *state, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DialogMessage(HWND dialog, _PAGESTATE *state, UINT msg, WPARAM wParam, LPARAM lParam);
// The controls a page or dialog shows now: its own and those of shown
// panels.
DWORD PageControls(HWND window, _PAGESTATE *state, const _TAB *tab, const _CONTROL **list);
void RefreshEveryControl(HWND window, _PAGESTATE *state, const _TAB *tab);
LONG EnumPageWindowHandles(HWND page, UI_WINDOWPAIR *pairs);
LONG NotifyPageWindow(HWND page, UINT msg, LPARAM ignored);

// ---- Panels and the disabled set ----

void SetUpPanels(HWND page, _PAGESTATE *state);
DWORD PageControlList(HWND page, _PAGESTATE *state, DWORD count, const _CONTROL **list);
BOOL SetPanelActive(HWND page, _PAGESTATE *state, LONG index, LONG value);
BOOL SetPanelWanted(HWND page, _PAGESTATE *state, LONG index, LONG value);
void ApplyPanels(HWND page, _PAGESTATE *state);
void RepaintPanels(HWND page, _PAGESTATE *state, bool trackbarsOnly);
void ReleasePanels(HWND page, _PAGESTATE *state);
void AddToDisabledSet(_PAGESTATE *state, DWORD item);
BOOL InDisabledSet(_PAGESTATE *state, DWORD item);
LONG ControlValueRequest(_UICALLBACK *frame);

}  // namespace uicore
