// Settings of a job's settings block, as the recorder reads and writes
// them: by settings id through the `_MCB`, or by the UICB offsets the
// job-finishing data names.  A place outside the block is never touched.
#include <cstring>

#include "generated/jfdata.h"
#include "recorder.h"
#include "settings_ids.h"

// The result may lie at any byte offset, which is why callers copy with memcpy and do not
// dereference a LONG.
BYTE *SettingAt(const _MCB *mcb, BYTE *block, DWORD uicb) {
    if (mcb == nullptr)
        return nullptr;
    return ModelSettingBytes(block, mcb->iDevmodeSize, mcb->iSaveDevmodeSize, mcb->iCompleteDevmodeSize, uicb,
                             sizeof(LONG));
}

bool ReadUICB(const _MCB *mcb, const BYTE *block, DWORD uicb, LONG *value) {
    // The const is dropped only to share SettingAt; the block is read and not changed.
    const BYTE *p = SettingAt(mcb, const_cast<BYTE *>(block), uicb);
    if (p == nullptr)
        return false;
    std::memcpy(value, p, sizeof(LONG));
    return true;
}

// Without an `_MCB` or its lookup function the offset is 0, for which SettingAt answers null:
// reads then give the fallback and writes do nothing.
static DWORD UicbOf(const _MCB *mcb, DWORD id) {
    return mcb != nullptr && mcb->ModelGetOffsetUICB != nullptr ? mcb->ModelGetOffsetUICB(id) : 0;
}

LONG GetSettingById(const _MCB *mcb, const BYTE *block, DWORD id, LONG fallback) {
    LONG v = fallback;
    return ReadUICB(mcb, block, UicbOf(mcb, id), &v) ? v : fallback;
}

void SetSettingById(const _MCB *mcb, BYTE *block, DWORD id, LONG value) {
    if (BYTE *p = SettingAt(mcb, block, UicbOf(mcb, id)))
        std::memcpy(p, &value, sizeof(LONG));
}

// Needs a non-null `_MCB` and block. Both parts are 16-bit, so the sum cannot overflow; 220 + 1000
// in an area of 1100 bytes gives 1100.
DWORD DevmodeAreaSize(const _MCB *mcb, const BYTE *block) {
    const auto *dm = reinterpret_cast<const DEVMODEW *>(block);
    const DWORD size = DWORD{dm->dmSize} + dm->dmDriverExtra;
    return size <= mcb->iDevmodeSize ? size : mcb->iDevmodeSize;
}

void SetPlaybackMarker(DEVMODEW *dm) {
    std::memcpy(&dm->dmDisplayFlags, PLAYBACK_MARK_FLAGS, 4);
    std::memcpy(&dm->dmDisplayFrequency, PLAYBACK_MARK_FREQUENCY, 4);
    // Ored in, so the field bits already set remain.
    dm->dmFields |= PLAYBACK_MARK_FIELDS;
}

const JFDATA *UsableJfData(const _MCB *mcb) {
    if (mcb == nullptr || mcb->lpJFData == nullptr)
        return nullptr;
    const auto *jfd = static_cast<const JFDATA *>(mcb->lpJFData);
    // Both must match exactly; a newer version or a larger size is turned down too.
    return jfd->iVersion == JF_VERSION && jfd->iSize == JF_SIZE ? jfd : nullptr;
}

bool DependencyHolds(_MCB *mcb, const void *program, BYTE *block) {
    if (program == nullptr)
        return false;
    // A core without the evaluator slot also gives false; otherwise any nonzero answer counts as
    // true.
    auto eval = CoreSlot<PFN_pdlEvaluateDependencies>(mcb, PDL_SLOT_EVALUATE_DEPENDENCIES);
    return eval != nullptr && eval(mcb, static_cast<DEPPROG>(program), block, nullptr, 0) != 0;
}
