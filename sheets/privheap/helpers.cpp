// General helpers the UI core carries for itself: sorting, overlapping
// moves and character search.

#include <cstring>

#include "privheap.h"

namespace uicore {
namespace {

void swap_bytes(uint8_t *a, uint8_t *b, size_t size) {
    if (a == b) return;
    for (size_t i = 0; i < size; ++i) {
        uint8_t t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

using Compare = int (*)(const void *, const void *);

// Sorts elements [lo, hi] (inclusive).  Recurses into the smaller part
// and loops over the larger, so the stack stays logarithmic.
void quicksort(uint8_t *base, size_t lo, size_t hi, size_t size, Compare cmp) {
    while (lo < hi) {
        uint8_t *first = base + lo * size;
        uint8_t *last = base + hi * size;
        if (hi - lo == 1) {
            if (cmp(first, last) > 0) swap_bytes(first, last, size);
            return;
        }
        // Median of first, middle and last, left in the middle and then
        // parked at the front as the pivot.
        uint8_t *mid = base + (lo + (hi - lo) / 2) * size;
        if (cmp(mid, first) < 0) swap_bytes(mid, first, size);
        if (cmp(last, first) < 0) swap_bytes(last, first, size);
        if (cmp(last, mid) < 0) swap_bytes(last, mid, size);
        swap_bytes(first, mid, size);
        size_t i = lo, j = hi + 1;
        for (;;) {
            do { ++i; } while (i <= hi && cmp(base + i * size, first) < 0);
            do { --j; } while (cmp(base + j * size, first) > 0);
            if (i >= j) break;
            swap_bytes(base + i * size, base + j * size, size);
        }
        swap_bytes(first, base + j * size, size);
        // Pivot now at j.
        if (j - lo < hi - j) {
            if (j > lo) quicksort(base, lo, j - 1, size, cmp);
            lo = j + 1;
        } else {
            if (j < hi) quicksort(base, j + 1, hi, size, cmp);
            if (j == 0) return;
            hi = j - 1;
        }
    }
}

}  // namespace

void SortArray(void *base, size_t count, size_t size, int (*compare)(const void *, const void *)) {
    if (!base || count < 2 || size == 0 || !compare) return;
    quicksort(static_cast<uint8_t *>(base), 0, count - 1, size, compare);
}

void MoveMemory(void *destination, const void *source, size_t count) {
    if (count) std::memmove(destination, source, count);
}

const WCHAR *FindCharW(const WCHAR *s, WCHAR c) {
    if (!s) return nullptr;
    for (; *s; ++s) {
        if (*s == c) return s;
    }
    return nullptr;
}

const WCHAR *FindLastCharW(const WCHAR *s, WCHAR c) {
    const WCHAR *found = nullptr;
    if (!s) return nullptr;
    for (; *s; ++s) {
        if (*s == c) found = s;
    }
    return found;
}

const char *FindCharA(const char *s, char c) {
    if (!s) return nullptr;
    for (; *s; ++s) {
        if (*s == c) return s;
    }
    return nullptr;
}

const char *FindLastCharA(const char *s, char c) {
    const char *found = nullptr;
    if (!s) return nullptr;
    for (; *s; ++s) {
        if (*s == c) found = s;
    }
    return found;
}

}  // namespace uicore
