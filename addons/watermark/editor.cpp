// The watermark editor page "Vandmærker" and the dialogs of the dialog
// mode: the list of watermarks, the watermark being edited, the job's
// switches, and the preview.
#include "editor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "modelwm.h"
#include "plat/base.h"
#include "plat/commdlg.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/module.h"
#include "plat/store.h"
#include "plat/user.h"
#include "settings_fields.h"
#include "watermark_area.h"
#include "wmprint.h"

// Edits the user's watermarks on a property page or in one of two modal dialogs, all served by
// WatermarkDlgProc. OnInit ties a PageData to the window and must run before the other handlers;
// Fill then loads the list and the job's settings into it. Controls, scroll bars and mouse drags
// change only the record in memory and redraw the preview. The stored list is written when the
// user adds, updates or deletes, confirms a dialog, or says yes on leaving. The job's switches and
// selected number live apart from that list, in the settings block that Dm returns.
HINSTANCE g_watermarkInstance = nullptr;

void ShowPreviewPicture(HWND preview, const _MCB *mcb, const BYTE *settings, const _WATERMARK &w,
                        const WatermarkPreviewLook &look, bool painting);
// Defined in descriptor.cpp. Dm passes its address to GetAddOnSettings to name the add-on whose
// settings it wants.
const _ADDONDESC *WatermarkAddOnDescriptor();

namespace {

// Language strings of the editor.
enum : UINT {
    IDS_WM_DRAG = 19051,
    IDS_WM_ORDER_KEY = 19052,
    IDS_WM_FRAME = 19054,
    IDS_WM_BACKGROUND = 19055,
    IDS_WM_BORDER = 19056,
    IDS_WM_SHADOW = 19057,
    IDS_WM_DIALOG_MODE = 19058,
    IDS_WM_DEGREES = 19059,
    IDS_WM_INVERT_Y = 19060,
    IDS_WM_NONE = 19040,
    IDS_WM_CAPTION = 19024,  // "Vandmærker"
    IDS_WM_ASK_DELETE = 19035,
    IDS_WM_ASK_REPLACE = 19036,
    IDS_WM_ASK_SAVE = 19037,
    IDS_WM_SAVE_CHANGES = 19038,
    IDS_WM_SAVE_NEW = 19039,
    IDS_WM_HELP_FILE = 19050,
};
constexpr UINT IDC_WM_DRAG_OVER = 19000, IDC_WM_DRAG_MOVE = 19001;

// The controls of the page and the dialogs: their control type, hover
// text and help context, which the UI core's tip window reads.  The help
// tables are made from them.
constexpr _CONTROL Control(DWORD type, DWORD id, LONG tip, DWORD help) {
    _CONTROL c{};
    c.iType = type;
    c.idItem = id;
    c.idHoverText = tip;
    c.idHelpContext = help;
    c.pSettings = nullptr;
    c.iDisabledValue = UI_NONE;
    c.iHiddenValue = UI_NONE;
    c.uicbSetting = UI_NONE;
    return c;
}
// The page and the dialogs share these two groups, so a control changed here changes in both
// tables and in the help tables made from them. They are macros because they expand inside an
// initialiser list whose length std::array deduces.
#define WM_CONTROLS_COMMON                                                                                       \
    Control(8, 19002, 19004, 19005), Control(24, 19003, 19005, 19006), Control(24, 19006, 19006, 19007),          \
        Control(0, 19007, 19007, 19034), Control(11, 19008, 19008, 19032), Control(0, 19009, 19009, 19033),       \
        Control(11, 19010, 19010, 19008), Control(24, 19012, 19011, 19009), Control(11, 19004, 19012, 19010),     \
        Control(11, 19017, 19013, 19011), Control(11, 19019, 19014, 19012), Control(24, 19001, 19015, 19013)
#define WM_CONTROLS_VALUES                                                                                       \
    Control(0, 19005, 19020, 19018), Control(0, 19011, 19021, 19019), Control(0, 19018, 19022, 19020),            \
        Control(0, 19020, 19023, 19021), Control(0, 19025, 19024, 19022), Control(0, 19026, 19025, 19023),        \
        Control(0, 19027, 19026, 19024), Control(0, 19028, 19027, 19025), Control(0, 19029, 19028, 19026),        \
        Control(0, 19030, 19029, 19027), Control(0, 19031, 19030, 19028), Control(0, 19032, 19031, 19029),        \
        Control(24, 19033, 19032, 19030), Control(24, 19034, 19033, 19031)
constexpr std::array kPageControls = {
    Control(5, 19013, 19000, 19001),  Control(24, 19014, 19001, 19002), Control(24, 19016, 19002, 19003),
    Control(24, 19015, 19003, 19004), WM_CONTROLS_COMMON,
    Control(7, 19022, 19017, 19015),  Control(7, 19023, 19018, 19016),  Control(7, 19024, 19019, 19017),
    WM_CONTROLS_VALUES};
constexpr std::array kDialogControls = {WM_CONTROLS_COMMON, WM_CONTROLS_VALUES, Control(24, 306, 19034, 19035)};
#undef WM_CONTROLS_COMMON
#undef WM_CONTROLS_VALUES
// The page has 4 + 12 + 3 + 14 controls and the dialogs 12 + 14 + 1. A control added to a shared
// group raises both sums, one added to a single table only that table's, and the number here must
// follow.
static_assert(kPageControls.size() == 33 && kDialogControls.size() == 27);

// {page id, its context}, each control's {id, context}, then {0, 0}.
template <size_t N>
constexpr std::array<_HELPPAIR, N + 2> HelpTable(DWORD page, const std::array<_CONTROL, N> &controls) {
    // Value-initialised, so the last pair stays {0, 0} and ends the table without being written.
    // The loop fills t[1] to t[N]; for the page's 33 controls that makes 35 pairs.
    std::array<_HELPPAIR, N + 2> t{};
    t[0] = {page, page};
    for (size_t i = 0; i < N; ++i) t[i + 1] = {controls[i].idItem, controls[i].idHelpContext};
    return t;
}
constexpr auto kPageHelp = HelpTable(19000, kPageControls);
constexpr auto kEditHelp = HelpTable(19100, kDialogControls);
constexpr auto kAddHelp = HelpTable(19200, kDialogControls);

// The page's `_TAB`: a page of document-settings sheets only.  Its order
// key is the language's, written each time the pages are added.
_TAB g_pageTab = {19000, TAB_KIND_DOCUMENT, 19000, 0, static_cast<DWORD>(UI_NONE), kPageHelp.data(),
                  kPageControls.size(), kPageControls.data(), 19000, 0, {0, 0}};
// The address of this object serves as the dialog's identity: WatermarkCommand passes it as the
// dialog parameter, and OnInit compares it to choose KIND_EDIT or KIND_ADD. A copy of it would be
// taken for a property page.
const _DIALOG kEditDialog = {nullptr,
                             {19100, 0, 19100, 0, static_cast<DWORD>(UI_NONE), kEditHelp.data(),
                              kDialogControls.size(), kDialogControls.data(), 0, 0, {0, 0}}};
const _DIALOG kAddDialog = {nullptr,
                            {19200, 0, 19200, 0, static_cast<DWORD>(UI_NONE), kAddHelp.data(),
                             kDialogControls.size(), kDialogControls.data(), 0, 0, {0, 0}}};

// The kind decides what is loaded and when it is written. KIND_PAGE has the list and writes from
// its buttons, KIND_EDIT opens on the job's selected watermark, and KIND_ADD opens on item 0; both
// dialogs write on OK.
enum Kind : LONG { KIND_PAGE = 0, KIND_EDIT = 1, KIND_ADD = 2 };

// OnInit casts a block of sizeof(PageData) bytes to this type and no constructor runs. Members
// must therefore stay plain data; a std::u16string or a WatermarkList here would be used without
// ever being built, which is why the shown list is a fixed array.
struct PageData {
    // The watermark being edited, which may differ from the stored one. Its fChanged says that
    // there is something to store; it drives the buttons and the question asked on leaving.
    _WATERMARK record;
    // The selected watermark as the list held it when the page read it:
    // a write finds it again by it, wherever another page moved it.
    _WATERMARK stored;
    HCURSOR hcurOver, hcurDrag;
    BOOL fDrag, fGreyOnly, fInvertY;
    LONG iKind;
    LONG iItems;         // the list's items as last read or written; -1 refused
    // The list the entries were filled from: a selection takes its
    // watermark from it, the one the entry names, whatever another page
    // did to the file since.
    LONG iShown;
    _WATERMARK shown[WATERMARK_MAX_ITEMS];
    BOOL fToldRefused;   // the page said once that the list is refused
    WatermarkPreviewLook look;
    WCHAR szDegrees[8];
    // The procedure the preview control had before OnInit put PreviewProc in its place; OnDestroy
    // puts it back.
    WNDPROC pfnPreview;
};

// The page data of a window, locked for the scope.
class Locked {
public:
    // The page data can be null, for example for a window whose data was never created, so users
    // of this class test it before reaching through it.
    explicit Locked(HWND window) : window_(window), data_(static_cast<PageData *>(LockPageData(window))) {}
    ~Locked() { UnlockPageData(window_, data_); }
    // A copy would unlock the same data a second time when it went out of scope.
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
    PageData *operator->() const { return data_; }
    PageData *get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    HWND window_;
    PageData *data_;
};

_MCB *Mcb(PageData *d) { return PageMCB(d); }

// The pointer stays null when GetAddOnSettings sets none, so callers test it before use. They also
// write the job's switches, units and selected number through it.
_WATERMARKDM *Dm(PageData *d) {
    BYTE *dm = nullptr;
    GetAddOnSettings(WatermarkAddOnDescriptor(), d, &dm, nullptr, nullptr);
    return reinterpret_cast<_WATERMARKDM *>(dm);
}

// Reads a colour written as "r,g,b": "255,128,0" gives RGB(255, 128, 0). Blanks, signs, a missing
// part or a value above 255 make it return false and leave *out as it was. The caller keeps that
// result as the flag for whether the colour is set.
bool ColourString(const _MCB *mcb, UINT id, COLORREF *out) {
    std::u16string s = LanguageString(mcb, id);
    LONG rgb[3];
    for (int i = 0; i < 3; ++i) {
        // The last part takes all that remains, so a fourth number fails the digit test: in
        // "1,2,3,4" the third part is "3,4".
        size_t comma = i < 2 ? s.find(u',') : s.size();
        if (comma == std::u16string::npos) return false;
        std::string part = plat::to_utf8(s.substr(0, comma));
        // These tests must come before std::stoi, which throws on text without digits or on a
        // number too large. With one to three digits the value is at most 999, and the next test
        // narrows it to 255.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        rgb[i] = std::stoi(part);
        if (rgb[i] > 255) return false;
        s = i < 2 ? s.substr(comma + 1) : u"";
    }
    *out = RGB(static_cast<BYTE>(rgb[0]), static_cast<BYTE>(rgb[1]), static_cast<BYTE>(rgb[2]));
    return true;
}

// Runs once from OnInit, before the first Fill, because Fill and the functions it calls already
// depend on fGreyOnly, fInvertY, the degree text and the preview's look. A switch is on only when
// its language string reads as 1.
void ReadSwitches(PageData *d, const _MCB *mcb) {
    d->fDrag = LanguageNumber(mcb, IDS_WM_DRAG) == 1;
    d->fGreyOnly = LanguageNumber(mcb, IDS_WM_GREY_ONLY) == 1;
    d->fInvertY = LanguageNumber(mcb, IDS_WM_INVERT_Y) == 1;
    d->look.iFrameStyle = LanguageNumber(mcb, IDS_WM_FRAME);
    d->look.fBackground = ColourString(mcb, IDS_WM_BACKGROUND, &d->look.rgbBackground);
    d->look.fBorder = ColourString(mcb, IDS_WM_BORDER, &d->look.rgbBorder);
    d->look.fShadow = ColourString(mcb, IDS_WM_SHADOW, &d->look.rgbShadow);
    plat::wcopy(d->szDegrees, std::size(d->szDegrees), LanguageString(mcb, IDS_WM_DEGREES).c_str());
    // The cursors are loaded only when dragging is on. The mcb test is needed here because
    // hLangRes is read straight from it.
    if (d->fDrag && mcb) {
        d->hcurOver = LoadCursorW(mcb->hLangRes, MAKEINTRESOURCEW(IDC_WM_DRAG_OVER));
        d->hcurDrag = LoadCursorW(mcb->hLangRes, MAKEINTRESOURCEW(IDC_WM_DRAG_MOVE));
    }
}

std::u16string Num(LONG v) { return plat::to_u16(std::to_string(v)); }

std::u16string DlgText(HWND window, int id) {
    WCHAR buf[WATERMARK_MAX_TEXT + 2] = {};
    // The count passed includes the terminator, so at most WATERMARK_MAX_TEXT characters arrive,
    // and the zeroed buffer gives an empty string when nothing can be read.
    GetDlgItemTextW(window, id, buf, WATERMARK_MAX_TEXT + 1);
    return buf;
}

std::u16string ComboText(HWND window, LONG index) {
    // A text, " (", a face and ")".
    constexpr LRESULT kLongest = WATERMARK_MAX_TEXT + 2 + 100 + 1;
    WCHAR buf[kLongest + 1] = {};
    // CB_GETLBTEXT copies without knowing the buffer's size, so the length is asked first. For an
    // index that does not exist the length is CB_ERR, which is negative and passes this test, but
    // then the next call copies nothing and the result is empty.
    if (SendDlgItemMessageW(window, IDC_WM_LIST, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) > kLongest)
        return u"";
    SendDlgItemMessageW(window, IDC_WM_LIST, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf));
    return buf;
}

// Whether the record has a text to store: blanks that end a text are not
// stored, so a text of blanks alone counts as none.
bool HasText(const _WATERMARK &r) {
    // The length is bounded by the array, so a text that fills it without a terminator is not read
    // past its end. Only the plain space counts as a blank.
    const std::u16string_view text(r.szText, plat::wnlen(r.szText, std::size(r.szText)));
    return text.find_first_not_of(u' ') != std::u16string_view::npos;
}

// No selection is reported as CB_ERR, a negative number. It becomes 0, the "none" entry, so that a
// negative value is not cast into the job's unsigned iSelectedItem.
LONG Selection(HWND window) {
    LRESULT s = SendDlgItemMessageW(window, IDC_WM_LIST, CB_GETCURSEL, 0, 0);
    return s < 0 ? 0 : static_cast<LONG>(s);
}

// Device units per inch, used to turn offsets into inches or millimetres. The fallback of 300
// equals the one in FormatWatermarkPosition, so the result is always positive.
LONG Resolution(const _MCB *mcb) {
    return mcb && mcb->lpModelData && mcb->lpModelData->iPaperUnits > 0 ? mcb->lpModelData->iPaperUnits : 300;
}

WatermarkPreviewGeometry Geometry(HWND window, PageData *d) {
    RECT rc{};
    GetClientRect(GetDlgItem(window, IDC_WM_PREVIEW), &rc);
    return PreviewGeometry(Mcb(d), GetPageSettings(d), rc.right - rc.left, rc.bottom - rc.top);
}

// Draws the record as it is being edited, stored or not. Only PreviewProc passes painting as true,
// while it answers WM_PAINT; a window without a preview control draws nothing.
void Redraw(HWND window, PageData *d, bool painting = false) {
    if (HWND preview = GetDlgItem(window, IDC_WM_PREVIEW))
        ShowPreviewPicture(preview, Mcb(d), GetPageSettings(d), d->record, d->look, painting);
}

void ShowPositions(HWND window, PageData *d) {
    _WATERMARKDM *dm = Dm(d);
    const LONG units = dm ? static_cast<LONG>(dm->iUnits) : 0;
    WCHAR sep[8] = {};
    GetProfileStringW(u"Intl", u"sDecimal", u".", sep, std::size(sep));
    const LONG res = Resolution(Mcb(d));
    SetDlgItemTextW(window, IDC_WM_X_VALUE, FormatWatermarkPosition(d->record.x, units, res, sep).c_str());
    // fInvertY turns the sign in the displayed text only. The record and the scroll bar keep their
    // own direction, so with the switch on a y of 300 at 300 units per inch reads as minus one
    // inch.
    SetDlgItemTextW(window, IDC_WM_Y_VALUE,
                    FormatWatermarkPosition(d->fInvertY ? -d->record.y : d->record.y, units, res, sep).c_str());
}

void ShowSize(HWND window, PageData *d) {
    // The range must be set before the position, because Windows holds a position to the range in
    // force. The range call does not redraw; the position call after it does. ShowAngle, ShowGrey
    // and ShowOffsets follow the same order.
    SetScrollRange(GetDlgItem(window, IDC_WM_SIZE), SB_CTL, WATERMARK_MIN_SIZE, WATERMARK_MAX_SIZE, FALSE);
    SetScrollPos(GetDlgItem(window, IDC_WM_SIZE), SB_CTL, d->record.iSize, TRUE);
    SetDlgItemTextW(window, IDC_WM_SIZE_VALUE, Num(d->record.iSize).c_str());
}

void ShowAngle(HWND window, PageData *d) {
    const LONG degrees = WatermarkDegrees(d->record.iAngle);
    SetScrollRange(GetDlgItem(window, IDC_WM_ANGLE), SB_CTL, -90, 90, FALSE);
    SetScrollPos(GetDlgItem(window, IDC_WM_ANGLE), SB_CTL, degrees, TRUE);
    SetDlgItemTextW(window, IDC_WM_ANGLE_VALUE, (Num(degrees) + d->szDegrees).c_str());
}

void ShowGrey(HWND window, PageData *d) {
    SetScrollRange(GetDlgItem(window, IDC_WM_GREY), SB_CTL, 0, 255, FALSE);
    // Moving the grey bar gives red, green and blue the same value, so red alone stands for the
    // grey. A record whose three parts differ also shows its red part here.
    SetScrollPos(GetDlgItem(window, IDC_WM_GREY), SB_CTL, d->record.iRed, TRUE);
    SetDlgItemTextW(window, IDC_WM_GREY_VALUE, Num(d->record.iRed).c_str());
}

// Offsets are measured from the middle of the page, so the bars run from minus half to plus half
// of its size: a width of 5000 gives -2500 to 2500. The geometry is worked out anew on each call
// and so follows the current page settings.
void ShowOffsets(HWND window, PageData *d) {
    const WatermarkPreviewGeometry g = Geometry(window, d);
    SetScrollRange(GetDlgItem(window, IDC_WM_X), SB_CTL, -(g.width / 2), g.width / 2, FALSE);
    SetScrollPos(GetDlgItem(window, IDC_WM_X), SB_CTL, d->record.x, TRUE);
    SetScrollRange(GetDlgItem(window, IDC_WM_Y), SB_CTL, -(g.height / 2), g.height / 2, FALSE);
    SetScrollPos(GetDlgItem(window, IDC_WM_Y), SB_CTL, d->record.y, TRUE);
    ShowPositions(window, d);
}

// The record's text in the edit box, the record as it was.
void ShowText(HWND window, PageData *d) {
    // Setting the edit's text can send EN_CHANGE, which comes back through OnCommand and may alter
    // fChanged. Saving the flag and putting it back keeps the mere showing of a record from
    // counting as an edit, or from losing one.
    const LONG changed = d->record.fChanged;
    SetDlgItemTextW(window, IDC_WM_TEXT, d->record.szText);
    d->record.fChanged = changed;
}

// Every control that shows the record.
void ShowRecord(HWND window, PageData *d) {
    SendDlgItemMessageW(window, IDC_WM_TEXT, EM_LIMITTEXT, WATERMARK_MAX_TEXT, 0);
    ShowText(window, d);
    ShowAngle(window, d);
    ShowSize(window, d);
    ShowOffsets(window, d);
    if (d->fGreyOnly) ShowGrey(window, d);
}

void EnableButtons(HWND window, PageData *d) {
    // The dialogs have no list buttons. On a read-only page Fill has disabled the controls, and
    // enabling a button here would bring it back.
    if (d->iKind != KIND_PAGE || PageReadOnly(d)) return;
    const LONG selected = Selection(window);
    // A full list, or one that is refused, takes no new watermark.
    EnableWindow(GetDlgItem(window, IDC_WM_ADD),
                 d->record.fChanged && d->iItems >= 0 && d->iItems < WATERMARK_MAX_ITEMS);
    // Entry 0 is the "none" entry and stands for no watermark, so it can be neither replaced nor
    // deleted.
    EnableWindow(GetDlgItem(window, IDC_WM_UPDATE), d->record.fChanged && selected > 0);
    EnableWindow(GetDlgItem(window, IDC_WM_DELETE), selected > 0);
}

void ShowSwitches(HWND window, PageData *d) {
    _WATERMARKDM *dm = Dm(d);
    if (!dm) return;
    CheckDlgButton(window, IDC_WM_OUTLINE, dm->fOutlineOnly ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(window, IDC_WM_TRANSPARENT, dm->fTransparent ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(window, IDC_WM_FIRST_PAGE, dm->fFirstPageOnly ? BST_CHECKED : BST_UNCHECKED);
    // Outline and transparent exclude each other: while one is on, the other's check box cannot be
    // used. Toggle calls this function after each click so that the pair stays in step.
    EnableWindow(GetDlgItem(window, IDC_WM_TRANSPARENT), !dm->fOutlineOnly);
    EnableWindow(GetDlgItem(window, IDC_WM_OUTLINE), !dm->fTransparent);
    CheckDlgButton(window, IDC_WM_INCHES, dm->iUnits == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(window, IDC_WM_MM, dm->iUnits == 1 ? BST_CHECKED : BST_UNCHECKED);
}

// Entry 0 is the "none" string and the watermarks follow in list order, so the combo index is the
// watermark number used throughout this page. CB_ADDSTRING keeps that order only as long as the
// combo box does not sort.
void FillList(HWND window, const _MCB *mcb, const WatermarkList &list) {
    SendDlgItemMessageW(window, IDC_WM_LIST, CB_RESETCONTENT, 0, 0);
    std::u16string none = LanguageString(mcb, IDS_WM_NONE);
    SendDlgItemMessageW(window, IDC_WM_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
    // By number, so that entry n is watermark n.  Watermarks that share a
    // text (the defaults hold two) would read as one: those show their
    // faces too.
    for (const _WATERMARK &r : list.records) {
        std::u16string entry = r.szText;
        // Records are told apart by address, so one does not match itself, and the texts compared
        // are the plain ones. Two watermarks "COPY" in Arial and Courier New are listed as "COPY
        // (Arial)" and "COPY (Courier New)".
        for (const _WATERMARK &other : list.records)
            if (&other != &r && entry == other.szText) {
                entry = entry + u" (" + r.szFace + u")";
                break;
            }
        SendDlgItemMessageW(window, IDC_WM_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
}

// Keeps the list as the entries show it.
void KeepShown(PageData *d, const WatermarkList &list) {
    // iShown counts the records copied and is never negative, while iItems holds list.count and
    // can be -1 for a refused list. The clamp also keeps the copy inside the fixed array.
    d->iShown = std::clamp<LONG>(static_cast<LONG>(list.records.size()), 0, WATERMARK_MAX_ITEMS);
    std::copy_n(list.records.begin(), d->iShown, d->shown);
}

// After a write: the list as stored, the entry `selected` chosen (held to
// the list); the entry chosen.
LONG Relist(HWND window, PageData *d, LONG selected) {
    WatermarkList list;
    ReadWatermarkList(Mcb(d), &list);
    d->iItems = list.count;
    FillList(window, Mcb(d), list);
    KeepShown(d, list);
    selected = std::clamp<LONG>(selected, 0, d->iShown);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so choosing the entry here changes neither the record
    // nor the job's selection. The callers do that themselves with the number returned.
    SendDlgItemMessageW(window, IDC_WM_LIST, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    return selected;
}

// Says in a message box why the list cannot be used, or why a watermark
// was not stored in it.
void TellListProblem(HWND window, PageData *d, const std::u16string &text) {
    const std::u16string caption = LanguageString(Mcb(d), IDS_WM_CAPTION);
    MessageBoxW(window, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// After a write that stored nothing: the list as it is now, and why.
void TellNotStored(HWND window, PageData *d) {
    WatermarkList list;
    ReadWatermarkList(Mcb(d), &list);
    // Only the count is renewed; the entries in the combo box and the shown copy stay.
    // EnableButtons, which the callers' callers run afterwards, decides from this count whether
    // Add is available.
    d->iItems = list.count;
    TellListProblem(window, d, WatermarkListProblem(Mcb(d), list, TRUE));
}

// The item `number` of the list the entries show: kept as stored and
// taken for editing.
void TakeItem(PageData *d, LONG number) {
    // The item is looked up in the list the user sees, not in the file, so the number means the
    // entry that was clicked. `stored` is later handed to ChangeWatermarkItem and RemoveWatermark
    // to identify the watermark; only `record` takes the edits.
    WatermarkList shown;
    shown.count = d->iShown;
    shown.records.assign(d->shown, d->shown + d->iShown);
    ReadPrintWatermark(number, &d->stored, Mcb(d), &shown);
    ReadWatermarkItem(number, &d->record, Mcb(d), &shown);
}

// Runs for the page each time it becomes active, and once from OnInit for a dialog. It replaces
// the record, so an edit not yet stored is gone after it; OnKillActive asks about such an edit
// before the page is left.
void Fill(HWND window, PageData *d) {
    _MCB *mcb = Mcb(d);
    _WATERMARKDM *dm = Dm(d);
    // The list once for the whole page: the entries, the selection and the
    // watermark shown.
    WatermarkList list;
    ReadWatermarkList(mcb, &list);
    d->iItems = list.count;
    // A selection past the list is held to it, as the page shows it.
    if (dm) HoldWatermarkSettings(dm, list.count);
    // The minimum is taken while the value is still unsigned, so the cast cannot give a negative
    // number. On the page it is held to the list as well: 7 with three watermarks becomes 3, and a
    // refused list (-1) gives 0.
    LONG selected = dm ? static_cast<LONG>(std::min<DWORD>(dm->iSelectedItem, WATERMARK_MAX_ITEMS)) : 0;
    if (d->iKind == KIND_PAGE) {
        FillList(window, mcb, list);
        selected = std::min<LONG>(selected, std::max<LONG>(list.count, 0));
        SendDlgItemMessageW(window, IDC_WM_LIST, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    }
    // Must come before TakeItem, which reads from the shown copy and not from `list`.
    KeepShown(d, list);
    TakeItem(d, d->iKind == KIND_ADD ? 0 : selected);
    ShowRecord(window, d);
    EnableButtons(window, d);
    ShowSwitches(window, d);
    for (int id : {IDC_WM_GREY_LABEL, IDC_WM_GREY, IDC_WM_GREY_VALUE})
        ShowWindow(GetDlgItem(window, id), d->fGreyOnly ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(window, IDC_WM_COLOUR), d->fGreyOnly ? SW_HIDE : SW_SHOW);
    // This comes after EnableButtons and ShowSwitches because ShowSwitches enables two check boxes
    // that would otherwise stay usable. The loop relies on the ids from IDC_WM_PREVIEW to
    // IDC_WM_MM being in one run; a control with an id outside it is not disabled.
    if (PageReadOnly(d))
        for (int id = IDC_WM_PREVIEW; id <= IDC_WM_MM; ++id) EnableWindow(GetDlgItem(window, id), FALSE);
    Redraw(window, d);
    // Fill runs at each activation, so the flag limits this message to once for the life of the
    // page data.
    if (list.count < 0 && !d->fToldRefused) {
        d->fToldRefused = TRUE;
        TellListProblem(window, d, WatermarkListProblem(mcb, list, FALSE));
    }
}

// The result is true for Yes alone. The answer itself is also handed back because OnKillActive has
// to tell No from Cancel.
BOOL Ask(HWND window, PageData *d, const std::u16string &text, UINT caption, UINT type, int *answer) {
    std::u16string title = LanguageString(Mcb(d), caption);
    *answer = MessageBoxW(window, text.c_str(), title.c_str(), type);
    return *answer == IDYES;
}

// A text that an item string cannot carry is said so, and not stored.
bool StorableText(HWND window, PageData *d) {
    if (PlainWatermarkText(d->record.szText)) return true;
    TellListProblem(window, d, LanguageString(Mcb(d), IDS_WM_TEXT_CONTROLS));
    return false;
}

// After a write: the record as stored (its text as read back) and the
// list as stored, the entry `number` chosen and the job's selection.
void Stored(HWND window, PageData *d, LONG number) {
    d->stored = d->record;
    d->stored.fChanged = 0;
    // The edit box is rewritten only when its text differs from what was stored, for example "COPY
    // " against "COPY", since blanks at the end are not kept. Otherwise the user's caret stays
    // where it is.
    if (DlgText(window, IDC_WM_TEXT) != d->record.szText) ShowText(window, d);
    Relist(window, d, number);
    if (_WATERMARKDM *dm = Dm(d)) dm->iSelectedItem = static_cast<DWORD>(number);
}

// Stores the record as a new last item and lists it; FALSE when the list
// is full or refused and nothing was written.
BOOL AddRecord(HWND window, PageData *d) {
    // A text of blanks alone is turned down without a word, while a text that cannot be carried is
    // explained by StorableText. The order of the two tests keeps that message from appearing for
    // a blank text.
    if (!HasText(d->record) || !StorableText(window, d)) return FALSE;
    const LONG number = AddWatermarkItem(&d->record, Mcb(d));
    if (!number) {
        TellNotStored(window, d);
        return FALSE;
    }
    Stored(window, d, number);
    return TRUE;
}

// Stores the record over the selected watermark, wherever another page
// moved it; one that another page changed or deleted is kept, and the
// record is added.
BOOL ReplaceRecord(HWND window, PageData *d, LONG selected) {
    if (!HasText(d->record) || !StorableText(window, d)) return FALSE;
    // The number returned can differ from `selected` when the watermark was moved or the record
    // was added instead. From here on only the returned number is used for the list and the job.
    const LONG number = ChangeWatermarkItem(selected, d->stored, &d->record, Mcb(d));
    if (!number) {
        TellNotStored(window, d);
        return FALSE;
    }
    Stored(window, d, number);
    return TRUE;
}

// Deletes the watermark the selected entry shows, wherever another page
// moved it; one another page changed or deleted is left as it is, and the
// list is shown as it is now.
BOOL DeleteSelected(HWND window, PageData *d, LONG selected) {
    LONG removed = selected;
    // ERROR_FILE_NOT_FOUND does not count as a failure: the function goes on and shows the list as
    // it is now. GetLastError is read directly after the call, before another call can replace its
    // value. `removed` starts as `selected` so that it has a usable value in that case too.
    if (!RemoveWatermark(selected, Mcb(d), &d->stored, &removed) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        TellNotStored(window, d);
        return FALSE;
    }
    // The last watermark takes the deleted one's number; the last one's
    // leaves the one before it selected.
    const LONG now = Relist(window, d, removed);
    // Relist held the number to the shortened list. Deleting number 5 of five gives 4, and
    // deleting the only watermark gives 0, the "none" entry.
    if (_WATERMARKDM *dm = Dm(d)) dm->iSelectedItem = static_cast<DWORD>(now);
    // Loads the watermark now chosen, in place of the record and with it any edit of the deleted
    // one that was not stored.
    TakeItem(d, now);
    ShowRecord(window, d);
    return TRUE;
}

void Toggle(HWND window, PageData *d, int id) {
    _WATERMARKDM *dm = Dm(d);
    if (!dm) return;
    const DWORD on = IsDlgButtonChecked(window, id) == BST_CHECKED;
    if (id == IDC_WM_OUTLINE) dm->fOutlineOnly = on;
    if (id == IDC_WM_FIRST_PAGE) dm->fFirstPageOnly = on;
    if (id == IDC_WM_TRANSPARENT) dm->fTransparent = on;
    ShowSwitches(window, d);
}

// Declared early because kHandlers names it, while its body has to follow PreviewProc, which it
// installs.
LRESULT OnInit(HWND window, WPARAM, LPARAM lParam, LPARAM);

// The colour dialog with the stored custom colours; true when the record
// took another colour.
bool ChooseColour(HWND window, PageData *d) {
    const _MCB *mcb = Mcb(d);
    COLORREF custom[16];
    for (int i = 0; i < 16; ++i) custom[i] = ReadCustomColour(mcb, i);
    _WATERMARK &r = d->record;
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    // On the page the owner is the sheet around it, so the whole sheet is blocked while the colour
    // dialog is open, not just the page. The font dialog does the same.
    cc.hwndOwner = d->iKind == KIND_PAGE ? GetParent(window) : window;
    cc.rgbResult = RGB(static_cast<BYTE>(r.iRed), static_cast<BYTE>(r.iGreen), static_cast<BYTE>(r.iBlue));
    cc.lpCustColors = custom;
    cc.Flags = CC_FULLOPEN | CC_RGBINIT;
    if (!ChooseColorW(&cc)) return false;
    // Reached only after OK, so cancelling keeps the stored custom colours. It stands before the
    // comparison below so that custom colours are kept even when the chosen colour is the old one.
    for (int i = 0; i < 16; ++i) WriteCustomColour(mcb, custom[i], i);
    const COLORREF was = RGB(static_cast<BYTE>(r.iRed), static_cast<BYTE>(r.iGreen), static_cast<BYTE>(r.iBlue));
    if (cc.rgbResult == was) return false;
    r.iRed = GetRValue(cc.rgbResult);
    r.iGreen = GetGValue(cc.rgbResult);
    r.iBlue = GetBValue(cc.rgbResult);
    return true;
}

// The font dialog for TrueType faces, on a DC of the printer; true when
// the record took another face, size, weight, slant or character set.
bool ChooseWatermarkFont(HWND window, PageData *d) {
    _WATERMARK &r = d->record;
    HDC screen = GetDC(nullptr);
    const int screenDpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    _ADDONPAGE *page = PageOfData(d);
    HDC printer = page && page->header.pRequest
                      ? CreateICW(nullptr, page->header.pRequest->szDeviceName, nullptr, nullptr)
                      : nullptr;
    LOGFONTW lf{};
    // A negative height asks for the character height without internal leading, which is what a
    // point size means. A size of 48 at 96 dots per inch gives 48 * 96 / 72 = 64, so -64.
    lf.lfHeight = -MulDiv(r.iSize, screenDpi > 0 ? screenDpi : 96, 72);
    lf.lfWeight = r.iWeight;
    lf.lfItalic = static_cast<BYTE>(r.fItalic);
    lf.lfCharSet = static_cast<BYTE>(r.iCharSet);
    plat::wcopy(lf.lfFaceName, LF_FACESIZE, r.szFace);
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = d->iKind == KIND_PAGE ? GetParent(window) : window;
    cf.hDC = printer;
    cf.lpLogFont = &lf;
    cf.Flags = CF_TTONLY | CF_BOTH | CF_INITTOLOGFONTSTRUCT;
    const BOOL ok = ChooseFontW(&cf);
    // The DC is released before the result is looked at, so both outcomes free it.
    if (printer) DeleteDC(printer);
    if (!ok) return false;
    // The dialog reports tenths of a point, so 485 becomes 48; the remainder is dropped and the
    // size is held to the range of the scroll bar.
    const LONG size = std::clamp<LONG>(cf.iPointSize / 10, WATERMARK_MIN_SIZE, WATERMARK_MAX_SIZE);
    // The choice is built in a copy and compared in the form in which it would be kept, with the
    // size held and the face name cut to its array. The record is replaced only if one of the five
    // values differs, so OK without a change marks nothing.
    _WATERMARK chosen = r;
    plat::wcopy(chosen.szFace, WATERMARK_MAX_FACE + 1, lf.lfFaceName);
    chosen.iSize = size;
    chosen.iWeight = lf.lfWeight;
    chosen.fItalic = lf.lfItalic ? 1 : 0;
    chosen.iCharSet = lf.lfCharSet;
    if (std::u16string_view(chosen.szFace) == r.szFace && chosen.iSize == r.iSize && chosen.iWeight == r.iWeight &&
        chosen.fItalic == r.fItalic && chosen.iCharSet == r.iCharSet)
        return false;
    r = chosen;
    ShowSize(window, d);
    return true;
}

// Each case reports what it touched. pageChanged means the list or the job's settings changed, and
// recordChanged means only the record in memory did; the steps after the switch turn these into
// the changed flag, the redraw, the sheet's state and the buttons.
LRESULT OnCommand(HWND window, WPARAM idArg, LPARAM, LPARAM code) {
    Locked d(window);
    if (!d) return 0;
    const int id = static_cast<int>(idArg);
    bool pageChanged = false, recordChanged = false;
    const LONG selected = d->iKind == KIND_PAGE ? Selection(window) : 0;
    int answer = 0;
    switch (id) {
    case IDC_WM_LIST:
        if (code != CBN_SELCHANGE) break;
        // The record is replaced by the entry's watermark, and with it any edit that was not
        // stored. The selected number belongs to the job's settings, so choosing an entry counts
        // as a page change.
        TakeItem(d.get(), selected);
        ShowRecord(window, d.get());
        if (_WATERMARKDM *dm = Dm(d.get())) dm->iSelectedItem = static_cast<DWORD>(selected);
        pageChanged = true;
        break;
    case IDC_WM_ADD:
        pageChanged = AddRecord(window, d.get());
        break;
    case IDC_WM_UPDATE:
        if (selected > 0 && Ask(window, d.get(), ComboText(window, selected), IDS_WM_ASK_REPLACE,
                                MB_YESNO | MB_ICONQUESTION, &answer))
            pageChanged = ReplaceRecord(window, d.get(), selected);
        break;
    case IDC_WM_DELETE:
        if (selected > 0 && Ask(window, d.get(), ComboText(window, selected), IDS_WM_ASK_DELETE,
                                MB_YESNO | MB_ICONQUESTION, &answer))
            pageChanged = DeleteSelected(window, d.get(), selected);
        break;
    case IDC_WM_OUTLINE:
    case IDC_WM_FIRST_PAGE:
    case IDC_WM_TRANSPARENT:
        Toggle(window, d.get(), id);
        pageChanged = true;
        break;
    case IDC_WM_INCHES:
    case IDC_WM_MM:
        // Clicking the unit already in use changes nothing and leaves the sheet unmarked. Only the
        // displayed text is converted; the record's offsets stay in device units.
        if (_WATERMARKDM *dm = Dm(d.get()); dm && dm->iUnits != (id == IDC_WM_MM ? 1u : 0u)) {
            dm->iUnits = id == IDC_WM_MM ? 1 : 0;
            ShowPositions(window, d.get());
            pageChanged = true;
        }
        break;
    case IDC_WM_COLOUR:
        recordChanged = ChooseColour(window, d.get());
        break;
    case IDC_WM_FONT:
        recordChanged = ChooseWatermarkFont(window, d.get());
        break;
    case IDC_WM_CENTRE:
        if (d->record.x || d->record.y) {
            d->record.x = d->record.y = 0;
            ShowOffsets(window, d.get());
            recordChanged = true;
        }
        break;
    case IDC_WM_TEXT:
        if (code == EN_CHANGE) {
            std::u16string text = DlgText(window, IDC_WM_TEXT);
            // The edit's limit counts code units: a pair it cut in two is
            // cut before it.
            if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
            // The comparison also absorbs the EN_CHANGE that comes from showing a record, because
            // the text is then the one the record already holds.
            if (text != d->record.szText && text.size() <= WATERMARK_MAX_TEXT) {
                plat::wcopy(d->record.szText, std::size(d->record.szText), text.c_str());
                recordChanged = true;
            }
        }
        break;
    case IDC_WM_HELP:
        ShowControlHelp(window, 0);
        break;
    case IDOK:
        if (d->iKind == KIND_PAGE) break;
        // The function in the argument runs first, stores the record and yields 1, or 0 when
        // nothing was stored. The dialog closes either way, and the value becomes the result of
        // DialogBoxParamW that WatermarkCommand returns. An untouched record is not written, and
        // the edit dialog needs a selected number of at least 1.
        EndDialog(window, [&]() -> INT_PTR {
            _WATERMARKDM *dm = Dm(d.get());
            if (!d->record.fChanged || !dm || !StorableText(window, d.get())) return 0;
            if (d->iKind == KIND_EDIT && dm->iSelectedItem < 1) return 0;
            const LONG number = d->iKind == KIND_EDIT ? ChangeWatermarkItem(static_cast<LONG>(dm->iSelectedItem),
                                                                            d->stored, &d->record, Mcb(d.get()))
                                                      : AddWatermarkItem(&d->record, Mcb(d.get()));
            if (!number) return 0;
            dm->iSelectedItem = static_cast<DWORD>(number);
            return 1;
        }());
        return 0;
    case IDCANCEL:
        if (d->iKind != KIND_PAGE) EndDialog(window, 0);
        return 0;
    default:
        break;
    }
    if (recordChanged) d->record.fChanged = 1;
    // Must follow the line above: a record without text can never be stored, so a change of colour
    // or position on it does not leave it marked as changed.
    if (!HasText(d->record)) d->record.fChanged = 0;
    if (pageChanged || recordChanged) Redraw(window, d.get());
    // Only a change to the list or to the job's settings marks the sheet. An edit of the record
    // alone does not; the Add and Update buttons show that state instead.
    if (pageChanged && d->iKind == KIND_PAGE) SetPageChanged(window, TRUE);
    EnableButtons(window, d.get());
    return 0;
}

// Scroll bars: {line, page, Home value, End value} in the bar's units.
void OnScroll(HWND window, HWND bar, UINT code, SHORT thumb) {
    Locked d(window);
    if (!d || !bar) return;
    const int id = GetDlgCtrlID(bar);
    const WatermarkPreviewGeometry g = Geometry(window, d.get());
    LONG line, page, home, end, lo, hi;
    switch (id) {
    // Home is the low end for the angle but the high end for the other bars, so SB_TOP gives -90
    // degrees but the largest size. lo and hi hold the plain range, because the clamp below needs
    // the smaller value first.
    case IDC_WM_ANGLE: line = 1, page = 11, lo = home = -90, hi = end = 90; break;
    case IDC_WM_SIZE: line = 1, page = 10, lo = end = WATERMARK_MIN_SIZE, hi = home = WATERMARK_MAX_SIZE; break;
    case IDC_WM_GREY: line = 1, page = 10, lo = end = 0, hi = home = 255; break;
    case IDC_WM_X: line = 1, page = 51, lo = end = -(g.width / 2), hi = home = g.width / 2; break;
    case IDC_WM_Y: line = 1, page = 51, lo = end = -(g.height / 2), hi = home = g.height / 2; break;
    default: return;
    }
    LONG pos = GetScrollPos(bar, SB_CTL);
    switch (code) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_THUMBPOSITION:
    // The thumb position arrives as a signed 16-bit value, so negative angles and offsets need no
    // conversion.
    case SB_THUMBTRACK: pos = thumb; break;
    case SB_TOP: pos = home; break;
    case SB_BOTTOM: pos = end; break;
    // Other codes, such as the SB_ENDSCROLL that ends a scroll, return here, so letting go of the
    // bar does not mark the record as changed.
    default: return;
    }
    pos = std::clamp(pos, lo, hi);
    SetScrollPos(bar, SB_CTL, pos, TRUE);
    _WATERMARK &r = d->record;
    switch (id) {
    case IDC_WM_ANGLE:
        // The record keeps tenths of a degree without negative values: 45 becomes 450, -45 becomes
        // 3150 and -90 becomes 2700.
        r.iAngle = pos < 0 ? pos * 10 + 3600 : pos * 10;
        ShowAngle(window, d.get());
        break;
    case IDC_WM_SIZE:
        r.iSize = pos;
        ShowSize(window, d.get());
        break;
    case IDC_WM_GREY:
        r.iRed = r.iGreen = r.iBlue = pos;
        ShowGrey(window, d.get());
        break;
    case IDC_WM_X:
        r.x = pos;
        ShowPositions(window, d.get());
        break;
    default:
        r.y = pos;
        ShowPositions(window, d.get());
        break;
    }
    r.fChanged = HasText(r) ? 1 : 0;
    Redraw(window, d.get());
    EnableButtons(window, d.get());
}

// Leaving the page or cancelling the sheet with an unsaved change.
LRESULT OnKillActive(HWND window, WPARAM, LPARAM, LPARAM) {
    Locked d(window);
    // A record without text has its changed flag cleared elsewhere, so leaving with an empty text
    // box asks nothing.
    if (!d || !d->record.fChanged) return 1;
    const LONG selected = Selection(window);
    std::u16string text = LanguageString(Mcb(d.get()), selected > 0 ? IDS_WM_SAVE_CHANGES : IDS_WM_SAVE_NEW);
    std::u16string name = selected > 0 ? ComboText(window, selected) : DlgText(window, IDC_WM_TEXT);
    // The name is cut to 125 code units, so a long text or entry does not swell the question.
    text += name.substr(0, 125);
    int answer = 0;
    Ask(window, d.get(), text, IDS_WM_ASK_SAVE, MB_YESNOCANCEL | MB_ICONQUESTION, &answer);
    // Cancel alone answers 0. Yes and No both answer 1, even when a Yes could not be stored; the
    // reason has then been told in a message box.
    if (answer == IDCANCEL) return 0;
    if (answer == IDYES) {
        if (selected > 0) ReplaceRecord(window, d.get(), selected);
        else AddRecord(window, d.get());
        EnableButtons(window, d.get());
    }
    return 1;
}

// Applies the job's settings only. The watermark list was already written by the buttons, and a
// record with an open edit is not stored here.
LRESULT OnApply(HWND window, WPARAM, LPARAM, LPARAM) {
    Locked d(window);
    if (d) ApplyAddOnSettings(d.get());
    return 1;
}

// Reads the list anew at each activation, so what other pages wrote in the meantime appears. For
// the page this is also the first fill, since OnInit fills only the dialogs.
LRESULT OnSetActive(HWND window, WPARAM, LPARAM, LPARAM) {
    Locked d(window);
    if (d) Fill(window, d.get());
    return 1;
}

LRESULT Answer1(HWND, WPARAM, LPARAM, LPARAM) { return 1; }

LRESULT OnPaint(HWND window, WPARAM, LPARAM, LPARAM) {
    Locked d(window);
    if (d) Redraw(window, d.get());
    return 0;
}

LRESULT OnDestroy(HWND window, WPARAM, LPARAM, LPARAM) {
    Locked d(window);
    if (!d) return 0;
    // Messages that reach the preview after this go to its former procedure and no longer look for
    // the page data.
    if (HWND preview = GetDlgItem(window, IDC_WM_PREVIEW); preview && d->pfnPreview)
        SetWindowLongPtrW(preview, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(d->pfnPreview));
    if (d->hcurOver) DestroyCursor(d->hcurOver);
    if (d->hcurDrag) DestroyCursor(d->hcurDrag);
    return 0;
}

const _ADDONPAGEHANDLER kHandlers[10] = {
    {ADDON_PAGE_INIT, OnInit},         {ADDON_PAGE_DRAWITEM, Answer1},    {ADDON_PAGE_MEASUREITEM, Answer1},
    {ADDON_PAGE_COMMAND, OnCommand},   {ADDON_PAGE_PAINT, OnPaint},       {ADDON_PAGE_SETACTIVE, OnSetActive},
    {ADDON_PAGE_KILLACTIVE, OnKillActive}, {ADDON_PAGE_APPLY, OnApply}, {ADDON_PAGE_RESET, Answer1},
    {ADDON_PAGE_DESTROY, OnDestroy}};

// ---- The preview control ----

bool InPage(const RECT &r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

void MoveWatermark(HWND preview, HWND window, PageData *d, POINT p) {
    RECT rc{};
    GetClientRect(preview, &rc);
    const WatermarkPreviewGeometry g = PreviewGeometry(Mcb(d), GetPageSettings(d), rc.right, rc.bottom);
    // The page rectangle can shrink to nothing in a tiny preview. At least 1 is used because
    // MulDiv returns -1 for a divisor of zero, which would give a false offset.
    const LONG pw = std::max<LONG>(g.page.right - g.page.left, 1), ph = std::max<LONG>(g.page.bottom - g.page.top, 1);
    // Turns a pixel into an offset from the middle of the page. With a page drawn from pixel 10,
    // 200 pixels wide and 5000 units across, pixel 110 gives 2500 - 2500 = 0 and pixel 160 gives
    // 3750 - 2500 = 1250.
    d->record.x = MulDiv(p.x - g.page.left, g.width, pw) - g.width / 2;
    d->record.y = MulDiv(p.y - g.page.top, g.height, ph) - g.height / 2;
    d->record.fChanged = HasText(d->record) ? 1 : 0;
    ShowOffsets(window, d);
    Redraw(window, d);
    EnableButtons(window, d);
}

// Replaces the preview control's procedure and finds the page data through the parent window.
// Messages it does not handle go to DefWindowProcW, not to the former procedure in pfnPreview.
LRESULT PreviewProc(HWND preview, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND window = GetParent(preview);
    Locked d(window);
    if (!d) return DefWindowProcW(preview, msg, wParam, lParam);
    // The halves are read as signed because, with the mouse captured, a position left of or above
    // the control is negative. Read as unsigned, it would become a large number.
    auto point = [&]() { return POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))}; };
    auto page = [&]() {
        RECT rc{};
        GetClientRect(preview, &rc);
        return PreviewGeometry(Mcb(d.get()), GetPageSettings(d.get()), rc.right, rc.bottom).page;
    };
    switch (msg) {
    case WM_PAINT:
        Redraw(window, d.get(), true);
        return 0;
    case WM_SETCURSOR:
        if (d->fDrag && d->hcurOver) {
            POINT p{};
            GetCursorPos(&p);
            ScreenToClient(preview, &p);
            if (InPage(page(), p)) {
                SetCursor(GetCapture() == preview ? d->hcurDrag : d->hcurOver);
                return TRUE;
            }
        }
        break;
    case WM_LBUTTONDOWN:
        // A click outside the drawn page starts no drag, and neither does one on a read-only page;
        // the test is needed here because a drag writes to the record directly.
        if (d->fDrag && !PageReadOnly(d.get()) && InPage(page(), point())) {
            // Capture keeps the moves coming when the mouse leaves the control, and it also serves
            // as the sign that a drag is under way; there is no flag for it.
            SetCapture(preview);
            MoveWatermark(preview, window, d.get(), point());
            if (d->hcurDrag) SetCursor(d->hcurDrag);
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        if (d->fDrag && GetCapture() == preview) {
            if (InPage(page(), point())) {
                MoveWatermark(preview, window, d.get(), point());
                if (d->hcurDrag) SetCursor(d->hcurDrag);
            } else {
                // Outside the page the watermark stays where it last was and the arrow shows that.
                // The capture is kept, so the drag goes on when the mouse returns.
                SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            }
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (GetCapture() == preview) ReleaseCapture();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(preview, msg, wParam, lParam);
}

LRESULT OnInit(HWND window, WPARAM, LPARAM lParam, LPARAM) {
    const auto *dialog = reinterpret_cast<const _DIALOG *>(lParam);
    // For a dialog lParam is the address of one of the two _DIALOG objects. Any other value
    // belongs to a property page and is passed on to CreatePageData as it came.
    const bool isDialog = dialog == &kEditDialog || dialog == &kAddDialog;
    void *raw = isDialog ? CreateDialogPageData(window, sizeof(PageData), g_watermarkInstance, nullptr, dialog)
                         : CreatePageData(window, sizeof(PageData), g_watermarkInstance, nullptr, lParam);
    auto *d = static_cast<PageData *>(raw);
    if (!d) return 1;
    d->iKind = !isDialog ? KIND_PAGE : dialog == &kEditDialog ? KIND_EDIT : KIND_ADD;
    // The switches must be read before Fill, and the preview's procedure is replaced after the
    // page data exists, since PreviewProc depends on that data.
    ReadSwitches(d, Mcb(d));
    if (HWND preview = GetDlgItem(window, IDC_WM_PREVIEW))
        d->pfnPreview = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(preview, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PreviewProc)));
    // The page is filled by OnSetActive instead.
    if (isDialog) Fill(window, d);
    return 1;
}

}  // namespace

// Turns an offset in device units into text: hundredths of an inch with two decimals, or tenths of
// a millimetre with one when units is 1. At 300 units per inch, 300 gives "1.00" or "25.4". The
// work is done in whole numbers and the user's decimal separator is put in as text.
std::u16string FormatWatermarkPosition(LONG value, LONG units, LONG resolution, const std::u16string &separator) {
    const int decimals = units == 1 ? 1 : 2;
    const LONG v = MulDiv(value, units == 1 ? 254 : 100, resolution > 0 ? resolution : 300);
    // The value is widened before its sign is turned, because the smallest LONG has no positive
    // counterpart in a LONG.
    std::string digits = std::to_string(v < 0 ? -static_cast<long long>(v) : v);
    // Pads with zeros so that at least one digit stands before the separator: -30 at 600 units per
    // inch is -5 hundredths, "5" becomes "005", and the result is "-0.05".
    if (digits.size() < static_cast<size_t>(decimals + 1)) digits.insert(0, decimals + 1 - digits.size(), '0');
    // The sign comes from the rounded value, so an offset too small to show reads "0.00" and not
    // "-0.00".
    std::u16string out = v < 0 ? u"-" : u"";
    out += plat::to_u16(digits.substr(0, digits.size() - decimals));
    out += separator;
    out += plat::to_u16(digits.substr(digits.size() - decimals));
    return out;
}

INT_PTR WatermarkDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Scroll messages are taken out before the helper's dispatch because OnScroll needs the bar's
    // handle, the scroll code and the signed thumb position.
    if (message == WM_HSCROLL || message == WM_VSCROLL) {
        OnScroll(window, reinterpret_cast<HWND>(lParam), LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)));
        return 0;
    }
    return AddOnPageProc(window, message, wParam, lParam, std::size(kHandlers), kHandlers);
}

LONG WatermarkAddPages(_MCB *mcb, _UIREQUEST *request, void *settings) {
    if (!mcb) return 0;
    // A model that has its own watermark description gets the position control and a seeded
    // profile instead of the editor page, and the result 0 says that no page was added.
    if (const ModelWatermarkDesc *desc = FindModelWatermark(mcb)) {
        RegisterWatermarkPositionControl(mcb, *FindModelAddOnEntry(mcb, ADDON_ID_WATERMARK));
        SeedModelWatermarkProfile(mcb, *desc, static_cast<const BYTE *>(settings), mcb->iCompleteDevmodeSize);
        return 0;
    }
    // The tab is shared by all calls, so its order key must be set before the list below is handed
    // over.
    g_pageTab.iOrderKey = static_cast<DWORD>(LanguageNumber(mcb, IDS_WM_ORDER_KEY));
    const LONG items = SeedDefaultWatermarks(mcb);
    // The sheet returns the job's watermark settings held to the list
    // whether or not the page is ever shown.
    const _ADDONREC *rec = FindWatermarkRecord(mcb);
    // The settings are touched only when the whole watermark part lies inside the block, judged by
    // its offset plus its size.
    if (settings && rec && rec->iOffsetDM + sizeof(_WATERMARKDM) <= mcb->iCompleteDevmodeSize) {
        _WATERMARKDM dm;
        BYTE *at = static_cast<BYTE *>(settings) + rec->iOffsetDM;
        // Worked on in a local copy, since the offset need not be aligned for direct access. It is
        // copied back only when HoldWatermarkSettings reports a change.
        std::memcpy(&dm, at, sizeof dm);
        if (HoldWatermarkSettings(&dm, items)) std::memcpy(at, &dm, sizeof dm);
    }
    // In dialog mode there is no page, and the editor opens through WatermarkCommand. The test
    // stands after the steps above, so the default watermarks and the held settings are there in
    // both modes.
    if (LanguageNumber(mcb, IDS_WM_DIALOG_MODE) == 1) return 0;
    static const _ADDONPAGELIST kPages = {1, &g_pageTab};
    return AddAddOnPageList(mcb, request, &kPages, g_watermarkInstance, mcb->hLangRes, &WatermarkDlgProc) ? 1 : 0;
}

// Answers only in dialog mode. The low word of the command picks the action, 0 edit, 1 add and 2
// delete, and the high word carries a watermark number: 0x00030002 asks to delete watermark 3. For
// editing, the high word only has to be non-zero; the dialog itself opens the job's selected
// watermark.
LONG WatermarkCommand(HWND window, _MCB *mcb, LONG_PTR, DWORD addOnId, LONG_PTR command) {
    if (!mcb || addOnId != ADDON_ID_WATERMARK || LanguageNumber(mcb, IDS_WM_DIALOG_MODE) != 1) return 0;
    const WORD low = LOWORD(static_cast<DWORD>(command)), high = HIWORD(static_cast<DWORD>(command));
    if (low == 0 && high)
        return static_cast<LONG>(DialogBoxParamW(mcb->hLangRes, MAKEINTRESOURCEW(19100), window, &WatermarkDlgProc,
                                                 reinterpret_cast<LPARAM>(&kEditDialog)));
    if (low == 1)
        return static_cast<LONG>(DialogBoxParamW(mcb->hLangRes, MAKEINTRESOURCEW(19200), window, &WatermarkDlgProc,
                                                 reinterpret_cast<LPARAM>(&kAddDialog)));
    if (low == 2 && high) {
        const LONG number = high;
        _WATERMARK asked;
        // Read before the question is put, so that the text shown and the watermark later removed
        // are the same one. A number that cannot be read ends the command with 0.
        if (!ReadPrintWatermark(number, &asked, mcb)) return 0;
        std::u16string caption = LanguageString(mcb, IDS_WM_ASK_DELETE);
        if (MessageBoxW(window, asked.szText, caption.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
        // The watermark the question named, wherever another page moved it.
        return RemoveWatermark(number, mcb, &asked);
    }
    return 0;
}

// ---- The helper's hooks ----

const WCHAR *AddOnPropertyName() { return u"WATERMRK"; }

const _HELPPAIR *AddOnHelpTable(HWND window) {
    Locked d(window);
    // A window without page data gets the page's table, so the result is never null.
    if (!d) return kPageHelp.data();
    return d->iKind == KIND_EDIT ? kEditHelp.data() : d->iKind == KIND_ADD ? kAddHelp.data() : kPageHelp.data();
}

BOOL AddOnHelpFile(HWND window, WCHAR *buffer, DWORD size) {
    Locked d(window);
    const _MCB *mcb = d ? Mcb(d.get()) : nullptr;
    std::u16string name = LanguageString(mcb, IDS_WM_HELP_FILE);
    // Without a name, or with one longer than 20 characters, the answer is FALSE and the buffer is
    // left untouched.
    if (name.empty() || name.size() > 20) return FALSE;
    return FileBesideModule(g_watermarkInstance, name.c_str(), buffer, size);
}
