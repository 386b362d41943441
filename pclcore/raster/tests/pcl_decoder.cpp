// The test interpreter of job streams (see pcl_decoder.h).
#include "pcl_decoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "pcl_text.h"

namespace pcltest {

const uint8_t kOrderedDither8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// ---------------------------------------------------------------------------
// Page bitmaps

void PclPage::Reset(int32_t w, int32_t h) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  stride = (width + 7) / 8;
  bits.assign(static_cast<size_t>(stride) * height, 0);
  marked = false;
  text.clear();
}

size_t PclPage::CountBlack() const {
  size_t n = 0;
  for (uint8_t b : bits) n += static_cast<size_t>(__builtin_popcount(b));
  return n;
}

std::vector<uint8_t> PclPage::Extract(int32_t x, int32_t y, int32_t w, int32_t rows) const {
  int32_t nb = (w + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(nb) * std::max(rows, 0), 0);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t i = 0; i < w; ++i)
      if (Black(x + i, y + r)) out[static_cast<size_t>(r) * nb + i / 8] |= 0x80 >> (i % 8);
  return out;
}

namespace {

constexpr uint8_t ESC = 0x1B;
// Positions are kept in 1/7200 inch, which every PCL unit of measure and
// raster resolution divides.
constexpr int64_t kInch = 7200;

enum class Mode { Pjl, Pcl, Hpgl };

class Interpreter {
 public:
  Interpreter(const uint8_t *data, size_t size, const PclDecodeOptions &options)
      : p_(data), end_(data + size), opt_(options) {
    if (opt_.residentFontFolder.empty()) opt_.residentFontFolder = PCLTEST_RESIDENT_FONTS;
    page_.Reset(opt_.pageWidth, opt_.pageHeight);
    if (opt_.drawText)
      painter_ = std::make_unique<TextPainter>(
          opt_, [this](int32_t x, int32_t y, bool black) { InkText(x, y, black); }, [this](const std::string &w) { Warning(w); });
    ResetPcl();
  }

  PclDecodeResult Run() {
    while (p_ < end_ && result_.errors.size() < 20) {
      switch (mode_) {
        case Mode::Pjl: StepPjl(); break;
        case Mode::Pcl: StepPcl(); break;
        case Mode::Hpgl: StepHpgl(); break;
      }
    }
    if (page_.marked) {
      Allocate();
      result_.pages.push_back(std::move(page_));
      result_.lastPageOpen = true;
    }
    return std::move(result_);
  }

 private:
  // -------------------------------------------------------------------------
  // Reports

  void Error(const std::string &what) { result_.errors.push_back(What(what)); }
  void Warning(const std::string &what) {
    if (result_.warnings.size() < 50) result_.warnings.push_back(What(what));
  }
  std::string What(const std::string &what) const {
    char at[40];
    std::snprintf(at, sizeof at, " (byte %zu)", static_cast<size_t>(p_ - start_));
    return what + at;
  }

  // -------------------------------------------------------------------------
  // State

  void ResetPcl() {
    unit_ = 300;
    x_ = y_ = 0;
    rasterResolution_ = 75;
    rasterWidth_ = 0;
    rasterHeight_ = 0;
    compression_ = 0;
    inRaster_ = false;
    sourceTransparent_ = true;
    patternTransparent_ = true;
    current_ = Pattern{};
    areaFillId_ = 0;
    PatternControl(1);  // a reset (and so the end of a job) deletes the temporary patterns
    rop_ = 252;
    ruleWidth_ = ruleHeight_ = 0;
    inText_ = false;
    ResetMargins();
    direction_ = 0;
    frameX_ = frameY_ = 0;
    frameWidth_ = opt_.pageWidth;
    frameHeight_ = opt_.pageHeight;
    if (painter_) painter_->Reset();
    ResetHpgl();
  }

  void ResetMargins() {
    vmi_ = kInch / 6;
    topMargin_ = kInch / 2;
  }

  void Eject() {
    EndRasterImplicitly();
    Allocate();
    result_.pages.push_back(std::move(page_));
    // The next page's bitmap is made when something is drawn on it: most
    // streams end with the page just ejected.
    page_ = PclPage{};
    page_.width = std::max(opt_.pageWidth, 0);
    page_.height = std::max(opt_.pageHeight, 0);
    page_.stride = (page_.width + 7) / 8;
    x_ = y_ = 0;
  }

  // The page's bitmap, white, where nothing was drawn on it yet.
  void Allocate() {
    if (page_.bits.empty()) page_.bits.assign(static_cast<size_t>(page_.stride) * page_.height, 0);
  }

  void EjectIfMarked() {
    if (page_.marked) Eject();
  }

  // -------------------------------------------------------------------------
  // PJL

  void StepPjl() {
    uint8_t c = *p_;
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
      ++p_;
      return;
    }
    if (c == ESC) {
      // Only the universal exit keeps the printer in PJL; any other
      // escape starts PCL.
      static const char kUel[] = "\x1b%-12345X";
      if (static_cast<size_t>(end_ - p_) >= 9 && std::memcmp(p_, kUel, 9) == 0)
        Escape();
      else
        mode_ = Mode::Pcl;
      return;
    }
    if (end_ - p_ >= 4 && Lower(p_[0]) == '@' && Lower(p_[1]) == 'p' && Lower(p_[2]) == 'j' &&
        Lower(p_[3]) == 'l') {
      const uint8_t *eol = static_cast<const uint8_t *>(std::memchr(p_, '\n', end_ - p_));
      const uint8_t *lineEnd = eol ? eol : end_;
      std::string line;
      for (const uint8_t *q = p_; q < lineEnd; ++q)
        if (!std::isspace(*q)) line += static_cast<char>(std::toupper(*q));
      p_ = eol ? eol + 1 : end_;
      ++result_.stats.pjlLines;
      if (line.rfind("@PJLENTERLANGUAGE=", 0) == 0) {
        std::string language = line.substr(18);
        if (language == "PCL") {
          mode_ = Mode::Pcl;
        } else {
          Error("PJL enters an unsupported language " + language);
          p_ = end_;
        }
      }
      return;
    }
    mode_ = Mode::Pcl;  // anything else starts the default language
  }

  static uint8_t Lower(uint8_t c) { return static_cast<uint8_t>(std::tolower(c)); }

  // -------------------------------------------------------------------------
  // PCL

  void StepPcl() {
    uint8_t c = *p_;
    if (c == ESC) {
      Escape();
      return;
    }
    ++p_;
    if (c == 0x0C) {
      ++result_.stats.formFeeds;
      Eject();
    } else if (c == '\r') {
      x_ = 0;
    } else if (c >= 0x20 || c == '\b' || c == '\t') {
      EndRasterImplicitly();
      ++result_.stats.textBytes;
      TextByte();
      if (c >= 0x20) PrintCharacter(c);
      return;
    } else if (c == '\n' && painter_) {
      y_ += vmi_;
    }
    // LF, SO, SI and the other control codes move nothing else we track.
    inText_ = false;
  }

  // Reads ESC and what follows, dispatching each command of a combined
  // sequence.
  void Escape() {
    const uint8_t *begin = p_;
    inText_ = false;
    ++p_;
    if (p_ >= end_) {
      Error("stream ends inside an escape");
      return;
    }
    uint8_t c = *p_++;
    if (c < 0x21 || c > 0x7E) {
      Error("bad byte after ESC");
      return;
    }
    if (c >= 0x30) {  // two-character escape
      if (c == 'E') {
        ++result_.stats.resets;
        EndRasterImplicitly();
        EjectIfMarked();
        ResetPcl();
      }
      return;
    }
    uint8_t group = 0;
    if (p_ < end_ && *p_ >= 0x60 && *p_ <= 0x7E) group = *p_++;
    for (;;) {
      double value = 0;
      bool sign = false, haveValue = false;
      if (!ReadValue(&value, &sign, &haveValue)) return;
      if (p_ >= end_) {
        Error("stream ends inside an escape");
        return;
      }
      uint8_t final = *p_++;
      bool last = final >= 0x40 && final <= 0x5E;
      bool combined = final >= 0x60 && final <= 0x7E;
      if (!last && !combined) {
        Error("bad parameter character in escape");
        return;
      }
      uint8_t command = last ? final : static_cast<uint8_t>(final - 0x20);
      Command(c, group, command, value, sign, haveValue, begin);
      if (last || mode_ != Mode::Pcl || p_ > end_) return;
    }
  }

  bool ReadValue(double *value, bool *sign, bool *have) {
    int s = 1;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
      *sign = true;
      s = *p_ == '-' ? -1 : 1;
      ++p_;
    }
    double v = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      v = v * 10 + (*p_++ - '0');
      *have = true;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      double scale = 0.1;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        v += (*p_++ - '0') * scale;
        scale /= 10;
        *have = true;
      }
    }
    *value = s * std::min(v, 1e9);
    return true;
  }

  // Binary data that follows a command: `count` bytes, or what is left.
  const uint8_t *TakeData(int64_t count, int64_t *got) {
    const uint8_t *data = p_;
    if (count < 0) count = 0;
    if (count > end_ - p_) {
      Error("stream ends inside command data");
      count = end_ - p_;
    }
    p_ += count;
    *got = count;
    return data;
  }

  void Command(uint8_t parameterized, uint8_t group, uint8_t command, double value, bool sign,
               bool haveValue, const uint8_t *begin) {
    (void)haveValue;
    (void)begin;
    const int64_t n = static_cast<int64_t>(value);
    const bool raster = parameterized == '*' && (group == 'b' || (group == 'r' && (command == 'B' || command == 'C')));
    if (!raster && inRaster_ && !(parameterized == '*' && group == 'r')) EndRasterImplicitly();

    // Universal exit and HP-GL/2.
    if (parameterized == '%' && group == 0) {
      if (command == 'X' && n == -12345) {
        ++result_.stats.uels;
        EndRasterImplicitly();
        EjectIfMarked();
        ResetPcl();
        mode_ = Mode::Pjl;
      } else if (command == 'B') {
        EndRasterImplicitly();
        mode_ = Mode::Hpgl;
        labelTerminator_ = 0x03;
      } else if (command == 'A') {
        mode_ = Mode::Pcl;
      }
      return;
    }
    // Commands with binary data.
    if (command == 'W') {
      int64_t got = 0;
      const uint8_t *data = TakeData(n, &got);
      const size_t size = static_cast<size_t>(got);
      if (parameterized == '*' && group == 'b') Transfer(data, size);
      if (parameterized == '*' && group == 'c') DefinePattern(data, size);
      if (painter_ && parameterized == ')' && group == 's') painter_->FontHeader(data, size);
      if (painter_ && parameterized == '(' && group == 's') painter_->CharacterData(data, size);
      if (painter_ && parameterized == '(' && group == 'f') painter_->DefineSymbolSet(data, size);
      return;
    }
    if (parameterized == '&' && group == 'p' && command == 'X') {
      int64_t got = 0;
      const uint8_t *data = TakeData(n, &got);
      result_.stats.textBytes += static_cast<int>(got);
      for (int64_t i = 0; i < got; ++i) {
        TextByte();
        PrintCharacter(data[i]);
      }
      inText_ = false;
      return;
    }
    if (parameterized == '&' && group == 'l') {
      switch (command) {
        case 'A': case 'O': ResetMargins(); return;
        case 'D':
          if (n > 0 && kInch % n == 0) vmi_ = kInch / n;
          return;
        case 'C': vmi_ = std::llround(value * kInch / 48); return;
        case 'E': topMargin_ = std::max<int64_t>(n, 0) * vmi_; return;
        default: return;
      }
    }
    if (parameterized == '&' && group == 'a' && command == 'P') {
      direction_ = static_cast<int>(((n % 360) + 360) % 360) / 90 * 90;
      return;
    }
    if (painter_ && parameterized == '(' && group == 0) {
      if (command == 'X') painter_->PclSelectById(n);
      else if (command >= 'A' && command <= 'Z') painter_->PclSymbolSet(n * 32 + (command - 64));
      return;
    }
    if (painter_ && parameterized == '(' && group == 's') {
      painter_->PclAttribute(static_cast<char>(command), value);
      return;
    }

    if (parameterized == '&' && group == 'u' && command == 'D') {
      if (n <= 0 || kInch % n != 0)
        Error("unsupported unit of measure " + std::to_string(n));
      else
        unit_ = n;
      return;
    }
    if (parameterized == '*' && group == 'p' && (command == 'X' || command == 'Y')) {
      int64_t v = std::llround(value * kInch / unit_);
      Move(command == 'X', v, sign);
      return;
    }
    if (parameterized == '&' && group == 'a' && (command == 'H' || command == 'V')) {
      int64_t v = std::llround(value * kInch / 720);
      Move(command == 'H', v, sign);
      return;
    }
    if (parameterized == '*' && group == 't' && command == 'R') {
      if (inRaster_) return;
      if (n <= 0 || kInch % n != 0)
        Error("unsupported raster resolution " + std::to_string(n));
      else
        rasterResolution_ = n;
      return;
    }
    if (parameterized == '*' && group == 'r') {
      switch (command) {
        case 'S': if (!inRaster_) rasterWidth_ = std::max<int64_t>(n, 0); return;
        case 'T': if (!inRaster_) rasterHeight_ = std::max<int64_t>(n, 0); return;
        case 'A': StartRaster(n == 1 || n == 3, false); return;
        case 'B':
        case 'C':
          if (inRaster_) {
            ++result_.stats.rasterEnds;
            EndRaster();
          }
          if (command == 'C') SetMethod(0);
          return;
        default: return;  // presentation mode and the like
      }
    }
    if (parameterized == '*' && group == 'b') {
      if (command == 'M') {
        SetMethod(n);
      } else if (command == 'Y') {
        if (!inRaster_) StartRaster(false, true);
        y_ += std::max<int64_t>(n, 0) * RowStep();
        std::fill(seed_.begin(), seed_.end(), 0);
      }
      return;
    }
    if (parameterized == '*' && group == 'v') {
      // The colour commands (palette entries, foreground) are not here:
      // PCL 5e has no palette.
      if (command == 'N') sourceTransparent_ = n == 0;
      if (command == 'O') patternTransparent_ = n == 0;
      if (command == 'T') SelectPattern(n);
      return;
    }
    if (parameterized == '*' && group == 'l' && command == 'O') {
      rop_ = static_cast<uint8_t>(std::clamp<int64_t>(n, 0, 255));
      return;
    }
    if (parameterized == '*' && group == 'l' && command == 'R') {
      gridCentred_ = n == 1;
      return;
    }
    if (parameterized == '*' && group == 'c') {
      switch (command) {
        case 'A': ruleWidth_ = std::llround(value * kInch / unit_); return;
        case 'B': ruleHeight_ = std::llround(value * kInch / unit_); return;
        case 'H': ruleWidth_ = std::llround(value * kInch / 720); return;
        case 'V': ruleHeight_ = std::llround(value * kInch / 720); return;
        case 'P': Rule(n); return;
        case 'G': areaFillId_ = n; return;
        case 'Q': PatternControl(n); return;
        // HP-GL/2's picture frame, in decipoints, anchored at the cursor.
        case 'X': frameWidth_ = value * opt_.xResolution / 720; return;
        case 'Y': frameHeight_ = value * opt_.yResolution / 720; return;
        case 'T':
          if (n == 0) frameX_ = DeviceX(x_), frameY_ = DeviceY(y_);
          return;
        default: break;
      }
      if (painter_) {
        switch (command) {
          case 'D': painter_->SetFontId(n); return;
          case 'E': painter_->SetCharCode(n); return;
          case 'F': painter_->FontControl(n); return;
          case 'R': painter_->SetSymbolSetId(n); return;
          case 'S': painter_->SymbolSetControl(n); return;
          default: return;
        }
      }
    }
  }

  // A move along the print direction's axes (absolute moves are taken on
  // the page's own), held to the logical page.
  void Move(bool horizontal, int64_t v, bool relative) {
    if (relative && direction_ != 0) {
      // The turned axes: x runs up the page at 90 degrees, y to the right.
      int64_t dx = horizontal ? v : 0, dy = horizontal ? 0 : v;
      for (int q = 0; q < direction_ / 90; ++q) std::tie(dx, dy) = std::pair<int64_t, int64_t>{dy, -dx};
      x_ += dx;
      y_ += dy;
    } else {
      if (!relative && direction_ != 0) Warning("an absolute move in a turned print direction is taken on the page");
      int64_t &axis = horizontal ? x_ : y_;
      axis = relative ? axis + v : v;
    }
    x_ = std::clamp<int64_t>(x_, 0, int64_t{opt_.pageWidth} * kInch / std::max(opt_.xResolution, 1));
    y_ = std::clamp<int64_t>(y_, -topMargin_, int64_t{opt_.pageHeight} * kInch / std::max(opt_.yResolution, 1));
  }

  // A character at the cursor, printed with the current pattern; the
  // cursor moves by its advance in the print direction.
  void PrintCharacter(uint8_t c) {
    if (!painter_) return;
    inkPattern_ = &current_;
    inkTransparent_ = patternTransparent_;
    inkSourceTransparent_ = sourceTransparent_;
    inkRop_ = rop_;
    const double x = x_ * double(opt_.xResolution) / kInch, y = y_ * double(opt_.yResolution) / kInch;
    const double advance = painter_->PclCharacter(c, x, y, direction_);
    const double a = direction_ * M_PI / 180;
    x_ += std::llround(advance * std::cos(a) * kInch / opt_.xResolution);
    y_ -= std::llround(advance * std::sin(a) * kInch / opt_.yResolution);
  }

  // A pixel of a character's cell: a black source where the character
  // has ink, filled with the pattern of the text being printed; the
  // cell's white paints only where PCL's source is opaque (labels are
  // drawn as filled shapes, which have no white).
  void InkText(int32_t x, int32_t y, bool black) {
    if (x < 0 || y < 0 || x >= page_.width || y >= page_.height || inkPattern_ == nullptr) return;
    if (!black && inkSourceTransparent_) return;
    Compose(x, y, black, false, *inkPattern_, inkTransparent_, inkRop_);
    page_.marked = true;
  }

  // -------------------------------------------------------------------------
  // Rules

  // The rule is a black source filled with its pattern.
  void Rule(int64_t fill) {
    ++result_.stats.rules;
    Pattern pattern;
    if (fill == 0) {
      pattern.kind = Pattern::Black;
    } else if (fill == 1) {
      pattern.kind = Pattern::White;
    } else if (fill >= 2 && fill <= 4) {
      if (!MakePattern(fill, &pattern)) return;
    } else if (fill == 5) {
      pattern = current_;
    } else {
      Warning("rule fill " + std::to_string(fill) + " not drawn");
      return;
    }
    int32_t x0 = DeviceX(x_), x1 = DeviceX(x_ + ruleWidth_);
    int32_t y0 = DeviceY(y_), y1 = DeviceY(y_ + ruleHeight_);
    // Placed on the grid's centres, a rule loses its last column and row.
    if (gridCentred_) --x1, --y1;
    for (int32_t y = std::max(y0, 0); y < std::min(y1, page_.height); ++y)
      ComposeSpan(y, x0, x1, true, false, pattern, patternTransparent_, rop_);
    page_.marked = true;
  }

  // -------------------------------------------------------------------------
  // Patterns

  struct Pattern {
    enum Kind { Black, White, Shading, Hatch, User } kind = Black;
    int64_t id = 0;     // the hatch or user-defined pattern
    int percent = 100;  // of a shading
  };
  struct UserPattern {
    int32_t width = 0, height = 0;
    int32_t xScale = 1, yScale = 1;  // device pixels per pattern pixel
    size_t stride = 0;
    std::vector<uint8_t> rows;  // 1 = black
    bool permanent = false;     // kept by a reset
  };

  // PCL's shading levels: the printer prints the nearest of eight.
  static int ShadingLevel(int64_t percent) {
    if (percent <= 0) return 0;
    if (percent <= 2) return 2;
    if (percent <= 10) return 10;
    if (percent <= 20) return 15;
    if (percent <= 35) return 30;
    if (percent <= 55) return 45;
    if (percent <= 80) return 70;
    if (percent <= 99) return 90;
    return 100;
  }

  // The pattern of type 2 (shading), 3 (cross-hatch) or 4 (user-defined)
  // for the current area fill id; false when there is none.
  bool MakePattern(int64_t type, Pattern *out) {
    if (type == 2) {
      out->kind = Pattern::Shading;
      out->percent = ShadingLevel(areaFillId_);
      return true;
    }
    if (type == 3) {
      if (areaFillId_ < 1 || areaFillId_ > 6) {
        Warning("no cross-hatch " + std::to_string(areaFillId_));
        return false;
      }
      out->kind = Pattern::Hatch;
      out->id = areaFillId_;
      return true;
    }
    if (userPatterns_.count(areaFillId_) == 0) {
      Warning("no user-defined pattern " + std::to_string(areaFillId_));
      return false;
    }
    out->kind = Pattern::User;
    out->id = areaFillId_;
    return true;
  }

  void SelectPattern(int64_t type) {
    if (type == 0 || type == 1) {
      current_ = Pattern{};
      current_.kind = type == 0 ? Pattern::Black : Pattern::White;
    } else if (type >= 2 && type <= 4) {
      Pattern p;
      if (MakePattern(type, &p)) current_ = p;
    } else {
      Warning("current pattern " + std::to_string(type) + " not known");
    }
  }

  // ESC*c#Q: 0 deletes every pattern, 1 the temporary ones, 2 the area
  // fill id's; 4 and 5 make the id's pattern temporary or permanent.
  void PatternControl(int64_t n) {
    if (n == 0) {
      userPatterns_.clear();
    } else if (n == 1) {
      for (auto it = userPatterns_.begin(); it != userPatterns_.end();)
        it = it->second.permanent ? std::next(it) : userPatterns_.erase(it);
    } else if (n == 2) {
      userPatterns_.erase(areaFillId_);
    } else if (n == 4 || n == 5) {
      if (auto it = userPatterns_.find(areaFillId_); it != userPatterns_.end()) it->second.permanent = n == 5;
    }
  }

  // ESC*c#W: a user-defined pattern for the area fill id.
  void DefinePattern(const uint8_t *d, size_t n) {
    if (n < 8) {
      Error("pattern header cut short");
      return;
    }
    const int format = d[0];
    if (format != 0 && format != 20) {
      Warning("pattern format " + std::to_string(format) + " not drawn");
      return;
    }
    if (d[2] != 1) {
      Warning("pattern of " + std::to_string(d[2]) + " bits a pixel not drawn");
      return;
    }
    const size_t header = format == 20 ? 12 : 8;
    UserPattern p;
    p.height = (d[4] << 8) | d[5];
    p.width = (d[6] << 8) | d[7];
    if (n < header || p.width == 0 || p.height == 0) {
      Error("pattern header");
      return;
    }
    if (format == 20) {
      const int xr = (d[8] << 8) | d[9], yr = (d[10] << 8) | d[11];
      if (xr > 0 && opt_.xResolution % xr == 0) p.xScale = opt_.xResolution / xr;
      if (yr > 0 && opt_.yResolution % yr == 0) p.yScale = opt_.yResolution / yr;
    }
    p.stride = (static_cast<size_t>(p.width) + 7) / 8;
    if (n - header < p.stride * p.height) {
      Error("pattern data cut short");
      return;
    }
    p.rows.assign(d + header, d + header + p.stride * p.height);
    userPatterns_[areaFillId_] = std::move(p);
  }

  // Patterns are anchored at the page's origin.
  bool PatternBlack(const Pattern &p, int32_t x, int32_t y) const {
    switch (p.kind) {
      case Pattern::Black: return true;
      case Pattern::White: return false;
      case Pattern::Shading: {
        return (kOrderedDither8[y & 7][x & 7] * 2 + 1) * 100 < p.percent * 128;
      }
      case Pattern::Hatch: {
        const int32_t u = x & 15, v = y & 15;
        const bool h = v < 2, vert = u < 2, fd = ((u + v) & 15) < 2, bd = ((u - v) & 15) < 2;
        switch (p.id) {
          case 1: return h;
          case 2: return vert;
          case 3: return fd;
          case 4: return bd;
          case 5: return h || vert;
          default: return fd || bd;
        }
      }
      case Pattern::User: {
        auto it = userPatterns_.find(p.id);
        if (it == userPatterns_.end()) return true;
        const UserPattern &u = it->second;
        const int64_t px = (x / u.xScale) % u.width, py = (y / u.yScale) % u.height;
        return (u.rows[static_cast<size_t>(py) * u.stride + px / 8] >> (7 - px % 8)) & 1;
      }
    }
    return true;
  }

  // The share of a pattern's pixels that are black.
  double Darkness(const Pattern &p) const {
    int32_t w = 16, h = 16;
    if (p.kind == Pattern::User) {
      auto it = userPatterns_.find(p.id);
      if (it != userPatterns_.end()) {
        w = it->second.width * it->second.xScale;
        h = it->second.height * it->second.yScale;
      }
    }
    size_t black = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) black += PatternBlack(p, x, y);
    return static_cast<double>(black) / (static_cast<double>(w) * h);
  }

  // -------------------------------------------------------------------------
  // Text: the printer's fonts are not here, so each run is noted where it
  // starts, in the shade it prints with.

  void TextByte() {
    if (!inText_) {
      PclTextMark m;
      m.x = DeviceX(x_);
      m.y = DeviceY(y_);
      m.shade = Darkness(current_);
      m.whitePaints = !patternTransparent_;
      page_.text.push_back(m);
      inText_ = true;
    }
    ++page_.text.back().bytes;
  }

  int32_t DeviceX(int64_t v) const { return Device(v, opt_.xResolution); }
  int32_t DeviceY(int64_t v) const { return Device(v, opt_.yResolution); }
  static int32_t Device(int64_t v, int64_t resolution) {
    int64_t d = v * resolution;
    int64_t q = d / kInch;
    if (d % kInch != 0 && d < 0) --q;  // floor
    return static_cast<int32_t>(std::clamp<int64_t>(q, -(1 << 30), 1 << 30));
  }

  // -------------------------------------------------------------------------
  // Raster graphics

  int64_t RowStep() const { return kInch / rasterResolution_; }

  // Raster pixels in a row: the width set by ESC*r#S, else the page's.
  int64_t RasterPixels() const {
    if (rasterWidth_ > 0) return rasterWidth_;
    return std::max<int64_t>(1, static_cast<int64_t>(opt_.pageWidth) * rasterResolution_ /
                                    opt_.xResolution);
  }

  void SetMethod(int64_t method) {
    if (method != compression_) ++result_.stats.methodSwitches;
    compression_ = method;
  }

  void StartRaster(bool atCursor, bool implicit) {
    if (inRaster_) return;
    if (implicit)
      ++result_.stats.implicitStarts;
    else
      ++result_.stats.rasterStarts;
    inRaster_ = true;
    left_ = atCursor ? x_ : 0;
    rowsInRaster_ = 0;
    rowBytes_ = static_cast<size_t>((RasterPixels() + 7) / 8);
    seed_.assign(rowBytes_, 0);
    row_.assign(rowBytes_, 0);
  }

  void EndRaster() {
    inRaster_ = false;
    x_ = left_;
  }

  void EndRasterImplicitly() {
    if (!inRaster_) return;
    ++result_.stats.implicitEnds;
    EndRaster();
  }

  void Transfer(const uint8_t *data, size_t n) {
    if (!inRaster_) StartRaster(false, true);
    ++result_.stats.transfers;
    switch (compression_) {
      case 0:
      case 1:
      case 2:
      case 3:
        if (DecodeRow(static_cast<int>(compression_), data, n)) EmitRow();
        ++result_.stats.rowsByMethod[compression_];
        return;
      case 5:
        Adaptive(data, n);
        return;
      default:
        Error("unsupported compression method " + std::to_string(compression_));
        return;
    }
  }

  // Decodes one row of method 0-3 from `n` bytes into row_ (seed_ is the
  // previous row).  A zero-length row is a row of zeros, or for delta row
  // a copy of the seed row.
  bool DecodeRow(int method, const uint8_t *d, size_t n) {
    bool clipped = false;
    auto put = [&](size_t at, uint8_t v) {
      if (at < rowBytes_)
        row_[at] = v;
      else
        clipped = true;
    };
    switch (method) {
      case 0:
        std::fill(row_.begin(), row_.end(), 0);
        for (size_t i = 0; i < n; ++i) put(i, d[i]);
        break;
      case 1: {
        std::fill(row_.begin(), row_.end(), 0);
        if (n % 2 != 0) {
          Error("run-length row of odd length");
          return false;
        }
        size_t at = 0;
        for (size_t i = 0; i < n; i += 2)
          for (int k = 0; k <= d[i]; ++k) put(at++, d[i + 1]);
        break;
      }
      case 2: {
        std::fill(row_.begin(), row_.end(), 0);
        size_t at = 0, i = 0;
        while (i < n) {
          int control = static_cast<int8_t>(d[i++]);
          if (control >= 0) {
            size_t count = static_cast<size_t>(control) + 1;
            if (i + count > n) {
              Error("PackBits literal runs past its data");
              return false;
            }
            for (size_t k = 0; k < count; ++k) put(at++, d[i++]);
          } else if (control != -128) {
            if (i >= n) {
              Error("PackBits repeat without its byte");
              return false;
            }
            for (int k = 0; k < 1 - control; ++k) put(at++, d[i]);
            ++i;
          }
        }
        break;
      }
      case 3: {
        row_ = seed_;
        size_t at = 0, i = 0;
        while (i < n) {
          uint8_t command = d[i++];
          size_t count = (command >> 5) + 1u;
          size_t offset = command & 31u;
          if (offset == 31) {
            uint8_t more;
            do {
              if (i >= n) {
                Error("delta row offset runs past its data");
                return false;
              }
              more = d[i++];
              offset += more;
            } while (more == 255);
          }
          at += offset;
          if (i + count > n) {
            Error("delta row replacement runs past its data");
            return false;
          }
          for (size_t k = 0; k < count; ++k) put(at++, d[i++]);
        }
        break;
      }
    }
    if (clipped) Warning("raster data past the raster width");
    return true;
  }

  void Adaptive(const uint8_t *d, size_t n) {
    size_t i = 0;
    while (i < n) {
      if (n - i < 3) {
        Error("adaptive block ends inside a row entry");
        return;
      }
      uint8_t type = d[i];
      size_t count = (static_cast<size_t>(d[i + 1]) << 8) | d[i + 2];
      i += 3;
      if (type <= 3) {
        if (count > n - i) {
          Error("adaptive row runs past its block");
          return;
        }
        if (DecodeRow(type, d + i, count)) EmitRow();
        i += count;
        ++result_.stats.rowsByMethod[type];
      } else if (type == 4 || type == 5) {
        for (size_t k = 0; k < count; ++k) {
          if (type == 4)
            std::fill(row_.begin(), row_.end(), 0);
          else
            row_ = seed_;
          EmitRow();
        }
        result_.stats.rowsByMethod[type] += static_cast<int>(count);
      } else {
        Error("unknown adaptive row type " + std::to_string(type));
        return;
      }
    }
  }

  // Paints row_ at the cursor, makes it the seed row and moves down a row.
  void EmitRow() {
    ++result_.stats.rows;
    if (rasterHeight_ == 0 || rowsInRaster_ < rasterHeight_) Paint();
    ++rowsInRaster_;
    seed_ = row_;
    y_ += RowStep();
  }

  void Paint() {
    int32_t y0 = DeviceY(y_), y1 = DeviceY(y_ + RowStep());
    if (y1 <= 0 || y0 >= page_.height || y0 == y1) return;
    int64_t pixels = std::min<int64_t>(RasterPixels(), static_cast<int64_t>(rowBytes_) * 8);
    const int64_t step = RowStep();
    const auto bit = [&](int64_t i) { return ((row_[i / 8] >> (7 - i % 8)) & 1) != 0; };
    // Runs of pixels of one colour, each drawn as one span.
    for (int64_t i = 0; i < pixels;) {
      if (sourceTransparent_ && i % 8 == 0 && row_[i / 8] == 0) {
        i += 8;  // eight white pixels that change nothing
        continue;
      }
      const bool black = bit(i);
      int64_t j = i + 1;
      while (j < pixels && bit(j) == black) ++j;
      const int32_t x0 = DeviceX(left_ + i * step), x1 = DeviceX(left_ + j * step);
      if (x0 >= page_.width) break;
      for (int32_t y = std::max(y0, 0); y < std::min(y1, page_.height); ++y)
        ComposeSpan(y, x0, x1, black, sourceTransparent_, current_, patternTransparent_, rop_);
      i = j;
    }
    page_.marked = true;
  }

  // The logical operation on RGB bits (1 = white): the result's bit is bit
  // (pattern * 4 + source * 2 + destination) of the operation.  White
  // source pixels leave the page alone when the source is transparent,
  // white pattern pixels when the pattern is.
  void Compose(int32_t x, int32_t y, bool sourceBlack, bool sourceTransparent, const Pattern &pattern,
               bool patternTransparent, uint8_t rop) {
    int s = sourceBlack ? 0 : 1;
    int t = PatternBlack(pattern, x, y) ? 0 : 1;
    if (s == 1 && sourceTransparent) return;
    if (t == 1 && patternTransparent) return;
    Allocate();
    int d = page_.Black(x, y) ? 0 : 1;
    int r = (rop >> (t * 4 + s * 2 + d)) & 1;
    page_.Set(x, y, r == 0);
  }

  // Compose on pixels x0 to x1 (not included) of row y.  With a solid
  // pattern each pixel's result is a function of its destination alone
  // (black, white, kept or inverted), done a byte at a time.
  void ComposeSpan(int32_t y, int32_t x0, int32_t x1, bool sourceBlack, bool sourceTransparent,
                   const Pattern &pattern, bool patternTransparent, uint8_t rop) {
    x0 = std::max(x0, 0);
    x1 = std::min(x1, page_.width);
    if (y < 0 || y >= page_.height || x0 >= x1) return;
    if (pattern.kind != Pattern::Black && pattern.kind != Pattern::White) {
      for (int32_t x = x0; x < x1; ++x) Compose(x, y, sourceBlack, sourceTransparent, pattern, patternTransparent, rop);
      return;
    }
    const int s = sourceBlack ? 0 : 1, t = pattern.kind == Pattern::Black ? 0 : 1;
    if (s == 1 && sourceTransparent) return;
    if (t == 1 && patternTransparent) return;
    // The result on a black (d = 0) and on a white (d = 1) destination; a
    // result bit of 0 is black.
    const bool onBlack = ((rop >> (t * 4 + s * 2)) & 1) == 0, onWhite = ((rop >> (t * 4 + s * 2 + 1)) & 1) == 0;
    if (onBlack && !onWhite) return;  // every pixel keeps its colour
    Allocate();
    uint8_t *row = page_.bits.data() + static_cast<size_t>(y) * page_.stride;
    for (int32_t x = x0; x < x1;) {
      const int32_t first = x % 8, last = std::min(8, first + (x1 - x));
      const auto mask = static_cast<uint8_t>((0xFF >> first) & (0xFF << (8 - last)));
      uint8_t &b = row[x / 8];
      if (onBlack)
        b = static_cast<uint8_t>(b | mask);
      else if (!onWhite)
        b = static_cast<uint8_t>(b & ~mask);
      else
        b = static_cast<uint8_t>(b ^ mask);
      x += last - first;
    }
  }

  // -------------------------------------------------------------------------
  // HP-GL/2: fills are drawn (lines and edges too when asked), labels
  // noted, everything else counted.

  void ResetHpgl() {
    penX_ = penY_ = crX_ = crY_ = 0;
    penDown_ = false;
    penWidth_ = 0.35;
    lineType_ = 0;
    linePhase_ = 0;
    userLines_.clear();
    dirX_ = 1, dirY_ = 0;
    transparentData_ = false;
    if (painter_) painter_->HpglSize(false, 0, 0);
    hpglFill_ = Pattern{};
    hpglPen_ = Pattern{};
    hpglRop_ = 252;
    hpglTransparent_ = true;
    charFill_ = 0;
    window_ = false;
    gridCentred_ = false;
    polygonMode_ = false;
    polygon_.clear();
  }

  void StepHpgl() {
    uint8_t c = *p_;
    if (c == ESC) {
      Escape();
      return;
    }
    if (!std::isalpha(c)) {
      ++p_;
      return;
    }
    if (end_ - p_ < 2 || !std::isalpha(p_[1])) {
      ++p_;
      return;
    }
    char name[3] = {static_cast<char>(std::toupper(p_[0])), static_cast<char>(std::toupper(p_[1])),
                    0};
    p_ += 2;
    ++result_.stats.hpglInstructions;
    std::string mnemonic = name;
    if (mnemonic == "LB") {
      Label();
      return;
    }
    if (mnemonic == "DT") {
      if (p_ < end_ && *p_ != ';') labelTerminator_ = *p_++;
      else labelTerminator_ = 0x03;
    } else if (mnemonic == "SM") {
      if (p_ < end_ && *p_ != ';') ++p_;
    } else if (mnemonic == "PE") {
      const uint8_t *from = p_;
      while (p_ < end_ && *p_ != ';' && *p_ != ESC) ++p_;
      Encoded(from, p_);
      return;
    }
    // Parameters: numbers, separators and quoted strings up to the next
    // instruction or escape.
    std::vector<double> numbers;
    std::string number;
    auto take = [&]() {
      if (!number.empty()) numbers.push_back(std::strtod(number.c_str(), nullptr));
      number.clear();
    };
    while (p_ < end_ && *p_ != ESC && !std::isalpha(*p_)) {
      if (*p_ == '"') {
        ++p_;
        while (p_ < end_ && *p_ != '"') ++p_;
      } else if (std::isdigit(*p_) || *p_ == '.' || ((*p_ == '-' || *p_ == '+') && number.empty())) {
        number += static_cast<char>(*p_);
      } else {
        take();
      }
      if (p_ < end_) ++p_;
    }
    take();
    Instruction(mnemonic, numbers);
  }

  void Instruction(const std::string &m, const std::vector<double> &a) {
    auto at = [&](size_t i, double otherwise) { return i < a.size() ? a[i] : otherwise; };
    auto whole = [](double v) { return static_cast<int64_t>(std::llround(std::clamp(v, -1e9, 1e9))); };
    if (m == "IN") {
      ResetHpgl();
    } else if (m == "FT") {
      hpglFill_ = HpglPattern(a.empty() ? 1 : whole(a[0]), at(1, 0), false);
    } else if (m == "SV") {
      hpglPen_ = HpglPattern(a.empty() ? 0 : whole(a[0]), at(1, 0), true);
    } else if (m == "TR") {
      hpglTransparent_ = at(0, 1) != 0;
    } else if (m == "PP") {
      gridCentred_ = whole(at(0, 0)) == 1;
    } else if (m == "MC") {
      hpglRop_ = at(0, 0) == 0 ? 252 : static_cast<uint8_t>(std::clamp<int64_t>(whole(at(1, 252)), 0, 255));
    } else if (m == "CF") {
      charFill_ = static_cast<int>(whole(at(0, 0)));
    } else if (m == "IW") {
      window_ = a.size() >= 4;
      if (window_) {
        windowBox_[0] = std::min(a[0], a[2]), windowBox_[1] = std::min(a[1], a[3]);
        windowBox_[2] = std::max(a[0], a[2]), windowBox_[3] = std::max(a[1], a[3]);
      }
    } else if (m == "PM") {
      const int64_t mode = whole(at(0, 0));
      if (mode == 0) {
        polygonMode_ = true;
        polygon_.assign(1, {{penX_, penY_}});
      } else if (polygonMode_) {
        if (!polygon_.empty() && !polygon_.back().empty()) polygon_.emplace_back();
        if (mode == 2) polygonMode_ = false;
      }
    } else if (m == "FP") {
      FillPolygon(whole(at(0, 0)) == 1);
    } else if (m == "EP") {
      EdgePolygon();
    } else if (m == "PW") {
      // The driver draws with pen 1; a width for another pen is not its.
      if (a.size() < 2 || whole(a[1]) == 1) penWidth_ = std::clamp(at(0, 0.35), 0.0, 1000.0);
    } else if (m == "LT") {
      LineType(a);
    } else if (m == "UL") {
      if (!a.empty()) {
        std::vector<double> &gaps = userLines_[whole(a[0])];
        gaps.clear();
        for (size_t i = 1; i < a.size(); ++i) gaps.push_back(std::max(a[i], 0.0));
      }
    } else if (m == "RR" || m == "RA") {
      if (a.size() >= 2) {
        const double x1 = m == "RR" ? penX_ + a[0] : a[0], y1 = m == "RR" ? penY_ + a[1] : a[1];
        const std::vector<std::vector<Point>> box = {{{penX_, penY_}, {x1, penY_}, {x1, y1}, {penX_, y1}}};
        FillArea(box, false);
      }
    } else if (m == "PU" || m == "PD" || m == "PA" || m == "PR") {
      if (m == "PA") absolute_ = true;
      if (m == "PR") absolute_ = false;
      if (m == "PU" || m == "PD") SetPenDown(m == "PD");
      for (size_t i = 0; i + 1 < a.size(); i += 2) MovePen(absolute_ ? a[i] : penX_ + a[i], absolute_ ? a[i + 1] : penY_ + a[i + 1], m == "PU", penDown_);
    } else if (painter_ && (m == "DI" || m == "SD" || m == "FI" || m == "SI" || m == "TD" || m == "LO")) {
      LabelInstruction(m, a);
    } else if (m == "BZ" || m == "BR") {
      // Cubic curves from the pen, flattened.
      for (size_t i = 0; i + 5 < a.size(); i += 6) {
        const double ox = m == "BR" ? penX_ : 0, oy = m == "BR" ? penY_ : 0;
        const Point p0{penX_, penY_}, p1{ox + a[i], oy + a[i + 1]}, p2{ox + a[i + 2], oy + a[i + 3]},
            p3{ox + a[i + 4], oy + a[i + 5]};
        for (int k = 1; k <= 16; ++k) {
          const double t = k / 16.0, u = 1 - t;
          MovePen(u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                  u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y, false,
                  penDown_);
        }
      }
    }
  }

  // A fill type (FT) or screened vectors (SV) as a pattern.
  Pattern HpglPattern(int64_t type, double parameter, bool screen) {
    Pattern p;
    if ((!screen && (type == 1 || type == 2)) || (screen && type == 0)) return p;
    if ((!screen && type == 10) || (screen && type == 1)) {
      p.kind = Pattern::Shading;
      p.percent = static_cast<int>(std::clamp(parameter, 0.0, 100.0));
      if (p.percent == 0) p.kind = Pattern::White;
      return p;
    }
    if ((!screen && type == 22) || (screen && type == 22)) {
      const int64_t id = static_cast<int64_t>(parameter);
      if (userPatterns_.count(id) == 0) {
        Warning("no user-defined pattern " + std::to_string(id));
        return p;
      }
      p.kind = Pattern::User;
      p.id = id;
      return p;
    }
    Warning("fill type " + std::to_string(type) + " drawn solid");
    return p;
  }

  struct Point {
    double x, y;
  };

  // In polygon mode every point goes into the buffer; a pen-up move after
  // a closed sub-polygon starts the next one.  Outside it a move with the
  // pen down draws a line, when lines are drawn.
  void MovePen(double x, double y, bool up, bool draw) {
    if (draw && !polygonMode_) StrokeLine({penX_, penY_}, {x, y});
    penX_ = crX_ = x;
    penY_ = crY_ = y;
    if (!polygonMode_) return;
    if (polygon_.empty()) polygon_.emplace_back();
    if (up && polygon_.back().size() > 1) polygon_.emplace_back();
    if (up && !polygon_.back().empty()) polygon_.back().clear();
    polygon_.back().push_back({x, y});
  }

  // PE: flags, then pairs of base-64 numbers (8-bit: digits 63-126 and a
  // last digit 191-254; 7-bit after "7": 63-94 and 95-126), the sign in
  // the lowest bit.
  void Encoded(const uint8_t *p, const uint8_t *end) {
    bool up = false, absolute = false, sevenBit = false, haveX = false, skip = false;
    double x = 0;
    int64_t value = 0, scale = 1;
    for (; p < end; ++p) {
      const uint8_t c = *p;
      if (c == '<') { up = true; continue; }
      if (c == '=') { absolute = true; continue; }
      if (c == '7') { sevenBit = true; continue; }
      if (c == ':' || c == '>') { skip = true; continue; }  // pen number or fraction bits: one value
      const int lo = 63, mid = sevenBit ? 95 : 127, hiLo = sevenBit ? 95 : 191, hiHi = sevenBit ? 126 : 254;
      if (c >= lo && c < mid) {
        value += (c - lo) * scale;
        scale = scale < (int64_t{1} << 40) ? scale * (sevenBit ? 32 : 64) : scale;
        continue;
      }
      if (c < hiLo || c > hiHi) continue;
      value += (c - hiLo) * scale;
      const double v = (value & 1) ? -static_cast<double>(value >> 1) : static_cast<double>(value >> 1);
      value = 0;
      scale = 1;
      if (skip) {
        skip = false;
        continue;
      }
      if (!haveX) {
        x = v;
        haveX = true;
        continue;
      }
      SetPenDown(!up);
      MovePen(absolute ? x : penX_ + x, absolute ? v : penY_ + v, up, !up);
      up = absolute = haveX = false;
    }
  }

  void FillPolygon(bool nonZero) {
    std::vector<std::vector<Point>> figures;
    for (const auto &f : polygon_)
      if (f.size() > 2) figures.push_back(f);
    FillArea(figures, nonZero);
  }

  // Fills the figures (each closed) with the fill type: pixels whose
  // centres lie inside, inside the window.
  void FillArea(const std::vector<std::vector<Point>> &figures, bool nonZero) {
    if (PaintArea(figures, nonZero, hpglFill_)) ++result_.stats.hpglFills;
  }

  // Paints the pixels whose centres lie inside the figures, inside the
  // window, with `pattern`; false when the figures enclose nothing.
  bool PaintArea(const std::vector<std::vector<Point>> &figures, bool nonZero, const Pattern &pattern) {
    double top = 1e18, bottom = -1e18;
    for (const auto &f : figures)
      for (const Point &q : f) top = std::min(top, q.y), bottom = std::max(bottom, q.y);
    if (figures.empty() || top >= bottom) return false;
    int32_t clip[4];
    HpglClip(clip);
    const int32_t y0 = std::max(static_cast<int32_t>(std::max(std::floor(top), -1e9)), clip[1]);
    const int32_t y1 = std::min(static_cast<int32_t>(std::min(std::ceil(bottom), 1e9)), clip[3]);
    const int32_t xMin = clip[0], xMax = clip[2];
    std::vector<std::pair<double, int>> crossings;
    for (int32_t y = y0; y < y1; ++y) {
      const double yc = y + 0.5;
      crossings.clear();
      for (const auto &f : figures) {
        for (size_t i = 0; i < f.size(); ++i) {
          const Point &a = f[i], &b = f[(i + 1) % f.size()];
          if (a.y == b.y || yc < std::min(a.y, b.y) || yc >= std::max(a.y, b.y)) continue;
          crossings.push_back({a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y), b.y > a.y ? 1 : -1});
        }
      }
      std::sort(crossings.begin(), crossings.end());
      int winding = 0;
      for (size_t i = 0; i + 1 < crossings.size(); ++i) {
        winding += crossings[i].second;
        const bool inside = nonZero ? winding != 0 : (i % 2) == 0;
        if (!inside) continue;
        const int32_t xa = std::max(xMin, static_cast<int32_t>(std::ceil(crossings[i].first - 0.5)));
        const int32_t xb = std::min(xMax, static_cast<int32_t>(std::ceil(crossings[i + 1].first - 0.5)));
        ComposeSpan(y, xa, xb, true, false, pattern, hpglTransparent_, hpglRop_);
      }
    }
    page_.marked = true;
    return true;
  }

  // -------------------------------------------------------------------------
  // HP-GL/2 lines, drawn only when asked: the pen's width (PW, pen 1), its
  // screening (SV) and the line type (LT, solid or a user-defined type of
  // UL, its length in millimetres), through the merge control, inside the
  // window.  The pattern runs on along lines drawn one after the other and
  // starts afresh after a pen-up move.

  void SetPenDown(bool down) {
    if (!down) linePhase_ = 0;
    penDown_ = down;
  }

  void LineType(const std::vector<double> &a) {
    linePhase_ = 0;
    lineType_ = 0;
    const int64_t type = a.empty() ? 0 : static_cast<int64_t>(std::clamp(a[0], -1e9, 1e9));
    if (type == 0) return;
    auto gaps = userLines_.find(type);
    if (gaps == userLines_.end() || gaps->second.empty()) {
      if (opt_.drawLines) Warning("line type " + std::to_string(type) + " drawn solid");
      return;
    }
    if (a.size() < 3 || a[2] != 1) {
      if (opt_.drawLines) Warning("line type length not in millimetres: drawn solid");
      return;
    }
    lineType_ = type;
    lineLength_ = std::clamp(a.size() > 1 ? a[1] : 4.0, 0.1, 1000.0) * opt_.xResolution / 25.4;
  }

  void StrokeLine(Point a, Point b) {
    if (!opt_.drawLines) return;
    // Nothing of a line that far off lies on a page.
    for (double v : {a.x, a.y, b.x, b.y})
      if (!(std::fabs(v) < 1e8)) return;
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (!(length > 0)) return;
    auto type = userLines_.find(lineType_);
    if (lineType_ == 0 || type == userLines_.end()) {
      PaintLine(a, b);
      return;
    }
    // The dashes of the pattern along the line: its elements are shares of
    // the pattern's length, lines and gaps in turn.
    const std::vector<double> &gaps = type->second;
    double total = 0;
    for (double g : gaps) total += g;
    if (!(total > 0)) return;
    double along = 0;
    while (along < length) {
      double at = std::fmod(linePhase_, lineLength_) / lineLength_ * total;
      size_t i = 0;
      while (i + 1 < gaps.size() && at >= gaps[i]) at -= gaps[i++];
      const double rest = std::max((gaps[i] - at) / total * lineLength_, 1e-6);
      const double step = std::min(rest, length - along);
      if (i % 2 == 0) {
        const double t0 = along / length, t1 = (along + step) / length;
        PaintLine({a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0}, {a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1});
      }
      along += step;
      linePhase_ += step;
    }
  }

  // A piece of line in the pen: one pixel a step for a pen at most a pixel
  // and a half wide, else the band of its width (square ends).
  void PaintLine(Point a, Point b) {
    const double width = penWidth_ * opt_.xResolution / 25.4;
    if (width > 1.5) {
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      if (!(length > 0)) return;
      const double nx = -(b.y - a.y) / length * width / 2, ny = (b.x - a.x) / length * width / 2;
      PaintArea({{{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}}}, true,
                hpglPen_);
      return;
    }
    int32_t clip[4];
    HpglClip(clip);
    const int64_t steps = std::llround(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)));
    for (int64_t i = 0; i <= steps; ++i) {
      const double t = steps == 0 ? 0 : static_cast<double>(i) / steps;
      const int64_t x = std::llround(a.x + (b.x - a.x) * t), y = std::llround(a.y + (b.y - a.y) * t);
      if (x < clip[0] || x >= clip[2] || y < clip[1] || y >= clip[3]) continue;
      Compose(static_cast<int32_t>(x), static_cast<int32_t>(y), true, false, hpglPen_, hpglTransparent_, hpglRop_);
    }
    page_.marked = true;
  }

  // EP: the polygon buffer's figures drawn closed with the pen.
  void EdgePolygon() {
    if (!opt_.drawLines) return;
    for (const auto &f : polygon_) {
      if (f.size() < 2) continue;
      linePhase_ = 0;
      for (size_t i = 0; i < f.size(); ++i) StrokeLine(f[i], f[(i + 1) % f.size()]);
    }
  }

  // Where HP-GL/2 paints: the page, the picture frame and the window
  // (left, top, right, bottom; pixels whose centres lie inside).
  void HpglClip(int32_t clip[4]) const {
    auto in = [](double v) { return static_cast<int32_t>(std::clamp(v, -1e9, 1e9)); };
    clip[0] = std::max(0, in(std::ceil(frameX_)));
    clip[1] = std::max(0, in(std::ceil(frameY_)));
    clip[2] = std::min(page_.width, in(std::floor(frameX_ + frameWidth_)));
    clip[3] = std::min(page_.height, in(std::floor(frameY_ + frameHeight_)));
    if (window_) {
      clip[0] = std::max(clip[0], in(std::ceil(windowBox_[0])));
      clip[1] = std::max(clip[1], in(std::ceil(windowBox_[1])));
      clip[2] = std::min(clip[2], in(std::floor(windowBox_[2])));
      clip[3] = std::min(clip[3], in(std::floor(windowBox_[3])));
    }
  }

  // The label direction (DI: run and rise, the plotter's y axis up), the
  // font (SD, FI), the character size (SI), transparent data (TD) and the
  // label origin (LO).
  void LabelInstruction(const std::string &m, const std::vector<double> &a) {
    if (m == "DI") {
      const double run = a.size() >= 2 ? a[0] : 1, rise = a.size() >= 2 ? a[1] : 0;
      const double len = std::hypot(run, rise);
      if (len > 0) dirX_ = run / len, dirY_ = -rise / len;
    } else if (m == "SD") {
      painter_->HpglDefine(a);
    } else if (m == "FI") {
      if (!a.empty()) painter_->HpglSelectById(static_cast<int64_t>(a[0]));
    } else if (m == "SI") {
      painter_->HpglSize(a.size() >= 2, a.size() >= 2 ? a[0] : 0, a.size() >= 2 ? a[1] : 0);
    } else if (m == "TD") {
      transparentData_ = !a.empty() && a[0] != 0;
    } else if (!a.empty() && a[0] != 1 && a[0] != 21) {
      Warning("label origin " + std::to_string(a[0]) + " not followed");
    }
  }

  // A label's characters from the pen along the label direction, in the
  // fill its character fill mode gives, clipped to the window; the pen
  // ends behind the last one.  A carriage return takes the pen back to
  // where the label began, unless it is transparent data.
  void DrawLabel(const uint8_t *p, const uint8_t *end, const Pattern &shade) {
    int32_t clip[4];
    HpglClip(clip);
    inkPattern_ = &shade;
    inkTransparent_ = hpglTransparent_;
    inkSourceTransparent_ = true;
    inkRop_ = hpglRop_;
    for (; p < end; ++p) {
      if (*p < 0x20 && !transparentData_) {
        if (*p == '\r') penX_ = crX_, penY_ = crY_;
        else if (*p == '\n') Warning("a line feed in a label is not followed");
        continue;
      }
      const double advance = painter_->LabelCharacter(*p, penX_, penY_, dirX_, dirY_, clip, transparentData_);
      penX_ += advance * dirX_;
      penY_ += advance * dirY_;
    }
    inkPattern_ = nullptr;
  }

  void Label() {
    const uint8_t *from = p_;
    while (p_ < end_ && *p_ != labelTerminator_) ++p_;
    PclTextMark m;
    m.x = static_cast<int32_t>(std::llround(std::clamp(penX_, -1e9, 1e9)));
    m.y = static_cast<int32_t>(std::llround(std::clamp(penY_, -1e9, 1e9)));
    m.bytes = static_cast<int32_t>(p_ - from);
    m.label = true;
    // Character fill modes 2 and 3 fill with the fill type; 0 and 1 draw
    // with the pen.
    const Pattern &shade = charFill_ >= 2 ? hpglFill_ : hpglPen_;
    m.shade = Darkness(shade);
    m.whitePaints = !hpglTransparent_;
    if (m.bytes > 0) page_.text.push_back(m);
    if (painter_) DrawLabel(from, p_, shade);
    if (p_ < end_) ++p_;
  }

  const uint8_t *p_;
  const uint8_t *const start_ = p_;
  const uint8_t *const end_;
  PclDecodeOptions opt_;
  PclDecodeResult result_;
  PclPage page_;
  Mode mode_ = Mode::Pcl;

  int64_t unit_ = 300;
  int64_t x_ = 0, y_ = 0;  // cursor in 1/7200 inch
  int64_t rasterResolution_ = 75;
  int64_t rasterWidth_ = 0, rasterHeight_ = 0;
  int64_t compression_ = 0;
  bool inRaster_ = false;
  int64_t left_ = 0;
  int64_t rowsInRaster_ = 0;
  size_t rowBytes_ = 0;
  std::vector<uint8_t> seed_, row_;
  bool sourceTransparent_ = true, patternTransparent_ = true;
  Pattern current_;
  int64_t areaFillId_ = 0;
  std::map<int64_t, UserPattern> userPatterns_;
  uint8_t rop_ = 252;
  // Pixel placement, one setting for PCL (ESC*l#R) and HP-GL/2 (PP).
  bool gridCentred_ = false;
  int64_t ruleWidth_ = 0, ruleHeight_ = 0;
  bool inText_ = false;
  uint8_t labelTerminator_ = 0x03;
  int64_t vmi_ = kInch / 6, topMargin_ = kInch / 2;
  int direction_ = 0;
  double frameX_ = 0, frameY_ = 0, frameWidth_ = 0, frameHeight_ = 0;  // device pixels
  std::unique_ptr<TextPainter> painter_;
  // The pattern, transparency and logical operation the text being drawn
  // prints with.
  const Pattern *inkPattern_ = nullptr;
  bool inkTransparent_ = true;
  bool inkSourceTransparent_ = true;
  uint8_t inkRop_ = 252;
  // HP-GL/2, in device pixels.
  double penX_ = 0, penY_ = 0;
  double crX_ = 0, crY_ = 0;  // where a carriage return in a label takes the pen
  double dirX_ = 1, dirY_ = 0;  // the label direction on the page
  bool transparentData_ = false;
  bool absolute_ = true;
  Pattern hpglFill_, hpglPen_;
  bool penDown_ = false;
  double penWidth_ = 0.35;  // millimetres
  int64_t lineType_ = 0;    // 0 solid, else a user-defined type
  double lineLength_ = 0;   // device pixels
  double linePhase_ = 0;    // how far the pattern has run, device pixels
  std::map<int64_t, std::vector<double>> userLines_;
  uint8_t hpglRop_ = 252;
  bool hpglTransparent_ = true;
  int charFill_ = 0;
  bool window_ = false;
  double windowBox_[4] = {};
  bool polygonMode_ = false;
  std::vector<std::vector<Point>> polygon_;
};

}  // namespace

PclDecodeResult DecodePcl(const void *data, size_t size, const PclDecodeOptions &options) {
  Interpreter interpreter(static_cast<const uint8_t *>(data), size, options);
  return interpreter.Run();
}

PclDecodeResult DecodePclFile(const std::string &path, const PclDecodeOptions &options) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    PclDecodeResult r;
    r.errors.push_back("cannot read " + path);
    return r;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodePcl(bytes, options);
}

}  // namespace pcltest
