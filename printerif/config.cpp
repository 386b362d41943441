// The installation's configuration file beside the library, which can
// force secure print for every job, and the printer's system
// configuration kept for the port monitor under the printer's monitor key.

#include <cstring>
#include <filesystem>
#include <utility>

#include "joboptions.h"
#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "printerif.h"
#include "uicore/request.h"

namespace printerif {

namespace {

const char16_t kCfgName[] = u"r38eN.cfg";
const char16_t kCustom[] = u"CustomOptions";
const char16_t kInstall[] = u"DriverInstallation";
const char16_t kDefaults[] = u"Defaults";

// The profile functions give unsigned numbers; the file's -1 stays -1.
LONG Int(const char16_t *section, const char16_t *key, LONG def, const std::u16string &file) {
    return static_cast<LONG>(GetPrivateProfileIntW(section, key, def, file.c_str()));
}

// Every key the file may set.
const std::pair<const char16_t *, const char16_t *> kKeys[] = {
    {kCustom, u"UseConfigFile"},
    {kCustom, u"JobTypeOption"},
    {kCustom, u"SecurePrintPinMax"},
    {kInstall, u"DefaultsHaveBeenApplied"},
    {kInstall, u"ResetAnyExistingDeviceOptions"},
    {kDefaults, u"DEFAULTRequestBannerSheet"},
    {kDefaults, u"DEFAULTDuplex"},
    {kDefaults, u"DEFAULTStaple"},
    {kDefaults, u"PCL_DEFAULTGraphicsMode"},
    {kDefaults, u"PCL_DEFAULTTTFontOption"},
    {kDefaults, u"PCL_DEFAULTAlwaysSendTTFontsToPrinter"},
    {kDefaults, u"AccountingRequired"},
};
// Far more than the dozen short lines the file holds.
constexpr uintmax_t kMaxCfgBytes = 64 * 1024;

// The file lies where anyone who can write the driver's folder may change
// it: one that is too large, or a key that holds anything but a whole
// number, refuses the whole file (it forces nothing, and is not marked
// as read), rather than reading what can be read of it.
bool Sound(const std::u16string &file) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(plat::store::HostPath(file), ec);
    if (ec || size > kMaxCfgBytes) return false;
    for (const auto &[section, key] : kKeys) {
        WCHAR v[16] = {};
        const DWORD n = GetPrivateProfileStringW(section, key, u"", v, 16, file.c_str());
        if (n == 0) continue;  // absent or empty: its default
        const DWORD digits = v[0] == u'-' ? 1 : 0;
        if (n == digits || n - digits > 9) return false;  // no number, or past the range
        for (DWORD i = digits; i < n; ++i)
            if (v[i] < u'0' || v[i] > u'9') return false;
    }
    return true;
}

bool InUse(const std::u16string &file) {
    if (Int(kCustom, u"UseConfigFile", 0, file) != 1) return false;
    return Int(kInstall, u"ResetAnyExistingDeviceOptions", 1, file) == 1 ||
           Int(kInstall, u"DefaultsHaveBeenApplied", 0, file) != 1;
}

// The monitor key and value of a printer: its driver's key, its port.
bool MonitorKey(const WCHAR *printerName, std::u16string &key, std::u16string &value) {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!printerName || !OpenPrinterW(printerName, &printer, &all)) return false;
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    bool ok = false;
    if (needed >= sizeof(PRINTER_INFO_2W)) {
        std::vector<BYTE> buf(needed);
        PRINTER_INFO_2W info;
        if (GetPrinterW(printer, 2, buf.data(), needed, &needed)) {
            std::memcpy(&info, buf.data(), sizeof info);
            if (info.pDriverName && info.pPortName) {
                key = std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Tavik\\") +
                      info.pDriverName;
                value = info.pPortName;
                ok = true;
            }
        }
    }
    ClosePrinter(printer);
    return ok;
}

}  // namespace

void SystemConfigFields(PS_AREA &ps, LONG *out[kSystemConfigFields]) {
    LONG *f[kSystemConfigFields] = {&ps.ModelID,    &ps.HasTray3and4, &ps.HasPunchUnit,
                                    &ps.FinisherConfiguration, &ps.iInTray[0], &ps.iInTray[1],
                                    &ps.iInTray[2], &ps.iInTray[3],   &ps.iInTray[4]};
    std::memcpy(out, f, sizeof f);
}

bool ReadCfgOptions(CfgOptions &o) {
    o = CfgOptions{};
    std::u16string folder = OwnFolder();
    if (folder.empty()) return false;
    const std::u16string file = folder + kCfgName;
    if (!InUse(file) || !Sound(file)) return false;
    LONG job = Int(kCustom, u"JobTypeOption", -1, file);
    o.jobTypeOption = job == -1 ? 0 : job;
    LONG length = Int(kCustom, u"SecurePrintPinMax", -1, file);
    o.idLength = length == -1 ? 10 : length;
    LONG v = Int(kDefaults, u"DEFAULTRequestBannerSheet", 1, file);
    o.bannerSheet = v == 0 || v == 1 ? v : 1;
    v = Int(kDefaults, u"DEFAULTDuplex", 1, file);
    o.duplex = v == 1 ? 0 : v == 2 ? 2 : 1;
    v = Int(kDefaults, u"DEFAULTStaple", 0, file);
    o.staple = v >= 0 && v <= 2 ? v : 0;
    if (o.staple == 2) o.staple = 1;
    v = Int(kDefaults, u"PCL_DEFAULTGraphicsMode", 1, file);
    o.graphicsMode = v == 0 || v == 1 ? v : 1;
    v = Int(kDefaults, u"PCL_DEFAULTTTFontOption", 2, file);
    o.ttOption = v >= 0 && v <= 2 ? v : 0;
    v = Int(kDefaults, u"PCL_DEFAULTAlwaysSendTTFontsToPrinter", 0, file);
    o.alwaysSendTT = v == 0 || v == 1 ? v : 0;
    o.accountingRequired = Int(kDefaults, u"AccountingRequired", 1, file);
    // The flag is best effort: ordinary users may not write the driver's
    // folder, and the file stays what the administrator made it.
    WritePrivateProfileStringW(kInstall, u"DefaultsHaveBeenApplied", u"1", file.c_str());
    return true;
}

bool SaveSystemConfig(const WCHAR *printerName, const PS_AREA &ps) {
    std::u16string key, value;
    if (!MonitorKey(printerName, key, value)) return false;
    PS_AREA copy = ps;
    LONG *f[kSystemConfigFields];
    SystemConfigFields(copy, f);
    uint32_t record[kSystemConfigFields];
    for (int i = 0; i < kSystemConfigFields; ++i) record[i] = static_cast<uint32_t>(*f[i]);
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &h, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExW(h, value.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE *>(record),
                             sizeof record) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

bool RestoreSystemConfig(const WCHAR *printerName, PS_AREA &ps) {
    std::u16string key, value;
    if (!MonitorKey(printerName, key, value)) return false;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    uint32_t record[kSystemConfigFields] = {};
    DWORD size = sizeof record, type = 0;
    LONG rc = RegQueryValueExW(h, value.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(record), &size);
    RegCloseKey(h);
    // A record of another size is not the one this driver stored.
    if (rc != ERROR_SUCCESS || type != REG_BINARY || size != sizeof record) return false;
    LONG *f[kSystemConfigFields];
    SystemConfigFields(ps, f);
    for (int i = 0; i < kSystemConfigFields; ++i) *f[i] = static_cast<LONG>(record[i]);
    return true;
}

namespace {

const char16_t kTrayConfiguration[] = u"TrayConfiguration";
// The configurations the list offers: trays 1 and 2 up to all six.
constexpr DWORD kTrayConfigurations = 6;

// The request and the three areas of its settings block; false when the
// block is not whole.
bool RequestAreas(LONG_PTR mcbArg, LONG_PTR requestArg, LONG_PTR settings, _UIREQUEST *&request, Areas &areas) {
    const auto *mcb = reinterpret_cast<const _MCB *>(mcbArg);
    request = reinterpret_cast<_UIREQUEST *>(requestArg);
    return mcb && request && request->hPrinter &&
           AreasOf(mcb, reinterpret_cast<void *>(settings), mcb->iCompleteDevmodeSize, areas);
}

// Where the trays fitted lie in the settings block.
DWORD TraysFittedOffset(const Areas &a) {
    return static_cast<DWORD>(reinterpret_cast<const BYTE *>(&a.ss->SysPaperTrayLSB) -
                              reinterpret_cast<const BYTE *>(a.dm));
}

}  // namespace

LONG ReadTrayConfiguration(LONG_PTR mcb, LONG_PTR requestArg, LONG_PTR settings) {
    _UIREQUEST *request = nullptr;
    Areas a;
    if (!RequestAreas(mcb, requestArg, settings, request, a)) return 1;
    DWORD value = 0, type = 0, needed = 0;
    if (GetPrinterDataW(request->hPrinter, kTrayConfiguration, &type, reinterpret_cast<BYTE *>(&value),
                        sizeof value, &needed) == ERROR_SUCCESS &&
        type == REG_DWORD && needed == sizeof value && value < kTrayConfigurations)
        a.ss->SysPaperTrayLSB = static_cast<LONG>(value);
    // The printer's settings as the request read them have them too: only
    // a sheet whose user changes them stores them.
    const DWORD at = TraysFittedOffset(a);
    if (at + sizeof(LONG) <= request->iCompleteSize)
        std::memcpy(request->lpCopy[0] + at, &a.ss->SysPaperTrayLSB, sizeof(LONG));
    return 1;
}

void StoreTrayConfiguration(LONG_PTR mcb, LONG_PTR requestArg, LONG_PTR settings, LONG_PTR) {
    _UIREQUEST *request = nullptr;
    Areas a;
    // Only where the printer's own settings are stored: a device sheet
    // that applied, for the printer's defaults, by someone who may; and
    // only when its user changed them, so that a sheet open meanwhile
    // keeps what another stored.
    if (!RequestAreas(mcb, requestArg, settings, request, a) || !request->fDeviceSheet || !request->iSheetResult ||
        !request->fBaseFromPrinter || !(request->fMode & DM_USER_DEFAULT) || request->fReadOnly ||
        reinterpret_cast<BYTE *>(a.dm) != request->lpResult)
        return;
    const DWORD at = TraysFittedOffset(a);
    const auto value = static_cast<DWORD>(a.ss->SysPaperTrayLSB);
    if (value >= kTrayConfigurations || !UserChangedSetting(request, at, sizeof value)) return;
    // Trays the printer's data has no room for keep the sheet from taking
    // its settings, as settings that cannot be saved do.
    const DWORD rc = SetPrinterDataW(request->hPrinter, kTrayConfiguration, REG_DWORD,
                                     reinterpret_cast<const BYTE *>(&value), sizeof value);
    if (rc == ERROR_SUCCESS)
        SettingStored(request, at, sizeof value);
    else
        request->dwStoreError = rc;
}

}  // namespace printerif
