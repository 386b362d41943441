// Font objects (FONTOBJ) and string objects (STROBJ): a realized font as
// text calls and the font queries hand it to a driver, with its
// transform, metrics, glyphs and TrueType file; a string's glyphs.
#include <algorithm>

#include "draw.h"
#include "fontimpl.h"
#include "plat/base.h"

namespace plat::eng {
namespace {

// Font and string objects are handed out as their public base types, and a pointer coming back is
// accepted when the registry holds it and its signature matches the expected kind. Creation fills
// an object before registering it, and deletion unregisters it before freeing it. Font queries
// pass that check and then turn to the realized font behind the object; an object made without one
// can still give its transform and metrics. A string object keeps its own copy of the glyphs and
// hands them over as one batch.
constexpr uint32_t kFontSig = 0x45666e74;  // "Efnt"
constexpr uint32_t kStrSig = 0x45737472;   // "Estr"

struct FontObj : FONTOBJ {
    uint32_t signature = kFontSig;
    XFORMOBJ *xform = nullptr;
    IFIMETRICS *pifi = nullptr;
    const Font::Impl *owner = nullptr;  // the realized font, or none
};

FontObj *AsFont(const FONTOBJ *p) {
    if (!p) return nullptr;
    std::lock_guard lock(Lock());
    // The address is looked up before the signature is read, so a pointer that is not registered
    // is never dereferenced. The signature then tells a font from a string in the same registry.
    if (!Registry().count(p)) return nullptr;
    FontObj *f = static_cast<FontObj *>(const_cast<FONTOBJ *>(p));
    return f->signature == kFontSig ? f : nullptr;
}

struct StrObj : STROBJ {
    uint32_t signature = kStrSig;
    std::vector<GLYPHPOS> glyphs;
    std::u16string chars;
    DWORD codePage = 0;
    bool enumerated = false;
};

StrObj *AsStr(const STROBJ *p) {
    if (!p) return nullptr;
    std::lock_guard lock(Lock());
    if (!Registry().count(p)) return nullptr;
    StrObj *s = static_cast<StrObj *>(const_cast<STROBJ *>(p));
    return s->signature == kStrSig ? s : nullptr;
}

FontObj *FontOrFail(FONTOBJ *pfo) {
    FontObj *f = AsFont(pfo);
    if (!f) SetLastError(ERROR_INVALID_PARAMETER);
    return f;
}

}  // namespace
}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

XFORMOBJ *FONTOBJ_pxoGetXform(FONTOBJ *pfo) {
    FontObj *f = FontOrFail(pfo);
    return f ? f->xform : nullptr;
}

IFIMETRICS *FONTOBJ_pifi(FONTOBJ *pfo) {
    FontObj *f = FontOrFail(pfo);
    // pifi is read after Sync returns, so a change made to it during that call is the one
    // returned.
    if (f && f->owner) f->owner->Sync();
    return f ? f->pifi : nullptr;
}

ULONG FONTOBJ_cGetGlyphs(FONTOBJ *pfo, ULONG iMode, ULONG cGlyph, HGLYPH *phg, PVOID *ppvGlyph) {
    FontObj *f = FontOrFail(pfo);
    if (!f) return 0;
    if (iMode != FO_GLYPHBITS || cGlyph != 1 || !phg || !ppvGlyph || !f->owner) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The caller gets a pointer into this entry, not a copy, and must not free it.
    const GlyphEntry *g = f->owner->Render(*phg);
    if (!g) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *ppvGlyph = const_cast<GLYPHDATA *>(&g->gd);
    return 1;
}

// With a null phg this just returns the count; otherwise phg must have room for that many handles.
ULONG FONTOBJ_cGetAllGlyphHandles(FONTOBJ *pfo, HGLYPH *phg) {
    FontObj *f = FontOrFail(pfo);
    if (!f || !f->owner) return 0;
    const ULONG n = f->owner->GlyphCount();
    if (phg) {
        if (f->owner->device) {
            // The glyph set's handles, in character order.
            std::vector<HGLYPH> all;
            for (const auto &[c, hg] : f->owner->dface->glyphs) all.push_back(hg);
            // Sorting by handle value brings duplicates together for unique: characters mapped to
            // 5, 3, 5 give 3, 5. The copy is capped at n, the count a caller sizes its buffer by.
            std::sort(all.begin(), all.end());
            all.erase(std::unique(all.begin(), all.end()), all.end());
            std::copy_n(all.begin(), std::min<size_t>(all.size(), n), phg);
        } else {
            for (ULONG i = 0; i < n; ++i) phg[i] = i;
        }
    }
    return n;
}

PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ *pfo, ULONG *pcjFile) {
    // Cleared before the checks, so a failed call leaves a size of 0.
    if (pcjFile) *pcjFile = 0;
    FontObj *f = FontOrFail(pfo);
    if (!f || !f->owner || f->owner->device || !f->owner->bytes || !f->owner->source->trueType) return nullptr;
    if (pcjFile) *pcjFile = static_cast<ULONG>(f->owner->bytes->size());
    return const_cast<BYTE *>(f->owner->bytes->data());
}

void STROBJ_vEnumStart(STROBJ *pstro) {
    if (StrObj *s = AsStr(pstro)) s->enumerated = false;
}

// FALSE means no further batch, not failure: for three glyphs the first call gives a count of 3
// and returns FALSE, and the next gives 0 and a null pointer until STROBJ_vEnumStart rewinds.
BOOL STROBJ_bEnum(STROBJ *pstro, ULONG *pc, GLYPHPOS **ppgpos) {
    StrObj *s = AsStr(pstro);
    if (!s || !pc || !ppgpos) {
        if (pc) *pc = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One batch: every glyph.
    *pc = s->enumerated ? 0 : s->cGlyphs;
    *ppgpos = s->enumerated ? nullptr : s->pgp;
    s->enumerated = true;
    return FALSE;
}

DWORD STROBJ_dwGetCodePage(STROBJ *pstro) {
    StrObj *s = AsStr(pstro);
    return s ? s->codePage : 0;
}

}  // extern "C"

namespace plat {

FONTOBJ *CreateRealizedFontObj(const FontObjDesc &desc, const Font::Impl *owner) {
    auto *f = new FontObj;
    f->iUniq = desc.iUniq;
    f->iFace = desc.iFace;
    f->flFontType = desc.flFontType;
    f->iTTUniq = desc.iTTUniq;
    f->iFile = desc.iFile;
    // The transform maps vectors: its translation is dropped.
    XFORML m = desc.xform;
    m.eDx = m.eDy = 0;
    f->xform = CreateXform(m);
    f->pifi = desc.pifi;
    f->owner = owner;
    // Registered last, so a lookup cannot find a half-filled object.
    RegisterObject(f);
    return f;
}

FONTOBJ *CreateFontObj(const FontObjDesc &desc) { return CreateRealizedFontObj(desc, nullptr); }

void SetFontObjIfi(FONTOBJ *pfo, IFIMETRICS *pifi) {
    if (FontObj *f = AsFont(pfo)) f->pifi = pifi;
}

const Font::Impl *FontImplOf(FONTOBJ *pfo) {
    FontObj *f = AsFont(pfo);
    return f ? f->owner : nullptr;
}

void DeleteFontObj(FONTOBJ *pfo) {
    FontObj *f = AsFont(pfo);
    if (!f) return;
    // Once unregistered, the pointer fails AsFont, so a repeated delete returns early. The
    // transform is freed with the object; pifi and owner are left alone.
    UnregisterObject(f);
    DeleteXform(f->xform);
    f->signature = 0;
    delete f;
}

STROBJ *CreateStrObj(const StrObjDesc &desc) {
    // No glyphs with a count of 0 is accepted and makes an empty string.
    if (desc.count && !desc.glyphs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto *s = new StrObj;
    s->glyphs.assign(desc.glyphs, desc.glyphs + desc.count);
    if (desc.chars) s->chars.assign(desc.chars, desc.count);
    s->cGlyphs = desc.count;
    s->flAccel = desc.flAccel;
    s->ulCharInc = desc.ulCharInc;
    s->rclBkGround = desc.rclBkGround;
    // These pointers lead into the object's own vector and string, which must not be resized
    // afterwards.
    s->pgp = s->glyphs.empty() ? nullptr : s->glyphs.data();
    s->pwszOrg = desc.chars ? s->chars.data() : nullptr;
    s->codePage = desc.codePage;
    RegisterObject(s);
    return s;
}

void DeleteStrObj(STROBJ *pstro) {
    StrObj *s = AsStr(pstro);
    if (!s) return;
    UnregisterObject(s);
    s->signature = 0;
    delete s;
}

}  // namespace plat
