// The core's dependency-program evaluator: operators, references and the
// bounds that keep hostile settings values harmless.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "mcb.h"
#include "pcl/depprog.h"

namespace {

// A block with the PS area at 1000 and the SS area at 2000; big enough for
// the highest reference a word can make (SS + 0x3FFF).
constexpr uint32_t PS = 1000, SS = 2000, SIZE = SS + 0x4000 + 8;

// The layout points into this object's own default block, so a copied Blocks would go on reading
// the defaults of the original.
struct Blocks {
  std::vector<uint8_t> current = std::vector<uint8_t>(SIZE);
  std::vector<uint8_t> saved = std::vector<uint8_t>(SIZE);
  std::vector<uint8_t> defaults = std::vector<uint8_t>(SIZE);
  SettingsLayout layout{PS, SS, SIZE, nullptr};

  Blocks() { layout.defaults = defaults.data(); }

  // Uses memcpy because some tests write at odd offsets such as SS + 0x3FF3. The caller must leave
  // four bytes before the end of the block.
  static void put(std::vector<uint8_t> &b, uint32_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }
  int32_t get(uint32_t at) const {
    int32_t v;
    std::memcpy(&v, &current[at], 4);
    return v;
  }
  // The program must contain -10: the vector's length is not passed on, so without it the
  // evaluator would read past the vector's end. Stores made by a program stay in `current` for the
  // next call.
  int32_t eval(std::vector<int32_t> prog, int32_t param = 0) {
    return EvaluateDependencyProgram(&layout, prog.data(), current.data(), saved.data(), param);
  }
};

struct Case {
  const char *what;
  std::vector<int32_t> prog;
  int32_t expected;
};

TEST(DependencyProgram, NullProgramIsTrue) {
  Blocks b;
  // The blocks are null as well, so the result 1 cannot depend on any setting.
  EXPECT_EQ(EvaluateDependencyProgram(&b.layout, nullptr, nullptr, nullptr, 0), 1);
}

TEST(DependencyProgram, Operators) {
  // Operands are pushed left to right, so {5, 3, -18} is 5 - 3 = 2. Negative literals go through
  // -41, because as plain words they would have bits 14 and 15 set or match an operator. An
  // operator on an empty stack works with zeros, which is why "not" gives 1 there.
  const Case cases[] = {
      {"5 > 3", {5, 3, -6, -10}, 1},
      {"5 - 3", {5, 3, -18, -10}, 2},
      {"end on empty stack", {-10}, 0},
      {"literal escape", {-41, -1, -10}, -1},
      {"==", {4, 4, -1, -10}, 1},
      {"== false", {4, 5, -1, -10}, 0},
      {"!=", {4, 5, -2, -10}, 1},
      {"and", {2, 3, -3, -10}, 1},
      {"and with 0", {2, 0, -3, -10}, 0},
      {"or", {0, 7, -4, -10}, 1},
      {"or of zeros", {0, 0, -4, -10}, 0},
      {"not 0", {0, -5, -10}, 1},
      {"not 9", {9, -5, -10}, 0},
      {"<", {3, 5, -7, -10}, 1},
      {">= equal", {5, 5, -8, -10}, 1},
      {"<= greater", {6, 5, -9, -10}, 0},
      {"signed compare", {-41, -3, 2, -7, -10}, 1},
      {"bit and", {12, 10, -14, -10}, 8},
      {"bit or", {12, 10, -15, -10}, 14},
      {"bit xor", {12, 10, -16, -10}, 6},
      {"add", {40, 2, -17, -10}, 42},
      {"multiply", {6, 7, -19, -10}, 42},
      {"divide truncates", {-41, -7, 2, -20, -10}, -3},
      {"modulo truncates", {-41, -7, 3, -21, -10}, -1},
      {"push 0", {-42, -10}, 0},
      {"parameter", {-31, -10}, 7},
      {"page one only", {-31, 0, -1, -10}, 0},
      {"pop from empty gives 0", {-17, -10}, 0},
      {"not on empty stack", {-5, -10}, 1},
      {"end returns the top, not a boolean", {1, 2, 300, -10}, 300},
      {"literal with bits 14-15 clear", {static_cast<int32_t>(0xFFFF0000u), -10},
       static_cast<int32_t>(0xFFFF0000u)},
      // Faults of the arithmetic give 0 rather than a trap.
      {"divide by zero", {5, 0, -20, -10}, 0},
      {"modulo by zero", {5, 0, -21, -10}, 0},
      {"INT_MIN / -1", {-41, INT_MIN, -41, -1, -20, -10}, 0},
      {"INT_MIN % -1", {-41, INT_MIN, -41, -1, -21, -10}, 0},
      {"add overflow", {-41, INT_MAX, 1, -17, -10}, 0},
      {"subtract overflow", {-41, INT_MIN, 1, -18, -10}, 0},
      {"multiply overflow", {-41, 0x10000, -41, 0x10000, -19, -10}, 0},
  };
  // The 7 passed as parameter is what -31 pushes, so "page one only" compares 7 with 0 and yields
  // 0.
  for (const Case &c : cases) {
    Blocks b;
    EXPECT_EQ(b.eval(c.prog, 7), c.expected) << c.what;
  }
}

TEST(DependencyProgram, StackHoldsFiftyValues) {
  // 51 literals 1..51, then 49 additions: the 51st push is lost, so the
  // sum is that of the first fifty.
  std::vector<int32_t> prog;
  for (int i = 1; i <= 51; ++i) prog.push_back(i);
  // Fifty values need 49 additions to become one.
  for (int i = 0; i < 49; ++i) prog.push_back(-17);
  prog.push_back(-10);
  Blocks b;
  // The sum of 1 to 50 is 1275. Had the last push replaced the top instead of being lost, the sum
  // would be 1276.
  EXPECT_EQ(b.eval(prog), 50 * 51 / 2);
}

TEST(DependencyProgram, SettingReferencesAndBlockSwitch) {
  Blocks b;
  // In 0x8264 the top two bits give tag 2 and the low fourteen give 0x264, which is 612. The saved
  // block holds 3 at the same place, so the result shows which block was read.
  Blocks::put(b.current, 612, 1);  // iResolution, devmode tag 2: 0x8264
  Blocks::put(b.saved, 612, 3);
  Blocks::put(b.current, PS + 8, 16);   // tag 1
  Blocks::put(b.current, SS + 68, 77);  // tag 3
  // A switch lasts until the next one, which lets "changed" push 1 from the current block and 3
  // from the saved one and find them unequal. In 0x18264 bit 16 plays no part and the word reads
  // the same setting as 0x8264.
  const Case cases[] = {
      {"current by default", {0x8264, -10}, 1},
      {"after -11 the saved block", {-11, 0x8264, -10}, 3},
      {"after -12 the current block again", {-11, -12, 0x8264, -10}, 1},
      {"changed", {-12, 0x8264, -11, 0x8264, -2, -10}, 1},
      {"PS area", {0x4000 + 8, -10}, 16},
      {"SS area", {0xC000 + 68, -10}, 77},
      {"bits 14-15 clear is a literal, not a reference", {0x40014, -10}, 0x40014},
      {"upper bits ignored", {0x18264, -10}, 1},
  };
  // One set of blocks can serve all cases, since none of these programs stores anything.
  for (const Case &c : cases) EXPECT_EQ(b.eval(c.prog), c.expected) << c.what;
}

TEST(DependencyProgram, UiOnlyCodesAreReferences) {
  // -13 (0xFFFFFFF3) is the UI evaluator's; here it is an SS reference at
  // offset 0x3FF3.
  Blocks b;
  Blocks::put(b.current, SS + 0x3FF3, 99);
  // These are the codes between -1 and -42 that DepOp does not define. Small negative words have
  // bits 14 and 15 set, so each one falls into the SS area.
  for (int32_t w : {-13, -22, -23, -27, -37}) {
    uint32_t at = SS + (static_cast<uint32_t>(w) & 0x3FFF);
    // The value differs for each word, 1013 for -13 up to 1037 for -37. The four-byte writes at
    // neighbouring offsets overlap, which does no harm because each is checked before the next.
    Blocks::put(b.current, at, 1000 - w);
    EXPECT_EQ(b.eval({w, -10}), 1000 - w) << w;
  }
}

TEST(DependencyProgram, RawReadsStoresAndStrings) {
  Blocks b;
  // Bytes FE 01 make 0x01FE in little-endian order. As a single byte the first reads as 254, not
  // -2, so bytes are not sign-extended.
  b.saved[10] = 0xFE;
  b.saved[11] = 0x01;
  b.current[10] = 0x34;
  b.current[11] = 0x12;
  Blocks::put(b.current, 12, -9);
  Blocks::put(b.saved, 12, 44);
  std::memcpy(&b.current[40], "abc", 4);
  std::memcpy(&b.saved[40], "hello", 6);
  // One word serves three widths: its lowest byte at 16 is 1, its upper half at 18 is 2, and the
  // whole is 0x20001.
  Blocks::put(b.defaults, 16, 0x00020001);
  const Case cases[] = {
      {"saved u8", {-24, 10, -10}, 0xFE},
      {"saved u16", {-25, 10, -10}, 0x01FE},
      {"saved i32", {-26, 12, -10}, 44},
      {"current u8", {-28, 10, -10}, 0x34},
      {"current u16", {-29, 10, -10}, 0x1234},
      {"current i32", {-30, 12, -10}, -9},
      {"current strlen", {-32, 40, -10}, 3},
      {"saved strlen", {-33, 40, -10}, 5},
      {"default u8", {-38, 16, -10}, 1},
      {"default u16", {-39, 18, -10}, 2},
      {"default i32", {-40, 16, -10}, 0x20001},
  };
  for (const Case &c : cases) EXPECT_EQ(b.eval(c.prog), c.expected) << c.what;

  // A store takes its value off the stack and leaves nothing, so the trailing 1 is what this
  // program returns.
  EXPECT_EQ(b.eval({-41, 0x11223344, -36, 100, 1, -10}), 1);
  EXPECT_EQ(b.get(100), 0x11223344);
  // 0x5566 has bit 14 set and needs -41 to count as a literal. With nothing pushed after the
  // store, the result is the 0 of an empty stack.
  EXPECT_EQ(b.eval({-41, 0x5566, -35, 100, -10}), 0);
  // Only the low half changes, from 3344 to 5566; the two bytes above it keep their values.
  EXPECT_EQ(b.get(100), 0x11225566);
  EXPECT_EQ(b.eval({0x77, -34, 100, -10}), 0);
  EXPECT_EQ(b.get(100), 0x11225577);
}

TEST(DependencyProgram, NothingOutsideTheBlock) {
  Blocks b;
  std::memset(b.current.data() + SIZE - 3, 'x', 3);  // no terminator to the end
  // Two of the four bytes lie inside the block, yet the whole read gives 0 and not a partial
  // value.
  EXPECT_EQ(b.eval({-30, static_cast<int32_t>(SIZE - 2), -10}), 0);
  EXPECT_EQ(b.eval({-26, -4, -10}), 0);
  // The length stops at the block's end: three bytes of text without a zero byte count as 3.
  EXPECT_EQ(b.eval({-32, static_cast<int32_t>(SIZE - 3), -10}), 3);
  EXPECT_EQ(b.eval({-32, static_cast<int32_t>(SIZE), -10}), 0);
  // Stores past the end are dropped (the sanitizers see any stray write).
  EXPECT_EQ(b.eval({5, -36, static_cast<int32_t>(SIZE - 1), 1, -10}), 1);
  // The program goes on after a dropped store, so the 1 pushed next is still returned.
  EXPECT_EQ(b.eval({5, -36, -1, 1, -10}), 1);
  // A reference beyond a small block reads 0.
  SettingsLayout small{100, 200, 300, nullptr};
  // Filled with 0xFF so that a read landing inside the block would not give 0.
  std::vector<uint8_t> blk(300, 0xFF);
  // SS 200 plus offset 200 is byte 400, beyond the 300 bytes of this block.
  int32_t prog[] = {0xC000 + 200, -10};
  EXPECT_EQ(EvaluateDependencyProgram(&small, prog, blk.data(), blk.data(), 0), 0);
  // No default block: its reads are 0.
  int32_t def[] = {-40, 0, -10};
  EXPECT_EQ(EvaluateDependencyProgram(&small, def, blk.data(), blk.data(), 0), 0);
  // No blocks at all: references read 0.
  int32_t ref[] = {0x8264, 1, -17, -10};
  // The reference gives 0 and the program goes on to add 1, so a null block does not cut the
  // evaluation short.
  EXPECT_EQ(EvaluateDependencyProgram(&small, ref, nullptr, nullptr, 0), 1);
}

TEST(DependencyProgram, ProgramWithoutEndStopsAtItsBound) {
  Blocks b;
  int32_t prog[] = {5, 3, -17};
  // Reaching the bound acts like -10: the top of the stack, 5 + 3 = 8, is returned.
  EXPECT_EQ(EvaluateProgramBounded(&b.layout, prog, 3, b.current.data(), b.saved.data(), 0), 8);
  // An operator whose operand lies past the bound stops before it.
  int32_t cut[] = {9, -41};
  // The literal operator is the last word allowed, so its operand is not read and the 9 below it
  // stays on top.
  EXPECT_EQ(EvaluateProgramBounded(&b.layout, cut, 2, b.current.data(), b.saved.data(), 0), 9);
}

TEST(DependencyProgram, TableEntryTakesTheAreasFromTheModelControlBlock) {
  // The block's own layout words claim other offsets; the model control
  // block's sizes decide.
  std::vector<uint8_t> block(5060), defaults(5060);
  // If these words were used, the references would land at bytes 108 and 168, which are zero, and
  // the checks for 16 and 9 would fail.
  const int32_t lie = 100;
  std::memcpy(&block[548], &lie, 4);  // iOffsetPS
  std::memcpy(&block[552], &lie, 4);  // iOffsetSS
  const int32_t memory = 16, softFont = 9, defaultMemory = 4;
  // Three different values, 16, 9 and 4, sit in the PS area, the SS area and the default block, so
  // a result tells where it was read.
  std::memcpy(&block[2096 + 8], &memory, 4);     // iPrinterMemory, tag 1
  std::memcpy(&block[2844 + 68], &softFont, 4);  // iSoftFontID, tag 3
  std::memcpy(&defaults[2096 + 8], &defaultMemory, 4);
  _MCB mcb{};
  mcb.iDevmodeSize = 2096;
  mcb.iSaveDevmodeSize = 2844;
  mcb.iCompleteDevmodeSize = 5060;
  mcb.lpDefaultDevmode = defaults.data();
  // The operand of -40 is a plain byte offset into the default block, so it has to include the
  // 2096 that the tagged reference in `ps` leaves to the layout.
  const int32_t ps[] = {0x4000 + 8, -10}, ss[] = {0xC000 + 68, -10}, def[] = {-40, 2096 + 8, -10};
  EXPECT_EQ(pdlEvaluateDependencies(&mcb, ps, block.data(), block.data(), 0), 16);
  EXPECT_EQ(pdlEvaluateDependencies(&mcb, ss, block.data(), block.data(), 0), 9);
  EXPECT_EQ(pdlEvaluateDependencies(&mcb, def, block.data(), block.data(), 0), 4);
  EXPECT_EQ(pdlEvaluateDependencies(&mcb, nullptr, nullptr, nullptr, 0), 1);
  // Without a model control block there is no layout to read by, and even a real program gives 0,
  // unlike the null program above, which gives 1.
  EXPECT_EQ(pdlEvaluateDependencies(nullptr, ps, block.data(), block.data(), 0), 0);
  const int32_t store[] = {77, -36, 2096 + 8, 1, -10};
  EXPECT_EQ(pdlEvaluateDependencies(&mcb, store, block.data(), block.data(), 0), 1);
  // The store reaches the caller's block although the parameter is a pointer to const. 77 fits in
  // the lowest byte, so checking one byte is enough.
  EXPECT_EQ(block[2096 + 8], 77);
}

}  // namespace
