// Drawing records: text, brushes, bit-block transfers and paths.
//
// Not recorded yet: these entries refuse (FALSE, ERROR_NOT_SUPPORTED), so
// a journaling device context records documents, pages and escapes but
// no drawing.  The record writers that replace them use the stream of
// recorder.h (jfWriteType, jfWriteBytes) and the lists of JOURNAL_STATE.
#include "plat/base.h"
#include "recorder.h"

namespace {

BOOL NotRecorded() {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

}  // namespace

DWORD jfFontRecord(PDEV *, FONTOBJ *) { return 0; }

BOOL jfTextOut(SURFOBJ *, STROBJ *, FONTOBJ *, CLIPOBJ *, RECTL *, RECTL *, BRUSHOBJ *, BRUSHOBJ *,
               POINTL *, MIX) {
    return NotRecorded();
}

BOOL jfRealizeBrush(BRUSHOBJ *, SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, ULONG) {
    return NotRecorded();
}

BOOL jfBitBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *, POINTL *,
              BRUSHOBJ *, POINTL *, ROP4) {
    return NotRecorded();
}

BOOL jfStretchBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *,
                  POINTL *, RECTL *, RECTL *, POINTL *, ULONG) {
    return NotRecorded();
}

BOOL jfCopyBits(SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *) {
    return NotRecorded();
}

BOOL jfStrokePath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, POINTL *, LINEATTRS *,
                  MIX) {
    return NotRecorded();
}

BOOL jfFillPath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX, FLONG) {
    return NotRecorded();
}

BOOL jfStrokeAndFillPath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, LINEATTRS *,
                         BRUSHOBJ *, POINTL *, MIX, FLONG) {
    return NotRecorded();
}
