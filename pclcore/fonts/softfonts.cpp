// Installed soft fonts: font containers sent by escape join the PDEV's
// font list, the list moves to a reset PDEV, and the font-management
// escapes (slot 30) build, hand out and delete the soft font of a
// font-install or font-delete job.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core.h"
#include "flow.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "settings_ids.h"
#include "softfont/softfont.h"
#include "softfont/truetype.h"

namespace pcl {
namespace {

constexpr DWORD kDefaultSetHigh = 0x10000000;
// ChooseSoftFontID starts its search between 4096 and 20479; the last id, 20480, is reached only
// by stepping on from a taken one.
constexpr LONG kFirstInstalledId = 4096;
constexpr LONG kLastInstalledId = 20480;
constexpr DWORD kExtTextMetricsBytes = 52;
constexpr size_t kFontNameBytes = 80;
// Bytes of the work record besides the metrics and the per-character
// tables: head, record header, two selection strings and the ranges' count.
constexpr DWORD kWorkFixed = 272;

const WCHAR *FaceOf(const IFIMETRICS *ifi) {
    // The name's offset counts bytes from the start of the metrics. The result points into them,
    // so it lasts no longer than they do.
    if (ifi == nullptr || ifi->dpwszFaceName == 0 || ifi->dpwszFaceName >= ifi->cjThis)
        return nullptr;
    return reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(ifi) + ifi->dpwszFaceName);
}

// The face name of a validated record, wherever in memory it lies (a
// font database's records need not be aligned).
std::u16string RecordFace(const BYTE *rec) {
    const DWORD at = RdU32(rec + DFR_IFIMETRICS);
    IFIMETRICS ifi;
    std::memcpy(&ifi, rec + at, sizeof ifi);
    std::u16string face;
    // The loop ends only at a zero character, which is why the record has to be validated
    // beforehand.
    for (const BYTE *c = rec + at + ifi.dpwszFaceName; RdU16(c) != 0; c += sizeof(WCHAR))
        face.push_back(static_cast<char16_t>(RdU16(c)));
    return face;
}

// The comparison is exact, case included. A null name equals nothing, not even another null, and
// names that agree for 256 characters without ending count as different.
bool SameFace(const WCHAR *a, const WCHAR *b) {
    if (a == nullptr || b == nullptr)
        return false;
    for (size_t i = 0; i < 256; ++i) {
        if (a[i] != b[i])
            return false;
        if (a[i] == 0)
            return true;
    }
    return false;
}

// A pool copy of a validated record or table (its own size word).
BYTE *PoolCopy(PDEV *pdev, const BYTE *p, DWORD size) {
    auto *copy = static_cast<BYTE *>(PoolAlloc(pdev->lpPool, size));
    if (copy != nullptr)
        std::memcpy(copy, p, size);
    return copy;
}

// Grows the later rows by `n`; the new rows follow the old ones.
FONTLISTENTRY *GrowRows(PDEV *pdev, DWORD n) {
    PDEV_FONTS &f = pdev->fonts;
    // With 5 rows and n = 2 the result points at the sixth. The row count is left alone: the
    // caller raises it once the new rows are filled. Earlier pointers into lpRows are dead after
    // success, and on failure the old list stands.
    const DWORD have = FontRowCount(pdev);
    auto *rows = static_cast<FONTLISTENTRY *>(PoolAlloc(pdev->lpPool, (size_t{have} + n) * sizeof(FONTLISTENTRY)));
    if (rows == nullptr)
        return nullptr;
    if (have != 0 && f.lpRows != nullptr)
        std::memcpy(rows, f.lpRows, have * sizeof(FONTLISTENTRY));
    if (f.lpRows != nullptr)
        PoolFree(pdev->lpPool, f.lpRows);
    f.lpRows = rows;
    return rows + have;
}

// The font's name in the ANSI code page into the SS area's name field.
void SetFontName(PDEV *pdev, const WCHAR *face) {
    BYTE *field = SettingPtr(pdev->lpMCB, PdevSettings(pdev), SID_szFontName, kFontNameBytes);
    if (field == nullptr)
        return;
    // The whole field is cleared first, so nothing of a longer earlier name remains. At most 79
    // bytes are then written, which leaves the last one as the terminator.
    std::memset(field, 0, kFontNameBytes);
    if (face == nullptr)
        return;
    size_t n = 0;
    while (face[n] != 0 && n < kFontNameBytes - 1) ++n;
    ULONG written = 0;
    EngUnicodeToMultiByteN(reinterpret_cast<char *>(field), kFontNameBytes - 1, &written, face,
                           static_cast<ULONG>(n * sizeof(WCHAR)));
}

PDEV *PdevOf(SURFOBJ *pso) {
    if (pso == nullptr || !ValidatePDEV(pso->dhpdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<PDEV *>(pso->dhpdev);
}

// The pointer is cleared as well, so DRVESC_GET_SOFTFONT and AppendBuiltSoftFont see that no font
// is held.
void FreeWork(PDEV *pdev) {
    if (pdev->lpSoftFontWork != nullptr)
        PoolFree(pdev->lpPool, pdev->lpSoftFontWork);
    pdev->lpSoftFontWork = nullptr;
}

// Escape 515: the work record, the conversion, the compacted record.
ULONG BuildSoftFont(PDEV *pdev, FONTOBJ *pfo, LONG destination, ULONG cjOut, PVOID pvOut) {
    const IFIMETRICS *ifi = FONTOBJ_pifi(pfo);
    ULONG imageSize = 0;
    // Only a font whose TrueType file can be reached is converted. This is tested before any state
    // changes, so a refused font leaves the one built earlier in place.
    if (ifi == nullptr || FONTOBJ_pvTrueTypeFontFile(pfo, &imageSize) == nullptr || imageSize == 0)
        return 0;
    const WCHAR *face = FaceOf(ifi);
    BYTE *block = PdevSettings(pdev);
    const LONG id = ChooseSoftFontID(pdev, face);
    SetSetting(pdev->lpMCB, block, SID_iSoftFontID, id);
    SetSetting(pdev->lpMCB, block, SID_iSoftFontDest, destination);
    pdev->iSoftFontDest = destination;
    // The earlier font goes before the new one is tried: a failure from here on leaves nothing for
    // DRVESC_GET_SOFTFONT to hand out.
    FreeWork(pdev);
    pdev->dwFlags &= ~PDEVF_SOFT_FONT_BUILT;
    SetSetting(pdev->lpMCB, block, SID_iSoftFontSize, 0);
    SetSetting(pdev->lpMCB, block, SID_iSoftFontChar, 0);

    // The work record, sized for every character the cmap maps (a font may
    // map more characters than it has glyphs).
    const DWORD chars = CountTrueTypeChars(pfo);
    // The record counts its widths and range rows in 16-bit words, so more characters than 0xFFFF
    // cannot be described.
    if (chars == 0 || chars > 0xFFFF)
        return 0;
    // 200 characters and 300 glyphs give room for 556 entries. The glyph sum is cut to 16 bits,
    // and the maximum keeps n from falling below the number of characters.
    const DWORD n = std::max<DWORD>(chars, (FONTOBJ_cGetAllGlyphHandles(pfo, nullptr) + 256) & 0xFFFF);
    const uint64_t ifiBytes = (uint64_t{ifi->cjThis} + 3) & ~uint64_t{3};
    // Each entry takes 8 bytes: a 6-byte range row, for the case that no two characters join in
    // one range, and a 2-byte width. The sum is made in 64 bits so that a large cjThis cannot wrap
    // it.
    const uint64_t size = ifiBytes + uint64_t{n} * 8 + kWorkFixed;
    // The metrics must hold a whole IFIMETRICS because one is copied out of the finished record
    // below. The upper limit of 16 MB also keeps the later casts to DWORD exact.
    if (ifi->cjThis < sizeof(IFIMETRICS) || size > 0x1000000)
        return 0;
    auto *work = static_cast<BYTE *>(PoolAlloc(pdev->lpPool, size));
    if (work == nullptr)
        return 0;
    WrU32(work, SOFTFONT_MAGIC);
    // This size counts the head, while the record's own DFR_SIZE leaves it out; all DFR offsets
    // count from the record, not from the head.
    WrU32(work + 4, static_cast<DWORD>(size));
    BYTE *rec = work + SOFTFONT_HEAD;
    const DWORD ifiAt = DFR_HEADER;
    const DWORD pclAt = ifiAt + static_cast<DWORD>(ifiBytes), hpglAt = pclAt + 64, rangesAt = hpglAt + 64;
    // The ranges take a count word and n rows of 6 bytes; with n = 100 the widths start 608 bytes
    // after the ranges.
    const DWORD widthsAt = rangesAt + n * 6 + 8;
    WrU32(rec + DFR_SIZE, static_cast<DWORD>(size - SOFTFONT_HEAD));
    WrU32(rec + DFR_VERSION, DFR_CURRENT_VERSION);
    WrU32(rec + DFR_FLAGS, (ifi->jWinPitchAndFamily & FIXED_PITCH) != 0 ? DFF_FIXED_PITCH : 0);
    WrU32(rec + DFR_MASK_HIGH, kDefaultSetHigh);
    WrU16(rec + DFR_DESIGN_RES, static_cast<WORD>(pdev->iXRes));
    WrU16(rec + DFR_WIDTH_UNITS, WIDTH_UNITS_DEFAULT);
    WrU16(rec + DFR_SOFT_FONT_ID, static_cast<WORD>(id));
    std::memcpy(rec + ifiAt, ifi, ifi->cjThis);
    WrU32(rec + DFR_IFIMETRICS, ifiAt);
    WrU32(rec + DFR_PCL_STRING, pclAt);
    WrU32(rec + DFR_HPGL_STRING, hpglAt);
    WrU32(rec + DFR_CODE_RANGES, rangesAt);
    WrU32(rec + DFR_WIDTHS, widthsAt);
    SetFontName(pdev, face);

    // The download through the soft-font lists.
    if (!ConvertTrueTypeFont(pdev, pfo, rec, static_cast<DWORD>(size - SOFTFONT_HEAD))) {
        // The work record is not yet attached to the PDEV, so FreeWork would not find it and it is
        // freed here.
        PoolFree(pdev->lpPool, work);
        return 0;
    }

    // The record compacted: header, strings, widths, metrics, ranges.
    const DWORD widthCount = RdU16(rec + DFR_WIDTH_COUNT), rangeRows = RdU16(rec + rangesAt);
    const size_t pclLen = std::strlen(reinterpret_cast<const char *>(rec + pclAt)) + 1;
    const size_t hpglLen = std::strlen(reinterpret_cast<const char *>(rec + hpglAt)) + 1;
    std::vector<BYTE> out(SOFTFONT_HEAD + DFR_HEADER, 0);
    std::memcpy(out.data() + SOFTFONT_HEAD, rec, DFR_HEADER);
    // Pads with zeros until the offset within the record is a multiple of `align`, copies the part
    // and returns its offset. With an alignment of 2, a part that would fall at 301 goes to 302.
    auto append = [&](const BYTE *p, size_t bytes, size_t align) {
        while ((out.size() - SOFTFONT_HEAD) % align) out.push_back(0);
        const DWORD at = static_cast<DWORD>(out.size() - SOFTFONT_HEAD);
        out.insert(out.end(), p, p + bytes);
        return at;
    };
    const DWORD newPcl = append(rec + pclAt, pclLen, 1);
    const DWORD newHpgl = append(rec + hpglAt, hpglLen, 1);
    const DWORD newWidths = append(rec + widthsAt, 2 * size_t{widthCount}, 2);
    // RecordIfi hands out a pointer to the metrics inside the record, so they are placed on a
    // 4-byte boundary.
    const DWORD newIfi = append(rec + ifiAt, ifi->cjThis, 4);
    const DWORD newRanges = append(rec + rangesAt, 2 + 6 * size_t{rangeRows}, 2);
    while (out.size() % 4) out.push_back(0);
    // Taken only after the last append, since a growing vector may move its bytes.
    BYTE *r = out.data() + SOFTFONT_HEAD;
    // The copied header still holds the offsets of the roomy work layout, so each one is replaced
    // by the part's new place; its other fields carry over.
    WrU32(r + DFR_PCL_STRING, newPcl);
    WrU32(r + DFR_HPGL_STRING, newHpgl);
    WrU32(r + DFR_WIDTHS, newWidths);
    WrU32(r + DFR_IFIMETRICS, newIfi);
    WrU32(r + DFR_CODE_RANGES, newRanges);
    WrU32(r + DFR_KERN_COUNT, 0);
    WrU32(r + DFR_KERN_PAIRS, 0);
    WrU32(r + DFR_SIZE, static_cast<DWORD>(out.size() - SOFTFONT_HEAD));
    WrU32(out.data(), SOFTFONT_MAGIC);
    WrU32(out.data() + 4, static_cast<DWORD>(out.size()));
    IFIMETRICS copied;
    std::memcpy(&copied, r + newIfi, sizeof copied);
    // The metrics must agree with the record around them: it carries no simulations, and its
    // kerning count was set to zero above.
    copied.dpFontSim = 0;
    copied.fwdTypoLineGap = 0;
    copied.fwdSuperscriptXSize = copied.fwdSuperscriptYSize = copied.fwdSuperscriptYOffset = 0;
    copied.cKerningPairs = 0;
    std::memcpy(r + newIfi, &copied, sizeof copied);
    PoolFree(pdev->lpPool, work);
    // The finished record has to pass the same check as one read from a container before the PDEV
    // takes it.
    if (!ValidateDeviceFontRecord(r, out.size() - SOFTFONT_HEAD))
        return 0;
    // Head and record are kept together, as DRVESC_GET_SOFTFONT hands out the whole block.
    pdev->lpSoftFontWork = PoolCopy(pdev, out.data(), static_cast<DWORD>(out.size()));
    if (pdev->lpSoftFontWork == nullptr)
        return 0;
    const DWORD total = static_cast<DWORD>(out.size());
    // The caller learns here how large a buffer DRVESC_GET_SOFTFONT needs; pdlManageFonts has
    // checked that these four bytes fit.
    std::memcpy(pvOut, &total, sizeof total);
    (void)cjOut;
    AppendBuiltSoftFont(pdev);
    pdev->dwFlags |= PDEVF_SOFT_FONT_BUILT;
    return 1;
}

ULONG DeleteSoftFont(PDEV *pdev, FONTOBJ *pfo, LONG destination) {
    const FONTLISTENTRY *row = FontRow(pdev, pfo->iFace);
    if (row == nullptr || (row->dwFlags & FONTROW_SOFT_FONT) == 0)
        return 0;
    // A symbol font is named by its face: the installed font of that name.
    const IFIMETRICS *ifi = RecordIfi(row->lpRecord);
    // The first soft-font row with the same face wins, whichever row the font object named. If
    // none matches, the object's own row is kept.
    if (ifi->jWinCharSet == SYMBOL_CHARSET) {
        const WCHAR *face = FaceOf(FONTOBJ_pifi(pfo) != nullptr ? FONTOBJ_pifi(pfo) : ifi);
        for (DWORD i = 1; i <= FontRowCount(pdev); ++i) {
            const FONTLISTENTRY *r = FontRow(pdev, i);
            if ((r->dwFlags & FONTROW_SOFT_FONT) != 0 && SameFace(FaceOf(RecordIfi(r->lpRecord)), face)) {
                row = r;
                break;
            }
        }
    }
    BYTE *block = PdevSettings(pdev);
    SetSetting(pdev->lpMCB, block, SID_iSoftFontDest, destination);
    pdev->iSoftFontDest = destination;
    // The id and name are in the settings before the delete script runs. The row itself is not
    // removed here; MarkDeletedFonts flags it when a later database no longer lists the font.
    SetSetting(pdev->lpMCB, block, SID_iSoftFontID, RdU16(row->lpRecord + DFR_SOFT_FONT_ID));
    SetFontName(pdev, FaceOf(RecordIfi(row->lpRecord)));
    RunModelScript(pdev, GetFontList(pdev, FONTLIST_DELETE));
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Containers.

ULONG LoadFontContainer(PDEV *pdev, const BYTE *container, ULONG size, BOOL database) {
    // The container is read twice: once without rows, only to count them, then again into the
    // space that count provided.
    DWORD count = 0;
    if (container == nullptr ||
        !ReadContainerRows(pdev, container, size, ContainerRows{nullptr, 0, 0, true, false}, &count) || count == 0)
        return 0;
    FONTLISTENTRY *rows = GrowRows(pdev, count);
    if (rows == nullptr)
        return 0;
    // The escape's buffer does not outlive the call.
    DWORD added = 0;
    ReadContainerRows(pdev, container, size,
                      ContainerRows{rows, count, database ? FONTROW_SOFT_FONT : 0u, true, false}, &added);
    // Raised only now, and by the rows really filled, so FontRow never reaches an unfilled one.
    pdev->fonts.nRowsAdded += added;
    return added;
}

// Rows marked FONTROW_GONE count too, because marking leaves their FONTROW_SOFT_FONT flag set.
bool HoldsInstalledFonts(const PDEV *pdev) {
    for (DWORD i = 1; i <= FontRowCount(pdev); ++i)
        if ((FontRow(pdev, i)->dwFlags & FONTROW_SOFT_FONT) != 0)
            return true;
    return false;
}

ULONG MarkDeletedFonts(PDEV *pdev, const BYTE *container, ULONG size) {
    // The fonts the database names: the printer holds each under its id.
    std::vector<std::pair<WORD, std::u16string>> listed;
    // It captures nothing, so that it converts to the plain function pointer the walk takes; the
    // list travels through ctx. A record that fails validation is passed over.
    auto list = [](void *ctx, const BYTE *record, DWORD length) -> BOOL {
        if (ValidateDeviceFontRecord(record, length))
            static_cast<decltype(listed) *>(ctx)->emplace_back(RdU16(record + DFR_SOFT_FONT_ID), RecordFace(record));
        return TRUE;
    };
    // A container that cannot be walked marks nothing, but one that is walked and names no sound
    // font marks all the added soft fonts as gone.
    if (container == nullptr || !WalkFontContainer(container, size, list, &listed))
        return 0;
    // The rows stay where they are: the engine and the fonts the
    // application realized name them by their place.
    for (DWORD i = pdev->fonts.nRowsBuilt; i < FontRowCount(pdev); ++i) {
        FONTLISTENTRY &row = pdev->fonts.lpRows[i];
        if ((row.dwFlags & FONTROW_SOFT_FONT) == 0)
            continue;
        // Id and face must both match: a font whose id now belongs to another face counts as
        // deleted.
        const std::pair<WORD, std::u16string> font{RdU16(row.lpRecord + DFR_SOFT_FONT_ID), RecordFace(row.lpRecord)};
        if (std::find(listed.begin(), listed.end(), font) == listed.end())
            row.dwFlags |= FONTROW_GONE;
    }
    return 1;
}

BOOL CopyFontList(PDEV *next, PDEV *prev) {
    PDEV_FONTS &n = next->fonts;
    const PDEV_FONTS &o = prev->fonts;
    // Equal counts are taken to mean that there is nothing to carry over. Otherwise prev's added
    // rows replace those of next, while next keeps its own built rows.
    if (o.nRowsAdded == n.nRowsAdded)
        return TRUE;
    auto *rows = static_cast<FONTLISTENTRY *>(
        PoolAlloc(next->lpPool, (size_t{n.nRowsBuilt} + o.nRowsAdded) * sizeof(FONTLISTENTRY)));
    if (rows == nullptr)
        return FALSE;
    if (n.nRowsBuilt != 0)
        std::memcpy(rows, n.lpRows, n.nRowsBuilt * sizeof(FONTLISTENTRY));
    for (DWORD i = 0; i < o.nRowsAdded; ++i) {
        // The two lists may differ in built rows: with 12 built in prev and 10 in next, the first
        // added row moves from index 12 to index 10.
        const FONTLISTENTRY &from = o.lpRows[o.nRowsBuilt + i];
        FONTLISTENTRY &to = rows[n.nRowsBuilt + i];
        to = from;
        // Record and glyph set are copied because the originals belong to prev, whose pool next
        // must not depend on.
        to.lpRecord = PoolCopy(next, from.lpRecord, RdU32(from.lpRecord + DFR_SIZE));
        if (from.lpGlyphSet != nullptr)
            to.lpGlyphSet = PoolCopy(next, from.lpGlyphSet, GlyphSetSize(from.lpGlyphSet));
        // The fonts of next have not been touched yet, so its old list stands; the copies made so
        // far stay in its pool.
        if (to.lpRecord == nullptr || (from.lpGlyphSet != nullptr && to.lpGlyphSet == nullptr))
            return FALSE;
        if ((to.dwFlags & FONTROW_SOFT_FONT) != 0)
            ReserveSoftFontID(next, RdU16(to.lpRecord + DFR_SOFT_FONT_ID));
    }
    if (n.lpRows != nullptr)
        PoolFree(next->lpPool, n.lpRows);
    n.lpRows = rows;
    n.nRowsAdded = o.nRowsAdded;
    return TRUE;
}

BOOL AppendBuiltSoftFont(PDEV *pdev) {
    if (pdev->lpSoftFontWork == nullptr)
        return FALSE;
    const BYTE *rec = pdev->lpSoftFontWork + SOFTFONT_HEAD;
    // The row gets its own copy because the next build frees the work record while the row stays
    // in the list.
    BYTE *copy = PoolCopy(pdev, rec, RdU32(rec + DFR_SIZE));
    FONTLISTENTRY *row = copy != nullptr ? GrowRows(pdev, 1) : nullptr;
    if (row == nullptr)
        return FALSE;
    *row = FONTLISTENTRY{copy, FONTROW_AS_FOUND | FONTROW_SOFT_FONT, nullptr};
    pdev->fonts.nRowsAdded += 1;
    return TRUE;
}

// The face name is hashed to a starting id, so the same name starts at the same place each time.
// For "AB", p runs 65, 4290 and s runs 65, 4355, which gives 4355 + 4096 = 8451. Overflow wraps
// harmlessly in unsigned arithmetic, and a null or empty name starts at 4096.
LONG ChooseSoftFontID(const PDEV *pdev, const WCHAR *face) {
    DWORD p = 1, s = 0;
    for (const WCHAR *c = face; c != nullptr && *c != 0; ++c) {
        p *= *c;
        s += p;
    }
    const LONG start = static_cast<LONG>(s % 16384) + kFirstInstalledId;
    // An id held by a soft font of the same face is not taken, so installing that font again
    // reuses its id. Rows marked as gone still hold theirs.
    auto taken = [&](LONG id) {
        for (DWORD i = 1; i <= FontRowCount(pdev); ++i) {
            const FONTLISTENTRY *r = FontRow(pdev, i);
            if ((r->dwFlags & FONTROW_SOFT_FONT) != 0 && RdU16(r->lpRecord + DFR_SOFT_FONT_ID) == id &&
                !SameFace(FaceOf(RecordIfi(r->lpRecord)), face))
                return true;
        }
        return false;
    };
    LONG id = start;
    // Goes round the range at most once, from 20480 back to 4096; if every id is taken, the
    // starting one is returned all the same.
    do {
        if (!taken(id))
            return id;
        id = id >= kLastInstalledId ? kFirstInstalledId : id + 1;
    } while (id != start);
    return start;
}

// ---------------------------------------------------------------------------
// Slot 30.

ULONG pdlManageFonts(SURFOBJ *pso, FONTOBJ *pfo, ULONG iMode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    PDEV *pdev = PdevOf(pso);
    if (pdev == nullptr)
        return 0;
    switch (iMode) {
    case 256: {
        const FONTLISTENTRY *row = pfo != nullptr ? FontRow(pdev, pfo->iFace) : nullptr;
        // Answers only for a face in the PDEV's font list, and copies nothing unless the whole
        // block fits.
        if (row == nullptr || pvOut == nullptr || cjOut < kExtTextMetricsBytes)
            return 0;
        std::memcpy(pvOut, row->lpRecord + DFR_EXTTEXTMETRIC, kExtTextMetricsBytes);
        return 1;
    }
    case DRVESC_BUILD_SOFTFONT:
    case DRVESC_GET_SOFTFONT:
        // Both modes want a font that is not the device's own, unlike the delete mode, which needs
        // a row of the font list. Building also needs the destination as input and room for the
        // size as output.
        if (pfo == nullptr || (pfo->flFontType & FO_TYPE_DEVICE) != 0 || pvOut == nullptr ||
            (iMode == DRVESC_BUILD_SOFTFONT && (cjOut < sizeof(DWORD) || pvIn == nullptr || cjIn < sizeof(DWORD)))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (iMode == DRVESC_BUILD_SOFTFONT) {
            LONG destination;
            // Copied bytewise, since the caller's buffer need not be aligned for a LONG.
            std::memcpy(&destination, pvIn, sizeof destination);
            return BuildSoftFont(pdev, pfo, destination, cjOut, pvOut);
        } else {
            if (pdev->lpSoftFontWork == nullptr)
                return 0;
            const DWORD total = RdU32(pdev->lpSoftFontWork + 4);
            // A short buffer gets nothing rather than a part. The font stays held after a copy, so
            // it can be fetched again.
            if (cjOut < total)
                return 0;
            std::memcpy(pvOut, pdev->lpSoftFontWork, total);
            return total;
        }
    case DRVESC_DELETE_SOFTFONT: {
        if (pfo == nullptr || pvIn == nullptr || cjIn < sizeof(DWORD))
            return 0;
        LONG destination;
        std::memcpy(&destination, pvIn, sizeof destination);
        return DeleteSoftFont(pdev, pfo, destination);
    }
    default:
        // An unknown mode gets an answer of its own, distinct from the 0 of a known mode that
        // failed.
        return 0xFFFFFFFF;
    }
}

}  // namespace pcl
