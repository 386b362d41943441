#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/testing.h"

namespace {

struct Outcome {
    int code = -1;
    std::string out;
};

// Runs a program with arguments (no shell) and collects what it prints
// (standard output and error together).
Outcome run(std::vector<std::string> args) {
    int fds[2];
    Outcome r;
    if (pipe(fds) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string last_line(const std::string &text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') + 1);
}

TEST(PrinterTool, DefinesThePrinterForOtherProcesses) {
    plat::testing::ScopedStateRoot root("carol");
    Outcome r = run({OV_PRINTER_TOOL, "--port", "C:\\out\\job.prn"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find(root.path()), std::string::npos);

    plat::spooler::PrinterDefinition def;
    ASSERT_TRUE(plat::spooler::GetPrinterDefinition(u"Tavik OV 910", def));
    EXPECT_EQ(def.driver_folder, OV_DRIVER_DIR);
    EXPECT_EQ(def.driver_file, u"R38eNK.DLL");
    EXPECT_EQ(def.driver_name, u"9xx PCL5e");
    EXPECT_EQ(def.port, u"C:\\out\\job.prn");
    EXPECT_EQ(def.administrators, std::vector<std::string>{"carol"});
    EXPECT_TRUE(def.devmode.empty());
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Tavik OV 910", &h, &all));
    ClosePrinter(h);
}

TEST(PrinterTool, OptionsDevmodeAndRemoval) {
    plat::testing::ScopedStateRoot root("carol");
    std::string dm_file = root.path() + "/dm.bin";
    std::vector<char> dm(230, 0);
    dm[68] = static_cast<char>(220);  // dmSize 220, dmDriverExtra 10
    dm[70] = 10;
    std::ofstream(dm_file, std::ios::binary).write(dm.data(), static_cast<std::streamsize>(dm.size()));

    Outcome r = run({OV_PRINTER_TOOL, "--name", "Office", "--driver-dir", "/opt/ov910/driver", "--admin", "dave",
                 "--admin", "erin", "--devmode", dm_file});
    ASSERT_EQ(r.code, 0) << r.out;
    plat::spooler::PrinterDefinition def;
    ASSERT_TRUE(plat::spooler::GetPrinterDefinition(u"Office", def));
    EXPECT_EQ(def.driver_folder, "/opt/ov910/driver");
    EXPECT_EQ(def.administrators, (std::vector<std::string>{"dave", "erin"}));
    EXPECT_EQ(def.devmode.size(), 230u);

    dm.pop_back();  // the sizes no longer add up
    std::ofstream(dm_file, std::ios::binary | std::ios::trunc).write(dm.data(), static_cast<std::streamsize>(dm.size()));
    EXPECT_EQ(run({OV_PRINTER_TOOL, "--name", "Broken", "--devmode", dm_file}).code, 1);
    EXPECT_FALSE(plat::spooler::GetPrinterDefinition(u"Broken", def));

    EXPECT_EQ(run({OV_PRINTER_TOOL, "--bogus"}).code, 2);
    EXPECT_EQ(run({OV_PRINTER_TOOL, "--name"}).code, 2);
    EXPECT_EQ(run({OV_PRINTER_TOOL, "--name", "Office", "--remove"}).code, 0);
    EXPECT_FALSE(plat::spooler::GetPrinterDefinition(u"Office", def));
    EXPECT_EQ(run({OV_PRINTER_TOOL, "--name", "Office", "--remove"}).code, 1);

    // --root chooses the root for that run only.
    plat::testing::ScopedStateRoot other;
    ASSERT_EQ(run({OV_PRINTER_TOOL, "--root", root.path()}).code, 0);
    EXPECT_FALSE(plat::spooler::GetPrinterDefinition(u"Tavik OV 910", def));
}

TEST(SampleTool, DefinesThePrinterAndEndsWithTheSpoolFolder) {
    plat::testing::ScopedStateRoot root;
    Outcome r = run({OV_SAMPLE_TOOL});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(last_line(r.out), plat::store::SpoolFolder());
    plat::spooler::PrinterDefinition def;
    EXPECT_TRUE(plat::spooler::GetPrinterDefinition(u"Tavik OV 910", def));
}

}  // namespace
