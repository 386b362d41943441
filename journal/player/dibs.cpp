// Bitmaps: JR_STRETCHDIB records drawn with StretchDIBits, a monochrome
// blit or a pattern fill, turned with the page, and the colour tables
// (JR_DIBPALETTE) their bitmaps name.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "playback.h"
#include "player.h"

using namespace journal;

namespace {


// Reads a colour-table record's payload into the context's list.
int read_palette(PLAYER_CONTEXT *ctx) {
    BYTE head[JF_PALETTE_HEADER_SIZE];
    if (jfReadJournal(ctx, head, sizeof head)) return jfFail(ctx);
    // The count sits at bytes 4 and 5 of the header and has 16 bits, so the entries take at most
    // 65534 times 4, or 262136, bytes.
    USHORT count = jfGetU16(head + 4);
    if (count == 0xFFFF) count = 3;  // bit-field masks
    std::vector<BYTE> record(sizeof head + count * 4u);
    // DibPaletteRecord gets the record in one piece, so the header already read goes back in front
    // of the entries.
    std::memcpy(record.data(), head, sizeof head);
    if (count && jfReadJournal(ctx, record.data() + sizeof head, count * 4u)) return jfFail(ctx);
    if (!DibPaletteRecord(&ctx->pDraw->palettes, record.data(), record.size(), nullptr)) return jfFail(ctx);
    return ctx->iError;
}

// The palette of `id`, read again from its record when a page played
// out of the journal's order needs one not read yet.  The position is
// kept.
const JfPalette *find_palette(PLAYER_CONTEXT *ctx, ULONG id) {
    // A palette's id is also the position of its record in the journal, which is why the seek
    // below can use it directly.
    if (const JfPalette *p = jfFindPalette(&ctx->pDraw->palettes, id)) return p;
    int64_t back = jfTellFile(ctx->hJournal, ctx);
    BYTE type = 0;
    // The order matters: read_palette expects the position just after the type byte, and the type
    // is tested first so that an id pointing at some other record is not read as a palette.
    bool ok = back >= 0 && jfSeekFile(ctx->hJournal, ctx, id, FILE_BEGIN) == 0 && jfReadValue(ctx, &type) == 0 &&
              type == JR_DIBPALETTE && read_palette(ctx) == JF_ERROR_NONE;
    // The position is put back even when the read failed, because callers such as jfGetDIB go on
    // reading their own record from there. Failing to get back counts as failure of the whole
    // search.
    if (back < 0 || jfSeekFile(ctx->hJournal, ctx, back, FILE_BEGIN)) ok = false;
    return ok ? jfFindPalette(&ctx->pDraw->palettes, id) : nullptr;
}

// The DIB's header and colour table as GDI takes them.
std::vector<BYTE> bitmap_info(const JfDib &dib) {
    // There is room for a full table of 256 colours whatever the bitmap uses. The unused rest is
    // zero, so GDI finds black entries and not the end of the buffer.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = dib.info.width;
    h.biHeight = dib.info.height;
    h.biPlanes = 1;
    h.biBitCount = dib.info.bitCount;
    h.biCompression = dib.info.compression;
    // GDI needs the byte count for run-length data only; for uncompressed rows zero is allowed, as
    // the size follows from the dimensions.
    h.biSizeImage = dib.info.compression == JF_BI_RLE8 || dib.info.compression == JF_BI_RLE4
                        ? static_cast<DWORD>(dib.bits.size())
                        : 0;
    h.biXPelsPerMeter = dib.info.xPelsPerMeter;
    h.biYPelsPerMeter = dib.info.yPelsPerMeter;
    // With bit fields, three masks stand where the colour table would be, so no colours are
    // announced.
    h.biClrUsed = dib.info.compression == JF_BI_BITFIELDS ? 0 : dib.info.clrUsed;
    std::memcpy(info.data(), &h, sizeof h);
    // The limit of 256 keeps the copy within the buffer when the bitmap claims more colours.
    const size_t entries = dib.info.compression == JF_BI_BITFIELDS ? 3 : std::min<size_t>(dib.info.clrUsed, 256);
    std::memcpy(info.data() + sizeof h, dib.colours, entries * sizeof(ULONG));
    return info;
}

// Table entries hold red in the high byte, while a COLORREF holds it in the low one, so 0xFF8000
// becomes RGB(255, 128, 0). An index beyond the table gives black for 0 and white for the rest.
COLORREF table_colour(const JfDib &dib, int i) {
    ULONG c = dib.info.clrUsed > static_cast<ULONG>(i) ? dib.colours[i] : (i ? 0xFFFFFF : 0);
    return RGB(static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c));
}

// A negative height marks a bitmap stored from the top row down. Subtracting as unsigned avoids
// the overflow that negating the lowest LONG would cause.
ULONG height_of(const JfDib &dib) {
    return dib.info.height < 0 ? 0u - static_cast<ULONG>(dib.info.height) : static_cast<ULONG>(dib.info.height);
}

// A one-bit source copied 1:1: through a monochrome bitmap, its 0 bits in
// colour 0 and its 1 bits in colour 1.
BOOL mono_blit(PLAYER_CONTEXT *ctx, const JfDib &dib, LONG x, LONG y, LONG w, LONG h, LONG sx, LONG syTop, DWORD rop) {
    const auto width = dib.info.width;
    const auto height = static_cast<LONG>(height_of(dib));
    HBITMAP bm = CreateBitmap(width, height, 1, 1, nullptr);
    HDC mem = bm ? CreateCompatibleDC(ctx->hdc) : nullptr;
    BOOL ok = FALSE;
    if (mem) {
        JfDib bw = {};
        // The bits are loaded with a black and white table in place of the source's own colours,
        // so that two similar colours do not merge into one bit value.
        bw.info = dib.info;
        bw.colours[0] = 0x000000;
        bw.colours[1] = 0xFFFFFF;
        std::vector<BYTE> info = bitmap_info(bw);
        HGDIOBJ old = SelectObject(mem, bm);
        if (SetDIBits(mem, bm, 0, static_cast<UINT>(height), dib.bits.data(),
                      reinterpret_cast<const BITMAPINFO *>(info.data()), DIB_RGB_COLORS)) {
            // When a monochrome bitmap is copied to a colour DC, GDI paints 0 bits in the text
            // colour and 1 bits in the background colour, so the two table colours go there and
            // the DC's own are put back afterwards.
            COLORREF text = SetTextColor(ctx->hdc, table_colour(dib, 0));
            COLORREF back = SetBkColor(ctx->hdc, table_colour(dib, 1));
            ok = BitBlt(ctx->hdc, x, y, w, h, mem, sx, syTop, rop);
            SetTextColor(ctx->hdc, text);
            SetBkColor(ctx->hdc, back);
        }
        // The bitmap must leave the memory DC before it can be deleted.
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    if (bm) DeleteObject(bm);
    return ok;
}

// The region where a one-bit mask is set, in device units: the mask's
// rows from (mx, my) over the destination, scaled to it.
HRGN mask_region(PLAYER_CONTEXT *ctx, const JfDib &mask, LONG mx, LONG my, LONG sw, LONG sh, LONG x, LONG y, LONG w,
                 LONG h, BYTE placement, LONG extent) {
    // The result starts empty and gains one rectangle for each run of set bits in a row. The
    // caller owns the region returned, which is null if it could not be created.
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    HRGN part = CreateRectRgn(0, 0, 0, 0);
    // A mask that is not one bit deep, or a part without size, returns the region still empty;
    // clipping to that lets nothing be drawn.
    if (!rgn || !part || mask.info.bitCount != 1 || sw <= 0 || sh <= 0) {
        if (part) DeleteObject(part);
        return rgn;
    }
    const LONG mw = mask.info.width, mh = static_cast<LONG>(height_of(mask));
    // Rows are padded to four bytes: 33 pixels take (33 + 31) / 32 * 4 = 8 bytes.
    const size_t stride = (static_cast<size_t>(mw) + 31) / 32 * 4;
    for (LONG row = 0; row < sh; ++row) {
        const LONG top = my + row;
        // Mask rows outside the bitmap count as not set.
        if (top < 0 || top >= mh) continue;
        // Bottom-up bitmaps store the last row first, so in a mask of 10 rows the top row is
        // stored row 9.
        const LONG stored = mask.info.height < 0 ? top : mh - 1 - top;
        const BYTE *bits = mask.bits.data() + static_cast<size_t>(stored) * stride;
        for (LONG c = 0; c < sw;) {
            // The leftmost pixel is the highest bit of its byte: column 10 is bit 5 of byte 1.
            // Columns outside the mask count as not set.
            auto on = [&](LONG col) {
                LONG mxc = mx + col;
                return mxc >= 0 && mxc < mw && ((bits[mxc >> 3] >> (7 - (mxc & 7))) & 1);
            };
            if (!on(c)) {
                ++c;
                continue;
            }
            LONG end = c;
            while (end < sw && on(end)) ++end;
            // Each edge is scaled by itself, multiplying in 64 bits before dividing, so
            // neighbouring runs and rows share edges and leave no gaps. Three source columns over
            // a width of 100 have edges at 0, 33, 66 and 100.
            RECT r{x + static_cast<LONG>(static_cast<long long>(c) * w / sw),
                   y + static_cast<LONG>(static_cast<long long>(row) * h / sh),
                   x + static_cast<LONG>(static_cast<long long>(end) * w / sw),
                   y + static_cast<LONG>(static_cast<long long>(row + 1) * h / sh)};
            // The turn is made in logical units and must come before the conversion, since a clip
            // region is kept in device units.
            RotateRectC(placement, extent, &r);
            POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
            LPtoDP(ctx->hdc, corners, 2);
            // The mapping can reverse an axis, so the corners are put in order again. The same
            // region object is refilled for each run.
            SetRectRgn(part, std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                       std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y));
            CombineRgn(rgn, rgn, part, RGN_OR);
            c = end;
        }
    }
    DeleteObject(part);
    return rgn;
}

}  // namespace

int PaletteRecord(PLAYER_CONTEXT *ctx) { return read_palette(ctx); }

// Reads the bitmap header at the current position and then its bits, whose length comes from the
// table of sizes in the context and not from the record.
int jfGetDIB(PLAYER_CONTEXT *ctx, JfDib *dib) {
    BYTE head[JF_BITMAP_HEADER_SIZE];
    JfBitmapHeader h;
    // The bitmap number is checked before it serves as an index into the table of sizes.
    if (jfReadJournal(ctx, head, sizeof head) || !jfReadBitmapHeader(head, sizeof head, &h) ||
        h.number >= ctx->cBitmaps)
        return jfFail(ctx);
    const DWORD size = ctx->pBitmapSizes[h.number];
    // Comparing with what is left of the journal comes before the allocation, so a damaged size
    // cannot ask for more memory than the journal could fill.
    if (size > jfJournalLeft(ctx)) return jfFail(ctx);
    const JfPalette *palette = nullptr;
    // find_palette may move to another record but returns to this position, where the bits follow.
    // Palette id 0 means the bitmap names none.
    if (h.paletteId != 0 && !(palette = find_palette(ctx, h.paletteId))) return jfFail(ctx);
    // Every byte is read over before it is looked at: no need to clear it.
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[size ? size : 1]);
    if (!data) return jfFail(ctx);
    if ((size && jfReadJournal(ctx, data.get(), size)) || !jfDecodeBitmap(h, data.get(), size, palette, dib))
        return jfFail(ctx);
    return ctx->iError;
}

// The parts of the record must be read in their stored order: head, clipping list, colour
// adjustment, source, mask. Only then is the rectangle turned, the way of drawing chosen and the
// DC's state put back.
int StretchDIBRecord(PLAYER_CONTEXT *ctx) {
    STRETCHDIB_HEAD h;
    if (jfReadValue(ctx, &h) || jfReadClippingList(ctx)) return jfFail(ctx);
    HDC hdc = ctx->hdc;
    const BYTE placement = ctx->bOptions & JFOPT_PLACEMENT_MASK;
    const LONG extent = static_cast<LONG>(ctx->adwPlacement[JFPLACE_EXTENT]);

    bool brushSelected = false;
    COLORREF brushColour = 0;
    bool solidBrush = false;
    if (h.idBrush != 0) {
        if (!jfSelectBrush(ctx, h.idBrush)) {
            SelectPageClip(ctx);
            return ctx->iError;
        }
        brushSelected = true;
        // The colour is kept for the thin-line case below, which draws with a pen instead of the
        // brush.
        if (BRUSH_OBJECT *b = jfGetBrush(ctx, h.idBrush); b && b->lb.lbStyle == BS_SOLID) {
            solidBrush = true;
            brushColour = b->lb.lbColor;
        }
    }
    COLORADJUSTMENT oldAdjust{};
    bool adjusted = false;
    JfDib source, mask;
    bool ok = true;
    if (h.fFlags & SDB_COLOURADJUST) {
        COLORADJUSTMENT ca;
        ok = jfReadValue(ctx, &ca) == 0;
        // The flag is set only if the old adjustment was read and the new one accepted, so the end
        // of the method restores nothing it did not save.
        if (ok && GetColorAdjustment(hdc, &oldAdjust)) adjusted = SetColorAdjustment(hdc, &ca) != FALSE;
    }
    const bool hasSource = (h.fFlags & SDB_SOURCE) != 0, hasMask = (h.fFlags & SDB_MASK) != 0;
    // After a failed read the position can no longer be relied on, so no further part is read.
    if (ok && hasSource) ok = jfGetDIB(ctx, &source) == JF_ERROR_NONE;
    if (ok && hasMask) ok = jfGetDIB(ctx, &mask) == JF_ERROR_NONE;

    LONG x = h.dest[0], y = h.dest[1], w = h.dest[2], dh = h.dest[3];
    LONG sx = h.src[0], sy = h.src[1], sw = h.src[2], sh = h.src[3];
    const BYTE rop3 = static_cast<BYTE>(h.wRop & 0xFF);
    const DWORD rop = CompleteROP3(rop3);
    // The stretch mode sits above the five low flag bits: 32 to 159 shift down to 1 to 4, the
    // modes GDI knows. For example 96 gives 3.
    const int mode = (h.fFlags >= 32 && h.fFlags <= 159) ? (h.fFlags >> 5) : STRETCH_DELETESCANS;
    const int oldMode = SetStretchBltMode(hdc, mode);
    // Without a mask, a background operation of its own was a hatch's
    // gaps left in the transparent background mode.
    const bool gapsLeft = !(h.fFlags & SDB_MASK) && (h.wRop >> 8) != (h.wRop & 0xFF);
    const int oldBk = SetBkMode(hdc, gapsLeft ? TRANSPARENT : OPAQUE);

    // Scales are in thousandths, so 1000 is full size.
    const bool scaledDown =
        ctx->adwPlacement[JFPLACE_SCALE_X] < 1000 || ctx->adwPlacement[JFPLACE_SCALE_Y] < 1000;
    // These operations give one flat colour that depends on neither source nor destination, so a
    // pen line can stand in for the fill.
    const bool hairlineRop = (rop3 == 0xF0 && solidBrush) || rop3 == 0x00 || rop3 == 0xFF;
    if (ok && scaledDown && (w == 1 || dh == 1) && hairlineRop) {
        // A line one unit wide would vanish on a page drawn smaller.
        const COLORREF c = rop3 == 0x00 ? RGB(0, 0, 0) : rop3 == 0xFF ? RGB(255, 255, 255) : brushColour;
        LONG lx = x, ly = y, lw = w, lh = dh;
        RotateRect_XYWH(placement, extent, &lx, &ly, &lw, &lh);
        int saved = SaveDC(hdc);
        // GDI draws a solid pen at least one device pixel wide however small the scale, which a
        // filled rectangle does not promise.
        HPEN pen = CreatePen(PS_SOLID, 1, c);
        if (pen) {
            SelectObject(hdc, pen);
            MoveToEx(hdc, lx, ly, nullptr);
            LineTo(hdc, lx + lw, ly + lh);
        }
        RestoreDC(hdc, saved);
        if (pen) DeleteObject(pen);
    } else if (ok) {
        // Rows counted from the top of the source, whichever way it is stored.
        const LONG srcHeight = hasSource ? static_cast<LONG>(height_of(source)) : 0;
        // A bottom-up bitmap counts its source rows from the bottom. With a height of 100, sy 10
        // and sh 30, the part starts 60 rows from the top.
        LONG syTop = hasSource && source.info.height > 0 ? srcHeight - sy - sh : sy;
        // A source the recorder cropped to nothing lay wholly outside its
        // bitmap: it draws nothing, and the page goes on.
        bool draw = !hasSource || (source.info.width > 0 && srcHeight > 0);
        if (draw && (placement & JFOPT_TURNED)) {
            const bool by90 = (placement & JFOPT_TURNED_90) != 0;
            RotateRect_XYWH(placement, extent, &x, &y, &w, &dh);
            JfDib turned;
            if (!hasSource) {
                std::swap(sx, syTop);
                std::swap(sw, sh);
            } else if (RotateDIB(source, by90, &turned)) {
                // The source part turns with the bitmap.
                const LONG W = source.info.width;
                // nx needs the old syTop, and the next line needs the old sx and sw, so neither
                // the assignments nor the swap can change places. With a width of 200, sx 20 and
                // sw 50, a turn by 90 gives a new syTop of 130.
                const LONG nx = by90 ? syTop : srcHeight - syTop - sh;
                syTop = by90 ? W - sx - sw : sx;
                sx = nx;
                std::swap(sw, sh);
                source = std::move(turned);
            } else {
                draw = false;  // no room for the turned copy: left out
            }
        }
        if (draw) {
            // The mask gets the record's own rectangles, not the turned x, y, w and dh, because
            // mask_region turns each run itself.
            HRGN rgn = hasMask ? mask_region(ctx, mask, h.mask[0], h.mask[1], h.src[2], h.src[3], h.dest[0],
                                             h.dest[1], h.dest[2], h.dest[3], placement, extent)
                               : nullptr;
            if (rgn) ExtSelectClipRgn(hdc, rgn, RGN_AND);
            BOOL drawn;
            if (!hasSource) {
                drawn = PatBlt(hdc, x, y, w, dh, rop);
            } else if (source.info.bitCount == 1 && sw == w && sh == dh && source.info.compression == JF_BI_RGB) {
                // BitBlt counts rows from the top, so syTop goes in as it is.
                drawn = mono_blit(ctx, source, x, y, w, dh, sx, syTop, rop);
            } else {
                // Converts back to rows counted from the bottom, reversing the earlier step. The
                // height is taken afresh because a turned bitmap has replaced the source, which
                // makes srcHeight out of date.
                const LONG syDib = source.info.height > 0 ? static_cast<LONG>(height_of(source)) - syTop - sh : syTop;
                std::vector<BYTE> info = bitmap_info(source);
                drawn = StretchDIBits(hdc, x, y, w, dh, sx, syDib, sw, sh, source.bits.data(),
                                      reinterpret_cast<const BITMAPINFO *>(info.data()), DIB_RGB_COLORS,
                                      rop) != GDI_ERROR;
            }
            if (rgn) DeleteObject(rgn);
            ok = drawn != FALSE;
        }
    }
    // The mask narrowed the DC's clip, so the page's clip is selected again before the next record
    // draws.
    SelectPageClip(ctx);
    // Both setters return 0 on failure, in which case there is no old mode to put back.
    if (oldMode) SetStretchBltMode(hdc, oldMode);
    if (oldBk) SetBkMode(hdc, oldBk);
    if (adjusted) SetColorAdjustment(hdc, &oldAdjust);
    if (brushSelected) jfUnSelectBrush(ctx, h.idBrush);
    return ok ? ctx->iError : jfFail(ctx);
}
