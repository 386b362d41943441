// The PCL core's evaluator of dependency programs (core table entry 29).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcl/actionfmt.h"

// Where the areas of a settings block are, taken from the model control
// block (never from the block's own layout words, which arrive with a
// DEVMODE and cannot be trusted).
struct SettingsLayout {
  uint32_t offsetPS;         // the _MCB's devmode area size
  uint32_t offsetSS;         // the _MCB's settings-save size
  uint32_t size;             // the _MCB's complete block size
  const uint8_t *defaults;   // the _MCB's default block (size bytes), or null
};

// Programs of the model are a few dozen words; a program that has not
// ended after this many words is taken as ended.
constexpr size_t DEP_MAX_PROGRAM_WORDS = 4096;
// Depth of the evaluation stack; further pushes are lost.
constexpr int DEP_STACK_DEPTH = 50;

// Evaluates `program` against `current` (setting references, stores) and
// `saved` (after DEP_USE_SAVED and the saved-block reads); `parameter` is
// what DEP_PARAM pushes (the PDEV's page count in the core).  A null
// program is true (1).  Reads outside the block give 0, stores outside it
// are dropped; a null block reads as zeros.
int32_t EvaluateDependencyProgram(const SettingsLayout *layout, const int32_t *program,
                                  uint8_t *current, const uint8_t *saved, int32_t parameter);

// The same, reading at most `maxWords` words of the program.
int32_t EvaluateProgramBounded(const SettingsLayout *layout, const int32_t *program,
                               size_t maxWords, uint8_t *current, const uint8_t *saved,
                               int32_t parameter);

// The layout of the blocks of a model control block.
struct _MCB;
SettingsLayout SettingsLayoutOf(const _MCB *mcb);

// Core table entry 29: the evaluator with the layout of `mcb`.  The
// program's stores write into `current`, the caller's own block.
int32_t pdlEvaluateDependencies(_MCB *mcb, const int32_t *program, const void *current,
                                const void *saved, int32_t parameter);

// Byte offset of a UICB offset within a block of `layout` (tag 1: PS area,
// tag 3: SS area, 0 and 2: block start).
uint32_t UicbToBlockOffset(const SettingsLayout *layout, uint32_t uicb);
