/*
 * Drives a Win32-style print spooler through its public calls and checks return codes, last errors
 * and the files left on disk. A fixture gives each test its own state root with one printer in it,
 * administered by alice; tests open handles on that printer, store printer data and run jobs from
 * StartDocPrinterW through WritePrinter to EndDocPrinter. State lives in files under the root, so
 * forked processes see the same printer, job numbers and locks. Tests with several processes order
 * their steps by one-byte messages over pipes, and children report by exit status or pipe, as a
 * gtest failure raised in a child would not reach the parent.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/testing.h"

namespace {

using plat::spooler::PrinterDefinition;

// The name of the one printer the fixture defines. A lookup in other letter case must still give
// back this spelling.
constexpr const char16_t *kName = u"Tavik OV 910";

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so comparing
// the result with expected text also catches a missing file.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The spool folder's files but the record of the last job.
std::set<std::string> spool_files() {
    // A set, because directory iteration has no fixed order and the tests compare the result with
    // a literal.
    std::set<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(plat::store::SpoolFolder()))
        if (e.path().filename() != "LASTJOB") out.insert(e.path().filename().string());
    return out;
}

// A job of the document `doc` begun on the printer and `text` written to
// it; nullptr where a step fails.
HANDLE start_writing(const char16_t *doc, const char *text) {
    // The right to use the printer is enough for printing; no administration is asked for.
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE h = nullptr;
    DOC_INFO_1W info{const_cast<LPWSTR>(doc), nullptr, nullptr};
    DWORD written = 0;
    // The steps run left to right and stop at the first that fails. On success the job is still
    // open: the caller has to write on and end it, or leave it cut off on purpose.
    return OpenPrinterW(kName, &h, &d) && StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info)) &&
                   WritePrinter(h, const_cast<char *>(text), static_cast<DWORD>(strlen(text)), &written)
               ? h
               : nullptr;
}

// A DEVMODE of 236 bytes: 220 of the public structure and 16 of driver data behind it. The spooler
// checks that the two sizes in the head add up to the length of the vector, so all three numbers
// must change together.
std::vector<BYTE> sample_devmode() {
    std::vector<BYTE> dm(220 + 16, 0);
    DEVMODEW head{};
    plat::wcopy(head.dmDeviceName, CCHDEVICENAME, u"9xx PCL5e");
    head.dmSpecVersion = DM_SPECVERSION;
    head.dmSize = 220;
    head.dmDriverExtra = 16;
    memcpy(dm.data(), &head, sizeof head);
    // Offset 230 lies in the driver data, which runs from 220 to 235. This nonzero byte makes a
    // comparison fail if a copy stops at dmSize.
    dm[230] = 0x5a;
    return dm;
}

// Common ground of the tests: a fresh state root and one defined printer. gtest builds a new
// object for each test, so job numbers start at 1 again in each, which tests expecting names such
// as 00002.SPL rely on.
class Spooler : public ::testing::Test {
protected:
    // A member rather than a local of SetUp: the root has to exist before the printer is defined
    // and last until the test body is done. The tests act as alice until as_user names someone
    // else.
    plat::testing::ScopedStateRoot root{"alice"};

    void SetUp() override {
        PrinterDefinition def;
        def.name = kName;
        def.driver_name = u"9xx PCL5e";
        def.driver_folder = OV_DRIVER_DIR;
        def.driver_file = u"R38eNK.DLL";
        def.config_file = u"R38eNU.DLL";
        def.port = u"LPT1:";
        def.devmode = sample_devmode();
        // Alice alone is listed, so any other user name, bob for one, gets a plain user's rights.
        def.administrators = {"alice"};
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // printer.
        ASSERT_TRUE(plat::spooler::DefinePrinter(def));
    }

    // Opens the fixture's printer with the given rights; the caller closes the handle. It uses
    // EXPECT because gtest's ASSERT macros need a function returning void. Within the tests this
    // name hides the POSIX call, which is therefore written ::open.
    HANDLE open(DWORD access) {
        PRINTER_DEFAULTSW d{nullptr, nullptr, access};
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(kName, &h, &d));
        return h;
    }

    // Changes the user for printers opened from now on. Handles opened earlier keep the rights
    // they were given, which the printer data test uses to hold an administrator's and a user's
    // handle side by side.
    void as_user(const char *user) { setenv("OV910_USER", user, 1); }
};

TEST_F(Spooler, DefinitionsRoundTrip) {
    PrinterDefinition got;
    // Looked up in other letter case than it was defined with: names match without regard to case.
    ASSERT_TRUE(plat::spooler::GetPrinterDefinition(u"TAVIK ov 910", got));
    EXPECT_EQ(got.name, kName);
    EXPECT_EQ(got.driver_folder, OV_DRIVER_DIR);
    EXPECT_EQ(got.driver_file, u"R38eNK.DLL");
    EXPECT_EQ(got.config_file, u"R38eNU.DLL");
    EXPECT_EQ(got.port, u"LPT1:");
    EXPECT_EQ(got.devmode, sample_devmode());
    EXPECT_EQ(got.administrators, std::vector<std::string>{"alice"});
    EXPECT_EQ(plat::spooler::ListPrinters(), std::vector<std::u16string>{kName});

    PrinterDefinition bad = got;
    // An empty name and names holding a comma or an exclamation mark are refused. The rest of the
    // definition is a valid one, so the name alone causes the error.
    for (const char16_t *name : {u"", u"a,b", u"a!b"}) {
        bad.name = name;
        EXPECT_FALSE(plat::spooler::DefinePrinter(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    }
    bad.name = u"Other";
    // The head still claims 220 + 16 = 236 bytes while the vector now holds 235.
    bad.devmode.pop_back();  // sizes no longer add up
    EXPECT_FALSE(plat::spooler::DefinePrinter(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Redefinition keeps the printer data; removal takes it along.
    HANDLE h = open(PRINTER_ALL_ACCESS);
    DWORD v = 748, type = 0, needed = 0;
    ASSERT_EQ(SetPrinterDataW(h, u"PrinterDataSize", REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), 0u);
    // Only the port changes. The handle stays open across the redefinition and must go on working
    // for the read below.
    got.port = u"LPT2:";
    ASSERT_TRUE(plat::spooler::DefinePrinter(got));
    // Cleared first, so that 748 can only come back from the store.
    v = 0;
    EXPECT_EQ(GetPrinterDataW(h, u"PrinterDataSize", &type, reinterpret_cast<BYTE *>(&v), 4, &needed), 0u);
    EXPECT_EQ(v, 748u);
    ClosePrinter(h);
    ASSERT_TRUE(plat::spooler::RemovePrinter(kName));
    // The first call took the printer away, so the second finds nothing to remove.
    EXPECT_FALSE(plat::spooler::RemovePrinter(kName));
    // The same name defined again must start without printer data; a value surviving here would
    // mean that removal left the old data behind.
    ASSERT_TRUE(plat::spooler::DefinePrinter(got));
    h = open(PRINTER_ACCESS_USE);
    EXPECT_EQ(GetPrinterDataW(h, u"PrinterDataSize", &type, reinterpret_cast<BYTE *>(&v), 4, &needed),
              ERROR_FILE_NOT_FOUND);
    ClosePrinter(h);
}

TEST_F(Spooler, OpeningChecksTheUsersRights) {
    // One attempt to open the printer. Where with_defaults is false a null pointer is passed and
    // access plays no part. Bob may use and read but gets nothing that includes administration,
    // and "Alice" is refused because user names, unlike printer names, are compared with regard to
    // case.
    struct Case {
        const char *user;
        bool with_defaults;
        DWORD access;
        bool ok;
    } cases[] = {
        {"alice", true, PRINTER_ALL_ACCESS, true},   {"alice", true, PRINTER_ACCESS_ADMINISTER, true},
        {"bob", true, PRINTER_ACCESS_USE, true},     {"bob", false, 0, true},
        {"bob", true, 0, true},                      {"bob", true, GENERIC_READ, true},
        {"bob", true, PRINTER_ALL_ACCESS, false},    {"bob", true, PRINTER_ACCESS_ADMINISTER, false},
        {"bob", true, GENERIC_ALL, false},           {"Alice", true, PRINTER_ALL_ACCESS, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.access));
        as_user(c.user);
        PRINTER_DEFAULTSW d{nullptr, nullptr, c.access};
        // Starts as a non-null value, so finding nullptr after a refusal proves that the call
        // cleared it.
        HANDLE h = reinterpret_cast<HANDLE>(1);
        // Keeps an error left by the case before from passing for this one's.
        SetLastError(0);
        EXPECT_EQ(OpenPrinterW(kName, &h, c.with_defaults ? &d : nullptr), c.ok ? TRUE : FALSE);
        if (c.ok) {
            EXPECT_TRUE(ClosePrinter(h));
        } else {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
    }
    HANDLE h;
    // An unknown name and a null name end in the same error. No rights are asked for here, so this
    // is not the refusal tested above.
    EXPECT_FALSE(OpenPrinterW(u"No Such Printer", &h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_FALSE(OpenPrinterW(nullptr, &h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(Spooler, HandlesAreSmallIdsAndBadOnesAreRefused) {
    HANDLE h = open(PRINTER_ACCESS_USE);
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    EXPECT_NE(v, 0u);
    // The value is cut to 32 bits and widened again with its sign. A small id such as 5 comes back
    // as 5, whereas a pointer such as 0x7f0000001000 would come back as 0x1000.
    EXPECT_EQ(v, static_cast<uintptr_t>(static_cast<int32_t>(v)));  // survives a 32-bit settings field
    ASSERT_TRUE(ClosePrinter(h));

    // The first entry was valid until a moment ago: an id must stop working with ClosePrinter. The
    // others are null, a number that was not handed out, and the Win32 value for an invalid
    // handle.
    HANDLE bad[] = {h, nullptr, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x42)), INVALID_HANDLE_VALUE};
    for (HANDLE b : bad) {
        DWORD needed = 0, written = 0;
        BYTE buf[8];
        SetLastError(0);
        EXPECT_FALSE(ClosePrinter(b));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GetPrinterW(b, 2, buf, sizeof buf, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        // The printer data calls return the error code itself, while the calls around them return
        // zero or FALSE and leave the code in GetLastError; hence the two styles of check.
        EXPECT_EQ(GetPrinterDataW(b, u"x", nullptr, buf, 8, &needed), ERROR_INVALID_HANDLE);
        EXPECT_EQ(EngGetPrinterData(b, u"x", nullptr, buf, 8, &needed), ERROR_INVALID_HANDLE);
        EXPECT_EQ(SetPrinterDataW(b, u"x", REG_BINARY, buf, 8), ERROR_INVALID_HANDLE);
        // A well-formed document, so that the handle is the only thing that can be refused.
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
        EXPECT_EQ(StartDocPrinterW(b, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(EngWritePrinter(b, buf, 8, &written));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(EndDocPrinter(b));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST_F(Spooler, GetPrinterLaysOutLevelTwo) {
    HANDLE h = open(PRINTER_ACCESS_USE);
    DWORD needed = 0;
    // The usual first call of a pair: no buffer, only the question how many bytes the answer
    // takes.
    EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The structure and the 236 bytes of DEVMODE are not all of it, as the strings are laid out in
    // the same block.
    ASSERT_GT(needed, sizeof(PRINTER_INFO_2W) + 236);
    // Sixteen bytes more than needed, all set to 0xcc, so that a write just past the end can be
    // seen afterwards.
    std::vector<BYTE> buf(needed + 16, 0xcc);
    DWORD again = 0;
    // One byte short must fail as a whole and report the same size as the first call.
    EXPECT_FALSE(GetPrinterW(h, 2, buf.data(), needed - 1, &again));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(again, needed);
    // The size is right this time, so only the level can be at fault.
    EXPECT_FALSE(GetPrinterW(h, 1, buf.data(), needed, &again));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);

    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &again));
    auto *info = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
    // True if the pointer starts within the bytes reported as needed. The caller has a single
    // buffer to keep and release, so no pointer of the structure may lead elsewhere.
    auto inside = [&](const void *p) {
        return p >= buf.data() && p < buf.data() + needed;
    };
    for (LPWSTR s : {info->pPrinterName, info->pPortName, info->pDriverName, info->pShareName, info->pDatatype})
        EXPECT_TRUE(inside(s));
    EXPECT_EQ(std::u16string(info->pPrinterName), kName);
    EXPECT_EQ(std::u16string(info->pPortName), u"LPT1:");
    EXPECT_EQ(std::u16string(info->pDriverName), u"9xx PCL5e");
    EXPECT_EQ(std::u16string(info->pDatatype), u"RAW");
    EXPECT_EQ(info->pServerName, nullptr);
    ASSERT_NE(info->pDevMode, nullptr);
    EXPECT_TRUE(inside(info->pDevMode));
    // Compares all 236 bytes, which takes in the driver data behind the public part.
    EXPECT_EQ(memcmp(info->pDevMode, sample_devmode().data(), 236), 0);
    EXPECT_EQ(info->pDevMode->dmSize + info->pDevMode->dmDriverExtra, 236);
    EXPECT_EQ(buf[needed], 0xcc);  // nothing written past the size needed
    ClosePrinter(h);

    // Without a default DEVMODE there is none to lay out.
    PrinterDefinition def;
    ASSERT_TRUE(plat::spooler::GetPrinterDefinition(kName, def));
    // An empty DEVMODE is a valid definition, unlike one whose sizes disagree.
    def.devmode.clear();
    ASSERT_TRUE(plat::spooler::DefinePrinter(def));
    h = open(PRINTER_ACCESS_USE);
    ASSERT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
    // The size is asked again after the redefinition, because the block without a DEVMODE need not
    // be as large as the one before.
    buf.assign(needed, 0);
    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W *>(buf.data())->pDevMode, nullptr);
    ClosePrinter(h);
}

// Each read of a value reads the printer's data: filled as far as it takes,
// the data stays within what the registry remembers, so reads of a small
// value do not read the whole over and over.
TEST_F(Spooler, PrinterDataFilledToItsLimitIsNotReadAtEachRead) {
    HANDLE admin = open(PRINTER_ALL_ACCESS);
    DWORD v = 7, type = 0, needed = 0;
    ASSERT_EQ(SetPrinterDataW(admin, u"Small", REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), 0u);
    // A value of 1 MiB, large enough that reading it even once stands out in the byte count below.
    const std::vector<BYTE> big(1u << 20, 'm');
    ASSERT_EQ(SetPrinterDataW(admin, u"Overlays", REG_BINARY, big.data(), static_cast<DWORD>(big.size())), 0u);
    // The largest second value taken: what is refused leaves the last one
    // taken stored.
    DWORD taken = 0, refused = static_cast<DWORD>(big.size()) + 1;
    // A binary search: taken is the largest size accepted so far and refused the smallest known
    // not to work, so the loop ends when they are neighbours. Refused starts one past the length
    // of the buffer, which keeps every size tried within it. The first try is 1048577 / 2 = 524288
    // bytes.
    while (refused - taken > 1) {
        const DWORD size = taken + (refused - taken) / 2;
        (SetPrinterDataW(admin, u"Papers", REG_BINARY, big.data(), size) == 0 ? taken : refused) = size;
    }
    // Zero would mean that no second value was accepted at all, and the data would not be filled
    // to its limit.
    ASSERT_GT(taken, 0u);
    // A key file just written is remembered only once its times have
    // settled.
    usleep(200'000);
    // This read comes before counting starts: it may have to load the data from disk, and the
    // reads in the loop then profit from it.
    ASSERT_EQ(GetPrinterDataW(admin, u"Small", &type, reinterpret_cast<BYTE *>(&v), 4, &needed), 0u);
    const uint64_t before = plat::testing::bytes_read();
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(GetPrinterDataW(admin, u"Small", &type, reinterpret_cast<BYTE *>(&v), 4, &needed), 0u);
    // The eight reads together must stay below 1 MiB. Reading the stored data again even once
    // would exceed that, as it holds the big value.
    EXPECT_LT(plat::testing::bytes_read() - before, big.size());
    EXPECT_EQ(v, 7u);
    ClosePrinter(admin);
}

TEST_F(Spooler, PrinterDataSizeQueriesMissingValuesAndRights) {
    HANDLE admin = open(PRINTER_ALL_ACCESS);
    std::vector<BYTE> chunk(748);
    // Gives neighbouring bytes different values and repeats only after 256 bytes, so a shifted or
    // shortened copy does not compare equal. Byte 37, for instance, is 259 cut to 3.
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<BYTE>(i * 7);
    DWORD size = 748;
    ASSERT_EQ(SetPrinterDataW(admin, u"PrinterDataSize", REG_DWORD, reinterpret_cast<BYTE *>(&size), 4), 0u);
    ASSERT_EQ(SetPrinterDataW(admin, u"PrinterData", REG_BINARY, chunk.data(), 748), 0u);

    // The administrator's handle above stays open and keeps its rights; only the handle opened
    // next is bob's.
    as_user("bob");
    HANDLE user = open(PRINTER_ACCESS_USE);
    // Both entry points must answer alike, so each check runs through either function.
    for (auto get : {&GetPrinterDataW, &EngGetPrinterData}) {
        DWORD type = 0, needed = 0;
        // A question for the size alone answers ERROR_MORE_DATA, not the ERROR_INSUFFICIENT_BUFFER
        // of GetPrinterW. The 100-byte buffer below gets the same answer as no buffer.
        EXPECT_EQ(get(user, u"PrinterData", &type, nullptr, 0, &needed), ERROR_MORE_DATA);
        EXPECT_EQ(needed, 748u);
        std::vector<BYTE> buf(748);
        EXPECT_EQ(get(user, u"PrinterData", &type, buf.data(), 100, &needed), ERROR_MORE_DATA);
        // Value names, too, are found without regard to case.
        EXPECT_EQ(get(user, u"printerdata", &type, buf.data(), 748, &needed), 0u);
        EXPECT_EQ(type, REG_BINARY);
        EXPECT_EQ(needed, 748u);
        EXPECT_EQ(buf, chunk);
        // A longer name that begins with a stored one is a different value.
        EXPECT_EQ(get(user, u"PrinterData_1", &type, buf.data(), 748, &needed), ERROR_FILE_NOT_FOUND);
    }
    // Writing printer data is administration.
    EXPECT_EQ(SetPrinterDataW(user, u"PrinterData", REG_BINARY, chunk.data(), 10), ERROR_ACCESS_DENIED);
    EXPECT_EQ(EngSetPrinterData(user, u"PrinterData", REG_BINARY, chunk.data(), 10), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DeletePrinterDataW(user, u"PrinterData"), ERROR_ACCESS_DENIED);
    // Works although the user is bob by now: rights are settled when a handle is opened, not at
    // each call. The refused deletion before it must have left the value in place for this one to
    // succeed.
    EXPECT_EQ(DeletePrinterDataW(admin, u"PrinterData"), 0u);
    EXPECT_EQ(DeletePrinterDataW(admin, u"PrinterData"), ERROR_FILE_NOT_FOUND);
    DWORD needed = 0;
    // The type pointer may be null. The user's older handle sees at once that the value was
    // deleted through another handle.
    EXPECT_EQ(GetPrinterDataW(user, u"PrinterData", nullptr, nullptr, 0, &needed), ERROR_FILE_NOT_FOUND);
    ClosePrinter(user);
    ClosePrinter(admin);
}

TEST_F(Spooler, PrinterDataThatCannotBeReadIsAnErrorAndTheLastError) {
    HANDLE admin = open(PRINTER_ALL_ACCESS);
    DWORD size = 748, needed = 0, type = 0;
    ASSERT_EQ(SetPrinterDataW(admin, u"PrinterDataSize", REG_DWORD, reinterpret_cast<BYTE *>(&size), 4), 0u);
    // Damage the stored values: the key holding them is the file that names them.
    const std::u16string wide = u"PrinterDataSize";
    // Names are stored as UTF-16, so the search is for the raw bytes of the name: 15 characters,
    // 30 bytes.
    const std::string name(reinterpret_cast<const char *>(wide.data()), wide.size() * 2);
    std::string damaged;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root.path() + "/registry"))
        if (e.path().filename() == "key.dat" && slurp(e.path()).find(name) != std::string::npos) damaged = e.path();
    // Without a file found, the writes below would damage nothing and the test would say nothing
    // about damaged data.
    ASSERT_FALSE(damaged.empty());
    // The temporary stream is closed at the end of this statement, so the damage is on disk before
    // the next call reads.
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << "not a key";
    SetLastError(0);
    DWORD got = GetPrinterDataW(admin, u"PrinterDataSize", &type, reinterpret_cast<BYTE *>(&size), 4, &needed);
    // Any error will do, but it must be both returned and set as the last error. The last error is
    // cleared before each call so that an old one cannot stand in for it.
    EXPECT_NE(got, 0u);
    EXPECT_EQ(GetLastError(), got);
    SetLastError(0);
    got = SetPrinterDataW(admin, u"PrinterDataSize", REG_DWORD, reinterpret_cast<BYTE *>(&size), 4);
    EXPECT_NE(got, 0u);
    EXPECT_EQ(GetLastError(), got);
    EXPECT_EQ(slurp(damaged), "not a key");  // a damaged store is never overwritten
    ClosePrinter(admin);
}

TEST_F(Spooler, AnotherProcessSeesThePrinterData) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child uses no gtest checks and leaves by _exit, which skips the exit handlers and
    // buffers it inherited from the test program. Its exit status is its only report.
    if (child == 0) {
        PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE h = nullptr;
        // The size passed below is that of the whole array: 25 characters and the ending zero, 26
        // units or 52 bytes. Storing the zero is what lets the parent read the value back as a
        // finished string.
        const char16_t file[] = u"C:\\WINDOWS\\system32\\x.Fdb";
        bool ok = OpenPrinterW(kName, &h, &d) &&
                  SetPrinterDataW(h, u"FontDataBase", REG_SZ, reinterpret_cast<const BYTE *>(file), sizeof file) == 0 &&
                  ClosePrinter(h);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // The child must have ended before the parent reads, or the value might not be there yet.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    HANDLE h = open(PRINTER_ACCESS_USE);
    WCHAR buf[64];
    DWORD type = 0, needed = 0;
    ASSERT_EQ(GetPrinterDataW(h, u"FontDataBase", &type, reinterpret_cast<BYTE *>(buf), sizeof buf, &needed), 0u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::u16string(buf), u"C:\\WINDOWS\\system32\\x.Fdb");
    ClosePrinter(h);
}

TEST_F(Spooler, JobsGoToSpoolFiles) {
    HANDLE h = open(PRINTER_ACCESS_USE);
    DWORD written = 0;
    // Without a job begun on the handle there is nothing to write to and nothing to end; both
    // calls say so with the same error.
    EXPECT_FALSE(EngWritePrinter(h, const_cast<char *>("x"), 1, &written));
    EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
    EXPECT_FALSE(EndDocPrinter(h));
    EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);

    // The data type is written in other letter case than the "RAW" that GetPrinterW reports, and
    // is taken all the same.
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Report"), nullptr, const_cast<LPWSTR>(u"Raw")};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(id, 0u);
    // A handle carries one job at a time. The refused start must not disturb the first job, which
    // the writes below continue.
    EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_STATE);
    // Nine bytes: the escape character and the eight characters after it.
    ASSERT_TRUE(EngWritePrinter(h, const_cast<char *>("\x1b%-12345X"), 9, &written));
    EXPECT_EQ(written, 9u);
    ASSERT_TRUE(WritePrinter(h, const_cast<char *>("@PJL\r\n"), 6, &written));
    // Until its end the job is written under a name that says it is not
    // whole; then it takes the job's name.
    std::string file = plat::spooler::JobFile(h);
    // Long enough for any 32-bit id: a slash, ten digits, four characters of ending and the zero
    // make 16.
    char name[16];
    snprintf(name, sizeof name, "/%05u.SPL", id);
    EXPECT_EQ(file, plat::store::SpoolFolder() + name + ".part");
    EXPECT_FALSE(std::filesystem::exists(plat::store::SpoolFolder() + name));
    ASSERT_TRUE(EndDocPrinter(h));
    file = plat::store::SpoolFolder() + name;
    // The job is known as the last one under its final name, without the ending it had while it
    // was being written.
    EXPECT_EQ(plat::spooler::LastJobFile(), file);
    EXPECT_EQ(slurp(file), "\x1b%-12345X@PJL\r\n");
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));

    // A spool file left behind under the next number is not reused.
    snprintf(name, sizeof name, "/%05u.SPL", id + 1);
    std::ofstream(plat::store::SpoolFolder() + name) << "old";
    DWORD second = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_EQ(second, id + 2);
    EXPECT_EQ(slurp(plat::store::SpoolFolder() + name), "old");
    // Asked for before the abort, while the handle still has a job to name.
    std::string second_file = plat::spooler::JobFile(h);
    ASSERT_TRUE(AbortPrinter(h));
    EXPECT_EQ(GetFileAttributesW(plat::to_u16(second_file).c_str()), INVALID_FILE_ATTRIBUTES);

    DOC_INFO_1W emf{const_cast<LPWSTR>(u"x"), nullptr, const_cast<LPWSTR>(u"NT EMF 1.008")};
    // The refusal comes at the start of the document, so no job is left open on the handle.
    EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&emf)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATATYPE);
    ClosePrinter(h);
}

TEST_F(Spooler, FoldersOfTheRootThatAreLinksAreRefused) {
    namespace fs = std::filesystem;
    // mkdtemp writes the name it chose over the X characters, so this has to be a writable array,
    // not a pointer to a literal.
    char outside_pattern[] = "/tmp/ov910-outside-XXXXXX";
    ASSERT_NE(mkdtemp(outside_pattern), nullptr);
    const fs::path outside = outside_pattern;
    // What a user of the store writes: a job, a machine-wide value, a file
    // on the drive.
    auto write_all = [&] {
        // Results are not checked here, since which of the calls fails depends on the folder
        // replaced. The loop judges by what has arrived in the outside folder.
        PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
        HANDLE h = nullptr;
        if (OpenPrinterW(kName, &h, &d)) {
            DOC_INFO_1W doc{const_cast<LPWSTR>(u"Report"), nullptr, const_cast<LPWSTR>(u"Raw")};
            DWORD written = 0;
            if (StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc))) {
                WritePrinter(h, const_cast<char *>("job"), 3, &written);
                EndDocPrinter(h);
            }
            ClosePrinter(h);
        }
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tvk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) ==
            0) {
            DWORD v = 1;
            RegSetValueExW(k, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), 4);
            RegCloseKey(k);
        }
        HANDLE f = CreateFileW(u"C:\\WINDOWS\\file.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    };
    // Each turn puts a link to the outside folder in the place of the spool folder, the
    // machine-wide registry hive or the whole drive, and puts the real folder back at the end. The
    // last turn depends on that, as the spool folder lies inside the drive.
    for (const char *folder : {"drives/c/WINDOWS/system32/spool/PRINTERS", "registry/HKLM", "drives/c"}) {
        SCOPED_TRACE(folder);
        const fs::path inside = fs::path(root.path()) / folder;
        // Makes sure there is a folder to move aside, whether or not the store has created it by
        // now.
        fs::create_directories(inside);
        fs::rename(inside, inside.string() + ".real");
        fs::create_directory_symlink(outside, inside);
        write_all();
        // Not a fatal check: the real folder still has to be put back for the turns that follow.
        EXPECT_TRUE(fs::is_empty(outside));
        // Removes the link itself, not the folder it points to.
        fs::remove(inside);
        fs::rename(inside.string() + ".real", inside);
    }
    // A folder of the drive on the way to a file is no link either.
    fs::create_directory_symlink(outside, fs::path(root.path()) / "drives/c/out");
    // Here the link is in the middle of a path, not one of the store's own folders, and opening a
    // file behind it is refused as well.
    EXPECT_EQ(CreateFileW(u"C:\\out\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_empty(outside));
    // Put back, everything lands inside again.
    write_all();
    // Shows that the refusals came from the links alone: the same calls now print a job inside the
    // root.
    EXPECT_NE(plat::spooler::LastJobFile().find(root.path()), std::string::npos);
    fs::remove_all(outside);
}

TEST_F(Spooler, OutputFilesFromTheDocumentOrThePort) {
    HANDLE h = open(PRINTER_ACCESS_USE);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"j"), const_cast<LPWSTR>(u"C:\\WINDOWS\\TEMP\\T9K1.TMP"), nullptr};
    // The output file is given as a Windows path; the checks below look for it in the host folder
    // that stands for the temporary folder.
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, const_cast<char *>("journal"), 7, &written));
    ASSERT_TRUE(EndDocPrinter(h));
    EXPECT_EQ(plat::spooler::LastJobFile(), plat::store::TempFolder() + "/T9K1.TMP");
    EXPECT_EQ(slurp(plat::store::TempFolder() + "/T9K1.TMP"), "journal");

    // A port that names a file takes every job without an output of its own;
    // "FILE:" as the output is a port, not a file.
    PrinterDefinition def;
    ASSERT_TRUE(plat::spooler::GetPrinterDefinition(kName, def));
    def.port = u"C:\\out\\job.prn";
    // The folder is made first, as the port's file is to be created in it.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\out", nullptr));
    // The handle was opened before this change, yet its next jobs follow the new port: the port is
    // looked up when a job starts.
    ASSERT_TRUE(plat::spooler::DefinePrinter(def));
    doc.pOutputFile = const_cast<LPWSTR>(u"FILE:");
    // The second text is shorter on purpose. Were the file not emptied first, "second" over "first
    // job" would leave "secondjob".
    for (const char *text : {"first job", "second"}) {
        ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
        ASSERT_TRUE(WritePrinter(h, const_cast<char *>(text), static_cast<DWORD>(strlen(text)), &written));
        ASSERT_TRUE(EndDocPrinter(h));
        EXPECT_EQ(slurp(root.path() + "/drives/c/out/job.prn"), text);
    }
    ClosePrinter(h);
}

// Jobs of two processes on one output file, whether the port names it or
// both documents do: the second waits for the first to end, so the file
// holds one whole job.  A thread whose own job has the file would wait for
// itself: its second job is refused instead, until the first has ended.
TEST_F(Spooler, JobsOnOneOutputFileGoOneAfterAnother) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\out", nullptr));
    // The waiting jobs are counted on the host's file, so the Windows path is translated once
    // here.
    const std::string file = plat::store::HostPath(u"C:\\out\\job.prn");
    struct Case {
        const char *what;
        const char16_t *port;
        const char16_t *output;
    } cases[] = {
        {"the port names the file", u"C:\\out\\job.prn", nullptr},
        {"the documents name it", u"LPT1:", u"C:\\out\\job.prn"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PrinterDefinition def;
        ASSERT_TRUE(plat::spooler::GetPrinterDefinition(kName, def));
        def.port = c.port;
        ASSERT_TRUE(plat::spooler::DefinePrinter(def));
        // Opens the printer and starts the job in the process that calls it, so each child has a
        // handle of its own. The call does not return while another process's job has the output
        // file.
        auto start = [&] {
            PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
            HANDLE h = nullptr;
            DOC_INFO_1W doc{const_cast<LPWSTR>(u"Both"), const_cast<LPWSTR>(c.output), nullptr};
            return OpenPrinterW(kName, &h, &d) && StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)) ? h : nullptr;
        };
        auto write_text = [](HANDLE h, const char *text) {
            DWORD written = 0;
            return WritePrinter(h, const_cast<char *>(text), static_cast<DWORD>(strlen(text)), &written) != FALSE;
        };
        // One pipe tells the parent that the first job holds the file, the other tells the first
        // child to go on.
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t first = fork();
        if (first == 0) {
            HANDLE h = start();
            char b = 0;
            // The byte is sent only after the job has begun and written something, so the second
            // child is sure to find the file taken.
            bool ok = h && write_text(h, "first job, ") && write(ready[1], "r", 1) == 1 && read(go[0], &b, 1) == 1 &&
                      write_text(h, "whole") && EndDocPrinter(h);
            _exit(ok ? 0 : 1);
        }
        // With the parent's writing end closed, the read below returns 0 if the first child dies
        // early, instead of waiting for ever.
        close(ready[1]);
        close(go[0]);
        char b = 0;
        ASSERT_EQ(read(ready[0], &b, 1), 1);
        pid_t second = fork();
        if (second == 0) {
            HANDLE h = start();
            _exit(h && write_text(h, "second job, whole") && EndDocPrinter(h) ? 0 : 1);
        }
        // The first job goes on once the second has ended or waits for it.
        int status = 0;
        pid_t ended = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Leaves the loop when the second child has ended, when it is seen waiting for the file's
        // lock, or after a minute. The first job is released in any case, so a failure shows up in
        // the checks and not as a hang.
        while ((ended = waitpid(second, &status, WNOHANG)) == 0 && plat::testing::file_lock_waiters(file) < 1 &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(write(go[1], "g", 1), 1);
        int first_status = 0;
        ASSERT_EQ(waitpid(first, &first_status, 0), first);
        // A child already collected in the loop cannot be waited for again; its status is kept
        // from there.
        if (ended == 0) {
            ASSERT_EQ(waitpid(second, &status, 0), second);
        }
        EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The second job begins only after the first has ended and replaces its text. Anything of
        // "first job, whole" in the file would mean that the two had overlapped.
        EXPECT_EQ(slurp(file), "second job, whole");
        close(ready[0]);
        close(go[1]);
    }

    // Two handles of one thread. Waiting would never end here, because the thread that would wait
    // is the one that has to end the first job.
    HANDLE one = open(PRINTER_ACCESS_USE), other = open(PRINTER_ACCESS_USE);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Same thread"), const_cast<LPWSTR>(u"C:\\out\\job.prn"), nullptr};
    ASSERT_NE(StartDocPrinterW(one, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    EXPECT_EQ(StartDocPrinterW(other, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_STATE);
    ASSERT_TRUE(EndDocPrinter(one));
    ASSERT_NE(StartDocPrinterW(other, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    ASSERT_TRUE(EndDocPrinter(other));
    ClosePrinter(one);
    ClosePrinter(other);
}

// An output file is free for the next job once its job has ended, also
// while a child the program made by fork during the job lives on: the
// child shares the job's descriptor, and with it the file's lock.
TEST_F(Spooler, AnOutputFileIsFreeOnceItsJobEndsThoughAForkedChildLivesOn) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\out", nullptr));
    const std::string file = plat::store::HostPath(u"C:\\out\\job.prn");
    HANDLE h = open(PRINTER_ACCESS_USE);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Forked"), const_cast<LPWSTR>(u"C:\\out\\job.prn"), nullptr};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // Forked after the job has begun, so the child holds a copy of the descriptor. A lock made by
    // flock belongs to the open file both copies share, so closing the parent's copy alone would
    // not release it.
    const pid_t child = fork();
    if (child == 0) {
        char b = 0;
        _exit(read(go[0], &b, 1) == 1 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    EXPECT_TRUE(EndDocPrinter(h));
    // A separate open of the file, whose lock request conflicts with any lock still held, even one
    // of this same process. LOCK_NB turns a wait into a failure.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    const bool lock_free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    // Not fatal, so that the child is still told to end and is collected.
    EXPECT_TRUE(lock_free);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ClosePrinter(h);
    for (int p : {go[0], go[1]}) close(p);
}

// A job that waits for its output file lets go of the store's lock its
// caller holds until it has the file, and holds it again from then on:
// the job printing there may need that lock before it ends (a journal
// player checking the printer's fonts, a font job saving its database),
// and everything else that stores state would wait with it.
TEST_F(Spooler, AJobWaitingForItsOutputFileHoldsNoStoreLock) {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\out", nullptr));
    const std::string file = plat::store::HostPath(u"C:\\out\\job.prn");
    PrinterDefinition def;
    ASSERT_TRUE(plat::spooler::GetPrinterDefinition(kName, def));
    def.port = u"C:\\out\\job.prn";
    ASSERT_TRUE(plat::spooler::DefinePrinter(def));
    // Runs one job and calls before_end between the write and the end of the document, that is,
    // while the job has its output file. The callback's answer decides whether the job is ended.
    auto print = [&](const char *text, const std::function<bool()> &before_end) {
        HANDLE h = open(PRINTER_ACCESS_USE);
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"Waiting"), nullptr, nullptr};
        DWORD written = 0;
        return h && StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)) != 0 &&
               WritePrinter(h, const_cast<char *>(text), static_cast<DWORD>(strlen(text)), &written) &&
               before_end() && EndDocPrinter(h);
    };
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t printing = fork();
    if (printing == 0) {
        char b = 0;
        // Stays inside its job, holding the output file, until the parent sends a byte.
        _exit(print("first job", [&] { return write(ready[1], "r", 1) == 1 && read(go[0], &b, 1) == 1; }) ? 0 : 1);
    }
    char b = 0;
    ASSERT_EQ(read(ready[0], &b, 1), 1);
    // Whether the store's lock is free, as another process finds it.
    auto store_lock_free = [&] {
        // Opened anew for each question, so the request also conflicts with a lock the asking
        // process itself holds; the waiting child depends on this to see its own lock. Closing the
        // descriptor drops a lock the probe obtained.
        const int store = ::open((root.path() + "/.lock").c_str(), O_RDWR | O_CLOEXEC);
        const bool free_now = store >= 0 && flock(store, LOCK_EX | LOCK_NB) == 0;
        if (store >= 0) close(store);
        return free_now;
    };
    const pid_t waiting = fork();
    if (waiting == 0) {
        // The caller holds the lock again, at every level, once its job
        // has the file.
        plat::store::Lock outer;
        bool ok;
        {
            // A second level inside the first: waiting for the output file has to let go of both,
            // and both have to be restored.
            plat::store::Lock inner;
            // The callback runs once the wait is over and the job has the file, and by then the
            // store's lock must be taken again.
            ok = inner.held() && print("second job, whole", [&] { return !store_lock_free(); });
        }
        // The inner level has ended here, so what keeps the lock now is the outer one.
        _exit(ok && !store_lock_free() ? 0 : 1);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The store's lock is worth testing only once the second job is really waiting; tested
    // earlier, it might be free because that child had not yet started, or held because it had not
    // yet begun to wait.
    while (plat::testing::file_lock_waiters(file) < 1 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(plat::testing::file_lock_waiters(file), 1);
    EXPECT_TRUE(store_lock_free());

    ASSERT_EQ(write(go[1], "g", 1), 1);
    // In this order, as the waiting job cannot end before the printing one.
    for (pid_t child : {printing, waiting}) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(slurp(file), "second job, whole");
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

TEST_F(Spooler, AnInjectedShortWriteFails) {
    // The limit is taken over by a job when it starts, so it has to be set before
    // StartDocPrinterW.
    plat::spooler::SetWriteFailureAfter(10);
    HANDLE h = open(PRINTER_ACCESS_USE);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"j"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    plat::spooler::SetWriteFailureAfter(-1);  // the started job keeps its limit
    DWORD written = 0;
    EXPECT_TRUE(EngWritePrinter(h, const_cast<char *>("abcdef"), 6, &written));
    SetLastError(0);
    // Six of the ten bytes are used, so four of these six still fit: the call fails but reports
    // the 4 it wrote.
    EXPECT_FALSE(EngWritePrinter(h, const_cast<char *>("ghijkl"), 6, &written));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    // With nothing left of the limit, even a single byte fails and none is counted.
    EXPECT_FALSE(WritePrinter(h, const_cast<char *>("m"), 1, &written));
    EXPECT_EQ(written, 0u);
    // The file holds a cut job: it never takes a job's name.
    SetLastError(0);
    EXPECT_FALSE(EndDocPrinter(h));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    // The partly written file is gone as well, not only kept from its final name.
    EXPECT_EQ(spool_files(), std::set<std::string>{});

    // The environment variable reaches jobs of other processes.  A job
    // whose bytes all went before the limit is whole.
    setenv("OV910_SPOOL_FAIL_AFTER", "3", 1);
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    unsetenv("OV910_SPOOL_FAIL_AFTER");
    EXPECT_FALSE(WritePrinter(h, const_cast<char *>("abcd"), 4, &written));
    EXPECT_EQ(written, 3u);
    EXPECT_FALSE(EndDocPrinter(h));
    setenv("OV910_SPOOL_FAIL_AFTER", "3", 1);
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    unsetenv("OV910_SPOOL_FAIL_AFTER");
    // Three bytes against a limit of three: reaching the limit is no failure, only going past it
    // is.
    ASSERT_TRUE(WritePrinter(h, const_cast<char *>("abc"), 3, &written));
    ASSERT_TRUE(EndDocPrinter(h));
    EXPECT_EQ(slurp(plat::spooler::LastJobFile()), "abc");
    // The two failed jobs used up numbers 1 and 2, which are not given out again.
    EXPECT_EQ(spool_files(), std::set<std::string>{"00003.SPL"});
    ClosePrinter(h);
}

// A process killed in the middle of a job leaves no file under a job's
// name; the next job started in the root removes the file it left, and
// leaves alone the file of a job whose process still lives.
TEST_F(Spooler, AJobCutOffByItsProcessEndingGoesWithTheNextJob) {
    auto start = [](const char *text) { return start_writing(u"Cut", text); };
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t killed = fork();
    if (killed == 0) {
        // The job is begun and written to but not ended, and SIGKILL leaves the process no chance
        // to clean up.
        start("half a page");
        raise(SIGKILL);
    }
    int status = 0;
    // Collected before the next child is made, so the killed process is gone for certain when the
    // second job looks for leftovers.
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    pid_t living = fork();
    if (living == 0) {
        HANDLE h = start("still on its way");
        char c = 0;
        bool ok = h && write(ready[1], "r", 1) == 1 && read(go[0], &c, 1) == 1 &&
                  WritePrinter(h, const_cast<char *>(", whole"), 7, nullptr) && EndDocPrinter(h);
        _exit(ok ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // The start of the second job removed what the first left.
    EXPECT_EQ(spool_files(), std::set<std::string>{"00002.SPL.part"});

    HANDLE h = open(PRINTER_ACCESS_USE);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Next"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    // The third job started and ended while job 2 was still being written, and left its file
    // alone.
    EXPECT_EQ(spool_files(), (std::set<std::string>{"00002.SPL.part", "00003.SPL"}));
    ASSERT_EQ(write(go[1], "g", 1), 1);
    ASSERT_EQ(waitpid(living, &status, 0), living);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(spool_files(), (std::set<std::string>{"00002.SPL", "00003.SPL"}));
    EXPECT_EQ(slurp(plat::store::SpoolFolder() + "/00002.SPL"), "still on its way, whole");
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

// A job a forked child carries on after its parent has ended stays the
// child's: neither a job the child starts nor one of another process
// removes its file, and it ends whole.
TEST_F(Spooler, AJobAForkedChildCarriesOnOutlivesItsParent) {
    auto start = [](const char *text) { return start_writing(u"Carried", text); };
    // Go lets the carrying child take its next step, ready reports that its own job is done, and
    // result brings its verdict. That child is a grandchild of the test process, which therefore
    // cannot collect its exit status.
    int go[2], ready[2], result[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(result), 0);
    pid_t parent = fork();
    if (parent == 0) {
        // Begun before the fork, so the handle and the open job exist in both processes.
        HANDLE carried = start("begun, ");
        pid_t child = carried ? fork() : -1;
        if (child == 0) {
            char c = 0;
            HANDLE own = nullptr;
            DWORD written = 0;
            // First a job of the child's own, which must not clear away the carried one; then,
            // after a second byte, the rest of the carried job. In between, the test process
            // prints a job too.
            bool ok = read(go[0], &c, 1) == 1 && (own = start("own job")) && EndDocPrinter(own) &&
                      write(ready[1], "r", 1) == 1 && read(go[0], &c, 1) == 1 &&
                      WritePrinter(carried, const_cast<char *>("carried on"), 10, &written) && EndDocPrinter(carried);
            // The verdict is sent on failure as well, so the reader learns of it at once.
            ok = write(result[1], ok ? "1" : "0", 1) == 1;
            _exit(ok ? 0 : 1);
        }
        _exit(child > 0 ? 0 : 1);
    }
    // Once this copy is closed, a child that dies without a verdict makes the read of the result
    // return 0 instead of blocking.
    close(result[1]);
    int status = 0;
    // The parent has to be gone before the first byte is sent, since the point is what happens to
    // its job afterwards.
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent has ended: the child starts a job, then this process.
    ASSERT_EQ(write(go[1], "g", 1), 1);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    HANDLE h = open(PRINTER_ACCESS_USE);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Another"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    ASSERT_EQ(read(result[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    // Both parts are in one file, the parent's and the child's, under the number of the first job.
    EXPECT_EQ(slurp(plat::store::SpoolFolder() + "/00001.SPL"), "begun, carried on");
    for (int fd : {go[0], go[1], ready[0], ready[1], result[0]}) close(fd);
}

// The record of a program's own jobs, left by the program killed while
// the process it started (its journal player) begins its job, goes with
// the next job: that process does not make it anew.
TEST_F(Spooler, TheRecordOfAKilledProgramsJobsIsNotMadeAnew) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t program = fork();
    if (program == 0) {
        // The path of the record is found in the environment after this call. The child passes it
        // on and is killed at once, so it cannot remove the record itself.
        if (plat::spooler::RecordOwnJobs()) {
            const std::string record = getenv("OV910_JOB_RECORD");
            if (write(fds[1], record.data(), record.size()) != static_cast<ssize_t>(record.size())) _exit(1);
        }
        raise(SIGKILL);
    }
    // Without this, a child that dies before writing would leave the read below waiting, as the
    // pipe would still have a writer.
    close(fds[1]);
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    close(fds[0]);
    ASSERT_GT(n, 0);
    const std::string record(buf, static_cast<size_t>(n));
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    // The record must have survived the kill; otherwise its absence at the end would prove
    // nothing.
    ASSERT_TRUE(std::filesystem::exists(record));

    HANDLE h = open(PRINTER_ACCESS_USE);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Played"), nullptr, nullptr};
    // Puts this process in the place of one started by the killed program, which would have
    // inherited the variable.
    setenv("OV910_JOB_RECORD", record.c_str(), 1);
    const DWORD played = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    const bool ended = EndDocPrinter(h);
    // Removed before the checks, so that a failing one does not leave the variable set for other
    // tests.
    unsetenv("OV910_JOB_RECORD");
    ASSERT_NE(played, 0u);
    ASSERT_TRUE(ended);
    // An ordinary job without the variable, after which the record has to be gone and stay gone.
    ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    EXPECT_FALSE(std::filesystem::exists(record));
}

// With the job counter lost and many old jobs kept, a job takes the next
// id above every spool file there is, whole or being written, and the
// counter goes on from it.
TEST_F(Spooler, AJobTakesTheNextFreeIdWhenTheCounterIsLost) {
    const std::string folder = plat::store::SpoolFolder();
    char name[32];
    // The files are written directly, not printed, so no counter has been kept for them.
    for (unsigned id = 1; id <= 120; ++id) {
        snprintf(name, sizeof name, "/%05u.SPL", id);
        std::ofstream(folder + name) << "old";
    }
    // The highest number belongs to a file still marked as being written. Were it not counted, the
    // next job would take 121.
    std::ofstream(folder + "/00121.SPL.part") << "old";
    HANDLE h = open(PRINTER_ACCESS_USE);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Next"), nullptr, nullptr};
    // The first id comes from looking through the folder: 121 + 1 = 122. The second continues from
    // there.
    for (DWORD want : {122u, 123u}) {
        EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), want) << GetLastError();
        EXPECT_TRUE(EndDocPrinter(h));
    }
    ClosePrinter(h);
    EXPECT_EQ(slurp(folder + "/00001.SPL"), "old");
    EXPECT_EQ(slurp(folder + "/00121.SPL.part"), "old");
}

TEST_F(Spooler, DriverDirectory) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The size needed is in bytes, hence a byte buffer that is read as wide characters only
    // afterwards.
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf.data(), needed, &needed));
    // The build gives the folder with the host's slashes, while the call answers with backslashes:
    // "/a/b" is expected as "\a\b".
    std::u16string want = plat::to_u16(OV_DRIVER_DIR);
    for (auto &c : want)
        if (c == u'/') c = u'\\';
    EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR *>(buf.data())), want);
    // The buffer is large enough here, so only the level can be the reason for the refusal.
    EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 2, buf.data(), needed, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

}  // namespace
