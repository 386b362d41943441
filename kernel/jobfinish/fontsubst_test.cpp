// Euro and Z-caron substitution through the job-finishing callback: as the
// journal recorder asks (value 0, its own block sized for the capacity it
// states) and as the player's escape hands it on (the block two bytes into
// the escape's buffer, value = the bytes it holds).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "fontsubst.h"
#include "jobfinish.h"
#include "plat/base.h"
#include "settings_fields.h"

namespace {

using kernel::ModelJobFinishCallBack;

constexpr size_t kEnableAt = DM_AREA_SIZE + offsetof(PS_AREA, fEnableCharSubst);

struct Env {
    std::vector<uint8_t> settings = std::vector<uint8_t>(SETTINGS_BLOCK_SIZE, 0);
    _MCB mcb{};
    Env() {
        mcb.iDevmodeSize = DM_AREA_SIZE;
        mcb.iSaveDevmodeSize = DM_AREA_SIZE + PS_AREA_SIZE;
        mcb.iCompleteDevmodeSize = SETTINGS_BLOCK_SIZE;
        set(kEnableAt, 1);
    }
    Env &set(size_t at, int32_t v) {
        std::memcpy(&settings[at], &v, 4);
        return *this;
    }
    void *block() { return settings.data(); }
};

struct Font {
    std::u16string face;
    int32_t weight, italic, charSet;
};

// An escape's output buffer: the 16-bit query code, then the query block
// of `size` bytes, then guard bytes the query must leave alone.
struct Escape {
    std::vector<uint8_t> buffer;
    size_t size;
    Escape(LONG code, size_t n, const Font &f, uint8_t capacity)
        : buffer(2 + n + 16, 0xEE), size(n) {
        std::fill(buffer.begin(), buffer.begin() + 2 + n, 0);
        const uint16_t c = static_cast<uint16_t>(code);
        std::memcpy(buffer.data(), &c, 2);
        if (n < JFQ_SUBST_CAPACITY_AT + 1)
            return;
        std::memcpy(data(), f.face.data(), 2 * std::min<size_t>(f.face.size(), SUBST_FACE_CHARS));
        std::memcpy(data() + JFQ_SUBST_WEIGHT_AT, &f.weight, 4);
        std::memcpy(data() + JFQ_SUBST_ITALIC_AT, &f.italic, 4);
        std::memcpy(data() + JFQ_SUBST_CHARSET_AT, &f.charSet, 4);
        data()[JFQ_SUBST_CAPACITY_AT] = capacity;
    }
    uint8_t *data() { return buffer.data() + 2; }
    LONG ask(Env &env, LONG_PTR value = -1) {
        uint16_t code;
        std::memcpy(&code, buffer.data(), 2);
        return ModelJobFinishCallBack(&env.mcb, nullptr, env.block(),
                                      value < 0 ? static_cast<LONG_PTR>(size) : value, code, data());
    }
    uint16_t u16(size_t at) {
        uint16_t v;
        std::memcpy(&v, data() + at, 2);
        return v;
    }
    bool guardIntact() const {
        for (size_t i = 2 + size; i < buffer.size(); ++i)
            if (buffer[i] != 0xEE) return false;
        return true;
    }
};

const Font kGarmond = {u"Garmond", 400, 0, 0};
const Font kCourierBoldItalic = {u"Courier", 700, 1, 0};

size_t CharsBlock(uint8_t capacity) { return JFQ_SUBST_CHARS_AT + 2 * capacity; }
size_t CodesBlock(uint8_t capacity) {
    return JFQ_FONT_CODE_DATA_AT + JFQ_FONT_CODE_DATA_SIZE * capacity;
}

TEST(FontSubst, MatchesByFaceWeightItalicAndCharacterSet) {
    const struct {
        Font font;
        int row;  // -1: none
    } cases[] = {
        {{u"Courier", 600, 0, 0}, -1},
        {{u"Courier", 700, 1, 0}, 7},
        {{u"Courier", 400, 0, 0}, 4},
        {{u"Courier", 400, 2, 0}, -1},
        {{u"garmond", 400, 0, 0}, -1},
        {{u"Garmond", 900, 1, 0}, 3},
        {{u"Garmond ", 400, 0, 0}, -1},
        {{u"Arial", 400, 0, 1}, -1},
        {{u"Arial", 100, 1, 0}, 1},
        {{u"Times New Roman", 400, 0, 0}, 8},
        {{u"Times New Roman", 700, 1, 0}, 9},
        {{u"", 400, 0, 0}, -1},
        // A name that fills its field without an end.
        {{std::u16string(SUBST_FACE_CHARS, u'A'), 400, 0, 0}, -1},
    };
    Env env;
    for (const auto &c : cases) {
        Escape e(JFQUERY_SUBST_CHARS, CharsBlock(3), c.font, 3);
        const FONTSUBSTROW *row = kernel::MatchSubstLogFont(env.block(), e.data());
        EXPECT_EQ(row == nullptr ? -1 : static_cast<int>(row - FontSubstData0), c.row)
            << plat::to_utf8(c.font.face) << " " << c.font.weight << " " << c.font.italic;
    }
    // Only this model's printer has a table.
    env.set(offsetof(DM_AREA, iPrinterIndex), 1);
    Escape e(JFQUERY_SUBST_CHARS, CharsBlock(3), kGarmond, 3);
    EXPECT_EQ(kernel::MatchSubstLogFont(env.block(), e.data()), nullptr);
}

TEST(FontSubst, MaxCharsOnlyWhenEnabled) {
    Env env;
    DWORD answer = 0;
    ASSERT_EQ(ModelJobFinishCallBack(&env.mcb, nullptr, env.block(), 0, JFQUERY_MAX_SUBST_CHARS,
                                     &answer), 1);
    EXPECT_EQ(answer, 3u);

    // Off in the printer-sticky area: the run-time area's field of the same
    // name does not turn it on.
    env.set(kEnableAt, 0).set(DM_AREA_SIZE + PS_AREA_SIZE + offsetof(SS_AREA, fEnableCharSubst), 1);
    answer = 0;
    EXPECT_EQ(ModelJobFinishCallBack(&env.mcb, nullptr, env.block(), 0, JFQUERY_MAX_SUBST_CHARS,
                                     &answer), 0);
    EXPECT_EQ(answer, 0u);

    Env other;
    other.set(offsetof(DM_AREA, iPrinterIndex), 1);
    EXPECT_EQ(ModelJobFinishCallBack(&other.mcb, nullptr, other.block(), 0,
                                     JFQUERY_MAX_SUBST_CHARS, &answer), 0);
    // Without an `_MCB` the printer-sticky area cannot be found.
    Env bare;
    EXPECT_EQ(ModelJobFinishCallBack(nullptr, nullptr, bare.block(), 0, JFQUERY_MAX_SUBST_CHARS,
                                     &answer), 0);
    // A settings block that ends before the field.
    bare.mcb.iCompleteDevmodeSize = kEnableAt + 3;
    EXPECT_EQ(ModelJobFinishCallBack(&bare.mcb, nullptr, bare.block(), 0,
                                     JFQUERY_MAX_SUBST_CHARS, &answer), 0);

    Escape small(JFQUERY_MAX_SUBST_CHARS, 3, kGarmond, 0);
    SetLastError(0);
    EXPECT_EQ(small.ask(env), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(small.guardIntact());
}

TEST(FontSubst, SubstCharsByCapacity) {
    const struct {
        Font font;
        uint8_t capacity;
        LONG result;
        std::vector<uint16_t> written;  // the character area's first words
        uint8_t count;
    } cases[] = {
        {kGarmond, 3, 1, {0x20AC, 0x017D, 0x017E}, 3},
        {kGarmond, 2, 0, {0x20AC, 0x017D}, 0},
        {kGarmond, 5, 1, {0x20AC, 0x017D, 0x017E, 0, 0}, 3},
        {kGarmond, 0, 0, {}, 0},
        {kCourierBoldItalic, 1, 1, {0x20AC}, 1},
        {{u"Courier", 600, 0, 0}, 4, 0, {0, 0, 0, 0}, 0},
    };
    Env env;
    for (const auto &c : cases) {
        // The recorder's own block, sized for its capacity, and the same
        // block with its size given.
        for (LONG_PTR value : {LONG_PTR{0}, LONG_PTR{-1}}) {
            Escape e(JFQUERY_SUBST_CHARS, CharsBlock(c.capacity), c.font, c.capacity);
            EXPECT_EQ(e.ask(env, value), c.result) << int(c.capacity);
            EXPECT_EQ(e.data()[JFQ_SUBST_COUNT_AT], c.count);
            for (size_t i = 0; i < c.written.size(); ++i)
                EXPECT_EQ(e.u16(JFQ_SUBST_CHARS_AT + 2 * i), c.written[i]) << i;
            EXPECT_TRUE(e.guardIntact());
        }
    }
    // A block shorter than its capacity says, or than the capacity byte.
    for (size_t n : {CharsBlock(3) - 1, size_t{JFQ_SUBST_CAPACITY_AT}}) {
        Escape e(JFQUERY_SUBST_CHARS, n, kGarmond, 3);
        SetLastError(0);
        EXPECT_EQ(e.ask(env), 0) << n;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        if (n >= JFQ_SUBST_CHARS_AT + 2) {
            EXPECT_EQ(e.u16(JFQ_SUBST_CHARS_AT), 0);
        }
        EXPECT_TRUE(e.guardIntact());
    }
}

// One FontCodeData entry, byte for byte.
std::vector<uint8_t> Entry(uint16_t source, uint16_t code, const std::u16string &face,
                           uint8_t pitch) {
    std::vector<uint8_t> e(JFQ_FONT_CODE_DATA_SIZE, 0);
    std::memcpy(&e[0], &source, 2);
    std::memcpy(&e[2], &code, 2);
    std::memcpy(&e[4], face.data(), 2 * face.size());
    std::fill(e.begin() + 68, e.begin() + 76, 0xFF);  // weight and italic -1
    e[80] = pitch;
    e[81] = 1;
    return e;
}

TEST(FontSubst, FontCodeDataThroughTheEscape) {
    const struct {
        Font font;
        uint8_t capacity;
        LONG result;
        std::vector<std::vector<uint8_t>> entries;  // what the block holds after
    } cases[] = {
        {kCourierBoldItalic, 1, 1, {Entry(0x20AC, 0x78, u"EuroMatch", 50)}},
        {kGarmond, 3, 1,
         {Entry(0x20AC, 0x58, u"EuroMatch", 50), Entry(0x017D, 0x017D, u"Garamond", 34),
          Entry(0x017E, 0x017E, u"Garamond", 34)}},
        {kGarmond, 2, 0,
         {Entry(0x20AC, 0x58, u"EuroMatch", 50), Entry(0x017D, 0x017D, u"Garamond", 34)}},
        {{u"Garmond", 400, 1, 0}, 4, 0,
         {Entry(0x20AC, 0x62, u"EuroMatch", 50), Entry(0x017D, 0x017D, u"Garamond", 34),
          Entry(0x017E, 0x017E, u"Garamond", 34), std::vector<uint8_t>(82, 0)}},
        {{u"Courier", 600, 1, 0}, 1, 0, {std::vector<uint8_t>(82, 0)}},
    };
    Env env;
    for (const auto &c : cases) {
        Escape e(JFQUERY_FONT_CODE_DATA, CodesBlock(c.capacity), c.font, c.capacity);
        EXPECT_EQ(e.ask(env), c.result) << int(c.capacity);
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const uint8_t *at = e.data() + JFQ_FONT_CODE_DATA_AT + JFQ_FONT_CODE_DATA_SIZE * i;
            EXPECT_EQ(std::vector<uint8_t>(at, at + JFQ_FONT_CODE_DATA_SIZE), c.entries[i]) << i;
        }
        EXPECT_TRUE(e.guardIntact());
    }
    // Asked without substitution switched on, the table still answers:
    // the journal already names the characters.
    env.set(kEnableAt, 0);
    Escape off(JFQUERY_FONT_CODE_DATA, CodesBlock(1), kCourierBoldItalic, 1);
    EXPECT_EQ(off.ask(env), 1);

    // The capacity byte promises more than the escape holds: nothing is
    // written.  A block of unknown size is not answered.
    for (LONG_PTR value : {LONG_PTR(CodesBlock(3) - 1), LONG_PTR(JFQ_SUBST_CAPACITY_AT), LONG_PTR{0}}) {
        Escape e(JFQUERY_FONT_CODE_DATA, CodesBlock(3), kGarmond, 3);
        EXPECT_EQ(e.ask(env, value), 0) << value;
        EXPECT_EQ(e.u16(JFQ_FONT_CODE_DATA_AT), 0);
    }
}

}  // namespace
