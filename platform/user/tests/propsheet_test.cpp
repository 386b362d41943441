// Property sheets: pages made when first shown, the notifications of
// switching, applying and cancelling, and their answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/user.h"
#include "plat/userscript.h"

namespace {

using namespace plat::user;

// Pages and callback write what happens to `lines` and read their answers from the other fields,
// so a test steers a page by setting a field before the run or inside a script step.
struct PageLog {
    std::vector<std::string> lines;
    LRESULT killAnswer = FALSE;     // page A's answer to PSN_KILLACTIVE
    LRESULT applyAnswer = PSNRET_NOERROR;   // page B's answer to PSN_APPLY
    LRESULT queryCancel = FALSE;
    // Overwritten at each WM_INITDIALOG, so after a run it holds the value of the page that was
    // made last.
    LPARAM initParam = 0;
};
PageLog g;

// A code not listed here is logged as "other", so an unexpected notification still breaks an exact
// comparison of the log.
std::string name(UINT code) {
    switch (code) {
    case PSN_SETACTIVE: return "setactive";
    case PSN_KILLACTIVE: return "killactive";
    case PSN_APPLY: return "apply";
    case PSN_RESET: return "reset";
    case PSN_QUERYCANCEL: return "querycancel";
    case PSN_HELP: return "help";
    default: return "other";
    }
}

// Serves both pages and tells them apart by window title, so the answers below depend on the
// titles "Page A" and "Page B".
INT_PTR PageProc(HWND page, UINT msg, WPARAM, LPARAM l) {
    if (msg != WM_INITDIALOG && msg != WM_NOTIFY) return FALSE;
    WCHAR title[32];
    GetWindowTextW(page, title, 32);
    std::string who = plat::to_utf8(title);
    if (msg == WM_INITDIALOG) {
        // At WM_INITDIALOG `l` points to the page's own description, whose lParam is the value set
        // in Run: 11 for A, 22 for B.
        g.initParam = reinterpret_cast<const PROPSHEETPAGEW *>(l)->lParam;
        g.lines.push_back(who + " init");
        return TRUE;
    }
    if (msg == WM_NOTIFY) {
        UINT code = reinterpret_cast<NMHDR *>(l)->code;
        g.lines.push_back(who + " " + name(code));
        LRESULT answer = 0;
        if (code == PSN_KILLACTIVE && who == "Page A") answer = g.killAnswer;
        if (code == PSN_APPLY && who == "Page B") answer = g.applyAnswer;
        if (code == PSN_QUERYCANCEL) answer = g.queryCancel;
        // A dialog procedure's return value only says that the message was handled; the answer
        // itself travels in DWLP_MSGRESULT. It is written for each notification, so an earlier
        // refusal cannot linger in the slot.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
        return TRUE;
    }
    return FALSE;
}

// A nonzero return lets a PSPCB_CREATE go on; zero would keep the page from being made.
UINT Callback(HWND, UINT msg, PROPSHEETPAGEW *page) {
    g.lines.push_back(std::string(msg == PSPCB_CREATE ? "create " : "release ") + std::to_string(page->lParam));
    return 1;
}

class Sheets : public ::testing::Test {
protected:
    void SetUp() override {
        // The log and the script are global, so both start fresh for each test.
        g = PageLog{};
        ScriptReset();
    }
    void TearDown() override { ScriptReset(); }

    // Runs the sheet modally, so the steps must be queued with ScriptPush before this call. The
    // result is 1 once something was applied, 0 for a plain cancel.
    INT_PTR Run(DWORD flags = PSH_NOAPPLYNOW) {
        PROPSHEETPAGEW a{sizeof(PROPSHEETPAGEW), PSP_USECALLBACK, nullptr, MAKEINTRESOURCEW(200), nullptr, nullptr,
                         PageProc, 11, Callback, nullptr};
        // Page B does not ask for the callback, so the logs hold "create 11" and "release 11" but
        // no such lines for 22.
        PROPSHEETPAGEW b{sizeof(PROPSHEETPAGEW), 0, nullptr, MAKEINTRESOURCEW(300), nullptr, nullptr,
                         PageProc, 22, nullptr, nullptr};
        HPROPSHEETPAGE pages[2] = {CreatePropertySheetPageW(&a), CreatePropertySheetPageW(&b)};
        PROPSHEETHEADERW h{sizeof(PROPSHEETHEADERW), flags, nullptr, nullptr, nullptr, u"Sheet", 2, 0, pages};
        return PropertySheetW(&h);
    }
};

TEST_F(Sheets, PagesAreMadeWhenFirstShownAndOkAppliesEveryMadePage) {
    HWND seenTab = nullptr;
    ScriptPush([&](HWND sheet) {
        // Page B has a slot from the start but no window until its tab is first selected.
        EXPECT_EQ(SheetPages(sheet)[1], nullptr);
        seenTab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
        EXPECT_TRUE(SheetSelectTab(sheet, 1));
        EXPECT_NE(SheetPages(sheet)[1], nullptr);
        EXPECT_FALSE(IsWindowVisible(SheetPages(sheet)[0]));
        EXPECT_TRUE(IsWindowVisible(SheetPages(sheet)[1]));
        // Apply is hidden under PSH_NOAPPLYNOW: the window after Cancel.
        EXPECT_FALSE(IsWindowVisible(GetWindow(GetDlgItem(sheet, IDCANCEL), GW_HWNDNEXT)));
    });
    ScriptPush([](HWND sheet) { SheetPress(sheet, PSBTN_OK); });
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(seenTab, nullptr);
    EXPECT_EQ(g.initParam, 22);
    // OK first asks the page in front, here B, whether it may be left. Only then is the apply
    // sent, to A and B in page order.
    EXPECT_EQ(g.lines, (std::vector<std::string>{"create 11", "Page A init", "Page A setactive", "Page A killactive",
                                                 "Page B init", "Page B setactive", "Page B killactive",
                                                 "Page A apply", "Page B apply", "release 11"}));
}

TEST_F(Sheets, APageThatWillNotBeLeftKeepsTheTabAndARefusedApplyShowsItsPage) {
    g.killAnswer = TRUE;
    g.applyAnswer = PSNRET_INVALID_NOCHANGEPAGE;
    ScriptPush([](HWND sheet) {
        // Page A answers PSN_KILLACTIVE with TRUE, so the switch fails and tab 0 stays in front.
        EXPECT_FALSE(SheetSelectTab(sheet, 1));
        EXPECT_EQ(SheetCurrentTab(sheet), 0);
        g.killAnswer = FALSE;
        EXPECT_TRUE(SheetSelectTab(sheet, 1));
        // Page A is put in front again, so the move to tab 1 checked below can only come from the
        // refused apply.
        SheetSelectTab(sheet, 0);
        EXPECT_FALSE(SheetPress(sheet, PSBTN_APPLYNOW));   // page B refuses: it is shown again
        EXPECT_EQ(SheetCurrentTab(sheet), 1);
        g.applyAnswer = PSNRET_NOERROR;
    });
    ScriptPush([](HWND sheet) { EXPECT_TRUE(SheetPress(sheet, PSBTN_CANCEL)); });
    // A refused apply does not count as one, so the cancelled sheet reports 0.
    EXPECT_EQ(Run(), 0);
    // Only the end of the log matters here: the page in front is asked, then both made pages are
    // reset in order.
    std::vector<std::string> tail(g.lines.end() - 4, g.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Page B querycancel", "Page A reset", "Page B reset", "release 11"}));
}

TEST_F(Sheets, ApplyThenCancelStillReportsTheApplyAndPostedPressesWork) {
    ScriptPush([](HWND sheet) {
        HWND page = SheetPages(sheet)[0];
        SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
        // PSM_CHANGED marks the page as having something to apply, which enables the button; the
        // apply disables it again by the next step.
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, PSH_APPLY_ID)));
        SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_APPLYNOW, 0);   // handled after this step
    });
    ScriptPush([](HWND sheet) {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, PSH_APPLY_ID)));
        g.queryCancel = TRUE;   // the page will not be cancelled: the script's end cancels anyway
        EXPECT_FALSE(SheetPress(sheet, PSBTN_CANCEL));
    });
    // PSH_DEFAULT keeps the Apply button. The result is 1 although the sheet ends by a cancel,
    // because the apply had already gone through.
    EXPECT_EQ(Run(PSH_DEFAULT), 1);
    // The refused cancel leaves the sheet open with no step left, and closing it then is logged
    // with the sheet's title.
    EXPECT_EQ(ScriptLog(), std::vector<std::string>{"unscripted: property sheet Sheet"});
}

TEST_F(Sheets, ABadHeaderIsRefused) {
    PROPSHEETHEADERW h{sizeof(PROPSHEETHEADERW), 0, nullptr, nullptr, nullptr, u"x", 0, 0, nullptr};
    // A header with no pages gives -1, which callers can tell from the 0 of a cancelled sheet.
    EXPECT_EQ(PropertySheetW(&h), -1);
    EXPECT_EQ(PropertySheetW(nullptr), -1);
    EXPECT_EQ(CreatePropertySheetPageW(nullptr), nullptr);
}

}  // namespace
