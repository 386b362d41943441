#include "printer_setup.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "plat/base.h"
#include "plat/spooler.h"

namespace ov910tools {

std::string DefaultDriverFolder() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "driver";
    std::string path(self, static_cast<size_t>(n));
    std::string folder = path.substr(0, path.rfind('/'));
    std::string driver = folder.substr(0, folder.rfind('/')) + "/driver";
    char real[PATH_MAX];
    return realpath(driver.c_str(), real) ? std::string(real) : driver;
}

std::vector<BYTE> ModelDefaultDevmode(const std::string &) { return {}; }

bool DefineOv910Printer(const PrinterOptions &options, std::string &error) {
    plat::spooler::PrinterDefinition def;
    def.name = plat::to_u16(options.name);
    def.driver_name = plat::to_u16(options.driver_name);
    def.driver_folder = options.driver_folder.empty() ? DefaultDriverFolder() : options.driver_folder;
    def.driver_file = u"R38eNK.DLL";
    def.config_file = u"R38eNU.DLL";
    def.port = plat::to_u16(options.port);
    def.administrators = options.administrators;
    if (def.administrators.empty()) def.administrators.push_back(plat::spooler::CurrentUser());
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
        DWORD e = GetLastError();
        error = e == ERROR_INVALID_PRINTER_NAME ? "invalid printer name"
                : e == ERROR_INVALID_PARAMETER  ? "invalid definition (is the DEVMODE whole?)"
                                                : "cannot write the store (error " + std::to_string(e) + ")";
        return false;
    }
    return true;
}

}  // namespace ov910tools
