// DocumentPropertiesW: the printer's interface library answers for its
// DEVMODE without a sheet (no PROPSHEETUI_INFO), as the spooler asks it.

#include <string>

#include "plat/base.h"
#include "plat/compstui.h"
#include "plat/module.h"
#include "plat/printui.h"
#include "plat/spooler.h"

extern "C" LONG DocumentPropertiesW(HWND, HANDLE printer, LPWSTR deviceName, DEVMODEW *out, DEVMODEW *in,
                                    DWORD mode) {
    if (!printer || !deviceName || !*deviceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    plat::spooler::PrinterDefinition def;
    if (!plat::spooler::GetPrinterDefinition(deviceName, def)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return -1;
    }
    if (def.config_file.empty()) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return -1;
    }
    std::u16string path = plat::PlatformPath(def.driver_folder);
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    HMODULE ui = LoadLibraryW((path + def.config_file).c_str());
    auto sheets = ui ? reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(ui, "DrvDocumentPropertySheets")) : nullptr;
    if (!sheets) {
        if (ui) FreeLibrary(ui);
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return -1;
    }
    // A prompt needs a sheet; this road answers without one.
    DOCUMENTPROPERTYHEADER h{sizeof h, 0, printer, deviceName, in, out, 0, mode & ~DM_PROMPT};
    if (out && mode != 0) {
        // The caller's buffer holds what the driver said its DEVMODE takes.
        DOCUMENTPROPERTYHEADER size = h;
        size.fMode = 0;
        size.pdmOut = nullptr;
        const LONG need = sheets(nullptr, reinterpret_cast<LPARAM>(&size));
        h.cbOut = need > 0 ? static_cast<DWORD>(need) : 0;
    }
    const LONG r = sheets(nullptr, reinterpret_cast<LPARAM>(&h));
    const DWORD error = GetLastError();
    FreeLibrary(ui);
    SetLastError(error);
    return r;
}
