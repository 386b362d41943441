/*
 * Checks the journal's trailer search and its bounded reads against small images built in memory,
 * where filler bytes stand in for the records.
 */
#include <journal/format.h>

#include <gtest/gtest.h>

#include <vector>

using namespace journal;

namespace {

std::vector<uint8_t> WithTrailer(size_t prefix, size_t body, JOURNAL_TRAILER t) {
  std::vector<uint8_t> v(prefix + body, 0xAA);
  const auto* p = reinterpret_cast<const uint8_t*>(&t);
  v.insert(v.end(), p, p + sizeof t);
  return v;
}

}  // namespace

TEST(JournalFormat, TrailerFoundInsideALargerFile) {
  // The image is 7 + 100 + 24 = 131 bytes, so the start is 131 - 124 = 7.
  JOURNAL_TRAILER t{JOURNAL_SIGNATURE, 1, 60, 20, 0, 100 + 24};
  auto v = WithTrailer(7, 100, t);
  JOURNAL_TRAILER got;
  size_t start = 0;
  ASSERT_TRUE(jfFindTrailer(v.data(), v.size(), &got, &start));
  EXPECT_EQ(start, 7u);
  EXPECT_EQ(got.cPages, 1u);
}

TEST(JournalFormat, BadTrailersAreRefused) {
  struct Case { const char* what; JOURNAL_TRAILER t; size_t body; };
  // Each case breaks one rule. With cbJournal 124 the records end at 124 - 24 = 100, so a job
  // record at 100 is already outside.
  const Case cases[] = {
      {"signature", {0x5344464B, 1, 60, 20, 0, 124}, 100},
      {"longer than the file", {JOURNAL_SIGNATURE, 1, 60, 20, 0, 125}, 100},
      {"shorter than itself", {JOURNAL_SIGNATURE, 1, 0, 0, 0, 23}, 100},
      {"job record past the end", {JOURNAL_SIGNATURE, 1, 100, 20, 0, 124}, 100},
      {"summary after the job record", {JOURNAL_SIGNATURE, 1, 20, 60, 0, 124}, 100},
      {"bitmap list after the summary", {JOURNAL_SIGNATURE, 1, 60, 20, 30, 124}, 100},
  };
  for (const auto& c : cases) {
    auto v = WithTrailer(0, c.body, c.t);
    JOURNAL_TRAILER got;
    EXPECT_FALSE(jfFindTrailer(v.data(), v.size(), &got, nullptr)) << c.what;
  }
  // One byte short of a trailer.
  uint8_t tiny[23] = {};
  JOURNAL_TRAILER got;
  EXPECT_FALSE(jfFindTrailer(tiny, sizeof tiny, &got, nullptr));
}

TEST(JournalFormat, ReadsAreBounded) {
  const uint8_t b[6] = {1, 2, 3, 4, 5, 6};
  uint32_t v = 0;
  EXPECT_TRUE(jfRead(b, sizeof b, 2, &v));
  EXPECT_EQ(v, 0x06050403u);
  EXPECT_FALSE(jfRead(b, sizeof b, 3, &v));
  // Adding 4 to this offset would wrap to 3 and seem to fit, so the offset must be compared with
  // the size first.
  EXPECT_FALSE(jfRead(b, sizeof b, SIZE_MAX, &v));
}
