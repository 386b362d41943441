// Code-page conversion and the engine's current code pages.

#include <atomic>

#include "plat/base.h"
#include "plat/engine.h"

namespace {

// The upper half of a single-byte code page: the character of each byte
// 0x80 to 0xFF.  Bytes the page leaves undefined carry the control
// character of the same number, so every byte survives a round trip.
struct CodePage {
    UINT id;
    // Indexed by the byte less 0x80, so byte 0x80 reads upper[0].
    char16_t upper[128];
};

// From 0xA0 up each byte maps to the character of the same number; the special cases all lie in
// 0x80 to 0x9F.
constexpr CodePage kCp1252 = {
    1252,
    {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
        0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
        0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
        0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
        0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
        0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
        0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
        0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
        0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
        0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
        0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
        0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
        0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
    },
};

// Find searches this list alone, so a new table has to be added here before its id works.
constexpr const CodePage *kPages[] = {&kCp1252};

std::atomic<USHORT> g_ansi{1252};
// Reported by EngGetCurrentCodePage only; the conversions never read it.
std::atomic<USHORT> g_oem{850};

// Null means that the page has no table, which the callers turn into ERROR_INVALID_PARAMETER.
const CodePage *Find(UINT id) {
    if (id == 0) id = g_ansi.load();  // the current ANSI page
    for (const CodePage *cp : kPages)
        if (cp->id == id) return cp;
    return nullptr;
}

// The byte must arrive unsigned: a negative char would pass the 0x80 test and come out as the
// wrong character.
WCHAR ToUnicode(const CodePage &cp, unsigned char b) {
    return b < 0x80 ? static_cast<WCHAR>(b) : cp.upper[b - 0x80];
}

// Searches the upper half backwards from character to byte: 0x20AC is found at index 0 and gives
// 0x80. A character outside the page becomes '?', so this direction can lose text. UTF-16 units
// are looked up singly, so a surrogate pair becomes two question marks.
char ToByte(const CodePage &cp, WCHAR c) {
    if (c < 0x80) return static_cast<char>(c);
    for (int i = 0; i < 128; ++i)
        if (cp.upper[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

// Converts min(units of input, units of room) characters; -1 for bad
// arguments.
long ToWide(const CodePage &cp, WCHAR *out, size_t outUnits, const char *in, size_t inBytes) {
    // Input beyond the room is dropped without an error, and no terminator is added.
    size_t n = inBytes < outUnits ? inBytes : outUnits;
    // Null pointers are accepted when there is nothing to convert.
    if (n && (!out || !in)) return -1;
    for (size_t i = 0; i < n; ++i) out[i] = ToUnicode(cp, static_cast<unsigned char>(in[i]));
    return static_cast<long>(n);
}

// Mirrors ToWide, with one byte written for each UTF-16 unit and the same -1 for missing buffers.
long ToBytes(const CodePage &cp, char *out, size_t outBytes, const WCHAR *in, size_t inUnits) {
    size_t n = inUnits < outBytes ? inUnits : outBytes;
    if (n && (!out || !in)) return -1;
    for (size_t i = 0; i < n; ++i) out[i] = ToByte(cp, in[i]);
    return static_cast<long>(n);
}

}  // namespace

extern "C" {

void EngGetCurrentCodePage(USHORT *OemCodePage, USHORT *AnsiCodePage) {
    if (OemCodePage) *OemCodePage = g_oem.load();
    if (AnsiCodePage) *AnsiCodePage = g_ansi.load();
}

// Converts with the current ANSI page. Both sizes are in bytes, so the room is halved to units and
// the result doubled again: 7 bytes of room hold 3 characters and report 6.
BOOL EngMultiByteToUnicodeN(LPWSTR UnicodeString, ULONG MaxBytesInUnicodeString,
                            PULONG BytesInUnicodeString, const char *MultiByteString,
                            ULONG BytesInMultiByteString) {
    const CodePage *cp = Find(0);
    long n = cp ? ToWide(*cp, UnicodeString, MaxBytesInUnicodeString / 2, MultiByteString,
                         BytesInMultiByteString)
                : -1;
    if (n < 0) {
        // The count is cleared on failure too, so it never keeps a stale value.
        if (BytesInUnicodeString) *BytesInUnicodeString = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (BytesInUnicodeString) *BytesInUnicodeString = static_cast<ULONG>(n * 2);
    return TRUE;
}

// Here the input size is halved, so an odd last byte is ignored. Ten input bytes with room for 3
// convert 3 characters and still return TRUE.
BOOL EngUnicodeToMultiByteN(char *MultiByteString, ULONG MaxBytesInMultiByteString,
                            PULONG BytesInMultiByteString, const WCHAR *UnicodeString,
                            ULONG BytesInUnicodeString) {
    const CodePage *cp = Find(0);
    long n = cp ? ToBytes(*cp, MultiByteString, MaxBytesInMultiByteString, UnicodeString,
                          BytesInUnicodeString / 2)
                : -1;
    if (n < 0) {
        if (BytesInMultiByteString) *BytesInMultiByteString = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (BytesInMultiByteString) *BytesInMultiByteString = static_cast<ULONG>(n);
    return TRUE;
}

// Returns the bytes written, not characters, or -1 on failure; 0 is a valid result for empty
// input. Page 0 means the current ANSI page.
INT EngMultiByteToWideChar(UINT CodePage, LPWSTR WideCharString, INT BytesInWideCharString,
                           const char *MultiByteString, INT BytesInMultiByteString) {
    // The global qualifier is needed because the parameter CodePage hides the struct of that name.
    const ::CodePage *cp = Find(CodePage);
    // Negative sizes are refused before the casts, which would turn them into huge unsigned
    // values.
    long n = (cp && BytesInWideCharString >= 0 && BytesInMultiByteString >= 0)
                 ? ToWide(*cp, WideCharString, static_cast<size_t>(BytesInWideCharString) / 2,
                          MultiByteString, static_cast<size_t>(BytesInMultiByteString))
                 : -1;
    if (n < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return static_cast<INT>(n * 2);
}

// The return value does not show truncation: it is just the number of bytes written. A caller that
// must have the whole text compares it with half the input size.
INT EngWideCharToMultiByte(UINT CodePage, const WCHAR *WideCharString, INT BytesInWideCharString,
                           LPSTR MultiByteString, INT BytesInMultiByteString) {
    const ::CodePage *cp = Find(CodePage);
    long n = (cp && BytesInWideCharString >= 0 && BytesInMultiByteString >= 0)
                 ? ToBytes(*cp, MultiByteString, static_cast<size_t>(BytesInMultiByteString),
                           WideCharString, static_cast<size_t>(BytesInWideCharString) / 2)
                 : -1;
    // A missing table, a negative size and a missing buffer all arrive here as -1.
    if (n < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return static_cast<INT>(n);
}

}  // extern "C"

namespace plat {

// The ids are stored unchecked. An ANSI page without a table in kPages makes later conversions
// through page 0 fail.
void SetCurrentCodePages(USHORT oem, USHORT ansi) {
    g_oem.store(oem);
    g_ansi.store(ansi);
}

}  // namespace plat
