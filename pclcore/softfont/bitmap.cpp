// Bitmap soft fonts: one resolution-specified bitmap font (header format
// 20) per soft-font id of a node, one character per glyph, made from the
// glyph bitmaps the engine renders at the device resolution.
#include <cmath>
#include <cstring>

#include "core.h"
#include "output.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "plat/memory.h"
#include "softfont/softfont.h"

namespace pcl {
namespace {

constexpr DWORD kHeaderSize = 68;
constexpr DWORD kCharDescriptor = 16;
constexpr DWORD kContinuationDescriptor = 2;
constexpr DWORD kBlock = 16384;
// Model flag word: at 200 and 400 dpi the character advance is given in
// 300-dpi units.
constexpr DWORD kModelFlagAdvanceAt300 = 0x10000;
// Symbol set of a font without a default glyph set: Roman-8 (8U).
constexpr WORD kRoman8 = 277;

void PutU16(BYTE *p, LONG v) {
    const auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<BYTE>(u >> 8);
    p[1] = static_cast<BYTE>(u);
}

// A header value of 16 bits: lengths beyond it are cut to its range.
LONG Clamp16(LONGLONG v) { return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : static_cast<LONG>(v); }

// The length in device dots of the notional vector (0, v) through the
// font transform.
LONGLONG Transformed(XFORMOBJ *pxo, LONG v) {
    if (pxo == nullptr)
        return v < 0 ? -LONGLONG{v} : v;
    POINTL in{0, v};
    POINTL out{};
    if (!XFORMOBJ_bApplyXform(pxo, XF_LTOL, 1, &in, &out))
        return v < 0 ? -LONGLONG{v} : v;
    const double x = out.x;
    const double y = out.y;
    return std::llround(std::sqrt(x * x + y * y));
}

WORD DefaultSymbolSet(const PDEV *pdev) {
    const BYTE *entry = pdev->fonts.lpDefaultCharSet;
    if (entry == nullptr)
        return kRoman8;
    WORD v;
    std::memcpy(&v, entry + 6, sizeof v);
    return v;
}

}  // namespace

BYTE BitmapGlyphCode(ULONG glyph) {
    const ULONG r = glyph % SOFTFONT_GLYPHS_PER_ID;
    return static_cast<BYTE>(r + 1 + (r >= 31 ? 1 : 0) + (r >= 158 ? 1 : 0));
}

BOOL DownloadBitmapHeader(PDEV *pdev, FONTOBJ *, XFORMOBJ *pxo, const IFIMETRICS *pifi,
                          DOWNLOADFONT *node, ULONG glyph) {
    if (node == nullptr || pifi == nullptr || glyph >= node->nGlyphs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // 1. Once per font id.
    const DWORD index = glyph / SOFTFONT_GLYPHS_PER_ID;
    if (TestBit(node->lpIdSent, index))
        return TRUE;

    // 2. The header.
    const LONGLONG boxHeight = Transformed(pxo, pifi->rclFontBox.top - pifi->rclFontBox.bottom);
    const LONGLONG xHeight = pifi->fwdXHeight != 0 ? Transformed(pxo, pifi->fwdXHeight) : boxHeight;
    const LONG typeface = PrinterFontID(node->iBaseId);
    BYTE h[kHeaderSize] = {};
    PutU16(h + 0, kHeaderSize);
    h[2] = 20;  // resolution-specified bitmap
    h[3] = 2;   // font type: all 256 codes printable
    PutU16(h + 6, Clamp16(Transformed(pxo, pifi->fwdWinAscender)));
    PutU16(h + 8, Clamp16(Transformed(pxo, pifi->fwdMaxCharInc)));
    PutU16(h + 10, Clamp16(boxHeight));
    h[13] = (pifi->jWinPitchAndFamily & FIXED_PITCH) != 0 ? 0 : 1;
    PutU16(h + 14, DefaultSymbolSet(pdev));
    PutU16(h + 16, Clamp16(Transformed(pxo, pifi->fwdAveCharWidth) * 4));
    PutU16(h + 18, Clamp16(boxHeight));
    PutU16(h + 20, Clamp16(xHeight));
    h[25] = static_cast<BYTE>(typeface);
    h[26] = static_cast<BYTE>(typeface >> 8);
    PutU16(h + 38, pifi->chLastChar);
    std::memcpy(h + 48, kPrintJobFontName, sizeof kPrintJobFontName);
    PutU16(h + 64, pdev->iXRes);
    PutU16(h + 66, pdev->iYRes);

    // 3. Charged; in record mode the whole font may be charged at once.
    const LONGLONG whole =
        (Clamp16(boxHeight) * Clamp16(xHeight) / 8 + 16) * LONGLONG{pifi->chLastChar} + kHeaderSize;
    ChargeDownloadChoice(pdev, node, kHeaderSize, whole);

    // 4. Sent to the id.
    const LONG id = SoftFontID(pdev, node, glyph);
    AssignSoftFontID(pdev, id);
    WriteFormat(pdev, PDL_PCL, "\x1b)s%dW", 1, static_cast<LONG>(kHeaderSize));
    WriteRaw(pdev, h, kHeaderSize);

    // 5. On the printer, and selected.
    SetBit(node->lpIdSent, index);
    SelectDownloadedFont(pdev, id);
    return (pdev->dwFlags & PDEVF_OUTPUT_ERROR) == 0;
}

BOOL DownloadGlyphBits(PDEV *pdev, DOWNLOADFONT *node, ULONG glyph, const GLYPHBITS *bits, LONG advance) {
    if (node == nullptr || bits == nullptr || glyph >= node->nGlyphs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const LONG width = bits->sizlBitmap.cx;
    const LONG height = bits->sizlBitmap.cy;
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD stride = (static_cast<DWORD>(width) + 7) / 8;
    const uint64_t size64 = uint64_t{stride} * static_cast<uint64_t>(height);
    if (size64 > 0x10000000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = static_cast<DWORD>(size64);

    // Compressed when the model allows it and it comes out smaller.
    const BYTE *data = bits->aj;
    DWORD length = size;
    BYTE charClass = 1;
    BYTE *packed = nullptr;
    if (pdev->lpMCB == nullptr || GetGlyphCompression(pdev->lpMCB)) {
        packed = static_cast<BYTE *>(PoolAlloc(pdev->lpPool, size));
        if (packed != nullptr) {
            const GLYPHBITMAP bm{width, height, static_cast<LONG>(stride), 1, 1, bits->aj};
            const DWORD n = CompressGlyphBitmap(bm, packed, size);
            if (n != 0) {
                data = packed;
                length = n;
                charClass = 2;
            }
        }
    }

    // The printer keeps the character as a bitmap: charged at its
    // uncompressed size, whatever the download took.
    ChargeDownload(pdev, node, LONGLONG{size} + (LONGLONG{size} + kBlock - 1) / kBlock * 16);
    SelectDownloadedFont(pdev, SoftFontID(pdev, node, glyph));

    // The character moves the cursor by the glyph's advance (in quarter
    // dots), so that the characters of a run stand where the text's
    // layout put them.
    const LONG quarters = advance > 0 ? (advance + 2) / 4 : 0;
    LONG deltaX = quarters;
    if ((pdev->dwModelFlags & kModelFlagAdvanceAt300) != 0 &&
        (pdev->iXRes == 200 || pdev->iXRes == 400))
        deltaX = quarters * 300 / pdev->iXRes;
    BYTE d[kCharDescriptor] = {4, 0, 14, charClass, 0, 0};
    PutU16(d + 6, bits->ptlOrigin.x);
    PutU16(d + 8, -bits->ptlOrigin.y);
    PutU16(d + 10, width);
    PutU16(d + 12, height);
    PutU16(d + 14, deltaX);
    static const BYTE kContinuation[kContinuationDescriptor] = {4, 1};

    WriteFormat(pdev, PDL_PCL, "\x1b*c%dE", 1, static_cast<LONG>(BitmapGlyphCode(glyph)));
    for (DWORD at = 0; at < length;) {
        const DWORD block = length - at < kBlock ? length - at : kBlock;
        const bool first = at == 0;
        const DWORD descriptor = first ? kCharDescriptor : kContinuationDescriptor;
        WriteFormat(pdev, PDL_PCL, "\x1b(s%dW", 1, static_cast<LONG>(block + descriptor));
        WriteRaw(pdev, first ? d : kContinuation, descriptor);
        WriteRaw(pdev, data + at, block);
        at += block;
    }
    if (packed != nullptr)
        PoolFree(pdev->lpPool, packed);
    SetBit(node->lpGlyphSent, glyph);
    return (pdev->dwFlags & PDEVF_OUTPUT_ERROR) == 0;
}

BOOL DownloadBitmapChar(PDEV *pdev, FONTOBJ *pfo, XFORMOBJ *pxo, HGLYPH hg, ULONG glyph,
                        DOWNLOADFONT *node) {
    if (node == nullptr || pfo == nullptr || glyph >= node->nGlyphs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The glyph's bitmap; an empty one cannot be a character.
    const GLYPHDATA *gd = GetGlyphData(pfo, hg);
    const GLYPHBITS *bits = gd != nullptr ? gd->gdf.pgb : nullptr;
    if (bits == nullptr || bits->sizlBitmap.cx <= 0 || bits->sizlBitmap.cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!DownloadBitmapHeader(pdev, pfo, pxo, node->lpIfi, node, glyph))
        return FALSE;

    // A simulated bold face asks the model for an emboldened bitmap.
    BOLDGLYPHREQUEST bold{bits, nullptr};
    _MCB *mcb = pdev->lpMCB;
    const bool emboldened =
        (pfo->flFontType & FO_SIM_BOLD) != 0 && mcb != nullptr &&
        mcb->ModelGenericCallBack != nullptr &&
        mcb->ModelGenericCallBack(mcb, pdev, reinterpret_cast<LPCDEVMODE>(pdev->lpSettings), 0,
                                  MODEL_CALLBACK_BOLD_GLYPH, &bold) == 1 &&
        bold.out != nullptr;
    const BOOL ok = DownloadGlyphBits(pdev, node, glyph, emboldened ? bold.out : bits, gd->fxD);
    if (emboldened)
        EngFreeMem(bold.out);
    return ok;
}

}  // namespace pcl
