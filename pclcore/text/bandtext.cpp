// Printer text on raster pages, printed in the order it was drawn.
#include "text/bandtext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitblt.h"
#include "core.h"
#include "output.h"
#include "primitives.h"

namespace pcl {
namespace {

// The printer sets its own glyphs on whole dots, a little apart from the
// engine's: their place reaches this many pixels beyond the engine's ink.
constexpr LONG kSlack = 2;

// One text call of the band: its place (whole bytes of the band's rows),
// the band's rows there as the call left them and with the text drawn,
// and where its printer output ends in the held-back stream, with the
// printer's state there.
struct BandText {
    BandText *lpEarlier;  // the band's text drawn before this one
    RECTL rcl;            // band pixels; left on a byte boundary
    DWORD cbRow;
    bool fCovered;
    DWORD iStreamEnd;
    DWORD iLanguage;
    PCLCACHE cache;
    BYTE *lpLeft;   // the rows as the call left them
    BYTE *lpDrawn;  // and with its text drawn
};

BandText *&Head(PDEV *pdev) { return reinterpret_cast<BandText *&>(pdev->deferred.lpBandText); }

BYTE *Place(SURFOBJ *band, const BandText &t, LONG y) {
    return static_cast<BYTE *>(band->pvScan0) + static_cast<ptrdiff_t>(y) * band->lDelta + t.rcl.left / 8;
}

void CopyOut(SURFOBJ *band, const BandText &t, BYTE *to) {
    for (LONG y = t.rcl.top; y < t.rcl.bottom; ++y, to += t.cbRow)
        std::memcpy(to, Place(band, t, y), t.cbRow);
}

void CopyIn(SURFOBJ *band, const BandText &t, const BYTE *from) {
    for (LONG y = t.rcl.top; y < t.rcl.bottom; ++y, from += t.cbRow)
        std::memcpy(Place(band, t, y), from, t.cbRow);
}

bool Unchanged(SURFOBJ *band, const BandText &t) {
    const BYTE *drawn = t.lpDrawn;
    for (LONG y = t.rcl.top; y < t.rcl.bottom; ++y, drawn += t.cbRow)
        if (std::memcmp(Place(band, t, y), drawn, t.cbRow) != 0)
            return false;
    return true;
}

bool Known(LONG v) { return v != PCL_CACHE_UNKNOWN; }

// The band's pixels of the text's place, sent again at the end of the
// held-back stream, to be moved right behind the text's printer output:
// in the printer's state there and leaving the printer as the output
// after it expects to find it.
DeferredPiece SendAgain(PDEV *pdev, SURFOBJ *band, const BandText &t) {
    const DWORD language = pdev->iLanguage;
    const PCLCACHE cache = pdev->cache;
    const HPGLCACHE hpgl = pdev->hpgl;
    const DWORD objectFlags = PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET;
    const DWORD flags = pdev->dwFlags & objectFlags;
    const DWORD end = pdev->deferred.cbUsed;

    pdev->iLanguage = t.iLanguage;
    pdev->cache = t.cache;
    const LONG direction = t.cache.iPrintDirection;
    const bool turned = Known(direction) && direction != 0;
    if (turned)
        SetPrintDirection(pdev, 0);
    SendBandArea(pdev, band, pdev->iBandTop, t.rcl);
    pdev->dwFlags &= ~PDEVF_OBJECT_ROP_SET;
    if (Known(t.cache.stream.iLogicalOp))
        SetLogicalOperation(pdev, t.cache.stream.iLogicalOp);
    // Printer text leaves its cells' white alone unless told otherwise.
    const LONG transparency = t.cache.iSourceTransparency == 1 ? 1 : 0;
    if (pdev->cache.iSourceTransparency != transparency)
        WriteFormat(pdev, PDL_PCL, "\x1b*v%dN", 1, transparency);
    if (Known(t.cache.iCursorX) && Known(t.cache.iCursorY))
        MoveCursorXY(pdev, t.cache.iCursorX, t.cache.iCursorY);
    if (turned)
        SetPrintDirection(pdev, direction);
    pdlSetLanguage(pdev, t.iLanguage);
    const DeferredPiece piece{t.iStreamEnd, end, pdev->deferred.cbUsed};

    pdev->iLanguage = language;
    pdev->cache = cache;
    pdev->hpgl = hpgl;
    pdev->dwFlags = (pdev->dwFlags & ~objectFlags) | flags;
    return piece;
}

}  // namespace

void KeepBandText(PDEV *pdev, SURFOBJ *band, const RECTL &ink, bool covered, const std::function<BOOL()> &draw) {
    if (band == nullptr || band->pvScan0 == nullptr || band->iBitmapFormat != BMF_1BPP || ink.left >= ink.right ||
        ink.top >= ink.bottom)
        return;
    // The place: the ink and the slack around it, inside the band.
    const LONG left = static_cast<LONG>(std::max<int64_t>(int64_t{ink.left} - kSlack, 0));
    const LONG top = static_cast<LONG>(std::max<int64_t>(int64_t{ink.top} - kSlack, 0));
    const LONG right = static_cast<LONG>(std::min<int64_t>(int64_t{ink.right} + kSlack, band->sizlBitmap.cx));
    const LONG bottom = static_cast<LONG>(std::min<int64_t>(int64_t{ink.bottom} + kSlack, band->sizlBitmap.cy));
    if (left >= right || top >= bottom)
        return;
    const RECTL place{left / 8 * 8, top, right, bottom};
    const DWORD cbRow = static_cast<DWORD>((right + 7) / 8 - left / 8);
    const size_t rows = static_cast<size_t>(bottom - top);
    // Every field and byte of the copies is written below.
    auto *t = static_cast<BandText *>(PoolAllocRaw(pdev->lpPool, sizeof(BandText) + 2 * rows * cbRow));
    if (t == nullptr)
        return;
    t->rcl = place;
    t->cbRow = cbRow;
    t->lpLeft = reinterpret_cast<BYTE *>(t + 1);
    t->lpDrawn = t->lpLeft + rows * cbRow;
    CopyOut(band, *t, t->lpLeft);
    draw();
    CopyOut(band, *t, t->lpDrawn);
    t->fCovered = covered;
    t->iStreamEnd = pdev->deferred.cbUsed;
    t->iLanguage = pdev->iLanguage;
    t->cache = pdev->cache;
    t->lpEarlier = Head(pdev);
    Head(pdev) = t;
}

void SettleBandText(PDEV *pdev, SURFOBJ *band) {
    // The latest first: a text is taken out of the band only where what
    // was drawn after it, the printer's later text taken out, shows it as
    // it was drawn.
    std::vector<DeferredPiece> again;
    for (const BandText *t = Head(pdev); t != nullptr; t = t->lpEarlier) {
        if (!t->fCovered && Unchanged(band, *t))
            CopyIn(band, *t, t->lpLeft);
        else
            again.push_back(SendAgain(pdev, band, *t));
    }
    // All moved at once: the stream is laid out anew once, however many
    // places went out again.
    MoveDeferredBack(pdev, again);
    DropBandText(pdev);
}

void DropBandText(PDEV *pdev) {
    while (BandText *t = Head(pdev)) {
        Head(pdev) = t->lpEarlier;
        PoolFree(pdev->lpPool, t);
    }
}

}  // namespace pcl
