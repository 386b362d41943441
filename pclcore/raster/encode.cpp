// Row encoders of the raster writer: delta row, PackBits and the choice
// of an adaptive block's row entry.
#include <cstring>

#include "pcl/raster.h"

namespace pcl {

namespace {

uint64_t Load64(const BYTE *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Index of the first byte at or after `i` where the rows differ, or n.
DWORD NextDifference(const BYTE *a, const BYTE *b, DWORD i, DWORD n) {
  while (i + 8 <= n && Load64(a + i) == Load64(b + i)) i += 8;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

bool AllZero(const BYTE *p, DWORD n) {
  DWORD i = 0;
  for (; i + 8 <= n; i += 8)
    if (Load64(p + i) != 0) return false;
  for (; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

LONG EncodeDeltaRow(const BYTE *row, const BYTE *seed, DWORD n, BYTE *out, DWORD limit) {
  DWORD used = 0;
  DWORD position = 0;  // the byte after the last replaced one
  DWORD i = NextDifference(row, seed, 0, n);
  while (i < n) {
    DWORD end = i + 1;
    while (end < n && end - i < 8 && row[end] != seed[end]) ++end;
    DWORD count = end - i;
    DWORD offset = i - position;
    // Command byte, offset continuation bytes, then the replacement bytes.
    DWORD extra = offset < 31 ? 0 : (offset - 31) / 255 + 1;
    if (used + 1 + extra + count > limit) return -1;
    out[used++] = static_cast<BYTE>(((count - 1) << 5) | (offset < 31 ? offset : 31));
    if (offset >= 31) {
      DWORD rest = offset - 31;
      for (; rest >= 255; rest -= 255) out[used++] = 255;
      out[used++] = static_cast<BYTE>(rest);
    }
    std::memcpy(out + used, row + i, count);
    used += count;
    position = end;
    i = NextDifference(row, seed, end, n);
  }
  return static_cast<LONG>(used);
}

LONG EncodePackBits(const BYTE *row, DWORD n, BYTE *out, DWORD limit) {
  DWORD used = 0;
  DWORD literal = 0;  // start of the pending literal run
  DWORD i = 0;
  auto flushLiteral = [&](DWORD end) -> bool {
    while (literal < end) {
      DWORD count = end - literal > 128 ? 128 : end - literal;
      if (used + 1 + count > limit) return false;
      out[used++] = static_cast<BYTE>(count - 1);
      std::memcpy(out + used, row + literal, count);
      used += count;
      literal += count;
    }
    return true;
  };
  while (i < n) {
    DWORD run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    // A pair inside literal data costs as much either way; repeating
    // only from three keeps literal runs long.
    if (run >= 3 || (run == 2 && literal == i)) {
      if (!flushLiteral(i)) return -1;
      if (used + 2 > limit) return -1;
      out[used++] = static_cast<BYTE>(257 - run);  // 1 - run as a signed byte
      out[used++] = row[i];
      i += run;
      literal = i;
    } else {
      i += run;
    }
  }
  if (!flushLiteral(n)) return -1;
  return static_cast<LONG>(used);
}

AdaptiveRow EncodeAdaptiveRow(const BYTE *row, const BYTE *seed, DWORD n, BYTE *scratch,
                              BOOL allowDelta) {
  if (AllZero(row, n)) return {ADAPTIVE_EMPTY, 0, nullptr};
  if (allowDelta && std::memcmp(row, seed, n) == 0) return {ADAPTIVE_DUPLICATE, 0, nullptr};
  BYTE *tiff = scratch;
  BYTE *delta = scratch + n;
  // Each encoding counts only when it is shorter than the row, and
  // PackBits only when it is strictly shorter than the delta row as well,
  // so neither needs to run past that.
  LONG deltaLength = allowDelta && n > 1 ? EncodeDeltaRow(row, seed, n, delta, n - 1) : -1;
  DWORD tiffLimit = deltaLength >= 0 ? static_cast<DWORD>(deltaLength) - 1 : n - 1;
  LONG tiffLength = tiffLimit > 0 ? EncodePackBits(row, n, tiff, tiffLimit) : -1;
  if (tiffLength >= 0) return {ADAPTIVE_TIFF, static_cast<DWORD>(tiffLength), tiff};
  if (deltaLength >= 0) return {ADAPTIVE_DELTA, static_cast<DWORD>(deltaLength), delta};
  return {ADAPTIVE_UNENCODED, n, row};
}

}  // namespace pcl
