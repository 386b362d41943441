// The add-on page helper.
#include "addonpage.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "plat/base.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/memory.h"
#include "plat/module.h"
#include "plat/resource.h"

namespace {

// PageStateOf reads this property, CreateDialogPageData copies it onto a dialog and
// DestroyPageData takes it off again, so the three must keep using one name, and it must match the
// one set on the parent window.
constexpr WCHAR kPageStateProp[] = u"TV_UI_PS";
// AddOnPageProc hands these two messages to the UI core's NotifyPageWindow and returns its answer,
// without consulting the handler table.
constexpr UINT kUiPageMessage1 = 4591, kUiPageMessage2 = 4592;
constexpr DWORD kDmUserDefault = 0x40;
constexpr UINT IDS_HELP_FILE = 700;

// A non-null result holds a lock that the caller must release with Unlock. A null window, or one
// without the property, gives null and leaves nothing to release, which is why callers test the
// result first.
_ADDONPAGE *Lock(HWND window) {
    HANDLE h = window ? GetPropW(window, AddOnPropertyName()) : nullptr;
    return h ? static_cast<_ADDONPAGE *>(GlobalLock(h)) : nullptr;
}
void Unlock(HWND window) {
    if (HANDLE h = GetPropW(window, AddOnPropertyName())) GlobalUnlock(h);
}

// The UI core's page state that a window's property holds (a global
// handle), or null.
_PAGESTATE *PageStateOf(HWND window) {
    HANDLE h = window ? GetPropW(window, kPageStateProp) : nullptr;
    auto *state = h ? static_cast<_PAGESTATE *>(GlobalLock(h)) : nullptr;
    if (h) GlobalUnlock(h);
    return state && state->dwMagic == PAGESTATE_MAGIC ? state : nullptr;
}

_PAGESTATE *ParentPageState(HWND window) { return window ? PageStateOf(GetParent(window)) : nullptr; }

// The table is reached through pMCB, so this gives null until the creating function has stored
// that field. Callers also test the entry they need before calling it.
const _UI_FUNC_TABLE *UiTable(const _ADDONPAGE *p) {
    return p && p->pMCB ? p->pMCB->lpUIFuncTable : nullptr;
}

// Builds the record, stores its handle under the add-on's property and
// answers it locked.
_ADDONPAGE *NewPage(HWND window, DWORD dataSize, HINSTANCE instance, HINSTANCE resource) {
    // The cap of 1 MiB keeps the size sum below far from wrapping round.
    if (dataSize > (1u << 20)) return nullptr;
    // Fixed memory does not move, so pointers into the record stay usable after Unlock until
    // DestroyPageData frees it. Zero filling matters too: fields that a creating function leaves
    // alone, such as fDialog for a property page, read as null or FALSE.
    HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, offsetof(_ADDONPAGE, data) + dataSize + 16);
    if (!h) return nullptr;
    auto *p = static_cast<_ADDONPAGE *>(GlobalLock(h));
    // The property is the route by which later calls find the record. If it cannot be set, the
    // block is freed here, so a null answer leaves the caller nothing to clean up.
    if (!p || !SetPropW(window, AddOnPropertyName(), h)) {
        if (p) GlobalUnlock(h);
        GlobalFree(h);
        return nullptr;
    }
    p->header.dwMagic = ADDONPAGE_RECORD_TYPE;
    p->header.dwHeaderSize = ADDONPAGE_HEADER_SIZE;
    p->header.cbSettings = 0;
    p->header.hModule = instance;
    p->header.hResource = resource;
    return p;
}

// An event with no row, or a row with a null function, answers 0, so an add-on lists just the
// events it cares about.
LRESULT Call(const _ADDONPAGEHANDLER *h, HWND window, WPARAM a = 0, LPARAM b = 0, LPARAM c = 0) {
    return h && h->pfnHandler ? h->pfnHandler(window, a, b, c) : 0;
}

// The help file (the add-on's, else the language library's); empty when
// there is none.
std::u16string HelpFile(HWND window) {
    WCHAR buf[260] = {};
    if (AddOnHelpFile(window, buf, 260) || GetPageHelpFile(window, buf, 260)) return buf;
    return u"";
}

}  // namespace

// The first row with the event wins, so a second row for the same event is not reached. A null
// table or zero rows gives null.
const _ADDONPAGEHANDLER *FindPageHandler(DWORD event, DWORD rows, const _ADDONPAGEHANDLER *table) {
    for (DWORD i = 0; table && i < rows; ++i)
        if (table[i].iEvent == event) return &table[i];
    return nullptr;
}

LRESULT AddOnPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD rows,
                      const _ADDONPAGEHANDLER *table) {
    if (!table || rows == 0) return 0;
    auto handler = [&](DWORD event) { return FindPageHandler(event, rows, table); };
    LRESULT result = 0;
    switch (message) {
    case kUiPageMessage1:
    case kUiPageMessage2: {
        _ADDONPAGE *p = Lock(window);
        const _UI_FUNC_TABLE *ui = UiTable(p);
        // The lock can go before the call, because the function table hangs off the _MCB and not
        // off the page's record.
        if (p) Unlock(window);
        if (ui && ui->NotifyPageWindow) result = ui->NotifyPageWindow(window, message, lParam);
        break;
    }
    case WM_INITDIALOG:
        return Call(handler(ADDON_PAGE_INIT), window, wParam, lParam);
    case WM_DRAWITEM:
        return Call(handler(ADDON_PAGE_DRAWITEM), window, wParam, lParam);
    case WM_MEASUREITEM:
        return Call(handler(ADDON_PAGE_MEASUREITEM), window, wParam, lParam);
    case WM_PAINT:
        return Call(handler(ADDON_PAGE_PAINT), window);
    case WM_ERASEBKGND:
        return Call(handler(ADDON_PAGE_ERASEBKGND), window, wParam);
    case WM_COMMAND:
        HidePageTip(window);
        // The parts of wParam are split so that the handler gets the control id first and the
        // notification code last. For example, wParam 0x00010064 arrives as id 100 and
        // notification 1.
        return Call(handler(ADDON_PAGE_COMMAND), window, LOWORD(wParam), lParam, HIWORD(wParam));
    case WM_NOTIFY: {
        HidePageTip(window);
        const auto *nm = reinterpret_cast<const NMHDR *>(lParam);
        if (!nm) break;
        const LPARAM psnParam = reinterpret_cast<const PSHNOTIFY *>(nm)->lParam;
        HWND sheet = nm->hwndFrom;
        switch (nm->code) {
        case PSN_SETACTIVE:
            // The page is marked active before the add-on's handler runs, so the handler finds the
            // record and the tip window already switched on.
            SetPageActive(window, TRUE);
            if (auto h = handler(ADDON_PAGE_SETACTIVE)) Call(h, window, reinterpret_cast<WPARAM>(sheet));
            return 1;
        case PSN_KILLACTIVE:
            // Losing the page also runs the query-cancel step below, so one KILLACTIVE handler
            // answers both. A cancel query skips this line and leaves the page marked active.
            SetPageActive(window, FALSE);
            [[fallthrough]];
        case PSN_QUERYCANCEL:
            // The handler's sense is turned round for the sheet: non-zero from the handler stores
            // 0, which lets the page go, and 0 stores 1, which holds it. The sheet reads the
            // answer from DWLP_MSGRESULT, while the return value 1 just says that the notification
            // was handled.
            if (auto h = handler(ADDON_PAGE_KILLACTIVE))
                SetWindowLongPtrW(window, DWLP_MSGRESULT, Call(h, window, reinterpret_cast<WPARAM>(sheet)) ? 0 : 1);
            return 1;
        case PSN_APPLY:
            // A handler that answers 0 gives PSNRET_INVALID_NOCHANGEPAGE, which keeps the sheet
            // open on this page. Without a handler the message result is not written.
            if (auto h = handler(ADDON_PAGE_APPLY))
                SetWindowLongPtrW(window, DWLP_MSGRESULT,
                                  Call(h, window, reinterpret_cast<WPARAM>(sheet), psnParam)
                                      ? PSNRET_NOERROR
                                      : PSNRET_INVALID_NOCHANGEPAGE);
            return 1;
        case PSN_RESET:
            if (auto h = handler(ADDON_PAGE_RESET)) Call(h, window, reinterpret_cast<WPARAM>(sheet), psnParam);
            return 1;
        case PSN_HELP: {
            // The sheet's Help button belongs to no control, so control 0 is looked up, which
            // picks the context in the help table's first row.
            std::u16string file = HelpFile(window);
            if (!file.empty())
                WinHelpW(sheet, file.c_str(), HELP_CONTEXT, GetHelpContextId(AddOnHelpTable(window), 0));
            return 1;
        }
        default:
            break;
        }
        break;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: {
        HidePageTip(window);
        std::u16string file = HelpFile(window);
        const _HELPPAIR *help = AddOnHelpTable(window);
        // Without a help file or table there is nothing to show, yet the message still counts as
        // handled.
        if (file.empty() || !help) return 1;
        if (message == WM_HELP) {
            const auto *info = reinterpret_cast<const HELPINFO *>(lParam);
            if (info)
                WinHelpW(static_cast<HWND>(info->hItemHandle), file.c_str(), HELP_WM_HELP,
                         reinterpret_cast<ULONG_PTR>(help));
        } else {
            WinHelpW(reinterpret_cast<HWND>(wParam), file.c_str(), HELP_CONTEXTMENU,
                     reinterpret_cast<ULONG_PTR>(help));
        }
        return 1;
    }
    case WM_KEYDOWN: {
        HidePageTip(window);
        if (wParam != VK_F1) break;
        HWND focus = GetFocus();
        // Help follows the control that has the focus. With no focus window, id 0 selects the
        // table's first context; a context of 0, as a null table gives, opens nothing.
        const DWORD context = GetHelpContextId(AddOnHelpTable(window), focus ? GetDlgCtrlID(focus) : 0);
        std::u16string file = HelpFile(window);
        if (context && !file.empty()) WinHelpW(window, file.c_str(), HELP_CONTEXT, context);
        return 1;
    }
    case WM_DESTROY:
        // The handler must run before DestroyPageData, since it still reads the add-on's data in
        // the record that the next call frees.
        result = Call(handler(ADDON_PAGE_DESTROY), window);
        DestroyPageData(window);
        return result;
    default:
        break;
    }
    return result;
}

// Runs at WM_INITDIALOG. The request and tab come from the page entry in the sheet page's lParam,
// and without them no record is made. The returned pointer is the add-on's data area inside the
// record, which DestroyPageData frees, so the caller must not free it.
void *CreatePageData(HWND window, DWORD dataSize, HINSTANCE instance, HINSTANCE resource, LPARAM page) {
    const auto *psp = reinterpret_cast<const PROPSHEETPAGEW *>(page);
    auto *entry = psp ? reinterpret_cast<_PAGEENTRY *>(psp->lParam) : nullptr;
    if (!entry || !entry->pRequest || !entry->pTab) return nullptr;
    _UIREQUEST *req = entry->pRequest;
    // With no resource module given, the language library supplies the dialog template whose font
    // is read below.
    if (!resource && req->lpMCB) resource = req->lpMCB->hLangRes;
    _ADDONPAGE *p = NewPage(window, dataSize, instance, resource);
    if (!p) return nullptr;
    // The result can be ignored, because ReadDialogFont fills in both the size and the face even
    // when it answers FALSE.
    ReadDialogFont(resource, entry->pTab->idDialog, &p->header.iFontPoints, p->header.szFontFace);
    // This must come before UiTable, which finds the UI core's functions through pMCB.
    p->pMCB = req->lpMCB;
    if (const _UI_FUNC_TABLE *ui = UiTable(p)) {
        if (ui->NotifyPageWindow) ui->NotifyPageWindow(window, WM_INITDIALOG, 0);
        // The tip window is given the record's property handle, so the record must already be
        // stored on the window by this point.
        if (ui->CreateTipWindow)
            p->header.hwndTip = ui->CreateTipWindow(instance, window, reinterpret_cast<LPARAM>(
                                                                          GetPropW(window, AddOnPropertyName())));
    }
    p->header.pRequest = req;
    p->header.pEntry = entry;
    p->header.hwndOwner = GetParent(window);
    p->header.pActiveTab = entry->pTab;
    p->pRecord = reinterpret_cast<BYTE *>(const_cast<_TAB *>(entry->pTab));
    p->pSettings = req->lpCurrent;
    p->hwndPage = window;
    // The page holds the request as the sheet's own pages do: a sheet
    // whose only page opened is this one ends the request when it closes.
    ++req->cOpenPages;
    return p->data;
}

// The modal counterpart of CreatePageData: the request comes from the parent window's page state
// instead of a sheet page. It neither creates a tip window nor counts the dialog in cOpenPages,
// and DestroyPageData relies on fDialog to skip the matching release.
void *CreateDialogPageData(HWND window, DWORD dataSize, HINSTANCE instance, HINSTANCE resource,
                           const void *parameter) {
    HWND parent = GetParent(window);
    _PAGESTATE *state = PageStateOf(parent);
    if (!state || !state->pRequest || !parameter) return nullptr;
    // Copying the handle lets a further dialog opened from this one find the same page state on
    // its own parent. It is a shared handle, so it is later removed from the window but not freed.
    SetPropW(window, kPageStateProp, GetPropW(parent, kPageStateProp));
    _UIREQUEST *req = state->pRequest;
    if (!resource && req->lpMCB) resource = req->lpMCB->hLangRes;
    _ADDONPAGE *p = NewPage(window, dataSize, instance, resource);
    if (!p) {
        RemovePropW(window, kPageStateProp);
        return nullptr;
    }
    // The tab record starts straight after the parameter's leading DEPPROG, so the pointer is
    // moved on by that size.
    const auto *tab = reinterpret_cast<const _TAB *>(static_cast<const BYTE *>(parameter) + sizeof(DEPPROG));
    ReadDialogFont(resource, tab->idDialog, &p->header.iFontPoints, p->header.szFontFace);
    p->header.pRequest = req;
    p->header.hwndOwner = window;
    p->header.pActiveTab = tab;
    p->pMCB = req->lpMCB;
    p->pSettings = PageStateCurrent(state);
    p->pRecord = reinterpret_cast<BYTE *>(const_cast<_TAB *>(tab));
    p->hwndPage = window;
    p->fDialog = TRUE;
    return p->data;
}

// Pair this with UnlockPageData, passing the pointer received here; a null pointer makes that call
// do nothing, matching the lock that was not taken.
void *LockPageData(HWND window) {
    _ADDONPAGE *p = Lock(window);
    return p ? p->data : nullptr;
}

void UnlockPageData(HWND window, void *data) {
    if (data) Unlock(window);
}

// Steps back from the data area to the start of its record. This holds just for the exact pointer
// that a creating function or LockPageData returned, not for an address further inside the data.
_ADDONPAGE *PageOfData(void *data) {
    return data ? reinterpret_cast<_ADDONPAGE *>(static_cast<BYTE *>(data) - offsetof(_ADDONPAGE, data)) : nullptr;
}
_MCB *PageMCB(void *data) { return data ? PageOfData(data)->pMCB : nullptr; }
BYTE *PageSettingsBlock(void *data) { return data ? PageOfData(data)->pSettings : nullptr; }
BOOL PageReadOnly(void *data) {
    _ADDONPAGE *p = PageOfData(data);
    return p && p->header.pRequest && p->header.pRequest->fReadOnly;
}

// The name lies inside the request, so the pointer is good for as long as the request lives.
const WCHAR *PageDeviceName(void *data) {
    _ADDONPAGE *p = PageOfData(data);
    return p && p->header.pRequest ? p->header.pRequest->szDeviceName : nullptr;
}

// A second call finds no property and returns, so the record is freed and the request released
// once.
void DestroyPageData(HWND window) {
    HANDLE h = GetPropW(window, AddOnPropertyName());
    if (!h) return;
    _UIREQUEST *held = nullptr;
    if (auto *p = static_cast<_ADDONPAGE *>(GlobalLock(h))) {
        if (p->header.hwndTip && IsWindow(p->header.hwndTip)) DestroyWindow(p->header.hwndTip);
        const BOOL dialog = p->fDialog;
        // The request pointer is copied out because the record is gone by the time the page count
        // is lowered. With two pages open the count goes from 2 to 1 and the request stays; the
        // second close brings it to 0 and calls pfnFinish.
        if (!dialog) held = p->header.pRequest;
        GlobalUnlock(h);
        if (dialog) RemovePropW(window, kPageStateProp);
    }
    RemovePropW(window, AddOnPropertyName());
    GlobalFree(h);
    // The last page of a sheet to close ends its request, as the UI core
    // ends it when its own last page closes.
    if (held && held->pfnFinish && held->pfnComPropSheet && --held->cOpenPages == 0) held->pfnFinish(held, 0, 1);
}

void HidePageTip(HWND window) {
    _ADDONPAGE *p = Lock(window);
    if (!p) return;
    if (p->header.hwndTip && IsWindowVisible(p->header.hwndTip)) ShowWindow(p->header.hwndTip, SW_HIDE);
    Unlock(window);
}

void SetPageActive(HWND window, BOOL on) {
    _ADDONPAGE *p = Lock(window);
    if (!p) return;
    p->header.hwndActive = on ? window : nullptr;
    if (p->header.hwndTip) EnableWindow(p->header.hwndTip, on);
    Unlock(window);
}

// The table ends at a row whose idItem is 0. Control 0, or an id that is not listed, falls back to
// the first row. With rows {10, 100}, {11, 101}, {0, 0}, control 11 gives 101, while controls 99
// and 0 both give 100.
DWORD GetHelpContextId(const _HELPPAIR *table, DWORD control) {
    if (!table) return 0;
    if (control)
        for (const _HELPPAIR *h = table; h->idItem; ++h)
            if (h->idItem == control) return h->idContext;
    return table->idContext;
}

BOOL ShowControlHelp(HWND window, DWORD control) {
    const DWORD context = GetHelpContextId(AddOnHelpTable(window), control);
    std::u16string file = HelpFile(window);
    if (!context || file.empty()) return FALSE;
    return WinHelpW(window, file.c_str(), HELP_CONTEXT, context);
}

// The file name is a string in the language library, at most 20 characters long, and the file is
// looked for in that library's own folder. A missing library or string gives FALSE with the buffer
// untouched.
BOOL GetPageHelpFile(HWND window, WCHAR *buffer, DWORD size) {
    _ADDONPAGE *p = Lock(window);
    HMODULE lang = p && p->pMCB ? p->pMCB->hLangRes : nullptr;
    if (p) Unlock(window);
    WCHAR name[21] = {};
    if (!lang || LoadStringW(lang, IDS_HELP_FILE, name, 21) <= 0) return FALSE;
    return FileBesideModule(lang, name, buffer, size);
}

BOOL FileBesideModule(HMODULE module, const WCHAR *name, WCHAR *buffer, DWORD size) {
    WCHAR path[260] = {};
    const DWORD n = module && buffer && size ? GetModuleFileNameW(module, path, 260) : 0;
    if (n == 0) return FALSE;
    std::u16string file(path, n);
    // Keeps the folder with its backslash and puts the name after it. A path without a backslash
    // makes find_last_of return npos, which plus 1 is 0, leaving the bare name.
    file = file.substr(0, file.find_last_of(u'\\') + 1) + name;
    // Equality fails as well, to leave room for the ending zero: "C:\drv\a.hlp" has 12 characters
    // and needs a size of at least 13.
    if (file.size() >= std::min<DWORD>(size, 260)) return FALSE;
    plat::wcopy(buffer, size, file.c_str());
    return TRUE;
}

void SetPageChanged(HWND window, BOOL changed) {
    SendMessageW(GetParent(window), changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(window), 0);
}

// A page state on the parent window takes precedence and is read afresh on each call. The pointer
// stored when the record was made serves when the parent has none.
BYTE *GetPageSettings(void *data) {
    _ADDONPAGE *p = PageOfData(data);
    if (!p) return nullptr;
    if (_PAGESTATE *state = ParentPageState(p->hwndPage)) return PageStateCurrent(state);
    return p->pSettings;
}

// The outputs point straight into the live settings block, so writing through them changes the
// page's settings. They may be null one by one. Null data clears them, but a missing block or an
// add-on that is not listed leaves them as the caller set them.
void GetAddOnSettings(const _ADDONDESC *descriptor, void *data, BYTE **dm, BYTE **ps, BYTE **ss) {
    if (!data) {
        for (BYTE **out : {dm, ps, ss})
            if (out) *out = nullptr;
        return;
    }
    BYTE *base = GetPageSettings(data);
    const _MCB *mcb = PageMCB(data);
    if (!base || !mcb || !descriptor) return;
    const _ADDONREC *recs = MCBAddOns(mcb);
    for (DWORD i = 0; i < mcb->iNumberOfAddOns; ++i) {
        // Matched by id and not by descriptor address; records without a descriptor are passed
        // over.
        if (!recs[i].lpAddOnDesc || recs[i].lpAddOnDesc->iAddOnId != descriptor->iAddOnId) continue;
        if (dm) *dm = base + recs[i].iOffsetDM;
        if (ps) *ps = base + recs[i].iOffsetPS;
        if (ss) *ss = base + recs[i].iOffsetSS;
        return;
    }
}

void ApplyAddOnSettings(void *data) {
    _ADDONPAGE *p = PageOfData(data);
    // A window whose parent carries a page state stops here, leaving the request's results
    // untouched.
    if (!p || ParentPageState(p->hwndPage)) return;
    _UIREQUEST *req = p->header.pRequest;
    if (!req) return;
    if (req->fBaseFromPrinter && (req->fMode & kDmUserDefault)) {
        if (const _UI_FUNC_TABLE *ui = UiTable(p); ui && ui->ApplyRequestSettings) ui->ApplyRequestSettings(req);
        if (req->fDocumentSheet && req->pfnComPropSheet)
            req->pfnComPropSheet(req->hComPropSheet, CPSFUNC_SET_RESULT, 0, 1);
    }
    // The caller's DEVMODE only when it holds the whole devmode area.
    if ((req->fMode & (DM_UPDATE | DM_COPY)) && req->lpdmOut && req->lpResult &&
        (req->cbOut == 0 || req->cbOut >= req->iDevmodeSize))
        std::memcpy(req->lpdmOut, req->lpResult, req->iDevmodeSize);
}

LONG EvaluatePageDependency(DEPPROG dependency, _PAGESTATE *state, void *data) {
    // A null dependency, or one of -1, counts as no condition and answers 1. A missing state or
    // evaluator below answers 1 as well.
    if (!dependency || reinterpret_cast<intptr_t>(dependency) == -1) return 1;
    _MCB *mcb = PageMCB(data);
    if (!state || !mcb || !mcb->lpUIFuncTable || !mcb->lpUIFuncTable->EvaluateDependencies) return 1;
    return mcb->lpUIFuncTable->EvaluateDependencies(mcb, dependency, PageStateCurrent(state), PageStateSaved(state), 0);
}

// Registers from the last type to the first and answers how many were accepted, so a caller can
// compare it with count. A count of zero or less registers none.
LONG RegisterControlTypes(_MCB *mcb, LONG count, _CTLTYPE *const *types, HINSTANCE instance, LPCWSTR baseName) {
    if (!mcb || !mcb->lpUIFuncTable || !mcb->lpUIFuncTable->RegisterControlType || !types) return 0;
    LONG accepted = 0;
    for (LONG i = count - 1; i >= 0; --i)
        if (mcb->lpUIFuncTable->RegisterControlType(types[i], instance, baseName)) ++accepted;
    return accepted;
}

BOOL AddAddOnPageList(_MCB *mcb, _UIREQUEST *request, const _ADDONPAGELIST *pages, HINSTANCE instance,
                      HINSTANCE resource, UI_PAGEPROC proc) {
    if (!mcb || !mcb->lpUIFuncTable || !mcb->lpUIFuncTable->AddAddOnPages) return FALSE;
    return mcb->lpUIFuncTable->AddAddOnPages(request, pages, 0, instance, resource, proc, nullptr, 0, 0);
}

namespace {

// Reads a template string field (a 0xFFFF ordinal or a zero-ended name)
// and moves past it; false when it runs past the end.
bool SkipSzOrOrd(const BYTE *t, size_t size, size_t &at) {
    // The bounds are tested before each two-byte read, and memcpy is used because the data need
    // not be aligned. An empty field (one zero word) moves on by 2, an ordinal by 4, and the name
    // "ab" by 6 with its ending zero.
    if (at + 2 > size) return false;
    WORD w;
    std::memcpy(&w, t + at, 2);
    if (w == 0xFFFF) {
        at += 4;
        return at <= size;
    }
    for (;;) {
        if (at + 2 > size) return false;
        std::memcpy(&w, t + at, 2);
        at += 2;
        if (!w) return true;
    }
}

void SystemFont(LONG *points, WCHAR face[32]) {
    LOGFONTW lf{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    HDC dc = CreateCompatibleDC(nullptr);
    // If no device context can be made, 96 dpi stands in, so the size can still be worked out.
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) DeleteDC(dc);
    *points = dpi > 0 ? -lf.lfHeight * 72 / dpi : 0;
    plat::wcopy(face, 32, lf.lfFaceName);
}

}  // namespace

// Walks the raw template: fixed header, then the menu, class and title fields, then the font. Each
// early exit goes through SystemFont, so both outputs are set whatever the result.
BOOL ReadDialogFont(HINSTANCE resource, DWORD id, LONG *points, WCHAR face[32]) {
    HRSRC r = resource ? FindResourceW(resource, MAKEINTRESOURCEW(id), RT_DIALOG) : nullptr;
    const auto *t = r ? static_cast<const BYTE *>(LockResource(LoadResource(resource, r))) : nullptr;
    const size_t size = r ? SizeofResource(resource, r) : 0;
    if (!t || size < 18) {
        SystemFont(points, face);
        return FALSE;
    }
    WORD w0, w1;
    std::memcpy(&w0, t, 2);
    std::memcpy(&w1, t + 2, 2);
    // An extended template starts with version 1 and the signature 0xFFFF. Its style is at offset
    // 12 and its header takes 26 bytes, against offset 0 and 18 bytes in the plain form.
    const bool ex = w0 == 1 && w1 == 0xFFFF;
    DWORD style;
    std::memcpy(&style, t + (ex ? 12 : 0), 4);
    size_t at = ex ? 26 : 18;
    if (!(style & DS_SETFONT)) {
        SystemFont(points, face);
        return TRUE;
    }
    if (!SkipSzOrOrd(t, size, at) || !SkipSzOrOrd(t, size, at) || !SkipSzOrOrd(t, size, at) ||
        at + (ex ? 6 : 2) > size) {
        SystemFont(points, face);
        return FALSE;
    }
    WORD pt;
    std::memcpy(&pt, t + at, 2);
    // The extended form has weight, italic and character set after the point size, 6 bytes in all
    // against 2. With no menu or class and the title "Hi", the offset runs 26, 28, 30, 36, so the
    // face starts at 42.
    at += ex ? 6 : 2;
    *points = pt;
    size_t n = 0;
    // Stops at 31 characters, at the ending zero or at the end of the resource, whichever comes
    // first, leaving room for the zero written after the loop.
    for (; n < 31 && at + 2 * n + 2 <= size; ++n) {
        std::memcpy(&face[n], t + at + 2 * n, 2);
        if (!face[n]) break;
    }
    face[n] = 0;
    return TRUE;
}
