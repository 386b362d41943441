// R38eNQ.EXE: the journal player's program.  Its arguments are the words
// of the player's command line, one word each, so a journal path may hold
// blanks.
#include "plat/module.h"
#include "player.h"

namespace {
PLAYER_CONTEXT g_player;
}

int main(int argc, char **argv) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    // The exit code is 0 whatever happened: nobody waits for the player.
    return PlayerMain(&g_player, self, nullptr, argc - 1, argv + 1, SW_SHOWMINNOACTIVE);
}
