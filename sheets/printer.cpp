// The spooler calls of the UI core.
#include <cstring>

#include "plat/spooler.h"
#include "uicore.h"

namespace uicore {

namespace {
// A printer's record with its strings and DEVMODE stays well below this.
constexpr DWORD kMaxPrinterInfo = 1 << 20;
}  // namespace

HANDLE OpenPrinterByName(LPCWSTR name, DWORD access) {
    if (!name || !*name)
        return nullptr;
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    if (!OpenPrinterW(name, &printer, access ? &defaults : nullptr))
        return nullptr;
    return printer;
}

void ClosePrinterHandle(HANDLE printer) {
    if (printer)
        ClosePrinter(printer);
}

BYTE *ReadPrinterInfoDevmode(HANDLE printer, DWORD *size) {
    *size = 0;
    if (!printer)
        return nullptr;
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W) || needed > kMaxPrinterInfo)
        return nullptr;
    auto buffer = static_cast<BYTE *>(MemAlloc(needed));
    if (!buffer)
        return nullptr;
    BYTE *copy = nullptr;
    DWORD got = 0;
    if (GetPrinterW(printer, 2, buffer, needed, &got)) {
        auto info = reinterpret_cast<const PRINTER_INFO_2W *>(buffer);
        auto dm = reinterpret_cast<const BYTE *>(info->pDevMode);
        // The DEVMODE must lie in the record; its declared size is cut to
        // what the record holds behind it.
        if (dm && dm >= buffer && dm < buffer + needed) {
            DWORD room = static_cast<DWORD>(buffer + needed - dm);
            DWORD declared = room >= 72 ? DeclaredSize(reinterpret_cast<const DEVMODEW *>(dm)) : room;
            DWORD n = declared < room ? declared : room;
            copy = static_cast<BYTE *>(MemAlloc(n ? n : 1));
            if (copy) {
                std::memcpy(copy, dm, n);
                *size = n;
            }
        }
    }
    MemFree(buffer);
    return copy;
}

}  // namespace uicore
