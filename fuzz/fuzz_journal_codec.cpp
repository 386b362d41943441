// Journal bitmap bodies, colour tables, clip lists and compact paths as
// the player reads them from a journal file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "journal/codec/bitmap.h"
#include "journal/codec/path.h"

namespace {

// Stands in for the player's own table of colour tables: each id finds one, even ids the first and
// odd ids the second, so id 7 gives palettes[1]. The context has to point at two tables.
const JfPalette *anyPalette(void *context, ULONG id)
{
    auto *palettes = static_cast<const JfPalette *>(context);
    return &palettes[id % 2];
}

// Builds a size list that claims the whole rest of the input for each of its four numbers, so
// whichever one the header names agrees with the bytes at hand, then decodes the body.
void bitmapBody(const BYTE *data, size_t size)
{
    // Every number of the list gives all bytes after the header.
    BYTE list[4 + 4 * 4];
    const ULONG count = 4;
    // An input no longer than the header gives 0 here; the unsigned subtraction would wrap
    // otherwise.
    const ULONG encoded = size > JF_BITMAP_HEADER_SIZE ? ULONG(size - JF_BITMAP_HEADER_SIZE) : 0;
    std::memcpy(list, &count, 4);
    for (int i = 0; i < 4; ++i)
        std::memcpy(list + 4 + 4 * i, &encoded, 4);
    JfSizeTable sizes;
    if (!jfReadSizeList(list, sizeof list, &sizes, nullptr))
        return;
    JfPalette palettes[2];
    palettes[0].entries = {0x00FF0000, 0x0000FF00, 0x000000FF};
    palettes[0].count = 3;
    palettes[1].entries.assign(256, 0x00123456);
    palettes[1].count = 256;
    palettes[0].format = 1;
    JfDib dib;
    size_t used = 0;
    if (jfGetDIB(data, size, sizes, anyPalette, palettes, &dib, &used))
        InvertDIBData(&dib);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const BYTE which = data[0];
    ++data;
    --size;
    switch (which % 4) {
    case 0:
        bitmapBody(data, size);
        break;
    case 1: {
        JfPathPoints points;
        PlayPath(data, size, &points);
        break;
    }
    case 2: {
        JfClipList clip;
        size_t used = 0;
        // Only a clip of the path kind sets path and pathLength for PlayPath.
        if (jfReadClippingList(data, size, &clip, &used) && clip.kind == JF_CLIP_PATH) {
            JfPathPoints points;
            PlayPath(clip.path, clip.pathLength, &points);
        }
        break;
    }
    default: {
        JfPaletteList list{};
        size_t used = 0;
        // Each accepted record moves the window on by its own length; the first refused one ends
        // the loop and starts the size list.
        while (size && DibPaletteRecord(&list, data, size, &used)) {
            data += used;
            size -= used;
        }
        JfSizeTable sizes;
        if (jfReadSizeList(data, size, &sizes, &used))
            GrxBitmapSize(&sizes, sizes.count ? sizes.count - 1 : 0);
        FreePaletteList(&list);
        break;
    }
    }
    return 0;
}
