// R38eNQ.EXE: the journal player's program.  Its arguments are the words
// of the player's command line, one word each, so a journal path may hold
// blanks.
#include "plat/module.h"
#include "player.h"

namespace {

PLAYER_CONTEXT g_player;

// The identification block: the module line, the version line, then free
// lines.
const char kModuleLine[] = "Module: Job Finishing Player";
const char kVersionLine[] = "Version: OV 910 common libraries 1.00.12, Journal Player: ER 1.0.0.0, "
                            "Time Stamp: " __DATE__ " " __TIME__;
const char *const kModuleInfo[8] = {kModuleLine, kVersionLine, "", "", "", "", "", ""};

}  // namespace

PLAT_EXPORT const char *const *ModuleInfo() { return kModuleInfo; }

PLAT_ORDINALS(PLAT_ORDINAL(1, ModuleInfo));

int main(int argc, char **argv) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    // The exit code is the player's error code: 0 printed, 1 failed, 2
    // cancelled.
    return PlayerMain(&g_player, self, nullptr, argc - 1, argv + 1, SW_SHOWMINNOACTIVE);
}
