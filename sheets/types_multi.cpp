// The multiple-selection list (control type 14): the chosen entries of a
// list box are kept as a list of values in N consecutive settings, in the
// order in which they were chosen, the rest of the N filled with 0.  The
// entry of value 0 stands for "none" and excludes every other.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "controls.h"

namespace uicore {

namespace {

constexpr WCHAR kPropMulti[] = u"TV_UI_MS";
// The cap serves twice: Add and AddFromClient take no entry beyond the 256th, and Synchronise lets
// the recorded picks grow no longer than this.
constexpr size_t kMaxEntries = 256;
constexpr size_t kEntryChars = 41;

// One row of the list. Its position is first the index in the entries vector and then the row
// number the list box returns in Refill; EntryAt relies on the two being equal.
struct Entry {
    std::u16string text;
    LONG value;
    int position;
};
struct Pick {
    LONG value;
    int position;
};

// State attached to the list box window, which outlives single calls: MultiCommand needs the
// earlier picks to tell which selection is new, since a list box reports only what is selected,
// not in which order.
struct MultiSelect : ControlRecord {
    std::vector<Entry> entries;
    bool filled = false;
    std::vector<Pick> picks;   // oldest first
    int lowest = -1, last = -1;
};

// The number of settings the selections are kept in.
DWORD Slots(const _CONTROL *c) { return c->uicbSetting == UI_NONE ? 0 : c->cSettingWords; }
// Each slot is a four-byte setting, so with uicbSetting 100 the third slot (i = 2) is at 108.
LONG SlotUicb(const _CONTROL *c, DWORD i) { return c->uicbSetting + static_cast<LONG>(4 * i); }

// Creates the record on first use. The result can be null, which FillAndSelect checks;
// MultiDestroy drops the record again.
MultiSelect *RecordFor(HWND box) {
    if (MultiSelect *m = RecordOf<MultiSelect>(box, kPropMulti))
        return m;
    return static_cast<MultiSelect *>(AttachRecord(box, kPropMulti, new (std::nothrow) MultiSelect));
}

// LB_GETSEL answers LB_ERR, a negative number, for a row that does not exist, so only a positive
// result counts as selected.
bool Selected(HWND box, int pos) { return SendMessageW(box, LB_GETSEL, static_cast<WPARAM>(pos), 0) > 0; }
void Select(HWND box, int pos, bool on) {
    SendMessageW(box, LB_SETSEL, on ? TRUE : FALSE, static_cast<LPARAM>(pos));
}

const Entry *EntryAt(const MultiSelect &m, int pos) {
    return pos >= 0 && static_cast<size_t>(pos) < m.entries.size() ? &m.entries[static_cast<size_t>(pos)] : nullptr;
}
// With duplicate values the first entry wins, so the "none" that Refill puts in front is found
// before any client entry of value 0.
const Entry *EntryOfValue(const MultiSelect &m, LONG value) {
    for (const Entry &e : m.entries)
        if (e.value == value)
            return &e;
    return nullptr;
}
bool IsNone(const Pick &p) { return p.value == 0; }

void Add(MultiSelect &m, LONG value, const WCHAR *text) {
    if (m.entries.size() >= kMaxEntries)
        return;
    std::u16string t = text ? text : u"";
    // Longer texts are cut to 41 UTF-16 units, not counting the terminator.
    if (t.size() > kEntryChars)
        t.resize(kEntryChars);
    m.entries.push_back(Entry{std::move(t), value, static_cast<int>(m.entries.size())});
}

BOOL AddFromClient(void *context, const UI_LISTENTRY *entry) {
    auto *m = static_cast<MultiSelect *>(context);
    if (!entry || m->entries.size() >= kMaxEntries)
        return FALSE;
    Add(*m, entry->value, entry->text);
    return TRUE;
}

// The entries: with a client, "none" from item 0 and then the client's;
// without, the items' texts numbered from 0.
void Refill(HWND window, const _CONTROL *c, _PAGESTATE *state, MultiSelect &m) {
    m.entries.clear();
    if (HasClient(state, c)) {
        Add(m, 0, c->pSettings && c->cItems ? StateString(state, static_cast<DWORD>(c->pSettings[0].value), 0) : nullptr);
        UI_LISTENUM enumeration{&AddFromClient, &m};
        TellClient(state, window, c, UIREASON_ITEM_TEXT, UI_ENUMERATE_ENTRIES, &enumeration);
    } else {
        for (DWORD i = 0; c->pSettings && i < c->cItems && i < kMaxEntries; ++i)
            Add(m, static_cast<LONG>(i), StateString(state, static_cast<DWORD>(c->pSettings[i].value), 0));
    }
    HWND box = Item(window, c);
    SendMessageW(box, LB_RESETCONTENT, 0, 0);
    // LB_INSERTSTRING with -1 appends without sorting, even in a list box with the sort style,
    // which keeps rows in step with the entries vector. LB_ADDSTRING could reorder them and break
    // EntryAt.
    for (Entry &e : m.entries)
        e.position = static_cast<int>(SendMessageW(box, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                                                   reinterpret_cast<LPARAM>(e.text.c_str())));
    m.filled = true;
}

// The recorded selections from the settings, up to the first 0.
void SelectFromSettings(HWND box, const _CONTROL *c, _PAGESTATE *state, MultiSelect &m) {
    // Row -1 addresses all rows of a multiple-selection list box, so this clears the whole
    // selection.
    Select(box, -1, false);
    m.picks.clear();
    for (DWORD i = 0; i < Slots(c); ++i) {
        const LONG v = GetSettingValue(state, SlotUicb(c, i));
        if (v == 0)
            break;
        // Values without an entry are skipped, and repeats count once: settings 5, 5, 9, 0 give
        // the picks 5, 9. A leading 0 gives no picks, and Synchronise then selects "none".
        if (const Entry *e = EntryOfValue(m, v)) {
            const bool again = std::any_of(m.picks.begin(), m.picks.end(), [&](const Pick &p) { return p.value == v; });
            if (!again) {
                Select(box, e->position, true);
                m.picks.push_back(Pick{v, e->position});
            }
        }
    }
}

// Brings the recorded selections and the list box's into line.
void Synchronise(HWND box, const _CONTROL *c, MultiSelect &m) {
    const DWORD n = Slots(c);
    // Selections the list no longer holds go.
    std::erase_if(m.picks, [&](const Pick &p) {
        const Entry *e = EntryAt(m, p.position);
        return !e || e->value != p.value || !Selected(box, p.position);
    });
    const auto count = static_cast<int>(m.entries.size());
    const bool hadNone = std::any_of(m.picks.begin(), m.picks.end(), IsNone);
    // "None" chosen anew clears every other choice.
    const Entry *none = EntryOfValue(m, 0);
    if (none && !hadNone && Selected(box, none->position)) {
        for (const Pick &p : m.picks)
            Select(box, p.position, false);
        m.picks.clear();
        for (int pos = 0; pos < count; ++pos)
            if (pos != none->position && Selected(box, pos))
                Select(box, pos, false);
        m.picks.push_back(Pick{0, none->position});
    }
    // Entries chosen in the list and not yet recorded join at the end.
    int chosen = 0;
    for (int pos = 0; pos < count; ++pos)
        chosen += Selected(box, pos) ? 1 : 0;
    // Rows that became selected together are recorded from top to bottom, as their order of choice
    // is unknown.
    for (int pos = 0; pos < count; ++pos) {
        if (!Selected(box, pos))
            continue;
        if (std::any_of(m.picks.begin(), m.picks.end(), [&](const Pick &p) { return p.position == pos; }))
            continue;
        const Entry &e = m.entries[static_cast<size_t>(pos)];
        if (e.value == 0 && chosen >= 2) {
            Select(box, pos, false);
            continue;
        }
        if (m.picks.size() >= kMaxEntries) {
            auto oldest = std::find_if_not(m.picks.begin(), m.picks.end(), IsNone);
            if (oldest == m.picks.end())
                continue;
            Select(box, oldest->position, false);
            m.picks.erase(oldest);
        }
        m.picks.push_back(Pick{e.value, pos});
        m.last = pos;
    }
    if (m.picks.empty() && none) {
        Select(box, none->position, true);
        m.picks.push_back(Pick{0, none->position});
    }
    // Here "none" was recorded earlier and a real choice has joined it: picks 0, 5 become 5.
    if (m.picks.size() > 1) {
        auto it = std::find_if(m.picks.begin(), m.picks.end(), IsNone);
        if (it != m.picks.end()) {
            Select(box, it->position, false);
            m.picks.erase(it);
        }
    }
    // The oldest choices give way when the slots run out: with three slots, 2, 5, 7 plus a new 9
    // leaves 5, 7, 9. With no slots one pick may still stay.
    while (m.picks.size() > std::max<DWORD>(n, 1)) {
        Select(box, m.picks.front().position, false);
        m.picks.erase(m.picks.begin());
    }
    m.lowest = -1;
    for (const Pick &p : m.picks)
        if (m.lowest < 0 || p.position < m.lowest)
            m.lowest = p.position;
}

// Writes the recorded values in order and 0 into the rest; whether any
// setting changed.
bool Store(const _CONTROL *c, _PAGESTATE *state, const MultiSelect &m) {
    bool changed = false;
    for (DWORD i = 0; i < Slots(c); ++i) {
        const LONG v = i < m.picks.size() ? m.picks[i].value : 0;
        // StoreSetting stands left of the || so that it runs for every slot even after a change
        // was seen. With four slots, picks 7, 3 are written as 7, 3, 0, 0.
        changed = StoreSetting(state, SlotUicb(c, i), v) || changed;
    }
    return changed;
}

void FillAndSelect(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    HWND box = Item(window, c);
    MultiSelect *m = box ? RecordFor(box) : nullptr;
    if (!m)
        return;
    // The first call always fills the list. Later ones do so only if a client answers
    // UIREASON_QUERY with 0; without a client the texts stay as first loaded.
    bool refill = !m->filled;
    if (m->filled && HasClient(state, c))
        refill = TellClient(state, window, c, UIREASON_QUERY) == 0;
    if (refill)
        Refill(window, c, state, *m);
    // Must follow Refill, because this rebuilds the picks with the new row positions. The settings
    // are only read here, so showing the list does not alter them.
    SelectFromSettings(box, c, state, *m);
    Synchronise(box, c, *m);
    if (m->lowest >= 0)
        SendMessageW(box, LB_SETTOPINDEX, static_cast<WPARAM>(m->lowest), 0);
}

LONG MultiInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    if (first)
        return 0;
    ApplyControlDependencies(window, c, state);
    FillAndSelect(window, c, state);
    return 0;
}

LONG MultiRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) { return MultiInit(window, c, state, 0); }

LONG MultiCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR) {
    if (item != c->idItem || (code != LBN_SELCHANGE && code != LBN_SELCANCEL))
        return 0;
    HWND box = Item(window, c);
    // Looks the record up without creating one, so a notification before the first fill changes
    // nothing.
    MultiSelect *m = RecordOf<MultiSelect>(box, kPropMulti);
    if (!m)
        return 0;
    Synchronise(box, c, *m);
    return Store(c, state, *m) ? 1 : 0;
}

LONG MultiRestore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG test, const BYTE *defaults) {
    if (test || !c->fRestore || Slots(c) == 0)
        return 0;
    if (!defaults)
        defaults = state->pEntry ? state->pEntry->pSettings2 : nullptr;
    const DWORD bytes = 4 * Slots(c);
    const LONG pos = SettingOffset(state, c->uicbSetting, bytes);
    // Equal bytes count as nothing to restore, so the state is marked changed only for a real
    // difference. With three slots, 12 bytes are compared.
    if (!defaults || pos < 0 || std::memcmp(PageStateCurrent(state) + pos, defaults + pos, bytes) == 0)
        return 0;
    std::memcpy(PageStateCurrent(state) + pos, defaults + pos, bytes);
    MarkChanged(state);
    // The list box still shows the old choices, so the picks are rebuilt from the restored
    // settings.
    FillAndSelect(window, c, state);
    return 1;
}

LONG MultiDestroy(HWND window, const _CONTROL *c, _PAGESTATE *) {
    DropRecord(Item(window, c), kPropMulti);
    return 0;
}

}  // namespace

// Init, Refresh and RestoreDefault carry settings into the list box through FillAndSelect; Command
// goes the other way, through Synchronise and Store.
const _CTLTYPE kTypeMultiSelect = {.Init = MultiInit,
                                   .Refresh = MultiRefresh,
                                   .Command = MultiCommand,
                                   .RestoreDefault = MultiRestore,
                                   .Destroy = MultiDestroy};

}  // namespace uicore
