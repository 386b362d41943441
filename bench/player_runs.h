// What the benchmarks that print through the journal player measure with:
// processor time, of this process and of the player program run as the
// printer interface library runs it, the bytes of a spool file, and the
// median of repeated figures.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/spooler.h"
#include "printer_setup.h"

extern char **environ;

namespace ov910bench {

// User and system time together.
inline double CpuSeconds(const struct rusage &u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// This process's processor time so far.
inline double ProcessCpu() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

// 0 for a file that is not there.
inline size_t FileSize(const std::string &path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<size_t>(n);
}

// Waits for a child process: its resource use, and whether it exited
// with success.
inline bool WaitForChild(pid_t pid, struct rusage *use) {
    int status = 0;
    *use = {};
    return wait4(pid, &status, 0, use) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the player program on a journal, as the printer interface library
// runs it: whether it printed, with its resource use in *use.
inline bool RunPlayer(const std::string &journal, struct rusage *use) {
    const std::string driver = ov910tools::DefaultDriverFolder();
    const std::string exe = driver + "/R38eNQ.EXE";
    std::vector<std::string> args{exe, "-j" + journal, "-l" + driver + "/R38eNL.DLL"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    *use = {};
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    return WaitForChild(pid, use);
}

// Runs the player program on a journal; the path of its job's spool
// file.  The program's processor time (user and system) goes to *cpu.
inline std::string PlayJournal(const std::string &journal, double *cpu) {
    struct rusage use {};
    RunPlayer(journal, &use);
    *cpu = CpuSeconds(use);
    return plat::spooler::LastJobFile();
}

// The middle of the figures (the mean of the two middle ones for an even
// count); 0 for none.
inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2) return upper;
    return (*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid)) + upper) / 2;
}

}  // namespace ov910bench
