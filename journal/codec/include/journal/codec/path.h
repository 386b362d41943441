// Compact paths and clip lists of the journal.  A compact path is a u32
// byte length and one entry per path batch: a control byte (flags
// present, count width), the batch's flags, its segment count less one,
// and its points as deltas in runs of up to 32, each run in 4, 8, 16 or
// 32-bit values and in 1/16 or whole device units.  Readers check every
// length and answer FALSE with ERROR_INVALID_DATA on bad input.
#pragma once

#include <cstddef>
#include <vector>

#include "journal/codec/stream.h"
#include "plat/ddi.h"
#include "plat/types.h"

// Gives the next batch of a path, as PATHOBJ_bEnum does: fills `batch`
// and answers TRUE while more batches follow.
using JfPathEnumFn = BOOL (*)(void *context, PATHDATA *batch);

// Appends the compact path (u32 length, then the entries) to `out`.
// Batches without points are left out.  FALSE with 87 for a Bezier
// batch whose points do not come in threes; FALSE when out of memory.
BOOL jfEncodePath(JfMemStream *out, JfPathEnumFn next, void *context);
// The same over an array of batches.
BOOL jfEncodePathBatches(JfMemStream *out, const PATHDATA *batches, size_t count);

// Point types of a decoded path.
constexpr BYTE JF_PT_CLOSEFIGURE = 0x01;
constexpr BYTE JF_PT_LINETO = 0x02;
constexpr BYTE JF_PT_BEZIERTO = 0x04;
constexpr BYTE JF_PT_MOVETO = 0x06;

struct JfPathPoints {
    std::vector<POINTFIX> points;
    std::vector<BYTE> types;
};

// Decodes the `length` entry bytes of a compact path (after its u32
// length), appending points and types to `out`.
BOOL PlayPath(const BYTE *data, size_t length, JfPathPoints *out);
// Reads the u32 length of a compact path: `path` and `length` get its
// entry bytes, `consumed` 4 + length.
BOOL jfReadPathRecordSub(const BYTE *data, size_t avail, const BYTE **path, size_t *length, size_t *consumed);

// ---------------------------------------------------------------------------
// Clip lists: a kind byte and its data.

constexpr BYTE JF_CLIP_NONE = 0;
constexpr BYTE JF_CLIP_RECT = 1;
constexpr BYTE JF_CLIP_RECTS = 3;
constexpr BYTE JF_CLIP_PATH = 5;
// The last error of a clip the recorder cannot describe.
constexpr DWORD JF_ERROR_CLIP_COMPLEXITY = 22;

// The kind a clip object is recorded as: none for no clip, a trivial one
// or a single rectangle covering the whole surface; a rectangle; a
// path for path clips and shapes that are not rectangles; rectangles
// otherwise.  -1 (last error 22) for an unknown complexity.
int jfClipKind(const CLIPOBJ *pco, LONG surfaceWidth, LONG surfaceHeight);
BOOL jfEncodeClipNone(JfMemStream *out);
BOOL jfEncodeClipRect(JfMemStream *out, const RECTL &rect);
BOOL jfEncodeClipRects(JfMemStream *out, const RECTL *rects, ULONG count);
BOOL jfEncodeClipPath(JfMemStream *out, JfPathEnumFn next, void *context);

struct JfClipList {
    BYTE kind;                   // JF_CLIP_*; an unknown kind reads as none
    BOOL unknownKind;            // the kind byte was none of the four
    std::vector<RECTL> rects;    // kinds 1 and 3
    const BYTE *path;            // kind 5: the compact path's entry bytes
    size_t pathLength;
};

BOOL jfReadClippingList(const BYTE *data, size_t avail, JfClipList *out, size_t *consumed);
// Reads u32 count and the rectangles.
BOOL jfReadRectList(const BYTE *data, size_t avail, std::vector<RECTL> *rects, size_t *consumed);
