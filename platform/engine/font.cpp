// Font objects (FONTOBJ): a realized font as text calls and the font
// queries hand it to a driver, with its transform and metrics.
#include "draw.h"
#include "plat/base.h"

namespace plat::eng {
namespace {

constexpr uint32_t kFontSig = 0x45666e74;  // "Efnt"

struct Font : FONTOBJ {
    uint32_t signature = kFontSig;
    XFORMOBJ *xform = nullptr;
    IFIMETRICS *pifi = nullptr;
};

Font *AsFont(const FONTOBJ *p) {
    if (!p) return nullptr;
    std::lock_guard lock(Lock());
    if (!Registry().count(p)) return nullptr;
    Font *f = static_cast<Font *>(const_cast<FONTOBJ *>(p));
    return f->signature == kFontSig ? f : nullptr;
}

}  // namespace
}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

XFORMOBJ *FONTOBJ_pxoGetXform(FONTOBJ *pfo) {
    Font *f = AsFont(pfo);
    if (!f) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return f->xform;
}

IFIMETRICS *FONTOBJ_pifi(FONTOBJ *pfo) {
    Font *f = AsFont(pfo);
    if (!f) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return f->pifi;
}

}  // extern "C"

namespace plat {

FONTOBJ *CreateFontObj(const FontObjDesc &desc) {
    auto *f = new Font;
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
    RegisterObject(f);
    return f;
}

void DeleteFontObj(FONTOBJ *pfo) {
    Font *f = AsFont(pfo);
    if (!f) return;
    UnregisterObject(f);
    DeleteXform(f->xform);
    f->signature = 0;
    delete f;
}

}  // namespace plat
