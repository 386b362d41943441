// The graphics engine: the services graphics libraries call (surfaces,
// palettes, arithmetic, code pages, the device's driver name) and the
// front end that drives a graphics library for a printer device context,
// as the system's GDI does.
//
// Engine objects.  Surfaces (bitmaps and device surfaces), palettes and
// devices (HDEV) are records with a signature word, reached through
// handles that are small ids, never addresses.  Every service looks its
// handle (or its SURFOBJ address) up among the live objects and checks
// the signature before it touches anything; a handle that is not live is
// refused with FALSE (or NULL) and ERROR_INVALID_HANDLE, and is never
// followed.  A surface deleted while it is locked disappears from the
// handle space at once and is freed when its last lock goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plat/ddi.h"

extern "C" {
// ---------------------------------------------------------------------------
// Surfaces.

// A bitmap of sizl.cx x sizl.cy pixels.  With pvBits the bits are the
// caller's (they must hold lWidth x sizl.cy bytes and outlive the bitmap);
// without, the engine allocates them, zeroed unless BMF_NOZEROINIT.  The
// row pitch is lWidth when that holds a row, else the row rounded up to
// 4 bytes.  BMF_TOPDOWN puts row 0 first in memory.  Only the formats
// BMF_1BPP to BMF_32BPP are made.  Errors: ERROR_INVALID_PARAMETER,
// ERROR_NOT_ENOUGH_MEMORY.
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
// A surface the driver draws on itself: no bits, dhsurf is the driver's.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// Ties the surface to the device (its dhpdev and hdev become the
// device's) and records which drawing calls go to the driver (HOOK_*).
BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
// The engine draws a page on this surface band by band
// (DrvStartBanding/DrvNextBand).
BOOL EngMarkBandingSurface(HSURF hsurf);
BOOL EngDeleteSurface(HSURF hsurf);
// Fills a rectangle of a bitmap (clipped to it) with a colour in the
// bitmap's own format (its low bits for the formats under 32 bits per
// pixel).  FALSE (ERROR_INVALID_PARAMETER) for a surface without bits.
BOOL EngEraseSurface(SURFOBJ *pso, RECTL *prcl, ULONG iColor);
SURFOBJ *EngLockSurface(HSURF hsurf);
void EngUnlockSurface(SURFOBJ *pso);

// ---------------------------------------------------------------------------
// Palettes.  PAL_INDEXED takes cColors entries 0x00BBGGRR from pulColors
// (zeroes without it; 1 to 65536 entries); PAL_BITFIELDS takes the three
// masks; PAL_RGB and PAL_BGR take nothing.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG *pulColors, FLONG flRed, FLONG flGreen,
                          FLONG flBlue);
BOOL EngDeletePalette(HPALETTE hpal);

// ---------------------------------------------------------------------------
// a x b / c from the 64-bit product, rounded to the nearest integer
// (halves away from zero).  A result outside 32 bits, or c = 0, gives
// INT32_MAX or INT32_MIN by the sign of the true result.
INT EngMulDiv(INT a, INT b, INT c);

// ---------------------------------------------------------------------------
// Code pages.  The engine's current code pages are the system's: ANSI
// 1252 and OEM 850 unless plat::SetCurrentCodePages says otherwise.
// Conversions know code page 1252 (and 0, the current ANSI page, when it
// is 1252).  A byte without a character maps to the control character of
// the same number; a character without a byte becomes '?'.  Counts are in
// bytes; conversions stop at the smaller of input and output and do not
// stop at a zero.
void EngGetCurrentCodePage(USHORT *OemCodePage, USHORT *AnsiCodePage);
// Through the current ANSI page.  FALSE with ERROR_INVALID_PARAMETER for
// missing buffers or a current page the engine cannot convert.
BOOL EngMultiByteToUnicodeN(LPWSTR UnicodeString, ULONG MaxBytesInUnicodeString,
                            PULONG BytesInUnicodeString, const char *MultiByteString,
                            ULONG BytesInMultiByteString);
BOOL EngUnicodeToMultiByteN(char *MultiByteString, ULONG MaxBytesInMultiByteString,
                            PULONG BytesInMultiByteString, const WCHAR *UnicodeString,
                            ULONG BytesInUnicodeString);
// Through a named page.  The bytes written, or -1 (ERROR_INVALID_PARAMETER)
// for an unknown page or bad arguments.
INT EngMultiByteToWideChar(UINT CodePage, LPWSTR WideCharString, INT BytesInWideCharString,
                           const char *MultiByteString, INT BytesInMultiByteString);
INT EngWideCharToMultiByte(UINT CodePage, const WCHAR *WideCharString, INT BytesInWideCharString,
                           LPSTR MultiByteString, INT BytesInMultiByteString);

// ---------------------------------------------------------------------------
// The full path of the graphics library's file that serves the device
// (absolute, '\' separators); valid while the device lives.
LPWSTR EngGetDriverName(HDEV hdev);
}

namespace plat {

// ---------------------------------------------------------------------------
// Engine settings and views for the rest of the platform and for tests.

// The version the front end gives DrvEnableDriver when it loads a
// graphics library (DDI_DRIVER_VERSION_NT5 unless set).  It applies to
// libraries loaded afterwards; a library stays loaded while a device
// context uses it.
void SetEngineVersion(ULONG version);
ULONG EngineVersion();

void SetCurrentCodePages(USHORT oem, USHORT ansi);

// Bitmaps whose bits would exceed this many bytes are refused with
// ERROR_NOT_ENOUGH_MEMORY, as when memory runs short (0: no limit).
void SetBitmapByteLimit(size_t bytes);

struct SurfaceInfo {
    SURFOBJ so;           // a copy of the surface's object
    FLONG hooks;          // EngAssociateSurface's flags
    bool banding;         // EngMarkBandingSurface was called
    bool engineBits;      // the engine allocated the bits
    ULONG locks;
};
BOOL GetSurfaceInfo(HSURF hsurf, SurfaceInfo *info);

struct PaletteInfo {
    ULONG iMode;
    FLONG flRed, flGreen, flBlue;
    std::vector<ULONG> colors;  // PAL_INDEXED
};
BOOL GetPaletteInfo(HPALETTE hpal, PaletteInfo *info);

// Live engine objects (surfaces, palettes, devices), to prove that a
// driver releases what it makes.
size_t LiveSurfaces();
size_t LivePalettes();
size_t LiveDevices();

// ---------------------------------------------------------------------------
// Front end: the engine side of a printer device context.
//
// Create loads the graphics library (once per process while it is in
// use: LoadLibraryW of its full path, DrvEnableDriver with the engine
// version, the DDI table kept), then calls DrvEnablePDEV, DrvCompletePDEV
// and DrvEnableSurface.  Reset builds the PDEV for a new DEVMODE in the
// order DrvEnablePDEV (new), DrvResetPDEV (old, new), DrvDisableSurface
// and DrvDisablePDEV (old), DrvCompletePDEV (new), DrvEnableSurface (new).
// The destructor calls DrvDisableSurface and DrvDisablePDEV and lets the
// library go when no device context uses it any more (DrvDisableDriver,
// when hooked, then FreeLibrary).
//
// Documents and drawing are added beside these calls: they reach the
// library through ddi() with the device's surface().

struct PrinterDCParams {
    // The printer's name, handed to the driver as the device name.
    const WCHAR *deviceName = nullptr;
    // Copied: the driver may change its copy.  NULL: the printer's default
    // DEVMODE when the printer is opened by name, else none (the driver's
    // own default).
    const DEVMODEW *devmode = nullptr;
    // The printer handle handed to the driver.  NULL opens the printer by
    // deviceName through the spooler (and closes it with the DC); its
    // graphics library is then the one the printer names, unless one of
    // the fields below names another.
    HANDLE hPrinter = nullptr;
    // The printer's driver folder and the graphics library's file name in
    // it; or driverPath, the file in full.
    const WCHAR *driverFolder = nullptr;
    const WCHAR *driverFile = nullptr;
    const WCHAR *driverPath = nullptr;
    // The port, handed to the driver as its logical address.
    const WCHAR *logAddress = nullptr;
};

class PrinterDC {
public:
    // NULL with the last error set when the library cannot be loaded or
    // enabled, or the driver refuses the PDEV or its surface.
    static std::unique_ptr<PrinterDC> Create(const PrinterDCParams &params);
    ~PrinterDC();
    PrinterDC(const PrinterDC &) = delete;
    PrinterDC &operator=(const PrinterDC &) = delete;

    // FALSE with the last error set when the driver refuses: a refused new
    // PDEV or reset leaves the old one in use; a new PDEV without a
    // surface leaves the DC unusable (valid() false).
    BOOL Reset(const DEVMODEW *devmode);

    bool valid() const;
    HDEV hdev() const;
    DHPDEV dhpdev() const;
    HSURF hsurf() const;
    // The device's surface, locked for the life of the PDEV: the SURFOBJ
    // that document, page and drawing calls hand to the driver.
    SURFOBJ *surface() const;
    const GDIINFO &gdiInfo() const;
    const DEVINFO &devInfo() const;
    // The hatch patterns the driver left for the engine (NULL: the
    // engine's own).
    const HSURF *patterns() const;
    HANDLE printer() const;
    const WCHAR *driverPath() const;

    // The library's entry point of a DDI index, NULL when it does not
    // hook it.
    PFN ddi(ULONG index) const;
    template <class F>
    F ddi(ULONG index) const {
        return reinterpret_cast<F>(ddi(index));
    }

    struct State;

private:
    explicit PrinterDC(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace plat
