// The core's exports: its function table (`GetFuncTable`, export 1) and
// the default output function of a PDEV (`pdlWriteDev`, export 2).
#include "bitblt.h"
#include "brush.h"
#include "core.h"
#include "escape.h"
#include "flow.h"
#include "hpgl.h"
#include "pcl/depprog.h"
#include "plat/base.h"
#include "plat/module.h"
#include "text/text.h"

namespace pcl {
namespace {

// The entries have different signatures but the table holds one pointer type. The cast changes
// only the type, so a caller must cast a slot back to the entry's own signature before calling it.
template <class F>
PFN Slot(F f) {
    return reinterpret_cast<PFN>(f);
}

// Slots whose entry is not built here stay empty, so the graphics library
// does not hook their DDI functions and the engine does that work itself.
const _PDL_FUNC_TABLE kTable = [] {
    // The empty braces null every slot first, so an entry left out below reads as null rather than
    // garbage. Each assignment is indexed by its slot constant, so their order doesn't matter.
    _PDL_FUNC_TABLE t{};
    t.slot[PDL_SLOT_ENABLE_PDEV] = Slot(&pdlEnablePDEV);
    t.slot[PDL_SLOT_RESET_PDEV] = Slot(&pdlResetPDEV);
    t.slot[PDL_SLOT_COMPLETE_PDEV] = Slot(&pdlCompletePDEV);
    t.slot[PDL_SLOT_DISABLE_PDEV] = Slot(&pdlDisablePDEV);
    t.slot[PDL_SLOT_ENABLE_SURFACE] = Slot(&pdlEnableSurface);
    t.slot[PDL_SLOT_DISABLE_SURFACE] = Slot(&pdlDisableSurface);
    t.slot[PDL_SLOT_TEXT_OUT] = Slot(&pdlTextOut);
    t.slot[PDL_SLOT_QUERY_FONT] = Slot(&pdlQueryFont);
    t.slot[PDL_SLOT_QUERY_FONT_TREE] = Slot(&pdlQueryFontTree);
    t.slot[PDL_SLOT_QUERY_FONT_DATA] = Slot(&pdlQueryFontData);
    t.slot[PDL_SLOT_GET_GLYPH_MODE] = Slot(&pdlGetGlyphMode);
    t.slot[PDL_SLOT_QUERY_ADVANCE_WIDTHS] = Slot(&pdlQueryAdvanceWidths);
    t.slot[PDL_SLOT_START_DOC] = Slot(&pdlStartDoc);
    t.slot[PDL_SLOT_START_PAGE] = Slot(&pdlStartPage);
    t.slot[PDL_SLOT_SEND_PAGE] = Slot(&pdlSendPage);
    t.slot[PDL_SLOT_END_DOC] = Slot(&pdlEndDoc);
    t.slot[PDL_SLOT_START_BANDING] = Slot(&pdlStartBanding);
    t.slot[PDL_SLOT_NEXT_BAND] = Slot(&pdlNextBand);
    t.slot[PDL_SLOT_ESCAPE] = Slot(&pdlEscape);
    t.slot[PDL_SLOT_REALIZE_BRUSH] = Slot(&pdlRealizeBrush);
    t.slot[PDL_SLOT_DITHER_COLOR] = Slot(&pdlDitherColor);
    t.slot[PDL_SLOT_BITBLT] = Slot(&pdlBitBlt);
    t.slot[PDL_SLOT_STRETCHBLT] = Slot(&pdlStretchBlt);
    t.slot[PDL_SLOT_COPYBITS] = Slot(&pdlCopyBits);
    t.slot[PDL_SLOT_PAINT] = Slot(&pdlPaint);
    t.slot[PDL_SLOT_STROKE_PATH] = Slot(&pdlStrokePath);
    t.slot[PDL_SLOT_FILL_PATH] = Slot(&pdlFillPath);
    t.slot[PDL_SLOT_STROKE_AND_FILL_PATH] = Slot(&pdlStrokeAndFillPath);
    // The leading `::` names the function at global scope; the lookup would otherwise begin in
    // namespace pcl.
    t.slot[PDL_SLOT_EVALUATE_DEPENDENCIES] = Slot(&::pdlEvaluateDependencies);
    t.slot[PDL_SLOT_FONT_MANAGEMENT] = Slot(&pdlManageFonts);
    t.slot[PDL_SLOT_JOURNAL_VETO] = Slot(&pdlJournalVeto);
    return t;
}();

}  // namespace

}  // namespace pcl

// Creates the semaphore guarding the shared glyph-set tables before handing out the table; while
// it is null, LoadGlyphSetTables skips those tables. A repeated call keeps the existing semaphore.
// The result points to static storage, so the caller must not free it.
PLAT_EXPORT const _PDL_FUNC_TABLE *GetFuncTable(HANDLE) {
    pcl::CreateGlyphSetCache();
    return &pcl::kTable;
}

PLAT_EXPORT BOOL DllInitialize(HMODULE, DWORD reason, void *) {
    // Thread notifications arrive here too and must leave the cache alone, since other threads may
    // still use it. If GetFuncTable never ran, the delete finds no semaphore and returns at once.
    if (reason == DLL_PROCESS_DETACH)
        pcl::DeleteGlyphSetCache();
    // On process attach, FALSE would make the load fail.
    return TRUE;
}

// Callers that import by ordinal depend on these numbers, so swapping them would hand out the
// wrong function.
PLAT_ORDINALS(PLAT_ORDINAL(1, GetFuncTable), PLAT_ORDINAL(2, pdlWriteDev));
