// The About box and the module list of the driver package.
#pragma once

#include <string>
#include <vector>

#include "uicore.h"
#include "uicore/sheet.h"

namespace uicore {

constexpr DWORD CTLTYPE_MODULELIST = 41;
constexpr DWORD CTLTYPE_MODULECOMBO = 42;

// Item 302 of a page: the About box, modal, owned by the sheet.
void ShowAboutBox(_PAGESTATE *state);

// The dialog's caption and list box 752.
void FillModuleList(HWND dialog, _PAGESTATE *state, const std::vector<std::u16string> &lines);

// The first existing file of that name in the printer driver directory
// (its "3" folder on version 5 systems, its "2" folder, itself) or the
// system directory; an empty path (FALSE) when there is none, the name is
// empty or the path would not fit MAX_PATH characters.
BOOL FindModuleFile(WCHAR *out, const WCHAR *name);

// A file's product version from its version resource, with its special
// build and "(debug)" as its flags say; the resource module's text for a
// file without version information.
void GetVersionText(HINSTANCE resource, const WCHAR *path, WCHAR *out, size_t cch);

// Types 41 (module list in a list box), 42 (in a combo box), 43 (device
// name) and 44 (About caption).
extern const _CTLTYPE kTypeModuleList, kTypeModuleCombo, kTypeDeviceName, kTypeAboutCaption;

}  // namespace uicore
