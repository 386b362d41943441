// The add-on's base services: its error reporter's lines for the file
// class's errors and its composed strings.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "fmheap.h"
#include "fontdata.h"
#include "fontdb.h"
#include "plat/base.h"
#include "plat/debug.h"
#include "plat/module.h"
#include "plat/testing.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_lines;
void Capture(const std::string &text) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.push_back(text);
}

class Reporter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fontmgr::FmHeapInit());
        plat::SetDebugOutputSink(&Capture);
        g_lines.clear();
    }
    void TearDown() override {
        plat::SetDebugOutputSink(nullptr);
        fontmgr::FmHeapDestroy();
    }
    plat::testing::ScopedStateRoot root_;
};

// A read of a file never opened, and of one that was closed, each give
// the exception's lines; a failing open and the wrong file type are
// expected in normal work and say nothing.
TEST_F(Reporter, FileErrorsBecomeDebuggerLines) {
    const std::u16string path = plat::to_u16(root_.path() + "/fonts.Fdb");
    BYTE b = 0;
    {
        fontdb::FontFile never;
        EXPECT_FALSE(never.Read(&b, 1, 0));
    }
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_EQ(g_lines[0].rfind("\nEXCEPTION ON line ", 0), 0u) << g_lines[0];
    EXPECT_NE(g_lines[0].find("fontdb.cpp':\n"), std::string::npos) << g_lines[0];
    EXPECT_EQ(g_lines[1], "Using a failed or closed file\n");
    EXPECT_EQ(g_lines[2].rfind("Error occurred on: ", 0), 0u) << g_lines[2];

    g_lines.clear();
    fontdb::FontFile closed;
    ASSERT_TRUE(closed.Create(path.c_str(), 0));
    ASSERT_TRUE(closed.Close(TRUE));
    EXPECT_FALSE(closed.Read(&b, 1, 0));
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_EQ(g_lines[1], "Trying to use a closed file\n");
    EXPECT_EQ(g_lines[2].rfind("Error occurred on: ", 0), 0u) << g_lines[2];
    EXPECT_EQ(fontmgr::Reporter()->Code(), fontmgr::FM_ERROR_CLOSED);

    g_lines.clear();
    fontdb::FontFile missing;
    EXPECT_FALSE(missing.Open((path + u".none").c_str(), 1));
    EXPECT_TRUE(g_lines.empty());
}

// The add-on's own string 760 names the language library's 715; an id of
// no own string block is the language library's.
TEST(ComposedStrings, OwnStringsNameTheLanguageLibrarysTexts) {
    const std::u16string dir = plat::to_u16(std::string(OV_DRIVER_DIR) + "/");
    HMODULE own = LoadLibraryW((dir + u"R38eNF.DLL").c_str());
    HMODULE language = LoadLibraryW((dir + u"R38eNL.DLL").c_str());
    ASSERT_NE(own, nullptr);
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(std::u16string(fontmgr::LoadComposedString(own, language, 760, 0)), u"Fontinstallation");
    EXPECT_EQ(std::u16string(fontmgr::LoadComposedString(own, language, 6005, 1)), u"Fontoversigt");
    EXPECT_EQ(std::u16string(fontmgr::LoadComposedString(own, nullptr, 6005, 1)), u"");
    FreeLibrary(language);
    FreeLibrary(own);
}

}  // namespace
