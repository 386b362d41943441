// Processes started from argument vectors: nothing splits or interprets
// an argument, command lines split as the system splits them, and waits
// and exit codes.

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "plat/base.h"
#include "plat/module.h"
#include "plat/process.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "plat/user.h"

namespace {

// The path of args.txt reaches the started program through the environment, the program writes its
// arguments there, and Written reads them back. A test must therefore wait for the program to end
// before it calls Written.
class Process : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = root_.path() + "/args.txt";
        setenv("OV910_TEST_ARGS", out_.c_str(), 1);
        program_ = plat::PlatformPath(std::string(OV_TEST_BINARY_DIR) + "/ARGSFIX");
    }
    void TearDown() override { unsetenv("OV910_TEST_ARGS"); }
    std::string Written() {
        std::ifstream f(out_);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    plat::testing::ScopedStateRoot root_;
    std::string out_;
    std::u16string program_;
};

TEST_F(Process, ArgumentsReachTheProgramWhole) {
    PROCESS_INFORMATION pi{};
    // Blanks, quotes and shell characters are the argument's own.
    ASSERT_TRUE(plat::StartProcess(program_, {u"ARGSFIX", u"-jC:\\My Temp\\T9K1.TMP", u"\"q\" $(x) ; y", u"-d"}, 0, &pi))
        << GetLastError();
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    // The program exits with its argument count, and its own name counts as one: ARGSFIX and three
    // more make 4.
    EXPECT_EQ(code, 4u);
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    // The show value 0 passed to StartProcess reaches the program as "show=0". A program that gets
    // none writes "-", as in the next test.
    EXPECT_EQ(Written(), "ARGSFIX\n-jC:\\My Temp\\T9K1.TMP\n\"q\" $(x) ; y\n-d\nshow=0\n");
}

// A backslash before a quote makes the quote literal, two before a quote give one backslash and
// let the quote close, and backslashes before anything else stay as they are. An empty line gives
// no arguments.
TEST_F(Process, CommandLinesSplitAtBlanksOutsideQuotes) {
    struct {
        const char16_t *line;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"a b  c", {u"a", u"b", u"c"}},
        {u"\"a b\" c", {u"a b", u"c"}},
        {u"a\\\"b", {u"a\"b"}},
        {u"\"a\\\\\" b", {u"a\\", u"b"}},
        {u"a\\\\b", {u"a\\\\b"}},
        {u"", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(plat::SplitCommandLine(c.line), c.args) << plat::to_utf8(c.line);
    // Held in a string of its own because CreateProcessW takes a writable command line.
    std::u16string line = u"ARGSFIX \"one two\" three";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(program_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(Written(), "ARGSFIX\none two\nthree\nshow=-\n");
}

TEST_F(Process, OnlyAProgramNamedInFullIsStarted) {
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(plat::StartProcess(u"ARGSFIX", {u"ARGSFIX"}, -1, &pi));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(plat::StartProcess(program_ + u".missing", {u"x"}, -1, &pi));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::u16string line = u"ARGSFIX";
    // Without an application name the call fails, although the command line names a program; no
    // search is made.
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    // A handle nobody waits for is reaped all the same.
    ASSERT_TRUE(plat::StartProcess(program_, {u"ARGSFIX"}, -1, &pi));
    // Closing the handle neither ends the program nor drops it from those that
    // WaitForStartedProcesses waits for.
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    EXPECT_TRUE(plat::WaitForStartedProcesses(30000));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_FAILED);
}

}  // namespace
