// The graphics engine: the services graphics libraries call (surfaces,
// palettes, arithmetic, code pages, the device's driver name, drawing
// objects, and drawing that computes pixels) and the front end that drives
// a graphics library for a printer device context, as the system's GDI
// does.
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

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/ddi.h"
#include "plat/fontmap.h"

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

// ---------------------------------------------------------------------------
// Drawing objects.  The engine makes them for drawing calls; drivers read
// their fields and reach the rest through these services.  A service
// given a NULL or unknown object fails with ERROR_INVALID_PARAMETER (or
// does nothing, for those without a result).

// Clip regions.  rclBounds has exclusive right and bottom edges.  A
// complex region is a set of disjoint rectangles in rows.
// EngCreateClip makes a trivial clip whose fields the caller may set to a
// rectangle clip (DC_RECT with rclBounds).
CLIPOBJ *EngCreateClip();
void EngDeleteClip(CLIPOBJ *pco);
// Starts an enumeration of the region's rectangles (a rectangle clip
// gives its bounds) in the order iDirection asks (CD_ANY: top to bottom,
// left to right).  Answers the count, or CLIPOBJ_ENUM_LIMIT when it is
// above cLimit.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ *pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// Writes the next rectangles into an ENUMRECTS of cj bytes (as many as it
// holds); TRUE while more follow.  Room for none gives FALSE with
// ERROR_INSUFFICIENT_BUFFER.
BOOL CLIPOBJ_bEnum(CLIPOBJ *pco, ULONG cj, ULONG *pul);
// The region as a path: one closed rectangle per region rectangle.  The
// caller deletes it with EngDeletePath.
PATHOBJ *CLIPOBJ_ppoGetPath(CLIPOBJ *pco);

// Paths.  A figure begins at a move; lines and curves (three points
// each: two control points and the end) follow from the last point; a
// closed figure's next lines start a new figure at its start.
PATHOBJ *EngCreatePath();
void EngDeletePath(PATHOBJ *ppo);
BOOL PATHOBJ_bMoveTo(PATHOBJ *ppo, POINTFIX ptfx);
BOOL PATHOBJ_bPolyLineTo(PATHOBJ *ppo, POINTFIX *pptfx, ULONG cptfx);
BOOL PATHOBJ_bPolyBezierTo(PATHOBJ *ppo, POINTFIX *pptfx, ULONG cptfx);
BOOL PATHOBJ_bCloseFigure(PATHOBJ *ppo);
void PATHOBJ_vEnumStart(PATHOBJ *ppo);
// The next run of points (valid until the path changes); TRUE while more
// follow.
BOOL PATHOBJ_bEnum(PATHOBJ *ppo, PATHDATA *ppd);
// The smallest rectangle holding every point, control points included.
void PATHOBJ_vGetBounds(PATHOBJ *ppo, PRECTFX prectfx);

// Colour translation.  XLATEOBJ_iXlate maps a source value to the
// target's (a NULL or trivial translation keeps it); cGetPalette copies
// the source's or target's palette (XO_*PALETTE: its entries 0x00BBGGRR,
// none for palettes that are not indexed) or bit-fields (XO_*BITFIELDS:
// red, green and blue masks); with pPal NULL it answers the count.
ULONG XLATEOBJ_iXlate(XLATEOBJ *pxlo, ULONG iColor);
ULONG XLATEOBJ_cGetPalette(XLATEOBJ *pxlo, ULONG iPal, ULONG cPal, ULONG *pPal);

// Transforms.  A NULL XFORMOBJ is the identity.  bApplyXform transforms
// points (POINTL, or POINTFIX for XF_INV_FXTOL's input and XF_LTOFX's
// output), rounding to the nearest.
ULONG XFORMOBJ_iGetXform(XFORMOBJ *pxo, XFORML *pxform);
BOOL XFORMOBJ_bApplyXform(XFORMOBJ *pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut);

// Fonts.  pxoGetXform answers the font's transform from notional units
// to device pixels (its translation is 0); pifi the font's IFIMETRICS as
// the engine has it (NULL when it has none).
XFORMOBJ *FONTOBJ_pxoGetXform(FONTOBJ *pfo);
IFIMETRICS *FONTOBJ_pifi(FONTOBJ *pfo);
// Glyphs of a font the engine realized (plat/fontmap.h).  cGetGlyphs
// with FO_GLYPHBITS and one glyph sets *ppvGlyph to the glyph's GLYPHDATA,
// whose gdf.pgb is its 1-bit bitmap (an empty glyph gives a 1 x 1 blank);
// answers 1, or 0 for a bad handle, another mode or another count.  The
// records stay valid while the font lives.  Device fonts have no glyph
// bitmaps (0).
ULONG FONTOBJ_cGetGlyphs(FONTOBJ *pfo, ULONG iMode, ULONG cGlyph, HGLYPH *phg, PVOID *ppvGlyph);
// The number of glyphs of the font; with phg, their handles (0 to n - 1
// for TrueType: the font's glyph indices; the glyph set's for a device
// font) written there.
ULONG FONTOBJ_cGetAllGlyphHandles(FONTOBJ *pfo, HGLYPH *phg);
// The TrueType file image of the font (a whole collection when the face
// is one of its members) and its size; NULL for device fonts and faces
// without TrueType outlines.  Read-only, valid while the font lives.
PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ *pfo, ULONG *pcjFile);

// Strings.  bEnum hands out the glyphs in batches (*pc glyphs at *ppgpos)
// and answers TRUE while more follow; vEnumStart begins again.
// dwGetCodePage answers the code page of the string's characters (1252
// for text of a font with an ANSI character set, 0 when none applies).
void STROBJ_vEnumStart(STROBJ *pstro);
BOOL STROBJ_bEnum(STROBJ *pstro, ULONG *pc, GLYPHPOS **ppgpos);
DWORD STROBJ_dwGetCodePage(STROBJ *pstro);

// Draws text on an engine bitmap: the opaque rectangle with pboOpaque,
// each glyph's bitmap (from its GLYPHPOS, or FONTOBJ_cGetGlyphs) at its
// origin with pboFore where the glyph has ink, then the extra rectangles
// (a list ended by an all-zero rectangle: underlines and strike-outs) with
// pboFore; all inside the clip.  mix's low byte is the ROP2 of the ink
// (R2_COPYPEN when 0).  Device surfaces: FALSE with ERROR_NOT_SUPPORTED.
BOOL EngTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
                RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix);

// Brushes.  pvGetRbrush answers the driver's realization, asking the
// driver's DrvRealizeBrush (through the table of the device the brush was
// made for) the first time; NULL for solid brushes, drivers that do not
// hook it, or a refusal.  The driver allocates its realization with
// pvAllocRbrush (zeroed, freed with the brush).  ulGetBrushColor answers
// the RGB colour of a solid or dithered brush, 0xFFFFFFFF for others.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ *pbo, ULONG cj);
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ *pbo);
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ *pbo);

// ---------------------------------------------------------------------------
// Drawing on engine bitmaps.  Every call draws only inside the clip, the
// target's bounds and (with a source or mask) where the source or mask
// has pixels; right and bottom edges are exclusive.  Brush origins are
// target points where the brush pattern's (0, 0) lies.  Unknown surfaces
// fail with ERROR_INVALID_HANDLE, missing arguments with
// ERROR_INVALID_PARAMETER; device surfaces (no bits) with
// ERROR_NOT_SUPPORTED, except where said.
//
// Colours: a brush's colours and a translation's results are values of
// the palette they were made for; on a surface whose palette differs they
// go to its nearest colour.  A surface's palette is its device's default
// palette when that fits the format, else the format's own: black and
// white for 1 bit, grey ramps for 4 and 8 bits, 5-5-5 for 16 bits, blue
// in the low byte for 24 and 32 bits.

// Raster operation rop4 over the target rectangle: its low byte is the
// ROP3 where the mask (1 bit per pixel, at pptlMask) has 1 bits, the
// next byte where it has 0; equal bytes need no mask.  The source (at
// pptlSrc) goes through pxlo; NULL pxlo copies values between equal
// formats and goes by colour otherwise.
BOOL EngBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
               RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush,
               ROP4 rop4);
// EngBitBlt with ROP4_SRCCOPY.
BOOL EngCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                 POINTL *pptlSrc);
// Stretches the source rectangle onto the target rectangle; either may be
// inverted (right < left or bottom < top) to mirror.  Each target pixel
// takes the source pixel under its centre; target pixels whose source
// pixel lies outside the source, or under a 0 of the mask (1 bit, its
// pptlMask matching the source rectangle's top left), are left alone.
// HALFTONE onto 1 bit per pixel: the source pixel's grey level
// (77 R + 151 G + 28 B + 128) / 256, inverted for CA_NEGATIVE, becomes
// white where it is above plat::HalftoneThreshold of the pixel's place
// on the page (the surface's page origin plus the pixel), so bands join
// without a seam; pptlHTOrg is not needed for that and is ignored.
// Other modes and formats take the nearest colour.  A device surface
// target is drawn through a temporary bitmap of its format, handed to
// the driver's DrvCopyBits with a translation to the device's palette.
// Tests can make it fail (plat::SetStretchFailure).
BOOL EngStretchBlt(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                   COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest, RECTL *prclSrc,
                   POINTL *pptlMask, ULONG iMode);
// EngStretchBlt with a raster operation: each target pixel that samples
// a source pixel takes the ROP4's low ROP3 of the brush, that source
// pixel (halftoned or taken as EngStretchBlt takes it) and the target
// pixel, where the mask's bit over the source pixel is set, and its high
// ROP3 where it is clear; without a mask a ROP4 of two ROP3s takes a hatch
// brush's lines as the mask, as EngBitBlt does.  So an image put with a
// ROP that reads the target meets it at the target's bits, not as a copy.
// A device surface target takes a plain stretch only (ERROR_NOT_SUPPORTED
// otherwise): its pixels are not the engine's to read.
BOOL EngStretchBltROP(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                      COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest, RECTL *prclSrc,
                      POINTL *pptlMask, ULONG iMode, BRUSHOBJ *pbo, POINTL *pptlBrush, ROP4 rop4);
// Fills the rectangle with the pixel value iColor (cut to the format's
// bits: 0xFFFFFFFF is white on a black-and-white bitmap).  On a device
// surface it does nothing and succeeds.
BOOL EngEraseSurface(SURFOBJ *pso, RECTL *prcl, ULONG iColor);
// Mixes: the low byte is the ROP2 for the brush's pixels, the next the
// one for a hatch brush's gaps (0: the same).
BOOL EngPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix);
// Paths.  Fills take the pixels whose centres lie inside the path
// (FP_ALTERNATEMODE or FP_WINDINGMODE), a centre on a left or top edge
// counting as inside.  Cosmetic lines are one pixel wide, from each
// point rounded to the pixel to the next, the last pixel of an open
// figure left out.  Geometric lines are filled outlines of the line's
// width (through pxo), with their joins and end caps.
BOOL EngFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix,
                 FLONG flOptions);
BOOL EngStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                   POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix);
BOOL EngStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pboStroke,
                          LINEATTRS *plineattrs, BRUSHOBJ *pboFill, POINTL *pptlBrushOrg, MIX mixFill,
                          FLONG flOptions);
// A cosmetic line from (x1, y1) to (x2, y2), the last pixel left out.
BOOL EngLineTo(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL *prclBounds, MIX mix);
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
    POINTL pageOrigin;    // the band's place on the page while the front end draws it
};
BOOL GetSurfaceInfo(HSURF hsurf, SurfaceInfo *info);

struct PaletteInfo {
    ULONG iMode;
    FLONG flRed, flGreen, flBlue;
    std::vector<ULONG> colors;  // PAL_INDEXED
};
BOOL GetPaletteInfo(HPALETTE hpal, PaletteInfo *info);

// A top-down engine bitmap of the engine's own bits, locked for as long as
// the object lives (so() is null when the engine refused it).
class LockedBitmap {
public:
    LockedBitmap(LONG cx, LONG cy, ULONG format) {
        hbm_ = EngCreateBitmap({cx, cy}, 0, format, BMF_TOPDOWN, nullptr);
        so_ = hbm_ ? EngLockSurface(reinterpret_cast<HSURF>(hbm_)) : nullptr;
    }
    ~LockedBitmap() {
        if (so_)
            EngUnlockSurface(so_);
        if (hbm_)
            EngDeleteSurface(reinterpret_cast<HSURF>(hbm_));
    }
    LockedBitmap(const LockedBitmap &) = delete;
    LockedBitmap &operator=(const LockedBitmap &) = delete;
    bool ok() const { return so_ != nullptr; }
    SURFOBJ *so() const { return so_; }
    BYTE *row(LONG y) const { return static_cast<BYTE *>(so_->pvScan0) + y * so_->lDelta; }
    LONG cx() const { return so_->sizlBitmap.cx; }
    LONG cy() const { return so_->sizlBitmap.cy; }

private:
    HBITMAP hbm_ = nullptr;
    SURFOBJ *so_ = nullptr;
};

// ---------------------------------------------------------------------------
// Making drawing objects (for the front end, GDI and tests).  Each is
// deleted by its own call; the objects copy what they are given.

// A clip to the union of rectangles (a DC_RECT clip when that is one
// rectangle, an empty DC_RECT clip for none).  Delete with EngDeleteClip.
CLIPOBJ *CreateClip(const RECTL *rects, ULONG count);
// The part of a clip inside `rect`, moved by `offset`.
CLIPOBJ *CreateClipIntersection(const CLIPOBJ *pco, const RECTL &rect, POINTL offset);
// A clip's rectangles (none for a trivial clip).
BOOL GetClipRects(const CLIPOBJ *pco, std::vector<RECTL> *rects);

// A copy of a path moved by `offset` pixels.  Delete with EngDeletePath.
PATHOBJ *CopyPath(const PATHOBJ *ppo, POINTL offset);

XFORMOBJ *CreateXform(const XFORML &m);
void DeleteXform(XFORMOBJ *pxo);

// A font object as the engine realizes a font for text calls: the face
// (iFace, 1-based, for a device font), its type and simulation bits, the
// notional-to-device transform and the IFIMETRICS it was realized from
// (not copied: it must outlive the object).  Delete with DeleteFontObj.
struct FontObjDesc {
    ULONG iFace = 0;
    FLONG flFontType = FO_TYPE_DEVICE;
    XFORML xform{1, 0, 0, 1, 0, 0};
    IFIMETRICS *pifi = nullptr;
    ULONG iUniq = 0;
    ULONG_PTR iTTUniq = 0;
    ULONG_PTR iFile = 0;
};
FONTOBJ *CreateFontObj(const FontObjDesc &desc);
void DeleteFontObj(FONTOBJ *pfo);

// A string object for a text call (for tests that call a driver
// directly): the glyphs are copied; the characters too when given
// (count glyphs).  Delete with DeleteStrObj.
struct StrObjDesc {
    const GLYPHPOS *glyphs = nullptr;
    ULONG count = 0;
    const WCHAR *chars = nullptr;
    FLONG flAccel = 0;
    ULONG ulCharInc = 0;
    RECTL rclBkGround{};
    DWORD codePage = 1252;
};
STROBJ *CreateStrObj(const StrObjDesc &desc);
void DeleteStrObj(STROBJ *pstro);

// A translation from the colours of a source (srcPalette, or the default
// of srcFormat when NULL) to dstPalette, or when that is NULL to the
// colours of `target` (its device's palette, or its format's).
XLATEOBJ *CreateXlate(ULONG srcFormat, HPALETTE srcPalette, const SURFOBJ *target,
                      HPALETTE dstPalette = nullptr);
void DeleteXlate(XLATEOBJ *pxlo);

// A brush for drawing on `target`.  Colours are 0x00BBGGRR.  A solid
// colour becomes the device palette's value when the palette holds it
// exactly (or is not indexed); otherwise a device that says it dithers
// (GCAPS_COLOR_DITHER or GCAPS_MONO_DITHER) has the driver's DrvDitherColor
// dither it, or the engine when the driver does not hook it and the
// palette has two colours; else the nearest palette colour.  Hatches
// (0 to HS_DDI_MAX - 1) draw `color` on their lines and `background` in
// the gaps; a pattern is copied from a bitmap whose colours are
// patternPalette (NULL: its format's default).
struct BrushDesc {
    enum Style { Solid, Hatch, Pattern } style = Solid;
    ULONG color = 0;
    ULONG background = 0xFFFFFF;
    ULONG hatch = 0;
    HSURF pattern = nullptr;
    HPALETTE patternPalette = nullptr;
};
BRUSHOBJ *CreateBrush(const BrushDesc &desc, SURFOBJ *target);
// A new brush object of the same brush (realized afresh), for `target`
// (NULL: the same target).  A solid brush the engine did not make is
// copied by its colour.
BRUSHOBJ *CopyBrush(const BRUSHOBJ *pbo, SURFOBJ *target = nullptr);
void DeleteBrush(BRUSHOBJ *pbo);

// Where a surface's pixel (0, 0) lies on the page, for the halftone (the
// front end sets it to each band's origin while it draws the band).
BOOL SetSurfacePageOrigin(HSURF hsurf, POINTL origin);

// The halftone threshold (0 to 254) of page pixel (x, y): a 16 x 16
// ordered dither.  A grey level above it is white.
ULONG HalftoneThreshold(LONG x, LONG y);

// EngStretchBlt fails with ERROR_NOT_ENOUGH_MEMORY when its target
// rectangle has more than maxRows rows (0: any number), and on the
// failCall-th call from now (0: none).  StretchCalls counts every call.
void SetStretchFailure(ULONG maxRows, ULONG failCall = 0);
ULONG StretchCalls();

// Live engine objects (surfaces, palettes, devices), to prove that a
// driver releases what it makes.
size_t LiveSurfaces();
size_t LivePalettes();
size_t LiveDevices();
// Clips, paths, translations, brushes and transforms.
size_t LiveDrawingObjects();
// The bytes of glyph bitmaps that this process's realized fonts keep to
// draw them again.
size_t CachedGlyphBytes();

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
// Documents: StartDoc calls DrvStartDoc (with a spooler job of the DC's
// own when it opened its printer by name), StartPage DrvStartPage,
// EndPage sends the page, EndDoc DrvEndDoc(0) and AbortDoc
// DrvEndDoc(ED_ABORTDOC); the spooler job ends with them.  Entry points
// the driver does not hook are skipped.
//
// Pages: drawing calls take page coordinates on the device's surface and
// go to the driver's entry point when the surface hooks the call, else to
// the engine's own (EngBitBlt and the like).  On a surface that is not a
// banding surface they go at once, and EndPage calls DrvSendPage.  On a
// banding surface (EngMarkBandingSurface) the page's calls are kept, with
// copies of everything they were given, and EndPage draws the page band
// by band: DrvStartBanding gives the first band's origin; each band gets
// every kept call that reaches it, moved by minus the origin (target
// rectangles, brush origins and paths; source points stay) and clipped to
// the band (a trivial clip when the call lies wholly inside it), with the
// surface's page origin set to the band's origin for the halftone; then
// DrvNextBand sends it and gives the next origin, until its x is -1.
// DrvSendPage is not called for banded pages (the last band ends them).
// A path stroke the driver refuses is drawn by the engine (on a device
// surface: its outline filled through DrvFillPath); so is a refused
// paint.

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
    // An information context: the PDEV only, without its surface
    // (DrvEnableSurface is not called; surface() is NULL and documents
    // are refused with ERROR_INVALID_HANDLE).
    bool information = false;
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

    // ---------------------------------------------------------------------
    // Documents and pages.  FALSE with the last error set: the driver's
    // refusal, or ERROR_SPL_NO_STARTDOC / ERROR_INVALID_PARAMETER for a
    // call out of order (a page outside a document, a page in a page).
    // The job id goes to DrvStartDoc; a DC that opened its printer by name
    // starts its own spooler job instead (into outputFile when given) and
    // passes that job's id.  EndDoc ends an open page first; AbortDoc
    // drops it.  Destroying the DC aborts an open document.
    BOOL StartDoc(const WCHAR *docName, DWORD jobId = 0, const WCHAR *outputFile = nullptr);
    BOOL StartPage();
    BOOL EndPage();
    BOOL EndDoc();
    BOOL AbortDoc();
    bool inDocument() const;
    bool inPage() const;
    DWORD jobId() const;

    // ---------------------------------------------------------------------
    // Drawing on the page, inside StartPage and EndPage (or, on a surface
    // that does not band, anywhere inside the document: a driver may draw
    // pages of its own between the application's); the arguments are
    // those of the DDI calls without the target surface.  Objects must be
    // the engine's (clips from plat::CreateClip or EngCreateClip, paths,
    // translations, brushes, transforms); on a banding surface they are
    // copied, so the caller may delete them at once.  Brushes and
    // translations for this DC's surface come from the calls below; make
    // them again after Reset.
    BOOL BitBlt(SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclTrg,
                POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush, ROP4 rop4);
    BOOL StretchBlt(SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo, COLORADJUSTMENT *pca,
                    POINTL *pptlHTOrg, RECTL *prclDest, RECTL *prclSrc, POINTL *pptlMask, ULONG iMode);
    BOOL CopyBits(SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest, POINTL *pptlSrc);
    BOOL FillPath(PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix, FLONG flOptions);
    BOOL StrokePath(PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo, POINTL *pptlBrushOrg,
                    LINEATTRS *plineattrs, MIX mix);
    BOOL StrokeAndFillPath(PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pboStroke,
                           LINEATTRS *plineattrs, BRUSHOBJ *pboFill, POINTL *pptlBrushOrg, MIX mixFill,
                           FLONG flOptions);
    BOOL Paint(CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix);

    // Text.  RealizeFont maps a font request (plat/fontmap.h; sizes in
    // device pixels, `m` an extra 2 x 2 transform or NULL) to this DC's
    // device fonts or to a TrueType face, honouring the DEVMODE's
    // dmTTOption as the mapper says.  Device fonts realized for one PDEV
    // are found again by their row after Reset.
    std::shared_ptr<Font> RealizeFont(const LOGFONTW &lf, const FLOAT *m = nullptr) const;
    // TextOut lays the string out (Font::Layout: the first glyph's
    // origin at `origin`, on the baseline; advances from the font or from
    // dx, in whole device pixels) and hands it to DrvTextOut when the
    // surface hooks text, else to EngTextOut.  opaqueRect (with opaque)
    // is filled first; an underlined or struck-out font adds its lines as
    // extra rectangles (along the baseline; none for turned text).  The
    // driver always gets a clip object (a trivial one for none).  On a
    // banding surface the call is kept and given whole to every band it
    // reaches, its glyph origins and rectangles moved into the band and
    // under its own clip alone (not cut to the band: the engine's glyph
    // bitmaps stop at the band's edges by themselves, and a driver that
    // prints text itself prints each glyph in one band of its choice).
    BOOL TextOut(const Font &font, POINTL origin, const WCHAR *text, ULONG count, const LONG *dx,
                 FLONG options, CLIPOBJ *pco, BRUSHOBJ *fore, BRUSHOBJ *opaque, const RECTL *opaqueRect,
                 MIX mix);

    // A brush for this DC's surface (plat::CreateBrush: the driver may
    // dither its colour); delete with plat::DeleteBrush.
    BRUSHOBJ *CreateBrush(const BrushDesc &desc);
    // A translation from a source's colours to the device's; delete with
    // plat::DeleteXlate.
    XLATEOBJ *CreateXlate(ULONG srcFormat, HPALETTE srcPalette = nullptr);

    // Called with the band's surface and origin after the page's calls
    // are drawn into a band, before DrvNextBand (or, unbanded, before
    // DrvSendPage with origin (0, 0)): a test's view of what the driver
    // is about to send.
    using BandHook = std::function<void(SURFOBJ *band, POINTL origin)>;
    void SetBandHook(BandHook hook);

    // The library's entry point of a DDI index, NULL when it does not
    // hook it.
    PFN ddi(ULONG index) const;
    template <class F>
    F ddi(ULONG index) const {
        return reinterpret_cast<F>(ddi(index));
    }

    struct State;
    // The engine's own record of the DC (the engine's sources only).
    const State &state() const { return *s_; }

private:
    explicit PrinterDC(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace plat
