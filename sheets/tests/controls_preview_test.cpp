// The paper and page previews: what they draw follows the settings, and a
// click on the paper steps the paper size or turns it.
#include "controls.h"
#include "controls_fixture.h"

namespace {

using namespace ctltest;

constexpr COLORREF kWhite = RGB(255, 255, 255), kGridGrey = RGB(0xC0, 0xC0, 0xC0), kGlyphGrey = RGB(0x80, 0x80, 0x80);

class Previews : public ControlTypes {
protected:
    // The picture of a window as rows of pixels.
    struct Picture {
        LONG cx = 0, cy = 0;
        std::vector<COLORREF> pixels;
        COLORREF at(LONG x, LONG y) const { return pixels[size_t(y) * size_t(cx) + size_t(x)]; }
        // The smallest rectangle holding every pixel of a colour.
        RECT box(COLORREF colour) const {
            RECT r{cx, cy, -1, -1};
            for (LONG y = 0; y < cy; ++y)
                for (LONG x = 0; x < cx; ++x)
                    if (at(x, y) == colour)
                        r = RECT{std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1),
                                 std::max(r.bottom, y + 1)};
            return r;
        }
        // Runs of a colour along a row or a column.
        int runs(COLORREF colour, LONG fixed, bool row, LONG from, LONG to) const {
            int n = 0;
            bool in = false;
            for (LONG i = from; i < to; ++i) {
                const bool hit = (row ? at(i, fixed) : at(fixed, i)) == colour;
                n += hit && !in;
                in = hit;
            }
            return n;
        }
    };
    static Picture Take(HWND w) {
        Picture p;
        HBITMAP bitmap = plat::user::RenderWindow(w);
        const SIZE size = plat::user::RenderedSize(w);
        p.cx = size.cx;
        p.cy = size.cy;
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        for (LONG y = 0; y < p.cy; ++y)
            for (LONG x = 0; x < p.cx; ++x)
                p.pixels.push_back(GetPixel(dc, x, y) & 0xFFFFFF);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
        return p;
    }
    static LONG Width(const RECT &r) { return r.right - r.left; }
    static LONG Height(const RECT &r) { return r.bottom - r.top; }
};

TEST_F(Previews, ThePaperFollowsItsSizeAndOrientation) {
    HWND paper = Make(Class(u"_Paper").c_str(), 600, 0, u"", 10, 10, 220, 180);
    Set(kPaperOffset, kA4);
    _CONTROL &c = Start(Control(13, 600, UI_NONE));
    const RECT a4 = Take(paper).box(kWhite);
    ASSERT_GT(Width(a4), 20);
    EXPECT_LT(Width(a4), Height(a4));
    // A4 is 1 : 1.414.
    EXPECT_NEAR(double(Height(a4)) / Width(a4), 1.414, 0.05);

    Set(kOrientationOffset, 1);
    CtlRefresh(page_, &c, state_);
    const RECT turned = Take(paper).box(kWhite);
    EXPECT_NEAR(Width(turned), Height(a4), 1);
    EXPECT_NEAR(Height(turned), Width(a4), 1);

    Set(kOrientationOffset, 0);
    Set(kPaperOffset, kA3);
    CtlRefresh(page_, &c, state_);
    const RECT a3 = Take(paper).box(kWhite);
    EXPECT_GT(Width(a3), Width(a4));
    EXPECT_GT(Height(a3), Height(a4));
    // For a person to look at: A3 with four pages a side, in the build folder.
    Set(kPagesOffset, 2);
    CtlRefresh(page_, &c, state_);
    EXPECT_TRUE(plat::user::SaveWindowPng(paper, std::string(OV_TEST_BINARY_DIR) + "/paper_preview.png"));
}

TEST_F(Previews, TheGridFollowsPagesPerSheet) {
    HWND paper = Make(Class(u"_Paper").c_str(), 600, 0, u"", 10, 10, 220, 180);
    Set(kPaperOffset, kA4);
    Set(kSeparatorsOffset, 1);
    _CONTROL &c = Start(Control(13, 600, UI_NONE));
    struct Case {
        LONG pages, orientation;
        int vertical, horizontal;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 1, 0}, {2, 0, 1, 1}, {3, 0, 1, 2},
                 {4, 0, 1, 3}, {5, 0, 2, 2}, {6, 0, 3, 3}, {6, 1, 3, 3}};
    for (const Case &k : cases) {
        Set(kPagesOffset, k.pages);
        Set(kOrientationOffset, k.orientation);
        CtlRefresh(page_, &c, state_);
        const Picture p = Take(paper);
        const RECT sheet = p.box(kWhite);
        // Across the paper at three tenths, between any grid's lines.
        const LONG y = sheet.top + Height(sheet) * 3 / 10, x = sheet.left + Width(sheet) * 3 / 10;
        EXPECT_EQ(p.runs(kGridGrey, y, true, sheet.left, sheet.right), k.vertical) << k.pages << " " << k.orientation;
        EXPECT_EQ(p.runs(kGridGrey, x, false, sheet.top, sheet.bottom), k.horizontal) << k.pages << " " << k.orientation;
    }
}

TEST_F(Previews, AClickOnThePaperStepsItsSizeOrTurnsIt) {
    HWND paper = Make(Class(u"_Paper").c_str(), 600, 0, u"", 10, 10, 220, 180);
    Set(kPaperOffset, kA4);
    Start(Control(13, 600, UI_NONE));
    auto click = [&](LONG x, LONG y, WPARAM keys) {
        SendMessageW(paper, WM_LBUTTONDOWN, keys, MAKELONG(WORD(x), WORD(y)));
        SendMessageW(paper, WM_LBUTTONUP, 0, MAKELONG(WORD(x), WORD(y)));
    };
    // The next paper whose program holds: A5's does not.
    click(100, 90, 0);
    EXPECT_EQ(Get(kPaperOffset), kA3);
    EXPECT_TRUE(state_->dwFlags & PSF_CHANGED);
    // Past the last, the first.
    click(100, 90, 0);
    EXPECT_EQ(Get(kPaperOffset), 0);
    // With Ctrl held it turns; beside the paper nothing happens.
    click(100, 90, MK_CONTROL);
    EXPECT_EQ(Get(kOrientationOffset), 1);
    click(2, 2, 0);
    EXPECT_EQ(Get(kPaperOffset), 0);
    EXPECT_EQ(Get(kOrientationOffset), 1);
    click(100, 90, MK_CONTROL);
    EXPECT_EQ(Get(kOrientationOffset), 0);
    // The picture followed: Letter, upright.
    const RECT letter = Take(paper).box(kWhite);
    EXPECT_NEAR(double(Height(letter)) / Width(letter), 11.0 / 8.5, 0.05);
}

TEST_F(Previews, PaperSizesInTheUnitsTheyAreShownIn) {
    SetSeparator(u",");
    WriteProfileStringW(u"Intl", u"iMeasure", u"1");
    struct Case {
        LONG value, unitKind, override_;
        bool edge;
        const char16_t *text;
    } cases[] = {
        {2480, 1, 0, false, u"209,9 mm"},  {2480, 1, 0, true, u"210 mm"},  {2480, 2, 0, false, u"8,26\""},
        {3000, 2, 0, false, u"10\""},      {2550, 2, 0, false, u"8,50\""}, {2480, 3, 1, false, u"209,9 mm"},
        {2480, 3, 0, false, u"8,26\""},    {2480, 0, 1, false, u"8,26\""}, {-5, 1, 0, false, u"0 mm"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(PaperSizeText(k.value, 300, k.unitKind, k.override_, k.edge), k.text)
            << k.value << " kind " << k.unitKind;
    EXPECT_EQ(PaperSizeText(2480, 0, 1, 0, false), u"");
}

TEST_F(Previews, ThePageShowsOrientationMirrorNegativeAndRotation) {
    HWND preview = Make(Class(u"_Page").c_str(), 601, 0, u"", 10, 10, 120, 120);
    Set(kScaleOffset, 100);
    _CONTROL &c = Start(Control(23, 601, UI_NONE));
    auto show = [&](LONG orientation, LONG mirror, LONG negative, LONG rotation) {
        Set(kOrientationOffset, orientation);
        Set(kMirrorOffset, mirror);
        Set(kNegativeOffset, negative);
        Set(kRotationOffset, rotation);
        CtlRefresh(page_, &c, state_);
        return Take(preview);
    };
    // Upright: the F's stem runs down its left side, its top arm across.
    Picture p = show(0, 0, 0, 0);
    RECT sheet = p.box(kWhite), glyph = p.box(kGlyphGrey);
    EXPECT_LT(Width(sheet), Height(sheet));
    ASSERT_GT(Width(glyph), 10);
    EXPECT_EQ(p.at(glyph.left + 1, glyph.bottom - 2), kGlyphGrey);
    EXPECT_NE(p.at(glyph.right - 2, glyph.bottom - 2), kGlyphGrey);
    EXPECT_EQ(p.at(glyph.right - 2, glyph.top + 1), kGlyphGrey);
    // Mirrored: the stem on the right.
    p = show(0, 1, 0, 0);
    glyph = p.box(kGlyphGrey);
    EXPECT_EQ(p.at(glyph.right - 2, glyph.bottom - 2), kGlyphGrey);
    EXPECT_NE(p.at(glyph.left + 1, glyph.bottom - 2), kGlyphGrey);
    // Turned half way: the arm along the bottom, the stem on the right.
    p = show(0, 0, 0, 2);
    glyph = p.box(kGlyphGrey);
    EXPECT_EQ(p.at(glyph.left + 1, glyph.bottom - 2), kGlyphGrey);
    EXPECT_NE(p.at(glyph.left + 1, glyph.top + 1), kGlyphGrey);
    // Landscape and negative: a grey page on its side, a white glyph.
    p = show(1, 0, 1, 0);
    sheet = p.box(kGlyphGrey);
    glyph = p.box(kWhite);
    EXPECT_GT(Width(sheet), Height(sheet));
    EXPECT_GT(Width(glyph), 10);
    EXPECT_TRUE(glyph.left > sheet.left && glyph.right < sheet.right);
    EXPECT_TRUE(plat::user::SaveWindowPng(preview, std::string(OV_TEST_BINARY_DIR) + "/page_preview.png"));
}

}  // namespace
