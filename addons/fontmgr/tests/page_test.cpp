// The font page in the printer's device sheet, headless: fonts installed
// and deleted through the page as jobs whose soft-font downloads are read
// back from the job streams, the database after each step as another
// process reads it, and the font overview printed as a job.
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "fm_fixture.h"
#include "gdi_pages.h"
#include "pcl_reader.h"
#include "plat/fontobj.h"
#include "plat/gdi.h"
#include "plat/memory.h"
#include "plat/process.h"
#include "screen_pages.h"
#include "settings_fields.h"

namespace {

using namespace fmtest;

std::string ReadAll(const std::string &path) {
    std::string bytes;
    plat::store::ReadWholeFile(path, bytes, 64 << 20);
    return bytes;
}

// Runs ov910-properties with the state root of the test; its font engine
// finds the fonts of `fontFolder` too, when one is given.
plat::testing::Outcome RunProperties(std::vector<std::string> args, const std::string &fontFolder = {}) {
    args.insert(args.begin(), OV_PROPERTIES_TOOL);
    if (!fontFolder.empty()) args.insert(args.begin(), {"/usr/bin/env", "OV910_FONT_PATH=" + fontFolder});
    return plat::testing::run(std::move(args));
}

// A face of this computer's DejaVu fonts made into one of the test's own:
// its tables found by tag, its names changed from "DejaVu" to a word of
// as many letters.
class TestFace {
public:
    TestFace(const char *file, const std::string &name)
        : font_(ReadAll(std::string("/usr/share/fonts/truetype/dejavu/") + file)), file_(file) {
        for (unsigned i = 0, n = font_.size() > 12 ? U16(4) : 0; i < n && 12 + 16 * i + 16 <= font_.size(); ++i)
            tables_[font_.substr(12 + 16 * i, 4)] = {U32(12 + 16 * i + 8), U32(12 + 16 * i + 12)};
        const std::string utf16 = Utf16("DejaVu"), to16 = Utf16(name);
        for (const auto &[from, to] : {std::pair{std::string("DejaVu"), name}, std::pair{utf16, to16}})
            for (size_t at = font_.find(from, At("name")); at != std::string::npos && at < At("name") + Length("name");
                 at = font_.find(from, at + 1))
                font_.replace(at, from.size(), to);
        file_.replace(0, 6, name);
    }
    bool Has(std::initializer_list<const char *> tags) const {
        for (const char *t : tags)
            if (!tables_.count(t)) return false;
        return true;
    }
    size_t At(const char *tag) const { return tables_.count(tag) ? tables_.at(tag).first : 0; }
    size_t Length(const char *tag) const { return tables_.count(tag) ? tables_.at(tag).second : 0; }
    unsigned U16(size_t at) const {
        if (at + 1 >= font_.size()) return 0;
        return static_cast<unsigned>(static_cast<BYTE>(font_[at]) << 8 | static_cast<BYTE>(font_[at + 1]));
    }
    unsigned U32(size_t at) const { return U16(at) << 16 | U16(at + 2); }
    // A big-endian value of `bytes` bytes.
    void Put(size_t at, size_t value, int bytes) {
        for (int b = 0; b < bytes && at + b < font_.size(); ++b)
            font_[at + b] = static_cast<char>(value >> (8 * (bytes - 1 - b)));
    }
    // Writes the face into a folder of its own, whose name it answers.
    std::string Write(const std::string &folder) const {
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(plat::store::WriteFileAtomic(folder + "/" + file_, font_.data(), font_.size()));
        return folder;
    }

private:
    static std::string Utf16(const std::string &ascii) {
        std::string out;
        for (char c : ascii) out += std::string{'\0', c};
        return out;
    }
    std::string font_;
    std::string file_;
    std::map<std::string, std::pair<size_t, size_t>> tables_;
};

// The entries of a list in a window dump, as the tool prints them.
std::string DumpedEntries(const std::string &dump, int id) {
    const std::string key = "#" + std::to_string(id) + " ";
    for (size_t at = 0; (at = dump.find(key, at)) != std::string::npos; at += key.size()) {
        const size_t eol = dump.find('\n', at);
        const std::string line = dump.substr(at, eol - at);
        const size_t entries = line.find("entries:");
        if (entries != std::string::npos) return line.substr(entries + 8);
    }
    return "(no list " + std::to_string(id) + ")";
}

std::string Quoted(const std::u16string &s) { return "\"" + plat::to_utf8(s) + "\""; }

// The soft-font id an installed font's description names.
long FontIdOf(const fontdb::FontRecord &r) {
    if (r.cbDescription < 64) return -1;
    unsigned short id;
    std::memcpy(&id, r.description.get() + 62, 2);
    return id;
}

class TwoListPage : public FontManager {
protected:
    // Chooses fonts of a list and clicks a button of the page, in a sheet
    // of its own; the names each list showed before and after.
    struct Shown {
        std::vector<std::u16string> available, installed;
        bool overviewBefore = false, overviewAfter = false;
        bool installEnabled = false, removeEnabled = false;
    };
    Shown Act(int list, const std::vector<std::u16string> &names, int button, bool administrator = true) {
        Shown s;
        ScriptPush([&](HWND sheet) {
            HWND page = FontPage(sheet);
            ASSERT_NE(page, nullptr);
            s.overviewBefore = IsWindowEnabled(GetDlgItem(page, kOverview));
            for (const auto &n : names) EXPECT_TRUE(SelectText(GetDlgItem(page, list), n)) << plat::to_utf8(n);
            s.installEnabled = IsWindowEnabled(GetDlgItem(page, kInstall));
            s.removeEnabled = IsWindowEnabled(GetDlgItem(page, kRemove));
            if (button) {
                EXPECT_TRUE(Click(GetDlgItem(page, button)));
            }
            s.available = Names(page, kAvailable);
            s.installed = Names(page, kInstalled);
            s.overviewAfter = IsWindowEnabled(GetDlgItem(page, kOverview));
            SheetPress(sheet, PSBTN_OK);
        });
        Device(administrator);
        return s;
    }

    // The stored records by name.
    std::map<std::u16string, fontdb::FontRecord> Records() const {
        std::map<std::u16string, fontdb::FontRecord> out;
        for (auto &r : StoredRecords()) out[r.elf.elfFullName] = std::move(r);
        return out;
    }

    // The installed list another process shows.
    static std::string InstalledElsewhere() {
        const plat::testing::Outcome r = RunProperties({"--device", "--fonts", "--tab", "Fonte", "--dump", "--cancel"});
        EXPECT_EQ(r.code, 0) << r.out;
        return DumpedEntries(r.out, kInstalled);
    }

    // Two fonts of this computer to install.
    std::vector<std::u16string> TwoFonts() {
        Shown s = Act(kAvailable, {}, 0);
        EXPECT_GE(s.available.size(), 2u);
        if (s.available.size() < 2) return {};
        return {s.available[0], s.available[1]};
    }
};

// Two fonts installed in one action, then one deleted: each font is a job
// of its own whose stream downloads it (or deletes it) under the id its
// description names, and after each step the database holds what the
// page shows, as this process and another one read it.
TEST_F(TwoListPage, InstallsTwoFontsAndDeletesOne) {
    const std::vector<std::u16string> fonts = TwoFonts();
    ASSERT_EQ(fonts.size(), 2u);
    NewJobs();

    Shown s = Act(kAvailable, fonts, kInstall);
    EXPECT_FALSE(s.overviewBefore);  // nothing installed yet
    EXPECT_TRUE(s.overviewAfter);
    EXPECT_TRUE(s.installEnabled);
    EXPECT_FALSE(s.removeEnabled);
    EXPECT_EQ(s.installed, fonts);

    auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto &f : fonts) {
        ASSERT_TRUE(records.count(f)) << plat::to_utf8(f);
        EXPECT_EQ(records[f].destination, 1u);  // temporary: this model has no destination control
        EXPECT_GT(FontIdOf(records[f]), 0);
    }
    // The item further down the list went first; each job downloads its
    // font's header and characters under the font's id.
    const std::vector<std::string> jobs = NewJobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (size_t j = 0; j < 2; ++j) {
        SCOPED_TRACE(jobs[j]);
        const std::u16string &font = fonts[1 - j];
        pclread::Job job = pclread::Read(ReadAll(jobs[j]));
        EXPECT_EQ(job.error, "");
        ASSERT_EQ(job.headers.size(), 1u);
        EXPECT_EQ(job.headers[0].id, FontIdOf(records[font])) << plat::to_utf8(font);
        pclread::TrueTypeHeader h;
        std::string error;
        EXPECT_TRUE(pclread::DecodeTrueTypeHeader(job.headers[0].bytes, h, error)) << error;
        EXPECT_FALSE(job.chars.empty());
        for (const auto &c : job.chars) EXPECT_EQ(c.fontId, job.headers[0].id);
    }
    EXPECT_EQ(InstalledElsewhere(), " " + Quoted(fonts[0]) + " " + Quoted(fonts[1]));

    // The first one deleted.
    const long deletedId = FontIdOf(records[fonts[0]]);
    s = Act(kInstalled, {fonts[0]}, kRemove);
    EXPECT_TRUE(s.removeEnabled);
    EXPECT_EQ(s.installed, std::vector<std::u16string>{fonts[1]});
    records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records.count(fonts[1]));
    const std::vector<std::string> deleted = NewJobs();
    ASSERT_EQ(deleted.size(), 1u);
    const std::string stream = ReadAll(deleted[0]);
    EXPECT_NE(stream.find("\x1b*c" + std::to_string(deletedId) + "D\x1b*c2F"), std::string::npos);
    EXPECT_TRUE(pclread::Read(stream).headers.empty());
    EXPECT_EQ(InstalledElsewhere(), " " + Quoted(fonts[1]));

    // Opened again, the deleted font is available once more and the
    // installed one is not.
    s = Act(kAvailable, {}, 0);
    EXPECT_EQ(std::count(s.available.begin(), s.available.end(), fonts[0]), 1);
    EXPECT_EQ(std::count(s.available.begin(), s.available.end(), fonts[1]), 0);
    EXPECT_TRUE(NewJobs().empty());
}

// A user who may not change the printer sees the fonts but moves none.
TEST_F(TwoListPage, AReadOnlySheetKeepsBothButtonsDisabled) {
    const std::vector<std::u16string> fonts = TwoFonts();
    ASSERT_EQ(fonts.size(), 2u);
    Shown s = Act(kAvailable, {fonts[0]}, 0, false);
    EXPECT_FALSE(s.installEnabled);
    EXPECT_FALSE(s.removeEnabled);
    EXPECT_TRUE(Records().empty());
}

// A device sheet closed on the font page, the only page it opened, ends
// its request as a sheet whose own pages opened does: the request and
// the settings block it was started on are released, whichever button
// closed it.
TEST_F(TwoListPage, ASheetClosedOnTheFontPageAloneReleasesItsRequest) {
    // The first sheet of the process makes what lives as long as it.
    ScriptPush([](HWND sheet) { SheetPress(sheet, PSBTN_CANCEL); });
    Device();
    for (int button : {PSBTN_OK, PSBTN_CANCEL}) {
        SCOPED_TRACE(button == PSBTN_OK ? "OK" : "cancel");
        const size_t before = plat::GlobalLiveBlocks();
        ScriptPush([&](HWND sheet) {
            ASSERT_NE(FontPage(sheet), nullptr);
            SheetPress(sheet, button);
        });
        Device();
        EXPECT_EQ(plat::GlobalLiveBlocks(), before);
    }
}

// An install whose job cannot be made (the printer's interface library is
// gone) leaves the font available and the database as it was, and says
// why.
TEST_F(TwoListPage, AFailedInstallLeavesTheDatabaseAsItWas) {
    const std::vector<std::u16string> fonts = TwoFonts();
    ASSERT_EQ(fonts.size(), 2u);
    Act(kAvailable, {fonts[0]}, kInstall);
    ASSERT_EQ(Records().size(), 1u);
    NewJobs();

    plat::spooler::PrinterDefinition def;
    ASSERT_TRUE(plat::spooler::GetPrinterDefinition(kPrinter, def));
    def.config_file = u"MISSING.DLL";
    ASSERT_TRUE(plat::spooler::DefinePrinter(def));
    Shown s = Act(kAvailable, {fonts[1]}, kInstall);
    EXPECT_EQ(s.installed, std::vector<std::u16string>{fonts[0]});
    EXPECT_EQ(std::count(s.available.begin(), s.available.end(), fonts[1]), 1);
    auto records = Records();
    EXPECT_EQ(records.size(), 1u);
    EXPECT_TRUE(records.count(fonts[0]));
    EXPECT_TRUE(NewJobs().empty());
    const std::string told = "message box: Fontstyring: Fonten kunne ikke installeres.\n\n" + plat::to_utf8(fonts[1]) +
                             "\n\nDer kunne ikke startes et job på printeren.";
    const std::vector<std::string> log = ScriptLog();
    EXPECT_NE(std::find(log.begin(), log.end(), told), log.end()) << testing::PrintToString(log);
}

// The overview prints a page naming every installed font, after the
// print dialog is confirmed; a cancelled dialog prints nothing.
TEST_F(TwoListPage, TheOverviewNamesEveryInstalledFont) {
    const std::vector<std::u16string> fonts = TwoFonts();
    ASSERT_EQ(fonts.size(), 2u);
    Act(kAvailable, fonts, kInstall);
    NewJobs();
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        ScriptPush([&](HWND sheet) {
            HWND page = FontPage(sheet);
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(Click(GetDlgItem(page, kOverview)));
            SheetPress(sheet, PSBTN_CANCEL);
        });
        ScriptPush([&](HWND dialog) { EXPECT_TRUE(ClickItem(dialog, confirm ? IDOK : IDCANCEL)); });
        Device();
        // The report is journaled: the journal player prints it.
        EXPECT_TRUE(plat::WaitForStartedProcesses(60 * 1000));
        const std::vector<std::string> jobs = NewJobs();
        if (!confirm) {
            EXPECT_TRUE(jobs.empty());
            continue;
        }
        ASSERT_FALSE(jobs.empty());
        const std::string stream = ReadAll(plat::spooler::LastJobFile());
        pclread::Job job = pclread::Read(stream);
        EXPECT_EQ(job.error, "");
        const std::string text = job.Text();
        for (const char *word : {"Fontoversigt - Rapport", "Typefacenavn", "Side", "1"})
            EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
        for (const auto &f : fonts) EXPECT_NE(text.find(plat::to_utf8(f)), std::string::npos) << plat::to_utf8(f);
    }
}

uint32_t Le32(const BYTE *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Installed fonts in use: the database written by the page, read by
// documents printed afterwards and by other pages.
class InstalledFonts : public TwoListPage {
protected:
    // Prints `text` in `face` straight to the printer's language (no
    // journal), as an application prints on the printer; the job read
    // back.
    pclread::Job Print(const char16_t *face, const std::u16string &text, int points = 0) {
        std::vector<BYTE> ps(mcb_->lpDefaultDevmode + mcb_->iDevmodeSize,
                             mcb_->lpDefaultDevmode + mcb_->iSaveDevmodeSize);
        reinterpret_cast<PS_AREA *>(ps.data())->fEnableCharSubst = 0;
        EXPECT_TRUE(ov910tools::StorePrinterSticky(printer_, ps)) << GetLastError();
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
        EXPECT_NE(dc, nullptr) << GetLastError();
        if (!dc) return {};
        LOGFONTW lf{};
        lf.lfHeight = points ? -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72) : -100;
        plat::wcopy(lf.lfFaceName, LF_FACESIZE, face);
        HFONT font = CreateFontIndirectW(&lf);
        DOCINFOW doc{sizeof(DOCINFOW), u"Fonte", nullptr, nullptr, 0};
        EXPECT_GT(StartDocW(dc, &doc), 0);
        EXPECT_GT(StartPage(dc), 0);
        HGDIOBJ old = SelectObject(dc, font);
        EXPECT_TRUE(TextOutW(dc, 300, 300, text.c_str(), static_cast<int>(text.size())));
        SelectObject(dc, old);
        EXPECT_GT(EndPage(dc), 0);
        EXPECT_GT(EndDoc(dc), 0);
        DeleteDC(dc);
        DeleteObject(font);
        NewJobs();
        return pclread::Read(ReadAll(plat::spooler::LastJobFile()));
    }

    // Stores whether documents are journaled: character substitution has a
    // plain job finished on the host.
    void StoreJournaled(bool journaled) {
        std::vector<BYTE> ps(mcb_->lpDefaultDevmode + mcb_->iDevmodeSize,
                             mcb_->lpDefaultDevmode + mcb_->iSaveDevmodeSize);
        reinterpret_cast<PS_AREA *>(ps.data())->fEnableCharSubst = journaled ? 1 : 0;
        EXPECT_TRUE(ov910tools::StorePrinterSticky(printer_, ps)) << GetLastError();
    }

    // The page a printer that holds the fonts installed by `installed`
    // (the install jobs' streams) prints of `line` drawn through GDI, on
    // a raster or vector page (iGraphicsMode), journaled or not; with
    // `graphics`, the graphics print of the line instead (its TrueType
    // face's glyph bitmaps on a raster page).
    pcltest::PclPage PrintedLine(const ov910test::GdiLine &line, const std::string &installed, LONG mode,
                                 bool journaled, bool graphics = false) {
        StoreJournaled(journaled && !graphics);
        std::vector<BYTE> dm(mcb_->lpDefaultDevmode, mcb_->lpDefaultDevmode + mcb_->iDevmodeSize);
        auto *area = reinterpret_cast<DM_AREA *>(dm.data());
        area->iGraphicsMode = graphics ? 0 : mode;
        area->dm.dmTTOption = graphics ? DMTT_BITMAP : DMTT_DOWNLOAD_OUTLINE;
        dm.resize(size_t{area->dm.dmSize} + area->dm.dmDriverExtra);
        const std::string job = ov910test::PrintGdiPage(
            kPrinter, dm, [&](HDC dc) { ov910test::DrawGdiLine(dc, line, graphics); });
        NewJobs();
        return ov910test::PrintedPage(job, installed);
    }

    // The streams of the jobs printed since the last look, in order.
    std::string NewStreams() {
        std::string out;
        for (const std::string &f : NewJobs()) out += ReadAll(f);
        return out;
    }

    // The path of the database the printer data names.
    std::u16string DatabasePath() const {
        WCHAR path[260] = {};
        DWORD type = 0, needed = 0;
        GetPrinterDataW(printer_, u"FontDataBase", &type, reinterpret_cast<BYTE *>(path), sizeof path - 2, &needed);
        return path;
    }
    std::string HostDatabasePath(const std::u16string &suffix = u"") const {
        return plat::store::HostPath(DatabasePath() + suffix);
    }
    // The database kept where the printer data says, in a folder of its
    // own.
    void StoreDatabasePath(const std::u16string &path) {
        const DWORD bytes = static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR));
        const auto *data = reinterpret_cast<const BYTE *>(path.c_str());
        ASSERT_EQ(SetPrinterDataW(printer_, u"FontDataBase", REG_SZ, data, bytes), static_cast<DWORD>(ERROR_SUCCESS));
    }
};

// Two faces of one family whose names hash alike each keep a font id of
// their own, though installed by jobs of their own that know of each other
// only through the database: the second download replaces nothing on the
// printer.
TEST_F(InstalledFonts, TwoFacesOfOneFamilyKeepIdsOfTheirOwn) {
    const std::u16string regular = u"DejaVu Sans", bold = u"DejaVu Sans Bold";
    Act(kAvailable, {regular}, kInstall);
    NewJobs();
    Shown s = Act(kAvailable, {bold}, kInstall);
    EXPECT_EQ(s.installed, (std::vector<std::u16string>{regular, bold}));
    auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    const long first = FontIdOf(records[regular]), second = FontIdOf(records[bold]);
    EXPECT_NE(first, second);
    const std::vector<std::string> jobs = NewJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const std::string stream = ReadAll(jobs[0]);
    pclread::Job job = pclread::Read(stream);
    ASSERT_EQ(job.headers.size(), 1u);
    EXPECT_EQ(job.headers[0].id, second);
    EXPECT_EQ(stream.find("\x1b*c" + std::to_string(first) + "D"), std::string::npos);
}

// Characters an installed font holds no code for on the printer (past its
// first 256) print as the printer's own fonts' missing characters do: in
// the TrueType face of the same request, as the graphics print shows
// them, on both roads, on raster and vector pages.  The default character
// prints by the code it was sent under, not by its place among the font's
// characters (which the break character's swap gives to another
// character); a character the face lacks too prints in the TrueType face,
// as its missing-character glyph.
TEST_F(InstalledFonts, CharactersWithoutACodePrintInTheTrueTypeFace) {
    const std::u16string face = u"DejaVu Sans";
    Act(kAvailable, {face}, kInstall);
    const std::string installed = NewStreams();
    auto records = Records();
    ASSERT_EQ(records.count(face), 1u);
    const fontdb::FontRecord &r = records[face];
    ASSERT_GE(r.cbDescription, 128u);
    IFIMETRICS ifi;
    ASSERT_LE(Le32(r.description.get() + 52) + sizeof ifi, r.cbDescription);
    std::memcpy(&ifi, r.description.get() + Le32(r.description.get() + 52), sizeof ifi);

    const std::u16string beyond = u"A\u20ac\u017d\u017e\u2030\u2122\u201c\u201d\u03a9B";
    const ov910test::GdiLine line{face.c_str(), -100, 0, 300, 300, beyond};
    const pcltest::PclPage graphics = PrintedLine(line, installed, 0, false, true);
    ASSERT_GT(ov910test::MeasureInk(graphics, {300, 300}, 0).count, 5000u);
    for (bool journaled : {false, true}) {
        for (LONG mode : {0, 1}) {
            SCOPED_TRACE(std::string(journaled ? "journaled" : "direct") + (mode ? ", vector" : ", raster"));
            // Each character within a few pixels of the graphics print's (the
            // installed font sets its characters on whole dots).
            EXPECT_LT(ov910test::InkApart(PrintedLine(line, installed, mode, journaled), graphics, 3), 20u);
        }
    }

    // U+4E00, which DejaVu Sans lacks, after the default character and "@".
    const std::u16string text = std::u16string(1, ifi.wcDefaultChar) + u"@\u4e00";
    pclread::Job job = Print(face.c_str(), text);
    // The installed font is selected by its attributes, the TrueType face
    // downloaded for the job by its id.
    std::string codes, trueType;
    for (const pclread::TextRun &run : job.runs) (run.primaryId < 0 ? codes : trueType) += run.bytes;
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_NE(codes[0], codes[1]) << "the default character prints as @";
    EXPECT_EQ(trueType.size(), 1u) << "a character neither font has";
}

// A line with a character neither the installed font nor its TrueType face
// holds prints as the same calls draw it on the screen: that character as
// the face's missing-character glyph, in the room it takes there, and the
// characters after it where they were drawn; on both roads, on raster and
// vector pages.
TEST_F(InstalledFonts, ACharacterNoFaceHoldsTakesTheRoomTheScreenGivesIt) {
    const std::u16string face = u"DejaVu Sans";
    Act(kAvailable, {face}, kInstall);
    const std::string installed = NewStreams();
    const ov910test::GdiLine line{face.c_str(), -100, 0, 300, 300, u"x\u4e2dx \u00e6\u00f8\u00e5"};
    const pcltest::PclPage screen = ov910test::ScreenPage([&](HDC dc) { ov910test::DrawGdiLine(dc, line); });
    ASSERT_GT(ov910test::MeasureInk(screen, {300, 300}, 0).count, 5000u);
    for (bool journaled : {false, true}) {
        for (LONG mode : {0, 1}) {
            SCOPED_TRACE(std::string(journaled ? "journaled" : "direct") + (mode ? ", vector" : ", raster"));
            EXPECT_LT(ov910test::InkApart(PrintedLine(line, installed, mode, journaled), screen, 3), 20u);
        }
    }
}

// A label in an installed font (its turn is one PCL's print directions do
// not reach) whose characters include control codes prints exactly the
// characters drawn, as the graphics print shows them: on both roads, on
// raster and vector pages.
TEST_F(InstalledFonts, ATurnedLabelWithControlCodesPrintsTheCharactersDrawn) {
    const std::u16string face = u"DejaVu Sans";
    Act(kAvailable, {face}, kInstall);
    const std::string installed = NewStreams();
    const POINTL origin{1000, 2000};
    const ov910test::GdiLine line{face.c_str(), -200, 30, origin.x, origin.y, u"Hg size 24"};
    const ov910test::InkExtent want = ov910test::MeasureInk(PrintedLine(line, installed, 0, false, true), origin, 30);
    ASSERT_GT(want.count, 5000u);
    for (bool journaled : {false, true}) {
        for (LONG mode : {0, 1}) {
            SCOPED_TRACE(std::string(journaled ? "journaled" : "direct") + (mode ? ", vector" : ", raster"));
            const ov910test::InkExtent got =
                ov910test::MeasureInk(PrintedLine(line, installed, mode, journaled), origin, 30);
            EXPECT_NEAR(got.alongMin, want.alongMin, 3);
            EXPECT_NEAR(got.alongMax, want.alongMax, 3);
            EXPECT_NEAR(got.acrossMin, want.acrossMin, 2);
            EXPECT_NEAR(got.acrossMax, want.acrossMax, 2);
        }
    }
}

// An install whose download fails part way (a glyph table found damaged
// after the header and many characters have gone out) makes nothing
// permanent on the printer, lists nothing in the database, and says why,
// in a page of another process.
TEST_F(InstalledFonts, AFailedDownloadIsNotMadePermanentAndIsReported) {
    // DejaVu Sans Mono named "Broken Sans Mono", every other glyph of its
    // second half with an outline past 64 KiB.
    TestFace font("DejaVuSansMono.ttf", "Broken");
    ASSERT_TRUE(font.Has({"loca", "glyf", "maxp", "head"}));
    const unsigned glyphs = font.U16(font.At("maxp") + 4);
    const bool longLoca = font.U16(font.At("head") + 50) == 1;
    const size_t huge = std::min<size_t>(font.Length("glyf"), 131070) & ~size_t{1};
    ASSERT_GT(huge, 65535u);
    for (unsigned g = glyphs / 2; g <= glyphs; ++g) {
        const size_t value = (g - glyphs / 2) % 2 ? huge : 0;
        if (longLoca)
            font.Put(font.At("loca") + 4 * g, value, 4);
        else
            font.Put(font.At("loca") + 2 * g, value / 2, 2);
    }
    const std::string folder = font.Write(root_->path() + "/broken-fonts");

    Act(kAvailable, {u"DejaVu Serif"}, kInstall);
    const std::string before = ReadAll(HostDatabasePath());
    NewJobs();
    const plat::testing::Outcome r = RunProperties(
        {"--device", "--fonts", "--tab", "Fonte", "--set", "516=Broken Sans Mono", "--click", "509", "--ok", "--dump",
         "--ok"},
        folder);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("message box: Fontstyring: Fonten kunne ikke installeres.\n\nBroken Sans Mono\n\n"
                         "Printerdriveren kunne ikke gøre fonten til en printerfont."),
              std::string::npos)
        << r.out;
    EXPECT_EQ(DumpedEntries(r.out, kInstalled), " \"DejaVu Serif\"");
    EXPECT_TRUE(ReadAll(HostDatabasePath()) == before);

    const std::vector<std::string> jobs = NewJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const std::string stream = ReadAll(jobs[0]);
    pclread::Job job = pclread::Read(stream);
    ASSERT_EQ(job.headers.size(), 1u);
    EXPECT_GT(job.chars.size(), 100u);  // the damage came late
    EXPECT_EQ(stream.find("\x1b*c5F"), std::string::npos);
}

// A database that cannot be read is moved aside, never overwritten, and
// the page says so; installing then starts a new database.  The same
// happens again with a name of its own.
TEST_F(InstalledFonts, ADamagedDatabaseIsKeptAsideAndANewOneBegins) {
    Act(kAvailable, {u"DejaVu Serif"}, kInstall);
    for (const char16_t *kept : {u".damaged", u".damaged-2"}) {
        SCOPED_TRACE(plat::to_utf8(kept));
        std::string damaged = ReadAll(HostDatabasePath());
        ASSERT_GT(damaged.size(), 20u + 296u);
        damaged.resize(damaged.size() - 10);  // the last description runs past the end
        ASSERT_TRUE(plat::store::WriteFileAtomic(HostDatabasePath(), damaged.data(), damaged.size()));

        // The page says so as it opens; the message box takes the first
        // action.
        const plat::testing::Outcome r =
            RunProperties({"--device", "--fonts", "--ok", "--tab", "Fonte", "--dump", "--cancel"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("message box: Fontstyring: Listen over fonte på printeren kunne ikke læses. Den er "
                             "gemt som\n" + plat::to_utf8(DatabasePath() + kept)),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(ReadAll(HostDatabasePath(kept)) == damaged);

        const std::u16string next = kept == std::u16string(u".damaged") ? u"DejaVu Sans Mono" : u"DejaVu Sans";
        Act(kAvailable, {next}, kInstall);
        EXPECT_EQ(Database(), (Listing{{next, 1u}}));
        EXPECT_TRUE(ReadAll(HostDatabasePath(kept)) == damaged);
    }
}

// Two font pages open at once, in two processes, each install a font:
// the database keeps both, and the page that saved last shows both.
TEST_F(InstalledFonts, TwoPagesOpenAtOnceKeepEachOthersInstalls) {
    const std::u16string mine = u"DejaVu Serif", theirs = u"DejaVu Sans Mono";
    std::vector<std::u16string> shown;
    ScriptPush([&](HWND sheet) {
        HWND page = FontPage(sheet);
        ASSERT_NE(page, nullptr);
        // Another process's page installs a font while this one is open.
        const plat::testing::Outcome r = RunProperties({"--device", "--fonts", "--tab", "Fonte", "--set",
                                                        "516=" + plat::to_utf8(theirs), "--click", "509", "--ok"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(SelectText(GetDlgItem(page, kAvailable), mine));
        EXPECT_TRUE(Click(GetDlgItem(page, kInstall)));
        shown = Names(page, kInstalled);
        SheetPress(sheet, PSBTN_OK);
    });
    Device();
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_EQ(Records().count(mine), 1u);
    EXPECT_EQ(Records().count(theirs), 1u);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::u16string>{theirs, mine}));
    EXPECT_EQ(InstalledElsewhere(), " " + Quoted(theirs) + " " + Quoted(mine));
}

// A database that cannot be saved (its folder gone while the page is
// open) changes nothing on the printer: neither the install nor the
// delete job is sent, the page shows the fonts where they were and says
// why, and the database lists what the printer holds.
TEST_F(InstalledFonts, ADatabaseThatCannotBeSavedChangesNothingOnThePrinter) {
    const std::string folder = plat::store::HostPath(u"C:\\FONTE"), copies = plat::store::HostPath(u"C:\\KOPI");
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(copies);
    const std::u16string path = u"C:\\FONTE\\Tavik OV 910.Fdb";
    StoreDatabasePath(path);
    const std::u16string kept = u"DejaVu Serif", other = u"DejaVu Sans";
    Act(kAvailable, {kept}, kInstall);
    ASSERT_EQ(Database(), (Listing{{kept, 1u}}));
    NewJobs();
    const std::string saved = ReadAll(HostDatabasePath());

    const struct Step {
        int list;
        std::u16string font;
        int button;
        std::string told;
    } steps[] = {
        {kAvailable, other, kInstall,
         "message box: Fontstyring: Fonten kunne ikke installeres.\n\nDejaVu Sans\n\nListen over fonte på printeren "
         "kunne ikke gemmes. Jobbet er ikke sendt til printeren."},
        {kInstalled, kept, kRemove,
         "message box: Fontstyring: Fonten kunne ikke slettes.\n\nDejaVu Serif\n\nListen over fonte på printeren "
         "kunne ikke gemmes. Jobbet er ikke sendt til printeren."},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.told);
        ScriptReset();
        std::vector<std::u16string> installed;
        ScriptPush([&](HWND sheet) {
            HWND page = FontPage(sheet);
            ASSERT_NE(page, nullptr);
            // The folder of the database the page saves to goes; the job's
            // DC finds the printer's fonts in a copy the printer data names
            // meanwhile.
            std::filesystem::copy_file(HostDatabasePath(), copies + "/Tavik OV 910.Fdb",
                                       std::filesystem::copy_options::overwrite_existing);
            StoreDatabasePath(u"C:\\KOPI\\Tavik OV 910.Fdb");
            std::filesystem::rename(folder, folder + "-borte");
            EXPECT_TRUE(SelectText(GetDlgItem(page, step.list), step.font));
            EXPECT_TRUE(Click(GetDlgItem(page, step.button)));
            installed = Names(page, kInstalled);
            std::filesystem::rename(folder + "-borte", folder);
            StoreDatabasePath(path);
            SheetPress(sheet, PSBTN_OK);
        });
        ScriptPush([](HWND box) { EXPECT_TRUE(ClickItem(box, IDOK)); });
        Device();
        EXPECT_EQ(installed, std::vector<std::u16string>{kept});
        const std::vector<std::string> log = ScriptLog();
        EXPECT_NE(std::find(log.begin(), log.end(), step.told), log.end()) << testing::PrintToString(log);
        EXPECT_TRUE(NewJobs().empty());
        EXPECT_EQ(Database(), (Listing{{kept, 1u}}));
        EXPECT_TRUE(ReadAll(HostDatabasePath()) == saved);
    }
}

// Two faces of one family whose names hash alike, installed from two
// pages at the same moment, each keep a font id of their own.
TEST_F(InstalledFonts, TwoFacesInstalledFromTwoPagesAtOnceKeepIdsOfTheirOwn) {
    std::filesystem::create_directories(plat::store::HostPath(u"C:\\FONTE"));
    // The pages start together (each waits at its first step under the
    // store's lock until both have come to it), so their installs meet
    // often but not every time: enough rounds that a clash would show.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        StoreDatabasePath(u"C:\\FONTE\\Runde" + plat::to_u16(std::to_string(round)) + u".Fdb");
        std::vector<std::vector<std::string>> pages;
        for (const char *face : {"DejaVu Sans", "DejaVu Sans Bold"})
            pages.push_back({OV_PROPERTIES_TOOL, "--device", "--fonts", "--tab", "Fonte", "--set",
                             std::string("516=") + face, "--click", "509", "--ok"});
        const std::vector<plat::testing::Outcome> outcomes = plat::testing::run_together_at_store_lock(pages);
        ASSERT_EQ(outcomes.size(), 2u) << "the pages did not both come to a save";
        for (const auto &r : outcomes) ASSERT_EQ(r.code, 0) << r.out;
        auto records = Records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_NE(FontIdOf(records[u"DejaVu Sans"]), FontIdOf(records[u"DejaVu Sans Bold"]));
    }
}

// A fixed-pitch face whose widest glyph is three times as wide as its
// characters, installed on the printer, prints its characters at their
// own pitch: the printer's character cell is as wide as the characters
// advance.
TEST_F(InstalledFonts, AFixedPitchFacePrintsAtThePitchOfItsCharacters) {
    TestFace font("DejaVuSansMono.ttf", "WideVu");
    ASSERT_TRUE(font.Has({"hhea", "hmtx", "head"}));
    const double upem = font.U16(font.At("head") + 18), advance = font.U16(font.At("hmtx"));
    font.Put(font.At("hhea") + 10, 3 * static_cast<size_t>(advance), 2);
    const std::string folder = font.Write(root_->path() + "/wide-fonts");
    const plat::testing::Outcome r = RunProperties(
        {"--device", "--fonts", "--tab", "Fonte", "--set", "516=WideVu Sans Mono", "--click", "509", "--ok"}, folder);
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_EQ(Database(), (Listing{{u"WideVu Sans Mono", 1u}}));
    const std::string installed = NewStreams();

    pclread::Job job = Print(u"WideVu Sans Mono", u"MMMM", 18);
    ASSERT_FALSE(job.runs.empty());
    EXPECT_TRUE(job.headers.empty());  // printed in the installed font
    // The selection's pitch, characters per inch.
    const std::string &selection = job.runs[0].selection;
    const size_t h = selection.find('h'), p = selection.rfind('p', h);
    ASSERT_TRUE(h != std::string::npos && p != std::string::npos) << selection;
    const double pitch = std::strtod(selection.c_str() + p + 1, nullptr);
    EXPECT_NEAR(pitch, 72.0 / (18.0 * advance / upem), 0.1) << selection;

    // The page: the letters as the graphics print of the face they were
    // made from shows them, side by side at the size asked.
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    DeleteDC(dc);
    const double step = 18.0 * dpi / 72 * advance / upem;
    const POINTL origin{300, 600};
    ov910test::GdiLine line{u"DejaVu Sans Mono", -MulDiv(18, dpi, 72), 0, origin.x, origin.y, u"MMMM"};
    const pcltest::PclPage graphics = PrintedLine(line, installed, 0, false, true);
    line.face = u"WideVu Sans Mono";
    for (LONG mode : {0, 1}) {
        SCOPED_TRACE(mode ? "vector" : "raster");
        const pcltest::PclPage page = PrintedLine(line, installed, mode, false);
        const ov910test::InkExtent ink = ov910test::MeasureInk(page, origin, 0);
        ASSERT_GT(ink.count, 5000u);
        EXPECT_GT(ink.alongMax - ink.alongMin, 3 * step);
        EXPECT_LT(ink.alongMax - ink.alongMin, 4 * step);
        EXPECT_LT(ov910test::InkApart(page, graphics, 3), 20u);
    }
}

// Whether a process that `parent` started runs the program of `name`.
bool ChildRuns(pid_t parent, const std::string &name) {
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
        std::string stat = ReadAll(e.path().string() + "/stat");
        // "pid (comm) state ppid ...": the name may hold blanks, the last ")" ends it.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %ld", &ppid) == 1 && ppid == parent &&
            stat.compare(open + 1, close - open - 1, name) == 0)
            return true;
    }
    return false;
}

// A document in an installed font prints in that font, or in its
// substitute once the font is deleted, never in a font the printer no
// longer holds.  The journal player's DC loads the printer's fonts before
// its job takes its place among the printer's jobs: here a delete comes
// in between, as another sheet's may.  This process holds the store's
// lock while the player waits for it to place its job, and deletes the
// font meanwhile (the lock nests on this thread).
TEST_F(InstalledFonts, ADocumentPlacedAfterItsFontIsDeletedPrintsInItsSubstitute) {
    const std::u16string face = u"DejaVu Sans";
    const ov910test::GdiLine line{face.c_str(), -100, 0, 300, 300, u"HELLO WORLD"};
    const pcltest::PclPage graphics = PrintedLine(line, "", 0, false, true);
    ASSERT_GT(ov910test::MeasureInk(graphics, {300, 300}, 0).count, 3000u);
    Act(kAvailable, {face}, kInstall);
    const std::string installed = NewStreams();
    StoreJournaled(true);
    std::vector<BYTE> dm(mcb_->lpDefaultDevmode, mcb_->lpDefaultDevmode + mcb_->iDevmodeSize);
    auto *area = reinterpret_cast<DM_AREA *>(dm.data());
    area->iGraphicsMode = 0;
    area->dm.dmTTOption = DMTT_DOWNLOAD_OUTLINE;
    dm.resize(size_t{area->dm.dmSize} + area->dm.dmDriverExtra);

    // The document's player, once it runs, waits for the store's lock held
    // by this process each time it asks for it, until it has read the
    // font database; the delete runs then.  A player can go past without
    // this process seeing it wait: another document is printed then.
    std::string printer = installed;
    bool placing = false;
    for (int round = 0; round < 8 && !placing; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            alarm(60);
            ov910test::PrintGdiPage(kPrinter, dm, [&](HDC dc) { ov910test::DrawGdiLine(dc, line); });
            _exit(HasFailure() ? 1 : 0);
        }
        auto ended = [child] {
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
        };
        while (!ChildRuns(child, "R38eNQ.EXE") && !ended()) usleep(1000);
        const std::string database = HostDatabasePath();
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(inotify_add_watch(watch, database.substr(0, database.rfind('/')).c_str(), IN_OPEN), 0);
        const std::string name = database.substr(database.rfind('/') + 1);
        bool read = false;
        for (int wait = 0; wait < 100 && !placing; ++wait) {
            {
                plat::store::Lock hold;
                bool waits = false;
                while (!waits && !ended()) {
                    waits = plat::testing::store_lock_waiters() > 0;
                    if (!waits) usleep(2000);
                }
                if (!waits) break;
                alignas(inotify_event) char events[4096];
                for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
                    for (const char *at = events; at < events + n;) {
                        const auto *e = reinterpret_cast<const inotify_event *>(at);
                        read = read || (e->len > 0 && name == e->name);
                        at += sizeof *e + e->len;
                    }
                if (read) {
                    Act(kInstalled, {face}, kRemove);
                    placing = true;
                }
            }
            // The player takes the lock before this process asks again.
            for (int tick = 0; tick < 2000 && plat::testing::store_lock_waiters() > 0; ++tick) usleep(500);
        }
        close(watch);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::vector<std::string> jobs = NewJobs();
        if (!placing) {
            for (const std::string &job : jobs) printer += ReadAll(job);
            continue;
        }
        EXPECT_TRUE(Records().empty());
        // The delete job, then the document's.
        ASSERT_EQ(jobs.size(), 2u);
        const std::string deleted = ReadAll(jobs[0]), document = ReadAll(jobs[1]);
        EXPECT_NE(deleted.find("\x1b*c2F"), std::string::npos);
        EXPECT_LT(ov910test::InkApart(ov910test::PrintedPage(document, printer + deleted), graphics, 3), 20u);
    }
    EXPECT_TRUE(placing) << "no player waited to place its job after reading the fonts";
}

// An application printing without the journal owns its DC: the DC loads
// the printer's installed fonts when it is made, the application selects
// and measures a font, and the job takes its place among the printer's
// jobs only when the document starts.  A delete placed in between reaches
// the printer first: the text in the deleted font prints as the screen
// shows it (the face's own glyphs), never in a font the printer no longer
// holds, on raster and vector pages; a delete of another font leaves the
// document printing in its installed font.
TEST_F(InstalledFonts, ADirectDocumentWhoseFontIsDeletedBeforeItStartsPrintsTheFacesGlyphs) {
    const std::u16string face = u"DejaVu Sans", other = u"DejaVu Serif";
    const ov910test::GdiLine line{face.c_str(), -100, 0, 300, 300, u"HELLO WORLD"};
    const pcltest::PclPage screen = ov910test::ScreenPage([&](HDC dc) { ov910test::DrawGdiLine(dc, line); });
    ASSERT_GT(ov910test::MeasureInk(screen, {300, 300}, 0).count, 3000u);
    Act(kAvailable, {face, other}, kInstall);
    std::string printer = NewStreams();
    ASSERT_EQ(Records().size(), 2u);
    StoreJournaled(false);

    const struct {
        LONG mode;
        std::u16string deleted;
    } cases[] = {{0, other}, {0, face}, {1, face}};
    for (const auto &c : cases) {
        SCOPED_TRACE(plat::to_utf8(c.deleted) + (c.mode ? " deleted, vector" : " deleted, raster"));
        if (!Records().count(face)) {
            Act(kAvailable, {face}, kInstall);
            printer += NewStreams();
        }
        std::vector<BYTE> dm(mcb_->lpDefaultDevmode, mcb_->lpDefaultDevmode + mcb_->iDevmodeSize);
        auto *area = reinterpret_cast<DM_AREA *>(dm.data());
        area->iGraphicsMode = c.mode;
        area->dm.dmTTOption = DMTT_DOWNLOAD_OUTLINE;
        dm.resize(size_t{area->dm.dmSize} + area->dm.dmDriverExtra);
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
        ASSERT_NE(dc, nullptr) << GetLastError();
        HFONT font = CreateFontW(line.height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, line.face);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE extent{};
        EXPECT_TRUE(GetTextExtentPoint32W(dc, line.text.c_str(), static_cast<int>(line.text.size()), &extent));
        EXPECT_GT(extent.cx, 0);

        Act(kInstalled, {c.deleted}, kRemove);
        EXPECT_EQ(Records().count(c.deleted), 0u);

        DOCINFOW doc{sizeof(DOCINFOW), u"Text", nullptr, nullptr, 0};
        EXPECT_GT(StartDocW(dc, &doc), 0) << GetLastError();
        EXPECT_GT(StartPage(dc), 0);
        SetBkMode(dc, TRANSPARENT);
        SetTextAlign(dc, TA_BASELINE | TA_LEFT);
        EXPECT_TRUE(TextOutW(dc, line.x, line.y, line.text.c_str(), static_cast<int>(line.text.size())));
        EXPECT_GT(EndPage(dc), 0);
        EXPECT_GT(EndDoc(dc), 0) << GetLastError();
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(font);

        // The delete job, then the document's.
        const std::vector<std::string> jobs = NewJobs();
        ASSERT_EQ(jobs.size(), 2u);
        const std::string deleted = ReadAll(jobs[0]), document = ReadAll(jobs[1]);
        EXPECT_NE(deleted.find("\x1b*c2F"), std::string::npos);
        printer += deleted;
        EXPECT_LT(ov910test::InkApart(ov910test::PrintedPage(document, printer), screen, 3), 20u);
        if (c.deleted != face) {
            EXPECT_FALSE(pclread::Read(document).Text().empty()) << "printed in its installed font";
        }
        printer += document;
    }
}

// The About box names the font manager by its own string, composed as
// the page's strings are: "Fontinstallation", not the number it names.
TEST_F(InstalledFonts, TheAboutBoxNamesTheFontManager) {
    const plat::testing::Outcome r =
        RunProperties({"--fonts", "--tab", "Om", "--click", "302", "--dump", "--ok", "--cancel"});
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string list = DumpedEntries(r.out, 752);
    EXPECT_NE(list.find("\"Fontinstallation"), std::string::npos) << list;
    EXPECT_EQ(list.find("\"715"), std::string::npos) << list;
}

}  // namespace
