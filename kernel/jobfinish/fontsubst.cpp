// Euro and Z-caron substitution: the printer-resident fonts that lack the
// Euro sign (and, for one face, the Z with caron), the TrueType fonts and
// codes those characters are drawn in instead, and the three queries the
// journal recorder and player ask about them.
#include "fontsubst.h"

#include <algorithm>
#include <cstring>

#include "jfbytes.h"
#include "jobfinish.h"
#include "settings_fields.h"

namespace {

constexpr SUBSTTTFONT kEuroMatch = {u"EuroMatch", -1, -1, 0, 50, 1};
constexpr SUBSTTTFONT kGaramond = {u"Garamond", -1, -1, 0, 34, 1};

constexpr WORD kEuro[] = {0x20AC};
// The Garmond groups pass this array both as source characters and as codes. Its length is written
// there as a literal 2, so a change in length must be made in both groups.
constexpr WORD kZCaron[] = {0x017D, 0x017E};

// The Euro sign's position in EuroMatch for each printer face and style.
constexpr WORD kEuroArial[] = {0x42};
constexpr WORD kEuroArialItalic[] = {0x47};
constexpr WORD kEuroGarmond[] = {0x58};
constexpr WORD kEuroGarmondItalic[] = {0x62};
constexpr WORD kEuroCourier[] = {0x76};
constexpr WORD kEuroCourierItalic[] = {0x78};
constexpr WORD kEuroTimes[] = {0x4C};
constexpr WORD kEuroTimesItalic[] = {0x51};

// Taking the code array by reference to exactly one element ties it to the count of 1 given here;
// a longer list would not compile.
constexpr SUBSTGROUP EuroIn(const WORD (&code)[1]) {
    return {kEuro, 1, &kEuroMatch, code, SUBST_GROUP_EURO};
}

constexpr SUBSTGROUP kArial[] = {EuroIn(kEuroArial)};
constexpr SUBSTGROUP kArialItalic[] = {EuroIn(kEuroArialItalic)};
// The printer's Garmond lacks the Z with caron too; Garamond has it at
// its own code points.
constexpr SUBSTGROUP kGarmond[] = {
    EuroIn(kEuroGarmond), {kZCaron, 2, &kGaramond, kZCaron, SUBST_GROUP_ZCARON}};
constexpr SUBSTGROUP kGarmondItalic[] = {
    EuroIn(kEuroGarmondItalic), {kZCaron, 2, &kGaramond, kZCaron, SUBST_GROUP_ZCARON}};
constexpr SUBSTGROUP kCourier[] = {EuroIn(kEuroCourier)};
constexpr SUBSTGROUP kCourierItalic[] = {EuroIn(kEuroCourierItalic)};
constexpr SUBSTGROUP kTimes[] = {EuroIn(kEuroTimes)};
constexpr SUBSTGROUP kTimesItalic[] = {EuroIn(kEuroTimesItalic)};

// The printer names its face "Garmond"; the TrueType face is "Garamond".
constexpr SUBSTMATCH kMatch[10] = {
    {u"Arial", -1, 0, 0},
    {u"Arial", -1, 1, 0},
    {u"Garmond", -1, 0, 0},
    {u"Garmond", -1, 1, 0},
    {u"Courier", 400, 0, 0},
    {u"Courier", 400, 1, 0},
    {u"Courier", 700, 0, 0},
    {u"Courier", 700, 1, 0},
    {u"Times New Roman", -1, 0, 0},
    {u"Times New Roman", -1, 1, 0},
};

// N comes from the array itself, so a row's group count cannot drift from its groups: kGarmond
// gives 2, kArial gives 1.
template <size_t N>
constexpr FONTSUBSTROW Row(const SUBSTMATCH &match, const SUBSTGROUP (&groups)[N]) {
    return {&match, static_cast<DWORD>(N), groups};
}

}  // namespace

// Row order matters, since the search stops at the first match. Regular and bold Courier have
// separate rows that share the same groups, so weight 600 matches neither and gets no
// substitution.
const FONTSUBSTROW FontSubstData0[10] = {
    Row(kMatch[0], kArial),   Row(kMatch[1], kArialItalic), Row(kMatch[2], kGarmond),
    Row(kMatch[3], kGarmondItalic), Row(kMatch[4], kCourier), Row(kMatch[5], kCourierItalic),
    Row(kMatch[6], kCourier), Row(kMatch[7], kCourierItalic), Row(kMatch[8], kTimes),
    Row(kMatch[9], kTimesItalic),
};

const FONTSUBSTTABLE ModelDrvFontSubstData[1] = {{FontSubstData0, 10}};

namespace kernel {
namespace {

using jfq::GetU32;
using jfq::PutU16;
using jfq::PutU32;
using jfq::Setting;
using jfq::Usable;

// The printer-sticky fEnableCharSubst.  The area's place is the `_MCB`'s;
// without one it is not known, and substitution is off.
bool CharSubstEnabled(const _MCB *mcb, LPCDEVMODE settings) {
    if (mcb == nullptr)
        return false;
    // The sum is taken in 64 bits so that a large iDevmodeSize cannot wrap round and pass the
    // bounds test below, which requires the whole LONG to lie inside the settings block.
    const uint64_t at = uint64_t{mcb->iDevmodeSize} + offsetof(PS_AREA, fEnableCharSubst);
    if (at + sizeof(LONG) > mcb->iCompleteDevmodeSize)
        return false;
    return Setting(settings, static_cast<size_t>(at)) != 0;
}

// Face names compare exactly, up to their end or the field's size.
bool SameFace(const void *block, const WCHAR *face) {
    // The bound keeps the scan inside the 32-character field when the caller's name has no
    // terminator.
    for (size_t i = 0; i < SUBST_FACE_CHARS; ++i) {
        WCHAR c;
        std::memcpy(&c, static_cast<const BYTE *>(block) + JFQ_SUBST_FACE_AT + 2 * i, sizeof c);
        if (c != face[i])
            return false;
        // Both names end here, because the characters were just found equal; whatever follows the
        // terminator in the block is ignored. "Garmond " with a trailing space has already failed
        // at index 7, space against zero.
        if (c == 0)
            return true;
    }
    return true;
}

// Sums characters over all groups of a row: 1 + 2 = 3 for Garmond, 1 for Courier.
DWORD RowChars(const FONTSUBSTROW &row) {
    DWORD n = 0;
    for (DWORD g = 0; g < row.cGroups; ++g)
        n += row.lpGroups[g].cChars;
    return n;
}

// The capacity the block states, once the block is known to hold it.
bool Capacity(LPCDEVMODE settings, const void *block, size_t size, DWORD *capacity) {
    // Only the bytes up to and including the capacity byte are checked here, 77 in all. Callers
    // must check again for the space that the capacity implies.
    if (!Usable(settings, block, size, JFQ_SUBST_CAPACITY_AT + 1))
        return false;
    *capacity = static_cast<const BYTE *>(block)[JFQ_SUBST_CAPACITY_AT];
    return true;
}

}  // namespace

const FONTSUBSTTABLE *FontSubstTable(LPCDEVMODE settings) {
    // Setting reads without a null check, so settings must be non-null; the queries establish that
    // through Usable before coming here.
    const LONG index = Setting(settings, offsetof(DM_AREA, iPrinterIndex));
    if (index < 0 || static_cast<size_t>(index) >= std::size(ModelDrvFontSubstData))
        return nullptr;
    const FONTSUBSTTABLE *table = &ModelDrvFontSubstData[index];
    return table->lpRows != nullptr && table->cRows > 0 ? table : nullptr;
}

const FONTSUBSTROW *MatchSubstLogFont(LPCDEVMODE settings, const void *block) {
    const FONTSUBSTTABLE *table = FontSubstTable(settings);
    if (table == nullptr)
        return nullptr;
    const LONG weight = static_cast<LONG>(GetU32(block, JFQ_SUBST_WEIGHT_AT));
    const LONG italic = static_cast<LONG>(GetU32(block, JFQ_SUBST_ITALIC_AT));
    const LONG charSet = static_cast<LONG>(GetU32(block, JFQ_SUBST_CHARSET_AT));
    for (DWORD r = 0; r < table->cRows; ++r) {
        const SUBSTMATCH &m = *table->lpRows[r].lpMatch;
        // The -1 wildcard counts only in the row, not in the block. Italic is compared as a
        // number, not as a flag, so a block with italic 2 matches neither the 0 nor the 1 rows of
        // Courier.
        if (SameFace(block, m.szFaceName) && (m.lWeight == -1 || m.lWeight == weight) &&
            (m.lItalic == -1 || m.lItalic == italic) && m.lCharSet == charSet)
            return &table->lpRows[r];
    }
    return nullptr;
}

LONG QueryMaxSubstChars(_MCB *mcb, LPCDEVMODE settings, void *block, size_t size) {
    // Must come first: both lookups below read through settings.
    if (!Usable(settings, block, size, sizeof(DWORD)))
        return 0;
    const FONTSUBSTTABLE *table = FontSubstTable(settings);
    if (!CharSubstEnabled(mcb, settings) || table == nullptr)
        return 0;
    // The largest row decides, so one buffer of this capacity suits every font in the table; the
    // Garmond rows make it 3.
    DWORD most = 0;
    for (DWORD r = 0; r < table->cRows; ++r)
        most = std::max(most, RowChars(table->lpRows[r]));
    if (most == 0)
        return 0;
    PutU32(block, 0, most);
    return 1;
}

LONG QuerySubstChars(_MCB *, LPCDEVMODE settings, void *block, size_t size) {
    DWORD capacity;
    // Capacity runs first and fills in the variable the second test uses. As it is a single byte,
    // the size needed is at most 78 + 2 * 255 = 588.
    if (!Capacity(settings, block, size, &capacity) ||
        !Usable(settings, block, size, JFQ_SUBST_CHARS_AT + 2 * capacity))
        return 0;
    const FONTSUBSTROW *row = MatchSubstLogFont(settings, block);
    if (row == nullptr)
        return 0;
    DWORD total = 0;
    for (DWORD g = 0; g < row->cGroups; ++g) {
        const SUBSTGROUP &group = row->lpGroups[g];
        // total keeps rising after the space runs out, so that the test after the loops can tell
        // that the answer did not fit.
        for (DWORD c = 0; c < group.cChars; ++c, ++total) {
            if (total < capacity)
                PutU16(block, JFQ_SUBST_CHARS_AT + 2 * total, group.lpChars[c]);
        }
    }
    // Characters that did fit stay written, but the count byte is left as it was. Garmond with
    // capacity 2 gets 0x20AC and 0x017D, then 0.
    if (total > capacity)
        return 0;
    static_cast<BYTE *>(block)[JFQ_SUBST_COUNT_AT] = static_cast<BYTE>(total);
    return 1;
}

LONG QueryFontCodeData(_MCB *, LPCDEVMODE settings, void *block, size_t size) {
    DWORD capacity;
    // Entries start at offset 77, right behind the capacity byte, where query 12 keeps its count;
    // this query therefore writes no count. Capacity 3 needs 77 + 3 * 82 = 323 bytes.
    if (!Capacity(settings, block, size, &capacity) ||
        !Usable(settings, block, size,
                JFQ_FONT_CODE_DATA_AT + uint64_t{JFQ_FONT_CODE_DATA_SIZE} * capacity))
        return 0;
    const FONTSUBSTROW *row = MatchSubstLogFont(settings, block);
    if (row == nullptr)
        return 0;
    DWORD total = 0;
    for (DWORD g = 0; g < row->cGroups; ++g) {
        const SUBSTGROUP &group = row->lpGroups[g];
        const SUBSTTTFONT &font = *group.lpFont;
        for (DWORD c = 0; c < group.cChars; ++c, ++total) {
            // Skips the write but still counts, for the comparison at the end.
            if (total >= capacity)
                continue;
            BYTE *e = static_cast<BYTE *>(block) + JFQ_FONT_CODE_DATA_AT +
                      size_t{JFQ_FONT_CODE_DATA_SIZE} * total;
            PutU16(e, FCD_SOURCE_AT, group.lpChars[c]);
            PutU16(e, FCD_CODE_AT, group.lpCodes[c]);
            // Copies the full 64-byte field, so the zeros after the name overwrite anything the
            // caller left there.
            std::memcpy(e + FCD_FACE_AT, font.szFaceName, sizeof font.szFaceName);
            // A weight or italic of -1 is stored as 0xFFFFFFFF.
            PutU32(e, FCD_WEIGHT_AT, static_cast<DWORD>(font.lWeight));
            PutU32(e, FCD_ITALIC_AT, static_cast<DWORD>(font.lItalic));
            PutU32(e, FCD_CHARSET_AT, static_cast<DWORD>(font.lCharSet));
            e[FCD_PITCH_AT] = font.bPitchAndFamily;
            e[FCD_TTONLY_AT] = font.bTrueTypeOnly;
        }
    }
    // The capacity must match exactly, unlike in query 12, where a larger one is accepted. Garmond
    // with capacity 4 gets its three entries, the fourth is left untouched, and the result is 0.
    return total == capacity ? 1 : 0;
}

}  // namespace kernel
