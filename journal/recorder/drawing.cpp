// Text records.
//
// Not recorded yet: text output refuses (FALSE, ERROR_NOT_SUPPORTED), so
// the engine draws text by other means; fonts get no records.  Brushes,
// bit-block transfers and paths are in brush.cpp, bitblt.cpp and
// paths.cpp.
#include "plat/base.h"
#include "recorder.h"

DWORD jfFontRecord(PDEV *, FONTOBJ *) { return 0; }

BOOL jfTextOut(SURFOBJ *, STROBJ *, FONTOBJ *, CLIPOBJ *, RECTL *, RECTL *, BRUSHOBJ *, BRUSHOBJ *,
               POINTL *, MIX) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}
