// Bitmap soft fonts: glyph compression (against a decoder of its own),
// the font header, and characters with their descriptors and blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "softfont_fixture.h"

namespace {

using namespace pcl;
using ov910test::SoftFontPdev;

// ---------------------------------------------------------------------------
// Compression

std::string Str(std::initializer_list<int> bytes) {
    // Built byte by byte because compressed data is full of zeros, and a string made from a plain
    // C literal would end at the first one.
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// `rows` rows of `width` pixels, every row the given bytes.
struct Bitmap {
    // The stride is in bytes and may be larger than the width needs; bits holds height times
    // stride bytes.
    LONG width, height, stride;
    std::vector<BYTE> bits;
    // The view borrows the vector's storage, so the Bitmap must outlive it and must not be resized
    // while the view is in use.
    GLYPHBITMAP View() const { return {width, height, stride, 1, 1, bits.data()}; }
};

// The stride comes from the row's size, not from the width, so a row may carry bits or bytes that
// are not pixels.
Bitmap Same(LONG width, LONG height, std::vector<BYTE> row) {
    Bitmap b{width, height, static_cast<LONG>(row.size()), {}};
    for (LONG r = 0; r < height; ++r)
        b.bits.insert(b.bits.end(), row.begin(), row.end());
    return b;
}

// A result of 0 from the encoder becomes an empty string, so the tests read "" as having given up.
// The capacity is both the buffer size and the limit handed to the encoder.
std::string Compress(const Bitmap &b, DWORD capacity = 4096) {
    std::vector<BYTE> out(capacity);
    const DWORD n = CompressGlyphBitmap(b.View(), out.data(), capacity);
    return std::string(reinterpret_cast<const char *>(out.data()), n);
}

struct CompressCase {
    const char *what;
    Bitmap bitmap;
    std::string expected;
};

TEST(GlyphCompression, RunsRepeatsAndSplits) {
    // The rows differ only in the second byte, 0xC0 against 0xFF. Both have its top two bits set,
    // and at width 10 those are the last pixels, so the rows count as equal.
    Bitmap twoRows{10, 2, 2, {0xFF, 0xC0, 0xFF, 0xFF}};
    // Each group is a repeat count followed by run lengths that alternate white and black,
    // starting with white. A row that begins black therefore opens with a white run of 0. A run
    // length is one byte, so 600 white pixels become 255, a black run of 0, 255, another 0, then
    // 90. Likewise 300 equal rows need two groups: 255 repeats cover 256 rows, and 43 repeats
    // cover the other 44.
    const CompressCase cases[] = {
        {"one black pixel at 9 of 10", Same(10, 1, {0x00, 0x40}), Str({0, 9, 1})},
        {"bits past the width are not pixels", Same(10, 1, {0x00, 0x7F}), Str({0, 9, 1})},
        {"300 white rows: 255 repeats, then 43", Same(16, 300, {0, 0}), Str({255, 16, 43, 16})},
        {"600 white pixels", Same(600, 1, std::vector<BYTE>(75, 0)), Str({0, 255, 0, 255, 0, 90})},
        {"a row that begins black", Same(8, 1, {0xF0}), Str({0, 0, 4, 4})},
        {"rows equal up to the width repeat", twoRows, Str({1, 0, 10})},
        {"black across byte borders", Same(24, 1, {0x0F, 0xFF, 0xF0}), Str({0, 4, 16, 4})},
    };
    for (const CompressCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Compress(c.bitmap), c.expected);
    }
}

TEST(GlyphCompression, GivesUpWhenNotSmallerOrNotOneBit) {
    const Bitmap b = Same(10, 1, {0x00, 0x40});  // 3 bytes compressed
    // The result must be strictly smaller than the capacity: 3 bytes are refused at 3 and accepted
    // at 4.
    EXPECT_EQ(Compress(b, 3), "");
    EXPECT_EQ(Compress(b, 4), Str({0, 9, 1}));
    // Alternating pixels are the worst case: one raw byte grows to a repeat count, an empty white
    // run and eight runs of 1.
    EXPECT_EQ(Compress(Same(8, 1, {0xAA})), Str({0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Compress(Same(8, 1, {0xAA}), 1), "");  // the raw size

    // The view is taken afresh before each change, so every call has just one field that rules it
    // out.
    GLYPHBITMAP v = b.View();
    BYTE out[64];
    v.bitsPerPixel = 8;
    EXPECT_EQ(CompressGlyphBitmap(v, out, sizeof out), 0u);
    v = b.View();
    v.planes = 2;
    EXPECT_EQ(CompressGlyphBitmap(v, out, sizeof out), 0u);
    v = b.View();
    // Ten pixels need two bytes per row.
    v.stride = 1;  // rows shorter than the width
    EXPECT_EQ(CompressGlyphBitmap(v, out, sizeof out), 0u);
}

TEST(GlyphCompression, RepeatedRowsCount) {
    Bitmap b = Same(16, 300, {0, 0});
    // Row 0 has 299 equal rows after it, and the count stops at 255. Row 256 has rows 257 to 299
    // after it, which is 43. The last row and a row past the end both give 0.
    EXPECT_EQ(CountRepeatedRows(b.View(), 0), 255u);
    EXPECT_EQ(CountRepeatedRows(b.View(), 256), 43u);
    EXPECT_EQ(CountRepeatedRows(b.View(), 299), 0u);
    EXPECT_EQ(CountRepeatedRows(b.View(), 300), 0u);
    // With two bytes per row, offset 20 is the start of row 10, so only rows 1 to 9 still repeat
    // row 0.
    b.bits[2 * 10] = 1;  // row 10 differs
    EXPECT_EQ(CountRepeatedRows(b.View(), 0), 9u);
}

// A printer's reading of compressed character data, written apart from
// the encoder: rows of (width + 7) / 8 bytes, bits past the width 0.
bool Decode(const std::string &data, LONG width, LONG height, std::vector<BYTE> &rows) {
    // The output is packed without padding, so it can be compared directly with a reference built
    // the same way, whatever stride the encoder was given.
    const LONG stride = (width + 7) / 8;
    rows.assign(static_cast<size_t>(stride) * height, 0);
    size_t pos = 0;
    LONG row = 0;
    while (row < height) {
        if (pos >= data.size())
            return false;
        const int repeat = static_cast<BYTE>(data[pos++]);
        std::vector<BYTE> line(stride, 0);
        LONG x = 0;
        bool black = false;
        while (x < width) {
            if (pos >= data.size())
                return false;
            const int run = static_cast<BYTE>(data[pos++]);
            // Runs must end exactly at the width; one that crosses it means the encoder counted
            // padding bits or lost its place.
            if (x + run > width)
                return false;
            for (int i = 0; i < run; ++i, ++x)
                if (black)
                    line[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            // The colour flips after empty runs too. That is what makes a leading 0 start a row in
            // black, and a 0 between two runs join them into one longer than 255.
            black = !black;
        }
        // The count is of extra copies, so a group yields repeat + 1 rows; a group that runs past
        // the height is an error.
        for (int k = 0; k <= repeat; ++k, ++row) {
            if (row >= height)
                return false;
            std::memcpy(&rows[static_cast<size_t>(row) * stride], line.data(), stride);
        }
    }
    // Leftover bytes are a failure as well: the data must end with the last row.
    return pos == data.size();
}

TEST(GlyphCompression, DecodesToTheBitmapForRandomGlyphs) {
    // The fixed seed gives the same generator sequence on every run, so a failure can be repeated.
    std::mt19937 rng(910);
    const double densities[] = {0.0, 0.03, 0.5, 0.97, 1.0};
    for (int n = 0; n < 600; ++n) {
        // Widths up to 700 make runs that need one or two splits, and the densities 0 and 1 below
        // make whole rows of a single colour.
        const LONG width = 1 + static_cast<LONG>(rng() % 700);
        const LONG height = 1 + static_cast<LONG>(rng() % 40);
        const LONG rowBytes = (width + 7) / 8;
        const LONG stride = rowBytes + static_cast<LONG>(rng() % 4);
        const double density = densities[rng() % 5];
        std::bernoulli_distribution ink(density);
        Bitmap b{width, height, stride, std::vector<BYTE>(static_cast<size_t>(stride) * height)};
        std::vector<BYTE> expected(static_cast<size_t>(rowBytes) * height, 0);
        for (LONG r = 0; r < height; ++r) {
            BYTE *row = &b.bits[static_cast<size_t>(r) * stride];
            // Padding and the bits past the width hold noise.
            for (LONG i = 0; i < stride; ++i)
                row[i] = static_cast<BYTE>(rng());
            // About a third of the rows copy the pixel bytes of the row above but keep their own
            // padding bytes, so a repeat is found only if the comparison ignores the padding.
            if (r > 0 && rng() % 3 == 0) {
                std::memcpy(row, row - stride, rowBytes);
            } else {
                for (LONG x = 0; x < width; ++x) {
                    const BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
                    // Only bits inside the width are set or cleared; the noise beyond them stays.
                    row[x / 8] = ink(rng) ? row[x / 8] | bit : row[x / 8] & ~bit;
                }
            }
            // The reference takes just the pixels, leaving the bits past the width 0 as Decode
            // does.
            for (LONG x = 0; x < width; ++x)
                if (row[x / 8] & (0x80 >> (x % 8)))
                    expected[static_cast<size_t>(r) * rowBytes + x / 8] |=
                        static_cast<BYTE>(0x80 >> (x % 8));
        }
        SCOPED_TRACE(testing::Message() << "width " << width << " height " << height
                                        << " density " << density);
        // Room for the worst case: 40 rows of 700 alternating pixels take at most 702 bytes each,
        // about 28000 in all, so giving up here would be an error.
        const std::string roomy = Compress(b, 1 << 16);
        ASSERT_FALSE(roomy.empty());
        std::vector<BYTE> decoded;
        ASSERT_TRUE(Decode(roomy, width, height, decoded));
        ASSERT_EQ(decoded, expected);
        // Within the raw size: the same data, or nothing.
        const std::string tight = Compress(b, static_cast<DWORD>(expected.size()));
        EXPECT_TRUE(tight.empty() || tight == roomy);
        // Data of exactly the raw size must also be refused, since it saves nothing.
        EXPECT_EQ(tight.empty(), roomy.size() >= expected.size());
    }
}

// ---------------------------------------------------------------------------
// Header and characters

class BitmapFont : public SoftFontPdev {
protected:
    // A glyph bitmap as the engine hands it out.
    static std::vector<BYTE> Glyph(LONG cx, LONG cy, POINTL origin, const std::vector<BYTE> &data) {
        // The header and the bitmap bytes share one buffer, because aj is the variable-length tail
        // of GLYPHBITS. Bits() returns a pointer into this vector, so the vector must stay alive
        // while it is used.
        std::vector<BYTE> g(sizeof(GLYPHBITS) + data.size());
        auto *gb = reinterpret_cast<GLYPHBITS *>(g.data());
        gb->ptlOrigin = origin;
        gb->sizlBitmap = {cx, cy};
        if (!data.empty())
            std::memcpy(gb->aj, data.data(), data.size());
        return g;
    }
    static const GLYPHBITS *Bits(const std::vector<BYTE> &g) {
        return reinterpret_cast<const GLYPHBITS *>(g.data());
    }
    static DWORD U16(const std::string &s, size_t at) {
        // High byte first. The casts to BYTE keep a char of 0x80 or more from being sign-extended
        // into the result.
        return static_cast<BYTE>(s[at]) << 8 | static_cast<BYTE>(s[at + 1]);
    }
};

TEST(BitmapGlyphCodes, SkipTheControlCodes) {
    // The pairs sit on both sides of each gap: 30 gives 31 and 31 gives 33, skipping 32; 157 gives
    // 159 and 158 gives 161, skipping 160. Glyph 253 starts over at 1 in the next id.
    const std::pair<ULONG, int> cases[] = {{0, 1},     {30, 31},  {31, 33}, {157, 159},
                                           {158, 161}, {252, 255}, {253, 1}, {253 + 31, 33}};
    for (auto [glyph, code] : cases)
        EXPECT_EQ(BitmapGlyphCode(glyph), code) << glyph;
}

TEST_F(BitmapFont, HeaderOncePerId) {
    // 300 glyphs need two ids. The first node starts at soft-font id 2, so the printer sees 16382
    // and 16381.
    DOWNLOADFONT *node = Node(300, 1);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(DownloadBitmapHeader(&pdev_, nullptr, nullptr, &ifi_, node, 0));
    const std::string sent = Raw();
    const std::string head = "\x1b*c16382D\x1b)s68W";
    // After the 68 header bytes come two 9-byte commands that select the new font.
    ASSERT_EQ(sent.size(), head.size() + 68 + 18);
    EXPECT_EQ(sent.substr(0, head.size()), head);
    const std::string h = sent.substr(head.size(), 68);
    EXPECT_EQ(sent.substr(head.size() + 68), "\x1b*c16382D\x1b(016382X");

    EXPECT_EQ(U16(h, 0), 68u);
    EXPECT_EQ(h[2], 20);
    EXPECT_EQ(h[3], 2);
    EXPECT_EQ(U16(h, 6), 40u);   // baseline: the ascender
    EXPECT_EQ(U16(h, 8), 60u);   // cell width: the widest advance
    EXPECT_EQ(U16(h, 10), 57u);  // cell height: the font box
    EXPECT_EQ(h[13], 1);         // proportional
    EXPECT_EQ(U16(h, 14), 277u); // Roman-8 without a default glyph set
    EXPECT_EQ(U16(h, 16), 88u);  // pitch in quarter dots
    EXPECT_EQ(U16(h, 18), 57u);
    EXPECT_EQ(U16(h, 20), 25u);
    // The id 16382 is 0x3FFE and is stored here low byte first, unlike the two-byte fields read
    // with U16.
    EXPECT_EQ(static_cast<BYTE>(h[25]), 0xFE);  // typeface: printer id 16382
    EXPECT_EQ(static_cast<BYTE>(h[26]), 0x3F);
    EXPECT_EQ(U16(h, 38), 255u);
    EXPECT_EQ(h.substr(48, 16), std::string(16, ' '));
    EXPECT_EQ(U16(h, 64), 600u);
    EXPECT_EQ(U16(h, 66), 600u);
    // Only the header's own bytes are charged, not the escape sequences around it.
    EXPECT_EQ(node->cbCharged, 68);

    // The same id: nothing.  Glyph 253 lives in the next id.
    EXPECT_TRUE(DownloadBitmapHeader(&pdev_, nullptr, nullptr, &ifi_, node, 252));
    EXPECT_EQ(Raw(), "");
    EXPECT_TRUE(DownloadBitmapHeader(&pdev_, nullptr, nullptr, &ifi_, node, 253));
    EXPECT_EQ(Raw().substr(0, 15), "\x1b*c16381D\x1b)s68W");
    // The node's glyphs are 0 to 299, so 300 is refused and nothing is sent.
    EXPECT_FALSE(DownloadBitmapHeader(&pdev_, nullptr, nullptr, &ifi_, node, 300));
    EXPECT_EQ(Raw(), "");
}

TEST_F(BitmapFont, HeaderLengthsGoThroughTheFontTransform) {
    ifi_.jWinPitchAndFamily = FIXED_PITCH | FF_MODERN;
    ifi_.fwdXHeight = 0;
    plat::FontObjDesc d;
    d.flFontType = FO_TYPE_TRUETYPE;
    d.pifi = &ifi_;
    d.iUniq = d.iTTUniq = 5;
    // The lengths must be scaled even though both diagonal terms are 0: 40 becomes 80, 57 becomes
    // 114 and 88 becomes 176.
    d.xform = {0, 2, -2, 0, 0, 0};  // turned a quarter and doubled
    FONTOBJ *pfo = plat::CreateFontObj(d);
    fonts_.push_back(pfo);
    DOWNLOADFONT *node = CreateDownloadFont(&pdev_, 10, pfo, FALSE, nullptr);
    ASSERT_TRUE(DownloadBitmapHeader(&pdev_, pfo, FONTOBJ_pxoGetXform(pfo), node->lpIfi, node, 0));
    // The two commands before the header take 15 bytes.
    const std::string h = Raw().substr(15, 68);
    EXPECT_EQ(U16(h, 6), 80u);
    EXPECT_EQ(U16(h, 10), 114u);
    EXPECT_EQ(h[13], 0);  // fixed pitch
    EXPECT_EQ(U16(h, 16), 176u);
    EXPECT_EQ(U16(h, 20), 114u);  // no x-height: the box height
}

TEST_F(BitmapFont, LargeGlyphGoesOutInBlocks) {
    DOWNLOADFONT *node = Node(10, 1);
    std::mt19937 rng(4);
    // 320 pixels are 40 bytes per row, and 1000 rows make 40000. Random bytes do not shrink, so
    // the glyph goes out raw.
    std::vector<BYTE> data(40000);
    for (BYTE &b : data)
        b = static_cast<BYTE>(rng());
    const auto g = Glyph(320, 1000, {-3, -900}, data);
    ASSERT_TRUE(DownloadGlyphBits(&pdev_, node, 0, Bits(g), 320 * 16));
    const std::string s = Raw();
    // The first block is the 16-byte descriptor plus 16384 data bytes. Later blocks carry a 2-byte
    // prefix instead: 16384 + 2, then the remaining 7232 + 2.
    std::string want = "\x1b*c16382D\x1b(016382X\x1b*c1E\x1b(s16400W";
    ASSERT_EQ(s.substr(0, want.size()), want);
    size_t at = want.size();
    const std::string d = s.substr(at, 16);
    EXPECT_EQ(d.substr(0, 6), Str({4, 0, 14, 1, 0, 0}));  // uncompressed
    // Negative offsets are in two's complement, so -3 reads as 0xFFFD. The top offset is the
    // origin's y with its sign turned, so -900 becomes 900.
    EXPECT_EQ(U16(d, 6), 0xFFFDu);   // left offset -3
    EXPECT_EQ(U16(d, 8), 900u);      // top offset
    EXPECT_EQ(U16(d, 10), 320u);
    EXPECT_EQ(U16(d, 12), 1000u);
    EXPECT_EQ(U16(d, 14), 1280u);    // the advance in quarter dots
    at += 16;
    EXPECT_EQ(s.substr(at, 16384), std::string(data.begin(), data.begin() + 16384));
    at += 16384;
    EXPECT_EQ(s.substr(at, 9 + 2), "\x1b(s16386W" + Str({4, 1}));
    at += 11 + 16384;
    EXPECT_EQ(s.substr(at, 8 + 2), "\x1b(s7234W" + Str({4, 1}));
    at += 10;
    EXPECT_EQ(s.substr(at), std::string(data.begin() + 32768, data.end()));
    // Each of the three blocks adds 16 bytes of overhead to the charge, whatever its prefix on the
    // wire.
    EXPECT_EQ(node->cbCharged, 40000 + 3 * 16);
    EXPECT_TRUE(TestBit(node->lpGlyphSent, 0));
}

TEST_F(BitmapFont, CompressedWhenSmallerAndTheModelAllows) {
    DOWNLOADFONT *node = Node(300, 1);
    const auto g = Glyph(16, 300, {0, 0}, std::vector<BYTE>(600, 0));
    ASSERT_TRUE(DownloadGlyphBits(&pdev_, node, 253 + 31, Bits(g), 16 * 16));
    // Glyph 284: the second id (16381), code 33.
    EXPECT_EQ(Raw(), "\x1b*c16381D\x1b(016381X\x1b*c33E\x1b(s20W" +
                         Str({4, 0, 14, 2, 0, 0, 0, 0, 0, 0, 0, 16, 1, 44, 0, 64}) +
                         Str({255, 16, 43, 16}));
    // The printer holds the character uncompressed: 2 x 300 bytes and a
    // block's overhead, whatever went down the wire.
    EXPECT_EQ(node->cbCharged, 600 + 16);

    // A model whose flag record says no sends it as it is.
    MODELROOT root = ModelData0;
    // The model record is copied so that its flags can be changed for this test alone. Both copies
    // are locals, so the shared record is put back right after the call, before they go out of
    // scope.
    PCLDATA data = *GetPCLData(&mcb_);
    const int32_t off[1] = {0};
    data.lpFlags = off;
    root.lpPCLData = &data;
    mcb_.lpModelData = &root;
    ASSERT_TRUE(DownloadGlyphBits(&pdev_, node, 1, Bits(g), 16 * 16));
    mcb_.lpModelData = &ModelData0;
    const std::string s = Raw();
    const std::string want = "\x1b*c16382D\x1b(016382X\x1b*c2E\x1b(s616W" +
                             Str({4, 0, 14, 1, 0, 0, 0, 0, 0, 0, 0, 16, 1, 44, 0, 64});
    EXPECT_EQ(s.substr(0, want.size()), want);
    EXPECT_EQ(s.size(), want.size() + 600);
}

TEST_F(BitmapFont, AdvanceAt200And400DpiWithTheModelFlag) {
    struct Case {
        LONG dpi;
        DWORD flags;
        DWORD advance;
    };
    // 40 pixels are 160 quarter dots. With the flag set, 400 dpi scales that by 3/4 to 120 and 200
    // dpi by 3/2 to 240; at 300 and 600 dpi, or without the flag, it stays 160.
    const Case cases[] = {{400, 0x10000, 120}, {200, 0x10000, 240}, {400, 0, 160},
                          {600, 0x10000, 160}, {300, 0x10000, 160}};
    DOWNLOADFONT *node = Node(10, 1);
    const auto g = Glyph(40, 2, {0, 0}, std::vector<BYTE>(10, 0xAA));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dpi);
        pdev_.iXRes = c.dpi;
        pdev_.dwModelFlags = c.flags;
        // The same glyph is sent in every pass: this function does not skip a glyph already marked
        // as sent, so a caller has to check that itself.
        ASSERT_TRUE(DownloadGlyphBits(&pdev_, node, 0, Bits(g), 40 * 16));
        const std::string s = Raw();
        // The descriptor is searched for because font commands may come before it and the byte
        // count has no fixed number of digits. The advance is at offset 14, counted from just
        // after the W.
        const size_t d = s.find("\x1b(s");
        ASSERT_NE(d, std::string::npos);
        const size_t w = s.find('W', d);
        EXPECT_EQ(U16(s, w + 1 + 14), c.advance);
    }
}

TEST_F(BitmapFont, EmptyOrUnknownGlyphsFail) {
    DOWNLOADFONT *node = Node(10, 1);
    const auto empty = Glyph(0, 5, {0, 0}, {});
    EXPECT_FALSE(DownloadGlyphBits(&pdev_, node, 0, Bits(empty), 0));
    const auto g = Glyph(8, 1, {0, 0}, {0xFF});
    // Index 10 is one past the node's last glyph; accepting it would reach beyond the range its
    // bitmaps were made for.
    EXPECT_FALSE(DownloadGlyphBits(&pdev_, node, 10, Bits(g), 8 * 16));
    // A font object without glyph bitmaps: the text draws them itself.
    EXPECT_FALSE(DownloadBitmapChar(&pdev_, Font(1), nullptr, 0, 0, node));
    // Each failure has to be found before anything is sent or charged, so that the caller can draw
    // the glyph itself and the budget stays right.
    EXPECT_EQ(Raw(), "");
    EXPECT_EQ(node->cbCharged, 0);
}

}  // namespace
