// Page geometry: paper metrics, sheet orientation and the placement of
// every logical page on its side.
#include "geometry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "player.h"

using namespace journal;

// One remembered answer of the printer's DeviceMetrics. The array that holds these is grown with
// realloc, which moves them byte by byte, so the members must stay plain data without constructors
// or owned pointers.
struct METRICS_ENTRY {
    DEVMODEW dm;  // public part
    PAGE_METRICS metrics;
    // METRICS_PHYSICAL or METRICS_LOGICAL, as the caller of GetPaperSizes asked. Equal DEVMODEs
    // with different keys are kept as separate entries.
    int key;
};

// A growing array searched from its start. GetPaperSizes makes it at the first answer worth
// keeping and FreeMetricsCache releases it; both use the C allocator, so neither new nor delete
// may be mixed in.
struct METRICS_CACHE {
    METRICS_ENTRY *entries;
    DWORD count;
    DWORD capacity;
};

namespace {

// Entries added when the array is full: the capacity goes 0, 15, 30 and so on.
constexpr DWORD kCacheGrowth = 15;
// The limit that ends both counting loops of GetPosterPageCount when overlap and scale ask for too
// many tiles.
constexpr int kMaxTilesPerAxis = 64;
constexpr short kPortrait = 1;
constexpr short kLandscape = 2;

// a * b / c in 64 bits; a when c is 0.
LONG muldiv(int64_t a, int64_t b, int64_t c) { return c ? static_cast<LONG>(a * b / c) : static_cast<LONG>(a); }

// A record size (gutter, creep, overlap, borders) in dots.
LONG to_dots(PLAYER_CONTEXT *ctx, LONG value, LONG resolution) {
    // wSizeUnits is the number of record units in the length that the resolution counts: 50 units
    // of 100 at 600 dots give 300. The division drops the fraction, and with wSizeUnits 0 the
    // value is taken as dots already.
    return muldiv(value, resolution, ctx->jf.wSizeUnits);
}

bool is_booklet(PLAYER_CONTEXT *ctx) { return ctx->jf.wBooklet == 1; }
bool is_nup(PLAYER_CONTEXT *ctx) { return (ctx->jf.fFlags & JFF_NUP) != 0; }
// A poster layout at 100 percent or less does not count as a poster. SetLogicalPageCoords then
// hands it to GetLogicalSize (unless N-up comes first), where it matches no special case and the
// page fills the printable area.
bool is_poster(PLAYER_CONTEXT *ctx) { return ctx->jf.wLayoutType == JFL_POSTER && ctx->jf.wScale > 100; }
bool landscape(const PHYSICAL_PAGE *side) { return side->dmOrientation == kLandscape; }

// The DEVMODE is held in a byte buffer, so its fields are written by offset and memcpy, not
// through a cast pointer.
void put_short(BYTE *dm, size_t ofs, short v) { memcpy(dm + ofs, &v, sizeof v); }

// Fills the page's own resolution, sizes and margins from its DEVMODE. The layout functions divide
// by these, so this has to succeed before a page is placed.
BOOL logical_metrics(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *page) {
    DWORD size = 0;
    BYTE *dm = ReadPageDevmode(ctx, FALSE, page, &size);
    if (!dm) return FALSE;
    PAGE_METRICS m;
    BOOL ok = GetPaperSizes(ctx, dm, size, &m, METRICS_LOGICAL);
    // Released before the result is tested, so that the failing path frees the buffer too.
    delete[] dm;
    if (!ok) return FALSE;
    page->resolution = m.resolution;
    page->printable = m.printable;
    page->physical = m.physical;
    page->margins = m.margins;
    return TRUE;
}

void set_side_metrics(PHYSICAL_PAGE *side, const PAGE_METRICS &m) {
    side->resolution = m.resolution;
    side->printable = m.printable;
    side->physical = m.physical;
    side->margins = m.margins;
}

// The orientation of the job's first page, which the fixed rules follow.
WORD first_orientation(PLAYER_CONTEXT *ctx) {
    // Blank pages have no orientation that counts and are passed over. Layout changes the
    // orientation of sides but not of logical pages, so the answer stays the same while the sides
    // are worked through.
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext)
        for (LOGICAL_PAGE *l = p->pFirstLogical; l; l = l->pNext)
            if (!(l->fFlags & LP_BLANK)) return l->dmOrientation;
    return kPortrait;
}

// The turn angle flags for a turned page by the rule of `orientation`.
DWORD turn_flags(PLAYER_CONTEXT *ctx, WORD orientation) {
    // w17 applies to landscape and w15 to the rest. An angle of 270 is marked by LP_ROTATED alone;
    // any other value, not just 90, also sets LP_ROTATED_90.
    WORD angle = orientation == kLandscape ? ctx->jf.rot.w17 : ctx->jf.rot.w15;
    return angle == 270 ? LP_ROTATED : LP_ROTATED | LP_ROTATED_90;
}

RECT scale_rect(const RECT &r, int64_t num, int64_t den) {
    // The four edges are truncated one by one, so a scaled margin can be up to a dot short of its
    // exact size.
    return {muldiv(r.left, num, den), muldiv(r.top, num, den), muldiv(r.right, num, den), muldiv(r.bottom, num, den)};
}

// This mirrors the margins on the diagonal, left with top and right with bottom, so the sums of
// opposite margins still fit a page whose width and height were exchanged.
RECT exchange_axes(const RECT &r) { return {r.top, r.left, r.bottom, r.right}; }

SIZE exchange(SIZE s) { return {s.cy, s.cx}; }

// A page's physical size in the sheet's device units.
SIZE on_sheet(const PHYSICAL_PAGE *side, const LOGICAL_PAGE *page) {
    // The page keeps its real size on paper: 5100 dots at 600 dpi become 2550 on a 300 dpi sheet.
    // The page's resolution must have been set by logical_metrics before.
    return {muldiv(page->physical.cx, side->resolution.cx, page->resolution.cx),
            muldiv(page->physical.cy, side->resolution.cy, page->resolution.cy)};
}

// Places a page of `image` size (margins included, in the side's units)
// at the fold of a booklet side, as page `index` of the pair; `m` its
// margins.  Across the fold the page is moved by `across`.
POINT at_fold(PHYSICAL_PAGE *side, int index, SIZE image, const RECT &m, LONG across) {
    // The result is where the page's printable part begins, counted from the side's printable
    // corner, hence the side's margin is taken off. The larger of the two margins is used as the
    // gap for both pages, so they stand equally far from the fold. With a sheet 7000 wide, all
    // margins 100 and an image of 3300, the fold is at 3500, the even page starts at 3500 - 100 -
    // 3100 - 100 = 200 and the odd one at 3500.
    POINT org;
    if (landscape(side)) {
        LONG fold = side->physical.cx / 2;
        LONG gap = std::max(m.left, m.right);
        LONG width = image.cx - m.left - m.right;
        org.x = (index % 2 == 0 ? fold - gap - width : fold + gap) - side->margins.left;
        org.y = across;
    } else {
        LONG fold = side->physical.cy / 2;
        LONG gap = std::max(m.top, m.bottom);
        LONG height = image.cy - m.top - m.bottom;
        org.y = (index % 2 == 0 ? fold - gap - height : fold + gap) - side->margins.top;
        org.x = across;
    }
    return org;
}

void clip_to_viewport(LOGICAL_PAGE *page) {
    // In a logical page's clip, right and bottom hold a width and a height, not edges.
    // SetViewPortsForLogicalPage turns them into edges.
    page->clip = {page->viewportOrg.x, page->viewportOrg.y, page->viewportExt.cx, page->viewportExt.cy};
}

}  // namespace

// The page's DEVMODE: the recorded one, or for a page that has none of
// its own (offset 0 holds no DEVMODE) a public one made from its fields.
BYTE *ReadPageDevmode(PLAYER_CONTEXT *ctx, BOOL physical, void *page, DWORD *size) {
    // The flag decides what the untyped pointer is cast to, so it must agree with the kind of page
    // passed. Whichever way the DEVMODE is obtained, the caller owns it and frees it with
    // delete[].
    DWORD ofs = physical ? static_cast<PHYSICAL_PAGE *>(page)->ofsDevmode : static_cast<LOGICAL_PAGE *>(page)->ofsDevmode;
    if (ofs) {
        BYTE *dm = GetDevmodeForPage(ctx, physical, page, size);
        if (dm && *size < sizeof(DEVMODEW)) *size = sizeof(DEVMODEW);  // the buffer is that large and zeroed
        return dm;
    }
    BYTE *dm = new (std::nothrow) BYTE[sizeof(DEVMODEW)]();
    if (!dm) {
        jfFail(ctx);
        return nullptr;
    }
    DEVMODEW d{};
    d.dmSpecVersion = DM_SPECVERSION;
    d.dmSize = sizeof d;
    d.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
    if (physical) {
        auto *p = static_cast<PHYSICAL_PAGE *>(page);
        d.dmPaperSize = static_cast<short>(p->dmPaperSize);
        d.dmOrientation = static_cast<short>(p->dmOrientation);
        d.dmCopies = static_cast<short>(p->dmCopies);
        d.dmDuplex = static_cast<short>(p->dmDuplex);
    } else {
        auto *l = static_cast<LOGICAL_PAGE *>(page);
        d.dmPaperSize = static_cast<short>(l->dmPaperSize);
        d.dmOrientation = static_cast<short>(l->dmOrientation);
        d.dmCopies = static_cast<short>(l->dmCopies);
    }
    memcpy(dm, &d, sizeof d);
    *size = sizeof d;
    return dm;
}

// ---------------------------------------------------------------------------
// Metrics.

int CompareDevmodes(const DEVMODEW *a, const DEVMODEW *b) {
    // The names are compared up to their terminator, because whatever lies behind it may differ
    // between DEVMODEs that mean the same. The result is 0 for equal and 1 for different and gives
    // no order to sort by.
    for (size_t i = 0; i < CCHDEVICENAME; ++i) {
        if (a->dmDeviceName[i] != b->dmDeviceName[i]) return 1;
        if (!a->dmDeviceName[i]) break;
    }
    constexpr size_t from = offsetof(DEVMODEW, dmSpecVersion);
    constexpr size_t to = offsetof(DEVMODEW, dmFormName);
    // The fixed fields between the two names are compared as one block. Fields behind the form
    // name and the driver's private data take no part, so DEVMODEs that differ just there share
    // one cached answer.
    if (memcmp(reinterpret_cast<const BYTE *>(a) + from, reinterpret_cast<const BYTE *>(b) + from, to - from)) return 1;
    for (size_t i = 0; i < CCHFORMNAME; ++i) {
        if (a->dmFormName[i] != b->dmFormName[i]) return 1;
        if (!a->dmFormName[i]) break;
    }
    return 0;
}

void AdjustPaperMargins(PAGE_METRICS *m) {
    // The driver side supplies left and top; the opposite margins are what remains. A sheet 4000
    // wide with 3800 printable and 100 on the left has 4000 - 3800 - 100 = 100 on the right.
    m->margins.right = m->physical.cx - m->printable.cx - m->margins.left;
    m->margins.bottom = m->physical.cy - m->printable.cy - m->margins.top;
}

BOOL GetPaperSizes(PLAYER_CONTEXT *ctx, const BYTE *devmode, DWORD size, PAGE_METRICS *out, int key) {
    // Zeroed first, so a DEVMODE shorter than the public structure compares equal to another one
    // with the same short contents.
    DEVMODEW pub{};
    memcpy(&pub, devmode, std::min<DWORD>(size, sizeof pub));
    METRICS_CACHE *cache = ctx->pMetricsCache;
    // A hit spares the call to the printer side. The stored metrics already have their right and
    // bottom margins, so nothing needs to be worked out again.
    if (cache)
        for (DWORD i = 0; i < cache->count; ++i)
            if (cache->entries[i].key == key && CompareDevmodes(&cache->entries[i].dm, &pub) == 0) {
                *out = cache->entries[i].metrics;
                return TRUE;
            }
    PAGE_METRICS m{};
    if (!ctx->printer->DeviceMetrics || !ctx->printer->DeviceMetrics(ctx, devmode, size, &m)) {
        jfFail(ctx);
        return FALSE;
    }
    // Every placement divides by these.
    if (m.resolution.cx <= 0 || m.resolution.cy <= 0 || m.printable.cx <= 0 || m.printable.cy <= 0 ||
        m.physical.cx < m.printable.cx || m.physical.cy < m.printable.cy) {
        // Refused metrics fail the job and are not cached. The callers rely on this check and
        // divide by resolution and printable size without testing them again.
        jfFail(ctx);
        return FALSE;
    }
    AdjustPaperMargins(&m);
    if (!cache) {
        // Zeroed memory gives a null array with count and capacity 0, which sends the first entry
        // through the growing step below.
        cache = static_cast<METRICS_CACHE *>(calloc(1, sizeof(METRICS_CACHE)));
        if (!cache) {
            jfFail(ctx);
            return FALSE;
        }
        ctx->pMetricsCache = cache;
    }
    if (cache->count == cache->capacity) {
        // The result goes to a local first: when realloc fails the old array is still valid and
        // still belongs to the cache, and FreeMetricsCache can release it.
        auto *grown = static_cast<METRICS_ENTRY *>(
            realloc(cache->entries, (cache->capacity + kCacheGrowth) * sizeof(METRICS_ENTRY)));
        if (!grown) {
            jfFail(ctx);
            return FALSE;
        }
        cache->entries = grown;
        cache->capacity += kCacheGrowth;
    }
    cache->entries[cache->count++] = {pub, m, key};
    *out = m;
    return TRUE;
}

// Clearing the pointer makes a second call harmless, and a later GetPaperSizes would start a new
// cache.
void FreeMetricsCache(PLAYER_CONTEXT *ctx) {
    if (ctx->pMetricsCache) {
        free(ctx->pMetricsCache->entries);
        free(ctx->pMetricsCache);
        ctx->pMetricsCache = nullptr;
    }
    // The null DEVMODE marks the end of use, and it is sent whether or not a cache existed. The
    // output pointer is null too, so a DeviceMetrics function has to test the DEVMODE before it
    // writes its answer.
    if (ctx->printer->DeviceMetrics) ctx->printer->DeviceMetrics(ctx, nullptr, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Helpers of the placement.

int ScaleImageSize(LONG cellWidth, LONG cellHeight, LONG *width, LONG *height, BOOL shrink) {
    // The factor is in thousandths, and images are made smaller but not larger. An image that
    // already fits, or has no size, keeps its size with factor 1000; this test also keeps zero out
    // of the divisions below.
    if (!shrink || *width <= 0 || *height <= 0 || (*width <= cellWidth && *height <= cellHeight)) return 1000;
    int64_t rx = static_cast<int64_t>(cellWidth) * 1000 / *width;
    int64_t ry = static_cast<int64_t>(cellHeight) * 1000 / *height;
    // The tighter axis decides for both, which keeps the shape: an image of 4800 x 5000 in a cell
    // of 2400 x 3000 gives 500 and 600, so it becomes 2400 x 2500. A cell whose size went negative
    // under its borders yields 0 instead of a mirrored image.
    int64_t r = std::max<int64_t>(std::min(rx, ry), 0);
    *width = static_cast<LONG>(*width * r / 1000);
    *height = static_cast<LONG>(*height * r / 1000);
    return static_cast<int>(r);
}

WORD SwapPlacement(WORD code, BOOL horizontal, BOOL vertical) {
    // The low four bits place the image across and the next four place it down. Mirroring
    // exchanges left with right or top with bottom, and any other value of a mirrored part becomes
    // the centre.
    WORD h = code & 0x0F, v = code & 0xF0;
    if (horizontal) h = h == POS_LEFT ? POS_RIGHT : h == POS_RIGHT ? POS_LEFT : POS_HCENTRE;
    if (vertical) v = v == POS_TOP ? POS_BOTTOM : v == POS_BOTTOM ? POS_TOP : POS_VCENTRE;
    return static_cast<WORD>(h | v);
}

// Gives the offset of an image inside an area according to the job's position code. An image
// larger than the area gets a negative offset for right, bottom and centre, so it sticks out on
// the side away from its anchor.
POINT ViewportPlacement(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LONG areaWidth, LONG areaHeight, LONG imageWidth,
                        LONG imageHeight, BOOL backSide, BOOL turned) {
    const JF_RECORD &jf = ctx->jf;
    bool scaling = (jf.fFlags & JFF_SCALING) != 0;
    const RECT &bm = side->borderMargins;
    // Without scaling the borders take no room from the area, so it is widened by them here and
    // the offset is moved back by the left and top margins at the end. With margins of 10, an
    // image of 400 in an area of 1000 set to the right gets 1020 - 400 - 10 = 610, while a centred
    // one stays at 300.
    if (!scaling) {
        areaWidth += bm.left + bm.right;
        areaHeight += bm.top + bm.bottom;
    }
    WORD code = jf.wPosition;
    if (is_nup(ctx)) {
        // For a turned page GetMultiUpSize passes cell and image in the page's axes. The position
        // code is meant for the sheet's axes, so both are changed back before it is applied.
        if (turned) {
            std::swap(areaWidth, areaHeight);
            std::swap(imageWidth, imageHeight);
        }
        // The contents of such a side are turned by 180 degrees, so the opposite corner is chosen
        // to end up at the wanted one.
        if (side->fFlags & PP_SWAPPED) code = SwapPlacement(code, TRUE, TRUE);
    }
    // On a back side the code is mirrored so that the image lies behind that of the front. With
    // equal orientations a flip on the short edge (duplex 3 for portrait, 2 for landscape)
    // exchanges top and bottom, and any other duplex value exchanges left and right. Of the
    // layouts here, JFL_OTHER_PAPER is the one that can ask for this.
    if (backSide && side->pPrev) {
        const PHYSICAL_PAGE *front = side->pPrev;
        if (front->dmOrientation == side->dmOrientation) {
            WORD shortEdge = front->dmOrientation == kLandscape ? 2 : 3;
            code = front->dmDuplex == shortEdge ? SwapPlacement(code, FALSE, TRUE) : SwapPlacement(code, TRUE, FALSE);
        } else if (front->dmDuplex != 3) {
            code = SwapPlacement(code, TRUE, TRUE);
        }
    }
    POINT off{0, 0};
    switch (code & 0x0F) {
    case POS_RIGHT: off.x = areaWidth - imageWidth; break;
    case POS_HCENTRE: off.x = (areaWidth - imageWidth) / 2; break;
    default: break;
    }
    switch (code & 0xF0) {
    case POS_BOTTOM: off.y = areaHeight - imageHeight; break;
    case POS_VCENTRE: off.y = (areaHeight - imageHeight) / 2; break;
    default: break;
    }
    if (scaling) {
        off.x += bm.left;
        off.y += bm.top;
    } else {
        off.x -= bm.left;
        off.y -= bm.top;
    }
    return off;
}

void SetupPageScaling(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, int percent) {
    // Scales are kept in thousandths: 75 percent is stored as 750.
    side->iScale = percent * 10;
    ctx->iBorderScale = percent * 10;
}

void SetManyUpPageScaling(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LONG width, LONG height, int rows, int columns,
                          BOOL keep) {
    // These are the values for a job without scaling or with an unusable area, so they are set
    // before the early return.
    side->iScale = 1000;
    ctx->iBorderScale = 1000;
    if (!(ctx->jf.fFlags & JFF_SCALING) || rows < 1 || columns < 1 || width <= 0 || height <= 0) return;
    LONG cw = width / columns, ch = height / rows;
    // A cell whose shape lies the other way from the area will hold its page turned, so it is
    // measured turned. An area of 4800 x 6400 with two rows has cells of 4800 x 3200, taken as
    // 3200 x 4800: the ratios are 666 and 750 and the scale is 666.
    if (!keep && (width > height) != (cw > ch)) std::swap(cw, ch);
    int64_t rx = static_cast<int64_t>(cw) * 1000 / width;
    int64_t ry = static_cast<int64_t>(ch) * 1000 / height;
    side->iScale = static_cast<int>(std::min(rx, ry));
    // Borders follow the ratio of the widths alone, even where the height limits the page.
    ctx->iBorderScale = static_cast<int>(rx);
}

// ---------------------------------------------------------------------------
// Border sizes.

LONG GetBorderWidth(PLAYER_CONTEXT *ctx, LONG value, int scale, LONG resolution) {
    // A line is at least one dot wide, otherwise thin borders would vanish: 6 dots scaled by 100
    // thousandths come to 0 and are drawn as 1. A recorded width of 0 becomes one dot as well.
    LONG v = to_dots(ctx, value, resolution);
    if (ctx->jf.fFlags & JFF_SCALE_BORDERS) v = muldiv(v, scale, 1000);
    return v == 0 ? 1 : v;
}

// Works out how far the border reaches on the four edges of a cell. It reads ctx->iBorderScale, so
// the scaling must have been set up for this side before. The horizontal resolution is used for
// all four edges.
void GetBorderMargins(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, BOOL physical) {
    const JF_RECORD &jf = ctx->jf;
    // The low byte of wBorder says what gets a border and the high byte says in which style.
    int kind = jf.wBorder & 0xFF, style = jf.wBorder >> 8;
    LONG res = side->resolution.cx;
    int scale = ctx->iBorderScale;
    RECT &m = side->borderMargins;
    side->halfWidth = {0, 0};
    bool given = (jf.fFlags & JFF_BORDER_EXTRA) != 0;
    if (given) {
        m = {GetBorderWidth(ctx, jf.awBorderExtra[0], scale, res), GetBorderWidth(ctx, jf.awBorderExtra[1], scale, res),
             GetBorderWidth(ctx, jf.awBorderExtra[2], scale, res), GetBorderWidth(ctx, jf.awBorderExtra[3], scale, res)};
        // Margins given in the record are final here; the extra dot at the end is added to them
        // just for kinds with JFB_PHYSICAL.
        if (!(kind & JFB_PHYSICAL)) return;
    } else {
        LONG w = GetBorderWidth(ctx, jf.wLineWidth, scale, res);
        LONG s = GetBorderWidth(ctx, jf.wSecondWidth, scale, res);
        switch (style) {
        case JFBS_SINGLE:
            m = {w, w, w, w};
            // Neighbouring cells share a single line, so half of it is kept for GetMultiUpSize,
            // which moves pages after the first column or row back by that amount.
            if ((kind & JFB_PHYSICAL) && kind != 3) side->halfWidth = {w / 2, w / 2};
            break;
        // The shadow lies to the right and below, so its width is added on those two edges.
        case JFBS_SHADOW: m = {w, w, w + s, w + s}; break;
        case JFBS_CORNER_CROP: {
            LONG all = s + GetBorderWidth(ctx, jf.wShadowOffset, scale, res);
            m = {all, all, all, all};
            break;
        }
        case JFBS_CROSS_CROP: m = {s, s, s, s}; break;
        default: m = {0, 0, 0, 0}; break;
        }
    }
    if (!physical && kind == 3) {
        m = {m.left + 1, m.top + 1, m.right + 1, m.bottom + 1};
        side->halfWidth = {0, 0};
    }
}

// The room all borders of the grid need together, taken off the printable area before it is
// divided into cells. Styles not handled here need none.
SIZE FindTotalBorderSize(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side) {
    const JF_RECORD &jf = ctx->jf;
    int kind = jf.wBorder & 0xFF, style = jf.wBorder >> 8;
    LONG c = side->cColumns, r = side->cRows;
    LONG res = side->resolution.cx;
    SIZE t{0, 0};
    if (jf.fFlags & JFF_BORDER_EXTRA) {
        const RECT &m = side->borderMargins;
        t = {(m.left + m.right) * c, (m.top + m.bottom) * r};
    } else if (style == JFBS_SINGLE) {
        LONG w = GetBorderWidth(ctx, jf.wLineWidth, ctx->iBorderScale, res);
        // Single lines are shared between neighbours, so c columns need c + 1 of them: two columns
        // with 6-dot lines take 18 dots. Shadowed cells share nothing and are counted one by one
        // below.
        t = {w * (c + 1), w * (r + 1)};
    } else if (style == JFBS_SHADOW) {
        LONG w = GetBorderWidth(ctx, jf.wLineWidth, ctx->iBorderScale, res) +
                 GetBorderWidth(ctx, jf.wSecondWidth, ctx->iBorderScale, res);
        t = {w * c, w * r};
    }
    if (kind == 3) t = {t.cx + c + 1, t.cy + r + 1};
    return t;
}

void InitializePhysicalBorders(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LONG width, LONG height, int rows,
                               int columns, BOOL keep, SIZE *total) {
    // The grid is divided by these, so an empty one counts as a single cell.
    if (rows < 1) rows = 1;
    if (columns < 1) columns = 1;
    side->cRows = static_cast<WORD>(rows);
    side->cColumns = static_cast<WORD>(columns);
    side->gridOrigin = {0, 0};
    side->borderMargins = {0, 0, 0, 0};
    side->halfWidth = {0, 0};
    side->cell = {width / columns, height / rows};
    *total = {0, 0};
    // Has to come before GetBorderMargins and FindTotalBorderSize, which take their line widths
    // from the border scale set here.
    SetManyUpPageScaling(ctx, side, width, height, rows, columns, keep);
    const JF_RECORD &jf = ctx->jf;
    if (!(jf.fFlags & (JFF_BORDERS | JFF_BORDER_EXTRA))) {
        side->borderSize = *total;
        return;
    }
    // Cells give up room for borders just when the job scales its pages. Otherwise the margins are
    // still worked out, because ViewportPlacement uses them, but the total stays 0.
    if (jf.fFlags & JFF_SCALING) {
        GetBorderMargins(ctx, side, FALSE);
        *total = FindTotalBorderSize(ctx, side);
        side->cell = {(width - side->borderMargins.right) / columns, (height - side->borderMargins.bottom) / rows};
    } else {
        GetBorderMargins(ctx, side, TRUE);
    }
    side->borderSize = *total;
}

// ---------------------------------------------------------------------------
// Placement by layout.

void GetMultiUpPosition(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, int k, int columns, int rows, int *row,
                        int *column) {
    const JF_RECORD &jf = ctx->jf;
    // Plain reading order, row by row: page 5, counted from 0, in three columns goes to row 1,
    // column 2. It also remains in force when an explicit order is absent or does not name the
    // page.
    int r = k / columns, c = k % columns;
    if (jf.wArrangement == JF_ARRANGE_EXPLICIT) {
        // The model's own order, given for the sheet as it lies.
        const DWORD *order = landscape(side) ? ctx->pOrder2 : ctx->pOrder1;
        if (order)
            for (int j = 0; j < columns * rows; ++j)
                if (order[j] == static_cast<DWORD>(k) + 1) {
                    r = j / columns;
                    c = j % columns;
                    break;
                }
    } else {
        // The order holds as the side is read: held so that its pages
        // stand upright, a side of pages turned by 90 or 270 degrees has
        // the rows of the sheet's grid as its columns.
        const bool across = (side->fFlags & PP_READ_TURNED) != 0;
        const int readColumns = across ? rows : columns, readRows = across ? columns : rows;
        r = k / readColumns;
        c = k % readColumns;
        // Both arrangements run down columns, 2 from the top and 3 from the bottom. With two rows,
        // page 3 lands in column 1, in row 1 for arrangement 2 and in row 0 for arrangement 3.
        if (jf.wArrangement == 2 || jf.wArrangement == 3) {
            r = jf.wArrangement == 2 ? k % readRows : readRows - 1 - k % readRows;
            c = k / readRows;
        }
        if (jf.fFlags & JFF_RIGHT_TO_LEFT) c = readColumns - 1 - c;
        if (across) {
            // Back to the sheet: the reader turned it by the pages' turn.
            const int readRow = r, readColumn = c;
            // A grid of one column and two rows is read as two columns when turned. Page 0 then
            // belongs in the bottom row for pages turned by 90 degrees and in the top row for the
            // other turn.
            if (side->fFlags & PP_READ_TURNED_90) {
                r = rows - 1 - readColumn;
                c = readRow;
            } else {
                r = readColumn;
                c = columns - 1 - readRow;
            }
        }
    }
    // The sheet itself is turned by 180 degrees, so the cell opposite the centre is taken. This is
    // done last and applies to explicit orders too.
    if (side->fFlags & PP_SWAPPED) {
        r = rows - 1 - r;
        c = columns - 1 - c;
    }
    *row = r;
    *column = c;
}

// Decides whether an N-up sheet is used in landscape; TRUE means it is. The metrics passed in must
// be those of the sheet in portrait, as SetupPageViewPorts asks for them.
BOOL GetMultiUpLayout(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, const PAGE_METRICS *portrait) {
    const JF_RECORD &jf = ctx->jf;
    if (jf.rot.wMode == JFROT_FIXED) {
        bool firstPortrait = first_orientation(ctx) != kLandscape;
        bool turn = firstPortrait ? jf.rot.w2 == 2 : jf.rot.w4 == 1;
        bool swap = ((firstPortrait ? jf.rot.b6 : jf.rot.b7) & 1) != 0;
        // The flag is set and cleared here, before the pages are placed: GetMultiUpPosition,
        // ViewportPlacement and SetLogicalPageCoords read it afterwards.
        side->fFlags = swap ? side->fFlags | PP_SWAPPED : side->fFlags & ~PP_SWAPPED;
        return turn;
    }
    int columns = std::max<int>(jf.wColumns, 1), rows = std::max<int>(jf.wRows, 1);
    // The side has no metrics of its own yet, and the border widths worked out next depend on its
    // resolution.
    side->resolution = portrait->resolution;
    SIZE total;
    InitializePhysicalBorders(ctx, side, portrait->printable.cx, portrait->printable.cy, rows, columns,
                              (jf.wPageChange & JFPC_KEEP_CELLS_UPRIGHT) != 0, &total);
    // Cells wider than high on the portrait sheet ask for a turned one. On 4960 x 7016 one column
    // of two rows gives cells of 4960 x 3508, so the sheet is turned, and GetMultiUpSize then
    // exchanges rows and columns to put the two pages side by side.
    return (portrait->physical.cx - total.cx) / columns > (portrait->physical.cy - total.cy) / rows;
}

namespace {

// The turn flags of an N-up page in a cell of cw x ch (borders left out):
// by the fixed cell rule or by the shapes of page and cell.
DWORD multi_up_turn(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, const LOGICAL_PAGE *page, LONG cw, LONG ch) {
    const JF_RECORD &jf = ctx->jf;
    if (jf.wPageChange & JFPC_KEEP_CELLS_UPRIGHT) return 0;
    bool turned;
    if (jf.rot.w9 == JFROT_FIXED) {
        WORD want = first_orientation(ctx) == kLandscape ? jf.rot.w13 : jf.rot.w11;
        turned = page->dmOrientation != want;
    } else {
        const SIZE i = on_sheet(side, page);
        // A page is turned when it is upright and its cell is wide, or the other way round. A
        // square page counts as turned in any cell that is not square, while a square cell turns
        // no oblong page.
        turned = (i.cx < i.cy && cw > ch) || (i.cx > i.cy && cw < ch) || (i.cx == i.cy && cw != ch);
    }
    if (!turned) return 0;
    return turn_flags(ctx, jf.rot.b8 ? side->dmOrientation : first_orientation(ctx));
}

}  // namespace

void GetMultiUpSize(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page, int index) {
    const JF_RECORD &jf = ctx->jf;
    int columns = std::max<int>(jf.wColumns, 1), rows = std::max<int>(jf.wRows, 1);
    // The job gives its grid for a portrait sheet, so on a landscape one its rows become columns.
    if (landscape(side)) std::swap(columns, rows);
    bool keep = (jf.wPageChange & JFPC_KEEP_CELLS_UPRIGHT) != 0;
    if (index == 0) {
        SIZE total;
        InitializePhysicalBorders(ctx, side, side->printable.cx, side->printable.cy, rows, columns, keep, &total);
    }
    // The cell is what a page may cover with the borders taken off, whereas the pitch is the full
    // distance from one cell to the next. Placing pages by the pitch leaves the room for the
    // borders between them.
    LONG cw = (side->printable.cx - side->borderSize.cx) / columns;
    LONG ch = (side->printable.cy - side->borderSize.cy) / rows;
    LONG pitchX = side->printable.cx / columns, pitchY = side->printable.cy / rows;
    const SIZE image = on_sheet(side, page);

    // The side is read the way its first page stands.
    const LOGICAL_PAGE *lead = side->pFirstLogical;
    while (lead && (lead->fFlags & LP_BLANK)) lead = lead->pNext;
    // GetMultiUpPosition reads the PP_READ_TURNED flags, so they are settled before it is called.
    // They follow the first page that is not blank, which makes the whole side use one reading
    // direction even when a later page is turned differently.
    const DWORD leadTurn = multi_up_turn(ctx, side, lead ? lead : page, cw, ch);
    side->fFlags &= ~(PP_READ_TURNED | PP_READ_TURNED_90);
    if (leadTurn & LP_ROTATED) side->fFlags |= (leadTurn & LP_ROTATED_90) ? PP_READ_TURNED | PP_READ_TURNED_90 : PP_READ_TURNED;
    int row, column;
    GetMultiUpPosition(ctx, side, index % (columns * rows), columns, rows, &row, &column);

    const DWORD turn = multi_up_turn(ctx, side, page, cw, ch);
    const bool turned = (turn & LP_ROTATED) != 0;
    page->fFlags = (page->fFlags & ~(LP_ROTATED | LP_ROTATED_90)) | turn;
    // From here the cell is measured in the page's own axes, so the page can be fitted as if it
    // were upright.
    if (turned) std::swap(cw, ch);
    LONG fw = image.cx, fh = image.cy;
    int f = ScaleImageSize(cw, ch, &fw, &fh, TRUE);
    // Brings the margins to the sheet's dots and the page's scale in one division: 100 dots at 600
    // dpi, shrunk to 500 thousandths on a 300 dpi sheet, give 100 * 300 * 500 / (600 * 1000) = 25.
    RECT m = scale_rect(page->margins, static_cast<int64_t>(side->resolution.cx) * f,
                        static_cast<int64_t>(page->resolution.cx) * 1000);
    POINT off = ViewportPlacement(ctx, side, cw, ch, fw, fh, FALSE, turned);
    page->viewportOrg = {column * pitchX + off.x - (column > 0 ? side->halfWidth.cx : 0) + m.left,
                         row * pitchY + off.y - (row > 0 ? side->halfWidth.cy : 0) + m.top};
    page->viewportExt = {fw - m.left - m.right, fh - m.top - m.bottom};
    page->windowOrg = {0, 0};
    page->windowExt = page->printable;
    page->clip = {page->viewportOrg.x, page->viewportOrg.y, page->viewportExt.cx + 1, page->viewportExt.cy + 1};
    // The sizes go back to the sheet's axes. Viewport and window must be exchanged together,
    // otherwise the page would be stretched along one axis and squeezed along the other.
    if (turned) {
        page->viewportExt = exchange(page->viewportExt);
        page->windowExt = exchange(page->windowExt);
        std::swap(page->clip.right, page->clip.bottom);
    }
    page->pageMark = m;
    page->border = {page->viewportOrg.x, page->viewportOrg.y, page->viewportExt.cx, page->viewportExt.cy};
}

void GetLogicalSize(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page, BOOL instruction) {
    const JF_RECORD &jf = ctx->jf;
    // The default for a side with one page: its printable area is stretched over that of the side.
    // The cases below replace what they need.
    page->windowOrg = {0, 0};
    page->windowExt = page->printable;
    page->viewportOrg = {0, 0};
    page->viewportExt = side->printable;
    page->pageMark = page->margins;
    if (instruction || jf.wLayoutType == JFL_SCALE) {
        // An instruction sheet ignores the job's scale and is printed at full size.
        int pct = instruction ? 100 : jf.wScale;
        LONG w = muldiv(side->printable.cx, pct, 100), h = muldiv(side->printable.cy, pct, 100);
        page->viewportOrg = ViewportPlacement(ctx, side, side->printable.cx, side->printable.cy, w, h, FALSE, FALSE);
        page->viewportExt = {w, h};
        SetupPageScaling(ctx, side, pct);
        page->pageMark = scale_rect(page->margins, pct, 100);
    } else if (jf.wLayoutType == JFL_FIT) {
        int64_t px = static_cast<int64_t>(side->printable.cx) * 100 / page->printable.cx;
        int64_t py = static_cast<int64_t>(side->printable.cy) * 100 / page->printable.cy;
        // The tighter axis decides, in whole percent: a page of 4800 x 6400 on a printable area of
        // 3000 x 4000 allows 62.5 and is drawn at 62 percent, which is 2976 x 3968.
        int pct = static_cast<int>(std::min(px, py));
        page->viewportExt = {muldiv(page->printable.cx, pct, 100), muldiv(page->printable.cy, pct, 100)};
        SetupPageScaling(ctx, side, pct);
        page->pageMark = scale_rect(page->margins, pct, 100);
    } else if (jf.wLayoutType == JFL_OTHER_PAPER) {
        page->viewportExt = page->printable;
        // The page is placed by its full paper size, margins included, and is not scaled. Its
        // printable part then begins inside that paper by its own margins.
        POINT off = ViewportPlacement(ctx, side, side->printable.cx, side->printable.cy, page->physical.cx,
                                      page->physical.cy, (side->fFlags & PP_BACK) != 0, FALSE);
        page->border = {off.x, off.y, page->physical.cx, page->physical.cy};
        page->viewportOrg = {off.x + page->margins.left, off.y + page->margins.top};
        clip_to_viewport(page);
        // Returns early so that the border stays around the page's whole paper instead of being
        // set to the clip below.
        return;
    }
    clip_to_viewport(page);
    page->border = page->clip;
}

void GetBookletSize(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page, int index) {
    // Two pages share a sheet side by side, so a page fits its half upright when its orientation
    // differs from the sheet's. With the same orientation it has to be turned, unless the job
    // forbids it.
    bool turned = page->dmOrientation == side->dmOrientation && !(ctx->jf.wPageChange & JFPC_KEEP_BOOKLET_PAGES);
    SIZE ext = page->printable;
    RECT m = page->margins;
    page->fFlags &= ~(LP_ROTATED | LP_ROTATED_90);
    if (turned) {
        page->fFlags |= LP_ROTATED | LP_ROTATED_90;
        ext = exchange(ext);
        m = exchange_axes(m);
    }
    SIZE image{ext.cx + m.left + m.right, ext.cy + m.top + m.bottom};
    // Along the fold the page's paper edge is laid on the sheet's paper edge. Both margins matter
    // because positions count from the sheet's printable corner.
    LONG across = landscape(side) ? m.top - side->margins.top : m.left - side->margins.left;
    page->viewportOrg = at_fold(side, index, image, m, across);
    page->viewportExt = ext;
    page->windowOrg = {0, 0};
    page->windowExt = ext;
    page->pageMark = m;
    clip_to_viewport(page);
    page->border = page->clip;
}

void GetScaledBookletSize(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page, int index) {
    const JF_RECORD &jf = ctx->jf;
    bool land = landscape(side);
    // A folded sheet carries four pages. A signature below four gives 0 sheets, for which the
    // creep is left out.
    DWORD sheetsPerSignature = jf.wSignature / 4;
    // Room for the largest shift BookletCreepShift can make: a signature of 16 with gutter 10 and
    // creep 2 has 4 sheets and needs 10 + 2 * 3 = 16 units. The two must change together, or
    // shifted pages would leave their half.
    LONG allowance = to_dots(ctx, jf.wGutter + jf.wCreep * static_cast<LONG>(sheetsPerSignature ? sheetsPerSignature - 1 : 0),
                             side->resolution.cx);
    const RECT &sm = side->margins;
    // Leaves the physical size less twice the larger margin, so both halves are equal around the
    // fold. On a sheet 7000 wide with margins 100 and 140 this is 6760 - 40 = 6720.
    LONG cw = side->printable.cx - std::abs(sm.left - sm.right);
    LONG ch = side->printable.cy - std::abs(sm.top - sm.bottom);
    if (land) cw = (cw - allowance) / 2;
    else ch = (ch - allowance) / 2;
    bool unscaled = (jf.wPageChange & JFPC_KEEP_BOOKLET_PAGES) != 0;
    bool turned = !(jf.wPageChange & (JFPC_KEEP_CELLS_UPRIGHT | JFPC_KEEP_BOOKLET_PAGES)) &&
                  page->dmOrientation == side->dmOrientation;
    const SIZE image = on_sheet(side, page);
    LONG iw = image.cx, ih = image.cy;
    RECT pm = page->margins;
    SIZE window = page->printable;
    page->fFlags &= ~(LP_ROTATED | LP_ROTATED_90);
    if (turned) {
        // Worked in the sheet's axes from here on.
        page->fFlags |= LP_ROTATED | LP_ROTATED_90;
        std::swap(iw, ih);
        pm = exchange_axes(pm);
        window = exchange(window);
    }
    int f = unscaled ? 1000 : ScaleImageSize(cw, ch, &iw, &ih, TRUE);
    RECT m = scale_rect(pm, static_cast<int64_t>(side->resolution.cx) * f,
                        static_cast<int64_t>(page->resolution.cx) * 1000);
    // Along the fold the scaled page is centred on the printable area; at_fold settles the other
    // axis.
    LONG across = land ? (side->printable.cy - ih) / 2 + m.top : (side->printable.cx - iw) / 2 + m.left;
    page->viewportOrg = at_fold(side, index, {iw, ih}, m, across);
    page->viewportExt = {iw - m.left - m.right, ih - m.top - m.bottom};
    page->windowOrg = {0, 0};
    page->windowExt = window;
    page->pageMark = m;
    clip_to_viewport(page);
    page->border = page->clip;
    // Done for the scales it records on the side and in the context, as for a grid of two cells.
    // The placement above does not use them.
    SetManyUpPageScaling(ctx, side, side->printable.cx, side->printable.cy, land ? 1 : 2, land ? 2 : 1,
                         (jf.wPageChange & JFPC_KEEP_CELLS_UPRIGHT) != 0);
}

BOOL GetPosterPageCount(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *page, int *columns, int *rows) {
    *columns = *rows = 1;
    // The tiles may be counted before the pages are laid out, so missing metrics are fetched here.
    if (page->printable.cx <= 0 || page->printable.cy <= 0) {
        if (!logical_metrics(ctx, page)) return FALSE;
    }
    const JF_RECORD &jf = ctx->jf;
    int s = jf.wScale;
    LONG overlap[2] = {to_dots(ctx, jf.wPosterOverlap, page->resolution.cx),
                       to_dots(ctx, jf.wPosterOverlap, page->resolution.cy)};
    LONG size[2] = {page->printable.cx, page->printable.cy};
    int tiles[2], extra[2];
    for (int axis = 0; axis < 2; ++axis) {
        // The overlap as a percentage of a tile, rounded to the nearest: 150 of 4800 dots is 3.125
        // and becomes 3.
        int64_t o = (static_cast<int64_t>(overlap[axis]) * 200 / size[axis] + 1) / 2;
        // An overlap of a whole tile never advances: no count exists.
        if (o >= 100 || o < 0) return FALSE;
        int t = (s + 99) / 100;
        int added = 0;
        // Added tiles bring overlaps of their own, so the count is raised until it covers itself.
        // At 200 percent with an overlap of 3, two tiles must cover 203 and are too few; three
        // must cover 206 and suffice, with one tile added.
        while (t != static_cast<int>((s + o * (t - 1) + 99) / 100)) {
            ++t;
            ++added;
            if (t > kMaxTilesPerAxis) return FALSE;
        }
        // The overlap rounded to a percentage may be short of the overlap
        // in dots: tiles are added until every dot of the enlarged page
        // lies on one.
        while (static_cast<int64_t>(t) * size[axis] - static_cast<int64_t>(t - 1) * overlap[axis] <
               muldiv(size[axis], s, 100)) {
            ++t;
            ++added;
            if (t > kMaxTilesPerAxis) return FALSE;
        }
        if (t < 1 || t > kMaxTilesPerAxis) return FALSE;
        tiles[axis] = t;
        extra[axis] = added;
    }
    // Stored after both axes have succeeded, so a refused poster leaves the page's earlier values
    // alone. GetPosterSize depends on these four.
    page->posterOverlapX = overlap[0];
    page->posterOverlapY = overlap[1];
    page->posterExtraX = extra[0];
    page->posterExtraY = extra[1];
    *columns = tiles[0];
    *rows = tiles[1];
    return TRUE;
}

void GetPosterSize(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side, LOGICAL_PAGE *page) {
    int columns, rows;
    if (!GetPosterPageCount(ctx, page, &columns, &rows)) {
        jfFail(ctx);
        return;
    }
    const JF_RECORD &jf = ctx->jf;
    int s = jf.wScale;
    int k = page->iPosterTile;
    // Tiles are numbered row by row from 0: tile 5 of a poster three columns wide is row 1, column
    // 2.
    int row = k / columns, column = k % columns;
    side->cPosterTiles = columns * rows;
    page->windowOrg = {0, 0};
    page->windowExt = page->printable;
    page->viewportExt = {muldiv(page->printable.cx, s, 100), muldiv(page->printable.cy, s, 100)};
    int rest = s % 100;
    // The negative of the last tile's unused part. At 250 percent a page of 4000 dots fills 10000
    // of 12000, so this is -2000; in an area of size 0 ViewportPlacement turns it into an offset
    // of 2000 for right, 1000 for the centre and 0 for left.
    LONG iw = rest ? muldiv(page->printable.cx, rest - 100, 100) : 0;
    LONG ih = rest ? muldiv(page->printable.cy, rest - 100, 100) : 0;
    POINT base = ViewportPlacement(ctx, side, 0, 0, iw, ih, FALSE, FALSE);
    // Where the tiles' extra room goes along an axis: after the page
    // (left, top), before it (right, bottom) or both sides alike.
    enum Edge { kStart, kEnd, kMiddle };
    auto along = [](Edge edge, LONG place, LONG tiles, LONG extraTiles, LONG overlap, LONG printable) -> LONG {
        switch (edge) {
        case kEnd: return extraTiles * printable - (tiles - place - 1) * overlap;
        case kMiddle: return place * overlap + extraTiles * printable / 2 - overlap * (tiles - 1) / 2;
        default: return place * overlap;
        }
    };
    const WORD h = jf.wPosition & 0x0F, v = jf.wPosition & 0xF0;
    const Edge across = h == POS_RIGHT ? kEnd : h == POS_HCENTRE ? kMiddle : kStart;
    const Edge down = v == POS_BOTTOM ? kEnd : v == POS_VCENTRE ? kMiddle : kStart;
    // The whole enlarged page is shifted so that this tile's part falls on the sheet. With tiles
    // of 4800, an overlap of 150 and position left, column 1 starts at 150 - 4800 = -4650, so it
    // repeats the last 150 dots of column 0.
    page->viewportOrg = {
        base.x + along(across, column, columns, page->posterExtraX, page->posterOverlapX, side->printable.cx) -
            column * side->printable.cx,
        base.y + along(down, row, rows, page->posterExtraY, page->posterOverlapY, side->printable.cy) -
            row * side->printable.cy};
    // The clip is the part of the enlarged page on this tile.
    LONG l = std::max<LONG>(page->viewportOrg.x, 0), t = std::max<LONG>(page->viewportOrg.y, 0);
    LONG r = std::min<LONG>(page->viewportOrg.x + page->viewportExt.cx, side->printable.cx);
    LONG b = std::min<LONG>(page->viewportOrg.y + page->viewportExt.cy, side->printable.cy);
    // A tile the enlarged page does not reach gets an empty clip instead of a negative size.
    page->clip = {l, t, std::max<LONG>(r - l, 0), std::max<LONG>(b - t, 0)};
    page->border = page->clip;
    page->pageMark = scale_rect(page->margins, s, 100);
    SetupPageScaling(ctx, side, s);
}

// ---------------------------------------------------------------------------
// All pages.

void SetLogicalPageCoords(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *side) {
    const JF_RECORD &jf = ctx->jf;
    SIZE total;
    // Starts the side as one cell; a side with several pages sets up its own grid while its pages
    // are placed.
    InitializePhysicalBorders(ctx, side, side->printable.cx, side->printable.cy, 1, 1,
                              (jf.wPageChange & JFPC_KEEP_CELLS_UPRIGHT) != 0, &total);
    int index = 0;
    for (LOGICAL_PAGE *page = side->pFirstLogical; page && ctx->iError == JF_ERROR_NONE; page = page->pNext, ++index) {
        // The index still advances over a blank page, so the pages behind it keep their cells or
        // their side of the fold.
        if (page->fFlags & LP_BLANK) continue;
        // N-up is tested before the booklet and the booklet before the poster, so the first of
        // them decides when a job sets several.
        if (is_nup(ctx)) GetMultiUpSize(ctx, side, page, index);
        else if (!is_booklet(ctx)) {
            if (is_poster(ctx)) GetPosterSize(ctx, side, page);
            else GetLogicalSize(ctx, side, page, FALSE);
        } else if (jf.wLayoutType == JFL_NONE) GetBookletSize(ctx, side, page, index);
        else if (jf.wLayoutType == JFL_BOOKLET) GetScaledBookletSize(ctx, side, page, index);
        else if (is_poster(ctx)) GetPosterSize(ctx, side, page);
        else GetLogicalSize(ctx, side, page, FALSE);

        bool turned = (page->fFlags & LP_ROTATED) != 0;
        // The last coordinate along the axis a turned page is flipped on: the window's height for
        // LP_ROTATED_90 and its width for the other turn, less one, so 4800 gives 4799.
        page->rotationExtent = turned ? ((page->fFlags & LP_ROTATED_90) ? page->windowExt.cy : page->windowExt.cx) - 1 : 0;
        if (jf.wLayoutType == JFL_NONE) {
            page->scaleX = page->scaleY = 1000;
        } else {
            // A turned page's viewport is in the sheet's axes and its printable size in its own,
            // so the viewport is changed back before the two are compared.
            LONG vx = turned ? page->viewportExt.cy : page->viewportExt.cx;
            LONG vy = turned ? page->viewportExt.cx : page->viewportExt.cy;
            int sx = static_cast<int>(static_cast<int64_t>(vx) * 1000 / std::max<LONG>(page->printable.cx, 1));
            int sy = static_cast<int>(static_cast<int64_t>(vy) * 1000 / std::max<LONG>(page->printable.cy, 1));
            // Both axes get one factor so that shapes are kept. If either axis shrinks the smaller
            // factor is used, otherwise the larger: 620 and 625 give 620.
            int both = (sx < 1000 || sy < 1000) ? std::min(sx, sy) : std::max(sx, sy);
            page->scaleX = page->scaleY = both;
        }
        page->fFlags = (side->fFlags & PP_SWAPPED) ? page->fFlags | LP_TURNED_180 : page->fFlags & ~LP_TURNED_180;
    }
}

// All sheets of a booklet lie the same way. A single page that is not landscape is enough to make
// them landscape; with landscape pages alone they are portrait.
void CheckBookletOrientation(PLAYER_CONTEXT *ctx) {
    bool portrait = false;
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext)
        for (LOGICAL_PAGE *l = p->pFirstLogical; l; l = l->pNext)
            if (!(l->fFlags & LP_BLANK) && l->dmOrientation != kLandscape) portrait = true;
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext) {
        if (portrait) {
            p->dmOrientation = kLandscape;
            p->fFlags |= PP_BOOKLET_LANDSCAPE;
        } else {
            p->dmOrientation = kPortrait;
            p->fFlags &= ~PP_BOOKLET_LANDSCAPE;
        }
    }
}

void SetScaledBookletPaperSize(PLAYER_CONTEXT *ctx) {
    WORD paper = 0;
    // The search ends at the first page numbered 1 that names a paper. Without one the sides keep
    // the paper they took from their own pages.
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p && !paper; p = p->pNext)
        for (LOGICAL_PAGE *l = p->pFirstLogical; l; l = l->pNext)
            if (!(l->fFlags & LP_BLANK) && l->iDocPage == 1) {
                paper = l->dmPaperSize;
                break;
            }
    if (!paper) return;
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext) p->dmPaperSize = paper;
}

int SetupPageViewPorts(PLAYER_CONTEXT *ctx) {
    std::vector<PHYSICAL_PAGE *> sides;
    for (PHYSICAL_PAGE *p = FirstPhysicalPage(ctx); p; p = p->pNext) sides.push_back(p);
    // 1. Every side takes the entry and DEVMODE of its first page with
    // records, or of the nearest side that has one.
    std::vector<LOGICAL_PAGE *> source(sides.size(), nullptr);
    std::vector<WORD> recordedPaper(sides.size(), 0);  // the paper the side's DEVMODE names
    for (size_t i = 0; i < sides.size(); ++i)
        for (LOGICAL_PAGE *l = sides[i]->pFirstLogical; l; l = l->pNext)
            if (!(l->fFlags & LP_BLANK)) {
                source[i] = l;
                break;
            }
    for (size_t i = 0; i < sides.size(); ++i) {
        LOGICAL_PAGE *src = source[i];
        // Sides before this one are searched first, nearest first, and later ones only if none of
        // those has a page. A blank back therefore takes the paper of its front.
        for (size_t j = i; !src && j-- > 0;) src = source[j];
        for (size_t j = i + 1; !src && j < sides.size(); ++j) src = source[j];
        if (!src) {
            // A job of blank pages only: nothing to take the paper from.
            jfFail(ctx);
            return ctx->iError;
        }
        PHYSICAL_PAGE *side = sides[i];
        side->entry = src->entry;
        side->ofsDevmode = src->ofsDevmode;
        side->cbDevmode = src->cbDevmode;
        // The paper named in the page's table entry comes first, and 0 there means the one of its
        // DEVMODE. The latter is remembered separately so that step 3 can tell whether the sheet's
        // paper was changed.
        side->dmPaperSize = src->entry.dmPaperSize ? src->entry.dmPaperSize : src->dmPaperSize;
        recordedPaper[i] = src->dmPaperSize;
        side->dmOrientation = src->dmOrientation;
        side->dmCopies = src->dmCopies;
        // A booklet's sheet is folded with its two sides, whether the
        // printer prints them on the two faces of one sheet or not: the
        // creep is the folded sheet's.
        side->iFoldSheet = static_cast<DWORD>(i / 2);
    }
    // 2. Booklets.
    bool scaledBooklet = is_booklet(ctx) && ctx->jf.wLayoutType == JFL_BOOKLET;
    // Must run after step 1, which would overwrite the orientation and paper set here, and before
    // step 3, which asks the printer for metrics with them.
    if (is_booklet(ctx)) {
        CheckBookletOrientation(ctx);
        if (scaledBooklet) SetScaledBookletPaperSize(ctx);
    }
    // 3. Metrics and placement, side by side.
    for (size_t i = 0; i < sides.size(); ++i) {
        PHYSICAL_PAGE *side = sides[i];
        DWORD size = 0;
        BYTE *dm = ReadPageDevmode(ctx, TRUE, side, &size);
        if (!dm) break;
        if (is_nup(ctx)) {
            // The choice of orientation is made from the portrait sheet, whatever the DEVMODE
            // says. The chosen orientation is written into the buffer below, before the final
            // metrics are asked for.
            put_short(dm, offsetof(DEVMODEW, dmOrientation), kPortrait);
            PAGE_METRICS portrait;
            if (!GetPaperSizes(ctx, dm, size, &portrait, METRICS_PHYSICAL)) {
                delete[] dm;
                break;
            }
            side->dmOrientation = GetMultiUpLayout(ctx, side, &portrait) ? kLandscape : kPortrait;
        } else if (side->fFlags & PP_BOOKLET_LANDSCAPE) {
            side->dmOrientation = kLandscape;
        }
        if (recordedPaper[i] != side->dmPaperSize) {
            // The sheet's paper is not the page's: the page's form name
            // and paper length and width must not name it again.
            DWORD fields;
            memcpy(&fields, dm + offsetof(DEVMODEW, dmFields), sizeof fields);
            fields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME);
            memcpy(dm + offsetof(DEVMODEW, dmFields), &fields, sizeof fields);
            memset(dm + offsetof(DEVMODEW, dmFormName), 0, sizeof(DEVMODEW::dmFormName));
        }
        // The recorded DEVMODE keeps its other settings; these four fields carry the layout's
        // decisions, so the metrics are those of the sheet as it will be printed.
        put_short(dm, offsetof(DEVMODEW, dmPaperSize), static_cast<short>(side->dmPaperSize));
        put_short(dm, offsetof(DEVMODEW, dmOrientation), static_cast<short>(side->dmOrientation));
        put_short(dm, offsetof(DEVMODEW, dmCopies), static_cast<short>(side->dmCopies));
        put_short(dm, offsetof(DEVMODEW, dmDuplex), static_cast<short>(side->dmDuplex));
        PAGE_METRICS m;
        BOOL ok = GetPaperSizes(ctx, dm, size, &m, METRICS_PHYSICAL);
        delete[] dm;
        if (!ok) break;
        set_side_metrics(side, m);
        // The pages need their own metrics before SetLogicalPageCoords, whose placement divides by
        // their resolution and printable size.
        for (LOGICAL_PAGE *l = side->pFirstLogical; l && ok; l = l->pNext)
            if (!(l->fFlags & LP_BLANK)) ok = logical_metrics(ctx, l);
        if (!ok) break;
        SetLogicalPageCoords(ctx, side);
        // The context holds one border scale, which the next side overwrites, so a copy stays with
        // the side.
        side->iBorderScale = ctx->iBorderScale;
        if (ctx->iError != JF_ERROR_NONE) break;
    }
    return ctx->iError;
}

// ---------------------------------------------------------------------------
// The mapping on the DC.

void SetViewPortsForPhysicalPage(PLAYER_CONTEXT *, const PHYSICAL_PAGE *side, PAGE_MAPPING *map) {
    // A one-to-one mapping in the dots of the printable area. The clip of a mapping holds edges,
    // unlike the width and height in a logical page's clip.
    map->windowOrg = {0, 0};
    map->windowExt = side->printable;
    map->viewportOrg = {0, 0};
    map->viewportExt = side->printable;
    map->clip = {0, 0, side->printable.cx, side->printable.cy};
}

LONG BookletCreepShift(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *side, BOOL firstOnSide) {
    const JF_RECORD &jf = ctx->jf;
    DWORD perSignature = jf.wSignature / 4;
    if (!perSignature) return 0;
    // The outermost sheet of a signature moves most and the innermost by the gutter alone. With 4
    // sheets, gutter 10 and creep 2, sheets 0 to 3 get 16, 14, 12 and 10, and sheet 4 begins the
    // next signature with 16. A signature below four pages has no shift, not even the gutter.
    LONG value = jf.wGutter + static_cast<LONG>(jf.wCreep) *
                                  static_cast<LONG>(perSignature - side->iFoldSheet % perSignature - 1);
    LONG shift = to_dots(ctx, value, side->resolution.cx);
    // The first page lies before the fold and the second behind it, so opposite signs move both
    // away from it.
    return firstOnSide ? -shift : shift;
}

void SetViewPortsForLogicalPage(PLAYER_CONTEXT *ctx, const PHYSICAL_PAGE *side, const LOGICAL_PAGE *page,
                                PAGE_MAPPING *map) {
    map->windowOrg = page->windowOrg;
    map->windowExt = page->windowExt;
    if (page->fFlags & LP_TURNED_180) {
        // Starting the window at its far corner with negative extents turns the page by 180
        // degrees: with a width of 4800, coordinate 0 maps to the far edge of the viewport and
        // 4800 to its origin.
        map->windowOrg = {page->windowOrg.x + page->windowExt.cx, page->windowOrg.y + page->windowExt.cy};
        map->windowExt = {-page->windowExt.cx, -page->windowExt.cy};
    }
    POINT shift{0, 0};
    if (is_booklet(ctx) && !(side->fFlags & PP_INSTRUCTION)) {
        LONG s = BookletCreepShift(ctx, side, page == side->pFirstLogical);
        // The shift goes across the fold, which is horizontal movement on a landscape sheet and
        // vertical movement on a portrait one.
        if (landscape(side)) shift.x = s;
        else shift.y = s;
    }
    map->viewportOrg = {page->viewportOrg.x + shift.x, page->viewportOrg.y + shift.y};
    map->viewportExt = page->viewportExt;
    // The clip moves by the same shift as the viewport, otherwise the shifted page would be cut
    // off at its old place. Its width and height become edges here.
    LONG x = page->clip.left + shift.x, y = page->clip.top + shift.y;
    map->clip = {x, y, x + page->clip.right, y + page->clip.bottom};
}
