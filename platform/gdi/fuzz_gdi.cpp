// Fuzz target for GDI's readers of outside bytes: DIBs (header, colour
// table, bits and RLE runs), Windows metafiles (checked, then played on a
// memory DC) and font resource files.  The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "internal.h"

using namespace plat::gdi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 3;
    std::vector<BYTE> bytes(data + 1, data + size);
    switch (mode) {
    case 0: {
        // The header and table first, the bits after them; both sizes
        // are the bytes there are.
        if (bytes.size() < 2) break;
        size_t split = std::min<size_t>(bytes[0] * 8 + sizeof(BITMAPINFOHEADER), bytes.size() - 1);
        std::vector<BYTE> info(bytes.begin() + 1, bytes.begin() + static_cast<ptrdiff_t>(split));
        std::vector<BYTE> bits(bytes.begin() + static_cast<ptrdiff_t>(split), bytes.end());
        Dib dib;
        if (ReadDib(reinterpret_cast<const BITMAPINFO *>(info.data()), info.size(), bits.data(), bits.size(),
                    DIB_RGB_COLORS, dib)) {
            // Every pixel of the decoded image can be read.
            HDC dc = CreateCompatibleDC(nullptr);
            HBITMAP target = CreateBitmap(8, 8, 1, 32, nullptr);
            HGDIOBJ old = SelectObject(dc, target);
            StretchDIBits(dc, 0, 0, 8, 8, 0, 0, dib.cx, dib.cy, bits.data(),
                          reinterpret_cast<const BITMAPINFO *>(info.data()), DIB_RGB_COLORS, SRCCOPY);
            SelectObject(dc, old);
            DeleteObject(target);
            DeleteDC(dc);
        }
        break;
    }
    case 1: {
        if (!CheckWinMetafile(bytes)) break;
        HENHMETAFILE mf = SetWinMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data(), nullptr, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP target = CreateBitmap(64, 64, 1, 1, nullptr);
        HGDIOBJ old = SelectObject(dc, target);
        RECT r{0, 0, 64, 64};
        PlayEnhMetaFile(dc, mf, &r);
        SelectObject(dc, old);
        DeleteObject(target);
        DeleteDC(dc);
        DeleteEnhMetaFile(mf);
        break;
    }
    default: {
        bool hidden = false;
        std::string file;
        ReadFontResource(std::string(bytes.begin(), bytes.end()), hidden, file);
        break;
    }
    }
    return 0;
}
