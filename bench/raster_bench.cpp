// The raster writer on a 600-dpi Letter page (5100 x 6600 pixels) of
// dithered content, sent as bands the way a raster page goes out, with
// the delta-row writer and with adaptive compression.  The counters show
// the spool bytes the page costs.

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pcl/raster.h"

namespace {

constexpr LONG kWidth = 5100, kHeight = 6600, kBandRows = 512;
constexpr ptrdiff_t kPitch = (kWidth + 7) / 8;

// An 8x8 ordered dither of a smooth picture with noise, with a white
// margin round it and white gaps between picture areas, in the engine's
// polarity (1 = white).
const std::vector<uint8_t> &Page() {
  static const std::vector<uint8_t> page = [] {
    static const int bayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    std::vector<uint8_t> bits(static_cast<size_t>(kPitch) * kHeight, 0xFF);
    std::mt19937 rng(910);
    std::normal_distribution<double> noise(0, 6);
    for (LONG y = 150; y < kHeight - 150; ++y) {
      if ((y / 1000) % 3 == 2 && y % 1000 < 200) continue;  // a white gap
      uint8_t *row = bits.data() + y * kPitch;
      for (LONG x = 150; x < kWidth - 150; ++x) {
        double v = 32 + 28 * std::sin(x / 97.0) * std::cos(y / 61.0) + noise(rng);
        if (v > bayer[y % 8][x % 8]) row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      }
    }
    return bits;
  }();
  return page;
}

struct Sink {
  std::string out;
  static int Write(void *p, DWORD, const void *data, DWORD n) {
    static_cast<Sink *>(p)->out.append(static_cast<const char *>(data), n);
    return 1;
  }
  static void Move(void *p, LONG x, LONG y) {
    static_cast<Sink *>(p)->out += "\x1b*p" + std::to_string(x) + "x" + std::to_string(y) + "Y";
  }
  static void *Alloc(void *, size_t n) { return std::malloc(n); }
  static void Free(void *, void *m) { std::free(m); }
};

void BM_RasterPage(benchmark::State &state) {
  static const pcl::RasterHostOps ops = {Sink::Write, Sink::Move, nullptr, Sink::Alloc, Sink::Free};
  const auto &page = Page();
  Sink sink;
  sink.out.reserve(8 << 20);
  for (auto _ : state) {
    sink.out.clear();
    pcl::RasterState raster;
    pcl::InitRaster(&raster, &ops, &sink, static_cast<LONG>(state.range(0)),
                    pcl::MODELFLAG_END_RASTER_C);
    for (LONG top = 0; top < kHeight; top += kBandRows) {
      LONG rows = std::min(kBandRows, kHeight - top);
      pcl::SendRaster(&raster, page.data() + top * kPitch, kWidth, kPitch, rows, 0, top, FALSE, 0);
    }
    benchmark::DoNotOptimize(sink.out.data());
  }
  state.counters["spool_bytes"] = static_cast<double>(sink.out.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
}

BENCHMARK(BM_RasterPage)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
