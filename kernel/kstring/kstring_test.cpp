#include "kstring.h"

#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "plat/base.h"
#include "plat/module.h"

namespace {

std::string fmt(const char *format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    int n = VSPRINTF(buf, sizeof buf, format, args);
    va_end(args);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf));
    return std::string(buf, static_cast<size_t>(n));
}

struct NumCase {
    const char *format;
    int32_t value;
    const char *expect;
};

TEST(KString, NumericConversions) {
    const NumCase cases[] = {
        {"%d", 0, "0"},
        {"%d", 42, "42"},
        {"%d", -42, "-42"},
        {"%d", INT32_MAX, "2147483647"},
        {"%d", INT32_MIN, "-2147483648"},
        {"%l", -7, "-7"},
        {"%u", -1, "4294967295"},
        {"%u", INT32_MIN, "2147483648"},
        {"%x", 5, "05"},
        {"%x", 0, "00"},
        {"%x", 0x1A3, "1A3"},
        {"%X", 0xab, "AB"},
        {"%x", -1, "FFFFFFFF"},
        {"%c", 'A', "A"},
        {"%c", 0x141, "A"},  // only the low byte
        {"%b", 2, "true"},
        {"%b", -1, "true"},
        {"%b", 0, "false"},
        {"%f", 384, "1.5"},
        {"%f", 256, "1"},
        {"%f", -640, "-2.5"},
        {"%f", 1, "0.004"},
        {"%f", 255, "0.996"},
        {"%f", 320, "1.25"},
        {"%f", 0, "0"},
        {"%f", -1, "-0.004"},
        {"%f", 0x100 * 300 + 0x80, "300.5"},
        {"%f", INT32_MAX, "8388607.996"},
        {"%f", INT32_MIN, "-8388608"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fmt(c.format, c.value), c.expect) << c.format << " of " << c.value;
    }
}

TEST(KString, StringsAndLiterals) {
    EXPECT_EQ(fmt("%s", "PJL"), "PJL");
    EXPECT_EQ(fmt("[%s]", static_cast<const char *>(nullptr)), "[]");
    EXPECT_EQ(fmt("%%"), "%");
    EXPECT_EQ(fmt("100%"), "100");   // a "%" that ends the format prints nothing
    EXPECT_EQ(fmt("%q"), "q");       // unknown conversions stand for themselves
    // No flags or widths: "0" stands for itself and consumes nothing, so
    // the argument goes to the next conversion.
    EXPECT_EQ(fmt("%02d|%d", 7), "02d|7");
    EXPECT_EQ(fmt("%-5s|%s", "x"), "-5s|x");
    EXPECT_EQ(fmt("\x1b*c%dD\x1b&a%uH", 300, 1200u), "\x1b*c300D\x1b&a1200H");
    EXPECT_EQ(fmt("%d %s %x %b %f", -3, "mid", 10, 1, 640), "-3 mid 0A true 2.5");
    EXPECT_EQ(fmt(""), "");
}

TEST(KString, OutputNeverPassesTheBuffer) {
    struct Case {
        size_t cap;
        const char *expect;
    };
    // "abc%d" of 12345 wants 8 bytes; each capacity keeps cap - 1 of them.
    const Case cases[] = {{1, ""}, {2, "a"}, {4, "abc"}, {5, "abc1"}, {8, "abc1234"}, {9, "abc12345"}};
    for (const auto &c : cases) {
        char buf[16];
        std::memset(buf, 'Z', sizeof buf);
        SetLastError(0);
        int n = SPRINTF(buf, c.cap, "abc%d", 12345);
        EXPECT_STREQ(buf, c.expect) << "capacity " << c.cap;
        EXPECT_EQ(static_cast<size_t>(n), std::strlen(c.expect));
        EXPECT_EQ(buf[c.cap], 'Z') << "wrote past capacity " << c.cap;
        EXPECT_EQ(GetLastError(), c.cap < 9 ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS) << c.cap;
    }
    // Every conversion stops at the bound, the long string ones too.
    char small[6];
    std::memset(small, 'Z', sizeof small);
    EXPECT_EQ(SPRINTF(small, 4, "%s%b%f", "long string", 1, -640), 3);
    EXPECT_STREQ(small, "lon");
    EXPECT_EQ(small[4], 'Z');
    // A capacity of 0 writes nothing at all.
    char none = 'Z';
    EXPECT_EQ(SPRINTF(&none, 0, "abc"), 0);
    EXPECT_EQ(none, 'Z');
}

TEST(KString, CopyStringW) {
    WCHAR buf[8];
    std::fill(std::begin(buf), std::end(buf), u'Z');
    CopyStringW(buf, u"abcdef", 4);
    EXPECT_EQ(std::u16string(buf, 4), std::u16string(u"abc\0", 4));
    EXPECT_EQ(buf[4], u'Z');

    std::fill(std::begin(buf), std::end(buf), u'Z');
    CopyStringW(buf, u"ab", 6);  // the rest, last character included, is zeroed
    EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"ab\0\0\0\0", 6));
    EXPECT_EQ(buf[6], u'Z');

    std::fill(std::begin(buf), std::end(buf), u'Z');
    CopyStringW(buf, u"ab", 0);
    EXPECT_EQ(buf[0], u'Z');
    CopyStringW(buf, nullptr, 3);
    EXPECT_EQ(std::u16string(buf, 3), std::u16string(3, u'\0'));
}

TEST(KString, WideBasics) {
    EXPECT_EQ(KStrLenW(u"hello"), 5u);
    EXPECT_EQ(KStrLenW(nullptr), 0u);
    // A name in a fixed field without its terminator is measured and
    // compared within the field only.
    const WCHAR field[4] = {u'a', u'b', u'c', u'd'};
    EXPECT_EQ(KStrNLenW(field, 4), 4u);
    EXPECT_EQ(KStrNCmpW(field, u"abcdXYZ", 4), 0);
    EXPECT_LT(KStrNCmpW(field, u"abce", 4), 0);
    EXPECT_EQ(KStrNCmpW(u"abc", u"abd", 2), 0);

    EXPECT_EQ(KStrCmpW(u"abc", u"abc"), 0);
    EXPECT_LT(KStrCmpW(u"abc", u"abd"), 0);
    EXPECT_GT(KStrCmpW(u"abc", u"ab"), 0);
    EXPECT_LT(KStrCmpW(u"ABC", u"abc"), 0);  // ordinal, case-sensitive
    EXPECT_GT(KStrCmpW(u"\xe9", u"z"), 0);
    EXPECT_EQ(KStrCmpW(nullptr, u""), 0);

    WCHAR buf[8];
    EXPECT_EQ(std::u16string(KStrCopyW(buf, u"PCL")), u"PCL");
    EXPECT_EQ(KStrNCopyW(buf, u"abcdefghij", 5), 4u);
    EXPECT_EQ(std::u16string(buf), u"abcd");

    std::fill(std::begin(buf), std::end(buf), u'Z');
    KStrCopyW(buf, u"ab");
    EXPECT_EQ(KStrCatW(buf, 6, u"cd"), 4u);
    EXPECT_EQ(std::u16string(buf), u"abcd");
    EXPECT_EQ(KStrCatW(buf, 6, u"efgh"), 5u);  // cut to the capacity
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(buf[6], u'Z');
}

HANDLE load_test_strings() {
    std::u16string path = plat::PlatformPath(std::string(OV_TEST_BINARY_DIR) + "/KSTRRES.DLL");
    return EngLoadModule(path.data());
}

TEST(KString, LoadStringFromTheStringTable) {
    HANDLE h = load_test_strings();
    ASSERT_NE(h, nullptr) << GetLastError();
    struct Case {
        UINT id;
        int capacity;
        const char16_t *expect;
    };
    const Case cases[] = {
        {1, 64, u"0123456789"},
        {1, 5, u"0123"},               // capacity 5: four characters and a zero
        {1, 1, u""},
        {15, 64, u"last of block one"},  // the last entry of block 1
        {17, 64, u"second block"},       // block 2
        {2, 64, u""},                    // an empty entry of a present block
        {100, 64, u""},                  // no block 7
        {144, 64, u"ab"},
        {145, 64, u""},                  // its length runs past the block
        {146, 64, u""},                  // the entry lies at the block's end
        {0xfffffff0u, 64, u""},          // beyond every block
    };
    for (const auto &c : cases) {
        WCHAR buf[80];
        std::fill(std::begin(buf), std::end(buf), u'Z');
        int n = LOADSTRING(h, c.id, buf, c.capacity);
        EXPECT_EQ(std::u16string(buf), c.expect) << c.id;
        EXPECT_EQ(static_cast<size_t>(n), std::char_traits<char16_t>::length(c.expect)) << c.id;
        EXPECT_EQ(buf[c.capacity], u'Z') << c.id;
    }
    WCHAR none = u'Z';
    EXPECT_EQ(LOADSTRING(h, 1, &none, 0), 0);
    EXPECT_EQ(none, u'Z');
    EngFreeModule(h);
}

TEST(KString, MiniLibInitialise) { EXPECT_EQ(MiniLibInitialise(), 1); }

}  // namespace
