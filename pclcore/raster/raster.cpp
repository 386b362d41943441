// The raster writer: band scanning, the method 0/3 writer, the adaptive
// (method 5) writer and the end of raster graphics.
#include <algorithm>
#include <cstring>
#include <utility>

#include "pcl/actionfmt.h"
#include "pcl/raster.h"
#include "plat/base.h"

namespace pcl {

namespace {

// Room in front of a transfer's data for its command ("ESC*b3M" and
// "ESC*b32767W"), so that command and data go out in one write.
constexpr DWORD kHeaderRoom = 32;

// ---------------------------------------------------------------------------
// Commands

BYTE *PutNumber(BYTE *p, LONG value) {
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    *p++ = '-';
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) *p++ = static_cast<BYTE>(digits[--n]);
  return p;
}

// ESC, the two characters of `group` ("*b"), the number, `final`.
BYTE *PutEscape(BYTE *p, const char *group, LONG value, char final) {
  *p++ = 0x1B;
  *p++ = static_cast<BYTE>(group[0]);
  *p++ = static_cast<BYTE>(group[1]);
  p = PutNumber(p, value);
  *p++ = static_cast<BYTE>(final);
  return p;
}

bool Write(RasterState *s, const void *data, size_t length) {
  return s->ops->write(s->pdev, PDL_PCL, data, static_cast<DWORD>(length)) != 0;
}

// Puts the command in `command` (n bytes) right in front of `data` and
// sends both at once; `data` has kHeaderRoom bytes before it.
bool WriteWithCommand(RasterState *s, const BYTE *command, size_t n, BYTE *data, size_t length) {
  std::memcpy(data - n, command, n);
  return Write(s, data - n, n + length);
}

// ---------------------------------------------------------------------------
// Rows

uint64_t Load64(const BYTE *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Pixel `bit` (0-7) of a byte is bit 7 - `bit`.  The mask of pixels
// 0 .. last of a byte, and of pixels first .. 7.
BYTE PixelsUpTo(LONG last) { return static_cast<BYTE>(0xFF << (7 - last)); }
BYTE PixelsFrom(LONG first) { return static_cast<BYTE>(0xFF >> first); }

// The last pixel that is not white among the `width` pixels that start
// `offset` (0-7) bits into `row`, counted from the first of them; -1 when
// all are white.
LONG LastBlackPixel(const BYTE *row, LONG offset, LONG width) {
  LONG lastBit = offset + width - 1;
  LONG lastByte = lastBit / 8;
  LONG b = lastByte;
  while (b >= 0) {
    if (b < lastByte && b >= 8 && Load64(row + b - 7) == ~uint64_t{0}) {
      b -= 8;
      continue;
    }
    BYTE black = static_cast<BYTE>(~row[b]);
    if (b == lastByte) black &= PixelsUpTo(lastBit % 8);
    if (b == 0) black &= PixelsFrom(offset);
    if (black != 0) return b * 8 + (7 - __builtin_ctz(black)) - offset;
    --b;
  }
  return -1;
}

// Row `src` in the printer's polarity: `width` pixels from `offset` (0-7)
// bits into it, inverted, starting on a byte, bits past the width zero.
void FetchRow(BYTE *dst, const BYTE *src, LONG offset, LONG width) {
  LONG nb = (width + 7) / 8;
  if (offset == 0) {
    for (LONG i = 0; i < nb; ++i) dst[i] = static_cast<BYTE>(~src[i]);
  } else {
    LONG lastSource = (offset + width - 1) / 8;
    for (LONG i = 0; i < nb; ++i) {
      unsigned v = static_cast<unsigned>(src[i]) << offset;
      if (i + 1 <= lastSource) v |= src[i + 1] >> (8 - offset);
      dst[i] = static_cast<BYTE>(~v);
    }
  }
  if (width % 8 != 0) dst[nb - 1] &= PixelsUpTo(width % 8 - 1);
}

// ---------------------------------------------------------------------------
// Blocks

struct Block {
  const BYTE *row0;  // first row of the block
  ptrdiff_t pitch;
  LONG offset;  // bits into each row (0-7)
  LONG width;   // pixels
  LONG rows;
  LONG x, y;  // device pixels
};

bool StartBlock(RasterState *s, const Block &b, LONG method) {
  BYTE command[32];
  BYTE *p = PutEscape(command, "*r", b.width, 'S');
  if (!Write(s, command, p - command)) return false;
  if (s->ops->moveCursor) {
    s->ops->moveCursor(s->pdev, b.x, b.y);
  } else {
    p = PutEscape(command, "*p", b.x, 'x');
    p = PutNumber(p, b.y);
    *p++ = 'Y';
    if (!Write(s, command, p - command)) return false;
  }
  p = PutEscape(command, "*r", 1, 'A');
  p = PutEscape(p, "*b", method, 'M');
  if (!Write(s, command, p - command)) return false;
  s->fOpen = TRUE;
  s->iMethod = method;
  ++s->nBlocks;
  return true;
}

// Method 0 rows, with method 3 rows whenever the compression word allows
// and the delta against the previous row is not longer than the row.
// `work` holds 3 row bytes + kHeaderRoom.
bool SendRasterMethod03(RasterState *s, const Block &b, BYTE *work) {
  const DWORD nb = static_cast<DWORD>((b.width + 7) / 8);
  BYTE *current = work;
  BYTE *seed = work + nb;
  BYTE *data = work + 2 * nb + kHeaderRoom;
  if (!StartBlock(s, b, 0)) return false;
  for (LONG r = 0; r < b.rows; ++r) {
    FetchRow(current, b.row0 + r * b.pitch, b.offset, b.width);
    LONG length = -1;
    if (s->iCompression != RASTER_COMPRESS_NONE && r > 0)
      length = EncodeDeltaRow(current, seed, nb, data, nb);
    LONG method = length >= 0 ? 3 : 0;
    if (length < 0) {
      std::memcpy(data, current, nb);
      length = static_cast<LONG>(nb);
    }
    BYTE command[kHeaderRoom];
    BYTE *p = command;
    if (method != s->iMethod) p = PutEscape(p, "*b", method, 'M');
    p = PutEscape(p, "*b", length, 'W');
    if (!WriteWithCommand(s, command, p - command, data, length)) return false;
    s->iMethod = method;
    ++s->nRows;
    std::swap(current, seed);
  }
  EndRaster(s);
  return true;
}

// Adaptive compression.  `work` holds 4 row bytes + kHeaderRoom + one
// transfer.
//
// A delta or duplicate row is only sent against a row sent earlier in the
// same block: whether the printer's seed row survives the start of
// raster graphics and the end of a transfer is not something to rely on,
// and a row of zeros, PackBits or unencoded data decodes the same either
// way.
bool SendRasterMethod5(RasterState *s, const Block &b, BYTE *work) {
  const DWORD nb = static_cast<DWORD>((b.width + 7) / 8);
  BYTE *current = work;
  BYTE *seed = work + nb;
  BYTE *scratch = work + 2 * nb;
  BYTE *block = work + 4 * nb + kHeaderRoom;
  DWORD used = 0;
  BYTE pendingType = 0;
  DWORD pendingCount = 0;
  bool seedSent = false;

  auto putEntry = [&](BYTE type, DWORD count) {
    block[used++] = type;
    block[used++] = static_cast<BYTE>(count >> 8);
    block[used++] = static_cast<BYTE>(count);
  };
  auto flushPending = [&] {
    if (pendingCount != 0) putEntry(pendingType, pendingCount);
    pendingCount = 0;
  };
  auto sendBlock = [&]() -> bool {
    flushPending();
    BYTE command[16];
    BYTE *p = PutEscape(command, "*b", static_cast<LONG>(used), 'W');
    bool ok = WriteWithCommand(s, command, p - command, block, used);
    used = 0;
    return ok;
  };

  std::memset(seed, 0, nb);
  if (!StartBlock(s, b, 5)) return false;
  for (LONG r = 0; r < b.rows; ++r) {
    if (used > RASTER_BLOCK_LIMIT - nb) {
      if (!sendBlock()) return false;
      std::memset(seed, 0, nb);
      seedSent = false;
    }
    FetchRow(current, b.row0 + r * b.pitch, b.offset, b.width);
    AdaptiveRow row = EncodeAdaptiveRow(current, seed, nb, scratch, seedSent);
    if (row.type == ADAPTIVE_EMPTY || row.type == ADAPTIVE_DUPLICATE) {
      if (pendingCount != 0 && pendingType == row.type && pendingCount < 0xFFFF) {
        ++pendingCount;
      } else {
        flushPending();
        pendingType = row.type;
        pendingCount = 1;
      }
    } else {
      flushPending();
      putEntry(row.type, row.length);
      std::memcpy(block + used, row.data, row.length);
      used += row.length;
    }
    seedSent = true;
    ++s->nRows;
    std::swap(current, seed);
  }
  if (!sendBlock()) return false;
  EndRaster(s);
  return true;
}

}  // namespace

void InitRaster(RasterState *state, const RasterHostOps *ops, void *pdev, LONG compression,
                DWORD modelFlags) {
  *state = RasterState{};
  state->ops = ops;
  state->pdev = pdev;
  state->iCompression = compression;
  state->fEndWithC = (modelFlags & MODELFLAG_END_RASTER_C) != 0;
  state->iMethod = -1;
}

void EndRaster(RasterState *state) {
  static const BYTE kEndC[] = {0x1B, '*', 'r', 'C'};
  static const BYTE kEndB[] = {0x1B, '*', 'r', 'B'};
  Write(state, state->fEndWithC ? kEndC : kEndB, 4);
  state->fOpen = FALSE;
  state->iMethod = -1;
}

void AlignBits(BYTE *dst, size_t dstPitch, const BYTE *src, ptrdiff_t srcPitch, LONG bitOffset,
               LONG width, LONG rows) {
  if (rows <= 0 || width <= 0) return;
  std::memset(dst, 0xFF, dstPitch * static_cast<size_t>(rows));
  src += bitOffset / 8;
  LONG offset = bitOffset % 8;
  LONG nb = (width + 7) / 8;
  LONG lastSource = (offset + width - 1) / 8;
  for (LONG r = 0; r < rows; ++r) {
    const BYTE *from = src + r * srcPitch;
    BYTE *to = dst + r * dstPitch;
    for (LONG i = 0; i < nb; ++i) {
      unsigned v = static_cast<unsigned>(from[i]) << offset;
      if (offset != 0 && i + 1 <= lastSource) v |= from[i + 1] >> (8 - offset);
      to[i] = static_cast<BYTE>(v);
    }
    if (width % 8 != 0) to[nb - 1] |= PixelsFrom(width % 8);
  }
}

BOOL SendRasterBits(RasterState *state, const BYTE *rowStart, LONG firstPixel, LONG width,
                    ptrdiff_t pitch, LONG rows, LONG x, LONG y, BOOL fromBlt, DWORD colour) {
  if (rows <= 0 || width <= 0) return TRUE;
  if (!state || !state->ops || !state->ops->write || !rowStart || firstPixel < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // PCL places raster at the cursor, and a cursor position cannot be
  // negative (a signed number is a relative move): cut what lies above
  // or left of the page origin.
  int64_t top = 0, left = 0;
  if (y < 0) top = -static_cast<int64_t>(y);
  if (x < 0) left = -static_cast<int64_t>(x);
  if (top >= rows || left >= width) return TRUE;
  rows -= static_cast<LONG>(top);
  width -= static_cast<LONG>(left);
  y += static_cast<LONG>(top);
  x += static_cast<LONG>(left);
  rowStart += top * pitch;
  int64_t first = firstPixel + left;
  rowStart += first / 8;
  const LONG offset = static_cast<LONG>(first % 8);
  width = std::min<LONG>(width, RASTER_MAX_ROW_BYTES * 8);

  const bool adaptive = state->iCompression == RASTER_COMPRESS_ADAPTIVE;
  const size_t nb = static_cast<size_t>(width + 7) / 8;
  const size_t workSize =
      adaptive ? 4 * nb + kHeaderRoom + RASTER_MAX_TRANSFER : 3 * nb + kHeaderRoom;
  BYTE *work = nullptr;
  bool stopped = false;

  // Buffers and the colour are set up for the first block only, so that an
  // all-white band costs nothing and sends nothing.
  auto send = [&](const Block &block) -> bool {
    if (!work) {
      work = state->ops->alloc ? static_cast<BYTE *>(state->ops->alloc(state->pdev, workSize))
                               : nullptr;
      if (!work) return false;
      if (state->ops->selectColour) state->ops->selectColour(state->pdev, colour);
    }
    bool ok = adaptive ? SendRasterMethod5(state, block, work)
                       : SendRasterMethod03(state, block, work);
    if (!ok) stopped = true;
    return true;
  };

  bool allocated = true;
  if (fromBlt) {
    allocated = send(Block{rowStart, pitch, offset, width, rows, x, y});
  } else {
    auto rowAt = [&](LONG r) { return rowStart + r * pitch; };
    LONG r = 0;
    while (r < rows && allocated && !stopped) {
      LONG last = LastBlackPixel(rowAt(r), offset, width);
      if (last < 0) {
        ++r;
        continue;
      }
      LONG r0 = r;
      LONG widest = last;
      for (++r; r < rows; ++r) {
        last = LastBlackPixel(rowAt(r), offset, width);
        if (last < 0) break;
        widest = std::max(widest, last);
      }
      LONG blockWidth = std::min<LONG>((widest / 8 + 1) * 8, width);
      allocated = send(Block{rowAt(r0), pitch, offset, blockWidth, r - r0, x, y + r0});
    }
  }
  if (work && state->ops->free) state->ops->free(state->pdev, work);
  if (!allocated) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

BOOL SendRaster(RasterState *state, const BYTE *bits, LONG width, ptrdiff_t pitch, LONG rows,
                LONG x, LONG y, BOOL fromBlt, DWORD colour) {
  return SendRasterBits(state, bits, 0, width, pitch, rows, x, y, fromBlt, colour);
}

}  // namespace pcl
