// Internals shared by the loader, the resource and the version-information
// code of the base library, and reached by its fuzz target.
#pragma once

#include <link.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "plat/types.h"

namespace plat::detail {

// ---- Readers of outside bytes (resparse.cpp) ----

// A resource type or name: a 16-bit id or a string.
struct ResName {
    bool is_id = true;
    WORD id = 0;
    std::u16string str;
};

struct ResEntry {
    ResName type;
    ResName name;
    WORD lang = 0;
    uint32_t offset = 0;  // of the data within the .res bytes
    uint32_t size = 0;
};

// Parses .res bytes into `out`: every sound entry, a damaged one left
// out.  FALSE when any entry was damaged.  Every entry's data starts on a
// 4-byte boundary of `p`.
bool ParseRes(const uint8_t *p, size_t n, std::vector<ResEntry> &out);

// Random access to a file's bytes, or to bytes in memory.
struct ByteSource {
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    virtual bool read(uint64_t off, void *dst, size_t n) const = 0;
};

struct MemorySource : ByteSource {
    const uint8_t *p;
    size_t n;
    MemorySource(const uint8_t *p_, size_t n_) : p(p_), n(n_) {}
    uint64_t size() const override { return n; }
    bool read(uint64_t off, void *dst, size_t len) const override;
};

struct ElfInfo {
    bool elf = false;       // a 64-bit little-endian ELF file
    bool program = false;   // an executable (fixed or position-independent)
    bool native = false;    // built for this machine
};

// Reads the ELF header and, when `section` is given, that section's
// bytes.  FALSE when the file is no ELF file or its tables are damaged;
// a missing section leaves `out` empty and is no failure.
bool ReadElf(const ByteSource &src, const char *section, ElfInfo &info, std::vector<uint8_t> &out);

// The .res bytes of a file and their entries.  FALSE with the last error
// set when the file cannot be read or is no ELF file.
bool ReadResourceFile(const std::string &path, ElfInfo &info, std::vector<uint8_t> &res,
                      std::vector<ResEntry> &entries);

// A type or name as the callers give it: an id below 0x10000, a "#n"
// string, or a string.
ResName ToResName(LPCWSTR s);
bool ResNameEquals(const ResName &a, const ResName &b);

// The entry of (type, name), preferring `lang`, then neutral, then any;
// `lang` -1 takes the first.  nullptr when missing, with the last error
// set.
const ResEntry *FindRes(const std::vector<ResEntry> &entries, const ResName &type, const ResName &name, int lang);

// Entry `index` (0-15) of a string-table block of `n` bytes: its units
// and length, or nullptr when missing or empty, or when `p` is not on a
// 2-byte boundary.
const WCHAR *StringInBlock(const uint8_t *p, size_t n, unsigned index, size_t &len);

// Looks a value up in a version block of `n` bytes.
bool VerQuery(const uint8_t *block, size_t n, const char16_t *sub, const void **value, UINT *len);
// TRUE when a version block's root node fits in `n` bytes.
bool VerBlockValid(const uint8_t *block, size_t n);

// ---- Modules (module.cpp) ----

struct Module {
    std::string path;   // as found on disk
    std::string canon;  // with links resolved: the module's identity
    void *dl = nullptr;
    link_map *lm = nullptr;
    bool pinned = false;    // the program, or a library linked at build time
    bool attached = false;  // its entry point got DLL_PROCESS_ATTACH
    long refs = 0;
    ElfInfo elf;
    std::vector<uint8_t> res;
    std::vector<ResEntry> entries;
    void *map = nullptr;  // EngMapModule
    size_t map_size = 0;
};

// The loader's lock; resource lookups hold it while they use a record.
std::recursive_mutex &LoaderLock();
// The live record of a handle (NULL means the program), or nullptr with
// ERROR_INVALID_HANDLE.  Call with the lock held.
Module *FindModule(HMODULE h);
// The record whose resource entries hold `e`.  Call with the lock held.
Module *ModuleOfEntry(const void *e);

// Finds a file as LoadLibraryW does; "" with the last error set.
std::string ResolveFile(const char16_t *name, const void *caller, bool add_dll_extension);

}  // namespace plat::detail
