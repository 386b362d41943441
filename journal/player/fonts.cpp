// Fonts of the journal: each font record becomes a logical font,
// realised on the printer DC for the page's turn; a TrueType font the
// recorder carried along is loaded from the journal into this process's
// memory when no installed face fits (never written to a file).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "playback.h"
#include "player.h"
#include "records.h"

using namespace journal;

namespace {


// TrueType files larger than this are not fonts a document carries.
constexpr uint32_t kMaxFontFile = 64u << 20;

// jfCreateFont tries these in order. The last 0 is an entry like the others and not an end mark,
// since the loop runs over the whole array.
const BYTE kAltCharSets[] = {238, 161, 186, 204, 162, 177, 178, 222, 136, 128, 129, 130, 134, 0};

// Sizes and angles from a damaged record stay numbers a font can have.
constexpr double kMaxFontUnits = 1e6;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The first test is written as a negation
// so that it also catches NaN, which becomes 0; anything beyond a million either way is held at
// that limit before the cast could overflow.
LONG round_half_away(double v) {
    if (!(v > -kMaxFontUnits)) return v != v ? 0 : static_cast<LONG>(-kMaxFontUnits);
    if (!(v < kMaxFontUnits)) return static_cast<LONG>(kMaxFontUnits);
    return static_cast<LONG>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// Brings an angle into 0 to 3599: -900 becomes 2700 and 4500 becomes 900.
int normalise(int tenths) {
    tenths %= 3600;
    return tenths < 0 ? tenths + 3600 : tenths;
}

// The comparison is exact, upper and lower case included, and ends at the terminator. Names that
// fill all the characters without one are equal too.
bool same_face(const WCHAR *a, const WCHAR *b) {
    for (size_t i = 0; i < LF_FACESIZE; ++i) {
        if (a[i] != b[i]) return false;
        if (!a[i]) return true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Installed faces.

struct FitSearch {
    // The request and the answer travel to fit_proc through its LPARAM; textCaps tells it which
    // styles the device can add to a plain face.
    const LOGFONTW *want;
    int textCaps;
    bool found;
};

// Returning 1 moves on to the next face and 0 ends the enumeration, so the first face that passes
// all the tests settles the search.
int fit_proc(const LOGFONTW *lf, const TEXTMETRICW *, DWORD type, LPARAM param) {
    auto *s = reinterpret_cast<FitSearch *>(param);
    const LOGFONTW &w = *s->want;
    if (!(type & TRUETYPE_FONTTYPE)) return 1;
    if (lf->lfPitchAndFamily != w.lfPitchAndFamily) {
        // A pitch or family of zero in the request accepts any, as do the default character set
        // and a weight of 0 below.
        if ((w.lfPitchAndFamily & 3) && (lf->lfPitchAndFamily & 3) != (w.lfPitchAndFamily & 3)) return 1;
        if ((w.lfPitchAndFamily & 0xF0) && (lf->lfPitchAndFamily & 0xF0) != (w.lfPitchAndFamily & 0xF0)) return 1;
    }
    if (w.lfCharSet != DEFAULT_CHARSET && lf->lfCharSet != w.lfCharSet) return 1;
    if (w.lfWeight != 0 && lf->lfWeight != w.lfWeight) return 1;
    // A difference in italic, underline or strikeout rules a face out only if the device cannot
    // produce that style itself.
    if (!(s->textCaps & TC_IA_ABLE) && (lf->lfItalic != 0) != (w.lfItalic != 0)) return 1;
    if (!(s->textCaps & TC_UA_ABLE) && (lf->lfUnderline != 0) != (w.lfUnderline != 0)) return 1;
    if (!(s->textCaps & TC_SO_ABLE) && (lf->lfStrikeOut != 0) != (w.lfStrikeOut != 0)) return 1;
    s->found = true;
    return 0;
}

int text_caps(PLAYER_CONTEXT *ctx) {
    // A negative value means the device has not been asked yet; the answer is kept for later
    // fonts.
    if (ctx->pDraw->iTextCaps < 0) ctx->pDraw->iTextCaps = GetDeviceCaps(ctx->hdc, TEXTCAPS);
    return ctx->pDraw->iTextCaps;
}

BOOL FontExists(PLAYER_CONTEXT *ctx, const LOGFONTW &lf) {
    FitSearch s{&lf, text_caps(ctx), false};
    LOGFONTW q{};
    std::memcpy(q.lfFaceName, lf.lfFaceName, sizeof q.lfFaceName);
    // The query asks for the face in every character set and leaves that test to fit_proc.
    q.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(ctx->hdc, &q, fit_proc, reinterpret_cast<LPARAM>(&s), 0);
    return s.found;
}

// The font must be selected in the DC already and tm must be its metrics, since the face name is
// read from the DC. Unlike fit_proc, the weight has to be equal here, even when the request says
// 0.
BOOL RealizedFontMatches(PLAYER_CONTEXT *ctx, const LOGFONTW &lf, const TEXTMETRICW &tm) {
    WCHAR face[LF_FACESIZE] = {};
    GetTextFaceW(ctx->hdc, LF_FACESIZE, face);
    if (!same_face(face, lf.lfFaceName)) return FALSE;
    if (tm.tmWeight != lf.lfWeight || (tm.tmItalic != 0) != (lf.lfItalic != 0) ||
        (tm.tmUnderlined != 0) != (lf.lfUnderline != 0) || (tm.tmStruckOut != 0) != (lf.lfStrikeOut != 0))
        return FALSE;
    if ((tm.tmPitchAndFamily & 0xF0) != (lf.lfPitchAndFamily & 0xF0)) return FALSE;
    // TMPF_FIXED_PITCH set means a variable pitch.
    const bool variable = (tm.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0;
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH && variable) return FALSE;
    if ((lf.lfPitchAndFamily & 3) == VARIABLE_PITCH && !variable) return FALSE;
    return TRUE;
}

// A realised font is TrueType (and, with a request, matches it).
bool realised_truetype(PLAYER_CONTEXT *ctx, HFONT font, const LOGFONTW *match) {
    // The font is in the DC only for the questions asked of it, and the previous one goes back
    // whatever the answer.
    HGDIOBJ old = SelectObject(ctx->hdc, font);
    TEXTMETRICW tm{};
    bool ok = GetTextMetricsW(ctx->hdc, &tm) && (tm.tmPitchAndFamily & TMPF_TRUETYPE) &&
              (!match || RealizedFontMatches(ctx, *match, tm));
    SelectObject(ctx->hdc, old);
    return ok;
}

}  // namespace

BOOL RealizedFaceIs(PLAYER_CONTEXT *ctx, HFONT font, const WCHAR *face) {
    HGDIOBJ old = SelectObject(ctx->hdc, font);
    WCHAR got[LF_FACESIZE] = {};
    const bool named = GetTextFaceW(ctx->hdc, LF_FACESIZE, got) > 0 && same_face(got, face);
    SelectObject(ctx->hdc, old);
    return named;
}

// Gives the direction of (x, y) in tenths of a degree, counterclockwise, with y growing downwards:
// (1, -1) gives 450. Results run from -1800 to 1800, and jfSelectFont brings them into the
// positive range.
int jf_atan(double x, double y) {
    const double up = 0.0 - y;  // never -0: the direction (-1, 0) is 1800
    // Testing x first avoids a division by zero. A slope above 573 is within about a tenth of a
    // degree of vertical and counts as vertical; a vector of no length gives 0.
    if (x == 0 || std::fabs(y / x) > 573) return up > 0 ? 900 : up == 0 ? 0 : -900;
    return round_half_away(std::atan2(up, x) * 1800.0 / M_PI);
}

void FontRecordToLogFont(const CREATEDFONT_HEAD &h, LOGFONTW *lf) {
    *lf = LOGFONTW{};
    // The record's 16-bit sizes are read as signed numbers.
    const double emHeight = static_cast<int16_t>(h.wEmHeight);
    const double width = static_cast<int16_t>(h.wWidth);
    const double m11 = h.eXform[0], m12 = h.eXform[1], m21 = h.eXform[2], m22 = h.eXform[3];
    // The height is the length of the em's upright after the transform: 1000 with m21 0 and m22
    // 0.5 gives 500.
    const double height = std::hypot(emHeight * m21, emHeight * m22);
    // A negative lfHeight makes GDI match the em height; a positive one would mean the whole cell.
    lf->lfHeight = -round_half_away(height);
    // The proportions are compared as angles. Width 500 and em 1000 scaled evenly by 0.5 give 250
    // and 500, the same angle, so lfWidth is 0; with m11 1 and m22 0.5 they give 500 and 500, so
    // the width is set to 500.
    const double widthOut = std::hypot(width * m11, width * m12);
    // The font's own proportions give width 0.
    lf->lfWidth = jf_atan(width, emHeight) == jf_atan(widthOut, height) ? 0 : round_half_away(widthOut);
    const int orientation = jf_atan(m11, m12);
    lf->lfOrientation = orientation;
    // The escapement follows the record's text direction if it has one, and otherwise the slant of
    // the characters.
    lf->lfEscapement = (h.xDirection || h.yDirection) ? jf_atan(h.xDirection, h.yDirection) : orientation;
    lf->lfWeight = h.wWeight;
    lf->lfItalic = (h.bStyle & CDF_ITALIC) ? 1 : 0;
    lf->lfUnderline = (h.bStyle & CDF_UNDERLINE) ? 1 : 0;
    lf->lfStrikeOut = (h.bStyle & CDF_STRIKEOUT) ? 1 : 0;
    lf->lfCharSet = h.bCharSet;
    lf->lfOutPrecision = h.bOutPrecision;
    lf->lfClipPrecision = h.bClipPrecision;
    lf->lfQuality = h.bQuality;
    lf->lfPitchAndFamily = h.bPitchAndFamily;
}

// Loads the font record at position id and returns to where the journal was. FALSE without an
// error in the context means only that no matching face could be had, which CreateDFontRecord
// accepts.
BOOL jfReadTrueTypeData(PLAYER_CONTEXT *ctx, DWORD id, const LOGFONTW &lf) {
    int64_t back = jfTellFile(ctx->hJournal, ctx);
    if (back < 0) {
        jfFail(ctx);
        return FALSE;
    }
    BYTE type = 0;
    EMBEDDEDFONT_HEAD h{};
    // cbData counts one byte more than the font file, so it must be at least 1 before the
    // subtraction, which would otherwise wrap round to a huge size. The record must also repeat
    // the id it was found by.
    bool ok = jfSeekFile(ctx->hJournal, ctx, id, FILE_BEGIN) == 0 && jfReadValue(ctx, &type) == 0 &&
              type == JR_EMBEDDEDFONT && jfReadValue(ctx, &h) == 0 && h.id == id && h.cbData >= 1 &&
              (h.bFlags & EMBEDDED_TRUETYPE) && h.cbData - 1 <= jfJournalLeft(ctx);
    BOOL available = FALSE;
    if (!ok) {
        jfFail(ctx);
    } else if (auto *t = static_cast<TRUETYPE_OBJECT *>(CreatePlayerObject(ctx, JFKIND_TRUETYPE, id)); !t) {
        jfFail(ctx);
    } else if (FontExists(ctx, lf)) {
        // An installed face is enough, so the file is not loaded. The object made above stays in
        // either case, and later fonts naming this id find it and do not come here again.
        t->fInstalled = TRUE;
        available = TRUE;
    } else if (h.cbData - 1 <= kMaxFontFile) {
        std::vector<BYTE> file;
        try {
            // Running out of memory leaves the vector empty, which skips the load without ending
            // the job.
            file.resize(h.cbData - 1);
        } catch (const std::bad_alloc &) {
            file.clear();
        }
        // The font is outside input: the font engine checks it as a font
        // file; one it refuses leaves the text to the face the mapper finds.
        DWORD faces = 0;
        if (!file.empty() && jfReadJournal(ctx, file.data(), static_cast<DWORD>(file.size())) == 0)
            t->hFont = AddFontMemResourceEx(file.data(), static_cast<DWORD>(file.size()), nullptr, &faces);
        // The system keeps its own copy of the font, so the vector may go; the handle is kept for
        // CleanUpEmbeddedFonts.
        available = t->hFont != nullptr;
    }
    // The font record that led here is followed by others, so the position is restored on the
    // failing paths too.
    if (jfSeekFile(ctx->hJournal, ctx, back, FILE_BEGIN)) jfFail(ctx);
    return available;
}

void CleanUpEmbeddedFonts(PLAYER_CONTEXT *ctx) {
    // Object kinds count from 1 and the tables from 0. A table that was not created means there is
    // nothing to remove.
    if (!ctx->pDraw || !ctx->pDraw->tables[JFKIND_TRUETYPE - 1]) return;
    HASH_TABLE *t = ctx->pDraw->tables[JFKIND_TRUETYPE - 1];
    for (HASH_ENTRY *head : t->buckets)
        for (HASH_ENTRY *e = head; e; e = e->next) {
            auto *o = static_cast<TRUETYPE_OBJECT *>(e->object);
            if (o->hFont) RemoveFontMemResourceEx(o->hFont);
            // Clearing the handle keeps a second call from removing the same font again.
            o->hFont = nullptr;
        }
}

int CreateDFontRecord(PLAYER_CONTEXT *ctx, BYTE type) {
    if (type == JR_NULLFONT) {
        if (!GetPlayerObject(ctx, JFKIND_FONT, 0) && !CreatePlayerObject(ctx, JFKIND_FONT, 0)) return jfFail(ctx);
        return ctx->iError;
    }
    CREATEDFONT_HEAD h;
    if (jfReadValue(ctx, &h)) return jfFail(ctx);
    // Both names are stored as two-byte characters.
    const uint64_t tail = (static_cast<uint64_t>(h.cchFace) + h.cSubst) * 2;
    // A record met again keeps the font already made, along with its realised handle, but its
    // names must still be skipped so that the next record is read from its start.
    if (GetPlayerObject(ctx, JFKIND_FONT, h.id)) return jfSkipJournal(ctx, tail) ? jfFail(ctx) : ctx->iError;
    WCHAR face[256] = {};
    WCHAR subst[256] = {};
    if ((h.cchFace && jfReadJournal(ctx, face, h.cchFace * 2u)) || (h.cSubst && jfReadJournal(ctx, subst, h.cSubst * 2u)))
        return jfFail(ctx);
    LOGFONTW lf;
    FontRecordToLogFont(h, &lf);
    // A LOGFONT's face name holds 31 characters and its terminator.
    std::memcpy(lf.lfFaceName, face, std::min<size_t>(h.cchFace, LF_FACESIZE - 1) * sizeof(WCHAR));
    if (h.idEmbedded) {
        if (!GetPlayerObject(ctx, JFKIND_TRUETYPE, h.idEmbedded)) {
            // The result is not needed: without the embedded face the mapper picks another. Only
            // an error in the context stops the record.
            jfReadTrueTypeData(ctx, h.idEmbedded, lf);
            if (ctx->iError) return ctx->iError;
        }
        // This flag tells the font mapper that an embedded font is wanted.
        lf.lfClipPrecision |= CLIP_EMBEDDED;
    }
    auto *f = static_cast<FONT_OBJECT *>(CreatePlayerObject(ctx, JFKIND_FONT, h.id));
    if (!f) return jfFail(ctx);
    f->lf = lf;
    if (h.fDeviceFont && h.cSubst) {
        f->fFlags |= JFFONT_SUBSTITUTES;
        f->substituted.assign(subst, subst + h.cSubst);
        std::sort(f->substituted.begin(), f->substituted.end());
        // The shared list only grows, to three slots or more, and new slots are null: a count of 2
        // gives 3 and a count of 5 gives 5.
        if (ctx->pDraw->substituteFonts.size() < std::max<size_t>(3, h.cSubst))
            ctx->pDraw->substituteFonts.resize(std::max<size_t>(3, h.cSubst), nullptr);
    }
    return ctx->iError;
}

// Changes the character set in lf to the one that worked, and the caller relies on that to
// remember it.
HFONT jfCreateFont(PLAYER_CONTEXT *ctx, LOGFONTW *lf) {
    HFONT font = CreateFontIndirectW(lf);
    // Only a request that insists on TrueType is checked; for others the mapper's first choice
    // stands.
    if (!font || lf->lfOutPrecision != OUT_TT_PRECIS) return font;
    if (realised_truetype(ctx, font, nullptr)) return font;
    DeleteObject(font);
    const BYTE asked = lf->lfCharSet;
    for (BYTE cs : kAltCharSets) {
        lf->lfCharSet = cs;
        font = CreateFontIndirectW(lf);
        if (!font) continue;
        // A font from another character set must match the face, weight and style asked for as
        // well as being TrueType, since the mapper could otherwise offer an unrelated face.
        if (realised_truetype(ctx, font, lf)) return font;
        DeleteObject(font);
    }
    // With no match, the original character set goes back and whatever font the mapper gives for
    // it is used.
    lf->lfCharSet = asked;
    return CreateFontIndirectW(lf);
}

BOOL jfSelectFont(PLAYER_CONTEXT *ctx, DWORD id, FONT_OBJECT **out) {
    auto *f = static_cast<FONT_OBJECT *>(GetPlayerObject(ctx, JFKIND_FONT, id));
    if (!f) f = static_cast<FONT_OBJECT *>(RetrieveJournalObject(ctx, id, JFOBJ_FONT));
    if (!f) {
        jfFail(ctx);
        return FALSE;
    }
    const BYTE placement = ctx->bOptions & JFOPT_PLACEMENT_MASK;
    // The half turn and the quarter turn add up: 1800 and 2700 make 4500, which normalise brings
    // to 900.
    int turn = (placement & JFOPT_TURNED_180) ? 1800 : 0;
    if (placement & JFOPT_TURNED) turn += (placement & JFOPT_TURNED_90) ? 900 : 2700;
    turn = normalise(turn);
    if (!f->hfont || f->turn != turn) {
        // The turn is added to a copy. Were it stored in the font's own LOGFONT, each change of
        // turn would add to the one before.
        LOGFONTW lf = f->lf;
        lf.lfEscapement = normalise(lf.lfEscapement + turn);
        lf.lfOrientation = normalise(lf.lfOrientation + turn);
        // The old handle must be out of the DC by now, which is the task of jfUnSelectFont. If the
        // new font cannot be made, hfont becomes null and no deleted handle remains.
        if (f->hfont) DeleteObject(f->hfont);
        f->hfont = jfCreateFont(ctx, &lf);
        if (!f->hfont) {
            jfFail(ctx);
            return FALSE;
        }
        // The character set that realised it is the font's from now on.
        f->lf.lfCharSet = lf.lfCharSet;
        f->turn = turn;
    }
    // A font realised again for another turn is in the list already.
    if (RefreshMRUObject(ctx, JFMRU_FONTS, id)) InsertMRUObject(ctx, JFMRU_FONTS, id);
    // The font selected before is kept in the object for jfUnSelectFont. The two calls must come
    // in pairs: selecting the same font twice in a row would store the font as its own
    // predecessor.
    f->hPrevious = SelectObject(ctx->hdc, f->hfont);
    if (out) *out = f;
    return TRUE;
}

void jfUnSelectFont(PLAYER_CONTEXT *ctx, DWORD id) {
    auto *f = static_cast<FONT_OBJECT *>(GetPlayerObject(ctx, JFKIND_FONT, id));
    // A font that is not selected has no predecessor, so an extra call does nothing.
    if (f && f->hPrevious) {
        SelectObject(ctx->hdc, f->hPrevious);
        f->hPrevious = nullptr;
    }
}
