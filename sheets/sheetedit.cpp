// Run-time sheet edits (UI slots 34 to 42): a client changes what one
// open sheet shows without touching the model's tables.  Strings are
// overridden by id for the whole sheet; the first edit of a page or
// dialog gives the sheet a private copy of its controls, which every later
// walk of that page uses.  Everything the edits make lives in the sheet's
// memory ring and goes with the sheet.
#include "sheetedit.h"

#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "engine.h"

namespace uicore {

namespace {

// ---- The memory ring ----

struct RingBlock {
    // The list is circular and the anchor links to itself when the ring is empty, so linking and
    // unlinking never meet a null neighbour.
    RingBlock *next;
    RingBlock *prev;
    size_t size;
};
// The size is rounded up to a multiple of 16, so that what follows the header keeps the block's
// own alignment up to 16 bytes. A 24-byte RingBlock, for example, takes 32.
constexpr size_t kRingHeader = (sizeof(RingBlock) + 15) & ~size_t(15);

// Returns zeroed memory tied to the sheet, or null. The first call also makes the anchor, a bare
// header that holds no data and marks where the ring starts and ends. If only the block's own
// allocation fails, the anchor stays and serves the next call.
void *RingAlloc(_PAGESTATE *state, size_t size) {
    auto anchor = static_cast<RingBlock *>(state->pRing);
    if (!anchor) {
        anchor = static_cast<RingBlock *>(MemAlloc(kRingHeader));
        if (!anchor)
            return nullptr;
        anchor->next = anchor->prev = anchor;
        anchor->size = 0;
        state->pRing = anchor;
    }
    auto block = static_cast<RingBlock *>(MemAlloc(kRingHeader + size));
    if (!block)
        return nullptr;
    std::memset(block, 0, kRingHeader + size);
    block->size = size;
    // The new block takes over anchor->next before that link is overwritten; turning the order
    // round would lose the rest of the ring.
    block->next = anchor->next;
    block->prev = anchor;
    anchor->next->prev = block;
    anchor->next = block;
    return reinterpret_cast<BYTE *>(block) + kRingHeader;
}

// Takes only pointers that RingAlloc returned, since the header is found by stepping back
// kRingHeader bytes. The neighbours are joined first, so ReleaseSheetEdits does not meet the block
// again.
void RingFree(void *p) {
    if (!p)
        return;
    auto block = reinterpret_cast<RingBlock *>(static_cast<BYTE *>(p) - kRingHeader);
    block->prev->next = block->next;
    block->next->prev = block->prev;
    MemFree(block);
}

// Room and count are in elements, and room must be at least count. Places beyond count stay zero
// from RingAlloc. The copy is bytewise, so pointers inside the elements still lead to the same
// targets.
template <typename T> T *RingCopy(_PAGESTATE *state, const T *from, size_t count, size_t room) {
    auto to = static_cast<T *>(RingAlloc(state, room * sizeof(T)));
    if (to && from && count)
        std::memcpy(static_cast<void *>(to), from, count * sizeof(T));
    return to;
}

// ---- The edit records ----

enum : DWORD { kString = 1, kControls = 2 };

struct EditRecord {
    DWORD id;
    DWORD kind;
    DWORD size;   // string: bytes with the terminator; controls: their count
    void *data;   // string: the sheet's copy of the text; controls: the array
};

// Ordered by kind, then by id.
using EditTree = std::map<std::pair<DWORD, DWORD>, EditRecord>;

// The tree is created only when make is set, so lookups on a sheet without edits allocate nothing.
// The map itself lives on the heap, not in the ring, and is deleted separately.
EditTree *Tree(_PAGESTATE *state, bool make) {
    if (!state->pEditRoot && make)
        state->pEditRoot = new (std::nothrow) EditTree;
    return static_cast<EditTree *>(state->pEditRoot);
}

// The pointer stays good while other records come and go, because a std::map does not move its
// nodes; erasing this very record ends it.
EditRecord *Find(_PAGESTATE *state, DWORD kind, DWORD id) {
    EditTree *tree = Tree(state, false);
    if (!tree)
        return nullptr;
    auto it = tree->find({kind, id});
    return it == tree->end() ? nullptr : &it->second;
}

// The sheet keeps a copy of an override: the caller's text need not stay.
WCHAR *CopyText(_PAGESTATE *state, LPCWSTR text, DWORD *bytes) {
    // Text longer than kStringChars - 1 characters is cut there. The byte count includes the
    // terminator: "OK" gives 2 characters and 6 bytes.
    const size_t chars = plat::wnlen(text, kStringChars - 1);
    auto copy = static_cast<WCHAR *>(RingAlloc(state, (chars + 1) * sizeof(WCHAR)));
    if (copy) {
        std::memcpy(copy, text, chars * sizeof(WCHAR));
        copy[chars] = 0;
        *bytes = static_cast<DWORD>((chars + 1) * sizeof(WCHAR));
    }
    return copy;
}

// Callers first make sure that the id has no record yet. Assigning over one would drop the pointer
// to the older copy, which would then stay in the ring until the sheet ends.
bool AddOverride(_PAGESTATE *state, DWORD id, LPCWSTR text) {
    EditTree *tree = Tree(state, true);
    DWORD bytes = 0;
    WCHAR *copy = tree ? CopyText(state, text, &bytes) : nullptr;
    if (!copy)
        return false;
    (*tree)[{kString, id}] = EditRecord{id, kString, bytes, copy};
    return true;
}

// ---- Private control arrays ----

const _TAB *ModelPage(const _PAGESTATE *state, DWORD pageId) {
    // Tabs are searched before dialogs, so a tab wins when both carry the same id. A missing
    // request or list counts as empty.
    const _UIREQUEST *req = state->pRequest;
    const _TABLIST *tabs = req ? req->lpTabList : nullptr;
    for (DWORD i = 0; tabs && tabs->pTabs && i < tabs->cTabs; ++i)
        if (tabs->pTabs[i].idDialog == pageId)
            return &tabs->pTabs[i];
    const _DIALOGLIST *dialogs = req ? req->lpDialogList : nullptr;
    for (DWORD i = 0; dialogs && dialogs->pDialogs && i < dialogs->cDialogs; ++i)
        if (dialogs->pDialogs[i].tab.idDialog == pageId)
            return &dialogs->pDialogs[i].tab;
    return nullptr;
}

// The sheet's own controls of a page or dialog, made on the first edit.
_CONTROL *PrivateControls(_PAGESTATE *state, DWORD pageId, DWORD *count) {
    // A page edited before returns its existing array, so successive edits add up instead of
    // starting again from the model.
    if (EditRecord *r = Find(state, kControls, pageId)) {
        *count = r->size;
        return static_cast<_CONTROL *>(r->data);
    }
    const _TAB *tab = ModelPage(state, pageId);
    EditTree *tree = tab ? Tree(state, true) : nullptr;
    if (!tree || !tab->pControls || tab->cControls == 0)
        return nullptr;
    // Only the control structures are copied. Their item and group pointers still lead into the
    // model's tables, so an edit must replace those arrays and never write through them.
    _CONTROL *copy = RingCopy(state, tab->pControls, tab->cControls, tab->cControls);
    if (!copy)
        return nullptr;
    (*tree)[{kControls, pageId}] = EditRecord{pageId, kControls, tab->cControls, copy};
    *count = tab->cControls;
    return copy;
}

// Finds the first control with the id; a later duplicate is not reached. The private copy is made
// before the search, so an unknown itemId on a known page still leaves one behind. The returned
// pointer lasts until ReleaseSheetEdits, since the array is never moved.
_CONTROL *EditedControl(_PAGESTATE *state, DWORD pageId, DWORD itemId) {
    DWORD n = 0;
    _CONTROL *list = state ? PrivateControls(state, pageId, &n) : nullptr;
    for (DWORD i = 0; list && i < n; ++i)
        if (list[i].idItem == itemId)
            return &list[i];
    return nullptr;
}

// ---- Watch lists ----

constexpr DWORD kWatchBytes = (UI_MAX_WATCH + 1) * sizeof(LONG);

void AddItemPrograms(std::vector<DEPPROG> &programs, const _Setting *items, DWORD count) {
    for (DWORD i = 0; items && i < count; ++i)
        programs.push_back(items[i].pProgram);
}

// The settings the programs read, and the bound setting itself, so that
// the control still follows its own setting when it changes elsewhere.
const LONG *WatchList(_PAGESTATE *state, LONG bound, const std::vector<DEPPROG> &programs) {
    // The list is built in a scratch buffer of full size and then copied to the ring at its real
    // length, ended by -1. Null means that memory ran out, and callers then keep the list they
    // had.
    LONG *list = static_cast<LONG *>(MemAlloc(kWatchBytes));
    if (!list)
        return nullptr;
    DWORD n = 0;
    if (bound != UI_NONE)
        list[n++] = bound;
    list[n] = -1;
    // Null programs and those that are always true are passed over.
    for (DEPPROG p : programs)
        if (p && !DepIsAlways(p))
            CompileDependencyList(p, &list, kWatchBytes, FALSE);
    // Each setting once.
    DWORD kept = 0;
    // Duplicates are squeezed out in place, which works because kept never runs ahead of i. The
    // list 7, 3, 7, -1 becomes 7, 3, -1, with kept at 2 and three entries copied.
    for (DWORD i = 0; i <= UI_MAX_WATCH && list[i] != -1; ++i) {
        bool seen = false;
        for (DWORD j = 0; j < kept && !seen; ++j)
            seen = list[j] == list[i];
        if (!seen)
            list[kept++] = list[i];
    }
    list[kept] = -1;
    const LONG *copy = RingCopy<LONG>(state, list, kept + 1, kept + 1);
    MemFree(list);
    return copy;
}

// An image map's groups get their own lists too, written into the sheet's
// copy of the groups (made here unless the edit already made one), never
// into the model's.
void RebuildWatchList(_PAGESTATE *state, _CONTROL *c, bool groupsOwned) {
    std::vector<DEPPROG> programs{c->pDisable, c->pHide};
    if (c->iType == CTLTYPE_IMAGEMAP && c->pGroups) {
        // The const_cast is allowed only because the caller vouches that the array is the sheet's
        // own. Passing true for a model array would write into the model.
        _IMAGEGROUP *groups = groupsOwned ? const_cast<_IMAGEGROUP *>(c->pGroups)
                                          : RingCopy(state, c->pGroups, c->cItems, c->cItems);
        if (!groups)
            return;
        c->pGroups = groups;
        for (DWORD g = 0; g < c->cItems; ++g) {
            std::vector<DEPPROG> own{groups[g].pProgram};
            AddItemPrograms(own, groups[g].pPictures, groups[g].cPictures);
            if (const LONG *w = WatchList(state, groups[g].uicbSetting, own))
                groups[g].pWatch = w;
            // The control's own list also takes in what its groups' programs read, on top of the
            // list each group gets.
            programs.insert(programs.end(), own.begin(), own.end());
        }
    } else if (c->iType != CTLTYPE_IMAGEMAP) {
        AddItemPrograms(programs, c->pSettings, c->cItems);
    }
    const LONG bound = c->cSettingWords ? c->uicbSetting : UI_NONE;
    if (const LONG *w = WatchList(state, bound, programs))
        c->pWatch = w;
}

// ---- Item edits ----

enum class ItemEdit { Insert, Replace, Delete };

// The item array an edit works on: the control's own (group 0) or that of
// group g of an image map, whose groups the sheet then keeps a copy of.
bool EditedItems(_PAGESTATE *state, _CONTROL *c, LONG group, const _Setting **items, DWORD *count,
                 _IMAGEGROUP **owner) {
    *owner = nullptr;
    if (group == 0) {
        *items = c->iType == CTLTYPE_IMAGEMAP ? nullptr : c->pSettings;
        *count = *items ? c->cItems : 0;
        return c->iType != CTLTYPE_IMAGEMAP;
    }
    if (c->iType != CTLTYPE_IMAGEMAP || group < 0 || static_cast<DWORD>(group) >= c->cItems || !c->pGroups)
        return false;
    // Each edit of a group copies the group array anew, even when the control already has a
    // private one. The older copy stays in the ring until the sheet ends.
    _IMAGEGROUP *groups = RingCopy(state, c->pGroups, c->cItems, c->cItems);
    if (!groups)
        return false;
    c->pGroups = groups;
    *owner = &groups[group];
    *items = (*owner)->pPictures;
    *count = (*owner)->cPictures;
    return true;
}

// Builds a new item array instead of changing the old one, which may still be the model's. The
// item structure is copied, but pointers in it, such as pProgram, are taken as they are and must
// stay valid as long as the sheet may use them.
BOOL EditItem(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG group, LONG position, const _Setting *item,
              ItemEdit edit) {
    _CONTROL *c = EditedControl(state, pageId, itemId);
    if (!c || (edit != ItemEdit::Delete && !item))
        return FALSE;
    const _Setting *items = nullptr;
    DWORD n = 0;
    _IMAGEGROUP *owner = nullptr;
    if (!EditedItems(state, c, group, &items, &n, &owner))
        return FALSE;
    const bool inside = position >= 0 && static_cast<DWORD>(position) < n;
    // Nothing to replace or delete there: nothing is changed, and the
    // caller hears so.
    if (edit != ItemEdit::Insert && !inside)
        return FALSE;
    const DWORD count = edit == ItemEdit::Insert ? n + 1 : edit == ItemEdit::Delete ? n - 1 : n;
    // Deleting the last item leaves a count of 0; room for one is still asked for, so the array
    // pointer is not null.
    auto fresh = static_cast<_Setting *>(RingAlloc(state, (count ? count : 1) * sizeof(_Setting)));
    if (!fresh)
        return FALSE;
    // An insert position that is negative or past the end means append. With 3 items, position 1
    // gives old 0, new, old 1, old 2, while -1 or 3 puts the new one last.
    const DWORD at = edit == ItemEdit::Insert && !inside ? n : static_cast<DWORD>(position);
    for (DWORD from = 0, to = 0; from < n; ++from) {
        if (from == at && edit == ItemEdit::Insert)
            fresh[to++] = *item;
        if (from == at && edit == ItemEdit::Delete)
            continue;
        fresh[to++] = from == at && edit == ItemEdit::Replace ? *item : items[from];
    }
    if (edit == ItemEdit::Insert && at == n)
        fresh[n] = *item;
    if (owner) {
        owner->pPictures = fresh;
        owner->cPictures = count;
    } else {
        c->pSettings = fresh;
        c->cItems = count;
    }
    // This comes after the new array is in place, because the rebuild reads the programs from the
    // control itself.
    RebuildWatchList(state, c, owner != nullptr);
    return TRUE;
}

// The program pointer is stored, not copied, so the caller must keep the program alive for the
// sheet. Null takes the condition away, and the rebuilt list no longer counts it.
BOOL SetProgram(_PAGESTATE *state, DWORD pageId, DWORD itemId, DEPPROG program, bool hide) {
    _CONTROL *c = EditedControl(state, pageId, itemId);
    if (!c)
        return FALSE;
    (hide ? c->pHide : c->pDisable) = program;
    RebuildWatchList(state, c, false);
    return TRUE;
}

}  // namespace

// ---- Readers ----

const WCHAR *StringOverride(_PAGESTATE *state, DWORD id) {
    EditRecord *r = state ? Find(state, kString, id) : nullptr;
    return r ? static_cast<const WCHAR *>(r->data) : nullptr;
}

// Walks must ask here each time instead of keeping the model's array, since the first edit of a
// page switches the answer to the private copy.
const _CONTROL *SheetControls(_PAGESTATE *state, const _TAB *tab, DWORD *count) {
    EditRecord *r = state && tab ? Find(state, kControls, tab->idDialog) : nullptr;
    if (r && r->size) {
        *count = r->size;
        return static_cast<const _CONTROL *>(r->data);
    }
    *count = tab ? tab->cControls : 0;
    return tab ? tab->pControls : nullptr;
}

// The records do not own their data, so deleting the tree frees no text or array; the walk round
// the ring does that. The next link is read before its block is freed. Both fields end null, so a
// second call does nothing.
void ReleaseSheetEdits(_PAGESTATE *state) {
    if (!state)
        return;
    delete Tree(state, false);
    state->pEditRoot = nullptr;
    auto anchor = static_cast<RingBlock *>(state->pRing);
    if (!anchor)
        return;
    for (RingBlock *b = anchor->next; b != anchor;) {
        RingBlock *next = b->next;
        MemFree(b);
        b = next;
    }
    MemFree(anchor);
    state->pRing = nullptr;
}

// ---- The entries ----

BOOL AddStringOverride(_PAGESTATE *state, DWORD id, LPCWSTR text) {
    // An id that already has an override is refused and its text kept; SetStringOverride is the
    // way to change it.
    if (!state || !text || Find(state, kString, id))
        return FALSE;
    return AddOverride(state, id, text);
}

BOOL SetStringOverride(_PAGESTATE *state, DWORD id, LPCWSTR text) {
    if (!state)
        return FALSE;
    if (EditRecord *r = Find(state, kString, id)) {
        if (!text) {
            RingFree(r->data);
            Tree(state, false)->erase({kString, id});
            return TRUE;
        }
        DWORD bytes = 0;
        // The new copy is made before the old text is freed. A failed allocation so leaves the old
        // override working, and the caller may even pass the current override as the source.
        WCHAR *copy = CopyText(state, text, &bytes);
        if (!copy)
            return FALSE;
        RingFree(r->data);
        r->data = copy;
        r->size = bytes;
        return TRUE;
    }
    return text ? AddOverride(state, id, text) : FALSE;
}

BOOL RemoveStringOverride(_PAGESTATE *state, DWORD id) {
    EditRecord *r = state ? Find(state, kString, id) : nullptr;
    if (!r)
        return FALSE;
    // The text must go first, because erasing the record destroys r, which holds the only pointer
    // to it.
    RingFree(r->data);
    Tree(state, false)->erase({kString, id});
    return TRUE;
}

BOOL InsertControlItem(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG group, LONG position,
                       const _Setting *item) {
    return EditItem(state, pageId, itemId, group, position, item, ItemEdit::Insert);
}

BOOL ReplaceControlItem(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG group, LONG position,
                        const _Setting *item) {
    return EditItem(state, pageId, itemId, group, position, item, ItemEdit::Replace);
}

BOOL DeleteControlItem(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG group, LONG position) {
    return EditItem(state, pageId, itemId, group, position, nullptr, ItemEdit::Delete);
}

BOOL SetControlHideDependency(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG_PTR, DEPPROG program) {
    return SetProgram(state, pageId, itemId, program, true);
}

BOOL SetControlDisableDependency(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG_PTR, DEPPROG program) {
    return SetProgram(state, pageId, itemId, program, false);
}

BOOL HideAndDisableControl(_PAGESTATE *state, DWORD pageId, DWORD itemId) {
    _CONTROL *c = EditedControl(state, pageId, itemId);
    if (!c)
        return FALSE;
    // The watch list needs no rebuild here: WatchList passes over programs that are always true,
    // so these two would add no setting to it.
    c->pHide = DEP_ALWAYS;
    c->pDisable = DEP_ALWAYS;
    return TRUE;
}

}  // namespace uicore
