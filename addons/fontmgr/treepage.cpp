// The tree page: one owner-drawn, sorted list box shown as a tree of
// groups (this computer with its system fonts, the printer with a group
// per destination) and fonts, worked through a context menu.
#include <algorithm>
#include <string>
#include <vector>

#include "fontdb.h"
#include "fontpage.h"
#include "plat/base.h"
#include "plat/dialog.h"
#include "plat/user.h"

namespace fontmgr {

namespace {

// Keeps the rows of the list box, the font counts of the groups and the font collection in step
// while fonts are installed, moved and deleted. Initialise subclasses the list box, copies the
// menu and lets FillLists build the groups; each row carries a ListNode pointer, and CompareItem
// sorts it by its group's order. Keys and clicks reach OnTree, which opens and closes groups by
// adding and removing rows, while menu picks reach Command, which works on the caret, the
// selection and remembered_. Paste and DeleteFonts run the jobs and share batch_ until EndAction
// resets it.
constexpr WCHAR kTreeProp[] = u"FM";
// Added to a base of 16 in DrawItem, so first-level groups start at 16, the groups below them at
// 36 and fonts at 56.
constexpr int kGroupIndent = 20, kFontIndent = 40;
constexpr int kBoxLeft = 5, kBoxSize = 9;
// Both ends count as hits. The box is drawn from 5 up to but not including 14, so the zone covers
// all of it but its left edge.
constexpr int kClickLeft = 6, kClickRight = 13;
constexpr int kMenuText = 128;

// The sort key of a row. The groups use -2 (computer), -1 (system fonts), 1 (printer) and 2
// upwards (destinations); a font borrows its group's key and so sorts next to it. A font without a
// group gets 0, between the system fonts and the printer.
LONG OrderOf(const ListNode *n) {
    if (n->Kind() == ListNode::kGroup) return static_cast<const FontGroupNode *>(n)->order;
    const FontGroupNode *g = static_cast<const FontEntry *>(n)->group;
    return g ? g->order : 0;
}

// A font's group pointer, the group's count and the font's row have to change together. Place does
// the first two and adds a row if the group is open, but it removes no old row, so a font that is
// already listed needs Hide first.
class TreePage : public FontPage {
public:
    using FontPage::FontPage;
    ~TreePage() override;
    LRESULT Initialise(const FONTMGRDATA *data, _MCB *mcb, const WCHAR *printer, const WCHAR *port, BYTE *settings,
                       BOOL readOnly) override;
    void DrawItem(DWORD control, DRAWITEMSTRUCT *item) override;
    LRESULT Command(DWORD control, LPARAM lParam, DWORD notification) override;
    void UpdateControls() override;
    LRESULT CompareItem(const COMPAREITEMSTRUCT *item) override;
    int PrintDestinationHeading(HDC dc, int x, int y, DWORD destination) override;
    void FillLists() override;

private:
    static LRESULT TreeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnTree(UINT msg, WPARAM wParam, LPARAM lParam);
    void CopyMenu();
    FontGroupNode *AddGroup(const WCHAR *name, int level, LONG order, bool expanded, DWORD caps);
    void Show(ListNode *node);
    int IndexOf(const ListNode *node) const;
    void Hide(const ListNode *node);
    void Expand(FontGroupNode *g);
    void Collapse(FontGroupNode *g);
    void Place(FontEntry *e, FontGroupNode *g);
    ListNode *NodeAt(int index) const;
    ListNode *CaretNode() const;
    std::vector<FontEntry *> SelectedFonts() const;
    void OpenMenu(POINT screen);
    void Paste(FontGroupNode *target);
    bool DeleteFont(FontEntry *e);
    void DeleteFonts(const std::vector<FontEntry *> &fonts);
    void EndAction();
    void Forget(FontEntry *e);

    HWND tree_ = nullptr;
    // The list box's own procedure; OnTree passes it each message it does not handle itself, and
    // the destructor puts it back.
    WNDPROC previous_ = nullptr;
    // Submenus are shared by handle between the two, so menu_ has to stay loaded for as long as
    // popup_ is used.
    HMENU menu_ = nullptr, popup_ = nullptr;
    // What copy or cut took, as plain pointers into the collection. An entry must go through
    // Forget before it is deleted, or the next paste would use a dead pointer.
    std::vector<FontEntry *> remembered_;
    FontGroupNode *caretGroup_ = nullptr;
    // Shortcuts to two members of groups_, which owns them; they are not deleted on their own.
    FontGroupNode *computer_ = nullptr, *system_ = nullptr;
    std::vector<FontGroupNode *> groups_;
    UINT popupMessage_ = 0;
};

// The old procedure goes back before the property is removed: TreeProc without the property falls
// back to DefWindowProcW, and the control would stop acting as a list box.
TreePage::~TreePage() {
    if (tree_) {
        if (previous_) SetWindowLongPtrW(tree_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        RemovePropW(tree_, kTreeProp);
    }
    if (popup_) DestroyMenu(popup_);
    if (menu_) DestroyMenu(menu_);
    // The fonts of the list outlive the groups until the list goes.
    if (collection_)
        for (FontEntry *e = collection_->Head(); e; e = e->NextFont()) e->group = nullptr;
    for (FontGroupNode *g : groups_) delete g;
}

LRESULT TreePage::Initialise(const FONTMGRDATA *data, _MCB *mcb, const WCHAR *printer, const WCHAR *port,
                             BYTE *settings, BOOL readOnly) {
    KeepArguments(data, mcb, printer, port, settings, readOnly);
    HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    FindSharedControls();
    tree_ = ItemOf(data_->idcbAvailableList);
    if (tree_) {
        // Set before the subclassing, because from then on TreeProc finds the page only through
        // this property.
        SetPropW(tree_, kTreeProp, reinterpret_cast<HANDLE>(this));
        previous_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(tree_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TreeProc)));
    }
    popupMessage_ = RegisterWindowMessageW(u"Popup_Message");
    path_ = fontdb::GetFontDataBasePath(printer_, data_->pszFontSubdir);
    MeasureSample();
    LoadIconStrip();
    if (tree_) SendMessageW(tree_, LB_SETITEMHEIGHT, 0, static_cast<LPARAM>(ItemHeight()));
    CopyMenu();
    // The client's init callback below runs on a filled tree, and UpdateControls comes after it so
    // that the menu and sample reflect whatever the callback changed.
    FillLists();
    SetCursor(cursor);
    ClientCallback(0, 0, data_->idcbPage, UIREASON_INIT);
    UpdateControls();
    return 1;
}

// The model's menu, copied position by position into a popup of its own
// with the edit commands disabled until the tree has something for them.
void TreePage::CopyMenu() {
    menu_ = data_->idMenu ? LoadMenuW(language_, MAKEINTRESOURCEW(data_->idMenu)) : nullptr;
    if (!menu_) return;
    popup_ = CreatePopupMenu();
    if (!popup_) return;
    for (int i = 0, n = GetMenuItemCount(menu_); i < n; ++i) {
        const UINT state = GetMenuState(menu_, static_cast<UINT>(i), MF_BYPOSITION);
        // GetMenuState returns this value when there is no such item.
        if (state == 0xFFFFFFFF) break;
        WCHAR text[kMenuText + 1] = {};
        // The limit includes the terminating null, so at most 127 characters of a text are kept.
        GetMenuStringW(menu_, static_cast<UINT>(i), text, kMenuText, MF_BYPOSITION);
        // Leading control characters are not shown: a tab followed by "Copy" becomes "Copy".
        const WCHAR *shown = text;
        while (*shown && *shown < u' ') ++shown;
        const UINT flags = state & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
        if (state & MF_SEPARATOR)
            AppendMenuW(popup_, MF_SEPARATOR, 0, nullptr);
        else if (state & MF_POPUP)
            AppendMenuW(popup_, MF_POPUP | flags, reinterpret_cast<UINT_PTR>(GetSubMenu(menu_, i)), shown);
        else
            AppendMenuW(popup_, MF_STRING | flags, GetMenuItemID(menu_, i), shown);
    }
    // Ids of 0 stand for commands the model does not have. They are skipped, also because the
    // separators above were appended with id 0.
    for (DWORD id : {data_->idCut, data_->idCopy, data_->idPaste, data_->idDelete})
        if (id) EnableMenuItem(popup_, id, MF_BYCOMMAND | MF_GRAYED);
}

// Groups may be added in any order, since the list box sorts the new row through CompareItem.
// groups_ takes ownership, and the row is shown even for a closed group: expanded governs only the
// rows of its fonts.
FontGroupNode *TreePage::AddGroup(const WCHAR *name, int level, LONG order, bool expanded, DWORD caps) {
    auto *g = new FontGroupNode(name, level, order, expanded, caps);
    if (!g) return nullptr;
    groups_.push_back(g);
    Show(g);
    return g;
}

// Two hidden list boxes serve as scratch string lists: leftOut holds names to keep out of the
// system fonts, names holds the destinations' captions. Each group is added before its fonts,
// because Place needs the group's order and open state to list them.
void TreePage::FillLists() {
    collection_ = new FontCollection(window_);
    if (!collection_ || !tree_) return;
    HWND leftOut = CreateWindowExW(0, WC_LISTBOX, u"", WS_CHILD, 0, 0, 0, 0, window_, nullptr, nullptr, nullptr);
    HWND names = CreateWindowExW(0, WC_LISTBOX, u"", WS_CHILD, 0, 0, 0, 0, window_, nullptr, nullptr, nullptr);
    FillControlItems(leftOut, ControlRecord(data_, static_cast<DWORD>(GetDlgCtrlID(tree_))), instance_, language_);
    FillControlItems(names, destinationRecord_, instance_, language_);
    // "This computer" and its system fonts: the two tab-separated parts.
    const std::u16string parts = LoadComposedString(instance_, language_, data_->idsGroupNames, 0);
    // Without a tab the whole text names the computer group and the system group gets an empty
    // name.
    const size_t tab = parts.find(u'\t');
    computer_ = AddGroup(parts.substr(0, tab).c_str(), 1, -2, true, 0);
    system_ = AddGroup(tab == std::u16string::npos ? u"" : parts.substr(tab + 1).c_str(), 0, -1,
                       !data_->fSystemFontsCollapsed, 0);
    UseCollection();
    for (FontEntry *e = collection_->Head(); e; e = e->NextFont()) {
        // Only fonts that sit on no destination and did not come from the database count as system
        // fonts. The search from -1 covers the whole of leftOut and ignores case.
        if (e->destination != DEST_NONE || e->fromDatabase ||
            SendMessageW(leftOut, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(e->Name())) !=
                LB_ERR)
            continue;
        Place(e, system_);
    }
    AddGroup(printer_, 1, 1, true, 0);
    // The index i ties three things together: the caption, the row of pDestinations and the
    // destination number. For i = 0 the group's order is 2 and its fonts are those with
    // destination 1.
    for (LRESULT i = 0, n = SendMessageW(names, LB_GETCOUNT, 0, 0); i < n; ++i) {
        WCHAR name[kComposedChars] = {};
        // A name too long for the buffer loses its group, but i still counts it, so later groups
        // keep their numbers: if the first is skipped, the second still has order 3 and
        // destination 2.
        if (SendMessageW(names, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) >= kComposedChars) continue;
        SendMessageW(names, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
        // There may be more captions than rows in pDestinations; a group without a row starts open
        // and has no capabilities.
        const FONTDESTINATION *row = static_cast<DWORD>(i) < data_->cDestinations && data_->pDestinations
                                         ? &data_->pDestinations[i]
                                         : nullptr;
        FontGroupNode *g = AddGroup(name, 0, static_cast<LONG>(i) + 2, !(row && row->fCollapsed), row ? row->dwCapabilities : 0);
        if (!g) continue;
        for (FontEntry *e = collection_->Head(); e; e = e->NextFont())
            if (e->fromDatabase && e->destination == static_cast<DWORD>(i) + 1) Place(e, g);
    }
    DestroyWindow(leftOut);
    DestroyWindow(names);
}

// A font joins a group, listed when the group is open.
void TreePage::Place(FontEntry *e, FontGroupNode *g) {
    // The old group's count drops first, so moving a font within the same group leaves the count
    // as it was.
    if (e->group) --e->group->fonts;
    // Has to be set before Show: adding the row makes the list box call CompareItem, which reads
    // the group's order through this pointer.
    e->group = g;
    if (!g) return;
    // Counts fonts of closed groups too. DrawItem and the delete-all command rely on that, as such
    // fonts have no rows to count.
    ++g->fonts;
    if (g->expanded) Show(e);
}

// Does nothing for a node that already has a row, so it cannot list one twice, nor does it move a
// row whose sort key has changed.
void TreePage::Show(ListNode *node) {
    if (!tree_ || IndexOf(node) >= 0) return;
    SendMessageW(tree_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(node));
}

// Searches by pointer from the top, as two fonts of the same name may sit in different groups.
// Gives -1 if the node has no row or there is no list box.
int TreePage::IndexOf(const ListNode *node) const {
    for (LRESULT i = 0, n = tree_ ? SendMessageW(tree_, LB_GETCOUNT, 0, 0) : 0; i < n; ++i)
        if (NodeAt(static_cast<int>(i)) == node) return static_cast<int>(i);
    return -1;
}

void TreePage::Hide(const ListNode *node) {
    const int i = IndexOf(node);
    if (i >= 0) SendMessageW(tree_, LB_DELETESTRING, static_cast<WPARAM>(i), 0);
}

// The list box is owner-drawn, and what LB_ADDSTRING was given comes back as item data. A bad
// index gives LB_ERR, turned into null here.
ListNode *TreePage::NodeAt(int index) const {
    const LRESULT d = SendMessageW(tree_, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    return d == LB_ERR ? nullptr : reinterpret_cast<ListNode *>(d);
}

ListNode *TreePage::CaretNode() const {
    const LRESULT caret = Caret(tree_);
    return caret >= 0 ? NodeAt(static_cast<int>(caret)) : nullptr;
}

// Goes by rows, so fonts of a closed group are not included. Selected groups are passed over, and
// the result is in tree order.
std::vector<FontEntry *> TreePage::SelectedFonts() const {
    std::vector<FontEntry *> out;
    for (LRESULT i = 0, n = tree_ ? SendMessageW(tree_, LB_GETCOUNT, 0, 0) : 0; i < n; ++i) {
        ListNode *node = NodeAt(static_cast<int>(i));
        if (node && node->Kind() == ListNode::kFont && SendMessageW(tree_, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
            out.push_back(static_cast<FontEntry *>(node));
    }
    return out;
}

// A null or already open group is ignored, which lets OnTree pass on whatever the caret gives. The
// fonts may come in any order, since the list box sorts each one in.
void TreePage::Expand(FontGroupNode *g) {
    if (!g || g->expanded) return;
    g->expanded = true;
    for (FontEntry *e = collection_ ? collection_->Head() : nullptr; e; e = e->NextFont())
        if (e->group == g) Show(e);
}

// Removes the rows only; the fonts keep their group and count. Their selection goes with the rows
// and is not restored by Expand.
void TreePage::Collapse(FontGroupNode *g) {
    if (!g || !g->expanded) return;
    g->expanded = false;
    for (FontEntry *e = collection_ ? collection_->Head() : nullptr; e; e = e->NextFont())
        if (e->group == g) Hide(e);
}

// Sorts by group order first, then the group ahead of its fonts, then the fonts by name. Under the
// system group (-1) both the group and its fonts have key -1, so the group row leads and the
// printer (1) follows the last font.
LRESULT TreePage::CompareItem(const COMPAREITEMSTRUCT *item) {
    const auto *a = reinterpret_cast<const ListNode *>(item->itemData1);
    const auto *b = reinterpret_cast<const ListNode *>(item->itemData2);
    if (!a || !b) return 0;
    const LONG oa = OrderOf(a), ob = OrderOf(b);
    if (oa != ob) return oa < ob ? -1 : 1;
    const bool ga = a->Kind() == ListNode::kGroup, gb = b->Kind() == ListNode::kGroup;
    if (ga != gb) return ga ? -1 : 1;
    if (ga) return 0;
    const int c = CompareNames(static_cast<const FontEntry *>(a)->Name(), static_cast<const FontEntry *>(b)->Name());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void TreePage::DrawItem(DWORD, DRAWITEMSTRUCT *item) {
    if (!item || item->hwndItem != tree_) return;
    // An item id of -1 means the list is empty and only the focus is to be drawn.
    ListNode *node = item->itemID == static_cast<UINT>(-1) ? nullptr : reinterpret_cast<ListNode *>(item->itemData);
    if (!node) {
        if (item->itemState & ODS_FOCUS) DrawFocusRect(item->hDC, &item->rcItem);
        return;
    }
    const bool group = node->Kind() == ListNode::kGroup;
    const auto *g = group ? static_cast<const FontGroupNode *>(node) : nullptr;
    // Level 1 is the outer level (computer, printer) and level 0 the groups below it, so the
    // numbers run against the depth: 0 for outer groups, 1 for inner ones, 2 for fonts.
    const int depth = group ? (g->level == 1 ? 0 : 1) : 2;
    const int indent = 16 + (depth == 0 ? 0 : depth == 1 ? kGroupIndent : kFontIndent);
    HDC dc = item->hDC;
    const RECT rc = item->rcItem;
    const int mid = (rc.top + rc.bottom) / 2;
    if (group) {
        RECT r = rc;
        FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        TextOutW(dc, rc.left + indent + cell_ + 3, rc.top + (rc.bottom - rc.top - tm.tmHeight) / 2, g->Name(),
                 static_cast<int>(plat::wlen(g->Name())));
        // A group without fonts gets no box. The count includes hidden fonts, so a closed group
        // keeps the box that opens it.
        if (g->fonts > 0) {
            // The box: a minus, and a plus while the group is closed.
            const int top = mid - kBoxSize / 2;
            Rectangle(dc, rc.left + kBoxLeft, top, rc.left + kBoxLeft + kBoxSize, top + kBoxSize);
            // LineTo leaves out its end point, so the stroke covers x = 7 to 11 and stays two
            // pixels clear of the box's edges at 5 and 13.
            MoveToEx(dc, rc.left + kBoxLeft + 2, mid, nullptr);
            LineTo(dc, rc.left + kBoxLeft + kBoxSize - 2, mid);
            if (!g->expanded) {
                MoveToEx(dc, rc.left + kBoxLeft + kBoxSize / 2, top + 2, nullptr);
                LineTo(dc, rc.left + kBoxLeft + kBoxSize / 2, top + kBoxSize - 2);
            }
        }
        if (item->itemState & ODS_FOCUS) DrawFocusRect(dc, &rc);
    } else {
        DrawFontItem(item, static_cast<const FontEntry *>(node), indent, false);
    }
    // The tree line left of the item, on down when an item of its depth
    // follows before one above it.
    if (depth > 0) {
        // Looks down the rows for the next one of the same depth, passing deeper ones. A
        // destination group followed by its fonts and then another destination has its line run
        // on; the last one meets an outer group or the end, and its line stops at mid.
        bool more = false;
        for (LRESULT i = static_cast<LRESULT>(item->itemID) + 1, n = SendMessageW(tree_, LB_GETCOUNT, 0, 0); i < n; ++i) {
            const ListNode *next = NodeAt(static_cast<int>(i));
            const int d = !next ? 0
                          : next->Kind() == ListNode::kGroup ? (static_cast<const FontGroupNode *>(next)->level == 1 ? 0 : 1)
                                                              : 2;
            if (d < depth) break;
            if (d == depth) {
                more = true;
                break;
            }
        }
        // The line stands 10 left of the text indent: at 26 for inner groups and 46 for fonts.
        const int x = rc.left + indent - 10;
        MoveToEx(dc, x, rc.top, nullptr);
        LineTo(dc, x, more ? rc.bottom : mid);
        MoveToEx(dc, x, mid, nullptr);
        LineTo(dc, rc.left + indent, mid);
    }
}

LRESULT TreePage::TreeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto *page = reinterpret_cast<TreePage *>(GetPropW(hwnd, kTreeProp));
    if (!page) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return page->OnTree(msg, wParam, lParam);
}

// Messages answered here with 0 do not reach the list box, so its own handling of those keys and
// clicks does not happen; the rest go to previous_.
LRESULT TreePage::OnTree(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CHAR: {
        // With Alt held the character is left to the list box.
        if (GetKeyState(VK_MENU) & 0x8000) break;
        ListNode *caret = CaretNode();
        auto *g = caret && caret->Kind() == ListNode::kGroup ? static_cast<FontGroupNode *>(caret) : nullptr;
        if (wParam == u'+') {
            Expand(g);
        } else if (wParam == u'-') {
            Collapse(g);
        } else if (wParam == u'*') {
            // On a closed group the star opens just that group. On an open group or a font it
            // opens the groups in all rows below the caret, not only those that belong under it.
            if (g && !g->expanded) {
                Expand(g);
            } else {
                const LRESULT from = Caret(tree_);
                // Collected before any is opened, because Expand inserts rows and would shift the
                // indexes this loop runs on.
                std::vector<FontGroupNode *> below;
                for (LRESULT i = from + 1, n = SendMessageW(tree_, LB_GETCOUNT, 0, 0); i < n; ++i)
                    if (ListNode *node = NodeAt(static_cast<int>(i)); node && node->Kind() == ListNode::kGroup)
                        below.push_back(static_cast<FontGroupNode *>(node));
                for (FontGroupNode *b : below) Expand(b);
            }
        } else {
            break;
        }
        UpdateControls();
        return 0;
    }
    case WM_LBUTTONDOWN: {
        // Taken as a signed value, so that a position left of the client area stays negative and
        // misses the zone.
        const int x = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lParam)));
        if (x >= kClickLeft && x <= kClickRight) {
            const LRESULT hit = SendMessageW(tree_, LB_ITEMFROMPOINT, 0, lParam);
            // A nonzero high word means the point lies outside the client area; the low word is
            // the row.
            ListNode *node = HIWORD(static_cast<uintptr_t>(hit)) ? nullptr : NodeAt(LOWORD(static_cast<uintptr_t>(hit)));
            if (node && node->Kind() == ListNode::kGroup) {
                auto *g = static_cast<FontGroupNode *>(node);
                if (g->expanded) Collapse(g);
                else Expand(g);
                UpdateControls();
                // Kept from the list box, so opening or closing a group by its box moves neither
                // caret nor selection.
                return 0;
            }
        }
        break;
    }
    // The click is not passed on and so does not select the row under it: the menu's commands work
    // on the caret and selection as they already were.
    case WM_RBUTTONDOWN: {
        POINT p{static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lParam))),
                static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(lParam)))};
        ClientToScreen(tree_, &p);
        OpenMenu(p);
        return 0;
    }
    default:
        // A registered message has no constant value and cannot be a case label. If registration
        // failed the stored value is 0, and the second test keeps message 0 from opening the menu.
        if (msg == popupMessage_ && popupMessage_) {
            // At the caret item, kept inside its rectangle.
            RECT r{};
            const LRESULT caret = Caret(tree_);
            if (caret >= 0) SendMessageW(tree_, LB_GETITEMRECT, static_cast<WPARAM>(caret), reinterpret_cast<LPARAM>(&r));
            // With a row from 0 to 200, an x of 250 becomes 199. The max keeps the upper bound
            // from falling below the lower one, as clamp requires; without a caret the rectangle
            // is empty and the point is 0, 0.
            POINT p{std::clamp<LONG>(static_cast<LONG>(lParam), r.left, std::max(r.left, r.right - 1)), (r.top + r.bottom) / 2};
            ClientToScreen(tree_, &p);
            OpenMenu(p);
            return 0;
        }
        break;
    }
    return CallWindowProcW(previous_, tree_, msg, wParam, lParam);
}

void TreePage::OpenMenu(POINT screen) {
    if (!popup_) return;
    // Refreshed right before showing, so the greyed items match the present caret, selection and
    // remembered fonts. The pick then arrives as a WM_COMMAND at window_.
    UpdateControls();
    TrackPopupMenu(popup_, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, window_, nullptr);
}

// Control notifications are dealt with first, then the menu's ids. A command that reaches the end
// refreshes the controls; only a client callback gives a result other than 0.
LRESULT TreePage::Command(DWORD control, LPARAM, DWORD notification) {
    if (tree_ && control == static_cast<DWORD>(GetDlgCtrlID(tree_))) {
        if (notification == LBN_SELCHANGE) UpdateControls();
        return 0;
    }
    if (overview_ && control == static_cast<DWORD>(GetDlgCtrlID(overview_))) {
        if (notification == BN_CLICKED) PrintFontOverview();
        return 0;
    }
    LRESULT changed = 0;
    // Has to come before the comparisons: a command the model lacks has id 0 and would otherwise
    // match.
    if (control == 0) {
        return 0;
    } else if (control == data_->idCopy) {
        remembered_ = SelectedFonts();
    } else if (control == data_->idCut) {
        remembered_ = SelectedFonts();
        // Hands over remembered_ itself although Forget may shrink it during the deletions. That
        // works because DeleteFonts copies what it needs into a list of its own before the first
        // one.
        DeleteFonts(remembered_);
    } else if (control == data_->idPaste) {
        ListNode *caret = CaretNode();
        if (caret && caret->Kind() == ListNode::kGroup && !remembered_.empty())
            Paste(static_cast<FontGroupNode *>(caret));
    } else if (control == data_->idDelete) {
        DeleteFonts(SelectedFonts());
    } else if (control == data_->idDeleteAll) {
        ListNode *caret = CaretNode();
        if (caret && caret->Kind() == ListNode::kGroup) {
            // Gathered from the collection, not from the rows, so a closed group is emptied as
            // well.
            std::vector<FontEntry *> all;
            for (FontEntry *e = collection_ ? collection_->Head() : nullptr; e; e = e->NextFont())
                if (e->group == caret) all.push_back(e);
            DeleteFonts(all);
        }
    } else if (control == data_->idSelectNone) {
        SendMessageW(tree_, LB_SETSEL, FALSE, -1);
    } else if (DWORD callback = CallbackOfControl(data_, control)) {
        changed = ClientCallback(control, notification, callback, UIREASON_COMMAND);
    }
    UpdateControls();
    return changed;
}

// A font leaves the page's memory of what to paste.
void TreePage::Forget(FontEntry *e) {
    // Compares pointers without reading the entry, and does nothing if it was not remembered.
    remembered_.erase(std::remove(remembered_.begin(), remembered_.end(), e), remembered_.end());
}

// Deletes a font from the printer; on success the other entries of its
// name leave the list and the font goes back to the system fonts.
bool TreePage::DeleteFont(FontEntry *e) {
    if (!e->Installed() || (e->group && e->group->KeepsFonts())) return false;
    if (!RunFontJob(JobContext(), *e, e->destination, DEST_NONE, batch_, StoreOf(*e, DEST_NONE))) {
        if (batch_.idsFailure) ReportFailedJob(*e, false);
        return false;
    }
    e->fromDatabase = false;
    while (FontEntry *other = collection_->Find(e->Name(), e)) {
        // The list box, remembered_, the group's count, sample_ and the collection each have to
        // let go of the entry before it is deleted.
        Hide(other);
        Forget(other);
        if (other->group) --other->group->fonts;
        if (sample_ == other) sample_ = nullptr;
        collection_->Remove(other);
        delete other;
    }
    // The old row has to go before Place changes the group, because Show leaves a listed font
    // where it stands, which would now be the wrong place.
    Hide(e);
    Place(e, system_);
    ReportDatabase();
    return true;
}

// Filters by capability again, so a delete command that arrives despite the greyed menu item still
// leaves the fonts of a keeping group alone.
void TreePage::DeleteFonts(const std::vector<FontEntry *> &fonts) {
    // Filtered in advance so that the last deletion is known: of three fonts with one not
    // installed, the flag goes with the second of the two left.
    std::vector<FontEntry *> go;
    for (FontEntry *e : fonts)
        if (e->Installed() && !(e->group && e->group->KeepsFonts())) go.push_back(e);
    for (size_t k = 0; k < go.size(); ++k) {
        // A font an earlier step dropped is gone from the list.
        bool listed = false;
        // The pointer is only compared, not followed, since DeleteFont may have deleted the entry
        // as another one of the same name.
        for (FontEntry *e = collection_->Head(); e && !listed; e = e->NextFont()) listed = e == go[k];
        if (!listed) continue;
        if (k + 1 == go.size()) batch_.flags |= BATCH_LAST_FONT;
        DeleteFont(go[k]);
    }
    EndAction();
}

// Puts the remembered fonts into one destination. A font installed elsewhere is moved by a job,
// one that is not installed is added as a new entry, and one already there is deleted first, which
// makes two jobs.
void TreePage::Paste(FontGroupNode *target) {
    if (!target->IsDestination() || readOnly_ || !collection_) return;
    Expand(target);
    // The inverse of FillLists: the first destination has order 2 and number 1.
    const DWORD destination = static_cast<DWORD>(target->order - 1);
    // A copy, because the deletions below call Forget, which takes entries out of remembered_
    // during the loop.
    const std::vector<FontEntry *> fonts = remembered_;
    auto remembered = [&](const FontEntry *e) {
        return std::find(remembered_.begin(), remembered_.end(), e) != remembered_.end();
    };
    for (size_t k = 0; k < fonts.size(); ++k) {
        FontEntry *font = fonts[k];
        if (!remembered(font)) continue;  // dropped by an earlier step
        // Copied by value, since a deletion below may delete the entry while its name and
        // description are still needed.
        const ENUMLOGFONTW elf = font->elf;
        // Other copies of its name on the printer go first, and the font
        // itself where it is to go.
        std::vector<FontEntry *> others;
        for (FontEntry *e = collection_->Head(); e; e = e->NextFont())
            if (e != font && e->Installed() && plat::wcmp(e->Name(), elf.elfFullName) == 0 &&
                !(e->group && e->group->KeepsFonts()))
                others.push_back(e);
        for (FontEntry *e : others) DeleteFont(e);
        // A deletion drops the other entries of its name: the font is then
        // the one that went back to the system fonts.
        if (!remembered(font)) font = collection_->Find(elf.elfFullName);
        if (font && font->Installed() && font->destination == destination) DeleteFont(font);
        // Set only after the deletions above, which run jobs with the same batch_ and must not
        // pass for the last one.
        if (k + 1 == fonts.size()) batch_.flags |= BATCH_LAST_FONT;
        if (font && font->Installed()) {
            // Place changes the group the row is sorted by, so the old row goes first. If the job
            // fails the group is unchanged and Show puts the font back under it.
            Hide(font);
            if (RunFontJob(JobContext(), *font, font->destination, destination, batch_, StoreOf(*font, destination))) {
                Place(font, target);
            } else {
                Show(font);
                ReportFailedJob(*font);
            }
        } else {
            auto *copy = new FontEntry(elf, DEST_NONE);
            if (!copy) continue;
            // Its store puts it in the list.
            if (RunFontJob(JobContext(), *copy, DEST_NONE, destination, batch_, StoreOf(*copy, destination))) {
                Place(copy, target);
            } else {
                ReportFailedJob(*copy);
                delete copy;
            }
        }
        ReportDatabase();
    }
    EndAction();
}

// An action whose last font never reached its job keeps no DC.
void TreePage::EndAction() {
    if (batch_.dc) DeleteDC(batch_.dc);
    // Clears the flags as well; otherwise BATCH_LAST_FONT would still be set for the first font of
    // the next action.
    batch_ = FontBatch{};
}

// Works everything out anew from the rows, caret and remembered_, so it can be called after any
// change. Fonts are only read here, apart from the caret's being handed to ShowSample.
void TreePage::UpdateControls() {
    if (overview_) EnableWindow(overview_, collection_ && collection_->AnyInstalled());
    const std::vector<FontEntry *> selected = SelectedFonts();
    // One font that may leave its group is enough for copy, but cut and delete also need every
    // selected font to be installed. A system font selected along with a printer font greys both;
    // a kept font along with a free one does not, and DeleteFonts then passes over the kept one.
    bool copyable = false, printerOnly = !selected.empty(), removable = false;
    for (const FontEntry *e : selected) {
        const bool keeps = e->group && e->group->KeepsFonts();
        copyable = copyable || !keeps;
        printerOnly = printerOnly && e->Installed();
        removable = removable || !keeps;
    }
    ListNode *caret = CaretNode();
    caretGroup_ = caret && caret->Kind() == ListNode::kGroup ? static_cast<FontGroupNode *>(caret) : nullptr;
    const bool destinationGroup = caretGroup_ && caretGroup_->level == 0 && caretGroup_->IsDestination();
    auto enable = [&](DWORD id, bool on) {
        if (popup_ && id) EnableMenuItem(popup_, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    };
    enable(data_->idCopy, copyable);
    enable(data_->idCut, !readOnly_ && printerOnly && removable);
    enable(data_->idDelete, !readOnly_ && printerOnly && removable);
    enable(data_->idPaste, !readOnly_ && !remembered_.empty() && destinationGroup);
    enable(data_->idDeleteAll, !readOnly_ && destinationGroup && caretGroup_->fonts > 0);
    enable(data_->idSelectNone, !selected.empty());
    // A group under the caret, or no caret, gives a null sample.
    ShowSample(caret && caret->Kind() == ListNode::kFont ? static_cast<FontEntry *>(caret) : nullptr);
}

// Finds the group by the numbering of FillLists, destination 1 being order 2, and prints nothing
// and gives 0 if there is none.
int TreePage::PrintDestinationHeading(HDC dc, int x, int y, DWORD destination) {
    for (const FontGroupNode *g : groups_)
        if (g->order == static_cast<LONG>(destination) + 1) return PrintCaptionAndName(dc, x, y, g->Name());
    return 0;
}

}  // namespace

// The page has no list box until Initialise is called on it. The caller takes over the new object.
FontPage *CreateTreePage(HWND window, HINSTANCE instance, HINSTANCE language) {
    return new TreePage(window, instance, language);
}

}  // namespace fontmgr
