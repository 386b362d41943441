// The accounting prompt, which comes up only in the journal player's
// process: this test program is built under the player's file name, so
// the printer interface library asks here, and the user's steps are
// scripted.  Each job prints at once; its hand-off record, the stored
// ids, the port's confirmation and the job stream are read back.

#include <gtest/gtest.h>

#include "job_fixture.h"
#include "plat/base.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/module.h"
#include "plat/resource.h"
#include "plat/userscript.h"
#include "settings_fields.h"

namespace {

using namespace plat::user;
// Prints jobs with accounting switched on while scripted steps act as the user in the prompt. The
// fixture stores two known ids before each test, and Print queues the steps before it starts the
// job, since the prompt appears while the job is being printed. Steps check the dialog while it is
// open or copy its state into the test's variables; the tests then examine what the job left
// behind. The cases cover accepted ids, the length limit, cancelling and the prompt's pictures.
const char16_t *const kDataKey = u"SOFTWARE\\Tavik\\Brellway\\Print Drivers\\Data";
constexpr int kUserEdit = 6502, kAccountEdit = 6504;

std::u16string TextOf(HWND dlg, int item) {
    // The zero fill gives an empty string for an item without text; 63 characters are more than
    // the 32 an id may have.
    WCHAR text[64] = {};
    GetDlgItemTextW(dlg, item, text, 64);
    return text;
}

class AccountingPrompt : public JobFixture {
protected:
    void SetUp() override {
        WCHAR self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        ASSERT_TRUE(std::u16string(self).ends_with(u"R38eNQ.EXE")) << "the prompt needs the player's file name";
        JobFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the registry is written.
        if (HasFatalFailure()) return;
        // Known values let a test tell a remembered id from a typed one, and show that a cancelled
        // prompt changed nothing.
        SetUserValue(u"Printers\\Tvk\\ACCT_ID", "konto-7");
        SetUserValue(u"Printers\\Tvk\\ACCT_UID", "bruger 9");
    }

    // A DEVMODE with accounting on: ids remembered or not, and which of
    // the two edits masks its characters.
    static std::vector<BYTE> Accounting(LONG remember, LONG maskAccount, LONG maskUser) {
        return Devmode([=](DM_AREA &a) {
            // The callers give the flags in the order remember, mask account, mask user: (1, 1, 0)
            // shows the stored ids and masks the account id alone.
            a.iAccounting = 1;
            a.iUserPAcctngRemInfo = remember;
            a.iUserPAcctngIDField = maskAccount;
            a.iUserPAcctngUserIDField = maskUser;
        });
    }

    // One page with the prompt's steps scripted.
    static Job Print(const std::vector<BYTE> &dm, std::vector<ScriptStep> steps) {
        // Queued before the job starts, because the call that prints does not return until the
        // prompt has been answered.
        for (auto &s : steps) ScriptPush(std::move(s));
        return JobFixture::Print(dm);
    }

    // The port's confirmation value, "" when there is none.
    static std::string Confirmation() { return RegistryValue(HKEY_LOCAL_MACHINE, kDataKey, u"LPT1:"); }
};

TEST_F(AccountingPrompt, TheIdsTypedAreCheckedAndGoIntoTheRecordNotTheJob) {
    std::u16string shownUser, shownAccount;
    // Each flag starts as the opposite of what is expected below, so a step that did not run fails
    // the test.
    bool accountMasked = false, userMasked = true, okAtStart = false, okWithOneEmpty = true;
    Job job = Print(Accounting(1, 1, 0),
                    {[&](HWND d) {
                         // The remembered ids, the account id masked.
                         shownUser = TextOf(d, kUserEdit);
                         shownAccount = TextOf(d, kAccountEdit);
                         accountMasked = GetWindowLongPtrW(GetDlgItem(d, kAccountEdit), GWL_STYLE) & ES_PASSWORD;
                         userMasked = GetWindowLongPtrW(GetDlgItem(d, kUserEdit), GWL_STYLE) & ES_PASSWORD;
                         okAtStart = IsWindowEnabled(GetDlgItem(d, IDOK));
                         EXPECT_EQ(GetFocus(), GetDlgItem(d, kUserEdit));
                         // Only the user id is emptied; the account id still holds \"konto-7\". OK
                         // must therefore need both.
                         EXPECT_TRUE(Type(GetDlgItem(d, kUserEdit), u""));
                         okWithOneEmpty = IsWindowEnabled(GetDlgItem(d, IDOK));
                     },
                     [](HWND d) {
                         // Characters outside the allowed set go at once;
                         // blanks and the listed signs stay.
                         HWND user = GetDlgItem(d, kUserEdit);
                         // The semicolon, the quotation mark and the angle brackets go, leaving
                         // the eight characters of \"persen 1\".
                         EXPECT_TRUE(Type(user, u"per;s\"en <1>"));
                         EXPECT_EQ(TextOf(d, kUserEdit), u"persen 1");
                         DWORD from = 0, to = 0;
                         SendMessageW(user, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
                         // Both ends of the selection at 8 mean that the caret stays behind the
                         // text after the filter has rewritten it.
                         EXPECT_EQ(from, 8u);
                         EXPECT_EQ(to, 8u);
                         // Every one of these 23 characters must survive, the blank included.
                         EXPECT_TRUE(Type(GetDlgItem(d, kAccountEdit), u"a!#$%&'()*,-./:=@\\^_~ z"));
                         EXPECT_EQ(TextOf(d, kAccountEdit), u"a!#$%&'()*,-./:=@\\^_~ z");
                         EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDOK)));
                         ClickItem(d, IDOK);
                     }});
    ASSERT_TRUE(job.printed);
    EXPECT_EQ(shownUser, u"bruger 9");
    EXPECT_EQ(shownAccount, u"konto-7");
    EXPECT_TRUE(accountMasked);
    EXPECT_FALSE(userMasked);
    EXPECT_TRUE(okAtStart);
    EXPECT_FALSE(okWithOneEmpty);

    const std::string record = Record(job.id);
    // The offsets below fit this size: the account id's 34 bytes from 12 end where the user id
    // starts at 46, and the port's 256 bytes from 113 end at 369.
    ASSERT_EQ(record.size(), 369u);
    EXPECT_EQ(Text(record, 12, 34), "a!#$%&'()*,-./:=@\\^_~ z");
    EXPECT_EQ(Text(record, 46, 34), "persen 1");
    EXPECT_EQ(Text(record, 113, 256), "LPT1:");
    // The typed id has replaced the \"bruger 9\" that SetUp stored.
    EXPECT_EQ(UserValue(u"Printers\\Tvk\\ACCT_UID"), "persen 1");
    EXPECT_EQ(Confirmation(), "0");
    // The job only says that it is accounted; the ids travel in the record.
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_ACCOUNTING_INFORMATION;\r\n"));
    EXPECT_FALSE(Has(job.stream, "persen"));
    // A run of signs from the typed account id, which the job's own commands are unlikely to
    // contain by chance.
    EXPECT_FALSE(Has(job.stream, "=@\\^_~"));
}

TEST_F(AccountingPrompt, IdsNotRememberedStartEmptyAndAreLongAtMost32) {
    // Eight characters over the limit, so that the cut shows in the record.
    const std::u16string longId(40, u'x');
    Job job = Print(Accounting(0, 0, 1), {[&](HWND d) {
                        // SetUp did store ids, so an empty edit proves that the setting is obeyed
                        // and not that nothing was there to show.
                        EXPECT_EQ(TextOf(d, kUserEdit), u"");
                        EXPECT_EQ(TextOf(d, kAccountEdit), u"");
                        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDOK)));
                        EXPECT_TRUE(GetWindowLongPtrW(GetDlgItem(d, kUserEdit), GWL_STYLE) & ES_PASSWORD);
                        Type(GetDlgItem(d, kUserEdit), longId);
                        Type(GetDlgItem(d, kAccountEdit), u"k");
                        ClickItem(d, IDOK);
                    }});
    ASSERT_TRUE(job.printed);
    const std::string record = Record(job.id);
    // 32 characters leave room for closing zeros in the field of 34 bytes.
    EXPECT_EQ(Text(record, 46, 34), std::string(32, 'x'));
    EXPECT_EQ(Text(record, 12, 34), "k");
}

TEST_F(AccountingPrompt, CancellingTellsTheUserAndCancelsTheJobWithoutARecord) {
    // Calls left by earlier tests would upset the count of one below.
    ClearHelpCalls();
    Job job = Print(Accounting(1, 0, 0), {[](HWND d) {
                                              // Help must leave the prompt open, or the cancel
                                              // that follows would find no dialog.
                                              ClickItem(d, 6507);  // help first
                                              ClickItem(d, IDCANCEL);
                                          },
                                          [](HWND box) { ClickItem(box, IDOK); }});
    EXPECT_FALSE(job.printed);
    ASSERT_EQ(HelpCalls().size(), 1u);
    EXPECT_EQ(HelpCalls()[0].command, HELP_CONTEXT);
    EXPECT_EQ(HelpCalls()[0].data, 6595u);
    bool told = false;
    for (const std::string &line : ScriptLog()) told |= Has(line, "message box:");
    EXPECT_TRUE(told);
    // The message is the language library's, not an empty box.
    HMODULE lang = LoadLibraryExW(plat::to_u16(dir_ + "/R38eNL.DLL").c_str(), nullptr, 0);
    ASSERT_NE(lang, nullptr);
    WCHAR text[256] = {}, caption[128] = {};
    // The expected wording is read from the language library itself, so the test holds whatever
    // the texts say. They are copied into the buffers, so the library can be released before the
    // comparison.
    LoadStringW(lang, 7396, text, 256);
    LoadStringW(lang, 7397, caption, 128);
    FreeLibrary(lang);
    bool exact = false;
    // The log puts the caption before the text.
    const std::string want = "message box: " + plat::to_utf8(caption) + ": " + plat::to_utf8(text);
    for (const std::string &line : ScriptLog()) exact |= Has(line, want);
    EXPECT_TRUE(exact) << want;
    EXPECT_EQ(Record(job.id), "");
    EXPECT_EQ(Confirmation(), "");
    EXPECT_EQ(UserValue(u"Printers\\Tvk\\ACCT_UID"), "bruger 9");
}

TEST_F(AccountingPrompt, ThePicturesShowTheDialogFaceWhereTheyAreMagenta) {
    std::string png = std::string(OV_TEST_BINARY_DIR) + "/accounting_prompt.png";
    // Neither value is a colour the checks below accept, so pixels that were not read fail the
    // test.
    COLORREF corner = CLR_INVALID, inside = CLR_INVALID;
    size_t magenta = 0;
    Job job = Print(Accounting(1, 0, 0), {[&](HWND d) {
                        SaveWindowPng(d, png);
                        HBITMAP picture = RenderWindow(d);
                        ASSERT_NE(picture, nullptr);
                        SIZE whole = RenderedSize(d);
                        RECT client{};
                        GetClientRect(d, &client);
                        // The client area sits in the frame's middle, under the caption.
                        const int border = (whole.cx - client.right) / 2;
                        // What remains of the height after the client area and the lower border is
                        // the caption with the upper border: 300 high with a client area of 270
                        // and a border of 5 gives 25.
                        const int top = whole.cy - client.bottom - border;
                        HDC mem = CreateCompatibleDC(nullptr);
                        HGDIOBJ old = SelectObject(mem, picture);
                        for (int y = 0; y < whole.cy; ++y)
                            for (int x = 0; x < whole.cx; ++x)
                                magenta += (GetPixel(mem, x, y) & 0xFFFFFF) == RGB(255, 0, 255);
                        // The account card's corner is magenta, its frame black.
                        corner = GetPixel(mem, border + 17, top + 140);
                        inside = GetPixel(mem, border + 17 + 2, top + 140 + 7);
                        // The bitmap has to leave the DC before it can be deleted, so the old one
                        // goes back first.
                        SelectObject(mem, old);
                        DeleteDC(mem);
                        DeleteObject(picture);
                        // The remembered ids fill both edits, so OK is enabled without typing.
                        ClickItem(d, IDOK);
                    }});
    EXPECT_TRUE(job.printed);
    EXPECT_EQ(magenta, 0u);
    // The corner must have taken the dialog's face colour; an absence of magenta alone would also
    // hold for a picture that was not drawn.
    EXPECT_EQ(corner, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(inside, RGB(0, 0, 0));
}

}  // namespace
