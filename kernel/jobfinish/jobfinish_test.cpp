// The kernel's job-finishing queries, through the `_MCB` callback as the
// journal recorder (value 0, its own records) and the escape route (value
// = the bytes the caller's block holds, the block two bytes into a
// buffer) call it; the write callback's picture frame through a PDEV
// whose write function records what it is sent.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "generated/jfdata.h"
#include "jobfinish.h"
#include "model_tables.h"
#include "pcl/actionfmt.h"
#include "pdev.h"
#include "plat/base.h"
#include "plat/module.h"
#include "settings_fields.h"

namespace {

using kernel::ModelJobFinishCallBack;

// A settings block of zeroed bytes that a test fills by field offset. Fields left alone read as 0,
// and 0 is a real setting to the queries: PrintOrder 0 or iMultiImage 0, for instance, gives no
// answer.
struct Settings {
    std::vector<uint8_t> block = std::vector<uint8_t>(SETTINGS_BLOCK_SIZE, 0);
    // The memcpy puts no alignment demand on the offset, but four bytes must remain in the block
    // after it, as nothing checks this. Returning the object lets calls be chained.
    Settings &set(size_t offset, int32_t value) {
        std::memcpy(&block[offset], &value, 4);
        return *this;
    }
    void *data() { return block.data(); }
};
#define DM(field) offsetof(DM_AREA, field)

// With lpJFData set, the layout query takes its record from here and does not look one up by
// printer index. hLangRes stays null, so a test that wants text must set it.
_MCB MakeMcb() {
    _MCB mcb{};
    mcb.lpModelData = &ModelData0;
    mcb.lpJFData = &JfData2;
    return mcb;
}

// A caller's block inside a buffer, at an odd offset as in an escape, with
// guard bytes after it.
struct Block {
    std::vector<uint8_t> buffer;
    size_t size;
    // For n = 8 the buffer has 26 bytes: 0 and 1 lead in, 2 to 9 are the zeroed block, 10 to 25
    // are guards. The buffer is declared before size and so built first, which is why its length
    // comes from n.
    explicit Block(size_t n) : buffer(2 + n + 16, 0xEE), size(n) {
        std::fill(buffer.begin() + 2, buffer.begin() + 2 + n, 0);
    }
    uint8_t *data() { return buffer.data() + 2; }
    uint32_t u32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, buffer.data() + 2 + at, 4);
        return v;
    }
    void put(size_t at, uint32_t v) { std::memcpy(data() + at, &v, 4); }
    // Looks only at the 16 bytes after the block; a write into the two bytes before it would go
    // unnoticed.
    bool guardIntact() const {
        for (size_t i = 2 + size; i < buffer.size(); ++i)
            if (buffer[i] != 0xEE) return false;
        return true;
    }
    // Passes the block's size as the value, so the callback takes the sized route. A null `_MCB`
    // is enough for queries that read only the settings.
    LONG ask(LONG code, Settings &s, _MCB *mcb = nullptr) {
        return ModelJobFinishCallBack(mcb, nullptr, s.data(), static_cast<LONG_PTR>(size), code,
                                      data());
    }
};

TEST(JobFinish, UnservedCodesAnswerZeroAndWriteNothing) {
    Settings s;
    // These settings would let the layout and physical order queries answer, so a 0 below comes
    // from the code itself and not from a setting that rules the answer out.
    s.set(DM(iPageLayout), 3).set(DM(iMultiImage), 2).set(DM(PrintOrder), 2);
    _MCB mcb = MakeMcb();
    for (LONG code : {0, 1, 2, 4, 6, 14, 20, 21, 22, 99, -1}) {
        Block b(64);
        EXPECT_EQ(b.ask(code, s, &mcb), 0) << code;
        EXPECT_EQ(std::vector<uint8_t>(b.data(), b.data() + 64), std::vector<uint8_t>(64, 0)) << code;
    }
    // No block, no settings.
    EXPECT_EQ(ModelJobFinishCallBack(&mcb, nullptr, s.data(), 0, JFQUERY_PRINT_ORDER, nullptr), 0);
    JFQ_PRINTORDER po{};
    // The callback refuses null pointers before it works out a record size, because for one query
    // that step reads a byte of the data block.
    EXPECT_EQ(ModelJobFinishCallBack(&mcb, nullptr, nullptr, 0, JFQUERY_PRINT_ORDER, &po), 0);
}

TEST(JobFinish, PrintOrder) {
    Settings s;
    // iOrder and cRepeat start at 1 to show that both are overwritten with 2, while the caller's
    // page count of 7 must survive.
    JFQ_PRINTORDER q = {7, 1, 1};
    ASSERT_EQ(ModelJobFinishCallBack(nullptr, nullptr, s.data(), 0, JFQUERY_PRINT_ORDER, &q), 1);
    EXPECT_EQ(q.cPages, 7u);
    EXPECT_EQ(q.iOrder, 2u);
    EXPECT_EQ(q.cRepeat, 2u);
    Block small(8);  // one word short
    EXPECT_EQ(small.ask(JFQUERY_PRINT_ORDER, s), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(small.guardIntact());
}

TEST(JobFinish, PhysicalOrderCountsThenFills) {
    struct Case {
        int32_t printOrder;
        uint32_t pages;
        std::vector<uint32_t> want;  // empty: not answered
    } cases[] = {
        {2, 7, {1, 3, 5, 7}}, {3, 7, {2, 4, 6}}, {2, 1, {1}},
        {3, 8, {2, 4, 6, 8}}, {0, 7, {}},        {4, 7, {}},
    };
    // PrintOrder 2 selects odd pages and 3 even ones: of 7 pages, (7 + 1) / 2 = 4 are odd and 7 /
    // 2 = 3 are even. Other values are not answered.
    for (const auto &c : cases) {
        Settings s;
        s.set(DM(PrintOrder), c.printOrder);
        // An entry count of 0 asks how many entries are needed; the block is then just the two
        // counts, 8 bytes.
        Block count(8);
        count.put(0, c.pages);
        EXPECT_EQ(count.ask(JFQUERY_PHYS_ORDER, s), c.want.empty() ? 0 : 1) << c.printOrder;
        if (c.want.empty()) continue;
        const uint32_t m = count.u32(4);
        EXPECT_EQ(m, c.want.size());
        // The second block is exactly as long as the first answer calls for, so one entry too many
        // would land in the guard bytes.
        Block fill(8 + 4 * m);
        fill.put(0, c.pages);
        fill.put(4, m);
        ASSERT_EQ(fill.ask(JFQUERY_PHYS_ORDER, s), 1);
        for (uint32_t k = 0; k < m; ++k) EXPECT_EQ(fill.u32(8 + 4 * k), c.want[k]);
        EXPECT_TRUE(fill.guardIntact());
    }
}

// The entries count comes from outside: it never makes the query write
// past the block, nor past the entries it names.
TEST(JobFinish, PhysicalOrderStaysInsideTheBlock) {
    Settings s;
    s.set(DM(PrintOrder), 2);
    Block big(8 + 16);  // room for 4 entries
    big.put(0, 1000);
    // 1000 entries would need 8 + 4000 bytes and the block has 24. The query refuses as a whole
    // and does not fill the four entries that would fit.
    big.put(4, 1000);
    EXPECT_EQ(big.ask(JFQUERY_PHYS_ORDER, s), 0);
    EXPECT_EQ(big.u32(8), 0u);
    EXPECT_TRUE(big.guardIntact());

    Block two(8 + 16);
    two.put(0, 7);
    // The count written is the smaller of the entries named and the pages selected, here min(2, 4)
    // = 2, so the third entry stays 0 although the block has room for it.
    two.put(4, 2);  // fewer entries than odd pages
    ASSERT_EQ(two.ask(JFQUERY_PHYS_ORDER, s), 1);
    EXPECT_EQ(two.u32(8), 1u);
    EXPECT_EQ(two.u32(12), 3u);
    EXPECT_EQ(two.u32(16), 0u);

    // Six bytes cannot hold both counts, so the size must be checked before the entry count is
    // read.
    Block header(6);
    EXPECT_EQ(header.ask(JFQUERY_PHYS_ORDER, s), 0);
    EXPECT_TRUE(header.guardIntact());

    // Without a size the block's length is unknown: not answered.
    uint32_t own[4] = {7, 0, 0, 0};
    EXPECT_EQ(ModelJobFinishCallBack(nullptr, nullptr, s.data(), 0, JFQUERY_PHYS_ORDER, own), 0);
    EXPECT_EQ(own[1], 0u);

    Block most(8);
    // The page count is widened to 64 bits before 1 is added: (0xFFFFFFFF + 1) / 2 = 0x80000000.
    // In 32 bits the sum would wrap to 0 and the answer would be no pages.
    most.put(0, 0xFFFFFFFF);
    ASSERT_EQ(most.ask(JFQUERY_PHYS_ORDER, s), 1);
    EXPECT_EQ(most.u32(4), 0x80000000u);
}

TEST(JobFinish, LayoutColumnsRowsAndOrders) {
    struct Case {
        int32_t multi;
        uint32_t columns, rows;
        std::vector<uint32_t> order1, order2;
    } cases[] = {
        {1, 1, 2, {2, 1}, {1, 2}},
        {2, 2, 2, {3, 2, 4, 1}, {1, 4, 2, 3}},
        {3, 2, 3, {4, 3, 5, 2, 6, 1}, {1, 6, 5, 2, 3, 4}},
        {4, 3, 3, {5, 4, 3, 6, 9, 2, 7, 8, 1}, {1, 8, 7, 2, 9, 6, 3, 4, 5}},
        {5, 4, 4, {7, 6, 5, 4, 8, 15, 14, 3, 9, 16, 13, 2, 10, 11, 12, 1},
         {1, 12, 11, 10, 2, 13, 16, 9, 3, 14, 15, 8, 4, 5, 6, 7}},
    };
    _MCB mcb = MakeMcb();
    for (const auto &c : cases) {
        Settings s;
        s.set(DM(iPageLayout), 3).set(DM(iMultiImage), c.multi);
        // Null order pointers ask for columns and rows only.
        JFQ_LAYOUT q{};
        ASSERT_EQ(ModelJobFinishCallBack(&mcb, nullptr, s.data(), 0, JFQUERY_LAYOUT, &q), 1);
        EXPECT_EQ(q.cColumns, c.columns) << c.multi;
        EXPECT_EQ(q.cRows, c.rows) << c.multi;
        // Columns times rows is the number of pages per sheet, 4 x 4 = 16 for iMultiImage 5. The
        // same q goes back with its counts kept, since the second answer checks them before it
        // fills the arrays.
        std::vector<DWORD> a1(q.cColumns * q.cRows), a2(a1.size());
        q.lpOrder1 = a1.data();
        q.lpOrder2 = a2.data();
        ASSERT_EQ(ModelJobFinishCallBack(&mcb, nullptr, s.data(), 0, JFQUERY_LAYOUT, &q), 1);
        EXPECT_EQ(a1, c.order1) << c.multi;
        // The second order is the first one backwards except for iMultiImage 3, which has a table
        // of its own.
        EXPECT_EQ(a2, c.order2) << c.multi;
    }
}

TEST(JobFinish, LayoutUnanswered) {
    _MCB mcb = MakeMcb();
    const struct {
        // The first pair fails on the page layout, the second on an iMultiImage of 0. 6 and -1
        // have no row for the first answer and lie outside the order table for the second, so both
        // forms of the question are put.
        int32_t layout, multi;
    } cases[] = {{2, 3}, {3, 0}, {3, 6}, {3, -1}};
    for (const auto &c : cases) {
        Settings s;
        s.set(DM(iPageLayout), c.layout).set(DM(iMultiImage), c.multi);
        JFQ_LAYOUT q{};
        EXPECT_EQ(ModelJobFinishCallBack(&mcb, nullptr, s.data(), 0, JFQUERY_LAYOUT, &q), 0);
        EXPECT_EQ(q.cColumns, 0u);
        DWORD a[16] = {};
        // 4 x 4 entries are enough for any of the orders, so this refusal cannot come from the
        // capacity check.
        q = {4, 4, a, a};
        EXPECT_EQ(ModelJobFinishCallBack(&mcb, nullptr, s.data(), 0, JFQUERY_LAYOUT, &q), 0);
        EXPECT_EQ(a[0], 0u);
    }
    // Arrays smaller than the pages per sheet, by the block's own counts.
    Settings s;
    s.set(DM(iPageLayout), 3).set(DM(iMultiImage), 5);
    DWORD a1[4] = {}, a2[4] = {};
    // 2 x 2 = 4 entries cannot take the 16 pages of iMultiImage 5; nothing is written, not even
    // the part that would fit.
    JFQ_LAYOUT q = {2, 2, a1, a2};
    EXPECT_EQ(ModelJobFinishCallBack(&mcb, nullptr, s.data(), 0, JFQUERY_LAYOUT, &q), 0);
    EXPECT_EQ(a1[0], 0u);
    // The model's record when the `_MCB` carries none; none with a record
    // of another version.
    _MCB bare = MakeMcb();
    bare.lpJFData = nullptr;
    q = {};
    EXPECT_EQ(ModelJobFinishCallBack(&bare, nullptr, s.data(), 0, JFQUERY_LAYOUT, &q), 1);
    EXPECT_EQ(q.cColumns, 4u);
    JFDATA old = JfData2;
    // A record that the `_MCB` carries but whose version does not match ends the query; there is
    // no falling back to the model's own record.
    old.iVersion = 2;
    bare.lpJFData = &old;
    q = {};
    EXPECT_EQ(ModelJobFinishCallBack(&bare, nullptr, s.data(), 0, JFQUERY_LAYOUT, &q), 0);
}

TEST(JobFinish, BookletBindingBySignature) {
    const int32_t signature[] = {0, 1, 2, 3, 4, 5, -1};
    // Signatures 1, 5 and -1 have no case of their own and take the default binding of 8.
    const uint16_t binding[] = {4, 8, 12, 16, 0, 8, 8};
    for (size_t i = 0; i < std::size(signature); ++i) {
        Settings s;
        // The gutter is stored as 16 bits, so 0x12345 comes back as 0x2345.
        s.set(DM(iGutter), 0x12345).set(DM(iCreep), 7).set(DM(iSignature), signature[i]);
        s.set(DM(iFillSignature), 1);
        Block b(12);
        // Offset 8 is the fill word. Its high half is preset to show that the answer replaces only
        // the low half, giving 0xABCD0001.
        b.put(8, 0xABCD0000);
        ASSERT_EQ(b.ask(JFQUERY_BOOKLET, s), 1);
        JFQ_BOOKLET q;
        std::memcpy(&q, b.data(), sizeof q);
        EXPECT_EQ(q.wGutter, 0x2345);
        EXPECT_EQ(q.wCreep, 7);
        EXPECT_EQ(q.wBinding, binding[i]) << signature[i];
        EXPECT_EQ(q.wReserved, 0);
        EXPECT_EQ(q.dwFill, 0xABCD0001u);
    }
}

// Returns null when the module cannot be loaded. The caller releases the handle with EngFreeModule
// once no `_MCB` needs it for text.
HANDLE LoadTestStrings() {
    std::u16string path = plat::PlatformPath(std::string(OV_TEST_BINARY_DIR) + "/JFQRES.DLL");
    return EngLoadModule(path.data());
}

TEST(JobFinish, ManualDuplex) {
    // With iDuplex 1 there is an answer only for a face-up tray. Any other value, 0 included,
    // gives a message for face-up and a text length otherwise. Length and message are never both
    // set.
    const struct {
        int32_t duplex, faceUp, jfOption;
        LONG result;
        DWORD length, message;
    } cases[] = {
        {1, 1, 0, 1, 0, IDS_MANUAL_DUPLEX_FACEUP_SIMPLEX},
        {1, 0, 0, 0, 0, 0},
        {2, 1, 0, 1, 0, IDS_MANUAL_DUPLEX_FACEUP},
        {2, 0, 0, 1, JFQ_MANUAL_DUPLEX_TEXT_BYTES, 0},
        {0, 0, 0, 1, JFQ_MANUAL_DUPLEX_TEXT_BYTES, 0},
        // A booklet is turned on the short edge, also where the document
        // asked for long-edge duplex.
        {1, 1, 2, 1, 0, IDS_MANUAL_DUPLEX_FACEUP},
        {1, 0, 2, 0, 0, 0},
    };
    _MCB mcb = MakeMcb();
    for (const auto &c : cases) {
        Settings s;
        s.set(DM(iDuplex), c.duplex).set(DM(iFaceUpTray), c.faceUp).set(DM(iJFOption), c.jfOption);
        JFQ_MANUALDUPLEX q{};
        EXPECT_EQ(ModelJobFinishCallBack(&mcb, nullptr, s.data(), 0, JFQUERY_MANUAL_DUPLEX, &q),
                  c.result);
        EXPECT_EQ(q.cbLength, c.length);
        EXPECT_EQ(q.idMessage, c.message);
    }

    // The text, into the buffer the first answer asked for, bounded by the
    // length the block gives.
    HANDLE strings = LoadTestStrings();
    ASSERT_NE(strings, nullptr) << GetLastError();
    mcb.hLangRes = static_cast<HMODULE>(strings);
    Settings s;
    // The filler character shows where writing stopped.
    std::vector<WCHAR> text(JFQ_MANUAL_DUPLEX_TEXT_CHARS, u'Z');
    // A non-null text pointer selects the second answer, which returns before any setting is
    // looked at; the all-zero settings only have to exist.
    JFQ_MANUALDUPLEX q = {JFQ_MANUAL_DUPLEX_TEXT_BYTES, 0, text.data()};
    ASSERT_EQ(ModelJobFinishCallBack(&mcb, nullptr, s.data(), 0, JFQUERY_MANUAL_DUPLEX, &q), 1);
    EXPECT_EQ(std::u16string(text.data()),
              u"Turn the printed sheets over and put them back in the tray.");
    std::fill(text.begin(), text.end(), u'Z');
    // 10 bytes are 5 characters: the four of "Turn" and the closing zero. The sixth character must
    // keep its filler.
    q = {10, 0, text.data()};
    ASSERT_EQ(ModelJobFinishCallBack(&mcb, nullptr, s.data(), 0, JFQUERY_MANUAL_DUPLEX, &q), 1);
    EXPECT_EQ(std::u16string(text.data()), u"Turn");
    EXPECT_EQ(text[5], u'Z');
    // A length of 0 leaves no room even for the closing zero, so the query refuses before it tries
    // to load the string.
    q = {0, 0, text.data()};
    EXPECT_EQ(ModelJobFinishCallBack(&mcb, nullptr, s.data(), 0, JFQUERY_MANUAL_DUPLEX, &q), 0);
    mcb.hLangRes = nullptr;
    q = {JFQ_MANUAL_DUPLEX_TEXT_BYTES, 0, text.data()};
    EXPECT_EQ(ModelJobFinishCallBack(&mcb, nullptr, s.data(), 0, JFQUERY_MANUAL_DUPLEX, &q), 0);
    EngFreeModule(strings);
}

TEST(JobFinish, RotationBlockBytes) {
    const struct {
        int32_t multi;
        // The block as little-endian bytes. iMultiImage 1 and 3 put 2 in wA and wB and 1 in dwC
        // and dwD; other values put 1 and 0 there. The rest of the block is the same for both.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {3, {1, 0, 0, 0, 2, 0, 2, 0, 1, 0, 0, 0, 1, 0, 0, 0,
             1, 0, 0, 0, 1, 0, 1, 0, 90, 0, 90, 0, 1, 0, 0, 0}},
        {2, {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
             1, 0, 0, 0, 1, 0, 1, 0, 90, 0, 90, 0, 1, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        Settings s;
        s.set(DM(iRotationRule), 1).set(DM(iMultiImage), c.multi);
        Block b(32);
        // A nonzero fill proves that all 32 bytes are written, including the fields whose answer
        // is 0.
        std::fill(b.data(), b.data() + 32, 0x55);
        ASSERT_EQ(b.ask(JFQUERY_ROTATION, s), 1);
        EXPECT_EQ(std::vector<uint8_t>(b.data(), b.data() + 32), c.bytes) << c.multi;
        EXPECT_TRUE(b.guardIntact());
    }
    Settings s;
    s.set(DM(iRotationRule), 0).set(DM(iMultiImage), 3);
    Block b(32);
    EXPECT_EQ(b.ask(JFQUERY_ROTATION, s), 0);
    EXPECT_EQ(b.u32(0), 0u);
    s.set(DM(iRotationRule), 1);
    Block small(31);
    EXPECT_EQ(small.ask(JFQUERY_ROTATION, s), 0);
    EXPECT_TRUE(small.guardIntact());
}

// ---------------------------------------------------------------------------
// The write callback.

struct Sink {
    std::string out;
    // What the recorded write returns; 0 stands for a failed write.
    int result = 1;
};
// A global because the PDEV's write function is a plain function pointer and cannot carry a test
// object. It outlives each test, so the fixture resets it.
Sink g_sink;

// Puts the channel in brackets before each piece, so a comparison shows how many writes were made,
// in what order and to which channel.
int RecordWrite(PDEV *, DWORD channel, const void *data, DWORD length) {
    g_sink.out += "[" + std::to_string(channel) + "]";
    g_sink.out.append(static_cast<const char *>(data), length);
    return g_sink.result;
}

struct Frame : ::testing::Test {
    PDEV pdev{};
    _MCB mcb = MakeMcb();
    Settings s;
    void SetUp() override {
        g_sink = Sink{};
        // The frame command checks this signature and the write function before it sends anything.
        pdev.dwSignature = PDEV_SIGNATURE;
        pdev.dwSignatureEnd = PDEV_SIGNATURE;
        pdev.lpMCB = &mcb;
        pdev.lpfnWrite = RecordWrite;
    }
    LONG write(LONG command, int32_t resolution, int32_t width, int32_t length) {
        s.set(DM(iResolution), resolution);
        pdev.geometry.printableWidth = width;
        pdev.geometry.printableLength = length;
        return kernel::ModelWriteCallBack(&mcb, &pdev, s.data(), command, 0, 1);
    }
};

TEST_F(Frame, PictureFrameInDecipoints) {
    // Size in decipoints is (36000 / dpi) * (dots + 1) / 50, with one decimal. At 300 dpi, 3167
    // dots give 120 * 3168 = 380160, hence 7603 and the tenth (380160 / 5) mod 10 = 2.
    const struct {
        int32_t resolution, width, length;
        const char *frame;
    } cases[] = {
        {1, 4959, 7014, "\x1b*c5952.0x8418.0yT"},  // 600 dpi
        {3, 2399, 3167, "\x1b*c5760.0x7603.2yT"},  // 300 dpi
        {0, 9919, 14027, "\x1b*c5952.0x8416.8yT"},  // 1200 dpi
    };
    for (const auto &c : cases) {
        g_sink = Sink{};
        EXPECT_EQ(write(1, c.resolution, c.width, c.length), 1);
        EXPECT_EQ(g_sink.out, std::string("[2]\x1b*pxY[2]") + c.frame);
    }
}

TEST_F(Frame, OtherCommandsWriteNothing) {
    // Command 2 returns 1, just as a successful write would, so only the empty sink tells them
    // apart.
    EXPECT_EQ(write(2, 1, 4959, 7014), 1);
    EXPECT_EQ(write(0, 1, 4959, 7014), -1);
    EXPECT_EQ(write(7, 1, 4959, 7014), 6);
    EXPECT_EQ(g_sink.out, "");
}

TEST_F(Frame, RefusedWithoutWriting) {
    // A resolution index from the DEVMODE that names no row.
    EXPECT_EQ(write(1, 4, 4959, 7014), 0);
    EXPECT_EQ(write(1, -1, 4959, 7014), 0);
    // The frame is formatted before the first write, so a size that makes no frame does not leave
    // the cursor moved either.
    EXPECT_EQ(write(1, 1, -5, 7014), 0);
    pdev.dwSignature = 0;
    EXPECT_EQ(write(1, 1, 4959, 7014), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(kernel::ModelWriteCallBack(&mcb, nullptr, s.data(), 1, 0, 0), 0);
    // One check covers all the refusals above, as the sink is not cleared between them.
    EXPECT_EQ(g_sink.out, "");
    // A failed write of the cursor move sends no frame.
    pdev.dwSignature = PDEV_SIGNATURE;
    g_sink.result = 0;
    EXPECT_EQ(write(1, 1, 4959, 7014), 0);
    EXPECT_EQ(g_sink.out, "[2]\x1b*pxY");
}

TEST(PictureFrame, FormatBounds) {
    char buf[64];
    EXPECT_FALSE(kernel::FormatPictureFrame(0, 600, 10, 10, buf, sizeof buf));
    // The product is taken in 64 bits: 36000 * 2147483648 / 50 is about 1.5 * 10^12, past what the
    // 32-bit number in the command can hold.
    EXPECT_FALSE(kernel::FormatPictureFrame(1, 1, INT32_MAX, 10, buf, sizeof buf));
    // An extent of 0 still counts as one dot: 60 * 1 = 60 gives 60 / 50 = 1 and the tenth (60 / 5)
    // mod 10 = 2.
    EXPECT_TRUE(kernel::FormatPictureFrame(600, 600, 0, 0, buf, sizeof buf));
    EXPECT_STREQ(buf, "\x1b*c1.2x1.2yT");
    // The values are good but the command does not fit in 8 bytes, and a cut-off command must not
    // pass as a frame.
    EXPECT_FALSE(kernel::FormatPictureFrame(600, 600, 4959, 7014, buf, 8));
}

TEST(OutputBitmap, LeavesBandsToTheCore) {
    EXPECT_EQ(kernel::ModelOutputBitmap(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, 0, nullptr, nullptr),
              0);
}

}  // namespace
