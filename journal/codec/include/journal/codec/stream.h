// The journal memory stream: a growable byte buffer that starts over a
// caller's scratch area and moves to allocated memory only when a record
// outgrows it.  The recorder builds record parts here (bitmap rows,
// compact paths, pattern bodies) and flushes them to the journal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/types.h"

// Memory the codec's growable buffers come from.  A null allocator, or a
// null member, means the C heap.  The recorder passes its private heap.
struct JfAllocator {
    void *(*alloc)(size_t size);
    void *(*realloc)(void *block, size_t size);
    void (*free)(void *block);
};

// Where flushed bytes go (the journal writer).  TRUE when all were taken.
using JfWriteFn = BOOL (*)(void *context, const BYTE *data, size_t size);

constexpr size_t JF_SCRATCH_SIZE = 4096;
constexpr size_t JF_STREAM_GROWTH = 8192;
constexpr size_t JF_NO_RESERVED = SIZE_MAX;

struct JfMemStream {
    BYTE *buffer;
    BOOL owned;          // buffer was allocated (else it is the scratch area)
    size_t length;
    size_t capacity;
    size_t reserved;     // position of the reserved header byte, or JF_NO_RESERVED
    BYTE *scratch;
    size_t scratchSize;
    const JfAllocator *allocator;
};

// Starts an empty stream over `scratch` (not owned; may be null with size 0).
void jfStreamInit(JfMemStream *s, BYTE *scratch, size_t scratchSize, const JfAllocator *allocator);
// Appends bytes.  When the length would reach the capacity, the capacity
// becomes the smallest multiple of 8192 above the needed length.  FALSE
// with ERROR_NOT_ENOUGH_MEMORY when no memory is left; the stream keeps
// what it held.
BOOL jfStreamAppend(JfMemStream *s, const void *data, size_t size);
BOOL jfStreamPutU8(JfMemStream *s, BYTE v);
BOOL jfStreamPutU16(JfMemStream *s, USHORT v);
BOOL jfStreamPutU32(JfMemStream *s, ULONG v);
BOOL jfStreamPutI32(JfMemStream *s, LONG v);
// Reserves one byte, filled in later by jfStreamFillReserved.
BOOL jfStreamReserveByte(JfMemStream *s);
void jfStreamFillReserved(JfMemStream *s, BYTE value);
// Overwrites a u32 written earlier at `pos`.
void jfStreamPatchU32(JfMemStream *s, size_t pos, ULONG value);
// Writes the bytes through `write` and empties the stream.  With `final`
// an owned buffer is freed and the stream is back on its scratch area.
BOOL jfStreamFlush(JfMemStream *s, JfWriteFn write, void *context, BOOL final);
// Empties the stream and frees an owned buffer.
void jfStreamFree(JfMemStream *s);

// Allocator helpers shared by the codec's growable arrays.
void *jfAlloc(const JfAllocator *a, size_t size);
void *jfRealloc(const JfAllocator *a, void *block, size_t size);
void jfFree(const JfAllocator *a, void *block);

// Little-endian readers of bytes already checked to be there.
inline USHORT jfGetU16(const BYTE *p) { return USHORT(p[0] | p[1] << 8); }
inline ULONG jfGetU32(const BYTE *p) { return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16 | ULONG(p[3]) << 24; }
inline LONG jfGetI32(const BYTE *p) { return LONG(jfGetU32(p)); }
