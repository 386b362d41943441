// The PCL core's function table: 52 pointer-sized slots that the graphics
// library, the journal recorder and the model library call.  Slots 0 to 31
// follow the graphics library's dispatch map; an empty slot is null and
// its DDI function is not hooked.
//
// A slot that stands for a DDI function takes that function's arguments
// unchanged (the PDEV is the DDI's DHPDEV), except slot 0, which takes the
// model control block in front of the eleven DrvEnablePDEV arguments.
#pragma once

#include "mcb.h"
#include "plat/ddi.h"
#include "plat/types.h"

enum : int {
    PDL_SLOT_ENABLE_PDEV = 0,
    PDL_SLOT_RESET_PDEV = 1,
    PDL_SLOT_COMPLETE_PDEV = 2,
    PDL_SLOT_DISABLE_PDEV = 3,
    PDL_SLOT_ENABLE_SURFACE = 4,
    PDL_SLOT_DISABLE_SURFACE = 5,
    PDL_SLOT_TEXT_OUT = 6,
    PDL_SLOT_QUERY_FONT = 7,
    PDL_SLOT_QUERY_FONT_TREE = 8,
    PDL_SLOT_QUERY_FONT_DATA = 9,
    PDL_SLOT_GET_GLYPH_MODE = 10,
    PDL_SLOT_QUERY_ADVANCE_WIDTHS = 11,
    PDL_SLOT_START_DOC = 12,
    PDL_SLOT_START_PAGE = 13,
    PDL_SLOT_SEND_PAGE = 14,
    PDL_SLOT_END_DOC = 15,
    PDL_SLOT_START_BANDING = 16,
    PDL_SLOT_NEXT_BAND = 17,
    PDL_SLOT_ESCAPE = 18,
    PDL_SLOT_DRAW_ESCAPE = 19,
    PDL_SLOT_REALIZE_BRUSH = 20,
    PDL_SLOT_DITHER_COLOR = 21,
    PDL_SLOT_BITBLT = 22,
    PDL_SLOT_STRETCHBLT = 23,
    PDL_SLOT_COPYBITS = 24,
    PDL_SLOT_PAINT = 25,
    PDL_SLOT_STROKE_PATH = 26,
    PDL_SLOT_FILL_PATH = 27,
    PDL_SLOT_STROKE_AND_FILL_PATH = 28,
    PDL_SLOT_EVALUATE_DEPENDENCIES = 29,
    PDL_SLOT_FONT_MANAGEMENT = 30,
    PDL_SLOT_QUERY_SPOOL_TYPE = 31,
    PDL_SLOT_JOURNAL_VETO = 49,
    PDL_SLOT_50 = 50,
    PDL_FUNC_TABLE_SLOTS = 52,
};

// The journal recorder's block begins with a copy of the first 51 slots,
// so a PDEV's `lpOps` may point at either.
struct _PDL_FUNC_TABLE {
    PFN slot[PDL_FUNC_TABLE_SLOTS];
};

// Slot 0: the model control block, then DrvEnablePDEV's arguments.
using PFN_pdlEnablePDEV = DHPDEV (*)(_MCB *mcb, DEVMODEW *pdm, LPWSTR pwszLogAddress, ULONG cPat,
                                     HSURF *phsurfPatterns, ULONG cjCaps, GDIINFO *pdevcaps,
                                     ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev,
                                     LPWSTR pwszDeviceName, HANDLE hDriver);
// Slot 29: the core's dependency evaluator, as the model library calls it.
using PFN_pdlEvaluateDependencies = PFN_EvaluateDependencies;
// Slot 49: (settings block, ignored value, veto) -> 1 when the job may be
// journaled (*veto 0), 0 when it must not (*veto 1).
using PFN_pdlJournalVeto = LONG (*)(_MCB *mcb, void *settings, LONG_PTR ignored, int *veto);
// The core's `GetFuncTable` export (by name): the module handle the
// graphics library loaded the core's file with as a data module.
using PFN_pdlGetFuncTable = const _PDL_FUNC_TABLE *(*)(HANDLE module);

template <class F>
inline F PdlSlot(const _PDL_FUNC_TABLE *table, int slot) {
    return table != nullptr ? reinterpret_cast<F>(table->slot[slot]) : nullptr;
}
