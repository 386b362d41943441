// Dependency-program evaluator of the PCL core.
//
// Settings values come from DEVMODEs that any application can hand in, so
// nothing here trusts a value: reads and stores are bounded by the block,
// arithmetic that would overflow or divide by zero gives 0, and the stack
// and the program length are bounded.
#include "pcl/depprog.h"

#include <climits>
#include <cstring>

namespace {

// A setting reference: area tag in bits 14-15, byte offset in bits 0-13.
constexpr uint32_t REF_TAG_SHIFT = 14;
constexpr uint32_t REF_OFFSET_MASK = 0x3FFF;
constexpr uint32_t REF_TAG_PS = 1;
constexpr uint32_t REF_TAG_SS = 3;

// Bounded at both ends, so a malformed program cannot index outside `v`: popping an empty stack
// yields 0, and `n` stays between 0 and DEP_STACK_DEPTH.
struct Stack {
  int32_t v[DEP_STACK_DEPTH];
  int n = 0;

  void push(int32_t x) {
    if (n < DEP_STACK_DEPTH) v[n++] = x;  // a full stack drops the value
  }
  int32_t pop() { return n > 0 ? v[--n] : 0; }
};

// The blocks are borrowed, and one size bounds reads from both. Without a layout the size is 0, so
// every read gives 0 and every store is dropped.
struct Blocks {
  const SettingsLayout *layout;
  uint8_t *current;
  const uint8_t *saved;
  uint32_t size() const { return layout ? layout->size : 0; }
};

// Widths 1 and 2 are zero-extended, so a stored byte 0xFF reads as 255, not -1. `memcpy` is used
// because an offset need not be aligned.
int32_t readAt(const uint8_t *block, uint32_t size, uint32_t offset, unsigned width) {
  // The offset is compared first so that the subtraction cannot wrap. With size 100, offset 98 and
  // width 4, only 2 bytes remain and the answer is 0.
  if (!block || offset > size || size - offset < width) return 0;
  switch (width) {
    case 1:
      return block[offset];
    case 2: {
      uint16_t w;
      std::memcpy(&w, block + offset, 2);
      return w;
    }
    default: {
      int32_t d;
      std::memcpy(&d, block + offset, 4);
      return d;
    }
  }
}

// Keeps the low bytes of the value: 300 stored at width 1 becomes 44. A store that does not fit
// whole is skipped, never written in part.
void storeAt(uint8_t *block, uint32_t size, uint32_t offset, unsigned width, int32_t value) {
  if (!block || offset > size || size - offset < width) return;
  uint32_t u = static_cast<uint32_t>(value);
  if (width == 1) {
    block[offset] = static_cast<uint8_t>(u);
  } else if (width == 2) {
    uint16_t w = static_cast<uint16_t>(u);
    std::memcpy(block + offset, &w, 2);
  } else {
    std::memcpy(block + offset, &u, 4);
  }
}

// Counts bytes up to the first zero. Without a terminator the length runs to the end of the block.
int32_t strlenAt(const uint8_t *block, uint32_t size, uint32_t offset) {
  if (!block || offset >= size) return 0;
  const void *z = std::memchr(block + offset, 0, size - offset);
  return static_cast<int32_t>(z ? static_cast<const uint8_t *>(z) - (block + offset)
                                : size - offset);
}

// Words refused here are not skipped: the evaluator then takes them as literals or setting
// references.
bool isOperator(int32_t w) {
  if (w > -1 || w < -42) return false;
  // -13 and -22 belong to the UI evaluator; -23, -27 and -37 are unused.
  return w != -13 && w != -22 && w != -23 && w != -27 && w != -37;
}

// Must agree with the cases that use `operand` or `at`. An operator missing here would have its
// operand run as the next program word.
bool takesOperand(int32_t op) {
  return (op <= -24 && op >= -26) || (op <= -28 && op >= -30) ||
         (op <= -32 && op >= -36) || (op <= -38 && op >= -41);
}

int32_t arith(int32_t op, int32_t a, int32_t b) {
  int32_t r = 0;
  switch (op) {
    case DEP_ADD:
      return __builtin_add_overflow(a, b, &r) ? 0 : r;
    case DEP_SUB:
      return __builtin_sub_overflow(a, b, &r) ? 0 : r;
    case DEP_MUL:
      return __builtin_mul_overflow(a, b, &r) ? 0 : r;
    case DEP_DIV:
      return (b == 0 || (a == INT32_MIN && b == -1)) ? 0 : a / b;
    // INT32_MIN / -1 does not fit in 32 bits and can trap, as a zero divisor can.
    case DEP_MOD:
      // A remainder by -1 is 0 anyway; answering early avoids the same overflow for INT32_MIN.
      return (b == 0 || b == -1) ? 0 : a % b;
  }
  return 0;
}

}  // namespace

// Turns a tagged reference into an offset from the block's start: 0x4010 has tag 1 and offset 16,
// giving offsetPS + 16. Tags 0 and 2 add nothing. The result is not bounded here; `readAt` does
// that.
uint32_t UicbToBlockOffset(const SettingsLayout *layout, uint32_t uicb) {
  uint32_t off = uicb & REF_OFFSET_MASK;
  switch ((uicb >> REF_TAG_SHIFT) & 3) {
    case REF_TAG_PS:
      return off + (layout ? layout->offsetPS : 0);
    case REF_TAG_SS:
      return off + (layout ? layout->offsetSS : 0);
    default:
      return off;
  }
}

// Runs a postfix program and returns the top of its stack, or 0 if that is empty. A null program
// answers 1, so an absent condition holds. Store operators write into `current`, so evaluating can
// change settings that later words read.
int32_t EvaluateProgramBounded(const SettingsLayout *layout, const int32_t *program,
                               size_t maxWords, uint8_t *current, const uint8_t *saved,
                               int32_t parameter) {
  if (!program) return 1;
  Blocks b{layout, current, saved};
  const uint32_t size = b.size();
  const uint8_t *defaults = layout ? layout->defaults : nullptr;
  bool useSaved = false;
  Stack s;

  size_t i = 0;
  while (i < maxWords) {
    int32_t w = program[i++];
    if (!isOperator(w)) {
      // Only bits 14 and 15 decide. 16384 (0x4000) is therefore a reference, as is a small
      // negative such as -50; such constants need DEP_LITERAL.
      if ((w & 0xC000) == 0) {
        s.push(w);  // literal
      } else {
        uint32_t off = UicbToBlockOffset(layout, static_cast<uint32_t>(w) & 0xFFFF);
        s.push(readAt(useSaved ? b.saved : b.current, size, off, 4));
      }
      continue;
    }
    int32_t operand = 0;
    if (takesOperand(w)) {
      if (i >= maxWords) break;  // ran off the end
      operand = program[i++];
    }
    // Unlike tagged references, these offsets count from the block's start with no area added. A
    // negative operand becomes a huge offset that the bounds checks reject.
    const uint32_t at = static_cast<uint32_t>(operand);
    switch (w) {
      case DEP_EQ:
      case DEP_NE:
      case DEP_AND:
      case DEP_OR:
      case DEP_GT:
      case DEP_LT:
      case DEP_GE:
      case DEP_LE:
      case DEP_BITAND:
      case DEP_BITOR:
      case DEP_BITXOR:
      case DEP_ADD:
      case DEP_SUB:
      case DEP_MUL:
      case DEP_DIV:
      case DEP_MOD: {
        // The right operand was pushed last, so it comes off first: 7, 2, DEP_SUB gives 5.
        int32_t bv = s.pop();
        int32_t av = s.pop();
        int32_t r = 0;
        switch (w) {
          case DEP_EQ: r = av == bv; break;
          case DEP_NE: r = av != bv; break;
          // Both sides have already been evaluated, so there is no short circuit.
          case DEP_AND: r = av != 0 && bv != 0; break;
          case DEP_OR: r = av != 0 || bv != 0; break;
          case DEP_GT: r = av > bv; break;
          case DEP_LT: r = av < bv; break;
          case DEP_GE: r = av >= bv; break;
          case DEP_LE: r = av <= bv; break;
          case DEP_BITAND: r = av & bv; break;
          case DEP_BITOR: r = av | bv; break;
          case DEP_BITXOR: r = av ^ bv; break;
          default: r = arith(w, av, bv); break;
        }
        s.push(r);
        break;
      }
      case DEP_NOT:
        s.push(s.pop() == 0);
        break;
      case DEP_END:
        return s.pop();
      // Switches the source of tagged references only; the operators that name a block themselves
      // ignore it.
      case DEP_USE_SAVED:
        useSaved = true;
        break;
      case DEP_USE_CURRENT:
        useSaved = false;
        break;
      case DEP_SAVED_U8: s.push(readAt(b.saved, size, at, 1)); break;
      case DEP_SAVED_U16: s.push(readAt(b.saved, size, at, 2)); break;
      case DEP_SAVED_I32: s.push(readAt(b.saved, size, at, 4)); break;
      case DEP_CURRENT_U8: s.push(readAt(b.current, size, at, 1)); break;
      case DEP_CURRENT_U16: s.push(readAt(b.current, size, at, 2)); break;
      case DEP_CURRENT_I32: s.push(readAt(b.current, size, at, 4)); break;
      case DEP_PARAM: s.push(parameter); break;
      case DEP_CURRENT_STRLEN: s.push(strlenAt(b.current, size, at)); break;
      case DEP_SAVED_STRLEN: s.push(strlenAt(b.saved, size, at)); break;
      // A store consumes its value and pushes nothing, so a program that needs it afterwards must
      // load it again.
      case DEP_STORE_U8: storeAt(b.current, size, at, 1, s.pop()); break;
      case DEP_STORE_U16: storeAt(b.current, size, at, 2, s.pop()); break;
      case DEP_STORE_I32: storeAt(b.current, size, at, 4, s.pop()); break;
      case DEP_DEFAULT_U8: s.push(readAt(defaults, size, at, 1)); break;
      case DEP_DEFAULT_U16: s.push(readAt(defaults, size, at, 2)); break;
      case DEP_DEFAULT_I32: s.push(readAt(defaults, size, at, 4)); break;
      case DEP_LITERAL: s.push(operand); break;
      case DEP_ZERO: s.push(0); break;
      default: break;
    }
  }
  // No end word within the bound: stop and answer as the end word would.
  return s.pop();
}

// For callers that do not know the program's length: the words must be readable up to the end word
// or the limit.
int32_t EvaluateDependencyProgram(const SettingsLayout *layout, const int32_t *program,
                                  uint8_t *current, const uint8_t *saved, int32_t parameter) {
  return EvaluateProgramBounded(layout, program, DEP_MAX_PROGRAM_WORDS, current, saved,
                                parameter);
}
