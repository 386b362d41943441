// TrueType fonts as PCL soft fonts: the font header of format 15 (16 for
// long segments) with the font's global tables, characters of class 15
// with their glyph outlines, for the text of print jobs and for the
// font-install job of escape 515, whose commands come from the model's
// soft-font action lists.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core.h"
#include "flow.h"
#include "kstring.h"
#include "output.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "settings_ids.h"
#include "softfont/truetype.h"
#include "text/text.h"

namespace pcl {
namespace {

// Model flag word: long font headers (format 16) may be sent.
constexpr DWORD kModelFlagLongHeaders = 0x8000;
constexpr DWORD kShortSegmentLimit = 32768;
constexpr DWORD kNoCode = 0xFFFF;
// Codes a code-mapped font leaves unused (see CodeMappedCode): Latin 1's
// no-break space and soft hyphen, and from the first code above 255 that
// goes out as the byte 32 every 256th.
constexpr DWORD kNoBreakSpace = 0xA0;
constexpr DWORD kSoftHyphen = 0xAD;
constexpr DWORD kFirstCodeOnByte32 = 0x120;
// Composite glyphs nest at most this deep; deeper chains are not fonts
// anyone draws, and the walk must end.
constexpr int kMaxComponentDepth = 16;

inline DWORD Be16(const BYTE *p) { return (DWORD{p[0]} << 8) | p[1]; }
inline DWORD Be32(const BYTE *p) { return (DWORD{p[0]} << 24) | (DWORD{p[1]} << 16) | (DWORD{p[2]} << 8) | p[3]; }

struct Bytes {
    std::vector<BYTE> b;
    void u8(DWORD v) { b.push_back(static_cast<BYTE>(v)); }
    void u16(DWORD v) {
        u8(v >> 8);
        u8(v);
    }
    void u32(DWORD v) {
        u16(v >> 16);
        u16(v);
    }
    void put(const BYTE *p, size_t n) { b.insert(b.end(), p, p + n); }
    void pad4() {
        while (b.size() % 4) b.push_back(0);
    }
};

void SetBE16(BYTE *p, LONG v) {
    p[0] = static_cast<BYTE>(static_cast<DWORD>(v) >> 8);
    p[1] = static_cast<BYTE>(v);
}

// The node's checked font, pointing at its current image.
const TTFONT *NodeFont(const DOWNLOADFONT *node, TTFONT &copy) {
    if (node->lpCmap == nullptr || node->lpTrueType == nullptr)
        return nullptr;
    copy = *static_cast<const TTFONT *>(node->lpCmap);
    copy.image = node->lpTrueType;
    return &copy;
}

const TTTABLE *Table(const TTFONT &f, int t) { return f.table[t].length != 0 ? &f.table[t] : nullptr; }

const WCHAR *IfiName(const IFIMETRICS *ifi, ULONG offset) {
    if (offset == 0 || offset >= ifi->cjThis)
        return nullptr;
    return reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(ifi) + offset);
}

bool VerticalFace(const IFIMETRICS *ifi) {
    const WCHAR *family = IfiName(ifi, ifi->dpwszFamilyName);
    return family != nullptr && family[0] == u'@';
}

// The font's pitch in its design units: the advance of its break
// character, else of the space, else its average width.  A fixed-pitch
// font's characters all advance by it, however wide its widest glyph.
LONG CharacterPitch(const TTFONT &f, const IFIMETRICS *ifi) {
    const DWORD breakChar = ifi->wcBreakChar != 0 ? ifi->wcBreakChar : ifi->chBreakChar;
    if (DWORD g = CharToGlyph(f, breakChar, ifi->lCharBias); g != 0)
        return static_cast<LONG>(GlyphAdvance(f, g));
    if (DWORD s = CharToGlyph(f, 32, ifi->lCharBias); s != 0)
        return static_cast<LONG>(GlyphAdvance(f, s));
    return ifi->fwdAveCharWidth;
}

// ---------------------------------------------------------------------------
// The font header.

struct HeaderOptions {
    bool install;
    bool codeMapped;
    LONG typeface;
    BYTE name[16];
    WORD symbolSet;
};

// The whole header download: descriptor, segments, null segment, reserved
// byte and checksum.  Empty when the font cannot be a PCL font.
std::vector<BYTE> BuildHeader(const PDEV *pdev, const TTFONT &f, const IFIMETRICS *ifi, const HeaderOptions &o) {
    const BYTE *image = f.image;
    const TTTABLE *os2 = Table(f, TT_OS2), *pclt = Table(f, TT_PCLT);
    const BYTE *os = os2 != nullptr && os2->length >= 78 ? image + os2->offset : nullptr;
    const BYTE *pc = pclt != nullptr && pclt->length >= 54 ? image + pclt->offset : nullptr;
    const LONG upem = f.unitsPerEm;

    BYTE h[72] = {};
    SetBE16(h + 0, 72);
    h[2] = 15;
    h[3] = o.codeMapped ? 11 : 2;
    // PCLT: font number at 4, x-height at 10, style at 12, cap height at
    // 16, stroke weight, width type, serif style and a reserved byte at 50.
    h[4] = static_cast<BYTE>(pc != nullptr && !o.install ? Be16(pc + 12) >> 8 : 0);
    SetBE16(h + 8, f.xMax - f.xMin);
    SetBE16(h + 10, f.yMax - f.yMin);
    h[13] = o.install && (ifi->jWinPitchAndFamily & FIXED_PITCH) != 0 ? 0 : 1;
    SetBE16(h + 14, o.codeMapped ? 0x0038 : o.symbolSet);
    SetBE16(h + 16, CharacterPitch(f, ifi));
    const LONG boxHeight = ifi->rclFontBox.top - ifi->rclFontBox.bottom;
    LONG xHeight = pc != nullptr ? static_cast<LONG>(Be16(pc + 10)) : ifi->fwdXHeight;
    if (xHeight == 0)
        xHeight = boxHeight * 3 / 4;
    SetBE16(h + 20, xHeight);
    h[22] = pc != nullptr ? pc[51] : 0;
    h[23] = static_cast<BYTE>(pc != nullptr ? Be16(pc + 12) & 0xFF : (ifi->fsSelection & FM_SEL_ITALIC) ? 1 : 0);
    const LONG w = ifi->usWinWeight;
    const LONG weight = w < 400 ? (w - 400) * 7 / 400 : (w - 400) * 7 / 600;
    h[24] = static_cast<BYTE>(pc != nullptr ? pc[50] : static_cast<BYTE>(static_cast<int8_t>(weight)));
    h[25] = static_cast<BYTE>(o.typeface);
    h[26] = static_cast<BYTE>(o.typeface >> 8);
    h[27] = pc != nullptr ? pc[52] : 0;
    h[28] = pc != nullptr ? pc[53] : 2;
    const LONG lineGap = os != nullptr ? static_cast<SHORT>(Be16(os + 72)) : upem * 12 / 10;
    SetBE16(h + 32, upem + lineGap);
    SetBE16(h + 34, os != nullptr ? static_cast<SHORT>(Be16(os + 2)) : upem / 2);
    SetBE16(h + 38, o.codeMapped ? static_cast<LONG>(f.numGlyphs) : 255);
    LONG cap = pc != nullptr ? static_cast<LONG>(Be16(pc + 16)) : ifi->fwdCapHeight;
    if (cap == 0)
        cap = boxHeight;
    SetBE16(h + 42, cap);
    if (pc != nullptr) {
        const DWORD number = Be32(pc + 4);
        for (int i = 0; i < 4; ++i) h[44 + i] = static_cast<BYTE>(number >> (24 - 8 * i));
    }
    std::memcpy(h + 48, o.name, 16);
    SetBE16(h + 64, upem);
    SetBE16(h + 66, -upem / 5);
    SetBE16(h + 68, upem / 20);
    h[70] = 1;

    // The global tables, as a TrueType file of their own.
    const int order[] = {TT_CVT, TT_FPGM, -1, TT_HEAD, TT_HHEA, TT_HMTX, TT_MAXP, TT_PREP};
    static const char *const kTagNames[] = {"cvt ", "fpgm", "gdir", "head", "hhea", "hmtx", "maxp", "prep"};
    std::vector<int> entries;
    for (int i = 0; i < 8; ++i)
        if (order[i] < 0 || Table(f, order[i]) != nullptr || order[i] == TT_HEAD || order[i] == TT_HHEA ||
            order[i] == TT_HMTX || order[i] == TT_MAXP)
            entries.push_back(i);
    Bytes gt;
    gt.u32(f.sfntVersion);
    gt.u16(static_cast<DWORD>(entries.size()));
    gt.u16(f.searchRange);
    gt.u16(f.entrySelector);
    gt.u16(f.rangeShift);
    DWORD at = 12 + 16 * static_cast<DWORD>(entries.size());
    for (int i : entries) {
        gt.put(reinterpret_cast<const BYTE *>(kTagNames[i]), 4);
        if (order[i] < 0) {
            gt.u32(0);
            gt.u32(0);
            gt.u32(0);
            continue;
        }
        const TTTABLE &t = f.table[order[i]];
        gt.u32(t.checksum);
        gt.u32(at);
        gt.u32(t.length);
        at += (t.length + 3) & ~3u;
    }
    for (int i : entries) {
        if (order[i] < 0)
            continue;
        const TTTABLE &t = f.table[order[i]];
        gt.put(image + t.offset, t.length);
        gt.pad4();
    }

    // Segments; long ones need format 16, which only code-mapped fonts of
    // a model that allows it get.
    const BYTE kComplement[8] = {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFE};
    BYTE panose[10] = {};
    if (os != nullptr)
        std::memcpy(panose, os + 32, 10);
    const size_t segments = (o.codeMapped ? 4 + 8 : 0) + 4 + 10 + 4 + gt.b.size() + 4 + 2;
    bool longSegments = 72 + segments >= kShortSegmentLimit;
    if (longSegments && ((pdev->dwModelFlags & kModelFlagLongHeaders) == 0 || !o.codeMapped))
        return {};
    if (72 + segments + 16 > 0x7FFFFFFF)
        return {};
    Bytes s;
    auto segment = [&](const char *id, const BYTE *data, size_t n) {
        s.u8(static_cast<BYTE>(id[0]));
        s.u8(static_cast<BYTE>(id[1]));
        if (longSegments)
            s.u32(static_cast<DWORD>(n));
        else
            s.u16(static_cast<DWORD>(n));
        s.put(data, n);
    };
    if (o.codeMapped)
        segment("CC", kComplement, sizeof kComplement);
    segment("PA", panose, sizeof panose);
    segment("GT", gt.b.data(), gt.b.size());
    s.u16(0xFFFF);
    if (longSegments)
        s.u32(0);
    else
        s.u16(0);
    if (longSegments)
        h[2] = 16;
    Bytes out;
    out.put(h, sizeof h);
    out.put(s.b.data(), s.b.size());
    out.u8(0);
    DWORD sum = 0;
    for (int i = 64; i < 72; ++i) sum += h[i];
    for (BYTE b : s.b) sum += b;
    out.u8((256 - (sum & 0xFF)) & 0xFF);
    return out.b;
}

WORD DefaultSymbolSet(const PDEV *pdev) {
    const BYTE *entry = pdev->fonts.lpDefaultCharSet;
    return entry != nullptr ? static_cast<WORD>(RdU16(entry + CSE_VALUE)) : 277;
}

// Sends a header in a print job: charged, assigned to its id, selected.
BOOL SendPrintHeader(PDEV *pdev, DOWNLOADFONT *node, DWORD glyph, const std::vector<BYTE> &bytes) {
    const LONG id = SoftFontID(pdev, node, glyph);
    ChargeDownloadChoice(pdev, node, static_cast<LONGLONG>(bytes.size()), node->cbTrueType);
    AssignSoftFontID(pdev, id);
    WriteFormat(pdev, PDL_PCL, "\x1b)s%dW", 1, static_cast<LONG>(bytes.size()));
    WriteRaw(pdev, bytes.data(), static_cast<DWORD>(bytes.size()));
    SelectDownloadedFont(pdev, id);
    return (pdev->dwFlags & PDEVF_OUTPUT_ERROR) == 0;
}

// ---------------------------------------------------------------------------
// Characters.

struct CharJob {
    PDEV *pdev;
    DOWNLOADFONT *node;
    const TTFONT *font;
    bool install;
    LONGLONG counted;  // bytes sent
};

BOOL SendChar(CharJob &job, DWORD code, DWORD glyph, int depth, bool character = false);

// The components of a composite glyph, each downloaded once, before it:
// a glyph-indexed font's with no code, a code-mapped font's with its own.
void SendComponents(CharJob &job, DWORD offset, DWORD length, int depth) {
    struct Walk {
        CharJob *job;
        int depth;
    } walk{&job, depth};
    ForEachComponent(
        *job.font, offset, length,
        [](void *ctx, DWORD component) -> BOOL {
            auto *w = static_cast<Walk *>(ctx);
            const DWORD code = w->job->node->fCodeMapped ? CodeMappedCode(w->job->node, component) : kNoCode;
            SendChar(*w->job, code, component, w->depth + 1);
            return TRUE;
        },
        &walk);
}

BOOL SendChar(CharJob &job, DWORD code, DWORD glyph, int depth, bool character) {
    PDEV *pdev = job.pdev;
    DOWNLOADFONT *node = job.node;
    if (depth > kMaxComponentDepth || glyph >= node->nGlyphs || (!character && TestBit(node->lpGlyphSent, glyph)))
        return TRUE;
    DWORD offset, length;
    if (!GlyphData(*job.font, glyph, &offset, &length))
        return TRUE;
    // A glyph without an outline (the space) goes to the printer once, as
    // a character without glyph data: the printer moves by its advance,
    // and the text run goes on through it.
    if (length == 0 && job.install)
        return TRUE;
    if (length > 0xFFFF - 10) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    SetBit(node->lpGlyphSent, glyph);
    // A composite's parts first.
    if (length >= 10 && static_cast<SHORT>(Be16(job.font->image + offset)) < 0)
        SendComponents(job, offset, length, depth);

    if (!node->fCodeMapped && job.install && code >= 256)
        code = kNoCode;
    if (job.install) {
        BYTE *block = PdevSettings(pdev);
        SetSetting(pdev->lpMCB, block, SID_iSoftFontSize, static_cast<LONG>(length + 10));
        SetSetting(pdev->lpMCB, block, SID_iSoftFontChar, static_cast<LONG>(code));
        RunModelScript(pdev, GetFontList(pdev, FONTLIST_CHAR_START));
    } else {
        if (!node->fCodeMapped && !DownloadTrueTypeHeader(pdev, node, glyph))
            return FALSE;
        SelectDownloadedFont(pdev, SoftFontID(pdev, node, glyph));
        WriteFormat(pdev, PDL_PCL, "\x1b*c%dE", 1, static_cast<LONG>(code));
        WriteFormat(pdev, PDL_PCL, "\x1b(s%dW", 1, static_cast<LONG>(length + 10));
    }
    BYTE d[8] = {15, 0, 2, 15};
    SetBE16(d + 4, static_cast<LONG>(length + 4));
    SetBE16(d + 6, static_cast<LONG>(glyph));
    DWORD sum = d[4] + d[5] + d[6] + d[7];
    const BYTE *data = job.font->image + offset;
    for (DWORD i = 0; i < length; ++i) sum += data[i];
    const BYTE tail[2] = {0, static_cast<BYTE>((256 - (sum & 0xFF)) & 0xFF)};
    WriteRaw(pdev, d, sizeof d);
    WriteRaw(pdev, data, length);
    WriteRaw(pdev, tail, sizeof tail);
    if (job.install)
        RunModelScript(pdev, GetFontList(pdev, FONTLIST_CHAR_END));
    job.counted += length + 10;
    return (pdev->dwFlags & PDEVF_OUTPUT_ERROR) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Preparation (the download cache's seam).

BOOL PrepareTrueTypeDownload(PDEV *, DOWNLOADFONT *node, FONTOBJ *) {
    const IFIMETRICS *ifi = node->lpIfi;
    if (ifi == nullptr || VerticalFace(ifi))
        return FALSE;
    auto *font = static_cast<TTFONT *>(PoolAlloc(node->lpPool, sizeof(TTFONT)));
    if (font == nullptr || !ReadTrueTypeFont(node->lpTrueType, node->cbTrueType, IfiName(ifi, ifi->dpwszFaceName), font))
        return FALSE;
    // The font must know every glyph the engine may hand out.
    if (font->numGlyphs < node->nGlyphs)
        return FALSE;
    node->lpCmap = font;
    if ((font->encodings & 1) != 0)
        node->fGlyphIndex = FALSE;
    node->hgSpace = CharToGlyph(*font, 32, ifi->lCharBias);
    return TRUE;
}

BOOL GetTrueTypeImage(FONTOBJ *pfo, const BYTE **image, ULONG *size) {
    *size = 0;
    *image = static_cast<const BYTE *>(FONTOBJ_pvTrueTypeFontFile(pfo, size));
    return *image != nullptr && *size != 0;
}

const GLYPHDATA *GetGlyphData(FONTOBJ *pfo, HGLYPH hg) {
    GLYPHDATA *gd = nullptr;
    if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&gd)) != 1)
        return nullptr;
    return gd;
}

void MakeBitmapNode(DOWNLOADFONT *node) {
    node->dwFlags |= DLF_BITMAP;
    node->fCodeMapped = FALSE;
    node->fGlyphIndex = TRUE;
    node->lpCmap = nullptr;
    node->lpTrueType = nullptr;
    node->cbTrueType = 0;
    // Nothing of the outline is on the printer any more.
    std::memset(node->lpGlyphSent, 0, (node->nGlyphs + 7) / 8);
    std::memset(node->lpIdSent, 0, (node->nIds + 7) / 8);
}

// ---------------------------------------------------------------------------
// Print jobs.

BOOL DownloadTrueTypeHeader(PDEV *pdev, DOWNLOADFONT *node, DWORD glyph) {
    TTFONT copy;
    const TTFONT *f = NodeFont(node, copy);
    if (f == nullptr || VerticalFace(node->lpIfi))
        return FALSE;
    if (!node->fCodeMapped && glyph == kNoCode)
        return TRUE;
    const DWORD index = node->fCodeMapped ? 0 : glyph / SOFTFONT_GLYPHS_PER_ID;
    if (index >= node->nIds)
        return FALSE;
    if (TestBit(node->lpIdSent, index))
        return TRUE;
    HeaderOptions o{};
    o.codeMapped = node->fCodeMapped != FALSE;
    o.typeface = PrinterFontID(SoftFontID(pdev, node, glyph));
    std::memcpy(o.name, kPrintJobFontName, 16);
    o.symbolSet = DefaultSymbolSet(pdev);
    const std::vector<BYTE> bytes = BuildHeader(pdev, *f, node->lpIfi, o);
    if (bytes.empty())
        return FALSE;
    FlushTextRun(pdev);
    if (!SendPrintHeader(pdev, node, glyph, bytes))
        return FALSE;
    SetBit(node->lpIdSent, index);
    return TRUE;
}

DWORD DownloadGlyphIndex(const DOWNLOADFONT *node, HGLYPH hg, WCHAR c) {
    if ((node->dwFlags & DLF_BITMAP) != 0 || node->fGlyphIndex || c == 0xFFFF)
        return hg;
    TTFONT copy;
    const TTFONT *f = NodeFont(node, copy);
    if (f == nullptr)
        return hg;
    const LONG bias = node->lpIfi != nullptr ? node->lpIfi->lCharBias : 0;
    DWORD g = CharToGlyph(*f, ToSystemCodePage(c), bias);
    if (g == 0)
        g = CharToGlyph(*f, hg, bias);
    return g != 0 ? g : hg;
}

DWORD CodeMappedCode(const DOWNLOADFONT *node, DWORD glyph) {
    if (glyph == node->hgSpace)
        return 32;
    // A code goes out as a byte of the symbol set that holds its character,
    // and the printer must read that byte back as the code: not 160 and
    // 173, which Latin 1 has as the no-break space and the soft hyphen (a
    // printer may print them as a space and a hyphen), and above those no
    // code whose byte is 32, which a label reads as a space.
    DWORD code = glyph + 33;
    if (code >= kNoBreakSpace)
        ++code;
    if (code >= kSoftHyphen)
        ++code;
    if (code < kFirstCodeOnByte32)
        return code;
    const DWORD past = code - kFirstCodeOnByte32;
    return kFirstCodeOnByte32 + 1 + past / 255 * 256 + past % 255;
}

double OutlineAdvance(const DOWNLOADFONT *node, DWORD glyph, const XFORML &m) {
    TTFONT copy;
    const TTFONT *f = NodeFont(node, copy);
    if (f == nullptr)
        return 0;
    const double a = GlyphAdvance(*f, glyph);
    const double x = m.eM11 * a, y = m.eM12 * a;
    return std::sqrt(x * x + y * y) * 16;
}

void DownloadStringGlyphs(PDEV *pdev, FONTOBJ *pfo, STROBJ *pstro, DOWNLOADFONT *node) {
    XFORMOBJ *pxo = FONTOBJ_pxoGetXform(pfo);
    auto each = [&](const GLYPHPOS *gp, ULONG n, ULONG first) {
        for (ULONG i = 0; i < n; ++i) {
            const WCHAR c = pstro->pwszOrg != nullptr ? pstro->pwszOrg[first + i] : 0xFFFF;
            const DWORD glyph = DownloadGlyphIndex(node, gp[i].hg, c);
            if (glyph >= node->nGlyphs || TestBit(node->lpGlyphSent, glyph))
                continue;
            if ((node->dwFlags & DLF_BITMAP) != 0) {
                FlushTextRun(pdev);
                DownloadBitmapChar(pdev, pfo, pxo, gp[i].hg, glyph, node);
                continue;
            }
            TTFONT copy;
            const TTFONT *f = NodeFont(node, copy);
            if (f == nullptr)
                return;
            FlushTextRun(pdev);
            CharJob job{pdev, node, f, false, 0};
            const DWORD code = node->fCodeMapped ? CodeMappedCode(node, glyph) : BitmapGlyphCode(glyph);
            if (glyph != gp[i].hg)
                node->fLookupChanged = TRUE;
            SendChar(job, code, glyph, 0);
            if (job.counted > 0)
                ChargeDownload(pdev, node, job.counted);
        }
    };
    if (pstro->pgp != nullptr) {
        each(pstro->pgp, pstro->cGlyphs, 0);
        return;
    }
    STROBJ_vEnumStart(pstro);
    ULONG done = 0;
    for (bool more = true; more;) {
        ULONG c = 0;
        GLYPHPOS *gp = nullptr;
        more = STROBJ_bEnum(pstro, &c, &gp) != FALSE;
        if (gp != nullptr)
            each(gp, c, done);
        done += c;
    }
    STROBJ_vEnumStart(pstro);
}

// ---------------------------------------------------------------------------
// Escape 515.

LONG FaceNameTypeface(const WCHAR *face) {
    DWORD p = 1, s = 0;
    for (const WCHAR *c = face; c != nullptr && *c != 0; ++c) {
        p *= *c;
        s += p;
    }
    return static_cast<LONG>(s % 1365 + 2730);
}

namespace {

// The characters of a font for installation: the cmap's characters whose
// glyph is not 0 (less the font's bias), with its default and break
// characters, ascending.
struct InstallChar {
    DWORD c;
    DWORD glyph;
};
bool InstallChars(const TTFONT &f, const IFIMETRICS *ifi, std::vector<InstallChar> &out) {
    out.clear();
    if (f.cmapFormat != 4)
        return false;
    const BYTE *s = f.image + f.cmap;
    const DWORD segs = Be16(s + 6) / 2;
    const BYTE *ends = s + 14, *starts = ends + 2 * segs + 2;
    const DWORD bias = static_cast<DWORD>(ifi->lCharBias);
    std::vector<bool> seen(0x10000, false);
    for (DWORD i = 0; i < segs; ++i) {
        const DWORD start = Be16(starts + 2 * i), end = Be16(ends + 2 * i);
        for (DWORD c = start; c <= end && c < 0xFFFF; ++c) {
            const DWORD glyph = CharToGlyph(f, c, 0);
            const DWORD ch = c >= bias ? c - bias : c;
            if (glyph != 0 && !seen[ch]) {
                seen[ch] = true;
                out.push_back({ch, glyph});
            }
        }
    }
    for (DWORD c : {DWORD{ifi->wcDefaultChar}, DWORD{ifi->wcBreakChar}}) {
        const DWORD ch = c >= bias && bias != 0 ? c - bias : c;
        if (ch < 0x10000 && !seen[ch]) {
            seen[ch] = true;
            out.push_back({ch, CharToGlyph(f, ch, ifi->lCharBias)});
        }
    }
    std::sort(out.begin(), out.end(), [](const InstallChar &a, const InstallChar &b) { return a.c < b.c; });
    return !out.empty();
}

// The code a glyph-indexed install sends character `i` of its characters
// under: its place, with the break character's and the space's places
// swapped so that the break prints as the space.
DWORD InstalledCode(DWORD i, DWORD breakHandle) {
    if (i == 32)
        return breakHandle;
    return i == breakHandle ? 32 : i;
}

bool OpenFontOf(FONTOBJ *pfo, TTFONT &f, const IFIMETRICS **ifiOut) {
    const BYTE *image = nullptr;
    ULONG size = 0;
    const IFIMETRICS *ifi = FONTOBJ_pifi(pfo);
    if (ifi == nullptr || !GetTrueTypeImage(pfo, &image, &size))
        return false;
    *ifiOut = ifi;
    return ReadTrueTypeFont(image, size, IfiName(ifi, ifi->dpwszFaceName), &f) != FALSE;
}

}  // namespace

DWORD CountTrueTypeChars(FONTOBJ *pfo) {
    TTFONT f;
    const IFIMETRICS *ifi = nullptr;
    std::vector<InstallChar> chars;
    if (!OpenFontOf(pfo, f, &ifi) || !InstallChars(f, ifi, chars))
        return 0;
    return static_cast<DWORD>(chars.size());
}

BOOL ConvertTrueTypeFont(PDEV *pdev, FONTOBJ *pfo, BYTE *rec, DWORD capacity) {
    TTFONT font;
    const IFIMETRICS *ifi = nullptr;
    std::vector<InstallChar> chars;
    if (!OpenFontOf(pfo, font, &ifi) || !InstallChars(font, ifi, chars) || VerticalFace(ifi))
        return FALSE;
    // 1. A node for the download's bookkeeping; the install job's font id
    // is the one the soft-font lists read.
    DOWNLOADFONT *node = CreateDownloadFont(pdev, font.numGlyphs, pfo, TRUE, nullptr);
    if (node == nullptr)
        return FALSE;
    struct Drop {
        PDEV *pdev;
        DOWNLOADFONT *node;
        ~Drop() { DropDownloadFont(pdev, node); }
    } drop{pdev, node};
    if ((node->dwFlags & DLF_BITMAP) != 0)
        return FALSE;
    const auto *model = static_cast<const SOFTFONTMODELDATA *>(GetFontInfo(pdev->lpMCB)->lpSoftfontModelData);
    const bool glyphIndexed = model == nullptr || model->dwGlyphIndexed != 0;
    node->fCodeMapped = glyphIndexed ? FALSE : TRUE;
    TTFONT copy;
    const TTFONT *f = NodeFont(node, copy);
    if (f == nullptr)
        return FALSE;

    // 2. Code ranges and widths from the cmap.
    const DWORD n = static_cast<DWORD>(chars.size());
    const DWORD ranges = RdU32(rec + DFR_CODE_RANGES), widths = RdU32(rec + DFR_WIDTHS);
    if (n > 0xFFFF || ranges == 0 || widths == 0 || uint64_t{ranges} + 2 + uint64_t{n} * GST_RANGE_BYTES > capacity ||
        uint64_t{widths} + 2ull * n > capacity)
        return FALSE;
    // A fixed-pitch font prints at the pitch of its characters, as its
    // download for a job does: its widths, and the average width the
    // printer's selection takes the pitch from, are that advance, not its
    // widest glyph's (which the engine gives a fixed-pitch font as its
    // average).
    const bool fixed = (ifi->jWinPitchAndFamily & FIXED_PITCH) != 0;
    const LONG pitch = CharacterPitch(*f, ifi);
    if (const DWORD ifiAt = RdU32(rec + DFR_IFIMETRICS);
        fixed && pitch > 0 && pitch <= 0x7FFF && uint64_t{ifiAt} + sizeof(IFIMETRICS) <= capacity) {
        IFIMETRICS copied;
        std::memcpy(&copied, rec + ifiAt, sizeof copied);
        copied.fwdAveCharWidth = static_cast<FWORD>(pitch);
        std::memcpy(rec + ifiAt, &copied, sizeof copied);
    }
    DWORD rows = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (i == 0 || chars[i].c != chars[i - 1].c + 1) {
            BYTE *r = rec + ranges + 2 + GST_RANGE_BYTES * rows++;
            WrU16(r, static_cast<WORD>(chars[i].c));
            WrU16(r + 4, static_cast<WORD>(i));
        }
        WrU16(rec + ranges + 2 + GST_RANGE_BYTES * (rows - 1) + 2, static_cast<WORD>(chars[i].c));
        WrU16(rec + widths + 2 * i,
              static_cast<WORD>(fixed ? pitch : GlyphAdvance(*f, chars[i].glyph)));
    }
    WrU16(rec + ranges, static_cast<WORD>(rows));
    WrU16(rec + DFR_WIDTH_COUNT, static_cast<WORD>(n));
    DWORD breakHandle = 32, defaultHandle = 0;
    for (DWORD i = 0; i < n; ++i) {
        const DWORD bias = static_cast<DWORD>(ifi->lCharBias);
        if (chars[i].c + (bias && chars[i].c < 0x100 ? bias : 0) == ifi->wcBreakChar || chars[i].c == ifi->wcBreakChar)
            breakHandle = i;
        if (chars[i].c == ifi->wcDefaultChar)
            defaultHandle = i;
    }
    if (glyphIndexed) {
        WrU32(rec + DFR_FLAGS, RecordFlags(rec) | DFF_GLYPH_INDEXED);
        rec[DFR_BREAK_CHAR] = static_cast<BYTE>(breakHandle < 256 ? breakHandle : 32);
        // Characters the font has no code for print as its default
        // character, so the record keeps the code that character goes
        // out under (its place, unless the break swapped it), not its
        // place; one without a code falls back to the break's 32.
        const DWORD defaultCode = InstalledCode(defaultHandle, breakHandle);
        rec[DFR_DEFAULT_CHAR] = static_cast<BYTE>(defaultCode < 256 ? defaultCode : 32);
    }

    // 3. The header through the soft-font lists, its selection strings.
    BYTE *block = PdevSettings(pdev);
    const WCHAR *face = IfiName(ifi, ifi->dpwszFaceName);
    HeaderOptions o{};
    o.install = true;
    o.codeMapped = !glyphIndexed;
    o.typeface = FaceNameTypeface(face);
    std::memset(o.name, ' ', 16);
    if (face != nullptr) {
        char ansi[17] = {};
        ULONG written = 0;
        size_t len = 0;
        while (face[len] != 0 && len < 16) ++len;
        EngUnicodeToMultiByteN(ansi, 16, &written, face, static_cast<ULONG>(len * 2));
        std::memcpy(o.name, ansi, std::min<ULONG>(written, 16));
    }
    o.symbolSet = DefaultSymbolSet(pdev);
    const std::vector<BYTE> header = BuildHeader(pdev, *f, ifi, o);
    if (header.empty())
        return FALSE;
    SetSetting(pdev->lpMCB, block, SID_iSoftFontSize, static_cast<LONG>(header.size()));
    RunModelScript(pdev, GetFontList(pdev, FONTLIST_HEADER_START));
    WriteRaw(pdev, header.data(), static_cast<DWORD>(header.size()));
    RunModelScript(pdev, GetFontList(pdev, FONTLIST_HEADER_END));
    WrU32(rec + DFR_HEADER_DATA_SIZE, static_cast<DWORD>(header.size()));
    const LONG spacing = fixed ? 0 : 1;
    const LONG style = header[23], stroke = static_cast<int8_t>(header[24]);
    const LONG typeface = o.typeface;
    char pcl[64], hpgl[64];
    SPRINTF(pcl, sizeof pcl, fixed ? "\x1b(s%dp%%d.%%d%%dh%ds%db%dT" : "\x1b(s%dp%%d.%%d%%dv%ds%db%dT", spacing, style,
                     stroke, typeface);
    SPRINTF(hpgl, sizeof hpgl, fixed ? "SD2,%d,3,%%d.%%d%%d,6,%d,7,%d,5,%d" : "SD2,%d,4,%%d.%%d%%d,6,%d,7,%d,5,%d",
                     spacing, stroke, typeface, style & 3);
    const DWORD pclAt = RdU32(rec + DFR_PCL_STRING), hpglAt = RdU32(rec + DFR_HPGL_STRING);
    std::memcpy(rec + pclAt, pcl, std::strlen(pcl) + 1);
    std::memcpy(rec + hpglAt, hpgl, std::strlen(hpgl) + 1);

    // Every character.
    CharJob job{pdev, node, f, true, 0};
    for (DWORD i = 0; i < n; ++i) {
        if (chars[i].glyph == 0 && i != defaultHandle)
            continue;
        DWORD code = i;
        if (glyphIndexed) {
            code = InstalledCode(i, breakHandle);
        } else {
            code = chars[i].c == ifi->wcBreakChar ? 32 : chars[i].c;
        }
        if (!SendChar(job, code, chars[i].glyph, 0, true))
            return FALSE;
    }
    return (pdev->dwFlags & PDEVF_OUTPUT_ERROR) == 0;
}

}  // namespace pcl
