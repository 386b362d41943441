// A spreadsheet page on raster pages: 50 rows of 10 cells of opaque
// 11-point text in the printer's Arial, in rows a sixth of an inch apart,
// and a one-pixel grid whose lines run through the texts' boxes, drawn
// by an application through GDI after the cells' texts or before them.
// Each road prints the two pages side by side in the same iterations:
// straight through the driver, and recorded as a journal that the
// journal player, run as a process of its own as the printer interface
// library runs it, prints again.  Counters per page: the spool bytes
// and the processor time (user and system; the recording's and the
// player process's together on the journal road) of each page, and the
// grid drawn last against the grid drawn first (medians of the times).
// Run it on one processor (`taskset -c 2 sheet_bench`) for times that
// hold still on a shared machine.
#include <algorithm>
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


// The printer with its defaults on raster pages at 600 dpi.
class Printer : public BenchPrinter {
public:
    Printer() : devmode_(Devmode(0)) {}
    bool ok() const { return BenchPrinter::ok() && !devmode_.empty(); }
    const DEVMODEW *devmode() const { return reinterpret_cast<const DEVMODEW *>(devmode_.data()); }

private:
    std::vector<BYTE> devmode_;
};

void Line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

void DrawSheet(HDC dc, bool gridFirst) {
    constexpr int kRows = 50, kColumns = 10, kRow = 100, kColumn = 460, kLeft = 150, kTop = 200;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HFONT font = CreateFontW(-92, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH, u"Arial");
    HGDIOBJ oldPen = SelectObject(dc, pen), oldFont = SelectObject(dc, font);
    auto grid = [&] {
        for (int r = 0; r <= kRows; ++r) Line(dc, kLeft, kTop + r * kRow, kLeft + kColumns * kColumn + 1, kTop + r * kRow);
        for (int c = 0; c <= kColumns; ++c)
            Line(dc, kLeft + c * kColumn, kTop, kLeft + c * kColumn, kTop + kRows * kRow + 1);
    };
    if (gridFirst) grid();
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const std::string cell =
                c == 0 ? "Row " + std::to_string(r + 1) : std::to_string((r + 1) * 1117 + c * 31) + ".10";
            const std::u16string text(cell.begin(), cell.end());
            TextOutW(dc, kLeft + c * kColumn + 12, kTop + r * kRow + 1, text.data(), static_cast<int>(text.size()));
        }
    if (!gridFirst) grid();
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(font);
    DeleteObject(pen);
}

// Prints the sheet; the path of the job's spool file.  A journaling DC is
// given a journal file name first, as the printer interface library
// gives it.
std::string PrintSheet(const Printer &printer, bool journaling, bool gridFirst) {
    HDC dc = CreateDCW(u"winspool", kPrinter, nullptr, printer.devmode());
    if (!dc) return {};
    if (journaling) NameJournal(dc, u"T9K1S.tmp");
    DOCINFOW di{sizeof di, u"Sheet", nullptr, nullptr, 0};
    std::string job;
    if (StartDocW(dc, &di) > 0) {
        StartPage(dc);
        DrawSheet(dc, gridFirst);
        EndPage(dc);
        EndDoc(dc);
        job = plat::spooler::LastJobFile();
    }
    DeleteDC(dc);
    return job;
}

// One page on the road: its processor time; its spool bytes to *bytes.
double PrintPage(const Printer &printer, bool journaled, bool gridFirst, size_t *bytes) {
    const double t = ProcessCpu();
    std::string job = PrintSheet(printer, journaled, gridFirst);
    double cpu = ProcessCpu() - t;
    if (journaled) {
        const std::string journal = printer.folder() + "/T9K1S.jnl";
        std::error_code ec;
        std::filesystem::rename(job, journal, ec);
        double play = 0;
        job = ec ? std::string() : PlayJournal(journal, &play);
        cpu += play;
        std::filesystem::remove(journal, ec);
    }
    *bytes = FileSize(job);
    std::error_code ec;
    std::filesystem::remove(job, ec);
    return cpu;
}

// Arg: 0 the direct road, 1 the journal road.
void BM_SheetGridAfterText(benchmark::State &state) {
    const bool journaled = state.range(0) != 0;
    Printer printer;
    if (!printer.ok() || !printer.SetJournaling(journaled)) {
        state.SkipWithError("no printer");
        return;
    }
    std::vector<double> first, after;
    size_t firstBytes = 0, afterBytes = 0;
    for (auto _ : state) {
        first.push_back(PrintPage(printer, journaled, true, &firstBytes));
        after.push_back(PrintPage(printer, journaled, false, &afterBytes));
    }
    const double firstMs = Median(first) * 1000, afterMs = Median(after) * 1000;
    state.counters["first_bytes"] = static_cast<double>(firstBytes);
    state.counters["after_bytes"] = static_cast<double>(afterBytes);
    state.counters["bytes_ratio"] = firstBytes ? static_cast<double>(afterBytes) / static_cast<double>(firstBytes) : 0;
    state.counters["first_cpu_ms"] = firstMs;
    state.counters["after_cpu_ms"] = afterMs;
    state.counters["cpu_ratio"] = firstMs > 0 ? afterMs / firstMs : 0;
    state.SetLabel(journaled ? "journaled raster" : "direct raster");
}
BENCHMARK(BM_SheetGridAfterText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

}  // namespace
