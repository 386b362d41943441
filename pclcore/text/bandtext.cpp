// Printer text on raster pages, printed in the order it was drawn.
#include "text/bandtext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitblt.h"
#include "core.h"
#include "output.h"
#include "primitives.h"

namespace pcl {
namespace {

// The printer sets its own glyphs on whole dots, a little apart from the
// engine's: their place reaches this many pixels beyond the engine's ink.
constexpr LONG kSlack = 2;

// Dots sent behind a text go out as this many rules at most; more (a
// slanting line, a curve) as raster of the dots.
constexpr size_t kMostRules = 8;

// One text call of the band: its place (whole bytes of the band's rows),
// the band's rows there as the call left them and with the text drawn,
// where its printer output acts, and where that output ends in the
// held-back stream, with the printer's state there.
struct BandText {
    BandText *lpEarlier;  // the band's text drawn before this one
    RECTL rcl;            // band pixels; left on a byte boundary
    RECTL rclWhitens;     // band pixels, inside the place (BandTextReach)
    RECTL rclHides;
    DWORD cbRow;
    bool fHere;  // its printer output goes out with this band
    bool fCovered;
    DWORD iStreamEnd;
    DWORD iLanguage;
    PCLCACHE cache;
    BYTE *lpLeft;   // the rows as the call left them
    BYTE *lpDrawn;  // and with its text drawn
};

BandText *&Head(PDEV *pdev) { return reinterpret_cast<BandText *&>(pdev->deferred.lpBandText); }

bool Empty(const RECTL &r) { return r.left >= r.right || r.top >= r.bottom; }

RECTL Intersection(const RECTL &a, const RECTL &b) {
    return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
}

BYTE *Place(SURFOBJ *band, const BandText &t, LONG y) {
    return static_cast<BYTE *>(band->pvScan0) + static_cast<ptrdiff_t>(y) * band->lDelta + t.rcl.left / 8;
}

void CopyOut(SURFOBJ *band, const BandText &t, BYTE *to) {
    for (LONG y = t.rcl.top; y < t.rcl.bottom; ++y, to += t.cbRow)
        std::memcpy(to, Place(band, t, y), t.cbRow);
}

// Whether what was drawn after the text, the printer's later text taken
// out, only blackened dots of its place (a band's 1 bits are white).
bool OnlyBlackened(SURFOBJ *band, const BandText &t) {
    const BYTE *drawn = t.lpDrawn;
    for (LONG y = t.rcl.top; y < t.rcl.bottom; ++y, drawn += t.cbRow) {
        const BYTE *now = Place(band, t, y);
        if (std::memcmp(now, drawn, t.cbRow) == 0)
            continue;
        BYTE whitened = 0;
        for (DWORD i = 0; i < t.cbRow; ++i)
            whitened |= static_cast<BYTE>(now[i] & ~drawn[i]);
        if (whitened != 0)
            return false;
    }
    return true;
}

// Where what was drawn after the text changed its place: the box of the
// changed bytes, widened by the printer's slack (its glyphs there are
// covered by what is sent again) and kept in the place.  Outside that box
// the text is taken out of the band, as from a place nothing changed, so
// that only the box goes out again and the printer's text shows around
// it.
RECTL TakeOutAround(SURFOBJ *band, const BandText &t) {
    LONG first = static_cast<LONG>(t.cbRow), last = -1, top = t.rcl.bottom, bottom = t.rcl.top;
    const BYTE *drawn = t.lpDrawn;
    for (LONG y = t.rcl.top; y < t.rcl.bottom; ++y, drawn += t.cbRow) {
        const BYTE *now = Place(band, t, y);
        for (LONG i = 0; i < static_cast<LONG>(t.cbRow); ++i)
            if (now[i] != drawn[i]) {
                first = std::min(first, i);
                last = std::max(last, i);
                top = std::min(top, y);
                bottom = y + 1;
            }
    }
    if (last < 0)
        return RECTL{};
    // Whole bytes of the box keep the band's pixels; every other byte of
    // the place is as the text drew it.
    const LONG from = std::max<LONG>(first * 8 - kSlack, 0) / 8;
    const LONG to = std::min<LONG>(((last + 1) * 8 + kSlack + 7) / 8, static_cast<LONG>(t.cbRow));
    const RECTL changed{t.rcl.left + from * 8, std::max(top - kSlack, t.rcl.top),
                        std::min(t.rcl.left + to * 8, t.rcl.right), std::min(bottom + kSlack, t.rcl.bottom)};
    const BYTE *left = t.lpLeft;
    for (LONG y = t.rcl.top; y < t.rcl.bottom; ++y, left += t.cbRow) {
        BYTE *now = Place(band, t, y);
        if (y < changed.top || y >= changed.bottom) {
            std::memcpy(now, left, t.cbRow);
        } else {
            std::memcpy(now, left, static_cast<size_t>(from));
            std::memcpy(now + to, left + to, t.cbRow - static_cast<size_t>(to));
        }
    }
    return changed;
}

// Clears the bits of pixels [from, to) of a row of the place.
void ClearSpan(BYTE *row, LONG from, LONG to) {
    for (LONG x = from; x < to;) {
        if (x % 8 == 0 && to - x >= 8) {
            row[x / 8] = 0;
            x += 8;
        } else {
            row[x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
            ++x;
        }
    }
}

// The dots drawn after a text, in rows of its place's bytes, 1 bits
// black; band rows [top, bottom) hold them all.
struct Dots {
    std::vector<BYTE> bits;
    LONG origin = 0;  // the place's top row
    DWORD cbRow = 0;
    LONG top = 0, bottom = 0;

    bool any() const { return top < bottom; }
    BYTE *Row(LONG y) { return bits.data() + static_cast<size_t>(y - origin) * cbRow; }
    const BYTE *Row(LONG y) const { return bits.data() + static_cast<size_t>(y - origin) * cbRow; }
    bool Blank(LONG y) const { return std::all_of(Row(y), Row(y) + cbRow, [](BYTE b) { return b == 0; }); }
};

// The dots of a text's own ink that what was drawn after it covered: the
// text's dots (black where it drew them) that lie, along a row or a
// column, inside a run of black dots with dots blackened later on both
// sides of them.  The printer's letters do not match the engine's glyphs,
// so a box or a line drawn over the text must keep these dots black
// itself rather than leave them to the printer's glyph.  1 bits mark
// them, in rows of the place's bytes.
std::vector<BYTE> CoveredInk(SURFOBJ *band, const BandText &t) {
    const size_t cb = t.cbRow, height = static_cast<size_t>(t.rcl.bottom - t.rcl.top);
    // Most text nothing is drawn over.
    size_t first = 0;
    while (first < height && std::memcmp(Place(band, t, t.rcl.top + static_cast<LONG>(first)),
                                         t.lpDrawn + first * cb, cb) == 0)
        ++first;
    if (first == height)
        return {};
    // Rows of whole words, 64 dots at a time down the columns; 1 bits:
    // dots black now, blackened later, the text's own ink, and those that
    // a run of black dots joins to a blackened dot above them.
    const size_t words = (cb + 7) / 8, n = height * words;
    std::vector<uint64_t> black(n, 0), later(n, 0), own(n, 0), above(n, 0);
    const auto load = [&](std::vector<uint64_t> &to, size_t y, const BYTE *from) {
        std::memcpy(to.data() + y * words, from, cb);
    };
    for (size_t y = 0; y < height; ++y) {
        load(black, y, Place(band, t, t.rcl.top + static_cast<LONG>(y)));
        load(later, y, t.lpDrawn + y * cb);
        load(own, y, t.lpLeft + y * cb);
        for (size_t w = y * words; w < (y + 1) * words; ++w) {
            const uint64_t now = black[w], drawn = later[w], left = own[w];
            black[w] = ~now;
            later[w] = drawn & ~now;
            own[w] = ~drawn & left & ~now;
            above[w] = later[w] | ((y > 0 ? above[w - words] : 0) & black[w]);
        }
    }
    // Up the columns: those joined to a blackened dot below them too.
    std::vector<BYTE> covered(height * cb, 0);
    std::vector<uint64_t> below(words, 0), row(words);
    for (size_t y = height; y-- > 0;) {
        for (size_t k = 0, w = y * words; k < words; ++k, ++w) {
            below[k] = later[w] | (below[k] & black[w]);
            row[k] = own[w] & above[w] & below[k];
        }
        std::memcpy(covered.data() + y * cb, row.data(), cb);
    }
    // Along the rows that hold blackened dots, likewise from the left and
    // from the right.
    const size_t width = cb * 8;
    std::vector<bool> fromLeft(width);
    const auto dot = [](const uint64_t *row, size_t x) {
        return (reinterpret_cast<const BYTE *>(row)[x / 8] & (0x80 >> (x % 8))) != 0;
    };
    for (size_t y = 0; y < height; ++y) {
        const uint64_t *l = later.data() + y * words, *b = black.data() + y * words, *o = own.data() + y * words;
        if (std::all_of(l, l + words, [](uint64_t v) { return v == 0; }))
            continue;
        for (size_t x = 0; x < width; ++x)
            fromLeft[x] = dot(l, x) || (x > 0 && fromLeft[x - 1] && dot(b, x));
        bool fromRight = false;
        for (size_t x = width; x-- > 0;) {
            fromRight = dot(l, x) || (fromRight && dot(b, x));
            if (fromRight && fromLeft[x] && dot(o, x))
                covered[y * cb + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    }
    return covered;
}

// Takes the text out of the band, keeping the dots drawn after it (those
// of its own ink they covered among them), and collects those of them its
// printer output would hide, but for those in `hidden` (band pixels).
Dots TakeOut(SURFOBJ *band, const BandText &t, const std::vector<RECTL> &hidden) {
    Dots dots;
    dots.origin = t.rcl.top;
    dots.cbRow = t.cbRow;
    const bool behind = !Empty(t.rclWhitens);
    const std::vector<BYTE> covered = CoveredInk(band, t);
    const BYTE *left = t.lpLeft, *drawn = t.lpDrawn;
    for (LONG y = t.rcl.top; y < t.rcl.bottom; ++y, left += t.cbRow, drawn += t.cbRow) {
        BYTE *now = Place(band, t, y);
        if (std::memcmp(now, drawn, t.cbRow) == 0) {
            std::memcpy(now, left, t.cbRow);
            continue;
        }
        BYTE *added = nullptr;
        if (behind) {
            if (dots.bits.empty()) {
                dots.bits.assign(static_cast<size_t>(t.rcl.bottom - t.rcl.top) * t.cbRow, 0);
                dots.top = y;
            }
            dots.bottom = y + 1;
            added = dots.Row(y);
        }
        // The band keeps the dots drawn later over the place as the call
        // left it.
        const BYTE *inkCovered = covered.empty() ? nullptr : covered.data() + static_cast<size_t>(y - t.rcl.top) * t.cbRow;
        for (DWORD i = 0; i < t.cbRow; ++i) {
            BYTE blackened = static_cast<BYTE>(drawn[i] & ~now[i]);
            if (inkCovered != nullptr)
                blackened |= inkCovered[i];
            now[i] = static_cast<BYTE>(left[i] & ~blackened);
            if (added != nullptr)
                added[i] = blackened;
        }
    }
    if (!dots.any())
        return dots;
    // Only where the text's printer output whitens.
    const LONG width = static_cast<LONG>(t.cbRow * 8);
    auto clear = [&](const RECTL &r) {
        for (LONG y = std::max(r.top, dots.top); y < std::min(r.bottom, dots.bottom); ++y)
            ClearSpan(dots.Row(y), std::clamp(r.left - t.rcl.left, 0, width),
                      std::clamp(r.right - t.rcl.left, 0, width));
    };
    const RECTL &w = t.rclWhitens;
    clear(RECTL{t.rcl.left, t.rcl.top, t.rcl.left + width, w.top});
    clear(RECTL{t.rcl.left, w.bottom, t.rcl.left + width, t.rcl.bottom});
    clear(RECTL{t.rcl.left, w.top, w.left, w.bottom});
    clear(RECTL{w.right, w.top, t.rcl.left + width, w.bottom});
    for (const RECTL &r : hidden)
        if (r.left < t.rcl.left + width && r.right > t.rcl.left && r.top < dots.bottom && r.bottom > dots.top)
            clear(r);
    while (dots.any() && dots.Blank(dots.top))
        ++dots.top;
    while (dots.any() && dots.Blank(dots.bottom - 1))
        --dots.bottom;
    return dots;
}

// The dots as rules (band pixels): each row's runs, a run continuing one
// of the same extent in the row above.  False when there are more than
// `most`.
bool AsRules(const BandText &t, const Dots &dots, size_t most, std::vector<RECTL> *rules) {
    rules->clear();
    const LONG width = static_cast<LONG>(t.cbRow * 8);
    for (LONG y = dots.top; y < dots.bottom; ++y) {
        const BYTE *row = dots.Row(y);
        auto black = [&](LONG x) { return (row[x / 8] & (0x80 >> (x % 8))) != 0; };
        for (LONG x = 0; x < width;) {
            if (x % 8 == 0 && row[x / 8] == 0) {
                x += 8;
                continue;
            }
            if (!black(x)) {
                ++x;
                continue;
            }
            LONG end = x + 1;
            while (end < width && black(end))
                ++end;
            const LONG left = t.rcl.left + x, right = t.rcl.left + end;
            auto above = std::find_if(rules->begin(), rules->end(), [&](const RECTL &r) {
                return r.bottom == y && r.left == left && r.right == right;
            });
            if (above != rules->end()) {
                above->bottom = y + 1;
            } else {
                if (rules->size() == most)
                    return false;
                rules->push_back(RECTL{left, y, right, y + 1});
            }
            x = end;
        }
    }
    return true;
}

bool Known(LONG v) { return v != PCL_CACHE_UNKNOWN; }

// Output sent at the end of the held-back stream, to be moved right
// behind the text's printer output: `send` writes it in the printer's
// state there, unturned, and the printer is left as the output after
// the text expects to find it.
template <class Send>
DeferredPiece SendBehind(PDEV *pdev, const BandText &t, Send send) {
    const DWORD language = pdev->iLanguage;
    const PCLCACHE cache = pdev->cache;
    const HPGLCACHE hpgl = pdev->hpgl;
    const DWORD objectFlags = PDEVF_OBJECT_STATE | PDEVF_OBJECT_ROP_SET;
    const DWORD flags = pdev->dwFlags & objectFlags;
    const DWORD end = pdev->deferred.cbUsed;

    pdev->iLanguage = t.iLanguage;
    pdev->cache = t.cache;
    const LONG direction = t.cache.iPrintDirection;
    const bool turned = Known(direction) && direction != 0;
    if (turned)
        SetPrintDirection(pdev, 0);
    pdev->dwFlags &= ~PDEVF_OBJECT_ROP_SET;
    send();
    pdev->dwFlags &= ~PDEVF_OBJECT_ROP_SET;
    if (Known(t.cache.stream.iLogicalOp))
        SetLogicalOperation(pdev, t.cache.stream.iLogicalOp);
    // Printer text leaves its cells' white alone unless told otherwise.
    const LONG transparency = t.cache.iSourceTransparency == 1 ? 1 : 0;
    if (pdev->cache.iSourceTransparency != t.cache.iSourceTransparency &&
        pdev->cache.iSourceTransparency != transparency)
        WriteFormat(pdev, PDL_PCL, "\x1b*v%dN", 1, transparency);
    if (Known(t.cache.iCursorX) && Known(t.cache.iCursorY) &&
        (pdev->cache.iCursorX != t.cache.iCursorX || pdev->cache.iCursorY != t.cache.iCursorY))
        MoveCursorXY(pdev, t.cache.iCursorX, t.cache.iCursorY);
    if (turned)
        SetPrintDirection(pdev, direction);
    pdlSetLanguage(pdev, t.iLanguage);
    const DeferredPiece piece{t.iStreamEnd, end, pdev->deferred.cbUsed};

    pdev->iLanguage = language;
    pdev->cache = cache;
    pdev->hpgl = hpgl;
    pdev->dwFlags = (pdev->dwFlags & ~objectFlags) | flags;
    return piece;
}

// Black rules over what the printer has (band pixels): by rows, each
// joined with the next when they touch.
void SendRules(PDEV *pdev, std::vector<RECTL> rules) {
    std::sort(rules.begin(), rules.end(), [](const RECTL &a, const RECTL &b) {
        return a.top != b.top ? a.top < b.top : a.bottom != b.bottom ? a.bottom < b.bottom : a.left < b.left;
    });
    pdlSetLanguage(pdev, PDL_PCL);
    // A solid black rule prints black in the text's logical operations
    // (the pattern alone, or the pattern or the source).
    const LONG rop = pdev->cache.stream.iLogicalOp;
    if (rop == 240 || rop == 252)
        pdev->dwFlags |= PDEVF_OBJECT_ROP_SET;
    BRUSHOBJ black{};
    for (size_t i = 0; i < rules.size();) {
        RECTL r = rules[i];
        for (++i; i < rules.size() && rules[i].top == r.top && rules[i].bottom == r.bottom && rules[i].left <= r.right;
             ++i)
            r.right = std::max(r.right, rules[i].right);
        const RECTL onPage{r.left, r.top + pdev->iBandTop, r.right, r.bottom + pdev->iBandTop};
        FillRect(pdev, &onPage, &black, nullptr);
    }
}

// Raster of just the dots, black over what the printer has.
void SendDotsRaster(PDEV *pdev, const BandText &t, const Dots &dots) {
    pdlSetLanguage(pdev, PDL_PCL);
    // The source alone: its black prints black whatever pattern the
    // text's output left selected (a grey one of grey text or of its grey
    // box would print the dots in its grey, its white dots erasing).
    SetLogicalOperation(pdev, 204);
    std::vector<BYTE> bits(dots.Row(dots.top), dots.Row(dots.bottom));
    for (BYTE &b : bits)
        b = static_cast<BYTE>(~b);
    SendDots(pdev, bits.data(), static_cast<LONG>(t.cbRow * 8), t.cbRow, dots.bottom - dots.top, t.rcl.left,
             dots.top + pdev->iBandTop);
}

// What of `r` the rectangles of `covered` leave, as far as that is a
// rectangle: each side they cover whole is cut off.
RECTL Uncovered(RECTL r, const std::vector<RECTL> &covered) {
    for (bool cut = true; cut && !Empty(r);) {
        cut = false;
        for (const RECTL &c : covered) {
            if (Empty(r))
                break;
            if (c.top <= r.top && c.bottom >= r.bottom) {
                if (c.left <= r.left && c.right > r.left)
                    r.left = c.right, cut = true;
                else if (c.right >= r.right && c.left < r.right)
                    r.right = c.left, cut = true;
            } else if (c.left <= r.left && c.right >= r.right) {
                if (c.top <= r.top && c.bottom > r.top)
                    r.top = c.bottom, cut = true;
                else if (c.bottom >= r.bottom && c.top < r.bottom)
                    r.bottom = c.top, cut = true;
            }
        }
    }
    return r;
}

// Where no dot drawn after `t` may go out behind it: what the printer's
// later output covers, and for text printed with an earlier band also
// where later text printed there may whiten.
const std::vector<RECTL> &Hidden(const BandText &t, const std::vector<RECTL> &covered,
                                 const std::vector<RECTL> &whitenedBefore, std::vector<RECTL> *hidden) {
    if (t.fHere || whitenedBefore.empty())
        return covered;
    *hidden = covered;
    hidden->insert(hidden->end(), whitenedBefore.begin(), whitenedBefore.end());
    return *hidden;
}

bool Crosses(const std::vector<RECTL> &a, const std::vector<RECTL> &b) {
    return std::any_of(a.begin(), a.end(), [&](const RECTL &r) {
        return std::any_of(b.begin(), b.end(), [&](const RECTL &c) { return !Empty(Intersection(r, c)); });
    });
}

// The rows of a place as the band has them before its text is taken out.
struct Saved {
    RECTL rcl;
    DWORD cbRow;
    std::vector<BYTE> rows;
};

Saved SaveRows(SURFOBJ *band, const BandText &t) {
    Saved s{t.rcl, t.cbRow, std::vector<BYTE>(static_cast<size_t>(t.rcl.bottom - t.rcl.top) * t.cbRow)};
    CopyOut(band, t, s.rows.data());
    return s;
}

// Sends `area` of the band again, with the places of the first `count`
// of `kept` (the latest drawn first) as they were before their text was
// taken out: what is sent behind text printed with an earlier band goes
// after the output of every earlier band, the printer's text of those
// places included, and must show that text rather than erase it.
BOOL SendBandAreaKeeping(PDEV *pdev, SURFOBJ *band, const RECTL &area, const std::vector<Saved> &kept,
                         size_t count) {
    const auto end = kept.begin() + static_cast<ptrdiff_t>(count);
    const bool touched =
        std::any_of(kept.begin(), end, [&](const Saved &s) { return !Empty(Intersection(s.rcl, area)); });
    if (!touched || band->lDelta <= 0)
        return SendBandArea(pdev, band, pdev->iBandTop, area);
    const LONG top = std::max<LONG>(area.top, 0), bottom = std::min(area.bottom, band->sizlBitmap.cy);
    if (top >= bottom)
        return TRUE;
    const size_t pitch = static_cast<size_t>(band->lDelta);
    const BYTE *from = static_cast<const BYTE *>(band->pvScan0) + static_cast<size_t>(top) * pitch;
    std::vector<BYTE> rows(from, from + static_cast<size_t>(bottom - top) * pitch);
    // The earliest drawn first, so that a later text's rows lie over it.
    for (auto s = std::make_reverse_iterator(end); s != kept.rend(); ++s) {
        const RECTL r = Intersection(Intersection(s->rcl, area), RECTL{0, top, band->sizlBitmap.cx, bottom});
        for (LONG y = r.top; y < r.bottom; ++y) {
            const BYTE *saved = s->rows.data() + static_cast<size_t>(y - s->rcl.top) * s->cbRow;
            BYTE *row = rows.data() + static_cast<size_t>(y - top) * pitch;
            for (LONG x = r.left; x < r.right; ++x) {
                const LONG i = x - s->rcl.left;
                const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
                row[x / 8] = static_cast<BYTE>((saved[i / 8] & (0x80 >> (i % 8))) != 0 ? row[x / 8] | bit
                                                                                        : row[x / 8] & ~bit);
            }
        }
    }
    SURFOBJ copy = *band;
    copy.pvScan0 = rows.data();
    copy.sizlBitmap.cy = bottom - top;
    return SendBandArea(pdev, &copy, pdev->iBandTop + top, RECTL{area.left, 0, area.right, bottom - top});
}

}  // namespace

void KeepBandText(PDEV *pdev, SURFOBJ *band, const BandTextReach &reach, const std::function<BOOL()> &draw) {
    const RECTL &ink = reach.ink;
    if (band == nullptr || band->pvScan0 == nullptr || band->iBitmapFormat != BMF_1BPP || Empty(ink))
        return;
    // The place: the ink and the slack around it, inside the band.
    const LONG left = static_cast<LONG>(std::max<int64_t>(int64_t{ink.left} - kSlack, 0));
    const LONG top = static_cast<LONG>(std::max<int64_t>(int64_t{ink.top} - kSlack, 0));
    const LONG right = static_cast<LONG>(std::min<int64_t>(int64_t{ink.right} + kSlack, band->sizlBitmap.cx));
    const LONG bottom = static_cast<LONG>(std::min<int64_t>(int64_t{ink.bottom} + kSlack, band->sizlBitmap.cy));
    if (left >= right || top >= bottom)
        return;
    const RECTL place{left / 8 * 8, top, right, bottom};
    const DWORD cbRow = static_cast<DWORD>((right + 7) / 8 - left / 8);
    const size_t rows = static_cast<size_t>(bottom - top);
    // Every field and byte of the copies is written below.
    auto *t = static_cast<BandText *>(PoolAllocRaw(pdev->lpPool, sizeof(BandText) + 2 * rows * cbRow));
    if (t == nullptr) {
        // Left to the printer alone; what is sent behind earlier text
        // must not pass its output.
        t = static_cast<BandText *>(PoolAlloc(pdev->lpPool, sizeof(BandText)));
        if (t != nullptr) {
            t->lpEarlier = Head(pdev);
            Head(pdev) = t;
        }
        return;
    }
    t->rcl = place;
    t->rclWhitens = Intersection(reach.whitens, place);
    t->rclHides = reach.here ? Intersection(reach.hides, place) : RECTL{};
    t->fHere = reach.here;
    t->cbRow = cbRow;
    t->lpLeft = reinterpret_cast<BYTE *>(t + 1);
    t->lpDrawn = t->lpLeft + rows * cbRow;
    CopyOut(band, *t, t->lpLeft);
    draw();
    CopyOut(band, *t, t->lpDrawn);
    t->fCovered = reach.covered;
    t->iStreamEnd = pdev->deferred.cbUsed;
    t->iLanguage = pdev->iLanguage;
    t->cache = pdev->cache;
    t->lpEarlier = Head(pdev);
    Head(pdev) = t;
}

void SettleBandText(PDEV *pdev, SURFOBJ *band) {
    std::vector<DeferredPiece> behind;
    // Band pixels the printer's output after the text sets whatever lies
    // below: the white boxes of later text and the places sent again.
    std::vector<RECTL> covered;
    // Where later text whose printer output went out with an earlier band
    // may whiten: that output lies between the output of earlier text
    // printed with an earlier band and the end of its stream, where what
    // is sent behind that text goes.
    std::vector<RECTL> whitenedBefore, hidden;
    // Rules of dots drawn after text, to go out behind `after` together:
    // dots of earlier text join them where no printer output between that
    // text and `after` may whiten them (`between`).
    struct Rules {
        const BandText *after = nullptr;
        std::vector<RECTL> rules, between;
    } pending;
    auto send = [&](const BandText &after, auto what) { behind.push_back(SendBehind(pdev, after, what)); };
    auto flush = [&] {
        if (!pending.rules.empty())
            send(*pending.after, [&] { SendRules(pdev, pending.rules); });
        pending = Rules{};
    };
    std::vector<RECTL> rules;
    // The places of text printed with an earlier band, before their text
    // was taken out, the latest drawn first.
    std::vector<Saved> printedBefore;
    // The latest first: a text is taken out of the band where what was
    // drawn after it, the printer's later text taken out, shows it as it
    // was drawn or with black dots added.
    for (const BandText *t = Head(pdev); t != nullptr; t = t->lpEarlier) {
        if (t->lpLeft == nullptr) {
            flush();
            continue;
        }
        const size_t saved = printedBefore.size();
        if (!t->fHere)
            printedBefore.push_back(SaveRows(band, *t));
        if (t->fCovered || !OnlyBlackened(band, *t)) {
            // What of its place (or of the part later drawing changed) the
            // printer's later output leaves goes out again as the band has
            // it.
            const RECTL changed = t->fCovered ? t->rcl : TakeOutAround(band, *t);
            if (const RECTL again = Uncovered(changed, covered); !Empty(again)) {
                flush();
                send(*t, [&] {
                    if (t->fHere)
                        SendBandArea(pdev, band, pdev->iBandTop, again);
                    else
                        SendBandAreaKeeping(pdev, band, again, printedBefore, saved);
                });
                pending.after = t;
                covered.push_back(changed);
            }
        } else if (const Dots dots = TakeOut(band, *t, Hidden(*t, covered, whitenedBefore, &hidden)); dots.any()) {
            if (!AsRules(*t, dots, kMostRules, &rules)) {
                flush();
                send(*t, [&] { SendDotsRaster(pdev, *t, dots); });
                pending.after = t;
            } else if (pending.after == nullptr || Crosses(rules, pending.between)) {
                flush();
                pending.after = t;
                pending.rules = rules;
            } else {
                pending.rules.insert(pending.rules.end(), rules.begin(), rules.end());
            }
        }
        if (pending.after != nullptr && !Empty(t->rclWhitens))
            pending.between.push_back(t->rclWhitens);
        if (!Empty(t->rclHides))
            covered.push_back(t->rclHides);
        if (!t->fHere && !Empty(t->rclWhitens))
            whitenedBefore.push_back(t->rclWhitens);
    }
    flush();
    // All moved at once: the stream is laid out anew once, however many
    // places went out again.
    MoveDeferredBack(pdev, behind);
    DropBandText(pdev);
}

void DropBandText(PDEV *pdev) {
    while (BandText *t = Head(pdev)) {
        Head(pdev) = t->lpEarlier;
        PoolFree(pdev->lpPool, t);
    }
}

}  // namespace pcl
