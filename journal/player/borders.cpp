// Borders around a side's grid or a logical page, borders with a shadow,
// crop marks, and the page-mark escapes that tell the driver where each
// page lies.  Borders are drawn in the side's device units; the record
// gives their sizes in its size units.
#include <algorithm>
#include <cstring>

#include "geometry.h"
#include "pages.h"
#include "pcl/drvesc.h"
#include "playback.h"

using namespace journal;

namespace {

// borders_wanted turns this style away before a pen is made; pen_style itself would answer it with
// a solid line.
constexpr int kLineNone = 1;

// Values outside 3 to 6 fall back to a solid line, so an odd style in the record still gives a
// usable pen.
int pen_style(int16_t lineStyle) {
    switch (lineStyle) {
    case 3: return PS_DASH;
    case 4: return PS_DOT;
    case 5: return PS_DASHDOT;
    case 6: return PS_DASHDOTDOT;
    default: return PS_SOLID;
    }
}

// A width of one with a style is a cosmetic pen of that style; otherwise
// a geometric pen with flat ends.
HPEN border_pen(PLAYER_CONTEXT *ctx, LONG width) {
    const int style = pen_style(ctx->jf.iLineStyle);
    // The mask clears the top byte of the colour, which GDI would otherwise read as a palette flag
    // instead of part of a plain RGB value.
    LOGBRUSH lb{BS_SOLID, ctx->jf.crLine & 0xFFFFFF, 0};
    if (width == 1 && style != PS_SOLID)
        return ExtCreatePen(PS_COSMETIC | static_cast<DWORD>(style), 1, &lb, 0, nullptr);
    // Flat ends stop the ink exactly at the end points. BorderLines already lengthens its lines by
    // half a width to fill the corners, so square or round caps would stick out.
    return ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | static_cast<DWORD>(style), static_cast<DWORD>(width), &lb, 0,
                        nullptr);
}

void draw_lines(PLAYER_CONTEXT *ctx, const std::vector<BORDER_LINE> &lines) {
    if (lines.empty()) return;
    // The saved state covers the raster operation, the pen and the current position, all of which
    // the loop changes.
    int saved = SaveDC(ctx->hdc);
    SetROP2(ctx->hdc, R2_COPYPEN);
    HPEN pens[2] = {nullptr, nullptr};
    for (const BORDER_LINE &l : lines) {
        // At most two pens serve the whole list, each made from the first line of its kind. This
        // relies on every plain line in a list having one width and every shadow line another, as
        // BorderLines and CropMarkLines arrange.
        HPEN &pen = pens[l.shadow ? 1 : 0];
        if (!pen) pen = border_pen(ctx, l.width);
        // The slot stays null after a failure, so this line is left out and the next one of its
        // kind tries again.
        if (!pen) continue;
        SelectObject(ctx->hdc, pen);
        MoveToEx(ctx->hdc, l.from.x, l.from.y, nullptr);
        LineTo(ctx->hdc, l.to.x, l.to.y);
    }
    // The old pen has to be back in the DC before the loop below, since GDI does not delete a pen
    // that is still selected.
    RestoreDC(ctx->hdc, saved);
    for (HPEN p : pens)
        if (p) DeleteObject(p);
}

LONG width_of(PLAYER_CONTEXT *ctx, LONG value, int scale, LONG resolution) {
    return GetBorderWidth(ctx, value, scale, resolution);
}

bool borders_wanted(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *side) {
    const JF_RECORD &jf = ctx->jf;
    if (!(jf.fFlags & JFF_BORDERS) || jf.iLineStyle == kLineNone) return false;
    if (side->fFlags & (PP_INSTRUCTION | PP_BLANK)) return false;
    if ((side->fFlags & PP_BACK) && jf.wBorderValue == JF_BORDER_NO_BACK) return false;
    return true;
}

}  // namespace

// Appends lines to the list without drawing. The block holds rows, columns, left, top, cell width
// and cell height, in that order; the last two are sizes, not edges. Each line is given by its
// centre, so half widths are added or taken off throughout to place its ink.
void BorderLines(PLAYER_CONTEXT *ctx, const LONG block[6], BOOL shadow, BOOL logical, BOOL turned180, int scale,
                 LONG resolution, std::vector<BORDER_LINE> *lines) {
    const JF_RECORD &jf = ctx->jf;
    const int kind = jf.wBorder & 0xFF, style = jf.wBorder >> 8;
    // A count of zero is treated as one, so the block has at least one cell.
    const LONG rows = std::max<LONG>(block[0], 1), columns = std::max<LONG>(block[1], 1);
    // Kind 3 gets lines one unit wide whatever the record's width says; DrawBordersOnPhysicalPage
    // also gives that kind no shadow.
    const LONG W = kind == 3 ? 1 : width_of(ctx, jf.wLineWidth, scale, resolution);
    LONG x = block[2], y = block[3], cw = block[4], ch = block[5];
    if (logical) {
        // Puts the ink just outside the page. With left 100, width 50 and W 4, x becomes 98 and cw
        // 54, so the lines centre on 98 and 152 and cover 96 to 100 and 150 to 154.
        cw += W;
        ch += W;
        x -= W / 2;
        y -= W / 2;
    } else {
        // For a side's grid the first line starts on the block's edge. With left 10, two columns
        // of 100 and W 4, the centres are 12, 112 and 212, and the horizontal lines run from 10 to
        // 214 to close the corners.
        x += W / 2;
        y += W / 2;
    }
    const bool inner = (style & JFBS_GRID) != 0;
    for (LONG k = 0; k <= columns; ++k) {
        // The grid style keeps only the lines between cells, so a single row and column yields no
        // lines at all.
        if (inner && (k == 0 || k == columns)) continue;
        const LONG at = x + k * cw;
        lines->push_back({{at, y - W / 2}, {at, y + rows * ch + W / 2}, W, FALSE});
    }
    for (LONG k = 0; k <= rows; ++k) {
        if (inner && (k == 0 || k == rows)) continue;
        const LONG at = y + k * ch;
        lines->push_back({{x - W / 2, at}, {x + columns * cw + W / 2, at}, W, FALSE});
    }
    if (!shadow) return;
    // The shadow is measured from the block itself.
    const LONG S = width_of(ctx, jf.wSecondWidth, scale, resolution);
    const LONG O = width_of(ctx, jf.wShadowOffset, scale, resolution);
    x = block[2];
    y = block[3];
    cw = block[4];
    ch = block[5];
    // On a page turned by 180 degrees the shadow goes to the left and above, which is right and
    // below for someone reading the page the turned way round.
    if (turned180) {
        const LONG vx = x - S / 2, vy = y - O - S / 2 - W;
        lines->push_back({{vx, vy}, {vx, vy + ch + S / 2 + W}, S, TRUE});
        const LONG hy = y - S / 2, hx = x - O - S / 2 - W;
        lines->push_back({{hx, hy}, {hx + cw + S / 2 + W, hy}, S, TRUE});
    } else {
        // The band sits directly beyond a logical page's border line. With left 0, cw 100, W 2 and
        // S 6 it centres on 105 and covers 102 to 108, while the border covers 100 to 102.
        const LONG vx = x + S / 2 + cw + W;
        lines->push_back({{vx, y + O}, {vx, y + O + ch + S / 2 + W}, S, TRUE});
        const LONG hy = y + S / 2 + ch + W;
        lines->push_back({{x + O, hy}, {x + O + cw + S / 2 + W, hy}, S, TRUE});
    }
}

void CropMarkLines(PLAYER_CONTEXT *ctx, const LONG block[6], int scale, LONG resolution,
                   std::vector<BORDER_LINE> *lines) {
    const JF_RECORD &jf = ctx->jf;
    const int style = jf.wBorder >> 8;
    const LONG W = width_of(ctx, jf.wLineWidth, scale, resolution);
    const LONG L = width_of(ctx, jf.wSecondWidth, scale, resolution);
    // These are the same centre lines BorderLines uses for a logical page: left 100, width 50 and
    // W 4 give 98 and 152.
    const LONG left = block[2] - W / 2, top = block[3] - W / 2;
    const LONG right = left + block[4] + W, bottom = top + block[5] + W;
    const POINT corners[4] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    // Corner marks win when the record sets both crop styles.
    if (style & JFBS_CORNER_CROP) {
        // Crop marks reuse the shadow's fields: the second width is the length of a mark and the
        // shadow offset is its gap from the corner.
        const LONG G = width_of(ctx, jf.wShadowOffset, scale, resolution);
        for (const POINT &c : corners) {
            // The signs point each mark away from the page. At left 98, with a gap of 20 and a
            // length of 60, the horizontal mark runs from 18 to 78.
            const LONG sx = c.x == left ? -1 : 1, sy = c.y == top ? -1 : 1;
            lines->push_back({{c.x + sx * (G + L), c.y}, {c.x + sx * G, c.y}, W, FALSE});
            lines->push_back({{c.x, c.y + sy * (G + L)}, {c.x, c.y + sy * G}, W, FALSE});
        }
    } else if (style & JFBS_CROSS_CROP) {
        for (const POINT &c : corners) {
            // Each cross is centred on its corner, so its arms are twice L from end to end.
            lines->push_back({{c.x - L, c.y}, {c.x + L, c.y}, W, FALSE});
            lines->push_back({{c.x, c.y - L}, {c.x, c.y + L}, W, FALSE});
        }
    }
}

void DrawBordersOnPhysicalPage(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side) {
    const int kind = ctx->jf.wBorder & 0xFF, style = ctx->jf.wBorder >> 8;
    if (!borders_wanted(ctx, side) || !(kind & JFB_PHYSICAL)) return;
    const LONG block[6] = {side->cRows, side->cColumns, side->gridOrigin.x, side->gridOrigin.y, side->cell.cx,
                           side->cell.cy};
    std::vector<BORDER_LINE> lines;
    // Single and grid styles take precedence over the shadow. With none of the three set the list
    // stays empty and draw_lines leaves the DC alone.
    if (style & (JFBS_SINGLE | JFBS_GRID))
        BorderLines(ctx, block, FALSE, FALSE, FALSE, side->iBorderScale, side->resolution.cx, &lines);
    else if (style & JFBS_SHADOW)
        BorderLines(ctx, block, kind != 3, FALSE, (side->fFlags & PP_SWAPPED) != 0, side->iBorderScale,
                    side->resolution.cx, &lines);
    draw_lines(ctx, lines);
}

void DrawBordersOnLogicalPage(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page) {
    const int kind = ctx->jf.wBorder & 0xFF, style = ctx->jf.wBorder >> 8;
    if (!borders_wanted(ctx, side) || !(kind & JFB_LOGICAL) || (page->fFlags & LP_BLANK)) return;
    // The right and bottom members of this rectangle are used as a width and a height, because
    // that is what the last two block entries mean.
    const LONG block[6] = {1, 1, page->border.left, page->border.top, page->border.right, page->border.bottom};
    std::vector<BORDER_LINE> lines;
    // Crop marks replace the box; a page gets one or the other.
    if (style & (JFBS_CORNER_CROP | JFBS_CROSS_CROP))
        CropMarkLines(ctx, block, side->iBorderScale, side->resolution.cx, &lines);
    else if (style & (JFBS_SINGLE | JFBS_SHADOW))
        BorderLines(ctx, block, (style & JFBS_SHADOW) != 0, TRUE, (page->fFlags & LP_TURNED_180) != 0,
                    side->iBorderScale, side->resolution.cx, &lines);
    draw_lines(ctx, lines);
}

namespace {

// Sends one page mark; a reply of 0 ends page marks for the job.
void send_page_mark(PLAYER_CONTEXT *ctx, PAGE_MARK_BLOCK *in) {
    in->cbSize = PAGE_MARK_BLOCK_SIZE;
    in->wQuery = PAGE_MARK_QUERY;
    // The output block starts as a copy with a zero reply, so a driver that does not fill it in
    // counts as one that wants no more marks. The escape's own return value plays no part.
    in->dwReply = 0;
    PAGE_MARK_BLOCK out = *in;
    ExtEscape(ctx->hdc, static_cast<int>(DRVESC_PAGE_MARK), PAGE_MARK_BLOCK_SIZE, reinterpret_cast<LPCSTR>(in),
              PAGE_MARK_BLOCK_SIZE, reinterpret_cast<LPSTR>(&out));
    if (out.dwReply == 0) ctx->bOptions |= JFOPT_NO_PAGE_MARKS;
}

}  // namespace

// A value of 0 for which marks the start of the side and anything else its end. Borders belong to
// the start, so they are drawn once and lie beneath what the side's pages draw later.
void DoPhysicalPageMarks(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, int which) {
    // Borders do not depend on the driver's interest in page marks.
    if (which == 0 && !(side->fFlags & PP_BLANK)) DrawBordersOnPhysicalPage(ctx, side);
    if (ctx->bOptions & JFOPT_NO_PAGE_MARKS) return;
    // Clearing the block sends zeros for the fields a physical event does not set, such as the
    // viewport and the margins.
    PAGE_MARK_BLOCK b{};
    b.wEvent = which == 0 ? PAGE_MARK_PHYSICAL_START : PAGE_MARK_PHYSICAL_END;
    b.bBackSide = (side->fFlags & PP_BACK) ? 0xFF : 0;
    b.dwScale = static_cast<uint32_t>(side->iScale);
    // The block's fields change meaning with wEvent: here they carry rows, columns and cell sizes,
    // while DoLogicalPageMarks puts an angle, a place and counts in the same ones.
    b.wTurnOrRows = side->cRows;
    b.wPlaceOrColumns = side->cColumns;
    b.u.dwCellWidth = static_cast<uint32_t>(side->cell.cx);
    b.dwExtentOrCellHeight = static_cast<uint32_t>(side->cell.cy);
    send_page_mark(ctx, &b);
}

void DoLogicalPageMarks(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page, int which) {
    static const uint16_t events[4] = {PAGE_MARK_LOGICAL_START_INSIDE, PAGE_MARK_LOGICAL_START_OUTSIDE,
                                       PAGE_MARK_LOGICAL_END_INSIDE, PAGE_MARK_LOGICAL_END_OUTSIDE};
    // The border goes out with the outside start event only, and before the option is tested, so
    // it is drawn even when page marks are off.
    if (which == 1) DrawBordersOnLogicalPage(ctx, side, page);
    if (ctx->bOptions & JFOPT_NO_PAGE_MARKS) return;
    PAGE_MARK_BLOCK b{};
    // The mask keeps the index inside the four entries of the table.
    b.wEvent = events[which & 3];
    b.wTurn180 = (page->fFlags & LP_TURNED_180) && !(side->fFlags & PP_BLANK) ? 180 : 0;
    b.bBackSide = (side->fFlags & PP_BACK) ? 0xFF : 0;
    b.dwScale = static_cast<uint32_t>(page->scaleX);
    // The 90 degree flag counts only when the page is rotated at all; a rotated page without it
    // reports 270.
    b.wTurnOrRows = !(page->fFlags & LP_ROTATED) ? 0 : (page->fFlags & LP_ROTATED_90) ? 90 : 270;
    // A poster at 100 percent or less is reported like an ordinary page. Above that the place is
    // the tile, counted from 1, so tile index 0 is sent as 1.
    const bool poster = ctx->jf.wLayoutType == JFL_POSTER && ctx->jf.wScale > 100;
    b.wPlaceOrColumns = poster ? static_cast<uint16_t>(page->iPosterTile + 1) : ctx->iPlaceOnSheet;
    b.u.logical.wPagesPerSide = poster ? 1 : static_cast<uint16_t>(PagesPerSide(ctx));
    b.u.logical.wTileCount = poster ? static_cast<uint16_t>(side->cPosterTiles) : 1;
    b.dwExtentOrCellHeight = static_cast<uint32_t>(page->rotationExtent);
    b.rcViewport[0] = page->viewportOrg.x;
    b.rcViewport[1] = page->viewportOrg.y;
    // The viewport is sent as edges: an origin of 100 and an extent of 500 give a right edge of
    // 600.
    b.rcViewport[2] = page->viewportOrg.x + page->viewportExt.cx;
    b.rcViewport[3] = page->viewportOrg.y + page->viewportExt.cy;
    // The margins stay zero for the two inside events.
    if (b.wEvent == PAGE_MARK_LOGICAL_START_OUTSIDE || b.wEvent == PAGE_MARK_LOGICAL_END_OUTSIDE) {
        b.rcMargins[0] = page->pageMark.left;
        b.rcMargins[1] = page->pageMark.top;
        b.rcMargins[2] = page->pageMark.right;
        b.rcMargins[3] = page->pageMark.bottom;
    }
    send_page_mark(ctx, &b);
}
