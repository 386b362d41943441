// ov910-printer: defines the OV 910 printer in a state root, adds
// user-defined paper sizes to it and shows its device capabilities as an
// application asking for them sees them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model.h"
#include "plat/base.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "printer_setup.h"
#include "userpaper.h"

namespace {

// Returns the exit code for a wrong command line, so main can end with return usage(); --help
// ignores that value and exits with 0.
int usage() {
    fprintf(stderr,
            "usage: ov910-printer [--root DIR] [--name NAME] [--driver-dir DIR] [--port PORT]\n"
            "                     [--driver-name NAME] [--admin USER]... [--devmode FILE] [--remove]\n"
            "       ov910-printer [--root DIR] [--name NAME] --add-paper NAME:WIDTHxLENGTH[:CODE]\n"
            "       ov910-printer [--root DIR] [--name NAME] --capabilities\n"
            "Defines the printer (default \"Tavik OV 910\" on LPT1:, driver folder ../driver\n"
            "beside this tool, the current user as administrator) in the state root\n"
            "(--root, else OV910_STATE_ROOT, else the per-user default).  A port that is not\n"
            "a device such as LPT1: names the file that receives every job.\n"
            "--add-paper stores a user-defined paper size with the printer: its name (at\n"
            "most 31 characters), width and length in millimetres, and the code of the\n"
            "model paper it stands in for at the trays (9 for A4; none by default).\n"
            "--capabilities prints every device capability of the defined printer, asked\n"
            "through the printer interface library's DrvDeviceCapabilities.\n");
    return 2;
}

// ---- --add-paper ----

struct NewPaper {
    std::u16string name;
    double width = 0, length = 0;  // millimetres
    // -1 means that no model paper was named; addPaper then passes row -1 on.
    long code = -1;
};

// Accepts the text only when strtod consumes all of it: "210" and "210.5" pass, "210mm" stops at
// the m and fails. isfinite refuses "inf" and "nan", which strtod itself would accept.
bool number(const std::string &text, double &out) {
    if (text.empty()) return false;
    char *end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == 0 && std::isfinite(out);
}

// NAME:WIDTHxLENGTH[:CODE]; the name may hold colons itself.
bool parsePaper(const std::string &text, NewPaper &paper) {
    // The text is cut from the right, because the name may hold colons. The last field is first
    // taken for the size.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string name = text.substr(0, colon), size = text.substr(colon + 1);
    double code = 0;
    const size_t before = name.rfind(':');
    // A last field that is a whole number, with another colon before it, is the code, and the size
    // is the field before that. "A:5:210x297:9" gives code 9, size "210x297" and name "A:5". A
    // field such as "9.5" is not taken as a code and then fails below for want of an x.
    if (before != std::string::npos && number(size, code) && code == std::floor(code) && code >= 0) {
        paper.code = static_cast<long>(code);
        size = name.substr(before + 1);
        name = name.substr(0, before);
    }
    // Only the form is checked here: one x with a number on each side, as a second x makes
    // number() fail. Limits on the sides show up later, as an error from UPMAddPaper.
    const size_t x = size.find('x');
    if (x == std::string::npos || !number(size.substr(0, x), paper.width) || !number(size.substr(x + 1), paper.length))
        return false;
    paper.name = plat::to_u16(name);
    return !paper.name.empty();
}

// Converts millimetres to 1/300 inch, rounded to the nearest unit: 210 mm is 2480.3 and gives
// 2480, 297 mm is 3507.9 and gives 3508.
LONG toUnits(double mm) { return static_cast<LONG>(std::lround(mm * 300.0 / 25.4)); }

// Stores one paper with an already defined printer and returns the exit code, 0 only when
// UPMAddPaper accepted it. The definition is looked up first because it supplies the driver folder
// that the model is loaded from.
int addPaper(const std::string &printerName, const NewPaper &paper) {
    plat::spooler::PrinterDefinition def;
    const std::u16string name = plat::to_u16(printerName);
    if (!plat::spooler::GetPrinterDefinition(name, def)) {
        fprintf(stderr, "ov910-printer: no printer \"%s\"\n", printerName.c_str());
        return 1;
    }
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name.c_str(), &printer, &all)) {
        fprintf(stderr, "ov910-printer: cannot change \"%s\" (error %u)\n", printerName.c_str(),
                static_cast<unsigned>(GetLastError()));
        return 1;
    }
    // The environment and its directory must be set before the control block is requested, since
    // the model comes from that folder.
    ModelSetEnv(ModelUserEnv());
    ModelUserEnvSetDirectory(plat::PlatformPath(def.driver_folder + "/").c_str());
    _MCB *mcb = GetModelDataControlBlock(name.c_str(), nullptr, printer);
    // Starts as failure, so the error branches below only have to print their message.
    int rc = 1;
    LONG row = -1;
    if (mcb && paper.code >= 0) {
        // Turns the paper code into its row in the model's table, which is what UPMAddPaper takes.
        // The row < 0 test ends the search at the first match. PAPER_CUSTOM never matches, so that
        // code is reported as unknown.
        for (LONG r = 0; r < mcb->lpModelData->iNumPapers && row < 0; ++r)
            if (mcb->lpModelData->lpPapers[r].iCode == paper.code && paper.code != PAPER_CUSTOM) row = r;
        // With a code given and row still -1, neither branch below runs, so this stays the only
        // message.
        if (row < 0) fprintf(stderr, "ov910-printer: the model has no paper with code %ld\n", paper.code);
    }
    if (!mcb) {
        fprintf(stderr, "ov910-printer: the driver in %s gives no model (error %u)\n", def.driver_folder.c_str(),
                static_cast<unsigned>(GetLastError()));
    } else if (paper.code < 0 || row >= 0) {
        if (UPMAddPaper(mcb, printer, paper.name.c_str(), toUnits(paper.width), toUnits(paper.length), row)) {
            printf("added \"%s\" (%.1f x %.1f mm) to \"%s\"\n", plat::to_utf8(paper.name).c_str(), paper.width,
                   paper.length, printerName.c_str());
            rc = 0;
        } else {
            // Saved before the conversions and output below, which could change the last error.
            const DWORD e = GetLastError();
            fprintf(stderr, "ov910-printer: cannot add \"%s\": %s\n", plat::to_utf8(paper.name).c_str(),
                    e == ERROR_ALREADY_EXISTS ? "a paper of that name exists"
                    : e == ERROR_NOT_ENOUGH_QUOTA ? "the printer holds no more papers"
                    : e == ERROR_DISK_FULL    ? "the disk is full"
                    : e == ERROR_INVALID_DATA ? "the stored papers are damaged (left as they are)"
                    : e == ERROR_INVALID_PARAMETER
                        ? "the name must have 1 to 31 characters and the sides 0.1 to 3276 mm"
                        : ("error " + std::to_string(e)).c_str());
        }
    }
    // Each path after the successful open comes through here, so a new error branch must fall
    // through rather than return, or the control blocks and the handle stay open.
    FreeModelControlBlocks();
    ClosePrinter(printer);
    return rc;
}

// ---- --capabilities ----

using PFN_DeviceCapabilities = DWORD (*)(HANDLE, LPWSTR, WORD, void *, DEVMODEW *);

// Puts questions to the library's entry point. fn points into the loaded library, so a Caps must
// not be used after FreeLibrary.
struct Caps {
    PFN_DeviceCapabilities fn;
    std::u16string printer;
    LONG ask(WORD index, void *out = nullptr) {
        // The printer is named by string alone, with no handle and no DEVMODE. The cast to LONG
        // turns the failure value 0xffffffff into -1, which the tests for <= 0 rely on.
        return static_cast<LONG>(fn(nullptr, printer.data(), index, out, nullptr));
    }
    // A list: its count first, then exactly that room.
    template <typename T> std::vector<T> list(WORD index, size_t perEntry) {
        // perEntry is the number of T elements in one entry, not bytes: three names of 64
        // characters need 192 WCHARs.
        const LONG n = ask(index);
        if (n <= 0) return {};
        std::vector<T> out(static_cast<size_t>(n) * perEntry);
        // When the second answer differs from the count, the buffer may be only partly filled, so
        // the list is given up as empty.
        if (ask(index, out.data()) != n) return {};
        return out;
    }
};

// Reads entry i of a packed array of fixed-width names. Entry 2 of 64 characters starts at 128 and
// needs 192 in the array; a shorter array gives an empty string. A name that fills its slot has no
// terminating zero, hence the bounded length.
std::string slot(const std::vector<WCHAR> &names, size_t i, size_t chars) {
    if ((i + 1) * chars > names.size()) return "";
    return plat::to_utf8(std::u16string(names.data() + i * chars, plat::wnlen(names.data() + i * chars, chars)));
}

// Formats tenths as a decimal: 2159 becomes "215.9". labs keeps a minus sign out of the digit
// after the point.
std::string tenths(LONG v) { return std::to_string(v / 10) + "." + std::to_string(std::labs(v) % 10); }

// Prints the answers and returns 1 only when the printer or its library cannot be reached. A
// capability that is refused does not end the run: it shows as a negative number or an empty list.
int capabilities(const std::string &printerName) {
    plat::spooler::PrinterDefinition def;
    if (!plat::spooler::GetPrinterDefinition(plat::to_u16(printerName), def)) {
        fprintf(stderr, "ov910-printer: no printer \"%s\"\n", printerName.c_str());
        return 1;
    }
    const std::string file = def.driver_folder + "/" + plat::to_utf8(def.config_file);
    HMODULE ui = LoadLibraryW(plat::PlatformPath(file).c_str());
    auto fn = ui ? reinterpret_cast<PFN_DeviceCapabilities>(GetProcAddress(ui, "DrvDeviceCapabilities")) : nullptr;
    // Covers both a library that did not load and one without the entry point. The error is
    // printed before FreeLibrary, which could change it.
    if (!fn) {
        fprintf(stderr, "ov910-printer: cannot load DrvDeviceCapabilities from %s (error %u)\n", file.c_str(),
                static_cast<unsigned>(GetLastError()));
        if (ui) FreeLibrary(ui);
        return 1;
    }
    Caps c{fn, plat::to_u16(printerName)};
    printf("device capabilities of \"%s\" (%s)\n", printerName.c_str(), file.c_str());
    auto line = [](const char *what, LONG v) { printf("%-34s %ld\n", what, static_cast<long>(v)); };

    // The field bits go back to DWORD before widening; otherwise a set top bit would be
    // sign-extended where long has 64 bits.
    printf("%-34s 0x%08lx\n", "DC_FIELDS", static_cast<unsigned long>(static_cast<DWORD>(c.ask(1))));
    // Three parallel lists, matched by index: one WORD per code, 64 WCHARs per name, and two LONGs
    // per size in tenths of a millimetre.
    const std::vector<WORD> papers = c.list<WORD>(2, 1);
    const std::vector<WCHAR> paperNames = c.list<WCHAR>(16, 64);
    const std::vector<LONG> sizes = c.list<LONG>(3, 2);
    printf("DC_PAPERS, DC_PAPERNAMES, DC_PAPERSIZE: %zu papers (code, name, width x length in mm)\n", papers.size());
    // The code list sets the number of rows. If another list came back shorter or empty, the name
    // prints blank and the sides print as "?".
    for (size_t i = 0; i < papers.size(); ++i)
        printf("  %5u  %-32s %s x %s\n", papers[i], slot(paperNames, i, 64).c_str(),
               2 * i + 1 < sizes.size() ? tenths(sizes[2 * i]).c_str() : "?",
               2 * i + 1 < sizes.size() ? tenths(sizes[2 * i + 1]).c_str() : "?");
    // An extent packs the width in the low word and the length in the high word, in tenths of a
    // millimetre: 0x0B9A0834 is 2100 by 2970, printed as 210.0 x 297.0.
    const DWORD minExtent = static_cast<DWORD>(c.ask(4)), maxExtent = static_cast<DWORD>(c.ask(5));
    printf("%-34s %s x %s mm\n", "DC_MINEXTENT", tenths(LOWORD(minExtent)).c_str(), tenths(HIWORD(minExtent)).c_str());
    printf("%-34s %s x %s mm\n", "DC_MAXEXTENT", tenths(LOWORD(maxExtent)).c_str(), tenths(HIWORD(maxExtent)).c_str());
    const std::vector<WORD> bins = c.list<WORD>(6, 1);
    const std::vector<WCHAR> binNames = c.list<WCHAR>(12, 24);
    printf("DC_BINS, DC_BINNAMES: %zu trays\n", bins.size());
    for (size_t i = 0; i < bins.size(); ++i) printf("  %5u  %s\n", bins[i], slot(binNames, i, 24).c_str());
    // Asked by itself first because list() turns a refusal into an empty list, and the value
    // returned should still be printed.
    const LONG resolutions = c.ask(13);
    if (resolutions <= 0) {
        line("DC_ENUMRESOLUTIONS", resolutions);
    } else {
        const std::vector<LONG> xy = c.list<LONG>(13, 2);
        printf("DC_ENUMRESOLUTIONS: %ld\n", static_cast<long>(resolutions));
        for (size_t i = 0; i + 1 < xy.size(); i += 2) printf("  %ld x %ld dpi\n", long(xy[i]), long(xy[i + 1]));
    }
    // list() returns characters, not names, so the number of files is the size divided by the slot
    // width of 64.
    const std::vector<WCHAR> files = c.list<WCHAR>(14, 64);
    printf("DC_FILEDEPENDENCIES: %zu files\n", files.size() / 64);
    for (size_t i = 0; i < files.size() / 64; ++i) printf("  %s\n", slot(files, i, 64).c_str());
    const std::vector<WCHAR> types = c.list<WCHAR>(21, 64);
    printf("DC_DATATYPE_PRODUCED: %zu types\n", types.size() / 64);
    for (size_t i = 0; i < types.size() / 64; ++i) printf("  %s\n", slot(types, i, 64).c_str());
    // The same pattern serves personalities, N-up and ready media: the raw answer is printed, and
    // the list is fetched only when it is positive. The slot widths differ, 32 characters here and
    // 64 for media.
    const LONG personalities = c.ask(25);
    line("DC_PERSONALITY", personalities);
    if (personalities > 0) {
        const std::vector<WCHAR> names = c.list<WCHAR>(25, 32);
        for (size_t i = 0; i < names.size() / 32; ++i) printf("  %s\n", slot(names, i, 32).c_str());
    }
    const LONG nup = c.ask(33);
    line("DC_NUP", nup);
    if (nup > 0)
        for (LONG v : c.list<LONG>(33, 1)) printf("  %ld\n", static_cast<long>(v));
    const LONG ready = c.ask(29);
    line("DC_MEDIAREADY", ready);
    if (ready > 0) {
        const std::vector<WCHAR> names = c.list<WCHAR>(29, 64);
        for (size_t i = 0; i < names.size() / 64; ++i) printf("  %s\n", slot(names, i, 64).c_str());
    }
    // For these the return value is printed as the answer, with no output buffer passed. A
    // capability that fills a buffer needs its own list() call above.
    const struct {
        WORD index;
        const char *name;
    } plain[] = {{7, "DC_DUPLEX"},        {8, "DC_SIZE"},           {9, "DC_EXTRA"},
                 {10, "DC_VERSION"},      {11, "DC_DRIVER"},        {15, "DC_TRUETYPE"},
                 {17, "DC_ORIENTATION"},  {18, "DC_COPIES"},        {19, "DC_BINADJUST"},
                 {20, "DC_EMF_COMPLIANT"}, {22, "DC_COLLATE"},      {26, "DC_PRINTRATE"},
                 {27, "DC_PRINTRATEUNIT"}, {28, "DC_PRINTERMEM"},   {30, "DC_STAPLE"},
                 {31, "DC_PRINTRATEPPM"}, {32, "DC_COLORDEVICE"}};
    for (const auto &p : plain) line(p.name, c.ask(p.index));
    // Comes last, since each question calls into this library.
    FreeLibrary(ui);
    return 0;
}

}  // namespace

// Parses the whole command line before acting, then does one kind of work: remove, or add papers
// and show capabilities, or define the printer. --remove wins over the others. Adding papers or
// showing capabilities does not define the printer, so it must exist from an earlier run. Exit
// codes are 0 for success, 1 for a failed operation and 2 for a wrong command line.
int main(int argc, char **argv) {
    ov910tools::PrinterOptions options;
    bool remove = false, showCaps = false;
    std::vector<NewPaper> papers;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next word as the option's value, even one that starts with dashes. As the last
        // word an option has no value; its test fails and the chain below ends in usage().
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        if (arg == "--remove") remove = true;
        else if (arg == "--capabilities") showCaps = true;
        else if (arg == "--add-paper" && value(v)) {
            NewPaper paper;
            if (!parsePaper(v, paper)) {
                fprintf(stderr, "ov910-printer: --add-paper takes NAME:WIDTHxLENGTH[:CODE], not \"%s\"\n", v.c_str());
                return 2;
            }
            papers.push_back(paper);
        } else if (arg == "--name" && value(options.name)) continue;
        else if (arg == "--driver-dir" && value(options.driver_folder)) continue;
        else if (arg == "--port" && value(options.port)) continue;
        else if (arg == "--driver-name" && value(options.driver_name)) continue;
        else if (arg == "--devmode" && value(options.devmode_file)) continue;
        else if (arg == "--admin" && value(v)) options.administrators.push_back(v);
        else if (arg == "--root" && value(v)) setenv("OV910_STATE_ROOT", v.c_str(), 1);
        else return usage();
    }
    // Must follow the parsing, because --root takes effect by overwriting the environment variable
    // that selects the state root.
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
    if (!papers.empty() || showCaps) {
        // Papers are added in command-line order and the first failure ends the run; those added
        // before it stay stored. Capabilities come afterwards, so they are asked with the new
        // papers in place.
        for (const NewPaper &paper : papers)
            if (int rc = addPaper(options.name, paper)) return rc;
        return showCaps ? capabilities(options.name) : 0;
    }
    std::string error;
    if (!ov910tools::DefineOv910Printer(options, error)) {
        fprintf(stderr, "ov910-printer: %s\n", error.c_str());
        return 1;
    }
    // Read back from the store, so the summary shows the values that were filled in, such as the
    // default driver folder and the current user.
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
