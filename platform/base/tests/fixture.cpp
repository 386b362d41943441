// A module built as the package builds its modules: hidden symbols, a few
// exports by name, an ordinal table, an entry point and resources.
#include "plat/base.h"
#include "plat/module.h"
#include "plat/version.h"

namespace {

using Note = void (*)(HMODULE, DWORD, HMODULE);

int g_attached = 0;

// Tells the test program about an entry-point call.
void note(HMODULE h, DWORD reason) {
    auto fn = reinterpret_cast<Note>(GetProcAddress(GetModuleHandleW(nullptr), "plat_test_note"));
    if (fn) fn(h, reason, plat::ThisModule());
}

int Times(int a, int b) { return a * b; }

// Asked while the module is still being loaded.
HMODULE g_static_self = plat::ThisModule();

}  // namespace

PLAT_EXPORT BOOL DllInitialize(HMODULE h, DWORD reason, void *) {
    if (reason == DLL_PROCESS_ATTACH) ++g_attached;
    note(h, reason);
    return TRUE;
}

PLAT_EXPORT int FixtureAdd(int a, int b) { return a + b; }

PLAT_EXPORT int FixtureAttachCount() { return g_attached; }

PLAT_EXPORT HMODULE FixtureStaticSelf() { return g_static_self; }

// Bare names given here are looked for beside this module first.  The
// results pass through a global so that the calls are not tail calls,
// which would make the loader see this module's caller as the caller.
namespace {
volatile uintptr_t g_last;
}

PLAT_EXPORT HMODULE FixtureLoad(LPCWSTR name) {
    HMODULE h = LoadLibraryW(name);
    g_last = reinterpret_cast<uintptr_t>(h);
    return h;
}

PLAT_EXPORT DWORD FixtureVersionSize(LPCWSTR name) {
    DWORD n = GetFileVersionInfoSizeW(name, nullptr);
    g_last = n;
    return n;
}

PLAT_ORDINALS(PLAT_ORDINAL(1, DllInitialize), PLAT_ORDINAL(2, Times), PLAT_ORDINAL(2000, FixtureAdd));
