// Engine services: surfaces, palettes, handle checks, EngMulDiv and the
// 1252 code page.

#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "plat/base.h"
#include "plat/engine.h"

namespace {

// Bitmap and surface handles name the same object, and the surface services take the second type.
HSURF AsSurf(HBITMAP h) { return reinterpret_cast<HSURF>(h); }

TEST(EngineSurface, BandBitmapKeepsTheCallersPitchAndIsZeroed) {
    // Counts are compared with this starting value, so surfaces alive from elsewhere do not
    // disturb the leak check.
    size_t before = plat::LiveSurfaces();
    // The PCL core's band: 1 bit per pixel, rows of (width + 7) / 8 bytes,
    // top-down, engine memory.
    HBITMAP hbm = EngCreateBitmap(SIZEL{4957, 10}, 620, BMF_1BPP, BMF_TOPDOWN | BMF_USERMEM, nullptr);
    ASSERT_NE(hbm, nullptr);
    SURFOBJ *pso = EngLockSurface(AsSurf(hbm));
    ASSERT_NE(pso, nullptr);
    EXPECT_EQ(pso->hsurf, AsSurf(hbm));
    EXPECT_EQ(pso->iType, STYPE_BITMAP);
    EXPECT_EQ(pso->iBitmapFormat, BMF_1BPP);
    EXPECT_EQ(pso->lDelta, 620);
    // (4957 + 7) / 8 gives 620 bytes a row, already a multiple of 4, times 10 rows.
    EXPECT_EQ(pso->cjBits, 6200u);
    // In a top-down bitmap the first scan line is also the start of the memory; bottom-up ones
    // differ, as the next test shows.
    EXPECT_EQ(pso->pvScan0, pso->pvBits);
    EXPECT_EQ(pso->fjBitmap & BMF_TOPDOWN, BMF_TOPDOWN);
    EXPECT_EQ(pso->sizlBitmap.cx, 4957);
    const BYTE *bits = static_cast<const BYTE *>(pso->pvBits);
    for (ULONG i = 0; i < pso->cjBits; ++i) ASSERT_EQ(bits[i], 0) << i;
    EngUnlockSurface(pso);
    EXPECT_TRUE(EngDeleteSurface(AsSurf(hbm)));
    EXPECT_EQ(plat::LiveSurfaces(), before);
}

// The sign of lDelta carries the orientation and its size the pitch. A requested pitch is kept if
// it holds a row, even when it is not a multiple of 4; zero or too small a value gives the row
// size rounded up to 4.
TEST(EngineSurface, PitchAndOrientation) {
    struct Case {
        LONG cx, lWidth;
        ULONG format;
        FLONG fl;
        LONG delta;  // expected lDelta
    };
    const Case cases[] = {
        {100, 0, BMF_1BPP, 0, -16},             // 13 bytes rounded up to 16, bottom-up
        {100, 0, BMF_24BPP, BMF_TOPDOWN, 300},  // already a multiple of 4
        {3, 0, BMF_24BPP, BMF_TOPDOWN, 12},     // 9 -> 12
        {10, 5, BMF_4BPP, BMF_TOPDOWN, 5},      // the caller's pitch holds the row
        {10, 4, BMF_4BPP, BMF_TOPDOWN, 8},      // it does not: 5 -> 8
        {7, 0, BMF_32BPP, 0, -28},
    };
    for (const Case &c : cases) {
        HBITMAP hbm = EngCreateBitmap(SIZEL{c.cx, 3}, c.lWidth, c.format, c.fl, nullptr);
        ASSERT_NE(hbm, nullptr) << c.cx;
        plat::SurfaceInfo info;
        ASSERT_TRUE(plat::GetSurfaceInfo(AsSurf(hbm), &info));
        EXPECT_EQ(info.so.lDelta, c.delta) << c.cx << " " << c.format;
        // The size in bytes needs the pitch without its sign.
        LONG pitch = c.delta < 0 ? -c.delta : c.delta;
        EXPECT_EQ(info.so.cjBits, static_cast<ULONG>(pitch * 3));
        // A bottom-up bitmap's first row in memory is its last.
        const BYTE *expectScan0 =
            static_cast<const BYTE *>(info.so.pvBits) + (c.delta < 0 ? 2 * pitch : 0);
        // With a pitch of 16 and 3 rows, the top line starts 32 bytes in, and adding the negative
        // lDelta walks back to the start of the memory.
        EXPECT_EQ(info.so.pvScan0, expectScan0);
        EXPECT_TRUE(info.engineBits);
        EXPECT_TRUE(EngDeleteSurface(AsSurf(hbm)));
    }
}

TEST(EngineSurface, CallersMemoryIsUsedAndNotFreed) {
    // The surface refers to this array, so the array must outlive it. Static storage ensures that,
    // and it is memory the engine could not release.
    static BYTE bits[4 * 8];
    // A non-zero pattern, so that clearing by the engine, as it does for its own memory, would
    // show.
    std::memset(bits, 0xAB, sizeof bits);
    HBITMAP hbm = EngCreateBitmap(SIZEL{32, 8}, 4, BMF_1BPP, BMF_TOPDOWN, bits);
    ASSERT_NE(hbm, nullptr);
    plat::SurfaceInfo info;
    ASSERT_TRUE(plat::GetSurfaceInfo(AsSurf(hbm), &info));
    EXPECT_EQ(info.so.pvBits, bits);
    EXPECT_FALSE(info.engineBits);
    EXPECT_EQ(bits[0], 0xAB);  // not cleared
    EXPECT_TRUE(EngDeleteSurface(AsSurf(hbm)));
    // A pitch that cannot hold a row of the caller's bits describes nothing.
    SetLastError(0);
    // 33 pixels need 5 bytes. For its own memory the engine widens a short pitch, but here a wider
    // pitch would run past the end of the caller's array, so the call is refused.
    EXPECT_EQ(EngCreateBitmap(SIZEL{33, 8}, 4, BMF_1BPP, BMF_TOPDOWN, bits), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Separates two failures by their error code: shapes and formats that make no sense, and sensible
// ones that are too large.
TEST(EngineSurface, RefusesBadShapesAndHonoursTheMemoryLimit) {
    struct Case {
        SIZEL sizl;
        ULONG format;
        DWORD error;
    };
    const Case cases[] = {
        {{0, 10}, BMF_1BPP, ERROR_INVALID_PARAMETER},
        {{10, -1}, BMF_1BPP, ERROR_INVALID_PARAMETER},
        {{10, 10}, 0, ERROR_INVALID_PARAMETER},
        {{10, 10}, BMF_8RLE, ERROR_INVALID_PARAMETER},
        {{INT_MAX, INT_MAX}, BMF_32BPP, ERROR_NOT_ENOUGH_MEMORY},
    };
    // The largest case has a row of over 8 thousand million bytes, so the size must be worked out
    // in a way that does not wrap round to a small, allocatable number.
    for (const Case &c : cases) {
        SetLastError(0);
        EXPECT_EQ(EngCreateBitmap(c.sizl, 0, c.format, 0, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The limit lets tests make a large band fail, as a short memory would.
    plat::SetBitmapByteLimit(1000);
    // With a pitch of 13, 100 rows need 1300 bytes and exceed the limit of 1000, while 50 rows
    // need 650 and fit.
    SetLastError(0);
    EXPECT_EQ(EngCreateBitmap(SIZEL{100, 100}, 13, BMF_1BPP, BMF_TOPDOWN, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    HBITMAP small = EngCreateBitmap(SIZEL{100, 50}, 13, BMF_1BPP, BMF_TOPDOWN, nullptr);
    EXPECT_NE(small, nullptr);
    // The limit is not tied to one bitmap, so it is put back before other tests run. The checks
    // since it was set are EXPECT, which go on after a failure and so reach this line.
    plat::SetBitmapByteLimit(0);
    EXPECT_TRUE(EngDeleteSurface(AsSurf(small)));
}

TEST(EngineSurface, DeviceSurfaceAndBandingMark) {
    // Only the address of this variable matters. It stands for the driver's own data, which the
    // engine hands back unchanged in dhsurf.
    int driverSurface = 0;
    HSURF hsurf = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(&driverSurface), SIZEL{4960, 7016},
                                         BMF_1BPP);
    ASSERT_NE(hsurf, nullptr);
    plat::SurfaceInfo info;
    ASSERT_TRUE(plat::GetSurfaceInfo(hsurf, &info));
    EXPECT_EQ(info.so.iType, STYPE_DEVICE);
    EXPECT_EQ(info.so.dhsurf, reinterpret_cast<DHSURF>(&driverSurface));
    // A device surface has a size and a format but no bits in memory, so code that reads pixels
    // has to look at iType first.
    EXPECT_EQ(info.so.pvBits, nullptr);
    EXPECT_FALSE(info.banding);
    EXPECT_TRUE(EngMarkBandingSurface(hsurf));
    // The information is a snapshot taken at the call, so it is fetched again to see the mark.
    ASSERT_TRUE(plat::GetSurfaceInfo(hsurf, &info));
    EXPECT_TRUE(info.banding);
    EXPECT_TRUE(EngDeleteSurface(hsurf));
    SetLastError(0);
    EXPECT_EQ(EngCreateDeviceSurface(nullptr, SIZEL{0, 1}, BMF_1BPP), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Deletion has two stages: the handle dies and the live count falls at once, while the object and
// its bits wait for the lock to be released.
TEST(EngineSurface, DeletedWhileLockedStaysReadableUntilUnlocked) {
    HBITMAP hbm = EngCreateBitmap(SIZEL{8, 8}, 1, BMF_1BPP, BMF_TOPDOWN, nullptr);
    HSURF hsurf = AsSurf(hbm);
    SURFOBJ *pso = EngLockSurface(hsurf);
    ASSERT_NE(pso, nullptr);
    // Taken after creation, so the drop by one below is due to the deletion alone and not to the
    // later unlock.
    size_t live = plat::LiveSurfaces();
    EXPECT_TRUE(EngDeleteSurface(hsurf));
    EXPECT_EQ(plat::LiveSurfaces(), live - 1);
    // The handle is gone at once ...
    SetLastError(0);
    EXPECT_EQ(EngLockSurface(hsurf), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A second deletion fails even though the object still exists behind the lock.
    EXPECT_FALSE(EngDeleteSurface(hsurf));
    // ... the locked object lasts until the last unlock.
    EXPECT_EQ(pso->sizlBitmap.cx, 8);
    // Eight rows of one byte make offset 7 the last byte, so this writes to the far end of memory
    // that must still be held.
    static_cast<BYTE *>(pso->pvScan0)[7] = 0xFF;
    EngUnlockSurface(pso);
    SetLastError(0);
    // The object went with the previous call, so the engine has to recognise the pointer by its
    // value without reading through it.
    EngUnlockSurface(pso);  // now unknown
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Runs each kind of bad handle through four services. The last error is cleared before each call,
// so the code found afterwards must come from that call and not from the one before.
TEST(EngineObjects, BadHandlesAreRefusedNotFollowed) {
    // Handles that were never handed out, including addresses of real
    // memory, of another kind, and of an object already gone.
    SURFOBJ fake{};
    int junk = 0;
    HPALETTE pal = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    HBITMAP gone = EngCreateBitmap(SIZEL{1, 1}, 0, BMF_1BPP, 0, nullptr);
    ASSERT_TRUE(EngDeleteSurface(AsSurf(gone)));
    // The list mixes null, addresses of readable memory that is no surface, a small number, a live
    // palette and a deleted bitmap. A check that merely reads what the handle points to would
    // accept or crash on some of these.
    const HSURF bad[] = {nullptr, reinterpret_cast<HSURF>(&junk), reinterpret_cast<HSURF>(&fake),
                         reinterpret_cast<HSURF>(1), reinterpret_cast<HSURF>(pal), AsSurf(gone)};
    for (HSURF h : bad) {
        SetLastError(0);
        EXPECT_EQ(EngLockSurface(h), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(EngDeleteSurface(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(EngMarkBandingSurface(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(EngAssociateSurface(h, nullptr, HOOK_BITBLT));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    SetLastError(0);
    // Unlocking returns nothing, so the last error is the only sign of refusal.
    EngUnlockSurface(&fake);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A live surface with a device handle that is no device.
    HBITMAP hbm = EngCreateBitmap(SIZEL{1, 1}, 0, BMF_1BPP, 0, nullptr);
    SetLastError(0);
    // The surface is valid this time, so the error can only concern the device handle.
    EXPECT_FALSE(EngAssociateSurface(AsSurf(hbm), reinterpret_cast<HDEV>(&junk), HOOK_BITBLT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(EngGetDriverName(reinterpret_cast<HDEV>(&junk)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Palettes and surfaces do not stand in for each other.
    SetLastError(0);
    // The refusal must also leave the bitmap alone, which its successful deletion two steps later
    // shows.
    EXPECT_FALSE(EngDeletePalette(reinterpret_cast<HPALETTE>(hbm)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(EngDeleteSurface(AsSurf(hbm)));
    EXPECT_TRUE(EngDeletePalette(pal));
    SetLastError(0);
    // A handle that was good a moment ago must be refused once its palette is gone.
    EXPECT_FALSE(EngDeletePalette(pal));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(EngineFont, FontObjectCarriesItsTransformAndMetrics) {
    size_t before = plat::LiveDrawingObjects();
    // The font object hands back this same address, so the metrics must stay alive as long as the
    // font object is in use.
    IFIMETRICS ifi{};
    ifi.fwdUnitsPerEm = 2048;
    plat::FontObjDesc desc;
    desc.iFace = 3;
    desc.flFontType = FO_TYPE_DEVICE | FO_SIM_BOLD;
    // The offsets 100 and 200 are given on purpose: the font's transform must drop them, because
    // it applies to vectors, which have no position. What remains is diagonal and reports as
    // GX_SCALE.
    desc.xform = XFORML{0.5f, 0, 0, 0.25f, 100, 200};
    desc.pifi = &ifi;
    FONTOBJ *pfo = plat::CreateFontObj(desc);
    ASSERT_NE(pfo, nullptr);
    EXPECT_EQ(pfo->iFace, 3u);
    EXPECT_EQ(pfo->flFontType, FO_TYPE_DEVICE | FO_SIM_BOLD);
    EXPECT_EQ(FONTOBJ_pifi(pfo), &ifi);
    XFORML m;
    ASSERT_EQ(XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(pfo), &m), GX_SCALE);
    EXPECT_EQ(m.eM11, 0.5f);
    EXPECT_EQ(m.eM22, 0.25f);
    EXPECT_EQ(m.eDx, 0.0f);  // vectors only
    plat::DeleteFontObj(pfo);
    // A single deletion brings the count back, so the transform obtained from the font object is
    // not for the caller to delete.
    EXPECT_EQ(plat::LiveDrawingObjects(), before);

    // A font object the engine did not make is refused, not followed.
    FONTOBJ forged{};
    SetLastError(0);
    // The structure is readable but was never registered with the engine, so it must be told apart
    // by its address and not by its contents.
    EXPECT_EQ(FONTOBJ_pxoGetXform(&forged), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(FONTOBJ_pifi(nullptr), nullptr);
}

// Only indexed palettes carry a colour list here. The bit-field one is described by its three
// masks, and the RGB one by its mode alone.
TEST(EnginePalette, IndexedAndDirectPalettes) {
    size_t before = plat::LivePalettes();
    ULONG bw[2] = {0x000000, 0xFFFFFF};
    HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 2, bw, 0, 0, 0);
    ASSERT_NE(indexed, nullptr);
    bw[0] = 0x123456;  // the palette holds its own copy
    plat::PaletteInfo info;
    ASSERT_TRUE(plat::GetPaletteInfo(indexed, &info));
    EXPECT_EQ(info.iMode, PAL_INDEXED);
    EXPECT_EQ(info.colors, (std::vector<ULONG>{0x000000, 0xFFFFFF}));

    // Without a colour array the entries exist but are all zero, so the count is still honoured.
    HPALETTE zeroes = EngCreatePalette(PAL_INDEXED, 4, nullptr, 0, 0, 0);
    ASSERT_TRUE(plat::GetPaletteInfo(zeroes, &info));
    EXPECT_EQ(info.colors, (std::vector<ULONG>(4, 0)));

    // The masks give 5, 6 and 5 bits to red, green and blue, with no list needed.
    HPALETTE fields = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
    ASSERT_TRUE(plat::GetPaletteInfo(fields, &info));
    EXPECT_EQ(info.flGreen, 0x07E0u);
    HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    ASSERT_TRUE(plat::GetPaletteInfo(rgb, &info));
    EXPECT_EQ(info.iMode, PAL_RGB);
    EXPECT_TRUE(info.colors.empty());
    EXPECT_EQ(plat::LivePalettes(), before + 4);

    struct Bad {
        ULONG mode, count;
    };
    // Refused are an indexed palette without entries, one with 65537, a mode of 0 and two modes at
    // once. The count does not matter to the last two, as the mode is already wrong.
    for (Bad b : {Bad{PAL_INDEXED, 0}, Bad{PAL_INDEXED, 65537}, Bad{0, 2}, Bad{PAL_RGB | PAL_BGR, 0}}) {
        SetLastError(0);
        EXPECT_EQ(EngCreatePalette(b.mode, b.count, nullptr, 0, 0, 0), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    for (HPALETTE h : {indexed, zeroes, fields, rgb}) EXPECT_TRUE(EngDeletePalette(h));
    EXPECT_EQ(plat::LivePalettes(), before);
}

// The result behaves as if the product were exact, then divided, rounded and finally limited to
// the range of INT. Halves go away from zero whatever the signs, so 7 * 3 / -2 = -10.5 gives -11,
// and a zero divisor gives the limit with the sign of the product.
TEST(EngineArithmetic, MulDivRoundsToNearestAndSaturates) {
    struct Case {
        INT a, b, c, result;
    };
    const Case cases[] = {
        {6750, 100, 2250, 300},  // the poster scale factor
        {1, 1, 2, 1},            // halves go away from zero
        {-1, 1, 2, -1},
        {1, -1, 2, -1},
        {-1, -1, 2, 1},
        {5, 1, 3, 2},
        {4, 1, 3, 1},
        {-5, 1, 3, -2},
        {7, 3, -2, -11},         // -10.5
        {0, 5, 7, 0},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 64 bits
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MIN, -1, 1, INT_MAX},              // 2^31 does not fit
        {INT_MAX, 2, 1, INT_MAX},
        {INT_MIN, 2, 1, INT_MIN},
        {65536, 65536, 2, INT_MAX},
        {100, 100, 0, INT_MAX},                 // division by zero
        {-100, 100, 0, INT_MIN},
        {2400, 300, 600, 1200},
    };
    // The operands are printed with a failure because the cases share one line of code.
    for (const Case &c : cases)
        EXPECT_EQ(EngMulDiv(c.a, c.b, c.c), c.result) << c.a << " * " << c.b << " / " << c.c;
}

TEST(EngineCodePage, CurrentPagesAreWesternEuropean) {
    // Starting from 0 shows that both values are really written. The OEM page comes first in the
    // call, the ANSI page second.
    USHORT oem = 0, ansi = 0;
    EngGetCurrentCodePage(&oem, &ansi);
    EXPECT_EQ(ansi, 1252);
    EXPECT_EQ(oem, 850);
}

// Each pair is converted in both directions, so a table that is right one way and wrong the other
// is caught.
TEST(EngineCodePage, Cp1252BothWays) {
    struct Case {
        WCHAR u;
        unsigned char b;
    };
    // Every character of the 0x80-0x9F block, the Latin-1 half and ASCII.
    const Case cases[] = {
        {u'A', 'A'},        {0x0000, 0x00},     {0x007F, 0x7F},     {0x20AC, 0x80},
        {0x201A, 0x82},     {0x0192, 0x83},     {0x201E, 0x84},     {0x2026, 0x85},
        {0x2020, 0x86},     {0x2021, 0x87},     {0x02C6, 0x88},     {0x2030, 0x89},
        {0x0160, 0x8A},     {0x2039, 0x8B},     {0x0152, 0x8C},     {0x017D, 0x8E},
        {0x2018, 0x91},     {0x2019, 0x92},     {0x201C, 0x93},     {0x201D, 0x94},
        {0x2022, 0x95},     {0x2013, 0x96},     {0x2014, 0x97},     {0x02DC, 0x98},
        {0x2122, 0x99},     {0x0161, 0x9A},     {0x203A, 0x9B},     {0x0153, 0x9C},
        {0x017E, 0x9E},     {0x0178, 0x9F},     {0x00A0, 0xA0},     {0x00C6, 0xC6},
        {0x00E6, 0xE6},     {0x00F8, 0xF8},     {0x00E5, 0xE5},     {0x00FF, 0xFF},
        // Bytes the page leaves free keep their number both ways.
        {0x0081, 0x81},     {0x008D, 0x8D},     {0x008F, 0x8F},     {0x0090, 0x90},
        {0x009D, 0x9D},
    };
    for (const Case &c : cases) {
        char b = 0;
        ULONG n = 0;
        // Sizes are in bytes on both sides: 2 for the single wide character and 1 for the result.
        ASSERT_TRUE(EngUnicodeToMultiByteN(&b, 1, &n, &c.u, 2));
        EXPECT_EQ(n, 1u);
        // Plain char may be signed, in which case 0x80 would compare as -128; the cast keeps it at
        // 128.
        EXPECT_EQ(static_cast<unsigned char>(b), c.b) << std::hex << int(c.u);
        WCHAR u = 0;
        const char in = static_cast<char>(c.b);
        ASSERT_TRUE(EngMultiByteToUnicodeN(&u, 2, &n, &in, 1));
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(u, c.u) << std::hex << int(c.b);
    }
}

TEST(EngineCodePage, UnmappableBecomesQuestionMarkAndCountsAreBytes) {
    // Seven units with a result of one byte each. The page has no place for 0x0100 and 0x3042, and
    // 0xD83D is half of a surrogate pair without its partner, so these three become question
    // marks.
    const WCHAR text[] = {u'Z', 0x017D, 0x0100, 0x3042, 0xD83D, u'e', 0x00E6};
    char out[16];
    // The filler shows which bytes were written; the one just after the result must still hold it.
    std::memset(out, 0x55, sizeof out);
    ULONG n = 0;
    ASSERT_TRUE(EngUnicodeToMultiByteN(out, sizeof out, &n, text, sizeof text));
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(std::string(out, n), std::string("Z\x8E???e\xE6"));
    EXPECT_EQ(out[7], 0x55);

    // The output decides how much is converted; nothing beyond it is written.
    std::memset(out, 0x55, sizeof out);
    // Room for 3 bytes takes the first three characters and still succeeds, so a caller learns of
    // the shortening from the count, not from the return value.
    ASSERT_TRUE(EngUnicodeToMultiByteN(out, 3, &n, text, sizeof text));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(out[3], 0x55);

    WCHAR wide[4] = {1, 1, 1, 1};
    // 6 bytes hold three wide characters, so the fourth input byte is not converted and wide[3]
    // keeps its 1.
    ASSERT_TRUE(EngMultiByteToUnicodeN(wide, 6, &n, "\x80\x93xy", 4));
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(wide[0], 0x20AC);
    EXPECT_EQ(wide[1], 0x201C);
    EXPECT_EQ(wide[2], u'x');
    EXPECT_EQ(wide[3], 1);
    // An odd byte count in the wide buffer leaves the half unit alone.
    ASSERT_TRUE(EngMultiByteToUnicodeN(wide, 3, &n, "ab", 2));
    // 3 bytes hold one whole wide character, and the count reports only the 2 bytes used.
    EXPECT_EQ(n, 2u);

    SetLastError(0);
    EXPECT_FALSE(EngUnicodeToMultiByteN(nullptr, 4, &n, text, 4));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The count was 2 after the previous call, so 0 shows that it is written on failure too.
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(EngUnicodeToMultiByteN(nullptr, 0, &n, text, 4));  // nothing to write
    EXPECT_EQ(n, 0u);
}

// These calls name their page and return the number of bytes written, or -1 on failure, unlike the
// current-page calls with their separate count.
TEST(EngineCodePage, NamedPagesAndUnknownPages) {
    const WCHAR euro[] = {0x20AC, u'1'};
    char out[4] = {};
    EXPECT_EQ(EngWideCharToMultiByte(1252, euro, sizeof euro, out, sizeof out), 2);
    EXPECT_EQ(out[0], '\x80');
    // Page 0 selects the current ANSI page, so this result depends on the setting changed and
    // restored further down. Room for one byte converts the euro sign and leaves the digit.
    EXPECT_EQ(EngWideCharToMultiByte(0, euro, sizeof euro, out, 1), 1);  // current ANSI page
    WCHAR back[2] = {};
    // One input byte gives one wide character, which counts as 2 bytes.
    EXPECT_EQ(EngMultiByteToWideChar(1252, back, sizeof back, "\x9F", 1), 2);
    EXPECT_EQ(back[0], 0x0178);

    SetLastError(0);
    EXPECT_EQ(EngWideCharToMultiByte(1255, euro, sizeof euro, out, sizeof out), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Sizes are signed here, so a negative one has to be refused before it can be taken for a very
    // large buffer.
    EXPECT_EQ(EngMultiByteToWideChar(1252, back, -2, "a", 1), -1);

    // A current page the engine cannot convert fails the current-page
    // conversions instead of guessing.
    plat::SetCurrentCodePages(862, 1255);
    ULONG n = 1;
    SetLastError(0);
    // 1255 is now the current ANSI page. It is the same page that failed by name above, reached
    // this time without naming it.
    EXPECT_FALSE(EngUnicodeToMultiByteN(out, sizeof out, &n, euro, sizeof euro));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The pages are shared by the other code page tests, which expect 850 and 1252. The checks
    // before this line are EXPECT, so a failure there does not skip the restoring.
    plat::SetCurrentCodePages(850, 1252);
}

}  // namespace
