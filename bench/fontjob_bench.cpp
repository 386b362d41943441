// A job started on a machine with 20 font files and on one with 500, the
// state root keeping the list of their faces from an earlier job (as on
// any machine after its first job): an application prints a page of one
// line in DejaVu Sans on the printer's default settings, so the printer
// interface library hands the journal to the journal player.  Each job
// runs in a process of its own, this program started again, as an
// application starts.  Counters per job: font files opened (by the
// application and the journal player, as the font folder's watch sees
// them), bytes the application read, and the application's time from
// CreateDC to its first page (the iteration's time) and to EndDoc.  The
// other faces are the machine's Liberation faces under names of their
// own, one family a file.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "font_files.h"
#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/process.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "printer_setup.h"

extern char **environ;

namespace {

// Set in the process that prints one job and reports on it.
constexpr char kJobVariable[] = "OV910_BENCH_FONT_JOB";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// What one job's process reports.
struct JobReport {
    double startSeconds = 0, jobSeconds = 0;
    unsigned long long bytesRead = 0;
};

// Prints the job in this process and writes its report to standard output.
int PrintOneJob() {
    const uint64_t read = plat::testing::bytes_read();
    const Clock::time_point start = Clock::now();
    HDC dc = CreateDCW(nullptr, u"Tavik OV 910", nullptr, nullptr);
    if (!dc) return 1;
    DOCINFOW di{sizeof di, u"Font files", nullptr, nullptr, 0};
    if (StartDocW(dc, &di) <= 0 || StartPage(dc) <= 0) return 1;
    const Clock::time_point started = Clock::now();
    HFONT font = CreateFontW(-GetDeviceCaps(dc, LOGPIXELSY) / 6, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, 0, 0, 0, u"DejaVu Sans");
    HGDIOBJ old = SelectObject(dc, font);
    const std::u16string text = u"The quick brown fox jumps over the lazy dog.";
    TextOutW(dc, 300, 300, text.c_str(), static_cast<int>(text.size()));
    SelectObject(dc, old);
    DeleteObject(font);
    const bool ok = EndPage(dc) > 0 && EndDoc(dc) > 0;
    const Clock::time_point ended = Clock::now();
    const uint64_t bytes = plat::testing::bytes_read() - read;
    DeleteDC(dc);
    // The journal player's opens count too.
    if (!ok || !plat::WaitForStartedProcesses(60000)) return 1;
    std::printf("JOB %.6f %.6f %llu\n", Seconds(start, started), Seconds(start, ended),
                static_cast<unsigned long long>(bytes));
    return 0;
}

// Runs this program as one job's process; false when the job failed.
bool RunJob(JobReport &report) {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    setenv(kJobVariable, "1", 1);
    char *argv[] = {self, nullptr};
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ) == 0;
    unsetenv(kJobVariable);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string said;
    char buf[256];
    for (ssize_t n; spawned && (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (!spawned || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    // The journal player writes to the same output.
    const size_t line = said.rfind("JOB ");
    return line != std::string::npos && std::sscanf(said.c_str() + line, "JOB %lf %lf %llu", &report.startSeconds,
                                                    &report.jobSeconds, &report.bytesRead) == 3;
}

// A font folder of `count` files: DejaVu Sans, and Liberation faces of
// the machine, each file renamed into a family of its own.
bool MakeFontFolder(const std::string &folder, int count) {
    std::filesystem::create_directories(folder);
    std::string dejavu;
    if (!plat::store::ReadWholeFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dejavu, 16u << 20) ||
        !plat::store::WriteFileAtomic(folder + "/DejaVuSans.ttf", dejavu.data(), dejavu.size()))
        return false;
    std::vector<std::string> others;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/usr/share/fonts/truetype/liberation2", ec)) {
        std::string bytes;
        if (e.path().extension() == ".ttf" && plat::store::ReadWholeFile(e.path().string(), bytes, 16u << 20))
            others.push_back(std::move(bytes));
    }
    if (others.empty()) return false;
    for (int i = 1; i < count; ++i) {
        const std::string &from = others[static_cast<size_t>(i) % others.size()];
        const std::vector<BYTE> face = ttfile::Renamed(reinterpret_cast<const BYTE *>(from.data()), from.size(),
                                                       plat::to_u16("Bench Face " + std::to_string(i)));
        if (!plat::store::WriteFileAtomic(folder + "/face" + std::to_string(i) + ".ttf", face.data(), face.size()))
            return false;
    }
    return true;
}

void BM_JobStartWithFontFiles(benchmark::State &state) {
    plat::testing::ScopedStateRoot root;
    const std::string fonts = root.path() + "/fonts";
    std::string error;
    if (!MakeFontFolder(fonts, static_cast<int>(state.range(0))) ||
        !ov910tools::DefineOv910Printer(ov910tools::PrinterOptions{}, error)) {
        state.SkipWithError("no font folder or no printer");
        return;
    }
    setenv("OV910_FONT_PATH", fonts.c_str(), 1);
    // The first job of the state root lists the faces.
    JobReport report;
    if (!RunJob(report)) {
        state.SkipWithError("the first job failed");
        unsetenv("OV910_FONT_PATH");
        return;
    }
    double opened = 0, bytes = 0, jobSeconds = 0;
    for (auto _ : state) {
        bool ran = false;
        opened += static_cast<double>(plat::testing::files_opened_in(fonts, [&] { ran = RunJob(report); }).size());
        if (!ran) {
            state.SkipWithError("a job failed");
            break;
        }
        state.SetIterationTime(report.startSeconds);
        bytes += static_cast<double>(report.bytesRead);
        jobSeconds += report.jobSeconds;
    }
    unsetenv("OV910_FONT_PATH");
    const double jobs = static_cast<double>(state.iterations());
    if (jobs == 0) return;
    state.counters["font_files_opened"] = opened / jobs;
    state.counters["app_bytes_read"] = bytes / jobs;
    state.counters["app_job_ms"] = jobSeconds * 1000 / jobs;
}
BENCHMARK(BM_JobStartWithFontFiles)
    ->Arg(20)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

}  // namespace

int main(int argc, char **argv) {
    if (std::getenv(kJobVariable)) return PrintOneJob();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
