// The user-mode printer-interface contract between the spooler (or an
// application) and a printer driver's interface library: the records of
// document and device property requests, DEVMODE conversion, print
// queries, printer events and driver upgrades.
#pragma once

#include "plat/devmode.h"
#include "plat/types.h"

// fMode bits beyond the four of plat/devmode.h.
constexpr DWORD DM_ADVANCED = 0x10;
constexpr DWORD DM_NOPERMISSION = 0x20;
constexpr DWORD DM_USER_DEFAULT = 0x40;

// The document properties a driver is asked for.
struct DOCUMENTPROPERTYHEADER {
    WORD cbSize;
    WORD Reserved;
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
    PDEVMODEW pdmIn;
    PDEVMODEW pdmOut;
    DWORD cbOut;        // bytes the caller's output buffer holds
    DWORD fMode;
};
using PDOCUMENTPROPERTYHEADER = DOCUMENTPROPERTYHEADER *;

constexpr WORD DPS_NOPERMISSION = 0x0001;

// The device (printer) properties a driver is asked for.
struct DEVICEPROPERTYHEADER {
    WORD cbSize;
    WORD Flags;         // DPS_NOPERMISSION
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
};
using PDEVICEPROPERTYHEADER = DEVICEPROPERTYHEADER *;

// A query whether a job with a DEVMODE can print on a printer.
struct DEVQUERYPRINT_INFO {
    WORD cbSize;
    WORD Level;
    HANDLE hPrinter;
    DEVMODEW *pDevMode;
    LPWSTR pszErrorStr;
    DWORD cchErrorStr;
    DWORD cchNeeded;
};
using PDEVQUERYPRINT_INFO = DEVQUERYPRINT_INFO *;

struct DRIVER_UPGRADE_INFO_1 {
    LPWSTR pPrinterName;
    LPWSTR pOldDriverDirectory;
};
using PDRIVER_UPGRADE_INFO_1 = DRIVER_UPGRADE_INFO_1 *;

// DrvConvertDevMode modes.
constexpr DWORD CDM_CONVERT = 0x01;
constexpr DWORD CDM_CONVERT351 = 0x02;
constexpr DWORD CDM_DRIVER_DEFAULT = 0x04;

// DrvPrinterEvent events that a driver acts on.
constexpr INT PRINTER_EVENT_INITIALIZE = 3;
constexpr INT PRINTER_EVENT_CACHE_REFRESH = 5;
