// Fuzz target: dependency programs (run-time edits let clients hand in
// their own) through the evaluator and the watch-list compiler, and
// DEVMODEs from outside through the padded copy every merge reads, then
// the whole way an application's DEVMODE goes into the built driver: the
// printer interface's document properties (merged into the printer's
// settings and handed back), its device capabilities for that DEVMODE,
// and an information context made with it, whose settings are read back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "driver_root.h"
#include "uicore.h"

namespace {

void ThroughTheDriver(std::vector<BYTE> dm) {
    // An application's DEVMODE is as long as it says: these calls take no
    // size of their own.
    dm.resize(std::max<size_t>(dm.size(), uicore::DeclaredSize(reinterpret_cast<const DEVMODEW *>(dm.data()))));
    auto *in = reinterpret_cast<DEVMODEW *>(dm.data());
    WCHAR *name = const_cast<WCHAR *>(fuzzroot::kDirect);
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(fuzzroot::kDirect, &printer, &use)) return;
    const LONG size = DocumentPropertiesW(nullptr, printer, name, nullptr, nullptr, 0);
    if (size > 0 && size < (1 << 20)) {
        std::vector<BYTE> out(static_cast<size_t>(size));
        DocumentPropertiesW(nullptr, printer, name, reinterpret_cast<DEVMODEW *>(out.data()), in,
                            DM_IN_BUFFER | DM_OUT_BUFFER);
    }
    if (const fuzzroot::DeviceCapabilitiesFn caps = fuzzroot::DeviceCapabilities()) {
        // Papers, paper sizes, bins, resolutions and paper names, the lists
        // a DEVMODE's settings choose from: each asked for its count, then
        // into room for that many of its largest entries.  (Each call reads
        // the printer's definition afresh, which is slow under the
        // sanitizers: the other capabilities are left to the tests.)
        for (WORD cap : {2, 3, 6, 13, 16}) {
            const DWORD n = caps(printer, name, cap, nullptr, in);
            if (n == 0 || n > 4096) continue;
            std::vector<BYTE> out(size_t{n} * 128 + 64);
            caps(printer, name, cap, out.data(), in);
        }
    }
    ClosePrinter(printer);
    if (HDC ic = CreateICW(nullptr, fuzzroot::kDirect, nullptr, in)) {
        fuzzroot::Block(ic);
        DeleteDC(ic);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    uicore::HeapStart();
    fuzzroot::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr DWORD L = 5084, PS = 2120, SS = 2868;
    std::vector<BYTE> current(L, 0x11), saved(L, 0x22);

    // The program: the input's words, the rest of the bounded read zero.
    std::vector<LONG> program(uicore::kMaxProgramWords, 0);
    std::memcpy(program.data(), data, std::min(size, program.size() * sizeof(LONG)));
    uicore::EvalBlocks blocks{current.data(), size & 1 ? saved.data() : nullptr, L, PS, SS};
    uicore::RunProgram(program.data(), blocks, 3, 1);

    LONG *list = nullptr;
    uicore::CompileDependencyList(program.data(), &list, 64, TRUE);
    uicore::CompileDependencyList(program.data(), &list, 64, FALSE);
    uicore::MemFree(list);

    // A DEVMODE of `size` bytes, whatever it claims.
    if (size >= 72) {
        std::vector<BYTE> dm(data, data + size);
        BYTE *copy = uicore::CopyDevmodeIn(reinterpret_cast<const DEVMODEW *>(dm.data()), DWORD(size), L);
        if (copy) {
            auto c = reinterpret_cast<const DEVMODEW *>(copy);
            DWORD claimed = uicore::DeclaredSize(c);
            // Whatever it now claims lies inside the copy.
            if (claimed > (size > L ? size : L))
                __builtin_trap();
            uicore::MemFree(copy);
        }
        if (fuzzroot::Root().ok()) ThroughTheDriver(std::move(dm));
    }
    return 0;
}
