// The state root, path mapping, atomic writes and the store lock.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "internal.h"

namespace plat::store {

namespace detail {

DWORD from_errno(int e) {
    switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIRECTORY;
    // A file that may not grow (the disk's room, the user's quota, the
    // process's bound on file sizes) leaves no room for what is written.
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EIO: return ERROR_GEN_FAILURE;
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_GEN_FAILURE;
    }
}

bool make_folders(const std::string &path, unsigned mode) {
    if (path.empty()) return false;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (part.empty()) continue;
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            SetLastError(from_errno(errno));
            return false;
        }
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

FileStamp stamp_of(const struct stat &st) {
    // Test hook: file times as a file system of whole seconds gives them.
    const char *whole = getenv("OV910_TEST_WHOLE_SECOND_TIMES");
    const bool whole_seconds = whole && *whole == '1';
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + (whole_seconds ? 0 : st.st_mtim.tv_nsec),
                     static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + (whole_seconds ? 0 : st.st_ctim.tv_nsec)};
}

int64_t clock_ns() {
    timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

namespace {

// The tick of the file system's times as a stamp shows it: the largest
// power of ten (up to a second) that divides the sub-second parts of both
// its times.
int64_t time_tick_ns(const FileStamp &stamp) {
    constexpr int64_t kSecond = 1'000'000'000;
    const int64_t m = stamp.mtime_ns % kSecond, c = stamp.ctime_ns % kSecond;
    int64_t tick = 1;
    while (tick < kSecond && m % (tick * 10) == 0 && c % (tick * 10) == 0) tick *= 10;
    return tick;
}

}  // namespace

bool stamp_settled(const FileStamp &stamp, int64_t read_ns) {
    // Where times have whole seconds (ext3, ext4 of small inodes, FAT's
    // two, many network shares) a file replaced within the second of the
    // one read, its inode reused at the same size, carries the same stamp:
    // nothing there can be remembered.
    const int64_t tick = time_tick_ns(stamp);
    if (tick >= 1'000'000'000) return false;
    // Well above any kernel tick; a clock set back only makes files look new.
    constexpr int64_t kMarginNs = 50'000'000;
    return read_ns - stamp.ctime_ns > kMarginNs + tick;
}

bool real_folders(const std::string &root, const std::string &path) {
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0 ||
        (path.size() > root.size() && path[root.size()] != '/')) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    size_t pos = root.size();
    while (pos < path.size()) {
        size_t end = path.find('/', pos + 1);
        if (end == std::string::npos) end = path.size();
        struct stat st;
        if (lstat(path.substr(0, end).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        pos = end;
    }
    return true;
}

void remove_tree(const std::string &path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

bool has_folder(std::u16string_view name) {
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c == u':') return true;
    return false;
}

namespace {

bool invalid_name_char(unsigned char c) {
    return c < 0x20 || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' ||
           c == '"';
}

// The entry of `folder` that matches `name`, exactly or else ignoring case.
std::string match_entry(const std::string &folder, const std::string &name, bool &exists) {
    std::string candidate = folder.empty() ? name : (folder == "/" ? "/" + name : folder + "/" + name);
    struct stat st;
    exists = lstat(candidate.c_str(), &st) == 0;
    if (exists || errno != ENOENT) return name;
    DIR *d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return name;
    std::u16string wanted = to_u16(name);
    std::string found = name;
    while (dirent *e = readdir(d)) {
        if (wicmp(to_u16(e->d_name).c_str(), wanted.c_str()) == 0) {
            found = e->d_name;
            exists = true;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

std::string map_path(std::string_view in) {
    std::string p(in);
    for (char &c : p)
        if (c == '\\') c = '/';
    if (p.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    if (p.size() >= 2 && p[0] == '/' && p[1] == '/') {
        SetLastError(ERROR_BAD_PATHNAME);
        return {};
    }
    std::string base;
    bool drive = false;
    std::string_view rest = p;
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        std::string root = StateRoot();
        if (root.empty()) return {};
        base = root + "/drives/" + static_cast<char>(p[0] | 0x20);
        if (!make_folders(base, 0700) || !real_folders(root, base)) return {};
        drive = true;
        rest = std::string_view(p).substr(2);
    } else if (p[0] == '/') {
        base = "/";
    }
    for (unsigned char c : rest)
        if (invalid_name_char(c)) {
            SetLastError(ERROR_INVALID_NAME);
            return {};
        }

    // Split and normalise; a drive's ".." stops at the drive's folder.
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t end = rest.find('/', pos);
        if (end == std::string_view::npos) end = rest.size();
        std::string part(rest.substr(pos, end - pos));
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." && drive) {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }

    std::string out = base;
    bool folder_exists = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string &part = parts[i];
        std::string name = part;
        if (folder_exists && part != "..") name = match_entry(out, part, folder_exists);
        if (out.empty()) out = name;
        else if (out == "/") out += name;
        else {
            out += '/';
            out += name;
        }
        // Inside the root a folder on the way is never a link.
        struct stat st;
        if (drive && folder_exists && i + 1 < parts.size() && lstat(out.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return {};
        }
    }
    if (out.empty()) return std::string(1, '.');
    return out;
}

}  // namespace detail

namespace {

std::mutex g_root_mutex;
std::string g_root_ready;

bool root_ready(const std::string &root) {
    std::lock_guard<std::mutex> guard(g_root_mutex);
    return root == g_root_ready;
}

std::string configured_root() {
    std::string root;
    if (const char *r = getenv("OV910_STATE_ROOT"); r && *r) {
        root = r;
    } else if (const char *x = getenv("XDG_STATE_HOME"); x && x[0] == '/') {
        root = std::string(x) + "/ov910";
    } else {
        const char *home = getenv("HOME");
        if (!home || !*home) {
            const passwd *pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || !*home) return {};
        root = std::string(home) + "/.local/state/ov910";
    }
    if (root[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return {};
        root = std::string(cwd) + "/" + root;
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

}  // namespace

std::string StateRoot() {
    std::string root = configured_root();
    if (root.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    static const char *const kFolders[] = {"/registry", "/drives/c/WINDOWS/system32/spool/PRINTERS",
                                           "/drives/c/WINDOWS/TEMP"};
    DWORD saved = GetLastError();
    struct stat st;
    // The folders are made once per root a process uses (and again when the
    // root itself has gone).  Whether they are still real folders is checked
    // by each use, on the folders that use goes through: the spool and
    // standard folders below, the registry's folder by the registry, the
    // drive's folders by the path mapping.
    if (stat(root.c_str(), &st) != 0 || !root_ready(root)) {
        std::lock_guard<std::mutex> guard(g_root_mutex);
        if (!detail::make_folders(root, 0700)) return {};
        for (const char *sub : kFolders)
            if (!detail::make_folders(root + sub, 0700)) return {};
        g_root_ready = root;
    }
    SetLastError(saved);
    return root;
}

namespace {

// <root>/<sub> when every folder on its way below the root is a real one
// (a folder swapped for a link must not carry files out of the root);
// empty otherwise.
std::string standard_folder(const char *sub) {
    std::string r = StateRoot();
    if (r.empty()) return r;
    std::string folder = r + sub;
    return detail::real_folders(r, folder) ? folder : std::string();
}

}  // namespace

std::string WindowsFolder() { return standard_folder("/drives/c/WINDOWS"); }
std::string SystemFolder() { return standard_folder("/drives/c/WINDOWS/system32"); }
std::string TempFolder() { return standard_folder("/drives/c/WINDOWS/TEMP"); }
std::string SpoolFolder() { return standard_folder("/drives/c/WINDOWS/system32/spool/PRINTERS"); }

std::string HostPath(std::u16string_view path) { return detail::map_path(to_utf8(path)); }
std::string HostPathUtf8(std::string_view path) { return detail::map_path(path); }

bool WriteFileAtomic(const std::string &path, const void *data, size_t size, FileMode file_mode) {
    static std::atomic<unsigned> serial{0};
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp = (folder == "/" ? "" : folder) + "/.~" + base + "." + std::to_string(getpid()) + "." +
                      std::to_string(serial.fetch_add(1));
    mode_t mode = file_mode == FileMode::OwnerOnly ? 0600 : 0666;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (file_mode == FileMode::Kept) mode = st.st_mode & 07777;
    }
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        SetLastError(detail::from_errno(errno));
        return false;
    }
    // Exactly the owner's, whatever the umask says.
    if (file_mode == FileMode::OwnerOnly && fchmod(fd, 0600) != 0) {
        const int e = errno;
        close(fd);
        unlink(tmp.c_str());
        SetLastError(detail::from_errno(e));
        return false;
    }
    const char *p = static_cast<const char *>(data);
    size_t left = size;
    int err = 0;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        unlink(tmp.c_str());
        SetLastError(detail::from_errno(err));
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string &path, std::string &out, size_t max_size) {
    out.clear();
    // Only a regular file is read.  A FIFO or device put in a stored
    // file's place would hold the open (a FIFO until a writer came) or
    // the reads for ever: it is refused before it is opened, and opened
    // without waiting in case it was put there since.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return detail::read_opened_file(path, out, max_size, st);
}

bool detail::read_opened_file(const std::string &path, std::string &out, size_t max_size, struct stat &st) {
    out.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        SetLastError(detail::from_errno(errno));
        return false;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > max_size) {
        close(fd);
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            // The file may have grown since fstat: look for more, within the limit.
            if (out.size() >= max_size + 1) break;
            out.resize(std::min(max_size + 1, out.size() + 4096));
        }
        ssize_t n = read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            close(fd);
            out.clear();
            SetLastError(detail::from_errno(e));
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    out.resize(got);
    if (got > max_size) {
        out.clear();
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The lock: a recursive mutex for the threads of this process and an flock
// on <root>/.lock for other processes.  Only the outermost level of a
// thread takes the flock (two flocks of one process on the same file would
// wait for each other).

namespace {
std::recursive_mutex g_lock_mutex;
int g_lock_depth = 0;
int g_lock_fd = -1;
bool g_lock_ok = false;
thread_local int t_lock_depth = 0;  // the levels the calling thread holds

// With g_lock_mutex held, at the outermost level: the flock.
void take_file_lock() {
    g_lock_ok = false;
    std::string root = StateRoot();
    if (root.empty()) return;
    g_lock_fd = open((root + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (g_lock_fd < 0) return;
    int r;
    do r = flock(g_lock_fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    g_lock_ok = r == 0;
}

void drop_file_lock() {
    if (g_lock_fd < 0) return;
    flock(g_lock_fd, LOCK_UN);
    close(g_lock_fd);
    g_lock_fd = -1;
}
}  // namespace

Lock::Lock() {
    g_lock_mutex.lock();
    ++t_lock_depth;
    if (g_lock_depth++ == 0) take_file_lock();
    ok_ = g_lock_ok;
}

Lock::~Lock() {
    --t_lock_depth;
    if (--g_lock_depth == 0) drop_file_lock();
    g_lock_mutex.unlock();
}

LockYield::LockYield() : depth_(t_lock_depth) {
    if (!depth_) return;
    drop_file_lock();
    g_lock_depth = t_lock_depth = 0;
    for (int i = 0; i < depth_; ++i) g_lock_mutex.unlock();
}

LockYield::~LockYield() {
    if (!depth_) return;
    for (int i = 0; i < depth_; ++i) g_lock_mutex.lock();
    g_lock_depth = t_lock_depth = depth_;
    take_file_lock();
}

uint32_t NextCounter(std::string_view name, uint32_t above) {
    Lock lock;
    if (!lock.held()) return 0;
    std::string path = StateRoot() + "/.counter-" + std::string(name);
    std::string text;
    uint64_t value = 0;
    if (ReadWholeFile(path, text, 64)) {
        for (char c : text) {
            if (c < '0' || c > '9') break;
            value = value * 10 + static_cast<uint64_t>(c - '0');
            if (value > 0xffffffffu) value = 0;
        }
    }
    value = std::max<uint64_t>(value, above) + 1;
    if (value > 0x7fffffffu) value = 1;
    std::string out = std::to_string(value);
    if (!WriteFileAtomic(path, out.data(), out.size())) return 0;
    return static_cast<uint32_t>(value);
}

}  // namespace plat::store
