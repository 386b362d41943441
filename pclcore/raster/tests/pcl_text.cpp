// The test interpreter's fonts and text (see pcl_text.h).
#include "pcl_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

#include "pcl_decoder.h"

namespace pcltest {

namespace {

// Reads a big-endian pair, the byte order of both PCL font headers and TrueType tables: bytes 0x01
// 0x02 give 258. It checks no length, so the caller must know that two bytes are there.
unsigned U16(const uint8_t *p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }
uint32_t U32(const uint8_t *p) { return uint32_t{U16(p)} << 16 | U16(p + 2); }
// Overwrites two bytes in place, high byte first. The string must already reach past `at` + 1,
// which is why SoftFace sizes its buffers before filling them in.
void Put16(std::string &s, size_t at, unsigned v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}
void Put32(std::string &s, size_t at, uint32_t v) {
  Put16(s, at, v >> 16);
  Put16(s, at + 2, v & 0xFFFF);
}

// Windows Latin 1 (19U) at 0x80 to 0x9F; the rest is Latin 1.
const uint16_t kLatin1Specials[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
// PCL's number for a symbol set is its number times 32 plus its letter less 64: 19U is 608 + 85 -
// 64 = 629.
constexpr int64_t kWindowsLatin1 = 19 * 32 + 'U' - 64;
constexpr uint8_t kSoftHyphen = 0xAD;

}  // namespace

// Owns the FreeType face. FreeType reads a memory face out of `bytes` without copying it, so the
// string must stay unchanged while `ft` is open; the destructor body closes `ft` before the
// members go.
struct TextPainter::Face {
  FT_Face ft = nullptr;
  std::string bytes;  // the file of a face made in memory
  double capRatio = 0.7;  // cap height per em
  double fixedAdvance = 0;  // the advance of a fixed-pitch face, per em
  ~Face() {
    if (ft) FT_Done_Face(ft);
  }
};

// Collects what the stream downloads for one font id. Bitmap characters are drawn straight from
// `bitmaps`, while TrueType pieces wait in `tables`, `glyphOf` and `glyf` until SoftFace joins
// them into a font FreeType can open.
struct TextPainter::SoftFont {
  std::string header;
  bool permanent = false;
  bool trueType = false;
  int type = 0;  // font type: 0 to 2 bound, 10 and up unbound
  int typeface = 0;
  double capRatio = 0.7;
  double spaceWidth = 0;  // per em: the header's pitch, the space's width when it has no character
  bool fixed = false;     // TrueType: fixed spacing, sized by the selection's pitch
  std::map<std::string, std::string> tables;  // of the "GT" segment
  std::map<int64_t, std::string> bitmaps;     // format 4 characters by code
  std::map<int64_t, unsigned> glyphOf;        // TrueType: code -> glyph
  std::map<unsigned, std::string> glyf;       // glyph -> its data
  // The format 4 character that continuation blocks add to; -1 before the first one.
  int64_t lastCode = -1;
  std::unique_ptr<Face> face;  // made again after new characters
};

TextPainter::TextPainter(const PclDecodeOptions &options, std::function<void(int32_t, int32_t, bool)> ink,
                         std::function<void(const std::string &)> warn)
    : opt_(options), ink_(std::move(ink)), warn_(std::move(warn)) {
  FT_Library lib = nullptr;
  // On failure `library_` stays as it was, and ResidentFace and SoftFace test it for null before
  // opening a face.
  if (FT_Init_FreeType(&lib) == 0) library_ = lib;
  // Labels start proportional, so a fixed-pitch resident face is sized by height until HpglDefine
  // turns this off.
  hpgl_.proportional = true;
}

// The faces must be closed first: FT_Done_FreeType frees the faces still open in the library, and
// closing them afterwards would touch freed memory.
TextPainter::~TextPainter() {
  soft_.clear();
  resident_.clear();
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// Drops the temporary fonts and symbol sets and puts the PCL selection back to its defaults. The
// label selection `hpgl_` and the SI size are left as they are.
void TextPainter::Reset() {
  for (auto it = soft_.begin(); it != soft_.end();) it = it->second->permanent ? std::next(it) : soft_.erase(it);
  SymbolSetControl(1);
  pcl_ = Selection{};
}

// ---------------------------------------------------------------------------
// Soft fonts and symbol sets

void TextPainter::FontHeader(const uint8_t *d, size_t n) {
  // The font is built aside and stored under the current id only at the end, so a header that is
  // too short leaves an earlier font of that id in place, while a good one replaces it together
  // with its characters.
  auto f = std::make_unique<SoftFont>();
  f->header.assign(reinterpret_cast<const char *>(d), n);
  if (n < 64) {
    warn_("font header too short");
    return;
  }
  const int format = d[2];
  f->type = d[3];
  // The typeface number is split with its low byte first: byte 25 = 218 and byte 26 = 64 give 64 *
  // 256 + 218 = 16602, a number ResidentFace knows too.
  f->typeface = static_cast<int>(d[26]) << 8 | d[25];
  if (format == 15 || format == 16) {
    f->trueType = true;
    // The scale factor is read at byte 64 and the segments start at byte 72, so these formats need
    // more than the 64 bytes checked above.
    if (n < 72) {
      warn_("TrueType font header too short");
      return;
    }
    const unsigned scale = U16(d + 64), cap = U16(d + 42);
    // Both are in font design units, so the quotient is per em: a cap height of 1434 at a scale of
    // 2048 gives 0.70. A zero in either keeps the default ratio and avoids dividing by zero.
    if (scale > 0 && cap > 0) f->capRatio = double(cap) / scale;
    if (scale > 0) f->spaceWidth = double(U16(d + 16)) / scale;
    f->fixed = d[13] == 0;
    // The segments: id, size, data.
    size_t at = 72;
    const size_t sizeBytes = format == 16 ? 4 : 2;
    // Each pass needs room for an id and a size, which also keeps `at` no greater than `n` after
    // the header is taken, so `n - at` cannot wrap below zero.
    while (at + 2 + sizeBytes <= n) {
      const unsigned id = U16(d + at);
      const size_t size = format == 16 ? U32(d + at + 2) : U16(d + at + 2);
      at += 2 + sizeBytes;
      // Id 0xFFFF ends the list. A segment that claims more bytes than remain ends it as well, and
      // the segments read so far are kept.
      if (id == 0xFFFF || size > n - at) break;
      // This segment is laid out like the start of a TrueType file: 12 bytes with the table count
      // at 4, then 16 bytes per table holding tag, checksum, offset and length. Offsets count from
      // the segment's start.
      if (id == ('G' << 8 | 'T') && size >= 12) {
        const uint8_t *gt = d + at;
        const unsigned tables = U16(gt + 4);
        for (unsigned i = 0; i < tables && 12 + 16 * (i + 1) <= size; ++i) {
          const uint8_t *e = gt + 12 + 16 * i;
          const uint32_t offset = U32(e + 8), length = U32(e + 12);
          // The offset is tested first so that the subtraction cannot wrap. A table that reaches
          // outside the segment is left out, and SoftFace then finds it missing.
          if (offset <= size && length <= size - offset)
            f->tables[std::string(reinterpret_cast<const char *>(e), 4)] =
                std::string(reinterpret_cast<const char *>(gt + offset), length);
        }
      }
      at += size;
    }
  } else if (format != 0 && format != 20) {
    warn_("font header format " + std::to_string(format) + " not drawn");
  }
  soft_[fontId_] = std::move(f);
}

// Files one character block under the current font id and character code. The block is a
// continuation, a TrueType glyph or a format 4 bitmap, told apart by its first bytes.
void TextPainter::CharacterData(const uint8_t *d, size_t n) {
  auto it = soft_.find(fontId_);
  if (it == soft_.end()) {
    warn_("a character for font " + std::to_string(fontId_) + ", which has no header");
    return;
  }
  SoftFont &f = *it->second;
  if (n >= 2 && d[1] == 1) {  // a continuation block
    // The bytes after the two-byte block header go to the last bitmap started, whatever the
    // current code is now. The count test matters because FontControl may have deleted that
    // character in between.
    if (f.lastCode >= 0 && f.bitmaps.count(f.lastCode))
      f.bitmaps[f.lastCode].append(reinterpret_cast<const char *>(d + 2), n - 2);
    return;
  }
  if (n >= 8 && d[0] == 15 && d[3] == 15) {
    // The size counts itself and the glyph number, four bytes, so a size of 104 means 100 bytes of
    // outline from byte 8 on. The test below asks for 110 bytes in the block, which covers that
    // read.
    const unsigned size = U16(d + 4), glyph = U16(d + 6);
    if (size < 4 || size + 6u > n) {
      warn_("class 15 character of a wrong size");
      return;
    }
    f.glyf[glyph].assign(reinterpret_cast<const char *>(d + 8), size - 4);
    // Code 65535 marks a glyph that no character code prints, such as a part of a compound glyph;
    // its data is kept but no code leads to it.
    if (charCode_ != 65535) f.glyphOf[charCode_] = glyph;
    // The assembled font file no longer matches the glyphs, so it is dropped and SoftFace makes it
    // again at the next character drawn.
    f.face.reset();
    return;
  }
  // DrawBitmap reads the 16-byte character header without testing the length, so nothing shorter
  // may enter `bitmaps`. Continuations only make an entry longer.
  if (n >= 16 && d[0] == 4) {
    f.bitmaps[charCode_].assign(reinterpret_cast<const char *>(d), n);
    f.lastCode = charCode_;
    return;
  }
  warn_("character format " + std::to_string(n ? d[0] : 0) + " not drawn");
}

// Control 0 deletes permanent fonts too, whereas 1 goes through Reset and so also drops temporary
// symbol sets and the PCL selection. Controls 2 to 5 act on the current font id and do nothing
// when it has no font.
void TextPainter::FontControl(int64_t n) {
  switch (n) {
    case 0: soft_.clear(); break;
    case 1: Reset(); break;
    case 2: soft_.erase(fontId_); break;
    case 3:
      if (auto it = soft_.find(fontId_); it != soft_.end()) {
        it->second->bitmaps.erase(charCode_);
        // Only the way from the code to the glyph goes; the glyph's data stays, as compound glyphs
        // may still use it, and the face needs no rebuilding.
        it->second->glyphOf.erase(charCode_);
      }
      break;
    case 4:
    case 5:
      if (auto it = soft_.find(fontId_); it != soft_.end()) it->second->permanent = n == 5;
      break;
    default: break;
  }
}

void TextPainter::DefineSymbolSet(const uint8_t *d, size_t n) {
  if (n < 18) return;
  const unsigned headerSize = U16(d), first = U16(d + 6), last = U16(d + 8);
  // A `last` of at most 255 keeps the loop below inside the 256 entries.
  if (d[4] != 3 || last < first || last > 255 || headerSize > n) {
    warn_("a symbol set other than a Unicode one is not read");
    return;
  }
  std::vector<uint32_t> codes(256, 0);
  // Two bytes per code: with an 18-byte header and `first` = 32, code 65 is read at 18 + 2 * 33 =
  // 84. Codes outside the range, or past the end of short data, stay 0.
  for (unsigned c = first; c <= last && headerSize + 2 * (c - first) + 2 <= n; ++c)
    codes[c] = U16(d + headerSize + 2 * (c - first));
  symbolSets_[symbolSetId_] = SymbolSet{codes};
}

// 0 deletes every symbol set, 1 the temporary ones, 2 the current id's; 4
// and 5 make the id's set temporary or permanent.
void TextPainter::SymbolSetControl(int64_t n) {
  switch (n) {
    case 0: symbolSets_.clear(); break;
    case 1:
      for (auto it = symbolSets_.begin(); it != symbolSets_.end();)
        it = it->second.permanent ? std::next(it) : symbolSets_.erase(it);
      break;
    case 2: symbolSets_.erase(symbolSetId_); break;
    case 4:
    case 5:
      if (auto it = symbolSets_.find(symbolSetId_); it != symbolSets_.end()) it->second.permanent = n == 5;
      break;
    default: break;
  }
}

// A downloaded set wins over the built-in table, even for 19U. A set that was not downloaded is
// read as Latin 1, with the code as its own Unicode value.
uint32_t TextPainter::ToUnicode(int64_t symbolSet, uint8_t code) const {
  if (auto it = symbolSets_.find(symbolSet); it != symbolSets_.end()) return it->second.codes[code];
  // Code 0x93, for example, is entry 19, the left double quotation mark 0x201C.
  if (symbolSet == kWindowsLatin1 && code >= 0x80 && code < 0xA0) return kLatin1Specials[code - 0x80];
  // The soft hyphen of Latin 1 prints as the hyphen, as a printer's
  // symbol-set table has it.
  if (code == kSoftHyphen) return '-';
  return code;
}

// ---------------------------------------------------------------------------
// Selection

void TextPainter::PclSymbolSet(int64_t value) { pcl_.symbolSet = value; }

// Copying the typeface lets a later attribute, which cancels the id, still find this font by its
// typeface. An unknown id leaves the typeface alone, so the text falls back to a resident face.
void TextPainter::PclSelectById(int64_t id) {
  pcl_.byId = id;
  if (auto it = soft_.find(id); it != soft_.end()) pcl_.typeface = it->second->typeface;
}

void TextPainter::PclAttribute(char command, double value) {
  switch (command) {
    case 'P': pcl_.proportional = value != 0; break;
    case 'H': pcl_.pitch = value; break;
    case 'V': pcl_.height = value; break;
    case 'S': pcl_.style = static_cast<int>(value); break;
    case 'B': pcl_.weight = static_cast<int>(value); break;
    case 'T': pcl_.typeface = static_cast<int>(value); break;
    default: return;
  }
  // A size alone keeps a font selected by id; any other attribute selects
  // by attributes.
  if (command != 'H' && command != 'V') pcl_.byId = -1;
}

// The list alternates kind and value; a last kind without a value is ignored. As in PclAttribute,
// pitch (3) and height (4) keep a font chosen by id: 4,12 alone keeps it, while 1,629,4,12 cancels
// it.
void TextPainter::HpglDefine(const std::vector<double> &pairs) {
  bool sizeOnly = true;
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const int kind = static_cast<int>(pairs[i]);
    const double v = pairs[i + 1];
    switch (kind) {
      case 1: hpgl_.symbolSet = static_cast<int64_t>(v); break;
      case 2: hpgl_.proportional = v != 0; break;
      case 3: hpgl_.pitch = v; break;
      case 4: hpgl_.height = v; break;
      case 5: hpgl_.style = static_cast<int>(v); break;
      case 6: hpgl_.weight = static_cast<int>(v); break;
      case 7: hpgl_.typeface = static_cast<int>(v); break;
      default: break;
    }
    if (kind != 3 && kind != 4) sizeOnly = false;
  }
  if (!sizeOnly) hpgl_.byId = -1;
}

void TextPainter::HpglSelectById(int64_t id) {
  hpgl_.byId = id;
  if (auto it = soft_.find(id); it != soft_.end()) hpgl_.typeface = it->second->typeface;
}

void TextPainter::HpglSize(bool set, double widthCm, double heightCm) {
  // A zero height counts as no size at all, since Character divides by it.
  sizeSet_ = set && heightCm != 0;
  siWidth_ = widthCm;
  siHeight_ = heightCm;
}

// A selected id is final: when it has no font the result is null, without trying other soft fonts.
// By attributes, the first font with the typeface is taken; weight and style are not compared.
TextPainter::SoftFont *TextPainter::SelectedSoftFont(const Selection &s) {
  if (s.byId >= 0) {
    auto it = soft_.find(s.byId);
    return it != soft_.end() ? it->second.get() : nullptr;
  }
  for (auto &[id, f] : soft_)
    if (f->typeface == s.typeface) return f.get();
  return nullptr;
}

// Maps three typeface numbers to font files and opens each file once. Typeface 16602 with weight 3
// and style 1 gives LiberationSans-BoldItalic.ttf. Null means that the typeface is unknown or its
// file cannot be opened.
TextPainter::Face *TextPainter::ResidentFace(const Selection &s) {
  const char *family = s.typeface == 16602   ? "LiberationSans"
                       : s.typeface == 4099  ? "LiberationMono"
                       : s.typeface == 16901 ? "LiberationSerif"
                                             : nullptr;
  if (!family || !library_) return nullptr;
  const bool bold = s.weight >= 2, italic = (s.style & 3) != 0;
  const std::string file = std::string(family) + "-" +
                           (bold ? (italic ? "BoldItalic" : "Bold") : (italic ? "Italic" : "Regular")) + ".ttf";
  // The slot is filled only after the file has opened, so a failure leaves it null and the next
  // character tries again.
  auto &slot = resident_[file];
  if (!slot) {
    auto face = std::make_unique<Face>();
    const std::string path = opt_.residentFontFolder + "/" + file;
    if (FT_New_Face(static_cast<FT_Library>(library_), path.c_str(), 0, &face->ft) != 0) {
      face->ft = nullptr;
      warn_("no resident font file " + path);
      return nullptr;
    }
    if (auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face->ft, FT_SFNT_OS2)); os2 && os2->sCapHeight > 0)
      face->capRatio = double(os2->sCapHeight) / face->ft->units_per_EM;
    if (FT_IS_FIXED_WIDTH(face->ft)) face->fixedAdvance = double(face->ft->max_advance_width) / face->ft->units_per_EM;
    slot = std::move(face);
  }
  return slot.get();
}

// A TrueType soft font as a font file: its global tables with glyf and
// loca made from the characters it has.
TextPainter::Face *TextPainter::SoftFace(SoftFont &f) {
  // A failed build is remembered as a face with a null `ft`, so the warning comes once and not for
  // each character, until new glyph data drops the face.
  if (f.face) return f.face->ft ? f.face.get() : nullptr;
  f.face = std::make_unique<Face>();
  f.face->capRatio = f.capRatio;
  auto has = [&](const char *t) { return f.tables.count(t) && !f.tables[t].empty(); };
  // The sizes guard the fixed offsets used below: the glyph count at bytes 4 and 5 of maxp and the
  // loca format at byte 50 of head.
  if (!library_ || !has("head") || !has("hhea") || !has("hmtx") || !has("maxp") || f.tables["head"].size() < 54 ||
      f.tables["maxp"].size() < 6) {
    warn_("a TrueType soft font without its global tables");
    return nullptr;
  }
  const unsigned glyphs = U16(reinterpret_cast<const uint8_t *>(f.tables["maxp"].data()) + 4);
  // One entry more than there are glyphs, because a glyph's length is the distance to the next
  // entry.
  std::string glyf, loca(4 * (size_t{glyphs} + 1), '\0');
  for (unsigned g = 0; g < glyphs; ++g) {
    // The offset is written whether or not the glyph was downloaded, so a missing one gets two
    // equal offsets and is empty. With two glyphs, the first missing and the second 10 bytes long,
    // loca holds 0, 0, 12 after padding to four bytes.
    Put32(loca, 4 * g, static_cast<uint32_t>(glyf.size()));
    if (auto it = f.glyf.find(g); it != f.glyf.end()) {
      glyf += it->second;
      glyf.resize((glyf.size() + 3) & ~size_t{3}, '\0');
    }
  }
  Put32(loca, 4 * size_t{glyphs}, static_cast<uint32_t>(glyf.size()));
  std::map<std::string, std::string> out;
  for (const char *t : {"cvt ", "fpgm", "head", "hhea", "hmtx", "maxp", "prep"})
    if (has(t)) out[t] = f.tables[t];
  Put16(out["head"], 50, 1);  // long loca offsets
  out["glyf"] = glyf;
  out["loca"] = loca;
  // Room for the 12-byte file header and the 16-byte directory entries comes first; the tables are
  // appended behind it.
  std::string file(12 + 16 * out.size(), '\0');
  Put32(file, 0, 0x00010000);
  Put16(file, 4, static_cast<unsigned>(out.size()));
  size_t i = 0;
  // The map hands out the tags in ascending order, as a TrueType directory needs them. The
  // checksums stay zero.
  for (auto &[tag, data] : out) {
    const size_t at = 12 + 16 * i++;
    file.replace(at, 4, tag);
    // The current end of the file is where this table will start. It is a multiple of four, since
    // the directory is and each table is padded; the length entered next leaves the padding out.
    Put32(file, at + 8, static_cast<uint32_t>(file.size()));
    Put32(file, at + 12, static_cast<uint32_t>(data.size()));
    file += data;
    file.resize((file.size() + 3) & ~size_t{3}, '\0');
  }
  // Moved to its final place before FreeType opens it, because the face keeps reading from this
  // buffer.
  f.face->bytes = std::move(file);
  if (FT_New_Memory_Face(static_cast<FT_Library>(library_),
                         reinterpret_cast<const FT_Byte *>(f.face->bytes.data()),
                         static_cast<FT_Long>(f.face->bytes.size()), 0, &f.face->ft) != 0) {
    f.face->ft = nullptr;
    warn_("a TrueType soft font FreeType cannot read");
    return nullptr;
  }
  return f.face.get();
}

// ---------------------------------------------------------------------------
// Drawing

void TextPainter::Plot(int32_t x, int32_t y, bool black, const int32_t *clip) {
  // The window is left, top, right, bottom, with the right and bottom edges outside it; null means
  // no window.
  if (clip && (x < clip[0] || y < clip[1] || x >= clip[2] || y >= clip[3])) return;
  ink_(x, y, black);
}

// Draws one glyph with its origin at (x, y) and its baseline along (ux, uy), and returns the
// advance in pixels. It returns 0 when the size is out of range or the glyph has no outline to
// load.
double TextPainter::DrawOutline(Face &face, uint32_t glyph, double emX, double emY, double x, double y, double ux,
                                double uy, bool mirrored, const int32_t *clip) {
  FT_Face ft = face.ft;
  if (emX <= 0 || emY <= 0 || emX > 1e5 || emY > 1e5) return 0;
  // Sizes go in as 64ths of a point at 72 dpi, where a point is a pixel, so an em of 100 pixels is
  // passed as 6400.
  if (FT_Set_Char_Size(ft, std::lround(emX * 64), std::lround(emY * 64), 72, 72) != 0 ||
      FT_Load_Glyph(ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return 0;
  FT_GlyphSlot slot = ft->glyph;
  // The unhinted advance in 16.16 pixels, which keeps the fraction that the slot's ordinary
  // advance could round away.
  const double advance = slot->linearHoriAdvance / 65536.0;
  // Glyph space (y up) to the page (y down), given to FreeType with its
  // y up: the baseline along u, the glyph's up along v.
  double vx = uy, vy = -ux;
  if (mirrored) vx = -vx, vy = -vy;
  FT_Matrix m{std::lround(ux * 65536), std::lround(vx * 65536), std::lround(-uy * 65536), std::lround(-vy * 65536)};
  FT_Outline_Transform(&slot->outline, &m);
  // The fraction of the position moves the outline before rendering and the whole part is added to
  // the bitmap's place: x = 100.25 shifts the outline by 16 64ths and plots from column 100.
  const double fx = std::floor(x), fy = std::floor(y);
  FT_Outline_Translate(&slot->outline, std::lround((x - fx) * 64), -std::lround((y - fy) * 64));
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
    return advance;
  const FT_Bitmap &b = slot->bitmap;
  // White pixels of the glyph's box are plotted as well as black ones, so that `ink_` can treat
  // the character's cell as a source with white in it.
  for (unsigned r = 0; r < b.rows; ++r) {
    const uint8_t *row = b.buffer + static_cast<ptrdiff_t>(r) * b.pitch;
    for (unsigned c = 0; c < b.width; ++c)
      Plot(static_cast<int32_t>(fx) + slot->bitmap_left + static_cast<int32_t>(c),
           static_cast<int32_t>(fy) - slot->bitmap_top + static_cast<int32_t>(r), (row[c / 8] >> (7 - c % 8)) & 1,
           clip);
  }
  return advance;
}

// Draws a format 4 character at its own size; neither the selected height nor the SI size scales
// it. Returns the advance, or 0 for a code without a character.
double TextPainter::DrawBitmap(SoftFont &f, int64_t code, double x, double y, int quarterTurns,
                               const int32_t *clip) {
  auto it = f.bitmaps.find(code);
  if (it == f.bitmaps.end()) return 0;
  const auto *d = reinterpret_cast<const uint8_t *>(it->second.data());
  const size_t n = it->second.size();
  const int cls = d[3];
  // The offsets are signed: `left` runs from the reference point to the cell, `top` from the
  // baseline up to its first row.
  const int left = static_cast<int16_t>(U16(d + 6)), top = static_cast<int16_t>(U16(d + 8));
  const unsigned width = U16(d + 10), height = U16(d + 12);
  const int deltaX = static_cast<int16_t>(U16(d + 14));
  // The rows, one byte per pixel.
  std::vector<uint8_t> bits(size_t{width} * height, 0);
  if (cls == 1) {
    const size_t stride = (width + 7) / 8;
    for (unsigned r = 0; r < height; ++r)
      for (unsigned c = 0; c < width; ++c)
        if (16 + r * stride + c / 8 < n) bits[r * width + c] = (d[16 + r * stride + c / 8] >> (7 - c % 8)) & 1;
  } else if (cls == 2) {
    size_t at = 16;
    unsigned r = 0;
    while (r < height && at < n) {
      // Each run-length row starts with how often it repeats, then gives white and black runs in
      // turn, white first. For a width of 10, the bytes 1, 3, 4, 3 make two rows of 3 white, 4
      // black and 3 white pixels.
      const unsigned repeat = d[at++];
      std::vector<uint8_t> row;
      int colour = 0;
      while (row.size() < width && at < n) {
        row.insert(row.end(), d[at++], static_cast<uint8_t>(colour));
        colour ^= 1;
      }
      // Runs that pass the width are cut and a row cut short by the data's end is filled with
      // white, so the copy below has exactly `width` pixels.
      row.resize(width, 0);
      for (unsigned k = 0; k <= repeat && r < height; ++k, ++r) std::copy(row.begin(), row.end(), &bits[r * width]);
    }
  } else {
    warn_("bitmap character class " + std::to_string(cls) + " not drawn");
    // The advance is stored in quarter dots, so 130 is 32.5 pixels. It is returned even when
    // nothing is drawn, which keeps the following text in place.
    return deltaX / 4.0;
  }
  const int32_t ox = static_cast<int32_t>(std::lround(x)), oy = static_cast<int32_t>(std::lround(y));
  for (unsigned r = 0; r < height; ++r)
    for (unsigned c = 0; c < width; ++c) {
      int32_t a = left + static_cast<int32_t>(c), b = -top + static_cast<int32_t>(r);
      // Each turn is a quarter counterclockwise on the page: (1, 0), to the right, becomes (0,
      // -1), upwards. The pair is built from the old values before either variable changes.
      for (int q = 0; q < (quarterTurns & 3); ++q) std::tie(a, b) = std::pair<int32_t, int32_t>{b, -a};
      Plot(ox + a, oy + b, bits[r * width + c] != 0, clip);
    }
  return deltaX / 4.0;
}

// The common path of PCL text and labels: find a soft font, else a resident face, turn the code
// into a glyph, work out the em, draw, and return the advance in pixels along the text.
double TextPainter::Character(const Selection &s, bool label, uint8_t code, double x, double y, double ux,
                              double uy, int quarterTurns, const int32_t *clip, bool space) {
  const double xdpi = opt_.xResolution, ydpi = opt_.yResolution;
  SoftFont *soft = SelectedSoftFont(s);
  Face *face = nullptr;
  uint32_t glyph = 0;
  bool blank = false;  // a space without a character of its own: it moves by the font's pitch
  // Bitmap fonts are looked up by the raw byte, without the symbol set.
  if (soft && !soft->trueType) return DrawBitmap(*soft, code, x, y, quarterTurns, clip);
  if (soft) {
    // Unbound fonts (type 10 and up) store their characters by Unicode value, so the byte passes
    // through the symbol set; bound fonts use it as it is.
    const int64_t c = space ? 32 : soft->type >= 10 ? ToUnicode(s.symbolSet, code) : code;
    auto g = soft->glyphOf.find(c);
    face = SoftFace(*soft);
    // A missing character draws nothing and does not advance, except the space, which still moves
    // by the header's pitch.
    if (!face || (g == soft->glyphOf.end() && c != 32)) return 0;
    blank = g == soft->glyphOf.end();
    glyph = blank ? 0 : g->second;
  } else {
    face = ResidentFace(s);
    if (!face) {
      if (!warned_[std::to_string(s.typeface)]) warn_("typeface " + std::to_string(s.typeface) + " not drawn");
      warned_[std::to_string(s.typeface)] = true;
      return 0;
    }
    glyph = FT_Get_Char_Index(face->ft, space ? 32 : ToUnicode(s.symbolSet, code));
    if (glyph == 0) return 0;
  }
  // The em: the height in points, or for a fixed-pitch resident or
  // TrueType soft font the pitch (its characters advance by the header's
  // pitch); characters sized in labels by their cap height.
  double emY = s.height * ydpi / 72, emX = s.height * xdpi / 72;
  const double fixedAdvance = soft ? (soft->fixed ? soft->spaceWidth : 0) : face->fixedAdvance;
  if (fixedAdvance > 0 && s.pitch > 0 && (soft || !s.proportional)) {
    // Characters per inch become an em: at 600 dpi, pitch 10 and an advance of 0.6 em give 600 /
    // 10 / 0.6 = 100 pixels. This replaces the height set above.
    emX = xdpi / s.pitch / fixedAdvance;
    emY = emX * ydpi / xdpi;
  }
  bool mirrored = false;
  if (label && sizeSet_) {
    // Overrides both height and pitch. A height of 0.254 cm at 600 dpi is 60 pixels of capital
    // letter, so with a cap ratio of 0.7 the em is about 85.7.
    emY = std::fabs(siHeight_) / 2.54 * ydpi / face->capRatio;
    // A width of 0.75 times the height leaves the face's proportions as they are; other ratios
    // stretch or narrow it. The sign of the height only mirrors the glyph.
    emX = emY * (siWidth_ / std::fabs(siHeight_)) / 0.75 * xdpi / ydpi;
    mirrored = siHeight_ < 0;
  }
  const double advance =
      blank ? soft->spaceWidth * emX : DrawOutline(*face, glyph, emX, emY, x, y, ux, uy, mirrored, clip);
  // The printer's own fonts keep their escapements in whole dots.
  return s.byId >= 0 ? advance : std::round(advance);
}

// `direction` is in degrees counterclockwise. The sine is negated because y grows downwards: 90
// gives (0, -1), up the page. Bitmap characters can turn only in quarters, hence the integer
// division.
double TextPainter::PclCharacter(uint8_t code, double x, double y, int direction) {
  const double a = direction * M_PI / 180;
  return Character(pcl_, false, code, x, y, std::cos(a), -std::sin(a), direction / 90, nullptr);
}

double TextPainter::LabelCharacter(uint8_t code, double x, double y, double ux, double uy, const int32_t *clip,
                                   bool transparent) {
  int turns = 0;
  // The tolerance is there because a cosine of 90 degrees does not come out as exactly zero. At a
  // slanting angle `turns` stays 0: bitmap characters stand upright while outlines follow the
  // baseline.
  if (std::fabs(ux) < 1e-9) turns = uy < 0 ? 1 : 3;
  else if (std::fabs(uy) < 1e-9 && ux < 0) turns = 2;
  return Character(hpgl_, true, code, x, y, ux, uy, turns, clip, code == ' ' && !transparent);
}

}  // namespace pcltest
