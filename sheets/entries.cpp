// The UI core's exports, its start and end, and the entries of its table
// that are thin wrappers over a properties request.
#include <algorithm>
#include <cstring>

#include "plat/base.h"
#include "plat/module.h"
#include "plat/sync.h"
#include "plat/sysinfo.h"
#include "plat/user.h"
#include "engine.h"
#include "sheetedit.h"
#include "tips.h"

namespace uicore {

// Implements the slots of the function table that clients reach through GetUIFuncTable, along with
// the library's start and end. The entries that ask for a properties sheet each fill a RequestArgs
// and hand it to PropertiesRequest, differing in where the buffers come from and who frees them.
// The conversion, upgrade and full-settings entries work on blocks from MemAlloc or the caller,
// starting from the printer's stored values or the model's defaults and laying other settings over
// them. DllInitialize fills the shared `g`, the type lock, the heap and the control types at
// attach, and takes them down at detach, so the table is of use only between the two.
Globals g;
CRITICAL_SECTION g_csTypes;

namespace {

constexpr ULONG_PTR kHeaderIconId = 64082;
// Asked for by the entries that write stored settings. It contains the bit of kPrinterAccessUse
// (0xC includes 0x8).
constexpr DWORD kPrinterAllAccess = 0x000F000C;
constexpr DWORD kPrinterAccessUse = 0x00000008;

// The request a document properties header asks for, with or without a
// sheet; each caller adds what its way of asking carries.
RequestArgs DocumentRequest(_MCB *mcb, DOCUMENTPROPERTYHEADER *header) {
    // Value-initialised, so each field a caller does not set stays zero or null. The two ways of
    // DrvDocumentPropertySheets rely on this: only the one with a sheet fills the hComPropSheet
    // fields.
    RequestArgs a{};
    a.mcb = mcb;
    a.printer = header->hPrinter;
    a.device = header->pszPrinterName;
    a.out = header->pdmOut;
    a.cbOut = header->cbOut;
    a.in = header->pdmIn;
    a.fMode = header->fMode;
    a.baseFromPrinter = TRUE;
    a.readOnlyMode = (header->fMode & DM_NOPERMISSION) ? 1 : 0;
    return a;
}

// ---- Module base name ----

void SetBaseName(HMODULE module) {
    WCHAR path[257] = {};
    DWORD n = GetModuleFileNameW(module, path, 256);
    // A path that does not fit makes GetModuleFileNameW return the size it was given, 256, so a
    // cut-off path is caught here as well as a plain failure. Both take the fixed name, so
    // baseName is set on each path through this function.
    if (n == 0 || n >= 256) {
        plat::wcopy(g.baseName, 260, u"CONFIG");
        return;
    }
    WCHAR *dot = nullptr;
    for (WCHAR *p = path; *p; ++p)
        if (*p == u'.')
            dot = p;
    // The extension goes first, then the folders: "C:\drv\abcui.dll" becomes "C:\drv\abcui" here
    // and "abcui" once the start is moved past the last separator.
    if (dot)
        *dot = 0;
    const WCHAR *start = path;
    const WCHAR *back = nullptr, *slash = nullptr;
    for (const WCHAR *p = path; *p; ++p) {
        if (*p == u'\\')
            back = p;
        else if (*p == u'/')
            slash = p;
    }
    // A backslash wins over a forward slash wherever each stands; the forward slash counts only in
    // a path with no backslash at all.
    if (back)
        start = back + 1;
    else if (slash)
        start = slash + 1;
    plat::wcopy(g.baseName, 260, start);
}

// ---- The printer-interface entries ----

LONG DevQueryPrint(_MCB *, HANDLE, const DEVMODEW *, DWORD *) { return 0; }

// Answers 1 without looking at the job, while DevQueryPrint answers 0; neither touches its
// arguments.
BOOL QueryPrintEx(_MCB *, DEVQUERYPRINT_INFO *) { return 1; }

LONG DrvDocumentProperties(_MCB *mcb, HWND parent, HANDLE printer, LPWSTR device, DEVMODEW *out, DEVMODEW *in,
                           DWORD mode) {
    RequestArgs a{};
    a.mcb = mcb;
    a.parent = parent;
    a.printer = printer;
    a.device = device;
    a.out = out;
    // This way of asking carries no size: the caller's buffer is taken to
    // hold the devmode area, as the entry has always promised.
    a.cbOut = mcb->iDevmodeSize;
    a.in = in;
    a.fMode = mode;
    // The opposite of what DocumentRequest sets for the header-based entries.
    a.baseFromPrinter = FALSE;
    a.readOnlyMode = (mode & DM_NOPERMISSION) ? 1 : 0;
    return PropertiesRequest(a);
}

LONG DrvAdvancedDocumentProperties(_MCB *mcb, HWND parent, HANDLE printer, LPWSTR device, DEVMODEW *out,
                                   DEVMODEW *in) {
    // A fixed mode takes the place of the caller's. It does not contain DM_NOPERMISSION, so
    // readOnlyMode comes out 0 on this path.
    return DrvDocumentProperties(mcb, parent, printer, device, out, in,
                                 DM_COPY | DM_PROMPT | DM_MODIFY | DM_ADVANCED);
}

// Builds the result in a private block: the printer's settings first, then `in` merged over them
// when given, then as much copied to `out` as its size allows. The modes differ only in which
// sizes they accept and how they report a bad one; the work after the switch is the same for each.
BOOL DrvConvertDevMode(_MCB *mcb, LPWSTR printerName, DEVMODEW *in, DEVMODEW *out, LONG *size, DWORD mode) {
    const LONG dmSize = static_cast<LONG>(mcb->iDevmodeSize);
    switch (mode) {
    case CDM_CONVERT:
        // The cast to LONG keeps the comparison signed, so a negative *size is refused instead of
        // turning into a huge unsigned number. This mode reports no needed size on failure, unlike
        // the other two.
        if (!out || !size || *size < LONG(sizeof(DEVMODEW))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        break;
    case CDM_CONVERT351:
        if (!out || !size || *size < LONG(sizeof(DEVMODEW))) {
            // On failure the caller learns the full size to allocate, though a smaller buffer of
            // at least sizeof(DEVMODEW) would also have been accepted.
            if (size)
                *size = dmSize;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        break;
    case CDM_DRIVER_DEFAULT:
        // Here the whole devmode area must fit, not just the public fields. `out` is not required:
        // when it is null the copy below is skipped and *size keeps the caller's value.
        if (!size || *size < dmSize) {
            if (size)
                *size = dmSize;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // The block has the complete size, whatever the caller's buffer holds, because the reading,
    // merging and index conversion work on the full settings. Only the last copy is cut to the
    // caller's size.
    const DWORD L = mcb->iCompleteDevmodeSize;
    auto block = static_cast<BYTE *>(MemAlloc(L));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    HANDLE printer = OpenPrinterByName(printerName, 0);
    ReadPrinterDevmode(mcb, printer, block);
    if (in) {
        MergeDevmode(mcb, block, in, ReadableSize(mcb, in));
        // The merge sets public fields; the indices must follow them
        // before they are turned back, or the printer's choices win.
        if (mcb->ModelDMtoUICB)
            mcb->ModelDMtoUICB(mcb, block);
        if (mcb->ModelUICBtoDM)
            mcb->ModelUICBtoDM(mcb, block);
    }
    if (out) {
        // With an iDevmodeSize of 1000 and a complete size of 1200, a *size of 1100 copies 1100
        // bytes, while 800 is below 1000 and falls back to sizeof(DEVMODEW). That smaller copy
        // still fits, because the size checks above refuse anything shorter.
        DWORD n = std::min(static_cast<DWORD>(*size), L);
        // A buffer that cannot hold the driver's part gets the public
        // fields alone, and a header that says so: a copy claiming the
        // whole devmode area sends whoever reads it by its header past
        // the caller's buffer.
        const bool publicOnly = n < mcb->iDevmodeSize;
        if (publicOnly)
            n = sizeof(DEVMODEW);
        // The copy must come before dmDriverExtra is cleared, as it would otherwise bring the
        // block's own value back. *size then tells the caller how many bytes were written.
        std::memcpy(out, block, n);
        if (publicOnly)
            out->dmDriverExtra = 0;
        *size = static_cast<LONG>(n);
    }
    ClosePrinterHandle(printer);
    MemFree(block);
    return TRUE;
}

// Shows the device sheet on a temporary block holding the printer's settings, which serves as both
// input and output of the request.
LONG DrvPrinterProperties(_MCB *mcb, HWND parent, HANDLE printer) {
    auto block = static_cast<BYTE *>(MemAlloc(mcb->iCompleteDevmodeSize));
    if (!block)
        return -1;
    ReadPrinterDevmode(mcb, printer, block);
    RequestArgs a{};
    a.mcb = mcb;
    a.parent = parent;
    a.printer = printer;
    a.out = reinterpret_cast<DEVMODEW *>(block);
    a.cbOut = mcb->iCompleteDevmodeSize;
    a.in = reinterpret_cast<DEVMODEW *>(block);
    a.fMode = DM_PROMPT;
    a.baseFromPrinter = TRUE;
    a.deviceSheet = TRUE;
    a.readOnlyMode = 1;
    LONG result = PropertiesRequest(a);
    // The block is freed as soon as the request returns, so nothing may keep a pointer into it.
    // DrvDevicePropertySheets has a request that can last longer and passes the block on through
    // ownedBlock instead.
    MemFree(block);
    return result;
}

// Reasons 1 to 3 and others, shared by the document and device sheets.
LONG SheetInfoReason(_MCB *mcb, PROPSHEETUI_INFO *info, LPARAM lParam, LPCWSTR title) {
    // Callers must deal with PROPSHEETUI_REASON_INIT themselves before coming here; in this switch
    // it would fall to the default and give -1.
    switch (info->Reason) {
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        auto header = reinterpret_cast<PROPSHEETUI_INFO_HEADER *>(lParam);
        if (!header)
            return -1;
        header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
        // Only the pointer is stored. It comes from the caller's own header, so that string has to
        // stay valid for as long as the sheet's title is read.
        header->pTitle = title;
        header->hInst = mcb->hDriverDLL;
        header->IconID = kHeaderIconId;
        return 1;
    }
    // Nothing is released here; the device sheet's block belongs to its request, not to this
    // reason.
    case PROPSHEETUI_REASON_DESTROY:
        return 1;
    case PROPSHEETUI_REASON_SET_RESULT: {
        auto result = reinterpret_cast<SETRESULT_INFO *>(lParam);
        if (!result)
            return -1;
        // Passes the page's result on to whoever opened the sheet, through the info block.
        info->Result = static_cast<ULONG_PTR>(result->Result);
        return 1;
    }
    default:
        return -1;
    }
}

// Serves two ways of calling. Without `info`, lParam is the document header and the call is a size
// query or a request with no prompt. With `info`, the header sits in lParamInit and lParam means
// something different for each reason.
LONG DrvDocumentPropertySheets(_MCB *mcb, PROPSHEETUI_INFO *info, LPARAM lParam) {
    if (!info) {
        auto header = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(lParam);
        if (!header) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        // A zero mode or a missing output buffer is taken as a question about size, and the answer
        // is the number of bytes to allocate.
        if (header->fMode == 0 || !header->pdmOut)
            return static_cast<LONG>(mcb->iDevmodeSize);
        RequestArgs a = DocumentRequest(mcb, header);
        // With no sheet to add pages to, the prompt bit is taken out even if the caller set it, so
        // the request only works on the buffers.
        a.fMode &= ~DM_PROMPT;
        a.header = header;
        return PropertiesRequest(a);
    }
    auto header = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(info->lParamInit);
    if (!header)
        return -1;
    // Only the first reason starts a request. The later ones for the same sheet are answered from
    // the info block and the header alone.
    if (info->Reason != PROPSHEETUI_REASON_INIT)
        return SheetInfoReason(mcb, info, lParam, header->pszPrinterName);
    RequestArgs a = DocumentRequest(mcb, header);
    a.hComPropSheet = info->hComPropSheet;
    a.pfnComPropSheet = info->pfnComPropSheet;
    // In this way of calling, lParam itself goes into the field, not the document header that the
    // path without `info` stores there.
    a.header = reinterpret_cast<void *>(lParam);
    return PropertiesRequest(a);
}

LONG DrvDevicePropertySheets(_MCB *mcb, PROPSHEETUI_INFO *info, LPARAM lParam) {
    // Unlike the document entry there is no size query: a call without `info` or without its
    // header just fails.
    if (!info || !info->lParamInit)
        return -1;
    auto header = reinterpret_cast<DEVICEPROPERTYHEADER *>(info->lParamInit);
    if (info->Reason != PROPSHEETUI_REASON_INIT)
        return SheetInfoReason(mcb, info, lParam, header->pszPrinterName);
    // The block is input and output of a request that may outlive this
    // call, so the request owns it and releases it with itself.
    auto block = static_cast<BYTE *>(MemAlloc(mcb->iCompleteDevmodeSize));
    if (!block)
        return -1;
    ReadPrinterDevmode(mcb, header->hPrinter, block);
    RequestArgs a{};
    a.mcb = mcb;
    a.printer = header->hPrinter;
    a.device = header->pszPrinterName;
    a.out = reinterpret_cast<DEVMODEW *>(block);
    a.cbOut = mcb->iCompleteDevmodeSize;
    a.in = reinterpret_cast<DEVMODEW *>(block);
    a.fMode = DM_USER_DEFAULT | DM_PROMPT;
    a.baseFromPrinter = TRUE;
    a.hComPropSheet = info->hComPropSheet;
    a.pfnComPropSheet = info->pfnComPropSheet;
    a.header = reinterpret_cast<void *>(lParam);
    a.deviceSheet = TRUE;
    a.readOnlyMode = (header->Flags & DPS_NOPERMISSION) ? 1 : 0;
    // From here on the block is the request's. Adding a MemFree in this function, even for a
    // failed result, would risk freeing it twice.
    a.ownedBlock = block;
    return PropertiesRequest(a);
}

LONG UIDocumentEvent(_MCB *, HANDLE, HDC, INT, ULONG, void *, ULONG, void *) { return 0; }

// The answer is 1 for each event, even when the printer cannot be opened, so a caller cannot learn
// of a failure from the result.
BOOL DrvPrinterEvent(_MCB *mcb, LPWSTR printerName, INT event, DWORD, LPARAM) {
    if (event == PRINTER_EVENT_INITIALIZE) {
        if (HANDLE printer = OpenPrinterByName(printerName, kPrinterAllAccess)) {
            // Stores the part of the default settings that lies behind the devmode area. With an
            // iDevmodeSize of 1000 and an iSaveDevmodeSize of 1200, that is 200 bytes from offset
            // 1000. Whatever was stored before is not read first; DrvUpgradePrinter is the entry
            // that keeps old values.
            if (mcb->SavePrinterDataToRegistry)
                mcb->SavePrinterDataToRegistry(printer, mcb->lpDefaultDevmode + mcb->iDevmodeSize,
                                               mcb->iSaveDevmodeSize - mcb->iDevmodeSize);
            ClosePrinterHandle(printer);
        }
    } else if (event == PRINTER_EVENT_CACHE_REFRESH) {
        // The refresh writes nothing.  It runs as the spooler's own
        // identity only when both halves of the switch exist, and always
        // switches back; without them it does nothing at all, so that a
        // routine refresh can never write over the stored settings.
        using PFN_Revert = HANDLE (*)();
        using PFN_Impersonate = BOOL (*)(HANDLE);
        if (HMODULE spool = LoadLibraryW(u"spoolss.dll")) {
            auto revert = reinterpret_cast<PFN_Revert>(GetProcAddress(spool, "RevertToPrinterSelf"));
            auto impersonate = reinterpret_cast<PFN_Impersonate>(GetProcAddress(spool, "ImpersonatePrinterClient"));
            if (revert && impersonate) {
                // The token is held across the open and close and then handed back, so the printer
                // handle is used only while the thread has its reverted identity.
                HANDLE token = revert();
                if (HANDLE printer = OpenPrinterByName(printerName, 0))
                    ClosePrinterHandle(printer);
                impersonate(token);
            }
            FreeLibrary(spool);
        }
    }
    return 1;
}

// Carries stored settings over to the current layout: the defaults fill the buffer, the old bytes
// go over its start, and the result is written back.
BOOL DrvUpgradePrinter(_MCB *mcb, DWORD level, BYTE *info) {
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    auto upgrade = reinterpret_cast<DRIVER_UPGRADE_INFO_1 *>(info);
    if (!upgrade) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE printer = OpenPrinterByName(upgrade->pPrinterName, kPrinterAllAccess);
    // A printer that cannot be opened still counts as success, as does a failed allocation below;
    // only a wrong level or a missing info block gives FALSE.
    if (!printer)
        return TRUE;
    const DWORD psSize = mcb->iSaveDevmodeSize - mcb->iDevmodeSize;
    auto ps = static_cast<BYTE *>(MemAlloc(psSize));
    if (ps) {
        std::memcpy(ps, mcb->lpDefaultDevmode + mcb->iDevmodeSize, psSize);
        DWORD stored = 0;
        BYTE *old = ReadStoredPS(mcb, printer, &stored);
        // Stored settings that cannot be read whole are left as they are:
        // writing the defaults over them would lose them.
        bool storedButUnreadable = !old && mcb->GetPrinterDataFromRegistry &&
                                   mcb->GetPrinterDataFromRegistry(printer, &stored, nullptr) && stored;
        // Old settings of 150 bytes in a 200-byte layout replace bytes 0 to 149 and leave the
        // defaults in 150 to 199. Longer ones are cut at psSize, so the copy never runs past the
        // buffer.
        if (old)
            std::memcpy(ps, old, stored < psSize ? stored : psSize);
        if (!storedButUnreadable && mcb->SavePrinterDataToRegistry)
            mcb->SavePrinterDataToRegistry(printer, ps, psSize);
        MemFree(old);
        MemFree(ps);
    }
    ClosePrinterHandle(printer);
    return TRUE;
}

}  // namespace

// Fills the caller's block with the printer's settings, merges `in` over them when given, and
// brings the model's indices in line. Unlike DrvConvertDevMode it does not turn the indices back
// into public fields.
LONG GetFullDeviceMode(_MCB *mcb, HANDLE printer, void *block, LPCWSTR printerName, const DEVMODEW *in) {
    HANDLE opened = nullptr;
    // A handle is opened only when the caller brings none, and `opened` remembers that, so the
    // caller's own handle is never closed here.
    if (!printer)
        printer = opened = OpenPrinterByName(printerName, kPrinterAccessUse);
    auto target = static_cast<BYTE *>(block);
    ReadPrinterDevmode(mcb, printer, target);
    if (in)
        MergeDevmode(mcb, target, in, ReadableSize(mcb, in));
    if (mcb->ModelDMtoUICB)
        mcb->ModelDMtoUICB(mcb, target);
    if (opened)
        ClosePrinterHandle(opened);
    return 1;
}

namespace {

// ---- Entries of the sheet engine ----

BOOL AddAddOnPagesEntry(_UIREQUEST *req, const _ADDONPAGELIST *pages, LONG order, HINSTANCE instance,
                        HINSTANCE resource, UI_PAGEPROC proc, UI_PAGECALLBACK callback, LONG_PTR a, LONG_PTR b) {
    return AddAddOnPages(req, pages, order, instance, resource, proc, callback, a, b);
}
BOOL ReleaseAddOnPagesEntry(_UIREQUEST *req) { return ReleaseAddOnPages(req); }
BOOL BuildPropertySheetEntry(_UIREQUEST *req) { return BuildPropertySheet(req); }

// `kind` is a position in kIds, so the order of that array is part of the interface: 0 gives the
// start-document table and 4 the abort table. Anything from 5 up gives null.
const void *GetModelActionList(_MCB *mcb, DWORD kind) {
    static constexpr int kIds[] = {MTID_ACT_START_DOC, MTID_ACT_END_DOC, MTID_ACT_START_PAGE, MTID_ACT_END_PAGE,
                                   MTID_ACT_ABORT_DOC};
    if (kind >= sizeof kIds / sizeof kIds[0])
        return nullptr;
    return ModelTable(mcb, kIds[kind]);
}

// The window the print-time prompt belongs to: the calling thread's last
// visible window and its last active popup, else the active, foreground
// or focus window, climbed to its top-level window.
BOOL CALLBACK_LastVisible(HWND hwnd, LPARAM found) {
    if (IsWindowVisible(hwnd))
        *reinterpret_cast<HWND *>(found) = hwnd;
    // Going on with the enumeration lets each later visible window overwrite the one found before,
    // which is how the last one wins.
    return TRUE;
}

HWND PromptOwner(bool *fromThisThread) {
    HWND w = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), CALLBACK_LastVisible, reinterpret_cast<LPARAM>(&w));
    *fromThisThread = w != nullptr;
    // fromThisThread is settled before this step, so it tells whether the thread had a visible
    // window, not where the popup or the fallback came from.
    if (w)
        w = GetLastActivePopup(w);
    else if (!(w = GetActiveWindow()) && !(w = GetForegroundWindow()))
        w = GetFocus();
    // Stops at the first window without WS_CHILD, or with null when the parents run out, so
    // callers must accept a null owner.
    while (w && (GetWindowLongPtrW(w, GWL_STYLE) & WS_CHILD))
        w = GetParent(w);
    return w;
}

// The print-time prompt: the pages marked for it, on a copy of the job's
// settings, which replaces them when the user changed something.
LONG StartDocPromptEntry(_MCB *mcb, HANDLE printer, LPCWSTR printerName, void *block) {
    // Returns 2 when no prompt is shown or nothing came of it, 0x8000 when the caller's block was
    // changed, and 1 when the request itself answered 2.
    auto tabs = static_cast<const _TABLIST *>(ModelTable(mcb, UITABLE_TABLIST));
    bool any = false;
    for (DWORD i = 0; tabs && tabs->pTabs && i < tabs->cTabs && !any; ++i)
        any = (tabs->pTabs[i].dwFlags & TABF_PRINT_TIME) != 0;
    // The printer's "Popup" value is a set of bits, with 7 used when none is stored; only the
    // SSF_PRINTPROMPT bit matters here. A missing block or a model with no print-time page also
    // ends the call before anything is allocated.
    if (!block || !any || !(GetPrinterProfileInt(printerName, u"Popup", 7) & SSF_PRINTPROMPT))
        return 2;
    const DWORD L = mcb->iCompleteDevmodeSize;
    auto copy = static_cast<BYTE *>(MemAlloc(L));
    if (!copy)
        return 2;
    // The request works on the copy alone, so a cancelled or failed prompt leaves the job's block
    // as it was, and the original stays at hand for the comparison afterwards.
    std::memcpy(copy, block, L);
    bool ownThread = false;
    HWND owner = PromptOwner(&ownThread);
    RequestArgs a{};
    a.mcb = mcb;
    // The owner is passed on only when it came from the fallback windows; when this thread has a
    // visible window of its own, the parent stays null.
    a.parent = ownThread ? nullptr : owner;
    a.printer = printer;
    a.device = printerName;
    a.out = reinterpret_cast<DEVMODEW *>(copy);
    a.cbOut = L;
    a.in = reinterpret_cast<DEVMODEW *>(copy);
    a.fMode = DM_COPY | DM_PROMPT | DM_MODIFY | DM_ADVANCED;
    a.baseFromPrinter = FALSE;
    a.printTimePrompt = TRUE;
    SHORT r = PropertiesRequest(a);
    LONG result = 2;
    // Both tests are needed: a prompt that was accepted without any change differs in no byte and
    // is reported as 2, so the caller is not told of new settings.
    if (r == 1 && std::memcmp(copy, block, L) != 0) {
        std::memcpy(block, copy, L);
        result = 0x8000;
    } else if (r == 2) {
        result = 1;
    }
    MemFree(copy);
    return result;
}

BOOL RegisterControlTypeEntry(_CTLTYPE *type, HINSTANCE instance, LPCWSTR baseName) {
    return RegisterControlType(type, instance, baseName);
}
BOOL UnregisterControlTypeEntry(_CTLTYPE *type, HINSTANCE instance, LPCWSTR baseName) {
    return UnregisterControlType(type, instance, baseName);
}


// Clients reach these functions by position, and the initialiser is positional too. A new entry
// belongs at the end, and one that is dropped must leave its slot filled, or the later slots
// shift.
const _UI_FUNC_TABLE kTable = {
    DevQueryPrint,                  // 0
    QueryPrintEx,                   // 1
    DrvAdvancedDocumentProperties,  // 2
    DrvConvertDevMode,              // 3
    StdDeviceCapabilities,          // 4
    DrvPrinterProperties,           // 5
    DrvDevicePropertySheets,        // 6
    UIDocumentEvent,                // 7
    DrvDocumentProperties,          // 8
    DrvDocumentPropertySheets,      // 9
    DrvPrinterEvent,                // 10
    DrvUpgradePrinter,              // 11
    GetFullDeviceMode,              // 12
    UiEvaluateDependencies,         // 13
    AddAddOnPagesEntry,             // 14
    ReleaseAddOnPagesEntry,         // 15
    CreateTipWindow,                // 16
    PageMessage,                    // 17
    DialogMessage,                  // 18
    AttachSheetWindow,              // 19
    DetachSheetWindow,              // 20
    BuildPropertySheetEntry,        // 21
    GetModelActionList,             // 22
    SetDuplex,                      // 23
    SetCopies,                      // 24
    EnumPaperSources,               // 25
    SetPaperSource,                 // 26
    SetOrientation,                 // 27
    EnumPageWindowHandles,          // 28
    NotifyPageWindow,               // 29
    RegisterControlTypeEntry,       // 30
    UnregisterControlTypeEntry,     // 31
    StartDocPromptEntry,            // 32
    ApplyRequestSettings,           // 33
    AddStringOverride,              // 34
    SetStringOverride,              // 35
    RemoveStringOverride,           // 36
    InsertControlItem,              // 37
    ReplaceControlItem,             // 38
    DeleteControlItem,              // 39
    SetControlHideDependency,       // 40
    SetControlDisableDependency,    // 41
    HideAndDisableControl,          // 42
    ControlValueRequest,            // 43
    FileDialogHookProc,             // 44
};

// ---- Identification ----

const char kModuleLine[] = "Module: R38eNC";
// The date and time are those of compiling this file, so the text changes only when this file is
// built again.
const char kVersionLine[] = "Version: OV 910 common libraries 1.00.12, UI Core (32 Bit): ER 1.0.9.0, "
                            "Time Stamp: " __DATE__ " " __TIME__;
const char *const kModuleInfo[UI_MODULEINFO_LINES] = {kModuleLine, kVersionLine, "", "", "", "", "", ""};

}  // namespace

const _UI_FUNC_TABLE *Table() { return &kTable; }

}  // namespace uicore

// ---- Exports ----

PLAT_EXPORT BOOL DllInitialize(HMODULE module, DWORD reason, void *) {
    using namespace uicore;
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        g.instance = module;
        // Must come before InitControlTypes, which is given g.baseName. Detach passes the same
        // name and instance again to take the types down.
        SetBaseName(module);
        HandleMapStart();
        InitializeCriticalSection(&g_csTypes);
        // Without the heap the attach ends at once, whereas the failures further down are only
        // noted in `ok` and the remaining steps still run.
        if (!HeapStart())
            return FALSE;
        BOOL ok = TRUE;
        // The low byte holds the major version and the next byte the minor one, so 3.95 reads as 3
        // and 95 and passes the test for more than 94, while 3.51 does not.
        const DWORD version = GetVersion();
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        const BOOL haveVersionEx = GetVersionExW(&info);
        // A message that cannot be registered costs its feature, not the
        // library.
        g.msgHelp = RegisterWindowMessageW(u"commdlg_help");
        g.msgPopup = RegisterWindowMessageW(u"Popup_Message");
        if (g.msgHelp == 0 || g.msgPopup == 0)
            ok = FALSE;
        // The new look from 3.95 on, or whenever the extended version
        // query exists.
        const bool newLook =
            haveVersionEx || (LOBYTE(version) == 3 && HIBYTE(version) > 94);
        // The classes start with the old look's flag held, as its
        // emulation needs them; then the look is set.
        g.oldLook = 1;
        if (!InitControlTypes(module, g.baseName))
            ok = FALSE;
        // The two flags are kept as opposites from here on; the old look's flag was held at 1 only
        // while the types were being set up.
        g.newLook = newLook ? 1 : 0;
        g.oldLook = newLook ? 0 : 1;
        return ok;
    }
    case DLL_PROCESS_DETACH:
        // The order matters: handles and control types go while the heap and the type lock still
        // exist, and the handle map, which was started first, ends last.
        ReleaseAllHandles();
        TermControlTypes(g.instance, g.baseName);
        HeapEnd();
        DeleteCriticalSection(&g_csTypes);
        HandleMapEnd();
        return TRUE;
    // Thread starts and ends need no work, as the state set up here belongs to the whole process.
    default:
        return TRUE;
    }
}

// Each call gives the same constant table inside the library, so callers must not free it or use
// it after the library is unloaded.
PLAT_EXPORT const _UI_FUNC_TABLE *GetUIFuncTable() { return &uicore::kTable; }

PLAT_EXPORT const char *const *ModuleInfo() { return uicore::kModuleInfo; }

// The numbers 2 and 2000 are part of the interface for callers that look the exports up by
// ordinal, so they must stay as they are.
PLAT_ORDINALS(PLAT_ORDINAL(2, GetUIFuncTable), PLAT_ORDINAL(2000, ModuleInfo));
