// The control-type interface: the built-in table, the registry of custom
// types, one dispatcher per operation with its default, the behaviour all
// types share (dependencies, client frames, hover texts) and the
// client-driven events.
#include <array>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "engine.h"
#include "about.h"
#include "tips.h"
#include "plat/sync.h"

namespace uicore {

namespace {

// Built-in types: the engine's own records under the ids that use them.
// Ids without a record here are empty records: such a control is inert.
std::array<_CTLTYPE, CTLTYPE_BUILTIN_COUNT> MakeBuiltIns() {
    // Value-initialised, so an id that is not filled below has null operations and the dispatchers
    // fall back to their defaults.
    std::array<_CTLTYPE, CTLTYPE_BUILTIN_COUNT> t{};
    auto put = [&](DWORD id, const _CTLTYPE &type) { t[id] = type; };
    put(0, kTypeText);
    put(1, kTypePicture);
    put(2, kTypeIcon);
    put(3, kTypeText);
    put(4, kTypeRadio);
    put(5, kTypeList);
    put(6, kTypeList);
    put(7, kTypeCheck);
    put(8, kTypeEdit);
    put(9, kTypeSpin);
    put(10, kTypeFileEdit);
    put(11, kTypeScroll);
    put(12, kTypeImageMap);
    put(13, kTypePaperPreview);
    put(14, kTypeMultiSelect);
    put(19, kTypeButton);
    put(20, kTypeButton);
    put(21, kTypeSpinner);
    put(22, kTypeScrollText);
    put(23, kTypePagePreview);
    put(24, kTypeCounter);
    put(25, kTypeOwnerButton);
    put(26, kTypePictureList);
    put(27, kTypePictureList);
    put(28, kTypeProfileList);
    put(29, kTypeProfileList);
    put(30, kTypeRange);
    put(31, kTypeSpin);
    put(32, kTypeRange);
    put(33, kTypeSpin);
    put(35, kTypeSettingsTree);
    put(36, kTypeTabStrip);
    put(37, kTypeTooltip);
    put(38, kTypeAnimation);
    put(41, kTypeModuleList);
    put(42, kTypeModuleCombo);
    put(43, kTypeDeviceName);
    put(44, kTypeAboutCaption);
    put(39, kTypeTrackbar);
    put(40, kTypeTrackbarText);
    // Some records serve several ids, such as kTypeList for 5 and 6, so the id is written into
    // each copy afterwards. FindControlType compares this iType with the control's when it tries
    // the last type used.
    for (DWORD id = 0; id < CTLTYPE_BUILTIN_COUNT; ++id)
        t[id].iType = id;
    return t;
}

// Built at the first call and constant from then on, so reading it needs no lock, unlike the
// custom types.
const std::array<_CTLTYPE, CTLTYPE_BUILTIN_COUNT> &Table() {
    static const std::array<_CTLTYPE, CTLTYPE_BUILTIN_COUNT> table = MakeBuiltIns();
    return table;
}

// Custom types, under the registry lock.  A record stays allocated
// after it is unregistered, so a pointer an open sheet holds never
// dangles; lookups go through the map.
struct Registry {
    std::map<DWORD, _CTLTYPE *> types;
    std::vector<std::unique_ptr<_CTLTYPE>> records;
};

Registry &Custom() {
    static Registry r;
    return r;
}

// The lock covers only the lookup. The pointer is used after it is released, which works because
// `records` keeps each record allocated.
const _CTLTYPE *FindCustom(DWORD id) {
    Registry &r = Custom();
    EnterCriticalSection(&g_csTypes);
    auto it = r.types.find(id);
    const _CTLTYPE *found = it == r.types.end() ? nullptr : it->second;
    LeaveCriticalSection(&g_csTypes);
    return found;
}

HWND Item(HWND window, const _CONTROL *control) { return GetDlgItem(window, static_cast<int>(control->idItem)); }

// Forces a control's value while it is hidden or disabled.
void Force(_PAGESTATE *state, const _CONTROL *control, LONG value) {
    // -1 stands for "no value to force", so -1 itself cannot be forced. A control without a
    // setting, or whose setting has no words, is left alone.
    if (control->uicbSetting != UI_NONE && control->cSettingWords && value != -1)
        StoreSetting(state, control->uicbSetting, value);
}

}  // namespace

// The array has CTLTYPE_BUILTIN_COUNT entries and the index is the type id, gaps included.
const _CTLTYPE *BuiltInTypes() { return Table().data(); }

// Gives NULL for a null control, for an unregistered custom id, and for ids between the end of the
// table and 1000. Callers have to test the result; the dispatchers below do.
const _CTLTYPE *FindControlType(const _CONTROL *control, _PAGESTATE *state) {
    if (!control)
        return nullptr;
    const DWORD id = control->iType;
    // Custom types are looked up afresh each time and never stored in pLastType, so unregistering
    // one takes effect at the next call.
    if (id > 1000)
        return FindCustom(id);
    // Neighbouring calls often concern the same type, so the last built-in one is kept in the page
    // state. Only built-in ids reach this test.
    if (state && state->pLastType && state->pLastType->iType == id)
        return state->pLastType;
    const auto &t = Table();
    // The table holds every id from 0 in order: the id is the index.
    const _CTLTYPE *found = id < t.size() ? &t[id] : nullptr;
    if (state && found)
        state->pLastType = found;
    return found;
}

// ---- Dispatchers ----

LONG CtlInit(HWND window, const _CONTROL *control, _PAGESTATE *state, LONG first) {
    // The dispatchers share this pattern: an unknown type and a missing operation both give the
    // default answer, so a type fills in only the operations it needs.
    const _CTLTYPE *t = FindControlType(control, state);
    return t && t->Init ? t->Init(window, control, state, first) : 0;
}

LONG CtlRefresh(HWND window, const _CONTROL *control, _PAGESTATE *state) {
    const _CTLTYPE *t = FindControlType(control, state);
    return t && t->Refresh ? t->Refresh(window, control, state) : 0;
}

LONG CtlCommand(HWND window, const _CONTROL *control, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR second) {
    const _CTLTYPE *t = FindControlType(control, state);
    return t && t->Command ? t->Command(window, control, state, item, code, second) : 0;
}

BOOL CtlOwnsItem(const _CONTROL *control, DWORD item, _PAGESTATE *state) {
    const _CTLTYPE *t = FindControlType(control, state);
    // Without an OwnsItem a control owns just the window with its own id. A type made of several
    // windows at offsets from idItem needs the operation for its other windows to be recognised.
    if (t && t->OwnsItem)
        return t->OwnsItem(control, item, state);
    return control && item == control->idItem;
}

LONG CtlApply(HWND window, const _CONTROL *control, _PAGESTATE *state) {
    const _CTLTYPE *t = FindControlType(control, state);
    return t && t->Apply ? t->Apply(window, control, state) : 0;
}

LONG CtlRestoreDefault(HWND window, const _CONTROL *control, _PAGESTATE *state, LONG test, const BYTE *defaults) {
    const _CTLTYPE *t = FindControlType(control, state);
    // Here the default is `test` handed back, not 0.
    return t && t->RestoreDefault ? t->RestoreDefault(window, control, state, test, defaults) : test;
}

LONG CtlDestroy(HWND window, const _CONTROL *control, _PAGESTATE *state) {
    const _CTLTYPE *t = FindControlType(control, state);
    if (!t || !t->Destroy)
        return 0;
    // The operation's own result is dropped; 1 tells only that a Destroy was there and ran.
    t->Destroy(window, control, state);
    return 1;
}

LONG CtlNotify(HWND window, const _CONTROL *control, _PAGESTATE *state, NMHDR *header) {
    const _CTLTYPE *t = FindControlType(control, state);
    return t && t->Notify ? t->Notify(window, control, state, header) : 0;
}

BOOL CtlHasChanged(const _CONTROL *control, _PAGESTATE *state) {
    const _CTLTYPE *t = FindControlType(control, state);
    // A type's HasChanged replaces the watch-list comparison entirely. GroupsHaveChanged is an
    // operation of this form that also looks at the groups' lists.
    if (t && t->HasChanged)
        return t->HasChanged(control, state);
    // A control without a watch list never reports a change by this default. The list ends at -1
    // and is read no further than index UI_MAX_WATCH.
    if (!control || !control->pWatch || !state)
        return FALSE;
    for (DWORD i = 0; i <= UI_MAX_WATCH && control->pWatch[i] != -1; ++i)
        if (GetSavedSettingValue(state, control->pWatch[i]) != GetSettingValue(state, control->pWatch[i]))
            return TRUE;
    return FALSE;
}

LONG CtlMeasureItem(HWND window, const _CONTROL *control, _PAGESTATE *state, DWORD item, MEASUREITEMSTRUCT *m) {
    const _CTLTYPE *t = FindControlType(control, state);
    return t && t->MeasureItem ? t->MeasureItem(window, control, state, item, m) : 0;
}

LONG CtlDrawItem(HWND window, const _CONTROL *control, _PAGESTATE *state, DWORD item, DRAWITEMSTRUCT *d) {
    const _CTLTYPE *t = FindControlType(control, state);
    return t && t->DrawItem ? t->DrawItem(window, control, state, item, d) : 0;
}

LONG CtlDisable(HWND window, const _CONTROL *control, _PAGESTATE *state) {
    const _CTLTYPE *t = FindControlType(control, state);
    if (t && t->Disable)
        return t->Disable(window, control, state);
    // The default reaches only the window with the control's own id, so a type with further
    // windows has to disable them in its own operation.
    EnableWindow(Item(window, control), FALSE);
    return 1;
}

LRESULT CtlCtlColor(HWND window, const _CONTROL *control, _PAGESTATE *state, HDC dc, UINT msg) {
    const _CTLTYPE *t = FindControlType(control, state);
    return t && t->CtlColor ? t->CtlColor(window, control, state, dc, msg) : 0;
}

// The text comes from the client first, then from the type's GetHoverText, then from the control's
// idHoverText. A later source is asked only when the earlier one is absent or, for the client,
// answers 0.
const WCHAR *CtlHoverText(HWND window, const _CONTROL *control, _PAGESTATE *state, DWORD item, const POINT *point) {
    if (!control || !state)
        return nullptr;
    LONG_PTR id = control->idHoverText;
    if (HasClient(state, control)) {
        LONG_PTR r = HoverTextFrame(state->pRequest, window, control, point, PageStateCurrent(state));
        // The client's answer has two meanings: above 0xFFFF it is a pointer to the text itself,
        // otherwise a string id. An answer of 120 replaces idHoverText and loads string 120.
        if (r > 0xFFFF)
            return reinterpret_cast<const WCHAR *>(r);
        if (r != 0)
            id = r;
        else if (const _CTLTYPE *t = FindControlType(control, state); t && t->GetHoverText)
            return t->GetHoverText(window, control, state, item, point);
    } else if (const _CTLTYPE *t = FindControlType(control, state); t && t->GetHoverText) {
        return t->GetHoverText(window, control, state, item, point);
    }
    // Also catches a negative client answer such as -1, which therefore suppresses the text
    // instead of falling back to the control's own.
    if (id < 1 || id > 0xFFFE)
        return nullptr;
    return StateString(state, static_cast<DWORD>(id), 0);
}

// Event 1 shows the value, 2 scrolls it, and 3 to 13 are the entries of the type's Event array.
// `code` and `pointer` reach only the scroll operation. Whenever the type, the operation or the
// event number is missing, the caller gets `fallback` back.
LONG_PTR ControlEvent(HWND window, const _CONTROL *control, _PAGESTATE *state, LONG_PTR code, LONG event,
                      void *pointer, LONG_PTR fallback) {
    const _CTLTYPE *t = FindControlType(control, state);
    if (!t)
        return fallback;
    if (event == 1)
        return t->ShowValue ? t->ShowValue(window, control, state, fallback) : fallback;
    if (event == 2)
        return t->ScrollValue ? t->ScrollValue(window, control, state, code, pointer, fallback) : fallback;
    // The array starts at event 3, so event 5 is Event[2] and event 13 is Event[10].
    if (event >= 3 && event <= 13) {
        CT_SHOWVALUE op = t->Event[event - 3];
        return op ? op(window, control, state, fallback) : fallback;
    }
    return fallback;
}

// ---- Class start-up and the registry ----

BOOL InitControlTypes(HINSTANCE instance, LPCWSTR baseName) {
    // Runs once per id, not per record: a record used under two ids has its ClassInit called
    // twice, so ClassInit must accept a class that exists already, as RegisterControlClass does.
    // The first failure ends the loop. Custom types are not covered; theirs starts in
    // RegisterControlType.
    for (const _CTLTYPE &t : Table())
        if (t.ClassInit && !t.ClassInit(instance, baseName))
            return FALSE;
    return TRUE;
}

void TermControlTypes(HINSTANCE instance, LPCWSTR baseName) {
    // A ClassTerm is likewise called for each id that uses the record, so it has to bear a class
    // that is already gone; UnregisterControlClass checks for that.
    for (const _CTLTYPE &t : Table())
        if (t.ClassTerm)
            t.ClassTerm(instance, baseName);
}

BOOL RegisterControlType(_CTLTYPE *type, HINSTANCE instance, LPCWSTR baseName) {
    // Ids up to 1000 are refused because FindControlType sends only higher ones to the registry; a
    // custom type can therefore never replace a built-in one.
    if (!type || type->iType <= 1000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A record that cannot be kept is not registered and its class is not
    // started: registration reports what it did.
    auto copy = std::unique_ptr<_CTLTYPE>(new (std::nothrow) _CTLTYPE(*type));
    if (!copy) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    Registry &r = Custom();
    EnterCriticalSection(&g_csTypes);
    // An id that is taken keeps its first record. The second registration answers FALSE, its copy
    // is freed and its ClassInit is not called.
    bool added = r.types.find(type->iType) == r.types.end();
    if (added) {
        // The raw pointer goes into the map before std::move empties `copy`; the vector then owns
        // the record.
        r.types[type->iType] = copy.get();
        r.records.push_back(std::move(copy));
    }
    LeaveCriticalSection(&g_csTypes);
    if (!added)
        return FALSE;
    // Called after the lock is released, so ClassInit does not hold up lookups by other threads.
    // The type can already be found at this moment.
    return type->ClassInit ? type->ClassInit(instance, baseName) : TRUE;
}

BOOL UnregisterControlType(_CTLTYPE *type, HINSTANCE instance, LPCWSTR baseName) {
    if (!type)
        return FALSE;
    if (type->ClassTerm)
        type->ClassTerm(instance, baseName);
    Registry &r = Custom();
    EnterCriticalSection(&g_csTypes);
    // Only the map entry goes; the copy stays in `records`. Controls of this type then get the
    // dispatchers' defaults, and the id is free to be registered again.
    bool removed = r.types.erase(type->iType) != 0;
    LeaveCriticalSection(&g_csTypes);
    return removed;
}

// ---- Behaviour all types share ----

bool HasClient(const _PAGESTATE *state, const _CONTROL *control) {
    // A control takes part only with a positive idCallback, and the request must supply pfnNotify.
    return state && state->pRequest && state->pRequest->pfnNotify && control && control->idCallback > 0;
}

LONG_PTR TellClient(_PAGESTATE *state, HWND window, const _CONTROL *control, DWORD reason, LONG_PTR code,
                    void *data) {
    // The 0 without a client lets callers report an event without testing first. Where 0 would be
    // ambiguous they call HasClient themselves, as CtlHoverText does.
    if (!HasClient(state, control))
        return 0;
    return ControlFrame(state->pRequest, window, reason, code, control, data, PageStateCurrent(state),
                        ReadOnly(state));
}

LONG_PTR TellPage(_PAGESTATE *state, HWND window, const _TAB *tab, DWORD reason, LONG_PTR code) {
    if (!state || !state->pRequest || !state->pRequest->pfnNotify || !tab || tab->idCallback == 0)
        return 0;
    return PageFrame(state->pRequest, window, tab, reason, code, PageStateCurrent(state), ReadOnly(state));
}

void ShowControl(HWND window, int show, _PAGESTATE *state) {
    // While a batch of window moves is open, showing and hiding joins it, so the windows change
    // together when the batch ends. Other show commands cannot be expressed as SetWindowPos flags
    // and go straight to ShowWindow.
    if (state && state->hDefer && (show == SW_HIDE || show == SW_SHOWNORMAL || show == SW_SHOW)) {
        HDWP next = DeferWindowPos(state->hDefer, window, nullptr, 0, 0, 0, 0,
                                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                                       (show == SW_HIDE ? SWP_HIDEWINDOW : SWP_SHOWWINDOW));
        if (next) {
            // DeferWindowPos may return a different handle, and the next call must use that one.
            state->hDefer = next;
            return;
        }
    }
    ShowWindow(window, show);
}

namespace {

constexpr WCHAR kPropForced[] = u"TV_UI_FV";
static_assert(sizeof(HANDLE) >= sizeof(uint64_t), "a property keeps two values");

}  // namespace

// Remembers on the window what a disabled control's setting held, for GiveBackForced. With nothing
// to restore, because there is no setting or forcing changed nothing, an older note is removed.
void KeepForcedOver(HWND item, _PAGESTATE *state, const _CONTROL *control, LONG before) {
    const LONG forced = GetSettingValue(state, control->uicbSetting);
    if (control->uicbSetting == UI_NONE || forced == before) {
        RemovePropW(item, kPropForced);
        return;
    }
    // Never 0, as the two differ.
    const uint64_t kept = (static_cast<uint64_t>(static_cast<uint32_t>(before)) << 32) | static_cast<uint32_t>(forced);
    SetPropW(item, kPropForced, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(kept)));
}

void GiveBackForced(HWND item, _PAGESTATE *state, const _CONTROL *control) {
    // Removing the property also returns its value, so a note is used once. The old value comes
    // back only if the setting still holds the forced one: with 3 forced to 1, a setting still at
    // 1 returns to 3, while one changed to 2 meanwhile stays at 2.
    const auto kept = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(RemovePropW(item, kPropForced)));
    if (!kept || GetSettingValue(state, control->uicbSetting) != static_cast<LONG>(static_cast<uint32_t>(kept)))
        return;
    StoreSetting(state, control->uicbSetting, static_cast<LONG>(static_cast<uint32_t>(kept >> 32)));
}

// Acts only when the wanted state differs from the window's present one, so it can run after every
// change without forcing values or telling the client again. Visibility is settled first, then the
// enabled state, which is also kept up to date for a hidden control.
void ApplyControlDependencies(HWND window, const _CONTROL *control, _PAGESTATE *state) {
    HWND item = Item(window, control);
    if (!item || !state)
        return;
    if (control->pHide && CheckDependency(control->pHide, state)) {
        if (StyleVisible(item)) {
            // The value is forced before the client hears UIREASON_HIDDEN, so the client finds the
            // new value in place. Unlike disabling, hiding keeps no note of the earlier value, and
            // showing the control does not restore it.
            Force(state, control, control->iHiddenValue);
            ShowControl(item, SW_HIDE, state);
            TellClient(state, window, control, UIREASON_HIDDEN);
        }
    } else if (!StyleVisible(item)) {
        ShowControl(item, SW_SHOWNORMAL, state);
        TellClient(state, window, control, UIREASON_SHOWN);
    }
    // The disabled set outranks the control's own program: no value is forced, the client is not
    // told, and the return keeps the code below from enabling the window again.
    if (InDisabledSet(state, control->idItem)) {
        EnableWindow(item, FALSE);
        return;
    }
    if (control->pDisable && CheckDependency(control->pDisable, state)) {
        if (IsWindowEnabled(item)) {
            // Read before Force overwrites it; KeepForcedOver needs both values.
            const LONG before = GetSettingValue(state, control->uicbSetting);
            Force(state, control, control->iDisabledValue);
            KeepForcedOver(item, state, control, before);
            EnableWindow(item, FALSE);
            TellClient(state, window, control, UIREASON_DISABLED);
        }
    } else if (!IsWindowEnabled(item)) {
        EnableWindow(item, TRUE);
        // Restored before UIREASON_ENABLED, so the client sees the value the control will go on
        // with.
        GiveBackForced(item, state, control);
        TellClient(state, window, control, UIREASON_ENABLED);
    }
}

// ---- Dependencies of the sheets ----

BOOL CheckDependency(DEPPROG program, _PAGESTATE *state) {
    // A missing program counts as true, which suits conditions for being offered, as in ItemHolds.
    // Where a missing program should mean "no", the caller tests the pointer first, as the pHide
    // and pDisable checks do.
    if (!program || DepIsAlways(program))
        return TRUE;
    // A real program cannot be evaluated without a request, and then does not hold.
    if (!state || !state->pRequest)
        return FALSE;
    return UiEvaluateDependencies(state->pRequest->lpMCB, program, PageStateCurrent(state), PageStateSaved(state),
                                  0) != 0;
}

// Opens at most one dialog per call, the first in list order whose program holds; true tells that
// one was found.
bool RunConditionalDialogs(_PAGESTATE *state) {
    const _DIALOGLIST *list = state && state->pRequest ? state->pRequest->lpDialogList : nullptr;
    if (!list || !list->pDialogs)
        return false;
    for (DWORD i = 0; i < list->cDialogs; ++i) {
        const _DIALOG &d = list->pDialogs[i];
        // A dialog without a program is skipped explicitly, since CheckDependency would answer
        // TRUE and open it every time.
        if (!d.pProgram || !CheckDependency(d.pProgram, state))
            continue;
        CommitSettings(state);
        // The call is modal and returns once the dialog is closed. The dialog receives a pointer
        // into the request's list, which must stay in place until then.
        DialogBoxParamW(state->hResource, MAKEINTRESOURCEW(d.tab.idDialog), state->hwndOwner, DialogDlgProc,
                        reinterpret_cast<LPARAM>(&d));
        return true;
    }
    return false;
}

}  // namespace uicore
