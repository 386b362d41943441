// The engine's pixel services on a band of an A4 page at 600 dpi (4960
// pixels wide, 413 rows: a 24-bit page's band in 6 MB): pattern and source
// transfers, and halftoned stretching from 8 and 24-bit pictures.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "plat/engine.h"

namespace {

// Both divide by 4 for the stretch's source: 4960 / 4 is 1240 exactly, 413 / 4 is cut to 103.
constexpr LONG kWidth = 4960, kRows = 413;

struct Bitmap {
    HSURF h = nullptr;
    SURFOBJ *so = nullptr;
    Bitmap(LONG cx, LONG cy, ULONG format, unsigned seed) {
        h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr));
        so = EngLockSurface(h);
        std::mt19937 rng(seed);
        auto *bits = static_cast<BYTE *>(so->pvBits);
        // Fills the whole buffer, any row padding included; a fixed seed gives the same bits on
        // every run.
        for (ULONG i = 0; i < so->cjBits; ++i) bits[i] = static_cast<BYTE>(rng());
    }
    ~Bitmap() {
        // Undoes the constructor in reverse: the lock goes before the surface it was taken on.
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
};

void BM_BitBltPatternOverBand(benchmark::State &state) {
    Bitmap band(kWidth, kRows, BMF_1BPP, 1), pattern(8, 8, BMF_1BPP, 2);
    plat::BrushDesc d;
    d.style = plat::BrushDesc::Pattern;
    d.pattern = pattern.h;
    BRUSHOBJ *brush = plat::CreateBrush(d, band.so);
    RECTL all{0, 0, kWidth, kRows};
    // Eight pixels at 1 bpp are one byte, so an origin of 3 across keeps the pattern's bytes off
    // the band's byte boundaries.
    POINTL org{3, 5};
    // An XOR has to read the band as well as write it, and each second pass restores the bits of
    // the one before.
    for (auto _ : state)
        EngBitBlt(band.so, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, brush, &org, ROP4_PATINVERT);
    // Band pixels, 4960 x 413 = 2,048,480 a pass, multiplied in the counter's 64 bits.
    state.SetItemsProcessed(state.iterations() * kWidth * kRows);
    plat::DeleteBrush(brush);
}
BENCHMARK(BM_BitBltPatternOverBand)->Unit(benchmark::kMillisecond);

void BM_BitBltUnalignedSourceOverBand(benchmark::State &state) {
    Bitmap band(kWidth, kRows, BMF_1BPP, 1), src(kWidth, kRows, BMF_1BPP, 3);
    // Source column 2 lands on column 5, so every row is shifted by 3 bits and cannot be copied
    // bytewise.
    RECTL r{5, 0, kWidth, kRows};
    POINTL from{2, 0};
    for (auto _ : state)
        EngBitBlt(band.so, src.so, nullptr, nullptr, nullptr, &r, &from, nullptr, nullptr, nullptr, ROP4_SRCINVERT);
    state.SetItemsProcessed(state.iterations() * kWidth * kRows);
}
BENCHMARK(BM_BitBltUnalignedSourceOverBand)->Unit(benchmark::kMillisecond);

void BM_StretchHalftoneOntoBand(benchmark::State &state) {
    ULONG format = static_cast<ULONG>(state.range(0));
    // A picture at a quarter of the page's resolution, scaled up 4 times.
    Bitmap band(kWidth, kRows, BMF_1BPP, 1), picture(kWidth / 4, kRows / 4 + 1, format, 4);
    XLATEOBJ *x = plat::CreateXlate(format, nullptr, band.so);
    // 1240 x 103 onto 4960 x 413 is 4 times across and slightly over 4 down; the picture's 104th
    // row stays unread by the rectangle.
    RECTL dest{0, 0, kWidth, kRows}, src{0, 0, kWidth / 4, kRows / 4};
    for (auto _ : state)
        EngStretchBlt(band.so, picture.so, nullptr, nullptr, x, nullptr, nullptr, &dest, &src, nullptr, HALFTONE);
    // Counts destination pixels, so the rates for both picture formats compare directly.
    state.SetItemsProcessed(state.iterations() * kWidth * kRows);
    plat::DeleteXlate(x);
}
BENCHMARK(BM_StretchHalftoneOntoBand)->Arg(BMF_8BPP)->Arg(BMF_24BPP)->Unit(benchmark::kMillisecond);

}  // namespace
