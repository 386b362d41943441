// Clip regions: the engine's CLIPOBJs and their enumeration.

#include <algorithm>
#include <atomic>

#include "draw.h"
#include "plat/base.h"

namespace plat::eng {

namespace {

// Builds clip regions, hands out their rectangles in a chosen order and turns them into paths.
// Rectangles from a caller pass through BandedUnion, which makes them disjoint rows, and then
// SetShape, which picks the complexity codes and bounds. A complex region keeps its rows in rects,
// while a single rectangle or an empty region lives in rclBounds alone, so readers test
// iDComplexity first. The enumeration's list and position sit in the Clip itself, so
// CLIPOBJ_cEnumStart has to run before CLIPOBJ_bEnum and a clip carries one enumeration at a time.
std::atomic<ULONG> g_clipUniq{1};

// Expects rects straight from BandedUnion, disjoint and without empty ones, because their number
// alone decides the shape.
void SetShape(Clip *c) {
    if (c->rects.size() == 1) {
        c->iDComplexity = DC_RECT;
        c->iFComplexity = FC_RECT;
        c->rclBounds = c->rects[0];
        c->rects.clear();
        return;
    }
    if (c->rects.empty()) {
        // Nothing may be drawn: a rectangle clip with empty bounds.
        c->iDComplexity = DC_RECT;
        c->iFComplexity = FC_RECT;
        c->rclBounds = RECTL{0, 0, 0, 0};
        return;
    }
    c->iDComplexity = DC_COMPLEX;
    c->iFComplexity = c->rects.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
    // Start from a real rectangle, not from zeros, or the origin would be pulled into the bounds.
    RECTL b = c->rects.front();
    for (const RECTL &r : c->rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    c->rclBounds = b;
}

// The clip comes back registered but still trivial; whoever fills rects must call SetShape
// afterwards.
Clip *NewClip() {
    auto *c = new Clip;
    c->iUniq = g_clipUniq.fetch_add(1);
    c->iDComplexity = DC_TRIVIAL;
    c->iFComplexity = FC_RECT;
    c->iMode = TC_RECTANGLES;
    c->rclBounds = RECTL{0, 0, 0, 0};
    RegisterObject(c);
    return c;
}

}  // namespace

// Touching edges do not overlap: right 10 against left 10 gives false. out is written even then,
// with edges that enclose nothing.
bool Intersect(const RECTL &a, const RECTL &b, RECTL &out) {
    out.left = std::max(a.left, b.left);
    out.top = std::max(a.top, b.top);
    out.right = std::min(a.right, b.right);
    out.bottom = std::min(a.bottom, b.bottom);
    return !Empty(out);
}

// Cuts the plane into bands at each distinct top and bottom, merges the spans inside each band,
// then joins equal neighbours. (0,0,10,10) and (5,5,15,15) give bands at 0, 5, 10 and 15, with
// spans 0-10, 0-15 and 5-15.
std::vector<RECTL> BandedUnion(const std::vector<RECTL> &in) {
    std::vector<LONG> ys;
    for (const RECTL &r : in) {
        if (Empty(r)) continue;
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    std::vector<RECTL> out;
    size_t prevFirst = 0, prevCount = 0;  // the last band written
    std::vector<std::pair<LONG, LONG>> spans;
    // Written as i + 1 < size so that an empty ys does not wrap below zero.
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        LONG y0 = ys[i], y1 = ys[i + 1];
        spans.clear();
        // Every edge is in ys, so a rectangle either covers the whole band or misses it.
        for (const RECTL &r : in)
            if (!Empty(r) && r.top <= y0 && r.bottom >= y1) spans.emplace_back(r.left, r.right);
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<LONG, LONG>> merged;
        for (auto s : spans) {
            // Sorted spans need comparing with the last one only. Touching spans join as well: 0-5
            // and 5-9 become 0-9.
            if (!merged.empty() && s.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, s.second);
            else
                merged.push_back(s);
        }
        if (merged.empty()) {
            // A gap ends the run, so the next band starts new rectangles even if its spans match.
            prevCount = 0;
            continue;
        }
        // A band that continues the last one with the same spans grows it.
        bool same = prevCount == merged.size() && out[prevFirst].bottom == y0;
        for (size_t k = 0; same && k < merged.size(); ++k)
            same = out[prevFirst + k].left == merged[k].first && out[prevFirst + k].right == merged[k].second;
        if (same) {
            for (size_t k = 0; k < merged.size(); ++k) out[prevFirst + k].bottom = y1;
            continue;
        }
        prevFirst = out.size();
        prevCount = merged.size();
        for (auto s : merged) out.push_back(RECTL{s.first, y0, s.second, y1});
    }
    return out;
}

// True with an empty out means there is nothing to draw, which differs from false, the failure for
// an unknown complex clip.
bool ClipRects(const CLIPOBJ *pco, const RECTL &limit, std::vector<RECTL> &out) {
    out.clear();
    RECTL r;
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        if (!Empty(limit)) out.push_back(limit);
        return true;
    }
    if (pco->iDComplexity == DC_RECT) {
        if (Intersect(pco->rclBounds, limit, r)) out.push_back(r);
        return true;
    }
    // The rows are not in the public record, so a complex clip must be a registered one.
    Clip *c = AsClip(pco);
    if (!c) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!Intersect(pco->rclBounds, limit, r)) return true;
    for (const RECTL &cr : c->rects)
        if (Intersect(cr, limit, r)) out.push_back(r);
    return true;
}

}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

CLIPOBJ *EngCreateClip() { return NewClip(); }

void EngDeleteClip(CLIPOBJ *pco) {
    Clip *c = AsClip(pco);
    if (!c) return;
    // Leave the registry before the memory goes, so that AsClip cannot find a freed object.
    UnregisterObject(c);
    c->signature = 0;
    delete c;
}

// Takes a snapshot into order and rewinds, dropping any unfinished enumeration. The list is ready
// even when the result is CLIPOBJ_ENUM_LIMIT, which only says that it exceeds cLimit.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ *pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit) {
    (void)bAll;  // the region's bounds are the drawing's: every rectangle counts
    Clip *c = AsClip(pco);
    if (!c || iType != CT_RECTANGLES || iDirection > CD_ANY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    c->order.clear();
    c->next = 0;
    if (c->iDComplexity != DC_COMPLEX) {
        if (!Empty(c->rclBounds)) c->order.push_back(c->rclBounds);
    } else {
        // Rows in the order asked, each row's rectangles left to right or
        // right to left.
        bool up = iDirection == CD_RIGHTUP || iDirection == CD_LEFTUP;
        bool left = iDirection == CD_LEFTDOWN || iDirection == CD_LEFTUP;
        const std::vector<RECTL> &rs = c->rects;
        std::vector<std::pair<size_t, size_t>> rows;  // [first, end)
        for (size_t i = 0; i < rs.size();) {
            size_t j = i;
            while (j < rs.size() && rs[j].top == rs[i].top) ++j;
            rows.emplace_back(i, j);
            i = j;
        }
        // Reversing whole rows leaves the order inside a row to the left flag. Rows {A B} and {C}
        // come out as C A B for CD_RIGHTUP and C B A for CD_LEFTUP.
        if (up) std::reverse(rows.begin(), rows.end());
        for (auto [first, end] : rows) {
            if (left)
                for (size_t k = end; k-- > first;) c->order.push_back(rs[k]);
            else
                for (size_t k = first; k < end; ++k) c->order.push_back(rs[k]);
        }
    }
    ULONG n = static_cast<ULONG>(c->order.size());
    return n <= cLimit ? n : CLIPOBJ_ENUM_LIMIT;
}

// TRUE means more rectangles remain, so the last batch arrives with FALSE and its count must still
// be read. Five rectangles with room for two come as 2, 2 and 1.
BOOL CLIPOBJ_bEnum(CLIPOBJ *pco, ULONG cj, ULONG *pul) {
    Clip *c = AsClip(pco);
    if (!c || !pul || cj < sizeof(ULONG)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto *er = reinterpret_cast<ENUMRECTS *>(pul);
    size_t room = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
    size_t left = c->order.size() - c->next;
    size_t n = std::min(room, left);
    er->c = static_cast<ULONG>(n);
    for (size_t i = 0; i < n; ++i) er->arcl[i] = c->order[c->next + i];
    c->next += n;
    // Room for none would never finish: report the end.
    if (room == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return c->next < c->order.size() ? TRUE : FALSE;
}

// Each rectangle becomes a closed figure of its own, with the close supplying the left edge. An
// empty region gives a path without figures. The caller owns the path.
PATHOBJ *CLIPOBJ_ppoGetPath(CLIPOBJ *pco) {
    std::vector<RECTL> rects;
    if (!pco) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (pco->iDComplexity == DC_COMPLEX) {
        Clip *c = AsClip(pco);
        if (!c) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        rects = c->rects;
    } else if (!Empty(pco->rclBounds)) {
        rects.push_back(pco->rclBounds);
    }
    PATHOBJ *ppo = EngCreatePath();
    if (!ppo) return nullptr;
    // 28.4 holds coordinates up to 2^27.
    auto fx = [](LONG v) { return std::clamp<LONG>(v, -(1 << 26), 1 << 26) * 16; };
    for (const RECTL &r : rects) {
        // Coordinates are clamped to 2^26 before the multiplication by 16, so the result stays
        // within 2^30 and fits a LONG; 10 becomes 160.
        POINTFIX pts[3] = {{fx(r.right), fx(r.top)}, {fx(r.right), fx(r.bottom)}, {fx(r.left), fx(r.bottom)}};
        if (!PATHOBJ_bMoveTo(ppo, POINTFIX{fx(r.left), fx(r.top)}) ||
            !PATHOBJ_bPolyLineTo(ppo, pts, 3) || !PATHOBJ_bCloseFigure(ppo)) {
            EngDeletePath(ppo);
            return nullptr;
        }
    }
    return ppo;
}

}  // extern "C"

namespace plat {

// A count of zero makes a clip that lets nothing through, not a trivial one.
CLIPOBJ *CreateClip(const RECTL *rects, ULONG count) {
    if (count && !rects) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<RECTL> in;
    for (ULONG i = 0; i < count; ++i) {
        RECTL r = rects[i];
        // Put the edges in order first, as BandedUnion would drop a reversed rectangle as empty.
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        in.push_back(r);
    }
    Clip *c = NewClip();
    c->rects = BandedUnion(in);
    SetShape(c);
    return c;
}

// rect is in the coordinates of pco; the offset moves the result afterwards. Clip (0,0,100,100),
// rect (50,50,200,200) and offset (-50,-50) give (0,0,50,50).
CLIPOBJ *CreateClipIntersection(const CLIPOBJ *pco, const RECTL &rect, POINTL offset) {
    std::vector<RECTL> rects;
    if (!eng::ClipRects(pco, rect, rects)) return nullptr;
    for (RECTL &r : rects) {
        r.left += offset.x;
        r.right += offset.x;
        r.top += offset.y;
        r.bottom += offset.y;
    }
    Clip *c = NewClip();
    // Band again, because cutting can make different rows equal: spans 0-10 and 0-20 cut at 10
    // join into one rectangle.
    c->rects = BandedUnion(rects);
    SetShape(c);
    return c;
}

// A trivial clip and an empty region both give TRUE with an empty list; iDComplexity tells them
// apart.
BOOL GetClipRects(const CLIPOBJ *pco, std::vector<RECTL> *rects) {
    if (!pco || !rects) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pco->iDComplexity == DC_TRIVIAL) {
        rects->clear();
        return TRUE;
    }
    // This is 2^30 - 1, so even the width of the limit, 2147483646, fits a LONG.
    constexpr LONG kAll = 0x3FFFFFFF;
    return eng::ClipRects(pco, RECTL{-kAll, -kAll, kAll, kAll}, *rects) ? TRUE : FALSE;
}

}  // namespace plat
