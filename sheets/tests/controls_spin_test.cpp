// The spinner window and its buddy edits, and the spin-edit control types
// that bind it to a setting.
#include <algorithm>

#include "controls_fixture.h"
#include "spinner.h"

namespace {

using namespace ctltest;
using plat::user::AdvanceClock;
using plat::user::PumpUntilIdle;

// Fixture for the spinner with its edit. Pair puts the two windows side by side, the spinner
// taking the id after the edit's, and the helpers then read the spinner's own number and the
// edit's text and selection apart, so a test can tell when the two disagree.
class Spinners : public ControlTypes {
protected:
    // An edit with a spinner beside it (style 2: the numeric edit).
    HWND Pair(const char16_t *config, int editId = 500, DWORD style = 0) {
        // Each config passed in ends in this edit's id (500 or 600), which is how the spinner
        // finds its buddy; an edit with another id needs a config to match.
        edit_ = Make(WC_EDIT, editId, WS_BORDER | ES_RIGHT, u"", 10, 10, 80, 20);
        spinner_ = Make(Class(u"_Spinner").c_str(), editId + 1, style, config, 92, 10, 12, 20);
        return spinner_;
    }
    LRESULT Value() { return SendMessageW(spinner_, SPM_GETVALUE, 0, 0); }
    DWORD SelStart() {
        // EM_GETSEL fills both ends through pointers, so both variables are passed although one is
        // returned.
        DWORD a = 0, b = 0;
        SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        return a;
    }
    DWORD SelEnd() {
        DWORD a = 0, b = 0;
        SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        return b;
    }
    // Sends the character with no key-up after it, so a test of the check that follows a key sends
    // WM_KEYUP itself.
    void Char(char16_t c) { SendMessageW(edit_, WM_CHAR, c, 0); }
    HWND edit_ = nullptr, spinner_ = nullptr;
};

TEST_F(Spinners, TheBuddysLimitFitsTheRangeAndValuesShowWithTheUsersSeparator) {
    struct Case {
        const char16_t *config;
        LRESULT limit;
        LONG value;
        const char16_t *shown;
    };
    SetSeparator(u",");
    // The limit is the length of the longest text the range can show: 1169 with two decimals is
    // "11,69", five characters; -50 with one is "-5,0", four; -2000 with three is "-2,000", six.
    const Case cases[] = {
        {u"413,1169,1,2,1,500", 5, 1169, u"11,69"},
        {u"-50,40,1,1,0,500", 4, -5, u"-0,5"},
        {u"-2000,2000,1,3,0,500", 6, -1234, u"-1,234"},
        {u"1,9999,1,0,0,500", 4, 42, u"42"},
    };
    for (const Case &c : cases) {
        Pair(c.config);
        EXPECT_EQ(SendMessageW(edit_, EM_GETLIMITTEXT, 0, 0), c.limit) << plat::to_utf8(c.config);
        SendMessageW(spinner_, SPM_SETVALUE, static_cast<WPARAM>(c.value), 1);
        EXPECT_EQ(Text(edit_), c.shown) << plat::to_utf8(c.config);
        // The next case makes its windows with the same ids, 500 and 501, so this pair has to go
        // first.
        DestroyWindow(spinner_);
        DestroyWindow(edit_);
    }
}

TEST_F(Spinners, HoldingAHalfRepeatsFasterAndLeavingItStartsAgain) {
    Pair(u"1,9999,1,0,0,500");
    SendMessageW(spinner_, SPM_SETVALUE, 10, 1);
    SendMessageW(spinner_, WM_LBUTTONDOWN, 0, MAKELONG(5, 2));   // the upper half
    EXPECT_EQ(Value(), 11);
    EXPECT_EQ(GetFocus(), edit_);
    // Repeats after 200 ms, then 190, 180 ...
    for (LONG wait : {199, 1, 189, 1, 179, 1}) {
        // Each pair of waits adds up to one interval, 199 + 1, 189 + 1 and 179 + 1, so three
        // repeats take the value from 11 to 14.
        AdvanceClock(static_cast<DWORD>(wait));
        PumpUntilIdle();
    }
    EXPECT_EQ(Value(), 14);
    // Outside the pressed half nothing repeats, and the interval is 200
    // again once back.
    SendMessageW(spinner_, WM_MOUSEMOVE, 0, MAKELONG(5, 15));
    // After 200, 190 and 180 the next repeat would be due at 170 ms, so this wait is just long
    // enough to show that none comes.
    AdvanceClock(170);
    PumpUntilIdle();
    EXPECT_EQ(Value(), 14);
    SendMessageW(spinner_, WM_MOUSEMOVE, 0, MAKELONG(5, 2));
    AdvanceClock(199);
    PumpUntilIdle();
    EXPECT_EQ(Value(), 14);
    AdvanceClock(1);
    PumpUntilIdle();
    EXPECT_EQ(Value(), 15);
    SendMessageW(spinner_, WM_LBUTTONUP, 0, 0);
    AdvanceClock(1000);
    PumpUntilIdle();
    EXPECT_EQ(Value(), 15);
    EXPECT_EQ(Text(edit_), u"15");
}

TEST_F(Spinners, TheNumericEditOvertypesAndKeepsItsRange) {
    Pair(u"50,400,1,0,0,500", 500, 2);
    SetWindowTextW(edit_, u"999");
    EXPECT_EQ(Text(edit_), u"400") << "above the maximum";
    EXPECT_EQ(SelStart(), 0u);
    EXPECT_EQ(SelEnd(), 3u);
    // Zeros are added until the number reaches the minimum of 50: 3 gives 30, still too low, then
    // 300. The added zeros are left selected behind the typed digit. In the same way 9 needs one
    // zero and gives 90.
    Char(u'3');   // the replace flag is set: the value starts anew
    EXPECT_EQ(Text(edit_), u"300");
    EXPECT_EQ(SelStart(), 1u);
    EXPECT_EQ(SelEnd(), 3u);
    SetWindowTextW(edit_, u"999");
    Char(u'9');
    EXPECT_EQ(Text(edit_), u"90");
    EXPECT_EQ(SelStart(), 1u);
    EXPECT_EQ(SelEnd(), 2u);
    Char(u'x');
    EXPECT_EQ(Text(edit_), u"90") << "not a digit";
}

TEST_F(Spinners, ANegativeMinimumEndsTypingAtTheMinimum) {
    // More digits only take a negative number further down: typing past
    // the minimum stops there at once.
    Pair(u"-50,60,1,0,0,500", 500, 2);
    SetWindowTextW(edit_, u"-6");
    // Puts the caret behind "-6", so that the next digit is appended: -60 lies below -50 and
    // becomes -50.
    SendMessageW(edit_, EM_SETSEL, 2, 2);
    Char(u'0');
    EXPECT_EQ(Text(edit_), u"-50");
    // The turned value, 50, is inside the maximum of 60 and so stays as it is.
    Char(u'-');
    EXPECT_EQ(Text(edit_), u"50") << "the sign turns";
}

TEST_F(Spinners, TheCheckingEditTakesDigitsTurnsTheSignAndCorrectsTheValue) {
    Pair(u"-50,40,1,0,0,500");
    SetWindowTextW(edit_, u"12");
    Char(u'a');
    EXPECT_EQ(Text(edit_), u"12");
    Char(u'-');
    EXPECT_EQ(Text(edit_), u"-12");
    plat::user::Type(edit_, u"77");
    SendMessageW(edit_, WM_KEYUP, u'7', 0);   // after a key the text is checked
    EXPECT_EQ(Text(edit_), u"40");
    EXPECT_EQ(Value(), 40);
}

// ---- The spin-edit control types ----

class SpinEdits : public Spinners {
protected:
    // Hides the base class's Start and keeps the started control, which Command and the tests
    // read; call it before either.
    void Start(const _CONTROL &c) { control_ = &ControlTypes::Start(c); }
    // Hands the edit's notification straight to the engine. In these tests it gives 1 when the
    // setting was stored and 0 when it was left alone.
    LONG Command(DWORD code) { return CtlCommand(page_, control_, state_, control_->idItem, code, 0); }
    _CONTROL *control_ = nullptr;
};

TEST_F(SpinEdits, TheCustomPaperShowsTheUsersUnitAndStoresModelUnits) {
    SetSeparator(u",");
    // Width in hundredths of an inch.
    Pair(u"413,1169,1,2,1,500");
    Set(kPaperUnitsOffset, 1);
    Set(100, 2480);
    Start(Control(33, 500, Uicb(100)));
    // 2480 units at 300 to the inch are 8.267 inches, shown as 8,27. Back again, 827 hundredths
    // times 3 are 2481, and 1169 times 3 are 3507.
    EXPECT_EQ(Text(edit_), u"8,27");
    EXPECT_EQ(Get(100), 2481) << "what the edit shows, back in model units";
    plat::user::Type(edit_, u"11,69");
    EXPECT_EQ(Get(100), 3507);
    // Length in tenths of a millimetre: above the model's maximum, its
    // maximum.
    DestroyWindow(spinner_);
    DestroyWindow(edit_);
    Pair(u"1050,2970,1,1,1,600", 600);
    Set(kPaperUnitsOffset, 0);
    Start(Control(31, 600, Uicb(104)));
    plat::user::Type(edit_, u"9999");
    // The limit that counts here is the model's: the spinner's own 297,0 mm would come to about
    // 3508.
    EXPECT_EQ(Get(104), 5100);
}

TEST_F(SpinEdits, TypedNumbersReachTheSettingInsideTheRangeOnly) {
    Pair(u"1,9999,1,0,0,500");
    Set(100, 5);
    Commit();
    Start(Control(9, 500, Uicb(100)));
    EXPECT_EQ(Text(edit_), u"5");
    plat::user::Type(edit_, u"0");
    EXPECT_EQ(Get(100), 1) << "below the range: its minimum";
    plat::user::Type(edit_, u"123456");
    EXPECT_EQ(Get(100), 1234) << "the edit takes four digits";
    // A text set past the limit is read 31 characters long, its number
    // held to the range.
    state_->dwFlags |= PSF_UPDATING;
    // SetWindowTextW is not bound by the edit's limit, so all 33 digits go in. The flag keeps the
    // EN_CHANGE this causes from storing anything; the Command below then does the reading alone.
    SetWindowTextW(edit_, u"123456789012345678901234567890123");
    state_->dwFlags &= ~PSF_UPDATING;
    EXPECT_EQ(Command(EN_CHANGE), 1);
    EXPECT_EQ(Get(100), 9999);
    // The engine's own writing stores nothing.
    state_->dwFlags |= PSF_UPDATING;
    SetWindowTextW(edit_, u"77");
    EXPECT_EQ(Command(EN_CHANGE), 0);
    state_->dwFlags &= ~PSF_UPDATING;
    EXPECT_EQ(Get(100), 9999);
    // An up-down press below the minimum leaves the setting.
    Set(100, 1);
    // Position 1 with a step of -1 asks for 0, which is below the minimum of 1.
    NMUPDOWN nm{{nullptr, 502, UDN_DELTAPOS}, 1, -1};
    EXPECT_EQ(CtlNotify(page_, control_, state_, &nm.hdr), 0);
    EXPECT_EQ(Get(100), 1);
}

TEST_F(SpinEdits, AHiddenEditShowsItsSettingAndTellsTheClientOnce) {
    static const LONG always[] = {1, -10};
    Pair(u"1,9999,1,0,0,500");
    Set(100, 12);
    UseClient(nullptr);
    _CONTROL c = Control(9, 500, Uicb(100));
    c.idCallback = 7;
    c.pHide = always;
    Start(c);
    // Start has already found the control hidden; this second pass would show up as a second
    // UIREASON_HIDDEN.
    CtlRefresh(page_, control_, state_);
    const std::vector<DWORD> reasons = Reasons();
    EXPECT_EQ(std::count(reasons.begin(), reasons.end(), DWORD(UIREASON_HIDDEN)), 1);
    EXPECT_FALSE(IsWindowVisible(edit_));
    EXPECT_EQ(Text(edit_), u"12");
    EXPECT_EQ(Get(100), 12);
}

TEST_F(SpinEdits, AValueForcedWhileDisabledIsWhatTheJobGets) {
    static const LONG always[] = {1, -10};
    Pair(u"1,9999,1,0,0,500");
    Set(100, 7);
    _CONTROL c = Control(9, 500, Uicb(100));
    c.pDisable = always;
    // The forced value replaces the 7 both in the edit and in the setting itself.
    c.iDisabledValue = 1;
    Start(c);
    EXPECT_FALSE(IsWindowEnabled(edit_));
    EXPECT_EQ(Text(edit_), u"1");
    EXPECT_EQ(Get(100), 1);
}

}  // namespace
