// The model root and its tables: table ids, add-on count, and the
// invariants the mapping code relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "model.h"
#include "pcldata.h"

namespace {

// Reads the model root through GetModelDataTable and checks the tables behind it. An id gives the
// address of a word in the root, which Word32 reads as a number and Pointer as the address of a
// table; both copy from that address at once, so they may be used just for ids that have a word.
// The later tests walk the tables directly and check the end marks, unique codes and ordering that
// lookups depend on.
int32_t Word32(int id) {
    int32_t v;
    std::memcpy(&v, GetModelDataTable(&ModelData0, id, nullptr), sizeof(v));
    return v;
}

// There is one more step here than the name suggests: the id leads to a pointer stored in the
// root, and that stored pointer is returned.
const void *Pointer(int id) {
    const void *p;
    std::memcpy(&p, GetModelDataTable(&ModelData0, id, nullptr), sizeof(p));
    return p;
}

TEST(ModelTables, IdsWithoutWordGiveNull) {
    for (int id : {6, 7, 69, 79, 80, 1000, -1})
        EXPECT_EQ(GetModelDataTable(&ModelData0, id, nullptr), nullptr) << id;
    EXPECT_EQ(GetModelDataTable(nullptr, 2, nullptr), nullptr);
}

TEST(ModelTables, NumericWordsByIdTable) {
    // Ids 2, 3 and 4 are the area ends without an add-on, 2844 being 2096 + 748. Id 9 is the 22
    // rows of the module table and id 39 the 23 papers, so adding a row means changing these
    // numbers too.
    struct {
        int id;
        int32_t value;
    } cases[] = {{0, 1},       {1, 0},     {2, 2096},  {3, 2844},  {4, 5060}, {9, 22},
                 {21, 0},      {37, 0x4240}, {38, 300}, {39, 23},   {41, 3507}, {42, 1182},
                 {43, 6},      {45, 4},    {52, 259},  {53, 1},    {54, 2},   {57, -1},
                 {58, -1},     {60, 1},    {61, 1},    {63, 0},    {64, 28},  {65, 75},
                 {68, 0},      {72, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(Word32(c.id), c.value) << "id " << c.id;
    // Ids 41 and 42 address two words each: width, then length.
    auto pair = [](int id) {
        return static_cast<const int32_t *>(GetModelDataTable(&ModelData0, id, nullptr));
    };
    // Id 41 is the largest custom paper, 3507 by 5100, and id 42 the smallest, 1182 by 1749.
    // Merged paper sizes are brought within these limits.
    EXPECT_EQ(pair(41)[1], 5100);
    EXPECT_EQ(pair(42)[1], 1749);
}

TEST(ModelTables, Ids48And49AreTheHalvesOfOneWord) {
    uint16_t lo, hi;
    std::memcpy(&lo, GetModelDataTable(&ModelData0, 48, nullptr), 2);
    std::memcpy(&hi, GetModelDataTable(&ModelData0, 49, nullptr), 2);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 90);
    EXPECT_EQ(static_cast<const BYTE *>(GetModelDataTable(&ModelData0, 49, nullptr)),
              static_cast<const BYTE *>(GetModelDataTable(&ModelData0, 48, nullptr)) + 2);
    // Read as one word, 3 is the low half and 90 the high half: 90 * 65536 + 3 = 5898243. This
    // holds on a little-endian machine.
    EXPECT_EQ(static_cast<uint32_t>(Word32(48)), 3u | (90u << 16));
}

TEST(ModelTables, TableIdsReachTheirTables) {
    // Addresses are compared, not contents, so an equal copy of a table would fail.
    EXPECT_EQ(Pointer(5), DocStickyInitial0);
    EXPECT_EQ(Pointer(8), PrtStickyInitial);
    EXPECT_EQ(Pointer(10), Modules);
    EXPECT_EQ(Pointer(23), BinPaperMap);
    EXPECT_EQ(Pointer(24), BinCopiesMap);
    EXPECT_EQ(Pointer(27), OrientationMap);
    EXPECT_EQ(Pointer(35), MaxCopiesDeps);
    EXPECT_EQ(Pointer(36), Meanings);
    EXPECT_EQ(Pointer(40), PAPER);
    EXPECT_EQ(Pointer(44), BINS);
    EXPECT_EQ(Pointer(46), RESOLUTIONS);
    EXPECT_EQ(Pointer(47), ResTable);
    EXPECT_EQ(Pointer(50), &Duplex);
    EXPECT_EQ(Pointer(51), &Collate);
    EXPECT_EQ(Pointer(55), DataTypes);
    // The PCL core's record: its maps are read from here, not from a copy.
    ASSERT_EQ(Pointer(59), &PCLData0);
    EXPECT_EQ(static_cast<const PCLDATA *>(Pointer(59))->iRasterCompression, 5);
    EXPECT_EQ(static_cast<const PCLDATA *>(Pointer(59))->lpModeMap->iCount, 2);
    EXPECT_EQ(DeviceNameTable[0].lpModelData, &ModelData0);
    EXPECT_EQ(std::u16string(DeviceNameTable[0].szName), u"9xx PCL5e");
}

TEST(ModelTables, AddOnCountFollowsTheModuleTable) {
    EXPECT_EQ(GetNumAddOns(&ModelData0), 1);
    MODULEROW rows[22];
    // Works on copies of the rows and the root, as the real tables are shared by every other test.
    // The 22 has to match the row count of Modules.
    std::memcpy(rows, Modules, sizeof(rows));
    rows[MODROW_OPTIONAL_ADDON].lpFileName = u"EXTRA.DLL";
    MODELROOT root = ModelData0;
    root.lpModules = rows;
    EXPECT_EQ(GetNumAddOns(&root), 2);
    rows[MODROW_OPTIONAL_ADDON].lpFileName = u"";
    EXPECT_EQ(GetNumAddOns(&root), 1);
}

TEST(ModelTables, PapersHaveUniqueCodesAndBothMetrics) {
    std::set<int32_t> codes;
    for (int r = 0; r < ModelData0.iNumPapers; ++r) {
        // insert reports false for a code that is already there. With duplicate codes a lookup by
        // code would be ambiguous.
        EXPECT_TRUE(codes.insert(PAPER[r].iCode).second) << PAPER[r].iCode;
        EXPECT_NE(PAPER[r].lpPortrait, nullptr);
        EXPECT_NE(PAPER[r].lpLandscape, nullptr);
    }
    EXPECT_EQ(codes.size(), 23u);
    // The custom paper is the last row, 22, and other tests refer to it by that number.
    EXPECT_EQ(PAPER[22].iCode, 256);
    EXPECT_EQ(PAPER[4].lpPortrait->iWidth, 2480);
    EXPECT_EQ(PAPER[4].lpLandscape->iLeft, 59);
}

TEST(ModelTables, PaperSourceMapIsWellFormed) {
    // Every group ends in 0x4000, the sequence in 0x8000, and each source
    // of BINS has one group.
    std::set<int32_t> sources;
    const int32_t *m = BinPaperMap;
    int i = 0;
    while (m[i] != BPM_END) {
        // The first value of a group is its source; the ones after it, up to the group end, are
        // skipped over.
        sources.insert(m[i++]);
        while (m[i] != BPM_GROUP_END) {
            // An end mark inside an unclosed group stops the test here. Without this check the
            // inner loop would run past the end of the table.
            ASSERT_NE(m[i], BPM_END);
            ++i;
        }
        ++i;
    }
    for (int r = 0; r < ModelData0.iNumBins; ++r)
        EXPECT_TRUE(sources.count(BINS[r].iCode)) << BINS[r].iCode;
    for (const VALUEMAP *map : {OrientationMap, DuplexMap, CollateMap, ColourMap, TrueTypeMap,
                                ResolutionMap, MediaTypeMap, ICMMethodMap, ICMIntentMap, DitherTypeMap}) {
        int n = 0;
        // The end row has MAP_END in both fields; one alone does not end a map. The limit allows
        // 15 rows before the end row and keeps a map without one from being read endlessly.
        while (!(map[n].iDmValue == MAP_END && map[n].iUiIndex == MAP_END))
            ASSERT_LT(++n, 16);
    }
}

// Every resolution's dither cells: the sizes and counts of the model, cell
// 0 white and the last cell black, each cell at least as dark as the one
// before, and a tone curve that rises from white to black without giving
// any grey the white pattern id 255.
TEST(ModelTables, DitherCells) {
    // A cell of n pixels can show n + 1 levels: 16 * 16 + 1 = 257 and 8 * 8 + 1 = 65. Row 1 has
    // 129 cells, so its 128 steps cover 256 pixels at two pixels a step on average.
    struct {
        int row, size, cells;
    } const cases[] = {{0, 16, 257}, {1, 16, 129}, {2, 8, 65}, {3, 8, 65}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        const DITHERTABLES *t = ResTable[c.row].lpDitherTables;
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->nTypes, 3);
        for (int type = 0; type < 3; ++type) {
            SCOPED_TRACE(type);
            const DITHERCELL &d = t->lpCells[type];
            ASSERT_EQ(d.cx, c.size);
            ASSERT_EQ(d.cy, c.size);
            // One bit per pixel with no padding: a 16-pixel cell has 2 bytes a row and 32 in all,
            // an 8-pixel cell 1 and 8.
            ASSERT_EQ(d.cbRow, c.size / 8);
            ASSERT_EQ(d.cbCell, c.size * c.size / 8);
            ASSERT_EQ(d.nCells, c.cells);
            // Cell k starts at byte k * cbCell of lpBits, and a set bit is a black pixel.
            auto blackPixels = [&](int k) {
                int n = 0;
                for (int i = 0; i < d.cbCell; ++i)
                    n += __builtin_popcount(d.lpBits[k * d.cbCell + i]);
                return n;
            };
            EXPECT_EQ(blackPixels(0), 0);
            EXPECT_EQ(blackPixels(c.cells - 1), c.size * c.size);
            for (int k = 1; k < c.cells; ++k) {
                ASSERT_GE(blackPixels(k), blackPixels(k - 1));
                // Each cell keeps the black pixels of the lighter one.
                for (int i = 0; i < d.cbCell; ++i)
                    ASSERT_EQ(d.lpBits[k * d.cbCell + i] & d.lpBits[(k - 1) * d.cbCell + i],
                              d.lpBits[(k - 1) * d.cbCell + i]);
            }
            EXPECT_EQ(d.lpToneCurve[0], 0);
            // The curve ends on the last cell's number, 128 or 64. With 257 cells that would be
            // 256, which is held to 255.
            EXPECT_EQ(d.lpToneCurve[255], c.cells - 1 > 255 ? 255 : c.cells - 1);
            for (int l = 1; l < 256; ++l) {
                ASSERT_GE(d.lpToneCurve[l], d.lpToneCurve[l - 1]);
                // 255 is only ever black's entry.
                if (d.lpToneCurve[l] == 255) {
                    ASSERT_EQ(d.lpToneCurve[255], 255);
                }
            }
        }
    }
    // 400 dpi uses the 300 dpi tables.
    EXPECT_EQ(ResTable[2].lpDitherTables, ResTable[3].lpDitherTables);
}

}  // namespace
