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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_printer.h"
#include "player_runs.h"
#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/spooler.h"

namespace {

using namespace ov910bench;
using Clock = std::chrono::steady_clock;


using Printer = BenchPrinter;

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
    if (Journaled(road)) NameJournal(dc, u"T9K1Z.tmp");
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

// A finished process's figures: time since `from`, peak resident memory.
Run Finished(bool ok, Clock::time_point from, const struct rusage &use) {
    return {ok, std::chrono::duration<double>(Clock::now() - from).count(), static_cast<double>(use.ru_maxrss) / 1024};
}

// Runs the page in a child process: its time, peak memory and answer;
// the job's file goes to `job`, moved there from the spooler's name.
Run RunPage(int road, int shot, const std::string &job) {
    const Clock::time_point t = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        std::string file;
        const bool ok = DrawPage(road, shot, &file);
        std::error_code ec;
        if (!file.empty()) std::filesystem::rename(file, job, ec);
        _exit(ok && !ec ? 0 : 1);
    }
    struct rusage use {};
    const bool ok = WaitForChild(pid, &use);
    return Finished(ok, t, use);
}

// Runs the player program on a journal: its time and peak memory, and
// whether it printed; its spool file's path to *spool.
Run PlayWithFigures(const std::string &journal, std::string *spool) {
    const Clock::time_point t = Clock::now();
    struct rusage use {};
    const bool ok = RunPlayer(journal, &use);
    *spool = plat::spooler::LastJobFile();
    return Finished(ok, t, use);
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
