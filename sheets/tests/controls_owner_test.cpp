// The owner-drawn button (type 25): its pictures by state, its clicks as
// a push button's, and the parent or client that draws it instead.
#include "controls.h"
#include "controls_fixture.h"

namespace {

using namespace ctltest;

constexpr COLORREF kNormal = RGB(0xC0, 0xC0, 0xC0), kPressed = RGB(0x40, 0x40, 0x40), kFocused = RGB(255, 255, 0);

class OwnerButtons : public ControlTypes {
protected:
    void SetUp() override {
        ControlTypes::SetUp();
        button_ = Make(Class(u"_OwnerButton").c_str(), 700, 0, u"", 10, 10, 40, 30);
        static const _Setting faces[] = {{150, nullptr}};   // "4020,4021,4022"
        c_ = &Start(Control(25, 700, Uicb(104), faces, 1));
    }
    COLORREF Pixel(LONG x, LONG y) {
        HBITMAP picture = plat::user::RenderWindow(button_);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, picture);
        const COLORREF c = GetPixel(dc, x, y) & 0xFFFFFF;
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(picture);
        return c;
    }
    void Mouse(UINT msg, LONG x, LONG y) { SendMessageW(button_, msg, 0, MAKELONG(WORD(x), WORD(y))); }
    HWND button_ = nullptr;
    _CONTROL *c_ = nullptr;
};

TEST_F(OwnerButtons, PicturesFollowPressAndFocusAndAClickCounts) {
    SetFocus(page_);
    EXPECT_EQ(Pixel(1, 1), kNormal);
    EXPECT_EQ(Pixel(8, 8), RGB(0, 0, 0));
    // Pressed and dragged out: the focused picture, and no click.
    Mouse(WM_LBUTTONDOWN, 5, 5);
    EXPECT_EQ(Pixel(1, 1), kPressed);
    EXPECT_EQ(SendMessageW(button_, BM_GETSTATE, 0, 0), BST_PUSHED | BST_FOCUS);
    Mouse(WM_MOUSEMOVE, 60, 5);
    EXPECT_EQ(Pixel(1, 1), kFocused);
    Mouse(WM_LBUTTONUP, 60, 5);
    EXPECT_EQ(Get(104), 0);
    // Back inside before the release: pressed again, and the click counts.
    Mouse(WM_LBUTTONDOWN, 5, 5);
    Mouse(WM_MOUSEMOVE, 60, 5);
    Mouse(WM_MOUSEMOVE, 6, 6);
    EXPECT_EQ(Pixel(1, 1), kPressed);
    Mouse(WM_LBUTTONUP, 6, 6);
    EXPECT_EQ(Get(104), 1);
    EXPECT_TRUE(state_->dwFlags & PSF_CHANGED);
    EXPECT_EQ(SendMessageW(button_, BM_GETSTATE, 0, 0), BST_FOCUS);
    SetFocus(page_);
    EXPECT_EQ(Pixel(1, 1), kNormal);
}

TEST_F(OwnerButtons, DefaultStyleFrameAndDisabledGrey) {
    EXPECT_EQ(SendMessageW(button_, WM_GETDLGCODE, 0, 0), DLGC_BUTTON);
    SendMessageW(button_, BM_SETSTYLE, 1, 0);
    EXPECT_EQ(SendMessageW(button_, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    // The default button's frame lies just outside its picture.
    EXPECT_EQ(Pixel(24, 5), GetSysColor(COLOR_BTNSHADOW));
    SendMessageW(button_, BM_SETSTYLE, 0, 0);
    EXPECT_EQ(Pixel(24, 5), GetSysColor(COLOR_BTNFACE));
    // Disabled: a one-bit copy in the shadow and face colours only.
    EnableWindow(button_, FALSE);
    for (POINT p : {POINT{1, 1}, POINT{8, 8}, POINT{22, 14}}) {
        const COLORREF c = Pixel(p.x, p.y);
        EXPECT_TRUE(c == GetSysColor(COLOR_BTNSHADOW) || c == GetSysColor(COLOR_BTNFACE)) << p.x << "," << p.y;
    }
    EXPECT_NE(Pixel(1, 1), Pixel(8, 8));
}

TEST_F(OwnerButtons, AClientThatDrawsItKeepsTheButtonsPicturesOff) {
    UseClient([](const _UICALLBACK &f) -> LONG_PTR { return f.iReason == UIREASON_DRAW_ITEM ? 1 : 0; });
    // Only a control with a client id has a client.
    c_->idCallback = 5;
    EXPECT_NE(Pixel(8, 8), RGB(0, 0, 0));
    const std::vector<DWORD> reasons = Reasons();
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), DWORD(UIREASON_DRAW_ITEM)), reasons.end());
}

}  // namespace
