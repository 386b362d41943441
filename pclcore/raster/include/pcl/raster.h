// PCL raster output of the PCL core: 1-bit bitmaps (band bitmaps and blt
// sources) sent as PCL raster graphics with compression methods 0, 3
// (delta row) and 5 (adaptive).
//
// The writer knows nothing of the PDEV's layout.  The PDEV embeds a
// RasterState, fills it once with InitRaster and hands it to SendRaster
// for each band and to SendRasterBits for each 1-bit blt source; the
// bytes, the cursor move and the colour of the source's 0 bits go through
// the RasterHostOps table the PDEV provides.
//
// Bitmaps are in the engine's polarity (a 1 bit is white, a band starts
// as 0xFF bytes); the printer's raster uses 1 for black, so every row is
// inverted on the way out.  Bits past a row's width are never sent as
// black, whatever the bitmap holds there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/types.h"

namespace pcl {

// Compression words of the model (`_PCLData` word 5): 0 sends every row
// unencoded, 5 uses adaptive compression, any other value the delta-row
// writer (rows of method 0 or 3, whichever is shorter).
constexpr LONG RASTER_COMPRESS_NONE = 0;
constexpr LONG RASTER_COMPRESS_DELTA = 3;
constexpr LONG RASTER_COMPRESS_ADAPTIVE = 5;

// Row types of an adaptive (method 5) block: {type, count high, count low}
// and, for types 0, 2 and 3, `count` bytes of row data.  For types 4 and 5
// the count is a number of rows.
enum AdaptiveRowType : BYTE {
  ADAPTIVE_UNENCODED = 0,
  ADAPTIVE_TIFF = 2,       // PackBits
  ADAPTIVE_DELTA = 3,      // delta row against the seed row
  ADAPTIVE_EMPTY = 4,      // rows of zero bytes
  ADAPTIVE_DUPLICATE = 5,  // rows equal to the seed row
};

// An adaptive block is sent once it holds more than this less the row
// bytes, so that no block (pending count entry included) passes 32767
// bytes, the most one transfer may carry.
constexpr DWORD RASTER_BLOCK_LIMIT = 32761;
constexpr DWORD RASTER_MAX_TRANSFER = 32767;
// Rows wider than one transfer cannot be sent; wider bitmaps are cut.
constexpr LONG RASTER_MAX_ROW_BYTES = 32761;

// What the PDEV provides.  `pdev` is the PDEV, passed back unchanged.
struct RasterHostOps {
  // pdlWrite: switches the printer to `channel` (always PCL here) and
  // sends the bytes.  Returns 0 on failure; the writer then stops the
  // block (the output-error state reports it).
  int (*write)(void *pdev, DWORD channel, const void *data, DWORD length);
  // Absolute move of the PCL cursor to device pixel (x, y), x and y scaled
  // to the unit of the larger resolution (MoveCursorXY: ESC "*p%dx%dY").
  // The raster rows that follow move the printer's cursor, so the host
  // must also forget its cached cursor position.
  void (*moveCursor)(void *pdev, LONG x, LONG y);
  // Selects the shading or colour of the source's 0 bits (SelectShade).
  // Called once per SendRaster, before the first block; may be null.
  void (*selectColour)(void *pdev, DWORD colour);
  // PDEV pool memory; null when there is none.
  void *(*alloc)(void *pdev, size_t bytes);
  void (*free)(void *pdev, void *p);
};

// The raster writer's part of the PDEV.
struct RasterState {
  const RasterHostOps *ops;
  void *pdev;
  LONG iCompression;  // RASTER_COMPRESS_*, the model's compression word
  BOOL fEndWithC;     // model flag 0x200: end raster with ESC "*rC", else ESC "*rB"
  LONG iMethod;       // compression method the printer is in; -1 outside a block
  BOOL fOpen;         // raster graphics started and not yet ended
  // Blocks and rows sent since InitRaster (the PDEV may read them for
  // its page statistics; nothing depends on them).
  DWORD nBlocks;
  DWORD nRows;
};

// Model flag word bit: end raster graphics with ESC "*rC".
constexpr DWORD MODELFLAG_END_RASTER_C = 0x200;

void InitRaster(RasterState *state, const RasterHostOps *ops, void *pdev, LONG compression,
                DWORD modelFlags);

// Sends `rows` rows of `width` pixels, the first at `bits`, one every
// `pitch` bytes (negative for bottom-up bitmaps), with the top left pixel
// at device pixel (x, y).
//
// From a blt (`fromBlt`): one raster block of all rows.  From a band:
// only the runs of rows that are not all white, each as one block whose
// width is its rows' widest non-white extent (last non-white byte + 1,
// times 8 pixels, at most `width`), placed at the band's left edge and the
// run's first row.  An all-white band sends nothing at all.
//
// `colour` is the colour of the source's 0 bits, handed to
// `selectColour` before the first block.  Parts of the bitmap above or left
// of the page origin are cut (PCL cannot place raster there).
//
// Returns TRUE when done (write failures included: the output-error state
// reports them); FALSE with ERROR_NOT_ENOUGH_MEMORY when the work buffers
// cannot be had (nothing is sent then), or with ERROR_INVALID_PARAMETER for
// a null bitmap with rows to send.
BOOL SendRaster(RasterState *state, const BYTE *bits, LONG width, ptrdiff_t pitch, LONG rows,
                LONG x, LONG y, BOOL fromBlt, DWORD colour);

// SendRaster for a source whose first pixel is pixel `firstPixel` of the
// row at `rowStart` (any value >= 0; a left edge off a byte boundary is
// realigned row by row, so no aligned copy of the bitmap is needed).
// This is the blt path's entry: `rowStart` is the source rectangle's top
// row, `firstPixel` its left edge.
BOOL SendRasterBits(RasterState *state, const BYTE *rowStart, LONG firstPixel, LONG width,
                    ptrdiff_t pitch, LONG rows, LONG x, LONG y, BOOL fromBlt, DWORD colour);

// Ends raster graphics: ESC "*rC" with the model flag, else ESC "*rB".
void EndRaster(RasterState *state);

// Copies `rows` rows of `width` pixels that start `bitOffset` bits into
// the row at `src` into `dst`, whose rows start on a byte and are
// `dstPitch` bytes apart.  `dst` is filled with 0xFF first, so the bits
// past the width are white.  `bitOffset` may be any value >= 0.
void AlignBits(BYTE *dst, size_t dstPitch, const BYTE *src, ptrdiff_t srcPitch, LONG bitOffset,
               LONG width, LONG rows);

// ---------------------------------------------------------------------------
// Row encoders, in the printer's polarity (1 = black).  Each writes at
// most `limit` bytes to `out` and returns the encoded length, or -1 when
// the encoding would be longer than `limit`.

// PCL delta row (method 3) of `row` against `seed`, both `n` bytes:
// command bytes of 1 to 8 replacement bytes with a 5-bit offset from the
// byte after the last replaced one; an offset of 31 or more continues in
// offset bytes (255 while more follows, then the rest, possibly 0).  A
// row equal to its seed encodes as nothing.
LONG EncodeDeltaRow(const BYTE *row, const BYTE *seed, DWORD n, BYTE *out, DWORD limit);

// TIFF PackBits (method 2): literal runs of 1 to 128 bytes (count - 1),
// repeats of 2 to 128 bytes (1 - count, as a signed byte).
LONG EncodePackBits(const BYTE *row, DWORD n, BYTE *out, DWORD limit);

// The row entry EncodeAdaptiveRow chooses.  `data` points at the encoded
// bytes (in `scratch` or the row itself) for types 0, 2 and 3.
struct AdaptiveRow {
  AdaptiveRowType type;
  DWORD length;
  const BYTE *data;
};

// Chooses the entry of `row` (n bytes) in an adaptive block whose seed row
// is `seed`: all zero bytes: empty; equal to the seed: duplicate;
// otherwise, when the delta-row or the PackBits encoding (each limited to
// the row's length) is shorter than the row, delta row unless PackBits is
// strictly shorter than it; otherwise unencoded.  Without `allowDelta`
// neither duplicate nor delta is chosen (the printer's seed row is not
// known to be `seed`).  `scratch` holds 2 n bytes.
AdaptiveRow EncodeAdaptiveRow(const BYTE *row, const BYTE *seed, DWORD n, BYTE *scratch,
                              BOOL allowDelta);

}  // namespace pcl
