// Dialog templates, menus, instruction pictures, icons, cursors and the
// bitmap strip of the language library, read in their binary layouts as
// the window system and the printer interface read them.
#include <map>
#include <set>

#include "langres_fixture.h"

namespace {

using namespace langres_test;

// ---- Dialog templates ----

struct DialogItem {
    uint32_t id = 0, style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::u16string cls;  // class name, or "#n" for a predefined class
    std::u16string text;
};
struct Dialog {
    uint32_t style = 0;
    int cx = 0, cy = 0;
    std::u16string caption;
    std::vector<DialogItem> items;
};

// Reads a template in either layout (extended when it starts with
// version 1 and 0xFFFF); nullopt when it runs past its end.
class TemplateReader {
public:
    explicit TemplateReader(const std::vector<uint8_t> &b) : b_(b) {}

    std::optional<Dialog> read() {
        Dialog d;
        const bool ex = u16at(b_, 0) == 1 && u16at(b_, 2) == 0xFFFF;
        size_t count;
        if (ex) {
            at_ = 12;
            d.style = u32();
            count = u16();
        } else {
            d.style = u32();
            at_ += 4;
            count = u16();
        }
        at_ += 4;  // x, y
        d.cx = static_cast<int16_t>(u16());
        d.cy = static_cast<int16_t>(u16());
        name();  // menu
        name();  // class
        d.caption = name();
        if (d.style & 0x40) {  // DS_SETFONT
            at_ += ex ? 6 : 2;
            name();
        }
        for (size_t i = 0; i < count && ok_; ++i) {
            at_ = (at_ + 3) & ~size_t{3};
            DialogItem item;
            if (ex) {
                at_ += 8;  // help id, extended style
                item.style = u32();
            } else {
                item.style = u32();
                at_ += 4;  // extended style
            }
            item.x = static_cast<int16_t>(u16());
            item.y = static_cast<int16_t>(u16());
            item.cx = static_cast<int16_t>(u16());
            item.cy = static_cast<int16_t>(u16());
            item.id = ex ? u32() : u16();
            item.cls = name();
            item.text = name();
            at_ += u16();  // creation data
            d.items.push_back(item);
        }
        if (!ok_ || at_ > b_.size()) return std::nullopt;
        return d;
    }

private:
    uint16_t u16() {
        if (at_ + 2 > b_.size()) ok_ = false;
        uint16_t v = u16at(b_, at_);
        at_ += 2;
        return v;
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | static_cast<uint32_t>(u16()) << 16;
    }
    // A string, or an ordinal as "#n"; none as "".
    std::u16string name() {
        uint16_t first = u16();
        if (first == 0xFFFF) return u"#" + plat::to_u16(std::to_string(u16()));
        std::u16string s;
        for (uint16_t c = first; c && ok_; c = u16()) s.push_back(static_cast<char16_t>(c));
        return s;
    }

    const std::vector<uint8_t> &b_;
    size_t at_ = 0;
    bool ok_ = true;
};

// The size, caption and controls that the code using each dialog
// relies on.  Radio groups and spin edits list every item id they take.
struct Expected {
    const char16_t *name;  // numeric id as "#n", or the template's name
    int cx, cy;
    const char *caption;
    std::vector<uint32_t> controls;
};

std::vector<uint32_t> range(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t i = from; i <= to; ++i) v.push_back(i);
    return v;
}
std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Expected> &expected_dialogs() {
    static const std::vector<Expected> table = {
        {u"ABOUTBOX", 230, 170, "", {750, 752, 1}},
        {u"#101", 279, 202, "Fonte", {503, 504, 506, 516}},
        {u"#102", 280, 206, "Fonte", {503, 504, 506, 507, 508, 509, 510, 513, 514, 515, 516}},
        {u"#518", 186, 95, "Status for fontsletning", {519}},
        {u"#520", 186, 95, "Status for fontindlæsning", {521}},
        {u"#1000", 365, 220, "#7427", range(1001, 1041)},
        {u"#2000", 365, 220, "#7139", range(2001, 2019) + std::vector<uint32_t>{300}},
        {u"#3000", 394, 226, "#7141", range(3001, 3020) + std::vector<uint32_t>{3022, 3023, 300}},
        {u"#4000", 365, 220, "#7642", range(4001, 4089) + std::vector<uint32_t>{300}},
        {u"#5000", 365, 220, "#7430", range(5001, 5017)},
        {u"#6000", 365, 220, "#7140", range(6001, 6021)},
        {u"#7000", 365, 220, "#7429", range(7001, 7011)},
        {u"#8000", 381, 221, "#7140", range(8001, 8018)},
        {u"#1500", 1, 1, "", range(1501, 1558)},
        {u"#2500", 202, 90, "#7512", range(2501, 2513) + std::vector<uint32_t>{1, 2, 306, 300}},
        {u"#3500", 300, 200, "#7098", range(3501, 3531) + std::vector<uint32_t>{1, 2}},
        {u"#4500", 221, 186, "#7606", range(4501, 4510) + std::vector<uint32_t>{1, 2}},
        {u"#5500", 136, 55, "#7553", {5501, 5502, 5503, 5506, 5507, 5508, 1, 2}},
        {u"#6500", 214, 111, "#7393", {6501, 6502, 6503, 6504, 6507, 6508, 6509, 1, 2}},
        {u"#19000", 310, 218, "Vandmærker", range(19001, 19020) + range(19022, 19034)},
        {u"#19100", 313, 231, "Rediger vandmærke",
         range(19001, 19012) + range(19017, 19020) + range(19025, 19034) + std::vector<uint32_t>{306, 1, 2}},
        {u"#19200", 313, 230, "Tilføj vandmærke",
         range(19001, 19012) + range(19017, 19020) + range(19025, 19034) + std::vector<uint32_t>{306, 1, 2}},
    };
    return table;
}

// Ids inside the ranges above that a template may leave free: those
// after a radio group's first button or after a spin edit (which its
// further buttons or spinner may take), the places of OK and Cancel in
// the paper and secure-print dialogs, which use 1 and 2, and ids that no
// control of their page takes (3021, 19021).
const std::set<uint32_t> kUnusedIds = {3021, 4038, 4042, 4045, 4046, 4052, 4054, 4056, 4062,
                                       4071, 4072, 4073, 4081, 4084, 1527, 1533, 1556, 1558, 2503, 2506, 2509,
                                       2511, 2513, 3524, 3525, 4503, 4504, 19021};

std::optional<Dialog> load_dialog(const std::vector<uint8_t> &b) { return TemplateReader(b).read(); }

TEST_F(LanguageLibrary, DialogTemplatesHaveTheirSizeCaptionAndControls) {
    EXPECT_EQ(expected_dialogs().size(), 22u);
    for (const Expected &e : expected_dialogs()) {
        std::string label = plat::to_utf8(e.name);
        auto raw = bytes(RT_DIALOG, e.name);
        ASSERT_FALSE(raw.empty()) << label;
        auto d = load_dialog(raw);
        ASSERT_TRUE(d.has_value()) << label << " does not parse";
        EXPECT_EQ(d->cx, e.cx) << label;
        EXPECT_EQ(d->cy, e.cy) << label;
        EXPECT_EQ(plat::to_utf8(d->caption), e.caption) << label;
        std::multiset<uint32_t> ids;
        for (const DialogItem &i : d->items) ids.insert(i.id);
        for (uint32_t id : e.controls) {
            if (kUnusedIds.count(id) && !ids.count(id)) continue;
            EXPECT_EQ(ids.count(id), 1u) << label << " control " << id;
        }
        // A "#n" caption names a string that exists.
        if (!d->caption.empty() && d->caption[0] == u'#') {
            EXPECT_TRUE(text(static_cast<UINT>(std::stoul(plat::to_utf8(d->caption.substr(1)))))) << label;
        }
    }
    // The About box is found by its name in any spelling.
    EXPECT_NE(FindResourceW(module_, u"AboutBox", RT_DIALOG), nullptr);
}

TEST_F(LanguageLibrary, VisibleControlsLieInsideTheirDialog) {
    for (const Expected &e : expected_dialogs()) {
        auto d = load_dialog(bytes(RT_DIALOG, e.name));
        ASSERT_TRUE(d.has_value());
        for (const DialogItem &i : d->items) {
            if (!(i.style & 0x10000000)) continue;
            // A combo box's height includes its drop-down list.
            const int cy = i.cls == u"#133" ? 14 : i.cy;
            EXPECT_TRUE(i.x >= 0 && i.y >= 0 && i.x + i.cx <= d->cx && i.y + cy <= d->cy)
                << plat::to_utf8(e.name) << " control " << i.id;
        }
    }
}

TEST_F(LanguageLibrary, ControlsHaveTheWindowsTheirTypesDriveWithAHelper) {
    std::map<uint32_t, DialogItem> page1, page4, secure, custom;
    auto index = [&](const char16_t *name, std::map<uint32_t, DialogItem> &out) {
        auto d = load_dialog(bytes(RT_DIALOG, name));
        ASSERT_TRUE(d.has_value());
        for (const DialogItem &i : d->items) out[i.id] = i;
    };
    index(u"#1000", page1);
    index(u"#4000", page4);
    index(u"#4500", secure);
    index(u"#2500", custom);
    auto is = [](const std::u16string &a, const char16_t *b) { return plat::wicmp(a.c_str(), b) == 0; };

    // Spin edits keep their spinner at item id + 1, configured by text.
    EXPECT_EQ(page1[1004].cls, u"#129");  // edit
    EXPECT_TRUE(is(page1[1005].cls, u"R38eNC_Spinner"));
    EXPECT_EQ(page1[1005].text, u"1,9999,1,0,0,1004");
    EXPECT_EQ(custom[2506].text, u"413,1169,1,2,1,2505");
    EXPECT_EQ(custom[2511].text, u"1050,2970,1,1,1,2510");
    // Image maps and the tab strip are the UI core's own classes.
    EXPECT_TRUE(is(page1[1015].cls, u"R38eNC_Image"));
    EXPECT_TRUE(is(page4[4002].cls, u"R38eNC_TabControl"));
    // The secure-print ID and its confirmation are masked digits.
    for (uint32_t id : {4501u, 4502u}) {
        EXPECT_EQ(secure[id].cls, u"#129") << id;
        EXPECT_TRUE(secure[id].style & 0x0020) << id;  // ES_PASSWORD
        EXPECT_TRUE(secure[id].style & 0x2000) << id;  // ES_NUMBER
    }
    // A radio group starts a group; its later buttons do not.
    EXPECT_TRUE(custom[2502].style & 0x00020000);
    EXPECT_FALSE(custom[2503].style & 0x00020000);
    // Controls no setting ever shows start hidden.
    for (uint32_t id : {1001u, 1021u, 1030u, 1039u}) EXPECT_FALSE(page1[id].style & 0x10000000) << id;
    EXPECT_FALSE(page4[4001].style & 0x10000000);
    EXPECT_TRUE(page4[4076].style & 0x10000000);
}

// ---- Menus ----

// Items of a menu template: {id, text} for commands, popups as 0.
std::vector<std::pair<uint32_t, std::u16string>> menu_items(const std::vector<uint8_t> &b) {
    std::vector<std::pair<uint32_t, std::u16string>> out;
    size_t at = 4 + u16at(b, 2);
    int depth = 1;
    while (depth > 0 && at + 2 <= b.size()) {
        uint16_t flags = u16at(b, at);
        at += 2;
        uint32_t id = 0;
        if (!(flags & 0x10)) {
            id = u16at(b, at);
            at += 2;
        }
        std::u16string s;
        for (uint16_t c; at + 2 <= b.size() && (c = u16at(b, at)) != 0; at += 2) s.push_back(static_cast<char16_t>(c));
        at += 2;
        out.emplace_back(id, s);
        if (flags & 0x10) ++depth;
        if (flags & 0x80) --depth;
    }
    return out;
}

TEST_F(LanguageLibrary, MenusHoldTheirCommandsInPlace) {
    // The whole structure, in order: the users take items by position, so
    // a popup around them would move every item.
    using Items = std::vector<std::pair<uint32_t, std::string>>;
    auto items = [&](UINT menu) {
        Items out;
        for (auto &[id, s] : menu_items(bytes(RT_MENU, MAKEINTRESOURCEW(menu)))) out.emplace_back(id, plat::to_utf8(s));
        return out;
    };
    EXPECT_EQ(items(300), (Items{{301, "Hjælp -  R&åd"}, {302, "&Meddelelser"}}));
    EXPECT_EQ(items(600), (Items{{601, "Kli&p"}, {602, "&Kopier"}, {603, "&Sæt ind"}, {604, "&Slet"}}));
}

// ---- Instruction pictures ----

struct WmfFacts {
    int ext_x = 0, ext_y = 0;
    std::string text;  // every TEXTOUT, joined
};

// Checks the metafile's layout as a player would walk it; the failure
// text names what is wrong.
std::string check_wmf(const std::vector<uint8_t> &b, WmfFacts &facts) {
    if (b.size() < 18) return "shorter than its header";
    if (u16at(b, 0) != 1) return "not a memory metafile";
    if (u16at(b, 2) != 9) return "header is not 9 words";
    if (u16at(b, 4) != 0x300) return "version is not 0x300";
    if (u32at(b, 6) * 2 != b.size()) return "size field does not match the length";
    const uint32_t largest = u32at(b, 12);
    size_t at = 18;
    while (true) {
        if (at + 6 > b.size()) return "runs past its end without an end record";
        uint32_t size = u32at(b, at);
        uint16_t function = u16at(b, at + 4);
        if (size < 3 || at + size * 2 > b.size()) return "record size out of range";
        if (size > largest) return "record larger than the header's largest";
        if (function == 0) {
            if (size != 3) return "end record is not 3 words";
            if (at + 6 != b.size()) return "bytes after the end record";
            return "";
        }
        if (function == 0x020C) {  // SETWINDOWEXT: y, x
            facts.ext_y = static_cast<int16_t>(u16at(b, at + 6));
            facts.ext_x = static_cast<int16_t>(u16at(b, at + 8));
        }
        if (function == 0x0521) {  // TEXTOUT: count, text, y, x
            uint16_t n = u16at(b, at + 6);
            if (8u + n > size * 2) return "text runs past its record";
            facts.text.append(reinterpret_cast<const char *>(&b[at + 8]), n).push_back('\n');
        }
        at += size * 2;
    }
}

TEST_F(LanguageLibrary, InstructionPicturesAreMetafilesOfTheirCase) {
    for (char orientation : {'P', 'L'})
        for (const char *face : {"FACEUP", "FACEDN"})
            for (const char *edge : {"LE", "SE"}) {
                std::string name = std::string(1, orientation) + face + edge;
                auto raw = bytes(u"METAFILE", plat::to_u16(name).c_str());
                ASSERT_FALSE(raw.empty()) << name;
                WmfFacts facts;
                EXPECT_EQ(check_wmf(raw, facts), "") << name;
                EXPECT_EQ(facts.ext_x > facts.ext_y, orientation == 'L') << name;
                const bool up = std::string(face) == "FACEUP";
                EXPECT_NE(facts.text.find(up ? "face-up" : "face-down"), std::string::npos) << name;
                EXPECT_NE(facts.text.find(std::string(edge) == "LE" ? "long edge" : "short edge"), std::string::npos)
                    << name;
            }
}

TEST_F(LanguageLibrary, PicturesAreFoundWhateverTheSpelling) {
    // The printer interface spells the names in mixed case: a landscape
    // job printed face down with long-edge binding plays this one.
    HRSRC mixed = FindResourceW(module_, u"LFaceDnLE", u"MetaFile");
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed, FindResourceW(module_, u"LFACEDNLE", u"METAFILE"));
    EXPECT_NE(mixed, FindResourceW(module_, u"LFACEDNSE", u"METAFILE"));
    EXPECT_EQ(FindResourceW(module_, u"LFaceDnXE", u"METAFILE"), nullptr);
}

// ---- Icons, cursors, bitmap, designer data ----

// The images a group resource names, each checked for a bitmap header
// of the listed size; returns the number of images.
size_t check_group(HMODULE m, LPCWSTR group_type, LPCWSTR image_type, UINT id, bool cursor, std::set<int> &sizes) {
    HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(id), group_type);
    if (!r) return 0;
    auto *p = static_cast<const uint8_t *>(LockResource(LoadResource(m, r)));
    std::vector<uint8_t> g(p, p + SizeofResource(m, r));
    if (u16at(g, 0) != 0 || u16at(g, 2) != (cursor ? 2 : 1)) return 0;
    size_t count = u16at(g, 4);
    for (size_t k = 0; k < count; ++k) {
        size_t e = 6 + 14 * k;
        if (e + 14 > g.size()) return 0;
        UINT image = u16at(g, e + 12);
        HRSRC ir = FindResourceW(m, MAKEINTRESOURCEW(image), image_type);
        if (!ir) return 0;
        auto *ip = static_cast<const uint8_t *>(LockResource(LoadResource(m, ir)));
        std::vector<uint8_t> data(ip, ip + SizeofResource(m, ir));
        size_t header = cursor ? 4 : 0;  // a cursor image starts with its hot spot
        if (data.size() != u32at(g, e + 8) || u32at(data, header) != 40) return 0;
        sizes.insert(static_cast<int>(u32at(data, header + 4)));
    }
    return count;
}

TEST_F(LanguageLibrary, IconsCursorsAndTheFontStripAreThere) {
    std::set<int> sizes;
    EXPECT_EQ(check_group(module_, RT_GROUP_ICON, RT_ICON, 700, false, sizes), 2u);
    EXPECT_EQ(sizes, (std::set<int>{16, 32}));
    sizes.clear();
    EXPECT_EQ(check_group(module_, RT_GROUP_ICON, RT_ICON, 702, false, sizes), 1u);
    EXPECT_EQ(sizes, (std::set<int>{16}));
    for (UINT id : {19000u, 19001u}) {
        sizes.clear();
        EXPECT_EQ(check_group(module_, RT_GROUP_CURSOR, RT_CURSOR, id, true, sizes), 1u) << id;
        EXPECT_EQ(sizes, (std::set<int>{32})) << id;
    }
    // The strip: one square cell per font destination (0 to 3).
    auto strip = bytes(RT_BITMAP, MAKEINTRESOURCEW(500));
    ASSERT_GE(strip.size(), 40u);
    EXPECT_EQ(u32at(strip, 0), 40u);
    EXPECT_EQ(u32at(strip, 8), 16u);
    EXPECT_EQ(u32at(strip, 4), 4 * 16u);

    EXPECT_EQ(bytes(u"DESIGNINFO", u"GUIDELINES").size(), 36u);
}

}  // namespace
