// Folders, temporary names and the file API over host files.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "internal.h"

namespace {

using namespace plat::store;
using namespace plat::store::detail;

// Serves Win32-style file calls from POSIX descriptors. A caller's name is first mapped to a host
// path, then shared helpers open, delete or make the file and turn errno values into Win32 codes
// for SetLastError. An opened file gets a number in a table guarded by g_mutex, and its handle is
// this tag combined with that number. Later calls copy the table record out under the lock and
// work on the descriptor after releasing it. CloseHandle takes the record out again and offers
// handles it does not find to the closers other code has registered.
constexpr uintptr_t kFileTag = 0x02000000;

// Copies of this record share one descriptor number, so they also share the file position. The
// access flags are kept here because the descriptor may be opened with more access than the caller
// asked for.
struct OpenFile {
    int fd = -1;
    bool read = false;
    bool write = false;
    bool delete_on_close = false;
    // Host path, needed at close because delete_on_close removes the file by name.
    std::string path;
};

// Guards the table, the next number and the closer list below. It is not recursive, so code
// holding it must not call lookup or AddHandleCloser.
std::mutex g_mutex;
std::unordered_map<uint32_t, OpenFile> g_files;
uint32_t g_next = 1;
std::vector<HandleCloser> g_closers;

// Gives 0 for a handle without the file tag: 0x02000005 yields 5, 0x03000005 yields 0. Numbers are
// handed out from 1, so 0 matches no table entry.
uint32_t file_id(HANDLE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    return (v & ~static_cast<uintptr_t>(0x00ffffff)) == kFileTag ? static_cast<uint32_t>(v & 0x00ffffff) : 0;
}

// Copies the record instead of returning a pointer into the table, so a slow read or write does
// not hold the lock against other threads.
bool lookup(HANDLE h, OpenFile &out) {
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = g_files.find(file_id(h));
    if (it == g_files.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    out = it->second;
    return true;
}

// Not found: the file, or a folder on its way.
DWORD missing_error(const std::string &path) {
    // For "/a/b/c.txt" the folder tested is "/a/b". A bare name or one directly under "/" has no
    // separate folder to test and counts as a missing file.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
    struct stat st;
    return stat(path.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                : ERROR_PATH_NOT_FOUND;
}

// Takes the errno value as an argument because the stat in missing_error can overwrite errno.
DWORD path_error(int e, const std::string &path) { return e == ENOENT ? missing_error(path) : from_errno(e); }

// Returns the length without the terminator after copying, or the size needed with it when the
// buffer is null or too small, leaving the buffer untouched. For the 10 characters of
// "C:\WINDOWS", size 10 returns 11 and size 11 copies and returns 10.
template <typename Ch>
UINT copy_out(Ch *out, UINT size, std::basic_string_view<Ch> s) {
    if (!out || size <= s.size()) return static_cast<UINT>(s.size() + 1);
    memcpy(out, s.data(), s.size() * sizeof(Ch));
    out[s.size()] = 0;
    return static_cast<UINT>(s.size());
}

// The host folder decides just whether there is an answer; the caller receives the fixed Windows
// name, not the host path.
UINT folder_name(WCHAR *out, UINT size, const std::string &host, std::u16string_view name) {
    if (host.empty()) return 0;
    return copy_out(out, size, name);
}

// Upper-case hex without leading zeros: 0x1A gives "1A". The do-while makes 0 give "0" and not an
// empty string.
std::u16string hex4(UINT v) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    do {
        out.insert(out.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return out;
}

// A nonzero `unique` just forms a name, with no look at the disk. Zero searches for an unused
// number and leaves an empty file there to reserve it. Returns the number used, or 0 on failure.
UINT temp_file_name(std::u16string dir, std::u16string_view prefix, UINT unique, std::u16string &out) {
    if (dir.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (dir.back() != u'\\' && dir.back() != u'/') dir += u'\\';
    // At most three units of the prefix are used: folder "C:\T", prefix "abcd" and number 0x1A
    // give "C:\T\abc1A.TMP".
    std::u16string pre(prefix.substr(0, std::min<size_t>(3, plat::wnlen(prefix.data(), prefix.size()))));
    auto form = [&](UINT u) { return dir + pre + hex4(u) + u".TMP"; };
    if (unique) {
        // The number is cut to 16 bits, so 0x10000 becomes 0 and is then raised to 1, since a
        // return of 0 means failure.
        unique &= 0xffff;
        if (!unique) unique = 1;
        out = form(unique);
        // MAX_PATH counts the terminator, so a name of exactly MAX_PATH units is already too long.
        if (out.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        return unique;
    }
    std::string folder = HostPath(dir);
    struct stat st;
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    static std::atomic<unsigned> serial{0};
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Picks just a starting point, spread over processes and calls to keep collisions few.
    // Uniqueness comes from the exclusive open below.
    UINT u = static_cast<UINT>((ts.tv_nsec / 1000) ^ (getpid() << 4) ^ serial.fetch_add(17)) & 0xffff;
    // Steps through all 16-bit values with wraparound, 0xffff being followed by 0, which is
    // skipped because it would read as failure.
    for (int tries = 0; tries < 0x10000; ++tries, u = (u + 1) & 0xffff) {
        if (!u) continue;
        out = form(u);
        if (out.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        std::string host = folder + "/" + plat::to_utf8(pre + hex4(u) + u".TMP");
        // O_EXCL makes the test and the creation one step, so two callers cannot both claim a
        // number; the loser gets EEXIST and moves on.
        int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            close(fd);
            return u;
        }
        // Another error, such as a folder without write permission, would not be cured by the next
        // number, so the search ends.
        if (errno != EEXIST) {
            SetLastError(from_errno(errno));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

// Common part of both CreateFile forms. An empty path returns at once and leaves the last error as
// it stands.
HANDLE create_file(const std::string &path, DWORD access, DWORD disposition, DWORD flags) {
    if (path.empty()) return INVALID_HANDLE_VALUE;
    bool rd = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    bool wr = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    int oflags = O_CLOEXEC;
    switch (disposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
        if (!wr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        oflags |= O_TRUNC;
        break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // Truncation needs a writable descriptor, so CREATE_ALWAYS with read access alone opens
    // O_RDWR. The record still has write false, and WriteFile refuses such a handle.
    if (wr || (oflags & O_TRUNC)) oflags |= rd || !wr ? O_RDWR : O_WRONLY;
    else oflags |= O_RDONLY;
    struct stat st;
    // Remembered before the open, because a successful O_CREAT does not tell whether the file was
    // already there; the final last-error value depends on it.
    bool existed = stat(path.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The mode applies just to a file this open creates. Even with 0444 the new descriptor keeps
    // the write access it was opened with.
    mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // A FIFO would hold the open until a writer came: open without
    // waiting, then read and write as usual.
    int fd = open(path.c_str(), oflags | O_NONBLOCK, mode);
    if (fd < 0) {
        int e = errno;
        SetLastError(e == EEXIST ? ERROR_FILE_EXISTS : path_error(e, path));
        return INVALID_HANDLE_VALUE;
    }
    // Checks again on the descriptor, since the path may have come to name something else after
    // the stat, and clears O_NONBLOCK so that later reads and writes wait.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    OpenFile f{fd, rd, wr, (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0, path};
    HANDLE h;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        uint32_t id;
        // Numbers run from 1 to 0xffffff, to stay clear of the tag bits, then start again at 1,
        // passing over those still open.
        do {
            id = g_next;
            g_next = g_next >= 0x00ffffff ? 1 : g_next + 1;
        } while (g_files.count(id));
        g_files[id] = f;
        h = reinterpret_cast<HANDLE>(kFileTag | id);
    }
    // The last error is set on success too: a valid handle with ERROR_ALREADY_EXISTS tells the
    // caller that the file was there before.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
    return h;
}

BOOL delete_file(const std::string &path) {
    if (path.empty()) return FALSE;
    struct stat st;
    // lstat looks at the link itself, so a symbolic link to a folder passes this test and unlink
    // removes the link, not its target.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
        SetLastError(path_error(errno, path));
        return FALSE;
    }
    return TRUE;
}

}  // namespace

namespace plat::store {

// Registering the same closer twice has no further effect. CloseHandle asks closers in the order
// they were added.
void AddHandleCloser(HandleCloser closer) {
    std::lock_guard<std::mutex> guard(g_mutex);
    for (HandleCloser c : g_closers)
        if (c == closer) return;
    g_closers.push_back(closer);
}

}  // namespace plat::store

extern "C" {

UINT GetWindowsDirectoryW(LPWSTR out, UINT size) {
    return folder_name(out, size, WindowsFolder(), u"C:\\WINDOWS");
}

UINT GetSystemDirectoryW(LPWSTR out, UINT size) {
    return folder_name(out, size, SystemFolder(), u"C:\\WINDOWS\\system32");
}

// Unlike the two folders above, this name ends in a backslash, so a file name can be appended
// directly. It is 16 characters long, so a buffer needs 17.
DWORD GetTempPathW(DWORD size, LPWSTR out) { return folder_name(out, size, TempFolder(), u"C:\\WINDOWS\\TEMP\\"); }

DWORD GetTempPathA(DWORD size, LPSTR out) {
    if (TempFolder().empty()) return 0;
    return copy_out(out, size, std::string_view("C:\\WINDOWS\\TEMP\\"));
}

// `out` must have room for MAX_PATH units, as no size is passed. A null prefix counts as an empty
// one.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out) {
    if (!path || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name;
    UINT u = temp_file_name(path, prefix ? std::u16string_view(prefix) : std::u16string_view(), unique, name);
    if (u) plat::wcopy(out, MAX_PATH, name.c_str());
    return u;
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR out) {
    if (!path || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name;
    UINT u = temp_file_name(plat::to_u16(path), prefix ? plat::to_u16(prefix) : std::u16string(), unique, name);
    if (!u) return 0;
    std::string n = plat::to_utf8(name);
    // The length is checked again because UTF-8 can take more bytes than the name had UTF-16
    // units; one unit may become three bytes.
    if (n.size() >= MAX_PATH) {
        // With `unique` zero the file has already been created, so it is removed before reporting
        // failure; otherwise nothing was made here.
        if (!unique) {
            std::string host = HostPathUtf8(n);
            if (!host.empty()) unlink(host.c_str());
        }
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    memcpy(out, n.c_str(), n.size() + 1);
    return u;
}

// The unnamed parameters (sharing, security, template) have no effect on the open.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
    if (!name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return create_file(HostPath(name), access, disposition, flags);
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
    if (!name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return create_file(HostPathUtf8(name), access, disposition, flags);
}

BOOL ReadFile(HANDLE file, LPVOID buf, DWORD size, LPDWORD read_out, LPVOID) {
    if (read_out) *read_out = 0;
    OpenFile f;
    if (!lookup(file, f)) return FALSE;
    if (!buf && size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!f.read) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD got = 0;
    // Reads on until the buffer is full or the input ends, so TRUE with a short count means end of
    // file. On a pipe this waits for the full size or for the writers to close.
    while (got < size) {
        ssize_t n = read(f.fd, static_cast<char *>(buf) + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes read before the error are already in the buffer and have moved the file
            // position, so their count is reported along with the failure.
            if (read_out) *read_out = got;
            SetLastError(from_errno(errno) == ERROR_GEN_FAILURE ? ERROR_READ_FAULT : from_errno(errno));
            return FALSE;
        }
        if (n == 0) break;
        got += static_cast<DWORD>(n);
    }
    if (read_out) *read_out = got;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buf, DWORD size, LPDWORD written, LPVOID) {
    if (written) *written = 0;
    OpenFile f;
    if (!lookup(file, f)) return FALSE;
    if (!buf && size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!f.write) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD done = 0;
    // write may accept just part of the data, so the rest is sent from where it stopped; an
    // interrupted call is repeated.
    while (done < size) {
        ssize_t n = write(f.fd, static_cast<const char *>(buf) + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (written) *written = done;
            // A full disk keeps its own code; other errors are reported as a general write fault.
            SetLastError(from_errno(errno) == ERROR_DISK_FULL ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LPLONG distance_high, DWORD method) {
    OpenFile f;
    if (!lookup(file, f)) return INVALID_SET_FILE_POINTER;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high part, the two halves form one signed 64-bit value whose low half is unsigned:
    // high 1 and low 0 mean 4 GiB, high -1 and low -16 mean -16. Without it, the 32-bit distance
    // keeps its own sign.
    int64_t offset = distance_high
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                                                static_cast<uint32_t>(distance))
                         : static_cast<int64_t>(distance);
    off_t pos = lseek(f.fd, offset, whence);
    if (pos < 0) {
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : from_errno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distance_high) *distance_high = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
    // A valid position can have a low half equal to INVALID_SET_FILE_POINTER, so the cleared last
    // error is what tells success from failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(pos);
}

DWORD GetFileSize(HANDLE file, LPDWORD size_high) {
    OpenFile f;
    if (!lookup(file, f)) return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(f.fd, &st) != 0) {
        SetLastError(from_errno(errno));
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // A size of 5 GiB gives high 1 and low 0x40000000. As with SetFilePointer, a low half equal to
    // the failure value is told apart by the last error.
    if (size_high) *size_high = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

DWORD GetFileType(HANDLE file) {
    OpenFile f;
    struct stat st;
    if (!lookup(file, f)) return FILE_TYPE_UNKNOWN;
    if (fstat(f.fd, &st) != 0) {
        SetLastError(from_errno(errno));
        return FILE_TYPE_UNKNOWN;
    }
    // FILE_TYPE_UNKNOWN is both the failure value and the answer for kinds not listed below, so
    // success has to clear the last error.
    SetLastError(ERROR_SUCCESS);
    if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
    if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    OpenFile f;
    struct stat st;
    if (!lookup(file, f)) return FALSE;
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (fstat(f.fd, &st) != 0) {
        SetLastError(from_errno(errno));
        return FALSE;
    }
    // Device and inode together identify a file on the host. The inode is split over the two index
    // fields, while the device number is folded to 32 bits by XOR of its halves.
    uint64_t dev = static_cast<uint64_t>(st.st_dev), ino = static_cast<uint64_t>(st.st_ino);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    info->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    info->dwVolumeSerialNumber = static_cast<DWORD>(dev ^ (dev >> 32));
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    info->nFileIndexHigh = static_cast<DWORD>(ino >> 32);
    info->nFileIndexLow = static_cast<DWORD>(ino);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    std::vector<HandleCloser> closers;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        auto it = g_files.find(file_id(handle));
        if (it != g_files.end()) {
            // Copied first, because erasing the entry destroys the record that holds the path and
            // descriptor.
            OpenFile f = it->second;
            g_files.erase(it);
            if (f.delete_on_close) unlink(f.path.c_str());
            close(f.fd);
            return TRUE;
        }
        // The list is copied so that closers run without the lock; one that calls AddHandleCloser
        // or CloseHandle would otherwise deadlock.
        closers = g_closers;
    }
    for (HandleCloser c : closers) {
        BOOL result = FALSE;
        // A closer returning true has recognised the handle, and `result` is then the answer, even
        // if FALSE. Otherwise the next one is asked.
        if (c(handle, &result)) return result;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL DeleteFileW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return delete_file(HostPath(name));
}

BOOL DeleteFileA(LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return delete_file(HostPathUtf8(name));
}

DWORD GetFileAttributesW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string path = HostPath(name);
    if (path.empty()) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(path_error(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    // Tested before the write bit, so a folder without write permission is reported as a plain
    // folder.
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // The owner's write bit decides: mode 0444, as create_file gives read-only files, yields
    // READONLY, and 0644 yields NORMAL.
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
    if (!name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = HostPath(name);
    if (path.empty()) return FALSE;
    if (mkdir(path.c_str(), 0777) != 0) {
        int e = errno;
        // mkdir makes just the last folder, so ENOENT here points to the path leading to it and
        // needs no check by missing_error.
        SetLastError(e == ENOENT ? ERROR_PATH_NOT_FOUND : from_errno(e));
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
