// The model's font data: what the font manager's page is, which controls
// it has and what they do, its texts, dialogs and destinations.
//
// The model root's font information (root table 56) points to the
// model's soft-font record, whose first words the PCL core reads (the
// page kind, the glyph-index flag and the soft-font action lists) and
// whose further words are the font manager's.  A model whose root names
// no font information is the OV 910, whose font data the add-on carries
// (as the PCL core carries the record's first words).
#pragma once

#include "mcb.h"
#include "model_tables.h"
#include "plat/types.h"
#include "uicore/records.h"
#include "uicore/request.h"

namespace fontmgr {

constexpr DWORD FONTPAGE_TWO_LISTS = 0;
constexpr DWORD FONTPAGE_TREE = 1;

// One destination of the tree page, by destination number from 1.
struct FONTDESTINATION {
    DWORD dwCapabilities;  // bit 1: fonts cannot be removed from it
    BOOL fCollapsed;       // its group starts collapsed
};
constexpr DWORD FONTDEST_KEEPS_FONTS = 0x2;

// The model's hook for the page's controls: a client frame
// {callback id, window, control id, reason, code}; the answer is the
// frame's result.
using FONTPAGEHOOK = void (*)(_UICALLBACK *frame);

struct FONTMGRDATA {
    // The PCL core's words.
    DWORD dwPageKind;  // FONTPAGE_*
    DWORD dwReserved1;
    DWORD dwGlyphIndexed;
    const void *const *lpLists;
    // Client callback ids of the page's controls (0: none).
    DWORD idcbAvailableList;
    DWORD idcbInstalledList;
    DWORD idcbSampleFrame;
    DWORD idcbInstallButton;
    DWORD idcbRemoveButton;
    DWORD idcbFirstRadio;
    DWORD idcbDestination;
    DWORD idcbOverview;
    // The tree page's context menu and its commands (0: none).
    DWORD idMenu;
    DWORD idCut, idCopy, idPaste, idDelete, idDeleteAll, idSelectNone;
    DWORD idIconStrip;
    DWORD idcbPage;           // the page's initialisation and destruction
    DWORD cRadioButtons;
    FONTPAGEHOOK pfnHook;
    DWORD cControls;
    const _CONTROL *pControls;
    DWORD idsInstallTitle, idsDeleteTitle;
    DWORD idsReportDocument, idsReportTitle, idsReportHeadings, idsReportFooter, idsDestinationCaption;
    DWORD idsGroupNames;
    DWORD idDeleteDialog, idDeleteStatic, idInstallDialog, idInstallStatic;
    const _ADDONPAGELIST *pPages;
    DWORD idsSampleText;      // 0: the font's name is the sample
    DWORD cDestinations;      // rows of the destination table
    const FONTDESTINATION *pDestinations;
    BOOL fSystemFontsCollapsed;
    const WCHAR *pszFontSubdir;  // under the system directory; null: none
};

// The model's font information (root table 56), as far as the font
// manager needs it: its second pointer is the soft-font record.
struct FONTMGRINFO {
    DWORD dwReserved0;
    DWORD dwReserved4;
    WORD wReserved8;
    WORD wDeviceFonts;
    const FONTMGRDATA *lpFontData;
};

// The font data of a model control block's model.
const FONTMGRDATA *ModelFontData(const _MCB *mcb);
// The OV 910's.
extern const FONTMGRDATA OV910FontData;

// The help table of the font page (control, context; the first pair the
// default).
extern const _HELPPAIR FontPageHelp[];

// ---------------------------------------------------------------------------
// Control-list operations over the model's `_CONTROL` records.

// The control types of the font pages' records: labels, group frames,
// combo boxes, multiple-selection lists and push buttons.
constexpr DWORD FM_CTLTYPE_TEXT = 0, FM_CTLTYPE_GROUPTEXT = 3, FM_CTLTYPE_COMBO = 5, FM_CTLTYPE_MULTILIST = 14,
                FM_CTLTYPE_BUTTON = 19;

// A record of a font page's control: no setting, hover text or
// programs; `items` texts (string ids) when given.
constexpr _CONTROL FontPageControl(DWORD type, DWORD item, DWORD callback, DWORD items = 0,
                                   const _Setting *texts = nullptr) {
    _CONTROL c{};
    c.iType = type;
    c.idItem = item;
    c.idHoverText = UI_NONE;
    c.idCallback = callback;
    c.cItems = items;
    c.pSettings = texts;
    c.iDisabledValue = UI_NONE;
    c.iHiddenValue = UI_NONE;
    c.uicbSetting = UI_NONE;
    return c;
}

// The one page of a font page list: dialog `dialog` of the device
// sheets, its help table and its controls.
constexpr _TAB FontPageTab(DWORD dialog, DWORD controls, const _CONTROL *list) {
    return _TAB{dialog, TAB_KIND_DEVICE, static_cast<LONG>(dialog), 0, static_cast<DWORD>(UI_NONE), FontPageHelp, controls,
                list, 0, 0, {0, 0}};
}

// The dialog item id of a client callback id (of one control type when
// `type` is not -1); 0 when no record has it.
DWORD ControlOfCallback(const FONTMGRDATA *data, DWORD callback, LONG type = -1);
DWORD CallbackOfControl(const FONTMGRDATA *data, DWORD control);
const _CONTROL *ControlRecord(const FONTMGRDATA *data, DWORD control);
bool IsComboRecord(const _CONTROL *record);
// Adds the texts of a record's items to a list or combo box (as the
// window's class takes them).
void FillControlItems(HWND box, const _CONTROL *record, HINSTANCE own, HINSTANCE language);

// A text of the add-on: the add-on's own string of the id composed with
// the language library's string it names, else the language library's
// string of the id, else empty.  Each of the five buffers (0 to 4) holds
// 512 characters and is reused by the next call with its number.
const WCHAR *LoadComposedString(HINSTANCE own, HINSTANCE language, UINT id, int buffer);
constexpr int kComposedChars = 512;

}  // namespace fontmgr
