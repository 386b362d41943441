// Entry points, version information and string tables of the language
// library.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "kstring.h"
#include "langres_fixture.h"
#include "model_tables.h"
#include "plat/version.h"

namespace {

using namespace langres_test;

// ---- Entry points and version ----

TEST_F(LanguageLibrary, ExportsItsEntryAndIdentificationByOrdinal) {
    using Init = BOOL (*)(HMODULE, DWORD, void *);
    using Info = const char *const *(*)();
    auto init = reinterpret_cast<Init>(GetProcAddress(module_, MAKEINTRESOURCEA(1)));
    auto info = reinterpret_cast<Info>(GetProcAddress(module_, MAKEINTRESOURCEA(2000)));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(reinterpret_cast<FARPROC>(init), GetProcAddress(module_, "DllInitialize"));
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, 7u}) EXPECT_TRUE(init(module_, reason, nullptr));

    const char *const *lines = info();
    ASSERT_NE(lines, nullptr);
    EXPECT_STREQ(lines[0], "Module: Printer interface DLL static library");
    ASSERT_NE(lines[1], nullptr);
    EXPECT_NE(std::strstr(lines[1], "1.00.12"), nullptr) << lines[1];
    EXPECT_NE(std::strstr(lines[1], "Mini Driver Libraries: ER 3.0.0.1"), nullptr) << lines[1];
    EXPECT_NE(std::strstr(lines[1], "Time Stamp"), nullptr) << lines[1];
}

TEST_F(LanguageLibrary, VersionInformationNamesTheLibrary) {
    DWORD size = GetFileVersionInfoSizeW(kLibrary.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(kLibrary.c_str(), 0, size, block.data()));
    const std::map<std::u16string, std::u16string> expected = {
        {u"FileDescription", u"Tavik : Language Resource"}, {u"InternalName", u"R38eNL.DLL"},
        {u"OriginalFilename", u"R38eNL.DLL"},               {u"ProductName", u"9xx PCL5e"},
        {u"FileVersion", u"1.00.12"},                       {u"ProductVersion", u"1.00.12"},
    };
    for (const auto &[key, value] : expected) {
        std::u16string path = u"\\StringFileInfo\\040604B0\\" + key;
        void *p = nullptr;
        UINT len = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), path.c_str(), &p, &len)) << plat::to_utf8(key);
        EXPECT_EQ(std::u16string(static_cast<const char16_t *>(p)), value) << plat::to_utf8(key);
    }
}

// ---- Strings ----

// Every string another module asks for by id, with its text where the
// packaged text is fixed (empty: any text will do).
struct Named {
    UINT id;
    const char *text;
};
const Named kNamedStrings[] = {
    // page overlays
    {351, "Intet overlay"}, {352, ""}, {354, ""}, {355, ""}, {356, ""}, {357, ""}, {358, ""}, {359, ""}, {360, ""},
    {361, ""}, {362, ""}, {363, ""}, {367, ""}, {370, ""}, {371, ""}, {372, "Indlæs sideoverlay?"},
    {6500, "Lokal harddisk"}, {6502, "Printerhukommelse"}, {6504, ""}, {6506, ""}, {6508, ""},
    // help file, About box, module descriptions
    {700, "R38eN.HLP"}, {702, "%s"}, {703, "%s"}, {704, "Om: %s på %s"}, {705, "Om: %s"}, {706, "(debug)"},
    {707, "(mangler oplysninger)"}, {715, "Fontinstallation"}, {740, "&Funktioner"}, {760, "Printerdriver"},
    {761, "PCL Core DLL"}, {762, "UI Core DLL"}, {763, "Egenskabsark DLL"}, {764, "Sprogressource"},
    {765, "Fontressource"}, {10100, "Watermark AddOn"},
    // journal player and print to file
    {800, "Job Finishing Player"}, {801, "JFPlayer"}, {802, ""}, {803, ""}, {804, ""},
    {805, "Når ark %d er udskrevet\nLæg siderne tilbage til manuel duplex"}, {806, ""}, {807, ""}, {808, ""},
    {809, ""}, {810, ""}, {811, ""},
    // font manager
    {6005, "Fontoversigt"}, {6006, "Fontoversigt - Rapport"},
    {6007, "Typefacenavn\t\t\t\tStil\t\tVægt\t\tFonteksempel"}, {6008, "VQD-fontstyring fontoversigt.\tSide %u"},
    {6009, "Destination:\t"}, {6010, "Denne computer\tSystemskrifttyper"}, {6014, "Sletter font:"},
    {6015, "Indlæser font:"},
    // page and dialog captions
    {7427, ""}, {7139, ""}, {7141, ""}, {7642, ""}, {7430, ""}, {7140, ""}, {7429, ""}, {7512, ""}, {7098, ""},
    {7606, ""}, {7553, ""}, {7393, "Tavik Brellway-kontering"},
    // paper sources and papers of the model's tables
    {7002, "Auto-valg"}, {7003, "Magasin 1"}, {7004, "Magasin 2"}, {7005, "Magasin 3 (det store magasin)"},
    {7006, "Magasin 4 (det store magasin)"}, {7007, "Specialmagasin"}, {7015, ""}, {7016, ""}, {7017, ""},
    {7018, ""}, {7019, ""}, {7020, ""}, {7021, ""}, {7022, ""}, {7023, ""}, {7024, "A3"}, {7025, "A4"},
    {7026, ""}, {7027, "A5"}, {7028, "A6"}, {7029, ""}, {7030, ""}, {7031, ""}, {7033, ""},
    {7041, "Brugerdefineret"}, {7869, ""}, {7870, ""}, {7871, ""}, {7872, ""},
    // printer interface dialogs: secure print, delayed print, accounting
    {7135, ""}, {7136, ""}, {7138, ""}, {7608, ""}, {7609, ""}, {7611, ""}, {7613, ""}, {7615, ""}, {7616, ""},
    {7622, ""}, {7628, ""}, {7212, ""}, {7394, ""}, {7395, ""}, {7396, ""}, {7397, "Brellway-kontering"},
    // graphics library's manual-duplex prompts
    {7689, ""}, {7690, ""}, {7691, ""},
    // fixed names
    {7363, "Tavik OVS%s PCL-driver"}, {7364, "Tavik OVS%s PostScript-driver"}, {7546, "Brellway-overvågning"},
    {7409, "Tavik Orvane-system %d"}, {7837, "Tavik på Internettet"}, {7604, "Quillor-emulering"},
    // watermark add-on
    {19035, " Slet det valgte vandmærke?"}, {19036, " Overskriv det valgte vandmærke?"},
    {19037, " Gem ændringerne?"}, {19038, " Vil du gemme ændringerne til \n"},
    {19039, " Vil du gemme det nye vandmærke \n"}, {19040, "(Ingen)"}, {19049, "TVWATER.INI"},
    {19050, "R38eN.HLP"}, {19051, "1"}, {19052, "0"}, {19053, "0"}, {19054, "0"}, {19056, "0,0,0"}, {19058, "0"},
    {19059, "°"}, {19060, "0"},
    {19101, "0,0,192,192,192,520,400,0,0,100,Arial,FORTROLIGT"},
    {19102, "0,0,192,192,192,540,700,0,0,100,Times New Roman,FORTROLIGT"},
    {19103, "0,0,192,192,192,450,400,0,0,200,Courier New,KLADDE"},
    {19104, "0,0,192,192,192,450,400,0,0,110,Arial,ORIGINAL"},
    {19105, "0,0,192,192,192,450,400,0,0,250,Times New Roman,KOPI"}, {19106, ""},
};

TEST_F(LanguageLibrary, EveryStringOtherModulesNameExists) {
    for (const Named &n : kNamedStrings) {
        auto t = text(n.id);
        ASSERT_TRUE(t.has_value()) << "string " << n.id;
        if (*n.text) {
            EXPECT_EQ(utf8(n.id), n.text) << "string " << n.id;
        }
    }
    // The watermark tips, one per control of the editor.
    for (UINT id = 19000; id <= 19034; ++id) EXPECT_TRUE(text(id)) << "string " << id;
}

TEST_F(LanguageLibrary, EveryStringTheModelsTablesNameExists) {
    const MODELROOT &root = ModelData0;
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < root.iNumPapers; ++i) ids.push_back(root.lpPapers[i].iStringId);
    for (int32_t i = 0; i < root.iNumBins; ++i) ids.push_back(root.lpBins[i].iStringId);
    for (int32_t i = 0; i < root.iNumModules; ++i) ids.push_back(root.lpModules[i].iDescriptionId);
    size_t named = 0;
    for (int32_t id : ids) {
        // -1 names no text; the journal recorder's row names one that
        // is not delivered.
        if (id == -1 || id == 768) continue;
        ++named;
        EXPECT_TRUE(text(static_cast<UINT>(id))) << "string " << id;
    }
    EXPECT_GT(named, 30u);
    // Ranges a table or a caller names whole: the module descriptions to
    // 767, the paper names, the secure-print texts.
    for (auto [first, last] : {std::pair<UINT, UINT>{760, 767}, {7015, 7041}, {7606, 7622}})
        for (UINT id = first; id <= last; ++id) EXPECT_TRUE(text(id)) << "string " << id;
}

TEST_F(LanguageLibrary, TheFontCatalogueNamesEveryFace) {
    // 2500 to 2639: a class letter, a comma and a face name, each once.
    std::set<std::string> names;
    for (UINT id = 2500; id <= 2639; ++id) {
        const std::string name = utf8(id);
        ASSERT_GE(name.size(), 3u) << "string " << id;
        EXPECT_NE(std::string("MWS").find(name[0]), std::string::npos) << name;
        EXPECT_EQ(name[1], ',') << name;
        EXPECT_EQ(name.find(',', 2), std::string::npos) << name;
        EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
    }
    EXPECT_EQ(utf8(2500), "M,Courier");
    EXPECT_EQ(utf8(2501), "W,Helv");
    EXPECT_FALSE(text(2640));
}

TEST_F(LanguageLibrary, StringsDeliveredAbsentStayAbsent) {
    // The journal recorder's module row has no text; the watermark
    // editor's optional colours and default record are not delivered,
    // and the default watermarks stop after the sixth.
    for (UINT id : {768u, 19055u, 19057u, 19061u, 19062u, 19107u}) EXPECT_FALSE(text(id)) << "string " << id;
}

// The conversions of a format: the letter after each '%' ("%%" none).
std::string conversions(const std::u16string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == u'%') {
            if (i + 1 == s.size()) {
                out += '?';
                break;
            }
            if (s[i + 1] != u'%') out += static_cast<char>(s[i + 1]);
            ++i;
        }
    return out;
}

TEST_F(LanguageLibrary, FormatsCarryExactlyTheConversionsTheirCallersFill) {
    const std::map<UINT, std::string> formats = {
        {362, "s"},  {702, "s"},  {703, "s"},  {704, "ss"}, {705, "s"},  {805, "d"},  {6008, "u"},
        {7363, "s"}, {7364, "s"}, {7409, "d"}, {7689, "d"}, {7690, "d"}, {7691, "d"},
        {19041, "ss"}, {19043, "s"}, {19044, "s"}, {19045, "s"}, {19046, "s"}, {19047, "s"}, {19063, "s"},
    };
    size_t strings = 0;
    for (UINT id = 0; id <= 0xffff; ++id) {
        auto t = text(id);
        if (!t) continue;
        ++strings;
        auto f = formats.find(id);
        // Every other text is shown as it stands, or formatted as a
        // value by a caller that supplies nothing: no conversions.
        EXPECT_EQ(conversions(*t), f == formats.end() ? "" : f->second) << "string " << id << ": " << utf8(id);
    }
    EXPECT_GT(strings, 500u);
}

TEST_F(LanguageLibrary, StructuredTextsParseAsTheirReadersExpect) {
    // File filters: pairs of description and pattern, each ended by '|'.
    for (UINT id : {808u, 371u}) {
        std::string f = utf8(id);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(f.back(), '|') << id;
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t bar; (bar = f.find('|', start)) != std::string::npos; start = bar + 1)
            parts.push_back(f.substr(start, bar - start));
        EXPECT_EQ(parts.size() % 2, 0u) << f;
        for (const std::string &p : parts) EXPECT_FALSE(p.empty()) << f;
    }
    // Two group names split by one tab; the heading's caption ends in one.
    const std::string groups = utf8(6010);
    EXPECT_EQ(std::count(groups.begin(), groups.end(), '\t'), 1);
    // The secure-print message whose first "4" becomes the ID's length.
    EXPECT_NE(utf8(7613).find('4'), std::string::npos);
    // Default watermarks: ten numbers (the first two signed), face, text.
    for (UINT id = 19101; id <= 19106; ++id) {
        std::string w = utf8(id);
        std::vector<std::string> fields;
        size_t start = 0;
        for (int k = 0; k < 11; ++k) {
            size_t comma = w.find(',', start);
            ASSERT_NE(comma, std::string::npos) << w;
            fields.push_back(w.substr(start, comma - start));
            start = comma + 1;
        }
        fields.push_back(w.substr(start));
        for (int k = 0; k < 10; ++k) {
            std::string digits = fields[static_cast<size_t>(k)];
            if (k < 2 && !digits.empty() && digits[0] == '-') digits.erase(0, 1);
            EXPECT_FALSE(digits.empty()) << w;
            EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << w;
        }
        EXPECT_FALSE(fields[10].empty()) << w;
        EXPECT_FALSE(fields[11].empty()) << w;
    }
    // The editor's switches are plain digits.
    for (UINT id : {19051u, 19052u, 19053u, 19054u, 19058u, 19060u})
        EXPECT_EQ(utf8(id).find_first_not_of("0123456789"), std::string::npos) << id;
}

TEST_F(LanguageLibrary, KernelLoaderReadsTheSameStrings) {
    HANDLE engine = EngLoadModule(const_cast<LPWSTR>(kLibrary.c_str()));
    ASSERT_NE(engine, nullptr);
    std::vector<WCHAR> buffer(4096);
    size_t compared = 0;
    for (UINT id = 0; id <= 0xffff; ++id) {
        auto t = text(id);
        for (HANDLE h : {static_cast<HANDLE>(module_), engine}) {
            int n = LOADSTRING(h, id, buffer.data(), static_cast<int>(buffer.size()));
            EXPECT_EQ(std::u16string(buffer.data(), static_cast<size_t>(n)), t.value_or(u"")) << "string " << id;
        }
        if (t) ++compared;
    }
    EXPECT_GT(compared, 500u);
    // The graphics library's manual-duplex text, cut as its 1024-unit
    // buffer cuts it.
    int n = LOADSTRING(engine, 7690, buffer.data(), 1024);
    EXPECT_EQ(static_cast<size_t>(n), text(7690)->size());
    EngFreeModule(engine);
}

}  // namespace
