// Hover tips of a sheet: the tip window (UI slot 16 for the add-on pages,
// made by the page state for the model's sheets), hiding it before the
// page engine acts on a command, and the type whose class operations
// register the window class.
#pragma once

#include "uicore.h"
#include "uicore/sheet.h"

namespace uicore {

// The tip window of a sheet, owned by `parent`; its window data is the
// handle of the sheet's page state.  NULL when it cannot be made.
HWND CreateTipWindow(HINSTANCE instance, HWND parent, LPARAM stateHandle);
void HideTip(_PAGESTATE *state);
// Hides the tip before the page engine handles a message that acts: a
// command, a scroll, help, a system command, a key, a property-sheet
// notification, the end of the page.
void HideTipBefore(_PAGESTATE *state, UINT msg, LPARAM lParam);
void DestroyTip(_PAGESTATE *state);

// Type 37: registers "<base name>_Tooltip" when the library attaches.
extern const _CTLTYPE kTypeTooltip;

}  // namespace uicore
