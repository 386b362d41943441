/*
 * Checks the compact path and clip list codings in both directions: exact bytes for small
 * hand-computed cases, and round trips for larger ones. Paths go through `encode`, which builds a
 * stream and copies it out, and then `play`, which strips the length prefix and decodes the
 * batches. Random figures compare every point and type with the input. The remaining tests feed
 * malformed or shortened bytes and expect a refusal, and check how a clip object maps to a list
 * kind.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "journal/codec/path.h"
#include "plat/base.h"

namespace {

using Bytes = std::vector<BYTE>;

// Owns the points that a PATHDATA only points to, so the batches must stay alive and unchanged
// while they are encoded.
struct Batch {
    FLONG flags;
    std::vector<POINTFIX> points;
};

// Encodes the batches and returns the compact path (u32 length included).
Bytes encode(std::vector<Batch> &batches)
{
    std::vector<PATHDATA> pd;
    for (Batch &b : batches)
        pd.push_back(PATHDATA{b.flags, ULONG(b.points.size()), b.points.data()});
    BYTE scratch[JF_SCRATCH_SIZE];
    JfMemStream s;
    jfStreamInit(&s, scratch, sizeof scratch, nullptr);
    EXPECT_TRUE(jfEncodePathBatches(&s, pd.data(), pd.size()));
    // The bytes are read through s.buffer, not scratch, because a long path moves the stream to
    // allocated memory. They are copied before the free releases that memory.
    Bytes out(s.buffer, s.buffer + s.length);
    jfStreamFree(&s);
    return out;
}

JfPathPoints play(const Bytes &path)
{
    const BYTE *entries = nullptr;
    size_t length = 0, used = 0;
    JfPathPoints pts;
    EXPECT_TRUE(jfReadPathRecordSub(path.data(), path.size(), &entries, &length, &used));
    // The prefix must account for the whole encoding, with no bytes left over.
    EXPECT_EQ(used, path.size());
    EXPECT_TRUE(PlayPath(entries, length, &pts));
    return pts;
}

// Coordinates are in 1/16 units, so a point from here is a multiple of 16 and can be coded in
// whole units.
POINTFIX px(LONG x, LONG y)
{
    return POINTFIX{x * 16, y * 16};
}

}  // namespace

TEST(JournalCodecPath, ClosedRectangleInWholeUnits)
{
    std::vector<Batch> b = {
        {PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {px(10, 10), px(110, 10), px(110, 60), px(10, 60)}}};
    Bytes path = encode(b);
    // After the length 11 come control 0x11 (flags follow, count 2), the flags, and run byte 0x1A:
    // whole units, byte deltas, 3 << 3 for four points. The deltas are (10,10), (100,0), (0,50)
    // and (-100,0), where -100 is 0x9C.
    EXPECT_EQ(path, (Bytes{11, 0, 0, 0, 0x11, 0x0B, 0x1A, 10, 10, 100, 0, 0, 50, 0x9C, 0}));
    JfPathPoints pts = play(path);
    ASSERT_EQ(pts.points.size(), 4u);
    EXPECT_EQ(pts.types, (Bytes{JF_PT_MOVETO, JF_PT_LINETO, JF_PT_LINETO, JF_PT_LINETO | JF_PT_CLOSEFIGURE}));
    EXPECT_EQ(pts.points[2].x, 110 * 16);
    EXPECT_EQ(pts.points[2].y, 60 * 16);
}

TEST(JournalCodecPath, RunAndCountEncodings)
{
    struct Case {
        const char *what;
        std::vector<Batch> batches;
        Bytes entries;   // after the u32 length; empty: only the round trip
    };
    std::vector<POINTFIX> forty, threeHundred;
    // Each step is one whole unit in x and y, so every delta packs to 0x11.
    for (LONG i = 1; i <= 40; ++i)
        forty.push_back(px(i, i));
    // The first delta is (3, 999) and needs 16-bit values; the rest are (3, -1) and fit nibbles,
    // so the run has to change its size code.
    for (LONG i = 1; i <= 300; ++i)
        threeHundred.push_back(px(i * 3, 1000 - i));
    // Count 39 is past the 31 that fit in the control byte, hence control 0x02 and a separate
    // byte. The run bytes are 31 << 3 = 0xF8 and 7 << 3 = 0x38.
    Bytes fortyCoded = {0x02, 39, 0xF8};
    fortyCoded.insert(fortyCoded.end(), 32, 0x11);
    fortyCoded.push_back(0x38);
    fortyCoded.insert(fortyCoded.end(), 8, 0x11);
    // In the quarter-pixel case the deltas are (4,8), (8,-12) and (4,20). None is whole in both
    // axes and the largest magnitudes are 8, 12 and 20, so one 1/16 run of bytes holds them: 1 | 1
    // << 1 | 2 << 3 = 0x13.
    std::vector<Case> cases = {
        {"a delta of -8 whole units needs bytes", {{0, {px(-8, 0)}}}, {0x00, 0x02, 0xF8, 0x00}},
        {"40 small deltas: runs of 32 and 8", {{0, forty}}, fortyCoded},
        {"a lone move point counts -1", {{PD_BEGINSUBPATH, {px(3, -2)}}}, {0x07, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xE3}},
        {"quarter pixels stay in 1/16 units", {{PD_BEGINSUBPATH, {{4, 8}, {12, -4}, {16, 16}}}},
         {0x09, 0x01, 0x13, 0x04, 0x08, 0x08, 0xF4, 0x04, 0x14}},
        {"300 line points: u16 count", {{0, threeHundred}}, {}},
    };
    for (Case &c : cases) {
        Bytes path = encode(c.batches);
        if (!c.entries.empty()) {
            // The first four bytes are the length, which `play` checks instead.
            EXPECT_EQ(Bytes(path.begin() + 4, path.end()), c.entries) << c.what;
        }
        JfPathPoints pts = play(path);
        size_t k = 0;
        for (const Batch &b : c.batches)
            for (const POINTFIX &p : b.points) {
                // Stops before reading past the decoded points if too few came back.
                ASSERT_LT(k, pts.points.size()) << c.what;
                EXPECT_EQ(pts.points[k].x, p.x) << c.what;
                EXPECT_EQ(pts.points[k].y, p.y) << c.what;
                ++k;
            }
        EXPECT_EQ(k, pts.points.size()) << c.what;
    }
    // Index 4 is the 300-point case, so it must keep its place in the table. Control 0x04 means no
    // flags and a 2-byte count, low byte first.
    Bytes big = encode(cases[4].batches);
    EXPECT_EQ(big[4], 0x04);
    EXPECT_EQ(big[5], 43);  // 299 = 0x012B
    EXPECT_EQ(big[6], 1);
}

TEST(JournalCodecPath, RandomPathsComeBackPointForPoint)
{
    // The fixed seed makes each run test the same paths.
    std::mt19937 rng(4131);
    // Mixes the ranges that lead to different units and size codes. The extremes make deltas wrap:
    // from INT_MIN to INT_MAX the 32-bit difference is -1, and the reader's wrapping sum must
    // still land on INT_MAX.
    auto coord = [&]() -> LONG {
        switch (rng() % 6) {
        case 0: return LONG(rng() % 64) * 16;                     // whole, small
        case 1: return LONG(rng() % 4000) * 4 - 8000;            // quarter pixels
        case 2: return LONG(rng() % 200000) * 16 - 1600000;      // whole, far
        case 3: return LONG(rng());                              // anything
        case 4: return rng() % 2 ? INT_MIN : INT_MAX;
        default: return LONG(rng() % 256) - 128;
        }
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<Batch> batches;
        const int figures = 1 + rng() % 4;
        // A figure is split into one to three batches. Only the first has the move flag, so later
        // ones depend on the previous point being carried across batches.
        for (int f = 0; f < figures; ++f) {
            const int parts = 1 + rng() % 3;
            for (int p = 0; p < parts; ++p) {
                Batch b{0, {}};
                if (p == 0)
                    b.flags |= PD_BEGINSUBPATH;
                if (rng() % 2)
                    b.flags |= PD_BEZIERS;
                // Up to 13 curves or 69 line points, enough to cross both the 32-point run limit
                // and the limit for counts kept in the control byte.
                size_t n = (b.flags & PD_BEZIERS) ? 3 * (rng() % 14) : rng() % 70;
                // The first batch gets an extra move point, which may be its only point. Later
                // batches are given at least one segment, since an empty batch writes nothing.
                if (p == 0)
                    ++n;
                else if (n == 0)
                    n = (b.flags & PD_BEZIERS) ? 3 : 1;
                // Near points step up to 16 in x and 1000 in y, added as unsigned so that a step
                // past the LONG range wraps.
                for (size_t i = 0; i < n; ++i) {
                    // Neighbouring points are often close, as in real outlines.
                    POINTFIX pt = b.points.empty() || rng() % 4 == 0
                                      ? POINTFIX{coord(), coord()}
                                      : POINTFIX{LONG(ULONG(b.points.back().x) + rng() % 33 - 16),
                                                 LONG(ULONG(b.points.back().y) + rng() % 2001 - 1000)};
                    b.points.push_back(pt);
                }
                // Only the last batch of a figure may close it, so the close bit is expected on
                // that batch's final point alone.
                if (p == parts - 1)
                    b.flags |= PD_ENDSUBPATH | (rng() % 2 ? PD_CLOSEFIGURE : 0);
                batches.push_back(b);
            }
        }
        Bytes path = encode(batches);
        JfPathPoints pts = play(path);
        size_t k = 0;
        for (const Batch &b : batches)
            for (size_t i = 0; i < b.points.size(); ++i, ++k) {
                ASSERT_LT(k, pts.points.size());
                ASSERT_EQ(pts.points[k].x, b.points[i].x) << round << ":" << k;
                ASSERT_EQ(pts.points[k].y, b.points[i].y) << round << ":" << k;
                // Works out the expected type from the input flags: only the first point of a move
                // batch is a move, even when the rest are curves.
                BYTE type = (b.flags & PD_BEGINSUBPATH) && i == 0 ? JF_PT_MOVETO
                            : (b.flags & PD_BEZIERS)             ? JF_PT_BEZIERTO
                                                                 : JF_PT_LINETO;
                if ((b.flags & PD_CLOSEFIGURE) && i + 1 == b.points.size())
                    type |= JF_PT_CLOSEFIGURE;
                ASSERT_EQ(pts.types[k], type) << round << ":" << k;
            }
        ASSERT_EQ(k, pts.points.size());
    }
}

TEST(JournalCodecPath, BadInputIsRefused)
{
    // Bezier points that do not come in threes cannot be described.
    POINTFIX four[4] = {};
    PATHDATA pd{PD_BEZIERS, 4, four};
    BYTE scratch[64];
    JfMemStream s;
    jfStreamInit(&s, scratch, sizeof scratch, nullptr);
    EXPECT_FALSE(jfEncodePathBatches(&s, &pd, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    jfStreamFree(&s);

    // Each entry starts at a control byte, without the length prefix. In the fourth, run byte 0x06
    // asks for 8 bytes per point and one is left. In the fifth, 0x08 announces two points but the
    // batch has one. The last declares two points with one byte left, so the point count check
    // refuses it.
    const Bytes bad[] = {
        {0x01},                               // flags byte missing
        {0x02},                               // u8 count missing
        {0x06, 0xFF, 0xFF, 0xFF, 0x7F, 0},    // far more points than bytes
        {0x00, 0x06, 0x01},                   // a point cut short
        {0x00, 0x08, 0x11, 0x00, 0x00, 0x11}, // a run reaching into the next batch
        {0x08, 0x01},                         // points without their run byte
    };
    for (const Bytes &b : bad) {
        JfPathPoints pts;
        EXPECT_FALSE(PlayPath(b.data(), b.size(), &pts));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
    const BYTE *entries;
    size_t length, used;
    // The prefix promises five bytes and two follow.
    const Bytes shortLength = {5, 0, 0, 0, 1, 2};
    EXPECT_FALSE(jfReadPathRecordSub(shortLength.data(), shortLength.size(), &entries, &length, &used));
}

TEST(JournalCodecClip, KindOfAClip)
{
    CLIPOBJ c{};
    c.rclBounds = RECTL{0, 0, 4960, 7014};
    struct Case {
        BYTE d, f, mode;
        RECTL bounds;
        int kind;
    } cases[] = {
        {DC_TRIVIAL, FC_RECT, TC_RECTANGLES, {0, 0, 1, 1}, JF_CLIP_NONE},
        {DC_RECT, FC_RECT, TC_RECTANGLES, {0, 0, 4960, 7014}, JF_CLIP_NONE},  // the whole page
        {DC_RECT, FC_RECT, TC_RECTANGLES, {0, 0, 4960, 7000}, JF_CLIP_RECT},
        {DC_COMPLEX, FC_RECT4, TC_RECTANGLES, {5, 5, 50, 50}, JF_CLIP_RECTS},
        {DC_COMPLEX, FC_COMPLEX, TC_RECTANGLES, {5, 5, 50, 50}, JF_CLIP_PATH},
        {DC_COMPLEX, FC_RECT, TC_PATHOBJ, {5, 5, 50, 50}, JF_CLIP_PATH},
    };
    EXPECT_EQ(jfClipKind(nullptr, 4960, 7014), JF_CLIP_NONE);
    // The surface is 4960 by 7014, so the second and third cases differ only in whether the
    // rectangle reaches the bottom edge. The last shows path mode winning over rectangle
    // complexity.
    for (const Case &k : cases) {
        c.iDComplexity = k.d;
        c.iFComplexity = k.f;
        c.iMode = k.mode;
        c.rclBounds = k.bounds;
        EXPECT_EQ(jfClipKind(&c, 4960, 7014), k.kind);
    }
    // Matches none of the complexities jfClipKind handles, so it must fail rather than fall back
    // to a kind.
    c.iDComplexity = 2;
    EXPECT_EQ(jfClipKind(&c, 4960, 7014), -1);
    EXPECT_EQ(GetLastError(), JF_ERROR_CLIP_COMPLEXITY);
}

// Writes five lists back to back and reads them in order, advancing by `used` each time, so a
// wrong consumed size would also upset the lists after it.
TEST(JournalCodecClip, ListsRoundTrip)
{
    BYTE scratch[JF_SCRATCH_SIZE];
    JfMemStream s;
    jfStreamInit(&s, scratch, sizeof scratch, nullptr);
    const RECTL rects[2] = {{1, 2, 3, 4}, {-5, -6, 70, 80}};
    POINTFIX tri[3] = {px(1, 1), px(9, 1), px(5, 7)};
    PATHDATA pd{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, 3, tri};
    ASSERT_TRUE(jfEncodeClipNone(&s));
    ASSERT_TRUE(jfEncodeClipRect(&s, rects[1]));
    ASSERT_TRUE(jfEncodeClipRects(&s, rects, 2));
    // Writes the kind byte by hand and then the path, the same layout jfEncodeClipPath produces
    // from a callback.
    ASSERT_TRUE(jfStreamPutU8(&s, JF_CLIP_PATH) && jfEncodePathBatches(&s, &pd, 1));
    ASSERT_TRUE(jfStreamPutU8(&s, 7));
    const Bytes all(s.buffer, s.buffer + s.length);
    jfStreamFree(&s);

    size_t pos = 0, used = 0;
    // One object serves all the reads, so the size checks below also show that each read clears
    // the earlier rectangles.
    JfClipList clip;
    ASSERT_TRUE(jfReadClippingList(all.data(), all.size(), &clip, &used));
    EXPECT_EQ(clip.kind, JF_CLIP_NONE);
    EXPECT_EQ(used, 1u);
    pos += used;
    ASSERT_TRUE(jfReadClippingList(all.data() + pos, all.size() - pos, &clip, &used));
    EXPECT_EQ(clip.kind, JF_CLIP_RECT);
    ASSERT_EQ(clip.rects.size(), 1u);
    EXPECT_EQ(clip.rects[0].right, 70);
    pos += used;
    ASSERT_TRUE(jfReadClippingList(all.data() + pos, all.size() - pos, &clip, &used));
    EXPECT_EQ(clip.kind, JF_CLIP_RECTS);
    ASSERT_EQ(clip.rects.size(), 2u);
    EXPECT_EQ(clip.rects[1].top, -6);
    EXPECT_EQ(used, 1u + 4 + 32);
    pos += used;
    ASSERT_TRUE(jfReadClippingList(all.data() + pos, all.size() - pos, &clip, &used));
    EXPECT_EQ(clip.kind, JF_CLIP_PATH);
    JfPathPoints pts;
    // clip.path points into `all`, which therefore has to live until the path is decoded.
    ASSERT_TRUE(PlayPath(clip.path, clip.pathLength, &pts));
    ASSERT_EQ(pts.points.size(), 3u);
    EXPECT_EQ(pts.points[2].y, 7 * 16);
    pos += used;
    // An unknown kind reads as no clipping and takes only its byte.
    ASSERT_TRUE(jfReadClippingList(all.data() + pos, all.size() - pos, &clip, &used));
    EXPECT_EQ(clip.kind, JF_CLIP_NONE);
    EXPECT_TRUE(clip.unknownKind);
    EXPECT_EQ(used, 1u);

    // Every cut of the rectangle list fails.
    const size_t rectsAt = 1 + 17;
    // The full list takes 1 + 4 + 32 = 37 bytes, so the cuts from 1 to 36 end inside the count or
    // a rectangle.
    for (size_t cut = 1; cut < 37; ++cut)
        EXPECT_FALSE(jfReadClippingList(all.data() + rectsAt, cut, &clip, &used)) << cut;
    // With no bytes there is not even a kind to read, which is an error and not an empty clip.
    EXPECT_FALSE(jfReadClippingList(all.data(), 0, &clip, &used));
}
