// Drawing in a journaled job: bit-block transfers, paths and brushes go
// through the engine's front end into the journal, whose pages are read
// back with the codec's readers.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <map>

#include "journal/codec/bitmap.h"
#include "journal/codec/path.h"
#include "job_stream.h"
#include "journal_walk.h"
#include "ov910_fixture.h"
#include "pcl/drvesc.h"
#include "plat/engine.h"
#include "plat/spooler.h"
#include "recorder.h"

namespace {

using namespace journal;
using ov910test::Ov910;

// Nine UTF-16 units. OpenJournal passes them without a terminator, so the escape gets a size of 18
// bytes and must return 18.
constexpr char16_t kJournalName[] = u"T9K1A.tmp";

// One journal record as Read cuts it out. Only the members that belong to its type are filled; the
// others keep their empty defaults.
struct Record {
    // Offset of the type byte from the start of the journal. Brushes, pens, palettes and fonts are
    // named by this number, so tests compare it with the id fields of later records.
    uint32_t ofs = 0;
    uint8_t type = 0;
    // body[k] lies at journal offset ofs + 1 + k, and field offsets in the tests count from there.
    std::string body;          // the bytes after the type byte
    JfClipList clip;           // 28 and 30
    JfDib dib;                 // 28: the source
    JfBitmapHeader bitmap{};   // 28: the source's header
    JfPathPoints path;         // 30
};

// What Read returns. An empty error means that the whole walk succeeded; otherwise pages holds
// just the pages finished before the failure.
struct Journal {
    std::string error;
    std::string bytes;
    std::vector<std::vector<Record>> pages;
    // Indexed by the bitmap number found in a bitmap header, and left empty when the trailer names
    // no size list.
    std::vector<uint32_t> bitmapSizes;
};

// Copies the bytes because record fields follow a one-byte type and need not be aligned. The
// caller must make sure that at + 4 lies within the string, since nothing here checks it.
uint32_t U32(const std::string &s, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// Walks every page by the summary's offsets, reading the drawing records.
Journal Read(const std::string &bytes) {
    Journal j;
    j.bytes = bytes;
    // Offsets in the trailer, the summary and the records index this pointer directly, which works
    // because the check below insists that the journal starts at byte 0.
    const auto *d = reinterpret_cast<const BYTE *>(bytes.data());
    JOURNAL_TRAILER t;
    size_t start = 0;
    // A start other than 0 means that bytes precede the journal, and that fails the read just as a
    // missing trailer does.
    if (!jfFindTrailer(d, bytes.size(), &t, &start) || start != 0) {
        j.error = "trailer";
        return j;
    }
    // The journal's own length from the trailer, not the file's, bounds the reads of size list and
    // records.
    const size_t end = t.cbJournal;
    JfSizeTable sizes{nullptr, 0};
    // Offset 0 stands for no list. The sizes must be loaded before the page walk, as jfGetDIB
    // takes them for each bitmap.
    if (t.ofsBitmapSizes != 0) {
        size_t used = 0;
        if (!jfReadSizeList(d + t.ofsBitmapSizes, end - t.ofsBitmapSizes, &sizes, &used)) {
            j.error = "size list";
            return j;
        }
        for (ULONG i = 0; i < sizes.count; ++i)
            j.bitmapSizes.push_back(GrxBitmapSize(&sizes, i));
    }
    // Filled by the palette records on the way and shared by all pages. From here on both ways
    // out, fail and the end of the function, have to free it.
    JfPaletteList palettes{nullptr};
    // The state for the lookup below: the lambda captures nothing and gets this through the void
    // pointer that is handed to jfGetDIB beside it.
    struct Finder {
        JfPaletteList *list;
        const BYTE *d;
        size_t size;
    } finder{&palettes, d, end};
    auto find = [](void *c, ULONG id) -> const JfPalette * {
        auto *f = static_cast<Finder *>(c);
        return GetPaletteObj(f->list, f->d, f->size, id);
    };
    // Ends the walk with a reason and a position, frees the palettes and returns a copy of j.
    // Within a page the position is that of the body, one past the type byte.
    auto fail = [&](const std::string &why, size_t at) {
        j.error = why + " at " + std::to_string(at);
        FreePaletteList(&palettes);
        return j;
    };
    // The summary runs up to the job finish part and holds one entry per page in page order, with
    // device resets between them. Any other type ends the walk as an error.
    for (size_t at = t.ofsSummary; at < t.ofsJobFinish;) {
        const uint8_t type = d[at++];
        if (type == JR_RESETDEV) {
            // A reset carries a 16-bit length, low byte first, and then that many bytes. With the
            // bytes 0x10 0x01 the length is 272 and the step is 274.
            at += 2 + (d[at] | d[at + 1] << 8);
            continue;
        }
        if (type != JR_PAGESTART)
            return fail("summary", at);
        PAGE_ENTRY e;
        // Copied out because the entry follows a type byte and may lie at an odd address.
        std::memcpy(&e, d + at, sizeof e);
        at += sizeof e;
        std::vector<Record> page;
        // The sum is made in size_t, so an offset and a length near the 32-bit limit cannot wrap
        // around and end the loop early.
        for (size_t p = e.ofsPage; p < size_t{e.ofsPage} + e.cbPage;) {
            Record r;
            r.ofs = static_cast<uint32_t>(p);
            r.type = d[p++];
            // Counted to the end of the journal, not to the end of the page.
            const size_t avail = end - p;
            // Each case must set n to the length of the body after the type byte. Records share no
            // common length field, so a wrong n makes the next type byte come from the middle of a
            // record, and a new record type needs its own case here.
            size_t n = 0;
            switch (r.type) {
            case JR_ENDPAGE:
                break;
            case JR_DIBPALETTE:
                // Enters the table into the list under its id and gives the record's length
                // through n, in one call.
                if (!DibPaletteRecord(&palettes, d + p, avail, &n))
                    return fail("palette", p);
                break;
            case JR_CREATEBRUSH:
                // Byte 4 is the style. Style 2 has a fixed body of 16 bytes; the others have a
                // head of 10 bytes whose u32 at offset 6 counts the bytes after it.
                n = d[p + 4] == 2 ? 16 : 10 + U32(bytes, p + 6);
                break;
            case JR_LINEATTRS:
                // A fixed part of 24 bytes ends in the dash count at offset 20, with 4 bytes per
                // dash after it: no dashes give 24 bytes, two give 32.
                n = 24 + 4 * size_t{U32(bytes, p + 20)};
                break;
            case JR_ESCAPE:
                // A head of 6 bytes, whose u32 at offset 2 counts the data that follows.
                n = 6 + U32(bytes, p + 2);
                break;
            case JR_STRETCHDIB: {
                // The fixed part: flags at 2, the target's left, top, width and height from 7, and
                // the source's left, top, width and height from 23, 4 bytes each. After it come
                // the clip list, 24 bytes if flag 0x10 is set, the source if 0x04 is, and the mask
                // if 0x08 is, in this order.
                n = 47;
                size_t used = 0;
                if (!jfReadClippingList(d + p + n, avail - n, &r.clip, &used))
                    return fail("clip", p);
                n += used;
                const BYTE flags = d[p + 2];
                if (flags & 0x10)
                    n += 24;
                if (flags & 0x04) {
                    // Both calls read from the same place. The first keeps the header for its
                    // number and palette id and does not move n; the second decodes the pixels and
                    // tells the length of header and data together.
                    if (!jfReadBitmapHeader(d + p + n, avail - n, &r.bitmap) ||
                        !jfGetDIB(d + p + n, avail - n, sizes, find, &finder, &r.dib, &used))
                        return fail("source", p);
                    n += used;
                }
                if (flags & 0x08) {
                    // Decoded just to learn its length, so that the walk can step over it.
                    JfDib mask;
                    if (!jfGetDIB(d + p + n, avail - n, sizes, find, &finder, &mask, &used))
                        return fail("mask", p);
                    n += used;
                }
                break;
            }
            case JR_STROKEANDFILL: {
                // The fixed part: the kind of drawing at 0, the pen at 3, the brush at 7 and the
                // fill mode at 11. The clip list and then the path follow it.
                n = 13;
                size_t used = 0;
                const BYTE *path = nullptr;
                size_t length = 0;
                if (!jfReadClippingList(d + p + n, avail - n, &r.clip, &used))
                    return fail("clip", p);
                n += used;
                // The first call finds the path's data and the length of the whole sub-record, the
                // second plays the data into points. n moves by used, not by length.
                if (!jfReadPathRecordSub(d + p + n, avail - n, &path, &length, &used) ||
                    !PlayPath(path, length, &r.path))
                    return fail("path", p);
                n += used;
                break;
            }
            case JR_CREATEDFONT: {
                CREATEDFONT_HEAD h;
                std::memcpy(&h, d + p, sizeof h);
                // Both the face name and the substituted characters are arrays of 2-byte units
                // behind the head, the name first.
                n = sizeof h + 2 * (size_t{h.cchFace} + h.cSubst);
                break;
            }
            case JR_EMBEDDEDFONT:
                // The count at offset 4 covers the format byte and the font file after it.
                n = 8 + U32(bytes, p + 4);
                break;
            case JR_EXTTEXTOUT: {
                EXTTEXTOUT_HEAD h;
                std::memcpy(&h, d + p, sizeof h);
                // After the head come the clip list, the opaque rectangle, the glyphs, the
                // positions, the character increment and the extra part. Except for the clip list
                // and the glyphs, a part is there only if its bit in fParts is set, so the sums
                // must be made in this order.
                n = sizeof h;
                size_t used = 0;
                if (!jfReadClippingList(d + p + n, avail - n, &r.clip, &used))
                    return fail("clip", p);
                n += used;
                if (h.fParts & ETP_OPAQUE)
                    n += 16;
                n += 2 * size_t{h.cGlyphs};
                if (h.fParts & ETP_POSITIONS)
                    n += 4 * size_t{h.cGlyphs};
                if (h.fParts & ETP_CHARINC)
                    n += 4;
                // n already covers all the parts before this one, so p + n is where the count of
                // 16-byte items lies.
                if (h.fParts & ETP_EXTRA)
                    n += 4 + 16 * size_t{U32(bytes, p + n)};
                break;
            }
            default:
                return fail("type " + std::to_string(r.type), p);
            }
            // Without this check assign would quietly stop at the end of the string and a cut-off
            // record would look like a short but whole one.
            if (n > avail)
                return fail("short", p);
            r.body.assign(bytes, p, n);
            p += n;
            page.push_back(std::move(r));
        }
        j.pages.push_back(std::move(page));
    }
    FreePaletteList(&palettes);
    return j;
}

// The record types of a page in order. Tests compare the full list, so an extra, missing or
// misplaced record fails them.
std::vector<uint8_t> Types(const std::vector<Record> &page) {
    std::vector<uint8_t> v;
    for (const Record &r : page)
        v.push_back(r.type);
    return v;
}

// Opens a journaling device context with a started document for each test. A test draws pages,
// calls Finish to end the document and read the journal back, and may start another document on
// the same context or call OpenJournal again for other settings.
class JournalDrawing : public Ov910 {
protected:
    void SetUp() override {
        Ov910::SetUp();
        // An ASSERT inside a helper leaves just that helper. The wrapper carries the failure on,
        // so that no test runs with a null dc_; tests that call OpenJournal themselves need it
        // too.
        ASSERT_NO_FATAL_FAILURE(OpenJournal());
    }
    // A journaling DC with a started document; `before` runs on the DC
    // before the document starts, `edit` on its settings.
    void OpenJournal(const std::function<void(plat::PrinterDC &)> &before = nullptr,
                     const std::function<void(DM_AREA &)> &edit = nullptr) {
        // Gives up the context that SetUp opened before another is created, as a test may call
        // this a second time.
        dc_.reset();
        std::vector<BYTE> dm = DriverDevmode();
        ASSERT_FALSE(dm.empty());
        Area(dm).iJFOption = 2;  // a booklet: finished on the host
        // Runs after the booklet setting, so a test may override that as well, and before Open,
        // which takes the finished settings.
        if (edit)
            edit(Area(dm));
        dc_ = Open(dm);
        ASSERT_NE(dc_, nullptr) << GetLastError();
        const std::u16string name = kJournalName;
        // The size is in bytes, without a terminator, and the escape answers with the same number.
        // The name is given before StartDoc.
        ASSERT_EQ(Escape(DRVESC_SET_JOURNAL_FILE, name.data(), ULONG(name.size() * 2)), name.size() * 2);
        // The last chance to send escapes that must be in force when the document starts, such as
        // the list of resident fonts.
        if (before)
            before(*dc_);
        ASSERT_TRUE(dc_->StartDoc(u"Drawing"));
    }
    // Sends an escape straight to the driver's entry point with no output buffer. The cast is
    // needed because the entry point takes its input as a plain void pointer; the result is the
    // driver's own return value.
    ULONG Escape(ULONG code, const void *in, ULONG size) {
        auto escape = dc_->ddi<PFN_DrvEscape>(INDEX_DrvEscape);
        return escape(dc_->surface(), code, size, const_cast<void *>(in), 0, nullptr);
    }
    // The context goes first, while what the base fixture set up is still there.
    void TearDown() override {
        dc_.reset();
        Ov910::TearDown();
    }
    // Ends the document and reads the journal of the last job, so with several documents it must
    // be called before the next one starts. A failed walk marks the test as failed but does not
    // stop it, which is why callers assert the page count before they index pages.
    Journal Finish() {
        EXPECT_TRUE(dc_->EndDoc());
        Journal j = Read(ov910test::ReadFileBytes(plat::spooler::LastJobFile()));
        EXPECT_EQ(j.error, "");
        return j;
    }
    SIZEL Page() const { return dc_->surface()->sizlBitmap; }

    std::unique_ptr<plat::PrinterDC> dc_;
};

// ---------------------------------------------------------------------------
// Bitmaps.

TEST_F(JournalDrawing, BlitsCarryTheirBitmapsAndEachPageItsColourTablesOnce) {
    plat::LockedBitmap grey(40, 30, BMF_8BPP);
    ASSERT_TRUE(grey.ok());
    // Values change along the row and wrap at 256: pixel (1, 2) is 7 + 2 * 2 = 11, and pixel (39,
    // 0) is 273 - 256 = 17.
    for (LONG y = 0; y < grey.cy(); ++y)
        for (LONG x = 0; x < grey.cx(); ++x)
            grey.row(y)[x] = static_cast<BYTE>(x * 7 + y * (y & 3));
    XLATEOBJ *xlo = dc_->CreateXlate(BMF_8BPP);
    ASSERT_NE(xlo, nullptr);

    // Two blits on the first page and one on the second, all with one source and one colour
    // translation: three bitmaps in all, but one colour table per page.
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(dc_->StartPage());
        for (int i = 0; i < (page == 0 ? 2 : 1); ++i) {
            RECTL to{100 + i * 50, 200, 140 + i * 50, 230};
            POINTL from{0, 0};
            ASSERT_TRUE(dc_->BitBlt(grey.so(), nullptr, nullptr, xlo, &to, &from, nullptr, nullptr,
                                    nullptr, ROP4_SRCCOPY))
                << GetLastError();
        }
        ASSERT_TRUE(dc_->EndPage());
    }
    plat::DeleteXlate(xlo);
    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 2u);
    EXPECT_EQ(Types(j.pages[0]), (std::vector<uint8_t>{JR_DIBPALETTE, JR_STRETCHDIB, JR_STRETCHDIB, JR_ENDPAGE}));
    // A table used again on a later page is written again.
    EXPECT_EQ(Types(j.pages[1]), (std::vector<uint8_t>{JR_DIBPALETTE, JR_STRETCHDIB, JR_ENDPAGE}));
    // One entry per blit: pixels are stored again even if the same source is drawn again.
    ASSERT_EQ(j.bitmapSizes.size(), 3u);

    const Record &pal = j.pages[0][0];
    // The id at the head of a palette record is the offset of the record itself.
    EXPECT_EQ(U32(pal.body, 0), pal.ofs);
    // The second blit of the page, hence left 150 and bitmap number 1: numbers start at 0.
    const Record &blit = j.pages[0][2];
    EXPECT_EQ(blit.body[2], 0x02 | 0x04);  // a bit-block transfer with a source
    EXPECT_EQ(U32(blit.body, 3), 0u);
    EXPECT_EQ(static_cast<int32_t>(U32(blit.body, 7)), 150);
    EXPECT_EQ(static_cast<int32_t>(U32(blit.body, 15)), 40);
    EXPECT_EQ(blit.clip.kind, JF_CLIP_NONE);
    EXPECT_EQ(blit.bitmap.number, 1u);
    EXPECT_EQ(blit.bitmap.paletteId, pal.ofs);
    EXPECT_EQ(j.pages[1][1].bitmap.paletteId, j.pages[1][0].ofs);
    // Bitmap numbers run on over pages, while the colour table's id is that of the page's own
    // record.
    EXPECT_EQ(j.pages[1][1].bitmap.number, 2u);

    // The pixels come back as they were, top row first.
    const JfDib &dib = blit.dib;
    ASSERT_EQ(dib.info.width, 40);
    // A negative height means that the top row comes first.
    ASSERT_EQ(dib.info.height, -30);
    ASSERT_EQ(dib.info.bitCount, 8);
    // 40 pixels of one byte fill whole 4-byte units, so the stride equals the width and no padding
    // is compared.
    for (LONG y = 0; y < 30; ++y)
        ASSERT_EQ(std::memcmp(dib.bits.data() + y * 40, grey.row(y), 40), 0) << "row " << y;
}

TEST_F(JournalDrawing, APartOfAOneBitSourceStartsAtAWholeByte) {
    plat::LockedBitmap mono(64, 16, BMF_1BPP);
    ASSERT_TRUE(mono.ok());
    for (LONG y = 0; y < 16; ++y)
        for (LONG b = 0; b < 8; ++b)
            mono.row(y)[b] = static_cast<BYTE>(0x5A ^ (y * 17 + b));
    ASSERT_TRUE(dc_->StartPage());
    RECTL to{10, 10, 30, 14};
    // Column 13 is bit 5 of byte 1. The recorded source starts at that byte, column 8, and the
    // leftover 5 becomes the source's left edge in the record.
    POINTL from{13, 2};
    ASSERT_TRUE(dc_->BitBlt(mono.so(), nullptr, nullptr, nullptr, &to, &from, nullptr, nullptr,
                            nullptr, ROP4_SRCCOPY))
        << GetLastError();
    ASSERT_TRUE(dc_->EndPage());
    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    ASSERT_EQ(Types(j.pages[0]), (std::vector<uint8_t>{JR_STRETCHDIB, JR_ENDPAGE}));
    const Record &r = j.pages[0][0];
    EXPECT_EQ(U32(r.body, 23), 5u);   // 13 - 8
    EXPECT_EQ(U32(r.body, 27), 0u);
    // Width and height stay those of the blit, 20 by 4; just the bitmap is wider, by the 5 columns
    // in front.
    EXPECT_EQ(U32(r.body, 31), 20u);
    EXPECT_EQ(U32(r.body, 35), 4u);
    // Columns 8 to 33 of rows 2 to 5.
    ASSERT_EQ(r.dib.info.width, 25);
    ASSERT_EQ(r.dib.info.height, -4);
    // Rows fill whole 32-bit units: (25 + 31) / 32 = 1 unit, so 4 bytes.
    const size_t stride = (25 + 31) / 32 * 4;
    for (LONG y = 0; y < 4; ++y) {
        const BYTE *row = r.dib.bits.data() + y * stride;
        // Row 0 of the record is row 2 of the source and byte 0 is its byte 1, so whole bytes can
        // be compared without shifting.
        EXPECT_EQ(row[0], mono.row(y + 2)[1]);
        EXPECT_EQ(row[1], mono.row(y + 2)[2]);
        EXPECT_EQ(row[2], mono.row(y + 2)[3]);
        // 25 columns are three bytes and one bit. The other seven bits are padding and are left
        // out of the comparison.
        EXPECT_EQ(row[3] & 0x80, mono.row(y + 2)[4] & 0x80);
    }
}

// Calls the driver's entry point itself with one surface as source and target. The call reports
// success, yet the page holds nothing but its end record and no bitmap is counted.
TEST_F(JournalDrawing, ASourceOnTheDevicesOwnSurfaceIsNotRecorded) {
    ASSERT_TRUE(dc_->StartPage());
    auto blt = dc_->ddi<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
    RECTL to{0, 0, 10, 10};
    POINTL from{20, 20};
    EXPECT_TRUE(blt(dc_->surface(), dc_->surface(), nullptr, nullptr, nullptr, &to, &from, nullptr,
                    nullptr, nullptr, ROP4_SRCCOPY));
    ASSERT_TRUE(dc_->EndPage());
    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    EXPECT_EQ(Types(j.pages[0]), (std::vector<uint8_t>{JR_ENDPAGE}));
    EXPECT_TRUE(j.bitmapSizes.empty());
}

TEST_F(JournalDrawing, ATargetWiderThanAFieldHoldsIsRefusedAndTheJournalGoesOn) {
    ASSERT_TRUE(dc_->StartPage());
    auto blt = dc_->ddi<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
    BRUSHOBJ black{};
    black.iSolidColor = 0;
    // The first rectangle is 2^32 - 1 wide, more than a signed 32-bit field holds; the second is
    // upside down with a height of the same size.
    for (RECTL to : {RECTL{INT32_MIN, 0, INT32_MAX, 10}, RECTL{0, INT32_MAX, 10, INT32_MIN}}) {
        // Cleared each time, so that the second round cannot pass on the error left by the first.
        SetLastError(0);
        EXPECT_FALSE(blt(dc_->surface(), nullptr, nullptr, nullptr, nullptr, &to, nullptr, nullptr, &black,
                         nullptr, 0xF0F0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    RECTL to{0, 0, 10, 10};
    // An ordinary fill through the same entry point still works, and the single record below shows
    // that the refused calls left nothing behind.
    EXPECT_TRUE(blt(dc_->surface(), nullptr, nullptr, nullptr, nullptr, &to, nullptr, nullptr, &black, nullptr,
                    0xF0F0));
    ASSERT_TRUE(dc_->EndPage());
    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    EXPECT_EQ(Types(j.pages[0]), (std::vector<uint8_t>{JR_STRETCHDIB, JR_ENDPAGE}));
}

// A blit at its source's size is recorded only where it can show: on the
// page and within its clip, its pixels where they were.
TEST_F(JournalDrawing, ABlitKeepsOnlyThePartThatShows) {
    plat::LockedBitmap grey(600, 400, BMF_8BPP);
    ASSERT_TRUE(grey.ok());
    for (LONG y = 0; y < grey.cy(); ++y)
        for (LONG x = 0; x < grey.cx(); ++x)
            grey.row(y)[x] = static_cast<BYTE>(x * 7 + y * 3);
    XLATEOBJ *xlo = dc_->CreateXlate(BMF_8BPP);
    ASSERT_NE(xlo, nullptr);
    // 60 by 40 pixels, well inside the second target, so that the clip alone decides what is kept
    // there.
    const RECTL clipRect{200, 600, 260, 640};
    CLIPOBJ *clip = plat::CreateClip(&clipRect, 1);
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(dc_->StartPage());
    struct Put {
        RECTL to;
        CLIPOBJ *clip;
        RECTL kept;   // the target recorded
        POINTL from;  // where it starts in the source
    };
    // The first target starts 300 left of and 100 above the page, so the visible part begins at
    // source pixel (300, 100). The second starts at (100, 500) and its clip at (200, 600), which
    // gives source pixel (100, 100).
    const Put puts[] = {
        {{-300, -100, 300, 300}, nullptr, {0, 0, 300, 300}, {300, 100}},  // over the page's corner
        {{100, 500, 700, 900}, clip, {200, 600, 260, 640}, {100, 100}},   // within a clip
    };
    // A copy, because BitBlt takes its target through a pointer to a non-const rectangle.
    for (Put p : puts) {
        POINTL from{0, 0};
        ASSERT_TRUE(dc_->BitBlt(grey.so(), nullptr, p.clip, xlo, &p.to, &from, nullptr, nullptr, nullptr,
                                ROP4_SRCCOPY))
            << GetLastError();
    }
    // Wholly off the page: nothing to record.
    RECTL off{-900, 0, -300, 400};
    POINTL from{0, 0};
    ASSERT_TRUE(dc_->BitBlt(grey.so(), nullptr, nullptr, xlo, &off, &from, nullptr, nullptr, nullptr, ROP4_SRCCOPY));
    ASSERT_TRUE(dc_->EndPage());
    EngDeleteClip(clip);
    plat::DeleteXlate(xlo);
    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    ASSERT_EQ(Types(j.pages[0]), (std::vector<uint8_t>{JR_DIBPALETTE, JR_STRETCHDIB, JR_STRETCHDIB, JR_ENDPAGE}));
    for (size_t i = 0; i < std::size(puts); ++i) {
        const Put &p = puts[i];
        const Record &r = j.pages[0][1 + i];
        const LONG w = p.kept.right - p.kept.left, h = p.kept.bottom - p.kept.top;
        EXPECT_EQ(static_cast<int32_t>(U32(r.body, 7)), p.kept.left) << i;
        EXPECT_EQ(static_cast<int32_t>(U32(r.body, 11)), p.kept.top) << i;
        EXPECT_EQ(static_cast<int32_t>(U32(r.body, 15)), w) << i;
        EXPECT_EQ(static_cast<int32_t>(U32(r.body, 19)), h) << i;
        // The bitmap itself was cut down to the part kept, so the source starts at its corner; an
        // offset left in here would shift the picture twice.
        EXPECT_EQ(U32(r.body, 23), 0u) << i;
        EXPECT_EQ(U32(r.body, 27), 0u) << i;
        ASSERT_EQ(r.dib.info.width, w) << i;
        ASSERT_EQ(r.dib.info.height, -h) << i;
        // Rows are padded to 4 bytes. The widths here, 300 and 60, need no padding.
        const size_t stride = (static_cast<size_t>(w) + 3) / 4 * 4;
        for (LONG y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(r.dib.bits.data() + y * stride, grey.row(p.from.y + y) + p.from.x, w), 0)
                << i << ", row " << y;
    }
}

// A source larger than the player reads (17,000 by 17,000 pixels of 32
// bits, 1.16 GB, which the system hands out only as it is touched) is
// refused before a byte of it is written where the page shows all of it
// squeezed: the call fails with ERROR_NOT_ENOUGH_MEMORY, and the journal
// goes on and reads whole.  Zoomed past the page, or at its size, it
// keeps the part the page shows.
TEST_F(JournalDrawing, ASourceLargerThanThePlayerReadsIsRefusedAndTheJournalGoesOn) {
    constexpr LONG kSide = 17000;
    constexpr size_t kBytes = size_t{kSide} * kSide * 4;
    void *bits = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(bits, MAP_FAILED);
    HBITMAP hbm = EngCreateBitmap(SIZEL{kSide, kSide}, kSide * 4, BMF_32BPP, BMF_TOPDOWN, bits);
    // A failed creation leaves huge null as well, so the one assertion below covers both steps.
    SURFOBJ *huge = hbm ? EngLockSurface(reinterpret_cast<HSURF>(hbm)) : nullptr;
    ASSERT_NE(huge, nullptr);
    ASSERT_TRUE(dc_->StartPage());
    RECTL to{100, 100, 300, 300}, whole{0, 0, kSide, kSide};
    SetLastError(0);
    EXPECT_FALSE(dc_->StretchBlt(huge, nullptr, nullptr, nullptr, nullptr, nullptr, &to, &whole, nullptr,
                                 COLORONCOLOR));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // Zoomed to twice its size from (-1000, -1000) under a clip of 200 by
    // 100 pixels: they sample 100 by 50 pixels of it, and a pixel on each
    // side.
    RECTL zoomed{-1000, -1000, 2 * kSide - 1000, 2 * kSide - 1000};
    const RECTL clipRect{1000, 1000, 1200, 1100};
    CLIPOBJ *clip = plat::CreateClip(&clipRect, 1);
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(dc_->StretchBlt(huge, nullptr, clip, nullptr, nullptr, nullptr, &zoomed, &whole, nullptr,
                                COLORONCOLOR))
        << GetLastError();
    EngDeleteClip(clip);
    // At its size, from (100, 100), blitted and copied.
    RECTL part{0, 0, 40, 30};
    POINTL from{100, 100};
    EXPECT_TRUE(dc_->BitBlt(huge, nullptr, nullptr, nullptr, &part, &from, nullptr, nullptr, nullptr, ROP4_SRCCOPY))
        << GetLastError();
    EXPECT_TRUE(dc_->CopyBits(huge, nullptr, nullptr, &part, &from)) << GetLastError();
    ASSERT_TRUE(dc_->EndPage());
    // Unlocked, deleted and then unmapped, in this order, as the surface uses the mapping for its
    // pixels. The document is still open, so EndDoc has to do without the source.
    EngUnlockSurface(huge);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    munmap(bits, kBytes);
    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    EXPECT_EQ(Types(j.pages[0]), (std::vector<uint8_t>{JR_STRETCHDIB, JR_STRETCHDIB, JR_STRETCHDIB, JR_ENDPAGE}));
    // Three, not four: the refused call took no bitmap number either.
    ASSERT_EQ(j.bitmapSizes.size(), 3u);
    const Record &z = j.pages[0][0];
    // Source columns 1000 to 1100 with one more on each side are 999 to 1101, 102 in all; rows
    // 1000 to 1050 become 999 to 1051, which is 52.
    EXPECT_EQ(z.dib.info.width, 102);
    EXPECT_EQ(z.dib.info.height, -52);
    // The header keeps the whole source, from the kept part's corner.
    EXPECT_EQ(static_cast<int32_t>(U32(z.body, 23)), -999);
    EXPECT_EQ(static_cast<int32_t>(U32(z.body, 27)), -999);
    EXPECT_EQ(static_cast<int32_t>(U32(z.body, 31)), kSide);
    EXPECT_EQ(static_cast<int32_t>(U32(z.body, 35)), kSide);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(j.pages[0][i].dib.info.width, 40) << i;
        EXPECT_EQ(j.pages[0][i].dib.info.height, -30) << i;
    }
}

// ---------------------------------------------------------------------------
// Paths and brushes.

POINTFIX Fx(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

// A closed figure of three points in sixteenths of a pixel: 3204 / 16 is 200.25 and 4804 / 16 is
// 300.25. The caller owns the path and frees it with EngDeletePath.
PATHOBJ *Triangle() {
    PATHOBJ *p = EngCreatePath();
    PATHOBJ_bMoveTo(p, Fx(100, 100));
    POINTFIX to[] = {Fx(300, 100), {3204, 4804}};  // the last at a quarter pixel
    PATHOBJ_bPolyLineTo(p, to, 2);
    PATHOBJ_bCloseFigure(p);
    return p;
}

TEST_F(JournalDrawing, FilledPathsNameTheirBrushWhichIsWrittenOnce) {
    plat::LockedBitmap pattern(8, 8, BMF_1BPP);
    ASSERT_TRUE(pattern.ok());
    // Even rows are 0x81 and odd rows 0x40.
    for (LONG y = 0; y < 8; ++y)
        pattern.row(y)[0] = static_cast<BYTE>(0x81 >> (y & 1));
    plat::BrushDesc pd;
    pd.style = plat::BrushDesc::Pattern;
    pd.pattern = pattern.so()->hsurf;
    BRUSHOBJ *patternBrush = dc_->CreateBrush(pd);
    ASSERT_NE(patternBrush, nullptr);
    BRUSHOBJ *solid = dc_->CreateBrush(plat::BrushDesc{});
    ASSERT_NE(solid, nullptr);
    PATHOBJ *path = Triangle();
    // A clip that covers the whole page must be recorded as no clip at all, unlike the smaller box
    // below.
    const RECTL whole{0, 0, Page().cx, Page().cy};
    CLIPOBJ *pageClip = plat::CreateClip(&whole, 1);
    const RECTL box{50, 50, 400, 400};
    CLIPOBJ *boxClip = plat::CreateClip(&box, 1);

    ASSERT_TRUE(dc_->StartPage());
    // Three fills: the first two share the pattern brush but differ in clip and fill mode, the
    // third has a solid brush.
    ASSERT_TRUE(dc_->FillPath(path, pageClip, patternBrush, nullptr, 0x0D0D, FP_WINDINGMODE)) << GetLastError();
    ASSERT_TRUE(dc_->FillPath(path, boxClip, patternBrush, nullptr, 0x0D0D, FP_ALTERNATEMODE));
    ASSERT_TRUE(dc_->FillPath(path, nullptr, solid, nullptr, 0x0D0D, FP_ALTERNATEMODE));
    ASSERT_TRUE(dc_->EndPage());
    // Everything the fills used is gone before Finish ends the document.
    EngDeletePath(path);
    EngDeleteClip(pageClip);
    EngDeleteClip(boxClip);
    plat::DeleteBrush(patternBrush);
    plat::DeleteBrush(solid);

    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    const auto &page = j.pages[0];
    ASSERT_EQ(Types(page), (std::vector<uint8_t>{JR_DIBPALETTE, JR_CREATEBRUSH, JR_STROKEANDFILL,
                                                 JR_STROKEANDFILL, JR_STROKEANDFILL, JR_ENDPAGE}));
    const Record &brush = page[1];
    EXPECT_EQ(U32(brush.body, 0), brush.ofs);
    // Style 3, so the body is a head of 10 bytes and the pattern after it.
    EXPECT_EQ(brush.body[4], 3);
    // The pattern body names the page's colour table.
    EXPECT_EQ(U32(brush.body, 10 + 4), page[0].ofs);
    EXPECT_EQ(U32(brush.body, 10 + 8), 8u);
    ASSERT_EQ(j.bitmapSizes.size(), 1u);
    // The count covers 20 bytes in front of the pattern's bitmap and the bitmap's own size from
    // the size list.
    EXPECT_EQ(U32(brush.body, 6), 20 + j.bitmapSizes[0]);

    const Record &first = page[2], &second = page[3], &third = page[4];
    // Kind 2 is a fill without a stroke; the strokes further down have kind 1.
    EXPECT_EQ(first.body[0], 2);
    EXPECT_EQ(U32(first.body, 7), brush.ofs);
    EXPECT_EQ(U32(second.body, 7), brush.ofs);
    EXPECT_EQ(first.body[11], 2);   // winding
    EXPECT_EQ(second.body[11], 1);  // alternate
    EXPECT_EQ(first.clip.kind, JF_CLIP_NONE);
    ASSERT_EQ(second.clip.kind, JF_CLIP_RECT);
    EXPECT_EQ(second.clip.rects[0].left, 50);
    EXPECT_EQ(second.clip.rects[0].bottom, 400);
    // A solid colour is no record: bit 31 and the colour.
    EXPECT_EQ(U32(third.body, 7) & 0x80000000u, 0x80000000u);
    // Bits 24 to 30 stay clear, so what is left besides the flag is a 24-bit colour.
    EXPECT_EQ(U32(third.body, 7) & 0x7F000000u, 0u);

    // The path comes back point for point, the quarter pixel exact.
    const JfPathPoints &pts = first.path;
    // Closing the figure adds no fourth point. It shows as a flag on the last one.
    ASSERT_EQ(pts.points.size(), 3u);
    EXPECT_EQ(pts.points[0].x, 1600);
    EXPECT_EQ(pts.points[1].x, 4800);
    EXPECT_EQ(pts.points[2].x, 3204);
    EXPECT_EQ(pts.points[2].y, 4804);
    EXPECT_EQ(pts.types[0], JF_PT_MOVETO);
    EXPECT_EQ(pts.types[2], JF_PT_LINETO | JF_PT_CLOSEFIGURE);
}

TEST_F(JournalDrawing, ABrushUsedAgainInTheNextDocumentIsWrittenIntoItsJournal) {
    plat::BrushDesc hatch;
    hatch.style = plat::BrushDesc::Hatch;
    hatch.hatch = HS_CROSS_DDI;
    BRUSHOBJ *brush = dc_->CreateBrush(hatch);
    ASSERT_NE(brush, nullptr);
    PATHOBJ *path = Triangle();
    // Two documents on one device context, the second with an extra page
    // first, so that the first journal's brush offset is no record of the
    // second.
    std::vector<Journal> journals;
    for (int pages : {1, 2}) {
        SCOPED_TRACE(pages);
        // OpenJournal has started the first document already, so just the second needs a StartDoc
        // here.
        if (!journals.empty()) {
            ASSERT_TRUE(dc_->StartDoc(u"Drawing"));
        }
        for (int i = 0; i < pages; ++i) {
            ASSERT_TRUE(dc_->StartPage());
            // Drawn on the last page alone: page 1 of the first document and page 2 of the second.
            if (i == pages - 1) {
                ASSERT_TRUE(dc_->FillPath(path, nullptr, brush, nullptr, 0x0D0D, FP_WINDINGMODE)) << GetLastError();
            }
            ASSERT_TRUE(dc_->EndPage());
        }
        // Finish belongs inside the loop, because it reads the last job and the next document
        // would replace it.
        journals.push_back(Finish());
    }
    EngDeletePath(path);
    plat::DeleteBrush(brush);
    for (const Journal &j : journals) {
        const auto &page = j.pages.back();
        ASSERT_EQ(Types(page), (std::vector<uint8_t>{JR_CREATEBRUSH, JR_STROKEANDFILL, JR_ENDPAGE}));
        EXPECT_EQ(U32(page[1].body, 7), page[0].ofs);  // the fill names this journal's record
    }
}

TEST_F(JournalDrawing, StrokesRecordTheirPen) {
    BRUSHOBJ *black = dc_->CreateBrush(plat::BrushDesc{});
    PATHOBJ *path = Triangle();
    // Doubles both axes, so a pen stays round and its width can be recorded as one number: 10 * 2
    // = 20. The other transform doubles just the height.
    XFORMOBJ *twice = plat::CreateXform(XFORML{2, 0, 0, 2, 0, 0});
    XFORMOBJ *tall = plat::CreateXform(XFORML{1, 0, 0, 2, 0, 0});
    LINEATTRS wide{};
    wide.fl = LA_GEOMETRIC;
    wide.iJoin = JOIN_MITER;
    wide.iEndCap = ENDCAP_BUTT;
    wide.elWidth.e = 10.0f;
    wide.eMiterLimit = 10.5f;
    LINEATTRS thin{};
    thin.elWidth.l = 1;

    ASSERT_TRUE(dc_->StartPage());
    // The driver's own entry point is called, so that its refusal of the second stroke can be seen
    // as FALSE.
    auto stroke = dc_->ddi<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
    EXPECT_TRUE(stroke(dc_->surface(), path, nullptr, twice, black, nullptr, &wide, 0x0D0D)) << GetLastError();
    // A transform that would make the line oval is left to the engine.
    EXPECT_FALSE(stroke(dc_->surface(), path, nullptr, tall, black, nullptr, &wide, 0x0D0D));
    EXPECT_TRUE(stroke(dc_->surface(), path, nullptr, nullptr, black, nullptr, &thin, 0x0D0D));
    // Nothing drawn: no pen.
    EXPECT_TRUE(stroke(dc_->surface(), path, nullptr, nullptr, black, nullptr, &thin, 0x0B0B));
    ASSERT_TRUE(dc_->EndPage());
    EngDeletePath(path);
    plat::DeleteXform(twice);
    plat::DeleteXform(tall);
    plat::DeleteBrush(black);

    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    const auto &page = j.pages[0];
    ASSERT_EQ(Types(page), (std::vector<uint8_t>{JR_LINEATTRS, JR_STROKEANDFILL, JR_LINEATTRS,
                                                 JR_STROKEANDFILL, JR_STROKEANDFILL, JR_ENDPAGE}));
    const Record &pen = page[0];
    EXPECT_EQ(U32(pen.body, 0), pen.ofs);
    EXPECT_EQ(U32(pen.body, 4) & 0x80000000u, 0x80000000u);
    // The Win32 pen style bits for a geometric pen, a mitred join and a flat end cap.
    EXPECT_EQ(U32(pen.body, 8), 0x10000u | 0x2000u | 0x200u);
    EXPECT_EQ(U32(pen.body, 12), 20u);
    // The miter limit is stored as a whole number, so 10.5 becomes 10.
    EXPECT_EQ(U32(pen.body, 16), 10u);
    EXPECT_EQ(U32(page[1].body, 3), pen.ofs);
    EXPECT_EQ(page[1].body[0], 1);
    // The cosmetic pen has style 0, its width of one pixel and no dashes, hence just the fixed 24
    // bytes.
    const Record &cosmetic = page[2];
    EXPECT_EQ(U32(cosmetic.body, 8), 0u);
    EXPECT_EQ(U32(cosmetic.body, 12), 1u);
    EXPECT_EQ(U32(cosmetic.body, 20), 0u);
    EXPECT_EQ(cosmetic.body.size(), 24u);
    EXPECT_EQ(U32(page[4].body, 3), 0u);
}

// A pen of a colour raster pages dither names the colour, as a solid one
// does, and writes no brush of the dither's pattern; a dash too long for
// the record's u32 is written as long as one can be.
TEST_F(JournalDrawing, PensNameTheirDitheredColourAndKeepTheirLongestDashes) {
    // Drops the context that SetUp opened and starts again with other settings.
    ASSERT_NO_FATAL_FAILURE(OpenJournal(nullptr, [](DM_AREA &a) { a.iGraphicsMode = 0; }));  // raster pages
    plat::BrushDesc greyDesc;
    greyDesc.color = 0x808080;
    BRUSHOBJ *grey = dc_->CreateBrush(greyDesc);
    BRUSHOBJ *black = dc_->CreateBrush(plat::BrushDesc{});
    // Without this the test would prove nothing, since a brush with a solid colour takes the plain
    // way.
    ASSERT_EQ(grey->iSolidColor, BRUSHOBJ_NOT_SOLID) << "grey is dithered on raster pages";
    PATHOBJ *path = Triangle();
    // Dashes are scaled by a million: the first, 1e4, becomes 1e10, above the u32 limit of
    // 4,294,967,295, and the second becomes exactly 1,000,000.
    XFORMOBJ *huge = plat::CreateXform(XFORML{1e6f, 0, 0, 1e6f, 0, 0});
    LINEATTRS thin{};
    thin.elWidth.l = 1;
    FLOAT_LONG dashes[2];
    dashes[0].e = 1e4f;  // ten billion pixels
    dashes[1].e = 1;
    LINEATTRS styled{};
    styled.fl = LA_GEOMETRIC | LA_STYLED;
    styled.elWidth.e = 1;
    styled.cstyle = 2;
    // Points at the local array, which has to outlive the stroke call.
    styled.pstyle = dashes;

    ASSERT_TRUE(dc_->StartPage());
    auto stroke = dc_->ddi<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
    EXPECT_TRUE(stroke(dc_->surface(), path, nullptr, nullptr, grey, nullptr, &thin, 0x0D0D)) << GetLastError();
    EXPECT_TRUE(stroke(dc_->surface(), path, nullptr, huge, black, nullptr, &styled, 0x0D0D)) << GetLastError();
    ASSERT_TRUE(dc_->EndPage());
    EngDeletePath(path);
    plat::DeleteXform(huge);
    plat::DeleteBrush(grey);
    plat::DeleteBrush(black);

    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    const auto &page = j.pages[0];
    ASSERT_EQ(Types(page), (std::vector<uint8_t>{JR_LINEATTRS, JR_STROKEANDFILL, JR_LINEATTRS, JR_STROKEANDFILL,
                                                 JR_ENDPAGE}));
    // The full grey as it was asked for. The list above has no palette or brush record, so nothing
    // of the dither was written.
    EXPECT_EQ(U32(page[0].body, 4), JF_SOLID_BRUSH_BIT | 0x808080u);
    const Record &pen = page[2];
    ASSERT_EQ(U32(pen.body, 20), 2u);
    EXPECT_EQ(U32(pen.body, 24), 0xFFFFFFFFu);
    EXPECT_EQ(U32(pen.body, 28), 1000000u);
}

}  // namespace

namespace {

TEST_F(JournalDrawing, AColourBitmapUnderAClipOfRectangles) {
    plat::LockedBitmap colour(300, 5, BMF_24BPP);  // two tiles wide
    ASSERT_TRUE(colour.ok());
    for (LONG y = 0; y < 5; ++y)
        for (LONG x = 0; x < 300 * 3; ++x)
            colour.row(y)[x] = static_cast<BYTE>(x / 3 * (x % 3 + 1) + y);
    // The second rectangle lies below the target and is recorded all the same. Together the two
    // span columns 0 to 300, so the bitmap keeps its full width.
    const RECTL parts[] = {{0, 0, 100, 50}, {200, 60, 300, 90}};
    CLIPOBJ *clip = plat::CreateClip(parts, 2);
    ASSERT_TRUE(dc_->StartPage());
    RECTL to{0, 0, 300, 5};
    POINTL from{0, 0};
    ASSERT_TRUE(dc_->CopyBits(colour.so(), clip, nullptr, &to, &from)) << GetLastError();
    ASSERT_TRUE(dc_->EndPage());
    EngDeleteClip(clip);

    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    ASSERT_EQ(Types(j.pages[0]), (std::vector<uint8_t>{JR_STRETCHDIB, JR_ENDPAGE}));
    const Record &r = j.pages[0][0];
    // CopyBits sets 0x01 where BitBlt sets 0x02; 0x04 again tells that a source follows.
    EXPECT_EQ(r.body[2], 0x01 | 0x04);
    ASSERT_EQ(r.clip.kind, JF_CLIP_RECTS);
    ASSERT_EQ(r.clip.rects.size(), 2u);
    EXPECT_EQ(r.clip.rects[1].left, 200);
    ASSERT_EQ(r.dib.info.bitCount, 24);
    const size_t stride = (300 * 3 + 3) / 4 * 4;
    for (LONG y = 0; y < 5; ++y)
        ASSERT_EQ(std::memcmp(r.dib.bits.data() + y * stride, colour.row(y), 300 * 3), 0) << "row " << y;
}

// What a journal holds of a bitmap is kept byte for byte: the records of
// blits of a photograph-like picture in each source format, two tiles
// wide and two bands high.
TEST_F(JournalDrawing, BlitRecordsKeepTheirBytes) {
    struct Case {
        ULONG format;
        uint64_t digest;
    } cases[] = {
        {BMF_24BPP, 14181174910129259308ULL}, {BMF_32BPP, 18039271527272118996ULL},
        {BMF_16BPP, 1174301745951203159ULL},  {BMF_8BPP, 11871811570077086406ULL},
        {BMF_4BPP, 6519306212112939744ULL},   {BMF_1BPP, 343277449369405287ULL},
    };
    constexpr LONG kWidth = 600, kHeight = 300;
    ASSERT_TRUE(dc_->StartPage());
    for (const Case &c : cases) {
        plat::LockedBitmap picture(kWidth, kHeight, c.format);
        ASSERT_TRUE(picture.ok());
        // The distance between rows may be negative for a surface stored bottom up. The loop fills
        // rows in full, padding included.
        const LONG bytes = std::abs(picture.so()->lDelta);
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG i = 0; i < bytes; ++i) {
                // Three interleaved patterns: rings around the middle, a ramp along the row, and a
                // ramp down the picture with small steps every 64 bytes.
                const LONG dx = i - bytes / 2, dy = y - kHeight / 2;
                picture.row(y)[i] = static_cast<BYTE>(i % 3 == 0   ? (dx * dx + dy * dy) / 97
                                                      : i % 3 == 1 ? i * 255 / bytes
                                                                   : y * 255 / kHeight + (i / 64) % 3);
            }
        XLATEOBJ *xlo = dc_->CreateXlate(c.format);
        RECTL to{100, 100, 100 + kWidth, 100 + kHeight};
        POINTL from{0, 0};
        ASSERT_TRUE(dc_->CopyBits(picture.so(), nullptr, xlo, &to, &from)) << GetLastError();
        plat::DeleteXlate(xlo);
    }
    ASSERT_TRUE(dc_->EndPage());
    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    size_t n = 0;
    for (const Record &r : j.pages[0]) {
        // Palette and end records are passed over; they carry no digest of their own.
        if (r.type != JR_STRETCHDIB)
            continue;
        // Keeps the index into cases valid if more blits were recorded than drawn.
        ASSERT_LT(n, std::size(cases));
        // The 64-bit FNV-1a hash: its starting value here, then an exclusive or and a
        // multiplication by its prime for each byte.
        uint64_t h = 0xcbf29ce484222325ULL;
        for (char b : r.body)
            h = (h ^ static_cast<BYTE>(b)) * 0x100000001b3ULL;
        EXPECT_EQ(h, cases[n].digest) << "format " << cases[n].format << ", " << r.body.size() << " bytes";
        ++n;
    }
    // Catches a blit that left no record, which the loop alone would let pass.
    EXPECT_EQ(n, std::size(cases));
}

}  // namespace

// ---------------------------------------------------------------------------
// Text.

namespace {

// The height is negated, which asks for the size of the characters rather than of the line cell.
// The structure starts zeroed, so a name shorter than the array ends in a zero.
LOGFONTW Face(const char16_t *name, LONG height, LONG weight = 400) {
    LOGFONTW lf{};
    lf.lfHeight = -height;
    lf.lfWeight = weight;
    std::u16string n = name;
    std::copy(n.begin(), n.end(), lf.lfFaceName);
    return lf;
}

// Text through the journaling PDEV's own slot, as the graphics library
// dispatches a text call: the string laid out by the font.
BOOL Text(plat::PrinterDC &dc, const plat::Font &font, POINTL at, const std::u16string &text, const LONG *dx,
          BRUSHOBJ *fore, BRUSHOBJ *opaque = nullptr, RECTL *box = nullptr) {
    const ULONG n = static_cast<ULONG>(text.size());
    std::vector<GLYPHPOS> glyphs;
    // Layout places each glyph from the start point and, if dx is given, by those widths. The
    // string object below takes n as its glyph count, so the texts used here must give one glyph
    // per character.
    for (const plat::LaidGlyph &g : font.Layout(at, text.data(), n, dx, 0))
        glyphs.push_back(GLYPHPOS{g.hg, nullptr, g.pos});
    plat::StrObjDesc d;
    d.glyphs = glyphs.data();
    d.count = n;
    d.chars = text.data();
    // Given widths move the glyphs off the font's own placement, so the default flag is set just
    // when dx is null.
    d.flAccel = SO_HORIZONTAL | (dx ? 0 : SO_FLAG_DEFAULT_PLACEMENT);
    STROBJ *str = plat::CreateStrObj(d);
    auto *pdev = reinterpret_cast<PDEV *>(dc.dhpdev());
    // Taken from the PDEV's table of operations, so the call reaches whatever text output this
    // PDEV has installed.
    auto textOut = reinterpret_cast<PFN_DrvTextOut>(pdev->lpOps->slot[PDL_SLOT_TEXT_OUT]);
    POINTL org{0, 0};
    const BOOL ok = textOut(dc.surface(), str, font.fontObj(), nullptr, nullptr, box, fore, opaque, &org, R2_COPYPEN);
    // Deleted before the glyph array and the description it was made from go out of scope.
    plat::DeleteStrObj(str);
    return ok;
}

// Finds the position array from the end of the body, since the clip list in front has no fixed
// length. For four glyphs and no later parts it starts 16 bytes before the end. The record must
// have its positions bit set.
std::vector<int32_t> Positions(const Record &r) {
    EXTTEXTOUT_HEAD h;
    std::memcpy(&h, r.body.data(), sizeof h);
    size_t at = r.body.size() - 4 * size_t{h.cGlyphs};
    if (h.fParts & ETP_CHARINC)
        at -= 4;
    if (h.fParts & ETP_EXTRA)
        at -= 4 + 16 * size_t{U32(r.body, r.body.size() - 4)};  // none in these tests
    std::vector<int32_t> v;
    for (uint32_t i = 0; i < h.cGlyphs; ++i)
        v.push_back(static_cast<int32_t>(U32(r.body, at + 4 * i)));
    return v;
}

}  // namespace

// The journaling PDEV takes text output (its slot 6) from the recorder:
// the core's would print text that the journaling PDEV's output drops.
TEST_F(JournalDrawing, TextGoesIntoTheJournalWithOneFontRecordPerFont) {
    auto font = dc_->RealizeFont(Face(u"Liberation Serif", 50));
    ASSERT_TRUE(font);
    // A font that is not the device's own takes the way through an embedded file, which this test
    // is about.
    ASSERT_FALSE(font->isDevice());
    BRUSHOBJ *black = dc_->CreateBrush({});
    ASSERT_TRUE(dc_->StartPage());
    // Fixed widths make the recorded positions and the direction known numbers, whatever the
    // font's own metrics are.
    const LONG dx[] = {10, 10, 10, 10};
    ASSERT_TRUE(Text(*dc_, *font, POINTL{100, 200}, u"Page", dx, black)) << GetLastError();
    ASSERT_TRUE(Text(*dc_, *font, POINTL{100, 300}, u"2", nullptr, black));
    ASSERT_TRUE(dc_->EndPage());
    plat::DeleteBrush(black);

    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    const auto &page = j.pages[0];
    // The file comes before the font record that names it, and that before the texts. The second
    // text adds no font records.
    ASSERT_EQ(Types(page), (std::vector<uint8_t>{JR_EMBEDDEDFONT, JR_CREATEDFONT, JR_EXTTEXTOUT, JR_EXTTEXTOUT,
                                                 JR_ENDPAGE}));
    // The TrueType file travels whole.
    ULONG size = 0;
    const BYTE *file = font->fileImage(&size);
    ASSERT_NE(file, nullptr);
    const Record &embedded = page[0];
    EXPECT_EQ(U32(embedded.body, 0), embedded.ofs);
    // One more than the file, for the format byte at offset 8; the file itself starts at 9.
    EXPECT_EQ(U32(embedded.body, 4), size + 1);
    EXPECT_EQ(embedded.body[8], EMBEDDED_TRUETYPE);
    EXPECT_EQ(std::memcmp(embedded.body.data() + 9, file, size), 0);

    CREATEDFONT_HEAD h;
    std::memcpy(&h, page[1].body.data(), sizeof h);
    // The unary plus gives the macro a copied value instead of a reference to a field of the head.
    EXPECT_EQ(+h.id, page[1].ofs);
    EXPECT_EQ(+h.idEmbedded, embedded.ofs);
    EXPECT_EQ(+h.wEmHeight, font->ifi()->fwdUnitsPerEm);
    EXPECT_EQ(+h.wWeight, 400);
    EXPECT_EQ(+h.bOutPrecision, 4);
    EXPECT_EQ(+h.fDeviceFont, 0);
    // Three steps of 10 between the four glyphs.
    EXPECT_EQ(+h.xDirection, 30);  // from the first glyph to the last
    EXPECT_EQ(+h.yDirection, 0);
    EXPECT_GT(+h.eXform[0], 0.0f);
    // The name has no terminator, so its length has to come from cchFace.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(page[1].body.data() + sizeof h), h.cchFace),
              u"Liberation Serif");

    for (size_t i : {2u, 3u}) {
        EXTTEXTOUT_HEAD t;
        std::memcpy(&t, page[i].body.data(), sizeof t);
        EXPECT_EQ(+t.idFont, +h.id) << i;
        EXPECT_EQ(+t.fParts, ETP_POSITIONS) << i;
        EXPECT_EQ(page[i].clip.kind, JF_CLIP_NONE);
    }
    EXTTEXTOUT_HEAD t;
    std::memcpy(&t, page[2].body.data(), sizeof t);
    EXPECT_EQ(+t.x, 100);
    EXPECT_EQ(+t.y, 200);
    EXPECT_EQ(+t.cGlyphs, 4u);
    // An empty clip list takes one byte after the head, and the characters follow it.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(page[2].body.data() + sizeof t + 1), 4), u"Page");
    // Each entry is the step to the next glyph; the last has none and is recorded as 1, as is the
    // single glyph of the second text.
    EXPECT_EQ(Positions(page[2]), (std::vector<int32_t>{10, 10, 10, 1}));
    EXPECT_EQ(Positions(page[3]), (std::vector<int32_t>{1}));
}

TEST_F(JournalDrawing, AFontUsedAgainInTheNextDocumentIsWrittenIntoItsJournal) {
    auto font = dc_->RealizeFont(Face(u"Liberation Serif", 50));
    ASSERT_TRUE(font);
    BRUSHOBJ *black = dc_->CreateBrush({});
    std::vector<Journal> journals;
    // As with brushes, the second journal has an extra page in front, so that font offsets left
    // from the first would name the wrong place and fail the checks below.
    for (int pages : {1, 2}) {
        SCOPED_TRACE(pages);
        if (!journals.empty()) {
            ASSERT_TRUE(dc_->StartDoc(u"Drawing"));
        }
        for (int i = 0; i < pages; ++i) {
            ASSERT_TRUE(dc_->StartPage());
            if (i == pages - 1) {
                ASSERT_TRUE(Text(*dc_, *font, POINTL{100, 200}, u"A", nullptr, black));
            }
            ASSERT_TRUE(dc_->EndPage());
        }
        journals.push_back(Finish());
    }
    plat::DeleteBrush(black);
    for (const Journal &j : journals) {
        const auto &page = j.pages.back();
        ASSERT_EQ(Types(page), (std::vector<uint8_t>{JR_EMBEDDEDFONT, JR_CREATEDFONT, JR_EXTTEXTOUT, JR_ENDPAGE}));
        // Offset 4 of the font record names the embedded file, offset 0 of the text record names
        // the font.
        EXPECT_EQ(U32(page[1].body, 4), page[0].ofs);  // this journal's file
        EXPECT_EQ(U32(page[2].body, 0), page[1].ofs);  // and font record
    }
}

TEST_F(JournalDrawing, AResidentFaceIsNotEmbeddedAndAnOpaqueBoxNeedsItsBrush) {
    auto font = dc_->RealizeFont(Face(u"Liberation Sans", 40, 700));
    ASSERT_TRUE(font);
    // The next document's printer has the face.
    dc_.reset();
    ASSERT_NO_FATAL_FAILURE(OpenJournal([&](plat::PrinterDC &) {
        // The entry has to match the face in name, weight, character set and pitch. The last two
        // are taken from the font realized above.
        _TT_FONT_ENTRY e{};
        const std::u16string name = u"Liberation Sans";
        std::copy(name.begin(), name.end(), e.szFaceName);
        e.wWeight = 700;
        e.bCharSet = font->ifi()->jWinCharSet;
        e.bPitchAndFamily = font->ifi()->jWinPitchAndFamily;
        EXPECT_EQ(Escape(DRVESC_SET_RESIDENT_TT_FONTS, &e, sizeof e), 1u);
    }));
    // Realized again, on the new context.
    font = dc_->RealizeFont(Face(u"Liberation Sans", 40, 700));
    BRUSHOBJ *black = dc_->CreateBrush({});
    plat::BrushDesc whiteDesc;
    whiteDesc.color = 0xFFFFFF;
    BRUSHOBJ *white = dc_->CreateBrush(whiteDesc);
    ASSERT_TRUE(dc_->StartPage());
    RECTL box{90, 150, 300, 220};
    // The same box twice, first with a brush for it and then without. Just the first text may
    // carry the opaque part.
    ASSERT_TRUE(Text(*dc_, *font, POINTL{100, 200}, u"Hi", nullptr, black, white, &box));
    ASSERT_TRUE(Text(*dc_, *font, POINTL{100, 300}, u"Hi", nullptr, black, nullptr, &box));
    ASSERT_TRUE(dc_->EndPage());
    plat::DeleteBrush(black);
    plat::DeleteBrush(white);

    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    const auto &page = j.pages[0];
    // No embedded font in the list: the font record stands alone and its file id is 0.
    ASSERT_EQ(Types(page), (std::vector<uint8_t>{JR_CREATEDFONT, JR_EXTTEXTOUT, JR_EXTTEXTOUT, JR_ENDPAGE}));
    CREATEDFONT_HEAD h;
    std::memcpy(&h, page[0].body.data(), sizeof h);
    EXPECT_EQ(+h.idEmbedded, 0u);
    EXPECT_EQ(+h.wWeight, 700);
    EXTTEXTOUT_HEAD t;
    std::memcpy(&t, page[1].body.data(), sizeof t);
    EXPECT_EQ(+t.fParts, ETP_POSITIONS | ETP_OPAQUE);
    EXPECT_EQ(+t.crOpaque, 0xFFFFFFu);
    std::memcpy(&t, page[2].body.data(), sizeof t);
    EXPECT_EQ(+t.fParts, ETP_POSITIONS);
}

TEST_F(JournalDrawing, APrinterFontNamesTheCharactersAnotherFontDraws) {
    // Character substitution on: the model substitutes the Euro for Courier.
    dc_.reset();
    // Stored while no context is open, so that the one opened next starts with it.
    ASSERT_NO_FATAL_FAILURE(StoreCharSubst(1));
    ASSERT_NO_FATAL_FAILURE(OpenJournal());
    LOGFONTW lf = Face(u"Courier", 50);
    // Asks the font mapper for a device font, which the next checks rely on.
    lf.lfOutPrecision = OUT_DEVICE_PRECIS;
    auto font = dc_->RealizeFont(lf);
    ASSERT_TRUE(font);
    ASSERT_TRUE(font->isDevice());
    BRUSHOBJ *black = dc_->CreateBrush({});
    ASSERT_TRUE(dc_->StartPage());
    // Of the three characters just the Euro is substituted, so the record has to name one
    // character and leave out the digit and the space.
    ASSERT_TRUE(Text(*dc_, *font, POINTL{100, 200}, u"5 \u20AC", nullptr, black));
    ASSERT_TRUE(dc_->EndPage());
    plat::DeleteBrush(black);

    const Journal j = Finish();
    ASSERT_EQ(j.pages.size(), 1u);
    const auto &page = j.pages[0];
    ASSERT_EQ(Types(page), (std::vector<uint8_t>{JR_CREATEDFONT, JR_EXTTEXTOUT, JR_ENDPAGE}));
    CREATEDFONT_HEAD h;
    std::memcpy(&h, page[0].body.data(), sizeof h);
    EXPECT_EQ(+h.fDeviceFont, 1);
    EXPECT_EQ(+h.idEmbedded, 0u);
    ASSERT_EQ(+h.cSubst, 1);
    uint16_t c;
    // The substituted characters follow the face name, which takes 2 bytes per unit after the
    // head.
    std::memcpy(&c, page[0].body.data() + sizeof h + 2 * h.cchFace, 2);
    EXPECT_EQ(c, 0x20AC);
}
