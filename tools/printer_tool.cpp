// ov910-printer: defines the OV 910 printer in a state root.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "printer_setup.h"

namespace {

int usage() {
    fprintf(stderr,
            "usage: ov910-printer [--root DIR] [--name NAME] [--driver-dir DIR] [--port PORT]\n"
            "                     [--driver-name NAME] [--admin USER]... [--devmode FILE] [--remove]\n"
            "Defines the printer (default \"Tavik OV 910\" on LPT1:, driver folder ../driver\n"
            "beside this tool, the current user as administrator) in the state root\n"
            "(--root, else OV910_STATE_ROOT, else the per-user default).  A port that is not\n"
            "a device such as LPT1: names the file that receives every job.\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    ov910tools::PrinterOptions options;
    bool remove = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--remove") remove = true;
        else if (arg == "--name" && value(options.name)) continue;
        else if (arg == "--driver-dir" && value(options.driver_folder)) continue;
        else if (arg == "--port" && value(options.port)) continue;
        else if (arg == "--driver-name" && value(options.driver_name)) continue;
        else if (arg == "--devmode" && value(options.devmode_file)) continue;
        else if (arg == "--admin" && value(v)) options.administrators.push_back(v);
        else if (arg == "--root" && value(v)) setenv("OV910_STATE_ROOT", v.c_str(), 1);
        else return usage();
    }
    std::string root = plat::store::StateRoot();
    if (root.empty()) {
        fprintf(stderr, "ov910-printer: no state root\n");
        return 1;
    }
    if (remove) {
        if (!plat::spooler::RemovePrinter(plat::to_u16(options.name))) {
            fprintf(stderr, "ov910-printer: no printer \"%s\" in %s\n", options.name.c_str(), root.c_str());
            return 1;
        }
        printf("removed \"%s\" from %s\n", options.name.c_str(), root.c_str());
        return 0;
    }
    std::string error;
    if (!ov910tools::DefineOv910Printer(options, error)) {
        fprintf(stderr, "ov910-printer: %s\n", error.c_str());
        return 1;
    }
    plat::spooler::PrinterDefinition def;
    plat::spooler::GetPrinterDefinition(plat::to_u16(options.name), def);
    std::string admins;
    for (const std::string &a : def.administrators) admins += (admins.empty() ? "" : ",") + a;
    printf("printer \"%s\" in %s\n", plat::to_utf8(def.name).c_str(), root.c_str());
    printf("  driver folder %s, driver %s, port %s\n", def.driver_folder.c_str(),
           plat::to_utf8(def.driver_file).c_str(), plat::to_utf8(def.port).c_str());
    printf("  administrators %s, default DEVMODE %zu bytes\n", admins.c_str(), def.devmode.size());
    return 0;
}
