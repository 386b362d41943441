// The common dialogs of the window system that the driver uses: choosing
// the name of a file to save, a colour and a font.  Like every modal loop
// they run the script (plat/userscript.h): the file name is typed into
// the edit with id 1152 (edt1); the colour's red, green and blue into the
// edits 706, 707 and 708; the font's face into 1136, its size in points
// into 1138, and bold and italic are the check boxes 1040 and 1041; then
// IDOK or IDCANCEL is pressed.  The file dialogs also list the filter's
// file types in the combo box 1136 (cmb1), and a hook (OFN_ENABLEHOOK)
// gets WM_INITDIALOG with the OPENFILENAMEW, then the dialog's WM_COMMAND
// and WM_DESTROY before the dialog handles them.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "plat/user.h"

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;  // in: the initial name; out: the chosen one
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;  // out: the chosen name without its folder
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    void *lpfnHook;
    LPCWSTR lpTemplateName;
};
using LPOPENFILENAMEW = OPENFILENAMEW *;

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_SHOWHELP = 0x00000010;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_LONGNAMES = 0x00200000;

constexpr int IDC_FILE_NAME_EDIT = 1152;
constexpr int IDC_FILE_TYPE_COMBO = 1136;

using LPOFNHOOKPROC = UINT_PTR (*)(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// CommDlgExtendedError: 0 after a plain cancel.
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

struct CHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;        // in with CC_RGBINIT, out
    COLORREF *lpCustColors;    // 16 colours
    DWORD Flags;
    LPARAM lCustData;
    void *lpfnHook;
    LPCWSTR lpTemplateName;
};
constexpr DWORD CC_RGBINIT = 0x0001;
constexpr DWORD CC_FULLOPEN = 0x0002;
constexpr int IDC_COLOR_RED = 706, IDC_COLOR_GREEN = 707, IDC_COLOR_BLUE = 708;

struct CHOOSEFONTW {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;                   // the printer's, for its resolution
    LOGFONTW *lpLogFont;       // in with CF_INITTOLOGFONTSTRUCT, out
    INT iPointSize;            // out: tenths of a point
    DWORD Flags;
    COLORREF rgbColors;
    LPARAM lCustData;
    void *lpfnHook;
    LPCWSTR lpTemplateName;
    HINSTANCE hInstance;
    LPWSTR lpszStyle;
    WORD nFontType;
    INT nSizeMin;
    INT nSizeMax;
};
constexpr DWORD CF_SCREENFONTS = 0x00000001;
constexpr DWORD CF_PRINTERFONTS = 0x00000002;
constexpr DWORD CF_BOTH = CF_SCREENFONTS | CF_PRINTERFONTS;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
constexpr DWORD CF_TTONLY = 0x00040000;
constexpr int IDC_FONT_FACE = 1136, IDC_FONT_SIZE = 1138, IDC_FONT_BOLD = 1040, IDC_FONT_ITALIC = 1041;

extern "C" {
// TRUE with the colour chosen (each part 0 to 255); FALSE when cancelled.
BOOL ChooseColorW(CHOOSECOLORW *cc);
// TRUE with the font chosen: its face (at most 31 characters), its height
// for the DC's vertical resolution (96 without a DC), weight 700 or 400,
// italic, and iPointSize; FALSE when cancelled.
BOOL ChooseFontW(CHOOSEFONTW *cf);
// TRUE with the chosen name (the default extension added to a name
// without one; with OFN_OVERWRITEPROMPT an existing file is confirmed
// with a message box).  FALSE when cancelled or failed
// (CommDlgExtendedError tells which).
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
// The same for a file to open: with OFN_FILEMUSTEXIST only an existing
// file is taken.
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
DWORD CommDlgExtendedError();
}
