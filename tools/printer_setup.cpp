/*
 * Builds a printer definition from fixed defaults and the caller's options, hands it to the
 * spooler layer, and writes printer-sticky settings as printer data. DefineOv910Printer starts
 * from Ov910Definition, lays the options over it, attaches DEVMODE bytes when a file is named, and
 * turns a refusal by DefinePrinter into a message. Sticky settings go through an open handle; the
 * overload by name opens one with full access and closes it whether or not the write succeeded.
 */
#include "printer_setup.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/store.h"

namespace ov910tools {

std::string DefaultDriverFolder() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink writes no terminating zero, so the string below is built from the returned length.
    if (n <= 0) return "driver";
    std::string path(self, static_cast<size_t>(n));
    std::string folder = path.substr(0, path.rfind('/'));
    // Cutting two path parts turns /b/tools/ov910-printer into /b/tools and then /b/driver.
    std::string driver = folder.substr(0, folder.rfind('/')) + "/driver";
    char real[PATH_MAX];
    // realpath fails for a folder that does not exist; the unresolved path is returned then.
    return realpath(driver.c_str(), real) ? std::string(real) : driver;
}

std::vector<BYTE> ModelDefaultDevmode(const std::string &) { return {}; }

plat::spooler::PrinterDefinition Ov910Definition(std::u16string_view name, const std::string &driver_folder) {
    plat::spooler::PrinterDefinition def;
    def.name = name;
    def.driver_name = u"9xx PCL5e";
    def.driver_folder = driver_folder;
    def.driver_file = u"R38eNK.DLL";
    def.config_file = u"R38eNU.DLL";
    def.port = u"LPT1:";
    def.administrators.push_back(plat::spooler::CurrentUser());
    return def;
}

bool StorePrinterSticky(HANDLE printer, const std::vector<BYTE> &settings) {
    const DWORD size = static_cast<DWORD>(settings.size());
    if (SetPrinterDataW(printer, u"PrinterDataSize", REG_DWORD, reinterpret_cast<const BYTE *>(&size), 4) != 0)
        return false;
    // 2500 bytes become chunks of 1024, 1024 and 452 bytes, named PrinterData, PrinterData_1 and
    // PrinterData_2. Empty settings store the size 0 and no chunk.
    for (DWORD at = 0, chunk = 0; at < size; at += 1024, ++chunk) {
        const std::u16string name =
            chunk == 0 ? u"PrinterData" : u"PrinterData_" + plat::to_u16(std::to_string(chunk));
        const DWORD part = std::min<DWORD>(size - at, 1024);
        if (SetPrinterDataW(printer, name.c_str(), REG_BINARY, settings.data() + at, part) != 0) return false;
    }
    return true;
}

bool StorePrinterSticky(std::u16string_view printer, const std::vector<BYTE> &settings) {
    const std::u16string name(printer);
    HANDLE handle = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name.c_str(), &handle, &admin)) return false;
    const bool stored = StorePrinterSticky(handle, settings);
    ClosePrinter(handle);
    return stored;
}

bool DefineOv910Printer(const PrinterOptions &options, std::string &error) {
    plat::spooler::PrinterDefinition def = Ov910Definition(
        plat::to_u16(options.name), options.driver_folder.empty() ? DefaultDriverFolder() : options.driver_folder);
    def.driver_name = plat::to_u16(options.driver_name);
    def.port = plat::to_u16(options.port);
    // A given list replaces the current user set by Ov910Definition; it does not add to it.
    if (!options.administrators.empty()) def.administrators = options.administrators;
    if (!options.devmode_file.empty()) {
        std::ifstream in(options.devmode_file, std::ios::binary);
        if (!in) {
            error = "cannot read " + options.devmode_file;
            return false;
        }
        def.devmode.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        def.devmode = ModelDefaultDevmode(def.driver_folder);
    }
    if (!plat::spooler::DefinePrinter(def)) {
        // Read at once, before another call can change the error.
        DWORD e = GetLastError();
        error = e == ERROR_INVALID_PRINTER_NAME ? "invalid printer name"
                : e == ERROR_INVALID_PARAMETER  ? "invalid definition (is the DEVMODE whole?)"
                                                : "cannot write the store (error " + std::to_string(e) + ")";
        return false;
    }
    return true;
}

}  // namespace ov910tools
