// The row encoders as tables of rows and their exact encodings.
#include <gtest/gtest.h>

#include <vector>

#include "pcl/raster.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the delta encoder on one row and returns its output, or the marker DE AD when the encoder
// reports failure with a negative count. The marker cannot be a complete delta row: 0xDE announces
// seven replacement bytes and only one follows. `seed` must be at least as long as `row`, because
// only the row's size is passed on.
Bytes Delta(const Bytes &row, const Bytes &seed, size_t limit) {
  // The encoder is told `limit`, not the real size, which is 16 bytes more. The filler makes a
  // byte that was counted but not written show up as 0xEE in the comparison.
  Bytes out(limit + 16, 0xEE);
  LONG n = pcl::EncodeDeltaRow(row.data(), seed.data(), static_cast<DWORD>(row.size()), out.data(),
                               static_cast<DWORD>(limit));
  if (n < 0) return {0xDE, 0xAD};
  out.resize(n);
  return out;
}

// Same contract as Delta, without a seed row. Here the marker would also read as a repeat of 35
// bytes of 0xAD, so keep that row out of the table.
Bytes Pack(const Bytes &row, size_t limit) {
  Bytes out(limit + 16, 0xEE);
  LONG n = pcl::EncodePackBits(row.data(), static_cast<DWORD>(row.size()), out.data(),
                               static_cast<DWORD>(limit));
  if (n < 0) return {0xDE, 0xAD};
  out.resize(n);
  return out;
}

// A row of `n` zero bytes with `value` at the given places.
Bytes With(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  Bytes row(n, 0);
  // Places are not range-checked and must be below `n`; a place given twice keeps its last value.
  for (auto [at, v] : bytes) row[at] = v;
  return row;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Seq(uint8_t first, size_t n) {
  Bytes b;
  // Values wrap after 255.
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(first + i));
  return b;
}

// The top three bits of a command byte hold the run length less one, the low five the offset. An
// offset of 31 adds continuation bytes until one is not 255: place 599 is 31 + 255 + 255 + 58,
// hence 1F FF FF 3A. A run of 8 at offset 2 gives 7 * 32 + 2 = 0xE2.
TEST(EncodeDeltaRow, OffsetsRunsAndLimits) {
  const Bytes zero(600, 0);
  struct Case {
    const char *name;
    Bytes row;
    size_t limit;
    Bytes want;
  } cases[] = {
      {"offset 0", With(600, {{0, 7}}), 600, {0x00, 7}},
      {"offset 30", With(600, {{30, 7}}), 600, {0x1E, 7}},
      {"offset 31 needs a continuation byte 0", With(600, {{31, 7}}), 600, {0x1F, 0x00, 7}},
      {"offset 285", With(600, {{285, 7}}), 600, {0x1F, 0xFE, 7}},
      {"offset 286", With(600, {{286, 7}}), 600, {0x1F, 0xFF, 0x00, 7}},
      {"offset 541", With(600, {{541, 7}}), 600, {0x1F, 0xFF, 0xFF, 0x00, 7}},
      {"offsets count from the byte after the last replaced one", With(600, {{5, 1}, {10, 2}}),
       600, {0x05, 1, 0x04, 2}},
      {"a run of 8", Concat({Bytes(2, 0), Seq(1, 8), Bytes(590, 0)}), 600,
       Concat({{0xE2}, Seq(1, 8)})},
      {"a run of 9 is two commands", Concat({Seq(1, 9), Bytes(591, 0)}), 600,
       Concat({{0xE0}, Seq(1, 8), {0x00, 9}})},
      {"the last byte", With(600, {{599, 7}}), 600, {0x1F, 0xFF, 0xFF, 0x3A, 7}},
      {"an identical row is empty", zero, 600, {}},
      {"exactly the limit", With(600, {{0, 1}, {2, 2}}), 4, {0x00, 1, 0x01, 2}},
      {"one byte over the limit", With(600, {{0, 1}, {2, 2}}), 3, {0xDE, 0xAD}},
  };
  for (const auto &c : cases) EXPECT_EQ(Delta(c.row, zero, c.limit), c.want) << c.name;
}

TEST(EncodeDeltaRow, ReplacesOnlyWhatDiffersFromTheSeed) {
  Bytes seed = Seq(10, 20);
  Bytes row = seed;
  row[3] = 0;     // a zero byte that differs is replaced too
  row[19] = 99;
  // The second offset counts from place 4, just after the first replacement: 19 - 4 = 15, or 0x0F.
  EXPECT_EQ(Delta(row, seed, 20), (Bytes{0x03, 0, 0x0F, 99}));
  EXPECT_EQ(Delta(seed, seed, 20), Bytes{});
}

// A control byte of 0 to 127 precedes that many plus one literals; a negative one repeats the next
// byte 1 - control times. So 300 zeros split into 128 + 128 + 44, and 0xD5 (-43) gives the 44. The
// pair at the start costs five bytes either way, so that case fixes which form is chosen.
TEST(EncodePackBits, LiteralsRepeatsAndLimits) {
  struct Case {
    const char *name;
    Bytes row;
    size_t limit;
    Bytes want;
  } cases[] = {
      {"300 zero bytes", Bytes(300, 0), 300, {0x81, 0, 0x81, 0, 0xD5, 0}},
      {"literal", {1, 2, 3}, 4, {2, 1, 2, 3}},
      {"mixed", {0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA}, 10,
       {0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A, 0xFD, 0xAA}},
      {"a pair inside a literal stays literal", {1, 5, 5, 2}, 10, {3, 1, 5, 5, 2}},
      {"a pair at the start repeats", {5, 5, 1, 2}, 10, {0xFF, 5, 1, 1, 2}},
      {"130 different bytes", Seq(0, 130), 200, Concat({{127}, Seq(0, 128), {1, 128, 129}})},
      {"single byte", {9}, 1, {0xDE, 0xAD}},  // 2 bytes do not fit in 1
      {"over the limit", Seq(0, 10), 10, {0xDE, 0xAD}},
  };
  for (const auto &c : cases) EXPECT_EQ(Pack(c.row, c.limit), c.want) << c.name;
}

// The sizes decide most cases: 100 changed bytes need 13 delta commands, 113 bytes in all, while
// PackBits needs two. For 16 different bytes delta takes 18 and PackBits 17, so the plain 16 win.
TEST(EncodeAdaptiveRow, ChoosesTheEntryType) {
  struct Case {
    const char *name;
    Bytes row, seed;
    BOOL allowDelta;
    pcl::AdaptiveRowType type;
    Bytes data;
  } cases[] = {
      {"all zero is empty", Bytes(16, 0), Seq(1, 16), TRUE, pcl::ADAPTIVE_EMPTY, {}},
      {"equal to the seed", Seq(1, 16), Seq(1, 16), TRUE, pcl::ADAPTIVE_DUPLICATE, {}},
      {"one byte off the seed", With(16, {{4, 9}}), Bytes(16, 0), TRUE, pcl::ADAPTIVE_DELTA,
       {0x04, 9}},
      {"delta and PackBits of equal length: delta", With(16, {{0, 0xAA}, {1, 0xAA}, {2, 0xAA}}),
       Bytes(16, 0), TRUE, pcl::ADAPTIVE_DELTA, {0x40, 0xAA, 0xAA, 0xAA}},
      {"PackBits strictly shorter", Concat({Bytes(5, 0xAA), Bytes(11, 0)}), Bytes(16, 0), TRUE,
       pcl::ADAPTIVE_TIFF, {0xFC, 0xAA, 0xF6, 0}},
      {"no delta fits: PackBits", Bytes(100, 0x55), Bytes(100, 0), TRUE, pcl::ADAPTIVE_TIFF,
       {0x9D, 0x55}},
      {"nothing shorter: unencoded", Seq(1, 16), Seq(101, 16), TRUE, pcl::ADAPTIVE_UNENCODED,
       Seq(1, 16)},
      {"without a known seed no duplicate", Seq(1, 16), Seq(1, 16), FALSE,
       pcl::ADAPTIVE_UNENCODED, Seq(1, 16)},
      {"without a known seed no delta", With(16, {{4, 9}}), Bytes(16, 0), FALSE, pcl::ADAPTIVE_TIFF,
       {0xFD, 0, 0, 9, 0xF6, 0}},
  };
  for (const auto &c : cases) {
    // The encoder receives no size for this buffer, so its room has to be ensured here.
    Bytes scratch(2 * c.row.size());
    pcl::AdaptiveRow r = pcl::EncodeAdaptiveRow(c.row.data(), c.seed.data(),
                                                static_cast<DWORD>(c.row.size()), scratch.data(),
                                                c.allowDelta);
    EXPECT_EQ(r.type, c.type) << c.name;
    Bytes data = r.data ? Bytes(r.data, r.data + r.length) : Bytes{};
    // When `data` is null the copy is empty, so this also requires a length of 0.
    EXPECT_EQ(r.length, data.size()) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
  }
}

}  // namespace
