/*
 * Exercises the registry calls against a state root on disk, both through the API and behind its
 * back. The Registry fixture gives a test its own root, where a key such as Outer\Key is the
 * folder registry/HKLM/OUTER/KEY with its record in key.dat, so tests can damage, move or replace
 * those files directly. Forked children play the part of other processes and report through their
 * exit status, since an expectation that fails in a child is not recorded in the parent. The tests
 * on remembered keys depend on their order: write, read so that the process has seen the key,
 * change it elsewhere, then read again. The last fixture moves the state root onto a mounted ext4
 * image by way of an environment variable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plat/base.h"
#include "plat/store.h"
#include "plat/testing.h"

namespace {

// The registry calls take data as BYTE pointers, while the tests hold strings, numbers and arrays.
// A null pointer stays null, which the "Empty" case relies on.
const BYTE *bytes(const void *p) { return static_cast<const BYTE *>(p); }

// Runs `action` in a child process: true when it succeeded there.
bool in_child(const std::function<bool()> &action) {
    pid_t child = fork();
    // The child leaves by _exit, so it runs neither the destructors nor the exit handlers it
    // inherited. An ordinary return would carry on with the parent's test and tear down the state
    // root the parent still uses.
    if (child == 0) _exit(action() ? 0 : 1);
    int status = 0;
    // A failed fork gives -1 and is ruled out before waitpid, which would take -1 to mean
    // whichever child ends next. A child killed by a signal counts as failed, because WIFEXITED is
    // false for it.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Registry : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the root lives exactly as long as
    // one test and keys of one test do not turn up in another.
    plat::testing::ScopedStateRoot root;

    // Opens the key or makes it if it is missing; `disp` tells which of the two happened. The
    // caller owns the handle and must close it. The check is an EXPECT because ASSERT macros can
    // only be used in functions returning void, so after a failure the test runs on with whatever
    // handle is in `k`.
    HKEY create(HKEY parent, const char16_t *path, REGSAM access = KEY_ALL_ACCESS, DWORD *disp = nullptr) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, access, nullptr, &k, disp), 0);
        return k;
    }
};

TEST_F(Registry, ValuesRoundTripWithTheirTypes) {
    DWORD disp = 0;
    HKEY k = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavik\\Test", KEY_ALL_ACCESS, &disp);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    // The sizes are in bytes and include the terminator: "LPT1:" is 6 units of 2 bytes, so 12
    // bytes are stored and 12 must come back.
    const char16_t sz[] = u"LPT1:";
    // The units are a, 0, b, c, 0 and the literal's own closing 0, again 12 bytes. That implicit
    // last zero is the empty string that ends a REG_MULTI_SZ list.
    const char16_t multi[] = u"a\0bc\0";
    const BYTE bin[] = {0, 1, 2, 0xff};
    DWORD dw = 748;
    struct Case {
        const char16_t *name;
        DWORD type;
        const void *data;
        DWORD size;
    } cases[] = {
        {u"Port", REG_SZ, sz, sizeof sz},
        {u"Path", REG_EXPAND_SZ, sz, sizeof sz},
        {u"Blob", REG_BINARY, bin, sizeof bin},
        {u"PrinterDataSize", REG_DWORD, &dw, sizeof dw},
        {u"List", REG_MULTI_SZ, multi, sizeof multi},
        {u"Empty", REG_BINARY, nullptr, 0},
    };
    for (const Case &c : cases) ASSERT_EQ(RegSetValueExW(k, c.name, 0, c.type, bytes(c.data), c.size), 0);
    ASSERT_EQ(RegCloseKey(k), 0);

    // A second open, with other case in key and value names, sees them all.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\TAVIK\\test", 0, KEY_READ, &k), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(plat::to_utf8(c.name));
        std::u16string upper(c.name);
        for (auto &ch : upper) ch = plat::wtoupper(ch);
        // 99 is the type of none of the cases, so a call that leaves the type unset is caught.
        DWORD type = 99, size = 0;
        // Without a data buffer the call reports just type and size. The name is passed in upper
        // case here and as written in the next query, so both spellings must find the same value.
        ASSERT_EQ(RegQueryValueExW(k, upper.c_str(), nullptr, &type, nullptr, &size), 0);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        // The buffer has 8 bytes to spare, so the call has to lower the size it is given: for
        // "Port" 20 goes in and 12 must come out.
        std::vector<BYTE> buf(c.size + 8, 0xcc);
        size = static_cast<DWORD>(buf.size());
        ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, nullptr, buf.data(), &size), 0);
        ASSERT_EQ(size, c.size);
        // The "Empty" case has a null data pointer, which must not be handed to memcmp even with a
        // length of 0.
        if (c.size) {
            EXPECT_EQ(memcmp(buf.data(), c.data, c.size), 0);
        }
    }
    // Too small a buffer: ERROR_MORE_DATA, the size needed, nothing copied.
    BYTE small[2] = {0xaa, 0xaa};
    DWORD size = sizeof small, type = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"Port", nullptr, &type, small, &size), static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(size, sizeof sz);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(small[0], 0xaa);
    RegCloseKey(k);

    DWORD again = 0;
    // The trailing backslash is accepted and names the same key, as the disposition shows: opened,
    // not created.
    k = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavik\\Test\\", KEY_ALL_ACCESS, &again);
    EXPECT_EQ(again, REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);
}

TEST_F(Registry, ErrorsOfHandlesNamesAndAccess) {
    HKEY k = nullptr;
    DWORD size = 4;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Missing\\Key", 0, KEY_READ, &k), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // A path with an empty part, whether at its start or between two backslashes, is reported as
    // malformed and not as a missing key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Leading", 0, KEY_READ, &k), static_cast<LONG>(ERROR_BAD_PATHNAME));
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              static_cast<LONG>(ERROR_BAD_PATHNAME));

    // A number that no open or create call handed out. The calls must recognise it as no handle of
    // theirs and return an error instead of following it as a pointer.
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    EXPECT_EQ(RegQueryValueExW(bogus, u"x", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_INVALID_HANDLE));
    // `size` only lends its four bytes as data here; what they hold does not matter to the checks.
    EXPECT_EQ(RegSetValueExW(bogus, u"x", 0, REG_DWORD, bytes(&size), 4), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegOpenKeyExW(bogus, u"x", 0, KEY_READ, &k), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(bogus), static_cast<LONG>(ERROR_INVALID_HANDLE));

    HKEY w = create(HKEY_CURRENT_USER, u"Printers\\Tvk\\SPPs");
    EXPECT_EQ(RegQueryValueExW(w, u"PCL", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteValueW(w, u"PCL"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegCloseKey(w), 0);
    EXPECT_EQ(RegCloseKey(w), static_cast<LONG>(ERROR_INVALID_HANDLE));  // closed handles are dead

    HKEY r = nullptr;
    // The key exists and this handle can read it, so the two refusals that follow come from the
    // rights asked for at opening and not from the key. Creating a subkey needs write access to
    // the parent just as setting a value does.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\Tvk\\SPPs", 0, KEY_READ, &r), 0);
    EXPECT_EQ(RegSetValueExW(r, u"PCL", 0, REG_DWORD, bytes(&size), 4), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegCreateKeyExW(r, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              static_cast<LONG>(ERROR_ACCESS_DENIED));
    RegCloseKey(r);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\Tvk\\SPPs", 0, KEY_WRITE, &w), 0);
    EXPECT_EQ(RegSetValueExW(w, u"PCL", 0, REG_DWORD, bytes(&size), 4), 0);
    // The value was set one line earlier, so it is there to be found. Write access does not bring
    // read access with it, and the refusal must say so rather than report a missing value.
    EXPECT_EQ(RegQueryValueExW(w, u"PCL", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_ACCESS_DENIED));
    RegCloseKey(w);

    // The machine and user hives are apart.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Printers\\Tvk\\SPPs", 0, KEY_READ, &k),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Registry, EnumerationOrderAndBuffers) {
    HKEY k = create(HKEY_LOCAL_MACHINE, u"Enum");
    // The subkeys are made in the order zeta, Alpha, beta and expected back as Alpha, beta, zeta:
    // keys come out sorted by name, whereas values come out in the order they were first set.
    for (const char16_t *n : {u"zeta", u"Alpha", u"beta"}) RegCloseKey(create(k, n));
    for (const char16_t *n : {u"second", u"first"}) {
        DWORD v = 1;
        ASSERT_EQ(RegSetValueExW(k, n, 0, REG_DWORD, bytes(&v), 4), 0);
    }
    std::vector<std::u16string> names;
    WCHAR name[64];
    for (DWORD i = 0;; ++i) {
        // The count is in and out: room in characters including the terminator on the way in,
        // length without it on the way out. It has to be set again in each round, or after "beta"
        // the next call would believe it had room for 4.
        DWORD n = 64;
        LONG e = RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (e == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
        ASSERT_EQ(e, 0);
        EXPECT_EQ(n, plat::wlen(name));
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"zeta"}));
    DWORD n = 4;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExW(k, 0, name, &n, nullptr, nullptr, nullptr, nullptr), static_cast<LONG>(ERROR_MORE_DATA));

    DWORD type = 0, v = 0, size = 4;
    n = 64;
    ASSERT_EQ(RegEnumValueW(k, 0, name, &n, nullptr, &type, reinterpret_cast<BYTE *>(&v), &size), 0);
    EXPECT_EQ(std::u16string(name), u"second");  // in the order first set
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(v, 1u);
    // Two bytes are offered for a value of four. The call must fail and still report the full 4,
    // so that a caller can retry with enough room.
    size = 2;
    n = 64;
    EXPECT_EQ(RegEnumValueW(k, 1, name, &n, nullptr, &type, reinterpret_cast<BYTE *>(&v), &size),
              static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 4u);
    n = 64;
    // Two values were set, at index 0 and 1, so index 2 is the first one past the end.
    EXPECT_EQ(RegEnumValueW(k, 2, name, &n, nullptr, nullptr, nullptr, nullptr), static_cast<LONG>(ERROR_NO_MORE_ITEMS));
    RegCloseKey(k);
}

TEST_F(Registry, DeletingKeysAndTrees) {
    HKEY k = create(HKEY_LOCAL_MACHINE, u"Del\\Inner");
    RegCloseKey(k);
    // This handle stays open while its key is deleted below, to see what a handle reports once its
    // key is gone.
    HKEY outer = create(HKEY_LOCAL_MACHINE, u"Del");
    // A key that still has a subkey is not deleted by RegDeleteKeyW. Inner has to go first, after
    // which the same call succeeds.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Del"), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"DEL\\inner"), 0);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Del\\Inner"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Del"), 0);
    DWORD v = 5;
    // The handle itself is still valid and must still be closed, so the error is ERROR_KEY_DELETED
    // and not ERROR_INVALID_HANDLE. The write must not bring the key back.
    EXPECT_EQ(RegSetValueExW(outer, u"x", 0, REG_DWORD, bytes(&v), 4), static_cast<LONG>(ERROR_KEY_DELETED));
    RegCloseKey(outer);

    // Creating the deepest key also creates Tree and A on the way, which gives the deletion below
    // more than one level to clear.
    RegCloseKey(create(HKEY_LOCAL_MACHINE, u"Tree\\A\\B"));
    HKEY t = create(HKEY_LOCAL_MACHINE, u"Tree");
    ASSERT_EQ(RegSetValueExW(t, u"x", 0, REG_DWORD, bytes(&v), 4), 0);
    EXPECT_EQ(RegDeleteTreeW(t, nullptr), 0);  // everything below, the key stays
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(t, u"x", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegOpenKeyExW(t, u"A", 0, KEY_READ, &k), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    RegCloseKey(t);
    // With a subkey named, the named key goes too, unlike the call with a null name above.
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Tree"), 0);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Tree", 0, KEY_READ, &k), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Registry, LongAndOddNamesAreKeptExactly) {
    // The appended backslash ends the first part of the path, so the case is a key with a name of
    // 250 characters and a key "y" below it.
    std::u16string long_name(250, u'x');
    long_name += u"\\";
    // As a file path ".." would climb to the parent folder. As a key name it is ordinary text,
    // like the colon, the space and the percent sign, and must be stored as a key of its own.
    std::u16string odd = u"Tavik\\Brellway\\Print Drivers\\..\\Data: 100%";
    for (const std::u16string &path : {long_name + u"y", odd}) {
        HKEY k = create(HKEY_LOCAL_MACHINE, path.c_str());
        RegCloseKey(k);
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k), 0);
        RegCloseKey(k);
    }
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Tavik\\Brellway\\Print Drivers", 0, KEY_READ, &k), 0);
    WCHAR name[32];
    DWORD n = 32;
    ASSERT_EQ(RegEnumKeyExW(k, 0, name, &n, nullptr, nullptr, nullptr, nullptr), 0);
    // Had ".." been resolved as a path, "Data: 100%" would have landed under Brellway and this key
    // would have no subkey to list.
    EXPECT_EQ(std::u16string(name), u"..");
    RegCloseKey(k);
}

TEST_F(Registry, CorruptKeyFileIsRefusedAndKept) {
    HKEY k = create(HKEY_LOCAL_MACHINE, u"Bad");
    DWORD v = 1;
    ASSERT_EQ(RegSetValueExW(k, u"x", 0, REG_DWORD, bytes(&v), 4), 0);
    std::string file = root.path() + "/registry/HKLM/BAD/key.dat";
    std::string junk = "OVRK\x01\0\0\0\xff\xff\xff\x7f";
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << junk; }
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"x", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_BADDB));
    // A write is refused as well. If it went ahead, the damaged record would be replaced by one
    // holding just "y", and what could still be recovered from the file would be lost.
    EXPECT_EQ(RegSetValueExW(k, u"y", 0, REG_DWORD, bytes(&v), 4), static_cast<LONG>(ERROR_BADDB));
    std::ifstream in(file, std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, junk);
    RegCloseKey(k);
}

TEST_F(Registry, TwoProcessesShareTheStore) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HKEY k = nullptr;
        DWORD v = 4711;
        // The child uses plain calls and collects the result in `ok`, which reaches the parent as
        // exit status 0 or 1.
        bool ok = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) == 0 &&
                  RegSetValueExW(k, u"FromChild", 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    HKEY k = nullptr;
    // The parent has not touched this key before, so what it finds must come from the shared
    // store. The name's case differs from the child's as well.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"shared", 0, KEY_READ, &k), 0);
    DWORD v = 0, size = 4;
    ASSERT_EQ(RegQueryValueExW(k, u"FromChild", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), 0);
    EXPECT_EQ(v, 4711u);
    RegCloseKey(k);
}

TEST_F(Registry, AReaderNeverSeesAHalfWrittenValue) {
    constexpr size_t kSize = 256 * 1024;
    constexpr int kRounds = 40;
    HKEY k = create(HKEY_LOCAL_MACHINE, u"Atomic");
    std::string a(kSize, 'A');
    ASSERT_EQ(RegSetValueExW(k, u"Big", 0, REG_BINARY, bytes(a.data()), kSize), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string b(kSize, 'B');
        // Even rounds write all B and odd rounds all A, through the handle inherited over the
        // fork. The value therefore changes in full with each write while its size stays the same.
        for (int i = 0; i < kRounds; ++i)
            if (RegSetValueExW(k, u"Big", 0, REG_BINARY, bytes(i % 2 ? a.data() : b.data()), kSize) != 0) _exit(1);
        _exit(0);
    }
    // One byte more than the value, so the size reported has to come from the store and not from
    // the buffer.
    std::vector<BYTE> buf(kSize + 1);
    int mixed = 0;
    for (int i = 0; i < kRounds * 2; ++i) {
        DWORD size = static_cast<DWORD>(buf.size());
        ASSERT_EQ(RegQueryValueExW(k, u"Big", nullptr, nullptr, buf.data(), &size), 0);
        ASSERT_EQ(size, kSize);
        // A whole value consists of one letter. If the first byte is A, a B anywhere in the 262144
        // bytes means that parts of two writes were read together, and the other way round.
        if (memchr(buf.data(), buf[0] == 'A' ? 'B' : 'A', kSize)) ++mixed;
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(mixed, 0);
    RegCloseKey(k);
}

TEST_F(Registry, EachRootHasItsOwnRegistry) {
    HKEY k = create(HKEY_LOCAL_MACHINE, u"OnlyHere");
    RegCloseKey(k);
    {
        // While this object lives, the registry calls work on its root. When the block ends, the
        // first root is in force again with its keys intact, as the open after the block confirms.
        plat::testing::ScopedStateRoot other;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"OnlyHere", 0, KEY_READ, &k), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    }
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"OnlyHere", 0, KEY_READ, &k), 0);
    RegCloseKey(k);
}

// A process remembers the keys it has read; whatever changes a key after
// that, by another process or by hand, the next read sees.
TEST_F(Registry, ReadersSeeEveryLaterChange) {
    namespace fs = std::filesystem;
    const fs::path hklm = fs::path(root.path()) / "registry/HKLM";
    auto set = [](HKEY k, DWORD v) { return RegSetValueExW(k, u"v", 0, REG_DWORD, bytes(&v), 4) == 0; };
    // `open` and `query` are the results expected after the change. Where `open` is an error there
    // is no handle to query, so `query` and `value` are not looked at; `value` counts only when
    // both are 0.
    struct Case {
        const char *what;
        std::function<bool(HKEY, const fs::path &)> change;  // the key's handle and folder
        LONG open, query;                                     // then: opening it, reading "v"
        DWORD value;
    } cases[] = {
        {"another process sets the value", [&](HKEY k, const fs::path &) { return in_child([&] { return set(k, 2); }); },
         0, 0, 2},
        {"another process deletes the value",
         [&](HKEY k, const fs::path &) { return in_child([&] { return RegDeleteValueW(k, u"v") == 0; }); }, 0,
         ERROR_FILE_NOT_FOUND, 0},
        {"another process makes the key anew",
         [&](HKEY, const fs::path &) {
             // The parent's handle belongs to the key that is deleted here. The child therefore
             // makes a new one and sets 3 through it, and the parent must then find the new key by
             // name.
             return in_child([&] {
                 HKEY k = nullptr;
                 return RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Outer\\Key") == 0 &&
                        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Outer\\Key", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                        nullptr) == 0 &&
                        set(k, 3);
             });
         },
         0, 0, 3},
        {"the key file is damaged in place, same size",
         [&](HKEY, const fs::path &dir) {
             const fs::path file = dir / "key.dat";
             // The junk has the file's exact size, and opening for both reading and writing keeps
             // the file from being cut to nothing first. A reader that compared sizes alone would
             // miss this change.
             std::string junk(fs::file_size(file), '\xff');
             std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << junk;
             return fs::file_size(file) == junk.size();
         },
         0, ERROR_BADDB, 0},
        {"the record of a key on the way is gone",
         [&](HKEY, const fs::path &dir) { return fs::remove(dir.parent_path() / "key.dat"); }, ERROR_FILE_NOT_FOUND,
         0, 0},
        {"a folder on the way is a link to itself moved",
         [&](HKEY, const fs::path &dir) {
             // The link leads to the very same files, so following it would find the key with its
             // old value. The look-up must refuse the link instead and report the key as missing.
             fs::rename(dir.parent_path(), hklm / "MOVED");
             fs::create_directory_symlink(hklm / "MOVED", dir.parent_path());
             return true;
         },
         ERROR_FILE_NOT_FOUND, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, nullptr), 0);
        // A case may leave a folder without its record, or a link, in place of OUTER, so the
        // leftovers are also removed as files. For a link, remove_all takes away the link and not
        // its target, which is why MOVED needs a removal of its own.
        fs::remove_all(hklm / "OUTER");
        fs::remove_all(hklm / "MOVED");
        HKEY k = create(HKEY_LOCAL_MACHINE, u"Outer\\Key");
        ASSERT_TRUE(set(k, 1));
        // Past the coarseness of file times: from here on the key is one a
        // reader keeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        // This read makes the process remember the key in its state before the change. Without it
        // the reads after the change would have nothing outdated to fall back on, and the case
        // would prove nothing.
        DWORD v = 0, size = 4;
        HKEY again = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Outer\\Key", 0, KEY_READ, &again), 0);
        ASSERT_EQ(RegQueryValueExW(again, u"v", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), 0);
        ASSERT_EQ(RegCloseKey(again), 0);
        ASSERT_EQ(v, 1u);

        ASSERT_TRUE(c.change(k, hklm / "OUTER/KEY"));
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Outer\\Key", 0, KEY_READ, &again), c.open);
        if (c.open == 0) {
            v = 0, size = 4;
            EXPECT_EQ(RegQueryValueExW(again, u"v", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), c.query);
            if (c.query == 0) {
                EXPECT_EQ(v, c.value);
            }
            RegCloseKey(again);
        }
        RegCloseKey(k);
    }
    fs::remove_all(hklm / "MOVED");
}

// A write of this process is seen by its next read, on every thread.
TEST_F(Registry, OwnWritesAreSeenAtOnce) {
    HKEY k = create(HKEY_LOCAL_MACHINE, u"Own");
    DWORD v = 0;
    ASSERT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, bytes(&v), 4), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([k] {
            for (DWORD i = 1; i <= 50; ++i) {
                DWORD got = 0, size = 4;
                // The readers cannot know how far the writer has come, so they check only that the
                // read succeeds with four bytes. The exact value is checked by the writing thread,
                // right after each write.
                if (RegQueryValueExW(k, u"v", nullptr, nullptr, reinterpret_cast<BYTE *>(&got), &size) != 0 || size != 4) ADD_FAILURE();
            }
        });
    for (DWORD i = 1; i <= 50; ++i) {
        ASSERT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, bytes(&i), 4), 0);
        DWORD got = 0, size = 4;
        ASSERT_EQ(RegQueryValueExW(k, u"v", nullptr, nullptr, reinterpret_cast<BYTE *>(&got), &size), 0);
        ASSERT_EQ(got, i);
    }
    // The threads use `k` until they end, so they are joined before the handle is closed.
    for (auto &t : readers) t.join();
    RegCloseKey(k);
}

// Every file below a folder with its bytes, for seeing that nothing was
// written there.
std::map<std::string, std::string> files_below(const std::filesystem::path &folder) {
    // Keyed by full path, so comparing two maps of one folder shows files added, removed or
    // changed. Empty folders leave no entry; a test that cares about them has to look for them
    // itself.
    std::map<std::string, std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().string()] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return out;
}


// A handle that stays open goes by its key's folder, whose way from the
// root may have changed since it was opened: a folder on that way swapped
// for a link is refused as a look-up by name refuses it, and nothing is
// read or written through it.
TEST_F(Registry, AnOpenHandleGoesThroughNoFolderSwappedForALink) {
    namespace fs = std::filesystem;
    // Beside the root, on its file system.
    const fs::path outside = root.path() + ".outside";
    // create_directory returns false if the folder is already there, so remains of an earlier run
    // stop the test instead of mixing with its files.
    ASSERT_TRUE(fs::create_directory(outside));
    const fs::path hklm = fs::path(root.path()) / "registry/HKLM";
    HKEY k = create(HKEY_LOCAL_MACHINE, u"Outer\\Key");
    DWORD v = 1;
    ASSERT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, bytes(&v), 4), 0);
    // The folder on the way moves out of the root, and a link to it takes
    // its place.
    fs::rename(hklm / "OUTER", outside / "OUTER");
    fs::create_directory_symlink(outside / "OUTER", hklm / "OUTER");
    // Taken after the move and before the first call through the link, so a later difference can
    // only stem from the calls being checked.
    const auto before = files_below(outside);

    HKEY again = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Outer\\Key", 0, KEY_READ, &again), 0);
    v = 2;
    EXPECT_NE(RegSetValueExW(k, u"v", 0, REG_DWORD, bytes(&v), 4), 0);
    EXPECT_NE(RegSetValueExW(k, u"w", 0, REG_DWORD, bytes(&v), 4), 0);
    EXPECT_NE(plat::store::RegSetValues(k, {{u"w", REG_DWORD, std::string(4, '\0')}}, false), 0);
    HKEY sub = nullptr;
    EXPECT_NE(RegCreateKeyExW(k, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), 0);
    // A refused create must also leave the caller's handle variable as it was.
    EXPECT_EQ(sub, nullptr);
    EXPECT_NE(RegDeleteValueW(k, u"v"), 0);
    EXPECT_NE(RegDeleteTreeW(k, nullptr), 0);
    DWORD size = 4;
    EXPECT_NE(RegQueryValueExW(k, u"v", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), 0);
    WCHAR name[16];
    DWORD chars = 16;
    EXPECT_NE(RegEnumValueW(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(files_below(outside), before);
    EXPECT_FALSE(fs::exists(outside / "OUTER/KEY/SUB"));

    // Put back, the handle works again.
    fs::remove(hklm / "OUTER");
    fs::rename(outside / "OUTER", hklm / "OUTER");
    v = 3;
    EXPECT_EQ(RegSetValueExW(k, u"v", 0, REG_DWORD, bytes(&v), 4), 0);
    RegCloseKey(k);
    fs::remove_all(outside);
}

// Waits until the clock is a little past the start of a second: what
// follows happens within one second of file times.
void to_start_of_a_second() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Sleeps out the rest of the second plus a tenth. At 0.3 s into a second that is 0.7 + 0.1 =
    // 0.8 s, ending 0.1 s into the next one, which leaves about 0.9 s for the steps that must
    // share a stamp.
    std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000'000 - now.tv_nsec + 100'000'000));
}

DWORD value_of(HKEY k, const char16_t *name) {
    DWORD v = 0, size = 4;
    // A failed read gives 0xffffffff, a number the tests here never store, so callers that compare
    // with an expected value count it as a mismatch.
    return RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size) == 0 ? v : 0xffffffff;
}

bool set_value(HKEY k, const char16_t *name, DWORD v) {
    return RegSetValueExW(k, name, 0, REG_DWORD, bytes(&v), 4) == 0;
}

// Where file times have whole seconds, a key file changed within the
// second of the one a process read carries the same stamp: the process
// reads the file again rather than trust what it kept.  (The store is
// told to take file times as whole seconds; the file is changed in place,
// at its size, as an editor or a copying tool changes it.)
TEST_F(Registry, KeptKeysAreNotTrustedWhereFileTimesHaveWholeSeconds) {
    // The destructor clears the variable even when an ASSERT leaves the test early, so later tests
    // in the same process do not inherit the setting.
    struct WholeSeconds {
        WholeSeconds() { setenv("OV910_TEST_WHOLE_SECOND_TIMES", "1", 1); }
        ~WholeSeconds() { unsetenv("OV910_TEST_WHOLE_SECOND_TIMES"); }
    } whole_seconds;
    const std::string file = root.path() + "/registry/HKLM/COARSE/key.dat";
    HKEY k = create(HKEY_LOCAL_MACHINE, u"Coarse");
    int stale_reads = 0, lost_writes = 0;
    for (DWORD i = 1; i <= 3; ++i) {
        // The key file as it is with v = i, then the key back at v = 0.
        ASSERT_TRUE(set_value(k, u"v", i) && set_value(k, u"w", 0));
        std::ifstream in(file, std::ios::binary);
        const std::string changed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        to_start_of_a_second();
        // This write and the read after it fall within the new second, and the process now knows
        // the key with v = 0. The file written over it next has the same size and a stamp of the
        // same second, so neither gives the change away.
        ASSERT_TRUE(set_value(k, u"v", 0));
        ASSERT_EQ(value_of(k, u"v"), 0u);
        std::fstream(file, std::ios::binary | std::ios::in | std::ios::out) << changed;
        if (value_of(k, u"v") != i) ++stale_reads;
        // Setting "w" rewrites a record that also holds "v". In round 2 the file says v = 2; if
        // the write started from the remembered v = 0, it would put that back and the next check
        // would count a lost write.
        ASSERT_TRUE(set_value(k, u"w", i));
        if (value_of(k, u"v") != i) ++lost_writes;
    }
    EXPECT_EQ(stale_reads, 0);
    EXPECT_EQ(lost_writes, 0);
    RegCloseKey(k);
}

// A file system of whole-second file times (ext4 with 128-byte inodes)
// mounted from an image, with the state root on it.
class WholeSecondFileSystem : public ::testing::Test {
protected:
    // The steps build on each other: find the tools, make the image, format it, mount it, then
    // point the state root at it. GTEST_SKIP returns from here at once, so a machine lacking one
    // of these skips the test rather than failing it.
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
        const std::string mkfs = tool({"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"});
        const std::string mount = tool({"/usr/bin/mount", "/bin/mount"});
        umount_ = tool({"/usr/bin/umount", "/bin/umount"});
        if (mkfs.empty() || mount.empty() || umount_.empty()) GTEST_SKIP() << "no mkfs.ext4, mount or umount here";
        image_ = place_.path() + "/fs.img";
        dir_ = place_.path() + "/mnt";
        std::filesystem::create_directory(dir_);
        // 32 shifted by 20 is 33554432 bytes, or 32 MiB, for the image.
        if (truncate_file(image_, 32u << 20) != 0) GTEST_SKIP() << "no room for the image";
        // -F makes mkfs.ext4 accept a regular file in place of a device. -I 128 chooses inodes too
        // small for the extra time fields, which is what limits the stamps to whole seconds.
        auto made = plat::testing::run({mkfs, "-q", "-F", "-I", "128", image_});
        if (made.code != 0) GTEST_SKIP() << "mkfs.ext4 -I 128 failed: " << made.out;
        auto mounted = plat::testing::run({mount, "-o", "loop", image_, dir_});
        if (mounted.code != 0) GTEST_SKIP() << "this machine cannot mount a loop device: " << mounted.out;
        // Set before the checks below, so that TearDown unmounts the image even if one of them
        // fails.
        mounted_ = true;
        const char *saved = getenv("OV910_STATE_ROOT");
        // The text is copied before setenv, which may invalidate the pointer from getenv. The
        // optional keeps an unset variable apart from an empty one, so that TearDown can restore
        // either.
        if (saved) saved_ = saved;
        setenv("OV910_STATE_ROOT", (dir_ + "/root").c_str(), 1);
        struct stat st;
        ASSERT_EQ(stat(dir_.c_str(), &st), 0);
        ASSERT_EQ(st.st_mtim.tv_nsec, 0) << "file times here are finer than whole seconds";
    }
    void TearDown() override {
        // TearDown also runs after a skip. Without a mount neither the variable was changed nor is
        // there anything to unmount.
        if (!mounted_) return;
        if (saved_) setenv("OV910_STATE_ROOT", saved_->c_str(), 1);
        else unsetenv("OV910_STATE_ROOT");
        // The unmount has to come before place_ is destroyed along with the fixture, because the
        // image and the mount point lie inside its folder.
        plat::testing::run({umount_, dir_});
    }

private:
    static std::string tool(std::initializer_list<const char *> places) {
        for (const char *p : places)
            if (access(p, X_OK) == 0) return p;
        return {};
    }
    static int truncate_file(const std::string &path, off_t size) {
        // Creates the file, or empties an existing one, and closes it; truncate then extends it to
        // the full size, and the added part reads as zeros.
        std::ofstream(path).close();
        return truncate(path.c_str(), size);
    }

    plat::testing::ScopedStateRoot place_;  // holds the image and the mount point
    std::string image_, dir_, umount_;
    std::optional<std::string> saved_;
    bool mounted_ = false;
};

// Two processes change one key within one second: each sees the other's
// change at once, and no write of one undoes a change of the other.
TEST_F(WholeSecondFileSystem, NoProcessReadsOrUndoesAnOldStateOfAKey) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    int stale_reads = 0, lost_writes = 0;
    for (DWORD i = 1; i <= 3; ++i) {
        ASSERT_TRUE(set_value(k, u"w", 0));
        to_start_of_a_second();
        ASSERT_TRUE(set_value(k, u"v", 0));
        ASSERT_EQ(value_of(k, u"v"), 0u);
        // Another process sets the value twice: the key's file is
        // replaced twice, and the second file may take the first's inode.
        ASSERT_TRUE(in_child([&] { return set_value(k, u"v", 100 + i) && set_value(k, u"v", i); }));
        // In round 2 the child sets 102 and then 2, after this process has read 0 within the same
        // second. Only 2 is right: 0 would be the remembered state and 102 the file in between.
        if (value_of(k, u"v") != i) ++stale_reads;
        ASSERT_TRUE(in_child([&] { return set_value(k, u"v", 200 + i) && set_value(k, u"v", 2 * i); }));
        // The parent writes "w" without first reading the child's second change. In round 2 that
        // change left v = 4, while the parent last read 2; the write must build on the file as it
        // now is and keep the 4.
        ASSERT_TRUE(set_value(k, u"w", i));
        if (value_of(k, u"v") != 2 * i) ++lost_writes;
    }
    EXPECT_EQ(stale_reads, 0);
    EXPECT_EQ(lost_writes, 0);
    RegCloseKey(k);
}

}  // namespace
