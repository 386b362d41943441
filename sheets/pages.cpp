// Page and dialog messages: the procedures of the model's pages and
// sub-dialogs, the property-sheet notifications, commands, restoring
// defaults, the change loop that keeps dependent controls, registered
// windows and conditional dialogs in step, and the stack of sub-dialogs.
#include <cstring>
#include <vector>

#include "engine.h"
#include "about.h"
#include "sheetedit.h"
#include "tips.h"

namespace uicore {

namespace {

// Carries window messages from property pages and sub-dialogs to the controls that edit a block of
// settings held by a _PAGESTATE. PageDlgProc and DialogDlgProc find that state and hand on to
// PageMessage and DialogMessage, which set a window up, take it down and pass the rest to
// CommonMessage or the notification handlers. A control's command or notification ends in
// AfterControlChange, which either reverts it or runs the change loop and tells the sheet. The
// pages of a sheet share the working settings; PSN_APPLY copies them out to the entry's pSettings,
// while a sub-dialog keeps its way back in a Frame.
constexpr int kItemOk = 1, kItemCancel = 2, kItemDefaults = 300, kItemAbout = 302, kItemApply = 304,
              kItemHelp = 306;
// Forced values that keep changing each other would never let the change
// loop end; it gives up after this many rounds.
constexpr int kMaxChangeRounds = 32;
constexpr DWORD kFrameMagic = 256;

// The settings as they were when a sub-dialog opened, and what it
// replaced; frames stack up as sub-dialogs open inside each other.
struct Frame {
    DWORD dwMagic;
    DWORD dwSize;
    // What the page state pointed at before the dialog opened; EndSubDialog writes these back when
    // it takes the frame off the stack.
    const _TAB *pPreviousTab;
    HWND hwndPreviousActive;
    HWND hwndPreviousOwner;
    Frame *pPrevious;
    // L bytes of settings follow.
};

// The settings lie right behind the header, so a frame must be allocated with sizeof(Frame) +
// cbSettings bytes, as DialogMessage does. Adding 1 steps over one whole Frame, not one byte.
BYTE *FrameSettings(Frame *f) { return reinterpret_cast<BYTE *>(f + 1); }

// Null until WM_INITDIALOG has attached the property, so messages that arrive sooner are handled
// without a tab.
const _TAB *TabOf(HWND window) { return static_cast<const _TAB *>(GetPropW(window, kPropTab)); }

// A null tab counts as a page, not as a sub-dialog.
bool IsSubDialog(const _TAB *tab) { return tab && TabKind(*tab) == TAB_KIND_SUBDIALOG; }

// The dialog manager takes the answer to a notification from this slot, and only when the dialog
// procedure returns nonzero. That is why callers return 1 afterwards even when the answer is 0.
void SetResult(HWND window, LRESULT r) { SetWindowLongPtrW(window, DWLP_MSGRESULT, r); }

// "Indstillingerne kunne ikke gemmes." of the language library.
constexpr DWORD kIdsNotSaved = 7565;

// The user hears that the settings applied were not saved, under the
// sheet's title.
void TellNotSaved(_PAGESTATE *state) {
    WCHAR caption[256] = {};
    GetWindowTextW(state->hwndOwner, caption, 256);
    const WCHAR *text = StateString(state, kIdsNotSaved, 0);
    MessageBoxW(state->hwndOwner, text ? text : u"", caption, MB_OK | MB_ICONEXCLAMATION);
}

// Whether the sheet's settings differ from what the request started from:
// the whole block for document sheets, the printer-sticky area for device
// sheets.
bool DiffersFromRequest(_PAGESTATE *state) {
    const _UIREQUEST *req = state->pRequest;
    const BYTE *from = state->pEntry ? state->pEntry->pSettings : nullptr;
    if (!req || !from)
        return false;
    if (req->fDocumentSheet)
        return std::memcmp(PageStateCurrent(state), from, state->cbSettings) != 0;
    // Only the bytes from iDevmodeSize up to iSaveDevmodeSize count. With sizes of 220 and 300
    // that is 80 bytes from offset 220. The two size tests keep the comparison within the block
    // and its length above zero.
    if (req->fDeviceSheet && req->iSaveDevmodeSize <= state->cbSettings && req->iDevmodeSize < req->iSaveDevmodeSize)
        return std::memcmp(PageStateCurrent(state) + req->iDevmodeSize, from + req->iDevmodeSize,
                           req->iSaveDevmodeSize - req->iDevmodeSize) != 0;
    return false;
}

// Speaks up only for a real difference, so changing a value and then changing it back sends no
// second message. While a sub-dialog is open hwndOwner is that dialog, so the sheet itself isn't
// told then.
void TellChanged(_PAGESTATE *state, HWND page) {
    if (!ReadOnly(state) && !state->pRequest->fPrintTimePrompt && DiffersFromRequest(state))
        SendMessageW(state->hwndOwner, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}

// Every control's Refresh, then the registered windows (except the one
// that asked) hear that the page was refreshed.
void PageRefresh(HWND window, _PAGESTATE *state, const _TAB *tab, HWND except = nullptr) {
    const _CONTROL *list = nullptr;
    DWORD n = PageControls(window, state, tab, &list);
    for (DWORD i = 0; i < n; ++i)
        CtlRefresh(window, &list[i], state);
    TellRegisteredWindows(window, state, 1, except);
}

void StartPageControls(HWND window, _PAGESTATE *state, const _TAB *tab, bool again) {
    SetUpPanels(window, state);
    const _CONTROL *list = nullptr;
    DWORD n = PageControls(window, state, tab, &list);
    for (DWORD i = 0; i < n; ++i)
        if (!again)
            CtlInit(window, &list[i], state, 1);
        else if (CtlHasChanged(&list[i], state))
            CtlInit(window, &list[i], state, 0);
    // A read-only sheet still initialises its controls, so that they show their values, and
    // disables them afterwards. The settings tree, the tab strip, About and Help stay usable
    // because they only let the user look around.
    if (!ReadOnly(state))
        return;
    for (DWORD i = 0; i < n; ++i) {
        const _CONTROL &c = list[i];
        if (c.iType == CTLTYPE_SETTINGSTREE || c.iType == CTLTYPE_TABSTRIP || c.idItem == kItemAbout ||
            c.idItem == kItemHelp)
            continue;
        // A client can keep its control enabled by answering nonzero here; a control without a
        // client is disabled without asking.
        if (HasClient(state, &c) && TellClient(state, window, &c, UIREASON_KEEP_ENABLED) != 0)
            continue;
        CtlDisable(window, &c, state);
        AddToDisabledSet(state, c.idItem);
    }
}

void EndPage(HWND window, _PAGESTATE *state, const _TAB *tab, LONG code) {
    const _CONTROL *list = nullptr;
    DWORD n = PageControls(window, state, tab, &list);
    // The controls and panels go first, so the client's end handling below runs after their own
    // clean-up.
    for (DWORD i = 0; i < n; ++i)
        CtlDestroy(window, &list[i], state);
    ReleasePanels(window, state);
    if (tab) {
        // The counter of open windows is itself a setting. It is lowered before the snapshot below
        // is taken, so this step isn't mistaken for something the client derived.
        SetSettingValue(state, static_cast<LONG>(tab->uicbOpenCounter),
                        GetSettingValue(state, static_cast<LONG>(tab->uicbOpenCounter)) - 1);
        if (IsSubDialog(tab)) {
            TellPage(state, window, tab, UIREASON_DESTROY, code);
        } else {
            // A page closes after Apply has copied the settings out, so what
            // the client's end handling derives (a booklet's signature and
            // duplex) would be lost; an applied sheet takes those bytes too.
            const DWORD L = state->cbSettings;
            std::vector<BYTE> before(PageStateCurrent(state), PageStateCurrent(state) + L);
            TellPage(state, window, tab, UIREASON_DESTROY, code);
            // Only bytes the client has just changed are carried over, and only after an Apply has
            // set the result to 1. If it turns byte 12 from 0 to 1, byte 12 alone is written;
            // edits made since the last Apply differ from the copy too, but stay out of it.
            BYTE *copy = state->pEntry ? state->pEntry->pSettings : nullptr;
            if (copy && state->pRequest && state->pRequest->iSheetResult == 1)
                for (DWORD i = 0; i < L; ++i)
                    if (PageStateCurrent(state)[i] != before[i])
                        copy[i] = PageStateCurrent(state)[i];
        }
    }
    // Closing a page closes its help; a sub-dialog leaves help open, as the page beneath it lives
    // on.
    if (!IsSubDialog(tab))
        ShowHelp(state, window, HELP_QUIT, 0);
}

// After an accepted change: refresh what watches it until the settings
// rest, tell the registered windows, open a conditional dialog, commit.
void PropagateSettingChange(HWND window, _PAGESTATE *state, const _TAB *tab) {
    const DWORD L = state->cbSettings;
    std::vector<BYTE> snapshot(L);
    for (int round = 0; round < kMaxChangeRounds; ++round) {
        // The flag is lowered first, so that after the refreshes it speaks for this round alone.
        state->dwFlags &= ~PSF_CHANGED;
        std::memcpy(snapshot.data(), PageStateCurrent(state), L);
        const _CONTROL *list = nullptr;
        DWORD n = PageControls(window, state, tab, &list);
        // Controls that move while refreshing can add themselves to this batch, and the windows
        // then move together. The member is cleared before the batch ends, so that code run by the
        // resulting messages can't add to a finished batch.
        state->hDefer = BeginDeferWindowPos(static_cast<int>(n));
        for (DWORD i = 0; i < n; ++i)
            if (CtlHasChanged(&list[i], state))
                CtlRefresh(window, &list[i], state);
        HDWP batch = state->hDefer;
        state->hDefer = nullptr;
        if (batch)
            EndDeferWindowPos(batch);
        const bool moved = std::memcmp(snapshot.data(), PageStateCurrent(state), L) != 0;
        // A program's store changes settings without a type marking it.
        if (moved)
            state->dwFlags |= PSF_CHANGED;
        // No mark means the settings rest. PSF_AGAIN asks for one more round even when no byte
        // moved; a mark without moved bytes ends the loop. If round one turns a dependent setting
        // from 0 to 1, round two runs, and when that one changes and marks nothing the loop ends
        // after two.
        if (!(state->dwFlags & PSF_CHANGED))
            break;
        if (state->dwFlags & PSF_AGAIN) {
            state->dwFlags &= ~PSF_AGAIN;
            continue;
        }
        if (!moved)
            break;
    }
    // A fresh snapshot, so that only what the registered windows and the conditional dialogs
    // change from here on leads to the full refresh below. That refresh takes in every control,
    // not just the changed ones, and it happens only when a dialog was opened.
    std::memcpy(snapshot.data(), PageStateCurrent(state), L);
    TellRegisteredWindows(window, state, 0);
    const bool opened = RunConditionalDialogs(state);
    CommitSettings(state);
    if (opened && std::memcmp(snapshot.data(), PageStateCurrent(state), L) != 0)
        PageRefresh(window, state, tab);
}

bool RestoreDefaults(HWND window, _PAGESTATE *state, const _TAB *tab) {
    _UIREQUEST *req = state->pRequest;
    const _CONTROL *list = nullptr;
    DWORD n = PageControls(window, state, tab, &list);
    const BYTE *defaults = state->pEntry ? state->pEntry->pSettings2 : nullptr;
    std::vector<BYTE> fromModel;
    _MCB *mcb = req ? req->lpMCB : nullptr;
    if (mcb && mcb->pfnDefaultSettings) {
        // The model's function works on a copy of the current settings, so whatever it leaves
        // alone keeps its present value and the live settings stay untouched until the loop below.
        // Its result takes the place of the entry's own defaults.
        fromModel.assign(PageStateCurrent(state), PageStateCurrent(state) + state->cbSettings);
        std::vector<LONG> offsets;
        for (DWORD i = 0; i < n; ++i)
            if (list[i].uicbSetting != UI_NONE && list[i].fRestore)
                offsets.push_back(list[i].uicbSetting);
        // No count is passed, so 0 ends the list: controls with settings 40 and 64 give 40, 64, 0.
        // Without a restorable control the list is just the 0.
        offsets.push_back(0);
        mcb->pfnDefaultSettings(mcb, fromModel.data(), offsets.data());
        defaults = fromModel.data();
    }
    if (!defaults || n == 0)
        return false;
    int counted = 0;
    for (DWORD i = 0; i < n; ++i) {
        const _CONTROL &c = list[i];
        // A nonzero answer to the call with 1 lets the setting's bytes be copied here. The call
        // with 0 follows for each control whatever the first one said, and can count as a change
        // by itself.
        if (CtlRestoreDefault(window, &c, state, 1, defaults) && c.uicbSetting != UI_NONE && c.fRestore &&
            c.cSettingWords) {
            const DWORD bytes = 4 * c.cSettingWords;
            // Settings are four-byte words, so three words make 12 bytes. A negative position
            // means the setting has no place in the block and is passed over.
            LONG pos = SettingOffset(state, c.uicbSetting, bytes);
            if (pos >= 0 && std::memcmp(PageStateCurrent(state) + pos, defaults + pos, bytes) != 0) {
                std::memcpy(PageStateCurrent(state) + pos, defaults + pos, bytes);
                ++counted;
            }
        }
        if (CtlRestoreDefault(window, &c, state, 0, defaults))
            ++counted;
    }
    if (counted && !req->fPrintTimePrompt)
        TellChanged(state, window);
    // Only zero or nonzero matters, as one control may be counted twice. When everything already
    // held its default the answer is false and PageCommand redraws nothing.
    return counted != 0;
}

// The warnings and the change loop after a control took a command or a
// notification with result g.
LRESULT AfterControlChange(HWND window, _PAGESTATE *state, const _TAB *tab, LONG g) {
    // A result of -1 asks for every control to be initialised again and then still counts as a
    // change. RefreshEveryControl lowers PSF_CHANGED, which is why the flag is set only after it.
    if (g == -1)
        RefreshEveryControl(window, state, tab);
    // Cancel in a warning undoes the change. The controls are initialised again from the reverted
    // settings, or the window would go on showing the refused value.
    if (g != 0 && WarningsOn(window) && ImmediateWarnings(state, 1) == IDCANCEL) {
        RevertSettings(state);
        state->dwFlags &= ~PSF_CHANGED;
        RefreshEveryControl(window, state, tab);
        return 0;
    }
    if (g != 0)
        state->dwFlags |= PSF_CHANGED;
    else
        state->dwFlags &= ~PSF_CHANGED;
    if (g == 0)
        return 0;
    PropagateSettingChange(window, state, tab);
    TellChanged(state, window);
    return 1;
}

// The first control in the list that owns the item takes the command, and 0 comes back when none
// does. For a scroll bar, code is the scroll code and extra the position.
LRESULT ControlCommand(HWND window, _PAGESTATE *state, const _TAB *tab, DWORD item, DWORD code, LONG_PTR extra) {
    const _CONTROL *list = nullptr;
    DWORD n = PageControls(window, state, tab, &list);
    for (DWORD i = 0; i < n; ++i)
        if (CtlOwnsItem(&list[i], item, state))
            return AfterControlChange(window, state, tab, CtlCommand(window, &list[i], state, item, code, extra));
    return 0;
}

LRESULT ControlNotify(HWND window, _PAGESTATE *state, const _TAB *tab, NMHDR *nm) {
    const _CONTROL *list = nullptr;
    DWORD n = PageControls(window, state, tab, &list);
    const DWORD id = static_cast<DWORD>(nm->idFrom);
    for (DWORD i = 0; i < n; ++i) {
        const _CONTROL &c = list[i];
        // A spin edit with id 100 also gets the notifications of 102. The test of the following
        // control gives way when the list has an entry of its own with id 102 right behind, so
        // that entry can take them.
        const bool spin = c.iType == 9 || c.iType == 31 || c.iType == 33;
        // A spin edit's up-down control is its item id + 2.
        if (spin && c.idItem + 2 == id && (i + 1 == n || list[i + 1].idItem != id))
            return AfterControlChange(window, state, tab, CtlNotify(window, &c, state, nm)) != 0;
        if (CtlOwnsItem(&c, id, state))
            return AfterControlChange(window, state, tab, CtlNotify(window, &c, state, nm)) != 0;
    }
    return 0;
}

void EndSubDialog(HWND dialog, _PAGESTATE *state, const _TAB *tab, LONG code) {
    // EndPage comes first, while the state still names this dialog as owner and active window.
    // Only then is the frame taken off and the window beneath put back in its place.
    EndPage(dialog, state, tab, code);
    ReleaseKeyboardHook(state);
    auto frame = static_cast<Frame *>(state->pFrameTop);
    if (frame) {
        state->pDialogTab = frame->pPreviousTab;
        state->hwndActive = frame->hwndPreviousActive;
        state->hwndOwner = frame->hwndPreviousOwner;
        state->pFrameTop = frame->pPrevious;
        MemFree(frame);
    }
    RemovePropW(dialog, kPropPageState);
}

// OK (code 1) or Cancel (code 2) of a sub-dialog.
void CloseSubDialog(HWND dialog, _PAGESTATE *state, const _TAB *tab, LONG code) {
    // The client is asked before OK and before Cancel alike, and 0 keeps the dialog open with
    // nothing changed.
    if (state->pRequest->pfnNotify && tab->idCallback > 0 && TellPage(state, dialog, tab, UIREASON_QUERY, code) == 0)
        return;
    if (code == 1) {
        // Called with 0, an answer of 1 lets the dialog close, and so 1 stands in when warnings
        // are off. PSN_APPLY calls it with 1 and reads the answer the other way round.
        int answer = WarningsOn(dialog) ? ApplyWarnings(state, 0) : 1;
        if (answer != 1)
            return;
        EndSubDialog(dialog, state, tab, 1);
        EndDialog(dialog, 1);
        return;
    }
    // Cancel gives back the settings the dialog opened with.
    if (auto frame = static_cast<Frame *>(state->pFrameTop))
        std::memcpy(PageStateCurrent(state), FrameSettings(frame), state->cbSettings);
    // This frees the frame, so the settings had to be copied out of it first.
    EndSubDialog(dialog, state, tab, 2);
    EndDialog(dialog, 0);
}

LRESULT PageCommand(HWND window, DWORD item, DWORD code, LONG_PTR extra, _PAGESTATE *state, const _TAB *tab) {
    const bool sub = IsSubDialog(tab);
    const _TABLIST *tabs = state->pRequest ? state->pRequest->lpTabList : nullptr;
    // For a single page in the new look, OK, Cancel and Apply inside the page press the sheet's
    // own buttons. On any other page these ids are swallowed without effect.
    const bool singlePage = g.newLook && tabs && tabs->fSinglePage;
    switch (item) {
    case kItemOk:
        if (sub)
            CloseSubDialog(window, state, tab, 1);
        else if (singlePage)
            SendMessageW(GetParent(window), PSM_PRESSBUTTON, PSBTN_OK, 0);
        return 1;
    case kItemCancel:
        if (sub)
            CloseSubDialog(window, state, tab, 2);
        else if (singlePage)
            SendMessageW(GetParent(window), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        return 1;
    case kItemDefaults:
        if (RestoreDefaults(window, state, tab)) {
            RefreshEveryControl(window, state, tab);
            // The restored settings may have disabled or hidden the control that had the focus.
            // Keyboard input would then go nowhere, so the focus moves to the defaults button.
            HWND focus = GetFocus();
            if (!focus || !IsWindowEnabled(focus) || !IsWindowVisible(focus))
                SetFocus(GetDlgItem(window, kItemDefaults));
        }
        return 1;
    case kItemAbout:
        // A sub-dialog has no About box.
        if (!sub)
            ShowAboutBox(state);
        return 1;
    case kItemApply:
        if (sub) {
            // Apply makes the present settings the new way back: a later Cancel returns to them
            // and not to those the dialog opened with. A refused warning leaves the frame as it
            // was.
            int answer = WarningsOn(window) ? ApplyWarnings(state, 0) : 1;
            if (answer == 1)
                if (auto frame = static_cast<Frame *>(state->pFrameTop))
                    std::memcpy(FrameSettings(frame), PageStateCurrent(state), state->cbSettings);
        } else if (singlePage) {
            SendMessageW(GetParent(window), PSM_PRESSBUTTON, PSBTN_APPLYNOW, 0);
        }
        return 1;
    case kItemHelp: FocusHelp(window, state, tab); return 1;
    default: return ControlCommand(window, state, tab, item, code, extra);
    }
}

LRESULT PropertySheetNotify(HWND page, _PAGESTATE *state, const _TAB *tab, NMHDR *nm) {
    _UIREQUEST *req = state->pRequest;
    switch (nm->code) {
    case PSN_SETACTIVE:
        state->pActiveTab = tab;
        state->hwndActive = page;
        // Another page may have changed the shared settings while this one was hidden, so its
        // controls are refreshed each time it comes to the front.
        PageRefresh(page, state, tab);
        SetResult(page, 0);
        return 1;
    case PSN_KILLACTIVE: {
        int answer = WarningsOn(page) ? PageChangeWarnings(state, 1) : 2;
        SetResult(page, answer == 1);
        if (answer != 1)
            state->hwndActive = nullptr;
        return 1;
    }
    case PSN_APPLY: {
        // Here 1 holds the sheet back with its settings not yet applied; 2 stands for no
        // objection.
        int answer = WarningsOn(page) ? ApplyWarnings(state, 1) : 2;
        if (answer == 1) {
            SetResult(page, PSNRET_INVALID_NOCHANGEPAGE);
            return 1;
        }
        const _CONTROL *list = nullptr;
        DWORD n = PageControls(page, state, tab, &list);
        bool kept = true;
        // The call stands before the && on purpose: turned round, the first failure would keep the
        // remaining controls from being applied at all.
        for (DWORD i = 0; i < n; ++i)
            kept = CtlApply(page, &list[i], state) >= 0 && kept;
        // A value a control keeps outside the settings (the user's
        // secure-print ID) that could not be stored: the sheet stays as it
        // is, for the user to try again or cancel.
        if (!kept) {
            TellNotSaved(state);
            SetResult(page, PSNRET_INVALID_NOCHANGEPAGE);
            return 1;
        }
        // The sheet sends PSN_APPLY to each page it has created. The first one copies the
        // settings, and the later ones find them equal and skip this block unless AnySetByUser
        // still holds.
        BYTE *copy = state->pEntry ? state->pEntry->pSettings : nullptr;
        // Settings the user set to what they held (a restore) are the
        // user's too: they are stored over what others stored meanwhile.
        if (copy && (std::memcmp(PageStateCurrent(state), copy, state->cbSettings) != 0 || AnySetByUser(req))) {
            // The old copy and result are kept because both are overwritten before pfnFinish has
            // had its say.
            const std::vector<BYTE> before(copy, copy + state->cbSettings);
            const DWORD result = req->iSheetResult;
            std::memcpy(copy, PageStateCurrent(state), state->cbSettings);
            req->iSheetResult = 1;
            if (req->pfnComPropSheet) {
                // Settings the printer could not save are not taken: the
                // sheet stays as it is, for the user to try again or cancel.
                if (req->pfnFinish && req->pfnFinish(req, 0, 0) < 0 && req->fBaseFromPrinter &&
                    (req->fMode & DM_USER_DEFAULT)) {
                    // Puts back both the bytes and the result, so that cancelling the sheet
                    // afterwards doesn't hand out settings that were not saved.
                    std::memcpy(copy, before.data(), before.size());
                    req->iSheetResult = result;
                    TellNotSaved(state);
                    SetResult(page, PSNRET_INVALID_NOCHANGEPAGE);
                    return 1;
                }
                if (req->fDocumentSheet)
                    req->pfnComPropSheet(req->hComPropSheet, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
            }
        }
        SetResult(page, PSNRET_NOERROR);
        // What has been applied can't be cancelled any more, so the sheet's OK button becomes
        // Close.
        if (g.oldLook && !req->fPrintTimePrompt)
            SendMessageW(state->hwndOwner, PSM_CANCELTOCLOSE, 0, 0);
        CommitSettings(state);
        SendMessageW(state->hwndOwner, PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0);
        return 1;
    }
    case PSN_RESET:
    // An answer of 0 lets the sheet be cancelled.
    case PSN_QUERYCANCEL: SetResult(page, 0); return 1;
    case PSN_HELP: ShowHelp(state, page, HELP_CONTEXT, static_cast<ULONG_PTR>(tab->idHelpContext)); return 1;
    default: return ControlNotify(page, state, tab, nm);
    }
}

// What pages and sub-dialogs handle alike; false when the message is
// not one of them.
bool CommonMessage(HWND window, _PAGESTATE *state, const _TAB *tab, UINT msg, WPARAM w, LPARAM l, LRESULT &r) {
    // The message number is 0 when none was registered. WM_NULL is 0 too, so without the second
    // test it would pass for a help request.
    if (msg == g.msgHelp && g.msgHelp) {
        // A file dialog of the page asks for its help.
        if (state && state->idFileDialogHelp)
            ShowHelp(state, window, HELP_CONTEXT, state->idFileDialogHelp);
        r = 1;
        return true;
    }
    switch (msg) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM: {
        const _CONTROL *list = nullptr;
        DWORD n = PageControls(window, state, tab, &list);
        // WM_DRAWITEM is reported as handled even when no control owns the item; WM_MEASUREITEM
        // reports 0 unless a control answers.
        r = msg == WM_DRAWITEM ? 1 : 0;
        for (DWORD i = 0; i < n; ++i)
            if (CtlOwnsItem(&list[i], static_cast<DWORD>(w), state)) {
                if (msg == WM_DRAWITEM)
                    CtlDrawItem(window, &list[i], state, static_cast<DWORD>(w), reinterpret_cast<DRAWITEMSTRUCT *>(l));
                else
                    r = CtlMeasureItem(window, &list[i], state, static_cast<DWORD>(w),
                                       reinterpret_cast<MEASUREITEMSTRUCT *>(l));
                break;
            }
        return true;
    }
    case WM_COMMAND: r = PageCommand(window, LOWORD(w), HIWORD(w), 0, state, tab); return true;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // A scroll message takes the same way as a command. The cast keeps the sign of the
        // position: -20 arrives as 0xFFEC and would otherwise become 65516.
        r = PageCommand(window, static_cast<DWORD>(GetDlgCtrlID(reinterpret_cast<HWND>(l))), LOWORD(w),
                        static_cast<SHORT>(HIWORD(w)), state, tab);
        return true;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: {
        const _CONTROL *list = nullptr;
        DWORD n = PageControls(window, state, tab, &list);
        const DWORD id = static_cast<DWORD>(GetDlgCtrlID(reinterpret_cast<HWND>(l)));
        // Without an owning control 0 is returned, and the dialog manager picks the default
        // colours.
        r = 0;
        for (DWORD i = 0; i < n; ++i)
            if (CtlOwnsItem(&list[i], id, state)) {
                r = CtlCtlColor(window, &list[i], state, reinterpret_cast<HDC>(w), msg);
                break;
            }
        return true;
    }
    case WM_HELP:
        // The new look gives help for the very item asked about, through the tab's table;
        // otherwise help goes by the control with the focus.
        if (g.newLook) {
            auto info = reinterpret_cast<const HELPINFO *>(l);
            ShowHelp(state, info ? static_cast<HWND>(info->hItemHandle) : window, HELP_WM_HELP,
                     reinterpret_cast<ULONG_PTR>(tab ? tab->pHelpTable : nullptr));
        } else {
            FocusHelp(window, state, tab);
        }
        r = 1;
        return true;
    case WM_CONTEXTMENU:
        if (g.newLook)
            ShowHelp(state, reinterpret_cast<HWND>(w), HELP_CONTEXTMENU,
                     reinterpret_cast<ULONG_PTR>(tab ? tab->pHelpTable : nullptr));
        else
            FocusHelp(window, state, tab);
        r = 1;
        return true;
    case WM_KEYDOWN:
        if (w == VK_F1)
            FocusHelp(window, state, tab);
        r = 0;
        return true;
    case WM_SYSCOMMAND: r = 0; return true;
    default: return false;
    }
}

// Lets the dialog procedures drop other messages before they look up the page state. A message
// that CommonMessage is to handle must be listed here as well, or it won't get there.
bool PageMessageKind(UINT msg) {
    switch (msg) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_NOTIFY:
    case WM_HELP:
    case WM_CONTEXTMENU:
    case WM_COMMAND:
    case WM_SYSCOMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: return true;
    case WM_KEYDOWN: return g.oldLook != 0;
    default: return msg == g.msgHelp && g.msgHelp;
    }
}

}  // namespace

DWORD PageControls(HWND window, _PAGESTATE *state, const _TAB *tab, const _CONTROL **list) {
    *list = nullptr;
    DWORD n = 0;
    *list = SheetControls(state, tab, &n);
    if (!*list)
        return 0;
    // The list pointer is passed on too, so this call can put another list in its place; only the
    // count it returns fits that list. Without controls the result is 0 with a null list, and
    // callers' loops simply don't run.
    return PageControlList(window, state, n, list);
}

void RefreshEveryControl(HWND window, _PAGESTATE *state, const _TAB *tab) {
    const _CONTROL *list = nullptr;
    DWORD n = PageControls(window, state, tab, &list);
    for (DWORD i = 0; i < n; ++i)
        CtlInit(window, &list[i], state, 0);
    TellRegisteredWindows(window, state, 0);
    // The controls and windows just told may have set these flags. They are lowered so that a mere
    // redraw isn't taken for a change by the user.
    state->dwFlags &= ~PSF_REFRESHED;
    CommitSettings(state);
    state->dwFlags &= ~PSF_CHANGED;
}

// ---- Pages ----

INT_PTR PageDlgProc(HWND page, UINT msg, WPARAM w, LPARAM l) {
    HWND sheet = GetParent(page);
    if (msg == WM_INITDIALOG) {
        auto psp = reinterpret_cast<const PROPSHEETPAGEW *>(l);
        auto entry = psp ? reinterpret_cast<_PAGEENTRY *>(psp->lParam) : nullptr;
        if (!entry)
            return FALSE;
        if (_SHEETSTATE *s = LockSheetState(sheet, entry)) {
            // Sheet state and page state each count their open pages, up here and down in
            // WM_DESTROY; the last page to go destroys them.
            ++s->cPages;
            UnlockSheetState(sheet);
        }
        _PAGESTATE *state = LockPageState(sheet, entry);
        if (!state)
            return FALSE;
        ++state->cPages;
        LRESULT r = PageMessage(page, state, msg, w, l);
        UnlockPageState(sheet);
        return r;
    }
    if (msg == WM_DESTROY) {
        if (_SHEETSTATE *s = LockSheetState(sheet, nullptr)) {
            UnlockSheetState(sheet);
            if (--s->cPages <= 0)
                DestroySheetState(sheet);
        }
        _PAGESTATE *state = LockPageState(sheet, nullptr);
        if (!state)
            return 0;
        // EndPage still reads the settings and the client, so this must run before the count below
        // can destroy the state.
        PageMessage(page, state, msg, w, l);
        UnlockPageState(sheet);
        if (--state->cPages <= 0)
            DestroyPageState(sheet);
        return 0;
    }
    if (!PageMessageKind(msg))
        return 0;
    _PAGESTATE *state = LockPageState(sheet, nullptr);
    if (!state)
        return 0;
    LRESULT r = PageMessage(page, state, msg, w, l);
    UnlockPageState(sheet);
    return r;
}

// A nonzero answer lets the sheet create the page; 0 would prevent it.
UINT PageCallback(HWND, UINT, PROPSHEETPAGEW *) { return 1; }

LRESULT PageMessage(HWND page, _PAGESTATE *state, UINT msg, WPARAM w, LPARAM l) {
    // The magic number guards against a block that is not a page state.
    if (!state || state->dwMagic != PAGESTATE_MAGIC)
        return 0;
    HideTipBefore(state, msg, l);
    const _TAB *tab = TabOf(page);
    if (msg == WM_INITDIALOG) {
        auto psp = reinterpret_cast<const PROPSHEETPAGEW *>(l);
        auto entry = psp ? reinterpret_cast<_PAGEENTRY *>(psp->lParam) : nullptr;
        // The title may be a resource id in place of a pointer, which must not be read as text.
        if ((psp->dwFlags & PSP_USETITLE) && psp->pszTitle && !IS_INTRESOURCE(psp->pszTitle))
            SetWindowTextW(page, psp->pszTitle);
        tab = entry ? entry->pTab : nullptr;
        if (!tab)
            return 0;
        SetPropW(page, kPropTab, const_cast<_TAB *>(tab));
        SetSettingValue(state, static_cast<LONG>(tab->uicbOpenCounter),
                        GetSettingValue(state, static_cast<LONG>(tab->uicbOpenCounter)) + 1);
        if (tab->dwFlags & TABF_PRINT_TIME)
            ReleaseCapture();
        // The client hears of the page before its controls are initialised, so they start from
        // whatever it changes in the settings.
        TellPage(state, page, tab, UIREASON_INIT);
        StartPageControls(page, state, tab, false);
        NotifyPageWindow(page, WM_INITDIALOG, 0);
        // Posted, not sent, so it arrives once this message is done and takes away a changed mark
        // left by the setting up.
        PostMessageW(state->hwndOwner, PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0);
        return 1;
    }
    if (msg == WM_DESTROY) {
        // The old look lets go of the page's controls before EndPage destroys them.
        NotifyPageWindow(page, WM_DESTROY, 0);
        EndPage(page, state, tab, 0);
        return 1;
    }
    if (msg == WM_NOTIFY) {
        auto nm = reinterpret_cast<NMHDR *>(l);
        return nm && tab ? PropertySheetNotify(page, state, tab, nm) : 0;
    }
    LRESULT r = 0;
    CommonMessage(page, state, tab, msg, w, l, r);
    return r;
}

// ---- Sub-dialogs ----

INT_PTR DialogDlgProc(HWND dialog, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_INITDIALOG) {
        // The state is handed down from the parent window, so a dialog opened from another
        // sub-dialog finds the same one.
        if (HANDLE h = GetPropW(GetParent(dialog), kPropPageState))
            SetPropW(dialog, kPropPageState, h);
        _PAGESTATE *state = PageStateOf(dialog);
        return state ? DialogMessage(dialog, state, msg, w, l) : FALSE;
    }
    if (msg == WM_CLOSE) {
        _PAGESTATE *state = PageStateOf(dialog);
        LRESULT r = state ? DialogMessage(dialog, state, msg, w, l) : 0;
        RemovePropW(dialog, kPropPageState);
        return r;
    }
    if (msg != WM_DESTROY && msg != WM_SYSCOLORCHANGE && !PageMessageKind(msg))
        return 0;
    _PAGESTATE *state = PageStateOf(dialog);
    return state ? DialogMessage(dialog, state, msg, w, l) : 0;
}

LRESULT DialogMessage(HWND dialog, _PAGESTATE *state, UINT msg, WPARAM w, LPARAM l) {
    if (!state || state->dwMagic != PAGESTATE_MAGIC)
        return 0;
    HideTipBefore(state, msg, l);
    NotifyPageWindow(dialog, msg, 0);
    const _TAB *tab = TabOf(dialog);
    switch (msg) {
    case WM_INITDIALOG: {
        auto d = reinterpret_cast<const _DIALOG *>(l);
        if (!d)
            return 0;
        tab = &d->tab;
        SetPropW(dialog, kPropTab, const_cast<_TAB *>(tab));
        // Paired with ReleaseKeyboardHook in EndSubDialog.
        InstallKeyboardHook(state);
        // A frame that cannot be made leaves Cancel without a way back.
        if (auto frame = static_cast<Frame *>(MemAlloc(sizeof(Frame) + state->cbSettings))) {
            *frame = Frame{kFrameMagic, sizeof(Frame), state->pDialogTab, state->hwndActive, state->hwndOwner,
                           static_cast<Frame *>(state->pFrameTop)};
            // Copied before the client and the controls get their turn, so Cancel also undoes what
            // they change while the dialog opens.
            std::memcpy(FrameSettings(frame), PageStateCurrent(state), state->cbSettings);
            state->pFrameTop = frame;
        }
        // Set only after the frame has saved the old values. From here on, message boxes and sheet
        // messages go to the dialog instead of the window beneath.
        state->hwndActive = dialog;
        state->hwndOwner = dialog;
        state->pDialogTab = tab;
        SetSettingValue(state, static_cast<LONG>(tab->uicbOpenCounter),
                        GetSettingValue(state, static_cast<LONG>(tab->uicbOpenCounter)) + 1);
        LocalizeWindowText(dialog, state);
        if (HWND help = GetDlgItem(dialog, kItemHelp))
            LocalizeWindowText(help, state);
        TellPage(state, dialog, tab, UIREASON_INIT);
        StartPageControls(dialog, state, tab, false);
        // A page gets this refresh from PSN_SETACTIVE; a sub-dialog receives no such notification
        // and does it here.
        PageRefresh(dialog, state, tab);
        return 1;
    }
    case WM_CLOSE: PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); return 1;
    case WM_DESTROY: return 0;
    case WM_SYSCOLORCHANGE: return 0;
    case WM_NOTIFY: {
        auto nm = reinterpret_cast<NMHDR *>(l);
        // Sub-dialogs get no property-sheet notifications, so these go straight to the controls.
        return nm && tab ? ControlNotify(dialog, state, tab, nm) : 0;
    }
    default: {
        LRESULT r = 0;
        CommonMessage(dialog, state, tab, msg, w, l, r);
        return r;
    }
    }
}

// ---- Entries of the table ----

LONG EnumPageWindowHandles(HWND page, UI_WINDOWPAIR *pairs) {
    const _TAB *tab = TabOf(page);
    if (!tab)
        return 0;
    // Meant to be called twice: with null it returns the count, say 12, and then with an array of
    // at least 12 pairs, as no size is passed. A control absent from the window gets a null
    // handle.
    if (!pairs)
        return static_cast<LONG>(tab->cControls);
    for (DWORD i = 0; i < tab->cControls; ++i)
        pairs[i] = UI_WINDOWPAIR{tab->pControls[i].idCallback, GetDlgItem(page, static_cast<int>(tab->pControls[i].idItem))};
    return static_cast<LONG>(tab->cControls);
}

// The old look's emulation comes with its own Part; the new look needs
// nothing.

}  // namespace uicore
