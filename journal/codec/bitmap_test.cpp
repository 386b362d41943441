/*
 * Exercises the bitmap codec from both ends: fixed byte strings pin the row codings, and whole
 * bodies go from a source through the writer and back through the reader. Generated images are
 * wrapped by sourceOf and passed to encode, which collects the journal bytes in a vector; the
 * reader then decodes them with a size list holding the length encode reported. Other cases cover
 * stream growth, palettes, cropping, damaged input and the shared size limit. Seeds are fixed, so
 * a failure repeats, and the generators must draw the same numbers in the same order for the
 * stored digests to hold.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "journal/codec/bitmap.h"
#include "plat/base.h"

namespace {

using Bytes = std::vector<BYTE>;

BOOL collect(void *context, const BYTE *data, size_t size)
{
    auto *v = static_cast<Bytes *>(context);
    v->insert(v->end(), data, data + size);
    return TRUE;
}

// A whole source bitmap with its rows in top-to-bottom order.
struct Image {
    ULONG width, height, bpp;
    size_t stride;
    Bytes rows;
    BYTE *row(ULONG y) { return rows.data() + y * stride; }
};

Image makeImage(ULONG width, ULONG height, ULONG bpp, std::mt19937 &rng)
{
    Image im{width, height, bpp, (size_t(width) * bpp + 31) / 32 * 4, {}};
    im.rows.resize(im.stride * height);
    // Runs of repeated rows and bytes as well as noise, so every op of the
    // codings gets used.
    for (ULONG y = 0; y < height; ++y) {
        BYTE *r = im.row(y);
        // About a third of the later rows repeat the row above, and about half of those then
        // change a single byte; the mask is 1 to 5, never 0, so that byte really differs.
        if (y > 0 && rng() % 3 == 0) {
            std::memcpy(r, im.row(y - 1), im.stride);
            if (rng() % 2)
                r[rng() % im.stride] ^= BYTE(1 + rng() % 5);
            continue;
        }
        // The loop head has no step: the inner loop advances i, and len is at least 1, so the loop
        // ends. Padding bytes get data as well, which is why pixel comparisons leave them out.
        for (size_t i = 0; i < im.stride;) {
            size_t len = 1 + rng() % 40;
            BYTE v = BYTE(rng());
            bool flat = rng() % 2;
            for (size_t k = 0; k < len && i < im.stride; ++k, ++i)
                r[i] = flat ? v : BYTE(rng());
        }
    }
    return im;
}

// Borrows the image's rows, so im must outlive the result. Memory is top row first in either case;
// topDown only sets the order in which the body stores the rows.
JfBitmapSource sourceOf(Image &im, BOOL topDown)
{
    JfBitmapSource s{};
    s.scan0 = im.rows.data();
    s.delta = LONG(im.stride);
    s.width = im.width;
    s.height = im.height;
    s.bpp = im.bpp;
    s.topDown = topDown;
    return s;
}

// Encodes through a journal writer and returns header + data.
Bytes encode(const JfBitmapSource &src, ULONG number, ULONG paletteId, ULONG *size)
{
    Bytes journal;
    BYTE scratch[JF_SCRATCH_SIZE];
    JfMemStream s;
    jfStreamInit(&s, scratch, sizeof scratch, nullptr);
    JfSizeList list;
    jfSizeListInit(&list, nullptr);
    // Fills the list with dummy sizes so that the bitmap takes the index number.
    for (ULONG i = 0; i < number; ++i)
        jfSizeListAppend(&list, 0);
    EXPECT_TRUE(jfEncodeBitmap(&s, collect, &journal, &list, paletteId, src, size));
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(list.count, number + 1);
    EXPECT_EQ(list.sizes[number], *size);
    jfSizeListFree(&list);
    jfStreamFree(&s);
    return journal;
}

// A size list of one entry: the count 1, then the size. table points into list, so a copied object
// would still refer to the bytes of the first one.
struct OneSize {
    BYTE list[8];
    JfSizeTable table;
    explicit OneSize(ULONG size)
    {
        ULONG count = 1;
        std::memcpy(list, &count, 4);
        std::memcpy(list + 4, &size, 4);
        EXPECT_TRUE(jfReadSizeList(list, sizeof list, &table, nullptr));
    }
};

// Compares whole bytes, then only the leading bits of the last one. For 9 bits the mask is 0xFF <<
// 7 cut to a byte, 0x80, so padding bits cannot cause a mismatch.
bool bitsEqual(const BYTE *a, const BYTE *b, size_t bits)
{
    if (std::memcmp(a, b, bits / 8))
        return false;
    if (bits % 8 == 0)
        return true;
    BYTE mask = BYTE(0xFF << (8 - bits % 8));
    return ((a[bits / 8] ^ b[bits / 8]) & mask) == 0;
}

}  // namespace

TEST(JournalCodecStream, GrowsInWholeBlocksAboveTheNeededLength)
{
    BYTE scratch[JF_SCRATCH_SIZE];
    JfMemStream s;
    jfStreamInit(&s, scratch, sizeof scratch, nullptr);
    // One byte short of the scratch size, the largest length that still stays in the caller's
    // buffer.
    Bytes chunk(JF_SCRATCH_SIZE - 1, 7);
    ASSERT_TRUE(jfStreamAppend(&s, chunk.data(), chunk.size()));
    EXPECT_FALSE(s.owned);
    EXPECT_EQ(s.buffer, scratch);
    ASSERT_TRUE(jfStreamPutU8(&s, 1));  // reaches the capacity
    EXPECT_TRUE(s.owned);
    EXPECT_EQ(s.capacity, 8192u);
    // Brings the length to exactly 8192. Reaching the capacity is enough to grow, so the capacity
    // stays above the length.
    Bytes more(8192 - s.length, 3);
    ASSERT_TRUE(jfStreamAppend(&s, more.data(), more.size()));
    EXPECT_EQ(s.capacity, 16384u);
    EXPECT_EQ(s.buffer[0], 7);
    EXPECT_EQ(s.buffer[JF_SCRATCH_SIZE - 1], 1);

    ASSERT_TRUE(jfStreamReserveByte(&s));
    ASSERT_TRUE(jfStreamPutU8(&s, 9));
    jfStreamFillReserved(&s, 0x5A);
    EXPECT_EQ(s.buffer[s.length - 2], 0x5A);

    Bytes out;
    const size_t length = s.length;
    ASSERT_TRUE(jfStreamFlush(&s, collect, &out, TRUE));
    EXPECT_EQ(out.size(), length);
    EXPECT_FALSE(s.owned);
    EXPECT_EQ(s.buffer, scratch);
    EXPECT_EQ(s.length, 0u);
}

TEST(JournalCodecScan, RepeatRunsSplitAt129AndShortTailsAreLiteral)
{
    // An op byte above 0x7F, read as a signed n, repeats the next byte 1 - n times: 0x80 is -128,
    // so 129 times. 300 splits into 129 + 129 + 42, and 260 leaves 2 bytes, too few for a run,
    // which follow as literals after op 0x01.
    struct Case {
        size_t n;
        Bytes coded;
    } cases[] = {
        {300, {0x80, 0x55, 0x80, 0x55, BYTE(1 - 42), 0x55}},
        {260, {0x80, 0x55, 0x80, 0x55, 0x01, 0x55, 0x55}},
        {2, {0x01, 0x55, 0x55}},
        {3, {0xFE, 0x55}},
    };
    for (const Case &c : cases) {
        Bytes row(c.n, 0x55);
        Bytes out(jfScanRLEBound(c.n));
        // The bound gives the room the encoder may need, and the buffer is then cut to the length
        // it returns. A null reference row codes as if the row above were zeros, which is what
        // back starts as.
        out.resize(jfEncodeScanRLE(row.data(), nullptr, c.n, out.data()));
        EXPECT_EQ(out, c.coded) << c.n;
        Bytes back(c.n, 0);
        size_t used = 0;
        ASSERT_TRUE(ReadTileScanRLE(out.data(), out.size(), back.data(), c.n, &used));
        EXPECT_EQ(used, out.size());
        EXPECT_EQ(back, row);
    }
    // A literal run stops where three equal bytes begin, and after 128 bytes.
    Bytes row = {1, 2, 3, 3, 3, 3, 4};
    Bytes out(jfScanRLEBound(row.size()));
    out.resize(jfEncodeScanRLE(row.data(), nullptr, row.size(), out.data()));
    // An op n up to 0x7F copies n + 1 literals: 0x01 takes 1 and 2, 0xFD is -3 and repeats the 3
    // four times, 0x00 takes the single 4.
    EXPECT_EQ(out, (Bytes{0x01, 1, 2, 0xFD, 3, 0x00, 4}));
    Bytes noise(200);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = BYTE(i);
    out.assign(jfScanRLEBound(noise.size()), 0);
    out.resize(jfEncodeScanRLE(noise.data(), nullptr, noise.size(), out.data()));
    // 128 literals after one op and 72 after the next: 1 + 128 + 1 + 72 = 202, with the second op
    // at offset 129.
    ASSERT_EQ(out.size(), 202u);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[129], 71);
}

TEST(JournalCodecScan, RowsAreCodedAgainstTheRowAbove)
{
    Bytes above(64), row(64);
    for (size_t i = 0; i < 64; ++i)
        above[i] = row[i] = BYTE(i * 37);
    row[10] ^= 0xFF;
    Bytes out(jfScanRLEBound(64));
    out.resize(jfEncodeScanRLE(row.data(), above.data(), 64, out.data()));
    // The row is coded as its XOR with the row above: 10 zeros (0xF7 is -9), one literal 0xFF for
    // the changed byte, then 53 zeros (0xCC is -52), 64 bytes in all.
    EXPECT_EQ(out, (Bytes{0xF7, 0x00, 0x00, 0xFF, 0xCC, 0x00}));
    // The decoder applies the differences to the row already in the buffer, so the buffer has to
    // start as the row above.
    Bytes back = above;
    size_t used = 0;
    ASSERT_TRUE(ReadTileScanRLE(out.data(), out.size(), back.data(), 64, &used));
    EXPECT_EQ(back, row);
}

TEST(JournalCodecScan, DeltaCodingOps)
{
    // Values are coded as steps from the one before, plane after plane. 0xC0 + n stands for n + 1
    // zeros and 0x00 + n for n + 1 literal bytes, so 3, 103, 203 becomes the lone step 3 in 0x83
    // and two literals of 100. 256 equal pixels are 768 zeros, or 12 full ops of 64.
    struct Case {
        const char *what;
        Bytes pixels;   // tile row, 3 bytes a pixel
        bool same;      // coded against an equal reference row
        Bytes coded;
    } cases[] = {
        {"lone value before a zero run", {3, 3, 3, 3, 3, 3}, false, {0x83, 0xC4}},
        {"lone value before a literal", {3, 103, 203}, false, {0x83, 0x01, 100, 100}},
        {"lone value at the row end stays packed", {0, 0, 3}, false, {0xC1, 0x40, 0x03}},
        {"equal rows are zero runs only", Bytes(3 * 256, 0x9C), true, Bytes(12, 0xFF)},
    };
    for (const Case &c : cases) {
        const size_t px = c.pixels.size() / 3;
        Bytes out(jfScanDEBound(c.pixels.size()));
        out.resize(jfEncodeScanDE(c.pixels.data(), c.same ? c.pixels.data() : nullptr, px, FALSE, out.data()));
        EXPECT_EQ(out, c.coded) << c.what;
    }

    // Runs longer than 64 values are cut: 90 zeros, 91 literals, 89 nibbles.
    Bytes px(3 * 90);
    Bytes ref(px.size(), 0);
    // Plane 0 (90 values): zeros; plane 1: literal noise; plane 2: +1 steps.
    for (size_t x = 0; x < 90; ++x) {
        // Swings of 0x80 are too large for a nibble and go out as literals. The 90 values of this
        // plane and the first of plane 2 make the 91.
        px[3 * x + 1] = BYTE(x % 2 ? 0x40 : 0xC0);
        px[3 * x + 2] = BYTE(0xC0 + x);  // first value jumps, then steps of 1
    }
    Bytes out(jfScanDEBound(px.size()));
    out.resize(jfEncodeScanDE(px.data(), ref.data(), 90, FALSE, out.data()));
    // 90 zeros of plane 0: one full op of 64, then the remaining 26.
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xC0 | 25);
    EXPECT_EQ(out[2], 0x3F);  // 64 literal bytes
    Bytes back = ref;
    // Starts as zeros like ref, because that is the row the coding was made against. The decoder
    // leaves three planes of 90 bytes, hence the index b * 90 + x.
    Bytes planes(px.size(), 0);
    size_t used = 0;
    ASSERT_TRUE(ReadTileScanDE(out.data(), out.size(), planes.data(), 90, &used));
    EXPECT_EQ(used, out.size());
    for (size_t x = 0; x < 90; ++x)
        for (int b = 0; b < 3; ++b)
            ASSERT_EQ(planes[b * 90 + x], px[3 * x + b]);
}

TEST(JournalCodecScan, DecodersRefuseOverrunsAndShortData)
{
    BYTE row[8] = {};
    size_t used;
    // For an 8-byte row: no op at all, 6 literals with 2 present, a repeat without its value, 9
    // literals, and a run of 129.
    const Bytes bad[] = {{}, {0x05, 1, 2}, {0x80}, {0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x80, 1}};
    for (const Bytes &b : bad)
        EXPECT_FALSE(ReadTileScanRLE(b.data(), b.size(), row, 8, &used));
    BYTE planes[6] = {};
    // Two pixels make six values. 0x05 and 0x01 promise more literals than follow, and 0x46 and
    // 0xC6 each cover seven values.
    const Bytes badDE[] = {{}, {0x05, 1}, {0x46, 0x11}, {0xC6}, {0x90}, {0x01, 1}};
    for (const Bytes &b : badDE)
        EXPECT_FALSE(ReadTileScanDE(b.data(), b.size(), planes, 2, &used));
}

TEST(JournalCodecBitmap, TilesGoBandByBandLeftToRight)
{
    std::mt19937 rng(11);
    Image im = makeImage(1000, 600, 1, rng);
    ULONG size = 0;
    Bytes body = encode(sourceOf(im, TRUE), 4, 0, &size);
    ASSERT_EQ(body.size(), JF_BITMAP_HEADER_SIZE + size);
    JfBitmapHeader h;
    ASSERT_TRUE(jfReadBitmapHeader(body.data(), body.size(), &h));
    EXPECT_EQ(h.number, 4u);
    EXPECT_EQ(h.width, 1000u);
    EXPECT_EQ(h.height, -600);
    EXPECT_EQ(h.bpp, 1);

    // Tiles are 512 pixels a side at 1 bit: 1000 = 512 + 488 and 600 = 512 + 88. The widths are
    // multiples of 8, so t.x / 8 is an exact byte offset.
    struct Tile {
        ULONG x, y, w, h;
    } tiles[] = {{0, 0, 512, 512}, {512, 0, 488, 512}, {0, 512, 512, 88}, {512, 512, 488, 88}};
    size_t pos = JF_BITMAP_HEADER_SIZE;
    for (const Tile &t : tiles) {
        // Zeroed per tile and kept between its rows, since each row is decoded over the one above
        // it.
        Bytes scan(t.w / 8, 0);
        for (ULONG r = 0; r < t.h; ++r) {
            size_t used = 0;
            ASSERT_TRUE(ReadTileScanRLE(body.data() + pos, body.size() - pos, scan.data(), scan.size(), &used));
            pos += used;
            ASSERT_EQ(0, std::memcmp(scan.data(), im.row(t.y + r) + t.x / 8, scan.size())) << t.x << "," << t.y;
        }
    }
    EXPECT_EQ(pos, body.size());
}

TEST(JournalCodecBitmap, CropKeepsWholeBytesAndMovesTheSourceLeft)
{
    std::mt19937 rng(3);
    Image im = makeImage(100, 40, 1, rng);
    JfBitmapSource src = sourceOf(im, TRUE);
    JfSourceRect hr;
    // A crop can only start on a whole byte, so left 13 goes back to pixel 8: scan0 moves one
    // byte, 13 - 8 = 5 pixels remain in hr.left, and the source is 60 - 8 = 52 wide while the
    // wanted part stays 47.
    jfCropSource(&src, RECTL{13, 10, 60, 30}, &hr);
    EXPECT_EQ(hr.left, 5);
    EXPECT_EQ(hr.top, 0);
    EXPECT_EQ(hr.width, 47);
    EXPECT_EQ(hr.height, 20);
    EXPECT_EQ(src.width, 52u);
    EXPECT_EQ(src.height, 20u);
    EXPECT_EQ(src.scan0, im.row(10) + 1);

    JfBitmapSource four = sourceOf(im, FALSE);
    four.bpp = 4;
    four.width = 25;
    // A rectangle that begins outside the source keeps its negative offsets in hr. The source
    // itself is only cut at the right, to 13, and keeps its 40 rows.
    jfCropSource(&four, RECTL{-5, -2, 13, 50}, &hr);
    EXPECT_EQ(hr.left, -5);
    EXPECT_EQ(hr.top, -2);
    EXPECT_EQ(four.width, 13u);
    EXPECT_EQ(four.height, 40u);
    // Wholly outside: nothing left to record.
    JfBitmapSource off = sourceOf(im, TRUE);
    jfCropSource(&off, RECTL{200, 0, 300, 10}, &hr);
    EXPECT_EQ(off.width, 0u);
}

TEST(JournalCodecBitmap, RoundTripIsPixelEqual)
{
    // At 1 bit a width of 513 leaves a second tile one pixel wide, whose rows are a single partly
    // used byte.
    struct Shape {
        ULONG w, h;
    } shapes[] = {{1, 1}, {7, 3}, {255, 2}, {256, 5}, {257, 3}, {513, 2}, {600, 260}};
    const ULONG bpps[] = {1, 4, 8, 16, 24, 32};
    std::mt19937 rng(20261216);
    for (ULONG bpp : bpps)
        for (const Shape &sh : shapes)
            for (BOOL topDown : {FALSE, TRUE}) {
                SCOPED_TRACE(testing::Message() << bpp << " bpp " << sh.w << "x" << sh.h << (topDown ? " top-down" : ""));
                Image im = makeImage(sh.w, sh.h, bpp, rng);
                ULONG size = 0;
                Bytes body = encode(sourceOf(im, topDown), 0, 0, &size);
                OneSize sizes(size);
                JfDib dib;
                size_t consumed = 0;
                ASSERT_TRUE(jfGetDIB(body.data(), body.size(), sizes.table, nullptr, nullptr, &dib, &consumed));
                EXPECT_EQ(consumed, body.size());
                EXPECT_EQ(dib.info.width, LONG(sh.w));
                // A single row reads the same both ways and comes back with a positive height even
                // when it was given as top-down.
                EXPECT_EQ(dib.info.height, topDown && sh.h > 1 ? -LONG(sh.h) : LONG(sh.h));
                ASSERT_EQ(dib.bits.size(), im.rows.size());
                for (ULONG i = 0; i < sh.h; ++i) {
                    // Memory rows of the result are the stored order.
                    ULONG y = topDown ? i : sh.h - 1 - i;
                    // Padding is left out of the comparison: the source has noise there, which the
                    // decoded rows need not carry.
                    ASSERT_TRUE(bitsEqual(dib.bits.data() + i * im.stride, im.row(y), size_t(sh.w) * bpp)) << i;
                }
                if (topDown && sh.h > 1) {
                    InvertDIBData(&dib);
                    EXPECT_EQ(dib.info.height, LONG(sh.h));
                    EXPECT_TRUE(bitsEqual(dib.bits.data(), im.row(sh.h - 1), size_t(sh.w) * bpp));
                }
            }
}

// A photograph-like picture in integers only, so that every build makes
// the same bytes: smooth gradients and rings, whose tile rows code as
// small changes against the row above, with a band of noise.
Image makePhoto(ULONG width, ULONG height, ULONG bpp)
{
    Image im{width, height, bpp, (size_t(width) * bpp + 31) / 32 * 4, {}};
    im.rows.resize(im.stride * height);
    ULONG seed = 12345;
    for (ULONG y = 0; y < height; ++y)
        for (size_t i = 0; i < im.stride; ++i) {
            // Maps a byte to its pixel: at 24 bits byte 5 gives 40 / 24 = pixel 1, at 1 bit byte 1
            // gives pixel 8.
            const size_t x = i * 8 / bpp;
            const size_t dx = x > width / 2 ? x - width / 2 : width / 2 - x;
            const size_t dy = y > height / 2 ? y - height / 2 : height / 2 - y;
            BYTE v;
            if (y % 40 >= 30 && x % 100 < 20) {
                seed = seed * 1103515245 + 12345;
                v = BYTE(seed >> 16);
            } else if (i % 3 == 0) {
                v = BYTE((dx * dx + dy * dy) / 61);
            } else if (i % 3 == 1) {
                v = BYTE(x * 255 / (width + 1));
            } else {
                v = BYTE(y * 255 / (height + 1) + (x / 64) % 3);
            }
            im.row(y)[i] = v;
        }
    return im;
}

// Rows made of segments of every kind the row codings tell apart, each
// 1 to 150 bytes long against the row above: equal bytes, small changes,
// one change repeated, and noise.
Image makeSegments(ULONG width, ULONG height, ULONG bpp, std::mt19937 &rng)
{
    Image im{width, height, bpp, (size_t(width) * bpp + 31) / 32 * 4, {}};
    im.rows.resize(im.stride * height);
    for (ULONG y = 0; y < height; ++y) {
        BYTE *r = im.row(y);
        const BYTE *above = y ? im.row(y - 1) : nullptr;
        for (size_t i = 0; i < im.stride;) {
            const size_t len = 1 + rng() % 150;
            const unsigned kind = rng() % 4;
            const BYTE step = BYTE(rng() % 16 - 8);
            for (size_t k = 0; k < len && i < im.stride; ++k, ++i) {
                // The first row has nothing above it and builds on a plain ramp instead.
                const BYTE base = above ? above[i] : BYTE(i);
                r[i] = kind == 0 ? base
                     : kind == 1 ? BYTE(base + rng() % 16 - 8)
                     : kind == 2 ? BYTE(base + step)
                                 : BYTE(rng());
            }
        }
    }
    return im;
}

// The coded bytes of bitmap bodies stay as they are: a reader of earlier
// journals, and the pages played from them, depend on every byte.
TEST(JournalCodecBitmap, BodiesKeepTheirBytes)
{
    struct Case {
        ULONG bpp, w, h;
        char kind;  // p photo, n noise and flat runs, s segments
        BOOL topDown, redFirst;
        uint64_t digest;
    } cases[] = {
        {24, 400, 300, 'p', FALSE, FALSE, 11103889515866201392ULL},
        {24, 300, 70, 'p', TRUE, TRUE, 7967575307326818801ULL},
        {24, 257, 40, 'n', FALSE, FALSE, 3600543614874470906ULL},
        {24, 256, 300, 's', FALSE, FALSE, 8004604201996839502ULL},
        {24, 100, 120, 's', TRUE, TRUE, 17832350915305812912ULL},
        {8, 600, 260, 'p', FALSE, FALSE, 5652062720500520351ULL},
        {8, 300, 50, 'n', TRUE, FALSE, 453492303584226949ULL},
        {8, 333, 80, 's', FALSE, FALSE, 8563294043845664130ULL},
        {4, 513, 30, 'p', FALSE, FALSE, 15345282204923168219ULL},
        {1, 1000, 70, 'n', TRUE, FALSE, 17084482357535040629ULL},
        {16, 300, 20, 'p', FALSE, FALSE, 15989702128232523719ULL},
        {32, 90, 20, 'n', TRUE, FALSE, 9962588728652377798ULL},
    };
    for (const Case &c : cases) {
        // Seeded from the case's own size, so adding or reordering cases leaves the other digests
        // as they are.
        std::mt19937 rng(c.w * 7 + c.h);
        Image im = c.kind == 'p'   ? makePhoto(c.w, c.h, c.bpp)
                   : c.kind == 'n' ? makeImage(c.w, c.h, c.bpp, rng)
                                   : makeSegments(c.w, c.h, c.bpp, rng);
        JfBitmapSource src = sourceOf(im, c.topDown);
        src.redFirst = c.redFirst;
        ULONG size = 0;
        const Bytes body = encode(src, 0, 0, &size);
        // A 64-bit FNV-1a hash: XOR the byte in, then multiply. It runs over header and data, so a
        // changed header field shows up too.
        uint64_t h = 0xcbf29ce484222325ULL;
        for (BYTE b : body)
            h = (h ^ b) * 0x100000001b3ULL;
        EXPECT_EQ(h, c.digest) << c.bpp << " bpp " << c.w << "x" << c.h << " size " << size;
    }
}

TEST(JournalCodecBitmap, RedFirstPixelsComeBackInDibOrder)
{
    std::mt19937 rng(5);
    Image im = makeImage(300, 4, 24, rng);
    JfBitmapSource src = sourceOf(im, TRUE);
    src.redFirst = TRUE;
    ULONG size = 0;
    Bytes body = encode(src, 0, 0, &size);
    OneSize sizes(size);
    JfDib dib;
    ASSERT_TRUE(jfGetDIB(body.data(), body.size(), sizes.table, nullptr, nullptr, &dib, nullptr));
    // The picture's bytes are taken as red, green, blue, while a DIB holds blue first, so byte b
    // of a pixel comes from byte 2 - b. Rows need no turning because the body is top-down.
    for (ULONG y = 0; y < 4; ++y)
        for (ULONG x = 0; x < 300; ++x)
            for (int b = 0; b < 3; ++b)
                ASSERT_EQ(dib.bits[y * im.stride + 3 * x + b], im.row(y)[3 * x + 2 - b]);
}

TEST(JournalCodecBitmap, RleDataIsCopiedAsItIs)
{
    const Bytes rle = {0x03, 0x01, 0x00, 0x00, 0x00, 0x01};
    JfBitmapSource src{};
    src.width = 3;
    src.height = 1;
    src.bpp = 8;
    src.compression = JF_BITMAP_RLE8;
    src.rleData = rle.data();
    src.rleSize = rle.size();
    ULONG size = 0;
    Bytes body = encode(src, 2, 0, &size);
    EXPECT_EQ(size, rle.size());
    EXPECT_EQ(Bytes(body.begin() + JF_BITMAP_HEADER_SIZE, body.end()), rle);
    JfBitmapHeader h;
    ASSERT_TRUE(jfReadBitmapHeader(body.data(), body.size(), &h));
    JfDib dib;
    ASSERT_TRUE(jfDecodeBitmap(h, body.data() + JF_BITMAP_HEADER_SIZE, size, nullptr, &dib));
    EXPECT_EQ(dib.info.compression, JF_BI_RLE8);
    // For run data sizeImage is the coded length, not the size of the 3-pixel row.
    EXPECT_EQ(dib.info.sizeImage, rle.size());
    EXPECT_EQ(dib.bits, rle);
}

TEST(JournalCodecPalette, OneRecordPerTableAndPage)
{
    const ULONG colours[2] = {0x000000FF, 0x00FFFFFF};  // red, white
    JfColourTable a;
    jfColourTableFromColours(colours, 2, &a);
    EXPECT_EQ(a.entries[0], 0x00FF0000u);  // blue 0, green 0, red FF
    JfPaletteCache cache;
    jfPaletteCacheInit(&cache, nullptr);
    // 0 is the answer for a table that is not in the cache, so 0 cannot serve as a record id.
    EXPECT_EQ(jfPaletteCacheFind(&cache, a), 0u);
    ASSERT_TRUE(jfPaletteCacheAdd(&cache, a, 120));
    // The fourth bytes are not part of the key, the sum is.
    JfColourTable b = a;
    // One fourth byte goes up and the other down, so the sum of the entries is unchanged and the
    // table still matches. Adding 0x02000000 afterwards changes the sum alone, and the lookup
    // fails.
    b.entries[0] += 0x01000000;
    b.entries[1] -= 0x01000000;
    EXPECT_EQ(jfPaletteCacheFind(&cache, b), 120u);
    b.entries[1] += 0x02000000;
    EXPECT_EQ(jfPaletteCacheFind(&cache, b), 0u);
    JfColourTable same;
    jfColourTableFromColours(colours, 2, &same);
    EXPECT_EQ(jfPaletteCacheFind(&cache, same), 120u);
    JfColourTable masks{};
    masks.count = 2;
    // The entries are the same, but the format marks them as channel masks, so a cached colour
    // table must not stand in for them.
    masks.format = JF_PALETTE_BITFIELDS;
    masks.entries[0] = a.entries[0];
    masks.entries[1] = a.entries[1];
    EXPECT_EQ(jfPaletteCacheFind(&cache, masks), 0u);
    jfPaletteCacheClear(&cache);  // end of page
    EXPECT_EQ(jfPaletteCacheFind(&cache, same), 0u);
    jfPaletteCacheFree(&cache);

    JfColourTable bf;
    // These are the default masks of 16-bit and 32-bit DIBs, 5-5-5 and 8-8-8, for which no table
    // is made; 5-6-5 needs one.
    EXPECT_FALSE(jfBitfieldTable(16, 0x7C00, 0x3E0, 0x1F, &bf));
    EXPECT_FALSE(jfBitfieldTable(32, 0xFF0000, 0xFF00, 0xFF, &bf));
    ASSERT_TRUE(jfBitfieldTable(16, 0xF800, 0x7E0, 0x1F, &bf));
    EXPECT_EQ(bf.count, 3);
    EXPECT_EQ(bf.format, JF_PALETTE_BITFIELDS);
}

TEST(JournalCodecPalette, ReaderKeepsTheFirstRecordOfAnIdAndFillsTheColourTable)
{
    // A journal with a colour-table record at offset 3.
    Bytes journal = {0, 0, 0, 29};
    BYTE scratch[64];
    JfMemStream s;
    jfStreamInit(&s, scratch, sizeof scratch, nullptr);
    const ULONG colours[2] = {0x00336699, 0x00FFFFFF};
    JfColourTable t;
    jfColourTableFromColours(colours, 2, &t);
    ASSERT_TRUE(jfEncodePalette(&s, 3, t));
    ASSERT_EQ(s.length, JF_PALETTE_HEADER_SIZE + 8);
    // jfEncodePalette writes the record without its type byte; the 29 at offset 3 was put there by
    // hand. The id 3 passed to it is that offset, as GetPaletteObj expects.
    journal.insert(journal.end(), s.buffer, s.buffer + s.length);

    JfPaletteList list{};
    EXPECT_EQ(GetPaletteObj(&list, journal.data(), journal.size(), 2), nullptr);
    const JfPalette *p = GetPaletteObj(&list, journal.data(), journal.size(), 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 2);
    EXPECT_EQ(p->entries[0], 0x00996633u);
    size_t used = 0;
    ASSERT_TRUE(DibPaletteRecord(&list, journal.data() + 4, journal.size() - 4, &used));
    // 10 header bytes and 2 entries of 4. The length is reported for a repeated id as well.
    EXPECT_EQ(used, 18u);
    EXPECT_EQ(list.head->next, nullptr);  // the id was there already

    // A 1-bit body naming it gets its colours; one naming nothing gets greys.
    std::mt19937 rng(1);
    Image im = makeImage(9, 2, 1, rng);
    ULONG size = 0;
    Bytes body = encode(sourceOf(im, FALSE), 0, 3, &size);
    OneSize sizes(size);
    JfDib dib;
    auto find = [](void *c, ULONG id) { return jfFindPalette(static_cast<JfPaletteList *>(c), id); };
    ASSERT_TRUE(jfGetDIB(body.data(), body.size(), sizes.table, find, &list, &dib, nullptr));
    EXPECT_EQ(dib.info.clrUsed, 2u);
    EXPECT_EQ(dib.colours[0], 0x00996633u);
    JfPaletteList empty{};
    // The id in the header is not 0, so an empty list has to fail the body instead of giving
    // greys.
    EXPECT_FALSE(jfGetDIB(body.data(), body.size(), sizes.table, find, &empty, &dib, nullptr));
    FreePaletteList(&list);

    Image eight = makeImage(3, 1, 8, rng);
    body = encode(sourceOf(eight, FALSE), 0, 0, &size);
    OneSize sizes8(size);
    ASSERT_TRUE(jfGetDIB(body.data(), body.size(), sizes8.table, nullptr, nullptr, &dib, nullptr));
    EXPECT_EQ(dib.info.clrUsed, 256u);
    EXPECT_EQ(dib.colours[0], 0u);
    EXPECT_EQ(dib.colours[128], 0x00808080u);
    EXPECT_EQ(dib.colours[255], 0x00FFFFFFu);
}

TEST(JournalCodecBitmap, SizeListRoundTrip)
{
    JfSizeList l;
    jfSizeListInit(&l, nullptr);
    for (ULONG i = 0; i < 40; ++i)
        ASSERT_TRUE(jfSizeListAppend(&l, i * 10));
    EXPECT_EQ(l.capacity, 64u);
    BYTE scratch[JF_SCRATCH_SIZE];
    JfMemStream s;
    jfStreamInit(&s, scratch, sizeof scratch, nullptr);
    ASSERT_TRUE(jfSizeListEncode(&l, &s));
    EXPECT_EQ(s.length, 4u + 40 * 4);
    JfSizeTable t;
    size_t used = 0;
    ASSERT_TRUE(jfReadSizeList(s.buffer, s.length, &t, &used));
    EXPECT_EQ(used, s.length);
    EXPECT_EQ(GrxBitmapSize(&t, 39), 390u);
    EXPECT_EQ(GrxBitmapSize(&t, 40), 0u);
    // The count asks for 160 bytes and only 159 are left after it.
    EXPECT_FALSE(jfReadSizeList(s.buffer, s.length - 1, &t, &used));
    jfSizeListFree(&l);
    jfStreamFree(&s);
}

TEST(JournalCodecBitmap, MalformedBodiesFailCleanly)
{
    std::mt19937 rng(9);
    // 1 and 8 bits use the run coding, 16 plain rows, 24 the delta coding. The 70 x 9 images stay
    // under the reader's 4096 bytes of slack, so a cut body fails in the row decoding, not at the
    // size check.
    for (ULONG bpp : {1u, 8u, 16u, 24u}) {
        Image im = makeImage(70, 9, bpp, rng);
        ULONG size = 0;
        Bytes body = encode(sourceOf(im, FALSE), 0, 0, &size);
        JfBitmapHeader h;
        ASSERT_TRUE(jfReadBitmapHeader(body.data(), body.size(), &h));
        JfDib dib;
        // Every truncation of the data fails (none reads past it).
        for (ULONG cut = 0; cut < size; cut += 1 + cut / 8) {
            Bytes data(body.begin() + JF_BITMAP_HEADER_SIZE, body.begin() + JF_BITMAP_HEADER_SIZE + cut);
            // Cleared so that an error left by an earlier step cannot satisfy the check below.
            SetLastError(0);
            EXPECT_FALSE(jfDecodeBitmap(h, data.data(), data.size(), nullptr, &dib)) << bpp << " " << cut;
            EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
        }
        // A size list that promises more than the journal holds.
        OneSize tooBig(size + 1);
        EXPECT_FALSE(jfGetDIB(body.data(), body.size(), tooBig.table, nullptr, nullptr, &dib, nullptr));
        // A number outside the list.
        body[0] = 1;
        OneSize sizes(size);
        EXPECT_FALSE(jfGetDIB(body.data(), body.size(), sizes.table, nullptr, nullptr, &dib, nullptr));
    }
    JfDib dib;
    const BYTE data[4] = {0x7F, 0, 0, 0};
    JfBitmapHeader h{0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 24, 0};
    EXPECT_FALSE(jfDecodeBitmap(h, data, sizeof data, nullptr, &dib));  // far more pixels than data
    h = JfBitmapHeader{0, 0, 8, 1, 12, 0};
    EXPECT_FALSE(jfDecodeBitmap(h, data, sizeof data, nullptr, &dib));  // no such depth
    h = JfBitmapHeader{0, 0, 8, INT_MIN, 8, 0};
    EXPECT_FALSE(jfDecodeBitmap(h, data, sizeof data, nullptr, &dib));
    h = JfBitmapHeader{0, 0, 8, 1, 24, JF_BITMAP_RLE8};
    EXPECT_FALSE(jfDecodeBitmap(h, data, sizeof data, nullptr, &dib));
    h = JfBitmapHeader{0, 0, 0, 5, 8, 0};
    EXPECT_TRUE(jfDecodeBitmap(h, nullptr, 0, nullptr, &dib));  // empty, nothing to read
    EXPECT_TRUE(dib.bits.empty());
}

// The writer and the reader keep one bound: a bitmap that decodes to at
// most 2^30 bytes (rows padded to 4 bytes) is taken, one a row or a
// column larger is refused: by the writer before a byte is written (the
// call fails with ERROR_NOT_ENOUGH_MEMORY), by the reader as damaged data.
TEST(JournalCodecBitmap, WriterAndReaderKeepOneBound)
{
    struct Case {
        unsigned long long width, height;
        ULONG bpp;
        USHORT compression;
        unsigned long long rleSize;
        bool fits;
    };
    // For RLE the limit depends on the run data: 7844 bytes allow 3922 * 255 + 4096 = 1004206,
    // above the 1000000 needed, while 100 allow 16846. The UINT32_MAX case would overflow 64 bits
    // and has to be held at the largest value.
    const Case cases[] = {
        {32768, 8192, 32, JF_BITMAP_TILED, 0, true},  // 2^30 bytes
        {32768, 8193, 32, JF_BITMAP_TILED, 0, false},
        {32769, 8192, 32, JF_BITMAP_TILED, 0, false},
        {32, 1ULL << 28, 1, JF_BITMAP_TILED, 0, true},  // 4 bytes a row
        {33, 1ULL << 28, 1, JF_BITMAP_TILED, 0, false},  // 8 bytes a row
        {UINT32_MAX, UINT32_MAX, 32, JF_BITMAP_TILED, 0, false},
        {1000, 1000, 8, JF_BITMAP_RLE8, 7844, true},  // runs enough for its pixels
        {1000, 1000, 8, JF_BITMAP_RLE8, 100, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(jfBitmapFits(c.width, c.height, c.bpp, c.compression, c.rleSize) != FALSE, c.fits)
            << c.width << " x " << c.height << " x " << c.bpp;

    // The writer refuses a source past the bound without reading it: its
    // rows lie in memory the system hands out only as it is touched.
    constexpr ULONG kWidth = 32768, kHeight = 8193;
    const size_t bytes = size_t{kWidth} * 4 * kHeight;
    void *rows = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(rows, MAP_FAILED);
    JfBitmapSource src{};
    src.scan0 = static_cast<const BYTE *>(rows);
    src.delta = LONG(kWidth * 4);
    src.width = kWidth;
    src.height = kHeight;
    src.bpp = 32;
    src.topDown = TRUE;
    size_t written = 0;
    const JfWriteFn count = [](void *c, const BYTE *, size_t n) -> BOOL {
        *static_cast<size_t *>(c) += n;
        return TRUE;
    };
    BYTE scratch[JF_SCRATCH_SIZE];
    JfMemStream s;
    jfStreamInit(&s, scratch, sizeof scratch, nullptr);
    JfSizeList list;
    jfSizeListInit(&list, nullptr);
    SetLastError(0);
    EXPECT_FALSE(jfEncodeBitmap(&s, count, &written, &list, 0, src, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // A refused bitmap leaves no trace: no bytes at the sink, none in the stream and no size
    // entry, so the next bitmap would still get index 0.
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(list.count, 0u);
    jfSizeListFree(&list);
    jfStreamFree(&s);
    munmap(rows, bytes);

    // A journal's header past the bound is damaged data, whatever data
    // follows it.
    std::vector<BYTE> data(1 << 16, 0);
    for (const Case &c : cases) {
        // Only sides that fit the header's signed range are tried. Run-coded cases are left out
        // because their limit moves with the amount of data.
        if (c.fits || c.compression != JF_BITMAP_TILED || c.width > INT_MAX || c.height > INT_MAX)
            continue;
        JfBitmapHeader h{0, 0, ULONG(c.width), LONG(c.height), USHORT(c.bpp), c.compression};
        JfDib dib;
        SetLastError(0);
        EXPECT_FALSE(jfDecodeBitmap(h, data.data(), data.size(), nullptr, &dib)) << c.width << " x " << c.height;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
        EXPECT_TRUE(dib.bits.empty());
    }
}

TEST(JournalCodecBitmap, PatternBodiesStayInTheStream)
{
    std::mt19937 rng(8);
    Image im = makeImage(8, 8, 8, rng);
    ULONG size = 0;
    Bytes journal = encode(sourceOf(im, FALSE), 0, 0, &size);
    BYTE scratch[JF_SCRATCH_SIZE];
    JfMemStream s;
    jfStreamInit(&s, scratch, sizeof scratch, nullptr);
    JfSizeList list;
    jfSizeListInit(&list, nullptr);
    // Without a sink the finished body stays in the stream, byte for byte what the sink would have
    // received. Both lists start empty, so the number in both headers is 0.
    ASSERT_TRUE(jfEncodeBitmap(&s, nullptr, nullptr, &list, 0, sourceOf(im, FALSE), nullptr));
    EXPECT_EQ(Bytes(s.buffer, s.buffer + s.length), journal);
    EXPECT_EQ(list.sizes[0], size);
    jfSizeListFree(&list);
    jfStreamFree(&s);
}

TEST(JournalCodecBitmap, CroppedBottomUpSourceRoundTrip)
{
    std::mt19937 rng(13);
    Image im = makeImage(40, 20, 8, rng);
    // The same pixels laid out bottom row first, as a bottom-up surface holds them.
    Bytes memory(im.rows.size());
    for (ULONG y = 0; y < 20; ++y)
        std::memcpy(memory.data() + (19 - y) * im.stride, im.row(y), im.stride);
    JfBitmapSource src{};
    // scan0 names the top image row, which is last in memory, and the negative delta steps back
    // towards the start of the buffer.
    src.scan0 = memory.data() + 19 * im.stride;
    src.delta = -LONG(im.stride);
    src.width = 40;
    src.height = 20;
    src.bpp = 8;
    JfSourceRect hr;
    // At 8 bits a pixel is a whole byte, so the crop can start at column 13 exactly and no offset
    // remains.
    jfCropSource(&src, RECTL{13, 5, 33, 15}, &hr);
    EXPECT_EQ(hr.left, 0);
    EXPECT_EQ(hr.top, 0);
    ULONG size = 0;
    Bytes body = encode(src, 0, 0, &size);
    OneSize sizes(size);
    JfDib dib;
    ASSERT_TRUE(jfGetDIB(body.data(), body.size(), sizes.table, nullptr, nullptr, &dib, nullptr));
    ASSERT_EQ(dib.info.width, 20);
    ASSERT_EQ(dib.info.height, 10);
    // The body is bottom-up, so memory row 0 is the crop's last row, 5 + 10 - 1 = 14. Rows are 20
    // bytes, already a multiple of 4.
    for (ULONG i = 0; i < 10; ++i)
        ASSERT_EQ(0, std::memcmp(dib.bits.data() + i * 20, im.row(14 - i) + 13, 20)) << i;
}
