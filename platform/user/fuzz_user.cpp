// Fuzz target for the window system's readers of resource bytes: dialog
// templates (plain and extended), with the dialog and its controls made
// from a template that reads whole, and menu templates.  The first byte
// picks the reader; the rest is the template.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/userscript.h"

namespace {

INT_PTR Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // Copies keep the readers honest about alignment and length.
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] % 2 == 0) {
        plat::user::DialogTemplate t;
        if (!plat::user::ParseDialogTemplate(bytes.data(), bytes.size(), t))
            return 0;
        // A template that reads whole makes its dialog; a template without
        // a size is read at most 64 KiB far.
        bytes.resize(0x10000, 0);
        if (HWND dialog = CreateDialogIndirectParamW(nullptr, bytes.data(), nullptr, Quiet, 0)) {
            plat::user::DumpWindowTree(dialog);
            DestroyWindow(dialog);
        }
        plat::user::PumpUntilIdle();
    } else if (HMENU menu = plat::user::ParseMenuTemplate(bytes.data(), bytes.size())) {
        for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i)
            GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        DestroyMenu(menu);
    }
    return 0;
}
