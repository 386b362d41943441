/*
 * Measures, compares and copies zero-terminated UTF-16 strings, and converts whole strings to and
 * from UTF-8. The length and copy functions take a null pointer as an empty string, but the
 * comparisons read both arguments unchecked. The unbounded comparisons are the bounded ones with a
 * limit of SIZE_MAX, and those that ignore case fold each unit through wtoupper. The converters
 * have no error result: bad input turns into U+FFFD and the scan goes on.
 */
#include "plat/base.h"

namespace plat {

size_t wlen(const WCHAR *s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

// Reads at most max units, so the string needs no terminator within them.
size_t wnlen(const WCHAR *s, size_t max) {
    size_t n = 0;
    if (s)
        while (n < max && s[n]) ++n;
    return n;
}

// Folds ASCII and Latin-1 only, so å (0xE5) becomes Å (0xC5), while ž, beyond that range, stays as
// it is and differs from Ž.
WCHAR wtoupper(WCHAR c) {
    if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 32);
    // Latin-1 lower-case letters, except the division sign and ÿ.
    if (c >= 0xe0 && c <= 0xfe && c != 0xf7) return static_cast<WCHAR>(c - 32);
    return c;
}

int wncmp(const WCHAR *a, const WCHAR *b, size_t max) {
    for (size_t i = 0; i < max; ++i) {
        WCHAR ca = a[i], cb = b[i];
        if (ca != cb) return ca < cb ? -1 : 1;
        // The units are equal here, so a zero ends both strings; without this stop a limit of
        // SIZE_MAX would run past the terminators.
        if (!ca) return 0;
    }
    return 0;
}

int wcmp(const WCHAR *a, const WCHAR *b) { return wncmp(a, b, SIZE_MAX); }

int wnicmp(const WCHAR *a, const WCHAR *b, size_t max) {
    for (size_t i = 0; i < max; ++i) {
        WCHAR ca = wtoupper(a[i]), cb = wtoupper(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
    return 0;
}

int wicmp(const WCHAR *a, const WCHAR *b) { return wnicmp(a, b, SIZE_MAX); }

// The capacity includes the terminator: "abcdef" into 4 units stores "abc" and returns 3, with no
// other sign that it was cut.
size_t wcopy(WCHAR *dst, size_t cap, const WCHAR *src) {
    if (!dst || cap == 0) return 0;
    size_t n = 0;
    if (src)
        while (n + 1 < cap && src[n]) {
            dst[n] = src[n];
            ++n;
        }
    dst[n] = 0;
    return n;
}

// Malformed UTF-8 (stray or missing continuation bytes, overlong forms,
// surrogates, values past U+10FFFF) becomes U+FFFD, one per bad byte.
std::u16string to_u16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t extra;
        // The smallest value that needs this length, used to reject overlong forms: C0 AF decodes
        // to 0x2F, below 0x80.
        char32_t min;
        if (c < 0x80) { cp = c; extra = 0; min = 0; }
        else if ((c & 0xe0) == 0xc0) { cp = c & 0x1f; extra = 1; min = 0x80; }
        else if ((c & 0xf0) == 0xe0) { cp = c & 0x0f; extra = 2; min = 0x800; }
        else if ((c & 0xf8) == 0xf0) { cp = c & 0x07; extra = 3; min = 0x10000; }
        else { out.push_back(u'\xfffd'); ++i; continue; }
        // The continuation bytes must fit in what is left; since i < s.size(), the subtraction
        // cannot wrap.
        bool ok = extra < s.size() - i;
        for (size_t k = 1; ok && k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xc0) == 0x80;
            cp = (cp << 6) | (cc & 0x3f);
        }
        if (ok) ok = cp >= min && cp <= 0x10ffff && !(cp >= 0xd800 && cp < 0xe000);
        // Only the lead byte is given up and the next one is tried as a new start, so C3 followed
        // by "(" keeps the "(".
        if (!ok) { out.push_back(u'\xfffd'); ++i; continue; }
        i += extra + 1;
        if (cp >= 0x10000) {
            // U+1F5A8 leaves 0xF5A8, whose upper bits 0x3D give 0xD83D and lower ten bits 0x1A8
            // give 0xDDA8.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// A surrogate without its partner becomes U+FFFD.
std::string to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xd800 && cp < 0xe000) {
            // Takes a high surrogate only with a low one right after it; a low one first, or a
            // high one at the end, falls to the else.
            if (cp < 0xdc00 && i + 1 < s.size() && s[i + 1] >= 0xdc00 && s[i + 1] < 0xe000) {
                cp = 0x10000 + ((cp - 0xd800) << 10) + (s[i + 1] - 0xdc00);
                // Together with the loop's own step this passes over the low half, which would
                // otherwise be read again as a lone surrogate.
                ++i;
            } else {
                cp = 0xfffd;
            }
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            // U+FFFD, for example, comes out as EF BF BD.
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }
    return out;
}

}  // namespace plat
