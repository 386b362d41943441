// The printer's job-finishing data through the lookups its readers use:
// the record and its bindings, the tables at and past their ends, and the
// dependency programs run by the PCL core's evaluator.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "generated/jfdata.h"
#include "pcl/depprog.h"
#include "settings_fields.h"

namespace {

// Index 1 has a slot in the array but the slot is null, while 0xFFFFFFFF has no slot. The lookup
// answers both with null, so a caller needs just one test before it uses the record.
TEST(JfData, PrinterArrayAndRecord) {
  EXPECT_EQ(JfDataForPrinter(0), &JfData2);
  EXPECT_EQ(aJFCoreData[1], nullptr);
  EXPECT_EQ(JfDataForPrinter(1), nullptr);
  EXPECT_EQ(JfDataForPrinter(0xFFFFFFFF), nullptr);

  const JFDATA &d = JfData2;
  EXPECT_EQ(d.iVersion, 3u);
  EXPECT_EQ(d.iSize, 144u);
  // The printer has a duplex unit as its settings say, not by itself.
  EXPECT_EQ(d.dwFlags, 0u);
  // Every setting the record names lies in the devmode area.
  const struct {
    uint32_t uicb;
    size_t offset;
  } bound[] = {
      {d.iArrangementUICB, offsetof(DM_AREA, iPageLayout)},
      {d.iLayoutTypeUICB, offsetof(DM_AREA, iJFOption)},
      {d.iBorderUICB, offsetof(DM_AREA, iBorderType)},
      {d.iBookletUICB, offsetof(DM_AREA, iJFOption)},
      {d.iPageOrderUICB, offsetof(DM_AREA, PrintOrder)},
      {d.iOtherPaperUICB, offsetof(DM_AREA, iMultiPaperInd)},
      {d.iPositionUICB, offsetof(DM_AREA, iScalePosition)},
      {d.iScaleUICB, offsetof(DM_AREA, iScaleFactor)},
      {d.iSizeUnitsUICB, offsetof(DM_AREA, iSizeUnits)},
      {d.iPageChangeUICB, offsetof(DM_AREA, iPageChange)},
      {d.iPosterOverlapUICB, offsetof(DM_AREA, iPosterOverlap)},
      {d.iRotationUICB, offsetof(DM_AREA, iRotationRule)},
  };
  // A setting is named by 0x8000 plus its byte offset in DM_AREA, so a field at offset 200 would
  // be named 0x80C8. Moving a field in the structure without generating the record again breaks
  // this equality. Layout type and booklet share one setting, iJFOption.
  for (const auto &b : bound) EXPECT_EQ(b.uicb, 0x8000u + b.offset);
  // These compare addresses, not contents: the record must point at the very programs and tables
  // that the tests below run and read by name.
  EXPECT_EQ(d.lpDepForceJobFinish, DepForceJobFinish);
  EXPECT_EQ(d.lpDepHWCollator, DepHasHWCollator);
  EXPECT_EQ(d.lpDepHWDuplex, DepHasHWDuplex);
  EXPECT_EQ(d.lpActPageStart, nullptr);
  EXPECT_EQ(d.lpMultipleImages, MultipleImagesTable);

  // The record of the printer without a duplex unit of its own.
  EXPECT_EQ(JfData0.dwFlags, 0u);
  EXPECT_EQ(JfData0.lpDepHWDuplex, DepHasHWDuplex);
  EXPECT_EQ(JfData0.lpRotationMap, d.lpRotationMap);
}

// Most maps are tried at a value they hold and at one just outside, such as 5 and 6 for LayoutMap.
// A negative value and a null map must also come back as not found.
TEST(JfData, MapsAreBoundedByTheirLength) {
  const struct {
    const JFMAP *map;
    int32_t value;
    bool found;
    uint32_t entry;
  } cases[] = {
      {&ScaleTypeMap, 2, true, 4},      {&ScaleTypeMap, 7, true, 1},
      {&ScaleTypeMap, 8, false, 0},     {&BindMap, 7, true, 1},
      {&LayoutMap, 5, true, 3},         {&LayoutMap, 6, false, 0},
      {&PrintOrderMap, 4, true, 0},     {&PrintOrderMap, -1, false, 0},
      {&PositionMap, 8, true, 0x44},    {&PositionMap, 9, false, 0},
      {&PageChangeMap, 3, true, 0x801}, {nullptr, 0, false, 0},
  };
  for (const auto &c : cases) {
    // Starting from 0 lets the rows that find nothing check that no stray entry is left in the
    // output.
    uint32_t entry = 0;
    EXPECT_EQ(JfMapEntry(c.map, c.value, &entry), c.found) << c.value;
    EXPECT_EQ(entry, c.entry) << c.value;
  }
}

TEST(JfData, PagesPerSheet) {
  const int32_t images[] = {2, 4, 6, 9, 16};
  const uint32_t columns[] = {1, 2, 2, 3, 4};
  // The setting's value counts from 1 and the expected arrays from 0, hence v - 1: value 4 selects
  // 9 images in 3 columns.
  for (int32_t v = 1; v <= 5; ++v) {
    const JFIMAGES *row = JfImagesRow(JfData2.lpMultipleImages, v);
    ASSERT_NE(row, nullptr) << v;
    EXPECT_EQ(row->iImages, images[v - 1]);
    EXPECT_EQ(row->nColumns, columns[v - 1]);
  }
  // 16 images make 4 rows of 4; 0 and anything past the end row select
  // nothing, so nobody divides by the end row's 0 columns.
  EXPECT_EQ(JfImagesRow(MultipleImagesTable, 5)->iImages / 4, 4);
  for (int32_t v : {0, 6, 7, -1}) EXPECT_EQ(JfImagesRow(MultipleImagesTable, v), nullptr) << v;
}

TEST(JfData, BookletSheets) {
  // The key is the pair of paper and orientation, and the row gives the sheet to print on. Paper
  // 258 in orientation 2 goes on sheet paper 5 in orientation 1; in both rows read here the
  // orientation flips.
  const JFBOOKLET *row = JfBookletRow(JfData2.lpBookletSheets, 258, 2);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->wSheetPaper, 5);
  EXPECT_EQ(row->wSheetOrientation, 1);
  row = JfBookletRow(BookletMap, 260, 1);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->wSheetPaper, 9);
  EXPECT_EQ(row->wSheetOrientation, 2);
  // Both halves of the key must match: paper 9 occurs as a sheet but has no row of its own, and
  // 258 has none for orientation 3.
  EXPECT_EQ(JfBookletRow(BookletMap, 9, 1), nullptr);
  EXPECT_EQ(JfBookletRow(BookletMap, 258, 3), nullptr);
}

TEST(JfData, BorderRows) {
  const JFBORDER *row = JfBorderRow(JfData2.lpBorderMap, 8);
  ASSERT_NE(row, nullptr);
  // A border row packs several numbers into each word, so they are masked out here. The low half
  // of dwWord2 is read as a signed 16-bit number.
  EXPECT_EQ(row->dwWord0 & 0xFF, 1u);
  EXPECT_EQ((row->dwWord0 >> 8) & 0xFF, 0x04u);
  EXPECT_EQ(static_cast<int16_t>(row->dwWord2 & 0xFFFF), 2);

  row = JfBorderRow(&BorderTypeMap, 10);
  ASSERT_NE(row, nullptr);
  // Taken apart, 0x00150202 is 21 in the high half and 2 in each of the low bytes; 0x000A0014
  // below is 10 and 20.
  EXPECT_EQ(row->dwWord0, 0x00150202u);
  EXPECT_EQ(row->dwWord3, 0x000A0014u);
  ASSERT_NE(row->lpExtra, nullptr);
  // The extra data is four 16-bit numbers, so the comparison covers 8 bytes.
  const uint16_t ds[4] = {1, 1, 40, 40};
  EXPECT_EQ(std::memcmp(row->lpExtra, ds, sizeof ds), 0);

  row = JfBorderRow(&BorderTypeMap, 13);
  EXPECT_EQ(row->dwWord0 >> 16, 22u);
  EXPECT_EQ(row->dwWord2, 0x00140002u);
  for (const auto &r : std::vector<const JFBORDER *>{&BorderTypeMap.lpRows[0],
                                                     &BorderTypeMap.lpRows[14]})
    EXPECT_EQ(r->dwWord1, 0u);
  // Row 14, read just above, is the last one; 15 is the first index refused.
  EXPECT_EQ(JfBorderRow(&BorderTypeMap, 15), nullptr);
  EXPECT_EQ(JfBorderRow(&BorderTypeMap, -1), nullptr);
}

TEST(JfData, RotationRows) {
  const JFROTATION *r0 = JfRotationRow(JfData2.lpRotationMap, 0);
  const JFROTATION *r1 = JfRotationRow(JfData2.lpRotationMap, 1);
  ASSERT_NE(r0, nullptr);
  ASSERT_NE(r1, nullptr);
  const JFROTATION want0 = {2, 0, 0, 0, 0, 2, 0, 0, 90, 270, 1};
  const JFROTATION want1 = {3, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  // The whole row is compared as bytes, so a change in any of its fields fails. The two rows
  // differ in the first number and in the pair 90, 270, which is 0, 0 in the second.
  EXPECT_EQ(std::memcmp(r0, &want0, sizeof want0), 0);
  EXPECT_EQ(std::memcmp(r1, &want1, sizeof want1), 0);
  EXPECT_EQ(JfRotationRow(&RotationMap, 2), nullptr);
}

// The programs read the areas they name: a printer-sticky setting is not
// its run-time namesake.
TEST(JfData, ProgramsThroughTheEvaluator) {
  // The three areas lie back to back: DM from 0, PS after it, SS after that. The evaluator finds
  // PS and SS settings through these offsets, so they must agree with the ones used to fill the
  // block.
  const SettingsLayout layout = {DM_AREA_SIZE, DM_AREA_SIZE + PS_AREA_SIZE, SETTINGS_BLOCK_SIZE,
                                 nullptr};
  const size_t ps = DM_AREA_SIZE, ss = DM_AREA_SIZE + PS_AREA_SIZE;
  const struct {
    const int32_t *program;
    size_t at;  // setting set to 1, or SIZE_MAX for none
    int32_t result;
  } cases[] = {
      {DepForceJobFinish, ps + offsetof(PS_AREA, fEnableCharSubst), 1},
      {DepForceJobFinish, ss + offsetof(SS_AREA, fEnableCharSubst), 0},
      {DepForceJobFinish, SIZE_MAX, 0},
      {DepScaleBorders, offsetof(DM_AREA, fScaleBorders), 1},
      {DepRightToLeft, offsetof(DM_AREA, fRightToLeft), 1},
      {DepRightToLeft, SIZE_MAX, 0},
      {DepHasHWCollator, ps + offsetof(PS_AREA, iCollateUnit), 1},
      {DepHasHWCollator, ps + offsetof(PS_AREA, iDuplexUnit), 0},
      {DepHasHWDuplex, offsetof(DM_AREA, iPrinterIndex), 1},
      {DepHasHWDuplex, ps + offsetof(PS_AREA, iDuplexUnit), 1},
      {DepHasHWDuplex, SIZE_MAX, 0},
  };
  for (const auto &c : cases) {
    // A fresh zeroed block for each case leaves one setting on at most, so the result can come
    // from that setting alone.
    std::vector<uint8_t> block(SETTINGS_BLOCK_SIZE, 0);
    if (c.at != SIZE_MAX) {
      const int32_t one = 1;
      std::memcpy(&block[c.at], &one, 4);
    }
    // Programs may answer with any nonzero number for true, so just the truth of the result is
    // compared.
    EXPECT_EQ(EvaluateDependencyProgram(&layout, c.program, block.data(), nullptr, 0) != 0,
              c.result != 0)
        << c.at;
  }
}

}  // namespace
