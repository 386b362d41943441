// What the common property-sheet UI stand-in recorded of its last sheet
// session, for tests: `ComPropSheetLastSession` (exported by name) gives
// it.  The pages the driver hands back are shown in a property sheet; the
// session ends with the result the driver set, else OK when the sheet
// applied, "cancel" otherwise.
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
    LONG sheetResult;           // what the sheet of the pages returned (0 when none was shown)
};

using PFNCOMPROPSHEETLASTSESSION = const COMPROPSHEET_SESSION *(*)();
