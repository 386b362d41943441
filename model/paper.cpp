// Paper mapping: codes, form names, sizes and UI indices of the model
// papers and the user-defined papers, the paper-source check, and the
// paper size and margins.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model_internal.h"

using namespace model;

namespace {

// More user papers than this are not looked at.
constexpr int kMaxUserPapers = 4096;
// Guards the walk of a paper-source map that lost its end.
constexpr int kMaxMapWords = 8192;
// A paper whose sides lie within 2 mm (20 tenths) of a DEVMODE's size is
// taken for it; farther away the custom paper is.
constexpr LONG kNearPaper = 20;

const WCHAR kUnknown[] = u"Unknown";

// One index space covers both kinds of paper: 0 to n-1 are rows of the model table, n to n+users-1
// are user papers. With n = 40, index 42 is user paper 2, so code taking an index subtracts n
// before asking for a user record.
struct Papers {
    const PAPERROW *rows;
    LONG n;       // model papers
    LONG custom;  // row of the custom paper, -1 without
    LONG users;   // user papers
    LONG units;   // model units per inch
};

// A null paper table gives n = 0, so the loops below never touch rows. Units fall back to 300 when
// the root holds none, which keeps the divisor in the conversions positive.
Papers PapersOf(_MCB *mcb, LPCDEVMODE block) {
    const MODELROOT *root = Root(mcb);
    Papers p{root->lpPapers, root->lpPapers != nullptr ? root->iNumPapers : 0, -1, 0,
             root->iPaperUnits > 0 ? root->iPaperUnits : 300};
    // The first row with code 256 becomes the custom paper; a later row with the same code would
    // count as an ordinary one.
    for (LONG r = 0; r < p.n; ++r)
        if (p.rows[r].iCode == PAPER_CUSTOM) {
            p.custom = r;
            break;
        }
    p.users = UserPaperCount(mcb, block);
    return p;
}

// Null when the environment or its user-paper table is absent. Each entry can be null as well, so
// callers test the function they are about to use.
const ModelUserPapers *UserOps() {
    const ModelEnv *env = ModelGetEnv();
    return env != nullptr ? env->UserPapers : nullptr;
}

// The 47 words of user paper j; false when there is none.
bool UserRecord(_MCB *mcb, LPCDEVMODE block, LONG j, LONG *words) {
    // The words are cleared before the call because some callers ignore the result; without a
    // record they then read zero for code, width and length instead of stack contents.
    const ModelUserPapers *ops = UserOps();
    for (int i = 0; i < 47; ++i)
        words[i] = 0;
    return ops != nullptr && ops->GetPaperMetrics != nullptr &&
           ops->GetPaperMetrics(mcb, block, j, words);
}

// Word 44 of the record is the paper code; a paper without a record reports code 0.
LONG UserCode(_MCB *mcb, LPCDEVMODE block, LONG j) {
    LONG w[47];
    return UserRecord(mcb, block, j, w) ? w[44] : 0;
}

// The buffer is zeroed and one character longer than the length passed on, so the name stays
// terminated even if all 32 characters are filled. A failed call or an empty name yields
// "Unknown", so callers always get text.
void UserName(_MCB *mcb, LPCDEVMODE block, LONG j, WCHAR *out32) {
    const ModelUserPapers *ops = UserOps();
    WCHAR name[33] = {};
    if (ops == nullptr || ops->GetPaperName == nullptr ||
        !ops->GetPaperName(mcb, block, j, name, 32) || name[0] == 0)
        WCopyN(out32, kUnknown, 32);
    else
        WCopyN(out32, name, 32);
}

// Only model rows carry a dependency program; user papers are accepted by index or code alone.
bool ModelPaperHolds(_MCB *mcb, LPCDEVMODE block, const Papers &p, LONG r, int direction) {
    return Holds(mcb, p.rows[r].lpDependency, block, direction);
}

// DEVMODE fields are 16 bits wide, so larger values saturate instead of wrapping: 40000 becomes
// 32767, not a negative length.
SHORT ToShort(int64_t v) {
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return static_cast<SHORT>(v);
}

// The flag is only ever set, never cleared, so one flag can gather the outcome of several calls;
// the caller must start it at false.
int64_t Clamp64(int64_t v, int64_t lo, int64_t hi, bool *clamped) {
    if (v < lo) {
        *clamped = true;
        return lo;
    }
    if (v > hi) {
        *clamped = true;
        return hi;
    }
    return v;
}

// An inch is 254 tenths of a millimetre, and half the divisor is added to round. With 300 units
// per inch, 2550 units give (647700 + 150) / 300 = 2159, that is 215.9 mm. The value of u must not
// be zero.
int64_t UnitsToDm(int64_t v, int64_t u) { return (v * 254 + u / 2) / u; }
// The inverse with the same rounding: 2159 tenths at 300 units per inch give (647700 + 127) / 254
// = 2550, so this size survives the round trip.
int64_t DmToUnits(int64_t d, int64_t u) { return (d * u + 127) / 254; }
// Table metrics are fixed at 1/300 inch, so the model's own units per inch play no part here.
int64_t MetricToDm(int64_t v) { return (v * 254 + 150) / 300; }

// The portrait size of model paper r in 0.1 mm.
void ModelPaperDm(const Papers &p, LONG r, int64_t *w, int64_t *l) {
    // A row without portrait metrics counts as 0 by 0, which places it far from any real size in
    // the nearest-paper search.
    const PAPERMETRICS *m = p.rows[r].lpPortrait;
    *w = m != nullptr ? MetricToDm(m->iWidth) : 0;
    *l = m != nullptr ? MetricToDm(m->iLength) : 0;
}

void SetFormName(DM_AREA *b, const WCHAR *name) { WCopyN(b->dm.dmFormName, name, CCHFORMNAME); }

// If the name cannot be loaded, the buffer comes back empty and the form name is cleared too, so
// no name of an earlier paper is left behind.
void SetModelForm(_MCB *mcb, DM_AREA *b, LONG r) {
    WCHAR name[32];
    ModelGetPaperName(mcb, r, name);
    SetFormName(b, name);
}

// The DEVMODE's paper width and length from model paper r.
void SetModelSizeDm(DM_AREA *b, const Papers &p, LONG r) {
    // The portrait sides are stored whatever the orientation; landscape is not applied to the
    // DEVMODE size here.
    int64_t w, l;
    ModelPaperDm(p, r, &w, &l);
    b->dm.dmPaperWidth = ToShort(w);
    b->dm.dmPaperLength = ToShort(l);
}

// The DEVMODE's form name, paper code and size from user paper j.
void SetUserPaperDm(_MCB *mcb, LPCDEVMODE block, DM_AREA *b, const Papers &p, LONG j) {
    // Words 32 and 33 are width and length in model units, hence the conversion with p.units,
    // while word 44 is copied as the code.
    LONG w[47];
    UserRecord(mcb, block, j, w);
    WCHAR name[32];
    UserName(mcb, block, j, name);
    SetFormName(b, name);
    b->dm.dmPaperSize = ToShort(w[44]);
    b->dm.dmPaperWidth = ToShort(UnitsToDm(w[32], p.units));
    b->dm.dmPaperLength = ToShort(UnitsToDm(w[33], p.units));
}

// The source's form name, bounded and terminated.
void SourceFormName(const PaperSource &src, WCHAR *out32) {
    // A DEVMODE may fill the whole form name field without a terminator, so the name is copied out
    // before it is compared.
    WCopyN(out32, src.dm->dmFormName, CCHFORMNAME);
}

// A row whose dependency fails does not end the search, so when two rows share a code the first
// one that is allowed wins.
LONG FindModelByCode(_MCB *mcb, LPCDEVMODE block, const Papers &p, LONG code) {
    for (LONG r = 0; r < p.n; ++r)
        if (p.rows[r].iCode == code && ModelPaperHolds(mcb, block, p, r, MAP_DM_TO_UI))
            return r;
    return -1;
}

// The result is already in the combined index space, ready for iPaperSize; subtract p.n to get
// back the user paper number.
LONG FindUserByCode(_MCB *mcb, LPCDEVMODE block, const Papers &p, LONG code) {
    for (LONG j = 0; j < p.users; ++j)
        if (UserCode(mcb, block, j) == code)
            return p.n + j;
    return -1;
}

// An empty form name never matches, and rows whose name cannot be loaded are passed over, so two
// missing names are not taken for equal. Model papers win over user papers of the same name, and
// dependencies are not consulted here.
LONG FindByName(_MCB *mcb, LPCDEVMODE block, const Papers &p, const WCHAR *form) {
    if (form[0] == 0)
        return -1;
    WCHAR name[32];
    for (LONG r = 0; r < p.n; ++r) {
        ModelGetPaperName(mcb, r, name);
        if (name[0] != 0 && WEqualN(name, form, 32))
            return r;
    }
    for (LONG j = 0; j < p.users; ++j) {
        UserName(mcb, block, j, name);
        if (WEqualN(name, form, 32))
            return p.n + j;
    }
    return -1;
}

// The paper nearest to a size in 0.1 mm (the larger of the two side
// differences), model papers before user papers; the custom paper when
// nothing lies within 2 mm and the model has one.
LONG FindBySize(_MCB *mcb, LPCDEVMODE block, const Papers &p, int64_t w, int64_t l) {
    LONG best = -1;
    int64_t bestDist = 0;
    auto consider = [&](LONG index, int64_t pw, int64_t pl) {
        // The worse side decides: asking for 2100 x 2970 against a paper of 2159 x 2794 gives
        // max(176, 59) = 176.
        const int64_t d = std::max(std::llabs(l - pl), std::llabs(w - pw));
        // The strict comparison keeps the earlier paper on a tie, which is what puts model papers
        // ahead of user papers. The distance means nothing until best is set.
        if (best < 0 || d < bestDist) {
            best = index;
            bestDist = d;
        }
    };
    for (LONG r = 0; r < p.n; ++r) {
        // The custom paper's table size is only a nominal one; it must not compete as a near match
        // and serves as the fallback below.
        if (r == p.custom)
            continue;
        int64_t pw, pl;
        ModelPaperDm(p, r, &pw, &pl);
        consider(r, pw, pl);
    }
    LONG words[47];
    // A user paper without a record is skipped, as its zeroed size would otherwise take part in
    // the search.
    for (LONG j = 0; j < p.users; ++j)
        if (UserRecord(mcb, block, j, words))
            consider(p.n + j, UnitsToDm(words[32], p.units), UnitsToDm(words[33], p.units));
    // A distance of 20 still takes the listed paper and 21 goes to the custom one. On a model
    // without custom paper the nearest paper is returned however far away it is, and -1 only if
    // there is no candidate at all.
    if (p.custom >= 0 && (best < 0 || bestDist > kNearPaper))
        return p.custom;
    return best;
}

// The model limits of the custom paper in 0.1 mm.
struct Limits {
    int64_t minW, maxW, minL, maxL;
};
// The root keeps these limits in model units; they are converted so that they can be compared with
// DEVMODE sizes.
Limits DmLimits(const _MCB *mcb, const Papers &p) {
    const MODELROOT *root = Root(mcb);
    return {UnitsToDm(root->iMinPaperWidth, p.units), UnitsToDm(root->iMaxPaperWidth, p.units),
            UnitsToDm(root->iMinPaperLength, p.units), UnitsToDm(root->iMaxPaperLength, p.units)};
}

// The map is a run of groups, each a source followed by its papers. In {1, 9, 11, 0x4000, 2,
// 0xFFFF, 0x8000} source 1 takes papers 9 and 11 and source 2 takes any paper. A source that is
// not listed, or a null map, takes nothing.
bool TrayTakes(const int32_t *map, LONG bin, LONG paper) {
    if (map == nullptr)
        return false;
    int i = 0;
    while (i < kMaxMapWords && map[i] != BPM_END) {
        const int32_t source = map[i++];
        bool listed = false;
        for (; i < kMaxMapWords && map[i] != BPM_GROUP_END && map[i] != BPM_END; ++i)
            if (map[i] == paper || map[i] == BPM_ANY_PAPER)
                listed = true;
        // The first group of a source settles the answer; a second group for the same source would
        // not be read.
        if (source == bin)
            return listed;
        // Only the group marker is stepped over. The end marker must stay under the index so that
        // the outer loop sees it and stops.
        if (i < kMaxMapWords && map[i] == BPM_GROUP_END)
            ++i;
    }
    return false;
}

}  // namespace

int model::UserPaperCount(_MCB *mcb, LPCDEVMODE block) {
    const ModelUserPapers *ops = UserOps();
    if (ops == nullptr || ops->GetPaperCount == nullptr)
        return 0;
    const int n = ops->GetPaperCount(mcb, block);
    // A negative count is treated as none, and the cap bounds every loop over user papers as well
    // as the combined index range.
    return n < 0 ? 0 : (n > kMaxUserPapers ? kMaxUserPapers : n);
}

// Computes a * b / c rounded to nearest. The result -1 also stands for a zero divisor or a
// quotient outside 32 bits, so a caller cannot tell these from a true -1.
LONG model::MulDiv64(int64_t a, int64_t b, int64_t c) {
    if (c == 0)
        return -1;
    int64_t num = a * b;
    if (c < 0) {
        num = -num;
        c = -c;
    }
    // Halves round away from zero on both sides: 5 / 2 gives 3 and -5 / 2 gives -3. The sign is
    // taken out first because integer division truncates towards zero.
    const int64_t q = num >= 0 ? (num + c / 2) / c : -((-num + c / 2) / c);
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return static_cast<LONG>(q);
}

LONG PaperMetricToDm(LONG v) { return static_cast<LONG>(MetricToDm(v)); }
// Unlike the internal conversion, this one accepts units of zero or less and answers 0 instead of
// dividing.
LONG PaperUnitsToDm(LONG v, LONG u) { return u > 0 ? static_cast<LONG>(UnitsToDm(v, u)) : 0; }
LONG PaperDmToUnits(LONG d, LONG u) { return static_cast<LONG>(DmToUnits(d, u)); }

// Writes the custom sides as millimetre text with one decimal: a width of 2550 at 300 units per
// inch becomes 2159 tenths and then "215.9".
void ModelNameCustomPaperSize(_MCB *mcb, LPCDEVMODE block) {
    DM_AREA *b = DMA(block);
    const MODELROOT *root = Root(mcb);
    const int64_t units = root->iPaperUnits > 0 ? root->iPaperUnits : 300;
    auto name = [&](LONG *field, size_t bytes, LONG side) {
        // A negative side is shown as 0.0; it would otherwise put a minus sign into both the whole
        // and the decimal part.
        const int64_t tenths = std::max<int64_t>(UnitsToDm(side, units), 0);
        char text[32];
        std::snprintf(text, sizeof text, "%lld.%lld", static_cast<long long>(tenths / 10),
                      static_cast<long long>(tenths % 10));
        // The fields are declared as LONGs but hold bytes of text. Clearing them first and copying
        // at most bytes - 1 keeps the text terminated and leaves no tail of a longer earlier
        // value.
        std::memset(field, 0, bytes);
        std::memcpy(field, text, std::min(std::strlen(text), bytes - 1));
    };
    name(b->szCustomPaperWidth, sizeof b->szCustomPaperWidth, b->iPaperWidth);
    name(b->szCustomPaperHeight, sizeof b->szCustomPaperHeight, b->iPaperHeight);
}

LONG ModelGetMaxPaperWidth(const _MCB *mcb) { return Root(mcb)->iMaxPaperWidth; }
LONG ModelGetMaxPaperLength(const _MCB *mcb) { return Root(mcb)->iMaxPaperLength; }
LONG ModelGetMinPaperWidth(const _MCB *mcb) { return Root(mcb)->iMinPaperWidth; }
LONG ModelGetMinPaperLength(const _MCB *mcb) { return Root(mcb)->iMinPaperLength; }

// The buffer must hold 32 characters. It is emptied before any check, so on FALSE the caller still
// has a valid empty string.
BOOL ModelGetPaperName(_MCB *mcb, LONG row, WCHAR *buffer32) {
    buffer32[0] = 0;
    const MODELROOT *root = Root(mcb);
    if (root->lpPapers == nullptr || row < 0 || row >= root->iNumPapers)
        return FALSE;
    const ModelEnv *env = ModelGetEnv();
    if (env == nullptr || env->LoadString == nullptr || mcb->hLangRes == nullptr)
        return FALSE;
    const int got = env->LoadString(mcb->hLangRes, static_cast<UINT>(root->lpPapers[row].iStringId),
                                    buffer32, 32);
    // Terminates the text even if the loader filled the whole buffer.
    buffer32[31] = 0;
    if (got <= 0)
        buffer32[0] = 0;
    return got > 0;
}

// ---------------------------------------------------------------------------

LONG MapPaperValue(_MCB *mcb, LPCDEVMODE block, LONG key, int direction, LONG def, BOOL *invalid) {
    // Key and default are both read in the input space of the direction: an index for the UI_TO
    // directions, a paper code otherwise. Each goes through the same conversion, so a default that
    // this printer does not offer is refused as well.
    const Papers p = PapersOf(mcb, block);
    auto convert = [&](LONG v, LONG *out) -> bool {
        switch (direction) {
        case MAP_UI_TO_DM:
            if (v >= 0 && v < p.n && ModelPaperHolds(mcb, block, p, v, direction)) {
                *out = p.rows[v].iCode;
                return true;
            }
            // User papers have no dependency to test; being inside the index range is enough.
            if (v >= p.n && v < p.n + p.users) {
                *out = UserCode(mcb, block, v - p.n);
                return true;
            }
            return false;
        case MAP_UI_TO_UI:
            if ((v >= 0 && v < p.n && ModelPaperHolds(mcb, block, p, v, direction)) ||
                (v >= p.n && v < p.n + p.users)) {
                *out = v;
                return true;
            }
            return false;
        // Both DM directions first need a paper that carries the code, a permitted model row or
        // else a user paper. They differ only in the answer: its index for MAP_DM_TO_UI, the
        // unchanged code for MAP_DM_TO_DM.
        default: {
            LONG r = -1;
            for (LONG i = 0; i < p.n && r < 0; ++i)
                if (p.rows[i].iCode == v && ModelPaperHolds(mcb, block, p, i, direction))
                    r = i;
            if (r < 0)
                r = FindUserByCode(mcb, block, p, v);
            if (r < 0)
                return false;
            *out = direction == MAP_DM_TO_UI ? r : v;
            return true;
        }
        }
    };
    // Marked invalid up front and cleared only once the key itself converts, so a result that
    // comes from the default still reports 1.
    if (invalid != nullptr)
        *invalid = 1;
    // If the default does not convert either, the result is 0.
    LONG d = 0;
    if (!convert(def, &d))
        d = 0;
    LONG out = 0;
    if (!convert(key, &out))
        return d;
    if (invalid != nullptr)
        *invalid = 0;
    return out;
}

static BOOL UicbToDm(_MCB *mcb, LPCDEVMODE block, const DM_AREA *s) {
    DM_AREA *b = DMA(block);
    const Papers p = PapersOf(mcb, block);
    b->dm.dmFields |= DM_PAPERSIZE | DM_FORMNAME;
    const LONG i = s->iPaperSize;
    bool clampedW = false, clampedL = false;
    if (i >= 0 && i < p.n) {
        SetModelForm(mcb, b, i);
        b->dm.dmPaperSize = ToShort(p.rows[i].iCode);
        // Ordinary papers take their size from the table. The custom paper has no fixed size, so
        // the private width and height are converted, brought into the model limits and flagged as
        // present in dmFields.
        if (i != p.custom) {
            SetModelSizeDm(b, p, i);
        } else {
            const Limits lim = DmLimits(mcb, p);
            b->dm.dmPaperWidth =
                ToShort(Clamp64(UnitsToDm(s->iPaperWidth, p.units), lim.minW, lim.maxW, &clampedW));
            b->dm.dmPaperLength = ToShort(
                Clamp64(UnitsToDm(s->iPaperHeight, p.units), lim.minL, lim.maxL, &clampedL));
            b->dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
        }
    } else if (i >= p.n && i < p.n + p.users) {
        SetUserPaperDm(mcb, block, b, p, i - p.n);
    }
    return clampedW;
}

BOOL PaperSizeUicbToDm(_MCB *mcb, LPCDEVMODE block, LPCDEVMODE source) {
    return UicbToDm(mcb, block, DMA(source));
}

static BOOL DmToUicb(_MCB *mcb, LPCDEVMODE block, const PaperSource &src) {
    DM_AREA *b = DMA(block);
    const Papers p = PapersOf(mcb, block);
    LONG hit = -1;
    // The form name is tried first, then the paper code, then the size, and the first hit decides.
    // PaperDmToDm tries the code before the name, so a DEVMODE whose name and code disagree can
    // resolve differently in the two.
    if (src.fields & DM_FORMNAME) {
        WCHAR form[32];
        SourceFormName(src, form);
        hit = FindByName(mcb, block, p, form);
    }
    if (hit < 0 && (src.fields & DM_PAPERSIZE)) {
        hit = FindModelByCode(mcb, block, p, src.dm->dmPaperSize);
        if (hit < 0)
            hit = FindUserByCode(mcb, block, p, b->dm.dmPaperSize);
    }
    // A size counts only when both sides are flagged; one side alone cannot identify a paper.
    const bool bySize = (src.fields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) ==
                        (DM_PAPERLENGTH | DM_PAPERWIDTH);
    if (hit < 0 && bySize)
        hit = FindBySize(mcb, block, p, src.dm->dmPaperWidth, src.dm->dmPaperLength);

    // The custom paper keeps the requested size, converted to model units and limited there. The
    // result tells the caller whether either side had to be changed.
    if (hit >= 0 && hit == p.custom && bySize) {
        const MODELROOT *root = Root(mcb);
        bool clampedW = false, clampedL = false;
        b->iPaperWidth = static_cast<LONG>(Clamp64(DmToUnits(src.dm->dmPaperWidth, p.units),
                                                   root->iMinPaperWidth, root->iMaxPaperWidth,
                                                   &clampedW));
        b->iPaperHeight = static_cast<LONG>(Clamp64(DmToUnits(src.dm->dmPaperLength, p.units),
                                                    root->iMinPaperLength, root->iMaxPaperLength,
                                                    &clampedL));
        b->iPaperSize = p.custom;
        return clampedW || clampedL;
    }
    // The paper is now fixed by its index, so the size flags are dropped. When nothing matched,
    // the source's private index stays in force.
    b->dm.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
    b->iPaperSize = hit >= 0 ? hit : src.priv->iPaperSize;
    return FALSE;
}

BOOL PaperSizeDmToUicb(_MCB *mcb, LPCDEVMODE block, LPCDEVMODE source) {
    return DmToUicb(mcb, block, WholeSource(source));
}

void model::PaperDmToDm(_MCB *mcb, LPCDEVMODE block, const PaperSource &src) {
    DM_AREA *b = DMA(block);
    const Papers p = PapersOf(mcb, block);
    const bool bySize = (src.fields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) ==
                        (DM_PAPERLENGTH | DM_PAPERWIDTH);
    LONG hit = -1;
    // The code is tried before the form name here; the name matters only if the code is not
    // flagged or finds no paper.
    if (src.fields & DM_PAPERSIZE) {
        hit = FindModelByCode(mcb, block, p, src.dm->dmPaperSize);
        if (hit < 0)
            hit = FindUserByCode(mcb, block, p, src.dm->dmPaperSize);
    }
    if (hit < 0 && (src.fields & DM_FORMNAME)) {
        WCHAR form[32];
        SourceFormName(src, form);
        hit = FindByName(mcb, block, p, form);
    }
    // By size alone: the same rule as the UI's (nearest within 2 mm, else
    // the custom paper with the DEVMODE's own size).
    if (hit < 0 && bySize)
        hit = FindBySize(mcb, block, p, src.dm->dmPaperWidth, src.dm->dmPaperLength);

    // Without a match the source's private index is used, and an index outside the combined range
    // falls back to the first paper, so the code below always has an index to write.
    LONG i = hit >= 0 ? hit : src.priv->iPaperSize;
    if (i < 0 || i >= p.n + p.users)
        i = 0;
    b->dm.dmFields |= DM_PAPERSIZE | DM_FORMNAME;
    if (i < p.n) {
        SetModelForm(mcb, b, i);
        b->dm.dmPaperSize = ToShort(p.rows[i].iCode);
        if (i == p.custom) {
            const Limits lim = DmLimits(mcb, p);
            bool c = false;
            int64_t w, l;
            // The DEVMODE size is already in tenths of a millimetre; the private size is in model
            // units and must be converted before it meets the limits.
            if (bySize) {
                w = src.dm->dmPaperWidth;
                l = src.dm->dmPaperLength;
            } else {
                w = UnitsToDm(src.priv->iPaperWidth, p.units);
                l = UnitsToDm(src.priv->iPaperHeight, p.units);
            }
            // A size the printer cannot take is brought into its limits.
            b->dm.dmPaperWidth = ToShort(Clamp64(w, lim.minW, lim.maxW, &c));
            b->dm.dmPaperLength = ToShort(Clamp64(l, lim.minL, lim.maxL, &c));
            b->dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
        } else {
            SetModelSizeDm(b, p, i);
        }
    } else {
        SetUserPaperDm(mcb, block, b, p, i - p.n);
    }
}

void PaperSizeDmToDm(_MCB *mcb, LPCDEVMODE block, LPCDEVMODE source) {
    PaperDmToDm(mcb, block, WholeSource(source));
}

// A plain copy without checks. Index and sides move together because the sides give the size when
// the index names the custom paper.
void PaperSizeUicbToUicb(_MCB *, LPCDEVMODE block, LPCDEVMODE source) {
    DM_AREA *b = DMA(block);
    const DM_AREA *s = DMA(source);
    b->iPaperSize = s->iPaperSize;
    b->iPaperWidth = s->iPaperWidth;
    b->iPaperHeight = s->iPaperHeight;
}

void PaperSizeSetDm(_MCB *mcb, LPCDEVMODE block, LONG code) {
    DM_AREA *b = DMA(block);
    const Papers p = PapersOf(mcb, block);
    // Dependencies are not tested, so the code is set even if the current settings would rule the
    // paper out. A code that belongs to neither a model nor a user paper leaves the block
    // unchanged.
    for (LONG r = 0; r < p.n; ++r) {
        if (p.rows[r].iCode != code)
            continue;
        b->dm.dmPaperSize = ToShort(code);
        SetModelForm(mcb, b, r);
        // The custom paper starts from its table size and flags it; for other papers the code
        // alone tells the size, so stale size flags are removed.
        if (r == p.custom) {
            SetModelSizeDm(b, p, r);
            b->dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
        } else {
            b->dm.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
        }
        return;
    }
    const LONG u = FindUserByCode(mcb, block, p, code);
    if (u >= 0) {
        b->dm.dmPaperSize = ToShort(code);
        b->dm.dmFields |= DM_PAPERSIZE | DM_FORMNAME;
        WCHAR name[32];
        UserName(mcb, block, u - p.n, name);
        SetFormName(b, name);
    }
}

void PaperSizeSetUicb(_MCB *mcb, LPCDEVMODE block, LONG code) {
    DM_AREA *b = DMA(block);
    const Papers p = PapersOf(mcb, block);
    for (LONG r = 0; r < p.n; ++r) {
        if (p.rows[r].iCode != code)
            continue;
        b->iPaperSize = r;
        const PAPERMETRICS *m = p.rows[r].lpPortrait;
        // The custom paper keeps the width and height already in the block, since its size belongs
        // to the user and not to the table.
        if (r != p.custom && m != nullptr) {
            b->iPaperWidth = static_cast<LONG>(static_cast<int64_t>(m->iWidth) * 300 / p.units);
            b->iPaperHeight = static_cast<LONG>(static_cast<int64_t>(m->iLength) * 300 / p.units);
        }
        return;
    }
    const LONG u = FindUserByCode(mcb, block, p, code);
    if (u >= 0) {
        LONG w[47];
        UserRecord(mcb, block, u - p.n, w);
        b->iPaperSize = u;
        // The record's sides are in model units, as the private fields are, so they are copied
        // without conversion.
        b->iPaperWidth = w[32];
        b->iPaperHeight = w[33];
    }
}

LONG model::GetPaperSize(_MCB *mcb, LPCDEVMODE block, const PaperSource &src, int direction,
                         SHORT *sourceBin, LONG defaultCode, BOOL *invalid) {
    // Works in two steps: the direction's converter fills the block, then MapPaperValue checks
    // what was written. Every case leaves a paper code in result, also for the UI directions,
    // because the repair and the source check below work on codes.
    DM_AREA *b = DMA(block);
    BOOL inv = 1;
    LONG result;
    switch (direction) {
    case MAP_UI_TO_DM:
        UicbToDm(mcb, block, src.priv);
        result = MapPaperValue(mcb, block, b->dm.dmPaperSize, MAP_DM_TO_DM, defaultCode, &inv);
        break;
    case MAP_DM_TO_UI:
        DmToUicb(mcb, block, src);
        // The index just written is mapped back to its code; this fails when the row's dependency
        // does not hold, and then the default code is the result.
        result = MapPaperValue(mcb, block, b->iPaperSize, MAP_UI_TO_DM, defaultCode, &inv);
        break;
    case MAP_UI_TO_UI:
        b->iPaperSize = src.priv->iPaperSize;
        b->iPaperWidth = src.priv->iPaperWidth;
        b->iPaperHeight = src.priv->iPaperHeight;
        result = MapPaperValue(mcb, block, b->iPaperSize, MAP_UI_TO_DM, defaultCode, &inv);
        break;
    default:
        PaperDmToDm(mcb, block, src);
        result = MapPaperValue(mcb, block, b->dm.dmPaperSize, MAP_DM_TO_DM, defaultCode, &inv);
        break;
    }
    // The paper was refused, so the substitute code is written to the half of the block that this
    // direction fills: the private fields for UI results, the DEVMODE fields for the others.
    if (inv) {
        if (direction == MAP_DM_TO_UI || direction == MAP_UI_TO_UI)
            PaperSizeSetUicb(mcb, block, result);
        else
            PaperSizeSetDm(mcb, block, result);
    }

    // Can the selected source take the paper?
    if (sourceBin != nullptr) {
        const ModelUserPapers *ops = UserOps();
        LONG paper = result;
        // The client can translate the code into another one for the lookup in the source map.
        // Only the local copy changes; the paper stored in the block stays as it is.
        if (ops != nullptr && ops->GetEquivalentPaperType != nullptr &&
            UserPaperCount(mcb, block) > 0)
            paper = ops->GetEquivalentPaperType(mcb, block, result);
        if (TrayTakes(Root(mcb)->lpBinPaperMap, *sourceBin, paper))
            inv = 0;
        else
            *sourceBin = static_cast<SHORT>(NO_TRAY);
    }
    if (invalid != nullptr)
        *invalid = inv;

    // This call comes after the last use of user papers in this function; a new query for them
    // belongs above it.
    const ModelEnv *env = ModelGetEnv();
    if (env != nullptr && env->UserPapers != nullptr && env->UserPapers->FreeStorage != nullptr)
        env->UserPapers->FreeStorage();
    // Read from the block and not from result, which is a code: the UI directions must return an
    // index.
    return direction == MAP_DM_TO_UI || direction == MAP_UI_TO_UI ? b->iPaperSize
                                                                   : b->dm.dmPaperSize;
}

LONG ModelGetPaperSize(_MCB *mcb, LPCDEVMODE block, LPCDEVMODE source, int direction,
                       SHORT *sourceBin, LONG defaultCode, BOOL *invalid) {
    return GetPaperSize(mcb, block, WholeSource(source), direction, sourceBin, defaultCode,
                        invalid);
}

// The metrics come from the model row of the block's index, else from the callback, else from the
// first model row. Either output pointer may be null.
void GetPaperSizeAndMargins(_MCB *mcb, LPCDEVMODE block, SIZEL *size, POINTL *margins) {
    const DM_AREA *b = DMA(block);
    const MODELROOT *root = Root(mcb);
    const LONG n = root->lpPapers != nullptr ? root->iNumPapers : 0;
    const bool landscape = b->iOrientation != 0;
    PAPERMETRICS asked{};
    const PAPERMETRICS *m = nullptr;
    LONG code = 0;
    if (b->iPaperSize >= 0 && b->iPaperSize < n) {
        const PAPERROW &row = root->lpPapers[b->iPaperSize];
        m = landscape ? row.lpLandscape : row.lpPortrait;
        code = row.iCode;
    } else if (mcb->ModelGenericCallBack != nullptr &&
               mcb->ModelGenericCallBack(mcb, nullptr, block, b->iPaperSize, 6, &asked) != 0) {
        m = &asked;
    }
    // Also reached when the selected row has no metrics for this orientation. The code is replaced
    // together with the metrics so that both describe the same row.
    if (m == nullptr && n > 0) {
        const PAPERROW &row = root->lpPapers[0];
        m = landscape ? row.lpLandscape : row.lpPortrait;
        code = row.iCode;
    }
    SIZEL s{0, 0};
    POINTL o{0, 0};
    // With no metrics from any source, size and margins stay zero.
    if (m != nullptr) {
        s = {m->iWidth, m->iLength};
        o = {m->iLeft, m->iTop};
    }
    // The custom sides are stored in portrait order, so landscape swaps them: 2000 x 3000 becomes
    // 3000 x 2000. The margins still come from the table row.
    if (code == PAPER_CUSTOM)
        s = landscape ? SIZEL{b->iPaperHeight, b->iPaperWidth}
                      : SIZEL{b->iPaperWidth, b->iPaperHeight};
    if (size != nullptr)
        *size = s;
    if (margins != nullptr)
        *margins = o;
}
