// Fuzz target: drawing calls into the built driver, through the engine's
// front end as GDI makes them, on a page of a job printed by the PCL core
// or journaled by the recorder: bit-block transfers and stretches from
// source bitmaps of every format, filled, stroked and painted paths, and
// text, each with clips, brushes, pens, transforms and fonts made from
// the input.
//
// Input: a flag byte (bit 0: journaled; bit 1: coordinates in the whole
// 32-bit range rather than a page's neighbourhood; bit 2: raster graphics
// rather than vector), then drawing calls until the input ends, each an
// operation byte and what that call reads.  Pages are 300 dpi: a raster
// page of 600 dpi costs seconds under the sanitizers.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver_root.h"
#include "pcl/drvesc.h"
#include "plat/ddi.h"
#include "plat/devmode.h"
#include "plat/engine.h"

namespace {

using fuzzroot::Reader;

// Turns fuzzer bytes into drawing calls on one page of a print job. The entry point takes a flag
// byte, opens a printer DC and calls Draw until the input or the limit of calls runs out; Draw
// picks an operation and has the helpers build its clip, brushes, bitmaps, paths, pens and fonts.
// They all read from one shared Reader, so the order of the reads decides what each byte means,
// and changing it gives saved inputs another meaning. Reads past the end give zeros, so a call
// begun on the last byte still completes. Draw frees the raw objects the helpers return.
struct Input {
    Reader &r;
    bool wide;

    LONG Coord() {
        const int32_t v = r.I32();
        // A page is some 5,000 by 7,000 pixels: around it, both sides.
        return wide ? v : v % 20000;
    }
    // The braces matter: their initialisers are evaluated left to right, which function arguments
    // are not. Nothing sorts the edges, so left may exceed right and a rectangle can be empty or
    // inverted.
    RECTL Rect() { return RECTL{Coord(), Coord(), Coord(), Coord()}; }
    POINTL Point() { return POINTL{Coord(), Coord()}; }
    // FIX counts sixteenths of a pixel, so the bound of 20000 * 16 is the same 20,000 pixels as in
    // Coord.
    FIX Fix() { return wide ? r.I32() : r.I32() % (20000 * 16); }
    // A signed 16-bit value in steps of 1/64, from -512 to just under 512: 64 gives 1.0. NaN and
    // infinity cannot come out.
    FLOATL Float() { return static_cast<FLOATL>(static_cast<int16_t>(r.U16())) / 64.0f; }
};

// Source picks from these with Small(5), so the bound there has to follow the length of this
// table.
const ULONG kFormats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP};

// A source bitmap of a format and size of the input's, its bits the
// input's.
std::unique_ptr<plat::LockedBitmap> Source(Input &in) {
    const ULONG format = kFormats[in.r.Small(5)];
    const LONG cx = 1 + static_cast<LONG>(in.r.Small(63)), cy = 1 + static_cast<LONG>(in.r.Small(63));
    auto bm = std::make_unique<plat::LockedBitmap>(cx, cy, format);
    if (!bm->ok()) return nullptr;
    // lDelta is negative when the rows run bottom-up; its size alone is the length of a row.
    const LONG delta = bm->so()->lDelta < 0 ? -bm->so()->lDelta : bm->so()->lDelta;
    std::vector<uint8_t> bits = in.r.Bytes(static_cast<size_t>(delta) * cy);
    // With a delta of 16, byte 35 goes to row 2, offset 3. Row padding is filled from the input
    // too. An input that runs short leaves the remaining bytes as the bitmap was made.
    for (size_t i = 0; i < bits.size(); ++i) bm->row(static_cast<LONG>(i / delta))[i % delta] = bits[i];
    return bm;
}

// One to five rectangles, which may overlap, or null for no clipping. The caller frees the result
// with EngDeleteClip.
CLIPOBJ *Clip(Input &in) {
    const uint32_t n = in.r.Small(5);
    if (n == 0) return nullptr;
    std::vector<RECTL> rects(n);
    for (RECTL &rc : rects) rc = in.Rect();
    return plat::CreateClip(rects.data(), n);
}

// The pattern bitmap is kept beside the brush made from its surface, so that it lives as long as
// the brush. pbo is a raw pointer that Draw must delete.
struct Brush {
    BRUSHOBJ *pbo = nullptr;
    std::unique_ptr<plat::LockedBitmap> pattern;
};

Brush MakeBrush(plat::PrinterDC &dc, Input &in) {
    Brush b;
    plat::BrushDesc d;
    // Both colours are read before the kind is known, so even a call that ends up without a brush
    // uses up these eight bytes.
    d.color = in.r.U32() & 0xFFFFFF;
    d.background = in.r.U32() & 0xFFFFFF;
    switch (in.r.Small(3)) {
    case 0:
        return b;  // no brush
    case 1:
        d.style = plat::BrushDesc::Solid;
        break;
    case 2:
        d.style = plat::BrushDesc::Hatch;
        d.hatch = in.r.Small(5);
        break;
    default:
        d.style = plat::BrushDesc::Pattern;
        b.pattern = Source(in);
        // pbo is still null here, so a pattern that could not be made counts as no brush.
        if (!b.pattern) return b;
        d.pattern = b.pattern->so()->hsurf;
        break;
    }
    b.pbo = dc.CreateBrush(d);
    return b;
}

PATHOBJ *Path(Input &in) {
    PATHOBJ *path = EngCreatePath();
    if (!path) return nullptr;
    const uint32_t figures = 1 + in.r.Small(3);
    for (uint32_t f = 0; f < figures; ++f) {
        PATHOBJ_bMoveTo(path, POINTFIX{in.Fix(), in.Fix()});
        const uint32_t parts = in.r.Small(4);
        for (uint32_t p = 0; p < parts; ++p) {
            const uint8_t kind = in.r.U8();
            POINTFIX pts[6];
            // A Bézier part needs its points in threes, so it gets 3 or 6; a line part gets 1 to
            // 6. A kind of 7 gives a curve of 6 points, a kind of 6 gives 4 line points. Six is
            // also the size of pts.
            const ULONG n = kind & 1 ? 3 * (1 + (kind >> 1) % 2) : 1 + (kind >> 1) % 6;
            for (ULONG i = 0; i < n; ++i) pts[i] = POINTFIX{in.Fix(), in.Fix()};
            if (kind & 1) PATHOBJ_bPolyBezierTo(path, pts, n);
            else PATHOBJ_bPolyLineTo(path, pts, n);
        }
        if (in.r.U8() & 1) PATHOBJ_bCloseFigure(path);
    }
    return path;
}

struct Pen {
    LINEATTRS la{};
    std::vector<FLOAT_LONG> style;
};

// Fills the caller's Pen in place, since la.pstyle points into p.style: a copied Pen would still
// point at the first one's vector.
void MakePen(Input &in, Pen &p) {
    const uint8_t kind = in.r.U8();
    p.la.fl = (kind & 1 ? LA_GEOMETRIC : 0) | (kind & 2 ? LA_ALTERNATE : 0) | (kind & 4 ? LA_STARTGAP : 0);
    p.la.iJoin = in.r.Small(2);
    p.la.iEndCap = in.r.Small(2);
    // The geometric bit decides which member of the union holds the width, and likewise the style
    // lengths below: a float for geometric pens, an integer for cosmetic ones.
    if (kind & 1) p.la.elWidth.e = in.Float();
    else p.la.elWidth.l = static_cast<LONG>(in.r.Small(4));
    p.la.eMiterLimit = in.Float();
    p.style.resize(in.r.Small(4));
    for (FLOAT_LONG &s : p.style) {
        if (kind & 1) s.e = in.Float();
        else s.l = static_cast<LONG>(in.r.U8());
    }
    if (!p.style.empty()) {
        p.la.fl |= LA_STYLED;
        p.la.cstyle = static_cast<ULONG>(p.style.size());
        p.la.pstyle = p.style.data();
    }
    p.la.elStyleState.l = static_cast<LONG>(in.r.U8());
}

XFORMOBJ *Xform(Input &in) {
    // Null stands for no transform. Otherwise the six numbers are taken as they come, so the
    // matrix may be singular.
    if (!(in.r.U8() & 1)) return nullptr;
    return plat::CreateXform(XFORML{in.Float(), in.Float(), in.Float(), in.Float(), in.Float(), in.Float()});
}

const char16_t *const kFaces[] = {u"Courier", u"Arial", u"Times New Roman", u"DejaVu Sans", u"Liberation Serif",
                                  u"Letter Gothic"};

void Text(plat::PrinterDC &dc, Input &in, CLIPOBJ *clip, BRUSHOBJ *fore, BRUSHOBJ *opaque) {
    LOGFONTW lf{};
    // The remainder keeps its sign, giving -1999 to 1999. A negative height asks for a character
    // height, a positive one for a cell height, and 0 for the default.
    lf.lfHeight = static_cast<int16_t>(in.r.U16()) % 2000;
    lf.lfWidth = static_cast<LONG>(in.r.Small(40));
    lf.lfEscapement = lf.lfOrientation = static_cast<int16_t>(in.r.U16()) % 3600;
    const uint8_t style = in.r.U8();
    lf.lfWeight = style & 1 ? 700 : 400;
    lf.lfItalic = style & 2 ? 1 : 0;
    lf.lfUnderline = style & 4 ? 1 : 0;
    lf.lfStrikeOut = style & 8 ? 1 : 0;
    lf.lfCharSet = style & 16 ? SYMBOL_CHARSET : ANSI_CHARSET;
    const char16_t *face = kFaces[in.r.Small(5)];
    plat::wcopy(lf.lfFaceName, LF_FACESIZE, face);
    std::shared_ptr<plat::Font> font;
    if (style & 32) {
        // Bit 5 of the style byte adds a 2 by 2 matrix of the input's to the font's realization.
        const FLOAT m[4] = {in.Float(), in.Float(), in.Float(), in.Float()};
        font = dc.RealizeFont(lf, m);
    } else {
        font = dc.RealizeFont(lf);
    }
    if (!font) return;
    const ULONG count = in.r.Small(40);
    std::vector<WCHAR> text(count);
    // Bit 6 chooses 16-bit codes, lone surrogates among them; without it the codes stay within 0
    // to 255.
    for (WCHAR &c : text) c = static_cast<WCHAR>(style & 64 ? in.r.U16() : in.r.U8());
    std::vector<LONG> dx;
    if (style & 128) {
        dx.resize(count);
        for (LONG &d : dx) d = in.Coord();
    }
    // The box is read even without an opaque brush, so the bytes after it keep their places either
    // way.
    const RECTL box = in.Rect();
    const POINTL origin = in.Point();
    const FLONG options = in.r.U8();
    const MIX mix = in.r.U16();
    dc.TextOut(*font, origin, text.data(), count, dx.empty() ? nullptr : dx.data(), options, clip, fore, opaque,
               opaque ? &box : nullptr, mix);
}

void Draw(plat::PrinterDC &dc, Input &in) {
    const uint8_t op = in.r.U8() % 8;
    CLIPOBJ *clip = Clip(in);
    Brush brush = MakeBrush(dc, in);
    switch (op) {
    case 0:
    case 1:
    case 2: {  // BitBlt, StretchBlt, CopyBits
        std::unique_ptr<plat::LockedBitmap> src = Source(in), mask;
        // The mask is a square of 1 to 64 pixels a side; its bits are not taken from the input.
        if (in.r.U8() & 1) {
            const LONG side = 1 + static_cast<LONG>(in.r.Small(63));
            mask = std::make_unique<plat::LockedBitmap>(side, side, BMF_1BPP);
        }
        // The flag byte is read only if there is a source, as && stops before it otherwise.
        XLATEOBJ *xlo = src && (in.r.U8() & 1) ? dc.CreateXlate(src->so()->iBitmapFormat) : nullptr;
        RECTL to = in.Rect(), from = in.Rect();
        POINTL at = in.Point(), maskAt = in.Point(), brushAt = in.Point();
        SURFOBJ *so = src ? src->so() : nullptr, *mso = mask && mask->ok() ? mask->so() : nullptr;
        // BitBlt may run without a source, for raster operations that need none. The other two
        // calls are skipped when so is null.
        if (op == 0) dc.BitBlt(so, mso, clip, xlo, &to, &at, &maskAt, brush.pbo, &brushAt, static_cast<ROP4>(in.r.U16()));
        else if (op == 1 && so) dc.StretchBlt(so, mso, clip, xlo, nullptr, &brushAt, &to, &from, &maskAt, 1 + in.r.Small(3));
        else if (so) dc.CopyBits(so, clip, xlo, &to, &at);
        if (xlo) plat::DeleteXlate(xlo);
        break;
    }
    case 3:
    case 4:
    case 5: {  // FillPath, StrokePath, StrokeAndFillPath
        PATHOBJ *path = Path(in);
        Pen pen;
        MakePen(in, pen);
        XFORMOBJ *xo = Xform(in);
        POINTL brushAt = in.Point();
        const MIX mix = static_cast<MIX>(in.r.U16());
        const FLONG options = in.r.U8() & 1 ? FP_WINDINGMODE : FP_ALTERNATEMODE;
        // Path, pen, transform and the rest are read before this test, so the three operations use
        // the same input layout whether or not the call is made.
        if (path && brush.pbo) {
            if (op == 3) dc.FillPath(path, clip, brush.pbo, &brushAt, mix, options);
            else if (op == 4) dc.StrokePath(path, clip, xo, brush.pbo, &brushAt, &pen.la, mix);
            else dc.StrokeAndFillPath(path, clip, xo, brush.pbo, &pen.la, brush.pbo, &brushAt, mix, options);
        }
        if (xo) plat::DeleteXform(xo);
        if (path) EngDeletePath(path);
        break;
    }
    case 6: {  // Paint
        POINTL brushAt = in.Point();
        // Paint gets a clip object even if the input gave none. The one made here is freed in this
        // case, while the shared clip is left to the end of Draw; the comparison below keeps it
        // from being freed twice.
        CLIPOBJ *area = clip ? clip : plat::CreateClip(nullptr, 0);
        if (brush.pbo && area) dc.Paint(area, brush.pbo, &brushAt, static_cast<MIX>(in.r.U16()));
        if (area != clip && area) EngDeleteClip(area);
        break;
    }
    default: {  // TextOut
        Brush opaque = MakeBrush(dc, in);
        if (brush.pbo) Text(dc, in, clip, brush.pbo, opaque.pbo);
        if (opaque.pbo) plat::DeleteBrush(opaque.pbo);
        break;
    }
    }
    // The brush goes before its pattern bitmap, which is released when the local Brush leaves
    // scope.
    if (brush.pbo) plat::DeleteBrush(brush.pbo);
    if (clip) EngDeleteClip(clip);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Builds the printers before the first input, so that no single input bears the cost of the
    // setup.
    fuzzroot::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzzroot::Root().ok() || size == 0) return 0;
    Reader r(data, size);
    const uint8_t flags = r.U8();
    const std::vector<BYTE> dm = fuzzroot::Devmode(fuzzroot::kRow300, flags & 4 ? 0 : 1, DMTT_DOWNLOAD_OUTLINE);
    // The journaled printer's jobs go into the recorder, once it has the
    // journal's name as the printer interface gives it.
    const bool journaled = flags & 1;
    auto dc = plat::PrinterDC::Create({.deviceName = journaled ? fuzzroot::kJournaled : fuzzroot::kDirect,
                                       .devmode = dm.empty() ? nullptr : reinterpret_cast<const DEVMODEW *>(dm.data())});
    if (!dc) return 0;
    // The name has to be in place before StartDoc.
    if (journaled) fuzzroot::NameJournal(*dc, u"C:\\fuzz-draw.jnl");
    Input in{r, (flags & 2) != 0};
    if (dc->StartDoc(u"Drawing") && dc->StartPage()) {
        // The limit of 32 calls bounds the time one long input can take.
        for (int n = 0; r.left() && n < 32; ++n) Draw(*dc, in);
        dc->EndPage();
    }
    dc->EndDoc();
    // The DC is released before the spool files are removed.
    dc.reset();
    fuzzroot::DriverRoot::DropSpoolFiles();
    return 0;
}
