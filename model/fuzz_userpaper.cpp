// Any bytes as a store of user-defined papers (the printer-data value or
// the .upm file): the store is taken whole or refused whole, and every
// record taken has a terminated name and sides a DEVMODE can carry.  The
// bytes then go the whole way a printer's store goes: they are stored as printer data and as the file, and the model of the
// built driver reads it through each half's handler, names and measures
// every paper, maps each paper's code to its equivalent, describes it for
// the sheets and sets a DEVMODE to it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver_root.h"
#include "mcb.h"
#include "model.h"
#include "model_env.h"
#include "model_tables.h"
#include "plat/base.h"
#include "settings_fields.h"
#include "userpaper.h"

namespace {

struct Model {
    _MCB *mcb = nullptr;
    HANDLE printer = nullptr;
    Model() {
        if (!fuzzroot::Root().ok()) return;
        ModelSetEnv(ModelUserEnv());
        const std::u16string dir = plat::PlatformPath(fuzzroot::Root().driver() + "/");
        ModelUserEnvSetDirectory(dir.c_str());
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterW(fuzzroot::kDirect, &printer, &all)) return;
        mcb = GetModelDataControlBlock(fuzzroot::kDirect, nullptr, printer);
        if (!mcb) std::fprintf(stderr, "no model of the printer (%u)\n", static_cast<unsigned>(GetLastError()));
    }
};

Model &TheModel() {
    static Model m;
    return m;
}

// The model's settings block for the printer, naming its handle as the
// printer interface's blocks do.
std::vector<BYTE> Block(const Model &m) {
    std::vector<BYTE> b(m.mcb->lpDefaultDevmode, m.mcb->lpDefaultDevmode + m.mcb->iCompleteDevmodeSize);
    const LONG h = static_cast<LONG>(reinterpret_cast<uintptr_t>(m.printer));
    std::memcpy(b.data() + m.mcb->iSaveDevmodeSize + offsetof(SS_AREA, hPrinter), &h, sizeof h);
    return b;
}

void ReadThrough(Model &m, const ModelUserPapers &ops) {
    ModelUserEnvSetUserPapers(&ops);
    std::vector<BYTE> block = Block(m);
    const int n = ops.GetPaperCount(m.mcb, block.data());
    if (n < 0 || n > static_cast<int>(UPM_MAX_RECORDS)) std::abort();
    for (int i = 0; i <= n; ++i) {
        WCHAR name[UPM_NAME_CHARS + 1];
        if (ops.GetPaperName(m.mcb, block.data(), i, name, UPM_NAME_CHARS + 1) &&
            plat::wnlen(name, UPM_NAME_CHARS + 1) > UPM_NAME_CHARS)
            std::abort();
        LONG words[47] = {};
        if (!ops.GetPaperMetrics(m.mcb, block.data(), i, words)) continue;
        ops.GetEquivalentPaperType(m.mcb, block.data(), words[44]);
        PAPERMETRICS metrics{};
        UPMGenericCallBack(m.mcb, nullptr, block.data(), m.mcb->lpModelData->iNumPapers + i, 6, &metrics);
        // A DEVMODE asking for the paper by its code.
        std::vector<BYTE> source = block;
        auto &dm = reinterpret_cast<DM_AREA *>(source.data())->dm;
        dm.dmPaperSize = static_cast<SHORT>(words[44]);
        dm.dmFields |= DM_PAPERSIZE;
        PaperSizeDmToUicb(m.mcb, block.data(), source.data());
        ModelUICBtoDM(m.mcb, block.data());
    }
    if (ops.FreeStorage) ops.FreeStorage();
    ModelUserEnvSetUserPapers(&UPMUserModePapers);
}

void TakeWholeWay(const uint8_t *data, size_t size) {
    Model &m = TheModel();
    if (!m.mcb) return;
    WCHAR path[MAX_PATH];
    if (!BuildDataBaseFileName(path, MAX_PATH, UPM_DEFAULT_BASE_NAME)) return;
    for (LONG mode : {UPM_MODE_PRINTER_DATA, UPM_MODE_FILE}) {
        // Each reading starts afresh from the store.
        UPMOverrideStorageForTests(mode, UPM_DEFAULT_MAX_PAPERS);
        if (mode == UPM_MODE_PRINTER_DATA)
            SetPrinterDataW(m.printer, UPM_VALUE_NAME, REG_BINARY, data, static_cast<DWORD>(size));
        else
            plat::store::WriteFileAtomic(plat::store::HostPath(path), data, size);
        ReadThrough(m, UPMUserModePapers);
        ReadThrough(m, UPMKernelModePapers);
    }
    UPMOverrideStorageForTests(-1, 0);
    DeletePrinterDataW(m.printer, UPM_VALUE_NAME);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    TheModel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    _UPM_PAPER out[UPM_DEFAULT_MAX_PAPERS];
    DWORD count = 99;
    const BOOL ok = UPMParseRecords(data, size, UPM_DEFAULT_MAX_PAPERS, out, &count);
    if (!ok && count != 0) std::abort();
    if (ok && (count > UPM_DEFAULT_MAX_PAPERS || count > size / UPM_RECORD_SIZE)) std::abort();
    for (DWORD i = 0; ok && i < count; ++i) {
        const _UPM_PAPER &r = out[i];
        if (plat::wnlen(r.wszName, 64) >= 64 || r.iWidth < 1 || r.iWidth > UPM_MAX_SIDE || r.iLength < 1 ||
            r.iLength > UPM_MAX_SIDE)
            std::abort();
    }
    // Checking alone gives the same verdict.
    DWORD none = 99;
    if (UPMParseRecords(data, size, 0, nullptr, &none) != ok || none != 0) std::abort();
    TakeWholeWay(data, size);
    return 0;
}
