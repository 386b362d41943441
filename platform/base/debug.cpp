// Debugger output: to the process's sink and, on request, standard error.
#include "plat/debug.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "plat/base.h"

namespace {
std::atomic<plat::DebugOutputSink> g_sink{nullptr};

void Send(const std::string &text) {
    if (plat::DebugOutputSink sink = g_sink.load()) sink(text);
    if (std::getenv("OV910_DEBUG_OUTPUT")) std::fputs(text.c_str(), stderr);
}
}  // namespace

namespace plat {
void SetDebugOutputSink(DebugOutputSink sink) { g_sink.store(sink); }
}  // namespace plat

extern "C" {

void OutputDebugStringW(LPCWSTR text) {
    if (text) Send(plat::to_utf8(text));
}

void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    std::u16string wide;
    for (const char *p = text; *p; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    Send(plat::to_utf8(wide));
}

}  // extern "C"
