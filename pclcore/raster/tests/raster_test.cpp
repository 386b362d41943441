// The raster writer through SendRaster: band scanning, the exact command
// streams of the method 0/3 and adaptive writers, block splits, the left
// edge realignment and the failure paths.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pcl_decoder.h"
#include "plat/base.h"
#include "raster_host.h"

using rastertest::Esc;
using rastertest::Host;

namespace {

using Bytes = std::vector<uint8_t>;

std::string S(const Bytes &b) { return std::string(b.begin(), b.end()); }

// A bitmap in the engine's polarity: 1 = white.
struct Bitmap {
  LONG width, rows;
  ptrdiff_t pitch;
  Bytes bits;
  Bitmap(LONG w, LONG r, uint8_t fill = 0xFF)
      : width(w), rows(r), pitch((w + 7) / 8), bits(static_cast<size_t>(pitch) * r, fill) {}
  uint8_t *Row(LONG r) { return bits.data() + r * pitch; }
  void Black(LONG x, LONG y) { Row(y)[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8))); }
  // Rows given in the printer's polarity (1 = black).
  static Bitmap FromRaster(LONG w, std::initializer_list<Bytes> rows) {
    Bitmap b(w, static_cast<LONG>(rows.size()));
    LONG r = 0;
    for (const auto &row : rows) {
      for (size_t i = 0; i < row.size(); ++i) b.Row(r)[i] = static_cast<uint8_t>(~row[i]);
      ++r;
    }
    return b;
  }
};

BOOL Send(Host &h, Bitmap &b, LONG x, LONG y, BOOL fromBlt, DWORD colour = 0) {
  return pcl::SendRaster(&h.state, b.bits.data(), b.width, b.pitch, b.rows, x, y, fromBlt, colour);
}

// The data of every ESC*b#W transfer in a stream, in order.
std::vector<std::string> Transfers(const std::string &s) {
  std::vector<std::string> out;
  size_t i = 0;
  while ((i = s.find('\x1b', i)) != std::string::npos) {
    if (s.compare(i, 3, "\x1b*b") != 0) {
      ++i;
      continue;
    }
    size_t j = i + 3;
    while (j < s.size() && isdigit(static_cast<unsigned char>(s[j]))) ++j;
    if (j < s.size() && s[j] == 'W') {
      size_t n = std::stoul(s.substr(i + 3, j - i - 3));
      out.push_back(s.substr(j + 1, n));
      i = j + 1 + n;
    } else {
      i = j;
    }
  }
  return out;
}

size_t Count(const std::string &s, const std::string &what) {
  size_t n = 0;
  for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) ++n;
  return n;
}

TEST(SendRaster, AllWhiteBandSendsNothing) {
  for (LONG compression : {0, 3, 5}) {
    Host h(compression);
    Bitmap band(100, 30);
    // The four bits past the width of each row hold garbage; they are not
    // part of the picture.
    for (LONG r = 0; r < band.rows; ++r) band.Row(r)[12] = 0xF0;
    EXPECT_TRUE(Send(h, band, 0, 500, FALSE));
    EXPECT_EQ(h.out, "") << compression;
    EXPECT_EQ(h.allocs, 0);
    EXPECT_EQ(h.colours, 0);
  }
}

TEST(SendRaster, BandRunsBecomeNarrowedBlocks) {
  Host h(5);
  Bitmap band(800, 80);
  for (LONG y = 10; y <= 20; ++y) band.Black(50, y);
  band.Black(300, 15);  // the widest row of the first run: byte 37
  for (LONG y = 50; y <= 60; ++y) band.Black(100 + y - 50, y);  // at most byte 13
  ASSERT_TRUE(Send(h, band, 0, 1000, FALSE, 0x123456));
  EXPECT_EQ(h.colours, 1);
  EXPECT_EQ(h.lastColour, 0x123456u);
  EXPECT_EQ(h.allocs, 1);
  EXPECT_EQ(h.frees, 1);
  EXPECT_EQ(Count(h.out, Esc("*r1A")), 2u);
  EXPECT_EQ(Count(h.out, Esc("*rC")), 2u);
  size_t first = h.out.find(Esc("*r304S") + Esc("*p0x1010Y") + Esc("*r1A"));
  size_t second = h.out.find(Esc("*r112S") + Esc("*p0x1050Y") + Esc("*r1A"));
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_EQ(h.state.nBlocks, 2u);
  EXPECT_EQ(h.state.nRows, 22u);
  EXPECT_FALSE(h.state.fOpen);

  pcltest::PclDecodeOptions o;
  o.pageWidth = 800;
  o.pageHeight = 1100;
  auto r = pcltest::DecodePcl(rastertest::Prologue(600) + h.out, o);
  ASSERT_TRUE(r.ok()) << r.errors[0];
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(r.pages[0].CountBlack(), 11u + 1u + 11u);
  EXPECT_TRUE(r.pages[0].Black(300, 1015));
  EXPECT_TRUE(r.pages[0].Black(110, 1060));
}

TEST(SendRaster, NarrowingNeverPassesTheBandWidth) {
  Host h(3);
  Bitmap band(13, 2);
  band.Black(12, 1);
  ASSERT_TRUE(Send(h, band, 0, 0, FALSE));
  EXPECT_EQ(h.out.rfind(Esc("*r13S"), 0), 0u);
}

TEST(SendRaster, DeltaRowWriterSwitchesMethodsOnlyWhenTheyChange) {
  Host h(3);
  Bytes a = {0x81, 0x18}, b = {0x81, 0x99}, c = {0x7E, 0x66};
  Bitmap blt = Bitmap::FromRaster(16, {a, a, b, c, c});
  ASSERT_TRUE(Send(h, blt, 5, 7, TRUE));
  std::string want = Esc("*r16S") + Esc("*p5x7Y") + Esc("*r1A") + Esc("*b0M") +  //
                     Esc("*b2W") + S(a) +                                         // first row
                     Esc("*b3M") + Esc("*b0W") +                                  // same row
                     Esc("*b2W") + S({0x01, 0x99}) +                              // one byte
                     Esc("*b0M") + Esc("*b2W") + S(c) +  // delta would be longer
                     Esc("*b3M") + Esc("*b0W") + Esc("*rC");
  EXPECT_EQ(h.out, want);
}

TEST(SendRaster, UncompressedWriterAndEndRasterB) {
  Host h(0, 0);  // no compression; model without the ESC*rC flag
  Bytes a = {0x81, 0x18};
  Bitmap blt = Bitmap::FromRaster(16, {a, a});
  ASSERT_TRUE(Send(h, blt, 0, 0, TRUE));
  EXPECT_EQ(h.out, Esc("*r16S") + Esc("*p0x0Y") + Esc("*r1A") + Esc("*b0M") + Esc("*b2W") + S(a) +
                       Esc("*b2W") + S(a) + Esc("*rB"));
}

TEST(SendRaster, AdaptiveEmptyRowsCountAsOneEntry) {
  Host h(5);
  Bitmap blt(16, 300);
  ASSERT_TRUE(Send(h, blt, 0, 0, TRUE));
  EXPECT_EQ(h.out, Esc("*r16S") + Esc("*p0x0Y") + Esc("*r1A") + Esc("*b5M") + Esc("*b3W") +
                       S({4, 1, 44}) + Esc("*rC"));
}

TEST(SendRaster, AdaptiveDuplicatesEmptiesAndDeltaRows) {
  Host h(5);
  Bytes x = {0x12, 0x34, 0x56, 0x78}, zero = {0, 0, 0, 0}, y = {0, 0, 0, 0x42};
  Bitmap blt = Bitmap::FromRaster(32, {x, x, x, zero, zero, y});
  ASSERT_TRUE(Send(h, blt, 0, 0, TRUE));
  auto t = Transfers(h.out);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0], S({0, 0, 4, 0x12, 0x34, 0x56, 0x78,  // the first row: unencoded
                     5, 0, 2,                          // two duplicates
                     4, 0, 2,                          // two empty rows
                     3, 0, 2, 0x03, 0x42}));           // delta against the empty row
}

TEST(SendRaster, AdaptiveCountsStopAt65535) {
  Host h(5);
  Bitmap blt(8, 70000);
  ASSERT_TRUE(Send(h, blt, 0, 0, TRUE));
  auto t = Transfers(h.out);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0], S({4, 0xFF, 0xFF, 4, 0x11, 0x71}));
}

TEST(SendRaster, AdaptiveBlocksSplitAndTheSeedStartsAgain) {
  // Rows of 1000 incompressible bytes are unencoded entries of 1003 bytes:
  // the block is sent once it holds more than 32761 - 1000 bytes, after 32
  // rows.  Row 32, the first of the next block, is sparse: against the
  // zero seed it would be a short delta row, but the printer's seed row may
  // still be row 31, so it goes as PackBits; row 33 repeats it.
  const LONG width = 8000, rows = 40;
  Bitmap blt(width, rows);
  std::mt19937 rng(7);
  for (LONG r = 0; r < rows; ++r)
    for (LONG i = 0; i < 1000; ++i) blt.Row(r)[i] = static_cast<uint8_t>(rng());
  for (LONG r : {32, 33}) {
    std::fill(blt.Row(r), blt.Row(r) + 1000, 0xFF);
    blt.Row(r)[10] = 0x0F;
    blt.Row(r)[500] = 0x00;
  }
  Host h(5);
  ASSERT_TRUE(Send(h, blt, 0, 0, TRUE));
  auto t = Transfers(h.out);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].size(), 32u * 1003u);
  EXPECT_LE(t[0].size(), pcl::RASTER_MAX_TRANSFER);
  ASSERT_GE(t[1].size(), 3u);
  EXPECT_EQ(t[1][0], 2);  // PackBits, not delta
  size_t second = 3 + ((static_cast<uint8_t>(t[1][1]) << 8) | static_cast<uint8_t>(t[1][2]));
  EXPECT_EQ(t[1].substr(second, 3), S({5, 0, 1}));

  pcltest::PclDecodeOptions o;
  o.pageWidth = width;
  o.pageHeight = rows;
  auto r = pcltest::DecodePcl(rastertest::Prologue(600) + h.out, o);
  ASSERT_TRUE(r.ok()) << r.errors[0];
  for (LONG row = 0; row < rows; ++row) {
    Bytes want(blt.Row(row), blt.Row(row) + 1000);
    for (auto &v : want) v = static_cast<uint8_t>(~v);
    ASSERT_EQ(r.pages.at(0).Extract(0, row, width, 1), want) << "row " << row;
  }
}

TEST(SendRaster, LeftEdgeOffAByteIsRealigned) {
  // Pixels 1011001110 (1 = black) start at bit 3; the bits around them
  // are 0, which the engine's polarity would print black.
  Bytes src = {0x09, 0x88, 0x00};  // 000 01001 | 10001 000 | ...
  Host h(0);
  ASSERT_TRUE(pcl::SendRasterBits(&h.state, src.data(), 3, 10, 3, 1, 40, 2, TRUE, 0));
  EXPECT_EQ(h.out, Esc("*r10S") + Esc("*p40x2Y") + Esc("*r1A") + Esc("*b0M") + Esc("*b2W") +
                       S({0xB3, 0x80}) + Esc("*rC"));

  // The same bits copied to a byte boundary, white past the width.
  Bytes dst(4, 0);
  pcl::AlignBits(dst.data(), 4, src.data(), 3, 3, 10, 1);
  EXPECT_EQ(dst, (Bytes{0x4C, 0x7F, 0xFF, 0xFF}));
  // An offset past the first byte moves along the row.
  Bytes wide = {0xAA, 0x09, 0x88, 0x00};
  Bytes dst2(2, 0);
  pcl::AlignBits(dst2.data(), 2, wide.data(), 4, 11, 10, 1);
  EXPECT_EQ(dst2, (Bytes{0x4C, 0x7F}));
}

TEST(SendRaster, OriginAboveOrLeftOfThePageIsCut) {
  Host h(0);
  Bitmap blt = Bitmap::FromRaster(16, {{0xFF, 0xFF}, {0xFF, 0xFF}, {0x12, 0x34}, {0xF0, 0x0F}});
  ASSERT_TRUE(Send(h, blt, -4, -2, TRUE));
  EXPECT_EQ(h.out, Esc("*r12S") + Esc("*p0x0Y") + Esc("*r1A") + Esc("*b0M") + Esc("*b2W") +
                       S({0x23, 0x40}) + Esc("*b2W") + S({0x00, 0xF0}) + Esc("*rC"));
  Host none(0);
  ASSERT_TRUE(Send(none, blt, -16, 0, TRUE));
  ASSERT_TRUE(Send(none, blt, 0, -4, TRUE));
  EXPECT_EQ(none.out, "");
}

TEST(SendRaster, FailedPoolAllocationSendsNothing) {
  for (LONG compression : {3, 5}) {
    Host h(compression);
    h.failAlloc = true;
    Bitmap blt = Bitmap::FromRaster(16, {{0x12, 0x34}});
    SetLastError(0);
    EXPECT_FALSE(Send(h, blt, 0, 0, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(h.out, "");
    EXPECT_EQ(h.colours, 0);
  }
}

TEST(SendRaster, AFailedWriteEndsTheBlock) {
  for (LONG compression : {3, 5}) {
    Host h(compression);
    h.writesLeft = 2;  // the width and the start; the rows fail
    Bitmap band(64, 50, 0x00);
    EXPECT_TRUE(Send(h, band, 0, 0, FALSE));
    EXPECT_EQ(h.out, Esc("*r64S") + Esc("*p0x0Y") + Esc("*r1A") +
                         Esc(compression == 5 ? "*b5M" : "*b0M"));
    EXPECT_EQ(h.frees, h.allocs);
  }
}

TEST(SendRaster, BadArguments) {
  Host h(3);
  SetLastError(0);
  EXPECT_FALSE(pcl::SendRaster(&h.state, nullptr, 8, 1, 1, 0, 0, TRUE, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  Bytes row = {0};
  EXPECT_FALSE(pcl::SendRasterBits(&h.state, row.data(), -1, 8, 1, 1, 0, 0, TRUE, 0));
  // Nothing to send is not an error.
  EXPECT_TRUE(pcl::SendRaster(&h.state, nullptr, 0, 1, 1, 0, 0, TRUE, 0));
  EXPECT_TRUE(pcl::SendRaster(&h.state, nullptr, 8, 1, 0, 0, 0, TRUE, 0));
  EXPECT_EQ(h.out, "");
}

}  // namespace
