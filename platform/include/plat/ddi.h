// The device driver interface between the graphics engine and a graphics
// library: the enable records, the device capability records, the objects
// the engine hands to drawing calls, and the signatures of the library's
// entry points.
//
// Records that hold pointers use the machine's natural layout; the
// capability records keep the sizes drivers write them in (GDIINFO 264
// bytes, DEVINFO with its palette handle at byte 296).  Objects that later
// work fills in further are declared with the fields known so far.
#pragma once

#include "plat/devmode.h"
#include "plat/fontobj.h"
#include "plat/halftone.h"
#include "plat/types.h"

// ---------------------------------------------------------------------------
// Versions.  The engine passes its version to DrvEnableDriver; a driver
// answers the version it was written for in DRVENABLEDATA.

constexpr ULONG DDI_DRIVER_VERSION_NT4 = 0x00020000;
constexpr ULONG DDI_DRIVER_VERSION_NT5 = 0x00030000;

// ---------------------------------------------------------------------------
// Entry point indices: the position of each DDI function in the engine's
// dispatch table.

constexpr ULONG INDEX_DrvEnablePDEV = 0;
constexpr ULONG INDEX_DrvCompletePDEV = 1;
constexpr ULONG INDEX_DrvDisablePDEV = 2;
constexpr ULONG INDEX_DrvEnableSurface = 3;
constexpr ULONG INDEX_DrvDisableSurface = 4;
constexpr ULONG INDEX_DrvResetPDEV = 7;
constexpr ULONG INDEX_DrvDisableDriver = 8;
constexpr ULONG INDEX_DrvRealizeBrush = 12;
constexpr ULONG INDEX_DrvDitherColor = 13;
constexpr ULONG INDEX_DrvStrokePath = 14;
constexpr ULONG INDEX_DrvFillPath = 15;
constexpr ULONG INDEX_DrvStrokeAndFillPath = 16;
constexpr ULONG INDEX_DrvPaint = 17;
constexpr ULONG INDEX_DrvBitBlt = 18;
constexpr ULONG INDEX_DrvCopyBits = 19;
constexpr ULONG INDEX_DrvStretchBlt = 20;
constexpr ULONG INDEX_DrvTextOut = 23;
constexpr ULONG INDEX_DrvEscape = 24;
constexpr ULONG INDEX_DrvDrawEscape = 25;
constexpr ULONG INDEX_DrvQueryFont = 26;
constexpr ULONG INDEX_DrvQueryFontTree = 27;
constexpr ULONG INDEX_DrvQueryFontData = 28;
constexpr ULONG INDEX_DrvSendPage = 32;
constexpr ULONG INDEX_DrvStartPage = 33;
constexpr ULONG INDEX_DrvEndDoc = 34;
constexpr ULONG INDEX_DrvStartDoc = 35;
constexpr ULONG INDEX_DrvGetGlyphMode = 37;
constexpr ULONG INDEX_DrvFontManagement = 47;
constexpr ULONG INDEX_DrvQueryAdvanceWidths = 53;
constexpr ULONG INDEX_DrvStartBanding = 57;
constexpr ULONG INDEX_DrvNextBand = 58;
constexpr ULONG INDEX_DrvQuerySpoolType = 62;
// Room for every index the engine knows; entries at or above are ignored.
constexpr ULONG INDEX_LAST = 89;

// ---------------------------------------------------------------------------
// Enable records.

struct DRVFN {
    ULONG iFunc;  // INDEX_Drv*
    PFN pfn;
};
using PDRVFN = DRVFN *;

struct DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;         // entries in pdrvfn
    DRVFN *pdrvfn;   // owned by the driver, read once by the engine
};
using PDRVENABLEDATA = DRVENABLEDATA *;
static_assert(offsetof(DRVENABLEDATA, pdrvfn) == 8);

// ---------------------------------------------------------------------------
// Logical font, as DEVINFO carries the device's default fonts.

constexpr size_t LF_FACESIZE = 32;

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92);
static_assert(offsetof(LOGFONTW, lfFaceName) == 28);
using PLOGFONTW = LOGFONTW *;
using LPLOGFONTW = LOGFONTW *;

// ---------------------------------------------------------------------------
// Device capabilities written by DrvEnablePDEV.

// ulTechnology.
constexpr ULONG DT_PLOTTER = 0;
constexpr ULONG DT_RASDISPLAY = 1;
constexpr ULONG DT_RASPRINTER = 2;

// ulPrimaryOrder.
constexpr ULONG PRIMARY_ORDER_ABC = 0;
constexpr ULONG PRIMARY_ORDER_ACB = 1;
constexpr ULONG PRIMARY_ORDER_BAC = 2;
constexpr ULONG PRIMARY_ORDER_BCA = 3;
constexpr ULONG PRIMARY_ORDER_CBA = 4;
constexpr ULONG PRIMARY_ORDER_CAB = 5;

// ulHTOutputFormat.
constexpr ULONG HT_FORMAT_1BPP = 0;
constexpr ULONG HT_FORMAT_4BPP = 2;
constexpr ULONG HT_FORMAT_4BPP_IRGB = 3;
constexpr ULONG HT_FORMAT_8BPP = 4;
constexpr ULONG HT_FORMAT_16BPP = 5;
constexpr ULONG HT_FORMAT_24BPP = 6;
constexpr ULONG HT_FORMAT_32BPP = 7;

// flHTFlags.
constexpr FLONG HT_FLAG_SQUARE_DEVICE_PEL = 0x00000001;
constexpr FLONG HT_FLAG_HAS_BLACK_DYE = 0x00000002;
constexpr FLONG HT_FLAG_ADDITIVE_PRIMS = 0x00000004;

// GDIINFO flTextCaps bits (TEXTCAPS): what the device does with its own
// fonts, which the font mapper heeds.
constexpr int TC_OP_CHARACTER = 0x0001;
constexpr int TC_OP_STROKE = 0x0002;
constexpr int TC_CP_STROKE = 0x0004;
constexpr int TC_CR_90 = 0x0008;
constexpr int TC_CR_ANY = 0x0010;
constexpr int TC_SF_X_YINDEP = 0x0020;
constexpr int TC_SA_DOUBLE = 0x0040;
constexpr int TC_SA_INTEGER = 0x0080;
constexpr int TC_SA_CONTIN = 0x0100;
constexpr int TC_EA_DOUBLE = 0x0200;
constexpr int TC_IA_ABLE = 0x0400;
constexpr int TC_UA_ABLE = 0x0800;
constexpr int TC_SO_ABLE = 0x1000;
constexpr int TC_RA_ABLE = 0x2000;
constexpr int TC_VA_ABLE = 0x4000;

// 264 bytes.  Sizes in ulHorzSize/ulVertSize are millimetres, or
// micrometres when negative.
struct GDIINFO {
    ULONG ulVersion;           // 0
    ULONG ulTechnology;        // 4
    ULONG ulHorzSize;          // 8
    ULONG ulVertSize;          // 12
    ULONG ulHorzRes;           // 16
    ULONG ulVertRes;           // 20
    ULONG cBitsPixel;          // 24
    ULONG cPlanes;             // 28
    ULONG ulNumColors;         // 32
    ULONG flRaster;            // 36
    ULONG ulLogPixelsX;        // 40
    ULONG ulLogPixelsY;        // 44
    ULONG flTextCaps;          // 48
    ULONG ulDACRed;            // 52
    ULONG ulDACGreen;          // 56
    ULONG ulDACBlue;           // 60
    ULONG ulAspectX;           // 64
    ULONG ulAspectY;           // 68
    ULONG ulAspectXY;          // 72
    LONG xStyleStep;           // 76
    LONG yStyleStep;           // 80
    LONG denStyleStep;         // 84
    POINTL ptlPhysOffset;      // 88
    SIZEL szlPhysSize;         // 96
    ULONG ulNumPalReg;         // 104
    COLORINFO ciDevice;        // 108
    ULONG ulDevicePelsDPI;     // 228
    ULONG ulPrimaryOrder;      // 232
    ULONG ulHTPatternSize;     // 236
    ULONG ulHTOutputFormat;    // 240
    ULONG flHTFlags;           // 244
    ULONG ulVRefresh;          // 248
    ULONG ulBltAlignment;      // 252
    ULONG ulPanningHorzRes;    // 256
    ULONG ulPanningVertRes;    // 260
};
static_assert(sizeof(GDIINFO) == 264);
static_assert(offsetof(GDIINFO, ciDevice) == 108);
static_assert(offsetof(GDIINFO, ulDevicePelsDPI) == 228);
using PGDIINFO = GDIINFO *;

// flGraphicsCaps.
constexpr FLONG GCAPS_BEZIERS = 0x00000001;
constexpr FLONG GCAPS_GEOMETRICWIDE = 0x00000002;
constexpr FLONG GCAPS_ALTERNATEFILL = 0x00000004;
constexpr FLONG GCAPS_WINDINGFILL = 0x00000008;
constexpr FLONG GCAPS_HALFTONE = 0x00000010;
constexpr FLONG GCAPS_COLOR_DITHER = 0x00000020;
constexpr FLONG GCAPS_HORIZSTRIKE = 0x00000040;
constexpr FLONG GCAPS_VERTSTRIKE = 0x00000080;
constexpr FLONG GCAPS_OPAQUERECT = 0x00000100;
constexpr FLONG GCAPS_VECTORFONT = 0x00000200;
constexpr FLONG GCAPS_MONO_DITHER = 0x00000400;
constexpr FLONG GCAPS_DONTJOURNAL = 0x00002000;
constexpr FLONG GCAPS_ARBRUSHOPAQUE = 0x00008000;
constexpr FLONG GCAPS_HIGHRESTEXT = 0x00040000;
constexpr FLONG GCAPS_PALMANAGED = 0x00080000;
constexpr FLONG GCAPS_DITHERONREALIZE = 0x00200000;

// The palette handle sits behind the 296 bytes a 32-bit driver writes,
// so a driver copies the record whole (up to the engine's size), never a
// fixed 296 bytes.
struct DEVINFO {
    FLONG flGraphicsCaps;      // 0
    LOGFONTW lfDefaultFont;    // 4
    LOGFONTW lfAnsiVarFont;    // 96
    LOGFONTW lfAnsiFixFont;    // 188
    ULONG cFonts;              // 280; (ULONG)-1: the engine asks DrvQueryFont
    ULONG iDitherFormat;       // 284; BMF_*
    USHORT cxDither;           // 288
    USHORT cyDither;           // 290
    HPALETTE hpalDefault;      // 296
};
static_assert(offsetof(DEVINFO, cFonts) == 280);
static_assert(offsetof(DEVINFO, cxDither) == 288);
static_assert(offsetof(DEVINFO, hpalDefault) == 296);
using PDEVINFO = DEVINFO *;

// Hatch patterns the engine offers DrvEnablePDEV to replace.
constexpr ULONG HS_DDI_MAX = 6;

// ---------------------------------------------------------------------------
// Surfaces.

// iBitmapFormat.
constexpr ULONG BMF_1BPP = 1;
constexpr ULONG BMF_4BPP = 2;
constexpr ULONG BMF_8BPP = 3;
constexpr ULONG BMF_16BPP = 4;
constexpr ULONG BMF_24BPP = 5;
constexpr ULONG BMF_32BPP = 6;
constexpr ULONG BMF_4RLE = 7;
constexpr ULONG BMF_8RLE = 8;

// EngCreateBitmap flags; fjBitmap keeps BMF_TOPDOWN.
constexpr FLONG BMF_TOPDOWN = 0x0001;
constexpr FLONG BMF_NOZEROINIT = 0x0002;
constexpr FLONG BMF_DONTCACHE = 0x0004;
constexpr FLONG BMF_USERMEM = 0x0008;

// iType.
constexpr USHORT STYPE_BITMAP = 0;
constexpr USHORT STYPE_DEVICE = 1;
constexpr USHORT STYPE_DEVBITMAP = 3;

// The drawing calls a surface sends to its driver (EngAssociateSurface).
constexpr FLONG HOOK_BITBLT = 0x00000001;
constexpr FLONG HOOK_STRETCHBLT = 0x00000002;
constexpr FLONG HOOK_PLGBLT = 0x00000004;
constexpr FLONG HOOK_TEXTOUT = 0x00000008;
constexpr FLONG HOOK_PAINT = 0x00000010;
constexpr FLONG HOOK_STROKEPATH = 0x00000020;
constexpr FLONG HOOK_FILLPATH = 0x00000040;
constexpr FLONG HOOK_STROKEANDFILLPATH = 0x00000080;
constexpr FLONG HOOK_LINETO = 0x00000100;
constexpr FLONG HOOK_COPYBITS = 0x00000400;

struct SURFOBJ {
    DHSURF dhsurf;        // the driver's handle of a device surface
    HSURF hsurf;
    DHPDEV dhpdev;        // the driver's PDEV of the associated device
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;         // bytes of the bits (bitmaps)
    PVOID pvBits;         // first byte of the bits
    PVOID pvScan0;        // first byte of the top row
    LONG lDelta;          // bytes from one row to the next, down the image
    ULONG iUniq;
    ULONG iBitmapFormat;  // BMF_*
    USHORT iType;         // STYPE_*
    USHORT fjBitmap;      // BMF_TOPDOWN
};
using PSURFOBJ = SURFOBJ *;

// ---------------------------------------------------------------------------
// Palettes.

constexpr ULONG PAL_INDEXED = 0x00000001;
constexpr ULONG PAL_BITFIELDS = 0x00000002;
constexpr ULONG PAL_RGB = 0x00000004;
constexpr ULONG PAL_BGR = 0x00000008;

// ---------------------------------------------------------------------------
// Drawing objects.  The engine builds them for each call; drivers read
// them and use the engine's services to enumerate what they describe.

using FIX = LONG;       // 28.4 fixed point
using HGLYPH = ULONG;
using MIX = ULONG;      // two ROP2 codes: foreground low byte, background next
using ROP4 = ULONG;
using FLOATL = FLOAT;

struct POINTFIX {
    FIX x;
    FIX y;
};
using PPOINTFIX = POINTFIX *;

struct RECTFX {
    FIX xLeft;
    FIX yTop;
    FIX xRight;
    FIX yBottom;
};
using PRECTFX = RECTFX *;

union FLOAT_LONG {
    FLOATL e;
    LONG l;
};

// iSolidColor of a brush that is not a solid colour.
constexpr ULONG BRUSHOBJ_NOT_SOLID = 0xFFFFFFFF;

// A brush.  iSolidColor is a colour of the device's palette (an index
// for an indexed palette, else the RGB value in the palette's order), or
// BRUSHOBJ_NOT_SOLID for hatches, patterns and dithered colours, whose
// realization the driver makes on demand (BRUSHOBJ_pvGetRbrush).
struct BRUSHOBJ {
    ULONG iSolidColor;
    PVOID pvRbrush;       // the driver's realization, once asked for
    FLONG flColorType;
};

// DrvRealizeBrush's iHatch: 0 to HS_DDI_MAX - 1 name the engine's hatch
// patterns (1 bits are the lines, drawn in colour index 1 of the
// translation, the gaps in index 0); HS_DDI_MAX for a pattern brush;
// RB_DITHERCOLOR with the RGB colour for a colour the driver dithered.
constexpr ULONG RB_DITHERCOLOR = 0x80000000;

// The hatch patterns, 8 x 8 pixels, one byte per row, 1 = line.
constexpr ULONG HS_HORIZONTAL_DDI = 0;
constexpr ULONG HS_VERTICAL_DDI = 1;
constexpr ULONG HS_FDIAGONAL_DDI = 2;
constexpr ULONG HS_BDIAGONAL_DDI = 3;
constexpr ULONG HS_CROSS_DDI = 4;
constexpr ULONG HS_DIAGCROSS_DDI = 5;

// DrvDitherColor.  iMode.
constexpr ULONG DM_DEFAULT = 0x00000000;
constexpr ULONG DM_MONOCHROME = 0x00000001;
// Answers: DCR_SOLID leaves the colour to the engine (the nearest
// palette colour); DCR_DRIVER and DCR_HALFTONE mean the driver wrote a
// cxDither x cyDither pattern in DEVINFO's iDitherFormat to pul (rows
// padded to 4 bytes, top row first), which becomes the brush's pattern.
constexpr ULONG DCR_SOLID = 0;
constexpr ULONG DCR_DRIVER = 1;
constexpr ULONG DCR_HALFTONE = 2;

// Raster operations.  A ROP3 is the truth table of pattern P, source S
// and destination D: bit (P << 2 | S << 1 | D) of the code is the
// result.  A ROP4 holds the ROP3 for mask bits 1 in its low byte and the
// one for mask bits 0 in the next; equal bytes need no mask.
constexpr ROP4 ROP4_BLACKNESS = 0x0000;
constexpr ROP4 ROP4_NOTSRCERASE = 0x1111;
constexpr ROP4 ROP4_NOTSRCCOPY = 0x3333;
constexpr ROP4 ROP4_SRCERASE = 0x4444;
constexpr ROP4 ROP4_DSTINVERT = 0x5555;
constexpr ROP4 ROP4_PATINVERT = 0x5A5A;
constexpr ROP4 ROP4_SRCINVERT = 0x6666;
constexpr ROP4 ROP4_SRCAND = 0x8888;
constexpr ROP4 ROP4_MERGEPAINT = 0xBBBB;
constexpr ROP4 ROP4_MERGECOPY = 0xC0C0;
constexpr ROP4 ROP4_SRCCOPY = 0xCCCC;
constexpr ROP4 ROP4_SRCPAINT = 0xEEEE;
constexpr ROP4 ROP4_PATCOPY = 0xF0F0;
constexpr ROP4 ROP4_PATPAINT = 0xFBFB;
constexpr ROP4 ROP4_WHITENESS = 0xFFFF;

// ROP2 codes: the two bytes of a MIX (foreground in the low byte,
// background in the next) are each one of these.
constexpr ULONG R2_BLACK = 1;
constexpr ULONG R2_NOTMERGEPEN = 2;
constexpr ULONG R2_MASKNOTPEN = 3;
constexpr ULONG R2_NOTCOPYPEN = 4;
constexpr ULONG R2_MASKPENNOT = 5;
constexpr ULONG R2_NOT = 6;
constexpr ULONG R2_XORPEN = 7;
constexpr ULONG R2_NOTMASKPEN = 8;
constexpr ULONG R2_MASKPEN = 9;
constexpr ULONG R2_NOTXORPEN = 10;
constexpr ULONG R2_NOP = 11;
constexpr ULONG R2_MERGENOTPEN = 12;
constexpr ULONG R2_COPYPEN = 13;
constexpr ULONG R2_MERGEPENNOT = 14;
constexpr ULONG R2_MERGEPEN = 15;
constexpr ULONG R2_WHITE = 16;

// Stretching modes (EngStretchBlt's iMode).
constexpr ULONG BLACKONWHITE = 1;
constexpr ULONG WHITEONBLACK = 2;
constexpr ULONG COLORONCOLOR = 3;
constexpr ULONG HALFTONE = 4;

// iDComplexity.
constexpr BYTE DC_TRIVIAL = 0;
constexpr BYTE DC_RECT = 1;
constexpr BYTE DC_COMPLEX = 3;
// iFComplexity.
constexpr BYTE FC_RECT = 1;
constexpr BYTE FC_RECT4 = 2;
constexpr BYTE FC_COMPLEX = 3;
// iMode.
constexpr BYTE TC_RECTANGLES = 0;
constexpr BYTE TC_PATHOBJ = 2;

struct CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;      // bounds of the region, right and bottom exclusive
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
};

// CLIPOBJ_cEnumStart.  iType.
constexpr ULONG CT_RECTANGLES = 0;
// iDirection: the order of the rectangles (rows top to bottom or bottom
// to top, each row left to right or right to left).
constexpr ULONG CD_RIGHTDOWN = 0;
constexpr ULONG CD_LEFTDOWN = 1;
constexpr ULONG CD_RIGHTUP = 2;
constexpr ULONG CD_LEFTUP = 3;
constexpr ULONG CD_ANY = 4;
// cEnumStart's answer when the rectangles outnumber cLimit.
constexpr ULONG CLIPOBJ_ENUM_LIMIT = 0xFFFFFFFF;

// What CLIPOBJ_bEnum writes: a count and that many rectangles, as many
// as the caller's buffer holds.
struct ENUMRECTS {
    ULONG c;
    RECTL arcl[1];
};

// flXlate.
constexpr FLONG XO_TRIVIAL = 0x00000001;
constexpr FLONG XO_TABLE = 0x00000002;
constexpr FLONG XO_TO_MONO = 0x00000004;

// Colour translation from a source's palette to the target's.  A table
// (XO_TABLE) maps each source index to a target colour; iSrcType and
// iDstType are the palettes' PAL_* modes.
struct XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;
    ULONG *pulXlate;
};

// XLATEOBJ_cGetPalette.  iPal.
constexpr ULONG XO_SRCPALETTE = 1;
constexpr ULONG XO_DESTPALETTE = 2;
constexpr ULONG XO_DESTDCPALETTE = 3;
constexpr ULONG XO_SRCBITFIELDS = 4;
constexpr ULONG XO_DESTBITFIELDS = 5;

// fl.
constexpr FLONG PO_BEZIERS = 0x00000001;
constexpr FLONG PO_ELLIPSE = 0x00000002;
constexpr FLONG PO_ALL_INTEGERS = 0x00000004;

// A path: figures of lines and cubic Bezier curves, points in 28.4
// device coordinates.  cCurves counts lines and curves.
struct PATHOBJ {
    FLONG fl;
    ULONG cCurves;
};

// PATHDATA flags.
constexpr FLONG PD_BEGINSUBPATH = 0x00000001;
constexpr FLONG PD_ENDSUBPATH = 0x00000002;
constexpr FLONG PD_RESETSTYLE = 0x00000004;
constexpr FLONG PD_CLOSEFIGURE = 0x00000008;
constexpr FLONG PD_BEZIERS = 0x00000010;
constexpr FLONG PD_ALL = 0x0000001F;

// One run of points of a figure: with PD_BEGINSUBPATH the first point is
// where the figure starts; with PD_BEZIERS the points after that come in
// threes (two control points and an end point).
struct PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX *pptfx;
};
using PPATHDATA = PATHDATA *;

// Fill modes (flOptions of the fill calls).
constexpr FLONG FP_ALTERNATEMODE = 0x00000001;
constexpr FLONG FP_WINDINGMODE = 0x00000002;

// A world-to-device transform: x' = eM11 x + eM21 y + eDx,
// y' = eM12 x + eM22 y + eDy.
struct XFORML {
    FLOATL eM11;
    FLOATL eM12;
    FLOATL eM21;
    FLOATL eM22;
    FLOATL eDx;
    FLOATL eDy;
};
using PXFORML = XFORML *;

struct XFORMOBJ {
    ULONG ulReserved;
};

// XFORMOBJ_iGetXform answers.
constexpr ULONG GX_IDENTITY = 0;
constexpr ULONG GX_OFFSET = 1;
constexpr ULONG GX_SCALE = 2;
constexpr ULONG GX_GENERAL = 3;
// XFORMOBJ_bApplyXform modes: vectors of LONG (POINTL) through the matrix
// or its inverse, or POINTL to POINTFIX and back.
constexpr ULONG XF_LTOL = 0;
constexpr ULONG XF_INV_LTOL = 1;
constexpr ULONG XF_LTOFX = 2;
constexpr ULONG XF_INV_FXTOL = 3;

// fl.
constexpr FLONG LA_GEOMETRIC = 0x00000001;
constexpr FLONG LA_ALTERNATE = 0x00000002;
constexpr FLONG LA_STARTGAP = 0x00000004;
constexpr FLONG LA_STYLED = 0x00000008;

// iJoin.
constexpr ULONG JOIN_ROUND = 0;
constexpr ULONG JOIN_BEVEL = 1;
constexpr ULONG JOIN_MITER = 2;
// iEndCap.
constexpr ULONG ENDCAP_ROUND = 0;
constexpr ULONG ENDCAP_SQUARE = 1;
constexpr ULONG ENDCAP_BUTT = 2;

struct LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;    // l for cosmetic, e for geometric lines
    FLOATL eMiterLimit;
    ULONG cstyle;
    FLOAT_LONG *pstyle;
    FLOAT_LONG elStyleState;
};

// Font records: plat/fontobj.h.

// flFontType.
constexpr FLONG FO_TYPE_RASTER = 0x00000001;
constexpr FLONG FO_TYPE_DEVICE = 0x00000002;
constexpr FLONG FO_TYPE_TRUETYPE = 0x00000004;
constexpr FLONG FO_SIM_BOLD = 0x00002000;
constexpr FLONG FO_SIM_ITALIC = 0x00004000;

// DrvGetGlyphMode answers.
constexpr ULONG FO_HGLYPHS = 0;
constexpr ULONG FO_GLYPHBITS = 1;
constexpr ULONG FO_PATHOBJ = 2;

struct FONTOBJ {
    ULONG iUniq;
    ULONG iFace;           // 1-based device font, 0 for an engine font
    ULONG cxMax;
    FLONG flFontType;
    ULONG_PTR iTTUniq;
    ULONG_PTR iFile;
    SIZE sizLogResPpi;
    ULONG ulStyleSize;
    PVOID pvConsumer;
    PVOID pvProducer;
};

// STROBJ flAccel.
constexpr FLONG SO_FLAG_DEFAULT_PLACEMENT = 0x00000001;  // positions follow the font's advances
constexpr FLONG SO_HORIZONTAL = 0x00000002;
constexpr FLONG SO_VERTICAL = 0x00000004;
constexpr FLONG SO_REVERSED = 0x00000008;  // right to left, or bottom to top
constexpr FLONG SO_ZERO_BEARINGS = 0x00000010;
constexpr FLONG SO_CHAR_INC_EQUAL_BM_BASE = 0x00000020;
constexpr FLONG SO_MAXEXT_EQUAL_BM_SIDE = 0x00000040;
constexpr FLONG SO_DO_NOT_SUBSTITUTE_DEVICE_FONT = 0x00000080;
constexpr FLONG SO_GLYPHINDEX_TEXT = 0x00000100;  // the string was given as glyph indices

// A string of glyphs: cGlyphs glyphs at pgp (their handles and origins in
// device pixels; pgdf NULL, the bitmaps come from FONTOBJ_cGetGlyphs),
// pwszOrg the characters they came from (the glyph indices themselves for
// SO_GLYPHINDEX_TEXT), rclBkGround the box the text covers, and
// ulCharInc the fixed increment of a fixed-pitch font laid out with its
// own advances along a horizontal or vertical baseline (0 otherwise).
struct STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    ULONG ulCharInc;
    RECTL rclBkGround;
    GLYPHPOS *pgp;
    LPWSTR pwszOrg;
};

// ---------------------------------------------------------------------------
// Escapes the engine hands to DrvEscape and DrvFontManagement.

constexpr ULONG QUERYESCSUPPORT = 8;
constexpr ULONG SETCOPYCOUNT = 17;
constexpr ULONG PASSTHROUGH = 19;
constexpr ULONG GETTECHNOLOGY = 20;

// DrvEndDoc flags.
constexpr FLONG ED_ABORTDOC = 0x00000001;

// ---------------------------------------------------------------------------
// The graphics library's entry points.

extern "C" {
using PFN_DrvEnableDriver = BOOL (*)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA *pded);
using PFN_DrvDisableDriver = void (*)();
using PFN_DrvEnablePDEV = DHPDEV (*)(DEVMODEW *pdm, LPWSTR pwszLogAddress, ULONG cPat,
                                     HSURF *phsurfPatterns, ULONG cjCaps, GDIINFO *pdevcaps,
                                     ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev,
                                     LPWSTR pwszDeviceName, HANDLE hDriver);
using PFN_DrvCompletePDEV = void (*)(DHPDEV dhpdev, HDEV hdev);
using PFN_DrvResetPDEV = BOOL (*)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
using PFN_DrvDisablePDEV = void (*)(DHPDEV dhpdev);
using PFN_DrvEnableSurface = HSURF (*)(DHPDEV dhpdev);
using PFN_DrvDisableSurface = void (*)(DHPDEV dhpdev);

using PFN_DrvStartDoc = BOOL (*)(SURFOBJ *pso, LPWSTR pwszDocName, DWORD dwJobId);
using PFN_DrvEndDoc = BOOL (*)(SURFOBJ *pso, FLONG fl);
using PFN_DrvStartPage = BOOL (*)(SURFOBJ *pso);
using PFN_DrvSendPage = BOOL (*)(SURFOBJ *pso);
using PFN_DrvStartBanding = BOOL (*)(SURFOBJ *pso, POINTL *pptl);
using PFN_DrvNextBand = BOOL (*)(SURFOBJ *pso, POINTL *pptl);
using PFN_DrvEscape = ULONG (*)(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut,
                                PVOID pvOut);
using PFN_DrvDrawEscape = ULONG (*)(SURFOBJ *pso, ULONG iEsc, CLIPOBJ *pco, RECTL *prcl, ULONG cjIn,
                                    PVOID pvIn);
using PFN_DrvFontManagement = ULONG (*)(SURFOBJ *pso, FONTOBJ *pfo, ULONG iMode, ULONG cjIn,
                                        PVOID pvIn, ULONG cjOut, PVOID pvOut);
using PFN_DrvQuerySpoolType = BOOL (*)(DHPDEV dhpdev, LPWSTR pwchType);

using PFN_DrvBitBlt = BOOL (*)(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                               XLATEOBJ *pxlo, RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask,
                               BRUSHOBJ *pbo, POINTL *pptlBrush, ROP4 rop4);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                                   XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg,
                                   RECTL *prclDest, RECTL *prclSrc, POINTL *pptlMask, ULONG iMode);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo,
                                 RECTL *prclDest, POINTL *pptlSrc);
using PFN_DrvPaint = BOOL (*)(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg,
                              MIX mix);
using PFN_DrvStrokePath = BOOL (*)(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo,
                                   BRUSHOBJ *pbo, POINTL *pptlBrushOrg, LINEATTRS *plineattrs,
                                   MIX mix);
using PFN_DrvFillPath = BOOL (*)(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo,
                                 POINTL *pptlBrushOrg, MIX mix, FLONG flOptions);
using PFN_DrvStrokeAndFillPath = BOOL (*)(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo,
                                          BRUSHOBJ *pboStroke, LINEATTRS *plineattrs,
                                          BRUSHOBJ *pboFill, POINTL *pptlBrushOrg, MIX mixFill,
                                          FLONG flOptions);
using PFN_DrvTextOut = BOOL (*)(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco,
                                RECTL *prclExtra, RECTL *prclOpaque, BRUSHOBJ *pboFore,
                                BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix);
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ *pbo, SURFOBJ *psoTarget, SURFOBJ *psoPattern,
                                     SURFOBJ *psoMask, XLATEOBJ *pxlo, ULONG iHatch);
using PFN_DrvDitherColor = ULONG (*)(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG *pul);

using PFN_DrvQueryFont = PIFIMETRICS (*)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace,
                                         ULONG_PTR *pid);
using PFN_DrvQueryFontTree = PVOID (*)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode,
                                       ULONG_PTR *pid);
using PFN_DrvQueryFontData = LONG (*)(DHPDEV dhpdev, FONTOBJ *pfo, ULONG iMode, HGLYPH hg,
                                      GLYPHDATA *pgd, PVOID pv, ULONG cjSize);
using PFN_DrvQueryAdvanceWidths = BOOL (*)(DHPDEV dhpdev, FONTOBJ *pfo, ULONG iMode, HGLYPH *phg,
                                           PVOID pvWidths, ULONG cGlyphs);
using PFN_DrvGetGlyphMode = ULONG (*)(DHPDEV dhpdev, FONTOBJ *pfo);
}
