// TrueType text downloaded to the printer, printed straight to the printer
// and journaled and played, on raster and vector pages, judged character
// by character against what the same GDI calls draw in a memory bitmap.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

#include "gdi_pages.h"
#include "ov910_fixture.h"
#include "plat/fontmap.h"
#include "screen_pages.h"

namespace {

constexpr LONG kRaster = 0, kVector = 1;
constexpr LONG kEm = 100;  // pixels: 12 points at 600 dpi
// A character prints as drawn when its ink and the screen's lie within
// two pixels of each other (a run's characters advance by the outline's
// fraction of a pixel, the screen's by whole pixels), but for a few
// pixels of the outline drawn on each.  A character missing or another
// one in its place is hundreds of pixels apart.
constexpr int kSlack = 2;
constexpr size_t kMostApart = 20;

// A line of a page: its characters, where its baseline starts, its turn,
// and where each character starts along the baseline (and the last ends),
// as the printer's device context lays it out.
struct Line {
    std::u16string text;
    POINTL at;
    LONG degrees;
    std::vector<LONG> edges;
};

void Draw(HDC dc, const char16_t *face, const std::vector<Line> &lines) {
    for (const Line &l : lines)
        ov910test::DrawGdiLine(dc, {face, -kEm, l.degrees, l.at.x, l.at.y, l.text});
}

// The ink either page has that the other has nothing of nearby, counted
// per character of the lines (line, character), and beside them all.
struct Apart {
    std::map<std::pair<size_t, size_t>, size_t> perChar;
    size_t stray = 0;
};

void CountApart(const pcltest::PclPage &a, const pcltest::PclPage &b, const std::vector<Line> &lines, LONG ascent,
                LONG descent, Apart &out) {
    for (int32_t y = 0; y < a.height; ++y) {
        const uint8_t *row = a.bits.data() + static_cast<size_t>(y) * a.stride;
        for (int32_t byte = 0; byte < a.stride; ++byte) {
            for (int32_t x = byte * 8; row[byte] != 0 && x < byte * 8 + 8; ++x) {
                if (!a.Black(x, y))
                    continue;
                bool near = false;
                for (int32_t dy = -kSlack; dy <= kSlack && !near; ++dy)
                    for (int32_t dx = -kSlack; dx <= kSlack && !near; ++dx)
                        near = b.Black(x + dx, y + dy);
                if (near)
                    continue;
                bool placed = false;
                for (size_t i = 0; i < lines.size() && !placed; ++i) {
                    const Line &l = lines[i];
                    const double ux = std::cos(l.degrees * M_PI / 180), uy = -std::sin(l.degrees * M_PI / 180);
                    const double dx = x + 0.5 - l.at.x, dy = y + 0.5 - l.at.y;
                    const double along = dx * ux + dy * uy, across = -dx * uy + dy * ux;
                    if (across < -ascent - kSlack || across > descent + kSlack || along < -2 * kSlack ||
                        along > l.edges.back() + 2 * kSlack)
                        continue;
                    const auto k =
                        std::upper_bound(l.edges.begin(), l.edges.end(), std::lround(along)) - l.edges.begin();
                    ++out.perChar[{i, static_cast<size_t>(std::clamp<ptrdiff_t>(k, 1, l.text.size()) - 1)}];
                    placed = true;
                }
                out.stray += !placed;
            }
        }
    }
}

// The characters whose ink lies apart on the two pages, named with how
// many pixels ("U+00C9 1718"), and the stray ink's.
std::string Misprinted(const pcltest::PclPage &printed, const pcltest::PclPage &screen, const std::vector<Line> &lines,
                       LONG ascent, LONG descent) {
    Apart apart;
    CountApart(printed, screen, lines, ascent, descent, apart);
    CountApart(screen, printed, lines, ascent, descent, apart);
    std::string out;
    for (const auto &[at, n] : apart.perChar) {
        if (n < kMostApart)
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "U+%04X %zu ", static_cast<unsigned>(lines[at.first].text[at.second]), n);
        out += name;
    }
    if (apart.stray >= kMostApart)
        out += "beside the lines " + std::to_string(apart.stray);
    return out;
}

class PrintedCharacters : public ov910test::Ov910 {
protected:
    static std::vector<BYTE> Settings(LONG mode) {
        std::vector<BYTE> dm = DriverDevmode();
        if (!dm.empty())
            Area(dm).iGraphicsMode = mode;
        return dm;
    }

    // Sets `chars` in lines that fit the page: the first `upright` of them
    // upright from (300, y) down, the rest turned by 30 degrees below
    // those; the font's ascent and descent.
    static std::vector<Line> LayOut(const char16_t *face, const std::u16string &chars, size_t upright, LONG y,
                                    LONG *ascent, LONG *descent) {
        HDC ic = CreateICW(nullptr, ov910test::kPrinter, nullptr, nullptr);
        EXPECT_NE(ic, nullptr);
        HFONT font = CreateFontW(-kEm, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
        HGDIOBJ old = SelectObject(ic, font);
        TEXTMETRICW tm{};
        EXPECT_TRUE(GetTextMetricsW(ic, &tm));
        *ascent = tm.tmAscent;
        *descent = tm.tmDescent;
        auto extent = [&](const std::u16string &s) {
            SIZE size{};
            GetTextExtentPoint32W(ic, s.data(), static_cast<int>(s.size()), &size);
            return size.cx;
        };
        constexpr LONG kLeading = 150;
        std::vector<Line> lines;
        size_t next = 0;
        auto fill = [&](POINTL at, LONG degrees, LONG room) {
            Line line{{}, at, degrees, {0}};
            while (next < chars.size() && extent(line.text + chars[next]) <= room) {
                line.text += chars[next++];
                line.edges.push_back(extent(line.text));
            }
            lines.push_back(line);
        };
        while (next < upright) {  // `fill` moves `next` on
            fill({300, y}, 0, 4300);
            y += kLeading;
        }
        // Turned lines, each the leading further across the first.
        const POINTL turned{300, y + 1800};
        for (LONG k = 0; next < chars.size(); ++k)
            fill({turned.x + static_cast<LONG>(std::lround(kLeading * k * std::sin(M_PI / 6))),
                  turned.y + static_cast<LONG>(std::lround(kLeading * k * std::cos(M_PI / 6)))},
                 30, 3400);
        SelectObject(ic, old);
        DeleteObject(font);
        DeleteDC(ic);
        // Every line on the page, whole.
        for (const Line &l : lines) {
            const double a = l.degrees * M_PI / 180, far = l.edges.back();
            const double endX = l.at.x + far * std::cos(a), endY = l.at.y - far * std::sin(a);
            EXPECT_TRUE(endX < 4700 && endY > 2 * kEm && l.at.y + 2 * kEm < 6300) << plat::to_utf8(l.text);
        }
        return lines;
    }

    // Every character of `lines` in `face` prints as the screen draws it,
    // on the roads (journaled or not) and pages (raster or vector) given.
    static void ExpectPrintedAsDrawn(const char16_t *face, const std::vector<Line> &lines, LONG ascent, LONG descent,
                                     std::initializer_list<bool> roads, std::initializer_list<LONG> modes) {
        const pcltest::PclPage screen = ov910test::ScreenPage([&](HDC dc) { Draw(dc, face, lines); });
        for (bool journaled : roads) {
            for (LONG mode : modes) {
                SCOPED_TRACE(std::string(journaled ? "journaled" : "direct") +
                             (mode == kVector ? ", vector" : ", raster"));
                // Character substitution is what has a plain job finished
                // on the host, through its journal.
                StoreCharSubst(journaled ? 1 : 0);
                const pcltest::PclPage printed = ov910test::PrintedPage(ov910test::PrintGdiPage(
                    ov910test::kPrinter, Settings(mode), [&](HDC dc) { Draw(dc, face, lines); }));
                EXPECT_EQ(Misprinted(printed, screen, lines, ascent, descent), "");
            }
        }
    }
};

// A line in a fixed-pitch face whose glyphs do not all step by one whole
// number of pixels prints on the journaled road where the screen draws it:
// Liberation Mono's ypogegrammeni has no width, DejaVu Sans Mono's pitch
// at this size is 60.2 pixels.
TEST_F(PrintedCharacters, AFixedPitchLineOfUnevenStepsPrintsWhereDrawnWhenJournaled) {
    struct Case {
        const char16_t *face;
        std::u16string text;
    } cases[] = {
        {u"Liberation Mono", u"ABC\u037aDEFGH\u037aIJKL"},
        {u"DejaVu Sans Mono", u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(plat::to_utf8(c.face));
        LONG ascent = 0, descent = 0;
        const std::vector<Line> lines = LayOut(c.face, c.text, c.text.size(), 300, &ascent, &descent);
        ASSERT_EQ(lines.size(), 1u);
        ExpectPrintedAsDrawn(c.face, lines, ascent, descent, {true}, {kVector});
    }
}

// Every character of Windows Latin 1, Latin Extended-A, Greek and Cyrillic
// that the face holds prints as that face's character, where drawn: in
// PCL runs upright, in HP-GL/2 labels turned by 30 degrees (the printer's
// default settings download the face as outlines and print turned text as
// labels), on either road, on raster and vector pages.  É among them, whose
// place among the face's glyphs falls on Latin 1's soft hyphen, and the
// characters whose place falls on a byte 32 of the driver's own symbol
// sets, which labels read as a space.
class EveryCharacter : public PrintedCharacters,
                       public ::testing::WithParamInterface<std::tuple<const char16_t *, bool>> {};

TEST_P(EveryCharacter, PrintsAsDrawnUprightAndTurned) {
    const auto [face, journaled] = GetParam();
    // The characters of the four ranges the face holds.
    static const char16_t kLatin1Specials[] = u"\u20ac\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039"
                                              u"\u0152\u017d\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122"
                                              u"\u0161\u203a\u0153\u017e\u0178";
    std::u16string ranges = kLatin1Specials;
    for (char16_t c = 0x20; c < 0x500; ++c)
        if (c < 0x7F || (c >= 0xA0 && c < 0x180) || c >= 0x370)
            ranges += c;
    LOGFONTW lf{};
    lf.lfHeight = -kEm;
    std::u16string(face).copy(lf.lfFaceName, LF_FACESIZE - 1);
    const std::shared_ptr<plat::Font> font = plat::RealizeFont(lf, nullptr, 600);
    ASSERT_TRUE(font && !font->isDevice());
    std::u16string held;
    for (char16_t c : ranges)
        if (font->Glyph(c) != 0)
            held += c;
    ASSERT_GT(held.size(), 500u);

    // About half upright, the rest turned.
    LONG ascent = 0, descent = 0;
    const std::vector<Line> lines = LayOut(face, held, held.size() / 2, 250, &ascent, &descent);
    ExpectPrintedAsDrawn(face, lines, ascent, descent, {journaled}, {kRaster, kVector});
}

INSTANTIATE_TEST_SUITE_P(FacesAndRoads, EveryCharacter,
                         ::testing::Combine(::testing::Values(u"Liberation Sans", u"Liberation Serif",
                                                              u"Liberation Mono", u"DejaVu Sans", u"DejaVu Serif",
                                                              u"DejaVu Sans Mono"),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char16_t *, bool>> &info) {
                             std::string name;
                             for (const char16_t *c = std::get<0>(info.param); *c; ++c)
                                 if (*c != u' ')
                                     name += static_cast<char>(*c);
                             return name + (std::get<1>(info.param) ? "Journaled" : "Direct");
                         });

}  // namespace
