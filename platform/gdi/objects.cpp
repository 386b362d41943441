// GDI objects: the handle table, stock objects, pens, brushes and
// bitmaps, and selecting them into DCs.

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "internal.h"

namespace plat::gdi {

// ---------------------------------------------------------------------------
// Handle table.  Handles are ids with the kind in their low bits under a
// tag of GDI's own (other libraries' handles are small ids too); ids are
// never reused, so a stale handle never reaches a newer object.

namespace {

// Keeps live objects in one mutex-guarded map from handle to shared reference, and builds the
// pens, brushes, bitmaps and stock fonts that go into it. Creation has two steps: a maker fills an
// object that has no handle yet, then Register gives it one, so a maker that fails leaves nothing
// in the table. Handle calls start with a lookup that takes a reference of its own, then switch on
// the object's kind. SelectObject puts the object into the DC's state, and DeleteObject refuses
// objects still in use and merely pretends to delete stock ones. The stock set is built once and
// keeps its handles until the process ends.
struct Table {
    std::mutex mu;
    std::unordered_map<uintptr_t, Ref<Object>> live;
    uintptr_t next = 1;
    size_t stock = 0;
};

Table &Handles() {
    static Table *t = new Table;  // lives until exit: objects may outlive static destruction
    return *t;
}

// Ids stay below 2^24, so an id shifted left by four ends at 0x0FFFFFF0 and cannot reach the tag
// bit, while the low four bits stay free for the kind.
constexpr uintptr_t kMaxHandles = uintptr_t{1} << 24;
constexpr uintptr_t kGdiTag = 0x40000000;

}  // namespace

HGDIOBJ Register(Ref<Object> obj) {
    Table &t = Handles();
    std::lock_guard lock(t.mu);
    // Since ids are not reused, this limits the handles made over the whole life of the process,
    // not just those alive at one time.
    if (t.live.size() >= kMaxHandles || t.next >= kMaxHandles) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The first id with a kind of value 3 gives 0x40000000 | 0x10 | 3 = 0x40000013. A kind must
    // fit in four bits or it would run into the id.
    uintptr_t id = kGdiTag | (t.next++ << 4) | static_cast<uintptr_t>(obj->kind);
    // The object learns its handle before the table can hand it out, because SelectObject and
    // GetCurrentObject answer with this field. Both it and the stock flag must be read or set
    // before obj is moved away below.
    obj->handle = reinterpret_cast<HGDIOBJ>(id);
    if (obj->stock) ++t.stock;
    t.live.emplace(id, std::move(obj));
    return reinterpret_cast<HGDIOBJ>(id);
}

// The reference is copied under the lock, so the object outlives a concurrent Unregister for as
// long as the caller holds it. An unknown or null handle gives null and leaves the last error
// alone; setting it is up to the caller.
Ref<Object> Lookup(const void *h) {
    Table &t = Handles();
    std::lock_guard lock(t.mu);
    auto it = t.live.find(reinterpret_cast<uintptr_t>(h));
    return it == t.live.end() ? nullptr : it->second;
}

void Unregister(const void *h) {
    // Locals die in reverse order, so being declared before the lock makes this one die after it.
    // A destructor that came back to the table would otherwise block on a mutex its own thread
    // holds.
    Ref<Object> gone;  // freed outside the lock
    Table &t = Handles();
    std::lock_guard lock(t.mu);
    auto it = t.live.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.live.end()) return;
    gone = std::move(it->second);
    t.live.erase(it);
}

// Counts by walking the whole table under the lock. An object that was unregistered but is still
// referenced somewhere is no longer counted, and DCs have their own count below.
size_t LiveObjects() {
    Table &t = Handles();
    std::lock_guard lock(t.mu);
    size_t n = 0;
    for (auto &[id, obj] : t.live)
        if (!obj->stock && obj->kind != Kind::Dc) ++n;
    return n;
}

size_t LiveDCs() {
    Table &t = Handles();
    std::lock_guard lock(t.mu);
    size_t n = 0;
    for (auto &[id, obj] : t.live)
        if (obj->kind == Kind::Dc) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Formats and palettes.

ULONG FormatOfBpp(ULONG bpp) {
    switch (bpp) {
    case 1: return BMF_1BPP;
    case 4: return BMF_4BPP;
    case 8: return BMF_8BPP;
    case 16: return BMF_16BPP;
    case 24: return BMF_24BPP;
    case 32: return BMF_32BPP;
    // Zero means no such format; NewBitmap turns it into ERROR_INVALID_PARAMETER.
    default: return 0;
    }
}

ULONG BppOfFormat(ULONG format) {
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

EnginePalette::EnginePalette(const std::vector<ULONG> &colors) {
    // The engine call takes a pointer to non-const colours, hence the copy. An empty list becomes
    // one zero entry, so the palette has at least one colour.
    std::vector<ULONG> c = colors;
    if (c.empty()) c.push_back(0);
    h_ = EngCreatePalette(PAL_INDEXED, static_cast<ULONG>(c.size()), c.data(), 0, 0, 0);
}

EnginePalette::EnginePalette(const FLONG masks[3]) {
    h_ = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, masks[0], masks[1], masks[2]);
}

EnginePalette::~EnginePalette() {
    if (h_) EngDeletePalette(h_);
}

// The order of the tests matters: masks win over a colour table, and a table wins over the
// monochrome default. A 1-bit bitmap without a table shows 0 bits in the text colour and 1 bits in
// the background colour, so black text on white gives {0x000000, 0xFFFFFF}. For other bitmaps the
// result is null, which callers must expect.
std::unique_ptr<EnginePalette> PaletteOf(const BitmapObj &bm, COLORREF text, COLORREF bk) {
    if (bm.bitfields) return std::make_unique<EnginePalette>(bm.masks);
    if (bm.hasTable) return std::make_unique<EnginePalette>(bm.colors);
    if (bm.bpp == 1) return std::make_unique<EnginePalette>(std::vector<ULONG>{text & 0xFFFFFF, bk & 0xFFFFFF});
    return nullptr;
}

// The surface is unlocked before it is deleted. Both members are tested because NewBitmap can drop
// a bitmap whose creation or lock failed.
BitmapObj::~BitmapObj() {
    if (so) EngUnlockSurface(so);
    if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
}

// The pattern is the brush's own surface, made and already unlocked by CopyPattern, so it only
// needs deleting.
BrushObj::~BrushObj() {
    if (pattern) EngDeleteSurface(reinterpret_cast<HSURF>(pattern));
}

// Returns a bitmap that is not registered yet; the caller decides whether it becomes a handle, a
// stock object or a temporary. Null means failure.
Ref<BitmapObj> NewBitmap(LONG cx, LONG cy, ULONG bpp, bool bottomUp) {
    ULONG format = FormatOfBpp(bpp);
    if (cx <= 0 || cy <= 0 || !format) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The engine refuses sizes it cannot hold; keep the product in range first.
    if (static_cast<uint64_t>(cx) * static_cast<uint64_t>(cy) * bpp > (uint64_t{1} << 34)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto bm = std::make_shared<BitmapObj>();
    bm->hbm = EngCreateBitmap(SIZEL{cx, cy}, 0, format, bottomUp ? 0 : BMF_TOPDOWN, nullptr);
    if (!bm->hbm) return nullptr;
    // The lock is held for the bitmap's whole life, so that code such as CopyPattern and
    // GetObjectW can read so directly without locking each time.
    bm->so = EngLockSurface(reinterpret_cast<HSURF>(bm->hbm));
    // Dropping bm here runs its destructor, which deletes the surface that was created but not
    // locked.
    if (!bm->so) return nullptr;
    bm->format = format;
    bm->bpp = bpp;
    return bm;
}

namespace {

// ---------------------------------------------------------------------------
// Stock objects, made once.

struct Stock {
    // Indexed by the stock object number. Slots that Stocks does not fill, such as that of
    // DEFAULT_PALETTE, stay null, and GetStockObject refuses them.
    HGDIOBJ obj[DEFAULT_GUI_FONT + 1] = {};
    HGDIOBJ bitmap = nullptr;  // a new memory DC's 1 x 1 monochrome bitmap
};

// The flag is set before Register because Register reads it for its count; later it keeps the
// object out of LiveObjects and makes DeleteObject leave it in place.
HGDIOBJ AddStock(Ref<Object> obj) {
    obj->stock = true;
    return Register(std::move(obj));
}

// Takes style and width as given, so callers check them first. The mask keeps the 24 colour bits
// and drops the high byte of the COLORREF.
Ref<PenObj> MakePen(DWORD style, DWORD width, COLORREF color) {
    auto p = std::make_shared<PenObj>();
    p->style = style;
    p->width = width;
    p->brush = LOGBRUSH{BS_SOLID, color & 0xFFFFFF, 0};
    return p;
}

Ref<BrushObj> MakeSolid(UINT style, COLORREF color) {
    auto b = std::make_shared<BrushObj>();
    b->style = style;
    b->color = color & 0xFFFFFF;
    return b;
}

Ref<FontObj> MakeStockFont(const char16_t *face, LONG height, BYTE pitch) {
    auto f = std::make_shared<FontObj>();
    f->lf.lfHeight = height;
    f->lf.lfWeight = FW_NORMAL;
    f->lf.lfPitchAndFamily = pitch;
    wcopy(f->lf.lfFaceName, LF_FACESIZE, face);
    return f;
}

const Stock &Stocks() {
    // The static initializer runs once even when several threads arrive together, and the set is
    // never freed, so its handles hold during shutdown too. Nothing called in the lambda may call
    // Stocks again, since entering a static's initialization recursively is undefined.
    static const Stock *s = [] {
        auto *st = new Stock;
        st->obj[WHITE_BRUSH] = AddStock(MakeSolid(BS_SOLID, RGB(255, 255, 255)));
        st->obj[LTGRAY_BRUSH] = AddStock(MakeSolid(BS_SOLID, RGB(192, 192, 192)));
        st->obj[GRAY_BRUSH] = AddStock(MakeSolid(BS_SOLID, RGB(128, 128, 128)));
        st->obj[DKGRAY_BRUSH] = AddStock(MakeSolid(BS_SOLID, RGB(64, 64, 64)));
        st->obj[BLACK_BRUSH] = AddStock(MakeSolid(BS_SOLID, RGB(0, 0, 0)));
        st->obj[NULL_BRUSH] = AddStock(MakeSolid(BS_NULL, 0));
        st->obj[WHITE_PEN] = AddStock(MakePen(PS_SOLID, 0, RGB(255, 255, 255)));
        st->obj[BLACK_PEN] = AddStock(MakePen(PS_SOLID, 0, RGB(0, 0, 0)));
        st->obj[NULL_PEN] = AddStock(MakePen(PS_NULL, 0, 0));
        st->obj[OEM_FIXED_FONT] = AddStock(MakeStockFont(u"Courier New", 12, FIXED_PITCH | FF_MODERN));
        st->obj[ANSI_FIXED_FONT] = AddStock(MakeStockFont(u"Courier New", 12, FIXED_PITCH | FF_MODERN));
        st->obj[ANSI_VAR_FONT] = AddStock(MakeStockFont(u"Arial", 12, VARIABLE_PITCH | FF_SWISS));
        st->obj[SYSTEM_FONT] = AddStock(MakeStockFont(u"Arial", 16, VARIABLE_PITCH | FF_SWISS));
        st->obj[DEVICE_DEFAULT_FONT] = AddStock(MakeStockFont(u"Courier", 12, FIXED_PITCH | FF_MODERN));
        st->obj[SYSTEM_FIXED_FONT] = AddStock(MakeStockFont(u"Courier New", 16, FIXED_PITCH | FF_MODERN));
        // A negative LOGFONT height asks for the character height, here 11, while the positive
        // heights above ask for the cell height, which includes internal leading.
        st->obj[DEFAULT_GUI_FONT] = AddStock(MakeStockFont(u"Arial", -11, VARIABLE_PITCH | FF_SWISS));
        // If the bitmap cannot be made, the field stays null and StockBitmap returns null.
        if (auto bm = NewBitmap(1, 1, 1)) st->bitmap = AddStock(bm);
        return st;
    }();
    return *s;
}

// Made when the library loads, so that they exist before any caller
// counts live objects.
[[maybe_unused]] const bool kStocked = (Stocks(), true);

// A brush of a LOGBRUSH, not yet registered; NULL with the last error.
Ref<BrushObj> BrushOf(const LOGBRUSH &lb);

// The pattern copy of a bitmap's pixels.
bool CopyPattern(BrushObj &b, const BitmapObj &bm) {
    // The brush gets a surface of its own in the bitmap's format, so the bitmap can be redrawn or
    // deleted afterwards without changing the brush.
    HBITMAP h = EngCreateBitmap(SIZEL{bm.cx(), bm.cy()}, 0, bm.format, BMF_TOPDOWN, nullptr);
    if (!h) return false;
    SURFOBJ *so = EngLockSurface(reinterpret_cast<HSURF>(h));
    RECTL r{0, 0, bm.cx(), bm.cy()};
    POINTL at{0, 0};
    // No clip and no colour translation are needed: both surfaces have the same size and format,
    // and the copy starts at the source's origin.
    BOOL ok = EngCopyBits(so, bm.so, nullptr, nullptr, &r, &at);
    EngUnlockSurface(so);
    if (!ok) {
        EngDeleteSurface(reinterpret_cast<HSURF>(h));
        return false;
    }
    // The brush takes ownership only after the copy worked; the failure path above deletes the
    // surface itself and leaves the brush as it was.
    b.pattern = h;
    b.patternFormat = bm.format;
    if (bm.hasTable) b.patternColors = bm.colors;
    return true;
}

Ref<BrushObj> PatternBrush(const BitmapObj &bm) {
    auto b = std::make_shared<BrushObj>();
    b->style = BS_PATTERN;
    if (!CopyPattern(*b, bm)) return nullptr;
    return b;
}

Ref<BrushObj> DibPatternBrush(const void *packed, UINT usage) {
    // Only DIB_RGB_COLORS (0) and DIB_PAL_COLORS (1) pass.
    if (!packed || usage > DIB_PAL_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto *info = static_cast<const BITMAPINFO *>(packed);
    Dib dib;
    size_t table = 0, image = 0;
    // A packed DIB has its pixels right after the colour table, whose size is known only once the
    // header is read. The first ReadDib therefore runs without pixels, and the second below
    // repeats the work with them. No length comes with the call, so the caller must pass a
    // complete DIB.
    if (!ReadDib(info, SIZE_MAX, nullptr, 0, usage, dib) || !DibSizes(dib.h, table, image)) return nullptr;
    // With a 40-byte header and a table of 1024 bytes, the pixels start at byte 1064.
    const BYTE *bits = static_cast<const BYTE *>(packed) + dib.h.biSize + table;
    if (!ReadDib(info, SIZE_MAX, bits, SIZE_MAX, usage, dib)) return nullptr;
    auto b = std::make_shared<BrushObj>();
    b->style = BS_PATTERN;
    if (!CopyPattern(*b, *dib.bitmap)) return nullptr;
    // The DIB's colours replace any that CopyPattern took from the bitmap. The bitmap itself goes
    // away with dib, as the brush has its own copy.
    b->patternColors = dib.colors;
    return b;
}

// The meaning of lbHatch depends on the style: a hatch number, a bitmap handle or a pointer to a
// packed DIB. A break leads to the shared invalid parameter error at the end, while the pattern
// cases return null directly and leave the last error as their helpers set it.
Ref<BrushObj> BrushOf(const LOGBRUSH &lb) {
    switch (lb.lbStyle) {
    case BS_SOLID:
    case BS_NULL:
        return MakeSolid(lb.lbStyle, lb.lbColor);
    case BS_HATCHED: {
        // The field is unsigned, so one comparison is enough for the range.
        if (lb.lbHatch > HS_DIAGCROSS) break;
        auto b = MakeSolid(BS_HATCHED, lb.lbColor);
        b->hatch = static_cast<ULONG>(lb.lbHatch);
        return b;
    }
    case BS_PATTERN: {
        auto bm = Need<BitmapObj>(reinterpret_cast<const void *>(lb.lbHatch));
        return bm ? PatternBrush(*bm) : nullptr;
    }
    case BS_DIBPATTERNPT:
        // For this style lbColor carries the DIB colour usage, not a colour.
        return DibPatternBrush(reinterpret_cast<const void *>(lb.lbHatch), lb.lbColor);
    default:
        break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

template <class T>
T Out(Ref<Object> obj) {
    // The second step of creation. A null from a maker passes straight through, so the error the
    // maker set is what the caller sees.
    return obj ? static_cast<T>(Register(std::move(obj))) : nullptr;
}

}  // namespace

HGDIOBJ StockBitmap() { return Stocks().bitmap; }

}  // namespace plat::gdi

using namespace plat::gdi;
using plat::wcopy;

extern "C" {

HGDIOBJ GetStockObject(int index) {
    // The range is tested before the array is read. The same handle comes back on each call, and
    // the caller does not own it.
    if (index < 0 || index > DEFAULT_GUI_FONT || !Stocks().obj[index]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Stocks().obj[index];
}

// ---------------------------------------------------------------------------
// Pens.

HPEN CreatePen(int style, int width, COLORREF color) {
    // Styles run from PS_SOLID to PS_INSIDEFRAME; user-defined and alternate styles are left to
    // ExtCreatePen.
    if (style < static_cast<int>(PS_SOLID) || style > static_cast<int>(PS_INSIDEFRAME)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD s = static_cast<DWORD>(style);
    // A negative width counts as 0. Widths 0 and 1 keep their dash style, and only wider pens go
    // through the change below.
    DWORD w = width < 0 ? 0 : static_cast<DWORD>(width);
    if (w > 1) {
        // Wide pens are geometric with round ends and joins; they are solid.
        if (s != PS_NULL && s != PS_INSIDEFRAME) s = PS_SOLID;
        // A PS_DASH pen of width 5 thus becomes solid, geometric and round, while PS_NULL and
        // PS_INSIDEFRAME keep their style. GetObjectW masks the extra bits off again when it fills
        // a LOGPEN.
        s |= PS_GEOMETRIC | PS_ENDCAP_ROUND | PS_JOIN_ROUND;
    }
    return Out<HPEN>(MakePen(s, w, color));
}

HPEN CreatePenIndirect(const LOGPEN *lp) {
    if (!lp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only the x part of the width counts. A style too large for int turns negative on common
    // platforms and is refused by CreatePen.
    return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH *brush, DWORD styleCount, const DWORD *styles) {
    DWORD kind = style & PS_STYLE_MASK;
    bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
    // Each later check runs only while bad is still false, so brush is read only once it is known
    // not to be null. The final test refuses bits outside the four style fields.
    bool bad = !brush || kind > PS_ALTERNATE || (style & PS_TYPE_MASK) > PS_GEOMETRIC ||
               (style & PS_ENDCAP_MASK) > PS_ENDCAP_FLAT || (style & PS_JOIN_MASK) > PS_JOIN_MITER ||
               (style & ~(PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK | PS_TYPE_MASK)) != 0;
    // Cosmetic pens must be one unit wide with a solid brush, and PS_INSIDEFRAME is for geometric
    // pens only; PS_ALTERNATE, tested next, is the reverse.
    if (!bad && !geometric) bad = width != 1 || brush->lbStyle != BS_SOLID || kind == PS_INSIDEFRAME;
    if (!bad && geometric) bad = kind == PS_ALTERNATE;
    if (!bad && kind == PS_USERSTYLE) {
        // A custom dash has 1 to 16 lengths of at most 0xFFFF each, so their sum is at most
        // 1,048,560 and cannot overflow. Single zeros are accepted, as in {4, 0}, but {0, 0} is
        // refused because such a pattern would never advance along the line.
        bad = styleCount == 0 || styleCount > 16 || !styles;
        DWORD sum = 0;
        for (DWORD i = 0; !bad && i < styleCount; ++i) {
            if (styles[i] > 0xFFFF) bad = true;
            sum += styles[i];
        }
        if (!bad && sum == 0) bad = true;
    } else if (!bad && styleCount != 0) {
        // With the other styles a dash count must be zero; the styles pointer is then not looked
        // at.
        bad = true;
    }
    if (bad) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_shared<PenObj>();
    p->style = style;
    p->width = width;
    p->brush = *brush;
    p->extended = true;
    // The lengths are copied, so the caller's array need not outlive the call.
    if (kind == PS_USERSTYLE) p->entries.assign(styles, styles + styleCount);
    if (brush->lbStyle == BS_NULL) {
        // A pen with a null brush draws nothing, so it is stored as PS_NULL; its cap, join and
        // type bits stay.
        p->style = (style & ~PS_STYLE_MASK) | PS_NULL;
    } else if (brush->lbStyle != BS_SOLID) {
        // Hatched and patterned pens need a real brush, which the pen keeps without a handle. If
        // it cannot be made, the unfinished pen is dropped before it reaches the table.
        p->brushObj = BrushOf(*brush);
        if (!p->brushObj) return nullptr;
    }
    p->brush.lbColor &= 0xFFFFFF;
    return Out<HPEN>(p);
}

// ---------------------------------------------------------------------------
// Brushes.

HBRUSH CreateSolidBrush(COLORREF color) { return Out<HBRUSH>(MakeSolid(BS_SOLID, color)); }

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Out<HBRUSH>(BrushOf(LOGBRUSH{BS_HATCHED, color, static_cast<ULONG_PTR>(hatch)}));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto bm = Need<BitmapObj>(bitmap);
    // The brush copies the pixels, so the caller may delete the bitmap afterwards.
    return bm ? Out<HBRUSH>(PatternBrush(*bm)) : nullptr;
}

HBRUSH CreateBrushIndirect(const LOGBRUSH *lb) {
    if (!lb) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Out<HBRUSH>(BrushOf(*lb));
}

HBRUSH CreateDIBPatternBrushPt(const void *packedDib, UINT usage) {
    return Out<HBRUSH>(DibPatternBrush(packedDib, usage));
}

// ---------------------------------------------------------------------------
// Selection and deletion.

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    Ref<DcObj> dc = NeedDc(hdc);
    // Both lookups come first, but a bad DC is reported ahead of a bad object. The local
    // references keep both alive until the call returns.
    Ref<Object> o = Lookup(obj);
    if (!dc) return nullptr;
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ old = nullptr;
    switch (o->kind) {
    case Kind::Pen:
        // The old handle is read before the slot is overwritten. It is null when nothing was
        // selected.
        old = dc->s.pen ? dc->s.pen->handle : nullptr;
        dc->s.pen = std::static_pointer_cast<PenObj>(o);
        dc->BrushesChanged();
        return old;
    case Kind::Brush:
        old = dc->s.brush ? dc->s.brush->handle : nullptr;
        dc->s.brush = std::static_pointer_cast<BrushObj>(o);
        dc->BrushesChanged();
        return old;
    case Kind::Font:
        old = dc->s.font ? dc->s.font->handle : nullptr;
        dc->s.font = std::static_pointer_cast<FontObj>(o);
        return old;
    case Kind::Bitmap: {
        auto bm = std::static_pointer_cast<BitmapObj>(o);
        // A bitmap goes only into a memory DC, and an ordinary one into a single DC at a time,
        // which its dc field records. Selecting it again into the same DC is allowed. The stock
        // bitmap is exempt and can sit in many DCs at once.
        if (dc->type != DcObj::Memory || (!bm->stock && bm->dc && bm->dc != dc.get())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        Ref<BitmapObj> prev = dc->bitmap;
        // The old link is cleared before the new one is set. When the same bitmap is selected
        // again, prev and bm are one object: in the other order its dc would end up null, and
        // DeleteObject would no longer see it as selected.
        if (prev && prev->dc == dc.get()) prev->dc = nullptr;
        dc->bitmap = bm;
        if (!bm->stock) bm->dc = dc.get();
        // The surface changed: its clip, brushes and size are new.
        ReleaseEngineObjects(*dc);
        return prev ? prev->handle : nullptr;
    }
    case Kind::Region: {
        // A region becomes the clip by copy, so it stays free for other uses. The result is the
        // clip's complexity, such as SIMPLEREGION, cast to a handle, and not a previous object to
        // restore later.
        int kind = SelectClipRgn(hdc, static_cast<HRGN>(obj));
        return kind == ERROR_REGION ? HGDI_ERROR : reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(kind));
    }
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ obj) {
    Ref<Object> o = Lookup(obj);
    // DCs are turned away here and have a delete call of their own.
    if (!o || o->kind == Kind::Dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting a stock object reports success and does nothing, so callers need not know where a
    // handle came from.
    if (o->stock) return TRUE;
    bool busy = o->uses.load() > 0;
    // A bitmap also counts as busy while a DC is recorded in its dc field.
    if (o->kind == Kind::Bitmap) busy = busy || static_cast<BitmapObj &>(*o).dc != nullptr;
    if (busy) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    // Only the table's reference goes here. The local o still holds the object, so it is destroyed
    // no earlier than the return, outside the table's lock.
    Unregister(obj);
    return TRUE;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return nullptr;
    switch (type) {
    case OBJ_PEN:
    // Both pen types share one slot, so either one returns the current pen, whichever kind it is.
    case OBJ_EXTPEN:
        return dc->s.pen ? dc->s.pen->handle : nullptr;
    case OBJ_BRUSH:
        return dc->s.brush ? dc->s.brush->handle : nullptr;
    case OBJ_FONT:
        return dc->s.font ? dc->s.font->handle : nullptr;
    case OBJ_BITMAP:
        return dc->bitmap ? dc->bitmap->handle : nullptr;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

DWORD GetObjectType(HGDIOBJ obj) {
    Ref<Object> o = Lookup(obj);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (o->kind) {
    case Kind::Dc: return static_cast<DcObj &>(*o).type == DcObj::Memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Pen: return static_cast<PenObj &>(*o).extended ? OBJ_EXTPEN : OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Font: return OBJ_FONT;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Region: return OBJ_REGION;
    case Kind::Metafile: return OBJ_ENHMETAFILE;
    }
    return 0;
}

int GetObjectW(HGDIOBJ obj, int size, LPVOID buf) {
    Ref<Object> o = Lookup(obj);
    if (!o || size < 0) {
        SetLastError(o ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    // A null buffer asks for the size. Otherwise at most size bytes are copied and that number is
    // returned: a 16-byte LOGPEN read into 8 bytes gives its first 8 bytes and the result 8.
    auto give = [&](const void *data, size_t n) -> int {
        if (!buf) return static_cast<int>(n);
        size_t copy = std::min(n, static_cast<size_t>(size));
        std::memcpy(buf, data, copy);
        return static_cast<int>(copy);
    };
    switch (o->kind) {
    case Kind::Pen: {
        auto &p = static_cast<PenObj &>(*o);
        if (!p.extended) {
            // The mask removes the geometric bits that CreatePen adds to wide pens. LOGPEN keeps
            // the width in x, and y is unused.
            LOGPEN lp{p.style & PS_STYLE_MASK, POINT{static_cast<LONG>(p.width), 0}, p.brush.lbColor};
            return give(&lp, sizeof lp);
        }
        // EXTLOGPEN ends in an array declared with one element, so the reply is built in bytes:
        // the fixed part, then the dash lengths. The size returned counts only real lengths, so
        // two of them add 8 bytes and none add nothing.
        std::vector<BYTE> ext(offsetof(EXTLOGPEN, elpStyleEntry) + sizeof(DWORD) * std::max<size_t>(p.entries.size(), 1));
        EXTLOGPEN e{};
        e.elpPenStyle = p.style;
        e.elpWidth = p.width;
        e.elpBrushStyle = p.brush.lbStyle;
        e.elpColor = p.brush.lbColor;
        e.elpHatch = p.brush.lbHatch;
        e.elpNumEntries = static_cast<DWORD>(p.entries.size());
        std::memcpy(ext.data(), &e, offsetof(EXTLOGPEN, elpStyleEntry));
        if (!p.entries.empty())
            std::memcpy(ext.data() + offsetof(EXTLOGPEN, elpStyleEntry), p.entries.data(),
                        p.entries.size() * sizeof(DWORD));
        return give(ext.data(), offsetof(EXTLOGPEN, elpStyleEntry) + sizeof(DWORD) * p.entries.size());
    }
    case Kind::Brush: {
        auto &b = static_cast<BrushObj &>(*o);
        LOGBRUSH lb{b.style, b.color, b.hatch};
        return give(&lb, sizeof lb);
    }
    case Kind::Font:
        return give(&static_cast<FontObj &>(*o).lf, sizeof(LOGFONTW));
    case Kind::Bitmap: {
        auto &bm = static_cast<BitmapObj &>(*o);
        // A DIBSECTION begins with a BITMAP, so one structure serves both replies.
        DIBSECTION ds{};
        ds.dsBm.bmType = 0;
        ds.dsBm.bmWidth = bm.cx();
        ds.dsBm.bmHeight = bm.cy();
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = static_cast<WORD>(bm.bpp);
        if (bm.dibSection) {
            // The row step is negative for bottom-up surfaces, while the reported width in bytes
            // is positive.
            ds.dsBm.bmWidthBytes = std::abs(bm.so->lDelta);
            ds.dsBm.bmBits = bm.so->pvBits;
            ds.dsBmih = bm.dib;
            std::memcpy(ds.dsBitfields, bm.masks, sizeof ds.dsBitfields);
            // The full structure goes only to a buffer that can hold it. A null or smaller buffer
            // gets the BITMAP part, so a size query returns sizeof(BITMAP) for DIB sections too.
            if (buf && size >= static_cast<int>(sizeof(DIBSECTION))) return give(&ds, sizeof ds);
        } else {
            // Rows of an ordinary bitmap are reported as rounded up to 16 bits: 17 pixels at 1 bit
            // give (17 + 15) / 16 = 2 words, or 4 bytes. Its bits pointer stays null.
            ds.dsBm.bmWidthBytes = static_cast<LONG>(((static_cast<ULONG>(bm.cx()) * bm.bpp + 15) / 16) * 2);
        }
        return give(&ds.dsBm, sizeof(BITMAP));
    }
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
}

}  // extern "C"
