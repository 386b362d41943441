// A document of text, a photograph-like bitmap and filled and stroked
// paths (20 pages, and one page, where fixed costs count most), printed
// by an application through GDI: straight through the driver, and
// recorded as a journal that the journal player, run as a process of its
// own as the printer interface library runs it, prints again.  Counters
// are processor time (user and system) in milliseconds per job: the
// direct road's, the recording's and the player process's apart, the
// journal road's against the direct road's measured side by side in the
// same iterations (means and medians), and the player's start-up
// (process start to its first page) and cost per page, from a one-page
// and a 20-page journal.  Run it on one processor (`taskset -c 2
// playback_bench`) for figures that hold still on a shared machine: the
// player process inherits the processor, so both roads run where the
// other's caches were.
#include <algorithm>
#include <chrono>
#include <cmath>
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

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

using Printer = BenchPrinter;

// A photograph-like 24-bit picture, bottom-up.
struct Picture {
    static constexpr LONG kWidth = 400, kHeight = 300;
    BITMAPINFO info{};
    std::vector<BYTE> bits;
    Picture() {
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        const size_t stride = (kWidth * 3 + 3) / 4 * 4;
        bits.resize(stride * kHeight);
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x) {
                BYTE *p = bits.data() + y * stride + x * 3;
                const double r = std::hypot(x - 200.0, y - 150.0);
                p[0] = static_cast<BYTE>(128 + 127 * std::sin(r / 11));
                p[1] = static_cast<BYTE>(x * 255 / kWidth);
                p[2] = static_cast<BYTE>(y * 255 / kHeight);
            }
    }
};

// One page: 40 lines of text, the picture stretched four times, and
// filled polygons and stroked curves.
void DrawPage(HDC dc, int page, const Picture &picture, HFONT font, HBRUSH hatch, HPEN pen) {
    const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    for (int line = 0; line < 40; ++line) {
        const std::u16string text = plat::to_u16("Page " + std::to_string(page) + ", line " + std::to_string(line) +
                                                 ": the quick brown fox jumps over the lazy dog.");
        ExtTextOutW(dc, width / 12, height / 20 + line * height / 90, 0, nullptr, text.c_str(),
                    static_cast<UINT>(text.size()), nullptr);
    }
    StretchDIBits(dc, width / 12, height / 2, Picture::kWidth * 4, Picture::kHeight * 4, 0, 0, Picture::kWidth,
                  Picture::kHeight, picture.bits.data(), &picture.info, DIB_RGB_COLORS, SRCCOPY);
    SelectObject(dc, hatch);
    SelectObject(dc, pen);
    for (int i = 0; i < 12; ++i) {
        const int cx = width * 3 / 4, cy = height / 2 + i * height / 30;
        POINT star[5];
        for (int k = 0; k < 5; ++k) {
            const double a = (k * 144 + i * 7) * 3.14159265 / 180;
            star[k] = {cx + static_cast<LONG>(200 * std::cos(a)), cy + static_cast<LONG>(200 * std::sin(a))};
        }
        Polygon(dc, star, 5);
        POINT curve[4] = {{width / 12, cy}, {width / 3, cy - 300}, {width / 2, cy + 300}, {width * 2 / 3, cy}};
        PolyBezier(dc, curve, 4);
    }
}

// Prints the document on a DC of the printer; the path of the job's spool
// file.  A journaling DC is given a journal file name first, as the
// printer interface library gives it.
std::string PrintDocument(bool journaling, int pages) {
    static const Picture picture;
    HDC dc = CreateDCW(u"winspool", kPrinter, nullptr, nullptr);
    if (!dc) return {};
    if (journaling) NameJournal(dc, u"T9K1A.tmp");
    LOGFONTW lf{};
    lf.lfHeight = -GetDeviceCaps(dc, LOGPIXELSY) * 10 / 72;
    const std::u16string face = u"Liberation Serif";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 0));
    LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_ROUND, 8, &lb, 0, nullptr);
    DOCINFOW di{sizeof di, u"Mixed", nullptr, nullptr, 0};
    std::string job;
    if (StartDocW(dc, &di) > 0) {
        for (int p = 1; p <= pages; ++p) {
            StartPage(dc);
            DrawPage(dc, p, picture, font, hatch, pen);
            EndPage(dc);
        }
        EndDoc(dc);
        job = plat::spooler::LastJobFile();
    }
    DeleteDC(dc);
    DeleteObject(font);
    DeleteObject(hatch);
    DeleteObject(pen);
    return job;
}

double Mean(const std::vector<double> &v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

double DirectJob(int pages, size_t *bytes) {
    const double t = ProcessCpu();
    const std::string job = PrintDocument(false, pages);
    const double cpu = ProcessCpu() - t;
    *bytes = FileSize(job);
    return cpu;
}

// Records the document into `journal` (the job's spool file moved there);
// the recording's processor time.
double RecordJob(int pages, const std::string &journal, size_t *bytes) {
    const double t = ProcessCpu();
    const std::string job = PrintDocument(true, pages);
    const double cpu = ProcessCpu() - t;
    std::error_code ec;
    std::filesystem::rename(job, journal, ec);
    *bytes = ec ? 0 : FileSize(journal);
    return cpu;
}

void BM_PrintDirect(benchmark::State &state) {
    Printer printer;
    if (!printer.ok() || !printer.SetJournaling(false)) {
        state.SkipWithError("no printer");
        return;
    }
    const int pages = static_cast<int>(state.range(0));
    size_t bytes = 0;
    double cpu = 0;
    for (auto _ : state) cpu += DirectJob(pages, &bytes);
    state.counters["spool_bytes"] = static_cast<double>(bytes);
    state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PrintDirect)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RecordThenPlay(benchmark::State &state) {
    Printer printer;
    if (!printer.ok() || !printer.SetJournaling(true)) {
        state.SkipWithError("no printer");
        return;
    }
    const int pages = static_cast<int>(state.range(0));
    const std::string path = printer.folder() + "/T9K1A.tmp";
    size_t journalBytes = 0, bytes = 0;
    double record = 0, play = 0, recordCpu = 0, playCpu = 0;
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        recordCpu += RecordJob(pages, path, &journalBytes);
        record += Seconds(t);
        t = Clock::now();
        double cpu = 0;
        bytes = FileSize(PlayJournal(path, &cpu));
        play += Seconds(t);
        playCpu += cpu;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["journal_bytes"] = static_cast<double>(journalBytes);
    state.counters["spool_bytes"] = static_cast<double>(bytes);
    state.counters["record_ms"] = record * 1000 / n;
    state.counters["play_ms"] = play * 1000 / n;
    state.counters["record_cpu_ms"] = recordCpu * 1000 / n;
    state.counters["play_cpu_ms"] = playCpu * 1000 / n;
    state.counters["cpu_ms"] = (recordCpu + playCpu) * 1000 / n;
}
BENCHMARK(BM_RecordThenPlay)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Both roads in the same iterations, one job each in turn, so that the
// load of a shared machine falls on both alike: the journal road's
// processor time (recording and player process) against the direct
// road's.  Besides the means, the medians of the iterations' figures: a
// burst of another process's work on a shared machine lands on one job
// and moves a mean far more than a median.
void BM_JournalAgainstDirect(benchmark::State &state) {
    Printer printer;
    const int pages = static_cast<int>(state.range(0));
    if (!printer.ok() || !printer.SetJournaling(true)) {
        state.SkipWithError("no printer");
        return;
    }
    const std::string path = printer.folder() + "/T9K1A.tmp";
    std::vector<double> direct, record, play;
    size_t directBytes = 0, playedBytes = 0, journalBytes = 0;
    for (auto _ : state) {
        printer.SetJournaling(false);
        direct.push_back(DirectJob(pages, &directBytes));
        printer.SetJournaling(true);
        record.push_back(RecordJob(pages, path, &journalBytes));
        double cpu = 0;
        playedBytes = FileSize(PlayJournal(path, &cpu));
        play.push_back(cpu);
    }
    std::vector<double> journal(record.size());
    for (size_t i = 0; i < journal.size(); ++i) journal[i] = record[i] + play[i];
    const double directCpu = Mean(direct), journalCpu = Mean(journal);
    state.counters["direct_cpu_ms"] = directCpu * 1000;
    state.counters["record_cpu_ms"] = Mean(record) * 1000;
    state.counters["play_cpu_ms"] = Mean(play) * 1000;
    state.counters["journal_cpu_ms"] = journalCpu * 1000;
    state.counters["ratio"] = directCpu > 0 ? journalCpu / directCpu : 0;
    state.counters["direct_median_ms"] = Median(direct) * 1000;
    state.counters["journal_median_ms"] = Median(journal) * 1000;
    state.counters["ratio_of_medians"] = Median(direct) > 0 ? Median(journal) / Median(direct) : 0;
    state.counters["direct_bytes"] = static_cast<double>(directBytes);
    state.counters["played_bytes"] = static_cast<double>(playedBytes);
}
BENCHMARK(BM_JournalAgainstDirect)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(11);

// The player process's fixed and per-page costs: a one-page and a
// 20-page journal of the document played in turn; start-up (process
// start to its first page) is the one-page job less one page.  The
// direct road's cost per page beside it.
void BM_PlayerStartupAndPage(benchmark::State &state) {
    Printer printer;
    if (!printer.ok() || !printer.SetJournaling(true)) {
        state.SkipWithError("no printer");
        return;
    }
    constexpr int kMany = 20;
    const std::string one = printer.folder() + "/T9K1B.tmp", many = printer.folder() + "/T9K1C.tmp";
    size_t bytes = 0;
    RecordJob(1, one, &bytes);
    RecordJob(kMany, many, &bytes);
    double playOne = 0, playMany = 0, directOne = 0, directMany = 0;
    for (auto _ : state) {
        double cpu = 0;
        PlayJournal(one, &cpu);
        playOne += cpu;
        PlayJournal(many, &cpu);
        playMany += cpu;
        printer.SetJournaling(false);
        directOne += DirectJob(1, &bytes);
        directMany += DirectJob(kMany, &bytes);
        printer.SetJournaling(true);
    }
    const double n = static_cast<double>(state.iterations());
    const double page = (playMany - playOne) / (kMany - 1) / n, directPage = (directMany - directOne) / (kMany - 1) / n;
    state.counters["play_startup_cpu_ms"] = (playOne / n - page) * 1000;
    state.counters["play_page_cpu_ms"] = page * 1000;
    state.counters["direct_first_cpu_ms"] = (directOne / n - directPage) * 1000;
    state.counters["direct_page_cpu_ms"] = directPage * 1000;
}
BENCHMARK(BM_PlayerStartupAndPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
