// What the download cache and the bitmap fonts take from the engine's
// glyph services and from the TrueType download.  Until those are there,
// no glyph bitmap and no TrueType image can be had: TrueType text then
// goes out as glyph bitmaps drawn on the page, and outline requests make
// bitmap nodes.
#include "softfont/softfont.h"

namespace pcl {

const GLYPHBITS *GetGlyphBits(FONTOBJ *, HGLYPH) { return nullptr; }

BOOL GetTrueTypeImage(FONTOBJ *, const BYTE **image, ULONG *size) {
    *image = nullptr;
    *size = 0;
    return FALSE;
}

BOOL PrepareTrueTypeDownload(PDEV *, DOWNLOADFONT *, FONTOBJ *) { return FALSE; }

}  // namespace pcl
