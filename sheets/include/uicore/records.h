// Records of the model's property-sheet tables.
//
// The sheets are not coded: the model describes pages, sub-dialogs and
// their controls in static tables of these records, and the UI core builds
// everything from them.  The records are read in place.  They hold
// pointers, so they take the machine's natural layout; field order follows
// the table format.  Offsets named "UICB offset" locate a setting in the
// complete settings block: bits 14-15 the area, bits 0-13 the byte offset.
//
// A program pointer has two sentinel values besides real programs:
// NULL (never holds) and DEP_ALWAYS, the all-ones pointer (always holds).
#pragma once

#include <cstdint>

#include "plat/types.h"

// A dependency program: signed 32-bit words ending with the end operator.
using DependencyProgram = LONG;
using DEPPROG = const DependencyProgram *;

inline DEPPROG const DEP_ALWAYS = reinterpret_cast<DEPPROG>(static_cast<intptr_t>(-1));
inline bool DepIsAlways(DEPPROG p) { return reinterpret_cast<intptr_t>(p) == -1; }

// Model root table ids of the UI tables.
constexpr DWORD UITABLE_TABLIST = 17;
constexpr DWORD UITABLE_IMMEDIATE_WARNINGS = 18;
constexpr DWORD UITABLE_PAGECHANGE_WARNINGS = 19;
constexpr DWORD UITABLE_APPLY_WARNINGS = 20;
constexpr DWORD UITABLE_DIALOGLIST = 22;

// `_TAB` flags: the low four bits are a kind, the rest are bits.
constexpr DWORD TAB_KIND_MASK = 0x0f;
constexpr DWORD TAB_KIND_EVERY = 0;          // every sheet
constexpr DWORD TAB_KIND_DEVICE = 1;         // device-settings sheets only
constexpr DWORD TAB_KIND_NOT_DEVICE = 2;     // every sheet but device sheets
constexpr DWORD TAB_KIND_DOCUMENT = 3;       // document-settings sheets only
constexpr DWORD TAB_KIND_NOT_DOCUMENT = 4;   // every sheet but document sheets
constexpr DWORD TAB_KIND_SUBDIALOG = 5;      // modal sub-dialog of a `_DIALOG`
constexpr DWORD TABF_HIDDEN_IN_DEVICE = 0x10;
constexpr DWORD TABF_PRINT_TIME = 0x20;      // only at the print-time prompt
constexpr DWORD TABF_NOT_A_PAGE = 0x40;

constexpr LONG UI_NONE = -1;   // "none" in id and offset fields

struct _CONTROL;

// Help table entry; a table starts with {page id, page context} and ends
// with {0, 0}.
struct _HELPPAIR {
    DWORD idItem;
    DWORD idContext;
};

// One item of a control: a string id, picture id or plain number, and the
// program under which the item is offered (NULL or DEP_ALWAYS: always).
struct _Setting {
    LONG value;
    DEPPROG pProgram;
};

// One group of pictures of an image-map control (control type 12), or of
// an animation's file and segments or commands (type 38).
struct _IMAGEGROUP {
    DWORD cPictures;
    const _Setting *pPictures;
    LONG uicbSetting;           // UI_NONE: the first item whose program holds
    DEPPROG pProgram;           // NULL or DEP_ALWAYS: always
    const LONG *pWatch;         // ended by -1
    DWORD cValues;
    const _Setting *pValues;
    const LONG *pValueWatch;    // ended by -1
};

// One property page or, inside a `_DIALOG`, one modal sub-dialog.
struct _TAB {
    DWORD idDialog;             // template id, also the page id in frames
    DWORD dwFlags;
    LONG idHelpContext;         // UI_NONE: the page has no help
    DWORD idCallback;           // 0: no page frames
    DWORD uicbOpenCounter;
    const _HELPPAIR *pHelpTable;
    DWORD cControls;
    const _CONTROL *pControls;
    DWORD idIcon;               // low 16 bits
    DWORD iOrderKey;            // 0: the next value of a running counter
    DWORD dwReserved[2];
};

// The sheet.
struct _TABLIST {
    DWORD cTabs;
    const _TAB *pTabs;
    DWORD idSheetIcon;
    DWORD idButtonBitmap;
    DWORD idSheetMenu;
    DWORD fNoButtonRow;
    DWORD fSinglePage;
    DWORD dwReserved;
};

// A sub-dialog that the change loop may open.
struct _DIALOG {
    DEPPROG pProgram;           // NULL: never by the change loop; DEP_ALWAYS: after every change
    _TAB tab;                   // kind 5
};

// The dialog list, followed by the sub-dialog panels.
struct _DIALOGLIST {
    DWORD cDialogs;
    const _DIALOG *pDialogs;
    DWORD cPanels;
    const _TAB *pPanels;
};

struct _WARNING {
    DEPPROG pProgram;           // NULL: never; DEP_ALWAYS: always
    DWORD idCaption;
    DWORD idText;
    DWORD uStyle;               // message-box style
};

struct _WARNINGLIST {
    DWORD cWarnings;
    const _WARNING *pWarnings;
};

// One control of a page or dialog.
struct _CONTROL {
    DWORD iType;                // 0-44 built in, above 1000 registered
    DWORD idItem;               // first dialog item id
    LONG idHoverText;           // UI_NONE: none
    DWORD idHelpContext;        // 0: the page's
    DWORD idCallback;           // 0: no control frames
    DWORD cItems;
    union {
        const _Setting *pSettings;      // every type but 12 and 38
        const _IMAGEGROUP *pGroups;     // types 12 and 38
    };
    const LONG *pWatch;         // UICB offsets ended by -1
    DEPPROG pDisable;           // NULL: never; DEP_ALWAYS: always disabled
    LONG iDisabledValue;        // UI_NONE: the setting is kept
    DEPPROG pHide;              // NULL: never; DEP_ALWAYS: always hidden
    LONG iHiddenValue;          // UI_NONE: the setting is kept
    DWORD fRestore;             // restore-defaults resets the bound setting
    DWORD cSettingWords;        // 0: no setting
    LONG uicbSetting;           // UI_NONE: none
};

constexpr DWORD CTLTYPE_IMAGEMAP = 12;
constexpr DWORD CTLTYPE_ANIMATION = 38;   // its items are groups too

inline DWORD TabKind(const _TAB &tab) { return tab.dwFlags & TAB_KIND_MASK; }

// Checks of a sheet's tables against a settings layout, for the model's
// table tests and its table generator: every count has its array, every
// watch list ends within its bound, and every UICB offset of a bound
// setting, open counter or watch entry lies inside a block of `size` bytes
// whose PS and SS areas start at `psBase` and `ssBase`.  On failure `why`
// (when given) names the first problem.
struct UiTableLayout {
    DWORD size;
    DWORD psBase;
    DWORD ssBase;
};

// Byte position of a UICB offset in the block, or -1 when `bytes` bytes
// from there do not lie inside it.  Only the low 16 bits count.
inline LONG UiSettingPosition(LONG uicb, const UiTableLayout &layout, DWORD bytes) {
    DWORD word = static_cast<DWORD>(uicb) & 0xffff;
    DWORD pos = word & 0x3fff;
    switch (word >> 14) {
    case 1: pos += layout.psBase; break;
    case 3: pos += layout.ssBase; break;
    default: break;
    }
    if (pos > layout.size || layout.size - pos < bytes)
        return -1;
    return static_cast<LONG>(pos);
}

constexpr DWORD UI_MAX_WATCH = 1023;   // entries a compiled watch list holds

namespace uicheck {

inline bool fail(const char **why, const char *text) {
    if (why)
        *why = text;
    return false;
}

inline bool watch(const LONG *list, const UiTableLayout &layout, const char **why) {
    if (!list)
        return true;
    for (DWORD i = 0; i <= UI_MAX_WATCH; ++i) {
        if (list[i] == -1)
            return true;
        if (UiSettingPosition(list[i], layout, 4) < 0)
            return fail(why, "watch entry outside the block");
    }
    return fail(why, "watch list without end");
}

inline bool settings(DWORD count, const _Setting *items, const char **why) {
    return count == 0 || items ? true : fail(why, "items counted but missing");
}

}  // namespace uicheck

inline bool UiCheckTab(const _TAB &tab, const UiTableLayout &layout, const char **why) {
    using namespace uicheck;
    if (tab.cControls && !tab.pControls)
        return fail(why, "controls counted but missing");
    if (tab.uicbOpenCounter && UiSettingPosition(static_cast<LONG>(tab.uicbOpenCounter), layout, 4) < 0)
        return fail(why, "open counter outside the block");
    if (tab.pHelpTable) {
        DWORD n = 0;
        while (tab.pHelpTable[n].idItem || tab.pHelpTable[n].idContext)
            if (++n > 4096)
                return fail(why, "help table without end");
    }
    for (DWORD i = 0; i < tab.cControls; ++i) {
        const _CONTROL &c = tab.pControls[i];
        if (c.uicbSetting != UI_NONE && c.cSettingWords &&
            UiSettingPosition(c.uicbSetting, layout, 4 * c.cSettingWords) < 0)
            return fail(why, "bound setting outside the block");
        if (!watch(c.pWatch, layout, why))
            return false;
        if (c.iType == CTLTYPE_IMAGEMAP || c.iType == CTLTYPE_ANIMATION) {
            if (c.cItems && !c.pGroups)
                return fail(why, "groups counted but missing");
            for (DWORD g = 0; g < c.cItems; ++g) {
                const _IMAGEGROUP &grp = c.pGroups[g];
                if (!settings(grp.cPictures, grp.pPictures, why) || !settings(grp.cValues, grp.pValues, why) ||
                    !watch(grp.pWatch, layout, why) || !watch(grp.pValueWatch, layout, why))
                    return false;
                if (grp.uicbSetting != UI_NONE && UiSettingPosition(grp.uicbSetting, layout, 4) < 0)
                    return fail(why, "group setting outside the block");
            }
        } else if (!settings(c.cItems, c.pSettings, why)) {
            return false;
        }
    }
    return true;
}

inline bool UiCheckTabList(const _TABLIST *list, const UiTableLayout &layout, const char **why) {
    if (!list)
        return uicheck::fail(why, "no tab list");
    if (list->cTabs && !list->pTabs)
        return uicheck::fail(why, "tabs counted but missing");
    for (DWORD i = 0; i < list->cTabs; ++i)
        if (!UiCheckTab(list->pTabs[i], layout, why))
            return false;
    return true;
}

inline bool UiCheckDialogList(const _DIALOGLIST *list, const UiTableLayout &layout, const char **why) {
    if (!list)
        return true;
    if ((list->cDialogs && !list->pDialogs) || (list->cPanels && !list->pPanels))
        return uicheck::fail(why, "dialogs counted but missing");
    for (DWORD i = 0; i < list->cDialogs; ++i) {
        if (TabKind(list->pDialogs[i].tab) != TAB_KIND_SUBDIALOG)
            return uicheck::fail(why, "dialog that is not a sub-dialog");
        if (!UiCheckTab(list->pDialogs[i].tab, layout, why))
            return false;
    }
    for (DWORD i = 0; i < list->cPanels; ++i)
        if (!UiCheckTab(list->pPanels[i], layout, why))
            return false;
    return true;
}
