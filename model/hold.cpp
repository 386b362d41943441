// Settings held to what the model's controls offer.  A DEVMODE from an
// application, the one the printer keeps, or the printer's stored
// settings may hold any value in a setting, and a value that no control
// offers would reach the job as it stands: a density with no density
// line, a paper type with no type line.  Every setting of the devmode and
// printer-sticky areas that a control of the model's pages and dialogs is
// bound to is held to that control's values, as the merge holds copies
// and scale: a list's or radio group's entries (the default where the
// value has no entry, or only one the list never offers), a check box's
// two states (the one it shows), a scroll bar's or spin edit's range (its
// nearer end), as the language library's dialog templates give them.
// The model's own default is always kept, and a control that no settings
// ever show limits nothing the user meets: only a value past every entry
// of its list, which the setting never has, is held.  The sheet's
// run-time area is the sheet's own, set by its controls alone.
#include <algorithm>
#include <cstring>

#include "model_internal.h"
#include "pcl/actionfmt.h"
#include "plat/dialog.h"
#include "uicore/numberlist.h"
#include "uicore/records.h"

using namespace model;

namespace {

enum class Hold { None, Entries, Check, Range };

struct Values {
    Hold hold = Hold::None;
    LONG min = 0, max = 0;
};

// The first two numbers of a control's text ("min,max,page" of a scroll
// bar, "min,max,step,..." of a spinner), read as the control reads them.
bool LeadingRange(const std::u16string &text, LONG &min, LONG &max) {
    LONG n[2] = {};
    if (uicore::ParseNumberList(text.c_str(), n, 2) < 2)
        return false;
    min = n[0];
    max = n[1];
    return min <= max;
}

// The range a dialog item's text gives.
Values TextRange(const plat::user::DialogTemplate *t, DWORD item) {
    Values v;
    for (size_t i = 0; t != nullptr && i < t->items.size(); ++i)
        if (t->items[i].id == item && LeadingRange(t->items[i].title, v.min, v.max)) {
            v.hold = Hold::Range;
            break;
        }
    return v;
}

// What a control offers its setting; Hold::None where it offers no fixed
// set (texts, counters, pictures, lists from files).
Values ValuesOf(_MCB *mcb, LPCDEVMODE block, const _CONTROL &c, const plat::user::DialogTemplate *t) {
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
    case 7: v = {Hold::Check, 0, 1}; break;
    case 11: v = TextRange(t, c.idItem); break;      // scroll bar: its own text
    case 9: v = TextRange(t, c.idItem + 1); break;   // spin edit: the spinner after the edit
    default: break;
    }
    // A paper-size list offers the user-defined papers after the model's.
    if (v.hold == Hold::Entries && (c.iType == 5 || c.iType == 6) &&
        (static_cast<DWORD>(c.uicbSetting) & 0xffff) == (ModelGetOffsetUICB(SID_iPaperSize) & 0xffff))
        v.max += UserPaperCount(mcb, block);
    return v;
}

// Whether entry `value` of a list or radio group is one it offers: an
// item entry whose program holds (the entries after the items, the user
// papers, always are).
bool Offered(_MCB *mcb, LPCDEVMODE block, const _CONTROL &c, LONG value) {
    const DWORD first = c.iType == 26 || c.iType == 27 ? 1 : 0;
    const DWORD item = static_cast<DWORD>(value) + first;
    if (c.pSettings == nullptr || item >= c.cItems)
        return true;
    const DEPPROG program = c.pSettings[item].pProgram;
    return DepIsAlways(program) || Holds(mcb, program, block, 0);
}

// Whether a program reads no setting: literals and the operators that
// take none, up to its end.
bool ReadsNoSetting(DEPPROG program) {
    constexpr int kMaxWords = 4096;
    for (int i = 0; i < kMaxWords; ++i) {
        const int32_t w = program[i];
        if (w == DEP_END)
            return true;
        if (w >= 0) {
            if (static_cast<DWORD>(w) & 0xc000)
                return false;  // a setting
            continue;
        }
        if (w == DEP_LITERAL) {
            ++i;
            continue;
        }
        const bool none = (w <= DEP_EQ && w >= DEP_LE) || w == DEP_USE_SAVED || w == DEP_USE_CURRENT ||
                          (w <= DEP_BITAND && w >= DEP_MOD) || w == DEP_PARAM || w == DEP_ZERO;
        if (!none)
            return false;
    }
    return false;
}

// A control hidden by a program that reads no setting and holds: no
// settings ever show it.
bool NeverShown(_MCB *mcb, LPCDEVMODE block, const _CONTROL &c) {
    if (c.pHide == nullptr)
        return false;
    return DepIsAlways(c.pHide) || (ReadsNoSetting(c.pHide) && Holds(mcb, c.pHide, block, 0));
}

void HoldControl(_MCB *mcb, LPCDEVMODE block, const _CONTROL &c, const plat::user::DialogTemplate *t) {
    if (c.uicbSetting == UI_NONE || c.iType == CTLTYPE_IMAGEMAP || c.iType == CTLTYPE_ANIMATION)
        return;
    const DWORD uicb = static_cast<DWORD>(c.uicbSetting) & 0xffff;
    const UICB_LOCATION loc = ModelDecodeUICB(uicb);
    if (loc.area != SA_DEVMODE && loc.area != SA_PS)
        return;
    BYTE *at = ModelSettingBytes(static_cast<BYTE *>(block), mcb->iDevmodeSize, mcb->iSaveDevmodeSize,
                                 mcb->iCompleteDevmodeSize, uicb, sizeof(LONG));
    const BYTE *defaults = ModelSettingBytes(mcb->lpDefaultDevmode, mcb->iDevmodeSize, mcb->iSaveDevmodeSize,
                                             mcb->iCompleteDevmodeSize, uicb, sizeof(LONG));
    if (at == nullptr || defaults == nullptr)
        return;
    const Values v = ValuesOf(mcb, block, c, t);
    LONG value, def;
    std::memcpy(&value, at, sizeof value);
    std::memcpy(&def, defaults, sizeof def);
    if (v.hold == Hold::None || value == def)
        return;
    const bool inside = value >= v.min && value <= v.max;
    if ((v.hold != Hold::Entries || inside) && NeverShown(mcb, block, c))
        return;
    LONG held = value;
    switch (v.hold) {
    case Hold::Entries:
        if (!inside || !Offered(mcb, block, c, value)) {
            held = def;
            if (held < v.min || held > v.max || !Offered(mcb, block, c, held)) {
                held = v.min;
                while (held < v.max && !Offered(mcb, block, c, held))
                    ++held;
            }
        }
        break;
    case Hold::Check: held = value > 0 ? 1 : 0; break;
    default: held = std::clamp(value, v.min, v.max); break;
    }
    if (held != value)
        std::memcpy(at, &held, sizeof held);
}

void HoldTab(_MCB *mcb, LPCDEVMODE block, const _TAB &tab) {
    plat::user::DialogTemplate parsed;
    size_t size = 0;
    const void *data = mcb->hLangRes != nullptr
                           ? plat::user::FindDialogTemplate(mcb->hLangRes, MAKEINTRESOURCEW(tab.idDialog), &size)
                           : nullptr;
    const bool parsedOk = data != nullptr && plat::user::ParseDialogTemplate(data, size, parsed);
    for (DWORD i = 0; tab.pControls != nullptr && i < tab.cControls; ++i)
        HoldControl(mcb, block, tab.pControls[i], parsedOk ? &parsed : nullptr);
}

}  // namespace

void ModelHoldSettings(_MCB *mcb, LPCDEVMODE block) {
    if (mcb == nullptr || block == nullptr)
        return;
    const MODELROOT *root = Root(mcb);
    auto tabs = static_cast<const _TABLIST *>(root->lpTabList);
    auto dialogs = static_cast<const _DIALOGLIST *>(root->lpDialogList);
    for (DWORD i = 0; tabs != nullptr && tabs->pTabs != nullptr && i < tabs->cTabs; ++i)
        HoldTab(mcb, block, tabs->pTabs[i]);
    for (DWORD i = 0; dialogs != nullptr && dialogs->pDialogs != nullptr && i < dialogs->cDialogs; ++i)
        HoldTab(mcb, block, dialogs->pDialogs[i].tab);
}
