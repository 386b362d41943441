/*
 * Exercises window classes, creation, the message queue, sends between threads, show states and
 * stock images through the public window calls. Windows made by the fixture share one procedure,
 * which logs each message before handling it, so tests can check both the effects of a call and
 * the messages it caused. Destroying such a window posts a quit message, which either ends a
 * test's own loop or is drained by the fixture afterwards. The class must be free of windows when
 * a test ends, since it is registered anew for each one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plat/base.h"
#include "plat/user.h"

namespace {

// What the test window saw, in order.
std::vector<UINT> g_seen;
// The answer to WM_QUERYOPEN; zero keeps a minimised window minimised.
LRESULT g_query_open = TRUE;

LRESULT CALLBACK_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    g_seen.push_back(msg);
    switch (msg) {
    case WM_QUERYOPEN: return g_query_open;
    case WM_DESTROY: PostQuitMessage(7); return 0;
    // Returns a value made from `w`, so a 5 that comes back as 105 proves that the argument and
    // the result both made the trip.
    case WM_USER + 1: return static_cast<LRESULT>(w + 100);
    default: return DefWindowProcW(hwnd, msg, w, l);
    }
}

// Only a key that the class is registered under; no test loads anything through it.
HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(0x1000);

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        g_query_open = TRUE;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = CALLBACK_proc;
        // Room for one 8-byte value at offset 0.
        wc.cbWndExtra = 8;
        wc.hInstance = kInstance;
        wc.lpszClassName = u"TestFrame";
        atom_ = RegisterClassExW(&wc);
        ASSERT_NE(atom_, 0);
    }
    void TearDown() override {
        if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
        // Destroying the window posts WM_QUIT, which would end the message loop of the next test
        // if it stayed in the queue.
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        EXPECT_TRUE(UnregisterClassW(u"TestFrame", kInstance));
    }
    // Names the class in lower case on purpose: lookup ignores case. The handle is kept so that
    // TearDown can destroy the window.
    HWND make() {
        hwnd_ = CreateWindowExW(0, u"testframe", u"Title", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, kInstance, nullptr);
        return hwnd_;
    }
    ATOM atom_ = 0;
    HWND hwnd_ = nullptr;
};

TEST_F(Windows, AClassIsRegisteredOncePerInstanceAndKeptWhileItHasWindows) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CALLBACK_proc;
    wc.hInstance = kInstance;
    wc.lpszClassName = u"TESTFRAME";
    // Differs from the registered name in case alone, so it counts as the same class for this
    // instance.
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    WNDCLASSEXW got{};
    // Success returns the atom of the class, not just TRUE.
    EXPECT_EQ(GetClassInfoExW(kInstance, u"testFrame", &got), atom_);
    EXPECT_EQ(got.cbWndExtra, 8);
    EXPECT_EQ(got.lpfnWndProc, &CALLBACK_proc);

    ASSERT_NE(make(), nullptr);
    EXPECT_FALSE(UnregisterClassW(u"TestFrame", kInstance));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
}

TEST_F(Windows, CreationSendsItsMessagesAndKeepsTitleClassAndBytes) {
    HWND h = make();
    ASSERT_NE(h, nullptr);
    // Checked right after creation, because later calls may add messages to the log.
    EXPECT_EQ(g_seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    WCHAR text[32];
    EXPECT_EQ(GetWindowTextW(h, text, 32), 5);
    EXPECT_EQ(std::u16string(text), u"Title");
    GetClassNameW(h, text, 32);
    // The name comes back as it was registered, not as make() spelled it.
    EXPECT_EQ(std::u16string(text), u"TestFrame");
    // The call returns the previous value, so 0 shows that the extra bytes start cleared.
    EXPECT_EQ(SetWindowLongPtrW(h, 0, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, 0), 1234);
    EXPECT_EQ(GetWindowLongPtrW(h, 4), 0);  // past the 8 bytes
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(Windows, TheLoopReadsPostedMessagesThenTheQuitCode) {
    HWND h = make();
    ASSERT_NE(h, nullptr);
    PostMessageW(h, WM_USER, 1, 0);
    PostMessageW(h, WM_CLOSE, 0, 0);  // the default procedure destroys; WM_DESTROY quits with 7
    PostMessageW(h, WM_USER, 2, 0);   // dropped with the window
    MSG m;
    std::vector<UINT> read;
    // GetMessageW returns zero on WM_QUIT, so that message is not added to `read`, but it stays in
    // `m` with the exit code in wParam.
    while (GetMessageW(&m, nullptr, 0, 0)) {
        read.push_back(m.message);
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    EXPECT_EQ(read, (std::vector<UINT>{WM_USER, WM_CLOSE}));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_FALSE(IsWindow(h));
    // WM_NCDESTROY comes after WM_DESTROY and is the last message a window gets.
    EXPECT_EQ(g_seen.back(), WM_NCDESTROY);
}

TEST_F(Windows, OtherThreadsPostAndSendThroughTheOwnersQueue) {
    HWND h = make();
    ASSERT_NE(h, nullptr);
    LRESULT sent = 0;
    BOOL destroyed = TRUE;
    std::thread other([&] {
        destroyed = DestroyWindow(h);  // only the owner may
        // Waits until the main thread handles the message inside its loop. WM_CLOSE is posted only
        // after that, so the window is still alive for the send.
        sent = SendMessageW(h, WM_USER + 1, 5, 0);
        PostMessageW(h, WM_CLOSE, 0, 0);
    });
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    // The plain variables written by the other thread may be read only after the join.
    other.join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(sent, 105);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(Windows, SentMessagesAreHandledAloneWhenAsked) {
    HWND h = make();
    ASSERT_NE(h, nullptr);
    PostMessageW(h, WM_USER, 0, 0);
    // Atomic because the main thread polls it while the other thread sets it.
    std::atomic<bool> done{false};
    LRESULT sent = 0;
    std::thread other([&] {
        sent = SendMessageW(h, WM_USER + 1, 1, 0);
        done = true;
    });
    MSG m;
    while (!done) PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE);
    other.join();
    EXPECT_EQ(sent, 101);
    // The posted message is still there.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
}

TEST_F(Windows, AMinimisedWindowIsRestoredOnlyWhenItAgrees) {
    HWND h = make();
    ASSERT_NE(h, nullptr);
    // ShowWindow returns whether the window was visible before: FALSE here, TRUE at the next call.
    EXPECT_FALSE(ShowWindow(h, SW_SHOWMINNOACTIVE));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(IsIconic(h));

    g_query_open = 0;
    EXPECT_TRUE(ShowWindow(h, SW_RESTORE));
    EXPECT_TRUE(IsIconic(h));
    // After the refusal nothing more is sent, so the question is the last message logged.
    EXPECT_EQ(g_seen.back(), WM_QUERYOPEN);

    g_query_open = TRUE;
    ShowWindow(h, SW_SHOWNORMAL);
    EXPECT_FALSE(IsIconic(h));

    ShowWindow(h, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_TRUE(UpdateWindow(h));
}

TEST(WindowImages, StockImagesAndMissingOnes) {
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
    // Stock icons are shared, so loading one twice gives the same handle.
    EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), LoadIconW(nullptr, IDI_APPLICATION));
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(700)), nullptr);
}

}  // namespace
