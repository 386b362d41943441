// Shared pieces of the store's sources.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/base.h"
#include "plat/store.h"

namespace plat::store::detail {

// Largest stored file a reader accepts (registry key, profile file).
constexpr size_t kMaxStoredFile = 64u << 20;

// One content of a stored file.  The store replaces a file by renaming a
// new one over it (another inode), and a change in place moves its change
// time, so a reader that sees the same stamp again sees the same bytes.
struct FileStamp {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const FileStamp &) const = default;
};
FileStamp stamp_of(const struct stat &st);

// The real-time clock in ns (file times are on it).
int64_t clock_ns();

// true when a change made after `read_ns` (the clock before the file was
// opened) cannot carry this stamp again.  File times are coarse (a tick of
// the kernel's clock, or of the file system's own): a file replaced within
// the tick of the one read, its inode reused at the same size, could
// otherwise look unchanged.  A file whose change time lay clearly more than
// a tick before the read is safe to remember; none is where times have
// whole seconds.
bool stamp_settled(const FileStamp &stamp, int64_t read_ns);

// ReadWholeFile's reading part, for a path its caller found to be a
// regular file; `st` gets the status of the file that was read.
bool read_opened_file(const std::string &path, std::string &out, size_t max_size, struct stat &st);

// Win32 code for an errno value.
DWORD from_errno(int e);

// Creates a folder and its parents (mode 0700 inside the root, else 0777
// minus umask).  true when it exists afterwards.
bool make_folders(const std::string &host_path, unsigned mode);

// true when every folder of `path` below `root` is a real folder, none a
// symbolic link (the store makes them all itself: a link put there would
// carry its files out of the root).  Sets ERROR_ACCESS_DENIED otherwise.
bool real_folders(const std::string &root, const std::string &path);

// Removes a host folder tree (no symbolic links are followed).
void remove_tree(const std::string &host_path);

// Host path of a drive-letter path ("C:\x" -> <root>/drives/c/x), with
// the case-insensitive component match.
std::string map_path(std::string_view utf8_path);

// The folder part ("" for a bare name) and whether the name has one.
bool has_folder(std::u16string_view name);

// Little-endian readers and writers of the stored records.
inline void put32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline bool get32(std::string_view in, size_t &pos, uint32_t &v) {
    if (in.size() < 4 || pos > in.size() - 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
    pos += 4;
    return true;
}

}  // namespace plat::store::detail
