// The animation window and its control type (38): segments played through
// the multimedia library, the clip kept or closed by the group, the
// command list with its markers, and a setting's value playing its
// segment.  The library's stand-in logs the commands it gets.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "controls.h"
#include "controls_fixture.h"
#include "mci_log.h"
#include "plat/mci.h"

namespace {

using namespace ctltest;

constexpr DWORD kDeviceOpen = MCI_OPEN_TYPE, kClipOpen = 0x30200;
constexpr DWORD kSettingOffset = 100;

class Animations : public ControlTypes {
protected:
    void SetUp() override {
        ControlTypes::SetUp();
        // The clip lies in the test's own folder, which its items name.
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        std::ofstream(root_.path() + "/clip.avi") << "RIFF";
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        mci_ = LoadLibraryW(u"MCI.DLL");
        ASSERT_NE(mci_, nullptr);
        log_ = reinterpret_cast<PFNMCITESTLOG>(GetProcAddress(mci_, "MciTestLog"));
        reset_ = reinterpret_cast<PFNMCITESTRESET>(GetProcAddress(mci_, "MciTestReset"));
        ASSERT_TRUE(log_ && reset_);
        reset_();
    }
    void TearDown() override {
        ControlTypes::TearDown();
        FreeLibrary(mci_);
        EXPECT_EQ(chdir(cwd_), 0);
    }
    HWND MakeAnimation(DWORD style = 0) {
        return Make(Class(u"_Animation").c_str(), 800, style, u"", 10, 10, 80, 60);
    }
    void Add(HWND anim, const char16_t *text) {
        SendMessageW(anim, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    // Paints the page once and runs what the painting posted.
    void Paint() {
        DeleteObject(plat::user::RenderWindow(page_));
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    std::vector<MCILOGENTRY> Log() {
        DWORD n = 0;
        const MCILOGENTRY *e = log_(&n);
        return std::vector<MCILOGENTRY>(e, e + n);
    }
    std::vector<UINT> Commands() {
        std::vector<UINT> out;
        for (const MCILOGENTRY &e : Log()) out.push_back(e.command);
        return out;
    }
    std::vector<MCILOGENTRY> Plays() {
        std::vector<MCILOGENTRY> out;
        for (const MCILOGENTRY &e : Log())
            if (e.command == MCI_PLAY) out.push_back(e);
        return out;
    }
    COLORREF Pixel(HBITMAP picture, LONG x, LONG y) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, picture);
        const COLORREF c = GetPixel(dc, x, y) & 0xFFFFFF;
        SelectObject(dc, old);
        DeleteDC(dc);
        return c;
    }

    char cwd_[PATH_MAX] = {};
    HMODULE mci_ = nullptr;
    PFNMCITESTLOG log_ = nullptr;
    PFNMCITESTRESET reset_ = nullptr;
};

TEST_F(Animations, ASegmentOpensTheClipOverTheControlAndPlaysItsFrames) {
    struct Case {
        const char16_t *segment;
        DWORD flags, from, to;
    } cases[] = {
        {u"[10:5]", MCI_WAIT | MCI_FROM | MCI_TO | MCI_VIDEO_PLAY_REVERSE, 5, 10},   // backwards
        {u"[:20]", MCI_WAIT | MCI_TO, 0, 20},                                      // from the start
        {u"[30:]", MCI_WAIT | MCI_FROM, 30, 0},                                    // to the end
        {u"[4:9]", MCI_WAIT | MCI_FROM | MCI_TO, 4, 9},
        {u"[]", MCI_WAIT, 0, 0},                                                   // the whole clip
        {u"[99999999999:3]", 0, 0, 0},                                             // no frame: not played
    };
    HWND anim = MakeAnimation();
    Add(anim, u"clip.avi");
    for (const Case &c : cases)
        Add(anim, c.segment);
    Paint();
    SendMessageW(anim, ANM_PLAYVALUE, 0, 0);
    // The device, then the clip as a child window of the control, shown,
    // asked for its window and put over the control's client area.
    const std::vector<MCILOGENTRY> open = Log();
    ASSERT_GE(open.size(), 6u);
    EXPECT_EQ(open[0].command, MCI_OPEN);
    EXPECT_EQ(open[0].flags, kDeviceOpen);
    EXPECT_EQ(std::u16string(open[0].text), u"avivideo");
    EXPECT_EQ(open[1].command, MCI_OPEN);
    EXPECT_EQ(open[1].flags, kClipOpen);
    EXPECT_EQ(std::u16string(open[1].text), u"clip.avi");
    EXPECT_EQ((std::vector<UINT>{open[2].command, open[3].command, open[4].command}),
              (std::vector<UINT>{MCI_WINDOW, MCI_STATUS, MCI_PUT}));
    EXPECT_EQ(open[4].flags, MCI_VIDEO_PUT_DESTINATION);
    HWND video = GetWindow(anim, GW_CHILD);
    while (video && !IsWindowVisible(video))
        video = GetWindow(video, GW_HWNDNEXT);
    ASSERT_NE(video, nullptr);
    RECT r;
    GetWindowRect(video, &r);
    EXPECT_EQ(r.right - r.left, 80);
    EXPECT_EQ(r.bottom - r.top, 60);
    for (size_t v = 0; v < std::size(cases); ++v) {
        SCOPED_TRACE(testing::Message() << "value " << v);
        reset_();
        SendMessageW(anim, ANM_PLAYVALUE, v, 0);
        const std::vector<MCILOGENTRY> plays = Plays();
        if (!cases[v].flags) {
            EXPECT_TRUE(plays.empty());
            continue;
        }
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0].flags, cases[v].flags);
        if (cases[v].flags & MCI_FROM) {
            EXPECT_EQ(plays[0].from, cases[v].from);
        }
        if (cases[v].flags & MCI_TO) {
            EXPECT_EQ(plays[0].to, cases[v].to);
        }
        // The clip stays open: nothing but the play.
        EXPECT_EQ(Commands(), std::vector<UINT>{MCI_PLAY});
    }
    // A value without a segment plays nothing, and sends no command.
    reset_();
    for (WPARAM v : {WPARAM(40), static_cast<WPARAM>(-1), static_cast<WPARAM>(-3), WPARAM(0x100000001ull)})
        SendMessageW(anim, ANM_PLAYVALUE, v, 0);
    EXPECT_TRUE(Log().empty());
}

TEST_F(Animations, ARequestWaitsForTheFirstPainting) {
    HWND anim = MakeAnimation();
    Add(anim, u"clip.avi");
    Add(anim, u"[1:2]");
    SendMessageW(anim, ANM_PLAYVALUE, 0, 0);
    EXPECT_TRUE(Log().empty());
    Paint();
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].to, 2u);
}

TEST_F(Animations, TheSameGroupKeepsTheClipAndAnotherClosesIt) {
    HWND anim = MakeAnimation();
    EXPECT_EQ(SendMessageW(anim, ANM_GETGROUP, 0, 0), 0xFFFFF);
    Add(anim, u"clip.avi");
    Add(anim, u"[1:2]");
    Add(anim, u"[3:4]");
    Paint();
    SendMessageW(anim, ANM_SETGROUP, 0, MAKELONG(2, 0));
    SendMessageW(anim, ANM_PLAYVALUE, 0, 0);
    reset_();
    // Another value of the same group: the clip stays open.
    SendMessageW(anim, ANM_SETGROUP, 0, MAKELONG(2, 1));
    EXPECT_EQ(SendMessageW(anim, ANM_GETGROUP, 0, 0), MAKELONG(2, 1));
    SendMessageW(anim, ANM_PLAYVALUE, 1, 0);
    EXPECT_EQ(Commands(), std::vector<UINT>{MCI_PLAY});
    // Another group: the clip and the device close, and the next play
    // opens them again.
    reset_();
    SendMessageW(anim, ANM_SETGROUP, 0, MAKELONG(3, 1));
    EXPECT_EQ(Commands(), (std::vector<UINT>{MCI_CLOSE, MCI_CLOSE}));
    SendMessageW(anim, ANM_PLAYVALUE, 1, 0);
    EXPECT_EQ(Commands(), (std::vector<UINT>{MCI_CLOSE, MCI_CLOSE, MCI_OPEN, MCI_OPEN, MCI_WINDOW, MCI_STATUS,
                                             MCI_PUT, MCI_PLAY}));
    // Destruction closes them too.
    reset_();
    DestroyWindow(anim);
    EXPECT_EQ(Commands(), (std::vector<UINT>{MCI_CLOSE, MCI_CLOSE}));
}

TEST_F(Animations, AClipThatCannotOpenIsNotPlayedAndIsTriedAgain) {
    HWND anim = MakeAnimation();
    Add(anim, u"missing.avi");
    Add(anim, u"[1:2]");
    Paint();
    SendMessageW(anim, ANM_PLAYVALUE, 0, 0);
    EXPECT_TRUE(Plays().empty());
    // The device opened for it was closed again, so a later request
    // opens both once more.
    SendMessageW(anim, ANM_PLAYVALUE, 0, 0);
    EXPECT_EQ(Commands(), (std::vector<UINT>{MCI_OPEN, MCI_OPEN, MCI_CLOSE, MCI_OPEN, MCI_OPEN, MCI_CLOSE}));
    HBITMAP picture = plat::user::RenderWindow(anim);
    EXPECT_EQ(Pixel(picture, 40, 30), GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
    DeleteObject(picture);
}

// The command list: the parent marker becomes the window's handle, the
// answer of the handle marker's command the clip's window, whose place
// the rect marker takes and whose picture the capture marker keeps; the
// window then shows that picture in a frame as its style asks.
TEST_F(Animations, TheCommandListSendsItsItemsWithTheirMarkers) {
    struct Case {
        DWORD style;
        int topLeft, bottomRight;   // colours of the frame, -1: none
    } cases[] = {{0x4, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
                 {0x8, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
                 {0xC, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
                 {0x0, -1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style);
        reset_();
        HWND anim = MakeAnimation(c.style);
        for (DWORD id = 174; id <= 180; ++id)
            Add(anim, LoadPlainString(state_, g.instance, id, 0));
        Paint();
        SendMessageW(anim, ANM_PLAYLIST, 0, 0);
        const std::vector<MCILOGENTRY> log = Log();
        ASSERT_EQ(log.size(), 7u);
        const std::u16string handle = plat::to_u16(std::to_string(reinterpret_cast<uintptr_t>(anim)));
        EXPECT_EQ(std::u16string(log[0].text), u"open clip.avi alias film parent " + handle);
        EXPECT_EQ(std::u16string(log[3].text), u"status film window handle ");
        EXPECT_EQ(std::u16string(log[5].text), u"status film position ");
        for (const MCILOGENTRY &e : log)
            EXPECT_EQ(e.result, 0u) << std::string(plat::to_utf8(e.text));
        // The clip's window is gone; its last frame stays in its place.
        HBITMAP picture = plat::user::RenderWindow(anim);
        EXPECT_EQ(Pixel(picture, 12, 14), RGB(0, 0, 96));
        EXPECT_EQ(Pixel(picture, 48, 40), RGB(0, 0, 96));
        EXPECT_EQ(Pixel(picture, 60, 50), GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
        // The frame lies 2 pixels outside the clip's place (10, 12, 40 x 30).
        const COLORREF face = GetSysColor(COLOR_BTNFACE) & 0xFFFFFF;
        auto colour = [&](int index) { return index < 0 ? face : GetSysColor(index) & 0xFFFFFF; };
        EXPECT_EQ(Pixel(picture, 30, 10), colour(c.topLeft));
        EXPECT_EQ(Pixel(picture, 9, 30), colour(c.topLeft));
        EXPECT_EQ(Pixel(picture, 30, 42), colour(c.bottomRight));
        EXPECT_EQ(Pixel(picture, 51, 30), colour(c.bottomRight));
        DeleteObject(picture);
        DestroyWindow(anim);
    }
}

TEST_F(Animations, AHandleAnswerThatIsNoWindowIsNotTaken) {
    HWND anim = MakeAnimation(0x4);
    Add(anim, u"open clip.avi alias film parent %parent");
    Add(anim, u"status film length %handle");   // answers 100, no window
    ASSERT_FALSE(IsWindow(reinterpret_cast<HWND>(100)));
    Add(anim, u"where film destination %rect");
    Add(anim, u"status film position %capture");
    Add(anim, u"close film");
    Paint();
    SendMessageW(anim, ANM_PLAYLIST, 0, 0);
    EXPECT_EQ(Log().size(), 5u);
    HBITMAP picture = plat::user::RenderWindow(anim);
    EXPECT_EQ(Pixel(picture, 40, 30), GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
    DeleteObject(picture);
}

// Type 38 on a page: the first group that holds fills the list; the
// setting's value picks the segment, and a change of it plays another.
TEST_F(Animations, TheSettingsValuePlaysItsSegment) {
    static const LONG never[] = {0, -10};
    static const _Setting unused[] = {{170, nullptr}};
    static const _Setting clip[] = {{170, nullptr}, {171, nullptr}, {172, nullptr}, {173, nullptr}};
    static const _IMAGEGROUP groups[] = {
        {1, unused, UI_NONE, never, nullptr, 0, nullptr, nullptr},
        {4, clip, Uicb(kSettingOffset), nullptr, nullptr, 0, nullptr, nullptr},
    };
    HWND anim = MakeAnimation();
    _CONTROL c = Control(38, 800, UI_NONE);
    c.cItems = 2;
    c.pGroups = groups;
    Set(kSettingOffset, 1);
    Start(c);
    EXPECT_EQ(SendMessageW(anim, LB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageW(anim, LB_GETITEMDATA, 3, 0), 3);
    EXPECT_EQ(SendMessageW(anim, ANM_GETGROUP, 0, 0), MAKELONG(1, 1));
    Paint();
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].flags, MCI_WAIT | MCI_TO);
    EXPECT_EQ(Plays()[0].to, 20u);
    reset_();
    Set(kSettingOffset, 2);
    CtlRefresh(page_, &started_.back(), state_);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].flags, MCI_WAIT | MCI_FROM);
    EXPECT_EQ(Plays()[0].from, 30u);
    EXPECT_EQ(Commands(), std::vector<UINT>{MCI_PLAY});
    // The other operations: no command, Apply 1, restore asks nothing of
    // a control without a client.
    EXPECT_EQ(CtlCommand(page_, &started_.back(), state_, 800, 0, 0), 0);
    EXPECT_EQ(CtlApply(page_, &started_.back(), state_), 1);
    EXPECT_EQ(CtlRestoreDefault(page_, &started_.back(), state_, 1, nullptr), 1);
    EXPECT_EQ(CtlRestoreDefault(page_, &started_.back(), state_, 0, nullptr), 0);
}

// A group without a setting sends its command list when its items change,
// and not again on a refresh that changes nothing.
TEST_F(Animations, AGroupWithoutASettingSendsItsCommandsOnce) {
    static const _Setting commands[] = {{174, nullptr}, {177, nullptr}, {180, nullptr}};
    static const _IMAGEGROUP groups[] = {{3, commands, UI_NONE, nullptr, nullptr, 0, nullptr, nullptr}};
    HWND anim = MakeAnimation();
    _CONTROL c = Control(38, 800, UI_NONE);
    c.cItems = 1;
    c.pGroups = groups;
    Start(c);
    Paint();
    EXPECT_EQ(Log().size(), 3u);
    CtlRefresh(page_, &started_.back(), state_);
    Paint();
    EXPECT_EQ(Log().size(), 3u);
    EXPECT_EQ(SendMessageW(anim, ANM_GETGROUP, 0, 0), 0);
}

// Without the multimedia library a window takes its items and requests,
// paints a plain face and goes, playing nothing.  The test runs itself
// again over a copy of the platform's folder that lacks the library.
class NoMultimediaLibrary : public ControlTypes {};

TEST_F(NoMultimediaLibrary, TheWindowStaysAPlainFace) {
    if (HMODULE mci = LoadLibraryW(u"MCI.DLL")) {
        FreeLibrary(mci);
        // Once only: a run over the bare folder that still finds it fails.
        ASSERT_EQ(getenv("OV910_TEST_BARE_PLATFORM"), nullptr) << "the library is found all the same";
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<const void *>(&GetSysColor), &info), 0);
        const std::filesystem::path platform = std::filesystem::path(info.dli_fname).parent_path();
        const std::filesystem::path bare = root_.path() + "/lib";
        std::filesystem::create_directory(bare);
        for (const auto &entry : std::filesystem::directory_iterator(platform))
            if (entry.path().extension() == ".so")
                std::filesystem::create_symlink(entry.path(), bare / entry.path().filename());
        const char *saved = getenv("LD_LIBRARY_PATH");
        const std::string before = saved ? saved : "";
        setenv("LD_LIBRARY_PATH", bare.c_str(), 1);
        setenv("OV910_TEST_BARE_PLATFORM", "1", 1);
        const plat::testing::Outcome r = plat::testing::run(
            {std::filesystem::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=NoMultimediaLibrary.TheWindowStaysAPlainFace"});
        if (saved)
            setenv("LD_LIBRARY_PATH", before.c_str(), 1);
        else
            unsetenv("LD_LIBRARY_PATH");
        unsetenv("OV910_TEST_BARE_PLATFORM");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
        return;
    }
    HWND anim = Make(Class(u"_Animation").c_str(), 800, 0x4, u"", 10, 10, 80, 60);
    SendMessageW(anim, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"clip.avi"));
    SendMessageW(anim, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"[1:2]"));
    SendMessageW(anim, ANM_PLAYVALUE, 0, 0);
    SendMessageW(anim, ANM_SETGROUP, 0, 7);
    DeleteObject(plat::user::RenderWindow(page_));
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    SendMessageW(anim, ANM_PLAYLIST, 0, 0);
    EXPECT_EQ(SendMessageW(anim, LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(anim, ANM_GETGROUP, 0, 0), 7);
    EXPECT_EQ(GetWindow(GetWindow(anim, GW_CHILD), GW_HWNDNEXT), nullptr);   // the list box alone
    HBITMAP picture = plat::user::RenderWindow(anim);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, picture);
    EXPECT_EQ(GetPixel(dc, 40, 30) & 0xFFFFFF, GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(picture);
    DestroyWindow(anim);
}

}  // namespace
