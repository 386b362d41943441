// Fuzzes the readers of font descriptions: the bytes are tried as a
// device-font record, a soft-font record, a glyph-set table (looked up and
// merged with itself and with a small table of the fuzzer's own) and a
// font container whose records are checked in turn.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fontrec.h"

namespace {

void *Alloc(void *, size_t bytes) { return std::malloc(bytes); }

// A well-formed single-byte table of ASCII at codes 0x20-0x7E.
std::vector<BYTE> AsciiTable() {
    std::vector<BYTE> t(56 + 6 + 16 + 95, 0);
    pcl::WrU32(&t[8], static_cast<DWORD>(t.size()));
    pcl::WrU16(&t[12], 1);
    pcl::WrU32(&t[16], 0x00000010);
    pcl::WrU16(&t[26], 1);
    pcl::WrU32(&t[28], 56);
    pcl::WrU16(&t[32], 95);
    pcl::WrU32(&t[48], 62);
    pcl::WrU32(&t[44], 78);
    pcl::WrU16(&t[56], 0x20);
    pcl::WrU16(&t[58], 0x7E);
    std::memcpy(&t[62], "8U", 3);
    pcl::WrU32(&t[62 + 8], 0x00000010);
    for (int i = 0; i < 95; ++i) t[78 + i] = static_cast<BYTE>(0x20 + i);
    return t;
}

BOOL CheckRecord(void *, const BYTE *record, DWORD length) {
    if (pcl::ValidateDeviceFontRecord(record, length)) {
        // A sound record's parts are readable.
        const IFIMETRICS *ifi = pcl::RecordIfi(record);
        volatile int sink = ifi->fwdUnitsPerEm;
        for (DWORD i = 0; i < pcl::RecordWidthCount(record); ++i) sink = sink + pcl::RecordWidth(record, i);
        pcl::RecordFontDiff(record, FO_SIM_BOLD | FO_SIM_ITALIC);
        (void)sink;
    }
    return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Copied into aligned memory of exactly the input's size.
    std::vector<BYTE> buf(data, data + size);
    const BYTE *p = buf.empty() ? nullptr : buf.data();

    CheckRecord(nullptr, p, static_cast<DWORD>(size));
    if (size >= pcl::SOFTFONT_HEAD && pcl::RdU32(p) == pcl::SOFTFONT_MAGIC)
        CheckRecord(nullptr, p + pcl::SOFTFONT_HEAD, static_cast<DWORD>(size - pcl::SOFTFONT_HEAD));

    if (pcl::ValidateGlyphSet(p, size)) {
        for (WCHAR u : {WCHAR{0}, WCHAR{0x41}, WCHAR{0xFFFF}}) {
            LONG g = pcl::GlyphSetLookup(p, u);
            DWORD code;
            if (g >= 0) pcl::GlyphSetCode(p, static_cast<DWORD>(g), &code);
        }
        static const std::vector<BYTE> ascii = AsciiTable();
        for (const BYTE *other : {p, ascii.data()}) {
            BYTE *merged = pcl::MergeGlyphSets(p, other, Alloc, nullptr);
            if (merged != nullptr) {
                if (!pcl::ValidateGlyphSet(merged, pcl::GlyphSetSize(merged))) std::abort();
                std::free(merged);
            }
        }
    }
    pcl::WalkFontContainer(p, size, CheckRecord, nullptr);
    return 0;
}
