// The settings tree (control type 35): a tree-view whose rows each name a
// setting and show its value between "<" and ">", marked in a colour of
// its own when it differs from the saved value; selecting a row shows its
// sub-dialog panel and keeps the row's id in the control's setting.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "controls.h"
#include "plat/gdi.h"
#include "plat/treeview.h"
#include "tips.h"

namespace uicore {

namespace {

// The name under which MakeRecord attaches the record; SelectionChange and TreeDestroy look it up
// by the same name, so the uses must stay in step.
constexpr WCHAR kPropTree[] = u"TVS";
// Size of the icon cache and upper bound for icon numbers. The largest number, 1023, gives
// resource 33023 or 65023, both still within the 16 bits of a resource id.
constexpr int kIcons = 1024;
constexpr int kIconBase = 32000, kCommonIconBase = 64000;
constexpr size_t kMaxDeleted = 250;
constexpr LONG kMaxRowId = 0x3FFF;

// The item parameter: the row id from bit 18, the positions of ">" (bits
// 9 to 17) and "<" (bits 1 to 8) in the label, and whether the value
// differs from the saved one (bit 0).
constexpr LPARAM MakeParam(LONG id, size_t lt, size_t gt, bool changed) {
    // Each field is masked before it is shifted, so an oversized one wraps instead of spilling
    // into its neighbour. Id 5 with "<" at 12, ">" at 16 and a changed value packs to 1310720 +
    // 8192 + 24 + 1 = 1318937. The masks and shifts must match those in the four readers below.
    return static_cast<LPARAM>((static_cast<DWORD>(id & kMaxRowId) << 18) | (static_cast<DWORD>(gt & 0x1FF) << 9) |
                               (static_cast<DWORD>(lt & 0xFF) << 1) | (changed ? 1u : 0u));
}
// The cast to DWORD comes first because ids from 8192 up set bit 31; an unsigned shift brings in
// zeros rather than a sign. 1318937 >> 18 gives 5 again.
LONG ParamId(LPARAM p) { return static_cast<LONG>((static_cast<DWORD>(p) >> 18) & kMaxRowId); }
size_t ParamGt(LPARAM p) { return (static_cast<DWORD>(p) >> 9) & 0x1FF; }
size_t ParamLt(LPARAM p) { return (static_cast<DWORD>(p) >> 1) & 0xFF; }
bool ParamChanged(LPARAM p) { return (p & 1) != 0; }

// The colours of the value part, in this order: editable page selected
// and changed, selected, changed, unchanged; read-only page selected,
// unselected; then the read-only label.
enum { kSelChanged, kSelUnchanged, kChanged, kUnchanged, kReadOnlySelected, kReadOnly, kReadOnlyLabel };

// State kept with the tree window from the first Fill until TreeDestroy. It owns the image list,
// and its Message override repaints the row texts.
struct TreeRecord : ControlRecord {
    // Read from the page once, when the record is made; it decides which group of colours the
    // values take.
    bool editable = true;
    // True while Fill changes the tree. SelectionChange then ignores the notifications that these
    // changes raise, and Message leaves painting to the control.
    bool filling = false;
    std::array<COLORREF, 7> colours{};
    HIMAGELIST images = nullptr;
    // A cache indexed by icon number, so each icon is loaded and added to the image list at most
    // once, and a failed search isn't repeated.
    std::array<int, kIcons> icons{};   // image-list index; -1 none, -2 not looked for

    ~TreeRecord() override {
        // A tree-view doesn't destroy the image list it was given, so the record has to.
        if (images)
            ImageList_Destroy(images);
    }
    bool Message(HWND tree, UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;
};

// The colours the value part takes, chosen once for the record: on a
// black window the editable ones change places.
std::array<COLORREF, 7> ValueColours() {
    // COLORREF holds its bytes as 0xBBGGRR: 0x0000FF is red and 0xFF0000 is blue. On a light
    // window an unselected changed value is therefore red and an unchanged one blue.
    const bool dark = GetSysColor(COLOR_WINDOW) == 0;
    if (dark)
        return {0xFF0000, 0x0000FF, 0xFFFF00, 0xFF00FF, 0xC0C0C0, 0xC000C0, 0x7F7F7F};
    return {0xFF00FF, 0xFFFF00, 0x0000FF, 0xFF0000, 0xC0C0C0, 0x7F0000, 0x7F7F7F};
}

COLORREF ValueColour(const TreeRecord &r, bool selected, bool changed) {
    // A read-only page makes no difference between changed and unchanged values; only the
    // selection counts.
    if (!r.editable)
        return r.colours[selected ? kReadOnlySelected : kReadOnly];
    return r.colours[selected ? (changed ? kSelChanged : kSelUnchanged) : (changed ? kChanged : kUnchanged)];
}

// Returns the tree's record, making it on the first call. Style, image list and colours are set up
// only then, so later fills reuse the same icons and cache. Null means there is no record, and
// Fill then gives up.
TreeRecord *MakeRecord(HWND tree, _PAGESTATE *state) {
    if (TreeRecord *r = RecordOf<TreeRecord>(tree, kPropTree))
        return r;
    auto *r = new (std::nothrow) TreeRecord;
    if (!r)
        return nullptr;
    r->editable = !ReadOnly(state);
    r->colours = ValueColours();
    // The array starts as zeros, which would read as valid image indices, so each slot must be set
    // to "not looked for" before IconIndex uses it.
    r->icons.fill(-2);
    r->images = ImageList_Create(16, 16, ILC_MASK | ILC_COLOR, 10, 5);
    if (r->images)
        ImageList_SetBkColor(r->images, CLR_NONE);
    if (!AttachRecord(tree, kPropTree, r))
        return nullptr;
    SetWindowLongPtrW(tree, GWL_STYLE, GetWindowLongPtrW(tree, GWL_STYLE) | TVS_HASBUTTONS | TVS_HASLINES);
    SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(r->images));
    return r;
}

// An icon number's place in the image list: resource n + 32000 of the
// resource module, then of the page module, then n + 64000 of the common
// UI library.
int IconIndex(TreeRecord &r, _PAGESTATE *state, HMODULE common, LONG n) {
    // The range check protects the array index below. Without an image list there is nowhere to
    // put an icon, so the answer is -1 and the cache stays untouched.
    if (n < 0 || n >= kIcons || !r.images)
        return -1;
    // A reference, so the assignment at the end also fills the cache.
    int &slot = r.icons[static_cast<size_t>(n)];
    if (slot != -2)
        return slot;
    HICON icon = nullptr;
    for (HINSTANCE module : {state->hResource, state->hModule})
        if (!icon && module)
            icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(n + kIconBase), IMAGE_ICON, 16, 16, 0));
    if (!icon && common)
        icon = static_cast<HICON>(LoadImageW(common, MAKEINTRESOURCEW(n + kCommonIconBase), IMAGE_ICON, 16, 16, 0));
    // A missing icon is stored as -1, which differs from -2 and so ends the search for good.
    // Otherwise the image list takes its own copy of the picture, which is why Fill can free the
    // common library afterwards.
    slot = icon ? ImageList_AddIcon(r.images, icon) : -1;
    return slot;
}

// ---- A row's strings ----

std::u16string Text(const WCHAR *p) { return p ? std::u16string(p) : std::u16string(); }

// The text after the k-th comma (the whole text for k 0), or empty.
std::u16string Field(const std::u16string &s, int k) {
    // For "10,11,Copies,3" and k 2, the loop steps past two commas and returns "Copies,3": the
    // rest of the string, not just the one field. FieldText does the cutting.
    size_t at = 0;
    for (int i = 0; i < k; ++i) {
        at = s.find(u',', at);
        if (at == std::u16string::npos)
            return {};
        ++at;
    }
    return s.substr(at);
}
// A field up to its comma or ";".
std::u16string FieldText(const std::u16string &s, int k) {
    std::u16string f = Field(s, k);
    // With no comma or ";" the search gives npos, and substr then keeps the whole rest.
    return f.substr(0, f.find_first_of(u",;"));
}
LONG FieldNumber(const std::u16string &s, int k) {
    const std::u16string f = Field(s, k);
    LONG n = 0;
    ParseNumberList(f.c_str(), &n, 1);
    return n;
}
// Tells a label that is a string number from one that is text. Only leading blanks are skipped, so
// a label whose text begins with a digit also counts as a number.
bool StartsWithNumber(const std::u16string &s) {
    size_t i = s.find_first_not_of(u' ');
    return i != std::u16string::npos && s[i] >= u'0' && s[i] <= u'9';
}

// One row as read from its group by ReadRow. The numbers are raw: Fill checks the range of the id,
// and a row's kind is 2 when it is a heading.
struct RowInfo {
    LONG id = 0, kind = 0, parent = 0;
    LONG image = 0, selectedImage = 0, panel = 0;   // panel: number + 1, 0 none
    std::u16string label;
};

// The first item's string holds id, kind and parent; the second holds image, selected image, label
// and panel, in that order. A group with fewer than two items gives a row of zeros with an empty
// label.
RowInfo ReadRow(_PAGESTATE *state, const _IMAGEGROUP &grp) {
    RowInfo row;
    if (!grp.pPictures || grp.cPictures < 2)
        return row;
    LONG head[3] = {};
    ParseNumberList(LoadPlainString(state, state->hModule, static_cast<DWORD>(grp.pPictures[0].value), 1), head, 3);
    row.id = head[0];
    row.kind = head[1];
    row.parent = head[2];
    // The numbers as the string stands; the label as the text services
    // give it (a compound text's number after its last comma is theirs).
    const DWORD item1 = static_cast<DWORD>(grp.pPictures[1].value);
    const std::u16string numbers = Text(LoadPlainString(state, state->hModule, item1, 1));
    row.image = FieldNumber(numbers, 0);
    row.selectedImage = FieldNumber(numbers, 1);
    row.panel = FieldNumber(numbers, 3);
    row.label = FieldText(Text(StateString(state, item1, 1)), 2);
    if (StartsWithNumber(row.label)) {
        // p points into the label's own buffer. That holds because the number is parsed and the
        // new string built before the assignment replaces the label.
        const WCHAR *p = row.label.c_str();
        row.label = Text(StateString(state, ParseNumber(&p, 0), 2));
    }
    return row;
}

// A "%" format of the label applied to the value: one integer conversion
// with its flags and width; anything else is shown as it stands, so a
// text never reads arguments that are not there.
std::u16string ApplyFormat(const std::u16string &format, LONG value) {
    // Copies the format and replaces the first usable conversion with the value: "%d copies" with
    // 3 gives "3 copies", and "%%" gives "%". A second conversion is copied as text, since there
    // is only one value to pass.
    std::u16string out;
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        std::string conversion = "%";
        while (j < format.size() && std::u16string_view(u"-+ 0#").find(format[j]) != std::u16string_view::npos)
            conversion += static_cast<char>(format[j++]);
        int width = 0;
        // The width is capped at 64 at each digit, which keeps the sum from overflowing and the
        // result within the 96 bytes of buf.
        while (j < format.size() && format[j] >= u'0' && format[j] <= u'9')
            width = std::min(width * 10 + (format[j++] - u'0'), 64);
        if (width)
            conversion += std::to_string(width);
        const char conv = j < format.size() && format[j] < 0x80 ? static_cast<char>(format[j]) : 0;
        if (used || !conv || std::string_view("diuxXo").find(conv) == std::string_view::npos) {
            // Copies the "%" with its flags and width, then steps back so that the loop's ++i
            // lands on the character at j and treats it as ordinary input. "%s" thus comes out as
            // "%s".
            out += format.substr(i, j - i);
            i = j - 1;
            continue;
        }
        conversion += conv;
        char buf[96];
        std::snprintf(buf, sizeof buf, conversion.c_str(), value);
        out += plat::to_u16(buf);
        used = true;
        i = j;
    }
    return out;
}

// The values a row offers: its items after the first two, or as many as
// the model's hook says.
LONG ValueCount(_PAGESTATE *state, const _IMAGEGROUP &grp) {
    const LONG items = grp.cPictures > 2 ? static_cast<LONG>(std::min<DWORD>(grp.cPictures - 2, 0xFFFF)) : 0;
    // The hook's answer may exceed the items present, so MakeLabel also checks the value against
    // cPictures before it uses it as an index.
    return static_cast<LONG>(std::clamp<LONG_PTR>(SettingQuery(state, grp.uicbSetting, kValueCountQuery, items), 0, 0xFFFF));
}

// lt and gt are the positions of "<" and ">" in the finished text, ready for MakeParam; both are 0
// when the label has no value part.
struct Label {
    std::u16string text;
    size_t lt = 0, gt = 0;
};

// The row's label with its value put between "< " and " >".
Label MakeLabel(HWND window, const _CONTROL *c, _PAGESTATE *state, const _IMAGEGROUP &grp, const std::u16string &raw) {
    // A label without "<" and a later ">" is returned as it stands. Otherwise the value's text
    // comes from one of three sources: a format between the brackets, the name of the matching
    // item, or the client's item text. If none applies, the brackets stay empty.
    Label out{raw, 0, 0};
    const size_t lt = raw.find(u'<');
    const size_t gt = lt == std::u16string::npos ? std::u16string::npos : raw.find(u'>', lt + 1);
    if (gt == std::u16string::npos)
        return out;
    const std::u16string inner = raw.substr(lt + 1, gt - lt - 1);
    const LONG value = GetSettingValue(state, grp.uicbSetting);
    std::u16string shown;
    const size_t pct = inner.find(u'%');
    if (pct != std::u16string::npos) {
        // Digits or a precision after the "%" select FormatFixed: "%6.2f" gives 2 decimals, "%5d"
        // gives 0. A plain "%d", or one with a sign flag such as "%+d", goes to ApplyFormat.
        size_t j = pct + 1;
        while (j < inner.size() && inner[j] >= u'0' && inner[j] <= u'9')
            ++j;
        LONG decimals = 0;
        const bool point = j + 1 < inner.size() && inner[j] == u'.' && inner[j + 1] >= u'0' && inner[j + 1] <= u'9';
        if (point)
            decimals = inner[j + 1] - u'0';
        if (j > pct + 1 || point)
            shown = FormatFixed(value, decimals, DecimalSeparator());
        else
            shown = ApplyFormat(inner.substr(inner.find_first_not_of(u' ')), value);
        // Blanks around the format are the label's, not the value's.
        while (!shown.empty() && shown.back() == u' ')
            shown.pop_back();
    } else if (value >= 0 && value < ValueCount(state, grp) && static_cast<DWORD>(value) + 2 < grp.cPictures) {
        // Items 0 and 1 describe the row itself, so value 0 is named by item 2. The name is the
        // third field of that item's string.
        shown = FieldText(Text(StateString(state, static_cast<DWORD>(grp.pPictures[value + 2].value), 3)), 2);
    } else {
        const WCHAR *text = nullptr;
        if (HasClient(state, c) &&
            ItemTextFrame(state->pRequest, window, c, value, &text, PageStateCurrent(state), ReadOnly(state)) && text)
            shown = text;
    }
    out.text = raw.substr(0, lt) + u"< " + shown + u" >" + raw.substr(gt + 1);
    out.lt = lt;
    // The 3 covers "<" with its blank and the blank before ">". "Copies: <%d>" with value 12
    // becomes "Copies: < 12 >": lt is 8 and gt is 8 + 2 + 3 = 13.
    out.gt = lt + shown.size() + 3;
    return out;
}

// ---- The tree's rows ----

LPARAM ParamOf(HWND tree, HTREEITEM item) {
    TVITEMW it{};
    it.mask = TVIF_PARAM | TVIF_HANDLE;
    it.hItem = item;
    // A failed query gives 0, which ParamId reads as id 0.
    return SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) ? it.lParam : 0;
}

// Every row, depth first.
std::vector<HTREEITEM> AllRows(HWND tree) {
    std::vector<HTREEITEM> out;
    std::vector<HTREEITEM> stack;
    for (auto r = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); r;
         r = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(r))))
        stack.push_back(r);
    // The stack is taken from its end, so roots and children go in reversed to come out in display
    // order. The size limit ends the walk on a very large tree.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty() && out.size() < 0x10000) {
        HTREEITEM r = stack.back();
        stack.pop_back();
        out.push_back(r);
        std::vector<HTREEITEM> kids;
        for (auto k = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(r)));
             k; k = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(k))))
            kids.push_back(k);
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return out;
}

// Searches the whole tree by the id packed in the item parameter; Fill uses it to match groups
// with rows that are already there.
HTREEITEM FindRow(HWND tree, LONG id) {
    for (HTREEITEM r : AllRows(tree))
        if (ParamId(ParamOf(tree, r)) == id)
            return r;
    return nullptr;
}

HTREEITEM Caret(HWND tree) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

// Only the panel of the row with id `id` shows.
void ShowRowPanel(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG id) {
    if (!c->pGroups)
        return;
    for (DWORD g = 0; g < c->cItems; ++g) {
        const RowInfo row = ReadRow(state, c->pGroups[g]);
        // Panel numbers are stored plus one, hence the - 1. A row whose dependency fails doesn't
        // ask for its panel even when its id matches. The wishes are only collected here;
        // ApplyPanels after the loop puts them into effect.
        if (row.panel > 0)
            SetPanelWanted(window, state, row.panel - 1, row.id == id && CheckDependency(c->pGroups[g].pProgram, state));
    }
    ApplyPanels(window, state);
}

// Inserts a row, or brings an existing one up to date (only what changed).
HTREEITEM PutRow(HWND tree, HTREEITEM existing, HTREEITEM parent, const std::u16string &text, int image, int selected,
                 LPARAM param, bool heading) {
    TVITEMW want{};
    want.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE | TVIF_CHILDREN;
    want.pszText = const_cast<LPWSTR>(text.c_str());
    want.iImage = image;
    want.iSelectedImage = selected;
    want.lParam = param;
    // State and child mark are used only when inserting. The update path leaves them out, so a
    // heading the user has collapsed stays collapsed through later fills.
    want.state = heading ? TVIS_EXPANDED : 0;
    want.stateMask = heading ? TVIS_EXPANDED : 0;
    want.cChildren = heading ? 1 : 0;
    if (!existing) {
        // A row without a parent, such as a heading, goes to the root, after the rows already
        // there. An existing row stays where it is, whatever parent is passed.
        TVINSERTSTRUCTW ins{parent ? parent : TVI_ROOT, TVI_LAST, want};
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    }
    WCHAR old[512] = {};
    TVITEMW have{};
    have.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_HANDLE;
    have.hItem = existing;
    have.pszText = old;
    have.cchTextMax = 512;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&have));
    TVITEMW change{};
    change.hItem = existing;
    change.mask = TVIF_HANDLE;
    if (text != old) {
        change.mask |= TVIF_TEXT;
        change.pszText = want.pszText;
    }
    if (have.iImage != image || have.iSelectedImage != selected) {
        change.mask |= TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        change.iImage = image;
        change.iSelectedImage = selected;
    }
    if (have.lParam != param) {
        change.mask |= TVIF_PARAM;
        change.lParam = param;
    }
    // With nothing but the handle in the mask nothing differs, and skipping the message spares the
    // tree a needless redraw.
    if (change.mask != TVIF_HANDLE)
        SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change));
    return existing;
}

// Brings the tree into line with the groups: adds or updates the rows whose dependency holds,
// removes the others, then settles the selection. Rows are matched by id, so it can run again on a
// filled tree without rebuilding it.
void Fill(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    HWND tree = Item(window, c);
    TreeRecord *r = tree ? MakeRecord(tree, state) : nullptr;
    if (!r || !c->pGroups)
        return;
    // Must be set before the first tree message and cleared only after the selection is made,
    // since both inserting and selecting can send notifications back here.
    r->filling = true;
    HMODULE common = LoadLibraryW(u"COMPSTUI.DLL");
    const LONG wanted = GetSettingValue(state, c->uicbSetting);
    HTREEITEM lastHeading = nullptr, target = nullptr, first = nullptr;
    LONG lastHeadingId = -1;
    std::vector<HTREEITEM> gone;
    for (DWORD g = 0; g < c->cItems; ++g) {
        const _IMAGEGROUP &grp = c->pGroups[g];
        const RowInfo row = ReadRow(state, grp);
        // The item parameter holds 14 bits of id: a row beyond them could
        // never be found again and would be added at every fill.
        if (row.id < 0 || row.id > kMaxRowId)
            continue;
        HTREEITEM existing = FindRow(tree, row.id);
        if (!CheckDependency(grp.pProgram, state)) {
            // Removal waits until the loop is done. Beyond 250 rows the rest stay and are met
            // again by the next fill.
            if (existing && gone.size() < kMaxDeleted)
                gone.push_back(existing);
            continue;
        }
        const bool heading = row.kind == 2;
        HTREEITEM parent = nullptr;
        if (!heading) {
            // The last heading is tried first to save a search. Failing that, the tree is
            // searched, and as a last resort the row goes under the last heading, so a heading
            // should come before its rows in the groups.
            parent = row.parent == lastHeadingId ? lastHeading : FindRow(tree, row.parent);
            if (!parent)
                parent = lastHeading;
        }
        const Label label = MakeLabel(window, c, state, grp, row.label);
        const bool changed = GetSettingValue(state, grp.uicbSetting) != GetSavedSettingValue(state, grp.uicbSetting);
        HTREEITEM item = PutRow(tree, existing, parent, label.text, IconIndex(*r, state, common, row.image),
                                IconIndex(*r, state, common, row.selectedImage),
                                MakeParam(row.id, label.lt, label.gt, changed), heading);
        if (heading) {
            lastHeading = item;
            lastHeadingId = row.id;
        }
        if (!first)
            first = item;
        // The control's setting holds the id of the selected row; the first row with that id
        // becomes the target.
        if (row.id == wanted && !target)
            target = item;
    }
    for (HTREEITEM item : gone)
        SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
    if (common)
        FreeLibrary(common);
    // The stored row may be gone or hidden by its dependency; the first row present then takes its
    // place.
    if (!target)
        target = first;
    const LONG targetId = target ? ParamId(ParamOf(tree, target)) : 0;
    HTREEITEM caret = Caret(tree);
    // Since notifications are ignored during the fill, the work of SelectionChange is done here by
    // hand: show the panel and store the id. If the right row is already selected, nothing is
    // touched. With no row at all, id 0 is stored.
    if (!caret || ParamId(ParamOf(tree, caret)) != targetId) {
        if (target)
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(target));
        ShowRowPanel(window, c, state, targetId);
        StoreSetting(state, c->uicbSetting, targetId);
    }
    r->filling = false;
    state->dwFlags |= PSF_AGAIN;
}

// ---- Painting the rows' texts again ----

void PaintRows(HWND tree, const TreeRecord &r) {
    // Uses GetDC rather than BeginPaint because the control has already painted and validated its
    // window by now.
    HDC dc = GetDC(tree);
    if (!dc)
        return;
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(tree, WM_GETFONT, 0, 0)));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const bool focus = GetFocus() == tree;
    for (auto row = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0)); row;
         row = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(row)))) {
        WCHAR text[512] = {};
        TVITEMW it{};
        it.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE | TVIF_HANDLE;
        it.hItem = row;
        it.pszText = text;
        it.cchTextMax = 512;
        it.stateMask = TVIS_SELECTED | TVIS_DROPHILITED;
        RECT place{};
        // TVM_GETITEMRECT expects the item's handle in the first bytes of the rectangle it is to
        // fill. TRUE below asks for the rectangle of the text alone, so icons and lines are left
        // as drawn.
        std::memcpy(&place, &row, sizeof row);
        if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) ||
            !SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&place)))
            continue;
        const bool marked = (it.state & (TVIS_SELECTED | TVIS_DROPHILITED)) != 0;
        const bool selected = marked && focus;
        // A marked row is grey when the tree lacks the focus. Only that brush is created here, so
        // only it is deleted; the system brushes aren't ours to delete.
        HBRUSH fill = selected   ? GetSysColorBrush(COLOR_HIGHLIGHT)
                      : marked   ? CreateSolidBrush(0xC0C0C0)
                                 : GetSysColorBrush(COLOR_WINDOW);
        FillRect(dc, &place, fill);
        if (marked && !selected)
            DeleteObject(fill);
        const COLORREF label = r.editable ? GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT)
                                          : (selected ? 0xC0C0C0 : r.colours[kReadOnlyLabel]);
        const std::u16string s = text;
        const size_t lt = ParamLt(it.lParam), gt = ParamGt(it.lParam);
        // The stored positions are checked against the text because they may have wrapped: a "<"
        // at 300 is stored as 44. If the brackets aren't found there, the whole text is drawn in
        // the label's colour.
        const bool hasValue = gt > lt && gt < s.size() && s[lt] == u'<' && s[gt] == u'>';
        const std::u16string parts[3] = {hasValue ? s.substr(0, lt) : s, hasValue ? s.substr(lt, gt - lt + 1) : u"",
                                         hasValue ? s.substr(gt + 1) : u""};
        const COLORREF colours[3] = {label, ValueColour(r, selected, ParamChanged(it.lParam)), label};
        int x = place.left + 2;
        // Draws the text before, inside and after the brackets in turn, moving x on by each part's
        // measured width.
        for (int k = 0; k < 3; ++k) {
            if (parts[k].empty())
                continue;
            SIZE size{0, 0};
            GetTextExtentPoint32W(dc, parts[k].c_str(), static_cast<int>(parts[k].size()), &size);
            RECT box{x, place.top, x + size.cx, place.bottom};
            SetTextColor(dc, colours[k]);
            DrawTextW(dc, parts[k].c_str(), static_cast<int>(parts[k].size()), &box,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP);
            x += size.cx;
        }
    }
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
    ReleaseDC(tree, dc);
}

bool TreeRecord::Message(HWND tree, UINT msg, WPARAM w, LPARAM l, LRESULT &result) {
    if (msg != WM_PAINT || filling)
        return false;
    // The control paints first, and the coloured texts then go over its own. A disabled tree keeps
    // the control's look.
    result = Previous(tree, msg, w, l);
    if (IsWindowEnabled(tree))
        PaintRows(tree, *this);
    return true;
}

// ---- Operations ----

LONG TreeInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    if (first) {
        // The first call only activates the panels the rows name; the tree itself is filled by a
        // later call with first 0, such as TreeRefresh makes.
        for (DWORD g = 0; c->pGroups && g < c->cItems; ++g)
            if (const LONG panel = ReadRow(state, c->pGroups[g]).panel)
                SetPanelActive(window, state, panel - 1, 1);
        return 0;
    }
    ApplyControlDependencies(window, c, state);
    // When the client does the showing, the tree isn't filled from here; TreeShow is the entry
    // that fills it regardless.
    if (!ClientShows(window, c, state))
        Fill(window, c, state);
    return 0;
}

LONG TreeRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) { return TreeInit(window, c, state, 0); }

LONG SelectionChange(HWND window, const _CONTROL *c, _PAGESTATE *state, UINT code, NMHDR *header) {
    TreeRecord *r = RecordOf<TreeRecord>(Item(window, c), kPropTree);
    if (r && r->filling)
        return 0;
    // A client gets each notification code and decides whether it counts as a change. Without one,
    // only the code below matters.
    if (HasClient(state, c)) {
        if (!TellClient(state, window, c, UIREASON_COMMAND, static_cast<LONG_PTR>(static_cast<int>(code)), header))
            return 0;
        MarkChanged(state);
        return 1;
    }
    if (code != TVN_SELCHANGINGW || !header)
        return 0;
    HideTip(state);
    // The notification comes before the selection moves, so the id is taken from itemNew; the
    // tree's caret would still give the old row.
    const LONG id = ParamId(reinterpret_cast<const NMTREEVIEWW *>(header)->itemNew.lParam);
    ShowRowPanel(window, c, state, id);
    return StoreSetting(state, c->uicbSetting, id) ? 1 : 0;
}

LONG TreeNotify(HWND window, const _CONTROL *c, _PAGESTATE *state, NMHDR *header) {
    return header ? SelectionChange(window, c, state, header->code, header) : 0;
}

LONG TreeRestore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG test, const BYTE *) {
    if (!test)
        return 0;
    // Only a test call gets an answer: the client's own, or 1 when there is no client.
    return HasClient(state, c) ? static_cast<LONG>(TellClient(state, window, c, UIREASON_DEFAULTS)) : 1;
}

LONG TreeDestroy(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    DropRecord(Item(window, c), kPropTree);
    return DestroyFrame(window, c, state);
}

// Fills the tree and passes the caller's result through unchanged.
LONG_PTR TreeShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    Fill(window, c, state);
    return result;
}

LONG_PTR TreeScroll(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *pointer, LONG_PTR) {
    // code and pointer carry a notification code and its header here, so this path behaves just
    // like TreeNotify.
    return SelectionChange(window, c, state, static_cast<UINT>(code), static_cast<NMHDR *>(pointer));
}

}  // namespace

const _CTLTYPE kTypeSettingsTree = {.Init = TreeInit,
                                    .Refresh = TreeRefresh,
                                    .Apply = ApplyFrame,
                                    .RestoreDefault = TreeRestore,
                                    .Destroy = TreeDestroy,
                                    .Notify = TreeNotify,
                                    .HasChanged = GroupsHaveChanged,
                                    .ShowValue = TreeShow,
                                    .ScrollValue = TreeScroll};

}  // namespace uicore
