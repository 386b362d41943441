// Fuzz target: what the driver reads back from the state root, written by
// someone else: the configuration file beside the library, the printer's
// data (its sticky settings in chunks, the user papers, the overlay's list
// and the file name of the overlay the next job creates, the font files'
// names), the per-user values (the scrambled secure-print ID, the covers,
// the account ids), the registry's own record of a key (key.dat) and the
// system configuration the device sheet saves (a printer's key read back
// names this run's driver folder).  Each input's bytes take
// one place; then the printer's defaults are read, its paper names asked
// for, and a job of one page is printed through GDI, which reads every
// one of them; the system configuration is read by the device sheet's
// restore button, pressed by a script.  Afterwards every stored file of the
// root gets back what it held after a first job (the registry's keys, the
// printer's data among them, and the files of the drive), so that each
// input starts from the same store.
//
// Input: a byte choosing the place (below), then for a value a byte
// choosing its name and one its type, then the bytes.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "driver_root.h"
#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/printui.h"
#include "plat/userscript.h"

namespace {

enum Place : uint8_t { kCfgFile, kPrinterKeyFile, kPrinterValue, kUserValue, kUserKeyFile, kMachineValue, kSystemConfig, kPlaces };

const char16_t *const kPrinterValues[] = {u"PrinterDataSize", u"PrinterData",     u"PrinterData_1",
                                          u"PrinterData_2",   u"UserDefinedPaperMetrics", u"MacroCreateName",
                                          u"MacroData",       u"FontDataBase",    u"_FDB_0001"};
const char16_t *const kUserKeys[] = {u"Printers\\Tvk\\SPPs", u"Printers\\Tvk\\UICOVERS", u"Printers\\Tvk\\ACCT_ID",
                                     u"Printers\\Tvk\\ACCT_UID"};
const char16_t kMachineKey[] = u"SOFTWARE\\Tavik\\Brellway\\Print Drivers";
const char16_t kPrinterKeyName[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Tavik OV 910";
// Where the device sheet keeps the system configuration: per driver, one
// value per port.
const char16_t kMonitorKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Tavik\\";
const DWORD kTypes[] = {REG_BINARY, REG_SZ, REG_DWORD, REG_MULTI_SZ, REG_NONE, REG_EXPAND_SZ};

std::string ReadAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
void WriteAll(const std::string &path, const void *data, size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// The folder of a key, found by its name's last part as the registry
// folds it.
std::string KeyFolder(const std::string &folded) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(fuzzroot::Root().path() + "/registry", ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory() && it->path().filename() == folded) return it->path().string();
    return {};
}

// The stored files of the root with their bytes: the registry's key
// files and the files of the drive, less the driver's folder (the
// configuration file apart), the spool files and the temporary files.
std::map<std::string, std::string> StoredFiles() {
    const std::string root = fuzzroot::Root().path();
    std::map<std::string, std::string> out;
    for (const char *top : {"/registry", "/drives"}) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root + top, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const std::string path = it->path().string();
            if (path == plat::store::SpoolFolder() || path == plat::store::TempFolder()) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) out[path] = ReadAll(path);
        }
    }
    return out;
}

// Puts the stored files back as `kept` has them: files made since go (with
// the folders of keys made since), changed ones get their bytes back.
void PutBack(const std::map<std::string, std::string> &kept) {
    std::error_code ec;
    for (const auto &[path, bytes] : StoredFiles()) {
        auto it = kept.find(path);
        if (it == kept.end()) {
            const std::filesystem::path file(path);
            if (file.filename() == "key.dat" && !kept.count(file.parent_path().parent_path().string() + "/key.dat"))
                continue;  // below a key made since, which goes whole
            std::filesystem::remove_all(file.filename() == "key.dat" ? file.parent_path() : file, ec);
        } else if (it->second != bytes) {
            WriteAll(path, it->second.data(), it->second.size());
        }
    }
    for (const auto &[path, bytes] : kept)
        if (!std::filesystem::exists(path, ec)) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            WriteAll(path, bytes.data(), bytes.size());
        }
}

void Use(bool secure);

struct Store {
    std::string cfg, printerKey, userKey;
    std::u16string monitorKey, monitorValue;
    std::map<std::string, std::string> files;
    Store() {
        auto &root = fuzzroot::Root();
        HANDLE printer = nullptr;
        if (OpenPrinterW(fuzzroot::kDirect, &printer, nullptr)) {
            DWORD needed = 0;
            GetPrinterW(printer, 2, nullptr, 0, &needed);
            std::vector<BYTE> buf(needed);
            if (needed >= sizeof(PRINTER_INFO_2W) && GetPrinterW(printer, 2, buf.data(), needed, &needed)) {
                const auto *info = reinterpret_cast<const PRINTER_INFO_2W *>(buf.data());
                monitorKey = std::u16string(kMonitorKey) + info->pDriverName;
                monitorValue = info->pPortName;
            }
            ClosePrinter(printer);
        }
        cfg = root.driver() + "/r38eN.cfg";
        printerKey = KeyFolder("TAVIK OV 910") + "/key.dat";
        // The user's key exists once a value is stored in it.
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kUserKeys[1], 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr) == ERROR_SUCCESS) {
            const BYTE a4[] = {'A', '4', 0};
            RegSetValueExW(k, u"PCL", 0, REG_BINARY, a4, sizeof a4);
            RegCloseKey(k);
        }
        userKey = KeyFolder("UICOVERS") + "/key.dat";
        // What a first job stores for the printer and the user is part of
        // the store every input starts from.
        Use(false);
        fuzzroot::DriverRoot::DropSpoolFiles();
        files = StoredFiles();
    }
};

Store &TheStore() {
    static Store s;
    return s;
}

// What the driver does with what it reads: the defaults, the paper names
// and a job of one page; a secure job with accounting reads the user's
// values too.
void Use(bool secure) {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
    std::vector<BYTE> dm;
    if (OpenPrinterW(fuzzroot::kDirect, &printer, &use)) {
        const LONG size = DocumentPropertiesW(nullptr, printer, const_cast<WCHAR *>(fuzzroot::kDirect), nullptr,
                                              nullptr, 0);
        if (size >= static_cast<LONG>(sizeof(DM_AREA)) && size < (1 << 20)) {
            dm.resize(static_cast<size_t>(size));
            if (DocumentPropertiesW(nullptr, printer, const_cast<WCHAR *>(fuzzroot::kDirect),
                                    reinterpret_cast<DEVMODEW *>(dm.data()), nullptr, DM_OUT_BUFFER) != IDOK)
                dm.clear();
        }
        ClosePrinter(printer);
    }
    // The paper names, as the spooler asks the printer interface for them.
    const fuzzroot::DeviceCapabilitiesFn caps = fuzzroot::DeviceCapabilities();
    constexpr WORD kPaperNames = 16;
    if (caps && OpenPrinterW(fuzzroot::kDirect, &printer, &use)) {
        const DWORD papers = caps(printer, const_cast<WCHAR *>(fuzzroot::kDirect), kPaperNames, nullptr, nullptr);
        if (papers > 0 && papers < 4096) {
            std::vector<WCHAR> names(size_t{papers} * 64);
            caps(printer, const_cast<WCHAR *>(fuzzroot::kDirect), kPaperNames, names.data(), nullptr);
        }
        ClosePrinter(printer);
    }
    if (secure && !dm.empty()) {
        auto &a = *reinterpret_cast<DM_AREA *>(dm.data());
        a.iTJobType = 3;
        a.iAccounting = 1;
    }
    HDC dc = CreateDCW(nullptr, fuzzroot::kDirect, nullptr,
                       dm.empty() ? nullptr : reinterpret_cast<const DEVMODEW *>(dm.data()));
    if (!dc) return;
    DOCINFOW di{sizeof di, u"Stored", nullptr, nullptr, 0};
    if (StartDocW(dc, &di) > 0) {
        if (StartPage(dc) > 0) {
            PatBlt(dc, 300, 300, 600, 100, BLACKNESS);
            EndPage(dc);
        }
        EndDoc(dc);
    }
    DeleteDC(dc);
}

// A control anywhere below a window: the sheet's pages nest their groups.
HWND Below(HWND parent, int id) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(c) == id) return c;
        if (HWND inner = Below(c, id)) return inner;
    }
    return nullptr;
}

// The device sheet, as the printer's properties show it, with its restore
// button pressed and the sheet closed with OK, which stores what it read.
void RestoreInSheet() {
    static const auto run = reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(
        GetProcAddress(LoadLibraryW(u"COMPSTUI.DLL"), "CommonPropertySheetUIW"));
    static const auto device = reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(
        LoadLibraryW(plat::PlatformPath(fuzzroot::Root().driver() + "/R38eNU.DLL").c_str()), "DrvDevicePropertySheets"));
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!run || !device || !OpenPrinterW(fuzzroot::kDirect, &printer, &all)) return;
    plat::user::ScriptPush([](HWND sheet) {
        const std::vector<HWND> pages = plat::user::SheetPages(sheet);
        const int tab = plat::user::SheetCurrentTab(sheet);
        if (tab >= 0 && static_cast<size_t>(tab) < pages.size())
            if (HWND restore = Below(pages[static_cast<size_t>(tab)], 6020)) plat::user::Click(restore);
    });
    plat::user::ScriptPush([](HWND sheet) { plat::user::SheetPress(sheet, PSBTN_OK); });
    DEVICEPROPERTYHEADER h{sizeof h, 0, printer, const_cast<LPWSTR>(fuzzroot::kDirect)};
    DWORD result = 0;
    run(nullptr, device, reinterpret_cast<LPARAM>(&h), &result);
    ClosePrinter(printer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (fuzzroot::Root().ok()) TheStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzzroot::Root().ok() || size == 0) return 0;
    Store &s = TheStore();
    fuzzroot::Reader r(data, size);
    const uint8_t choice = r.U8(), place = (choice & 0x7F) % kPlaces;
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    const char16_t *name = nullptr;
    switch (place) {
    case kCfgFile: {
        const std::vector<uint8_t> bytes = r.Bytes(r.left());
        WriteAll(s.cfg, bytes.data(), bytes.size());
        break;
    }
    case kPrinterKeyFile: {
        const std::vector<uint8_t> bytes = r.Bytes(r.left());
        WriteAll(s.printerKey, bytes.data(), bytes.size());
        // A key written elsewhere names the driver folder of where it was
        // written: a key the store reads back names this run's instead, so
        // that the job goes on to the driver.
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrinterKeyName, 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
            DWORD size = 0;
            const std::u16string folder = plat::to_u16(fuzzroot::Root().driver());
            if (RegQueryValueExW(k, u"Driver Folder", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS)
                RegSetValueExW(k, u"Driver Folder", 0, REG_SZ, reinterpret_cast<const BYTE *>(folder.c_str()),
                               static_cast<DWORD>((folder.size() + 1) * sizeof(char16_t)));
            RegCloseKey(k);
        }
        break;
    }
    case kPrinterValue: {
        name = kPrinterValues[r.U8() % std::size(kPrinterValues)];
        const DWORD type = kTypes[r.U8() % std::size(kTypes)];
        const std::vector<uint8_t> bytes = r.Bytes(r.left());
        if (!OpenPrinterW(fuzzroot::kDirect, &printer, &all)) return 0;
        SetPrinterDataW(printer, name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
        break;
    }
    case kUserValue: {
        name = kUserKeys[r.U8() % std::size(kUserKeys)];
        const DWORD type = kTypes[r.U8() % std::size(kTypes)];
        const std::vector<uint8_t> bytes = r.Bytes(r.left());
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr) != ERROR_SUCCESS)
            return 0;
        RegSetValueExW(k, u"PCL", 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
        RegCloseKey(k);
        break;
    }
    case kUserKeyFile: {
        const std::vector<uint8_t> bytes = r.Bytes(r.left());
        WriteAll(s.userKey, bytes.data(), bytes.size());
        break;
    }
    case kSystemConfig: {
        const DWORD type = kTypes[r.U8() % std::size(kTypes)];
        const std::vector<uint8_t> bytes = r.Bytes(r.left());
        HKEY k = nullptr;
        if (s.monitorKey.empty() ||
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, s.monitorKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
            return 0;
        RegSetValueExW(k, s.monitorValue.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
        RegCloseKey(k);
        break;
    }
    default: {
        // The scrambling key an administrator may set for the secure ID.
        const DWORD type = kTypes[r.U8() % std::size(kTypes)];
        const std::vector<uint8_t> bytes = r.Bytes(r.left());
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr) != ERROR_SUCCESS)
            return 0;
        RegSetValueExW(k, u"SecurePrintKey", 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
        RegCloseKey(k);
        break;
    }
    }

    if (place == kSystemConfig) RestoreInSheet();
    Use(choice & 0x80);

    // Back to the store every input starts from (the job may have
    // written to it too).
    if (printer) ClosePrinter(printer);
    std::filesystem::remove(s.cfg);
    PutBack(s.files);
    fuzzroot::DriverRoot::DropSpoolFiles();
    plat::user::ScriptReset();
    return 0;
}
