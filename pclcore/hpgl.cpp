// HP-GL/2 vector output: paths, region fills and rectangles of a vector
// page, with the fill, pen, line and window states they need.
#include "hpgl.h"

#include <cmath>
#include <cstring>

#include "brush.h"
#include "core.h"
#include "output.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "primitives.h"

namespace pcl {
namespace {

// HP-GL/2 fill types (FT).
constexpr LONG kFillSolid = 1;
constexpr LONG kFillShading = 10;  // sent as 0 % shading: white
constexpr LONG kFillUser = 22;     // a PCL user-defined pattern

// Character fill modes (CF) of labels: filled with the fill type, or
// edged with the pen.
constexpr LONG kCharEdged = 1;
constexpr LONG kCharFilled = 2;

// Line ends and joins as LA numbers them.
constexpr LONG kCapButt = 1, kCapSquare = 2, kCapRound = 4;
constexpr LONG kJoinMiter = 1, kJoinRound = 4, kJoinBevel = 5;

// The operation a hatch is filled with when its gaps keep what lies below
// (GDI's transparent background mode): destination AND pattern, which
// can only darken.  Lines lighter than what lies below are first made
// white there through the hatch in black on white gaps, under destination
// OR NOT pattern, and the hatch is filled over them.
constexpr LONG kRopGapsLeft = 160;
constexpr LONG kRopLinesWhite = 175;

// User line types the dashed strokes take in turn, so that a new pattern
// never redefines the one in use.
constexpr LONG kUserLineType = 7;
constexpr LONG kOtherUserLineType = 8;

// The pen width the printer draws with by default, 0.0001 mm, and the
// page-start value of the cache, which no stroke sends.
constexpr LONG kDefaultPenWidth = 3510;
constexpr LONG kPenWidthUnknown = 10000000;

// Bounds on values that come with a drawing call, far beyond any page.
constexpr double kMaxPixels = 1000000.0;
constexpr int64_t kMaxPatternTenths = 327670;  // LT pattern length, 0.1 mm

constexpr DWORD kObjectBits = PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET;

void EndObject(PDEV *pdev) { pdev->dwFlags &= ~kObjectBits; }

BOOL Fail(PDEV *pdev) {
    EndObject(pdev);
    return FALSE;
}

BOOL Refuse() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// The PDEV of a drawing call on a vector page, or null (error 87).
PDEV *VectorPdev(SURFOBJ *pso) {
    if (pso == nullptr || !ValidatePDEV(pso->dhpdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PDEV *pdev = reinterpret_cast<PDEV *>(pso->dhpdev);
    if (pdev->iRenderMode != RENDER_VECTOR) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return pdev;
}

// 28.4 fixed point to device pixels, rounding towards minus infinity.
LONG Pixel(FIX v) { return v >> 4; }
POINTL Pixels(const POINTFIX &p) { return {Pixel(p.x), Pixel(p.y)}; }

RECTL PathBounds(PATHOBJ *path) {
    RECTFX b{};
    PATHOBJ_vGetBounds(path, &b);
    return {Pixel(b.xLeft), Pixel(b.yTop), Pixel(b.xRight), Pixel(b.yBottom)};
}

// A stroke's ink reaches half the pen's width beyond its path.
RECTL Widen(RECTL r, LONG penPixels) {
    const LONG m = penPixels / 2 + 1;
    r.left -= m;
    r.top -= m;
    r.right += m;
    r.bottom += m;
    return r;
}

LONG Clamp(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<LONG>(v));
}

// An HP-GL/2 command put together in a buffer and sent in pieces.
class Command {
public:
    explicit Command(PDEV *pdev) : pdev_(pdev) {}
    ~Command() { Flush(); }
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    void Text(const char *s) {
        while (*s != 0) {
            Room(1);
            buf_[n_++] = *s++;
        }
    }
    void Number(LONG v) {
        Room(7);
        n_ += static_cast<DWORD>(EncodePENumber(v, buf_ + n_));
    }
    void Flush() {
        if (n_ != 0)
            pdlWrite(pdev_, PDL_HPGL, buf_, n_);
        n_ = 0;
    }

private:
    void Room(DWORD bytes) {
        if (n_ + bytes > sizeof buf_)
            Flush();
    }
    PDEV *pdev_;
    char buf_[256];
    DWORD n_ = 0;
};

// Can the path be sent as it stands: figures begin with their start
// point and Bezier runs hold whole curves?
bool PathIsSendable(PATHOBJ *path) {
    PATHOBJ_vEnumStart(path);
    PATHDATA pd{};
    bool first = true;
    BOOL more;
    do {
        more = PATHOBJ_bEnum(path, &pd);
        if (pd.count == 0)
            continue;
        if (pd.pptfx == nullptr || (first && (pd.flags & PD_BEGINSUBPATH) == 0))
            return false;
        first = false;
        const ULONG start = (pd.flags & PD_BEGINSUBPATH) != 0 ? 1 : 0;
        if ((pd.flags & PD_BEZIERS) != 0 && (pd.count - start) % 3 != 0)
            return false;
    } while (more);
    return true;
}

// The relative move from the pen to `p` on a command, the pen then at `p`.
void RelativeTo(PDEV *pdev, Command &cmd, POINTL p) {
    PCLCACHE &c = pdev->cache;
    cmd.Number(Clamp(int64_t{p.x} - c.iPenX));
    cmd.Number(Clamp(int64_t{p.y} - c.iPenY));
    c.iPenX = p.x;
    c.iPenY = p.y;
}

// SendPath for a path already checked by PathIsSendable.
void SendCheckedPath(PDEV *pdev, PATHOBJ *path, bool stroke) {
    PCLCACHE &c = pdev->cache;
    bool drawn = false;      // segments sent in this path
    bool inPolygon = false;  // polygon mode entered
    bool penDown = false;    // the figure has lowered the pen
    POINTL start{0, 0};
    PATHOBJ_vEnumStart(path);
    PATHDATA pd{};
    BOOL more;
    do {
        more = PATHOBJ_bEnum(path, &pd);
        if (pd.count == 0)
            continue;
        ULONG i = 0;
        if ((pd.flags & PD_BEGINSUBPATH) != 0) {
            if (!stroke && drawn) {
                // Closing the sub-polygon takes the pen back to its first
                // point: the next figure may start where this one ended
                // and still needs its move.
                WriteString(pdev, PDL_HPGL, "PM1");
                c.iPenX = start.x;
                c.iPenY = start.y;
            }
            start = Pixels(pd.pptfx[0]);
            PenUpMove(pdev, start);
            if (!stroke && !inPolygon) {
                WriteString(pdev, PDL_HPGL, "PM");
                inPolygon = true;
            }
            penDown = false;
            i = 1;
        }
        if (i < pd.count && (pd.flags & PD_BEZIERS) != 0) {
            if (!penDown)
                WriteString(pdev, PDL_HPGL, "PD");
            for (; i + 2 < pd.count; i += 3) {
                const POINTL a = Pixels(pd.pptfx[i]), b = Pixels(pd.pptfx[i + 1]),
                             e = Pixels(pd.pptfx[i + 2]);
                WriteFormat(pdev, PDL_HPGL, "BZ%d,%d,%d,%d,%d,%d", 6, a.x, a.y, b.x, b.y, e.x, e.y);
                c.iPenX = e.x;
                c.iPenY = e.y;
            }
            penDown = drawn = true;
        } else if (i < pd.count) {
            Command cmd(pdev);
            cmd.Text("PE");
            for (; i < pd.count; ++i) {
                const POINTL p = Pixels(pd.pptfx[i]);
                // A point where the pen already is adds nothing, except at
                // the end, where it marks a dot.
                if (p.x == c.iPenX && p.y == c.iPenY && i + 1 < pd.count)
                    continue;
                RelativeTo(pdev, cmd, p);
            }
            cmd.Text(";");
            penDown = drawn = true;
        }
        const FLONG closed = PD_ENDSUBPATH | PD_CLOSEFIGURE;
        if (stroke && (pd.flags & closed) == closed && (c.iPenX != start.x || c.iPenY != start.y)) {
            Command cmd(pdev);
            cmd.Text("PE");
            RelativeTo(pdev, cmd, start);
            cmd.Text(";");
        }
    } while (more);
    if (!stroke) {
        // An empty path still leaves an (empty) polygon, never the last one.
        if (!inPolygon)
            WriteString(pdev, PDL_HPGL, "PM");
        WriteString(pdev, PDL_HPGL, "PM2");
        c.iPenX = c.iPenY = PCL_CACHE_UNKNOWN;
    }
}

// Calls `draw` without a window for no clip, else once per clip
// rectangle (runs merged) that meets `bounds`, after its window.  FALSE
// as soon as `draw` fails.
template <class Draw>
BOOL EachWindow(PDEV *pdev, CLIPOBJ *clip, const RECTL &bounds, Draw draw) {
    if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) {
        SetClipWindow(pdev, nullptr);
        return draw() ? TRUE : FALSE;
    }
    bool ok = true;
    ForEachClipRect(clip, [&](const RECTL &r) {
        if (!RectsMeet(r, bounds))
            return true;
        SetClipWindow(pdev, &r);
        ok = draw();
        return ok;
    });
    return ok ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Fills and pens

// The colour of a solid (or engine-dithered) brush; false for hatches
// and patterns.
bool SolidColour(BRUSHOBJ *brush, DWORD *colour) {
    if (brush->iSolidColor != BRUSHOBJ_NOT_SOLID) {
        *colour = brush->iSolidColor;
        return true;
    }
    const ULONG rgb = BRUSHOBJ_ulGetBrushColor(brush);
    if (rgb == 0xFFFFFFFF)
        return false;
    *colour = rgb;
    return true;
}

const REALIZEDBRUSH *Realized(BRUSHOBJ *brush) {
    return static_cast<const REALIZEDBRUSH *>(BRUSHOBJ_pvGetRbrush(brush));
}

bool IsHatch(const REALIZEDBRUSH *rb) {
    return rb->iHatch >= 0 && rb->iHatch < static_cast<LONG>(HS_DDI_MAX);
}

const DWORD *BrushColourTable(const REALIZEDBRUSH *rb) {
    return reinterpret_cast<const DWORD *>(reinterpret_cast<const BYTE *>(rb) + rb->offColors);
}

// The whole realized record: header, bits, padding and colour table.
DWORD RealizedSize(const REALIZEDBRUSH *rb) {
    if (rb->offColors < static_cast<LONG>(sizeof(REALIZEDBRUSH)) || rb->cColors < 0 ||
        rb->cColors > 256)
        return 0;
    const int64_t size = int64_t{rb->offColors} + 4 * int64_t{rb->cColors};
    return size > 0x1000000 ? 0 : static_cast<DWORD>(size);
}

// Does the logical operation leave the page as it was under a pattern's
// white pixels (the source of a fill being black)?  So are a hatch's gaps
// left in GDI's transparent background mode.
bool LeavesUnderWhite(const PDEV *pdev) {
    const LONG rop = pdev->cache.stream.iLogicalOp;
    return rop != PCL_CACHE_UNKNOWN && ((rop >> 4) & 3) == 2;
}

// Room for a copy of a realized hatch (8 rows of one byte, two colours).
struct HatchCopy {
    alignas(REALIZEDBRUSH) BYTE bytes[sizeof(REALIZEDBRUSH) + 8 + 4 + 2 * 4];
};

// A copy of a hatch in `room` with white gaps (entry 0 of its colours)
// and, with `blackLines`, black lines (entry 1); null when the record does
// not fit or lacks the entries.
const REALIZEDBRUSH *Recoloured(const REALIZEDBRUSH *rb, HatchCopy &room, bool blackLines) {
    const DWORD colours[2] = {0xFFFFFF, 0x000000};
    const LONG entries = blackLines ? 2 : 1;
    const DWORD size = RealizedSize(rb);
    if (size == 0 || size > sizeof room.bytes || rb->cColors < entries)
        return nullptr;
    std::memcpy(room.bytes, rb, size);
    auto *copy = reinterpret_cast<REALIZEDBRUSH *>(room.bytes);
    std::memcpy(room.bytes + copy->offColors, colours, sizeof colours[0] * entries);
    return copy;
}

// A hatch with white gaps: under an operation that leaves the page below
// white pixels, gaps in the background colour's shade would print that
// shade.
const REALIZEDBRUSH *WithWhiteGaps(const REALIZEDBRUSH *rb, HatchCopy &room) {
    const REALIZEDBRUSH *copy = Recoloured(rb, room, false);
    return copy != nullptr ? copy : rb;
}

// The id of a pattern brush held as user pattern 300 or 301: the slot
// whose copy is the same brush, else the slot not selected as the fill,
// downloaded anew.  -1 when it cannot be sent.
LONG HeldPatternId(PDEV *pdev, const REALIZEDBRUSH *rb) {
    HPGLCACHE &h = pdev->hpgl;
    const DWORD size = RealizedSize(rb);
    if (size == 0)
        return -1;
    // The whole record is compared, colours included: two brushes may
    // share their first bytes (or their bitmap) and print differently.
    for (ULONG i = 0; i < HPGL_HELD_PATTERNS; ++i)
        if (h.held[i].lpBrush != nullptr && h.held[i].cbBrush == size &&
            std::memcmp(h.held[i].lpBrush, rb, size) == 0)
            return HPGL_HELD_PATTERN_FIRST + static_cast<LONG>(i);
    const ULONG slot = h.iFillId == HPGL_HELD_PATTERN_FIRST ? 1 : 0;
    const LONG id = HPGL_HELD_PATTERN_FIRST + static_cast<LONG>(slot);
    HPGLHELDPATTERN &held = h.held[slot];
    PoolFree(pdev->lpPool, held.lpBrush);
    held = {nullptr, 0};
    if (!DownloadBrushPattern(pdev, rb, id))
        return -1;
    // Without memory for the copy the pattern is simply sent again next
    // time.
    if (auto *copy = static_cast<BYTE *>(PoolAlloc(pdev->lpPool, size))) {
        std::memcpy(copy, rb, size);
        held = {copy, size};
    }
    return id;
}

void SendFillType(PDEV *pdev, LONG type, LONG id) {
    HPGLCACHE &h = pdev->hpgl;
    if (h.iFillType == type && h.iFillId == id)
        return;
    if (type == kFillSolid)
        WriteString(pdev, PDL_HPGL, "FT1");
    else if (type == kFillShading)
        WriteString(pdev, PDL_HPGL, "FT10,0");
    else
        WriteFormat(pdev, PDL_HPGL, "FT22,%d", 1, id);
    h.iFillType = type;
    h.iFillId = id;
}

// The user pattern that makes a hatch's lines white before the hatch is
// filled over them (kRopGapsLeft, its gaps left), or -1 when the hatch is
// filled once: gaps of its own, a fill in another operation, or black
// lines.  It is had before the hatch's own pattern, and had again should
// the hatch's download have taken its slot, so that both are on the
// printer for the fills.
LONG WhiteningPatternId(PDEV *pdev, BRUSHOBJ *brush, bool gapsLeft) {
    DWORD colour;
    if (!gapsLeft || brush == nullptr || SolidColour(brush, &colour) ||
        pdev->cache.stream.iLogicalOp != kRopGapsLeft)
        return -1;
    const REALIZEDBRUSH *rb = Realized(brush);
    if (rb == nullptr || !IsHatch(rb) || RealizedSize(rb) == 0 || rb->cColors < 2 ||
        GreyLevel(pdev, BrushColourTable(rb)[1] & 0xFFFFFF) == 255)
        return -1;
    HatchCopy black, hatch;
    const REALIZEDBRUSH *inBlack = Recoloured(rb, black, true);
    if (inBlack == nullptr)
        return -1;
    const LONG id = BrushPatternId(pdev, inBlack);
    if (id >= 0 && BrushPatternId(pdev, WithWhiteGaps(rb, hatch)) == id)
        return BrushPatternId(pdev, inBlack);
    return id;
}

// Sends `fill` (the fill command of the polygon or rectangle defined) in
// the fill type set, after the same fill through the whitening pattern
// when there is one (WhiteningPatternId).
template <class Fill>
bool FillOverWhitenedLines(PDEV *pdev, LONG whitening, Fill fill) {
    if (whitening < 0)
        return fill();
    const LONG type = pdev->hpgl.iFillType, id = pdev->hpgl.iFillId;
    pdev->dwFlags &= ~PDEVF_OBJECT_ROP_SET;
    SetLogicalOperation(pdev, kRopLinesWhite);
    SendFillType(pdev, kFillUser, whitening);
    if (!fill())
        return false;
    pdev->dwFlags &= ~PDEVF_OBJECT_ROP_SET;
    SetLogicalOperation(pdev, kRopGapsLeft);
    SendFillType(pdev, type, id);
    return fill();
}

// The screened pen ("SV") of a shade id; strokes send it each time, labels
// when it differs.
void SendPenShade(PDEV *pdev, LONG id) {
    if (id == PATTERN_BLACK)
        WriteString(pdev, PDL_HPGL, "SV0");
    else if (id == PATTERN_WHITE)
        WriteString(pdev, PDL_HPGL, "SV1,0");
    else
        WriteFormat(pdev, PDL_HPGL, "SV22,%d", 1, id);
    pdev->hpgl.iPenShade = id;
}

// ---------------------------------------------------------------------------
// Line attributes

// The model's line-attribute word changes a width of n pixels.
LONG AdjustWidth(LONG n, LONG word) {
    switch (word) {
    case 1: return n == 2 ? 1 : n;
    case 2: return n == 2 ? 3 : n;
    case 3: return n > 1 ? n + 1 : n;
    default: return n;
    }
}

LONG CeilDiv(int64_t a, int64_t b) { return Clamp((a + b - 1) / b); }

// How far the transform stretches a length along x.
double XScale(XFORMOBJ *xform) {
    XFORML m{};
    if (XFORMOBJ_iGetXform(xform, &m) == 0xFFFFFFFF)
        return 1.0;
    return std::sqrt(static_cast<double>(m.eM11) * m.eM11 + static_cast<double>(m.eM12) * m.eM12);
}

LONG PixelsOf(double v) {
    if (!(v > 0))  // NaN too
        return 0;
    return static_cast<LONG>(std::lround(v < kMaxPixels ? v : kMaxPixels));
}

LONG CapOf(ULONG cap) {
    switch (cap) {
    case ENDCAP_SQUARE: return kCapSquare;
    case ENDCAP_BUTT: return kCapButt;
    default: return kCapRound;
    }
}

LONG JoinOf(ULONG join) {
    switch (join) {
    case JOIN_BEVEL: return kJoinBevel;
    case JOIN_MITER: return kJoinMiter;
    default: return kJoinRound;
    }
}

void SendPenWidth(PDEV *pdev, LONG width) {
    // Rounded up to whole micrometres.
    const LONG w = CeilDiv(width < 0 ? 0 : width, 10) * 10;
    HPGLCACHE &h = pdev->hpgl;
    if (w == h.iPenWidth)
        return;
    WriteFormat(pdev, PDL_HPGL, "PW%d.%d%d%d", 4, w / 10000, (w / 1000) % 10, (w / 100) % 10,
                (w / 10) % 10);
    h.iPenWidth = w;
}

// The style of a stroke: a user line type defined afresh (the one not in
// use), or solid.
void SendLineType(PDEV *pdev, const LINEATTRS *la, bool geometric, double scale) {
    HPGLCACHE &h = pdev->hpgl;
    LONG type = 0;
    int64_t tenths = 0;
    if (la->pstyle != nullptr && la->cstyle > 0) {
        auto element = [&](ULONG i) -> int64_t {
            const int64_t v = geometric ? PixelsOf(la->pstyle[i].e * scale) : la->pstyle[i].l;
            return v < 2 ? 2 : (v > INT32_MAX ? INT32_MAX : v);
        };
        int64_t sum = 0;
        for (ULONG i = 0; i < la->cstyle; ++i)
            sum += element(i);
        type = h.iLineType == kUserLineType ? kOtherUserLineType : kUserLineType;
        WriteFormat(pdev, PDL_HPGL, "UL%d", 1, type);
        for (ULONG i = 0; i < la->cstyle; ++i)
            WriteFormat(pdev, PDL_HPGL, ",%d", 1, Clamp((sum / 2 + element(i) * 100) / sum));
        tenths = geometric ? sum * 254 / (pdev->iXRes > 0 ? pdev->iXRes : 1) : sum * 10;
        // The printer refuses a pattern of length 0.
        tenths = tenths < 1 ? 1 : (tenths > kMaxPatternTenths ? kMaxPatternTenths : tenths);
    }
    if (type == h.iLineType)
        return;
    if (type == 0)
        WriteString(pdev, PDL_HPGL, "LT");
    else
        WriteFormat(pdev, PDL_HPGL, "LT%d,%d.%d,1", 3, type, static_cast<LONG>(tenths / 10),
                    static_cast<LONG>(tenths % 10));
    h.iLineType = type;
}

// ---------------------------------------------------------------------------
// The slots' common work

// A stroke of the path in every window: line attributes, the pen's shade
// and pixel placement first.
BOOL Stroke(PDEV *pdev, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xform, BRUSHOBJ *brush,
            const LINEATTRS *la, MIX mix) {
    pdlSetLanguage(pdev, PDL_HPGL);
    SetMixAsRop(pdev, pdev->outline.fOn ? pdev->outline.dwRop2 : BrushMix(brush, mix));
    const LONG pen = SetLineAttributes(pdev, xform, la);
    if (!SetPenShade(pdev, brush, TRUE))
        return Fail(pdev);
    SetPixelPlacement(pdev, TRUE);
    const BOOL ok = EachWindow(pdev, clip, Widen(PathBounds(path), pen), [&] {
        SendCheckedPath(pdev, path, true);
        return true;
    });
    EndObject(pdev);
    return ok;
}

const char *FillCommand(FLONG options) { return (options & FP_WINDINGMODE) != 0 ? "FP1" : "FP"; }

// The solid brush a fill without one takes: white, or black under the
// logical operation 0.
BRUSHOBJ DefaultFillBrush(const PDEV *pdev) {
    BRUSHOBJ b{};
    b.iSolidColor = pdev->cache.stream.iLogicalOp == 0 ? 0x000000 : 0xFFFFFF;
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pen moves and paths

int EncodePENumber(LONG value, char *out) {
    uint64_t b = value >= 0 ? 2 * static_cast<uint64_t>(value)
                            : 2 * static_cast<uint64_t>(-static_cast<int64_t>(value)) + 1;
    int n = 0;
    while (b >= 64) {
        out[n++] = static_cast<char>(b % 64 + 63);
        b /= 64;
    }
    out[n++] = static_cast<char>(b + 191);
    return n;
}

void EncodePE(PDEV *pdev, POINTL pt) {
    Command cmd(pdev);
    cmd.Number(pt.x);
    cmd.Number(pt.y);
}

void PenUpMove(PDEV *pdev, POINTL pt) {
    PCLCACHE &c = pdev->cache;
    if (c.iPenX == pt.x && c.iPenY == pt.y)
        return;
    Command cmd(pdev);
    cmd.Text("PE=<");
    cmd.Number(pt.x);
    cmd.Number(pt.y);
    cmd.Text(";");
    c.iPenX = pt.x;
    c.iPenY = pt.y;
}

BOOL SendPath(PDEV *pdev, PATHOBJ *path, BOOL stroke) {
    if (pdev == nullptr || path == nullptr || !PathIsSendable(path))
        return Refuse();
    SendCheckedPath(pdev, path, stroke != FALSE);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Fill type, pen shade, line attributes, window

MIX BrushMix(BRUSHOBJ *brush, MIX mix) {
    DWORD colour;
    if (brush != nullptr && !SolidColour(brush, &colour)) {
        const REALIZEDBRUSH *rb = Realized(brush);
        if (rb != nullptr && IsHatch(rb))
            return mix;
    }
    return (mix & 0xFF) | ((mix & 0xFF) << 8);
}

bool LeavesGaps(MIX mix) { return ((mix >> 8) & 0xFF) == R2_NOP && (mix & 0xFF) != R2_NOP; }

BOOL SetFillType(PDEV *pdev, BRUSHOBJ *brush, bool gapsLeft) {
    if (brush == nullptr)
        return Refuse();
    DWORD colour;
    if (SolidColour(brush, &colour)) {
        const LONG id = ShadeId(pdev, colour);
        if (id == PATTERN_BLACK)
            SendFillType(pdev, kFillSolid, id);
        else if (id == PATTERN_WHITE)
            SendFillType(pdev, kFillShading, id);
        else
            SendFillType(pdev, kFillUser, id);
        return TRUE;
    }
    const REALIZEDBRUSH *rb = Realized(brush);
    if (rb == nullptr)
        return Refuse();
    HatchCopy copy;
    LONG id;
    if (!IsHatch(rb))
        id = HeldPatternId(pdev, rb);
    else
        id = BrushPatternId(pdev, gapsLeft && LeavesUnderWhite(pdev) ? WithWhiteGaps(rb, copy) : rb);
    if (id < 0)
        return Refuse();
    SendFillType(pdev, kFillUser, id);
    return TRUE;
}

namespace {

// A hatched pen draws its hatch, lines and gaps, as a fill does (a wide
// pen's band is hatched on the screen, not solid), its gaps white where
// the operation leaves the page below them: `id` the user pattern, on the
// printer, or -1 for a pen of another brush.  Had before a polygon is
// defined, the pattern is there for its edges.  False when it cannot be
// sent.
bool HavePenHatch(PDEV *pdev, BRUSHOBJ *brush, LONG *id) {
    *id = -1;
    DWORD colour;
    const REALIZEDBRUSH *rb = brush != nullptr && !SolidColour(brush, &colour) ? Realized(brush) : nullptr;
    if (rb == nullptr || !IsHatch(rb))
        return true;
    HatchCopy copy;
    *id = BrushPatternId(pdev, LeavesUnderWhite(pdev) ? WithWhiteGaps(rb, copy) : rb);
    return *id >= 0;
}

}  // namespace

BOOL SetPenShade(PDEV *pdev, BRUSHOBJ *brush, BOOL stroke) {
    if (!stroke)
        return TRUE;
    if (brush == nullptr)
        return Refuse();
    DWORD colour;
    if (!SolidColour(brush, &colour)) {
        const REALIZEDBRUSH *rb = Realized(brush);
        if (rb == nullptr)
            return Refuse();
        LONG hatch;
        if (!HavePenHatch(pdev, brush, &hatch))
            return Refuse();
        if (hatch >= 0) {
            SendPenShade(pdev, hatch);
            return TRUE;
        }
        // A pattern pen takes the first colour of its table.
        colour = rb->cColors > 0 && RealizedSize(rb) != 0 ? BrushColourTable(rb)[0] : 0;
    }
    SendPenShade(pdev, ShadeId(pdev, colour));
    return TRUE;
}

void SetLabelState(PDEV *pdev, DWORD colour, BOOL edged, LONG penPixels) {
    HPGLCACHE &h = pdev->hpgl;
    const LONG mode = edged ? kCharEdged : kCharFilled;
    if (mode == kCharFilled) {
        BRUSHOBJ brush{};
        brush.iSolidColor = colour & 0x00FFFFFF;
        SetFillType(pdev, &brush);
    } else {
        // The edges are drawn with the pen: its width, shade and a solid
        // line.
        SetHpglPenWidthPixels(pdev, penPixels);
        const LONG id = ShadeId(pdev, colour);
        if (id != h.iPenShade)
            SendPenShade(pdev, id);
        const LINEATTRS solid{};
        SendLineType(pdev, &solid, false, 1.0);
    }
    if (mode != h.iCharFill) {
        WriteFormat(pdev, PDL_HPGL, "CF%d", 1, mode);
        h.iCharFill = mode;
    }
}

LONG SetLineAttributes(PDEV *pdev, XFORMOBJ *xform, const LINEATTRS *la) {
    const LONG xres = pdev->iXRes > 0 ? pdev->iXRes : 1;
    HPGLCACHE &h = pdev->hpgl;
    const bool geometric = (la->fl & LA_GEOMETRIC) != 0;
    const double scale = geometric ? XScale(xform) : 1.0;
    LONG pixels;
    LONG width;
    if (geometric) {
        pixels = AdjustWidth(PixelsOf(la->elWidth.e * scale), pdev->iLineAttributes);
        width = pixels == xres * kDefaultPenWidth / 254000 ? kDefaultPenWidth
                                                            : CeilDiv(int64_t{pixels} * 254000, xres);
        const LONG cap = CapOf(la->iEndCap), join = JoinOf(la->iJoin);
        if (cap != h.iLineCap || join != h.iLineJoin) {
            WriteFormat(pdev, PDL_HPGL, "LA1,%d,2,%d", 2, cap, join);
            h.iLineCap = cap;
            h.iLineJoin = join;
        }
        if (join == kJoinMiter) {
            const double limit = la->eMiterLimit;
            const LONG hundredths = limit > 0 ? static_cast<LONG>(limit < 1e6 ? limit * 100 : 1e8) : 0;
            if (hundredths != h.iMiterLimit) {
                WriteFormat(pdev, PDL_HPGL, "LA3,%d.%d%d", 3, hundredths / 100, (hundredths / 10) % 10,
                            hundredths % 10);
                h.iMiterLimit = hundredths;
            }
        }
    } else {
        const LONG l = la->elWidth.l;
        pixels = AdjustWidth(l < 0 ? 0 : (l > kMaxPixels ? static_cast<LONG>(kMaxPixels) : l),
                             pdev->iLineAttributes);
        width = CeilDiv(int64_t{pixels} * 254000, xres);
    }
    SendPenWidth(pdev, width);
    SendLineType(pdev, la, geometric, scale);
    return pixels;
}

void SetHpglPenWidthPixels(PDEV *pdev, LONG pixels) {
    // PW takes millimetres; the cache keeps tenths of a micrometre.
    const int64_t w = int64_t{pixels < 0 ? 0 : pixels} * 254000 / (pdev->iXRes > 0 ? pdev->iXRes : 600);
    SendPenWidth(pdev, Clamp(w));
}

void SetClipWindow(PDEV *pdev, const RECTL *rect) {
    RECTL &cached = pdev->hpgl.window;
    if (rect == nullptr) {
        if (cached.left == 0 && cached.top == 0 && cached.right == 0 && cached.bottom == 0)
            return;
        WriteString(pdev, PDL_HPGL, "IW");
        cached = {0, 0, 0, 0};
        return;
    }
    const LONG k = pdev->cache.iPixelPlacement == 1 ? 0 : 1;
    const LONG x0 = rect->left < rect->right ? rect->left : rect->right;
    const LONG x1 = rect->left < rect->right ? rect->right : rect->left;
    const LONG y0 = rect->top < rect->bottom ? rect->top : rect->bottom;
    const LONG y1 = rect->top < rect->bottom ? rect->bottom : rect->top;
    const RECTL w{x0, Clamp(int64_t{y0} - k), Clamp(int64_t{x1} + k), y1};
    // An all-zero cache means no window: a window of zeros is always sent
    // and remembered as unknown, so that turning it off is never skipped.
    const bool zero = w.left == 0 && w.top == 0 && w.right == 0 && w.bottom == 0;
    if (!zero && w.left == cached.left && w.top == cached.top && w.right == cached.right &&
        w.bottom == cached.bottom)
        return;
    WriteFormat(pdev, PDL_HPGL, "IW%d,%d,%d,%d", 4, w.left, w.top, w.right, w.bottom);
    cached = zero ? RECTL{-1, -1, -1, -1} : w;
}

BOOL IsIsotropic(XFORMOBJ *xform) {
    POINTL in[2] = {{0, 0}, {1000, 1000}};
    POINTL out[2] = {};
    if (!XFORMOBJ_bApplyXform(xform, XF_LTOL, 2, in, out))
        return FALSE;
    const int64_t dx = int64_t{out[1].x} - out[0].x, dy = int64_t{out[1].y} - out[0].y;
    return (dx < 0 ? -dx : dx) == (dy < 0 ? -dy : dy) ? TRUE : FALSE;
}

BOOL RectsMeet(const RECTL &a, const RECTL &b) {
    auto ordered = [](LONG p, LONG q, LONG *lo, LONG *hi) {
        *lo = p < q ? p : q;
        *hi = p < q ? q : p;
    };
    LONG at, ab, bt, bb;
    ordered(a.top, a.bottom, &at, &ab);
    ordered(b.top, b.bottom, &bt, &bb);
    return a.left <= b.right && b.left <= a.right && at <= bb && bt <= ab ? TRUE : FALSE;
}

void ResetHpglCache(PDEV *pdev) {
    HPGLCACHE &h = pdev->hpgl;
    for (HPGLHELDPATTERN &held : h.held)
        if (held.lpBrush != nullptr)
            PoolFree(pdev->lpPool, held.lpBrush);
    h = HPGLCACHE{};
    h.iPenWidth = kPenWidthUnknown;
    h.iLineCap = h.iLineJoin = -1;
    h.iMiterLimit = -1;
    h.iLineType = -1;
    h.window = {-1, -1, -1, -1};
    h.iPenShade = PCL_CACHE_UNKNOWN;
    h.iCharFill = PCL_CACHE_UNKNOWN;
}

void ForgetHpglFillType(PDEV *pdev) { pdev->hpgl.iFillType = PCL_CACHE_UNKNOWN; }

// ---------------------------------------------------------------------------
// Rectangles

BOOL HpglRectangle(PDEV *pdev, const RECTL *rect, BRUSHOBJ *brush, LONG rop, CLIPOBJ *clip, bool gapsLeft) {
    if (rect == nullptr)
        return Refuse();
    rop &= 0xFF;
    BRUSHOBJ substitute{};
    if (brush == nullptr) {
        substitute.iSolidColor = rop == 0 ? 0x000000 : 0xFFFFFF;
        brush = &substitute;
    }
    pdlSetLanguage(pdev, PDL_HPGL);
    SetLogicalOperation(pdev, rop);
    SetPixelPlacement(pdev, TRUE);
    const bool fromBottom = (pdev->dwModelFlags & MODELFLAG_RECT_FROM_BOTTOM) != 0;
    PenUpMove(pdev, {rect->left, fromBottom ? rect->bottom : rect->top});
    const LONG width = Clamp(int64_t{rect->right} - rect->left);
    const LONG height = Clamp(fromBottom ? int64_t{rect->top} - rect->bottom
                                         : int64_t{rect->bottom} - rect->top);
    const LONG whitening = WhiteningPatternId(pdev, brush, gapsLeft);
    if (!SetFillType(pdev, brush, gapsLeft) || !SetPenShade(pdev, brush, FALSE))
        return Fail(pdev);
    EachWindow(pdev, clip, *rect, [&] {
        return FillOverWhitenedLines(pdev, whitening, [&] {
            WriteFormat(pdev, PDL_HPGL, "RR%d,%d", 2, width, height);
            return true;
        });
    });
    EndObject(pdev);
    pdev->cache.iPenX = PCL_CACHE_UNKNOWN;
    pdev->cache.iPenY = PCL_CACHE_UNKNOWN;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Slots

BOOL pdlStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                   POINTL *, LINEATTRS *plineattrs, MIX mix) {
    if (plineattrs != nullptr && (plineattrs->fl & LA_GEOMETRIC) != 0 && !IsIsotropic(pxo))
        return FALSE;
    PDEV *pdev = VectorPdev(pso);
    if (pdev == nullptr)
        return FALSE;
    if (ppo == nullptr || plineattrs == nullptr || !PathIsSendable(ppo))
        return Refuse();
    return Stroke(pdev, ppo, pco, pxo, pbo, plineattrs, mix);
}

BOOL pdlFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *,
                 MIX mix, FLONG flOptions) {
    PDEV *pdev = VectorPdev(pso);
    if (pdev == nullptr)
        return FALSE;
    if (ppo == nullptr || !PathIsSendable(ppo))
        return Refuse();
    BRUSHOBJ substitute = DefaultFillBrush(pdev);
    if (pbo == nullptr)
        pbo = &substitute;
    const TEXTOUTLINE &outline = pdev->outline;
    if (outline.fOn && outline.iWidth != 0) {
        // Characters drawn as outlines: the path's edge in a black
        // cosmetic pen of the outline's width (1/720 inch).
        const int64_t w = int64_t{outline.iWidth < 0 ? 0 : outline.iWidth} * pdev->iXRes / 720;
        LINEATTRS la{};
        la.elWidth.l = static_cast<LONG>(w > kMaxPixels ? kMaxPixels : w);
        BRUSHOBJ black{};
        black.iSolidColor = 0x000000;
        return Stroke(pdev, ppo, pco, nullptr, &black, &la, mix);
    }
    pdlSetLanguage(pdev, PDL_HPGL);
    const RECTL bounds = PathBounds(ppo);
    const MIX fillMix = outline.fOn ? outline.dwRop2 : BrushMix(pbo, mix);
    const bool gapsLeft = LeavesGaps(fillMix);
    SetMixAsRop(pdev, fillMix);
    const LONG whitening = WhiteningPatternId(pdev, pbo, gapsLeft);
    if (!SetFillType(pdev, pbo, gapsLeft) || !SetPenShade(pdev, pbo, FALSE))
        return Fail(pdev);
    SetPixelPlacement(pdev, TRUE);
    SendCheckedPath(pdev, ppo, false);
    const auto fill = [&] {
        WriteString(pdev, PDL_HPGL, FillCommand(flOptions));
        return true;
    };
    EachWindow(pdev, pco, bounds, [&] { return FillOverWhitenedLines(pdev, whitening, fill); });
    EndObject(pdev);
    return TRUE;
}

BOOL pdlStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo,
                          BRUSHOBJ *pboStroke, LINEATTRS *plineattrs, BRUSHOBJ *pboFill, POINTL *,
                          MIX mixFill, FLONG flOptions) {
    if (plineattrs != nullptr && (plineattrs->fl & LA_GEOMETRIC) != 0 && !IsIsotropic(pxo))
        return FALSE;
    PDEV *pdev = VectorPdev(pso);
    if (pdev == nullptr)
        return FALSE;
    if (ppo == nullptr || plineattrs == nullptr || pboStroke == nullptr || !PathIsSendable(ppo))
        return Refuse();
    BRUSHOBJ substitute = DefaultFillBrush(pdev);
    if (pboFill == nullptr)
        pboFill = &substitute;
    pdlSetLanguage(pdev, PDL_HPGL);
    const RECTL bounds = PathBounds(ppo);
    const MIX fillMix = BrushMix(pboFill, mixFill);
    const bool gapsLeft = LeavesGaps(fillMix);
    SetMixAsRop(pdev, fillMix);
    SetPixelPlacement(pdev, TRUE);
    // The fill's pattern may have to be downloaded, which leaves HP-GL/2:
    // that happens before the polygon is defined, never between the
    // polygon and its fill.
    const LONG pen = SetLineAttributes(pdev, pxo, plineattrs);
    const LONG whitening = WhiteningPatternId(pdev, pboFill, gapsLeft);
    LONG hatch;
    if (!HavePenHatch(pdev, pboStroke, &hatch) || !SetPenShade(pdev, pboFill, FALSE) ||
        !SetFillType(pdev, pboFill, gapsLeft))
        return Fail(pdev);
    SendCheckedPath(pdev, ppo, false);
    const bool complex = pco != nullptr && pco->iDComplexity == DC_COMPLEX;
    bool first = true;
    const auto fill = [&] {
        WriteString(pdev, PDL_HPGL, FillCommand(flOptions));
        return true;
    };
    const BOOL ok = EachWindow(pdev, pco, Widen(bounds, pen), [&] {
        if (complex && !first && !SetPenShade(pdev, pboFill, FALSE))
            return false;
        first = false;
        FillOverWhitenedLines(pdev, whitening, fill);
        if (!SetPenShade(pdev, pboStroke, TRUE))
            return false;
        WriteString(pdev, PDL_HPGL, "EP");
        return true;
    });
    EndObject(pdev);
    return ok;
}

BOOL pdlPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix) {
    PDEV *pdev = VectorPdev(pso);
    if (pdev == nullptr)
        return FALSE;
    PATHOBJ *path;
    if (pco != nullptr && pco->iDComplexity != DC_TRIVIAL) {
        path = CLIPOBJ_ppoGetPath(pco);
    } else {
        // No clip: the whole surface (28.4 holds up to 2^26 pixels).
        path = EngCreatePath();
        auto fix = [](LONG v) { return (v < 0 ? 0 : (v > (1 << 26) ? (1 << 26) : v)) * 16; };
        const FIX w = fix(pso->sizlBitmap.cx), h = fix(pso->sizlBitmap.cy);
        POINTFIX corners[3] = {{w, 0}, {w, h}, {0, h}};
        if (path != nullptr && (!PATHOBJ_bMoveTo(path, {0, 0}) || !PATHOBJ_bPolyLineTo(path, corners, 3) ||
                                !PATHOBJ_bCloseFigure(path))) {
            EngDeletePath(path);
            path = nullptr;
        }
    }
    if (path == nullptr)
        return FALSE;
    const BOOL ok = pdlFillPath(pso, path, nullptr, pbo, pptlBrushOrg, mix, FP_ALTERNATEMODE);
    EngDeletePath(path);
    return ok;
}

}  // namespace pcl
