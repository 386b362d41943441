// The model control block: its layout with and without add-ons, the
// default settings block, the cache, index selection and module loading.
#include <thread>

#include "model_test_util.h"
#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/store.h"

using namespace modeltest;

namespace {

// Builds a _MCB from a folder of fixture modules and checks its sizes, its default block and its
// lifetime. McbFor drops the cached blocks, points the module folder at the named fixture and
// builds again, so a pointer from an earlier McbFor call must not be used afterwards. The layout
// cases run one test body over three folders; the content tests copy the default block and compare
// it with the images it was made from. The tests share g_metric and g_printerReads, so it matters
// whether these are set before or after a build.
struct LayoutCase {
    const char *fixtures;
    // The ends of the three areas of a block: devmode, PS and SS. With no add-on they are 2096,
    // 2096 + 748 = 2844 and 2844 + 2216 = 5060. An add-on's bytes go to the end of each area and
    // push the later ones back.
    DWORD devmode, saveOffset, complete;
    bool descriptor;
    // Compared only when descriptor is true, so the zeros of the "bare" row are placeholders and
    // not expected offsets.
    DWORD offDM, offPS, offSS;
};

class McbLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(McbLayout, AreasFollowTheAddOnDescriptor) {
    const LayoutCase &c = GetParam();
    _MCB *mcb = McbFor(c.fixtures);
    ASSERT_NE(mcb, nullptr);
    EXPECT_EQ(mcb->iRecordType, 105u);
    EXPECT_EQ(mcb->iRecordSize, 212u);
    // The record is there even when the add-on file is missing, as in "bare"; what is missing then
    // is its descriptor.
    EXPECT_EQ(mcb->iNumberOfAddOns, 1u);
    EXPECT_EQ(mcb->iDevmodeSize, c.devmode);
    EXPECT_EQ(mcb->iSaveDevmodeSize, c.saveOffset);
    EXPECT_EQ(mcb->iCompleteDevmodeSize, c.complete);
    const _ADDONREC &rec = MCBAddOns(mcb)[0];
    EXPECT_EQ(rec.iRecordType, 104u);
    EXPECT_EQ(rec.iRecordSize, 40u);
    EXPECT_EQ(rec.iDescriptionId, 10100);
    EXPECT_EQ(rec.lpDependency, DepWatermark);
    EXPECT_EQ(rec.lpAddOnDesc != nullptr, c.descriptor);
    if (c.descriptor) {
        EXPECT_EQ(rec.lpAddOnDesc->iAddOnId, ADDON_ID_WATERMARK);
        EXPECT_EQ(rec.iOffsetDM, c.offDM);
        EXPECT_EQ(rec.iOffsetPS, c.offPS);
        EXPECT_EQ(rec.iOffsetSS, c.offSS);
    }

    // The default block agrees with the layout.
    const DM_AREA *dm = reinterpret_cast<const DM_AREA *>(mcb->lpDefaultDevmode);
    // The default block starts right behind the last add-on record. With one record that is
    // MCBAddOns(mcb) + 1, so a second record would move it.
    EXPECT_EQ(mcb->lpDefaultDevmode, reinterpret_cast<BYTE *>(MCBAddOns(mcb) + 1));
    EXPECT_EQ(dm->dm.dmSize, 220);
    // The public part is 220 bytes, so the driver extra is 2120 - 220 = 1900 with the add-on and
    // 2096 - 220 = 1876 without it.
    EXPECT_EQ(dm->dm.dmDriverExtra, c.devmode - 220);
    EXPECT_EQ(dm->iPublicDevmodeSize, static_cast<LONG>(c.devmode));
    // Despite its name this field holds the size of the whole block, PS and SS areas included.
    EXPECT_EQ(dm->iPrivateDevmodeSize, static_cast<LONG>(c.complete));
    EXPECT_EQ(dm->iOffsetPS, static_cast<LONG>(c.devmode));
    EXPECT_EQ(dm->iOffsetSS, static_cast<LONG>(c.saveOffset));
    EXPECT_EQ(dm->iCompleteDevmodeSize, 5060);  // carried from the image
    EXPECT_EQ(dm->iNumberOfAddOns, 1);
}

// For "areas" the sums are 2096 + 24 = 2120, 2120 + 748 + 16 = 2884 and 2884 + 2216 + 8 = 5108.
// The add-on of "wm" has no PS or SS bytes, so its offsets there fall on the ends of those areas,
// 2868 and 5084.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, McbLayout,
    ::testing::Values(LayoutCase{"wm", 2120, 2868, 5084, true, 2096, 2868, 5084},
                      LayoutCase{"bare", 2096, 2844, 5060, false, 0, 0, 0},
                      LayoutCase{"areas", 2120, 2884, 5108, true, 2096, 2868, 5100}));

TEST(Mcb, HeaderFieldsAndCallbacks) {
    _MCB *mcb = McbFor("wm");
    ASSERT_NE(mcb, nullptr);
    EXPECT_EQ(mcb->iPrinterIndex, 0u);
    EXPECT_EQ(mcb->iPrinterClass, 1u);
    EXPECT_EQ(mcb->iWinVersion, 0x500u);
    EXPECT_EQ(mcb->lpModelData, &ModelData0);
    EXPECT_EQ(mcb->lpDeviceName, &DeviceNameTable[0]);
    EXPECT_EQ(std::u16string(mcb->lpModuleName), u"R38eNK.DLL");
    EXPECT_NE(mcb->hUIModule, nullptr);
    EXPECT_NE(mcb->lpUIFuncTable, nullptr);
    EXPECT_NE(mcb->hLangRes, nullptr);
    EXPECT_EQ(mcb->hFontRes, nullptr);  // no font resource module here
    EXPECT_EQ(mcb->hPDLModule, nullptr);
    EXPECT_EQ(mcb->GetModelDataTable, &GetModelDataTable);
    EXPECT_EQ(mcb->ModelMergeEnvironment, &ModelMergeEnvironment);
    // 33380 is 0x8000 + 612: the top two bits are the tag that selects the devmode area, the rest
    // is the offset within it. GetDevmodeEntry resolves such values.
    EXPECT_EQ(mcb->ModelGetOffsetUICB(1015), 33380u);
    EXPECT_EQ(mcb->ModelAddPropertyPage(0, 0, 0), 1);
    EXPECT_EQ(mcb->ModelGenericCallBack(mcb, nullptr, nullptr, 0, 6, nullptr), 0);
    EXPECT_EQ(mcb->ModelWriteCallBack, nullptr);
    EXPECT_EQ(mcb->pfnModelQuery, nullptr);
    EXPECT_EQ(mcb->SavePrinterDataToRegistry, &SavePrinterDataToRegistry);
}

TEST(Mcb, DefaultBlockContents) {
    struct {
        BOOL metric;
        SHORT paper;
        const char *fixtures;
    } cases[] = {{1, DMPAPER_A4, "wm"}, {0, DMPAPER_LETTER, "wm"}, {1, DMPAPER_A4, "bare"}};
    for (const auto &c : cases) {
        // The paper is chosen while the block is built, so the metric flag has to be set before
        // McbFor.
        g_metric = c.metric;
        _MCB *mcb = McbFor(c.fixtures);
        ASSERT_NE(mcb, nullptr);
        std::vector<BYTE> b = DefaultBlock(mcb);
        const DM_AREA *dm = Dm(b);
        EXPECT_EQ(dm->dm.dmPaperSize, c.paper);
        EXPECT_EQ(dm->dm.dmDriverVersion, 0);  // from the root, not the image
        EXPECT_EQ(std::u16string(dm->dm.dmDeviceName), u"9xx PCL5e");
        EXPECT_EQ(std::u16string(dm->szDeviceName), u"9xx PCL5e");
        EXPECT_EQ(std::u16string(dm->szPortName), u"LPT1:");
        // The devmode image otherwise stands as it is, but for the header
        // and the index fields the conversion fills (up to iScale).
        EXPECT_EQ(std::memcmp(b.data() + 102, DocStickyInitial0 + 102, 528 - 102), 0);
        EXPECT_EQ(std::memcmp(b.data() + 624, DocStickyInitial0 + 624, 2096 - 624), 0);
        EXPECT_EQ(dm->iScale, 100);
        // These are row numbers of the PAPER table, not DMPAPER codes: A4 is row 4 and Letter row
        // 0.
        EXPECT_EQ(dm->iPaperSize, c.paper == DMPAPER_A4 ? 4 : 0);
        EXPECT_EQ(dm->iResolution, 1);
        EXPECT_EQ(dm->iTTOption, 0);
        // The PS area is the image; the SS area holds the class and the
        // system version and is otherwise zero.
        EXPECT_EQ(std::memcmp(b.data() + mcb->iDevmodeSize, PrtStickyInitial, 748), 0);
        const BYTE *ss = b.data() + mcb->iSaveDevmodeSize;
        LONG words[2];
        std::memcpy(words, ss, sizeof(words));
        EXPECT_EQ(words[0], 1);
        EXPECT_EQ(words[1], 0x500);
        // Both fixtures used here give 2216 bytes, so 2208 zero bytes must follow the two words.
        const size_t ssSize = mcb->iCompleteDevmodeSize - mcb->iSaveDevmodeSize;
        EXPECT_EQ(std::count(ss + 8, ss + ssSize, 0), static_cast<long>(ssSize - 8));
        if (std::string(c.fixtures) == "wm") {
            // The add-on's default words sit behind the model's devmode area.
            LONG wm[6];
            std::memcpy(wm, b.data() + 2096, sizeof(wm));
            EXPECT_EQ(std::vector<LONG>(wm, wm + 6), (std::vector<LONG>{0, 0, 1, 0, 0, 0}));
        }
    }
    // The flag outlives this test. Later tests expect a block that defaults to A4.
    g_metric = 1;
}

// The array sizes match the add-on's 24, 16 and 8 bytes. The values looked for differ from area to
// area, so an image copied to the wrong place would show up.
TEST(Mcb, AddOnAreasGetTheirDefaultImages) {
    _MCB *mcb = McbFor("areas");
    ASSERT_NE(mcb, nullptr);
    std::vector<BYTE> b = DefaultBlock(mcb);
    const _ADDONREC &rec = MCBAddOns(mcb)[0];
    LONG dm[6], ps[4], ss[2];
    std::memcpy(dm, b.data() + rec.iOffsetDM, sizeof(dm));
    std::memcpy(ps, b.data() + rec.iOffsetPS, sizeof(ps));
    std::memcpy(ss, b.data() + rec.iOffsetSS, sizeof(ss));
    EXPECT_EQ(dm[2], 1);
    EXPECT_EQ(ps[0], 0x1111);
    EXPECT_EQ(ps[3], 0x4444);
    EXPECT_EQ(ss[1], 0x6666);
    // The model's PS area sits before the add-on's, the SS area moved.
    EXPECT_EQ(std::memcmp(b.data() + 2120, PrtStickyInitial, 748), 0);
    // A tag-1 offset of 664 addresses iCartridge1 behind the grown
    // devmode area.
    EXPECT_EQ(GetDevmodeEntry(mcb, b.data(), 0x4000 + 664), b.data() + 2120 + 664);
    // Tag 3 selects the SS area. No _MCB is passed here, but the block carries its own iOffsetSS,
    // which is 2884 for this fixture.
    EXPECT_EQ(GetDevmodeEntry(nullptr, b.data(), 0xC000 + 200), b.data() + 2884 + 200);
    // A value without a tag names no area and gives null, not the start of the block.
    EXPECT_EQ(GetDevmodeEntry(mcb, b.data(), 0), nullptr);
    EXPECT_EQ(GetDevmodeEntry(mcb, b.data(), 0x8000 + 612), b.data() + 612);

    _MCB *bare = McbFor("bare");
    ASSERT_NE(bare, nullptr);
    std::vector<BYTE> b2 = DefaultBlock(bare);
    // The same tagged value lands 24 bytes lower than in "areas", since without the add-on the PS
    // area starts at 2096. Callers therefore keep tagged values and not absolute offsets.
    EXPECT_EQ(GetDevmodeEntry(bare, b2.data(), 0x4000 + 664), b2.data() + 2096 + 664);
}

TEST(Mcb, WithoutUiCoreThereIsNoMcb) {
    // Cleared first so that the error read below must come from the failed build.
    SetLastError(0);
    EXPECT_EQ(McbFor("noui"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Nothing it loaded stays loaded.
    EXPECT_EQ(GetModuleHandleW((FixtureDir("noui") + u"R38eNWU.DLL").c_str()), nullptr);
    EXPECT_EQ(GetModuleHandleW((FixtureDir("noui") + u"R38eNL.DLL").c_str()), nullptr);
}

TEST(Mcb, BuiltOnceAndShared) {
    _MCB *mcb = McbFor("wm");
    ASSERT_NE(mcb, nullptr);
    EXPECT_EQ(GetModelDataControlBlock(nullptr, nullptr, nullptr), mcb);

    // From here on mcb points to a freed block and may not be read. The module folder stays set,
    // so the threads build from "wm" again.
    FreeModelControlBlocks();
    _MCB *seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes its own slot and the slots are read after all joins, so the array needs
    // no lock. Whichever thread gets there first, all four must see one block.
    for (auto &s : seen)
        threads.emplace_back([&s] { s = GetModelDataControlBlock(nullptr, nullptr, nullptr); });
    for (auto &t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (auto *s : seen)
        EXPECT_EQ(s, seen[0]);
}

TEST(Mcb, FreeingUnloadsEveryModule) {
    ASSERT_NE(McbFor("wm"), nullptr);
    const std::u16string dir = FixtureDir("wm");
    // GetModuleHandleW adds no reference, so asking here does not itself keep a module loaded past
    // the free below.
    for (const char16_t *f : {u"R38eNC.DLL", u"R38eNL.DLL", u"R38eNWU.DLL"})
        EXPECT_NE(GetModuleHandleW((dir + f).c_str()), nullptr);
    FreeModelControlBlocks();
    for (const char16_t *f : {u"R38eNC.DLL", u"R38eNL.DLL", u"R38eNWU.DLL"})
        EXPECT_EQ(GetModuleHandleW((dir + f).c_str()), nullptr);
}

TEST(Mcb, IndexComesFromOurDevmodeWithoutOpeningThePrinter) {
    _MCB *mcb = McbFor("wm");
    ASSERT_NE(mcb, nullptr);
    std::vector<BYTE> b = DefaultBlock(mcb);
    // Reset after the build, so that just the lookups below are counted.
    g_printerReads = 0;
    EXPECT_EQ(GetModelDataControlBlock(u"Tavik OV 910", &Dm(b)->dm, nullptr), mcb);
    EXPECT_EQ(g_printerReads, 0);
    // Another device name, or a DEVMODE too short to hold the index,
    // asks the printer.
    Dm(b)->szDeviceName[0] = u'X';
    EXPECT_EQ(GetModelDataControlBlock(u"Tavik OV 910", &Dm(b)->dm, nullptr), mcb);
    EXPECT_EQ(g_printerReads, 1);
    // 220 + 300 leaves a DEVMODE of 520 bytes where the full devmode area has 2120.
    Dm(b)->dm.dmDriverExtra = 300;
    EXPECT_EQ(GetModelDataControlBlock(u"Tavik OV 910", &Dm(b)->dm, nullptr), mcb);
    EXPECT_EQ(g_printerReads, 2);
}

TEST(Mcb, PrinterIndexByName) {
    EXPECT_EQ(GetPrinterIndex(nullptr), 0u);
    EXPECT_EQ(GetPrinterIndex(u"9xx PCL5e"), 0u);
    EXPECT_EQ(GetPrinterIndex(u"another"), 0u);  // one device: always 0
}

TEST(Mcb, LibLoadImageStaysWithinThePathLimit) {
    UseFixtures("wm");
    const std::u16string dir = FixtureDir("wm");
    HMODULE h = LibLoadImage(u"R38eNL.DLL");
    // This drops the test's own reference, which LibLoadImage handed over to the caller.
    EXPECT_NE(h, nullptr);
    FreeLibrary(h);
    EXPECT_EQ(LibLoadImage(nullptr), nullptr);
    EXPECT_EQ(LibLoadImage(u""), nullptr);
    // A name that brings the path to 259 characters is not tried.
    std::u16string longName(259 - dir.size(), u'A');
    EXPECT_EQ(LibLoadImage(longName.c_str()), nullptr);
    EXPECT_EQ(LibLoadImage(u"MISSING.DLL"), nullptr);
}

}  // namespace

namespace {

// Goes through ModelUserEnv() because the installed g_env answers IsMetric from g_metric and would
// not look at the profile. The pairs 49/50, 59/60, 499/500 and 599/600 sit on both sides of each
// limit.
TEST(Mcb, MetricCountries) {
    struct {
        const char16_t *country;
        BOOL metric;
    } cases[] = {{u"45", 1}, {u"1", 0},  {u"2", 0},   {u"49", 1},  {u"50", 0},  {u"59", 0},
                 {u"60", 1}, {u"499", 1}, {u"500", 0}, {u"599", 0}, {u"600", 1}, {u"44", 1}};
    for (const auto &c : cases) {
        ASSERT_TRUE(WriteProfileStringW(u"intl", u"iCountry", c.country));
        EXPECT_EQ(ModelUserEnv()->IsMetric(), c.metric) << plat::to_utf8(c.country);
    }
    // No country known, or none that reads as a number: the failed query
    // gives 0, Letter, as in the kernel half.
    ASSERT_TRUE(WriteProfileStringW(u"intl", u"iCountry", u"Danmark"));
    EXPECT_EQ(ModelUserEnv()->IsMetric(), 0);
    // A null value deletes the key, so this is the case of no country at all.
    ASSERT_TRUE(WriteProfileStringW(u"intl", u"iCountry", nullptr));
    EXPECT_EQ(ModelUserEnv()->IsMetric(), 0);
}

}  // namespace
