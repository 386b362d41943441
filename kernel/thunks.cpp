// The DDI thunks: each finds its PDEV as the DDI does, checks it and its
// cancel flag, and calls the same slot of the PDEV's slot table.  A few
// escapes and copies are answered here.
#include <cstring>
#include <mutex>

#include "kernel.h"
#include "liveset.h"
#include "plat/base.h"
#include "plat/engine.h"

namespace kernel {
namespace {

// Puts a guard in front of the core's functions: the engine calls a thunk, Enter checks the PDEV
// it names, and SlotOf normally fetches the core's function from that PDEV's slot table. Registry
// holds the addresses of live PDEVs, so RegisterPdev must run before the first checked call and
// UnregisterPdev once the PDEV ends. FindMCB also remembers the last valid PDEV under its own
// lock. A call stopped by Enter or SlotOf returns null, zero or FALSE with the last error set, or
// simply returns if void. A few requests are answered without the core.
LivePointerSet &Registry() {
    static LivePointerSet live;
    return live;
}
// Only FindMCB's fallback reads it.  Its lock is held while the fallback
// reads through it, so the PDEV cannot be unregistered and freed meanwhile.
std::mutex g_lastValidLock;
// Set by FindMCB on each successful lookup and cleared by UnregisterPdev when that PDEV goes, both
// under g_lastValidLock.
const void *g_lastValidPdev = nullptr;

// The PDEV of a call, checked: null (last error set) when it is not a live
// PDEV, or when the job was cancelled and the call is not one that ends it.
PDEV *Enter(const void *p, bool checkCancel) {
    // This comes before p is used as a PDEV, so the cancel flag is never read through an unknown
    // address.
    if (!bValidatePDEV(p)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto *pdev = static_cast<PDEV *>(const_cast<void *>(p));
    // Despite its name, bCancelledJob returns TRUE when the job may go on. On FALSE it has already
    // set ERROR_CANCELLED.
    if (checkCancel && !bCancelledJob(pdev))
        return nullptr;
    // The result is dropped on purpose: the call is made to record this PDEV as the last valid one
    // for FindMCB's fallback.
    FindMCB(pdev);
    return pdev;
}

// A null surface becomes a null PDEV, which Enter then refuses with ERROR_INVALID_PARAMETER, so
// the thunks need no check of their own.
const void *Dhpdev(const SURFOBJ *pso) { return pso != nullptr ? pso->dhpdev : nullptr; }

// F must be the true type of the slot, since the function is called through it. An empty slot
// gives null and ERROR_NOT_SUPPORTED.
template <class F>
F SlotOf(const PDEV *pdev, int slot) {
    F f = PdlSlot<F>(pdev->lpOps, slot);
    if (f == nullptr)
        SetLastError(ERROR_NOT_SUPPORTED);
    return f;
}

// The document, page and band calls leave their surface in the PDEV for
// the length of the call.
template <class F, class... Args>
BOOL SurfaceCall(SURFOBJ *pso, bool checkCancel, int slot, Args... args) {
    PDEV *pdev = Enter(Dhpdev(pso), checkCancel);
    if (pdev == nullptr)
        return FALSE;
    // The slot is looked up before the surface is stored, so an empty slot leaves the PDEV
    // unchanged.
    auto fn = SlotOf<F>(pdev, slot);
    if (fn == nullptr)
        return FALSE;
    pdev->pso = pso;
    BOOL ok = fn(pso, args...);
    // The field is cleared whether or not the slot succeeded, so the PDEV does not keep a surface
    // pointer past the call.
    pdev->pso = nullptr;
    return ok;
}

// Expects a variable named pdev that Enter has accepted. It ends in a return statement, so it must
// come last in a thunk, and the fail value rules it out for void thunks.
#define DISPATCH(Type, slot, fail, ...)             \
    auto fn_ = SlotOf<Type>(pdev, slot);            \
    return fn_ != nullptr ? fn_(__VA_ARGS__) : fail

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    // No cancel check: a cancelled job still has to be completed.
    PDEV *pdev = Enter(dhpdev, false);
    if (pdev == nullptr)
        return;
    if (auto fn = SlotOf<PFN_DrvCompletePDEV>(pdev, PDL_SLOT_COMPLETE_PDEV))
        fn(dhpdev, hdev);
}

void DrvDisablePDEV(DHPDEV dhpdev) {
    PDEV *pdev = Enter(dhpdev, false);
    if (pdev == nullptr)
        return;
    // The slot is fetched while the PDEV is still registered. The address is then withdrawn before
    // the core's function runs, so no new call can get through to a PDEV that is being ended. It
    // is withdrawn even if the slot is empty, and a second call with the same handle is refused.
    auto fn = SlotOf<PFN_DrvDisablePDEV>(pdev, PDL_SLOT_DISABLE_PDEV);
    UnregisterPdev(dhpdev);
    if (fn != nullptr)
        fn(dhpdev);
}

HSURF DrvEnableSurface(DHPDEV dhpdev) {
    PDEV *pdev = Enter(dhpdev, true);
    if (pdev == nullptr)
        return nullptr;
    DISPATCH(PFN_DrvEnableSurface, PDL_SLOT_ENABLE_SURFACE, nullptr, dhpdev);
}

void DrvDisableSurface(DHPDEV dhpdev) {
    PDEV *pdev = Enter(dhpdev, false);
    if (pdev == nullptr)
        return;
    if (auto fn = SlotOf<PFN_DrvDisableSurface>(pdev, PDL_SLOT_DISABLE_SURFACE))
        fn(dhpdev);
}

BOOL DrvTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
                RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg,
                MIX mix) {
    PDEV *pdev = Enter(Dhpdev(pso), true);
    if (pdev == nullptr)
        return FALSE;
    DISPATCH(PFN_DrvTextOut, PDL_SLOT_TEXT_OUT, FALSE, pso, pstro, pfo, pco, prclExtra, prclOpaque,
             pboFore, pboOpaque, pptlOrg, mix);
}

PIFIMETRICS DrvQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR *pid) {
    PDEV *pdev = Enter(dhpdev, true);
    if (pdev == nullptr)
        return nullptr;
    DISPATCH(PFN_DrvQueryFont, PDL_SLOT_QUERY_FONT, nullptr, dhpdev, iFile, iFace, pid);
}

PVOID DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR *pid) {
    // Unlike DrvQueryFont, this is still passed on for a cancelled job.
    PDEV *pdev = Enter(dhpdev, false);
    if (pdev == nullptr)
        return nullptr;
    DISPATCH(PFN_DrvQueryFontTree, PDL_SLOT_QUERY_FONT_TREE, nullptr, dhpdev, iFile, iFace, iMode,
             pid);
}

LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ *pfo, ULONG iMode, HGLYPH hg, GLYPHDATA *pgd, PVOID pv,
                      ULONG cjSize) {
    PDEV *pdev = Enter(dhpdev, true);
    if (pdev == nullptr)
        return 0;
    DISPATCH(PFN_DrvQueryFontData, PDL_SLOT_QUERY_FONT_DATA, 0, dhpdev, pfo, iMode, hg, pgd, pv,
             cjSize);
}

ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ *pfo) {
    PDEV *pdev = Enter(dhpdev, true);
    if (pdev == nullptr)
        return 0;
    DISPATCH(PFN_DrvGetGlyphMode, PDL_SLOT_GET_GLYPH_MODE, 0, dhpdev, pfo);
}

BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ *pfo, ULONG iMode, HGLYPH *phg, PVOID pvWidths,
                           ULONG cGlyphs) {
    PDEV *pdev = Enter(dhpdev, true);
    if (pdev == nullptr)
        return FALSE;
    DISPATCH(PFN_DrvQueryAdvanceWidths, PDL_SLOT_QUERY_ADVANCE_WIDTHS, FALSE, dhpdev, pfo, iMode,
             phg, pvWidths, cGlyphs);
}

BOOL DrvStartDoc(SURFOBJ *pso, LPWSTR pwszDocName, DWORD dwJobId) {
    return SurfaceCall<PFN_DrvStartDoc>(pso, true, PDL_SLOT_START_DOC, pwszDocName, dwJobId);
}

BOOL DrvStartPage(SURFOBJ *pso) {
    return SurfaceCall<PFN_DrvStartPage>(pso, true, PDL_SLOT_START_PAGE);
}

BOOL DrvSendPage(SURFOBJ *pso) {
    return SurfaceCall<PFN_DrvSendPage>(pso, true, PDL_SLOT_SEND_PAGE);
}

BOOL DrvEndDoc(SURFOBJ *pso, FLONG fl) {
    // The cancel check is left out so that a cancelled document can still be ended; the other
    // surface calls of this kind stop at the flag.
    return SurfaceCall<PFN_DrvEndDoc>(pso, false, PDL_SLOT_END_DOC, fl);
}

BOOL DrvStartBanding(SURFOBJ *pso, POINTL *pptl) {
    return SurfaceCall<PFN_DrvStartBanding>(pso, true, PDL_SLOT_START_BANDING, pptl);
}

BOOL DrvNextBand(SURFOBJ *pso, POINTL *pptl) {
    return SurfaceCall<PFN_DrvNextBand>(pso, true, PDL_SLOT_NEXT_BAND, pptl);
}

ULONG DrvEscape(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    PDEV *pdev = Enter(Dhpdev(pso), true);
    if (pdev == nullptr)
        return 0;
    // These two escapes go to the model's callback and never reach the core's escape slot, so they
    // work even if that slot is empty. They still come after the PDEV and cancel checks.
    if (iEsc == DRVESC_JOB_FINISH_QUERY || iEsc == DRVESC_PAGE_MARK)
        return EscJobFinishCallback(FindMCB(pdev), pdev, iEsc, cjIn, pvIn, cjOut, pvOut);
    DISPATCH(PFN_DrvEscape, PDL_SLOT_ESCAPE, 0, pso, iEsc, cjIn, pvIn, cjOut, pvOut);
}

ULONG DrvDrawEscape(SURFOBJ *pso, ULONG iEsc, CLIPOBJ *pco, RECTL *prcl, ULONG cjIn, PVOID pvIn) {
    PDEV *pdev = Enter(Dhpdev(pso), true);
    if (pdev == nullptr)
        return 0;
    DISPATCH(PFN_DrvDrawEscape, PDL_SLOT_DRAW_ESCAPE, 0, pso, iEsc, pco, prcl, cjIn, pvIn);
}

BOOL DrvRealizeBrush(BRUSHOBJ *pbo, SURFOBJ *psoTarget, SURFOBJ *psoPattern, SURFOBJ *psoMask,
                     XLATEOBJ *pxlo, ULONG iHatch) {
    // The PDEV is taken from the target surface; the pattern and mask are passed on unchecked.
    PDEV *pdev = Enter(Dhpdev(psoTarget), true);
    if (pdev == nullptr)
        return FALSE;
    DISPATCH(PFN_DrvRealizeBrush, PDL_SLOT_REALIZE_BRUSH, FALSE, pbo, psoTarget, psoPattern,
             psoMask, pxlo, iHatch);
}

ULONG DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG *pul) {
    PDEV *pdev = Enter(dhpdev, true);
    if (pdev == nullptr)
        return 0;
    DISPATCH(PFN_DrvDitherColor, PDL_SLOT_DITHER_COLOR, 0, dhpdev, iMode, rgb, pul);
}

BOOL DrvBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
               RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush,
               ROP4 rop4) {
    // Only the target's PDEV is looked at, so the source may be a surface that belongs to no
    // device.
    PDEV *pdev = Enter(Dhpdev(psoTrg), true);
    if (pdev == nullptr)
        return FALSE;
    DISPATCH(PFN_DrvBitBlt, PDL_SLOT_BITBLT, FALSE, psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg,
             pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL DrvStretchBlt(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                   XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest,
                   RECTL *prclSrc, POINTL *pptlMask, ULONG iMode) {
    PDEV *pdev = Enter(Dhpdev(psoDest), true);
    if (pdev == nullptr)
        return FALSE;
    DISPATCH(PFN_DrvStretchBlt, PDL_SLOT_STRETCHBLT, FALSE, psoDest, psoSrc, psoMask, pco, pxlo,
             pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
}

// A source that is not a bitmap is answered before any PDEV is looked up, so the white fill also
// works for a cancelled job.
BOOL DrvCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                 POINTL *pptlSrc) {
    // Nothing can be read back from the printer: copying from it gives
    // white.
    if (psoSrc != nullptr && psoSrc->iType != STYPE_BITMAP)
        return EngEraseSurface(psoDest, prclDest, 0xFFFFFFFF);
    // The target's PDEV when the target belongs to the device (its device
    // surface or its band bitmap), else the source's.
    const void *owner = Dhpdev(psoDest);
    // The target is tested here without Enter, so that a plain memory bitmap as target does not
    // set an error when the source can supply the PDEV. If neither has a valid one, Enter refuses
    // the source's.
    if (owner == nullptr || !bValidatePDEV(owner))
        owner = Dhpdev(psoSrc);
    PDEV *pdev = Enter(owner, true);
    if (pdev == nullptr)
        return FALSE;
    DISPATCH(PFN_DrvCopyBits, PDL_SLOT_COPYBITS, FALSE, psoDest, psoSrc, pco, pxlo, prclDest,
             pptlSrc);
}

BOOL DrvPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix) {
    PDEV *pdev = Enter(Dhpdev(pso), true);
    if (pdev == nullptr)
        return FALSE;
    DISPATCH(PFN_DrvPaint, PDL_SLOT_PAINT, FALSE, pso, pco, pbo, pptlBrushOrg, mix);
}

BOOL DrvStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                   POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix) {
    PDEV *pdev = Enter(Dhpdev(pso), true);
    if (pdev == nullptr)
        return FALSE;
    DISPATCH(PFN_DrvStrokePath, PDL_SLOT_STROKE_PATH, FALSE, pso, ppo, pco, pxo, pbo, pptlBrushOrg,
             plineattrs, mix);
}

BOOL DrvFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg,
                 MIX mix, FLONG flOptions) {
    PDEV *pdev = Enter(Dhpdev(pso), true);
    if (pdev == nullptr)
        return FALSE;
    DISPATCH(PFN_DrvFillPath, PDL_SLOT_FILL_PATH, FALSE, pso, ppo, pco, pbo, pptlBrushOrg, mix,
             flOptions);
}

BOOL DrvStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo,
                          BRUSHOBJ *pboStroke, LINEATTRS *plineattrs, BRUSHOBJ *pboFill,
                          POINTL *pptlBrushOrg, MIX mixFill, FLONG flOptions) {
    PDEV *pdev = Enter(Dhpdev(pso), true);
    if (pdev == nullptr)
        return FALSE;
    DISPATCH(PFN_DrvStrokeAndFillPath, PDL_SLOT_STROKE_AND_FILL_PATH, FALSE, pso, ppo, pco, pxo,
             pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill, flOptions);
}

ULONG DrvFontManagement(SURFOBJ *pso, FONTOBJ *pfo, ULONG iMode, ULONG cjIn, PVOID pvIn,
                        ULONG cjOut, PVOID pvOut) {
    // The support query comes before Enter, so it is answered for a null surface and for a
    // cancelled job too.
    if (iMode == QUERYESCSUPPORT) {
        if (pvIn == nullptr || cjIn < sizeof(ULONG)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        ULONG queried;
        // The number is copied out because the caller's buffer need not be aligned for a ULONG.
        std::memcpy(&queried, pvIn, sizeof(queried));
        return DrvFontManagementQuerySupport(queried);
    }
    PDEV *pdev = Enter(Dhpdev(pso), true);
    if (pdev == nullptr)
        return 0;
    DISPATCH(PFN_DrvFontManagement, PDL_SLOT_FONT_MANAGEMENT, 0, pso, pfo, iMode, cjIn, pvIn, cjOut,
             pvOut);
}

BOOL DrvQuerySpoolType(DHPDEV dhpdev, LPWSTR pwchType) {
    // The spool type may be asked for even when the job is cancelled.
    PDEV *pdev = Enter(dhpdev, false);
    if (pdev == nullptr)
        return FALSE;
    // The core's own slot, whatever table the PDEV dispatches through.
    auto fn = PdlSlot<PFN_DrvQuerySpoolType>(pdev->lpMCB->lpPDLFuncTable,
                                             PDL_SLOT_QUERY_SPOOL_TYPE);
    // SlotOf would look in lpOps, so this path has to test for an empty slot and set the error
    // itself.
    if (fn == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return fn(dhpdev, pwchType);
}

// Brings the differently typed thunks to the one type the table can hold; they must be cast back
// before they are called.
template <class F>
PFN Thunk(F f) {
    return reinterpret_cast<PFN>(f);
}

}  // namespace

// Each row gives the core slot, the DDI index and the thunk. The row order is the order in which
// the entries are handed out, so it matters although it is not numeric: slot 13 stands before 12,
// 15 before 14, and 20 and 21 before 18. Slot 29 has no row.
const FnRow entire_fn_table[kFnRows] = {
    {0, INDEX_DrvEnablePDEV, Thunk(&DrvEnablePDEV)},
    {1, INDEX_DrvResetPDEV, Thunk(&DrvResetPDEV)},
    {2, INDEX_DrvCompletePDEV, Thunk(&DrvCompletePDEV)},
    {3, INDEX_DrvDisablePDEV, Thunk(&DrvDisablePDEV)},
    {4, INDEX_DrvEnableSurface, Thunk(&DrvEnableSurface)},
    {5, INDEX_DrvDisableSurface, Thunk(&DrvDisableSurface)},
    {6, INDEX_DrvTextOut, Thunk(&DrvTextOut)},
    {7, INDEX_DrvQueryFont, Thunk(&DrvQueryFont)},
    {8, INDEX_DrvQueryFontTree, Thunk(&DrvQueryFontTree)},
    {9, INDEX_DrvQueryFontData, Thunk(&DrvQueryFontData)},
    {10, INDEX_DrvGetGlyphMode, Thunk(&DrvGetGlyphMode)},
    {11, INDEX_DrvQueryAdvanceWidths, Thunk(&DrvQueryAdvanceWidths)},
    {13, INDEX_DrvStartPage, Thunk(&DrvStartPage)},
    {12, INDEX_DrvStartDoc, Thunk(&DrvStartDoc)},
    {15, INDEX_DrvEndDoc, Thunk(&DrvEndDoc)},
    {14, INDEX_DrvSendPage, Thunk(&DrvSendPage)},
    {16, INDEX_DrvStartBanding, Thunk(&DrvStartBanding)},
    {17, INDEX_DrvNextBand, Thunk(&DrvNextBand)},
    {20, INDEX_DrvRealizeBrush, Thunk(&DrvRealizeBrush)},
    {21, INDEX_DrvDitherColor, Thunk(&DrvDitherColor)},
    {18, INDEX_DrvEscape, Thunk(&DrvEscape)},
    {19, INDEX_DrvDrawEscape, Thunk(&DrvDrawEscape)},
    {22, INDEX_DrvBitBlt, Thunk(&DrvBitBlt)},
    {23, INDEX_DrvStretchBlt, Thunk(&DrvStretchBlt)},
    {24, INDEX_DrvCopyBits, Thunk(&DrvCopyBits)},
    {25, INDEX_DrvPaint, Thunk(&DrvPaint)},
    {26, INDEX_DrvStrokePath, Thunk(&DrvStrokePath)},
    {27, INDEX_DrvFillPath, Thunk(&DrvFillPath)},
    {28, INDEX_DrvStrokeAndFillPath, Thunk(&DrvStrokeAndFillPath)},
    {30, INDEX_DrvFontManagement, Thunk(&DrvFontManagement)},
    {31, INDEX_DrvQuerySpoolType, Thunk(&DrvQuerySpoolType)},
};

// Must be called before the engine can use the handle, since Enter refuses addresses that are not
// in the registry.
void RegisterPdev(const void *pdev) { Registry().Add(pdev); }

void UnregisterPdev(const void *pdev) {
    // The address is removed first and the remembered pointer cleared second. The other way round,
    // a FindMCB running in between could validate the PDEV and record it again. Taking the lock
    // also waits for a FindMCB that is still reading, so the caller may free the PDEV once this
    // returns.
    Registry().Remove(pdev);
    std::lock_guard lock(g_lastValidLock);
    if (g_lastValidPdev == pdev)
        g_lastValidPdev = nullptr;
}

BOOL bValidatePDEV(const void *p) {
    // The address is looked up before it is followed, so a stray value such as 0x10 is refused
    // without reading memory there.
    if (p == nullptr || !Registry().Has(p))
        return FALSE;
    return static_cast<const PDEV *>(p)->dwSignature == PDEV_SIGNATURE ? TRUE : FALSE;
}

// TRUE means the job is not cancelled and the call may proceed; FALSE comes with ERROR_CANCELLED
// as the last error.
BOOL bCancelledJob(const PDEV *pdev) {
    if (pdev->fCancelled) {
        SetLastError(ERROR_CANCELLED);
        return FALSE;
    }
    return TRUE;
}

// Returns the control block of p if p is a valid PDEV. Otherwise it falls back on the PDEV that
// was last found valid, and gives null if there is none, so a result does not prove that p was
// good.
_MCB *FindMCB(const void *p) {
    std::lock_guard lock(g_lastValidLock);
    if (bValidatePDEV(p)) {
        g_lastValidPdev = p;
        return static_cast<const PDEV *>(p)->lpMCB;
    }
    // The registry is asked again because UnregisterPdev removes the address before it takes the
    // lock, so the remembered PDEV may already be withdrawn here.
    if (g_lastValidPdev != nullptr && Registry().Has(g_lastValidPdev))
        return static_cast<const PDEV *>(g_lastValidPdev)->lpMCB;
    return nullptr;
}

// The answer is a fixed list and does not depend on whether the core fills its font management
// slot: 516 gives TRUE, 518 gives FALSE.
BOOL DrvFontManagementQuerySupport(ULONG escape) {
    return escape == QUERYESCSUPPORT || escape == 515 || escape == 516 || escape == 517 ? TRUE
                                                                                         : FALSE;
}

BOOL EscJobFinishCallback(_MCB *mcb, PDEV *pdev, ULONG escape, ULONG cjIn, const void *pvIn,
                          ULONG cjOut, void *pvOut) {
    // All these refusals happen before the output is written. Equal sizes are required because the
    // whole input is copied into the output, so cjIn bytes must fit there.
    if (mcb == nullptr || mcb->ModelJobFinishCallBack == nullptr || pvIn == nullptr ||
        pvOut == nullptr || cjIn != cjOut ||
        (escape != DRVESC_JOB_FINISH_QUERY && escape != DRVESC_PAGE_MARK))
        return FALSE;
    const BYTE *in = static_cast<const BYTE *>(pvIn);
    // The code is the first word for one escape and the third word, at byte 4, for the other. The
    // block must therefore have at least 2 or 6 bytes.
    const size_t codeAt = escape == DRVESC_JOB_FINISH_QUERY ? 0 : 4;
    if (cjIn < codeAt + 2)
        return FALSE;
    WORD code;
    // Copied bytewise, as the caller's block need not be aligned for a WORD.
    std::memcpy(&code, in + codeAt, 2);
    if (code != JFQUERY_PHYS_ORDER && code != JFQUERY_FONT_CODE_DATA)
        return FALSE;
    // The query works on a copy of the caller's block in the output, so it
    // never reads what the caller did not give; it is told how many bytes
    // it may write there.
    std::memmove(pvOut, pvIn, cjIn);
    BYTE *data = static_cast<BYTE *>(pvOut);
    ULONG room = cjOut;
    // Here the data begins behind the code word: a block of 32 bytes gives data at offset 2 and
    // room for 30. The subtraction cannot wrap, since the size was found to be at least 2. For the
    // other escape the data is the whole block.
    if (escape == DRVESC_JOB_FINISH_QUERY) {
        data += 2;
        room -= 2;
    }
    // Only a result of exactly 1 counts as success. The output already holds the copied input by
    // then, so it is changed even when the model answers otherwise.
    return mcb->ModelJobFinishCallBack(mcb, pdev, PdevSettings(pdev), static_cast<LONG_PTR>(room),
                                       code, data) == 1
               ? TRUE
               : FALSE;
}

}  // namespace kernel
