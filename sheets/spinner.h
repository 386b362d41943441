// The spinner window class ("_Spinner"): its messages, for the spin-edit
// control types that drive it.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

namespace uicore {

constexpr UINT SPM_SETVALUERANGE = WM_USER + 0;   // wParam value, lParam 0 or {min, max} (16 bits each)
constexpr UINT SPM_GETRANGE = WM_USER + 1;        // max << 16 | min
constexpr UINT SPM_GETVALUE = WM_USER + 2;
constexpr UINT SPM_SETVALUE = WM_USER + 4;        // wParam value, lParam non-zero: write the buddy
constexpr UINT SPM_GETDECIMALS = WM_USER + 5;
constexpr UINT SPM_GETDEFERRED = WM_USER + 6;
constexpr UINT SPM_SETDEFERRED = WM_USER + 7;
constexpr UINT SPM_GETSHOWN = WM_USER + 8;
constexpr UINT SPM_SETSHOWN = WM_USER + 9;
constexpr UINT SPM_SETDECIMALS = WM_USER + 10;    // lParam non-zero: rewrite the buddy
constexpr UINT SPM_GETNUMERICEDIT = WM_USER + 11;
constexpr UINT SPM_GETPARTNER = WM_USER + 12;
constexpr UINT SPM_GETSTEP = WM_USER + 13;
constexpr UINT SPM_SETSTEP = WM_USER + 14;
constexpr UINT SPM_SETRANGE = WM_USER + 15;       // wParam min, lParam max
constexpr UINT SPM_GETMIN = WM_USER + 16;
constexpr UINT SPM_GETMAX = WM_USER + 17;

BOOL SpinnerClassInit(HINSTANCE instance, LPCWSTR baseName);
void SpinnerClassTerm(HINSTANCE instance, LPCWSTR baseName);
// Whether a window is one of the UI core's spinners.
bool IsSpinner(HWND window);

}  // namespace uicore
