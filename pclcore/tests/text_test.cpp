// Text printed through the engine's front end, the graphics library and
// the PCL core into the spooler's file, read back with a reader of the
// printer language: device fonts with their selection and symbol sets,
// TrueType fonts as downloaded bitmap and outline soft fonts, glyph
// bitmaps, HP-GL/2 labels, and the Unicode symbol sets of characters no
// known set holds.

#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "font_files.h"
#include "job_stream.h"
#include "label_pages.h"
#include "ov910_fixture.h"
#include "pcl/drvesc.h"
#include "pcl_reader.h"
#include "plat/fontmap.h"
#include "plat/spooler.h"
#include "pcl_decoder.h"

namespace {

using ov910test::Ov910;
using namespace ttfile;

constexpr LONG kRow600 = 1;
constexpr LONG kRaster = 0, kVector = 1;
constexpr MIX kCopyPen = R2_COPYPEN | R2_COPYPEN << 8;

LOGFONTW Request(const char16_t *face, LONG height, LONG weight = 0, bool italic = false) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    std::u16string f = face;
    std::copy(f.begin(), f.end(), lf.lfFaceName);
    return lf;
}

class TextPages : public Ov910 {
protected:
    static std::vector<BYTE> Devmode(LONG graphicsMode, SHORT ttOption, LONG hpglText = -1) {
        std::vector<BYTE> dm = DriverDevmode();
        if (!dm.empty()) {
            Area(dm).iResolution = kRow600;
            Area(dm).iGraphicsMode = graphicsMode;
            Area(dm).dm.dmTTOption = ttOption;
            if (hpglText >= 0)
                Area(dm).fUseHPGLText = hpglText;
        }
        return dm;
    }

    struct Printed {
        std::string stream;
        pclread::Job job;
    };

    static Printed Print(const std::vector<BYTE> &devmode, const std::function<void(plat::PrinterDC &)> &draw,
                         int documents = 1) {
        Printed p;
        auto dc = Open(devmode);
        EXPECT_NE(dc, nullptr) << GetLastError();
        if (!dc)
            return p;
        for (int d = 0; d < documents; ++d) {
            EXPECT_TRUE(dc->StartDoc(u"Text"));
            EXPECT_TRUE(dc->StartPage());
            draw(*dc);
            EXPECT_TRUE(dc->EndPage());
            EXPECT_TRUE(dc->EndDoc());
            p.stream += ov910test::ReadFileBytes(plat::spooler::LastJobFile());
        }
        dc.reset();
        p.job = pclread::Read(p.stream);
        EXPECT_EQ(p.job.error, "");
        return p;
    }

    // Draws `text` in black at (x, y), the baseline's origin.
    static void Draw(plat::PrinterDC &dc, const plat::Font &font, LONG x, LONG y, const std::u16string &text,
                     const LONG *dx = nullptr, CLIPOBJ *clip = nullptr) {
        plat::BrushDesc d;
        BRUSHOBJ *black = dc.CreateBrush(d);
        EXPECT_TRUE(dc.TextOut(font, POINTL{x, y}, text.data(), static_cast<ULONG>(text.size()), dx, 0, clip, black,
                               nullptr, nullptr, kCopyPen))
            << GetLastError();
        plat::DeleteBrush(black);
    }
};

// ---------------------------------------------------------------------------
// Device fonts

// Every resident font prints as PCL text: its own selection string at the
// size asked (height, or pitch for fixed-pitch fonts), the symbol set of
// its glyph set, the characters at the place asked; raster and vector
// pages alike.
TEST_F(TextPages, EachDeviceFontPrintsAsPclText) {
    struct Case {
        const char16_t *face;
        LONG weight;
        bool italic;
        const char *selection;
    } cases[] = {
        {u"Courier", 400, false, "0p10.00h0s0b4099T"},
        {u"Courier", 700, false, "0p10.00h0s3b4099T"},
        {u"Arial", 400, false, "1p12.00v0s0b16602T"},
        {u"Arial", 700, false, "1p12.00v0s3b16602T"},
        {u"Times New Roman", 400, false, "1p12.00v0s0b16901T"},
        {u"Times New Roman", 700, false, "1p12.00v0s3b16901T"},
        {u"Times New Roman", 400, true, "1p12.00v1s0b16901T"},
        {u"Line Printer", 400, false, "0p16.67h8.5v0s0b0T"},
        {u"Courier", 400, true, "0p10.00h1s0b4099T"},  // italic simulated
    };
    for (LONG mode : {kRaster, kVector}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(plat::to_utf8(c.face) + " " + std::to_string(c.weight) + (c.italic ? " italic" : "") +
                         (mode == kVector ? " vector" : " raster"));
            Printed p = Print(Devmode(mode, DMTT_DOWNLOAD_OUTLINE), [&](plat::PrinterDC &dc) {
                auto font = dc.RealizeFont(Request(c.face, -100, c.weight, c.italic));
                ASSERT_NE(font, nullptr);
                ASSERT_TRUE(font->isDevice());
                Draw(dc, *font, 300, 400, u"Abc");
            });
            ASSERT_EQ(p.job.runs.size(), 1u) << ov910test::ShowStream(p.stream);
            const pclread::TextRun &r = p.job.runs[0];
            EXPECT_EQ(r.bytes, "Abc");
            EXPECT_EQ(r.symbolSet, "19U");
            EXPECT_EQ(r.selection, c.selection);
            EXPECT_EQ(r.x, 300);
            EXPECT_EQ(r.y, 400);
            EXPECT_TRUE(p.job.headers.empty());
        }
    }
}

// The Euro sign and Z with caron are in the device fonts' default symbol
// set (19U): they go out as its codes.
TEST_F(TextPages, EuroAndZcaronInADeviceFont) {
    Printed p = Print(Devmode(kRaster, DMTT_DOWNLOAD_OUTLINE), [&](plat::PrinterDC &dc) {
        auto font = dc.RealizeFont(Request(u"Times New Roman", -100));
        ASSERT_TRUE(font && font->isDevice());
        Draw(dc, *font, 100, 200, u"5 \u20ac \u017dilina \u017e");
    });
    ASSERT_EQ(p.job.runs.size(), 1u);
    EXPECT_EQ(p.job.runs[0].bytes, "5 \x80 \x8eilina \x9e");
    EXPECT_EQ(p.job.runs[0].symbolSet, "19U");
}

// Characters the printer's fonts do not have (Greek, Cyrillic) print in
// the TrueType face of the same request, downloaded; the characters the
// printer font has stay in it.
TEST_F(TextPages, CharactersAPrinterFontLacksPrintInATrueTypeFace) {
    const std::u16string greek = u"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1", russian = u"\u0420\u043e\u0441\u0441\u0438\u044f";
    for (LONG mode : {kRaster, kVector}) {
        SCOPED_TRACE(mode);
        std::shared_ptr<plat::Font> face;
        Printed p = Print(Devmode(mode, DMTT_DOWNLOAD_OUTLINE), [&](plat::PrinterDC &dc) {
            auto font = dc.RealizeFont(Request(u"Arial", -100));
            ASSERT_TRUE(font && font->isDevice());
            Draw(dc, *font, 200, 300, u"Ab " + greek + u" " + russian);
            LOGFONTW lf = Request(u"Arial", -100);
            lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
            face = dc.RealizeFont(lf);
        });
        ASSERT_TRUE(face);
        ASSERT_EQ(p.job.headers.size(), 1u);
        std::set<unsigned> sent;
        for (const pclread::Character &c : p.job.chars) {
            unsigned glyph;
            std::string data, error;
            ASSERT_TRUE(pclread::DecodeTrueTypeChar(c.bytes, glyph, data, error)) << error;
            sent.insert(glyph);
        }
        for (char16_t c : greek + russian) {
            ASSERT_NE(face->Glyph(c), 0u);
            EXPECT_EQ(sent.count(face->Glyph(c)), 1u) << static_cast<unsigned>(c);
        }
        // The printer font's characters: in its own runs, in its symbol set.
        std::string printer;
        for (const pclread::TextRun &r : p.job.runs)
            if (r.symbolSet == "19U" && r.primaryId < 0) printer += r.bytes;
        EXPECT_EQ(printer, "Ab  ");
    }
}

// A face the printer prints bold by its selection (the printer's Arial,
// simulated bold for a bold italic request) is measured with the widths of
// the printer's bold face, which it prints: the text ends where the
// layout measured its end.
TEST_F(TextPages, ASimulatedBoldFaceIsMeasuredWithItsPrintedBoldFace) {
    auto dc = Open(Devmode(kVector, DMTT_DOWNLOAD_OUTLINE));
    ASSERT_NE(dc, nullptr);
    const std::u16string text = u"Arial bold italic at 24 points: WAVE";
    const ULONG n = static_cast<ULONG>(text.size());
    auto regular = dc->RealizeFont(Request(u"Arial", -200));
    auto bold = dc->RealizeFont(Request(u"Arial", -200, FW_BOLD));
    auto boldItalic = dc->RealizeFont(Request(u"Arial", -200, FW_BOLD, true));
    ASSERT_TRUE(regular && bold && boldItalic);
    ASSERT_TRUE(boldItalic->isDevice() && bold->isDevice());
    ASSERT_EQ(boldItalic->fontObj()->flFontType & (FO_SIM_BOLD | FO_SIM_ITALIC), FO_SIM_BOLD | FO_SIM_ITALIC);
    ASSERT_EQ(bold->fontObj()->flFontType & FO_SIM_BOLD, 0u);
    EXPECT_GT(bold->Extent(text.data(), n, 0), regular->Extent(text.data(), n, 0));
    EXPECT_EQ(boldItalic->Extent(text.data(), n, 0), bold->Extent(text.data(), n, 0));
}

// A device font turned a quarter prints in PCL's rotated direction; under
// a shear it becomes an HP-GL/2 label where the settings allow labels, and
// upright PCL text where they do not.
TEST_F(TextPages, TurnedAndShearedDeviceText) {
    Printed turned = Print(Devmode(kVector, DMTT_DOWNLOAD_OUTLINE), [&](plat::PrinterDC &dc) {
        LOGFONTW lf = Request(u"Arial", -100);
        lf.lfEscapement = 900;
        auto font = dc.RealizeFont(lf);
        Draw(dc, *font, 500, 1500, u"Up");
    });
    ASSERT_EQ(turned.job.runs.size(), 1u);
    EXPECT_EQ(turned.job.runs[0].direction, 90);
    EXPECT_EQ(turned.job.runs[0].bytes, "Up");

    const FLOAT shear[4] = {1, 0, 0.4f, 1};
    for (LONG labels : {1, 0}) {
        SCOPED_TRACE(labels);
        Printed p = Print(Devmode(kVector, DMTT_DOWNLOAD_OUTLINE, labels), [&](plat::PrinterDC &dc) {
            auto font = dc.RealizeFont(Request(u"Arial", -100), shear);
            Draw(dc, *font, 500, 500, u"Slant");
        });
        const bool asLabel = !p.job.labels.empty();
        if (asLabel) {
            // The printer's font is a little larger (13 points for 12.92):
            // its characters are placed where the layout put them.
            std::string text;
            for (const pclread::Label &l : p.job.labels) text += l.text;
            EXPECT_EQ(text, "Slant");
            // The symbol set, then the font by its attributes: proportional,
            // the height through the shear (12.92 points to a quarter),
            // upright, medium, the typeface.
            EXPECT_EQ(p.job.labels[0].font, "SD2,1,4,13.00,5,0,6,0,7,16602");
            EXPECT_NE(std::find(p.job.hpgl.begin(), p.job.hpgl.end(), "SD1,629"), p.job.hpgl.end());
            EXPECT_TRUE(p.job.runs.empty());
        } else {
            EXPECT_EQ(p.job.Text(), "Slant");
            for (const pclread::TextRun &r : p.job.runs) EXPECT_EQ(r.direction, 0);
        }
        // Which setting value allows labels is the model's; one of the two does.
        static int seen = 0;
        seen |= asLabel ? 1 : 2;
        if (labels == 0) {
            EXPECT_EQ(seen, 3);
        }
    }
}

// ---------------------------------------------------------------------------
// TrueType fonts

// With downloads, a TrueType font goes to the printer as a bitmap soft
// font: a format-20 header for its id, one format-4 character per glyph
// (the engine's glyph bitmap, moving the cursor by the glyph's advance),
// and the text as the glyphs' codes in that font.
TEST_F(TextPages, TrueTypeTextAsBitmapSoftFonts) {
    for (LONG mode : {kRaster, kVector}) {
        SCOPED_TRACE(mode);
        std::shared_ptr<plat::Font> font;
        Printed p = Print(Devmode(mode, DMTT_DOWNLOAD), [&](plat::PrinterDC &dc) {
            font = dc.RealizeFont(Request(u"Liberation Serif", -100));
            ASSERT_TRUE(font && !font->isDevice());
            Draw(dc, *font, 200, 300, u"Hug");
            Draw(dc, *font, 200, 500, u"gH");  // no glyph twice
        });
        ASSERT_EQ(p.job.headers.size(), 1u);
        const std::string &h = p.job.headers[0].bytes;
        EXPECT_EQ(p.job.headers[0].id, 16382);
        ASSERT_EQ(h.size(), 68u);
        EXPECT_EQ(pclread::U16(h, 0), 68u);
        EXPECT_EQ(h[2], 20);  // resolution-specified bitmap
        EXPECT_EQ(pclread::U16(h, 14), 629u);  // 19U
        EXPECT_EQ(pclread::U16(h, 64), 600u);
        ASSERT_EQ(p.job.chars.size(), 3u);
        std::string codes;
        for (size_t i = 0; i < 3; ++i) {
            const pclread::Character &c = p.job.chars[i];
            EXPECT_EQ(c.fontId, 16382);
            HGLYPH hg = font->Glyph(u"Hug"[i]);
            const unsigned r = hg % 253;
            EXPECT_EQ(c.code, static_cast<long>(r + 1 + (r >= 31) + (r >= 158)));
            codes += static_cast<char>(c.code);
            pclread::Bitmap bm;
            std::string error;
            ASSERT_TRUE(pclread::DecodeBitmapChar(c.bytes, bm, error)) << error;
            GLYPHDATA *gd = nullptr;
            ASSERT_EQ(FONTOBJ_cGetGlyphs(font->fontObj(), FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&gd)), 1u);
            const GLYPHBITS *gb = gd->gdf.pgb;
            EXPECT_EQ(bm.left, gb->ptlOrigin.x);
            EXPECT_EQ(bm.top, -gb->ptlOrigin.y);
            EXPECT_EQ(bm.deltaX, (font->Advance(hg) + 2) / 4);  // the advance in quarter dots
            ASSERT_EQ(bm.width, gb->sizlBitmap.cx);
            ASSERT_EQ(bm.height, gb->sizlBitmap.cy);
            const LONG stride = (bm.width + 7) / 8;
            int differ = 0;
            for (LONG y = 0; y < bm.height; ++y)
                for (LONG x = 0; x < bm.width; ++x)
                    differ += bm.rows[y][x] != ((gb->aj[y * stride + x / 8] >> (7 - x % 8)) & 1);
            EXPECT_EQ(differ, 0);
        }
        ASSERT_GE(p.job.runs.size(), 2u);
        EXPECT_EQ(p.job.runs[0].primaryId, 16382);
        EXPECT_EQ(p.job.Text(), codes + codes.substr(2, 1) + codes.substr(0, 1));
        EXPECT_EQ(p.job.runs[0].x, 200);
        EXPECT_EQ(p.job.runs[0].y, 300);
    }
}

// With outlines, a TrueType font goes to the printer as a TrueType soft
// font: a format-15 header carrying the font's global tables (byte for
// byte) and its checksum, one class-15 character per glyph with the
// glyph's own outline data (a composite's parts before it, each once), the
// font selected by id and sized.  The font is code-mapped: the glyphs take
// the codes from 33 on in their order, leaving out 160 and 173 and above
// them every code whose byte is 32 (bytes a printer may read as a space or
// a hyphen), printed through the symbol set that maps that code: 19U where
// it holds the code's character, else the Unicode symbol set of the code's
// block, defined once per document.
TEST_F(TextPages, TrueTypeTextAsOutlineSoftFonts) {
    auto codeOf = [](unsigned glyph) {
        unsigned code = 32;
        for (unsigned g = 0; g <= glyph; ++g)
            do
                ++code;
            while (code == 160 || code == 173 || (code > 256 && (code & 0xFF) == 32));
        return code;
    };
    const std::u16string text = u"Ax\u00e9\u0416";
    for (LONG mode : {kRaster, kVector}) {
        SCOPED_TRACE(mode);
        std::shared_ptr<plat::Font> font;
        Printed p = Print(
            Devmode(mode, DMTT_DOWNLOAD_OUTLINE),
            [&](plat::PrinterDC &dc) {
                font = dc.RealizeFont(Request(u"DejaVu Sans", -100));
                ASSERT_TRUE(font && !font->isDevice());
                Draw(dc, *font, 200, 300, text);
                Draw(dc, *font, 200, 500, text);
            },
            2);
        ASSERT_EQ(p.job.headers.size(), 2u) << ov910test::ShowStream(p.stream.substr(0, 600));
        pclread::TrueTypeHeader h;
        std::string error;
        ASSERT_TRUE(pclread::DecodeTrueTypeHeader(p.job.headers[0].bytes, h, error)) << error;
        EXPECT_EQ(h.format, 15);
        EXPECT_EQ(h.fontType, 11);  // code-mapped
        EXPECT_EQ(h.typeface, static_cast<unsigned>(p.job.headers[0].id));
        ULONG size = 0;
        const BYTE *file = font->fileImage(&size);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(h.scale, Be16(reinterpret_cast<const BYTE *>(Table(file, "head").data()) + 18));
        ASSERT_TRUE(h.segments.count("GT") && h.segments.count("PA") && h.segments.count("CC"));
        const std::string gt = h.segments["GT"];
        for (const char *tag : {"head", "hhea", "hmtx", "maxp", "cvt ", "fpgm", "prep"})
            EXPECT_EQ(Table(reinterpret_cast<const BYTE *>(gt.data()), tag), Table(file, tag)) << tag;

        // The characters of the first document: each glyph once, its code
        // from its index, its outline the font's.
        std::vector<unsigned> sent;
        for (const pclread::Character &c : p.job.chars) {
            if (c.fontId != p.job.headers[0].id || sent.size() == p.job.chars.size() / 2)
                break;
            unsigned glyph;
            std::string data;
            ASSERT_TRUE(pclread::DecodeTrueTypeChar(c.bytes, glyph, data, error)) << error;
            EXPECT_EQ(data, GlyfData(file, glyph));
            EXPECT_EQ(c.code, static_cast<long>(codeOf(glyph)));
            EXPECT_EQ(std::count(sent.begin(), sent.end(), glyph), 0);
            sent.push_back(glyph);
        }
        EXPECT_GT(sent.size(), text.size());  // the accent's parts too
        for (char16_t ch : text) EXPECT_EQ(std::count(sent.begin(), sent.end(), font->Glyph(ch)), 1);
        const auto eacute = std::find(sent.begin(), sent.end(), font->Glyph(u'\u00e9'));
        EXPECT_GT(eacute - sent.begin(), 2);  // after its parts

        // The text: the codes through their symbol sets.
        std::string printed;
        for (const pclread::TextRun &r : p.job.runs) {
            EXPECT_EQ(r.primaryId, p.job.headers[0].id);
            EXPECT_EQ(r.selection, "12.00V");
            printed += r.bytes;
        }
        std::string want;
        for (char16_t ch : text) want += static_cast<char>(codeOf(font->Glyph(ch)) & 0xFF);
        EXPECT_EQ(printed, want + want + want + want);
        for (const pclread::SymbolSet &s : p.job.symbolSets) EXPECT_EQ(s.bytes.size(), 530u);
        EXPECT_EQ(p.job.symbolSets.size() % 2, 0u);  // the same definitions in each document
    }
}

// DMTT_BITMAP: TrueType text is no printer text; the glyphs are ink in the
// band raster (raster pages) or raster images (vector pages).
TEST_F(TextPages, TrueTypeAsGlyphBitmaps) {
    for (LONG mode : {kRaster, kVector}) {
        SCOPED_TRACE(mode);
        Printed p = Print(Devmode(mode, DMTT_BITMAP), [&](plat::PrinterDC &dc) {
            auto font = dc.RealizeFont(Request(u"Liberation Sans", -100));
            Draw(dc, *font, 200, 300, u"Ink");
        });
        EXPECT_TRUE(p.job.runs.empty());
        EXPECT_TRUE(p.job.headers.empty());
        pcltest::PclDecodeResult decoded = pcltest::DecodePcl(p.stream);
        ASSERT_TRUE(decoded.ok()) << decoded.errors[0];
        ASSERT_FALSE(decoded.pages.empty());
        const pcltest::PclPage &page = decoded.pages[0];
        size_t inside = 0;
        for (int32_t y = 200; y < 320; ++y)
            for (int32_t x = 190; x < 400; ++x) inside += page.Black(x, y);
        EXPECT_GT(inside, 1000u);
        EXPECT_EQ(inside, page.CountBlack());
    }
}

// A TrueType file the download cannot read (its glyph locations cut
// short) still prints: as a bitmap soft font.
TEST_F(TextPages, ADamagedTrueTypeFilePrintsAsBitmaps) {
    auto source = plat::RealizeFont(Request(u"DejaVu Sans", -50));
    ULONG size = 0;
    const BYTE *file = source->fileImage(&size);
    ASSERT_NE(file, nullptr);
    std::vector<BYTE> damaged(file, file + size);
    const auto loca = SetTable(damaged, "loca", 0, 0);
    SetTable(damaged, "loca", loca.first, loca.second / 2);
    DWORD count = 0;
    HANDLE h = plat::AddMemoryFont(damaged.data(), damaged.size(), &count);
    ASSERT_NE(h, nullptr);
    Printed p = Print(Devmode(kRaster, DMTT_DOWNLOAD_OUTLINE), [&](plat::PrinterDC &dc) {
        auto font = dc.RealizeFont(Request(u"DejaVu Sans", -100));
        ASSERT_TRUE(font && !font->isDevice());
        ULONG s = 0;
        ASSERT_EQ(font->fileImage(&s) != nullptr && s == damaged.size(), true);
        Draw(dc, *font, 200, 300, u"Ok");
    });
    plat::RemoveMemoryFont(h);
    ASSERT_EQ(p.job.headers.size(), 1u);
    EXPECT_EQ(p.job.headers[0].bytes[2], 20);  // a bitmap font
    EXPECT_EQ(p.job.chars.size(), 2u);
    EXPECT_EQ(p.job.Text().size(), 2u);
}

// A TrueType face without glyphs to draw (its maxp table missing, or
// saying 0 glyphs) is no face the engine offers: its text prints in the
// face the engine takes in its place.
TEST_F(TextPages, AFaceWithoutGlyphsPrintsInTheEnginesSubstitute) {
    auto source = plat::RealizeFont(Request(u"DejaVu Sans", -50));
    ULONG size = 0;
    const BYTE *file = source->fileImage(&size);
    ASSERT_NE(file, nullptr);
    for (const char *damage : {"0 glyphs", "no maxp"}) {
        SCOPED_TRACE(damage);
        std::vector<BYTE> broken = Renamed(file, size, u"Broken Sans");
        const auto maxp = SetTable(broken, "maxp", 0, 0);
        if (damage[0] == '0') {
            SetTable(broken, "maxp", maxp.first, maxp.second);
            broken[maxp.first + 4] = broken[maxp.first + 5] = 0;
        }
        DWORD count = 0;
        HANDLE h = plat::AddMemoryFont(broken.data(), broken.size(), &count);
        std::u16string family;
        Printed p = Print(Devmode(kVector, DMTT_DOWNLOAD_OUTLINE), [&](plat::PrinterDC &dc) {
            auto font = dc.RealizeFont(Request(u"Broken Sans", -100));
            ASSERT_TRUE(font);
            family = font->familyName();
            Draw(dc, *font, 200, 300, u"Ink");
        });
        if (h != nullptr)
            plat::RemoveMemoryFont(h);
        EXPECT_NE(family, u"Broken Sans");
        EXPECT_EQ(p.job.Text().size(), 3u);
        EXPECT_GE(p.job.chars.size(), 3u);
    }
}

}  // namespace

namespace {

// A line laid out with the font's own advances is placed few times: the
// printer's advance after each character is where the next one stands,
// to within half a pixel.  Device fonts move by the layout's own whole
// pixels; a bitmap character moves by its advance in quarter pixels and
// an outline by the font's own, so their runs are placed again where the
// difference grows.
TEST_F(TextPages, ALineIsFewRuns) {
    const std::u16string line = u"The quick brown fox jumps over the lazy dog";
    for (const char16_t *face : {u"Arial", u"Courier", u"Liberation Serif", u"DejaVu Sans"}) {
        for (SHORT tt : {DMTT_DOWNLOAD, DMTT_DOWNLOAD_OUTLINE}) {
            SCOPED_TRACE(plat::to_utf8(face) + " " + std::to_string(tt));
            bool device = false;
            Printed p = Print(Devmode(kRaster, tt), [&](plat::PrinterDC &dc) {
                auto font = dc.RealizeFont(Request(face, -50));
                device = font->isDevice();
                Draw(dc, *font, 100, 200, line);
            });
            if (device) {
                EXPECT_EQ(p.job.Placements(), 1u);
                EXPECT_EQ(p.job.Text().size(), line.size());
            } else if (tt == DMTT_DOWNLOAD) {
                EXPECT_LE(p.job.Placements(), line.size() / 4);
                EXPECT_EQ(p.job.Text().size(), line.size());
            } else {
                EXPECT_LE(p.job.Placements(), line.size() / 4);
                EXPECT_EQ(p.job.Text().size(), line.size());
            }
        }
    }
}

// The blank of an outline download (a glyph without an outline) goes to
// the printer once, as a character without glyph data, and the spaces are
// text of their runs: no glyph goes out as a raster image.
TEST_F(TextPages, AnOutlineFontsBlankIsACharacterSentOnce) {
    std::shared_ptr<plat::Font> font;
    Printed p = Print(Devmode(kVector, DMTT_DOWNLOAD_OUTLINE), [&](plat::PrinterDC &dc) {
        font = dc.RealizeFont(Request(u"DejaVu Sans", -100));
        ASSERT_TRUE(font && !font->isDevice());
        Draw(dc, *font, 200, 300, u"a b c");
        Draw(dc, *font, 200, 500, u"c b a");
    });
    ASSERT_TRUE(font);
    size_t blanks = 0;
    for (const pclread::Character &c : p.job.chars) {
        unsigned glyph;
        std::string data, error;
        ASSERT_TRUE(pclread::DecodeTrueTypeChar(c.bytes, glyph, data, error)) << error;
        if (glyph == font->Glyph(u' ')) {
            ++blanks;
            EXPECT_EQ(data, "");
            EXPECT_EQ(c.code, 32);
        }
    }
    EXPECT_EQ(blanks, 1u);
    EXPECT_TRUE(p.job.rasterRows.empty());
    const std::string printed = p.job.Text();
    EXPECT_EQ(printed.size(), 10u);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), ' '), 4);
}

}  // namespace

namespace {

// On a page drawn in bands, text that crosses a band's edge is printed
// once, each string by the band that holds the top of its box; the glyph
// bitmaps of text the printer cannot draw are whole across the edges.
TEST_F(TextPages, TextAcrossBandEdgesPrintsOnce) {
    std::vector<std::pair<long, long>> places[2];
    pcltest::PclPage pages[2];
    for (int banded = 0; banded < 2; ++banded) {
        // 600 bytes a row: bands of at most 80 rows.
        plat::SetBitmapByteLimit(banded ? 600 * 80 : 0);
        Printed p = Print(Devmode(kRaster, DMTT_BITMAP), [&](plat::PrinterDC &dc) {
            if (banded) {
                plat::SurfaceInfo info;
                ASSERT_TRUE(plat::GetSurfaceInfo(dc.hsurf(), &info));
                ASSERT_LE(info.so.sizlBitmap.cy, 80);
            }
            auto device = dc.RealizeFont(Request(u"Arial", -60));
            auto trueType = dc.RealizeFont(Request(u"Liberation Serif", -60));
            for (LONG y : {75, 80, 100, 158, 170})  // baselines near and on band edges
                Draw(dc, *device, 100, y * 3, u"Edge");
            Draw(dc, *trueType, 600, 158, u"Split");
        });
        plat::SetBitmapByteLimit(0);
        EXPECT_EQ(p.job.Text(), "EdgeEdgeEdgeEdgeEdge");
        pcltest::PclDecodeResult decoded = pcltest::DecodePcl(p.stream);
        ASSERT_TRUE(decoded.ok() && !decoded.pages.empty());
        pages[banded] = decoded.pages[0];
        for (const pclread::TextRun &r : p.job.runs) places[banded].push_back({r.x, r.y});
    }
    EXPECT_EQ(places[1], places[0]);
    EXPECT_GT(pages[0].CountBlack(), 500u);
    EXPECT_EQ(pages[0].bits, pages[1].bits);
}

// Characters the printer cannot place (starting left of the page,
// without labels) go as glyph bitmaps, downloaded ones and the printer
// font's, whole across band edges: the page drawn in bands prints as the
// page drawn whole.
TEST_F(TextPages, UnplacedCharactersAcrossBandEdgesPrintWhole) {
    pcltest::PclPage pages[2];
    for (int banded = 0; banded < 2; ++banded) {
        plat::SetBitmapByteLimit(banded ? 600 * 80 : 0);
        Printed p = Print(Devmode(kRaster, DMTT_DOWNLOAD_OUTLINE, 0), [&](plat::PrinterDC &dc) {
            auto trueType = dc.RealizeFont(Request(u"Liberation Serif", -60));
            auto device = dc.RealizeFont(Request(u"Arial", -60));
            // Lines 65 rows apart: most band edges cut a line's first letter.
            for (LONG y = 70; y < 1200; y += 65)
                Draw(dc, y < 600 ? *trueType : *device, -20, y, u"Split");
        });
        plat::SetBitmapByteLimit(0);
        pcltest::PclDecodeResult decoded = pcltest::DecodePcl(p.stream);
        ASSERT_TRUE(decoded.ok() && !decoded.pages.empty());
        pages[banded] = decoded.pages[0];
    }
    // The first letters of the printer font's lines print too.
    size_t deviceInk = 0;
    for (int32_t y = 600; y < pages[0].height && y < 1200; ++y)
        for (int32_t x = 0; x < 40; ++x)
            deviceInk += pages[0].Black(x, y);
    EXPECT_GT(deviceInk, 500u);
    EXPECT_GT(pages[0].CountBlack(), 1000u);
    EXPECT_EQ(pages[1].CountBlack(), pages[0].CountBlack());
    EXPECT_EQ(pages[0].bits, pages[1].bits);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Installed soft fonts

constexpr LONG kInstallJob = 2;

// A font-install job: escape 515 sends the TrueType font through the
// model's soft-font lists and keeps the soft-font record, which 516 hands
// out whole.
class SoftFonts : public TextPages {
protected:
    struct Built {
        std::string stream;
        std::vector<BYTE> record;  // the SoftFontRecord
        std::u16string face;
    };

    static Built Install(const char16_t *face) {
        Built b;
        std::vector<BYTE> dm = Devmode(kVector, DMTT_DOWNLOAD_OUTLINE);
        Area(dm).fDownloadingFont = kInstallJob;
        auto dc = Open(dm);
        EXPECT_NE(dc, nullptr);
        if (!dc)
            return b;
        auto font = dc->RealizeFont(Request(face, -100));
        EXPECT_TRUE(font && !font->isDevice());
        b.face = font->fullName();
        auto manage = dc->ddi<PFN_DrvFontManagement>(INDEX_DrvFontManagement);
        EXPECT_NE(manage, nullptr);
        EXPECT_TRUE(dc->StartDoc(u"Install"));
        EXPECT_TRUE(dc->StartPage());
        DWORD destination = 0, total = 0;
        EXPECT_EQ(manage(dc->surface(), font->fontObj(), DRVESC_BUILD_SOFTFONT, 4, &destination, 4, &total), 1u);
        EXPECT_GT(total, 8u + 128u);
        std::vector<BYTE> out(total + 4, 0xEE);
        // One byte short: nothing.
        EXPECT_EQ(manage(dc->surface(), font->fontObj(), DRVESC_GET_SOFTFONT, 0, nullptr, total - 1, out.data()), 0u);
        EXPECT_EQ(out[0], 0xEE);
        EXPECT_EQ(manage(dc->surface(), font->fontObj(), DRVESC_GET_SOFTFONT, 0, nullptr, total, out.data()), total);
        out.resize(total);
        b.record = out;
        EXPECT_TRUE(dc->EndPage());
        EXPECT_TRUE(dc->EndDoc());
        dc.reset();
        b.stream = ov910test::ReadFileBytes(plat::spooler::LastJobFile());
        return b;
    }

    // A font container holding the record's font description (the .Fdb
    // layout), cut to `cut` bytes when given.
    static std::vector<BYTE> Container(const std::vector<BYTE> &softFont, size_t cut = 0) {
        const size_t length = softFont.size() - 8;
        std::vector<BYTE> c(20 + 296, 0);
        auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&c[at], &v, 4); };
        put32(12, 20);
        std::memcpy(&c[16], "FONT", 4);
        put32(20 + 4, static_cast<uint32_t>(length));
        c.insert(c.end(), softFont.begin() + 8, softFont.end());
        if (cut) c.resize(cut);
        return c;
    }
};

uint32_t Le32(const BYTE *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST_F(SoftFonts, AnInstallJobSendsTheFontAndKeepsItsRecord) {
    Built b = Install(u"DejaVu Sans Mono");
    ASSERT_FALSE(b.record.empty());
    EXPECT_EQ(Le32(b.record.data()), 0xE1110235u);
    EXPECT_EQ(Le32(b.record.data() + 4), b.record.size());
    const BYTE *rec = b.record.data() + 8;
    EXPECT_EQ(Le32(rec), b.record.size() - 8);
    EXPECT_EQ(Le32(rec + 4), 1u);
    EXPECT_EQ(Le32(rec + 8) & 0x18, 0x18u);  // fixed pitch, glyph-indexed
    EXPECT_EQ(Le32(rec + 20), 0x10000000u);  // the default character set
    // Its id from the face name's hash, its selection strings.
    uint32_t p = 1, s = 0;
    for (char16_t ch : b.face) p *= ch, s += p;
    const unsigned id = s % 16384 + 4096;
    unsigned short storedId;
    std::memcpy(&storedId, rec + 62, 2);
    EXPECT_EQ(storedId, id);
    uint32_t sum = 1, hash = 0;
    for (char16_t ch : b.face) sum *= ch, hash += sum;
    const std::string typeface = std::to_string(hash % 1365 + 2730);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rec + Le32(rec + 28))),
              "\x1b(s0p%d.%d%dh0s0b" + typeface + "T");

    // The job: the header through the header lists, each character
    // through the character lists, the font made permanent at the end.
    pclread::Job job = pclread::Read(b.stream);
    EXPECT_EQ(job.error, "");
    ASSERT_EQ(job.headers.size(), 1u);
    EXPECT_EQ(job.headers[0].id, static_cast<long>(id));
    pclread::TrueTypeHeader h;
    std::string error;
    ASSERT_TRUE(pclread::DecodeTrueTypeHeader(job.headers[0].bytes, h, error)) << error;
    EXPECT_EQ(h.fontType, 2);
    EXPECT_EQ(std::to_string(h.typeface), typeface);
    const std::string want = "\x1b*c" + std::to_string(id) + "D\x1b*c2F\x1b*c" + std::to_string(id) + "D\x1b)s";
    EXPECT_NE(b.stream.find(want), std::string::npos);
    EXPECT_NE(b.stream.find("\x1b*c" + std::to_string(id) + "D\x1b*c5F"), std::string::npos);
    EXPECT_GT(job.chars.size(), 200u);
    for (const pclread::Character &c : job.chars) {
        unsigned glyph;
        std::string data;
        ASSERT_TRUE(pclread::DecodeTrueTypeChar(c.bytes, glyph, data, error)) << error;
        EXPECT_EQ(c.fontId, static_cast<long>(id));
        EXPECT_TRUE(c.code < 256 || c.code == 65535) << c.code;
    }
}

// The built record, stored as the font database, makes the font a device
// font of later jobs: it prints by its selection string, the characters as
// their handles in it.  The same database cut short adds nothing, and the
// face prints as a downloaded TrueType font instead.
TEST_F(SoftFonts, TheFontDatabaseAddsInstalledFonts) {
    Built b = Install(u"DejaVu Sans Mono");
    ASSERT_FALSE(b.record.empty());
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        std::vector<BYTE> db = Container(b.record, damaged ? 20 + 296 + 100 : 0);
        bool device = false;
        Printed p = Print(Devmode(kRaster, DMTT_DOWNLOAD_OUTLINE), [&](plat::PrinterDC &dc) {
            auto esc = dc.ddi<PFN_DrvEscape>(INDEX_DrvEscape);
            EXPECT_EQ(esc(dc.surface(), DRVESC_LOAD_FONT_DATABASE, static_cast<ULONG>(db.size()), db.data(), 0, nullptr),
                      damaged ? 0u : 1u);
            auto font = dc.RealizeFont(Request(u"DejaVu Sans Mono", -100));
            ASSERT_NE(font, nullptr);
            device = font->isDevice();
            Draw(dc, *font, 300, 400, u"Ab");
        });
        EXPECT_EQ(device, !damaged);
        if (!damaged) {
            ASSERT_EQ(p.job.runs.size(), 1u);
            // Fixed pitch (9.97 characters an inch at 12 points), upright,
            // medium, the installed typeface.
            const BYTE *r = b.record.data() + 8;
            const std::string format(reinterpret_cast<const char *>(r + Le32(r + 28)));
            EXPECT_EQ("\x1b(s" + p.job.runs[0].selection, "\x1b(s0p9.97" + format.substr(format.find('h')));
            EXPECT_TRUE(p.job.headers.empty());
            // Glyph-indexed: each character's code is its place among the
            // font's characters.
            const BYTE *rec = b.record.data() + 8;
            const BYTE *ranges = rec + Le32(rec + 56);
            std::string want;
            for (char16_t ch : std::u16string(u"Ab")) {
                unsigned short n, first, last, glyph;
                std::memcpy(&n, ranges, 2);
                for (unsigned i = 0; i < n; ++i) {
                    std::memcpy(&first, ranges + 2 + 6 * i, 2);
                    std::memcpy(&last, ranges + 4 + 6 * i, 2);
                    std::memcpy(&glyph, ranges + 6 + 6 * i, 2);
                    if (ch >= first && ch <= last) want += static_cast<char>(glyph + (ch - first));
                }
            }
            EXPECT_EQ(p.job.runs[0].bytes, want);
        } else {
            EXPECT_EQ(p.job.headers.size(), 1u);
            EXPECT_EQ(p.job.Text().size(), 2u);
        }
    }
}

// Escape 517 deletes an installed font through the model's delete list;
// a font that is not an installed one is refused.  Mode 256 hands out a
// device font's extended metrics, other modes are unknown.
TEST_F(SoftFonts, DeletingAndMetricsEscapes) {
    Built b = Install(u"DejaVu Sans Mono");
    ASSERT_FALSE(b.record.empty());
    std::vector<BYTE> db = Container(b.record);
    std::vector<BYTE> dm = Devmode(kVector, DMTT_DOWNLOAD_OUTLINE);
    Area(dm).fDownloadingFont = 1;  // a delete job
    auto dc = Open(dm);
    ASSERT_NE(dc, nullptr);
    auto esc = dc->ddi<PFN_DrvEscape>(INDEX_DrvEscape);
    auto manage = dc->ddi<PFN_DrvFontManagement>(INDEX_DrvFontManagement);
    EXPECT_EQ(esc(dc->surface(), DRVESC_LOAD_SOFTFONT_FILE, static_cast<ULONG>(db.size()), db.data(), 0, nullptr), 0u);
    EXPECT_EQ(esc(dc->surface(), DRVESC_LOAD_FONT_DATABASE, static_cast<ULONG>(db.size()), db.data(), 0, nullptr), 1u);
    auto installed = dc->RealizeFont(Request(u"DejaVu Sans Mono", -100));
    ASSERT_TRUE(installed && installed->isDevice());
    auto other = dc->RealizeFont(Request(u"Liberation Serif", -100));
    ASSERT_TRUE(dc->StartDoc(u"Delete"));
    ASSERT_TRUE(dc->StartPage());
    DWORD destination = 0;
    EXPECT_EQ(manage(dc->surface(), other->fontObj(), DRVESC_DELETE_SOFTFONT, 4, &destination, 0, nullptr), 0u);
    EXPECT_EQ(manage(dc->surface(), installed->fontObj(), DRVESC_DELETE_SOFTFONT, 3, &destination, 0, nullptr), 0u);
    EXPECT_EQ(manage(dc->surface(), installed->fontObj(), DRVESC_DELETE_SOFTFONT, 4, &destination, 0, nullptr), 1u);
    BYTE etm[52] = {};
    EXPECT_EQ(manage(dc->surface(), installed->fontObj(), 256, 0, nullptr, 51, etm), 0u);
    EXPECT_EQ(manage(dc->surface(), installed->fontObj(), 256, 0, nullptr, 52, etm), 1u);
    EXPECT_EQ(manage(dc->surface(), installed->fontObj(), 300, 0, nullptr, 52, etm), 0xFFFFFFFFu);
    EXPECT_EQ(manage(dc->surface(), installed->fontObj(), DRVESC_BUILD_SOFTFONT, 4, &destination, 4, etm), 0u);
    EXPECT_TRUE(dc->EndPage());
    EXPECT_TRUE(dc->EndDoc());
    dc.reset();
    const std::string stream = ov910test::ReadFileBytes(plat::spooler::LastJobFile());
    unsigned short id;
    std::memcpy(&id, b.record.data() + 8 + 62, 2);
    EXPECT_NE(stream.find("\x1b*c" + std::to_string(id) + "D\x1b*c2F"), std::string::npos);
}

// A node for a code-mapped outline font takes an id for every 253 of its
// glyphs, as a glyph-indexed one does: the next font's id follows them.
TEST_F(TextPages, ACodeMappedFontReservesItsIds) {
    std::shared_ptr<plat::Font> big;
    Printed p = Print(Devmode(kVector, DMTT_DOWNLOAD_OUTLINE), [&](plat::PrinterDC &dc) {
        big = dc.RealizeFont(Request(u"DejaVu Sans", -100));
        auto next = dc.RealizeFont(Request(u"Liberation Mono", -100));
        Draw(dc, *big, 100, 200, u"A");
        Draw(dc, *next, 100, 400, u"B");
    });
    ASSERT_EQ(p.job.headers.size(), 2u);
    const ULONG glyphs = FONTOBJ_cGetAllGlyphHandles(big->fontObj(), nullptr);
    EXPECT_EQ(p.job.headers[0].id, 16382);
    EXPECT_EQ(p.job.headers[1].id, static_cast<long>(16384 - (2 + (glyphs + 252) / 253)));
}

}  // namespace

namespace {

// The run holds at most 254 bytes: a longer string goes on in the next
// run where the printer stands, placed once (so the printer sees one run).  An underlined font adds its
// line as a rectangle.
TEST_F(TextPages, LongRunsAndUnderlines) {
    const std::u16string many(300, u'x');
    Printed p = Print(Devmode(kVector, DMTT_DOWNLOAD_OUTLINE), [&](plat::PrinterDC &dc) {
        LOGFONTW lf = Request(u"Courier", -50);
        lf.lfUnderline = 1;
        auto font = dc.RealizeFont(lf);
        Draw(dc, *font, 100, 200, many);
    });
    EXPECT_EQ(p.job.Text(), std::string(300, 'x'));
    EXPECT_EQ(p.job.Placements(), 1u);
    // The underline: a rule 300 characters long below the baseline.
    const std::string rule = "\x1b*c" + std::to_string(300 * 30) + "A";
    EXPECT_NE(std::find(p.job.commands.begin(), p.job.commands.end(), rule), p.job.commands.end());
}

// A clip the text crosses: without labels, PCL text keeps the characters
// wholly inside the clip; with labels, the run is drawn in the clip as the
// label window.  Control codes in a label go out as transparent data, an
// ETX among them by a switched terminator.
TEST_F(TextPages, ClippedTextAndControlCodesInLabels) {
    RECTL half{0, 0, 100 + 4 * 60 + 10, 1000};  // Courier at 12 points: 60 pixels a character
    CLIPOBJ *clip = plat::CreateClip(&half, 1);
    Printed pcl = Print(Devmode(kVector, DMTT_DOWNLOAD_OUTLINE, 0), [&](plat::PrinterDC &dc) {
        auto font = dc.RealizeFont(Request(u"Courier", -100));
        Draw(dc, *font, 100, 200, u"ABCDEFGH", nullptr, clip);
    });
    EXPECT_EQ(pcl.job.Text(), "ABCD");
    Printed labels = Print(Devmode(kVector, DMTT_DOWNLOAD_OUTLINE, 1), [&](plat::PrinterDC &dc) {
        auto font = dc.RealizeFont(Request(u"Courier", -100));
        Draw(dc, *font, 100, 200, u"ABCDEFGH", nullptr, clip);
    });
    EngDeleteClip(clip);
    ASSERT_EQ(labels.job.labels.size(), 1u);
    EXPECT_EQ(labels.job.labels[0].text, "ABCDEFGH\r");
    // The clip as the label window (widened as HP-GL/2 takes it), then
    // none again.
    const auto &h = labels.job.hpgl;
    const auto window = std::find_if(h.begin(), h.end(), [](const std::string &c) { return c.rfind("IW0,", 0) == 0; });
    ASSERT_NE(window, h.end());
    EXPECT_EQ(*window, "IW0,-1,351,1000");
    EXPECT_NE(std::find(window, h.end(), "IW"), h.end());

    // A symbol font's characters are not in the default glyph set's
    // printable range: a downloaded bitmap font's low codes, as a label
    // where the text crosses the clip.
    RECTL narrow{0, 0, 160, 1000};
    CLIPOBJ *edge = plat::CreateClip(&narrow, 1);
    Printed etx = Print(Devmode(kVector, DMTT_DOWNLOAD, 1), [&](plat::PrinterDC &dc) {
        auto font = dc.RealizeFont(Request(u"DejaVu Sans", -100));
        // Glyphs 2 and 3 ("!" is not one of them): codes 3 and 4.
        const WCHAR glyphs[] = {2, 3, 36};
        plat::BrushDesc d;
        BRUSHOBJ *black = dc.CreateBrush(d);
        EXPECT_TRUE(dc.TextOut(*font, POINTL{100, 300}, glyphs, 3, nullptr, TEXT_GLYPH_INDEX, edge, black, nullptr,
                               nullptr, kCopyPen));
        plat::DeleteBrush(black);
    });
    EngDeleteClip(edge);
    const auto &e = etx.job.hpgl;
    const auto td1 = std::find(e.begin(), e.end(), "TD1");
    ASSERT_NE(td1, e.end()) << ov910test::ShowStream(etx.stream);
    EXPECT_NE(std::find(td1, e.end(), "TD0"), e.end());
    std::string text;
    for (const pclread::Label &l : etx.job.labels) text += l.text;
    // Exactly the characters drawn: a carriage return in transparent data
    // would print as one.
    EXPECT_EQ(text, std::string("\x03\x04\x26", 3));
}

// The printer's fonts come first in the DC's font list; with the settings
// asking for device fonts in place of TrueType, a TrueType face with a
// device font of its kind is printed in that one.
TEST_F(TextPages, DeviceFontsInTheListAndInPlaceOfTrueType) {
    auto dc = Open(Devmode(kRaster, DMTT_SUBDEV));
    ASSERT_NE(dc, nullptr);
    const std::vector<plat::FontFace> faces = plat::EnumerateFonts(dc.get());
    ASSERT_GT(faces.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(faces[i].fontType, DEVICE_FONTTYPE) << i;
    EXPECT_EQ(faces[8].fontType, TRUETYPE_FONTTYPE);
    EXPECT_EQ(std::u16string(faces[0].elf.elfLogFont.lfFaceName), u"Arial");
    auto serif = dc->RealizeFont(Request(u"Liberation Serif", -100, FW_BOLD));
    ASSERT_TRUE(serif && serif->isDevice());
    EXPECT_EQ(serif->familyName(), u"Times New Roman");
    EXPECT_EQ(serif->metrics().weight, FW_BOLD);
    LOGFONTW only = Request(u"Liberation Serif", -100);
    only.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    EXPECT_FALSE(dc->RealizeFont(only)->isDevice());
    auto other = Open(Devmode(kRaster, DMTT_DOWNLOAD_OUTLINE));
    EXPECT_FALSE(other->RealizeFont(Request(u"Liberation Serif", -100))->isDevice());
}

// A font whose global tables do not fit a short font header (and the
// model allows no long one) takes the bitmap road.
TEST_F(TextPages, AFontTooLargeForItsHeaderPrintsAsBitmaps) {
    auto source = plat::RealizeFont(Request(u"DejaVu Sans", -50));
    ULONG size = 0;
    const BYTE *file = source->fileImage(&size);
    ASSERT_NE(file, nullptr);
    std::vector<BYTE> big(file, file + size);
    // Its control program moved to the end and made 8 KB longer.
    const uint32_t at = static_cast<uint32_t>(big.size());
    const auto [offset, length] = SetTable(big, "prep", at, 0);
    std::vector<BYTE> prep(big.begin() + offset, big.begin() + offset + length);
    prep.resize(length + 8192, 0xB0);  // pushes of nothing
    big.insert(big.end(), prep.begin(), prep.end());
    SetTable(big, "prep", at, length + 8192);
    HANDLE h = plat::AddMemoryFont(big.data(), big.size());
    ASSERT_NE(h, nullptr);
    Printed p = Print(Devmode(kRaster, DMTT_DOWNLOAD_OUTLINE), [&](plat::PrinterDC &dc) {
        auto font = dc.RealizeFont(Request(u"DejaVu Sans", -100));
        ULONG s = 0;
        ASSERT_EQ(font->fileImage(&s) != nullptr && s == big.size(), true);
        Draw(dc, *font, 200, 300, u"Big");
    });
    plat::RemoveMemoryFont(h);
    ASSERT_EQ(p.job.headers.size(), 1u);
    EXPECT_EQ(p.job.headers[0].bytes[2], 20);
    EXPECT_EQ(p.job.chars.size(), 3u);
}

}  // namespace

namespace {

// A copy of a font file with one more table, appended.
std::vector<BYTE> WithTable(const BYTE *file, size_t size, const char *tag, const std::vector<BYTE> &table) {
    const unsigned n = Be16(file + 4);
    std::vector<BYTE> out(file, file + 12);
    out[4] = static_cast<BYTE>((n + 1) >> 8), out[5] = static_cast<BYTE>(n + 1);
    auto be32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<BYTE>(v >> (24 - 8 * k)));
    };
    for (unsigned i = 0; i < n; ++i) {
        const BYTE *e = file + 12 + 16 * i;
        out.insert(out.end(), e, e + 8);
        be32(Be32(e + 8) + 16);
        be32(Be32(e + 12));
    }
    out.insert(out.end(), tag, tag + 4);
    be32(0);
    be32(static_cast<uint32_t>(size + 16));
    be32(static_cast<uint32_t>(table.size()));
    out.insert(out.end(), file + 12 + 16 * n, file + size);
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

// A font with a PCLT table: its header takes the table's x-height,
// style, widths, weight, serif style, cap height and font number.
TEST_F(TextPages, AFontsPcltTableFillsItsHeader) {
    auto source = plat::RealizeFont(Request(u"DejaVu Sans", -50));
    ULONG size = 0;
    const BYTE *file = source->fileImage(&size);
    ASSERT_NE(file, nullptr);
    std::vector<BYTE> pclt(54, 0);
    pclt[1] = 1;
    pclt[4] = 1, pclt[5] = 2, pclt[6] = 3, pclt[7] = 4;  // font number
    pclt[10] = 0x01, pclt[11] = 0x23;                    // x-height
    pclt[12] = 0x02, pclt[13] = 0x01;                    // style
    pclt[16] = 0x04, pclt[17] = 0x56;                    // cap height
    pclt[50] = 3, pclt[51] = 1, pclt[52] = 5, pclt[53] = 7;
    const std::vector<BYTE> withPclt = WithTable(file, size, "PCLT", pclt);
    HANDLE h = plat::AddMemoryFont(withPclt.data(), withPclt.size());
    ASSERT_NE(h, nullptr);
    Printed p = Print(Devmode(kRaster, DMTT_DOWNLOAD_OUTLINE), [&](plat::PrinterDC &dc) {
        auto font = dc.RealizeFont(Request(u"DejaVu Sans", -100));
        Draw(dc, *font, 200, 300, u"P");
    });
    plat::RemoveMemoryFont(h);
    ASSERT_EQ(p.job.headers.size(), 1u);
    const std::string &b = p.job.headers[0].bytes;
    EXPECT_EQ(b[4], 2);                       // style, high byte
    EXPECT_EQ(pclread::U16(b, 20), 0x123u);   // x-height
    EXPECT_EQ(b[22], 1);                      // width type
    EXPECT_EQ(b[23], 1);                      // style, low byte
    EXPECT_EQ(b[24], 3);                      // stroke weight
    EXPECT_EQ(b[27], 5);                      // serif style
    EXPECT_EQ(b[28], 7);                      // the byte after it
    EXPECT_EQ(pclread::U16(b, 42), 0x456u);   // cap height
    EXPECT_EQ(pclread::U32(b, 44), 0x01020304u);
    pclread::TrueTypeHeader header;
    std::string error;
    EXPECT_TRUE(pclread::DecodeTrueTypeHeader(b, header, error)) << error;
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Turned text on every road, against the graphics print of the same drawing

// The ink of a page seen from a point: how much, its centroid, and the
// direction of its long axis in degrees counterclockwise (0 to 360), the
// way that points from the point into the ink.
struct Ink {
    double count = 0, cx = 0, cy = 0, angle = 0;
};
Ink Measure(const pcltest::PclPage &page, POINTL from) {
    Ink ink;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t *row = page.bits.data() + static_cast<size_t>(y) * page.stride;
        for (int32_t b = 0; b < page.stride; ++b) {
            if (row[b] == 0) continue;
            for (int k = 0; k < 8; ++k) {
                if (!((row[b] >> (7 - k)) & 1)) continue;
                const double x = 8.0 * b + k;
                ink.count += 1;
                sx += x, sy += y, sxx += x * x, syy += double(y) * y, sxy += x * y;
            }
        }
    }
    if (ink.count == 0) return ink;
    ink.cx = sx / ink.count, ink.cy = sy / ink.count;
    const double mxx = sxx / ink.count - ink.cx * ink.cx, myy = syy / ink.count - ink.cy * ink.cy;
    const double mxy = sxy / ink.count - ink.cx * ink.cy;
    double ux = std::cos(0.5 * std::atan2(2 * mxy, mxx - myy)), uy = std::sin(0.5 * std::atan2(2 * mxy, mxx - myy));
    if ((ink.cx - from.x) * ux + (ink.cy - from.y) * uy < 0) ux = -ux, uy = -uy;
    ink.angle = std::fmod(std::atan2(-uy, ux) * 180 / M_PI + 360, 360);
    return ink;
}

double AngleBetween(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360);
    return d > 180 ? 360 - d : d;
}

// What a printer prints of a job: its raster, with the job's bitmap
// characters drawn into it (each run of a bitmap font from its place, the
// cursor moved by each character's advance; a run in any print direction
// but 0 is counted, not drawn); and the places where its other text
// starts (PCL runs, labels), with their directions.
struct Piece {
    double x, y, angle;
};
struct Printout {
    pcltest::PclPage page;
    std::vector<Piece> text;
    size_t characters = 0;  // of the other text
    int turnedBitmapRuns = 0;
};
Printout PrintOut(const std::string &stream) {
    Printout out;
    pcltest::PclDecodeResult decoded = pcltest::DecodePcl(stream);
    EXPECT_TRUE(decoded.ok()) << decoded.errors[0];
    if (!decoded.pages.empty()) out.page = decoded.pages[0];
    else out.page.Reset(5100, 6600);
    const pclread::Job job = pclread::Read(stream);
    std::set<long> bitmapFonts;
    for (const pclread::FontHeader &h : job.headers)
        if (h.bytes.size() > 2 && h.bytes[2] == 20) bitmapFonts.insert(h.id);
    std::map<std::pair<long, long>, pclread::Bitmap> glyphs;
    for (const pclread::Character &c : job.chars) {
        pclread::Bitmap bm;
        std::string error;
        if (bitmapFonts.count(c.fontId) && pclread::DecodeBitmapChar(c.bytes, bm, error))
            glyphs[{c.fontId, c.code}] = bm;
    }
    long x4 = 0, y = 0;  // the cursor, x in quarter dots
    for (const pclread::TextRun &r : job.runs) {
        if (!bitmapFonts.count(r.primaryId)) {
            if (r.placed) out.text.push_back({double(r.x), double(r.y), double(r.direction)});
            out.characters += r.bytes.size();
            continue;
        }
        if (r.direction != 0) {
            ++out.turnedBitmapRuns;
            continue;
        }
        if (r.placed) x4 = r.x * 4, y = r.y;
        for (const char ch : r.bytes) {
            const auto g = glyphs.find({r.primaryId, static_cast<unsigned char>(ch)});
            if (g == glyphs.end()) continue;
            const pclread::Bitmap &bm = g->second;
            const long left = (x4 + 2) / 4 + bm.left, top = y - bm.top;
            for (long i = 0; i < bm.height; ++i)
                for (long j = 0; j < bm.width; ++j)
                    if (bm.rows[i][j]) out.page.Set(int32_t(left + j), int32_t(top + i), true);
            x4 += bm.deltaX;
        }
    }
    for (const pclread::Label &l : job.labels) {
        if (l.placed) out.text.push_back({double(l.x), double(l.y), std::atan2(double(l.rise), double(l.run)) * 180 / M_PI});
        out.characters += l.text.size();
    }
    return out;
}

// A line of text at each angle, on every road the printer has for it, is
// printed where and as turned as the graphics print of the same drawing
// shows it: as ink (bitmap characters, glyph bitmaps) that is that print's
// ink, or as printer text that starts at the drawing's origin, on its
// baseline, in its direction.  A printer font is printed in PCL's print
// directions, or as labels where those do not reach and labels are
// allowed; without labels, text at other angles takes the glyph-bitmap
// road.  Bitmap characters carry their turn and are printed upright.
TEST_F(TextPages, TurnedTextPrintsAsDrawnOnEveryRoad) {
    struct Road {
        const char *name;
        const char16_t *face;
        SHORT tt;
        LONG labels;
    } roads[] = {
        {"printer font", u"Arial", DMTT_DOWNLOAD_OUTLINE, 1},
        {"outline download", u"Liberation Sans", DMTT_DOWNLOAD_OUTLINE, 1},
        {"bitmap download", u"Liberation Sans", DMTT_DOWNLOAD, 1},
        {"printer font, no labels", u"Arial", DMTT_DOWNLOAD_OUTLINE, 0},
        {"outline download, no labels", u"Liberation Sans", DMTT_DOWNLOAD_OUTLINE, 0},
    };
    const POINTL origin{2500, 3000};
    const std::u16string text = u"HHHHHHHH";
    for (const LONG degrees : {0, 30, 90, 180, 270, 315}) {
        auto draw = [&](const char16_t *face, bool trueTypeOnly) {
            return [=](plat::PrinterDC &dc) {
                LOGFONTW lf = Request(face, -100);
                lf.lfEscapement = lf.lfOrientation = degrees * 10;
                if (trueTypeOnly) lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
                auto font = dc.RealizeFont(lf);
                ASSERT_NE(font, nullptr);
                Draw(dc, *font, origin.x, origin.y, text);
            };
        };
        // The graphics print: the system's face of Arial's metrics, as
        // glyph bitmaps in the page's raster.
        const Printout graphics = PrintOut(Print(Devmode(kRaster, DMTT_BITMAP), draw(u"Liberation Sans", true)).stream);
        const Ink want = Measure(graphics.page, origin);
        ASSERT_GT(want.count, 2000) << degrees;
        ASSERT_LT(AngleBetween(want.angle, degrees), 1.0) << degrees;
        // How far along the baseline the ink reaches.
        const double reach = 2 * std::hypot(want.cx - origin.x, want.cy - origin.y);
        for (int i = 0; i < 2 * int(std::size(roads)); ++i) {
            const Road &road = roads[i / 2];
            const LONG mode = i % 2 ? kVector : kRaster;
            SCOPED_TRACE(std::string(road.name) + (mode == kVector ? " vector" : " raster") + " at " +
                         std::to_string(degrees));
            const Printed p = Print(Devmode(mode, road.tt, road.labels), draw(road.face, false));
            const Printout got = PrintOut(p.stream);
            EXPECT_EQ(got.turnedBitmapRuns, 0);
            const Ink ink = Measure(got.page, origin);
            if (got.text.empty()) {
                if (ink.count == 0) {
                    ADD_FAILURE() << "nothing printed";
                    continue;
                }
                EXPECT_LT(std::hypot(ink.cx - want.cx, ink.cy - want.cy), 1.5);
                EXPECT_LT(AngleBetween(ink.angle, want.angle), 1.5);
                EXPECT_NEAR(ink.count, want.count, want.count * 0.03);
                continue;
            }
            EXPECT_EQ(ink.count, 0) << "text printed partly as ink";
            EXPECT_EQ(got.characters, text.size());
            EXPECT_LT(std::hypot(got.text[0].x - origin.x, got.text[0].y - origin.y), 2.0);
            const double ux = std::cos(want.angle * M_PI / 180), uy = -std::sin(want.angle * M_PI / 180);
            for (const Piece &piece : got.text) {
                EXPECT_LT(AngleBetween(piece.angle, want.angle), 1.0);
                const double dx = piece.x - origin.x, dy = piece.y - origin.y;
                EXPECT_LT(std::fabs(dx * uy - dy * ux), 2.0) << "off the baseline";
                const double along = dx * ux + dy * uy;
                EXPECT_GT(along, -2.0);
                EXPECT_LT(along, reach);
            }
        }
    }
}

}  // namespace

namespace {

// Labels are filled as the text's colour asks whatever an earlier fill
// left: after a page whose opaque text and white fill leave the fill type
// at white, turned text on the next page (a printer font and a
// downloaded outline at 30 and 315 degrees) is drawn with a solid fill
// and filled characters.
TEST_F(TextPages, LabelsAfterAWhiteFillAreFilledSolid) {
    for (const char16_t *face : {u"Arial", u"Liberation Sans"}) {
        for (const LONG degrees : {30, 315}) {
            SCOPED_TRACE(plat::to_utf8(face) + " at " + std::to_string(degrees));
            auto dc = Open(Devmode(kVector, DMTT_DOWNLOAD_OUTLINE, 1));
            ASSERT_NE(dc, nullptr);
            ASSERT_TRUE(dc->StartDoc(u"Labels"));
            ASSERT_TRUE(dc->StartPage());
            EXPECT_TRUE(ov910test::DrawWhiteFills(*dc, face));
            ASSERT_TRUE(dc->EndPage());
            ASSERT_TRUE(dc->StartPage());
            EXPECT_TRUE(ov910test::DrawTurnedLine(*dc, face, degrees));
            ASSERT_TRUE(dc->EndPage());
            ASSERT_TRUE(dc->EndDoc());
            dc.reset();
            ov910test::ExpectLabelsFilledSolid(ov910test::ReadFileBytes(plat::spooler::LastJobFile()),
                                               face == std::u16string(u"Arial") ? "SD" : "FI");
        }
    }
}

}  // namespace
