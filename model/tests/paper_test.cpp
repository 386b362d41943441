// Paper mapping: by code, by form name, by size within 2 mm, the custom
// paper with its limits, the paper-source check and the paper margins.
#include "model_test_util.h"
#include "plat/base.h"

using namespace modeltest;

namespace {

// Tests how a paper is translated between the UI's index, with its size in 300-per-inch units, and
// the DEVMODE's code, form name and size in tenths of a millimetre. SetUp gives each test a fresh
// settings block and d points into it, so what a test writes through d is what the model functions
// read from block.data(). Replacing block makes d stale, which is why the loops that rebuild it
// fetch d again. The last test hangs a stub store of user papers on the global g_env and takes it
// off at its end.
class Paper : public ::testing::Test {
protected:
    void SetUp() override {
        mcb = McbFor("wm");
        // A fatal failure in SetUp keeps the test body from running, so the tests use mcb without
        // checking it.
        ASSERT_NE(mcb, nullptr);
        block = DefaultBlock(mcb);
        d = Dm(block);
    }
    _MCB *mcb = nullptr;
    std::vector<BYTE> block;
    DM_AREA *d = nullptr;
};

TEST_F(Paper, UnitConversions) {
    // Both directions round to the nearest unit. 2480 * 254 / 300 is 2099.7 and gives 2100, 3506
    // gives 2968 from 2968.4, and on the way back 2500 * 300 / 254 is 2952.8 and gives 2953.
    EXPECT_EQ(PaperMetricToDm(2480), 2100);
    EXPECT_EQ(PaperMetricToDm(3506), 2968);
    EXPECT_EQ(PaperUnitsToDm(6000, 300), 5080);
    EXPECT_EQ(PaperUnitsToDm(5100, 300), 4318);
    EXPECT_EQ(PaperDmToUnits(2500, 300), 2953);
    EXPECT_EQ(PaperDmToUnits(3500, 300), 4134);
}

// DEVMODE to UI: what a DEVMODE names its paper by decides the index.
TEST_F(Paper, DevmodeToUiCases) {
    struct {
        const char *what;
        DWORD fields;
        SHORT code;
        const char16_t *form;
        SHORT width, length;
        LONG index;
        LONG uiWidth, uiHeight;  // 0: not checked
    } cases[] = {
        {"code", DM_PAPERSIZE, 9, u"", 0, 0, 4, 0, 0},
        {"form name before code", DM_PAPERSIZE | DM_FORMNAME, 9, u"Legal", 0, 0, 1, 0, 0},
        {"unknown form, then code", DM_PAPERSIZE | DM_FORMNAME, 9, u"Nothing", 0, 0, 4, 0, 0},
        {"size within 2 mm", DM_PAPERLENGTH | DM_PAPERWIDTH, 0, u"", 2100, 2970, 4, 0, 0},
        {"size far from any", DM_PAPERLENGTH | DM_PAPERWIDTH, 0, u"", 2500, 3500, 22, 2953, 4134},
        {"custom clamped", DM_PAPERLENGTH | DM_PAPERWIDTH, 0, u"", 500, 6000, 22, 1182, 5100},
        {"custom by name", DM_FORMNAME | DM_PAPERLENGTH | DM_PAPERWIDTH, 0, u"Brugerdefineret",
         2000, 2500, 22, 2362, 2953},
        {"nothing: the block's index", 0, 0, u"", 0, 0, 7, 0, 0},
    };
    for (const auto &c : cases) {
        block = DefaultBlock(mcb);
        d = Dm(block);
        // Only the last case expects 7, so in the others an index the mapping failed to write
        // would show.
        d->iPaperSize = 7;
        // Only the four bits that name a paper are replaced; the default block's other field bits
        // stay as they were.
        d->dm.dmFields = (d->dm.dmFields & ~(DM_PAPERSIZE | DM_FORMNAME | DM_PAPERLENGTH |
                                             DM_PAPERWIDTH)) | c.fields;
        d->dm.dmPaperSize = c.code;
        std::u16string form(c.form);
        // The extra character is the terminator. Without it the tail of the default form name
        // could follow the new one.
        std::memcpy(d->dm.dmFormName, form.c_str(), (form.size() + 1) * 2);
        d->dm.dmPaperWidth = c.width;
        d->dm.dmPaperLength = c.length;
        PaperSizeDmToUicb(mcb, block.data(), block.data());
        EXPECT_EQ(d->iPaperSize, c.index) << c.what;
        // The clamped case shows the limits at work: 500 tenths would be 591 units and is raised
        // to 1182, 6000 would be 7087 and is cut to 5100.
        if (c.uiWidth != 0) {
            EXPECT_EQ(d->iPaperWidth, c.uiWidth) << c.what;
            EXPECT_EQ(d->iPaperHeight, c.uiHeight) << c.what;
        }
    }
}

TEST_F(Paper, UiToDevmodeGivesNameCodeAndSize) {
    d->iPaperSize = 4;
    // 7 is neither TRUE nor FALSE, so the later check for 0 proves that the call wrote the flag.
    BOOL invalid = 7;
    EXPECT_EQ(ModelGetPaperSize(mcb, block.data(), block.data(), MAP_UI_TO_DM,
                                &d->dm.dmDefaultSource, 0, &invalid),
              9);
    EXPECT_EQ(invalid, 0);
    EXPECT_EQ(std::u16string(d->dm.dmFormName), u"A4");
    EXPECT_EQ(d->dm.dmPaperWidth, 2100);
    EXPECT_EQ(d->dm.dmFields & (DM_PAPERSIZE | DM_FORMNAME), DM_PAPERSIZE | DM_FORMNAME);

    // The custom paper converts its size and keeps it in the model's limits.
    d->iPaperSize = 22;
    // 1500 units lie within the limits and give 1500 * 254 / 300 = 1270. 6000 is first cut to
    // 5100, which gives 4318.
    d->iPaperWidth = 1500;
    d->iPaperHeight = 6000;
    ModelGetPaperSize(mcb, block.data(), block.data(), MAP_UI_TO_DM, &d->dm.dmDefaultSource, 0,
                      &invalid);
    EXPECT_EQ(d->dm.dmPaperSize, 256);
    EXPECT_EQ(d->dm.dmPaperWidth, 1270);
    EXPECT_EQ(d->dm.dmPaperLength, 4318);
    EXPECT_EQ(d->dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH), DM_PAPERLENGTH | DM_PAPERWIDTH);
    EXPECT_EQ(std::u16string(d->dm.dmFormName), u"Brugerdefineret");
}

TEST_F(Paper, SourceCheck) {
    struct {
        SHORT source;
        SHORT code;
        SHORT sourceAfter;
    } cases[] = {
        {268, 9, 268},      // tray 3 takes Letter and A4
        {268, 8, NO_TRAY},  // not A3
        {268, 5, NO_TRAY},
        {4, 270, 4},        // the special tray takes every paper
        {7, 256, 7},
        {1, 457, 1},
        {3, 9, NO_TRAY},    // no such source
    };
    // The check writes NO_TRAY over the source, so each case starts from a new block.
    for (const auto &c : cases) {
        block = DefaultBlock(mcb);
        d = Dm(block);
        d->dm.dmDefaultSource = c.source;
        d->dm.dmPaperSize = c.code;
        // Marks the code as the DEVMODE's name for its paper, so that c.code decides.
        d->dm.dmFields |= DM_PAPERSIZE;
        BOOL invalid = 7;
        EXPECT_EQ(ModelGetPaperSize(mcb, block.data(), block.data(), MAP_DM_TO_DM,
                                    &d->dm.dmDefaultSource, 1, &invalid),
                  c.code);
        EXPECT_EQ(d->dm.dmDefaultSource, c.sourceAfter) << c.source << "/" << c.code;
        // The paper itself stays valid; the source is what gives way.
        EXPECT_EQ(invalid, 0) << c.source << "/" << c.code;
    }
}

TEST_F(Paper, DevmodeToDevmode) {
    // By size alone the UI's rule holds: near A4 is A4.
    d->dm.dmFields = DM_PAPERLENGTH | DM_PAPERWIDTH;
    // A4 is 2100 x 2968 here, so this size is 0.1 and 0.7 mm off. The exact width checked below
    // shows that the near size is replaced by the paper's own.
    d->dm.dmPaperWidth = 2101;
    d->dm.dmPaperLength = 2975;
    PaperSizeDmToDm(mcb, block.data(), block.data());
    EXPECT_EQ(d->dm.dmPaperSize, 9);
    EXPECT_EQ(d->dm.dmPaperWidth, 2100);
    // ... and far from every paper it is the custom paper with the
    // DEVMODE's own size, within the model's limits.
    d->dm.dmFields = DM_PAPERLENGTH | DM_PAPERWIDTH;
    // The width is within the limits and stays 2500. The length is cut to 4318, which is the
    // 5100-unit maximum in tenths of a millimetre.
    d->dm.dmPaperWidth = 2500;
    d->dm.dmPaperLength = 9000;
    PaperSizeDmToDm(mcb, block.data(), block.data());
    EXPECT_EQ(d->dm.dmPaperSize, 256);
    EXPECT_EQ(d->dm.dmPaperWidth, 2500);
    EXPECT_EQ(d->dm.dmPaperLength, 4318);
    // Nothing named and an index beyond every paper: Letter.
    d->dm.dmFields = 0;
    // 22, the custom paper, is the last index while no user papers are installed, so 23 names
    // nothing here.
    d->iPaperSize = 23;
    PaperSizeDmToDm(mcb, block.data(), block.data());
    EXPECT_EQ(d->dm.dmPaperSize, 1);
    EXPECT_EQ(std::u16string(d->dm.dmFormName), u"Letter");
}

TEST_F(Paper, SetDmAndSetUicb) {
    PaperSizeSetDm(mcb, block.data(), 5);
    EXPECT_EQ(d->dm.dmPaperSize, 5);
    EXPECT_EQ(std::u16string(d->dm.dmFormName), u"Legal");
    // The paper is now named by code and form. With the size bits cleared, an old width and length
    // in the block no longer count as a name for it.
    EXPECT_EQ(d->dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH), 0u);
    // Code 17 is the 11 x 17 inch sheet: 11 * 300 = 3300 and 17 * 300 = 5100 units.
    PaperSizeSetUicb(mcb, block.data(), 17);
    EXPECT_EQ(d->iPaperSize, 2);
    EXPECT_EQ(d->iPaperWidth, 3300);
    EXPECT_EQ(d->iPaperHeight, 5100);
    WCHAR name[32];
    EXPECT_TRUE(ModelGetPaperName(mcb, 4, name));
    EXPECT_EQ(std::u16string(name), u"A4");
    EXPECT_FALSE(ModelGetPaperName(mcb, 23, name));
    EXPECT_FALSE(ModelGetPaperName(mcb, -1, name));
}

TEST_F(Paper, SizeAndMargins) {
    struct {
        LONG index, orientation, width, height;
        LONG cx, cy, left, top;
    } cases[] = {
        {4, 0, 0, 0, 2480, 3506, 71, 75},       // A4 portrait
        {4, 1, 0, 0, 3506, 2480, 59, 50},       // A4 landscape
        {22, 0, 2000, 3000, 2000, 3000, 75, 75},  // custom
        {22, 1, 2000, 3000, 3000, 2000, 60, 50},
        {40, 0, 0, 0, 2550, 3300, 75, 75},      // beyond the papers: Letter
        {-3, 0, 0, 0, 2550, 3300, 75, 75},
    };
    for (const auto &c : cases) {
        // These four fields are set anew in each round, so one block serves all the cases.
        d->iPaperSize = c.index;
        d->iOrientation = c.orientation;
        d->iPaperWidth = c.width;
        d->iPaperHeight = c.height;
        SIZEL size;
        POINTL margins;
        GetPaperSizeAndMargins(mcb, block.data(), &size, &margins);
        EXPECT_EQ(size.cx, c.cx) << c.index;
        EXPECT_EQ(size.cy, c.cy) << c.index;
        // Landscape swaps width and height, but its margins are not the portrait pair swapped: A4
        // goes from 71, 75 to 59, 50.
        EXPECT_EQ(margins.x, c.left) << c.index;
        EXPECT_EQ(margins.y, c.top) << c.index;
    }
    EXPECT_EQ(ModelGetMaxPaperWidth(mcb), 3507);
    EXPECT_EQ(ModelGetMinPaperLength(mcb), 1749);
}

// User-defined papers follow the model papers: index 23 and up, codes
// 458 and up, and the tray check goes by the equivalent model paper.
struct UserPaperStore {
    static int Count(_MCB *, void *) { return 2; }
    // The stub's functions are static, so they fit the plain function pointers of ModelUserPapers.
    // An index outside 0 and 1 returns FALSE and leaves the buffer alone.
    static BOOL Name(_MCB *, void *, int i, WCHAR *buf, int cap) {
        const char16_t *names[] = {u"Kvittering", u"Plakat"};
        if (i < 0 || i > 1)
            return FALSE;
        plat::wcopy(buf, static_cast<size_t>(cap), names[i]);
        return TRUE;
    }
    // Fills a record of 47 LONGs by position: width in 32, length in 33, the paper's code in 44
    // and the row of its equivalent model paper in 45.
    static BOOL Metrics(_MCB *, void *, int i, LONG *w) {
        if (i < 0 || i > 1)
            return FALSE;
        // Clears the whole record first, so the words not set below read as 0 and not as what the
        // caller's buffer held.
        std::fill(w, w + 47, 0);
        w[32] = i == 0 ? 1200 : 3000;
        w[33] = i == 0 ? 2400 : 4000;
        w[44] = 458 + i;
        w[45] = i == 0 ? 4 : 3;  // equivalent to A4, A3
        return TRUE;
    }
    // Turns a user paper's code into that of the model paper it stands for. Other codes come back
    // unchanged, so a model paper is its own equivalent.
    static LONG Equivalent(_MCB *, void *, LONG code) {
        return code == 458 ? 9 : code == 459 ? 8 : code;
    }
};
const ModelUserPapers kUserPapers = {UserPaperStore::Count, UserPaperStore::Name,
                                     UserPaperStore::Metrics, UserPaperStore::Equivalent, nullptr};

TEST_F(Paper, UserPapersFollowTheModelPapers) {
    g_env.UserPapers = &kUserPapers;
    d->dm.dmFields = DM_FORMNAME;
    std::u16string form = u"Plakat";
    std::memcpy(d->dm.dmFormName, form.c_str(), (form.size() + 1) * 2);
    PaperSizeDmToUicb(mcb, block.data(), block.data());
    // Plakat is store index 1, and the store begins at UI index 23, which gives 24.
    EXPECT_EQ(d->iPaperSize, 24);

    BOOL invalid;
    EXPECT_EQ(MapPaperValue(mcb, block.data(), 23, MAP_UI_TO_DM, 0, &invalid), 458);
    EXPECT_EQ(MapPaperValue(mcb, block.data(), 459, MAP_DM_TO_UI, 0, &invalid), 24);
    // With two user papers the last index is 24, so 25 is flagged as invalid and gives 1.
    EXPECT_EQ(MapPaperValue(mcb, block.data(), 25, MAP_UI_TO_UI, 1, &invalid), 1);
    EXPECT_EQ(invalid, 1);

    // Tray 3 takes A4, so the paper equivalent to A4 too, not the A3 one.
    d->iPaperSize = 23;
    d->dm.dmDefaultSource = 268;
    ModelGetPaperSize(mcb, block.data(), block.data(), MAP_UI_TO_DM, &d->dm.dmDefaultSource, 0,
                      &invalid);
    EXPECT_EQ(d->dm.dmPaperSize, 458);
    EXPECT_EQ(std::u16string(d->dm.dmFormName), u"Kvittering");
    // Kvittering is 1200 units wide: 1200 * 254 / 300 = 1016.
    EXPECT_EQ(d->dm.dmPaperWidth, 1016);
    EXPECT_EQ(d->dm.dmDefaultSource, 268);
    d->iPaperSize = 24;
    ModelGetPaperSize(mcb, block.data(), block.data(), MAP_UI_TO_DM, &d->dm.dmDefaultSource, 0,
                      &invalid);
    EXPECT_EQ(d->dm.dmDefaultSource, NO_TRAY);
    // g_env outlives the test and the fixture has no TearDown. Left in place, the stub would turn
    // index 23 into a real paper for tests that expect it to be none.
    g_env.UserPapers = nullptr;
}

}  // namespace
