// Scalar types, handles and the common constants of the platform layer.
//
// Sizes are those of the 32-bit records the driver exchanges: DWORD and
// LONG are 32 bits (never `long`), WCHAR is UTF-16 (`char16_t`, never
// `wchar_t`).  Pointer-sized types follow the machine.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using USHORT = uint16_t;
using UCHAR = uint8_t;
using INT = int32_t;
using LONG = int32_t;
using SHORT = int16_t;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using FLONG = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORDLONG = uint64_t;
using CHAR = char;
using WCHAR = char16_t;
using FLOAT = float;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;
using COLORREF = uint32_t;
using LCID = uint32_t;
using LANGID = uint16_t;
using PVOID = void *;
using LPVOID = void *;
using LPCVOID = const void *;
using LPBYTE = BYTE *;
using PBYTE = BYTE *;
using LPDWORD = DWORD *;
using PDWORD = DWORD *;
using PULONG = ULONG *;
using LPLONG = LONG *;
using LPSTR = char *;
using LPCSTR = const char *;
using PSTR = char *;
using PCSTR = const char *;
using LPWSTR = WCHAR *;
using LPCWSTR = const WCHAR *;
using PWSTR = WCHAR *;
using PCWSTR = const WCHAR *;
using PWCHAR = WCHAR *;

// Handles are opaque.  Handles that records store in 32 bits (printers)
// are small integer ids cast to a pointer, never real addresses.
using HANDLE = void *;
using HMODULE = struct HMODULE__ *;
using HINSTANCE = HMODULE;
using HGLOBAL = void *;
using HLOCAL = void *;
using HRSRC = struct HRSRC__ *;
using HKEY = struct HKEY__ *;
using HWND = struct HWND__ *;
using HDC = struct HDC__ *;
using HSEMAPHORE = struct HSEMAPHORE__ *;
using HDEV = struct HDEV__ *;
using DHPDEV = struct DHPDEV__ *;
using DHSURF = struct DHSURF__ *;
using HSURF = struct HSURF__ *;
using HBITMAP = struct HBITMAP__ *;
using HPALETTE = struct HPALETTE__ *;
// Untyped function addresses.  `void (*)()` is the one function type the
// compilers let any function pointer be cast to and from without warning.
using FARPROC = void (*)();
using PFN = void (*)();

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
#ifndef NULL
#define NULL nullptr
#endif

constexpr DWORD MAX_PATH = 260;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// Last-error codes used by the driver.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_PRINT_CANCELLED = 63;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_INVALID_LEVEL = 124;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_DRIVER_LEVEL = 119;
constexpr DWORD ERROR_NOT_LOCKED = 158;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
constexpr DWORD ERROR_UNKNOWN_PRINTER_DRIVER = 1797;
constexpr DWORD ERROR_INVALID_PRINTER_COMMAND = 1803;
constexpr DWORD ERROR_INVALID_DATATYPE = 1804;
constexpr DWORD ERROR_SPL_NO_STARTDOC = 3003;

// Integer resource names: a value below 0x10000 in place of a pointer.
inline bool IS_INTRESOURCE(const void *p) {
    return (reinterpret_cast<uintptr_t>(p) >> 16) == 0;
}
inline LPWSTR MAKEINTRESOURCEW(uintptr_t id) {
    return reinterpret_cast<LPWSTR>(id & 0xffff);
}
inline LPSTR MAKEINTRESOURCEA(uintptr_t id) {
    return reinterpret_cast<LPSTR>(id & 0xffff);
}

constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xffff); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xffff); }
constexpr BYTE LOBYTE(uintptr_t v) { return static_cast<BYTE>(v & 0xff); }
constexpr BYTE HIBYTE(uintptr_t v) { return static_cast<BYTE>((v >> 8) & 0xff); }
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }

struct POINT { LONG x; LONG y; };
struct POINTL { LONG x; LONG y; };
struct SIZE { LONG cx; LONG cy; };
using SIZEL = SIZE;
struct RECT { LONG left; LONG top; LONG right; LONG bottom; };
using RECTL = RECT;
struct POINTS { SHORT x; SHORT y; };
using LPPOINT = POINT *;
using LPRECT = RECT *;
using PRECTL = RECTL *;
using PPOINTL = POINTL *;

// Exports of a module.  Only what a module marks here is visible to the
// platform's loader (`GetProcAddress` by name).
#define PLAT_EXPORT extern "C" __attribute__((visibility("default")))
