// Text the engine draws itself: strings laid out for text calls, and
// glyph bitmaps drawn on engine bitmaps (EngTextOut).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "draw.h"
#include "fontimpl.h"
#include "plat/base.h"

namespace plat {

using namespace eng;

namespace {

LONG Clamp(double v) { return static_cast<LONG>(std::clamp<double>(std::lround(v), -0x3FFFFFFF, 0x3FFFFFFF)); }

void Grow(RECTL &r, double x, double y, bool &first) {
    const LONG ix = Clamp(std::floor(x)), iy = Clamp(std::floor(y));
    const LONG ax = Clamp(std::ceil(x)), ay = Clamp(std::ceil(y));
    if (first) {
        r = RECTL{ix, iy, ax, ay};
        first = false;
        return;
    }
    r.left = std::min(r.left, ix);
    r.top = std::min(r.top, iy);
    r.right = std::max(r.right, ax);
    r.bottom = std::max(r.bottom, ay);
}

}  // namespace

bool BuildTextRun(const Font &font, POINTL origin, const WCHAR *text, ULONG count, const LONG *dx, FLONG options,
                  TextRun &run) {
    run = TextRun{};
    if ((count && !text) || count > 0x100000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::vector<LaidGlyph> laid = font.Layout(origin, text, count, dx, options);
    const XFORML m = font.transform();
    const double len = std::sqrt(double{m.eM11} * m.eM11 + double{m.eM12} * m.eM12);
    const double ux = len > 0 ? m.eM11 / len : 1, uy = len > 0 ? m.eM12 / len : 0;
    // Across the baseline, towards the descent.
    const double side = std::sqrt(double{m.eM21} * m.eM21 + double{m.eM22} * m.eM22);
    const double vx = side > 0 ? m.eM21 / side : 0, vy = side > 0 ? m.eM22 / side : 1;
    const FontMetrics &t = font.metrics();

    run.glyphs.reserve(laid.size());
    for (const LaidGlyph &g : laid) {
        GLYPHPOS p{};
        p.hg = g.hg;
        p.ptl = g.pos;
        run.glyphs.push_back(p);
    }
    if (text) run.chars.assign(text, count);
    if (!dx) run.accel |= SO_FLAG_DEFAULT_PLACEMENT;
    if (options & TEXT_GLYPH_INDEX) run.accel |= SO_GLYPHINDEX_TEXT;
    const bool horizontal = uy == 0, vertical = ux == 0;
    if (horizontal) run.accel |= SO_HORIZONTAL;
    if (vertical) run.accel |= SO_VERTICAL;
    if ((horizontal && ux < 0) || (vertical && uy < 0)) run.accel |= SO_REVERSED;
    const IFIMETRICS *ifi = font.ifi();
    if (!dx && (horizontal || vertical) && ifi && (ifi->jWinPitchAndFamily & 3) == FIXED_PITCH && !laid.empty()) {
        // A fixed increment only where every glyph steps by it: a
        // fixed-pitch face may hold glyphs of no width, and its pitch need
        // not be a whole number of pixels.
        const LONG inc = font.Advance(laid.front().hg) / 16;
        const LONG step = (run.accel & SO_REVERSED) != 0 ? -inc : inc;
        bool even = true;
        for (size_t i = 1; i < laid.size() && even; ++i)
            even = (vertical ? laid[i].pos.y - laid[i - 1].pos.y : laid[i].pos.x - laid[i - 1].pos.x) == step;
        if (even) run.charInc = static_cast<ULONG>(inc);
    }
    run.codePage = ifi && ifi->jWinCharSet == SYMBOL_CHARSET ? 0 : 1252;

    // The box: from the first origin to the end of the last advance,
    // ascent to descent.
    double along = 0;
    if (!laid.empty()) {
        const LaidGlyph &last = laid.back();
        // Origins may lie at both ends of the int range: their difference
        // is taken in doubles.
        along = (static_cast<double>(last.pos.x) - origin.x) * ux +
                (static_cast<double>(last.pos.y) - origin.y) * uy +
                (dx ? dx[laid.size() - 1] : font.Advance(last.hg) / 16.0);
    }
    bool first = true;
    for (double a : {0.0, along})
        for (double s : {-static_cast<double>(t.ascent), static_cast<double>(t.descent)})
            Grow(run.box, origin.x + a * ux + s * vx, origin.y + a * uy + s * vy, first);
    // Ink may reach past the advances and the cell (slanted and
    // emboldened glyphs, accents).
    const LONG margin = std::max<LONG>(t.height, 1) / 2 + t.maxCharWidth / 2 + 2;
    run.reach = RECTL{run.box.left - margin, run.box.top - margin, run.box.right + margin, run.box.bottom + margin};

    // Underline and strike-out along a baseline that runs to the right.
    if (horizontal && ux > 0 && along > 0) {
        const LONG x0 = origin.x, x1 = Clamp(origin.x + along);
        if (t.underlined)
            run.extra.push_back(RECTL{x0, origin.y + t.underlinePosition, x1,
                                      origin.y + t.underlinePosition + t.underlineThickness});
        if (t.struckOut)
            run.extra.push_back(RECTL{x0, origin.y + t.strikeOutPosition, x1,
                                      origin.y + t.strikeOutPosition + t.strikeOutThickness});
    }
    for (const RECTL &r : run.extra) {
        run.reach.left = std::min(run.reach.left, r.left);
        run.reach.top = std::min(run.reach.top, r.top);
        run.reach.right = std::max(run.reach.right, r.right);
        run.reach.bottom = std::max(run.reach.bottom, r.bottom);
    }
    run.extra.push_back(RECTL{0, 0, 0, 0});
    return true;
}

std::shared_ptr<Font> SplitLinkedGlyphs(const Font &font, TextRun &run, TextRun &linked) {
    auto isLinked = [](const GLYPHPOS &g) { return (g.hg & kLinkedGlyph) != 0; };
    if (!font.isDevice() || std::none_of(run.glyphs.begin(), run.glyphs.end(), isLinked)) return nullptr;
    std::shared_ptr<Font> tt = font.impl().Linked();
    if (!tt) return nullptr;
    TextRun own;
    for (TextRun *part : {&own, &linked}) {
        *part = TextRun{};
        // Each part has gaps where the other's glyphs stand: every glyph is
        // placed where the layout put it.
        part->accel = run.accel & ~SO_FLAG_DEFAULT_PLACEMENT;
        part->box = run.box;
        part->reach = run.reach;
        part->extra = run.extra;
    }
    own.codePage = run.codePage;
    const IFIMETRICS *ifi = tt->ifi();
    linked.codePage = ifi && ifi->jWinCharSet == SYMBOL_CHARSET ? 0 : 1252;
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
        GLYPHPOS g = run.glyphs[i];
        TextRun &to = isLinked(g) ? linked : own;
        g.hg &= ~kLinkedGlyph;
        to.glyphs.push_back(g);
        if (i < run.chars.size()) to.chars.push_back(run.chars[i]);
    }
    run = std::move(own);
    return tt;
}

BOOL DrawText(SURFOBJ *pso, const Font &font, POINTL origin, const WCHAR *text, ULONG count, const LONG *dx,
              FLONG options, CLIPOBJ *pco, BRUSHOBJ *fore, BRUSHOBJ *opaque, const RECTL *opaqueRect, MIX mix) {
    TextRun run;
    if (!BuildTextRun(font, origin, text, count, dx, options, run)) return FALSE;
    StrObjDesc d;
    d.glyphs = run.glyphs.data();
    d.count = static_cast<ULONG>(run.glyphs.size());
    d.chars = run.chars.empty() ? nullptr : run.chars.data();
    d.flAccel = run.accel;
    d.ulCharInc = run.charInc;
    d.rclBkGround = run.box;
    d.codePage = run.codePage;
    STROBJ *str = CreateStrObj(d);
    if (!str) return FALSE;
    RECTL opq = opaqueRect ? *opaqueRect : RECTL{};
    POINTL org{0, 0};
    BOOL ok = EngTextOut(pso, str, font.fontObj(), pco, run.extra.data(), opaqueRect ? &opq : nullptr, fore, opaque,
                         &org, mix);
    DeleteStrObj(str);
    return ok;
}

}  // namespace plat

using namespace plat;
using namespace plat::eng;

namespace {

// A glyph's ink written straight into the rows of a 1-bit surface, inside
// `clip` (within the surface): pixel value `pixel` where the glyph has ink.
void PutGlyph(const Bits &b, const RECTL &clip, LONG x0, LONG y0, const GLYPHBITS *gb, ULONG pixel) {
    const LONG cx = gb->sizlBitmap.cx, cy = gb->sizlBitmap.cy;
    const int64_t stride = (int64_t{cx} + 7) / 8;
    const int64_t left = std::max<int64_t>(x0, clip.left), right = std::min<int64_t>(int64_t{x0} + cx, clip.right);
    const int64_t top = std::max<int64_t>(y0, clip.top), bottom = std::min<int64_t>(int64_t{y0} + cy, clip.bottom);
    if (left >= right || top >= bottom) return;
    const int64_t first = (left - x0) / 8, last = (right - 1 - x0) / 8;
    // The glyph's bytes cut at the clip's edges.
    const unsigned firstMask = 0xFFu >> (left - x0 - 8 * first) & 0xFFu << (first == last ? x0 + 8 * last + 8 - right : 0);
    const unsigned lastMask = 0xFFu << (x0 + 8 * last + 8 - right) & 0xFF;
    // Glyph byte i lands across row bytes at + i and at + i + 1.  Only
    // pixels inside the clip are written, so a row byte that takes ink
    // lies in the row.
    const int64_t at = x0 >= 0 ? x0 / 8 : (int64_t{x0} - 7) / 8;
    const int shift = static_cast<int>(x0 - at * 8);
    const bool set = (pixel & 1) != 0;
    // A glyph row of at most seven bytes whose eight row bytes from its
    // first lie in the row goes in as one word (the pixels run big-endian,
    // the word is read and written little-endian).
    const int64_t bytes = last - first + 1;
    if (bytes <= 7 && at + first >= 0 && at + first + 8 <= (int64_t{b.cx} + 7) / 8) {
        // The row's glyph bytes as the word's top bytes, cut at the clip.
        uint64_t mask = 0;
        for (int64_t i = first; i <= last; ++i) mask = mask << 8 | (i == first ? firstMask : i == last ? lastMask : 0xFF);
        const int up = static_cast<int>(64 - 8 * bytes);
        mask <<= up;
        const int64_t glyphBytes = stride * cy;
        for (int64_t y = top; y < bottom; ++y) {
            const int64_t from = (y - y0) * stride + first;
            uint64_t ink = 0, word;
            if (from + 8 <= glyphBytes) {
                std::memcpy(&ink, gb->aj + from, sizeof ink);
                ink = __builtin_bswap64(ink);
            } else {
                for (int64_t i = 0; i < bytes; ++i) ink = ink << 8 | gb->aj[from + i];
                ink <<= up;
            }
            const uint64_t pixels = __builtin_bswap64((ink & mask) >> shift);
            BYTE *dst = b.row(static_cast<LONG>(y)) + at + first;
            std::memcpy(&word, dst, sizeof word);
            word = set ? word | pixels : word & ~pixels;
            std::memcpy(dst, &word, sizeof word);
        }
        return;
    }
    for (int64_t y = top; y < bottom; ++y) {
        const BYTE *src = gb->aj + (y - y0) * stride;
        BYTE *dst = b.row(static_cast<LONG>(y));
        unsigned carry = 0;  // what the glyph byte before reaches into the next row byte
        auto step = [&](int64_t i, unsigned ink) {
            const unsigned pixels = carry | ink >> shift;
            carry = ink << (8 - shift) & 0xFF;
            if (pixels) dst[at + i] = static_cast<BYTE>(set ? dst[at + i] | pixels : dst[at + i] & ~pixels);
        };
        step(first, src[first] & firstMask);
        for (int64_t i = first + 1; i < last; ++i) step(i, src[i]);
        if (last > first) step(last, src[last] & lastMask);
        step(last + 1, 0);
    }
}

}  // namespace

extern "C" BOOL EngTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
                           RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix) {
    if (!pso || !pstro || !pfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (IsDeviceSurface(pso)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    Bits bits;
    if (!GetBits(pso, bits)) return FALSE;
    POINTL org = pptlOrg ? *pptlOrg : POINTL{0, 0};
    BOOL ok = TRUE;
    if (prclOpaque && pboOpaque && !Empty(Ordered(*prclOpaque))) {
        RECTL r = Ordered(*prclOpaque);
        ok = EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &r, nullptr, nullptr, pboOpaque, &org, 0xF0F0) && ok;
    }
    ULONG rop2 = mix & 0xFF;
    if (rop2 < 1 || rop2 > 16) rop2 = R2_COPYPEN;
    const ULONG rop3 = Rop2ToRop3(rop2);
    if (pboFore) {
        // The glyphs: the brush where a glyph has ink, the target elsewhere.
        // A solid brush copied onto a 1-bit surface inside at most a
        // rectangle goes straight into the rows.
        RECTL inside{0, 0, bits.cx, bits.cy};
        Ink ink;
        const bool direct = bits.bpp == 1 && rop3 == 0xF0 && pboFore->iSolidColor != BRUSHOBJ_NOT_SOLID &&
                            (!pco || pco->iDComplexity == DC_TRIVIAL ||
                             (pco->iDComplexity == DC_RECT && Intersect(pco->rclBounds, inside, inside))) &&
                            MakeInk(pboFore, &org, bits, SurfacePalette(pso), ink) && ink.solid;
        GLYPHPOS *pgp = pstro->pgp;
        ULONG n = pstro->cGlyphs;
        bool more = false;
        if (!pgp) {
            STROBJ_vEnumStart(pstro);
            more = STROBJ_bEnum(pstro, &n, &pgp);
        }
        for (;;) {
            for (ULONG i = 0; pgp && i < n; ++i) {
                const GLYPHBITS *gb = pgp[i].pgdf ? pgp[i].pgdf->pgb : nullptr;
                if (!gb) {
                    HGLYPH hg = pgp[i].hg;
                    GLYPHDATA *gd = nullptr;
                    if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&gd)) != 1 || !gd)
                        continue;
                    gb = gd->gdf.pgb;
                }
                const LONG cx = gb->sizlBitmap.cx, cy = gb->sizlBitmap.cy;
                if (cx <= 0 || cy <= 0) continue;
                if (direct) {
                    PutGlyph(bits, inside, pgp[i].ptl.x + gb->ptlOrigin.x, pgp[i].ptl.y + gb->ptlOrigin.y, gb,
                             ink.pixel);
                    continue;
                }
                const LONG stride = (cx + 7) / 8;
                HBITMAP hbm = EngCreateBitmap(SIZEL{cx, cy}, stride, BMF_1BPP, BMF_TOPDOWN,
                                              const_cast<BYTE *>(gb->aj));
                SURFOBJ *mask = hbm ? EngLockSurface(reinterpret_cast<HSURF>(hbm)) : nullptr;
                if (!mask) {
                    if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
                    ok = FALSE;
                    continue;
                }
                const LONG x = pgp[i].ptl.x + gb->ptlOrigin.x, y = pgp[i].ptl.y + gb->ptlOrigin.y;
                RECTL r{x, y, x + cx, y + cy};
                POINTL maskOrg{0, 0};
                ok = EngBitBlt(pso, nullptr, mask, pco, nullptr, &r, nullptr, &maskOrg, pboFore, &org,
                               (0xAA << 8) | rop3) &&
                     ok;
                EngUnlockSurface(mask);
                EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
            }
            if (!more) break;
            more = STROBJ_bEnum(pstro, &n, &pgp);
        }
        // Underlines and strike-outs.
        for (RECTL *r = prclExtra; r && (r->left || r->top || r->right || r->bottom); ++r) {
            RECTL e = Ordered(*r);
            if (Empty(e)) continue;
            ok = EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &e, nullptr, nullptr, pboFore, &org,
                           (rop3 << 8) | rop3) &&
                 ok;
        }
    }
    return ok;
}
