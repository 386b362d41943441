// Path strokes and fills as JR_STROKEANDFILL records, and the clip list
// that every drawing record carries.
#include <cmath>
#include <cstdlib>

#include "drawing_records.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "recorder_heap.h"

namespace {

// Adapts the engine's path enumeration to the callback the encoders take; TRUE means that more
// batches follow.
BOOL NextBatch(void *context, PATHDATA *batch) {
    return PATHOBJ_bEnum(static_cast<PATHOBJ *>(context), batch);
}

// Restarts the enumeration first, so a path that was already walked is still encoded from its
// beginning.
BOOL EncodePath(JfMemStream *out, PATHOBJ *ppo, bool asClip) {
    PATHOBJ_vEnumStart(ppo);
    return asClip ? jfEncodeClipPath(out, &NextBatch, ppo) : jfEncodePath(out, &NextBatch, ppo);
}

// The rectangles of a complex clip, in the engine's order.
BOOL EncodeRects(JfMemStream *out, CLIPOBJ *pco) {
    // Laid out like the engine's ENUMRECTS, a count followed by the rectangles, with room for 16
    // per call.
    struct {
        ULONG c;
        RECTL arcl[16];
    } batch;
    RECTL *rects = nullptr;
    ULONG count = 0, capacity = 0;
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL more;
    do {
        // Cleared each time, so a call that fills in nothing adds no rectangles.
        batch.c = 0;
        more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG *>(&batch));
        const ULONG got = batch.c < 16 ? batch.c : 16;
        if (count + got > capacity) {
            if (capacity > 0x0FFFFFFF) {
                jfHeapFree(rects);
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return FALSE;
            }
            // A batch holds at most 16 rectangles, so one step of 16 is always enough: with 16
            // held and 5 more coming, capacity goes from 16 to 32.
            const ULONG grown = capacity + 16;
            // Kept apart from rects because a failed resize leaves the old block allocated, and it
            // must still be freed.
            auto *p = static_cast<RECTL *>(jfHeapRealloc(rects, grown * sizeof(RECTL)));
            if (p == nullptr) {
                jfHeapFree(rects);
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return FALSE;
            }
            rects = p;
            capacity = grown;
        }
        for (ULONG i = 0; i < got; ++i)
            rects[count++] = batch.arcl[i];
    } while (more);
    const BOOL ok = jfEncodeClipRects(out, rects, count);
    jfHeapFree(rects);
    return ok;
}

}  // namespace

BOOL jfWriteClipList(JfMemStream *out, CLIPOBJ *pco, SIZEL size) {
    switch (jfClipKind(pco, size.cx, size.cy)) {
    case JF_CLIP_NONE:
        return jfEncodeClipNone(out);
    case JF_CLIP_RECT:
        return jfEncodeClipRect(out, pco->rclBounds);
    case JF_CLIP_RECTS:
        return EncodeRects(out, pco);
    case JF_CLIP_PATH: {
        // The engine makes this path for the caller, who has to delete it with EngDeletePath
        // whether or not the encoding succeeds.
        PATHOBJ *ppo = CLIPOBJ_ppoGetPath(pco);
        if (ppo == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        const BOOL ok = EncodePath(out, ppo, true);
        // Saved across EngDeletePath, since RecordPath reads the last error to learn why the clip
        // failed.
        const DWORD err = GetLastError();
        EngDeletePath(ppo);
        SetLastError(err);
        return ok;
    }
    default:
        SetLastError(JF_ERROR_CLIP_COMPLEXITY);
        return FALSE;
    }
}

namespace {

// Compared with the low 16 bits of the mix, so foreground and background must both be 0x0B,
// R2_NOP; 0x0B0D still draws.
constexpr MIX kNoOperation = 0x0B0B;

BOOL Refuse(DWORD err) {
    SetLastError(err);
    return FALSE;
}

// A wide line is recorded only when the transform keeps it round:
// (1000, 1000) must land on a vector of equal sides.
bool Isotropic(XFORMOBJ *pxo) {
    POINTL in{1000, 1000}, out{0, 0};
    if (!XFORMOBJ_bApplyXform(pxo, XF_LTOL, 1, &in, &out))
        return false;
    // Absolute values let mirroring through: scales of 2 and -2 give (2000, -2000) and pass, while
    // 2 and 1 give (2000, 1000) and are refused.
    return std::llabs(out.x) == std::llabs(out.y);
}

// Works in a fixed order: check the arguments, obtain the pen and brush ids, build the whole body
// in memory, then write the type byte and the body. Line and brush records have to be in the
// journal before this record starts, because it refers to them by id.
BOOL RecordPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pboStroke,
                const LINEATTRS *pla, BRUSHOBJ *pboFill, MIX mix, FLONG flOptions, bool stroke,
                bool fill) {
    PDEV *pdev = PdevOf(pso);
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr || ppo == nullptr || (stroke && pla == nullptr))
        return Refuse(ERROR_INVALID_PARAMETER);
    // The stream error is sticky: after one failed send every later path is refused with that same
    // error.
    if (js->dwStreamError != 0)
        return Refuse(js->dwStreamError);
    // Testing stroke first matters, because a plain fill passes null for both the line attributes
    // and the transform.
    if (stroke && (pla->fl & LA_GEOMETRIC) != 0 && !Isotropic(pxo))
        return Refuse(ERROR_NOT_SUPPORTED);

    DWORD penId = 0, brushId = 0;
    // A mix that changes nothing needs no pen or brush: both ids stay 0, yet the record with its
    // clip and path is still written.
    const bool draws = (mix & 0xFFFF) != kNoOperation;
    if (stroke && draws) {
        const LONG err = jfLineRecord(pdev, pboStroke, pla, pxo, &penId);
        // Positive results are error codes and pass through; negative ones become
        // ERROR_INVALID_PARAMETER.
        if (err != 0)
            return Refuse(err > 0 ? static_cast<DWORD>(err) : ERROR_INVALID_PARAMETER);
    }
    if (fill && draws) {
        const LONG err = jfBrushRecord(pdev, pboFill, &brushId);
        if (err != 0)
            return Refuse(err > 0 ? static_cast<DWORD>(err) : ERROR_INVALID_PARAMETER);
    }
    // Winding is tested first and wins if both flags are set; a stroke alone, or a fill with
    // neither flag, gives 0.
    const USHORT fillMode = !fill                                ? 0
                            : (flOptions & FP_WINDINGMODE) != 0   ? 2
                            : (flOptions & FP_ALTERNATEMODE) != 0 ? 1
                                                                  : 0;

    BYTE scratch[JF_SCRATCH_SIZE];
    JfMemStream s;
    jfRecordStream(&s, scratch);
    const BYTE flags = static_cast<BYTE>((stroke ? 1 : 0) | (fill ? 2 : 0));
    // The chain fixes the field order and stops at the first failure, while nothing of this record
    // has reached the journal yet.
    const bool ok = jfStreamPutU8(&s, flags) && jfStreamPutU16(&s, static_cast<USHORT>(mix & 0xFFFF)) &&
                    jfStreamPutU32(&s, penId) && jfStreamPutU32(&s, brushId) &&
                    jfStreamPutU16(&s, fillMode) && jfWriteClipList(&s, pco, pso->sizlBitmap) &&
                    EncodePath(&s, ppo, false);
    if (!ok) {
        // Read before jfStreamFree, which might change the last error.
        const DWORD err = GetLastError();
        jfStreamFree(&s);
        return Refuse(err != 0 ? err : ERROR_NOT_ENOUGH_MEMORY);
    }
    if (DWORD err = jfWriteType(pdev, journal::JR_STROKEANDFILL)) {
        jfStreamFree(&s);
        return Refuse(err);
    }
    if (!jfStreamFlush(&s, &jfJournalWrite, pdev, TRUE)) {
        // The type byte is already in the journal here, so the failure goes through jfFailRecord
        // and is not merely refused.
        const DWORD err = jfFailRecord(pdev, GetLastError());
        jfStreamFree(&s);
        return Refuse(err);
    }
    return TRUE;
}

}  // namespace

BOOL jfStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                  POINTL *, LINEATTRS *plineattrs, MIX mix) {
    return RecordPath(pso, ppo, pco, pxo, pbo, plineattrs, nullptr, mix, 0, true, false);
}

BOOL jfFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *, MIX mix,
                FLONG flOptions) {
    // The null transform is never used, as only the stroke branches read it.
    return RecordPath(pso, ppo, pco, nullptr, nullptr, nullptr, pbo, mix, flOptions, false, true);
}

BOOL jfStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo,
                         BRUSHOBJ *pboStroke, LINEATTRS *plineattrs, BRUSHOBJ *pboFill,
                         POINTL *, MIX mixFill, FLONG flOptions) {
    // The record has a single mix field, so mixFill governs the stroke as well as the fill.
    return RecordPath(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, mixFill, flOptions, true,
                      true);
}
