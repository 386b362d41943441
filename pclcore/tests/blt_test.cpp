// Pages drawn through the engine's front end, the graphics library and the
// PCL core into the spooler's file, and read back by a printer-side
// decoder: what the printer would print must be, bit for bit, what the
// engine drew (raster mode: the band bitmaps the core was handed) or what
// the blt asked for (vector mode).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brush.h"
#include "job_stream.h"
#include "ov910_fixture.h"
#include "pcl_decoder.h"
#include "plat/spooler.h"

namespace {

using ov910test::Ov910;

// Resolution rows of the model.
constexpr LONG kRow1200 = 0;
constexpr LONG kRow600 = 1;
// iGraphicsMode.
constexpr LONG kRaster = 0;
constexpr LONG kVector = 1;

// A page image, 1 = black, rows of (width + 7) / 8 bytes, unused bits 0:
// the decoder's layout.
struct Page {
    LONG width = 0, height = 0, stride = 0;
    std::vector<BYTE> bits;
    void Reset(LONG w, LONG h) {
        width = w;
        height = h;
        stride = (w + 7) / 8;
        bits.assign(static_cast<size_t>(stride) * h, 0);
    }
    bool Black(LONG x, LONG y) const {
        return (bits[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
    }
    void Set(LONG x, LONG y) {
        bits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
    size_t CountBlack() const {
        size_t n = 0;
        for (BYTE b : bits)
            n += static_cast<size_t>(__builtin_popcount(b));
        return n;
    }
};

// Where two pages first differ, or "" when they are equal.
std::string FirstDifference(const Page &want, const pcltest::PclPage &got) {
    if (want.width != got.width || want.height != got.height)
        return "sizes differ";
    for (LONG y = 0; y < want.height; ++y) {
        const BYTE *a = want.bits.data() + static_cast<size_t>(y) * want.stride;
        const BYTE *b = got.bits.data() + static_cast<size_t>(y) * got.stride;
        if (std::memcmp(a, b, static_cast<size_t>(want.stride)) == 0)
            continue;
        for (LONG x = 0; x < want.width; ++x)
            if (want.Black(x, y) != got.Black(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") should be " +
                       (want.Black(x, y) ? "black" : "white");
    }
    return "";
}

// An engine bitmap of the test's own, top-down.
class Bitmap : public plat::LockedBitmap {
public:
    using LockedBitmap::LockedBitmap;
    // 1 bit per pixel: 1 is white.
    void SetWhite(LONG x, LONG y, bool white) {
        BYTE &b = row(y)[x / 8];
        const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
        b = white ? (b | bit) : (b & ~bit);
    }
    bool White(LONG x, LONG y) const { return (row(y)[x / 8] >> (7 - x % 8)) & 1; }
};

// A square of ink.
std::unique_ptr<Bitmap> Black(LONG side) {
    auto b = std::make_unique<Bitmap>(side, side, BMF_1BPP);
    for (LONG y = 0; y < side; ++y)
        for (LONG x = 0; x < side; ++x)
            b->SetWhite(x, y, false);
    return b;
}

// A small deterministic generator for test images.
struct Lcg {
    uint32_t s;
    uint32_t Next() { return s = s * 1664525u + 1013904223u; }
};

// A 1-bit "glyph": a frame with a few strokes, like a letter.
std::unique_ptr<Bitmap> Glyph(LONG cx, LONG cy, uint32_t seed) {
    auto g = std::make_unique<Bitmap>(cx, cy, BMF_1BPP);
    Lcg r{seed};
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x)
            g->SetWhite(x, y, true);
    const LONG strokes = 3 + static_cast<LONG>(r.Next() % 4);
    for (LONG s = 0; s < strokes; ++s) {
        const bool vertical = r.Next() % 2 != 0;
        const LONG at = 2 + static_cast<LONG>(r.Next() % static_cast<uint32_t>((vertical ? cx : cy) - 6));
        const LONG from = static_cast<LONG>(r.Next() % static_cast<uint32_t>(vertical ? cy : cx) / 2);
        const LONG to = from + (vertical ? cy : cx) / 2;
        for (LONG i = from; i < to; ++i)
            for (LONG w = 0; w < 3; ++w)
                vertical ? g->SetWhite(at + w, i, false) : g->SetWhite(i, at + w, false);
    }
    return g;
}

// A photograph-like 24-bit image: smooth gradients, rings and noise.
std::unique_ptr<Bitmap> Photo(LONG cx, LONG cy) {
    auto p = std::make_unique<Bitmap>(cx, cy, BMF_24BPP);
    Lcg r{7};
    for (LONG y = 0; y < cy; ++y) {
        BYTE *row = p->row(y);
        for (LONG x = 0; x < cx; ++x) {
            const LONG dx = x - cx / 3, dy = y - cy / 2;
            const LONG ring = ((dx * dx + dy * dy) / 97) % 64;
            const LONG noise = static_cast<LONG>(r.Next() >> 28);
            row[3 * x + 0] = static_cast<BYTE>((x * 255 / cx + noise) & 0xFF);        // blue
            row[3 * x + 1] = static_cast<BYTE>((y * 255 / cy + ring) & 0xFF);         // green
            row[3 * x + 2] = static_cast<BYTE>(((x + y) * 127 / (cx + cy) + 2 * ring) & 0xFF);  // red
        }
    }
    return p;
}

class BltPages : public Ov910 {
protected:
    void TearDown() override {
        plat::SetStretchFailure(0);
        Ov910::TearDown();
    }

    static std::vector<BYTE> Devmode(LONG resolutionRow, LONG graphicsMode) {
        std::vector<BYTE> dm = DriverDevmode();
        if (!dm.empty()) {
            Area(dm).iResolution = resolutionRow;
            Area(dm).iGraphicsMode = graphicsMode;
        }
        return dm;
    }

    struct Printed {
        pcltest::PclDecodeResult decoded;
        Page engine;  // the band bitmaps the core was handed, put together
        std::string stream;
        size_t bands = 0;
        LONG width = 0, height = 0, dpi = 0;
    };

    // One page drawn by `draw` on a DC of `devmode`, printed into the
    // spooler's file and decoded.
    static Printed Print(const std::vector<BYTE> &devmode,
                         const std::function<void(plat::PrinterDC &)> &draw) {
        Printed p;
        auto dc = Open(devmode);
        EXPECT_NE(dc, nullptr) << GetLastError();
        if (!dc)
            return p;
        p.width = static_cast<LONG>(dc->gdiInfo().ulHorzRes);
        p.height = static_cast<LONG>(dc->gdiInfo().ulVertRes);
        p.dpi = static_cast<LONG>(dc->gdiInfo().ulLogPixelsX);
        p.engine.Reset(p.width, p.height);
        dc->SetBandHook([&p](SURFOBJ *band, POINTL origin) {
            ++p.bands;
            if (band->pvScan0 == nullptr)  // a vector page: nothing drawn by the engine
                return;
            for (LONG y = 0; y < band->sizlBitmap.cy && origin.y + y < p.height; ++y) {
                const BYTE *row = static_cast<const BYTE *>(band->pvScan0) + y * band->lDelta;
                BYTE *to = p.engine.bits.data() + static_cast<size_t>(origin.y + y) * p.engine.stride;
                for (LONG i = 0; i < p.engine.stride; ++i)
                    to[i] = static_cast<BYTE>(~row[i]);
                if (p.width % 8 != 0)
                    to[p.engine.stride - 1] &= static_cast<BYTE>(0xFF00 >> (p.width % 8));
            }
        });
        EXPECT_TRUE(dc->StartDoc(u"Blt page"));
        EXPECT_TRUE(dc->StartPage());
        draw(*dc);
        EXPECT_TRUE(dc->EndPage());
        EXPECT_TRUE(dc->EndDoc());
        dc.reset();
        const std::string file = plat::spooler::LastJobFile();
        p.stream = ov910test::ReadFileBytes(file);
        pcltest::PclDecodeOptions options;
        options.xResolution = options.yResolution = p.dpi;
        options.pageWidth = p.width;
        options.pageHeight = p.height;
        p.decoded = pcltest::DecodePcl(p.stream, options);
        return p;
    }

    static void ExpectOnePage(const Printed &p) {
        EXPECT_TRUE(p.decoded.ok()) << (p.decoded.errors.empty() ? "" : p.decoded.errors[0]);
        EXPECT_TRUE(p.decoded.warnings.empty()) << p.decoded.warnings[0];
        ASSERT_EQ(p.decoded.pages.size(), 1u);
        EXPECT_FALSE(p.decoded.lastPageOpen);
        EXPECT_EQ(p.decoded.stats.formFeeds, 1);
    }

    static size_t Count(const std::string &hay, const std::string &needle) {
        size_t n = 0;
        for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
            ++n;
        return n;
    }
};

// ---------------------------------------------------------------------------
// Raster mode: the band bitmaps come back bit for bit.

TEST_F(BltPages, ATextLikePageInBandsDecodesToItsBandBitmaps) {
    std::vector<std::unique_ptr<Bitmap>> glyphs;
    for (uint32_t i = 0; i < 12; ++i)
        glyphs.push_back(Glyph(40 + static_cast<LONG>(i % 3) * 8, 56, i + 1));
    Printed p = Print(Devmode(kRow1200, kRaster), [&](plat::PrinterDC &dc) {
        // Lines of "text" in several places, some across band edges, at
        // every bit offset.
        for (LONG line = 0; line < 40; ++line) {
            const LONG y = 200 + line * 310;
            for (LONG i = 0; i < 30; ++i) {
                Bitmap &g = *glyphs[static_cast<size_t>((line + i) % 12)];
                const LONG x = 150 + i * 61 + line % 8;
                RECTL r{x, y, x + g.so()->sizlBitmap.cx, y + g.so()->sizlBitmap.cy};
                POINTL at{0, 0};
                ASSERT_TRUE(dc.BitBlt(g.so(), nullptr, nullptr, nullptr, &r, &at, nullptr, nullptr,
                                      nullptr, i % 2 ? ROP4_SRCAND : ROP4_SRCCOPY));
            }
        }
    });
    ExpectOnePage(p);
    EXPECT_GT(p.bands, 1u);
    EXPECT_GT(p.engine.CountBlack(), 10000u);
    EXPECT_EQ(FirstDifference(p.engine, p.decoded.pages[0]), "");
    // Each band starts the page's raster once: the logical operation once
    // per page, raster blocks only for rows with black.
    EXPECT_EQ(Count(p.stream, "\x1b*l252O"), 1u);
    EXPECT_GE(p.decoded.stats.rasterStarts, 40);
    EXPECT_EQ(p.decoded.stats.rasterEnds, p.decoded.stats.rasterStarts);
    EXPECT_LT(p.decoded.stats.rows, 40 * 56 + 200);
}

// A grey between black and white on a raster page is the core's dither:
// DEVINFO asks the engine for 32 x 32 patterns, and the engine's brush is
// the model's photographic cell (a dot grown from the cell's centre)
// repeated every 16 pixels, printed as the band bitmaps hold it.
TEST_F(BltPages, AGreyOnARasterPageIsTheModelsDitherCell) {
    Printed p = Print(Devmode(kRow600, kRaster), [&](plat::PrinterDC &dc) {
        EXPECT_EQ(dc.devInfo().iDitherFormat, ULONG{BMF_1BPP});
        EXPECT_EQ(dc.devInfo().cxDither, 32u);
        EXPECT_EQ(dc.devInfo().cyDither, 32u);
        plat::BrushDesc d;
        d.color = 0x808080;  // grey level 127: cell 64 of 129, half black
        BRUSHOBJ *grey = dc.CreateBrush(d);
        ASSERT_NE(grey, nullptr);
        RECTL r{96, 32, 256, 160};
        ASSERT_TRUE(dc.BitBlt(nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, grey, nullptr,
                              ROP4_PATCOPY));
        plat::DeleteBrush(grey);
    });
    ExpectOnePage(p);
    EXPECT_EQ(FirstDifference(p.engine, p.decoded.pages[0]), "");
    bool clustered = false;
    for (LONG y = 32; y < 160 - 16; ++y)
        for (LONG x = 96; x < 256 - 16; ++x) {
            ASSERT_EQ(p.engine.Black(x, y), p.engine.Black(x + 16, y)) << x << "," << y;
            ASSERT_EQ(p.engine.Black(x, y), p.engine.Black(x, y + 16)) << x << "," << y;
            bool block = true;
            for (LONG j = 0; j < 4 && block; ++j)
                for (LONG i = 0; i < 4 && block; ++i)
                    block = p.engine.Black(x + i, y + j);
            clustered = clustered || block;
        }
    size_t black = 0;
    for (LONG y = 32; y < 48; ++y)
        for (LONG x = 96; x < 112; ++x)
            black += p.engine.Black(x, y) ? 1 : 0;
    EXPECT_EQ(black, 128u);
    EXPECT_TRUE(clustered);
}

// The engine asks the core to realize hatch and pattern brushes: hatches
// as 8 x 8 1-bit rows (1 = line) with the translation's two colours,
// 32-bit patterns as red, green and blue bytes.
TEST_F(BltPages, BrushesAreRealizedByTheCore) {
    Print(Devmode(kRow600, kVector), [&](plat::PrinterDC &dc) {
        plat::BrushDesc h;
        h.style = plat::BrushDesc::Hatch;
        h.hatch = HS_FDIAGONAL_DDI;
        h.color = 0x0000FF;
        BRUSHOBJ *hatch = dc.CreateBrush(h);
        ASSERT_NE(hatch, nullptr);
        const auto *rb = static_cast<const pcl::REALIZEDBRUSH *>(BRUSHOBJ_pvGetRbrush(hatch));
        ASSERT_NE(rb, nullptr);
        EXPECT_EQ(rb->cx, 8);
        EXPECT_EQ(rb->cy, 8);
        EXPECT_EQ(rb->iBitmapFormat, LONG{BMF_1BPP});
        EXPECT_EQ(rb->lDelta, 1);
        EXPECT_EQ(rb->flBitmap, 1);
        EXPECT_EQ(rb->iHatch, LONG{HS_FDIAGONAL_DDI});
        EXPECT_EQ(rb->offColors, 8 + 40);
        const auto *bits = reinterpret_cast<const BYTE *>(rb + 1);
        EXPECT_EQ(std::string(bits, bits + 8), std::string("\x80\x40\x20\x10\x08\x04\x02\x01"));
        ASSERT_EQ(rb->cColors, 2);
        const auto *colours = reinterpret_cast<const ULONG *>(reinterpret_cast<const BYTE *>(rb) + rb->offColors);
        EXPECT_EQ(colours[0] & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(colours[1] & 0xFFFFFF, 0x0000FFu);
        plat::DeleteBrush(hatch);

        plat::LockedBitmap tile(2, 1, BMF_32BPP);
        ASSERT_NE(tile.so(), nullptr);
        const ULONG pixels[2] = {0x00FF0000, 0x00204080};
        std::memcpy(tile.so()->pvScan0, pixels, sizeof pixels);
        plat::BrushDesc pd;
        pd.style = plat::BrushDesc::Pattern;
        pd.pattern = tile.so()->hsurf;
        BRUSHOBJ *pattern = dc.CreateBrush(pd);
        ASSERT_NE(pattern, nullptr);
        rb = static_cast<const pcl::REALIZEDBRUSH *>(BRUSHOBJ_pvGetRbrush(pattern));
        ASSERT_NE(rb, nullptr);
        EXPECT_EQ(rb->iBitmapFormat, LONG{BMF_24BPP});
        EXPECT_EQ(rb->iHatch, LONG{HS_DDI_MAX});
        EXPECT_EQ(rb->cColors, 0);
        bits = reinterpret_cast<const BYTE *>(rb + 1);
        EXPECT_EQ(std::string(bits, bits + 6), std::string("\xff\x00\x00\x20\x40\x80", 6));
        plat::DeleteBrush(pattern);
    });
}

// A vector page leaves dithering to the printer's patterns.
TEST_F(BltPages, AVectorPageAsksForNoDitherPatterns) {
    Print(Devmode(kRow600, kVector), [&](plat::PrinterDC &dc) {
        EXPECT_EQ(dc.devInfo().iDitherFormat, ULONG{BMF_24BPP});
        EXPECT_EQ(dc.devInfo().cxDither, 0u);
    });
}

TEST_F(BltPages, APhotoLikePageDecodesToItsBandBitmaps) {
    auto photo = Photo(320, 200);
    Printed p = Print(Devmode(kRow600, kRaster), [&](plat::PrinterDC &dc) {
        XLATEOBJ *xlo = dc.CreateXlate(BMF_24BPP);
        // Stretched over most of the page, and once more at its own size.
        RECTL big{300, 400, 4500, 3100}, from{0, 0, 320, 200};
        ASSERT_TRUE(dc.StretchBlt(photo->so(), nullptr, nullptr, xlo, nullptr, nullptr, &big, &from,
                                  nullptr, COLORONCOLOR));
        RECTL same{1000, 3500, 1320, 3700};
        POINTL at{0, 0};
        ASSERT_TRUE(dc.BitBlt(photo->so(), nullptr, nullptr, xlo, &same, &at, nullptr, nullptr,
                              nullptr, ROP4_SRCCOPY));
        plat::DeleteXlate(xlo);
        // Rectangles in several greys.
        for (LONG i = 0; i < 6; ++i) {
            plat::BrushDesc d;
            d.color = 0x010101u * static_cast<ULONG>(i * 51);
            BRUSHOBJ *b = dc.CreateBrush(d);
            RECTL r{300 + i * 700, 4000, 900 + i * 700, 4600};
            ASSERT_TRUE(dc.BitBlt(nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, b,
                                  nullptr, ROP4_PATCOPY));
            plat::DeleteBrush(b);
        }
    });
    ExpectOnePage(p);
    EXPECT_GT(p.engine.CountBlack(), 1000000u);
    EXPECT_EQ(FirstDifference(p.engine, p.decoded.pages[0]), "");
    // Halftoned rows compress with the adaptive method.
    EXPECT_GT(p.decoded.stats.rowsByMethod[2] + p.decoded.stats.rowsByMethod[3], 0);
    EXPECT_LT(p.stream.size(), size_t{4800 / 8} * 3500);
}

TEST_F(BltPages, AnEmptyPageSendsNoRaster) {
    Printed p = Print(Devmode(kRow600, kRaster), [](plat::PrinterDC &) {});
    ExpectOnePage(p);
    EXPECT_EQ(p.engine.CountBlack(), 0u);
    EXPECT_EQ(p.decoded.pages[0].CountBlack(), 0u);
    EXPECT_EQ(p.decoded.stats.rasterStarts, 0);
    EXPECT_EQ(p.decoded.stats.rows, 0);
}

// ---------------------------------------------------------------------------
// Vector mode: 1-bit sources go out as raster where they land.

// What a 1-bit source rectangle looks like on the page at `at`, inside
// `clips` (none: everywhere).
Page Expected(LONG width, LONG height, const Bitmap &src, const RECTL &from, POINTL at,
              const std::vector<RECTL> &clips) {
    Page page;
    page.Reset(width, height);
    for (LONG y = from.top; y < from.bottom; ++y)
        for (LONG x = from.left; x < from.right; ++x) {
            const LONG px = at.x + x - from.left, py = at.y + y - from.top;
            bool inside = clips.empty();
            for (const RECTL &c : clips)
                inside |= px >= c.left && px < c.right && py >= c.top && py < c.bottom;
            if (inside && !src.White(x, y))
                page.Set(px, py);
        }
    return page;
}

TEST_F(BltPages, AOneBitSourceOffAByteEdgeGoesOutWhereItLands) {
    auto logo = Glyph(203, 90, 99);
    const RECTL from{3, 5, 200, 85};  // starts at bit 3 of its row
    struct {
        const char *what;
        std::vector<RECTL> clips;
    } const cases[] = {
        {"no clip", {}},
        {"rectangle clip", {{150, 120, 260, 170}}},
        {"complex clip", {{100, 100, 140, 130}, {100, 130, 140, 150}, {220, 100, 290, 200}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const POINTL at{101, 97};
        Printed p = Print(Devmode(kRow600, kVector), [&](plat::PrinterDC &dc) {
            CLIPOBJ *clip = c.clips.empty() ? nullptr
                                            : plat::CreateClip(c.clips.data(),
                                                               static_cast<ULONG>(c.clips.size()));
            RECTL r{at.x, at.y, at.x + from.right - from.left, at.y + from.bottom - from.top};
            POINTL src{from.left, from.top};
            ASSERT_TRUE(dc.BitBlt(logo->so(), nullptr, clip, nullptr, &r, &src, nullptr, nullptr,
                                  nullptr, ROP4_SRCCOPY));
            if (clip)
                EngDeleteClip(clip);
        });
        ExpectOnePage(p);
        const Page want = Expected(p.width, p.height, *logo, from, at, c.clips);
        EXPECT_GT(want.CountBlack(), 100u);
        EXPECT_EQ(FirstDifference(want, p.decoded.pages[0]), "");
        // Opaque source, source copy, once each.
        EXPECT_EQ(Count(p.stream, "\x1b*v1N"), 1u);
        EXPECT_EQ(Count(p.stream, "\x1b*l204O"), 1u);
    }
}

TEST_F(BltPages, AOneBitSourceAcrossThePageEdgeIsCutThere) {
    auto logo = std::make_unique<Bitmap>(160, 120, BMF_1BPP);
    for (LONG y = 0; y < 120; ++y)
        for (LONG x = 0; x < 160; ++x)
            logo->SetWhite(x, y, (x + 2 * y) % 7 != 0);
    const RECTL from{0, 0, 160, 120};
    POINTL at{};
    Printed p = Print(Devmode(kRow600, kVector), [&](plat::PrinterDC &dc) {
        at = {static_cast<LONG>(dc.gdiInfo().ulHorzRes) - 50, -30};
        RECTL r{at.x, at.y, at.x + 160, at.y + 120};
        POINTL src{0, 0};
        ASSERT_TRUE(dc.BitBlt(logo->so(), nullptr, nullptr, nullptr, &r, &src, nullptr, nullptr,
                              nullptr, ROP4_SRCCOPY));
    });
    ExpectOnePage(p);
    const Page want = Expected(p.width, p.height, *logo, from, at, {{0, 0, p.width, p.height}});
    EXPECT_GT(want.CountBlack(), 10u);
    EXPECT_EQ(FirstDifference(want, p.decoded.pages[0]), "");
    EXPECT_EQ(p.decoded.stats.rows, 90);
}

// The printed bits of a 1-bit source take the colour of its 0 bits from a
// coloured translation, or a transparent blt's brush, as a grey.
TEST_F(BltPages, AOneBitSourcePrintsInItsColour) {
    auto glyph = Glyph(64, 40, 3);
    ULONG colours[2] = {0x0000FF, 0xFFFFFF};  // red on white
    HPALETTE red = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
    ASSERT_NE(red, nullptr);
    Printed translated = Print(Devmode(kRow600, kVector), [&](plat::PrinterDC &dc) {
        XLATEOBJ *xlo = dc.CreateXlate(BMF_1BPP, red);
        RECTL r{100, 100, 164, 140};
        POINTL at{0, 0};
        ASSERT_TRUE(dc.BitBlt(glyph->so(), nullptr, nullptr, xlo, &r, &at, nullptr, nullptr, nullptr,
                              ROP4_SRCCOPY));
        plat::DeleteXlate(xlo);
    });
    EngDeletePalette(red);
    EXPECT_TRUE(translated.decoded.ok());
    // Source copy becomes "source or pattern" so that the shade shows:
    EXPECT_EQ(Count(translated.stream, "\x1b*l252O"), 1u) << ov910test::ShowStream(translated.stream);
    // red is grey level 178, the model's cell 89 at 600 dpi, downloaded
    // once as a user-defined pattern (32 bytes and the header).
    EXPECT_EQ(Count(translated.stream, "\x1b*c89g44W"), 1u);
    EXPECT_EQ(Count(translated.stream, "\x1b*c89G\x1b*v4T"), 1u);

    Printed brushed = Print(Devmode(kRow600, kVector), [&](plat::PrinterDC &dc) {
        plat::BrushDesc d;
        d.color = 0x808080;
        BRUSHOBJ *grey = dc.CreateBrush(d);
        RECTL r{100, 100, 164, 140};
        POINTL at{0, 0};
        ASSERT_TRUE(dc.BitBlt(glyph->so(), nullptr, nullptr, nullptr, &r, &at, nullptr, grey, nullptr,
                              0xB8B8));
        plat::DeleteBrush(grey);
    });
    EXPECT_TRUE(brushed.decoded.ok());
    EXPECT_EQ(Count(brushed.stream, "\x1b*l184O"), 1u) << ov910test::ShowStream(brushed.stream);
    EXPECT_EQ(Count(brushed.stream, "\x1b*c64g44W"), 1u);
    EXPECT_EQ(Count(brushed.stream, "\x1b*c64G\x1b*v4T"), 1u);
}

// A 24-bit image drawn on the vector page: halftoned by the engine and sent
// back as 1-bit raster, as the engine would draw it on a bitmap.
TEST_F(BltPages, AColourImageOnTheVectorPageIsTheEnginesHalftone) {
    auto photo = Photo(160, 100);
    RECTL dest{200, 300, 1000, 800}, from{0, 0, 160, 100};
    Page want;
    Printed p = Print(Devmode(kRow600, kVector), [&](plat::PrinterDC &dc) {
        XLATEOBJ *xlo = dc.CreateXlate(BMF_24BPP);
        ASSERT_TRUE(dc.StretchBlt(photo->so(), nullptr, nullptr, xlo, nullptr, nullptr, &dest,
                                  &from, nullptr, HALFTONE));
        // The same stretch on a bitmap of the page.
        Bitmap page(static_cast<LONG>(dc.gdiInfo().ulHorzRes),
                    static_cast<LONG>(dc.gdiInfo().ulVertRes), BMF_1BPP);
        RECTL all{0, 0, page.so()->sizlBitmap.cx, page.so()->sizlBitmap.cy};
        ASSERT_TRUE(EngEraseSurface(page.so(), &all, 0xFFFFFFFF));
        ASSERT_TRUE(EngStretchBlt(page.so(), photo->so(), nullptr, nullptr, xlo, nullptr, nullptr,
                                  &dest, &from, nullptr, HALFTONE));
        want.Reset(all.right, all.bottom);
        for (LONG y = dest.top; y < dest.bottom; ++y)
            for (LONG x = dest.left; x < dest.right; ++x)
                if (!page.White(x, y))
                    want.Set(x, y);
        plat::DeleteXlate(xlo);
    });
    ExpectOnePage(p);
    EXPECT_GT(want.CountBlack(), 10000u);
    EXPECT_EQ(FirstDifference(want, p.decoded.pages[0]), "");
}

TEST_F(BltPages, AnImageTheEngineCannotHalftoneWholeIsSentInHalves) {
    auto photo = Photo(300, 260);
    auto draw = [&](plat::PrinterDC &dc) {
        XLATEOBJ *xlo = dc.CreateXlate(BMF_24BPP);
        RECTL r{400, 500, 700, 760};
        POINTL at{0, 0};
        ASSERT_TRUE(dc.BitBlt(photo->so(), nullptr, nullptr, xlo, &r, &at, nullptr, nullptr, nullptr,
                              ROP4_SRCCOPY));
        plat::DeleteXlate(xlo);
    };
    Printed whole = Print(Devmode(kRow600, kVector), draw);
    ExpectOnePage(whole);
    const ULONG before = plat::StretchCalls();
    plat::SetStretchFailure(70);
    Printed halves = Print(Devmode(kRow600, kVector), draw);
    plat::SetStretchFailure(0);
    ExpectOnePage(halves);
    // 260 rows: 130, then 65: one whole try, two halves, four quarters.
    EXPECT_EQ(plat::StretchCalls() - before, 7u);
    EXPECT_GT(whole.decoded.pages[0].CountBlack(), 1000u);
    EXPECT_EQ(whole.decoded.pages[0].bits, halves.decoded.pages[0].bits);
    EXPECT_EQ(halves.decoded.stats.rasterStarts, 4);
}

TEST_F(BltPages, ABltWithoutASourceOnTheVectorPageIsAnHpglRectangle) {
    Printed p = Print(Devmode(kRow600, kVector), [](plat::PrinterDC &dc) {
        plat::BrushDesc d;
        d.color = 0;
        BRUSHOBJ *black = dc.CreateBrush(d);
        RECTL r{100, 200, 400, 260};
        ASSERT_TRUE(dc.BitBlt(nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, black,
                              nullptr, ROP4_PATCOPY));
        plat::DeleteBrush(black);
    });
    EXPECT_TRUE(p.decoded.ok());
    EXPECT_NE(p.stream.find("FT1IWRR300,60"), std::string::npos) << ov910test::ShowStream(p.stream);
}

// A stretch over a target wider than a coordinate holds prints what of it
// falls on the page, on either kind of page.
TEST_F(BltPages, AStretchWiderThanTheCoordinateRangePrintsWhatFallsOnThePage) {
    auto ink = Black(16);
    for (const LONG mode : {kVector, kRaster}) {
        Printed p = Print(Devmode(kRow600, mode), [&](plat::PrinterDC &dc) {
            RECTL wide{INT32_MIN, 100, INT32_MAX, 116}, whole{0, 0, 16, 16};
            EXPECT_TRUE(dc.StretchBlt(ink->so(), nullptr, nullptr, nullptr, nullptr, nullptr, &wide, &whole,
                                      nullptr, COLORONCOLOR));
        });
        ExpectOnePage(p);
        EXPECT_EQ(p.decoded.pages[0].CountBlack(), static_cast<size_t>(p.width) * 16) << mode;
    }
}

// A source point near the end of the coordinate range with a target as wide
// as the source would read past what a coordinate holds: the blit is
// refused, and the rest of the page prints.
TEST_F(BltPages, ABlitWhoseSourceRunsPastTheCoordinateRangeIsRefused) {
    auto logo = Black(16);
    for (const LONG mode : {kVector, kRaster}) {
        Printed p = Print(Devmode(kRow600, mode), [&](plat::PrinterDC &dc) {
            RECTL r{100, 100, 116, 116};
            for (POINTL far : {POINTL{INT32_MAX - 8, 0}, POINTL{0, INT32_MAX - 8}}) {
                SetLastError(0);
                EXPECT_FALSE(dc.BitBlt(logo->so(), nullptr, nullptr, nullptr, &r, &far, nullptr, nullptr,
                                       nullptr, ROP4_SRCCOPY));
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
                EXPECT_FALSE(dc.CopyBits(logo->so(), nullptr, nullptr, &r, &far));
            }
            POINTL src{0, 0};
            EXPECT_TRUE(dc.BitBlt(logo->so(), nullptr, nullptr, nullptr, &r, &src, nullptr, nullptr, nullptr,
                                  ROP4_SRCCOPY));
        });
        ExpectOnePage(p);
        EXPECT_EQ(p.decoded.pages[0].CountBlack(), 256u) << mode;
    }
}

}  // namespace
