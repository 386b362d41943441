// The test interpreter against hand-made streams: it must read raster
// graphics as the printer languages define them before it can judge the
// driver's output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcl_decoder.h"
#include "raster_host.h"

using pcltest::DecodePcl;
using pcltest::PclDecodeOptions;
using pcltest::PclDecodeResult;
using rastertest::Esc;
using rastertest::Prologue;

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// A transfer of `data`.
std::string W(const std::string &data) { return Esc("*b" + std::to_string(data.size()) + "W") + data; }

// Row `r` of the 1-bit page at (x, y), `bytes` bytes wide.
std::vector<uint8_t> Row(const pcltest::PclPage &page, int x, int y, int bytes) {
  return page.Extract(x, y, bytes * 8, 1);
}

std::vector<uint8_t> V(std::initializer_list<int> bytes) {
  std::vector<uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
  return v;
}

PclDecodeOptions SmallPage() {
  PclDecodeOptions o;
  o.pageWidth = 400;
  o.pageHeight = 200;
  return o;
}

TEST(PclDecoder, MethodsZeroOneAndTwoAtTheCursor) {
  std::string s = Prologue(600) + Esc("*p100x50Y") + Esc("*r80S") + Esc("*r1A") +
                  Esc("*b0M") + W(Bytes({0xF0, 0x0F})) +          // method 0, short row
                  Esc("*b1M") + W(Bytes({2, 0xFF, 0, 0x81})) +    // 3 x FF, 1 x 81
                  Esc("*b2M") +                                     // PackBits
                  W(Bytes({0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A, 0xFD, 0xAA, 0x80})) +
                  W("") +  // an empty transfer is a white row
                  Esc("*rC");
  PclDecodeResult r = DecodePcl(s, SmallPage());
  ASSERT_TRUE(r.ok()) << r.errors[0];
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_TRUE(r.lastPageOpen);
  const auto &page = r.pages[0];
  EXPECT_EQ(Row(page, 100, 50, 4), V({0xF0, 0x0F, 0, 0}));
  EXPECT_EQ(Row(page, 100, 51, 4), V({0xFF, 0xFF, 0xFF, 0x81}));
  // The PackBits row: 3 x AA, 80 00 2A, 4 x AA.
  EXPECT_EQ(Row(page, 100, 52, 4), V({0xAA, 0xAA, 0xAA, 0x80}));
  EXPECT_EQ(Row(page, 100, 53, 4), V({0, 0, 0, 0}));
  EXPECT_FALSE(page.Black(99, 50));
  EXPECT_EQ(r.stats.rows, 4);
  EXPECT_EQ(r.stats.rasterStarts, 1);
  EXPECT_EQ(r.stats.rasterEnds, 1);
  EXPECT_EQ(r.stats.implicitEnds, 0);
}

TEST(PclDecoder, DeltaRowOffsetsContinuationAndRepeats) {
  // Seed: 300 bytes of zero.  Delta commands: 2 bytes at 0; 1 byte at
  // offset 31 from there (31, then 0); 1 byte at 286 further (31, 255, 0).
  std::string delta = Bytes({0x20, 0x11, 0x22}) + Bytes({0x1F, 0x00, 0x33}) +
                      Bytes({0x1F, 0xFF, 0x00, 0x44});
  std::string s = Prologue(600) + Esc("*p0x0Y") + Esc("*r2400S") + Esc("*r1A") + Esc("*b3M") +
                  W(delta) + W("") +                       // second row repeats the first
                  W(Bytes({0xE0, 1, 2, 3, 4, 5, 6, 7, 8})) + // 8 bytes at 0
                  Esc("*rB");
  PclDecodeOptions o;
  o.pageWidth = 2400;
  o.pageHeight = 10;
  PclDecodeResult r = DecodePcl(s, o);
  ASSERT_TRUE(r.ok()) << r.errors[0];
  const auto &page = r.pages.at(0);
  auto row0 = page.Extract(0, 0, 2400, 1);
  std::vector<uint8_t> want(300, 0);
  want[0] = 0x11;
  want[1] = 0x22;
  want[2 + 31] = 0x33;
  // The last byte, at 2 + 31 + 1 + 286, lies past the row: clipped.
  EXPECT_EQ(row0, want);
  EXPECT_EQ(page.Extract(0, 1, 2400, 1), want);
  auto row2 = page.Extract(0, 2, 2400, 1);
  EXPECT_EQ(std::vector<uint8_t>(row2.begin(), row2.begin() + 9), V({1, 2, 3, 4, 5, 6, 7, 8, 0}));
  EXPECT_EQ(row2[33], 0x33);  // the rest comes from the seed row
  ASSERT_EQ(r.warnings.size(), 1u);  // the replacement past the row
}

TEST(PclDecoder, AdaptiveBlockRowTypes) {
  // Rows of 2 bytes: unencoded, 2 empty rows, PackBits, 2 duplicates,
  // delta row.
  std::string block = Bytes({0, 0, 2, 0x81, 0x18}) + Bytes({4, 0, 2}) +
                      Bytes({2, 0, 2, 0xFF, 0x3C}) + Bytes({5, 0, 2}) +
                      Bytes({3, 0, 2, 0x01, 0x99});
  std::string s = Prologue(600) + Esc("*p8x4Y") + Esc("*r16S") + Esc("*r1A") + Esc("*b5M") +
                  W(block) + W(Bytes({5, 0, 1})) +  // the seed carries over to the next block
                  Esc("*rC");
  PclDecodeResult r = DecodePcl(s, SmallPage());
  ASSERT_TRUE(r.ok()) << r.errors[0];
  const auto &page = r.pages.at(0);
  std::vector<std::vector<uint8_t>> want = {V({0x81, 0x18}), V({0, 0}),       V({0, 0}),
                                            V({0x3C, 0x3C}), V({0x3C, 0x3C}), V({0x3C, 0x3C}),
                                            V({0x3C, 0x99}), V({0x3C, 0x99})};
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(Row(page, 8, 4 + static_cast<int>(i), 2), want[i]) << "row " << i;
  EXPECT_EQ(r.stats.rowsByMethod[4], 2);
  EXPECT_EQ(r.stats.rowsByMethod[5], 3);
}

TEST(PclDecoder, OffsetStartModesAndResolution) {
  std::string s = Prologue(600) + Esc("*p40x10Y") + Esc("*r8S") + Esc("*r0A") +  // left edge
                  W(Bytes({0x80})) + Esc("*b2Y") +   // skip two rows, seed to zero
                  Esc("*b3M") + W(Bytes({0x00, 0x40})) + Esc("*rB") +
                  Esc("*t300R") + Esc("*p100x100Y") + Esc("*r1A") + Esc("*b0M") +
                  W(Bytes({0x80})) + Esc("*rB");
  PclDecodeResult r = DecodePcl(s, SmallPage());
  ASSERT_TRUE(r.ok()) << r.errors[0];
  const auto &page = r.pages.at(0);
  EXPECT_TRUE(page.Black(0, 10));
  EXPECT_FALSE(page.Black(40, 10));
  EXPECT_TRUE(page.Black(1, 13));  // delta against a zero seed
  EXPECT_FALSE(page.Black(0, 13));
  // At 300 dpi on a 600-dpi page a raster pixel is 2 x 2 device pixels.
  EXPECT_EQ(page.CountBlack(), 2u + 4u);
  EXPECT_TRUE(page.Black(101, 101));
  EXPECT_FALSE(page.Black(102, 100));
}

TEST(PclDecoder, TransparencyLogicalOperationAndRules) {
  // A black rule, then an opaque raster row over it with white bits.
  std::string s = Prologue(600) + Esc("*p0x0Y") + Esc("*c16a2b0P") + Esc("*v1N") +
                  Esc("*r16S") + Esc("*r1A") + W(Bytes({0xF0, 0xF0})) + Esc("*rC") +
                  // Transparent source leaves the rule's second row alone.
                  Esc("*v0N") + Esc("*p0x1Y") + Esc("*r1A") + W(Bytes({0x00, 0x0F})) +
                  Esc("*rC") +
                  // 0x33 (not source) paints the black source pixels white.
                  Esc("*l51O") + Esc("*p0x1Y") + Esc("*r1A") + W(Bytes({0xFF, 0x00})) +
                  Esc("*rC");
  PclDecodeResult r = DecodePcl(s, SmallPage());
  ASSERT_TRUE(r.ok()) << r.errors[0];
  const auto &page = r.pages.at(0);
  EXPECT_EQ(Row(page, 0, 0, 2), V({0xF0, 0xF0}));
  EXPECT_EQ(Row(page, 0, 1, 2), V({0x00, 0xFF}));
  EXPECT_EQ(r.stats.rules, 1);
}

// Pixel placement is one setting of both languages: placed on the grid's
// centres a rule loses its last column and row, so a one-dot rule
// prints nothing, until either language places on the grid's
// intersections again; a reset of HP-GL/2 does.
TEST(PclDecoder, PixelPlacementOfEitherLanguageShrinksRules) {
  auto rules = [](const std::string &before) {
    return Prologue(600) + before + Esc("*p0x0Y") + Esc("*c16a2b0P") + Esc("*p0x10Y") + Esc("*c1a1b0P");
  };
  struct Case {
    const char *what;
    std::string before;
    std::vector<uint8_t> row0, row1, dot;
  };
  const std::vector<Case> cases = {
      {"default", "", V({0xFF, 0xFF}), V({0xFF, 0xFF}), V({0x80})},
      {"PCL centred", Esc("*l1R"), V({0xFF, 0xFE}), V({0, 0}), V({0})},
      {"HP-GL/2 centred", Esc("%0B") + "PP1;" + Esc("%0A"), V({0xFF, 0xFE}), V({0, 0}), V({0})},
      {"HP-GL/2 centred, PCL back", Esc("%0B") + "PP1;" + Esc("%0A") + Esc("*l0R"), V({0xFF, 0xFF}),
       V({0xFF, 0xFF}), V({0x80})},
      {"centred, then IN", Esc("*l1R") + Esc("%0B") + "IN;" + Esc("%0A"), V({0xFF, 0xFF}), V({0xFF, 0xFF}),
       V({0x80})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PclDecodeResult r = DecodePcl(rules(c.before), SmallPage());
    ASSERT_TRUE(r.ok()) << r.errors[0];
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(Row(r.pages[0], 0, 0, 2), c.row0);
    EXPECT_EQ(Row(r.pages[0], 0, 1, 2), c.row1);
    EXPECT_EQ(Row(r.pages[0], 0, 10, 1), c.dot);
  }
}

// PCL 5e has no palette: colour commands change nothing that prints.  A
// rule takes its own fill; white erases only where the pattern is opaque;
// shades and user-defined patterns fill rules and colour text.
TEST(PclDecoder, RulesAndTextInPatternsWithoutAPalette) {
  // A user-defined 2 x 2 pattern, format 20: one black pixel of four.
  const std::string pattern = Esc("*c7g14W") + Bytes({20, 0, 1, 0, 0, 2, 0, 2, 2, 88, 2, 88, 0x80, 0x00});
  std::string s = Prologue(600) + pattern + Esc("*p0x0Y") + Esc("*c40a4b0P") +
                  // Palette entry 1 white, selected: the black rule stays black.
                  Esc("*v255a255b255c1I") + Esc("*v1S") + Esc("*p0x4Y") + Esc("*c40a4b0P") +
                  // A white rule over black: nothing while the pattern is
                  // transparent, erased once it is opaque.
                  Esc("*p0x0Y") + Esc("*c8a2b1P") + Esc("*v1O") + Esc("*p0x2Y") + Esc("*c8a2b1P") +
                  // The user-defined pattern, by id and as the current one;
                  // text in it, then in a shading.
                  Esc("*c7G") + Esc("*p16x0Y") + Esc("*c8a8b4P") + Esc("*v4T") + Esc("*p24x0Y") +
                  Esc("*c8a8b5P") + "Ab" + Esc("*c50G") + Esc("*v2T") + Esc("*p0x100Y") + "C" +
                  Esc("*v1T") + Esc("*v0O") + "D" + "\x0c";
  PclDecodeResult r = DecodePcl(s, SmallPage());
  ASSERT_TRUE(r.ok()) << r.errors[0];
  ASSERT_EQ(r.pages.size(), 1u);
  const auto &page = r.pages[0];
  EXPECT_EQ(Row(page, 0, 0, 1), V({0xFF}));
  EXPECT_EQ(Row(page, 0, 2, 1), V({0x00}));
  EXPECT_EQ(Row(page, 0, 5, 2), V({0xFF, 0xFF}));
  EXPECT_EQ(Row(page, 32, 5, 1), V({0xFF}));
  EXPECT_EQ(Row(page, 16, 4, 2), V({0xAA, 0xAA}));
  EXPECT_EQ(Row(page, 16, 5, 2), V({0x00, 0x00}));
  ASSERT_EQ(page.text.size(), 3u);
  EXPECT_EQ(page.text[0].x, 24);
  EXPECT_EQ(page.text[0].bytes, 2);
  EXPECT_DOUBLE_EQ(page.text[0].shade, 0.25);
  EXPECT_TRUE(page.text[0].whitePaints);
  EXPECT_EQ(page.text[1].y, 100);
  EXPECT_NEAR(page.text[1].shade, 0.45, 0.02);  // 50 % prints as the 45 % level
  EXPECT_EQ(page.text[2].shade, 0);
  EXPECT_FALSE(page.text[2].whitePaints);
}

// HP-GL/2 fills: a polygon of encoded points filled in the fill type, a
// rectangle in white that erases only with transparency off, all inside
// the window; labels noted in the shade of their character fill.
TEST(PclDecoder, HpglFillsAndLabels) {
  // "PE=<" to (10, 10), then relative (20, 0), (0, 20), (-20, 0): codes of
  // 2v (v >= 0) or 2|v| + 1 in base 64, the last digit + 191.
  auto pe = [](int v) {
    std::string out;
    int b = v >= 0 ? 2 * v : 1 - 2 * v;
    while (b >= 64) out += static_cast<char>(b % 64 + 63), b /= 64;
    return out + static_cast<char>(b + 191);
  };
  std::string s = Prologue(600) + Esc("%0B") + "INTR0;PE=<" + pe(10) + pe(10) + ";PM;PE" + pe(20) + pe(0) +
                  pe(0) + pe(20) + pe(-20) + pe(0) + ";PM2;FT1;FP;" + "PE=<" + pe(15) + pe(15) +
                  ";FT10,0;RR100,100;" + "TR1;PE=<" + pe(100) + pe(0) + ";FT1;RR5,5;PE=<" + pe(100) +
                  pe(0) + ";FT10,0;RR5,5;" + "IW0,40,200,42;PE=<" + pe(0) + pe(0) + ";FT1;RR200,200;IW;" +
                  "CF2;FT10,0;LBWhite\x03SV0;CF0;LBPen\x03" + Esc("%0A") + "\x0c";
  PclDecodeResult r = DecodePcl(s, SmallPage());
  ASSERT_TRUE(r.ok()) << r.errors[0];
  ASSERT_EQ(r.pages.size(), 1u);
  const auto &page = r.pages[0];
  EXPECT_TRUE(page.Black(10, 10));
  EXPECT_TRUE(page.Black(14, 29));
  EXPECT_FALSE(page.Black(15, 15));  // erased by the white rectangle
  EXPECT_FALSE(page.Black(30, 10));
  EXPECT_FALSE(page.Black(9, 10));
  EXPECT_EQ(page.Extract(100, 0, 5, 5), std::vector<uint8_t>(5, 0xF8));  // white, transparent: kept
  EXPECT_EQ(page.CountBlack(), 20u * 5 + 5 * 15 + 25 + 200u * 2);
  ASSERT_EQ(page.text.size(), 2u);
  EXPECT_TRUE(page.text[0].label);
  EXPECT_EQ(page.text[0].bytes, 5);
  EXPECT_EQ(page.text[0].shade, 0);
  EXPECT_EQ(page.text[1].shade, 1);
  EXPECT_EQ(r.stats.hpglFills, 5);
}

// HP-GL/2 lines, when asked: a pen of the thinnest width draws one pixel
// a step, a wide pen a band of its width; a user-defined line type draws
// its share of the pattern, running on across the lines of one pen-down
// stroke; the pen's screening paints through the merge control, so white
// over black erases only where the operation takes the pen; EP edges the
// polygon.  Without asking only fills print.
TEST(PclDecoder, HpglLinesAreDrawnWhenAsked) {
  const std::string s = Prologue(600) + Esc("%0B") + "INTR0;SP1;PW0;PU10,10;PD60,10;" +
                        "UL7,50,50;LT7,2.0,1;PU10,20;PD130,20,250,20;LT;" +  // dashes of 1 mm
                        "PW0.5;PU10,40;PD110,40;PW0;" +                        // 0.5 mm: 11.8 pixels
                        "FT1;PU200,100;RR100,50;SV1,0;MC1,240;PU210,110;PD290,110;" +
                        "MC1,160;PU210,120;PD290,120;MC0;SV0;" +
                        "PU10,100;PM;PD60,100,60,150;PM2;EP;" + Esc("%0A") + "\x0c";
  PclDecodeOptions o = SmallPage();
  o.drawLines = true;
  PclDecodeResult r = DecodePcl(s, o);
  ASSERT_TRUE(r.ok()) << r.errors[0];
  EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
  ASSERT_EQ(r.pages.size(), 1u);
  const auto &page = r.pages[0];
  auto count = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += page.Black(x, y);
    return n;
  };
  EXPECT_EQ(count(0, 5, 400, 15), 51);
  // 240 pixels of dashes 23.6 pixels long and gaps as long, over two
  // lines (each dash drawn with both its ends).
  EXPECT_NEAR(count(0, 15, 400, 25), 125, 8);
  EXPECT_TRUE(page.Black(10, 20));
  EXPECT_FALSE(page.Black(40, 20));
  EXPECT_NEAR(count(50, 30, 51, 50), 12, 1);
  EXPECT_EQ(count(200, 110, 300, 111), 100 - 81);  // erased by the white pen
  EXPECT_EQ(count(200, 120, 300, 121), 100);       // left black under P AND D
  EXPECT_EQ(count(60, 95, 61, 155), 51);           // the polygon's right edge
  EXPECT_TRUE(page.Black(30, 100));
  EXPECT_TRUE(page.Black(35, 125));                // its closing edge

  const PclDecodeResult plain = DecodePcl(s, SmallPage());
  ASSERT_TRUE(plain.ok());
  ASSERT_EQ(plain.pages.size(), 1u);
  EXPECT_EQ(plain.pages[0].CountBlack(), 100u * 50);
}

TEST(PclDecoder, JobStreamLanguagesAndPages) {
  std::string s = Esc("%-12345X") + "@PJL COMMENT x\r\n@PJL ENTER LANGUAGE=PCL\n" + Esc("E") +
                  Esc("%0B") + "IN;SP1;LB" + Esc("*b9W") + "x\x03PE<=?;CO\"" + Esc("*b") +
                  "\";" + Esc("%1A") +                                  // HP-GL/2 skipped
                  Esc(")s5W") + Bytes({0x1B, 0x0C, 0, 0, 0}) +           // font header data
                  "Hi" + Esc("&p2X") + Bytes({0x0C, 0x1B}) +              // text
                  Esc("*v1onT") + Esc("*v0n1O") +  // empty values are 0
                  Prologue(600) + Esc("*p0x0Y") + Esc("*r1A") + W(Bytes({0xFF})) + Esc("*rC") +
                  "\x0c" + "\x0c" +                                      // a blank page too
                  Esc("*p0x0Y") + Esc("*r1A") + W(Bytes({0x01})) + Esc("E") +
                  Esc("%-12345X") + "@PJL EOJ\n" + Esc("%-12345X");
  PclDecodeResult r = DecodePcl(s, SmallPage());
  ASSERT_TRUE(r.ok()) << r.errors[0];
  ASSERT_EQ(r.pages.size(), 3u);
  EXPECT_FALSE(r.lastPageOpen);
  EXPECT_EQ(r.pages[0].CountBlack(), 8u);
  EXPECT_EQ(r.pages[1].CountBlack(), 0u);
  EXPECT_TRUE(r.pages[2].Black(7, 0));
  EXPECT_EQ(r.stats.uels, 3);
  EXPECT_EQ(r.stats.pjlLines, 3);
  EXPECT_EQ(r.stats.resets, 2);
  EXPECT_EQ(r.stats.formFeeds, 2);
  EXPECT_EQ(r.stats.textBytes, 4);
  EXPECT_EQ(r.stats.hpglInstructions, 5);
  EXPECT_EQ(r.stats.transfers, 2);
  EXPECT_EQ(r.stats.implicitEnds, 1);  // ESC E inside raster graphics
}

TEST(PclDecoder, TheCursorStaysOnTheLogicalPage) {
  // Left of the page's edge (signed values move relative to the cursor):
  // the rule starts at it.  Above the top margin (half an inch by default,
  // none after ESC&l0E): at the page's top.
  const std::string s = Prologue(600) + Esc("*p-100x20Y") + Esc("*c50a2b0P") + Esc("*p10x40Y") +
                        Esc("*p-100X") + Esc("*c4a2b0P") + Esc("*p200x0Y") + Esc("*p-50Y") +
                        Esc("*c4a100b0P") + Esc("&l0E") + Esc("*p300x0Y") + Esc("*p-50Y") + Esc("*c4a2b0P");
  PclDecodeResult r = DecodePcl(s, SmallPage());
  ASSERT_TRUE(r.ok()) << r.errors[0];
  const auto &page = r.pages.at(0);
  EXPECT_TRUE(page.Black(0, 20) && page.Black(49, 21) && !page.Black(50, 20));
  EXPECT_TRUE(page.Black(0, 40) && page.Black(3, 40) && !page.Black(4, 40));
  EXPECT_TRUE(page.Black(200, 0) && page.Black(200, 49) && !page.Black(200, 50));
  EXPECT_TRUE(page.Black(300, 0) && page.Black(300, 1) && !page.Black(300, 2));
}

TEST(PclDecoder, TextIsDrawnWhenAsked) {
  PclDecodeOptions o;
  o.pageWidth = o.pageHeight = 1000;
  // Ink of a page: how many pixels and their box.
  struct Box {
    size_t n = 0;
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  };
  auto box = [](const pcltest::PclPage &p, int x0, int x1) {
    Box b;
    for (int y = 0; y < p.height; ++y)
      for (int x = x0; x < x1; ++x)
        if (p.Black(x, y)) {
          ++b.n;
          b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        }
    return b;
  };
  // A bitmap soft font of one character, two rows of eight pixels, ten
  // pixels (40 quarter dots) wide.
  std::string header(68, '\0');
  header[1] = 68, header[2] = 20, header[3] = 2;
  const std::string bitmap =
      Esc("*c5D") + Esc(")s68W") + header + Esc("*c65E") + Esc("(s18W") +
      Bytes({4, 0, 14, 1, 0, 0, 0, 0, 0, 2, 0, 8, 0, 2, 0, 40, 0xFF, 0x81}) + Esc("(5X") + Esc("*p10x50Y") + "AA";
  // The printer's Arial at 12 points (100 pixels an em): "H" at 100, 300,
  // its capitals 69 pixels high, moving 72 pixels.
  const std::string arial = Esc("(19U") + Esc("(s1p12v0s0b16602T") + Esc("*p100x300Y") + "HH";
  // Labels upwards from 600, 500 and 950, 500: the font's own size, then
  // capitals half a centimetre (118 pixels) high.
  const std::string labels = Esc("%0B") + "IN;" +
                             "SD1,629,2,1,4,12,5,0,6,0,7,16602;SS;DI0,1;PA600,500;LBH\x03" +
                             "PA950,500;SI0.375,0.5;LBH\x03" + Esc("%0A");
  const std::string s = Prologue(600) + bitmap + arial + labels;
  PclDecodeResult plain = DecodePcl(s, o);
  ASSERT_TRUE(plain.ok()) << plain.errors[0];
  EXPECT_EQ(plain.pages.size(), 0u);  // nothing drawn
  o.drawText = true;
  PclDecodeResult r = DecodePcl(s, o);
  ASSERT_TRUE(r.ok()) << r.errors[0];
  ASSERT_EQ(r.pages.size(), 1u);
  const auto &page = r.pages[0];
  EXPECT_EQ(Row(page, 10, 48, 3), V({0xFF, 0x3F, 0xC0}));
  EXPECT_EQ(Row(page, 10, 49, 3), V({0x81, 0x20, 0x40}));
  const Box h1 = box(page, 90, 172), h2 = box(page, 172, 260);
  EXPECT_NEAR(h1.y1 - h1.y0 + 1, 69, 1);
  EXPECT_EQ(h1.y1, 299);
  EXPECT_NEAR(h2.x0 - h1.x0, 72, 1);
  const Box up = box(page, 450, 700), sized = box(page, 700, 1000);
  EXPECT_NEAR(up.x1 - up.x0 + 1, 69, 1);  // turned: the capital's height across
  EXPECT_EQ(up.x1, 599);
  EXPECT_LT(up.y1, 500);
  EXPECT_NEAR(sized.x1 - sized.x0 + 1, 118, 1);
  EXPECT_NEAR(double(sized.y1 - sized.y0) / (up.y1 - up.y0), 118.0 / 69, 0.05);  // natural proportions
}

// A character is a source like raster: where the source is opaque, the
// white of its cell (its bitmap around the ink) paints white over what
// lies below; where it is transparent only its ink prints.
TEST(PclDecoder, AnOpaqueSourcePaintsTheWhiteOfACharactersCell) {
  PclDecodeOptions o = SmallPage();
  o.drawText = true;
  // A bitmap soft font whose "A" is an 8 x 2 cell with ink only at its
  // ends, printed over a black rule.
  std::string header(68, '\0');
  header[1] = 68, header[2] = 20, header[3] = 2;
  const std::string font = Esc("*c5D") + Esc(")s68W") + header + Esc("*c65E") + Esc("(s18W") +
                           Bytes({4, 0, 14, 1, 0, 0, 0, 0, 0, 2, 0, 8, 0, 2, 0, 40, 0x81, 0x81}) + Esc("(5X");
  auto printed = [&](const std::string &transparency) {
    PclDecodeResult r = DecodePcl(Prologue(600) + font + Esc("*p0x0Y") + Esc("*c16a2b0P") + transparency +
                                      Esc("*p0x2Y") + "A",
                                  o);
    EXPECT_TRUE(r.ok()) << r.errors[0];
    return r.pages.empty() ? std::vector<uint8_t>{} : Row(r.pages[0], 0, 0, 2);
  };
  EXPECT_EQ(printed(""), V({0xFF, 0xFF}));
  EXPECT_EQ(printed(Esc("*v0N")), V({0xFF, 0xFF}));
  EXPECT_EQ(printed(Esc("*v1N")), V({0x81, 0xFF}));
}

// A label's byte 32 is the space even where the symbol set gives that
// code another character, except in transparent data.
TEST(PclDecoder, ALabelsByte32IsTheSpace) {
  PclDecodeOptions o;
  o.pageWidth = o.pageHeight = 1000;
  o.drawText = true;
  // A Unicode symbol set whose 32 is "H"; labels in it, in the printer's
  // Arial, of the byte 32 at 100, 700, in transparent data at 400, 700,
  // and of "H" at 700, 700.
  std::string set = Bytes({0, 18, 0x06, 0x45, 3, 2, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 1});
  for (int c = 0; c < 256; ++c) set += Bytes({0, c == 32 ? 'H' : c});
  const std::string labels = Esc("*c1605R") + Esc("(f530W") + set + Esc("%0B") +
                             "IN;SD1,1605,2,1,4,12,5,0,6,0,7,16602;SS;DI1,0;PA100,700;LB \x03" +
                             "PA400,700;TD1;LB \x03TD0;PA700,700;LBH\x03" + Esc("%0A");
  PclDecodeResult r = DecodePcl(Prologue(600) + labels, o);
  ASSERT_TRUE(r.ok()) << r.errors[0];
  ASSERT_EQ(r.pages.size(), 1u);
  const auto &page = r.pages[0];
  // The ink of a 300-pixel square from (x, y), as rows of bytes.
  auto ink = [&](int x, int y) { return page.Extract(x, y, 300, 300); };
  const std::vector<uint8_t> white(38 * 300, 0);
  EXPECT_EQ(ink(50, 500), white);
  EXPECT_NE(ink(350, 500), white);
  EXPECT_EQ(ink(350, 500), ink(650, 500));
}

// A reset, and so the end of a job, deletes the patterns and symbol sets
// the job defined, but for those made permanent: a job that uses them
// without defining them again prints no pattern and the plain codes.
TEST(PclDecoder, AResetForgetsTheTemporaryPatternsAndSymbolSets) {
  PclDecodeOptions o;
  o.pageWidth = o.pageHeight = 1000;
  o.drawText = true;
  // A user-defined 2 x 2 pattern of one black pixel in four, and a
  // Unicode symbol set whose 32 is "H", each by an id; the second pair
  // made permanent.
  const auto define = [](int pattern, int set) {
    std::string s = Esc("*c" + std::to_string(pattern) + "g14W") +
                    Bytes({20, 0, 1, 0, 0, 2, 0, 2, 2, 88, 2, 88, 0x80, 0x00}) +
                    Esc("*c" + std::to_string(set) + "R") + Esc("(f530W") +
                    Bytes({0, 18, set >> 8, set & 0xFF, 3, 2, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 1});
    for (int c = 0; c < 256; ++c) s += Bytes({0, c == 32 ? 'H' : c});
    return s;
  };
  const std::string jobs = Prologue(600) + define(7, 1605) + define(8, 1637) + Esc("*c5Q") + Esc("*c5S") +
                           Esc("E") + Esc("%-12345X") + Prologue(600);
  // A rule in each pattern, and a label of the byte 32 in each set, in
  // the printer's Arial (in transparent data, where 32 is not the space
  // whatever the set).
  std::string page;
  for (int i = 0; i < 2; ++i)
    page += Esc("*p" + std::to_string(100 + 400 * i) + "x100Y") + Esc("*c" + std::to_string(7 + i) + "G") +
            Esc("*c100a100b4P") + Esc("%0B") + "IN;SD1," + std::to_string(i ? 1637 : 1605) +
            ",2,1,4,12,5,0,6,0,7,16602;SS;TD1;PA" + std::to_string(100 + 400 * i) + ",700;LB \x03" + Esc("%0A");
  PclDecodeResult r = DecodePcl(jobs + page + "\x0c", o);
  ASSERT_TRUE(r.ok()) << r.errors[0];
  ASSERT_EQ(r.pages.size(), 1u);
  const auto &p = r.pages[0];
  const auto black = [&](int x, int y, int side) {
    size_t n = 0;
    for (int32_t v = y; v < y + side; ++v)
      for (int32_t u = x; u < x + side; ++u) n += p.Black(u, v);
    return n;
  };
  // The forgotten pattern fills nothing; the permanent one its quarter.
  EXPECT_EQ(black(100, 100, 100), 0u);
  EXPECT_EQ(black(500, 100, 100), 2500u);
  // The forgotten set leaves the byte 32 a space; the permanent one
  // prints its "H".
  EXPECT_EQ(black(50, 500, 300), 0u);
  EXPECT_GT(black(450, 500, 300), 1000u);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("no user-defined pattern 7"), std::string::npos) << r.warnings[0];
}

TEST(PclDecoder, MalformedDataIsAnErrorNotACrash) {
  const std::vector<std::string> bad = {
      Esc("*r1A") + Esc("*b5M") + W(Bytes({0, 0, 9, 1})),   // row past the block
      Esc("*r1A") + Esc("*b5M") + W(Bytes({4, 0})),         // entry cut short
      Esc("*r1A") + Esc("*b5M") + W(Bytes({7, 0, 1})),      // no such row type
      Esc("*r1A") + Esc("*b3M") + W(Bytes({0x1F, 0xFF})),   // offset runs out
      Esc("*r1A") + Esc("*b3M") + W(Bytes({0x40, 1})),      // replacement runs out
      Esc("*r1A") + Esc("*b2M") + W(Bytes({0x05, 1, 2})),   // literal runs out
      Esc("*r1A") + Esc("*b1M") + W(Bytes({0x05})),         // odd run-length data
      Esc("*r1A") + Esc("*b9M") + W(Bytes({0})),            // unknown method
      Esc("*r1A") + Esc("*b40W") + "short",                 // stream ends in data
      Esc("*b") + "\x01",                                    // bad parameter byte
      Esc("&u7D"),                                           // unit that 7200 cannot hold
  };
  for (const auto &s : bad) {
    PclDecodeResult r = DecodePcl(s, SmallPage());
    EXPECT_FALSE(r.ok()) << testing::PrintToString(s);
  }
}

}  // namespace
