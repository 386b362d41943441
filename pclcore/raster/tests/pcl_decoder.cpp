// The test interpreter of job streams (see pcl_decoder.h).
#include "pcl_decoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pcltest {

// ---------------------------------------------------------------------------
// Page bitmaps

void PclPage::Reset(int32_t w, int32_t h) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  stride = (width + 7) / 8;
  bits.assign(static_cast<size_t>(stride) * height, 0);
  marked = false;
}

bool PclPage::Black(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  return (bits[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
}

void PclPage::Set(int32_t x, int32_t y, bool black) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t &b = bits[static_cast<size_t>(y) * stride + x / 8];
  uint8_t m = static_cast<uint8_t>(0x80 >> (x % 8));
  b = black ? (b | m) : (b & ~m);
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
    page_.Reset(opt_.pageWidth, opt_.pageHeight);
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
      result_.pages.push_back(page_);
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
    patternWhite_ = false;
    rop_ = 252;
    ruleWidth_ = ruleHeight_ = 0;
  }

  void Eject() {
    EndRasterImplicitly();
    result_.pages.push_back(page_);
    page_.Reset(opt_.pageWidth, opt_.pageHeight);
    x_ = y_ = 0;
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
    }
    // LF, SO, SI and the other control codes move nothing we track.
  }

  // Reads ESC and what follows, dispatching each command of a combined
  // sequence.
  void Escape() {
    const uint8_t *begin = p_;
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
      if (parameterized == '*' && group == 'b') Transfer(data, static_cast<size_t>(got));
      return;
    }
    if (parameterized == '&' && group == 'p' && command == 'X') {
      int64_t got = 0;
      TakeData(n, &got);
      result_.stats.textBytes += static_cast<int>(got);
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
      if (command == 'N') sourceTransparent_ = n == 0;
      if (command == 'O') patternTransparent_ = n == 0;
      if (command == 'T') {
        if (n != 0 && n != 1) Warning("pattern " + std::to_string(n) + " drawn as black");
        patternWhite_ = n == 1;
      }
      return;
    }
    if (parameterized == '*' && group == 'l' && command == 'O') {
      rop_ = static_cast<uint8_t>(std::clamp<int64_t>(n, 0, 255));
      return;
    }
    if (parameterized == '*' && group == 'c') {
      switch (command) {
        case 'A': ruleWidth_ = std::llround(value * kInch / unit_); return;
        case 'B': ruleHeight_ = std::llround(value * kInch / unit_); return;
        case 'H': ruleWidth_ = std::llround(value * kInch / 720); return;
        case 'V': ruleHeight_ = std::llround(value * kInch / 720); return;
        case 'P': Rule(n); return;
        default: return;
      }
    }
  }

  void Move(bool horizontal, int64_t v, bool relative) {
    int64_t &axis = horizontal ? x_ : y_;
    axis = relative ? axis + v : v;
  }

  // -------------------------------------------------------------------------
  // Rules

  void Rule(int64_t fill) {
    ++result_.stats.rules;
    bool black;
    if (fill == 0) {
      black = true;
    } else if (fill == 1) {
      black = false;
    } else if (fill == 5) {
      black = !patternWhite_;
    } else {
      Warning("rule fill " + std::to_string(fill) + " not drawn");
      return;
    }
    int32_t x0 = DeviceX(x_), x1 = DeviceX(x_ + ruleWidth_);
    int32_t y0 = DeviceY(y_), y1 = DeviceY(y_ + ruleHeight_);
    for (int32_t y = std::max(y0, 0); y < std::min(y1, page_.height); ++y)
      for (int32_t x = std::max(x0, 0); x < std::min(x1, page_.width); ++x) page_.Set(x, y, black);
    page_.marked = true;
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
    for (int64_t i = 0; i < pixels; ++i) {
      if (sourceTransparent_ && i % 8 == 0 && row_[i / 8] == 0) {
        i += 7;  // eight white pixels that change nothing
        continue;
      }
      int32_t x0 = DeviceX(left_ + i * step), x1 = DeviceX(left_ + (i + 1) * step);
      if (x0 >= page_.width) break;
      if (x1 <= 0) continue;
      bool black = (row_[i / 8] >> (7 - i % 8)) & 1;
      for (int32_t y = std::max(y0, 0); y < std::min(y1, page_.height); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x1, page_.width); ++x) Compose(x, y, black);
    }
    page_.marked = true;
  }

  // The logical operation on RGB bits (1 = white): the result's bit is bit
  // (pattern * 4 + source * 2 + destination) of the operation.  White
  // source pixels leave the page alone when the source is transparent,
  // white pattern pixels when the pattern is.
  void Compose(int32_t x, int32_t y, bool sourceBlack) {
    int s = sourceBlack ? 0 : 1;
    int pattern = patternWhite_ ? 1 : 0;
    if (s == 1 && sourceTransparent_) return;
    if (pattern == 1 && patternTransparent_) return;
    int d = page_.Black(x, y) ? 0 : 1;
    int r = (rop_ >> (pattern * 4 + s * 2 + d)) & 1;
    page_.Set(x, y, r == 0);
  }

  // -------------------------------------------------------------------------
  // HP-GL/2: instructions are skipped.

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
      while (p_ < end_ && *p_ != labelTerminator_) ++p_;
      if (p_ < end_) ++p_;
      return;
    }
    if (mnemonic == "DT") {
      if (p_ < end_ && *p_ != ';') labelTerminator_ = *p_++;
      else labelTerminator_ = 0x03;
    } else if (mnemonic == "SM") {
      if (p_ < end_ && *p_ != ';') ++p_;
    } else if (mnemonic == "PE") {
      while (p_ < end_ && *p_ != ';' && *p_ != ESC) ++p_;
      return;
    }
    // Parameters: numbers, separators and quoted strings up to the next
    // instruction or escape.
    while (p_ < end_ && *p_ != ESC && !std::isalpha(*p_)) {
      if (*p_ == '"') {
        ++p_;
        while (p_ < end_ && *p_ != '"') ++p_;
      }
      if (p_ < end_) ++p_;
    }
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
  bool sourceTransparent_ = true, patternTransparent_ = true, patternWhite_ = false;
  uint8_t rop_ = 252;
  int64_t ruleWidth_ = 0, ruleHeight_ = 0;
  uint8_t labelTerminator_ = 0x03;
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
