// The macro settings of a PDEV.
//
// The macro overlays have code of their own; until it is in place a
// PDEV's macro settings stay as its DEVMODE gave them.
#include "kernel.h"

namespace kernel {

void MacroEnablePDEV(_MCB *, DEVMODEW *) {}

BOOL MacroResetPDEV(DHPDEV, DHPDEV) { return TRUE; }

}  // namespace kernel
