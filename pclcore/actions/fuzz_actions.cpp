// Fuzz target: any settings block (as a DEVMODE can hand it in) through
// every job command list of the model, and any words as a dependency
// program.  Nothing may read or write outside the block or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "generated/jobcmds.h"
#include "pcl/actions.h"
#include "settings_fields.h"

namespace {

constexpr uint32_t kPS = DM_AREA_SIZE, kSS = DM_AREA_SIZE + PS_AREA_SIZE;

struct Sink {
  size_t bytes = 0;
  uint8_t docName[160] = {};
};

int write(void *p, uint32_t, const void *data, uint32_t n) {
  Sink *s = static_cast<Sink *>(p);
  if (n) {
    volatile uint8_t touch = static_cast<const uint8_t *>(data)[n - 1];
    (void)touch;
  }
  s->bytes += n;
  return 1;
}

uint8_t *field(void *p, int32_t position, uint32_t *size) {
  if (position != PDEV_DOCNAME) return nullptr;
  *size = sizeof Sink::docName;
  return static_cast<Sink *>(p)->docName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> block(SETTINGS_BLOCK_SIZE), sent(SETTINGS_BLOCK_SIZE);
  const size_t used = size < block.size() ? size : block.size();
  std::memcpy(block.data(), data, used);
  std::memcpy(sent.data(), data, used);
  Sink sink;
  std::memcpy(sink.docName, block.data() + kSS, sizeof sink.docName);
  ActionHostOps ops{};
  ops.write = write;
  ops.pdevField = field;
  ActionState state;
  InitActionState(&state);
  ActionContext ctx{&ops, &sink, {kPS, kSS, SETTINGS_BLOCK_SIZE, sent.data()}, sent.data(),
                    static_cast<int32_t>(block[0] & 3), 600, 600, &state};
  PageGeometry geometry{5100, 6600, 4900, 6400, 100, 100};
  for (const ActionNode *list : JobRootLists) RunActionList(&ctx, list, block.data(), &geometry);
  for (const ActionNode *list : SoftFontLists) RunActionList(&ctx, list, block.data(), &geometry);

  // The bytes past the block, as program words.
  if (size > used + 4) {
    std::vector<int32_t> words((size - used) / 4);
    std::memcpy(words.data(), data + used, words.size() * 4);
    EvaluateProgramBounded(&ctx.layout, words.data(), words.size(), block.data(), sent.data(),
                           ctx.pageCount);
  }
  return 0;
}
