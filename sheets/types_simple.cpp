// The simple control types: conditional texts and pictures, the radio
// group, the check box, the push buttons and the custom-paper range
// displays.
#include <cstring>

#include "controls.h"
#include "plat/controls.h"

namespace uicore {

namespace {

// Each control type here is a table of functions over one control description and the page state.
// An Init called with first set does one-time work, such as localising texts or noting a default
// in a window property; called with zero it brings the window in line with the settings, and the
// refresh functions lead back to that second form. A radio or check box command goes to the
// control's client if it has one, else to the type's scroll function, which writes the setting,
// marks the page changed and answers 1. Since later passes read the properties the first pass
// leaves, the first pass has to run before them, and the text and picture types remove their
// properties again on destroy.
constexpr WCHAR kPropNoDefault[] = u"TV_NO_DF";
// Holds the default picture's id itself, stored as a handle value; 0 stands for no picture.
constexpr WCHAR kPropDefaultPicture[] = u"TV_NO_DSC";
// Ids from here up are looked up under two numbers: 32000 lower in the page's own modules,
// unchanged in COMPSTUI.DLL.
constexpr DWORD kLargeIconBase = 64000;
// A nonzero value of this setting selects inches; zero, or a model without the setting, selects
// millimetres.
constexpr DWORD kSettingPaperUnits = 3010;
// Added to the low 16 bits of a setting's number to form the query a radio group puts to the
// model.
constexpr int kRadioQuery = 0x60000;

// ---- Types 0 and 3: conditional text ----

LONG TextInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    HWND item = Item(window, c);
    if (first) {
        // Localising comes before the length test, so the test sees the text the user will see.
        LocalizeWindowText(item, state);
        // An empty text that has items is marked, so that a later pass in which no item holds
        // knows it may blank the window. A text with words of its own is not marked and keeps
        // them.
        if (GetWindowTextLengthW(item) == 0 && c->cItems)
            SetPropW(item, kPropNoDefault, reinterpret_cast<HANDLE>(1));
        return 0;
    }
    ApplyControlDependencies(window, c, state);
    // The items are tried in order and the first that holds wins, so their order is their
    // priority.
    for (DWORD i = 0; i < c->cItems; ++i)
        if (ItemHolds(c, i, state)) {
            // Without a string for the item the old text stays, but the search still ends here.
            if (const WCHAR *text = StateString(state, static_cast<DWORD>(c->pSettings[i].value), 0))
                SetWindowTextW(item, text);
            RemovePropW(item, kPropNoDefault);
            return 0;
        }
    // Reached when no item holds; without the mark the window keeps the text it has.
    if (GetPropW(item, kPropNoDefault))
        SetWindowTextW(item, u"");
    return 0;
}

// A text with no dependencies and no items cannot change after the first pass, so its refresh is
// skipped.
LONG TextRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    return c->pDisable || c->pHide || c->cItems ? TextInit(window, c, state, 0) : 0;
}

// Window properties are to be removed by whoever set them before the window goes away.
LONG TextDestroy(HWND window, const _CONTROL *c, _PAGESTATE *) {
    RemovePropW(Item(window, c), kPropNoDefault);
    return 0;
}

// ---- Types 1 and 2: conditional picture and icon ----

// The picture a control shows: the first item after the default that
// holds, else the default.  *index gets its index in the items (the
// default counts as 0), -1 when none held.
DWORD ChoosePicture(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG *index) {
    HWND item = Item(window, c);
    // An item 0 without a condition is the default and is left out of the search. With three such
    // items, 1 and 2 are tried in turn; if item 0 has a program it is tried like the others.
    DWORD i = c->cItems && c->pSettings && !c->pSettings[0].pProgram ? 1 : 0;
    for (; i < c->cItems; ++i)
        if (ItemHolds(c, i, state)) {
            *index = static_cast<LONG>(i);
            return static_cast<DWORD>(c->pSettings[i].value);
        }
    *index = -1;
    // The default was put here by SetDefaultPicture in the first pass; a missing property reads as
    // 0, no picture.
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(GetPropW(item, kPropDefaultPicture)));
}

// Notes item 0's value as the default if that item has no condition, else 0. The number travels as
// the handle itself, so there is nothing to free.
void SetDefaultPicture(HWND window, const _CONTROL *c) {
    DWORD id = c->cItems && c->pSettings && !c->pSettings[0].pProgram ? static_cast<DWORD>(c->pSettings[0].value) : 0;
    SetPropW(Item(window, c), kPropDefaultPicture, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id)));
}

// The first pass just notes the default. Later passes choose the picture, hand it to the window as
// a region and write the chosen index to the control's setting, if it has one.
LONG PictureInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    if (first) {
        SetDefaultPicture(window, c);
        return 0;
    }
    // Runs before the picture is chosen, so the hiding below has the last word for a control left
    // without a picture.
    ApplyControlDependencies(window, c, state);
    LONG index = -1;
    DWORD id = ChoosePicture(window, c, state, &index);
    // Cleared first, so the members not set below are zero. SendMessageW returns after the window
    // has handled the message, which lets the descriptor live on the stack during the call.
    IMAGEREGIONDESC region{};
    region.hModule = state->hModule;
    region.hResource = state->hResource;
    region.idBitmap = static_cast<WORD>(id);
    SendMessageW(Item(window, c), IMM_ADDREGIONSHALF, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&region));
    if (id == 0)
        ShowControl(Item(window, c), SW_HIDE, state);
    // The setting receives the item's index, not the picture's id, and -1 when the default is
    // shown.
    if (c->uicbSetting != UI_NONE)
        StoreSetting(state, c->uicbSetting, index);
    return 0;
}

// Looks in the resource module first, then in the page's module, and for large ids at last in
// COMPSTUI.DLL; null when none has the icon.
HICON LoadPictureIcon(_PAGESTATE *state, DWORD id) {
    // For example, 64010 is looked up as 32010 in the first two modules, while 500 is used as it
    // is.
    DWORD name = id >= kLargeIconBase ? id - 32000 : id;
    HICON icon = LoadIconW(state->hResource, MAKEINTRESOURCEW(name));
    if (!icon)
        icon = LoadIconW(state->hModule, MAKEINTRESOURCEW(name));
    if (!icon && id >= kLargeIconBase)
        if (HMODULE common = LoadLibraryW(u"COMPSTUI.DLL")) {
            // The system library is asked for the id without the shift, 64010 in the example
            // above.
            icon = LoadIconW(common, MAKEINTRESOURCEW(id));
            FreeLibrary(common);
        }
    return icon;
}

// Works as PictureInit does, except that a choice of 0 clears the icon and does not hide the
// window.
LONG IconInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    if (first) {
        SetDefaultPicture(window, c);
        return 0;
    }
    ApplyControlDependencies(window, c, state);
    LONG index = -1;
    DWORD id = ChoosePicture(window, c, state, &index);
    // LoadIconW gives shared icons, so the replaced icon, which the message returns, is not
    // destroyed here.
    SendMessageW(Item(window, c), STM_SETICON, reinterpret_cast<WPARAM>(id ? LoadPictureIcon(state, id) : nullptr), 0);
    if (c->uicbSetting != UI_NONE)
        StoreSetting(state, c->uicbSetting, index);
    return 0;
}

// Goes through the type table, so that one function serves pictures and icons alike; it relies on
// the type found having an Init.
LONG PictureRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    return FindControlType(c, state)->Init(window, c, state, 0);
}

// Claims the notifications of the control's own id without changing a setting.
LONG OwnIdCommand(HWND, const _CONTROL *c, _PAGESTATE *, DWORD item, DWORD, LONG_PTR) { return item == c->idItem; }

LONG PictureDestroy(HWND window, const _CONTROL *c, _PAGESTATE *) {
    RemovePropW(Item(window, c), kPropDefaultPicture);
    return 0;
}

// ---- Type 4: radio group ----

void CheckGroup(HWND window, const _CONTROL *c, LONG index) {
    // The buttons must have consecutive ids: with idItem 100 and three items the group is 100 to
    // 102, and index 2 is button 102.
    int first = static_cast<int>(c->idItem), last = first + static_cast<int>(c->cItems) - 1;
    // A negative index passes id 0, which matches no button, so the call clears the whole group.
    CheckRadioGroup(window, first, last, index < 0 ? 0 : first + index);
}

// The steps depend on their order: hiding ends the pass, then hidden buttons are shown, then the
// group as a whole is disabled or enabled, and last each button's own condition and the selection
// are settled.
LONG RadioInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    const DWORD n = c->cItems;
    if (first) {
        for (DWORD i = 0; i < n; ++i)
            LocalizeWindowText(Item(window, c, i), state);
        return 0;
    }
    // Read before anything is forced, since KeepForcedOver below needs the value the group had
    // until now.
    const LONG value = GetSettingValue(state, c->uicbSetting);
    if (c->pHide && CheckDependency(c->pHide, state)) {
        // -1 means that hiding forces no value. The comparison avoids storing a value that is
        // already there.
        if (c->iHiddenValue != -1 && c->iHiddenValue != value) {
            CheckGroup(window, c, c->iHiddenValue);
            StoreSetting(state, c->uicbSetting, c->iHiddenValue);
        }
        bool hid = false;
        for (DWORD i = 0; i < n; ++i)
            if (StyleVisible(Item(window, c, i))) {
                ShowControl(Item(window, c, i), SW_HIDE, state);
                hid = true;
            }
        // The client hears of the change from visible to hidden, not of every refresh of a group
        // already hidden.
        if (hid)
            TellClient(state, window, c, UIREASON_HIDDEN);
        return 0;
    }
    // Must be found before the next loop shows the buttons. The test of n keeps an empty group
    // from being reported as shown at each refresh.
    bool allHidden = n > 0;
    for (DWORD i = 0; i < n; ++i)
        if (StyleVisible(Item(window, c, i)))
            allHidden = false;
    for (DWORD i = 0; i < n; ++i)
        if (!StyleVisible(Item(window, c, i)))
            ShowControl(Item(window, c, i), SW_SHOWNORMAL, state);
    if (allHidden)
        TellClient(state, window, c, UIREASON_SHOWN);
    if (InDisabledSet(state, c->idItem)) {
        // The buttons are enabled while the check mark is set and disabled again afterwards.
        // Returning here keeps the availability loop below from enabling them.
        for (DWORD i = 0; i < n; ++i)
            EnableWindow(Item(window, c, i), TRUE);
        CheckGroup(window, c, value);
        for (DWORD i = 0; i < n; ++i)
            EnableWindow(Item(window, c, i), FALSE);
        TellClient(state, window, c, UIREASON_DISABLED);
        return 0;
    }
    bool disabled = false;
    if (c->pDisable && CheckDependency(c->pDisable, state)) {
        // -1 forces nothing, -2 clears the marks at this point without storing, and another value
        // is both checked and stored.
        const LONG forced = c->iDisabledValue;
        if (forced == -2)
            CheckGroup(window, c, -1);
        else if (forced != -1) {
            CheckGroup(window, c, forced);
            StoreSetting(state, c->uicbSetting, forced);
        }
        bool wasEnabled = false;
        for (DWORD i = 0; i < n; ++i)
            if (IsWindowEnabled(Item(window, c, i))) {
                EnableWindow(Item(window, c, i), FALSE);
                wasEnabled = true;
            }
        // Done on the change from enabled to disabled alone. On a later pass the value read at the
        // top would already be the forced one, and keeping that would lose the user's choice.
        if (wasEnabled) {
            KeepForcedOver(Item(window, c), state, c, value);
            TellClient(state, window, c, UIREASON_DISABLED);
        }
        disabled = true;
    } else {
        bool wasDisabled = false;
        for (DWORD i = 0; i < n; ++i)
            if (!IsWindowEnabled(Item(window, c, i))) {
                EnableWindow(Item(window, c, i), TRUE);
                wasDisabled = true;
            }
        if (wasDisabled) {
            GiveBackForced(Item(window, c), state, c);
            TellClient(state, window, c, UIREASON_ENABLED);
        }
    }
    LONG firstAvailable = -1;
    bool selectionAvailable = false;
    // Read again, because a value may have been forced or given back since the top.
    const LONG setting = GetSettingValue(state, c->uicbSetting);
    for (DWORD i = 0; i < n; ++i) {
        // A group without item conditions has all its buttons available.
        const bool available = ItemHolds(c, i, state) || !c->pSettings;
        HWND b = Item(window, c, i);
        EnableWindow(b, available);
        if (available && firstAvailable < 0)
            firstAvailable = static_cast<LONG>(i);
        if (setting == static_cast<LONG>(i) && available)
            selectionAvailable = true;
        // A disabled group stays disabled whatever its items say; availability still decides the
        // selection below.
        if (disabled)
            EnableWindow(b, FALSE);
    }
    if (selectionAvailable) {
        CheckGroup(window, c, setting);
    } else if (firstAvailable >= 0) {
        // The setting names an unavailable button, so another takes its place. With setting 2
        // unavailable and buttons 1 and 3 available, 1 is the candidate, unless the model supplies
        // a query function, whose answer is then used. The page counts as changed, as the user did
        // not pick this value.
        LONG index = firstAvailable;
        _MCB *mcb = state->pRequest ? state->pRequest->lpMCB : nullptr;
        if (mcb && mcb->pfnModelQuery)
            index = static_cast<LONG>(
                mcb->pfnModelQuery(mcb, static_cast<DWORD>((c->uicbSetting & 0xffff) + kRadioQuery),
                                   PageStateCurrent(state), 0));
        StoreSetting(state, c->uicbSetting, index);
        MarkChanged(state);
        CheckGroup(window, c, index);
    } else {
        // With no button available the marks go, but the setting keeps its value.
        CheckGroup(window, c, -1);
    }
    return 0;
}

// The pointer leads to a DWORD with the clicked button's id, not its index: with idItem 100, id
// 102 gives index 2. Code 0 is BN_CLICKED; other codes, and a click on the button already
// selected, give back the result passed in.
LONG_PTR RadioScroll(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *pointer,
                     LONG_PTR result) {
    const DWORD item = pointer ? *static_cast<const DWORD *>(pointer) : 0;
    const LONG index = static_cast<LONG>(item - c->idItem);
    if (code != 0 || GetSettingValue(state, c->uicbSetting) == index)
        return result;
    SetSettingValue(state, c->uicbSetting, index);
    MarkChanged(state);
    CheckGroup(window, c, index);
    return 1;
}

// A client takes over the whole command. Without one, RadioScroll sees the notification code and
// so acts on clicks alone.
LONG RadioCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR) {
    if (item < c->idItem || item >= c->idItem + c->cItems)
        return 0;
    if (HasClient(state, c))
        return ClientCommand(window, c, state, item, code);
    DWORD id = item;
    return static_cast<LONG>(RadioScroll(window, c, state, code, &id, 0));
}

BOOL RadioOwns(const _CONTROL *c, DWORD item, _PAGESTATE *) {
    return item >= c->idItem && item < c->idItem + c->cItems;
}

const WCHAR *RadioHover(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD, const POINT *point) {
    // With no point, or a point over none of the buttons, the first button's text is used.
    LONG index = 0;
    for (DWORD i = 0; point && i < c->cItems; ++i) {
        RECT r;
        // GetWindowRect gives screen coordinates, so the point must be in them too. Right and
        // bottom edges lie outside, which keeps adjoining buttons from both matching.
        if (GetWindowRect(Item(window, c, i), &r) && point->x >= r.left && point->x < r.right && point->y >= r.top &&
            point->y < r.bottom)
            index = static_cast<LONG>(i);
    }
    LONG id = c->idHoverText + index;
    // Hover texts are consecutive strings, one for each button: with idHoverText 200 the third
    // button has 202. A negative id means the group has none.
    return c->idHoverText >= 0 && id >= 1 && id <= 0xFFFE ? StateString(state, static_cast<DWORD>(id), 0) : nullptr;
}

// ---- Type 7: check box ----

LONG CheckInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    HWND box = Item(window, c);
    if (first) {
        LocalizeWindowText(box, state);
        return 0;
    }
    ApplyControlDependencies(window, c, state);
    // Any positive value counts as checked, zero and negative values as unchecked.
    const bool on = GetSettingValue(state, c->uicbSetting) > 0;
    // The box is touched when its state differs from the setting; an indeterminate mark counts as
    // checked here.
    if ((SendMessageW(box, BM_GETCHECK, 0, 0) != BST_UNCHECKED) != on) {
        // A disabled box is enabled for the moment the mark is set, then disabled again.
        const bool off = !IsWindowEnabled(box);
        if (off)
            EnableWindow(box, TRUE);
        SendMessageW(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        if (off)
            EnableWindow(box, FALSE);
    }
    return 0;
}

// Takes the new value from the box, not from the code, so the box must already have changed its
// mark. The setting becomes exactly 0 or 1: a setting of 5 with the box checked is rewritten as 1.
LONG_PTR CheckScroll(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR, void *, LONG_PTR result) {
    const LONG value = SendMessageW(Item(window, c), BM_GETCHECK, 0, 0) != BST_UNCHECKED ? 1 : 0;
    if (value == GetSettingValue(state, c->uicbSetting))
        return result;
    SetSettingValue(state, c->uicbSetting, value);
    MarkChanged(state);
    return 1;
}

LONG CheckCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR) {
    if (item != c->idItem || code != BN_CLICKED)
        return 0;
    if (HasClient(state, c))
        return ClientCommand(window, c, state, item, code);
    return static_cast<LONG>(CheckScroll(window, c, state, code, nullptr, 0));
}

// ---- Types 19, 20 and 24: push buttons ----

LONG ButtonInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    if (first) {
        // The client is told first, so the localisation works on whatever text it leaves in the
        // button.
        TellClient(state, window, c, UIREASON_INIT);
        LocalizeWindowText(Item(window, c), state);
        return 0;
    }
    ApplyControlDependencies(window, c, state);
    return 0;
}

LONG ButtonRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    if (c->pDisable || c->pHide)
        ApplyControlDependencies(window, c, state);
    TellClient(state, window, c, UIREASON_QUERY);
    return 0;
}

// Without a client the setting counts the clicks, going from 4 to 5 for instance. Other
// notifications are answered with 1 as well, but change nothing.
LONG ButtonCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR) {
    if (HasClient(state, c))
        return ClientCommand(window, c, state, item, code);
    if (code == BN_CLICKED) {
        SetSettingValue(state, c->uicbSetting, GetSettingValue(state, c->uicbSetting) + 1);
        MarkChanged(state);
    }
    return 1;
}

LONG ButtonApply(HWND window, const _CONTROL *c, _PAGESTATE *state) { return ClientApply(window, c, state, 0); }

// Clients hear of the defaults in the call with a nonzero test; a call with zero does nothing.
LONG ButtonRestore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG test, const BYTE *) {
    if (!test)
        return 0;
    TellClient(state, window, c, UIREASON_DEFAULTS);
    return 1;
}

// The counterpart of UIREASON_INIT in ButtonInit.
LONG ButtonDestroy(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    TellClient(state, window, c, UIREASON_DESTROY);
    return 0;
}

// Each press is a change of its own, so unlike RadioScroll it has no test for an equal value.
LONG_PTR CounterScroll(HWND, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *, LONG_PTR result) {
    if (code != 0)
        return result;
    SetSettingValue(state, c->uicbSetting, GetSettingValue(state, c->uicbSetting) + 1);
    MarkChanged(state);
    return 1;
}

// ---- Type 25: the owner-drawn button ----

// The first item that holds names the button's pictures; a client shows
// them itself.
LONG OwnerInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    if (first)
        return ButtonInit(window, c, state, first);
    ApplyControlDependencies(window, c, state);
    // With a client the items are not looked at.
    if (HasClient(state, c)) {
        TellClient(state, window, c, UIREASON_SHOW_VALUE);
        return 0;
    }
    for (DWORD i = 0; i < c->cItems; ++i)
        if (ItemHolds(c, i, state)) {
            const WCHAR *list = LoadPlainString(state, state->hModule, static_cast<DWORD>(c->pSettings[i].value), 0);
            // The message carries the module in wParam and the picture list in lParam.
            SendMessageW(Item(window, c), WM_USER, reinterpret_cast<WPARAM>(state->hModule),
                         reinterpret_cast<LPARAM>(list));
            break;
        }
    return 0;
}

LONG OwnerRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    TellClient(state, window, c, UIREASON_QUERY);
    // The query above goes out at every refresh, but a button without dependencies and items is
    // not shown anew.
    if (c->pDisable || c->pHide || c->cItems)
        OwnerInit(window, c, state, 0);
    return 0;
}

// A client that answers draws or measures the button; otherwise it draws
// itself.
LONG OwnerMeasure(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD, MEASUREITEMSTRUCT *m) {
    return static_cast<LONG>(TellClient(state, window, c, UIREASON_MEASURE_ITEM, 0, m));
}
LONG OwnerDraw(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD, DRAWITEMSTRUCT *d) {
    return static_cast<LONG>(TellClient(state, window, c, UIREASON_DRAW_ITEM, 0, d));
}

// ---- Types 30 and 32: custom-paper range displays ----

// The five windows of a range display: the item, the windows before and
// after it (its labels), item + 1 and the window after that.
int RangeWindows(HWND window, const _CONTROL *c, HWND out[5]) {
    HWND item = Item(window, c), second = Item(window, c, 1);
    // Siblings are found by Z order, which in a dialog starts as the template's order. The labels
    // must therefore stand directly before the item, after it and after item + 1; moving them
    // there changes which windows are hidden and disabled.
    HWND all[5] = {item, item ? GetWindow(item, GW_HWNDPREV) : nullptr, item ? GetWindow(item, GW_HWNDNEXT) : nullptr,
                   second, second ? GetWindow(second, GW_HWNDNEXT) : nullptr};
    int n = 0;
    // Missing windows are closed up, so callers may use just the first n entries.
    for (HWND w : all)
        if (w)
            out[n++] = w;
    return n;
}

LONG RangeInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    // The limits are shown on later passes, and not without a request.
    if (first || !state->pRequest)
        return 0;
    const PaperLimits l = CustomPaperLimits(state);
    const bool widths = c->iType == 32;
    const LONG uicb = SettingUicb(state, kSettingPaperUnits);
    const bool inches = uicb != UI_NONE && GetSettingValue(state, uicb) != 0;
    auto display = [&](LONG v) {
        // Converts by way of tenths of a millimetre: 10200 units at 1200 per inch give 10200 * 254
        // / 1200 = 2159, and for inches 2159 * 10000 / 25400 = 850, that is 8.50 inches in
        // hundredths.
        LONG tenths = MulDivRound(v, 254, l.unitsPerInch);
        return inches ? MulDivRound(tenths, 10000, 25400) : tenths;
    };
    SetDlgItemInt(window, static_cast<int>(c->idItem), static_cast<UINT>(display(widths ? l.minWidth : l.minLength)),
                  FALSE);
    SetDlgItemInt(window, static_cast<int>(c->idItem + 1),
                  static_cast<UINT>(display(widths ? l.maxWidth : l.maxLength)), FALSE);
    HWND windows[5];
    int n = RangeWindows(window, c, windows);
    // The labels are shown and hidden together with the two numbers.
    const bool hide = c->pHide && CheckDependency(c->pHide, state);
    for (int i = 0; i < n; ++i)
        ShowControl(windows[i], hide ? SW_HIDE : SW_SHOWNORMAL, state);
    const bool enable =
        !InDisabledSet(state, c->idItem) && !(c->pDisable && CheckDependency(c->pDisable, state));
    // The first window found stands for all of them; when it already has the wanted state the
    // others are left alone.
    if (n && IsWindowEnabled(windows[0]) != enable)
        for (int i = 0; i < n; ++i)
            EnableWindow(windows[i], enable);
    return 0;
}

LONG RangeDisable(HWND window, const _CONTROL *c, _PAGESTATE *) {
    HWND windows[5];
    int n = RangeWindows(window, c, windows);
    for (int i = 0; i < n; ++i)
        EnableWindow(windows[i], FALSE);
    return 1;
}

BOOL RangeOwns(const _CONTROL *c, DWORD item, _PAGESTATE *) { return item == c->idItem || item + 1 == c->idItem; }

}  // namespace

// Designated initialisers must keep the order in which _CTLTYPE declares its members, here and in
// the tables below.
const _CTLTYPE kTypeText = {.Init = TextInit, .Refresh = TextRefresh, .Destroy = TextDestroy};

// Pictures and icons differ in Init alone; PictureRefresh finds the right one through the table.
const _CTLTYPE kTypePicture = {
    .Init = PictureInit, .Refresh = PictureRefresh, .Command = OwnIdCommand, .Destroy = PictureDestroy};

const _CTLTYPE kTypeIcon = {
    .Init = IconInit, .Refresh = PictureRefresh, .Command = OwnIdCommand, .Destroy = PictureDestroy};

const _CTLTYPE kTypeRadio = {.Init = RadioInit,
                             .Refresh = InitAsRefresh,
                             .Command = RadioCommand,
                             .OwnsItem = RadioOwns,
                             .GetHoverText = RadioHover,
                             .ScrollValue = RadioScroll};

const _CTLTYPE kTypeCheck = {
    .Init = CheckInit, .Refresh = InitAsRefresh, .Command = CheckCommand, .ScrollValue = CheckScroll};

const _CTLTYPE kTypeButton = {.Init = ButtonInit,
                              .Refresh = ButtonRefresh,
                              .Command = ButtonCommand,
                              .Apply = ButtonApply,
                              .RestoreDefault = ButtonRestore,
                              .Destroy = ButtonDestroy};

// The plain button's functions, plus a scroll function that counts a press made by code.
const _CTLTYPE kTypeCounter = {.Init = ButtonInit,
                               .Refresh = ButtonRefresh,
                               .Command = ButtonCommand,
                               .Apply = ButtonApply,
                               .RestoreDefault = ButtonRestore,
                               .Destroy = ButtonDestroy,
                               .ScrollValue = CounterScroll};

const _CTLTYPE kTypeOwnerButton = {.Init = OwnerInit,
                                   .Refresh = OwnerRefresh,
                                   .Command = ButtonCommand,
                                   .Apply = ButtonApply,
                                   .RestoreDefault = ButtonRestore,
                                   .Destroy = ButtonDestroy,
                                   .MeasureItem = OwnerMeasure,
                                   .DrawItem = OwnerDraw,
                                   .ClassInit = OwnerButtonClassInit,
                                   .ClassTerm = OwnerButtonClassTerm,
                                   .ScrollValue = CounterScroll};

const _CTLTYPE kTypeRange = {
    .Init = RangeInit, .Refresh = InitAsRefresh, .OwnsItem = RangeOwns, .Disable = RangeDisable};

}  // namespace uicore
