// Checks and readers of the font description formats, the merge of two
// glyph-set tables and the walk over a font container.
#include "fontrec.h"

#include <cstdint>
#include <vector>

#include "plat/base.h"

namespace pcl {
namespace {

// Checks raw font bytes before use, then reads and merges what passed. The two validators bound
// offsets and counts in 64-bit arithmetic through one helper and end each refusal in Bad(), which
// sets ERROR_INVALID_DATA and gives FALSE. The lookup, code and simulation readers repeat almost
// none of those checks, so a record or table must pass its validator before it reaches them. The
// merge builds on the same glyph-set readers and writes its result into one block from the
// caller's allocator. The container walk checks only the chain and the extent of each description;
// the contents are left to the callback.
BOOL Bad() {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
}

// [off, off + bytes) lies within [0, size), in 64 bits so nothing wraps.
bool Fits(uint64_t off, uint64_t bytes, uint64_t size) { return off <= size && bytes <= size - off; }

// A zero-terminated string starting at `off` before `end`.
bool Terminated(const BYTE *base, DWORD off, DWORD end) {
    // Without this test, end - off below would wrap to a huge length when the offset lies past the
    // end.
    if (off >= end)
        return false;
    return std::memchr(base + off, 0, end - off) != nullptr;
}

// A zero-terminated UTF-16 string at an even offset before `end`.
bool TerminatedWide(const BYTE *base, DWORD off, DWORD end) {
    if (off % 2 != 0)
        return false;
    // The 64-bit position keeps p + 2 from wrapping when `end` is near 4 GB. With an odd `end`,
    // the last lone byte is not looked at.
    for (uint64_t p = off; p + 2 <= end; p += 2)
        if (RdU16(base + p) == 0)
            return true;
    return false;
}

// A selection string's conversions: "%%" any number of times and the size
// form "%d.%d%d" at most once (exactly once when `needSize`).  Anything
// else would let a font file steer the formatter.
bool SafeFormat(const char *s, bool needSize) {
    // The array's size includes its zero, so sizeof kSize - 1 is the 7 characters to compare.
    static constexpr char kSize[] = "%d.%d%d";
    int sizes = 0;
    for (const char *p = s; *p != 0; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            // Steps over the second '%' so that it is not taken for the start of a conversion:
            // "%%d" is a literal percent sign and a 'd'.
            ++p;
            continue;
        }
        if (std::strncmp(p, kSize, sizeof kSize - 1) != 0)
            return false;
        ++sizes;
        // Advances 6 of the 7 characters; the loop's own ++p takes the last one.
        p += sizeof kSize - 2;
    }
    return needSize ? sizes == 1 : sizes <= 1;
}

// Checks the IFIMETRICS in two stages: first that the fixed structure lies in the record, then
// that its own cjThis does. From there on cjThis, not the record's size, is the limit for names
// and simulations. The caller must have bounded the kerning table already, as the last test relies
// on its count.
bool ValidIfi(const BYTE *rec, DWORD ifiOff, DWORD size) {
    if (ifiOff < DFR_HEADER || ifiOff % 4 != 0 || !Fits(ifiOff, sizeof(IFIMETRICS), size))
        return false;
    IFIMETRICS ifi;
    // Works on a copy because the record may start at any address, even though the offset itself
    // is a multiple of 4.
    std::memcpy(&ifi, rec + ifiOff, sizeof ifi);
    if (ifi.cjThis < sizeof(IFIMETRICS) || !Fits(ifiOff, ifi.cjThis, size))
        return false;
    const BYTE *base = rec + ifiOff;
    // A zero offset passes here as "no such name"; family and face are then required below, so
    // only the style and unique names may be missing.
    for (DWORD name : {ifi.dpwszFamilyName, ifi.dpwszStyleName, ifi.dpwszFaceName, ifi.dpwszUniqueName})
        if (name != 0 && (name < sizeof(IFIMETRICS) || !TerminatedWide(base, name, ifi.cjThis)))
            return false;
    // The face name is how the engine and the font manager know the font.
    if (ifi.dpwszFaceName == 0 || ifi.dpwszFamilyName == 0)
        return false;
    if (ifi.dpFontSim != 0) {
        const DWORD sim = ifi.dpFontSim;
        if (sim < sizeof(IFIMETRICS) || sim % 4 != 0 || !Fits(sim, sizeof(FONTSIM), ifi.cjThis))
            return false;
        FONTSIM fs;
        std::memcpy(&fs, base + sim, sizeof fs);
        // These offsets count from the FONTSIM, not from the IFIMETRICS, hence the sum with `sim`.
        // Zero means the face does not offer that simulation.
        for (DWORD d : {fs.dpBold, fs.dpItalic, fs.dpBoldItalic})
            if (d != 0 && (d % 4 != 0 || !Fits(uint64_t{sim} + d, sizeof(FONTDIFF), ifi.cjThis)))
                return false;
    }
    if (ifi.fwdUnitsPerEm <= 0)
        return false;
    // The engine reads as many kerning pairs as the metrics announce.
    return ifi.cKerningPairs <= RdU32(rec + DFR_KERN_COUNT);
}

}  // namespace

// ---------------------------------------------------------------------------
// Device-font records.

BOOL ValidateDeviceFontRecord(const BYTE *rec, size_t avail) {
    // With a full header available, every fixed field can be read. Once the size field is
    // accepted, it replaces `avail` as the bound, so nothing may point beyond the record into the
    // bytes that follow it.
    if (rec == nullptr || avail < DFR_HEADER)
        return Bad();
    const DWORD size = RdU32(rec + DFR_SIZE);
    if (size < DFR_HEADER || size > avail || RdU32(rec + DFR_VERSION) != DFR_CURRENT_VERSION)
        return Bad();
    const DWORD flags = RdU32(rec + DFR_FLAGS);
    if (RdU16(rec + DFR_DESIGN_RES) == 0 || RdU16(rec + DFR_WIDTH_UNITS) == 0)
        return Bad();

    // Selection strings.  A scalable font is sized through its PCL string.
    const DWORD pcl = RdU32(rec + DFR_PCL_STRING);
    // The order matters: SafeFormat scans to the zero byte with no bound of its own, so Terminated
    // must succeed first.
    if (pcl < DFR_HEADER || !Terminated(rec, pcl, size) ||
        !SafeFormat(reinterpret_cast<const char *>(rec + pcl), (flags & DFF_BITMAP) == 0))
        return Bad();
    const DWORD hpgl = RdU32(rec + DFR_HPGL_STRING);
    // Zero means no HP-GL string. Unlike the PCL string, this one need not carry the size form,
    // even for a scalable font.
    if (hpgl != 0 && (hpgl < DFR_HEADER || !Terminated(rec, hpgl, size) ||
                      !SafeFormat(reinterpret_cast<const char *>(rec + hpgl), false)))
        return Bad();

    // Kerning pairs, handed to the engine in place.
    const DWORD kernCount = RdU32(rec + DFR_KERN_COUNT);
    const DWORD kernOff = RdU32(rec + DFR_KERN_PAIRS);
    // The offset counts only when there are pairs. The product must be 64-bit: 0x2AAAAAAB pairs of
    // 6 bytes would wrap to 2 in 32 bits and pass.
    if (kernCount != 0 && (kernOff < DFR_HEADER || kernOff % 4 != 0 ||
                           !Fits(kernOff, uint64_t{kernCount} * sizeof(FD_KERNINGPAIR), size)))
        return Bad();

    // Width table.
    const DWORD widths = RdU32(rec + DFR_WIDTHS);
    if (widths != 0 && (widths < DFR_HEADER || widths % 2 != 0 ||
                        !Fits(widths, 2ull * RdU16(rec + DFR_WIDTH_COUNT), size)))
        return Bad();

    // Comes after the kerning check, so that a pair count accepted here is also known to lie
    // inside the record.
    if (!ValidIfi(rec, RdU32(rec + DFR_IFIMETRICS), size))
        return Bad();

    // Code ranges of a soft font: ascending, inside the record.
    const DWORD ranges = RdU32(rec + DFR_CODE_RANGES);
    if (ranges != 0) {
        // The 16-bit count must itself lie in the record before it is read; the rows it announces
        // are bounded next.
        if (ranges < DFR_HEADER || !Fits(ranges, 2, size))
            return Bad();
        const DWORD n = RdU16(rec + ranges);
        if (!Fits(uint64_t{ranges} + 2, uint64_t{n} * GST_RANGE_BYTES, size))
            return Bad();
        for (DWORD i = 0; i < n; ++i) {
            const BYTE *r = rec + ranges + 2 + GST_RANGE_BYTES * i;
            // The last code's glyph index must still fit 16 bits. Codes 0x20 to 0x7E from glyph
            // 0xFFC0 would end at 0xFFC0 + 0x5E = 0x1001E and are refused.
            if (RdU16(r) > RdU16(r + 2) ||
                uint64_t{RdU16(r + 4)} + (RdU16(r + 2) - RdU16(r)) > 0xFFFF)
                return Bad();
            // Compares with the last code of the row before. Adjacent ranges pass, while
            // overlapping or unsorted ones are refused.
            if (i > 0 && RdU16(r) <= RdU16(r - GST_RANGE_BYTES + 2))
                return Bad();
        }
    }
    return TRUE;
}

// Testing the base address is enough, because validation has made the IFIMETRICS and kerning
// offsets multiples of 4.
bool FontRecordAligned(const BYTE *rec) { return reinterpret_cast<uintptr_t>(rec) % 4 == 0; }

// Needs a validated record. Simulation bits other than bold and italic are masked off, and with
// neither of the two set the answer is null. The pointer returned points into the record and lives
// no longer than it does.
const FONTDIFF *RecordFontDiff(const BYTE *rec, FLONG simulations) {
    const IFIMETRICS *ifi = RecordIfi(rec);
    if (ifi->dpFontSim == 0)
        return nullptr;
    const BYTE *sim = reinterpret_cast<const BYTE *>(ifi) + ifi->dpFontSim;
    DWORD d = 0;
    switch (simulations & (FO_SIM_BOLD | FO_SIM_ITALIC)) {
    case FO_SIM_BOLD: d = RdU32(sim + offsetof(FONTSIM, dpBold)); break;
    case FO_SIM_ITALIC: d = RdU32(sim + offsetof(FONTSIM, dpItalic)); break;
    case FO_SIM_BOLD | FO_SIM_ITALIC: d = RdU32(sim + offsetof(FONTSIM, dpBoldItalic)); break;
    default: return nullptr;
    }
    return d != 0 ? reinterpret_cast<const FONTDIFF *>(sim + d) : nullptr;
}

// ---------------------------------------------------------------------------
// Glyph-set tables.

BOOL ValidateGlyphSet(const BYTE *t, size_t avail) {
    if (t == nullptr || avail < GST_HEADER)
        return Bad();
    const DWORD size = GlyphSetSize(t);
    const DWORD kind = GlyphSetKind(t);
    if (size < GST_HEADER || size > avail || kind > GST_DOUBLE_BYTE)
        return Bad();
    const DWORD charsets = GlyphSetCharSetCount(t);
    if (charsets == 0 || !Fits(RdU32(t + GST_CHARSETS), uint64_t{charsets} * GST_ENTRY_BYTES, size))
        return Bad();
    // The 6-byte designator must hold its zero within the field, so that reading it as a string
    // cannot run into the symbol-set value.
    for (DWORD i = 0; i < charsets; ++i)
        if (std::memchr(GlyphSetCharSet(t, i), 0, 6) == nullptr)
            return Bad();

    const DWORD glyphs = GlyphSetGlyphCount(t);
    const DWORD nRanges = GlyphSetRangeCount(t);
    if (!Fits(RdU32(t + GST_RANGES), uint64_t{nRanges} * GST_RANGE_BYTES, size))
        return Bad();
    for (DWORD i = 0; i < nRanges; ++i) {
        const BYTE *r = GlyphSetRange(t, i);
        const DWORD first = RdU16(r), last = RdU16(r + 2), glyph = RdU16(r + 4);
        // The range's last glyph index must stay below the count. Codes 0x41 to 0x5A from glyph 10
        // end at index 35, so they need at least 36 glyphs.
        if (first > last || uint64_t{glyph} + (last - first) >= glyphs)
            return Bad();
        // Strictly ascending ranges are what the binary search in GlyphSetLookup depends on.
        if (i > 0 && first <= RdU16(r - GST_RANGE_BYTES + 2))
            return Bad();
    }
    // Each kind keeps its codes in a different array, and only the array that GlyphSetCode will
    // read for this kind is checked.
    switch (kind) {
    case GST_MERGED:
        if (!Fits(RdU32(t + GST_GLYPH_ENTRIES), uint64_t{glyphs} * GST_ENTRY_BYTES, size))
            return Bad();
        break;
    case GST_DOUBLE_BYTE:
        if (!Fits(RdU32(t + GST_CODES16), 2ull * glyphs, size))
            return Bad();
        break;
    default:
        if (!Fits(RdU32(t + GST_CODES8), glyphs, size))
            return Bad();
        break;
    }
    return TRUE;
}

LONG GlyphSetLookup(const BYTE *t, WCHAR u) {
    // Binary search over the ascending ranges.
    DWORD lo = 0, hi = GlyphSetRangeCount(t);
    // The candidates are the ranges in [lo, hi), so an empty table goes straight to -1. On a hit
    // the distance into the range is added to its first glyph: 0x43 in a range from 0x41 with
    // glyph 10 gives 12.
    while (lo < hi) {
        const DWORD mid = (lo + hi) / 2;
        const BYTE *r = GlyphSetRange(t, mid);
        if (u < RdU16(r))
            hi = mid;
        else if (u > RdU16(r + 2))
            lo = mid + 1;
        else
            return static_cast<LONG>(RdU16(r + 4) + (u - RdU16(r)));
    }
    return -1;
}

BOOL GlyphSetCode(const BYTE *t, DWORD glyph, DWORD *code) {
    // Tested before any read, as the index is the caller's; `*code` stays untouched on FALSE.
    if (glyph >= GlyphSetGlyphCount(t))
        return FALSE;
    switch (GlyphSetKind(t)) {
    case GST_MERGED: *code = GlyphSetEntry(t, glyph)[GE_CODE]; break;
    case GST_DOUBLE_BYTE: *code = RdU16(t + RdU32(t + GST_CODES16) + 2 * glyph); break;
    default: *code = t[RdU32(t + GST_CODES8) + glyph]; break;
    }
    return TRUE;
}

namespace {

// The code and character sets of Unicode `u` in a source table of a merge.
bool SourceGlyph(const BYTE *t, WCHAR u, DWORD *code, uint64_t *mask) {
    const LONG g = GlyphSetLookup(t, u);
    if (g < 0 || !GlyphSetCode(t, static_cast<DWORD>(g), code))
        return false;
    // A merged table records character sets per glyph, whereas in the other kinds the table's own
    // mask holds for all its glyphs.
    if (GlyphSetKind(t) == GST_MERGED) {
        const BYTE *e = GlyphSetEntry(t, static_cast<DWORD>(g));
        *mask = RdU32(e + GE_MASK_LOW) | uint64_t{RdU32(e + GE_MASK_HIGH)} << 32;
    } else {
        *mask = GlyphSetMaskLow(t) | uint64_t{GlyphSetMaskHigh(t)} << 32;
    }
    return true;
}

uint64_t Mask(const BYTE *t) { return GlyphSetMaskLow(t) | uint64_t{GlyphSetMaskHigh(t)} << 32; }

void MarkCoverage(const BYTE *t, std::vector<bool> &covered) {
    for (DWORD i = 0; i < GlyphSetRangeCount(t); ++i) {
        const BYTE *r = GlyphSetRange(t, i);
        // The counter is wider than 16 bits on purpose: a WCHAR would wrap after 0xFFFF and never
        // end a range that reaches it.
        for (DWORD u = RdU16(r); u <= RdU16(r + 2); ++u)
            covered[u] = true;
    }
}

}  // namespace

// Both tables must be validated, and `a` takes precedence over `b` for entries and codes. The size
// is worked out in full before the single call to `alloc`. The result holds copies only, so it
// does not depend on the sources afterwards.
BYTE *MergeGlyphSets(const BYTE *a, const BYTE *b, MergeAlloc alloc, void *ctx) {
    // 1. Every character of either table, as ranges of consecutive code
    // points, glyph indices in Unicode order.
    std::vector<bool> covered(0x10000, false);
    MarkCoverage(a, covered);
    MarkCoverage(b, covered);
    struct Range {
        DWORD first, last;
    };
    std::vector<Range> ranges;
    DWORD glyphs = 0;
    for (DWORD u = 0; u < 0x10000; ++u) {
        if (!covered[u])
            continue;
        // Extends the open range or starts a new one: 0x41, 0x42 and 0x44 give the ranges
        // 0x41-0x42 and 0x44-0x44 with 3 glyphs.
        if (!ranges.empty() && ranges.back().last + 1 == u)
            ranges.back().last = u;
        else
            ranges.push_back({u, u});
        ++glyphs;
    }
    // 2. One character-set entry per mask bit of either table, from the
    // highest bit down, copied from a source entry that holds the bit.
    const uint64_t mask = Mask(a) | Mask(b);
    std::vector<const BYTE *> entries;
    for (int bit = 63; bit >= 0; --bit) {
        if (!((mask >> bit) & 1))
            continue;
        // An entry that holds several bits is listed once for each of them. A bit that no entry of
        // either table holds adds nothing.
        for (const BYTE *t : {a, b}) {
            const BYTE *found = nullptr;
            for (DWORD i = 0; i < GlyphSetCharSetCount(t) && found == nullptr; ++i) {
                const BYTE *e = GlyphSetCharSet(t, i);
                const uint64_t m = RdU32(e + CSE_MASK_LOW) | uint64_t{RdU32(e + CSE_MASK_HIGH)} << 32;
                if ((m >> bit) & 1)
                    found = e;
            }
            if (found != nullptr) {
                // Keeps a pointer into a source table, so both sources must stay in place until
                // the entries are copied at the end.
                entries.push_back(found);
                break;
            }
        }
    }
    // The counts are 16-bit fields; the size is held in 32 bits.
    if (glyphs > 0xFFFF || ranges.size() > 0xFFFF || entries.size() > 0xFFFF || entries.empty())
        return nullptr;
    // Layout: header, ranges, glyph entries, character sets. Two ranges, 3 glyphs and one
    // character set give offsets 56, 68 and 116 and a size of 132. With the counts capped above,
    // 32-bit arithmetic cannot wrap.
    const DWORD rangeBytes = static_cast<DWORD>(ranges.size()) * GST_RANGE_BYTES;
    const DWORD glyphOff = GST_MERGED_HEADER + rangeBytes;
    const DWORD charsetOff = glyphOff + glyphs * GST_ENTRY_BYTES;
    const DWORD size = charsetOff + static_cast<DWORD>(entries.size()) * GST_ENTRY_BYTES;
    auto *out = static_cast<BYTE *>(alloc(ctx, size));
    if (out == nullptr)
        return nullptr;
    // The header fields not written below, and the unused tail of each glyph entry, rely on this
    // clearing.
    std::memset(out, 0, size);

    // 4. Header.
    WrU32(out + GST_KIND, GST_MERGED);
    WrU16(out + GST_MERGED_MARK, 256);
    WrU32(out + GST_SIZE, size);
    WrU16(out + GST_CHARSET_COUNT, static_cast<WORD>(entries.size()));
    WrU32(out + GST_MASK_LOW, static_cast<DWORD>(mask));
    WrU32(out + GST_MASK_HIGH, static_cast<DWORD>(mask >> 32));
    WrU16(out + GST_RANGE_COUNT, static_cast<WORD>(ranges.size()));
    WrU32(out + GST_RANGES, GST_MERGED_HEADER);
    WrU16(out + GST_GLYPH_COUNT, static_cast<WORD>(glyphs));
    WrU32(out + GST_GLYPH_ENTRIES, glyphOff);
    WrU32(out + GST_CHARSETS, charsetOff);

    // Runs on across the ranges, so each row's first index is the number of glyphs in the rows
    // before it.
    DWORD glyph = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        BYTE *r = out + GST_MERGED_HEADER + GST_RANGE_BYTES * i;
        WrU16(r, static_cast<WORD>(ranges[i].first));
        WrU16(r + 2, static_cast<WORD>(ranges[i].last));
        WrU16(r + 4, static_cast<WORD>(glyph));
        // 3. Glyph entries: the first source that has the character gives
        // the code; a later one adds its character sets only when it
        // prints the character at the same code.
        for (DWORD u = ranges[i].first; u <= ranges[i].last; ++u, ++glyph) {
            BYTE *e = out + glyphOff + GST_ENTRY_BYTES * glyph;
            bool have = false;
            DWORD code = 0;
            uint64_t m = 0;
            for (const BYTE *t : {a, b}) {
                DWORD c;
                uint64_t tm;
                if (!SourceGlyph(t, static_cast<WCHAR>(u), &c, &tm))
                    continue;
                // If `a` has the character at code 0x80 with mask 1 and `b` at 0x80 with mask 4,
                // the entry gets mask 5. Had `b` used 0xA4, the mask would stay 1.
                if (!have) {
                    have = true;
                    code = c;
                    m = tm;
                } else if (c == code) {
                    m |= tm;
                }
            }
            WrU32(e + GE_MASK_LOW, static_cast<DWORD>(m));
            WrU32(e + GE_MASK_HIGH, static_cast<DWORD>(m >> 32));
            WrU16(e + GE_UNICODE, static_cast<WORD>(u));
            e[GE_CODE] = static_cast<BYTE>(code);
        }
    }
    for (size_t i = 0; i < entries.size(); ++i)
        std::memcpy(out + charsetOff + GST_ENTRY_BYTES * i, entries[i], GST_ENTRY_BYTES);
    return out;
}

// ---------------------------------------------------------------------------
// Font containers.

BOOL WalkFontContainer(const BYTE *c, size_t size, ContainerFontFn each, void *ctx) {
    if (c == nullptr)
        return Bad();
    // The size tests come first so that neither the magic nor the offset at byte 12 is read past
    // the end.
    const bool font = size >= 20 && std::memcmp(c + 16, "FONT", 4) == 0;
    const bool fntx = size >= 24 && std::memcmp(c + 16, "FNTX", 4) == 0;
    if (!font && !fntx)
        return Bad();
    uint64_t off = RdU32(c + 12);
    // Records are handed over as the walk goes, so `each` may already have seen some when a later
    // one proves malformed and the answer is FALSE. A caller that collects rows must allow for
    // that.
    while (off != 0) {
        if (!Fits(off, FONT_RECORD_HEAD, size))
            return Bad();
        const BYTE *head = c + off;
        const DWORD length = RdU32(head + 4);
        // The 64-bit `off` keeps this sum from wrapping. An empty description is refused as
        // malformed, not skipped.
        if (length == 0 || !Fits(off + FONT_RECORD_HEAD, length, size))
            return Bad();
        const BYTE *desc = head + FONT_RECORD_HEAD;
        if (length >= DFR_HEADER && RdU32(desc + DFR_VERSION) == DFR_CURRENT_VERSION &&
            RdU32(desc + DFR_SIZE) >= length && !each(ctx, desc, length))
            return FALSE;
        // The chain only moves forward, so it cannot loop.
        const DWORD next = RdU32(head);
        if (next != 0 && next <= off)
            return Bad();
        off = next;
    }
    return TRUE;
}

}  // namespace pcl
