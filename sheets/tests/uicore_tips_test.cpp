// Hover tips on the model's document sheet, on the virtual clock: a tip
// appears on the tick after the pointer came to rest over a control that
// has a hover text, goes at the first tick after the pointer moves or a
// key is pressed, follows the "Popup" menu's hover item, and stays on the
// screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/controls.h"
#include "plat/gdi.h"
#include "uicore_document_sheet.h"

namespace {

using namespace plat::user;

const WCHAR kDefaultsTip[] = u"Alle indstillinger tilbage";
constexpr DWORD kDefaultsCallback = 3002;  // the paper page's "all defaults" button, item 1013

// The client: a hover text for the defaults button, nothing else.
LONG_PTR Client(LONG_PTR, void *frame, _MCB *, LPCDEVMODE) {
    auto *f = static_cast<_UICALLBACK *>(frame);
    if (f->iReason == UIREASON_HOVER_TEXT && f->idCallback == kDefaultsCallback)
        reinterpret_cast<_UIHOVERCALLBACK *>(f)->result = reinterpret_cast<LONG_PTR>(kDefaultsTip);
    return 0;
}

HWND TipOf(HWND sheet) {
    struct Find {
        HWND sheet, tip;
    } find{sheet, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            auto *f = reinterpret_cast<Find *>(p);
            WCHAR cls[64] = {};
            GetClassNameW(w, cls, 64);
            if (std::u16string(cls) == u"R38eNC_Tooltip" && GetParent(w) == f->sheet)
                f->tip = w;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.tip;
}

POINT Centre(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Tick() {
    AdvanceClock(750);
    PumpUntilIdle();
}

// Rests the pointer at a point for two ticks.
void RestAt(POINT p) {
    MoveMouse(p);
    Tick();
    Tick();
}

class Tips : public uitest::DocumentSheet {
protected:
    void SetUp() override {
        DocumentSheet::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        Mcb()->MiniLibDriverCallBack = Client;
    }
    void TearDown() override {
        if (Mcb())
            Mcb()->MiniLibDriverCallBack = nullptr;
        DocumentSheet::TearDown();
    }
};

TEST_F(Tips, ATipAppearsAfterItsDelayAndGoesOnInput) {
    ScriptPush([&](HWND sheet) {
        SheetSelectTab(sheet, 0);
        HWND page = SheetPages(sheet)[0];
        HWND tip = TipOf(sheet);
        ASSERT_NE(tip, nullptr);
        HWND button = GetDlgItem(page, 1013);
        const POINT p = Centre(button);

        MoveMouse(p);
        Tick();
        EXPECT_FALSE(IsWindowVisible(tip)) << "the pointer only came to rest";
        Tick();
        ASSERT_TRUE(IsWindowVisible(tip));
        RECT r{};
        GetWindowRect(tip, &r);
        EXPECT_EQ(r.left, p.x + 32 / 2 - 4);
        EXPECT_EQ(r.top, p.y + 32 / 2 - 1);
        EXPECT_GT(r.right - r.left, 6);
        EXPECT_GT(r.bottom - r.top, 5);
        // Drawn: an outlined box in the information colours, with text.
        HBITMAP picture = RenderWindow(tip);
        ASSERT_NE(picture, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, picture);
        EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_WINDOWFRAME));
        EXPECT_EQ(GetPixel(dc, 1, 1), GetSysColor(COLOR_INFOBK));
        int ink = 0;
        for (int y = 0; y < r.bottom - r.top; ++y)
            for (int x = 0; x < r.right - r.left; ++x)
                ink += GetPixel(dc, x, y) == GetSysColor(COLOR_INFOTEXT);
        EXPECT_GT(ink, 20);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(picture);

        // A key pressed since the sheet opened hides it at the next tick.
        SetKeyDown(VK_SHIFT, true);
        Tick();
        EXPECT_FALSE(IsWindowVisible(tip));
        SetKeyDown(VK_SHIFT, false);
        RestAt(p);
        EXPECT_TRUE(IsWindowVisible(tip));
        // So does a move, and a command of the page at once.
        MoveMouse({p.x + 20, p.y + 20});
        Tick();
        EXPECT_FALSE(IsWindowVisible(tip));
        RestAt(p);
        ASSERT_TRUE(IsWindowVisible(tip));
        SendMessageW(page, WM_COMMAND, static_cast<WPARAM>(MAKELONG(1008, CBN_SELCHANGE)), 0);
        EXPECT_FALSE(IsWindowVisible(tip));

        // A control without a hover text shows none.
        RECT paper{};
        GetWindowRect(GetDlgItem(page, 1008), &paper);
        RestAt({paper.left + 10, paper.top + 5});
        EXPECT_FALSE(IsWindowVisible(tip));

        // A disabled control does not take the pointer: the tip is the one
        // of the smallest control under it.
        EnableWindow(button, FALSE);
        RestAt(p);
        EXPECT_TRUE(IsWindowVisible(tip));
        EnableWindow(button, TRUE);

        // With the "Popup" menu's hover item off there is no tip.
        ChooseSystemMenuItem(sheet, 301);
        MoveMouse({0, 0});
        Tick();
        RestAt(p);
        EXPECT_FALSE(IsWindowVisible(tip));
        ChooseSystemMenuItem(sheet, 301);

        // Near the right edge of the screen the tip moves left to end there.
        RECT sr{};
        GetWindowRect(sheet, &sr);
        const int dx = GetSystemMetrics(SM_CXSCREEN) - 3 - p.x;
        SetWindowPos(sheet, nullptr, sr.left + dx, sr.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        RestAt({p.x + dx, p.y});
        ASSERT_TRUE(IsWindowVisible(tip));
        GetWindowRect(tip, &r);
        EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Open();
}

}  // namespace
