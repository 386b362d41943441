// Page overlays: PCL macros the printer lays under every page of a job.
// At the start of a document the job learns whether it creates the
// overlay the overlay page asked for, and whether it still uses the
// overlay its settings name.

#include <cstring>

#include "joboptions.h"
#include "model_tables.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/printui.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "printerif.h"

namespace printerif {

namespace {

constexpr LONG kMacroNone = 0, kMacroCreate = 1, kMacroDeclined = 255;
constexpr DWORD kAskWithCancel = 1, kForgetDeclined = 2;

// The file the next job is to create, as the overlay page left it.
std::u16string PendingName(HANDLE printer) {
    WCHAR name[MAX_PATH + 1] = {};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, u"MacroCreateName", &type, reinterpret_cast<BYTE *>(name), MAX_PATH * sizeof(WCHAR),
                        &needed) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return name;
}

void ForgetPendingName(HANDLE printer, const std::u16string &printerName) {
    DeletePrinterDataW(printer, u"MacroCreateName");
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (OpenPrinterW(printerName.c_str(), &admin, &all)) {
        DeletePrinterDataW(admin, u"MacroCreateName");
        ClosePrinter(admin);
    }
}

int Ask(const _MCB *mcb, UINT caption, const std::u16string &text, UINT buttons) {
    std::u16string title = LangString(mcb, caption);
    return MessageBoxW(nullptr, text.c_str(), title.c_str(), buttons | MB_TASKMODAL);
}

// The print-time step: whether this job creates the pending overlay, and
// whether it still lays the chosen one under its pages.
int PrintTimeStep(HDC dc, _MCB *mcb, const NEWMACROINFO &info, HANDLE printer, const std::u16string &printerName,
                  DOCINFOW *di) {
    std::vector<BYTE> block = DevmodeOfDc(dc);
    Areas a;
    if (!AreasOf(mcb, block.data(), block.size(), a)) return 0;
    DM_AREA &dm = *a.dm;
    LONG m = dm.iMacroMode;
    const LONG t = a.ss->iJobFinishType;
    if (m != kMacroNone && m != kMacroCreate) return 0;
    int result = 0;
    bool write = false;
    const std::u16string file = PendingName(printer);
    if (!file.empty() && GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        int answer = IDYES;
        if (t != 2)
            answer = Ask(mcb, info.idStrings[11], file, info.dwFlags & kAskWithCancel ? MB_YESNOCANCEL : MB_YESNO);
        if (answer == IDYES) {
            plat::wcopy(dm.szMacro, MAX_PATH, file.c_str());
            if (m != kMacroDeclined) m = kMacroCreate;
            // The job's output is the overlay; a journaling job's output
            // is its journal, and the player's job makes the overlay.
            if (di && t != 1) di->lpszOutput = KeepForDc(dc, file);
        } else {
            if (answer == IDCANCEL) result = DOCUMENTEVENT_FAILURE;
            if (info.dwFlags & kForgetDeclined) ForgetPendingName(printer, printerName);
            if (t == 1) m = kMacroDeclined;
            if (m != kMacroDeclined) m = kMacroNone;
        }
        write = true;
    } else if (m == kMacroCreate) {
        m = kMacroNone;
        write = true;
    }
    dm.iMacroMode = m;
    if (result != DOCUMENTEVENT_FAILURE && m == kMacroNone && dm.szMacro[0] && dm.iMacroDest == 0 &&
        dm.fMacroQuery && t != 2 && Ask(mcb, info.idStrings[10], dm.szMacro, MB_YESNO) != IDYES) {
        std::memset(dm.szMacro, 0, sizeof dm.szMacro);
        dm.iMacroID = 0;
        write = true;
    }
    if (write)
        ExtEscape(dc, DRVESC_SET_DEVMODE, static_cast<int>(block.size()), reinterpret_cast<LPCSTR>(block.data()), 0,
                  nullptr);
    return result;
}

}  // namespace

int MacroDocumentEventCallBack(HDC dc, int event, _MCB *mcb, HANDLE printer, const std::u16string &printerName,
                               ULONG cbIn, void *in) {
    const auto *info =
        mcb && mcb->lpModelData ? static_cast<const NEWMACROINFO *>(mcb->lpModelData->lpNewMacroInfo) : nullptr;
    if (!info) return 0;
    if (event == DOCUMENTEVENT_CREATEDCPRE) return DOCUMENTEVENT_SUCCESS;
    if (event != DOCUMENTEVENT_STARTDOC) return 0;
    DOCINFOW *di = in && cbIn >= sizeof(DOCEVENT_STARTDOC) ? static_cast<DOCEVENT_STARTDOC *>(in)->pdi : nullptr;
    return PrintTimeStep(dc, mcb, *info, printer, printerName, di);
}

}  // namespace printerif
