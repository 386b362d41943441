// The common property-sheet UI stand-in: runs one sheet session of a
// driver's sheet function (init, header, pages, result, destroy) as the
// system library does for the spooler and applications, and shows the
// pages the driver handed back in a property sheet.
#include <cstring>
#include <string>
#include <vector>

#include "compstui_session.h"
#include "plat/base.h"
#include "plat/compstui.h"
#include "plat/controls.h"

namespace {

COMPROPSHEET_SESSION g_last;

struct Session {
    COMPROPSHEET_SESSION log{};
    std::vector<HPROPSHEETPAGE> pages;
};

LONG_PTR Callback(HANDLE h, UINT function, LPARAM lParam1, LPARAM lParam2) {
    auto s = static_cast<Session *>(h);
    if (!s)
        return 0;
    switch (function) {
    case CPSFUNC_ADD_HPROPSHEETPAGE:
        if (!lParam1)
            return 0;
        s->log.lastPage = lParam1;
        s->pages.push_back(reinterpret_cast<HPROPSHEETPAGE>(lParam1));
        return ++s->log.pagesAdded;
    case CPSFUNC_SET_RESULT:
        ++s->log.resultsSet;
        s->log.lastResult = lParam2;
        return 1;
    default:
        return 0;
    }
}

LONG Call(Session &s, PFNPROPSHEETUI pfn, PROPSHEETUI_INFO &info, WORD reason, LPARAM lParam) {
    info.Reason = reason;
    if (s.log.reasonCount < 8)
        s.log.reasons[s.log.reasonCount++] = reason;
    return pfn(&info, lParam);
}

}  // namespace

PLAT_EXPORT LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI pfn, LPARAM lParam, LPDWORD pResult) {
    if (pResult)
        *pResult = static_cast<DWORD>(CPSUI_CANCEL);
    if (!pfn) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Session s;
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = 0x100;
    info.hComPropSheet = &s;
    info.pfnComPropSheet = &Callback;
    info.lParamInit = lParam;

    s.log.initResult = Call(s, pfn, info, PROPSHEETUI_REASON_INIT, lParam);
    if (s.log.initResult <= 0) {
        Call(s, pfn, info, PROPSHEETUI_REASON_DESTROY, 0);
        g_last = s.log;
        return s.log.initResult ? s.log.initResult : -1;
    }

    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof header;
    header.hWndParent = owner;
    if (Call(s, pfn, info, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header)) > 0) {
        s.log.headerFlags = header.Flags;
        if (header.pTitle)
            plat::wcopy(s.log.title, 260, header.pTitle);
        s.log.headerInstance = header.hInst;
        s.log.iconId = header.IconID;
    }

    // The pages are shown in one sheet, titled as the header asks.
    INT_PTR shown = 0;
    if (!s.pages.empty()) {
        std::u16string caption(s.log.title);
        PROPSHEETHEADERW sheet{};
        sheet.dwSize = sizeof sheet;
        sheet.dwFlags = ((header.Flags & PSUIHDRF_NOAPPLYNOW) ? PSH_NOAPPLYNOW : 0) |
                        ((header.Flags & PSUIHDRF_PROPTITLE) ? PSH_PROPTITLE : 0);
        sheet.hwndParent = owner;
        sheet.hInstance = header.hInst;
        sheet.pszCaption = caption.c_str();
        sheet.nPages = static_cast<UINT>(s.pages.size());
        sheet.phpage = s.pages.data();
        shown = PropertySheetW(&sheet);
        s.log.sheetResult = static_cast<LONG>(shown);
    }
    // The session ends with the result the driver set, else with what
    // the sheet's buttons said.
    LRESULT result = s.log.resultsSet ? s.log.lastResult : shown == 1 ? CPSUI_OK : CPSUI_CANCEL;
    SETRESULT_INFO set{};
    set.cbSize = sizeof set;
    set.hSetResult = &s;
    set.Result = result;
    Call(s, pfn, info, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&set));
    s.log.infoResult = info.Result;
    Call(s, pfn, info, PROPSHEETUI_REASON_DESTROY, result == CPSUI_OK);
    g_last = s.log;
    if (pResult)
        *pResult = static_cast<DWORD>(result);
    return 1;
}

PLAT_EXPORT const COMPROPSHEET_SESSION *ComPropSheetLastSession() { return &g_last; }
