// The overlay list as printer data stores it, and the job name an overlay
// file carries.
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "macrolist.h"
#include "plat/base.h"

namespace {

using printerif::MacroItem;

// The tests below write out sizes and offsets counted from these strings: paths of 20 and 27
// characters, names of 16 and 0. Changing a string means recounting them.
std::vector<MacroItem> Sample() {
    return {MacroItem{1, 0, u"C:\\PAGEOVER\\brev.ovl", u"\"Brev (600 dpi)\""},
            MacroItem{3, 2, u"C:\\PAGEOVER\\faktura æøå.ovl", u""}};
}

// Copies in the host's byte order with no bounds check, so `at` + 4 must lie within the vector.
void Put32(std::vector<BYTE> &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(MacroList, ARecordIsItsHeaderAndTwoZeroEndedStrings) {
    const std::vector<BYTE> bytes = printerif::FormatMacroData(Sample());
    // 24 + 2 x (20 + 16) bytes, then 24 + 2 x (27 + 0), then 20 zeros.
    ASSERT_EQ(bytes.size(), 96u + 78u + 20u);
    // The header is five 32-bit words: record size, id, location, path offset and name offset, the
    // offsets counted from the record's own start.
    uint32_t word[5];
    std::memcpy(word, bytes.data(), sizeof word);
    EXPECT_EQ(word[0], 96u);
    EXPECT_EQ(word[1], 1u);
    EXPECT_EQ(word[2], 0u);
    EXPECT_EQ(word[3], 20u);
    // The path's 20 characters and its zero take 21 two-byte units, so the name starts at byte 62.
    EXPECT_EQ(word[4], 20u + 2 * 21);
    std::vector<MacroItem> back;
    ASSERT_TRUE(printerif::ParseMacroData(bytes.data(), bytes.size(), back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].id, 3u);
    EXPECT_EQ(back[1].location, 2u);
    EXPECT_EQ(back[1].path, Sample()[1].path);
    EXPECT_EQ(back[0].jobName, Sample()[0].jobName);
    // An empty list is its end marker alone.
    EXPECT_EQ(printerif::FormatMacroData({}), std::vector<BYTE>(20, 0));
}

TEST(MacroList, ADamagedListIsRefusedWhole) {
    const std::vector<BYTE> good = printerif::FormatMacroData(Sample());
    const size_t second = 96;   // where the second record starts
    // Within the second record the path offset is at 12, the name offset at 16, the path's text at
    // 20 and the empty name's zero at 76, the last two of its 78 bytes. A size of 20 holds the
    // header but not the two zeros, and 0xFFFFFFF0 added to 96 would wrap to 80 in 32 bits.
    struct Case {
        const char *what;
        std::function<void(std::vector<BYTE> &)> damage;
    } cases[] = {
        {"cut inside a record", [](auto &b) { b.resize(50); }},
        {"no end marker", [&](auto &b) { b.resize(b.size() - 20); }},
        {"end marker cut short", [&](auto &b) { b.resize(b.size() - 4); }},
        {"end marker not all zeros", [&](auto &b) { b[b.size() - 1] = 1; }},
        {"record smaller than its header", [&](auto &b) { Put32(b, second, 20); }},
        {"record larger than the list", [&](auto &b) { Put32(b, second, 5000); }},
        {"record size odd", [&](auto &b) { Put32(b, second, 79); }},
        {"path offset past the record", [&](auto &b) { Put32(b, second + 12, 78); }},
        {"path offset inside the header", [&](auto &b) { Put32(b, second + 12, 8); }},
        {"name offset past the record", [&](auto &b) { Put32(b, second + 16, 0xFFFFFFF0u); }},
        {"name without its zero", [&](auto &b) { b[second + 76] = 'x'; }},
        {"empty path", [&](auto &b) { b[second + 20] = 0; b[second + 21] = 0; }},
    };
    for (const Case &c : cases) {
        std::vector<BYTE> bytes = good;
        c.damage(bytes);
        // Starts filled, so a refusal must clear the old items as well as any good record read
        // before the damage.
        std::vector<MacroItem> out{MacroItem{9, 0, u"left over", u""}};
        // Reset so that an error left by the case before cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(printerif::ParseMacroData(bytes.data(), bytes.size(), out)) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
    // A path longer than the settings can hold.
    const std::vector<BYTE> longPath =
        printerif::FormatMacroData({MacroItem{1, 0, std::u16string(259, u'a'), u""}});
    // One more character goes in just before the path's zero, and the record size (544) and name
    // offset (542) are raised to match, leaving the length of 260 as the only thing wrong.
    std::vector<BYTE> tooLong = longPath;
    tooLong.insert(tooLong.begin() + 20 + 2 * 259, {'a', 0});
    Put32(tooLong, 0, 24 + 2 * 260);
    Put32(tooLong, 16, 20 + 2 * 261);
    std::vector<MacroItem> out;
    EXPECT_TRUE(printerif::ParseMacroData(longPath.data(), longPath.size(), out));
    EXPECT_FALSE(printerif::ParseMacroData(tooLong.data(), tooLong.size(), out));
}

TEST(MacroList, ANewOverlayTakesTheSmallestFreeId) {
    auto ids = [](std::initializer_list<DWORD> used) {
        std::vector<MacroItem> items;
        for (DWORD id : used) items.push_back(MacroItem{id, 0, u"C:\\x.ovl", u""});
        return printerif::UnusedMacroId(items);
    };
    EXPECT_EQ(ids({}), 1u);
    EXPECT_EQ(ids({1, 3}), 2u);
    // The order of the items does not matter: 1 and 2 are both taken, so 3 is next.
    EXPECT_EQ(ids({2, 1}), 3u);
}

// The macro header counts only at the very first byte; a reset ahead of it gives the file's name
// although a quoted name follows.
TEST(MacroList, AnOverlayFileNamesItsJobOrIsKnownByItsFileName) {
    const std::u16string path = u"C:\\PAGEOVER\\brev.ovl";
    auto name = [&](const std::string &head) {
        return printerif::MacroJobName(reinterpret_cast<const BYTE *>(head.data()), head.size(), path);
    };
    EXPECT_EQ(name("\x1b%0BCOM\"Brev (600 dpi)\"MC1,240"), u"\"Brev (600 dpi)\"");
    // The name runs past what is read: it is closed at its last character.
    EXPECT_EQ(name("\x1b%0BCOM\"Brev"), u"\"Bre\"");
    // Only 512 bytes count: 7 of header, the opening quote and 504 of the x's, the last of which
    // gives way to the closing quote.
    const std::string longName = "\x1b%0BCOM\"" + std::string(600, 'x') + "\"";
    EXPECT_EQ(name(longName), u"\"" + std::u16string(503, u'x') + u"\"");
    // Without the macro header, or without the quote: the file's name.
    EXPECT_EQ(name("\x1b" "E\x1b%0BCOM\"Brev\""), u"brev.ovl");
    EXPECT_EQ(name("\x1b%0BCOM Brev"), u"brev.ovl");
    EXPECT_EQ(name(""), u"brev.ovl");
    // A file that cannot be opened still gets a name, taken from its path.
    EXPECT_EQ(printerif::ReadMacroJobName(u"C:\\no such folder\\x.ovl"), u"x.ovl");
}

}  // namespace
