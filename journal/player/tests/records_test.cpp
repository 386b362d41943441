// Reading a journal: the trailer's parts and the records of its pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fake_printer.h"
#include "journal/codec/bitmap.h"
#include "journal_builder.h"
#include "playback.h"
#include "plat/testing.h"
#include "player.h"
#include "records.h"

namespace {

using namespace journal;
using jtest::g_fake;
using jtest::JournalBuilder;

// Record bytes, appended with the builder's helpers.
struct Rec {
    // The builder serves here only as a growing byte buffer; the finished bytes are handed to
    // another builder as the content of a page.
    JournalBuilder b;
    template <typename T>
    Rec &put(const T &v) {
        b.put(v);
        return *this;
    }
    Rec &u8(uint8_t v) { return put(v); }
    Rec &u16(uint16_t v) { return put(v); }
    Rec &u32(uint32_t v) { return put(v); }
    Rec &zeros(size_t n) {
        b.bytes.insert(b.bytes.end(), n, 0);
        return *this;
    }
    // Returns a copy, so a chain that starts from a temporary Rec() can end in bytes() and outlive
    // it.
    std::vector<uint8_t> bytes() const { return b.bytes; }
};

// Each test writes its journal to a temporary file with open(), then either plays it whole or
// calls a single loader on the context. TearDown closes and removes what the last open() left.
class JournalFile : public ::testing::Test {
protected:
    // The fake printer's log is one global shared by the tests, so it must start empty for counts
    // and call lists to hold.
    void SetUp() override { g_fake.clear(); }
    void TearDown() override {
        CleanUp(&ctx);
        if (!path_.empty()) unlink(path_.c_str());
    }
    // Opens `bytes` as the context's journal.
    void open(const std::vector<uint8_t> &bytes) {
        // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
        // literal.
        char path[] = "/tmp/ov910-player-records-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        path_ = path;
        ctx.printer = &jtest::kFakePrinter;
        ctx.journalName = path_;
        ASSERT_EQ(OpenJournal(&ctx), 0);
    }
    // Plays the journal as the player thread does.
    void play() {
        ASSERT_EQ(jfSeekFile(ctx.hJournal, &ctx, 0, FILE_BEGIN), 0);
        // The loop ends when the player is done or when a record returns non-zero; the tests tell
        // the two apart by ctx.iError.
        while (!PlayerDone(&ctx) && PlayTheNextRecord(&ctx) == 0) {
        }
    }
    // Declared before ctx, so it is destroyed after it.
    plat::testing::ScopedStateRoot root_;
    PLAYER_CONTEXT ctx;
    std::string path_;
};

std::vector<uint8_t> u32s(std::initializer_list<uint32_t> v) {
    Rec r;
    for (uint32_t x : v) r.u32(x);
    return r.bytes();
}

// The flags decide which extras the loader expects behind the record. With both prompt flags set
// only the id word 7690 is there, and no text is looked for. The prompt text is a byte count, 6,
// and three UTF-16 units without a terminator; comparing it as a C string works only if the loader
// adds one.
TEST_F(JournalFile, TheJobFinishingRecordAndItsExtras) {
    struct Case {
        const char *what;
        uint16_t flags, arrangement;
        std::vector<uint8_t> extras;
        DWORD repeat, promptId;
        bool arrays;
        std::u16string text;
    } cases[] = {
        {"nothing extra", 0, 1, {}, 1, 0, false, u""},
        {"a repeat count", JFF_REPEAT, 1, u32s({3}), 3, 0, false, u""},
        {"id wins over text", JFF_MESSAGE_ID | JFF_MESSAGE_TEXT, 1, u32s({7690}), 1, 7690, false, u""},
        {"N-up without explicit order", JFF_NUP, 2, {}, 1, 0, false, u""},
        {"explicit order arrays", JFF_NUP, 4, u32s({3, 2, 4, 1, 1, 2, 3, 4}), 1, 0, true, u""},
        {"prompt text kept terminated", JFF_MESSAGE_TEXT, 1, {6, 0, 0, 0, 'V', 0, 'e', 0, 'n', 0}, 1, 0, false, u"Ven"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CleanUp(&ctx);
        // Rebuilds the context in place, so that a prompt, repeat count or order array from one
        // case cannot pass for a result of the next. CleanUp has to come first, while the old
        // handles are still known.
        ctx.~PLAYER_CONTEXT();
        new (&ctx) PLAYER_CONTEXT();
        JournalBuilder b;
        b.doc_head();
        b.page({});
        JF_RECORD jf = JournalBuilder::plain_job();
        jf.fFlags = c.flags;
        jf.wArrangement = c.arrangement;
        // Two columns by two rows make four pages a side, so the explicit order case carries eight
        // words: 3, 2, 4, 1 for pOrder1, then 1, 2, 3, 4 for pOrder2.
        jf.wColumns = 2;
        jf.wRows = 2;
        open(b.finish(jf, c.extras));
        ASSERT_EQ(LoadJobFinishRec(&ctx, &ctx.trailer), 0);
        EXPECT_EQ(ctx.cRepeat, c.repeat);
        EXPECT_EQ(ctx.idDuplexPrompt, c.promptId);
        EXPECT_EQ(ctx.pOrder1 != nullptr, c.arrays);
        if (c.arrays) {
            EXPECT_EQ(ctx.pOrder1[0], 3u);
            EXPECT_EQ(ctx.pOrder2[3], 4u);
        }
        EXPECT_EQ(std::u16string(ctx.pszDuplexPrompt ? ctx.pszDuplexPrompt : u""), c.text);
        // Every case opens a file of its own and path_ remembers just the latest, so each is
        // removed here.
        unlink(path_.c_str());
    }
}

TEST_F(JournalFile, ATrailerThatMissesTheJobFinishingRecordIsAFailure) {
    JournalBuilder b;
    b.doc_head();
    b.page({});
    std::vector<uint8_t> bytes = b.finish(JournalBuilder::plain_job());
    JOURNAL_TRAILER t;
    // The trailer is the last sizeof t bytes of the journal. It is copied out and back because its
    // place in the byte vector need not be aligned for the struct.
    memcpy(&t, bytes.data() + bytes.size() - sizeof t, sizeof t);
    // One byte early, the offset no longer meets the start of the record. The journal still opens;
    // the failure comes from InitialiseJournalPlayer.
    t.ofsJobFinish -= 1;
    memcpy(bytes.data() + bytes.size() - sizeof t, &t, sizeof t);
    open(bytes);
    EXPECT_EQ(InitialiseJournalPlayer(&ctx), JF_ERROR_FAILED);
}

TEST_F(JournalFile, TheBitmapSizeList) {
    JournalBuilder b;
    b.doc_head();
    b.page({});
    open(b.finish(JournalBuilder::plain_job(), {}, {40, 7}));
    ASSERT_EQ(LoadBitmapList(&ctx, &ctx.trailer), 0);
    ASSERT_EQ(ctx.cBitmaps, 2u);
    EXPECT_EQ(ctx.pBitmapSizes[1], 7u);

    JOURNAL_TRAILER none = ctx.trailer;
    // A zero offset means the journal has no size list, which is a success with a count of 0 and
    // not an error.
    none.ofsBitmapSizes = 0;
    // The first load's array is released by hand before the second load, and the pointer is nulled
    // so that nothing later frees it again.
    delete[] ctx.pBitmapSizes;
    ctx.pBitmapSizes = nullptr;
    EXPECT_EQ(LoadBitmapList(&ctx, &none), 0);
    EXPECT_EQ(ctx.cBitmaps, 0u);
}

TEST_F(JournalFile, ACountPastTheJournalIsAFailure) {
    JournalBuilder b;
    b.doc_head();
    b.page({});
    std::vector<uint8_t> bytes = b.finish(JournalBuilder::plain_job(), {}, {40});
    // The size list claims a million entries.
    uint32_t huge = 1000000;
    JOURNAL_TRAILER t;
    memcpy(&t, bytes.data() + bytes.size() - sizeof t, sizeof t);
    // The list starts with its count, so only that word is overwritten; the single real entry, 40,
    // stays behind it.
    memcpy(bytes.data() + t.ofsBitmapSizes, &huge, 4);
    open(bytes);
    EXPECT_EQ(LoadBitmapList(&ctx, &ctx.trailer), JF_ERROR_FAILED);
}

// One record of every kind the player reads, then the page ends.
std::vector<uint8_t> every_record(uint32_t base) {
    Rec r;
    // An object's id is the journal offset of its record's type byte. The font is the first
    // record, so its id is base, and the text record below refers to it by that.
    uint32_t font = base;
    r.u8(JR_CREATEDFONT).u32(font).u32(0).zeros(45).u8(3).u8(1).u8(2);  // 56-byte head: name 3, 2 substitutes
    r.u16('A').u16('r').u16('l').u16(0x20AC).u16(0x17D);
    r.u8(JR_NULLFONT);
    // The style byte decides what follows: ten bytes for a hatch, a length and that many bytes for
    // a pattern, nothing for a hollow brush.
    r.u8(JR_CREATEBRUSH).u32(0).u8(2).u8(0).u32(0xFF).u32(0).u16(3);      // hatch
    r.u8(JR_CREATEBRUSH).u32(0).u8(3).u8(0).u32(5).zeros(5);              // pattern body of 5 bytes
    r.u8(JR_CREATEBRUSH).u32(0).u8(1).u8(0);                              // hollow
    r.u8(JR_CREATEPEN).zeros(12);
    r.u8(JR_LINEATTRS).u32(0).u32(0).u32(0x10000).u32(3).u32(10).u32(2).u32(5).u32(5);
    r.u8(JR_DIBPALETTE).u32(0).u16(2).u16(0).u16(0).u32(0).u32(0xFFFFFF);
    // 0xFFFF in the place of the colour count is no count: three masks follow, here 5, 6 and 5
    // bits wide.
    r.u8(JR_DIBPALETTE).u32(0).u16(0xFFFF).u16(1).u16(0).u32(0xF800).u32(0x07E0).u32(0x001F);  // bit-field masks
    // Text: 2 characters, clip of 2 rectangles, opaque rectangle, advances, increment, 1 extra rectangle.
    r.u8(JR_EXTTEXTOUT).u32(font).u32(10).u32(20).u32(2).u16(0x0D0D).u32(0).u32(0).u8(0x0F).u8(0).u8(0);
    // Clip kind 3 is a count and then 16 bytes a rectangle, 2 x 16 = 32. The clip comes straight
    // after the text's head, before the opaque rectangle.
    r.u8(3).u32(2).zeros(32);
    // Nothing marks the parts, so their order must match ExtTextOutRecord: opaque rectangle,
    // characters, advances, increment, line count, lines. Two characters with advances need 2 x 2
    // + 2 x 4 = 12 bytes.
    r.zeros(16).u16('H').u16('i').u32(7).u32(1).u32(0).u32(1).zeros(16);
    // Bitmap: stretch with colour adjustment, source and mask bodies, clip rectangle.
    r.u8(JR_STRETCHDIB).u16(0xCCAA).u8(0x1C | 3 | (3 << 5)).u32(0).zeros(40);
    r.u8(1).zeros(16);
    r.zeros(24);
    // A body does not state its data length. Its first word is an index into the bitmap size list,
    // so the test must pass {12, 3} to finish() or the following records are read from the wrong
    // place.
    r.u32(0).u32(0).u32(4).u32(2).u16(1).u16(0).zeros(12);  // bitmap 0: 12 bytes of data
    r.u32(1).u32(0).u32(4).u32(2).u16(1).u16(0).zeros(3);   // bitmap 1: 3 bytes
    // Path with a clip path.
    r.u8(JR_STROKEANDFILL).u8(3).u16(0x0D0D).u32(0).u32(0x80000000).u16(1);
    r.u8(5).u32(4).zeros(4);
    r.u32(6).zeros(6);
    r.u8(JR_EMBEDDEDFONT).u32(0).u32(9).u8(1).zeros(8);
    r.u8(JR_DESTROYOBJECT).u32(123);
    r.u8(JR_DEBUG).u16(2).u16(1).zeros(3);
    r.u8(JR_ESCAPE).u16(4096).u32(3).zeros(3);
    r.u8(JR_PAGEESCAPE).u8(JR_WRITEDEV);
    return r.bytes();
}

TEST_F(JournalFile, EveryRecordIsReadToItsLastByte) {
    JournalBuilder b;
    b.doc_head();
    // Must be taken after the document head and before the page is added, as it is the offset
    // where the first record lands.
    uint32_t first = b.here();
    std::vector<uint8_t> records = every_record(first);
    b.page(records);
    b.page({JR_ESCAPE, 0x10, 0, 1, 0, 0, 0, 0x42});
    open(b.finish(JournalBuilder::plain_job(), {}, {12, 3}));
    play();
    EXPECT_EQ(ctx.iError, JF_ERROR_NONE);
    ASSERT_EQ(g_fake.endPagesAt.size(), 2u);
    // The page end is met exactly behind the last record only if each one consumed its full
    // length; a single byte too many or too few would move it.
    EXPECT_EQ(g_fake.endPagesAt[0], first + records.size());
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"dochead", "escape 4096", "escape 16"}));
}

// Each record is damaged in one field, with the fields before it well formed. The text case claims
// 0x40000000 characters, or 2^31 bytes, and must fail on the length check before a buffer is made.
TEST_F(JournalFile, DamagedRecordsStopThePlayer) {
    struct Case {
        const char *what;
        std::vector<uint8_t> record;
    } cases[] = {
        {"unknown clip kind", Rec().u8(JR_STROKEANDFILL).zeros(13).u8(7).bytes()},
        {"bitmap outside the size list", Rec().u8(JR_STRETCHDIB).u16(0xCCCC).u8(0x04 | 1).zeros(44).u8(0).u32(5).zeros(16).bytes()},
        {"brush of no known style", Rec().u8(JR_CREATEBRUSH).u32(0).u8(9).u8(0).bytes()},
        {"text longer than the journal", Rec().u8(JR_EXTTEXTOUT).u32(0).u32(0).u32(0).u32(0x40000000).zeros(13).u8(0).bytes()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CleanUp(&ctx);
        ctx.~PLAYER_CONTEXT();
        new (&ctx) PLAYER_CONTEXT();
        g_fake.clear();
        JournalBuilder b;
        b.doc_head();
        b.page(c.record);
        // A second, sound page follows, so a player that carried on past the damage would show up
        // as an ended page.
        b.page({});
        open(b.finish(JournalBuilder::plain_job()));
        play();
        EXPECT_EQ(ctx.iError, JF_ERROR_FAILED);
        EXPECT_TRUE(g_fake.endPagesAt.empty());
        unlink(path_.c_str());
    }
}

// Run-length bitmaps are made whole before they are drawn: a header that
// claims far more than its runs can fill is refused before anything of
// that size is made.
TEST_F(JournalFile, RunLengthBitmapsAreNoLargerThanTheirRuns) {
    // In the first case each row is a run of 8 pixels, closed by end of line and end of bitmap.
    // The others hold just the end mark; 65536 x 65536 is 2^32, which would wrap to 0 in 32-bit
    // arithmetic.
    struct Case {
        const char *what;
        uint32_t width, height;
        std::vector<uint8_t> runs;
        int error;
    } cases[] = {
        {"8 x 2 its runs fill", 8, 2, {8, 1, 0, 0, 8, 1, 0, 1}, JF_ERROR_NONE},
        {"256 MiB from one end of bitmap", 16384, 16384, {0, 1}, JF_ERROR_FAILED},
        {"4 GiB from one end of bitmap", 65536, 65536, {0, 1}, JF_ERROR_FAILED},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP page = CreateBitmap(64, 64, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, page);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CleanUp(&ctx);
        ctx.~PLAYER_CONTEXT();
        new (&ctx) PLAYER_CONTEXT();
        JournalBuilder b;
        b.doc_head();
        const uint32_t at = b.here();
        Rec r;
        r.u8(JR_STRETCHDIB).u16(0xCCCC).u8(SDB_SOURCE | 1).u32(0);
        r.u32(0).u32(0).u32(64).u32(64).u32(0).u32(0).u32(c.width).u32(c.height).zeros(8);
        r.u8(JF_CLIP_NONE);
        r.u32(0).u32(0).u32(c.width).u32(c.height).u16(8).u16(JF_BITMAP_RLE8);
        for (uint8_t v : c.runs) r.u8(v);
        b.page(r.bytes());
        open(b.finish(JournalBuilder::plain_job(), {}, {static_cast<uint32_t>(c.runs.size())}));
        // The test calls the record function directly, so it must load the size list itself; the
        // body's length, here the number of run bytes, comes from it.
        ASSERT_EQ(LoadBitmapList(&ctx, &ctx.trailer), 0);
        ctx.pDraw = new PLAYER_DRAWING{};
        ctx.hdc = dc;
        ctx.fDocumentDC = ctx.fPageOpen = TRUE;
        // PlayDrawingRecord is given the type as an argument and expects the position just past
        // the type byte.
        ASSERT_EQ(jfSeekFile(ctx.hJournal, &ctx, at + 1, FILE_BEGIN), 0);
        EXPECT_EQ(PlayDrawingRecord(&ctx, JR_STRETCHDIB), c.error);
        // The device context belongs to the test and serves the next case too, so it is taken back
        // before CleanUp sees the player's context.
        ctx.hdc = nullptr;
        unlink(path_.c_str());
    }
    // A bitmap cannot be deleted while it is selected into a device context, hence this order.
    SelectObject(dc, old);
    DeleteObject(page);
    DeleteDC(dc);
}

// A bitmap larger than the bound the recorder keeps is refused before it
// is made, though its data could code it: the player stops, as on any
// damaged journal.
TEST_F(JournalFile, ABitmapPastTheRecordersBoundStopsThePlayer) {
    // 32 bits a pixel, a row more than 2^30 bytes hold; data enough for
    // the pixels it claims, as the tile coding counts them.
    constexpr uint32_t kWidth = 32768, kHeight = 8193;
    // A row is 32768 x 4 = 2^17 bytes, so 8192 rows make exactly 2^30 and the 8193rd goes over.
    ASSERT_GT(jfBitmapBytes(kWidth, kHeight, 32), JF_MAX_BITMAP_BYTES);
    // One byte of data for every 64 of pixels, about 16 MiB, so the refusal comes from the size
    // bound and not from too little data.
    const uint32_t dataBytes = static_cast<uint32_t>(jfBitmapBytes(kWidth, kHeight, 32) / 64);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP page = CreateBitmap(64, 64, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, page);
    JournalBuilder b;
    b.doc_head();
    const uint32_t at = b.here();
    Rec r;
    r.u8(JR_STRETCHDIB).u16(0xCCCC).u8(SDB_SOURCE | 1).u32(0);
    r.u32(0).u32(0).u32(64).u32(64).u32(0).u32(0).u32(kWidth).u32(kHeight).zeros(8);
    r.u8(JF_CLIP_NONE);
    r.u32(0).u32(0).u32(kWidth).u32(kHeight).u16(32).u16(JF_BITMAP_TILED);
    r.zeros(dataBytes);
    b.page(r.bytes());
    open(b.finish(JournalBuilder::plain_job(), {}, {dataBytes}));
    ASSERT_EQ(LoadBitmapList(&ctx, &ctx.trailer), 0);
    ctx.pDraw = new PLAYER_DRAWING{};
    ctx.hdc = dc;
    ctx.fDocumentDC = ctx.fPageOpen = TRUE;
    ASSERT_EQ(jfSeekFile(ctx.hJournal, &ctx, at + 1, FILE_BEGIN), 0);
    EXPECT_EQ(PlayDrawingRecord(&ctx, JR_STRETCHDIB), JF_ERROR_FAILED);
    ctx.hdc = nullptr;
    SelectObject(dc, old);
    DeleteObject(page);
    DeleteDC(dc);
}

TEST_F(JournalFile, AnObjectIdOfAnotherKindIsAFailureAndKeepsThePosition) {
    JournalBuilder b;
    b.doc_head();
    uint32_t brush = b.here();
    b.page(Rec().u8(JR_CREATEBRUSH).u32(0).u8(2).u8(0).u32(0).u32(0).u16(1).bytes());
    open(b.finish(JournalBuilder::plain_job()));
    // An arbitrary position away from the brush. Looking an object up has to read elsewhere in the
    // journal, and the position must be back at 5 even when the lookup fails.
    ASSERT_EQ(jfSeekFile(ctx.hJournal, &ctx, 5, FILE_BEGIN), 0);
    EXPECT_EQ(RetrieveJournalObject(&ctx, brush, JFOBJ_PEN), nullptr);
    EXPECT_EQ(ctx.iError, JF_ERROR_FAILED);
    EXPECT_EQ(jfTellFile(ctx.hJournal, &ctx), 5);
}

TEST_F(JournalFile, TheFileLayer) {
    std::string name;
    ASSERT_EQ(jfGetTempFilename("TTR", &name), 1);
    HANDLE h = jfOpenFile(nullptr, name.c_str(), TRUE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(jfWriteHuge(h, "abcdef", 6), 0);
    EXPECT_EQ(jfSeekFile(h, nullptr, 2, FILE_BEGIN), 0);
    // Four zeroed bytes for reads of three, so the last one stays as the terminator EXPECT_STREQ
    // needs.
    char got[4] = {};
    EXPECT_EQ(jfReadHuge(h, got, 3), 0);
    EXPECT_STREQ(got, "cde");
    EXPECT_EQ(jfReadHuge(h, got, 3), 1);  // short read
    // From offset 5 only one byte was left; the short read still consumed it.
    EXPECT_EQ(jfTellFile(h, nullptr), 6);
    EXPECT_EQ(jfCloseFile(h), 0);
    EXPECT_EQ(jfCloseFile(INVALID_HANDLE_VALUE), 0);
    EXPECT_TRUE(jfDeleteFile(name.c_str()));
    // With FALSE a missing file is not created, and the failure is recorded in the context passed
    // in.
    EXPECT_EQ(jfOpenFile(&ctx, name.c_str(), FALSE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ctx.iError, JF_ERROR_FAILED);
}

}  // namespace
