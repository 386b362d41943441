// What the engine's drawing services share: surfaces' bits, colours,
// the engine's own drawing objects behind the DDI records, and the row
// operations every service ends in.
#pragma once

#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "objects.h"

namespace plat::eng {

// ---------------------------------------------------------------------------
// Bits of a surface.

struct Bits {
    BYTE *scan0 = nullptr;
    LONG delta = 0;
    LONG cx = 0, cy = 0;
    ULONG format = 0;
    ULONG bpp = 0;
    POINTL pageOrigin{};
    BYTE *row(LONG y) const { return scan0 + static_cast<ptrdiff_t>(y) * delta; }
};

// The bits of a live engine bitmap; false (last error set) for anything
// else: an unknown SURFOBJ, or a device surface, which has no bits.
bool GetBits(const SURFOBJ *pso, Bits &bits);
// The surface is a live device surface (no bits of the engine's).
bool IsDeviceSurface(const SURFOBJ *pso);

inline ULONG GetPixel(const Bits &b, LONG x, LONG y) {
    const BYTE *r = b.row(y);
    switch (b.bpp) {
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4);
    case 8: return r[x];
    case 16: return r[2 * x] | (r[2 * x + 1] << 8);
    case 24: return r[3 * x] | (r[3 * x + 1] << 8) | (static_cast<ULONG>(r[3 * x + 2]) << 16);
    default: {
        ULONG v;
        std::memcpy(&v, r + 4 * x, 4);
        return v;
    }
    }
}

inline void SetPixel(const Bits &b, LONG x, LONG y, ULONG v) {
    BYTE *r = b.row(y);
    switch (b.bpp) {
    case 1: {
        BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
        r[x >> 3] = static_cast<BYTE>((v & 1) ? (r[x >> 3] | bit) : (r[x >> 3] & ~bit));
        break;
    }
    case 4:
        if (x & 1)
            r[x >> 1] = static_cast<BYTE>((r[x >> 1] & 0xF0) | (v & 0x0F));
        else
            r[x >> 1] = static_cast<BYTE>((r[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    case 8: r[x] = static_cast<BYTE>(v); break;
    case 16:
        r[2 * x] = static_cast<BYTE>(v);
        r[2 * x + 1] = static_cast<BYTE>(v >> 8);
        break;
    case 24:
        r[3 * x] = static_cast<BYTE>(v);
        r[3 * x + 1] = static_cast<BYTE>(v >> 8);
        r[3 * x + 2] = static_cast<BYTE>(v >> 16);
        break;
    default: std::memcpy(r + 4 * x, &v, 4); break;
    }
}

inline ULONG PixelMask(ULONG bpp) { return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1); }

// ---------------------------------------------------------------------------
// Colours.  RGB values are 0x00BBGGRR.

PalDesc DefaultPalette(ULONG format);
bool PaletteOf(HPALETTE hpal, PalDesc &out);
bool SamePalette(const PalDesc &a, const PalDesc &b);
ULONG ToRgb(const PalDesc &pal, ULONG value);
// The value of `pal` nearest to an RGB colour.
ULONG FromRgb(const PalDesc &pal, ULONG rgb);
// Whether a palette can describe the pixels of a format.
bool PaletteFits(const PalDesc &pal, ULONG format);
// The palette that gives the meaning of a surface's pixel values: its
// device's palette when that fits the format, else the format's default.
PalDesc SurfacePalette(const SURFOBJ *pso);
// Grey level 0 (black) to 255 (white) of an RGB colour.
inline ULONG Grey(ULONG rgb) {
    return ((rgb & 0xFF) * 77 + ((rgb >> 8) & 0xFF) * 151 + ((rgb >> 16) & 0xFF) * 28 + 128) >> 8;
}
// The 1-bit value of white on a palette of two entries (1 unless the
// palette puts the brighter colour first).
ULONG WhiteBit(const PalDesc &pal);

// ---------------------------------------------------------------------------
// Engine objects behind the DDI records.  The records are the first part
// of each; a record the engine did not make is used by its public fields
// alone.

constexpr uint32_t kClipSig = 0x45636c70;   // "Eclp"
constexpr uint32_t kPathSig = 0x45707468;   // "Epth"
constexpr uint32_t kXlateSig = 0x45786c74;  // "Exlt"
constexpr uint32_t kBrushSig = 0x45627273;  // "Ebrs"
constexpr uint32_t kXformSig = 0x4578666d;  // "Exfm"

struct Clip : CLIPOBJ {
    uint32_t signature = kClipSig;
    // Disjoint rectangles in rows: sorted by top, then left; rectangles of
    // one row share top and bottom.
    std::vector<RECTL> rects;
    // Enumeration.
    std::vector<RECTL> order;
    size_t next = 0;
};

struct Figure {
    POINTFIX start{};
    struct Run {
        bool bezier;
        std::vector<POINTFIX> pts;
    };
    std::vector<Run> runs;
    bool closed = false;
};

struct Path : PATHOBJ {
    uint32_t signature = kPathSig;
    std::vector<Figure> figures;
    bool open = false;  // the last figure takes more lines
    // Enumeration: the path's runs laid out as PATHDATA records.
    std::vector<POINTFIX> flat;
    struct Rec {
        FLONG flags;
        size_t first;
        ULONG count;
    };
    std::vector<Rec> recs;
    size_t next = 0;
};

struct Xlate : XLATEOBJ {
    uint32_t signature = kXlateSig;
    PalDesc src, dst;
    std::vector<ULONG> table;
};

struct Xform : XFORMOBJ {
    uint32_t signature = kXformSig;
    XFORML m{1, 0, 0, 1, 0, 0};
};

// A brush's pattern as the engine draws it, in the pixel values of the
// palette it was made for.
struct BrushPattern {
    LONG cx = 0, cy = 0;
    std::vector<ULONG> pixels;  // cx x cy, row by row, palette values
    std::vector<BYTE> fore;     // hatches: 1 where a line is (foreground)
};

struct BrushData {
    enum Kind { Solid, Hatch, Pattern, Dither } kind = Solid;
    ULONG rgb = 0;          // the logical colour (hatch: its lines)
    ULONG background = 0;   // a hatch's gaps
    ULONG hatch = 0;
    PalDesc palette;        // the palette the brush's values belong to
    ULONG solid = BRUSHOBJ_NOT_SOLID;
    BrushPattern pattern;   // Hatch, Pattern, Dither
    // What DrvRealizeBrush is given: the pattern as a bitmap and the
    // translation of its values to the device's.
    HSURF patternSurface = nullptr;
    Xlate *patternXlate = nullptr;
    ULONG iHatch = 0;
    ~BrushData();
};

struct Brush : BRUSHOBJ {
    uint32_t signature = kBrushSig;
    std::shared_ptr<BrushData> data;
    SURFOBJ *target = nullptr;  // the surface DrvRealizeBrush is told of
    HDEV hdev = nullptr;
    std::vector<BYTE> rbrush;   // BRUSHOBJ_pvAllocRbrush's memory
};

// Registered objects, looked up under Lock().
Clip *AsClip(const CLIPOBJ *pco);
Path *AsPath(const PATHOBJ *ppo);
Xlate *AsXlate(const XLATEOBJ *pxlo);
Brush *AsBrush(const BRUSHOBJ *pbo);
Xform *AsXform(const XFORMOBJ *pxo);
void RegisterObject(const void *obj);
std::unordered_set<const void *> &Registry();
void UnregisterObject(const void *obj);

Xlate *NewXlate(const PalDesc &src, const PalDesc &dst);
void FreeXlate(Xlate *x);

// ---------------------------------------------------------------------------
// Clip regions.

// The rectangles a drawing call may touch: the clip's region (its bounds
// for a rectangle clip; `all` for a trivial one) cut to `limit`.  False
// (last error set) for a complex clip the engine did not make.
bool ClipRects(const CLIPOBJ *pco, const RECTL &limit, std::vector<RECTL> &out);
// y-x banded union of rectangles (empty ones dropped).
std::vector<RECTL> BandedUnion(const std::vector<RECTL> &rects);
bool Intersect(const RECTL &a, const RECTL &b, RECTL &out);
inline bool Empty(const RECTL &r) { return r.left >= r.right || r.top >= r.bottom; }
// A rectangle from outside with its edges in order.
inline RECTL Ordered(const RECTL &r) {
    RECTL o = r;
    if (o.left > o.right) std::swap(o.left, o.right);
    if (o.top > o.bottom) std::swap(o.top, o.bottom);
    return o;
}

// ---------------------------------------------------------------------------
// Paths.

struct Polyline {
    std::vector<POINTFIX> pts;
    bool closed = false;
};
// Figures of a path with its curves flattened (within a quarter pixel).
bool Flatten(const PATHOBJ *ppo, std::vector<Polyline> &out);
void FlattenBezier(POINTFIX p0, POINTFIX p1, POINTFIX p2, POINTFIX p3, std::vector<POINTFIX> &out);

// ---------------------------------------------------------------------------
// Raster operations.

inline bool RopUsesPattern(ULONG rop3) { return ((rop3 >> 4) ^ rop3) & 0x0F; }
inline bool RopUsesSource(ULONG rop3) { return ((rop3 >> 2) ^ rop3) & 0x33; }
inline bool RopUsesDest(ULONG rop3) { return ((rop3 >> 1) ^ rop3) & 0x55; }
// The ROP3 of a ROP2 (1 to 16): the same truth table over P and D.
ULONG Rop2ToRop3(ULONG rop2);

// Evaluates a ROP3 on words of bits.
inline uint64_t Rop3(ULONG rop, uint64_t p, uint64_t s, uint64_t d) {
    switch (rop & 0xFF) {
    case 0x00: return 0;
    case 0xFF: return ~uint64_t{0};
    case 0xCC: return s;
    case 0x33: return ~s;
    case 0xF0: return p;
    case 0x0F: return ~p;
    case 0xAA: return d;
    case 0x55: return ~d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    case 0xA0: return p & d;
    case 0xFA: return p | d;
    case 0xC0: return p & s;
    case 0xB8: return (p & ~s) | (s & d);
    case 0xE2: return (d & ~s) | (s & p);
    default: {
        uint64_t r = 0;
        for (int i = 0; i < 8; ++i) {
            if (!((rop >> i) & 1)) continue;
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        }
        return r;
    }
    }
}

// One span of a 1-bit row: pixels [x0, x1) of `dst` become
// rop(P, S, D), under a mask choosing the foreground or background ROP.
// Each input is a run of bytes lined up with the destination's bytes
// from byte x0 / 8 on (NULL: all zero bits).
struct RowInputs {
    const BYTE *pat = nullptr;
    const BYTE *src = nullptr;
    const BYTE *mask = nullptr;  // NULL: the foreground ROP everywhere
};
void RopRow1(BYTE *dst, LONG x0, LONG x1, const RowInputs &in, ULONG fg, ULONG bg);

// Copies `n` bits starting at bit `from` of `src` to `dst`, starting at
// bit `to` (0 to 7) of dst[0]; the bits of dst[0] before `to` are zero.
void ShiftBits(const BYTE *src, LONG from, BYTE *dst, LONG to, LONG n);

// ---------------------------------------------------------------------------
// Brushes as the engine draws them.

// A brush made ready for drawing on a surface: a solid pixel value, or a
// pattern in the surface's pixel values with a foreground mask.
struct Ink {
    bool solid = true;
    ULONG pixel = 0;
    LONG cx = 0, cy = 0;
    POINTL origin{};              // surface point where the pattern's (0, 0) lies
    std::vector<ULONG> pixels;    // cx x cy
    std::vector<BYTE> fore;       // hatches: 1 where the foreground is
    ULONG at(LONG x, LONG y) const;
    bool foreAt(LONG x, LONG y) const;
};
// False (last error set) for a brush the engine cannot draw.
bool MakeInk(const BRUSHOBJ *pbo, const POINTL *origin, const Bits &bits, const PalDesc &pal, Ink &ink);

// Paints rectangles or spans with a brush and a ROP pair over a
// surface, with hatch foregrounds choosing the foreground ROP.
class Painter {
public:
    Painter(const Bits &bits, const Ink &ink, ULONG fg, ULONG bg);
    // Pixels [x0, x1) of row y.
    void span(LONG y, LONG x0, LONG x1);
    void rect(const RECTL &r);
    // 1-bit surfaces: row y's pattern bits over the surface's whole width
    // (with 8 bytes to spare), and its foreground mask.
    const BYTE *patternRow(LONG y);
    const BYTE *maskRow(LONG y);

private:
    const Bits &b_;
    const Ink &ink_;
    ULONG fg_, bg_;
    bool useMask_;
    // Built on first use, one per pattern row.
    std::vector<std::vector<BYTE>> patRows_, maskRows_;
};

// The halftone threshold of a page pixel: white where the grey level
// (0 black to 255 white) is above it.
ULONG HalftoneThreshold(LONG x, LONG y);
// The 16 thresholds of row y (& 15) of the pattern, by x & 15.
const BYTE *HalftoneRow(LONG y);

// What a blt's source values become on a target: through the
// translation when there is one (and on by colour when its target
// palette is not the surface's), else by colour between the two
// surfaces' palettes (values as they are between equal formats).
class SourceMap {
public:
    bool init(const SURFOBJ *src, const Bits &sb, XLATEOBJ *pxlo, const Bits &tb, const PalDesc &tpal);
    ULONG operator()(ULONG v) {
        if (!table_.empty()) return table_[v];
        if (!haveLast_ || v != last_) {
            last_ = v;
            lastOut_ = compute(v);
            haveLast_ = true;
        }
        return lastOut_;
    }
    // 1-bit sources: what 0 and 1 become.
    ULONG of0() const { return table_[0]; }
    ULONG of1() const { return table_[1]; }

private:
    ULONG compute(ULONG v) const;

    XLATEOBJ *pxlo_ = nullptr;
    Xlate *reg_ = nullptr;
    PalDesc tpal_, spal_;
    bool identity_ = false, viaRgb_ = false;
    ULONG tmask_ = 1;
    std::vector<ULONG> table_;
    bool haveLast_ = false;
    ULONG last_ = 0, lastOut_ = 0;
};

// Stretching failures for tests.
bool StretchShouldFail(LONG rows);

}  // namespace plat::eng
