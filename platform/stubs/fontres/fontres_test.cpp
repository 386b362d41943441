// The font resource module as the PCL core reads it: loaded by name from
// the driver folder, its glyph-set table found by type and id.

#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "plat/base.h"
#include "plat/engine.h"
#include "plat/module.h"
#include "plat/resource.h"

namespace {

constexpr int kGlyphSetType = 263;

uint16_t U16(const BYTE *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const BYTE *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

class FontResources : public ::testing::Test {
protected:
    void SetUp() override {
        std::u16string path = plat::to_u16(std::string(OV_DRIVER_DIR) + "/R38eNX.DLL");
        module_ = EngLoadModule(path.data());
        ASSERT_NE(module_, nullptr) << GetLastError();
        table_ = static_cast<const BYTE *>(EngFindResource(module_, 1, kGlyphSetType, &size_));
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override { EngFreeModule(module_); }

    // The printer code of a character, looked up through the ranges as the
    // core does.
    std::optional<BYTE> Code(WCHAR u) const {
        const BYTE *ranges = table_ + U32(table_ + 28);
        for (unsigned i = 0; i < U16(table_ + 26); ++i) {
            const BYTE *r = ranges + 6 * i;
            if (u >= U16(r) && u <= U16(r + 2)) return table_[U32(table_ + 44) + U16(r + 4) + (u - U16(r))];
        }
        return std::nullopt;
    }

    HANDLE module_ = nullptr;
    const BYTE *table_ = nullptr;
    ULONG size_ = 0;
};

TEST_F(FontResources, OneWindowsLatin1TableWithTheDefaultCharacterSet) {
    // The core takes a table only when its size field is the resource's size.
    EXPECT_EQ(U32(table_ + 8), size_);
    EXPECT_EQ(U32(table_ + 0), 0u);   // single-byte
    EXPECT_EQ(U16(table_ + 12), 1u);  // one character-set entry
    EXPECT_EQ(U32(table_ + 16), 0x05803816u);
    EXPECT_EQ(U32(table_ + 20), 0x08000000u);
    EXPECT_EQ(U16(table_ + 24), 0u);
    EXPECT_EQ(U16(table_ + 32), 218u);  // ASCII, Latin-1 and the 27 of 0x80-0x9F
    EXPECT_EQ(U32(table_ + 36), 0u);
    EXPECT_EQ(U32(table_ + 40), 0u);

    const BYTE *entry = table_ + U32(table_ + 48);
    EXPECT_STREQ(reinterpret_cast<const char *>(entry), "19U");
    EXPECT_EQ(U16(entry + 6), 19 * 32 + 'U' - 64);
    EXPECT_EQ(U32(entry + 8), 0x05803816u);
    EXPECT_EQ(U32(entry + 12), 0x08000000u);

    // Every offset and count stays inside the resource, and the ranges
    // ascend and number the glyphs consecutively.
    unsigned nRanges = U16(table_ + 26), nGlyphs = U16(table_ + 32);
    EXPECT_LE(U32(table_ + 28) + 6 * nRanges, size_);
    EXPECT_LE(U32(table_ + 44) + nGlyphs, size_);
    EXPECT_LE(U32(table_ + 48) + 16, size_);
    unsigned glyph = 0, last = 0;
    for (unsigned i = 0; i < nRanges; ++i) {
        const BYTE *r = table_ + U32(table_ + 28) + 6 * i;
        EXPECT_TRUE(i == 0 || U16(r) > last + 1) << i;  // runs are maximal
        EXPECT_LE(U16(r), U16(r + 2));
        EXPECT_EQ(U16(r + 4), glyph);
        glyph += U16(r + 2) - U16(r) + 1;
        last = U16(r + 2);
    }
    EXPECT_EQ(glyph, nGlyphs);

    // The scan of type-263 ids ends at the first missing one.
    ULONG size = 1;
    EXPECT_EQ(EngFindResource(module_, 2, kGlyphSetType, &size), nullptr);
}

TEST_F(FontResources, MapsUnicodeToTheCodePageBytes) {
    struct Case {
        WCHAR u;
        int code;  // -1: not in the set
    };
    const Case cases[] = {
        {0x20AC, 0x80}, {0x00E6, 0xE6}, {0x201C, 0x93}, {0x201D, 0x94}, {u' ', 0x20},
        {u'A', 0x41},   {0x007E, 0x7E}, {0x0178, 0x9F}, {0x017D, 0x8E}, {0x2122, 0x99},
        {0x00A0, 0xA0}, {0x00FF, 0xFF}, {0x00C5, 0xC5}, {0x00F8, 0xF8},
        {0x001B, -1},   {0x007F, -1},   {0x0081, -1},   {0x0100, -1},   {0x20AD, -1},
    };
    for (const Case &c : cases) {
        std::optional<BYTE> code = Code(c.u);
        if (c.code < 0)
            EXPECT_FALSE(code) << std::hex << int(c.u);
        else
            EXPECT_EQ(code, std::optional<BYTE>(static_cast<BYTE>(c.code))) << std::hex << int(c.u);
    }
}

TEST_F(FontResources, AgreesWithTheEnginesCodePage) {
    // Each printable byte of code page 1252 and its character map to each
    // other in the table as in the engine's conversion.
    for (unsigned b = 0x20; b <= 0xFF; ++b) {
        char byte = static_cast<char>(b);
        WCHAR u = 0;
        ASSERT_EQ(EngMultiByteToWideChar(1252, &u, 2, &byte, 1), 2);
        bool printable = b != 0x7F && !(u >= 0x80 && u < 0xA0);
        if (printable)
            EXPECT_EQ(Code(u), std::optional<BYTE>(static_cast<BYTE>(b))) << std::hex << b;
        else
            EXPECT_FALSE(Code(u)) << std::hex << b;
    }
}

}  // namespace
