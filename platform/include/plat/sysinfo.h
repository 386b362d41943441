// The version of the system the driver runs on.  The platform reports
// the later of the two systems the driver knows (5.0); tests may change it
// to see how the driver behaves on the older one.
#pragma once

#include "plat/types.h"

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;  // 276: the record's size, set by the caller
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOW) == 276);

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

extern "C" {
// Low byte major version, next byte minor version, high word build.
DWORD GetVersion();
// FALSE with ERROR_INSUFFICIENT_BUFFER when dwOSVersionInfoSize is not
// the record's size, with ERROR_CALL_NOT_IMPLEMENTED on a system without
// the call.
BOOL GetVersionExW(OSVERSIONINFOW *info);
}

namespace plat {
// The version the platform reports from now on in this process.
void SetReportedVersion(DWORD major, DWORD minor);
// Whether the system has the extended version query: without it
// GetVersionExW fails with ERROR_CALL_NOT_IMPLEMENTED, as on the oldest
// systems the driver knows, where only GetVersion answers.
void SetExtendedVersionQuery(bool present);
}  // namespace plat
