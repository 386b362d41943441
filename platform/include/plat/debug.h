// Debugger output.  No debugger is attached here: the text goes to the
// process's sink (tests set one) and, when OV910_DEBUG_OUTPUT is set, to
// standard error.
#pragma once

#include <string>

#include "plat/types.h"

extern "C" {
void OutputDebugStringW(LPCWSTR text);
// The 8-bit text as Latin-1.
void OutputDebugStringA(LPCSTR text);
}

namespace plat {

// Receives every text sent, as UTF-8; null removes the sink.  The sink
// may be called from any thread.
using DebugOutputSink = void (*)(const std::string &text);
void SetDebugOutputSink(DebugOutputSink sink);

}  // namespace plat
