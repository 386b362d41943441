// Dialogs from resource templates, message boxes, menus and help.
//
// Templates.  Both forms are read: DLGTEMPLATE (style first) and
// DLGTEMPLATEEX (first word 1, second 0xFFFF), each followed by the menu,
// class and caption fields (0, 0xFFFF and an ordinal, or a string), the
// font fields when the style has DS_SETFONT, and the items on 4-byte
// boundaries (class as an atom 0x80-0x85 or a name, title, creation data,
// which is skipped).  A template whose fields run past its resource is
// refused (ERROR_RESOURCE_NOT_FOUND_IN_TEMPLATE); an item whose class is
// not registered is left out, so that a dialog opens with what it can
// show.  "#n" titles are kept as they stand.
//
// A dialog is a window of class "#32770" whose procedure calls the
// DLGPROC kept at DWLP_DLGPROC: a dialog procedure that answers FALSE
// leaves the message to the default handling (WM_CLOSE becomes an
// IDCANCEL command); for most messages the answer of a dialog procedure
// that handled one is read from DWLP_MSGRESULT.  WM_INITDIALOG goes to the
// dialog procedure with the caller's parameter once every item exists;
// when it answers TRUE the first item with WS_TABSTOP gets the focus.
// Dialog units become pixels with the template font's base units
// (MapDialogRect).
#pragma once

#include "plat/types.h"
#include "plat/user.h"

constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;

// Message boxes.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONSTOP = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;

// Menus.
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYPOSITION = 0x0400;
// TrackPopupMenu flags.
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

extern "C" {

// ---------------------------------------------------------------------------
// Dialogs.

// A dialog window made from template `name` of module `instance`; NULL
// when the template is missing or damaged, or the dialog procedure's
// WM_INITDIALOG destroyed it.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParamW(HINSTANCE instance, const void *dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
// Runs the dialog modally (the owner is disabled meanwhile) until
// EndDialog; returns its result, or -1 when the dialog could not be made.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const void *dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
// Ends the modal loop of the dialog after the current message; the
// dialog is destroyed when its loop ends.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// Keyboard navigation inside the dialog: Enter presses the default push
// button (IDOK when there is none), Escape IDCANCEL, Tab and the arrows
// move the focus.  TRUE when the message was for the dialog.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
// Dialog units to pixels with the dialog's base units.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// The system font's base units: width in the low word, height in the high.
LONG GetDialogBaseUnits();
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR out, int maxCount);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL *translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and unchecks the other buttons from `first` to `last`.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// ---------------------------------------------------------------------------
// Message boxes: a modal dialog with the text (a static, id 0xFFFF) and
// the buttons of the style (ids IDOK, IDCANCEL, IDYES, ...).  Its script
// step presses one; without one the default button answers.  Every box
// shown is written to the script's log with its caption, text and style.

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// ---------------------------------------------------------------------------
// Menus: objects with items {flags, id or popup, text}.

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
// A MENU resource (the standard form and the extended one).
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// The previous check or enable state, or -1 (0xFFFFFFFF) for a missing
// item.  MF_BYCOMMAND finds the item in the popups too.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR out, int maxCount, UINT flags);
// The window's own copy of the system menu (Restore, Move, Close ...);
// revert TRUE drops the copy.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
// A popup menu at a screen point, run as a modal window of class
// "#32770" (the innermost modal window of the script) that holds a push
// button per item of the menu's top level, with the item's id and text:
// grayed items are disabled, separators and submenus left out.  The
// script's step clicks one (plat::user::ClickItem) or presses Cancel;
// a loop without a step ends with no choice.  With TPM_RETURNCMD the
// answer is the id chosen (0: none); otherwise WM_COMMAND with the id is
// posted to the owner and the answer is whether one was chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT *rect);

// ---------------------------------------------------------------------------
// Help.  No help viewer exists: every call is recorded for tests
// (plat::user::HelpCalls) and answers TRUE.

BOOL WinHelpW(HWND hwnd, LPCWSTR helpFile, UINT command, ULONG_PTR data);

// ---------------------------------------------------------------------------
// Bitmaps of a module (no pixels are read: the handle names the resource).
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
}

#include <string>
#include <vector>

namespace plat::user {

// A dialog template read field by field, for code that makes windows of
// a template itself.
struct DialogItemTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    DWORD helpId = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    std::u16string className;   // the predefined class's name for an atom
    std::u16string title;       // empty for an ordinal title
    WORD titleId = 0;           // the ordinal of an ordinal title
};

struct DialogTemplate {
    bool extended = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    DWORD helpId = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD menuId = 0;
    std::u16string menu;
    std::u16string className;   // empty: "#32770"
    std::u16string title;
    bool hasFont = false;
    WORD points = 0;
    WORD weight = 0;
    std::u16string face;
    std::vector<DialogItemTemplate> items;
};

// Reads a template of `size` bytes; false when a field runs past its end
// or the item count does not fit.
bool ParseDialogTemplate(const void *data, size_t size, DialogTemplate &out);
// A dialog template resource of a module and its size; NULL when missing.
const void *FindDialogTemplate(HINSTANCE instance, LPCWSTR name, size_t *size);
// A menu from a MENU or MENUEX template of `size` bytes (what LoadMenuW
// reads); NULL when an item runs past its end.
HMENU ParseMenuTemplate(const void *data, size_t size);

}  // namespace plat::user
