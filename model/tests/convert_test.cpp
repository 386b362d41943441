// DEVMODE values and UI indices: the lookup helpers in their four
// directions and the block conversions.
#include "model_test_util.h"

using namespace modeltest;

namespace {

// The test framework runs SetUp before each test on a new fixture object, so a test may change its
// block freely without affecting the others.
class Convert : public ::testing::Test {
protected:
    void SetUp() override {
        mcb = McbFor("wm");
        // A fatal failure here ends SetUp and keeps the test body from running, so no test
        // dereferences a null mcb.
        ASSERT_NE(mcb, nullptr);
        block = DefaultBlock(mcb);
    }
    _MCB *mcb = nullptr;
    std::vector<BYTE> block;
};

// On a miss the default is a DEVMODE value and is itself translated when an index is wanted: key 5
// with MAP_UI_TO_UI and default 2 gives index 1, while key 3 with MAP_DM_TO_DM and default 1 gives
// 1 unchanged. A default with no pair in the map comes back as it is, as 7 does from the empty
// map.
TEST_F(Convert, MapValueInFourDirections) {
    struct {
        const VALUEMAP *map;
        LONG key;
        int direction;
        LONG def;
        LONG result;
        BOOL invalid;
    } cases[] = {
        {OrientationMap, 2, MAP_DM_TO_UI, 1, 1, 0},
        {OrientationMap, 1, MAP_UI_TO_DM, 1, 2, 0},
        {OrientationMap, 3, MAP_DM_TO_UI, 1, 0, 1},  // the default's index
        {OrientationMap, 3, MAP_DM_TO_DM, 1, 1, 1},
        {OrientationMap, 2, MAP_DM_TO_DM, 1, 2, 0},
        {OrientationMap, 1, MAP_UI_TO_UI, 1, 1, 0},
        {OrientationMap, 5, MAP_UI_TO_UI, 2, 1, 1},
        {TrueTypeMap, 2, MAP_DM_TO_UI, 3, 1, 0},
        {TrueTypeMap, 3, MAP_DM_TO_UI, 3, 3, 1},  // neither in a pair: stays 3
        {TrueTypeMap, 3, MAP_UI_TO_DM, 3, 3, 1},
        {DuplexMap, 2, MAP_UI_TO_DM, 1, 3, 0},
        {ResolutionMap, 600, MAP_DM_TO_UI, 7, 7, 1},  // an empty map
        {CollateMap, 0, MAP_DM_TO_UI, 1, 0, 0},
    };
    for (const auto &c : cases) {
        // 7 is neither expected flag value, so a call that leaves the flag unwritten fails the
        // check below.
        BOOL invalid = 7;
        EXPECT_EQ(MapValue(c.key, c.direction, c.map, c.def, &invalid), c.result)
            << c.key << " dir " << c.direction;
        EXPECT_EQ(invalid, c.invalid) << c.key << " dir " << c.direction;
    }
}

// Bins treat the default differently from MapValue when the result is an index: key 6 with default
// 2 gives index 2 directly. If the default is out of range as well, as with key -1 and default 9,
// the result is 0. Index 5 is accepted and 6 refused, which fixes the end of the list.
TEST_F(Convert, MapBinValueAndRanges) {
    struct {
        LONG key;
        int direction;
        LONG def;
        LONG result;
        BOOL invalid;
    } cases[] = {
        {266, MAP_DM_TO_UI, 7, 2, 0},
        {3, MAP_DM_TO_UI, 7, 0, 1},
        {9, MAP_UI_TO_DM, 7, 0, 1},  // the default 7 taken as an index: 0
        {5, MAP_UI_TO_DM, 7, 4, 0},
        {4, MAP_DM_TO_DM, 7, 4, 0},
        {99, MAP_DM_TO_DM, 268, 268, 1},
        {6, MAP_UI_TO_UI, 2, 2, 1},
        {-1, MAP_UI_TO_UI, 9, 0, 1},
    };
    for (const auto &c : cases) {
        BOOL invalid = 7;
        EXPECT_EQ(MapBinValue(mcb, block.data(), c.key, c.direction, c.def, &invalid), c.result)
            << c.key << " dir " << c.direction;
        EXPECT_EQ(invalid, c.invalid) << c.key << " dir " << c.direction;
    }
    BOOL invalid;
    // A value below the range comes back as the lower bound and is flagged; one inside passes
    // through unflagged.
    EXPECT_EQ(MapRange(0, 1, 9999, &invalid), 1);
    EXPECT_EQ(invalid, 1);
    EXPECT_EQ(MapRange(50, 10, 400, &invalid), 50);
    EXPECT_EQ(invalid, 0);
}

TEST_F(Convert, Resolution) {
    // Both variables carry over from call to call, so the order of the calls below matters.
    LONG index = 3;
    SHORT quality = 0;
    PCLMapResolution(mcb, &quality, &index, 600, 600, 1, MAP_DM_TO_UI);
    EXPECT_EQ(index, 1);
    PCLMapResolution(mcb, &quality, &index, -4, 1, 1, MAP_DM_TO_UI);
    EXPECT_EQ(index, 1);  // no row: unchanged
    // The index is still 1 from the first lookup, so the row found by 600 by 600 is reported as
    // quality -4, not as 600.
    PCLMapResolution(mcb, &quality, &index, 0, 0, 1, MAP_UI_TO_DM);
    EXPECT_EQ(quality, -4);
    // An index past the rows is replaced by 0.
    index = 9;
    PCLMapResolution(mcb, &quality, &index, 0, 0, 1, MAP_UI_TO_UI);
    EXPECT_EQ(index, 0);
}

TEST_F(Convert, DefaultBlockRoundTripIsAFixedPoint) {
    // The defaults as a DEVMODE of this driver: the paper's form name and
    // size are filled in.
    ModelUICBtoDM(mcb, block.data());
    EXPECT_EQ(std::u16string(Dm(block)->dm.dmFormName), u"A4");
    EXPECT_TRUE(Dm(block)->dm.dmFields & DM_FORMNAME);
    EXPECT_EQ(Dm(block)->dm.dmPaperWidth, 2100);
    EXPECT_EQ(Dm(block)->dm.dmPaperLength, 2968);
    // Taken after the first conversion, because that call itself fills in DEVMODE fields; from
    // here on neither direction may change a byte.
    std::vector<BYTE> before = block;
    ModelDMtoUICB(mcb, block.data());
    EXPECT_EQ(block, before);
    ModelUICBtoDM(mcb, block.data());
    EXPECT_EQ(block, before);

    // A changed block survives the round trip too.
    DM_AREA *d = Dm(block);
    // Only public DEVMODE fields are set, so the indices checked below must come from
    // ModelDMtoUICB.
    d->dm.dmOrientation = DMORIENT_LANDSCAPE;
    d->dm.dmDefaultSource = 266;
    d->dm.dmDuplex = DMDUP_VERTICAL;
    d->dm.dmTTOption = DMTT_SUBDEV;
    d->dm.dmCopies = 12;
    d->dm.dmCollate = DMCOLLATE_TRUE;
    d->dm.dmScale = 75;
    ModelDMtoUICB(mcb, block.data());
    // Mapped fields become indices, such as source 266 to 2 and duplex 2 to 1. Copies and scale
    // are carried over as plain numbers, and TrueType option 3 has no pair in its map and stays 3.
    EXPECT_EQ(d->iOrientation, 1);
    EXPECT_EQ(d->iPaperSource, 2);
    EXPECT_EQ(d->iDuplex, 1);
    EXPECT_EQ(d->iTTOption, 3);
    EXPECT_EQ(d->iCopies, 12);
    EXPECT_EQ(d->iCollate, 1);
    EXPECT_EQ(d->iScale, 75);
    EXPECT_TRUE(d->dm.dmFields & DM_COLLATE);
    before = block;
    ModelUICBtoDM(mcb, block.data());
    EXPECT_EQ(block, before);
}

// The opposite direction: only indices are set, and the public fields must follow from them.
TEST_F(Convert, UiIndicesToDevmode) {
    DM_AREA *d = Dm(block);
    d->iOrientation = 1;
    d->iPaperSize = 3;  // A3
    d->iPaperSource = 1;
    d->iColour = 1;
    d->iDuplex = 2;
    d->iCollate = 0;
    // Above the limit on purpose; the conversion must bring it down to 9999.
    d->iCopies = 20000;
    ModelUICBtoDM(mcb, block.data());
    EXPECT_EQ(d->dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(d->dm.dmPaperSize, DMPAPER_A3);
    EXPECT_EQ(std::u16string(d->dm.dmFormName), u"A3");
    // Tenths of a millimetre. The expected sizes lie slightly under the nominal 2970 by 4200, so
    // rounding them to the nominal figures would break the test.
    EXPECT_EQ(d->dm.dmPaperWidth, 2968);
    EXPECT_EQ(d->dm.dmPaperLength, 4199);
    EXPECT_EQ(d->dm.dmDefaultSource, 1);
    EXPECT_EQ(d->dm.dmColor, DMCOLOR_COLOR);
    EXPECT_EQ(d->dm.dmDuplex, DMDUP_HORIZONTAL);
    EXPECT_EQ(d->dm.dmCollate, DMCOLLATE_FALSE);
    EXPECT_EQ(d->dm.dmCopies, 9999);
    // An index beyond the sources gives source 0, which takes no paper.
    d->iPaperSource = 9;
    ModelUICBtoDM(mcb, block.data());
    EXPECT_EQ(d->dm.dmDefaultSource, NO_TRAY);
}

// Each callback reads one DEVMODE field and returns the matching UI value: source 4 gives index 5,
// as in the bin table above, and 0 copies is raised to 1.
TEST_F(Convert, SyncCallbacksConvertOneField) {
    DM_AREA *d = Dm(block);
    d->dm.dmOrientation = 2;
    d->dm.dmDefaultSource = 4;
    d->dm.dmCopies = 0;
    d->dm.dmDuplex = 3;
    // With the field bit cleared, the duplex value must still be converted, and the callback must
    // not set the bit again.
    d->dm.dmFields &= ~DM_DUPLEX;
    EXPECT_EQ(mcb->ModelSyncOrientation(mcb, block.data()), 1);
    EXPECT_EQ(mcb->ModelSyncPaperSource(mcb, block.data()), 5);
    EXPECT_EQ(mcb->ModelSyncCopies(mcb, block.data()), 1);
    EXPECT_EQ(mcb->ModelSyncDuplex(mcb, block.data()), 2);
    EXPECT_EQ(d->iDuplex, 2);
    EXPECT_FALSE(d->dm.dmFields & DM_DUPLEX);  // untouched
    d->dm.dmPaperSize = DMPAPER_LEGAL;
    EXPECT_EQ(mcb->ModelSyncPaperSize(mcb, block.data()), 1);
}

// The defaults are DEVMODE values rather than indices where the two differ: orientation is 1, not
// 0, and source 7 lies beyond the last bin index.
TEST_F(Convert, ModelDefaultsAndCapabilities) {
    EXPECT_EQ(ModelGetDefaultOrientation(mcb), 1);
    EXPECT_EQ(ModelGetDefaultSource(mcb), 7);
    EXPECT_EQ(ModelGetDefaultColour(mcb), 1);
    EXPECT_EQ(ModelGetDefaultPrintQuality(mcb), -4);
    EXPECT_EQ(ModelGetDefaultDuplex(mcb), 1);
    EXPECT_EQ(ModelGetDefaultCollate(mcb), 1);
    EXPECT_EQ(ModelGetDefaultTTOption(mcb), 3);
    EXPECT_EQ(ModelGetDefaultResolution(mcb), 0);
    EXPECT_TRUE(ModelHasDuplex(mcb, block.data()));
    EXPECT_TRUE(ModelHasCollator(mcb, block.data()));
    EXPECT_EQ(ModelGetMaxDeviceCopies(mcb, block.data()), 9999);
    EXPECT_EQ(ModelGetMaxCopies(mcb, block.data()), 9999);
}

TEST_F(Convert, DependenciesRunThroughTheUiCoreEvaluator) {
    // The watermark row's program: iJobFinishType (SS 164) is 0 or 1.
    BYTE *ss = block.data() + mcb->iSaveDevmodeSize;
    for (LONG type : {0, 1, 2}) {
        // Copying bytes avoids forming a LONG pointer into the byte buffer. The loop ends at 2,
        // the first value the program refuses.
        std::memcpy(ss + 164, &type, sizeof(type));
        EXPECT_EQ(EvaluateDependencies(mcb, DepWatermark, block.data(), block.data(), 0),
                  type <= 1 ? 1 : 0);
    }
    EXPECT_EQ(EvaluateDependencies(mcb, DepFalse, block.data(), block.data(), 0), 0);
    // A null program means no condition, which counts as met.
    EXPECT_EQ(EvaluateDependencies(mcb, nullptr, block.data(), block.data(), 0), 1);
}

}  // namespace
