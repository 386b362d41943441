// Fonts and text: logical fonts realised on a DC through the engine's
// font mapper, text laid out in device pixels and drawn with DrvTextOut
// (or the engine's glyphs), metrics, enumeration, and fonts for this
// process from files and memory.

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "internal.h"
#include "plat/store.h"

namespace plat::gdi {

// The scale of one logical unit across and down, as fonts take it: the
// mapping's magnitudes (never a mirror or a turn of the glyphs).
void FontScale(const DcObj &dc, double &sx, double &sy) {
    const DcState &s = dc.s;
    sx = std::fabs(static_cast<double>(s.vExt.cx) / s.wExt.cx);
    sy = std::fabs(static_cast<double>(s.vExt.cy) / s.wExt.cy);
    // A window extent of 0 gives infinity, or NaN when the viewport extent is 0 too. Writing the
    // test as !(sx > 0) catches NaN along with 0, and isfinite catches infinity, so callers can
    // divide by the scale.
    if (!(sx > 0) || !std::isfinite(sx)) sx = 1;
    if (!(sy > 0) || !std::isfinite(sy)) sy = 1;
}

namespace {

// A nonzero size never becomes 0, since a height or width of 0 asks the font mapper for its
// default. With v = -1 and s = 0.2 the product rounds to 0 and -1 is returned. The sign is kept
// because a negative lfHeight means character height, not cell height.
LONG Scaled(LONG v, double s) {
    if (v == 0) return 0;
    LONG r = Round(v * s);
    return r != 0 ? r : (v < 0 ? -1 : 1);
}

}  // namespace

// Keeps one realised font on the DC, keyed by the font's handle, both scales and the world matrix.
// Anything new that affects realisation must join both the comparison and the assignments at the
// end, or a stale font is returned.
std::shared_ptr<Font> RealisedFont(DcObj &dc) {
    const FontObj *f = dc.s.font.get();
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    double sx, sy;
    FontScale(dc, sx, sy);
    bool advanced = dc.s.graphicsMode == GM_ADVANCED;
    const XFORM &w = dc.s.world;
    // Only the matrix's turning and scaling part counts here. A world transform that merely shifts
    // leaves the glyphs as they are and is passed on as no transform.
    bool world = advanced && !(w.eM11 == 1 && w.eM12 == 0 && w.eM21 == 0 && w.eM22 == 1);
    if (dc.font && dc.fontOf == f->handle && dc.fontSx == sx && dc.fontSy == sy && dc.fontWorld == world &&
        (!world || std::memcmp(&dc.fontXform, &w, sizeof w) == 0))
        return dc.font;
    // Scaled in a copy: the FontObj keeps its logical sizes, which other mappings scale afresh.
    LOGFONTW lf = f->lf;
    lf.lfHeight = Scaled(lf.lfHeight, sy);
    lf.lfWidth = Scaled(lf.lfWidth, sx);
    FLOAT m[4] = {w.eM11, w.eM12, w.eM21, w.eM22};
    std::shared_ptr<Font> font;
    if (dc.fe)
        font = dc.fe->RealizeFont(lf, world ? m : nullptr);
    else
        font = plat::RealizeFont(lf, world ? m : nullptr, dc.logPixelsY);
    // Leaves before the cache is touched, so after a failure the earlier font and its keys still
    // match each other.
    if (!font) return nullptr;
    dc.font = font;
    dc.fontOf = f->handle;
    dc.fontSx = sx;
    dc.fontSy = sy;
    dc.fontWorld = world;
    dc.fontXform = w;
    return font;
}

}  // namespace plat::gdi

using namespace plat::gdi;
using namespace plat;

namespace {

// ---------------------------------------------------------------------------
// Fonts of this process from files.

struct FileFont {
    HANDLE handle = nullptr;
    std::u16string family;
    bool hidden = false;
};

// The mutex guards both containers. hiddenFamilies is a multiset so that equal entries count
// separately, and removing one file takes out only the entry that file put in.
struct FileFonts {
    std::mutex mu;
    std::map<std::string, FileFont> byPath;  // host paths
    std::multiset<std::u16string> hiddenFamilies;
};

FileFonts &Files() {
    // Never deleted, so the table can still be used while other static objects are being destroyed
    // at exit.
    static FileFonts *f = new FileFonts;
    return *f;
}

// A font resource file names the TrueType file it stands for: the magic
// line, a line with "hidden=0" or "1", and a line with the file's name.
constexpr char kResourceMagic[] = "OV910 font resource";
constexpr size_t kMaxFontFile = size_t{64} << 20;

// Reads a font resource file's contents; false when it is none.
bool ParseFontResource(const std::string &bytes, bool &hidden, std::string &file) {
    // sizeof counts the closing NUL, hence the -1. The magic is 19 characters, so its newline is
    // at index 19 and the flag starts at 20. "hidden=1" takes 8, which puts the next newline at 28
    // and the file name at 29.
    size_t magic = sizeof kResourceMagic - 1;
    if (bytes.size() < magic + 1 || bytes.compare(0, magic, kResourceMagic) != 0 || bytes[magic] != '\n') return false;
    size_t a = magic + 1;
    size_t b = bytes.find('\n', a);
    if (b == std::string::npos) return false;
    std::string flag = bytes.substr(a, b - a);
    if (flag != "hidden=0" && flag != "hidden=1") return false;
    // Written before the file name has been checked, so the outputs mean something only when the
    // result is true.
    hidden = flag == "hidden=1";
    size_t c = bytes.find('\n', b + 1);
    file = bytes.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
    // A NUL inside the name would cut it short wherever it is used as a C string.
    if (file.empty() || file.size() >= MAX_PATH * 4 || file.find('\0') != std::string::npos) return false;
    // The newline after the name may be left out, but nothing may follow it.
    return c == std::string::npos || c + 1 == bytes.size();
}

}  // namespace

namespace plat::gdi {
// For the fuzz target: the font resource file reader.
bool ReadFontResource(const std::string &bytes, bool &hidden, std::string &file) {
    return ParseFontResource(bytes, hidden, file);
}
}  // namespace plat::gdi

namespace {

// The memory fonts' family names that enumeration leaves out.
bool Hidden(const std::u16string &family) {
    // Takes the mutex itself, and std::mutex can't be locked twice by one thread: don't call this
    // with mu held.
    FileFonts &f = Files();
    std::lock_guard lock(f.mu);
    return f.hiddenFamilies.count(family) != 0;
}

// ---------------------------------------------------------------------------
// Text.

// The DC and its realised font with the scale of the DC's mapping, for a
// call whose arguments are `argsOk`; false with the last error.
struct FontCall {
    // Holds references to the DC and the font, so both live as long as the call that owns this.
    Ref<DcObj> dc;
    std::shared_ptr<Font> font;
    double sx = 1, sy = 1;
};
// The DC is looked up before argsOk is considered, so a bad handle is reported ahead of bad
// arguments. The font is realised last, and on true all four fields are set.
bool Begin(HDC hdc, bool argsOk, FontCall &c) {
    c.dc = NeedDc(hdc);
    if (!c.dc) return false;
    if (!argsOk) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    c.font = RealisedFont(*c.dc);
    if (!c.font) return false;
    FontScale(*c.dc, c.sx, c.sy);
    return true;
}

// Logical advances as device pixels along the baseline, rounded from the
// running sums so that rounding never drifts.
std::vector<LONG> DeviceAdvances(const INT *dx, UINT count, UINT options, double scale) {
    // Each advance is the difference of two rounded positions. Three advances of 1 at scale 1.4
    // reach 1.4, 2.8 and 4.2, rounded to 1, 3 and 4, so the result is 1, 2, 1 with a total of 4.
    // Rounding each one alone would give 3.
    std::vector<LONG> out(count);
    int64_t sum = 0;
    LONG prev = 0;
    for (UINT i = 0; i < count; ++i) {
        // With ETO_PDY the array holds pairs, horizontal first, so the entry for character i is at
        // 2 * i and the array must be twice as long.
        sum += dx[(options & ETO_PDY) ? 2 * i : i];
        LONG at = RoundHeld(static_cast<double>(sum) * scale);
        out[i] = at - prev;
        prev = at;
    }
    return out;
}

}  // namespace

extern "C" {

HFONT CreateFontIndirectW(const LOGFONTW *lf) {
    if (!lf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<FontObj>();
    f->lf = *lf;
    // The face name ends within its field.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(Register(f));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
    // Zeroed first, so a null face leaves the name empty.
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face) wcopy(lf.lfFaceName, LF_FACESIZE, face);
    return CreateFontIndirectW(&lf);
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT *rect, LPCWSTR str, UINT count, const INT *dx) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    // The cap of 1,048,576 characters bounds the vectors allocated below. A null string passes
    // only with a count of 0, and the rectangle is needed only when an option uses it.
    if (count > (1u << 20) || (count && !str) || ((options & (ETO_OPAQUE | ETO_CLIPPED)) && !rect)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dc->type == DcObj::Info) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::shared_ptr<Font> font = RealisedFont(*dc);
    if (!font) return FALSE;
    double sx, sy;
    FontScale(*dc, sx, sy);
    FLONG textOptions = (options & ETO_GLYPH_INDEX) ? TEXT_GLYPH_INDEX : 0;
    const FontMetrics &fm = font->metrics();
    bool updateCp = (dc->s.align & TA_UPDATECP) != 0;
    // With TA_UPDATECP the text starts at the DC's current position and the x and y arguments are
    // ignored.
    POINT ref = updateCp ? dc->s.cur : POINT{x, y};

    // Advances in device pixels: the caller's, or the font's with the
    // DC's extra spacing.
    std::vector<LONG> adv;
    // adv stays empty when the caller gives no advances and the DC adds no spacing. The drawing
    // calls then get a null pointer and the width comes from font->Extent.
    if (dx) {
        adv = DeviceAdvances(dx, count, options, sx);
    } else if (count && (dc->s.charExtra || dc->s.justBreaks)) {
        std::vector<HGLYPH> glyphs = font->Glyphs(str, count, textOptions);
        std::vector<INT> logical(count);
        int breaks = dc->s.justBreaks, extra = dc->s.justExtra;
        for (UINT i = 0; i < count; ++i) {
            // Advance counts in sixteenths of a device pixel. An advance of 160 at sx = 2 is 10
            // pixels or 5 logical units, and a charExtra of 1, already logical, makes it 6.
            // DeviceAdvances scales that back to 12 pixels.
            double a = (font->Advance(glyphs[i]) / 16.0) / sx + dc->s.charExtra;
            if (breaks > 0 && !(options & ETO_GLYPH_INDEX) && str[i] == fm.breakChar) {
                // Spread the justification over the breaks, the remainder first.
                int share = extra / breaks + ((extra % breaks) > 0 ? 1 : 0);
                // An extra of 7 over 3 breaks gives 3, then 2 (4 left over 2), then 2, which adds
                // up to exactly 7. Recomputing the share from what remains is what makes the sum
                // come out.
                a += share;
                extra -= share;
                --breaks;
            }
            logical[i] = Round(a);
        }
        // Passes 0 for the options because logical has one entry per character, even when the
        // caller set ETO_PDY.
        adv = DeviceAdvances(logical.data(), count, 0, sx);
    }
    LONG extent = 0;
    if (!adv.empty())
        for (LONG a : adv) extent += a;
    else
        extent = font->Extent(str, count, textOptions);

    // The baseline's direction on the device and the glyphs' up.
    double angle = font->request().lfEscapement * 3.14159265358979323846 / 1800.0;
    // The sine is negated because device y grows downwards. An escapement of 900, in tenths of a
    // degree, gives along = (0, -1) and up = (-1, 0): the line climbs the page with the tops of
    // its glyphs to the left.
    double ux = std::cos(angle), uy = -std::sin(angle);  // along the baseline
    double vx = uy, vy = -ux;                              // up from it, on a y-down device
    double px, py;
    dc->ToDevice().Apply(ref.x, ref.y, px, py);
    UINT align = dc->s.align;
    double along = 0, up = 0;
    // TA_CENTER (6) contains the bit of TA_RIGHT (2), so it must be compared whole and tested
    // first. The same goes for TA_BASELINE (24) and TA_BOTTOM (8) below.
    if ((align & TA_CENTER) == TA_CENTER)
        along = -extent / 2.0;
    else if (align & TA_RIGHT)
        along = -extent;
    if ((align & TA_BASELINE) == TA_BASELINE)
        up = 0;
    else if (align & TA_BOTTOM)
        up = fm.descent;
    else
        up = -fm.ascent;
    // The start of the baseline, whatever the alignment. For unturned, top-aligned text with an
    // ascent of 12, up is -12 and vy is -1, so the origin lies 12 pixels below the reference
    // point.
    POINTL origin{RoundHeld(px + along * ux + up * vx), RoundHeld(py + along * uy + up * vy)};

    BrushDesc fore;
    fore.color = dc->s.text & 0xFFFFFF;
    BrushDesc back;
    back.color = dc->s.bk & 0xFFFFFF;
    // There is no return between here and the DeleteBrush calls. Keep it so, or the brushes leak:
    // later failures go through ok.
    BRUSHOBJ *fb = MakeBrush(*dc, fore);
    BRUSHOBJ *bb = MakeBrush(*dc, back);
    // The caller's rectangle on the device: the opaque box, the clip or both.
    RECTL given{};
    if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
        Affine m = dc->ToDevice();
        double x0, y0, x1, y1;
        m.Apply(rect->left, rect->top, x0, y0);
        m.Apply(rect->right, rect->bottom, x1, y1);
        // A mirrored mapping swaps the corners, so they are put back in order. If y is flipped,
        // top 0 and bottom 10 map to 0 and -10, and the rectangle runs from -10 to 0.
        given = RECTL{RoundHeld(std::min(x0, x1)), RoundHeld(std::min(y0, y1)), RoundHeld(std::max(x0, x1)),
                      RoundHeld(std::max(y0, y1))};
    }
    RECTL opaque{};
    const RECTL *opaqueRect = nullptr;
    // A turned line's cells, turned with it: filled as a figure.
    Path cells;
    // ETO_OPAQUE comes first: the caller's rectangle then replaces the cells that the OPAQUE
    // background mode would fill.
    if (options & ETO_OPAQUE) {
        opaque = given;
        opaqueRect = &opaque;
    } else if (dc->s.bkMode == OPAQUE && count && font->request().lfEscapement == 0) {
        // The text's cells in the background colour.
        LONG left = std::min<LONG>(origin.x, origin.x + extent), right = std::max<LONG>(origin.x, origin.x + extent);
        // left and right were ordered above because the caller's advances can be negative and make
        // the extent negative too.
        opaque = RECTL{left, origin.y - fm.ascent, right, origin.y + fm.descent};
        opaqueRect = &opaque;
    } else if (dc->s.bkMode == OPAQUE && count) {
        // The corners in the text's own axes: top left, top right, bottom right, bottom left. The
        // loop turns them with the baseline and up vectors, since a turned box can't be expressed
        // as a RECTL.
        const double along[4] = {0, static_cast<double>(extent), static_cast<double>(extent), 0};
        const double up[4] = {static_cast<double>(fm.ascent), static_cast<double>(fm.ascent),
                              -static_cast<double>(fm.descent), -static_cast<double>(fm.descent)};
        for (int i = 0; i < 4; ++i) {
            cells.pts.push_back(POINTFIX{ToFix(origin.x + along[i] * ux + up[i] * vx),
                                         ToFix(origin.y + along[i] * uy + up[i] * vy)});
            cells.types.push_back(i == 0 ? PT_MOVETO : i == 3 ? (PT_LINETO | PT_CLOSEFIGURE) : PT_LINETO);
        }
    }
    std::optional<Region> clip;
    // The rectangle clips even where the text's cells are filled without
    // it, in the background mode.
    if (options & ETO_CLIPPED) clip = Region::Rect(given);
    // A MIX holds the foreground mix in its low byte and the background mix in the next one; both
    // simply copy.
    MIX mix = R2_COPYPEN | (R2_COPYPEN << 8);
    // Fills the turned cells first so that the glyphs land on top of them. It asks the DC for its
    // clip when it runs, so overrideClip has to be set before it is called.
    auto draw = [&]() -> BOOL {
        if (!cells.pts.empty()) {
            PATHOBJ *po = cells.ToPathObj();
            const BOOL filled = po && DrawFillPath(*dc, po, bb, mix, FP_WINDINGMODE);
            if (po) EngDeletePath(po);
            if (!filled) return FALSE;
        }
        CLIPOBJ *pco = dc->Clip();
        if (dc->type == DcObj::Printer)
            return dc->fe->TextOut(*font, origin, str, count, adv.empty() ? nullptr : adv.data(), textOptions, pco, fb,
                                   bb, opaqueRect, mix);
        return plat::DrawText(dc->bitmap->so, *font, origin, str, count, adv.empty() ? nullptr : adv.data(),
                              textOptions, pco, fb, bb, opaqueRect, mix);
    };
    BOOL ok = fb && bb;
    if (ok) {
        if (clip) {
            // The intersection is a new region, so the DC's own clip is unchanged after the call.
            Region c = dc->s.clip ? Region::Combine(*dc->s.clip, *clip, RGN_AND) : *clip;
            CLIPOBJ *co = CreateClip(c.rects.data(), static_cast<ULONG>(c.rects.size()));
            dc->overrideClip = co;
            ok = co && draw();
            // Cleared before the clip object is deleted, or the DC would be left holding a
            // dangling pointer.
            dc->overrideClip = nullptr;
            EngDeleteClip(co);
        } else {
            ok = draw();
        }
    }
    DeleteBrush(fb);
    DeleteBrush(bb);
    // Moves only after a successful draw. The new position is the reference point plus the extent
    // along the baseline, taken back to logical units. A mapping that can't be inverted leaves the
    // position where it was.
    if (ok && updateCp) {
        Affine inv;
        if (dc->ToDevice().Invert(inv)) {
            double lx, ly;
            inv.Apply(px + extent * ux, py + extent * uy, lx, ly);
            dc->s.cur = POINT{Round(lx), Round(ly)};
        }
    }
    return ok;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR str, int count) {
    // Checked before the cast to UINT and before the DC lookup, so a negative count is an invalid
    // parameter even with a bad DC.
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutW(hdc, x, y, 0, nullptr, str, static_cast<UINT>(count), nullptr);
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
    FontCall c;
    if (!Begin(hdc, tm != nullptr, c)) return FALSE;
    // Metrics are in device pixels and divided back to logical units, widths by sx and heights by
    // sy. A height of 48 pixels at sy = 3 is reported as 16. Weight, character codes and flags are
    // copied unscaled.
    auto lx = [&](LONG v) { return Round(v / c.sx); };
    auto ly = [&](LONG v) { return Round(v / c.sy); };
    const FontMetrics &m = c.font->metrics();
    *tm = TEXTMETRICW{};
    tm->tmHeight = ly(m.height);
    tm->tmAscent = ly(m.ascent);
    tm->tmDescent = ly(m.descent);
    tm->tmInternalLeading = ly(m.internalLeading);
    tm->tmExternalLeading = ly(m.externalLeading);
    tm->tmAveCharWidth = lx(m.aveCharWidth);
    tm->tmMaxCharWidth = lx(m.maxCharWidth);
    tm->tmWeight = m.weight;
    tm->tmOverhang = lx(m.overhang);
    tm->tmDigitizedAspectX = m.digitizedAspectX;
    tm->tmDigitizedAspectY = m.digitizedAspectY;
    tm->tmFirstChar = m.firstChar;
    tm->tmLastChar = m.lastChar;
    tm->tmDefaultChar = m.defaultChar;
    tm->tmBreakChar = m.breakChar;
    tm->tmItalic = m.italic;
    tm->tmUnderlined = m.underlined;
    tm->tmStruckOut = m.struckOut;
    tm->tmPitchAndFamily = m.pitchAndFamily;
    tm->tmCharSet = m.charSet;
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR str, int count, SIZE *size) {
    FontCall c;
    if (!Begin(hdc, size && count >= 0 && (str || !count), c)) return FALSE;
    LONG extent = c.font->Extent(str, static_cast<ULONG>(count), 0);
    // charExtra is already logical, so it is added after the division. An extent of 100 pixels at
    // sx = 2 with 5 characters and a charExtra of 3 gives 50 + 15 = 65.
    size->cx = Round(extent / c.sx) + c.dc->s.charExtra * count;
    size->cy = Round(c.font->metrics().height / c.sy);
    return TRUE;
}

int GetTextFaceW(HDC hdc, int count, LPWSTR buf) {
    FontCall c;
    if (!Begin(hdc, true, c)) return 0;
    const std::u16string &face = c.font->familyName();
    // A null buffer asks for the size needed, terminator included: 6 for a name of five letters.
    // count is ignored in that case.
    if (!buf) return static_cast<int>(face.size() + 1);
    if (count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<int>(wcopy(buf, static_cast<size_t>(count), face.c_str()));
}

BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, INT *widths) {
    FontCall c;
    // The limit of 0xFFFF keeps the cast to WCHAR exact and stops ch from wrapping. widths needs
    // last - first + 1 entries.
    if (!Begin(hdc, widths && first <= last && last <= 0xFFFF, c)) return FALSE;
    for (UINT ch = first; ch <= last; ++ch)
        widths[ch - first] = Round(c.font->Advance(c.font->Glyph(static_cast<WCHAR>(ch))) / 16.0 / c.sx);
    return TRUE;
}

BOOL GetCharABCWidthsW(HDC hdc, UINT first, UINT last, ABC *abc) {
    // Checked here as well as in GetCharWidth32W, because the vector is sized first and last -
    // first would wrap if the range were reversed.
    if (!abc || last < first || last > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<INT> w(last - first + 1);
    if (!GetCharWidth32W(hdc, first, last, w.data())) return FALSE;
    // The whole advance goes into the B width, with A and C at 0. abcB is unsigned, so a negative
    // width is held at 0.
    for (size_t i = 0; i < w.size(); ++i) abc[i] = ABC{0, static_cast<UINT>(std::max(w[i], 0)), 0};
    return TRUE;
}

// ---------------------------------------------------------------------------
// Enumeration.

int EnumFontFamiliesExW(HDC hdc, const LOGFONTW *lf, FONTENUMPROCW proc, LPARAM lParam, DWORD) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return 0;
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The face name may fill its field without a terminator, so its length is bounded. A null lf
    // means every family and every character set.
    std::u16string family = lf ? std::u16string(lf->lfFaceName, wnlen(lf->lfFaceName, LF_FACESIZE)) : u"";
    BYTE charSet = lf ? lf->lfCharSet : DEFAULT_CHARSET;
    std::set<std::u16string> seen;
    // Returned as it is when no face gets as far as the procedure.
    int result = 1;
    // The walk ends at the first face the procedure declines.
    EnumerateFontsEach(dc->fe.get(), dc->logPixelsY, family.c_str(), [&](const FontFace &f) {
        const LOGFONTW &l = f.elf.elfLogFont;
        std::u16string name(l.lfFaceName, wnlen(l.lfFaceName, LF_FACESIZE));
        // Returning true skips a face and goes on with the walk. A hidden family is skipped even
        // when it is asked for by name.
        if (f.fromMemory && Hidden(name)) return true;
        if (!family.empty() && wicmp(name.c_str(), family.c_str()) != 0) return true;
        // Must stay ahead of the test against seen: a family whose first face has another
        // character set can then still be reported through a later one.
        if (charSet != DEFAULT_CHARSET && l.lfCharSet != charSet) return true;
        // Without a family name, one face per family.
        if (family.empty() && !seen.insert(name).second) return true;
        ENUMLOGFONTEXW ex{};
        std::memcpy(&ex, &f.elf, sizeof f.elf);
        NEWTEXTMETRICW ntm{};
        TEXTMETRICW &tm = ntm.tm;
        // lfHeight may be negative to mean character height, while a metric height is a size.
        tm.tmHeight = std::abs(l.lfHeight);
        tm.tmWeight = l.lfWeight;
        tm.tmItalic = l.lfItalic;
        tm.tmUnderlined = l.lfUnderline;
        tm.tmStruckOut = l.lfStrikeOut;
        tm.tmCharSet = l.lfCharSet;
        // TMPF_FIXED_PITCH means the opposite of its name: the bit is set for variable pitch. A
        // TrueType face with 0x31 (modern, fixed) becomes 0x30 | 0 | 4 = 0x34.
        tm.tmPitchAndFamily = static_cast<BYTE>((l.lfPitchAndFamily & 0xF0) |
                                                ((l.lfPitchAndFamily & 3) == FIXED_PITCH ? 0 : TMPF_FIXED_PITCH) |
                                                (f.fontType == TRUETYPE_FONTTYPE ? TMPF_TRUETYPE : TMPF_DEVICE));
        // ex and ntm are locals of this step, so a procedure that wants to keep them must copy
        // them. Its last answer becomes the function's result.
        result = proc(&ex.elfLogFont, &tm, f.fontType, lParam);
        return result != 0;
    });
    return result;
}

int EnumFontFamiliesW(HDC hdc, LPCWSTR familyName, FONTENUMPROCW proc, LPARAM lParam) {
    LOGFONTW lf{};
    // A zeroed lfCharSet would be ANSI_CHARSET and filter out other faces; DEFAULT_CHARSET turns
    // that filter off.
    lf.lfCharSet = DEFAULT_CHARSET;
    if (familyName) wcopy(lf.lfFaceName, LF_FACESIZE, familyName);
    return EnumFontFamiliesExW(hdc, &lf, proc, lParam, 0);
}

int EnumFontsW(HDC hdc, LPCWSTR face, FONTENUMPROCW proc, LPARAM lParam) {
    return EnumFontFamiliesW(hdc, face, proc, lParam);
}

// ---------------------------------------------------------------------------
// Fonts of this process.

HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID, DWORD *count) {
    if (!data || !size || !count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return AddMemoryFont(data, size, count);
}

BOOL RemoveFontMemResourceEx(HANDLE font) { return RemoveMemoryFont(font); }

BOOL CreateScalableFontResourceA(DWORD hidden, LPCSTR resourceFile, LPCSTR fontFile, LPCSTR currentPath) {
    if (!resourceFile || !fontFile || !*fontFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string font = fontFile;
    // The path is joined only to a bare file name. "a.ttf" with "C:\fonts" becomes
    // "C:\fonts\a.ttf", but a name with any slash is used as given.
    if (currentPath && *currentPath && font.find('\\') == std::string::npos && font.find('/') == std::string::npos)
        font = std::string(currentPath) + "\\" + font;
    std::string host = store::HostPathUtf8(font);
    if (host.empty() || GetFileAttributesW(to_u16(font).c_str()) == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Never over a file that exists: whoever made the name made it for us.
    HANDLE h = CreateFileA(resourceFile, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Returns before the clean-up below, so a file that was already there is not deleted.
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    // Must match what ParseFontResource accepts. The host path is stored, since AddFontResourceA
    // opens the named font without mapping it again.
    std::string text = std::string(kResourceMagic) + "\nhidden=" + (hidden ? "1" : "0") + "\n" + host + "\n";
    DWORD written = 0;
    BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(h);
    // Done after CloseHandle: the file was opened without sharing, so it couldn't be deleted while
    // the handle was open.
    if (!ok) DeleteFileA(resourceFile);
    return ok;
}

int AddFontResourceA(LPCSTR file) {
    if (!file || !*file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path = store::HostPathUtf8(file);
    std::string bytes;
    if (path.empty() || !store::ReadWholeFile(path, bytes, kMaxFontFile)) return 0;
    bool hidden = false;
    std::string fontPath;
    // A file that doesn't parse as a resource is taken to be the font itself. If it does parse,
    // bytes is refilled from the font it names, but path stays the resource file's, and that is
    // the name RemoveFontResourceA needs.
    if (ParseFontResource(bytes, hidden, fontPath)) {
        if (!store::ReadWholeFile(fontPath, bytes, kMaxFontFile)) return 0;
    }
    FileFonts &files = Files();
    {
        std::lock_guard lock(files.mu);
        if (files.byPath.count(path)) return 1;
    }
    // The family the font adds, for enumeration to leave out when hidden.
    auto families = [] {
        std::set<std::u16string> out;
        for (const FontFace &f : EnumerateFonts(nullptr))
            if (f.fromMemory) out.insert(f.elf.elfLogFont.lfFaceName);
        return out;
    };
    // Has to be taken before AddMemoryFont: the new family is found as the one present afterwards
    // and missing here.
    std::set<std::u16string> before = families();
    DWORD count = 0;
    HANDLE h = AddMemoryFont(bytes.data(), bytes.size(), &count);
    if (!h) return 0;
    std::u16string family;
    for (const std::u16string &f : families())
        if (!before.count(f)) family = f;
    std::lock_guard lock(files.mu);
    files.byPath[path] = FileFont{h, family, hidden};
    if (hidden) files.hiddenFamilies.insert(family);
    return static_cast<int>(count);
}

BOOL RemoveFontResourceA(LPCSTR file) {
    if (!file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = store::HostPathUtf8(file);
    FileFonts &files = Files();
    // A copy of the record, so the handle is still there after the erase and RemoveMemoryFont can
    // run without the lock.
    FileFont gone;
    {
        std::lock_guard lock(files.mu);
        auto it = files.byPath.find(path);
        if (it == files.byPath.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        gone = it->second;
        files.byPath.erase(it);
        if (gone.hidden) {
            // Erased through an iterator to drop a single entry; erasing by key would remove all
            // equal ones.
            auto h = files.hiddenFamilies.find(gone.family);
            if (h != files.hiddenFamilies.end()) files.hiddenFamilies.erase(h);
        }
    }
    return RemoveMemoryFont(gone.handle);
}

}  // extern "C"
