// The walk over a font container (cartridges and installed soft-font
// files): malformed containers are refused as a whole, records of another
// version are passed over.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fonts/fontrec.h"

namespace {

using Bytes = std::vector<BYTE>;

// A container header cut to `size` bytes.
Bytes Header(const char *magic, DWORD first, size_t size = 24) {
    Bytes c(size > 24 ? size : 24, 0);
    pcl::WrU32(&c[12], first);
    std::memcpy(&c[16], magic, 4);
    c.resize(size);
    return c;
}

// Appends a record whose description is `length` bytes of version
// `version` (size field = length), linked from `link` (an offset of a
// next field, or of the header's first-record field).
size_t AddRecord(Bytes &c, size_t link, DWORD length, DWORD version) {
    const size_t at = c.size();
    c.resize(at + pcl::FONT_RECORD_HEAD + length, 0);
    pcl::WrU32(&c[at + 4], length);
    pcl::WrU32(&c[at + pcl::FONT_RECORD_HEAD], length);
    pcl::WrU32(&c[at + pcl::FONT_RECORD_HEAD + 4], version);
    pcl::WrU32(&c[link], static_cast<DWORD>(at));
    return at;
}

std::vector<size_t> Walk(const Bytes &c, BOOL *ok) {
    std::vector<size_t> seen;
    struct Ctx {
        const Bytes *c;
        std::vector<size_t> *seen;
    } ctx{&c, &seen};
    *ok = pcl::WalkFontContainer(
        c.data(), c.size(),
        [](void *p, const BYTE *rec, DWORD) -> BOOL {
            auto *x = static_cast<Ctx *>(p);
            x->seen->push_back(static_cast<size_t>(rec - x->c->data()));
            return TRUE;
        },
        &ctx);
    return seen;
}

TEST(FontContainer, EmptyShortAndForeignContainers) {
    BOOL ok;
    EXPECT_TRUE(Walk(Header("FONT", 0, 20), &ok).empty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Walk(Header("FNTX", 0, 24), &ok).empty());
    EXPECT_TRUE(ok);
    Walk(Header("FNTX", 0, 20), &ok);  // an "FNTX" container holds 24 bytes at least
    EXPECT_FALSE(ok);
    Walk(Header("FONT", 0, 19), &ok);
    EXPECT_FALSE(ok);
    Walk(Header("TONF", 0, 24), &ok);
    EXPECT_FALSE(ok);
}

TEST(FontContainer, RecordsOfAnotherVersionArePassedOver) {
    Bytes c = Header("FONT", 0);
    const size_t a = AddRecord(c, 12, 200, 2);
    const size_t b = AddRecord(c, a, 200, 1);
    BOOL ok;
    std::vector<size_t> seen = Walk(c, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], b + pcl::FONT_RECORD_HEAD);
}

TEST(FontContainer, ARecordPastTheEndOrALoopRefusesTheContainer) {
    BOOL ok;
    {
        Bytes c = Header("FONT", 0);
        AddRecord(c, 12, 200, 1);
        c.resize(c.size() - 1);  // the description runs past the end
        EXPECT_TRUE(Walk(c, &ok).empty());
        EXPECT_FALSE(ok);
    }
    {
        Bytes c = Header("FONT", 0);
        const size_t a = AddRecord(c, 12, 200, 1);
        pcl::WrU32(&c[a], static_cast<DWORD>(a));  // links to itself
        Walk(c, &ok);
        EXPECT_FALSE(ok);
    }
    {
        Bytes c = Header("FONT", 0);
        const size_t a = AddRecord(c, 12, 200, 1);
        pcl::WrU32(&c[a], 0xFFFFFFF0);  // a head past the end
        Walk(c, &ok);
        EXPECT_FALSE(ok);
    }
}

}  // namespace
