// Resource lookup in loaded modules, and string tables.
#include <algorithm>

#include "internal.h"
#include "plat/base.h"
#include "plat/resource.h"

using plat::detail::LoaderLock;
using plat::detail::Module;
using plat::detail::ResEntry;

namespace {

// The handle returned is the address of an entry inside the module's record, so it lasts only as
// long as the module. A `lang` of -1 takes the first entry that matches type and name, whatever
// its language.
HRSRC find(HMODULE h, LPCWSTR type, LPCWSTR name, int lang) {
    if (!type || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(LoaderLock());
    Module *m = plat::detail::FindModule(h);
    if (!m) return nullptr;
    const ResEntry *e =
        plat::detail::FindRes(m->entries, plat::detail::ToResName(type), plat::detail::ToResName(name), lang);
    return reinterpret_cast<HRSRC>(const_cast<ResEntry *>(e));
}

// The data and size of a resource handle, or nullptr.
const uint8_t *data_of(HRSRC r, DWORD *size) {
    std::lock_guard lock(LoaderLock());
    // The owning module is worked out from the handle alone, which is why LoadResource() and
    // SizeofResource() can ignore their module argument.
    Module *m = r ? plat::detail::ModuleOfEntry(r) : nullptr;
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto *e = reinterpret_cast<const ResEntry *>(r);
    if (size) *size = e->size;
    // This points into the module's own copy of the section; nothing is allocated for the caller.
    return m->res.data() + e->offset;
}

// String `id` of module `h`: its units and length, or nullptr.
const WCHAR *find_string(HMODULE h, UINT id, size_t &len) {
    len = 0;
    if (id > 0xffff) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Strings are stored in blocks of 16, numbered from 1: id 37 is in block 37 / 16 + 1 = 3, at
    // index 37 % 16 = 5.
    HRSRC r = find(h, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), -1);
    DWORD size = 0;
    const uint8_t *p = r ? data_of(r, &size) : nullptr;
    if (!p) return nullptr;
    const WCHAR *s = plat::detail::StringInBlock(p, size, id % 16, len);
    // An empty slot also comes back as null, so it is reported as a missing string.
    if (!s) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return s;
}

}  // namespace

extern "C" {

HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) { return find(hModule, lpType, lpName, -1); }

HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
    return find(hModule, lpType, lpName, wLanguage);
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
    return const_cast<uint8_t *>(data_of(hResInfo, nullptr));
}

// LoadResource() already returned the address of the bytes, so there is nothing left to do.
LPVOID LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
    DWORD size = 0;
    return data_of(hResInfo, &size) ? size : 0;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

PVOID EngFindResource(HANDLE h, int iName, int iType, PULONG pulSize) {
    // Only integer names and types from 1 to 65535 are accepted, and a null handle does not stand
    // for the program.
    if (!h || iName <= 0 || iName > 0xffff || iType <= 0 || iType > 0xffff) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HRSRC r = find(static_cast<HMODULE>(h), MAKEINTRESOURCEW(iType), MAKEINTRESOURCEW(iName), -1);
    DWORD size = 0;
    const uint8_t *p = r ? data_of(r, &size) : nullptr;
    if (p && pulSize) *pulSize = size;
    return const_cast<uint8_t *>(p);
}

int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer || cchBufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t len;
    const WCHAR *s = find_string(hInstance, uID, len);
    if (cchBufferMax == 0) {
        // The string itself, read-only and not terminated.
        *reinterpret_cast<const WCHAR **>(lpBuffer) = s;
        return static_cast<int>(len);
    }
    // One unit is kept for the terminator: a buffer of 5 takes at most 4 units. For a missing
    // string `len` is 0, so the null `s` is not read and the buffer becomes empty.
    size_t n = std::min(len, static_cast<size_t>(cchBufferMax - 1));
    for (size_t i = 0; i < n; ++i) lpBuffer[i] = s[i];
    lpBuffer[n] = 0;
    return static_cast<int>(n);
}

}  // extern "C"
