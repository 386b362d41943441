// Resources of a module: dialogs, string tables, menus, version
// information, pictures and the package's own binary types.
//
// Container.  The build compiles a module's .rc script (UTF-8) with the
// resource compiler into a .res file and places its bytes, unchanged, in
// the ELF section ".tvrsrc" of the module (cmake/Ov.cmake,
// ov_add_resources).  When a module is loaded (as code or as data) the
// platform reads that section from the module's file, checking every
// ELF size and offset, and keeps the bytes with the module.
//
// The .res bytes are a run of entries, each starting on a 4-byte
// boundary (all numbers little-endian):
//     DWORD DataSize       bytes of data
//     DWORD HeaderSize     bytes from the entry's start to its data
//     TYPE, NAME           each 0xFFFF + a 16-bit ordinal, or a
//                          zero-terminated UTF-16 string
//     (pad to 4)
//     DWORD DataVersion; WORD MemoryFlags; WORD LanguageId;
//     DWORD Version; DWORD Characteristics
//     data (DataSize bytes), padded to 4
// The first entry is an empty one (type and name ordinal 0) and is
// skipped; zero words between runs (the section's alignment when two
// scripts are joined) are skipped too.  A run whose sizes point past its
// end or whose names are not terminated inside the header is refused as
// a whole: the module then has no resources.
//
// Lookup is by type and name, each a 16-bit id (MAKEINTRESOURCEW(n), or
// a string "#n") or a string compared without regard to case.  Resource
// data stays valid while the module is loaded; it is 4-byte aligned and
// read-only.
//
// String tables (RT_STRING): string id n lives in block n / 16 + 1 as
// entry n % 16; a block holds 16 entries of {WORD length, length UTF-16
// units}, not terminated.
#pragma once

#include "plat/types.h"

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_ANICURSOR MAKEINTRESOURCEW(21)
#define RT_ANIICON MAKEINTRESOURCEW(22)
#define RT_HTML MAKEINTRESOURCEW(23)

// The same types as numbers, for EngFindResource.
constexpr int RT_ID_CURSOR = 1, RT_ID_BITMAP = 2, RT_ID_ICON = 3, RT_ID_MENU = 4, RT_ID_DIALOG = 5,
              RT_ID_STRING = 6, RT_ID_FONTDIR = 7, RT_ID_FONT = 8, RT_ID_ACCELERATOR = 9, RT_ID_RCDATA = 10,
              RT_ID_MESSAGETABLE = 11, RT_ID_GROUP_CURSOR = 12, RT_ID_GROUP_ICON = 14, RT_ID_VERSION = 16,
              RT_ID_ANICURSOR = 21, RT_ID_ANIICON = 22, RT_ID_HTML = 23;

constexpr WORD LANG_NEUTRAL = 0;

extern "C" {
// hModule NULL means the program.  Missing resources give NULL with
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND.
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
// Prefers wLanguage, then LANG_NEUTRAL, then any language.
HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
// Resources are freed with their module; this does nothing.
BOOL FreeResource(HGLOBAL hResData);

// The data of resource (iName, iType) and its exact size; NULL when
// missing.
PVOID EngFindResource(HANDLE h, int iName, int iType, PULONG pulSize);

// Copies string uID, truncated to cchBufferMax - 1 units and terminated,
// and returns the units copied (0 and an empty buffer when missing).
// With cchBufferMax 0 it stores a read-only pointer to the string itself
// (not terminated) in *(LPCWSTR *)lpBuffer and returns its length.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
}
