// What the document and device sheets show against what they store and
// what a job printed with their result says: every list's and radio
// group's entries (the text shown, the value stored, the job's line for
// it), the booklet's duplex, and values from outside held to what the
// controls offer.

#include <cstring>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_fields.h"
#include "sheet_fixture.h"

namespace {

using namespace plat::user;
using sheettest::Dm;

// An entry of a list or radio group: the value it stores, its text, and
// what a job with that value carries of the walk's commands ("" none).
struct Entry {
    LONG value;
    const char16_t *text;
    std::string job;
};

class SheetValues : public sheettest::JobOptions {
protected:
    // The entries a list or combo box, or a run of radio buttons, shows.
    static std::vector<std::pair<LONG, std::u16string>> Shown(HWND modal, int id, int radios) {
        std::vector<std::pair<LONG, std::u16string>> out;
        WCHAR text[128] = {};
        if (radios > 0) {
            for (int k = 0; k < radios; ++k) {
                GetWindowTextW(Control(modal, id + k), text, 128);
                out.emplace_back(k, text);
            }
            return out;
        }
        HWND box = Control(modal, id);
        for (LRESULT i = 0, n = SendMessageW(box, CB_GETCOUNT, 0, 0); i < n; ++i) {
            SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            const auto data = static_cast<uintptr_t>(SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
            out.emplace_back(static_cast<LONG>(LOWORD(data)), text);
        }
        return out;
    }

    static ScriptStep SheetCancel() {
        return [](HWND m) { SendMessageW(m, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); };
    }
};

// What a job says about the page's TrueType text: downloaded as outline
// fonts, as bitmap fonts, or drawn as graphics.
std::string TrueTypeText(const std::string &job) {
    std::smatch m;
    if (!std::regex_search(job, m, std::regex("\x1b\\)s[0-9]+W")))
        return "graphics";
    // The font header's third byte is its format: 15 for TrueType
    // outlines, 0 or 20 for bitmaps.
    const size_t at = static_cast<size_t>(m.position(0) + m.length(0));
    return at + 2 < job.size() && job[at + 2] == 15 ? "outline fonts" : "bitmap fonts";
}

// How a light grey is dithered, from the first dither cell the job
// downloads as a pattern: dots grown from the cell's centre, dots spread
// from its corner, or none at all (white).
std::string LightGrey(const std::string &job) {
    std::smatch m;
    if (!std::regex_search(job, m, std::regex("\x1b\\*c[0-9]+g[0-9]+W")))
        return "white";
    const size_t at = static_cast<size_t>(m.position(0) + m.length(0));
    if (at + 12 > job.size())
        return "?";
    auto word = [&](size_t i) { return (static_cast<BYTE>(job[at + i]) << 8) | static_cast<BYTE>(job[at + i + 1]); };
    const size_t height = word(4), width = word(6), row = (width + 7) / 8, bits = at + 12;
    if (height < 2 || width < 2 || bits + height * row > job.size())
        return "?";
    auto black = [&](size_t x, size_t y) { return (static_cast<BYTE>(job[bits + y * row + x / 8]) >> (7 - x % 8)) & 1; };
    if (black(width / 2, height / 2) && !black(0, 0))
        return "clustered dots";
    return black(0, 0) ? "spread dots" : "?";
}

// How the page's drawing reached the printer: as raster rows or as
// HP-GL/2 vectors.
std::string GraphicsMode(const std::string &job) {
    if (job.find("\x1b*b") != std::string::npos)
        return "raster";
    return job.find("\x1b%0B") != std::string::npos ? "vectors" : "?";
}

// Every match of a pattern in a job, joined by "|".
std::function<std::string(const std::string &)> Commands(const char *pattern) {
    return [re = std::regex(pattern)](const std::string &job) {
        std::string out;
        for (auto it = std::sregex_iterator(job.begin(), job.end(), re); it != std::sregex_iterator(); ++it)
            out += (out.empty() ? "" : "|") + it->str();
        return out;
    };
}

// A job's ticket: its PJL lines but the job's name and time.
std::string Ticket(const std::string &job) {
    std::string lines;
    for (size_t at = job.find("@PJL"); at != std::string::npos; at = job.find("@PJL", at + 1))
        if (job.compare(at, 16, "@PJL COMMENT JOB") != 0)
            lines += job.substr(at, job.find('\n', at) + 1 - at);
    return lines;
}

// A page of a light grey bar and a line of TrueType text.
void GreyAndText(HDC dc) {
    HBRUSH grey = CreateSolidBrush(RGB(220, 220, 220));
    HGDIOBJ old = SelectObject(dc, grey);
    PatBlt(dc, 300, 300, 600, 100, PATCOPY);
    SelectObject(dc, old);
    DeleteObject(grey);
    HFONT font = CreateFontW(-120, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
    old = SelectObject(dc, font);
    TextOutW(dc, 300, 600, u"Tavik", 5);
    SelectObject(dc, old);
    DeleteObject(font);
}

// Every list and radio group of the document sheet, of its pages and its
// dialogs: the texts it shows with the values they store, and for each
// entry chosen the value the sheet returns and what a job printed with it
// carries of what the setting drives.
TEST_F(SheetValues, EveryEntryPrintsWhatItsTextSays) {
    using Context = std::function<void(DM_AREA &)>;
    const auto none = [](DM_AREA &) {};
    struct Walk {
        const char *what;
        int control;
        int radios;                      // 0: a list or combo box
        std::vector<ScriptStep> reach;   // shows the control
        bool dialog;                     // the control is on a dialog the steps opened
        LONG DM_AREA::*setting;
        Context context;                 // what the job needs beside the setting
        std::function<std::string(const std::string &)> effect;  // null: the setting drives no job command
        std::vector<Entry> entries;
    };
    const ScriptStep paperDialog = ClickOn(1007);
    const auto frontCover = [](DM_AREA &a) { a.fFrontCover = 1; };
    const auto frontAndBack = [](DM_AREA &a) { a.fFrontBackCover = 1; };
    // The papers: the model's, each sent with its row's command.
    const std::vector<Entry> papers = {
        {0, u"Letter", "\x1b&l2A"}, {1, u"Legal", "\x1b&l3A"}, {2, u"11 x 17 in", "\x1b&l6A"},
        {3, u"A3", "\x1b&l27A"}, {4, u"A4", "\x1b&l26A"}, {5, u"8.5 x 13 in", "\x1b&l44A"},
        {6, u"5.5 x 8.5 in", "\x1b&l41A"}, {7, u"A5", "\x1b&l42A"}, {8, u"A6", "\x1b&l203A"},
        {9, u"Monarch-kuvert", "\x1b&l80A"}, {10, u"No. 10-kuvert", "\x1b&l81A"}, {11, u"DL-kuvert", "\x1b&l90A"},
        {12, u"C5-kuvert", "\x1b&l91A"}, {13, u"7.25 x 10.5 in", "\x1b&l1A"}, {14, u"B5", "\x1b&l45A"},
        {15, u"A4 overstørrelse (223 x 297 mm)", "\x1b&l200A"}, {16, u"9 x 11 in", "\x1b&l201A"},
        {17, u"B4", "\x1b&l202A"}, {18, u"5 x 7 in", "\x1b&l204A"}, {19, u"B6", "\x1b&l205A"},
        {20, u"8 x 10 in", "\x1b&l208A"}, {21, u"Postkort (4.5 x 6 in)", "\x1b&l211A"},
        {22, u"Brugerdefineret", "\x1b&l101A"}};
    std::vector<Entry> paperNames;
    for (const Entry &p : papers) paperNames.push_back({p.value, p.text, ""});
    // Entries from `first` on: each value's text, and the ticket's line
    // naming its word (none where the word is null).
    auto named = [](const char *line, LONG first, std::vector<const char16_t *> texts,
                    std::vector<const char *> words) {
        std::vector<Entry> out;
        for (size_t k = 0; k < texts.size(); ++k)
            out.push_back({first + static_cast<LONG>(k), texts[k],
                           k < words.size() && words[k] ? std::string(line) + " \"" + words[k] + "\";" : ""});
        return out;
    };
    auto join = [](std::vector<Entry> a, const std::vector<Entry> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The twelve colours and paper types of the job ticket, by value, and
    // the covers' own after them.
    const std::vector<const char16_t *> colours = {u"Hvid", u"Blå",      u"Gul",     u"Grøn", u"Lyserød", u"Gennemsigtig",
                                                   u"Elfenben", u"Grå", u"Chamois", u"Guldgul", u"Rød", u"Orange"};
    const std::vector<const char *> colourWords = {"White", "Blue", "Yellow", "Green",     "Pink", "Clear",
                                                   "Ivory", "Gray", "Buff",   "Goldenrod", "Red",  "Orange"};
    const std::vector<const char16_t *> types = {
        u"Printerens standardtype", u"Almindeligt papir", u"Forhullet papir", u"Transparent",
        u"Brevpapir",               u"Karton",            u"Genbrugspapir",   u"Bankpostpapir",
        u"Etiketter",               u"Indeksfaner",       u"Fortrykt papir",  u"Kuverter"};
    const std::vector<const char *> typeWords = {"System-Default", "Standard", "Drilled", "Transparency",
                                                 "Letterhead",     "Cardstock", "Recycled", "Bond",
                                                 "Labels",         "Tabs",      "Preprinted", "Envelopes"};
    const std::vector<const char *> coverWords = {"Custom1", "Custom2", "Custom3", "Custom4",    "Custom5",
                                                  "Custom6", "Custom7", "Other",   "Unspecified"};
    const std::vector<const char16_t *> coverTypes = {u"Brugertype 1", u"Brugertype 2", u"Brugertype 3",
                                                      u"Brugertype 4", u"Brugertype 5", u"Brugertype 6",
                                                      u"Brugertype 7", u"Anden type",   u"Ikke angivet"};
    const std::vector<const char16_t *> coverColours = {u"Brugerfarve 1", u"Brugerfarve 2", u"Brugerfarve 3",
                                                        u"Brugerfarve 4", u"Brugerfarve 5", u"Brugerfarve 6",
                                                        u"Brugerfarve 7", u"Anden farve",   u"Ikke angivet"};
    const char *const first = "OID_ATT_FIRST_PAGE_MEDIA_TYPE", *const firstLast = "OID_ATT_FIRSTLAST_PAGE_MEDIA_TYPE",
                      *const firstColour = "OID_ATT_FIRST_PAGE_MEDIA_COLOR";
    // The separator sheets' colour table has "Other" before "Custom7";
    // the front and back covers' type table has no "Unspecified".
    const std::vector<Entry> separatorColours =
        join(named("OID_ATT_INTERLEAVE_COLOR", 0, colours, colourWords),
             named("OID_ATT_INTERLEAVE_COLOR", 12,
                   {u"Brugerfarve 1", u"Brugerfarve 2", u"Brugerfarve 3", u"Brugerfarve 4", u"Brugerfarve 5",
                    u"Brugerfarve 6", u"Anden farve", u"Brugerfarve 7"},
                   {"Custom1", "Custom2", "Custom3", "Custom4", "Custom5", "Custom6", "Other", "Custom7"}));
    const std::vector<Entry> frontTypes = join(named(first, 0, types, typeWords), named(first, 12, coverTypes, coverWords));
    std::vector<const char *> noUnspecified = coverWords;
    noUnspecified.back() = nullptr;
    const std::vector<Entry> frontAndBackTypes =
        join(named(firstLast, 0, types, typeWords), named(firstLast, 12, coverTypes, noUnspecified));
    const std::vector<Entry> frontColours =
        join(named(firstColour, 0, colours, colourWords), named(firstColour, 12, coverColours, coverWords));

    const Walk walks[] = {
        {"job type", 1002, 0, {}, false, &DM_AREA::iTJobType,
         [](DM_AREA &a) { std::memcpy(a.szDelayPrintHHMM, "0730", 4); },
         Commands(R"(OID_ATT_JOB_(TYPE|PRINT_AFTER|PASSWORD)[^;]*; ?)"),
         {{0, u"Normal udskrivning", "OID_ATT_JOB_TYPE OID_VAL_JOB_TYPE_PRINT; "},
          {1, u"Fax", "OID_ATT_JOB_TYPE OID_VAL_JOB_TYPE_FAX_SEND;"},
          {2, u"Udskudt udskrivning",
           "OID_ATT_JOB_TYPE OID_VAL_JOB_TYPE_PRINT; |OID_ATT_JOB_PRINT_AFTER \"073000\";"},
          {3, u"Sikker udskrivning", "OID_ATT_JOB_TYPE OID_VAL_JOB_TYPE_SECURE_PRINT;|OID_ATT_JOB_PASSWORD;"},
          {4, u"Prøveudskrivning", "OID_ATT_JOB_TYPE OID_VAL_JOB_TYPE_PROOF_PRINT; "}}},
        {"paper size", 1008, 0, {}, false, &DM_AREA::iPaperSize, none, Commands("\x1b&l[0-9]+A"), papers},
        {"duplex", 1009, 0, {}, false, &DM_AREA::iDuplex, none, Commands("\x1b&l[0-9]S"),
         {{0, u"Ingen", "\x1b&l0S"}, {1, u"Lang kant", "\x1b&l1S"}, {2, u"Kort kant", "\x1b&l2S"}}},
        {"folding and punching", 1010, 0, {}, false, &DM_AREA::iFold, none,
         Commands(R"(OID_ATT_(PUNCH|BOOKLET|FEED_EDGE)[^\r\n]*)"),
         {{0, u"Ingen", "OID_ATT_PUNCH 0;"},
          {2, u"Hulning", "OID_ATT_PUNCH 1;"},
          {3, u"Falset på midten (hæfte)",
           "OID_ATT_BOOKLET OID_VAL_BOOKLET_NOSTAPLE;|OID_ATT_PUNCH 0;|"
           "OID_ATT_FEED_EDGE OID_VAL_FEED_EDGE_SHORT_LEADING;"}}},
        {"stapling", 1011, 0, {}, false, &DM_AREA::iStaple, none,
         Commands(R"((OID_ATT_FINISHING|TVKSTAPLE)[^\r\n]*)"),
         {{1, u"Ingen hæftning", "OID_ATT_FINISHING OID_VAL_GENERIC_NONE;"},
          {2, u"Øverst til venstre", "OID_ATT_FINISHING OID_VAL_FINISHING_STAPLE;|TVKSTAPLE=PORTRAIT;"},
          {3, u"To hæfteklammer i venstre side", "OID_ATT_FINISHING OID_VAL_FINISHING_STAPLE;|TVKSTAPLE=DUAL;"},
          {4, u"Flere hæfteklammer",
           "OID_ATT_FINISHING OID_VAL_FINISHING_STAPLE;|OID_ATT_FINISHING OID_VAL_FINISHING_STAPLE_MULTIPLE;"}}},
        {"output tray", 1012, 0, {}, false, &DM_AREA::iPaperDest, none, Commands(R"(OID_ATT_OUTPUT_BINS[^\r\n]*)"),
         {{0, u"Automatisk valg", ""},
          {1, u"Bakke med forsiden opad", "OID_ATT_OUTPUT_BINS OID_VAL_OUTPUT_BIN_SIDE;"},
          {2, u"Øverste bakke (forsiden nedad)", "OID_ATT_OUTPUT_BINS OID_VAL_OUTPUT_BIN_TOP;"},
          {3, u"Efterbehandlerens bakke", "OID_ATT_OUTPUT_BINS OID_VAL_OUTPUT_BIN_STACKER;"},
          {4, u"Postkasse 1", "OID_ATT_OUTPUT_BINS OID_VAL_OUTPUT_BIN_STACKER;"},
          {5, u"Postkasse 2", "OID_ATT_OUTPUT_BINS OID_VAL_OUTPUT_BIN_STACKER2;"}}},
        // Separator sheets go between transparencies.
        {"separator sheets", 2005, 0, {ShowTabWith(2005)}, false, &DM_AREA::iSeperators,
         [](DM_AREA &a) { a.iMainBodyType = 3; }, Commands(R"(OID_ATT_INTERLEAVE [^\r\n]*)"),
         {{0, u"Ingen skilleark", ""},
          {1, u"Trykte skilleark", "OID_ATT_INTERLEAVE OID_VAL_INTERLEAVE_IMAGED;"},
          {2, u"Blanke skilleark", "OID_ATT_INTERLEAVE OID_VAL_INTERLEAVE_BLANK;"}}},
        {"separator colour", 2009, 0, {ShowTabWith(2009)}, false, &DM_AREA::iSeperatorColor,
         [](DM_AREA &a) {
             a.iMainBodyType = 3;
             a.iSeperators = 1;
         },
         Commands(R"(OID_ATT_INTERLEAVE_COLOR [^\r\n]*)"), separatorColours},
        {"orientation", 2018, 0, {ShowTabWith(2018)}, false, &DM_AREA::iOrientation, none,
         Commands("\x1b&l[0-9]o[0-9a-z]*E"), {{0, u"Stående", "\x1b&l0o4d1E"}, {1, u"Liggende", "\x1b&l1o1E"}}},
        {"dither type", 3003, 3, {ShowTabWith(3003)}, false, &DM_AREA::iDitherType, none, LightGrey,
         {{0, u"Fotografisk", "clustered dots"}, {1, u"Fint raster", "spread dots"}, {2, u"Stregtegning", "white"}}},
        {"TrueType fonts", 3009, 3, {ShowTabWith(3009)}, false, &DM_AREA::iTTOption, none, TrueTypeText,
         {{0, u"Hent som konturfonte", "outline fonts"},
          {1, u"Hent som bitmapfonte", "bitmap fonts"},
          {2, u"Udskriv som grafik", "graphics"}}},
        {"graphics mode", 3013, 2, {ShowTabWith(3013)}, false, &DM_AREA::iGraphicsMode, none,
         GraphicsMode, {{0, u"Raster", "raster"}, {1, u"HP-GL/2-vektorer", "vectors"}}},
        // The layout page's choices are carried out by the journal player.
        {"layout", 4070, 4, {ShowTabWith(4070)}, false, &DM_AREA::iJFOption, none, nullptr,
         {{0, u"&Normal", ""}, {1, u"&Flere sider pr. ark", ""}, {2, u"&Hæfte", ""}, {3, u"&Tilpas til papiret", ""}}},
        {"pages per sheet", 4076, 0, {ShowTabWith(4071), ClickOn(4071)}, false, &DM_AREA::iMultiImage, none, nullptr,
         {{0, u"1 side pr. ark", ""}, {1, u"2 sider pr. ark", ""}, {2, u"4 sider pr. ark", ""},
          {3, u"6 sider pr. ark", ""}, {4, u"9 sider pr. ark", ""}, {5, u"16 sider pr. ark", ""}}},
        {"fitted to paper", 4088, 0, {ShowTabWith(4073), ClickOn(4073)}, false, &DM_AREA::iMultiPaperInd, none,
         nullptr, paperNames},
        {"default paper", 5007, 0, {ShowTabWith(5007)}, false, &DM_AREA::iDefaultPaperSize, none, nullptr, paperNames},
        // The custom paper's size in either unit is the same paper.
        {"custom paper units", 2502, 2, {Choose(1008, 22), ShowTabWith(5005), ClickOn(5005)}, true,
         &DM_AREA::bCustomPaperMetricUnits, [](DM_AREA &a) { a.iDefaultPaperSize = 22; },
         Commands(R"(OID_ATT_PCL_CUSTOM_DIMENSIONS [^\r\n]*)"),
         {{0, u"&Tommer", "OID_ATT_PCL_CUSTOM_DIMENSIONS (215.9 279.4);"},
          {1, u"&Millimeter", "OID_ATT_PCL_CUSTOM_DIMENSIONS (215.9 279.4);"}}},
        {"paper type", 3509, 0, {paperDialog}, true, &DM_AREA::iMainBodyType, none,
         Commands(R"(OID_ATT_DEFAULT_MEDIUM_TYPE [^\r\n]*)"),
         join(named("OID_ATT_DEFAULT_MEDIUM_TYPE", 0, types, typeWords), {{20, u"Fra magasinet", ""}})},
        {"paper colour", 3510, 0, {paperDialog}, true, &DM_AREA::iMainBodyColor, none,
         Commands(R"(OID_ATT_DEFAULT_MEDIUM_COLOUR [^\r\n]*)"),
         join(named("OID_ATT_DEFAULT_MEDIUM_COLOUR", 0, colours, colourWords), {{20, u"Ikke angivet", ""}})},
        {"front cover type", 3518, 0, {paperDialog, ShowCoversTab}, true, &DM_AREA::iFrontPageType, frontCover,
         Commands(R"(OID_ATT_FIRST_PAGE_MEDIA_TYPE [^\r\n]*)"), frontTypes},
        {"front and back cover type", 3518, 0, {paperDialog, ShowCoversTab}, true, &DM_AREA::iFrontPageType,
         frontAndBack, Commands(R"(OID_ATT_FIRSTLAST_PAGE_MEDIA_TYPE [^\r\n]*)"), frontAndBackTypes},
        {"front cover colour", 3519, 0, {paperDialog, ShowCoversTab}, true, &DM_AREA::iFrontPageColor, frontCover,
         Commands(R"(OID_ATT_FIRST_PAGE_MEDIA_COLOR [^\r\n]*)"), frontColours},
    };
    for (const Walk &w : walks) {
        SCOPED_TRACE(w.what);
        // The texts and the values they store.
        std::vector<std::pair<LONG, std::u16string>> shown;
        std::vector<ScriptStep> steps = w.reach;
        steps.push_back([&](HWND m) { shown = Shown(m, w.control, w.radios); });
        if (w.dialog) steps.push_back(Press(IDCANCEL));
        steps.push_back(SheetCancel());
        DocumentSheet(Devmode(w.context), std::move(steps));
        std::vector<std::pair<LONG, std::u16string>> expected;
        for (const Entry &e : w.entries) expected.emplace_back(e.value, e.text);
        EXPECT_EQ(shown, expected);

        // Each entry chosen: the value the sheet returns, and what a job
        // printed with it carries.
        for (size_t i = 0; i < w.entries.size(); ++i) {
            const Entry &e = w.entries[i];
            SCOPED_TRACE(plat::to_utf8(e.text));
            steps = w.reach;
            steps.push_back(w.radios > 0 ? ClickOn(w.control + static_cast<int>(e.value))
                                         : Choose(w.control, static_cast<int>(i)));
            if (w.dialog) steps.push_back(Press(IDOK));
            steps.push_back(SheetOk());
            std::vector<BYTE> dm = DocumentSheet(Devmode(w.context), std::move(steps));
            ASSERT_FALSE(dm.empty());
            EXPECT_EQ(Dm(dm).*w.setting, e.value);
            if (!w.effect) continue;
            Job job = Print(dm, GreyAndText);
            ASSERT_TRUE(job.printed) << job.error;
            EXPECT_EQ(w.effect(job.stream), e.job);
        }
    }
}

// The blank covers' paper list offers the model's papers but the custom
// one, whose size nothing gives.  Each entry chosen leaves the covers
// unprinted on the paper its text names: the job's ticket and its record
// for the port monitor give that paper's size.  The document is on A4,
// so that Letter covers are told from covers of the document's paper.
TEST_F(SheetValues, EachBlankCoverPaperPrintsTheSizeItsTextNames) {
    const struct {
        const char16_t *text;
        const char *size;
    } papers[] = {
        {u"Letter", "215.9 279.4"},        {u"Legal", "215.9 355.6"},
        {u"11 x 17 in", "279.4 431.8"},    {u"A3", "297.0 420.0"},
        {u"A4", "210.0 297.0"},            {u"8.5 x 13 in", "215.9 330.2"},
        {u"5.5 x 8.5 in", "139.7 215.9"},  {u"A5", "148.0 210.0"},
        {u"A6", "105.0 148.0"},            {u"Monarch-kuvert", "98.4 190.5"},
        {u"No. 10-kuvert", "104.8 241.3"}, {u"DL-kuvert", "110.0 220.0"},
        {u"C5-kuvert", "162.0 229.0"},     {u"7.25 x 10.5 in", "184.2 266.7"},
        {u"B5", "182.0 257.0"},            {u"A4 overstørrelse (223 x 297 mm)", "223.0 297.0"},
        {u"9 x 11 in", "228.6 279.4"},     {u"B4", "257.0 364.0"},
        {u"5 x 7 in", "127.0 177.8"},      {u"B6", "128.0 182.0"},
        {u"8 x 10 in", "203.2 254.0"},     {u"Postkort (4.5 x 6 in)", "114.3 152.4"},
    };
    const std::vector<BYTE> start = Devmode([](DM_AREA &a) {
        a.dm.dmPaperSize = DMPAPER_A4;
        a.iPaperSize = 4;
        a.fFrontCover = 1;
        a.fUnimagedCovers = 1;
    });
    std::vector<std::pair<LONG, std::u16string>> shown, expected;
    DocumentSheet(start, {ClickOn(1007), ShowCoversTab, [&](HWND m) { shown = Shown(m, 3529, 0); }, Press(IDCANCEL),
                          SheetCancel()});
    for (size_t k = 0; k < std::size(papers); ++k) expected.emplace_back(static_cast<LONG>(k), papers[k].text);
    EXPECT_EQ(shown, expected);

    const auto covers = Commands(R"(OID_ATT_FIRST_PAGE_(UN)?IMAGED;|OID_ATT_FIRST_PAGE_MEDIA_SIZE[^\r\n]*)");
    for (size_t k = 0; k < std::size(papers); ++k) {
        SCOPED_TRACE(plat::to_utf8(papers[k].text));
        std::vector<BYTE> dm = DocumentSheet(
            start, {ClickOn(1007), ShowCoversTab, Choose(3529, static_cast<int>(k)), Press(IDOK), SheetOk()});
        ASSERT_FALSE(dm.empty());
        EXPECT_EQ(Dm(dm).iPaperPickerUCPaperSize, static_cast<LONG>(k));
        Job job = Print(dm);
        ASSERT_TRUE(job.printed) << job.error;
        EXPECT_EQ(covers(job.stream),
                  std::string("OID_ATT_FIRST_PAGE_UNIMAGED;|OID_ATT_FIRST_PAGE_MEDIA_SIZE (") + papers[k].size + ");");
        EXPECT_EQ(Text(Record(job.id), 80, 33), papers[k].size);
    }
}

// A booklet prints both sides turned on the short edge: once it is chosen
// the duplex list shows that and takes nothing else, and the job says so.
TEST_F(SheetValues, ABookletShowsTheDuplexItPrints) {
    std::u16string shown;
    bool enabled = true;
    std::vector<BYTE> dm = DocumentSheet({ShowTabWith(4072), ClickOn(4072), ShowTabWith(1009),
                                          [&](HWND m) {
                                              HWND box = Control(m, 1009);
                                              WCHAR text[64] = {};
                                              GetWindowTextW(box, text, 64);
                                              shown = text;
                                              enabled = IsWindowEnabled(box);
                                          },
                                          SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(shown, u"Kort kant");
    EXPECT_FALSE(enabled);
    EXPECT_EQ(Dm(dm).iJFOption, 2);
    EXPECT_EQ(Dm(dm).iDuplex, 2);
    EXPECT_EQ(Dm(dm).dm.dmDuplex, DMDUP_HORIZONTAL);

    // Back to a normal layout, the list takes a choice again.
    dm = DocumentSheet(dm, {ShowTabWith(4070), ClickOn(4070), ShowTabWith(1009), Choose(1009, 0), SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(Dm(dm).iJFOption, 0);
    EXPECT_EQ(Dm(dm).iDuplex, 0);
}

// Values outside what the controls offer, in a DEVMODE given to the sheet,
// come back held to them, and the job has the lines they drive: a density
// past the darkest, a paper type no list has, a stapling below the first,
// a check box's 5, a gutter past its spinner's range.
TEST_F(SheetValues, ValuesFromOutsideAreHeldToWhatTheControlsOffer) {
    std::vector<BYTE> in = Devmode([](DM_AREA &a) {
        a.LightDark = 50;
        a.iMainBodyType = 500;
        a.iStaple = -3;
        a.DraftMode = 5;
        a.iGutter = 9999;
    });
    std::vector<BYTE> dm = DocumentSheet(in, {SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(Dm(dm).LightDark, 6);
    EXPECT_EQ(Dm(dm).iMainBodyType, 0);
    EXPECT_EQ(Dm(dm).iStaple, 1);
    EXPECT_EQ(Dm(dm).DraftMode, 1);
    EXPECT_EQ(Dm(dm).iGutter, 500);
    Job job = Print(dm);
    ASSERT_TRUE(job.printed) << job.error;
    for (const char *line : {"@PJL SET DENSITY=1\r\n", "OID_ATT_DEFAULT_MEDIUM_TYPE \"System-Default\";\r\n",
                             "OID_ATT_FINISHING OID_VAL_GENERIC_NONE;\r\n",
                             "OID_ATT_PRINT_QUALITY OID_VAL_PRINT_QUALITY_DRAFT;\r\n"})
        EXPECT_TRUE(Has(job.stream, line)) << line;

    // What the model itself offers stays as it was.
    dm = DocumentSheet(Devmode([](DM_AREA &) {}), {SheetOk()});
    ASSERT_FALSE(dm.empty());
    const std::vector<BYTE> defaults = Devmode([](DM_AREA &) {});
    EXPECT_EQ(Dm(dm).LightDark, Dm(defaults).LightDark);
    EXPECT_EQ(Dm(dm).iStaple, Dm(defaults).iStaple);
}

// The same values held on the roads that never show the sheet: a DEVMODE
// converted by the library, and one an application prints with at once.
// Each job has every line the sheet's result gives it.
TEST_F(SheetValues, ValuesFromOutsideAreHeldOnEveryRoad) {
    const std::vector<BYTE> in = Devmode([](DM_AREA &a) {
        a.LightDark = 50;
        a.iMainBodyType = 500;
        a.iStaple = -3;
        a.DraftMode = 5;
        a.iGutter = 9999;
    });
    const std::vector<BYTE> shown = DocumentSheet(in, {SheetOk()});
    ASSERT_FALSE(shown.empty());
    Job sheetJob = Print(shown);
    ASSERT_TRUE(sheetJob.printed) << sheetJob.error;

    auto convert = reinterpret_cast<BOOL (*)(LPWSTR, DEVMODEW *, DEVMODEW *, LONG *, DWORD)>(
        GetProcAddress(ui_, "DrvConvertDevMode"));
    ASSERT_NE(convert, nullptr);
    std::u16string name = kPrinter;
    std::vector<BYTE> converted(in.size(), 0), copy = in;
    LONG size = static_cast<LONG>(converted.size());
    ASSERT_TRUE(convert(name.data(), reinterpret_cast<DEVMODEW *>(copy.data()),
                        reinterpret_cast<DEVMODEW *>(converted.data()), &size, CDM_CONVERT));
    EXPECT_EQ(size, static_cast<LONG>(in.size()));
    EXPECT_EQ(Dm(converted).LightDark, 6);
    EXPECT_EQ(Dm(converted).iMainBodyType, 0);
    EXPECT_EQ(Dm(converted).iStaple, 1);
    EXPECT_EQ(Dm(converted).DraftMode, 1);
    EXPECT_EQ(Dm(converted).iGutter, 500);

    for (const auto &[road, dm] : {std::pair{"converted", converted}, std::pair{"printed at once", in}}) {
        Job job = Print(dm);
        ASSERT_TRUE(job.printed) << road << ": " << job.error;
        EXPECT_EQ(Ticket(job.stream), Ticket(sheetJob.stream)) << road;
    }

    // The model's own values are kept, even where a hidden control offers
    // less (the poster overlap's spinner).
    const std::vector<BYTE> defaults = Devmode([](DM_AREA &) {});
    copy = defaults;
    size = static_cast<LONG>(converted.size());
    ASSERT_TRUE(convert(name.data(), reinterpret_cast<DEVMODEW *>(copy.data()),
                        reinterpret_cast<DEVMODEW *>(converted.data()), &size, CDM_CONVERT));
    EXPECT_EQ(Dm(converted).iPosterOverlap, Dm(defaults).iPosterOverlap);
    EXPECT_EQ(Dm(converted).LightDark, Dm(defaults).LightDark);
}

// Printer settings stored outside the device sheet may hold values no
// control offers too (a finisher past the list's entries); they are held
// whatever DEVMODE comes with them, also one with only the public fields
// (another driver's, or an application's own), printed at once or
// converted by the library.
TEST_F(SheetValues, StoredPrinterSettingsAreHeldWhateverDevmodeComesWithThem) {
    StorePrinterSettings([](PS_AREA &ps) { ps.FinisherConfiguration = 9; });
    auto finisher = [](const std::vector<BYTE> &block) {
        return block.size() < Dm(block).iOffsetPS + sizeof(PS_AREA)
                   ? -1
                   : reinterpret_cast<const PS_AREA *>(block.data() + Dm(block).iOffsetPS)->FinisherConfiguration;
    };
    const std::vector<BYTE> own = Devmode([](DM_AREA &) {});
    const std::vector<BYTE> shown = DocumentSheet(own, {SheetOk()});
    ASSERT_FALSE(shown.empty());
    Job sheetJob = Print(shown);
    ASSERT_TRUE(sheetJob.printed) << sheetJob.error;

    std::vector<BYTE> publicOnly(own.begin(), own.begin() + Dm(own).dm.dmSize);
    reinterpret_cast<DEVMODEW *>(publicOnly.data())->dmDriverExtra = 0;
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(publicOnly.data()));
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(finisher(Block(dc)), 2);  // the model's own
    DeleteDC(dc);
    Job job = Print(publicOnly);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_EQ(Ticket(job.stream), Ticket(sheetJob.stream));

    auto convert = reinterpret_cast<BOOL (*)(LPWSTR, DEVMODEW *, DEVMODEW *, LONG *, DWORD)>(
        GetProcAddress(ui_, "DrvConvertDevMode"));
    ASSERT_NE(convert, nullptr);
    std::u16string name = kPrinter;
    std::vector<BYTE> converted(Defaults().size(), 0), copy = publicOnly;
    LONG size = static_cast<LONG>(converted.size());
    ASSERT_TRUE(convert(name.data(), reinterpret_cast<DEVMODEW *>(copy.data()),
                        reinterpret_cast<DEVMODEW *>(converted.data()), &size, CDM_CONVERT));
    EXPECT_EQ(finisher(converted), 2);
    // The printer's own settings, with no DEVMODE stored for it.
    std::fill(converted.begin(), converted.end(), BYTE{0});
    size = static_cast<LONG>(converted.size());
    ASSERT_TRUE(convert(name.data(), nullptr, reinterpret_cast<DEVMODEW *>(converted.data()), &size,
                        CDM_DRIVER_DEFAULT));
    EXPECT_EQ(finisher(converted), 2);
}

}  // namespace
