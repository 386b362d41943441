// Byte-wise access to settings and query blocks for the job-finishing
// answers: an escape's block starts two bytes into its buffer, so nothing
// is read or written through an aligned pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mcb.h"
#include "plat/base.h"
#include "plat/types.h"

namespace kernel::jfq {

// A devmode-area setting; the area starts the settings block.
inline LONG Setting(LPCDEVMODE settings, size_t offset) {
    LONG value;
    std::memcpy(&value, static_cast<const BYTE *>(settings) + offset, sizeof value);
    return value;
}

inline DWORD GetU32(const void *block, size_t at) {
    DWORD value;
    std::memcpy(&value, static_cast<const BYTE *>(block) + at, sizeof value);
    return value;
}

inline void PutU32(void *block, size_t at, DWORD value) {
    std::memcpy(static_cast<BYTE *>(block) + at, &value, sizeof value);
}

inline void PutU16(void *block, size_t at, WORD value) {
    std::memcpy(static_cast<BYTE *>(block) + at, &value, sizeof value);
}

// True when the query has what it needs: a settings block, a data block
// and `need` bytes of it.  A block too small for its query is the
// caller's error.
inline bool Usable(LPCDEVMODE settings, const void *block, size_t size, uint64_t need) {
    if (settings == nullptr || block == nullptr)
        return false;
    if (size < need) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace kernel::jfq
