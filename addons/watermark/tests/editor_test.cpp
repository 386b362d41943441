// The watermark editor page in the printer's document sheet, headless, as
// the spooler shows it: a script of the user's clicks, selections and
// typing; the list file and the returned DEVMODE show what stayed.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "compstui_session.h"
#include "plat/commdlg.h"
#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/memory.h"
#include "plat/userscript.h"
#include "plat/printui.h"
#include "uicore/functable.h"
#include "uicore/sheet.h"
#include "userpaper.h"
#include "wm_fixture.h"
#include "wmlist.h"

namespace {

using namespace plat::user;

struct Thunks {
    static _MCB *mcb;
    static LONG Document(PROPSHEETUI_INFO *info, LPARAM lParam) {
        return mcb->lpUIFuncTable->DrvDocumentPropertySheets(mcb, info, lParam);
    }
};
_MCB *Thunks::mcb = nullptr;

std::u16string TabTitle(HWND sheet, int i) {
    HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    WCHAR text[64] = {};
    TCITEMW item{TCIF_TEXT, 0, 0, text, 64, -1, 0};
    SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    return text;
}

// The watermark page, shown.
HWND WatermarkPage(HWND sheet) {
    HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    for (int i = 0, n = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)); i < n; ++i)
        if (TabTitle(sheet, i) == u"Vandmærker") {
            SheetSelectTab(sheet, i);
            return SheetPages(sheet)[static_cast<size_t>(i)];
        }
    return nullptr;
}

std::u16string Text(HWND page, int id) {
    WCHAR buf[128] = {};
    GetDlgItemTextW(page, id, buf, 128);
    return buf;
}

std::vector<std::u16string> Entries(HWND page) {
    std::vector<std::u16string> out;
    for (LRESULT i = 0, n = SendDlgItemMessageW(page, 19013, CB_GETCOUNT, 0, 0); i < n; ++i) {
        WCHAR buf[128] = {};
        SendDlgItemMessageW(page, 19013, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        out.emplace_back(buf);
    }
    return out;
}

class Editor : public wmtest::WithModel {
protected:
    void SetUp() override {
        ScriptReset();
        WithModel::SetUp();
        if (HasFatalFailure()) return;
        Thunks::mcb = mcb_;
        common_ = LoadLibraryW(u"COMPSTUI.DLL");
        ASSERT_NE(common_, nullptr);
        run_ = reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(GetProcAddress(common_, "CommonPropertySheetUIW"));
        ASSERT_NE(run_, nullptr);
        in_.assign(mcb_->lpDefaultDevmode, mcb_->lpDefaultDevmode + mcb_->iDevmodeSize);
        out_.assign(mcb_->iDevmodeSize, 0xEE);
    }
    void TearDown() override {
        EXPECT_EQ(ScriptPending(), 0u) << "steps the sheet never took";
        ScriptReset();
        if (common_) FreeLibrary(common_);
        WithModel::TearDown();
    }

    DWORD Document() {
        DOCUMENTPROPERTYHEADER h{};
        h.hPrinter = printer_;
        h.pszPrinterName = const_cast<LPWSTR>(wmtest::kPrinter);
        h.pdmIn = reinterpret_cast<DEVMODEW *>(in_.data());
        h.pdmOut = reinterpret_cast<DEVMODEW *>(out_.data());
        h.cbOut = mcb_->iDevmodeSize;
        h.fMode = DM_PROMPT | DM_MODIFY | DM_COPY;
        DWORD result = 99;
        EXPECT_EQ(run_(nullptr, &Thunks::Document, reinterpret_cast<LPARAM>(&h), &result), 1);
        return result;
    }
    const _WATERMARKDM &OutArea() const {
        return *reinterpret_cast<const _WATERMARKDM *>(out_.data() + rec_->iOffsetDM);
    }
    std::string ItemText(LONG n) {
        WCHAR t[WATERMARK_MAX_TEXT + 1];
        return ReadWatermarkText(n, mcb_, t) ? plat::to_utf8(t) : "";
    }
    // A step that answers the next message box.
    static void Answer(int button) {
        ScriptPush([button](HWND box) { EXPECT_TRUE(ClickItem(box, button)); });
    }

    HMODULE common_ = nullptr;
    PFNCOMMONPROPERTYSHEETUIW run_ = nullptr;
    std::vector<BYTE> in_, out_;
};

TEST_F(Editor, ThePageListsTheDefaultsAndAddsAWatermark) {
    std::vector<std::u16string> entries;
    bool addBefore = true, addBlanks = true, addAfter = false;
    ScriptPush([&](HWND sheet) {
        HWND page = WatermarkPage(sheet);
        ASSERT_NE(page, nullptr);
        entries = Entries(page);
        addBefore = IsWindowEnabled(GetDlgItem(page, 19014));
        EXPECT_TRUE(Type(GetDlgItem(page, 19002), u"   "));  // no text to store
        addBlanks = IsWindowEnabled(GetDlgItem(page, 19014));
        EXPECT_TRUE(Type(GetDlgItem(page, 19002), u"MIT, EGET"));
        addAfter = IsWindowEnabled(GetDlgItem(page, 19014));
        EXPECT_TRUE(ClickItem(page, 19014));
        SheetPress(sheet, PSBTN_OK);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    ASSERT_EQ(entries.size(), 7u);  // "(Ingen)" and the six defaults
    EXPECT_EQ(entries[0], u"(Ingen)");
    EXPECT_EQ(entries[3], u"KLADDE");
    EXPECT_FALSE(addBefore);  // nothing changed yet
    EXPECT_FALSE(addBlanks);
    EXPECT_TRUE(addAfter);
    EXPECT_EQ(CountWatermarkItems(mcb_), 7);
    EXPECT_EQ(ItemText(7), "MIT, EGET");
    EXPECT_EQ(OutArea().iSelectedItem, 7u);
    EXPECT_TRUE(ScriptLog().empty()) << ScriptLog().front();
}

TEST_F(Editor, AWatermarkIsRenamedAndDeletedAndAnotherProcessSeesTheList) {
    ScriptPush([&](HWND sheet) {
        HWND page = WatermarkPage(sheet);
        ASSERT_NE(page, nullptr);
        // Rename the second watermark.
        EXPECT_TRUE(SelectIndex(GetDlgItem(page, 19013), 2));
        EXPECT_EQ(Text(page, 19002), u"FORTROLIGT");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 19015)));
        EXPECT_TRUE(Type(GetDlgItem(page, 19002), u"NYT NAVN"));
        Answer(IDYES);
        EXPECT_TRUE(ClickItem(page, 19016));
        EXPECT_EQ(Entries(page)[2], u"NYT NAVN");
        // Delete the third: the last takes its place and stays selected.
        EXPECT_TRUE(SelectIndex(GetDlgItem(page, 19013), 3));
        Answer(IDYES);
        EXPECT_TRUE(ClickItem(page, 19015));
        EXPECT_EQ(Entries(page).size(), 6u);
        EXPECT_EQ(Entries(page)[3], u"HASTER");
        EXPECT_EQ(SendDlgItemMessageW(page, 19013, CB_GETCURSEL, 0, 0), 3);
        // Delete the last: the one before it is selected.
        EXPECT_TRUE(SelectIndex(GetDlgItem(page, 19013), 5));
        Answer(IDYES);
        EXPECT_TRUE(ClickItem(page, 19015));
        EXPECT_EQ(SendDlgItemMessageW(page, 19013, CB_GETCURSEL, 0, 0), 4);
        // "(Ingen)": nothing to delete.
        EXPECT_TRUE(SelectIndex(GetDlgItem(page, 19013), 0));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 19015)));
        SheetPress(sheet, PSBTN_OK);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_EQ(OutArea().iSelectedItem, 0u);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::string order;
        for (LONG n = 1; n <= CountWatermarkItems(mcb_); ++n) order += ItemText(n) + "|";
        _exit(order == "FORTROLIGT|NYT NAVN|HASTER|ORIGINAL|" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(ScriptLog().size() == 3) << ScriptLog().size();  // the three questions asked
}

// The list changes on disk while the page is open: a delete acts on the
// watermark the page showed and named in its question, and a list that
// became unusable is said so, the job's choice left as it was.
TEST_F(Editor, ADeleteActsOnTheWatermarkThePageNamedOrSaysWhyItCannot) {
    const std::string abcd = "[9xx PCL5e]\nItem1=0,0,0,0,0,450,400,0,0,100,Arial,A\n"
                             "Item2=0,0,0,0,0,450,400,0,0,100,Arial,B\nItem3=0,0,0,0,0,450,400,0,0,100,Arial,C\n"
                             "Item4=0,0,0,0,0,450,400,0,0,100,Arial,D\n";
    const std::string damaged = abcd + "Item2=0,0,0,0,0,450,400,0,0,100,Arial,E\n";
    const struct Case {
        const char *what;
        std::function<void()> meanwhile;
        std::string after;    // the texts as the next reader finds them; empty: the file as `damaged`
        DWORD selected;       // the job's watermark afterwards
        std::string told;     // the message after the question, if any
    } cases[] = {
        // Another page deleted B: D took its number.
        {"deleted by another page", [&] { ASSERT_TRUE(RemoveWatermark(2, mcb_)); }, "A|D|C|", 2, ""},
        {"refused", [&] { WriteListFile(damaged); }, "", 2,
         "message box: Vandmærker: Listen over vandmærker i TVWATER.INI kan ikke bruges: nøglen \"Item2\" står mere "
         "end én gang.\n\nListen vises tom, og der gemmes ikke noget i den, før filen er rettet."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteListFile(abcd);
        ScriptReset();
        ScriptPush([&](HWND sheet) {
            HWND page = WatermarkPage(sheet);
            ASSERT_NE(page, nullptr);
            c.meanwhile();
            EXPECT_TRUE(SelectIndex(GetDlgItem(page, 19013), 2));
            Answer(IDYES);
            if (!c.told.empty()) Answer(IDOK);
            EXPECT_TRUE(ClickItem(page, 19015));
            SheetPress(sheet, PSBTN_OK);
        });
        EXPECT_EQ(Document(), DWORD(CPSUI_OK));
        if (c.after.empty()) {
            EXPECT_EQ(ListFile(), damaged);
        } else {
            std::string order;
            for (LONG n = 1; n <= CountWatermarkItems(mcb_); ++n) order += ItemText(n) + "|";
            EXPECT_EQ(order, c.after);
        }
        EXPECT_EQ(OutArea().iSelectedItem, c.selected);
        const std::vector<std::string> log = ScriptLog();
        ASSERT_EQ(log.size(), c.told.empty() ? 1u : 2u) << testing::PrintToString(log);
        EXPECT_TRUE(log[0].ends_with(": B")) << log[0];  // the question
        if (!c.told.empty()) {
            EXPECT_EQ(log[1], c.told);
        }
    }
}

TEST_F(Editor, SwitchesPositionAndTheQuestionOnLeaving) {
    std::u16string x, xmm;
    bool transparentEnabled = true, stayed = false;
    ScriptPush([&](HWND sheet) {
        HWND page = WatermarkPage(sheet);
        ASSERT_NE(page, nullptr);
        const int tab = SheetCurrentTab(sheet);
        // Transparent (the default) and outline only exclude each other.
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 19022)));
        EXPECT_TRUE(ClickItem(page, 19024));
        EXPECT_TRUE(ClickItem(page, 19022));
        transparentEnabled = IsWindowEnabled(GetDlgItem(page, 19024));
        EXPECT_TRUE(ClickItem(page, 19023));  // first page only
        EXPECT_TRUE(SelectIndex(GetDlgItem(page, 19013), 1));
        EXPECT_TRUE(Scroll(GetDlgItem(page, 19017), 150));
        x = Text(page, 19018);
        EXPECT_TRUE(ClickItem(page, 19034));  // millimetres
        xmm = Text(page, 19018);
        // Leaving with the unsaved change: Cancel keeps the page.
        Answer(IDCANCEL);
        SheetSelectTab(sheet, 0);
        stayed = SheetCurrentTab(sheet) == tab;
        Answer(IDNO);
        SheetPress(sheet, PSBTN_OK);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_FALSE(transparentEnabled);
    EXPECT_EQ(x, u"0.50");
    EXPECT_EQ(xmm, u"12.7");
    EXPECT_TRUE(stayed);
    EXPECT_EQ(OutArea().fOutlineOnly, 1u);
    EXPECT_EQ(OutArea().fTransparent, 0u);
    EXPECT_EQ(OutArea().iSelectedItem, 1u);
    EXPECT_EQ(OutArea().fFirstPageOnly, 1u);
    EXPECT_EQ(OutArea().iUnits, 1u);
    EXPECT_EQ(CountWatermarkItems(mcb_), 6);  // "No" stored nothing
}

TEST_F(Editor, TheColourAndFontDialogsChangeTheWatermark) {
    ScriptPush([&](HWND sheet) {
        HWND page = WatermarkPage(sheet);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(SelectIndex(GetDlgItem(page, 19013), 1));
        ScriptPush([](HWND colour) {
            EXPECT_TRUE(Type(GetDlgItem(colour, IDC_COLOR_RED), u"255"));
            EXPECT_TRUE(Type(GetDlgItem(colour, IDC_COLOR_GREEN), u"0"));
            EXPECT_TRUE(Type(GetDlgItem(colour, IDC_COLOR_BLUE), u"0"));
            EXPECT_TRUE(ClickItem(colour, IDOK));
        });
        EXPECT_TRUE(ClickItem(page, 19006));
        ScriptPush([](HWND font) {
            EXPECT_EQ(Text(font, IDC_FONT_FACE), u"Arial");  // the watermark's own
            EXPECT_TRUE(Type(GetDlgItem(font, IDC_FONT_FACE), u"DejaVu Sans"));
            EXPECT_TRUE(Type(GetDlgItem(font, IDC_FONT_SIZE), u"48"));
            EXPECT_TRUE(ClickItem(font, IDC_FONT_BOLD));
            EXPECT_TRUE(ClickItem(font, IDOK));
        });
        EXPECT_TRUE(ClickItem(page, 19003));
        EXPECT_EQ(Text(page, 19005), u"48");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 19016)));
        Answer(IDYES);
        EXPECT_TRUE(ClickItem(page, 19016));
        SheetPress(sheet, PSBTN_OK);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_NE(ListFile().find("Item1=0,0,255,0,0,520,700,0,0,48,DejaVu Sans,FORTROLIGT"), std::string::npos)
        << ListFile();
    EXPECT_NE(ListFile().find("[Custom Colors]"), std::string::npos);
    EXPECT_TRUE(ScriptLog().size() == 1) << ScriptLog().size();
}

// A list that is refused shows empty and says why, once; it takes no new
// watermark, and the file stays as it was.
TEST_F(Editor, ARefusedListIsShownEmptyAndSaysWhy) {
    const std::string damaged = "[9xx PCL5e]\nItem1=0,0,0,0,0,450,400,0,0,100,Arial,EN\n"
                                "Item2=0,0,0,0,0,450,400,0,0,100,Arial,TO\nitem1=0,0,0,0,0,450,400,0,0,100,Arial,TRE\n";
    WriteListFile(damaged);
    std::vector<std::u16string> entries;
    bool addEnabled = true;
    size_t boxes = 0;
    ScriptPush([&](HWND sheet) {
        Answer(IDOK);  // the message box as the page fills
        HWND page = WatermarkPage(sheet);
        ASSERT_NE(page, nullptr);
        entries = Entries(page);
        // Shown again, the page does not say it again.
        SheetSelectTab(sheet, 0);
        WatermarkPage(sheet);
        boxes = ScriptLog().size();
        EXPECT_TRUE(Type(GetDlgItem(page, 19002), u"NY"));
        addEnabled = IsWindowEnabled(GetDlgItem(page, 19014));
        EXPECT_TRUE(Type(GetDlgItem(page, 19002), u""));
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Document();
    EXPECT_EQ(entries, std::vector<std::u16string>{u"(Ingen)"});
    EXPECT_FALSE(addEnabled);
    ASSERT_EQ(boxes, 1u);
    EXPECT_EQ(ScriptLog()[0], "message box: Vandmærker: Listen over vandmærker i TVWATER.INI kan ikke bruges: nøglen "
                              "\"item1\" står mere end én gang.\n\nListen vises tom, og der gemmes ikke noget i den, "
                              "før filen er rettet.");
    EXPECT_EQ(ListFile(), damaged);
}

// With a hundred watermarks the add button stays disabled whatever is
// typed; one fewer, and it takes the new one.
TEST_F(Editor, AFullListDisablesTheAddButton) {
    std::string text = "[9xx PCL5e]\n";
    for (int n = 1; n <= 100; ++n)
        text += "Item" + std::to_string(n) + "=0,0,0,0,0,0,400,0,0,72,Arial,W" + std::to_string(n) + "\n";
    WriteListFile(text);
    bool full = true, room = false;
    ScriptPush([&](HWND sheet) {
        HWND page = WatermarkPage(sheet);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(Type(GetDlgItem(page, 19002), u"NY"));
        full = IsWindowEnabled(GetDlgItem(page, 19014));
        EXPECT_TRUE(SelectIndex(GetDlgItem(page, 19013), 100));
        Answer(IDYES);
        EXPECT_TRUE(ClickItem(page, 19015));  // delete the hundredth
        EXPECT_TRUE(Type(GetDlgItem(page, 19002), u"NY"));
        room = IsWindowEnabled(GetDlgItem(page, 19014));
        EXPECT_TRUE(ClickItem(page, 19014));
        SheetPress(sheet, PSBTN_OK);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_FALSE(full);
    EXPECT_TRUE(room);
    EXPECT_EQ(CountWatermarkItems(mcb_), 100);
    EXPECT_EQ(ItemText(100), "NY");
    EXPECT_EQ(OutArea().iSelectedItem, 100u);
}

// A DEVMODE from outside: a selection past the list is held to its last
// watermark, the one the page shows, whether or not the page is shown;
// transparent and outline only both set keep outline only, and both
// boxes stay usable.
TEST_F(Editor, SettingsFromOutsideAreHeldToWhatThePageShows) {
    auto &area = *reinterpret_cast<_WATERMARKDM *>(in_.data() + rec_->iOffsetDM);
    area = {9, 0, 1, 1, 0, 7};
    ScriptPush([&](HWND sheet) { SheetPress(sheet, PSBTN_OK); });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_EQ(OutArea().iSelectedItem, 6u);
    EXPECT_EQ(OutArea().fOutlineOnly, 1u);
    EXPECT_EQ(OutArea().fTransparent, 0u);
    EXPECT_EQ(OutArea().iUnits, 0u);

    LRESULT shown = -1;
    bool outlineUsable = false, transparentUsable = false;
    ScriptPush([&](HWND sheet) {
        HWND page = WatermarkPage(sheet);
        ASSERT_NE(page, nullptr);
        shown = SendDlgItemMessageW(page, 19013, CB_GETCURSEL, 0, 0);
        EXPECT_EQ(IsDlgButtonChecked(page, 19022), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(page, 19024), BST_UNCHECKED);
        outlineUsable = IsWindowEnabled(GetDlgItem(page, 19022));
        EXPECT_TRUE(ClickItem(page, 19022));  // outline only off
        transparentUsable = IsWindowEnabled(GetDlgItem(page, 19024));
        EXPECT_TRUE(ClickItem(page, 19024));
        SheetPress(sheet, PSBTN_OK);
    });
    EXPECT_EQ(Document(), DWORD(CPSUI_OK));
    EXPECT_EQ(shown, 6);
    EXPECT_TRUE(outlineUsable);
    EXPECT_TRUE(transparentUsable);
    EXPECT_EQ(OutArea().iSelectedItem, 6u);
    EXPECT_EQ(OutArea().fOutlineOnly, 0u);
    EXPECT_EQ(OutArea().fTransparent, 1u);
}

// The page reads the list file once as the sheet adds it and once as it
// fills, however many watermarks the list holds.
TEST_F(Editor, ThePageReadsTheListOnceAsItFills) {
    std::string text = "[9xx PCL5e]\n";
    for (int n = 1; n <= 40; ++n)
        text += "Item" + std::to_string(n) + "=0,0,0,0,0,0,400,0,0,72,Arial,W" + std::to_string(n) + "\n";
    WriteListFile(text);
    wmtest::FileOpens opens(plat::store::WindowsFolder(), "TVWATER.INI");
    size_t entries = 0;
    ScriptPush([&](HWND sheet) {
        HWND page = WatermarkPage(sheet);
        ASSERT_NE(page, nullptr);
        entries = Entries(page).size();
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Document();
    EXPECT_EQ(entries, 41u);
    EXPECT_LE(opens.Count(), 2);
}

// As delivered the editor is a page: the command slot opens no dialog and
// deletes nothing, whoever asks.
TEST_F(Editor, TheCommandSlotActsOnlyInTheDialogMode) {
    const _ADDONDESC *d = rec_->lpAddOnDesc;
    SeedDefaultWatermarks(mcb_);
    for (LONG_PTR command : {LONG_PTR{0x10000}, LONG_PTR{1}, LONG_PTR{0x10002}})
        for (DWORD id : {ADDON_ID_WATERMARK, ADDON_ID_FONTMANAGER})
            EXPECT_EQ(d->AddOnCommand(nullptr, mcb_, 0, id, command), 0) << command << "," << id;
    EXPECT_EQ(CountWatermarkItems(mcb_), 6);
    EXPECT_TRUE(ScriptLog().empty());
}

// The UI core's tip window reads the page's instance record: a pointer
// resting over a control shows that control's hover text.
TEST_F(Editor, APointerRestingOverAControlShowsItsHoverText) {
    bool visible = false;
    std::u16string shown;
    ScriptPush([&](HWND sheet) {
        HWND page = WatermarkPage(sheet);
        ASSERT_NE(page, nullptr);
        RECT r{};
        GetWindowRect(GetDlgItem(page, 19002), &r);
        MoveMouse(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        for (int tick = 0; tick < 2; ++tick) {
            AdvanceClock(750);
            PumpUntilIdle();
        }
        HANDLE h = GetPropW(page, u"WATERMRK");
        ASSERT_NE(h, nullptr);
        const auto *state = static_cast<const _PAGESTATE *>(GlobalLock(h));
        visible = state->hwndTip && IsWindowVisible(state->hwndTip);
        if (state->pTipText) shown = state->pTipText;
        GlobalUnlock(h);
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Document();
    EXPECT_TRUE(visible);
    const std::u16string expected = LanguageString(mcb_, 19004);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(plat::to_utf8(shown), plat::to_utf8(expected));
}

// F1 opens the add-on's help file, beside the add-on, at the context of
// the focused control, or the page's own when the control is not listed.
TEST_F(Editor, F1ShowsTheFocusedControlsHelpContext) {
    std::vector<plat::user::HelpCall> calls;
    ScriptPush([&](HWND sheet) {
        HWND page = WatermarkPage(sheet);
        ASSERT_NE(page, nullptr);
        ClearHelpCalls();
        SetFocus(GetDlgItem(page, 19002));  // the text
        SendMessageW(page, WM_KEYDOWN, VK_F1, 0);
        SetFocus(GetDlgItem(sheet, IDOK));  // no control of the page
        SendMessageW(page, WM_KEYDOWN, VK_F1, 0);
        calls = HelpCalls();
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Document();
    ASSERT_EQ(calls.size(), 2u);
    WCHAR path[260] = {};
    ASSERT_GT(GetModuleFileNameW(rec_->hModule, path, 260), 0u);
    std::u16string dir = path;
    dir = dir.substr(0, dir.find_last_of(u'\\') + 1);
    for (const auto &c : calls) {
        EXPECT_EQ(plat::to_utf8(c.file), plat::to_utf8(dir + u"R38eN.HLP"));
        EXPECT_EQ(c.command, HELP_CONTEXT);
    }
    EXPECT_EQ(calls[0].data, 19005u);
    EXPECT_EQ(calls[1].data, 19000u);
}

// The white page in a picture of the preview, in its client pixels.
RECT PageRect(HWND preview) {
    HBITMAP picture = RenderWindow(preview);
    BITMAP bm{};
    if (!picture || !GetObjectW(picture, sizeof bm, &bm) || bm.bmBitsPixel != 32) return RECT{};
    const auto *px = static_cast<const uint32_t *>(bm.bmBits);
    RECT r{bm.bmWidth, bm.bmHeight, 0, 0};
    for (LONG y = 0; y < bm.bmHeight; ++y)
        for (LONG x = 0; x < bm.bmWidth; ++x)
            if ((px[y * bm.bmWidth + x] & 0xFFFFFF) == 0xFFFFFF) {
                r.left = std::min(r.left, x);
                r.right = std::max(r.right, x + 1);
                r.top = std::min(r.top, y);
                r.bottom = std::max(r.bottom, y + 1);
            }
    DeleteObject(picture);
    return r.right > r.left ? r : RECT{};
}

// Every paper at its orientation and to one scale, a user paper too.
TEST_F(Editor, ThePreviewDrawsEachPaperAtItsOrientationToOneScale) {
    ASSERT_TRUE(UPMAddPaper(mcb_, printer_, u"Kvittering", 1200, 2400, -1)) << GetLastError();
    // The printer's paper codes; the user paper's is the last.
    constexpr WORD DC_PAPERS = 2;
    const LONG n = mcb_->lpUIFuncTable->StdDeviceCapabilities(mcb_, printer_, DC_PAPERS, wmtest::kPrinter, nullptr,
                                                              nullptr);
    ASSERT_GT(n, 0);
    std::vector<WORD> codes(static_cast<size_t>(n));
    mcb_->lpUIFuncTable->StdDeviceCapabilities(mcb_, printer_, DC_PAPERS, wmtest::kPrinter, codes.data(), nullptr);
    const struct {
        SHORT paper, orientation;
        LONG width, height;  // 1/300 inch
    } cases[] = {{DMPAPER_LETTER, DMORIENT_PORTRAIT, 2550, 3300},
                 {DMPAPER_LETTER, DMORIENT_LANDSCAPE, 3300, 2550},
                 {static_cast<SHORT>(codes.back()), DMORIENT_PORTRAIT, 1200, 2400}};
    double scale = 0;
    for (const auto &c : cases) {
        auto *dm = reinterpret_cast<DEVMODEW *>(in_.data());
        dm->dmPaperSize = c.paper;
        dm->dmOrientation = c.orientation;
        dm->dmFields |= DM_PAPERSIZE | DM_ORIENTATION;
        SIZE page{};
        ScriptPush([&](HWND sheet) {
            HWND p = WatermarkPage(sheet);
            ASSERT_NE(p, nullptr);
            const RECT r = PageRect(GetDlgItem(p, 19001));
            page = SIZE{r.right - r.left, r.bottom - r.top};
            SheetPress(sheet, PSBTN_CANCEL);
        });
        Document();
        ASSERT_GT(page.cx, 10) << c.paper;
        if (scale == 0) scale = page.cy / double(c.height);
        // Within the page's one-pixel border and the rounding of its corner.
        EXPECT_NEAR(page.cx, c.width * scale, 3.0) << c.paper << "," << c.orientation;
        EXPECT_NEAR(page.cy, c.height * scale, 3.0) << c.paper << "," << c.orientation;
    }
}

// A press on the page in the preview puts the watermark's centre there,
// and dragging moves it; a press beside the page moves nothing.
TEST_F(Editor, ThePreviewMovesTheWatermarkWhereItIsPressedAndDragged) {
    auto *dm = reinterpret_cast<DEVMODEW *>(in_.data());
    dm->dmPaperSize = DMPAPER_LETTER;
    dm->dmOrientation = DMORIENT_PORTRAIT;
    dm->dmFields |= DM_PAPERSIZE | DM_ORIENTATION;
    std::u16string beside, pressedX, pressedY, draggedX;
    bool addBefore = true, addAfter = false;
    ScriptPush([&](HWND sheet) {
        HWND page = WatermarkPage(sheet);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(SelectIndex(GetDlgItem(page, 19013), 1));
        HWND preview = GetDlgItem(page, 19001);
        const RECT r = PageRect(preview);
        ASSERT_GT(r.right - r.left, 20);
        auto at = [](LONG x, LONG y) { return static_cast<LPARAM>(MAKELONG(x, y)); };
        SendMessageW(preview, WM_LBUTTONDOWN, 0, at(r.left / 2, r.top / 2));
        SendMessageW(preview, WM_LBUTTONUP, 0, at(r.left / 2, r.top / 2));
        beside = Text(page, 19018);
        addBefore = IsWindowEnabled(GetDlgItem(page, 19014));
        // A quarter of the page right of its centre, level with it.
        const LONG cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2, quarter = (r.right - r.left) / 4;
        SendMessageW(preview, WM_LBUTTONDOWN, 0, at(cx + quarter, cy));
        pressedX = Text(page, 19018);
        pressedY = Text(page, 19020);
        addAfter = IsWindowEnabled(GetDlgItem(page, 19014));
        // Dragged a quarter left of the centre.
        SendMessageW(preview, WM_MOUSEMOVE, 0, at(cx - quarter, cy));
        SendMessageW(preview, WM_LBUTTONUP, 0, at(cx - quarter, cy));
        draggedX = Text(page, 19018);
        Answer(IDNO);  // the question on leaving with the change
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Document();
    EXPECT_EQ(beside, u"0.00");
    EXPECT_FALSE(addBefore);
    // Letter is 8.5 inches wide: a quarter is 2.12 inches.
    EXPECT_NEAR(std::stod(plat::to_utf8(pressedX)), 2.12, 0.1) << plat::to_utf8(pressedX);
    EXPECT_NEAR(std::stod(plat::to_utf8(pressedY)), 0.0, 0.1) << plat::to_utf8(pressedY);
    EXPECT_NEAR(std::stod(plat::to_utf8(draggedX)), -2.12, 0.1) << plat::to_utf8(draggedX);
    EXPECT_TRUE(addAfter);
}

// The preview's picture, written to the build folder as a PNG.
TEST_F(Editor, ThePreviewShowsTheWatermarkOnThePaper) {
    std::vector<uint32_t> pixels;
    LONG width = 0, height = 0;
    ScriptPush([&](HWND sheet) {
        HWND page = WatermarkPage(sheet);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(SelectIndex(GetDlgItem(page, 19013), 4));  // ORIGINAL, Arial, 45 degrees
        HBITMAP picture = RenderWindow(GetDlgItem(page, 19001));
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(plat::gdi::SaveBitmapPng(picture, std::string(OV_TEST_BINARY_DIR) + "/watermark_preview.png"));
        BITMAP bm{};
        ASSERT_TRUE(GetObjectW(picture, sizeof bm, &bm));
        ASSERT_EQ(bm.bmBitsPixel, 32);
        width = bm.bmWidth;
        height = bm.bmHeight;
        const auto *bits = static_cast<const uint32_t *>(bm.bmBits);
        pixels.assign(bits, bits + width * height);
        DeleteObject(picture);
        SheetPress(sheet, PSBTN_CANCEL);
    });
    Document();
    ASSERT_GT(width, 20);
    // A white page, and the watermark's grey (192, 192, 192) inside it.
    size_t white = 0, grey = 0;
    for (uint32_t p : pixels) {
        white += (p & 0xFFFFFF) == 0xFFFFFF;
        grey += (p & 0xFFFFFF) == 0xC0C0C0;
    }
    EXPECT_GT(white, pixels.size() / 5);
    EXPECT_GT(grey, 20u);
}

}  // namespace
