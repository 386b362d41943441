// The font queries of the core's table: the faces of the font list, their
// glyph sets and kerning pairs, advance widths and metrics at the
// engine's font transform.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core.h"
#include "fonts.h"
#include "plat/base.h"
#include "plat/engine.h"

namespace pcl {
namespace {

// A font of a query: its row, record, metrics, simulation and transform.
struct Face {
    PDEV *pdev;
    const FONTLISTENTRY *row;
    const BYTE *rec;
    const IFIMETRICS *ifi;
    const FONTDIFF *sim;
    const BYTE *widths;  // the record whose widths the printer moves by
    XFORML m;
};

bool OpenFace(DHPDEV dhpdev, FONTOBJ *pfo, Face *f) {
    if (!ValidatePDEV(dhpdev) || pfo == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    f->pdev = reinterpret_cast<PDEV *>(dhpdev);
    f->row = FontRow(f->pdev, pfo->iFace);
    if (f->row == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    f->rec = f->row->lpRecord;
    f->ifi = RecordIfi(f->rec);
    f->sim = GetSimulationFontDiff(pfo, f->rec);
    // A simulated bold face is printed in the printer's bold face, which
    // sets its characters wider.
    const FONTLISTENTRY *bold = PrintedBoldRow(f->pdev, f->row, pfo->flFontType);
    f->widths = bold != nullptr ? bold->lpRecord : f->rec;
    // An object without a transform of the engine's is taken as identity.
    XFORMOBJ *pxo = FONTOBJ_pxoGetXform(pfo);
    if (pxo == nullptr || XFORMOBJ_iGetXform(pxo, &f->m) == 0xFFFFFFFF)
        f->m = XFORML{1, 0, 0, 1, 0, 0};
    return true;
}

struct Vec {
    double x, y;
};
Vec Map(const XFORML &m, double x, double y) {
    return {m.eM11 * x + m.eM21 * y, m.eM12 * x + m.eM22 * y};
}
double Len(Vec v) { return std::sqrt(v.x * v.x + v.y * v.y); }
double Len(const XFORML &m, double x, double y) { return Len(Map(m, x, y)); }
LONG Round(double v) { return static_cast<LONG>(std::lround(v)); }

// A 28.4 distance rounded to a whole pixel, the sign kept.
LONG WholePixel(double fx) {
    const LONG v = static_cast<LONG>(fx >= 0 ? fx : -fx);
    const LONG r = (v + 8) & ~15;
    return fx >= 0 ? r : -r;
}

bool DoubleByte(const Face &f) { return (RecordFlags(f.rec) & DFF_DOUBLE_BYTE) != 0; }

LONG AverageWidth(const Face &f) { return f.sim != nullptr ? f.sim->fwdAveCharWidth : f.ifi->fwdAveCharWidth; }

// The width table entry of a glyph handle: entry 0 at or beyond the table.
DWORD TableWidth(const BYTE *rec, HGLYPH hg) {
    const DWORD n = RecordWidthCount(rec);
    return RecordWidth(rec, hg < n ? hg : 0);
}

LONG ToNotional(const BYTE *rec, LONG w) {
    const DWORD units = RdU16(rec + DFR_WIDTH_UNITS);
    return units == WIDTH_UNITS_DEFAULT ? w : static_cast<LONG>(int64_t{w} * 7200 / units);
}

// A glyph's advance in notional units.  `metricsOnly` is the glyph-data
// query, where a double-byte font answers its average widths.
LONG NotionalAdvance(const Face &f, HGLYPH hg, bool metricsOnly) {
    const DWORD count = RecordWidthCount(f.rec);
    if (DoubleByte(f)) {
        DWORD code = hg;
        if (f.row->lpGlyphSet != nullptr && !GlyphSetCode(f.row->lpGlyphSet, hg, &code))
            code = 0;
        if (!metricsOnly && code < 256 && count > 0) {
            LONG w = ToNotional(f.rec, static_cast<LONG>(TableWidth(f.rec, code)));
            if (f.sim != nullptr)
                w += f.sim->fwdAveCharWidth - f.ifi->fwdAveCharWidth;
            return w;
        }
        const LONG w = AverageWidth(f);
        return code >= 256 ? 2 * w : w;
    }
    const DWORD widths = RecordWidthCount(f.widths);
    if (widths == 0)
        return AverageWidth(f);
    DWORD w = TableWidth(f.widths, hg);
    if (w == 0)
        w = RecordWidth(f.widths, f.ifi->jWinCharSet == SYMBOL_CHARSET && widths > 32 ? 32 : 0);
    return ToNotional(f.widths, static_cast<LONG>(w));
}

// The advance on the device in 28.4, rounded to a whole pixel, whatever
// its size.
LONG DeviceAdvance(const Face &f, LONG notional) {
    const double fx = std::min(Len(f.m, notional, 0) * 16, double{0x3FFFFFFF});
    return (static_cast<LONG>(fx) + 8) & ~15;
}

// ---------------------------------------------------------------------------
// Glyph sets for the engine, built once per font of the PDEV.

struct TreeNode {
    TreeNode *next;
    const BYTE *rec;
    const BYTE *glyphSet;
    DWORD flags;
    FD_GLYPHSET *tree;
};

struct Glyph {
    DWORD unicode;
    HGLYPH hg;
};

std::vector<Glyph> TreeGlyphs(const FONTLISTENTRY &row) {
    std::vector<Glyph> out;
    const BYTE *rec = row.lpRecord;
    const BYTE *ranges = RecordCodeRanges(rec);
    if ((row.dwFlags & FONTROW_SOFT_FONT) != 0 && ranges != nullptr) {
        // A glyph-indexed soft font has codes on the printer for its first
        // 256 characters only: the others, but for its default character,
        // are characters it does not hold, which the engine draws in the
        // TrueType face of the same request.
        const bool indexed = (RecordFlags(rec) & DFF_GLYPH_INDEXED) != 0;
        const WCHAR fallback = RecordIfi(rec)->wcDefaultChar;
        for (DWORD i = 0, n = RdU16(ranges); i < n; ++i) {
            const BYTE *r = ranges + 2 + GST_RANGE_BYTES * i;
            for (DWORD c = RdU16(r); c <= RdU16(r + 2); ++c) {
                const HGLYPH hg = RdU16(r + 4) + (c - RdU16(r));
                if (!indexed || hg < 256 || c == fallback)
                    out.push_back({c, hg});
            }
        }
        return out;
    }
    const DWORD widths = RecordWidthCount(rec);
    const bool dropBlank = (RecordFlags(rec) & DFF_DOUBLE_BYTE) == 0 && widths > 0;
    if (const BYTE *gs = row.lpGlyphSet) {
        for (DWORD i = 0; i < GlyphSetRangeCount(gs); ++i) {
            const BYTE *r = GlyphSetRange(gs, i);
            for (DWORD u = RdU16(r); u <= RdU16(r + 2); ++u) {
                const HGLYPH hg = RdU16(r + 4) + (u - RdU16(r));
                if (!dropBlank || TableWidth(rec, hg) != 0)
                    out.push_back({u, hg});
            }
        }
        return out;
    }
    // Without a glyph set the codes are the characters.
    if (widths > 0) {
        for (DWORD c = 0; c < 256 && c < widths; ++c)
            if (RecordWidth(rec, c) != 0)
                out.push_back({c, c});
    } else {
        for (DWORD c = 0x20; c < 256; ++c)
            out.push_back({c, c});
    }
    return out;
}

FD_GLYPHSET *BuildTree(PDEV *pdev, const FONTLISTENTRY &row) {
    const std::vector<Glyph> glyphs = TreeGlyphs(row);
    // Runs of consecutive characters; a blank glyph left out splits one.
    std::vector<size_t> starts;
    for (size_t i = 0; i < glyphs.size(); ++i)
        if (i == 0 || glyphs[i].unicode != glyphs[i - 1].unicode + 1 || i - starts.back() == 0xFFFF)
            starts.push_back(i);
    const size_t runs = starts.size();
    const size_t head = offsetof(FD_GLYPHSET, awcrun) + (runs > 0 ? runs : 1) * sizeof(WCRUN);
    const size_t bytes = head + glyphs.size() * sizeof(HGLYPH);
    auto *gs = static_cast<FD_GLYPHSET *>(PoolAlloc(pdev->lpPool, bytes));
    if (gs == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    gs->cjThis = static_cast<ULONG>(bytes);
    gs->flAccel = 0;
    gs->cGlyphsSupported = static_cast<ULONG>(glyphs.size());
    gs->cRuns = static_cast<ULONG>(runs);
    auto *handles = reinterpret_cast<HGLYPH *>(reinterpret_cast<BYTE *>(gs) + head);
    for (size_t r = 0; r < runs; ++r) {
        const size_t end = r + 1 < runs ? starts[r + 1] : glyphs.size();
        WCRUN &run = gs->awcrun[r];
        run.wcLow = static_cast<WCHAR>(glyphs[starts[r]].unicode);
        run.cGlyphs = static_cast<USHORT>(end - starts[r]);
        run.phg = handles + starts[r];
        for (size_t i = starts[r]; i < end; ++i)
            handles[i] = glyphs[i].hg;
    }
    return gs;
}

FD_GLYPHSET *GlyphTree(PDEV *pdev, const FONTLISTENTRY &row) {
    auto *&list = reinterpret_cast<TreeNode *&>(pdev->fonts.lpGlyphTrees);
    for (TreeNode *n = list; n != nullptr; n = n->next)
        if (n->rec == row.lpRecord && n->glyphSet == row.lpGlyphSet && n->flags == row.dwFlags)
            return n->tree;
    auto *node = static_cast<TreeNode *>(PoolAlloc(pdev->lpPool, sizeof(TreeNode)));
    if (node == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    node->tree = BuildTree(pdev, row);
    if (node->tree == nullptr) {
        PoolFree(pdev->lpPool, node);
        return nullptr;
    }
    node->rec = row.lpRecord;
    node->glyphSet = row.lpGlyphSet;
    node->flags = row.dwFlags;
    node->next = list;
    list = node;
    return node->tree;
}

// ---------------------------------------------------------------------------
// Device metrics.

void DeviceMetrics(const Face &f, FD_DEVICEMETRICS *dm) {
    const IFIMETRICS &ifi = *f.ifi;
    const bool dbcs = DoubleByte(f);
    const double upem = ifi.fwdUnitsPerEm;
    *dm = FD_DEVICEMETRICS{};

    const Vec base = Map(f.m, 1000, 0), side = Map(f.m, 0, -upem);
    const double lb = Len(base), ls = Len(side);
    if (lb > 0)
        dm->pteBase = {static_cast<FLOAT>(base.x / lb), static_cast<FLOAT>(base.y / lb)};
    if (ls > 0)
        dm->pteSide = {static_cast<FLOAT>(side.x / ls), static_cast<FLOAT>(side.y / ls)};

    dm->cxMax = static_cast<ULONG>(Round(Len(f.m, ifi.fwdMaxCharInc, 0)));
    dm->lD = ifi.fwdMaxCharInc == ifi.fwdAveCharWidth ? static_cast<LONG>(dm->cxMax) : 0;
    const double asc = dbcs ? ifi.fwdWinAscender : ifi.rclFontBox.top;
    const double desc = dbcs ? ifi.fwdWinDescender : -static_cast<double>(ifi.rclFontBox.bottom);
    dm->fxMaxAscender = Round(Len(f.m, 0, asc) * 16);
    dm->fxMaxDescender = Round(Len(f.m, 0, desc) * 16);
    auto pt = [&](double y) {
        const Vec v = Map(f.m, 0, y);
        return POINTL{Round(v.x), Round(v.y)};
    };
    dm->ptlUnderline1 = pt(-ifi.fwdUnderscorePosition);
    double strike;
    if (dbcs)
        strike = -ifi.fwdStrikeoutPosition;
    else
        strike = -((ifi.fwdXHeight != 0 ? ifi.fwdXHeight : static_cast<LONG>(asc)) / 2);
    dm->ptlStrikeOut = pt(strike);
    dm->ptlULThickness = pt(ifi.fwdUnderscoreSize);
    dm->ptlSOThickness = pt(ifi.fwdUnderscoreSize);
    // Both heights may be near the range of a LONG: summed in 64 bits.
    dm->cyMax = static_cast<ULONG>((static_cast<LONGLONG>(dm->fxMaxAscender) + dm->fxMaxDescender + 15) >> 4);
    dm->fdxQuantized = {f.m.eM11, f.m.eM12, f.m.eM21, f.m.eM22};

    // Leading: the printer's line spacing for the family at this size.
    const double pixels = Len(f.m, 0, upem);
    const double units = RdU16(f.rec + DFR_WIDTH_UNITS);
    const double ydpi = f.pdev->iYRes;
    const double points = pixels * units / (ydpi * 100);
    double lead;
    switch (ifi.jWinPitchAndFamily & 0xF0) {
    case FF_ROMAN: lead = 2; break;
    case FF_SWISS: lead = points <= 12 ? 2 : points < 14 ? 3 : 4; break;
    default: lead = points * 196 / upem; break;
    }
    const double internal =
        (static_cast<double>(ifi.rclFontBox.top) - ifi.rclFontBox.bottom - upem) * pixels / upem;
    const bool fixed = (ifi.jWinPitchAndFamily & FIXED_PITCH) != 0;
    const double external = lead * ydpi * 100 / units - (internal > 0 ? internal : 0);
    dm->lNonLinearExtLeading = fixed || external < 0 ? 0 : Round(external * 16);
    dm->lNonLinearIntLeading = fixed ? 0 : Round(internal * 16);
    dm->lNonLinearMaxCharWidth = Round(Len(f.m, ifi.fwdMaxCharInc, 0) * 16);
    dm->lNonLinearAvgCharWidth = Round(Len(f.m, ifi.fwdAveCharWidth, 0) * 16);
    dm->lMinD = dm->lD;
}

}  // namespace

PIFIMETRICS pdlQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG iFace, ULONG_PTR *pid) {
    if (!ValidatePDEV(dhpdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const PDEV *pdev = reinterpret_cast<const PDEV *>(dhpdev);
    if (pid != nullptr)
        *pid = 0;
    if (iFace == 0)
        return reinterpret_cast<PIFIMETRICS>(static_cast<ULONG_PTR>(FontRowCount(pdev)));
    const FONTLISTENTRY *row = FontRow(pdev, iFace);
    if (row == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return const_cast<IFIMETRICS *>(RecordIfi(row->lpRecord));
}

PVOID pdlQueryFontTree(DHPDEV dhpdev, ULONG_PTR, ULONG iFace, ULONG iMode, ULONG_PTR *pid) {
    if (!ValidatePDEV(dhpdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PDEV *pdev = reinterpret_cast<PDEV *>(dhpdev);
    const FONTLISTENTRY *row = FontRow(pdev, iFace);
    if (row == nullptr || (iMode != QFT_KERNPAIRS && iMode != QFT_GLYPHSET)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (pid != nullptr)
        *pid = 0;
    if (iMode == QFT_KERNPAIRS) {
        const BYTE *rec = row->lpRecord;
        if (RdU32(rec + DFR_KERN_COUNT) == 0)
            return nullptr;
        return const_cast<BYTE *>(rec + RdU32(rec + DFR_KERN_PAIRS));
    }
    return GlyphTree(pdev, *row);
}

LONG pdlQueryFontData(DHPDEV dhpdev, FONTOBJ *pfo, ULONG iMode, HGLYPH hg, GLYPHDATA *pgd, PVOID pv,
                      ULONG cjSize) {
    Face f;
    if (!OpenFace(dhpdev, pfo, &f))
        return -1;
    switch (iMode) {
    case QFD_GLYPHANDBITMAP: {
        if (pgd == nullptr)
            return 0;
        const LONG advance = DeviceAdvance(f, NotionalAdvance(f, hg, true));
        *pgd = GLYPHDATA{};
        pgd->hg = hg;
        pgd->fxD = advance;
        pgd->fxA = 0;
        pgd->fxAB = advance;
        // The ink reaches from the font box's top to its bottom, up from
        // the baseline.
        const RECTL &box = f.ifi->rclFontBox;
        pgd->fxInkTop = WholePixel((box.top >= 0 ? 16 : -16) * Len(f.m, 0, box.top));
        pgd->fxInkBottom = WholePixel((box.bottom >= 0 ? 16 : -16) * Len(f.m, 0, box.bottom));
        const Vec dir = Map(f.m, 1, 0);
        const double l = Len(dir);
        if (l > 0) {
            const double px = advance / 16.0;
            pgd->ptqD.x = static_cast<LONGLONG>(std::llround(px * dir.x / l * 4294967296.0));
            pgd->ptqD.y = static_cast<LONGLONG>(std::llround(px * dir.y / l * 4294967296.0));
        }
        return 0;
    }
    case QFD_MAXEXTENTS:
        // Written only into a buffer that holds it; the size is the
        // answer either way.
        if (pv != nullptr && cjSize >= sizeof(FD_DEVICEMETRICS))
            DeviceMetrics(f, static_cast<FD_DEVICEMETRICS *>(pv));
        return sizeof(FD_DEVICEMETRICS);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
}

ULONG pdlGetGlyphMode(DHPDEV, FONTOBJ *) { return FO_GLYPHBITS; }

LONG DeviceGlyphAdvance(PDEV *pdev, FONTOBJ *pfo, HGLYPH hg, bool zero) {
    Face f;
    if (zero || !OpenFace(reinterpret_cast<DHPDEV>(pdev), pfo, &f))
        return 0;
    return DeviceAdvance(f, NotionalAdvance(f, hg, false));
}

BOOL pdlQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ *pfo, ULONG iMode, HGLYPH *phg, PVOID pvWidths,
                           ULONG cGlyphs) {
    if (iMode != QAW_GETWIDTHS && iMode != QAW_GETEASYWIDTHS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Face f;
    if (!OpenFace(dhpdev, pfo, &f))
        return FALSE;
    if (cGlyphs != 0 && (phg == nullptr || pvWidths == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A width of 4096 pixels or more does not fit the 16 bits of the
    // answer: it is given as 0xFFFF and the call answers FALSE, so that the
    // engine takes that glyph's advance from its metrics (slot 9, mode 1),
    // which hold any width.
    auto *out = static_cast<USHORT *>(pvWidths);
    BOOL all = TRUE;
    for (ULONG i = 0; i < cGlyphs; ++i) {
        const LONG w = DeviceAdvance(f, NotionalAdvance(f, phg[i], false));
        all = all && w <= 0xFFFF;
        out[i] = static_cast<USHORT>(std::min<LONG>(w, 0xFFFF));
    }
    return all;
}

}  // namespace pcl
