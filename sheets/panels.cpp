// Sub-dialog panels (templates whose controls join a page and are shown
// or hidden as a group), the disabled set of read-only sheets, and the
// client-driven control events of UI slot 43.
#include <cstring>

#include "engine.h"
#include "plat/memory.h"

namespace uicore {

namespace {

// Each page carries its own table of panels in a window property, which SetUpPanels builds from
// the request's dialog list and ReleasePanels frees. SetPanelActive and SetPanelWanted only record
// flags; ApplyPanels later compares them with what is shown and calls ShowPanel, which creates a
// panel's windows at its first showing. PageControlList appends the controls of shown, active
// panels to the page's list. Apart from the panels, a growing bitmap in the page state remembers
// disabled item numbers, and ControlValueRequest passes a client's event to the page that owns the
// control.
struct PanelWindow {
    HWND hwnd;
    WCHAR *savedText;   // private heap, or NULL
    // First taken from the template style, then from the window itself at each hide; the next show
    // restores it.
    LONG wasVisible;
    LONG wasEnabled;
};

struct Panel {
    DWORD idTemplate;   // 0 ends the table
    // Stays 0 when the template or the window array can't be had, so the next show tries again.
    LONG created;
    LONG shown;
    LONG active;
    LONG wanted;
    LONG readOnly;      // -1 on a read-only sheet
    // Points into the request's pPanels array, which must outlive this table.
    const _TAB *tab;
    PanelWindow *windows;
    DWORD cWindows;
    DWORD cCombined;
    _CONTROL *combined; // the list before this panel, then its controls
};

// In bytes, so one step covers 2048 item numbers.
constexpr DWORD kDisabledSetStep = 256;
// Counts the terminating null: at most 511 characters of text are kept.
constexpr int kSavedTextChars = 512;

const _DIALOGLIST *Panels(_PAGESTATE *state) {
    const _DIALOGLIST *l = state && state->pRequest ? state->pRequest->lpDialogList : nullptr;
    return l && l->cPanels && l->pPanels ? l : nullptr;
}

// The panel table of a page (NULL when it has none) and its length.
Panel *Table(HWND page, DWORD *count) {
    HANDLE h = GetPropW(page, kPropPanels);
    auto t = h ? static_cast<Panel *>(GlobalLock(h)) : nullptr;
    if (h)
        GlobalUnlock(h);
    // The walk relies on a final entry with idTemplate 0, which SetUpPanels allocates in addition
    // to the real ones.
    DWORD n = 0;
    while (t && t[n].idTemplate)
        ++n;
    if (count)
        *count = n;
    return t;
}

// Makes the template's controls direct children of the page, with no dialog window of their own.
// An early return leaves created at 0.
void CreatePanelWindows(HWND page, _PAGESTATE *state, Panel &p) {
    size_t size = 0;
    const void *data = plat::user::FindDialogTemplate(state->hResource, MAKEINTRESOURCEW(p.idTemplate), &size);
    plat::user::DialogTemplate t;
    if (!data || !plat::user::ParseDialogTemplate(data, size, t))
        return;
    // An empty template still gets one element, so a NULL here means that memory ran out.
    p.windows = static_cast<PanelWindow *>(MemAlloc((t.items.size() ? t.items.size() : 1) * sizeof(PanelWindow)));
    if (!p.windows)
        return;
    // The panel's origin travels as right and bottom, so MapDialogRect turns it into pixels: with
    // base units of 8 by 16, x 7 and y 10 become 14 and 20. Every control is then shifted by that
    // amount.
    RECT units{0, 0, t.x, t.y};
    MapDialogRect(page, &units);
    auto font = static_cast<WPARAM>(SendMessageW(page, WM_GETFONT, 0, 0));
    for (const plat::user::DialogItemTemplate &item : t.items) {
        RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(page, &r);
        std::u16string text = item.title;
        // A title made of # and nothing but a nonzero number names a string resource. If trailing
        // characters remain or the string can't be loaded, the title is used as it stands.
        if (text.size() > 1 && text[0] == u'#') {
            const WCHAR *q = text.c_str() + 1;
            if (DWORD id = ParseNumber(&q, 0); id && !*q)
                if (const WCHAR *s = LoadPlainString(state, state->hResource, id, 0))
                    text = s;
        }
        DWORD style = item.style, ex = WS_EX_NOPARENTNOTIFY | (t.extended ? item.exStyle : 0);
        // A plain border from the template becomes a sunken client edge.
        if (style & WS_BORDER) {
            style &= ~WS_BORDER;
            ex |= WS_EX_CLIENTEDGE;
        }
        HWND w = CreateWindowExW(ex, item.className.c_str(), text.c_str(), style | WS_CHILD, r.left + units.right,
                                 r.top + units.bottom, r.right - r.left, r.bottom - r.top, page,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), state->hResource, nullptr);
        if (!w)
            continue;
        if (font)
            SendMessageW(w, WM_SETFONT, font, 0);
        if (p.readOnly)
            EnableWindow(w, FALSE);
        // Only windows that were really created are entered, so cWindows may be lower than the
        // template's item count and the array has no gaps.
        p.windows[p.cWindows++] = PanelWindow{w, nullptr, (style & WS_VISIBLE) ? 1 : 0, (style & WS_DISABLED) ? 0 : 1};
    }
    p.created = 1;
}

// Callers change p.shown only after this returns, so PageControlList still sees the old state
// while it runs. CtlInit goes over the tab's controls twice on a show: with 1 before the saved
// state returns, and with 0 after it, so that restoring can't overwrite what the second pass sets.
void ShowPanel(HWND page, _PAGESTATE *state, Panel &p, bool show) {
    const _TAB *tab = p.tab;
    if (show) {
        if (!p.created)
            CreatePanelWindows(page, state, p);
        for (DWORD i = 0; tab && i < tab->cControls; ++i)
            CtlInit(page, &tab->pControls[i], state, 1);
        for (DWORD i = 0; i < p.cWindows; ++i) {
            PanelWindow &w = p.windows[i];
            if (w.savedText) {
                const bool off = !IsWindowEnabled(w.hwnd);
                if (off)
                    EnableWindow(w.hwnd, TRUE);
                SetWindowTextW(w.hwnd, w.savedText);
                if (off)
                    EnableWindow(w.hwnd, FALSE);
                // The pointer must be cleared, because the next hide saves a text only where none
                // is held.
                MemFree(w.savedText);
                w.savedText = nullptr;
            }
            if (w.wasVisible)
                ShowWindow(w.hwnd, SW_SHOWNA);
            EnableWindow(w.hwnd, w.wasEnabled);
        }
        for (DWORD i = 0; tab && i < tab->cControls; ++i)
            CtlInit(page, &tab->pControls[i], state, 0);
        return;
    }
    for (DWORD i = 0; i < p.cWindows; ++i) {
        PanelWindow &w = p.windows[i];
        // Both states have to be read before the calls below hide and disable the window.
        w.wasVisible = StyleVisible(w.hwnd);
        w.wasEnabled = IsWindowEnabled(w.hwnd);
        ShowWindow(w.hwnd, SW_HIDE);
        // Hidden mnemonics must not act: the texts go while hidden.
        WCHAR cls[16] = {};
        // A longer class name is cut to 15 characters, which can't make it equal to the static
        // class.
        GetClassNameW(w.hwnd, cls, 16);
        const bool prefixless = plat::wicmp(cls, WC_STATIC) == 0 && (GetWindowLongPtrW(w.hwnd, GWL_STYLE) & SS_NOPREFIX);
        // Controls that want characters, such as edits, keep their text, and a static with
        // SS_NOPREFIX has no mnemonic to silence. The savedText test stops a second hide from
        // saving the emptied text over the real one.
        if (!(SendMessageW(w.hwnd, WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) && !prefixless && !w.savedText) {
            w.savedText = static_cast<WCHAR *>(MemAlloc(kSavedTextChars * sizeof(WCHAR)));
            // Without memory for the copy the text stays in the window, so it is never lost.
            if (w.savedText) {
                GetWindowTextW(w.hwnd, w.savedText, kSavedTextChars);
                SetWindowTextW(w.hwnd, u"");
            }
        }
        EnableWindow(w.hwnd, FALSE);
    }
}

}  // namespace

// A page that already has a table keeps it, so a repeated call does nothing.
void SetUpPanels(HWND page, _PAGESTATE *state) {
    const _DIALOGLIST *l = Panels(state);
    if (!l || GetPropW(page, kPropPanels))
        return;
    // GHND zeroes the block: the flags start at 0 and the extra entry ends the table. Three panels
    // take four entries.
    HGLOBAL h = GlobalAlloc(GHND, (size_t(l->cPanels) + 1) * sizeof(Panel));
    auto t = h ? static_cast<Panel *>(GlobalLock(h)) : nullptr;
    if (!t) {
        if (h)
            GlobalFree(h);
        return;
    }
    for (DWORD i = 0; i < l->cPanels; ++i) {
        // This id must not be 0, or Table would stop here and lose this panel and those after it.
        t[i].idTemplate = l->pPanels[i].idDialog;
        t[i].readOnly = ReadOnly(state) ? -1 : 0;
        t[i].tab = &l->pPanels[i];
    }
    GlobalUnlock(h);
    // From here on the page's property holds the only reference to the table.
    SetPropW(page, kPropPanels, h);
    for (DWORD i = 0; i < l->cPanels; ++i)
        if (t[i].created)
            ShowPanel(page, state, t[i], false);
}

// Shown panels chain their lists. With 10 page controls and panels of 4 and 3, the first builds a
// list of 14, the second one of 17, and the caller gets 17 and the second list. The panels own
// these lists, so the caller must not free them.
DWORD PageControlList(HWND page, _PAGESTATE *, DWORD count, const _CONTROL **list) {
    DWORD n = 0;
    Panel *t = Table(page, &n);
    for (DWORD i = 0; t && i < n; ++i) {
        Panel &p = t[i];
        if (!p.shown || !p.active || !p.tab || !p.tab->cControls)
            continue;
        const DWORD total = count + p.tab->cControls;
        // A tab's control count is fixed, so an equal total means an equal count before it, and
        // the panel's own part is already in the right place.
        if (p.cCombined != total || !p.combined) {
            MemFree(p.combined);
            p.combined = static_cast<_CONTROL *>(MemAlloc(total * sizeof(_CONTROL)));
            if (!p.combined) {
                // The panel is left out this time; count and list stay as they were, and the next
                // call tries again.
                p.cCombined = 0;
                continue;
            }
            std::memcpy(p.combined + count, p.tab->pControls, p.tab->cControls * sizeof(_CONTROL));
            p.cCombined = total;
        }
        // The page's own part is taken afresh: a run-time edit may have
        // given the page the sheet's own copy of its controls since.
        std::memcpy(p.combined, *list, count * sizeof(_CONTROL));
        *list = p.combined;
        count = total;
    }
    return count;
}

namespace {

// One flag of a panel the index names; FALSE outside the table.
template <typename Flag> BOOL SetPanelFlag(HWND page, LONG index, Flag Panel::*flag, LONG value) {
    DWORD n = 0;
    Panel *t = Table(page, &n);
    if (!t || index < 0 || static_cast<DWORD>(index) >= n)
        return FALSE;
    t[index].*flag = value;
    return TRUE;
}

}  // namespace

// Clearing the flag on a shown panel doesn't hide it: ApplyPanels then skips the panel, while
// PageControlList drops its controls.
BOOL SetPanelActive(HWND page, _PAGESTATE *, LONG index, LONG value) {
    return SetPanelFlag(page, index, &Panel::active, value);
}

// Has no visible effect until ApplyPanels runs.
BOOL SetPanelWanted(HWND page, _PAGESTATE *, LONG index, LONG value) {
    return SetPanelFlag(page, index, &Panel::wanted, value);
}

void ApplyPanels(HWND page, _PAGESTATE *state) {
    DWORD n = 0;
    Panel *t = Table(page, &n);
    for (DWORD i = 0; t && i < n; ++i) {
        Panel &p = t[i];
        if (!p.active)
            continue;
        if (p.wanted && !p.shown) {
            ShowPanel(page, state, p, true);
            p.shown = 1;
        } else if (!p.wanted && p.shown) {
            ShowPanel(page, state, p, false);
            p.shown = 0;
        }
    }
}

// Forces a repaint by hiding and reshowing each visible window, without touching the saved states
// that ShowPanel keeps.
void RepaintPanels(HWND page, _PAGESTATE *, bool trackbarsOnly) {
    DWORD n = 0;
    Panel *t = Table(page, &n);
    HWND focus = GetFocus();
    for (DWORD i = 0; t && i < n; ++i) {
        const Panel &p = t[i];
        if (!p.created || !p.shown || !p.active)
            continue;
        for (DWORD k = 0; k < p.cWindows; ++k) {
            HWND w = p.windows[k].hwnd;
            WCHAR cls[32] = {};
            GetClassNameW(w, cls, 32);
            if (!StyleVisible(w) || (trackbarsOnly && plat::wicmp(cls, TRACKBAR_CLASSW) != 0))
                continue;
            ShowWindow(w, SW_HIDE);
            ShowWindow(w, SW_SHOWNA);
        }
    }
    // Hiding a window can take the focus from it, so the earlier focus is given back if that
    // window still exists.
    if (focus && IsWindow(focus))
        SetFocus(focus);
}

// Frees the table and what it owns, including any list that PageControlList handed out. The panel
// windows are not destroyed here; as children they go with the page.
void ReleasePanels(HWND page, _PAGESTATE *) {
    HANDLE h = GetPropW(page, kPropPanels);
    DWORD n = 0;
    Panel *t = Table(page, &n);
    for (DWORD i = 0; t && i < n; ++i) {
        MemFree(t[i].combined);
        for (DWORD k = 0; k < t[i].cWindows; ++k)
            MemFree(t[i].windows[k].savedText);
        MemFree(t[i].windows);
    }
    if (h) {
        // The property goes first, so that it never names a freed block.
        RemovePropW(page, kPropPanels);
        GlobalFree(h);
    }
}

// ---- The disabled set ----

void AddToDisabledSet(_PAGESTATE *state, DWORD item) {
    if (!state)
        return;
    const DWORD byte = item / 8;
    // Rounds up to whole steps: item 2047 is in byte 255 and needs 256 bytes, item 2050 is in byte
    // 256 and needs 512.
    const DWORD need = (byte / kDisabledSetStep + 1) * kDisabledSetStep;
    if (need > state->cbDisabledSet) {
        // The result is kept apart because a failed GlobalReAlloc leaves the old block valid.
        // Zeroing the added part makes its items start outside the set.
        HGLOBAL grown = state->hDisabledSet ? GlobalReAlloc(state->hDisabledSet, need, GMEM_MOVEABLE | GMEM_ZEROINIT)
                                            : GlobalAlloc(GHND, need);
        if (!grown)
            return;
        state->hDisabledSet = grown;
        state->cbDisabledSet = need;
    }
    auto bits = static_cast<BYTE *>(GlobalLock(state->hDisabledSet));
    if (bits)
        bits[byte] |= static_cast<BYTE>(1u << (item % 8));
    GlobalUnlock(state->hDisabledSet);
}

// An item beyond the allocated bytes was never added, so it counts as absent. The bit order
// matches AddToDisabledSet: item 2050 is bit 2 of byte 256.
BOOL InDisabledSet(_PAGESTATE *state, DWORD item) {
    if (!state || !state->hDisabledSet || item / 8 >= state->cbDisabledSet)
        return FALSE;
    auto bits = static_cast<const BYTE *>(GlobalLock(state->hDisabledSet));
    BOOL in = bits && (bits[item / 8] & (1u << (item % 8)));
    GlobalUnlock(state->hDisabledSet);
    return in;
}

// ---- Client-driven events ----

LONG ControlValueRequest(_UICALLBACK *frame) {
    if (!frame)
        return 0;
    HWND top = frame->hwnd;
    // The WS_CHILD test stops the climb at the dialog itself, since GetParent would give the owner
    // of a popup window.
    while (top && (GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD) && GetParent(top))
        top = GetParent(top);
    _PAGESTATE *state = PageStateOf(top);
    if (!state)
        return 0;
    if (!frame->pControl) {
        frame->result = 1;
        return 0;
    }
    // The frame's result goes in as the last argument and is replaced by what comes back.
    frame->result = ControlEvent(frame->hwnd, frame->pControl, state, frame->code, static_cast<LONG>(frame->iReason),
                                 frame->pData, frame->result);
    return 1;
}

}  // namespace uicore
