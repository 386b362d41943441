// Fuzzes the TrueType download: the bytes are read as a font file (or
// collection, whose members are picked by name), then every character of
// the first planes is mapped to its glyph, and every glyph's data, advance
// and composite components are read.  Then, when the engine takes the
// bytes as a font of this process, text in its faces is printed on a page
// of the built driver, which downloads the font as the input's last byte
// chooses (bits 1-2: bitmaps or outlines; bit 3: into a journal), and the
// font is built as a soft font by escape.
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver_root.h"
#include "plat/devmode.h"
#include "plat/engine.h"
#include "plat/fontmap.h"
#include "softfont/truetype.h"

namespace {

const WCHAR *const kFaces[] = {u"Seed Sans", u"Seed Sans Bold", u"Other"};

void PrintWith(const uint8_t *data, size_t size) {
    DWORD count = 0;
    HANDLE added = AddFontMemResourceEx(const_cast<uint8_t *>(data), static_cast<DWORD>(size), nullptr, &count);
    if (!added) return;
    static const SHORT kOptions[] = {DMTT_DOWNLOAD, DMTT_DOWNLOAD_OUTLINE, DMTT_BITMAP, DMTT_DOWNLOAD_OUTLINE};
    const uint8_t choice = data[size - 1];
    // Vector graphics at 300 dpi (row 3): a raster page costs seconds under the
    // sanitizers, and the download is the same in both.
    const std::vector<BYTE> dm = fuzzroot::Devmode(fuzzroot::kRow300, 1, kOptions[(choice >> 1) & 3]);
    const bool journaled = choice & 8;
    auto dc = plat::PrinterDC::Create({.deviceName = journaled ? fuzzroot::kJournaled : fuzzroot::kDirect,
                                       .devmode = dm.empty() ? nullptr : reinterpret_cast<const DEVMODEW *>(dm.data())});
    if (dc) {
        if (journaled) fuzzroot::NameJournal(*dc, u"C:\\fuzz-tt.jnl");
        if (dc->StartDoc(u"TrueType") && dc->StartPage()) {
            BRUSHOBJ *black = dc->CreateBrush(plat::BrushDesc{});
            static const WCHAR kText[] = u"AZaz 09!\u00e6\u00f8\u00e5\u20ac\uf041";
            LONG y = 300;
            for (const WCHAR *face : kFaces) {
                LOGFONTW lf{};
                lf.lfHeight = -(40 + y / 10);
                plat::wcopy(lf.lfFaceName, LF_FACESIZE, face);
                std::shared_ptr<plat::Font> font = dc->RealizeFont(lf);
                if (!font) continue;
                dc->TextOut(*font, POINTL{300, y}, kText, std::char_traits<char16_t>::length(kText), nullptr, 0,
                            nullptr, black, nullptr, nullptr, R2_COPYPEN | R2_COPYPEN << 8);
                y += 200;
                // The soft font built by escape, as the font manager asks it.
                auto manage = dc->ddi<PFN_DrvFontManagement>(INDEX_DrvFontManagement);
                if (manage && font->fontObj()) {
                    DWORD destination = 1, out = 0;
                    manage(dc->surface(), font->fontObj(), DRVESC_BUILD_SOFTFONT, sizeof destination, &destination,
                           sizeof out, &out);
                }
            }
            plat::DeleteBrush(black);
            dc->EndPage();
        }
        dc->EndDoc();
        dc.reset();
    }
    RemoveFontMemResourceEx(added);
    fuzzroot::DriverRoot::DropSpoolFiles();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzroot::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const WCHAR *const kReaderFaces[] = {u"Seed Sans", u"Seed Sans Bold", nullptr};
    for (const WCHAR *face : kReaderFaces) {
        pcl::TTFONT font;
        if (!pcl::ReadTrueTypeFont(data, size, face, &font))
            continue;
        volatile DWORD sink = 0;
        for (DWORD c = 0; c < 0x300; ++c) sink = sink + pcl::CharToGlyph(font, c, 0);
        for (DWORD c = 0x20; c < 0x100; ++c) sink = sink + pcl::CharToGlyph(font, c, 0xF000);
        const DWORD glyphs = font.numGlyphs < 4096 ? font.numGlyphs : 4096;
        for (DWORD g = 0; g <= glyphs; ++g) {
            DWORD offset = 0, length = 0;
            if (!pcl::GlyphData(font, g, &offset, &length))
                continue;
            sink = sink + pcl::GlyphAdvance(font, g);
            // The glyph's bytes are inside the file.
            for (DWORD i = 0; i < length; i += 64) sink = sink + data[offset + i];
            pcl::ForEachComponent(
                font, offset, length,
                [](void *ctx, DWORD component) -> BOOL {
                    volatile DWORD &v = *static_cast<volatile DWORD *>(ctx);
                    v = v + component;
                    return TRUE;
                },
                const_cast<DWORD *>(&sink));
        }
    }
    if (size && fuzzroot::Root().ok()) PrintWith(data, size);
    return 0;
}
