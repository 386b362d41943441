// The evaluator as the core's table hands it out: the areas of the
// settings blocks come from the model control block.
#include "mcb.h"
#include "pcl/depprog.h"

SettingsLayout SettingsLayoutOf(const _MCB *mcb) {
  if (!mcb) return SettingsLayout{0, 0, 0, nullptr};
  return SettingsLayout{mcb->iDevmodeSize, mcb->iSaveDevmodeSize, mcb->iCompleteDevmodeSize,
                        mcb->lpDefaultDevmode};
}

int32_t pdlEvaluateDependencies(_MCB *mcb, const int32_t *program, const void *current,
                                const void *saved, int32_t parameter) {
  const SettingsLayout layout = SettingsLayoutOf(mcb);
  return EvaluateDependencyProgram(&layout, program,
                                   static_cast<uint8_t *>(const_cast<void *>(current)),
                                   static_cast<const uint8_t *>(saved), parameter);
}
