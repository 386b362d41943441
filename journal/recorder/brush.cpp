// Brushes and pens of the journal.  A realised brush holds everything its
// JR_CREATEBRUSH needs, so the record is a copy the first time the brush
// is used; solid colours need no record, their id carries the colour.
#include <cmath>
#include <cstring>

#include "drawing_records.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "recorder_heap.h"

namespace {

// The realised brush: this head, then (patterns) the colour table's
// entries and the encoded pattern body.
struct RBRUSH {
    DWORD id;          // the brush record's offset, 0 until written
    DWORD crFore;      // hatch lines
    DWORD crBack;      // hatch gaps
    DWORD iHatch;      // below 6 a hatch, else a pattern
    DWORD cbPalette;   // count x 4
    DWORD cPalette;    // entries
    DWORD iPaletteFormat;
    DWORD cbEncoded;   // the pattern body, header included
    DWORD iJournal;    // the journal `id` belongs to
};
static_assert(sizeof(RBRUSH) == 36);

constexpr ULONG kHatchStyles = 6;
constexpr BYTE kStyleHatch = 2;
constexpr BYTE kStylePattern = 3;


// The state's body buffer, grown to at least `size` bytes.
BYTE *Body(JOURNAL_STATE *js, DWORD size) {
    if (js->cbBody < size) {
        void *p = jfHeapRealloc(js->lpBody, size);
        if (p == nullptr)
            return nullptr;
        js->lpBody = static_cast<BYTE *>(p);
        js->cbBody = size;
    }
    return js->lpBody;
}

void Put32(BYTE *p, DWORD v) { std::memcpy(p, &v, 4); }

// Writes type and body; the body's first u32 becomes the record's own
// offset, which is answered.
DWORD WriteSelfIdRecord(PDEV *pdev, BYTE type, BYTE *body, DWORD size, DWORD *err) {
    JOURNAL_STATE *js = JournalState(pdev);
    if ((*err = jfWriteType(pdev, type)) != 0)
        return 0;
    const DWORD id = js->cbWritten - 1;
    Put32(body, id);
    if ((*err = jfWriteBytes(pdev, body, size)) != 0)
        jfFailRecord(pdev, *err);
    return id;
}

}  // namespace

BOOL jfRealizeBrush(BRUSHOBJ *pbo, SURFOBJ *psoTarget, SURFOBJ *psoPattern, SURFOBJ *,
                    XLATEOBJ *pxlo, ULONG iHatch) {
    JOURNAL_STATE *js = JournalState(PdevOf(psoTarget));
    if (js == nullptr || pbo == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (js->dwStreamError != 0) {
        SetLastError(js->dwStreamError);
        return FALSE;
    }
    if (iHatch < kHatchStyles) {
        auto *rb = static_cast<RBRUSH *>(BRUSHOBJ_pvAllocRbrush(pbo, sizeof(RBRUSH)));
        if (rb == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        std::memset(rb, 0, sizeof *rb);
        // The colours of the lines and the gaps as GDI gave them (the
        // translation's source): the device's values of a page of black
        // and white keep only the nearer of the two, and a grey hatch would
        // be played back white.
        ULONG colours[2] = {0, 0};
        if (pxlo != nullptr && XLATEOBJ_cGetPalette(pxlo, XO_SRCPALETTE, 2, colours) == 2) {
            rb->crBack = colours[0] & 0xFFFFFF;
            rb->crFore = colours[1] & 0xFFFFFF;
        } else {
            rb->crFore = pxlo != nullptr ? jfDeviceColour(js, XLATEOBJ_iXlate(pxlo, 1)) : 0;
            rb->crBack = pxlo != nullptr ? jfDeviceColour(js, XLATEOBJ_iXlate(pxlo, 0)) : 0xFFFFFF;
        }
        rb->iHatch = iHatch;
        return TRUE;
    }

    JfBitmapSource src;
    if (!jfBitmapSourceOf(psoPattern, pxlo, &src)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    JfColourTable table{};
    if (!jfSourceColourTable(js, pxlo, src.bpp, &table))
        table.count = 0;
    BYTE scratch[JF_SCRATCH_SIZE];
    JfMemStream s;
    jfRecordStream(&s, scratch);
    JfSizeList sizes;
    jfSizeListOf(js, &sizes);
    const BOOL encoded = jfEncodeBitmap(&s, nullptr, nullptr, &sizes, 0, src, nullptr);
    jfSizeListStore(js, sizes);
    const DWORD cbPalette = DWORD{table.count} * 4;
    if (!encoded || s.length > 0x7FFFFFFF - sizeof(RBRUSH) - cbPalette) {
        const DWORD err = encoded ? ERROR_NOT_ENOUGH_MEMORY : GetLastError();
        jfStreamFree(&s);
        SetLastError(err);
        return FALSE;
    }
    const auto cbEncoded = static_cast<DWORD>(s.length);
    auto *rb = static_cast<RBRUSH *>(
        BRUSHOBJ_pvAllocRbrush(pbo, static_cast<ULONG>(sizeof(RBRUSH) + cbPalette + cbEncoded)));
    if (rb == nullptr) {
        jfStreamFree(&s);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *rb = RBRUSH{0, 0, 0, iHatch, cbPalette, table.count, table.format, cbEncoded, 0};
    BYTE *tail = reinterpret_cast<BYTE *>(rb + 1);
    std::memcpy(tail, table.entries, cbPalette);
    std::memcpy(tail + cbPalette, s.buffer, cbEncoded);
    jfStreamFree(&s);
    return TRUE;
}

LONG jfBrushRecord(PDEV *pdev, BRUSHOBJ *pbo, DWORD *id) {
    JOURNAL_STATE *js = JournalState(pdev);
    *id = 0;
    if (pbo == nullptr)
        return 0;
    if (js == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (pbo->iSolidColor != BRUSHOBJ_NOT_SOLID) {
        *id = journal::JF_SOLID_BRUSH_BIT | (jfDeviceColour(js, pbo->iSolidColor) & 0xFFFFFF);
        return 0;
    }
    auto *rb = static_cast<RBRUSH *>(BRUSHOBJ_pvGetRbrush(pbo));
    if (rb == nullptr)
        return -1;
    // An id from an earlier document names an offset of another journal:
    // the brush is written again into this one.
    if (rb->id != 0 && rb->iJournal == js->iJournal) {
        *id = rb->id;
        return 0;
    }
    DWORD err = 0;
    if (rb->iHatch < kHatchStyles) {
        BYTE *body = Body(js, 16);
        if (body == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        body[4] = kStyleHatch;
        body[5] = 0;
        Put32(body + 6, rb->crFore);
        Put32(body + 10, rb->crBack);
        const auto hatch = static_cast<USHORT>(rb->iHatch);
        std::memcpy(body + 14, &hatch, 2);
        const DWORD recId = WriteSelfIdRecord(pdev, journal::JR_CREATEBRUSH, body, 16, &err);
        if (err != 0)
            return static_cast<LONG>(err);
        rb->id = *id = recId;
        rb->iJournal = js->iJournal;
        return 0;
    }

    const BYTE *tail = reinterpret_cast<const BYTE *>(rb + 1);
    DWORD paletteId = 0;
    if (rb->cPalette != 0) {
        JfColourTable table{};
        table.count = static_cast<USHORT>(rb->cPalette);
        table.format = static_cast<USHORT>(rb->iPaletteFormat);
        std::memcpy(table.entries, tail, rb->cbPalette);
        paletteId = jfPaletteRecord(pdev, table, &err);
        if (err != 0)
            return static_cast<LONG>(err);
    }
    BYTE *body = Body(js, 10 + rb->cbEncoded);
    if (body == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    body[4] = kStylePattern;
    body[5] = 0;
    Put32(body + 6, rb->cbEncoded);
    std::memcpy(body + 10, tail + rb->cbPalette, rb->cbEncoded);
    Put32(body + 10 + 4, paletteId);  // the pattern body's palette field
    const DWORD recId = WriteSelfIdRecord(pdev, journal::JR_CREATEBRUSH, body, 10 + rb->cbEncoded, &err);
    if (err != 0)
        return static_cast<LONG>(err);
    rb->id = *id = recId;
    rb->iJournal = js->iJournal;
    return 0;
}

namespace {

LONG IntegerPart(FLOATL v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return static_cast<LONG>(v);
}

// The device height of (0, length) under the path's transform: a
// geometric pen's width and the lengths of its style, which the player
// takes in the device units of its page; `beyond` for a height no u32
// holds.
DWORD DeviceLength(XFORMOBJ *pxo, FLOATL length, DWORD beyond) {
    XFORML m{1, 0, 0, 1, 0, 0};
    if (pxo != nullptr)
        XFORMOBJ_iGetXform(pxo, &m);
    const double h = std::fabs(static_cast<double>(m.eM22) * length);
    if (std::isnan(h))
        return 0;
    return h < 4294967295.0 ? static_cast<DWORD>(std::lround(h)) : beyond;
}

// The brush record of a pen.  A colour the device dithers is written as
// its colour, as a solid one is, not as the dither's pattern: a cosmetic
// pen is of one colour, and the player's device dithers the colour again
// as the pages printed directly do.
LONG PenBrushRecord(PDEV *pdev, BRUSHOBJ *pbo, DWORD *id) {
    if (pbo != nullptr && pbo->iSolidColor == BRUSHOBJ_NOT_SOLID) {
        const ULONG rgb = BRUSHOBJ_ulGetBrushColor(pbo);
        if (rgb != 0xFFFFFFFF) {
            *id = journal::JF_SOLID_BRUSH_BIT | (rgb & 0xFFFFFF);
            return 0;
        }
    }
    return jfBrushRecord(pdev, pbo, id);
}

}  // namespace

LONG jfLineRecord(PDEV *pdev, BRUSHOBJ *pbo, const LINEATTRS *pla, XFORMOBJ *pxo, DWORD *id) {
    JOURNAL_STATE *js = JournalState(pdev);
    *id = 0;
    if (js == nullptr || pla == nullptr)
        return ERROR_INVALID_PARAMETER;
    DWORD brushId = 0;
    if (LONG err = PenBrushRecord(pdev, pbo, &brushId))
        return err;

    const bool geometric = (pla->fl & LA_GEOMETRIC) != 0;
    DWORD flags = 0, width = 0;
    if (geometric) {
        flags = 0x10000;
        if (pla->iJoin == JOIN_BEVEL) flags |= 0x1000;
        if (pla->iJoin == JOIN_MITER) flags |= 0x2000;
        if (pla->iEndCap == ENDCAP_SQUARE) flags |= 0x100;
        if (pla->iEndCap == ENDCAP_BUTT) flags |= 0x200;
        width = DeviceLength(pxo, pla->elWidth.e, 0);
    } else {
        width = static_cast<DWORD>(pla->elWidth.l);
    }
    DWORD count = pla->pstyle != nullptr ? pla->cstyle : 0;
    if (count > (0x7FFFFFFF - 24) / 4)
        return ERROR_INVALID_PARAMETER;
    // A dash or gap too long for a u32 is as long as one can be: it still
    // covers its line.
    auto style = [&](DWORD i) {
        return geometric ? DeviceLength(pxo, pla->pstyle[i].e, 0xFFFFFFFF) : static_cast<DWORD>(pla->pstyle[i].l);
    };
    // Dashes finer than a device pixel draw as a whole line.
    if (geometric) {
        uint64_t sum = 0;
        for (DWORD i = 0; i < count; ++i)
            sum += style(i);
        if (sum == 0)
            count = 0;
    }
    BYTE *body = Body(js, 24 + count * 4);
    if (body == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    Put32(body + 4, brushId);
    Put32(body + 8, flags);
    Put32(body + 12, width);
    Put32(body + 16, static_cast<DWORD>(IntegerPart(pla->eMiterLimit)));
    Put32(body + 20, count);
    for (DWORD i = 0; i < count; ++i)
        Put32(body + 24 + i * 4, style(i));
    DWORD err = 0;
    *id = WriteSelfIdRecord(pdev, journal::JR_LINEATTRS, body, 24 + count * 4, &err);
    return static_cast<LONG>(err);
}
