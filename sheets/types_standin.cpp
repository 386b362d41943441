// Control types whose own Parts come later, built as far as the sheets
// need them to show and change their settings: the list and combo boxes
// (entries from their items, no pictures or profile files), the text
// edit, the spin edits with a spinner window that keeps a bounded value
// (no drawing, repeat or overtype entry), the scroll bars and trackbars,
// and the image-map window (a place that shows nothing yet).
#include <cstring>

#include "devcaps.h"
#include "engine.h"
#include "plat/store.h"

namespace uicore {

namespace {

// Composite controls number their parts upward from idItem. Offset 0 is the main control; offset 1
// is the spinner of a spin edit or the second control of a file edit.
HWND Item(HWND window, const _CONTROL *c, DWORD offset = 0) {
    return GetDlgItem(window, static_cast<int>(c->idItem + offset));
}

// The client gets the address of a local copy of the item number, so that pointer is good only
// during the call. A nonzero answer counts as a change and marks the page.
LONG ClientCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code) {
    DWORD id = item;
    LONG_PTR r = TellClient(state, window, c, UIREASON_COMMAND, code, &id);
    if (r)
        MarkChanged(state);
    return static_cast<LONG>(r);
}

// The client shows the value itself when it answers the query.
bool ClientShows(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    // Two calls in a fixed order: the query decides who shows the value, and only a nonzero answer
    // is followed by the request to show it. On false the caller must put the setting into the
    // control itself.
    if (!HasClient(state, c) || TellClient(state, window, c, UIREASON_QUERY) == 0)
        return false;
    TellClient(state, window, c, UIREASON_SHOW_VALUE);
    return true;
}

// Reports 1 whatever the client answers, so a client can't hold back an apply from here.
LONG ApplyFrame(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    TellClient(state, window, c, UIREASON_APPLY);
    return 1;
}

LONG DestroyFrame(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    if (!HasClient(state, c))
        return 0;
    TellClient(state, window, c, UIREASON_DESTROY);
    return 1;
}

// ---- Lists and combo boxes ----

struct ListMessages {
    // List boxes and combo boxes take the same parameters under different message numbers. Keeping
    // the numbers in a table lets one set of functions drive both; the initializers below must
    // follow this field order.
    UINT count, insert, remove, getData, setData, getSel, setSel;
};
constexpr ListMessages kListBox{LB_GETCOUNT, LB_INSERTSTRING, LB_DELETESTRING, LB_GETITEMDATA,
                                LB_SETITEMDATA, LB_GETCURSEL, LB_SETCURSEL};
constexpr ListMessages kComboBox{CB_GETCOUNT, CB_INSERTSTRING, CB_DELETESTRING, CB_GETITEMDATA,
                                 CB_SETITEMDATA, CB_GETCURSEL, CB_SETCURSEL};

// Types 6 and 26 are list boxes, and each other type that reaches this code is handled as a combo
// box. A new list box type has to be added here, or it would be sent combo messages.
const ListMessages &MessagesOf(const _CONTROL *c) { return c->iType == 6 || c->iType == 26 ? kListBox : kComboBox; }
bool Pictures(const _CONTROL *c) { return c->iType == 26 || c->iType == 27; }

// Position of the entry with number n, or -1.
int FindEntry(HWND box, const ListMessages &m, LONG n) {
    // An entry's item data holds its number in the low word and its picture in the high word, so
    // only the low word is compared: data 0x00030002 is entry 2 with picture 3. A number outside 0
    // to 65535 can't match.
    const auto count = static_cast<int>(SendMessageW(box, m.count, 0, 0));
    for (int i = 0; i < count; ++i)
        if (LOWORD(static_cast<uintptr_t>(SendMessageW(box, m.getData, static_cast<WPARAM>(i), 0))) == n)
            return i;
    return -1;
}

// Brings the box in line with the items whose dependency holds now, then selects the entry for the
// current setting. It works by difference, not by clearing the box, so entries that stay keep
// their place and data. The result is true when an entry was added or removed or a selection was
// attempted.
bool Fill(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    HWND box = Item(window, c);
    const ListMessages &m = MessagesOf(c);
    bool changed = false;
    // In picture lists item 0 is not an entry, so their numbers start at 1. Without an item table
    // the loop is skipped, but user papers and the selection are still handled.
    for (DWORD i = Pictures(c) ? 1 : 0; c->pSettings && i < c->cItems; ++i) {
        const LONG n = static_cast<LONG>(i);
        const int at = FindEntry(box, m, n);
        // Only two of the four cases need work: an item that holds but is absent is inserted, and
        // one that is present but no longer holds is removed.
        const bool holds = CheckDependency(c->pSettings[i].pProgram, state);
        if (holds && at < 0) {
            const WCHAR *text = StateString(state, static_cast<DWORD>(c->pSettings[i].value), 0);
            std::u16string label = text ? text : u"";
            DWORD picture = 0;
            if (Pictures(c)) {
                // "N,label": the picture's number, then the label.
                const WCHAR *p = label.c_str();
                // The comma is looked up before ParseNumber moves p. A text of "3,Landscape" gives
                // picture 3 and label "Landscape"; without a comma the whole text is the label and
                // the picture stays 0.
                const WCHAR *comma = FindCharW(p, u',');
                if (comma) {
                    // Cut to 16 bits because the picture has to fit the high word of the item
                    // data.
                    picture = ParseNumber(&p, 0) & 0xffff;
                    label = comma + 1;
                }
            }
            const auto count = static_cast<int>(SendMessageW(box, m.count, 0, 0));
            // Looks for the first entry whose number is not below n, which keeps the box in item
            // order even when items come and go. With entries 0, 2 and 5 present, item 3 goes to
            // position 2. The insert messages don't sort, so the position found here is the one
            // used.
            int pos = 0;
            while (pos < count &&
                   LOWORD(static_cast<uintptr_t>(SendMessageW(box, m.getData, static_cast<WPARAM>(pos), 0))) < n)
                ++pos;
            // The insert answers with the new position, or a negative error; data is attached only
            // to a real position. Item 2 with picture 3 gets 0x00030002.
            LRESULT made = SendMessageW(box, m.insert, static_cast<WPARAM>(pos), reinterpret_cast<LPARAM>(label.c_str()));
            if (made >= 0)
                SendMessageW(box, m.setData, static_cast<WPARAM>(made), static_cast<LPARAM>((picture << 16) | i));
            changed = true;
        } else if (!holds && at >= 0) {
            SendMessageW(box, m.remove, static_cast<WPARAM>(at), 0);
            changed = true;
        }
    }
    // User papers go to the end (position -1) with no picture. The check by number keeps repeated
    // refreshes from adding the same paper twice.
    for (const auto &[n, name] : UserPaperEntries(state, c))
        if (FindEntry(box, m, n) < 0) {
            const LRESULT made = SendMessageW(box, m.insert, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
            if (made >= 0)
                SendMessageW(box, m.setData, static_cast<WPARAM>(made), static_cast<LPARAM>(n));
            changed = true;
        }
    // The setting holds an entry number, not a position, so it has to be looked up again after the
    // inserts and removals above have moved entries.
    const LONG setting = GetSettingValue(state, c->uicbSetting);
    int target = FindEntry(box, m, setting);
    // The right entry is already selected, so neither the box nor the setting is touched.
    if (target >= 0 && SendMessageW(box, m.getSel, 0, 0) == target)
        return changed;
    if (target < 0 && !StyleVisible(box)) {
        // A list nobody sees never picks a value of its own: a picture
        // list's entries start at 1, and a setting of 0 would otherwise
        // turn into 1 whenever its page opened.
        SendMessageW(box, m.setSel, static_cast<WPARAM>(-1), 0);
        return changed;
    }
    if (target < 0) {
        // No entry stands for the setting, so the model is asked for a choice. Its answer, like
        // the fallback 0, is used as a position in the box and not as an entry number.
        _MCB *mcb = state->pRequest->lpMCB;
        target = mcb && mcb->pfnModelQuery
                     ? static_cast<int>(mcb->pfnModelQuery(mcb, static_cast<DWORD>((c->uicbSetting & 0xffff) + 0x60000),
                                                           PageStateCurrent(state), 0))
                     : 0;
    }
    // The setting follows what the box really selected. If the selection fails, as it does in an
    // empty box, the setting keeps its old value.
    if (SendMessageW(box, m.setSel, static_cast<WPARAM>(target), 0) >= 0) {
        const LONG n = LOWORD(static_cast<uintptr_t>(SendMessageW(box, m.getData, static_cast<WPARAM>(target), 0)));
        StoreSetting(state, c->uicbSetting, n);
    }
    return true;
}

// Dependencies are applied before the fill, because Fill looks at whether the box is visible
// before it picks a replacement value.
LONG ListRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    ApplyControlDependencies(window, c, state);
    HWND box = Item(window, c);
    // Drawing is held back so that a run of inserts and removals doesn't flicker, and must be
    // turned on again on every path, which is why there is no return in between.
    SendMessageW(box, WM_SETREDRAW, FALSE, 0);
    if (!ClientShows(window, c, state))
        Fill(window, c, state);
    SendMessageW(box, WM_SETREDRAW, TRUE, 0);
    return 0;
}

// A nonzero first leaves the box alone and answers 0; only a call with zero fills it. The other
// Init functions here follow the same rule.
LONG ListInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 0 : ListRefresh(window, c, state);
}

// Takes the user's choice into the setting. Code 1 is the selection change notice of list boxes
// and combo boxes alike (LBN_SELCHANGE and CBN_SELCHANGE). When nothing changes, the caller's
// result is passed through; a real change answers 1.
LONG_PTR ListSelect(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *, LONG_PTR result) {
    if (code != 1)
        return result;
    HWND box = Item(window, c);
    const ListMessages &m = MessagesOf(c);
    LRESULT sel = SendMessageW(box, m.getSel, 0, 0);
    if (sel < 0)
        return result;
    // The low word drops the picture number, so that only the entry number is compared and stored.
    const LONG n = LOWORD(static_cast<uintptr_t>(SendMessageW(box, m.getData, static_cast<WPARAM>(sel), 0)));
    if (n == GetSettingValue(state, c->uicbSetting))
        return result;
    SetSettingValue(state, c->uicbSetting, n);
    MarkChanged(state);
    return 1;
}

LONG ListCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR) {
    if (item != c->idItem)
        return 0;
    // With a client present the notice goes to it alone, and ListSelect doesn't run; the client
    // then has to change the setting itself. The edit and spin commands split the work the same
    // way.
    if (HasClient(state, c))
        return ClientCommand(window, c, state, item, code);
    return static_cast<LONG>(ListSelect(window, c, state, code, nullptr, 0));
}

// A test call only asks: it answers 0 when a client returns nonzero for UIREASON_DEFAULTS, else 1.
// The real call doesn't write the setting but reselects the entry for the value already there;
// with no such entry FindEntry gives -1, which clears the selection.
LONG ListRestore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG test, const BYTE *) {
    if (test)
        return HasClient(state, c) && TellClient(state, window, c, UIREASON_DEFAULTS) ? 0 : 1;
    HWND box = Item(window, c);
    const ListMessages &m = MessagesOf(c);
    SendMessageW(box, m.setSel, static_cast<WPARAM>(FindEntry(box, m, GetSettingValue(state, c->uicbSetting))), 0);
    return 0;
}

// Fills without applying dependencies or asking the client, unlike ListRefresh.
LONG_PTR ListShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    Fill(window, c, state);
    return result;
}

// ---- Text edit ----

// The most characters the edit takes: item 0's number, else what the
// setting holds less its terminator, never more.
DWORD EditLimit(const _CONTROL *c, _PAGESTATE *state, DWORD capacity) {
    // The capacity counts the terminator, and the test for 0 keeps the unsigned subtraction from
    // wrapping. For a capacity of 32 the limit is 31; an item text of "20" lowers it to 20, while
    // "50" or "0" leaves it at 31.
    DWORD limit = capacity ? capacity - 1 : 0;
    if (c->cItems && c->pSettings)
        if (const WCHAR *text = LoadPlainString(state, state->hModule, static_cast<DWORD>(c->pSettings[0].value), 1)) {
            const WCHAR *p = text;
            DWORD n = ParseNumber(&p, u';');
            if (n && n < limit)
                limit = n;
        }
    return limit;
}

// Puts the setting's text into the edit. PSF_UPDATING is set for the whole exchange, so that
// notices raised by the program's own write are not taken by EditStore as typing.
LONG_PTR EditShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    DWORD capacity = 0;
    WCHAR *text = GetSettingString(state, c->uicbSetting, c->cSettingWords, &capacity);
    HWND edit = Item(window, c);
    const DWORD limit = EditLimit(c, state, capacity);
    state->dwFlags |= PSF_UPDATING;
    SendMessageW(edit, EM_LIMITTEXT, limit, 0);
    // EM_LIMITTEXT restrains only what the user types, not SetWindowTextW, so the text is cut to
    // the limit here as well.
    std::u16string shown = text ? std::u16string(text, plat::wnlen(text, limit)) : std::u16string();
    WCHAR now[kStringChars] = {};
    GetWindowTextW(edit, now, kStringChars);
    // Setting the same text again would throw the caret back to the start, so the edit is written
    // only when the text differs.
    if (shown != now)
        SetWindowTextW(edit, shown.c_str());
    state->dwFlags &= ~PSF_UPDATING;
    return result;
}

LONG EditRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    ApplyControlDependencies(window, c, state);
    if (!ClientShows(window, c, state))
        EditShow(window, c, state, 0);
    return 0;
}

LONG EditInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 0 : EditRefresh(window, c, state);
}

// Copies typed text straight into the setting's buffer. It acts only on EN_UPDATE, outside the
// program's own updates, and when the edit says the user modified it; other calls pass the result
// through.
LONG_PTR EditStore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *, LONG_PTR result) {
    HWND edit = Item(window, c);
    if (code != EN_UPDATE || (state->dwFlags & PSF_UPDATING) || !SendMessageW(edit, EM_GETMODIFY, 0, 0))
        return result;
    DWORD capacity = 0;
    WCHAR *setting = GetSettingString(state, c->uicbSetting, c->cSettingWords, &capacity);
    if (!setting || capacity == 0)
        return result;
    const DWORD limit = EditLimit(c, state, capacity);
    WCHAR typed[kStringChars] = {};
    // The count given to GetWindowTextW includes the terminator, hence limit + 1, bounded by the
    // local buffer.
    GetWindowTextW(edit, typed, static_cast<int>(limit + 1 < kStringChars ? limit + 1 : kStringChars));
    // Cleared once the text has been read, so a later notice without new typing is ignored.
    SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    if (plat::wncmp(typed, setting, limit + 1) == 0)
        return 0;
    // Wipes limit + 1 characters, which fits because the limit is at most capacity - 1. This
    // removes the tail of a longer old text and leaves the terminator in place: "A4" over "Letter"
    // keeps no "tter" behind it.
    std::memset(setting, 0, (limit + 1) * sizeof(WCHAR));
    std::memcpy(setting, typed, plat::wnlen(typed, limit) * sizeof(WCHAR));
    MarkChanged(state);
    return 1;
}

LONG EditCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR) {
    if (item != c->idItem)
        return 0;
    if (HasClient(state, c))
        return ClientCommand(window, c, state, item, code);
    return static_cast<LONG>(EditStore(window, c, state, code, nullptr, 0));
}

// Test calls answer 0 here. A real call copies the default text over the setting and answers 1
// only if the two differed. Controls without fRestore or without a setting are left alone.
LONG EditRestore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG test, const BYTE *defaults) {
    if (test || !c->fRestore || c->uicbSetting == UI_NONE)
        return 0;
    DWORD capacity = 0;
    WCHAR *setting = GetSettingString(state, c->uicbSetting, c->cSettingWords, &capacity);
    // The byte offset of the setting within its block; the default text is read at the same offset
    // in the other block.
    LONG pos = SettingOffset(state, c->uicbSetting, capacity * sizeof(WCHAR));
    // The caller's defaults come first, then the entry's pSettings2; with neither there is nothing
    // to restore from.
    const BYTE *from = defaults ? defaults : state->pEntry ? state->pEntry->pSettings2 : nullptr;
    // The whole buffer is compared, including characters past the terminator. A capacity of 0
    // compares equal and returns here, so the index capacity - 1 below can't wrap.
    if (!setting || pos < 0 || !from || std::memcmp(setting, from + pos, capacity * sizeof(WCHAR)) == 0)
        return 0;
    std::memcpy(setting, from + pos, capacity * sizeof(WCHAR));
    // The copied bytes need not end in a terminator, so one is forced into the last place.
    setting[capacity - 1] = 0;
    EditShow(window, c, state, 0);
    return 1;
}

LONG FileEditDisable(HWND window, const _CONTROL *c, _PAGESTATE *) {
    EnableWindow(Item(window, c), FALSE);
    EnableWindow(Item(window, c, 1), FALSE);
    return 1;
}

BOOL FileEditOwns(const _CONTROL *c, DWORD item, _PAGESTATE *) { return item == c->idItem || item == c->idItem + 1; }

// ---- The spinner window and the spin edits ----

constexpr UINT SPM_SETVALUERANGE = WM_USER + 0, SPM_GETRANGE = WM_USER + 1, SPM_GETVALUE = WM_USER + 2,
               SPM_SETVALUE = WM_USER + 4, SPM_GETDECIMALS = WM_USER + 5, SPM_GETDEFERRED = WM_USER + 6,
               SPM_SETDEFERRED = WM_USER + 7, SPM_GETSHOWN = WM_USER + 8, SPM_SETSHOWN = WM_USER + 9,
               SPM_SETDECIMALS = WM_USER + 10, SPM_GETNUMERICEDIT = WM_USER + 11, SPM_GETPARTNER = WM_USER + 12,
               SPM_GETSTEP = WM_USER + 13, SPM_SETSTEP = WM_USER + 14, SPM_SETRANGE = WM_USER + 15,
               SPM_GETMIN = WM_USER + 16, SPM_GETMAX = WM_USER + 17;

// State of one spinner window, owned by the window through its extra bytes. Values are integers
// scaled by the decimals: 250 with 2 decimals stands for 2.50. The range limits only while min is
// below max. The buddy and partner are control ids within the parent, with 0 for none.
struct Spinner {
    LONG min = 0, max = 100, step = 1, decimals = 0, deferred = 0, value = 0, shown = 0;
    DWORD buddy = 0, partner = 0;
};

// The decimal separator of the user's settings.
std::u16string DecimalSeparator() {
    WCHAR sep[10] = {};
    GetProfileStringW(u"Intl", u"sDecimal", u".", sep, 10);
    return sep[0] ? sep : u".";
}

// Writes a scaled integer as text. With 2 decimals, -1205 becomes "-12", the user's separator and
// "05". Decimals outside 1 to 3 print the plain integer.
std::u16string FormatFixed(LONG value, LONG decimals) {
    if (decimals < 1 || decimals > 3)
        return plat::to_u16(std::to_string(value));
    // Widened before the sign is dropped, because the lowest LONG has no positive counterpart of
    // its own size.
    long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
    long long scale = decimals == 1 ? 10 : decimals == 2 ? 100 : 1000;
    std::string fraction = std::to_string(magnitude % scale);
    // Leading zeros are restored here: 5 of 100 must read "05", not "5".
    fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
    // The sign is written apart from the whole part, which may be 0 and would lose it: -5 with 2
    // decimals has to begin "-0".
    return plat::to_u16((value < 0 ? "-" : "") + std::to_string(magnitude / scale)) + DecimalSeparator() +
           plat::to_u16(fraction);
}

// A fixed-point text to the integer it stands for (0 for nothing).
LONG ParseFixed(const WCHAR *text, LONG decimals) {
    // Reads up to the first character that is neither digit nor separator. A point and a comma
    // both count as separator, whatever the user's settings say. Surplus decimals are dropped, not
    // rounded: "12,345" with 2 decimals gives 1234.
    bool negative = false;
    while (*text == u' ')
        ++text;
    if (*text == u'-') {
        negative = true;
        ++text;
    }
    long long whole = 0, fraction = 0;
    int digits = 0;
    bool after = false;
    for (; *text; ++text) {
        if (*text >= u'0' && *text <= u'9') {
            if (!after)
                whole = whole * 10 + (*text - u'0');
            else if (digits < decimals) {
                fraction = fraction * 10 + (*text - u'0');
                ++digits;
            }
            // Capped after each digit, so a long run of digits can't overflow even the wide type.
            if (whole > 0x7fffffff)
                whole = 0x7fffffff;
        } else if (*text == u'.' || *text == u',') {
            after = true;
        } else {
            break;
        }
    }
    // Fills up missing decimals: "1.5" with 2 decimals has fraction 5, which becomes 50, and the
    // result is 150.
    for (; digits < decimals && decimals <= 3 && decimals > 0; ++digits)
        fraction *= 10;
    long long scale = decimals == 1 ? 10 : decimals == 2 ? 100 : decimals == 3 ? 1000 : 1;
    long long v = whole * scale + fraction;
    if (v > 0x7fffffff)
        v = 0x7fffffff;
    return static_cast<LONG>(negative ? -v : v);
}

// Shows the value in the buddy, a sibling found by id. A value outside min to max is not written,
// and equal text is left alone so that the edit sends no needless change notice.
void WriteBuddy(HWND spinner, const Spinner &s) {
    HWND buddy = s.buddy ? GetDlgItem(GetParent(spinner), static_cast<int>(s.buddy)) : nullptr;
    if (!buddy || s.value < s.min || s.value > s.max)
        return;
    std::u16string text = FormatFixed(s.value, s.decimals);
    WCHAR now[64] = {};
    GetWindowTextW(buddy, now, 64);
    if (text != now)
        SetWindowTextW(buddy, text.c_str());
}

// Window procedure of the spinner. It keeps the number and writes it to the buddy edit; when that
// is the edit of a spin control, the edit's EN_CHANGE then carries the value through SpinStore
// into the setting.
LRESULT SpinnerProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto s = reinterpret_cast<Spinner *>(GetWindowLongPtrW(h, 0));
    switch (msg) {
    case WM_NCCREATE: {
        s = new Spinner;
        SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(s));
        auto cs = reinterpret_cast<const CREATESTRUCTW *>(l);
        // The settings arrive in the window's name, which may also be a resource ordinal instead
        // of a pointer; that case is read as an empty text.
        const WCHAR *p = cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : u"";
        // Each parse moves p on, so these lines must stay in the order of the text: minimum,
        // maximum, step, decimals, deferred, buddy, partner. In "0,500,5,1" the range is 0.0 to
        // 50.0 and the step 0.5.
        s->min = ParseSignedNumber(&p, u',');
        s->max = ParseSignedNumber(&p, u',');
        s->step = ParseSignedNumber(&p, u',');
        s->decimals = ParseSignedNumber(&p, u',');
        s->deferred = ParseSignedNumber(&p, u',');
        s->buddy = ParseNumber(&p, u',');
        s->partner = ParseNumber(&p, u';');
        // A step of 0 would make clicks and arrow keys do nothing; SPM_SETSTEP applies the same
        // rule.
        if (s->step == 0)
            s->step = 1;
        s->value = s->min;
        // The default handling must run and its answer be returned, because a zero here would stop
        // the window from being created.
        return DefWindowProcW(h, msg, w, l);
    }
    case WM_NCDESTROY:
        // The pointer is zeroed after the delete, so any later message takes the branch for a
        // window without state.
        delete s;
        SetWindowLongPtrW(h, 0, 0);
        return 0;
    default: break;
    }
    // Some messages arrive before WM_NCCREATE has made the state, and go to the default handling.
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    auto clamp = [&](LONG v) { return s->min < s->max ? (v < s->min ? s->min : v > s->max ? s->max : v) : v; };
    switch (msg) {
    // Here l packs two signed 16-bit bounds, the minimum in the low word. An l of 0 means keep the
    // range, so a range of 0 to 0 can't be set this way.
    case SPM_SETVALUERANGE:
        if (l) {
            s->min = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l)));
            s->max = static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l)));
        }
        s->value = clamp(static_cast<LONG>(w));
        return 0;
    // Both bounds are cut to 16 bits; SPM_GETMIN and SPM_GETMAX return them whole, which is why
    // RangeOf asks for those.
    case SPM_GETRANGE: return MAKELONG(static_cast<WORD>(s->min), static_cast<WORD>(s->max));
    case SPM_GETVALUE: return s->value;
    // A nonzero l also updates the buddy. WriteSpinEdit and SpinStore pass 0, as the edit already
    // has its text and must not be written back.
    case SPM_SETVALUE:
        s->value = clamp(static_cast<LONG>(w));
        if (l)
            WriteBuddy(h, *s);
        return 0;
    case SPM_GETDECIMALS: return s->decimals;
    case SPM_GETDEFERRED: return s->deferred;
    case SPM_SETDEFERRED: s->deferred = static_cast<LONG>(w); return 0;
    case SPM_GETSHOWN: return s->shown;
    case SPM_SETSHOWN: s->shown = static_cast<LONG>(w); return 0;
    case SPM_SETDECIMALS:
        s->decimals = static_cast<LONG>(w);
        if (l)
            WriteBuddy(h, *s);
        return 0;
    case SPM_GETNUMERICEDIT: return (GetWindowLongPtrW(h, GWL_STYLE) & 2) ? 1 : 0;
    case SPM_GETPARTNER:
        return s->partner ? reinterpret_cast<LRESULT>(GetDlgItem(GetParent(h), static_cast<int>(s->partner))) : 0;
    case SPM_GETSTEP: return s->step;
    case SPM_SETSTEP: s->step = w ? static_cast<LONG>(w) : 1; return 0;
    // Takes full-size bounds, unlike SPM_SETVALUERANGE. The value is pulled into the new range,
    // but the buddy is not rewritten.
    case SPM_SETRANGE:
        s->min = static_cast<LONG>(w);
        s->max = static_cast<LONG>(l);
        s->value = clamp(s->value);
        return 0;
    case SPM_GETMIN: return s->min;
    case SPM_GETMAX: return s->max;
    case WM_LBUTTONDOWN: {
        RECT r;
        GetClientRect(h, &r);
        // The lower half steps down, the upper half up: in a window 20 high, y 10 still counts up
        // and y 11 down.
        const bool down = static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l))) > r.bottom / 2;
        LONG v = clamp(s->value + (down ? -s->step : s->step));
        if (v != s->value) {
            s->value = v;
            WriteBuddy(h, *s);
        }
        return 0;
    }
    case WM_KEYDOWN:
        if (w == VK_UP || w == VK_DOWN) {
            s->value = clamp(s->value + (w == VK_DOWN ? -s->step : s->step));
            WriteBuddy(h, *s);
        }
        return 0;
    // Unknown private messages answer 0 and don't reach the default handling.
    default: return msg >= WM_USER ? 0 : DefWindowProcW(h, msg, w, l);
    }
}

std::u16string ClassName(LPCWSTR baseName, const char16_t *suffix) {
    return std::u16string(baseName ? baseName : u"") + suffix;
}

// Succeeds at once if the class is already there, so repeated initialization does no harm. The
// name is built by ClassName here and in UnregisterOwnClass, so both sides must pass the same base
// and suffix.
BOOL RegisterOwnClass(HINSTANCE instance, LPCWSTR baseName, const char16_t *suffix, WNDPROC proc) {
    std::u16string name = ClassName(baseName, suffix);
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(instance, name.c_str(), &wc))
        return TRUE;
    wc.cbSize = sizeof wc;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    // Room for one pointer at index 0, where SpinnerProc keeps its state.
    wc.cbWndExtra = sizeof(void *);
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = name.c_str();
    return RegisterClassExW(&wc) != 0;
}

void UnregisterOwnClass(HINSTANCE instance, LPCWSTR baseName, const char16_t *suffix) {
    std::u16string name = ClassName(baseName, suffix);
    UnregisterClassW(name.c_str(), instance);
}

BOOL SpinnerClassInit(HINSTANCE instance, LPCWSTR baseName) {
    return RegisterOwnClass(instance, baseName, u"_Spinner", SpinnerProc);
}
void SpinnerClassTerm(HINSTANCE instance, LPCWSTR baseName) { UnregisterOwnClass(instance, baseName, u"_Spinner"); }

struct SpinRange {
    HWND spinner;
    LONG min, max, decimals;
};

// Reads the limits from the spinner at idItem + 1. Without a usable one the spinner is null and
// the range 1 to 100 with no decimals applies, so callers must test the handle before sending to
// it.
SpinRange RangeOf(HWND window, const _CONTROL *c) {
    SpinRange r{Item(window, c, 1), 1, 100, 0};
    WCHAR cls[64] = {};
    // The SPM numbers start at WM_USER and mean something else to other window classes, so a
    // control without an underscore in its class name is not asked.
    if (!r.spinner || !GetClassNameW(r.spinner, cls, 64) || !FindCharW(cls, u'_')) {
        r.spinner = nullptr;
        return r;
    }
    r.min = static_cast<LONG>(SendMessageW(r.spinner, SPM_GETMIN, 0, 0));
    r.max = static_cast<LONG>(SendMessageW(r.spinner, SPM_GETMAX, 0, 0));
    r.decimals = static_cast<LONG>(SendMessageW(r.spinner, SPM_GETDECIMALS, 0, 0));
    return r;
}

// Same rule as inside the spinner: a range whose min is not below its max doesn't limit.
LONG Clamp(LONG v, const SpinRange &r) { return r.min < r.max ? (v < r.min ? r.min : v > r.max ? r.max : v) : v; }

// Shows a value in the edit and the spinner without storing it. PSF_UPDATING keeps the EN_CHANGE
// from SetWindowTextW out of SpinStore.
void WriteSpinEdit(HWND window, const _CONTROL *c, _PAGESTATE *state, const SpinRange &r, LONG v) {
    state->dwFlags |= PSF_UPDATING;
    SetWindowTextW(Item(window, c), FormatFixed(v, r.decimals).c_str());
    if (r.spinner)
        SendMessageW(r.spinner, SPM_SETVALUE, static_cast<WPARAM>(v), 0);
    state->dwFlags &= ~PSF_UPDATING;
}

// Handles hiding and disabling itself, because a spin edit can have a value forced on it in either
// state. Work is done only when the state changes, so the client hears of each change once and not
// on every refresh.
LONG SpinRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    const SpinRange r = RangeOf(window, c);
    HWND edit = Item(window, c);
    const LONG setting = GetSettingValue(state, c->uicbSetting);
    if (c->pHide && CheckDependency(c->pHide, state)) {
        if (StyleVisible(edit)) {
            // A hidden value of -1 means none is forced: the edit shows the setting and the
            // setting stays. Any other value is clamped, shown and stored before the client is
            // told and the windows disappear.
            WriteSpinEdit(window, c, state, r, Clamp(c->iHiddenValue == -1 ? setting : c->iHiddenValue, r));
            if (c->iHiddenValue != -1)
                StoreSetting(state, c->uicbSetting, Clamp(c->iHiddenValue, r));
            TellClient(state, window, c, UIREASON_HIDDEN);
            ShowControl(edit, SW_HIDE, state);
            if (r.spinner)
                ShowControl(r.spinner, SW_HIDE, state);
        }
        return 0;
    }
    if (!StyleVisible(edit)) {
        TellClient(state, window, c, UIREASON_SHOWN);
        ShowControl(edit, SW_SHOWNORMAL, state);
        if (r.spinner)
            ShowControl(r.spinner, SW_SHOWNORMAL, state);
    }
    // Membership in the disabled set disables the control too, but never forces a value; only the
    // control's own condition does.
    const bool inSet = InDisabledSet(state, c->idItem);
    if (inSet || (c->pDisable && CheckDependency(c->pDisable, state))) {
        if (IsWindowEnabled(edit)) {
            // The value forced while disabled is the setting's, as the
            // model's tables mean it, not only what the edit shows.
            if (!inSet && c->iDisabledValue != -1 && c->iDisabledValue != setting) {
                WriteSpinEdit(window, c, state, r, Clamp(c->iDisabledValue, r));
                StoreSetting(state, c->uicbSetting, Clamp(c->iDisabledValue, r));
            }
            TellClient(state, window, c, UIREASON_DISABLED);
            EnableWindow(edit, FALSE);
            if (r.spinner)
                EnableWindow(r.spinner, FALSE);
        }
    } else if (!IsWindowEnabled(edit)) {
        TellClient(state, window, c, UIREASON_ENABLED);
        EnableWindow(edit, TRUE);
        if (r.spinner)
            EnableWindow(r.spinner, TRUE);
    }
    // Clamping here affects the display alone: a setting of 150 in a range of 1 to 100 is shown as
    // 100 and not stored.
    if (!ClientShows(window, c, state))
        WriteSpinEdit(window, c, state, r, Clamp(setting, r));
    return 0;
}

LONG SpinInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 0 : SpinRefresh(window, c, state);
}

// Stores what was typed, clamped to the range. The edit keeps the user's text, so typing isn't
// disturbed: "250" with a maximum of 100 stores 100 and still reads "250". An empty edit counts as
// 0 before clamping.
LONG_PTR SpinStore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *, LONG_PTR result) {
    if (code != EN_CHANGE || (state->dwFlags & PSF_UPDATING))
        return result;
    const SpinRange r = RangeOf(window, c);
    WCHAR text[32] = {};
    GetWindowTextW(Item(window, c), text, 32);
    const LONG v = Clamp(ParseFixed(text, r.decimals), r);
    if (v == GetSettingValue(state, c->uicbSetting))
        return result;
    if (r.spinner)
        SendMessageW(r.spinner, SPM_SETVALUE, static_cast<WPARAM>(v), 0);
    SetSettingValue(state, c->uicbSetting, v);
    MarkChanged(state);
    return 1;
}

LONG SpinCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR) {
    if (item != c->idItem)
        return 0;
    if (HasClient(state, c))
        return ClientCommand(window, c, state, item, code);
    return static_cast<LONG>(SpinStore(window, c, state, code, nullptr, 0));
}

// Serves an up-down control numbered idItem + 2. Its delta is added to the setting and clamped: 98
// plus 5 with a maximum of 100 gives 100. At the limit nothing changes and the answer is 0.
LONG SpinNotify(HWND window, const _CONTROL *c, _PAGESTATE *state, NMHDR *nm) {
    if ((state->dwFlags & PSF_UPDATING) || nm->code != UDN_DELTAPOS || nm->idFrom != c->idItem + 2)
        return 0;
    if (HasClient(state, c)) {
        // The client receives the notice structure itself, not an item number, so ClientCommand
        // can't be used.
        LONG_PTR r = TellClient(state, window, c, UIREASON_COMMAND, static_cast<LONG>(UDN_DELTAPOS), nm);
        if (r)
            MarkChanged(state);
        return static_cast<LONG>(r);
    }
    const SpinRange r = RangeOf(window, c);
    const LONG v = Clamp(GetSettingValue(state, c->uicbSetting) + reinterpret_cast<NMUPDOWN *>(nm)->iDelta, r);
    if (v == GetSettingValue(state, c->uicbSetting))
        return 0;
    WriteSpinEdit(window, c, state, r, v);
    SetSettingValue(state, c->uicbSetting, v);
    MarkChanged(state);
    return 1;
}

BOOL SpinOwns(const _CONTROL *c, DWORD item, _PAGESTATE *) { return item == c->idItem || item == c->idItem + 1; }

LONG SpinDisable(HWND window, const _CONTROL *c, _PAGESTATE *) {
    EnableWindow(Item(window, c), FALSE);
    EnableWindow(Item(window, c, 1), FALSE);
    return 1;
}

// The work is done on the test call: it resets the spinner's shown value to 0 and answers 1, with
// or without a spinner. The real call does nothing.
LONG SpinRestore(HWND window, const _CONTROL *c, _PAGESTATE *, LONG test, const BYTE *) {
    if (!test)
        return 0;
    if (HWND spinner = Item(window, c, 1))
        SendMessageW(spinner, SPM_SETSHOWN, 0, 0);
    return 1;
}

// Runs the whole refresh, so dependencies and the client take part, unlike ListShow and EditShow.
LONG_PTR SpinShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    SpinRefresh(window, c, state);
    return result;
}

// ---- Scroll bars and trackbars ----

struct SliderRange {
    LONG min, max, page;
};

bool IsTrackbar(const _CONTROL *c) { return c->iType == 39 || c->iType == 40; }

// The range a slider's window text gives: minimum, maximum, page step.
SliderRange SliderOf(HWND slider) {
    // The text is read anew on each call and is the only place the range and page step are kept,
    // so changing the window text changes the limits.
    WCHAR text[80] = {};
    GetWindowTextW(slider, text, 80);
    const WCHAR *p = text;
    SliderRange r{};
    r.min = ParseSignedNumber(&p, u',');
    r.max = ParseSignedNumber(&p, u',');
    r.page = ParseSignedNumber(&p, u',');
    return r;
}

void SetPosition(HWND slider, const _CONTROL *c, LONG v) {
    if (IsTrackbar(c))
        SendMessageW(slider, TBM_SETPOS, TRUE, v);
    else
        SetScrollPos(slider, SB_CTL, v, TRUE);
}

// The range is set before the position, because the control holds a position within the range it
// has at that moment.
LONG ScrollRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    ApplyControlDependencies(window, c, state);
    HWND slider = Item(window, c);
    const SliderRange r = SliderOf(slider);
    if (IsTrackbar(c)) {
        // This message carries both bounds as 16-bit halves, so trackbar ranges have to fit them;
        // the scroll bar call below takes full-size bounds.
        SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELONG(static_cast<WORD>(r.min), static_cast<WORD>(r.max)));
        SendMessageW(slider, TBM_SETPAGESIZE, 0, r.page);
    } else {
        SetScrollRange(slider, SB_CTL, r.min, r.max, FALSE);
    }
    if (!ClientShows(window, c, state))
        SetPosition(slider, c, GetSettingValue(state, c->uicbSetting));
    return 0;
}

LONG ScrollInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 0 : ScrollRefresh(window, c, state);
}

// Works out the new value from the setting, not from the control's position, since a scroll bar
// doesn't move its own thumb. The trackbar notice codes equal the SB codes, so one switch serves
// both.
LONG_PTR ScrollStep(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *pointer,
                    LONG_PTR result) {
    HWND slider = Item(window, c);
    const SliderRange r = SliderOf(slider);
    const LONG setting = GetSettingValue(state, c->uicbSetting);
    LONG v = setting;
    switch (code) {
    case SB_LINEUP: v -= 1; break;
    case SB_LINEDOWN: v += 1; break;
    case SB_PAGEUP: v -= r.page; break;
    case SB_PAGEDOWN: v += r.page; break;
    case SB_THUMBPOSITION:
    // Thumb moves carry an absolute position through the pointer; with a null pointer the setting
    // is kept.
    case SB_THUMBTRACK: v = pointer ? static_cast<LONG>(*static_cast<const LONG_PTR *>(pointer)) : v; break;
    case SB_TOP: v = r.min; break;
    case SB_BOTTOM: v = r.max; break;
    default: break;
    }
    // Setting 95 with a page of 10 and a maximum of 100 goes to 105 and is pulled back to 100. A
    // range with min above max is not applied.
    if (r.min <= r.max)
        v = v < r.min ? r.min : v > r.max ? r.max : v;
    if (v == setting)
        return result;
    SetSettingValue(state, c->uicbSetting, v);
    MarkChanged(state);
    // Moves the thumb to the stored value, which may differ from where the user dragged it once it
    // has been clamped.
    SetPosition(slider, c, v);
    return 1;
}

LONG ScrollCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR position) {
    if (item != c->idItem)
        return 0;
    if (HasClient(state, c)) {
        // The client is given the address of the position, where ClientCommand would pass the item
        // number.
        LONG_PTR r = TellClient(state, window, c, UIREASON_COMMAND, code, &position);
        if (r)
            MarkChanged(state);
        return static_cast<LONG>(r);
    }
    return static_cast<LONG>(ScrollStep(window, c, state, code, &position, 0));
}

// Sets only the position and relies on ScrollRefresh having set the range before.
LONG_PTR ScrollShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    SetPosition(Item(window, c), c, GetSettingValue(state, c->uicbSetting));
    return result;
}

// ---- The image-map window: a place for pictures ----

LRESULT ImageProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_USER + 1)
        return 0;
    // Claims the whole window as client area, so mouse input comes here.
    if (msg == WM_NCHITTEST)
        return HTCLIENT;
    return DefWindowProcW(h, msg, w, l);
}

BOOL ImageClassInit(HINSTANCE instance, LPCWSTR baseName) {
    return RegisterOwnClass(instance, baseName, u"_Image", ImageProc);
}
void ImageClassTerm(HINSTANCE instance, LPCWSTR baseName) { UnregisterOwnClass(instance, baseName, u"_Image"); }

LONG ImageRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    ApplyControlDependencies(window, c, state);
    return 0;
}

LONG ImageInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 0 : ImageRefresh(window, c, state);
}

}  // namespace

// One table serves list boxes and combo boxes, since MessagesOf picks the messages from the
// control's type on each call. ListSelect is used twice: through ListCommand and directly as
// ScrollValue.
const _CTLTYPE kTypeCombo = {.Init = ListInit,
                             .Refresh = ListRefresh,
                             .Command = ListCommand,
                             .Apply = ApplyFrame,
                             .RestoreDefault = ListRestore,
                             .Destroy = DestroyFrame,
                             .ShowValue = ListShow,
                             .ScrollValue = ListSelect};
const _CTLTYPE kTypeList = kTypeCombo;

const _CTLTYPE kTypeEdit = {.Init = EditInit,
                            .Refresh = EditRefresh,
                            .Command = EditCommand,
                            .RestoreDefault = EditRestore,
                            .ShowValue = EditShow,
                            .ScrollValue = EditStore};

// The plain edit plus a second control at idItem + 1, which it owns and disables along with the
// edit.
const _CTLTYPE kTypeFileEdit = {.Init = EditInit,
                                .Refresh = EditRefresh,
                                .Command = EditCommand,
                                .OwnsItem = FileEditOwns,
                                .RestoreDefault = EditRestore,
                                .Disable = FileEditDisable,
                                .ShowValue = EditShow,
                                .ScrollValue = EditStore};

const _CTLTYPE kTypeSpin = {.Init = SpinInit,
                            .Refresh = SpinRefresh,
                            .Command = SpinCommand,
                            .OwnsItem = SpinOwns,
                            .RestoreDefault = SpinRestore,
                            .Notify = SpinNotify,
                            .Disable = SpinDisable,
                            .ShowValue = SpinShow,
                            .ScrollValue = SpinStore};

// Has only class registration, as the spinner does its work in its window procedure and is
// addressed by messages from the spin edit.
const _CTLTYPE kTypeSpinner = {.ClassInit = SpinnerClassInit, .ClassTerm = SpinnerClassTerm};

const _CTLTYPE kTypeScroll = {.Init = ScrollInit,
                              .Refresh = ScrollRefresh,
                              .Command = ScrollCommand,
                              .ShowValue = ScrollShow,
                              .ScrollValue = ScrollStep};

const _CTLTYPE kTypeImageMap = {
    .Init = ImageInit, .Refresh = ImageRefresh, .ClassInit = ImageClassInit, .ClassTerm = ImageClassTerm};

}  // namespace uicore
