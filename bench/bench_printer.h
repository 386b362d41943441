// The OV 910 as benchmarks that print through GDI set it up: defined in a
// state root of their own, with the journaling they measure stored as the
// printer's setting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "printer_setup.h"
#include "settings_fields.h"

namespace ov910bench {

inline constexpr char16_t kPrinter[] = u"Tavik OV 910";

// Defined without a printer interface library: its document events would
// hand the journal to a player of their own, not waited for, so a
// benchmark pays only the driver's work and that of the player it runs.
class BenchPrinter {
public:
    BenchPrinter() {
        plat::spooler::PrinterDefinition def =
            ov910tools::Ov910Definition(kPrinter, ov910tools::DefaultDriverFolder());
        def.config_file.clear();
        ok_ = plat::spooler::DefinePrinter(def);
    }
    bool ok() const { return ok_; }
    std::string folder() const { return root_.path(); }

    // Character substitution on (the model's default) has every job
    // finished on the host: journaled.  Stored as the printer interface
    // stores it.
    bool SetJournaling(bool on) {
        std::vector<BYTE> block = DefaultBlock();
        if (block.size() < sizeof(DM_AREA)) return false;
        const auto *area = reinterpret_cast<const DM_AREA *>(block.data());
        std::vector<BYTE> ps(block.begin() + area->iOffsetPS, block.begin() + area->iOffsetSS);
        reinterpret_cast<PS_AREA *>(ps.data())->fEnableCharSubst = on ? 1 : 0;
        return ov910tools::StorePrinterSticky(kPrinter, ps);
    }

    // The DEVMODE of the printer's defaults at 600 dpi on vector (1) or
    // raster (0) pages; empty where the driver gave none.
    static std::vector<BYTE> Devmode(LONG graphicsMode) {
        std::vector<BYTE> block = DefaultBlock();
        if (block.size() < sizeof(DM_AREA)) return {};
        auto *area = reinterpret_cast<DM_AREA *>(block.data());
        area->iResolution = 1;
        area->iGraphicsMode = graphicsMode;
        block.resize(size_t{area->dm.dmSize} + area->dm.dmDriverExtra);
        return block;
    }

private:
    // The driver's whole settings block of a default information context.
    static std::vector<BYTE> DefaultBlock() {
        HDC ic = CreateICW(nullptr, kPrinter, nullptr, nullptr);
        const int size = ExtEscape(ic, DRVESC_GET_DEVMODE_SIZE, 0, nullptr, 0, nullptr);
        std::vector<BYTE> block(size > 0 ? static_cast<size_t>(size) : 0);
        if (size > 0) ExtEscape(ic, DRVESC_GET_DEVMODE, 0, nullptr, size, reinterpret_cast<LPSTR>(block.data()));
        DeleteDC(ic);
        return block;
    }

    plat::testing::ScopedStateRoot root_;
    bool ok_ = false;
};

// Gives a journaling DC the name of its journal file, as the printer
// interface library gives it before the job starts.
inline void NameJournal(HDC dc, std::u16string_view name) {
    ExtEscape(dc, static_cast<int>(DRVESC_SET_JOURNAL_FILE), static_cast<int>(name.size() * 2),
              reinterpret_cast<LPCSTR>(name.data()), 0, nullptr);
}

}  // namespace ov910bench
