// Round trips: bitmaps of text-like, photo-like, sparse and empty content
// at many widths go through the raster writer and come back bit for bit
// through the test interpreter, for every compression, from bands and
// from blts with left edges on and off a byte, top-down and bottom-up.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pcl_decoder.h"
#include "raster_host.h"

using rastertest::Host;

namespace {

using Bytes = std::vector<uint8_t>;

enum class Content { Text, Photo, Sparse, Empty };

const char *Name(Content c) {
  switch (c) {
    case Content::Text: return "text";
    case Content::Photo: return "photo";
    case Content::Sparse: return "sparse";
    case Content::Empty: return "empty";
  }
  return "?";
}

// A bitmap in the engine's polarity (1 = white) whose picture starts
// `lead` pixels into each row.  The bits before and after the picture and
// the padding bytes hold random garbage.
struct Picture {
  LONG width, rows, lead;
  ptrdiff_t pitch;
  Bytes bits;

  Picture(LONG w, LONG r, LONG leadPixels, uint32_t seed)
      : width(w), rows(r), lead(leadPixels), pitch((leadPixels + w + 7) / 8 + 3) {
    std::mt19937 rng(seed);
    bits.resize(static_cast<size_t>(pitch) * rows);
    for (auto &b : bits) b = static_cast<uint8_t>(rng());
    for (LONG y = 0; y < rows; ++y)
      for (LONG x = 0; x < width; ++x) Set(x, y, false);
  }
  void Set(LONG x, LONG y, bool black) {
    LONG bit = lead + x;
    uint8_t &b = bits[static_cast<size_t>(y) * pitch + bit / 8];
    uint8_t m = static_cast<uint8_t>(0x80 >> (bit % 8));
    b = black ? (b & ~m) : (b | m);
  }
  bool Black(LONG x, LONG y) const {
    LONG bit = lead + x;
    return !((bits[static_cast<size_t>(y) * pitch + bit / 8] >> (7 - bit % 8)) & 1);
  }
  // The picture in the printer's polarity, as Extract gives it.
  Bytes Raster() const {
    LONG nb = (width + 7) / 8;
    Bytes out(static_cast<size_t>(nb) * rows, 0);
    for (LONG y = 0; y < rows; ++y)
      for (LONG x = 0; x < width; ++x)
        if (Black(x, y)) out[static_cast<size_t>(y) * nb + x / 8] |= 0x80 >> (x % 8);
    return out;
  }
  size_t CountBlack() const {
    size_t n = 0;
    for (LONG y = 0; y < rows; ++y)
      for (LONG x = 0; x < width; ++x) n += Black(x, y);
    return n;
  }
};

void Draw(Picture &p, Content content, uint32_t seed) {
  std::mt19937 rng(seed);
  switch (content) {
    case Content::Empty:
      break;
    case Content::Text: {
      // Lines of glyph boxes with stems, bars and dots, and word gaps:
      // white rows between lines, ragged right ends.
      for (LONG base = 4; base + 16 < p.rows; base += 24) {
        LONG lineEnd = p.width - static_cast<LONG>(rng() % (p.width / 3 + 1));
        for (LONG x = 2; x + 10 < lineEnd;) {
          LONG glyph = 6 + static_cast<LONG>(rng() % 6);
          uint32_t shape = rng();
          for (LONG y = 0; y < 16; ++y)
            for (LONG i = 0; i < glyph; ++i) {
              bool stem = (shape & 1) && i < 2;
              bool bar = (shape & 2) && (y == 0 || y == 15 || y == 8);
              bool dot = (shape & 4) && ((i * 7 + y * 3) % 11 == 0);
              if (stem || bar || dot) p.Set(x + i, base + y, true);
            }
          x += glyph + 2 + (rng() % 5 == 0 ? 8 : 0);
        }
      }
      break;
    }
    case Content::Photo: {
      // An 8x8 ordered dither of a smooth image with noise.
      const auto &bayer = pcltest::kOrderedDither8;
      std::normal_distribution<double> noise(0, 6);
      for (LONG y = 0; y < p.rows; ++y)
        for (LONG x = 0; x < p.width; ++x) {
          double v = 32 + 28 * std::sin(x / 37.0) * std::cos(y / 23.0) + noise(rng);
          p.Set(x, y, v > bayer[y % 8][x % 8]);
        }
      break;
    }
    case Content::Sparse:
      for (LONG y = 0; y < p.rows; ++y) {
        if (rng() % 3 == 0) continue;
        for (int k = rng() % 4; k > 0; --k) p.Set(static_cast<LONG>(rng() % p.width), y, true);
        if (rng() % 5 == 0) {
          LONG a = static_cast<LONG>(rng() % p.width), n = static_cast<LONG>(rng() % 80);
          for (LONG x = a; x < std::min(p.width, a + n); ++x) p.Set(x, y, true);
        }
      }
      break;
  }
}

struct Placement {
  LONG x, y;
  LONG lead;  // the picture's first pixel in its rows
  BOOL fromBlt;
  bool bottomUp;
};

// Sends the picture and decodes the stream; the page must show exactly
// the picture at its place.
void RoundTrip(const Picture &p, LONG compression, const Placement &at) {
  Host h(compression);
  const BYTE *first = p.bits.data();
  ptrdiff_t pitch = p.pitch;
  Bytes flipped;
  if (at.bottomUp) {
    // The same rows stored from the last one up, seen through a pitch
    // below zero.
    flipped.resize(p.bits.size());
    for (LONG y = 0; y < p.rows; ++y)
      std::copy_n(p.bits.data() + y * p.pitch, p.pitch,
                  flipped.data() + (p.rows - 1 - y) * p.pitch);
    first = flipped.data() + (p.rows - 1) * p.pitch;
    pitch = -p.pitch;
  }
  ASSERT_TRUE(pcl::SendRasterBits(&h.state, first, at.lead, p.width, pitch, p.rows, at.x, at.y,
                                  at.fromBlt, 0));
  EXPECT_EQ(h.allocs, h.frees);
  EXPECT_FALSE(h.state.fOpen);

  pcltest::PclDecodeOptions o;
  o.pageWidth = at.x + p.width + 9;
  o.pageHeight = at.y + p.rows + 3;
  auto r = pcltest::DecodePcl(rastertest::Prologue(600) + h.out, o);
  ASSERT_TRUE(r.ok()) << r.errors[0];
  EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
  EXPECT_EQ(r.stats.implicitEnds, 0);
  EXPECT_EQ(r.stats.implicitStarts, 0);
  size_t black = p.CountBlack();
  if (black == 0 && !at.fromBlt) {
    EXPECT_EQ(h.out, "");
    return;
  }
  ASSERT_EQ(r.pages.size(), 1u);
  const auto &page = r.pages[0];
  ASSERT_EQ(page.Extract(at.x, at.y, p.width, p.rows), p.Raster());
  EXPECT_EQ(page.CountBlack(), black);  // nothing outside the picture
}

TEST(RasterRoundTrip, EveryContentWidthAndPlacement) {
  const LONG widths[] = {1, 7, 8, 9, 63, 100, 257, 1001, 2550};
  const Content contents[] = {Content::Text, Content::Photo, Content::Sparse, Content::Empty};
  const Placement placements[] = {
      {0, 3, 0, FALSE, false},   // a band
      {0, 3, 0, FALSE, true},    // a bottom-up band
      {17, 5, 0, TRUE, false},   // a blt on a byte
      {17, 5, 3, TRUE, true},    // left edge at bit 3
      {40, 1, 13, TRUE, false},  // left edge in the second byte
  };
  uint32_t seed = 1;
  for (LONG width : widths)
    for (Content content : contents) {
      Picture p(width, 48, 0, seed);
      Draw(p, content, seed++);
      for (const Placement &at : placements) {
        Picture q(width, 48, at.lead, seed);
        for (LONG y = 0; y < p.rows; ++y)
          for (LONG x = 0; x < width; ++x) q.Set(x, y, p.Black(x, y));
        for (LONG compression : {0, 3, 5}) {
          SCOPED_TRACE(testing::Message()
                       << Name(content) << " width " << width << " lead " << at.lead
                       << (at.fromBlt ? " blt" : " band") << (at.bottomUp ? " bottom-up" : "")
                       << " method " << compression);
          RoundTrip(q, compression, at);
          if (HasFatalFailure()) return;
        }
      }
    }
}

TEST(RasterRoundTrip, WideDitheredBandsSplitAdaptiveBlocks) {
  // A 600-dpi Letter-wide band of dithered content: adaptive blocks fill
  // and split many times.
  Picture p(5100, 300, 0, 99);
  Draw(p, Content::Photo, 99);
  for (LONG compression : {3, 5}) {
    SCOPED_TRACE(compression);
    RoundTrip(p, compression, {0, 0, 0, FALSE, false});
  }
}

TEST(RasterRoundTrip, APageOfBands) {
  // Bands of 128 rows, the last one short, sent one after another make
  // up the page.
  const LONG width = 1200, height = 600, bandRows = 128;
  Picture page(width, height, 0, 5);
  Draw(page, Content::Text, 5);
  Host h(5);
  for (LONG top = 0; top < height; top += bandRows) {
    LONG rows = std::min(bandRows, height - top);
    ASSERT_TRUE(pcl::SendRaster(&h.state, page.bits.data() + top * page.pitch, width, page.pitch,
                                rows, 0, top, FALSE, 0));
  }
  pcltest::PclDecodeOptions o;
  o.pageWidth = width;
  o.pageHeight = height;
  auto r = pcltest::DecodePcl(rastertest::Prologue(600) + h.out + "\x0c", o);
  ASSERT_TRUE(r.ok()) << r.errors[0];
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_FALSE(r.lastPageOpen);
  EXPECT_EQ(r.pages[0].Extract(0, 0, width, height), page.Raster());
  // Text lines are separate runs of rows: more blocks than bands.
  EXPECT_GT(h.state.nBlocks, 5u);
}

}  // namespace
