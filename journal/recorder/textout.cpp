// Text in the journal: one JR_EXTTEXTOUT per text call, naming a font
// record written once per font (JR_CREATEDFONT), with the font's TrueType
// file carried along (JR_EMBEDDEDFONT) when the printer does not have
// the face, and, for a printer font, the characters that another font
// must draw (the model's character substitution).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "drawing_records.h"
#include "jfquery.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "recorder_heap.h"

using namespace journal;

namespace {

// Face names the substitution query and the font lists hold: a LOGFONT's
// face name, 31 characters and a terminator.
constexpr size_t kFaceChars = 32;
// Extra rectangles a text call comes with (underlines, strike-outs): far
// fewer in practice; a list without its ending is cut here.
constexpr DWORD kMaxExtraRects = 256;

#pragma pack(push, 1)
// An entry of the PDEV's list of embedded fonts.
struct EMBEDDED_ENTRY {
    uint32_t dwHash;
    uint16_t wWeight;
    uint8_t bCharSet;
    uint8_t bPitchAndFamily;
    uint16_t wSelection;  // selection flags AND 0x13
    char16_t szFace[kFaceChars];
    uint32_t id;
    uint16_t wReserved;
};
#pragma pack(pop)
static_assert(sizeof(EMBEDDED_ENTRY) == 80);

constexpr USHORT kSelectionKey = FM_SEL_ITALIC | FM_SEL_UNDERSCORE | FM_SEL_STRIKEOUT;
constexpr DWORD kEmbeddedGrowth = 32;

BOOL Refuse(DWORD err) {
    SetLastError(err);
    return FALSE;
}

// What a font record says about the font, from its metrics and the
// engine's simulations.
struct FontFacts {
    const IFIMETRICS *ifi;
    char16_t face[kFaceChars];  // the family name, cut to 31 characters
    BYTE cchFace;
    USHORT weight;
    USHORT selection;  // bits 0 to 6, italic when simulated
    bool device;
    bool trueType;
};

bool GetFontFacts(FONTOBJ *pfo, FontFacts *f) {
    *f = FontFacts{};
    f->ifi = FONTOBJ_pifi(pfo);
    if (f->ifi == nullptr)
        return false;
    const IFIMETRICS &ifi = *f->ifi;
    f->device = (pfo->flFontType & FO_TYPE_DEVICE) != 0;
    f->trueType = (pfo->flFontType & FO_TYPE_TRUETYPE) != 0;
    f->weight = ifi.usWinWeight;
    if (pfo->flFontType & FO_SIM_BOLD)
        f->weight = static_cast<USHORT>(std::min<unsigned>(f->weight + 300u, 1000u));
    f->selection = ifi.fsSelection & 0x7F;
    if (pfo->flFontType & FO_SIM_ITALIC)
        f->selection |= FM_SEL_ITALIC;
    // The family name lies inside the record, ended by a zero; a name that
    // runs to the record's end is cut there.
    if (ifi.dpwszFamilyName >= sizeof(IFIMETRICS) && ifi.dpwszFamilyName < ifi.cjThis) {
        const auto *base = reinterpret_cast<const BYTE *>(&ifi);
        const size_t room = (ifi.cjThis - ifi.dpwszFamilyName) / sizeof(char16_t);
        for (size_t i = 0; i < room && f->cchFace < kFaceChars - 1; ++i) {
            char16_t c;
            std::memcpy(&c, base + ifi.dpwszFamilyName + i * sizeof c, sizeof c);
            if (c == 0)
                break;
            f->face[f->cchFace++] = c;
        }
    }
    return true;
}

bool SameFace(const char16_t *a, const char16_t *b) {
    for (size_t i = 0; i < kFaceChars; ++i) {
        if (a[i] != b[i])
            return false;
        if (a[i] == 0)
            return true;
    }
    return true;
}

// A face the printer's machine has installed is not carried along.
bool IsResident(const JOURNAL_STATE *js, const FontFacts &f) {
    if (js->fIgnoreResident != 0)
        return false;
    const BYTE flags = static_cast<BYTE>(((f.selection & FM_SEL_ITALIC) ? TT_FONT_ITALIC : 0) |
                                         ((f.selection & FM_SEL_UNDERSCORE) ? TT_FONT_UNDERLINE : 0) |
                                         ((f.selection & FM_SEL_STRIKEOUT) ? TT_FONT_STRIKEOUT : 0));
    for (DWORD i = 0; i < js->cResident; ++i) {
        _TT_FONT_ENTRY e;
        std::memcpy(&e, js->lpResident + i * sizeof e, sizeof e);
        char16_t face[kFaceChars] = {};
        std::memcpy(face, e.szFaceName, sizeof e.szFaceName);
        face[kFaceChars - 1] = 0;
        if (e.wWeight == f.weight && e.bCharSet == f.ifi->jWinCharSet &&
            e.bPitchAndFamily == f.ifi->jWinPitchAndFamily &&
            (e.bFlags & (TT_FONT_ITALIC | TT_FONT_UNDERLINE | TT_FONT_STRIKEOUT)) == flags &&
            SameFace(face, f.face))
            return true;
    }
    return false;
}

EMBEDDED_ENTRY EmbeddedKey(const FontFacts &f) {
    EMBEDDED_ENTRY e{};
    e.wWeight = f.weight;
    e.bCharSet = f.ifi->jWinCharSet;
    e.bPitchAndFamily = f.ifi->jWinPitchAndFamily;
    e.wSelection = f.selection & kSelectionKey;
    std::memcpy(e.szFace, f.face, sizeof e.szFace);
    DWORD h = e.wSelection ^ e.wWeight ^ e.bPitchAndFamily ^ e.bCharSet;
    for (size_t i = 0; i < f.cchFace; ++i)
        h ^= f.face[i];
    e.dwHash = h;
    return e;
}

// 0 and the id of the font's JR_EMBEDDEDFONT (0 when the font is not
// carried), or a stream error.
DWORD EmbedTrueType(PDEV *pdev, FONTOBJ *pfo, const FontFacts &f, DWORD *id) {
    JOURNAL_STATE *js = JournalState(pdev);
    *id = 0;
    if (f.device || !f.trueType || IsResident(js, f))
        return 0;
    EMBEDDED_ENTRY key = EmbeddedKey(f);
    auto *list = reinterpret_cast<EMBEDDED_ENTRY *>(js->lpEmbedded);
    for (DWORD i = 0; i < js->cEmbedded; ++i) {
        const EMBEDDED_ENTRY &e = list[i];
        if (e.dwHash == key.dwHash && e.wWeight == key.wWeight && e.bCharSet == key.bCharSet &&
            e.bPitchAndFamily == key.bPitchAndFamily && e.wSelection == key.wSelection &&
            SameFace(e.szFace, key.szFace)) {
            *id = e.id;
            return 0;
        }
    }
    ULONG size = 0;
    const BYTE *file = static_cast<const BYTE *>(FONTOBJ_pvTrueTypeFontFile(pfo, &size));
    // A face without a TrueType file (outlines of another kind) prints
    // through whatever font the player finds by its name.
    if (file == nullptr || size == 0 || size >= 0x7FFFFFFF)
        return 0;
    // Room in the list first: a record written but not remembered would
    // only be written again.
    if (js->cEmbedded == js->cEmbeddedCapacity) {
        if (js->cEmbeddedCapacity > 0x00FFFFFF)
            return ERROR_NOT_ENOUGH_MEMORY;
        const DWORD grown = js->cEmbeddedCapacity + kEmbeddedGrowth;
        void *p = jfHeapRealloc(js->lpEmbedded, grown * sizeof(EMBEDDED_ENTRY));
        if (p == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        js->lpEmbedded = static_cast<BYTE *>(p);
        js->cEmbeddedCapacity = grown;
    }
    if (DWORD err = jfWriteType(pdev, JR_EMBEDDEDFONT))
        return err;
    EMBEDDEDFONT_HEAD head{js->cbWritten - 1, size + 1, EMBEDDED_TRUETYPE};
    DWORD err = jfWriteBytes(pdev, &head, sizeof head);
    if (err == 0)
        err = jfJournalWrite(pdev, file, size) ? 0 : GetLastError();
    if (err != 0)
        return jfFailRecord(pdev, err);
    key.id = head.id;
    reinterpret_cast<EMBEDDED_ENTRY *>(js->lpEmbedded)[js->cEmbedded++] = key;
    *id = head.id;
    return 0;
}

LONG AskModel(PDEV *pdev, LONG code, void *block, size_t size) {
    _MCB *mcb = pdev->lpMCB;
    if (mcb == nullptr || mcb->ModelJobFinishCallBack == nullptr)
        return 0;
    return mcb->ModelJobFinishCallBack(mcb, pdev, PdevSettings(pdev), static_cast<LONG_PTR>(size), code, block);
}

void PutU32(BYTE *p, DWORD v) { std::memcpy(p, &v, 4); }

// The characters of a printer font that another font draws: their count
// (0 when none), the characters in the state's block from
// JFQ_SUBST_CHARS_AT on.
BYTE SubstitutedChars(PDEV *pdev, const FontFacts &f) {
    JOURNAL_STATE *js = JournalState(pdev);
    if (js->fSubstAsk == 0)
        return 0;
    if (js->lpSubst == nullptr) {
        BYTE answer[4] = {};
        DWORD most = 0;
        if (AskModel(pdev, JFQUERY_MAX_SUBST_CHARS, answer, sizeof answer) != 1 ||
            (std::memcpy(&most, answer, 4), most < 1)) {
            // A model that does not substitute is not asked again.
            js->fSubstAsk = 0;
            return 0;
        }
        js->cSubstMax = static_cast<BYTE>(std::min<DWORD>(most, 255));
        js->lpSubst = static_cast<BYTE *>(jfHeapAlloc(JFQ_SUBST_CHARS_AT + 2u * js->cSubstMax));
        if (js->lpSubst == nullptr) {
            js->fSubstAsk = 0;
            return 0;
        }
    }
    const size_t size = JFQ_SUBST_CHARS_AT + 2u * js->cSubstMax;
    BYTE *block = js->lpSubst;
    std::memset(block, 0, size);
    std::memcpy(block, f.face, sizeof f.face);
    PutU32(block + 64, f.weight);
    PutU32(block + 68, (f.selection & FM_SEL_ITALIC) ? 1 : 0);
    PutU32(block + 72, f.ifi->jWinCharSet);
    block[JFQ_SUBST_CAPACITY_AT] = js->cSubstMax;
    block[JFQ_SUBST_CAPACITY_AT + 1] = 0;
    if (AskModel(pdev, JFQUERY_SUBST_CHARS, block, size) != 1)
        return 0;
    return std::min(block[JFQ_SUBST_CAPACITY_AT + 1], js->cSubstMax);
}

// 0 with the font's record id in *id (0: the text names no font), or a
// stream error.
DWORD FontRecord(PDEV *pdev, FONTOBJ *pfo, POINTL direction, DWORD *id) {
    JOURNAL_STATE *js = JournalState(pdev);
    *id = 0;
    if (pfo->iUniq != 0) {
        if (DWORD known = jfCacheLookup(js, pfo->iUniq, JFCACHE_FONT_BY_IDENTITY)) {
            *id = known;
            return 0;
        }
    }
    FontFacts f;
    if (!GetFontFacts(pfo, &f))
        return 0;
    DWORD embedded = 0;
    if (DWORD err = EmbedTrueType(pdev, pfo, f, &embedded))
        return err;

    CREATEDFONT_HEAD h{};
    h.idEmbedded = embedded;
    h.wEmHeight = static_cast<uint16_t>(f.ifi->fwdUnitsPerEm);
    h.wWidth = static_cast<uint16_t>(f.ifi->fwdAveCharWidth);
    XFORML m{1, 0, 0, 1, 0, 0};
    if (XFORMOBJ *pxo = FONTOBJ_pxoGetXform(pfo))
        XFORMOBJ_iGetXform(pxo, &m);
    h.eXform[0] = m.eM11;
    h.eXform[1] = m.eM12;
    h.eXform[2] = m.eM21;
    h.eXform[3] = m.eM22;
    h.eTranslate[0] = m.eDx;
    h.eTranslate[1] = m.eDy;
    h.xDirection = direction.x;
    h.yDirection = direction.y;
    h.wWeight = f.weight;
    h.bStyle = static_cast<uint8_t>(f.selection);
    h.bCharSet = f.ifi->jWinCharSet;
    h.bOutPrecision = f.trueType ? 4 : (!f.device && (f.ifi->flInfo & FM_INFO_TECH_BITMAP)) ? 8 : 0;
    h.bClipPrecision = (f.ifi->flInfo & FM_INFO_RIGHT_HANDED) ? 16 : 0;
    h.bQuality = 2;
    h.bPitchAndFamily = f.ifi->jWinPitchAndFamily;
    h.cchFace = f.cchFace;
    h.fDeviceFont = f.device ? 1 : 0;
    h.cSubst = f.device ? SubstitutedChars(pdev, f) : 0;

    if (DWORD err = jfWriteType(pdev, JR_CREATEDFONT))
        return err;
    h.id = js->cbWritten - 1;
    DWORD err = jfWriteBytes(pdev, &h, sizeof h);
    if (err == 0)
        err = jfWriteBytes(pdev, f.face, f.cchFace * 2u);
    if (err == 0 && h.cSubst != 0)
        err = jfWriteBytes(pdev, js->lpSubst + JFQ_SUBST_CHARS_AT, h.cSubst * 2u);
    if (err != 0)
        return jfFailRecord(pdev, err);
    if (pfo->iUniq != 0)
        jfCacheInsert(js, pfo->iUniq, 0, h.id, JFCACHE_FONT_BY_IDENTITY);
    else
        jfCacheInsert(js, h.id, 0, h.id, JFCACHE_FONT_BY_ID);
    *id = h.id;
    return 0;
}

// The glyph origins of a string: the engine's, or from the character
// increment along the string's direction.
bool GlyphOrigins(STROBJ *pstro, POINTL *out) {
    const ULONG n = pstro->cGlyphs;
    ULONG got = 0;
    if (pstro->pgp != nullptr) {
        for (; got < n; ++got)
            out[got] = pstro->pgp[got].ptl;
    } else {
        STROBJ_vEnumStart(pstro);
        BOOL more = TRUE;
        while (more && got < n) {
            ULONG c = 0;
            GLYPHPOS *gp = nullptr;
            more = STROBJ_bEnum(pstro, &c, &gp);
            if (gp == nullptr)
                break;
            for (ULONG i = 0; i < c && got < n; ++i)
                out[got++] = gp[i].ptl;
        }
    }
    if (got == 0)
        return false;
    if (pstro->ulCharInc != 0) {
        const LONG inc = (pstro->flAccel & SO_REVERSED) ? -static_cast<LONG>(pstro->ulCharInc)
                                                        : static_cast<LONG>(pstro->ulCharInc);
        for (ULONG i = 1; i < n; ++i) {
            out[i] = out[i - 1];
            if (pstro->flAccel & SO_VERTICAL)
                out[i].y += inc;
            else
                out[i].x += inc;
        }
    } else if (got < n) {
        return false;
    }
    return true;
}

// The whole-number length of a vector: the smallest whole number whose
// square is at least its squared length.
LONGLONG Length(LONGLONG dx, LONGLONG dy) {
    if (dx == 0)
        return dy < 0 ? -dy : dy;
    if (dy == 0)
        return dx < 0 ? -dx : dx;
    const unsigned long long sq = static_cast<unsigned long long>(dx * dx) + static_cast<unsigned long long>(dy * dy);
    auto r = static_cast<unsigned long long>(std::sqrt(static_cast<long double>(sq)));
    while (r * r < sq)
        ++r;
    while (r > 0 && (r - 1) * (r - 1) >= sq)
        --r;
    return static_cast<LONGLONG>(r);
}

// Each glyph's step along the string from the one before it, the last
// entry 1; the direction from the first to the farthest glyph.
void Positions(const POINTL *origin, ULONG n, LONG *steps, POINTL *direction) {
    *direction = {0, 0};
    if (n == 0)
        return;
    LONGLONG previous = 0, farthest = 0;
    ULONG far = 0;
    for (ULONG k = 1; k < n; ++k) {
        const LONGLONG dx = static_cast<LONGLONG>(origin[k].x) - origin[0].x;
        const LONGLONG dy = static_cast<LONGLONG>(origin[k].y) - origin[0].y;
        LONGLONG d = Length(dx, dy);
        if (d > farthest) {
            farthest = d;
            far = k;
        }
        if (dy > 0)
            d = -d;
        steps[k - 1] = static_cast<LONG>(std::clamp<LONGLONG>(d - previous, INT32_MIN, INT32_MAX));
        previous = d;
    }
    steps[n - 1] = 1;
    direction->x = static_cast<LONG>(std::clamp<LONGLONG>(
        static_cast<LONGLONG>(origin[far].x) - origin[0].x, INT32_MIN, INT32_MAX));
    direction->y = static_cast<LONG>(std::clamp<LONGLONG>(
        static_cast<LONGLONG>(origin[far].y) - origin[0].y, INT32_MIN, INT32_MAX));
    if (origin[far].y > origin[0].y)
        for (ULONG k = 0; k < n; ++k)
            steps[k] = steps[k] == INT32_MIN ? INT32_MAX : -steps[k];
}

// The colour asked for: on a 1-bit page a grey has no solid colour of the
// surface and is dithered, and the brush still knows the grey.
ULONG BrushColour(const JOURNAL_STATE *js, BRUSHOBJ *pbo) {
    if (pbo == nullptr)
        return 0;
    if (pbo->iSolidColor == BRUSHOBJ_NOT_SOLID) {
        const ULONG asked = BRUSHOBJ_ulGetBrushColor(pbo);
        return asked == 0xFFFFFFFF ? 0 : asked & 0xFFFFFF;
    }
    return jfDeviceColour(js, pbo->iSolidColor) & 0xFFFFFF;
}

}  // namespace

DWORD jfFontRecord(PDEV *pdev, FONTOBJ *pfo) {
    if (JournalState(pdev) == nullptr || pfo == nullptr)
        return 0;
    DWORD id = 0;
    return FontRecord(pdev, pfo, {0, 0}, &id) == 0 ? id : 0;
}

BOOL jfTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
               RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *, MIX mix) {
    PDEV *pdev = PdevOf(pso);
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr || pstro == nullptr)
        return Refuse(ERROR_INVALID_PARAMETER);
    if (js->dwStreamError != 0)
        return Refuse(js->dwStreamError);
    // Glyph counts beyond this would not fit a record's arrays.
    const ULONG n = pstro->cGlyphs;
    if (n > 0x0FFFFFFF)
        return Refuse(ERROR_INVALID_PARAMETER);

    EXTTEXTOUT_HEAD h{};
    h.cGlyphs = n;
    h.wMix = static_cast<uint16_t>(mix & 0xFFFF);
    h.fParts = ETP_POSITIONS | (pstro->ulCharInc != 0 ? ETP_CHARINC : 0) | (prclExtra != nullptr ? ETP_EXTRA : 0);
    h.wAccel = static_cast<uint16_t>(pstro->flAccel & 0x1FF);

    LONG *steps = nullptr;
    POINTL *origins = nullptr;
    POINTL direction{0, 0};
    if (n != 0) {
        origins = static_cast<POINTL *>(jfHeapAlloc(n * sizeof(POINTL)));
        steps = static_cast<LONG *>(jfHeapAlloc(n * sizeof(LONG)));
        if (origins == nullptr || steps == nullptr) {
            jfHeapFree(origins);
            jfHeapFree(steps);
            return Refuse(ERROR_NOT_ENOUGH_MEMORY);
        }
        if (!GlyphOrigins(pstro, origins)) {
            jfHeapFree(origins);
            jfHeapFree(steps);
            return Refuse(ERROR_INVALID_PARAMETER);
        }
        Positions(origins, n, steps, &direction);
        h.x = origins[0].x;
        h.y = origins[0].y;
    }
    auto done = [&](BOOL ok, DWORD err) {
        jfHeapFree(origins);
        jfHeapFree(steps);
        if (!ok)
            SetLastError(err);
        return ok;
    };

    if (n != 0 && pfo != nullptr) {
        if (DWORD err = FontRecord(pdev, pfo, direction, &h.idFont))
            return done(FALSE, err);
    }
    h.crText = BrushColour(js, pboFore);
    if (prclOpaque != nullptr && pboOpaque != nullptr) {
        h.fParts |= ETP_OPAQUE;
        h.crOpaque = BrushColour(js, pboOpaque);
    }

    // Head, clip and the fixed parts are built in memory, so that a record
    // whose type byte is written is written whole.
    BYTE scratch[JF_SCRATCH_SIZE];
    JfMemStream s;
    jfRecordStream(&s, scratch);
    bool ok = jfStreamAppend(&s, &h, sizeof h) && jfWriteClipList(&s, pco, pso->sizlBitmap);
    if (ok && (h.fParts & ETP_OPAQUE))
        ok = jfStreamPutI32(&s, prclOpaque->left) && jfStreamPutI32(&s, prclOpaque->top) &&
             jfStreamPutI32(&s, prclOpaque->right) && jfStreamPutI32(&s, prclOpaque->bottom);
    for (ULONG i = 0; ok && i < n; ++i) {
        // Text given as glyphs keeps its glyph indices in the characters'
        // place, so the record always holds n of them.
        const bool glyphs = (pstro->flAccel & SO_GLYPHINDEX_TEXT) != 0 || pstro->pwszOrg == nullptr;
        USHORT c = 0;
        if (!glyphs)
            c = static_cast<USHORT>(pstro->pwszOrg[i]);
        else if (pstro->pgp != nullptr)
            c = static_cast<USHORT>(pstro->pgp[i].hg);
        else if (pstro->pwszOrg != nullptr)
            c = static_cast<USHORT>(pstro->pwszOrg[i]);
        ok = jfStreamPutU16(&s, c);
    }
    for (ULONG i = 0; ok && i < n; ++i)
        ok = jfStreamPutI32(&s, steps[i]);
    if (ok && (h.fParts & ETP_CHARINC))
        ok = jfStreamPutU32(&s, pstro->ulCharInc);
    if (ok && (h.fParts & ETP_EXTRA)) {
        DWORD count = 0;
        while (count < kMaxExtraRects &&
               (prclExtra[count].left | prclExtra[count].top | prclExtra[count].right | prclExtra[count].bottom) != 0)
            ++count;
        ok = jfStreamPutU32(&s, count);
        for (DWORD i = 0; ok && i < count; ++i)
            ok = jfStreamPutI32(&s, prclExtra[i].left) && jfStreamPutI32(&s, prclExtra[i].top) &&
                 jfStreamPutI32(&s, prclExtra[i].right) && jfStreamPutI32(&s, prclExtra[i].bottom);
    }
    if (!ok) {
        const DWORD err = GetLastError();
        jfStreamFree(&s);
        return done(FALSE, err != 0 ? err : ERROR_NOT_ENOUGH_MEMORY);
    }
    if (DWORD err = jfWriteType(pdev, JR_EXTTEXTOUT)) {
        jfStreamFree(&s);
        return done(FALSE, err);
    }
    if (!jfStreamFlush(&s, &jfJournalWrite, pdev, TRUE)) {
        const DWORD err = jfFailRecord(pdev, GetLastError());
        jfStreamFree(&s);
        return done(FALSE, err);
    }
    return done(TRUE, 0);
}
