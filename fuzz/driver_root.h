// The fuzz targets that drive the built driver share this: a state root of
// their own for the whole run, holding a copy of the build's driver folder
// (so that a file beside the library can be written without touching the
// build; the player program is left out) and the OV 910 defined on it twice: kDirect prints a plain job
// straight to its spool file, kJournaled has character substitution on, so
// that every job of it is journaled.  Spool files are dropped after each
// input, so that a long run does not fill the disk.
#pragma once

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/ddi.h"
#include "plat/engine.h"
#include "plat/gdi.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "printer_setup.h"
#include "settings_fields.h"

namespace fuzzroot {

inline const char16_t kDirect[] = u"Tavik OV 910";
inline const char16_t kJournaled[] = u"Tavik OV 910 J";
// The resolution rows are 1200, 600, 400 and 300 dpi.
constexpr LONG kRow300 = 3;

// The complete settings block of a printer DC (or information context).
inline std::vector<BYTE> Block(HDC dc) {
    const int size = ExtEscape(dc, DRVESC_GET_DEVMODE_SIZE, 0, nullptr, 0, nullptr);
    std::vector<BYTE> block(size > 0 ? static_cast<size_t>(size) : 0);
    if (size > 0) ExtEscape(dc, DRVESC_GET_DEVMODE, 0, nullptr, size, reinterpret_cast<LPSTR>(block.data()));
    return block;
}

// The printer-sticky settings of `printer`'s defaults with character
// substitution set to `on`, stored as the device sheet stores them.
inline bool StoreCharSubst(const char16_t *printer, LONG on) {
    HDC ic = CreateICW(nullptr, printer, nullptr, nullptr);
    std::vector<BYTE> block = Block(ic);
    DeleteDC(ic);
    if (block.size() < sizeof(DM_AREA)) return false;
    const auto *area = reinterpret_cast<const DM_AREA *>(block.data());
    const size_t ps0 = static_cast<size_t>(area->iOffsetPS), ss0 = static_cast<size_t>(area->iOffsetSS);
    if (area->iOffsetPS < 0 || ps0 < sizeof(DM_AREA) || ss0 > block.size() || ps0 >= ss0)
        return false;
    std::vector<BYTE> ps(block.begin() + static_cast<std::ptrdiff_t>(ps0), block.begin() + static_cast<std::ptrdiff_t>(ss0));
    reinterpret_cast<PS_AREA *>(ps.data())->fEnableCharSubst = on;
    return ov910tools::StorePrinterSticky(printer, ps);
}

// The printer's default DEVMODE (public and private part) with its
// resolution row, graphics mode (0 raster, 1 vector) and TrueType option;
// empty when the printer gives none.
inline std::vector<BYTE> Devmode(LONG resolutionRow, LONG graphicsMode, SHORT ttOption) {
    static const std::vector<BYTE> defaults = [] {
        HDC ic = CreateICW(nullptr, kDirect, nullptr, nullptr);
        std::vector<BYTE> block = Block(ic);
        DeleteDC(ic);
        if (block.size() < sizeof(DM_AREA)) return std::vector<BYTE>{};
        const auto &a = *reinterpret_cast<const DM_AREA *>(block.data());
        block.resize(std::min(block.size(), size_t{a.dm.dmSize} + a.dm.dmDriverExtra));
        return block;
    }();
    std::vector<BYTE> dm = defaults;
    if (dm.size() >= sizeof(DM_AREA)) {
        auto &a = *reinterpret_cast<DM_AREA *>(dm.data());
        a.iResolution = resolutionRow;
        a.iGraphicsMode = graphicsMode;
        a.dm.dmTTOption = ttOption;
    }
    return dm;
}

// Names the journal of a printer device context's job, as the printer
// interface library names it before the document starts: a job of the
// journaled printer then goes into the recorder.
inline void NameJournal(plat::PrinterDC &dc, const char16_t *name) {
    auto escape = dc.ddi<PFN_DrvEscape>(INDEX_DrvEscape);
    if (escape)
        escape(dc.surface(), DRVESC_SET_JOURNAL_FILE, static_cast<ULONG>(std::char_traits<char16_t>::length(name) * 2),
               const_cast<char16_t *>(name), 0, nullptr);
}

// DrvDeviceCapabilities of the printer interface library, as the spooler
// asks it (NULL when the library cannot be had).
using DeviceCapabilitiesFn = DWORD (*)(HANDLE printer, LPWSTR device, WORD capability, void *output,
                                       DEVMODEW *devmode);
DeviceCapabilitiesFn DeviceCapabilities();

class DriverRoot {
public:
    DriverRoot() {
        driver_ = root_.path() + "/driver";
        std::error_code ec;
        std::filesystem::create_directories(driver_, ec);
        // The player program is left out: a journaled job then fails at its
        // end rather than starting a process of its own for every input.
        for (const auto &e : std::filesystem::directory_iterator(OV_DRIVER_DIR, ec))
            if (e.is_regular_file() && e.path().extension() != ".EXE" && e.path().extension() != ".exe")
                std::filesystem::copy_file(e.path(), driver_ + "/" + e.path().filename().string(), ec);
        // The modules stay loaded for the whole run: the fuzzer counts
        // coverage in their memory, which must not go when a DC lets them go.
        for (const auto &e : std::filesystem::directory_iterator(driver_, ec)) {
            const std::string ext = e.path().extension().string();
            if (ext == ".DLL" || ext == ".dll") LoadLibraryW(plat::PlatformPath(e.path().string()).c_str());
        }
        ok_ = plat::spooler::DefinePrinter(ov910tools::Ov910Definition(kDirect, driver_)) &&
              plat::spooler::DefinePrinter(ov910tools::Ov910Definition(kJournaled, driver_)) &&
              StoreCharSubst(kDirect, 0) && StoreCharSubst(kJournaled, 1);
        if (!ok_) std::fprintf(stderr, "cannot define the printers (%u)\n", static_cast<unsigned>(GetLastError()));
    }
    bool ok() const { return ok_; }
    const std::string &driver() const { return driver_; }
    const std::string &path() const { return root_.path(); }

    // Removes the jobs' spool files.
    static void DropSpoolFiles() {
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(plat::store::SpoolFolder(), ec))
            std::filesystem::remove(e.path(), ec);
    }

private:
    plat::testing::ScopedStateRoot root_;
    std::string driver_;
    bool ok_ = false;
};

// Made at the first use, for the whole run.
inline DriverRoot &Root() {
    static DriverRoot root;
    return root;
}

inline DeviceCapabilitiesFn DeviceCapabilities() {
    static const DeviceCapabilitiesFn caps = [] {
        HMODULE ui = LoadLibraryW(plat::PlatformPath(Root().driver() + "/R38eNU.DLL").c_str());
        return ui ? reinterpret_cast<DeviceCapabilitiesFn>(GetProcAddress(ui, "DrvDeviceCapabilities")) : nullptr;
    }();
    return caps;
}

// Reads the input front to back; past its end every read gives zeros.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : p_(data), left_(size) {}
    size_t left() const { return left_; }
    uint8_t U8() {
        if (!left_) return 0;
        --left_;
        return *p_++;
    }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // A small number in 0..max, from one byte.
    uint32_t Small(uint32_t max) { return U8() % (max + 1); }
    // Up to `n` bytes, as many as are left.
    std::vector<uint8_t> Bytes(size_t n) {
        n = n < left_ ? n : left_;
        std::vector<uint8_t> b(p_, p_ + n);
        p_ += n;
        left_ -= n;
        return b;
    }

private:
    const uint8_t *p_;
    size_t left_;
};

}  // namespace fuzzroot
