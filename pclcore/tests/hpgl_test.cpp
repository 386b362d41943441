// Vector pages drawn through the engine's front end, the graphics library
// and the PCL core into the spooler's file: paths, region fills and
// rectangles go out as HP-GL/2, each printer state only when it changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "job_stream.h"
#include "ov910_fixture.h"
#include "pcl/drvesc.h"
#include "pcl_decoder.h"
#include "plat/spooler.h"

namespace {

using ov910test::Ov910;

// Resolution rows and graphics modes of the model.
constexpr LONG kRow600 = 1;
constexpr LONG kRaster = 0;
constexpr LONG kVector = 1;

// A polyline-encoded number as the printer reads it.
std::string PE(LONG v) {
    uint64_t b = v >= 0 ? 2 * static_cast<uint64_t>(v) : 2 * static_cast<uint64_t>(-int64_t{v}) + 1;
    std::string s;
    while (b >= 64) {
        s += static_cast<char>(b % 64 + 63);
        b /= 64;
    }
    s += static_cast<char>(b + 191);
    return s;
}
std::string PE(LONG x, LONG y) { return PE(x) + PE(y); }

// A pen-up move to (x, y).
std::string Move(LONG x, LONG y) { return "PE=<" + PE(x, y) + ";"; }

// A path of engine objects, deleted with the test's scope.
struct Path {
    PATHOBJ *p = EngCreatePath();
    ~Path() { EngDeletePath(p); }
    Path &MoveTo(LONG x, LONG y) {
        PATHOBJ_bMoveTo(p, {x * 16, y * 16});
        return *this;
    }
    Path &Lines(std::initializer_list<POINTL> pts) {
        std::vector<POINTFIX> f;
        for (const POINTL &q : pts)
            f.push_back({q.x * 16, q.y * 16});
        PATHOBJ_bPolyLineTo(p, f.data(), static_cast<ULONG>(f.size()));
        return *this;
    }
    Path &Curves(std::initializer_list<POINTL> pts) {
        std::vector<POINTFIX> f;
        for (const POINTL &q : pts)
            f.push_back({q.x * 16, q.y * 16});
        PATHOBJ_bPolyBezierTo(p, f.data(), static_cast<ULONG>(f.size()));
        return *this;
    }
    Path &Close() {
        PATHOBJ_bCloseFigure(p);
        return *this;
    }
};

struct Clip {
    CLIPOBJ *c;
    explicit Clip(std::initializer_list<RECTL> rects)
        : c(plat::CreateClip(rects.begin(), static_cast<ULONG>(rects.size()))) {}
    ~Clip() { EngDeleteClip(c); }
};

struct Brush {
    BRUSHOBJ *b;
    Brush(plat::PrinterDC &dc, const plat::BrushDesc &d) : b(dc.CreateBrush(d)) {}
    ~Brush() { plat::DeleteBrush(b); }
};

plat::BrushDesc Solid(ULONG colour) {
    plat::BrushDesc d;
    d.color = colour;
    return d;
}

LINEATTRS Cosmetic(LONG width = 1) {
    LINEATTRS la{};
    la.elWidth.l = width;
    return la;
}

LINEATTRS Geometric(FLOATL width, ULONG cap, ULONG join) {
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.elWidth.e = width;
    la.iEndCap = cap;
    la.iJoin = join;
    la.eMiterLimit = 10.0f;
    return la;
}

constexpr MIX kCopyPen = R2_COPYPEN | R2_COPYPEN << 8;

size_t Count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

// ---------------------------------------------------------------------------
// A reader of HP-GL/2 polygons, from the language's public definition, not
// from the driver's encoder: encoded polylines (PE with its flags), the
// polygon buffer (PM0 opens it with the pen as the first point, PM1 closes
// the current sub-polygon with its closure point, leaving the pen at the
// sub-polygon's first point, and the next sub-polygon starts there; PM2
// closes the last and leaves polygon mode) and fills (FP, FP0 odd-even,
// FP1 non-zero winding).  A pen-up move that leaves a sub-polygon's first
// point ends it unclosed-by-edge and starts the next at its target.  It
// paints what the fills cover into a page of device pixels, sampled at the
// pixel centres.  Clip windows other than none are not read (an error).
struct PolygonReader {
    struct Pt {
        double x, y;
    };
    pcltest::PclPage page;
    std::vector<std::string> errors;
    double penX = 0, penY = 0;
    bool inPolygon = false;
    std::vector<std::vector<Pt>> contours;

    explicit PolygonReader(int32_t width, int32_t height) { page.Reset(width, height); }

    void Read(const std::string &stream) {
        // HP-GL/2 runs from ESC%#B to the next escape.
        for (size_t at = 0; (at = stream.find("\x1b%", at)) != std::string::npos;) {
            size_t p = at + 2;
            while (p < stream.size() && (std::isdigit(static_cast<unsigned char>(stream[p])) || stream[p] == '-'))
                ++p;
            at = p;
            if (p >= stream.size() || stream[p] != 'B')
                continue;
            const size_t end = std::min(stream.find('\x1b', p), stream.size());
            Instructions(stream.substr(p + 1, end - p - 1));
            at = end;
        }
    }

    void Instructions(const std::string &s) {
        size_t i = 0;
        while (i + 1 < s.size()) {
            if (!std::isalpha(static_cast<unsigned char>(s[i]))) {
                ++i;
                continue;
            }
            const std::string op{static_cast<char>(std::toupper(s[i])), static_cast<char>(std::toupper(s[i + 1]))};
            i += 2;
            if (op == "PE") {
                Polyline(s, i);
                continue;
            }
            size_t end = i;
            while (end < s.size() && !std::isalpha(static_cast<unsigned char>(s[end])) && s[end] != ';')
                ++end;
            const std::string args = s.substr(i, end - i);
            i = end < s.size() && s[end] == ';' ? end + 1 : end;
            if (op == "PM")
                PolygonMode(args.empty() ? 0 : std::stoi(args));
            else if (op == "FP")
                Fill(args.empty() ? 0 : std::stoi(args));
            else if (op == "IW" && !args.empty())
                errors.push_back("IW" + args);
        }
    }

    // PE: flags, then coordinate pairs, to the terminator.
    void Polyline(const std::string &s, size_t &i) {
        bool up = false, absolute = false, sevenBit = false;
        int fraction = 0;
        auto number = [&]() -> double {
            const int base = sevenBit ? 32 : 64;
            uint64_t v = 0, scale = 1;
            while (i < s.size()) {
                const auto c = static_cast<unsigned char>(s[i++]);
                const int first = 63, last = sevenBit ? 94 : 126, term = sevenBit ? 95 : 191;
                if (c >= first && c <= last) {
                    v += (c - first) * scale;
                } else if (c >= term && c < term + base) {
                    v += (c - term) * scale;
                    break;
                } else {
                    errors.push_back("PE byte " + std::to_string(c));
                    break;
                }
                scale *= base;
            }
            const double magnitude = static_cast<double>(v >> 1);
            return (v & 1 ? -magnitude : magnitude) / double(1 << fraction);
        };
        while (i < s.size() && s[i] != ';') {
            const char c = s[i];
            if (c == '<') {
                up = true, ++i;
            } else if (c == '=') {
                absolute = true, ++i;
            } else if (c == '7') {
                sevenBit = true, ++i;
            } else if (c == '>') {
                ++i;
                fraction = static_cast<int>(number());
            } else if (c == ':') {
                ++i;
                number();
            } else {
                const double x = number(), y = number();
                MoveTo(absolute ? x : penX + x, absolute ? y : penY + y, up);
                up = absolute = false;
            }
        }
        ++i;
    }

    void MoveTo(double x, double y, bool up) {
        penX = x, penY = y;
        if (!inPolygon)
            return;
        if (up) {
            if (contours.back().size() > 1)
                contours.push_back({});
            else
                contours.back().clear();
        }
        contours.back().push_back({x, y});
    }

    void PolygonMode(int n) {
        if (n == 0) {
            inPolygon = true;
            contours.assign(1, {{penX, penY}});
        } else if (inPolygon) {
            // The closure point: the pen is back at the sub-polygon's start.
            const Pt first = contours.back().front();
            penX = first.x, penY = first.y;
            if (n == 1)
                contours.push_back({first});
            else
                inPolygon = false;
        }
    }

    void Fill(int method) {
        for (int32_t y = 0; y < page.height; ++y) {
            const double cy = y + 0.5;
            std::vector<std::pair<double, int>> crossings;
            for (const auto &c : contours)
                for (size_t k = 0; k < c.size(); ++k) {
                    const Pt a = c[k], b = c[(k + 1) % c.size()];
                    if ((a.y <= cy) != (b.y <= cy))
                        crossings.push_back({a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y), b.y > a.y ? 1 : -1});
                }
            std::sort(crossings.begin(), crossings.end());
            int winding = 0;
            for (size_t k = 0; k + 1 < crossings.size(); ++k) {
                winding += method == 1 ? crossings[k].second : 1;
                if (method == 1 ? winding == 0 : winding % 2 == 0)
                    continue;
                for (auto x = static_cast<int32_t>(std::ceil(crossings[k].first - 0.5));
                     x + 0.5 < crossings[k + 1].first && x < page.width; ++x)
                    if (x >= 0)
                        page.Set(x, y, true);
            }
        }
    }
};

class HpglPages : public Ov910 {
protected:
    static std::vector<BYTE> Devmode(LONG resolutionRow, LONG graphicsMode) {
        std::vector<BYTE> dm = DriverDevmode();
        if (!dm.empty()) {
            Area(dm).iResolution = resolutionRow;
            Area(dm).iGraphicsMode = graphicsMode;
        }
        return dm;
    }

    struct Printed {
        std::string stream;  // the whole job
        std::string page;    // the HP-GL/2 the drawing added to the page
        pcltest::PclDecodeResult decoded;
    };

    // One page drawn by `draw` on a DC of `devmode`, printed into the
    // spooler's file.  `page` holds what the drawing sent: the stream
    // from the end of the page's set-up (its transparency command) to the
    // page's form feed.
    static Printed Print(const std::vector<BYTE> &devmode,
                         const std::function<void(plat::PrinterDC &)> &draw) {
        Printed p;
        auto dc = Open(devmode);
        EXPECT_NE(dc, nullptr) << GetLastError();
        if (!dc)
            return p;
        EXPECT_TRUE(dc->StartDoc(u"Vector page"));
        EXPECT_TRUE(dc->StartPage());
        draw(*dc);
        EXPECT_TRUE(dc->EndPage());
        EXPECT_TRUE(dc->EndDoc());
        dc.reset();
        p.stream = ov910test::ReadFileBytes(plat::spooler::LastJobFile());
        const std::string setUp = "\x1b*v0n1O";
        const size_t from = p.stream.find(setUp), to = p.stream.rfind('\f');
        EXPECT_TRUE(from != std::string::npos && to != std::string::npos && from < to);
        if (from != std::string::npos && to != std::string::npos && from < to)
            p.page = p.stream.substr(from + setUp.size(), to - from - setUp.size());
        pcltest::PclDecodeOptions options;
        options.xResolution = options.yResolution = 600;
        p.decoded = pcltest::DecodePcl(p.stream, options);
        return p;
    }

    static void ExpectSent(const Printed &p, const std::string &wanted) {
        EXPECT_NE(p.page.find(wanted), std::string::npos)
            << "wanted " << ov910test::ShowStream(wanted) << "\nin " << ov910test::ShowStream(p.page);
    }
};

// ---------------------------------------------------------------------------
// Fills

// Two figures are one polygon: a pen-up move, polygon mode, the first
// outline as relative encoded lines, the next sub-polygon after PM1, the
// polygon closed with PM2 and filled (alternate or winding).
TEST_F(HpglPages, AFilledPathOfTwoFiguresIsOnePolygon) {
    Printed p = Print(Devmode(kRow600, kVector), [](plat::PrinterDC &dc) {
        Brush black(dc, Solid(0));
        Path path;
        path.MoveTo(100, 100).Lines({{200, 100}, {200, 200}, {100, 200}}).Close();
        path.MoveTo(300, 300).Lines({{350, 300}, {300, 350}}).Close();
        ASSERT_TRUE(dc.FillPath(path.p, nullptr, black.b, nullptr, kCopyPen, FP_ALTERNATEMODE));
        ASSERT_TRUE(dc.FillPath(path.p, nullptr, black.b, nullptr, kCopyPen, FP_WINDINGMODE));
    });
    EXPECT_TRUE(p.decoded.ok()) << (p.decoded.errors.empty() ? "" : p.decoded.errors[0]);
    const std::string polygon = Move(100, 100) + "PMPE" + PE(100, 0) + PE(0, 100) + PE(-100, 0) + ";PM1" +
                                Move(300, 300) + "PE" + PE(50, 0) + PE(-50, 50) + ";PM2";
    ExpectSent(p, "\x1b%0BMC1,240FT1PP1" + polygon + "IWFP");
    // The second fill sets nothing again: only the polygon and its fill.
    ExpectSent(p, "FP" + polygon + "FP1");
    EXPECT_EQ(Count(p.page, "FT1"), 1u);
}

// A fill with a grey selects the model's dither cell as a user pattern;
// the same grey again selects nothing, white is 0 % shading, and a
// rectangle (a blt without a source) fills the same way.
TEST_F(HpglPages, FillTypesAreSentOnlyWhenTheyChange) {
    Printed p = Print(Devmode(kRow600, kVector), [](plat::PrinterDC &dc) {
        Brush grey(dc, Solid(0x808080)), white(dc, Solid(0xFFFFFF));
        RECTL a{10, 10, 60, 40}, b{100, 10, 150, 40};
        for (RECTL *r : {&a, &b})
            ASSERT_TRUE(dc.BitBlt(nullptr, nullptr, nullptr, nullptr, r, nullptr, nullptr, grey.b,
                                  nullptr, ROP4_PATCOPY));
        Path path;
        path.MoveTo(0, 0).Lines({{10, 0}, {10, 10}}).Close();
        ASSERT_TRUE(dc.FillPath(path.p, nullptr, grey.b, nullptr, kCopyPen, FP_ALTERNATEMODE));
        ASSERT_TRUE(dc.FillPath(path.p, nullptr, white.b, nullptr, kCopyPen, FP_ALTERNATEMODE));
    });
    EXPECT_TRUE(p.decoded.ok());
    // Grey level 127 is cell 64 of the 600 dpi cells, downloaded once.
    EXPECT_EQ(Count(p.stream, "\x1b*c64g"), 1u);
    EXPECT_EQ(Count(p.page, "FT22,64"), 1u) << ov910test::ShowStream(p.page);
    ExpectSent(p, "PP1" + Move(10, 10));
    ExpectSent(p, "FT22,64IWRR50,30" + Move(100, 10) + "RR50,30");
    ExpectSent(p, "FT10,0" + Move(0, 0));
}

// Pattern brushes are downloaded as user patterns 300 and 301 in turn,
// each once while it is held; hatches take the brush-pattern cache.
TEST_F(HpglPages, PatternBrushesAreHeldAsUserPatterns300And301) {
    Printed p = Print(Devmode(kRow600, kVector), [](plat::PrinterDC &dc) {
        plat::LockedBitmap one(8, 8, BMF_1BPP), two(8, 8, BMF_1BPP);
        for (LONG y = 0; y < 8; ++y) {
            one.row(y)[0] = static_cast<BYTE>(0x0F << (y % 2));
            two.row(y)[0] = static_cast<BYTE>(y < 4 ? 0x00 : 0xFF);
        }
        plat::BrushDesc d;
        d.style = plat::BrushDesc::Pattern;
        d.pattern = one.so()->hsurf;
        Brush first(dc, d);
        d.pattern = two.so()->hsurf;
        Brush second(dc, d);
        plat::BrushDesc h;
        h.style = plat::BrushDesc::Hatch;
        h.hatch = HS_CROSS_DDI;
        Brush hatch(dc, h);
        Path path;
        path.MoveTo(0, 0).Lines({{64, 0}, {64, 64}, {0, 64}}).Close();
        for (BRUSHOBJ *b : {first.b, first.b, second.b, first.b, hatch.b, second.b})
            ASSERT_TRUE(dc.FillPath(path.p, nullptr, b, nullptr, kCopyPen, FP_ALTERNATEMODE));
    });
    EXPECT_TRUE(p.decoded.ok()) << (p.decoded.errors.empty() ? "" : p.decoded.errors[0]);
    EXPECT_EQ(Count(p.page, "\x1b*c300g"), 1u);
    EXPECT_EQ(Count(p.page, "\x1b*c301g"), 1u);
    EXPECT_EQ(Count(p.page, "\x1b*c256g"), 1u);
    // first, first (nothing), second, first, hatch, second.
    const size_t f1 = p.page.find("FT22,300"), f2 = p.page.find("FT22,301", f1),
                 f3 = p.page.find("FT22,300", f2), f4 = p.page.find("FT22,256", f3),
                 f5 = p.page.find("FT22,301", f4);
    EXPECT_NE(f5, std::string::npos) << ov910test::ShowStream(p.page);
    EXPECT_EQ(Count(p.page, "FT22,"), 5u);
}

// A region fill is the clip's rectangles as one polygon, filled in
// alternate mode with no window; without a clip, the whole surface.
TEST_F(HpglPages, PaintFillsTheRegionAsAPolygon) {
    LONG width = 0, height = 0;
    Printed p = Print(Devmode(kRow600, kVector), [&](plat::PrinterDC &dc) {
        Brush black(dc, Solid(0));
        Clip clip{{10, 10, 20, 20}, {40, 10, 50, 20}};
        ASSERT_TRUE(dc.Paint(clip.c, black.b, nullptr, kCopyPen));
        ASSERT_TRUE(dc.ddi<PFN_DrvPaint>(INDEX_DrvPaint)(dc.surface(), nullptr, black.b, nullptr, kCopyPen));
        width = dc.surface()->sizlBitmap.cx;
        height = dc.surface()->sizlBitmap.cy;
    });
    ExpectSent(p, "FT1PP1" + Move(10, 10) + "PMPE" + PE(10, 0) + PE(0, 10) + PE(-10, 0) + ";PM1" +
                      Move(40, 10) + "PE" + PE(10, 0) + PE(0, 10) + PE(-10, 0) + ";PM2IWFP");
    ExpectSent(p, "FP" + Move(0, 0) + "PMPE" + PE(width, 0) + PE(0, height) + PE(-width, 0) + ";PM2FP");
}

// Sub-paths that start where the one before ended (rectangles stacked in
// a path, a region of rectangles sharing their left edge) and a ring with
// its hole cover on a vector page, as the printer reads the polygons,
// exactly what the engine paints on a raster page.
TEST_F(HpglPages, FilledFiguresCoverWhatARasterPageCovers) {
    struct Case {
        const char *what;
        std::function<void(plat::PrinterDC &, BRUSHOBJ *)> draw;
    };
    const Case cases[] = {
        {"stacked rectangles",
         [](plat::PrinterDC &dc, BRUSHOBJ *black) {
             Path path;
             path.MoveTo(100, 100).Lines({{400, 100}, {400, 200}, {100, 200}}).Close();
             path.MoveTo(100, 200).Lines({{400, 200}, {400, 300}, {100, 300}}).Close();
             ASSERT_TRUE(dc.FillPath(path.p, nullptr, black, nullptr, kCopyPen, FP_ALTERNATEMODE));
         }},
        {"a staircase region",
         [](plat::PrinterDC &dc, BRUSHOBJ *black) {
             Clip stairs{{50, 500, 450, 540}, {50, 540, 300, 580}, {50, 580, 150, 620}};
             ASSERT_TRUE(dc.Paint(stairs.c, black, nullptr, kCopyPen));
         }},
        {"a ring",
         [](plat::PrinterDC &dc, BRUSHOBJ *black) {
             Path path;
             path.MoveTo(600, 100).Lines({{900, 100}, {900, 400}, {600, 400}}).Close();
             path.MoveTo(700, 200).Lines({{800, 200}, {800, 300}, {700, 300}}).Close();
             ASSERT_TRUE(dc.FillPath(path.p, nullptr, black, nullptr, kCopyPen, FP_ALTERNATEMODE));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto draw = [&](plat::PrinterDC &dc) {
            Brush black(dc, Solid(0));
            c.draw(dc, black.b);
        };
        const Printed raster = Print(Devmode(kRow600, kRaster), draw);
        const Printed vector = Print(Devmode(kRow600, kVector), draw);
        ASSERT_TRUE(raster.decoded.ok());
        ASSERT_FALSE(raster.decoded.pages.empty());
        const pcltest::PclPage &painted = raster.decoded.pages[0];
        PolygonReader reader(painted.width, painted.height);
        reader.Read(vector.stream);
        EXPECT_EQ(reader.errors, std::vector<std::string>{});
        size_t differ = 0;
        for (int32_t y = 0; y < painted.height; ++y)
            for (int32_t x = 0; x < painted.width; ++x)
                differ += painted.Black(x, y) != reader.page.Black(x, y);
        EXPECT_GT(painted.CountBlack(), 0u);
        EXPECT_EQ(differ, 0u) << "raster " << painted.CountBlack() << " pixels, vector "
                              << reader.page.CountBlack() << "\n" << ov910test::ShowStream(vector.page);
    }
}

// ---------------------------------------------------------------------------
// Strokes

// A cosmetic pen of 1 pixel at 600 dpi is 0.0424 mm, sent rounded up to
// 0.043; solid lines are line type 0.  A closed figure ends at its start.
TEST_F(HpglPages, ACosmeticPolylineIsStrokedWithAScreenedPen) {
    Printed p = Print(Devmode(kRow600, kVector), [](plat::PrinterDC &dc) {
        Brush black(dc, Solid(0)), grey(dc, Solid(0x808080));
        LINEATTRS la = Cosmetic();
        Path open;
        open.MoveTo(10, 10).Lines({{20, 10}, {20, 10}, {20, 30}});
        ASSERT_TRUE(dc.StrokePath(open.p, nullptr, nullptr, black.b, nullptr, &la, kCopyPen));
        Path closed;
        closed.MoveTo(20, 30).Lines({{40, 30}, {40, 50}}).Close();
        ASSERT_TRUE(dc.StrokePath(closed.p, nullptr, nullptr, grey.b, nullptr, &la, kCopyPen));
    });
    EXPECT_TRUE(p.decoded.ok());
    // The repeated point adds nothing.
    ExpectSent(p, "MC1,240PW0.043LTSV0PP1IW" + Move(10, 10) + "PE" + PE(10, 0) + PE(0, 20) + ";");
    // The pen is already at the second figure's start; its closing line
    // goes back there.
    ExpectSent(p, "SV22,64PE" + PE(20, 0) + PE(0, 20) + ";PE" + PE(-20, -20) + ";");
    EXPECT_EQ(Count(p.page, "PW"), 1u);
}

// Geometric pens: the width through the transform, line ends and joins,
// the miter limit; a dashed line defines the user line type not in use.
TEST_F(HpglPages, GeometricAndDashedLines) {
    Printed p = Print(Devmode(kRow600, kVector), [](plat::PrinterDC &dc) {
        Brush black(dc, Solid(0));
        Path path;
        path.MoveTo(0, 0).Lines({{100, 0}});
        XFORMOBJ *twice = plat::CreateXform({2, 0, 0, 2, 0, 0});
        LINEATTRS round = Geometric(3.0f, ENDCAP_ROUND, JOIN_ROUND);
        ASSERT_TRUE(dc.StrokePath(path.p, nullptr, twice, black.b, nullptr, &round, kCopyPen));
        // 8 pixels at 600 dpi is the printer's own default width.
        LINEATTRS miter = Geometric(8.0f, ENDCAP_BUTT, JOIN_MITER);
        miter.eMiterLimit = 4.256f;
        ASSERT_TRUE(dc.StrokePath(path.p, nullptr, nullptr, black.b, nullptr, &miter, kCopyPen));
        FLOAT_LONG dashes[2];
        dashes[0].l = 3;
        dashes[1].l = 1;  // counts as 2
        LINEATTRS dashed = Cosmetic();
        dashed.cstyle = 2;
        dashed.pstyle = dashes;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(dc.StrokePath(path.p, nullptr, nullptr, black.b, nullptr, &dashed, kCopyPen));
        ASSERT_TRUE(dc.StrokePath(path.p, nullptr, nullptr, black.b, nullptr, &miter, kCopyPen));
        plat::DeleteXform(twice);
    });
    EXPECT_TRUE(p.decoded.ok());
    // 3 x 2 = 6 pixels: ceil(6 x 254000 / 600) = 2540.
    ExpectSent(p, "LA1,4,2,4PW0.254LT");
    ExpectSent(p, "LA1,1,2,1LA3,4.25PW0.351SV0");
    // Percentages of the 5-pixel pattern (3 + 2), 5 mm long.
    ExpectSent(p, "PW0.043UL7,60,40LT7,5.0,1SV0");
    ExpectSent(p, "SV0PP1IW" + Move(0, 0));
    EXPECT_EQ(Count(p.page, "UL7,60,40LT7,5.0,1"), 2u);
    EXPECT_EQ(Count(p.page, "UL8,60,40LT8,5.0,1"), 1u);
    // Back to solid after the dashes, without setting the ends again.
    ExpectSent(p, "PW0.351LTSV0");
    EXPECT_EQ(Count(p.page, "LA1,"), 2u);
}

// A Bezier run lowers the pen once and sends each curve with absolute
// points; the pen is then at the last curve's end.
TEST_F(HpglPages, BezierCurvesAreAbsolute) {
    Printed p = Print(Devmode(kRow600, kVector), [](plat::PrinterDC &dc) {
        Brush black(dc, Solid(0));
        LINEATTRS la = Cosmetic();
        Path path;
        path.MoveTo(10, 10).Curves({{20, 0}, {30, 0}, {40, 10}, {50, 20}, {60, 20}, {70, 10}}).Lines({{70, 40}});
        ASSERT_TRUE(dc.StrokePath(path.p, nullptr, nullptr, black.b, nullptr, &la, kCopyPen));
        Path after;
        after.MoveTo(0, 0).Lines({{5, 0}}).Curves({{6, 1}, {7, 2}, {8, 3}});
        ASSERT_TRUE(dc.StrokePath(after.p, nullptr, nullptr, black.b, nullptr, &la, kCopyPen));
    });
    EXPECT_TRUE(p.decoded.ok());
    ExpectSent(p, Move(10, 10) + "PDBZ20,0,30,0,40,10BZ50,20,60,20,70,10PE" + PE(0, 30) + ";SV0" + Move(0, 0) +
                      "PE" + PE(5, 0) + ";BZ6,1,7,2,8,3");
}

// Strokes and fills inside clips: a clip rectangle is the input window;
// a complex clip repeats the drawing in each of its (merged) rectangles
// that the path reaches, and a stroke and fill fills and edges the
// polygon in each.
TEST_F(HpglPages, ClippedPathsDrawOncePerWindow) {
    Printed p = Print(Devmode(kRow600, kVector), [](plat::PrinterDC &dc) {
        Brush black(dc, Solid(0)), grey(dc, Solid(0x808080));
        LINEATTRS la = Cosmetic();
        Path path;
        path.MoveTo(0, 0).Lines({{100, 100}});
        Clip rect{{10, 10, 50, 50}};
        ASSERT_TRUE(dc.StrokePath(path.p, rect.c, nullptr, black.b, nullptr, &la, kCopyPen));
        // Rectangles 0-20 x 0-10 and 0-20 x 10-30 are one window; 500+
        // is beyond the path.
        Clip complex{{0, 0, 20, 10}, {60, 0, 90, 10}, {0, 10, 20, 30}, {500, 500, 520, 520}};
        ASSERT_TRUE(dc.StrokePath(path.p, complex.c, nullptr, black.b, nullptr, &la, kCopyPen));
        Path square;
        square.MoveTo(0, 0).Lines({{100, 0}, {100, 100}, {0, 100}}).Close();
        ASSERT_TRUE(dc.StrokeAndFillPath(square.p, complex.c, nullptr, black.b, &la, grey.b, nullptr,
                                         kCopyPen, FP_WINDINGMODE));
        Clip missed{{300, 300, 310, 310}};
        ASSERT_TRUE(dc.FillPath(square.p, missed.c, grey.b, nullptr, kCopyPen, FP_ALTERNATEMODE));
    });
    EXPECT_TRUE(p.decoded.ok());
    const std::string line = Move(0, 0) + "PE" + PE(100, 100) + ";";
    ExpectSent(p, "PP1IW10,10,50,50" + line + "SV0IW0,0,20,30" + line + "IW60,0,90,10" + line);
    const std::string polygon = Move(0, 0) + "PMPE" + PE(100, 0) + PE(0, 100) + PE(-100, 0) + ";PM2";
    ExpectSent(p, polygon + "IW0,0,20,30FP1SV0EPIW60,0,90,10FP1SV0EP");
    // A clip the path does not reach: the polygon, no fill.
    const size_t last = p.page.rfind(polygon);
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(p.page.find("FP", last), std::string::npos);
}

// ---------------------------------------------------------------------------
// Refusals

// A raster page leaves paths to the engine: the core refuses them.
TEST_F(HpglPages, ARasterPageRefusesThePathSlots) {
    auto dc = Open(Devmode(kRow600, kRaster));
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(dc->StartDoc(u"Raster"));
    ASSERT_TRUE(dc->StartPage());
    Brush black(*dc, Solid(0));
    Path path;
    path.MoveTo(0, 0).Lines({{10, 10}});
    LINEATTRS la = Cosmetic();
    SetLastError(0);
    EXPECT_FALSE(dc->ddi<PFN_DrvStrokePath>(INDEX_DrvStrokePath)(dc->surface(), path.p, nullptr, nullptr,
                                                                 black.b, nullptr, &la, kCopyPen));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(dc->ddi<PFN_DrvFillPath>(INDEX_DrvFillPath)(dc->surface(), path.p, nullptr, black.b,
                                                             nullptr, kCopyPen, FP_ALTERNATEMODE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(dc->ddi<PFN_DrvPaint>(INDEX_DrvPaint)(dc->surface(), nullptr, black.b, nullptr, kCopyPen));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(dc->EndPage());
    EXPECT_TRUE(dc->EndDoc());
}

// A geometric pen under a transform that stretches x and y differently
// is the engine's to draw: the core sends nothing for it.
TEST_F(HpglPages, AStretchedGeometricPenIsLeftToTheEngine) {
    auto dc = Open(Devmode(kRow600, kVector));
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(dc->StartDoc(u"Stretched"));
    ASSERT_TRUE(dc->StartPage());
    Brush black(*dc, Solid(0));
    Path path;
    path.MoveTo(0, 0).Lines({{10, 10}});
    LINEATTRS la = Geometric(4.0f, ENDCAP_ROUND, JOIN_ROUND);
    XFORMOBJ *stretch = plat::CreateXform({2, 0, 0, 1, 0, 0});
    const DWORD before = Pdev(*dc)->spool.cbUsed;
    auto stroke = dc->ddi<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
    EXPECT_FALSE(stroke(dc->surface(), path.p, nullptr, stretch, black.b, nullptr, &la, kCopyPen));
    EXPECT_EQ(Pdev(*dc)->spool.cbUsed, before);
    // Turned by 90 degrees, x and y keep their scale.
    plat::DeleteXform(stretch);
    XFORMOBJ *turned = plat::CreateXform({0, 1, -1, 0, 0, 0});
    EXPECT_TRUE(stroke(dc->surface(), path.p, nullptr, turned, black.b, nullptr, &la, kCopyPen));
    plat::DeleteXform(turned);
    EXPECT_TRUE(dc->EndPage());
    EXPECT_TRUE(dc->EndDoc());
}

// ---------------------------------------------------------------------------
// Text outlines

// While text is drawn as outlines, a fill strokes the path's edge with a
// black cosmetic pen of the outline's width, in the outline's mix.
TEST_F(HpglPages, TextOutlinesStrokeTheirFills) {
    Printed p = Print(Devmode(kRow600, kVector), [](plat::PrinterDC &dc) {
        const DRVESC_TEXT_OUTLINE on{1, 6, R2_NOTCOPYPEN};
        auto esc = dc.ddi<PFN_DrvEscape>(INDEX_DrvEscape);
        ASSERT_EQ(esc(dc.surface(), DRVESC_SET_TEXT_OUTLINE, sizeof on, const_cast<DRVESC_TEXT_OUTLINE *>(&on),
                      0, nullptr),
                  1u);
        Brush grey(dc, Solid(0x808080));
        Path glyph;
        glyph.MoveTo(0, 0).Lines({{10, 0}, {10, 10}}).Close();
        ASSERT_TRUE(dc.FillPath(glyph.p, nullptr, grey.b, nullptr, kCopyPen, FP_WINDINGMODE));
    });
    // 6/720 inch at 600 dpi is 5 pixels: 0.2117 mm rounded up.
    // R2_NOTCOPYPEN in both halves of the mix is the logical operation 15.
    ExpectSent(p, "MC1,15PW0.212LTSV0PP1IW" + Move(0, 0) + "PE" + PE(10, 0) + PE(0, 10) + ";PE" +
                      PE(-10, -10) + ";");
    EXPECT_EQ(Count(p.page, "FP"), 0u);
}

}  // namespace
