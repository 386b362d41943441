// The model callbacks of the kernel half and the macro settings of a PDEV.
//
// The job-finishing queries, the picture-frame writer and the macro
// settings have code of their own; until it is in place they answer as a
// model without those features does: no query is answered, nothing is
// written, and a PDEV's macro settings stay as its DEVMODE gave them.
#include "kernel.h"

namespace kernel {

// `value` is the number of bytes the caller's data block holds.
LONG ModelJobFinishCallBack(_MCB *, void *, LPCDEVMODE, LONG_PTR, LONG, void *) { return 0; }

LONG ModelWriteCallBack(_MCB *, void *, LPCDEVMODE, LONG, LONG, LONG) { return 0; }

// Bands are never rendered by the model: the core sends them itself.
LONG ModelOutputBitmap(void *, void *, void *, void *, void *, void *, void *, void *, void *,
                       LONG_PTR, void *, void *) {
    return 0;
}

void MacroEnablePDEV(_MCB *, DEVMODEW *) {}

BOOL MacroResetPDEV(DHPDEV, DHPDEV) { return TRUE; }

}  // namespace kernel
