// The spin edits: an integer setting in an edit with a spinner beside it
// (type 9); the custom paper's width and length (types 33 and 31), which
// show the model's paper units in the unit the user chose and keep inside
// the model's limits; and a spinner bound to a setting by itself (21).
//
// A number typed into the edit reaches the setting only inside the
// spinner's range (the model's limits for the paper sizes): the text is
// read at most 31 characters long and parsed with saturation.
#include <algorithm>

#include "controls.h"
#include "spinner.h"

namespace uicore {

namespace {

// Keeps a setting, the text of an edit and the state of its spinner in step. Each entry point
// gathers the two windows afresh with ContextOf, and a refresh carries the setting through display
// units and range into the edit. Typing returns through SpinCommand and SpinStore, the arrows
// through SpinNotify and SpinUpDown. While a refresh writes, PSF_UPDATING is set, so that the
// notifications it raises are not taken for the user's input. The spinner's shown flag has to be
// cleared before a refresh for the value to be written again. The spinner bound to a setting by
// itself takes a shorter way, with its own window text as the value.
constexpr DWORD kSettingPaperUnits = 3010;
constexpr int kTypedChars = 31;
// The spinner's window property that carries the value to show.
const LPCWSTR kPropShowValue = MAKEINTRESOURCEW(1000);

// A snapshot taken by ContextOf: a change made to the spinner afterwards does not reach it, so
// SpinRefresh corrects min and max by hand when it sets a new range.
struct SpinCtx {
    HWND edit = nullptr;
    HWND spinner = nullptr;   // NULL: none, a range of 1 to 100
    // Limits are in the units the edit shows. The value is an integer with implied decimals: 125
    // with two decimals is shown as 1.25.
    LONG min = 1, max = 100, decimals = 0;
    // A shown spinner is not given its value again, a deferred one keeps that flag through a
    // refresh, and for a numeric one the edit's text is set here rather than by the spinner.
    bool shown = false, deferred = false, numeric = false;
};

SpinCtx ContextOf(HWND window, const _CONTROL *c) {
    SpinCtx x;
    x.edit = Item(window, c);
    HWND spinner = Item(window, c, 1);
    // The messages below have a meaning for the spinner class alone, so another window under this
    // id is treated as no spinner, and the defaults stay.
    if (!IsSpinner(spinner))
        return x;
    x.spinner = spinner;
    x.min = static_cast<LONG>(SendMessageW(spinner, SPM_GETMIN, 0, 0));
    x.max = static_cast<LONG>(SendMessageW(spinner, SPM_GETMAX, 0, 0));
    x.decimals = static_cast<LONG>(SendMessageW(spinner, SPM_GETDECIMALS, 0, 0));
    x.shown = SendMessageW(spinner, SPM_GETSHOWN, 0, 0) != 0;
    x.deferred = SendMessageW(spinner, SPM_GETDEFERRED, 0, 0) != 0;
    x.numeric = SendMessageW(spinner, SPM_GETNUMERICEDIT, 0, 0) != 0;
    return x;
}

// With a range of 1 to 99, 150 becomes 99. An empty or reversed range leaves the value alone;
// std::clamp must not be called with its limits reversed.
LONG Clamp(const SpinCtx &x, LONG v) { return x.min < x.max ? std::clamp(v, x.min, x.max) : v; }

// ---- The custom paper's units ----

bool Converts(const _CONTROL *c) { return c->iType == 31 || c->iType == 33; }

struct PaperUnits {
    LONG unitsPerInch;
    LONG perInch;   // display units per inch: 100 (hundredths) or 254 (tenths of a millimetre)
    LONG min, max;  // model units
};

// Worked out at each use, so a change of the user's unit takes effect at the next refresh.
PaperUnits UnitsOf(const _CONTROL *c, _PAGESTATE *state) {
    const PaperLimits l = CustomPaperLimits(state);
    const LONG uicb = SettingUicb(state, kSettingPaperUnits);
    // A model without the unit setting shows tenths of a millimetre.
    const bool inches = uicb != UI_NONE && GetSettingValue(state, uicb) != 0;
    const bool width = c->iType == 33;
    return PaperUnits{l.unitsPerInch, inches ? 100 : 254, width ? l.minWidth : l.minLength,
                      width ? l.maxWidth : l.maxLength};
}

// At 1200 units per inch, 10200 gives 850 hundredths of an inch or 2159 tenths of a millimetre.
LONG ToDisplay(const PaperUnits &u, LONG model) {
    return MulDivRound(model, u.perInch * 100, u.unitsPerInch * 100);
}
// The way back from ToDisplay, but not exact: 10205 is shown as 850, and 850 gives 10200.
LONG ToModel(const PaperUnits &u, LONG display) {
    return MulDivRound(display, u.unitsPerInch * 100, u.perInch * 100);
}
// Equal limits pin the value to the one size allowed; reversed limits leave it as it is.
LONG ClampModel(const PaperUnits &u, LONG v) { return u.min <= u.max ? std::clamp(v, u.min, u.max) : v; }

// The setting as the edit shows it.
LONG Displayed(const _CONTROL *c, _PAGESTATE *state, LONG setting) {
    if (!Converts(c))
        return setting;
    const PaperUnits u = UnitsOf(c, state);
    // Clamped while still in model units, so that the limits themselves are not rounded.
    return ToDisplay(u, ClampModel(u, setting));
}

// A value of the edit as the setting keeps it.
LONG Stored(const _CONTROL *c, _PAGESTATE *state, LONG shown) {
    if (!Converts(c))
        return shown;
    const PaperUnits u = UnitsOf(c, state);
    // Clamped after the conversion, since rounding can step over a limit: a minimum of 10205 is
    // shown as 850, which converts to 10200 and is raised to 10205 again.
    return ClampModel(u, ToModel(u, shown));
}

// ---- Writing into the edit ----

void SetKeepingSelection(HWND edit, const std::u16string &text) {
    DWORD a = 0, b = 0;
    // Setting the text loses the selection, so it is read first and put back afterwards; otherwise
    // the caret would jump while the user works in the edit.
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    SetWindowTextW(edit, text.c_str());
    SendMessageW(edit, EM_SETSEL, a, static_cast<LPARAM>(b));
}

// The edit's text is set here for a numeric edit, or when forced; else
// the spinner writes it.
void WriteValue(const SpinCtx &x, LONG v, bool force) {
    const bool here = x.numeric || force || !x.spinner;
    if (here)
        SetKeepingSelection(x.edit, FormatFixed(v, x.decimals, DecimalSeparator()));
    // With 1 in lParam the spinner writes the edit's text too; with 0 it just takes the value, the
    // text having been set above.
    if (x.spinner)
        SendMessageW(x.spinner, SPM_SETVALUE, static_cast<WPARAM>(v), here ? 0 : 1);
}

LONG Typed(const SpinCtx &x) {
    WCHAR text[kTypedChars + 1] = {};
    GetWindowTextW(x.edit, text, kTypedChars + 1);
    // A sign is allowed for when the range reaches below zero.
    return ParseFixed(text, x.decimals, x.min < 0, DecimalSeparator());
}

// Makes the next refresh write the value again. A deferred spinner keeps its flag, so a refresh
// does not overwrite the text in its edit.
void ResetShown(HWND window, const _CONTROL *c) {
    HWND spinner = Item(window, c, 1);
    if (IsSpinner(spinner) && !SendMessageW(spinner, SPM_GETDEFERRED, 0, 0))
        SendMessageW(spinner, SPM_SETSHOWN, 0, 0);
}

void ShowAll(const SpinCtx &x, _PAGESTATE *state, int show) {
    ShowControl(x.edit, show, state);
    if (!x.spinner)
        return;
    ShowControl(x.spinner, show, state);
    // The spinner may name a third window that belongs to it, which must be shown and hidden along
    // with the other two.
    if (auto partner = reinterpret_cast<HWND>(SendMessageW(x.spinner, SPM_GETPARTNER, 0, 0)))
        ShowControl(partner, show, state);
}

void EnableAll(const SpinCtx &x, BOOL enable) {
    EnableWindow(x.edit, enable);
    if (!x.spinner)
        return;
    EnableWindow(x.spinner, enable);
    if (auto partner = reinterpret_cast<HWND>(SendMessageW(x.spinner, SPM_GETPARTNER, 0, 0)))
        EnableWindow(partner, enable);
}

// A value forced on a hidden or disabled edit (-1: the setting) is
// written into the edit, and a value of its own also reaches the
// setting, so that what the edit shows is what the job gets.
void Force(const _CONTROL *c, _PAGESTATE *state, const SpinCtx &x, LONG forced, LONG setting) {
    if (forced == setting)
        return;
    // Forced values are in the setting's units, so a paper size is converted before it meets the
    // range.
    LONG v = Displayed(c, state, forced == -1 ? setting : forced);
    // A value outside the range becomes the minimum, not the nearest limit: with 1 to 99, a forced
    // 200 shows 1.
    if (v < x.min || v > x.max)
        v = x.min;
    WriteValue(x, v, false);
    if (forced != -1)
        StoreSetting(state, c->uicbSetting, Stored(c, state, v));
}

// ---- Types 9, 31, 33 ----

LONG_PTR SpinShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result);

// The order matters: a paper's range is set first, then hiding or disabling may force a value, and
// the value is written last, so that the edit shows what the setting ended up with.
LONG SpinRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    ResetShown(window, c);
    SpinCtx x = ContextOf(window, c);
    if (!x.edit)
        return 0;
    // Kept as the value before any forcing, to be handed to KeepForcedOver and compared with the
    // setting further down.
    const LONG setting = GetSettingValue(state, c->uicbSetting);
    if (Converts(c) && x.spinner) {
        const PaperUnits u = UnitsOf(c, state);
        const LONG lo = ToDisplay(u, u.min), hi = ToDisplay(u, u.max), shown = Displayed(c, state, setting);
        SendMessageW(x.spinner, SPM_SETVALUERANGE, static_cast<WPARAM>(shown), 0);
        // The limits move when the unit or the model's limits change, and the text must then
        // follow: 850 in inches is rewritten as 2159 in millimetres.
        if (lo != x.min || hi != x.max) {
            SendMessageW(x.spinner, SPM_SETRANGE, static_cast<WPARAM>(lo), hi);
            x.min = lo;
            x.max = hi;
            SetKeepingSelection(x.edit, FormatFixed(shown, x.decimals, DecimalSeparator()));
            SendMessageW(x.spinner, SPM_SETVALUE, static_cast<WPARAM>(shown), 0);
        }
    }
    LONG v = Displayed(c, state, setting);
    if (v < x.min || v > x.max)
        v = x.min;
    if (x.shown && GetWindowTextLengthW(x.edit) > 0)
        v = Typed(x);
    // From here on SpinCommand does not store EN_CHANGE and SpinUpDown ignores the arrows. Each
    // way out of the function has to clear the flag, or the edit would stay deaf to the user.
    state->dwFlags |= PSF_UPDATING;
    if (c->pHide && CheckDependency(c->pHide, state)) {
        // Forcing and telling the client happen on the change to hidden, not at each refresh of a
        // hidden edit.
        if (StyleVisible(x.edit)) {
            Force(c, state, x, c->iHiddenValue, setting);
            TellClient(state, window, c, UIREASON_HIDDEN);
            ShowAll(x, state, SW_HIDE);
        }
        state->dwFlags &= ~PSF_UPDATING;
        return 0;
    }
    if (!StyleVisible(x.edit)) {
        TellClient(state, window, c, UIREASON_SHOWN);
        ShowControl(x.edit, SW_SHOWNORMAL, state);
        HWND partner = x.spinner ? reinterpret_cast<HWND>(SendMessageW(x.spinner, SPM_GETPARTNER, 0, 0)) : nullptr;
        if (partner)
            ShowControl(partner, SW_SHOWNORMAL, state);
        else if (x.spinner)
            ShowControl(x.spinner, SW_SHOWNORMAL, state);
    }
    const bool inSet = InDisabledSet(state, c->idItem);
    if (inSet || (c->pDisable && CheckDependency(c->pDisable, state))) {
        if (IsWindowEnabled(x.edit)) {
            // An item in the disabled set is merely disabled; forced values belong to the
            // control's own dependency.
            if (!inSet) {
                Force(c, state, x, c->iDisabledValue, setting);
                KeepForcedOver(x.edit, state, c, setting);
            }
            TellClient(state, window, c, UIREASON_DISABLED);
            EnableAll(x, FALSE);
        }
    } else if (!IsWindowEnabled(x.edit)) {
        // May change the setting, which the comparison below then notices.
        GiveBackForced(x.edit, state, c);
        TellClient(state, window, c, UIREASON_ENABLED);
        EnableAll(x, TRUE);
    }
    // A value forced into the setting is the one to show.
    if (GetSettingValue(state, c->uicbSetting) != setting) {
        v = Displayed(c, state, GetSettingValue(state, c->uicbSetting));
        if (v < x.min || v > x.max)
            v = x.min;
    }
    if (x.spinner && !x.shown) {
        // The value goes to SpinShow in a window property, because that function has no parameter
        // for it. If a property is already there, it belongs to an outer call, and this one
        // neither replaces nor removes it.
        const bool put = !GetPropW(x.spinner, kPropShowValue);
        if (put)
            SetPropW(x.spinner, kPropShowValue, reinterpret_cast<HANDLE>(static_cast<intptr_t>(v)));
        // The client gets the first chance to show the value.
        if (!ClientShows(window, c, state))
            SpinShow(window, c, state, 0);
        if (put)
            RemovePropW(x.spinner, kPropShowValue);
    }
    state->dwFlags &= ~PSF_UPDATING;
    return 0;
}

LONG SpinInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    // The first pass writes nothing; it clears the flag so that the pass after it does.
    if (first) {
        ResetShown(window, c);
        return 0;
    }
    return SpinRefresh(window, c, state);
}

LONG_PTR SpinShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    const SpinCtx x = ContextOf(window, c);
    if (!x.edit)
        return result;
    // Expects the property SpinRefresh puts in place around the call. A value of 0 reads the same
    // as a missing property, and both give 0 before clamping.
    LONG v = x.spinner ? static_cast<LONG>(reinterpret_cast<intptr_t>(GetPropW(x.spinner, kPropShowValue))) : 0;
    v = Clamp(x, v);
    // The flag is put back as it was found, because SpinRefresh calls this with it set and still
    // relies on it.
    const DWORD updating = state->dwFlags & PSF_UPDATING;
    state->dwFlags |= PSF_UPDATING;
    WriteValue(x, v, false);
    // With the whole text selected, the next key typed replaces it.
    if (x.deferred)
        SendMessageW(x.edit, EM_SETSEL, 0, -1);
    if (x.spinner)
        SendMessageW(x.spinner, SPM_SETSHOWN, 1, 0);
    state->dwFlags = (state->dwFlags & ~PSF_UPDATING) | updating;
    // A paper size follows the rounding of the display: 10205 shown as 850 is stored as 10200, so
    // that the setting agrees with what the user sees.
    const LONG stored = Stored(c, state, v);
    if (Converts(c) && stored != GetSettingValue(state, c->uicbSetting))
        StoreSetting(state, c->uicbSetting, stored);
    return result;
}

// The store rule: what was typed, inside the range, becomes the setting.
LONG_PTR SpinStore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *pointer,
                   LONG_PTR result);

LONG SpinUpDown(HWND window, const _CONTROL *c, _PAGESTATE *state, NMHDR *nm, LONG_PTR result) {
    // The arrows report under the third id, idItem + 2; the edit and the spinner have the two
    // before it.
    if ((state->dwFlags & PSF_UPDATING) || !nm || nm->code != UDN_DELTAPOS || nm->idFrom != c->idItem + 2)
        return static_cast<LONG>(result);
    if (HasClient(state, c)) {
        LONG_PTR r = TellClient(state, window, c, UIREASON_COMMAND, static_cast<LONG>(UDN_DELTAPOS), nm);
        if (r)
            MarkChanged(state);
        return static_cast<LONG>(r);
    }
    const SpinCtx x = ContextOf(window, c);
    const LONG setting = GetSettingValue(state, c->uicbSetting);
    const LONG delta = reinterpret_cast<NMUPDOWN *>(nm)->iDelta;
    LONG shown, v;
    if (Converts(c)) {
        const PaperUnits u = UnitsOf(c, state);
        // The step is taken in display units: 10200 is shown as 850, a delta of 1 makes 851, and
        // the setting becomes 10212. The text is worked out again from the clamped value, so a
        // step past a limit shows the limit.
        shown = ToDisplay(u, setting) + delta;
        v = ClampModel(u, ToModel(u, shown));
        shown = ToDisplay(u, v);
    } else {
        v = shown = Clamp(x, setting + delta);
    }
    if (v == setting)
        return Converts(c) ? 1 : static_cast<LONG>(result);
    // Posted, not sent, so the spinner writes the edit after the setting has been stored below.
    if (x.spinner)
        PostMessageW(x.spinner, SPM_SETVALUE, static_cast<WPARAM>(shown), 1);
    StoreSetting(state, c->uicbSetting, v);
    MarkChanged(state);
    return 1;
}

LONG_PTR SpinStore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *pointer,
                   LONG_PTR result) {
    // UDN_DELTAPOS is an unsigned constant, hence the cast before comparing.
    if (static_cast<UINT>(code) == UDN_DELTAPOS)
        return SpinUpDown(window, c, state, static_cast<NMHDR *>(pointer), result);
    if (code != EN_CHANGE)
        return result;
    const SpinCtx x = ContextOf(window, c);
    const LONG typed = Typed(x);
    // A plain number is clamped here; a paper size is clamped by Stored, in model units. With 1 to
    // 99, a typed 150 is stored as 99.
    const LONG shown = Converts(c) ? typed : Clamp(x, typed);
    const LONG v = Stored(c, state, shown);
    // Text that comes to the same value does not mark the page changed.
    if (v == GetSettingValue(state, c->uicbSetting))
        return result;
    if (Converts(c) && !x.numeric && !x.deferred && x.spinner) {
        SendMessageW(x.spinner, SPM_SETVALUE, static_cast<WPARAM>(Displayed(c, state, v)), 1);
        // Selecting all lets the next key replace the text the spinner has just rewritten.
        SendMessageW(x.edit, EM_SETSEL, 0, -1);
    }
    if (x.spinner)
        SendMessageW(x.spinner, SPM_SETVALUE, static_cast<WPARAM>(Displayed(c, state, v)),
                     x.numeric || x.deferred ? 0 : 1);
    StoreSetting(state, c->uicbSetting, v);
    MarkChanged(state);
    return 1;
}

LONG SpinCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR) {
    if (item != c->idItem)
        return 0;
    if (code == EN_SETFOCUS) {
        const SpinCtx x = ContextOf(window, c);
        // Posted so that it runs after the focus change is complete; a mouse click that gave the
        // focus would otherwise set the caret and undo the selection.
        if (x.deferred || x.numeric)
            PostMessageW(x.edit, EM_SETSEL, 0, -1);
        else
            SendMessageW(x.edit, EM_SETSEL, 0, 0);
    }
    // The client is asked before the PSF_UPDATING test, so it also hears of changes made by a
    // refresh.
    if (HasClient(state, c))
        return ClientCommand(window, c, state, item, code) ? 1 : 0;
    if (code != EN_CHANGE || (state->dwFlags & PSF_UPDATING))
        return 0;
    return static_cast<LONG>(SpinStore(window, c, state, code, nullptr, 0));
}

LONG SpinNotify(HWND window, const _CONTROL *c, _PAGESTATE *state, NMHDR *nm) {
    return SpinUpDown(window, c, state, nm, 0);
}

BOOL SpinOwns(const _CONTROL *c, DWORD item, _PAGESTATE *) { return item == c->idItem || item == c->idItem + 1; }

LONG SpinDisable(HWND window, const _CONTROL *c, _PAGESTATE *) {
    EnableWindow(Item(window, c), FALSE);
    EnableWindow(Item(window, c, 1), FALSE);
    return 1;
}

// Clears the flag even for a deferred spinner, unlike ResetShown, so that the next refresh writes
// the restored setting over the text in the edit.
LONG SpinRestore(HWND window, const _CONTROL *c, _PAGESTATE *, LONG test, const BYTE *) {
    if (!test)
        return 0;
    HWND spinner = Item(window, c, 1);
    if (IsSpinner(spinner))
        SendMessageW(spinner, SPM_SETSHOWN, 0, 0);
    return 1;
}

// ---- Type 21: a spinner bound to its setting ----

// Its window text read as an unsigned decimal; false when it is none.
bool UnsignedText(HWND w, LONG &out) {
    WCHAR text[16] = {};
    GetWindowTextW(w, text, 16);
    long long v = 0;
    int n = 0;
    // Held at 2147483647 after each digit, so the sum cannot overflow however many digits follow:
    // "3000000000" gives 2147483647.
    for (; text[n] >= u'0' && text[n] <= u'9'; ++n)
        v = std::min(v * 10 + (text[n] - u'0'), 0x7fffffffLL);
    out = static_cast<LONG>(v);
    // The whole text must be digits: "12" is accepted, while "12a" and an empty text are not.
    return n > 0 && text[n] == 0;
}

LONG BoundInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    if (first)
        return 0;
    ApplyControlDependencies(window, c, state);
    HWND spinner = Item(window, c);
    const LONG setting = GetSettingValue(state, c->uicbSetting);
    // The window text is what BoundCommand reads back, so it must be plain digits that
    // UnsignedText accepts.
    SetWindowTextW(spinner, plat::to_u16(std::to_string(static_cast<DWORD>(setting))).c_str());
    SendMessageW(spinner, SPM_SETVALUE, static_cast<WPARAM>(setting), 0);
    return 0;
}

// Reacts to any notification of its item by comparing the text with the setting. An equal value
// changes nothing, so a notification caused by BoundInit's own writing does not mark the page
// changed.
LONG BoundCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD, LONG_PTR) {
    LONG v = 0;
    if (item != c->idItem || !UnsignedText(Item(window, c), v) || v == GetSettingValue(state, c->uicbSetting))
        return 0;
    StoreSetting(state, c->uicbSetting, v);
    MarkChanged(state);
    return 1;
}

}  // namespace

// Typing arrives through Command and the arrows through Notify; SpinStore, as the scroll function,
// takes both and tells them apart by the code.
const _CTLTYPE kTypeSpin = {.Init = SpinInit,
                            .Refresh = SpinRefresh,
                            .Command = SpinCommand,
                            .OwnsItem = SpinOwns,
                            .RestoreDefault = SpinRestore,
                            .Notify = SpinNotify,
                            .Disable = SpinDisable,
                            .ShowValue = SpinShow,
                            .ScrollValue = SpinStore};

const _CTLTYPE kTypeSpinner = {.Init = BoundInit,
                               .Refresh = InitAsRefresh,
                               .Command = BoundCommand,
                               .ClassInit = SpinnerClassInit,
                               .ClassTerm = SpinnerClassTerm};

}  // namespace uicore
