/*
 * Checks the reading and writing of INI files in both directions: text written through the profile
 * calls is compared byte for byte on disk, and bytes placed on disk are read back through the
 * calls. Tests place a file with put, change it with the write or move calls, and look at it with
 * get, read or list. A bare file name lands in the Windows folder of the test's own root, which is
 * where put and get look. Much of the weight lies on what must not change: other lines, their
 * encoding and their line ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/store.h"
#include "plat/testing.h"

namespace {

using namespace std::string_literals;

// The helpers come in two kinds. put and get bypass the store and handle raw bytes, while read and
// list go through the profile calls and see decoded text.
class Profile : public ::testing::Test {
protected:
    plat::testing::ScopedStateRoot root;

    std::string host(const char *name) { return plat::store::WindowsFolder() + "/" + name; }
    // Binary mode keeps CR LF and NUL bytes as given. The stream is a temporary that closes at the
    // end of the statement, so the text is on disk before the next call.
    void put(const char *name, const std::string &text) { std::ofstream(host(name), std::ios::binary) << text; }
    std::string get(const char *name) {
        std::ifstream in(host(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::u16string read(const char16_t *sec, const char16_t *key, const char16_t *def = u"",
                        const char16_t *file = u"TEST.INI", DWORD size = 256, DWORD *ret = nullptr) {
        // Filled with '#' and one unit longer than the size passed on. If the call counted units
        // it did not write, they would show up as '#' in the result.
        std::vector<WCHAR> buf(size + 1, u'#');
        DWORD n = GetPrivateProfileStringW(sec, key, def, buf.data(), size, file);
        if (ret) *ret = n;
        return std::u16string(buf.data(), n);
    }
    // A NUL-separated list as returned, up to its double NUL.
    std::vector<std::u16string> list(const char16_t *sec, DWORD size = 256, DWORD *ret = nullptr) {
        // The loop below stops at an empty string, so it depends on the double NUL that ends a
        // list. For an empty list the first unit must already be NUL.
        std::vector<WCHAR> buf(size, u'#');
        DWORD n = GetPrivateProfileStringW(sec, nullptr, u"", buf.data(), size, u"TEST.INI");
        if (ret) *ret = n;
        std::vector<std::u16string> out;
        for (const WCHAR *p = buf.data(); *p; p += plat::wlen(p) + 1) out.push_back(p);
        return out;
    }
};

TEST_F(Profile, WriteThenReadIgnoringCase) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"TV 910", u"Item1", u"0,0,255,Arial,UDKAST", u"TEST.INI"));
    ASSERT_TRUE(WritePrivateProfileStringW(u"TV 910", u"Item2", u"x", u"TEST.INI"));
    ASSERT_TRUE(WritePrivateProfileStringW(u"tv 910", u"ITEM1", u"1,2,3,Arial,FORTROLIGT", u"TEST.INI"));
    EXPECT_EQ(read(u"Tv 910", u"item1"), u"1,2,3,Arial,FORTROLIGT");
    // The third write named the section and the key in another case. It replaced the value in
    // place and kept the spelling first written, without adding a second entry.
    EXPECT_EQ(get("TEST.INI"), "[TV 910]\nItem1=1,2,3,Arial,FORTROLIGT\nItem2=x\n");
    EXPECT_EQ(read(u"TV 910", u"Item9", u"fallback   "), u"fallback");  // default loses trailing blanks
    EXPECT_EQ(read(u"Nope", u"Item1", nullptr), u"");
    EXPECT_EQ(read(u"TV 910", u"Item1", u"", u"MISSING.INI"), u"");
}

TEST_F(Profile, TruncationAndReturnCounts) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"Key", u"abcdefgh", u"TEST.INI"));
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"Other", u"1", u"TEST.INI"));
    ASSERT_TRUE(WritePrivateProfileStringW(u"T", u"k", u"1", u"TEST.INI"));
    DWORD n = 0;
    // A size of 5 leaves room for 4 units and the NUL, and the count returned is 4. The size of 9
    // below is the smallest that holds all 8 letters.
    EXPECT_EQ(read(u"S", u"Key", u"", u"TEST.INI", 5, &n), u"abcd");
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(read(u"S", u"Key", u"", u"TEST.INI", 9, &n), u"abcdefgh");
    EXPECT_EQ(n, 8u);

    // The count for a list includes the NUL after each name but not the one that closes the list:
    // 3 + 1 + 5 + 1 = 10.
    EXPECT_EQ(list(u"S", 256, &n), (std::vector<std::u16string>{u"Key", u"Other"}));
    EXPECT_EQ(n, 10u);  // "Key\0Other\0"
    EXPECT_EQ(list(nullptr, 256, &n), (std::vector<std::u16string>{u"S", u"T"}));
    EXPECT_EQ(n, 4u);
    // Cut short: size - 2 units, then two NULs.
    EXPECT_EQ(list(u"S", 7, &n), (std::vector<std::u16string>{u"Key", u"O"}));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(list(u"Empty", 8, &n), std::vector<std::u16string>{});
    EXPECT_EQ(n, 0u);
}

TEST_F(Profile, DeletingKeysAndSectionsKeepsOtherLines) {
    put("TEST.INI", "; comment\n[A]\nk1=1\n; inside\nk2=2\n\n[B]\nx=1\n[a]\nk1=dup\n");
    // Only the first section of that name is touched; k1 in the later [a] stays.
    ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"k1", nullptr, u"TEST.INI"));
    EXPECT_EQ(get("TEST.INI"), "; comment\n[A]\n; inside\nk2=2\n\n[B]\nx=1\n[a]\nk1=dup\n");
    // A new key goes after the last entry of the section and before the blank line that parts it
    // from the next.
    ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"k3", u"3", u"TEST.INI"));
    EXPECT_EQ(get("TEST.INI"), "; comment\n[A]\n; inside\nk2=2\nk3=3\n\n[B]\nx=1\n[a]\nk1=dup\n");
    // A null key removes the section, and here both [A] and [a] go, together with the comment and
    // the blank line inside.
    ASSERT_TRUE(WritePrivateProfileStringW(u"a", nullptr, nullptr, u"TEST.INI"));
    EXPECT_EQ(get("TEST.INI"), "; comment\n[B]\nx=1\n");
    // Deleting what is not there writes nothing and succeeds.
    EXPECT_TRUE(WritePrivateProfileStringW(u"Z", u"k", nullptr, u"NOFILE.INI"));
    EXPECT_TRUE(WritePrivateProfileStringW(u"Z", nullptr, nullptr, u"NOFILE.INI"));
    EXPECT_EQ(GetFileAttributesW(u"C:\\WINDOWS\\NOFILE.INI"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Profile, IntegersAsTheOldPlatformParsedThem) {
    put("TEST.INI", "[N]\na=42\nb=-1\nc=0x1A\nd=12abc\ne=abc\nf= 7 \ng=\"9\"\n");
    struct Case {
        const char16_t *key;
        UINT want;
    } cases[] = {{u"a", 42}, {u"b", 0xffffffffu}, {u"c", 26}, {u"d", 12}, {u"e", 0}, {u"f", 7}, {u"g", 9}, {u"missing", 10}};
    // A key that is there but holds no number gives 0, and only a missing key gives the default of
    // 10. Digits are read up to the first other character, so 12abc is 12; 0x1A is read as
    // hexadecimal, 26; quotes around a number are dropped; and -1 wraps to 0xffffffff.
    for (const Case &c : cases)
        EXPECT_EQ(GetPrivateProfileIntW(u"N", c.key, 10, u"TEST.INI"), c.want) << plat::to_utf8(c.key);
    EXPECT_EQ(GetPrivateProfileIntW(u"N", u"a", -1, u"NOFILE.INI"), 0xffffffffu);
}

TEST_F(Profile, MalformedLinesEncodingsAndQuotes) {
    // "[Broken" lacks its bracket and still opens a section. A line with no key or no equals sign
    // is passed over, so k is the only key listed there. Quotes go only as a matching pair, so 'x"
    // keeps both of its marks.
    put("TEST.INI", "\xef\xbb\xbfjunk before\n[Broken\nk=v\r\n=novalue\nnoequals\n[Q]\nq1=\"quoted\"\nq2='x\"\nk=Gr\xc3\xb8n\n");
    EXPECT_EQ(read(u"Broken", u"k"), u"v");
    EXPECT_EQ(read(u"Q", u"q1"), u"quoted");
    EXPECT_EQ(read(u"Q", u"q2"), u"'x\"");
    EXPECT_EQ(read(u"Q", u"k"), u"Grøn");
    EXPECT_EQ(list(u"Broken"), std::vector<std::u16string>{u"k"});
    ASSERT_TRUE(WritePrivateProfileStringW(u"Q", u"k", u"Blå", u"TEST.INI"));
    // Only the written line changes: the mark and the other line ends stay.
    EXPECT_EQ(get("TEST.INI"),
              "\xef\xbb\xbfjunk before\n[Broken\nk=v\r\n=novalue\nnoequals\n[Q]\nq1=\"quoted\"\nq2='x\"\nk=Bl\xc3\xa5\n");

    // A UTF-16 file with its byte-order mark reads as well.
    std::string utf16 = "\xff\xfe";
    // Each ASCII character followed by a zero byte is one little-endian UTF-16 unit.
    for (char c : std::string("[W]\r\nk=1\r\n")) utf16 += std::string{c, '\0'};
    put("WIDE.INI", utf16);
    EXPECT_EQ(read(u"W", u"k", u"", u"WIDE.INI"), u"1");
}

// UTF-16 text with its byte-order mark, in either byte order.
std::string Utf16(const std::string &ascii, bool big = false) {
    std::string out = big ? "\xfe\xff" : "\xff\xfe";
    // The braces build a string of exactly two bytes. A plain literal would end at the zero byte
    // and lose it.
    for (char c : ascii) out += big ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

// A write changes only the lines it writes.  Every other byte stays as it
// stood: text in another encoding, NULs, line ends, the byte-order mark,
// a last line without its line end.  New lines take the file's encoding
// and line end.
TEST_F(Profile, AWriteKeepsEveryByteItDoesNotWrite) {
    // Some literals are split, as in "\xe6" "ble", because a hex escape would otherwise take in
    // the letters b and e that follow. The s suffix keeps the text after an embedded NUL. In the
    // CR LF case the file is mixed, and the added section takes CR LF even though the last line
    // ends in LF.
    const struct Case {
        const char *what;
        std::string before, after;
    } cases[] = {
        {"Latin-1 text of another program",
         "; Administratorens note: bl\xe5 \xe6" "ble\n[S]\nk=gammel\n[Andet program]\nby=K\xf8" "benhavn \xa9\n",
         "; Administratorens note: bl\xe5 \xe6" "ble\n[S]\nk=ny\nn=1\n[Andet program]\nby=K\xf8" "benhavn \xa9\n[T]\nt=2\n"},
        {"UTF-16 little-endian", Utf16("[S]\r\nk=gammel\r\n[X]\r\nx=1\r\n"),
         Utf16("[S]\r\nk=ny\r\nn=1\r\n[X]\r\nx=1\r\n[T]\r\nt=2\r\n")},
        {"UTF-16 big-endian", Utf16("[S]\nk=gammel\n", true), Utf16("[S]\nk=ny\nn=1\n[T]\nt=2\n", true)},
        {"CR LF", "[S]\r\nk=gammel\r\n\r\n[X]\nx=1\n", "[S]\r\nk=ny\r\nn=1\r\n\r\n[X]\nx=1\n[T]\r\nt=2\r\n"},
        {"NULs", "[S]\nk=gammel\n[X]\nx=a\0b\n\0\n"s, "[S]\nk=ny\nn=1\n[X]\nx=a\0b\n\0\n[T]\nt=2\n"s},
        {"no final line end", "[X]\nx=1\n[S]\nk=gammel", "[X]\nx=1\n[S]\nk=ny\nn=1\n[T]\nt=2"},
        {"UTF-8 mark", "\xef\xbb\xbf[S]\nk = gammel \n", "\xef\xbb\xbf[S]\nk = ny\nn=1\n[T]\nt=2\n"},
        {"the key as spelt", "[s]\n  K=gammel\n", "[s]\n  K=ny\nn=1\n[T]\nt=2\n"},
        // The odd byte stays last, and the lines written stay whole code
        // units that the next reader reads.
        {"UTF-16 with an odd last byte", Utf16("[S]\r\nk=gammel\r\n") + "\x01",
         Utf16("[S]\r\nk=ny\r\nn=1\r\n[T]\r\nt=2\r\n") + "\x01"},
    };
    // Three writes cover the three ways a file can change: replacing a value, adding a key to a
    // section and adding a section. With no final line end, the old last line gains one and the
    // new last line, t=2, goes without.
    for (const Case &c : cases) {
        put("TEST.INI", c.before);
        EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"ny", u"TEST.INI")) << c.what;
        EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"n", u"1", u"TEST.INI")) << c.what;
        EXPECT_TRUE(WritePrivateProfileStringW(u"T", u"t", u"2", u"TEST.INI")) << c.what;
        EXPECT_EQ(get("TEST.INI"), c.after) << c.what;
        EXPECT_EQ(read(u"S", u"k"), u"ny") << c.what;
        EXPECT_EQ(read(u"T", u"t"), u"2") << c.what;
        // Deleting what was written gives the other bytes back.
        EXPECT_TRUE(WritePrivateProfileStringW(u"T", nullptr, nullptr, u"TEST.INI")) << c.what;
        EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"n", nullptr, u"TEST.INI")) << c.what;
        EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"gammel", u"TEST.INI")) << c.what;
        // One byte does not come back. In "k = gammel " the blank after the value is dropped when
        // the value is replaced, while the blanks around the equals sign stay, so the expected
        // text loses the blank that follows the six letters.
        std::string back = c.before;
        if (const size_t blank = back.find("gammel "); blank != std::string::npos) back.erase(blank + 6, 1);
        EXPECT_EQ(get("TEST.INI"), back) << c.what;
    }
}

// An entry moved to another key keeps the bytes of its value, whatever
// their encoding, and takes the place of the entry it replaces.
TEST_F(Profile, AMovedEntryKeepsItsBytesInThePlaceOfTheOneItReplaces) {
    // The value moves as raw bytes, including a blank right after the equals sign, hence "Item1=
    // c". The line end is that of the entry replaced, so the Latin-1 line now ends in CR LF. With
    // no entry to replace, the moved one stays in its place under the new key. Where keys occur
    // twice, the first Item3 takes the place of the first Item2 and the rest of both go.
    const struct Case {
        const char *what;
        std::string before, after;
    } cases[] = {
        {"Latin-1", "[S]\nItem1=a\nItem2=b\r\nItem3=Bl\xe5 \xe6" "ble\n[T]\nItem3=x\n",
         "[S]\nItem1=a\nItem2=Bl\xe5 \xe6" "ble\r\n[T]\nItem3=x\n"},
        {"UTF-16", Utf16("[S]\r\nItem1=a\r\nitem3 = c\r\n"), Utf16("[S]\r\nItem1= c\r\n")},
        {"no entry to replace", "[S]\nItem3=c\nx=1", "[S]\nItem2=c\nx=1"},
        {"keys written twice", "[S]\nItem2=b\nItem3=c\nItem2=d\nItem3=e\n", "[S]\nItem2=c\n"},
    };
    for (const Case &c : cases) {
        put("TEST.INI", c.before);
        // Compared as a string, since comparing two char pointers would compare addresses.
        const char16_t *to = c.what == std::string("UTF-16") ? u"Item1" : u"Item2";
        EXPECT_TRUE(plat::store::MoveProfileEntry(u"S", u"Item3", to, u"TEST.INI")) << c.what;
        EXPECT_EQ(get("TEST.INI"), c.after) << c.what;
    }
    // Nothing to move, or a key the format cannot hold: nothing written.
    put("TEST.INI", "[S]\nItem1=a\n");
    SetLastError(0);
    EXPECT_FALSE(plat::store::MoveProfileEntry(u"S", u"Item3", u"Item1", u"TEST.INI"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(plat::store::MoveProfileEntry(u"T", u"Item1", u"Item2", u"TEST.INI"));
    // An equals sign in the new key would split the line in the wrong place when read back, so the
    // name is refused before anything is written.
    EXPECT_FALSE(plat::store::MoveProfileEntry(u"S", u"Item1", u"a=b", u"TEST.INI"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(plat::store::MoveProfileEntry(u"S", u"Item1", u"Item2", u"MISSING.INI"));
    EXPECT_EQ(get("TEST.INI"), "[S]\nItem1=a\n");
}

TEST_F(Profile, ASectionIsReadWholeWithEveryEntryAsItStands) {
    put("TEST.INI", "[S]\nItem1=a\n; note\nitem1 = b\nnoequals\nq=\"c\"\n[T]\nx=1\n[s]\nlater=1\n");
    std::vector<WCHAR> buf(64, u'#');
    SetLastError(0);
    // Only the first section of that name is read, so later=1 is missing. The comment and the line
    // without an equals sign are left out, and both spellings of Item1 are listed. Blanks around
    // the equals sign and the quotes are gone. The count is 8 + 8 + 4 = 20, without the closing
    // NUL that the check of buf[n] looks for.
    DWORD n = GetPrivateProfileSectionW(u"s", buf.data(), 64, u"TEST.INI");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buf.data(), n), u"Item1=a\0item1=b\0q=c\0"s);
    EXPECT_EQ(buf[n], 0);
    // Cut short as lists are: size - 2, then two NULs.
    n = GetPrivateProfileSectionW(u"S", buf.data(), 10, u"TEST.INI");
    // A size of 10 leaves 8 units, just enough for "Item1=a" and its NUL, and two more NULs
    // follow.
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::u16string(buf.data(), 10), u"Item1=a\0\0\0"s);
    // The buffer still holds the earlier result, so the check of its first unit shows that an
    // empty answer overwrites it.
    EXPECT_EQ(GetPrivateProfileSectionW(u"None", buf.data(), 64, u"TEST.INI"), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(GetPrivateProfileSectionW(u"S", buf.data(), 64, u"MISSING.INI"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Profile, TextsTheFormatCannotHoldAreRefused) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"TEST.INI"));
    // Each of these would read back as something else. A key "a=b" with the value v, for example,
    // would give the line a=b=v, which reads as key a with the value b=v.
    struct Case {
        const char16_t *sec, *key, *value;
    } cases[] = {{u"S", u"k", u"two\nlines"}, {u"S", u"a=b", u"v"}, {u"S]", u"k", u"v"},
                 {u"S", u"[x", u"v"},         {u"S", u"  ", u"v"},  {nullptr, u"k", u"v"}};
    for (const Case &c : cases) {
        // Cleared in each round so that the error left by the case before cannot pass for this
        // one's.
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringW(c.sec, c.key, c.value, u"TEST.INI"));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // One comparison after the loop covers all the refusals, since a single write that got through
    // would have changed the file.
    EXPECT_EQ(get("TEST.INI"), "[S]\nk=v\n");
}

TEST_F(Profile, BareNamesAndWinIniLiveInTheWindowsFolder) {
    ASSERT_TRUE(WriteProfileStringW(u"Intl", u"sDecimal", u","));
    WCHAR buf[10];
    EXPECT_EQ(GetProfileStringW(u"intl", u"sdecimal", u".", buf, 10), 1u);
    EXPECT_EQ(std::u16string(buf), u",");
    EXPECT_NE(get("WIN.INI").find("sDecimal=,"), std::string::npos);
    EXPECT_EQ(GetProfileIntW(u"Intl", u"iMeasure", 1), 1u);
    // A full path names its own file; the Windows folder matches any case.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"c:\\windows\\Other.ini"));
    EXPECT_EQ(get("Other.ini"), "[S]\nk=v\n");
    // The ".." cancels PAGEOVER by name alone, as this test makes no such folder. What remains is
    // the Windows folder, where OTHER.INI matches the Other.ini already there, so its value is
    // replaced and no second file appears.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"w", u"C:\\PAGEOVER\\..\\WINDOWS\\OTHER.INI"));
    EXPECT_EQ(get("Other.ini"), "[S]\nk=w\n");
}

TEST_F(Profile, AnUnreadableFileIsNeverOverwritten) {
    // A folder where the file should be: reads give the default, writes fail.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\WINDOWS\\DIR.INI", nullptr));
    // A read has no way to report the folder and simply gives the default, so the failing write is
    // what keeps a caller from believing the file was empty and replaceable.
    EXPECT_EQ(read(u"S", u"k", u"d", u"DIR.INI"), u"d");
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", u"DIR.INI"));
    EXPECT_EQ(GetFileAttributesW(u"C:\\WINDOWS\\DIR.INI"), FILE_ATTRIBUTE_DIRECTORY);
    // A FIFO likewise, at once: nothing waits for a writer.
    ASSERT_EQ(mkfifo(host("FIFO.INI").c_str(), 0600), 0);
    // The checks on the FIFO run in a child, so that an open that waited for a writer would hold
    // up the child and not the whole test program.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // If a call waits, the alarm signal ends the child after 20 seconds. WIFEXITED is then
        // false and the test fails instead of hanging.
        alarm(20);
        const bool ok = read(u"S", u"k", u"d", u"FIFO.INI") == u"d" &&
                        GetPrivateProfileIntW(u"S", u"k", 7, u"FIFO.INI") == 7 &&
                        !WritePrivateProfileStringW(u"S", u"k", u"v", u"FIFO.INI");
        // _exit skips destructors and exit handlers, so the child does not tear down the fixture's
        // root or flush output buffers it shares with its parent. The outcome travels in the exit
        // code.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
