// The About box's helpers with no entry of their own: the version text of
// a file and the search for a package file.
#include <gtest/gtest.h>

#include <string>

#include "about.h"
#include "plat/base.h"
#include "plat/module.h"
#include "plat/store.h"
#include "plat/testing.h"

namespace {

// The language module stays loaded for the whole test because every version query is passed its
// handle.
class AboutHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        lang_ = LoadLibraryW(plat::to_u16(std::string(OV_DRIVER_DIR) + "/R38eNL.DLL").c_str());
        ASSERT_NE(lang_, nullptr);
    }
    void TearDown() override { FreeLibrary(lang_); }
    std::u16string Version(const std::string &path) {
        WCHAR out[128] = {};
        uicore::GetVersionText(lang_, plat::PlatformPath(path).c_str(), out, 128);
        return out;
    }
    HMODULE lang_ = nullptr;
};

// Three outcomes are pinned: a plain version, a version followed by private build text and a debug
// mark, and the fixed Danish text given for a file that is not there.
TEST_F(AboutHelpers, VersionTextFollowsTheFileFlags) {
    EXPECT_EQ(Version(std::string(OV_DRIVER_DIR) + "/R38eNC.DLL"), u"1.00.12");
    EXPECT_EQ(Version(std::string(OV_TEST_BINARY_DIR) + "/VERFIX.DLL"), u"1.00.12 Intern prøve (debug)");
    EXPECT_EQ(Version(std::string(OV_TEST_BINARY_DIR) + "/missing.dll"), u"(mangler oplysninger)");
    // Room for five characters: "1.00.12" must be cut to "1.00", four characters and the
    // terminator.
    WCHAR small[5];
    uicore::GetVersionText(lang_, plat::PlatformPath(std::string(OV_DRIVER_DIR) + "/R38eNC.DLL").c_str(), small, 5);
    EXPECT_EQ(std::u16string(small), u"1.00");
}

TEST_F(AboutHelpers, PackageFilesAreFoundInTheSystemDirectory) {
    plat::testing::ScopedStateRoot root;
    WCHAR sys[MAX_PATH];
    const UINT n = GetSystemDirectoryW(sys, MAX_PATH);
    const std::u16string file = std::u16string(sys, n) + u"\\R38eNX.DLL";
    // An empty file is enough, since the search is expected to go by name and not by content.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    WCHAR out[MAX_PATH];
    EXPECT_TRUE(uicore::FindModuleFile(out, u"R38eNX.DLL"));
    EXPECT_EQ(std::u16string(out), file);
    EXPECT_FALSE(uicore::FindModuleFile(out, u"R38eNZ.DLL"));
    // The earlier hit filled this buffer, so a failed search must empty it and not leave the old
    // path behind.
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(uicore::FindModuleFile(out, u""));
    // 300 characters exceed MAX_PATH (260), so the search must fail without overrunning the
    // buffer.
    const std::u16string longName(300, u'a');
    EXPECT_FALSE(uicore::FindModuleFile(out, longName.c_str()));
}

}  // namespace
