// The edits, lists and sliders bound to settings.
#include <algorithm>

#include "controls_fixture.h"
#include "plat/commdlg.h"

namespace {

using namespace ctltest;

// ---- Edits ----

class Edits : public ControlTypes {};

TEST_F(Edits, TheLimitAndTheStoredTextNeverPassTheSetting) {
    static const _Setting limit[] = {{100, nullptr}};   // "128;"
    HWND edit = Make(WC_EDIT, 500, WS_BORDER);
    _CONTROL c = Control(8, 500, Uicb(100), limit, 1);
    // One setting word is four bytes and holds two characters, so 65 words have room for 130; the
    // item's 128 is the tighter limit.
    c.cSettingWords = 65;   // 130 characters
    Start(c);
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 128);
    const std::u16string typed(200, u'x');
    // Typing stores what the edit reports as typed, the limit held.
    SendMessageW(edit, EM_LIMITTEXT, 300, 0);
    // With the edit's own limit raised to 300 all 200 characters go in, so the cut to 128 has to
    // come from the storing code, which also ends the text at index 128.
    plat::user::Type(edit, typed);
    const auto *setting = reinterpret_cast<const WCHAR *>(PageStateCurrent(state_) + 100);
    EXPECT_EQ(plat::wnlen(setting, 130), 128u);
    EXPECT_EQ(setting[128], 0);
    // The engine's own writing is not typing: nothing is stored.
    Commit();
    // While this flag is set the EN_CHANGE from SetWindowTextW is ignored, so the edit shows "abc"
    // and the setting still holds the 128 typed characters.
    state_->dwFlags |= PSF_UPDATING;
    SetWindowTextW(edit, u"abc");
    state_->dwFlags &= ~PSF_UPDATING;
    EXPECT_EQ(plat::wnlen(setting, 130), 128u);
    // A text of the same length that differs is written back.
    std::memcpy(PageStateCurrent(state_) + 100, u"abd", 8);
    // The eight bytes copied above are "abd" and its terminator. The edit shows "abc", as long as
    // the new text, so comparing lengths alone would leave the old text standing.
    CtlRefresh(page_, &c, state_);
    EXPECT_EQ(Text(edit), u"abd");
}

TEST_F(Edits, TheBrowseButtonStoresAChosenNameThatFitsItsField) {
    static const _Setting items[] = {{104, nullptr}, {101, nullptr}, {102, nullptr}, {103, nullptr}};
    HWND edit = Make(WC_EDIT, 500, WS_BORDER);
    Make(WC_BUTTON, 501, 0, u"...");
    _CONTROL c = Control(10, 500, Uicb(100), items, 4);   // "8;": eight characters
    c.cSettingWords = 8;
    Start(c);
    // Runs the browse button once under the given name and returns the engine's answer: 1 when the
    // name was stored, 0 when nothing changed.
    auto choose = [&](const char16_t *name) {
        // The script has to be queued before the click: the file dialog is modal, and CtlCommand
        // does not return until the script has closed it.
        plat::user::ScriptPush([name](HWND dialog) {
            plat::user::Type(GetDlgItem(dialog, IDC_FILE_NAME_EDIT), name);
            plat::user::ClickItem(dialog, IDOK);
        });
        // The browse button's id, 501, is the edit's plus one, and the command goes to the edit's
        // control.
        return CtlCommand(page_, &c, state_, 501, BN_CLICKED, 0);
    };
    // This name is exactly eight characters long, the most the field takes.
    EXPECT_EQ(choose(u"C:\\a.txt"), 1);
    EXPECT_EQ(Text(edit), u"C:\\a.txt");
    const auto *setting = reinterpret_cast<const WCHAR *>(PageStateCurrent(state_) + 100);
    EXPECT_EQ(std::u16string(setting), u"C:\\a.txt");
    DWORD a = 0, b = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    // Index 2 is the backslash after "C:".
    EXPECT_EQ(a, 2u) << "from the first backslash";
    // A longer name does not fit the field: the dialog refuses it and
    // nothing changes.
    EXPECT_EQ(choose(u"C:\\much\\longer.txt"), 0);
    EXPECT_EQ(std::u16string(setting), u"C:\\a.txt");
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
}

TEST_F(Edits, TheFileDialogHookFollowsTheChosenFileType) {
    // Pairs of label and pattern, each ended by a zero; the literal's own terminator gives the
    // second zero that closes the list.
    static const WCHAR filter[] = u"Tekst\0*.txt\0Alle\0*.*\0";
    static const WCHAR start[] = u"prn";
    OPENFILENAMEW ofn{};
    ofn.lpstrFilter = filter;
    ofn.lpstrDefExt = start;
    // A bare dialog window with a file type box under the id the hook looks for stands in for the
    // system's file dialog, so the hook can be driven message by message.
    HWND dialog = CreateWindowExW(0, WC_DIALOG, u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND types = CreateWindowExW(0, WC_COMBOBOX, u"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 50, 50, dialog,
                                 reinterpret_cast<HMENU>(uintptr_t(IDC_FILE_TYPE_COMBO)), nullptr, nullptr);
    SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Tekst"));
    SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Alle"));
    // The hook gets the OPENFILENAMEW here alone; later messages find it again through the window
    // property that WM_DESTROY takes away.
    EXPECT_EQ(FileDialogHookProc(dialog, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&ofn)), 1u);
    auto choose = [&](int i) {
        // CB_SETCURSEL sends no CBN_SELCHANGE of its own, so the notification is passed to the
        // hook by hand.
        SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        FileDialogHookProc(dialog, WM_COMMAND, MAKELONG(IDC_FILE_TYPE_COMBO, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(types));
        // Tells a null extension from an empty one, which the checks below depend on.
        return std::u16string(ofn.lpstrDefExt ? ofn.lpstrDefExt : u"(none)");
    };
    // The extension is what follows "*." in the chosen pattern: "*.txt" gives "txt", and "*.*"
    // gives an empty one.
    EXPECT_EQ(choose(0), u"txt");
    EXPECT_EQ(choose(1), u"");
    EXPECT_EQ(choose(0), u"") << "once cleared it stays so";
    FileDialogHookProc(dialog, WM_DESTROY, 0, 0);
    EXPECT_EQ(GetPropW(dialog, u"TV9KOFN"), nullptr);
    DestroyWindow(dialog);
}

// ---- Lists ----

class Lists : public ControlTypes {
protected:
    // The data of each entry in list order. It names the item an entry came from, so it shows gaps
    // and order that positions hide. Combo boxes and list boxes need different messages for the
    // same question.
    std::vector<LONG> Data(HWND box, bool combo) {
        std::vector<LONG> out;
        const LRESULT n = SendMessageW(box, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i)
            out.push_back(static_cast<LONG>(SendMessageW(box, combo ? CB_GETITEMDATA : LB_GETITEMDATA,
                                                         static_cast<WPARAM>(i), 0)));
        return out;
    }
};

TEST_F(Lists, EntriesFollowTheirItemsInNumberOrderAndTheSettingNamesOne) {
    static LONG second[] = {0x8000 | 200, -10};   // holds while the word at 200 is non-zero
    static const LONG never[] = {0, -10};
    static const _Setting items[] = {{110, never}, {111, nullptr}, {112, second}, {113, nullptr}};
    HWND box = Make(WC_COMBOBOX, 500, CBS_DROPDOWNLIST, u"", 10, 10, 120, 100);
    Set(100, 2);
    _CONTROL &c = Start(Control(5, 500, Uicb(100), items, 4));
    // Items 0 and 2 are left out because their programs give 0, and the entries keep their item
    // numbers, 1 and 3. The setting's 2 therefore names no entry.
    EXPECT_EQ(Data(box, true), (std::vector<LONG>{1, 3}));
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Get(100), 1) << "the setting's entry is gone: the first";
    // Item 2 comes back between them; the selection stays.
    Set(200, 1);
    CtlRefresh(page_, &c, state_);
    EXPECT_EQ(Data(box, true), (std::vector<LONG>{1, 2, 3}));
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Get(100), 1);
    // Position 2 is now the entry of item 3, and the item number is what is stored, not the
    // position.
    plat::user::SelectIndex(box, 2);
    EXPECT_EQ(Get(100), 3);
    // No hover text while the list is dropped down.
    _CONTROL hover = c;
    hover.idHoverText = 160;
    EXPECT_NE(CtlHoverText(page_, &hover, state_, 500, nullptr), nullptr);
    SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_EQ(CtlHoverText(page_, &hover, state_, 500, nullptr), nullptr);
}

TEST_F(Lists, AProfileSectionGivesItsEntriesAndItsCountIsHeld) {
    static const _Setting items[] = {{130, nullptr}, {131, nullptr}};
    WritePrivateProfileStringW(u"Liste", u"NumberOfItems", u"3", u"ov910test.ini");
    WritePrivateProfileStringW(u"Liste", u"Item0", u"Nul", u"ov910test.ini");
    WritePrivateProfileStringW(u"Liste", u"Item2", u"To", u"ov910test.ini");
    HWND box = Make(WC_LISTBOX, 500, LBS_NOTIFY, u"", 10, 10, 120, 100);
    // Item1 is missing from the section, so the list skips it; the data is the number in the key,
    // which is why the second entry has 2.
    Start(Control(28, 500, Uicb(100), items, 2));
    EXPECT_EQ(Data(box, false), (std::vector<LONG>{0, 2}));
    // A count from outside is held to what a list of numbered entries
    // can be.
    WritePrivateProfileStringW(u"Liste", u"NumberOfItems", u"2000000000", u"ov910test.ini");
    WritePrivateProfileStringW(u"Liste", u"Item5", u"Fem", u"ov910test.ini");
    // Item5 lies beyond the earlier count of 3, so finding it shows the new count was used, while
    // the refresh still ends although the section claims two thousand million entries.
    CtlRefresh(page_, routed_.back(), state_);
    EXPECT_EQ(Data(box, false), (std::vector<LONG>{0, 2, 5}));
}

TEST_F(Lists, APictureListDrawsItsEntrysPictureBesideItsLabel) {
    static const _Setting items[] = {{120, nullptr}, {121, nullptr}, {122, nullptr}};
    HWND box = Make(WC_LISTBOX, 500, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, u"", 10, 10, 160, 80);
    Set(100, 1);
    Start(Control(26, 500, Uicb(100), items, 3));
    // "3,Tre": picture 3 of the strip, the label "Tre".  Item 0 lays the
    // pictures out, so the entries count from 0 at item 1.
    EXPECT_EQ(Data(box, false), (std::vector<LONG>{(1 << 16) | 0, (3 << 16) | 1}));
    WCHAR label[16] = {};
    SendMessageW(box, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(label));
    EXPECT_EQ(std::u16string(label), u"Tre");
    const LRESULT height = SendMessageW(box, LB_GETITEMHEIGHT, 0, 0);
    EXPECT_GE(height, 16 + 4) << "the picture and the padding";
    // The second entry, selected, shows picture 3's colour at its left.
    HBITMAP picture = plat::user::RenderWindow(box);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, picture);
    // The middle of the second row: 2 pixels of edge, one whole row, then half a row.
    const int y = static_cast<int>(2 + height + height / 2);
    // Across, 2 of edge, 2 of padding and 8 reach the middle of the 16 pixel picture. At 2 + 1 the
    // selection colour shows instead.
    EXPECT_EQ(GetPixel(dc, 2 + 2 + 8, y), RGB(0xBD, 0x00, 0xFF)) << "picture 3";
    EXPECT_EQ(GetPixel(dc, 2 + 1, y), GetSysColor(COLOR_HIGHLIGHT)) << "its transparent edge";
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(picture);
}

// ---- Scroll bars and trackbars ----

class Sliders : public ControlTypes {
protected:
    // Passes one scroll code to the step rule. The closing -7 is the answer for a step that
    // changes nothing, chosen to differ from the 1 of a changed setting; the thumb goes by
    // address.
    LONG Step(_CONTROL &c, UINT code, LONG_PTR thumb = 0) {
        return static_cast<LONG>(ControlEvent(page_, &c, state_, code, 2, &thumb, -7));
    }
};

TEST_F(Sliders, TheStepRuleKeepsTheSettingInsideTheRange) {
    struct Case {
        const char16_t *text;
        LONG from;
        UINT code;
        LONG_PTR thumb;
        LONG to;
        LONG result;
    };
    // The text gives minimum, maximum and page. A page down from 95 in "0,100,10" would be 105 and
    // ends at 100; a page up gives 85. A thumb at 140 or -99 is held to the nearer end, and SB_TOP
    // goes to the minimum.
    const Case cases[] = {
        {u"0,6,1", 6, SB_LINEDOWN, 0, 6, -7},   {u"0,6,1", 6, SB_PAGEDOWN, 0, 6, -7},
        {u"0,6,1", 6, SB_TOP, 0, 0, 1},         {u"0,100,10", 95, SB_PAGEDOWN, 0, 100, 1},
        {u"0,100,10", 95, SB_PAGEUP, 0, 85, 1}, {u"0,100,10", 50, SB_THUMBTRACK, 140, 100, 1},
        {u"-20,20,5", 0, SB_THUMBPOSITION, -99, -20, 1}, {u"0,100,10", 50, SB_ENDSCROLL, 0, 50, -7},
    };
    for (const Case &k : cases) {
        HWND bar = Make(WC_SCROLLBAR, 500, SBS_HORZ, k.text);
        Set(100, k.from);
        _CONTROL &c = Start(Control(11, 500, Uicb(100)));
        EXPECT_EQ(Step(c, k.code, k.thumb), k.result) << plat::to_utf8(k.text) << " code " << k.code;
        EXPECT_EQ(Get(100), k.to) << plat::to_utf8(k.text) << " code " << k.code;
        EXPECT_EQ(GetScrollPos(bar, SB_CTL), k.to);
        // The control lets go of its bar before the window is destroyed, and the next case makes a
        // new bar under the same id.
        CtlDestroy(page_, &c, state_);
        DestroyWindow(bar);
    }
}

TEST_F(Sliders, CompanionsShowTheValueAndFollowTheControl) {
    SetSeparator(u".");
    Make(WC_SCROLLBAR, 500, SBS_HORZ, u"-500,500,10,501,0,0,0,1,37");
    HWND text = Make(WC_STATIC, 501, SS_LEFT, u"", 10, 40);
    Set(100, 125);
    // Field four of the bar's text, 501, names the static that shows the value, here with one
    // decimal: 125 becomes 12.5%.
    _CONTROL &c = Start(Control(22, 500, Uicb(100)));
    EXPECT_EQ(Text(text), u"12.5%");
    Set(100, -125);
    CtlRefresh(page_, &c, state_);
    // Splitting -125 into -12 and -5 would put a sign on both parts; it has to appear once, in
    // front.
    EXPECT_EQ(Text(text), u"-12.5%") << "the sign in front of the whole value";
    // A trackbar disabled by its program takes its companions along.
    static const LONG always[] = {1, -10};
    HWND track = Make(TRACKBAR_CLASSW, 600, 0, u"0,10,2,1,601,602,0,0,0,0", 10, 80);
    HWND label = Make(WC_STATIC, 601, SS_LEFT, u"", 10, 110), other = Make(WC_STATIC, 602, SS_LEFT, u"", 10, 130);
    // The trackbar's text names both statics, 601 and 602. Neither has a program of its own, so
    // their disabled state can come from the trackbar alone.
    _CONTROL t = Control(40, 600, Uicb(104));
    t.pDisable = always;
    Start(t);
    EXPECT_FALSE(IsWindowEnabled(track));
    EXPECT_FALSE(IsWindowEnabled(label));
    EXPECT_FALSE(IsWindowEnabled(other));
    EXPECT_EQ(SendMessageW(track, TBM_GETRANGEMAX, 0, 0), 10);
}

}  // namespace
