// Models whose module table names the font manager add-on.
#include "models.h"

#include <memory>
#include <mutex>
#include <vector>

#include "model_tables.h"
#include "plat/base.h"

namespace fontmgr {

namespace {

// Used both in the combo's control record and as idcbDestination, so the two must stay equal for
// the page data to name that control.
constexpr DWORD kDestinationCallback = 27014;

const _Setting kDestinationNames[] = {{6502, DEP_ALWAYS}, {6504, DEP_ALWAYS}};

// Dialog 101's controls; the destinations' names are items of a control
// the dialog does not show.
const _CONTROL kTreeControls[] = {
    FontPageControl(FM_CTLTYPE_TEXT, 506, 0),
    FontPageControl(FM_CTLTYPE_MULTILIST, 516, 27000),
    FontPageControl(FM_CTLTYPE_BUTTON, 504, 27004),
    FontPageControl(FM_CTLTYPE_GROUPTEXT, 503, 27003),
    FontPageControl(FM_CTLTYPE_COMBO, 520, kDestinationCallback, 2, kDestinationNames),
};

const _TAB kTreeTab = FontPageTab(101, sizeof kTreeControls / sizeof kTreeControls[0], kTreeControls);
const _ADDONPAGELIST kTreePages = {1, &kTreeTab};
// One entry for each name in kDestinationNames; cDestinations repeats the count as a literal 2, so
// all three change together.
const FONTDESTINATION kTreeDestinations[] = {{0, FALSE}, {0, FALSE}};

// Starts from a copy of OV910FontData, so a field not assigned here keeps that model's value.
FONTMGRDATA MakeTreeData() {
    FONTMGRDATA d = OV910FontData;
    d.dwPageKind = FONTPAGE_TREE;
    d.idcbDestination = kDestinationCallback;
    d.idMenu = 600;
    d.idCut = 601;
    d.idCopy = 602;
    d.idPaste = 603;
    d.idDelete = 604;
    d.idDeleteAll = 605;
    d.idSelectNone = 606;
    d.cControls = sizeof kTreeControls / sizeof kTreeControls[0];
    d.pControls = kTreeControls;
    d.pPages = &kTreePages;
    d.cDestinations = 2;
    d.pDestinations = kTreeDestinations;
    return d;
}

// What a model variant names, kept for the life of the process.
struct Variant {
    // Points into rows and info below, so a filled Variant must not be copied, nor its rows
    // resized.
    MODELROOT root;
    std::vector<MODULEROW> rows;
    FONTMGRINFO info;
};
std::mutex g_lock;
// Held by pointer so that growth of the vector leaves each Variant at its address.
std::vector<std::unique_ptr<Variant>> g_variants;

}  // namespace

const FONTMGRDATA TreeFontData = MakeTreeData();

// Null data leaves the font info pointer as the base model has it.
_MCB *CreateFontManagerModel(const WCHAR *printerName, HANDLE printer, const FONTMGRDATA *data) {
    const _MCB *base = GetModelDataControlBlock(printerName, nullptr, printer);
    if (!base || !base->lpModelData) return nullptr;
    auto v = std::make_unique<Variant>();
    // A shallow copy: changing its pointers leaves the base model's root alone, but what they
    // point to is still shared until replaced.
    v->root = *base->lpModelData;
    v->rows.assign(v->root.lpModules, v->root.lpModules + v->root.iNumModules);
    // The row is replaced, not appended, so the table must already reach that index.
    if (v->rows.size() <= MODROW_OPTIONAL_ADDON) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    v->rows[MODROW_OPTIONAL_ADDON] = {u"R38eNF.DLL", nullptr, MODROW_OPTIONAL_ADDON, 760, nullptr};
    v->root.lpModules = v->rows.data();
    if (data) {
        v->info = FONTMGRINFO{0, 0, 0, 0, data};
        v->root.lpFontInfo = &v->info;
    }
    _MCB *mcb = CreateModelControlBlockOfRoot(base->iPrinterIndex, &v->root);
    if (mcb) {
        std::lock_guard<std::mutex> hold(g_lock);
        // Moving the pointer keeps the root's address; when creation fails, the variant is freed
        // on return instead.
        g_variants.push_back(std::move(v));
    }
    return mcb;
}

}  // namespace fontmgr
