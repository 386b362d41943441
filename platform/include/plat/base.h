// Base services: last error and UTF-16 strings.  Memory, locks, modules
// and resources have headers of their own beside this one.
#pragma once

#include <string>
#include <string_view>

#include "plat/types.h"

// The thread's last-error code.  The engine's variants share it.
extern "C" {
void SetLastError(DWORD code);
DWORD GetLastError();
void EngSetLastError(ULONG code);
ULONG EngGetLastError();
}

namespace plat {

// UTF-16 strings.  Lengths are in code units; the bounded variants never
// read past `max` units and treat a missing terminator as the end.
size_t wlen(const WCHAR *s);
size_t wnlen(const WCHAR *s, size_t max);
int wcmp(const WCHAR *a, const WCHAR *b);
int wncmp(const WCHAR *a, const WCHAR *b, size_t max);
// Case-insensitive over ASCII and Latin-1 letters, which covers the file
// names and keys the driver compares.
int wicmp(const WCHAR *a, const WCHAR *b);
int wnicmp(const WCHAR *a, const WCHAR *b, size_t max);
WCHAR wtoupper(WCHAR c);
// Copies at most `cap - 1` units and always terminates (when cap > 0).
// Returns the number of units copied.
size_t wcopy(WCHAR *dst, size_t cap, const WCHAR *src);

std::u16string to_u16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);
inline std::string to_utf8(const WCHAR *s) { return s ? to_utf8(std::u16string_view(s)) : std::string(); }

}  // namespace plat
