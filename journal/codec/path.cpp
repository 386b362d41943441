// Compact paths and clip lists.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "journal/codec/path.h"
#include "plat/base.h"

namespace {

BOOL bad()
{
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
}

// The open run of point deltas: its units, size code and the magnitude
// bounds of that code.
struct Run {
    // Points taken so far decide when the run ends: n runs from 1 to 32, because closeRun stores n
    // - 1 in five bits.
    bool open = false;
    bool fine = false;            // 1/16 units
    int code = 0;
    long long upper = 0;
    // A delta whose own magnitude is not above this would fit a smaller code, so it ends the run
    // instead of wasting bytes.
    long long lower = 0;
    ULONG n = 0;
};

// Upper and lower magnitude bound of each size code.
constexpr long long kUpper[4] = {7, 127, 32767, 2147483647};
// The -1 lets a zero delta pass the strict "above lower" test in a code 0 run.
constexpr long long kLower[4] = {-1, 7, 127, 32767};

// Picks by magnitude alone, so the lowest negative value of each width goes one code up: -8 would
// fit a signed nibble but gets code 1, and -128 gets code 2.
int sizeCode(long long m)
{
    if (m < 8)
        return 0;
    if (m <= 127)
        return 1;
    if (m <= 32767)
        return 2;
    return 3;
}

// Fills in the byte reserved when the run opened: bit 0 for 1/16 units, bits 1-2 the size code,
// bits 3-7 the point count less one. A full run of 32 small whole deltas gives 31 << 3 = 0xF8.
// Does nothing when no run is open, as before a batch's first point.
void closeRun(JfMemStream *s, Run &run)
{
    if (!run.open)
        return;
    jfStreamFillReserved(s, BYTE((run.fine ? 1 : 0) | run.code << 1 | (run.n - 1) << 3));
    run.open = false;
}

BOOL putDelta(JfMemStream *s, const Run &run, LONG dx, LONG dy)
{
    // Only deltas divisible by 16 enter a run of whole units, so this shift loses nothing.
    if (!run.fine) {
        dx >>= 4;
        dy >>= 4;
    }
    switch (run.code) {
    // x goes in the low nibble and y in the high one: deltas 48 and -32 become 3 and -2, packed as
    // 0xE3.
    case 0: return jfStreamPutU8(s, BYTE((dx & 0x0F) | (dy & 0x0F) << 4));
    case 1: return jfStreamPutU8(s, BYTE(dx)) && jfStreamPutU8(s, BYTE(dy));
    case 2: return jfStreamPutU16(s, USHORT(dx)) && jfStreamPutU16(s, USHORT(dy));
    default: return jfStreamPutI32(s, dx) && jfStreamPutI32(s, dy);
    }
}

// Writes one batch as a control byte, an optional flags byte, an optional wider count and then the
// runs of deltas. `prev` carries the last point from batch to batch, and the flags and count tell
// the reader how many points to expect.
BOOL encodeBatch(JfMemStream *s, const PATHDATA &pd, POINTFIX *prev)
{
    // An empty batch leaves no bytes, so its flags are not recorded either.
    if (pd.count == 0)
        return TRUE;
    if (!pd.pptfx) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool begin = pd.flags & PD_BEGINSUBPATH;
    const bool bezier = pd.flags & PD_BEZIERS;
    const ULONG after = pd.count - (begin ? 1 : 0);
    // The count is stored in whole curves, so leftover control points could not be expressed.
    if (bezier && after % 3) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A lone move point has no segment: its count is -1.
    const ULONG count = (bezier ? after / 3 : after) - 1;
    const BYTE flags = BYTE(pd.flags & PD_ALL);
    // Counts below 32 sit in the control byte itself; larger ones follow in 1, 2 or 4 bytes. The
    // -1 of a lone move point is 0xFFFFFFFF here and takes the 4-byte form.
    const int width = count < 32 ? 0 : count < 256 ? 1 : count <= 65535 ? 2 : 3;
    // A rectangle of one move and three line points has count 2 and flags, giving 1 | 2 << 3 =
    // 0x11.
    BYTE control = BYTE((flags ? 1 : 0) | width << 1);
    if (width == 0)
        control |= BYTE(count << 3);
    if (!jfStreamPutU8(s, control) || (flags && !jfStreamPutU8(s, flags)))
        return FALSE;
    if ((width == 1 && !jfStreamPutU8(s, BYTE(count))) || (width == 2 && !jfStreamPutU16(s, USHORT(count))) ||
        (width == 3 && !jfStreamPutU32(s, count)))
        return FALSE;

    // A new subpath is coded from the origin, so its first delta is the point itself. PlayPath
    // resets at the same flag; the two must agree.
    if (begin)
        *prev = POINTFIX{0, 0};
    Run run;
    for (ULONG i = 0; i < pd.count; ++i) {
        const POINTFIX p = pd.pptfx[i];
        // Deltas wrap like the reader's sums, so every point comes back exactly.
        const LONG dx = LONG(ULONG(p.x) - ULONG(prev->x));
        const LONG dy = LONG(ULONG(p.y) - ULONG(prev->y));
        const bool whole = (dx & 15) == 0 && (dy & 15) == 0;
        const long long m = std::max(std::llabs(dx), std::llabs(dy));
        // The magnitude in the coarsest unit that holds the delta exactly.
        const long long own = whole ? m / 16 : m;
        bool take = false;
        if (run.open) {
            const long long inRun = run.fine ? m : own;
            // A 1/16 run may take whole deltas, but not the reverse. A delta of 112 in a 1/16 byte
            // run fits the upper bound of 127, yet alone it is 7 whole units, not above the lower
            // bound of 7, so it starts a nibble run.
            take = run.n < 32 && (run.fine || whole) && inRun <= run.upper && own > run.lower;
        }
        if (!take) {
            // The stream remembers a single reserved position, so the old run byte must be filled
            // before the next is reserved.
            closeRun(s, run);
            run.open = true;
            run.fine = !whole;
            run.code = sizeCode(own);
            run.upper = kUpper[run.code];
            run.lower = kLower[run.code];
            run.n = 0;
            if (!jfStreamReserveByte(s))
                return FALSE;
        }
        if (!putDelta(s, run, dx, dy))
            return FALSE;
        ++run.n;
        *prev = p;
    }
    // Runs end with their batch; PlayPath rejects one that has points left over.
    closeRun(s, run);
    return TRUE;
}

struct ArrayCursor {
    const PATHDATA *batches;
    size_t count;
    size_t next;
};

// Hands out one batch per call and returns whether more remain, so the last batch arrives together
// with FALSE. An empty array gives one empty batch.
BOOL nextFromArray(void *context, PATHDATA *batch)
{
    auto *c = static_cast<ArrayCursor *>(context);
    if (c->next >= c->count) {
        *batch = PATHDATA{0, 0, nullptr};
        return FALSE;
    }
    *batch = c->batches[c->next++];
    return c->next < c->count;
}

}  // namespace

// Writes a 4-byte length and then the batches; the length excludes its own 4 bytes. On failure the
// stream keeps what was written so far, with the length still 0.
BOOL jfEncodePath(JfMemStream *out, JfPathEnumFn next, void *context)
{
    const size_t lengthPos = out->length;
    if (!jfStreamPutU32(out, 0))
        return FALSE;
    POINTFIX prev{0, 0};
    BOOL more;
    // The batch is encoded before `more` is tested, because the call that returns FALSE may still
    // deliver points.
    do {
        PATHDATA pd{0, 0, nullptr};
        more = next(context, &pd);
        if (!encodeBatch(out, pd, &prev))
            return FALSE;
    } while (more);
    const size_t length = out->length - lengthPos - 4;
    if (length > UINT32_MAX) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    jfStreamPatchU32(out, lengthPos, ULONG(length));
    return TRUE;
}

BOOL jfEncodePathBatches(JfMemStream *out, const PATHDATA *batches, size_t count)
{
    ArrayCursor cursor{batches, count, 0};
    return jfEncodePath(out, nextFromArray, &cursor);
}

// Rebuilds points and types from the batches, without their length prefix. Results are appended to
// `out`, which is not cleared first, and points decoded before an error stay there.
BOOL PlayPath(const BYTE *data, size_t length, JfPathPoints *out)
{
    if (length && !data)
        return bad();
    size_t pos = 0;
    POINTFIX prev{0, 0};
    while (pos < length) {
        const BYTE control = data[pos++];
        BYTE flags = 0;
        if (control & 1) {
            if (pos >= length)
                return bad();
            flags = data[pos++];
        }
        ULONG count;
        switch (control >> 1 & 3) {
        case 0: count = control >> 3; break;
        case 1:
            if (length - pos < 1)
                return bad();
            count = data[pos++];
            break;
        case 2:
            if (length - pos < 2)
                return bad();
            count = jfGetU16(data + pos);
            pos += 2;
            break;
        default:
            if (length - pos < 4)
                return bad();
            count = jfGetU32(data + pos);
            pos += 4;
            break;
        }
        const bool begin = flags & PD_BEGINSUBPATH;
        const bool bezier = flags & PD_BEZIERS;
        // count + 1 wraps for a lone move point (count -1).
        const ULONG segments = count + 1;
        // The 64-bit factor keeps three times a large count from wrapping to a small number that
        // would pass the check below.
        const unsigned long long points = (bezier ? 3ULL * segments : segments) + (begin ? 1 : 0);
        // Every point takes at least one byte.
        if (points > length - pos)
            return bad();
        if (begin)
            prev = POINTFIX{0, 0};
        ULONG left = 0;
        bool fine = false;
        int code = 0;
        for (unsigned long long i = 0; i < points; ++i) {
            if (left == 0) {
                if (pos >= length)
                    return bad();
                const BYTE format = data[pos++];
                fine = format & 1;
                code = format >> 1 & 3;
                // Five bits give 1 to 32 points.
                left = (format >> 3) + 1;
            }
            static constexpr size_t kBytes[4] = {1, 2, 4, 8};
            if (length - pos < kBytes[code])
                return bad();
            const BYTE *p = data + pos;
            LONG dx, dy;
            switch (code) {
            case 0:
                // Sign-extends a nibble: 0xE ^ 8 is 6, less 8 is -2.
                dx = ((p[0] & 0x0F) ^ 8) - 8;
                dy = ((p[0] >> 4) ^ 8) - 8;
                break;
            case 1:
                dx = int8_t(p[0]);
                dy = int8_t(p[1]);
                break;
            case 2:
                dx = int16_t(jfGetU16(p));
                dy = int16_t(jfGetU16(p + 2));
                break;
            default:
                dx = jfGetI32(p);
                dy = jfGetI32(p + 4);
                break;
            }
            pos += kBytes[code];
            if (!fine) {
                // Shifting as unsigned keeps negative and large values well defined, and so do the
                // unsigned sums below.
                dx = LONG(ULONG(dx) << 4);
                dy = LONG(ULONG(dy) << 4);
            }
            prev.x = LONG(ULONG(prev.x) + ULONG(dx));
            prev.y = LONG(ULONG(prev.y) + ULONG(dy));
            out->points.push_back(prev);
            out->types.push_back(begin && i == 0 ? JF_PT_MOVETO : bezier ? JF_PT_BEZIERTO : JF_PT_LINETO);
            --left;
        }
        // Runs never reach into the next batch.
        if (left)
            return bad();
        // A count of -1 without a move point makes a batch of no points. Without the second test,
        // back() would mark an earlier batch's point or touch an empty vector.
        if ((flags & PD_CLOSEFIGURE) && points)
            out->types.back() |= JF_PT_CLOSEFIGURE;
    }
    return TRUE;
}

// Splits off a length-prefixed path without decoding it. `path` points into `data`, so the
// caller's bytes must outlive it.
BOOL jfReadPathRecordSub(const BYTE *data, size_t avail, const BYTE **path, size_t *length, size_t *consumed)
{
    if (!data || avail < 4)
        return bad();
    const ULONG l = jfGetU32(data);
    // Comparing with avail - 4 avoids adding 4 to a length read from the input, which could wrap.
    if (l > avail - 4)
        return bad();
    *path = data + 4;
    *length = l;
    if (consumed)
        *consumed = 4 + size_t(l);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Clip lists.

int jfClipKind(const CLIPOBJ *pco, LONG surfaceWidth, LONG surfaceHeight)
{
    if (!pco || pco->iDComplexity == DC_TRIVIAL)
        return JF_CLIP_NONE;
    if (pco->iDComplexity == DC_RECT) {
        const RECTL &r = pco->rclBounds;
        // Only an exact match with the surface drops the clip; a larger rectangle is still
        // recorded as one.
        if (r.left == 0 && r.top == 0 && r.right == surfaceWidth && r.bottom == surfaceHeight)
            return JF_CLIP_NONE;
        return JF_CLIP_RECT;
    }
    if (pco->iDComplexity == DC_COMPLEX) {
        // Rectangles are used only when the clip is not in path mode and its complexity says it is
        // made of them; everything else is kept as a path.
        if (pco->iMode == TC_PATHOBJ || (pco->iFComplexity != FC_RECT && pco->iFComplexity != FC_RECT4))
            return JF_CLIP_PATH;
        return JF_CLIP_RECTS;
    }
    SetLastError(JF_ERROR_CLIP_COMPLEXITY);
    return -1;
}

BOOL jfEncodeClipNone(JfMemStream *out)
{
    return jfStreamPutU8(out, JF_CLIP_NONE);
}

static BOOL putRect(JfMemStream *out, const RECTL &r)
{
    return jfStreamPutI32(out, r.left) && jfStreamPutI32(out, r.top) && jfStreamPutI32(out, r.right) &&
           jfStreamPutI32(out, r.bottom);
}

BOOL jfEncodeClipRect(JfMemStream *out, const RECTL &rect)
{
    return jfStreamPutU8(out, JF_CLIP_RECT) && putRect(out, rect);
}

BOOL jfEncodeClipRects(JfMemStream *out, const RECTL *rects, ULONG count)
{
    if (!jfStreamPutU8(out, JF_CLIP_RECTS) || !jfStreamPutU32(out, count))
        return FALSE;
    for (ULONG i = 0; i < count; ++i)
        if (!putRect(out, rects[i]))
            return FALSE;
    return TRUE;
}

BOOL jfEncodeClipPath(JfMemStream *out, JfPathEnumFn next, void *context)
{
    return jfStreamPutU8(out, JF_CLIP_PATH) && jfEncodePath(out, next, context);
}

static RECTL getRect(const BYTE *p)
{
    return RECTL{jfGetI32(p), jfGetI32(p + 4), jfGetI32(p + 8), jfGetI32(p + 12)};
}

BOOL jfReadRectList(const BYTE *data, size_t avail, std::vector<RECTL> *rects, size_t *consumed)
{
    if (!data || avail < 4)
        return bad();
    const ULONG count = jfGetU32(data);
    // The product needs 64 bits: a count of 0x10000000 times 16 would be 0 in 32 bits and pass.
    // Checking first also bounds the reserve below.
    if ((unsigned long long)count * 16 > avail - 4)
        return bad();
    rects->clear();
    rects->reserve(count);
    for (ULONG i = 0; i < count; ++i)
        rects->push_back(getRect(data + 4 + size_t(i) * 16));
    if (consumed)
        *consumed = 4 + size_t(count) * 16;
    return TRUE;
}

// Reads one clip list: a kind byte, then a body that depends on it. `consumed` lets the caller
// step to whatever follows. A path is left undecoded, as a pointer into `data`.
BOOL jfReadClippingList(const BYTE *data, size_t avail, JfClipList *out, size_t *consumed)
{
    if (!data || avail < 1)
        return bad();
    // Everything is reset first so that a reused `out` keeps nothing from an earlier list.
    out->kind = JF_CLIP_NONE;
    out->unknownKind = FALSE;
    out->rects.clear();
    out->path = nullptr;
    out->pathLength = 0;
    size_t used = 1;
    switch (data[0]) {
    case JF_CLIP_NONE: break;
    case JF_CLIP_RECT:
        // One kind byte and four 4-byte edges.
        if (avail < 17)
            return bad();
        out->rects.push_back(getRect(data + 1));
        used = 17;
        break;
    case JF_CLIP_RECTS: {
        size_t n = 0;
        if (!jfReadRectList(data + 1, avail - 1, &out->rects, &n))
            return FALSE;
        used += n;
        break;
    }
    case JF_CLIP_PATH: {
        size_t n = 0;
        if (!jfReadPathRecordSub(data + 1, avail - 1, &out->path, &out->pathLength, &n))
            return FALSE;
        used += n;
        break;
    }
    default:
        // Read as no clipping; nothing further belongs to the list.
        out->unknownKind = TRUE;
        break;
    }
    // The kind is stored only after its body was read, so a truncated body leaves it at
    // JF_CLIP_NONE.
    if (!out->unknownKind)
        out->kind = data[0];
    if (consumed)
        *consumed = used;
    return TRUE;
}
