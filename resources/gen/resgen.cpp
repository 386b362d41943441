// Writes the language library's binary resources into a folder: the
// eight manual-duplex instruction pictures (Windows metafiles), the
// journal player's icons, the watermark editor's drag cursors and the
// font manager's strip of list icons.  Each image is drawn here from
// plain shapes, so the library carries no picture without its source.
//
//     resgen <output folder>
#include <cstdint>
#include <cstdio>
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

bool write_file(const std::string &path, const Bytes &b) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// ---- Metafiles ----

// Record functions of the Windows metafile format.
enum : unsigned {
    META_EOF = 0x0000,
    META_SETBKMODE = 0x0102,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SELECTOBJECT = 0x012D,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_RECTANGLE = 0x041B,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_TEXTOUT = 0x0521,
};

constexpr uint32_t RGB(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16; }

// A metafile under construction: records as 16-bit words, with the
// header's object count and largest record kept as they grow.
struct Metafile {
    std::vector<uint16_t> words;
    unsigned objects = 0, live = 0;
    uint32_t largest = 0;

    void record(unsigned function, const std::vector<uint16_t> &params) {
        uint32_t size = 3 + static_cast<uint32_t>(params.size());
        words.push_back(static_cast<uint16_t>(size));
        words.push_back(static_cast<uint16_t>(size >> 16));
        words.push_back(static_cast<uint16_t>(function));
        words.insert(words.end(), params.begin(), params.end());
        if (size > largest) largest = size;
    }
    static uint16_t w(int v) { return static_cast<uint16_t>(v); }
    static uint16_t lo(uint32_t v) { return static_cast<uint16_t>(v); }
    static uint16_t hi(uint32_t v) { return static_cast<uint16_t>(v >> 16); }

    // Objects take the lowest free slot; every picture here deletes them
    // in the reverse order of creation, so slots are simply counted.
    unsigned created() {
        ++live;
        if (live > objects) objects = live;
        return live - 1;
    }
    unsigned pen(int style, int width, uint32_t color) {
        record(META_CREATEPENINDIRECT, {w(style), w(width), 0, lo(color), hi(color)});
        return created();
    }
    unsigned brush(uint32_t color) {
        record(META_CREATEBRUSHINDIRECT, {0, lo(color), hi(color), 0});
        return created();
    }
    unsigned font(int height, int weight, const char *face) {
        std::vector<uint16_t> p = {w(-height), 0, 0, 0, w(weight), 0, 0, 0, 0};
        // Byte pairs: italic and underline, strike-out and charset, out
        // and clip precision (stroke clipping), quality (draft) and pitch
        // and family (variable pitch, swiss).
        p[5] = 0;
        p[6] = 0;
        p[7] = 2 << 8;
        p[8] = 1 | (0x20 | 2) << 8;
        std::string f(face);
        f.push_back('\0');
        if (f.size() % 2) f.push_back('\0');
        for (size_t i = 0; i < f.size(); i += 2)
            p.push_back(static_cast<uint16_t>(static_cast<uint8_t>(f[i]) | static_cast<uint8_t>(f[i + 1]) << 8));
        record(META_CREATEFONTINDIRECT, p);
        return created();
    }
    void select(unsigned index) { record(META_SELECTOBJECT, {w(static_cast<int>(index))}); }
    void remove_last() { record(META_DELETEOBJECT, {w(static_cast<int>(--live))}); }
    void rectangle(int l, int t, int r, int b) { record(META_RECTANGLE, {w(b), w(r), w(t), w(l)}); }
    void points(unsigned function, const std::vector<int> &xy) {
        std::vector<uint16_t> p = {w(static_cast<int>(xy.size() / 2))};
        for (int v : xy) p.push_back(w(v));
        record(function, p);
    }
    void text(int x, int y, const std::string &s) {
        std::vector<uint16_t> p = {w(static_cast<int>(s.size()))};
        for (size_t i = 0; i < s.size(); i += 2) {
            uint8_t a = static_cast<uint8_t>(s[i]), b = i + 1 < s.size() ? static_cast<uint8_t>(s[i + 1]) : 0;
            p.push_back(static_cast<uint16_t>(a | b << 8));
        }
        p.push_back(w(y));
        p.push_back(w(x));
        record(META_TEXTOUT, p);
    }

    Bytes bytes() {
        record(META_EOF, {});
        Bytes b;
        put16(b, 1);      // in memory
        put16(b, 9);      // header words
        put16(b, 0x300);  // version
        put32(b, static_cast<uint32_t>(9 + words.size()));
        put16(b, objects);
        put32(b, largest);
        put16(b, 0);
        for (uint16_t v : words) put16(b, v);
        return b;
    }
};

// One instruction page: the sheet stack in its output tray, the turn
// it needs, and the words that say so.
Bytes instruction_page(bool landscape, bool face_up, bool long_edge) {
    const int W = landscape ? 1000 : 750, H = landscape ? 750 : 1000;
    Metafile m;
    m.record(META_SETWINDOWORG, {0, 0});
    m.record(META_SETWINDOWEXT, {Metafile::w(H), Metafile::w(W)});
    m.record(META_SETBKMODE, {1});  // transparent
    m.record(META_SETTEXTCOLOR, {Metafile::lo(RGB(0, 0, 0)), Metafile::hi(RGB(0, 0, 0))});

    unsigned pen = m.pen(0, 3, RGB(0, 0, 0));
    unsigned paper = m.brush(RGB(255, 255, 255));
    unsigned back = m.brush(RGB(192, 192, 192));
    unsigned title = m.font(40, 700, "Arial");
    m.select(pen);

    // The stack: three sheets, the top one showing its printed face
    // (lines of text) or its blank back.
    const int sx = W / 2 - 150, sy = 140;
    const int sw = landscape ? 300 : 225, sh = landscape ? 225 : 300;
    for (int k = 2; k >= 0; --k) {
        m.select(k == 0 && !face_up ? back : paper);
        m.rectangle(sx + 12 * k, sy + 12 * k, sx + 12 * k + sw, sy + 12 * k + sh);
    }
    if (face_up)
        for (int line = 0; line < 6; ++line) {
            int y = sy + 30 + line * (sh - 60) / 5;
            m.points(META_POLYLINE, {sx + 25, y, sx + sw - 25, y});
        }

    // The turn: about the sheet's vertical edge when the binding edge
    // runs top to bottom, else about its horizontal edge.
    const bool vertical_axis = long_edge != landscape;
    m.select(back);
    if (vertical_axis) {
        int y = sy + sh + 80, x0 = sx, x1 = sx + sw + 80;
        m.points(META_POLYGON, {x0, y - 10, x1 - 40, y - 10, x1 - 40, y - 30, x1, y,
                                x1 - 40, y + 30, x1 - 40, y + 10, x0, y + 10});
    } else {
        int x = sx + sw + 90, y0 = sy, y1 = sy + sh;
        m.points(META_POLYGON, {x - 10, y0, x - 10, y1 - 40, x - 30, y1 - 40, x, y1,
                                x + 30, y1 - 40, x + 10, y1 - 40, x + 10, y0});
    }

    m.select(title);
    const int tx = 60;
    int ty = 40;
    m.text(tx, ty, "Manual duplex printing");
    ty = sy + sh + 160;
    const std::string tray = face_up ? "face-up" : "face-down";
    const std::string edge = long_edge ? "long" : "short";
    for (const std::string &line : std::vector<std::string>{
             "When the first sides have printed,",
             "take the stack from the " + tray + " tray,",
             "turn it over on its " + edge + " edge",
             "and put it back in the paper tray.",
             "Then choose OK to print the other sides.",
         }) {
        m.text(tx, ty, line);
        ty += 60;
    }

    m.remove_last();  // font
    m.remove_last();  // grey brush
    m.remove_last();  // white brush
    m.remove_last();  // pen
    return m.bytes();
}

// ---- Icons, cursors, bitmaps ----

// A 4-bit picture drawn with the 16 standard colours.
struct Canvas {
    int w, h;
    std::vector<uint8_t> px;  // colour index per pixel, top row first
    std::vector<bool> clear;  // transparent pixels (icons and cursors)
    Canvas(int w_, int h_, uint8_t fill) : w(w_), h(h_), px(static_cast<size_t>(w_ * h_), fill), clear(px.size(), false) {}
    void set(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) {
            px[static_cast<size_t>(y * w + x)] = c;
            clear[static_cast<size_t>(y * w + x)] = false;
        }
    }
    void box(int l, int t, int r, int b, uint8_t c) {
        for (int y = t; y <= b; ++y)
            for (int x = l; x <= r; ++x) set(x, y, c);
    }
    void frame(int l, int t, int r, int b, uint8_t c) {
        for (int x = l; x <= r; ++x) set(x, t, c), set(x, b, c);
        for (int y = t; y <= b; ++y) set(l, y, c), set(r, y, c);
    }
    void see_through() { clear.assign(px.size(), true); }
};

constexpr uint32_t kPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};  // 0xRRGGBB
enum : uint8_t { BLACK = 0, MAROON = 1, GREEN = 2, NAVY = 4, TEAL = 6, SILVER = 7, GREY = 8, RED = 9, LIME = 10,
                 YELLOW = 11, BLUE = 12, MAGENTA = 13, WHITE = 15 };

size_t row_bytes(int width, int bits) { return static_cast<size_t>((width * bits + 31) / 32 * 4); }

// BITMAPINFOHEADER, palette and bottom-up rows; with a mask the height
// is doubled and the AND mask follows (icons and cursors).
Bytes dib(const Canvas &c, int bits, bool mask) {
    Bytes b;
    const int colours = 1 << bits;
    const size_t xor_row = row_bytes(c.w, bits), and_row = row_bytes(c.w, 1);
    const size_t image = xor_row * static_cast<size_t>(c.h) + (mask ? and_row * static_cast<size_t>(c.h) : 0);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(c.w));
    put32(b, static_cast<uint32_t>(mask ? 2 * c.h : c.h));
    put16(b, 1);
    put16(b, static_cast<unsigned>(bits));
    put32(b, 0);
    put32(b, static_cast<uint32_t>(image));
    put32(b, 0);
    put32(b, 0);
    put32(b, static_cast<uint32_t>(colours));
    put32(b, 0);
    for (int i = 0; i < colours; ++i) {
        uint32_t rgb = bits == 1 ? (i ? 0xFFFFFF : 0) : kPalette[i];
        b.push_back(static_cast<uint8_t>(rgb));
        b.push_back(static_cast<uint8_t>(rgb >> 8));
        b.push_back(static_cast<uint8_t>(rgb >> 16));
        b.push_back(0);
    }
    for (int y = c.h - 1; y >= 0; --y) {
        Bytes row(xor_row, 0);
        for (int x = 0; x < c.w; ++x) {
            size_t i = static_cast<size_t>(y * c.w + x);
            uint8_t v = c.clear[i] ? 0 : c.px[i];
            if (bits == 4)
                row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(x % 2 ? v : v << 4);
            else if (v)
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    if (mask)
        for (int y = c.h - 1; y >= 0; --y) {
            Bytes row(and_row, 0);
            for (int x = 0; x < c.w; ++x)
                if (c.clear[static_cast<size_t>(y * c.w + x)])
                    row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            b.insert(b.end(), row.begin(), row.end());
        }
    return b;
}

// An .ico (type 1) or .cur (type 2) file of one or more images; a
// cursor's hot spot takes the place of planes and bit count.
struct Image {
    Canvas canvas;
    int bits, hot_x, hot_y;
};
Bytes icon_file(const std::vector<Image> &images, bool cursor) {
    Bytes b;
    put16(b, 0);
    put16(b, cursor ? 2 : 1);
    put16(b, static_cast<unsigned>(images.size()));
    std::vector<Bytes> data;
    for (const Image &i : images) data.push_back(dib(i.canvas, i.bits, true));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t k = 0; k < images.size(); ++k) {
        const Image &i = images[k];
        b.push_back(static_cast<uint8_t>(i.canvas.w));
        b.push_back(static_cast<uint8_t>(i.canvas.h));
        b.push_back(static_cast<uint8_t>(i.bits == 4 ? 16 : 2));
        b.push_back(0);
        put16(b, cursor ? static_cast<unsigned>(i.hot_x) : 1);
        put16(b, cursor ? static_cast<unsigned>(i.hot_y) : static_cast<unsigned>(i.bits));
        put32(b, static_cast<uint32_t>(data[k].size()));
        put32(b, offset);
        offset += static_cast<uint32_t>(data[k].size());
    }
    for (const Bytes &d : data) b.insert(b.end(), d.begin(), d.end());
    return b;
}

Bytes bitmap_file(const Canvas &c) {
    Bytes info = dib(c, 4, false);
    Bytes b = {'B', 'M'};
    put32(b, static_cast<uint32_t>(14 + info.size()));
    put32(b, 0);
    put32(b, 14 + 40 + 16 * 4);
    b.insert(b.end(), info.begin(), info.end());
    return b;
}

// The player's icon: a printer with a sheet coming out, at `size` pixels.
Canvas player_icon(int size) {
    Canvas c(size, size, 0);
    c.see_through();
    const int u = size / 16;  // one unit of the 16-pixel design
    c.box(4 * u, 1 * u, 11 * u + u - 1, 6 * u, WHITE);
    c.frame(4 * u, 1 * u, 11 * u + u - 1, 6 * u, BLACK);
    for (int k = 0; k < 2; ++k) c.box(5 * u, (3 + 2 * k) * u, 10 * u, (3 + 2 * k) * u + (u > 1 ? 1 : 0), NAVY);
    c.box(1 * u, 6 * u, 14 * u + u - 1, 12 * u, SILVER);
    c.frame(1 * u, 6 * u, 14 * u + u - 1, 12 * u, BLACK);
    c.box(12 * u, 8 * u, 13 * u, 9 * u, LIME);
    c.box(3 * u, 12 * u, 12 * u + u - 1, 14 * u, GREY);
    c.frame(3 * u, 12 * u, 12 * u + u - 1, 14 * u, BLACK);
    return c;
}

// The watermark editor's cursors: a four-way arrow over the page, a
// closed hand square while dragging; 1 bit, hot spot in the middle.
Canvas move_cursor(bool dragging) {
    Canvas c(32, 32, 0);
    c.see_through();
    if (dragging) {
        c.box(9, 9, 22, 22, WHITE);
        c.frame(9, 9, 22, 22, BLACK);
        c.frame(10, 10, 21, 21, BLACK);
    } else {
        c.box(15, 3, 16, 28, BLACK);
        c.box(3, 15, 28, 16, BLACK);
        for (int k = 0; k < 5; ++k) {
            c.box(15 - k, 3 + k, 16 + k, 3 + k, BLACK);
            c.box(15 - k, 28 - k, 16 + k, 28 - k, BLACK);
            c.box(3 + k, 15 - k, 3 + k, 16 + k, BLACK);
            c.box(28 - k, 15 - k, 28 - k, 16 + k, BLACK);
        }
    }
    return c;
}

// The font manager's list icons, one 16 x 16 cell per destination:
// 0 this computer, 1 temporary (printer memory), 2 hard disk, 3 flash
// card; magenta shows the list's background.
Canvas font_strip() {
    Canvas c(64, 16, MAGENTA);
    // 0: a monitor
    c.box(1, 2, 14, 11, BLACK);
    c.box(2, 3, 13, 10, TEAL);
    c.box(6, 12, 9, 13, GREY);
    c.box(3, 14, 12, 14, BLACK);
    // 1: a memory module
    c.box(16 + 1, 5, 16 + 14, 10, GREEN);
    c.frame(16 + 1, 5, 16 + 14, 10, BLACK);
    for (int k = 0; k < 4; ++k) c.box(16 + 2 + 3 * k, 6, 16 + 3 + 3 * k, 8, BLACK);
    for (int k = 0; k < 6; ++k) c.set(16 + 2 + 2 * k, 11, YELLOW);
    // 2: a hard disk
    c.box(32 + 1, 4, 32 + 14, 12, SILVER);
    c.frame(32 + 1, 4, 32 + 14, 12, BLACK);
    c.box(32 + 3, 10, 32 + 4, 10, LIME);
    c.box(32 + 8, 6, 32 + 12, 8, GREY);
    // 3: a flash card
    c.box(48 + 3, 1, 48 + 12, 14, NAVY);
    c.frame(48 + 3, 1, 48 + 12, 14, BLACK);
    c.box(48 + 5, 3, 48 + 10, 6, YELLOW);
    c.box(48 + 5, 12, 48 + 10, 13, RED);
    return c;
}

// The accounting prompt's two pictures: an account card and a user;
// magenta shows the dialog's face.
Canvas account_card() {
    Canvas c(32, 32, MAGENTA);
    c.box(2, 7, 29, 24, YELLOW);
    c.frame(2, 7, 29, 24, BLACK);
    c.box(3, 10, 28, 12, BLACK);
    c.box(5, 16, 10, 20, SILVER);
    c.frame(5, 16, 10, 20, GREY);
    for (int k = 0; k < 3; ++k) c.box(14, 15 + 3 * k, 26 - 3 * k, 15 + 3 * k, NAVY);
    return c;
}

Canvas account_user() {
    Canvas c(32, 32, MAGENTA);
    c.box(12, 3, 19, 12, MAROON);
    c.box(13, 5, 18, 13, SILVER);
    c.frame(12, 4, 19, 13, BLACK);
    c.box(7, 15, 24, 29, BLUE);
    c.frame(7, 15, 24, 29, BLACK);
    c.box(15, 15, 16, 22, WHITE);
    return c;
}

}  // namespace

int main(int argc, char **argv) {
    // "accounting" draws only the printer interface library's pictures.
    if (argc == 3 && std::string(argv[2]) == "accounting") {
        const std::string out = std::string(argv[1]) + "/";
        bool ok = write_file(out + "acctcard.bmp", bitmap_file(account_card()));
        ok = write_file(out + "acctuser.bmp", bitmap_file(account_user())) && ok;
        if (!ok) std::fprintf(stderr, "resgen: cannot write into %s\n", argv[1]);
        return ok ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: resgen <output folder> [accounting]\n");
        return 2;
    }
    const std::string out = std::string(argv[1]) + "/";
    bool ok = true;
    for (bool landscape : {false, true})
        for (bool face_up : {true, false})
            for (bool long_edge : {true, false}) {
                std::string name = std::string(landscape ? "L" : "P") + (face_up ? "FACEUP" : "FACEDN") +
                                   (long_edge ? "LE" : "SE") + ".wmf";
                ok = write_file(out + name, instruction_page(landscape, face_up, long_edge)) && ok;
            }
    ok = write_file(out + "player.ico", icon_file({{player_icon(32), 4, 0, 0}, {player_icon(16), 4, 0, 0}}, false)) && ok;
    ok = write_file(out + "playersm.ico", icon_file({{player_icon(16), 4, 0, 0}}, false)) && ok;
    ok = write_file(out + "wmover.cur", icon_file({{move_cursor(false), 1, 16, 16}}, true)) && ok;
    ok = write_file(out + "wmdrag.cur", icon_file({{move_cursor(true), 1, 16, 16}}, true)) && ok;
    ok = write_file(out + "fontstrip.bmp", bitmap_file(font_strip())) && ok;
    if (!ok) std::fprintf(stderr, "resgen: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
