// Test images for the drawing services: pixels kept one value each,
// packed into engine bitmaps and read back by the tests' own code, so
// that the reference models share nothing with the engine.
#pragma once

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plat/engine.h"

namespace rastertest {

inline ULONG FormatOf(ULONG bpp) {
    switch (bpp) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 16: return BMF_16BPP;
    case 24: return BMF_24BPP;
    default: return BMF_32BPP;
    }
}

struct Img {
    LONG cx = 0, cy = 0;
    ULONG bpp = 1;
    std::vector<ULONG> px;
    Img() = default;
    Img(LONG w, LONG h, ULONG b, ULONG fill = 0) : cx(w), cy(h), bpp(b), px(static_cast<size_t>(w) * h, fill) {}
    ULONG &at(LONG x, LONG y) { return px[static_cast<size_t>(y) * cx + x]; }
    ULONG at(LONG x, LONG y) const { return px[static_cast<size_t>(y) * cx + x]; }
    ULONG mask() const { return bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1; }
};

inline ULONG ReadPx(const BYTE *row, LONG x, ULONG bpp) {
    if (bpp < 8) {
        LONG bit = x * static_cast<LONG>(bpp);
        return (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
    }
    ULONG v = 0;
    for (ULONG k = 0; k < bpp / 8; ++k) v |= static_cast<ULONG>(row[x * (bpp / 8) + k]) << (8 * k);
    return v;
}

inline void WritePx(BYTE *row, LONG x, ULONG bpp, ULONG v) {
    if (bpp < 8) {
        LONG bit = x * static_cast<LONG>(bpp);
        int shift = 8 - static_cast<int>(bpp) - bit % 8;
        BYTE m = static_cast<BYTE>(((1u << bpp) - 1) << shift);
        row[bit / 8] = static_cast<BYTE>((row[bit / 8] & ~m) | ((v << shift) & m));
        return;
    }
    for (ULONG k = 0; k < bpp / 8; ++k) row[x * (bpp / 8) + k] = static_cast<BYTE>(v >> (8 * k));
}

// An engine bitmap holding the image (bottom-up unless asked), locked;
// release with Free.
struct Surf {
    HSURF h = nullptr;
    SURFOBJ *so = nullptr;
    explicit Surf(const Img &img, bool topDown = true) {
        h = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{img.cx, img.cy}, 0, FormatOf(img.bpp), topDown ? BMF_TOPDOWN : 0, nullptr));
        so = EngLockSurface(h);
        put(img);
    }
    ~Surf() {
        if (so) EngUnlockSurface(so);
        if (h) EngDeleteSurface(h);
    }
    Surf(const Surf &) = delete;
    Surf &operator=(const Surf &) = delete;
    BYTE *row(LONG y) const { return static_cast<BYTE *>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta; }
    void put(const Img &img) {
        for (LONG y = 0; y < img.cy; ++y)
            for (LONG x = 0; x < img.cx; ++x) WritePx(row(y), x, img.bpp, img.at(x, y));
    }
    Img get() const {
        ULONG bpp = so->iBitmapFormat == BMF_1BPP ? 1 : so->iBitmapFormat == BMF_4BPP ? 4
                  : so->iBitmapFormat == BMF_8BPP ? 8 : so->iBitmapFormat == BMF_16BPP ? 16
                  : so->iBitmapFormat == BMF_24BPP ? 24 : 32;
        Img img(so->sizlBitmap.cx, so->sizlBitmap.cy, bpp);
        for (LONG y = 0; y < img.cy; ++y)
            for (LONG x = 0; x < img.cx; ++x) img.at(x, y) = ReadPx(row(y), x, bpp);
        return img;
    }
};

inline Img RandomImg(LONG cx, LONG cy, ULONG bpp, std::mt19937 &rng) {
    Img img(cx, cy, bpp);
    for (ULONG &v : img.px) v = rng() & img.mask();
    return img;
}

// The first differing pixel, for messages; empty when equal.
inline std::string Diff(const Img &a, const Img &b) {
    if (a.cx != b.cx || a.cy != b.cy) return "sizes differ";
    for (LONG y = 0; y < a.cy; ++y)
        for (LONG x = 0; x < a.cx; ++x)
            if (a.at(x, y) != b.at(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                       std::to_string(a.at(x, y)) + " vs " + std::to_string(b.at(x, y));
    return "";
}

// The ROP3 truth table on one bit each of pattern, source and target.
inline ULONG RopBit(ULONG rop, ULONG p, ULONG s, ULONG d) { return (rop >> ((p << 2) | (s << 1) | d)) & 1; }

// The same on every bit of pixel values.
inline ULONG RopValue(ULONG rop, ULONG p, ULONG s, ULONG d, ULONG mask) {
    ULONG r = 0;
    for (int b = 0; b < 32; ++b)
        if ((mask >> b) & 1) r |= RopBit(rop, (p >> b) & 1, (s >> b) & 1, (d >> b) & 1) << b;
    return r;
}

}  // namespace rastertest
