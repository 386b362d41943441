// File version information, read from a module file's resources without
// loading its code.
#include <cstring>

#include "internal.h"
#include "plat/base.h"
#include "plat/resource.h"
#include "plat/version.h"

namespace {

// The RT_VERSION resource of a file; FALSE with the last error set.
bool read_version(LPCWSTR file, const void *caller, std::vector<uint8_t> &out) {
    std::string path = plat::detail::ResolveFile(file, caller, false);
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    plat::detail::ElfInfo info;
    std::vector<uint8_t> res;
    std::vector<plat::detail::ResEntry> entries;
    if (!plat::detail::ReadResourceFile(path, info, res, entries)) return false;
    // Only the version resource with the number 1 as its name is looked up; one stored under
    // another name counts as missing.
    const plat::detail::ResEntry *e = plat::detail::FindRes(entries, plat::detail::ToResName(RT_VERSION),
                                                            plat::detail::ToResName(MAKEINTRESOURCEW(1)), -1);
    if (!e) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    // VerQueryValueW is given no length and goes by the size stored in the block itself, so a
    // block that fails this check must not reach a caller.
    if (!plat::detail::VerBlockValid(res.data() + e->offset, e->size)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    // The entry's offset counts from the start of res, which is freed on return, so the bytes are
    // copied out.
    out.assign(res.data() + e->offset, res.data() + e->offset + e->size);
    return true;
}

}  // namespace

extern "C" {

// Kept out of line so that the return address lies in the code that called this function;
// read_version passes it on to ResolveFile. A result of 0 means failure.
__attribute__((noinline)) DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
    if (lpdwHandle) *lpdwHandle = 0;
    std::vector<uint8_t> block;
    if (!read_version(lptstrFilename, __builtin_return_address(0), block)) return 0;
    return static_cast<DWORD>(block.size());
}

__attribute__((noinline)) BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
    if (!lpData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<uint8_t> block;
    if (!read_version(lptstrFilename, __builtin_return_address(0), block)) return FALSE;
    // A buffer larger than the block is accepted and its tail left untouched; one that is too
    // small receives nothing.
    if (dwLen < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(lpData, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID *lplpBuffer, UINT *puLen) {
    if (!pBlock || !lpSubBlock || !lplpBuffer || !puLen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The block came from GetFileVersionInfoW, which checked that its root
    // node fits the bytes it copied.
    auto *b = static_cast<const uint8_t *>(pBlock);
    // The block's first two bytes hold its length, low byte first: 0x34 0x02 gives 0x0234, or 564
    // bytes.
    size_t n = static_cast<size_t>(b[0] | (b[1] << 8));
    // The answer goes to locals first, so a failed query leaves the caller's variables as they
    // were.
    const void *value = nullptr;
    UINT len = 0;
    if (!plat::detail::VerQuery(b, n, lpSubBlock, &value, &len)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *lplpBuffer = const_cast<void *>(value);
    *puLen = len;
    return TRUE;
}

}  // extern "C"
