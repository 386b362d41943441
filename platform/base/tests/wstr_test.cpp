// UTF-16 strings and the conversions to and from UTF-8.
#include <gtest/gtest.h>

#include "plat/base.h"

namespace {

TEST(Utf16, RoundTripsEveryPlane) {
    const std::string texts[] = {"", "abc", "Rødgrød med fløde på ÆØÅ", "€ ž Ž", "\xF0\x9F\x96\xA8 printer",
                                 "\xF4\x8F\xBF\xBF"};
    for (const std::string &s : texts) EXPECT_EQ(plat::to_utf8(plat::to_u16(s)), s);
    // U+1F5A8 is a surrogate pair in UTF-16.
    std::u16string pair = plat::to_u16("\xF0\x9F\x96\xA8");
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0], 0xD83D);
    EXPECT_EQ(pair[1], 0xDDA8);
    EXPECT_EQ(plat::to_u16("æøå"), u"æøå");
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"a\x80z", u"a\xFFFDz"},                    // stray continuation byte
        {"a\xC3", u"a\xFFFD"},                      // cut-off sequence
        {"\xC3(", u"\xFFFD("},                      // missing continuation
        {"\xC0\xAF", u"\xFFFD\xFFFD"},              // overlong '/'
        {"\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},    // overlong, three bytes
        {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},    // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // past U+10FFFF
        {"\xFF", u"\xFFFD"},
    };
    for (const Case &c : cases) EXPECT_EQ(plat::to_u16(c.in), c.out) << c.in;
    // Lone surrogates in UTF-16 do not leak into UTF-8.
    EXPECT_EQ(plat::to_utf8(std::u16string(u"a\xD800z")), "a\xEF\xBF\xBDz");
    EXPECT_EQ(plat::to_utf8(std::u16string(u"\xDC00")), "\xEF\xBF\xBD");
    EXPECT_EQ(plat::to_utf8(std::u16string(u"\xD83D")), "\xEF\xBF\xBD");
}

TEST(Utf16, CompareAndCopy) {
    EXPECT_EQ(plat::wicmp(u"r38enu.dll", u"R38eNU.DLL"), 0);
    EXPECT_EQ(plat::wicmp(u"blåbær", u"BLÅBÆR"), 0);
    EXPECT_NE(plat::wcmp(u"r38enu.dll", u"R38eNU.DLL"), 0);
    EXPECT_LT(plat::wcmp(u"abc", u"abd"), 0);
    WCHAR buf[4];
    EXPECT_EQ(plat::wcopy(buf, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(plat::wnlen(u"abcdef", 4), 4u);
    EXPECT_EQ(plat::wlen(nullptr), 0u);
}

}  // namespace
