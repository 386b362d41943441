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

// ---------------------------------------------------------------------------
// Document events: GDI calls the library's DrvDocumentEvent around the
// steps of a print job on a printer or information DC,
//     int DrvDocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cjIn,
//                          PVOID pvIn, ULONG cjOut, PVOID pvOut);
// in the process that prints, on the printing thread.
constexpr int DOCUMENTEVENT_CREATEDCPRE = 1;   // hdc NULL; in DOCEVENT_CREATEDCPRE, out DEVMODEW * to use
constexpr int DOCUMENTEVENT_CREATEDCPOST = 2;  // in DEVMODEW * (the DC's); hdc NULL when creation failed
constexpr int DOCUMENTEVENT_RESETDCPRE = 3;    // in DEVMODEW * (the new one), out DEVMODEW * to use
constexpr int DOCUMENTEVENT_RESETDCPOST = 4;   // in DEVMODEW *
constexpr int DOCUMENTEVENT_STARTDOC = 5;      // in DOCEVENT_STARTDOC: the DOCINFOW may be changed
constexpr int DOCUMENTEVENT_STARTPAGE = 6;
constexpr int DOCUMENTEVENT_ENDPAGE = 7;
constexpr int DOCUMENTEVENT_ENDDOC = 8;
constexpr int DOCUMENTEVENT_ABORTDOC = 9;
constexpr int DOCUMENTEVENT_DELETEDC = 10;
constexpr int DOCUMENTEVENT_ESCAPE = 11;       // in DOCEVENT_ESCAPE, out the escape's output
constexpr int DOCUMENTEVENT_ENDDOCPOST = 12;   // the job's output is complete on disk
constexpr int DOCUMENTEVENT_STARTDOCPOST = 13; // in DWORD: the job id

// Answers.
constexpr int DOCUMENTEVENT_SUCCESS = 1;
constexpr int DOCUMENTEVENT_UNSUPPORTED = 0;
constexpr int DOCUMENTEVENT_FAILURE = -1;

struct DOCINFOW;

// Pointers keep the machine's size: an input of three pointers is larger
// than 11 bytes, one pointer is at least 4.
struct DOCEVENT_CREATEDCPRE {
    LPWSTR pszDriver;
    LPWSTR pszDevice;
    DEVMODEW *pdm;
    BOOL bIC;
};

// The document's DOCINFOW, which the library may change: a new
// lpszOutput (a string the library keeps alive until the DC is deleted)
// makes GDI start the job into that file.
struct DOCEVENT_STARTDOC {
    DOCINFOW *pdi;
};

struct DOCEVENT_ESCAPE {
    int iEscape;
    int cjInput;
    const void *pvInData;
};

using PFN_DrvDocumentEvent = int (*)(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut,
                                     PVOID pvOut);
