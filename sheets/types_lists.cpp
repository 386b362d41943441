// The list and combo boxes that show a setting as the chosen entry: the
// entries come from the control's items (5 a combo box, 6 a list box),
// from items with a picture cut from a bitmap strip beside or above each
// label (26 a list box, 27 a combo box), or from a private profile file
// (28 a list box, 29 a combo box).  The setting holds the entry's number,
// kept with the entry as its item data: low word the number, high word
// the picture.  An item list's entries are numbered by their items; a
// picture list's item 0 only says how its pictures are laid out, so its
// entries count from 0 at item 1, as the values they stand for do (the
// job ticket's colours, the layout tables): numbered by item, a setting
// of 0 had no entry, and merely opening the list turned it into 1.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controls.h"
#include "devcaps.h"
#include "plat/gdi.h"
#include "plat/store.h"

namespace uicore {

namespace {

constexpr WCHAR kPropPictures[] = u"TV_UI_BM";
constexpr int kEntryQuery = 0x60000, kCountQuery = kValueCountQuery;
constexpr int kMaxProfileEntries = 1024;   // a profile file's count is outside input
// Room for the text without its terminator; a longer profile entry is cut to this length.
constexpr int kProfileTextChars = 255;

// The messages that list boxes and combo boxes have in parallel, so one set of functions serves
// both. The two tables below are filled by position, so a change of field order must be made in
// both.
struct ListMessages {
    UINT count, insert, remove, getData, setData, getSel, setSel, getText, getTextLen, setHeight;
    UINT ctlColor;
};
constexpr ListMessages kListBox{LB_GETCOUNT,  LB_INSERTSTRING, LB_DELETESTRING, LB_GETITEMDATA,
                                LB_SETITEMDATA, LB_GETCURSEL,  LB_SETCURSEL,    LB_GETTEXT,
                                LB_GETTEXTLEN,  LB_SETITEMHEIGHT, WM_CTLCOLORLISTBOX};
constexpr ListMessages kComboBox{CB_GETCOUNT,  CB_INSERTSTRING, CB_DELETESTRING, CB_GETITEMDATA,
                                 CB_SETITEMDATA, CB_GETCURSEL,  CB_SETCURSEL,    CB_GETLBTEXT,
                                 CB_GETLBTEXTLEN, CB_SETITEMHEIGHT, WM_CTLCOLOREDIT};

// Types not named here are handled as list boxes by MessagesOf.
bool IsCombo(const _CONTROL *c) { return c->iType == 5 || c->iType == 27 || c->iType == 29; }
const ListMessages &MessagesOf(const _CONTROL *c) { return IsCombo(c) ? kComboBox : kListBox; }
bool Pictures(const _CONTROL *c) { return c->iType == 26 || c->iType == 27; }
bool FromProfile(const _CONTROL *c) { return c->iType == 28 || c->iType == 29; }
// The first item that is an entry, and so entry number 0.
DWORD FirstEntryItem(const _CONTROL *c) { return Pictures(c) ? 1 : 0; }
// The number after the item entries, where the client's entries start.
LONG ItemEntriesEnd(const _CONTROL *c) {
    // With 5 items an item list ends at 5 and a picture list at 4. The comparison keeps the
    // unsigned subtraction from wrapping when a picture list has no items.
    return static_cast<LONG>(c->cItems > FirstEntryItem(c) ? c->cItems - FirstEntryItem(c) : 0);
}

// Drops the picture in the high word, so the answer lies between 0 and 65535. A failed query (-1)
// reads as 65535.
LONG NumberAt(HWND box, const ListMessages &m, LRESULT pos) {
    return LOWORD(static_cast<uintptr_t>(SendMessageW(box, m.getData, static_cast<WPARAM>(pos), 0)));
}

// The position of the entry with number n, or -1.
int FindEntry(HWND box, const ListMessages &m, LONG n) {
    // Looks through the entries one by one. A negative number is never found, since NumberAt gives
    // none.
    const auto count = static_cast<int>(SendMessageW(box, m.count, 0, 0));
    for (int i = 0; i < count; ++i)
        if (NumberAt(box, m, i) == n)
            return i;
    return -1;
}

// The old look lets the control's waiting messages through between
// changes of its entries.
void LetMessagesThrough(HWND box) {
    if (!g.oldLook)
        return;
    MSG msg;
    while (PeekMessageW(&msg, box, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
        if (msg.message == WM_QUIT)
            break;
    }
}

// Inserts an entry before the first with a higher number.
void InsertEntry(HWND box, const ListMessages &m, LONG n, DWORD picture, const std::u16string &label) {
    LetMessagesThrough(box);
    // Counted after the waiting messages have run, so that anything they changed is included.
    const auto count = static_cast<int>(SendMessageW(box, m.count, 0, 0));
    int pos = 0;
    // Keeps the entries in ascending order: 3 put into 0, 2, 5 lands at position 2. An equal
    // number does not stop a second insertion, so callers look for it or remove it first.
    while (pos < count && NumberAt(box, m, pos) < n)
        ++pos;
    const LRESULT made = SendMessageW(box, m.insert, static_cast<WPARAM>(pos), reinterpret_cast<LPARAM>(label.c_str()));
    // Without a position there is no entry to mark. Picture 3 with number 5 is stored as
    // 0x00030005.
    if (made >= 0)
        SendMessageW(box, m.setData, static_cast<WPARAM>(made),
                     static_cast<LPARAM>((static_cast<DWORD>(picture) << 16) | (static_cast<DWORD>(n) & 0xFFFF)));
}

// Entries behind the removed one move up by one, so positions found earlier no longer hold for
// them.
void RemoveEntry(HWND box, const ListMessages &m, int pos) {
    LetMessagesThrough(box);
    SendMessageW(box, m.remove, static_cast<WPARAM>(pos), 0);
}

// A picture entry's text: the picture's number, a comma, the label.
void SplitPicture(std::u16string &label, DWORD &picture) {
    picture = 0;
    // Only the first comma divides: "2,A4, rotated" gives picture 2 and "A4, rotated". A text
    // without a comma stays whole and gets picture 0.
    const size_t comma = label.find(u',');
    if (comma == std::u16string::npos)
        return;
    const WCHAR *p = label.c_str();
    // Cut to 16 bits because the picture shares the item data with the entry's number.
    picture = ParseNumber(&p, u',') & 0xFFFF;
    label.erase(0, comma + 1);
}

// ---- The pictures of types 26 and 27 ----

struct PictureConfig {
    // One record per box, attached to the window as a property; it owns the bitmap and the brush
    // until DropConfig frees all three. Layouts 0 and 1 put the label below the picture, the
    // others beside it. textWidth counts average characters, while lineHeight and the bitmap sizes
    // are in pixels.
    LONG bitmapWidth, bitmapHeight, imageWidth, layout, styleBits, textWidth, lineHeight;
    bool hover;
    HBITMAP bitmap;
    HBRUSH brush;
    COLORREF brushColour;
};

// Null until MakeConfig has succeeded; drawing and hovering must work without a record.
PictureConfig *ConfigOf(HWND box) { return static_cast<PictureConfig *>(GetPropW(box, kPropPictures)); }

int Padding() { return g.oldLook ? 8 : 4; }

// The brush colour of the pictures' background for a message.
int BrushColour(const _CONTROL *c, const PictureConfig &pc, UINT msg) {
    // Style 16 gives the button face for all three messages. Style 32 gives it only to a type 27
    // box that asks as a static control in the new look. Everything else gets the window colour.
    if ((msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX) && pc.styleBits == 16)
        return COLOR_BTNFACE;
    if (msg == WM_CTLCOLORSTATIC && (pc.styleBits == 16 || (pc.styleBits == 32 && c->iType == 27 && g.newLook)))
        return COLOR_BTNFACE;
    return COLOR_WINDOW;
}

// The record of the pictures, made once when its bitmap loads.
PictureConfig *MakeConfig(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    HWND box = Item(window, c);
    // Fill calls this at each pass; from the second on the existing record is returned and the
    // item heights are not set again.
    if (PictureConfig *pc = ConfigOf(box))
        return pc;
    if (c->cItems < 2 || !c->pSettings)
        return nullptr;
    // In order: bitmap resource, picture width, layout with style, text lines, text width, hover
    // flag. The numbers 120, 32, 18, 2, 10, 1 mean bitmap 120 with pictures 32 wide, layout 2 and
    // style 16 (18 is 0x12), two lines of ten characters, and a text for each entry.
    LONG n[6] = {};
    ParseNumberList(LoadPlainString(state, state->hModule, static_cast<DWORD>(c->pSettings[0].value), 1), n, 6);
    // Only 1 to 65535 can be a resource number passed through MAKEINTRESOURCE.
    HBITMAP bitmap = n[0] > 0 && n[0] <= 0xFFFF ? LoadBitmapW(state->hModule, MAKEINTRESOURCEW(n[0])) : nullptr;
    if (!bitmap)
        return nullptr;
    auto *pc = new (std::nothrow) PictureConfig{};
    // No record exists yet to own the bitmap, so it is freed here.
    if (!pc) {
        DeleteObject(bitmap);
        return nullptr;
    }
    const SIZE size = BitmapSize(bitmap);
    pc->bitmapWidth = size.cx;
    pc->bitmapHeight = size.cy;
    pc->imageWidth = std::max<LONG>(n[1], 0);
    pc->layout = n[2] & 0xF;
    pc->styleBits = n[2] & 0xF0;
    pc->textWidth = std::max<LONG>(n[4], 0);
    pc->hover = n[5] != 0;
    pc->bitmap = bitmap;
    // BrushColour reads styleBits, so those must be set by now.
    pc->brushColour = GetSysColor(BrushColour(c, *pc, MessagesOf(c).ctlColor));
    pc->brush = CreateSolidBrush(pc->brushColour);
    // The font's measures: the tallest label and a quarter of "My^@".
    HDC dc = GetDC(box);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)));
    SIZE quad{0, 0};
    GetTextExtentPoint32W(dc, u"My^@", 4, &quad);
    LONG tallest = 0;
    // Starts at 1 because item 0 holds the layout. The picture number is cut off before measuring,
    // and an empty label is measured as "M" so that it still has a height.
    for (DWORD i = 1; i < c->cItems; ++i) {
        const WCHAR *text = StateString(state, static_cast<DWORD>(c->pSettings[i].value), 0);
        std::u16string label = text ? text : u"";
        DWORD picture = 0;
        SplitPicture(label, picture);
        SIZE s{0, 0};
        GetTextExtentPoint32W(dc, label.empty() ? u"M" : label.c_str(), static_cast<int>(std::max<size_t>(label.size(), 1)),
                              &s);
        tallest = std::max(tallest, s.cy);
    }
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    pc->lineHeight = tallest;
    // If "My^@" is 28 wide, the average is 7 and ten characters take 70. Two lines of 13 make a
    // block height of 26.
    const LONG avg = quad.cx / 4;
    const LONG blockWidth = avg * pc->textWidth, blockHeight = tallest * std::max<LONG>(n[3], 0);
    const int p = Padding();
    const bool stacked = pc->layout <= 1;
    if (IsCombo(c)) {
        // Stacked, a picture 32 high with a block of 26 and padding 4 needs 32 + 26 + 4 + 6 = 68.
        // Side by side it needs max(26 + 2, 32) + 4 = 36.
        const LONG h = stacked ? pc->bitmapHeight + blockHeight + p + 6
                               : std::max(blockHeight + 2, pc->bitmapHeight) + p;
        // Index -1 sets the closed combo box's own field, index 0 the entries of its list.
        SendMessageW(box, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), h);
        SendMessageW(box, CB_SETITEMHEIGHT, 0, h);
    } else {
        // The wider of label and picture decides: max(70 + 4, 32) = 74.
        if (stacked)
            SendMessageW(box, LB_SETCOLUMNWIDTH, static_cast<WPARAM>(std::max(blockWidth + p, pc->imageWidth)), 0);
        // Layout 1 adds the height of a horizontal scroll bar to that of layout 0.
        const LONG h = pc->layout == 1   ? GetSystemMetrics(SM_CYHSCROLL) + pc->bitmapHeight + blockHeight + p + 6
                       : pc->layout == 0 ? pc->bitmapHeight + blockHeight + p + 6
                                         : std::max(blockHeight + 2, pc->bitmapHeight) + p;
        SendMessageW(box, LB_SETITEMHEIGHT, 0, h);
    }
    // Attached last, so ConfigOf finds only a record whose measures are complete.
    SetPropW(box, kPropPictures, pc);
    return pc;
}

void DropConfig(HWND box) {
    // Removing the property hands the record over and detaches it at once, so a second call finds
    // nothing to free.
    PictureConfig *pc = static_cast<PictureConfig *>(RemovePropW(box, kPropPictures));
    if (!pc)
        return;
    if (pc->bitmap)
        DeleteObject(pc->bitmap);
    if (pc->brush)
        DeleteObject(pc->brush);
    delete pc;
}

// ---- Filling ----

void FillFromItems(HWND box, const _CONTROL *c, _PAGESTATE *state, bool &changed) {
    const ListMessages &m = MessagesOf(c);
    // Entry numbers have 16 bits in the item data, hence the bound on i.
    for (DWORD i = FirstEntryItem(c); c->pSettings && i < c->cItems && i <= 0xFFFF; ++i) {
        const LONG n = static_cast<LONG>(i - FirstEntryItem(c));
        const int at = FindEntry(box, m, n);
        const bool holds = CheckDependency(c->pSettings[i].pProgram, state);
        // Only differences are acted on: an item whose condition now holds is added, one whose
        // condition no longer holds is removed. Entries already right are left alone, so a refresh
        // that finds nothing new does not raise the flag.
        if (holds && at < 0) {
            const WCHAR *text = StateString(state, static_cast<DWORD>(c->pSettings[i].value), 0);
            std::u16string label = text ? text : u"";
            DWORD picture = 0;
            if (Pictures(c))
                SplitPicture(label, picture);
            InsertEntry(box, m, n, picture, label);
            changed = true;
        } else if (!holds && at >= 0) {
            RemoveEntry(box, m, at);
            changed = true;
        }
    }
}

// Items 0 and 1 name a private profile file and its section; the
// section's "NumberOfItems" counts the keys "Item0", "Item1", ...
void FillFromProfile(HWND box, const _CONTROL *c, _PAGESTATE *state, bool &changed) {
    if (c->cItems < 2 || !c->pSettings)
        return;
    const WCHAR *fileText = LoadPlainString(state, state->hModule, static_cast<DWORD>(c->pSettings[0].value), 1);
    const std::u16string file = fileText ? fileText : u"";
    const WCHAR *sectionText = LoadPlainString(state, state->hModule, static_cast<DWORD>(c->pSettings[1].value), 2);
    const std::u16string section = sectionText ? sectionText : u"";
    // Both the file and the section must be named; otherwise the box gets no entries from here.
    if (file.empty() || section.empty())
        return;
    const ListMessages &m = MessagesOf(c);
    // Limits what the file claims: -5 becomes 0 and 5000 becomes 1024.
    const int count =
        std::clamp(static_cast<int>(GetPrivateProfileIntW(section.c_str(), u"NumberOfItems", 0, file.c_str())), 0,
                   kMaxProfileEntries);
    for (int i = 0; i < count; ++i) {
        // An entry already present is not read again, so later refreshes query the file only for
        // missing ones.
        if (FindEntry(box, m, i) >= 0)
            continue;
        const std::u16string key = u"Item" + plat::to_u16(std::to_string(i));
        WCHAR text[kProfileTextChars + 1] = {};
        GetPrivateProfileStringW(section.c_str(), key.c_str(), u"", text, kProfileTextChars + 1, file.c_str());
        // A missing or empty key leaves a gap and does not renumber the rest: with Item0 and Item2
        // alone the entries are 0 and 2.
        if (!text[0])
            continue;
        InsertEntry(box, m, i, 0, text);
        changed = true;
    }
}

LONG_PTR ModelQuery(_PAGESTATE *state, const _CONTROL *c, int code, LONG_PTR fallback) {
    return SettingQuery(state, c->uicbSetting, code, fallback);
}

// Entries the client names beyond the items, when the model counts more.
void FillFromClient(HWND window, HWND box, const _CONTROL *c, _PAGESTATE *state, bool &changed) {
    if (!HasClient(state, c))
        return;
    const LONG first = ItemEntriesEnd(c);
    // Starts from the number after the items; if the model counts no more than that, the loop does
    // not run. The cap keeps numbers within the 16 bits of the item data.
    const LONG total = static_cast<LONG>(std::min<LONG_PTR>(ModelQuery(state, c, kCountQuery, first), 0xFFFF));
    const ListMessages &m = MessagesOf(c);
    // Marks by entry number what the client named in this pass, for the clean-up below.
    std::vector<bool> seen;
    for (LONG n = first; n < total; ++n) {
        const WCHAR *text = nullptr;
        if (!ItemTextFrame(state->pRequest, window, c, n, &text, PageStateCurrent(state), ReadOnly(state)) || !text)
            continue;
        const int at = FindEntry(box, m, n);
        // An entry that is there already is replaced, because its text may have changed. This can
        // drop the selection, which Fill sets again by number.
        if (at >= 0)
            RemoveEntry(box, m, at);
        InsertEntry(box, m, n, 0, text);
        changed = true;
        if (seen.size() <= static_cast<size_t>(n))
            seen.resize(static_cast<size_t>(n) + 1, false);
        seen[static_cast<size_t>(n)] = true;
    }
    // Client entries no longer named go.
    for (int pos = static_cast<int>(SendMessageW(box, m.count, 0, 0)) - 1; pos >= 0; --pos) {
        const LONG n = NumberAt(box, m, pos);
        if (n >= first && (static_cast<size_t>(n) >= seen.size() || !seen[static_cast<size_t>(n)])) {
            RemoveEntry(box, m, pos);
            changed = true;
        }
    }
}

// Brings the entries up to date, then makes the selection agree with the setting. Answers whether
// the box needs repainting.
bool Fill(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    HWND box = Item(window, c);
    if (!box)
        return false;
    const ListMessages &m = MessagesOf(c);
    bool changed = false;
    // Comes before the entries so that the item heights are set when they arrive. Without a record
    // the entries are still filled in.
    if (Pictures(c))
        MakeConfig(window, c, state);
    if (FromProfile(c))
        FillFromProfile(box, c, state, changed);
    else
        FillFromItems(box, c, state, changed);
    if (!FromProfile(c)) {
        FillFromClient(window, box, c, state, changed);
        // Follows the client's entries, whose clean-up removes high numbers the client did not
        // name and could take these with it.
        for (const auto &[n, name] : UserPaperEntries(state, c))
            if (FindEntry(box, m, n) < 0) {
                InsertEntry(box, m, n, 0, name);
                changed = true;
            }
    }
    const LONG setting = GetSettingValue(state, c->uicbSetting);
    // Searched again by number, since insertions and removals above may have moved the entry.
    int target = FindEntry(box, m, setting);
    if (target >= 0 && SendMessageW(box, m.getSel, 0, 0) == target)
        return changed;
    if (target < 0 && !StyleVisible(box)) {
        // A list nobody sees never picks a value of its own: a setting
        // that none of its entries stands for would otherwise turn into
        // its first entry's whenever its page opened.
        SendMessageW(box, m.setSel, static_cast<WPARAM>(-1), 0);
        return changed;
    }
    // For a visible box without a matching entry the model's answer is taken as a position, not as
    // an entry number; the fallback is the first position.
    if (target < 0)
        target = static_cast<int>(ModelQuery(state, c, kEntryQuery, 0));
    // The selection fails for an empty box or a position past the end, and the setting then stays.
    // Otherwise it follows the entry: with setting 7 unknown and position 0 holding number 2, the
    // setting becomes 2.
    if (SendMessageW(box, m.setSel, static_cast<WPARAM>(target), 0) >= 0) {
        const LONG n = NumberAt(box, m, target);
        if (n != setting)
            StoreSetting(state, c->uicbSetting, n);
    }
    return true;
}

// A picture list shows its chosen entry: scrolled half a page towards it
// and back, then chosen beside and back.
void BringIntoView(HWND box) {
    const LRESULT pos = SendMessageW(box, LB_GETCURSEL, 0, 0);
    const LRESULT count = SendMessageW(box, LB_GETCOUNT, 0, 0);
    if (pos < 0)
        return;
    // With 8 entries, position 5 counts as late and position 4 does not.
    const bool late = pos > count / 2;
    SendMessageW(box, WM_HSCROLL, late ? SB_PAGELEFT : SB_PAGERIGHT, 0);
    SendMessageW(box, WM_HSCROLL, late ? SB_PAGERIGHT : SB_PAGELEFT, 0);
    // Choosing an entry scrolls it into view, so the neighbours are shown along with it: position
    // 3 of 8 is reached by way of 2 and 4. Selecting by message sends no selection notice, so
    // ListSelect is not called and the setting is left alone.
    if (pos > 0)
        SendMessageW(box, LB_SETCURSEL, static_cast<WPARAM>(pos - 1), 0);
    if (pos + 1 < count)
        SendMessageW(box, LB_SETCURSEL, static_cast<WPARAM>(pos + 1), 0);
    SendMessageW(box, LB_SETCURSEL, static_cast<WPARAM>(pos), 0);
}

LONG ListRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    // Comes before Fill, which behaves differently for a hidden box.
    ApplyControlDependencies(window, c, state);
    HWND box = Item(window, c);
    // Drawing stays off while entries come and go, so the steps in between are not shown; if
    // something changed, the whole box is repainted afterwards.
    SendMessageW(box, WM_SETREDRAW, FALSE, 0);
    // Fill runs only when the client did not show the value itself.
    const bool changed = ClientShows(window, c, state) || Fill(window, c, state);
    SendMessageW(box, WM_SETREDRAW, TRUE, 0);
    if (changed) {
        InvalidateRect(box, nullptr, TRUE);
        if (c->iType == 26)
            BringIntoView(box);
    }
    return 0;
}

LONG ListInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 0 : ListRefresh(window, c, state);
}

LONG_PTR ListShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    Fill(window, c, state);
    return result;
}

// The selection rule: a chosen entry's number becomes the setting.
LONG_PTR ListSelect(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *, LONG_PTR result) {
    // LBN_SELCHANGE and CBN_SELCHANGE are both 1, so one test serves both kinds of box.
    if (code != 1)
        return result;
    HWND box = Item(window, c);
    const ListMessages &m = MessagesOf(c);
    const LRESULT sel = SendMessageW(box, m.getSel, 0, 0);
    if (sel < 0)
        return result;
    const LONG n = NumberAt(box, m, sel);
    // Choosing the entry already set again does not mark the page as changed.
    if (n == GetSettingValue(state, c->uicbSetting))
        return result;
    SetSettingValue(state, c->uicbSetting, n);
    MarkChanged(state);
    return 1;
}

LONG ListCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR) {
    if (item != c->idItem)
        return 0;
    // With a client the command goes there, and ListSelect is not called from here.
    if (HasClient(state, c))
        return ClientCommand(window, c, state, item, code);
    return static_cast<LONG>(ListSelect(window, c, state, code, nullptr, 0));
}

// A test call answers 0 when the client takes care of the defaults, else 1. The other call writes
// no setting: it only selects the entry for the present value, or none if FindEntry gives -1.
LONG ListRestore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG test, const BYTE *) {
    if (test)
        return HasClient(state, c) && TellClient(state, window, c, UIREASON_DEFAULTS) ? 0 : 1;
    HWND box = Item(window, c);
    const ListMessages &m = MessagesOf(c);
    SendMessageW(box, m.setSel, static_cast<WPARAM>(FindEntry(box, m, GetSettingValue(state, c->uicbSetting))), 0);
    return 0;
}

LONG PictureDestroy(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    // Done while the window can still be asked for its property, which is the only way to the
    // record.
    DropConfig(Item(window, c));
    return DestroyFrame(window, c, state);
}

// ---- Drawing the picture entries ----

LONG PictureMeasure(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD, MEASUREITEMSTRUCT *mi) {
    if (HasClient(state, c) && TellClient(state, window, c, UIREASON_MEASURE_ITEM, 0, mi))
        return 1;
    if (!mi || (mi->CtlType != ODT_LISTBOX && mi->CtlType != ODT_COMBOBOX))
        return 0;
    // Provisional heights: a box with fixed item height asks while it is being created, and
    // MakeConfig later sets the measured ones.
    mi->itemHeight = mi->CtlType == ODT_LISTBOX ? 80 : 100;
    return 1;
}

COLORREF BrushColourOf(HBRUSH brush) {
    LOGBRUSH lb{};
    // A null handle, or one that does not yield a full LOGBRUSH, counts as the window colour.
    return brush && GetObjectW(brush, sizeof lb, &lb) == sizeof lb ? lb.lbColor : GetSysColor(COLOR_WINDOW);
}

LONG PictureDraw(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD, DRAWITEMSTRUCT *d) {
    if (HasClient(state, c) && TellClient(state, window, c, UIREASON_DRAW_ITEM, 0, d))
        return 1;
    // An item of -1 means that the box is empty and there is no entry to draw.
    if (!d || d->itemID == static_cast<UINT>(-1))
        return 0;
    PictureConfig *pc = ConfigOf(d->hwndItem);
    HDC dc = d->hDC;
    const RECT r = d->rcItem;
    const bool selected = (d->itemState & ODS_SELECTED) != 0;
    const bool disabled = (d->itemState & ODS_DISABLED) || !IsWindowEnabled(d->hwndItem);
    const LONG lineHeight = pc ? pc->lineHeight : 13;
    const bool stacked = pc && pc->layout <= 1;
    // Beside a picture 32 wide the label starts 38 pixels from the left edge. Without a record it
    // starts at 6 and the line height is taken as 13.
    RECT label = stacked ? RECT{r.left + 4, r.bottom - lineHeight - 4, r.right - 4, r.bottom}
                         : RECT{r.left + (pc ? pc->imageWidth : 0) + 6, r.top, r.right - 4, r.bottom};
    // When only the focus changes, the background, picture and text are left as they are.
    if (d->itemAction != ODA_FOCUS) {
        COLORREF back;
        if (selected) {
            back = GetSysColor(COLOR_HIGHLIGHT);
        } else {
            const UINT msg = disabled && pc && pc->styleBits == 32 && g.newLook ? WM_CTLCOLORSTATIC
                                                                                : MessagesOf(c).ctlColor;
            // Asks the parent as the box itself would, so the entries match the rest of the box.
            // The brush belongs to whoever answered; only its colour is read here, and it is not
            // deleted.
            back = BrushColourOf(reinterpret_cast<HBRUSH>(SendMessageW(GetParent(d->hwndItem), msg,
                                                                       reinterpret_cast<WPARAM>(dc),
                                                                       reinterpret_cast<LPARAM>(d->hwndItem))));
        }
        HBRUSH fill = CreateSolidBrush(back);
        FillRect(dc, &r, fill);
        DeleteObject(fill);
        if (pc && pc->bitmap && pc->imageWidth > 0) {
            // Pictures lie side by side in the strip: picture 3 at a width of 32 starts at 96. In
            // a stacked entry 80 wide it is drawn at (80 - 32) / 2 = 24.
            const LONG picture = HIWORD(static_cast<DWORD>(d->itemData));
            const LONG w = std::min<LONG>(pc->imageWidth, r.right - r.left);
            const LONG h = pc->bitmapHeight;
            const int x = stacked ? (r.left + r.right - w) / 2 : r.left + 2;
            const int y = stacked ? r.top + 2 : (r.top + r.bottom - h) / 2;
            DrawTransparent(dc, x, y, w, h, pc->bitmap, static_cast<int>(picture * pc->imageWidth), 0,
                            kTransparentColor);
        }
        const LRESULT len = SendMessageW(d->hwndItem, MessagesOf(c).getTextLen, d->itemID, 0);
        // One more than the length for the terminator. An error or a length of 4096 and more
        // leaves a single zero, so the entry is drawn without text.
        std::u16string text(len > 0 && len < 4096 ? static_cast<size_t>(len) + 1 : 1, u'\0');
        if (len > 0 && len < 4096)
            SendMessageW(d->hwndItem, MessagesOf(c).getText, d->itemID, reinterpret_cast<LPARAM>(text.data()));
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        // Only the part before the first semicolon is drawn: "Plain;x" appears as "Plain".
        const size_t end = text.find(u';');
        if (end != std::u16string::npos)
            text.resize(end);
        const UINT align = pc && pc->layout == 3 ? DT_LEFT : pc && pc->layout == 4 ? DT_RIGHT : DT_CENTER;
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        // Grey for a disabled entry comes before the highlight colour, even when it is selected.
        const COLORREF oldText = SetTextColor(
            dc, GetSysColor(disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT t = label;
        if (stacked)
            DrawTextW(dc, text.c_str(), -1, &t, DT_WORDBREAK | DT_NOPREFIX | align);
        else
            DrawTextW(dc, text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | align);
        SetTextColor(dc, oldText);
        SetBkMode(dc, oldMode);
    }
    if ((d->itemState & ODS_FOCUS) && d->itemAction != ODA_SELECT) {
        // Beside a picture the frame fits the one line of text, not the whole entry: at a height
        // of 36 and a line height of 13 it runs from 10 to 25.
        RECT f = stacked ? RECT{r.left + 2, r.bottom - lineHeight - 5, r.right - 2, r.bottom - 1}
                         : RECT{label.left - 2, (r.top + r.bottom - lineHeight) / 2 - 1, r.right - 2,
                                (r.top + r.bottom + lineHeight) / 2 + 1};
        DrawFocusRect(dc, &f);
    }
    return 1;
}

LRESULT PictureColour(HWND window, const _CONTROL *c, _PAGESTATE *, HDC, UINT msg) {
    PictureConfig *pc = ConfigOf(Item(window, c));
    if (!pc)
        return 0;
    // The same box can ask through different messages, and system colours can change, so the
    // wanted colour is worked out at each call and compared with the brush's.
    const COLORREF want = GetSysColor(BrushColour(c, *pc, msg));
    if (want != pc->brushColour || !pc->brush) {
        // The old brush is deleted only once the new one exists; if making it fails, the old one
        // goes on serving. The brush returned stays the record's, so the receiver must not delete
        // it.
        if (HBRUSH brush = CreateSolidBrush(want)) {
            if (pc->brush)
                DeleteObject(pc->brush);
            pc->brush = brush;
            pc->brushColour = want;
        }
    }
    return reinterpret_cast<LRESULT>(pc->brush);
}

// ---- Hover texts ----

const WCHAR *ControlHover(_PAGESTATE *state, const _CONTROL *c) {
    // Numbers outside 1 to 65534 mean that the control has no text of its own.
    return c->idHoverText >= 1 && c->idHoverText <= 0xFFFE ? StateString(state, static_cast<DWORD>(c->idHoverText), 0)
                                                           : nullptr;
}

const WCHAR *ListHover(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD, const POINT *) {
    // No tip while the combo box's list is open.
    if (IsCombo(c) && SendMessageW(Item(window, c), CB_GETDROPPEDSTATE, 0, 0))
        return nullptr;
    return ControlHover(state, c);
}

// A picture list with its hover flag: the text of the entry under the
// pointer (hover id + its item).
const WCHAR *PictureListHover(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD, const POINT *point) {
    HWND box = Item(window, c);
    PictureConfig *pc = ConfigOf(box);
    // Falls back to the control's own text for a picture combo box, a list without a record or
    // without the flag, a missing point or a negative hover number.
    if (c->iType != 26 || !pc || !pc->hover || !point || c->idHoverText < 0)
        return ListHover(window, c, state, 0, point);
    POINT at = *point;
    ScreenToClient(box, &at);
    // At least 1, because the height is a divisor below; LB_GETITEMHEIGHT can fail with -1.
    const int height = std::max(1, static_cast<int>(SendMessageW(box, LB_GETITEMHEIGHT, 0, 0)));
    RECT client;
    GetClientRect(box, &client);
    const bool columns = (GetWindowLongPtrW(box, GWL_STYLE) & LBS_MULTICOLUMN) != 0;
    // In a single column the divisor is wider than the client area, so the column works out as 0
    // for a point inside it.
    const LONG columnWidth = columns ? std::max<LONG>(1, pc->imageWidth) : client.right + 1;
    const int perColumn = std::max(1, static_cast<int>(client.bottom / height));
    // In a single column with top entry 4, height 36 and y at 80 this gives 4 + 0 + 2 = 6.
    const LRESULT index = SendMessageW(box, LB_GETTOPINDEX, 0, 0) + (at.x / columnWidth) * perColumn + at.y / height;
    // Left of or above the box, or past the last entry, the control's own text is used.
    if (at.x < 0 || at.y < 0 || index < 0 || index >= SendMessageW(box, LB_GETCOUNT, 0, 0))
        return ControlHover(state, c);
    // The entry's number is turned back into its item: with hover number 500, entry 2 is item 3
    // and takes text 503. Text 500 itself is the control's own.
    const LONG id = c->idHoverText + NumberAt(box, kListBox, index) + static_cast<LONG>(FirstEntryItem(c));
    return id >= 1 && id <= 0xFFFE ? StateString(state, static_cast<DWORD>(id), 0) : nullptr;
}

}  // namespace

// Serves list and combo boxes alike; the functions tell them apart by the control's type through
// MessagesOf.
const _CTLTYPE kTypeList = {.Init = ListInit,
                            .Refresh = ListRefresh,
                            .Command = ListCommand,
                            .Apply = ApplyFrame,
                            .RestoreDefault = ListRestore,
                            .Destroy = DestroyFrame,
                            .GetHoverText = ListHover,
                            .ShowValue = ListShow,
                            .ScrollValue = ListSelect};

// Differs from the plain list in measuring, drawing and colouring its entries itself, in its hover
// texts, and in PictureDestroy, which must run to free the record.
const _CTLTYPE kTypePictureList = {.Init = ListInit,
                                   .Refresh = ListRefresh,
                                   .Command = ListCommand,
                                   .Apply = ApplyFrame,
                                   .RestoreDefault = ListRestore,
                                   .Destroy = PictureDestroy,
                                   .MeasureItem = PictureMeasure,
                                   .DrawItem = PictureDraw,
                                   .CtlColor = PictureColour,
                                   .GetHoverText = PictureListHover,
                                   .ShowValue = ListShow,
                                   .ScrollValue = ListSelect};

// Sets no hover function, unlike the other two.
const _CTLTYPE kTypeProfileList = {.Init = ListInit,
                                   .Refresh = ListRefresh,
                                   .Command = ListCommand,
                                   .Apply = ApplyFrame,
                                   .RestoreDefault = ListRestore,
                                   .Destroy = DestroyFrame,
                                   .ShowValue = ListShow,
                                   .ScrollValue = ListSelect};

}  // namespace uicore
