// The registry: each key is a folder below <root>/registry/<hive>, named
// by its case-folded name; the folder's key.dat holds the key's own name
// and its values.  Subkeys appear and disappear by renaming whole folders,
// and key.dat is replaced atomically, so readers need no lock; writers
// take the store lock for their read-modify-write.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "internal.h"

namespace {

using namespace plat::store;
using namespace plat::store::detail;

// Serves the registry calls by turning a handle into a folder path and access rights, walking to
// the subkey by encoded folder names, and reading or rewriting that key's whole record. Plain
// reads may use a parsed copy kept in memory while the file's stamp matches; changes take the
// store lock, read the file afresh and write it back. New keys are built under a dotted temporary
// name and renamed into place, and deleted ones are renamed away before their files are removed.
// Open handles are guarded by g_mutex, both caches by g_cache_mutex.
constexpr uint32_t kMagic = 0x4b52564f;  // "OVRK"
// parse refuses any other number, so raising it makes the records already stored unreadable unless
// parse learns to accept both.
constexpr uint32_t kVersion = 1;
// Counted in UTF-16 units, for one part of a path and not for the whole path.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
// 16 MiB for the data of one value, checked when it is set.
constexpr size_t kMaxValueData = 16u << 20;
// A key handle is this tag with the id in the low 24 bits; id 7 gives 0x03000007.
constexpr uintptr_t kKeyTag = 0x03000000;

// The data are the caller's bytes as given: the type is stored beside them but changes nothing,
// and no terminator is added. The value with the empty name is the one callers reach with a null
// name.
struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::string data;
};

// The values keep the order in which they were added, and RegEnumValueW's index counts in that
// order.
struct KeyFile {
    std::u16string name;
    std::vector<Value> values;
};

// Works unit by unit, so a folded name has as many units as before; same_name relies on this when
// it compares sizes first.
std::u16string fold(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t &c : out) c = plat::wtoupper(c);
    return out;
}

bool same_name(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && fold(a) == fold(b);
}

// Folder name of a key: the case-folded name with everything but letters,
// digits, blank, '_' and '-' escaped as %XX; a long name is hashed (the
// stored name is compared on lookup).
std::string encode_name(std::u16string_view name) {
    std::string folded = plat::to_utf8(fold(name));
    std::string out;
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : folded) {
        // "My.Key" becomes "MY%2EKEY". Since dots, slashes and '~' are escaped, no key name can
        // climb out of its parent folder, look like a dotted temporary folder or pass for a hashed
        // name.
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    // An escaped byte takes three characters, so 67 of them already make 201. The limit keeps
    // folder names below the 255 bytes that common file systems allow.
    if (out.size() > 200) {
        // The sum wraps at 64 bits, as unsigned arithmetic does, and is written as 16 hex digits
        // after the '~'. The two constants are part of the stored layout: with others, existing
        // long-named keys would no longer be found.
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : folded) h = (h ^ c) * 1099511628211ull;
        out = "~";
        for (int i = 15; i >= 0; --i) out.push_back(hex[(h >> (4 * i)) & 15]);
    }
    return out;
}

// Writes the magic, the version, the key's name and the number of values, then name, type, size
// and bytes for each value. parse reads the same order, so both must change together.
std::string serialize(const KeyFile &k) {
    std::string out;
    put32(out, kMagic);
    put32(out, kVersion);
    // A name is its unit count followed by the units, low byte first: "Ab" is the count 2, then
    // the bytes 41 00 62 00.
    auto put_name = [&](const std::u16string &s) {
        put32(out, static_cast<uint32_t>(s.size()));
        for (char16_t c : s) {
            out.push_back(static_cast<char>(c & 0xff));
            out.push_back(static_cast<char>(c >> 8));
        }
    };
    put_name(k.name);
    put32(out, static_cast<uint32_t>(k.values.size()));
    for (const Value &v : k.values) {
        put_name(v.name);
        put32(out, v.type);
        put32(out, static_cast<uint32_t>(v.data.size()));
        out += v.data;
    }
    return out;
}

// On failure the key may be partly filled, so callers use it only after true.
bool parse(std::string_view in, KeyFile &k) {
    size_t pos = 0;
    uint32_t magic, version, count;
    auto get_name = [&](std::u16string &s, size_t max) {
        uint32_t n;
        // The count is checked against the bytes left before the string is resized, so a damaged
        // count cannot ask for a huge buffer. Halving the remainder avoids an overflow in 2 * n:
        // with 5 bytes left, at most 2 units fit and a count of 3 fails.
        if (!get32(in, pos, n) || n > max || (in.size() - pos) / 2 < n) return false;
        s.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            s[i] = static_cast<char16_t>(static_cast<unsigned char>(in[pos + 2 * i]) |
                                         (static_cast<unsigned char>(in[pos + 2 * i + 1]) << 8));
        pos += 2 * static_cast<size_t>(n);
        return true;
    };
    if (!get32(in, pos, magic) || magic != kMagic || !get32(in, pos, version) || version != kVersion)
        return false;
    if (!get_name(k.name, kMaxKeyName) || !get32(in, pos, count)) return false;
    k.values.clear();
    // The count is not used to reserve memory; one that is too large simply fails at the first
    // value that is not there.
    for (uint32_t i = 0; i < count; ++i) {
        Value v;
        uint32_t size;
        if (!get_name(v.name, kMaxValueName) || !get32(in, pos, v.type) || !get32(in, pos, size) ||
            size > in.size() - pos)
            return false;
        v.data.assign(in.substr(pos, size));
        pos += size;
        k.values.push_back(std::move(v));
    }
    // Bytes left over after the last value make the record invalid too.
    return pos == in.size();
}

// Key files this process has read, by path.  A player reads the same few
// keys hundreds of times while it starts; a remembered key costs one stat
// while its file keeps its stamp, so a change by anyone is seen at once.
constexpr size_t kMaxRemembered = 256;
// Measured by the sizes of the files, not by the memory their parsed form takes.
constexpr uint64_t kMaxRememberedBytes = 8u << 20;

// The key is shared and const, so a reader can go on using it after the cache has dropped or
// replaced its entry.
struct Remembered {
    FileStamp stamp;
    std::shared_ptr<const KeyFile> key;
};

// Guards g_cache, g_cache_bytes and also g_key_folders further down.
std::mutex g_cache_mutex;
std::unordered_map<std::string, Remembered> g_cache;
// Equals the sum of stamp.size over g_cache, so every insertion and removal has to adjust it.
uint64_t g_cache_bytes = 0;

// With g_cache_mutex held.
void drop_key_file(const std::string &path) {
    auto it = g_cache.find(path);
    if (it == g_cache.end()) return;
    g_cache_bytes -= it->second.stamp.size;
    g_cache.erase(it);
}

// Takes the mutex itself, unlike drop_key_file, which remember_key_file calls with it already
// held; a std::mutex cannot be locked twice by one thread.
void forget_key_file(const std::string &path) {
    std::lock_guard<std::mutex> guard(g_cache_mutex);
    drop_key_file(path);
}

// An older entry for the path is dropped first, so its size is not counted twice.
void remember_key_file(const std::string &path, const FileStamp &stamp, std::shared_ptr<const KeyFile> key) {
    std::lock_guard<std::mutex> guard(g_cache_mutex);
    drop_key_file(path);
    // A file above a quarter of the budget, 2 MiB, is not kept, as it would crowd out many small
    // keys.
    if (stamp.size > kMaxRememberedBytes / 4) return;
    // When either limit would be passed the whole cache is emptied instead of choosing entries to
    // drop; the keys still in use come back as they are read.
    if (g_cache.size() >= kMaxRemembered || g_cache_bytes + stamp.size > kMaxRememberedBytes) {
        g_cache.clear();
        g_cache_bytes = 0;
    }
    g_cache.emplace(path, Remembered{stamp, std::move(key)});
    g_cache_bytes += stamp.size;
}

// The parsed key file of `dir`: 0, ERROR_FILE_NOT_FOUND (no such key) or
// ERROR_BADDB.  With `kept`, a copy kept from an earlier read serves while
// the file keeps its stamp.
LONG load_key(const std::string &dir, std::shared_ptr<const KeyFile> &out, bool kept = true) {
    const std::string path = dir + "/key.dat";
    struct stat st;
    const bool regular = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (regular && kept) {
        std::lock_guard<std::mutex> guard(g_cache_mutex);
        auto it = g_cache.find(path);
        if (it != g_cache.end() && it->second.stamp == stamp_of(st)) {
            out = it->second.key;
            return 0;
        }
    }
    // Taken before the read, so stamp_settled judges the stamp against a time no later than the
    // bytes themselves. A stamp it does not accept is not remembered, and the next call reads the
    // file again.
    const int64_t read_ns = clock_ns();
    std::string bytes;
    bool ok = regular ? read_opened_file(path, bytes, kMaxStoredFile, st)
                      : ReadWholeFile(path, bytes, kMaxStoredFile);
    auto k = std::make_shared<KeyFile>();
    if (ok && parse(bytes, *k)) {
        const FileStamp stamp = stamp_of(st);
        if (stamp_settled(stamp, read_ns)) remember_key_file(path, stamp, k);
        else forget_key_file(path);
        out = std::move(k);
        return 0;
    }
    forget_key_file(path);
    // A file that was read but not understood is a damaged key. Below, only a missing file or path
    // counts as no such key; any other read error is also reported as ERROR_BADDB, so an
    // unreadable key is not taken for an absent one.
    if (ok) return ERROR_BADDB;
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND
               ? static_cast<LONG>(ERROR_FILE_NOT_FOUND)
               : static_cast<LONG>(ERROR_BADDB);
}

// A copy to change and write back, read from the file under the caller's
// lock: a kept copy could be of a state another process has changed since
// in a way its stamp does not show, and writing it back would undo that
// change.
LONG read_key(const std::string &dir, KeyFile &k) {
    // Passing false skips the look-up in the cache, though what is read may still be remembered
    // for later readers. The copy is needed because the loaded key is const and may be shared.
    std::shared_ptr<const KeyFile> loaded;
    if (LONG e = load_key(dir, loaded, false)) return e;
    k = *loaded;
    return 0;
}

// An open key whose file has gone was deleted under its handle.
LONG opened_key_error(LONG e) { return e == ERROR_FILE_NOT_FOUND ? static_cast<LONG>(ERROR_KEY_DELETED) : e; }

// Replaces the whole record, so the caller must pass every value that is to stay and take the
// store lock before it reads them. The remembered copy is dropped before the write; if the write
// fails, that costs just one more read.
LONG write_key(const std::string &dir, const KeyFile &k) {
    std::string bytes = serialize(k);
    // A key's values are its user's alone, as its folders are (a user's
    // scrambled secure-print ID, account ids).
    forget_key_file(dir + "/key.dat");
    if (!WriteFileAtomic(dir + "/key.dat", bytes.data(), bytes.size(), FileMode::OwnerOnly)) {
        DWORD e = GetLastError();
        // A full disk is passed on as such, since the caller can act on it; other failures become
        // ERROR_ACCESS_DENIED.
        return e == ERROR_DISK_FULL ? static_cast<LONG>(e) : static_cast<LONG>(ERROR_ACCESS_DENIED);
    }
    return 0;
}

// Key folders found real with their record, by the folder's stamp: its
// times move whenever an entry in it is added, removed or replaced, so a
// folder that keeps its stamp still holds its record.
constexpr size_t kMaxRememberedFolders = 1024;
// Maps a folder's path to its stamp, guarded by g_cache_mutex, and is emptied as a whole when
// full.
std::unordered_map<std::string, FileStamp> g_key_folders;

// A key is a real folder with its record: a link in a key's place is no
// key, so nothing is read or written through it.
bool key_exists(const std::string &dir) {
    const int64_t read_ns = clock_ns();
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const FileStamp stamp = stamp_of(st);
    {
        std::lock_guard<std::mutex> guard(g_cache_mutex);
        auto it = g_key_folders.find(dir);
        // A matching stamp saves the second lstat. The mutex is released again before that call,
        // so no file access happens under it.
        if (it != g_key_folders.end() && it->second == stamp) return true;
    }
    struct stat record;
    if (lstat((dir + "/key.dat").c_str(), &record) != 0 || !S_ISREG(record.st_mode)) return false;
    // A folder changed too recently for its stamp to be relied on is not remembered and gets the
    // full check next time.
    if (stamp_settled(stamp, read_ns)) {
        std::lock_guard<std::mutex> guard(g_cache_mutex);
        if (g_key_folders.size() >= kMaxRememberedFolders) g_key_folders.clear();
        g_key_folders[dir] = stamp;
    }
    return true;
}

// The leading dot hides the folder from list_children and cannot come out of encode_name, so it
// never meets a key's folder. The process id tells processes apart, the counter the calls within
// one: ".new-4711-0", then ".new-4711-1".
std::string unique_name(const std::string &dir, const char *what) {
    static std::atomic<unsigned> serial{0};
    return dir + "/." + what + "-" + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1));
}

// ---------------------------------------------------------------------------
// Handles.

struct OpenKey {
    std::string root;  // the state root the key lies in
    // A path, not an open descriptor, so the folder can vanish while the handle is open; the calls
    // then report ERROR_KEY_DELETED.
    std::string dir;
    // Fixed when the handle is made; calls that need a right test it here.
    REGSAM access = 0;
};

// Guards g_keys and g_next. It is held just for the table access, not while files are read or
// written.
std::mutex g_mutex;
std::unordered_map<uint32_t, OpenKey> g_keys;
uint32_t g_next = 1;

HKEY new_handle(const std::string &root, const std::string &dir, REGSAM access) {
    std::lock_guard<std::mutex> guard(g_mutex);
    for (;;) {
        uint32_t id = g_next;
        g_next = g_next >= 0x00ffffff ? 1 : g_next + 1;
        // After the counter has wrapped, low ids may still belong to open keys; those are skipped,
        // so a new handle never takes over an open one.
        if (g_keys.count(id)) continue;
        g_keys[id] = OpenKey{root, dir, access};
        return reinterpret_cast<HKEY>(kKeyTag | id);
    }
}

// Gives the hive's folder name and the name stored in its record. Both outputs are set only when
// the result is true.
bool predefined(HKEY key, const char **hive, const char16_t **name) {
    if (key == HKEY_LOCAL_MACHINE) {
        *hive = "HKLM";
        *name = u"HKEY_LOCAL_MACHINE";
        return true;
    }
    if (key == HKEY_CURRENT_USER) {
        *hive = "HKCU";
        *name = u"HKEY_CURRENT_USER";
        return true;
    }
    return false;
}

// Gives the folder and rights behind a handle, and makes a predefined hive on its first use. The
// table entry is copied out, so the caller holds no lock afterwards and a close in another thread
// cannot pull the data away.
LONG resolve(HKEY key, OpenKey &out) {
    const char *hive;
    const char16_t *name;
    if (predefined(key, &hive, &name)) {
        // The registry's folder is a real one at each use: a link put in its
        // place would carry the values out of the root.
        std::string root = StateRoot();
        if (root.empty() || !real_folders(root, root + "/registry")) return ERROR_ACCESS_DENIED;
        out.root = root;
        out.dir = root + "/registry/" + hive;
        out.access = KEY_ALL_ACCESS;
        // Tested without the lock first, as the hive nearly always exists, and again under it:
        // another process may have made the hive in between, and writing an empty record then
        // would wipe its values.
        if (!key_exists(out.dir)) {
            Lock lock;
            if (!key_exists(out.dir)) {
                if (!make_folders(out.dir, 0700) || !real_folders(root, out.dir)) return ERROR_ACCESS_DENIED;
                KeyFile k;
                k.name = name;
                if (LONG e = write_key(out.dir, k)) return e;
            }
        }
        return 0;
    }
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    if ((v & ~static_cast<uintptr_t>(0x00ffffff)) != kKeyTag) return ERROR_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        auto it = g_keys.find(static_cast<uint32_t>(v & 0x00ffffff));
        if (it == g_keys.end()) return ERROR_INVALID_HANDLE;
        out = it->second;
    }
    // The way to an open key is taken anew at each use, and a folder on it
    // may have been swapped for a link since the key was opened: it is
    // checked as a look-up by name checks it: a key that is no real folder
    // below the root is no key.
    if (!real_folders(out.root, out.dir)) return ERROR_KEY_DELETED;
    return 0;
}

// Turns the generic rights into registry ones and drops bits it does not know. MAXIMUM_ALLOWED
// grants full access.
REGSAM map_access(REGSAM sam) {
    REGSAM out = sam & (KEY_ALL_ACCESS | WRITE_DAC | WRITE_OWNER);
    if (sam & GENERIC_READ) out |= KEY_READ;
    if (sam & GENERIC_WRITE) out |= KEY_WRITE;
    if (sam & GENERIC_EXECUTE) out |= KEY_EXECUTE;
    if (sam & (GENERIC_ALL | MAXIMUM_ALLOWED)) out |= KEY_ALL_ACCESS;
    return out;
}

// "A\B" gives the parts A and B, and one trailing backslash is accepted. A leading or doubled
// backslash is ERROR_BAD_PATHNAME. A null or empty path gives no parts and stands for the key
// itself.
LONG parse_subkey(LPCWSTR subkey, std::vector<std::u16string> &parts) {
    parts.clear();
    if (!subkey) return 0;
    std::u16string_view s(subkey);
    if (!s.empty() && s[0] == u'\\') return ERROR_BAD_PATHNAME;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find(u'\\', pos);
        if (end == std::u16string_view::npos) end = s.size();
        std::u16string_view part = s.substr(pos, end - pos);
        if (part.empty()) return ERROR_BAD_PATHNAME;
        if (part.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
        parts.emplace_back(part);
        pos = end + 1;
    }
    return 0;
}

// Folder of an existing child key, checking the stored name of a hashed one.
bool child_dir(const std::string &dir, const std::u16string &name, std::string &out) {
    // Set even when the result is false: open_or_create takes it as the place for the new folder.
    out = dir + "/" + encode_name(name);
    if (!key_exists(out)) return false;
    // The index skips the parent's path and the slash, so this is the first character of the
    // folder's name. Other names need no comparison, because their encoding keeps the whole folded
    // name.
    if (out[dir.size() + 1] == '~') {
        std::shared_ptr<const KeyFile> k;
        if (load_key(out, k) != 0 || !same_name(k->name, name)) return false;
    }
    return true;
}

// With no parts it returns the base unchecked, so the delete calls test key_exists afterwards.
LONG walk(const std::string &base, const std::vector<std::u16string> &parts, std::string &out) {
    out = base;
    for (const auto &p : parts) {
        std::string next;
        if (!child_dir(out, p, next)) return ERROR_FILE_NOT_FOUND;
        out = next;
    }
    return 0;
}

// The folded name is kept beside the original so that sorting does not fold it again at each
// comparison.
struct Child {
    std::u16string name;
    std::u16string folded;
    std::string dir;
};

std::vector<Child> list_children(const std::string &dir) {
    std::vector<Child> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        // Skips "." and ".." as well as the temporary folders of keys still being made.
        if (e->d_name[0] == '.') continue;
        std::string sub = dir + "/" + e->d_name;
        std::shared_ptr<const KeyFile> k;
        // A folder whose record is missing or damaged is left out of the list.
        if (load_key(sub, k) != 0) continue;
        out.push_back(Child{k->name, fold(k->name), sub});
    }
    closedir(d);
    // readdir promises no order; sorting gives RegEnumKeyExW the same index for the same key from
    // call to call while the set of keys stays the same.
    std::sort(out.begin(), out.end(), [](const Child &a, const Child &b) { return a.folded < b.folded; });
    return out;
}

LONG remove_key_dir(const std::string &dir) {
    std::string root = StateRoot();
    if (root.empty() || !real_folders(root, root + "/registry")) return ERROR_ACCESS_DENIED;
    // The trash name lies below the registry folder because rename cannot cross file systems. The
    // one rename takes the key and everything below it out of sight at once; the slower removal of
    // the files comes after.
    std::string trash = unique_name(root + "/registry", "trash");
    if (rename(dir.c_str(), trash.c_str()) != 0) return ERROR_ACCESS_DENIED;
    remove_tree(trash);
    return 0;
}

// One body serves both const and changeable keys, as the result type follows from the argument.
// The pointer leads into k.values and is valid until that vector grows or shrinks. A null name
// finds the value with the empty name.
template <typename Key>
auto find_value(Key &k, LPCWSTR name) -> decltype(&k.values[0]) {
    std::u16string_view n = name ? std::u16string_view(name) : std::u16string_view();
    for (auto &v : k.values)
        if (same_name(v.name, n)) return &v;
    return nullptr;
}

// Opening walks to the last part or fails; creating makes each missing part on the way. If a later
// part fails, those already made stay.
LONG open_or_create(HKEY key, LPCWSTR subkey, REGSAM access, PHKEY result, LPDWORD disposition,
                    bool create) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey parent;
    if (LONG e = resolve(key, parent)) return e;
    std::vector<std::u16string> parts;
    if (LONG e = parse_subkey(subkey, parts)) return e;
    const char *hive;
    const char16_t *hive_name;
    // Opening a hive without a subkey hands back the predefined handle itself, which takes no
    // table entry and which RegCloseKey accepts without doing anything.
    if (parts.empty() && predefined(key, &hive, &hive_name) && !create) {
        *result = key;
        return 0;
    }
    // (A hive's folder was just made sure of by resolve.)
    if (!predefined(key, &hive, &hive_name) && !key_exists(parent.dir)) return ERROR_KEY_DELETED;
    std::string dir;
    bool created = false;
    if (!create) {
        if (LONG e = walk(parent.dir, parts, dir)) return e;
    } else {
        // Held over the whole loop, so no other writer that takes it can make the same part
        // between the look-up and the rename.
        Lock lock;
        if (!lock.held()) return ERROR_ACCESS_DENIED;
        dir = parent.dir;
        for (const auto &p : parts) {
            std::string next;
            if (child_dir(dir, p, next)) {
                dir = next;
                continue;
            }
            // Asked for only when a part is really missing; opening an existing path through a
            // create call does not need it.
            if (!(parent.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
            if (next.empty() || key_exists(next)) return ERROR_BADDB;  // hash clash
            // The record is written before the folder gets its final name, so a reader never meets
            // a key without one. A failed write or rename removes the temporary folder again.
            std::string tmp = unique_name(dir, "new");
            if (mkdir(tmp.c_str(), 0700) != 0) return ERROR_ACCESS_DENIED;
            KeyFile k;
            k.name = p;
            LONG e = write_key(tmp, k);
            if (!e && rename(tmp.c_str(), next.c_str()) != 0) e = ERROR_ACCESS_DENIED;
            if (e) {
                remove_tree(tmp);
                return e;
            }
            dir = next;
            created = true;
        }
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = new_handle(parent.root, dir, map_access(access));
    return 0;
}

// Counts steps of 100 ns from 1601, which lies 11644473600 seconds before 1970; the start of 1970
// thus gives 116444736000000000. The time is that of the key's own record, so changes inside a
// subkey do not move it. Without a record the result is 0.
void filetime_of(const std::string &dir, PFILETIME ft) {
    struct stat st;
    uint64_t t = 0;
    if (stat((dir + "/key.dat").c_str(), &st) == 0)
        t = (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
            static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
    ft->dwLowDateTime = static_cast<DWORD>(t);
    ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

}  // namespace

extern "C" {

// The unnamed parameters, among them the class, the options and the security attributes, have no
// effect here.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD, LPWSTR, DWORD, REGSAM access,
                     const SECURITY_ATTRIBUTES *, PHKEY result, LPDWORD disposition) {
    return open_or_create(key, subkey, access, result, disposition, true);
}

LONG RegCreateKeyW(HKEY key, LPCWSTR subkey, PHKEY result) {
    return open_or_create(key, subkey, KEY_ALL_ACCESS, result, nullptr, true);
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD, REGSAM access, PHKEY result) {
    return open_or_create(key, subkey, access, result, nullptr, false);
}

LONG RegOpenKeyW(HKEY key, LPCWSTR subkey, PHKEY result) {
    return open_or_create(key, subkey, KEY_ALL_ACCESS, result, nullptr, false);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    OpenKey k;
    if (LONG e = resolve(key, k)) return e;
    if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<const KeyFile> f;
    if (LONG e = opened_key_error(load_key(k.dir, f))) return e;
    const Value *v = find_value(*f, name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    DWORD n = static_cast<DWORD>(v->data.size());
    // Without a buffer the call is a question for the size in bytes and succeeds.
    if (!data) {
        if (size) *size = n;
        return 0;
    }
    // A buffer that is too small gets nothing copied, but the size needed and the type are already
    // reported, so the caller can retry.
    if (*size < n) {
        *size = n;
        return ERROR_MORE_DATA;
    }
    if (n) memcpy(data, v->data.data(), n);
    *size = n;
    return 0;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE *data, DWORD size) {
    OpenKey k;
    if (LONG e = resolve(key, k)) return e;
    if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if ((!data && size) || size > kMaxValueData) return ERROR_INVALID_PARAMETER;
    if (name && plat::wlen(name) > kMaxValueName) return ERROR_INVALID_PARAMETER;
    // Held from the read to the write: without it, two writers could start from the same record
    // and the later one would undo the other's value.
    Lock lock;
    if (!lock.held()) return ERROR_ACCESS_DENIED;
    KeyFile f;
    if (LONG e = opened_key_error(read_key(k.dir, f))) return e;
    Value *v = find_value(f, name);
    if (!v) {
        f.values.push_back(Value{name ? std::u16string(name) : std::u16string(), type, {}});
        // Taken after push_back, since the vector may have moved its elements as it grew.
        v = &f.values.back();
    }
    v->type = type;
    v->data.assign(reinterpret_cast<const char *>(data), size);
    return write_key(k.dir, f);
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
    OpenKey k;
    if (LONG e = resolve(key, k)) return e;
    if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    Lock lock;
    if (!lock.held()) return ERROR_ACCESS_DENIED;
    KeyFile f;
    if (LONG e = opened_key_error(read_key(k.dir, f))) return e;
    Value *v = find_value(f, name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    // The pointer's distance from the first element gives the iterator that erase needs.
    f.values.erase(f.values.begin() + (v - f.values.data()));
    return write_key(k.dir, f);
}

// With no subkey the key behind the handle itself goes. The handle stays in the table until it is
// closed, and later calls through it get ERROR_KEY_DELETED.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subkey) {
    OpenKey k;
    if (LONG e = resolve(key, k)) return e;
    std::vector<std::u16string> parts;
    if (LONG e = parse_subkey(subkey, parts)) return e;
    const char *hive;
    const char16_t *hive_name;
    if (parts.empty() && predefined(key, &hive, &hive_name)) return ERROR_ACCESS_DENIED;
    Lock lock;
    if (!lock.held()) return ERROR_ACCESS_DENIED;
    std::string dir;
    if (LONG e = walk(k.dir, parts, dir)) return parts.empty() ? static_cast<LONG>(ERROR_KEY_DELETED) : e;
    if (!key_exists(dir)) return ERROR_KEY_DELETED;
    // A key that still has subkeys is refused; RegDeleteTreeW takes those along.
    if (!list_children(dir).empty()) return ERROR_ACCESS_DENIED;
    return remove_key_dir(dir);
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR subkey) {
    OpenKey k;
    if (LONG e = resolve(key, k)) return e;
    std::vector<std::u16string> parts;
    if (LONG e = parse_subkey(subkey, parts)) return e;
    Lock lock;
    if (!lock.held()) return ERROR_ACCESS_DENIED;
    std::string dir;
    if (LONG e = walk(k.dir, parts, dir)) return e;
    if (!key_exists(dir)) return ERROR_KEY_DELETED;
    // A named subkey goes with all below it in one rename. Without a name the key itself stays and
    // is just emptied, one subkey at a time, so an error on the way leaves the remaining ones in
    // place.
    if (!parts.empty()) return remove_key_dir(dir);
    // Everything below the key itself: its subkeys and its values.
    for (const Child &c : list_children(dir))
        if (LONG e = remove_key_dir(c.dir)) return e;
    KeyFile f;
    // Read first because the record also holds the key's own name, which has to survive when the
    // values are cleared.
    if (LONG e = read_key(dir, f)) return e;
    f.values.clear();
    return write_key(dir, f);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD, LPWSTR cls,
                   LPDWORD cls_chars, PFILETIME last_write) {
    OpenKey k;
    if (LONG e = resolve(key, k)) return e;
    if (!(k.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    if (!name || !name_chars) return ERROR_INVALID_PARAMETER;
    if (!key_exists(k.dir)) return ERROR_KEY_DELETED;
    // The list is made afresh at each call, so deleting a key during an enumeration shifts the
    // later ones down by one index.
    std::vector<Child> children = list_children(k.dir);
    if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
    const Child &c = children[index];
    // The buffer must also hold the terminator, though the returned count leaves it out: a name of
    // 3 units needs room for 4 and reports 3.
    if (*name_chars <= c.name.size()) return ERROR_MORE_DATA;
    memcpy(name, c.name.data(), c.name.size() * sizeof(WCHAR));
    name[c.name.size()] = 0;
    *name_chars = static_cast<DWORD>(c.name.size());
    // No class is stored, so it is always reported as empty.
    if (cls_chars) {
        if (cls && *cls_chars) cls[0] = 0;
        *cls_chars = 0;
    }
    if (last_write) filetime_of(c.dir, last_write);
    return 0;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD size) {
    OpenKey k;
    if (LONG e = resolve(key, k)) return e;
    if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (!name || !name_chars || (data && !size)) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<const KeyFile> f;
    if (LONG e = opened_key_error(load_key(k.dir, f))) return e;
    if (index >= f->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value &v = f->values[index];
    // Both sizes are checked before the name or data is copied, so ERROR_MORE_DATA leaves those
    // buffers as they were. Only a data buffer that is too small gets the needed size back.
    if (*name_chars <= v.name.size()) return ERROR_MORE_DATA;
    DWORD n = static_cast<DWORD>(v.data.size());
    if (data && *size < n) {
        *size = n;
        return ERROR_MORE_DATA;
    }
    memcpy(name, v.name.data(), v.name.size() * sizeof(WCHAR));
    name[v.name.size()] = 0;
    *name_chars = static_cast<DWORD>(v.name.size());
    if (type) *type = v.type;
    if (data && n) memcpy(data, v.data.data(), n);
    if (size) *size = n;
    return 0;
}

LONG RegCloseKey(HKEY key) {
    const char *hive;
    const char16_t *name;
    if (predefined(key, &hive, &name)) return 0;
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    if ((v & ~static_cast<uintptr_t>(0x00ffffff)) != kKeyTag) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(g_mutex);
    // erase returns how many entries it removed, so closing the same handle twice gives
    // ERROR_INVALID_HANDLE the second time.
    return g_keys.erase(static_cast<uint32_t>(v & 0x00ffffff)) ? 0 : static_cast<LONG>(ERROR_INVALID_HANDLE);
}

}  // extern "C"

// Sets all the values with one read and one atomic write, so a reader sees either none of them or
// all. With replace, values not in the list are dropped.
LONG plat::store::RegSetValues(HKEY key, const std::vector<RegValue> &values, bool replace) {
    OpenKey k;
    if (LONG e = resolve(key, k)) return e;
    if (!(k.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    for (const RegValue &v : values)
        if (v.name.size() > kMaxValueName || v.data.size() > kMaxValueData) return ERROR_INVALID_PARAMETER;
    Lock lock;
    if (!lock.held()) return ERROR_ACCESS_DENIED;
    KeyFile f;
    if (LONG e = opened_key_error(read_key(k.dir, f))) return e;
    if (replace) f.values.clear();
    for (const RegValue &v : values) {
        // Searched again for each entry, so a name that stands twice in the list ends up as one
        // value with the later type and data.
        Value *have = find_value(f, v.name.c_str());
        if (!have) {
            f.values.push_back(Value{v.name, v.type, {}});
            have = &f.values.back();
        }
        have->type = v.type;
        have->data = v.data;
    }
    return write_key(k.dir, f);
}

// Fills in the whole list from a single loaded record, so the results belong together even if a
// writer is at work. The caller sets the names beforehand.
LONG plat::store::RegQueryValues(HKEY key, std::vector<RegValue> &values) {
    OpenKey k;
    if (LONG e = resolve(key, k)) return e;
    if (!(k.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    std::shared_ptr<const KeyFile> f;
    if (LONG e = opened_key_error(load_key(k.dir, f))) return e;
    for (RegValue &v : values) {
        const Value *have = find_value(*f, v.name.c_str());
        // A missing value is no error here: it comes back as REG_NONE with empty data, which also
        // clears whatever the caller had left in the entry.
        v.type = have ? have->type : REG_NONE;
        v.data = have ? have->data : std::string();
    }
    return 0;
}
