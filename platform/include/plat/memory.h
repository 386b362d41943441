// Memory services: the engine's tagged pool, global and local memory
// blocks, and reserved address space.
//
// Pool blocks carry a four-letter owner tag; the live blocks of every tag
// are counted so tests can prove an owner frees what it allocates.
//
// Global and local blocks share one implementation.  A fixed block's
// handle is its address.  A moveable block's handle is a small 32-bit
// id, never equal to an address, so it fits the 4-byte handle fields of
// the settings records and a stale or foreign handle is detected: every
// call given a handle that is not live fails with ERROR_INVALID_HANDLE.
#pragma once

#include "plat/types.h"

// Pool tags: write them as plat::PoolTag("Dmin") (multi-character
// literals draw warnings); only equality of tags matters.
constexpr FLONG FL_ZERO_MEMORY = 0x00000001;
constexpr FLONG FL_NONPAGED_MEMORY = 0x00000002;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_MOVEABLE = 0x0002;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LMEM_MODIFY = 0x0080;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
constexpr UINT LHND = LMEM_MOVEABLE | LMEM_ZEROINIT;

// Reserved address space.
constexpr DWORD MEM_COMMIT = 0x00001000;
constexpr DWORD MEM_RESERVE = 0x00002000;
constexpr DWORD MEM_DECOMMIT = 0x00004000;
constexpr DWORD MEM_RELEASE = 0x00008000;
constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

extern "C" {
// Engine pool.  NULL when the block cannot be had; FL_ZERO_MEMORY zeroes
// it.  Freeing NULL does nothing; freeing anything that is not a live
// pool block is refused (ERROR_INVALID_PARAMETER) and touches nothing.
PVOID EngAllocMem(FLONG fl, ULONG cj, ULONG tag);
void EngFreeMem(PVOID pv);

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// The block may move only when it is moveable and unlocked, or when
// uFlags has GMEM_MOVEABLE.  GMEM_ZEROINIT zeroes the bytes added.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
LPVOID GlobalLock(HGLOBAL hMem);
// TRUE while the block stays locked; FALSE with NO_ERROR when the last
// lock went, FALSE with ERROR_NOT_LOCKED when it was not locked.
BOOL GlobalUnlock(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);
// NULL on success, the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL hMem);
// The handle of the block whose data begins at pMem.
HGLOBAL GlobalHandle(LPCVOID pMem);

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
LPVOID LocalLock(HLOCAL hMem);
BOOL LocalUnlock(HLOCAL hMem);
SIZE_T LocalSize(HLOCAL hMem);
HLOCAL LocalFree(HLOCAL hMem);
HLOCAL LocalHandle(LPCVOID pMem);

// Reserve (MEM_RESERVE, any protection) and commit (MEM_COMMIT with
// PAGE_READWRITE or PAGE_READONLY) pages; MEM_DECOMMIT gives pages back
// but keeps them reserved; MEM_RELEASE (size 0, the reservation's base)
// frees the whole reservation.
LPVOID VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect);
BOOL VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);
}

namespace plat {

// Pool blocks of `tag` currently allocated, and their bytes.
size_t PoolLiveBlocks(ULONG tag);
size_t PoolLiveBytes(ULONG tag);
// Global and local blocks currently allocated (fixed and moveable).
size_t GlobalLiveBlocks();

// A pool tag from its four letters.
constexpr ULONG PoolTag(const char (&s)[5]) {
    return (static_cast<ULONG>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<ULONG>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<ULONG>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<ULONG>(static_cast<unsigned char>(s[3]));
}

}  // namespace plat
