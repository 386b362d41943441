// Dialogs from templates, controls, modal loops and their script, keys
// and hooks, timers, menus, message boxes and the window dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/resource.h"
#include "plat/user.h"
#include "plat/userscript.h"

namespace {

using namespace plat::user;

// What Recorder notes down. The dialog procedure is a plain function with no place for a fixture
// pointer, so the notes live in the global g, which SetUp empties before each test.
struct Seen {
    std::vector<std::string> lines;
    LPARAM init = 0;
};
Seen g;

// Gives decimal digits, so a notification code of 0x100 stands in the expected lines as 256.
std::string hex(UINT v) { return std::to_string(v); }

// Logs each command as "command <id> <code>" and answers TRUE to WM_INITDIALOG, which leaves the
// first focus to the dialog manager. Messages it returns FALSE for get the default dialog
// handling.
INT_PTR Recorder(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_INITDIALOG: g.init = l; return TRUE;
    case WM_COMMAND:
        g.lines.push_back("command " + std::to_string(LOWORD(w)) + " " + hex(HIWORD(w)));
        // The results 42 and 7 differ from the button ids 1 and 2, so a test can tell that the
        // value it gets back passed through here.
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) EndDialog(dlg, LOWORD(w) == IDOK ? 42 : 7);
        return TRUE;
    case WM_HELP: g.lines.push_back("help " + std::to_string(reinterpret_cast<HELPINFO *>(l)->iCtrlId)); return TRUE;
    default: return FALSE;
    }
}

// Starts each test with empty notes and a fresh script. A test that stores its dialog in dlg_ gets
// it destroyed in TearDown, even when an ASSERT leaves the test early.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        g = Seen{};
        ScriptReset();
    }
    void TearDown() override {
        // A test may have destroyed the dialog itself and left the old handle here, hence the
        // IsWindow check.
        if (dlg_ && IsWindow(dlg_)) DestroyWindow(dlg_);
        // Messages still queued are handled now, before the script is reset, and do not reach the
        // next test.
        PumpUntilIdle();
        ScriptReset();
    }
    HWND dlg_ = nullptr;
};

TEST_F(Dialogs, AClassicTemplateMakesItsItemsInDialogUnitsOfItsFont) {
    dlg_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Recorder, 77);
    ASSERT_NE(dlg_, nullptr);
    EXPECT_EQ(g.init, 77);
    WCHAR text[64];
    GetWindowTextW(dlg_, text, 64);
    EXPECT_EQ(std::u16string(text), u"Classic");
    // 8-point dialog font: base units 6 x 13, so x * 6 / 4 and y * 13 / 8.
    HWND edit = GetDlgItem(dlg_, 102);
    ASSERT_NE(edit, nullptr);
    RECT r;
    GetClientRect(edit, &r);
    // Fractions are dropped: a height of 19 fits 12 units, as 12 * 13 / 8 is 19.5, and the y of 6
    // below fits 4 units, as 4 * 13 / 8 is 6.5. The width of 150 is 100 * 6 / 4.
    EXPECT_EQ(r.right, 150);
    EXPECT_EQ(r.bottom, 19);
    POINT p{0, 0};
    MapWindowPoints(edit, dlg_, &p, 1);
    EXPECT_EQ(p.x, 72);
    EXPECT_EQ(p.y, 6);
    WCHAR cls[32];
    GetClassNameW(GetDlgItem(dlg_, 103), cls, 32);
    EXPECT_EQ(std::u16string(cls), u"Button");
    // The item of an unknown class is left out and reported.
    EXPECT_EQ(GetDlgItem(dlg_, 107), nullptr);
    EXPECT_EQ(ScriptLog(), std::vector<std::string>{"no class: NOSUCHCLASS #107"});
    // The first tab stop has the focus.
    EXPECT_EQ(GetFocus(), edit);
    // A rectangle of 4 by 8 dialog units is exactly one base unit each way, so mapping it yields
    // the base units themselves.
    RECT du{0, 0, 4, 8};
    MapDialogRect(dlg_, &du);
    EXPECT_EQ(du.right, 6);
    EXPECT_EQ(du.bottom, 13);
}

TEST_F(Dialogs, AnExtendedTemplateWithoutFontUsesTheSystemFont) {
    size_t size = 0;
    const void *t = FindDialogTemplate(nullptr, MAKEINTRESOURCEW(200), &size);
    ASSERT_NE(t, nullptr);
    DialogTemplate parsed;
    ASSERT_TRUE(ParseDialogTemplate(t, size, parsed));
    EXPECT_TRUE(parsed.extended);
    EXPECT_FALSE(parsed.hasFont);
    ASSERT_EQ(parsed.items.size(), 2u);
    EXPECT_EQ(parsed.items[1].className, u"ListBox");
    // Every prefix of the template is refused, never read past.
    for (size_t n = 0; n < size; n += 3) EXPECT_FALSE(ParseDialogTemplate(t, n, parsed)) << n;

    HWND owner = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Recorder, 0);
    // Only the owner is kept for TearDown: destroying a window also destroys its children and the
    // windows it owns, so the page goes with it.
    dlg_ = owner;
    HWND page = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(200), owner, Recorder, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(GetParent(page), owner);
    RECT r;
    GetClientRect(GetDlgItem(page, 202), &r);
    // The base units here are 8 x 16, so 60 by 40 units come to 120 by 80 pixels.
    EXPECT_EQ(r.right, 60 * 8 / 4);
    EXPECT_EQ(r.bottom, 40 * 16 / 8);
}

TEST_F(Dialogs, AModalDialogRunsItsScriptAndEndsWithTheResult) {
    HWND owner = CreateWindowExW(0, WC_STATIC, u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    // Starts as true, so the check after the dialog also fails if the step below never ran.
    bool ownerEnabledInside = true;
    // Steps must be pushed before DialogBoxParamW, which returns only once the dialog has ended.
    // The captured locals outlive the step because the call is made in this same scope.
    ScriptPush([&](HWND d) {
        ownerEnabledInside = IsWindowEnabled(owner);
        EXPECT_TRUE(Type(GetDlgItem(d, 102), u"Jens"));
        EXPECT_TRUE(ClickItem(d, 103));
    });
    ScriptPush([](HWND d) { ClickItem(d, IDOK); });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), owner, Recorder, 0), 42);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // The codes for the edit are EN_SETFOCUS 256, EN_UPDATE 1024, EN_CHANGE 768 and EN_KILLFOCUS
    // 512; a button's 0 is BN_CLICKED. The four typed letters make a single update and change
    // pair, and the edit loses the focus before the check box reports its click.
    EXPECT_EQ(g.lines, (std::vector<std::string>{"command 102 256", "command 102 1024", "command 102 768",
                                                 "command 102 512", "command 103 0", "command 1 0"}));
    EXPECT_EQ(ScriptLog(), std::vector<std::string>{"no class: NOSUCHCLASS #107"});
    // The fixture knows only dlg_, so the owner has to be destroyed by hand.
    DestroyWindow(owner);
}

TEST_F(Dialogs, AModalLoopWithoutScriptOrBudgetEndsAsCancelled) {
    // With no step to run, the loop cancels the dialog: Recorder sees IDCANCEL and ends it with 7.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Recorder, 0), 7);
    EXPECT_EQ(ScriptLog().back(), "unscripted: dialog 100");

    ScriptReset();
    // Ten steps are pushed and three may run, so 10 - 3 = 7 are still pending when the loop gives
    // up. That the cancel result is 7 as well is a coincidence.
    ScriptSetBudget(3);
    for (int i = 0; i < 10; ++i) ScriptPush([](HWND) {});
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Recorder, 0), 7);
    EXPECT_EQ(ScriptLog().back(), "budget: dialog 100");
    EXPECT_EQ(ScriptPending(), 7u);
}

TEST_F(Dialogs, KeysNavigateUnlessAHookSwallowsThem) {
    // The hook procedure must convert to a plain function pointer and so cannot capture; it
    // reaches these two as statics. Statics outlive the test, hence the clear before use.
    static std::vector<int> hooked;
    static HHOOK hook;
    hooked.clear();
    hook = SetWindowsHookExW(
        WH_KEYBOARD,
        [](int code, WPARAM vk, LPARAM bits) -> LRESULT {
            // Calls with KF_REPEAT_BIT set are not noted, which leaves one entry for each of the
            // five presses.
            if (code == HC_ACTION && !(bits & KF_REPEAT_BIT)) hooked.push_back(static_cast<int>(vk));
            // A nonzero result keeps the key from the dialog. The press has been noted by then, so
            // hooked holds VK_F1 twice while Recorder logs help once.
            if (vk == VK_F1 && (GetKeyState(VK_SHIFT) & 0x8000)) return 1;
            return CallNextHookEx(hook, code, vk, bits);
        },
        nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    ScriptPush([](HWND d) {
        PressKey(VK_F1, kShift);   // swallowed
        PressKey(VK_F1);           // help for the focus control
        PressKey(VK_TAB);          // the edit to the check box
        EXPECT_EQ(GetFocus(), GetDlgItem(d, 103));
        PressKey(VK_SPACE);        // the check box clicks
        EXPECT_EQ(IsDlgButtonChecked(d, 103), BST_CHECKED);
        PressKey(VK_RETURN);       // the default button
    });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Recorder, 0), 42);
    // The hook covers the whole thread, so left in place it would see the keys of later tests too.
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
    EXPECT_EQ(hooked, (std::vector<int>{VK_F1, VK_F1, VK_TAB, VK_SPACE, VK_RETURN}));
    // Help names control 102 because F1 came while the edit had the focus; Tab then takes the
    // focus away (512), Space clicks 103 and Return clicks button 1.
    EXPECT_EQ(g.lines, (std::vector<std::string>{"command 102 256", "help 102", "command 102 512", "command 103 0",
                                                 "command 1 0"}));
}

TEST_F(Dialogs, ButtonsListsAndEditsBehaveAsTheUserSeesThem) {
    dlg_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Recorder, 0);
    ShowWindow(dlg_, SW_SHOW);
    HWND one = GetDlgItem(dlg_, 104), two = GetDlgItem(dlg_, 105);
    Click(one);
    Click(two);
    EXPECT_EQ(SendMessageW(one, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(two, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The range 104 to 105 is the group: the button named last is checked and the others in the
    // range are cleared.
    CheckRadioButton(dlg_, 104, 105, 104);
    EXPECT_EQ(IsDlgButtonChecked(dlg_, 104), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg_, 105), BST_UNCHECKED);

    HWND combo = GetDlgItem(dlg_, 106);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Letter"));
    // Inserting at 1 makes the list A4, A5, Letter, so index 2 below is Letter.
    SendMessageW(combo, CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"A5"));
    // The value needs more than 16 bits, so item data cut to a word would come back as 2.
    SendMessageW(combo, CB_SETITEMDATA, 2, 0x10002);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 0x10002);
    // A start of -1 searches from the first entry, and the match ignores case: "a5" finds A5 at
    // index 1.
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"a5")), 1);
    SendMessageW(combo, CB_DELETESTRING, 0, 0);
    // Letter stays selected; with A4 gone it has moved from index 2 to 1.
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    // Drops what the clicks above logged, so the list at the end begins with the combo box.
    g.lines.clear();
    EXPECT_TRUE(SelectText(combo, u"A5"));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    // Two entries are left, so index 5 does not exist. Neither this call nor the one on the
    // disabled combo box adds a line to the log.
    EXPECT_FALSE(SelectIndex(combo, 5));
    EnableWindow(combo, FALSE);
    EXPECT_FALSE(SelectIndex(combo, 1));

    HWND edit = GetDlgItem(dlg_, 102);
    // The limit holds for typed text: of "abcdef" only three letters get in.
    SendMessageW(edit, EM_LIMITTEXT, 3, 0);
    Type(edit, u"abcdef");
    WCHAR text[16];
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), u"abc");
    EXPECT_TRUE(SendMessageW(edit, EM_GETMODIFY, 0, 0));
    SetWindowTextW(edit, u"xy");
    EXPECT_FALSE(SendMessageW(edit, EM_GETMODIFY, 0, 0));
    // The line for 106 is CBN_SELCHANGE from SelectText. Typing gives the first update and change
    // pair, and SetWindowTextW the second, although it clears the modified flag.
    EXPECT_EQ(g.lines, (std::vector<std::string>{"command 106 1", "command 102 256", "command 102 1024",
                                                 "command 102 768", "command 102 1024", "command 102 768"}));
}

TEST_F(Dialogs, MessageBoxesAreLoggedAndAnswerByScriptOrDefault) {
    ScriptPush([](HWND box) { ClickItem(box, IDNO); });
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", u"Ask", MB_YESNO), IDNO);
    // The only step is used up, so the default button answers: the second of Yes, No and Cancel is
    // No.
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", u"Ask", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
    std::vector<std::string> log = ScriptLog();
    // One line for each of the two boxes, plus the "unscripted" line that follows the second.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "message box: Ask: Sure?");
    EXPECT_EQ(log[2], "unscripted: message box Ask");

    // Asked to, the script cancels the boxes no step answers: Cancel, else
    // No, else the only button.
    ScriptCancelMessageBoxes(true);
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", u"Ask", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", u"Ask", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Done.", u"Tell", MB_OK), IDOK);
    ScriptPush([](HWND box) {
        EXPECT_TRUE(IsMessageBox(box));
        // The first child is a control inside the box and does not count as a message box.
        EXPECT_FALSE(IsMessageBox(GetWindow(box, GW_CHILD)));
        EXPECT_TRUE(CancelMessageBox(box));
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", u"Ask", MB_RETRYCANCEL), IDCANCEL);
    ScriptReset();
    // The reset also switches the cancelling off, so the first button, Yes, answers once more.
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", u"Ask", MB_YESNO), IDYES) << "the default again";
}

TEST_F(Dialogs, TimersFallDueOnTheVirtualClock) {
    static std::vector<UINT_PTR> ticks;
    ticks.clear();
    dlg_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Recorder, 0);
    // The callback takes the tick itself, and being a plain function pointer it can reach only the
    // static vector.
    SetTimer(dlg_, 1000, 750, [](HWND, UINT, UINT_PTR id, DWORD) { ticks.push_back(id); });
    // The clock moves only when told to, so the edge can be tested exactly: nothing at 749 ms, one
    // tick at 749 + 1 = 750.
    AdvanceClock(749);
    PumpUntilIdle();
    EXPECT_TRUE(ticks.empty());
    AdvanceClock(1);
    PumpUntilIdle();
    EXPECT_EQ(ticks, std::vector<UINT_PTR>{1000});
    // Setting it again restarts it; a late timer ticks once.
    SetTimer(dlg_, 1000, 200, [](HWND, UINT, UINT_PTR id, DWORD) { ticks.push_back(id + 1); });
    AdvanceClock(1000);
    PumpUntilIdle();
    EXPECT_EQ(ticks, (std::vector<UINT_PTR>{1000, 1001}));
    EXPECT_TRUE(KillTimer(dlg_, 1000));
    EXPECT_FALSE(KillTimer(dlg_, 1000));
}

TEST_F(Dialogs, MenusFromResourcesAndTheSystemMenu) {
    HMENU m = LoadMenuW(nullptr, MAKEINTRESOURCEW(400));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetMenuItemCount(m), 2);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(m, 0)), 3);
    // CheckMenuItem returns the state before the call, so each of these two lines reports what the
    // previous one left.
    EXPECT_EQ(CheckMenuItem(m, 402, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(m, 402, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    // An unknown id gives all bits set here, and -1 from EnableMenuItem below, whose result is
    // signed.
    EXPECT_EQ(CheckMenuItem(m, 999, MF_BYCOMMAND | MF_CHECKED), 0xFFFFFFFFu);
    EXPECT_EQ(EnableMenuItem(m, 403, MF_BYCOMMAND | MF_GRAYED), 0);
    EXPECT_EQ(GetMenuState(m, 403, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(m, 999, MF_BYCOMMAND | MF_GRAYED), -1);

    dlg_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Recorder, 0);
    HMENU sys = GetSystemMenu(dlg_, FALSE);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(GetSystemMenu(dlg_, FALSE), sys);
    int before = GetMenuItemCount(sys);
    AppendMenuW(sys, MF_SEPARATOR, 0, nullptr);
    // The popup now hangs in two menus, the loaded one and the system menu, which matters when the
    // window is destroyed below.
    AppendMenuW(sys, MF_POPUP, reinterpret_cast<UINT_PTR>(GetSubMenu(m, 0)), u"Tools");
    EXPECT_EQ(GetMenuItemCount(sys), before + 2);
    // A search by command goes down into popups: 401 is found although it is not an item of the
    // system menu itself.
    EXPECT_EQ(GetMenuState(sys, 401, MF_BYCOMMAND), MF_UNCHECKED);

    // The window's system menu goes with the window, and the popups it
    // holds with the menu.
    HMENU tools = GetSubMenu(m, 0);
    DestroyWindow(dlg_);
    dlg_ = nullptr;
    EXPECT_EQ(GetMenuItemCount(sys), -1);
    EXPECT_EQ(GetMenuItemCount(tools), -1);
    EXPECT_EQ(GetMenuItemCount(m), 2);
    EXPECT_TRUE(DestroyMenu(m));
    EXPECT_FALSE(DestroyMenu(m));

    // A template cut short makes no menu.
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(400), RT_MENU);
    ASSERT_NE(res, nullptr);
    const void *bytes = LockResource(LoadResource(nullptr, res));
    const size_t size = SizeofResource(nullptr, res);
    HMENU whole = ParseMenuTemplate(bytes, size);
    EXPECT_EQ(GetMenuItemCount(whole), 2);
    DestroyMenu(whole);
    // The cuts leave nothing, part of the four-byte header, half the template, and all but its
    // last byte.
    for (size_t cut : {size_t{0}, size_t{3}, size / 2, size - 1})
        EXPECT_EQ(ParseMenuTemplate(bytes, cut), nullptr) << cut;
}

TEST_F(Dialogs, DestructionRunsTopDownWhilePropertiesStay) {
    static std::vector<std::string> order;
    order.clear();
    dlg_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Recorder, 0);
    // Properties are kept under a string, looked up without regard to case, or under an integer
    // atom; both kinds are read back below.
    SetPropW(dlg_, u"TV_UI_PS", reinterpret_cast<HANDLE>(5));
    SetPropW(dlg_, MAKEINTRESOURCEW(1000), reinterpret_cast<HANDLE>(6));
    EXPECT_EQ(GetPropW(dlg_, u"tv_ui_ps"), reinterpret_cast<HANDLE>(5));
    EXPECT_EQ(GetPropW(dlg_, MAKEINTRESOURCEW(1000)), reinterpret_cast<HANDLE>(6));
    HWND check = GetDlgItem(dlg_, 103);
    static WNDPROC old;
    // Must be set before the procedure is replaced, because the new one passes every message on
    // through it.
    old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(check, GWLP_WNDPROC));
    // The unary plus turns the lambda into a function pointer, which reinterpret_cast can then
    // convert.
    SetWindowLongPtrW(check, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                          // The child gets WM_DESTROY while the parent's properties are still
                          // there, so it reads 5; after their removal it would read 0.
                          if (msg == WM_DESTROY)
                              order.push_back("child sees " +
                                              std::to_string(reinterpret_cast<uintptr_t>(GetPropW(GetParent(h), u"TV_UI_PS"))));
                          if (msg == WM_NCDESTROY) order.push_back("child gone");
                          return CallWindowProcW(old, h, msg, w, l);
                      }));
    DestroyWindow(dlg_);
    EXPECT_EQ(order, (std::vector<std::string>{"child sees 5", "child gone"}));
    EXPECT_FALSE(IsWindow(check));
}

TEST_F(Dialogs, TheDumpShowsWhatAPersonWouldSee) {
    dlg_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Recorder, 0);
    HWND combo = GetDlgItem(dlg_, 106);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4"));
    // The quote inside the entry shows that the dump puts a backslash before quotes.
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A\"5"));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    CheckDlgButton(dlg_, 103, BST_CHECKED);
    EnableWindow(GetDlgItem(dlg_, 105), FALSE);
    std::string dump = DumpWindowTree(dlg_);
    // The dialog was never shown, so it is marked hidden; its controls are not marked for that.
    // Each child is indented by two spaces.
    EXPECT_NE(dump.find("#32770 #0 \"Classic\" hidden (15,16 300x162)\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("  Button #103 \"&Check\" (6,32 90x16) checked\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("  Button #105 \"Two\" disabled (6,71 60x16) unchecked\n"), std::string::npos) << dump;
    // The star marks the selected entry, whose text also stands as the text of the combo box.
    EXPECT_NE(dump.find("  ComboBox #106 \"A\\\"5\" (72,52 150x97) entries: \"A4\" *\"A\\\"5\"\n"), std::string::npos)
        << dump;
}

}  // namespace
