// Device-independent bitmaps: reading a DIB (header, colour table, bits,
// RLE4 and RLE8 runs) with every size checked, and the bitmap calls that
// make, fill and read bitmaps.

#include <algorithm>
#include <climits>
#include <cstring>

#include "internal.h"

namespace plat::gdi {

namespace {

// Bounds both sides of a bitmap. At 32 bits per pixel the widest row takes 4 MiB, so a stride
// still fits the LONG that EngCreateBitmap takes, and a height within this bound can be negated
// without overflow.
constexpr LONG kMaxSide = 1 << 20;

// The most an RLE-compressed DIB may decode to, as for the journal's own
// bitmaps; and what its runs can fill: a run codes at most 255 pixels in
// two bytes, and a last row may end short of its padding.
constexpr uint64_t kMaxRleImage = uint64_t{1} << 30;
// Added to the size the runs could fill, so that small images whose short streams leave rows or
// padding unwritten still pass.
constexpr uint64_t kRleSlack = 4096;

// Yields false so that a check can set the error and leave in one statement, as in `return
// Bad();`.
bool Bad() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

// Rounds a row up to whole 32-bit words, as DIB rows require. Three pixels of 24 bits are 72 bits,
// so (72 + 31) / 32 = 3 words, or 12 bytes. The width is widened first so the product is not
// computed in LONG.
size_t Stride(LONG cx, ULONG bpp) { return ((static_cast<size_t>(cx) * bpp + 31) / 32) * 4; }

// Packs red into the low byte and blue into the third, the reverse of RGBQUAD's byte order in
// memory; red 0x11, green 0x22, blue 0x33 give 0x332211. The reserved byte is dropped.
ULONG Rgb(const RGBQUAD &q) { return q.rgbRed | (ULONG{q.rgbGreen} << 8) | (ULONG{q.rgbBlue} << 16); }

// Decodes RLE runs into bottom-up rows of `stride` bytes; runs that
// leave the image are cut, input that ends early ends the image.
void DecodeRle(const BYTE *in, size_t size, bool four, LONG cx, LONG cy, size_t stride, BYTE *out) {
    // Wide enough that no run of deltas or counts can overflow them.
    int64_t x = 0, y = 0;
    size_t i = 0;
    // Writes one pixel at the cursor and steps right. The bounds test here is what keeps every
    // write inside `out`, so the run loops need no clipping of their own.
    auto put = [&](BYTE v) {
        if (x < cx && y < cy) {
            BYTE *row = out + static_cast<size_t>(y) * stride;
            if (four) {
                BYTE &b = row[x >> 1];
                // Two pixels share a byte in a 4-bit row, the even x in the high nibble. The other
                // nibble is kept, since its pixel may already have been written.
                b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (v & 0x0F)) : static_cast<BYTE>((b & 0x0F) | (v << 4));
            } else {
                row[x] = v;
            }
        }
        // Advances even when the pixel was cut, so a run that is too long spills off the right
        // edge and never wraps onto the next row; only an end-of-line code or a delta changes y.
        ++x;
    };
    // Each code is a pair of bytes, so a lone trailing byte ends decoding. Rows only move upwards
    // in y, so once y reaches cy nothing further could be drawn.
    while (i + 1 < size && y < cy) {
        BYTE count = in[i], value = in[i + 1];
        i += 2;
        if (count) {
            // An encoded run repeats one byte. In RLE4 it holds two alternating pixels, high
            // nibble first: count 5 with value 0x12 gives 1, 2, 1, 2, 1.
            for (BYTE k = 0; k < count; ++k) put(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            // A delta carries two more bytes, the steps right and up. Pixels it jumps over are not
            // written and keep what the buffer held before.
            if (i + 1 >= size) break;
            x += in[i];
            y += in[i + 1];
            i += 2;
        } else {  // absolute run, padded to 16 bits
            // Here value is 3 to 255 and counts literal pixels, not bytes. Five RLE4 pixels occupy
            // 3 bytes, and the input then advances by 4 to stay on a 16-bit boundary.
            size_t bytes = four ? (value + 1) / 2 : value;
            // A literal run that would read past the input is dropped whole rather than drawn in
            // part.
            if (i + bytes > size) break;
            for (BYTE k = 0; k < value; ++k) put(four ? ((k & 1) ? (in[i + k / 2] & 0x0F) : (in[i + k / 2] >> 4)) : in[i + k]);
            i += (bytes + 1) & ~size_t{1};
        }
    }
}

// Whether runs of `dataBytes` bytes may make an image of `imageBytes`:
// rows the runs skip would still take memory the data never paid for.
bool RleDibFits(uint64_t imageBytes, uint64_t dataBytes, ULONG bpp) {
    if (imageBytes > kMaxRleImage) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // Data of 100 bytes holds at most 50 pairs, or 12750 pixels; at 8 bits that is 12750 bytes,
    // and with the slack an image of up to 16846 bytes is accepted. At 4 bits the pixels take half
    // as much.
    if (imageBytes > dataBytes / 2 * 255 * bpp / 8 + kRleSlack) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// Makes a bitmap object over memory that the engine uses in place, so `bits` must outlive the
// result. Both the surface creation and the lock must succeed, otherwise the result is null.
Ref<BitmapObj> WrapBits(LONG cx, LONG cy, ULONG bpp, void *bits, size_t stride, bool topDown) {
    auto bm = std::make_shared<BitmapObj>();
    bm->format = FormatOfBpp(bpp);
    bm->bpp = bpp;
    bm->hbm = EngCreateBitmap(SIZEL{cx, cy}, static_cast<LONG>(stride), bm->format, topDown ? BMF_TOPDOWN : 0, bits);
    if (!bm->hbm) return nullptr;
    bm->so = EngLockSurface(reinterpret_cast<HSURF>(bm->hbm));
    return bm->so ? bm : nullptr;
}

}  // namespace

// Checks a header and works out the bytes its table and uncompressed pixels need. It sets no error
// code, which is left to the callers, and the two sizes are meaningful only when it returns true.
// Every later size computation relies on the limits enforced here.
bool DibSizes(const BITMAPINFOHEADER &h, size_t &tableBytes, size_t &imageBytes) {
    ULONG bpp = h.biBitCount;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 1024 || h.biPlanes != 1 || !FormatOfBpp(bpp) ||
        h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 || h.biHeight < -kMaxSide || h.biHeight > kMaxSide)
        return false;
    // An indexed format cannot name more colours than its depth can address, such as 16 at 4 bits.
    // Deeper formats may carry an optional table, which still counts towards the header size.
    if (h.biClrUsed > 65536 || (bpp <= 8 && h.biClrUsed > (1u << bpp))) return false;
    // Zero means a full table for indexed depths, so an 8-bit DIB gets 256 entries and 1024 bytes;
    // for deeper formats it means no table.
    size_t entries = h.biClrUsed ? h.biClrUsed : (bpp <= 8 ? (size_t{1} << bpp) : 0);
    tableBytes = entries * sizeof(RGBQUAD);
    switch (h.biCompression) {
    case BI_RGB: break;
    case BI_RLE8:
        // Run-length data is defined only for bottom-up images, so a negative height is refused.
        // ReadDib relies on this when it wraps the decoded rows as bottom-up.
        if (bpp != 8 || h.biHeight < 0) return false;
        break;
    case BI_RLE4:
        if (bpp != 4 || h.biHeight < 0) return false;
        break;
    case BI_BITFIELDS:
        // The masks follow a plain header, or lie inside a longer one.
        if ((bpp != 16 && bpp != 32) || (h.biSize != sizeof(BITMAPINFOHEADER) && h.biSize < 52)) return false;
        // Only masks placed after the header add to the table, 12 bytes in all. In a longer header
        // they are already counted in biSize.
        if (h.biSize == sizeof(BITMAPINFOHEADER)) tableBytes += 3 * sizeof(DWORD);
        break;
    default:
        return false;
    }
    // The height limits checked above exclude the one LONG value whose negation overflows.
    LONG cy = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    imageBytes = Stride(h.biWidth, bpp) * static_cast<size_t>(cy);
    return true;
}

// Turns a packed DIB into a `Dib`: header copy, dimensions, masks or colours, and, when bits are
// given, a bitmap over the pixels. Uncompressed pixels are used where they lie and RLE is decoded
// into `out.own`, so both the caller's buffer and `out` must live as long as the bitmap is in use.
bool ReadDib(const BITMAPINFO *info, size_t infoSize, const void *bits, size_t bitsSize, UINT usage, Dib &out) {
    out = Dib{};
    if (!info || infoSize < sizeof(BITMAPINFOHEADER) || usage > DIB_PAL_COLORS) return Bad();
    // Works from a copy of the 40 common bytes, so the fields that were checked are the ones used
    // afterwards.
    std::memcpy(&out.h, &info->bmiHeader, sizeof out.h);
    const BITMAPINFOHEADER &h = out.h;
    size_t table = 0, image = 0;
    // The order matters: biSize is compared with infoSize before the subtraction, which would
    // otherwise wrap to a huge unsigned value and let an oversized table through.
    if (!DibSizes(h, table, image) || h.biSize > infoSize || table > infoSize - h.biSize) return Bad();
    out.cx = h.biWidth;
    out.cy = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    out.topDown = h.biHeight < 0;
    out.bpp = h.biBitCount;
    const BYTE *t = reinterpret_cast<const BYTE *>(info) + h.biSize;
    if (h.biCompression == BI_BITFIELDS) {
        // In a header of 52 bytes or more the masks occupy bytes 40 to 51; with the plain 40-byte
        // header they start right after it, at `t`.
        const BYTE *m = h.biSize == sizeof(BITMAPINFOHEADER) ? t : reinterpret_cast<const BYTE *>(info) + 40;
        for (int k = 0; k < 3; ++k) std::memcpy(&out.masks[k], m + 4 * k, 4);
        // Each channel needs at least one bit, so a zero red, green or blue mask rejects the DIB.
        if (!out.masks[0] || !out.masks[1] || !out.masks[2]) return Bad();
        out.bitfields = true;
    } else if (out.bpp <= 8) {
        size_t entries = h.biClrUsed ? h.biClrUsed : (size_t{1} << out.bpp);
        for (size_t k = 0; k < entries; ++k) {
            if (usage == DIB_PAL_COLORS) {
                // Indices into a palette: without logical palettes, the
                // default grey ramp.
                WORD idx;
                std::memcpy(&idx, t + 2 * k, 2);
                ULONG g = (idx & 0xFF);
                out.colors.push_back(g | (g << 8) | (g << 16));
            } else {
                RGBQUAD q;
                std::memcpy(&q, t + 4 * k, 4);
                out.colors.push_back(Rgb(q));
            }
        }
    }
    // Without pixels this is a successful query of the description, with `out.bitmap` left null.
    // CreateDIBSection uses it this way.
    if (!bits) return true;
    size_t stride = Stride(out.cx, out.bpp);
    if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
        // The decoded size says nothing about how long the runs are, so RLE needs an explicit
        // biSizeImage, which must lie within the bytes supplied.
        if (h.biSizeImage == 0 || h.biSizeImage > bitsSize) return Bad();
        if (!RleDibFits(image, h.biSizeImage, out.bpp)) return false;
        try {
            // Zero-filling gives pixels that the runs skip or never reach the colour index 0. The
            // size was bounded just before, so a short stream cannot ask for an arbitrarily large
            // buffer.
            out.own.assign(image, 0);
        } catch (const std::bad_alloc &) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        DecodeRle(static_cast<const BYTE *>(bits), h.biSizeImage, h.biCompression == BI_RLE4, out.cx, out.cy, stride,
                  out.own.data());
        out.bitmap = WrapBits(out.cx, out.cy, out.bpp, out.own.data(), stride, false);
    } else {
        // The caller's pixels end where it says they do.
        if (image > bitsSize || (h.biSizeImage && image > h.biSizeImage)) return Bad();
        // The const is cast away because the engine takes a writable pointer; CopyDibInto uses
        // this surface only as a source.
        out.bitmap = WrapBits(out.cx, out.cy, out.bpp, const_cast<void *>(bits), stride, out.topDown);
    }
    if (!out.bitmap) return false;
    // The bitmap carries its own copy of the colours and masks, which tell how its pixel values
    // are to be read.
    out.bitmap->hasTable = !out.colors.empty();
    out.bitmap->colors = out.colors;
    out.bitmap->bitfields = out.bitfields;
    std::memcpy(out.bitmap->masks, out.masks, sizeof out.masks);
    return true;
}

// The size a DIB's header and table take, read from the header alone;
// false for a header that contradicts itself.
bool DibInfoSize(const BITMAPINFO *info, size_t &infoSize, size_t &bitsSize) {
    if (!info) return Bad();
    size_t table = 0, image = 0;
    if (!DibSizes(info->bmiHeader, table, image)) return Bad();
    infoSize = info->bmiHeader.biSize + table;
    bool rle = info->bmiHeader.biCompression == BI_RLE8 || info->bmiHeader.biCompression == BI_RLE4;
    // RLE data is as long as the header claims, since it cannot be computed from the dimensions;
    // other formats use the computed image size.
    bitsSize = rle ? info->bmiHeader.biSizeImage : image;
    return true;
}

// Copies the DIB's rows [0, dib.cy) onto rows of a bitmap starting at
// `top`, its colours translated to the bitmap's.
bool CopyDibInto(const Dib &dib, BitmapObj &bm, LONG top) {
    // Masks take precedence over a table. With neither, the source palette stays null and the
    // translation gets only the surface format.
    std::unique_ptr<EnginePalette> src;
    if (dib.bitfields)
        src = std::make_unique<EnginePalette>(dib.masks);
    else if (!dib.colors.empty())
        src = std::make_unique<EnginePalette>(dib.colors);
    std::unique_ptr<EnginePalette> dst = PaletteOf(bm, 0, 0xFFFFFF);
    // A palette is passed for the destination only when the bitmap has colours or masks of its
    // own.
    if (!bm.hasTable && !bm.bitfields) dst.reset();
    XLATEOBJ *x = CreateXlate(dib.bitmap->format, src ? src->get() : nullptr, bm.so, dst ? dst->get() : nullptr);
    // The width is the narrower of the two, so a wide DIB loses its right-hand columns and a
    // narrow one leaves the rest of the bitmap untouched.
    RECTL r{0, top, std::min(dib.cx, bm.cx()), top + dib.cy};
    POINTL at{0, 0};
    BOOL ok = x && EngCopyBits(bm.so, dib.bitmap->so, nullptr, x, &r, &at);
    DeleteXlate(x);
    return ok;
}

}  // namespace plat::gdi

using namespace plat::gdi;
using namespace plat;

namespace {

HBITMAP Out(Ref<BitmapObj> bm) { return bm ? static_cast<HBITMAP>(Register(std::move(bm))) : nullptr; }

// The bit depth of bitmaps compatible with a DC.
ULONG CompatibleBpp(DcObj &dc) {
    // A memory DC follows its selected bitmap, or is monochrome without one. Other DCs follow
    // their surface, and if that yields no depth, the device's: 1 bit for a monochrome device,
    // otherwise 24.
    if (dc.type == DcObj::Memory) return dc.bitmap ? dc.bitmap->bpp : 1;
    ULONG bpp = BppOfFormat(dc.Surface() ? dc.Surface()->iBitmapFormat : 0);
    if (!bpp) bpp = dc.fe->gdiInfo().cBitsPixel <= 1 ? 1 : 24;
    return bpp;
}

}  // namespace

extern "C" {

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void *bits) {
    if (planes != 1 || !FormatOfBpp(bitCount) || width < 0 || height < 0 || width > kMaxSide ||
        height > kMaxSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty size gives the shared stock bitmap rather than a failure. SetDIBits refuses to
    // write to bitmaps marked as stock.
    if (width == 0 || height == 0) return static_cast<HBITMAP>(StockBitmap());
    auto bm = NewBitmap(width, height, bitCount);
    if (!bm) return nullptr;
    if (bits) {
        // Rows of the caller's bits are padded to 2 bytes.
        size_t row = ((static_cast<size_t>(width) * bitCount + 15) / 16) * 2;
        // Only the meaningful bytes are copied, not the padding. Three 24-bit pixels use 9 bytes,
        // while the caller's rows are 10 apart. The destination steps by lDelta, which is signed,
        // so rows stored in either direction work.
        size_t used = (static_cast<size_t>(width) * bitCount + 7) / 8;
        for (LONG y = 0; y < height; ++y)
            std::memcpy(static_cast<BYTE *>(bm->so->pvScan0) + static_cast<ptrdiff_t>(y) * bm->so->lDelta,
                        static_cast<const BYTE *>(bits) + row * static_cast<size_t>(y), used);
    }
    return Out(bm);
}

HBITMAP CreateBitmapIndirect(const BITMAP *bm) {
    if (!bm) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return nullptr;
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (width == 0 || height == 0) return static_cast<HBITMAP>(StockBitmap());
    auto bm = NewBitmap(width, height, CompatibleBpp(*dc));
    if (!bm) return nullptr;
    // Matching the depth is not enough for a memory DC: the new bitmap also takes the selected
    // bitmap's table and masks, so equal pixel values mean equal colours in both.
    if (dc->type == DcObj::Memory && dc->bitmap) {
        bm->hasTable = dc->bitmap->hasTable;
        bm->colors = dc->bitmap->colors;
        bm->bitfields = dc->bitmap->bitfields;
        std::memcpy(bm->masks, dc->bitmap->masks, sizeof bm->masks);
    }
    return Out(bm);
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *header, DWORD init, const void *bits,
                       const BITMAPINFO *info, UINT usage) {
    Ref<DcObj> dc;
    if (hdc && !(dc = NeedDc(hdc))) return nullptr;
    if (!header) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without CBM_INIT only the dimensions of `header` count. The bitmap matches the DC, or is
    // monochrome when there is none.
    if (!(init & CBM_INIT)) {
        LONG cx = header->biWidth, cy = header->biHeight < 0 ? -header->biHeight : header->biHeight;
        if (header->biHeight == INT32_MIN) cy = 0;
        return dc ? CreateCompatibleBitmap(hdc, cx, cy) : CreateBitmap(cx, cy, 1, 1, nullptr);
    }
    size_t infoSize = 0, bitsSize = 0;
    Dib dib;
    if (!DibInfoSize(info, infoSize, bitsSize) || !ReadDib(info, infoSize, bits, bitsSize, usage, dib)) return nullptr;
    // The bitmap keeps the DIB's depth and colours, so nothing is lost
    // before it reaches the device.
    auto bm = NewBitmap(dib.cx, dib.cy, dib.bpp);
    if (!bm) return nullptr;
    bm->hasTable = !dib.colors.empty();
    bm->colors = dib.colors;
    bm->bitfields = dib.bitfields;
    std::memcpy(bm->masks, dib.masks, sizeof bm->masks);
    if (!CopyDibInto(dib, *bm, 0)) return nullptr;
    return Out(bm);
}

// Creates a bitmap whose pixel memory the caller can address directly. File-mapping sections are
// refused, and so are RLE formats, whose pixels have no fixed place in memory. The DC is only
// checked for validity.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *info, UINT usage, void **bits, HANDLE hSection, DWORD) {
    if (hdc && !NeedDc(hdc)) return nullptr;
    size_t infoSize = 0, bitsSize = 0;
    Dib dib;
    if (hSection || !DibInfoSize(info, infoSize, bitsSize) || !ReadDib(info, infoSize, nullptr, 0, usage, dib) ||
        info->bmiHeader.biCompression == BI_RLE4 || info->bmiHeader.biCompression == BI_RLE8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The row direction follows the sign of the DIB's height, so the caller finds the rows in the
    // order its header describes.
    auto bm = NewBitmap(dib.cx, dib.cy, dib.bpp, !dib.topDown);
    if (!bm) return nullptr;
    bm->hasTable = !dib.colors.empty();
    bm->colors = dib.colors;
    bm->bitfields = dib.bitfields;
    std::memcpy(bm->masks, dib.masks, sizeof bm->masks);
    bm->dibSection = true;
    bm->dib = info->bmiHeader;
    // pvBits is the start of the pixel memory, whereas pvScan0 is the top row, which in a
    // bottom-up bitmap lies at the far end.
    if (bits) *bits = bm->so->pvBits;
    return Out(bm);
}

// Writes a band of DIB scan lines into an existing bitmap by presenting the band as a smaller DIB,
// which ReadDib checks and CopyDibInto draws. Returns the number of lines, or 0 on failure.
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void *bits, const BITMAPINFO *info, UINT usage) {
    if (hdc && !NeedDc(hdc)) return 0;
    Ref<BitmapObj> bm = Need<BitmapObj>(bitmap);
    if (!bm || bm->stock) return 0;
    size_t infoSize = 0, bitsSize = 0;
    if (!DibInfoSize(info, infoSize, bitsSize) || !bits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const BITMAPINFOHEADER &h = info->bmiHeader;
    LONG cy = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    bool rle = h.biCompression == BI_RLE4 || h.biCompression == BI_RLE8;
    if (rle) {
        // Runs cannot be entered in the middle, so a compressed DIB is always taken whole,
        // whatever range was asked for.
        start = 0;
        lines = static_cast<UINT>(cy);
    }
    if (start >= static_cast<UINT>(cy) || lines == 0) return 0;
    // Clamped by subtraction after start is known to be below cy, so start + lines cannot exceed
    // the height or overflow.
    lines = std::min<UINT>(lines, static_cast<UINT>(cy) - start);
    // The lines given, as a DIB of their own.
    std::vector<BYTE> head(infoSize);
    std::memcpy(head.data(), info, infoSize);
    auto *part = reinterpret_cast<BITMAPINFOHEADER *>(head.data());
    // Only the height changes, keeping its sign so the row order is preserved. The caller's `bits`
    // begin at line `start`, not at the first line of the full image.
    if (!rle) part->biHeight = h.biHeight < 0 ? -static_cast<LONG>(lines) : static_cast<LONG>(lines);
    size_t partBits = rle ? bitsSize : ((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4 * lines;
    Dib dib;
    if (!ReadDib(reinterpret_cast<const BITMAPINFO *>(head.data()), infoSize, bits, partBits, usage, dib)) return 0;
    // Scan line `start` counts from the bottom of a bottom-up DIB.
    LONG top = h.biHeight < 0 ? static_cast<LONG>(start) : cy - static_cast<LONG>(start + lines);
    // The bitmap's rows are numbered from its top, like the DIB's with its height.
    top -= cy - bm->cy();
    // For a 10-row bottom-up DIB and a 10-row bitmap, start 0 with 4 lines gives top 6, the last
    // four rows. A 4-row DIB sent whole to the same bitmap also gets 6, because the height
    // difference aligns the bottom edges.
    if (!CopyDibInto(dib, *bm, top)) return 0;
    return static_cast<int>(lines);
}

// Reads a bitmap as a DIB in one of three ways: a zero bit count fills in the header, null `bits`
// completes the header and colour table, and otherwise the requested lines are converted into the
// caller's buffer.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void *bits, LPBITMAPINFO info, UINT usage) {
    if (hdc && !NeedDc(hdc)) return 0;
    Ref<BitmapObj> bm = Need<BitmapObj>(bitmap);
    if (!bm || !info || usage != DIB_RGB_COLORS) {
        if (bm) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER &h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Only the header asked for: the bitmap's own description.
    if (h.biBitCount == 0) {
        h.biWidth = bm->cx();
        h.biHeight = bm->cy();
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(bm->bpp);
        h.biCompression = bm->bitfields ? BI_BITFIELDS : BI_RGB;
        h.biSizeImage = static_cast<DWORD>(((static_cast<size_t>(bm->cx()) * bm->bpp + 31) / 32) * 4 * bm->cy());
        h.biClrUsed = 0;
        return bm->cy();
    }
    // The caller chooses the depth and the row order, but the width must equal the bitmap's and
    // the output is uncompressed.
    if (h.biCompression != BI_RGB || !FormatOfBpp(h.biBitCount) || h.biWidth != bm->cx() || h.biHeight == 0 ||
        h.biHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LONG cy = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // The colour table of the DIB: the bitmap's when the depth agrees,
    // else the format's own.
    std::vector<ULONG> colors;
    if (h.biBitCount <= 8) {
        if (bm->hasTable && bm->bpp == h.biBitCount) {
            colors = bm->colors;
        } else if (h.biBitCount == 1) {
            colors = {0, 0xFFFFFF};
        } else {
            for (ULONG k = 0, n = 1u << h.biBitCount; k < n; ++k) {
                // Spreads the ramp evenly from black to white. At 4 bits n - 1 is 15, so each step
                // adds 17 and entry 15 reaches 255.
                ULONG g = k * 255 / (n - 1);
                colors.push_back(g | (g << 8) | (g << 16));
            }
        }
        // Pads a shorter table with black to the full count for the depth, which is what the zero
        // biClrUsed set below tells the caller to expect.
        colors.resize(size_t{1} << h.biBitCount, 0);
        for (size_t k = 0; k < colors.size(); ++k) {
            // RGBQUAD starts with blue, which sits in the third byte of a stored colour, hence the
            // shifts of 16, 8 and 0. The caller must leave room after the header for the full
            // table, 1024 bytes at 8 bits.
            RGBQUAD q{static_cast<BYTE>(colors[k] >> 16), static_cast<BYTE>(colors[k] >> 8),
                      static_cast<BYTE>(colors[k]), 0};
            std::memcpy(reinterpret_cast<BYTE *>(info) + h.biSize + 4 * k, &q, 4);
        }
        h.biClrUsed = 0;
    }
    h.biSizeImage = static_cast<DWORD>(((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4 * cy);
    if (!bits) return cy;
    if (start >= static_cast<UINT>(cy)) return 0;
    lines = std::min<UINT>(lines, static_cast<UINT>(cy) - start);
    size_t stride = ((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    bool topDown = h.biHeight < 0;
    auto out = std::make_shared<BitmapObj>();
    out->format = FormatOfBpp(h.biBitCount);
    out->bpp = h.biBitCount;
    // Lays a surface directly over the caller's buffer, only `lines` rows high, so the engine
    // writes the converted pixels there without an intermediate copy.
    out->hbm = EngCreateBitmap(SIZEL{h.biWidth, static_cast<LONG>(lines)}, static_cast<LONG>(stride), out->format,
                               topDown ? BMF_TOPDOWN : 0, bits);
    out->so = out->hbm ? EngLockSurface(reinterpret_cast<HSURF>(out->hbm)) : nullptr;
    if (!out->so) return 0;
    std::unique_ptr<EnginePalette> src = PaletteOf(*bm, 0, 0xFFFFFF);
    if (!bm->hasTable && !bm->bitfields) src.reset();
    // Depths above 8 bits have no colour list, so the destination palette is null for them.
    std::unique_ptr<EnginePalette> dst = colors.empty() ? nullptr : std::make_unique<EnginePalette>(colors);
    XLATEOBJ *x = CreateXlate(bm->format, src ? src->get() : nullptr, out->so, dst ? dst->get() : nullptr);
    // Scan line `start` counts from the bottom of a bottom-up DIB.
    LONG top = topDown ? static_cast<LONG>(start) : cy - static_cast<LONG>(start + lines);
    top -= cy - bm->cy();
    RECTL r{0, 0, h.biWidth, static_cast<LONG>(lines)};
    POINTL at{0, top};
    BOOL ok = x && EngCopyBits(out->so, bm->so, nullptr, x, &r, &at);
    DeleteXlate(x);
    return ok ? static_cast<int>(lines) : 0;
}

// Copies rows from the top down, each padded to 2 bytes, the same layout CreateBitmap accepts.
// With null `bits` it returns the size needed, capped to what a LONG can hold.
LONG GetBitmapBits(HBITMAP bitmap, LONG size, void *bits) {
    Ref<BitmapObj> bm = Need<BitmapObj>(bitmap);
    if (!bm || size < 0) return 0;
    size_t row = ((static_cast<size_t>(bm->cx()) * bm->bpp + 15) / 16) * 2;
    size_t total = row * static_cast<size_t>(bm->cy());
    if (!bits) return static_cast<LONG>(std::min<size_t>(total, INT32_MAX));
    size_t copied = 0;
    size_t used = (static_cast<size_t>(bm->cx()) * bm->bpp + 7) / 8;
    // Only whole rows are copied: a 10-byte buffer with 4-byte rows receives two rows, and the
    // result is 8.
    for (LONG y = 0; y < bm->cy() && copied + row <= static_cast<size_t>(size); ++y) {
        std::memcpy(static_cast<BYTE *>(bits) + copied,
                    static_cast<const BYTE *>(bm->so->pvScan0) + static_cast<ptrdiff_t>(y) * bm->so->lDelta, used);
        // Clears the padding, so no leftover bytes of the caller's buffer appear between rows.
        std::memset(static_cast<BYTE *>(bits) + copied + used, 0, row - used);
        copied += row;
    }
    return static_cast<LONG>(copied);
}

}  // extern "C"
