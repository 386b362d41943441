// Brushes: the engine's BRUSHOBJs, their realization by the driver, and
// their patterns as the engine draws them.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>

#include "draw.h"
#include "plat/base.h"
#include "tile_dither.h"

namespace plat::eng {

namespace {

// The hatch patterns, one byte per row, 1 = line.
constexpr BYTE kHatches[HS_DDI_MAX][8] = {
    {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},
    {0x01, 0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82},
};

// A 16 x 16 ordered-dither order (0 to 255), built as each 2 x 2 step
// of the recursive order {0, 2; 3, 1}, with the finest step weighing
// most so that neighbouring thresholds lie far apart.
ULONG Bayer16(LONG x, LONG y) {
    ULONG v = 0;
    for (int bit = 0; bit < 4; ++bit) {
        ULONG xb = (x >> bit) & 1, yb = (y >> bit) & 1;
        v = (v << 2) | ((xb ^ yb) << 1 | yb);
    }
    return v;
}

HSURF MakePatternBitmap(LONG cx, LONG cy, ULONG format, const BYTE *bits, LONG pitch) {
    HBITMAP hbm = EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr);
    if (!hbm) return nullptr;
    SURFOBJ *so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    LONG rowBytes = static_cast<LONG>((static_cast<ULONG>(cx) * BitsPerPixel(format) + 7) / 8);
    for (LONG y = 0; y < cy; ++y)
        std::memcpy(static_cast<BYTE *>(so->pvScan0) + y * so->lDelta, bits + y * pitch, rowBytes);
    EngUnlockSurface(so);
    return reinterpret_cast<HSURF>(hbm);
}

// The pattern the driver dithers a colour into, or false when it leaves
// the colour to the engine.
bool DriverDither(SURFOBJ *target, Device &dev, ULONG rgb, BrushData &d) {
    auto dither = reinterpret_cast<PFN_DrvDitherColor>(DriverFn(target, INDEX_DrvDitherColor));
    const DEVINFO &di = dev.devinfo;
    ULONG bpp = BitsPerPixel(di.iDitherFormat);
    if (!dither || !bpp || di.cxDither == 0 || di.cyDither == 0 || di.cxDither > 256 ||
        di.cyDither > 256)
        return false;
    LONG pitch = static_cast<LONG>(((di.cxDither * bpp + 31) / 32) * 4);
    // Room to spare beyond the pattern, for drivers that round it up.
    std::vector<BYTE> buf(std::max<size_t>(static_cast<size_t>(pitch) * di.cyDither, 4096) + 64, 0);
    ULONG mode = bpp == 1 ? DM_MONOCHROME : DM_DEFAULT;
    ULONG answer = dither(dev.dhpdev, mode, rgb, reinterpret_cast<ULONG *>(buf.data()));
    if (answer != DCR_DRIVER && answer != DCR_HALFTONE) return false;
    d.kind = BrushData::Dither;
    d.pattern.cx = di.cxDither;
    d.pattern.cy = di.cyDither;
    Bits b;
    b.scan0 = buf.data();
    b.delta = pitch;
    b.bpp = bpp;
    for (LONG y = 0; y < d.pattern.cy; ++y)
        for (LONG x = 0; x < d.pattern.cx; ++x) d.pattern.pixels.push_back(GetPixel(b, x, y));
    d.patternSurface = MakePatternBitmap(d.pattern.cx, d.pattern.cy, di.iDitherFormat, buf.data(), pitch);
    return d.patternSurface != nullptr;
}

// The engine's own dither of a colour on a two-colour palette.
void EngineDither(ULONG rgb, BrushData &d) {
    ULONG white = WhiteBit(d.palette);
    ULONG g = Grey(rgb);
    d.kind = BrushData::Dither;
    d.pattern.cx = d.pattern.cy = 16;
    std::vector<BYTE> bits(16 * 4, 0);
    for (LONG y = 0; y < 16; ++y) {
        for (LONG x = 0; x < 16; ++x) {
            ULONG v = g > HalftoneThreshold(x, y) ? white : 1 - white;
            d.pattern.pixels.push_back(v);
            if (v) bits[y * 4 + x / 8] |= static_cast<BYTE>(0x80 >> (x & 7));
        }
    }
    d.patternSurface = MakePatternBitmap(16, 16, BMF_1BPP, bits.data(), 4);
}

// The pixel values a colour is drawn with: one value of the palette, or
// on a device that dithers a colour between its two the pattern it is
// dithered into, the driver's when it gives one.
BrushPattern Shade(SURFOBJ *target, Device &dev, bool hasDevice, const PalDesc &pal, ULONG rgb) {
    BrushPattern one;
    one.cx = one.cy = 1;
    one.pixels = {FromRgb(pal, rgb)};
    const FLONG dithers = GCAPS_COLOR_DITHER | GCAPS_MONO_DITHER;
    if (!hasDevice || !(dev.devinfo.flGraphicsCaps & dithers) || pal.iMode != PAL_INDEXED ||
        pal.colors.size() != 2 || (pal.colors[one.pixels[0]] & 0xFFFFFF) == rgb)
        return one;
    BrushData d;
    d.palette = pal;
    if (DriverDither(target, dev, rgb, d)) return d.pattern;
    if (DriverFn(target, INDEX_DrvDitherColor)) return one;
    EngineDither(rgb, d);
    return d.patternSurface ? d.pattern : one;
}

// A hatch's lines are one pixel wide: taken from their shade's dither
// where they lie, a pale shade's few dots may all miss a line, or all fall
// on it.  Each line takes instead its shade's share of dots along its
// pixels, a remainder carried from pixel to pixel: it prints its shade,
// and the palest takes its first dot as soon as its shade owes one.
class HatchLineShade {
public:
    HatchLineShade(const BrushPattern &shade, ULONG white, ULONG hatch)
        : shade_(shade), hatch_(hatch), pixels_(static_cast<int64_t>(shade.cx) * shade.cy), white_(white) {
        for (ULONG v : shade.pixels) {
            if (v == white) continue;
            ink_ = v;
            ++dots_;
        }
        // One dot short of the first.
        std::fill(std::begin(carry_), std::end(carry_), pixels_ - 1);
    }

    // The pixel of the line at (x, y) of the pattern, its pixels taken in
    // order.
    ULONG Next(LONG x, LONG y) {
        if (pixels_ <= 1) return shade_.pixels[0];
        int64_t &carry = carry_[RunOf(x, y)];
        carry += dots_;
        if (carry < pixels_) return white_;
        carry -= pixels_;
        return ink_;
    }

private:
    // The ways a line runs, by the neighbour of its pixel that is a line
    // pixel too: left, above, above left, above right (or none).
    enum Run { kAcross, kDown, kFalling, kRising, kRuns };

    Run RunOf(LONG x, LONG y) const {
        const auto line = [&](LONG dx, LONG dy) {
            return (kHatches[hatch_][(y + dy + 8) % 8] >> (7 - (x + dx + 8) % 8)) & 1;
        };
        return line(-1, 0) ? kAcross : line(0, -1) ? kDown : line(-1, -1) ? kFalling : kRising;
    }

    const BrushPattern &shade_;
    ULONG hatch_;
    int64_t pixels_, dots_ = 0;
    ULONG white_, ink_ = 0;
    // Each run's remainder of dots owed, in pixels of the shade's pattern.
    int64_t carry_[kRuns];
};

// A pattern brush's pixels (`rgb`, `cx` by `cy`, row by row) in the
// values of `pal`, a device's two colours between which it dithers.  Each
// pixel taken to the nearer of the two, a pale pattern printed nothing and
// a grey one black or nothing; each taken from its colour's dither where it
// lies, a pale one-pixel line or a lone pixel would meet only the dither's
// places along it, where a pale shade's few dots may never be.  The
// pattern is dithered as a whole instead, each feature of it given its
// colours' share of dots.  False, `out` untouched, when no colour of the
// pattern lies between the two or memory runs out.
bool DitherPattern(SURFOBJ *target, Device &dev, const PalDesc &pal, LONG cx, LONG cy,
                   const std::vector<ULONG> &rgb, BrushPattern &out) {
    // Each colour's shade and its share of dots, in 65536ths.
    constexpr uint32_t kWhole = 1u << 16;
    struct Ink {
        BrushPattern shade;
        uint32_t dots = 0;
    };
    std::map<ULONG, Ink> inks;
    // The colour whose shade a pixel takes: its own, or past the first
    // kColours of a pattern of many its grey, so that a photograph taken
    // as a brush asks the device for no more than a few thousand dithers.
    constexpr size_t kColours = 4096;
    const auto key = [&](ULONG c) {
        if (inks.size() < kColours || inks.count(c) != 0) return c;
        const ULONG g = Grey(c);
        return g | g << 8 | g << 16;
    };
    const ULONG white = WhiteBit(pal);
    LONG tileX = cx, tileY = cy;
    bool grey = false;
    for (ULONG c : rgb) {
        const ULONG k = key(c);
        auto [it, added] = inks.try_emplace(k);
        if (!added) continue;
        Ink &ink = it->second;
        ink.shade = Shade(target, dev, true, pal, k);
        if (ink.shade.cx <= 0 || ink.shade.cy <= 0 ||
            ink.shade.pixels.size() != static_cast<size_t>(ink.shade.cx) * static_cast<size_t>(ink.shade.cy))
            return false;
        const int64_t area = static_cast<int64_t>(ink.shade.pixels.size());
        const int64_t dots = std::count_if(ink.shade.pixels.begin(), ink.shade.pixels.end(),
                                           [&](ULONG v) { return v != white; });
        ink.dots = static_cast<uint32_t>((dots * kWhole + area / 2) / area);
        if (dots == 0 || dots == area) continue;
        grey = true;
        tileX = std::lcm(tileX, ink.shade.cx);
        tileY = std::lcm(tileY, ink.shade.cy);
        // A tile holding every dither's places whole, when it is no larger
        // than a brush may be; else the pattern's own, the dithers meeting
        // at its edges.
        if (int64_t{tileX} * tileY > (int64_t{1} << 22)) {
            tileX = cx;
            tileY = cy;
        }
    }
    if (!grey) return false;
    const size_t n = static_cast<size_t>(tileX) * static_cast<size_t>(tileY);
    std::vector<uint32_t> dots(n);
    std::vector<uint8_t> natural(n), ink(n);
    for (LONG y = 0; y < tileY; ++y)
        for (LONG x = 0; x < tileX; ++x) {
            const Ink &i = inks[key(rgb[static_cast<size_t>(y % cy) * cx + x % cx])];
            const size_t at = static_cast<size_t>(y) * tileX + x;
            dots[at] = i.dots;
            natural[at] = i.shade.pixels[static_cast<size_t>(y % i.shade.cy) * i.shade.cx + x % i.shade.cx] != white;
        }
    if (!tiledither::DitherTile(tileX, tileY, kWhole, dots.data(), natural.data(), ink.data())) return false;
    out.cx = tileX;
    out.cy = tileY;
    out.pixels.resize(n);
    for (size_t i = 0; i < n; ++i) out.pixels[i] = ink[i] != 0 ? 1 - white : white;
    return true;
}

}  // namespace

BrushData::~BrushData() {
    if (patternSurface) EngDeleteSurface(patternSurface);
    FreeXlate(patternXlate);
}

namespace {

struct Thresholds {
    BYTE t[16][16];
    Thresholds() {
        for (LONG y = 0; y < 16; ++y)
            for (LONG x = 0; x < 16; ++x) t[y][x] = static_cast<BYTE>(Bayer16(x, y) * 255 / 256);
    }
};

const Thresholds &HalftoneTable() {
    static const Thresholds table;
    return table;
}

}  // namespace

ULONG HalftoneThreshold(LONG x, LONG y) { return HalftoneTable().t[y & 15][x & 15]; }
const BYTE *HalftoneRow(LONG y) { return HalftoneTable().t[y & 15]; }

ULONG Ink::at(LONG x, LONG y) const {
    if (solid) return pixel;
    LONG px = (x - origin.x) % cx, py = (y - origin.y) % cy;
    if (px < 0) px += cx;
    if (py < 0) py += cy;
    return pixels[static_cast<size_t>(py) * cx + px];
}

bool Ink::foreAt(LONG x, LONG y) const {
    if (solid || fore.empty()) return true;
    LONG px = (x - origin.x) % cx, py = (y - origin.y) % cy;
    if (px < 0) px += cx;
    if (py < 0) py += cy;
    return fore[static_cast<size_t>(py) * cx + px] != 0;
}

bool MakeInk(const BRUSHOBJ *pbo, const POINTL *origin, const Bits &bits, const PalDesc &pal, Ink &ink) {
    ink = Ink{};
    if (!pbo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    ULONG mask = PixelMask(bits.bpp);
    Brush *br = AsBrush(pbo);
    // Values of the brush's palette in the target's.
    auto convert = [&](ULONG v) {
        if (!br || SamePalette(br->data->palette, pal)) return v & mask;
        return FromRgb(pal, ToRgb(br->data->palette, v)) & mask;
    };
    if (pbo->iSolidColor != BRUSHOBJ_NOT_SOLID) {
        ink.solid = true;
        ink.pixel = convert(pbo->iSolidColor);
        return true;
    }
    if (!br || br->data->pattern.cx <= 0 || br->data->pattern.cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const BrushPattern &p = br->data->pattern;
    ink.solid = false;
    ink.cx = p.cx;
    ink.cy = p.cy;
    ink.origin = origin ? *origin : POINTL{0, 0};
    ink.pixels.reserve(p.pixels.size());
    ULONG last = 0, lastOut = convert(0);
    bool have = false;
    for (ULONG v : p.pixels) {
        if (!have || v != last) {
            last = v;
            lastOut = convert(v);
            have = true;
        }
        ink.pixels.push_back(lastOut);
    }
    ink.fore = p.fore;
    return true;
}

}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ *pbo, ULONG cj) {
    Brush *br = AsBrush(pbo);
    if (!br || cj == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (cj > (64u << 20)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // One realization per brush: a second allocation replaces the first.
    br->rbrush.assign(cj, 0);
    return br->rbrush.data();
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ *pbo) {
    Brush *br = AsBrush(pbo);
    if (!br) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (pbo->pvRbrush) return pbo->pvRbrush;
    const BrushData &d = *br->data;
    if (d.kind == BrushData::Solid || !d.patternSurface || !br->target) return nullptr;
    auto realize = reinterpret_cast<PFN_DrvRealizeBrush>(DriverFn(br->target, INDEX_DrvRealizeBrush));
    if (!realize) return nullptr;
    SURFOBJ *pattern = EngLockSurface(d.patternSurface);
    if (!pattern) return nullptr;
    br->rbrush.clear();
    BOOL ok = realize(pbo, br->target, pattern, nullptr, d.patternXlate, d.iHatch);
    EngUnlockSurface(pattern);
    if (!ok) {
        br->rbrush.clear();
        pbo->pvRbrush = nullptr;
        return nullptr;
    }
    if (!pbo->pvRbrush && !br->rbrush.empty()) pbo->pvRbrush = br->rbrush.data();
    return pbo->pvRbrush;
}

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ *pbo) {
    if (!pbo) return 0xFFFFFFFF;
    Brush *br = AsBrush(pbo);
    if (!br) return pbo->iSolidColor;
    if (br->data->kind == BrushData::Solid || br->data->kind == BrushData::Dither) return br->data->rgb;
    return 0xFFFFFFFF;
}

}  // extern "C"

namespace plat {

BRUSHOBJ *CreateBrush(const BrushDesc &desc, SURFOBJ *target) {
    if (!target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto d = std::make_shared<BrushData>();
    Device dev;
    bool hasDevice = false;
    {
        std::lock_guard lock(Lock());
        if (!SurfaceOf(target)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (Device *p = DeviceOf(target); p && p->hasPalette) {
            dev.devinfo = p->devinfo;
            dev.dhpdev = p->dhpdev;
            dev.palette = p->palette;
            hasDevice = true;
        }
    }
    d->palette = hasDevice ? dev.palette : SurfacePalette(target);
    d->rgb = desc.color & 0xFFFFFF;
    switch (desc.style) {
    case BrushDesc::Solid: {
        if (d->palette.iMode != PAL_INDEXED) {
            d->solid = FromRgb(d->palette, d->rgb);
            break;
        }
        ULONG nearest = FromRgb(d->palette, d->rgb);
        if ((d->palette.colors[nearest] & 0xFFFFFF) == d->rgb) {
            d->solid = nearest;
            break;
        }
        // A colour between the palette's: the device dithers it when it
        // says it can, the driver first.
        FLONG dithers = GCAPS_COLOR_DITHER | GCAPS_MONO_DITHER;
        if (hasDevice && (dev.devinfo.flGraphicsCaps & dithers)) {
            if (DriverDither(target, dev, d->rgb, *d)) {
                d->iHatch = RB_DITHERCOLOR | d->rgb;
                d->patternXlate = NewXlate(d->palette, d->palette);
                break;
            }
            if (!DriverFn(target, INDEX_DrvDitherColor) && d->palette.colors.size() == 2) {
                EngineDither(d->rgb, *d);
                if (!d->patternSurface) return nullptr;
                d->iHatch = RB_DITHERCOLOR | d->rgb;
                d->patternXlate = NewXlate(d->palette, d->palette);
                break;
            }
        }
        d->kind = BrushData::Solid;
        d->solid = nearest;
        break;
    }
    case BrushDesc::Hatch: {
        if (desc.hatch >= HS_DDI_MAX) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        d->kind = BrushData::Hatch;
        d->hatch = desc.hatch;
        d->iHatch = desc.hatch;
        d->background = desc.background & 0xFFFFFF;
        // Lines and gaps in their colours' shades, as solid brushes of
        // those colours would fill them: a grey hatch on a device of black
        // and white prints grey, not the nearer of the two.
        const BrushPattern fore = Shade(target, dev, hasDevice, d->palette, d->rgb);
        const BrushPattern back = Shade(target, dev, hasDevice, d->palette, d->background);
        d->pattern.cx = std::lcm(std::lcm(8, fore.cx), back.cx);
        d->pattern.cy = std::lcm(std::lcm(8, fore.cy), back.cy);
        HatchLineShade lines(fore, WhiteBit(d->palette), desc.hatch);
        for (LONG y = 0; y < d->pattern.cy; ++y) {
            for (LONG x = 0; x < d->pattern.cx; ++x) {
                bool line = (kHatches[desc.hatch][y % 8] >> (7 - x % 8)) & 1;
                d->pattern.pixels.push_back(
                    line ? lines.Next(x, y) : back.pixels[static_cast<size_t>(y % back.cy) * back.cx + x % back.cx]);
                d->pattern.fore.push_back(line ? 1 : 0);
            }
        }
        BYTE rows[8 * 4] = {};
        for (int y = 0; y < 8; ++y) rows[y * 4] = kHatches[desc.hatch][y];
        d->patternSurface = MakePatternBitmap(8, 8, BMF_1BPP, rows, 4);
        if (!d->patternSurface) return nullptr;
        // Index 0 is the gaps' colour, index 1 the lines'.
        PalDesc two;
        two.iMode = PAL_INDEXED;
        two.colors = {d->background, d->rgb};
        d->patternXlate = NewXlate(two, d->palette);
        break;
    }
    case BrushDesc::Pattern: {
        SurfaceInfo info;
        if (!desc.pattern || !GetSurfaceInfo(desc.pattern, &info) || info.so.iType != STYPE_BITMAP) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        PalDesc pal;
        if (desc.patternPalette ? !PaletteOf(desc.patternPalette, pal) : false) return nullptr;
        if (!desc.patternPalette) pal = DefaultPalette(info.so.iBitmapFormat);
        SURFOBJ *so = EngLockSurface(desc.pattern);
        if (!so) return nullptr;
        Bits b;
        GetBits(so, b);
        // A brush pattern is a small tile; a page-sized one is refused.
        if (static_cast<int64_t>(b.cx) * b.cy > (int64_t{1} << 22)) {
            EngUnlockSurface(so);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        d->kind = BrushData::Pattern;
        d->iHatch = HS_DDI_MAX;
        d->pattern.cx = b.cx;
        d->pattern.cy = b.cy;
        std::vector<ULONG> colours;
        colours.reserve(static_cast<size_t>(b.cx) * b.cy);
        std::vector<BYTE> rows;
        LONG rowBytes = static_cast<LONG>((static_cast<ULONG>(b.cx) * b.bpp + 7) / 8);
        for (LONG y = 0; y < b.cy; ++y) {
            for (LONG x = 0; x < b.cx; ++x) colours.push_back(ToRgb(pal, GetPixel(b, x, y)) & 0xFFFFFF);
            rows.insert(rows.end(), b.row(y), b.row(y) + rowBytes);
        }
        // On a device that dithers, colours between its two are dithered,
        // as solid brushes of them would be; elsewhere each pixel takes
        // its nearest value.
        const FLONG dithers = GCAPS_COLOR_DITHER | GCAPS_MONO_DITHER;
        if (!hasDevice || !(dev.devinfo.flGraphicsCaps & dithers) || d->palette.iMode != PAL_INDEXED ||
            d->palette.colors.size() != 2 || !DitherPattern(target, dev, d->palette, b.cx, b.cy, colours, d->pattern)) {
            d->pattern.pixels.reserve(colours.size());
            for (ULONG c : colours) d->pattern.pixels.push_back(FromRgb(d->palette, c));
        }
        d->patternSurface = MakePatternBitmap(b.cx, b.cy, b.format, rows.data(), rowBytes);
        EngUnlockSurface(so);
        if (!d->patternSurface) return nullptr;
        d->patternXlate = NewXlate(pal, d->palette);
        break;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto *br = new Brush;
    br->data = std::move(d);
    br->iSolidColor = br->data->kind == BrushData::Solid ? br->data->solid : BRUSHOBJ_NOT_SOLID;
    br->pvRbrush = nullptr;
    br->flColorType = 0;
    br->target = target;
    br->hdev = target->hdev;
    RegisterObject(br);
    return br;
}

BRUSHOBJ *CopyBrush(const BRUSHOBJ *pbo, SURFOBJ *target) {
    Brush *src = AsBrush(pbo);
    auto *br = new Brush;
    if (src) {
        br->data = src->data;
    } else if (pbo && pbo->iSolidColor != BRUSHOBJ_NOT_SOLID) {
        // A solid brush of the caller's own: its colour is all there is.
        br->data = std::make_shared<BrushData>();
        br->data->palette = target ? SurfacePalette(target) : DefaultPalette(BMF_1BPP);
        br->data->solid = pbo->iSolidColor;
        br->data->rgb = ToRgb(br->data->palette, pbo->iSolidColor);
    } else {
        delete br;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    br->iSolidColor = br->data->kind == BrushData::Solid ? br->data->solid : BRUSHOBJ_NOT_SOLID;
    br->pvRbrush = nullptr;
    br->flColorType = 0;
    br->target = target ? target : (src ? src->target : nullptr);
    br->hdev = br->target ? br->target->hdev : nullptr;
    RegisterObject(br);
    return br;
}

void DeleteBrush(BRUSHOBJ *pbo) {
    Brush *br = AsBrush(pbo);
    if (!br) return;
    UnregisterObject(br);
    br->signature = 0;
    delete br;
}

}  // namespace plat
