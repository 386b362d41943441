// Raster operations: pattern blits, blits and stretches from memory DCs
// and DIBs, rectangles and regions filled with brushes, and pixels of
// memory DCs.

#include <algorithm>
#include <cstring>

#include "internal.h"

using namespace plat::gdi;
using namespace plat;

namespace {

ULONG Rop3Of(DWORD rop) { return (rop >> 16) & 0xFF; }
bool UsesPattern(ULONG rop3) { return ((rop3 >> 4) ^ rop3) & 0x0F; }
bool UsesSource(ULONG rop3) { return ((rop3 >> 2) ^ rop3) & 0x33; }
ROP4 Rop4Of(ULONG rop3) { return rop3 | (rop3 << 8); }

// A logical rectangle as device pixels.  `mirrored` tells whether the
// mapping turned it around on either axis.
RECTL DeviceRect(const DcObj &dc, int x, int y, int64_t w, int64_t h) {
    Affine m = dc.ToDevice();
    double x0, y0, x1, y1;
    m.Apply(x, y, x0, y0);
    m.Apply(static_cast<double>(x) + static_cast<double>(w), static_cast<double>(y) + static_cast<double>(h), x1, y1);
    return RECTL{RoundHeld(x0), RoundHeld(y0), RoundHeld(x1), RoundHeld(y1)};
}

RECTL Ordered(const RECTL &r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

bool EmptyRect(const RECTL &r) { return r.left >= r.right || r.top >= r.bottom; }

RECTL Meet(const RECTL &a, const RECTL &b) {
    return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
}

// A pattern-only (or destination-only) raster operation on a device
// rectangle, with a brush when the operation takes one (`logical` the
// brush it was realised from).  In the transparent background mode a
// hatch's gaps keep what lies below, as in every other fill: the
// background half of the operation leaves the destination, and the
// engine takes the hatch's lines as the mask.
BOOL PatternBlt(DcObj &dc, RECTL r, ULONG rop3, BRUSHOBJ *brush, const BrushObj *logical) {
    r = Ordered(r);
    if (EmptyRect(r)) return TRUE;
    POINTL org = BrushOrigin(dc);
    ROP4 rop4 = Rop4Of(rop3);
    if (logical && logical->style == BS_HATCHED && dc.s.bkMode == TRANSPARENT && UsesPattern(rop3))
        rop4 = rop3 | (0xAA << 8);
    return DrawBitBlt(dc, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, &org, rop4);
}

BOOL PatBltDevice(DcObj &dc, const RECTL &r, ULONG rop3) {
    BRUSHOBJ *brush = nullptr;
    if (UsesPattern(rop3)) {
        brush = FillBrush(dc);
        // A hollow brush paints nothing.
        if (!brush) return dc.s.brush && dc.s.brush->null() ? TRUE : FALSE;
    }
    return PatternBlt(dc, r, rop3, brush, dc.s.brush.get());
}

// A source of a blit: its pixels and the palette that says what they
// mean on the target DC.
struct Source {
    SURFOBJ *so = nullptr;
    ULONG format = 0;
    std::unique_ptr<EnginePalette> pal;
};

// The most bytes a stretch with a raster operation holds at once.
constexpr size_t kBandBytes = size_t{1} << 22;

// The device pixels a call can change: the DC's page or bitmap, within
// its clip.
RECTL Showing(DcObj &dc) {
    const SIZEL size = dc.DeviceSize();
    const RECTL page{0, 0, size.cx, size.cy};
    const CLIPOBJ *c = dc.Clip();
    return c && c->iDComplexity != DC_TRIVIAL ? Meet(page, c->rclBounds) : page;
}

// Draws a device source rectangle onto a device target rectangle with a
// raster operation: a copy when the sizes agree, a stretch when the
// operation is a plain copy, and otherwise a stretch into a bitmap that is
// then blitted.  A copy and that bitmap cover only the part of the target
// that can show: a picture zoomed far past the page costs what the page
// holds of it, not the whole zoom.
BOOL SourceBlt(DcObj &dc, Source &src, RECTL trg, RECTL srcRect, ULONG rop3) {
    const LONG tw = trg.right - trg.left, th = trg.bottom - trg.top;
    const LONG sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
    const bool copy = tw == sw && th == sh && tw > 0 && th > 0;
    if (copy) {
        // Only what the source holds is put: past its edges (the lines
        // SetDIBitsToDevice was not given) the target stays as it was,
        // whichever device draws it.
        const RECTL held{std::max<LONG>(srcRect.left, 0), std::max<LONG>(srcRect.top, 0),
                         std::min(srcRect.right, src.so->sizlBitmap.cx), std::min(srcRect.bottom, src.so->sizlBitmap.cy)};
        if (EmptyRect(held)) return TRUE;
        trg = RECTL{trg.left + (held.left - srcRect.left), trg.top + (held.top - srcRect.top),
                    trg.right - (srcRect.right - held.right), trg.bottom - (srcRect.bottom - held.bottom)};
        srcRect = held;
        // Nor past what can show: the source is cut alike, pixel for pixel.
        const RECTL cut = Meet(trg, Showing(dc));
        if (EmptyRect(cut)) return TRUE;
        srcRect = RECTL{srcRect.left + (cut.left - trg.left), srcRect.top + (cut.top - trg.top),
                        srcRect.right - (trg.right - cut.right), srcRect.bottom - (trg.bottom - cut.bottom)};
        trg = cut;
    }
    XLATEOBJ *x = MakeXlate(dc, src.format, src.pal ? src.pal->get() : nullptr);
    if (!x) return FALSE;
    BRUSHOBJ *brush = UsesPattern(rop3) ? FillBrush(dc) : nullptr;
    POINTL org = BrushOrigin(dc);
    BOOL ok;
    if (copy) {
        POINTL at{srcRect.left, srcRect.top};
        ok = DrawBitBlt(dc, src.so, nullptr, x, &trg, &at, nullptr, brush, &org, Rop4Of(rop3));
    } else if (rop3 == 0xCC) {
        ok = DrawStretchBlt(dc, src.so, x, &trg, &srcRect, static_cast<ULONG>(dc.s.stretchMode));
    } else {
        // Worked in a bitmap of the part of the target that can show, a
        // band of its rows at a time, each put with the operation in turn.
        // The stretch keeps the whole target's geometry, moved onto the
        // band, so each pixel samples the source as it would have in a
        // bitmap of the whole target.  Mirroring goes into the stretch;
        // the blit is then 1:1.
        const RECTL part = Meet(Ordered(trg), Showing(dc));
        if (EmptyRect(part)) {
            DeleteXlate(x);
            return TRUE;
        }
        // Pixels of 32 bits without masks lose nothing in 24: the bitmap a
        // journal carries of them is coded, not stored as it lies.
        const bool packed = src.format == BMF_32BPP && !src.pal;
        const ULONG bpp = packed ? 24 : BppOfFormat(src.format);
        if (packed) {
            DeleteXlate(x);
            x = MakeXlate(dc, BMF_24BPP, nullptr);
            if (!x) return FALSE;
        }
        const LONG cx = part.right - part.left, cy = part.bottom - part.top;
        const size_t stride = (static_cast<size_t>(cx) * bpp + 31) / 32 * 4;
        const LONG bandRows = static_cast<LONG>(std::clamp<size_t>(kBandBytes / stride, 1, static_cast<size_t>(cy)));
        Ref<BitmapObj> tmp = NewBitmap(cx, bandRows, bpp);
        ok = tmp != nullptr;
        for (LONG top = part.top; ok && top < part.bottom; top += bandRows) {
            // Each band starts as the first did, its pixels 0.
            if (top != part.top) std::memset(tmp->so->pvBits, 0, tmp->so->cjBits);
            RECTL into{trg.left - part.left, trg.top - top, trg.right - part.left, trg.bottom - top};
            ok = EngStretchBlt(tmp->so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &into, &srcRect,
                               nullptr, COLORONCOLOR);
            POINTL at{0, 0};
            RECTL onto{part.left, top, part.right, std::min(top + bandRows, part.bottom)};
            if (ok) ok = DrawBitBlt(dc, tmp->so, nullptr, x, &onto, &at, nullptr, brush, &org, Rop4Of(rop3));
        }
    }
    DeleteXlate(x);
    return ok;
}

// The memory DC a blit reads from.
bool SourceOf(DcObj &dc, HDC hdcSrc, Ref<DcObj> &srcDc, Source &src) {
    srcDc = NeedDc(hdcSrc);
    if (!srcDc) return false;
    if (srcDc->type != DcObj::Memory || !srcDc->bitmap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    src.so = srcDc->bitmap->so;
    src.format = srcDc->bitmap->format;
    // A 1-bit bitmap without colours takes the target's text and
    // background colours.
    src.pal = PaletteOf(*srcDc->bitmap, dc.s.text, dc.s.bk);
    return true;
}

// Runs a call with a clip of its own intersected with the DC's.
template <class F>
BOOL WithClip(DcObj &dc, const Region &extra, F f) {
    Region clip = dc.s.clip ? Region::Combine(*dc.s.clip, extra, RGN_AND) : extra;
    CLIPOBJ *c = CreateClip(clip.rects.data(), static_cast<ULONG>(clip.rects.size()));
    if (!c) return FALSE;
    dc.overrideClip = c;
    BOOL ok = f();
    dc.overrideClip = nullptr;
    EngDeleteClip(c);
    return ok;
}

// A pixel value of a bitmap as a colour, and a colour as the nearest
// value.
ULONG ReadPixel(const SURFOBJ *so, LONG x, LONG y, ULONG bpp) {
    const BYTE *row = static_cast<const BYTE *>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    case 8: return row[x];
    case 16: return row[2 * x] | (ULONG{row[2 * x + 1]} << 8);
    case 24: return row[3 * x] | (ULONG{row[3 * x + 1]} << 8) | (ULONG{row[3 * x + 2]} << 16);
    default: {
        ULONG v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    }
}

// Paints device rectangles of a logical rectangle with a brush of the
// caller's: the rectangle itself, or its frame one pixel wide.
int PaintRect(HDC hdc, const RECT *rect, HBRUSH brush, bool frame) {
    Ref<DcObj> dc = NeedDc(hdc);
    Ref<BrushObj> b = Need<BrushObj>(brush);
    if (!dc || !b) return 0;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RECTL r = Ordered(DeviceRect(*dc, rect->left, rect->top, int64_t{rect->right} - rect->left,
                                 int64_t{rect->bottom} - rect->top));
    if (EmptyRect(r) || b->null()) return 1;
    BRUSHOBJ *bo = RealiseBrush(*dc, *b);
    if (!bo) return 0;
    std::vector<RECTL> parts = {r};
    if (frame)
        parts = {RECTL{r.left, r.top, r.right, r.top + 1}, RECTL{r.left, r.bottom - 1, r.right, r.bottom},
                 RECTL{r.left, r.top, r.left + 1, r.bottom}, RECTL{r.right - 1, r.top, r.right, r.bottom}};
    BOOL ok = TRUE;
    for (const RECTL &part : parts) ok = PatternBlt(*dc, part, 0xF0, bo, b.get()) && ok;
    DeleteBrush(bo);
    return ok;
}

}  // namespace

extern "C" {

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    ULONG rop3 = Rop3Of(rop);
    if (UsesSource(rop3)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return PatBltDevice(*dc, DeviceRect(*dc, x, y, w, h), rop3);
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    ULONG rop3 = Rop3Of(rop);
    if (!UsesSource(rop3)) return PatBlt(hdc, x, y, cx, cy, rop);
    return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

BOOL StretchBlt(HDC hdc, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    ULONG rop3 = Rop3Of(rop);
    if (!UsesSource(rop3)) return PatBltDevice(*dc, DeviceRect(*dc, xDest, yDest, wDest, hDest), rop3);
    Ref<DcObj> srcDc;
    Source src;
    if (!SourceOf(*dc, hdcSrc, srcDc, src)) return FALSE;
    RECTL trg = DeviceRect(*dc, xDest, yDest, wDest, hDest);
    RECTL from = DeviceRect(*srcDc, xSrc, ySrc, wSrc, hSrc);
    // The engine mirrors by the target rectangle; a mirrored source turns
    // the target around instead.
    if (from.left > from.right) std::swap(from.left, from.right), std::swap(trg.left, trg.right);
    if (from.top > from.bottom) std::swap(from.top, from.bottom), std::swap(trg.top, trg.bottom);
    if (trg.left == trg.right || trg.top == trg.bottom || EmptyRect(from)) return TRUE;
    return SourceBlt(*dc, src, trg, from, rop3);
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
                  int SrcHeight, const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return GDI_ERROR;
    ULONG rop3 = Rop3Of(rop);
    if (!UsesSource(rop3))
        return PatBltDevice(*dc, DeviceRect(*dc, xDest, yDest, DestWidth, DestHeight), rop3) ? std::abs(SrcHeight)
                                                                                             : GDI_ERROR;
    size_t infoSize = 0, bitsSize = 0;
    Dib dib;
    if (!bits || !DibInfoSize(info, infoSize, bitsSize) || !ReadDib(info, infoSize, bits, bitsSize, usage, dib))
        return GDI_ERROR;
    // The source rectangle counts from the lower left corner of a
    // bottom-up DIB.
    int64_t top = dib.topDown ? ySrc : int64_t{dib.cy} - ySrc - SrcHeight;
    RECTL from{xSrc, static_cast<LONG>(std::clamp<int64_t>(top, INT32_MIN / 2, INT32_MAX / 2)), 0, 0};
    from.right = static_cast<LONG>(std::clamp<int64_t>(int64_t{from.left} + SrcWidth, INT32_MIN / 2, INT32_MAX / 2));
    from.bottom = static_cast<LONG>(std::clamp<int64_t>(int64_t{from.top} + SrcHeight, INT32_MIN / 2, INT32_MAX / 2));
    RECTL trg = DeviceRect(*dc, xDest, yDest, DestWidth, DestHeight);
    if (from.left > from.right) std::swap(from.left, from.right), std::swap(trg.left, trg.right);
    if (from.top > from.bottom) std::swap(from.top, from.bottom), std::swap(trg.top, trg.bottom);
    if (trg.left == trg.right || trg.top == trg.bottom || EmptyRect(from)) return 0;
    Source src;
    src.so = dib.bitmap->so;
    src.format = dib.bitmap->format;
    if (dib.bitfields)
        src.pal = std::make_unique<EnginePalette>(dib.masks);
    else if (!dib.colors.empty())
        src.pal = std::make_unique<EnginePalette>(dib.colors);
    if (!SourceBlt(*dc, src, trg, from, rop3)) return GDI_ERROR;
    return std::abs(SrcHeight);
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan,
                      UINT cLines, const void *bits, const BITMAPINFO *info, UINT usage) {
    if (!info || !bits || w > INT32_MAX || h > INT32_MAX || startScan > INT32_MAX || cLines > INT32_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The lines given form a DIB of their own, whose first line is scan
    // line startScan of the whole.
    std::vector<BYTE> head(sizeof(BITMAPINFOHEADER));
    size_t infoSize = 0, bitsSize = 0;
    if (!DibInfoSize(info, infoSize, bitsSize)) return 0;
    head.resize(infoSize);
    std::memcpy(head.data(), info, infoSize);
    auto *part = reinterpret_cast<BITMAPINFOHEADER *>(head.data());
    bool rle = part->biCompression == BI_RLE4 || part->biCompression == BI_RLE8;
    if (!rle) part->biHeight = part->biHeight < 0 ? -static_cast<LONG>(cLines) : static_cast<LONG>(cLines);
    if (part->biHeight == 0) return 0;
    int y = rle ? ySrc : ySrc - static_cast<int>(startScan);
    int drawn = StretchDIBits(hdc, xDest, yDest, static_cast<int>(w), static_cast<int>(h), xSrc, y, static_cast<int>(w),
                              static_cast<int>(h), bits, reinterpret_cast<const BITMAPINFO *>(head.data()), usage,
                              SRCCOPY);
    return drawn == GDI_ERROR ? 0 : static_cast<int>(cLines);
}

int FillRect(HDC hdc, const RECT *rect, HBRUSH brush) { return PaintRect(hdc, rect, brush, false); }
int FrameRect(HDC hdc, const RECT *rect, HBRUSH brush) { return PaintRect(hdc, rect, brush, true); }

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    Ref<DcObj> dc = NeedDc(hdc);
    Ref<RegionObj> r = Need<RegionObj>(rgn);
    Ref<BrushObj> b = Need<BrushObj>(brush);
    if (!dc || !r || !b) return FALSE;
    if (b->null() || r->rgn.rects.empty()) return TRUE;
    BRUSHOBJ *bo = RealiseBrush(*dc, *b);
    if (!bo) return FALSE;
    BOOL ok = WithClip(*dc, r->rgn, [&] { return PatternBlt(*dc, r->rgn.Box(), 0xF0, bo, b.get()); });
    DeleteBrush(bo);
    return ok;
}

BOOL PaintRgn(HDC hdc, HRGN rgn) {
    Ref<DcObj> dc = NeedDc(hdc);
    Ref<RegionObj> r = Need<RegionObj>(rgn);
    if (!dc || !r) return FALSE;
    if (r->rgn.rects.empty()) return TRUE;
    return WithClip(*dc, r->rgn, [&] { return PatBltDevice(*dc, r->rgn.Box(), 0xF0); });
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return CLR_INVALID;
    if (dc->type != DcObj::Memory || !dc->bitmap) return CLR_INVALID;
    double dx, dy;
    dc->ToDevice().Apply(x, y, dx, dy);
    LONG px = Round(dx), py = Round(dy);
    const BitmapObj &bm = *dc->bitmap;
    if (px < 0 || py < 0 || px >= bm.cx() || py >= bm.cy() || (dc->s.clip && !dc->s.clip->Contains(px, py)))
        return CLR_INVALID;
    ULONG v = ReadPixel(bm.so, px, py, bm.bpp);
    if (bm.hasTable) return v < bm.colors.size() ? bm.colors[v] : 0;
    switch (bm.bpp) {
    case 1: return v ? 0xFFFFFF : 0;
    case 4:
    case 8: {
        ULONG g = v * 255 / ((1u << bm.bpp) - 1);
        return g | (g << 8) | (g << 16);
    }
    case 16: {
        ULONG r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        return (r * 255 / 31) | ((g * 255 / 31) << 8) | ((b * 255 / 31) << 16);
    }
    default:  // blue in the low byte
        return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
    }
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return CLR_INVALID;
    if (dc->type != DcObj::Memory || !dc->bitmap) return CLR_INVALID;
    double dx, dy;
    dc->ToDevice().Apply(x, y, dx, dy);
    RECTL r{Round(dx), Round(dy), Round(dx) + 1, Round(dy) + 1};
    BrushDesc d;
    d.color = color & 0xFFFFFF;
    BRUSHOBJ *bo = MakeBrush(*dc, d);
    if (!bo) return CLR_INVALID;
    BOOL ok = PatternBlt(*dc, r, 0xF0, bo, nullptr);
    DeleteBrush(bo);
    if (!ok) return CLR_INVALID;
    COLORREF got = GetPixel(hdc, x, y);
    return got == CLR_INVALID ? color & 0xFFFFFF : got;
}

}  // extern "C"
