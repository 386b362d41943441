/*
 * Collects bytes in memory and hands them to a write callback in batches. A stream starts in the
 * caller's scratch buffer, which it never frees, and moves to an allocated block when an append
 * outgrows it. The typed writers funnel into jfStreamAppend, which may move the buffer, so
 * positions are kept as offsets, not pointers. Call jfStreamInit first; a final flush or
 * jfStreamFree releases the block and returns to the scratch.
 */
#include "journal/codec/stream.h"

#include <cstdlib>
#include <cstring>

#include "plat/base.h"

// Each hook is tested on its own, so a table that sets alloc needs matching realloc and free, or
// blocks would cross between two heaps.
void *jfAlloc(const JfAllocator *a, size_t size)
{
    return a && a->alloc ? a->alloc(size) : std::malloc(size);
}

void *jfRealloc(const JfAllocator *a, void *block, size_t size)
{
    return a && a->realloc ? a->realloc(block, size) : std::realloc(block, size);
}

void jfFree(const JfAllocator *a, void *block)
{
    if (!block)
        return;
    if (a && a->free)
        a->free(block);
    else
        std::free(block);
}

void jfStreamInit(JfMemStream *s, BYTE *scratch, size_t scratchSize, const JfAllocator *allocator)
{
    s->buffer = scratch;
    s->owned = FALSE;
    s->length = 0;
    s->capacity = scratch ? scratchSize : 0;
    s->reserved = JF_NO_RESERVED;
    s->scratch = scratch;
    s->scratchSize = s->capacity;
    s->allocator = allocator;
}

static BOOL grow(JfMemStream *s, size_t needed)
{
    if (needed > SIZE_MAX - JF_STREAM_GROWTH) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Rounds to a multiple strictly above needed: an exact multiple gains one more unit. The check
    // above keeps this from wrapping.
    size_t capacity = (needed / JF_STREAM_GROWTH + 1) * JF_STREAM_GROWTH;
    BYTE *p;
    if (s->owned) {
        p = static_cast<BYTE *>(jfRealloc(s->allocator, s->buffer, capacity));
    } else {
        // The scratch is not the allocator's block, so it cannot be reallocated, only copied.
        p = static_cast<BYTE *>(jfAlloc(s->allocator, capacity));
        if (p && s->length)
            std::memcpy(p, s->buffer, s->length);
    }
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    s->buffer = p;
    s->owned = TRUE;
    s->capacity = capacity;
    return TRUE;
}

BOOL jfStreamAppend(JfMemStream *s, const void *data, size_t size)
{
    if (size == 0)
        return TRUE;
    if (size > SIZE_MAX - s->length) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    size_t needed = s->length + size;
    // An exact fit grows too: with capacity 16 and 12 bytes held, appending 4 moves to a larger
    // block.
    if (needed >= s->capacity && !grow(s, needed))
        return FALSE;
    std::memcpy(s->buffer + s->length, data, size);
    s->length = needed;
    return TRUE;
}

BOOL jfStreamPutU8(JfMemStream *s, BYTE v)
{
    return jfStreamAppend(s, &v, 1);
}

BOOL jfStreamPutU16(JfMemStream *s, USHORT v)
{
    const BYTE b[2] = {BYTE(v), BYTE(v >> 8)};
    return jfStreamAppend(s, b, 2);
}

BOOL jfStreamPutU32(JfMemStream *s, ULONG v)
{
    const BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    return jfStreamAppend(s, b, 4);
}

BOOL jfStreamPutI32(JfMemStream *s, LONG v)
{
    return jfStreamPutU32(s, ULONG(v));
}

BOOL jfStreamReserveByte(JfMemStream *s)
{
    if (!jfStreamPutU8(s, 0))
        return FALSE;
    s->reserved = s->length - 1;
    return TRUE;
}

void jfStreamFillReserved(JfMemStream *s, BYTE value)
{
    if (s->reserved != JF_NO_RESERVED && s->reserved < s->length)
        s->buffer[s->reserved] = value;
    s->reserved = JF_NO_RESERVED;
}

void jfStreamPatchU32(JfMemStream *s, size_t pos, ULONG value)
{
    // Testing pos first keeps the subtraction from wrapping; a patch not wholly inside the written
    // bytes is ignored.
    if (pos > s->length || s->length - pos < 4)
        return;
    BYTE *p = s->buffer + pos;
    p[0] = BYTE(value);
    p[1] = BYTE(value >> 8);
    p[2] = BYTE(value >> 16);
    p[3] = BYTE(value >> 24);
}

static void backToScratch(JfMemStream *s)
{
    if (s->owned)
        jfFree(s->allocator, s->buffer);
    s->buffer = s->scratch;
    s->capacity = s->scratchSize;
    s->owned = FALSE;
}

BOOL jfStreamFlush(JfMemStream *s, JfWriteFn write, void *context, BOOL final)
{
    BOOL ok = TRUE;
    if (s->length)
        ok = write(context, s->buffer, s->length);
    // The bytes are dropped whether or not write succeeded. Unless final is set, an allocated
    // block stays for the next batch.
    s->length = 0;
    s->reserved = JF_NO_RESERVED;
    if (final)
        backToScratch(s);
    return ok;
}

void jfStreamFree(JfMemStream *s)
{
    s->length = 0;
    s->reserved = JF_NO_RESERVED;
    backToScratch(s);
}
