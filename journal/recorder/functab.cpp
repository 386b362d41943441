// The recorder's exports: its table (`GetFuncTable`) and the output
// function of a journaling PDEV (`jfWriteDev`), and the PDEV's life: the
// PCL core builds every PDEV, the journaling decision says whether the
// recorder wraps it, and a wrapped PDEV swallows what the core would
// print.
#include <cstring>

#include "plat/base.h"
#include "plat/engine.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "recorder.h"
#include "recorder_heap.h"
#include "settings_ids.h"

using namespace journal;

namespace {

// Text capabilities kept from the core, and those a journal always has.
constexpr FLONG kTextCapsKept = 0x198;
// The two text masks share no bit. A core value of 0x21FF keeps 0x198 and gains 0x1C67, which
// gives 0x1DFF; the core's 0x2000 lies outside both masks and is lost.
constexpr FLONG kTextCapsJournal = 0x1C67;
// Graphics capabilities: the core's colour and mono dither bits, then
// Béziers, geometric wide lines, both fills, halftone, opaque rectangles
// and no journaling by the engine.
constexpr FLONG kGraphicsCapsKept = GCAPS_COLOR_DITHER | GCAPS_MONO_DITHER;
constexpr FLONG kGraphicsCapsJournal = GCAPS_BEZIERS | GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL |
                                        GCAPS_WINDINGFILL | GCAPS_HALFTONE | GCAPS_OPAQUERECT |
                                        GCAPS_DONTJOURNAL;
static_assert(kGraphicsCapsJournal == 0x211F);
// Everything but paint and line-to goes to the recorder.
constexpr FLONG kSurfaceHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH |
                                HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_COPYBITS;
// The engine calls a driver's drawing function for a surface only where the matching hook bit is
// set. A drawing function added to the table therefore needs its bit here too, and this value
// changes with it.
static_assert(kSurfaceHooks == 0x4EB);

PDEV *AsPdev(DHPDEV dhpdev) { return reinterpret_cast<PDEV *>(dhpdev); }

// ---------------------------------------------------------------------------
// Slots that go to the PCL core unchanged.

void jfCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    // Like the forwards below, looks the core's entry up on each call and copes with an empty
    // slot. Where a result is due, the fallback is the failure value of that call, such as null,
    // FALSE or -1.
    if (auto fn = CoreSlot<PFN_DrvCompletePDEV>(AsPdev(dhpdev)->lpMCB, PDL_SLOT_COMPLETE_PDEV))
        fn(dhpdev, hdev);
}

PIFIMETRICS jfQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR *pid) {
    auto fn = CoreSlot<PFN_DrvQueryFont>(AsPdev(dhpdev)->lpMCB, PDL_SLOT_QUERY_FONT);
    return fn != nullptr ? fn(dhpdev, iFile, iFace, pid) : nullptr;
}

PVOID jfQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR *pid) {
    auto fn = CoreSlot<PFN_DrvQueryFontTree>(AsPdev(dhpdev)->lpMCB, PDL_SLOT_QUERY_FONT_TREE);
    return fn != nullptr ? fn(dhpdev, iFile, iFace, iMode, pid) : nullptr;
}

LONG jfQueryFontData(DHPDEV dhpdev, FONTOBJ *pfo, ULONG iMode, HGLYPH hg, GLYPHDATA *pgd, PVOID pv,
                     ULONG cjSize) {
    auto fn = CoreSlot<PFN_DrvQueryFontData>(AsPdev(dhpdev)->lpMCB, PDL_SLOT_QUERY_FONT_DATA);
    return fn != nullptr ? fn(dhpdev, pfo, iMode, hg, pgd, pv, cjSize) : -1;
}

ULONG jfGetGlyphMode(DHPDEV, FONTOBJ *) { return 1; }  // glyph handles

BOOL jfQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ *pfo, ULONG iMode, HGLYPH *phg, PVOID pvWidths,
                          ULONG cGlyphs) {
    auto fn = CoreSlot<PFN_DrvQueryAdvanceWidths>(AsPdev(dhpdev)->lpMCB,
                                                  PDL_SLOT_QUERY_ADVANCE_WIDTHS);
    return fn != nullptr ? fn(dhpdev, pfo, iMode, phg, pvWidths, cGlyphs) : FALSE;
}

ULONG jfDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG *pul) {
    auto fn = CoreSlot<PFN_DrvDitherColor>(AsPdev(dhpdev)->lpMCB, PDL_SLOT_DITHER_COLOR);
    // Zero is DCR_SOLID in the engine's interface, so without a core entry no dither pattern is
    // promised.
    return fn != nullptr ? fn(dhpdev, iMode, rgb, pul) : 0;
}

// Both band slots: a journal page has no bands; the answer says whether
// the stream still works.
BOOL jfBanding(SURFOBJ *pso, POINTL *) {
    JOURNAL_STATE *js = JournalState(PdevOf(pso));
    return js != nullptr && js->dwStreamError == 0;
}

// The engine falls back to paths and blits.
BOOL jfPaint(SURFOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX) { return FALSE; }

// ---------------------------------------------------------------------------
// The PDEV's life.

void FreeState(JOURNAL_STATE *js) {
    // Releases what hangs off the state and then the state itself, which goes last because the
    // list helpers still read it. The PDEV must already have let go of the state, as jfDisablePDEV
    // sees to, since its lpOps points inside this block.
    for (JFSTRING &s : js->strings) {
        jfHeapFree(s.lpData);
        s = {};
    }
    jfHeapFree(js->lpResident);
    jfHeapFree(js->lpEmbedded);
    jfHeapFree(js->lpBuffer);
    jfFreeCaches(js);
    jfHeapFree(js->lpBody);
    jfHeapFree(js->lpSubst);
    FreeEscapeQueue(js);
    FreeDocumentLists(js);
    jfHeapFree(js);
}

// The printer's name from its level-2 information; without it, the
// logical address when the DEVMODE's device name is it or its leading
// part, else the device name.
void SetPrinterName(JOURNAL_STATE *js, HANDLE printer, const DEVMODEW *dm, const WCHAR *logAddress) {
    DWORD needed = 0;
    // The first call passes no buffer and serves to learn the size; the second fills the block.
    // The size covers the strings behind the structure as well.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed >= sizeof(PRINTER_INFO_2W)) {
        if (BYTE *info = static_cast<BYTE *>(jfHeapAlloc(needed))) {
            const auto *pi = reinterpret_cast<const PRINTER_INFO_2W *>(info);
            if (GetPrinterW(printer, 2, info, needed, &needed) && pi->pPrinterName != nullptr) {
                // pPrinterName points into the info block, so the name is copied before that block
                // is freed.
                SetJfString(js, JFSTR_PRINTER_NAME, pi->pPrinterName,
                            static_cast<DWORD>(plat::wlen(pi->pPrinterName) * sizeof(WCHAR)));
                jfHeapFree(info);
                return;
            }
            jfHeapFree(info);
        }
    }
    if (dm == nullptr)
        return;
    // dmDeviceName may fill its array without a terminator, so the scan is bounded by the array's
    // length.
    constexpr size_t kChars = sizeof dm->dmDeviceName / sizeof(WCHAR);
    size_t n = 0;
    while (n < kChars && dm->dmDeviceName[n] != 0)
        ++n;
    // Long printer names are cut to fit the DEVMODE. If a 40-character address starts with the
    // shortened name, the full 40 characters are stored instead. The comparison stops at the first
    // difference, so an address shorter than the name is not read past its end. An empty device
    // name matches any address.
    bool leading = logAddress != nullptr;
    for (size_t i = 0; leading && i < n; ++i)
        leading = logAddress[i] == dm->dmDeviceName[i];
    if (leading)
        SetJfString(js, JFSTR_PRINTER_NAME, logAddress,
                    static_cast<DWORD>(plat::wlen(logAddress) * sizeof(WCHAR)));
    else
        SetJfString(js, JFSTR_PRINTER_NAME, dm->dmDeviceName, static_cast<DWORD>(n * sizeof(WCHAR)));
}

// The finish mode is held twice, in the PDEV and in its settings block, and this keeps the two
// equal. jfResetPDEV compares the PDEV's copy.
void WriteJobFinishType(PDEV *pdev, LONG type) {
    pdev->iJobFinishMode = type;
    SetSettingById(pdev->lpMCB, PdevSettings(pdev), SID_iJobFinishType, type);
}

// Declared ahead because g_table needs their addresses, while jfEnablePDEV itself copies entries
// out of g_table.
DHPDEV jfEnablePDEV(_MCB *mcb, DEVMODEW *pdm, LPWSTR pwszLogAddress, ULONG cPat,
                    HSURF *phsurfPatterns, ULONG cjCaps, GDIINFO *pdevcaps, ULONG cjDevInfo,
                    DEVINFO *pdi, HDEV hdev, LPWSTR pwszDeviceName, HANDLE hDriver);
BOOL jfResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
void jfDisablePDEV(DHPDEV dhpdev);
HSURF jfEnableSurface(DHPDEV dhpdev);
void jfDisableSurface(DHPDEV dhpdev);

// Casts every entry to one common pointer type, so the compiler no longer checks signatures. Each
// function must match the type its caller casts the slot back to.
template <class F>
PFN Slot(F f) {
    return reinterpret_cast<PFN>(f);
}

// Position is meaning here: the order must follow the PDL slot numbers, because jfEnablePDEV
// copies ranges by index. The font management entry is the exception and is found through
// JF_SLOT_MANAGE_FONTS. The closing 1 is fFirstCall, which GetFuncTable clears once the heap
// exists.
_JF_FUNC_TABLE g_table = {{
                              Slot(&jfEnablePDEV),
                              Slot(&jfResetPDEV),
                              Slot(&jfCompletePDEV),
                              Slot(&jfDisablePDEV),
                              Slot(&jfEnableSurface),
                              Slot(&jfDisableSurface),
                              Slot(&jfTextOut),
                              Slot(&jfQueryFont),
                              Slot(&jfQueryFontTree),
                              Slot(&jfQueryFontData),
                              Slot(&jfGetGlyphMode),
                              Slot(&jfQueryAdvanceWidths),
                              Slot(&jfStartDoc),
                              Slot(&jfStartPage),
                              Slot(&jfSendPage),
                              Slot(&jfEndDoc),
                              Slot(&jfBanding),
                              Slot(&jfBanding),
                              Slot(&jfEscape),
                              Slot(&jfDrawEscape),
                              Slot(&jfRealizeBrush),
                              Slot(&jfDitherColor),
                              Slot(&jfBitBlt),
                              Slot(&jfStretchBlt),
                              Slot(&jfCopyBits),
                              Slot(&jfPaint),
                              Slot(&jfStrokePath),
                              Slot(&jfFillPath),
                              Slot(&jfStrokeAndFillPath),
                              Slot(&jfManageFonts),
                          },
                          1};

// Lets the core build the PDEV, then asks JournalDecision whether to wrap it. Without journaling
// the PDEV is returned with the core's table. Otherwise it gets a JOURNAL_STATE, a table of its
// own, journal capabilities and an output function that drops data. Failures return null with
// nothing left allocated by this function.
DHPDEV jfEnablePDEV(_MCB *mcb, DEVMODEW *pdm, LPWSTR pwszLogAddress, ULONG cPat,
                    HSURF *phsurfPatterns, ULONG cjCaps, GDIINFO *pdevcaps, ULONG cjDevInfo,
                    DEVINFO *pdi, HDEV hdev, LPWSTR pwszDeviceName, HANDLE hDriver) {
    auto coreEnable = CoreSlot<PFN_pdlEnablePDEV>(mcb, PDL_SLOT_ENABLE_PDEV);
    if (coreEnable == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    DHPDEV dhpdev = coreEnable(mcb, pdm, pwszLogAddress, cPat, phsurfPatterns, cjCaps, pdevcaps,
                               cjDevInfo, pdi, hdev, pwszDeviceName, hDriver);
    if (dhpdev == nullptr)
        return nullptr;
    PDEV *pdev = AsPdev(dhpdev);
    BYTE *block = PdevSettings(pdev);

    JF_RECORD jf;
    DWORD ignoreResident = 0;
    if (JournalDecision(mcb, block, &jf, &ignoreResident) == 0) {
        pdev->lpOps = mcb->lpPDLFuncTable;
        WriteJobFinishType(pdev, JOBFINISH_PRINT);
        return dhpdev;
    }

    auto *js = static_cast<JOURNAL_STATE *>(jfHeapAlloc(sizeof(JOURNAL_STATE)));
    if (js == nullptr) {
        // The core's PDEV already exists, so it is taken down before failing. The error code is
        // set afterwards because that call may change it.
        if (auto disable = CoreSlot<PFN_DrvDisablePDEV>(mcb, PDL_SLOT_DISABLE_PDEV))
            disable(dhpdev);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Zeroed memory is the valid starting state: no document open, no stream error, empty strings
    // and an empty escape queue.
    std::memset(js, 0, sizeof *js);
    // A private copy of the core's table, so the overrides below affect this PDEV alone. Slots
    // outside the two copied ranges, such as the font queries, keep going straight to the core.
    js->ops = *mcb->lpPDLFuncTable;
    // The PDEV's life and text output: a journaling PDEV's text goes into
    // the journal, never to the core, whose output the PDEV drops.
    for (int s = PDL_SLOT_RESET_PDEV; s <= PDL_SLOT_TEXT_OUT; ++s)
        js->ops.slot[s] = g_table.slot[s];
    for (int s = PDL_SLOT_START_DOC; s <= PDL_SLOT_STROKE_AND_FILL_PATH; ++s)
        js->ops.slot[s] = g_table.slot[s];
    // Source and target use different indices, since this entry does not sit at the same position
    // in both tables.
    js->ops.slot[PDL_SLOT_FONT_MANAGEMENT] = g_table.slot[JF_SLOT_MANAGE_FONTS];
    pdev->lpJournal = js;
    pdev->lpOps = &js->ops;

    SetPrinterName(js, hDriver, pdm, pwszLogAddress);

    // The structure may be shorter than the current GDIINFO, so the field is changed only if the
    // caller's size reaches its end.
    if (pdevcaps != nullptr && cjCaps >= offsetof(GDIINFO, flTextCaps) + sizeof(FLONG))
        pdevcaps->flTextCaps = (pdevcaps->flTextCaps & kTextCapsKept) | kTextCapsJournal;
    // Applies when DEVINFO is missing or too short to hold iDitherFormat, and leads to the 24-bit
    // surface below.
    ULONG dither = BMF_24BPP;
    if (pdi != nullptr && cjDevInfo >= sizeof(FLONG))
        pdi->flGraphicsCaps = (pdi->flGraphicsCaps & kGraphicsCapsKept) | kGraphicsCapsJournal;
    if (pdi != nullptr && cjDevInfo >= offsetof(DEVINFO, iDitherFormat) + sizeof(ULONG))
        dither = pdi->iDitherFormat;

    js->hdev = hdev;
    js->jf = jf;
    js->fIgnoreResident = ignoreResident;
    WriteJobFinishType(pdev, JOBFINISH_JOURNAL);
    // Installed after the core has built the PDEV. From here on, output sent through lpfnWrite is
    // counted as written and dropped.
    pdev->lpfnWrite = &jfWriteDev;

    // A one-bit surface passes palette indices instead of colours, so index 0 stands for black and
    // index 1 for white. In mode 0 the palette is not consulted and a colour is used as it comes.
    if (dither == BMF_1BPP) {
        js->iFormat = BMF_1BPP;
        js->dwPaletteMode = 1;
        js->adwPalette[0] = 0x000000;
        js->adwPalette[1] = 0xFFFFFF;
    } else {
        js->iFormat = BMF_24BPP;
        js->dwPaletteMode = 0;
    }
    js->fSubstAsk = 1;
    return dhpdev;
}

HSURF jfEnableSurface(DHPDEV dhpdev) {
    PDEV *pdev = AsPdev(dhpdev);
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The PDEV itself serves as the surface's device handle, and the surface takes the printable
    // area and the format chosen in jfEnablePDEV.
    HSURF hsurf = EngCreateDeviceSurface(
        reinterpret_cast<DHSURF>(pdev),
        {pdev->geometry.printableWidth, pdev->geometry.printableLength}, js->iFormat);
    if (hsurf == nullptr)
        return nullptr;
    if (!EngAssociateSurface(hsurf, js->hdev, kSurfaceHooks)) {
        // The error is saved around the deletion, which could overwrite the reason the association
        // failed.
        const DWORD err = GetLastError();
        EngDeleteSurface(hsurf);
        SetLastError(err);
        return nullptr;
    }
    js->hsurf = hsurf;
    return hsurf;
}

void jfDisableSurface(DHPDEV dhpdev) {
    JOURNAL_STATE *js = JournalState(AsPdev(dhpdev));
    if (js == nullptr || js->hsurf == nullptr)
        return;
    EngDeleteSurface(js->hsurf);
    // Clearing the handle makes a repeated call harmless and keeps a deleted surface from being
    // used again.
    js->hsurf = nullptr;
}

BOOL Refuse() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// Carries a job from the old PDEV to the new one. The checks come first, then the core's own
// reset, and the journal state moves only after that has succeeded. With an open document the
// whole state changes hands; before that, just the settings made by escapes do.
BOOL jfResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
    PDEV *o = AsPdev(dhpdevOld);
    PDEV *n = AsPdev(dhpdevNew);
    if (o == nullptr || n == nullptr)
        return Refuse();
    if (o->iJobFinishMode != n->iJobFinishMode)
        return Refuse();  // a reset cannot switch between journaling and printing
    JOURNAL_STATE *oj = JournalState(o);
    JOURNAL_STATE *nj = JournalState(n);
    const bool journals = n->iJobFinishMode == JOBFINISH_JOURNAL && oj != nullptr && nj != nullptr;
    const bool open = journals && (oj->dwFlags & JSF_DOC_OPEN) != 0;
    // Checked before the core's reset, so a layout the open journal cannot take is refused while
    // both states are still in place.
    if (open && !ResetLayoutAllowed(n->lpMCB, n, oj->jf, nj->jf))
        return Refuse();
    auto coreReset = CoreSlot<PFN_DrvResetPDEV>(n->lpMCB, PDL_SLOT_RESET_PDEV);
    const BOOL result = coreReset != nullptr ? coreReset(dhpdevOld, dhpdevNew) : FALSE;
    if (!result)
        return Refuse();
    if (!journals)
        return result;

    if (open) {
        // The open journal moves to the new PDEV; the new PDEV's fresh
        // state goes to the old one and is freed with it.  Each keeps the
        // surface of its own PDEV.
        const HSURF oldSurface = oj->hsurf;
        const HDEV oldHdev = oj->hdev;
        const ULONG oldFormat = oj->iFormat;
        const DWORD oldMode = oj->dwPaletteMode;
        // The state is about to change PDEVs, so the fields tied to a surface are exchanged first.
        // Otherwise jfDisableSurface on the old PDEV would delete the surface the new one draws
        // on.
        oj->hsurf = nj->hsurf;
        oj->hdev = nj->hdev;
        oj->iFormat = nj->iFormat;
        oj->dwPaletteMode = nj->dwPaletteMode;
        std::memcpy(oj->adwPalette, nj->adwPalette, sizeof oj->adwPalette);
        nj->hsurf = oldSurface;
        nj->hdev = oldHdev;
        nj->iFormat = oldFormat;
        nj->dwPaletteMode = oldMode;
        // Each lpOps points into its state, so it has to move together with lpJournal. If it
        // stayed behind, freeing the old PDEV's state would take away the table the new PDEV calls
        // through.
        n->lpJournal = oj;
        n->lpOps = &oj->ops;
        o->lpJournal = nj;
        o->lpOps = &nj->ops;

        BYTE *block = PdevSettings(n);
        const DWORD size = DevmodeAreaSize(n->lpMCB, block);
        BYTE *copy = static_cast<BYTE *>(jfHeapAlloc(size));
        if (copy == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        std::memcpy(copy, block, size);
        // A second reset before the pending copy is used replaces it, so the latest settings win.
        // The copy was taken before the counters below are written.
        jfHeapFree(oj->lpPendingDevmode);
        oj->lpPendingDevmode = copy;

        _MCB *mcb = n->lpMCB;
        // Page numbering runs on across the reset: a job at physical page 5 still reads 5 in the
        // new block. Totals return to 0, and repeat and copy numbers to 1.
        SetSettingById(mcb, block, SID_iInstructionPageNumber, oj->iInstructionPage);
        SetSettingById(mcb, block, SID_iJobPageNumber, oj->iJobPage);
        SetSettingById(mcb, block, SID_iPhysicalPageNumber, oj->iPhysicalPage);
        SetSettingById(mcb, block, SID_iTotalPhysicalPages, 0);
        SetSettingById(mcb, block, SID_iTotalJobPages, 0);
        SetSettingById(mcb, block, SID_iRepeatNumber, 1);
        SetSettingById(mcb, block, SID_iCopyNumber, 1);
        SetSettingById(mcb, block, SID_iInsertedBlankPage, 0);
        return result;
    }

    // Before the document opens, what escapes set so far belongs to the
    // job: the names, the resident faces and the escapes queued for the
    // document header.
    for (int i = 0; i < JFSTR_COUNT; ++i)
        std::swap(oj->strings[i], nj->strings[i]);
    std::swap(oj->cResident, nj->cResident);
    std::swap(oj->lpResident, nj->lpResident);
    // Total, head and tail describe one queue and must move together. Swapping instead of copying
    // leaves every block with exactly one owner, so each state can later be freed on its own.
    std::swap(oj->cbQueue, nj->cbQueue);
    std::swap(oj->lpQueueHead, nj->lpQueueHead);
    std::swap(oj->lpQueueTail, nj->lpQueueTail);
    return result;
}

void jfDisablePDEV(DHPDEV dhpdev) {
    PDEV *pdev = AsPdev(dhpdev);
    if (JOURNAL_STATE *js = JournalState(pdev)) {
        // lpOps points into the state, so it goes back to the core's table before the state is
        // freed.
        pdev->lpOps = pdev->lpMCB->lpPDLFuncTable;
        pdev->lpJournal = nullptr;
        FreeState(js);
    }
    jfHeapTrim();
    // The core's disable comes last because the PDEV is still read up to this call.
    if (auto fn = CoreSlot<PFN_DrvDisablePDEV>(pdev->lpMCB, PDL_SLOT_DISABLE_PDEV))
        fn(dhpdev);
}

}  // namespace

// Whatever the core would send to the printer is dropped: the journal is
// the job's only content.
int jfWriteDev(PDEV *, DWORD, const void *, DWORD length) {
    // Reporting the full length tells the core that the write succeeded, so it carries on as if it
    // had printed.
    return static_cast<int>(length);
}

PLAT_EXPORT const _JF_FUNC_TABLE *GetFuncTable() {
    // The heap is created on the first call. If that fails the flag stays set, so the caller gets
    // null and a later call tries again.
    if (g_table.fFirstCall) {
        if (!jfHeapInitialise())
            return nullptr;
        g_table.fFirstCall = 0;
    }
    return &g_table;
}

PLAT_EXPORT BOOL DllInitialize(HMODULE, DWORD reason, void *) {
    // A cleared flag means the heap was created, so a module unloaded before GetFuncTable
    // succeeded has nothing to destroy.
    if (reason == DLL_PROCESS_DETACH && !g_table.fFirstCall)
        jfHeapDestroy();
    return TRUE;
}

// Callers may look these exports up by number, so the ordinals have to stay as they are.
PLAT_ORDINALS(PLAT_ORDINAL(1, GetFuncTable), PLAT_ORDINAL(2, jfWriteDev));
