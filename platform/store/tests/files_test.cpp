/*
 * Drives the store's Win32-style file calls against real files below a private root folder. A test
 * hands in a Windows path such as C:\data.bin, and the store turns it into a host path below
 * root/drives/c. The outcome is then checked through further Win32 calls or through the host's own
 * stat, mkfifo and rename. Last-error values are state shared between calls, so a test reads them
 * right after the call that set them, and handles stay open only as long as a check needs them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "plat/base.h"
#include "plat/store.h"
#include "plat/testing.h"

namespace {

// GoogleTest builds a new Files object for each test, so root is in place before the body runs and
// is destroyed after it. The tests rely on this: names such as C:\data.bin must not exist at the
// start, and counters must begin at 1.
class Files : public ::testing::Test {
protected:
    plat::testing::ScopedStateRoot root;
};

// Takes a host path, not a Windows one. Folders count as well as files, links are followed, and a
// stat that fails for whatever reason reads as absent.
bool exists(const std::string &host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0;
}

TEST_F(Files, StandardFoldersLieInsideTheRoot) {
    WCHAR buf[MAX_PATH];
    // On success the count leaves out the final NUL; when the buffer is too small it includes it.
    // "C:\WINDOWS" is 10 characters, so a buffer of 10 has no place for the NUL and the answer is
    // 11. A caller tells the two apart by comparing the result with the size it passed.
    EXPECT_EQ(GetWindowsDirectoryW(buf, MAX_PATH), 10u);
    EXPECT_EQ(std::u16string(buf), u"C:\\WINDOWS");
    EXPECT_EQ(GetWindowsDirectoryW(buf, 10), 11u);  // too small: the size needed
    EXPECT_EQ(GetSystemDirectoryW(buf, MAX_PATH), 19u);
    EXPECT_EQ(std::u16string(buf), u"C:\\WINDOWS\\system32");
    // The size comes first here, the buffer second, the reverse of the two calls above. The path
    // ends in a backslash, which is counted: 10 + 1 + 4 + 1 = 16.
    EXPECT_EQ(GetTempPathW(MAX_PATH, buf), 16u);
    EXPECT_EQ(std::u16string(buf), u"C:\\WINDOWS\\TEMP\\");
    char abuf[MAX_PATH];
    EXPECT_EQ(GetTempPathA(MAX_PATH, abuf), 16u);
    EXPECT_STREQ(abuf, "C:\\WINDOWS\\TEMP\\");

    // The host forms carry no trailing slash, so callers add their own before a file name.
    const std::string &r = root.path();
    EXPECT_EQ(plat::store::StateRoot(), r);
    EXPECT_EQ(plat::store::WindowsFolder(), r + "/drives/c/WINDOWS");
    EXPECT_EQ(plat::store::TempFolder(), r + "/drives/c/WINDOWS/TEMP");
    EXPECT_EQ(plat::store::SpoolFolder(), r + "/drives/c/WINDOWS/system32/spool/PRINTERS");
    for (const std::string &f : {plat::store::SystemFolder(), plat::store::TempFolder(), plat::store::SpoolFolder()})
        EXPECT_TRUE(exists(f)) << f;
    struct stat st;
    ASSERT_EQ(stat(r.c_str(), &st), 0);
    // The mask drops the file-type bits that stat puts in the same field. What remains must be
    // access for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// An empty result means that the name has no host path: network shares, devices and names with a
// wildcard end there. In c:/a/../../b the first ".." cancels a, and the second, already at the top
// of the drive, stays there, which leaves b. D:file is taken from the top of drive D. In
// c:\windows\SYSTEM32\new.txt the folders that exist take their spelling on disk, while new.txt,
// which does not exist, keeps the one given. A path that starts with a slash is already a host
// path and only has its backslashes turned.
TEST_F(Files, PathMapping) {
    const std::string &r = root.path();
    struct Case {
        const char16_t *in;
        std::string want;
    } cases[] = {
        {u"C:\\PAGEOVER\\x.prn", r + "/drives/c/PAGEOVER/x.prn"},
        {u"c:/a/../../b", r + "/drives/c/b"},
        {u"D:file", r + "/drives/d/file"},
        {u"c:\\windows\\SYSTEM32\\new.txt", r + "/drives/c/WINDOWS/system32/new.txt"},
        {u"/tmp/x\\y", "/tmp/x/y"},
        {u"rel\\name", "rel/name"},
        {u"\\\\server\\share\\x", ""},
        {u"\\\\.\\LPT1", ""},
        {u"C:\\bad*name", ""},
        {u"LPT1:", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(plat::store::HostPath(c.in), c.want) << plat::to_utf8(c.in);
}

TEST_F(Files, CreateDispositions) {
    const char16_t *name = u"C:\\data.bin";
    SetLastError(0);
    HANDLE h = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // CREATE_ALWAYS makes a file but not the folder it lies in. The error tells a missing folder
    // from a missing file, which gave ERROR_FILE_NOT_FOUND above.
    h = CreateFileW(u"C:\\nofolder\\x", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The failed open before this left ERROR_PATH_NOT_FOUND behind, so a successful create must
    // itself have reset the last error.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
    EXPECT_EQ(n, 5u);
    ASSERT_TRUE(CloseHandle(h));

    EXPECT_EQ(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // OPEN_ALWAYS succeeds and still sets ERROR_ALREADY_EXISTS, which is how a caller learns that
    // the file was there before. The size of 5 shows that "hello" was kept.
    h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(h, nullptr), 5u);
    CloseHandle(h);
    // Unlike the open above, this one empties the file, so the size falls from 5 to 0.
    h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
    // Replacing an existing file is reported the same way as opening one: a valid handle together
    // with ERROR_ALREADY_EXISTS.
    h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(h);
    // A folder is not a file.
    EXPECT_EQ(CreateFileW(u"C:\\WINDOWS", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Files, ReadWriteSeekAndHandleErrors) {
    HANDLE h = CreateFileA("C:\\WINDOWS\\TEMP\\io.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_RANDOM_ACCESS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    // The write left the position at 10. Seeking to 2 from the start and then 3 onward gives 5, so
    // the read that asks for 16 bytes gets the 5 that remain.
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_CURRENT), 5u);
    // Zero-filled because ReadFile adds no NUL; without it the string comparison below would run
    // past the 5 bytes read.
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, 16, &n, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(buf, "56789");
    ASSERT_TRUE(ReadFile(h, buf, 16, &n, nullptr));  // at the end: TRUE and nothing read
    EXPECT_EQ(n, 0u);
    // Four back from the end at 10 is 6. Forty back from there would be -34, which is refused.
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
    EXPECT_EQ(SetFilePointer(h, -40, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // With a pointer for the high half, the distance and the new position are 64 bits wide, and
    // the call writes the upper 32 bits back through it.
    LONG high = 0;
    EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_END), 10u);
    EXPECT_EQ(high, 0);
    ASSERT_TRUE(CloseHandle(h));

    // The handle value is used again after its close on purpose. No other handle is opened in
    // between, so the value cannot have been given out anew.
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(77)), nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    h = CreateFileW(u"C:\\WINDOWS\\TEMP\\IO.BIN", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);  // found ignoring case
    // The handle is valid but was opened for reading only, so the error is ERROR_ACCESS_DENIED and
    // not ERROR_INVALID_HANDLE.
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
}

TEST_F(Files, TemporaryNames) {
    WCHAR path[MAX_PATH], first[MAX_PATH], second[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    // With the number 0 the call picks a number itself and creates the file. Only three characters
    // of the prefix are used, so T9Kxyz and T9K compete for the same names, and the second call
    // must step past the file the first one made.
    UINT u1 = GetTempFileNameW(path, u"T9Kxyz", 0, first);
    UINT u2 = GetTempFileNameW(path, u"T9K", 0, second);
    ASSERT_NE(u1, 0u);
    ASSERT_NE(u2, 0u);
    EXPECT_NE(std::u16string(first), std::u16string(second));
    std::u16string name(first);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(name.rfind(u"C:\\WINDOWS\\TEMP\\T9K", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), u".TMP");
    EXPECT_EQ(name.find(u' '), std::u16string::npos);
    struct stat st;
    // The host's stat shows what the Win32 calls do not: the new file is empty and open to its
    // owner alone.
    std::string host = plat::store::HostPath(first);
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A given number only forms the name.
    EXPECT_EQ(GetTempFileNameW(u"C:\\WINDOWS\\TEMP", u"FOR", 0x1a2b, first), 0x1a2bu);
    // The number appears as upper-case hexadecimal, and a folder given without a trailing
    // backslash gets one. The next check shows that no file was made, so a caller who gives a
    // number must create the file.
    EXPECT_EQ(std::u16string(first), u"C:\\WINDOWS\\TEMP\\FOR1A2B.TMP");
    EXPECT_EQ(GetFileAttributesW(first), INVALID_FILE_ATTRIBUTES);
    char a[MAX_PATH];
    ASSERT_NE(GetTempFileNameA("C:\\WINDOWS\\TEMP\\", "TTR", 0, a), 0u);
    EXPECT_NE(GetFileAttributesW(plat::to_u16(a).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFileA(a));
    // Picking a number means creating a file, which cannot be done in a missing folder; 0 is the
    // failure value.
    EXPECT_EQ(GetTempFileNameW(u"C:\\NOWHERE", u"T9K", 0, first), 0u);
}

TEST_F(Files, AttributesFoldersAndDeletion) {
    EXPECT_EQ(GetFileAttributesW(u"C:\\WINDOWS"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"C:\\nothing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(CreateDirectoryW(u"C:\\WINDOWS\\system32\\fonts", nullptr));
    EXPECT_FALSE(CreateDirectoryW(u"C:\\WINDOWS\\system32\\fonts", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Only the last folder of a path is made. Here C:\a is missing already, so the call fails
    // rather than building the chain.
    EXPECT_FALSE(CreateDirectoryW(u"C:\\a\\b\\c", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The read-only attribute describes the file once made; it does not stop this same call from
    // returning a handle for writing.
    HANDLE h = CreateFileW(u"C:\\WINDOWS\\system32\\fonts\\f.Fdb", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(u"C:\\WINDOWS\\system32\\fonts\\f.Fdb"), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(DeleteFileW(u"C:\\WINDOWS\\system32\\fonts"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The name matches in another case, and the read-only attribute does not hold back the
    // deletion. The second attempt shows that the file is really gone.
    EXPECT_TRUE(DeleteFileW(u"C:\\WINDOWS\\system32\\fonts\\F.FDB"));
    EXPECT_FALSE(DeleteFileW(u"C:\\WINDOWS\\system32\\fonts\\f.Fdb"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The file keeps its name while the handle is open and loses it at CloseHandle, so both checks
    // are needed around the close.
    h = CreateFileW(u"C:\\gone.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(GetFileAttributesW(u"C:\\gone.tmp"), INVALID_FILE_ATTRIBUTES);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(u"C:\\gone.tmp"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Files, AFifoOpensAtOnceAndHandlesTellWhatTheyStandFor) {
    std::string temp = plat::store::TempFolder();
    // A plain POSIX open of a FIFO for reading waits until a writer appears. None ever does here,
    // so an open that waited would hang the test.
    ASSERT_EQ(mkfifo((temp + "/pipe").c_str(), 0600), 0);
    HANDLE pipe = CreateFileA("C:\\WINDOWS\\TEMP\\pipe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);  // no writer, yet the open returned
    EXPECT_EQ(GetFileType(pipe), FILE_TYPE_PIPE);
    CloseHandle(pipe);

    HANDLE a = CreateFileA("C:\\WINDOWS\\TEMP\\j.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // J.TMP leads to the file just made as j.tmp. Handle a was opened with share mode 0, and the
    // second open succeeds all the same.
    HANDLE b = CreateFileA("C:\\WINDOWS\\TEMP\\J.TMP", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(a), FILE_TYPE_DISK);
    DWORD n;
    ASSERT_TRUE(WriteFile(a, "abc", 3, &n, nullptr));
    BY_HANDLE_FILE_INFORMATION ia, ib, ic;
    ASSERT_TRUE(GetFileInformationByHandle(a, &ia));
    ASSERT_TRUE(GetFileInformationByHandle(b, &ib));
    // Volume serial number and file index together identify a file. Equal values through two
    // handles mean one file, and the three bytes written through a show up in the size read
    // through b.
    EXPECT_EQ(ia.dwVolumeSerialNumber, ib.dwVolumeSerialNumber);
    EXPECT_EQ(ia.nFileIndexLow, ib.nFileIndexLow);
    EXPECT_EQ(ib.nFileSizeLow, 3u);
    EXPECT_EQ(ib.nNumberOfLinks, 1u);
    // Another file put under the same name is another file.
    ASSERT_EQ(rename((temp + "/j.tmp").c_str(), (temp + "/moved.tmp").c_str()), 0);
    // CREATE_NEW succeeds only because the rename freed the name. Handle a still stands for the
    // moved file.
    HANDLE c = CreateFileA("C:\\WINDOWS\\TEMP\\j.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(c, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetFileInformationByHandle(c, &ic));
    // The index is split into two halves, and different files may agree in one of them, so only a
    // match in both would mean the same file.
    EXPECT_FALSE(ic.nFileIndexLow == ia.nFileIndexLow && ic.nFileIndexHigh == ia.nFileIndexHigh);
    for (HANDLE h : {a, b, c}) CloseHandle(h);
    EXPECT_EQ(GetFileType(a), FILE_TYPE_UNKNOWN);
    EXPECT_FALSE(GetFileInformationByHandle(a, &ia));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

int g_closed = 0;
// A closer returns false for a handle that is not its own and leaves the result alone. When it
// returns true it has dealt with the handle, and what it stored is what CloseHandle returns.
bool fake_closer(HANDLE h, BOOL *result) {
    if (reinterpret_cast<uintptr_t>(h) != 0x7777) return false;
    ++g_closed;
    *result = TRUE;
    return true;
}

TEST_F(Files, OtherLibrariesCanCloseTheirHandles) {
    // The closer is not taken out again after the test. It answers for the value 0x7777 alone, so
    // other handles pass it by.
    plat::store::AddHandleCloser(fake_closer);
    EXPECT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7777))));
    EXPECT_EQ(g_closed, 1);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7778))));
}

TEST_F(Files, CountersAndAtomicWrites) {
    // Counters are kept by name and start at 1: "other" is not moved on by the two calls for
    // "job".
    EXPECT_EQ(plat::store::NextCounter("job"), 1u);
    EXPECT_EQ(plat::store::NextCounter("job"), 2u);
    EXPECT_EQ(plat::store::NextCounter("other"), 1u);
    std::string file = root.path() + "/x.dat";
    ASSERT_TRUE(plat::store::WriteFileAtomic(file, "abc", 3));
    std::string back;
    // The last argument is the largest size accepted. Three bytes pass a limit of 3; a limit of 2
    // fails with ERROR_INVALID_DATA instead of returning a cut text.
    ASSERT_TRUE(plat::store::ReadWholeFile(file, back, 3));
    EXPECT_EQ(back, "abc");
    EXPECT_FALSE(plat::store::ReadWholeFile(file, back, 2));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

// A write the process's bound on file sizes stops finds no room, as a full
// disk does: every way of writing a file says so, and leaves what was
// there.
TEST_F(Files, AWriteTheFileSizeBoundStopsIsAFullDisk) {
    const std::string file = root.path() + "/kept.dat";
    ASSERT_TRUE(plat::store::WriteFileAtomic(file, "abc", 3));
    // Opened before the limit is lowered, so that the write is what fails and not the open.
    HANDLE h = CreateFileW(u"C:\\grown.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit drops to 0. The hard limit stays as it was, because an unprivileged
    // process could not raise it again afterwards.
    const rlimit none{0, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &none);
    // By default SIGXFSZ ends the process. When it is ignored, the write returns an error that the
    // store can translate.
    void (*signalled)(int) = signal(SIGXFSZ, SIG_IGN);
    SetLastError(0);
    const bool atomic = plat::store::WriteFileAtomic(file, "defg", 4);
    // Results are kept in variables and checked only after the limit is restored, since the test
    // program's own output may go to a file and would meet the same limit.
    const DWORD atomicError = GetLastError();
    DWORD written = 0;
    SetLastError(0);
    const BOOL direct = WriteFile(h, "defg", 4, &written, nullptr);
    const DWORD directError = GetLastError();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, signalled);
    CloseHandle(h);
    EXPECT_FALSE(atomic);
    EXPECT_EQ(atomicError, ERROR_DISK_FULL);
    EXPECT_FALSE(direct);
    EXPECT_EQ(directError, ERROR_DISK_FULL);
    std::string back;
    ASSERT_TRUE(plat::store::ReadWholeFile(file, back, 3));
    EXPECT_EQ(back, "abc");
}

}  // namespace
