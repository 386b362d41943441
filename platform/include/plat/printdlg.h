// The print common dialog, as the driver's tools use it: a printer named
// by a DEVNAMES block is confirmed and its DC made.  Like every modal
// loop it runs the script (plat/userscript.h): a step presses IDOK (the
// DC is made) or IDCANCEL; the dialog shows the printer's name in the
// static with id 1093 (stc1).
#pragma once

#include "plat/types.h"
#include "plat/user.h"

// The printer a print dialog starts with: offsets, in characters from the
// block's start, of the graphics library's file name, the printer's name
// and the port, each ending with a zero.
struct DEVNAMES {
    WORD wDriverOffset;
    WORD wDeviceOffset;
    WORD wOutputOffset;
    WORD wDefault;
};

struct PRINTDLGW {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;   // a DEVMODEW for the DC, or NULL for the printer's own
    HGLOBAL hDevNames;  // DEVNAMES
    HDC hDC;            // out, with PD_RETURNDC
    DWORD Flags;
    WORD nFromPage;
    WORD nToPage;
    WORD nMinPage;
    WORD nMaxPage;
    WORD nCopies;
    HINSTANCE hInstance;
    LPARAM lCustData;
    void *lpfnPrintHook;
    void *lpfnSetupHook;
    LPCWSTR lpPrintTemplateName;
    LPCWSTR lpSetupTemplateName;
    HGLOBAL hPrintTemplate;
    HGLOBAL hSetupTemplate;
};
using LPPRINTDLGW = PRINTDLGW *;

constexpr DWORD PD_NOPAGENUMS = 0x00000008;
constexpr DWORD PD_PRINTSETUP = 0x00000040;
constexpr DWORD PD_RETURNDC = 0x00000100;
constexpr DWORD PD_HIDEPRINTTOFILE = 0x00100000;

constexpr int IDC_PRINTER_NAME_STATIC = 1093;

// CommDlgExtendedError codes of the print dialog.
constexpr DWORD PDERR_NODEVICES = 0x1007;
constexpr DWORD PDERR_CREATEICFAILURE = 0x100A;

extern "C" {
// TRUE when confirmed (with PD_RETURNDC: hDC holds the new DC, which the
// caller deletes); FALSE when cancelled or failed (CommDlgExtendedError
// tells which: 0 after a cancel).  The DEVNAMES block is read within its
// global block's size.
BOOL PrintDlgW(LPPRINTDLGW pd);
}
