// Shared pieces of the store's sources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plat/base.h"
#include "plat/store.h"

namespace plat::store::detail {

// Largest stored file a reader accepts (registry key, profile file).
constexpr size_t kMaxStoredFile = 64u << 20;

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
