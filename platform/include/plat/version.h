// File version information: the RT_VERSION resource (id 1) of any module
// file, programs included, read from the file without loading its code.
//
// The block is a tree of nodes {WORD wLength, WORD wValueLength, WORD
// wType (1 text, 0 binary), key (UTF-16, terminated), pad to 4, value,
// pad to 4, children}.  The root "VS_VERSION_INFO" holds the
// VS_FIXEDFILEINFO; its children are "StringFileInfo" (tables named by
// language and code page as 8 hex digits, e.g. "040604B0", of text
// values) and "VarFileInfo" ("Translation": pairs of WORD language, WORD
// code page).
#pragma once

#include "plat/types.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // VS_FFI_SIGNATURE
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FF_DEBUG = 0x01;
constexpr DWORD VS_FF_PRERELEASE = 0x02;
constexpr DWORD VS_FF_PATCHED = 0x04;
constexpr DWORD VS_FF_PRIVATEBUILD = 0x08;
constexpr DWORD VS_FF_INFOINFERRED = 0x10;
constexpr DWORD VS_FF_SPECIALBUILD = 0x20;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;

extern "C" {
// The bytes GetFileVersionInfoW needs, 0 when the file has no version
// information (ERROR_RESOURCE_TYPE_NOT_FOUND) or cannot be read
// (ERROR_FILE_NOT_FOUND, ERROR_BAD_FORMAT, ERROR_INVALID_DATA for a
// malformed block).  The file is found as LoadLibraryW finds modules.
// *lpdwHandle (when given) is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
// Copies the block; a buffer smaller than the block fails with
// ERROR_INSUFFICIENT_BUFFER.
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// lpSubBlock: "\" gives the VS_FIXEDFILEINFO (size in bytes);
// "\VarFileInfo\Translation" the translation array (bytes);
// "\StringFileInfo\040604B0\ProductVersion" a text value (length in
// characters, terminator included).  Keys compare without regard to
// case.  FALSE when the value is missing or the block is malformed.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID *lplpBuffer, UINT *puLen);
}
