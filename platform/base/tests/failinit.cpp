// A module whose entry point refuses to attach.
#include "plat/module.h"

namespace {
using Note = void (*)(HMODULE, DWORD, HMODULE);
}

PLAT_EXPORT BOOL DllInitialize(HMODULE h, DWORD reason, void *) {
    auto fn = reinterpret_cast<Note>(GetProcAddress(GetModuleHandleW(nullptr), "plat_test_note"));
    if (fn) fn(h, reason, nullptr);
    return reason != DLL_PROCESS_ATTACH;
}
