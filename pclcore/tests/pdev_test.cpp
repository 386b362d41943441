// The PCL core's PDEV through the graphics library and the engine's front
// end: the capabilities it reports for each resolution and orientation,
// its surface in raster and vector mode, reset, the signature checks of
// its slots, and that everything it takes is given back.

#include <gtest/gtest.h>

#include "ov910_fixture.h"
#include "plat/module.h"
#include "settings_ids.h"

namespace {

using ov910test::Ov910;

// Each test opens a printer device context through the fixture, reaches the driver's PDEV behind
// it with Pdev(), and compares what the engine was told with what the PDEV holds. Settings go in
// as a DEVMODE byte block built by Devmode(), or through the printer's stored data; results come
// back as GDIINFO, DEVINFO, surface details and PDEV fields. A PDEV pointer holds only until the
// next reset or close, so tests fetch it again after a reset. Where a refusal is expected, the
// last error is set to zero first, so that the code read afterwards comes from the call under
// test.
class CorePdev : public Ov910 {
protected:
    // A driver DEVMODE with the given resolution row, graphics mode and
    // orientation.
    static std::vector<BYTE> Devmode(LONG resolutionRow, LONG graphicsMode, SHORT orientation) {
        std::vector<BYTE> dm = DriverDevmode();
        // An empty block is passed back as it is, since Area() below needs real bytes to refer to.
        if (dm.empty())
            return dm;
        // The reference points into dm, so the writes below change the very bytes that are
        // returned. DM_ORIENTATION has to be set along with the value, because a DEVMODE member
        // counts only when its dmFields bit is on.
        DM_AREA &a = Area(dm);
        a.iResolution = resolutionRow;
        a.iGraphicsMode = graphicsMode;
        a.dm.dmOrientation = orientation;
        a.dm.dmFields |= DM_ORIENTATION;
        return dm;
    }

    // The table is found through the PDEV's own module block, so the slots called are those that
    // serve this device context.
    static const _PDL_FUNC_TABLE *CoreTable(const plat::PrinterDC &dc) {
        return Pdev(dc)->lpMCB->lpPDLFuncTable;
    }
};

// What the core reports for Letter (the kernel's default paper) at each
// resolution row, portrait and landscape.
struct Caps {
    LONG row, dpi;
    SHORT orientation;
    // Printable pixels. In portrait the width is 8 inches: 9600 at 1200 dpi, 4800 at 600.
    ULONG horzRes, vertRes;
    // Whole sheet and offset of the printable area, in pixels. At 1200 dpi portrait, 300 + 9600 +
    // 300 gives the 10200 of an 8.5 inch sheet.
    LONG physW, physH, offX, offY;
    // Portrait width: 9600 / 1200 x 25400 = 203200.
    LONG horzSize, vertSize;  // micrometres, negative
    // aspectXY is the rounded diagonal of a square with side aspect: 600 x 1.41421 = 848.5, so
    // 849. The 1200 dpi rows keep the aspect of 600 dpi.
    ULONG aspect, aspectXY;
    // The step divided by denStyle makes one style unit 1/25 inch at each resolution: 3/144 a
    // pixel at 1200 dpi is 48 pixels a unit, 1/16 at 400 dpi is 16 pixels.
    LONG xStyle, yStyle, denStyle;
    // Ten points in pixels, rounded and negative: 1200 x 10 / 72 = 166.7 gives -167, and 600 dpi
    // gives -83.
    LONG fontHeight;
};
// Fractions of a pixel are dropped, not rounded: 400 dpi landscape has 4234 and 66, where a third
// of the 1200 dpi figures 12704 and 200 would be 4234.67 and 66.67.
const Caps kCaps[] = {
    {0, 1200, DMORIENT_PORTRAIT, 9600, 12672, 10200, 13200, 300, 300, -203200, -268224, 600, 849, 3, 3, 144, -167},
    {0, 1200, DMORIENT_LANDSCAPE, 12704, 9792, 13200, 10200, 240, 200, -268900, -207264, 600, 849, 3, 3, 144, -167},
    {1, 600, DMORIENT_PORTRAIT, 4800, 6336, 5100, 6600, 150, 150, -203200, -268224, 600, 849, 3, 3, 72, -83},
    {1, 600, DMORIENT_LANDSCAPE, 6352, 4896, 6600, 5100, 120, 100, -268900, -207264, 600, 849, 3, 3, 72, -83},
    {2, 400, DMORIENT_PORTRAIT, 3200, 4224, 3400, 4400, 100, 100, -203200, -268224, 400, 566, 1, 1, 16, -56},
    {2, 400, DMORIENT_LANDSCAPE, 4234, 3264, 4400, 3400, 80, 66, -268856, -207264, 400, 566, 1, 1, 16, -56},
    {3, 300, DMORIENT_PORTRAIT, 2400, 3168, 2550, 3300, 75, 75, -203200, -268224, 300, 424, 3, 3, 36, -42},
    {3, 300, DMORIENT_LANDSCAPE, 3176, 2448, 3300, 2550, 60, 50, -268900, -207264, 300, 424, 3, 3, 36, -42},
};

TEST_F(CorePdev, DeviceCapabilitiesForEachResolutionAndOrientation) {
    for (const Caps &c : kCaps) {
        for (LONG mode : {0, 1}) {  // raster, vector
            SCOPED_TRACE(testing::Message() << c.dpi << " dpi, orientation " << c.orientation
                                            << (mode == 0 ? ", raster" : ", vector"));
            // Opened anew for each pass, so no state of one resolution or mode reaches the next.
            auto dc = Open(Devmode(c.row, mode, c.orientation));
            ASSERT_NE(dc, nullptr) << GetLastError();
            const GDIINFO &gi = dc->gdiInfo();
            EXPECT_EQ(gi.ulVersion, 0x400u);
            EXPECT_EQ(gi.ulTechnology, DT_RASPRINTER);
            EXPECT_EQ(gi.cPlanes, 1u);
            EXPECT_EQ(gi.cBitsPixel, 1u);
            // The colour count follows the mode although planes and bits per pixel stay at one in
            // both.
            EXPECT_EQ(gi.ulNumColors, mode == 0 ? 2u : 8u);
            EXPECT_EQ(gi.flRaster, 0u);
            EXPECT_EQ(gi.ulHorzRes, c.horzRes);
            EXPECT_EQ(gi.ulVertRes, c.vertRes);
            // The field is unsigned, so the negative size must be read back through LONG to
            // compare.
            EXPECT_EQ(static_cast<LONG>(gi.ulHorzSize), c.horzSize);
            EXPECT_EQ(static_cast<LONG>(gi.ulVertSize), c.vertSize);
            EXPECT_EQ(gi.ulLogPixelsX, static_cast<ULONG>(c.dpi));
            EXPECT_EQ(gi.ulLogPixelsY, static_cast<ULONG>(c.dpi));
            EXPECT_EQ(gi.ulDevicePelsDPI, static_cast<ULONG>(c.dpi));
            EXPECT_EQ(gi.flTextCaps, 0x581Fu);  // HP-GL/2 text allowed by default: any turn
            EXPECT_EQ(gi.ulAspectX, c.aspect);
            EXPECT_EQ(gi.ulAspectY, c.aspect);
            EXPECT_EQ(gi.ulAspectXY, c.aspectXY);
            EXPECT_EQ(gi.xStyleStep, c.xStyle);
            EXPECT_EQ(gi.yStyleStep, c.yStyle);
            EXPECT_EQ(gi.denStyleStep, c.denStyle);
            EXPECT_EQ(gi.ptlPhysOffset.x, c.offX);
            EXPECT_EQ(gi.ptlPhysOffset.y, c.offY);
            EXPECT_EQ(gi.szlPhysSize.cx, c.physW);
            EXPECT_EQ(gi.szlPhysSize.cy, c.physH);
            // The printer's halftone description (printer-sticky defaults).
            EXPECT_EQ(gi.ulHTPatternSize, 7u);
            EXPECT_EQ(gi.ciDevice.Red.x, 6380);
            EXPECT_EQ(gi.ciDevice.AlignmentWhite.y, 3290);
            EXPECT_EQ(gi.ulPrimaryOrder, PRIMARY_ORDER_CBA);
            EXPECT_EQ(gi.ulHTOutputFormat, HT_FORMAT_1BPP);
            EXPECT_EQ(gi.flHTFlags, HT_FLAG_HAS_BLACK_DYE);

            const DEVINFO &di = dc->devInfo();
            // The expected journal flag is worked out from the loaded model's own data, which lets
            // the test hold for models with and without macros or a document hook.
            const MODELROOT *root = Pdev(*dc)->lpMCB->lpModelData;
            // Never journaled by the engine when the model has macros or a
            // document hook, or EMF is off.
            const FLONG noJournal =
                root->lpNewMacroInfo != nullptr || root->iStartDocHook != 0 ? GCAPS_DONTJOURNAL : 0;
            EXPECT_EQ(di.flGraphicsCaps, (mode == 0 ? 0x208536u : 0x20053Fu) | noJournal);
            EXPECT_EQ(std::u16string(di.lfDefaultFont.lfFaceName), u"Courier");
            EXPECT_EQ(di.lfDefaultFont.lfHeight, c.fontHeight);
            EXPECT_EQ(di.lfDefaultFont.lfWeight, 400);
            EXPECT_EQ(di.lfDefaultFont.lfPitchAndFamily, 0x31);
            EXPECT_EQ(std::u16string(di.lfAnsiVarFont.lfFaceName), u"Arial");
            EXPECT_EQ(di.lfAnsiVarFont.lfHeight, c.fontHeight);
            EXPECT_EQ(di.lfAnsiVarFont.lfPitchAndFamily, 0x22);
            // Compared as raw bytes, so even what follows the terminator of the face name has to
            // match.
            EXPECT_EQ(std::memcmp(&di.lfAnsiFixFont, &di.lfDefaultFont, sizeof(LOGFONTW)), 0);
            // Minus one gives the engine no count here; it asks the driver for its fonts when it
            // needs them.
            EXPECT_EQ(di.cFonts, static_cast<ULONG>(-1));
            plat::PaletteInfo pal;
            ASSERT_TRUE(plat::GetPaletteInfo(di.hpalDefault, &pal));
            if (mode == 0) {
                EXPECT_EQ(di.iDitherFormat, BMF_1BPP);
                EXPECT_EQ(pal.iMode, PAL_INDEXED);
                // Order matters: in the 1-bit format a pixel of 0 is black and a pixel of 1 is
                // white.
                EXPECT_EQ(pal.colors, (std::vector<ULONG>{0x000000, 0xFFFFFF}));
            } else {
                EXPECT_EQ(di.iDitherFormat, BMF_24BPP);
                EXPECT_EQ(di.cxDither, 0);
                EXPECT_EQ(pal.iMode, PAL_RGB);
            }

            PDEV *pdev = Pdev(*dc);
            EXPECT_EQ(pdev->iXRes, c.dpi);
            EXPECT_EQ(pdev->iRenderMode, mode == 0 ? RENDER_RASTER : RENDER_VECTOR);
        }
    }
}

TEST_F(CorePdev, DefaultSettingsPrintInVectorModeOnADeviceSurface) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    PDEV *pdev = Pdev(*dc);
    // The two signatures bracket the fixed part of the PDEV; the slots demand both, as the
    // overwritten signature test shows.
    EXPECT_EQ(pdev->dwSignature, PDEV_SIGNATURE);
    EXPECT_EQ(pdev->dwSignatureEnd, PDEV_SIGNATURE);
    EXPECT_EQ(pdev->iRenderMode, RENDER_VECTOR);
    EXPECT_EQ(pdev->iXRes, 600);
    EXPECT_EQ(pdev->hdev, dc->hdev());
    EXPECT_EQ(pdev->hsurf, dc->hsurf());
    EXPECT_EQ(pdev->hPrinter, dc->printer());
    // The write routine is resolved by export name from the PDL module, so the pointer must equal
    // a fresh lookup in that same module.
    EXPECT_EQ(pdev->lpfnWrite, reinterpret_cast<PFN_pdlWrite>(GetProcAddress(
                                   static_cast<HMODULE>(pdev->lpMCB->hPDLModule), "pdlWriteDev")));
    EXPECT_EQ(pdev->iLanguage, 0u);
    EXPECT_EQ(pdev->iCopies, 1);
    EXPECT_EQ(pdev->dwModelFlags, 0x4240u);
    // The bytes from the lowest up are 77, 151 and 28, the factors the GreyLevels test expects for
    // red, green and blue. They add up to 256, so white comes to (255 x 256 + 128) >> 8 = 255
    // exactly.
    EXPECT_EQ(pdev->dwGreyWeights, 0x1C974Du);
    EXPECT_EQ(pdev->actionState.fCopyAtPage, 1);
    EXPECT_EQ(pdev->actionState.fCopyAtEnd, 0);
    EXPECT_NE(pdev->spool.lpBuffer, nullptr);
    EXPECT_EQ(pdev->spool.cbCapacity, 4096u);
    EXPECT_EQ(pdev->deferred.cbCapacity, 1024u);
    EXPECT_NE(pdev->fonts.lpDefaultGlyphSet, nullptr);  // from the font resource module
    EXPECT_EQ(pdev->fonts.nRowsBuilt, 8u);  // the resident fonts of the font resource module

    // Layout: live block behind the fixed part, sent copy behind it, all
    // 0xFF until settings are first put into effect.
    EXPECT_EQ(pdev->lpSettings, PdevSettings(pdev));
    EXPECT_EQ(pdev->iSettingsSize, pdev->lpMCB->iCompleteDevmodeSize);
    EXPECT_EQ(pdev->iSentSettingsOffset, pdev->iSettingsOffset + pdev->iSettingsSize);
    // Within a settings block the device mode part comes first and the printer-sticky part starts
    // right behind it.
    EXPECT_EQ(pdev->iPSOffset, pdev->iSettingsOffset + pdev->lpMCB->iDevmodeSize);
    const BYTE *sent = PdevSentSettings(pdev);
    // First and last byte stand for the whole block: a fill that is too short or misplaced would
    // show at one of the ends.
    EXPECT_EQ(sent[0], 0xFF);
    EXPECT_EQ(sent[pdev->iSettingsSize - 1], 0xFF);

    // Settings the enable puts in the live block.
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, hPrinter)),
              static_cast<LONG>(reinterpret_cast<uintptr_t>(dc->printer())));
    // Page and copy numbers count from one, so a fresh PDEV already names the page about to be
    // printed.
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iPhysicalPageNumber)), 1);
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iJobPageNumber)), 1);
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iCopyNumber)), 1);
    EXPECT_EQ(pdev->counters.iSavedJobPage, -1);

    plat::SurfaceInfo info;
    ASSERT_TRUE(plat::GetSurfaceInfo(dc->hsurf(), &info));
    EXPECT_EQ(info.so.iType, STYPE_DEVICE);
    // The surface handle is the PDEV itself, which is how a drawing call that receives only the
    // surface gets to its device.
    EXPECT_EQ(info.so.dhsurf, reinterpret_cast<DHSURF>(pdev));
    EXPECT_EQ(info.so.dhpdev, dc->dhpdev());
    // Same printable size as the 600 dpi portrait row of kCaps.
    EXPECT_EQ(info.so.sizlBitmap.cx, 4800);
    EXPECT_EQ(info.so.sizlBitmap.cy, 6336);
    EXPECT_EQ(info.hooks, 0x4FBu);
    EXPECT_FALSE(info.banding);
    EXPECT_FALSE(pdev->fBanded);
}

TEST_F(CorePdev, RasterModeDrawsOnABandedBitmap) {
    // 1200 dpi Letter needs 15 MB of 1-bit rows: three bands of 4224 rows.
    auto dc = Open(Devmode(0, 0, DMORIENT_PORTRAIT));
    ASSERT_NE(dc, nullptr) << GetLastError();
    plat::SurfaceInfo info;
    ASSERT_TRUE(plat::GetSurfaceInfo(dc->hsurf(), &info));
    EXPECT_EQ(info.so.iType, STYPE_BITMAP);
    EXPECT_EQ(info.so.iBitmapFormat, BMF_1BPP);
    EXPECT_EQ(info.so.sizlBitmap.cx, 9600);
    EXPECT_EQ(info.so.sizlBitmap.cy, 4224);
    // 9600 pixels at one bit each are 1200 bytes, already a multiple of four, so no padding is
    // added. The positive delta goes with the top-down flag.
    EXPECT_EQ(info.so.lDelta, 1200);
    EXPECT_EQ(info.so.fjBitmap, BMF_TOPDOWN);
    EXPECT_EQ(info.hooks, 0x40Bu);
    EXPECT_TRUE(info.banding);
    // The engine's banding mark and the PDEV's own flag must agree, as both sides act on it.
    EXPECT_TRUE(Pdev(*dc)->fBanded);

    // 600 dpi fits in one band: the page is the bitmap.
    auto whole = Open(Devmode(1, 0, DMORIENT_PORTRAIT));
    ASSERT_NE(whole, nullptr) << GetLastError();
    ASSERT_TRUE(plat::GetSurfaceInfo(whole->hsurf(), &info));
    // 600 bytes x 6336 rows is about 3.8 MB, less than the 5 MB of one band above.
    EXPECT_EQ(info.so.sizlBitmap.cy, 6336);
    EXPECT_FALSE(info.banding);
    EXPECT_FALSE(Pdev(*whole)->fBanded);
}

TEST_F(CorePdev, ABandTheEngineCannotMakeIsHalvedDownToOneCell) {
    std::vector<BYTE> raster = Devmode(1, 0, DMORIENT_PORTRAIT);
    // 600 bytes a row, at most 1 MB a bitmap: 6336 -> 3168 -> 1584 rows.
    plat::SetBitmapByteLimit(1 << 20);
    auto dc = Open(raster);
    ASSERT_NE(dc, nullptr) << GetLastError();
    plat::SurfaceInfo info;
    ASSERT_TRUE(plat::GetSurfaceInfo(dc->hsurf(), &info));
    // 3168 rows still need 1,900,800 bytes, over the limit of 1,048,576; 1584 rows need 950,400
    // and fit.
    EXPECT_EQ(info.so.sizlBitmap.cy, 1584);
    EXPECT_TRUE(info.banding);
    EXPECT_TRUE(Pdev(*dc)->fBanded);
    dc.reset();

    // Not even one halftone cell of rows: the surface fails, the device
    // context with it, and nothing is left behind.
    plat::SetBitmapByteLimit(600 * 8 - 1);
    // Cleared so that the out-of-memory code below can only come from this attempt.
    SetLastError(0);
    EXPECT_EQ(Open(raster), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    plat::SetBitmapByteLimit(600 * 8);
    auto thin = Open(raster);
    ASSERT_NE(thin, nullptr) << GetLastError();
    ASSERT_TRUE(plat::GetSurfaceInfo(thin->hsurf(), &info));
    // A cell is 8 rows, so 8 x 600 = 4800 bytes just meets the limit, while the 4799 tried before
    // was one byte short.
    EXPECT_EQ(info.so.sizlBitmap.cy, 8);
}

TEST_F(CorePdev, StoredPrinterStickySettingsAreUsedOnlyWhenTheyFit) {
    std::vector<BYTE> dm = DriverDevmode();
    ASSERT_FALSE(dm.empty());
    // The printer's stored PS area, as the printer interface stores it.
    HANDLE printer = nullptr;
    // Writing printer data needs administrative access to the printer, which the default open does
    // not ask for.
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(ov910test::kPrinter, &printer, &admin)) << GetLastError();
    std::vector<BYTE> ps;
    {
        auto dc = Open();
        ASSERT_NE(dc, nullptr);
        PDEV *pdev = Pdev(*dc);
        const _MCB *mcb = pdev->lpMCB;
        // The bytes are copied out of a live settings block, so the stored area starts as one the
        // driver built itself and differs only where the test changes it.
        const BYTE *live = PdevSettings(pdev) + mcb->iDevmodeSize;
        ps.assign(live, live + (mcb->iSaveDevmodeSize - mcb->iDevmodeSize));
    }
    // This points into ps, so each change made through it goes out with the next store. The vector
    // must not be resized while it is in use.
    auto *area = reinterpret_cast<PS_AREA *>(ps.data());
    area->DevHTInfo.HTPatternSize = 3;
    // The size goes in as a DWORD value and the bytes as binary values, the first 1024 in one and
    // the rest in a second: 1500 bytes would be split into 1024 and 476. A failed ASSERT leaves
    // only the lambda, not the test.
    auto store = [&](DWORD size) {
        ASSERT_EQ(SetPrinterDataW(printer, u"PrinterDataSize", 4, reinterpret_cast<BYTE *>(&size), 4), 0u);
        ASSERT_EQ(SetPrinterDataW(printer, u"PrinterData", 3, ps.data(), std::min<DWORD>(size, 1024)), 0u);
        if (size > 1024) {
            ASSERT_EQ(SetPrinterDataW(printer, u"PrinterData_1", 3, ps.data() + 1024, size - 1024), 0u);
        }
    };

    store(static_cast<DWORD>(ps.size()));
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    // Three differs from the default of seven, so it can only have come from the stored area.
    EXPECT_EQ(dc->gdiInfo().ulHTPatternSize, 3u);
    dc.reset();

    // A pattern size beyond the halftone range falls back to the default.
    area->DevHTInfo.HTPatternSize = 99;
    store(static_cast<DWORD>(ps.size()));
    dc = Open();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->gdiInfo().ulHTPatternSize, 7u);
    dc.reset();

    // Stored data of another layout's size is not taken.
    area->DevHTInfo.HTPatternSize = 3;
    store(static_cast<DWORD>(ps.size() - 4));
    dc = Open();
    ASSERT_NE(dc, nullptr);
    // The pattern size stored this time is a valid 3, so getting 7 shows that the size mismatch of
    // four bytes alone turned the data down.
    EXPECT_EQ(dc->gdiInfo().ulHTPatternSize, 7u);
    dc.reset();
    ClosePrinter(printer);
}

TEST_F(CorePdev, ResetKeepsARunningDocument) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    PDEV *old = Pdev(*dc);
    // A document in its fourth page, as the job flow leaves it.
    old->dwFlags = PDEVF_DOC_STARTED | PDEVF_JOB_STARTED | PDEVF_OUTPUT_ERROR | 0x40000000;
    old->iPageCount = 3;
    // The values 4, 3, 9, 12 and 2 all differ, so a counter carried into the wrong place shows up
    // in the checks below.
    old->counters = PAGECOUNTERS{4, 3, 0, -1, 9, 12, 2, 1};
    old->iLanguage = PDL_HPGL;
    old->iDirectLanguage = PDL_PCL;
    old->actionState.fCopyAtEnd = 1;
    std::strcpy(old->szDocName, "Rapport");
    // 0x5A is unlike the 0xFF fill of a new PDEV, so finding it afterwards proves that the block
    // was copied.
    std::memset(PdevSentSettings(old), 0x5A, old->iSettingsSize);

    ASSERT_TRUE(dc->Reset(nullptr)) << GetLastError();
    // The reset put a new PDEV in place, so the old pointer is not used again.
    PDEV *pdev = Pdev(*dc);
    // Old flags pass only through the PDEVF_RESET_CARRY mask, and PDEVF_CONTINUED marks the PDEV
    // as taking over a document.
    EXPECT_EQ(pdev->dwFlags, PDEVF_CONTINUED | ((PDEVF_DOC_STARTED | PDEVF_JOB_STARTED | PDEVF_OUTPUT_ERROR) & PDEVF_RESET_CARRY));
    EXPECT_EQ(pdev->iPageCount, 3);
    EXPECT_EQ(pdev->counters.iPhysicalPage, 4);
    EXPECT_EQ(pdev->counters.iTotalPhysicalPages, 12);
    // The carried counters must also be written into the new live settings block.
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iPhysicalPageNumber)), 4);
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iJobPageNumber)), 3);
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iTotalJobPages)), 9);
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iCopyNumber)), 2);
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iInsertedBlankPage)), 1);
    EXPECT_EQ(SS(pdev, offsetof(SS_AREA, iRepeatNumber)), 1);
    EXPECT_EQ(pdev->iLanguage, static_cast<DWORD>(PDL_HPGL));
    EXPECT_EQ(pdev->iDirectLanguage, static_cast<DWORD>(PDL_PCL));
    EXPECT_EQ(pdev->actionState.fCopyAtEnd, 1);
    EXPECT_STREQ(pdev->szDocName, "Rapport");
    // The sent copy tells which settings the printer already has, so losing it in mid-document
    // would make them all look unsent.
    EXPECT_EQ(PdevSentSettings(pdev)[0], 0x5A);
    EXPECT_EQ(PdevSentSettings(pdev)[pdev->iSettingsSize - 1], 0x5A);
    EXPECT_NE(dc->hsurf(), nullptr);  // the new PDEV has its surface

    // A reset that would change the job-finishing mode is refused, and the
    // old PDEV stays in use.
    pdev->iJobFinishMode = JOBFINISH_JOURNAL;
    SetLastError(0);
    EXPECT_FALSE(dc->Reset(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Pdev(*dc), pdev);
    // Put back so that the next reset is not refused for the same reason.
    pdev->iJobFinishMode = JOBFINISH_PRINT;

    // Outside a document nothing but the job-finishing type carries over.
    pdev->dwFlags = 0;
    // Not zero on purpose: the zero expected below then shows a fresh start and not a carried
    // count.
    pdev->iPageCount = 7;
    ASSERT_TRUE(dc->Reset(nullptr));
    EXPECT_EQ(Pdev(*dc)->iPageCount, 0);
    EXPECT_EQ(Pdev(*dc)->dwFlags, 0u);
    // With no document running the sent copy is back at its unknown fill.
    EXPECT_EQ(PdevSentSettings(Pdev(*dc))[0], 0xFF);
}

TEST_F(CorePdev, EverySlotRefusesAnOverwrittenSignature) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    const _PDL_FUNC_TABLE *core = CoreTable(*dc);
    PDEV *pdev = Pdev(*dc);
    DHPDEV dh = dc->dhpdev();
    // The slots are fetched while the PDEV is still intact, so the calls below meet the damage
    // only inside the slots.
    auto complete = PdlSlot<PFN_DrvCompletePDEV>(core, PDL_SLOT_COMPLETE_PDEV);
    auto reset = PdlSlot<PFN_DrvResetPDEV>(core, PDL_SLOT_RESET_PDEV);
    auto enableSurface = PdlSlot<PFN_DrvEnableSurface>(core, PDL_SLOT_ENABLE_SURFACE);
    auto disableSurface = PdlSlot<PFN_DrvDisableSurface>(core, PDL_SLOT_DISABLE_SURFACE);
    auto disable = PdlSlot<PFN_DrvDisablePDEV>(core, PDL_SLOT_DISABLE_PDEV);
    auto write = reinterpret_cast<PFN_pdlWrite>(pdev->lpfnWrite);

    for (DWORD *word : {&pdev->dwSignature, &pdev->dwSignatureEnd}) {
        // Saved and restored on each pass, so the second pass tests the end signature alone and
        // the device context can still be closed.
        const DWORD saved = *word;
        *word = 0x12345678;
        // Checks the error and clears it again, so a slot that sets nothing cannot pass on the
        // code of the one before.
        auto refused = [](const char *what) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << what;
            SetLastError(0);
        };
        SetLastError(0);
        // A null device handle would wipe hdev if the call went through; the check after the loop
        // would see that.
        complete(dh, nullptr);
        refused("complete");
        EXPECT_FALSE(reset(dh, dh));
        refused("reset");
        EXPECT_EQ(enableSurface(dh), nullptr);
        refused("enable surface");
        disableSurface(dh);
        refused("disable surface");
        // This slot and two others return nothing, so the last error is the only sign of refusal.
        // If it went through, the PDEV used below would be gone.
        disable(dh);
        refused("disable");
        // Zero is also what an empty write could return, so here too the error code is what proves
        // the refusal.
        EXPECT_EQ(write(pdev, 7, nullptr, 0), 0);
        refused("write");
        *word = saved;
    }
    // Untouched by all of it.
    EXPECT_EQ(pdev->hdev, dc->hdev());
    EXPECT_EQ(pdev->hsurf, dc->hsurf());
    // A pointer the core never handed out is not even read.
    SetLastError(0);
    // Nothing is mapped at such a low address, so reading a signature there would fault; the
    // pointer has to be rejected by its value.
    EXPECT_EQ(enableSurface(reinterpret_cast<DHPDEV>(uintptr_t{0x20})), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CorePdev, JournalVeto) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr);
    PDEV *pdev = Pdev(*dc);
    auto veto = PdlSlot<PFN_pdlJournalVeto>(CoreTable(*dc), PDL_SLOT_JOURNAL_VETO);
    ASSERT_NE(veto, nullptr);
    // A copy, so the PDEV's live settings stay as they are while the combinations are tried.
    std::vector<BYTE> block(PdevSettings(pdev), PdevSettings(pdev) + pdev->iSettingsSize);
    auto *a = reinterpret_cast<DM_AREA *>(block.data());
    for (LONG macroMode : {0, 1, 2, 3, 4, 5}) {
        for (BOOL downloading : {0, 1, 2}) {
            a->iMacroMode = macroMode;
            a->fDownloadingFont = downloading;
            // Any font download refuses, and so do macro modes 2 to 4. Mode 1 without a download
            // returns 1 and sets v to 0; mode 3 returns 0 and sets v to 1.
            const bool refused = downloading != 0 || (macroMode >= 2 && macroMode <= 4);
            // Starts at a value that is never expected, so the slot has to write its answer in
            // both cases.
            int v = -1;
            EXPECT_EQ(veto(pdev->lpMCB, block.data(), 0, &v), refused ? 0 : 1) << macroMode << downloading;
            EXPECT_EQ(v, refused ? 1 : 0);
        }
    }
}

TEST_F(CorePdev, FontDownloadJobsPrintInVectorModeWithoutDeviceFonts) {
    std::vector<BYTE> dm = Devmode(1, 0, DMORIENT_PORTRAIT);
    ASSERT_FALSE(dm.empty());
    // The block asks for raster mode, so the vector mode found below is the driver overriding the
    // request.
    Area(dm).fDownloadingFont = 2;
    auto dc = Open(dm);
    ASSERT_NE(dc, nullptr) << GetLastError();
    PDEV *pdev = Pdev(*dc);
    EXPECT_EQ(pdev->iRenderMode, RENDER_VECTOR);
    const auto *live = reinterpret_cast<const DM_AREA *>(PdevSettings(pdev));
    // The live settings are corrected along with the render mode, so code that reads either one
    // sees the same choice.
    EXPECT_EQ(live->iGraphicsMode, 1);
    EXPECT_EQ(live->fUseDeviceFonts, 0);
}

}  // namespace
