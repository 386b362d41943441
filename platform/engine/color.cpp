// Colours: what pixel values mean, translation between palettes
// (XLATEOBJ), and the registry of the engine's drawing objects.

#include <algorithm>
#include <atomic>
#include <climits>

#include "draw.h"
#include "plat/base.h"

namespace plat::eng {

// Gives pixel values their meaning, translates them between palettes and keeps the set of live
// engine drawing objects. Colours travel through a common 0x00BBGGRR form: ToRgb reads a source
// value and FromRgb finds the matching target value. NewXlate prepares a table for indexed
// sources, while XLATEOBJ_iXlate works out direct colours on each call. The typed lookups trust
// only pointers found in this set, so objects are registered once built and unregistered before
// they are freed. The set does no locking itself; its users hold Lock().
std::unordered_set<const void *> &Registry() {
    static std::unordered_set<const void *> set;
    return set;
}

namespace {

// Membership is tested before p is read, so a record the engine did not make is never treated as a
// T. The signature then separates the types that share the set. The lock ends with the lookup, so
// keeping the object alive afterwards is up to the caller.
template <class T>
T *Find(const void *p, uint32_t sig) {
    if (!p) return nullptr;
    std::lock_guard lock(Lock());
    if (!Registry().count(p)) return nullptr;
    T *t = static_cast<T *>(const_cast<void *>(p));
    return t->signature == sig ? t : nullptr;
}

// Position and width of a bit-field mask.
void MaskShape(FLONG mask, int &shift, int &bits) {
    shift = 0;
    bits = 0;
    // Without a set bit the first loop below would have nothing to stop at.
    if (!mask) return;
    while (!((mask >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
}

ULONG Extract(ULONG v, FLONG mask) {
    int shift, bits;
    MaskShape(mask, shift, bits);
    if (!bits) return 0;
    ULONG c = (v & mask) >> shift;
    // Wide fields keep their top eight bits.
    if (bits >= 8) return c >> (bits - 8);
    // Widen by repeating the bits, so the field's maximum is 255.
    ULONG out = 0;
    for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | c;
    // Drop the surplus low bits of the repeated pattern. A 5-bit 16 is repeated to 10 bits as 528,
    // and 528 >> 2 gives 132; a 5-bit 31 gives 255.
    return (out >> ((((8 + bits - 1) / bits) * bits) - 8)) & 0xFF;
}

// Inverse of Extract, cutting low bits without rounding. For mask 0x03E0, 132 >> 3 is 16, which
// lands in the field as 0x200.
ULONG Insert(ULONG c, FLONG mask) {
    int shift, bits;
    MaskShape(mask, shift, bits);
    if (!bits) return 0;
    ULONG v = bits >= 8 ? c << (bits - 8) : c >> (8 - bits);
    return (v << shift) & mask;
}

// Weighted squared distance, useful only for comparing. Green differences count most. The largest
// value, 100 * 255 * 255 = 6502500, fits an int.
int Distance(ULONG a, ULONG b) {
    int dr = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    int db = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    return 30 * dr * dr + 59 * dg * dg + 11 * db * db;
}

}  // namespace

void RegisterObject(const void *obj) {
    std::lock_guard lock(Lock());
    Registry().insert(obj);
}

void UnregisterObject(const void *obj) {
    std::lock_guard lock(Lock());
    Registry().erase(obj);
}

Clip *AsClip(const CLIPOBJ *p) { return Find<Clip>(p, kClipSig); }
Path *AsPath(const PATHOBJ *p) { return Find<Path>(p, kPathSig); }
Xlate *AsXlate(const XLATEOBJ *p) { return Find<Xlate>(p, kXlateSig); }
Brush *AsBrush(const BRUSHOBJ *p) { return Find<Brush>(p, kBrushSig); }
Xform *AsXform(const XFORMOBJ *p) { return Find<Xform>(p, kXformSig); }

PalDesc DefaultPalette(ULONG format) {
    PalDesc p;
    switch (format) {
    case BMF_1BPP:
        p.iMode = PAL_INDEXED;
        p.colors = {0x000000, 0xFFFFFF};
        break;
    case BMF_4BPP:
    case BMF_8BPP: {
        // A grey ramp: sources without colours of their own print as greys.
        ULONG n = format == BMF_4BPP ? 16 : 256;
        p.iMode = PAL_INDEXED;
        for (ULONG i = 0; i < n; ++i) {
            // The division by n - 1 makes the last entry exactly 255. With 16 entries the step is
            // 17, so index 1 is 0x111111.
            ULONG g = i * 255 / (n - 1);
            p.colors.push_back(g | (g << 8) | (g << 16));
        }
        break;
    }
    case BMF_16BPP:
        p.iMode = PAL_BITFIELDS;
        p.masks[0] = 0x7C00;
        p.masks[1] = 0x03E0;
        p.masks[2] = 0x001F;
        break;
    default: p.iMode = PAL_BGR; break;
    }
    return p;
}

// out is untouched when the lookup fails.
bool PaletteOf(HPALETTE hpal, PalDesc &out) {
    PaletteInfo info;
    if (!GetPaletteInfo(hpal, &info)) return false;
    out.iMode = info.iMode;
    out.colors = std::move(info.colors);
    out.masks[0] = info.flRed;
    out.masks[1] = info.flGreen;
    out.masks[2] = info.flBlue;
    return true;
}

// Compares only the fields the mode uses. Indexed palettes must match in order and length as well,
// since the index is the pixel value.
bool SamePalette(const PalDesc &a, const PalDesc &b) {
    if (a.iMode != b.iMode) return false;
    if (a.iMode == PAL_INDEXED) return a.colors == b.colors;
    if (a.iMode == PAL_BITFIELDS)
        return a.masks[0] == b.masks[0] && a.masks[1] == b.masks[1] && a.masks[2] == b.masks[2];
    return true;
}

ULONG ToRgb(const PalDesc &pal, ULONG v) {
    switch (pal.iMode) {
    case PAL_INDEXED:
        // An index past the end reads as black, and the mask strips whatever the top byte of an
        // entry holds.
        return v < pal.colors.size() ? pal.colors[v] & 0xFFFFFF : 0;
    case PAL_BITFIELDS:
        return Extract(v, pal.masks[0]) | (Extract(v, pal.masks[1]) << 8) |
               (Extract(v, pal.masks[2]) << 16);
    case PAL_RGB: return v & 0xFFFFFF;
    default:  // PAL_BGR
        // Swaps the outer bytes and keeps the middle one: 0x112233 becomes 0x332211.
        return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
    }
}

ULONG FromRgb(const PalDesc &pal, ULONG rgb) {
    rgb &= 0xFFFFFF;
    switch (pal.iMode) {
    case PAL_INDEXED: {
        ULONG best = 0;
        int bestDist = INT_MAX;
        for (size_t i = 0; i < pal.colors.size(); ++i) {
            int d = Distance(pal.colors[i] & 0xFFFFFF, rgb);
            // The strict comparison lets the lowest index win a tie. An empty palette leaves 0.
            if (d < bestDist) {
                bestDist = d;
                best = static_cast<ULONG>(i);
                if (!d) break;
            }
        }
        return best;
    }
    case PAL_BITFIELDS:
        return Insert(rgb & 0xFF, pal.masks[0]) | Insert((rgb >> 8) & 0xFF, pal.masks[1]) |
               Insert((rgb >> 16) & 0xFF, pal.masks[2]);
    case PAL_RGB: return rgb;
    default: return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    }
}

// Indexed formats need 2 to 2^bpp colours, so 4 bpp takes 2 to 16. Direct formats refuse indexed
// palettes; 16 bpp insists on bit fields, and of the wider ones only 32 bpp allows them.
bool PaletteFits(const PalDesc &pal, ULONG format) {
    ULONG bpp = BitsPerPixel(format);
    if (!bpp) return false;
    if (bpp <= 8) return pal.iMode == PAL_INDEXED && pal.colors.size() >= 2 &&
                         pal.colors.size() <= (size_t{1} << bpp);
    if (pal.iMode == PAL_INDEXED) return false;
    if (bpp == 16) return pal.iMode == PAL_BITFIELDS;
    return pal.iMode != PAL_BITFIELDS || bpp == 32;
}

PalDesc SurfacePalette(const SURFOBJ *pso) {
    // Held until the device's palette has been copied into the result.
    std::lock_guard lock(Lock());
    Surface *s = SurfaceOf(pso);
    if (!s) return DefaultPalette(pso ? pso->iBitmapFormat : BMF_1BPP);
    if (s->so.hdev) {
        Device *dev = FindDevice(s->so.hdev);
        if (dev && dev->hasPalette && PaletteFits(dev->palette, s->so.iBitmapFormat)) return dev->palette;
    }
    return DefaultPalette(s->so.iBitmapFormat);
}

// Entries of equal grey give 1, as do palettes that are not indexed.
ULONG WhiteBit(const PalDesc &pal) {
    if (pal.iMode != PAL_INDEXED || pal.colors.size() < 2) return 1;
    return Grey(pal.colors[0]) > Grey(pal.colors[1]) ? 0 : 1;
}

Xlate *NewXlate(const PalDesc &src, const PalDesc &dst) {
    auto *x = new Xlate();  // the object's public fields start zeroed
    x->src = src;
    x->dst = dst;
    x->iSrcType = static_cast<USHORT>(src.iMode);
    x->iDstType = static_cast<USHORT>(dst.iMode);
    if (SamePalette(src, dst)) {
        // Equal palettes get no table even when indexed; the flag makes XLATEOBJ_iXlate return the
        // value unchanged.
        x->flXlate = XO_TRIVIAL;
    } else if (src.iMode == PAL_INDEXED) {
        x->flXlate = XO_TABLE;
        for (ULONG c : src.colors) x->table.push_back(FromRgb(dst, c));
        x->cEntries = static_cast<ULONG>(x->table.size());
        // Points into the vector's storage, so table must not be resized after this.
        x->pulXlate = x->table.data();
    }
    static std::atomic<ULONG> uniq{1};
    x->iUniq = uniq.fetch_add(1);
    RegisterObject(x);
    return x;
}

void FreeXlate(Xlate *x) {
    if (!x) return;
    UnregisterObject(x);
    x->signature = 0;
    delete x;
}

}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

// Tries the cases in order: no translation, an engine object, then a foreign record's public
// table. A value that none of them covers comes back unchanged.
ULONG XLATEOBJ_iXlate(XLATEOBJ *pxlo, ULONG iColor) {
    if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
    if (Xlate *x = AsXlate(pxlo)) {
        // An index outside the table becomes the target's value for black, in line with ToRgb.
        if (x->src.iMode == PAL_INDEXED)
            return iColor < x->table.size() ? x->table[iColor] : FromRgb(x->dst, 0);
        return FromRgb(x->dst, ToRgb(x->src, iColor));
    }
    if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate && iColor < pxlo->cEntries)
        return pxlo->pulXlate[iColor];
    return iColor;
}

// A null pPal asks for the count alone; otherwise at most cPal entries are copied. Asking an
// indexed palette for masks, or a direct one for colours, gives 0 without setting an error.
ULONG XLATEOBJ_cGetPalette(XLATEOBJ *pxlo, ULONG iPal, ULONG cPal, ULONG *pPal) {
    Xlate *x = AsXlate(pxlo);
    if (!x) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const PalDesc *pal = nullptr;
    bool fields = false;
    switch (iPal) {
    case XO_SRCPALETTE: pal = &x->src; break;
    case XO_DESTPALETTE:
    case XO_DESTDCPALETTE: pal = &x->dst; break;
    case XO_SRCBITFIELDS: pal = &x->src; fields = true; break;
    case XO_DESTBITFIELDS: pal = &x->dst; fields = true; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
    std::vector<ULONG> out;
    if (fields) {
        // Masks go out in the order red, green, blue, so the two fixed layouts differ in which end
        // red takes.
        if (pal->iMode == PAL_BITFIELDS) out.assign(pal->masks, pal->masks + 3);
        else if (pal->iMode == PAL_RGB) out = {0x0000FF, 0x00FF00, 0xFF0000};
        else if (pal->iMode == PAL_BGR) out = {0xFF0000, 0x00FF00, 0x0000FF};
    } else if (pal->iMode == PAL_INDEXED) {
        out = pal->colors;
    }
    if (!pPal) return static_cast<ULONG>(out.size());
    ULONG n = std::min<ULONG>(cPal, static_cast<ULONG>(out.size()));
    std::copy(out.begin(), out.begin() + n, pPal);
    return n;
}

}  // extern "C"

namespace plat {

// Explicit palettes win: srcFormat counts only without srcPalette, and target only without
// dstPalette.
XLATEOBJ *CreateXlate(ULONG srcFormat, HPALETTE srcPalette, const SURFOBJ *target,
                      HPALETTE dstPalette) {
    PalDesc src, dst;
    if (srcPalette ? !PaletteOf(srcPalette, src) : !BitsPerPixel(srcFormat)) {
        if (!srcPalette) SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!srcPalette) src = DefaultPalette(srcFormat);
    if (dstPalette) {
        if (!PaletteOf(dstPalette, dst)) return nullptr;
    } else if (target) {
        // Colours the target's device understands, whatever its bits are.
        std::lock_guard lock(Lock());
        // Unlike SurfacePalette, this takes the device's palette without testing it against the
        // format. The fallback call takes Lock() again on this thread, so the lock has to allow
        // that.
        Device *dev = DeviceOf(target);
        dst = dev && dev->hasPalette ? dev->palette : SurfacePalette(target);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewXlate(src, dst);
}

void DeleteXlate(XLATEOBJ *pxlo) { FreeXlate(AsXlate(pxlo)); }

// Counts registered objects of all kinds, so creations and deletions that balance bring it back to
// its earlier value.
size_t LiveDrawingObjects() {
    std::lock_guard lock(eng::Lock());
    return eng::Registry().size();
}

}  // namespace plat
