// Text output of the PCL core (slot 6, DrvTextOut): device fonts as PCL
// text or HP-GL/2 labels with their symbol sets, TrueType fonts as
// downloaded soft fonts (outlines or bitmaps), and glyph bitmaps where the
// printer cannot draw the font; the character mapping of device and soft
// fonts to printer codes and symbol sets, with the Unicode symbol sets the
// core defines on the printer for characters no known set holds.
#pragma once

#include "pdev.h"
#include "plat/ddi.h"
#include "plat/types.h"

namespace pcl {

BOOL pdlTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
                RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix);

// ---------------------------------------------------------------------------
// Text state of the PDEV.

// At PDEV enable and page start: every text state unknown.  At the end
// of a document also the dynamic symbol sets.
void ResetTextState(PDEV *pdev);
void ForgetDynamicSymbolSets(PDEV *pdev);
// Sends the collected run (and nothing when it is empty).
void FlushTextRun(PDEV *pdev);
// The current font of a language (PDL_PCL or PDL_HPGL) is no longer known.
void ForgetTextFont(PDEV *pdev, DWORD language);

// ---------------------------------------------------------------------------
// Character mapping.

// The printer code of a glyph of a validated glyph-set table and its
// character-set entry (through `entry`); 0 when the glyph has none.  A
// merged table keeps the current symbol set of `language` where the glyph
// is in it.
DWORD GlyphToCode(const PDEV *pdev, const BYTE *glyphSet, const BYTE **entry, DWORD glyph,
                  DWORD language);
// Selects a character set's symbol set in PCL (ESC "(" designator) or
// HP-GL/2 ("SD1,value") unless it is current; the other language's
// becomes unknown.
void SelectSymbolSet(PDEV *pdev, const BYTE *entry, DWORD language);
// The code of a Unicode character for fonts selected by Unicode: the
// default glyph set's code (its symbol set selected), or the character's
// low byte in a Unicode symbol set of the core's.
DWORD UnicodeToCode(PDEV *pdev, WCHAR u, DWORD language);
DWORD SelectDynamicSymbolSet(PDEV *pdev, WCHAR u, DWORD language);
// Defines the Unicode symbol set of u's block on the printer, once per
// document.
void DefineDynamicSymbolSet(PDEV *pdev, WCHAR u);
// The symbol-set value of the Unicode block of u (50D, 50E ... 62S).
LONG DynamicSymbolSetValue(WCHAR u);
// The character in code page 1255 when that is the system's ANSI page.
WCHAR ToSystemCodePage(WCHAR c);

// The printer code of a glyph of a device font row and its advance on
// the device (28.4, whole pixels, as the engine laid the text out), the
// symbol set selected.
struct DeviceGlyph {
    DWORD code;
    LONG width;
};
BOOL DeviceGlyphCode(PDEV *pdev, const FONTLISTENTRY *row, HGLYPH g, WCHAR c, const STROBJ *pstro,
                     DWORD language, FONTOBJ *pfo, DeviceGlyph *out);

}  // namespace pcl
