// The window system's process-wide services.  Windows, dialogs and
// controls join this header as the property sheets need them.
#pragma once

#include "plat/types.h"

extern "C" {
// A message number unique to `name` within the process (case-insensitive),
// from 0xC000 to 0xFFFF; the same name gives the same number.  0 with a
// last error for a null or empty name or a full table.
UINT RegisterWindowMessageW(LPCWSTR name);
}
