/*
 * Answers Windows version queries from adjustable process-wide values, starting as 5.0 build 2195.
 * Both queries read them on each call, so a setter affects the next query. Switching off the
 * extended query makes only GetVersionExW fail.
 */
#include "plat/sysinfo.h"

#include <atomic>

#include "plat/base.h"

namespace {
std::atomic<DWORD> g_major{5};
std::atomic<DWORD> g_minor{0};
std::atomic<bool> g_extended{true};
constexpr DWORD kBuild = 2195;
}  // namespace

namespace plat {
void SetReportedVersion(DWORD major, DWORD minor) {
    g_major = major;
    g_minor = minor;
}
void SetExtendedVersionQuery(bool present) { g_extended = present; }
}  // namespace plat

extern "C" {

// Major fills the low byte, minor the next and build the high word: 5.0 gives 0x08930005.
DWORD GetVersion() { return (g_major & 0xff) | ((g_minor & 0xff) << 8) | (kBuild << 16); }

BOOL GetVersionExW(OSVERSIONINFOW *info) {
    if (!g_extended) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller must set the size before calling; only an exact match is accepted.
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = g_major;
    info->dwMinorVersion = g_minor;
    info->dwBuildNumber = kBuild;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

}  // extern "C"
