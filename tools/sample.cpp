// ov910-sample: the job program.  For now it makes a state root, defines
// the printer, loads every deliverable of the driver folder and prints the
// spool folder as its last line.
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/module.h"
#include "plat/store.h"
#include "printer_setup.h"

int main() {
    // A fresh root unless the caller chose one.
    if (const char *r = getenv("OV910_STATE_ROOT"); !r || !*r) {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ov910-sample-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            perror("ov910-sample: mkdtemp");
            return 1;
        }
        setenv("OV910_STATE_ROOT", pattern.c_str(), 1);
    }
    std::string root = plat::store::StateRoot();
    if (root.empty()) {
        fprintf(stderr, "ov910-sample: no state root\n");
        return 1;
    }
    printf("state root %s\n", root.c_str());

    ov910tools::PrinterOptions options;
    std::string error;
    if (!ov910tools::DefineOv910Printer(options, error)) {
        fprintf(stderr, "ov910-sample: %s\n", error.c_str());
        return 1;
    }
    std::string driver = ov910tools::DefaultDriverFolder();
    printf("printer \"%s\", driver folder %s\n", options.name.c_str(), driver.c_str());

    std::vector<std::string> files;
    if (DIR *d = opendir(driver.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_type == DT_REG || e->d_type == DT_UNKNOWN)
                if (e->d_name[0] != '.') files.push_back(e->d_name);
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    std::vector<HMODULE> loaded;
    for (const std::string &f : files) {
        HMODULE m = LoadLibraryW(plat::to_u16(driver + "/" + f).c_str());
        if (m) {
            loaded.push_back(m);
            printf("loaded %s\n", f.c_str());
        } else {
            printf("not loaded %s (error %u)\n", f.c_str(), static_cast<unsigned>(GetLastError()));
        }
    }
    for (HMODULE m : loaded) FreeLibrary(m);
    printf("%s\n", plat::store::SpoolFolder().c_str());
    return 0;
}
