/*
 * Formats narrow text into bounded buffers, loads strings from a module's string table and
 * supplies wide-string helpers. Formatter output goes one byte at a time through a cursor on
 * VSPRINTF's stack, so the bound is checked in one place and the conversion helpers need no size
 * logic. SPRINTF only wraps VSPRINTF, and KStrCatW builds on KStrNLenW and KStrNCopyW. Nothing is
 * kept between calls; cut output and a malformed string block are reported through the last error.
 */
#include "kstring.h"

#include <cstring>

#include "plat/base.h"
#include "plat/resource.h"

namespace {

// Output cursor of the formatter: keeps one byte for the terminator and
// drops whatever does not fit.
struct Out {
    char *buf;
    size_t room;  // bytes that may still be written before the terminator
    size_t len;
    bool cut;
};

// Once the buffer is full, len stays put, so the result is a prefix of the whole text. len never
// exceeds room, which keeps buf[len] valid for the terminator.
inline void put(Out &o, char c) {
    if (o.len < o.room) {
        o.buf[o.len++] = c;
    } else {
        o.cut = true;
    }
}

inline void put_str(Out &o, const char *s) {
    while (*s) put(o, *s++);
}

// At least minDigits digits, zero-padded on the left.
void put_digits(Out &o, uint32_t v, uint32_t base, int minDigits) {
    static const char digit[] = "0123456789ABCDEF";
    // Ten digits hold the largest 32-bit value in decimal, 4294967295. A base below 10 or a
    // minDigits above 10 would overrun the array.
    char digits[10];
    int n = 0;
    do {
        digits[n++] = digit[v % base];
        v /= base;
    } while (v);
    while (n < minDigits) digits[n++] = '0';
    while (n) put(o, digits[--n]);
}

void put_unsigned(Out &o, uint32_t v) { put_digits(o, v, 10, 1); }

void put_hex(Out &o, uint32_t v) { put_digits(o, v, 16, 2); }

// Signed values print their magnitude as unsigned, so the most negative
// number needs no negation that overflows: the sign goes out here and the
// magnitude comes back.
uint32_t put_sign(Out &o, int32_t v) {
    uint32_t mag = static_cast<uint32_t>(v);
    if (v < 0) {
        put(o, '-');
        mag = 0u - mag;
    }
    return mag;
}

// The sign goes out before the digits because put_sign runs first, as an argument.
void put_signed(Out &o, int32_t v) { put_unsigned(o, put_sign(o, v)); }

// Signed 24.8 fixed point: the integer part, then the fraction rounded
// to thousandths without trailing zeros.
void put_fixed(Out &o, int32_t v) {
    uint32_t mag = put_sign(o, v);
    put_unsigned(o, mag >> 8);
    uint32_t f = mag & 0xff;
    if (f == 0) return;
    // Scaling by 100000 leaves two spare digits for rounding: f = 1 gives 390, then 440 / 100 = 4.
    // f = 255 gives 996, so rounding never carries into the integer part already printed.
    uint32_t t = (((f * 100000u) >> 8) + 50) / 100;  // 4 ... 996
    put(o, '.');
    // Stopping when t reaches 0 drops trailing zeros but keeps leading ones: 4 prints as 004, 500
    // as 5.
    for (uint32_t div = 100; div && t; div /= 10) {
        put(o, static_cast<char>('0' + t / div));
        t %= div;
    }
}

}  // namespace

int VSPRINTF(char *buffer, size_t capacity, const char *format, va_list args) {
    if (!buffer || capacity == 0) return 0;
    Out o{buffer, capacity - 1, 0, false};
    const char *p = format ? format : "";
    while (*p) {
        char c = *p++;
        if (c != '%') {
            put(o, c);
            continue;
        }
        char conv = *p;
        if (!conv) break;  // a lone "%" at the end prints nothing
        ++p;
        switch (conv) {
        case 'd':
        case 'l':
            put_signed(o, va_arg(args, int32_t));
            break;
        case 'u':
            put_unsigned(o, va_arg(args, uint32_t));
            break;
        case 'x':
        case 'X':
            put_hex(o, va_arg(args, uint32_t));
            break;
        case 'c':
            put(o, static_cast<char>(va_arg(args, int32_t) & 0xff));
            break;
        case 's': {
            const char *s = va_arg(args, const char *);
            if (s) put_str(o, s);
            break;
        }
        case 'b':
            put_str(o, va_arg(args, int32_t) ? "true" : "false");
            break;
        case 'f':
            put_fixed(o, va_arg(args, int32_t));
            break;
        default:
            put(o, conv);
            break;
        }
    }
    buffer[o.len] = '\0';
    // Only a dropped character sets this; an exact fit leaves the last error as it was.
    if (o.cut) EngSetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(o.len);
}

int SPRINTF(char *buffer, size_t capacity, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = VSPRINTF(buffer, capacity, format, args);
    va_end(args);
    return n;
}

void CopyStringW(WCHAR *destination, const WCHAR *source, size_t capacity) {
    if (!destination || capacity == 0) return;
    size_t i = 0;
    if (source) {
        for (; i + 1 < capacity && source[i]; ++i) destination[i] = source[i];
    }
    // The copy stops at capacity - 1 at the latest, so at least one zero is written here.
    for (; i < capacity; ++i) destination[i] = 0;
}

int LOADSTRING(HANDLE module, UINT id, WCHAR *buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = 0;
    // Sixteen strings share a block: id 17 is entry 1 of block 2.
    UINT block_id = id / 16 + 1;
    if (block_id > 0xffff) return 0;  // beyond every string-table block
    ULONG size = 0;
    auto *block = static_cast<const BYTE *>(EngFindResource(module, static_cast<int>(block_id), RT_ID_STRING, &size));
    if (!block) return 0;
    // Walk the length-prefixed entries, never past the block's end.
    size_t pos = 0;
    WORD len = 0;
    for (UINT entry = 0;; ++entry) {
        // pos never passes size, so the subtraction cannot wrap.
        if (size - pos < 2) return 0;  // the entry lies at the block's end
        std::memcpy(&len, block + pos, 2);
        pos += 2;
        // Skipped entries are checked too, before pos moves by their length; this keeps pos within
        // the block.
        if ((size - pos) / 2 < len) {
            EngSetLastError(ERROR_INVALID_DATA);
            return 0;
        }
        // pos now stands at the wanted entry's first character.
        if (entry == id % 16) break;
        pos += size_t{len} * 2;
    }
    size_t n = len < static_cast<size_t>(capacity) - 1 ? len : static_cast<size_t>(capacity) - 1;
    std::memcpy(buffer, block + pos, n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<int>(n);
}

int MiniLibInitialise() { return 1; }

size_t KStrLenW(const WCHAR *s) {
    size_t n = 0;
    if (s) {
        while (s[n]) ++n;
    }
    return n;
}

size_t KStrNLenW(const WCHAR *s, size_t max) {
    size_t n = 0;
    if (s) {
        while (n < max && s[n]) ++n;
    }
    return n;
}

int KStrCmpW(const WCHAR *a, const WCHAR *b) {
    return KStrNCmpW(a, b, SIZE_MAX);
}

int KStrNCmpW(const WCHAR *a, const WCHAR *b, size_t max) {
    static const WCHAR empty[1] = {0};
    if (!a) a = empty;
    if (!b) b = empty;
    for (size_t i = 0; i < max; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        // Both sides are equal here, so a zero means both strings have ended.
        if (!a[i]) break;
    }
    return 0;
}

WCHAR *KStrCopyW(WCHAR *destination, const WCHAR *source) {
    size_t i = 0;
    if (source) {
        for (; source[i]; ++i) destination[i] = source[i];
    }
    destination[i] = 0;
    return destination;
}

size_t KStrNCopyW(WCHAR *destination, const WCHAR *source, size_t capacity) {
    if (!destination || capacity == 0) return 0;
    size_t i = 0;
    if (source) {
        for (; i + 1 < capacity && source[i]; ++i) destination[i] = source[i];
    }
    destination[i] = 0;
    return i;
}

size_t KStrCatW(WCHAR *destination, size_t capacity, const WCHAR *source) {
    if (!destination || capacity == 0) return 0;
    size_t len = KStrNLenW(destination, capacity);
    if (len == capacity) {  // no terminator within the buffer: end it
        destination[capacity - 1] = 0;
        return capacity - 1;
    }
    // len is below capacity here, so the terminator has room: "abcd" in 6 characters leaves 2 for
    // "efgh", which adds one letter and returns 5.
    return len + KStrNCopyW(destination + len, source, capacity - len);
}
