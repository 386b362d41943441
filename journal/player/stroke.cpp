// Paths, clipping and strokes: JR_STROKEANDFILL records, and the clip
// list every drawing record carries, each intersected with the logical
// page's cell.  Journal coordinates are the recorder's device units, and
// paths come in sixteenths of them.
#include <algorithm>
#include <cstring>
#include <new>

#include "pcl/drvesc.h"
#include "playback.h"
#include "player.h"

using namespace journal;

namespace {

// The journal's bytes left from the current position.

constexpr size_t kBlock = 256;

// ---------------------------------------------------------------------------
// Handing points to GDI.

bool horizontal(POINT a, POINT b) { return a.y == b.y; }
bool vertical(POINT a, POINT b) { return a.x == b.x; }

// Four corners going round an axis-parallel rectangle.
bool axis_rectangle(const POINT *p) {
    // The first edge may run either way, and the edge from the last corner back to the first is
    // tested too.
    bool hv = horizontal(p[0], p[1]) && vertical(p[1], p[2]) && horizontal(p[2], p[3]) && vertical(p[3], p[0]);
    bool vh = vertical(p[0], p[1]) && horizontal(p[1], p[2]) && vertical(p[2], p[3]) && horizontal(p[3], p[0]);
    return hv || vh;
}

// Paints a plain rectangle at once with PatBlt instead of adding it to the path, and returns true
// when it did. The path then stays empty, so the caller's later FillPath has nothing to add.
// PATCOPY ignores the DC's drawing mode, hence the test for R2_COPYPEN.
bool rectangle_shortcut(PLAYER_CONTEXT *ctx, const POINT *pts, const BYTE *types, size_t n) {
    if (GetROP2(ctx->hdc) != R2_COPYPEN) return false;
    if (n == 4) {
        if (types[0] != PT_MOVETO || types[1] != PT_LINETO || types[2] != PT_LINETO ||
            types[3] != (PT_LINETO | PT_CLOSEFIGURE))
            return false;
        if (pts[0].x != pts[3].x && pts[0].y != pts[3].y) return false;
    } else if (n == 5) {
        if (types[0] != PT_MOVETO || types[1] != PT_LINETO || types[2] != PT_LINETO || types[3] != PT_LINETO ||
            types[4] != (PT_LINETO | PT_CLOSEFIGURE) || pts[4].x != pts[0].x || pts[4].y != pts[0].y)
            return false;
    } else {
        return false;
    }
    if (!axis_rectangle(pts)) return false;
    LONG left = std::min({pts[0].x, pts[1].x, pts[2].x, pts[3].x});
    LONG right = std::max({pts[0].x, pts[1].x, pts[2].x, pts[3].x});
    LONG top = std::min({pts[0].y, pts[1].y, pts[2].y, pts[3].y});
    LONG bottom = std::max({pts[0].y, pts[1].y, pts[2].y, pts[3].y});
    PatBlt(ctx->hdc, left, top, right - left, bottom - top, PATCOPY);
    return true;
}

// One block of points, added to the DC's path.
void myPolyDraw(PLAYER_CONTEXT *ctx, const POINT *pts, const BYTE *types, size_t n, BOOL firstBlock) {
    if (n == 0) return;
    // A first block this short is the whole path: PlayPath hands over a block early only when it
    // holds at least 254 points.
    if (firstBlock && rectangle_shortcut(ctx, pts, types, n)) return;
    if (!QueryBanding(ctx)) {
        PolyDraw(ctx->hdc, pts, types, static_cast<int>(n));
        return;
    }
    // A banding surface takes runs of one kind of point.
    size_t i = 0;
    while (i < n) {
        const BYTE kind = types[i] & ~PT_CLOSEFIGURE;
        size_t j = i;
        bool close = false;
        while (j < n && (types[j] & ~PT_CLOSEFIGURE) == kind) {
            close = (types[j] & PT_CLOSEFIGURE) != 0;
            ++j;
            if (close) break;
        }
        size_t count = j - i;
        if (kind == PT_MOVETO) {
            // Of several moves in a row only the last one sets the position.
            MoveToEx(ctx->hdc, pts[j - 1].x, pts[j - 1].y, nullptr);
        } else if (kind == PT_BEZIERTO) {
            // A run that does not come in threes takes the points after it.
            size_t whole = std::min((count + 2) / 3 * 3, n - i);
            // A run of 4 curve points is widened to 6. If just 5 points are left in the block, all
            // 5 are consumed but only the first 3 are drawn, as PolyBezierTo takes whole curves.
            // The close flag is read again because the run's last point has changed.
            j = i + whole;
            close = (types[j - 1] & PT_CLOSEFIGURE) != 0;
            whole -= whole % 3;
            if (whole) PolyBezierTo(ctx->hdc, pts + i, static_cast<DWORD>(whole));
        } else {
            PolylineTo(ctx->hdc, pts + i, static_cast<DWORD>(count));
        }
        if (close) CloseFigure(ctx->hdc);
        i = j;
    }
}

}  // namespace

// Asks the driver once and keeps the answer in iBanding, where a negative value means not asked
// yet. Any reply but 1, errors included, is kept as 0.
int QueryBanding(PLAYER_CONTEXT *ctx) {
    PLAYER_DRAWING *d = ctx->pDraw;
    if (d->iBanding < 0) d->iBanding = ExtEscape(ctx->hdc, static_cast<int>(DRVESC_QUERY_BANDING), 0, nullptr, 0, nullptr) == 1;
    return d->iBanding;
}

// Leaves a finished path selected in the DC, which the caller has to stroke, fill, turn into a
// clip or abort. The path goes to GDI in blocks of up to kBlock points.
BOOL PlayPath(PLAYER_CONTEXT *ctx, const JfPathPoints &path, BOOL firstBlock) {
    // The DC takes sixteenths of a unit while the path is built; points
    // are turned with the page in the same sixteenths.
    XFORM old{1, 0, 0, 1, 0, 0};
    GetWorldTransform(ctx->hdc, &old);
    const XFORM sixteenth{1.0f / 16, 0, 0, 1.0f / 16, 0, 0};
    SetWorldTransform(ctx->hdc, &sixteenth);
    // The extent has to be in the same sixteenths as the points. With an extent of 4800 units, x =
    // 1600 (100 units) turned by 90 degrees gives y = 76800 - 1600 = 75200, which is 4700 units.
    const LONG extent = static_cast<LONG>(ctx->adwPlacement[JFPLACE_EXTENT]) * 16;
    const BYTE placement = ctx->bOptions & JFOPT_PLACEMENT_MASK;

    BeginPath(ctx->hdc);
    POINT pts[kBlock];
    BYTE types[kBlock];
    size_t n = 0;
    size_t bezierLeft = 0;  // points still to come of the current curve
    for (size_t k = 0; k < path.points.size(); ++k) {
        const BYTE type = path.types[k];
        size_t needed = 1;
        if ((type & ~PT_CLOSEFIGURE) == PT_BEZIERTO) {
            // At the first point of a curve, room for all three is demanded, so a curve is never
            // split between blocks. With 254 points held, 254 + 3 exceeds 256 and the block is
            // flushed first; with 253 the curve just fits.
            if (bezierLeft == 0) bezierLeft = 3;
            needed = bezierLeft;
            --bezierLeft;
        } else {
            bezierLeft = 0;
        }
        if (n + needed > kBlock) {
            myPolyDraw(ctx, pts, types, n, firstBlock);
            firstBlock = FALSE;
            n = 0;
        }
        POINT p{path.points[k].x, path.points[k].y};
        pts[n] = RotatePoint(placement, extent, p);
        types[n++] = type;
    }
    myPolyDraw(ctx, pts, types, n, firstBlock);
    EndPath(ctx->hdc);
    // The old transform can return before the path is used, since GDI records path points already
    // transformed.
    SetWorldTransform(ctx->hdc, &old);
    return TRUE;
}

int jfReadPathRecordSub(PLAYER_CONTEXT *ctx, BOOL firstBlock) {
    uint32_t length;
    // The length is held against the bytes left before anything is allocated, so a damaged length
    // cannot ask for a huge buffer.
    if (jfReadValue(ctx, &length) || length > jfJournalLeft(ctx)) return jfFail(ctx);
    std::vector<BYTE> bytes;
    JfPathPoints path;
    try {
        bytes.resize(length);
    } catch (const std::bad_alloc &) {
        return jfFail(ctx);
    }
    // The global PlayPath decodes the bytes into points and types; the overload called below draws
    // them.
    if ((length && jfReadJournal(ctx, bytes.data(), length)) || !::PlayPath(bytes.data(), length, &path))
        return jfFail(ctx);
    PlayPath(ctx, path, firstBlock);
    return ctx->iError;
}

// GDI copies the region, so hrgnPage stays the context's own. A null region removes clipping
// altogether.
void SelectPageClip(PLAYER_CONTEXT *ctx) { SelectClipRgn(ctx->hdc, ctx->pDraw->hrgnPage); }

// Reads the clip list at the current position and narrows the DC's clip to it. Drawing handlers
// must call SelectPageClip afterwards, because a list of kind JF_CLIP_NONE leaves the clip as it
// finds it.
int jfReadClippingList(PLAYER_CONTEXT *ctx) {
    uint8_t kind;
    if (jfReadValue(ctx, &kind)) return jfFail(ctx);
    std::vector<RECT> rects;
    switch (kind) {
    case JF_CLIP_NONE: return ctx->iError;
    case JF_CLIP_RECT: {
        RECT r;
        if (jfReadValue(ctx, &r)) return jfFail(ctx);
        rects.push_back(r);
        break;
    }
    case JF_CLIP_RECTS: {
        uint32_t count;
        // Multiplied in 64 bits: in 32 bits a count of 0x10000001 would wrap to 16 bytes and pass.
        if (jfReadValue(ctx, &count) || static_cast<uint64_t>(count) * sizeof(RECT) > jfJournalLeft(ctx)) return jfFail(ctx);
        try {
            rects.resize(count);
        } catch (const std::bad_alloc &) {
            return jfFail(ctx);
        }
        if (count && jfReadJournal(ctx, rects.data(), count * static_cast<DWORD>(sizeof(RECT)))) return jfFail(ctx);
        break;
    }
    case JF_CLIP_PATH: {
        int mode = SetPolyFillMode(ctx->hdc, ALTERNATE);
        // FALSE keeps a rectangular clip path from being painted by the PatBlt shortcut.
        int r = jfReadPathRecordSub(ctx, FALSE);
        if (mode) SetPolyFillMode(ctx->hdc, mode);
        if (r) return r;
        // SelectClipPath intersects with the current clip, so the page's cell must be in place
        // first.
        SelectPageClip(ctx);
        SelectClipPath(ctx->hdc, RGN_AND);
        return ctx->iError;
    }
    default:
        // The recorder writes no other kind: the record is damaged.
        return jfFail(ctx);
    }
    const BYTE placement = ctx->bOptions & JFOPT_PLACEMENT_MASK;
    const LONG extent = static_cast<LONG>(ctx->adwPlacement[JFPLACE_EXTENT]);
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    HRGN part = CreateRectRgn(0, 0, 0, 0);
    if (!rgn || !part) {
        if (rgn) DeleteObject(rgn);
        if (part) DeleteObject(part);
        return jfFail(ctx);
    }
    for (RECT r : rects) {
        RotateRectC(placement, extent, &r);
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        // Clip regions are in device units, unlike the journal's rectangles. The mapping may flip
        // an axis, hence the minimum and maximum below.
        LPtoDP(ctx->hdc, corners, 2);
        RECT d{std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
               std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
        if (placement & JFOPT_TURNED_180) {
            d.left += 1;
            d.top += 1;
            d.right -= 1;
            d.bottom -= 1;
        }
        SetRectRgn(part, d.left, d.top, d.right, d.bottom);
        CombineRgn(rgn, rgn, part, RGN_OR);
    }
    // An empty result is not an error: it is selected and nothing gets drawn, as with a list of no
    // rectangles. Only a failed combine falls back to the page clip.
    if (ctx->pDraw->hrgnPage && CombineRgn(rgn, rgn, ctx->pDraw->hrgnPage, RGN_AND) == ERROR_REGION)
        SelectPageClip(ctx);
    else
        SelectClipRgn(ctx->hdc, rgn);
    DeleteObject(part);
    DeleteObject(rgn);
    return ctx->iError;
}

// Plays one path record: head, clip list, then path, in the order they lie in the journal. The DC
// settings changed here are put back at the end, also when reading the clip or path fails.
int StrokeAndFillRecord(PLAYER_CONTEXT *ctx) {
    STROKEANDFILL_HEAD h;
    if (jfReadValue(ctx, &h)) return jfFail(ctx);
    const bool stroke = (h.fFlags & SAF_STROKE) != 0;
    const bool fill = (h.fFlags & SAF_FILL) != 0;
    // Any other flag bit marks the record as damaged.
    if (h.fFlags & ~(SAF_STROKE | SAF_FILL)) return jfFail(ctx);

    HGDIOBJ oldPen = nullptr, oldBrush = nullptr;
    bool penSelected = false, brushSelected = false;
    if (h.idPen == 0) oldPen = SelectObject(ctx->hdc, GetStockObject(NULL_PEN));
    else if (!(penSelected = jfSelectPen(ctx, h.idPen))) return ctx->iError;
    if (h.idBrush == 0) {
        oldBrush = SelectObject(ctx->hdc, GetStockObject(NULL_BRUSH));
    } else if (!(brushSelected = jfSelectBrush(ctx, h.idBrush))) {
        // The pen is already selected at this point and has to be undone before leaving.
        if (penSelected) jfUnSelectPen(ctx, h.idPen);
        else if (oldPen) SelectObject(ctx->hdc, oldPen);
        return ctx->iError;
    }
    int oldFill = fill ? SetPolyFillMode(ctx->hdc, h.wFillMode == WINDING ? WINDING : ALTERNATE) : 0;
    const int fore = h.wMix & 0xFF;
    const bool knownRop = fore >= static_cast<int>(R2_BLACK) && fore <= static_cast<int>(R2_WHITE);
    // A mix outside the R2 codes leaves the DC's mode alone, and the 0 kept here tells the end of
    // the function not to restore it.
    int oldRop = knownRop ? SetROP2(ctx->hdc, fore) : 0;
    // The low byte is the foreground mix and the high byte the background one: 0x0D0D gives
    // OPAQUE, 0x0B0D gives TRANSPARENT.
    int oldBk = SetBkMode(ctx->hdc, (h.wMix & 0xFF) == (h.wMix >> 8) ? OPAQUE : TRANSPARENT);

    // The shortcut paints immediately and leaves no path behind, so it is allowed only when a fill
    // is all that is wanted and no path nesting is active.
    const BOOL pureFill = h.idPen == 0 && h.idBrush != 0 && fill && !stroke && ctx->cPathNesting == 0;
    // The clip comes first because a DC holds one path at a time: a clip path must be used up
    // before the drawn path begins.
    if (jfReadClippingList(ctx) == JF_ERROR_NONE && jfReadPathRecordSub(ctx, pureFill) == JF_ERROR_NONE) {
        if (stroke && fill) StrokeAndFillPath(ctx->hdc);
        else if (stroke) StrokePath(ctx->hdc);
        else if (fill) FillPath(ctx->hdc);
        else AbortPath(ctx->hdc);
    }

    SelectPageClip(ctx);
    if (oldRop) SetROP2(ctx->hdc, oldRop);
    if (oldBk) SetBkMode(ctx->hdc, oldBk);
    if (oldFill) SetPolyFillMode(ctx->hdc, oldFill);
    if (penSelected) jfUnSelectPen(ctx, h.idPen);
    else if (oldPen) SelectObject(ctx->hdc, oldPen);
    if (brushSelected) jfUnSelectBrush(ctx, h.idBrush);
    else if (oldBrush) SelectObject(ctx->hdc, oldBrush);
    return ctx->iError;
}
