// Merging DEVMODEs into settings blocks: this driver's own, foreign ones,
// public-only and old small ones, and the range corrections.  Sources live
// in heap buffers of exactly their size, so a read past them is caught.
#include <memory>

#include "model_test_util.h"
#include "plat/base.h"

using namespace modeltest;

namespace {

// Merges a source DEVMODE into a settings block and checks which fields were taken, corrected or
// left alone. SetUp builds the "wm" _MCB and a converted default block as the target; a test then
// makes a source with OwnDevmode or PublicDevmode, alters it, and passes it through MergeFrom. The
// private part is taken when the source's layout matches the _MCB, otherwise the public fields
// alone count. A merge changes the target in place, so tests with several rounds call SetUp again
// before each one.
class Merge : public ::testing::Test {
protected:
    // Tests also call this directly for a fresh target. McbFor frees the former _MCB each time,
    // which is why mcb and target are replaced together.
    void SetUp() override {
        mcb = McbFor("wm");
        ASSERT_NE(mcb, nullptr);
        target = DefaultBlock(mcb);
        // OwnDevmode converts its block the same way, so source and target start out equal and a
        // difference after a merge comes from what the test changed.
        ModelUICBtoDM(mcb, target.data());
    }

    // A DEVMODE of this driver: the devmode area of a converted block.
    std::vector<BYTE> OwnDevmode() {
        std::vector<BYTE> b = DefaultBlock(mcb);
        ModelUICBtoDM(mcb, b.data());
        // Cuts the block at 2120 bytes, which drops the PS and SS areas: a DEVMODE carries the
        // devmode area alone.
        b.resize(mcb->iDevmodeSize);
        return b;
    }
    // Only the 220 public bytes.
    static std::vector<BYTE> PublicDevmode(DWORD fields) {
        // All zero, so dmDriverExtra is 0 and the source claims no private part.
        std::vector<BYTE> b(sizeof(DEVMODEW), 0);
        DEVMODEW *dm = reinterpret_cast<DEVMODEW *>(b.data());
        dm->dmSpecVersion = DM_SPECVERSION;
        dm->dmSize = sizeof(DEVMODEW);
        dm->dmFields = fields;
        return b;
    }
    static DEVMODEW *Pub(std::vector<BYTE> &b) { return reinterpret_cast<DEVMODEW *>(b.data()); }
    static void Put(std::vector<BYTE> &b, size_t offset, LONG v) {
        std::memcpy(b.data() + offset, &v, sizeof(v));
    }
    // The byte count goes along as the limit of what may be read. The copy is freed on return, so
    // the merge must have taken over all it needs by then.
    int MergeFrom(std::vector<BYTE> &source) {
        // An exact heap copy: the source's bytes and not one more.
        std::unique_ptr<BYTE[]> exact(new BYTE[source.size()]);
        std::memcpy(exact.get(), source.data(), source.size());
        return ModelMergeEnvironmentSized(mcb, target.data(),
                                          reinterpret_cast<DEVMODEW *>(exact.get()), source.size());
    }

    _MCB *mcb = nullptr;
    std::vector<BYTE> target;
    // Fetched anew at each use, because SetUp and assignments to target can move the vector's
    // storage.
    DM_AREA *T() { return Dm(target); }
};

TEST_F(Merge, OwnDevmodeSurvivesMergeAndConversions) {
    std::vector<BYTE> s = OwnDevmode();
    DM_AREA *sd = reinterpret_cast<DM_AREA *>(s.data());
    // The public fields and their index counterparts are set to agree, and with iJFOption 4 the
    // scale factor equals iScaledPageFactor. Were they to differ, the conversions below would
    // bring one in line with the other and the byte comparison would fail.
    sd->dm.dmOrientation = DMORIENT_LANDSCAPE;
    sd->dm.dmCopies = 3;
    sd->iOrientation = 1;
    sd->iCopies = 3;
    sd->iJFOption = 4;
    sd->iScaledPageFactor = 70;
    sd->iScaleFactor = 70;
    sd->fEMFEnabled = 0;
    plat::wcopy(sd->szPortName, 120, u"FILE:");
    LONG wm[6] = {3, 0, 0, 1, 0, 1};  // the add-on's devmode area
    std::memcpy(s.data() + 2096, wm, sizeof(wm));

    std::vector<BYTE> fresh(mcb->iCompleteDevmodeSize, 0);  // not yet initialised
    // With a zeroed target, every non-zero byte found after the merge must have come from the
    // source.
    target = fresh;
    MergeFrom(s);
    EXPECT_EQ(std::memcmp(target.data(), s.data(), s.size()), 0);
    ModelDMtoUICB(mcb, target.data());
    EXPECT_EQ(std::memcmp(target.data(), s.data(), s.size()), 0);
    // Converting in one direction and then back must not alter a consistent block, or settings
    // would drift each time they are opened and saved.
    ModelUICBtoDM(mcb, target.data());
    EXPECT_EQ(std::memcmp(target.data(), s.data(), s.size()), 0);
}

TEST_F(Merge, AnotherLayoutGivesPublicFieldsOnly) {
    for (int variant = 0; variant < 3; ++variant) {
        // Without this the landscape orientation of the previous round would still be in the
        // target and hide a merge that took nothing.
        SetUp();
        std::vector<BYTE> s = OwnDevmode();
        DM_AREA *sd = reinterpret_cast<DM_AREA *>(s.data());
        sd->dm.dmOrientation = DMORIENT_LANDSCAPE;
        sd->iJFOption = 4;
        if (variant == 0) {  // a half without the add-on: 24 bytes less
            // Header and buffer shrink together to 2096 bytes, so the source is sound in itself
            // and merely differs from this layout.
            sd->dm.dmDriverExtra -= 24;
            s.resize(s.size() - 24);
        } else if (variant == 1) {
            // The "wm" total is 5084. 5060 is that of a block without the add-on.
            sd->iPrivateDevmodeSize = 5060;
        } else {
            sd->iPrinterIndex = 1;
        }
        MergeFrom(s);
        EXPECT_EQ(T()->dm.dmOrientation, DMORIENT_LANDSCAPE) << variant;
        EXPECT_EQ(T()->iJFOption, 0) << variant;
    }
}

TEST_F(Merge, OldLayoutTakesPrivatePartWithoutNewerFields) {
    std::vector<BYTE> s = OwnDevmode();
    DM_AREA *sd = reinterpret_cast<DM_AREA *>(s.data());
    sd->iJFOption = 4;
    sd->dm.dmSpecVersion = 0x30A;
    sd->dm.dmSize = 100;
    // 100 + (2120 - 220 + 120) = 2120, the usual total, so the private fields keep their place
    // although the public part claims 120 bytes less. dmFormName starts at byte 102 and so lies
    // beyond the 100 public bytes.
    sd->dm.dmDriverExtra = static_cast<WORD>(mcb->iDevmodeSize - 220 + 120);
    sd->dm.dmOrientation = DMORIENT_LANDSCAPE;
    sd->dm.dmFields = DM_ORIENTATION | DM_FORMNAME;
    plat::wcopy(sd->dm.dmFormName, 32, u"Legal");
    MergeFrom(s);
    EXPECT_EQ(T()->iJFOption, 4);
    EXPECT_EQ(T()->dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(T()->dm.dmPaperSize, DMPAPER_A4);  // the form name is not merged

    // The same in the current layout takes the form name.
    SetUp();
    s = OwnDevmode();
    sd = reinterpret_cast<DM_AREA *>(s.data());
    // With the form name as the sole field flagged, the paper can change to Legal by no other way.
    sd->dm.dmFields = DM_FORMNAME;
    plat::wcopy(sd->dm.dmFormName, 32, u"Legal");
    MergeFrom(s);
    EXPECT_EQ(T()->dm.dmPaperSize, DMPAPER_LEGAL);
}

TEST_F(Merge, RangeCorrectionsOfPublicFields) {
    // Scale is held to 10..400 and copies to 1..9999. A value that had to be corrected is stored,
    // but its dmFields bit is not added; an accepted value is stored and flagged.
    struct {
        DWORD field;
        SHORT value;
        SHORT expect;
        bool bitAdded;
    } cases[] = {
        {DM_SCALE, 5, 10, false},       {DM_SCALE, 1000, 400, false}, {DM_SCALE, 50, 50, true},
        {DM_COPIES, 0, 1, false},       {DM_COPIES, 20000, 9999, false},
        {DM_COPIES, 7, 7, true},        {DM_ORIENTATION, 3, 1, false},
        {DM_DEFAULTSOURCE, 266, 266, true}, {DM_DEFAULTSOURCE, 99, 7, false},
        {DM_COLOR, 2, 2, true},         {DM_TTOPTION, 1, 1, true},
    };
    for (const auto &c : cases) {
        SetUp();
        // The default block may have the bit set already. Cleared here, it can be seen afterwards
        // whether the merge added it.
        T()->dm.dmFields &= ~c.field;
        std::vector<BYTE> s = PublicDevmode(c.field);
        SHORT *slot = nullptr;
        SHORT *tslot = nullptr;
        switch (c.field) {
        case DM_SCALE: slot = &Pub(s)->dmScale; tslot = &T()->dm.dmScale; break;
        case DM_COPIES: slot = &Pub(s)->dmCopies; tslot = &T()->dm.dmCopies; break;
        case DM_ORIENTATION: slot = &Pub(s)->dmOrientation; tslot = &T()->dm.dmOrientation; break;
        case DM_DEFAULTSOURCE: slot = &Pub(s)->dmDefaultSource; tslot = &T()->dm.dmDefaultSource; break;
        case DM_COLOR: slot = &Pub(s)->dmColor; tslot = &T()->dm.dmColor; break;
        // Stands for DM_TTOPTION. A new field in the table needs its own case, or its value would
        // be written to dmTTOption.
        default: slot = &Pub(s)->dmTTOption; tslot = &T()->dm.dmTTOption; break;
        }
        *slot = c.value;
        MergeFrom(s);
        EXPECT_EQ(*tslot, c.expect) << c.field << " " << c.value;
        EXPECT_EQ((T()->dm.dmFields & c.field) != 0, c.bitAdded) << c.field << " " << c.value;
    }
}

TEST_F(Merge, ModelWithoutDuplexClearsTheBit) {
    // A shallow copy: everything but lpModelData is still shared with the cached _MCB, which
    // itself must stay unchanged for the second half. root and none have to outlive the call that
    // uses them.
    _MCB variant = *mcb;
    MODELROOT root = ModelData0;
    const FEATURE none = {0, nullptr};
    root.lpDuplex = &none;
    variant.lpModelData = &root;
    std::vector<BYTE> s = PublicDevmode(DM_DUPLEX);
    Pub(s)->dmDuplex = DMDUP_VERTICAL;
    T()->dm.dmDuplex = DMDUP_SIMPLEX;
    T()->dm.dmFields |= DM_DUPLEX;
    // Called directly because MergeFrom would pass the fixture's own mcb and not the variant.
    ModelMergeEnvironmentSized(&variant, target.data(), Pub(s), s.size());
    EXPECT_EQ(T()->dm.dmDuplex, DMDUP_SIMPLEX);
    EXPECT_FALSE(T()->dm.dmFields & DM_DUPLEX);
    // With duplex the value is taken.
    MergeFrom(s);
    EXPECT_EQ(T()->dm.dmDuplex, DMDUP_VERTICAL);
    EXPECT_TRUE(T()->dm.dmFields & DM_DUPLEX);
}

TEST_F(Merge, JobFinishingRules) {
    // Paper 258 forces job finishing option 7 and duplex index 2, and the public dmDuplex follows
    // the index.
    T()->dm.dmPaperSize = 258;
    ModelRunDevmodeDeps(mcb, target.data(), nullptr, 2);
    EXPECT_EQ(T()->iJFOption, 7);
    EXPECT_EQ(T()->iDuplex, 2);
    EXPECT_EQ(T()->dm.dmDuplex, DMDUP_HORIZONTAL);
    // Back on A4, option 7 is withdrawn to 0, but the duplex setting is not undone with it.
    T()->dm.dmPaperSize = DMPAPER_A4;
    T()->iDuplex = 2;
    ModelRunDevmodeDeps(mcb, target.data(), nullptr, 2);
    EXPECT_EQ(T()->iJFOption, 0);
    EXPECT_EQ(T()->iDuplex, 2);
    EXPECT_EQ(T()->dm.dmDuplex, DMDUP_HORIZONTAL);

    // Poster type 1 on a paper 2400 wide with left margin 75, overlap 0.
    T()->iJFOption = 5;
    T()->iPosterType = 1;
    T()->iPosterOverlap = 0;
    T()->iPaperSize = 20;  // 8 x 10 in
    T()->iOrientation = 0;
    EXPECT_EQ(JobFinishingDependancies(mcb, target.data(), nullptr), 0);
    EXPECT_EQ(T()->iPosterScaleFactor, 298);
    EXPECT_EQ(T()->iScaleFactor, 298);

    // A custom paper without printable width leaves the factor alone.
    T()->iPaperSize = 22;
    // With a margin of 75 on each side, 150 - 2 * 75 leaves a width of 0 to scale from. 123 is a
    // marker that shows whether the factor was written.
    T()->iPaperWidth = 150;
    T()->iPosterScaleFactor = 123;
    JobFinishingDependancies(mcb, target.data(), nullptr);
    EXPECT_EQ(T()->iPosterScaleFactor, 123);

    T()->iJFOption = 4;
    T()->iScaledPageFactor = 60;
    // For option 4 the page factor becomes the scale factor and is also the return value, where
    // the poster case above returned 0.
    EXPECT_EQ(JobFinishingDependancies(mcb, target.data(), nullptr), 60);
    EXPECT_EQ(T()->iScaleFactor, 60);
}

TEST_F(Merge, ForeignPrivatePartIsMadeSound) {
    std::vector<BYTE> s = OwnDevmode();
    DM_AREA *sd = reinterpret_cast<DM_AREA *>(s.data());
    // iPrivateDevmodeSize, iPrinterIndex and dmDriverExtra are left correct on purpose: a mismatch
    // there would make the merge skip the private part, and none of the values below would be put
    // to the test.
    sd->iPublicDevmodeSize = 100000;
    sd->iOffsetPS = 100000;
    sd->iOffsetSS = -5;
    sd->iCompleteDevmodeSize = 7;
    sd->iOrientation = 9;
    sd->iPaperSize = 999;
    sd->iPaperSource = -3;
    sd->iResolution = 77;
    sd->iDuplex = 5;
    sd->iTTOption = -1;
    sd->iCopies = -20;
    sd->iPaperWidth = 100000;
    sd->iPaperHeight = -100000;
    // The strings are filled to the last element without a terminator, so reading one as it stands
    // would run into the next field.
    for (auto &c : sd->szPortName)
        c = u'A';
    for (auto &c : sd->szMacro)
        c = u'M';
    std::memset(sd->szDelayPrintHHMM, '9', sizeof(sd->szDelayPrintHHMM));
    for (auto &c : sd->dm.dmFormName)
        c = u'F';
    MergeFrom(s);

    const DM_AREA *t = T();
    // The layout numbers are taken from the _MCB, whatever the source says: 2120, 5084, 2120 and
    // 2868. Later code finds the PS and SS areas through them.
    EXPECT_EQ(t->iPublicDevmodeSize, static_cast<LONG>(mcb->iDevmodeSize));
    EXPECT_EQ(t->iPrivateDevmodeSize, static_cast<LONG>(mcb->iCompleteDevmodeSize));
    EXPECT_EQ(t->iOffsetPS, static_cast<LONG>(mcb->iDevmodeSize));
    EXPECT_EQ(t->iOffsetSS, static_cast<LONG>(mcb->iSaveDevmodeSize));
    EXPECT_EQ(t->iOrientation, 0);
    EXPECT_EQ(t->iPaperSize, 4);
    EXPECT_EQ(t->iPaperSource, 0);
    EXPECT_EQ(t->iResolution, 1);
    EXPECT_EQ(t->iDuplex, 0);
    EXPECT_EQ(t->iTTOption, 0);
    EXPECT_EQ(t->iCopies, 1);
    // Custom sizes go to the nearest limit and not to a default: 100000 becomes the largest width,
    // 3507, and -100000 the smallest length, 1749.
    EXPECT_EQ(t->iPaperWidth, 3507);
    EXPECT_EQ(t->iPaperHeight, 1749);
    EXPECT_EQ(t->szPortName[119], 0);
    EXPECT_EQ(t->szMacro[259], 0);
    EXPECT_EQ(std::u16string(t->dm.dmFormName), u"A4");  // rewritten from the paper
    // The upper half of the third word is the sixth 16-bit unit, which has to be the terminator.
    EXPECT_EQ(t->szDelayPrintHHMM[2] >> 16, 0);
}

TEST_F(Merge, PublicOnlyAndShortDevmodes) {
    // 220 bytes: no private part to read, public fields taken.
    std::vector<BYTE> s = PublicDevmode(DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES);
    Pub(s)->dmOrientation = DMORIENT_LANDSCAPE;
    Pub(s)->dmPaperSize = DMPAPER_LEGAL;
    Pub(s)->dmCopies = 4;
    T()->iJFOption = 4;
    MergeFrom(s);
    EXPECT_EQ(T()->dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(T()->dm.dmPaperSize, DMPAPER_LEGAL);
    EXPECT_EQ(T()->dm.dmCopies, 4);
    EXPECT_EQ(T()->iJFOption, 4);  // the target's private fields stay

    // An old small DEVMODE of 84 bytes: fields past its end are ignored,
    // whatever dmFields says.
    SetUp();
    s = PublicDevmode(DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_COLLATE | DM_FORMNAME);
    // dmPaperSize at byte 78 lies within 84 bytes, while dmCopies at byte 86 does not. Hence the
    // paper is taken and the copies stay at 1.
    Pub(s)->dmSize = 84;
    Pub(s)->dmOrientation = DMORIENT_LANDSCAPE;
    Pub(s)->dmPaperSize = DMPAPER_A3;
    Pub(s)->dmCopies = 9;
    s.resize(84);
    MergeFrom(s);
    EXPECT_EQ(T()->dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(T()->dm.dmPaperSize, DMPAPER_A3);
    EXPECT_EQ(T()->dm.dmCopies, 1);

    // A caller's buffer shorter than the DEVMODE claims: only its bytes.
    SetUp();
    s = PublicDevmode(DM_ORIENTATION);
    Pub(s)->dmOrientation = DMORIENT_LANDSCAPE;
    // The header now claims 220 + 4000 bytes but the buffer has 220, so the size passed in must
    // win over the header.
    Pub(s)->dmDriverExtra = 4000;
    MergeFrom(s);
    EXPECT_EQ(T()->dm.dmOrientation, DMORIENT_LANDSCAPE);
    // And nothing at all from a header that does not fit.
    SetUp();
    // 40 bytes end inside dmDeviceName, before dmSize at byte 68, so not even the size can be
    // read.
    s.resize(40);
    MergeFrom(s);
    EXPECT_EQ(T()->dm.dmOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(ModelMergeEnvironment(mcb, target.data(), nullptr), -5);
}

}  // namespace
