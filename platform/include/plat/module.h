// Module loading by file name, exports by name and by ordinal, the
// module's entry point, and the engine's image and data modules.
//
// Modules are ELF shared objects under the file names the package uses
// ("R38eNU.DLL").  HMODULE points to the platform's record of a loaded
// file; a file loaded again (under any spelling of its name) is the same
// module with one more reference.  A file is loaded as code (LoadLibraryW,
// EngLoadImage) or as data (LoadLibraryExW with LOAD_LIBRARY_AS_DATAFILE,
// EngLoadModule): a data module runs no code and offers its resources, and
// EngLoadModule accepts any readable file (EngMapModule shows its bytes).
// An executable cannot be loaded as code; LoadLibraryW gives it as a data
// module, as the system does for a program file.
//
// File names.  Both '\' and '/' separate folders; names compare without
// regard to case (ASCII and Latin-1) within each folder.  A name of
// MAX_PATH characters or more is refused.  A name without a folder is
// looked for, in this order, in the folder of the calling module's own
// file, the program's folder, and the platform's own folder (where the
// stand-ins for system modules live).  LoadLibrary and GetModuleHandleW
// add ".DLL" to a name without an extension.  A path below
// "\SystemRoot\system32\spool\drivers\w32x86\" (optionally followed by a
// version folder such as "2\") names the file in the printer driver
// folder, which is the folder of the calling module; other "\SystemRoot\"
// paths name nothing.
// Paths the platform hands out (GetModuleFileNameW) are absolute paths
// with '\' separators, so code that cuts a path after its last backslash
// gets the folder.  The calling module is the one that holds the return
// address of the call: a function that ends in a tail call to the loader
// passes its own caller's module instead.
//
// Entry point.  When a module's code is first loaded, its exported
// `DllInitialize` (if any) is called as
//     BOOL DllInitialize(HMODULE module, DWORD reason, void *reserved)
// with DLL_PROCESS_ATTACH; FALSE fails the load (ERROR_DLL_INIT_FAILED)
// after a DLL_PROCESS_DETACH call.  When the last reference goes, it is
// called with DLL_PROCESS_DETACH before the code is unloaded.  Both calls
// run under the loader's lock, which the entry point may take again
// (loading or freeing other modules); it must not wait for other threads
// that load modules.  Modules still loaded at process exit get no detach
// call.  Thread reasons are never sent.
//
// Ordinal exports.  A module lists them once, in one table at namespace
// scope of one of its source files:
//     PLAT_ORDINALS(PLAT_ORDINAL(1, DllInitialize),
//                   PLAT_ORDINAL(2, GetUIFuncTable),
//                   PLAT_ORDINAL(2000, ModuleInfo));
// GetProcAddress(h, MAKEINTRESOURCEA(2000)) reads that table (only the
// module's own, never one of a library it links).  The functions listed
// need not be exported by name as well, but usually are (PLAT_EXPORT).  A
// program's exports (by name or ordinal) are visible only when it is
// linked with its symbols exported (CMake ENABLE_EXPORTS).
//
// Failures set the last error: ERROR_INVALID_PARAMETER (no name, name too
// long, bad flags), ERROR_MOD_NOT_FOUND (no such file or not loadable),
// ERROR_BAD_EXE_FORMAT (not an ELF file where one is needed),
// ERROR_PROC_NOT_FOUND (no such export), ERROR_INVALID_HANDLE (not a live
// module).
#pragma once

#include <string>
#include <string_view>

#include "plat/types.h"

constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

extern "C" {
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
// hFile must be NULL.  The data-file flags load resources only;
// DONT_RESOLVE_DLL_REFERENCES loads code without calling its entry point.
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
BOOL FreeLibrary(HMODULE hLibModule);
// By name (dlsym on the module's own exports) or by ordinal
// (MAKEINTRESOURCEA(n), from its ordinal table).  A data module has none.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// NULL gives the program.  Otherwise a loaded module whose file name (or,
// for a path, whose file) matches; no reference is added.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
// NULL gives the program's file.  The result is the length copied without
// the terminator; a short buffer gets the truncated, terminated path, the
// result nSize and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// The engine's images (code, by full path) and data modules.
HANDLE EngLoadImage(LPWSTR pwszDriver);
PVOID EngFindImageProcAddress(HANDLE hModule, LPSTR lpProcName);
void EngUnloadImage(HANDLE hModule);
HANDLE EngLoadModule(LPWSTR pwsz);
// The whole file, read-only, for the module's life; NULL when it cannot
// be mapped.
PVOID EngMapModule(HANDLE h, PULONG pSize);
void EngFreeModule(HANDLE h);
}

namespace plat {

struct OrdinalExport {
    WORD ordinal;  // 0 ends the table
    const char *name;
    FARPROC proc;
};

// The loaded module whose code or data holds `address`.  A library that
// the platform did not load itself (linked at build time) gets a record
// that lives as long as the process.  NULL when no module holds it.
HMODULE ModuleFromAddress(const void *address);

namespace {
// The module this source file is part of.
[[maybe_unused]] inline HMODULE ThisModule() {
    static const char anchor = 0;
    return ModuleFromAddress(&anchor);
}
}  // namespace

// A driver path ('\' or '/') as the file system spells it, and a file
// system path as the driver sees it (absolute, '\' separators).
std::string NativePath(std::u16string_view path);
std::u16string PlatformPath(std::string_view native);

}  // namespace plat

// Every module's table has the same name and the loader reads each
// module's own; a program that exports its symbols and the libraries it
// loads therefore each hold one, which the address sanitizer must not take
// for one global defined twice.
#if defined(__clang__)
#define PLAT_ORDINALS_UNCHECKED __attribute__((no_sanitize("address")))
#else
#define PLAT_ORDINALS_UNCHECKED
#endif
#define PLAT_ORDINAL(n, fn) ::plat::OrdinalExport{n, #fn, reinterpret_cast<FARPROC>(&fn)}
#define PLAT_ORDINALS(...)                                                                            \
    extern "C" __attribute__((visibility("default"))) PLAT_ORDINALS_UNCHECKED const ::plat::OrdinalExport \
        plat_ordinal_exports[] = {__VA_ARGS__, ::plat::OrdinalExport{0, nullptr, nullptr}}
