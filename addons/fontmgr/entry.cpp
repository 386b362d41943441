// The font manager add-on's exports, descriptor, page procedure and page
// events: each event goes to the page object of the window's instance.
#include <iterator>

#include "addonpage.h"
#include "fmheap.h"
#include "fontdata.h"
#include "fontpage.h"
#include "plat/module.h"
#include "plat/user.h"

using namespace fontmgr;

namespace {

// Set at process attach; the pages and the page list are created with it as their module.
HINSTANCE g_instance = nullptr;

// The page instance's data: the page's help table and its page object.
struct PageWords {
    // Null until WM_FONTPAGE_INIT fills it in, so the page shows no context help before then.
    const _HELPPAIR *help;
    // Owned by the record: OnInit stores it and OnDestroy deletes it.
    FontPage *page;
};

// The lock is released before the pointer is used. That works because the helper allocates the
// record as fixed memory; the pointer is valid until the helper frees the record at WM_DESTROY.
PageWords *WordsOf(HWND window) {
    void *data = LockPageData(window);
    UnlockPageData(window, data);
    return static_cast<PageWords *>(data);
}

FontPage *PageOf(HWND window) {
    PageWords *w = WordsOf(window);
    return w ? w->page : nullptr;
}

// A kind other than the two tested gives null. The message is posted in that case too, and its
// handler returns 0 when it finds no page object.
FontPage *CreateFontPage(HWND window, HINSTANCE instance, HINSTANCE language, DWORD kind) {
    FontPage *page = nullptr;
    if (kind == FONTPAGE_TWO_LISTS) page = new TwoListPage(window, instance, language);
    else if (kind == FONTPAGE_TREE) page = CreateTreePage(window, instance, language);
    // Initialised once the dialog has finished its own initialisation.
    PostMessageW(window, WM_FONTPAGE_INIT, 0, 0);
    return page;
}

LRESULT OnInit(HWND window, WPARAM, LPARAM lParam, LPARAM) {
    // The null resource makes CreatePageData fall back to the language library.
    void *data = CreatePageData(window, sizeof(PageWords), g_instance, nullptr, lParam);
    _MCB *mcb = PageMCB(data);
    auto *words = static_cast<PageWords *>(data);
    const FONTMGRDATA *font = ModelFontData(mcb);
    FontPage *page = CreateFontPage(window, g_instance, mcb ? mcb->hLangRes : nullptr, font->dwPageKind);
    // The record takes over the page object. If no record was made, the object is deleted here,
    // since OnDestroy could not find it, and the posted message then finds nothing to initialise.
    if (words) words->page = page;
    else delete page;
    return 1;
}

LRESULT OnDrawItem(HWND window, WPARAM wParam, LPARAM lParam, LPARAM) {
    if (FontPage *page = PageOf(window)) page->DrawItem(static_cast<DWORD>(wParam), reinterpret_cast<DRAWITEMSTRUCT *>(lParam));
    return 1;
}

LRESULT OnMeasureItem(HWND window, WPARAM wParam, LPARAM lParam, LPARAM) {
    if (FontPage *page = PageOf(window))
        page->MeasureItem(static_cast<DWORD>(wParam), reinterpret_cast<MEASUREITEMSTRUCT *>(lParam));
    return 1;
}

// A non-zero answer from the page's Command means that a setting changed, and the sheet is told so
// through SetPageChanged.
LRESULT OnCommand(HWND window, WPARAM id, LPARAM lParam, LPARAM notification) {
    FontPage *page = PageOf(window);
    if (page && page->Command(static_cast<DWORD>(id), lParam, static_cast<DWORD>(notification)))
        SetPageChanged(window, TRUE);
    return 0;
}

LRESULT OnPaint(HWND window, WPARAM, LPARAM, LPARAM) {
    FontPage *page = PageOf(window);
    if (!page) return 1;
    PAINTSTRUCT ps{};
    BeginPaint(window, &ps);
    page->Paint(&ps);
    EndPaint(window, &ps);
    return 1;
}

LRESULT OnSetActive(HWND window, WPARAM, LPARAM, LPARAM) {
    if (FontPage *page = PageOf(window)) page->SetActive();
    return 1;
}

// The page can always be left.
LRESULT OnKillActive(HWND window, WPARAM, LPARAM, LPARAM) {
    if (FontPage *page = PageOf(window)) page->KillActive();
    return 1;
}

// Answering 1 makes the helper report PSNRET_NOERROR, so the sheet accepts the page whatever Apply
// did.
LRESULT OnApply(HWND window, WPARAM, LPARAM, LPARAM) {
    if (FontPage *page = PageOf(window)) page->Apply();
    return 1;
}

LRESULT OnReset(HWND window, WPARAM, LPARAM lParam, LPARAM) {
    FontPage *page = PageOf(window);
    return page ? page->Reset(lParam) : 0;
}

// Runs before the helper frees the record, which is the last chance to reach the page object.
// Clearing the pointer makes a later PageOf call answer null instead of a deleted object.
LRESULT OnDestroy(HWND window, WPARAM, LPARAM, LPARAM) {
    if (PageWords *w = WordsOf(window)) {
        delete w->page;
        w->page = nullptr;
    }
    return 0;
}

// Rows are found by their event, so their order is free. ADDON_PAGE_ERASEBKGND has no row, and the
// helper answers 0 for it.
const _ADDONPAGEHANDLER kHandlers[] = {
    {ADDON_PAGE_INIT, OnInit},           {ADDON_PAGE_DRAWITEM, OnDrawItem}, {ADDON_PAGE_MEASUREITEM, OnMeasureItem},
    {ADDON_PAGE_COMMAND, OnCommand},     {ADDON_PAGE_PAINT, OnPaint},       {ADDON_PAGE_SETACTIVE, OnSetActive},
    {ADDON_PAGE_KILLACTIVE, OnKillActive}, {ADDON_PAGE_APPLY, OnApply},     {ADDON_PAGE_RESET, OnReset},
    {ADDON_PAGE_DESTROY, OnDestroy},
};
// Adding or removing a handler means changing this count as well.
static_assert(std::size(kHandlers) == 10);

// Handles the messages for which the helper has no page event, as well as the add-on's own posted
// one; the rest go to AddOnPageProc with the handler table.
INT_PTR FontInstallerPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMPAREITEM: {
        FontPage *page = PageOf(window);
        return page ? page->CompareItem(reinterpret_cast<const COMPAREITEMSTRUCT *>(lParam)) : 0;
    }
    case WM_TIMER: {
        FontPage *page = PageOf(window);
        return page ? page->Timer(wParam) : 0;
    }
    case WM_FONTPAGE_INIT: {
        PageWords *words = WordsOf(window);
        void *data = words;
        // The window may have no record or page object by the time the posted message arrives.
        if (!words || !words->page) return 0;
        _MCB *mcb = PageMCB(data);
        const FONTMGRDATA *font = ModelFontData(mcb);
        // The help table comes from the first tab, and the page count is tested before that tab is
        // read.
        words->help = font->pPages && font->pPages->cPages ? font->pPages->pTabs[0].pHelpTable : nullptr;
        return words->page->Initialise(font, mcb, PageDeviceName(data), u"", PageSettingsBlock(data), PageReadOnly(data));
    }
    default:
        return AddOnPageProc(window, message, wParam, lParam, std::size(kHandlers), kHandlers);
    }
}

// Slot 12: reserved, called by no module.
LONG Reserved(LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR) { return 0; }

// Answers 0 without an _MCB and 1 otherwise; the result of AddAddOnPageList is not passed on.
LONG FontInstallerAddPages(_MCB *mcb, _UIREQUEST *request, void *) {
    if (!mcb) return 0;
    // The tree page opens its menu on it (Shift+F10).
    RegisterWindowMessageW(u"Popup_Message");
    // A model without a page list is given this empty one. It is static so that its address
    // outlives the call.
    static const _ADDONPAGELIST kNone = {0, nullptr};
    const FONTMGRDATA *font = ModelFontData(mcb);
    AddAddOnPageList(mcb, request, font->pPages ? font->pPages : &kNone, g_instance, mcb->hLangRes,
                     &FontInstallerPageProc);
    return 1;
}

// Built at compile time, so it is ready before DllInitialize runs. The braces zero the structure
// first, which leaves each entry not set here null.
constexpr _ADDONDESC kDescriptor = [] {
    _ADDONDESC d{};
    d.iDescSignature = ADDONDESC_SIGNATURE;
    d.iDescSize = ADDONDESC_SIZE;
    d.iAddOnId = ADDON_ID_FONTMANAGER;
    d.pfnReserved12 = Reserved;
    d.AddOnAddPropertyPages = FontInstallerAddPages;
    return d;
}();

const char kModuleLine[] = "Module: Font Installer";
const char kVersionLine[] = "Version: OV 910 common libraries 1.00.12, Font Manager (32 Bit): ER 3.0.0.0, "
                            "Time Stamp: " __DATE__ " " __TIME__;
const char *const kModuleInfo[8] = {kModuleLine, kVersionLine, "", "", "", "", "", ""};

}  // namespace

// ---- The page helper's hooks ----

const WCHAR *AddOnPropertyName() { return kModuleName; }

// Called by the helper for F1, context help and the sheet's Help button. A null answer makes
// GetHelpContextId give 0, so nothing is shown for F1.
const _HELPPAIR *AddOnHelpTable(HWND window) {
    PageWords *w = WordsOf(window);
    return w ? w->help : nullptr;
}

// The language library's help file serves the page.
BOOL AddOnHelpFile(HWND, WCHAR *, DWORD) { return FALSE; }

// ---- Exports ----

PLAT_EXPORT BOOL DllInitialize(HMODULE module, DWORD reason, void *) {
    // Thread attach and detach reasons change nothing; the instance and the heap belong to the
    // process.
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = module;
        FmHeapInit();
    } else if (reason == DLL_PROCESS_DETACH) {
        FmHeapDestroy();
    }
    return TRUE;
}

PLAT_EXPORT const _ADDONDESC *GetFuncTable() { return &kDescriptor; }

PLAT_EXPORT const char *const *ModuleInfo() { return kModuleInfo; }

PLAT_ORDINALS(PLAT_ORDINAL(2000, ModuleInfo));
