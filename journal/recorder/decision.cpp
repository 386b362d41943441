// Whether a job is finished on the host, and the finishing record that
// describes its layout, from the job's settings read through the
// printer's job-finishing data.
#include <cstring>

#include "generated/jfdata.h"
#include "jfquery.h"
#include "recorder.h"
#include "settings_ids.h"

using namespace journal;

namespace {

// A setting the data names by its UICB offset, mapped through `map`;
// false when the offset, the map or the entry is missing.
bool Mapped(const _MCB *mcb, const BYTE *block, DWORD uicb, const JFMAP *map, uint32_t *entry) {
    // The tests run left to right and stop at the first failure, so a null map means the setting
    // isn't even read. Callers must go by the returned bool, not by what is left in the entry.
    LONG v = 0;
    return map != nullptr && ReadUICB(mcb, block, uicb, &v) && JfMapEntry(map, v, entry);
}

// Answers the raw value of a setting that has no map. It isn't range-checked here, and callers
// that store it in a 16-bit field keep just its low half.
LONG Plain(const _MCB *mcb, const BYTE *block, DWORD uicb, LONG fallback) {
    LONG v = fallback;
    return ReadUICB(mcb, block, uicb, &v) ? v : fallback;
}

// The low 16 bits of the map entry are the layout. N-up is accepted only with a nonzero
// multi-image setting and a table to look it up in; otherwise the job counts as having no layout.
// Other values pass through unchecked, and the switch in JournalDecision turns those it doesn't
// know into JFL_NONE.
uint16_t LayoutType(_MCB *mcb, const JFDATA *d, const BYTE *block) {
    uint32_t e = 0;
    if (!Mapped(mcb, block, d->iLayoutTypeUICB, d->lpLayoutTypeMap, &e))
        return JFL_NONE;
    const uint16_t type = static_cast<uint16_t>(e & 0xFFFF);
    if (type == JFL_NUP &&
        (GetSettingById(mcb, block, SID_iMultiImage, 0) == 0 || d->lpMultipleImages == nullptr))
        return JFL_NONE;
    return type;
}

uint16_t Arrangement(const _MCB *mcb, const JFDATA *d, const BYTE *block) {
    uint32_t e = 0;
    if (Mapped(mcb, block, d->iArrangementUICB, d->lpArrangementMap, &e) && e >= 1 && e <= 4)
        return static_cast<uint16_t>(e);
    return 1;
}

uint16_t Booklet(const _MCB *mcb, const JFDATA *d, const BYTE *block) {
    uint32_t e = 0;
    if (Mapped(mcb, block, d->iBookletUICB, d->lpBookletMap, &e) && e <= 1)
        return static_cast<uint16_t>(e);
    return 0;
}

// Of the two hex digits, each must be exactly 1, 2 or 4, which gives nine accepted values. 0x24 is
// kept as it is, while 0x33 or a missing entry gives the default.
uint16_t Position(const _MCB *mcb, const JFDATA *d, const BYTE *block) {
    uint32_t e = 0;
    if (Mapped(mcb, block, d->iPositionUICB, d->lpPositionMap, &e)) {
        switch (e) {
        case 0x11: case 0x12: case 0x14:
        case 0x21: case 0x22: case 0x24:
        case 0x41: case 0x42: case 0x44:
            return static_cast<uint16_t>(e);
        default:
            break;
        }
    }
    return JF_POSITION_DEFAULT;
}

uint16_t PageOrder(const _MCB *mcb, const JFDATA *d, const BYTE *block) {
    uint32_t e = 0;
    if (Mapped(mcb, block, d->iPageOrderUICB, d->lpPageOrderMap, &e) && e >= 1 && e <= 5)
        return static_cast<uint16_t>(e);
    return JFO_OWN;
}

// Two independent choices are packed into one word, and each falls back by itself. It reads
// wBooklet and wLayoutType, so both must be settled before the call. An entry of 0x0405 without a
// booklet gives 0x400 + 5 = 0x405; with a booklet both halves are refused and the result is 0x101.
uint16_t PageChange(const _MCB *mcb, const JFDATA *d, const BYTE *block, const JF_RECORD &jf) {
    uint32_t e = 0x101;
    if (!Mapped(mcb, block, d->iPageChangeUICB, d->lpPageChangeMap, &e))
        e = 0x101;
    const uint32_t lowByte = e & 0xFF, highByte = (e >> 8) & 0xFF;
    uint16_t low = 1;
    if ((lowByte == 2 || lowByte == 5 || lowByte == 6) && jf.wBooklet == 0)
        low = static_cast<uint16_t>(lowByte);
    uint16_t high = 0x100;
    // 0x04 needs a job without a booklet, whereas 0x08 needs a booklet with no other layout.
    // Anything else stays at 0x100.
    if (highByte == 0x02)
        high = 0x200;
    else if (highByte == 0x04 && jf.wBooklet == 0)
        high = 0x400;
    else if (highByte == 0x08 && jf.wBooklet == 1 && jf.wLayoutType == JFL_NONE)
        high = 0x800;
    return static_cast<uint16_t>(high + low);
}

// The low byte is the kind and the high byte the flags, and which pairs count depends on the
// layout. For n-up, 0x0401 has borders but 0x0402 does not, since flag 0x04 goes with kind 1
// alone.
bool HasBorders(uint16_t layoutType, uint16_t word) {
    const uint16_t kind = word & 0xFF, flags = word >> 8;
    if (layoutType == JFL_OTHER_PAPER)
        return kind == 2 && (flags == 0x01 || flags == 0x02 || flags == 0x10 || flags == 0x20);
    if (layoutType == JFL_NUP)
        return ((kind >= 1 && kind <= 3) && (flags == 0x01 || flags == 0x02)) ||
               (kind == 1 && flags == 0x04);
    return false;
}

void Borders(_MCB *mcb, const JFDATA *d, BYTE *block, JF_RECORD *jf) {
    LONG v = 0;
    const JFBORDER *row = d->lpBorderMap != nullptr && ReadUICB(mcb, block, d->iBorderUICB, &v)
                              ? JfBorderRow(d->lpBorderMap, v)
                              : nullptr;
    if (row != nullptr) {
        const uint32_t words[4] = {row->dwWord0, row->dwWord1, row->dwWord2, row->dwWord3};
        // The four words are laid over the record from wBorder onward, 16 bytes in all, so the
        // fields there must keep the order and sizes the table row uses. Moving or inserting a
        // field in that range breaks this copy.
        std::memcpy(reinterpret_cast<BYTE *>(jf) + offsetof(JF_RECORD, wBorder), words,
                    sizeof words);
        if (row->lpExtra != nullptr) {
            std::memcpy(jf->awBorderExtra, row->lpExtra, sizeof jf->awBorderExtra);
            jf->fFlags |= JFF_BORDER_EXTRA;
        }
    } else {
        // Kind 0 is accepted by no layout, so HasBorders answers false below and no border flag is
        // set.
        jf->wBorder = 0;
    }
    // This runs after the copy because it tests the values just taken from the row. A line style
    // outside 1 to 6 becomes 2, but only where borders are in force.
    if (HasBorders(jf->wLayoutType, jf->wBorder)) {
        jf->fFlags |= JFF_BORDERS;
        if (jf->iLineStyle < 1 || jf->iLineStyle > 6)
            jf->iLineStyle = 2;
    }
}

// The fixed flag settles the matter alone; the dependency is evaluated only when the flag is
// clear.
bool HardwareDuplex(_MCB *mcb, const JFDATA *d, BYTE *block) {
    return (d->dwFlags & JFF_HW_DUPLEX) != 0 || DependencyHolds(mcb, d->lpDepHWDuplex, block);
}

bool HardwareCollator(_MCB *mcb, const JFDATA *d, BYTE *block) {
    return (d->dwFlags & JFF_HW_COLLATOR) != 0 || DependencyHolds(mcb, d->lpDepHWCollator, block);
}

}  // namespace

void DefaultRotation(JF_ROTATION *out) {
    std::memset(out, 0, sizeof *out);
    out->wMode = JFROT_DEFAULT;
    out->w9 = 2;
    out->w15 = 90;
    out->w17 = 270;
}

// Turns a table row into the record's rotation, replacing each out-of-range value by a fallback.
// The row is copied into a local first, so the pointer needs no particular alignment. A row that
// leaves the choice to the model keeps nothing but that mode, or becomes the default rotation when
// fromQuery is set.
void ConvertRotation(const void *row32, bool fromQuery, JF_ROTATION *out) {
    JFROTATION r;
    std::memcpy(&r, row32, sizeof r);
    std::memset(out, 0, sizeof *out);
    if (r.dwMode == JFROT_FROM_MODEL) {
        if (fromQuery)
            DefaultRotation(out);
        else
            out->wMode = JFROT_FROM_MODEL;
        return;
    }
    const auto oneOrTwo = [](uint32_t v, uint16_t other) {
        return static_cast<uint16_t>(v == 1 || v == 2 ? v : other);
    };
    const auto zeroOrOne = [](uint32_t v, uint8_t other) {
        return static_cast<uint8_t>(v <= 1 ? v : other);
    };
    const auto rightAngle = [](uint32_t v, uint16_t other) {
        return static_cast<uint16_t>(v == 90 || v == 270 ? v : other);
    };
    // An unknown mode is stored as JFROT_DEFAULT yet still has its fields filled from the row.
    // With a row already in default mode, the fields set in this branch stay zero.
    if (r.dwMode != JFROT_DEFAULT) {
        out->wMode = r.dwMode == JFROT_FIXED ? JFROT_FIXED : JFROT_DEFAULT;
        out->w2 = oneOrTwo(r.wA, 1);
        out->w4 = oneOrTwo(r.wB, 2);
        out->b6 = zeroOrOne(r.dwC, 0);
        out->b7 = zeroOrOne(r.dwD, 0);
        out->w11 = oneOrTwo(r.wF, 1);
        out->w13 = oneOrTwo(r.wG, 2);
    } else {
        out->wMode = JFROT_DEFAULT;
    }
    out->b8 = zeroOrOne(r.dwJ, 1);
    // The cast makes a negative value a very large one, so it fails the test and becomes 2.
    out->w9 = oneOrTwo(static_cast<uint32_t>(r.iE), 2);
    out->w15 = rightAngle(r.wH, 270);
    out->w17 = rightAngle(r.wI, 90);
}

// Returns 1 when the job is to be finished on the host, else 0; the record may be partly or wholly
// filled even when the answer is 0. The order matters: layout, then booklet, then borders and page
// change, each reading what came before. The block is not just read: a poster changes its duplex
// setting.
int JournalDecision(_MCB *mcb, BYTE *block, JF_RECORD *jf, DWORD *ignoreResident) {
    std::memset(jf, 0, sizeof *jf);
    *ignoreResident = 0;
    const JFDATA *d = UsableJfData(mcb);
    if (d == nullptr || block == nullptr)
        return 0;

    jf->wLayoutType = LayoutType(mcb, d, block);
    jf->fFlags &= static_cast<uint16_t>(~JFF_NUP);
    jf->wScale = 100;
    jf->wArrangement = Arrangement(mcb, d, block);
    jf->wColumns = 1;
    jf->wRows = 1;

    switch (jf->wLayoutType) {
    case JFL_NONE:
    case JFL_FIT:
    case JFL_BOOKLET:
        break;
    case JFL_NUP:
        if (jf->wArrangement != JF_ARRANGE_EXPLICIT) {
            // A value past the table's rows, or the end row (no columns),
            // keeps one page per sheet rather than reading past the table
            // or dividing by zero.
            if (const JFIMAGES *row = JfImagesRow(
                    d->lpMultipleImages, GetSettingById(mcb, block, SID_iMultiImage, 0));
                row != nullptr && row->nColumns != 0 && row->iImages > 0) {
                // The division is guarded by the nonzero column test above. A row of 6 images in 2
                // columns gives 3 rows.
                jf->wColumns = static_cast<uint16_t>(row->nColumns);
                jf->wRows = static_cast<uint16_t>(static_cast<uint32_t>(row->iImages) / row->nColumns);
            }
        }
        // Set even when the grid stayed at one by one, so an n-up layout still counts as needing
        // the host further down.
        jf->fFlags |= JFF_NUP;
        break;
    case JFL_SCALE:
    case JFL_POSTER:
        jf->wScale = static_cast<uint16_t>(Plain(mcb, block, d->iScaleUICB, 100));
        // A scale of 100 changes nothing, so the layout is dropped, for a poster too. The poster
        // tests below then no longer apply to it.
        if (jf->wScale == 100)
            jf->wLayoutType = JFL_NONE;
        break;
    case JFL_OTHER_PAPER:
        if (d->iOtherPaperUICB == 0)
            jf->wLayoutType = JFL_NONE;
        break;
    default:
        jf->wLayoutType = JFL_NONE;
        break;
    }
    // The range test relies on the numeric order of the JFL constants, so a new layout value must
    // be placed with this in mind.
    if (jf->wLayoutType >= JFL_FIT && jf->wLayoutType <= JFL_POSTER)
        jf->fFlags |= JFF_SCALING;
    if (jf->wLayoutType == JFL_POSTER)
        jf->wPosterOverlap = static_cast<uint16_t>(Plain(mcb, block, d->iPosterOverlapUICB, 0));

    jf->wBooklet = Booklet(mcb, d, block);
    if (jf->wBooklet != 0) {
        // A booklet gives way to any other layout: with n-up chosen, wBooklet goes back to 0 and
        // the n-up stays.
        if (jf->wLayoutType != JFL_NONE && jf->wLayoutType != JFL_BOOKLET) {
            jf->wBooklet = 0;
        } else {
            jf->fFlags &= static_cast<uint16_t>(~JFF_BOOKLET_VALUES);
            jf->wGutter = jf->wCreep = jf->wSignature = 0;
        }
    }

    if (jf->wLayoutType == JFL_NUP || jf->wLayoutType == JFL_OTHER_PAPER)
        Borders(mcb, d, block, jf);
    if ((jf->fFlags & JFF_BORDERS) != 0 && DependencyHolds(mcb, d->lpDepScaleBorders, block))
        jf->fFlags |= JFF_SCALE_BORDERS;

    jf->wPosition = Position(mcb, d, block);
    jf->wPageChange = PageChange(mcb, d, block, *jf);
    jf->wSizeUnits = static_cast<uint16_t>(Plain(mcb, block, d->iSizeUnitsUICB, 0));
    jf->wPageOrder = PageOrder(mcb, d, block);
    jf->wReserved49 = 0;

    DEVMODEW *dm = BlockDevmode(block);
    // Written into the caller's block, and before the duplex test below, so that a poster is not
    // taken for a manual duplex job.
    if (jf->wLayoutType == JFL_POSTER && dm->dmDuplex != 1)
        dm->dmDuplex = 1;  // posters print one-sided

    jf->fFlags &= static_cast<uint16_t>(~(JFF_MESSAGE_ID | JFF_MESSAGE_TEXT));
    // A booklet is printed on both faces whatever the document's duplex
    // says: without a duplex unit the user turns the stack.
    if (!HardwareDuplex(mcb, d, block) && (dm->dmDuplex != 1 || jf->wBooklet != 0)) {
        jf->fFlags |= JFF_MANUAL_DUPLEX;
        if (DependencyHolds(mcb, d->lpDepManualDuplex, block))
            jf->fFlags |= JFF_MANUAL_DUPLEX_DEP;
    }
    // A collator cannot make sets of a job that waits half-way for the
    // stack to be turned: the host makes them, every set's fronts first.
    if ((!HardwareCollator(mcb, d, block) || (jf->fFlags & JFF_MANUAL_DUPLEX) != 0) && dm->dmCollate == 1 &&
        dm->dmCopies >= 2)
        jf->fFlags |= JFF_HOST_COLLATE;

    if (jf->wBooklet != 0 || (jf->fFlags & JFF_NUP) != 0) {
        if (DependencyHolds(mcb, d->lpDepRightToLeft, block))
            jf->fFlags |= JFF_RIGHT_TO_LEFT;
    }

    // The default goes in first and stays if the setting can't be read or has no row in the map.
    DefaultRotation(&jf->rot);
    if (d->lpRotationMap != nullptr && d->iRotationUICB != 0) {
        LONG v = 0;
        if (ReadUICB(mcb, block, d->iRotationUICB, &v))
            if (const JFROTATION *row = JfRotationRow(d->lpRotationMap, v))
                ConvertRotation(row, false, &jf->rot);
    }

    // Position, page change and size units don't make a job need the host. When nothing here does,
    // the force dependency can still bring it in.
    bool needed = (jf->fFlags & (JFF_HOST_COLLATE | JFF_MANUAL_DUPLEX | JFF_NUP)) != 0 ||
                  jf->wLayoutType != JFL_NONE || jf->wBooklet != 0 || jf->wPageOrder != JFO_OWN;
    if (!needed && !DependencyHolds(mcb, d->lpDepForceJobFinish, block))
        return 0;

    // The veto sees the completed record. It counts only if the call returns 0 and sets refused; a
    // call that returns anything else does not stop the job.
    if (auto veto = CoreSlot<PFN_pdlJournalVeto>(mcb, PDL_SLOT_JOURNAL_VETO)) {
        int refused = 0;
        if (veto(mcb, block, reinterpret_cast<LONG_PTR>(jf), &refused) == 0 && refused != 0)
            return 0;
    }
    // Here success is a return of 1, unlike the veto above, and a nonzero answer then keeps the
    // job from the host.
    if (mcb->ModelJobFinishCallBack != nullptr) {
        JFQ_SKIPJOURNAL skip{sizeof(JFQ_SKIPJOURNAL), JFQUERY_SKIP_JOURNAL, 0, 0};
        if (mcb->ModelJobFinishCallBack(mcb, nullptr, block, 0, JFQUERY_SKIP_JOURNAL, &skip) == 1 &&
            skip.dwAnswer != 0)
            return 0;
    }
    *ignoreResident = DependencyHolds(mcb, d->lpDepIgnoreResident, block) ? 1 : 0;
    return 1;
}

// Compares two layouts in steps, each run only while all before it matched. Equal layouts are
// allowed at once; a difference is not a refusal in itself but is put to the model's callback.
bool ResetLayoutAllowed(_MCB *mcb, PDEV *pdev, const JF_RECORD &o, const JF_RECORD &n) {
    constexpr uint16_t kCompared = JFF_HOST_COLLATE | JFF_MANUAL_DUPLEX | JFF_MANUAL_DUPLEX_DEP |
                                   JFF_RIGHT_TO_LEFT | JFF_NUP | JFF_BORDERS | JFF_SCALE_BORDERS |
                                   JFF_SCALING;
    // The exclusive or leaves the bits that differ, and the mask drops flags that don't matter
    // here. As the n-up and border bits are then known to agree, testing them in one record is
    // enough below.
    bool same = ((o.fFlags ^ n.fFlags) & kCompared) == 0;
    if (same && (n.fFlags & JFF_NUP) != 0)
        same = o.wArrangement == n.wArrangement &&
               std::memcmp(&o.rot, &n.rot, sizeof o.rot) == 0 && o.wColumns == n.wColumns &&
               o.wRows == n.wRows && o.wReserved49 == n.wReserved49;
    if (same)
        same = o.wBooklet == n.wBooklet && o.wPageChange == n.wPageChange &&
               o.wPosition == n.wPosition && o.wPageOrder == n.wPageOrder &&
               o.wScale == n.wScale && o.wSizeUnits == n.wSizeUnits &&
               o.wLayoutType == n.wLayoutType;
    // Compares the bytes from wBorder up to, but not including, awBorderExtra, so it depends on
    // the order of the record's fields.
    if (same && (n.fFlags & JFF_BORDERS) != 0)
        same = std::memcmp(reinterpret_cast<const BYTE *>(&o) + offsetof(JF_RECORD, wBorder),
                           reinterpret_cast<const BYTE *>(&n) + offsetof(JF_RECORD, wBorder),
                           offsetof(JF_RECORD, awBorderExtra) - offsetof(JF_RECORD, wBorder)) == 0;
    if (same)
        return true;
    // Allowed unless the model objects: with no callback, or one that returns 0, the answer is set
    // back to 1 whatever was written to it.
    DWORD answer = 1;
    if (mcb->ModelJobFinishCallBack == nullptr ||
        mcb->ModelJobFinishCallBack(mcb, pdev, PdevSettings(pdev), 0, JFQUERY_RESET_LAYOUT,
                                    &answer) == 0)
        answer = 1;
    return answer == 1;
}
