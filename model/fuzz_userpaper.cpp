// Any bytes as a store of user-defined papers (the printer-data value or
// the .upm file): the store is taken whole or refused whole, and every
// record taken has a terminated name and sides a DEVMODE can carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "plat/base.h"
#include "userpaper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    _UPM_PAPER out[UPM_DEFAULT_MAX_PAPERS];
    DWORD count = 99;
    const BOOL ok = UPMParseRecords(data, size, UPM_DEFAULT_MAX_PAPERS, out, &count);
    if (!ok && count != 0) std::abort();
    if (ok && (count > UPM_DEFAULT_MAX_PAPERS || count > size / UPM_RECORD_SIZE)) std::abort();
    for (DWORD i = 0; ok && i < count; ++i) {
        const _UPM_PAPER &r = out[i];
        if (plat::wnlen(r.wszName, 64) >= 64 || r.iWidth < 1 || r.iWidth > UPM_MAX_SIDE || r.iLength < 1 ||
            r.iLength > UPM_MAX_SIDE)
            std::abort();
    }
    // Checking alone gives the same verdict.
    DWORD none = 99;
    if (UPMParseRecords(data, size, 0, nullptr, &none) != ok || none != 0) std::abort();
    return 0;
}
