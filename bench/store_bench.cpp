// What a process pays to read a printer's stored state: the player opens
// the printer, asks for its definition and reads a handful of its printer
// data values each time it starts, from a printer defined long before.
#include <chrono>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/testing.h"

namespace {

const char16_t kPrinter[] = u"Tavik OV 910";
const char16_t *const kData[] = {u"PrinterDataSize", u"Fonts", u"Papers", u"Overlay"};

void BM_PrinterStateReads(benchmark::State &state) {
    plat::testing::ScopedStateRoot root;
    plat::spooler::PrinterDefinition def;
    def.name = kPrinter;
    def.driver_name = u"9xx PCL5e";
    def.driver_folder = "/nonexistent";
    def.driver_file = u"R38eNK.DLL";
    def.config_file = u"R38eNU.DLL";
    def.port = u"LPT1:";
    def.administrators = {plat::spooler::CurrentUser()};
    if (!plat::spooler::DefinePrinter(def)) {
        state.SkipWithError("printer not defined");
        return;
    }
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    const std::string value(512, 'v');
    if (!OpenPrinterW(kPrinter, &h, &admin)) {
        state.SkipWithError("printer not opened to administer");
        return;
    }
    for (const char16_t *name : kData)
        SetPrinterDataW(h, name, REG_BINARY, reinterpret_cast<const BYTE *>(value.data()),
                        static_cast<DWORD>(value.size()));
    ClosePrinter(h);
    // The printer was defined long before the job: past the coarseness of
    // file times.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    BYTE buf[1024];
    for (auto _ : state) {
        PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
        if (!OpenPrinterW(kPrinter, &h, &use)) {
            state.SkipWithError("printer not opened");
            return;
        }
        DWORD needed = 0, type = 0;
        GetPrinterW(h, 2, nullptr, 0, &needed);
        for (const char16_t *name : kData)
            benchmark::DoNotOptimize(GetPrinterDataW(h, name, &type, buf, sizeof buf, &needed));
        ClosePrinter(h);
    }
}
BENCHMARK(BM_PrinterStateReads)->Unit(benchmark::kMicrosecond);

}  // namespace
