// GDI's records: the handle table, the objects, regions, paths, the DC
// and its state, shared by the library's files.
#pragma once

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/engine.h"
#include "plat/gdi.h"
#include "plat/printui.h"

namespace plat::gdi {

// ---------------------------------------------------------------------------
// Objects and handles.

enum class Kind : uint32_t { Dc = 1, Pen = 2, Brush = 3, Font = 4, Bitmap = 5, Region = 6, Metafile = 7 };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    const Kind kind;
    HGDIOBJ handle = nullptr;
    bool stock = false;
    // DC states holding the object selected: it cannot be deleted then.
    std::atomic<int> uses{0};
};

template <class T>
using Ref = std::shared_ptr<T>;

// Enters the object in the handle table and answers its handle (NULL with
// ERROR_NOT_ENOUGH_MEMORY when the table is full).
HGDIOBJ Register(Ref<Object> obj);
Ref<Object> Lookup(const void *h);
template <class T>
Ref<T> Get(const void *h) {
    Ref<Object> o = Lookup(h);
    if (!o || o->kind != T::kKind) return nullptr;
    return std::static_pointer_cast<T>(o);
}
// Drops the table's reference; the object lives on while others hold it.
void Unregister(const void *h);
// The object, or NULL with ERROR_INVALID_HANDLE.
template <class T>
Ref<T> Need(const void *h) {
    Ref<T> o = Get<T>(h);
    if (!o) SetLastError(ERROR_INVALID_HANDLE);
    return o;
}

// A selection: holds the object and counts the use.
template <class T>
class Held {
public:
    Held() = default;
    Held(Ref<T> p) : p_(std::move(p)) {  // NOLINT: implicit by design
        if (p_) ++p_->uses;
    }
    Held(const Held &o) : Held(o.p_) {}
    Held &operator=(Held o) {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Held() {
        if (p_) --p_->uses;
    }
    T *get() const { return p_.get(); }
    const Ref<T> &ref() const { return p_; }
    T *operator->() const { return p_.get(); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    Ref<T> p_;
};

// ---------------------------------------------------------------------------
// Regions: disjoint device rectangles in bands (rows of rectangles with
// one top and bottom, left to right; bands top to bottom, touching bands
// with other rows of rectangles).

struct Region {
    std::vector<RECTL> rects;

    static Region Rect(const RECTL &r);
    int Complexity() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
    RECTL Box() const;
    bool Contains(LONG x, LONG y) const;
    void Offset(LONG dx, LONG dy);
    static Region Combine(const Region &a, const Region &b, int mode);
    // The pixels of a 1-bit top-down bitmap with bit value 1, the bitmap's
    // pixel (0, 0) lying at `origin`.
    static Region FromBits(const BYTE *bits, LONG pitch, LONG cx, LONG cy, POINTL origin);
};

struct RegionObj : Object {
    static constexpr Kind kKind = Kind::Region;
    RegionObj() : Object(kKind) {}
    Region rgn;
};

// ---------------------------------------------------------------------------
// Pens, brushes, bitmaps, fonts, metafiles.

struct PenObj : Object {
    static constexpr Kind kKind = Kind::Pen;
    PenObj() : Object(kKind) {}
    DWORD style = PS_SOLID;  // with the type, end cap and join bits
    DWORD width = 0;         // logical units (geometric) or 0/1 (cosmetic)
    LOGBRUSH brush{BS_SOLID, 0, 0};
    std::vector<DWORD> entries;  // PS_USERSTYLE
    bool extended = false;       // made by ExtCreatePen
    Ref<struct BrushObj> brushObj;  // a geometric pen's pattern brush
    bool null() const { return (style & PS_STYLE_MASK) == PS_NULL; }
    bool geometric() const { return (style & PS_TYPE_MASK) == PS_GEOMETRIC; }
};

struct BitmapObj;

struct BrushObj : Object {
    static constexpr Kind kKind = Kind::Brush;
    BrushObj() : Object(kKind) {}
    ~BrushObj() override;
    UINT style = BS_SOLID;
    COLORREF color = 0;
    ULONG hatch = 0;
    // A pattern: the bitmap's bits (an engine bitmap of the brush's own)
    // and its colours, or none for a 1-bit pattern that takes the DC's
    // text and background colours.
    HBITMAP pattern = nullptr;
    ULONG patternFormat = 0;
    std::vector<ULONG> patternColors;  // 0x00BBGGRR; empty: the DC's colours
    bool null() const { return style == BS_NULL; }
};

struct BitmapObj : Object {
    static constexpr Kind kKind = Kind::Bitmap;
    BitmapObj() : Object(kKind) {}
    ~BitmapObj() override;
    HBITMAP hbm = nullptr;  // the engine's bitmap
    SURFOBJ *so = nullptr;  // locked while the object lives
    ULONG format = BMF_1BPP;
    ULONG bpp = 1;
    // The colours of its pixel values: a DIB's colour table (or its bit
    // fields, or none for true colour).  A 1-bit bitmap without a table
    // takes the DC's text colour for 0 and background colour for 1.
    bool hasTable = false;
    std::vector<ULONG> colors;  // 0x00BBGGRR
    FLONG masks[3] = {};        // BI_BITFIELDS: red, green, blue
    bool bitfields = false;
    bool dibSection = false;
    BITMAPINFOHEADER dib{};     // a DIB section's header
    struct DcObj *dc = nullptr; // the memory DC it is selected into
    LONG cx() const { return so->sizlBitmap.cx; }
    LONG cy() const { return so->sizlBitmap.cy; }
};

struct FontObj : Object {
    static constexpr Kind kKind = Kind::Font;
    FontObj() : Object(kKind) {}
    LOGFONTW lf{};
};

struct MetafileObj : Object {
    static constexpr Kind kKind = Kind::Metafile;
    MetafileObj() : Object(kKind) {}
    std::vector<BYTE> bytes;
};

// Engine palettes for a colour list (indexed) or bit fields, deleted
// with the object.
class EnginePalette {
public:
    EnginePalette() = default;
    explicit EnginePalette(const std::vector<ULONG> &colors);
    EnginePalette(const FLONG masks[3]);
    ~EnginePalette();
    EnginePalette(const EnginePalette &) = delete;
    EnginePalette &operator=(const EnginePalette &) = delete;
    HPALETTE get() const { return h_; }

private:
    HPALETTE h_ = nullptr;
};

// The palette of a bitmap's pixel values for a DC's colours (its table,
// or the DC's text and background colours for a 1-bit bitmap without
// one); NULL for the format's default.
std::unique_ptr<EnginePalette> PaletteOf(const BitmapObj &bm, COLORREF text, COLORREF bk);

// Makes an engine bitmap object of the format (top-down unless
// `bottomUp`), optionally with the caller's bits; NULL with the last error.
Ref<BitmapObj> NewBitmap(LONG cx, LONG cy, ULONG bpp, bool bottomUp = false);

// Formats.
ULONG FormatOfBpp(ULONG bpp);
ULONG BppOfFormat(ULONG format);

// ---------------------------------------------------------------------------
// Mapping.

struct Affine {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    void Apply(double x, double y, double &ox, double &oy) const {
        ox = m11 * x + m21 * y + dx;
        oy = m12 * x + m22 * y + dy;
    }
    // This transform, then b.
    Affine Then(const Affine &b) const;
    bool Invert(Affine &out) const;
};

// A coordinate rounded to the nearest integer (halves away from zero),
// held to the 32-bit range.
LONG Round(double v);
// Rounded and held to half the int range: far beyond any surface, and any
// two such coordinates add or subtract without overflow.
LONG RoundHeld(double v);
// A device coordinate in 28.4 fixed point.
FIX ToFix(double v);

// ---------------------------------------------------------------------------
// Paths, in device coordinates (28.4).

struct Path {
    enum State { None, Open, Closed } state = None;
    std::vector<POINTFIX> pts;
    std::vector<BYTE> types;  // PT_*
    bool figureOpen() const { return !types.empty() && !(types.back() & PT_CLOSEFIGURE); }
    void Clear() {
        pts.clear();
        types.clear();
    }
    // A PATHOBJ of the points; NULL with the last error.
    PATHOBJ *ToPathObj() const;
};

// ---------------------------------------------------------------------------
// Device contexts.

struct DcState {
    Held<PenObj> pen;
    Held<BrushObj> brush;
    Held<FontObj> font;

    int mapMode = MM_TEXT;
    POINT wOrg{0, 0}, vOrg{0, 0};
    SIZE wExt{1, 1}, vExt{1, 1};
    int graphicsMode = GM_COMPATIBLE;
    XFORM world{1, 0, 0, 1, 0, 0};

    std::optional<Region> clip;  // device pixels; none: the whole surface

    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int fillMode = ALTERNATE;
    int stretchMode = BLACKONWHITE;
    UINT align = TA_LEFT | TA_TOP;
    int charExtra = 0;
    int justExtra = 0, justBreaks = 0;
    POINT brushOrg{0, 0};
    COLORADJUSTMENT ca{sizeof(COLORADJUSTMENT), 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};
    FLOAT miter = 10.0f;
    POINT cur{0, 0};  // logical
    Path path;
};

struct DcObj : Object {
    static constexpr Kind kKind = Kind::Dc;
    enum Type { Printer, Info, Memory } type = Memory;
    DcObj() : Object(kKind) {}
    ~DcObj() override;

    DcState s;
    std::vector<DcState> saved;

    // Printer and information DCs.
    std::unique_ptr<PrinterDC> fe;
    HANDLE hPrinter = nullptr;
    std::u16string printerName;
    std::u16string driverName;  // as CreateDCW was given it
    std::vector<BYTE> devmode;  // the DC's DEVMODE, as the document events see it
    HMODULE ui = nullptr;
    PFN_DrvDocumentEvent docEvent = nullptr;
    ABORTPROC abortProc = nullptr;
    bool inDoc = false, inPage = false;
    bool cancelled = false;  // the document was aborted before it ended
    bool inEvent = false;  // a document event of this DC is running
    DWORD jobId = 0;
    SURFOBJ icSurface{};  // an information DC's stand-in surface for escapes

    // Memory DCs: the selected bitmap and what the DC was made compatible with.
    Ref<BitmapObj> bitmap;
    LONG logPixelsX = 96, logPixelsY = 96;

    // Engine objects kept between calls: the clip, and the brushes
    // realised for the selected brush and pen with the colours they were
    // realised for.
    CLIPOBJ *clipObj = nullptr;
    bool clipReady = false;
    CLIPOBJ *overrideClip = nullptr;  // a call's own clip, in place of clipObj
    BRUSHOBJ *fillBrush = nullptr;
    const BrushObj *fillBrushOf = nullptr;
    COLORREF fillText = 0, fillBk = 0;
    BRUSHOBJ *penBrush = nullptr;
    const PenObj *penBrushOf = nullptr;

    // The selected font as realised for the DC's device and mapping.
    std::shared_ptr<Font> font;
    HGDIOBJ fontOf = nullptr;  // by handle: handles are never used again
    double fontSx = 0, fontSy = 0;
    bool fontWorld = false;
    XFORM fontXform{};

    // The surface drawing goes to (NULL for an information DC).
    SURFOBJ *Surface() const;
    // The surface's device size in pixels.
    SIZEL DeviceSize() const;
    bool IsPrinter() const { return type == Printer || type == Info; }
    // The DC's clip as an engine clip (NULL: none), kept until the clip
    // changes.
    CLIPOBJ *Clip();
    void ClipChanged();
    // Drops realised brushes (after a selection or colour change).
    void BrushesChanged();
    // Logical to device transform.
    Affine ToDevice() const;
};

// The DC's selected font realised for it (NULL with the last error).
std::shared_ptr<Font> RealisedFont(DcObj &dc);
// The scale fonts take from the mapping, across and down.
void FontScale(const DcObj &dc, double &sx, double &sy);

// The DC, or NULL with ERROR_INVALID_HANDLE.
Ref<DcObj> NeedDc(HDC hdc);

// A DC-state object change: its realisations go.
void ReleaseEngineObjects(DcObj &dc);

// Sends a document event when the DC's printer interface library has one
// (with no DC for `noDc`); DOCUMENTEVENT_SUCCESS otherwise, and for calls
// the library makes while it handles an event of the DC.
int DocumentEvent(DcObj &dc, int event, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out, bool noDc = false);

// ---------------------------------------------------------------------------
// Drawing on a DC's surface: to the driver through the front end (printer
// DCs), or to the engine (memory DCs).  FALSE with the last error.

BOOL DrawBitBlt(DcObj &dc, SURFOBJ *src, SURFOBJ *mask, XLATEOBJ *xlo, RECTL *trg, POINTL *srcPt, POINTL *maskPt,
                BRUSHOBJ *bo, POINTL *brushOrg, ROP4 rop);
BOOL DrawStretchBlt(DcObj &dc, SURFOBJ *src, XLATEOBJ *xlo, RECTL *trg, RECTL *srcRect, ULONG mode);
BOOL DrawFillPath(DcObj &dc, PATHOBJ *po, BRUSHOBJ *bo, MIX mix, FLONG options);
BOOL DrawStrokePath(DcObj &dc, PATHOBJ *po, XFORMOBJ *xo, BRUSHOBJ *bo, LINEATTRS *la, MIX mix);
BOOL DrawStrokeAndFillPath(DcObj &dc, PATHOBJ *po, XFORMOBJ *xo, BRUSHOBJ *stroke, LINEATTRS *la, BRUSHOBJ *fill,
                           MIX mix, FLONG options);
XLATEOBJ *MakeXlate(DcObj &dc, ULONG srcFormat, HPALETTE srcPalette);
BRUSHOBJ *MakeBrush(DcObj &dc, const BrushDesc &desc);

// The realised brush of the DC's selected brush (NULL for a hollow brush
// or a failure).
BRUSHOBJ *FillBrush(DcObj &dc);
// The brush a pen draws with.
BRUSHOBJ *PenBrush(DcObj &dc);
// The DC's brush origin as the engine takes it.
POINTL BrushOrigin(const DcObj &dc);
// The mix of fills and strokes: the binary raster operation, and for the
// gaps of hatches and styled lines the same or none by the background
// mode.
MIX CurrentMix(const DcObj &dc);

// The region of a path filled in a mode (FP_*), on pixel centres.
bool PathRegion(PATHOBJ *po, FLONG mode, Region &out);

// ---------------------------------------------------------------------------
// DIBs.

// A DIB checked against itself and decoded: its header, its colours and
// its pixels as an engine bitmap of its own bit depth (RLE decoded,
// bottom-up or top-down as the DIB was).
struct Dib {
    BITMAPINFOHEADER h{};
    LONG cx = 0, cy = 0;  // cy positive
    bool topDown = false;
    ULONG bpp = 0;
    std::vector<ULONG> colors;  // 0x00BBGGRR
    FLONG masks[3] = {};
    bool bitfields = false;
    std::vector<BYTE> own;  // decoded runs, which `bitmap` shows
    Ref<BitmapObj> bitmap;  // the pixels, over the caller's bits where it can
};

// Reads the header and colour table from `info` (at most infoSize bytes)
// and the bits from `bits` (at most bitsSize bytes).  usage DIB_RGB_COLORS
// or DIB_PAL_COLORS (indices into the default palette, here grey).
// FALSE with ERROR_INVALID_PARAMETER for a DIB that contradicts itself
// or its sizes.  With `bits` NULL only the header and colours are read.
bool ReadDib(const BITMAPINFO *info, size_t infoSize, const void *bits, size_t bitsSize, UINT usage, Dib &out);
// The bytes the colour table of a header takes, and the bytes of its
// image when uncompressed; false when they cannot be.
bool DibSizes(const BITMAPINFOHEADER &h, size_t &tableBytes, size_t &imageBytes);
// The bytes a DIB's header with its table and its bits take, as its
// header says (false with ERROR_INVALID_PARAMETER for a bad header).
bool DibInfoSize(const BITMAPINFO *info, size_t &infoSize, size_t &bitsSize);
// Copies a DIB's rows onto a bitmap's rows from `top`, translating colours.
bool CopyDibInto(const Dib &dib, BitmapObj &bm, LONG top);

// Checks a Windows metafile's header and records (SetWinMetaFileBits).
bool CheckWinMetafile(const std::vector<BYTE> &bytes);
// Reads a font resource file (CreateScalableFontResourceA's): whether it
// is hidden and the TrueType file it names.
bool ReadFontResource(const std::string &bytes, bool &hidden, std::string &file);

// The stock 1 x 1 monochrome bitmap of new memory DCs.
HGDIOBJ StockBitmap();
// A brush realised for the DC (the DC's colours for hatches and 1-bit
// patterns); delete with DeleteBrush.
BRUSHOBJ *RealiseBrush(DcObj &dc, const BrushObj &b);

}  // namespace plat::gdi
