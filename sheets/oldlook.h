// The old look: on systems without the newer shell look the UI core draws
// its sheets, the dialogs it opens and the add-ons' pages in a
// three-dimensional look of its own, by subclassing their controls.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

namespace uicore {

// The bitmap resource of the check boxes and radio buttons.
constexpr int kCheckBitmapId = 26567;

// A property sheet opens or closes: the first resets the shared state,
// each builds the colour set, the last frees its brushes and bitmap.
void OldLookSheetOpened();
void OldLookSheetClosed();
// The system colours changed (WM_SYSCOLORCHANGE): the colour set is
// built again when it differs.
void OldLookColoursChanged();

// Subclasses a window's children by class (edit, button, list box,
// static, combo box) and, unless `childrenOnly`, the window itself as a
// dialog; a window subclassed already is left as it is.  Off restores
// what is still ours.
void OldLookOn(HWND window, bool childrenOnly);
void OldLookOff(HWND window, bool childrenOnly);

// While one lives on a thread in the old look, the dialogs that thread
// creates (message boxes, file dialogs) get the old look: a CBT hook of
// the thread's entry in a table of 16 (none when the table is full).
class OldLookHook {
public:
    OldLookHook();
    ~OldLookHook();
    OldLookHook(const OldLookHook &) = delete;
    OldLookHook &operator=(const OldLookHook &) = delete;
    bool active() const { return installed_; }

private:
    bool installed_ = false;
};

// Slot 29: a page announces WM_INITDIALOG (the emulation goes on) or
// WM_DESTROY (off, for a child page).  Always 0.
LONG NotifyPageWindow(HWND page, UINT msg, LPARAM ignored);

}  // namespace uicore
