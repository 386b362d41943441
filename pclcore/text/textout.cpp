// Text output (slot 6): a string of glyphs becomes PCL text in a device
// font or a downloaded soft font, HP-GL/2 labels, or glyph bitmaps where
// the printer cannot draw the font.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitblt.h"
#include "core.h"
#include "hpgl.h"
#include "output.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "primitives.h"
#include "settings_ids.h"
#include "softfont/softfont.h"
#include "softfont/truetype.h"
#include "text/bandtext.h"
#include "text/text.h"

namespace pcl {
namespace {

// Model flag word.
constexpr DWORD kModelFlagDoubleByte = 0x100000;
constexpr DWORD kModelFlagNoDoubleByteLabels = 0x200000;
constexpr BYTE kEtx = 0x03;
constexpr BYTE kAltTerminator = 0xFF;
constexpr HGLYPH kBadGlyph = 0xFFFFFFFF;

struct Vec {
    double x, y;
};
Vec Map(const XFORML &m, double x, double y) { return {m.eM11 * x + m.eM21 * y, m.eM12 * x + m.eM22 * y}; }
double Len(Vec v) { return std::sqrt(v.x * v.x + v.y * v.y); }
LONG Round(double v) { return static_cast<LONG>(std::clamp<double>(std::lround(v), -0x3FFFFFFF, 0x3FFFFFFF)); }

// One text call.
struct Text {
    PDEV *pdev;
    SURFOBJ *pso;
    STROBJ *pstro;
    FONTOBJ *pfo;
    CLIPOBJ *pco;
    BRUSHOBJ *fore;
    MIX mix;
    bool device;       // a device font
    const FONTLISTENTRY *row;  // its row
    const IFIMETRICS *ifi;
    XFORML m;
    bool identity;
    bool outline;      // a TrueType font downloaded as outlines
    bool labels;       // HP-GL/2 labels
    bool sizeSet;      // "SI" was sent
    DOWNLOADFONT *node;
    DWORD language;    // PDL_PCL or PDL_HPGL
    bool raster;       // a raster page: the surface is a band
    LONG bandTop, bandRows;
    LONG direction;    // PCL print direction
    LONG heightAsked;  // hundredths of a point, and as sent
    LONG heightSent;
    bool alongBaseline;  // the printer moves along the baseline after a glyph
    bool haveLast;     // a glyph was placed
    bool lastOnPrinter;  // the last glyph was printer text
    POINTL first;      // position of the string's first glyph
    bool intoBand;     // glyphs were drawn into the band
    bool printsHere;   // the printer's output of the call goes out in this band
};

bool Simulated(const Text &t, FLONG which) { return (t.pfo->flFontType & which) != 0; }

DWORD BrushColour(const PDEV *pdev, BRUSHOBJ *pbo) {
    if (pbo == nullptr)
        return 0;
    ULONG c = pbo->iSolidColor;
    if (pdev->iRenderMode == RENDER_RASTER) {
        // The band's palette: index 1 is white.
        if (c == 1)
            return 0xFFFFFF;
        if (c == 0)
            return 0;
    }
    if (c == BRUSHOBJ_NOT_SOLID)
        c = BRUSHOBJ_ulGetBrushColor(pbo);
    return c == 0xFFFFFFFF ? 0 : c & 0xFFFFFF;
}

// A height or pitch in hundredths printed as "%d.%d%d".
void Hundredths(LONG v, LONG out[3]) {
    if (v < 0)
        v = 0;
    out[0] = v / 100;
    out[1] = (v / 10) % 10;
    out[2] = v % 10;
}

LONG QuarterPoint(LONG h) { return (h + 12) / 25 * 25; }

// A 28.4 point to the nearest pixel.
POINTL Whole(POINTL p) { return POINTL{(p.x + 8) >> 4, (p.y + 8) >> 4}; }

// Height of the font's em in hundredths of a point, and the pitch of a
// fixed-pitch font in hundredths of characters per inch.
LONG EmHeight(const Text &t, LONG widthUnits) {
    const double px = Len(Map(t.m, 0, t.ifi->fwdUnitsPerEm));
    return Round(px * widthUnits / std::max<LONG>(t.pdev->iYRes, 1));
}
LONG Pitch(const Text &t) {
    const double px = Len(Map(t.m, 0, t.ifi->fwdAveCharWidth));
    return px > 0 ? Round(t.pdev->iXRes * 100.0 / px) : 0;
}

// Page pixels of a surface point.
POINTL ToPage(const Text &t, POINTL p) { return t.raster ? POINTL{p.x, p.y + t.bandTop} : p; }

LONG PrintDirection(const XFORML &m);

// The printer holds its cursor on the page: a run that starts left of the
// page, above it or below it would print where the cursor stops instead,
// and so would turned text that starts right of it, whose letters reach
// back into the page.  (Upright text past the right edge prints nothing
// either way.)
bool OnCursorReach(const Text &t, POINTL p) {
    const PageGeometry &page = t.pdev->geometry;
    const bool rightOf = p.x > page.printableWidth && PrintDirection(t.m) != 0;
    return p.x >= 0 && !rightOf && p.y >= 0 && p.y <= page.printableLength;
}

// Every glyph of the string starts where the printer's cursor reaches.
bool StringOnCursorReach(const Text &t) {
    auto reached = [&](const GLYPHPOS *gp, ULONG n) {
        for (ULONG i = 0; i < n; ++i)
            if (!OnCursorReach(t, ToPage(t, gp[i].ptl)))
                return false;
        return true;
    };
    if (t.pstro->pgp != nullptr)
        return reached(t.pstro->pgp, t.pstro->cGlyphs);
    STROBJ_vEnumStart(t.pstro);
    bool all = true;
    for (bool more = true; more && all;) {
        ULONG c = 0;
        GLYPHPOS *batch = nullptr;
        more = STROBJ_bEnum(t.pstro, &c, &batch) != FALSE;
        if (batch != nullptr)
            all = reached(batch, c);
    }
    return all;
}

// ---------------------------------------------------------------------------
// Runs.

void SendLabel(PDEV *pdev, const BYTE *run, DWORD n, bool clipPass) {
    const bool twoByte = pdev->text.iTwoByteMode == 1;
    const BYTE etx[2] = {0, kEtx}, alt[2] = {0, kAltTerminator};
    const DWORD tl = twoByte ? 2 : 1;
    const BYTE *term = twoByte ? etx : etx + 1;
    const BYTE cr = 0x0D;
    // The label and its terminator are written here, in HP-GL/2: the
    // terminator may be switched and may be two bytes.
    if (pdev->text.wMode != TEXTMODE_LABEL_TRANSPARENT) {
        WriteString(pdev, PDL_HPGL, "LB");
        WriteRaw(pdev, run, n);
        if (clipPass)
            WriteRaw(pdev, &cr, 1);
        WriteRaw(pdev, term, tl);
        return;
    }
    // Control codes are printed in transparent-data mode; an ETX inside the
    // run switches the label terminator to the alternative.
    WriteString(pdev, PDL_HPGL, "TD1");
    DWORD at = 0;
    bool switched = false;
    for (DWORD i = 0; i + tl <= n; i += tl) {
        if (std::memcmp(run + i, term, tl) != 0)
            continue;
        WriteString(pdev, PDL_HPGL, "LB");
        WriteRaw(pdev, run, i);
        WriteRaw(pdev, term, tl);
        WriteString(pdev, PDL_HPGL, "DT");
        WriteRaw(pdev, twoByte ? alt : alt + 1, tl);
        // The ETX itself is text of the next label.
        at = i;
        switched = true;
        break;
    }
    // In transparent data a carriage return would print as a character:
    // the label ends with the run's own characters.
    WriteString(pdev, PDL_HPGL, "LB");
    WriteRaw(pdev, run + at, n - at);
    WriteRaw(pdev, switched ? (twoByte ? alt : alt + 1) : term, tl);
    if (switched) {
        WriteString(pdev, PDL_HPGL, "DT");
        WriteRaw(pdev, etx + 1, 1);
        WriteString(pdev, PDL_HPGL, ";");
    }
    WriteString(pdev, PDL_HPGL, "TD0");
    pdev->text.wMode = TEXTMODE_LABEL;
}

}  // namespace

void FlushTextRun(PDEV *pdev) {
    PDEV_TEXT &s = pdev->text;
    if (s.cbRun == 0)
        return;
    // 1. Glyph bitmaps and images leave the source opaque, where the
    // white of each PCL character's cell would paint over what lies below.
    const bool label = s.wMode == TEXTMODE_LABEL || s.wMode == TEXTMODE_LABEL_TRANSPARENT;
    if (s.fBitmapsSent || !label)
        SetSourceTransparency(pdev, 0);
    s.fBitmapsSent = FALSE;
    // 2. Logical operation and colour: PCL characters print in the
    // current pattern, the shade of the text's grey (the printer has no
    // palette); labels in their fill below.
    const bool outlined = pdev->outline.fOn && (pdev->outline.dwRop2 & 0xFF) == 9;
    pdev->dwFlags &= ~PDEVF_OBJECT_ROP_SET;
    SetLogicalOperation(pdev, outlined ? 168 : 252);
    if (!label)
        SelectShade(pdev, s.dwTextColour);
    if (label) {
        // 3. Labels: their fill (or, outlined, their pen) whatever earlier
        // drawing left, then the label once, or once per clip rectangle as
        // the label window.
        const bool edged = pdev->outline.fOn && pdev->outline.iWidth != 0;
        SetLabelState(pdev, s.dwTextColour, edged, edged ? pdev->iXRes * pdev->outline.iWidth / 720 : 0);
        PenUpMove(pdev, s.ptRunStart);
        CLIPOBJ *clip = s.pcoText;
        if (clip == nullptr) {
            // A window an earlier clipped fill left would cut the label.
            SetClipWindow(pdev, nullptr);
            SendLabel(pdev, s.abRun, s.cbRun, false);
            SetCursorCache(pdev, Whole(s.ptExpected), 0);
        } else {
            // The clip is the band's surface's; the run is on the page.
            const LONG shift = pdev->iRenderMode == RENDER_RASTER ? pdev->iBandTop : 0;
            // A rectangle the run's glyphs cannot reach gets no label.  They
            // reach across the baseline too: the letters of a run turned
            // by a right angle lie beside its baseline, which may itself
            // be outside every rectangle.
            const LONG end = Whole(s.ptExpected).x;
            const RECTL box{std::min(s.ptRunStart.x, end) - s.iReach - 1, s.rclTextClip.top,
                            std::max(s.ptRunStart.x, end) + s.iReach + 1, s.rclTextClip.bottom};
            std::vector<BYTE> copy(s.abRun, s.abRun + s.cbRun);
            const WORD mode = s.wMode;
            ForEachClipRect(clip, [&](const RECTL &r0) {
                RECTL r{r0.left, r0.top + shift, r0.right, r0.bottom + shift};
                if (r.right < box.left || r.left > box.right)
                    return true;
                SetClipWindow(pdev, &r);
                PenUpMove(pdev, s.ptRunStart);
                s.wMode = mode;
                SendLabel(pdev, copy.data(), static_cast<DWORD>(copy.size()), true);
                SetCursorCache(pdev, {PCL_CACHE_UNKNOWN, PCL_CACHE_UNKNOWN}, 0);
                return true;
            });
            SetClipWindow(pdev, nullptr);
        }
        s.wMode = TEXTMODE_LABEL;
    } else {
        // 4. PCL text at the run's start.
        MoveCursor(pdev, s.ptRunStart, CURSOR_PCL, TRUE);
        SetPrintDirection(pdev, s.iDirection);
        if (s.wMode == TEXTMODE_PCL_TRANSPARENT) {
            WriteFormat(pdev, PDL_PCL, "\x1b&p%dX", 1, static_cast<LONG>(s.cbRun));
            WriteRaw(pdev, s.abRun, s.cbRun);
            s.wMode = TEXTMODE_PCL;
        } else {
            pdlWrite(pdev, PDL_PCL, s.abRun, s.cbRun);
        }
        SetCursorCache(pdev, Whole(s.ptExpected), CURSOR_PCL);
    }
    s.cbRun = 0;
}

namespace {

// ---------------------------------------------------------------------------
// Glyph bitmaps where the printer cannot draw the glyph.

// The ROP3 (pattern and target) of a mix's foreground ROP2.
ULONG InkRop(MIX mix) {
    ULONG r2 = mix & 0xFF;
    if (r2 < 1 || r2 > 16)
        r2 = R2_COPYPEN;
    const ULONG table = r2 - 1;  // bit (P << 1 | D)
    ULONG rop = 0;
    for (ULONG i = 0; i < 8; ++i) {
        const ULONG p = (i >> 2) & 1, d = i & 1;
        if ((table >> (p << 1 | d)) & 1)
            rop |= 1u << i;
    }
    return rop;
}

const GLYPHBITS *GlyphBitsOf(FONTOBJ *pfo, const GLYPHPOS &gp) {
    if (gp.pgdf != nullptr && gp.pgdf->pgb != nullptr)
        return gp.pgdf->pgb;
    HGLYPH hg = gp.hg;
    GLYPHDATA *gd = nullptr;
    if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&gd)) != 1 || gd == nullptr)
        return nullptr;
    return gd->gdf.pgb;
}

// One glyph drawn as a bitmap: into the band in raster mode (the engine),
// as a PCL raster image in vector mode.
BOOL DrawGlyphBitmap(Text &t, const GLYPHPOS &gp) {
    PDEV *pdev = t.pdev;
    const GLYPHBITS *gb = GlyphBitsOf(t.pfo, gp);
    if (gb == nullptr)
        return TRUE;
    const LONG cx = gb->sizlBitmap.cx, cy = gb->sizlBitmap.cy;
    if (cx <= 0 || cy <= 0 || cx > 0x8000 || cy > 0x8000)
        return TRUE;
    if (t.raster) {
        // Into the band: the brush where the glyph has ink.
        HBITMAP hbm = EngCreateBitmap(SIZEL{cx, cy}, (cx + 7) / 8, BMF_1BPP, BMF_TOPDOWN, const_cast<BYTE *>(gb->aj));
        SURFOBJ *mask = hbm != nullptr ? EngLockSurface(reinterpret_cast<HSURF>(hbm)) : nullptr;
        BOOL ok = FALSE;
        if (mask != nullptr) {
            const LONG x = gp.ptl.x + gb->ptlOrigin.x, y = gp.ptl.y + gb->ptlOrigin.y;
            RECTL r{x, y, x + cx, y + cy};
            POINTL zero{0, 0};
            ok = EngBitBlt(t.pso, nullptr, mask, t.pco, nullptr, &r, nullptr, &zero, t.fore, &zero,
                           (0xAA << 8) | InkRop(t.mix));
            EngUnlockSurface(mask);
            t.intoBand = true;
        }
        if (hbm != nullptr)
            EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        return ok;
    }
    // The raster's 0 bits print: the glyph's ink, inverted.
    plat::LockedBitmap bm(cx, cy, BMF_1BPP);
    if (!bm.ok())
        return FALSE;
    const LONG stride = (cx + 7) / 8;
    for (LONG y = 0; y < cy; ++y)
        for (LONG b = 0; b < stride; ++b)
            bm.row(y)[b] = static_cast<BYTE>(~gb->aj[y * stride + b]);
    FlushTextRun(pdev);
    pdev->dwFlags &= ~PDEVF_OBJECT_ROP_SET;
    const bool outlined = pdev->outline.fOn;
    SetLogicalOperation(pdev, outlined ? static_cast<LONG>(MixToRop(pdev->outline.dwRop2)) : 0xB8);
    SetSourceTransparency(pdev, 1);
    pdev->text.fBitmapsSent = TRUE;
    const LONG x = gp.ptl.x + gb->ptlOrigin.x, y = gp.ptl.y + gb->ptlOrigin.y;
    const RECTL src{0, 0, cx, cy}, trg{x, y, x + cx, y + cy};
    const SIZEL page = t.pso->sizlBitmap;
    return SendSourceBitmap(pdev, bm.so(), src, trg, page, t.pco, pdev->text.dwTextColour);
}

// ---------------------------------------------------------------------------
// Modes and fonts.

bool LabelsAllowed(const Text &t) {
    const PDEV *pdev = t.pdev;
    if (!UseHPGLText(pdev->lpMCB, pdev->lpSettings))
        return false;
    if (t.device && (RecordFlags(t.row->lpRecord) & DFF_DOUBLE_BYTE) != 0 &&
        ((pdev->dwModelFlags & kModelFlagNoDoubleByteLabels) != 0 || Simulated(t, FO_SIM_BOLD | FO_SIM_ITALIC)))
        return false;
    return true;
}

// The transform turns the font and scales it alike along and across its
// baseline, unmirrored: the font keeps its own proportions at the size
// selected, with no character size of its own.
bool Conformal(const XFORML &m) {
    const double scale = std::fabs(m.eM11) + std::fabs(m.eM12) + std::fabs(m.eM21) + std::fabs(m.eM22);
    const double slack = scale * 1e-5;
    return scale > 0 && std::fabs(m.eM11 - m.eM22) <= slack && std::fabs(m.eM12 + m.eM21) <= slack;
}

void SetTwoByteTextMode(Text &t, bool vertical, LONG method) {
    PDEV *pdev = t.pdev;
    PDEV_TEXT &s = pdev->text;
    if ((pdev->dwModelFlags & kModelFlagDoubleByte) == 0)
        return;
    if (t.labels) {
        if (s.iVertical != (vertical ? 1 : 0) || s.iParseMethod != method)
            WriteString(pdev, PDL_HPGL, method == 0 ? "LM;" : vertical ? "LM3;" : "LM1;");
        s.iTwoByteMode = method != 0 ? 1 : 0;
    } else {
        if (s.iParseMethod != method)
            WriteFormat(pdev, PDL_PCL, "\x1b&t%dP", 1, method);
        if (s.iVertical != (vertical ? 1 : 0))
            WriteFormat(pdev, PDL_PCL, "\x1b&c%dT", 1, vertical ? -1 : 0);
        s.iTwoByteMode = method != 0 ? 2 : 0;
    }
    s.iParseMethod = method;
    s.iVertical = vertical ? 1 : 0;
}

// A device font's PCL selection string for the call's size, with a
// simulated face's weight and style patched in.
void SelectPclDeviceFont(Text &t) {
    PDEV *pdev = t.pdev;
    const LONG uniq = static_cast<LONG>(~t.pfo->iUniq);
    if (pdev->iCurrentPclFont == uniq)
        return;
    FlushTextRun(pdev);
    const BYTE *rec = t.row->lpRecord;
    const char *format = RecordString(rec, DFR_PCL_STRING);
    if (format == nullptr)
        return;
    char copy[512];
    std::strncpy(copy, format, sizeof copy - 1);
    copy[sizeof copy - 1] = 0;
    if (Simulated(t, FO_SIM_BOLD | FO_SIM_ITALIC))
        PatchSimulatedSelection(copy, Simulated(t, FO_SIM_BOLD), Simulated(t, FO_SIM_ITALIC));
    if ((RecordFlags(rec) & DFF_BITMAP) != 0) {
        WriteString(pdev, PDL_PCL, copy);
    } else {
        LONG v[3];
        Hundredths((RecordFlags(rec) & DFF_FIXED_PITCH) != 0 ? Pitch(t) : t.heightSent, v);
        WriteFormat(pdev, PDL_PCL, copy, 3, v[0], v[1], v[2]);
    }
    pdev->iCurrentPclFont = uniq;
    pdev->text.iPclSymbolSet = pdev->text.iHpglSymbolSet = -1;
}

// The attributes of a PCL selection string: symbol set, stroke weight,
// style and typeface (-1 when the string has none).
struct PclAttributes {
    LONG symbolSet = -1, weight = -1, style = -1, typeface = -1;
};
PclAttributes ParsePclString(const char *s) {
    PclAttributes a;
    for (const char *p = s; *p; ++p) {
        if (p[0] == 0x1b && p[1] == '(' && p[2] >= '0' && p[2] <= '9') {
            LONG n = 0;
            const char *q = p + 2;
            while (*q >= '0' && *q <= '9' && n < 100000) n = n * 10 + (*q++ - '0');
            if ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z')) {
                a.symbolSet = n * 32 + (std::toupper(static_cast<unsigned char>(*q)) - 64);
                break;
            }
        }
    }
    // Numbers, each ended by its parameter letter.
    for (const char *p = s; *p; ++p) {
        if (!(*p >= '0' && *p <= '9') && *p != '-' && *p != '+')
            continue;
        bool neg = *p == '-';
        const char *q = (*p == '-' || *p == '+') ? p + 1 : p;
        if (*q < '0' || *q > '9')
            continue;
        LONG n = 0;
        while (*q >= '0' && *q <= '9' && n < 1000000) n = n * 10 + (*q++ - '0');
        while (*q == '.' || (*q >= '0' && *q <= '9')) ++q;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*q)));
        const LONG v = neg ? -n : n;
        if (c == 'B' && a.weight < 0 && !neg) a.weight = v;
        else if (c == 'B' && neg) a.weight = v;
        else if (c == 'S' && a.style < 0) a.style = v;
        else if (c == 'T' && a.typeface < 0) a.typeface = v;
        p = q - 1;
        if (a.weight != -1 && a.style >= 0 && a.typeface >= 0)
            break;
    }
    return a;
}

void SendLabelDirection(Text &t) {
    PDEV_TEXT &s = t.pdev->text;
    // The baseline to a hundredth of a degree or better over the length
    // of a page: its direction scaled to ten thousand.
    Vec d = Map(t.m, 1, 0);
    const double len = Len(d);
    if (len > 0)
        d = Vec{d.x * 10000 / len, d.y * 10000 / len};
    LONG x = Round(d.x), y = Round(d.y);
    if (x == 0 && y != 0) y = y > 0 ? 1 : -1;
    if (y == 0 && x != 0) x = x > 0 ? 1 : -1;
    if (s.iDiRun == x && s.iDiRise == -y)
        return;
    WriteFormat(t.pdev, PDL_HPGL, "DI%d,%d", 2, x, -y);
    s.iDiRun = x;
    s.iDiRise = -y;
}

// The characters' size as drawn, where the transform stretches, squeezes
// or mirrors them: the height of their capitals across the baseline, and
// along it the width that is three quarters of that height for characters
// of their own proportions, in centimetres to four places.
void SendCharacterSize(Text &t) {
    PDEV *pdev = t.pdev;
    if (!t.sizeSet || t.ifi->fwdWinAscender == 0)
        return;
    const double upem = t.ifi->fwdUnitsPerEm;
    const double cap = t.ifi->fwdCapHeight > 0 ? t.ifi->fwdCapHeight : upem * 2 / 3;
    const double h = Len(Map(t.m, 0, cap)) * 2.54 / std::max<LONG>(pdev->iYRes, 1);
    const double w = 0.75 * Len(Map(t.m, cap, 0)) * 2.54 / std::max<LONG>(pdev->iXRes, 1);
    const Vec a = Map(t.m, 1000, 0), b = Map(t.m, 1000, 1000);
    const bool mirrored = a.x * b.y - a.y * b.x < 0;
    const LONG wv = Round(w * 10000), hv = Round(h * 10000);
    WriteFormat(pdev, PDL_HPGL, "SI%d.%d%d%d%d,%s%d.%d%d%d%d", 11, wv / 10000, wv / 1000 % 10, wv / 100 % 10,
                wv / 10 % 10, wv % 10, mirrored ? "-" : "", hv / 10000, hv / 1000 % 10, hv / 100 % 10, hv / 10 % 10,
                hv % 10);
}

void SelectLabelDeviceFont(Text &t) {
    PDEV *pdev = t.pdev;
    PDEV_TEXT &s = pdev->text;
    const LONG uniq = static_cast<LONG>(~t.pfo->iUniq);
    if (s.iCurrentHpglFont != uniq) {
        FlushTextRun(pdev);
        const BYTE *rec = t.row->lpRecord;
        const bool bitmap = (RecordFlags(rec) & DFF_BITMAP) != 0;
        const bool fixed = (RecordFlags(rec) & DFF_FIXED_PITCH) != 0;
        LONG pitch[3], height[3];
        Hundredths(Pitch(t), pitch);
        Hundredths(t.heightSent, height);
        const char *hpgl = RecordString(rec, DFR_HPGL_STRING);
        if ((t.row->dwFlags & FONTROW_SOFT_FONT) != 0 && hpgl != nullptr) {
            const LONG *v = fixed ? pitch : height;
            WriteFormat(pdev, PDL_HPGL, hpgl, 3, v[0], v[1], v[2]);
        } else {
            PclAttributes a = ParsePclString(RecordString(rec, DFR_PCL_STRING) ? RecordString(rec, DFR_PCL_STRING) : "");
            if (Simulated(t, FO_SIM_ITALIC)) a.style = 1;
            if (Simulated(t, FO_SIM_BOLD)) a.weight = 3;
            if (a.typeface >= 32768) {
                SelectPclDeviceFont(t);
                WriteString(pdev, PDL_PCL, "\x1b*c1d6F");
                a.typeface = 1;
            }
            if (bitmap) WriteString(pdev, PDL_HPGL, "SB1");
            WriteString(pdev, PDL_HPGL, "SD");
            if (a.symbolSet >= 0)
                WriteFormat(pdev, PDL_HPGL, "1,%d,", 1, a.symbolSet);
            else if (t.row->lpGlyphSet == nullptr)
                WriteString(pdev, PDL_HPGL, "1,277,");
            if (fixed) {
                WriteFormat(pdev, PDL_HPGL, "2,0,3,%d.%d%d", 3, pitch[0], pitch[1], pitch[2]);
                if (bitmap) WriteFormat(pdev, PDL_HPGL, ",4,%d.%d%d", 3, height[0], height[1], height[2]);
            } else {
                WriteFormat(pdev, PDL_HPGL, "2,1,4,%d.%d%d", 3, height[0], height[1], height[2]);
            }
            if (a.style >= 0) WriteFormat(pdev, PDL_HPGL, ",5,%d", 1, a.style);
            if (a.weight != -1) WriteFormat(pdev, PDL_HPGL, ",6,%d", 1, a.weight);
            if (a.typeface >= 0) WriteFormat(pdev, PDL_HPGL, ",7,%d", 1, a.typeface);
            WriteString(pdev, PDL_HPGL, "SS");
        }
        s.iCurrentHpglFont = uniq;
    }
    SendLabelDirection(t);
    SendCharacterSize(t);
}

// The symbol set of the call's glyph set, in the call's language.
void SelectTextSymbolSet(Text &t, const BYTE *glyphSet) {
    if (glyphSet != nullptr && (GlyphSetKind(glyphSet) == GST_SINGLE_BYTE || GlyphSetKind(glyphSet) == GST_DOUBLE_BYTE))
        SelectSymbolSet(t.pdev, GlyphSetCharSet(glyphSet, 0), t.language);
}

// The download node of a TrueType font, found or made (an outline's
// header sent with it); FALSE when the font cannot be downloaded (the text
// is then drawn as glyph bitmaps).  A bitmap node clears `outline`.
BOOL PrepareTrueTypeNode(Text &t) {
    PDEV *pdev = t.pdev;
    if (t.pfo->iUniq == 0)
        return FALSE;
    DOWNLOADFONT *node = FindDownloadFont(pdev, t.pfo, t.outline);
    if (node != nullptr) {
        if (t.outline && (node->dwFlags & DLF_BITMAP) != 0)
            t.outline = false;
        if (!RefreshDownloadFont(pdev, node, t.pfo))
            return FALSE;
    } else {
        const ULONG n = FONTOBJ_cGetAllGlyphHandles(t.pfo, nullptr);
        node = CreateDownloadFont(pdev, n, t.pfo, t.outline, t.pstro);
        if (node == nullptr)
            return FALSE;
        if ((node->dwFlags & DLF_BITMAP) != 0)
            t.outline = false;
        node->iHeight = EmHeight(t, WIDTH_UNITS_DEFAULT);
        // The text's symbol set before the header: chosen after the
        // header's selection it would make the printer choose a font by
        // attributes, and the id would go again.
        if (t.outline)
            SelectTextSymbolSet(t, pdev->fonts.lpDefaultGlyphSet);
        if (t.outline && !DownloadTrueTypeHeader(pdev, node, 0)) {
            MakeBitmapNode(node);
            t.outline = false;
        }
    }
    t.node = node;
    return TRUE;
}

// Downloads the string's glyphs of the call's node and selects its font.
void DownloadAndSelectTrueType(Text &t) {
    PDEV *pdev = t.pdev;
    PDEV_TEXT &s = pdev->text;
    DOWNLOADFONT *node = t.node;
    const LONG h = EmHeight(t, WIDTH_UNITS_DEFAULT);
    StampDownloadFont(pdev, node);
    DownloadStringGlyphs(pdev, t.pfo, t.pstro, node);
    if (!node->fCodeMapped) {
        SelectSymbolSet(pdev, pdev->fonts.lpDefaultCharSet, t.language);
        ForgetTextFont(pdev, t.language);
    } else if (t.labels) {
        const LONG id = PrinterFontID(SoftFontID(pdev, node, 0));
        if (s.iCurrentHpglFont != id) {
            FlushTextRun(pdev);
            WriteFormat(pdev, PDL_HPGL, "FI%d;SS", 1, id);
            s.iCurrentHpglFont = id;
        }
    } else {
        SelectDownloadedFont(pdev, SoftFontID(pdev, node, 0));
    }
    LONG &mine = t.labels ? s.iHpglHeight : s.iPclHeight;
    LONG &other = t.labels ? s.iPclHeight : s.iHpglHeight;
    if (t.outline) {
        const LONG q = QuarterPoint(h);
        if (q != mine) {
            FlushTextRun(pdev);
            LONG v[3];
            Hundredths(q, v);
            if (t.labels)
                WriteFormat(pdev, PDL_HPGL, "SD4,%d.%d%d", 3, v[0], v[1], v[2]);
            else
                WriteFormat(pdev, PDL_PCL, "\x1b(s%d.%d%dV", 3, v[0], v[1], v[2]);
            mine = q;
        }
    } else {
        mine = 0;
    }
    other = 0;
}

// Selects the call's font.
void SelectTextFont(Text &t) {
    PDEV *pdev = t.pdev;
    const BYTE *glyphSet = t.device ? t.row->lpGlyphSet : pdev->fonts.lpDefaultGlyphSet;
    if (t.device && (RecordFlags(t.row->lpRecord) & DFF_DOUBLE_BYTE) != 0 && glyphSet != nullptr) {
        const WCHAR *family =
            reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(t.ifi) + t.ifi->dpwszFamilyName);
        SetTwoByteTextMode(t, t.ifi->dpwszFamilyName != 0 && family[0] == u'@', RdU16(glyphSet + GST_PARSE_METHOD));
    }
    SelectTextSymbolSet(t, glyphSet);
    if (!t.device) {
        DownloadAndSelectTrueType(t);
        if (t.labels) {
            if (!t.outline) {
                PDEV_TEXT &s = pdev->text;
                if (s.iDiRun != 1 || s.iDiRise != 0) {
                    WriteString(pdev, PDL_HPGL, "DI1,0");
                    s.iDiRun = 1;
                    s.iDiRise = 0;
                }
                return;
            }
            SendLabelDirection(t);
            SendCharacterSize(t);
        }
        return;
    }
    if (t.labels)
        SelectLabelDeviceFont(t);
    else
        SelectPclDeviceFont(t);
}

// The PCL print direction that turns text as the font's transform does:
// 0, 90, 180 or 270, or -1 when none does.  The four matrix elements are
// those of a turn by a quarter (with any scale along each axis); a scale
// of both axes by the same negative factor is a half turn.
LONG PrintDirection(const XFORML &m) {
    if (m.eM12 == 0 && m.eM21 == 0) {
        if (m.eM11 > 0 && m.eM22 > 0)
            return 0;
        if (m.eM11 < 0 && m.eM22 < 0)
            return 180;
    } else if (m.eM11 == 0 && m.eM22 == 0) {
        if (m.eM12 < 0 && m.eM21 > 0)
            return 90;
        if (m.eM12 > 0 && m.eM21 < 0)
            return 270;
    }
    return -1;
}

// A TrueType outline turned where PCL's print directions do not reach
// prints right only as labels; without them its glyph bitmaps carry the
// turn.
bool NeedsGlyphBitmaps(const Text &t) {
    return !t.device && t.outline && PrintDirection(t.m) < 0 && !LabelsAllowed(t);
}

// PCL or labels, the print direction and the character size of the call.
// Bitmap characters are made turned: they print upright, each placed on
// the turned baseline.  Text that starts where the printer's cursor
// cannot go is a label's where labels may be used (the glyph loop sends
// the characters it cannot place otherwise).
void ChooseTextRoad(Text &t, bool general, bool bitmapFont, bool onReach) {
    PDEV *pdev = t.pdev;
    const XFORML &m = t.m;
    const bool allowed = LabelsAllowed(t);
    const LONG direction = bitmapFont ? 0 : PrintDirection(m);
    bool pcl = pdev->text.pcoText == nullptr && direction >= 0 && (onReach || bitmapFont);
    // A quarter turn that stretches the font is a label's, which can size
    // it so.
    if (pcl && general && allowed && !bitmapFont && !Conformal(m))
        pcl = false;
    t.labels = allowed && ((pdev->outline.fOn && pdev->outline.iWidth != 0) || !pcl);
    // Without labels, PCL prints what it can place in the font's own
    // direction, also where the text is clipped or starts off the page.
    t.direction = t.labels || direction < 0 ? 0 : direction;
    t.sizeSet = t.labels && !bitmapFont && (general ? !Conformal(m) : m.eM11 != m.eM22);
    t.language = t.labels ? PDL_HPGL : PDL_PCL;
    // The printer moves along the baseline after each glyph, except after
    // a bitmap character of a turned font, which moves it to the right.
    t.alongBaseline = !bitmapFont || (m.eM12 == 0 && m.eM11 > 0);
}

// PCL or labels, the text clip and the font; FALSE when a TrueType font
// cannot be downloaded (its text is then drawn as glyph bitmaps).
BOOL ChooseTextMode(Text &t) {
    PDEV *pdev = t.pdev;
    PDEV_TEXT &s = pdev->text;
    // The text clip: kept unless the text lies wholly inside a rectangle.
    s.pcoText = nullptr;
    if (t.pco != nullptr && t.pco->iDComplexity != DC_TRIVIAL) {
        const RECTL &b = t.pco->rclBounds, &k = t.pstro->rclBkGround;
        const bool inside = k.left >= b.left && k.top >= b.top && k.right <= b.right && k.bottom <= b.bottom;
        if (t.pco->iDComplexity != DC_RECT || !inside) {
            s.pcoText = t.pco;
            const LONG shift = t.raster ? t.bandTop : 0;
            s.rclTextClip = RECTL{b.left, b.top + shift, b.right, b.bottom + shift};
        }
    }
    s.dwTextColour = GetTextToBlack(pdev->lpMCB, pdev->lpSettings) == 1 ? 0 : BrushColour(pdev, t.fore);

    // What PCL can print.
    const XFORML &m = t.m;
    XFORML got;
    XFORMOBJ *pxo = FONTOBJ_pxoGetXform(t.pfo);
    const ULONG kind = pxo != nullptr ? XFORMOBJ_iGetXform(pxo, &got) : GX_IDENTITY;
    const bool general = kind != GX_IDENTITY && kind != GX_OFFSET &&
                         !(kind == GX_SCALE && m.eM11 == m.eM22 && m.eM12 == 0 && m.eM21 == 0);
    // The road of an outline, then of bitmap characters if the node is
    // one (an outline's header is sent in the language of its text).
    const bool onReach = StringOnCursorReach(t);
    ChooseTextRoad(t, general, false, onReach);
    if (!t.device && !PrepareTrueTypeNode(t))
        return FALSE;
    if (!t.device && !t.outline)
        ChooseTextRoad(t, general, true, onReach);
    const WORD mode = t.labels ? TEXTMODE_LABEL : TEXTMODE_PCL;
    if ((s.wMode & TEXTMODE_IS_PCL) != (mode & TEXTMODE_IS_PCL))
        FlushTextRun(pdev);
    s.wMode = mode;
    s.iDirection = t.direction;

    // The height as asked and as the printer is given it.
    const LONG units = t.device ? RdU16(t.row->lpRecord + DFR_WIDTH_UNITS) : WIDTH_UNITS_DEFAULT;
    t.heightAsked = EmHeight(t, units != 0 ? units : WIDTH_UNITS_DEFAULT);
    t.heightSent = QuarterPoint(t.heightAsked);
    s.iReach = Round(Len(Map(t.m, 0, t.ifi->fwdUnitsPerEm)));
    SelectTextFont(t);
    s.cbRun = 0;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Glyphs.

// FALSE for a glyph at a page position that PCL leaves out wherever the
// printer stands: beyond the sixteenths of a pixel its place is kept in
// (far off every page), or crossing the text clip.
bool PclMayPlace(const Text &t, POINTL pos, double advance) {
    constexpr long kFarthest = 0x07FFFFFF - 16;
    if (std::labs(pos.x) > kFarthest || std::labs(pos.y) > kFarthest)
        return false;
    const PDEV_TEXT &s = t.pdev->text;
    if (t.labels || s.pcoText == nullptr)
        return true;
    const Vec along = Map(t.m, 1, 0);
    const double len = Len(along);
    const Vec unit = len > 0 ? Vec{along.x / len, along.y / len} : Vec{1, 0};
    const Vec up = Map(t.m, 0, -t.ifi->fwdWinAscender), down = Map(t.m, 0, t.ifi->fwdWinDescender);
    const double adv = advance / 16;
    const double xs[2] = {pos.x + up.x, pos.x + adv * unit.x + down.x};
    const double ys[2] = {pos.y + up.y, pos.y + adv * unit.y + down.y};
    const RECTL &c = s.rclTextClip;
    for (int i = 0; i < 2; ++i)
        if (xs[i] < c.left || xs[i] > c.right || ys[i] < c.top || ys[i] > c.bottom)
            return false;
    return true;
}

// Adds a code at a page position; the printer then stands `advance`
// further along the baseline, or to the right after a turned bitmap
// character (28.4 pixels).  FALSE when PCL cannot print the glyph there:
// it crosses the text clip, or would start a run where the printer's
// cursor cannot go.
bool AddToTextRun(Text &t, DWORD code, POINTL pos, double advance) {
    PDEV *pdev = t.pdev;
    PDEV_TEXT &s = pdev->text;
    const Vec along = Map(t.m, 1, 0);
    const double len = Len(along);
    const Vec unit = len > 0 ? Vec{along.x / len, along.y / len} : Vec{1, 0};
    const Vec moves = t.alongBaseline ? unit : Vec{1, 0};
    // 1. Far off the page, or crossing the text clip.
    if (!PclMayPlace(t, pos, advance))
        return false;
    // 2. A full run, or one the glyph does not continue.
    const DWORD bytes = (s.iTwoByteMode == 1 || (s.iTwoByteMode == 2 && code >= 256)) ? 2 : 1;
    // The printer's place (to a sixteenth) within half a pixel of where
    // the layout puts the glyph continues the run.
    const bool there = std::labs(s.ptExpected.x - pos.x * 16) <= 8 && std::labs(s.ptExpected.y - pos.y * 16) <= 8;
    // A run ended for its length or its mode: the next one starts where
    // the printer stands, with no cursor move.
    const bool continuing = s.cbRun > 0 && there;
    if (!t.labels && !continuing && !OnCursorReach(t, pos))
        return false;
    const POINTL printer = s.ptExpected;
    if (s.cbRun + bytes > TEXT_RUN_BYTES || (s.cbRun > 0 && !there))
        FlushTextRun(pdev);
    // 3. Control codes need transparent data.
    const bool control = (code & 0xFF) < 32 || (s.iTwoByteMode != 0 && bytes == 2 && (code >> 8) < 32);
    if (control) {
        const WORD mode = t.labels ? TEXTMODE_LABEL_TRANSPARENT : TEXTMODE_PCL_TRANSPARENT;
        if (s.wMode != mode) {
            FlushTextRun(pdev);
            s.wMode = mode;
        }
    }
    // 4. The bytes.
    if (s.cbRun == 0) {
        s.ptRunStart = continuing ? Whole(printer) : pos;
        s.ptExpected = continuing ? printer : POINTL{pos.x * 16, pos.y * 16};
        t.pdev->text.iHeightSent = t.heightSent;
        t.pdev->text.iHeightAsked = t.heightAsked;
    }
    if (bytes == 2)
        s.abRun[s.cbRun++] = static_cast<BYTE>(code >> 8);
    s.abRun[s.cbRun++] = static_cast<BYTE>(code);
    // 5. Where the printer will be, to a sixteenth of a pixel.
    s.ptExpected = POINTL{Round(s.ptExpected.x + advance * moves.x), Round(s.ptExpected.y + advance * moves.y)};
    return true;
}

// The advance of a printer glyph at the size sent, in 28.4.
double ScaledAdvance(const Text &t, double fx) {
    if (t.heightAsked > 0 && t.heightSent != t.heightAsked)
        return fx * t.heightSent / t.heightAsked;
    return fx;
}

// The printer's move after a downloaded glyph, in 28.4.
double TrueTypeAdvance(const Text &t, const DOWNLOADFONT *node, ULONG glyph, HGLYPH hg) {
    if (t.outline)
        return ScaledAdvance(t, OutlineAdvance(node, glyph, t.m));
    if ((t.ifi->jWinPitchAndFamily & FIXED_PITCH) != 0)
        return Len(Map(t.m, t.ifi->fwdAveCharWidth, 0)) * 16;
    GLYPHDATA *gd = nullptr;
    // The character's move, in quarter pixels.
    if (FONTOBJ_cGetGlyphs(t.pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&gd)) == 1 && gd)
        return (gd->fxD + 2) / 4 * 4;
    return 0;
}

// PCL places a glyph drawn at `pos` where it was drawn: not far off, not
// across the text clip, and as a label or where the printer's cursor
// reaches.
bool PclPlacesAt(const Text &t, POINTL pos, double advance) {
    return PclMayPlace(t, pos, advance) && (t.labels || OnCursorReach(t, pos));
}

// Prints one batch of glyphs.  FALSE ends the call.
BOOL GlyphLoop(Text &t, const GLYPHPOS *gp, ULONG n, ULONG firstIndex) {
    PDEV *pdev = t.pdev;
    PDEV_TEXT &s = pdev->text;
    const FLONG accel = t.pstro->flAccel;
    const bool defaultPlacement = (accel & SO_FLAG_DEFAULT_PLACEMENT) != 0;
    const bool fixedDevice = t.device && (RecordFlags(t.row->lpRecord) & (DFF_BITMAP | DFF_FIXED_PITCH)) != 0;
    const bool fixedTrueType = !t.device && (t.ifi->jWinPitchAndFamily & FIXED_PITCH) != 0 &&
                               (t.outline || (accel & SO_CHAR_INC_EQUAL_BM_BASE) != 0);
    const bool followPrinter = defaultPlacement && (fixedDevice || fixedTrueType) && t.alongBaseline;
    for (ULONG i = 0; i < n; ++i) {
        const ULONG index = firstIndex + i;
        const GLYPHPOS &g = gp[i];
        const WCHAR c = t.pstro->pwszOrg != nullptr ? t.pstro->pwszOrg[index] : 0;
        const bool thisBand = t.printsHere;
        DWORD code = 0;
        double advance = 0;
        bool printer = true;
        if (t.device) {
            DeviceGlyph dg{};
            if (!t.labels && !OnCursorReach(t, ToPage(t, g.ptl))) {
                // A character starting where the printer's cursor cannot
                // go is drawn as the engine draws it (in the TrueType face
                // of the same request), in every band: its letter may
                // reach into the page and cross a band's edge.
                printer = false;
            } else if (!thisBand) {
                continue;
            } else {
                DeviceGlyphCode(pdev, t.row, g.hg, c, t.pstro, t.language, t.pfo, &dg);
                code = dg.code;
                advance = dg.width;
                if ((RecordFlags(t.row->lpRecord) & DFF_FIXED_PITCH) == 0)
                    advance = ScaledAdvance(t, advance);
            }
        } else {
            if (g.hg == kBadGlyph) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            DOWNLOADFONT *node = t.node;
            const ULONG glyph = DownloadGlyphIndex(node, g.hg, c);
            const bool sent = glyph < node->nGlyphs && TestBit(node->lpGlyphSent, glyph);
            if (sent)
                advance = TrueTypeAdvance(t, node, glyph, g.hg);
            // A glyph never sent, or one PCL cannot place where it was
            // drawn, goes as its bitmap, drawn in every band: its letter
            // may cross the band's edge.
            if (!sent || !PclPlacesAt(t, ToPage(t, g.ptl), advance)) {
                printer = false;
            } else if (thisBand) {
                // The code (a code-mapped font's through the symbol set
                // that holds it), then the glyph's font.
                if (node->fCodeMapped)
                    code = UnicodeToCode(pdev, static_cast<WCHAR>(CodeMappedCode(node, glyph)), t.language);
                else
                    code = BitmapGlyphCode(glyph);
                const LONG id = SoftFontID(pdev, node, glyph);
                if (t.labels) {
                    const LONG pid = PrinterFontID(id);
                    if (s.iCurrentHpglFont != pid) {
                        FlushTextRun(pdev);
                        WriteFormat(pdev, PDL_HPGL, "FI%d;SS", 1, pid);
                        s.iCurrentHpglFont = pid;
                    }
                } else {
                    SelectDownloadedFont(pdev, id);
                }
                if (t.outline && advance == 0)
                    FlushTextRun(pdev);
            } else {
                continue;
            }
        }
        if (!printer) {
            FlushTextRun(pdev);
            if (!DrawGlyphBitmap(t, g))
                return FALSE;
            t.haveLast = true;
            t.lastOnPrinter = false;
            continue;
        }
        // Where it goes.
        POINTL pos = ToPage(t, g.ptl);
        if (t.haveLast && followPrinter) {
            if (t.lastOnPrinter) {
                pos = Whole(s.ptExpected);
            } else if (t.pstro->ulCharInc != 0) {
                const LONG step = static_cast<LONG>(t.pstro->ulCharInc) * static_cast<LONG>(index) *
                                  ((accel & SO_REVERSED) != 0 ? -1 : 1);
                pos = (accel & SO_VERTICAL) != 0 ? POINTL{t.first.x, t.first.y + step}
                                                 : POINTL{t.first.x + step, t.first.y};
            }
        }
        t.haveLast = true;
        t.lastOnPrinter = AddToTextRun(t, code, pos, advance);
        // What PCL cannot place where the printer stands: a TrueType
        // glyph goes as its bitmap, cut where the page or the clip cuts
        // it; a printer font's crossing the clip is left out.
        if (!t.lastOnPrinter && !t.device) {
            FlushTextRun(pdev);
            if (!DrawGlyphBitmap(t, g))
                return FALSE;
        }
    }
    return TRUE;
}

void EndText(Text &t) {
    PDEV *pdev = t.pdev;
    FlushTextRun(pdev);
    if (t.labels) {
        if (!t.outline)
            WriteString(pdev, PDL_HPGL, "SB;");
        if (t.sizeSet)
            WriteString(pdev, PDL_HPGL, "SI;");
        SetCursorCache(pdev, {PCL_CACHE_UNKNOWN, PCL_CACHE_UNKNOWN}, 0);
    } else if (pdev->text.iDirection != 0 || pdev->cache.iPrintDirection != 0) {
        if (pdev->cache.iPrintDirection != 0)
            SetPrintDirection(pdev, 0);
        pdev->text.iDirection = 0;
    }
    pdev->cache.iCursorX = pdev->cache.iCursorY = PCL_CACHE_UNKNOWN;
    pdev->text.pcoText = nullptr;
}

// The surface pixels a text call may draw: its glyphs' bitmaps, its
// opaque box and its underlines, inside its clip's bounds; empty when it
// draws nothing.
RECTL InkBounds(const Text &t, const RECTL *extra, const RECTL *opaque) {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    auto add = [&](int64_t l, int64_t tp, int64_t r, int64_t b) {
        if (l > r) std::swap(l, r);
        if (tp > b) std::swap(tp, b);
        if (l >= r || tp >= b)
            return;
        if (left >= right) {
            left = l, top = tp, right = r, bottom = b;
            return;
        }
        left = std::min(left, l), top = std::min(top, tp), right = std::max(right, r), bottom = std::max(bottom, b);
    };
    auto glyphs = [&](const GLYPHPOS *gp, ULONG n) {
        for (ULONG i = 0; gp != nullptr && i < n; ++i) {
            const GLYPHBITS *gb = GlyphBitsOf(t.pfo, gp[i]);
            if (gb == nullptr)
                continue;
            const int64_t x = int64_t{gp[i].ptl.x} + gb->ptlOrigin.x, y = int64_t{gp[i].ptl.y} + gb->ptlOrigin.y;
            add(x, y, x + gb->sizlBitmap.cx, y + gb->sizlBitmap.cy);
        }
    };
    if (t.pstro->pgp != nullptr) {
        glyphs(t.pstro->pgp, t.pstro->cGlyphs);
    } else {
        STROBJ_vEnumStart(t.pstro);
        for (bool more = true; more;) {
            ULONG c = 0;
            GLYPHPOS *batch = nullptr;
            more = STROBJ_bEnum(t.pstro, &c, &batch) != FALSE;
            glyphs(batch, c);
        }
    }
    if (opaque != nullptr)
        add(opaque->left, opaque->top, opaque->right, opaque->bottom);
    for (const RECTL *r = extra; r != nullptr && (r->left || r->top || r->right || r->bottom); ++r)
        add(r->left, r->top, r->right, r->bottom);
    if (t.pco != nullptr && t.pco->iDComplexity != DC_TRIVIAL) {
        const RECTL &c = t.pco->rclBounds;
        left = std::max<int64_t>(left, c.left), top = std::max<int64_t>(top, c.top);
        right = std::min<int64_t>(right, c.right), bottom = std::min<int64_t>(bottom, c.bottom);
    }
    if (left >= right || top >= bottom)
        return RECTL{0, 0, 0, 0};
    auto clamp = [](int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, -0x3FFFFFFF, 0x3FFFFFFF)); };
    return RECTL{clamp(left), clamp(top), clamp(right), clamp(bottom)};
}

// Whether a raster page prints the call's printer output (its glyphs,
// its opaque box, its underlines) in this band.  The call goes out whole,
// in the band that holds the top of its box and opaque box (not above its
// clip, so the call surely reaches that band; in the first band when that
// lies above the page and in the last when below it, as its letters may
// reach into the page): what each band draws over the text afterwards
// then comes behind it in the held-back stream (bandtext.h), and no part
// of its opaque box goes out after its glyphs.
bool PrintsInThisBand(const Text &t, const RECTL *opaque) {
    int64_t top = t.pstro->rclBkGround.top;
    if (opaque != nullptr)
        top = std::min<int64_t>({top, opaque->top, opaque->bottom});
    if (t.pco != nullptr && t.pco->iDComplexity != DC_TRIVIAL)
        top = std::max<int64_t>(top, t.pco->rclBounds.top);
    const int64_t row = std::clamp<int64_t>(top + t.bandTop, 0, std::max<LONG>(t.pdev->iLastRow, 0));
    return row >= t.bandTop && row - t.bandTop < t.bandRows;
}

RECTL Ordered(const RECTL &r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

// The part of `r` that the clip surely leaves whole: all of it, or what
// lies inside a rectangular clip; nothing of a complex one.
RECTL SurelyInside(const RECTL &r, const CLIPOBJ *pco) {
    if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL)
        return r;
    if (pco->iDComplexity != DC_RECT)
        return RECTL{};
    const RECTL &b = pco->rclBounds;
    return RECTL{std::max(r.left, b.left), std::max(r.top, b.top), std::min(r.right, b.right),
                 std::min(r.bottom, b.bottom)};
}

// A rectangle of the call filled on the printer in `colour`: in raster
// mode in the band that prints the call, moved onto the page.
void FillTextRect(Text &t, const RECTL &r0, DWORD colour) {
    RECTL r = r0;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    BRUSHOBJ brush{};
    brush.iSolidColor = colour;
    // Filled inside the call's clip, as the screen fills it.
    const auto fill = [&](const RECTL &piece, CLIPOBJ *clip) {
        if (piece.left >= piece.right || piece.top >= piece.bottom)
            return;
        t.pdev->dwFlags &= ~PDEVF_OBJECT_ROP_SET;
        FillRect(t.pdev, &piece, &brush, clip);
    };
    if (!t.raster) {
        fill(r, t.pco);
        return;
    }
    if (!t.printsHere)
        return;
    // The band's clip is the call's whole clip, in band pixels: each of its
    // rectangles cuts a piece of the rectangle, moved onto the page.
    const LONG length = t.pdev->geometry.printableLength;
    const auto onPage = [&](LONG y) {
        return static_cast<LONG>(std::clamp<int64_t>(int64_t{y} + t.bandTop, 0, length));
    };
    const auto cut = [&](const RECTL &c) {
        const RECTL piece{std::max(r.left, c.left), onPage(std::max(r.top, c.top)), std::min(r.right, c.right),
                          onPage(std::min(r.bottom, c.bottom))};
        fill(piece, nullptr);
        return true;
    };
    if (t.pco == nullptr || t.pco->iDComplexity == DC_TRIVIAL)
        cut(r);
    else
        ForEachClipRect(t.pco, cut);
}

}  // namespace

BOOL pdlTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra, RECTL *prclOpaque,
                BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix) {
    // 1. Arguments and the font.
    if (pso == nullptr || pstro == nullptr || pfo == nullptr || pco == nullptr || !ValidatePDEV(pso->dhpdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PDEV *pdev = reinterpret_cast<PDEV *>(pso->dhpdev);
    Text t{};
    t.pdev = pdev;
    t.pso = pso;
    t.pstro = pstro;
    t.pfo = pfo;
    t.pco = pco;
    t.fore = pboFore;
    t.mix = mix;
    t.device = (pfo->flFontType & FO_TYPE_DEVICE) != 0;
    if (t.device) {
        t.row = FontRow(pdev, pfo->iFace);
        if (pfo->iFace == 0 || t.row == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        t.ifi = RecordIfi(t.row->lpRecord);
    } else {
        t.ifi = FONTOBJ_pifi(pfo);
        if (t.ifi == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    XFORMOBJ *pxo = FONTOBJ_pxoGetXform(pfo);
    if (pxo == nullptr || XFORMOBJ_iGetXform(pxo, &t.m) == 0xFFFFFFFF)
        t.m = XFORML{1, 0, 0, 1, 0, 0};
    t.raster = pdev->iRenderMode == RENDER_RASTER;
    t.bandTop = t.raster ? pdev->iBandTop : 0;
    t.bandRows = pso->sizlBitmap.cy;
    t.printsHere = !t.raster || PrintsInThisBand(t, prclOpaque);
    pdev->text.xform = t.m;
    pdev->dwFlags &= ~(PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET);

    // 2. Printer text?
    const auto *dm = reinterpret_cast<const DEVMODEW *>(pdev->lpSettings);
    const bool bitmapsOnly = dm != nullptr && dm->dmTTOption == DMTT_BITMAP;
    t.outline = !t.device && dm != nullptr && dm->dmTTOption == DMTT_DOWNLOAD_OUTLINE;
    // An installed font deleted from the printer since the DC loaded it
    // prints as its glyphs in the TrueType face the engine links to it.
    bool printer = t.device ? (t.row->dwFlags & FONTROW_GONE) == 0
                            : pfo->iUniq != 0 && !bitmapsOnly && !NeedsGlyphBitmaps(t);
    // A raster page's text that the printer prints takes its place among
    // what is drawn after it in the band (bandtext.h).
    const bool keep = t.raster && printer;
    RECTL *const extra = prclExtra;

    // 3. The opaque rectangle.
    const bool opaqueOnPrinter = prclOpaque != nullptr && pboOpaque != nullptr && (printer || !t.raster);
    if (opaqueOnPrinter)
        FillTextRect(t, *prclOpaque, BrushColour(pdev, pboOpaque));

    BOOL ok = TRUE;
    if (printer) {
        if (!ChooseTextMode(t)) {
            // The printer cannot have the font: glyph bitmaps.
            FlushTextRun(pdev);
            printer = false;
        }
    }
    if (printer) {
        t.first = ToPage(t, pstro->cGlyphs > 0 && pstro->pgp != nullptr ? pstro->pgp[0].ptl : POINTL{0, 0});
        if (pstro->pgp != nullptr) {
            ok = GlyphLoop(t, pstro->pgp, pstro->cGlyphs, 0);
        } else {
            STROBJ_vEnumStart(pstro);
            ULONG done = 0;
            for (bool more = true; more && ok;) {
                ULONG c = 0;
                GLYPHPOS *batch = nullptr;
                more = STROBJ_bEnum(pstro, &c, &batch) != FALSE;
                if (batch != nullptr && c > 0) {
                    if (done == 0) t.first = ToPage(t, batch[0].ptl);
                    ok = GlyphLoop(t, batch, c, done);
                }
                done += c;
            }
        }
        EndText(t);
    } else if (t.raster) {
        ok = EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
        prclExtra = nullptr;  // drawn
        t.intoBand = true;
    } else {
        pdev->text.dwTextColour = BrushColour(pdev, pboFore);
        STROBJ_vEnumStart(pstro);
        GLYPHPOS *batch = pstro->pgp;
        ULONG c = pstro->cGlyphs;
        bool more = false;
        if (batch == nullptr) more = STROBJ_bEnum(pstro, &c, &batch) != FALSE;
        for (;;) {
            for (ULONG i = 0; batch != nullptr && i < c && ok; ++i) ok = DrawGlyphBitmap(t, batch[i]);
            if (!more || !ok) break;
            more = STROBJ_bEnum(pstro, &c, &batch) != FALSE;
        }
    }
    if (pdev->text.fBitmapsSent) {
        SetSourceTransparency(pdev, 0);
        pdev->text.fBitmapsSent = FALSE;
    }

    // 5. Underlines and strike-outs.
    // In the text's colour as it printed (black when all text is).
    for (const RECTL *r = prclExtra; ok && r != nullptr && (r->left || r->top || r->right || r->bottom); ++r)
        FillTextRect(t, *r, pdev->text.dwTextColour);

    if (keep && ok) {
        BandTextReach reach{};
        reach.ink = InkBounds(t, extra, prclOpaque);
        reach.here = t.printsHere;
        if (opaqueOnPrinter) {
            reach.whitens = Ordered(*prclOpaque);
            if (BrushColour(pdev, pboOpaque) == 0xFFFFFF)
                reach.hides = SurelyInside(reach.whitens, pco);
        }
        // Glyphs in a grey or a colour, or outlined, may whiten what they
        // cross.
        if (pdev->text.dwTextColour != 0 || pdev->outline.fOn)
            reach.whitens = reach.ink;
        // The printer's opaque box hides the glyphs the call drew into the
        // band.
        reach.covered = opaqueOnPrinter && t.intoBand;
        KeepBandText(pdev, pso, reach, [&] {
            // The text as it prints: black when all text prints black.
            BRUSHOBJ black{};
            BRUSHOBJ *fore = pdev->text.dwTextColour == 0 && BrushColour(pdev, pboFore) != 0 ? &black : pboFore;
            return EngTextOut(pso, pstro, pfo, pco, extra, prclOpaque, fore, pboOpaque, pptlOrg, mix);
        });
    }
    pdev->dwFlags &= ~(PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET);
    return ok && (pdev->dwFlags & PDEVF_OUTPUT_ERROR) == 0;
}

}  // namespace pcl
