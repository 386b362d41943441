/*
 * Keeps one last-error code per thread, which both pairs of functions read and write.
 */
#include "plat/base.h"

namespace {
thread_local DWORD t_last_error = 0;
}

extern "C" {
void SetLastError(DWORD code) { t_last_error = code; }
DWORD GetLastError() { return t_last_error; }
void EngSetLastError(ULONG code) { t_last_error = code; }
ULONG EngGetLastError() { return t_last_error; }
}
