// The text of the test interpreter (pcl_decoder.h): the printer's fonts
// and how their characters are drawn on the page.
//
// Fonts:
//   - soft fonts downloaded by the job: bitmap fonts (header format 0 or
//     20, characters of format 4, classes 1 and 2) and TrueType fonts
//     (header format 15 or 16 with a "GT" segment of global tables,
//     characters of class 15 with their glyph data; a space without a
//     character moves by the header's pitch), temporary until made
//     permanent with ESC*c5F; a reset (ESC E) deletes the temporary ones;
//   - resident fonts: the printer's Courier (typeface 4099), Arial
//     (16602) and Times New Roman (16901), drawn from the metric-compatible
//     outlines of the resident-font folder.
// Bound fonts (font types 0 to 2) print a byte as their character of that
// code; unbound ones (type 10 and up) and resident fonts take the
// character the selected symbol set gives the byte: 19U (Windows Latin 1)
// and the sets the job defines (ESC*c#R, ESC(f#W, format 3) are known,
// any other set reads as Latin 1.  The soft hyphen of the printer's own
// sets (0xAD) prints as the hyphen.
//
// PCL selects by id (ESC(#X) or by attributes (ESC(s...): a soft font of
// the typeface asked for first, then a resident one; an attribute alone
// after a selection by id changes only that font's size.  Sizes: the
// height in points is the em of a scalable font; a fixed-pitch resident
// font is sized by its pitch.
//
// HP-GL/2 labels: SD (symbol set, spacing, pitch, height, posture,
// weight, typeface) and FI (a soft font by id, sized by the SD height or
// pitch that follows it), DI run and rise (the plotter's y axis up), and
// SI width and height in centimetres: the height is the characters' cap
// height, and the width is three quarters of the height for characters
// of their natural proportions (a wider or narrower width stretches them
// along the baseline; a negative height mirrors them).  Without SI the
// font's own size holds.
//
// Outlines are drawn unhinted, one bit per pixel, with the glyph's origin
// where the cursor or pen stands, turned and sized as above; the cursor or
// pen then moves by the glyph's advance along the baseline: the exact
// advance of a font selected by id (the job's downloads), the advance in
// whole dots of the printer's own fonts (selected by their attributes:
// resident and installed ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pcltest {

struct PclDecodeOptions;

class TextPainter {
 public:
  // `ink` paints one page pixel of a character's cell, black where the
  // character has ink; `warn` reports what a printer would do that the
  // painter does not draw.
  TextPainter(const PclDecodeOptions &options, std::function<void(int32_t, int32_t, bool)> ink,
              std::function<void(const std::string &)> warn);
  ~TextPainter();
  TextPainter(const TextPainter &) = delete;
  TextPainter &operator=(const TextPainter &) = delete;

  // ESC E: temporary soft fonts and symbol sets go; the PCL font and
  // symbol set are the defaults again.
  void Reset();

  // Soft fonts and symbol sets.
  void SetFontId(int64_t id) { fontId_ = id; }
  void SetCharCode(int64_t code) { charCode_ = code; }
  void FontHeader(const uint8_t *data, size_t n);
  void CharacterData(const uint8_t *data, size_t n);
  void FontControl(int64_t n);
  void SetSymbolSetId(int64_t id) { symbolSetId_ = id; }
  void DefineSymbolSet(const uint8_t *data, size_t n);
  void SymbolSetControl(int64_t n);  // ESC*c#S

  // PCL fonts.
  void PclSymbolSet(int64_t value);  // number * 32 + letter - 64
  void PclSelectById(int64_t id);
  void PclAttribute(char command, double value);  // ESC(s#P, H, V, S, B, T

  // Draws a PCL character at page pixel (x, y) in the print direction
  // (degrees counter-clockwise); its advance in pixels.
  double PclCharacter(uint8_t code, double x, double y, int direction);

  // HP-GL/2 fonts.
  void HpglDefine(const std::vector<double> &pairs);  // SD kind, value ...
  void HpglSelectById(int64_t id);                     // FI
  void HpglSize(bool set, double widthCm, double heightCm);  // SI
  // Draws a label character at page pixel (x, y), the baseline along
  // (ux, uy) on the page (y down), clipped to `clip` (left, top, right,
  // bottom; none when null); its advance in pixels.  Outside transparent
  // data a byte 32 is the space, whatever the symbol set gives it.
  double LabelCharacter(uint8_t code, double x, double y, double ux, double uy, const int32_t *clip,
                        bool transparent);

 private:
  struct Face;
  struct SoftFont;
  struct Selection {
    int64_t symbolSet = 277;  // 8U
    bool proportional = false;
    double pitch = 10, height = 12;
    int style = 0, weight = 0, typeface = 4099;
    int64_t byId = -1;  // a soft font selected by id
  };

  SoftFont *SelectedSoftFont(const Selection &s);
  Face *ResidentFace(const Selection &s);
  Face *SoftFace(SoftFont &f);
  uint32_t ToUnicode(int64_t symbolSet, uint8_t code) const;
  // Draws glyph `glyph` of `face`; `emX` and `emY` in pixels.
  double DrawOutline(Face &face, uint32_t glyph, double emX, double emY, double x, double y, double ux,
                     double uy, bool mirrored, const int32_t *clip);
  double DrawBitmap(SoftFont &f, int64_t code, double x, double y, int quarterTurns, const int32_t *clip);
  // `space`: the font's space, whatever the code reads as.
  double Character(const Selection &s, bool label, uint8_t code, double x, double y, double ux, double uy,
                   int quarterTurns, const int32_t *clip, bool space = false);
  void Plot(int32_t x, int32_t y, bool black, const int32_t *clip);

  const PclDecodeOptions &opt_;
  std::function<void(int32_t, int32_t, bool)> ink_;
  std::function<void(const std::string &)> warn_;
  void *library_ = nullptr;  // FT_Library
  std::map<int64_t, std::unique_ptr<SoftFont>> soft_;
  std::map<std::string, std::unique_ptr<Face>> resident_;
  struct SymbolSet {
    std::vector<uint32_t> codes;  // Unicode per code
    bool permanent = false;
  };
  std::map<int64_t, SymbolSet> symbolSets_;  // by value
  int64_t fontId_ = 0, charCode_ = 0, symbolSetId_ = 0;
  Selection pcl_, hpgl_;
  bool sizeSet_ = false;
  double siWidth_ = 0, siHeight_ = 0;
  std::map<std::string, bool> warned_;
};

}  // namespace pcltest
