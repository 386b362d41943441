// The print dialog: the printer of a DEVNAMES block is shown and, when
// the user confirms it, its DC made.

#include <cstring>
#include <string>

#include "internal.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/memory.h"
#include "plat/commdlg.h"
#include "plat/printdlg.h"

using namespace usr;

namespace {

// The three names of a DEVNAMES block, each found within the block.
struct Names {
    std::u16string driver, device, output;
};

// The offset counts WCHARs from the start of the block and must lie past the DEVNAMES header,
// whose four WORDs make 4 the lowest one taken. With count 10 and offset 4, a scan that finds no
// terminator gives n = 6, and 4 + 6 reaches count, so the name is refused.
bool name_at(const WCHAR *chars, size_t count, WORD offset, std::u16string &out) {
    if (offset < sizeof(DEVNAMES) / sizeof(WCHAR) || offset >= count) return false;
    const size_t n = plat::wnlen(chars + offset, count - offset);
    if (offset + n >= count) return false;  // no terminator inside the block
    out.assign(chars + offset, n);
    return true;
}

// Copies the names out while the block is locked, so they outlive the lock. The driver and output
// names may be empty, but the device name may not.
bool read_names(HGLOBAL block, Names &out) {
    const SIZE_T size = block ? GlobalSize(block) : 0;
    const auto *dn = size >= sizeof(DEVNAMES) ? static_cast<const DEVNAMES *>(GlobalLock(block)) : nullptr;
    if (!dn) return false;
    const auto *chars = reinterpret_cast<const WCHAR *>(dn);
    const size_t count = size / sizeof(WCHAR);
    const bool ok = name_at(chars, count, dn->wDriverOffset, out.driver) &&
                    name_at(chars, count, dn->wDeviceOffset, out.device) &&
                    name_at(chars, count, dn->wOutputOffset, out.output) && !out.device.empty();
    GlobalUnlock(block);
    return ok;
}

}  // namespace

extern "C" BOOL PrintDlgW(LPPRINTDLGW pd) {
    // Cleared first, so that a cancelled dialog returns FALSE with error 0 and can be told from a
    // failure.
    set_commdlg_error(0);
    if (!pd || pd->lStructSize < sizeof(PRINTDLGW)) {
        set_commdlg_error(CDERR_STRUCTSIZE);
        return FALSE;
    }
    Names names;
    if (!read_names(pd->hDevNames, names)) {
        set_commdlg_error(PDERR_NODEVICES);
        return FALSE;
    }
    // Built as a message box is: a window of the dialog class with its
    // items, run modally over its owner.
    HWND owner = pd->hwndOwner;
    while (owner && (GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
    // Remembers whether this call disabled the owner. One that was already disabled must stay so
    // at the end.
    const bool disabled = owner && IsWindowEnabled(owner);
    if (disabled) EnableWindow(owner, FALSE);
    const char16_t *caption = (pd->Flags & PD_PRINTSETUP) ? u"Print Setup" : u"Print";
    HWND dlg = CreateWindowExW(WS_EX_DLGMODALFRAME, WC_DIALOG, caption, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 300,
                               110, owner, nullptr, nullptr, nullptr);
    UINT answer = 0;
    if (dlg) {
        CreateWindowExW(0, WC_STATIC, names.device.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 280, 20, dlg,
                        reinterpret_cast<HMENU>(uintptr_t{IDC_PRINTER_NAME_STATIC}), nullptr, nullptr);
        CreateWindowExW(0, WC_BUTTON, u"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 110, 70, 80, 24,
                        dlg, reinterpret_cast<HMENU>(uintptr_t{IDOK}), nullptr, nullptr);
        CreateWindowExW(0, WC_BUTTON, u"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 200, 70, 80, 24,
                        dlg, reinterpret_cast<HMENU>(uintptr_t{IDCANCEL}), nullptr, nullptr);
        // run_choice destroys the dialog together with its children. Cancel comes back as 0, so
        // IDOK is the one answer that goes on to the DC.
        answer = run_choice(dlg, "print dialog " + utf8(names.device));
    }
    // run_choice activated the owner while it was still disabled, so it is activated again once it
    // is enabled.
    if (disabled && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    if (answer != IDOK) return FALSE;
    pd->hDC = nullptr;
    if (pd->Flags & PD_RETURNDC) {
        // The DEVMODE is optional, and its lock is held just across CreateDCW.
        const auto *dm = pd->hDevMode ? static_cast<const DEVMODEW *>(GlobalLock(pd->hDevMode)) : nullptr;
        pd->hDC = CreateDCW(names.driver.c_str(), names.device.c_str(), names.output.c_str(), dm);
        if (dm) GlobalUnlock(pd->hDevMode);
        if (!pd->hDC) {
            set_commdlg_error(PDERR_CREATEICFAILURE);
            return FALSE;
        }
    }
    return TRUE;
}
