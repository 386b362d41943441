// The common dialog of the window system that the driver uses: choosing
// the name of a file to save.  Like every modal loop it runs the script
// (plat/userscript.h): the file name is typed into the edit with id
// 1152 (edt1) and IDOK or IDCANCEL pressed.
#pragma once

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
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_LONGNAMES = 0x00200000;

constexpr int IDC_FILE_NAME_EDIT = 1152;

// CommDlgExtendedError: 0 after a plain cancel.
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

extern "C" {
// TRUE with the chosen name (the default extension added to a name
// without one; with OFN_OVERWRITEPROMPT an existing file is confirmed
// with a message box).  FALSE when cancelled or failed
// (CommDlgExtendedError tells which).
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
DWORD CommDlgExtendedError();
}
