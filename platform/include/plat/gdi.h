// The user-mode graphics device interface: device contexts (printer,
// information and memory), drawing objects, mapping modes and world
// transforms, paths, regions and clipping, bit-block transfers, DIBs,
// fonts and text, metafile playback, and escapes.
//
// Device contexts.
//   A printer DC (CreateDCW) is made for a printer of the spooler by its
//   name; its graphics library is loaded by file name from the printer's
//   driver folder, and the engine's front end (plat/engine.h) enables the
//   PDEV and its surface.  An information DC (CreateICW) has the PDEV
//   only: it answers GetDeviceCaps, escapes and font queries but draws
//   nothing.  A memory DC (CreateCompatibleDC) draws into the bitmap
//   selected into it, with the engine's own drawing services.
//   Around each step of a printer or information DC, GDI calls the
//   printer interface library's DrvDocumentEvent (plat/printui.h), loaded
//   by file name from the printer's driver folder when the library
//   exports it: CreateDC/CreateIC (1 before, 2 after), ResetDC (3, 4),
//   StartDoc (5 before, 13 after), StartPage (6), EndPage (7), EndDoc (8
//   before, 12 after: the job's output is complete on disk by then),
//   AbortDoc (9), DeleteDC (10), ExtEscape (11, before the driver sees
//   the escape).  What the library does on the DC while it handles one of
//   its events (escapes, drawing) raises no further events.
//
// Handles are small tagged ids, never addresses; a handle that is not
// live (or of another kind) is refused with FALSE (or NULL, 0, or the
// call's error value) and ERROR_INVALID_HANDLE.  Objects belong to the
// process; a DC may be used by one thread at a time.
//
// Coordinates.  Drawing calls take logical coordinates, which go through
// the world transform (GM_ADVANCED only; identity otherwise), then the
// mapping (window origin and extent to viewport origin and extent) to
// device pixels.  Device coordinates of a printer DC count from the
// printable area's corner (the surface's pixel (0, 0)).  Paths keep the
// device points in 28.4 fixed point, so a drawing in 1/16 units keeps its
// sub-pixel precision.  Rectangles in logical units are inclusive-
// exclusive after mapping, as the engine's are.
//
// Colours are COLORREF 0x00BBGGRR; the engine turns them into the
// device's colours (a driver may dither them).  Bitmaps with a colour
// table (DIB sections, CreateDIBitmap's, DIBs) keep their colours when
// blitted or used as a pattern; a 1-bit bitmap without one (CreateBitmap,
// CreateCompatibleBitmap of a 1-bit device) takes the target DC's text
// colour for its 0 bits and its background colour for its 1 bits, as a
// blit source and as a pattern.
#pragma once

#include <string>
#include <vector>

#include "plat/ddi.h"
#include "plat/devmode.h"
#include "plat/fontenum.h"
#include "plat/fontmap.h"
#include "plat/fontobj.h"
#include "plat/halftone.h"
#include "plat/types.h"

// ---------------------------------------------------------------------------
// Handles.  Every object handle converts to HGDIOBJ; SelectObject and
// GetCurrentObject answer HGDIOBJ that callers cast back.

using HGDIOBJ = void *;
using HPEN = struct HPEN__ *;
using HBRUSH = struct HBRUSH__ *;
using HFONT = struct HFONT__ *;
using HRGN = struct HRGN__ *;
using HENHMETAFILE = struct HENHMETAFILE__ *;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
// The error answer of calls that answer a count or a mode.
constexpr int GDI_ERROR = -1;
inline HGDIOBJ const HGDI_ERROR = reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1));

// ---------------------------------------------------------------------------
// Device contexts and documents.

// CreateDCW's driver: NULL or "winspool" for the printer's own graphics
// library; another name is a graphics library's file, looked for in the
// printer's driver folder when it has no folder of its own.
extern "C" {
// device: the printer's name.  devmode: copied; NULL takes the printer's
// default DEVMODE.  output: ignored (StartDocW names the job's output).
// NULL with the last error when the printer is unknown
// (ERROR_INVALID_PRINTER_NAME), its library cannot be loaded or the
// driver refuses the PDEV or surface, or the document event 1 answers -1
// (ERROR_CANCELLED).
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW *devmode);
HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW *devmode);
// A memory DC whose drawing goes to the bitmap selected into it (at first
// a 1 x 1 monochrome one).  hdc: the DC it is compatible with (its
// device's colours and resolution) or NULL.
HDC CreateCompatibleDC(HDC hdc);
// Ends an open document as an abort, then releases the DC.
BOOL DeleteDC(HDC hdc);
// A printer DC takes a new DEVMODE between pages (FALSE inside a page);
// the DC's state (objects, mapping, clip) stays.  Returns hdc or NULL.
HDC ResetDCW(HDC hdc, const DEVMODEW *devmode);
// Saves the whole state (objects, mapping, transform, clip, colours,
// modes, current position, path) on a stack; RestoreDC(hdc, -n) goes back
// n levels, a positive level to that saved state.  SaveDC answers the new
// level, 0 on failure.
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int nSavedDC);
}

struct DOCINFOW {
    int cbSize;            // sizeof(DOCINFOW)
    LPCWSTR lpszDocName;
    LPCWSTR lpszOutput;    // a file for the job's output, or NULL
    LPCWSTR lpszDatatype;  // NULL or "RAW" (any case)
    DWORD fwType;
};
using LPDOCINFOW = DOCINFOW *;

// Called at EndPage and between bands with the DC and 0; FALSE aborts the
// document (the page's EndPage then fails with ERROR_PRINT_CANCELLED).
using ABORTPROC = BOOL (*)(HDC hdc, int error);

constexpr int SP_ERROR = -1;

extern "C" {
// StartDocW answers the job id (> 0), or SP_ERROR with the last error
// (ERROR_PRINT_CANCELLED when the document event 5 answers -1 or the
// abort procedure cancels).  The document event 5 may give the job
// another output file.  StartPage and EndPage answer > 0, or SP_ERROR.
// EndDoc ends an open page, ends the job (its output file is complete
// when the document event 12 runs) and answers > 0, or SP_ERROR.
int StartDocW(HDC hdc, const DOCINFOW *lpdi);
int StartPage(HDC hdc);
int EndPage(HDC hdc);
int EndDoc(HDC hdc);
int AbortDoc(HDC hdc);
int SetAbortProc(HDC hdc, ABORTPROC proc);
}

// Escapes answered by GDI itself; every other code goes to the driver.
constexpr int NEWFRAME = 1;
constexpr int ABORTDOC = 2;
constexpr int GETPHYSPAGESIZE = 12;
constexpr int GETPRINTINGOFFSET = 13;
constexpr int DOWNLOADFACE = 514;
constexpr int BEGIN_PATH = 4096;
constexpr int CLIP_TO_PATH = 4097;
constexpr int END_PATH = 4098;

extern "C" {
// The DC's driver, after the document event 11 (printer and information
// DCs).  Codes 256 to 1023 go to DrvFontManagement with the DC's selected
// font (QUERYESCSUPPORT for such a code too, as DrvFontManagement's mode
// QUERYESCSUPPORT); all others to DrvEscape.  GETPHYSPAGESIZE and
// GETPRINTINGOFFSET (output: a POINT) and QUERYESCSUPPORT for them are
// answered from the PDEV's GDIINFO.  The driver's answer is returned; 0
// when it does not hook the call, -1 for a bad DC.
int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);
// ExtEscape without an output size (the driver is told 0 bytes of output
// unless the code is one GDI answers itself).
int Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut);
}

// GetDeviceCaps indices.
constexpr int DRIVERVERSION = 0;
constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMBRUSHES = 16;
constexpr int NUMPENS = 18;
constexpr int NUMFONTS = 22;
constexpr int NUMCOLORS = 24;
constexpr int CURVECAPS = 28;
constexpr int LINECAPS = 30;
constexpr int POLYGONALCAPS = 32;
constexpr int TEXTCAPS = 34;
constexpr int CLIPCAPS = 36;
constexpr int RASTERCAPS = 38;
constexpr int ASPECTX = 40;
constexpr int ASPECTY = 42;
constexpr int ASPECTXY = 44;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int COLORRES = 108;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;
constexpr int SCALINGFACTORX = 114;
constexpr int SCALINGFACTORY = 115;

// TECHNOLOGY answers the engine's DT_* (plat/ddi.h).

// TEXTCAPS bits: TC_* in plat/ddi.h (the PDEV's flTextCaps).

// RASTERCAPS bits.
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_BANDING = 0x0002;
constexpr int RC_SCALING = 0x0004;
constexpr int RC_BITMAP64 = 0x0008;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_STRETCHDIB = 0x2000;

extern "C" {
// Printer and information DCs answer from the PDEV's GDIINFO (the
// physical page and offsets in device pixels); a memory DC from its
// bitmap and the DC it was made compatible with.  0 for an unknown index.
int GetDeviceCaps(HDC hdc, int index);
}

// ---------------------------------------------------------------------------
// Mapping and transforms.

constexpr int MM_TEXT = 1;
constexpr int MM_LOMETRIC = 2;
constexpr int MM_HIMETRIC = 3;
constexpr int MM_LOENGLISH = 4;
constexpr int MM_HIENGLISH = 5;
constexpr int MM_TWIPS = 6;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

constexpr int GM_COMPATIBLE = 1;
constexpr int GM_ADVANCED = 2;

constexpr DWORD MWT_IDENTITY = 1;
constexpr DWORD MWT_LEFTMULTIPLY = 2;
constexpr DWORD MWT_RIGHTMULTIPLY = 3;

// x' = eM11 x + eM21 y + eDx, y' = eM12 x + eM22 y + eDy.
struct XFORM {
    FLOAT eM11;
    FLOAT eM12;
    FLOAT eM21;
    FLOAT eM22;
    FLOAT eDx;
    FLOAT eDy;
};
using LPXFORM = XFORM *;

extern "C" {
// The mapping: device = (logical - window origin) x viewport extent /
// window extent + viewport origin, per axis.  Fixed modes set the extents
// from the device's resolution (y growing upwards); MM_ISOTROPIC keeps
// the scales equal by shrinking the larger viewport extent when an
// extent is set (signs kept; set the window extent before the viewport's).
// Extents are set only in MM_ISOTROPIC and MM_ANISOTROPIC; 0 extents are
// refused.  Negative extents mirror (both negative turns by 180 degrees).
int SetMapMode(HDC hdc, int mode);  // the previous mode, 0 on failure
int GetMapMode(HDC hdc);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetWindowOrgEx(HDC hdc, LPPOINT pt);
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT old);
BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE *old);
BOOL GetWindowExtEx(HDC hdc, SIZE *size);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetViewportOrgEx(HDC hdc, LPPOINT pt);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old);
BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE *old);
BOOL GetViewportExtEx(HDC hdc, SIZE *size);
// The world transform applies in GM_ADVANCED only; going back to
// GM_COMPATIBLE needs the identity transform (else refused).
int SetGraphicsMode(HDC hdc, int mode);  // the previous mode, 0 on failure
int GetGraphicsMode(HDC hdc);
BOOL SetWorldTransform(HDC hdc, const XFORM *xf);
BOOL GetWorldTransform(HDC hdc, LPXFORM xf);
BOOL ModifyWorldTransform(HDC hdc, const XFORM *xf, DWORD mode);
BOOL CombineTransform(LPXFORM out, const XFORM *a, const XFORM *b);
// Logical to device and back, rounded to the nearest pixel.
BOOL LPtoDP(HDC hdc, LPPOINT pts, int count);
BOOL DPtoLP(HDC hdc, LPPOINT pts, int count);
// a x b / c from the 64-bit product, rounded half away from zero; -1
// when c is 0 or the result leaves 32 bits.
int MulDiv(int a, int b, int c);
}

// ---------------------------------------------------------------------------
// Attributes.

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// SetROP2 codes are the engine's R2_* (plat/ddi.h).

// Stretching modes: BLACKONWHITE, WHITEONBLACK, COLORONCOLOR and HALFTONE
// of plat/ddi.h; these are their old names.
constexpr int STRETCH_ANDSCANS = 1;
constexpr int STRETCH_ORSCANS = 2;
constexpr int STRETCH_DELETESCANS = 3;
constexpr int STRETCH_HALFTONE = 4;

// Text alignment.
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT GDI_ERROR_ALIGN = 0xFFFFFFFF;

extern "C" {
// Each Set call answers the previous value (CLR_INVALID, 0 or GDI_ERROR
// on failure).
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
int GetPolyFillMode(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
// Extra space: justification spreads `extra` logical units over `breaks`
// break characters of the next text; character extra is added after each
// character.
BOOL SetTextJustification(HDC hdc, int extra, int breaks);
int SetTextCharacterExtra(HDC hdc, int extra);
int GetTextCharacterExtra(HDC hdc);
// Where a brush's pattern starts, in device pixels.
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetBrushOrgEx(HDC hdc, LPPOINT pt);
BOOL SetColorAdjustment(HDC hdc, const COLORADJUSTMENT *ca);
BOOL GetColorAdjustment(HDC hdc, LPCOLORADJUSTMENT ca);
BOOL SetMiterLimit(HDC hdc, FLOAT limit, FLOAT *old);
BOOL GetMiterLimit(HDC hdc, FLOAT *limit);
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT pt);
}

// ---------------------------------------------------------------------------
// Objects.

// GetStockObject.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;

// GetCurrentObject and GetObjectType.
constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_DC = 3;
constexpr UINT OBJ_PAL = 5;
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;
constexpr UINT OBJ_REGION = 8;
constexpr UINT OBJ_MEMDC = 10;
constexpr UINT OBJ_EXTPEN = 11;
constexpr UINT OBJ_ENHMETAFILE = 13;

extern "C" {
// Stock objects are never deleted (DeleteObject answers TRUE and does
// nothing).
HGDIOBJ GetStockObject(int index);
// Pens, brushes, fonts and bitmaps answer the object they replace (NULL
// with ERROR_INVALID_HANDLE on failure; a bitmap only into a memory DC,
// and only one that no other DC holds); a region is copied as the clip
// region (SelectClipRgn) and answers the region kind.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
// An object selected into a DC is not deleted: FALSE, and it stays.
BOOL DeleteObject(HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
DWORD GetObjectType(HGDIOBJ obj);
// The object's description: LOGPEN or EXTLOGPEN (with its style
// entries), LOGBRUSH, LOGFONTW, BITMAP or DIBSECTION.  With buf NULL the
// size; otherwise the bytes copied (at most size), 0 on failure.
int GetObjectW(HGDIOBJ obj, int size, LPVOID buf);
}

// Pens.  Style in the low nibble, end cap and join in the next bytes.
constexpr DWORD PS_SOLID = 0;
constexpr DWORD PS_DASH = 1;
constexpr DWORD PS_DOT = 2;
constexpr DWORD PS_DASHDOT = 3;
constexpr DWORD PS_DASHDOTDOT = 4;
constexpr DWORD PS_NULL = 5;
constexpr DWORD PS_INSIDEFRAME = 6;
constexpr DWORD PS_USERSTYLE = 7;
constexpr DWORD PS_ALTERNATE = 8;
constexpr DWORD PS_STYLE_MASK = 0x0000000F;
constexpr DWORD PS_ENDCAP_ROUND = 0x00000000;
constexpr DWORD PS_ENDCAP_SQUARE = 0x00000100;
constexpr DWORD PS_ENDCAP_FLAT = 0x00000200;
constexpr DWORD PS_ENDCAP_MASK = 0x00000F00;
constexpr DWORD PS_JOIN_ROUND = 0x00000000;
constexpr DWORD PS_JOIN_BEVEL = 0x00001000;
constexpr DWORD PS_JOIN_MITER = 0x00002000;
constexpr DWORD PS_JOIN_MASK = 0x0000F000;
constexpr DWORD PS_COSMETIC = 0x00000000;
constexpr DWORD PS_GEOMETRIC = 0x00010000;
constexpr DWORD PS_TYPE_MASK = 0x000F0000;

// Brush styles and hatches.
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;
constexpr UINT BS_HATCHED = 2;
constexpr UINT BS_PATTERN = 3;
constexpr UINT BS_DIBPATTERNPT = 6;

constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;
constexpr int HS_BDIAGONAL = 3;
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;

// lbHatch: the hatch (BS_HATCHED), the pattern's HBITMAP (BS_PATTERN) or
// a packed DIB (BS_DIBPATTERNPT, lbColor DIB_RGB_COLORS).
struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};
using LPLOGBRUSH = LOGBRUSH *;

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;  // x is the width
    COLORREF lopnColor;
};
using LPLOGPEN = LOGPEN *;

struct EXTLOGPEN {
    DWORD elpPenStyle;
    DWORD elpWidth;
    UINT elpBrushStyle;
    COLORREF elpColor;
    ULONG_PTR elpHatch;
    DWORD elpNumEntries;
    DWORD elpStyleEntry[1];
};

extern "C" {
// A cosmetic pen for widths 0 and 1 (one pixel wide whatever the
// mapping); a wider one is geometric with round ends and joins, its width
// in logical units.  Styles PS_SOLID to PS_INSIDEFRAME.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN *lp);
// Cosmetic pens: width 1, a solid-colour brush, any style (PS_USERSTYLE
// with style entries in pixels, PS_ALTERNATE).  Geometric pens: width in
// logical units, any brush, end caps and joins, PS_USERSTYLE entries in
// logical units.  At most 16 style entries, none zero-sum.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH *brush, DWORD styleCount, const DWORD *styles);

HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// The bitmap's bits are copied; the bitmap may be deleted afterwards.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH *lb);
HBRUSH CreateDIBPatternBrushPt(const void *packedDib, UINT usage);
}

// ---------------------------------------------------------------------------
// Bitmaps and DIBs.

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;

constexpr DWORD CBM_INIT = 4;

// 40 bytes, as stored in files and journals.
#pragma pack(push, 2)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: top-down rows
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);
using LPBITMAPINFOHEADER = BITMAPINFOHEADER *;
using PBITMAPINFOHEADER = BITMAPINFOHEADER *;

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// The header and its colour table (biClrUsed entries, or 2^biBitCount
// when that is 0 and biBitCount is 8 or less; three masks for
// BI_BITFIELDS).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
using LPBITMAPINFO = BITMAPINFO *;
using PBITMAPINFO = BITMAPINFO *;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;  // rows padded to 2 bytes
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;  // a DIB section's bits, else NULL
};
using LPBITMAP = BITMAP *;

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

extern "C" {
// Device-dependent bitmaps: 1 plane of 1, 4, 8, 16, 24 or 32 bits.  bits:
// rows top-down, padded to 2 bytes (NULL: zeroes).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void *bits);
HBITMAP CreateBitmapIndirect(const BITMAP *bm);
// Of the DC's device format (a memory DC: its selected bitmap's format).
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// With CBM_INIT: a bitmap of the DIB's own depth and colour table,
// holding its pixels, so nothing is lost before a blit takes it to the
// device; without: CreateCompatibleBitmap of the header's size.  DIB
// readers check the header, colour table and bits against each other and
// the sizes they are given; RLE4 and RLE8 are decoded, BI_BITFIELDS
// honoured; a bad DIB gives NULL with ERROR_INVALID_PARAMETER.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *header, DWORD init, const void *bits,
                       const BITMAPINFO *info, UINT usage);
// A bitmap of the DIB's own format whose bits the caller reaches at
// *bits (bottom-up unless biHeight is negative), as the DIB lays them
// out.  hSection must be NULL.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *info, UINT usage, void **bits, HANDLE hSection,
                         DWORD offset);
// Scan lines of a DIB into a bitmap, or out of it (GetDIBits with bits
// NULL fills the header's size fields and the colour table).  Answer the
// lines copied, 0 on failure.
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void *bits, const BITMAPINFO *info,
              UINT usage);
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void *bits, LPBITMAPINFO info, UINT usage);
LONG GetBitmapBits(HBITMAP bitmap, LONG size, void *bits);
// The colour at a pixel of a memory DC's bitmap (CLR_INVALID outside it
// or the clip, and on printer DCs); SetPixel answers the colour set.
COLORREF GetPixel(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
}

// Ternary raster operations: the ROP3 in bits 16 to 23 (the rest is not
// read).
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

extern "C" {
// Raster operations on a logical rectangle (mapped to device pixels, its
// corners put in order), inside the clip: with the DC's brush (PatBlt),
// and with a source DC (a memory DC, at the source's logical point mapped
// through its own mapping).  BitBlt with a source of the same size
// becomes DrvCopyBits or DrvBitBlt; StretchBlt and differing sizes
// DrvStretchBlt with the DC's stretching mode and colour adjustment, or
// the engine's own where the driver declines.
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC hdc, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop);
// A DIB (its header, colour table and bits, checked against each other)
// stretched onto the logical rectangle; a negative height is a top-down
// DIB; RLE4 and RLE8 are decoded; the source rectangle counts from the
// DIB's lower left corner for a bottom-up DIB, as GDI always has.
// Answers the source lines drawn, or GDI_ERROR (0 for nothing to draw).
int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
                  int SrcHeight, const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop);
// StretchDIBits at 1:1 with SRCCOPY of lines start to start + lines of
// the DIB.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan,
                      UINT cLines, const void *bits, const BITMAPINFO *info, UINT usage);
// PatBlt with a brush over a logical rectangle (right and bottom
// exclusive), and a frame of one device pixel.
int FillRect(HDC hdc, const RECT *rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT *rect, HBRUSH brush);
}

// ---------------------------------------------------------------------------
// Lines, shapes and paths.

// PolyDraw point types.
constexpr BYTE PT_CLOSEFIGURE = 0x01;
constexpr BYTE PT_LINETO = 0x02;
constexpr BYTE PT_BEZIERTO = 0x04;
constexpr BYTE PT_MOVETO = 0x06;

extern "C" {
// Lines go from the current position; figures are stroked with the pen
// and (Rectangle, Ellipse, Polygon, PolyPolygon) filled with the brush in
// the polygon fill mode.  Rectangle and Ellipse fill right and bottom
// exclusive in GM_COMPATIBLE, as GDI always has.  Inside BeginPath and
// EndPath the calls add to the path instead of drawing.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT *pts, int count);
BOOL PolylineTo(HDC hdc, const POINT *pts, DWORD count);
// Bézier curves: a start point and three points per curve (PolyBezier);
// from the current position (PolyBezierTo, count a multiple of 3).
BOOL PolyBezier(HDC hdc, const POINT *pts, DWORD count);
BOOL PolyBezierTo(HDC hdc, const POINT *pts, DWORD count);
// Points with PT_* types; a PT_BEZIERTO must come in threes.  A bad type
// draws nothing and answers FALSE.
BOOL PolyDraw(HDC hdc, const POINT *pts, const BYTE *types, int count);
BOOL Polygon(HDC hdc, const POINT *pts, int count);
BOOL PolyPolygon(HDC hdc, const POINT *pts, const INT *counts, int polys);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);

// The path of a DC: BeginPath drops an old one; EndPath closes it for
// use.  FillPath, StrokePath, StrokeAndFillPath and SelectClipPath use
// it up (closing open figures for filling); FlattenPath turns its curves
// into lines.  Calls out of order fail with ERROR_CAN_NOT_COMPLETE.
BOOL BeginPath(HDC hdc);
BOOL EndPath(HDC hdc);
BOOL AbortPath(HDC hdc);
BOOL CloseFigure(HDC hdc);
BOOL FillPath(HDC hdc);
BOOL StrokePath(HDC hdc);
BOOL StrokeAndFillPath(HDC hdc);
BOOL FlattenPath(HDC hdc);
// The path's points in logical coordinates with PT_* types; with count 0
// the number of points.  -1 on failure.
int GetPath(HDC hdc, LPPOINT pts, LPBYTE types, int count);
// The path, scan-converted in the polygon fill mode (curves flattened),
// as a region in device coordinates.
HRGN PathToRegion(HDC hdc);
}

constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_CAN_NOT_COMPLETE = 1003;

// ---------------------------------------------------------------------------
// Regions and clipping.  A region is a set of device-pixel rectangles
// (right and bottom exclusive) kept as bands of disjoint rectangles.

constexpr int ERROR_REGION = 0;  // the region calls' failure answer
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

extern "C" {
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT *rect);
// A polygon scan-converted in ALTERNATE or WINDING mode: the pixels whose
// centres lie inside.
HRGN CreatePolygonRgn(const POINT *pts, int count, int mode);
// dst = src1 op src2 (src2 unused for RGN_COPY); answers the kind.
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int GetRgnBox(HRGN rgn, LPRECT rect);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL EqualRgn(HRGN a, HRGN b);
// Region drawing on a DC (device coordinates of the region).
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
BOOL PaintRgn(HDC hdc, HRGN rgn);

// The clip region, in device coordinates: NULL removes it (RGN_COPY);
// otherwise the region is copied.  Every drawing call is clipped to it
// and to the surface.  Answers the kind of the new clip.
int SelectClipRgn(HDC hdc, HRGN rgn);
int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode);
// Logical rectangles, mapped to device pixels.
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC hdc, int dx, int dy);
// The path (used up) as a region combined with the clip by mode.
BOOL SelectClipPath(HDC hdc, int mode);
// The box of what can be drawn, in logical coordinates.
int GetClipBox(HDC hdc, LPRECT rect);
// Copies the clip into rgn: 1, 0 when there is no clip, -1 on failure.
int GetClipRgn(HDC hdc, HRGN rgn);
}

// ---------------------------------------------------------------------------
// Fonts and text.  Fonts are realised by the platform's font engine
// against the DC's device fonts (through the driver's font queries) and
// the system's TrueType fonts.  The mapping sizes the glyphs (by the
// magnitude of its scales) but never turns or mirrors them: under a
// mapping turned by 180 degrees (both extents negative) text stays
// upright unless the font's escapement turns it, as the journal player's
// turned pages expect.  In GM_ADVANCED a world transform other than the
// identity turns and shears them as well.  lfEscapement turns the
// baseline on the device, counterclockwise.

// LOGFONTW (plat/ddi.h) fields.
constexpr BYTE OUT_STRING_PRECIS = 1;
constexpr BYTE OUT_CHARACTER_PRECIS = 2;
constexpr BYTE OUT_STROKE_PRECIS = 3;
constexpr BYTE OUT_RASTER_PRECIS = 6;
constexpr BYTE OUT_OUTLINE_PRECIS = 8;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_CHARACTER_PRECIS = 1;
constexpr BYTE CLIP_STROKE_PRECIS = 2;
constexpr BYTE CLIP_LH_ANGLES = 0x10;
constexpr BYTE CLIP_TT_ALWAYS = 0x20;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE DRAFT_QUALITY = 1;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_EXTRABOLD = 800;
constexpr LONG FW_HEAVY = 900;

// tmPitchAndFamily bits (TMPF_*), the output precisions the font
// mapper reads and the font types: plat/fontmap.h.

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
using LPTEXTMETRICW = TEXTMETRICW *;

// Font enumeration: the face's logical font (ENUMLOGFONTW of
// plat/fontenum.h, which starts with the LOGFONTW), its metrics and its
// type.
struct NEWTEXTMETRICW {
    TEXTMETRICW tm;
    DWORD ntmFlags;
    UINT ntmSizeEM;
    UINT ntmCellHeight;
    UINT ntmAvgWidth;
};

struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
};

// lf: an ENUMLOGFONTEXW (EnumFontFamiliesExW) or ENUMLOGFONTW (the
// others); tm: a NEWTEXTMETRICW.  Returning 0 stops the enumeration.
using FONTENUMPROCW = int (*)(const LOGFONTW *lf, const TEXTMETRICW *tm, DWORD fontType, LPARAM lParam);

// ExtTextOutW options.
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
constexpr UINT ETO_GLYPH_INDEX = 0x0010;
constexpr UINT ETO_PDY = 0x2000;

struct ABC {
    int abcA;
    UINT abcB;
    int abcC;
};

extern "C" {
// The logical font is kept as given (its height in logical units:
// negative for the em height, positive for the cell height, 0 for a
// default); it is realised for a DC when selected or used.
HFONT CreateFontIndirectW(const LOGFONTW *lf);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
// Text at (x, y) aligned by the text alignment, in the selected font and
// the text colour, its background filled in OPAQUE mode; with dx the
// advance of each character (logical units; with ETO_PDY pairs of x and
// y advances, of which the x advances are used); ETO_OPAQUE fills rect
// with the background colour (also with no characters), ETO_CLIPPED
// clips the text to it; ETO_GLYPH_INDEX:
// the values are glyph indices of the font.  The engine lays the string
// out and hands it to DrvTextOut.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT *rect, LPCWSTR str, UINT count, const INT *dx);
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR str, int count);
// Metrics of the selected font as realised on the DC, in logical units.
BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR str, int count, SIZE *size);
// The selected font's face name (at most count characters with the
// terminator); answers the characters copied, or with buf NULL the
// length with the terminator.
int GetTextFaceW(HDC hdc, int count, LPWSTR buf);
BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, INT *widths);
BOOL GetCharABCWidthsW(HDC hdc, UINT first, UINT last, ABC *abc);

// The DC's fonts: device fonts of the driver, then the system's TrueType
// fonts (each face once, in its character sets).  face NULL (or lf's
// empty face name) lists one face per family; a face name lists that
// family's faces.  Answers the last callback's answer.
int EnumFontFamiliesExW(HDC hdc, const LOGFONTW *lf, FONTENUMPROCW proc, LPARAM lParam, DWORD flags);
int EnumFontFamiliesW(HDC hdc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam);
int EnumFontsW(HDC hdc, LPCWSTR face, FONTENUMPROCW proc, LPARAM lParam);

// TrueType fonts for this process only.  AddFontResourceA takes a font
// resource file that CreateScalableFontResourceA made for a TrueType
// file (or the TrueType file itself); the font is checked as any font
// file is, and is never copied into the system's font folders.  Answers
// the number of faces added (0 on failure) and TRUE or FALSE.  hidden 1:
// the font is not listed by the enumeration calls.  Names are UTF-8.
int AddFontResourceA(LPCSTR file);
BOOL RemoveFontResourceA(LPCSTR file);
BOOL CreateScalableFontResourceA(DWORD hidden, LPCSTR resourceFile, LPCSTR fontFile, LPCSTR currentPath);
// A font from memory for this process; *count receives the faces.
HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID reserved, DWORD *count);
BOOL RemoveFontMemResourceEx(HANDLE font);
}

// ---------------------------------------------------------------------------
// Metafiles.  A Windows metafile's records are played as drawing calls
// on the DC: the record kinds of window origin and extent, background
// mode, text colour, pens, brushes and fonts (create, select, delete),
// rectangles, polygons, polylines, lines, ellipses and text.  Other
// records are skipped.

struct METAFILEPICT {
    LONG mm;
    LONG xExt;
    LONG yExt;
    HANDLE hMF;
};

extern "C" {
// A copy of the Windows metafile's bytes (without a placeable header),
// checked record by record: NULL with ERROR_INVALID_DATA when a record's
// size leaves the data.
HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE *data, HDC hdcRef, const METAFILEPICT *mfp);
// Plays the metafile so that its window fills rect (logical units of
// hdc); the DC's state is saved and restored around it.
BOOL PlayEnhMetaFile(HDC hdc, HENHMETAFILE hemf, const RECT *rect);
BOOL DeleteEnhMetaFile(HENHMETAFILE hemf);
}

// ---------------------------------------------------------------------------
// The platform's views for its other libraries and for tests.

namespace plat {
class PrinterDC;
}

namespace plat::gdi {

// The engine's front end of a printer or information DC (NULL for other
// DCs): tests set band hooks on it and read its GDIINFO.
PrinterDC *FrontEndOf(HDC hdc);

// The engine surface of a bitmap (locked while the bitmap lives), for
// tests that read pixels.
SURFOBJ *SurfaceOfBitmap(HBITMAP bitmap);

// Live GDI objects and DCs of the process, to prove that callers release
// what they make (stock objects not counted).
size_t LiveObjects();
size_t LiveDCs();

// A picture of pixels (0x00RRGGBB, rows top-down) as the bytes of a PNG
// file: 8-bit RGB, one zlib stream.  False for an empty or huge picture.
bool EncodePng(LONG cx, LONG cy, const uint32_t *pixels, std::vector<BYTE> &out);
// The bitmap's pixels written as a PNG file; FALSE with the last error.
BOOL SaveBitmapPng(HBITMAP bitmap, const std::string &path);

}  // namespace plat::gdi
