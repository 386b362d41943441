// Brushes, dither cells and patterns: the realized-brush record, the
// engine's dithered colours, and the PCL user-defined patterns made from
// the model's dither cells and from brushes.
#include "brush.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core.h"
#include "output.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "primitives.h"
#include "tile_dither.h"

namespace pcl {
namespace {

// The hatches, 8 x 8, one byte per row, 1 = line.
constexpr BYTE kHatchRows[HS_DDI_MAX][8] = {
    {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},
    {0x01, 0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82},
};

// `afDitherCellLoaded`: the cell reached the printer in stream order, or
// only in a raster page's held-back stream.
constexpr BYTE kCellLoaded = 1;
constexpr BYTE kCellLoadedHeldBack = 2;

// The PCL user-defined pattern command takes at most 32767 bytes.
constexpr LONG kPatternCommandMax = 32767;
constexpr LONG kPatternHeader = 12;

LONG BitsPerPixel(LONG format) {
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

PDEV *PdevOf(DHPDEV dhpdev) {
    return ValidatePDEV(dhpdev) ? reinterpret_cast<PDEV *>(dhpdev) : nullptr;
}

const BYTE *BrushBits(const REALIZEDBRUSH *rb) { return reinterpret_cast<const BYTE *>(rb + 1); }
const DWORD *BrushColours(const REALIZEDBRUSH *rb) {
    return reinterpret_cast<const DWORD *>(reinterpret_cast<const BYTE *>(rb) + rb->offColors);
}

// The 12-byte header of a user-defined pattern: format 20, pixel
// encoding 1, then height, width and resolutions, most significant byte
// first.
void WritePatternHeader(PDEV *pdev, LONG id, LONG dataBytes, LONG height, LONG width) {
    WriteFormat(pdev, PDL_PCL, "\x1b*c%dg%dW", 2, id, dataBytes + kPatternHeader);
    const LONG words[4] = {height, width, pdev->iXRes, pdev->iYRes};
    BYTE header[kPatternHeader] = {20, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        header[4 + 2 * i] = static_cast<BYTE>((words[i] >> 8) & 0xFF);
        header[5 + 2 * i] = static_cast<BYTE>(words[i] & 0xFF);
    }
    WriteRaw(pdev, header, sizeof header);
}

// Downloading a pattern sets the printer's pattern id: a selected cell
// must be selected again.
void ForgetSelectedCell(PDEV *pdev, LONG cells) {
    LONG &cached = pdev->cache.stream.iPattern;
    if (cached != PCL_CACHE_UNKNOWN && cached < cells - 1)
        cached = PCL_CACHE_UNKNOWN;
}

// A channel value of a bit-field pixel, scaled to 0..255.
DWORD Channel(DWORD pixel, DWORD mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const DWORD max = mask >> shift;
    return static_cast<DWORD>((static_cast<uint64_t>((pixel & mask) >> shift) * 255 + max / 2) / max);
}

// The number of the cell a grey level prints as.  The ends of the scale
// are the first and last cells, whatever cell number the byte-wide curve
// could hold for black.
LONG CellOfLevel(const DITHERCELL *cell, LONG level) {
    level = level < 0 ? 0 : (level > 255 ? 255 : level);
    const LONG n = cell->lpToneCurve[level];
    if (n == cell->lpToneCurve[0])
        return 0;
    if (n == cell->lpToneCurve[255] || n >= cell->nCells)
        return cell->nCells - 1;
    return n;
}

// The black pixels of cell `n` in the block of `w` by `h` pixels at
// (x, y) of the cell, the cell repeating.
LONG DotsInBlock(const DITHERCELL *cell, LONG n, LONG x, LONG y, LONG w, LONG h) {
    const BYTE *bits = cell->lpBits + static_cast<size_t>(n) * cell->cbCell;
    LONG dots = 0;
    for (LONG j = 0; j < h; ++j) {
        const BYTE *row = bits + ((y + j) % cell->cy) * cell->cbRow;
        for (LONG i = 0; i < w; ++i) {
            const LONG cx = (x + i) % cell->cx;
            dots += (row[cx / 8] >> (7 - cx % 8)) & 1;
        }
    }
    return dots;
}

// The first cell whose part in a block holds at least `dots` black
// pixels (the cells blacken ever more of them), else the last.
LONG CellGivingDots(const DITHERCELL *cell, LONG dots, LONG x, LONG y, LONG w, LONG h) {
    LONG lo = 0, hi = cell->nCells - 1;
    while (lo < hi) {
        const LONG mid = lo + (hi - lo) / 2;
        if (DotsInBlock(cell, mid, x, y, w, h) >= dots)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

bool IsHatch(const REALIZEDBRUSH *rb) {
    return rb->iHatch >= 0 && rb->iHatch < static_cast<LONG>(HS_DDI_MAX) && rb->iBitmapFormat == BMF_1BPP;
}

// A hatch's lines are one brush pixel wide, a fraction of a dither cell:
// taken from the cell where they lie, a pale shade's few dots, grown in
// the cell's middle, miss the lines along its edges and all fall on those
// through it.  Each block of device pixels a line's brush pixel covers
// takes instead its share of its shade's dots, a remainder carried along
// the line, from the cell whose part there holds them: a line prints its
// shade, and the palest takes its first dot as soon as its shade owes one.
class HatchLines {
public:
    HatchLines(const PDEV *pdev, const REALIZEDBRUSH *rb, LONG xCell, LONG yCell)
        : pdev_(pdev), cell_(PdevDitherCell(pdev)), rb_(rb), xCell_(xCell), yCell_(yCell),
          cellPixels_(int64_t{cell_->cx} * cell_->cy) {
        // One dot short of the first.
        std::fill(std::begin(carry_), std::end(carry_), cellPixels_ - 1);
        std::copy(std::begin(carry_), std::end(carry_), rowStart_);
    }

    // Device row `y` of the pattern: its blocks are taken again from the
    // carries their row of blocks started with.
    void StartRow(LONG y) {
        if (y % yCell_ == 0)
            std::copy(std::begin(carry_), std::end(carry_), rowStart_);
        else
            std::copy(std::begin(rowStart_), std::end(rowStart_), carry_);
    }

    // The cell the next block of a line prints from: the line's block at
    // brush pixel (bx, by), at (x, y) of the pattern.
    LONG Block(LONG bx, LONG by, LONG x, LONG y) {
        const LONG shade = CellOfLevel(cell_, GreyLevel(pdev_, BrushPixel(rb_, bx, by, TRUE) & 0xFFFFFF));
        int64_t &carry = carry_[RunOf(bx, by)];
        carry += int64_t{DotsInBlock(cell_, shade, 0, 0, cell_->cx, cell_->cy)} * xCell_ * yCell_;
        const int64_t owed = std::clamp<int64_t>(carry / cellPixels_, 0, int64_t{xCell_} * yCell_);
        const LONG n = CellGivingDots(cell_, static_cast<LONG>(owed), x, y, xCell_, yCell_);
        carry -= DotsInBlock(cell_, n, x, y, xCell_, yCell_) * cellPixels_;
        return n;
    }

private:
    // The ways a line runs, by the neighbour of its pixel that is a line
    // pixel too: left, above, above left, above right (or none).
    enum Run { kAcross, kDown, kFalling, kRising, kRuns };

    Run RunOf(LONG x, LONG y) const {
        const auto line = [&](LONG dx, LONG dy) {
            return BrushPixel(rb_, (x + dx + rb_->cx) % rb_->cx, (y + dy + rb_->cy) % rb_->cy, FALSE) != 0;
        };
        return line(-1, 0) ? kAcross : line(0, -1) ? kDown : line(-1, -1) ? kFalling : kRising;
    }

    const PDEV *pdev_;
    const DITHERCELL *cell_;
    const REALIZEDBRUSH *rb_;
    LONG xCell_, yCell_;
    int64_t cellPixels_;
    // Each run's remainder of dots owed, in pixels of the cell.
    int64_t carry_[kRuns], rowStart_[kRuns];
};

// A hatch's gaps, each taking its shade's cell where it lies, keep the
// dots the lines leave them: lines along the cells' edges leave them most
// of a shade's dots (grown in a cell's middle), diagonals through the
// middles take most away, and a grey background printed darker under a
// cross hatch and lighter under a diagonal one.  The gaps print instead
// from the cell whose dots in them come nearest to their shade's share of
// them.  (The pattern is `width` by `height` pixels, each brush pixel a
// block of `xCell` by `yCell`.)
LONG HatchGapCell(const PDEV *pdev, const REALIZEDBRUSH *rb, LONG xCell, LONG yCell, LONG width, LONG height) {
    const DITHERCELL *cell = PdevDitherCell(pdev);
    const DWORD colour = rb->cColors > 0 ? BrushColours(rb)[0] : 0;
    const LONG shade = CellOfLevel(cell, GreyLevel(pdev, colour & 0xFFFFFF));
    if (shade == 0 || shade == cell->nCells - 1)
        return shade;
    // The black pixels of cell `n` in the gaps, and (for n < 0) the gaps'
    // pixels.
    const auto inGaps = [&](LONG n) {
        const BYTE *bits = n < 0 ? nullptr : cell->lpBits + static_cast<size_t>(n) * cell->cbCell;
        int64_t dots = 0;
        for (LONG y = 0; y < height; ++y) {
            const LONG by = (y / yCell) % rb->cy;
            for (LONG x = 0; x < width; ++x) {
                if (BrushPixel(rb, (x / xCell) % rb->cx, by, FALSE) != 0)
                    continue;
                const LONG cx = x % cell->cx;
                dots += bits == nullptr ? 1 : (bits[(y % cell->cy) * cell->cbRow + cx / 8] >> (7 - cx % 8)) & 1;
            }
        }
        return dots;
    };
    // In pixels of the cell times the gaps' pixels.
    const int64_t cellPixels = int64_t{cell->cx} * cell->cy;
    const int64_t owed = int64_t{DotsInBlock(cell, shade, 0, 0, cell->cx, cell->cy)} * inGaps(-1);
    LONG lo = 0, hi = cell->nCells - 1;
    while (lo < hi) {
        const LONG mid = lo + (hi - lo) / 2;
        if (inGaps(mid) * cellPixels >= owed)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo > 0 && owed - inGaps(lo - 1) * cellPixels < inGaps(lo) * cellPixels - owed)
        --lo;
    return lo;
}

// A hatch brush's pattern, as DitherPattern gives a pattern brush's: its
// lines drawn in their shade's dither, the gaps between them in the gap
// cell; false when memory runs out.
bool HatchPattern(const PDEV *pdev, const REALIZEDBRUSH *rb, LONG xCell, LONG yCell, LONG width, LONG height,
                  LONG rowBytes, std::vector<BYTE> &rows) {
    const DITHERCELL *cell = PdevDitherCell(pdev);
    const LONG spanX = rb->cx * xCell, spanY = rb->cy * yCell;
    try {
        rows.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    HatchLines lines(pdev, rb, xCell, yCell);
    const LONG gapCell = HatchGapCell(pdev, rb, xCell, yCell, width, height);
    const BYTE *gaps = cell->lpBits + static_cast<size_t>(gapCell) * cell->cbCell;
    for (LONG y = 0; y < height; ++y) {
        BYTE *row = rows.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        const LONG by = (y % spanY) / yCell;
        const LONG cy = y % cell->cy;
        lines.StartRow(y);
        const BYTE *bits = nullptr;
        for (LONG x = 0; x < width; ++x) {
            const LONG bx = (x % spanX) / xCell;
            if (x % xCell == 0) {
                if (BrushPixel(rb, bx, by, FALSE) != 0)
                    bits = cell->lpBits + static_cast<size_t>(lines.Block(bx, by, x, y - y % yCell)) * cell->cbCell;
                else
                    bits = gaps;
            }
            const LONG cx = x % cell->cx;
            if ((bits[cy * cell->cbRow + cx / 8] >> (7 - cx % 8)) & 1)
                row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    }
    return true;
}

// A pattern brush's pattern, `width` by `height` pixels, each brush
// pixel a block of `xCell` by `yCell`: its rows of `rowBytes` into `rows`
// (1 = black); false when memory runs out.  Taken from the dither cell
// where they lie, a pale one-pixel line or a lone pixel met only the
// cell's places along it, where a pale cell's dots, grown in its middle,
// may never be: the pattern is dithered as a whole instead, each feature
// of it given its shade's share of dots.
bool DitherPattern(const PDEV *pdev, const REALIZEDBRUSH *rb, LONG xCell, LONG yCell, LONG width, LONG height,
                   LONG rowBytes, std::vector<BYTE> &rows) {
    const DITHERCELL *cell = PdevDitherCell(pdev);
    const LONG spanX = rb->cx * xCell, spanY = rb->cy * yCell;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    try {
        std::vector<uint32_t> dots(n);
        std::vector<uint8_t> natural(n), ink(n);
        // The cells of a row of brush pixels and their dots.
        std::vector<const BYTE *> bits(static_cast<size_t>(rb->cx));
        std::vector<uint32_t> owed(static_cast<size_t>(rb->cx));
        for (LONG y = 0; y < height; ++y) {
            const LONG by = (y % spanY) / yCell;
            if (y % yCell == 0)
                for (LONG bx = 0; bx < rb->cx; ++bx) {
                    const LONG c = CellOfLevel(cell, GreyLevel(pdev, BrushPixel(rb, bx, by, TRUE) & 0xFFFFFF));
                    bits[static_cast<size_t>(bx)] = cell->lpBits + static_cast<size_t>(c) * cell->cbCell;
                    owed[static_cast<size_t>(bx)] =
                        static_cast<uint32_t>(DotsInBlock(cell, c, 0, 0, cell->cx, cell->cy));
                }
            const LONG cy = y % cell->cy;
            for (LONG x = 0; x < width; ++x) {
                const auto bx = static_cast<size_t>((x % spanX) / xCell);
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
                const LONG cx = x % cell->cx;
                dots[i] = owed[bx];
                natural[i] = (bits[bx][cy * cell->cbRow + cx / 8] >> (7 - cx % 8)) & 1;
            }
        }
        if (!tiledither::DitherTile(width, height, static_cast<uint32_t>(cell->cx * cell->cy), dots.data(),
                                    natural.data(), ink.data()))
            return false;
        rows.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), 0);
        for (size_t i = 0; i < n; ++i)
            if (ink[i] != 0) {
                const auto x = static_cast<LONG>(i % static_cast<size_t>(width));
                rows[i / static_cast<size_t>(width) * static_cast<size_t>(rowBytes) + static_cast<size_t>(x / 8)] |=
                    static_cast<BYTE>(0x80 >> (x % 8));
            }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dither cells

const DITHERCELL *PdevDitherCell(const PDEV *pdev) {
    return static_cast<const DITHERCELL *>(pdev->lpDitherCell);
}

const BYTE *DitherCellBits(const PDEV *pdev, LONG level) {
    const DITHERCELL *cell = PdevDitherCell(pdev);
    if (cell == nullptr)
        return nullptr;
    return cell->lpBits + static_cast<size_t>(CellOfLevel(cell, level)) * cell->cbCell;
}

LONG DownloadDitherCell(PDEV *pdev, LONG level) {
    level = level < 0 ? 0 : (level > 255 ? 255 : level);
    const DITHERCELL *cell = PdevDitherCell(pdev);
    if (cell == nullptr)  // no cells: the nearer end of the scale
        return level >= 128 ? PATTERN_BLACK : PATTERN_WHITE;
    const LONG n = cell->lpToneCurve[level];
    if (n == cell->lpToneCurve[0])
        return PATTERN_WHITE;
    if (n == cell->lpToneCurve[255] || n >= cell->nCells)
        return PATTERN_BLACK;
    // Ids 0 and 255 mean black and white to every caller; a cell with
    // either number cannot be told apart and prints as the nearer end.
    if (n == PATTERN_BLACK || n == PATTERN_WHITE || n > 255)
        return level >= 128 ? PATTERN_BLACK : PATTERN_WHITE;
    // A raster page holds its text back until its bands are out: a cell
    // downloaded there serves only the held-back stream, and the bands,
    // which print first, download it again.
    const bool deferred = (pdev->dwFlags & PDEVF_DEFERRED) != 0;
    BYTE &loaded = pdev->afDitherCellLoaded[n];
    if (loaded == kCellLoaded || (loaded == kCellLoadedHeldBack && deferred))
        return n;
    SetRecordType(pdev, TRUE);
    const bool heldBack = deferred && pdev->spool.iRecordType == OUT_RECORD_PLAIN;
    WritePatternHeader(pdev, n, cell->cbCell, cell->cy, cell->cx);
    WriteRaw(pdev, cell->lpBits + static_cast<size_t>(n) * cell->cbCell, cell->cbCell);
    SetRecordType(pdev, FALSE);
    ForgetSelectedCell(pdev, cell->nCells);
    loaded = heldBack ? kCellLoadedHeldBack : kCellLoaded;
    return n;
}

ULONG pdlDitherColor(DHPDEV dhpdev, ULONG, ULONG rgb, ULONG *pul) {
    PDEV *pdev = PdevOf(dhpdev);
    if (pdev == nullptr || pul == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return DCR_SOLID;
    }
    const DITHERCELL *cell = PdevDitherCell(pdev);
    const BYTE *bits = DitherCellBits(pdev, GreyLevel(pdev, rgb & 0x00FFFFFF));
    if (cell == nullptr || bits == nullptr)
        return DCR_SOLID;
    const LONG n = (cell->cx + 31) & ~31;
    const LONG rowBytes = n / 8;
    auto *out = reinterpret_cast<BYTE *>(pul);
    std::memset(out, 0, static_cast<size_t>(rowBytes) * n);
    for (LONG y = 0; y < n; ++y) {
        const BYTE *row = bits + (y % cell->cy) * cell->cbRow;
        for (LONG x = 0; x < n; ++x) {
            const LONG cx = x % cell->cx;
            if (((row[cx / 8] >> (7 - cx % 8)) & 1) == 0)
                out[y * rowBytes + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    }
    return DCR_HALFTONE;
}

// ---------------------------------------------------------------------------
// Realized brushes

BOOL pdlRealizeBrush(BRUSHOBJ *pbo, SURFOBJ *psoTarget, SURFOBJ *psoPattern, SURFOBJ *,
                     XLATEOBJ *pxlo, ULONG iHatch) {
    if (pbo == nullptr || psoTarget == nullptr || PdevOf(psoTarget->dhpdev) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The colour table: the translation's, when it has one.
    ULONG cColors = 0;
    const ULONG *table = nullptr;
    if (pxlo != nullptr && (pxlo->flXlate & XO_TABLE) != 0 && pxlo->pulXlate != nullptr) {
        cColors = pxlo->cEntries > 256 ? 256 : pxlo->cEntries;
        table = pxlo->pulXlate;
    }
    auto allocate = [&](LONG cx, LONG cy, LONG format, LONG rowBytes, LONG flags) -> REALIZEDBRUSH * {
        const uint64_t bits = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(cy);
        const uint64_t size = sizeof(REALIZEDBRUSH) + bits + 4 + 4 * uint64_t{cColors};
        if (size > 0x1000000)
            return nullptr;
        auto *rb = static_cast<REALIZEDBRUSH *>(BRUSHOBJ_pvAllocRbrush(pbo, static_cast<ULONG>(size)));
        if (rb == nullptr)
            return nullptr;
        rb->cx = cx;
        rb->cy = cy;
        rb->iBitmapFormat = format;
        rb->lDelta = (flags & BMF_TOPDOWN) != 0 ? rowBytes : -rowBytes;
        rb->flBitmap = flags;
        rb->cColors = static_cast<LONG>(cColors);
        rb->offColors = static_cast<LONG>(bits + 40);
        rb->iHatch = static_cast<LONG>(iHatch);
        if (cColors != 0)
            std::memcpy(reinterpret_cast<BYTE *>(rb) + rb->offColors, table, 4 * size_t{cColors});
        return rb;
    };

    if (iHatch < HS_DDI_MAX) {
        REALIZEDBRUSH *rb = allocate(8, 8, BMF_1BPP, 1, BMF_TOPDOWN);
        if (rb == nullptr)
            return FALSE;
        std::memcpy(reinterpret_cast<BYTE *>(rb + 1), kHatchRows[iHatch], 8);
        return TRUE;
    }

    if (psoPattern == nullptr || psoPattern->pvScan0 == nullptr || psoPattern->sizlBitmap.cx <= 0 ||
        psoPattern->sizlBitmap.cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const LONG bpp = BitsPerPixel(static_cast<LONG>(psoPattern->iBitmapFormat));
    if (bpp == 0 || psoPattern->sizlBitmap.cx > 0x10000 || psoPattern->sizlBitmap.cy > 0x10000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const LONG cx = psoPattern->sizlBitmap.cx, cy = psoPattern->sizlBitmap.cy;
    const LONG flags = psoPattern->fjBitmap & BMF_TOPDOWN;
    const auto *scan0 = static_cast<const BYTE *>(psoPattern->pvScan0);
    // Stored row i is image row i for top-down patterns, else counted
    // from the bottom.
    auto imageRow = [&](LONG i) {
        const LONG y = flags != 0 ? i : cy - 1 - i;
        return scan0 + static_cast<ptrdiff_t>(y) * psoPattern->lDelta;
    };

    if (bpp <= 8) {
        const LONG rowBytes = ((cx * bpp + 31) / 32) * 4;
        REALIZEDBRUSH *rb =
            allocate(cx, cy, static_cast<LONG>(psoPattern->iBitmapFormat), rowBytes, flags);
        if (rb == nullptr)
            return FALSE;
        rb->iUniq = static_cast<LONG>(psoPattern->iUniq);
        auto *bits = reinterpret_cast<BYTE *>(rb + 1);
        const LONG used = (cx * bpp + 7) / 8;
        for (LONG i = 0; i < cy; ++i)
            std::memcpy(bits + static_cast<size_t>(i) * rowBytes, imageRow(i), static_cast<size_t>(used));
        return TRUE;
    }

    // 16, 24 and 32-bit patterns become red, green and blue bytes.
    DWORD masks[3] = {0, 0, 0};
    if (pxlo == nullptr || XLATEOBJ_cGetPalette(pxlo, XO_SRCBITFIELDS, 3, masks) != 3) {
        masks[0] = bpp == 16 ? 0x7C00 : 0xFF0000;
        masks[1] = bpp == 16 ? 0x03E0 : 0x00FF00;
        masks[2] = bpp == 16 ? 0x001F : 0x0000FF;
    }
    cColors = 0;
    const LONG rowBytes = ((cx * 24 + 31) / 32) * 4;
    REALIZEDBRUSH *rb = allocate(cx, cy, BMF_24BPP, rowBytes, flags);
    if (rb == nullptr)
        return FALSE;
    rb->iUniq = static_cast<LONG>(psoPattern->iUniq);
    auto *bits = reinterpret_cast<BYTE *>(rb + 1);
    for (LONG i = 0; i < cy; ++i) {
        const BYTE *src = imageRow(i);
        BYTE *dst = bits + static_cast<size_t>(i) * rowBytes;
        for (LONG x = 0; x < cx; ++x) {
            DWORD v = 0;
            if (bpp == 16)
                v = src[2 * x] | (src[2 * x + 1] << 8);
            else if (bpp == 24)
                v = src[3 * x] | (src[3 * x + 1] << 8) | (static_cast<DWORD>(src[3 * x + 2]) << 16);
            else
                std::memcpy(&v, src + 4 * x, 4);
            for (int c = 0; c < 3; ++c)
                dst[3 * x + c] = static_cast<BYTE>(Channel(v, masks[c]));
        }
    }
    return TRUE;
}

DWORD BrushPixel(const REALIZEDBRUSH *rb, LONG x, LONG y, BOOL translate) {
    if (rb == nullptr || x < 0 || y < 0 || x >= rb->cx || y >= rb->cy)
        return 0;
    const LONG bpp = BitsPerPixel(rb->iBitmapFormat);
    const LONG pitch = rb->lDelta < 0 ? -rb->lDelta : rb->lDelta;
    const LONG row = (rb->flBitmap & BMF_TOPDOWN) != 0 ? y : rb->cy - 1 - y;
    const BYTE *r = BrushBits(rb) + static_cast<size_t>(row) * pitch;
    DWORD v;
    switch (bpp) {
    case 1: v = (r[x / 8] >> (7 - x % 8)) & 1; break;
    case 4: v = (x & 1) ? (r[x / 2] & 0x0F) : (r[x / 2] >> 4); break;
    case 8: v = r[x]; break;
    case 24: return r[3 * x] | (r[3 * x + 1] << 8) | (static_cast<DWORD>(r[3 * x + 2]) << 16);
    default: return 0;
    }
    if (translate && v < static_cast<DWORD>(rb->cColors))
        v = BrushColours(rb)[v];
    return v;
}

LONG LeastCommonMultiple(LONG a, LONG b) {
    if (a == 0 && b == 0)
        return 0;
    int64_t x = a < 0 ? -int64_t{a} : a, y = b < 0 ? -int64_t{b} : b;
    int64_t p = x, q = y;
    while (q != 0) {
        const int64_t t = p % q;
        p = q;
        q = t;
    }
    int64_t l = y * (x / p);
    if (l < 0)
        l = -l;
    return l > INT32_MAX ? INT32_MAX : static_cast<LONG>(l);
}

// ---------------------------------------------------------------------------
// Brush patterns

BOOL DownloadBrushPattern(PDEV *pdev, const REALIZEDBRUSH *rb, LONG id) {
    const DITHERCELL *cell = PdevDitherCell(pdev);
    if (rb == nullptr || cell == nullptr || rb->cx <= 0 || rb->cy <= 0 ||
        BitsPerPixel(rb->iBitmapFormat) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Each brush pixel covers a cell of device pixels (the model gives no
    // pattern resolution of its own).
    const LONG xCell = pdev->iXRes / 150 > 0 ? pdev->iXRes / 150 : 1;
    const LONG yCell = pdev->iYRes / 150 > 0 ? pdev->iYRes / 150 : 1;
    const int64_t spanX = int64_t{rb->cx} * xCell, spanY = int64_t{rb->cy} * yCell;
    if (spanX > 0xFFFF || spanY > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const LONG width = LeastCommonMultiple(static_cast<LONG>(spanX), cell->cx);
    const LONG height = LeastCommonMultiple(static_cast<LONG>(spanY), cell->cy);
    const LONG rowBytes = (width + 7) / 8;
    if (width > 0xFFFF || height > 0xFFFF ||
        int64_t{rowBytes} * height > kPatternCommandMax - kPatternHeader) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The rows are made whole before the command that sends them.
    std::vector<BYTE> rows;
    if (!(IsHatch(rb) ? HatchPattern(pdev, rb, xCell, yCell, width, height, rowBytes, rows)
                      : DitherPattern(pdev, rb, xCell, yCell, width, height, rowBytes, rows))) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    SetRecordType(pdev, TRUE);
    WritePatternHeader(pdev, id, rowBytes * height, height, width);
    WriteRaw(pdev, rows.data(), static_cast<DWORD>(rows.size()));
    SetRecordType(pdev, FALSE);
    ForgetSelectedCell(pdev, cell->nCells);
    return TRUE;
}

LONG BrushPatternId(PDEV *pdev, const REALIZEDBRUSH *rb) {
    if (rb == nullptr)
        return -1;
    const DWORD first = rb->cColors > 0 ? BrushColours(rb)[0] : 0;
    const DWORD last = rb->cColors > 0 ? BrushColours(rb)[rb->cColors - 1] : 0xFFFFFF;
    BRUSHCACHE &c = pdev->brushes;
    for (ULONG i = 0; i < BRUSH_PATTERN_SLOTS; ++i) {
        const BRUSHCACHEENTRY &e = c.entries[i];
        if (e.fUsed && e.dwFirstColour == first && e.dwLastColour == last && e.iHatch == rb->iHatch)
            return BRUSH_PATTERN_FIRST + static_cast<LONG>(i);
    }
    const ULONG slot = c.iNext % BRUSH_PATTERN_SLOTS;
    const LONG id = BRUSH_PATTERN_FIRST + static_cast<LONG>(slot);
    // The slot is taken only by a pattern the printer got.
    c.entries[slot].fUsed = FALSE;
    if (!DownloadBrushPattern(pdev, rb, id))
        return -1;
    c.entries[slot] = {TRUE, first, last, rb->iHatch};
    c.iNext = (slot + 1) % BRUSH_PATTERN_SLOTS;
    return id;
}

void ForgetDownloadedPatterns(PDEV *pdev) {
    std::memset(pdev->afDitherCellLoaded, 0, sizeof pdev->afDitherCellLoaded);
    pdev->brushes = BRUSHCACHE{};
}

}  // namespace pcl
