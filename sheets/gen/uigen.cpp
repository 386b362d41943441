// Writes the UI core's binary resources into a folder: the cells of the
// old look's check boxes and radio buttons, and the image map's two
// pointer shapes.  With --fixtures it writes the pictures the tests of the
// control types load instead: image-map strips with hit masks, a
// background, a strip of list pictures and an owner-drawn button's three
// faces.  Each picture is drawn here from plain shapes.
//
//     uigen <output folder>
//     uigen --fixtures <output folder>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes &b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes &b, uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// A picture of palette indices (4 bits) or of colours (24 bits).
struct Picture {
    int w, h;
    std::vector<uint32_t> px;   // index, or 0xRRGGBB
    Picture(int width, int height, uint32_t fill) : w(width), h(height), px(size_t(width) * size_t(height), fill) {}
    void set(int x, int y, uint32_t v) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * size_t(w) + size_t(x)] = v;
    }
    void rect(int x0, int y0, int x1, int y1, uint32_t v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, v);
    }
    void disc(int cx, int cy, int r2, uint32_t v) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((2 * x + 1 - 2 * cx) * (2 * x + 1 - 2 * cx) + (2 * y + 1 - 2 * cy) * (2 * y + 1 - 2 * cy) <= 4 * r2)
                    set(x, y, v);
    }
};

// The 16 colours of the standard palette; entries 10 and 11 are replaced
// by the window frame's colour and white where the old look loads them.
const uint32_t kPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                               0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

Bytes bmp(const Picture &p, int bits) {
    const size_t stride = size_t((p.w * bits + 31) / 32 * 4);
    const uint32_t colours = bits == 4 ? 16 : 0;
    const uint32_t offset = 14 + 40 + colours * 4;
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    put32(b, offset + static_cast<uint32_t>(stride * size_t(p.h)));
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(p.w));
    put32(b, static_cast<uint32_t>(p.h));
    put16(b, 1);
    put16(b, static_cast<unsigned>(bits));
    for (int i = 0; i < 6; ++i) put32(b, 0);
    for (uint32_t i = 0; i < colours; ++i) {
        b.push_back(static_cast<uint8_t>(kPalette[i]));
        b.push_back(static_cast<uint8_t>(kPalette[i] >> 8));
        b.push_back(static_cast<uint8_t>(kPalette[i] >> 16));
        b.push_back(0);
    }
    for (int y = p.h - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < p.w; ++x) {
            const uint32_t v = p.px[size_t(y) * size_t(p.w) + size_t(x)];
            if (bits == 4) {
                row[size_t(x / 2)] |= static_cast<uint8_t>(x % 2 ? v & 0xF : (v & 0xF) << 4);
            } else {
                row[size_t(x) * 3] = static_cast<uint8_t>(v);
                row[size_t(x) * 3 + 1] = static_cast<uint8_t>(v >> 8);
                row[size_t(x) * 3 + 2] = static_cast<uint8_t>(v >> 16);
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// A 1-bit cursor of 32 x 32: the shape (1) in black with a white edge, its
// hot spot given; or, as an icon, the same picture without a hot spot.
Bytes cursor(const Picture &shape, int hotX, int hotY, bool icon = false) {
    const int size = 32;
    Bytes dib;
    put32(dib, 40);
    put32(dib, size);
    put32(dib, size * 2);
    put16(dib, 1);
    put16(dib, 1);
    for (int i = 0; i < 6; ++i) put32(dib, 0);
    put32(dib, 0x000000);
    put32(dib, 0xFFFFFF);
    auto edge = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < size && ny < size && shape.px[size_t(ny) * size + size_t(nx)]) return true;
            }
        return false;
    };
    // XOR bits (white edge = 1, black shape = 0), then AND bits (0 where drawn).
    for (int pass = 0; pass < 2; ++pass)
        for (int y = size - 1; y >= 0; --y)
            for (int byte = 0; byte < 4; ++byte) {
                uint8_t v = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = byte * 8 + bit;
                    const bool on = shape.px[size_t(y) * size + size_t(x)] != 0, near = edge(x, y);
                    const bool set = pass == 0 ? near && !on : !near;
                    if (set) v |= static_cast<uint8_t>(0x80 >> bit);
                }
                dib.push_back(v);
            }
    Bytes b;
    put16(b, 0);
    put16(b, icon ? 1 : 2);
    put16(b, 1);
    b.push_back(static_cast<uint8_t>(size));
    b.push_back(static_cast<uint8_t>(size));
    b.push_back(icon ? 2 : 0);
    b.push_back(0);
    // An icon's entry names its planes and bits where a cursor's names
    // its hot spot.
    put16(b, icon ? 1u : static_cast<unsigned>(hotX));
    put16(b, icon ? 1u : static_cast<unsigned>(hotY));
    put32(b, static_cast<uint32_t>(dib.size()));
    put32(b, 6 + 16);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

bool write(const std::string &dir, const char *name, const Bytes &b) {
    const std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// The old look's cells, 14 x 13 each: rows check box, radio button,
// three-state box; columns normal, checked, pushed, pushed and checked,
// disabled and checked.  The face is grey (7), lines the frame (10), the
// inside white (11), the mark black (0) or grey (8).
Picture check_cells() {
    Picture p(70, 39, 7);
    const char *mark[7] = {"......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#...."};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) {
            const int x0 = col * 14, y0 = row * 13;
            const bool checked = col == 1 || col == 3 || col == 4, pushed = col == 2 || col == 3;
            const uint32_t inside = pushed || col == 4 ? 7 : 11;
            const uint32_t ink = col == 4 || row == 2 ? 8 : 0;
            if (row == 1) {
                p.disc(x0 + 6, y0 + 6, 36, 10);
                p.disc(x0 + 6, y0 + 6, 25, inside);
                if (checked) p.disc(x0 + 6, y0 + 6, 4, ink);
                continue;
            }
            p.rect(x0, y0, x0 + 13, y0 + 13, 10);
            p.rect(x0 + 1, y0 + 1, x0 + 12, y0 + 12, inside);
            if (checked || row == 2)
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < 7; ++x)
                        if (mark[y][x] == '#') p.set(x0 + 3 + x, y0 + 3 + y, ink);
        }
    return p;
}

// The pointer over a region: an arrow; pressed: the arrow with a dot.
Picture pointer(bool pressed) {
    Picture p(32, 32, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x <= y / 2 + 1; ++x) p.set(x, y, 1);
    if (pressed) p.disc(12, 20, 9, 1);
    return p;
}

// ---- Test pictures ----

constexpr uint32_t kKey = 0x008000;   // transparent in pictures

// A region strip of cells 20 x 20: (unselected,) selected, mask.  The
// mask is white but for a black square at its top-left corner, where the
// region cannot be hit.
Picture region_strip(bool threeState, uint32_t colour) {
    const int cells = threeState ? 3 : 2;
    Picture p(20 * cells, 20, kKey);
    int cell = 0;
    if (threeState) p.rect(2, 2, 18, 18, 0x808080), ++cell;
    p.rect(cell * 20 + 2, 2, cell * 20 + 18, 18, colour);
    const int m = (cells - 1) * 20;
    p.rect(m, 0, m + 20, 20, 0xFFFFFF);
    p.rect(m, 0, m + 6, 6, 0x000000);
    return p;
}

int fixtures(const std::string &dir) {
    Picture background(60, 40, 0xFFFFFF);
    background.rect(0, 0, 60, 2, 0x000080);
    Picture strip(64, 16, kKey);   // four list pictures, 16 wide
    for (int i = 0; i < 4; ++i) strip.rect(i * 16 + 2, 2, i * 16 + 14, 14, 0x0000FF + 0x3F0000u * uint32_t(i));
    Picture faces(24, 16, 0xC0C0C0);
    Picture pressed(24, 16, 0x404040), focused(24, 16, 0xFFFF00);
    faces.rect(4, 4, 20, 12, 0x000000);
    bool ok = write(dir, "region_a.bmp", bmp(region_strip(false, 0xFF0000), 24)) &&
              write(dir, "region_b.bmp", bmp(region_strip(false, 0x0000FF), 24)) &&
              write(dir, "region_c.bmp", bmp(region_strip(true, 0x00C000), 24)) &&
              write(dir, "background.bmp", bmp(background, 24)) && write(dir, "liststrip.bmp", bmp(strip, 24)) &&
              write(dir, "face_normal.bmp", bmp(faces, 24)) && write(dir, "face_pressed.bmp", bmp(pressed, 24)) &&
              write(dir, "face_focus.bmp", bmp(focused, 24)) && write(dir, "row.ico", cursor(pointer(false), 0, 0, true));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--fixtures") return fixtures(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: uigen [--fixtures] <output folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = write(dir, "checks.bmp", bmp(check_cells(), 4)) &&
                    write(dir, "region.cur", cursor(pointer(false), 0, 0)) &&
                    write(dir, "pressed.cur", cursor(pointer(true), 0, 0));
    return ok ? 0 : 1;
}
