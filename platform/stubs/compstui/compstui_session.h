// What the common property-sheet UI stand-in recorded of its last sheet
// session, for tests: `ComPropSheetLastSession` (exported by name) gives
// it.  Pages are collected but not shown; the session ends with the
// result the driver set, or "cancel" when it set none.
#pragma once

#include "plat/compstui.h"
#include "plat/types.h"

struct COMPROPSHEET_SESSION {
    LONG initResult;            // the sheet function's answer at init
    DWORD pagesAdded;           // CPSFUNC_ADD_HPROPSHEETPAGE calls
    LPARAM lastPage;
    DWORD resultsSet;           // CPSFUNC_SET_RESULT calls
    LPARAM lastResult;
    WORD headerFlags;           // from the info header
    WCHAR title[260];
    HINSTANCE headerInstance;
    ULONG_PTR iconId;
    DWORD reasons[8];           // reasons of the calls, in order
    DWORD reasonCount;
    ULONG_PTR infoResult;       // the info's Result after the set-result call
};

using PFNCOMPROPSHEETLASTSESSION = const COMPROPSHEET_SESSION *(*)();
