// Fuzzes the TrueType reader of the download: the bytes are read as a font
// file (or collection, whose members are picked by name), then every
// character of the first planes is mapped to its glyph, and every glyph's
// data, advance and composite components are read.
#include <cstdint>
#include <cstring>

#include "softfont/truetype.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const WCHAR *const kFaces[] = {u"Seed Sans", u"Seed Sans Bold", nullptr};
    for (const WCHAR *face : kFaces) {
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
    return 0;
}
