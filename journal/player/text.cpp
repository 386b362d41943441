// Text: JR_EXTTEXTOUT records drawn with ExtTextOutW at their advances,
// turned with the page; the characters a printer font lacks are drawn in
// the fonts the driver names for them (the model's character
// substitution).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "pcl/drvesc.h"
#include "playback.h"
#include "player.h"

using namespace journal;

namespace {


constexpr WORD kFontCodeQuery = 13;  // JFQUERY_FONT_CODE_DATA
constexpr size_t kQueryHead = 79;    // the code and the font's description
constexpr size_t kCodeEntry = 82;

// Asks the driver once per font which fonts draw its substituted
// characters; without an answer the text is drawn in the font itself.
void QueryFontSubstData(PLAYER_CONTEXT *ctx, FONT_OBJECT *font) {
    font->fFlags |= JFFONT_ASKED;
    std::vector<BYTE> block = FontCodeQuery(*font);
    const int r = ExtEscape(ctx->hdc, static_cast<int>(DRVESC_JOB_FINISH_QUERY), static_cast<int>(block.size()),
                            reinterpret_cast<LPCSTR>(block.data()), static_cast<int>(block.size()),
                            reinterpret_cast<LPSTR>(block.data()));
    if (r <= 0 || !ReadFontCodeAnswer(block, font->substituted.size(), &font->codes)) font->codes.clear();
}

const FONT_CODE_DATA *code_of(const FONT_OBJECT &font, WCHAR c) {
    auto it = std::lower_bound(font.codes.begin(), font.codes.end(), c,
                               [](const FONT_CODE_DATA &d, WCHAR v) { return d.wcSource < v; });
    return it != font.codes.end() && it->wcSource == c ? &*it : nullptr;
}

// A substitute font in the face its data names; null when that face is
// not there: another face the mapper would give has other letters at the
// replacement codes.
HFONT substitute_font(PLAYER_CONTEXT *ctx, const FONT_OBJECT &font, const FONT_CODE_DATA &d) {
    LOGFONTW lf = font.lf;
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    std::memcpy(lf.lfFaceName, d.szFace, sizeof d.szFace);
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    if (d.lWeight != -1) lf.lfWeight = d.lWeight;
    if (d.lItalic != -1) lf.lfItalic = static_cast<BYTE>(d.lItalic);
    if (d.lCharSet != -1) lf.lfCharSet = static_cast<BYTE>(d.lCharSet);
    lf.lfPitchAndFamily = d.bPitchAndFamily;
    lf.lfOutPrecision = d.fTrueTypeOnly ? OUT_TT_ONLY_PRECIS : OUT_STRING_PRECIS;
    lf.lfEscapement = (lf.lfEscapement + font.turn) % 3600;
    lf.lfOrientation = (lf.lfOrientation + font.turn) % 3600;
    HFONT made = jfCreateFont(ctx, &lf);
    if (made && !RealizedFaceIs(ctx, made, d.szFace)) {
        DeleteObject(made);
        made = nullptr;
    }
    return made;
}

// The characters in runs of one font each, drawn at the reference point
// moved along the baseline by the advances before each run.
void etoPrintString(PLAYER_CONTEXT *ctx, FONT_OBJECT *font, LONG x, LONG y, UINT options, std::vector<WCHAR> &text,
                    const std::vector<INT> &dx) {
    HDC hdc = ctx->hdc;
    const UINT n = static_cast<UINT>(text.size());
    const INT *advances = dx.empty() ? nullptr : dx.data();
    if (!font || !(font->fFlags & JFFONT_SUBSTITUTES) || font->substituted.empty() || !advances) {
        ExtTextOutW(hdc, x, y, options, nullptr, text.data(), n, advances);
        return;
    }
    if (!(font->fFlags & JFFONT_ASKED)) QueryFontSubstData(ctx, font);
    if (font->codes.empty()) {
        ExtTextOutW(hdc, x, y, options, nullptr, text.data(), n, advances);
        return;
    }
    // jfSplitString: each character's font (-1 the font itself).  A
    // character whose substitute face is not there stays in the font
    // itself, as itself.
    std::vector<HFONT> &made = ctx->pDraw->substituteFonts;
    if (made.size() < font->codes.size()) made.resize(font->codes.size(), nullptr);
    std::vector<bool> tried(font->codes.size(), false);
    std::vector<int> owner(n, -1);
    for (UINT i = 0; i < n; ++i) {
        if (!std::binary_search(font->substituted.begin(), font->substituted.end(), text[i])) continue;
        const FONT_CODE_DATA *d = code_of(*font, text[i]);
        if (!d) continue;
        const size_t k = static_cast<size_t>(d - font->codes.data());
        if (!tried[k] && !font->codes[k].fMissing) {
            tried[k] = true;
            made[k] = substitute_font(ctx, *font, *d);
            font->codes[k].fMissing = made[k] == nullptr;
        }
        if (!made[k]) continue;
        owner[i] = static_cast<int>(k);
        text[i] = d->wcCode;
    }
    const double angle = (3600 - font->lf.lfEscapement - font->turn) * M_PI / 1800.0;
    const int cosine = static_cast<int>(std::lround(std::cos(angle) * 8192));
    const int sine = static_cast<int>(std::lround(std::sin(angle) * 8192));
    // Advances of a whole int each carry a run far past the int range, so
    // the distance is summed in 64 bits.  Held within 2^40, far off any
    // page, its products with the sine stay exact in a double.
    constexpr long long kFar = 1LL << 40;
    auto moved = [](LONG from, long long along, int by) {
        return ClampToLong(from + std::llround(static_cast<double>(along) * by / 8192.0));
    };
    long long along = 0;
    for (UINT i = 0; i < n;) {
        UINT j = i + 1;
        while (j < n && owner[j] == owner[i]) ++j;
        HFONT use = owner[i] >= 0 ? made[static_cast<size_t>(owner[i])] : font->hfont;
        SelectObject(hdc, use);
        ExtTextOutW(hdc, moved(x, along, cosine), moved(y, along, sine), options, nullptr, text.data() + i, j - i,
                    advances + i);
        for (UINT k = i; k < j; ++k) along = std::clamp(along + advances[k], -kFar, kFar);
        i = j;
    }
    SelectObject(hdc, font->hfont);
    CleanUpFontSubstBuffers(ctx);
}

}  // namespace

std::vector<BYTE> FontCodeQuery(const FONT_OBJECT &font) {
    const size_t n = font.substituted.size();
    std::vector<BYTE> b(2 + kQueryHead - 2 + kCodeEntry * n, 0);
    const WORD code = kFontCodeQuery;
    std::memcpy(b.data(), &code, 2);
    BYTE *q = b.data() + 2;
    std::memcpy(q, font.lf.lfFaceName, sizeof font.lf.lfFaceName);
    // The driver's table is keyed by weight, italic and character set, each
    // a 32-bit word, as the recorder asks for the characters.
    const DWORD weight = static_cast<DWORD>(font.lf.lfWeight), italic = font.lf.lfItalic ? 1 : 0,
                charSet = font.lf.lfCharSet;
    std::memcpy(q + 64, &weight, 4);
    std::memcpy(q + 68, &italic, 4);
    std::memcpy(q + 72, &charSet, 4);
    q[76] = static_cast<BYTE>(std::min<size_t>(n, 255));
    return b;
}

BOOL ReadFontCodeAnswer(const std::vector<BYTE> &block, size_t count, std::vector<FONT_CODE_DATA> *out) {
    out->clear();
    if (block.size() < kQueryHead + kCodeEntry * count) return FALSE;
    for (size_t i = 0; i < count; ++i) {
        const BYTE *e = block.data() + kQueryHead + kCodeEntry * i;
        FONT_CODE_DATA d{};
        std::memcpy(&d.wcSource, e, 2);
        std::memcpy(&d.wcCode, e + 2, 2);
        std::memcpy(d.szFace, e + 4, 64);
        d.szFace[LF_FACESIZE - 1] = 0;
        std::memcpy(&d.lWeight, e + 68, 4);
        std::memcpy(&d.lItalic, e + 72, 4);
        std::memcpy(&d.lCharSet, e + 76, 4);
        d.bPitchAndFamily = e[80];
        d.fTrueTypeOnly = e[81];
        out->push_back(d);
    }
    std::sort(out->begin(), out->end(),
              [](const FONT_CODE_DATA &a, const FONT_CODE_DATA &b) { return a.wcSource < b.wcSource; });
    return TRUE;
}

void CleanUpFontSubstBuffers(PLAYER_CONTEXT *ctx) {
    if (!ctx->pDraw) return;
    for (HFONT &f : ctx->pDraw->substituteFonts) {
        if (f) DeleteObject(f);
        f = nullptr;
    }
}

int ExtTextOutRecord(PLAYER_CONTEXT *ctx) {
    EXTTEXTOUT_HEAD h;
    if (jfReadValue(ctx, &h)) return jfFail(ctx);
    const BYTE placement = ctx->bOptions & JFOPT_PLACEMENT_MASK;
    const LONG extent = static_cast<LONG>(ctx->adwPlacement[JFPLACE_EXTENT]);
    POINT at = RotatePoint(placement, extent, POINT{h.x, h.y});
    if (jfReadClippingList(ctx)) return ctx->iError;

    UINT options = 0;
    RECT opaque{};
    if (h.fParts & ETP_OPAQUE) {
        if (jfReadValue(ctx, &opaque)) return jfFail(ctx);
        RotateRectC(placement, extent, &opaque);
        options |= ETO_OPAQUE;
    }
    if (h.wAccel & ETA_GLYPH_INDEX) options |= ETO_GLYPH_INDEX;
    const uint64_t n = h.cGlyphs;
    const uint64_t need = n * 2 + ((h.fParts & ETP_POSITIONS) ? n * 4 : 0);
    if (need > jfJournalLeft(ctx)) return jfFail(ctx);
    std::vector<WCHAR> text;
    std::vector<INT> dx;
    try {
        text.resize(n);
        if (h.fParts & ETP_POSITIONS) dx.resize(n);
    } catch (const std::bad_alloc &) {
        return jfFail(ctx);
    }
    if ((n && jfReadJournal(ctx, text.data(), static_cast<DWORD>(n * 2))) ||
        (!dx.empty() && jfReadJournal(ctx, dx.data(), static_cast<DWORD>(n * 4))))
        return jfFail(ctx);
    if (h.fParts & ETP_CHARINC) {
        uint32_t inc;
        if (jfReadValue(ctx, &inc)) return jfFail(ctx);
    }
    // The engine's underlines and strike-outs, turned with the page.
    std::vector<RECT> lines;
    if (h.fParts & ETP_EXTRA) {
        uint32_t count;
        if (jfReadValue(ctx, &count) || static_cast<uint64_t>(count) * sizeof(RECT) > jfJournalLeft(ctx))
            return jfFail(ctx);
        try {
            lines.resize(count);
        } catch (const std::bad_alloc &) {
            return jfFail(ctx);
        }
        if (count && jfReadJournal(ctx, lines.data(), static_cast<DWORD>(count * sizeof(RECT)))) return jfFail(ctx);
        for (RECT &r : lines) RotateRectC(placement, extent, &r);
    }

    FONT_OBJECT *font = nullptr;
    if (h.idFont != 0 && !jfSelectFont(ctx, h.idFont, &font)) {
        SelectPageClip(ctx);
        return ctx->iError;
    }
    HDC hdc = ctx->hdc;
    // The recorded box is the whole background the call filled: the
    // characters go over it and leave what lies past it alone.
    SetBkMode(hdc, TRANSPARENT);
    SetBkColor(hdc, h.crOpaque & 0xFFFFFF);
    SetTextColor(hdc, h.crText & 0xFFFFFF);
    SetTextAlign(hdc, TA_BASELINE | TA_LEFT);
    SetTextJustification(hdc, 0, 0);
    SetTextCharacterExtra(hdc, 0);
    if (options & ETO_OPAQUE) {
        ExtTextOutW(hdc, at.x, at.y, ETO_OPAQUE, &opaque, u"", 0, nullptr);
        options &= ~ETO_OPAQUE;
    }
    if (n) etoPrintString(ctx, font, at.x, at.y, options, text, dx);
    // The lines are filled in the text's colour, as a job printed directly
    // fills them.
    if (!lines.empty()) {
        SetBkColor(hdc, h.crText & 0xFFFFFF);
        for (const RECT &r : lines) ExtTextOutW(hdc, r.left, r.top, ETO_OPAQUE, &r, u"", 0, nullptr);
    }
    if (font) jfUnSelectFont(ctx, h.idFont);
    SelectPageClip(ctx);
    return ctx->iError;
}
