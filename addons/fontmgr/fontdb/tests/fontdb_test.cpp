// The font database file: its exact layout, load and save, damaged files,
// the file class's error codes and the printer's database path.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fontdb.h"
#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "printer_setup.h"

namespace {

using namespace fontdb;

// Checks the font database from both sides: helpers build records and raw file images, and the
// tests compare what save and load make of them with bytes at fixed offsets. The fixture gives
// each test a new state root and an error sink that collects codes in one shared list, so set-up
// clears that list first. A typical test saves records, reads the file back raw, then loads it or
// damages the image and expects a refusal. The derived fixture adds a defined printer and reads or
// plants its stored database path, to test how that path is chosen.
const WCHAR kPath[] = u"C:\\WINDOWS\\system32\\Test.Fdb";

// Global because the sink is a plain function pointer with no context argument. Each entry holds
// the error code and the source line that raised it.
std::vector<std::pair<DWORD, int>> g_raised;
void Sink(DWORD code, int line, const WCHAR *) { g_raised.emplace_back(code, line); }

class FontDb : public ::testing::Test {
protected:
    // The list outlives a single test, so it is cleared before the sink is set; otherwise
    // g_raised.front() could be an error from an earlier test.
    void SetUp() override {
        root_ = std::make_unique<plat::testing::ScopedStateRoot>();
        g_raised.clear();
        SetFontFileErrorSink(Sink);
    }
    // The sink is process-wide and is taken out before the root goes, so errors raised later are
    // not added to the list.
    void TearDown() override {
        SetFontFileErrorSink(nullptr);
        root_.reset();
    }

    // Fields not set here stay zero, as do the tails of the face names, which lets the round-trip
    // test compare whole ENUMLOGFONTW structures with memcmp. An empty description leaves the
    // pointer null and the length 0.
    static FontRecord Font(const char16_t *face, DWORD dest, std::vector<BYTE> description) {
        FontRecord r;
        plat::wcopy(r.elf.elfLogFont.lfFaceName, LF_FACESIZE, face);
        plat::wcopy(r.elf.elfFullName, LF_FULLFACESIZE, face);
        r.elf.elfLogFont.lfHeight = -13;
        r.destination = dest;
        r.cbDescription = static_cast<DWORD>(description.size());
        if (!description.empty()) {
            r.description.reset(new BYTE[description.size()]);
            std::memcpy(r.description.get(), description.data(), description.size());
        }
        return r;
    }

    // Reads the raw file without FontFile or the loader, so the layout checks do not rest on the
    // reading code under test.
    static std::string Bytes(const WCHAR *path = kPath) {
        std::string out;
        plat::store::ReadWholeFile(plat::store::HostPath(path), out, 1 << 20);
        return out;
    }
    // A failed ASSERT here returns from this helper only; the calling test runs on with the
    // failure recorded.
    static void Put(const std::string &image, const WCHAR *path = kPath) {
        ASSERT_TRUE(plat::store::WriteFileAtomic(plat::store::HostPath(path), image.data(),
                                                 image.size()));
    }
    // The files of the database's folder whose names begin with its own.
    static std::vector<std::string> FilesOfItsName() {
        // The iterator throws when the folder is missing, so something must have been created
        // there first. Only names are compared, so a symbolic link is listed like a file, and
        // sorting is needed because directory order is unspecified.
        const std::filesystem::path db = plat::store::HostPath(kPath);
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(db.parent_path()))
            if (e.path().filename().string().rfind(db.filename().string(), 0) == 0)
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Copies with memcpy because record offsets need not be aligned. It takes host byte order,
    // which matches the file on a little-endian machine, and does not check bounds: at + 4 must
    // lie within the string, so tests assert the size first.
    static DWORD U32(const std::string &s, size_t at) {
        DWORD v = 0;
        std::memcpy(&v, s.data() + at, 4);
        return v;
    }

    std::unique_ptr<plat::testing::ScopedStateRoot> root_;
};

TEST_F(FontDb, EmptyDatabaseIsTheBareHeader) {
    // A null record pointer is valid together with a count of 0.
    ASSERT_TRUE(SaveFontDatabase(kPath, nullptr, 0));
    const std::string s = Bytes();
    ASSERT_EQ(s.size(), 20u);
    EXPECT_EQ(U32(s, 0), 0u);
    EXPECT_EQ(U32(s, 4), 20u);   // end
    EXPECT_EQ(U32(s, 8), 20u);   // start
    EXPECT_EQ(U32(s, 12), 0u);   // first record
    EXPECT_EQ(s.substr(16), "FONT");
    std::vector<FontRecord> got;
    // A database with no records loads successfully with an empty list, unlike a missing file,
    // which fails.
    ASSERT_TRUE(LoadFontDatabase(kPath, got));
    EXPECT_TRUE(got.empty());
}

TEST_F(FontDb, RecordsLieBehindEachOtherAndLinkInOrder) {
    FontRecord fonts[2] = {Font(u"Alpha", FDB_DEST_DISK, {1, 2, 3, 4}),
                           Font(u"Beta", FDB_DEST_FLASH, {9, 8, 7, 6})};
    ASSERT_TRUE(SaveFontDatabase(kPath, fonts, 2));
    const std::string s = Bytes();
    // A 4-byte description takes 300 bytes; the second record follows.
    ASSERT_EQ(s.size(), 620u);
    EXPECT_EQ(U32(s, 4), 620u);
    EXPECT_EQ(U32(s, 12), 20u);
    EXPECT_EQ(U32(s, 20), 320u);  // first links to second
    EXPECT_EQ(U32(s, 24), 4u);
    // The destination is the last field of the 296-byte head: 4 bytes of next, 4 of length and 284
    // of ENUMLOGFONTW put it at 292. The description follows at 20 + 296 = 316.
    EXPECT_EQ(U32(s, 20 + 292), FDB_DEST_DISK);
    EXPECT_EQ(s.substr(316, 4), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(U32(s, 320), 0u);  // the last
    EXPECT_EQ(U32(s, 320 + 292), FDB_DEST_FLASH);
}

TEST_F(FontDb, RoundTripKeepsOnlyFontsOnThePrinter) {
    std::vector<BYTE> big(5000);
    // The factor 7 is odd, so each run of 256 bytes holds every byte value once and a shifted or
    // cut copy shows up. Index 37 gives 259, stored as 3.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i * 7);
    FontRecord fonts[5] = {Font(u"Kept one", FDB_DEST_TEMPORARY, big),
                           Font(u"Not on printer", FDB_DEST_NONE, {1}),
                           Font(u"Pending", FDB_DEST_PENDING, {2}),
                           Font(u"Tiny", FDB_DEST_DISK, {}),
                           Font(u"Kept two", FDB_DEST_FLASH, {5, 6})};
    ASSERT_TRUE(SaveFontDatabase(kPath, fonts, 5));
    std::vector<FontRecord> got;
    ASSERT_TRUE(LoadFontDatabase(kPath, got));
    ASSERT_EQ(got.size(), 3u);
    // Indexes 1 and 2 are left out on saving because their destinations are 0 and 0xFFFF; the
    // others keep their order.
    const FontRecord *want[3] = {&fonts[0], &fonts[3], &fonts[4]};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::memcmp(&got[i].elf, &want[i]->elf, sizeof(ENUMLOGFONTW)), 0);
        EXPECT_EQ(got[i].destination, want[i]->destination);
        ASSERT_EQ(got[i].cbDescription, want[i]->cbDescription);
        // The record without a description may hold a null pointer, which memcmp must not be given
        // even for a length of 0.
        if (got[i].cbDescription != 0) {
            EXPECT_EQ(std::memcmp(got[i].description.get(), want[i]->description.get(),
                                  got[i].cbDescription),
                      0);
        }
    }
    // An empty description still takes the least space of 12 bytes
    // beyond the head: its successor starts 296 bytes behind it.
    const std::string s = Bytes();
    // The first record takes 296 + 5000 bytes from offset 20, so the second starts at 5316. Its
    // head alone exceeds the 12-byte minimum, so no padding is added and the third starts at 5612.
    const DWORD second = U32(s, 20);
    EXPECT_EQ(U32(s, second), second + 296);
    EXPECT_EQ(CheckFontDatabaseImage(reinterpret_cast<const BYTE *>(s.data()), s.size()), 3);
}

// Damaged files are refused whole: the caller's list stays as it was.
struct Damage {
    const char *what;
    // Edits a copy of the sound image in place. The lambdas capture nothing, so they convert to
    // this plain function pointer.
    void (*apply)(std::string &s);
};

// Overwrites four bytes without growing the string, so the offset must lie at least four bytes
// before its end.
void SetU32(std::string &s, size_t at, DWORD v) { std::memcpy(s.data() + at, &v, 4); }

// The offsets fit the 620-byte image of two records at 20 and 320, each with a 4-byte description.
// Bytes 4, 8 and 12 are the header's end, start and first record; 24 and 324 are the description
// lengths. A first record at 400 would need 696 bytes for its head alone. The length 0xFFFFFFF0
// tests overflow: 20 + 296 + 0xFFFFFFF0 wraps to 300 in 32 bits, which would look as if it fitted.
const Damage kDamages[] = {
    {"wrong magic", [](std::string &s) { s[16] = 'X'; }},
    {"shorter than a header", [](std::string &s) { s.resize(12); }},
    {"record area before the header's end", [](std::string &s) { SetU32(s, 8, 4); }},
    {"end before start", [](std::string &s) { SetU32(s, 4, 10); }},
    {"first record past the end", [](std::string &s) { SetU32(s, 12, 5000); }},
    {"first record head cut off", [](std::string &s) { SetU32(s, 12, 400); }},
    {"first record inside the header", [](std::string &s) { SetU32(s, 12, 4); }},
    {"description runs past the end", [](std::string &s) { SetU32(s, 324, 400); }},
    {"description length wraps", [](std::string &s) { SetU32(s, 24, 0xFFFFFFF0); }},
    {"next points back to the first", [](std::string &s) { SetU32(s, 320, 20); }},
    {"next points to itself", [](std::string &s) { SetU32(s, 320, 320); }},
    {"next inside the record", [](std::string &s) { SetU32(s, 20, 100); }},
    {"next past the end", [](std::string &s) { SetU32(s, 320, 0x7FFFFF00); }},
    {"file cut inside the last description", [](std::string &s) { s.resize(s.size() - 2); }},
};

TEST_F(FontDb, DamagedFilesAreRefusedWhole) {
    FontRecord fonts[2] = {Font(u"Alpha", FDB_DEST_DISK, {1, 2, 3, 4}),
                           Font(u"Beta", FDB_DEST_FLASH, {9, 8, 7, 6})};
    ASSERT_TRUE(SaveFontDatabase(kPath, fonts, 2));
    const std::string good = Bytes();
    for (const Damage &d : kDamages) {
        SCOPED_TRACE(d.what);
        // Each case starts from the sound image, so damages do not add up and a refusal belongs to
        // one change alone.
        std::string bad = good;
        d.apply(bad);
        Put(bad);
        std::vector<FontRecord> got;
        // A record already in the list shows whether a refused load cleared it or added to it.
        got.push_back(Font(u"Sentinel", FDB_DEST_DISK, {42}));
        // Each round expects the same error code, so the one left by the round before must be
        // wiped or it could pass for this round's.
        SetLastError(0);
        EXPECT_FALSE(LoadFontDatabase(kPath, got));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].cbDescription, 1u);
        // The in-memory check must give the same verdict as the loader; the fuzzer relies on the
        // two agreeing.
        EXPECT_EQ(CheckFontDatabaseImage(reinterpret_cast<const BYTE *>(bad.data()), bad.size()),
                  -1);
    }
    std::vector<FontRecord> got;
    EXPECT_FALSE(LoadFontDatabase(u"C:\\missing.Fdb", got));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FontDb, FailedSaveKeepsTheOldDatabase) {
    FontRecord one[1] = {Font(u"Old", FDB_DEST_DISK, {1, 2, 3})};
    ASSERT_TRUE(SaveFontDatabase(kPath, one, 1));
    const std::string before = Bytes();
    // A description the format cannot hold fails the save half-way.
    FontRecord two[2] = {Font(u"New", FDB_DEST_DISK, {4}), Font(u"Huge", FDB_DEST_DISK, {5})};
    // Only one byte lies behind the pointer, so the save has to refuse the length before copying.
    // Adding the 296-byte head in 32 bits would wrap to 280, a size that looks harmless.
    two[1].cbDescription = 0xFFFFFFF0;
    EXPECT_FALSE(SaveFontDatabase(kPath, two, 2));
    EXPECT_EQ(Bytes(), before);
    // The abandoned working file must be gone as well, not just the old database unchanged.
    EXPECT_EQ(FilesOfItsName(), std::vector<std::string>{"Test.Fdb"});
}

// The save writes a new file of its own beside the database: a link
// planted under any name it could take is not followed, and the file the
// link names is left as it was.
TEST_F(FontDb, ASaveFollowsNoLinkPlantedBesideTheDatabase) {
    const std::string db = plat::store::HostPath(kPath);
    // The name the next file made beside the database takes: as a file
    // made now and given up shows it, with a serial one further on.
    std::string next;
    {
        FontFile probe;
        ASSERT_TRUE(probe.Create(kPath, 0));
        for (const std::string &name : FilesOfItsName())
            if (name.rfind("Test.Fdb.~", 0) == 0) next = name;
        // Abandoning makes Close drop the working file, so the probe leaves no database and frees
        // its name.
        probe.Abandon();
        probe.Close(FALSE);
    }
    const size_t dot = next.rfind('.');
    ASSERT_NE(dot, std::string::npos) << next;
    // The number after the last dot is the serial. If the probe's name ended in .7, the save would
    // try .8 next, and the loop below plants links at .8 to .27.
    const unsigned serial = static_cast<unsigned>(std::stoul(next.substr(dot + 1))) + 1;
    // Links under the old fixed name and the next names the save tries.
    std::vector<std::string> links = {"Test.Fdb.new"};
    for (unsigned n = serial; n < serial + 20; ++n) links.push_back(next.substr(0, dot + 1) + std::to_string(n));
    const std::filesystem::path folder = std::filesystem::path(db).parent_path();
    for (size_t i = 0; i < links.size(); ++i) {
        const std::string target = root_->path() + "/elsewhere" + std::to_string(i);
        // Each link gets an existing target with known content, so a save that wrote through a
        // link would change that target's "keep".
        ASSERT_TRUE(plat::store::WriteFileAtomic(target, "keep", 4));
        ASSERT_EQ(symlink(target.c_str(), (folder / links[i]).c_str()), 0);
    }
    FontRecord one[1] = {Font(u"Sikker", FDB_DEST_DISK, {1, 2, 3})};
    ASSERT_TRUE(SaveFontDatabase(kPath, one, 1));
    for (size_t i = 0; i < links.size(); ++i) {
        std::string kept;
        ASSERT_TRUE(plat::store::ReadWholeFile(root_->path() + "/elsewhere" + std::to_string(i), kept, 1 << 20));
        EXPECT_EQ(kept, "keep") << links[i];
    }
    std::vector<FontRecord> got;
    ASSERT_TRUE(LoadFontDatabase(kPath, got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(plat::to_utf8(got[0].elf.elfFullName), "Sikker");
    // Nothing of the save is left behind but the database.
    links.push_back("Test.Fdb");
    std::sort(links.begin(), links.end());
    EXPECT_EQ(FilesOfItsName(), links);
}

TEST_F(FontDb, FileClassRaisesItsCodes) {
    FontFile f;
    BYTE b[4] = {};
    // A file object that has not been opened still has a printable name for error reports.
    EXPECT_STREQ(plat::to_utf8(f.Name()).c_str(), "closed-file");
    EXPECT_FALSE(f.Read(b, 4, 0));
    EXPECT_EQ(f.LastErrorCode(), static_cast<DWORD>(FFE_NOT_OPEN));
    EXPECT_FALSE(f.Write(b, 4, 0));
    EXPECT_EQ(f.LastErrorCode(), static_cast<DWORD>(FFE_NOT_WRITABLE));
    EXPECT_EQ(f.Allocate(10), 0u);
    EXPECT_EQ(f.LastErrorCode(), static_cast<DWORD>(FFE_NOT_WRITABLE));

    ASSERT_TRUE(SaveFontDatabase(kPath, nullptr, 0));
    ASSERT_TRUE(f.Open(kPath, 1));
    EXPECT_FALSE(f.Write(b, 4, 0));
    EXPECT_EQ(f.LastErrorCode(), static_cast<DWORD>(FFE_READ_ONLY));
    // Refusing the second Open leaves the first one in force: the reads that follow still work on
    // the open file.
    EXPECT_FALSE(f.Open(kPath, 1));  // already in use
    EXPECT_EQ(f.LastErrorCode(), static_cast<DWORD>(FFE_NESTED));
    // The empty database has 20 bytes, so only 2 of the 4 asked for remain at offset 18.
    EXPECT_FALSE(f.Read(b, 4, 18));  // runs past the end
    EXPECT_EQ(f.LastErrorCode(), static_cast<DWORD>(FFE_SHORT));
    ASSERT_TRUE(f.Open(kPath, 1) || f.IsOpen());
    EXPECT_TRUE(f.Close(FALSE));
    ASSERT_TRUE(f.Open(kPath, 1));
    EXPECT_TRUE(f.Close(FALSE));
    EXPECT_FALSE(f.Read(b, 4, 0));  // opened before: a closed file
    EXPECT_EQ(f.LastErrorCode(), static_cast<DWORD>(FFE_CLOSED));

    EXPECT_FALSE(f.Open(u"C:\\none.Fdb", 1));
    EXPECT_EQ(f.LastErrorCode(), static_cast<DWORD>(FFE_OPEN));
    // The text is exactly 20 bytes, as long as a header, so it is refused for its content and not
    // for being short.
    Put("NOT A FONT DATABASE!", u"C:\\other.Fdb");
    EXPECT_FALSE(f.Open(u"C:\\other.Fdb", 2));
    EXPECT_EQ(f.LastErrorCode(), static_cast<DWORD>(FFE_WRONG_TYPE));
    EXPECT_FALSE(f.IsOpen());
    // Every code went to the reporter, with the line that raised it.
    ASSERT_FALSE(g_raised.empty());
    EXPECT_EQ(g_raised.front().first, static_cast<DWORD>(FFE_NOT_OPEN));
    EXPECT_GT(g_raised.front().second, 0);
}

TEST_F(FontDb, AllocateGrowsTheFileAndLinksByHand) {
    FontFile f;
    ASSERT_TRUE(f.Create(kPath, 8));
    EXPECT_EQ(f.Header().dwStart, 28u);
    // The 3 bytes asked for are raised to 12, so the next space starts at 28 + 12 = 40 and the one
    // after it ends at 140.
    EXPECT_EQ(f.Allocate(3), 28u);   // at least 12 bytes
    EXPECT_EQ(f.Allocate(100), 40u);
    EXPECT_EQ(f.Header().dwEnd, 140u);
    EXPECT_EQ(f.Size(), 140u);
    EXPECT_TRUE(f.SetFirstRecord(40));
    // The header changes reach the file through Close(TRUE), and a created file takes its final
    // name only then, so the bytes are read afterwards.
    EXPECT_TRUE(f.Close(TRUE));
    const std::string s = Bytes();
    ASSERT_EQ(s.size(), 140u);
    EXPECT_EQ(U32(s, 4), 140u);
    EXPECT_EQ(U32(s, 8), 28u);
    EXPECT_EQ(U32(s, 12), 40u);
}

// The printer's database path.
class FontDbPath : public FontDb {
protected:
    void SetUp() override {
        // The base set-up goes first so that the state root exists before the printer is defined.
        FontDb::SetUp();
        Define(u"Office/OV 910");
    }
    static void Define(const char16_t *name) {
        plat::spooler::PrinterDefinition def = ov910tools::Ov910Definition(name, "");
        def.config_file.clear();
        ASSERT_TRUE(plat::spooler::DefinePrinter(def)) << GetLastError();
    }
    // Answers "?" when the printer cannot be opened and an empty string when the value cannot be
    // read, so the two failures can be told apart.
    static std::u16string Stored(const char16_t *printer) {
        HANDLE h = nullptr;
        if (!OpenPrinterW(printer, &h, nullptr))
            return u"?";
        WCHAR buf[300] = {};
        DWORD type = 0, needed = 0;
        const DWORD r = GetPrinterDataW(h, u"FontDataBase", &type,
                                        reinterpret_cast<BYTE *>(buf), sizeof buf, &needed);
        ClosePrinter(h);
        return r == ERROR_SUCCESS ? std::u16string(buf) : std::u16string();
    }
    // Changing printer data needs administer access, hence the explicit defaults. The size is in
    // bytes and includes the terminator: 17 characters make 36 bytes.
    static void Store(const char16_t *printer, const char16_t *path) {
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
        ASSERT_TRUE(OpenPrinterW(printer, &h, &d));
        SetPrinterDataW(h, u"FontDataBase", REG_SZ, reinterpret_cast<const BYTE *>(path),
                        static_cast<DWORD>((plat::wlen(path) + 1) * 2));
        ClosePrinter(h);
    }
    // Copies the path before freeing it, and turns a null answer into an empty string.
    static std::u16string Path(const char16_t *printer, const char16_t *subdir) {
        WCHAR *p = GetFontDataBasePath(printer, subdir);
        std::u16string s = p != nullptr ? std::u16string(p) : std::u16string();
        FreeFontDataBasePath(p);
        return s;
    }
};

TEST_F(FontDbPath, MadeFromThePrinterNameAndStored) {
    EXPECT_EQ(Path(u"Office/OV 910", nullptr), u"C:\\WINDOWS\\system32\\Office_OV 910.Fdb");
    EXPECT_EQ(Stored(u"Office/OV 910"), u"C:\\WINDOWS\\system32\\Office_OV 910.Fdb");
    // Taken from printer data from then on.
    Store(u"Office/OV 910", u"C:\\fonts\\Mine.fdb");
    EXPECT_EQ(Path(u"Office/OV 910", u"Fonts"), u"C:\\fonts\\Mine.fdb");
}

TEST_F(FontDbPath, ModelSubfolderIsMadeWhenMissing) {
    EXPECT_EQ(Path(u"Office/OV 910", u"TvkFonts"),
              u"C:\\WINDOWS\\system32\\TvkFonts\\Office_OV 910.Fdb");
    EXPECT_NE(GetFileAttributesW(u"C:\\WINDOWS\\system32\\TvkFonts") & FILE_ATTRIBUTE_DIRECTORY,
              0u);
}

TEST_F(FontDbPath, StoredPathToAnotherFileIsReplaced) {
    const std::string other = "precious data, not a font database";
    Put(other, u"C:\\precious.txt");
    Put(other, u"C:\\precious.Fdb");
    // Three reasons for refusal: a wrong extension, the right extension on a file that is no
    // database, and a folder. Each time a new path is made and stored over the bad one.
    for (const char16_t *bad : {u"C:\\precious.txt", u"C:\\precious.Fdb", u"C:\\WINDOWS"}) {
        SCOPED_TRACE(plat::to_utf8(bad));
        Store(u"Office/OV 910", bad);
        EXPECT_EQ(Path(u"Office/OV 910", nullptr), u"C:\\WINDOWS\\system32\\Office_OV 910.Fdb");
        EXPECT_EQ(Stored(u"Office/OV 910"), u"C:\\WINDOWS\\system32\\Office_OV 910.Fdb");
    }
    // Refusing a path must not touch the file it names.
    EXPECT_EQ(Bytes(u"C:\\precious.txt"), other);
    EXPECT_EQ(Bytes(u"C:\\precious.Fdb"), other);
    EXPECT_EQ(Path(u"No such printer", nullptr), u"");
}

}  // namespace
