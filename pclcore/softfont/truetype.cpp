// The TrueType file reader of the download.  A font file is outside input
// (an application's font, a document's embedded one): each offset and
// length is checked against the image before anything is read there.
#include "softfont/truetype.h"

#include "plat/base.h"

namespace pcl {
namespace {

// Turns a TrueType file, or one member of a collection, into a TTFONT and answers character,
// outline and width lookups on it. ReadTrueTypeFont comes first: it finds the font's directory,
// notes where the known tables lie, checks the sizes of those it needs and picks a cmap subtable.
// CharToGlyph, GlyphData and GlyphAdvance lean on those checks and read without repeating them, so
// they need a TTFONT that was read successfully. The TTFONT points into the caller's image rather
// than copying it, so the image must outlive it.
inline DWORD Be16(const BYTE *p) { return (DWORD{p[0]} << 8) | p[1]; }
// Each shifted byte is widened first; as a plain int, a top byte of 0x80 or more would be shifted
// into the sign bit.
inline DWORD Be32(const BYTE *p) { return (DWORD{p[0]} << 24) | (DWORD{p[1]} << 16) | (DWORD{p[2]} << 8) | p[3]; }

// Packs the first letter into the top byte, so the result compares directly with a Be32 read:
// "head" gives 0x68656164. The BYTE casts keep a signed char from spreading its sign bit.
constexpr DWORD Tag(char a, char b, char c, char d) {
    return (DWORD(BYTE(a)) << 24) | (DWORD(BYTE(b)) << 16) | (DWORD(BYTE(c)) << 8) | DWORD(BYTE(d));
}

// Must stay in the order of TrueTypeTable, since ReadDirectory uses one index for both this array
// and TTFONT::table.
constexpr DWORD kTags[TT_TABLE_COUNT] = {
    Tag('h', 'e', 'a', 'd'), Tag('h', 'h', 'e', 'a'), Tag('l', 'o', 'c', 'a'), Tag('m', 'a', 'x', 'p'),
    Tag('c', 'v', 't', ' '), Tag('p', 'r', 'e', 'p'), Tag('g', 'l', 'y', 'f'), Tag('h', 'm', 't', 'x'),
    Tag('c', 'm', 'a', 'p'), Tag('f', 'p', 'g', 'm'), Tag('n', 'a', 'm', 'e'), Tag('k', 'e', 'r', 'n'),
    Tag('h', 'd', 'm', 'x'), Tag('O', 'S', '/', '2'), Tag('p', 'o', 's', 't'), Tag('P', 'C', 'L', 'T'),
};
constexpr DWORD kCollection = Tag('t', 't', 'c', 'f');

// [offset, offset + length) lies inside `size` bytes.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

BOOL Bad() {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
}

// The font's table directory at `dir`.
bool ReadDirectory(const BYTE *image, size_t size, DWORD dir, TTFONT *f) {
    if (!Inside(dir, 12, size))
        return false;
    const BYTE *p = image + dir;
    f->directory = dir;
    f->sfntVersion = Be32(p);
    const DWORD n = Be16(p + 4);
    f->searchRange = static_cast<WORD>(Be16(p + 6));
    f->entrySelector = static_cast<WORD>(Be16(p + 8));
    f->rangeShift = static_cast<WORD>(Be16(p + 10));
    if (!Inside(dir + 12, uint64_t{n} * 16, size))
        return false;
    // The slots are cleared because length 0 means both "absent" and "not yet filled" in the loop
    // below.
    for (int i = 0; i < TT_TABLE_COUNT; ++i) f->table[i] = TTTABLE{};
    for (DWORD i = 0; i < n; ++i) {
        const BYTE *e = p + 12 + 16 * i;
        const DWORD tag = Be32(e);
        for (int k = 0; k < TT_TABLE_COUNT; ++k) {
            // The first non-empty entry of a tag wins; later duplicates are passed over before
            // their range is looked at.
            if (kTags[k] != tag || f->table[k].length != 0)
                continue;
            const DWORD off = Be32(e + 8), len = Be32(e + 12);
            // Offsets count from the image start, for a collection member too, so `dir` is not
            // added. One listed table out of range rejects the font, even an optional one.
            if (!Inside(off, len, size))
                return false;
            f->table[k] = TTTABLE{off, len, Be32(e + 4)};
        }
    }
    return true;
}

// Does the font's name table hold `face` as a Windows family or full name?
bool NameMatches(const BYTE *image, const TTTABLE &name, const WCHAR *face) {
    if (face == nullptr || name.length < 6)
        return false;
    const BYTE *t = image + name.offset;
    const DWORD count = Be16(t + 2), strings = Be16(t + 4);
    if (!Inside(6, uint64_t{count} * 12, name.length))
        return false;
    size_t faceLength = 0;
    while (face[faceLength] != 0 && faceLength < 256) ++faceLength;
    for (DWORD i = 0; i < count; ++i) {
        const BYTE *r = t + 6 + 12 * i;
        const DWORD platform = Be16(r), id = Be16(r + 6), length = Be16(r + 8), offset = Be16(r + 10);
        // Lengths are in bytes and the names are 16-bit, so a face of 5 characters matches only a
        // record of 10 bytes.
        if (platform != 3 || (id != 1 && id != 4) || length != 2 * faceLength)
            continue;
        // A record whose string runs out of the table is skipped rather than failing the font, as
        // a later one may still match.
        if (!Inside(uint64_t{strings} + offset, length, name.length))
            continue;
        const BYTE *s = t + strings + offset;
        bool same = true;
        for (size_t k = 0; k < faceLength && same; ++k) same = Be16(s + 2 * k) == face[k];
        if (same)
            return true;
    }
    return false;
}

// The Windows cmap subtables: noted by encoding, the last one used.
bool ReadCmap(const BYTE *image, TTFONT *f) {
    const TTTABLE &cm = f->table[TT_CMAP];
    if (cm.length < 4)
        return false;
    const BYTE *t = image + cm.offset;
    const DWORD n = Be16(t + 2);
    if (!Inside(4, uint64_t{n} * 8, cm.length))
        return false;
    f->cmap = 0;
    f->encodings = 0;
    for (DWORD i = 0; i < n; ++i) {
        const BYTE *r = t + 4 + 8 * i;
        if (Be16(r) != 3)
            continue;
        const DWORD encoding = Be16(r + 2), at = Be32(r + 4);
        // Encoding 1 sets 0x2 and encoding 10 sets 0x400; the limit keeps the shift defined for a
        // 32-bit value. The bit is set even when the subtable is not the one chosen.
        if (encoding < 32)
            f->encodings |= 1u << encoding;
        if (!Inside(at, 4, cm.length))
            return false;
        const DWORD format = Be16(t + at);
        DWORD length = 0;
        // Formats 2 and 4 keep a 16-bit length at byte 2, the 32-bit forms a wide one at byte 4,
        // which needs 8 bytes present. Other formats count as the 4 bytes already checked, as no
        // lookup reads further into them.
        if (format == 4 || format == 2)
            length = Be16(t + at + 2);
        else if (Inside(at, 8, cm.length) && (format == 12 || format == 13 || format == 10 || format == 8))
            length = Be32(t + at + 4);
        else
            length = 4;
        if (!Inside(at, length, cm.length))
            return false;
        // The last subtable of a form the lookups read (a font that adds a
        // 32-bit table for characters beyond the first 65536 keeps its
        // 16-bit one too).
        if (f->cmap != 0 && (f->cmapFormat == 4 || f->cmapFormat == 2) && format != 4 && format != 2)
            continue;
        // Stored from the image start, not the table's. With formats 4 then 12, the 4 is kept;
        // with 12 then 4, the 4 replaces it.
        f->cmap = cm.offset + at;
        f->cmapLength = length;
        f->cmapFormat = static_cast<WORD>(format);
    }
    if (f->cmap == 0)
        return false;
    // The subtables the lookups read.
    const BYTE *s = image + f->cmap;
    if (f->cmapFormat == 4) {
        if (f->cmapLength < 14)
            return false;
        const DWORD segX2 = Be16(s + 6);
        // Four arrays of segX2 bytes and a 2-byte pad follow the 14-byte header: 3 segments give
        // segX2 6 and need 40 bytes. CharToGlyph walks these arrays without further checks.
        if (segX2 == 0 || (segX2 & 1) != 0 || !Inside(14, uint64_t{segX2} * 4 + 2, f->cmapLength))
            return false;
    } else if (f->cmapFormat == 2) {
        if (f->cmapLength < 6 + 512)
            return false;
        // Every sub-header a key names lies inside the subtable.
        for (DWORD k = 0; k < 256; ++k)
            if (!Inside(6 + 512 + uint64_t{Be16(s + 6 + 2 * k)}, 8, f->cmapLength))
                return false;
    }
    // A font whose only Windows subtable has another format still passes; CharToGlyph then answers
    // 0 for its characters.
    return true;
}

}  // namespace

// Sums big-endian 32-bit words, wrapping on overflow, with a short last word padded by zeros: the
// bytes 00 00 00 01 02 give 0x00000001 + 0x02000000 = 0x02000001.
DWORD TableChecksum(const BYTE *data, DWORD length) {
    DWORD sum = 0;
    for (DWORD i = 0; i < length; i += 4) {
        DWORD word = 0;
        for (DWORD k = 0; k < 4; ++k) word = (word << 8) | (i + k < length ? data[i + k] : 0);
        sum += word;
    }
    return sum;
}

BOOL ReadTrueTypeFont(const BYTE *image, size_t size, const WCHAR *faceName, TTFONT *f) {
    // The lower limit covers the 12 header bytes read next, and the upper one keeps sums of
    // checked offsets within a DWORD.
    if (image == nullptr || f == nullptr || size < 12 || size > 0x7FFFFFFF)
        return Bad();
    *f = TTFONT{};
    f->image = image;
    f->size = static_cast<DWORD>(size);
    if (Be32(image) == kCollection) {
        if (Be32(image + 4) != 0x00010000)
            return Bad();
        const DWORD members = Be32(image + 8);
        if (!Inside(12, uint64_t{members} * 4, size))
            return Bad();
        bool found = false;
        for (DWORD i = 0; i < members && !found; ++i) {
            // Each member is read into a scratch view, so a damaged or differently named one is
            // passed over and leaves `f` alone. With a null face name no member matches and the
            // collection is refused.
            TTFONT m{};
            m.image = image;
            m.size = f->size;
            if (ReadDirectory(image, size, Be32(image + 12 + 4 * i), &m) && NameMatches(image, m.table[TT_NAME], faceName)) {
                *f = m;
                found = true;
            }
        }
        if (!found)
            return Bad();
    } else if (!ReadDirectory(image, size, 0, f)) {
        return Bad();
    }

    const TTTABLE &head = f->table[TT_HEAD], &hhea = f->table[TT_HHEA], &maxp = f->table[TT_MAXP];
    // The lengths cover the last field read from each table below. A missing loca fails the size
    // test further down, a missing cmap fails in ReadCmap.
    if (head.length < 54 || hhea.length < 36 || maxp.length < 6 || f->table[TT_GLYF].length == 0 ||
        f->table[TT_HMTX].length == 0)
        return Bad();
    const BYTE *h = image + head.offset;
    f->unitsPerEm = static_cast<WORD>(Be16(h + 18));
    f->xMin = static_cast<SHORT>(Be16(h + 36));
    f->yMin = static_cast<SHORT>(Be16(h + 38));
    f->xMax = static_cast<SHORT>(Be16(h + 40));
    f->yMax = static_cast<SHORT>(Be16(h + 42));
    f->longLoca = Be16(h + 50) != 0;
    f->numGlyphs = Be16(image + maxp.offset + 4);
    f->numHMetrics = Be16(image + hhea.offset + 34);
    // loca needs one entry more than there are glyphs, as each glyph ends where the next begins:
    // 100 glyphs take 202 bytes in the short form, 404 in the long. GlyphAdvance subtracts 1 from
    // numHMetrics, so zero is refused here.
    if (f->unitsPerEm == 0 || f->numGlyphs == 0 || f->numHMetrics == 0 ||
        uint64_t{f->numHMetrics} * 4 > f->table[TT_HMTX].length ||
        (uint64_t{f->numGlyphs} + 1) * (f->longLoca ? 4 : 2) > f->table[TT_LOCA].length)
        return Bad();
    if (!ReadCmap(image, f))
        return Bad();
    return TRUE;
}

DWORD CharToGlyph(const TTFONT &f, DWORD c, LONG bias) {
    // The bias is added only to characters not above it: with 0xF000, 0x41 becomes 0xF041, while
    // 0xF041 is left as it is.
    if (bias != 0 && static_cast<DWORD>(bias) >= c)
        c += static_cast<DWORD>(bias);
    if (c > 0xFFFF || f.cmap == 0)
        return 0;
    const BYTE *s = f.image + f.cmap;
    DWORD glyph = 0;
    if (f.cmapFormat == 4) {
        const DWORD segX2 = Be16(s + 6), segs = segX2 / 2;
        const BYTE *ends = s + 14, *starts = ends + segX2 + 2, *deltas = starts + segX2, *ranges = deltas + segX2;
        // Binary search for the first segment whose end is not below c. It relies on ascending
        // ends; if c lies before that segment's start, it falls in a gap and has no glyph.
        DWORD lo = 0, hi = segs;
        while (lo < hi) {
            const DWORD mid = (lo + hi) / 2;
            if (Be16(ends + 2 * mid) < c)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo >= segs || Be16(starts + 2 * lo) > c)
            return 0;
        const DWORD start = Be16(starts + 2 * lo), delta = Be16(deltas + 2 * lo), range = Be16(ranges + 2 * lo);
        if (range == 0) {
            // The delta works modulo 65536, which lets it act as a negative: 0x41 + 0xFFE3 gives
            // glyph 0x24.
            glyph = (c + delta) & 0xFFFF;
        } else {
            // The range offset counts from its own slot in the ranges array, hence the slot's
            // position in the sum. The target may lie anywhere after it, so it is checked here and
            // not in ReadCmap.
            const uint64_t at = uint64_t(ranges - s) + 2 * lo + range + 2 * uint64_t(c - start);
            if (!Inside(at, 2, f.cmapLength))
                return 0;
            glyph = Be16(s + at);
            // A stored 0 means no glyph and must not be shifted by the delta into a real one.
            if (glyph != 0)
                glyph = (glyph + delta) & 0xFFFF;
        }
    } else if (f.cmapFormat == 2) {
        const DWORD high = c >> 8, low = c & 0xFF;
        // Keys hold the sub-header index times 8. For 0x8140 the key of 0x81 picks the sub-header
        // and 0x40 is looked up in it; key 0 with a non-zero high byte means that byte leads no
        // pair.
        DWORD key = Be16(s + 6 + 2 * high) / 8;
        DWORD code = low;
        if (key == 0) {
            // One-byte characters use sub-header 0.
            if (high != 0)
                return 0;
        }
        const uint64_t sh = 6 + 512 + uint64_t{key} * 8;
        if (!Inside(sh, 8, f.cmapLength))
            return 0;
        const DWORD first = Be16(s + sh), count = Be16(s + sh + 2), delta = Be16(s + sh + 4),
                    range = Be16(s + sh + 6);
        if (code < first || code >= first + count)
            return 0;
        // The range offset counts from its own field, which sits 6 bytes into the sub-header.
        const uint64_t at = sh + 6 + range + 2 * uint64_t(code - first);
        if (!Inside(at, 2, f.cmapLength))
            return 0;
        glyph = Be16(s + at);
        if (glyph != 0)
            glyph = (glyph + delta) & 0xFFFF;
    }
    // A glyph beyond the font becomes 0, so the result can index loca and hmtx.
    return glyph < f.numGlyphs ? glyph : 0;
}

BOOL GlyphData(const TTFONT &f, DWORD glyph, DWORD *offset, DWORD *length) {
    *offset = *length = 0;
    if (glyph >= f.numGlyphs)
        return FALSE;
    // Reading entry glyph + 1 is covered by the loca size test in ReadTrueTypeFont.
    const BYTE *loca = f.image + f.table[TT_LOCA].offset;
    DWORD a, b;
    if (f.longLoca) {
        a = Be32(loca + 4 * glyph);
        b = Be32(loca + 4 * glyph + 4);
    } else {
        // The short form stores half the offset, so an entry of 0x0123 means byte 0x0246.
        a = Be16(loca + 2 * glyph) * 2;
        b = Be16(loca + 2 * glyph + 2) * 2;
    }
    const TTTABLE &glyf = f.table[TT_GLYF];
    if (a > b || b > glyf.length)
        return FALSE;
    *offset = glyf.offset + a;
    *length = b - a;
    return TRUE;
}

void ForEachComponent(const TTFONT &f, DWORD offset, DWORD length, ComponentFn each, void *ctx) {
    constexpr DWORD kArgsAreWords = 0x0001, kHaveScale = 0x0008, kMoreComponents = 0x0020,
                    kHaveXYScale = 0x0040, kHaveTwoByTwo = 0x0080;
    // A negative contour count marks a composite glyph; the 10 bytes are the glyph header, which
    // the first component record follows.
    if (!Inside(offset, length, f.size) || length < 10 || static_cast<SHORT>(Be16(f.image + offset)) >= 0)
        return;
    const BYTE *g = f.image + offset;
    for (DWORD at = 10; at + 4 <= length;) {
        const DWORD flags = Be16(g + at), component = Be16(g + at + 2);
        // The component index is passed on unchecked against numGlyphs, and a component that is
        // itself composite is not followed; both are left to the callback.
        if (!each(ctx, component) || (flags & kMoreComponents) == 0)
            return;
        // Skips the flags and index, the two arguments and the optional transform: word arguments
        // with a two-by-two matrix take 4 + 4 + 8 = 16 bytes. The step is at least 6, so the walk
        // ends.
        at += 4 + ((flags & kArgsAreWords) ? 4 : 2) +
              ((flags & kHaveScale) ? 2 : (flags & kHaveXYScale) ? 4 : (flags & kHaveTwoByTwo) ? 8 : 0);
    }
}

DWORD GlyphAdvance(const TTFONT &f, DWORD glyph) {
    // Glyphs past the last full metric share its advance: with 3 metrics, glyph 7 uses entry 2.
    const DWORD i = glyph < f.numHMetrics ? glyph : f.numHMetrics - 1;
    return Be16(f.image + f.table[TT_HMTX].offset + 4 * i);
}

}  // namespace pcl
