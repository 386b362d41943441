// The image map: its regions, clicks and hit test, its picture, and the
// control types that fill it (12) and show a picture on it (1).
#include "controls.h"
#include "controls_fixture.h"

namespace {

using namespace ctltest;

// Fixture pictures: regions of 20 x 20 whose hit masks are black in their
// top-left 6 x 6 corner; a 60 x 40 background.
constexpr COLORREF kBlue = RGB(0, 0, 255), kGreen = RGB(0, 0xC0, 0), kGrey = RGB(128, 128, 128);

class ImageMaps : public ControlTypes {
protected:
    void SetUp() override {
        ControlTypes::SetUp();
        map_ = Make(Class(u"_Image").c_str(), 500, 0, u"4010", 10, 10, 80, 50);
        origin_ = POINT{10, 5};   // the background centred
    }
    // A click at a point of the background.
    void ClickAt(LONG x, LONG y) {
        SendMessageW(map_, WM_LBUTTONDOWN, 0, MAKELONG(origin_.x + x, origin_.y + y));
        SendMessageW(map_, WM_LBUTTONUP, 0, 0);
    }
    std::vector<LONG> Selected() {
        std::vector<LONG> v(static_cast<size_t>(SendMessageW(map_, IMM_SELECTEDCOUNT, 0, 0)));
        SendMessageW(map_, IMM_GETSELECTED, v.size(), reinterpret_cast<LPARAM>(v.data()));
        return v;
    }
    COLORREF Pixel(HBITMAP picture, LONG x, LONG y) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, picture);
        COLORREF c = GetPixel(dc, origin_.x + x, origin_.y + y);
        SelectObject(dc, old);
        DeleteDC(dc);
        return c;
    }
    // Groups: 0 of keys 1 and 2 (overlapping), without a setting; 1 of
    // three-state keys 3 and 4, bound to the setting at 100, key 3 not
    // offered.
    _CONTROL &StartMap() {
        static const LONG never[] = {0, -10};
        static const _Setting first[] = {{140, nullptr}, {141, nullptr}};
        static const _Setting second[] = {{142, nullptr}, {143, nullptr}};
        static const _Setting offered[] = {{0, nullptr}, {0, nullptr}, {0, nullptr}, {0, never}, {0, nullptr}};
        static const _IMAGEGROUP groups[] = {
            {2, first, UI_NONE, nullptr, nullptr, 0, nullptr, nullptr},
            {2, second, Uicb(100), nullptr, nullptr, 5, offered, nullptr},
        };
        _CONTROL c = Control(12, 500, UI_NONE);
        c.cItems = 2;
        c.pGroups = groups;
        return Start(c);
    }
    HWND map_ = nullptr;
    POINT origin_{};
};

TEST_F(ImageMaps, RepeatedClicksStepThroughOverlappingRegionsAndMasksHide) {
    IMAGEREGIONDESC background{};
    background.hResource = g.instance;
    background.idBitmap = 4010;
    SendMessageW(map_, IMM_ADDREGIONS, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&background));
    IMAGEREGIONDESC d[2] = {};
    for (int i = 0; i < 2; ++i) {
        d[i].x = 5 + 10 * i;
        d[i].y = 5;
        d[i].key = i + 1;
        d[i].hResource = g.instance;
        d[i].idBitmap = static_cast<WORD>(4001 + i);
        d[i].fEnabled = 1;
        d[i].iOrder = i;
    }
    EXPECT_EQ(SendMessageW(map_, IMM_ADDREGIONS, 2, reinterpret_cast<LPARAM>(d)), 1);
    ClickAt(20, 15);   // both regions lie here
    EXPECT_EQ(Selected(), (std::vector<LONG>{1, 0}));
    ClickAt(20, 15);
    EXPECT_EQ(Selected(), (std::vector<LONG>{2, 0}));
    ClickAt(20, 15);
    EXPECT_EQ(Selected(), (std::vector<LONG>{1, 0}));
    // Region 2's corner is black in its mask: a click there finds region
    // 1 only.
    ClickAt(17, 7);
    EXPECT_EQ(Selected(), (std::vector<LONG>{1, 0}));
    SendMessageW(map_, IMM_DESELECTGROUP, 0, 0);
    ClickAt(7, 7);   // region 1's own corner
    EXPECT_TRUE(Selected().empty());
    POINT p{origin_.x + 20, origin_.y + 15};
    ClientToScreen(map_, &p);
    EXPECT_EQ(SendMessageW(map_, IMM_HITTEST, 0, reinterpret_cast<LPARAM>(&p)), 2) << "group 0, key 2 on top";
    // A region whose picture is missing is not added.
    d[0].idBitmap = 4999;
    EXPECT_EQ(SendMessageW(map_, IMM_ADDREGIONS, 1, reinterpret_cast<LPARAM>(d)), -1);
    EXPECT_EQ(SendMessageW(map_, IMM_REGIONCOUNT, 0, 0), 4);
}

TEST_F(ImageMaps, TheControlTypeShowsItsGroupsAndAClickBecomesTheSetting) {
    Set(100, 4);
    StartMap();
    // Group 0 has no setting: the last item that holds shows.
    EXPECT_EQ(Selected(), (std::vector<LONG>{2, 0, 4, 1}));
    HBITMAP picture = plat::user::RenderWindow(map_);
    EXPECT_EQ(Pixel(picture, 20, 15), kBlue) << "region 2";
    EXPECT_EQ(Pixel(picture, 35, 20), kGrey) << "key 3 unselected, three-state";
    EXPECT_EQ(Pixel(picture, 45, 20), kGreen) << "key 4 selected";
    EXPECT_EQ(Pixel(picture, 2, 30), RGB(255, 255, 255)) << "the background";
    DeleteObject(picture);
    // Key 3 is not offered: drawn, but no click selects it.
    ClickAt(40, 25);
    EXPECT_EQ(Get(100), 4);
    // Key 4 again after key 3 was set elsewhere: the click stores it.
    Set(100, 3);
    SendMessageW(map_, IMM_SELECTREGION, 3, 1);
    ClickAt(50, 25);
    EXPECT_EQ(Get(100), 4);
    EXPECT_TRUE(state_->dwFlags & PSF_CHANGED);
}

// A map with no picture at all still shows its place with a sunken frame;
// one with a picture has no frame its style does not ask for.
TEST_F(ImageMaps, AMapWithoutPicturesShowsItsPlaceWithAFrame) {
    HWND empty = Make(Class(u"_Image").c_str(), 501, 0, u"0", 100, 10, 60, 40);
    ShowWindow(empty, SW_SHOWNORMAL);
    StartMap();
    auto at = [](HWND w, LONG x, LONG y) {
        HBITMAP picture = plat::user::RenderWindow(w);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, picture);
        COLORREF c = GetPixel(dc, x, y);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(picture);
        return c;
    };
    EXPECT_EQ(at(empty, 0, 20), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(at(empty, 30, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(at(empty, 59, 20), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(at(empty, 30, 39), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(at(empty, 30, 20), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(at(map_, 0, 20), GetSysColor(COLOR_BTNFACE)) << "a background of its own: no frame";
}

TEST_F(ImageMaps, APictureControlShowsItsPictureAsTheBackgroundOrHides) {
    static LONG shows[] = {Uicb(100), -10};
    static const _Setting items[] = {{0, nullptr}, {4001, shows}};
    Set(100, 1);
    _CONTROL &c = Start(Control(1, 500, Uicb(104), items, 2));
    EXPECT_EQ(Get(104), 1) << "the index of the item shown";
    EXPECT_TRUE(IsWindowVisible(map_));
    Set(100, 0);
    CtlRefresh(page_, &c, state_);
    EXPECT_EQ(Get(104), -1);
    EXPECT_FALSE(IsWindowVisible(map_)) << "no picture: hidden";
}

}  // namespace
