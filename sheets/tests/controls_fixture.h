// A page for the control types' tests: a window holding the controls, a
// sheet's page state over a small settings block, a request whose model
// answers the custom-paper queries and whose client records its frames,
// and the UI core's classes registered by the test program itself, whose
// resources hold the texts and pictures the controls load.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine.h"
#include "model_tables.h"
#include "plat/gdi.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "plat/userscript.h"

namespace ctltest {

using namespace uicore;

// The two smaller sizes must stay the same in the model block and the request, so SetUp fills both
// from these constants. The model's offsets below run from 400 to 480, so the last setting ends at
// byte 484, still under kPSBase.
constexpr DWORD kSize = 1024, kPSBase = 512, kSSBase = 768;
// A setting of the devmode area at a byte offset.
constexpr LONG Uicb(DWORD offset) { return static_cast<LONG>(0x8000 | offset); }
constexpr DWORD kPaperUnitsOffset = 400;   // where the model keeps iPaperUnits here
// Where the model keeps the settings the previews read, by settings id.
constexpr DWORD kOrientationOffset = 440, kPaperOffset = 444, kWidthOffset = 448, kLengthOffset = 452,
                kEdgeOffset = 456, kScaleOffset = 460, kMirrorOffset = 464, kNegativeOffset = 468,
                kRotationOffset = 472, kPagesOffset = 476, kSeparatorsOffset = 480;
// The model's papers here: Letter, A4, A5 (never offered) and A3.
constexpr LONG kA4 = 1, kA5 = 2, kA3 = 3;

// Values copied out of a callback frame, so a test can look at them after the call that carried
// the frame has returned.
struct Recorded {
    DWORD reason;
    LONG_PTR code;
    DWORD item;
};

// Holds one page for one test. The window procedure and the model callbacks are static functions,
// so they find the running fixture through self(). A derived SetUp has to call this one first,
// because Make needs page_ and font_.
class ControlTypes : public ::testing::Test {
protected:
    // Runs once for the suite. The instance and base name are set first because InitControlTypes
    // receives them, and Class() later builds window class names from the same base name.
    static void SetUpTestSuite() {
        g.instance = GetModuleHandleW(nullptr);
        plat::wcopy(g.baseName, 260, u"R38eNC");
        InitializeCriticalSection(&g_csTypes);
        HeapStart();
        InitControlTypes(g.instance, g.baseName);
    }
    // Undoes SetUpTestSuite in reverse: the control types end while the heap and the critical
    // section still exist.
    static void TearDownTestSuite() {
        TermControlTypes(g.instance, g.baseName);
        HeapEnd();
        DeleteCriticalSection(&g_csTypes);
    }

    void SetUp() override {
        plat::user::ScriptReset();
        // Must come before PageProc is installed, since that procedure uses the pointer without
        // testing it for null.
        self() = this;
        g.oldLook = 0;
        g.newLook = 1;
        mcb_.iRecordType = MCB_RECORD_TYPE;
        mcb_.iDevmodeSize = kPSBase;
        mcb_.iSaveDevmodeSize = kSSBase;
        mcb_.iCompleteDevmodeSize = kSize;
        mcb_.GetModelDataTable = &Table;
        mcb_.ModelGetOffsetUICB = &Offset;
        mcb_.MiniLibDriverCallBack = &Client;
        req_.dwMagic = UIREQUEST_MAGIC;
        req_.lpMCB = &mcb_;
        req_.iDevmodeSize = kPSBase;
        req_.iSaveDevmodeSize = kSSBase;
        req_.iCompleteSize = kSize;
        // Room for the header, two settings areas of 1024 bytes and 16 spare bytes, all zero, so a
        // setting reads 0 until a test stores one. state_ points into this storage; resizing
        // block_ later would leave it dangling.
        block_.assign(PageStateHeaderBytes() + 2 * kSize + 16, 0);
        state_ = reinterpret_cast<_PAGESTATE *>(block_.data());
        state_->dwMagic = PAGESTATE_MAGIC;
        state_->pRequest = &req_;
        state_->cbSettings = kSize;
        state_->hModule = state_->hResource = g.instance;
        page_ = CreateWindowExW(0, WC_DIALOG, u"page", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(page_, nullptr);
        // Messages sent while the window is being created still go to the dialog class's own
        // procedure; from here on PageProc sees them first.
        SetWindowLongPtrW(page_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PageProc));
        routed_.clear();
        started_.clear();
        font_ = plat::user::DialogFont(u"MS Sans Serif", 8);
    }
    // CtlDestroy gets both the page and its state, so it runs before the window is destroyed and
    // the string scratch is freed.
    void TearDown() override {
        // The page lets its controls go first, as a page does.
        for (const _CONTROL &c : started_)
            CtlDestroy(page_, &c, state_);
        DestroyWindow(page_);
        FreeStringScratch(state_);
        plat::user::ScriptReset();
        g.oldLook = 0;
        g.newLook = 1;
    }

    // A child control of the page.
    HWND Make(const char16_t *cls, int id, DWORD style, const char16_t *text = u"", int x = 10, int y = 10, int cx = 120,
              int cy = 20) {
        // For a child window the menu argument carries the control id, the number PageProc later
        // compares through CtlOwnsItem.
        HWND w = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, page_,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), g.instance, nullptr);
        SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
        return w;
    }
    std::u16string Class(const char16_t *suffix) const { return std::u16string(g.baseName) + suffix; }

    // Starts a control as its page would (Init with first 1, then 0) and
    // routes its commands and notifications to it from then on.
    _CONTROL &Start(const _CONTROL &c) {
        // started_ is a deque because appending to one leaves references to its elements valid.
        // routed_ and the returned reference both rely on that when a test starts a second
        // control.
        started_.push_back(c);
        _CONTROL &kept = started_.back();
        // Routed before the Init calls, so messages the control sends while it is being filled
        // already reach it.
        routed_.push_back(&kept);
        CtlInit(page_, &kept, state_, 1);
        CtlInit(page_, &kept, state_, 0);
        return kept;
    }

    // A control record.
    static _CONTROL Control(DWORD type, DWORD id, LONG uicb, const _Setting *items = nullptr, DWORD count = 0) {
        _CONTROL c{};
        c.iType = type;
        c.idItem = id;
        c.idHoverText = -1;
        c.cItems = count;
        c.pSettings = items;
        c.iDisabledValue = -1;
        c.iHiddenValue = -1;
        // A record without a setting has zero setting words; otherwise it covers exactly one.
        c.cSettingWords = uicb == UI_NONE ? 0 : 1;
        c.uicbSetting = uicb;
        return c;
    }

    // Takes a plain byte offset, not a Uicb value: Get(100) reads bytes 100 to 103, the setting a
    // control names as Uicb(100). memcpy is used since the offset need not be aligned.
    LONG Get(DWORD offset) {
        LONG v;
        std::memcpy(&v, PageStateCurrent(state_) + offset, 4);
        return v;
    }
    void Set(DWORD offset, LONG v) { std::memcpy(PageStateCurrent(state_) + offset, &v, 4); }
    void Commit() { CommitSettings(state_); }
    std::u16string Text(HWND w) const {
        // Text longer than 511 characters comes back cut, as the last place holds the terminator.
        WCHAR buf[512] = {};
        GetWindowTextW(w, buf, 512);
        return buf;
    }
    // A client that answers `answer` for the reasons it is asked (0: none).
    void UseClient(std::function<LONG_PTR(const _UICALLBACK &)> answer) {
        // pfnNotify stays null until a test calls this. The function is kept in answer_, which
        // Client consults after recording a frame.
        req_.pfnNotify = &NotifyClient;
        answer_ = std::move(answer);
    }
    std::vector<DWORD> Reasons() const {
        std::vector<DWORD> out;
        for (const Recorded &r : frames_) out.push_back(r.reason);
        return out;
    }
    void SetSeparator(const char16_t *sep) { WriteProfileStringW(u"Intl", u"sDecimal", sep); }

    // A static inside a function needs no separate definition, so the fixture can stay entirely in
    // this header.
    static ControlTypes *&self() {
        static ControlTypes *p = nullptr;
        return p;
    }

    plat::testing::ScopedStateRoot root_;
    _MCB mcb_{};
    _UIREQUEST req_{};
    std::vector<BYTE> block_;
    _PAGESTATE *state_ = nullptr;
    HWND page_ = nullptr;
    HFONT font_ = nullptr;
    std::vector<Recorded> frames_;
    std::vector<const _CONTROL *> routed_;
    std::deque<_CONTROL> started_;
    std::function<LONG_PTR(const _UICALLBACK &)> answer_;

private:
    // What the UI core's page procedure does with the controls' messages.
    static LRESULT PageProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
        ControlTypes *t = self();
        // Controls are asked in the order they were started and the first owner handles the
        // message. Anything unclaimed falls through to DefDlgProcW.
        for (const _CONTROL *c : t->routed_) {
            switch (msg) {
            case WM_COMMAND:
                if (CtlOwnsItem(c, LOWORD(w), t->state_))
                    return CtlCommand(h, c, t->state_, LOWORD(w), HIWORD(w), 0);
                // Leaves the switch only, so the loop goes on to the next control.
                break;
            case WM_HSCROLL:
            case WM_VSCROLL:
                // A null l means the window's own scroll bar, which belongs to no control. The
                // position is cast to SHORT to keep its sign: 0xFFFF arrives as -1.
                if (l && CtlOwnsItem(c, static_cast<DWORD>(GetDlgCtrlID(reinterpret_cast<HWND>(l))), t->state_))
                    return CtlCommand(h, c, t->state_, static_cast<DWORD>(GetDlgCtrlID(reinterpret_cast<HWND>(l))),
                                      LOWORD(w), static_cast<SHORT>(HIWORD(w)));
                break;
            case WM_NOTIFY:
                if (CtlOwnsItem(c, static_cast<DWORD>(reinterpret_cast<NMHDR *>(l)->idFrom), t->state_))
                    return CtlNotify(h, c, t->state_, reinterpret_cast<NMHDR *>(l));
                break;
            case WM_DRAWITEM:
                if (CtlOwnsItem(c, static_cast<DWORD>(w), t->state_))
                    return CtlDrawItem(h, c, t->state_, static_cast<DWORD>(w), reinterpret_cast<DRAWITEMSTRUCT *>(l));
                break;
            case WM_MEASUREITEM:
                if (CtlOwnsItem(c, static_cast<DWORD>(w), t->state_))
                    return CtlMeasureItem(h, c, t->state_, static_cast<DWORD>(w),
                                          reinterpret_cast<MEASUREITEMSTRUCT *>(l));
                break;
            default: break;
            }
        }
        return DefDlgProcW(h, msg, w, l);
    }

    // The model's custom-paper limits and units (this printer's).
    static const void *Table(const MODELROOT *, int id, const void *) {
        // Everything returned here is static because the caller receives bare pointers that must
        // outlive the call.
        static const int32_t units = 300, maxSize[2] = {3507, 5100}, minSize[2] = {1182, 1749}, paperCount = 4;
        // Only the A5 row points to this condition, which is what keeps that paper from being
        // offered.
        static const int32_t never[] = {0, -10};
        // Each pair is portrait, then landscape with the axes swapped. The printable size is the
        // paper less twice the margin: for Letter 2550 - 2 * 75 = 2400 and 3300 - 2 * 50 = 3200.
        static const PAPERMETRICS letter[2] = {{2550, 3300, 2400, 3200, 75, 50}, {3300, 2550, 3200, 2400, 50, 75}},
                                  a4[2] = {{2480, 3508, 2400, 3408, 40, 50}, {3508, 2480, 3408, 2400, 50, 40}},
                                  a5[2] = {{1748, 2480, 1668, 2380, 40, 50}, {2480, 1748, 2380, 1668, 50, 40}},
                                  a3[2] = {{3508, 4960, 3408, 4860, 50, 50}, {4960, 3508, 4860, 3408, 50, 50}};
        // Row order gives the paper index, so A4 is row 1 as kA4 says, although its row starts
        // with 9. A new row also needs paperCount raised.
        static const PAPERROW papers[] = {{1, 0, &letter[0], &letter[1], 0x200, nullptr, nullptr},
                                          {9, 0, &a4[0], &a4[1], 0x100, nullptr, nullptr},
                                          {11, 0, &a5[0], &a5[1], 0x100, never, nullptr},
                                          {8, 0, &a3[0], &a3[1], 0x100, nullptr, nullptr}};
        switch (id) {
        case MTID_PAPER_UNITS: return &units;
        case MTID_MAX_PAPER: return maxSize;
        case MTID_MIN_PAPER: return minSize;
        case MTID_NUM_PAPERS: return &paperCount;
        case MTID_PAPERS: return papers;
        default: return nullptr;
        }
    }
    // Maps a settings id to its place: 3010 gives offset 400, returned as 0x8000 | 0x190 = 0x8190.
    static DWORD Offset(DWORD id) {
        static const struct {
            DWORD id, offset;
        } kOffsets[] = {{3010, kPaperUnitsOffset}, {1001, kOrientationOffset}, {1002, kPaperOffset},
                        {1003, kWidthOffset},      {1004, kLengthOffset},      {1016, kEdgeOffset},
                        {1017, kScaleOffset},      {1019, kMirrorOffset},      {1020, kNegativeOffset},
                        {1021, kRotationOffset},   {1023, kPagesOffset},       {1027, kSeparatorsOffset}};
        for (const auto &o : kOffsets)
            if (o.id == id)
                return static_cast<DWORD>(Uicb(o.offset));
        // An unknown id gives 0, which cannot be mistaken for a known setting because Uicb always
        // sets the 0x8000 bit.
        return 0;
    }
    static LONG_PTR Client(LONG_PTR, void *f, _MCB *, LPCDEVMODE) {
        auto *frame = static_cast<_UICALLBACK *>(f);
        ControlTypes *t = self();
        // Recorded before the answer is sought, so a frame is kept even when no answer function is
        // set.
        t->frames_.push_back(Recorded{frame->iReason, frame->code, frame->idItem});
        // The answer travels back in the frame's result field, not in the return value, which is 0
        // either way. Without an answer function the field keeps what the caller put there.
        if (t->answer_) frame->result = t->answer_(*frame);
        return 0;
    }
};

}  // namespace ctltest
