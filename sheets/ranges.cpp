// Settings held to what the model's controls offer.  A DEVMODE given to a
// sheet, or what the printer has stored, may hold any value in a setting,
// and a value that no control offers would reach the job as it stands: a
// density with no density line, a paper type with no type line.  Before a
// request uses its settings, every setting that a control of the model's
// pages and dialogs is bound to is held to that control's values, as the
// merge holds copies and scale: a list's or radio group's entries (the
// default where the value has no entry, or only one the list never
// offers), a check box's two states (the one it shows), a scroll bar's or
// spin edit's range (its nearer end).  A control that no settings ever
// show offers nothing and holds nothing: its setting keeps its value.
#include <algorithm>
#include <cstring>

#include "controls.h"
#include "devcaps.h"
#include "plat/dialog.h"
#include "settings_ids.h"
#include "uicore.h"

namespace uicore {

namespace {

enum class Hold { None, Entries, Check, Range };

struct Values {
    Hold hold = Hold::None;
    LONG min = 0, max = 0;
};

// The range a dialog item's text gives, its first two numbers: a scroll
// bar's "min,max,page" or a spinner's "min,max,step,...".
bool TextRange(const plat::user::DialogTemplate *t, DWORD item, Values &out) {
    for (size_t i = 0; t && i < t->items.size(); ++i) {
        if (t->items[i].id != item)
            continue;
        LONG n[2] = {};
        if (ParseNumberList(t->items[i].title.c_str(), n, 2) < 2 || n[0] > n[1])
            return false;
        out = {Hold::Range, n[0], n[1]};
        return true;
    }
    return false;
}

// What a control offers its setting; Hold::None where it offers no fixed
// set (texts, counters, pictures, lists from files).
Values ValuesOf(const CapContext &caps, const _CONTROL &c, const plat::user::DialogTemplate *t) {
    Values v;
    switch (c.iType) {
    case 4:   // radio group: one value a button
    case 5:   // lists from items
    case 6:
        if (c.cItems > 0)
            v = {Hold::Entries, 0, static_cast<LONG>(c.cItems) - 1};
        break;
    case 26:  // picture lists: item 0 lays the pictures out
    case 27:
        if (c.cItems > 1)
            v = {Hold::Entries, 0, static_cast<LONG>(c.cItems) - 2};
        break;
    case 7:
        v = {Hold::Check, 0, 1};
        break;
    case 11:  // scroll bar: its own text
        TextRange(t, c.idItem, v);
        break;
    case 9:   // spin edit: the spinner's text, the item after the edit
        TextRange(t, c.idItem + 1, v);
        break;
    default:
        break;
    }
    // A paper-size list offers the user-defined papers after the model's.
    if (v.hold == Hold::Entries && (c.iType == 5 || c.iType == 6) && caps.mcb->ModelGetOffsetUICB &&
        (static_cast<DWORD>(c.uicbSetting) & 0xffff) == (caps.mcb->ModelGetOffsetUICB(SID_iPaperSize) & 0xffff))
        v.max += UserPaperCount(caps);
    return v;
}

// Whether entry `value` of a list or radio group is one it offers: an
// item entry whose program holds (the entries after the items, the user
// papers, always are).
bool Offered(const CapContext &caps, const _CONTROL &c, LONG value) {
    const DWORD first = c.iType == 26 || c.iType == 27 ? 1 : 0;
    const DWORD item = static_cast<DWORD>(value) + first;
    return !c.pSettings || item >= c.cItems || CapHolds(caps, c.pSettings[item].pProgram);
}

// A control hidden by a program that reads no setting and holds: no
// settings ever show it.
bool NeverShown(const CapContext &caps, const _CONTROL &c) {
    if (!c.pHide)
        return false;
    if (DepIsAlways(c.pHide))
        return true;
    LONG words[8] = {-1};
    LONG *list = words;
    return CompileDependencyList(c.pHide, &list, sizeof words, FALSE) == 1 && CapHolds(caps, c.pHide);
}

LONG ReadAt(const BYTE *block, LONG pos) {
    LONG v;
    std::memcpy(&v, block + pos, sizeof v);
    return v;
}

void HoldControl(const CapContext &caps, const _CONTROL &c, const plat::user::DialogTemplate *t) {
    if (c.uicbSetting == UI_NONE || c.iType == CTLTYPE_IMAGEMAP || c.iType == CTLTYPE_ANIMATION ||
        NeverShown(caps, c))
        return;
    _MCB *mcb = caps.mcb;
    const LONG pos = SettingPosition(c.uicbSetting, mcb->iDevmodeSize, mcb->iSaveDevmodeSize,
                                     mcb->iCompleteDevmodeSize, sizeof(LONG));
    const Values v = ValuesOf(caps, c, t);
    if (pos < 0 || v.hold == Hold::None)
        return;
    const LONG value = ReadAt(caps.block, pos);
    LONG held = value;
    switch (v.hold) {
    case Hold::Entries:
        if (value < v.min || value > v.max || !Offered(caps, c, value)) {
            held = ReadAt(mcb->lpDefaultDevmode, pos);
            if (held < v.min || held > v.max || !Offered(caps, c, held)) {
                held = v.min;
                while (held < v.max && !Offered(caps, c, held))
                    ++held;
            }
        }
        break;
    case Hold::Check:
        held = value > 0 ? 1 : 0;
        break;
    default:
        held = std::clamp(value, v.min, v.max);
        break;
    }
    if (held != value)
        std::memcpy(caps.block + pos, &held, sizeof held);
}

void HoldTab(const CapContext &caps, const _TAB &tab) {
    plat::user::DialogTemplate parsed;
    size_t size = 0;
    const void *data = caps.mcb->hLangRes ? plat::user::FindDialogTemplate(
                                                caps.mcb->hLangRes, MAKEINTRESOURCEW(tab.idDialog), &size)
                                          : nullptr;
    const bool parsedOk = data && plat::user::ParseDialogTemplate(data, size, parsed);
    for (DWORD i = 0; tab.pControls && i < tab.cControls; ++i)
        HoldControl(caps, tab.pControls[i], parsedOk ? &parsed : nullptr);
}

}  // namespace

void HoldSettingsToControls(_MCB *mcb, BYTE *block) {
    const CapContext caps{mcb, block};
    if (const auto *tabs = static_cast<const _TABLIST *>(ModelTable(mcb, UITABLE_TABLIST)))
        for (DWORD i = 0; tabs->pTabs && i < tabs->cTabs; ++i)
            HoldTab(caps, tabs->pTabs[i]);
    if (const auto *dialogs = static_cast<const _DIALOGLIST *>(ModelTable(mcb, UITABLE_DIALOGLIST)))
        for (DWORD i = 0; dialogs->pDialogs && i < dialogs->cDialogs; ++i)
            HoldTab(caps, dialogs->pDialogs[i].tab);
}

}  // namespace uicore
