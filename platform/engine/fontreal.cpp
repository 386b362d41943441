// The font mapper and realized fonts: a font request becomes a device font
// of the printer's graphics library or a TrueType face, at a transform,
// with its metrics, glyph handles, advances and glyph bitmaps.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "fontimpl.h"
#include "frontend.h"
#include "plat/base.h"

namespace plat {

using namespace eng;

namespace {

// Only the 26 ASCII capitals are folded, so names that differ in the case of an accented or
// non-Latin letter count as different names to SameName.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool SameName(const std::u16string &a, const std::u16string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The scan stops at LF_FACESIZE, so a face name that fills its array without a terminator is still
// read within bounds. Trailing blanks are dropped because SameName compares lengths first, and a
// padded name would otherwise match nothing.
std::u16string FaceName(const LOGFONTW &lf) {
    size_t n = 0;
    while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
    std::u16string s(lf.lfFaceName, n);
    while (!s.empty() && s.back() == u' ') s.pop_back();
    return s;
}

// A zero-terminated name inside a driver's IFIMETRICS, read no further
// than the record's own size.
std::u16string IfiName(const IFIMETRICS *ifi, ULONG offset) {
    std::u16string s;
    // Offset zero stands for a name the record does not have. An empty result makes
    // QueryDeviceFaces leave the face out when it is the family that is missing.
    if (offset == 0 || ifi->cjThis < sizeof(IFIMETRICS) || offset >= ifi->cjThis) return s;
    const BYTE *p = reinterpret_cast<const BYTE *>(ifi) + offset;
    // Both bytes of a character must lie inside cjThis, so a name without a terminator ends at the
    // record's last whole character. Reading byte by byte also puts no alignment demand on the
    // offset.
    for (ULONG at = offset; at + 1 < ifi->cjThis; at += 2, p += 2) {
        const char16_t c = static_cast<char16_t>(p[0] | (p[1] << 8));
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

// The simulations a device face allows.
FLONG DeviceSims(const IFIMETRICS *ifi) {
    // The order of these tests matters: the subtraction is unsigned and would wrap to a huge
    // number if the offset lay beyond cjThis, so that case is ruled out first.
    if (ifi->dpFontSim == 0 || ifi->dpFontSim > ifi->cjThis || ifi->cjThis - ifi->dpFontSim < sizeof(FONTSIM))
        return 0;
    FONTSIM sim;
    // Copied out rather than read in place, since the offset comes from the driver and need not
    // suit FONTSIM's alignment.
    std::memcpy(&sim, reinterpret_cast<const BYTE *>(ifi) + ifi->dpFontSim, sizeof sim);
    return (sim.dpBold ? FO_SIM_BOLD : 0) | (sim.dpItalic ? FO_SIM_ITALIC : 0);
}

// ---------------------------------------------------------------------------
// Realization ids: one per face, transform and simulations.

ULONG UniqFor(const std::string &key) {
    static std::mutex mu;
    static std::map<std::string, ULONG> ids;
    std::lock_guard lock(mu);
    // The size is taken before the insertion, so the first key gets 1, the next 2, and no
    // realization gets 0. A known key keeps the id it has, because emplace then inserts nothing;
    // entries are not removed, which keeps ids from being given out twice.
    auto [it, added] = ids.emplace(key, static_cast<ULONG>(ids.size() + 1));
    (void)added;
    return it->second;
}

// Nine significant digits tell any two different float values apart, so two transforms share a key
// only when their four scale and turn terms are equal. The translation is left out, as
// MakeGeometry sets it to zero.
std::string XformKey(const XFORML &m) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.9g,%.9g,%.9g,%.9g", m.eM11, m.eM12, m.eM21, m.eM22);
    return buf;
}

// ---------------------------------------------------------------------------
// Device faces of a DC's current PDEV.

using DeviceFaces = std::vector<std::shared_ptr<const DeviceFace>>;

DeviceFaces QueryDeviceFaces(const PrinterDC::State &st) {
    DeviceFaces out;
    auto query = reinterpret_cast<PFN_DrvQueryFont>(DriverEntry(st, INDEX_DrvQueryFont));
    auto tree = reinterpret_cast<PFN_DrvQueryFontTree>(DriverEntry(st, INDEX_DrvQueryFontTree));
    if (!query || !st.pdev.dhpdev) return out;
    ULONG_PTR id = 0;
    // With a face index of zero the driver answers the number of its faces in place of a pointer,
    // hence the casts. The faces themselves are numbered from 1.
    const ULONG count = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(query(st.pdev.dhpdev, 0, 0, &id)));
    for (ULONG i = 1; i <= count && i <= 4096; ++i) {
        const IFIMETRICS *ifi = query(st.pdev.dhpdev, 0, i, &id);
        // A record shorter than IFIMETRICS cannot be read field by field, and an em of zero or
        // less would spoil the division by units per em in MakeGeometry. Such rows are passed
        // over, while the others keep their own iFace numbers.
        if (ifi == nullptr || ifi->cjThis < sizeof(IFIMETRICS) || ifi->fwdUnitsPerEm <= 0) continue;
        auto f = std::make_shared<DeviceFace>();
        f->iFace = i;
        f->ifi = ifi;
        f->family = IfiName(ifi, ifi->dpwszFamilyName);
        f->full = IfiName(ifi, ifi->dpwszFaceName);
        f->style = IfiName(ifi, ifi->dpwszStyleName);
        if (f->family.empty()) continue;
        if (tree) {
            auto *gs = static_cast<const FD_GLYPHSET *>(tree(st.pdev.dhpdev, 0, i, QFT_GLYPHSET, &id));
            if (gs != nullptr) {
                const WCRUN *runs = gs->awcrun;
                for (ULONG r = 0; r < gs->cRuns && r < 65536; ++r) {
                    for (ULONG k = 0; k < runs[r].cGlyphs; ++k) {
                        // Widened to ULONG so that a run reaching past 0xFFFF is seen and ended,
                        // where a 16-bit sum would wrap round to the low characters. If runs
                        // overlap, emplace keeps the first handle found for a character; a run
                        // without a handle array uses the character code as the handle.
                        const ULONG c = ULONG{runs[r].wcLow} + k;
                        if (c > 0xFFFF) break;
                        f->glyphs.emplace(static_cast<WCHAR>(c), runs[r].phg ? runs[r].phg[k] : c);
                    }
                }
                f->nGlyphs = gs->cGlyphsSupported;
                for (const auto &[c, hg] : f->glyphs) {
                    auto [it, added] = f->chars.emplace(hg, c);
                    // The map is walked in no fixed order, so the lowest character has to be
                    // chosen by comparison. When one handle serves both U+0020 and U+00A0, the
                    // entry ends as U+0020 whichever comes first. Font::Impl::Render uses this
                    // table to get from a glyph back to a character.
                    if (!added && c < it->second) it->second = c;
                }
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

const DeviceFaces &FacesOf(const PrinterDC::State &st) {
    std::lock_guard lock(st.fontMu);
    // The list can grow (fonts sent by escape) and a reset PDEV has its
    // own records: asked again when either changed.
    auto query = reinterpret_cast<PFN_DrvQueryFont>(DriverEntry(st, INDEX_DrvQueryFont));
    // Without a query entry or a PDEV the count stays zero, which matches what QueryDeviceFaces
    // yields then, an empty list.
    ULONG count = 0;
    if (query && st.pdev.dhpdev) {
        ULONG_PTR id = 0;
        count = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(query(st.pdev.dhpdev, 0, 0, &id)));
    }
    // The list is replaced whole, never patched. Realized fonts share ownership of their
    // DeviceFace, so a replaced list does not take the entry away from them; Font::Impl::Sync
    // moves them to the new one when the PDEV has changed.
    if (st.facesOf != st.pdev.dhpdev || st.facesCount != count) {
        st.deviceFaces = QueryDeviceFaces(st);
        st.facesOf = st.pdev.dhpdev;
        st.facesCount = count;
    }
    return st.deviceFaces;
}

SHORT TrueTypeOption(const PrinterDC::State &st) {
    const auto &dm = st.pdev.devmode;
    // Two lengths are tested: the bytes really held, then the size the structure claims for
    // itself. A DEVMODEW ending before dmTTOption gives 0, which Realize takes as no substitution.
    if (dm.size() < offsetof(DEVMODEW, dmTTOption) + sizeof(SHORT)) return 0;
    const auto *d = reinterpret_cast<const DEVMODEW *>(dm.data());
    if (d->dmSize < offsetof(DEVMODEW, dmTTOption) + sizeof(SHORT)) return 0;
    return d->dmTTOption;
}

// ---------------------------------------------------------------------------
// Candidates.

struct Candidate {
    std::shared_ptr<FaceSource> tt;
    std::shared_ptr<const DeviceFace> dev;
    USHORT weight = FW_NORMAL;
    bool italic = false;
    FLONG canSim = 0;
};

// The face of `family` nearest the request, and the simulations it
// needs; false when no face of that family is there.
bool PickStyle(const std::vector<Candidate> &all, const std::u16string &family, const LOGFONTW &lf,
               Candidate &out, FLONG &sims) {
    // Lower scores win. For a request of weight 700, a true bold face scores 0, a 400 face that
    // can be emboldened scores 2, and one that cannot scores 300 * 4 = 1200. A wrong slant adds
    // 100000, more than any difference among ordinary weights. So a real style beats a simulated
    // one, and a simulated one beats a mismatch.
    const LONG want = lf.lfWeight > 0 ? lf.lfWeight : FW_NORMAL;
    const bool wantItalic = lf.lfItalic != 0;
    long best = -1;
    for (const Candidate &c : all) {
        const std::u16string &name = c.dev ? c.dev->family : c.tt->family;
        if (!SameName(name, family)) continue;
        FLONG s = 0;
        LONG weight = c.weight;
        if (want >= 600 && weight < 600 && (c.canSim & FO_SIM_BOLD)) {
            weight = FW_BOLD;
            s |= FO_SIM_BOLD;
        }
        bool italic = c.italic;
        if (wantItalic && !italic && (c.canSim & FO_SIM_ITALIC)) {
            italic = true;
            s |= FO_SIM_ITALIC;
        }
        const long score = (italic != wantItalic ? 100000 : 0) + std::labs(weight - want) * 4 +
                           (s & FO_SIM_BOLD ? 2 : 0) + (s & FO_SIM_ITALIC ? 1 : 0);
        // The strict comparison leaves a tie with the earlier candidate, so the order of the list
        // counts: AllFaces puts memory fonts ahead of system fonts. When nothing matches, out and
        // sims are left untouched, which the substitution in Realize relies on.
        if (best < 0 || score < best) {
            best = score;
            out = c;
            sims = s;
        }
    }
    return best >= 0;
}

// Realize tries the two trueType names in order, so the first is the preferred one. The device
// name is looked up only when the DEVMODE asks for device fonts in place of TrueType.
struct Alias {
    const char16_t *name;
    const char16_t *trueType[2];
    const char16_t *device;
};
// Well-known names, the system's metric-compatible faces, and the
// printer's device font of each kind.
const Alias kAliases[] = {
    {u"Arial", {u"Liberation Sans", u"DejaVu Sans"}, u"Arial"},
    {u"Helvetica", {u"Liberation Sans", u"DejaVu Sans"}, u"Arial"},
    {u"Liberation Sans", {u"Liberation Sans", u"DejaVu Sans"}, u"Arial"},
    {u"DejaVu Sans", {u"DejaVu Sans", u"Liberation Sans"}, u"Arial"},
    {u"Times New Roman", {u"Liberation Serif", u"DejaVu Serif"}, u"Times New Roman"},
    {u"Times", {u"Liberation Serif", u"DejaVu Serif"}, u"Times New Roman"},
    {u"Liberation Serif", {u"Liberation Serif", u"DejaVu Serif"}, u"Times New Roman"},
    {u"DejaVu Serif", {u"DejaVu Serif", u"Liberation Serif"}, u"Times New Roman"},
    {u"Courier New", {u"Liberation Mono", u"DejaVu Sans Mono"}, u"Courier"},
    {u"Courier", {u"Liberation Mono", u"DejaVu Sans Mono"}, u"Courier"},
    {u"Liberation Mono", {u"Liberation Mono", u"DejaVu Sans Mono"}, u"Courier"},
    {u"DejaVu Sans Mono", {u"DejaVu Sans Mono", u"Liberation Mono"}, u"Courier"},
};
const Alias &KindAlias(const LOGFONTW &lf) {
    const BYTE family = lf.lfPitchAndFamily & 0xF0;
    // The indices are positions in kAliases: 9 is Courier, 5 is Times and 1 is Helvetica. A row
    // inserted or moved in the table changes what these lines return, so they have to be changed
    // with it.
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH || family == FF_MODERN) return kAliases[9];
    if (family == FF_ROMAN) return kAliases[5];
    return kAliases[1];
}
const Alias *FindAlias(const std::u16string &name) {
    for (const Alias &a : kAliases)
        if (SameName(name, a.name)) return &a;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Transforms and sizes.

struct Geometry {
    XFORML m{1, 0, 0, 1, 0, 0};
    double em = 0;  // pixels
};

bool Finite(double v) { return std::isfinite(v) && std::fabs(v) < 1e7; }

// The notional-to-device transform of a face of `upem` units, cell height
// asc + desc and average width `avg` for the request.
bool MakeGeometry(const LOGFONTW &lf, const FLOAT *extra, LONG yDpi, long upem, long cell, long avg,
                  Geometry &g) {
    // A negative height is the em itself, a positive one is the whole cell, and zero means 12
    // points. With 2048 units per em and a cell of 2400, a height of -100 gives an em of 100
    // pixels, while 100 gives 100 * 2048 / 2400, about 85.3. At 600 dpi a zero height gives 12 *
    // 600 / 72 = 100.
    double em;
    if (lf.lfHeight < 0)
        em = -static_cast<double>(lf.lfHeight);
    else if (lf.lfHeight > 0)
        em = static_cast<double>(lf.lfHeight) * upem / std::max(cell, 1L);
    else
        em = 12.0 * std::max<LONG>(yDpi, 1) / 72.0;
    em = std::min(em, 16384.0);
    // Scales are pixels per design unit. The width follows the height unless the request names an
    // average width, in which case sx comes from that alone; its sign is ignored, and the cap
    // allows an em at most 16384 pixels wide.
    const double sy = em / upem;
    double sx = sy;
    if (lf.lfWidth != 0 && avg > 0) sx = std::min(std::fabs(static_cast<double>(lf.lfWidth)) / avg, 16384.0 / upem);
    // The escapement is in tenths of a degree, counterclockwise, while device y runs down, hence
    // the minus sign in m12. At 900 the baseline vector (m11, m12) becomes (0, -sx), straight up
    // the page. The cosine of that angle comes out near 6e-17, which the clean-up below turns into
    // a true zero.
    const double a = (lf.lfEscapement % 3600) * M_PI / 1800.0;
    const double c = std::cos(a), s = std::sin(a);
    double m11 = sx * c, m12 = -sx * s, m21 = sy * s, m22 = sy * c;
    // Quarter turns are exact.
    for (double *v : {&m11, &m12, &m21, &m22})
        if (std::fabs(*v) < 1e-12 * std::max(sx, sy)) *v = 0;
    if (extra) {
        // Points are row vectors, so the font's own scale and turn apply first and the extra
        // transform after them. The products go into new variables because each old term is needed
        // twice.
        const double e11 = extra[0], e12 = extra[1], e21 = extra[2], e22 = extra[3];
        const double n11 = m11 * e11 + m12 * e21, n12 = m11 * e12 + m12 * e22;
        const double n21 = m21 * e11 + m22 * e21, n22 = m21 * e12 + m22 * e22;
        m11 = n11, m12 = n12, m21 = n21, m22 = n22;
    }
    // Also turns away NaN and infinite terms, which an odd extra transform can bring in, before
    // they are narrowed to FLOAT or reach FreeType.
    if (!Finite(m11) || !Finite(m12) || !Finite(m21) || !Finite(m22) || em <= 0) return false;
    g.m = XFORML{static_cast<FLOAT>(m11), static_cast<FLOAT>(m12), static_cast<FLOAT>(m21),
                 static_cast<FLOAT>(m22), 0, 0};
    g.em = em;
    return true;
}

double Len(double x, double y) { return std::sqrt(x * x + y * y); }

void FillMetrics(Font::Impl &f, const IFIMETRICS *ifi, double sy, double sx, bool device) {
    FontMetrics &t = f.metrics;
    // Ascent and descent are rounded separately and the height is their sum, so the three always
    // agree to the pixel. Rounding the height by itself could leave it one pixel off.
    t.ascent = std::lround(ifi->fwdWinAscender * sy);
    t.descent = std::lround(ifi->fwdWinDescender * sy);
    t.height = t.ascent + t.descent;
    t.internalLeading = std::max<LONG>(0, t.height - std::lround(ifi->fwdUnitsPerEm * sy));
    const long typo = ifi->fwdMacAscender - ifi->fwdMacDescender;
    // The font's line gap less whatever the Win cell already adds beyond the Mac ascent and
    // descent. With a gap of 100 units, a Mac extent of 2000 and a Win cell of 2060, 40 units
    // remain; at 0.05 pixels a unit that is 2 pixels. A negative remainder becomes zero.
    const long gap = ifi->fwdMacLineGap - ((ifi->fwdWinAscender + ifi->fwdWinDescender) - typo);
    t.externalLeading = std::max<LONG>(0, std::lround(gap * sy));
    t.aveCharWidth = std::lround(ifi->fwdAveCharWidth * sx);
    t.maxCharWidth = std::lround(ifi->fwdMaxCharInc * sx);
    t.weight = (f.sims & FO_SIM_BOLD) ? FW_BOLD : ifi->usWinWeight;
    t.italic = ((ifi->fsSelection & FM_SEL_ITALIC) || (f.sims & FO_SIM_ITALIC)) ? 1 : 0;
    t.underlined = f.lf.lfUnderline ? 1 : 0;
    t.struckOut = f.lf.lfStrikeOut ? 1 : 0;
    t.firstChar = ifi->wcFirstChar;
    t.lastChar = ifi->wcLastChar;
    t.defaultChar = ifi->wcDefaultChar;
    t.breakChar = ifi->wcBreakChar;
    t.charSet = ifi->jWinCharSet;
    // TMPF_FIXED_PITCH has the reverse of the sense its name suggests: the bit is set for a font
    // of variable pitch, so it is added when the record does not say FIXED_PITCH.
    t.pitchAndFamily = static_cast<BYTE>((ifi->jWinPitchAndFamily & 0xF0) |
                                         ((ifi->jWinPitchAndFamily & 3) == FIXED_PITCH ? 0 : TMPF_FIXED_PITCH) |
                                         (device ? TMPF_DEVICE : TMPF_TRUETYPE | TMPF_VECTOR));
    if (device && (ifi->flInfo & FM_INFO_TECH_BITMAP)) t.pitchAndFamily &= static_cast<BYTE>(~TMPF_VECTOR);
    t.fontType = device ? DEVICE_FONTTYPE : TRUETYPE_FONTTYPE;
    t.underlineThickness = std::max<LONG>(1, std::lround(ifi->fwdUnderscoreSize * sy));
    // Positions count downward from the baseline to the top edge of the rule, while the record
    // counts upward to its middle. An underscore at -200 units with a size of 100, at 0.05 pixels
    // a unit, is 5 thick and starts at 10 - 2 = 8 below the baseline. A strike-out comes out
    // negative, above it.
    t.underlinePosition = std::lround(-ifi->fwdUnderscorePosition * sy) - t.underlineThickness / 2;
    t.strikeOutThickness = std::max<LONG>(1, std::lround(ifi->fwdStrikeoutSize * sy));
    t.strikeOutPosition = -std::lround(ifi->fwdStrikeoutPosition * sy) - t.strikeOutThickness / 2;
}

// A TrueType font of the face; null with `unreadable` set when the face's
// bytes cannot be had or read.
std::shared_ptr<Font> MakeTrueType(const std::shared_ptr<FaceSource> &src, FLONG sims, const LOGFONTW &lf,
                                   const FLOAT *extra, LONG yDpi, LONG xDpi, bool &unreadable) {
    // Set from the start so that every early failure to get at the file reads as unreadable, and
    // cleared once the face is open. Realize goes on to another face only when this is set; a null
    // with it cleared ends the search.
    unreadable = true;
    const IFIMETRICS *ifi = FaceIfi(*src);
    auto impl = std::make_unique<Font::Impl>();
    impl->source = src;
    // A face whose file cannot be described now (cut short while a copy
    // over it is under way) keeps none of its bytes: the next realization
    // reads the file again.
    if (ifi != nullptr) {
        impl->bytes = FaceBytes(*src);
        impl->face = OpenFace(*src);
    }
    if (ifi == nullptr || impl->face == nullptr) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    unreadable = false;
    Geometry g;
    const long upem = ifi->fwdUnitsPerEm;
    if (!MakeGeometry(lf, extra, yDpi, upem, ifi->fwdWinAscender + ifi->fwdWinDescender, ifi->fwdAveCharWidth, g)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    impl->lf = lf;
    impl->xform = g.m;
    impl->sims = sims;
    impl->ifi = ifi;
    impl->family = src->family;
    impl->full = src->full;
    impl->style = src->style;
    const double a = g.m.eM11, b = g.m.eM12, c = g.m.eM21, d = g.m.eM22;
    // The lengths of the transform's rows are its scales along and across the baseline, whatever
    // the turn, so they size the face and its metrics alike for upright and turned text.
    const double gx = Len(a, b), gy = Len(c, d);
    // The face is sized to the transform's scales; what is left of it
    // (turns, shears) is applied to the outlines, in FreeType's y-up terms.
    impl->ftMatrix[0] = a / gx;
    // The order is FreeType's xx, xy, yx, yy. Going from y down to y up changes the sign of the
    // two mixed terms, and from row to column vectors swaps their places. For a quarter turn, with
    // rows (0, -sx) and (sy, 0), the result is 0, -1, 1, 0, a counterclockwise turn with y up.
    impl->ftMatrix[1] = -c / gy;
    impl->ftMatrix[2] = -b / gx;
    impl->ftMatrix[3] = d / gy;
    impl->upright = std::fabs(impl->ftMatrix[0] - 1) < 1e-9 && std::fabs(impl->ftMatrix[3] - 1) < 1e-9 &&
                   impl->ftMatrix[1] == 0 && impl->ftMatrix[2] == 0;
    {
        std::lock_guard lock(FreeTypeLock());
        // Pixels per em in 26.6 units; at 72 dpi a point is a pixel, so no further scaling comes
        // in. A scale of 0.05 with 2048 units is 102.4 pixels, passed as 6554. The minimum of 1
        // below matters because FreeType reads a zero width or height as equal to the other one.
        const auto w = static_cast<FT_F26Dot6>(std::llround(gx * upem * 64));
        const auto h = static_cast<FT_F26Dot6>(std::llround(gy * upem * 64));
        if (FT_Set_Char_Size(impl->face, std::max<FT_F26Dot6>(w, 1), std::max<FT_F26Dot6>(h, 1), 72, 72) != 0) {
            // The face opened but cannot be sized, so it is marked unreadable again and Realize
            // takes another in its place.
            unreadable = true;
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
    }
    FillMetrics(*impl, ifi, gy, gx, false);
    impl->metrics.digitizedAspectX = xDpi;
    impl->metrics.digitizedAspectY = yDpi;
    if (sims & FO_SIM_BOLD) impl->metrics.overhang = 0;

    FontObjDesc desc;
    desc.iFace = 0;
    desc.flFontType = FO_TYPE_TRUETYPE | sims;
    desc.xform = g.m;
    desc.pifi = const_cast<IFIMETRICS *>(ifi);
    desc.iTTUniq = src->ttUniq;
    desc.iFile = src->ttUniq;
    // The leading T keeps these keys apart from MakeDevice's, which begin with D. Requests that
    // differ only in underline or strike-out share an id, since their glyphs are the same.
    desc.iUniq = UniqFor("T" + std::to_string(src->ttUniq) + "/" + XformKey(g.m) + "/" + std::to_string(sims));
    auto font = std::make_shared<Font>(std::move(impl));
    Font::Impl &fi = font->impl();
    fi.pfo = CreateRealizedFontObj(desc, &fi);
    return font;
}

std::shared_ptr<Font> MakeDevice(const PrinterDC::State &st, const std::shared_ptr<const DeviceFace> &face,
                                 FLONG sims, const LOGFONTW &lf, const FLOAT *extra) {
    const IFIMETRICS *ifi = face->ifi;
    const LONG yDpi = static_cast<LONG>(std::max<ULONG>(st.pdev.gdi.ulLogPixelsY, 1));
    const LONG xDpi = static_cast<LONG>(std::max<ULONG>(st.pdev.gdi.ulLogPixelsX, 1));
    Geometry g;
    if ((ifi->flInfo & FM_INFO_TECH_BITMAP) != 0) {
        // One size: its metrics are the device's dots already.
        LOGFONTW fixed = lf;
        // A height of minus the em makes MakeGeometry's scale exactly 1, so the requested height
        // and width have no effect. The escapement and the extra transform still apply. The cell
        // and average width passed as 1 are not used on this path.
        fixed.lfHeight = -ifi->fwdUnitsPerEm;
        fixed.lfWidth = 0;
        if (!MakeGeometry(fixed, extra, yDpi, ifi->fwdUnitsPerEm, 1, 1, g)) return nullptr;
    } else if (!MakeGeometry(lf, extra, yDpi, ifi->fwdUnitsPerEm, ifi->fwdWinAscender + ifi->fwdWinDescender,
                             ifi->fwdAveCharWidth, g)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto impl = std::make_unique<Font::Impl>();
    impl->device = true;
    impl->lf = lf;
    impl->xform = g.m;
    impl->sims = sims;
    impl->ifi = ifi;
    // The font holds the link and not the DC's state, so it can outlive the DC; Sync and Advance
    // look at the link's pointer under its lock and do without the driver when it is null.
    impl->dc = st.fontLink;
    if (extra) {
        // Kept so that Linked can realize the TrueType face at the very transform of this request.
        std::copy_n(extra, 4, impl->extra);
        impl->hasExtra = true;
    }
    impl->dface = face;
    impl->dhpdev = st.pdev.dhpdev;
    impl->family = face->family;
    impl->full = face->full;
    impl->style = face->style;
    const double gx = Len(g.m.eM11, g.m.eM12), gy = Len(g.m.eM21, g.m.eM22);
    FillMetrics(*impl, ifi, gy, gx, true);
    impl->metrics.digitizedAspectX = xDpi;
    impl->metrics.digitizedAspectY = yDpi;

    FontObjDesc desc;
    desc.iFace = face->iFace;
    desc.flFontType = FO_TYPE_DEVICE | sims;
    desc.xform = g.m;
    desc.pifi = const_cast<IFIMETRICS *>(ifi);
    char dc[32];
    // Row numbers mean something only within one DC, so the state's address is part of the key;
    // row 3 of two printers open together gets two ids.
    std::snprintf(dc, sizeof dc, "%p", static_cast<const void *>(&st));
    desc.iUniq = UniqFor(std::string("D") + dc + "/" + std::to_string(face->iFace) + "/" + XformKey(g.m) + "/" +
                         std::to_string(sims));
    auto font = std::make_shared<Font>(std::move(impl));
    Font::Impl &fi = font->impl();
    fi.pfo = CreateRealizedFontObj(desc, &fi);
    // The device's own external leading.
    if (auto data = reinterpret_cast<PFN_DrvQueryFontData>(DriverEntry(st, INDEX_DrvQueryFontData))) {
        FD_DEVICEMETRICS dm{};
        // Asked only after the FONTOBJ exists, since the driver is handed it. The leading is in
        // sixteenths of a pixel, so 40 gives (40 + 8) / 16 = 3. Unless the driver answers the full
        // structure size, the value from FillMetrics stands.
        if (data(st.pdev.dhpdev, fi.pfo, QFD_MAXEXTENTS, 0, nullptr, &dm, sizeof dm) == sizeof dm)
            fi.metrics.externalLeading = std::max<LONG>(0, (dm.lNonLinearExtLeading + 8) / 16);
    }
    return font;
}

// Can the device print its fonts at the request's turn?  Its text
// capabilities say whether it turns them by quarters or by any angle; at
// other turns a TrueType face serves, whose glyphs the engine turns.
bool DeviceTurns(const PrinterDC::State &st, const LOGFONTW &lf, const FLOAT *extra) {
    const double a = (lf.lfEscapement % 3600) * M_PI / 1800.0;
    double x = std::cos(a), y = -std::sin(a);  // the baseline
    if (extra) {
        const double bx = x * extra[0] + y * extra[2], by = x * extra[1] + y * extra[3];
        x = bx, y = by;
    }
    // The tolerance is relative because sine and cosine miss zero slightly. At 1800 the baseline
    // is -1 across and about -1e-16 down: it counts as along x but points left, so upside-down
    // text still needs TC_CR_90 or TC_CR_ANY. Text running plainly to the right needs no
    // capability.
    const double tiny = 1e-9 * std::max(std::fabs(x), std::fabs(y));
    const bool alongX = std::fabs(y) <= tiny, alongY = std::fabs(x) <= tiny;
    const ULONG caps = st.pdev.gdi.flTextCaps;
    if (alongX && x > 0) return true;
    if ((caps & TC_CR_ANY) != 0) return true;
    return (alongX || alongY) && (caps & TC_CR_90) != 0;
}

std::vector<Candidate> Candidates(const DeviceFaces &device, bool withTrueType) {
    std::vector<Candidate> all;
    for (const auto &d : device) {
        Candidate c;
        c.dev = d;
        c.weight = d->ifi->usWinWeight;
        c.italic = (d->ifi->fsSelection & FM_SEL_ITALIC) != 0;
        c.canSim = DeviceSims(d->ifi);
        all.push_back(c);
    }
    if (withTrueType) {
        for (const auto &t : AllFaces()) {
            Candidate c;
            c.tt = t;
            c.weight = t->weight;
            c.italic = t->italic;
            // The limit of 600 is the one PickStyle uses: a face already that heavy is not
            // emboldened again, and an italic face is not slanted twice.
            c.canSim = (t->weight < 600 ? FO_SIM_BOLD : 0) | (t->italic ? 0 : FO_SIM_ITALIC);
            all.push_back(c);
        }
    }
    return all;
}

std::shared_ptr<Font> Realize(const PrinterDC::State *st, const LOGFONTW &lf, const FLOAT *extra, LONG yDpi,
                              LONG xDpi) {
    const DeviceFaces none;
    // With no DC, or at a turn the printer cannot make, the device list is empty and the rest of
    // the mapping falls to TrueType by itself. The reference may be bound to `none`, which
    // therefore has to live as long as this function.
    const DeviceFaces &device = st && DeviceTurns(*st, lf, extra) ? FacesOf(*st) : none;
    const bool ttOnly = lf.lfOutPrecision == OUT_TT_ONLY_PRECIS;
    const bool substitute = st && TrueTypeOption(*st) == DMTT_SUBDEV && !ttOnly;
    std::vector<Candidate> devs = Candidates(ttOnly ? none : device, false);
    std::vector<Candidate> all = Candidates(ttOnly ? none : device, true);
    // Candidates puts device faces first, so what follows the first devs.size() entries is the
    // TrueType part.
    std::vector<Candidate> tts(all.begin() + static_cast<ptrdiff_t>(devs.size()), all.end());

    Candidate pick;
    FLONG sims = 0;
    // A TrueType family printed in the device's font of its kind.
    auto trueTypeOrDevice = [&](const std::u16string &family) -> bool {
        // The TrueType face is found first, so a substitute is taken only for a family that is
        // really installed. If the device has no face of that kind, PickStyle leaves pick and sims
        // as the TrueType match set them, and the answer is true either way.
        if (!PickStyle(tts, family, lf, pick, sims)) return false;
        if (substitute)
            if (const Alias *a = FindAlias(family); a && PickStyle(devs, a->device, lf, pick, sims)) return true;
        return true;
    };
    auto choose = [&]() -> bool {
        const std::u16string name = FaceName(lf);
        if (!name.empty()) {
            if (PickStyle(devs, name, lf, pick, sims)) return true;
            if (trueTypeOrDevice(name)) return true;
            if (const Alias *a = FindAlias(name)) {
                if (substitute && PickStyle(devs, a->device, lf, pick, sims)) return true;
                for (const char16_t *t : a->trueType)
                    if (trueTypeOrDevice(t)) return true;
            }
        }
        const Alias &kind = KindAlias(lf);
        if (substitute && PickStyle(devs, kind.device, lf, pick, sims)) return true;
        for (const char16_t *t : kind.trueType)
            if (trueTypeOrDevice(t)) return true;
        // Whatever there is.
        if (!tts.empty() && PickStyle(tts, tts.front().tt->family, lf, pick, sims)) return true;
        return !devs.empty() && PickStyle(devs, devs.front().dev->family, lf, pick, sims);
    };

    // Each further pass has one TrueType face fewer, so the loop ends. A failed device realization
    // is returned as it is, and so is a request whose geometry cannot be used.
    while (choose()) {
        if (pick.dev) return MakeDevice(*st, pick.dev, sims, lf, extra);
        bool unreadable = false;
        std::shared_ptr<Font> font = MakeTrueType(pick.tt, sims, lf, extra, yDpi, xDpi, unreadable);
        if (font || !unreadable) return font;
        // A face whose file can no longer be read (changed or gone since
        // the faces were listed) is passed over: the text prints in the
        // face taken in its place.
        std::erase_if(tts, [&](const Candidate &c) { return c.tt == pick.tt; });
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

// A face as enumeration hands it out, from what its IFIMETRICS say (a
// TrueType face's as its listed description has them).
void FillFace(FontFace &out, USHORT weight, USHORT selection, BYTE charSet, BYTE pitchAndFamily,
              const std::u16string &family, const std::u16string &full, const std::u16string &style, LONG yDpi,
              bool device) {
    LOGFONTW &lf = out.elf.elfLogFont;
    // Enumerated faces are scalable, so a nominal 12-point em is reported: -100 at 600 dpi.
    lf.lfHeight = -std::lround(12.0 * yDpi / 72.0);
    lf.lfWeight = weight;
    lf.lfItalic = (selection & FM_SEL_ITALIC) ? 1 : 0;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = device ? OUT_DEVICE_PRECIS : OUT_TT_PRECIS;
    lf.lfPitchAndFamily = pitchAndFamily;
    auto copy = [](WCHAR *to, size_t n, const std::u16string &s) {
        // Names too long for their array are cut to leave room for the terminator; for a family
        // that is LF_FACESIZE - 1 characters, the same cut EnumerateFontsEach makes for its sort
        // key.
        const size_t k = std::min(s.size(), n - 1);
        std::copy_n(s.data(), k, to);
        to[k] = 0;
    };
    copy(lf.lfFaceName, LF_FACESIZE, family);
    copy(out.elf.elfFullName, LF_FULLFACESIZE, full);
    copy(out.elf.elfStyle, LF_FACESIZE, style);
    out.fontType = device ? DEVICE_FONTTYPE : TRUETYPE_FONTTYPE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Font.

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

namespace {

// The bytes of glyph bitmaps a realized font keeps, and the largest glyph
// it keeps: every different character drawn in a very large font (a
// glyph of several megabytes) would otherwise stay in memory.
constexpr size_t kKeptGlyphBytes = size_t{8} << 20;
// Being far below kKeptGlyphBytes, a glyph within this limit always fits once enough older ones
// are given up.
constexpr size_t kLargestKeptGlyph = size_t{1} << 20;

// The total over all realized fonts. Keep adds and takes away the same amounts as in the font's
// own glyphBytes, and the destructor takes off the rest. A glyph held in `unkept` is not counted.
std::atomic<size_t> g_cachedGlyphBytes{0};

// A glyph's advance in 28.4 from its advance in pixels.
FIX AdvanceFix(double advX, double advY) { return static_cast<FIX>(std::lround(Len(advX, advY) * 16)); }

}  // namespace

size_t CachedGlyphBytes() { return g_cachedGlyphBytes.load(); }

Font::Impl::~Impl() {
    g_cachedGlyphBytes -= glyphBytes;
    if (pfo) DeleteFontObj(pfo);
    // The destructor's body runs before the members are destroyed, so the face is closed while
    // `bytes` still holds the font's image.
    CloseFace(face);
}

bool Font::isDevice() const { return impl_->device; }
FONTOBJ *Font::fontObj() const {
    // Brought up to date first, so that the FONTOBJ handed out points at the IFIMETRICS of the
    // current PDEV and not of one that was reset.
    impl_->Sync();
    return impl_->pfo;
}
const IFIMETRICS *Font::ifi() const {
    impl_->Sync();
    return impl_->ifi;
}
const FontMetrics &Font::metrics() const { return impl_->metrics; }
const std::u16string &Font::familyName() const { return impl_->family; }
const std::u16string &Font::fullName() const { return impl_->full; }
const std::u16string &Font::styleName() const { return impl_->style; }
XFORML Font::transform() const { return impl_->xform; }
const LOGFONTW &Font::request() const { return impl_->lf; }
HGLYPH Font::Glyph(WCHAR c) const { return impl_->Glyph(c); }
LONG Font::Advance(HGLYPH hg) const { return impl_->Advance(hg); }

const BYTE *Font::fileImage(ULONG *size) const {
    if (size) *size = 0;
    // Given only for TrueType fonts with glyf outlines. In all other cases the answer is null and
    // the size, set just above, stays 0.
    if (impl_->device || !impl_->bytes || !impl_->source->trueType) return nullptr;
    if (size) *size = static_cast<ULONG>(impl_->bytes->size());
    return impl_->bytes->data();
}

std::vector<HGLYPH> Font::Glyphs(const WCHAR *text, ULONG count, FLONG options) const {
    std::vector<HGLYPH> out;
    if (!text) return out;
    out.reserve(count);
    // With TEXT_GLYPH_INDEX the text holds glyph handles already. They are 16 bits wide, so none
    // of them can carry the kLinkedGlyph bit.
    for (ULONG i = 0; i < count; ++i) out.push_back((options & TEXT_GLYPH_INDEX) ? HGLYPH{text[i]} : Glyph(text[i]));
    return out;
}

LONG Font::Extent(const WCHAR *text, ULONG count, FLONG options) const {
    int64_t sum = 0;
    for (HGLYPH hg : Glyphs(text, count, options)) sum += Advance(hg);
    // The sum is kept in sixteenths and rounded once. Three advances of 166 make 498, which rounds
    // to 31 pixels, where rounding each to 10 first would give 30. The 64-bit sum is capped at
    // INT32_MAX before it is narrowed.
    return static_cast<LONG>(std::min<int64_t>((sum + 8) / 16, INT32_MAX));
}

std::vector<LaidGlyph> Font::Layout(POINTL origin, const WCHAR *text, ULONG count, const LONG *dx,
                                    FLONG options) const {
    std::vector<LaidGlyph> out;
    const XFORML &m = impl_->xform;
    const double len = Len(m.eM11, m.eM12);
    // The unit vector of the baseline on the device. A transform without length in that row falls
    // back to plain left to right instead of dividing by zero.
    const double ux = len > 0 ? m.eM11 / len : 1, uy = len > 0 ? m.eM12 / len : 0;
    double along = 0;
    for (HGLYPH hg : Glyphs(text, count, options)) {
        const size_t i = out.size();
        LaidGlyph g;
        g.hg = hg;
        // Each position is worked out from the unrounded distance run so far, so rounding errors
        // do not add up along the string. Caller's widths in dx are whole pixels along the
        // baseline and replace the font's advances.
        const double x = origin.x + along * ux, y = origin.y + along * uy;
        g.pos = POINTL{static_cast<LONG>(std::clamp<double>(std::lround(x), INT32_MIN, INT32_MAX)),
                       static_cast<LONG>(std::clamp<double>(std::lround(y), INT32_MIN, INT32_MAX))};
        out.push_back(g);
        along += dx ? static_cast<double>(dx[i]) : Advance(hg) / 16.0;
    }
    return out;
}

void Font::Impl::Sync() const {
    if (!device) return;
    // Locks are taken in the order mu, the link's mutex, then fontMu inside FacesOf. Taking them
    // the other way round elsewhere could deadlock. Callers must not hold mu when they come here,
    // as it is not recursive.
    std::lock_guard lock(mu);
    std::lock_guard linkLock(dc->mu);
    const PrinterDC::State *st = dc->st;
    // Nothing to do while the PDEV is the one already known, or once the DC is gone; in that case
    // the font keeps the records it had.
    if (st == nullptr || st->pdev.dhpdev == dhpdev) return;
    // A reset PDEV: the same row of the new PDEV's list.
    for (const auto &f : FacesOf(*st)) {
        if (f->iFace != dface->iFace) continue;
        dface = f;
        ifi = f->ifi;
        SetFontObjIfi(pfo, const_cast<IFIMETRICS *>(ifi));
        break;
    }
    dhpdev = st->pdev.dhpdev;
    // Both caches are keyed by the old PDEV's glyph handles, which may name other glyphs in the
    // new one.
    advances.clear();
    linkedGlyphs.clear();
}

std::shared_ptr<Font> Font::Impl::Linked() const {
    std::lock_guard lock(linkMu);
    if (!device || linkTried) return linked;
    // Set before the attempt, so a request without a usable TrueType face is tried once and not
    // again for every character.
    linkTried = true;
    LOGFONTW tt = lf;
    tt.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    // No DC is passed, so the result cannot be a device font and its own Glyph never comes back
    // here. The resolutions are those of this font, since a zero height in the request is turned
    // into pixels from the dpi.
    linked = Realize(nullptr, tt, hasExtra ? extra : nullptr, metrics.digitizedAspectY, metrics.digitizedAspectX);
    return linked;
}

HGLYPH Font::Impl::Glyph(WCHAR c) const {
    if (device) {
        Sync();
        {
            // The lock covers only the lookup and is released before Linked, which may have to
            // realize a whole font.
            std::lock_guard lock(mu);
            auto it = dface->glyphs.find(c);
            if (it != dface->glyphs.end()) return it->second;
        }
        // A character the printer's face lacks is drawn in the TrueType
        // face of the same request; where that face lacks it too, as that
        // face's missing-character glyph, which the screen shows and whose
        // room the text takes there.
        if (std::shared_ptr<Font> tt = Linked()) {
            const HGLYPH hg = tt->Glyph(c);
            // The bit marks which face the handle belongs to: glyph 57 of the linked face becomes
            // 0x40000039. A handle that already reaches into the bit could not be told apart
            // afterwards, so it falls through to the device face's default character.
            if (hg < kLinkedGlyph) return kLinkedGlyph | hg;
        }
        std::lock_guard lock(mu);
        auto it = dface->glyphs.find(ifi->wcDefaultChar);
        if (it != dface->glyphs.end()) return it->second;
        return dface->glyphs.empty() ? 0 : dface->glyphs.begin()->second;
    }
    std::lock_guard lock(FreeTypeLock());
    ULONG code = c;
    // Symbol fonts may keep their characters in a higher range. With a bias of 0xF000, the text
    // character 0x41 is looked up as 0xF041, while codes of 0x100 and above are taken as they
    // stand.
    if (source->symbol && ifi->lCharBias != 0 && code < 0x100) code += static_cast<ULONG>(ifi->lCharBias);
    return FT_Get_Char_Index(face, code);
}

ULONG Font::Impl::GlyphCount() const {
    if (device) {
        Sync();
        return dface->nGlyphs;
    }
    return static_cast<ULONG>(face->num_glyphs);
}

LONG Font::Impl::Advance(HGLYPH hg) const {
    if (!device) {
        // From the outline alone: a glyph too large to keep is not
        // rendered for its advance.
        if (face == nullptr || hg >= static_cast<HGLYPH>(face->num_glyphs)) return 0;
        std::lock_guard lock(mu);
        if (auto it = advances.find(hg); it != advances.end()) return it->second;
        double advX = 0, advY = 0;
        {
            // Taken after mu, the same order as in Render. A glyph without an outline leaves the
            // advance at zero, and that zero is remembered too.
            std::lock_guard ft(FreeTypeLock());
            LoadOutline(hg, advX, advY);
        }
        return advances[hg] = AdvanceFix(advX, advY);
    }
    if ((hg & kLinkedGlyph) != 0) {
        std::shared_ptr<Font> tt = Linked();
        // The linked face knows the glyph by its plain number, so the marking bit is taken off.
        // The advance is cached there and not in this font.
        return tt ? tt->Advance(hg & ~kLinkedGlyph) : 0;
    }
    Sync();
    {
        std::lock_guard lock(mu);
        if (auto it = advances.find(hg); it != advances.end()) return it->second;
    }
    // Minus one means not known yet, as zero is a proper width. The driver's width table is asked
    // first, then the glyph's own metrics, and last comes an estimate.
    LONG fx = -1;
    {
        std::lock_guard linkLock(dc->mu);
        const PrinterDC::State *st = dc->st;
        if (st != nullptr) {
            if (auto widths = reinterpret_cast<PFN_DrvQueryAdvanceWidths>(
                    DriverEntry(*st, INDEX_DrvQueryAdvanceWidths))) {
                // Widths are in sixteenths of a pixel, so 16 bits reach just under 4096 pixels;
                // very large sizes need the second query.
                USHORT w = 0;
                HGLYPH h = hg;
                if (widths(st->pdev.dhpdev, pfo, QAW_GETWIDTHS, &h, &w, 1)) fx = w;
            }
            // A width the 16 bits of that answer cannot hold comes from the
            // glyph's metrics.
            if (auto data = reinterpret_cast<PFN_DrvQueryFontData>(DriverEntry(*st, INDEX_DrvQueryFontData));
                fx < 0 && data) {
                GLYPHDATA gd{};
                if (data(st->pdev.dhpdev, pfo, QFD_GLYPHANDBITMAP, hg, &gd, nullptr, 0) == 0 && gd.fxD > 0)
                    fx = gd.fxD;
            }
        }
    }
    if (fx < 0) {
        const double len = Len(xform.eM11, xform.eM12);
        // The average width rounded to a whole pixel. At 52.3 pixels it is 837 sixteenths; 837 + 8
        // = 845, and clearing the low four bits leaves 832, exactly 52 pixels.
        fx = (static_cast<LONG>(std::lround(ifi->fwdAveCharWidth * len * 16)) + 8) & ~15;
    }
    std::lock_guard lock(mu);
    advances[hg] = fx;
    return fx;
}

bool Font::Impl::LoadOutline(HGLYPH hg, double &advX, double &advY) const {
    advX = advY = 0;
    // Unhinted outlines: at printer resolutions hinting gains nothing, and
    // the advances stay the font's own scaled ones, which is how far a
    // printer moves after a downloaded glyph.
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING;
    FT_GlyphSlot slot = face->glyph;
    if (FT_Load_Glyph(face, hg, flags) != 0 || slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    // The unhinted advance in 16.16 pixels, not rounded to whole pixels as the slot's ordinary
    // advance can be.
    advX = slot->linearHoriAdvance / 65536.0;
    if (sims & FO_SIM_BOLD) {
        // A twenty-fourth of the em in 26.6 units, but at least half a pixel. An em of 100 pixels
        // gives 6400 / 24 = 266, about 4.2 pixels; at 12 pixels the result is just the minimum of
        // 32. Only the width grows, and the advance by the same amount, so emboldened letters do
        // not run together.
        const FT_Pos strength = std::max<FT_Pos>(FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24, 32);
        FT_Outline_EmboldenXY(&slot->outline, strength, 0);
        advX += strength / 64.0;
    }
    if (sims & FO_SIM_ITALIC) {
        // 0x366A / 0x10000 is about 0.213, a slant of 12 degrees. Points on the baseline do not
        // move, so the advance stays as it is. The slant has to come before the turn below,
        // because it is meant along the text's own baseline.
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
    }
    if (!upright) {
        FT_Matrix mx{static_cast<FT_Fixed>(std::lround(ftMatrix[0] * 65536.0)),
                     static_cast<FT_Fixed>(std::lround(ftMatrix[1] * 65536.0)),
                     static_cast<FT_Fixed>(std::lround(ftMatrix[2] * 65536.0)),
                     static_cast<FT_Fixed>(std::lround(ftMatrix[3] * 65536.0))};
        FT_Outline_Transform(&slot->outline, &mx);
        const double x = advX;
        // The advance (x, 0) put through the same matrix. For a quarter turn, with [0] = 0 and [2]
        // = 1, it becomes (0, x), straight up.
        advX = ftMatrix[0] * x;
        advY = ftMatrix[2] * x;
    }
    return true;
}

const GlyphEntry *Font::Impl::Keep(HGLYPH hg, std::unique_ptr<GlyphEntry> entry) const {
    const size_t bytes = sizeof *entry + entry->bits.size();
    if (bytes > kLargestKeptGlyph) {
        // Replacing `unkept` frees the large glyph held before it, so a pointer from an earlier
        // Render may end here.
        unkept = std::move(entry);
        return unkept.get();
    }
    while (glyphBytes + bytes > kKeptGlyphBytes && !glyphOrder.empty()) {
        // The lookup always succeeds: a handle enters glyphs and glyphOrder together and leaves
        // both together, and Render calls Keep only after missing the handle under the same hold
        // of mu. A second way of adding glyphs must keep that pairing.
        auto it = glyphs.find(glyphOrder.front());
        glyphOrder.pop_front();
        const size_t freed = sizeof *it->second + it->second->bits.size();
        glyphBytes -= freed;
        g_cachedGlyphBytes -= freed;
        glyphs.erase(it);
    }
    glyphBytes += bytes;
    g_cachedGlyphBytes += bytes;
    glyphOrder.push_back(hg);
    return glyphs.emplace(hg, std::move(entry)).first->second.get();
}

const GlyphEntry *Font::Impl::Render(HGLYPH hg) const {
    if (device) {
        // A printer's character the driver draws itself (where the printer
        // cannot place it): its character in the linked TrueType face.
        Sync();
        std::optional<HGLYPH> linkedGlyph;
        std::optional<WCHAR> c;
        DHPDEV of = nullptr;
        {
            std::lock_guard lock(mu);
            // Remembered because mu is let go while the linked face is realized and searched; the
            // PDEV can be reset in between.
            of = dhpdev;
            if (auto it = linkedGlyphs.find(hg); it != linkedGlyphs.end())
                linkedGlyph = it->second;
            else if (auto it = dface->chars.find(hg); it != dface->chars.end())
                c = it->second;
        }
        std::shared_ptr<Font> tt = linkedGlyph || c ? Linked() : nullptr;
        if (!tt) return nullptr;
        if (!linkedGlyph) {
            linkedGlyph = tt->impl().Glyph(*c);
            std::lock_guard lock(mu);
            // Stored only if the PDEV is still the one the character came from, as Sync has
            // otherwise cleared the table for new handles. The glyph found is still drawn for this
            // call.
            if (dhpdev == of) linkedGlyphs.emplace(hg, *linkedGlyph);
        }
        // The entry belongs to the linked font, so it is that font's next Render that can end it.
        return tt->impl().Render(*linkedGlyph);
    }
    if (face == nullptr || hg >= static_cast<HGLYPH>(face->num_glyphs)) return nullptr;
    std::lock_guard lock(mu);
    if (auto it = glyphs.find(hg); it != glyphs.end()) return it->second.get();
    auto entry = std::make_unique<GlyphEntry>();
    std::lock_guard ft(FreeTypeLock());
    double advX = 0, advY = 0;  // pixels, y up
    FT_Bitmap *bm = nullptr;
    FT_GlyphSlot slot = face->glyph;
    // If loading or rendering fails, bm stays null and the glyph is made blank, keeping whatever
    // advance was found, rather than being refused.
    if (LoadOutline(hg, advX, advY) && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0 &&
        slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        bm = &slot->bitmap;
    LONG cx = 0, cy = 0, left = 0, top = 0;
    if (bm != nullptr && bm->width > 0 && bm->rows > 0 && bm->width < 0x8000 && bm->rows < 0x8000) {
        cx = static_cast<LONG>(bm->width);
        cy = static_cast<LONG>(bm->rows);
        left = slot->bitmap_left;
        top = slot->bitmap_top;
    }
    const bool blank = cx == 0;
    if (blank) cx = cy = 1;
    // Rows are whole bytes. A width of 10 takes 2, and the mask below is then 0xFF00 >> 2, whose
    // low byte 0xC0 keeps the two leftmost bits of the last byte.
    const size_t stride = (static_cast<size_t>(cx) + 7) / 8;
    entry->bits.assign(offsetof(GLYPHBITS, aj) + std::max<size_t>(stride * cy, 4), 0);
    auto *gb = reinterpret_cast<GLYPHBITS *>(entry->bits.data());
    // FreeType gives the top row's height above the baseline; with y running down that is a
    // negative offset. A bitmap whose top is 20 has its origin at y = -20.
    gb->ptlOrigin = POINTL{left, -top};
    gb->sizlBitmap = SIZEL{cx, cy};
    if (!blank) {
        for (LONG y = 0; y < cy; ++y) {
            // Rows are stepped by FreeType's pitch, which may be wider than the packed stride used
            // here, so the bitmap cannot be copied in one piece.
            const BYTE *from = bm->buffer + static_cast<ptrdiff_t>(y) * bm->pitch;
            std::memcpy(gb->aj + y * stride, from, stride);
            // Bits past the width are not ink.
            if (cx % 8) gb->aj[y * stride + stride - 1] &= static_cast<BYTE>(0xFF00 >> (cx % 8));
        }
    }
    GLYPHDATA &gd = entry->gd;
    // Points into the entry's own vector. Moving the unique_ptr leaves that storage where it is,
    // but resizing bits after this line would leave the pointer dangling.
    gd.gdf.pgb = gb;
    gd.hg = hg;
    gd.fxD = AdvanceFix(advX, advY);
    gd.fxA = left * 16;
    gd.fxAB = (left + (blank ? 0 : cx)) * 16;
    gd.fxInkTop = top * 16;
    gd.fxInkBottom = (top - (blank ? 0 : cy)) * 16;
    gd.rclInk = blank ? RECTL{0, 0, 0, 0} : RECTL{left, -top, left + cx, -top + cy};
    // 32.32 fixed point, hence the factor 2^32. The y part changes sign, from y up in LoadOutline
    // to the device's y down.
    gd.ptqD.x = static_cast<LONGLONG>(std::llround(advX * 4294967296.0));
    gd.ptqD.y = -static_cast<LONGLONG>(std::llround(advY * 4294967296.0));
    // Advance reaches the same value by the same steps, so it makes no difference which of the two
    // is called first. It also stays known after the bitmap has been given up.
    advances[hg] = gd.fxD;
    return Keep(hg, std::move(entry));
}

// ---------------------------------------------------------------------------
// Entry points.

std::shared_ptr<Font> RealizeFont(const LOGFONTW &lf, const FLOAT *m, LONG yDpi) {
    // Without a DC there are no device faces to choose from, and the one resolution serves for
    // both directions.
    return Realize(nullptr, lf, m, yDpi, yDpi);
}

std::shared_ptr<Font> PrinterDC::RealizeFont(const LOGFONTW &lf, const FLOAT *m) const {
    if (!s_->valid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const LONG yDpi = static_cast<LONG>(std::max<ULONG>(s_->pdev.gdi.ulLogPixelsY, 1));
    const LONG xDpi = static_cast<LONG>(std::max<ULONG>(s_->pdev.gdi.ulLogPixelsX, 1));
    return Realize(s_.get(), lf, m, yDpi, xDpi);
}

void EnumerateFontsEach(const PrinterDC *dc, LONG yDpi, const WCHAR *family,
                        const std::function<bool(const FontFace &)> &each) {
    // Order of the listing: device faces, memory fonts, then system fonts, each group sorted by
    // family name. The callback ends the whole enumeration by returning false, in whichever group
    // it happens.
    std::vector<FontFace> devices;
    if (dc && dc->valid()) {
        const PrinterDC::State &st = dc->state();
        // A DC's own resolution takes the place of the caller's, for the TrueType faces further
        // down as well.
        yDpi = static_cast<LONG>(std::max<ULONG>(st.pdev.gdi.ulLogPixelsY, 1));
        for (const auto &d : FacesOf(st)) {
            FontFace f;
            FillFace(f, d->ifi->usWinWeight, d->ifi->fsSelection, d->ifi->jWinCharSet, d->ifi->jWinPitchAndFamily,
                     d->family, d->full, d->style, yDpi, true);
            devices.push_back(f);
        }
    }
    auto byName = [](const FontFace &a, const FontFace &b) {
        return std::u16string_view(a.elf.elfLogFont.lfFaceName) < std::u16string_view(b.elf.elfLogFont.lfFaceName);
    };
    // Stable, so the styles of one family stay in the order the driver lists them.
    std::stable_sort(devices.begin(), devices.end(), byName);
    for (const FontFace &f : devices)
        if (!each(f)) return;
    // The TrueType faces are ordered by the name their LOGFONTW will hold.
    // They are described as the font list has them: listing the fonts
    // opens no font file, however many the machine has.
    struct Listed {
        std::shared_ptr<FaceSource> face;
        std::u16string name;
    };
    std::vector<Listed> memory, system;
    for (const auto &t : family && *family ? FacesOfFamily(family) : AllFaces()) {
        std::u16string name = t->family.substr(0, LF_FACESIZE - 1);
        // Cuts the name at a zero character inside it, if there is one, so that the sort key is
        // exactly what a reader of lfFaceName will see.
        name.resize(std::u16string_view(name.c_str()).size());
        (t->memoryFont != nullptr ? memory : system).push_back(Listed{t, std::move(name)});
    }
    auto listedByName = [](const Listed &a, const Listed &b) { return a.name < b.name; };
    for (auto *group : {&memory, &system}) {
        std::stable_sort(group->begin(), group->end(), listedByName);
        for (const Listed &l : *group) {
            const FaceSource &t = *l.face;
            FontFace f;
            FillFace(f, t.weight, t.selection, t.charSet(), t.pitchAndFamily(), t.family, t.full, t.style, yDpi,
                     false);
            f.fromMemory = t.memoryFont != nullptr;
            if (!each(f)) return;
        }
    }
}

std::vector<FontFace> EnumerateFonts(const PrinterDC *dc, LONG yDpi, const WCHAR *family) {
    std::vector<FontFace> faces;
    EnumerateFontsEach(dc, yDpi, family, [&faces](const FontFace &f) {
        faces.push_back(f);
        return true;
    });
    return faces;
}

}  // namespace plat
