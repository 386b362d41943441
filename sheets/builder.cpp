// The property-sheet builder: the model's tabs and the add-ons' pages
// become pages, sorted, handed to the common property-sheet UI or shown
// in a sheet of the engine's own; the pages add-ons add to a request; the
// model's three warning lists.
#include <cstring>
#include <vector>

#include "engine.h"
#include "plat/memory.h"

namespace uicore {

namespace {

constexpr DWORD kHelpFileString = 700;
constexpr DWORD kCaptionString = 703;
// Model pages sort from 1000 and ordinary add-on pages from 2000, so add-on pages normally follow
// the model's while order keys stay below 1000.
constexpr DWORD kModelSortBase = 1000;
constexpr DWORD kAddOnSortBase = 2000;
// The own sheet's page handle array.
constexpr size_t kMaxSheetPages = 100;

// Zero and handle values up to 31 are refused: 31 fails, 32 passes. Only the number is tested, not
// whether a module is really loaded there.
bool ValidInstance(HINSTANCE h) { return reinterpret_cast<uintptr_t>(h) > 31; }

// Only the presence of the string counts, so the eight-character buffer may cut it short without
// changing the answer.
bool HasHelpFile(HINSTANCE resource) {
    WCHAR name[8] = {};
    return LoadStringW(resource, kHelpFileString, name, 8) > 0;
}

// A page's title from its template's caption "#n".
bool TemplateTitle(HINSTANCE resource, DWORD id, std::u16string &title) {
    // A caption "#12" loads string 12. "#0", a bare "#", and a number followed by other text are
    // refused, and the caller then leaves the title to the dialog template.
    size_t size = 0;
    const void *t = plat::user::FindDialogTemplate(resource, MAKEINTRESOURCEW(id), &size);
    plat::user::DialogTemplate parsed;
    if (!t || !plat::user::ParseDialogTemplate(t, size, parsed) || parsed.title.size() < 2 || parsed.title[0] != u'#')
        return false;
    const WCHAR *p = parsed.title.c_str() + 1;
    DWORD n = ParseNumber(&p, 0);
    if (n == 0 || *p)
        return false;
    WCHAR text[256] = {};
    LoadStringW(resource, n, text, 256);
    title = text;
    return true;
}

// The entries point into the request's lpPageEntries array, so that array must not be freed or
// replaced while a Built is in use.
struct Built {
    std::vector<_PAGEENTRY *> entries;   // created pages, sort order after sorting
    std::vector<std::u16string> titles;  // kept until the pages are made
    bool anyHelp = false;
};

// The sorted elements are themselves pointers, hence the double indirection. Keys are compared
// rather than subtracted because an unsigned difference such as 1000 - 2000 would wrap.
int CompareEntries(const void *a, const void *b) {
    DWORD ka = (*static_cast<_PAGEENTRY *const *>(a))->iSortKey, kb = (*static_cast<_PAGEENTRY *const *>(b))->iSortKey;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// Fills the page entries of every page that passes the filter and makes
// their pages; `own` says whether the engine shows the sheet itself.
bool MakePages(_UIREQUEST *req, bool own, Built &out) {
    const _TABLIST *tabs = req->lpTabList;
    const DWORD nModel = tabs && tabs->pTabs ? tabs->cTabs : 0;
    const DWORD total = nModel + req->cAddOnPages;
    // Pages carry the address of their entry in lParam, so pages of an earlier build must no
    // longer be in use when its array is freed here.
    if (req->lpPageEntries)
        GlobalFreeTracked(req->lpPageEntries);
    // GHND zero-fills the block, so a model tab that the filter rejects leaves an empty entry.
    // With no tabs at all the pointer is null and the function still succeeds.
    req->lpPageEntries = total ? static_cast<_PAGEENTRY *>(GlobalAllocTracked(GHND, total * sizeof(_PAGEENTRY)))
                               : nullptr;
    if (total && !req->lpPageEntries)
        return false;
    DWORD counter = 0;
    // Each page adds at most one title, so this reservation keeps push_back from reallocating and
    // moving strings that pszTitle already points to.
    out.titles.reserve(total);
    for (DWORD i = 0; i < total; ++i) {
        const bool model = i < nModel;
        _PAGEENTRY *e = &req->lpPageEntries[i];
        if (model) {
            const _TAB *tab = &tabs->pTabs[i];
            if (!TabApplies(tab, req, true))
                continue;
            e->pTab = tab;
            e->pRequest = req;
            e->pSettings = req->lpCurrent;
            e->pSettings2 = req->lpDefaults;
            e->hModule = req->hDriverInstance;
            e->hResource = req->hLanguageInstance;
            // A tab with order key 5 gets 1005; tabs without a key get 1000, 1001 and so on. The
            // counter advances only for unkeyed pages that passed the filter.
            e->iSortKey = (tab->iOrderKey ? tab->iOrderKey : counter++) + kModelSortBase;
        } else {
            *e = req->lpAddOnPages[i - nModel];
            if (!TabApplies(e->pTab, req, false))
                continue;
            // The counter runs on from the model's pages: after two unkeyed model pages the first
            // unkeyed add-on takes 2. That sorts as 2002, or as plain 2 with fOrder set, which
            // puts it ahead of the model's pages.
            DWORD key = e->pTab->iOrderKey ? e->pTab->iOrderKey : counter++;
            e->iSortKey = e->fOrder ? key : key + kAddOnSortBase;
        }
        PROPSHEETPAGEW psp{};
        psp.dwSize = sizeof psp;
        const bool ownCallback = !model && e->pfnCallback;
        // Under the common UI every page gets a callback: the add-on's own if it has one,
        // otherwise PageCallback. In the engine's own sheet only add-on pages that bring a
        // callback get one.
        if (ownCallback || (!own && (model || !e->pfnCallback))) {
            psp.dwFlags |= PSP_USECALLBACK;
            psp.pfnCallback = ownCallback ? reinterpret_cast<LPFNPSPCALLBACKW>(e->pfnCallback) : &PageCallback;
        }
        psp.hInstance = e->hResource;
        psp.pszTemplate = MAKEINTRESOURCEW(e->pTab->idDialog);
        psp.pfnDlgProc = model ? &PageDlgProc : reinterpret_cast<DLGPROC>(e->pfnDlgProc);
        // The page finds its entry through this pointer, so the entry array has to outlive the
        // page.
        psp.lParam = reinterpret_cast<LPARAM>(e);
        if (e->pTab->idHelpContext != UI_NONE && HasHelpFile(e->hResource)) {
            psp.dwFlags |= PSP_HASHELP;
            out.anyHelp = true;
        }
        // Only the low 16 bits name the icon; zero there means none. The language resource is
        // tried before the module itself.
        if (DWORD icon = e->pTab->idIcon & 0xffff) {
            HICON h = LoadIconW(e->hResource, MAKEINTRESOURCEW(icon));
            if (!h)
                h = LoadIconW(e->hModule, MAKEINTRESOURCEW(icon));
            if (h) {
                psp.dwFlags |= PSP_USEHICON;
                psp.hIcon = h;
            }
        }
        std::u16string title;
        if (TemplateTitle(e->hResource, e->pTab->idDialog, title)) {
            out.titles.push_back(title);
            psp.dwFlags |= PSP_USETITLE;
            psp.pszTitle = out.titles.back().c_str();
        }
        e->hPage = CreatePropertySheetPageW(&psp);
        // A page that could not be made is left out.
        if (e->hPage)
            out.entries.push_back(e);
    }
    // Only the pointers are sorted; the entries stay where they are, which keeps each page's
    // lParam valid.
    if (!out.entries.empty())
        SortArray(out.entries.data(), out.entries.size(), sizeof(_PAGEENTRY *), CompareEntries);
    // An empty result is still success here; false means the allocation failed. Callers must check
    // the entries themselves.
    return true;
}

// Hands the sorted pages one by one to the caller's property-sheet function. The library is held
// loaded while the pages are made and added, and released on each way out.
BOOL CommonUIBuild(_UIREQUEST *req) {
    HMODULE lib = LoadLibraryW(g.oldLook ? u"COMCTL32.DLL" : u"COMPSTUI.DLL");
    if (!lib || !ValidInstance(req->hDriverInstance) || !ValidInstance(req->hLanguageInstance) || !req->lpTabList) {
        if (lib)
            FreeLibrary(lib);
        return FALSE;
    }
    Built built;
    BOOL result = FALSE;
    if (MakePages(req, false, built)) {
        if (built.entries.empty()) {
            // With no page to show, a blank one is added in their place, yet the result stays
            // FALSE.
            PROPSHEETPAGEW empty{};
            empty.dwSize = sizeof empty;
            empty.dwFlags = PSP_USETITLE;
            empty.hInstance = g.instance;
            if (HPROPSHEETPAGE page = CreatePropertySheetPageW(&empty))
                req->pfnComPropSheet(req->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(page),
                                     0);
        } else {
            for (_PAGEENTRY *e : built.entries)
                req->pfnComPropSheet(req->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(e->hPage),
                                     0);
            result = TRUE;
        }
    }
    FreeLibrary(lib);
    return result;
}

BOOL OwnSheetBuild(_UIREQUEST *req) {
    HMODULE lib = LoadLibraryW(g.oldLook ? u"COMCTL32.DLL" : u"COMPSTUI.DLL");
    if (!lib || !ValidInstance(req->hDriverInstance) || !ValidInstance(req->hLanguageInstance) || !req->lpTabList) {
        if (lib)
            FreeLibrary(lib);
        return FALSE;
    }
    // With the old look the request keeps the library handle, so the later exits free it only for
    // the other look.
    if (g.oldLook)
        req->hModules[2] = lib;
    Built built;
    if (!MakePages(req, true, built) || built.entries.empty()) {
        req->fOwnSheetHadPage = 0;
        if (!g.oldLook)
            FreeLibrary(lib);
        return FALSE;
    }
    req->fOwnSheetHadPage = 1;
    // The sheet takes its first hundred pages; the rest are released.
    std::vector<HPROPSHEETPAGE> handles;
    // The entries are already sorted, so the pages kept are those with the lowest keys. Released
    // pages never reach PropertySheetW, which would otherwise destroy them.
    for (_PAGEENTRY *e : built.entries) {
        if (handles.size() < kMaxSheetPages)
            handles.push_back(reinterpret_cast<HPROPSHEETPAGE>(e->hPage));
        else
            DestroyPropertySheetPage(reinterpret_cast<HPROPSHEETPAGE>(e->hPage));
    }
    // Caption: string 703 with the device name put in for its first "%s";
    // the text is never used as a format.
    WCHAR pattern[256] = {};
    LoadStringW(req->hLanguageInstance, kCaptionString, pattern, 256);
    std::u16string caption(pattern);
    // A caption without "%s" is used unchanged, and a "%s" inside the device name is not expanded
    // again.
    size_t at = caption.find(u"%s");
    if (at != std::u16string::npos)
        caption.replace(at, 2, req->szDeviceName);
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_NOAPPLYNOW | (built.anyHelp ? PSH_HASHELP : 0);
    h.hwndParent = req->hwndParent;
    h.hInstance = req->hLanguageInstance;
    h.pszCaption = caption.c_str();
    h.nPages = static_cast<UINT>(handles.size());
    h.nStartPage = 0;
    h.phpage = handles.data();
    if (DWORD icon = req->lpTabList->idSheetIcon) {
        HICON hi = LoadIconW(req->hLanguageInstance, MAKEINTRESOURCEW(icon));
        if (!hi)
            hi = LoadIconW(req->hDriverInstance, MAKEINTRESOURCEW(icon));
        if (hi) {
            h.dwFlags |= PSH_USEHICON;
            h.hIcon = hi;
        }
    }
    // The sheet is modal, so the caption, the handle array and the entries stay alive for as long
    // as it is open.
    INT_PTR r = PropertySheetW(&h);
    if (!g.oldLook)
        FreeLibrary(lib);
    // Cancelling returns 0 and failure returns -1; both become FALSE.
    return r == 1;
}

// Shows at most one box, for the first warning whose program holds, and returns the button
// pressed. Warnings without a program are skipped.
int ShowWarnings(_PAGESTATE *state, const _WARNINGLIST *list, bool immediate, int flag) {
    for (DWORD i = 0; list && list->pWarnings && i < list->cWarnings; ++i) {
        const _WARNING &w = list->pWarnings[i];
        if (!w.pProgram || !CheckDependency(w.pProgram, state))
            continue;
        std::u16string text = StateString(state, w.idText, 0) ? StateString(state, w.idText, 0) : u"";
        const WCHAR *caption = StateString(state, w.idCaption, 1);
        UINT style = w.uStyle | (immediate ? MB_OKCANCEL : 0);
        // A window that holds the mouse capture is told to drop it first, so that a drag in
        // progress does not carry on under the modal box.
        if (HWND capture = GetCapture())
            SendMessageW(capture, WM_CANCELMODE, 0, 0);
        return MessageBoxW(state->hwndOwner, text.c_str(), caption, style);
    }
    // With nothing to warn about, the answer uses the same numbers as IDOK (1) and IDCANCEL (2).
    // The flag works in opposite senses: set, it gives 1 for immediate warnings but 2 for the
    // other lists.
    if (immediate)
        return flag ? 1 : 2;
    return flag ? 2 : 1;
}

}  // namespace

// A tab must pass every test: the model-only flag, its kind, the device exclusion and the
// print-time match. A null tab or request never applies.
bool TabApplies(const _TAB *tab, const _UIREQUEST *req, bool modelPage) {
    if (!tab || !req)
        return false;
    if (modelPage && (tab->dwFlags & TABF_NOT_A_PAGE))
        return false;
    bool yes;
    switch (TabKind(*tab)) {
    case TAB_KIND_DEVICE: yes = req->fDeviceSheet != 0; break;
    case TAB_KIND_NOT_DEVICE: yes = !req->fDeviceSheet; break;
    case TAB_KIND_DOCUMENT: yes = req->fDocumentSheet != 0; break;
    case TAB_KIND_NOT_DOCUMENT: yes = !req->fDocumentSheet; break;
    default: yes = true; break;
    }
    if (!yes || ((tab->dwFlags & TABF_HIDDEN_IN_DEVICE) && req->fDeviceSheet2))
        return false;
    const bool printTime = (tab->dwFlags & TABF_PRINT_TIME) != 0;
    // The match works both ways: a print-time prompt shows only tabs marked for it, and other
    // requests show only unmarked ones.
    return req->fPrintTimePrompt ? printTime : !printTime;
}

// The magic and header size are checked before any other field is read. A request that brings its
// own property-sheet function goes to the common UI; otherwise the engine shows the sheet.
BOOL BuildPropertySheet(_UIREQUEST *req) {
    if (!req || req->dwMagic != UIREQUEST_MAGIC || req->dwHeaderSize != UIREQUEST_HEADER_SIZE)
        return FALSE;
    return req->pfnComPropSheet ? CommonUIBuild(req) : OwnSheetBuild(req);
}

// Grows the request's array by copying it into a larger one: with 3 entries present and 2 added,
// the new ones land at 3 and 4. If allocation fails, the old array and count stay as they were.
BOOL AddAddOnPages(_UIREQUEST *req, const _ADDONPAGELIST *pages, LONG order, HINSTANCE instance, HINSTANCE resource,
                   UI_PAGEPROC proc, UI_PAGECALLBACK callback, LONG_PTR a, LONG_PTR b) {
    if (!req || req->dwMagic != UIREQUEST_MAGIC || req->dwHeaderSize != UIREQUEST_HEADER_SIZE || !pages ||
        (pages->cPages && !pages->pTabs) || pages->cPages > 1000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD old = req->cAddOnPages, total = old + pages->cPages;
    // At least one entry is allocated, so an empty list added to an empty request still succeeds.
    auto grown = static_cast<_PAGEENTRY *>(GlobalAllocTracked(GHND, (total ? total : 1) * sizeof(_PAGEENTRY)));
    if (!grown)
        return FALSE;
    if (req->lpAddOnPages) {
        std::memcpy(grown, req->lpAddOnPages, old * sizeof(_PAGEENTRY));
        GlobalFreeTracked(req->lpAddOnPages);
    }
    for (DWORD i = 0; i < pages->cPages; ++i) {
        _PAGEENTRY &e = grown[old + i];
        // The tab is referenced, not copied, so the caller's list must live as long as the request
        // uses these entries.
        e.pTab = &pages->pTabs[i];
        e.hModule = instance;
        e.hResource = resource;
        e.fOrder = static_cast<DWORD>(order);
        e.pRequest = req;
        e.pSettings = reinterpret_cast<BYTE *>(a);
        e.pSettings2 = reinterpret_cast<BYTE *>(b);
        e.pfnDlgProc = proc;
        e.pfnCallback = callback;
    }
    req->lpAddOnPages = grown;
    req->cAddOnPages = total;
    return TRUE;
}

// Frees the entries but not the tabs they point to. Clearing pointer and count together makes a
// second call do nothing, and lets pages be added afresh.
BOOL ReleaseAddOnPages(_UIREQUEST *req) {
    if (req && req->lpAddOnPages) {
        GlobalFreeTracked(req->lpAddOnPages);
        req->lpAddOnPages = nullptr;
    }
    if (req)
        req->cAddOnPages = 0;
    return TRUE;
}

// Of the three lists, only this one adds a Cancel button to the warning's own style. The state
// must have a request, as it is read without a check.
int ImmediateWarnings(_PAGESTATE *state, int flag) {
    return ShowWarnings(state, state->pRequest->lpImmediateWarnings, true, flag);
}
int PageChangeWarnings(_PAGESTATE *state, int flag) {
    return ShowWarnings(state, state->pRequest->lpPageChangeWarnings, false, flag);
}
int ApplyWarnings(_PAGESTATE *state, int flag) {
    return ShowWarnings(state, state->pRequest->lpApplyWarnings, false, flag);
}

}  // namespace uicore
