// The device fonts of a PDEV: records of the font resource module and of
// font cartridges, checked, given their glyph sets and rescaled to the
// device's resolution, in the PDEV's font list.
#include <cstring>

#include "core.h"
#include "generated/jobcmds.h"
#include "fonts.h"
#include "plat/base.h"
#include "plat/resource.h"
#include "settings_ids.h"
#include "softfont/softfont.h"

namespace pcl {

namespace {
// The OV 910's soft-font data: fonts installed glyph-indexed, the model's
// seven soft-font lists.
static_assert(SOFTFONT_LISTS == FONTLISTS);
const SOFTFONTMODELDATA SoftfontModelData0 = {0, 0, 1, SoftFontLists};
}  // namespace

const FONTINFO FontInfo0 = {0, 0, 0, 46, &SoftfontModelData0};

// The model's own record wins and FontInfo0 stands in when the root or its pointer is missing. The
// result is therefore never null, and CheckFont and BuildFontList read wDeviceFonts from it
// without a test.
const FONTINFO *GetFontInfo(const _MCB *mcb) {
    const MODELROOT *root = GetRoot(mcb);
    if (root != nullptr && root->lpFontInfo != nullptr)
        return static_cast<const FONTINFO *>(root->lpFontInfo);
    return &FontInfo0;
}

namespace {

constexpr DWORD kFlagDoubleByte = 0x100000;

bool DoubleByteModel(const PDEV *pdev) { return (GetModelFlags(pdev->lpMCB) & kFlagDoubleByte) != 0; }

// v from design resolution d to device resolution r, rounded away from
// zero.
LONG Rescale(LONG v, LONG r, LONG d) {
    // The product is formed in 64 bits so that it cannot overflow. Adding d - 1 with the sign of v
    // turns the truncating division into rounding away from zero: v = 7 from 300 to 400 gives
    // (2800 + 299) / 300 = 10, and -7 gives -10. Zero stays zero, and d must not be 0.
    const int64_t n = int64_t{v} * r + (v > 0 ? d - 1 : 1 - d);
    return static_cast<LONG>(n / d);
}
FWORD RescaleF(FWORD v, LONG r, LONG d) { return static_cast<FWORD>(Rescale(v, r, d)); }

// Works in place, so the record must be a writable copy, as LoadDeviceFont makes it. At the end
// the design resolution is overwritten with xr, so d is read first and a second call would scale
// from the new value.
void RescaleBitmapFont(BYTE *rec, const BYTE *glyphSet, LONG xr, LONG yr) {
    const LONG d = RdU16(rec + DFR_DESIGN_RES);
    DWORD n = RecordWidthCount(rec);
    // The width table has an entry per glyph of the glyph set; never more
    // than the record holds.
    if (glyphSet != nullptr && GlyphSetGlyphCount(glyphSet) < n)
        n = GlyphSetGlyphCount(glyphSet);
    for (DWORD i = 0; i < n; ++i) {
        const DWORD w = RecordWidth(rec, i);
        // Rounding up keeps a narrow glyph from losing its width altogether: 1 from 600 to 300
        // gives (300 + 599) / 600 = 1.
        if (w != 0)
            SetRecordWidth(rec, i, static_cast<WORD>((uint64_t{w} * xr + d - 1) / d));
    }
    IFIMETRICS *ifi = RecordIfi(rec);
    ifi->fwdAveCharWidth = RescaleF(ifi->fwdAveCharWidth, xr, d);
    ifi->fwdMaxCharInc = RescaleF(ifi->fwdMaxCharInc, xr, d);
    ifi->rclFontBox.left = Rescale(ifi->rclFontBox.left, xr, d);
    ifi->rclFontBox.right = Rescale(ifi->rclFontBox.right, xr, d);
    for (FWORD *f : {&ifi->fwdUnitsPerEm, &ifi->fwdLowestPPEm, &ifi->fwdWinAscender,
                     &ifi->fwdWinDescender, &ifi->fwdMacAscender, &ifi->fwdMacDescender,
                     &ifi->fwdMacLineGap, &ifi->fwdTypoAscender, &ifi->fwdTypoDescender,
                     &ifi->fwdTypoLineGap, &ifi->fwdCapHeight, &ifi->fwdXHeight,
                     &ifi->fwdSubscriptXSize, &ifi->fwdSubscriptYSize, &ifi->fwdSubscriptXOffset,
                     &ifi->fwdSubscriptYOffset, &ifi->fwdSuperscriptXSize,
                     &ifi->fwdSuperscriptYSize, &ifi->fwdSuperscriptXOffset,
                     &ifi->fwdSuperscriptYOffset, &ifi->fwdUnderscoreSize,
                     &ifi->fwdUnderscorePosition, &ifi->fwdStrikeoutSize,
                     &ifi->fwdStrikeoutPosition})
        *f = RescaleF(*f, yr, d);
    ifi->rclFontBox.top = Rescale(ifi->rclFontBox.top, yr, d);
    ifi->rclFontBox.bottom = Rescale(ifi->rclFontBox.bottom, yr, d);
    ifi->ptlAspect.x = static_cast<int16_t>(Rescale(ifi->ptlAspect.x, yr, d));
    ifi->ptlAspect.y = static_cast<int16_t>(Rescale(ifi->ptlAspect.y, xr, d));
    // The metrics are the device's now.
    WrU16(rec + DFR_DESIGN_RES, static_cast<WORD>(xr));
}

// The record of `id` (a type-259 resource) or the caller's, checked; and
// its glyph set.  Null (last error set) when the font cannot be used.
const BYTE *CheckFont(PDEV *pdev, DWORD id, const BYTE *record, size_t bytes, const BYTE **glyphSet) {
    // A null record means a lookup by id in the font resource module. A caller with its own record
    // passes id 0, and the id is then not looked at.
    if (record == nullptr) {
        if (id == 0 || id > GetFontInfo(pdev->lpMCB)->wDeviceFonts || pdev->lpMCB->hFontRes == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        ULONG size = 0;
        record = static_cast<const BYTE *>(
            EngFindResource(pdev->lpMCB->hFontRes, static_cast<int>(id), RT_DEVICE_FONT, &size));
        if (record == nullptr) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        // The resource's own size becomes the bound that the record check below works with.
        bytes = size;
    }
    // This check has to come first, since the flags, masks and metrics below are read straight
    // from offsets inside the record.
    if (!ValidateDeviceFontRecord(record, bytes))
        return nullptr;
    if ((RecordFlags(record) & DFF_DOUBLE_BYTE) != 0 && !DoubleByteModel(pdev)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const DWORD low = RdU32(record + DFR_MASK_LOW), high = RdU32(record + DFR_MASK_HIGH);
    *glyphSet = FindGlyphSet(pdev, low, high);
    // A font without a matching glyph set is still accepted when its character set is the symbol
    // one or when both masks are zero. Callers can thus get a valid record together with a null
    // glyph set and must allow for it.
    if (*glyphSet == nullptr && RecordIfi(record)->jWinCharSet != SYMBOL_CHARSET &&
        (low != 0 || high != 0)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return record;
}

// The cartridges the settings name: the list from iCartridge1 on, to its
// first 0; -k is type-264 resource k.
template <class F>
void ForEachCartridge(PDEV *pdev, F f) {
    const _MCB *mcb = pdev->lpMCB;
    if (mcb->hFontRes == nullptr)
        return;
    for (DWORD sid : {DWORD{SID_iCartridge1}, DWORD{SID_iCartridge2}}) {
        const LONG v = GetSetting(mcb, PdevSettings(pdev), sid, 0);
        // A zero ends the whole list, so with iCartridge1 at 0 the second setting is not read even
        // if it names a cartridge.
        if (v == 0)
            return;
        // INT32_MIN is left out because it has no positive counterpart, and -v below would
        // overflow.
        if (v > 0 || v == INT32_MIN)
            continue;  // installed soft-font files are sent by escape
        ULONG size = 0;
        const auto *c = static_cast<const BYTE *>(
            EngFindResource(mcb->hFontRes, static_cast<int>(-v), RT_FONT_CARTRIDGE, &size));
        if (c != nullptr)
            f(c, size);
    }
}

// The state handed through the container walk's void pointer. In the filling mode count is also
// the index of the next free row, so the rows stay contiguous when a font is passed over.
struct ContainerWalk {
    PDEV *pdev;
    ContainerRows how;
    DWORD count;
};

// Runs in one of two modes. Without a row array it only counts, and with one it loads each font
// and stores its row. FALSE is returned for a full array or a lack of memory; a font that merely
// cannot be used is passed over with TRUE.
BOOL ContainerFont(void *ctx, const BYTE *record, DWORD length) {
    auto *w = static_cast<ContainerWalk *>(ctx);
    const ContainerRows &how = w->how;
    if (how.rows == nullptr) {
        const BYTE *gs = nullptr;
        if (!how.checked || CheckFont(w->pdev, 0, record, length, &gs) != nullptr)
            ++w->count;
        return TRUE;
    }
    if (w->count >= how.limit)
        return FALSE;
    BOOL asFound = FALSE;
    const BYTE *gs = nullptr;
    const BYTE *rec = LoadDeviceFont(w->pdev, 0, record, length, &asFound, &gs);
    if (rec == nullptr)
        return GetLastError() != ERROR_NOT_ENOUGH_MEMORY;
    // A record in memory that does not outlive the call is copied.
    if (how.transient && rec == record) {
        // Only a record that LoadDeviceFont handed back unchanged needs this, as a rescaled or
        // realigned one is already a pool copy. The row still gets FONTROW_AS_FOUND, which
        // therefore tells that the contents are unchanged and not whose memory holds them.
        auto *copy = static_cast<BYTE *>(PoolAlloc(w->pdev->lpPool, RdU32(record + DFR_SIZE)));
        if (copy == nullptr)
            return FALSE;
        std::memcpy(copy, record, RdU32(record + DFR_SIZE));
        rec = copy;
    }
    how.rows[w->count++] = FONTLISTENTRY{rec, (asFound ? FONTROW_AS_FOUND : 0u) | how.flags, gs};
    // Downloads keep away from the ids of installed fonts.
    if ((how.flags & FONTROW_SOFT_FONT) != 0)
        ReserveSoftFontID(w->pdev, RdU16(rec + DFR_SOFT_FONT_ID));
    return TRUE;
}

}  // namespace

// Returns the record itself when it already fits the device, otherwise a copy from the PDEV's
// pool. With asFound TRUE the result is the caller's or the resource module's memory, so it must
// not be written to and lives only as long as that memory. The outputs are not fully set on
// failure, so test the result first.
const BYTE *LoadDeviceFont(PDEV *pdev, DWORD id, const BYTE *record, size_t bytes, BOOL *asFound,
                           const BYTE **glyphSet) {
    if (pdev == nullptr || asFound == nullptr || glyphSet == nullptr || (id == 0 && record == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BYTE *gs = nullptr;
    const BYTE *rec = CheckFont(pdev, id, record, bytes, &gs);
    if (rec == nullptr)
        return nullptr;
    *glyphSet = gs;
    const LONG design = RdU16(rec + DFR_DESIGN_RES);
    if (design == pdev->iXRes && FontRecordAligned(rec)) {
        *asFound = TRUE;
        return rec;
    }
    // Reached for a wrong resolution or for a badly aligned record. One that is only badly aligned
    // is copied without any rescaling.
    const DWORD size = RdU32(rec + DFR_SIZE);
    auto *copy = static_cast<BYTE *>(PoolAlloc(pdev->lpPool, size));
    if (copy == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memcpy(copy, rec, size);
    if (design != pdev->iXRes) {
        // A bitmap font has all its widths and metrics in device dots and is rescaled as a whole.
        // For any other font only the smallest size changes, for example 10 from 300 to 600
        // becomes (6000 + 299) / 300 = 20, and the copy keeps its design resolution.
        if ((RecordFlags(copy) & DFF_BITMAP) != 0) {
            RescaleBitmapFont(copy, gs, pdev->iXRes, pdev->iYRes);
        } else {
            IFIMETRICS *ifi = RecordIfi(copy);
            ifi->fwdLowestPPEm = RescaleF(ifi->fwdLowestPPEm, pdev->iYRes, design);
        }
    }
    *asFound = FALSE;
    return copy;
}

// Applies the same CheckFont that LoadDeviceFont uses, but allocates nothing, so it can size the
// row array before any font is copied.
DWORD CountDeviceFonts(PDEV *pdev, DWORD n) {
    DWORD count = 0;
    for (DWORD id = 1; id <= n; ++id) {
        const BYTE *gs = nullptr;
        if (CheckFont(pdev, id, nullptr, 0, &gs) != nullptr)
            ++count;
    }
    return count;
}

// The count is written even when the walk reports the container as unsound, so a caller that wants
// whole containers only must test the result before using the count.
BOOL ReadContainerRows(PDEV *pdev, const BYTE *container, size_t size, const ContainerRows &how, DWORD *count) {
    ContainerWalk w{pdev, how, 0};
    const BOOL sound = WalkFontContainer(container, size, ContainerFont, &w);
    *count = w.count;
    return sound;
}

DWORD CountContainerFonts(PDEV *pdev) {
    DWORD count = 0;
    ForEachCartridge(pdev, [&](const BYTE *c, ULONG size) {
        DWORD n = 0;
        if (ReadContainerRows(pdev, c, size, ContainerRows{nullptr, 0, 0, false, true}, &n))
            count += n;
    });
    return count;
}

// The first parameter is the number of rows already filled. nRowsBuilt must still hold the
// allocated capacity here, because the limit of each read is taken from it: with 50 rows, 46
// filled and 3 added by the first cartridge, the second starts at row 49 with room for 1.
DWORD AddContainerFonts(PDEV *pdev, DWORD first) {
    PDEV_FONTS &f = pdev->fonts;
    DWORD added = 0;
    ForEachCartridge(pdev, [&](const BYTE *c, ULONG size) {
        // Only a cartridge that is sound as a whole joins the list.
        DWORD n = 0;
        if (!ReadContainerRows(pdev, c, size, ContainerRows{nullptr, 0, 0, false, true}, &n))
            return;
        ReadContainerRows(pdev, c, size,
                          ContainerRows{f.lpRows + first + added, f.nRowsBuilt - first - added, 0, false, true}, &n);
        // By now n holds the rows really stored by the second read, not the count of the first.
        added += n;
    });
    return added;
}

// Counts the usable fonts, allocates the array once and then fills it. TRUE with a null lpRows is
// a normal result and means that there are no device fonts; FALSE is kept for running out of
// memory.
BOOL BuildFontList(PDEV *pdev) {
    PDEV_FONTS &f = pdev->fonts;
    f.lpRows = nullptr;
    f.nRowsBuilt = 0;
    f.nRowsAdded = 0;
    const _MCB *mcb = pdev->lpMCB;
    if (mcb->hFontRes == nullptr || !UseDeviceFonts(mcb, PdevSettings(pdev)))
        return TRUE;
    const DWORD n = GetFontInfo(mcb)->wDeviceFonts;
    const DWORD rows = CountDeviceFonts(pdev, n) + CountContainerFonts(pdev);
    if (rows == 0)
        return TRUE;
    f.lpRows = static_cast<FONTLISTENTRY *>(PoolAlloc(pdev->lpPool, rows * sizeof(FONTLISTENTRY)));
    if (f.lpRows == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // For the time of filling this is the capacity, which AddContainerFonts relies on. It drops to
    // the number of rows really filled at the end.
    f.nRowsBuilt = rows;
    DWORD filled = 0;
    for (DWORD id = 1; id <= n && filled < rows; ++id) {
        BOOL asFound = FALSE;
        const BYTE *gs = nullptr;
        if (const BYTE *rec = LoadDeviceFont(pdev, id, nullptr, 0, &asFound, &gs))
            f.lpRows[filled++] = FONTLISTENTRY{rec, asFound ? FONTROW_AS_FOUND : 0u, gs};
        else if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY)
            return FALSE;
    }
    filled += AddContainerFonts(pdev, filled);
    f.nRowsBuilt = filled;
    return TRUE;
}

// Face numbers start at 1, so face 1 is row 0, and 0 or a number past the list gives null.
const FONTLISTENTRY *FontRow(const PDEV *pdev, ULONG iFace) {
    if (iFace == 0 || iFace > FontRowCount(pdev) || pdev->fonts.lpRows == nullptr)
        return nullptr;
    return &pdev->fonts.lpRows[iFace - 1];
}

const FONTDIFF *GetSimulationFontDiff(const FONTOBJ *pfo, const BYTE *record) {
    if (pfo == nullptr || record == nullptr)
        return nullptr;
    return RecordFontDiff(record, pfo->flFontType);
}

// Changes digits in place, so the string keeps its length. With bold and italic both set,
// ESC(s1p0s0b4148T becomes ESC(s1p1s3b4148T. Only the single digit before the letter is replaced,
// and a string without ESC(s is left alone.
void PatchSimulatedSelection(char *s, bool bold, bool italic) {
    char *at = std::strstr(s, "\x1b(s");
    if (at == nullptr)
        return;
    // Starting just past the prefix makes p[-1] valid from the first step, where it is the
    // prefix's own s and so not a digit.
    for (char *p = at + 3; *p; ++p) {
        if (p[-1] < '0' || p[-1] > '9')
            continue;
        if (*p == 'B' || *p == 'b')
            p[-1] = bold ? '3' : '0';
        else if (*p == 'S' || *p == 's')
            p[-1] = italic ? '1' : '0';
    }
}

const FONTLISTENTRY *PrintedBoldRow(const PDEV *pdev, const FONTLISTENTRY *row, FLONG sims) {
    const char *own = row != nullptr ? RecordString(row->lpRecord, DFR_PCL_STRING) : nullptr;
    if ((sims & FO_SIM_BOLD) == 0 || own == nullptr || (RecordFlags(row->lpRecord) & DFF_DOUBLE_BYTE) != 0)
        return nullptr;
    // The face the printer takes for the bold selection: the one whose own
    // string it is, slanted as asked when the printer's list has that face
    // too, else upright (the slant keeps the widths).
    for (const bool italic : {(sims & FO_SIM_ITALIC) != 0, false}) {
        // The candidate string is built in a local buffer, because the row's own string belongs to
        // its record and must stay as it is.
        char want[512];
        std::strncpy(want, own, sizeof want - 1);
        want[sizeof want - 1] = 0;
        PatchSimulatedSelection(want, true, italic);
        for (DWORD i = 1; i <= FontRowCount(pdev); ++i) {
            const FONTLISTENTRY *r = FontRow(pdev, i);
            const char *s = r != nullptr && r != row ? RecordString(r->lpRecord, DFR_PCL_STRING) : nullptr;
            // Glyph sets are compared by address. Together with the equal bitmap and double-byte
            // flags this keeps the replacement to a face of the same kind that shares the row's
            // glyph set.
            if (s != nullptr && r->lpGlyphSet == row->lpGlyphSet && std::strcmp(s, want) == 0 &&
                (RecordFlags(r->lpRecord) & (DFF_BITMAP | DFF_DOUBLE_BYTE)) ==
                    (RecordFlags(row->lpRecord) & (DFF_BITMAP | DFF_DOUBLE_BYTE)))
                return r;
        }
    }
    return nullptr;
}

}  // namespace pcl
