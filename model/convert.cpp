// DEVMODE values and UI indices: the lookup helpers in their four
// directions, the block conversions and the model defaults.
#include "model_internal.h"

using namespace model;

namespace {

// Translates printer settings between the values in a DEVMODE's public part and the UI indices
// kept beside them in the same block. The mapping helpers do the lookups, while the model's tables
// under Root and its default block supply the maps, limits and fallbacks. ModelDMtoUICB fills the
// indices from the DEVMODE values and ModelUICBtoDM goes the other way. Both read and write one
// block step by step, so later steps see what earlier ones stored and the order of the calls
// matters. Each ends by running the model's devmode dependencies over the result.
bool IsEnd(const VALUEMAP &p) { return p.iDmValue == MAP_END && p.iUiIndex == MAP_END; }

// Value maps are static and short; the bound only guards a map that lost
// its end pair.
constexpr int kMaxMapPairs = 1024;

}  // namespace

// Clamps value to the range and reports through invalid, when given, whether it lay outside. With
// 10 to 400, 5 gives 10 and 500 gives 400, both flagged; 10 and 400 themselves pass.
LONG MapRange(LONG value, LONG minimum, LONG maximum, BOOL *invalid) {
    BOOL out = value < minimum || value > maximum;
    if (invalid != nullptr)
        *invalid = out;
    if (value < minimum)
        return minimum;
    if (value > maximum)
        return maximum;
    return value;
}

// Returns the other half of the first pair that matches key, or key itself when the direction
// stays on one side. def comes in as a DEVMODE value. invalid starts at 1 and is cleared on a
// match alone, so a returned default is reported as invalid even when it is a usable setting.
LONG MapValue(LONG key, int direction, const VALUEMAP *map, LONG def, BOOL *invalid) {
    if (invalid != nullptr)
        *invalid = 1;
    if (map == nullptr)
        return def;
    // A result that is an index needs its default as an index too. With pairs (1, 0) and (2, 1), a
    // default of 2 becomes 1; a default missing from the map stays as it came.
    if (direction == MAP_DM_TO_UI || direction == MAP_UI_TO_UI) {
        for (int i = 0; i < kMaxMapPairs && !IsEnd(map[i]); ++i)
            if (map[i].iDmValue == def) {
                def = map[i].iUiIndex;
                // def now holds an index, so going on would compare that index with DEVMODE values
                // and could translate it a second time.
                break;
            }
    }
    const bool searchUi = direction == MAP_UI_TO_DM || direction == MAP_UI_TO_UI;
    for (int i = 0; i < kMaxMapPairs && !IsEnd(map[i]); ++i) {
        const LONG searched = searchUi ? map[i].iUiIndex : map[i].iDmValue;
        if (searched != key)
            continue;
        if (invalid != nullptr)
            *invalid = 0;
        if (direction == MAP_UI_TO_DM)
            return map[i].iDmValue;
        if (direction == MAP_DM_TO_UI)
            return map[i].iUiIndex;
        return searched;
    }
    return def;
}

// Bins have their own lookup because a row counts only while its dependency holds for the block.
// The default must pass the same test as the key, and 0 is the last resort when neither does.
LONG MapBinValue(_MCB *mcb, LPCDEVMODE block, LONG key, int direction, LONG def, BOOL *invalid) {
    if (invalid != nullptr)
        *invalid = 1;
    const MODELROOT *root = Root(mcb);
    const BINROW *bins = root->lpBins;
    // A missing table counts as zero rows, so the checks below fail before bins is dereferenced.
    const LONG n = bins != nullptr ? root->iNumBins : 0;
    auto rowHolds = [&](LONG r) { return Holds(mcb, bins[r].lpDependency, block, direction); };
    auto indexOk = [&](LONG i) { return i >= 0 && i < n && rowHolds(i); };
    // Should several rows share a code, the first whose dependency holds is taken; a row ruled out
    // by its dependency does not hide a later one.
    auto findCode = [&](LONG code) -> LONG {
        for (LONG r = 0; r < n; ++r)
            if (bins[r].iCode == code && rowHolds(r))
                return r;
        return -1;
    };

    // The default, in the result's kind.
    switch (direction) {
    // In this direction def is a row index, not a source code. With three rows, a def of 1 becomes
    // the code of row 1 if that row holds, while a def of 7 is out of range and becomes 0.
    case MAP_UI_TO_DM:
        def = indexOk(def) ? bins[def].iCode : 0;
        break;
    case MAP_UI_TO_UI:
        def = indexOk(def) ? def : 0;
        break;
    // Here def is a source code and is turned into the row that carries it, or into index 0 when
    // no row qualifies.
    case MAP_DM_TO_UI: {
        LONG r = findCode(def);
        def = r >= 0 ? r : 0;
        break;
    }
    default:
        def = findCode(def) >= 0 ? def : 0;
        break;
    }

    LONG result = 0;
    bool ok = false;
    switch (direction) {
    case MAP_UI_TO_DM:
        if ((ok = indexOk(key)))
            result = bins[key].iCode;
        break;
    case MAP_UI_TO_UI:
        if ((ok = indexOk(key)))
            result = key;
        break;
    case MAP_DM_TO_UI: {
        LONG r = findCode(key);
        if ((ok = r >= 0))
            result = r;
        break;
    }
    default:
        if ((ok = findCode(key) >= 0))
            result = key;
        break;
    }
    if (!ok)
        return def;
    if (invalid != nullptr)
        *invalid = 0;
    return result;
}

// Results go out through the two pointers, either of which may be null; the return value is 0 in
// every direction.
LONG PCLMapResolution(_MCB *mcb, SHORT *printQuality, LONG *resolutionIndex, LONG key, LONG,
                      LONG, int direction) {
    const MODELROOT *root = Root(mcb);
    const LONG n = root->lpResolutions != nullptr ? root->iNumResolutions : 0;
    switch (direction) {
    case MAP_UI_TO_DM:
        if (printQuality != nullptr)
            *printQuality = static_cast<SHORT>(ModelGetDefaultPrintQuality(mcb));
        break;
    case MAP_DM_TO_UI:
        for (LONG r = 0; r < n; ++r) {
            const RESOLUTIONROW &row = root->lpResolutions[r];
            // Matching on either axis lets a single key find a row with unequal resolutions. If no
            // row matches, the caller's index keeps its old value.
            if (row.iXdpi != key && row.iYdpi != key)
                continue;
            if (resolutionIndex != nullptr)
                *resolutionIndex = r;
            // A square row is an exact match and ends the search; an unequal one is kept only
            // until something better turns up. With rows 600x300 and 600x600 and key 600, the
            // index is first 0, then 1.
            if (row.iXdpi == row.iYdpi)
                break;
        }
        break;
    case MAP_UI_TO_UI:
        if (resolutionIndex != nullptr && (*resolutionIndex < 0 || *resolutionIndex >= n))
            *resolutionIndex = ModelGetDefaultResolution(mcb);
        break;
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Model defaults and capabilities.

LONG ModelGetDefaultOrientation(const _MCB *mcb) { return DefaultDM(mcb)->dm.dmOrientation; }
LONG ModelGetDefaultSource(const _MCB *mcb) { return DefaultDM(mcb)->dm.dmDefaultSource; }
LONG ModelGetDefaultColour(const _MCB *mcb) { return DefaultDM(mcb)->dm.dmColor; }
LONG ModelGetDefaultPrintQuality(const _MCB *mcb) { return DefaultDM(mcb)->dm.dmPrintQuality; }
// The default comes from the model's feature record, not from the default block. 0 stands for a
// missing feature, and HasFeature likewise takes a default of 0 as absent.
LONG ModelGetDefaultDuplex(const _MCB *mcb) {
    const FEATURE *f = Root(mcb)->lpDuplex;
    return f != nullptr ? f->iDefault : 0;
}
LONG ModelGetDefaultCollate(const _MCB *mcb) {
    const FEATURE *f = Root(mcb)->lpCollate;
    return f != nullptr ? f->iDefault : 0;
}
LONG ModelGetDefaultTTOption(const _MCB *mcb) { return Root(mcb)->wTTOption; }
LONG ModelGetDefaultResolution(const _MCB *) { return 0; }

// The dependency is evaluated against the block as it stands, so the answer can change while a
// conversion is filling that block in.
static BOOL HasFeature(_MCB *mcb, const FEATURE *f, LPCDEVMODE block) {
    return f != nullptr && f->iDefault != 0 && Holds(mcb, f->lpDependency, block, 0);
}
BOOL ModelHasDuplex(_MCB *mcb, LPCDEVMODE block) {
    return HasFeature(mcb, Root(mcb)->lpDuplex, block);
}
BOOL ModelHasCollator(_MCB *mcb, LPCDEVMODE block) {
    return HasFeature(mcb, Root(mcb)->lpCollate, block);
}

// The first row whose dependency holds decides, so the order of the table matters. A model without
// a table, or without a matching row, gets one copy.
LONG ModelGetMaxDeviceCopies(_MCB *mcb, LPCDEVMODE block) {
    const COPIESDEP *deps = Root(mcb)->lpMaxCopiesDeps;
    for (int i = 0; deps != nullptr && i < kMaxMapPairs && deps[i].iCopies != MAP_END; ++i)
        if (Holds(mcb, deps[i].lpDependency, block, 0))
            return deps[i].iCopies;
    return 1;
}

// Lowers the device limit for the current paper source. The map is a flat list of source and limit
// pairs, hence the step of 2 and the doubled bound. With a device limit of 99, a pair (4, 20)
// gives 20 for source 4; with a device limit of 10 it gives 10.
LONG ModelGetMaxCopies(_MCB *mcb, LPCDEVMODE block) {
    const LONG device = ModelGetMaxDeviceCopies(mcb, block);
    const int32_t *map = Root(mcb)->lpBinCopiesMap;
    const LONG source = DMA(block)->dm.dmDefaultSource;
    for (int i = 0; map != nullptr && i < 2 * kMaxMapPairs && map[i] != BPM_END; i += 2)
        if (map[i] == source)
            return map[i + 1] < device ? map[i + 1] : device;
    return device;
}

void SetModelSpecificValues(LPCDEVMODE, void *) {}

// ---------------------------------------------------------------------------
// Block conversions.

LONG ModelSyncOrientation(_MCB *mcb, LPCDEVMODE block) {
    DM_AREA *b = DMA(block);
    b->iOrientation = MapValue(b->dm.dmOrientation, MAP_DM_TO_UI, Root(mcb)->lpOrientationMap,
                               ModelGetDefaultOrientation(mcb), nullptr);
    return b->iOrientation;
}

LONG ModelSyncPaperSize(_MCB *mcb, LPCDEVMODE block) {
    DM_AREA *b = DMA(block);
    BOOL invalid;
    // The helper receives the address of dmDefaultSource as well as the paper size, so the source
    // field may differ after this call.
    b->iPaperSize = GetPaperSize(mcb, block, WholeSource(block), MAP_DM_TO_UI,
                                 &b->dm.dmDefaultSource, b->dm.dmPaperSize, &invalid);
    return b->iPaperSize;
}

LONG ModelSyncPaperSource(_MCB *mcb, LPCDEVMODE block) {
    DM_AREA *b = DMA(block);
    b->iPaperSource = MapBinValue(mcb, block, b->dm.dmDefaultSource, MAP_DM_TO_UI,
                                  ModelGetDefaultSource(mcb), nullptr);
    return b->iPaperSource;
}

LONG ModelSyncCopies(_MCB *mcb, LPCDEVMODE block) {
    DM_AREA *b = DMA(block);
    // The upper limit depends on dmDefaultSource, so the source must be settled first. A dmCopies
    // of 0 becomes 1.
    b->iCopies = MapRange(b->dm.dmCopies, 1, ModelGetMaxCopies(mcb, block), nullptr);
    return b->iCopies;
}

LONG ModelSyncDuplex(_MCB *mcb, LPCDEVMODE block) {
    DM_AREA *b = DMA(block);
    b->iDuplex = MapValue(b->dm.dmDuplex, MAP_DM_TO_UI, Root(mcb)->lpDuplexMap,
                          ModelGetDefaultDuplex(mcb), nullptr);
    return b->iDuplex;
}

// Fills the UI indices from the DEVMODE values. A value without a map entry falls back to the
// model's default, but the DEVMODE field it came from is not corrected here.
void ModelDMtoUICB(_MCB *mcb, LPCDEVMODE block) {
    const MODELROOT *root = Root(mcb);
    DM_AREA *b = DMA(block);
    ModelSyncOrientation(mcb, block);
    // Paper size goes before paper source because it is handed dmDefaultSource, which both the
    // source index and the copy limit read afterwards.
    ModelSyncPaperSize(mcb, block);
    ModelSyncPaperSource(mcb, block);
    ModelSyncCopies(mcb, block);
    b->iColour = MapValue(b->dm.dmColor, MAP_DM_TO_UI, root->lpColourMap,
                          ModelGetDefaultColour(mcb), nullptr);
    // The field bit follows the feature in both branches, whatever the caller had set. Without
    // duplex, iDuplex keeps its earlier value.
    if (ModelHasDuplex(mcb, block)) {
        ModelSyncDuplex(mcb, block);
        b->dm.dmFields |= DM_DUPLEX;
    } else {
        b->dm.dmFields &= ~DM_DUPLEX;
    }
    b->iTTOption = MapValue(b->dm.dmTTOption, MAP_DM_TO_UI, root->lpTrueTypeMap,
                            ModelGetDefaultTTOption(mcb), nullptr);
    b->iScale = MapRange(b->dm.dmScale, 10, 400, nullptr);
    // iResolution is both input and output: when no row matches dmPrintQuality, the previous index
    // stays.
    PCLMapResolution(mcb, nullptr, &b->iResolution, b->dm.dmPrintQuality, b->dm.dmYResolution,
                     b->iGraphicsMode, MAP_DM_TO_UI);
    if (ModelHasCollator(mcb, block)) {
        b->iCollate = MapValue(b->dm.dmCollate, MAP_DM_TO_UI, root->lpCollateMap,
                               ModelGetDefaultCollate(mcb), nullptr);
        b->dm.dmFields |= DM_COLLATE;
    } else {
        b->dm.dmFields &= ~DM_COLLATE;
    }
    SetModelSpecificValues(block, PSA(mcb, block));
    // Dependencies run last because they work on the finished set of indices.
    ModelRunDevmodeDeps(mcb, block, nullptr, MAP_DM_TO_UI);
}

// Writes the DEVMODE values from the UI indices and returns the result of the dependency run.
// Availability of duplex and collation is tested only after orientation, source and paper size are
// in place.
int ModelUICBtoDM(_MCB *mcb, LPCDEVMODE block) {
    const MODELROOT *root = Root(mcb);
    DM_AREA *b = DMA(block);
    auto shortOf = [](LONG v) { return static_cast<SHORT>(v); };
    b->dm.dmColor = shortOf(
        MapValue(b->iColour, MAP_UI_TO_DM, root->lpColourMap, ModelGetDefaultColour(mcb), nullptr));
    b->dm.dmScale = shortOf(MapRange(b->iScale, 10, 400, nullptr));
    PCLMapResolution(mcb, &b->dm.dmPrintQuality, &b->iResolution, b->iResolution, 0,
                     b->iGraphicsMode, MAP_UI_TO_DM);
    b->dm.dmOrientation = shortOf(MapValue(b->iOrientation, MAP_UI_TO_DM, root->lpOrientationMap,
                                           ModelGetDefaultOrientation(mcb), nullptr));
    // The default source goes in as an index here, as the model has always
    // done: an index out of range gives source 0.
    b->dm.dmDefaultSource = shortOf(MapBinValue(mcb, block, b->iPaperSource, MAP_UI_TO_DM,
                                                ModelGetDefaultSource(mcb), nullptr));
    BOOL invalid;
    b->dm.dmPaperSize = shortOf(GetPaperSize(mcb, block, WholeSource(block), MAP_UI_TO_DM,
                                             &b->dm.dmDefaultSource, b->dm.dmPaperSize, &invalid));
    // Must follow the source and paper size steps: ModelGetMaxCopies looks up the limit by the
    // dmDefaultSource just written, not by iPaperSource.
    b->dm.dmCopies = shortOf(MapRange(b->iCopies, 1, ModelGetMaxCopies(mcb, block), nullptr));
    if (ModelHasDuplex(mcb, block)) {
        b->dm.dmDuplex = shortOf(MapValue(b->iDuplex, MAP_UI_TO_DM, root->lpDuplexMap,
                                          ModelGetDefaultDuplex(mcb), nullptr));
        b->dm.dmFields |= DM_DUPLEX;
    } else {
        b->dm.dmFields &= ~DM_DUPLEX;
    }
    b->dm.dmTTOption = shortOf(MapValue(b->iTTOption, MAP_UI_TO_DM, root->lpTrueTypeMap,
                                        ModelGetDefaultTTOption(mcb), nullptr));
    if (ModelHasCollator(mcb, block)) {
        b->dm.dmCollate = shortOf(MapValue(b->iCollate, MAP_UI_TO_DM, root->lpCollateMap,
                                           ModelGetDefaultCollate(mcb), nullptr));
        b->dm.dmFields |= DM_COLLATE;
    } else {
        b->dm.dmFields &= ~DM_COLLATE;
    }
    SetModelSpecificValues(block, PSA(mcb, block));
    return ModelRunDevmodeDeps(mcb, block, nullptr, MAP_UI_TO_DM);
}
