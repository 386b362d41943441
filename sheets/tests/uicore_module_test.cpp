// The UI core as its callers see it: loaded by file name, its table and
// identification found by ordinal, its evaluator (slot 13) and its thin
// entries.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "mci_log.h"
#include "plat/controls.h"
#include "plat/gdi.h"
#include "plat/testing.h"
#include "plat/user.h"
#include "plat/userscript.h"
#include "uicore_fixture.h"

using namespace uitest;

namespace {

// Loads the module afresh for each test. Both assertions in SetUp are fatal, so a test body runs
// only with a loaded module and a non-null table.
class UiCore : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadUiCore();
        ASSERT_NE(module_, nullptr) << "R38eNC.DLL did not load: " << GetLastError();
        table_ = UiTable(module_);
        ASSERT_NE(table_, nullptr);
    }
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the handle may still be
    // null here. table_ comes from the module and must not be used once it is freed.
    void TearDown() override {
        if (module_)
            FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
    const _UI_FUNC_TABLE *table_ = nullptr;
};

TEST_F(UiCore, TableAndIdentificationByOrdinal) {
    EXPECT_EQ(UiTable(module_), table_);   // the same static table every call
    auto byName = reinterpret_cast<PFN_GetUIFuncTable>(GetProcAddress(module_, "GetUIFuncTable"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName(), table_);

    // Reads the table as a plain array of pointers, which works only while each slot is
    // pointer-sized and the slot count matches the struct.
    auto slots = reinterpret_cast<void *const *>(table_);
    for (int i = 0; i < UI_FUNC_TABLE_SLOTS; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;

    using InfoFn = const char *const *(*)();
    auto info = reinterpret_cast<InfoFn>(GetProcAddress(module_, MAKEINTRESOURCEA(2000)));
    ASSERT_NE(info, nullptr);
    const char *const *lines = info();
    EXPECT_STREQ(lines[0], "Module: R38eNC");
    std::string version = lines[1];
    // With a start position of 0, rfind can match only at index 0, so this is a prefix test.
    EXPECT_EQ(version.rfind("Version: ", 0), 0u);
    EXPECT_NE(version.find("UI Core (32 Bit): ER 1.0.9.0"), std::string::npos);
    EXPECT_NE(version.find("Time Stamp: "), std::string::npos);
    for (int i = 2; i < UI_MODULEINFO_LINES; ++i)
        EXPECT_NE(lines[i], nullptr);
}

// The animation window class the module registers as it loads finds the
// multimedia library on its own and plays a segment backwards.
TEST_F(UiCore, TheAnimationClassPlaysThroughTheMultimediaLibrary) {
    WNDCLASSEXW wc{};
    ASSERT_TRUE(GetClassInfoExW(module_, u"R38eNC_Animation", &wc));
    EXPECT_EQ(wc.style, 0x4003u);
    // The test holds its own reference to the library, so the log functions stay callable after
    // the window is destroyed. It is released only after the last log read.
    HMODULE mci = LoadLibraryW(u"MCI.DLL");
    ASSERT_NE(mci, nullptr);
    auto log = reinterpret_cast<PFNMCITESTLOG>(GetProcAddress(mci, "MciTestLog"));
    auto reset = reinterpret_cast<PFNMCITESTRESET>(GetProcAddress(mci, "MciTestReset"));
    ASSERT_TRUE(log && reset);
    reset();
    plat::testing::ScopedStateRoot root;
    const std::string clip = root.path() + "/clip.avi";
    // The clip is just four bytes with no frames in it, so playback is judged by the logged
    // commands alone.
    FILE *f = fopen(clip.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("RIFF", f);
    fclose(f);
    HWND page = CreateWindowExW(0, WC_DIALOG, u"page", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
    HWND anim = CreateWindowExW(0, u"R38eNC_Animation", u"", WS_CHILD | WS_VISIBLE, 5, 5, 80, 60, page, nullptr,
                                module_, nullptr);
    ASSERT_NE(anim, nullptr);
    // The path goes in first, then the segment. SendMessageW returns only after the message is
    // handled, so the temporary string outlives the call. The segment [10:5] shows up in the log
    // with ascending bounds, from 5 to 10.
    SendMessageW(anim, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(plat::to_u16(clip).c_str()));
    SendMessageW(anim, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"[10:5]"));
    SendMessageW(anim, 1125, 0, 0);
    DeleteObject(plat::user::RenderWindow(page));
    // Dispatches whatever creation and painting left in the queue, so the log is read only after
    // those messages have been handled.
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    DWORD n = 0;
    const MCILOGENTRY *e = log(&n);
    // Must be fatal: n is unsigned, and with an empty log n - 1 would wrap to a huge index.
    ASSERT_GT(n, 0u);
    EXPECT_EQ(e[n - 1].command, 0x806u);
    EXPECT_EQ(e[n - 1].flags, 0x2000Eu);
    EXPECT_EQ(e[n - 1].from, 5u);
    EXPECT_EQ(e[n - 1].to, 10u);
    DestroyWindow(page);
    // Destroying the page destroys its child too, which logs one more command. The call fills n
    // before n - 1 is evaluated, an order C++17 guarantees for subscripts.
    EXPECT_EQ(log(&n)[n - 1].command, 0x804u);
    FreeLibrary(mci);
}

// ---- The evaluator ----

struct EvalCase {
    const char *name;
    // Small non-negative words push themselves, negative words are operators, and -10 ends the run
    // with the top of the stack as result.
    std::vector<LONG> program;
    LONG expected;
};

// Adds a model control block and two zeroed settings blocks of the complete size, so a program can
// address the devmode, PS and SS areas in either one.
class Evaluator : public UiCore {
protected:
    void SetUp() override {
        UiCore::SetUp();
        current_.assign(kCompleteSize, 0);
        saved_.assign(kCompleteSize, 0);
    }
    // Evaluates through the module's table. Passing withSaved as false hands over a null saved
    // block.
    LONG Run(const std::vector<LONG> &program, LONG parameter = 0, bool withSaved = true) {
        return table_->EvaluateDependencies(mcb_.get(), program.data(), current_.data(),
                                            withSaved ? saved_.data() : nullptr, parameter);
    }
    FixtureMcb mcb_;
    std::vector<BYTE> current_, saved_;
};

TEST_F(Evaluator, OperatorTable) {
    const DWORD kString = 1236;   // szFileName in the devmode area
    const WCHAR text[] = u"abc";
    std::memcpy(current_.data() + kString, text, sizeof text);
    Put32(current_.data(), 612, 600);                  // iResolution
    Put32(current_.data(), kDevmodeSize + 8, 16);      // PS area, iPrinterMemory
    Put32(current_.data(), kSaveSize + 200, 77);       // SS area, hPrinter
    // The high bits of a reference pick the area and the rest is the offset in it: 0x8264 is
    // devmode byte 612, 0x4008 is PS byte 8 (block byte 2128), 0xC000 + 200 is SS byte 200 (block
    // byte 3068).
    const LONG res = 0x8264, mem = 0x4008, hp = 0xC000 + 200;

    // Binary operators take the left operand first: 7, 3, -18 gives 4, then 6, -19 gives 24, then
    // 4, -17 gives 28. Negative literals need -41 in front, or they would be read as operators.
    const std::vector<EvalCase> cases = {
        {"greater", {5, 3, -6, -10}, 1},
        {"end only", {-10}, 0},
        {"string length", {-13, LONG(0x8000 + kString), -10}, 3},
        {"new look", {-42, -10}, 1},
        {"equal / not equal", {4, 4, -1, 4, 5, -2, -3, -10}, 1},
        {"or of zeros", {0, 0, -4, -10}, 0},
        {"not", {0, -5, -10}, 1},
        {"less, at most, at least", {1, 2, -7, 2, 2, -9, -3, 2, 2, -8, -3, -10}, 1},
        {"bit operators", {12, 10, -14, 12, 10, -15, -17, 12, 10, -16, -17, -10}, 8 + 14 + 6},
        {"arithmetic", {7, 3, -18, 6, -19, 4, -17, -10}, 28},
        {"division truncates", {-41, -7, 2, -20, -10}, -3},
        {"modulo keeps the sign", {-41, -7, 2, -21, -10}, -1},
        {"division by zero", {7, 0, -20, -10}, 0},
        {"modulo by zero", {7, 0, -21, -10}, 0},
        {"smallest over -1 wraps", {-41, INT_MIN, -41, -1, -20, -10}, INT_MIN},
        {"product wraps", {-41, 0x10000, -41, 0x10000, -19, -10}, 0},
        {"literal operator pushes the word itself", {-41, res, -10}, res},
        {"devmode reference", {res, -10}, 600},
        {"printer-sticky reference", {mem, -10}, 16},
        {"run-time reference", {hp, -10}, 77},
        {"reference past the block reads 0", {LONG(0xC000 + 0x3FFC), -10}, 0},
        {"parameter", {-31, -10}, 9},
        {"pop from an empty stack", {-17, -10}, 0},
        {"core-only operator refuses the program", {-28, 0, -10}, 0},
    };
    // The parameter is 9 for every case, though only the one using -31 pushes it.
    for (const auto &c : cases)
        EXPECT_EQ(Run(c.program, 9), c.expected) << c.name;
}

TEST_F(Evaluator, StoreWritesTheSelectedBlockOnly) {
    // The word after -22 is the store's target, not a push. The second 0x8264 then reads the value
    // back as the result.
    EXPECT_EQ(Run({5, -22, 0x8264, 0x8264, -10}), 5);
    EXPECT_EQ(Get32(current_.data(), 612), 5);
    // -11 switches to the saved block for both the store and the read after it, so the current
    // block keeps its 5.
    EXPECT_EQ(Run({-11, 9, -22, 0x8264, 0x8264, -10}), 9);
    EXPECT_EQ(Get32(saved_.data(), 612), 9);
    EXPECT_EQ(Get32(current_.data(), 612), 5);
    // A store outside the block is dropped, the program goes on.
    std::vector<BYTE> before = current_;
    // The target lies at 2868 + 16382 = 19250, far past the block's 5084 bytes.
    EXPECT_EQ(Run({1, -22, LONG(0xC000 + 0x3FFE), 4, -10}), 4);
    EXPECT_EQ(current_, before);
}

TEST_F(Evaluator, SavedAgainstCurrent) {
    // Pushes the saved value, switches back with -12, pushes the current value, and yields 1 when
    // they differ.
    const std::vector<LONG> changed = {-11, 0x8264, -12, 0x8264, -2, -10};
    EXPECT_EQ(Run(changed), 0);
    Put32(current_.data(), 612, 1);
    EXPECT_EQ(Run(changed), 1);
    // Without a saved block the current one answers, and nothing is stored.
    EXPECT_EQ(Run(changed, 0, false), 0);
    // The 3 is dropped, and the read falls back to the current block, which still holds 1.
    EXPECT_EQ(Run({-11, 3, -22, 0x8264, 0x8264, -10}, 0, false), 1);
    EXPECT_EQ(Get32(current_.data(), 612), 1);
}

TEST_F(Evaluator, StackAndProgramBounds) {
    // 51 pushes: the last is dropped, so the top is the 50th.
    std::vector<LONG> deep;
    for (LONG i = 1; i <= 51; ++i)
        deep.push_back(i);
    deep.push_back(-10);
    EXPECT_EQ(Run(deep), 50);

    // No end operator within the bound: 0, and nothing read beyond.
    std::vector<LONG> endless(8192, 1);
    // Every word pushes 1, so a result of 0 shows that the top of the stack is not returned when
    // the end is missing.
    EXPECT_EQ(Run(endless), 0);

    // The string length stops at the end of the block.
    for (DWORD i = kSaveSize + 2000; i < kCompleteSize; ++i)
        current_[i] = 'x';
    // The filled tail has no terminator: 5084 - 2868 - 2000 = 216 bytes, so 108 characters.
    EXPECT_EQ(Run({-13, LONG(0xC000 + 2000), -10}), LONG((kCompleteSize - kSaveSize - 2000) / 2));
}

TEST_F(Evaluator, SentinelsAndHook) {
    // A null program and DEP_ALWAYS both count as true. They bypass Run, which can only pass a
    // vector's data.
    EXPECT_EQ(table_->EvaluateDependencies(mcb_.get(), nullptr, current_.data(), saved_.data(), 0), 1);
    EXPECT_EQ(table_->EvaluateDependencies(mcb_.get(), DEP_ALWAYS, current_.data(), saved_.data(), 0), 1);

    // Static, because a lambda must capture nothing to convert to the plain function pointer the
    // block stores.
    static LONG seen = 0;
    mcb_.get()->pfnEvaluateDependencies = [](_MCB *, DEPPROG p, const void *, const void *, LONG param) -> LONG {
        seen = p[0];
        return param + 100;
    };
    // Without the hook this program would give 42; 105 is the parameter 5 plus 100, so the hook
    // replaces the evaluation.
    EXPECT_EQ(Run({42, -10}, 5), 105);
    EXPECT_EQ(seen, 42);
}

}  // namespace
