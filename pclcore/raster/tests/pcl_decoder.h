// A small interpreter of printer job streams for tests: it reads PJL, PCL
// and HP-GL/2 as a printer would and paints the PCL raster graphics and
// rectangle fills into page bitmaps, so that a test can compare what the
// printer would print with what the driver meant to print.
//
// Written from the public definitions of the printer languages, not from
// the driver's encoder.  What it understands:
//   - PJL: the universal exit, "@PJL" lines, "@PJL ENTER LANGUAGE=PCL";
//     any other byte after PJL lines starts PCL.
//   - PCL: ESC E (reset), form feed (page eject), the unit of measure
//     ESC&u#D, cursor positioning ESC*p#X/#Y (PCL units, signed values are
//     relative) and ESC&a#H/#V (decipoints), raster graphics (ESC*t#R
//     resolution, ESC*r#S/#T width and height, ESC*r#A start at the page's
//     left edge (0) or the cursor (1), ESC*rB/ESC*rC end, ESC*b#M method,
//     ESC*b#W transfer, ESC*b#Y offset) with compression methods 0
//     unencoded, 1 run-length, 2 PackBits, 3 delta row and 5 adaptive;
//     source and pattern transparency ESC*v#N/#O, logical operations
//     ESC*l#O; patterns as PCL 5e has them: the area fill id ESC*c#G,
//     user-defined patterns ESC*c#W (formats 0 and 20) and their control
//     ESC*c#Q (a reset, and so a job's end, deletes the temporary ones),
//     the current pattern ESC*v#T (solid black, white, a shading
//     of the id's percentage in PCL's eight levels, a cross-hatch, a
//     user-defined pattern); rules ESC*c#A/#B/#H/#V with ESC*c#P filled
//     black (0), white (1), shaded (2), cross-hatched (3), with a
//     user-defined pattern (4) or the current pattern (5); pixel placement
//     ESC*l#R, one setting with HP-GL/2's PP: placed on the grid's centres
//     (1) a rule loses its last column and row.  Raster, rules and text
//     are printed through the current logical operation and the
//     transparency modes, white pattern pixels painting only when the
//     pattern is opaque, and white source pixels (of raster, and of a
//     character's cell: its bitmap around its ink) only when the source
//     is opaque.  PCL 5e has no palette: the colour commands
//     (ESC*v#A/#B/#C/#I/#S and the like) change nothing that prints.
//     Every other command with binary data ("W" commands, ESC&p#X) has
//     its data skipped.  Each run of text is noted where it starts, with
//     the shade its characters print in (see PclTextMark); it is drawn
//     only when asked (below).
//   - HP-GL/2 (ESC%#B ... ESC%#A): instructions are counted; fills are
//     drawn: the polygon buffer (PM, with pen moves PU/PD/PA/PR, encoded
//     polylines PE and Bezier curves BZ) filled by FP in the even-odd or
//     non-zero rule, and rectangles RR/RA, in the fill type FT (solid,
//     shading, PCL user-defined pattern), inside the input window IW and
//     the picture frame (ESC*c#X, #Y in decipoints, anchored at the cursor
//     by ESC*c0T; the page by default), through the merge control MC and
//     the transparency mode TR.  Labels (LB, ended by the label
//     terminator) are noted like PCL text, in the shade the character fill
//     mode CF gives them (the fill type, or the pen's screening SV).
//     Lines and edges (PD, PA, PR, PE and BZ with the pen down, EP) are
//     drawn only when asked (`drawLines`), in the pen's width PW and
//     screening SV, solid or in a user-defined line type (UL, LT with its
//     length in millimetres).  Coordinates
//     are taken as the driver sets them up on each page: one user unit is
//     one device pixel, y downwards from the PCL origin.
//   - The cursor stays on the logical page, as a printer holds it: a move
//     left of its left edge stops at the edge (x 0), one past the page's
//     width or length at the page's edge, one above the top margin (ESC&l#E
//     lines of ESC&l#D or ESC&l#C spacing, half an inch by default) at the
//     page's top.  Relative moves go along the print direction's turned
//     axes (ESC&a#P).
//
// With `drawText`, text is drawn as well (pcl_text.h: soft fonts, the
// resident fonts, symbol sets; a reset deletes the soft fonts and symbol
// sets not made permanent), each character a black source filled with
// the pattern it prints with: PCL characters at the cursor in the print
// direction, and HP-GL/2 labels at the pen along the label direction (DI)
// in the font SD or FI selects, sized by SI, clipped to the window; in
// labels a carriage return takes the pen back to where the label began,
// a byte 32 is the space whatever the symbol set maps it to, and in
// transparent data (TD1) control codes print as characters.
//
// The page bitmap is the PCL coordinate space in device pixels: (0, 0)
// is the logical page's left edge at the top margin, as the driver
// addresses it.  Raster seed rows start at zero at each start of raster
// graphics and after a y offset, and carry over from one transfer to the
// next (adaptive blocks included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pcltest {

// A run of text as the printer would print it: PCL characters (printable
// bytes and transparent print data up to the next command) or an HP-GL/2
// label.  `shade` is the share of the characters' pixels the pattern they
// are printed with makes black, 0 (white) to 1 (solid black); white pixels
// of that pattern paint white only when `whitePaints` (an opaque
// pattern), else they leave the page as it was.
struct PclTextMark {
  int32_t x = 0, y = 0;  // device pixels: the cursor or pen at its start
  int32_t bytes = 0;
  bool label = false;
  double shade = 1;
  bool whitePaints = true;
};

struct PclPage {
  int32_t width = 0;   // device pixels
  int32_t height = 0;
  int32_t stride = 0;  // bytes per row
  std::vector<uint8_t> bits;  // 1 = black, most significant bit first
  bool marked = false;        // something was painted
  std::vector<PclTextMark> text;  // in the order printed

  void Reset(int32_t w, int32_t h);
  // Inline: the tests and the interpreter call them for every pixel of
  // whole pages.
  bool Black(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return (bits[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
  }
  void Set(int32_t x, int32_t y, bool black) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t &b = bits[static_cast<size_t>(y) * stride + x / 8];
    const auto m = static_cast<uint8_t>(0x80 >> (x % 8));
    b = static_cast<uint8_t>(black ? (b | m) : (b & ~m));
  }
  size_t CountBlack() const;
  // `width` pixels from (x, y) on `rows` rows, one row every
  // (width + 7) / 8 bytes, 1 = black, unused bits zero; pixels outside the
  // page read white.
  std::vector<uint8_t> Extract(int32_t x, int32_t y, int32_t width, int32_t rows) const;
};

// The first byte from `at` on of a row of `stride` bytes that is not
// white (`stride` where none is), eight bytes at a time: pages are mostly
// paper.
inline int32_t SkipWhite(const uint8_t *row, int32_t at, int32_t stride) {
  while (at + 8 <= stride) {
    uint64_t word;
    std::memcpy(&word, row + at, 8);
    if (word != 0) break;
    at += 8;
  }
  while (at < stride && row[at] == 0) ++at;
  return at;
}

struct PclDecodeOptions {
  int32_t xResolution = 600;  // device dots per inch
  int32_t yResolution = 600;
  int32_t pageWidth = 5100;   // device pixels
  int32_t pageHeight = 6600;
  bool drawText = false;
  bool drawLines = false;  // HP-GL/2 lines and polygon edges
  // The resident fonts' outlines; empty: the build's folder of them.
  std::string residentFontFolder;
};

struct PclDecodeStats {
  int uels = 0;
  int pjlLines = 0;
  int resets = 0;       // ESC E
  int formFeeds = 0;
  int textBytes = 0;    // printable PCL text and transparent print data
  int hpglInstructions = 0;
  int rasterStarts = 0;     // ESC*r#A
  int implicitStarts = 0;   // raster data or offset without a start
  int rasterEnds = 0;       // ESC*rB / ESC*rC
  int implicitEnds = 0;     // another command or text ended raster graphics
  int transfers = 0;        // ESC*b#W in raster graphics
  int rows = 0;             // raster rows decoded
  int rowsByMethod[6] = {}; // rows of methods 0-3 and of adaptive entries 0-5
  int methodSwitches = 0;   // ESC*b#M that changed the method
  int rules = 0;
  int hpglFills = 0;        // FP, RR and RA that painted
};

struct PclDecodeResult {
  std::vector<PclPage> pages;  // ejected pages, then the open page when marked
  bool lastPageOpen = false;   // the last page was not ejected
  PclDecodeStats stats;
  std::vector<std::string> errors;    // malformed or unsupported data
  std::vector<std::string> warnings;  // data a printer clips or ignores
  bool ok() const { return errors.empty(); }
};

// The 8 x 8 ordered-dither thresholds (0 to 63) the interpreter prints
// shadings with.
extern const uint8_t kOrderedDither8[8][8];

PclDecodeResult DecodePcl(const void *data, size_t size, const PclDecodeOptions &options = {});
inline PclDecodeResult DecodePcl(const std::string &bytes, const PclDecodeOptions &options = {}) {
  return DecodePcl(bytes.data(), bytes.size(), options);
}

// Reads a whole file and decodes it; an unreadable file gives one error.
PclDecodeResult DecodePclFile(const std::string &path, const PclDecodeOptions &options = {});

}  // namespace pcltest
