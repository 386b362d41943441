// The common property-sheet UI: the system library ("COMPSTUI.DLL") that
// hosts a driver's property pages for the spooler and applications.  The
// host calls the driver's sheet function with a PROPSHEETUI_INFO for each
// step (init, header, result, destroy); during init the driver hands its
// pages back through the info's pfnComPropSheet callback.
#pragma once

#include "plat/types.h"

// Reasons of the calls a host makes to a sheet function.
constexpr WORD PROPSHEETUI_REASON_INIT = 0;
constexpr WORD PROPSHEETUI_REASON_GET_INFO_HEADER = 1;
constexpr WORD PROPSHEETUI_REASON_DESTROY = 2;
constexpr WORD PROPSHEETUI_REASON_SET_RESULT = 3;

// Functions of the host's callback.
constexpr UINT CPSFUNC_ADD_HPROPSHEETPAGE = 1;   // lParam1: the page handle
constexpr UINT CPSFUNC_SET_RESULT = 9;           // lParam2: the result

// Header flags.
constexpr WORD PSUIHDRF_NOAPPLYNOW = 0x0002;
constexpr WORD PSUIHDRF_PROPTITLE = 0x0004;

// Results of a sheet session.
constexpr LONG CPSUI_CANCEL = 0;
constexpr LONG CPSUI_OK = 1;

using PFNCOMPROPSHEET = LONG_PTR (*)(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2);

struct PROPSHEETUI_INFO {
    WORD cbSize;
    WORD Version;
    WORD Flags;
    WORD Reason;
    HANDLE hComPropSheet;
    PFNCOMPROPSHEET pfnComPropSheet;
    LPARAM lParamInit;
    ULONG_PTR UserData;
    ULONG_PTR Result;
};
using PPROPSHEETUI_INFO = PROPSHEETUI_INFO *;

using PFNPROPSHEETUI = LONG (*)(PROPSHEETUI_INFO *info, LPARAM lParam);

struct PROPSHEETUI_INFO_HEADER {
    WORD cbSize;
    WORD Flags;
    LPCWSTR pTitle;
    HWND hWndParent;
    HINSTANCE hInst;
    ULONG_PTR IconID;
};
using PPROPSHEETUI_INFO_HEADER = PROPSHEETUI_INFO_HEADER *;

struct SETRESULT_INFO {
    WORD cbSize;
    WORD wReserved;
    HANDLE hSetResult;
    LRESULT Result;
};
using PSETRESULT_INFO = SETRESULT_INFO *;

// The host's entry, exported by name from the common UI library: runs one
// sheet session of `pfn` with `lParam` (init, header, pages, result,
// destroy).  *pResult gets CPSUI_OK or CPSUI_CANCEL.  Returns a value > 0
// when the session ran, <= 0 when the sheet function failed at init.
using PFNCOMMONPROPERTYSHEETUIW = LONG (*)(HWND hWndOwner, PFNPROPSHEETUI pfn, LPARAM lParam, LPDWORD pResult);
