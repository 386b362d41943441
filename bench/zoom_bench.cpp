// A picture of 2 by 2 pixels zoomed to 20,000 by 20,000 device pixels
// from (-7000, -7000), far past the page, put with SRCAND, against the
// same picture put within the page (stretched over the whole page) with
// SRCAND and with SRCCOPY.  Each road draws one page: a memory DC of the
// page's size (24 bits a pixel), the printer straight through the driver
// on vector and on raster pages, and recorded as a journal on vector and
// raster pages that the journal player, run as a process of its own as
// the printer interface library runs it, prints again.  Each job runs in
// a child process, so that its peak resident memory is its own.
// Counters: the job's time and peak memory (the recording's and the
// player's apart on the journal roads), and the journal's and the spool
// file's bytes.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pcl/drvesc.h"
#include "player_runs.h"
#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "printer_setup.h"
#include "settings_fields.h"

namespace {

using namespace ov910bench;
using Clock = std::chrono::steady_clock;

const char16_t kPrinter[] = u"Tavik OV 910";

std::vector<BYTE> Block(HDC dc) {
    const int size = ExtEscape(dc, DRVESC_GET_DEVMODE_SIZE, 0, nullptr, 0, nullptr);
    std::vector<BYTE> block(size > 0 ? static_cast<size_t>(size) : 0);
    if (size > 0) ExtEscape(dc, DRVESC_GET_DEVMODE, 0, nullptr, size, reinterpret_cast<LPSTR>(block.data()));
    return block;
}

// A fresh state root with the printer, without a printer interface
// library (whose document events would hand the journal to a player of
// their own, not waited for).
class Printer {
public:
    Printer() {
        plat::spooler::PrinterDefinition def = ov910tools::Ov910Definition(kPrinter, ov910tools::DefaultDriverFolder());
        def.config_file.clear();
        ok_ = plat::spooler::DefinePrinter(def);
    }
    bool ok() const { return ok_; }
    std::string folder() const { return root_.path(); }

    // Character substitution on has every job finished on the host:
    // journaled.
    bool SetJournaling(bool on) {
        HDC ic = CreateICW(nullptr, kPrinter, nullptr, nullptr);
        std::vector<BYTE> block = Block(ic);
        DeleteDC(ic);
        if (block.size() < sizeof(DM_AREA)) return false;
        const auto *area = reinterpret_cast<const DM_AREA *>(block.data());
        std::vector<BYTE> ps(block.begin() + area->iOffsetPS, block.begin() + area->iOffsetSS);
        reinterpret_cast<PS_AREA *>(ps.data())->fEnableCharSubst = on ? 1 : 0;
        return ov910tools::StorePrinterSticky(kPrinter, ps);
    }

    // The defaults at 600 dpi on vector (1) or raster (0) pages.
    static std::vector<BYTE> Devmode(LONG graphicsMode) {
        HDC ic = CreateICW(nullptr, kPrinter, nullptr, nullptr);
        std::vector<BYTE> block = Block(ic);
        DeleteDC(ic);
        if (block.size() < sizeof(DM_AREA)) return {};
        auto *area = reinterpret_cast<DM_AREA *>(block.data());
        area->iResolution = 1;
        area->iGraphicsMode = graphicsMode;
        block.resize(size_t{area->dm.dmSize} + area->dm.dmDriverExtra);
        return block;
    }

private:
    plat::testing::ScopedStateRoot root_;
    bool ok_ = false;
};

// The picture: white, black, grey and white pixels, 32 bits each.
struct Picture {
    BITMAPINFO info{};
    DWORD bits[4] = {0x00FFFFFF, 0x00808080, 0x00000000, 0x00FFFFFF};  // bottom row first
    Picture() { info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0}; }
};

enum Shot { kZoomedAnd, kPageAnd, kPageCopy };
const char *ShotName(int s) {
    return s == kZoomedAnd ? "zoomed past the page, SRCAND" : s == kPageAnd ? "page, SRCAND" : "page, SRCCOPY";
}

bool Draw(HDC dc, int shot, int width, int height) {
    static const Picture picture;
    const bool zoomed = shot == kZoomedAnd;
    return StretchDIBits(dc, zoomed ? -7000 : 0, zoomed ? -7000 : 0, zoomed ? 20000 : width,
                         zoomed ? 20000 : height, 0, 0, 2, 2, picture.bits, &picture.info, DIB_RGB_COLORS,
                         shot == kPageCopy ? SRCCOPY : SRCAND) == 2;
}

enum Road { kMemory, kDirectVector, kDirectRaster, kJournaledVector, kJournaledRaster };
const char *RoadName(int r) {
    switch (r) {
    case kMemory: return "memory DC";
    case kDirectVector: return "direct vector";
    case kDirectRaster: return "direct raster";
    case kJournaledVector: return "journaled vector";
    default: return "journaled raster";
    }
}
bool Journaled(int road) { return road == kJournaledVector || road == kJournaledRaster; }

// One page on a road, in this process; the job's file (the journal on a
// journal road), empty for a memory DC.  False where a call failed.
bool DrawPage(int road, int shot, std::string *job) {
    if (road == kMemory) {
        HDC ic = CreateICW(nullptr, kPrinter, nullptr, nullptr);
        const int width = GetDeviceCaps(ic, HORZRES), height = GetDeviceCaps(ic, VERTRES);
        DeleteDC(ic);
        HDC dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        void *bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap) return false;
        HGDIOBJ old = SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, width, height, WHITENESS);
        const bool ok = Draw(dc, shot, width, height);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return ok;
    }
    const std::vector<BYTE> dm = Printer::Devmode(road == kDirectVector || road == kJournaledVector ? 1 : 0);
    HDC dc = CreateDCW(u"winspool", kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    if (!dc) return false;
    if (Journaled(road)) {
        const std::u16string name = u"T9K1Z.tmp";
        ExtEscape(dc, static_cast<int>(DRVESC_SET_JOURNAL_FILE), static_cast<int>(name.size() * 2),
                  reinterpret_cast<LPCSTR>(name.data()), 0, nullptr);
    }
    DOCINFOW di{sizeof di, u"Zoom", nullptr, nullptr, 0};
    bool ok = StartDocW(dc, &di) > 0 && StartPage(dc) > 0;
    ok = ok && Draw(dc, shot, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES));
    ok = EndPage(dc) > 0 && ok;
    ok = EndDoc(dc) > 0 && ok;
    *job = plat::spooler::LastJobFile();
    DeleteDC(dc);
    return ok;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
};

double PeakMb(const struct rusage &use) { return static_cast<double>(use.ru_maxrss) / 1024; }

// Runs the page in a child process: its time, peak memory and answer;
// the job's file goes to `job`, moved there from the spooler's name.
Run RunPage(int road, int shot, const std::string &job) {
    Run run;
    const Clock::time_point t = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        std::string file;
        const bool ok = DrawPage(road, shot, &file);
        std::error_code ec;
        if (!file.empty()) std::filesystem::rename(file, job, ec);
        _exit(ok && !ec ? 0 : 1);
    }
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    run.seconds = std::chrono::duration<double>(Clock::now() - t).count();
    run.peakMb = PeakMb(use);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Runs the player program on a journal, as PlayJournal does; its time
// and peak memory, and whether it printed.
Run PlayWithFigures(const std::string &journal, std::string *spool) {
    Run run;
    const std::string driver = ov910tools::DefaultDriverFolder();
    const std::string exe = driver + "/R38eNQ.EXE";
    std::vector<std::string> args{exe, "-j" + journal, "-l" + driver + "/R38eNL.DLL"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const Clock::time_point t = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return run;
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    run.seconds = std::chrono::duration<double>(Clock::now() - t).count();
    run.peakMb = PeakMb(use);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    *spool = plat::spooler::LastJobFile();
    return run;
}

// Args: the road, the shot.
void BM_ZoomedPicture(benchmark::State &state) {
    const int road = static_cast<int>(state.range(0)), shot = static_cast<int>(state.range(1));
    Printer printer;
    if (!printer.ok() || !printer.SetJournaling(Journaled(road))) {
        state.SkipWithError("no printer");
        return;
    }
    const std::string job = printer.folder() + "/zoom.job";
    Run page, play;
    size_t jobBytes = 0, spoolBytes = 0;
    bool ok = true;
    for (auto _ : state) {
        page = RunPage(road, shot, job);
        jobBytes = FileSize(job);
        spoolBytes = Journaled(road) ? 0 : jobBytes;
        if (Journaled(road)) {
            std::string spool;
            play = PlayWithFigures(job, &spool);
            spoolBytes = play.ok ? FileSize(spool) : 0;
            ok = ok && play.ok;
        }
        ok = ok && page.ok;
        std::error_code ec;
        std::filesystem::remove(job, ec);
    }
    state.counters["draw_s"] = page.seconds;
    state.counters["draw_peak_mb"] = page.peakMb;
    if (Journaled(road)) {
        state.counters["journal_bytes"] = static_cast<double>(jobBytes);
        state.counters["play_s"] = play.seconds;
        state.counters["play_peak_mb"] = play.peakMb;
    }
    state.counters["spool_bytes"] = static_cast<double>(spoolBytes);
    state.counters["printed"] = ok ? 1 : 0;
    state.SetLabel(std::string(RoadName(road)) + ", " + ShotName(shot) + (ok ? "" : ", FAILED"));
}
BENCHMARK(BM_ZoomedPicture)
    ->ArgsProduct({{kMemory, kDirectVector, kDirectRaster, kJournaledVector, kJournaledRaster},
                   {kZoomedAnd, kPageAnd, kPageCopy}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
