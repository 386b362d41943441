// ov910-sample: the job program.  It makes a state root (unless one is
// chosen), defines the OV 910 in it and prints a test page through the
// whole driver: the engine's front end opens the printer through the
// spooler, the graphics library and the PCL core turn the page into a
// PJL/PCL job, and the spooler writes it to the job's spool file, whose
// path is the last line printed.
//
// The page is printed at 600 dpi in raster mode: a title in the printer's
// Arial, rectangles in several greys, a photograph-like colour image
// stretched and halftoned, beside it lines in the printer's Times New
// Roman bold and italic and Courier, a paragraph in a TrueType font of
// the system in three sizes and a line with the Euro sign and Z with
// caron, then a line drawing and a 1-bit logo.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "plat/fontmap.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "printer_setup.h"
#include "settings_fields.h"

namespace {

// The model's resolution row of 600 dpi and its raster graphics mode.
constexpr LONG kResolution600 = 1;
constexpr LONG kGraphicsRaster = 0;

int Fail(const char *what) {
    fprintf(stderr, "ov910-sample: %s (error %u)\n", what, static_cast<unsigned>(GetLastError()));
    return 1;
}

// The test page is printer language sent straight through the engine,
// with no printer interface to name a journal: the printer's sticky
// settings keep character substitution off, so that the job prints rather
// than being finished on the host.  `block` is a whole settings block.
bool StoreDirectPrinting(std::vector<BYTE> &block, const DM_AREA &area) {
    if (area.iOffsetPS < 0 || area.iOffsetSS < area.iOffsetPS ||
        static_cast<size_t>(area.iOffsetSS) > block.size() ||
        static_cast<size_t>(area.iOffsetSS - area.iOffsetPS) < sizeof(PS_AREA))
        return false;
    BYTE *ps = block.data() + area.iOffsetPS;
    const LONG off = 0;
    std::memcpy(ps + offsetof(PS_AREA, fEnableCharSubst), &off, sizeof off);
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(u"Tavik OV 910", &printer, &admin))
        return false;
    DWORD size = static_cast<DWORD>(area.iOffsetSS - area.iOffsetPS);
    bool ok = SetPrinterDataW(printer, u"PrinterDataSize", 4, reinterpret_cast<BYTE *>(&size), 4) == 0;
    for (DWORD at = 0, chunk = 0; ok && at < size; at += 1024, ++chunk) {
        const std::string name = chunk == 0 ? "PrinterData" : "PrinterData_" + std::to_string(chunk);
        ok = SetPrinterDataW(printer, plat::to_u16(name).c_str(), 3, ps + at,
                             std::min<DWORD>(size - at, 1024)) == 0;
    }
    ClosePrinter(printer);
    return ok;
}

// The driver's own DEVMODE for the printer's defaults, through its private
// escapes on a device context of those defaults, with the page set to
// raster graphics at 600 dpi.
std::vector<BYTE> RasterDevmode() {
    auto dc = plat::PrinterDC::Create({.deviceName = u"Tavik OV 910"});
    if (!dc)
        return {};
    auto escape = dc->ddi<PFN_DrvEscape>(INDEX_DrvEscape);
    if (escape == nullptr)
        return {};
    const ULONG size = escape(dc->surface(), DRVESC_GET_DEVMODE_SIZE, 0, nullptr, 0, nullptr);
    if (size < sizeof(DM_AREA) || size > (1u << 20))
        return {};
    std::vector<BYTE> block(size);
    if (escape(dc->surface(), DRVESC_GET_DEVMODE, 0, nullptr, size, block.data()) == 0)
        return {};
    DM_AREA area;
    std::memcpy(&area, block.data(), sizeof area);
    const size_t devmodeSize = size_t{area.dm.dmSize} + area.dm.dmDriverExtra;
    if (devmodeSize < sizeof area || devmodeSize > size)
        return {};
    if (!StoreDirectPrinting(block, area))
        return {};
    area.iResolution = kResolution600;
    area.iGraphicsMode = kGraphicsRaster;
    std::memcpy(block.data(), &area, sizeof area);
    block.resize(devmodeSize);
    return block;
}

// ---------------------------------------------------------------------------
// Pictures

using Bitmap = plat::LockedBitmap;

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// A landscape: sky, sun, hills with grass texture and a lake.
void PaintPhoto(Bitmap &photo) {
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    };
    const LONG w = photo.cx(), h = photo.cy();
    for (LONG y = 0; y < h; ++y) {
        BYTE *row = photo.row(y);
        for (LONG x = 0; x < w; ++x) {
            const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            double r, g, b;
            const double hill = 0.55 + 0.08 * std::sin(u * 9.0) + 0.05 * std::sin(u * 23.0 + 1.0);
            const double sunDist = std::hypot(u - 0.75, (v - 0.22) * h / w);
            if (v < hill) {
                r = 0.35 + 0.5 * v;
                g = 0.55 + 0.4 * v;
                b = 0.95;
                const double sun = Clamp01(1.0 - sunDist / 0.09);
                const double glow = Clamp01(1.0 - sunDist / 0.3) * 0.35;
                r += sun + glow;
                g += sun * 0.9 + glow * 0.7;
                b += sun * 0.4 - glow * 0.3;
            } else if (v > 0.82 && u > 0.15 && u < 0.6) {
                const double ripple = 0.05 * std::sin(y * 1.7 + std::sin(x * 0.3) * 2.0);
                r = 0.2 + ripple;
                g = 0.35 + ripple;
                b = 0.6 + ripple;
            } else {
                const double depth = (v - hill) / (1.0 - hill + 1e-9);
                r = 0.25 + 0.2 * depth;
                g = 0.5 - 0.2 * depth;
                b = 0.15;
            }
            const double n = 0.08 * noise();
            row[3 * x + 0] = static_cast<BYTE>(Clamp01(b + n) * 255.0);
            row[3 * x + 1] = static_cast<BYTE>(Clamp01(g + n) * 255.0);
            row[3 * x + 2] = static_cast<BYTE>(Clamp01(r + n) * 255.0);
        }
    }
}

// The logo: "OV" in heavy letters beside a bar of three steps, black (0
// bits) on white.
void PaintLogo(Bitmap &logo) {
    const LONG w = logo.cx(), h = logo.cy();
    auto black = [&](LONG x, LONG y) {
        const double cx = 0.22 * w, cy = 0.5 * h, rx = 0.17 * w, ry = 0.4 * h;
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        const double ring = dx * dx + dy * dy;
        if (ring <= 1.0 && ring >= 0.45)
            return true;  // O
        const double top = 0.1 * h, bottom = 0.9 * h;
        if (y >= top && y <= bottom) {
            const double t = (y - top) / (bottom - top);
            const double left = 0.42 * w + t * 0.12 * w, right = 0.66 * w - t * 0.12 * w;
            const double stroke = 0.055 * w;
            if (std::fabs(x - left) < stroke || std::fabs(x - right) < stroke)
                return true;  // V
        }
        for (int step = 0; step < 3; ++step) {
            const LONG x0 = static_cast<LONG>((0.74 + 0.085 * step) * w);
            const LONG y0 = static_cast<LONG>((0.9 - 0.27 * (step + 1)) * h);
            if (x >= x0 && x < x0 + w * 7 / 100 && y >= y0 && y < 0.9 * h)
                return true;  // bars
        }
        return false;
    };
    for (LONG y = 0; y < h; ++y) {
        BYTE *row = logo.row(y);
        std::memset(row, 0xFF, static_cast<size_t>((w + 7) / 8));
        for (LONG x = 0; x < w; ++x)
            if (black(x, y))
                row[x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
    }
}

POINTFIX Fix(double x, double y) {
    return {static_cast<FIX>(std::lround(x * 16)), static_cast<FIX>(std::lround(y * 16))};
}

// A circle as four Bezier curves.
void AddCircle(PATHOBJ *path, double cx, double cy, double r) {
    const double k = 0.5522847498 * r;
    PATHOBJ_bMoveTo(path, Fix(cx + r, cy));
    POINTFIX c[12] = {Fix(cx + r, cy + k), Fix(cx + k, cy + r), Fix(cx, cy + r),
                      Fix(cx - k, cy + r), Fix(cx - r, cy + k), Fix(cx - r, cy),
                      Fix(cx - r, cy - k), Fix(cx - k, cy - r), Fix(cx, cy - r),
                      Fix(cx + k, cy - r), Fix(cx + r, cy - k), Fix(cx + r, cy)};
    PATHOBJ_bPolyBezierTo(path, c, 12);
    PATHOBJ_bCloseFigure(path);
}

bool Stroke(plat::PrinterDC &dc, PATHOBJ *path, BRUSHOBJ *brush, double width) {
    LINEATTRS la{};
    if (width > 1) {
        la.fl = LA_GEOMETRIC;
        la.elWidth.e = static_cast<FLOATL>(width);
        la.iJoin = JOIN_ROUND;
        la.iEndCap = ENDCAP_ROUND;
    } else {
        la.elWidth.l = 1;
    }
    return dc.StrokePath(path, nullptr, nullptr, brush, nullptr, &la, 0x0D0D) != FALSE;
}

bool Fill(plat::PrinterDC &dc, const RECTL &r, BRUSHOBJ *brush) {
    RECTL rect = r;
    return dc.BitBlt(nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, brush, nullptr,
                     ROP4_PATCOPY) != FALSE;
}

// The test page on a printable area of `width` x `height` pixels at 600
// dpi.
// Text in black; `origin` is the baseline's start.
bool Text(plat::PrinterDC &dc, const plat::Font &font, LONG x, LONG y, const std::u16string &text,
          BRUSHOBJ *black) {
    return dc.TextOut(font, POINTL{x, y}, text.data(), static_cast<ULONG>(text.size()), nullptr, 0, nullptr, black,
                      nullptr, nullptr, R2_COPYPEN) != FALSE;
}

std::shared_ptr<plat::Font> Font(plat::PrinterDC &dc, const char16_t *face, LONG points, LONG weight = FW_NORMAL,
                                 bool italic = false) {
    LOGFONTW lf{};
    lf.lfHeight = -points * static_cast<LONG>(dc.gdiInfo().ulLogPixelsY) / 72;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    const std::u16string name = face;
    std::copy(name.begin(), name.end(), lf.lfFaceName);
    return dc.RealizeFont(lf);
}

// A paragraph set in `width` pixels from (x, y) on, a line per 1.2 em;
// the baseline below its last line.
LONG Paragraph(plat::PrinterDC &dc, const plat::Font &font, LONG x, LONG y, LONG width, const std::u16string &text,
               BRUSHOBJ *black, bool &ok) {
    const LONG step = font.metrics().height * 6 / 5;
    std::u16string line;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(u' ', at);
        if (end == std::u16string::npos) end = text.size();
        const std::u16string word = text.substr(at, end - at);
        const std::u16string longer = line.empty() ? word : line + u" " + word;
        if (!line.empty() && font.Extent(longer.data(), static_cast<ULONG>(longer.size()), 0) > width) {
            ok &= Text(dc, font, x, y, line, black);
            y += step;
            line = word;
        } else {
            line = longer;
        }
        at = end + 1;
    }
    if (!line.empty()) {
        ok &= Text(dc, font, x, y, line, black);
        y += step;
    }
    return y;
}

bool DrawPage(plat::PrinterDC &dc, LONG width, LONG height) {
    plat::BrushDesc solid;
    BRUSHOBJ *black = dc.CreateBrush(solid);
    if (black == nullptr)
        return false;
    bool ok = true;
    const LONG margin = 300;

    // A frame round the page.
    if (PATHOBJ *frame = EngCreatePath()) {
        const double l = margin / 2, t = margin / 2, r = width - margin / 2, b = height - margin / 2;
        PATHOBJ_bMoveTo(frame, Fix(l, t));
        POINTFIX pts[3] = {Fix(r, t), Fix(r, b), Fix(l, b)};
        PATHOBJ_bPolyLineTo(frame, pts, 3);
        PATHOBJ_bCloseFigure(frame);
        ok &= Stroke(dc, frame, black, 8);
        EngDeletePath(frame);
    }

    // The title.
    auto title = Font(dc, u"Arial", 24, FW_BOLD);
    if (!title)
        return false;
    ok &= Text(dc, *title, margin, 520, u"OV 910 test page", black);

    // Rectangles in seven greys, white to black, each outlined.
    const LONG greys = 7, gap = 60, greysTop = margin + 400;
    const LONG boxW = (width - 2 * margin - (greys - 1) * gap) / greys;
    for (LONG i = 0; i < greys; ++i) {
        const ULONG level = static_cast<ULONG>(255 - i * 255 / (greys - 1));
        plat::BrushDesc d;
        d.color = level | level << 8 | level << 16;
        BRUSHOBJ *brush = dc.CreateBrush(d);
        if (brush == nullptr)
            return false;
        const RECTL box{margin + i * (boxW + gap), greysTop, margin + i * (boxW + gap) + boxW, greysTop + 600};
        ok &= Fill(dc, box, brush);
        plat::DeleteBrush(brush);
        if (PATHOBJ *outline = EngCreatePath()) {
            PATHOBJ_bMoveTo(outline, Fix(box.left, box.top));
            POINTFIX pts[3] = {Fix(box.right - 1, box.top), Fix(box.right - 1, box.bottom - 1),
                               Fix(box.left, box.bottom - 1)};
            PATHOBJ_bPolyLineTo(outline, pts, 3);
            PATHOBJ_bCloseFigure(outline);
            ok &= Stroke(dc, outline, black, 1);
            EngDeletePath(outline);
        }
    }

    // The photograph, stretched and halftoned, on the left half.
    Bitmap photo(480, 320, BMF_24BPP);
    if (!photo.ok())
        return false;
    PaintPhoto(photo);
    XLATEOBJ *xlo = dc.CreateXlate(BMF_24BPP);
    const LONG half = (width - 2 * margin) / 2;
    RECTL photoDest{margin, greysTop + 800, margin + half, greysTop + 800 + half * 2 / 3};
    RECTL photoSrc{0, 0, photo.cx(), photo.cy()};
    ok &= dc.StretchBlt(photo.so(), nullptr, nullptr, xlo, nullptr, nullptr, &photoDest, &photoSrc,
                        nullptr, HALFTONE) != FALSE;
    plat::DeleteXlate(xlo);

    // Beside it, text: the printer's fonts, a paragraph of a TrueType
    // font of the system in three sizes, the Euro sign and Z with caron.
    auto bold = Font(dc, u"Times New Roman", 12, FW_BOLD);
    auto italic = Font(dc, u"Times New Roman", 12, FW_NORMAL, true);
    auto courier = Font(dc, u"Courier", 12);
    auto arial = Font(dc, u"Arial", 12);
    if (!bold || !italic || !courier || !arial)
        return false;
    const LONG textLeft = photoDest.right + 150, textWidth = width - margin - textLeft;
    LONG y = photoDest.top + 100;
    ok &= Text(dc, *bold, textLeft, y, u"Times New Roman, bold", black);
    ok &= Text(dc, *italic, textLeft, y += 140, u"Times New Roman, italic", black);
    ok &= Text(dc, *courier, textLeft, y += 140, u"Courier, 10 characters an inch", black);
    y += 200;
    const std::u16string paragraph =
        u"This paragraph is set in a TrueType font of the system, which the driver sends to the printer "
        u"as a font of its own.";
    for (LONG points : {8, 10, 12}) {
        auto font = Font(dc, u"DejaVu Sans", points);
        if (!font)
            return false;
        y = Paragraph(dc, *font, textLeft, y, textWidth, paragraph, black, ok) + 40;
    }
    ok &= Text(dc, *arial, textLeft, y + 60, u"Euro \u20ac 12,50 \u00b7 \u017dilina, \u017eeleznica", black);

    // A line drawing: a star, rings and a fan of lines.
    const LONG drawTop = std::max<LONG>(photoDest.bottom, y + 60) + 250;
    const double cx = margin + 1000, cy = drawTop + 1000;
    if (PATHOBJ *star = EngCreatePath()) {
        for (int i = 0; i <= 10; ++i) {
            const double a = M_PI / 2 + i * 4 * M_PI / 5;
            POINTFIX p = Fix(cx + 900 * std::cos(a), cy - 900 * std::sin(a));
            if (i == 0)
                PATHOBJ_bMoveTo(star, p);
            else
                PATHOBJ_bPolyLineTo(star, &p, 1);
        }
        ok &= Stroke(dc, star, black, 1);
        EngDeletePath(star);
    }
    if (PATHOBJ *rings = EngCreatePath()) {
        for (int i = 1; i <= 4; ++i)
            AddCircle(rings, cx, cy, 220.0 * i);
        ok &= Stroke(dc, rings, black, 5);
        EngDeletePath(rings);
    }
    if (PATHOBJ *fan = EngCreatePath()) {
        const double fx = margin + 2700, fy = drawTop + 1900;
        for (int i = 0; i <= 24; ++i) {
            const double a = M_PI * i / 24;
            PATHOBJ_bMoveTo(fan, Fix(fx, fy));
            POINTFIX p = Fix(fx + 850 * std::cos(a), fy - 850 * std::sin(a));
            PATHOBJ_bPolyLineTo(fan, &p, 1);
        }
        ok &= Stroke(dc, fan, black, 1);
        EngDeletePath(fan);
    }

    // The logo, at its own size and twice as large.
    Bitmap logo(600, 260, BMF_1BPP);
    if (!logo.ok())
        return false;
    PaintLogo(logo);
    const LONG logoLeft = width - margin - 1200;
    RECTL logoAt{logoLeft + 301, drawTop + 100, logoLeft + 301 + logo.cx(), drawTop + 100 + logo.cy()};
    POINTL origin{0, 0};
    ok &= dc.BitBlt(logo.so(), nullptr, nullptr, nullptr, &logoAt, &origin, nullptr, nullptr,
                    nullptr, ROP4_SRCCOPY) != FALSE;
    RECTL logoBig{logoLeft, drawTop + 500, logoLeft + 2 * logo.cx(), drawTop + 500 + 2 * logo.cy()};
    RECTL logoSrc{0, 0, logo.cx(), logo.cy()};
    ok &= dc.StretchBlt(logo.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &logoBig, &logoSrc,
                        nullptr, COLORONCOLOR) != FALSE;

    plat::DeleteBrush(black);
    return ok;
}

}  // namespace

int main() {
    // A fresh root unless the caller chose one.
    if (const char *r = getenv("OV910_STATE_ROOT"); !r || !*r) {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ov910-sample-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            perror("ov910-sample: mkdtemp");
            return 1;
        }
        setenv("OV910_STATE_ROOT", pattern.c_str(), 1);
    }
    std::string root = plat::store::StateRoot();
    if (root.empty()) {
        fprintf(stderr, "ov910-sample: no state root\n");
        return 1;
    }
    printf("state root %s\n", root.c_str());

    ov910tools::PrinterOptions options;
    std::string error;
    if (!ov910tools::DefineOv910Printer(options, error)) {
        fprintf(stderr, "ov910-sample: %s\n", error.c_str());
        return 1;
    }
    printf("printer \"%s\", driver folder %s\n", options.name.c_str(),
           ov910tools::DefaultDriverFolder().c_str());

    const std::vector<BYTE> devmode = RasterDevmode();
    if (devmode.empty())
        return Fail("cannot read the driver's settings");
    auto dc = plat::PrinterDC::Create(
        {.deviceName = u"Tavik OV 910", .devmode = reinterpret_cast<const DEVMODEW *>(devmode.data())});
    if (!dc)
        return Fail("cannot open the printer");
    const LONG width = static_cast<LONG>(dc->gdiInfo().ulHorzRes);
    const LONG height = static_cast<LONG>(dc->gdiInfo().ulVertRes);
    printf("page %d x %d pixels at %u dpi, raster graphics\n", width, height,
           static_cast<unsigned>(dc->gdiInfo().ulLogPixelsX));

    if (!dc->StartDoc(u"OV 910 test page"))
        return Fail("cannot start the document");
    if (!dc->StartPage())
        return Fail("cannot start the page");
    if (!DrawPage(*dc, width, height))
        return Fail("cannot draw the page");
    if (!dc->EndPage())
        return Fail("cannot print the page");
    if (!dc->EndDoc())
        return Fail("cannot end the document");
    dc.reset();

    const std::string spool = plat::spooler::LastJobFile();
    if (spool.empty())
        return Fail("the spooler wrote no job");
    printf("%s\n", spool.c_str());
    return 0;
}
