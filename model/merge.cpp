// Merging DEVMODEs from outside into a settings block, validating a block,
// and the model's DEVMODE dependencies (the job-finishing rules).
//
// A DEVMODE from outside is untrusted: its private part is taken only when
// its layout is exactly this half's, and then the block's layout words,
// index settings and strings are made sound again before anything reads
// them.  Its public fields are read only within its own dmSize.
#include <algorithm>
#include <cstring>

#include "model_internal.h"
#include "plat/base.h"

using namespace model;

namespace {

// dmFields bits an old (0x30A, 100-byte) DEVMODE may carry.
constexpr DWORD kOldLayoutFields = 0x7F1F;
constexpr WORD kOldSpecVersion = 0x30A;
constexpr WORD kOldPublicSize = 100;
constexpr WORD kOldExtraGrowth = 120;

// Where each public field ends, for the fields the merge takes.
struct FieldEnd {
    DWORD bit;
    size_t end;
};
constexpr FieldEnd kFieldEnds[] = {
    {DM_ORIENTATION, offsetof(DEVMODEW, dmOrientation) + 2},
    {DM_PAPERSIZE, offsetof(DEVMODEW, dmPaperSize) + 2},
    {DM_PAPERLENGTH, offsetof(DEVMODEW, dmPaperLength) + 2},
    {DM_PAPERWIDTH, offsetof(DEVMODEW, dmPaperWidth) + 2},
    {DM_SCALE, offsetof(DEVMODEW, dmScale) + 2},
    {DM_COPIES, offsetof(DEVMODEW, dmCopies) + 2},
    {DM_DEFAULTSOURCE, offsetof(DEVMODEW, dmDefaultSource) + 2},
    {DM_PRINTQUALITY, offsetof(DEVMODEW, dmPrintQuality) + 2},
    {DM_COLOR, offsetof(DEVMODEW, dmColor) + 2},
    {DM_DUPLEX, offsetof(DEVMODEW, dmDuplex) + 2},
    {DM_YRESOLUTION, offsetof(DEVMODEW, dmYResolution) + 2},
    {DM_TTOPTION, offsetof(DEVMODEW, dmTTOption) + 2},
    {DM_COLLATE, offsetof(DEVMODEW, dmCollate) + 2},
    {DM_FORMNAME, offsetof(DEVMODEW, dmFormName) + sizeof(DEVMODEW::dmFormName)},
};

// The bits of `fields` whose fields lie inside `size` bytes.
DWORD FieldsWithin(DWORD fields, size_t size) {
    if (size < offsetof(DEVMODEW, dmFields) + sizeof(DWORD))
        return 0;
    for (const FieldEnd &f : kFieldEnds)
        if (f.end > size)
            fields &= ~f.bit;
    return fields;
}

template <typename T>
T ReadAt(const BYTE *p, size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof(v));
    return v;
}

// Ensures a UTF-16 (or 8-bit) string field ends inside its bytes.
void Terminate(void *field, size_t bytes) {
    auto *p = static_cast<BYTE *>(field);
    for (size_t i = 0; i + 1 < bytes; i += 2)
        if (p[i] == 0 && p[i + 1] == 0)
            return;
    if (bytes >= 2) {
        p[bytes - 2] = 0;
        p[bytes - 1] = 0;
    } else if (bytes == 1) {
        p[0] = 0;
    }
}

#define TERMINATE(area, field) Terminate((area)->field, sizeof((area)->field))

int MapCount(const VALUEMAP *map) {
    int n = 0;
    while (map != nullptr && n < 1024 && !(map[n].iDmValue == MAP_END && map[n].iUiIndex == MAP_END))
        ++n;
    return n;
}

// An index outside [0, count) falls back to the default block's value.
void ClampIndex(LONG *v, LONG count, LONG def) {
    if (*v < 0 || *v >= count)
        *v = def;
}

LONG Clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool InSet(LONG v, std::initializer_list<LONG> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

}  // namespace

void ModelSanitizeSettings(_MCB *mcb, LPCDEVMODE block) {
    const MODELROOT *root = Root(mcb);
    const DM_AREA *def = DefaultDM(mcb);
    DM_AREA *b = DMA(block);

    // Layout words: the `_MCB` knows where the areas are.
    b->iPublicDevmodeSize = static_cast<LONG>(mcb->iDevmodeSize);
    b->iPrivateDevmodeSize = static_cast<LONG>(mcb->iCompleteDevmodeSize);
    b->iOffsetPS = static_cast<LONG>(mcb->iDevmodeSize);
    b->iOffsetSS = static_cast<LONG>(mcb->iSaveDevmodeSize);

    // Index settings of the model's tables.
    ClampIndex(&b->iOrientation, MapCount(root->lpOrientationMap), def->iOrientation);
    ClampIndex(&b->iPaperSize, root->iNumPapers + UserPaperCount(mcb, block), def->iPaperSize);
    ClampIndex(&b->iPaperSource, root->iNumBins, def->iPaperSource);
    ClampIndex(&b->iColour, MapCount(root->lpColourMap), def->iColour);
    ClampIndex(&b->iDuplex, MapCount(root->lpDuplexMap), def->iDuplex);
    // The TrueType option may also hold what the conversion gives a value
    // of no pair: the model default itself.
    const LONG ttQuirk = MapValue(ModelGetDefaultTTOption(mcb), MAP_DM_TO_UI, root->lpTrueTypeMap,
                                  ModelGetDefaultTTOption(mcb), nullptr);
    if (b->iTTOption != ttQuirk)
        ClampIndex(&b->iTTOption, MapCount(root->lpTrueTypeMap), def->iTTOption);
    ClampIndex(&b->iCollate, MapCount(root->lpCollateMap), def->iCollate);
    ClampIndex(&b->iICMMethod, MapCount(root->lpICMMethodMap), def->iICMMethod);
    ClampIndex(&b->iICMIntent, MapCount(root->lpICMIntentMap), def->iICMIntent);
    ClampIndex(&b->iMediaType, MapCount(root->lpMediaTypeMap), def->iMediaType);
    ClampIndex(&b->iDitherType, MapCount(root->lpDitherTypeMap), def->iDitherType);
    ClampIndex(&b->iResolution, root->iNumResolutions, def->iResolution);
    b->iCopies = Clamp(b->iCopies, 1, ModelGetMaxCopies(mcb, block));
    b->iScale = Clamp(b->iScale, 10, 400);
    b->iPaperWidth = Clamp(b->iPaperWidth, root->iMinPaperWidth, root->iMaxPaperWidth);
    b->iPaperHeight = Clamp(b->iPaperHeight, root->iMinPaperLength, root->iMaxPaperLength);

    // Strings end inside their fields.
    TERMINATE(b, dm.dmDeviceName);
    TERMINATE(b, dm.dmFormName);
    TERMINATE(b, szDeviceName);
    TERMINATE(b, szPortName);
    TERMINATE(b, szMacro);
    TERMINATE(b, szFileName);
    TERMINATE(b, szDelayPrintHHMM);
    TERMINATE(b, szCustomPaperWidth);
    TERMINATE(b, szCustomPaperHeight);
    PS_AREA *ps = PSA(mcb, block);
    TERMINATE(ps, szDefaultDir);
    SS_AREA *ss = SSA(mcb, block);
    TERMINATE(ss, szFontName);
    TERMINATE(ss, szSecurePrintPassword);
    TERMINATE(ss, szDocName);
    TERMINATE(ss, szOutput);
    TERMINATE(ss, szFaxsetupIniName);
    TERMINATE(ss, szSNMPId);
    TERMINATE(ss, szDSCDelayPrint);
    TERMINATE(ss, szAcctngID);
    TERMINATE(ss, szAcctngUID);
    TERMINATE(ss, szUnimagedCovers);
    TERMINATE(ss, szJobOwner);
    TERMINATE(ss, SecurePrintEditTxt1);
    TERMINATE(ss, SecurePrintEditTxt2);
    TERMINATE(ss, DelayedPrintEditHoursTxt);
    TERMINATE(ss, DelayedPrintEditMinuteTxt);
    TERMINATE(ss, DelayedPrintAMPMTxt);
}

int ModelMergeEnvironment(_MCB *mcb, LPCDEVMODE target, const DEVMODEW *source) {
    if (source == nullptr)
        return ModelMergeEnvironmentSized(mcb, target, nullptr, 0);
    return ModelMergeEnvironmentSized(mcb, target, source,
                                      static_cast<size_t>(source->dmSize) + source->dmDriverExtra);
}

int ModelMergeEnvironmentSized(_MCB *mcb, LPCDEVMODE target, const DEVMODEW *source,
                               size_t cbSource) {
    if (mcb == nullptr || target == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const MODELROOT *root = Root(mcb);
    const DM_AREA *D = DefaultDM(mcb);
    DM_AREA *T = DMA(target);

    // 1. A block not yet initialised starts from the defaults.
    if (T->dm.dmSpecVersion != D->dm.dmSpecVersion)
        std::memcpy(target, D, mcb->iDevmodeSize);

    // What of the source may be read: never beyond the caller's bytes nor
    // beyond the DEVMODE's own size.
    const BYTE *S = reinterpret_cast<const BYTE *>(source);
    DEVMODEW pub{};
    size_t usable = 0;
    WORD sSize = 0, sExtra = 0;
    if (S != nullptr && cbSource >= offsetof(DEVMODEW, dmFields)) {
        sSize = ReadAt<WORD>(S, offsetof(DEVMODEW, dmSize));
        sExtra = ReadAt<WORD>(S, offsetof(DEVMODEW, dmDriverExtra));
        usable = std::min(cbSource, static_cast<size_t>(sSize) + sExtra);
        std::memcpy(&pub, S, std::min({usable, static_cast<size_t>(sSize), sizeof(pub)}));
    }
    const size_t publicBytes = std::min(usable, static_cast<size_t>(sSize));

    // 2. The fields the source declares, within its public part.
    DWORD F = FieldsWithin(pub.dmFields, publicBytes);
    DWORD R = T->dm.dmFields;

    // 3, 4. The private part, when the layout is exactly this half's (or
    // the older one with a 100-byte public part).
    const size_t whole = static_cast<size_t>(sSize) + sExtra;
    auto privateMatches = [&]() {
        return whole >= offsetof(DM_AREA, iPrivateDevmodeSize) + sizeof(LONG) && usable == whole &&
               ReadAt<LONG>(S, offsetof(DM_AREA, iVersion)) == D->iVersion &&
               ReadAt<LONG>(S, offsetof(DM_AREA, iPrinterIndex)) == D->iPrinterIndex &&
               ReadAt<LONG>(S, offsetof(DM_AREA, iPrivateDevmodeSize)) == D->iPrivateDevmodeSize;
    };
    bool takePrivate = false;
    if (usable > 0 && pub.dmSpecVersion == D->dm.dmSpecVersion &&
        pub.dmDriverVersion == D->dm.dmDriverVersion && sSize == D->dm.dmSize &&
        sExtra == D->dm.dmDriverExtra && privateMatches()) {
        std::memcpy(reinterpret_cast<BYTE *>(target) + sizeof(DEVMODEW), S + sizeof(DEVMODEW),
                    sExtra);
        takePrivate = true;
    } else if (usable > 0 && pub.dmSpecVersion == kOldSpecVersion &&
               pub.dmDriverVersion == D->dm.dmDriverVersion && sSize == kOldPublicSize &&
               sExtra == D->dm.dmDriverExtra + kOldExtraGrowth && privateMatches()) {
        std::memcpy(reinterpret_cast<BYTE *>(target) + kOldPublicSize, S + kOldPublicSize, sExtra);
        F &= kOldLayoutFields;
        takePrivate = true;
    }
    // A source without this layout's private part leaves the target's
    // settings as they stood, the stored printer-sticky ones among them:
    // those are held here too, as a taken private part is.
    if (takePrivate)
        ModelValidateEnvironment(mcb, target);
    else
        ModelHoldSettings(mcb, target);

    // 6. The public fields the source declares, each checked.
    BOOL inv;
    auto take = [&](DWORD bit) {
        if (!inv)
            R |= bit;
    };
    if (F & DM_ORIENTATION) {
        T->dm.dmOrientation = static_cast<SHORT>(
            MapValue(pub.dmOrientation, MAP_DM_TO_DM, root->lpOrientationMap, T->dm.dmOrientation, &inv));
        take(DM_ORIENTATION);
    }
    if (F & DM_DEFAULTSOURCE) {
        T->dm.dmDefaultSource = static_cast<SHORT>(
            MapBinValue(mcb, target, pub.dmDefaultSource, MAP_DM_TO_DM, T->dm.dmDefaultSource, &inv));
        take(DM_DEFAULTSOURCE);
    }
    if ((F & DM_PAPERSIZE) || (F & DM_FORMNAME) ||
        ((F & DM_PAPERLENGTH) && (F & DM_PAPERWIDTH))) {
        // The source's private fields stand in T now (taken above) or are
        // not there at all: either way T's are the ones to read.
        const PaperSource src{&pub, F, T};
        T->dm.dmPaperSize = static_cast<SHORT>(GetPaperSize(
            mcb, target, src, MAP_DM_TO_DM, &T->dm.dmDefaultSource, T->dm.dmPaperSize, &inv));
        if (!inv)
            R |= T->dm.dmFields & (DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME);
    }
    if (F & DM_COPIES) {
        T->dm.dmCopies = static_cast<SHORT>(MapRange(pub.dmCopies, 1, ModelGetMaxCopies(mcb, target), &inv));
        take(DM_COPIES);
    }
    if (F & DM_COLOR) {
        T->dm.dmColor = static_cast<SHORT>(
            MapValue(pub.dmColor, MAP_DM_TO_DM, root->lpColourMap, T->dm.dmColor, &inv));
        take(DM_COLOR);
    }
    if (ModelHasDuplex(mcb, target)) {
        if (F & DM_DUPLEX) {
            T->dm.dmDuplex = static_cast<SHORT>(
                MapValue(pub.dmDuplex, MAP_DM_TO_DM, root->lpDuplexMap, T->dm.dmDuplex, &inv));
            take(DM_DUPLEX);
        }
    } else {
        R &= ~DM_DUPLEX;
    }
    if (F & DM_TTOPTION) {
        T->dm.dmTTOption = static_cast<SHORT>(
            MapValue(pub.dmTTOption, MAP_DM_TO_DM, root->lpTrueTypeMap, T->dm.dmTTOption, &inv));
        take(DM_TTOPTION);
    }
    if (F & DM_SCALE) {
        T->dm.dmScale = static_cast<SHORT>(MapRange(pub.dmScale, 10, 400, &inv));
        take(DM_SCALE);
    }
    if (F & (DM_YRESOLUTION | DM_PRINTQUALITY)) {
        PCLMapResolution(mcb, &T->dm.dmPrintQuality, &T->iResolution, pub.dmPrintQuality,
                         pub.dmYResolution, T->iGraphicsMode, MAP_DM_TO_DM);
        R |= F & (DM_YRESOLUTION | DM_PRINTQUALITY);
    }
    if (ModelHasCollator(mcb, target)) {
        if (F & DM_COLLATE) {
            T->dm.dmCollate = static_cast<SHORT>(
                MapValue(pub.dmCollate, MAP_DM_TO_DM, root->lpCollateMap, T->dm.dmCollate, &inv));
            take(DM_COLLATE);
        }
    } else {
        R &= ~DM_COLLATE;
    }

    // 7. The source is no complete settings block, so the model's own
    // program (if any) compares the target with itself.
    T->dm.dmFields = R;
    return ModelRunDevmodeDeps(mcb, target, target, MAP_DM_TO_DM);
}

void ModelValidateEnvironment(_MCB *mcb, LPCDEVMODE block) {
    const MODELROOT *root = Root(mcb);
    DM_AREA *b = DMA(block);
    ModelSanitizeSettings(mcb, block);
    ModelHoldSettings(mcb, block);

    b->dm.dmOrientation = static_cast<SHORT>(MapValue(
        b->dm.dmOrientation, MAP_DM_TO_DM, root->lpOrientationMap, ModelGetDefaultOrientation(mcb), nullptr));
    b->dm.dmDefaultSource = static_cast<SHORT>(MapBinValue(
        mcb, block, b->dm.dmDefaultSource, MAP_DM_TO_DM, ModelGetDefaultSource(mcb), nullptr));
    BOOL inv;
    b->dm.dmPaperSize = static_cast<SHORT>(GetPaperSize(
        mcb, block, WholeSource(block), MAP_DM_TO_DM, &b->dm.dmDefaultSource, b->dm.dmPaperSize, &inv));
    b->dm.dmCopies = static_cast<SHORT>(MapRange(b->dm.dmCopies, 1, ModelGetMaxCopies(mcb, block), nullptr));
    b->dm.dmColor = static_cast<SHORT>(
        MapValue(b->dm.dmColor, MAP_DM_TO_DM, root->lpColourMap, ModelGetDefaultColour(mcb), nullptr));
    if (ModelHasDuplex(mcb, block)) {
        b->dm.dmDuplex = static_cast<SHORT>(
            MapValue(b->dm.dmDuplex, MAP_DM_TO_DM, root->lpDuplexMap, ModelGetDefaultDuplex(mcb), nullptr));
        b->dm.dmFields |= DM_DUPLEX;
    } else {
        b->dm.dmFields &= ~DM_DUPLEX;
    }
    b->dm.dmTTOption = static_cast<SHORT>(MapValue(
        b->dm.dmTTOption, MAP_DM_TO_DM, root->lpTrueTypeMap, ModelGetDefaultTTOption(mcb), nullptr));
    b->dm.dmScale = static_cast<SHORT>(MapRange(b->dm.dmScale, 10, 400, nullptr));
    PCLMapResolution(mcb, &b->dm.dmPrintQuality, &b->iResolution, b->dm.dmPrintQuality,
                     b->dm.dmYResolution, b->iGraphicsMode, MAP_DM_TO_DM);
    if (ModelHasCollator(mcb, block)) {
        b->dm.dmCollate = static_cast<SHORT>(
            MapValue(b->dm.dmCollate, MAP_DM_TO_DM, root->lpCollateMap, ModelGetDefaultCollate(mcb), nullptr));
        b->dm.dmFields |= DM_COLLATE;
    } else {
        b->dm.dmFields &= ~DM_COLLATE;
    }
    ModelRunDevmodeDeps(mcb, block, nullptr, MAP_DM_TO_DM);
}

int ModelRunDevmodeDeps(_MCB *mcb, LPCDEVMODE block, const void *other, LONG parameter) {
    const int jf = JobFinishingDependancies(mcb, block, other);
    DEPPROG program = Root(mcb)->lpDevmodeDependencies;
    if (program == nullptr)
        return jf;
    return EvaluateDependencies(mcb, program, block, other != nullptr ? other : block, parameter);
}

int JobFinishingDependancies(_MCB *mcb, LPCDEVMODE block, const void *) {
    DM_AREA *b = DMA(block);
    const LONG paper = b->dm.dmPaperSize;
    if (b->iJFOption == 7 && InSet(paper, {1, 5, 7, 8, 9, 11, 20, 27, 28, 34, 37, 256}))
        b->iJFOption = 0;
    if (paper >= 257 && paper <= 260)
        b->iJFOption = 7;
    if (b->iJFOption == 7) {
        b->iDuplex = 2;
        b->dm.dmDuplex = DMDUP_HORIZONTAL;
    }
    if (b->iJFOption == 5 && b->iPosterType >= 0 && b->iPosterType <= 2) {
        const int64_t c = b->iPosterType + 2;
        SIZEL size;
        POINTL margins;
        GetPaperSizeAndMargins(mcb, block, &size, &margins);
        const int64_t W = static_cast<int64_t>(size.cx) - 2 * static_cast<int64_t>(margins.x);
        // A paper without printable width has no poster factor.
        if (W > 0) {
            const LONG f = MulDiv64((W - b->iPosterOverlap) * c, 100, W);
            if (f != -1)
                b->iPosterScaleFactor = f - 2;
        }
    }
    if (b->iJFOption == 4) {
        b->iScaleFactor = b->iScaledPageFactor;
        return b->iScaleFactor;
    }
    if (b->iJFOption == 5)
        b->iScaleFactor = b->iPosterScaleFactor;
    return static_cast<int>(static_cast<int64_t>(b->iJFOption) - 5);
}
