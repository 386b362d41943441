// What the multimedia stand-in recorded of the commands it got, for
// tests: `MciTestLog` (exported by name) gives the entries in order and
// their count, `MciTestReset` forgets them.  The log keeps the last
// kMciLogMax commands.
#pragma once

#include "plat/mci.h"
#include "plat/types.h"

struct MCILOGENTRY {
    MCIDEVICEID device;         // numbered commands: the device they went to
    UINT command;               // 0 for a command string
    DWORD flags;
    DWORD from, to;             // play: the block's frames
    MCIERROR result;
    WCHAR text[160];            // open: the type or element; a command string: itself
};

constexpr DWORD kMciLogMax = 256;

using PFNMCITESTLOG = const MCILOGENTRY *(*)(DWORD *count);
using PFNMCITESTRESET = void (*)();
