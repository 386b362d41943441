// Properties requests: the printer's settings, the caller's DEVMODE merged
// into them, the model's and the add-ons' say, and at the end the result
// copied out and the printer-sticky area stored as printer data.
//
// Everything that arrives here from outside is read only within its size:
// the caller's DEVMODE within dmSize + dmDriverExtra, the printer's
// DEVMODE within the spooler's buffer, the stored printer-sticky area
// within its stored size.  The output DEVMODE is written only when the
// caller's buffer holds the whole devmode area.
#include <algorithm>
#include <cstring>

#include "plat/base.h"
#include "plat/memory.h"
#include "plat/store.h"
#include "uicore.h"

namespace uicore {

namespace {

constexpr DWORD kPublicSize = sizeof(DEVMODEW);
constexpr DWORD kDeviceNameBytes = 64;
// The largest printer-sticky range that printer data can hold: 100
// chunks of 1024 bytes.
constexpr DWORD kMaxStoredPS = 100 * 1024;

size_t HeaderBytes() { return (sizeof(_UIREQUEST) + 15) & ~size_t(15); }

LONG ReadLong(const BYTE *block, DWORD offset) {
    LONG v;
    std::memcpy(&v, block + offset, sizeof v);
    return v;
}

// The four words that name a DEVMODE's layout: dmSpecVersion,
// dmDriverVersion, dmSize, dmDriverExtra.
bool SameHeader(const BYTE *a, const BYTE *b) { return std::memcmp(a + 64, b + 64, 8) == 0; }

bool SameDeviceName(const BYTE *a, const BYTE *b) {
    WCHAR na[CCHDEVICENAME + 1] = {}, nb[CCHDEVICENAME + 1] = {};
    std::memcpy(na, a, kDeviceNameBytes);
    std::memcpy(nb, b, kDeviceNameBytes);
    return plat::wicmp(na, nb) == 0;
}

}  // namespace

// ---- Model access ----

const void *ModelTable(const _MCB *mcb, int id) {
    if (!mcb->GetModelDataTable)
        return nullptr;
    auto word = static_cast<const void *const *>(mcb->GetModelDataTable(mcb->lpModelData, id, nullptr));
    return word ? *word : nullptr;
}

LONG ModelDriverVersion(const _MCB *mcb) {
    if (!mcb->GetModelDataTable)
        return 0;
    auto word = static_cast<const int32_t *>(mcb->GetModelDataTable(mcb->lpModelData, MTID_DRIVER_VERSION, nullptr));
    return word ? *word : 0;
}

DWORD DeclaredSize(const DEVMODEW *dm) { return DWORD(dm->dmSize) + dm->dmDriverExtra; }

DWORD ReadableSize(const _MCB *mcb, const DEVMODEW *dm) {
    const DWORD declared = DeclaredSize(dm);
    if (declared <= mcb->iDevmodeSize)
        return declared;
    return dm->dmSize < kPublicSize ? dm->dmSize : kPublicSize;
}

bool IsOwnLayout(const _MCB *mcb, const BYTE *dm, DWORD available) {
    const BYTE *d = mcb->lpDefaultDevmode;
    if (available < mcb->iDevmodeSize || mcb->iDevmodeSize < kLayoutWordsEnd || !SameHeader(dm, d))
        return false;
    return ReadLong(dm, kOffVersion) == ReadLong(d, kOffVersion) &&
           ReadLong(dm, kOffPrinterIndex) == ReadLong(d, kOffPrinterIndex) &&
           ReadLong(dm, kOffPrivateSize) == ReadLong(d, kOffPrivateSize);
}

BYTE *CopyDevmodeIn(const DEVMODEW *dm, DWORD available, DWORD minSize) {
    DWORD declared = available < 72 ? available : DeclaredSize(dm);
    const bool cut = declared > available;
    if (cut)
        declared = available;
    DWORD size = declared > minSize ? declared : minSize;
    auto copy = static_cast<BYTE *>(MemAlloc(size ? size : 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, dm, declared);
    if (cut && declared >= 72) {
        // A DEVMODE that claims more than it holds is told as it is, so
        // that no reader of the copy goes past what was copied.
        auto c = reinterpret_cast<DEVMODEW *>(copy);
        if (c->dmSize > declared) {
            c->dmSize = static_cast<WORD>(declared);
            c->dmDriverExtra = 0;
        } else {
            c->dmDriverExtra = static_cast<WORD>(declared - c->dmSize);
        }
    }
    return copy;
}

void MergeDevmode(_MCB *mcb, BYTE *target, const DEVMODEW *in, DWORD available) {
    if (!mcb->ModelMergeEnvironment || !in)
        return;
    BYTE *source = CopyDevmodeIn(in, available, mcb->iCompleteDevmodeSize);
    if (!source)
        return;
    mcb->ModelMergeEnvironment(mcb, target, reinterpret_cast<const DEVMODEW *>(source));
    MemFree(source);
}

// ---- Stored printer-sticky area ----

BYTE *ReadStoredPS(const _MCB *mcb, HANDLE printer, DWORD *size) {
    *size = 0;
    if (!printer || !mcb->GetPrinterDataFromRegistry)
        return nullptr;
    // No store of another process lands between the reads below, which
    // would take the settings for damaged.
    plat::store::Lock lock;
    DWORD stored = 0;
    if (!mcb->GetPrinterDataFromRegistry(printer, &stored, nullptr) || stored == 0 || stored > kMaxStoredPS)
        return nullptr;
    // The reader reports success even when a chunk is missing or short;
    // two reads over different fillings show every byte that was not read.
    auto a = static_cast<BYTE *>(MemAlloc(stored));
    auto b = static_cast<BYTE *>(MemAlloc(stored));
    bool ok = a && b;
    if (ok) {
        std::memset(b, 0xff, stored);
        DWORD sa = 0, sb = 0;
        ok = mcb->GetPrinterDataFromRegistry(printer, &sa, a) && mcb->GetPrinterDataFromRegistry(printer, &sb, b) &&
             sa == stored && sb == stored && std::memcmp(a, b, stored) == 0;
    }
    MemFree(b);
    if (!ok) {
        MemFree(a);
        return nullptr;
    }
    *size = stored;
    return a;
}

// ---- The printer's settings ----

LONG ReadPrinterDevmode(_MCB *mcb, HANDLE printer, BYTE *target) {
    const DWORD L = mcb->iCompleteDevmodeSize;
    const DWORD psSize = mcb->iSaveDevmodeSize - mcb->iDevmodeSize;
    std::memcpy(target, mcb->lpDefaultDevmode, L);

    // The printer handle goes into setting 3113, placed with the block's
    // own run-time area offset, before anything is merged: the merge
    // finds the printer's user-defined papers through it.
    if (mcb->ModelGetOffsetUICB) {
        DWORD uicb = mcb->ModelGetOffsetUICB(3113);
        DWORD ss = static_cast<DWORD>(ReadLong(target, kOffOffsetSS));
        LONG pos = SettingPosition(static_cast<LONG>(uicb), mcb->iDevmodeSize, ss, L, 4);
        if (uicb && pos >= 0) {
            DWORD h = static_cast<DWORD>(reinterpret_cast<uintptr_t>(printer));
            std::memcpy(target + pos, &h, 4);
        }
    }

    // The stored area is taken only when it has this layout's size: both
    // halves read it that way, and anything else would be read past its
    // end or land in the run-time area.
    DWORD stored = 0;
    if (BYTE *ps = ReadStoredPS(mcb, printer, &stored)) {
        if (stored == psSize)
            std::memcpy(target + mcb->iDevmodeSize, ps, psSize);
        MemFree(ps);
    }

    DWORD available = 0;
    bool merged = false;
    if (BYTE *dm = ReadPrinterInfoDevmode(printer, &available)) {
        if (IsOwnLayout(mcb, dm, available)) {
            // Taken whole, then merged into itself: the merge validates
            // the public fields and checks the private part (layout words,
            // indices, strings) that came from outside.
            std::memcpy(target, dm, mcb->iDevmodeSize);
            MergeDevmode(mcb, target, reinterpret_cast<const DEVMODEW *>(target), mcb->iDevmodeSize);
            merged = true;
        } else if (available >= 72) {
            MergeDevmode(mcb, target, reinterpret_cast<const DEVMODEW *>(dm), available);
            merged = true;
        }
        MemFree(dm);
    }
    // With no DEVMODE of the printer the model's own is merged, as a job
    // with none is printed: the stored printer-sticky settings are held
    // by the merge on every road.
    if (!merged)
        MergeDevmode(mcb, target, reinterpret_cast<const DEVMODEW *>(mcb->lpDefaultDevmode), mcb->iDevmodeSize);

    return 1;
}

// ---- The request block ----

namespace {

_UIREQUEST *AllocRequest(DWORD L) {
    size_t bytes = HeaderBytes() + 5 * size_t(L);
    auto req = static_cast<_UIREQUEST *>(GlobalAllocTracked(GHND, bytes));
    if (!req)
        return nullptr;
    auto copies = reinterpret_cast<BYTE *>(req) + HeaderBytes();
    for (int i = 0; i < 4; ++i)
        req->lpCopy[i] = copies + size_t(i) * L;
    req->lpSetByUser = copies + 4 * size_t(L);
    return req;
}

void FreeRequest(_UIREQUEST *req) {
    if (req->lpOwnedBlock)
        MemFree(req->lpOwnedBlock);
    if (req->lpPageEntries)
        GlobalFreeTracked(req->lpPageEntries);
    if (req->lpAddOnPages)
        GlobalFreeTracked(req->lpAddOnPages);
    GlobalFreeTracked(req);
}

// Copies the result to the caller's DEVMODE when its buffer holds the
// whole devmode area.
bool CopyOut(_UIREQUEST *req) {
    if (!req->lpdmOut)
        return true;
    if (req->cbOut < req->iDevmodeSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(req->lpdmOut, req->lpResult, req->iDevmodeSize);
    return true;
}

bool AddOnHas(const _ADDONREC &rec, bool apply) {
    if (!rec.lpAddOnDesc)
        return false;
    return apply ? rec.lpAddOnDesc->AddOnApplyPropertyPages != nullptr
                 : rec.lpAddOnDesc->AddOnAddPropertyPages != nullptr;
}

}  // namespace

void InitUIRequest(_UIREQUEST *req, const RequestArgs &a) {
    _MCB *mcb = a.mcb;
    req->hwndParent = a.parent;
    req->hPrinter = a.printer;
    req->hComPropSheet = a.hComPropSheet;
    req->pfnComPropSheet = a.pfnComPropSheet;
    req->lpHeader = a.header;
    req->fReadOnly = a.readOnlyMode == 1;
    req->fDeviceSheet = a.deviceSheet ? 1 : 0;
    req->fDocumentSheet = !req->fDeviceSheet;
    req->fDeviceSheet2 = req->fDeviceSheet;
    req->fPrintTimePrompt = a.printTimePrompt ? 1 : 0;
    req->pfnFinish = &FinishUIRequest;
    req->pfnNotify = &NotifyClient;
    req->hModules[0] = mcb->hDriverDLL;
    req->hModules[1] = mcb->hPDLModule;
    req->hModules[2] = nullptr;   // the old look's common-controls library
    req->hModules[3] = mcb->hLangRes;
    req->hModules[4] = mcb->hFontRes;
    req->hDriverInstance = mcb->hDriverDLL;
    req->hLanguageInstance = mcb->hLangRes;
    req->lpTabList = static_cast<const _TABLIST *>(ModelTable(mcb, UITABLE_TABLIST));
    req->lpImmediateWarnings = static_cast<const _WARNINGLIST *>(ModelTable(mcb, UITABLE_IMMEDIATE_WARNINGS));
    req->lpPageChangeWarnings = static_cast<const _WARNINGLIST *>(ModelTable(mcb, UITABLE_PAGECHANGE_WARNINGS));
    req->lpApplyWarnings = static_cast<const _WARNINGLIST *>(ModelTable(mcb, UITABLE_APPLY_WARNINGS));
    req->lpDialogList = static_cast<const _DIALOGLIST *>(ModelTable(mcb, UITABLE_DIALOGLIST));
}

SHORT PropertiesRequest(const RequestArgs &a) {
    _MCB *mcb = a.mcb;
    if (a.fMode == 0) {
        if (a.ownedBlock)
            MemFree(a.ownedBlock);
        return static_cast<SHORT>(mcb->iDevmodeSize);
    }

    const DWORD L = mcb->iCompleteDevmodeSize;
    _UIREQUEST *req = AllocRequest(L);
    if (!req) {
        if (a.ownedBlock)
            MemFree(a.ownedBlock);
        return -5;
    }
    req->dwMagic = UIREQUEST_MAGIC;
    req->dwHeaderSize = UIREQUEST_HEADER_SIZE;
    req->lpMCB = mcb;
    if (a.device)
        plat::wcopy(req->szDeviceName, 260, a.device);
    req->iCompleteSize = L;
    req->iDevmodeSize = mcb->iDevmodeSize;
    req->iSaveDevmodeSize = mcb->iSaveDevmodeSize;
    req->iPSBase = mcb->iDevmodeSize;
    req->iSSBase = mcb->iSaveDevmodeSize;
    req->iDriverVersion = static_cast<DWORD>(ModelDriverVersion(mcb));
    req->lpCurrent = req->lpCopy[1];
    req->lpDefaults = req->lpCopy[2];
    std::memcpy(req->lpCopy[2], mcb->lpDefaultDevmode, L);
    req->fMode = static_cast<WORD>(a.fMode);
    req->fBaseFromPrinter = a.baseFromPrinter ? 1 : 0;
    req->lpdmOut = a.out;
    req->cbOut = a.cbOut;
    req->lpOwnedBlock = a.ownedBlock;
    // A request knows whom it serves also when it shows no sheet: a device
    // request stores the printer-sticky area.
    req->hPrinter = a.printer;
    req->fDeviceSheet = a.deviceSheet ? 1 : 0;
    req->fDocumentSheet = !req->fDeviceSheet;
    req->fDeviceSheet2 = req->fDeviceSheet;

    BYTE *copy0 = req->lpCopy[0], *copy1 = req->lpCopy[1], *copy3 = req->lpCopy[3];
    const bool modify = (a.fMode & DM_MODIFY) && a.in;

    if (mcb->pfnModelQuery) {
        ReadPrinterDevmode(mcb, a.printer, copy1);
        if (modify)
            MergeDevmode(mcb, copy1, a.in, ReadableSize(mcb, a.in));
        if (mcb->ModelDMtoUICB)
            mcb->ModelDMtoUICB(mcb, copy1);
    } else if (a.baseFromPrinter) {
        ReadPrinterDevmode(mcb, a.printer, copy0);
        std::memcpy(copy3, copy0, L);
        if (a.in) {
            auto in = reinterpret_cast<const BYTE *>(a.in);
            if (SameHeader(in, copy3) && SameDeviceName(in, copy3)) {
                // Same layout as the block (the header words say so), so
                // the declared size is the devmode area's.
                std::memcpy(copy3, in, mcb->iDevmodeSize);
            } else {
                if (a.in->dmSize > kDeviceNameBytes) {
                    DWORD end = a.in->dmSize < kPublicSize ? a.in->dmSize : kPublicSize;
                    std::memcpy(copy3 + kDeviceNameBytes, in + kDeviceNameBytes, end - kDeviceNameBytes);
                }
                if (mcb->ModelDMtoUICB)
                    mcb->ModelDMtoUICB(mcb, copy3);
            }
        }
        std::memcpy(copy1, copy0, L);
        if (modify && mcb->ModelMergeEnvironment)
            mcb->ModelMergeEnvironment(mcb, copy1, reinterpret_cast<const DEVMODEW *>(copy3));
        if (mcb->ModelDMtoUICB)
            mcb->ModelDMtoUICB(mcb, copy1);
    } else {
        const DEVMODEW *in = a.in;
        if (!in || in->dmSpecVersion != DM_SPECVERSION || in->dmDriverVersion != req->iDriverVersion ||
            in->dmSize != kPublicSize || DeclaredSize(in) != mcb->iDevmodeSize) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return EndUIRequest(req, 1);
        }
        ReadPrinterDevmode(mcb, a.printer, copy0);
        std::memcpy(copy1, copy0, L);
        MergeDevmode(mcb, copy1, in, DeclaredSize(in));
        if (mcb->ModelDMtoUICB)
            mcb->ModelDMtoUICB(mcb, copy1);
    }
    req->fLoaded = 1;
    req->lpResult = copy1;

    if (a.fMode & DM_PROMPT) {
        InitUIRequest(req, a);
        req->lpCurrent = copy1;
        req->lpDefaults = req->lpCopy[2];
        req->iPSBase = mcb->iDevmodeSize;
        req->iSSBase = mcb->iSaveDevmodeSize;
        if (mcb->ModelAddPropertyPage)
            mcb->ModelAddPropertyPage(reinterpret_cast<LONG_PTR>(mcb), reinterpret_cast<LONG_PTR>(req),
                                      reinterpret_cast<LONG_PTR>(copy1));
        const _ADDONREC *recs = MCBAddOns(mcb);
        for (DWORD i = 0; i < mcb->iNumberOfAddOns; ++i)
            if (AddOnHas(recs[i], false))
                recs[i].lpAddOnDesc->AddOnAddPropertyPages(mcb, req, copy1);
        BOOL built = BuildPropertySheet(req);
        req->iSheetResult = built ? 1 : 0;
        if (!req->pfnComPropSheet)
            return FinishUIRequest(req, 0, 1);
        if (built)
            return 1;   // the request lives until its last page closes
        // No page holds the request: nothing will ever release it but us.
        EndUIRequest(req, 1);
        return 2;
    }

    if (mcb->pfnModelQuery && mcb->ModelUICBtoDM)
        mcb->ModelUICBtoDM(mcb, copy1);
    return EndUIRequest(req, 1);
}

namespace {

// The printer-sticky fields a sheet changes as a whole; every other field
// of the area, and of the add-ons' areas behind it, is a 32-bit word.
struct Span {
    DWORD offset, size;
};
constexpr Span kWholeFields[] = {
    {offsetof(PS_AREA, szDefaultDir), sizeof(PS_AREA::szDefaultDir)},
    {offsetof(PS_AREA, DevHTInfo), sizeof(PS_AREA::DevHTInfo)},
    {offsetof(PS_AREA, iCartridge), sizeof(PS_AREA::iCartridge)},
};

// Writes over `stored` (the printer-sticky area) every field the sheet's
// user changed.
void TakeChangedFields(const _UIREQUEST *req, BYTE *stored, DWORD size) {
    const DWORD base = req->iDevmodeSize;
    for (DWORD at = 0; at < size;) {
        DWORD n = 4;
        for (const Span &f : kWholeFields)
            if (f.offset == at)
                n = f.size;
        n = std::min(n, size - at);
        if (UserChangedSetting(req, base + at, n))
            std::memcpy(stored + at, req->lpResult + base + at, n);
        at += n;
    }
}

// Stores the sheet's printer-sticky settings.  Other processes store them
// too (another device sheet, a font install): what the sheet's user
// changed goes over what is stored at this moment, read, merged and
// written as one step, so that neither loses the other's changes.
bool StorePrinterSticky(_UIREQUEST *req) {
    _MCB *mcb = req->lpMCB;
    const DWORD base = req->iDevmodeSize, size = req->iSaveDevmodeSize - base;
    // A request that did not read the printer's settings has nothing to
    // merge: what it holds is stored whole.
    const bool read = req->fBaseFromPrinter && !mcb->pfnModelQuery;
    plat::store::Lock lock;
    DWORD stored = 0;
    BYTE *now = read ? ReadStoredPS(mcb, req->hPrinter, &stored) : nullptr;
    const bool merged = now && stored == size;
    if (merged)
        TakeChangedFields(req, now, size);
    const bool saved =
        mcb->SavePrinterDataToRegistry(req->hPrinter, merged ? now : req->lpResult + base, size) != FALSE;
    if (saved && read)
        SettingStored(req, base, size);
    MemFree(now);
    return saved;
}

}  // namespace

bool StoreRequestResult(_UIREQUEST *req) {
    _MCB *mcb = req->lpMCB;
    if (!mcb->pfnModelQuery && mcb->ModelDMtoUICB)
        mcb->ModelDMtoUICB(mcb, req->lpResult);
    CopyOut(req);
    if (req->fDeviceSheet && mcb->SavePrinterDataToRegistry && req->hPrinter)
        return StorePrinterSticky(req);
    return true;
}

SHORT EndUIRequest(_UIREQUEST *req, LONG release) {
    if (!req)
        return -5;
    SHORT result;
    DWORD error = 0;
    if (!req->fLoaded) {
        result = -1;
    } else if ((req->fMode & DM_PROMPT) && req->iSheetResult == 0) {
        req->lpResult = req->lpCopy[1];
        result = 2;
    } else {
        result = 1;
        // Settings that could not be saved were not kept, nor were those
        // saved beside a value that could not be.
        if (req->fBaseFromPrinter && (req->fMode & DM_USER_DEFAULT) && req->dwStoreError) {
            result = -1;
            error = req->dwStoreError;
        } else if (req->fBaseFromPrinter && (req->fMode & DM_USER_DEFAULT) && !StoreRequestResult(req)) {
            result = -1;
            error = GetLastError();
        }
        if ((req->fMode & (DM_UPDATE | DM_COPY)) && req->lpdmOut && !CopyOut(req)) {
            result = -1;
            error = GetLastError();
        }
    }
    if (release)
        FreeRequest(req);
    if (error)
        SetLastError(error);
    return result;
}

LONG FinishUIRequest(_UIREQUEST *req, LONG_PTR, LONG apply) {
    _MCB *mcb = req->lpMCB;
    BYTE *result = req->lpResult;
    req->dwStoreError = 0;
    if (mcb->ModelApplyPropertyPage)
        mcb->ModelApplyPropertyPage(reinterpret_cast<LONG_PTR>(mcb), reinterpret_cast<LONG_PTR>(req),
                                    reinterpret_cast<LONG_PTR>(result), apply);
    const _ADDONREC *recs = MCBAddOns(mcb);
    for (DWORD i = 0; i < mcb->iNumberOfAddOns; ++i)
        if (AddOnHas(recs[i], true))
            recs[i].lpAddOnDesc->AddOnApplyPropertyPages(mcb, req, result, apply);
    if (mcb->ModelUICBtoDM)
        mcb->ModelUICBtoDM(mcb, result);
    return EndUIRequest(req, apply);
}

LONG ApplyRequestSettings(_UIREQUEST *req) {
    if (!req || !req->lpResult)
        return 1;
    _MCB *mcb = req->lpMCB;
    if (mcb->ModelUICBtoDM)
        mcb->ModelUICBtoDM(mcb, req->lpResult);
    StoreRequestResult(req);
    return 1;
}

// ---- Client frames ----

namespace {

// The fields every frame carries; each kind adds what its reason needs.
_UICALLBACK Frame(HWND hwnd, DWORD idCallback, DWORD idItem, DWORD reason, LONG_PTR code, BYTE *settings,
                  bool readOnly) {
    _UICALLBACK frame = {};
    frame.idCallback = idCallback;
    frame.hwnd = hwnd;
    frame.idItem = idItem;
    frame.iReason = reason;
    frame.code = code;
    frame.pSettings = settings;
    frame.fReadOnly = readOnly ? -1 : 0;
    return frame;
}

}  // namespace

LONG_PTR NotifyClient(LONG_PTR, _UICALLBACK *frame, _UIREQUEST *req) {
    _MCB *mcb = req ? req->lpMCB : nullptr;
    if (!mcb || !mcb->MiniLibDriverCallBack)
        return 0;
    return mcb->MiniLibDriverCallBack(0, frame, mcb, frame->pSettings);
}

LONG_PTR ControlFrame(_UIREQUEST *req, HWND hwnd, DWORD reason, LONG_PTR code, const _CONTROL *control,
                      void *data, BYTE *settings, bool readOnly) {
    _UICALLBACK frame = Frame(hwnd, control ? control->idCallback : 0, control ? control->idItem : 0, reason, code,
                              settings, readOnly);
    frame.pControl = control;
    frame.pData = data;
    NotifyClient(0, &frame, req);
    return frame.result;
}

LONG_PTR ItemTextFrame(_UIREQUEST *req, HWND hwnd, const _CONTROL *control, LONG index, void *item,
                       BYTE *settings, bool readOnly) {
    return ControlFrame(req, hwnd, UIREASON_ITEM_TEXT, index, control, item, settings, readOnly);
}

LONG_PTR HoverTextFrame(_UIREQUEST *req, HWND hwnd, const _CONTROL *control, const POINT *point, BYTE *settings) {
    _UIHOVERCALLBACK hover = {};
    hover.frame = Frame(hwnd, control ? control->idCallback : 0, control ? control->idItem : 0, UIREASON_HOVER_TEXT,
                        0, settings, false);
    hover.frame.pControl = control;
    hover.pPoint = point;
    NotifyClient(0, &hover.frame, req);
    return hover.result;
}

LONG_PTR PageFrame(_UIREQUEST *req, HWND hwnd, const _TAB *tab, DWORD reason, LONG_PTR code, BYTE *settings,
                   bool readOnly) {
    _UICALLBACK frame = Frame(hwnd, tab ? tab->idCallback : 0, tab ? tab->idDialog : 0, reason, code, settings,
                              readOnly);
    frame.pTab = tab;
    if (NotifyClient(0, &frame, req) == 0)
        return 1;
    return frame.result;
}

}  // namespace uicore
