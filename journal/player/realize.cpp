// The objects the journal's records name: brushes, pens, fonts and
// embedded TrueType fonts, kept by id (the journal offset of the record
// that made them) in hash tables, and realised as GDI objects only when a
// record uses them, at most five of a kind at a time.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "playback.h"
#include "player.h"
#include "records.h"

using namespace journal;

namespace {

void free_object(int kind, void *object) {
    switch (kind) {
    case JFKIND_BRUSH: {
        auto *b = static_cast<BRUSH_OBJECT *>(object);
        if (b->hbr && b->lb.lbStyle != BS_NULL) DeleteObject(b->hbr);
        if (b->hbmPattern) DeleteObject(b->hbmPattern);
        delete b;
        break;
    }
    case JFKIND_PEN: {
        auto *p = static_cast<PEN_OBJECT *>(object);
        if (p->hpen) DeleteObject(p->hpen);
        delete p;
        break;
    }
    case JFKIND_FONT: {
        auto *f = static_cast<FONT_OBJECT *>(object);
        if (f->hfont) DeleteObject(f->hfont);
        delete f;
        break;
    }
    case JFKIND_TRUETYPE: {
        auto *t = static_cast<TRUETYPE_OBJECT *>(object);
        if (t->hFont) RemoveFontMemResourceEx(t->hFont);
        delete t;
        break;
    }
    default: break;
    }
}

HASH_TABLE *table_of(PLAYER_CONTEXT *ctx, int kind, bool make) {
    if (kind < JFKIND_BRUSH || kind > JFKIND_TRUETYPE || !ctx->pDraw) return nullptr;
    HASH_TABLE *&t = ctx->pDraw->tables[kind - 1];
    if (!t && make) {
        t = new (std::nothrow) HASH_TABLE{};
        if (t) t->kind = kind;
    }
    return t;
}

template <typename T>
T *make_object(DWORD id) {
    T *o = new (std::nothrow) T();
    if (o) o->id = id;
    return o;
}

HASH_ENTRY **bucket(HASH_TABLE *t, DWORD key) { return &t->buckets[key % JF_HASH_BUCKETS]; }

void free_table(HASH_TABLE *t) {
    for (HASH_ENTRY *&head : t->buckets) {
        while (head) {
            HASH_ENTRY *next = head->next;
            free_object(t->kind, head->object);
            delete head;
            head = next;
        }
    }
    delete t;
}

int kind_of_mru(int list) {
    switch (list) {
    case JFMRU_BRUSHES: return JFKIND_BRUSH;
    case JFMRU_FONTS: return JFKIND_FONT;
    default: return JFKIND_PEN;
    }
}

// The GDI object of an object the MRU list lets go: a pattern brush goes
// whole (a later use reads it again); the others keep their description.
void release_gdi_object(PLAYER_CONTEXT *ctx, int list, DWORD id) {
    int kind = kind_of_mru(list);
    void *o = GetPlayerObject(ctx, kind, id);
    if (!o) return;
    switch (kind) {
    case JFKIND_BRUSH: {
        auto *b = static_cast<BRUSH_OBJECT *>(o);
        if (b->lb.lbStyle == BS_PATTERN) {
            RemovePlayerObject(ctx, kind, id);
            return;
        }
        if (b->hbr && b->lb.lbStyle != BS_NULL) DeleteObject(b->hbr);
        b->hbr = nullptr;
        break;
    }
    case JFKIND_PEN: {
        auto *p = static_cast<PEN_OBJECT *>(o);
        if (p->hpen) DeleteObject(p->hpen);
        p->hpen = nullptr;
        break;
    }
    case JFKIND_FONT: {
        auto *f = static_cast<FONT_OBJECT *>(o);
        if (f->hfont) DeleteObject(f->hfont);
        f->hfont = nullptr;
        break;
    }
    default: break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Hash tables.

void *CreatePlayerObject(PLAYER_CONTEXT *ctx, int kind, DWORD id) {
    HASH_TABLE *t = table_of(ctx, kind, true);
    if (!t) return nullptr;
    if (void *known = GetPlayerObject(ctx, kind, id)) return known;
    void *o = nullptr;
    switch (kind) {
    case JFKIND_BRUSH: o = make_object<BRUSH_OBJECT>(id); break;
    case JFKIND_PEN: o = make_object<PEN_OBJECT>(id); break;
    case JFKIND_FONT: o = make_object<FONT_OBJECT>(id); break;
    case JFKIND_TRUETYPE: o = make_object<TRUETYPE_OBJECT>(id); break;
    default: return nullptr;
    }
    auto *e = o ? new (std::nothrow) HASH_ENTRY{id, o, nullptr} : nullptr;
    if (!e) {
        if (o) free_object(kind, o);
        return nullptr;
    }
    HASH_ENTRY **b = bucket(t, id);
    e->next = *b;
    *b = e;
    return o;
}

void *GetPlayerObject(PLAYER_CONTEXT *ctx, int kind, DWORD id) {
    HASH_TABLE *t = table_of(ctx, kind, false);
    if (!t) return nullptr;
    for (HASH_ENTRY *e = *bucket(t, id); e; e = e->next)
        if (e->key == id) return e->object;
    return nullptr;
}

void RemovePlayerObject(PLAYER_CONTEXT *ctx, int kind, DWORD id) {
    HASH_TABLE *t = table_of(ctx, kind, false);
    if (!t) return;
    for (HASH_ENTRY **p = bucket(t, id); *p; p = &(*p)->next) {
        if ((*p)->key != id) continue;
        HASH_ENTRY *e = *p;
        *p = e->next;
        free_object(kind, e->object);
        delete e;
        return;
    }
}

void CleanUpHashTables(PLAYER_CONTEXT *ctx) {
    if (!ctx->pDraw) return;
    for (HASH_TABLE *&t : ctx->pDraw->tables) {
        if (t) free_table(t);
        t = nullptr;
    }
}

void *LookUpJournalObject(PLAYER_CONTEXT *ctx, int kind, DWORD id) { return GetPlayerObject(ctx, kind, id); }

// ---------------------------------------------------------------------------
// MRU lists.

void InitMRUCaches(PLAYER_CONTEXT *ctx) {
    if (!ctx->pDraw) return;
    for (MRU_LIST &m : ctx->pDraw->mru) m = MRU_LIST{};
}

void FreeMRUSlot(PLAYER_CONTEXT *ctx, int list) {
    MRU_LIST &m = ctx->pDraw->mru[list];
    if (m.count == 0) return;
    DWORD id = m.ids[--m.count];
    release_gdi_object(ctx, list, id);
}

void InsertMRUObject(PLAYER_CONTEXT *ctx, int list, DWORD id) {
    MRU_LIST &m = ctx->pDraw->mru[list];
    if (m.count == JF_MRU_SIZE) FreeMRUSlot(ctx, list);
    std::memmove(m.ids + 1, m.ids, sizeof(DWORD) * static_cast<size_t>(m.count));
    m.ids[0] = id;
    ++m.count;
}

int RefreshMRUObject(PLAYER_CONTEXT *ctx, int list, DWORD id) {
    MRU_LIST &m = ctx->pDraw->mru[list];
    for (int i = 0; i < m.count; ++i) {
        if (m.ids[i] != id) continue;
        std::memmove(m.ids + 1, m.ids, sizeof(DWORD) * static_cast<size_t>(i));
        m.ids[0] = id;
        return 0;
    }
    return 1;
}

void DeleteMRUObjects(PLAYER_CONTEXT *ctx) {
    if (!ctx->pDraw) return;
    for (int list : {JFMRU_BRUSHES, JFMRU_FONTS, JFMRU_PENS}) {
        MRU_LIST &m = ctx->pDraw->mru[list];
        for (int i = 0; i < m.count; ++i) RemovePlayerObject(ctx, kind_of_mru(list), m.ids[i]);
        m.count = 0;
    }
}

// ---------------------------------------------------------------------------
// Brushes.

namespace {

// A solid brush that stands for itself: its id carries the colour.
BRUSH_OBJECT *make_solid_brush(PLAYER_CONTEXT *ctx, DWORD id) {
    auto *b = static_cast<BRUSH_OBJECT *>(CreatePlayerObject(ctx, JFKIND_BRUSH, id));
    if (!b) return nullptr;
    b->lb.lbStyle = BS_SOLID;
    b->lb.lbColor = id & 0xFFFFFF;
    return b;
}

// A pattern's bitmap body decoded into a device bitmap of the DC.
HBITMAP pattern_bitmap(PLAYER_CONTEXT *ctx, const JfDib &dib) {
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    std::memcpy(info.data(), &dib.info, sizeof(BITMAPINFOHEADER));
    std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), dib.colours, dib.info.clrUsed * sizeof(RGBQUAD));
    const auto *bmi = reinterpret_cast<const BITMAPINFO *>(info.data());
    return CreateDIBitmap(ctx->hdc, &bmi->bmiHeader, CBM_INIT, dib.bits.data(), bmi, DIB_RGB_COLORS);
}

// The colour a one-bit pattern shows from afar: its two colours mixed in
// the share of its pixels (black when it has none).
COLORREF mean_colour(const JfDib &dib, COLORREF one, COLORREF zero) {
    const uint64_t cx = static_cast<uint64_t>(std::abs(static_cast<int64_t>(dib.info.width)));
    const uint64_t cy = static_cast<uint64_t>(std::abs(static_cast<int64_t>(dib.info.height)));
    const uint64_t stride = (cx + 31) / 32 * 4;
    if (cx == 0 || cy == 0 || dib.bits.size() < stride * cy) return 0;
    uint64_t ones = 0;
    for (uint64_t y = 0; y < cy; ++y)
        for (uint64_t x = 0; x < cx; ++x) ones += (dib.bits[y * stride + x / 8] >> (7 - x % 8)) & 1;
    const uint64_t n = cx * cy;
    COLORREF mean = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint64_t a = (one >> shift) & 0xFF, b = (zero >> shift) & 0xFF;
        mean |= static_cast<COLORREF>((a * ones + b * (n - ones) + n / 2) / n) << shift;
    }
    return mean;
}

}  // namespace

int CreateBrushRecord(PLAYER_CONTEXT *ctx) {
    CREATEBRUSH_HEAD h;
    if (jfReadValue(ctx, &h)) return jfFail(ctx);
    if (h.bStyle != BRUSH_STYLE_HOLLOW && h.bStyle != BRUSH_STYLE_HATCH && h.bStyle != BRUSH_STYLE_PATTERN)
        return jfFail(ctx);
    if (GetPlayerObject(ctx, JFKIND_BRUSH, h.id)) {
        // Met again (a page played twice, or a re-read): its data is known.
        if (h.bStyle == BRUSH_STYLE_HATCH) return jfSkipJournal(ctx, sizeof(BRUSH_HATCH)) ? jfFail(ctx) : ctx->iError;
        uint32_t n;
        if (h.bStyle == BRUSH_STYLE_PATTERN && (jfReadValue(ctx, &n) || jfSkipJournal(ctx, n))) return jfFail(ctx);
        return ctx->iError;
    }
    BRUSH_HATCH hatch{};
    JfDib dib;
    uint32_t cbBody = 0;
    if (h.bStyle == BRUSH_STYLE_HATCH) {
        if (jfReadValue(ctx, &hatch) || hatch.wHatch > HS_DIAGCROSS) return jfFail(ctx);
    } else if (h.bStyle == BRUSH_STYLE_PATTERN) {
        int64_t start = jfTellFile(ctx->hJournal, ctx);
        if (jfReadValue(ctx, &cbBody) || start < 0 || jfGetDIB(ctx, &dib)) return jfFail(ctx);
        // The body must be exactly as long as the record says.
        if (jfTellFile(ctx->hJournal, ctx) != start + 4 + static_cast<int64_t>(cbBody)) return jfFail(ctx);
    }
    auto *b = static_cast<BRUSH_OBJECT *>(CreatePlayerObject(ctx, JFKIND_BRUSH, h.id));
    if (!b) return jfFail(ctx);
    switch (h.bStyle) {
    case BRUSH_STYLE_HOLLOW: b->lb.lbStyle = BS_NULL; break;
    case BRUSH_STYLE_HATCH:
        b->lb = {BS_HATCHED, hatch.crFore & 0xFFFFFF, hatch.wHatch};
        b->fMonochrome = TRUE;
        b->crText = hatch.crFore & 0xFFFFFF;
        b->crBack = hatch.crBack & 0xFFFFFF;
        break;
    default:
        b->hbmPattern = pattern_bitmap(ctx, dib);
        if (!b->hbmPattern) {
            RemovePlayerObject(ctx, JFKIND_BRUSH, h.id);
            return jfFail(ctx);
        }
        b->lb = {BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(b->hbmPattern)};
        if (dib.info.bitCount == 1 && dib.info.planes == 1) {
            b->fMonochrome = TRUE;
            b->crText = dib.info.clrUsed > 1 ? (dib.colours[1] & 0xFFFFFF) : 0xFFFFFF;
            b->crBack = dib.info.clrUsed > 0 ? (dib.colours[0] & 0xFFFFFF) : 0;
            // Colour-table entries are blue first; colours are red first.
            auto swap = [](COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
            b->crText = swap(b->crText);
            b->crBack = swap(b->crBack);
            if (dib.info.compression == BI_RGB) b->crMean = mean_colour(dib, b->crText, b->crBack);
        }
        break;
    }
    return ctx->iError;
}

BRUSH_OBJECT *jfGetBrush(PLAYER_CONTEXT *ctx, DWORD id) {
    if (auto *b = static_cast<BRUSH_OBJECT *>(GetPlayerObject(ctx, JFKIND_BRUSH, id))) return b;
    if (id & JF_SOLID_BRUSH_BIT) return make_solid_brush(ctx, id);
    return static_cast<BRUSH_OBJECT *>(RetrieveJournalObject(ctx, id, JFOBJ_BRUSH));
}

BOOL jfSelectBrush(PLAYER_CONTEXT *ctx, DWORD id) {
    BRUSH_OBJECT *b = jfGetBrush(ctx, id);
    if (!b) {
        jfFail(ctx);
        return FALSE;
    }
    if (b->hbr) {
        RefreshMRUObject(ctx, JFMRU_BRUSHES, id);
    } else {
        switch (b->lb.lbStyle) {
        case BS_SOLID: b->hbr = CreateSolidBrush(b->lb.lbColor); break;
        case BS_NULL: b->hbr = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)); break;
        case BS_HATCHED: b->hbr = CreateHatchBrush(static_cast<int>(b->lb.lbHatch), b->lb.lbColor); break;
        default: b->hbr = CreateBrushIndirect(&b->lb); break;
        }
        if (!b->hbr) {
            jfFail(ctx);
            return FALSE;
        }
        // The list may let go of this very object's table entry only when
        // full and it is last: it is not in the list yet.
        InsertMRUObject(ctx, JFMRU_BRUSHES, id);
    }
    if (b->fMonochrome) {
        SetBkColor(ctx->hdc, b->crBack);
        if (b->lb.lbStyle == BS_PATTERN) SetTextColor(ctx->hdc, b->crText);
    }
    b->hPrevious = SelectObject(ctx->hdc, b->hbr);
    return TRUE;
}

void jfUnSelectBrush(PLAYER_CONTEXT *ctx, DWORD id) {
    auto *b = static_cast<BRUSH_OBJECT *>(GetPlayerObject(ctx, JFKIND_BRUSH, id));
    if (b && b->hPrevious) {
        SelectObject(ctx->hdc, b->hPrevious);
        b->hPrevious = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Pens.

namespace {
// Style entries of a line-attributes pen that the recorder writes are few;
// a count past this is damage.
constexpr uint32_t kMaxStyleEntries = 0x10000;
// GDI takes at most this many, each at most this long.
constexpr size_t kGdiStyleEntries = 16;
constexpr DWORD kGdiStyleLength = 0xFFFF;
}  // namespace

int CreatePenRecord(PLAYER_CONTEXT *ctx, BYTE type) {
    if (type == JR_CREATEPEN) {
        CREATEPEN_REC r;
        if (jfReadValue(ctx, &r)) return jfFail(ctx);
        if (GetPlayerObject(ctx, JFKIND_PEN, r.id)) return ctx->iError;
        auto *p = static_cast<PEN_OBJECT *>(CreatePlayerObject(ctx, JFKIND_PEN, r.id));
        if (!p) return jfFail(ctx);
        p->dwStyle = r.bStyle;
        p->fFlags = r.fFlags;
        p->dwWidth = r.wWidth;
        p->crColor = r.crColor & 0xFFFFFF;
        return ctx->iError;
    }
    LINEATTRS_HEAD h;
    if (jfReadValue(ctx, &h) || h.cStyle > kMaxStyleEntries) return jfFail(ctx);
    if (GetPlayerObject(ctx, JFKIND_PEN, h.id))
        return jfSkipJournal(ctx, static_cast<uint64_t>(h.cStyle) * 4) ? jfFail(ctx) : ctx->iError;
    std::vector<DWORD> styles;
    try {
        styles.resize(h.cStyle);
    } catch (const std::bad_alloc &) {
        return jfFail(ctx);
    }
    if (h.cStyle && jfReadJournal(ctx, styles.data(), h.cStyle * 4)) return jfFail(ctx);
    auto *p = static_cast<PEN_OBJECT *>(CreatePlayerObject(ctx, JFKIND_PEN, h.id));
    if (!p) return jfFail(ctx);
    p->fLineAttrs = TRUE;
    p->dwStyle = h.dwStyle;
    p->dwWidth = h.dwWidth;
    p->eMiterLimit = static_cast<FLOAT>(h.iMiterLimit);
    p->idBrush = h.idBrush;
    p->fFlags = static_cast<BYTE>(h.dwStyle & 0xFF);
    p->styles = std::move(styles);
    return ctx->iError;
}

namespace {

HPEN make_pen(PLAYER_CONTEXT *ctx, PEN_OBJECT *p) {
    if (!p->fLineAttrs) {
        if ((p->dwStyle & PS_STYLE_MASK) == PS_NULL) return CreatePen(PS_NULL, 0, 0);
        DWORD style = PS_GEOMETRIC | (p->dwStyle & PS_STYLE_MASK);
        style |= (p->fFlags & PEN_SQUARE_ENDS) ? PS_ENDCAP_SQUARE
                 : (p->fFlags & PEN_ROUND_ENDS) ? PS_ENDCAP_ROUND
                 : (p->fFlags & PEN_FLAT_ENDS)  ? PS_ENDCAP_FLAT
                                                : PS_ENDCAP_ROUND;
        style |= (p->fFlags & PEN_BEVEL_JOIN) ? PS_JOIN_BEVEL
                 : (p->fFlags & PEN_ROUND_JOIN) ? PS_JOIN_ROUND
                 : (p->fFlags & PEN_MITER_JOIN) ? PS_JOIN_MITER
                                                : PS_JOIN_ROUND;
        LOGBRUSH lb{BS_SOLID, p->crColor, 0};
        return ExtCreatePen(style, p->dwWidth, &lb, 0, nullptr);
    }
    if ((p->dwStyle & PS_STYLE_MASK) == PS_NULL) return CreatePen(PS_NULL, 0, 0);
    BRUSH_OBJECT *b = jfGetBrush(ctx, p->idBrush);
    if (!b) return nullptr;
    LOGBRUSH lb = b->lb;
    DWORD style = p->dwStyle;
    if (!p->styles.empty()) style = (style & ~PS_STYLE_MASK) | PS_USERSTYLE;
    const bool cosmetic = (style & PS_TYPE_MASK) == PS_COSMETIC;
    // A cosmetic pen is one pixel wide and of one colour: a hatch's lines',
    // or the colour a one-bit pattern shows from afar (a colour dithered
    // on a page of black and white, as older journals hold it).
    DWORD width = (style == 0 || cosmetic) ? 1 : p->dwWidth;
    if (cosmetic && lb.lbStyle != BS_SOLID) {
        const COLORREF colour = lb.lbStyle == BS_HATCHED ? lb.lbColor : b->fMonochrome ? b->crMean : 0;
        lb = {BS_SOLID, colour, 0};
    }
    // The recorder writes a geometric pen's dashes in the page's pixels,
    // which a long dash or a wide pen takes past what GDI takes.  GDI's
    // longest already runs past any line across a page: a longer dash or
    // gap is cut to it and still covers its line as far as it reaches.
    const size_t count = std::min(p->styles.size(), kGdiStyleEntries);
    DWORD entries[kGdiStyleEntries];
    for (size_t i = 0; i < count; ++i) entries[i] = std::min(p->styles[i], kGdiStyleLength);
    return ExtCreatePen(style, width, &lb, static_cast<DWORD>(count), count ? entries : nullptr);
}

}  // namespace

BOOL jfSelectPen(PLAYER_CONTEXT *ctx, DWORD id) {
    auto *p = static_cast<PEN_OBJECT *>(GetPlayerObject(ctx, JFKIND_PEN, id));
    if (!p) p = static_cast<PEN_OBJECT *>(RetrieveJournalObject(ctx, id, JFOBJ_PEN));
    if (!p) {
        jfFail(ctx);
        return FALSE;
    }
    if (p->hpen) {
        RefreshMRUObject(ctx, JFMRU_PENS, id);
    } else {
        p->hpen = make_pen(ctx, p);
        if (!p->hpen) {
            jfFail(ctx);
            return FALSE;
        }
        InsertMRUObject(ctx, JFMRU_PENS, id);
    }
    // A wide pen's hatch fills its gaps in the background colour kept with
    // the hatch, as a hatched brush does.
    if (p->fLineAttrs && (p->dwStyle & PS_TYPE_MASK) == PS_GEOMETRIC && (p->idBrush & JF_SOLID_BRUSH_BIT) == 0) {
        const BRUSH_OBJECT *b = jfGetBrush(ctx, p->idBrush);
        if (b != nullptr && b->lb.lbStyle == BS_HATCHED) SetBkColor(ctx->hdc, b->crBack);
    }
    p->hPrevious = SelectObject(ctx->hdc, p->hpen);
    return TRUE;
}

void jfUnSelectPen(PLAYER_CONTEXT *ctx, DWORD id) {
    auto *p = static_cast<PEN_OBJECT *>(GetPlayerObject(ctx, JFKIND_PEN, id));
    if (p && p->hPrevious) {
        SelectObject(ctx->hdc, p->hPrevious);
        p->hPrevious = nullptr;
    }
}
