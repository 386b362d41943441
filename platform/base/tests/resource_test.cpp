// Resources of a module file: strings, dialogs, named data, version
// information, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "fixtures.h"
#include "internal.h"
#include "plat/base.h"
#include "plat/module.h"
#include "plat/resource.h"
#include "plat/version.h"

namespace {

class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        h = LoadLibraryExW(fixtures::path("platfixture.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override { EXPECT_TRUE(FreeLibrary(h)); }

    // The bytes of a resource, empty when missing.
    std::vector<uint8_t> bytes(LPCWSTR name, LPCWSTR type) {
        HRSRC r = FindResourceW(h, name, type);
        if (!r) return {};
        auto *p = static_cast<const uint8_t *>(LockResource(LoadResource(h, r)));
        return std::vector<uint8_t>(p, p + SizeofResource(h, r));
    }

    HMODULE h = nullptr;
};

TEST_F(Resources, StringsCopiedTruncatedOrPointedTo) {
    WCHAR buf[64];
    EXPECT_EQ(LoadStringW(h, 2, buf, 64), 17);
    EXPECT_EQ(std::u16string(buf), u"Rødgrød med fløde");
    EXPECT_EQ(LoadStringW(h, 17, buf, 64), 7);  // the next block
    EXPECT_EQ(std::u16string(buf), u"ÆØÅ æøå");
    EXPECT_EQ(LoadStringW(h, 7690, buf, 64), 12);
    // Truncated to the buffer, always terminated.
    EXPECT_EQ(LoadStringW(h, 2, buf, 6), 5);
    EXPECT_EQ(std::u16string(buf), u"Rødgr");
    EXPECT_EQ(LoadStringW(h, 2, buf, 1), 0);
    EXPECT_EQ(buf[0], 0);
    // A zero-sized buffer receives the string itself, not terminated.
    const WCHAR *direct = nullptr;
    EXPECT_EQ(LoadStringW(h, 17, reinterpret_cast<LPWSTR>(&direct), 0), 7);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(std::u16string(direct, 7), u"ÆØÅ æøå");
    // Missing strings: in an existing block, in a missing block, past the
    // last possible id.
    for (UINT id : {3u, 500u, 70000u}) {
        buf[0] = u'x';
        EXPECT_EQ(LoadStringW(h, id, buf, 64), 0) << id;
        EXPECT_EQ(buf[0], 0);
    }
}

TEST_F(Resources, DialogTemplatesByStringAndNumber) {
    // DIALOGEX: version 1, signature 0xFFFF, then help id, exstyle, style.
    std::vector<uint8_t> ex = bytes(u"aboutBox", RT_DIALOG);
    ASSERT_GE(ex.size(), 16u);
    EXPECT_EQ(ex[0] | ex[1] << 8, 1);
    EXPECT_EQ(ex[2] | ex[3] << 8, 0xFFFF);
    uint32_t style;
    memcpy(&style, ex.data() + 12, 4);
    EXPECT_EQ(style, 0x80C80040u);
    // DIALOG: style first; "#2500" names id 2500.
    std::vector<uint8_t> dlg = bytes(MAKEINTRESOURCEW(2500), RT_DIALOG);
    ASSERT_GE(dlg.size(), 18u);
    memcpy(&style, dlg.data(), 4);
    EXPECT_EQ(style, 0x80C80040u);
    EXPECT_EQ(bytes(u"#2500", RT_DIALOG), dlg);
    // The resource data stays put and aligned while the module is loaded.
    HRSRC r = FindResourceW(h, u"ABOUTBOX", RT_DIALOG);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(LoadResource(h, r)) % 4, 0u);
}

TEST_F(Resources, NamedDataAndLanguages) {
    std::vector<uint8_t> data = bytes(u"aboutdata", RT_RCDATA);
    const uint8_t want[] = {'a', 'b', 'c', 0, 0x34, 0x12};
    EXPECT_EQ(data, std::vector<uint8_t>(std::begin(want), std::end(want)));
    EXPECT_EQ(bytes(u"pfaceuple", u"metafile"), std::vector<uint8_t>({7, 0, 0, 0}));
    EXPECT_NE(FindResourceExW(h, RT_RCDATA, u"AboutData", 1033), nullptr);
    EXPECT_NE(FindResourceExW(h, RT_RCDATA, u"AboutData", 0x0406), nullptr);  // falls back
}

TEST_F(Resources, MissingResourcesSayWhatIsMissing) {
    EXPECT_EQ(FindResourceW(h, u"Nope", RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(FindResourceW(h, MAKEINTRESOURCEW(1), RT_HTML), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(FindResourceW(h, nullptr, RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    int bogus = 0;
    EXPECT_EQ(LoadResource(h, reinterpret_cast<HRSRC>(&bogus)), nullptr);
    EXPECT_EQ(SizeofResource(h, reinterpret_cast<HRSRC>(&bogus)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

std::vector<uint8_t> version_block(const std::u16string &file) {
    DWORD handle = 1;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<uint8_t> block(size);
    if (size && !GetFileVersionInfoW(file.c_str(), 0, size, block.data())) block.clear();
    return block;
}

std::u16string text_value(const std::vector<uint8_t> &block, const char16_t *key) {
    void *p = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(block.data(), key, &p, &len) || len == 0) return u"(none)";
    return std::u16string(static_cast<const WCHAR *>(p), len - 1);  // len counts the terminator
}

TEST(VersionInfo, ReadFromModuleFilesWithoutLoadingThem) {
    std::vector<uint8_t> block = version_block(fixtures::path("platfixture.dll"));
    ASSERT_FALSE(block.empty());
    void *p = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &p, &len));
    ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    memcpy(&fixed, p, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.dwProductVersionLS, 12u);
    EXPECT_EQ(fixed.dwFileType, VFT_DLL);
    EXPECT_EQ(fixed.dwFileFlags & VS_FF_DEBUG, 0u);

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &p, &len));
    ASSERT_EQ(len, 4u);
    WORD translation[2];
    memcpy(translation, p, 4);
    EXPECT_EQ(translation[0], 0x0406);
    EXPECT_EQ(translation[1], 1200);

    EXPECT_EQ(text_value(block, u"\\StringFileInfo\\040604B0\\ProductVersion"), u"1.00.12");
    EXPECT_EQ(text_value(block, u"\\stringfileinfo\\040604b0\\productversion"), u"1.00.12");
    EXPECT_EQ(text_value(block, u"\\StringFileInfo\\040604B0\\OriginalFilename"), u"PlatFixture.Dll");
    EXPECT_EQ(text_value(block, u"\\StringFileInfo\\040604B0\\SpecialBuild"), u"(none)");
    EXPECT_EQ(text_value(block, u"\\StringFileInfo\\04090000\\ProductVersion"), u"(none)");

    // A short buffer is refused rather than filled with half a block.
    std::vector<uint8_t> small(block.size() - 1);
    EXPECT_FALSE(GetFileVersionInfoW(fixtures::path("PlatFixture.Dll").c_str(), 0, small.size(), small.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(VersionInfo, ProgramFilesAndFilesWithout) {
    std::vector<uint8_t> block = version_block(fixtures::path("FixProg.EXE"));
    ASSERT_FALSE(block.empty());
    void *p = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &p, &len));
    EXPECT_EQ(static_cast<VS_FIXEDFILEINFO *>(p)->dwFileType, VFT_APP);
    EXPECT_EQ(text_value(block, u"\\StringFileInfo\\040604B0\\FileDescription"), u"Fixture program");

    EXPECT_EQ(GetFileVersionInfoSizeW(fixtures::path("NoOrdinals.dll").c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(GetFileVersionInfoSizeW(fixtures::path("Missing.dll").c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// ---- Damaged files ----

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::u16string write_file(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string dir = std::string(OV_TEST_BINARY_DIR) + "/damaged";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return plat::PlatformPath(dir + "/" + name);
}

// Where the .res bytes start in the fixture file: its empty first entry.
size_t res_offset(const std::vector<uint8_t> &file) {
    const uint8_t empty[16] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xff, 0xff, 0, 0, 0xff, 0xff, 0, 0};
    auto it = std::search(file.begin(), file.end(), std::begin(empty), std::end(empty));
    return it == file.end() ? 0 : static_cast<size_t>(it - file.begin());
}

TEST(DamagedFiles, ADamagedEntryIsLeftOutAndTheRestStay) {
    std::vector<uint8_t> good = read_file(std::string(OV_FIXTURE_DIR) + "/PlatFixture.Dll");
    size_t res = res_offset(good);
    ASSERT_GT(res, 0u);

    // The dialog's name "ABOUTBOX" sits inside its entry's header; the
    // first string block's header ends its type and name with block 1.
    const char16_t name[] = u"ABOUTBOX";
    auto *nb = reinterpret_cast<const uint8_t *>(name);
    auto at = std::search(good.begin() + res, good.end(), nb, nb + 16);
    ASSERT_NE(at, good.end());
    const size_t dialog_name = static_cast<size_t>(at - good.begin());
    const uint8_t block1[] = {0xff, 0xff, 6, 0, 0xff, 0xff, 1, 0};
    at = std::search(good.begin() + res, good.end(), std::begin(block1), std::end(block1));
    ASSERT_NE(at, good.end());
    const size_t strings = static_cast<size_t>(at - good.begin()) - 8;

    auto put32 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); };
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> damage;
        bool version, first, dialog;  // what stays: version block, strings 0-15, dialog ABOUTBOX
    } cases[] = {
        // The first entry is the dialog.
        {"data past the end", [&](auto &b) { put32(b, res + 32, 0x7fffff00); }, true, true, false},
        {"header past the end", [&](auto &b) { put32(b, res + 36, 0x7fffff00); }, true, true, false},
        {"header too small", [&](auto &b) { put32(b, res + 36, 8); }, true, true, false},
        {"a string block's header off its boundary", [&](auto &b) { put32(b, strings + 4, 33); }, true, false, true},
        {"a string block's data past the end", [&](auto &b) { put32(b, strings, 0x7fffff00); }, true, false, true},
        // The name runs on through the rest of its header.
        {"unterminated name", [&](auto &b) { memset(b.data() + dialog_name, 'A', 36); }, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        std::u16string path = write_file("bad.dll", bad);
        HMODULE h = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(h, nullptr);
        WCHAR buf[32];
        EXPECT_EQ(LoadStringW(h, 1, buf, 32) != 0, c.first);
        EXPECT_EQ(LoadStringW(h, 17, buf, 32), 7);
        EXPECT_EQ(std::u16string(buf), u"ÆØÅ æøå");
        EXPECT_EQ(FindResourceW(h, u"ABOUTBOX", RT_DIALOG) != nullptr, c.dialog);
        EXPECT_NE(FindResourceW(h, u"AboutData", RT_RCDATA), nullptr);
        EXPECT_TRUE(FreeLibrary(h));
        EXPECT_EQ(GetFileVersionInfoSizeW(path.c_str(), nullptr) != 0, c.version);
    }

    // Section table offsets past the end, and a file cut short.
    std::vector<uint8_t> bad = good;
    uint64_t far = uint64_t(1) << 40;
    memcpy(bad.data() + 0x28, &far, 8);  // e_shoff
    std::u16string path = write_file("shoff.dll", bad);
    EXPECT_EQ(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
    path = write_file("cut.dll", std::vector<uint8_t>(good.begin(), good.begin() + 40));
    EXPECT_EQ(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetFileVersionInfoSizeW(path.c_str(), nullptr), 0u);
}

// The .res bytes of a string table holding "Hi" as string 0, after the
// container's empty first entry; `pad` extra bytes grow the table's header.
std::vector<uint8_t> string_table_res(uint32_t pad) {
    std::vector<uint8_t> b;
    auto put16 = [&](uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](uint32_t v) { put16(uint16_t(v)), put16(uint16_t(v >> 16)); };
    auto header = [&](uint32_t data_size, uint32_t header_size, uint16_t type, uint16_t name) {
        put32(data_size), put32(header_size);
        put16(0xffff), put16(type), put16(0xffff), put16(name);
        b.resize(b.size() + 16);  // data version, flags, language, version, characteristics
    };
    header(0, 32, 0, 0);
    const uint32_t data = 2 + 4 + 15 * 2;
    header(data, 32 + pad, 6, 1);
    b.resize(b.size() + pad);
    put16(2), put16(u'H'), put16(u'i');
    b.resize(b.size() + 15 * 2);
    return b;
}

TEST(DamagedFiles, HeadersOffTheContainersBoundaryAreRefused) {
    using namespace plat::detail;
    // Whole .res bytes: the string lies in place, on its units' boundary.
    std::vector<uint8_t> good = string_table_res(0);
    std::vector<ResEntry> entries;
    ASSERT_TRUE(ParseRes(good.data(), good.size(), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].offset % 4, 0u);
    size_t len = 0;
    const WCHAR *s = StringInBlock(good.data() + entries[0].offset, entries[0].size, 0, len);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::u16string(s, len), u"Hi");

    // Headers the container never writes would put the data, and so every
    // string in it, off its boundary: that entry is left out.
    for (uint32_t pad : {1u, 2u, 3u}) {
        std::vector<uint8_t> bad = string_table_res(pad);
        entries.assign(1, ResEntry{});
        EXPECT_FALSE(ParseRes(bad.data(), bad.size(), entries)) << pad;
        EXPECT_TRUE(entries.empty()) << pad;
    }
    // A padded header is sound.
    std::vector<uint8_t> padded = string_table_res(4);
    ASSERT_TRUE(ParseRes(padded.data(), padded.size(), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].offset, 68u);

    // A block handed in off its boundary gives no string rather than a
    // misaligned one.
    std::vector<uint8_t> shifted(1 + entries[0].size);
    memcpy(shifted.data() + 1, padded.data() + entries[0].offset, entries[0].size);
    EXPECT_EQ(StringInBlock(shifted.data() + 1, entries[0].size, 0, len), nullptr);
    EXPECT_EQ(len, 0u);
}

}  // namespace
