// The engine's fonts: the font mapper, fonts registered from memory, the
// realized fonts that text calls use, and their layout of strings.
//
// Faces.  The mapper knows three kinds of faces:
//   - the device fonts of a printer device context: the faces its
//     graphics library reports through DrvQueryFont (iFace 1 to the count
//     DrvQueryFont answers for iFace 0), with their glyph sets from
//     DrvQueryFontTree (QFT_GLYPHSET) and their widths from
//     DrvQueryAdvanceWidths, or, for a glyph whose width that call cannot
//     give (it answers FALSE: 4096 pixels and more do not fit its 16
//     bits), from the glyph's DrvQueryFontData (QFD_GLYPHANDBITMAP);
//   - the system's TrueType fonts: every TrueType file (.ttf, .ttc, .otf)
//     under the font folders (OV910_FONT_PATH, folders separated by ':',
//     or else /usr/share/fonts/truetype and /usr/local/share/fonts),
//     described with FreeType and kept in a list in the state root: a
//     process opens only the files of the faces it realizes, and those
//     changed or added since the list was stored;
//   - fonts registered from memory with AddMemoryFont, seen by this
//     process only and never written to any folder.
// A face is named by its family name (the font's Windows family name,
// name id 1) and has a full name (name id 4) and a style name (id 2).
//
// Mapping (RealizeFont).  The request is a LOGFONTW whose sizes are in
// device pixels:
//   1. A face name equal (case-insensitive) to a device font's family
//      picks that family on a printer device context, unless the request
//      asks for TrueType only (lfOutPrecision OUT_TT_ONLY_PRECIS).
//   2. Else a TrueType family of that name, memory fonts before system
//      fonts; else a well-known alias of the name ("Arial" and
//      "Helvetica" to Liberation Sans, "Times New Roman" and "Times" to
//      Liberation Serif, "Courier New" and "Courier" to Liberation Mono,
//      each falling back to the DejaVu face of the same kind).
//   3. Else (no name, or an unknown one) a face chosen by pitch and
//      family: fixed pitch or FF_MODERN a mono face, FF_ROMAN a serif
//      face, anything else a sans-serif face; on a printer device context
//      whose settings ask for device fonts in place of TrueType
//      (dmTTOption DMTT_SUBDEV), the device font of that kind.
//   With DMTT_SUBDEV a TrueType face that has a metric-compatible
//   device font (Liberation Sans and Arial to the device's Arial,
//   Liberation Serif and Times New Roman to Times New Roman, Liberation
//   Mono and Courier New to Courier) is printed in the device font.  The
//   other TrueType options are the driver's to honour (it reads them from
//   its own DEVMODE: bitmaps, downloaded bitmaps or outlines).
//   Within a family the style nearest the request's weight and italic is
//   taken; a request for bold (weight 600 or more) of a family without a
//   bold style is simulated (FO_SIM_BOLD), so is italic (FO_SIM_ITALIC)
//   where the face allows it (device fonts: their IFIMETRICS' FONTSIM).
//   A TrueType face whose file can no longer be read (cut short, or no
//   longer a regular file, since the faces were listed) is passed over
//   and the next choice taken.  A face's file is read whole when the face
//   is first realized and printed from that copy for the rest of the
//   process, whatever becomes of the file.
//   Sizes: lfHeight < 0 is the em height, > 0 the cell height (ascent +
//   descent), 0 twelve points at the device's vertical resolution;
//   lfWidth 0 keeps the face's proportions, else it is the average
//   character width.  A device bitmap font (FM_INFO_TECH_BITMAP) keeps its
//   one size.  lfEscapement (tenths of a degree, counterclockwise) turns
//   the baseline.  An extra 2 x 2 transform (GDI's world-to-device part
//   beyond the sizes) may follow.
//
// Realized fonts.  The same face at the same transform with the same
// simulations always has the same FONTOBJ iUniq (drivers keep their
// downloads by it), whichever Font object carries it; iTTUniq names the
// TrueType face.  A Font's FONTOBJ lives as long as the Font.  GLYPHDATA
// and GLYPHBITS that FONTOBJ_cGetGlyphs hands out stay valid until the
// next FONTOBJ_cGetGlyphs of the same font: the glyphs a font keeps are
// bounded in bytes (the oldest are given up first), and a glyph too
// large to keep is held only until the next.  A device font's records are its DC's: use it only while
// the DC lives (after a Reset it takes the new PDEV's records of its row).
//
// The font transform maps notional units (y pointing down on the device,
// so the ascent is the transform of (0, -fwdWinAscender)) to device
// pixels: upright text has eM11 > 0 and eM22 > 0; a baseline turned by a
// counterclockwise angle a has eM11 = sx cos a, eM12 = -sx sin a,
// eM21 = sy sin a, eM22 = sy cos a.
//
// Errors: calls that fail answer NULL or FALSE with the last error set
// (ERROR_INVALID_PARAMETER for bad arguments, ERROR_INVALID_DATA for font
// bytes FreeType cannot read, ERROR_FILE_NOT_FOUND when there is no face
// at all).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/ddi.h"
#include "plat/fontenum.h"
#include "plat/fontobj.h"

// lfOutPrecision values the mapper reads.
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE OUT_DEVICE_PRECIS = 5;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE OUT_TT_ONLY_PRECIS = 7;
// lfClipPrecision: the font came embedded in a document.
constexpr BYTE CLIP_EMBEDDED = 0x80;

// Font types of enumeration and metrics.
constexpr DWORD RASTER_FONTTYPE = 0x0001;
constexpr DWORD DEVICE_FONTTYPE = 0x0002;
constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;

// tmPitchAndFamily bits (note: TMPF_FIXED_PITCH set means variable pitch).
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;
constexpr BYTE TMPF_DEVICE = 0x08;


// Options of the text calls.
constexpr FLONG TEXT_GLYPH_INDEX = 0x0001;  // the string holds glyph indices, not characters

namespace plat {

class PrinterDC;

// A realized font's metrics in device pixels, measured across the
// baseline as if it were upright (GDI's TEXTMETRICW in device units).
struct FontMetrics {
    LONG height = 0;           // ascent + descent
    LONG ascent = 0;
    LONG descent = 0;
    LONG internalLeading = 0;  // height - em height
    LONG externalLeading = 0;
    LONG aveCharWidth = 0;
    LONG maxCharWidth = 0;
    LONG weight = 0;           // the face's, or FW_BOLD when simulated
    LONG overhang = 0;         // extra width of a simulated bold face
    LONG digitizedAspectX = 0; // the device's resolution
    LONG digitizedAspectY = 0;
    WCHAR firstChar = 0, lastChar = 0, defaultChar = 0, breakChar = 0;
    BYTE italic = 0, underlined = 0, struckOut = 0;
    BYTE pitchAndFamily = 0;   // family nibble and TMPF_* bits
    BYTE charSet = 0;
    // Where the underline and the strike-out lie: their top edge below the
    // baseline (strike-out: above, so usually negative) and thickness.
    LONG underlinePosition = 0, underlineThickness = 0;
    LONG strikeOutPosition = 0, strikeOutThickness = 0;
    DWORD fontType = 0;        // DEVICE_FONTTYPE or TRUETYPE_FONTTYPE
};

// A glyph laid out for a text call: its handle and its origin.
struct LaidGlyph {
    HGLYPH hg = 0;
    POINTL pos{};
};

class Font : public std::enable_shared_from_this<Font> {
public:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    ~Font();
    Font(const Font &) = delete;
    Font &operator=(const Font &) = delete;

    bool isDevice() const;
    // The FONTOBJ drawing calls hand to drivers (iFace the device font's
    // row for a device font, 0 for TrueType; iUniq this realization;
    // iTTUniq the TrueType face; flFontType FO_TYPE_DEVICE or
    // FO_TYPE_TRUETYPE with the simulation bits).
    FONTOBJ *fontObj() const;
    // The face's description in notional units (the driver's for a
    // device font); valid as long as the Font.
    const IFIMETRICS *ifi() const;
    const FontMetrics &metrics() const;
    // The family name (GDI's face name), the full name and the style.
    const std::u16string &familyName() const;
    const std::u16string &fullName() const;
    const std::u16string &styleName() const;
    // The transform from notional units to device pixels.
    XFORML transform() const;
    // The request it was realized for (sizes in device pixels).
    const LOGFONTW &request() const;

    // The glyph handle of a character: the device font's glyph set, or the
    // TrueType face's cmap (a character the face lacks gives glyph 0).  A
    // character a device font lacks gives a glyph of the TrueType face of
    // the same request, which the text draws in that face (its glyph 0
    // where it lacks the character too); the device font's default
    // character only when there is no such face.
    HGLYPH Glyph(WCHAR c) const;
    // The advance of a glyph along the baseline in 28.4 device pixels, the
    // advance text positions are made from: the driver's (whole pixels)
    // for a device font, the face's own advance scaled (unhinted) for
    // TrueType.
    LONG Advance(HGLYPH hg) const;
    // The handles of a string (characters, or glyph indices with
    // TEXT_GLYPH_INDEX) and the sum of their advances, rounded to a pixel.
    std::vector<HGLYPH> Glyphs(const WCHAR *text, ULONG count, FLONG options) const;
    LONG Extent(const WCHAR *text, ULONG count, FLONG options) const;
    // Glyph positions for a string whose first glyph's origin is `origin`:
    // each next origin moves along the baseline by the previous glyph's
    // advance, or by dx[i] pixels when dx is given; the advances add up
    // exactly and each origin is rounded to the pixel.
    std::vector<LaidGlyph> Layout(POINTL origin, const WCHAR *text, ULONG count, const LONG *dx,
                                  FLONG options) const;

    // The TrueType file image of the face (a whole collection for a face of
    // one), shared and read-only; NULL for device fonts and for fonts
    // without TrueType outlines.
    const BYTE *fileImage(ULONG *size) const;

    Impl &impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Realizes a font for drawing on bitmaps (no device fonts): the system's
// and this process's memory fonts.  `m` is an extra transform (m11, m12,
// m21, m22) or NULL.  `yDpi` gives the size of a 0 height.
std::shared_ptr<Font> RealizeFont(const LOGFONTW &lf, const FLOAT *m = nullptr, LONG yDpi = 96);

// One face family as enumeration hands it out: the LOGFONTW of the face
// (lfHeight the em height of a 12-point font at the resolution asked,
// weight, italic, character set, pitch and family, lfOutPrecision
// OUT_TT_PRECIS or OUT_DEVICE_PRECIS), full and style names, and its type.
struct FontFace {
    ENUMLOGFONTW elf{};
    DWORD fontType = 0;   // DEVICE_FONTTYPE or TRUETYPE_FONTTYPE
    bool fromMemory = false;
};
// Every face (one per style), device fonts first, then memory fonts, then
// system fonts, each group sorted by family name.  `dc` NULL: no device
// fonts.  With a `family` (compared without case, as a face name of a
// LOGFONTW holds it) only that family's memory and system faces are
// listed.  TrueType faces are described from the font list: listing them
// opens no font file.
std::vector<FontFace> EnumerateFonts(const PrinterDC *dc, LONG yDpi = 96, const WCHAR *family = nullptr);
// The faces EnumerateFonts lists, in its order, handed to `each` one at a
// time until it answers false.
void EnumerateFontsEach(const PrinterDC *dc, LONG yDpi, const WCHAR *family,
                        const std::function<bool(const FontFace &)> &each);

// Registers the faces of a TrueType file or collection image for this
// process (the bytes are copied).  A handle, and the number of faces in
// *count when count is given; NULL with ERROR_INVALID_DATA when FreeType
// finds no scalable face in it.  Realized fonts keep their face's bytes
// after RemoveMemoryFont.
HANDLE AddMemoryFont(const void *data, size_t size, DWORD *count = nullptr);
BOOL RemoveMemoryFont(HANDLE handle);

// Draws a string on an engine bitmap with EngTextOut (no driver): for
// memory device contexts.  Arguments as PrinterDC::TextOut.
BOOL DrawText(SURFOBJ *pso, const Font &font, POINTL origin, const WCHAR *text, ULONG count,
              const LONG *dx, FLONG options, CLIPOBJ *pco, BRUSHOBJ *fore, BRUSHOBJ *opaque,
              const RECTL *opaqueRect, MIX mix);

}  // namespace plat
