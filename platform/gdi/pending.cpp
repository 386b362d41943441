// Calls not built yet: each fails with ERROR_CALL_NOT_IMPLEMENTED until
// its own file takes it over.

#include "plat/base.h"
#include "plat/gdi.h"

namespace {
// Gives text, font and metafile calls bodies that ignore their arguments, set the last error to
// this code and return the failure value of their type: FALSE, 0 or null. Nothing is written
// through output pointers, so callers must test the result before reading them. A stub has to be
// removed when a real definition is linked in, as two definitions of one function clash.
constexpr DWORD kNotBuilt = 120;  // ERROR_CALL_NOT_IMPLEMENTED
}

extern "C" {
BOOL ExtTextOutW(HDC, int, int, UINT, const RECT *, LPCWSTR, UINT, const INT *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL TextOutW(HDC, int, int, LPCWSTR, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
// The metrics structure keeps whatever the caller had in it.
BOOL GetTextMetricsW(HDC, LPTEXTMETRICW) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetTextExtentPoint32W(HDC, LPCWSTR, int, SIZE *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
int GetTextFaceW(HDC, int, LPWSTR) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL GetCharWidth32W(HDC, UINT, UINT, INT *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetCharABCWidthsW(HDC, UINT, UINT, ABC *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
// The callback is never called, so a caller that gathers fonts ends with an empty list.
int EnumFontFamiliesExW(HDC, const LOGFONTW *, FONTENUMPROCW, LPARAM, DWORD) {
    SetLastError(kNotBuilt);
    return 0;
}
int EnumFontFamiliesW(HDC, LPCWSTR, FONTENUMPROCW, LPARAM) {
    SetLastError(kNotBuilt);
    return 0;
}
int EnumFontsW(HDC, LPCWSTR, FONTENUMPROCW, LPARAM) {
    SetLastError(kNotBuilt);
    return 0;
}
int AddFontResourceA(LPCSTR) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL RemoveFontResourceA(LPCSTR) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL CreateScalableFontResourceA(DWORD, LPCSTR, LPCSTR, LPCSTR) {
    SetLastError(kNotBuilt);
    return FALSE;
}
HANDLE AddFontMemResourceEx(PVOID, DWORD, PVOID, DWORD *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
BOOL RemoveFontMemResourceEx(HANDLE) {
    SetLastError(kNotBuilt);
    return FALSE;
}
// Null here means no metafile was made, so there is nothing to release.
HENHMETAFILE SetWinMetaFileBits(UINT, const BYTE *, HDC, const METAFILEPICT *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
BOOL PlayEnhMetaFile(HDC, HENHMETAFILE, const RECT *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL DeleteEnhMetaFile(HENHMETAFILE) {
    SetLastError(kNotBuilt);
    return FALSE;
}
}

