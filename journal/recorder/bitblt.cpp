// Bit-block transfers as JR_STRETCHDIB records: each carries its source
// (and mask) as a bitmap body, after the colour table of the source,
// which a page holds once.  The encoded size of every body goes to the
// bitmap size list the document end writes.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "drawing_records.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "recorder_heap.h"

const JfAllocator kJfHeapAllocator{&jfHeapAlloc, &jfHeapRealloc, &jfHeapFree};

BOOL jfJournalWrite(void *context, const BYTE *data, size_t size) {
    auto *pdev = static_cast<PDEV *>(context);
    while (size != 0) {
        const DWORD n = static_cast<DWORD>(std::min<size_t>(size, 0x40000000));
        if (DWORD err = jfWriteBytes(pdev, data, n)) {
            SetLastError(err);
            return FALSE;
        }
        data += n;
        size -= n;
    }
    return TRUE;
}

DWORD jfFailRecord(PDEV *pdev, DWORD err) {
    JOURNAL_STATE *js = JournalState(pdev);
    if (err == 0)
        err = ERROR_WRITE_FAULT;
    if (js != nullptr && js->dwStreamError == 0)
        js->dwStreamError = err;
    return js != nullptr ? js->dwStreamError : err;
}

// ---------------------------------------------------------------------------
// Sources and their colours.

bool jfBitmapSourceOf(const SURFOBJ *pso, XLATEOBJ *pxlo, JfBitmapSource *src) {
    *src = JfBitmapSource{};
    if (pso == nullptr || pso->iType != STYPE_BITMAP || pso->sizlBitmap.cx < 0 ||
        pso->sizlBitmap.cy < 0)
        return false;
    src->width = static_cast<ULONG>(pso->sizlBitmap.cx);
    src->height = static_cast<ULONG>(pso->sizlBitmap.cy);
    src->topDown = (pso->fjBitmap & BMF_TOPDOWN) != 0;
    src->compression = JF_BITMAP_TILED;
    switch (pso->iBitmapFormat) {
    case BMF_1BPP: src->bpp = 1; break;
    case BMF_4BPP: src->bpp = 4; break;
    case BMF_8BPP: src->bpp = 8; break;
    case BMF_16BPP: src->bpp = 16; break;
    case BMF_24BPP: src->bpp = 24; break;
    case BMF_32BPP: src->bpp = 32; break;
    case BMF_4RLE:
    case BMF_8RLE:
        src->bpp = pso->iBitmapFormat == BMF_4RLE ? 4 : 8;
        src->compression = pso->iBitmapFormat == BMF_4RLE ? JF_BITMAP_RLE4 : JF_BITMAP_RLE8;
        src->rleData = static_cast<const BYTE *>(pso->pvBits);
        src->rleSize = pso->cjBits;
        return src->rleSize == 0 || src->rleData != nullptr;
    default:
        return false;
    }
    src->scan0 = static_cast<const BYTE *>(pso->pvScan0);
    src->delta = pso->lDelta;
    // A row must fit the distance between rows, or the encoder would read
    // past the bits.
    const unsigned long long rowBytes = (static_cast<unsigned long long>(src->width) * src->bpp + 7) / 8;
    const unsigned long long step = pso->lDelta < 0 ? 0ULL - static_cast<long long>(pso->lDelta)
                                                    : static_cast<unsigned long long>(pso->lDelta);
    if (src->width != 0 && src->height != 0 && (src->scan0 == nullptr || step < rowBytes))
        return false;
    // A 24-bit source whose lowest byte translates to red stores red first.
    src->redFirst = src->bpp == 24 && pxlo != nullptr && XLATEOBJ_iXlate(pxlo, 0xFF) == 0xFF;
    return true;
}

bool jfSourceColourTable(JOURNAL_STATE *js, XLATEOBJ *pxlo, ULONG bpp, JfColourTable *table) {
    if (pxlo == nullptr)
        return false;
    if (bpp == 16 || bpp == 32) {
        ULONG masks[3] = {0, 0, 0};
        if (XLATEOBJ_cGetPalette(pxlo, XO_SRCBITFIELDS, 3, masks) != 3) {
            // Without masks from the engine, each bit shows which colour
            // it belongs to by where its translation lands.
            for (ULONG bit = 0; bit < bpp; ++bit) {
                const ULONG c = XLATEOBJ_iXlate(pxlo, 1u << bit);
                if (c & 0x0000FF) masks[0] |= 1u << bit;
                if (c & 0x00FF00) masks[1] |= 1u << bit;
                if (c & 0xFF0000) masks[2] |= 1u << bit;
            }
        }
        return jfBitfieldTable(bpp, masks[0], masks[1], masks[2], table) != FALSE;
    }
    if (bpp > 8)
        return false;
    if ((pxlo->iSrcType & PAL_INDEXED) != 0 || (pxlo->flXlate & XO_TABLE) != 0) {
        const ULONG count = std::min<ULONG>(pxlo->cEntries, 256);
        if (count == 0)
            return false;
        ULONG colours[256];
        // A one-bit device's translation keeps black and white only: the
        // source's own colours are kept instead, for the player to
        // halftone its greys and colours as the direct road does.
        if (js->dwPaletteMode != 1 || XLATEOBJ_cGetPalette(pxlo, XO_SRCPALETTE, count, colours) != count) {
            for (ULONG i = 0; i < count; ++i) {
                const ULONG c = pxlo->pulXlate != nullptr ? pxlo->pulXlate[i] : XLATEOBJ_iXlate(pxlo, i);
                colours[i] = jfDeviceColour(js, c);
            }
        }
        jfColourTableFromColours(colours, count, table);
        return true;
    }
    if (js->dwPaletteMode == 1 && (pxlo->flXlate & XO_TRIVIAL) != 0) {
        ULONG colours[2] = {0, 0};
        if (XLATEOBJ_cGetPalette(pxlo, XO_SRCPALETTE, 2, colours) < 2)
            return false;
        jfColourTableFromColours(colours, 2, table);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Colour tables of the page.

namespace {

JfPaletteCache *PageCache(JOURNAL_STATE *js) {
    if (js->lpPagePalettes == nullptr) {
        auto *c = static_cast<JfPaletteCache *>(jfHeapAlloc(sizeof(JfPaletteCache)));
        if (c == nullptr)
            return nullptr;
        jfPaletteCacheInit(c, &kJfHeapAllocator);
        js->lpPagePalettes = c;
    }
    return static_cast<JfPaletteCache *>(js->lpPagePalettes);
}

}  // namespace

void jfClearPagePalettes(JOURNAL_STATE *js) {
    if (js != nullptr && js->lpPagePalettes != nullptr)
        jfPaletteCacheClear(static_cast<JfPaletteCache *>(js->lpPagePalettes));
}

void jfFreePagePalettes(JOURNAL_STATE *js) {
    if (js == nullptr || js->lpPagePalettes == nullptr)
        return;
    auto *c = static_cast<JfPaletteCache *>(js->lpPagePalettes);
    jfPaletteCacheFree(c);
    jfHeapFree(c);
    js->lpPagePalettes = nullptr;
}

DWORD jfPaletteRecord(PDEV *pdev, const JfColourTable &table, DWORD *err) {
    JOURNAL_STATE *js = JournalState(pdev);
    *err = 0;
    JfPaletteCache *cache = PageCache(js);
    if (cache == nullptr) {
        *err = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    if (ULONG id = jfPaletteCacheFind(cache, table))
        return id;
    BYTE scratch[JF_SCRATCH_SIZE];
    JfMemStream s;
    jfRecordStream(&s, scratch);
    // The id is the record's own offset, known once its type byte is in.
    if (!jfEncodePalette(&s, 0, table)) {
        *err = GetLastError();
        jfStreamFree(&s);
        return 0;
    }
    if ((*err = jfWriteType(pdev, journal::JR_DIBPALETTE)) != 0) {
        jfStreamFree(&s);
        return 0;
    }
    const DWORD id = js->cbWritten - 1;
    jfStreamPatchU32(&s, 0, id);
    if (!jfStreamFlush(&s, &jfJournalWrite, pdev, TRUE)) {
        *err = jfFailRecord(pdev, GetLastError());
        jfStreamFree(&s);
        return 0;
    }
    // Without room to remember it the table is only written again later.
    jfPaletteCacheAdd(cache, table, id);
    return id;
}

// ---------------------------------------------------------------------------
// The bitmap size list lives in the state, grown on the recorder's heap.

void jfSizeListOf(JOURNAL_STATE *js, JfSizeList *view) {
    *view = JfSizeList{js->lpBitmapSizes, js->cBitmaps, js->cBitmapCapacity, &kJfHeapAllocator};
}

void jfSizeListStore(JOURNAL_STATE *js, const JfSizeList &view) {
    js->lpBitmapSizes = view.sizes;
    js->cBitmaps = view.count;
    js->cBitmapCapacity = view.capacity;
}

// ---------------------------------------------------------------------------
// The record.

namespace {

enum : BYTE {
    KIND_COPY = 1,
    KIND_BITBLT = 2,
    KIND_STRETCH = 3,
    HAS_SOURCE = 0x04,
    HAS_MASK = 0x08,
    HAS_COLOURADJUST = 0x10,
};

struct Blit {
    BYTE kind;
    USHORT rop;
    ULONG stretchMode;
    SURFOBJ *pso, *psoSrc, *psoMask;
    CLIPOBJ *pco;
    XLATEOBJ *pxlo;
    COLORADJUSTMENT *pca;
    RECTL dest;             // left, top, right, bottom
    const RECTL *srcRect;   // the source part (surface coordinates), or null
    POINTL srcOrigin;       // a copy's source point
    POINTL maskOrigin;
    BRUSHOBJ *pbo;
};

BOOL Refuse(DWORD err) {
    SetLastError(err);
    return FALSE;
}

RECTL Ordered(const RECTL &r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

LONG Held(long long v) { return static_cast<LONG>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); }

RECTL Meet(const RECTL &a, const RECTL &b) {
    return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
}

// The part of the page a blit can mark: the page within the clip's bounds.
RECTL Showing(const Blit &b) {
    const RECTL page{0, 0, b.pso->sizlBitmap.cx, b.pso->sizlBitmap.cy};
    return b.pco != nullptr && b.pco->iDComplexity != DC_TRIVIAL ? Meet(page, b.pco->rclBounds) : page;
}

// The source rectangle of `width` x `height` pixels from `origin`.
RECTL SourcePart(POINTL origin, long long width, long long height) {
    return RECTL{origin.x, origin.y, Held(origin.x + width), Held(origin.y + height)};
}

// The source pixels [*lo, *hi) that target pixels [v0, v1) of a target
// [d0, d0 + n) sample from a source [s0, s0 + m), mirrored when asked:
// the pixel under each one's centre, as the engine stretches; with a
// pixel to spare on either side for a page the player draws at another
// scale.
void SampledSpan(long long d0, long long n, long long s0, long long m, long long v0, long long v1, bool mirror,
                 long long *lo, long long *hi) {
    long long k0 = v0 - d0, k1 = v1 - 1 - d0;
    if (mirror) {
        const long long first = n - 1 - k1;
        k1 = n - 1 - k0;
        k0 = first;
    }
    const auto at = [&](long long k) {
        return s0 + static_cast<long long>((static_cast<__int128>(2 * k + 1) * m) / (2 * static_cast<__int128>(n)));
    };
    *lo = std::max(s0, at(k0) - 1);
    *hi = std::min(s0 + m, at(k1) + 2);
}

// The part of a stretch's source rectangle that the part of its target
// able to show samples: 1 with it in *keep, 0 when nothing of the
// target shows, -1 when there is no such part to tell.
int SampledPart(const Blit &b, RECTL *keep) {
    if (b.srcRect == nullptr)
        return -1;
    const RECTL &s = *b.srcRect;
    const RECTL d = Ordered(b.dest);
    if (s.left >= s.right || s.top >= s.bottom || d.left >= d.right || d.top >= d.bottom)
        return -1;
    const RECTL v = Meet(d, Showing(b));
    if (v.left >= v.right || v.top >= v.bottom)
        return 0;
    long long l, r, t, btm;
    SampledSpan(d.left, static_cast<long long>(d.right) - d.left, s.left, static_cast<long long>(s.right) - s.left,
                v.left, v.right, b.dest.left > b.dest.right, &l, &r);
    SampledSpan(d.top, static_cast<long long>(d.bottom) - d.top, s.top, static_cast<long long>(s.bottom) - s.top,
                v.top, v.bottom, b.dest.top > b.dest.bottom, &t, &btm);
    *keep = RECTL{Held(l), Held(t), Held(r), Held(btm)};
    return 1;
}

// Cuts the source down to `keep` (a part of `rect`), while the header
// keeps the whole of `rect`, counted from the kept part's corner: the
// player's stretch then maps each pixel as the whole would, and finds
// every pixel it samples on the page.  Rows count from the top, or, for
// a body the player takes as stored bottom row first, from the bottom.
void KeepPart(JfBitmapSource *src, const RECTL &rect, const RECTL &keep, JfSourceRect *header) {
    JfSourceRect kept;
    jfCropSource(src, keep, &kept);
    const long long left = static_cast<long long>(keep.left) - kept.left;
    const long long top = static_cast<long long>(keep.top) - kept.top;
    header->left = Held(rect.left - left);
    header->width = Held(static_cast<long long>(rect.right) - rect.left);
    header->height = Held(static_cast<long long>(rect.bottom) - rect.top);
    const long long fromTop = rect.top - top;
    const bool bottomFirst = !(src->topDown && src->height > 1);
    header->top = Held(bottomFirst ? static_cast<long long>(src->height) - header->height - fromTop : fromTop);
}

BOOL RecordBlit(const Blit &b) {
    PDEV *pdev = PdevOf(b.pso);
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr || b.pso == nullptr)
        return Refuse(ERROR_INVALID_PARAMETER);
    if (js->dwStreamError != 0)
        return Refuse(js->dwStreamError);

    // What the journal cannot hold (a device's own surface) is left white
    // on the page rather than recorded.
    JfBitmapSource src{}, mask{};
    const bool hasSource = b.psoSrc != nullptr;
    const bool hasMask = b.psoMask != nullptr;
    if ((hasSource && b.psoSrc->iType != STYPE_BITMAP) || (hasMask && b.psoMask->iType != STYPE_BITMAP)) {
        RECTL r = b.dest;
        return EngEraseSurface(b.pso, &r, 0xFFFFFFFF);
    }
    if ((hasSource && !jfBitmapSourceOf(b.psoSrc, b.pxlo, &src)) ||
        (hasMask && !jfBitmapSourceOf(b.psoMask, nullptr, &mask)))
        return Refuse(ERROR_INVALID_PARAMETER);

    // The journal keeps a target by its corner and extent; a target whose
    // extent no 32-bit field holds is no rectangle a page can show.
    const long long width = static_cast<long long>(b.dest.right) - b.dest.left;
    const long long height = static_cast<long long>(b.dest.bottom) - b.dest.top;
    if (width < INT32_MIN || width > INT32_MAX || height < INT32_MIN || height > INT32_MAX)
        return Refuse(ERROR_INVALID_PARAMETER);

    JfSourceRect srcHeader{b.srcOrigin.x, b.srcOrigin.y, static_cast<LONG>(width), static_cast<LONG>(height)};
    // A copy keeps its whole source, unless the player could not read
    // that: then the part it puts.
    if (hasSource && b.kind == KIND_COPY && src.compression == JF_BITMAP_TILED &&
        !jfBitmapFits(src.width, src.height, src.bpp, src.compression, 0))
        jfCropSource(&src, SourcePart(b.srcOrigin, width, height), &srcHeader);
    if (hasSource && b.srcRect != nullptr) {
        const JfBitmapSource whole = src;
        jfCropSource(&src, *b.srcRect, &srcHeader);
        // A stretch whose source part is more than a journal's bitmap may
        // hold keeps only the pixels that its showing target samples.
        if (b.kind == KIND_STRETCH && src.compression == JF_BITMAP_TILED &&
            !jfBitmapFits(src.width, src.height, src.bpp, src.compression, 0)) {
            RECTL keep;
            const int sampled = SampledPart(b, &keep);
            if (sampled == 0)
                return TRUE;
            if (sampled > 0) {
                src = whole;
                KeepPart(&src, *b.srcRect, keep, &srcHeader);
            }
        }
    }
    // A bitmap the player could not read would lose the whole job: the
    // call fails instead, before a byte of it is written.
    if ((hasSource && !jfBitmapFits(src.width, src.height, src.bpp, src.compression, src.rleSize)) ||
        (hasMask && !jfBitmapFits(mask.width, mask.height, mask.bpp, mask.compression, mask.rleSize)))
        return Refuse(ERROR_NOT_ENOUGH_MEMORY);

    DWORD paletteId = 0;
    JfColourTable table;
    if (hasSource && jfSourceColourTable(js, b.pxlo, src.bpp, &table)) {
        DWORD err = 0;
        paletteId = jfPaletteRecord(pdev, table, &err);
        if (err != 0)
            return Refuse(err);
    }
    DWORD brushId = 0;
    if (b.pbo != nullptr) {
        const LONG err = jfBrushRecord(pdev, b.pbo, &brushId);
        if (err != 0)
            return Refuse(err > 0 ? static_cast<DWORD>(err) : ERROR_INVALID_PARAMETER);
    }

    BYTE scratch[JF_SCRATCH_SIZE];
    JfMemStream s;
    jfRecordStream(&s, scratch);
    const BYTE flags = static_cast<BYTE>(b.kind | (hasSource ? HAS_SOURCE : 0) | (hasMask ? HAS_MASK : 0) |
                                         (b.pca != nullptr ? HAS_COLOURADJUST : 0) |
                                         ((b.stretchMode & 7) << 5));
    const POINTL maskAt = hasMask ? b.maskOrigin : POINTL{0, 0};
    bool ok = jfStreamPutU16(&s, b.rop) && jfStreamPutU8(&s, flags) && jfStreamPutU32(&s, brushId) &&
              jfStreamPutI32(&s, b.dest.left) && jfStreamPutI32(&s, b.dest.top) &&
              jfStreamPutI32(&s, static_cast<LONG>(width)) &&
              jfStreamPutI32(&s, static_cast<LONG>(height)) && jfStreamPutI32(&s, srcHeader.left) &&
              jfStreamPutI32(&s, srcHeader.top) && jfStreamPutI32(&s, srcHeader.width) &&
              jfStreamPutI32(&s, srcHeader.height) && jfStreamPutI32(&s, maskAt.x) &&
              jfStreamPutI32(&s, maskAt.y);
    ok = ok && jfWriteClipList(&s, b.pco, b.pso->sizlBitmap);
    ok = ok && (b.pca == nullptr || jfStreamAppend(&s, b.pca, sizeof(COLORADJUSTMENT)));
    if (!ok) {
        const DWORD err = GetLastError();
        jfStreamFree(&s);
        return Refuse(err != 0 ? err : ERROR_NOT_ENOUGH_MEMORY);
    }
    if (DWORD err = jfWriteType(pdev, journal::JR_STRETCHDIB)) {
        jfStreamFree(&s);
        return Refuse(err);
    }
    JfSizeList sizes;
    jfSizeListOf(js, &sizes);
    ok = jfStreamFlush(&s, &jfJournalWrite, pdev, FALSE) &&
         (!hasSource || jfEncodeBitmap(&s, &jfJournalWrite, pdev, &sizes, paletteId, src, nullptr)) &&
         (!hasMask || jfEncodeBitmap(&s, &jfJournalWrite, pdev, &sizes, 0, mask, nullptr)) &&
         jfStreamFlush(&s, &jfJournalWrite, pdev, TRUE);
    jfSizeListStore(js, sizes);
    if (!ok) {
        const DWORD err = jfFailRecord(pdev, GetLastError());
        jfStreamFree(&s);
        return Refuse(err);
    }
    return TRUE;
}

// A blit at its source's own size is kept only where it can show: on the
// page and within the clip.  Its source and mask points move with the
// target's corner, pixel for pixel, so the page prints the same and a
// picture far larger than the page costs the journal only the page.
// False when nothing of it shows.
bool CutToShowing(Blit *b) {
    const RECTL t = b->dest;
    if (t.left >= t.right || t.top >= t.bottom)
        return true;  // left for the record's own checks
    const RECTL cut = Meet(t, Showing(*b));
    if (cut.left >= cut.right || cut.top >= cut.bottom)
        return false;
    const long long dx = static_cast<long long>(cut.left) - t.left, dy = static_cast<long long>(cut.top) - t.top;
    const auto moved = [&](POINTL p) { return POINTL{Held(p.x + dx), Held(p.y + dy)}; };
    b->dest = cut;
    b->srcOrigin = moved(b->srcOrigin);
    if (b->psoMask != nullptr)
        b->maskOrigin = moved(b->maskOrigin);
    return true;
}

}  // namespace

BOOL jfCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                POINTL *pptlSrc) {
    if (prclDest == nullptr || pptlSrc == nullptr)
        return Refuse(ERROR_INVALID_PARAMETER);
    Blit b{KIND_COPY, 0xCCCC, 0, psoDest, psoSrc, nullptr, pco, pxlo, nullptr, *prclDest, nullptr,
           *pptlSrc, {0, 0}, nullptr};
    if (psoDest != nullptr && psoSrc != nullptr && !CutToShowing(&b))
        return TRUE;
    return RecordBlit(b);
}

BOOL jfBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
              RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *,
              ROP4 rop4) {
    if (prclTrg == nullptr || (psoSrc != nullptr && pptlSrc == nullptr) ||
        (psoMask != nullptr && pptlMask == nullptr))
        return Refuse(ERROR_INVALID_PARAMETER);
    Blit b{KIND_BITBLT, static_cast<USHORT>(rop4 & 0xFFFF), 0, psoTrg, psoSrc, psoMask, pco, pxlo,
           nullptr, *prclTrg, nullptr, pptlSrc != nullptr ? *pptlSrc : POINTL{0, 0},
           pptlMask != nullptr ? *pptlMask : POINTL{0, 0}, pbo};
    // A fill without a source keeps its rectangle as drawn.
    if (psoTrg != nullptr && psoSrc != nullptr && !CutToShowing(&b))
        return TRUE;
    const RECTL part = SourcePart(b.srcOrigin, static_cast<long long>(b.dest.right) - b.dest.left,
                                  static_cast<long long>(b.dest.bottom) - b.dest.top);
    b.srcRect = &part;
    return RecordBlit(b);
}

BOOL jfStretchBlt(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                  XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *, RECTL *prclDest,
                  RECTL *prclSrc, POINTL *pptlMask, ULONG iMode) {
    if (prclDest == nullptr || prclSrc == nullptr || (psoMask != nullptr && pptlMask == nullptr))
        return Refuse(ERROR_INVALID_PARAMETER);
    // The part of the source kept is the rectangle's, whichever way it
    // mirrors; the header keeps the rectangle as given.
    const RECTL part = Ordered(*prclSrc);
    const ULONG mode = iMode >= BLACKONWHITE && iMode <= HALFTONE ? iMode : 0;
    Blit b{KIND_STRETCH, static_cast<USHORT>(psoMask != nullptr ? 0xCCAA : 0xCCCC), mode, psoDest,
           psoSrc, psoMask, pco, pxlo, pca, *prclDest, &part, {prclSrc->left, prclSrc->top},
           pptlMask != nullptr ? *pptlMask : POINTL{0, 0}, nullptr};
    return RecordBlit(b);
}
