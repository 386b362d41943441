// The kernel-mode string library: the command formatter shared by the
// graphics library and the PCL core, string loading from a module's
// string table, and the wide-string basics.  Kernel-mode code has no
// run-time library of its own, so everything here stands alone.
#pragma once

#include <cstdarg>

#include "plat/types.h"

// Fills the %-conversions of a narrow format into `buffer`, which holds
// `capacity` bytes.  After "%" exactly one character selects the
// conversion; there are no flags, widths or precisions:
//   %d %l  signed decimal          %u  unsigned decimal
//   %x %X  upper-case hex, at least two digits ("05", "1A3")
//   %c     the low byte            %s  narrow string (NULL prints nothing)
//   %b     "true" / "false"        %f  signed 24.8 fixed point ("1.5")
// Any other character stands for itself and takes no argument ("%%" is
// "%"); a "%" that ends the format prints nothing.  Numeric arguments are
// 32-bit values (int or unsigned), %s takes a `const char *`.
//
// The output never runs past the buffer: what does not fit is dropped,
// the terminating zero is always written (capacity > 0), and a cut
// output sets the last error to ERROR_INSUFFICIENT_BUFFER.  Returns the
// number of bytes written, not counting the zero.
int VSPRINTF(char *buffer, size_t capacity, const char *format, va_list args);
int SPRINTF(char *buffer, size_t capacity, const char *format, ...);

// Copies at most capacity - 1 characters of `source` and fills the rest
// of the destination, its last character included, with zeros.  A
// capacity of 0 does nothing; a NULL source copies as empty.
void CopyStringW(WCHAR *destination, const WCHAR *source, size_t capacity);

// Loads string `id` from the string table of `module` (resource type 6,
// block id / 16 + 1) into `buffer`, at most capacity - 1 characters and a
// zero.  A missing block or entry, an entry past the block's end, or a
// length that runs past it (ERROR_INVALID_DATA) gives an empty string and
// 0.  Returns the characters copied.
int LOADSTRING(HANDLE module, UINT id, WCHAR *buffer, int capacity);

// Called once when the driver is enabled; answers 1.
int MiniLibInitialise();

// Wide-string basics over zero-terminated UTF-16.  NULL reads as empty.
size_t KStrLenW(const WCHAR *s);
// Length of `s`, at most `max`: for names in fixed fields that may lack
// their terminator.
size_t KStrNLenW(const WCHAR *s, size_t max);
// Ordinal comparison, case-sensitive: <0, 0, >0.
int KStrCmpW(const WCHAR *a, const WCHAR *b);
// The same over at most `max` characters of each side, so that names in
// fixed fields of outside records are never read past their field.
int KStrNCmpW(const WCHAR *a, const WCHAR *b, size_t max);
// Copies `source` with its terminator; the destination must hold it.
WCHAR *KStrCopyW(WCHAR *destination, const WCHAR *source);
// Copies at most capacity - 1 characters and a zero; `capacity` is the
// destination's size in characters (0 writes nothing).  Returns the
// characters copied.
size_t KStrNCopyW(WCHAR *destination, const WCHAR *source, size_t capacity);
// Appends `source` to the string in `destination`, which holds
// `capacity` characters in all; what does not fit is dropped and the
// result is always terminated.  Returns the new length.
size_t KStrCatW(WCHAR *destination, size_t capacity, const WCHAR *source);
