// The model's control callbacks: what the property sheets' tables cannot
// say themselves.  Linked settings that change together, the defaults
// buttons, the output tab's start and end, covers and paper sources, the
// custom paper size, the About tab's texts, the system configuration,
// and the secure-print and delayed-print buttons.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "joboptions.h"
#include "model.h"
#include "plat/base.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/module.h"
#include "plat/resource.h"
#include "plat/store.h"
#include "plat/user.h"
#include "printerif.h"
#include "plat/memory.h"
#include "uicore/request.h"
#include "uicore/sheet.h"

namespace printerif {

bool AreasOf(const _MCB *mcb, void *block, size_t size, Areas &out) {
    if (!block || size < sizeof(DM_AREA)) return false;
    auto *bytes = static_cast<BYTE *>(block);
    auto *dm = reinterpret_cast<DM_AREA *>(bytes);
    const size_t ps = static_cast<size_t>(dm->iOffsetPS), ss = static_cast<size_t>(dm->iOffsetSS);
    if (ps < sizeof(DM_AREA) || ps % 4 || ss % 4 || ss < ps + sizeof(PS_AREA) || ss + sizeof(SS_AREA) > size)
        return false;
    if (mcb && (ps != mcb->iDevmodeSize || ss != mcb->iSaveDevmodeSize)) return false;
    out.dm = dm;
    out.ps = reinterpret_cast<PS_AREA *>(bytes + ps);
    out.ss = reinterpret_cast<SS_AREA *>(bytes + ss);
    return true;
}

std::u16string LangString(const _MCB *mcb, UINT id) {
    WCHAR buf[1024] = {};
    if (!mcb || LoadStringW(mcb->hLangRes, id, buf, 1024) <= 0) return {};
    return buf;
}

void TellSettingsFailure(HWND window, const _MCB *mcb, UINT id) {
    HWND owner = window;
    for (HWND w = window; w; w = GetParent(w))
        if (GetPropW(w, u"TV_UI_PS")) {
            owner = w;
            break;
        }
    WCHAR caption[256] = {};
    if (owner) GetWindowTextW(owner, caption, 256);
    MessageBoxW(owner, LangString(mcb, id).c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
}

namespace {

// Paper-size texts of the unimaged covers (millimetres), by the entry of
// the covers' paper list: the model's papers in their order, the sizes
// the job ticket gives them.  The list offers no custom paper.
const char *const kCoverSizes[] = {
    "215.9 279.4", "215.9 355.6", "279.4 431.8", "297.0 420.0", "210.0 297.0", "215.9 330.2",
    "139.7 215.9", "148.0 210.0", "105.0 148.0", "98.4 190.5",  "104.8 241.3", "110.0 220.0",
    "162.0 229.0", "184.2 266.7", "182.0 257.0", "223.0 297.0", "228.6 279.4", "257.0 364.0",
    "127.0 177.8", "128.0 182.0", "203.2 254.0", "114.3 152.4"};

const char *CoverSizeText(LONG entry) {
    return entry >= 0 && entry < static_cast<LONG>(std::size(kCoverSizes)) ? kCoverSizes[entry] : kCoverSizes[0];
}

// The entry of a list or combo box that the user chose: its number.
LONG SelectedData(HWND box) {
    LRESULT sel = SendMessageW(box, CB_GETCURSEL, 0, 0);
    if (sel < 0) return -1;
    return LOWORD(static_cast<uintptr_t>(SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0)));
}

// A combo box shows the entry of a value.
void ShowValue(HWND dlg, int item, LONG value) {
    HWND box = GetDlgItem(dlg, item);
    for (LRESULT i = 0, n = SendMessageW(box, CB_GETCOUNT, 0, 0); i < n; ++i)
        if (LOWORD(static_cast<uintptr_t>(SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(i), 0))) == value) {
            SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return;
        }
}

bool Checked(HWND dlg, DWORD item) { return IsDlgButtonChecked(dlg, static_cast<int>(item)) == BST_CHECKED; }

// The control enabled exactly when the sheet's job-type list is.
void EnableLikeJobType(const _UICALLBACK *f) {
    EnableWindow(GetDlgItem(f->hwnd, static_cast<int>(f->idItem)), IsWindowEnabled(GetDlgItem(f->hwnd, 1002)));
}

// A list of a dialog that a page opened: disabled too while the page's
// job-type list is.  The dialog is owned by the page's sheet, whose shown
// page is the one that opened it; the list keeps what its own program
// decided.
void DisableUnlessJobType(const _UICALLBACK *f) {
    HWND control = GetDlgItem(f->hwnd, static_cast<int>(f->idItem));
    HWND owner = GetParent(f->hwnd);
    HWND page = owner ? reinterpret_cast<HWND>(SendMessageW(owner, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    HWND jobType = GetDlgItem(page ? page : owner, 1002);
    if (control && jobType && !IsWindowEnabled(jobType)) EnableWindow(control, FALSE);
}

// What `take` takes from the page state of the sheet `window` is on, or
// from none when the window is on no sheet.
template <class Take>
auto FromPageState(HWND window, Take take) {
    for (int depth = 0; window && depth < 16; ++depth, window = GetParent(window)) {
        HANDLE h = GetPropW(window, u"TV_UI_PS");
        if (!h) continue;
        auto *state = static_cast<const _PAGESTATE *>(GlobalLock(h));
        auto taken = take(state && state->dwMagic == PAGESTATE_MAGIC ? state : nullptr);
        GlobalUnlock(h);
        return taken;
    }
    return take(nullptr);
}

// The printer a sheet was opened for: the name its page state keeps
// (the settings name only the model).
std::u16string SheetPrinterName(HWND window) {
    return FromPageState(window, [](const _PAGESTATE *state) {
        return std::u16string(state && state->pDeviceName ? state->pDeviceName : u"");
    });
}

// The request of the sheet `window` is on, none when it is on no sheet.
_UIREQUEST *SheetRequest(HWND window) {
    return FromPageState(window, [](const _PAGESTATE *state) { return state ? state->pRequest : nullptr; });
}

// Where a field of the settings block `a` describes lies in it.
DWORD OffsetIn(const Areas &a, const void *field) {
    return static_cast<DWORD>(static_cast<const BYTE *>(field) - reinterpret_cast<const BYTE *>(a.dm));
}

// The user's own values kept outside the settings (the secure-print ID,
// the blank covers' size) are stored only by a sheet whose user set
// them: another sheet may have stored them since this one read them.
// The settings block holds them as well.
struct UserValue {
    DWORD offset, size;
};
UserValue SecureIdValue(const Areas &a) {
    return {OffsetIn(a, a.ss->szSecurePrintPassword), sizeof a.ss->szSecurePrintPassword};
}
UserValue CoversValue(const Areas &a) {
    return {OffsetIn(a, &a.dm->iPaperPickerUCPaperSize), sizeof a.dm->iPaperPickerUCPaperSize};
}

// A defaults button sets the user's values it resets (the covers' size,
// with "Standard" for all settings the ID too), also where they hold what
// the sheet read: they are then stored over what another process stored.
void DefaultsSetByUser(HWND window, const Areas &a, bool secureId) {
    _UIREQUEST *req = SheetRequest(window);
    if (!req) return;
    const UserValue covers = CoversValue(a), id = SecureIdValue(a);
    MarkSetByUser(req, covers.offset, covers.size);
    if (secureId) MarkSetByUser(req, id.offset, id.size);
}

// The system configuration restored into the sheet's settings is its
// user's choice, also where it is what the sheet read: it is stored over
// what another process stored since.
void RestoredByUser(HWND window, const BYTE *settings, PS_AREA &ps) {
    _UIREQUEST *req = SheetRequest(window);
    if (!req) return;
    LONG *fields[kSystemConfigFields];
    SystemConfigFields(ps, fields);
    for (LONG *field : fields)
        MarkSetByUser(req, static_cast<DWORD>(reinterpret_cast<const BYTE *>(field) - settings), sizeof *field);
}

void ClearCoversAndBody(DM_AREA &dm) {
    // The eight fields of the body's and the covers' paper, from
    // iMainBodyColor to iFrontPageColor.
    dm.iMainBodyColor = dm.iMainBodyType = dm.fFrontCover = dm.fFrontBackCover = 0;
    dm.fUnimagedCovers = dm.iPaperPickerUCPaperSize = dm.iFrontPageType = dm.iFrontPageColor = 0;
}

// The defaults buttons give back what a fresh sheet shows: the model's
// own default of each setting they reset (the copies and, for the paper
// size, the user's default paper), never a value of their own, which
// could stand for another entry than the one the list or box shows for
// the default.  The paper source goes back with the paper size, which a
// chosen tray would otherwise contradict; a configuration that allows
// secure print only keeps the job type that the output tab gave.
using Setting = LONG DM_AREA::*;
constexpr Setting kPaperAndOutputDefaults[] = {
    &DM_AREA::iStaple,         &DM_AREA::TavikCollation,  &DM_AREA::iCollate,
    &DM_AREA::iOrientation,    &DM_AREA::iCopies,         &DM_AREA::iMainBodyColor,
    &DM_AREA::iMainBodyType,   &DM_AREA::fFrontCover,     &DM_AREA::fFrontBackCover,
    &DM_AREA::fUnimagedCovers, &DM_AREA::iPaperPickerUCPaperSize, &DM_AREA::iFrontPageType,
    &DM_AREA::iFrontPageColor, &DM_AREA::iDuplex,         &DM_AREA::iPaperDest,
    &DM_AREA::iFold,           &DM_AREA::iPaperSource};
constexpr Setting kOtherDefaults[] = {
    &DM_AREA::iDitherType,      &DM_AREA::iResolution,         &DM_AREA::iGraphicsMode,
    &DM_AREA::iUsePrinterFonts, &DM_AREA::fUseDeviceFonts,     &DM_AREA::iTTOption,
    &DM_AREA::DummyTrueTypeFonts, &DM_AREA::DummyUseDeviceFonts, &DM_AREA::fAllTextToBlack,
    &DM_AREA::DraftMode,        &DM_AREA::RequestBannerSheet,  &DM_AREA::iSeperators,
    &DM_AREA::iSeperatorColor,  &DM_AREA::SetOffset,           &DM_AREA::LightDark,
    &DM_AREA::iUseDocMon,       &DM_AREA::DummyJFRad,          &DM_AREA::DummyPageBorders,
    &DM_AREA::DummyRightToLeft, &DM_AREA::DummyMultiImage,     &DM_AREA::DummyPageSize,
    &DM_AREA::DummyFitToPage,   &DM_AREA::iJFOption,           &DM_AREA::iBorderType,
    &DM_AREA::fRightToLeft,     &DM_AREA::iMultiImage,         &DM_AREA::iMultiPaperInd,
    &DM_AREA::DupRadio};

template <size_t N>
void TakeDefaults(DM_AREA &dm, const DM_AREA &def, const Setting (&settings)[N]) {
    for (Setting s : settings) dm.*s = def.*s;
}

void PaperAndOutputDefaults(HWND dlg, DM_AREA &dm, const DM_AREA &def) {
    TakeDefaults(dm, def, kPaperAndOutputDefaults);
    dm.iPaperSize = dm.iDefaultPaperSize;
    SetDlgItemTextW(dlg, 1004, u"");
    SetDlgItemTextW(dlg, 1004, plat::to_u16(std::to_string(dm.iCopies)).c_str());
    if (!dm.iSecurePrintOnly) dm.iTJobType = def.iTJobType;
}

void AllDefaults(HWND dlg, const Areas &a, const DM_AREA &def) {
    DM_AREA &dm = *a.dm;
    PaperAndOutputDefaults(dlg, dm, def);
    TakeDefaults(dm, def, kOtherDefaults);
    a.ss->szSecurePrintPassword[0] = 0;
    a.ss->szAcctngID[0] = 0;
    a.ss->szAcctngUID[0] = 0;
    std::memset(dm.szDelayPrintHHMM, 0, sizeof dm.szDelayPrintHHMM);
}

size_t SecureIdMax(const DM_AREA &dm) {
    return dm.iSecurePrintPinMax > 0 ? std::min(static_cast<size_t>(dm.iSecurePrintPinMax), kSecureIdMax)
                                     : kSecureIdMax;
}

void OutputTabStart(HWND page, const Areas &a) {
    CfgOptions o;
    ReadCfgOptions(o);
    if (o.jobTypeOption == 1) {
        a.dm->iTJobType = 3;
        a.dm->iSecurePrintOnly = 1;
    } else {
        a.dm->iSecurePrintOnly = 0;
    }
    a.dm->iSecurePrintPinMax = static_cast<LONG>(kSecureIdMax);
    std::string id;
    ReadUserValue(kUserSecureId, id, kSecureIdMax + 2);
    SetFieldText(a.ss->szSecurePrintPassword, sizeof a.ss->szSecurePrintPassword, id.substr(0, kSecureIdMax));
    if (_UIREQUEST *req = SheetRequest(page))
        for (const UserValue &v : {SecureIdValue(a), CoversValue(a)})
            SettingStored(req, reinterpret_cast<const BYTE *>(a.dm), v.offset, v.size);
    a.ss->fIsDocMonAvailable = 0;
    a.ps->DummyModelID = 23;
}

// The covers' size is the entry their list shows, Letter (entry 0) as
// any other: read as the document's paper, Letter covers chosen for an
// A4 document would be A4 ones.  It becomes the user's when a sheet whose
// user set it takes its settings, and the user's first sheet that takes
// them gives one.
void OutputTabEnd(HWND page, const Areas &a) {
    _UIREQUEST *req = SheetRequest(page);
    const UserValue v = CoversValue(a);
    std::string stored;
    if (req && req->iSheetResult == 1 &&
        (UserChangedSetting(req, v.offset, v.size) || !ReadUserValue(kUserCovers, stored, 33))) {
        const auto *taken = reinterpret_cast<const DM_AREA *>(req->lpResult);
        std::string covers(CoverSizeText(taken->iPaperPickerUCPaperSize));
        covers.resize(32, '\0');
        if (WriteUserValue(kUserCovers, covers)) SettingStored(req, v.offset, v.size);
    }
    std::string back;
    if (ReadUserValue(kUserCovers, back, 33))
        SetFieldText(a.ss->szUnimagedCovers, sizeof a.ss->szUnimagedCovers, back);
    if (a.dm->iJFOption == 2) {
        a.dm->iSignature = 4;
        a.dm->iDuplex = 2;
    }
}

void SecurePrintButton(const _UICALLBACK *f, const _MCB *mcb, const Areas &a) {
    const size_t max = SecureIdMax(*a.dm);
    std::string stored = FieldText(a.ss->szSecurePrintPassword, sizeof a.ss->szSecurePrintPassword);
    if (!stored.empty()) stored = ScrambleSecureId(stored);
    std::u16string id = plat::to_u16(stored.substr(0, max));
    if (!SecurePrintDialog(f->hwnd, mcb, id, max)) return;
    std::string text = plat::to_utf8(id.c_str()).substr(0, max);
    SetFieldText(a.ss->szSecurePrintPassword, sizeof a.ss->szSecurePrintPassword,
                 text.empty() ? text : ScrambleSecureId(text));
}

// Stores the sheet's secure-print ID as the user's when its user set
// it, unless the user has it already: a user whose values cannot be
// written still applies a sheet that leaves the ID as it was.
bool KeepSecureId(HWND window, const Areas &a) {
    _UIREQUEST *req = SheetRequest(window);
    const UserValue v = SecureIdValue(a);
    const BYTE *settings = reinterpret_cast<const BYTE *>(a.dm);
    if (req && !UserChangedSetting(req, settings, v.offset, v.size)) return true;
    const std::string id = FieldText(a.ss->szSecurePrintPassword, kSecureIdMax + 1);
    plat::store::Lock lock;
    std::string stored;
    const bool kept = (ReadUserValue(kUserSecureId, stored, kSecureIdMax + 2) ? stored == id : id.empty()) ||
                      WriteUserValue(kUserSecureId, id);
    if (kept && req) SettingStored(req, settings, v.offset, v.size);
    return kept;
}

void DelayPrintButton(const _UICALLBACK *f, const _MCB *mcb, const Areas &a) {
    std::u16string hhmm = plat::to_u16(FieldText(a.dm->szDelayPrintHHMM, 5));
    if (!DelayPrintDialog(f->hwnd, mcb, hhmm)) return;
    SetFieldText(a.dm->szDelayPrintHHMM, 5, plat::to_utf8(hhmm.c_str()));
}

// A delayed job leaves the sheet with a time: one without would be
// refused by every job printed with the sheet's result.  The user who
// never confirmed the dialog gets the time it shows.
void KeepDelayTime(DM_AREA &dm) {
    if (dm.iTJobType != 2) return;
    SetFieldText(dm.szDelayPrintHHMM, 5, DelayTimeShown(FieldText(dm.szDelayPrintHHMM, 5)));
}

// The custom paper's size from its dialog closed with OK, in the unit
// the user chose, held to what the printer takes.  The size held is the
// one the page has, the DEVMODE and the ticket name and both units' edits
// show when the dialog opens again: typed text the edits held otherwise
// never reaches the ticket.
void CustomPaperSize(const _UICALLBACK *f, _MCB *mcb, DM_AREA &dm) {
    constexpr LONG kUnits = 300;  // of the paper's size, per inch
    LONG width, height;
    if (Checked(f->hwnd, 2502)) {
        width = dm.iCustomPaperSizeWidth * kUnits / 100;
        height = dm.iCustomPaperSizeHeight * kUnits / 100;
    } else {
        width = PaperDmToUnits(dm.iCustomPaperSizeWidthMM, kUnits);
        height = PaperDmToUnits(dm.iCustomPaperSizeHeightMM, kUnits);
    }
    dm.iPaperWidth = std::clamp(width, ModelGetMinPaperWidth(mcb), ModelGetMaxPaperWidth(mcb));
    dm.iPaperHeight = std::clamp(height, ModelGetMinPaperLength(mcb), ModelGetMaxPaperLength(mcb));
    const auto hundredths = [](LONG units) { return (units * 100 + kUnits / 2) / kUnits; };
    dm.iCustomPaperSizeWidth = hundredths(dm.iPaperWidth);
    dm.iCustomPaperSizeHeight = hundredths(dm.iPaperHeight);
    dm.iCustomPaperSizeWidthMM = PaperUnitsToDm(dm.iPaperWidth, kUnits);
    dm.iCustomPaperSizeHeightMM = PaperUnitsToDm(dm.iPaperHeight, kUnits);
    ModelNameCustomPaperSize(mcb, &dm);
}

void FillConfigurations(HWND dlg, int item) {
    HWND box = GetDlgItem(dlg, item);
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    const char16_t *names[] = {u"Orvane 910 ST", u"Orvane 910 LP"};
    for (int i = 0; i < 2; ++i) {
        LRESULT at = SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i]));
        SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
    }
}

void PaperHelp(HWND dlg) {
    OpenHelp(dlg, HELP_CONTEXT, 4165);
}

// The system halftone library's dialogs, when the system has it.
LONG_PTR Halftone(_UICALLBACK *f, const Areas &a, bool device) {
    HMODULE ht = LoadLibraryW(u"HTUI.DLL");
    if (!ht) return 0;
    using Colour = LONG (*)(LPWSTR, HANDLE, LPWSTR, COLORADJUSTMENT *, BOOL, BOOL);
    using Device = LONG (*)(LPWSTR, void *);
    auto colour = reinterpret_cast<Colour>(GetProcAddress(ht, "HTUI_ColorAdjustmentW"));
    auto dev = reinterpret_cast<Device>(GetProcAddress(ht, "HTUI_DeviceColorAdjustmentW"));
    LONG r = 0;
    if (colour && dev) {
        std::u16string name = SheetPrinterName(f->hwnd);
        if (!device)
            r = colour(name.data(), nullptr, nullptr, &a.dm->coloradj, a.dm->dm.dmColor != 2, f->fReadOnly == 0);
        else
            r = dev(name.data(), &a.ps->DevHTInfo);
    }
    FreeLibrary(ht);
    if (r > 0) f->result = 1;
    return 0;
}

LONG_PTR ModelDriverCallBack(_UICALLBACK *f, _MCB *mcb) {
    Areas a;
    if (!AreasOf(mcb, f->pSettings, mcb->iCompleteDevmodeSize, a)) return 0;
    DM_AREA &dm = *a.dm;
    const DWORD reason = f->iReason;
    const bool command = reason == UIREASON_COMMAND;
    HWND control = GetDlgItem(f->hwnd, static_cast<int>(f->idItem));
    switch (f->idCallback) {
    case 1000:
    case 1001:
        return command ? Halftone(f, a, f->idCallback == 1001) : 0;
    case 2050:
        if (command && f->code == 1) {
            LONG c = SelectedData(control);
            if (c >= 0 && c != dm.iSizeUnitsCombo) {
                dm.iSizeUnits = c == 1 ? 300 : c == 2 ? 600 : 0;
                dm.iSizeUnitsCombo = c;
                f->result = -1;
            }
        }
        return 1;
    case 3001:
        if (reason != UIREASON_INIT) return 0;
        for (int item = 7001; item <= 7009; ++item) EnableWindow(GetDlgItem(f->hwnd, item), TRUE);
        SetDlgItemTextW(f->hwnd, 7001, u"Tavik Orvane 910 PCL5e");
        SetDlgItemTextW(f->hwnd, 7004, u"1.00.12  02.05.28");
        return 1;
    case 3002:
        if (reason == UIREASON_INIT) {
            EnableLikeJobType(f);
            return 0;
        }
        if (!command) return 0;
        AllDefaults(f->hwnd, a, *reinterpret_cast<const DM_AREA *>(mcb->lpDefaultDevmode));
        DefaultsSetByUser(f->hwnd, a, true);
        f->result = -1;
        return 1;
    case 3003:
        if (!command) return 0;
        PaperAndOutputDefaults(f->hwnd, dm, *reinterpret_cast<const DM_AREA *>(mcb->lpDefaultDevmode));
        DefaultsSetByUser(f->hwnd, a, false);
        f->result = -1;
        return 1;
    case 3004:
        if (reason == UIREASON_INIT) {
            OutputTabStart(f->hwnd, a);
            f->result = -1;
            return 0;
        }
        if (reason == UIREASON_DESTROY) {
            OutputTabEnd(f->hwnd, a);
            f->result = 1;
        }
        return 1;
    case 3005:
        if (reason == UIREASON_INIT) EnableLikeJobType(f);
        else if (command) SecurePrintButton(f, mcb, a);
        // The ID becomes the user's with OK or Apply, never with Cancel;
        // one that cannot be stored keeps the sheet from taking it.
        else if (reason == UIREASON_APPLY && !KeepSecureId(f->hwnd, a))
            f->result = -1;
        return 0;
    case 3006:
        if (command) DelayPrintButton(f, mcb, a);
        else if (reason == UIREASON_APPLY) KeepDelayTime(dm);
        return 0;
    case 3007: {
        if (reason != UIREASON_DESTROY) return 0;
        RECT r{};
        if (HWND parent = GetParent(f->hwnd); parent && GetWindowRect(parent, &r))
            SetWindowPos(f->hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
        f->result = -1;
        return 1;
    }
    case 3008:
    case 3009:
    case 3010:
        if (!command || f->code != 0) return 0;
        if (f->idCallback == 3008) {
            dm.fFrontCover = Checked(f->hwnd, f->idItem);
            CheckDlgButton(f->hwnd, static_cast<int>(f->idItem + 1), BST_UNCHECKED);
            dm.fFrontBackCover = 0;
            f->result = -1;
        } else if (f->idCallback == 3009) {
            dm.fFrontBackCover = Checked(f->hwnd, f->idItem);
            CheckDlgButton(f->hwnd, static_cast<int>(f->idItem - 1), BST_UNCHECKED);
            dm.fFrontCover = 0;
            f->result = 1;
        } else {
            dm.fUnimagedCovers = Checked(f->hwnd, f->idItem);
            f->result = 1;
        }
        return 1;
    case 3011:
    case 3013:
        if (f->idCallback == 3013 && reason == UIREASON_QUERY) {
            DisableUnlessJobType(f);
            return 0;
        }
        if (f->idCallback == 3013 && reason == UIREASON_DEFAULTS) {
            dm.iPaperDest = 0;
            dm.iPaperSize = dm.iDefaultPaperSize;
            ClearCoversAndBody(dm);
            DefaultsSetByUser(f->hwnd, a, false);
            f->result = 1;
            return 1;
        }
        if (!command || f->code != 1) return 0;
        if (LONG c = SelectedData(control); c >= 0) {
            (f->idCallback == 3011 ? dm.iPaperPickerUCPaperSize : dm.iPaperSize) = c;
            f->result = 1;
        }
        return 1;
    case 3012:
        if (reason == UIREASON_ENABLED || reason == UIREASON_SHOWN) return 1;
        if (command) PaperHelp(f->hwnd);
        return 0;
    case 3014:
    case 3016:
        if (!command || f->code != 1) return 0;
        if (LONG c = SelectedData(control); c >= 0) {
            LONG &type = f->idCallback == 3014 ? dm.iMainBodyType : dm.iFrontPageType;
            LONG &colour = f->idCallback == 3014 ? dm.iMainBodyColor : dm.iFrontPageColor;
            type = c;
            colour = c == 3 ? 5 : 0;
            f->result = 1;
        }
        return 1;
    case 3015: {
        if (!command || f->code != 1) return 0;
        const LONG t = SelectedData(control);
        if (t < 0) return 1;
        if (t != 0) {
            dm.iMainBodyColor = dm.iMainBodyType = 20;
        } else {
            dm.iMainBodyColor = dm.iMainBodyType = dm.iPaperSize = 0;
        }
        if (t >= 1 && t <= 5) dm.iPaperSize = a.ps->iInTray[t - 1];
        const int id = static_cast<int>(f->idItem);
        ShowValue(f->hwnd, id - 4, dm.iMainBodyColor);
        ShowValue(f->hwnd, id - 6, dm.iPaperSize);
        ShowValue(f->hwnd, id - 5, dm.iMainBodyType);
        dm.iPaperSource = t;
        ShowValue(f->hwnd, id, t);
        f->result = -1;
        return 1;
    }
    case 3017:
    case 3018:
        if (reason != UIREASON_INIT) return 0;
        FillConfigurations(f->hwnd, f->idCallback == 3017 ? 6005 : 8005);
        if (f->idCallback == 3017) {
            a.ps->DummyModelID = 23;
            f->result = -1;
        } else {
            f->result = 1;
        }
        return 1;
    case 3019:
        return 1;
    case 3020:
        if (reason != UIREASON_DESTROY) return 0;
        // Cancel has given back the settings the dialog opened with.
        if (f->code == 1) CustomPaperSize(f, mcb, dm);
        f->result = -1;
        return 1;
    case 3021:
    case 3022: {
        if (!command) return 0;
        const std::u16string name = SheetPrinterName(f->hwnd);
        if (f->idCallback == 3021) {
            if (!SaveSystemConfig(name.c_str(), *a.ps)) TellSettingsFailure(f->hwnd, mcb, kIdsNotSaved);
            f->result = 1;
        } else if (RestoreSystemConfig(name.c_str(), *a.ps)) {
            RestoredByUser(f->hwnd, f->pSettings, *a.ps);
            f->result = 1;
        } else {
            TellSettingsFailure(f->hwnd, mcb, kIdsNotRead);
        }
        return 1;
    }
    case 3023:
        if (!command) return 0;
        dm.iPaperSize = dm.iDefaultPaperSize;
        dm.iPaperSource = 0;
        ClearCoversAndBody(dm);
        DefaultsSetByUser(f->hwnd, a, false);
        f->result = -1;
        return 1;
    default:
        return 0;
    }
}

}  // namespace

LONG_PTR MiniLibDriverCallBack(LONG_PTR reserved, void *frame, _MCB *mcb, LPCDEVMODE settings) {
    auto *f = static_cast<_UICALLBACK *>(frame);
    if (!f || !mcb) return 0;
    BOOL claimed = FALSE;
    LONG_PTR r = MacroDriverCallBack(0, f, mcb, settings, &claimed);
    if (!claimed) r = ModelDriverCallBack(f, mcb);
    if (mcb->pfnChainedDriverCallBack) r = mcb->pfnChainedDriverCallBack(reserved, frame, mcb, settings);
    return r;
}

}  // namespace printerif
