// The model's font data, the control-list operations over it and the
// add-on's composed strings.
#include "fontdata.h"

#include <cstdlib>

#include "plat/base.h"
#include "plat/controls.h"
#include "plat/resource.h"

namespace fontmgr {

namespace {

// The font page of dialog 102: labels, the sample frame, the overview
// button, the two lists and the two move buttons.  The dialog's
// destination buttons have no record, so the page never reads them.
const _CONTROL kControls[] = {
    FontPageControl(FM_CTLTYPE_TEXT, 506, 0),           FontPageControl(FM_CTLTYPE_GROUPTEXT, 503, 27003),
    FontPageControl(FM_CTLTYPE_BUTTON, 504, 27004),     FontPageControl(FM_CTLTYPE_MULTILIST, 507, 27001),
    FontPageControl(FM_CTLTYPE_MULTILIST, 516, 27000),  FontPageControl(FM_CTLTYPE_TEXT, 508, 0),
    FontPageControl(FM_CTLTYPE_BUTTON, 509, 27011),     FontPageControl(FM_CTLTYPE_BUTTON, 510, 27012),
};

}  // namespace

// The pair {0, 0} ends the table. 503 and 504 stand in it twice with equal contexts, so it makes
// no difference which of their pairs a search meets.
const _HELPPAIR FontPageHelp[] = {{101, 101}, {102, 102}, {516, 516}, {501, 501}, {502, 502}, {503, 503}, {504, 504},
                           {505, 505}, {506, 506}, {503, 503}, {504, 504}, {507, 507}, {508, 508}, {509, 509},
                           {510, 510}, {511, 511}, {512, 512}, {513, 513}, {0, 0}};

namespace {

// The count comes from the array itself, here and in OV910FontData, so a record added to kControls
// reaches both without a number to change.
const _TAB kPage = FontPageTab(102, sizeof kControls / sizeof kControls[0], kControls);
const _ADDONPAGELIST kPages = {1, &kPage};

}  // namespace

// The values follow the member order of FONTMGRDATA, so a member added or moved there must be
// added or moved here too. The callback ids tie the page's roles to kControls: 27000, the
// available list, is control 516 and 27001, the installed list, is control 507.
const FONTMGRDATA OV910FontData = {
    FONTPAGE_TWO_LISTS, 0, 1, nullptr,
    27000, 27001, 27003, 27011, 27012, 27013, 0, 27004,
    0, 0, 0, 0, 0, 0, 0,
    500,
    0,
    0,
    nullptr,
    sizeof kControls / sizeof kControls[0], kControls,
    6015, 6014,
    6005, 6006, 6007, 6008, 6009,
    6010,
    518, 519, 520, 521,
    &kPages,
    0,
    0, nullptr, FALSE,
    nullptr,
};

// A null at any step (block, root, font information, its record) ends in the OV 910's data, so the
// answer is never null.
const FONTMGRDATA *ModelFontData(const _MCB *mcb) {
    const MODELROOT *root = mcb ? mcb->lpModelData : nullptr;
    const auto *info = root ? static_cast<const FONTMGRINFO *>(root->lpFontInfo) : nullptr;
    return info && info->lpFontData ? info->lpFontData : &OV910FontData;
}

// The first record that fits wins. With the OV 910's data, callback 27011 gives control 509, while
// 27001 asked for as a push button gives 0, because its record is a list. Callback 0 means "none"
// and is refused before the search, or it would find the first label.
DWORD ControlOfCallback(const FONTMGRDATA *data, DWORD callback, LONG type) {
    if (!data || !callback || !data->pControls) return 0;
    for (DWORD i = 0; i < data->cControls; ++i) {
        const _CONTROL &c = data->pControls[i];
        if (c.idCallback == callback && (type == -1 || c.iType == static_cast<DWORD>(type))) return c.idItem;
    }
    return 0;
}

DWORD CallbackOfControl(const FONTMGRDATA *data, DWORD control) {
    const _CONTROL *c = ControlRecord(data, control);
    return c ? c->idCallback : 0;
}

const _CONTROL *ControlRecord(const FONTMGRDATA *data, DWORD control) {
    if (!data || !control || !data->pControls) return nullptr;
    for (DWORD i = 0; i < data->cControls; ++i)
        if (data->pControls[i].idItem == control) return &data->pControls[i];
    return nullptr;
}

bool IsComboRecord(const _CONTROL *record) { return record && record->iType == FM_CTLTYPE_COMBO; }

void FillControlItems(HWND box, const _CONTROL *record, HINSTANCE own, HINSTANCE language) {
    if (!box || !record || !record->pSettings || record->iType == CTLTYPE_IMAGEMAP) return;
    WCHAR cls[32] = {};
    GetClassNameW(box, cls, 32);
    const UINT add = plat::wicmp(cls, WC_COMBOBOX) == 0 ? CB_ADDSTRING : LB_ADDSTRING;
    // Ids of 0 or below add nothing, so a text's position in the box can be lower than its index
    // in the record.
    for (DWORD i = 0; i < record->cItems; ++i) {
        const LONG id = record->pSettings[i].value;
        if (id <= 0) continue;
        // Buffer 4 is refilled on each pass, so the pointer is good only for the duration of this
        // send.
        SendMessageW(box, add, 0, reinterpret_cast<LPARAM>(LoadComposedString(own, language, static_cast<UINT>(id), 4)));
    }
}

// The buffers are static and unlocked: a caller that needs two texts at once must pass two
// numbers. A number outside 0 to 4 uses buffer 0.
const WCHAR *LoadComposedString(HINSTANCE own, HINSTANCE language, UINT id, int buffer) {
    static WCHAR buffers[5][kComposedChars];
    WCHAR *out = buffers[buffer >= 0 && buffer < 5 ? buffer : 0];
    out[0] = 0;
    // The string table block that would hold the id.
    const bool ownBlock = own && FindResourceW(own, MAKEINTRESOURCEW(id / 16 + 1), RT_STRING);
    WCHAR mine[kComposedChars] = {};
    if (ownBlock && LoadStringW(own, id, mine, kComposedChars) > 0) {
        // "text,number": the text up to its last comma, then the
        // language library's string of the number.
        const WCHAR *comma = nullptr;
        for (const WCHAR *p = mine; *p; ++p)
            if (*p == u',') comma = p;
        const WCHAR *number = comma ? comma + 1 : mine;
        // The kept part includes the comma: for "Tray,120" it is 5, and the copy gets room for 6
        // with the terminator. Without a comma it is 0, so none of the own text is kept and the
        // whole of it is read as the number.
        size_t kept = comma ? static_cast<size_t>(comma + 1 - mine) : 0;
        plat::wcopy(out, kept + 1 < kComposedChars ? kept + 1 : kComposedChars, mine);
        char digits[16] = {};
        for (size_t i = 0; i < 15 && (number[i] == u'-' || (number[i] >= u'0' && number[i] <= u'9')); ++i)
            digits[i] = static_cast<char>(number[i]);
        const long named = std::strtol(digits, nullptr, 10);
        // Text that gives no positive number falls back to the id asked for. An own string "Hello"
        // therefore yields the language library's string of the same id, not "Hello".
        const UINT from = named > 0 ? static_cast<UINT>(named) : id;
        const size_t at = plat::wlen(out);
        if (language && at + 1 < kComposedChars)
            LoadStringW(language, from, out + at, static_cast<int>(kComposedChars - at));
        return out;
    }
    if (language) LoadStringW(language, id, out, kComposedChars);
    return out;
}

}  // namespace fontmgr
