// Pictures of window trees: window DCs, the painters of the predefined
// controls, the frame of a top-level window, and the PNG file of a
// picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/userscript.h"

namespace {

using namespace plat::user;

constexpr COLORREF kFace = RGB(192, 192, 192), kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// Answers TRUE to WM_INITDIALOG alone and leaves the rest to the default handling, so nothing here
// alters what the pictures show.
INT_PTR Quiet(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// The pixels of a picture, read back through GDI.
class Picture {
public:
    // Copies every pixel out, so the caller may delete the bitmap as soon as this returns.
    explicit Picture(HBITMAP bitmap) {
        BITMAP bm{};
        GetObjectW(bitmap, sizeof bm, &bm);
        cx_ = bm.bmWidth;
        cy_ = bm.bmHeight;
        pixels_.resize(size_t(cx_) * size_t(cy_));
        BITMAPINFO bi{};
        // The negative height asks for rows from the top down, so row 0 is the top of the picture.
        // At 32 bits a pixel the rows need no padding, which lets at() index by y * cx + x.
        bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), cx_, -cy_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        HDC dc = CreateCompatibleDC(nullptr);
        GetDIBits(dc, bitmap, 0, static_cast<UINT>(cy_), pixels_.data(), &bi, DIB_RGB_COLORS);
        DeleteDC(dc);
    }
    LONG cx() const { return cx_; }
    LONG cy() const { return cy_; }
    // Does no range check: x and y must lie inside the picture.
    COLORREF at(LONG x, LONG y) const {
        uint32_t v = pixels_[size_t(y) * size_t(cx_) + size_t(x)];
        // A DIB pixel is 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so red, 0x00FF0000 in the
        // buffer, comes back as 0x000000FF.
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // Pixels of a colour inside a rectangle.
    int count(RECT r, COLORREF c) const {
        // The rectangle is clipped to the picture, so it may reach outside; its right and bottom
        // edges are not counted.
        int n = 0;
        for (LONG y = std::max(0L, long(r.top)); y < std::min(cy_, r.bottom); ++y)
            for (LONG x = std::max(0L, long(r.left)); x < std::min(cx_, r.right); ++x) n += at(x, y) == c;
        return n;
    }

private:
    LONG cx_ = 0, cy_ = 0;
    std::vector<uint32_t> pixels_;
};

// A control's rectangle in the picture of its top-level dialog.
RECT InPicture(HWND dialog, HWND control, int border, int caption) {
    RECT r;
    GetWindowRect(control, &r);
    POINT o{0, 0};
    ClientToScreen(dialog, &o);
    return RECT{r.left - o.x + border, r.top - o.y + border + caption, r.right - o.x + border,
                r.bottom - o.y + border + caption};
}

class Paint : public ::testing::Test {
protected:
    void SetUp() override {
        dialog_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Quiet, 0);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use dialog_
        // without checking it.
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override { DestroyWindow(dialog_); }
    HWND item(int id) const { return GetDlgItem(dialog_, id); }
    HWND dialog_ = nullptr;
};

TEST_F(Paint, AWindowDcIsHeldOnceAndGivesBackItsState) {
    HDC a = GetDC(item(102));
    ASSERT_NE(a, nullptr);
    SetTextColor(a, RGB(1, 2, 3));
    HDC b = GetDC(item(102));
    EXPECT_EQ(a, b) << "one DC per window";
    // Both calls count as holders of the one DC, so it takes two releases to let go of it.
    EXPECT_EQ(ReleaseDC(item(102), b), 1);
    EXPECT_EQ(GetTextColor(a), RGB(1, 2, 3)) << "still held";
    EXPECT_EQ(ReleaseDC(item(102), a), 1);
    // Nobody holds the DC at this point, so the text colour is back at black instead of RGB(1, 2,
    // 3).
    HDC c = GetDC(item(102));
    EXPECT_EQ(GetTextColor(c), kBlack) << "the last release takes back what holders changed";
    RECT r;
    GetClientRect(item(102), &r);
    EXPECT_EQ(GetPixel(c, r.right - 1, r.bottom - 1) == CLR_INVALID, false) << "draws into the window's picture";
    // Client coordinates run to right - 1, so x = right is the first column outside.
    EXPECT_EQ(GetPixel(c, r.right, 0), CLR_INVALID) << "and nowhere beyond it";
    ReleaseDC(item(102), c);
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST_F(Paint, APictureHasTheDialogsFrameCaptionAndPaintedControls) {
    SendDlgItemMessageW(dialog_, 106, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Letter"));
    SendDlgItemMessageW(dialog_, 106, CB_SETCURSEL, 0, 0);
    CheckDlgButton(dialog_, 103, BST_CHECKED);
    CheckDlgButton(dialog_, 105, BST_CHECKED);
    SetDlgItemTextW(dialog_, 102, u"Tekst");
    // Item 2 is disabled so that its grey text can be checked against the black frame of the
    // default button.
    EnableWindow(item(2), FALSE);
    ShowWindow(dialog_, SW_SHOWNORMAL);

    RECT client;
    GetClientRect(dialog_, &client);
    const int border = 3, caption = GetSystemMetrics(SM_CYCAPTION);
    const SIZE size = RenderedSize(dialog_);
    // The picture is the client area with a border on all four sides and the caption on top, hence
    // two borders each way but one caption.
    EXPECT_EQ(size.cx, client.right + 2 * border);
    EXPECT_EQ(size.cy, client.bottom + 2 * border + caption);
    HBITMAP bitmap = RenderWindow(dialog_);
    ASSERT_NE(bitmap, nullptr);
    Picture p(bitmap);
    DeleteObject(bitmap);
    ASSERT_EQ(p.cx(), size.cx);
    ASSERT_EQ(p.cy(), size.cy);

    // The caption bar in the caption colour, its title in white.
    RECT bar{border, border, p.cx() - border, border + caption - 1};
    EXPECT_GT(p.count(bar, GetSysColor(COLOR_ACTIVECAPTION)), 100);
    EXPECT_GT(p.count(bar, kWhite), 10) << "the title";
    // The client area in the face colour.
    EXPECT_EQ(p.at(border + 2, p.cy() - border - 2), kFace);
    // The edit: white with black text, a sunken edge.
    RECT edit = InPicture(dialog_, item(102), border, caption);
    EXPECT_GT(p.count(edit, kWhite), 50);
    EXPECT_GT(p.count(edit, kBlack), 10) << "its text";
    EXPECT_EQ(p.at(edit.left, edit.top), GetSysColor(COLOR_BTNSHADOW));
    // The checked box has its mark; the radio button its dot.
    RECT check = InPicture(dialog_, item(103), border, caption);
    // A square of 9 by 9 pixels around the middle of the control's height. It ends left of the
    // label, whose black letters would otherwise count as the mark.
    RECT box{check.left + 2, (check.top + check.bottom) / 2 - 4, check.left + 11, (check.top + check.bottom) / 2 + 5};
    EXPECT_GT(p.count(box, kBlack), 10);
    RECT two = InPicture(dialog_, item(105), border, caption), one = InPicture(dialog_, item(104), border, caption);
    // Covers 6 by 6 pixels in the middle of the circle. The two buttons are compared with each
    // other, so black that both circles share does not decide the result.
    auto dot = [](RECT r) { return RECT{r.left + 3, (r.top + r.bottom) / 2 - 3, r.left + 9, (r.top + r.bottom) / 2 + 3}; };
    EXPECT_GT(p.count(dot(two), kBlack), p.count(dot(one), kBlack));
    // The combo box shows its selection beside its drop-down button.
    RECT combo = InPicture(dialog_, item(106), border, caption);
    // Leaves off the 18 pixels at the right that hold the button and keeps to the top 19 lines, so
    // that only the selected text is counted.
    RECT field{combo.left + 2, combo.top + 2, combo.right - 18, combo.top + 19};
    EXPECT_GT(p.count(field, kBlack), 10) << "Letter";
    // The default button has its black frame; the disabled one grey text
    // and no black at all inside its edges.
    RECT ok = InPicture(dialog_, item(1), border, caption);
    EXPECT_EQ(p.at(ok.left, (ok.top + ok.bottom) / 2), kBlack);
    RECT cancel = InPicture(dialog_, item(2), border, caption);
    // Moves 3 pixels in on every side so that the edges of the button do not count.
    RECT inside{cancel.left + 3, cancel.top + 3, cancel.right - 3, cancel.bottom - 3};
    EXPECT_EQ(p.count(inside, kBlack), 0);
    EXPECT_GT(p.count(inside, GetSysColor(COLOR_BTNSHADOW)), 5);
}

// A sheet whose titles are wider together than the sheet puts its tabs in
// rows: every tab inside the tab control and drawn with its title, the
// chosen tab's row next to the page, the page and the buttons below the
// rows.
TEST_F(Paint, TabsThatDoNotFitOneRowStandInRowsInsideTheSheet) {
    const char16_t *titles[] = {u"Papir/output",        u"Dokumentindstillinger", u"Udskriftskvalitet",
                                u"Layout",              u"Vandmærker",            u"Brugerindstillinger",
                                u"Systemkonfiguration", u"Om"};
    std::vector<HPROPSHEETPAGE> pages;
    for (const char16_t *t : titles) {
        // All pages share template 200; PSP_USETITLE puts the given title on the tab instead of
        // the template's own caption.
        PROPSHEETPAGEW p{sizeof p, PSP_USETITLE, nullptr, MAKEINTRESOURCEW(200), nullptr, t, Quiet, 0, nullptr, nullptr};
        pages.push_back(CreatePropertySheetPageW(&p));
    }
    // Counts the checks that ran to their end. An ASSERT inside the lambda leaves only the lambda,
    // so the count of 2 at the end also catches a pass cut short or a step that never ran.
    int checked = 0;
    auto check = [&](HWND sheet) {
        HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
        // The same tab control is needed in two systems: control is in picture coordinates for
        // counting pixels, inSheet in the sheet's client coordinates for comparing positions.
        RECT client{}, control = InPicture(sheet, tabs, 3, GetSystemMetrics(SM_CYCAPTION));
        GetClientRect(sheet, &client);
        RECT inSheet{};
        GetWindowRect(tabs, &inSheet);
        // A RECT is laid out as two POINTs, so both corners are mapped from the screen in one
        // call.
        MapWindowPoints(nullptr, sheet, reinterpret_cast<POINT *>(&inSheet), 2);
        EXPECT_TRUE(inSheet.left >= 0 && inSheet.right <= client.right && inSheet.bottom <= client.bottom);
        const auto rows = static_cast<int>(SendMessageW(tabs, TCM_GETROWCOUNT, 0, 0));
        EXPECT_GE(rows, 2);
        HBITMAP bitmap = RenderWindow(sheet);
        ASSERT_NE(bitmap, nullptr);
        Picture picture(bitmap);
        DeleteObject(bitmap);
        const int chosen = static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
        // Becomes the lowest edge of all tabs, which is where the rows end, measured from the top
        // of the tab control.
        LONG rowsBottom = 0;
        for (int i = 0; i < static_cast<int>(std::size(titles)); ++i) {
            RECT t{};
            ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&t)));
            EXPECT_TRUE(t.left >= 0 && t.top >= 0 && t.right <= inSheet.right - inSheet.left && t.right > t.left)
                << plat::to_utf8(titles[i]);
            rowsBottom = std::max(rowsBottom, t.bottom);
            // Item rectangles are relative to the tab control, so its place in the picture is
            // added; the few pixels taken off each side keep the tab's edges out of the count.
            RECT title{control.left + t.left + 4, control.top + t.top + 4, control.left + t.right - 4,
                       control.top + t.bottom - 2};
            EXPECT_GT(picture.count(title, kBlack), 10) << plat::to_utf8(titles[i]);
            // The top four lines of the tab, where its white highlight runs. A tab covered by the
            // row in front of it would lack them.
            RECT edge{control.left + t.left + 2, control.top + t.top, control.left + t.right - 2, control.top + t.top + 4};
            EXPECT_GT(picture.count(edge, kWhite), 10)
                << plat::to_utf8(titles[i]) << ": its top edge";
        }
        RECT selected{};
        SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(chosen), reinterpret_cast<LPARAM>(&selected));
        EXPECT_EQ(selected.bottom, rowsBottom) << "the chosen tab's row lies next to the page";
        RECT page{}, ok{};
        GetWindowRect(SheetPages(sheet)[static_cast<size_t>(chosen)], &page);
        GetWindowRect(GetDlgItem(sheet, IDOK), &ok);
        MapWindowPoints(nullptr, sheet, reinterpret_cast<POINT *>(&page), 2);
        MapWindowPoints(nullptr, sheet, reinterpret_cast<POINT *>(&ok), 2);
        // rowsBottom is relative to the tab control, so the control's own top is added before
        // comparing with the page.
        EXPECT_GE(page.top, inSheet.top + rowsBottom);
        EXPECT_GE(ok.top, inSheet.bottom);
        ++checked;
    };
    ScriptPush([&](HWND sheet) {
        check(sheet);
        // Index 7 is the last of the eight tabs. The second check then shows that the chosen tab's
        // row lies next to the page for this choice as well.
        ASSERT_TRUE(SheetSelectTab(sheet, 7));
        check(sheet);
        SheetPress(sheet, PSBTN_CANCEL);
    });
    PROPSHEETHEADERW h{sizeof h, PSH_NOAPPLYNOW, nullptr, nullptr, nullptr, u"Sheet", static_cast<UINT>(pages.size()),
                       0, pages.data()};
    // The call blocks until the step presses Cancel, and a cancelled sheet returns 0.
    EXPECT_EQ(PropertySheetW(&h), 0);
    EXPECT_EQ(checked, 2);
    // This fixture does not reset the script in TearDown, so the test does it itself.
    ScriptReset();
}

TEST_F(Paint, APngFileHoldsThePictureWhole) {
    ShowWindow(dialog_, SW_SHOWNORMAL);
    const std::string path = (std::filesystem::temp_directory_path() / "ov910_paint_test.png").string();
    ASSERT_TRUE(SaveWindowPng(dialog_, path)) << GetLastError();
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep the line from being read as a function declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the checks, so a failing one does not leave the file behind.
    std::remove(path.c_str());
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13 and checksum 4.
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 12, "IHDR", 4), 0);
    // PNG stores numbers with the high byte first. The type IHDR stands at 8 + 4 = 12, so the
    // width is at 16 and the height at 20.
    auto be32 = [&](size_t at) {
        return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
               bytes[at + 3];
    };
    const SIZE size = RenderedSize(dialog_);
    EXPECT_EQ(be32(16), uint32_t(size.cx));
    EXPECT_EQ(be32(20), uint32_t(size.cy));
    // The last chunk is empty, so the file ends with its type and a four-byte checksum, which puts
    // IEND 8 bytes before the end.
    EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - 8, "IEND", 4), 0);
    EXPECT_FALSE(SaveWindowPng(dialog_, "/no/such/folder/x.png"));
}

}  // namespace
