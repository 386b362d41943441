// The property-sheet engine's inner parts: the texts of the sheets, the
// per-printer settings store, the control-type registry, the disabled set
// and the engine's own tab strip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine.h"
#include "pcl/actionfmt.h"
#include "plat/gdi.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "plat/userscript.h"

namespace {

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(uicore::HeapStart());
        InitializeCriticalSection(&uicore::g_csTypes);
        state_.dwMagic = PAGESTATE_MAGIC;
        state_.hModule = state_.hResource = GetModuleHandleW(nullptr);
    }
    void TearDown() override {
        uicore::FreeStringScratch(&state_);
        if (state_.hDisabledSet)
            GlobalFree(state_.hDisabledSet);
        DeleteCriticalSection(&uicore::g_csTypes);
        uicore::HeapEnd();
    }
    std::u16string Text(DWORD id, int slot = 0, bool pageModule = true) {
        const WCHAR *s = uicore::LoadUIString(&state_, pageModule ? state_.hModule : nullptr, state_.hResource, id, slot);
        return s ? std::u16string(s) : u"(null)";
    }
    _PAGESTATE state_{};
};

TEST_F(Engine, NumericAndCompoundTextsNameTheResourceModulesStrings) {
    struct Case {
        DWORD id;
        std::u16string text;
    } cases[] = {
        {100, u"Papir"},                       // a number names a string
        {101, u"Bakke,Papir"},                 // a text before the last comma stays
        {102, u"Kun tekst"},
        {103, u"Nul,0"},                       // 0 names nothing
        {104, u"Side %s af %d,%s%n"},          // never a format
        {120, u""},                            // in neither module
        {0x10005, u"Skala,Zoom"},              // type-256 texts point at type-256 texts
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text(c.id), c.text) << c.id;
    // Without a page module the resource module's own string is taken.
    EXPECT_EQ(Text(7015, 0, false), u"Papir");
    // Each slot keeps its text; the pointed string never overwrites one.
    const WCHAR *first = uicore::LoadUIString(&state_, state_.hModule, state_.hResource, 101, 0);
    const WCHAR *second = uicore::LoadUIString(&state_, state_.hModule, state_.hResource, 100, 1);
    EXPECT_EQ(std::u16string(first), u"Bakke,Papir");
    EXPECT_EQ(std::u16string(second), u"Papir");
    EXPECT_EQ(Text(100, 4), u"(null)");
    EXPECT_EQ(Text(100, -1), u"(null)");
}

TEST_F(Engine, HashTextsOfWindowsBecomeTheirStrings) {
    for (auto [before, after] : std::vector<std::pair<std::u16string, std::u16string>>{
             {u"#7015", u"Papir"}, {u"#70a", u"#70a"}, {u"#0", u"#0"}, {u"#", u"#"}, {u"7015", u"7015"},
             {u"#7016", u"%s%n"}}) {
        HWND w = CreateWindowExW(0, WC_STATIC, before.c_str(), 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        uicore::LocalizeWindowText(w, &state_);
        WCHAR text[64] = {};
        GetWindowTextW(w, text, 64);
        EXPECT_EQ(std::u16string(text), after) << plat::to_utf8(before);
        DestroyWindow(w);
    }
}

TEST_F(Engine, ThePrinterSettingsStoreKeepsSmallNumbersUnderTheDriversKey) {
    plat::testing::ScopedStateRoot root;
    const WCHAR printer[] = u"\\\\server\\Tavik";
    EXPECT_EQ(uicore::GetPrinterProfileInt(printer, u"Popup", 7), 7u);
    ASSERT_TRUE(uicore::SetPrinterProfileInt(printer, u"Popup", 5));
    EXPECT_EQ(uicore::GetPrinterProfileInt(printer, u"Popup", 7), 5u);

    // A "\" of the name is a "," of the key.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE,
                          u"System\\CurrentControlSet\\control\\Print\\Printers\\,,server,Tavik\\PrinterDriverData",
                          &key),
              ERROR_SUCCESS);
    // A value longer than sixteen bytes is not this setting's; one without
    // its terminator or with text after the number still reads.
    struct Case {
        std::u16string stored;
        DWORD bytes;
        UINT read;
    } cases[] = {
        {u"123456789", 20, 7},
        {u"42", 4, 42},
        {u"3 x", 8, 3},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(RegSetValueExW(key, u"Popup", 0, REG_SZ, reinterpret_cast<const BYTE *>(c.stored.c_str()), c.bytes),
                  ERROR_SUCCESS);
        EXPECT_EQ(uicore::GetPrinterProfileInt(printer, u"Popup", 7), c.read) << plat::to_utf8(c.stored);
    }
    RegCloseKey(key);
}

int g_inits = 0, g_terms = 0;

TEST_F(Engine, CustomControlTypesRegisterOnceAboveTheBuiltInIds) {
    _CTLTYPE custom;
    custom.iType = 1001;
    custom.ClassInit = [](HINSTANCE, LPCWSTR) -> BOOL { return ++g_inits, TRUE; };
    custom.ClassTerm = [](HINSTANCE, LPCWSTR) { ++g_terms; };
    _CTLTYPE low = custom;
    low.iType = 1000;
    EXPECT_FALSE(uicore::RegisterControlType(&low, nullptr, u"Tst"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    ASSERT_TRUE(uicore::RegisterControlType(&custom, nullptr, u"Tst"));
    EXPECT_FALSE(uicore::RegisterControlType(&custom, nullptr, u"Tst"));
    EXPECT_EQ(g_inits, 1);
    _CONTROL control{};
    control.iType = 1001;
    const _CTLTYPE *found = uicore::FindControlType(&control, &state_);
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, &custom) << "the registry keeps its own copy";
    EXPECT_EQ(found->ClassInit, custom.ClassInit);
    EXPECT_TRUE(uicore::UnregisterControlType(&custom, nullptr, u"Tst"));
    EXPECT_EQ(g_terms, 1);
    EXPECT_EQ(uicore::FindControlType(&control, &state_), nullptr);
    EXPECT_FALSE(uicore::UnregisterControlType(&custom, nullptr, u"Tst"));

    // Built-in ids index the table; an id the table has no behaviour for
    // finds an inert record; ids between the table and 1000 find none.
    control.iType = 36;
    EXPECT_EQ(uicore::FindControlType(&control, &state_), &uicore::BuiltInTypes()[36]);
    control.iType = 17;
    const _CTLTYPE *inert = uicore::FindControlType(&control, &state_);
    ASSERT_NE(inert, nullptr);
    EXPECT_EQ(inert->Init, nullptr);
    EXPECT_EQ(uicore::CtlInit(nullptr, &control, &state_, 1), 0);
    control.iType = 999;
    EXPECT_EQ(uicore::FindControlType(&control, &state_), nullptr);
}

TEST_F(Engine, TheDisabledSetGrowsInSteps) {
    struct Case {
        DWORD item;
        DWORD bytes;   // the set's size afterwards
    } cases[] = {{0, 256}, {2047, 256}, {2048, 512}, {40000, 5120}};
    for (const Case &c : cases) {
        EXPECT_FALSE(uicore::InDisabledSet(&state_, c.item)) << c.item;
        uicore::AddToDisabledSet(&state_, c.item);
        EXPECT_TRUE(uicore::InDisabledSet(&state_, c.item)) << c.item;
        EXPECT_EQ(state_.cbDisabledSet, c.bytes) << c.item;
    }
    EXPECT_FALSE(uicore::InDisabledSet(&state_, 1));
    EXPECT_FALSE(uicore::InDisabledSet(&state_, 2049));
    EXPECT_FALSE(uicore::InDisabledSet(&state_, 1u << 30));
    EXPECT_FALSE(uicore::InDisabledSet(nullptr, 0));
}

TEST_F(Engine, PagesPassTheFilterByKindFlagsAndSheet) {
    _UIREQUEST device{}, document{}, prompt{};
    device.fDeviceSheet = device.fDeviceSheet2 = 1;
    document.fDocumentSheet = prompt.fDocumentSheet = 1;
    prompt.fPrintTimePrompt = 1;
    struct Case {
        DWORD flags;
        bool model;
        bool onDevice, onDocument, atPrompt;
    } cases[] = {
        {0, true, true, true, false},                       // every sheet
        {1, true, true, false, false},                      // device sheets
        {2, true, false, true, false},                      // all but device sheets
        {3, true, false, true, false},                      // document sheets
        {4, true, true, false, false},                      // all but document sheets
        {5, true, true, true, false},                       // another kind
        {TABF_HIDDEN_IN_DEVICE, true, false, true, false},
        {TABF_PRINT_TIME, true, false, false, true},        // only at the print-time prompt
        {3 | TABF_PRINT_TIME, true, false, false, true},
        {1 | TABF_PRINT_TIME, true, false, false, false},
        {TABF_NOT_A_PAGE, true, false, false, false},
        {TABF_NOT_A_PAGE, false, true, true, false},        // an add-on's page
    };
    for (const Case &c : cases) {
        _TAB tab{};
        tab.dwFlags = c.flags;
        EXPECT_EQ(uicore::TabApplies(&tab, &device, c.model), c.onDevice) << std::hex << c.flags;
        EXPECT_EQ(uicore::TabApplies(&tab, &document, c.model), c.onDocument) << std::hex << c.flags;
        EXPECT_EQ(uicore::TabApplies(&tab, &prompt, c.model), c.atPrompt) << std::hex << c.flags;
    }
    EXPECT_FALSE(uicore::TabApplies(nullptr, &document, true));
}

TEST_F(Engine, TheFirstWarningThatHoldsIsShownElseEachListGivesItsDefault) {
    using namespace plat::user;
    const _WARNING warnings[] = {
        {nullptr, 102, 7015, MB_OK},      // never
        {DEP_ALWAYS, 102, 100, MB_OK},    // "Kun tekst": "Papir"
        {DEP_ALWAYS, 102, 7016, MB_OK},
    };
    const _WARNINGLIST list{3, warnings}, none{0, nullptr};
    _UIREQUEST req{};
    state_.pRequest = &req;

    // Without warnings: immediate ones answer 1 for pages and 2 for
    // dialogs, the others 2 and 1.
    req.lpImmediateWarnings = req.lpPageChangeWarnings = req.lpApplyWarnings = &none;
    EXPECT_EQ(uicore::ImmediateWarnings(&state_, 1), 1);
    EXPECT_EQ(uicore::ImmediateWarnings(&state_, 0), 2);
    EXPECT_EQ(uicore::PageChangeWarnings(&state_, 1), 2);
    EXPECT_EQ(uicore::ApplyWarnings(&state_, 0), 1);

    // An immediate warning may be cancelled; the others only acknowledged.
    req.lpImmediateWarnings = req.lpPageChangeWarnings = &list;
    ScriptReset();
    ScriptPush([](HWND box) {
        EXPECT_NE(GetDlgItem(box, IDCANCEL), nullptr);
        ClickItem(box, IDCANCEL);
    });
    ScriptPush([](HWND box) {
        EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
        ClickItem(box, IDOK);
    });
    EXPECT_EQ(uicore::ImmediateWarnings(&state_, 1), IDCANCEL);
    EXPECT_EQ(uicore::PageChangeWarnings(&state_, 1), IDOK);
    EXPECT_EQ(ScriptLog(), (std::vector<std::string>{"message box: Kun tekst: Papir", "message box: Kun tekst: Papir"}));
    ScriptReset();
    state_.pRequest = nullptr;
}

// Two settings of a made-up page: a check box's and one that a hide
// program turns over each time it runs (0x8000 makes a word a setting of
// the devmode area; a bare number is a literal).
constexpr LONG kChecked = 0x8000 + 8, kFlipped = 0x8000 + 12;
constexpr DWORD kBlock = 64;

TEST_F(Engine, TheChangeLoopEndsWhenProgramsKeepChangingEachOther) {
    constexpr int32_t kStore = -22;   // the UI evaluator's store operator
    static const int32_t flip[] = {kFlipped, 0, DEP_EQ, kStore, kFlipped, 0, DEP_END};
    static const LONG checkWatch[] = {kChecked, -1}, textWatch[] = {kChecked, kFlipped, -1};
    _CONTROL controls[2] = {};
    controls[0].iType = 7;
    controls[0].idItem = 10;
    controls[0].idHoverText = UI_NONE;
    controls[0].cItems = 2;
    controls[0].pWatch = checkWatch;
    controls[0].iDisabledValue = controls[0].iHiddenValue = UI_NONE;
    controls[0].cSettingWords = 1;
    controls[0].uicbSetting = kChecked;
    controls[1] = controls[0];
    controls[1].iType = 0;
    controls[1].idItem = 11;
    controls[1].cItems = 0;
    controls[1].pWatch = textWatch;
    controls[1].pHide = flip;
    controls[1].cSettingWords = 0;
    controls[1].uicbSetting = UI_NONE;
    _TAB tab{};
    tab.idDialog = 1000;
    tab.cControls = 2;
    tab.pControls = controls;

    _MCB mcb{};
    mcb.iDevmodeSize = mcb.iSaveDevmodeSize = mcb.iCompleteDevmodeSize = kBlock;
    _UIREQUEST req{};
    req.lpMCB = &mcb;
    std::vector<BYTE> block(PageStateHeaderBytes() + 2 * kBlock + 16, 0);
    auto *state = reinterpret_cast<_PAGESTATE *>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t(15));
    state->dwMagic = PAGESTATE_MAGIC;
    state->dwHeaderSize = PAGESTATE_HEADER_SIZE;
    state->cbSettings = kBlock;
    state->pRequest = &req;
    state->hModule = state->hResource = GetModuleHandleW(nullptr);

    HWND page = CreateWindowExW(0, WC_STATIC, u"", 0, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    HWND box = CreateWindowExW(0, WC_BUTTON, u"", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 50, 10, page,
                               reinterpret_cast<HMENU>(10), nullptr, nullptr);
    CreateWindowExW(0, WC_STATIC, u"", WS_CHILD, 0, 20, 50, 10, page, reinterpret_cast<HMENU>(11), nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    SetPropW(page, uicore::kPropTab, &tab);
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    // Without a bound the text's program, run at every round, would keep
    // the loop going for ever.
    uicore::PageMessage(page, state, WM_COMMAND, WPARAM(10 | BN_CLICKED << 16), reinterpret_cast<LPARAM>(box));
    EXPECT_EQ(uicore::GetSettingValue(state, kChecked), 1);
    EXPECT_EQ(std::memcmp(PageStateSaved(state), PageStateCurrent(state), kBlock), 0) << "committed";
    RemovePropW(page, uicore::kPropTab);
    DestroyWindow(page);
    uicore::FreeStringScratch(state);
}

// Who heard F1: an application's own keyboard hook, and windows.
std::vector<std::string> g_heard;
HHOOK g_appHook = nullptr;

LRESULT AppHook(int code, WPARAM vk, LPARAM bits) {
    if (vk == VK_F1 && !(bits & KF_REPEAT_BIT))   // the key going down
        g_heard.push_back("hook");
    return CallNextHookEx(g_appHook, code, vk, bits);
}

LRESULT KeyTarget(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_KEYDOWN && w == VK_F1) {
        WCHAR name[16] = {};
        GetWindowTextW(h, name, 16);
        g_heard.push_back(plat::to_utf8(name));
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}

TEST_F(Engine, TheF1HookTakesF1OnlyForTheEnginesOwnWindowsAndPassesTheRestOn) {
    using namespace plat::user;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = KeyTarget;
    wc.lpszClassName = u"KeyTarget";
    RegisterClassExW(&wc);
    auto window = [](const char16_t *name) {
        return CreateWindowExW(0, u"KeyTarget", name, WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    };
    HWND foreign = window(u"foreign"), page = window(u"page");
    g_appHook = SetWindowsHookExW(WH_KEYBOARD, AppHook, nullptr, GetCurrentThreadId());
    uicore::InstallKeyboardHook(&state_);
    g_heard.clear();

    // An application's window, with or without a block of its own under
    // the engine's property name: its F1 is its own, and the
    // application's hook still sees it.
    SetActiveWindow(foreign);
    SetFocus(foreign);
    PressKey(VK_F1);
    HGLOBAL bogus = GlobalAlloc(GHND, sizeof(_PAGESTATE));
    SetPropW(foreign, uicore::kPropPageState, bogus);
    PressKey(VK_F1);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"hook", "foreign", "hook", "foreign"}));

    // A window of a sheet: F1 goes to its page, and no further.
    g_heard.clear();
    auto *own = static_cast<_PAGESTATE *>(GlobalLock(bogus));
    own->dwMagic = PAGESTATE_MAGIC;
    own->hwndActive = page;
    GlobalUnlock(bogus);
    PressKey(VK_F1);
    EXPECT_EQ(g_heard, std::vector<std::string>{"page"});

    uicore::ReleaseKeyboardHook(&state_);
    UnhookWindowsHookEx(g_appHook);
    RemovePropW(foreign, uicore::kPropPageState);
    GlobalFree(bogus);
    DestroyWindow(foreign);
    DestroyWindow(page);
}

// The own tab strip's messages.
enum : UINT {
    kAppend = WM_USER, kFindText = WM_USER + 4, kCount = WM_USER + 6, kGetSel = WM_USER + 7,
    kSetSel = WM_USER + 8, kDelete = WM_USER + 3,
};

std::vector<int> g_codes;
bool g_veto = false;

LRESULT StripParent(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_COMMAND && LOWORD(w) == 50) {
        g_codes.push_back(HIWORD(w));
        return HIWORD(w) == 1 && g_veto;
    }
    return DefWindowProcW(h, msg, w, l);
}

// A 400 by 300 parent window of class `name` (its background the dialogs'
// face when `face`) holding an own tab strip, id 50, made at `top`.
HWND StripIn(HINSTANCE self, const char16_t *name, bool face, int top, HWND *parent) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = StripParent;
    wc.hInstance = self;
    wc.lpszClassName = name;
    if (face)
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    RegisterClassExW(&wc);
    *parent = CreateWindowExW(0, name, u"", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, self, nullptr);
    return CreateWindowExW(0, u"Tst_TabControl", u"", WS_CHILD | WS_VISIBLE, 10, top, 300, 200, *parent,
                           reinterpret_cast<HMENU>(50), self, nullptr);
}

TEST_F(Engine, TheOwnTabStripHoldsTwentyTabsAndAsksBeforeAChange) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    ASSERT_TRUE(uicore::InitControlTypes(self, u"Tst"));
    HWND parent = nullptr;
    HWND strip = StripIn(self, u"StripParent", false, 40, &parent);
    ASSERT_NE(strip, nullptr);
    for (int i = 0; i < 20; ++i) {
        const std::u16string text = u"Fane " + plat::to_u16(std::to_string(i));
        EXPECT_EQ(SendMessageW(strip, kAppend, 0, reinterpret_cast<LPARAM>(text.c_str())), i);
    }
    EXPECT_EQ(SendMessageW(strip, kAppend, 0, reinterpret_cast<LPARAM>(u"Fane 20")), -1);
    EXPECT_EQ(SendMessageW(strip, kCount, 0, 0), 20);
    EXPECT_EQ(SendMessageW(strip, kFindText, 0, reinterpret_cast<LPARAM>(u"FANE 7")), 7);
    EXPECT_EQ(SendMessageW(strip, kGetSel, 0, 0), -1) << "nothing chosen yet";

    // The arrows wrap; the parent hears code 1 (and may refuse), then 0.
    SetFocus(strip);
    plat::user::PressKey(VK_LEFT);
    EXPECT_EQ(SendMessageW(strip, kGetSel, 0, 0), 19);
    EXPECT_EQ(g_codes, (std::vector<int>{1, 0}));
    plat::user::PressKey(VK_RIGHT);
    EXPECT_EQ(SendMessageW(strip, kGetSel, 0, 0), 0);
    g_codes.clear();
    g_veto = true;
    plat::user::PressKey(VK_RIGHT);
    EXPECT_EQ(SendMessageW(strip, kGetSel, 0, 0), 0);
    EXPECT_EQ(g_codes, std::vector<int>{1});
    g_veto = false;

    // Deleting the chosen last tab chooses the one before it.
    EXPECT_TRUE(SendMessageW(strip, kSetSel, 19, 0));
    EXPECT_TRUE(SendMessageW(strip, kDelete, 19, 0));
    EXPECT_EQ(SendMessageW(strip, kGetSel, 0, 0), 18);
    EXPECT_FALSE(SendMessageW(strip, kDelete, 19, 0));
    DestroyWindow(parent);
    uicore::TermControlTypes(self, u"Tst");
}

// The strip draws itself inside its parent: its body where it was made,
// its tabs in a row above it, each with its label (the chosen one bold),
// and a click on a tab chooses it.
TEST_F(Engine, TheOwnTabStripDrawsItsTabsAboveItsBodyAndAClickChoosesOne) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    ASSERT_TRUE(uicore::InitControlTypes(self, u"Tst"));
    HWND parent = nullptr;
    HWND strip = StripIn(self, u"StripPainted", true, 60, &parent);
    ASSERT_NE(strip, nullptr);
    SendMessageW(strip, WM_SETFONT, reinterpret_cast<WPARAM>(plat::user::DialogFont(u"MS Sans Serif", 8)), 0);
    constexpr int kWidth = 80, kHeight = 40;   // room for two lines
    SendMessageW(strip, WM_USER + 13, kWidth, 0);
    SendMessageW(strip, WM_USER + 14, kHeight, 0);
    for (const char16_t *label : {u"Dokument", u"Omslag", u"To;linjer"})
        SendMessageW(strip, kAppend, 0, reinterpret_cast<LPARAM>(label));
    RECT r{};
    GetWindowRect(strip, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
    EXPECT_EQ(r.top, 60 - kHeight) << "one row of tabs above the body";
    EXPECT_EQ(r.bottom, 260);

    constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);
    auto picture = [&] {
        std::vector<uint32_t> pixels(400 * 300);
        HBITMAP bitmap = plat::user::RenderWindow(parent);
        BITMAPINFO bi{};
        bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 400, -300, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        HDC dc = CreateCompatibleDC(nullptr);
        GetDIBits(dc, bitmap, 0, 300, pixels.data(), &bi, DIB_RGB_COLORS);
        DeleteDC(dc);
        DeleteObject(bitmap);
        return pixels;
    };
    auto count = [](const std::vector<uint32_t> &p, RECT in, COLORREF c) {
        int n = 0;
        for (LONG y = in.top; y < in.bottom; ++y)
            for (LONG x = in.left; x < in.right; ++x) {
                const uint32_t v = p[size_t(y) * 400 + size_t(x)];
                n += RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF) == c;
            }
        return n;
    };
    // Tab k's place in the parent: from 5 + k x width, the row's height.
    auto tab = [&](int k) { return RECT{10 + 5 + k * kWidth, 60 - kHeight, 10 + 5 + (k + 1) * kWidth, 60}; };
    auto label = [&](int k) { return RECT{tab(k).left + 5, tab(k).top + 5, tab(k).right - 5, tab(k).bottom - 3}; };
    std::vector<uint32_t> p = picture();
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(count(p, RECT{tab(k).left + 2, tab(k).top, tab(k).right - 2, tab(k).top + 4}, kWhite), 40) << k;
        EXPECT_GT(count(p, label(k), kBlack), 20) << k;
    }
    // The body's frame: light on the left and top, dark on the right and
    // bottom; its inside is the parent's.
    EXPECT_GT(count(p, RECT{10, 100, 11, 200}, kWhite), 90);
    EXPECT_GT(count(p, RECT{309, 100, 310, 200}, kBlack), 90);
    EXPECT_EQ(count(p, RECT{20, 100, 300, 200}, kBlack), 0);
    // Two lines of the label with a ";".
    RECT upper = label(2), lower = label(2);
    upper.bottom = lower.top = (label(2).top + label(2).bottom) / 2 + 1;
    EXPECT_GT(count(p, upper, kBlack), 10);
    EXPECT_GT(count(p, lower, kBlack), 10);

    // A click on the second tab chooses it, asking the parent first; the
    // first label is then light.
    const int boldInk = count(p, label(0), kBlack);
    g_codes.clear();
    POINT at{(tab(1).left + tab(1).right) / 2, tab(1).top + 8};
    ClientToScreen(parent, &at);
    plat::user::MouseDown(at);
    EXPECT_EQ(SendMessageW(strip, kGetSel, 0, 0), 1);
    EXPECT_EQ(g_codes, (std::vector<int>{1, 0}));
    p = picture();
    EXPECT_LT(count(p, label(0), kBlack), boldInk) << "the chosen tab's label is bold, the others light";
    DestroyWindow(parent);
    uicore::TermControlTypes(self, u"Tst");
}

}  // namespace
