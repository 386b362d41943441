// A 20-page document of text, a photograph-like bitmap and filled and
// stroked paths, printed by an application through GDI: straight through
// the driver, and recorded as a journal that the journal player, run as
// a process of its own as the printer interface library runs it, prints
// again.  Counters: the spooled bytes of both roads, and for the journal
// road the recording's and the playing's time apart.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pcl/drvesc.h"
#include "pdev.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "plat/gdi.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "printer_setup.h"
#include "settings_fields.h"

extern char **environ;

namespace {

constexpr int kPages = 20;
const char16_t kPrinter[] = u"Tavik OV 910";
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh state root with the printer.  With character substitution on
// (the model's default) every job is finished on the host: journaled.
class Printer {
public:
    Printer() {
        plat::spooler::PrinterDefinition def = ov910tools::Ov910Definition(kPrinter, ov910tools::DefaultDriverFolder());
        // No printer interface library: its document events would hand the
        // journal to a player of their own, not waited for.  Both roads
        // then pay only the driver's (and the player's) work.
        def.config_file.clear();
        ok_ = plat::spooler::DefinePrinter(def);
    }
    bool ok() const { return ok_; }
    std::string folder() const { return root_.path(); }

    // Stores the printer-sticky settings of a default DC with character
    // substitution on or off, as the printer interface stores them.
    bool SetJournaling(bool on) {
        std::vector<BYTE> ps;
        {
            auto dc = plat::PrinterDC::Create({.deviceName = kPrinter});
            if (!dc) return false;
            const auto *pdev = reinterpret_cast<const PDEV *>(dc->dhpdev());
            const _MCB *mcb = pdev->lpMCB;
            const BYTE *live = PdevSettings(const_cast<PDEV *>(pdev)) + mcb->iDevmodeSize;
            ps.assign(live, live + (mcb->iSaveDevmodeSize - mcb->iDevmodeSize));
        }
        reinterpret_cast<PS_AREA *>(ps.data())->fEnableCharSubst = on ? 1 : 0;
        return ov910tools::StorePrinterSticky(kPrinter, ps);
    }

private:
    plat::testing::ScopedStateRoot root_;
    bool ok_ = false;
};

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

// Prints the document on a DC of the printer; the job's spool file.  A
// journaling DC is given a journal file name first, as the printer
// interface library gives it.
std::string PrintDocument(bool journaling) {
    static const Picture picture;
    HDC dc = CreateDCW(u"winspool", kPrinter, nullptr, nullptr);
    if (!dc) return {};
    if (journaling) {
        const std::u16string name = u"T9K1A.tmp";
        ExtEscape(dc, static_cast<int>(DRVESC_SET_JOURNAL_FILE), static_cast<int>(name.size() * 2),
                  reinterpret_cast<LPCSTR>(name.data()), 0, nullptr);
    }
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
        for (int p = 1; p <= kPages; ++p) {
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
    return job.empty() ? job : ReadFile(job);
}

// Runs the player program on a journal; the spool file of its job.  The
// program's processor time (user and system) goes to *cpu.
std::string PlayJournal(const std::string &journal, double *cpu) {
    const std::string driver = ov910tools::DefaultDriverFolder();
    const std::string exe = driver + "/R38eNQ.EXE";
    std::vector<std::string> args{exe, "-j" + journal, "-l" + driver + "/R38eNL.DLL"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return {};
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    *cpu = use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    return ReadFile(plat::spooler::LastJobFile());
}

void BM_PrintDirect(benchmark::State &state) {
    Printer printer;
    if (!printer.ok() || !printer.SetJournaling(false)) {
        state.SkipWithError("no printer");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) bytes = PrintDocument(false).size();
    state.counters["spool_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PrintDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RecordThenPlay(benchmark::State &state) {
    Printer printer;
    if (!printer.ok() || !printer.SetJournaling(true)) {
        state.SkipWithError("no printer");
        return;
    }
    const std::string path = printer.folder() + "/T9K1A.tmp";
    size_t journalBytes = 0, bytes = 0;
    double record = 0, play = 0, playCpu = 0;
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        const std::string journal = PrintDocument(true);
        record += Seconds(t);
        std::ofstream(path, std::ios::binary).write(journal.data(), static_cast<std::streamsize>(journal.size()));
        t = Clock::now();
        double cpu = 0;
        bytes = PlayJournal(path, &cpu).size();
        play += Seconds(t);
        playCpu += cpu;
        journalBytes = journal.size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["journal_bytes"] = static_cast<double>(journalBytes);
    state.counters["spool_bytes"] = static_cast<double>(bytes);
    state.counters["record_ms"] = record * 1000 / n;
    state.counters["play_ms"] = play * 1000 / n;
    state.counters["play_cpu_ms"] = playCpu * 1000 / n;
}
BENCHMARK(BM_RecordThenPlay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
