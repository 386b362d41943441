// Fuzz target for the readers of module files: the ELF section table,
// the .res container with its string tables, and version blocks.  The
// first byte picks the reader; the rest is the file or block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "internal.h"
#include "plat/resource.h"

using namespace plat::detail;

namespace {

void walk_res(const uint8_t *p, size_t n) {
    std::vector<ResEntry> entries;
    // A damaged entry is left out; the rest are walked.
    ParseRes(p, n, entries);
    for (const ResEntry &e : entries) {
        // Every entry must lie inside the bytes it came from.
        if (e.offset > n || e.size > n - e.offset) __builtin_trap();
        FindRes(entries, e.type, e.name, e.lang);
        if (e.type.is_id && e.type.id == 6)
            for (unsigned i = 0; i < 16; ++i) {
                size_t len;
                const WCHAR *s = StringInBlock(p + e.offset, e.size, i, len);
                volatile WCHAR sink = 0;
                for (size_t k = 0; s && k < len; ++k) sink = sink + s[k];
            }
        if (e.type.is_id && e.type.id == 16) {
            const void *v;
            UINT len;
            VerQuery(p + e.offset, e.size, u"\\StringFileInfo\\040604B0\\ProductVersion", &v, &len);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 3;
    const uint8_t *p = data + 1;
    const size_t n = size - 1;
    // Copies keep the readers honest about alignment and length.
    std::vector<uint8_t> bytes(p, p + n);
    switch (mode) {
    case 0:
        walk_res(bytes.data(), bytes.size());
        break;
    case 1: {
        MemorySource src(bytes.data(), bytes.size());
        ElfInfo info;
        std::vector<uint8_t> res;
        if (ReadElf(src, ".tvrsrc", info, res)) walk_res(res.data(), res.size());
        break;
    }
    default: {
        static const char16_t *const paths[] = {u"\\", u"\\VarFileInfo\\Translation",
                                                u"\\StringFileInfo\\040604B0\\ProductVersion",
                                                u"\\\\StringFileInfo\\\\", u"\\a\\b\\c\\d\\e"};
        for (const char16_t *path : paths) {
            const void *v = nullptr;
            UINT len = 0;
            if (VerQuery(bytes.data(), bytes.size(), path, &v, &len)) {
                auto *q = static_cast<const uint8_t *>(v);
                if (q < bytes.data() || q > bytes.data() + bytes.size()) __builtin_trap();
            }
        }
        break;
    }
    }
    return 0;
}
