// Combining regions: thin rectangles across an A4 page at 600 dpi (4960 x
// 7016 pixels) added one at a time with XOR, as a clip built from many
// pieces is, and two regions of many rectangles combined in one call.

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "plat/gdi.h"

namespace {

constexpr int kWidth = 4960, kHeight = 7016;

// Thin rectangles at random places: lying (a few rows high, up to a
// fifth of the page wide) or standing (a few columns wide, up to a fifth
// of the page high).
std::vector<RECT> ThinRects(int count, bool standing, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> x(0, kWidth - 1), y(0, kHeight - 1), thin(1, 4), len(50, kWidth / 5);
    std::vector<RECT> out;
    for (int i = 0; i < count; ++i) {
        const int left = x(rng), top = y(rng);
        if (standing)
            out.push_back(RECT{left, top, left + thin(rng), top + len(rng)});
        else
            out.push_back(RECT{left, top, left + len(rng), top + thin(rng)});
    }
    return out;
}

void XorOneByOne(benchmark::State &state, bool standing) {
    const std::vector<RECT> rects = ThinRects(static_cast<int>(state.range(0)), standing, 7);
    for (auto _ : state) {
        HRGN all = CreateRectRgn(0, 0, 0, 0), one = CreateRectRgn(0, 0, 0, 0);
        for (const RECT &r : rects) {
            SetRectRgn(one, r.left, r.top, r.right, r.bottom);
            CombineRgn(all, all, one, RGN_XOR);
        }
        RECT box;
        benchmark::DoNotOptimize(GetRgnBox(all, &box));
        DeleteObject(one);
        DeleteObject(all);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_XorLyingThinRects(benchmark::State &state) { XorOneByOne(state, false); }
void BM_XorStandingThinRects(benchmark::State &state) { XorOneByOne(state, true); }
BENCHMARK(BM_XorLyingThinRects)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XorStandingThinRects)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// A region of `count` rectangles in many bands, made once; the timing is
// of one combining call of two such regions.
HRGN ManyBands(int count, unsigned seed) {
    HRGN all = CreateRectRgn(0, 0, 0, 0), one = CreateRectRgn(0, 0, 0, 0);
    for (const RECT &r : ThinRects(count, false, seed)) {
        SetRectRgn(one, r.left, r.top, r.right, r.bottom);
        CombineRgn(all, all, one, RGN_OR);
    }
    DeleteObject(one);
    return all;
}

void BM_CombineTwoRegions(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    HRGN a = ManyBands(count, 1), b = ManyBands(count, 2), out = CreateRectRgn(0, 0, 0, 0);
    for (auto _ : state) benchmark::DoNotOptimize(CombineRgn(out, a, b, RGN_XOR));
    state.SetItemsProcessed(state.iterations() * 2 * count);
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(out);
}
BENCHMARK(BM_CombineTwoRegions)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
