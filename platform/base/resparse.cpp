// Readers of module files: ELF section tables, the .res container and
// version blocks.  Every size and offset comes from outside and is checked
// before use; damaged input is refused, never trusted.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "internal.h"
#include "plat/base.h"
#include "plat/resource.h"

namespace plat::detail {

namespace {

// Larger sections are refused; the biggest resource set of the package is
// a few megabytes.
constexpr uint64_t kMaxSection = uint64_t(256) << 20;

uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t align4(uint64_t v) { return (v + 3) & ~uint64_t(3); }

bool in_range(uint64_t off, uint64_t len, uint64_t total) { return off <= total && len <= total - off; }

// A table of `count` entries of `entsize` bytes at `off`, read at once: a
// module is looked at when it loads, and a read for each entry would cost
// more than the look.
bool read_table(const ByteSource &src, uint64_t off, uint64_t count, uint64_t entsize, std::vector<uint8_t> &out) {
    const uint64_t bytes = count * entsize;  // count and entsize are below 2^20 and 2^16
    if (!in_range(off, bytes, src.size()) || bytes > kMaxSection) return false;
    out.resize(bytes);
    return src.read(off, out.data(), out.size());
}

struct FileSource : ByteSource {
    int fd;
    uint64_t n;
    FileSource(int fd_, uint64_t n_) : fd(fd_), n(n_) {}
    uint64_t size() const override { return n; }
    bool read(uint64_t off, void *dst, size_t len) const override {
        if (!in_range(off, len, n)) return false;
        auto *d = static_cast<char *>(dst);
        while (len) {
            ssize_t got = pread(fd, d, len, static_cast<off_t>(off));
            if (got <= 0) return false;
            d += got;
            off += static_cast<uint64_t>(got);
            len -= static_cast<size_t>(got);
        }
        return true;
    }
};

// One resource type or name at p[*pos] inside the header [0, end).
bool parse_name(const uint8_t *p, uint64_t end, uint64_t &pos, ResName &out) {
    if (!in_range(pos, 2, end)) return false;
    if (rd16(p + pos) == 0xffff) {
        if (!in_range(pos, 4, end)) return false;
        out.is_id = true;
        out.id = rd16(p + pos + 2);
        pos += 4;
        return true;
    }
    out.is_id = false;
    out.str.clear();
    for (;;) {
        if (!in_range(pos, 2, end)) return false;  // unterminated
        char16_t c = rd16(p + pos);
        pos += 2;
        if (!c) return true;
        out.str.push_back(c);
    }
}

// The fields of a version node at `o` whose parent ends at `end`.
struct VerNode {
    uint64_t start, end;     // the node
    uint16_t value_len;      // as stored: characters for text, else bytes
    uint16_t type;
    uint64_t key, key_len;   // offset and length (units) of the key
    uint64_t value, value_bytes;
    uint64_t children;
};

bool ver_node(const uint8_t *b, uint64_t o, uint64_t end, VerNode &v) {
    if (!in_range(o, 6, end)) return false;
    uint16_t len = rd16(b + o);
    if (len < 6 || !in_range(o, len, end)) return false;
    v.start = o;
    v.end = o + len;
    v.value_len = rd16(b + o + 2);
    v.type = rd16(b + o + 4);
    v.key = o + 6;
    uint64_t k = v.key;
    for (;;) {
        if (!in_range(k, 2, v.end)) return false;
        if (!rd16(b + k)) break;
        k += 2;
    }
    v.key_len = (k - v.key) / 2;
    v.value = align4(k + 2);
    v.value_bytes = v.type == 1 ? uint64_t(v.value_len) * 2 : v.value_len;
    if (v.value_bytes && !in_range(v.value, v.value_bytes, v.end)) return false;
    v.children = align4(v.value + v.value_bytes);
    return true;
}

bool key_equals(const uint8_t *b, const VerNode &v, std::u16string_view want) {
    if (v.key_len != want.size()) return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (plat::wtoupper(rd16(b + v.key + 2 * i)) != plat::wtoupper(want[i])) return false;
    return true;
}

// The entry whose header starts at p[pos], and where the next one starts.
// A header whose sizes hold but whose names or fields do not gives false
// with `next` set past it; sizes that do not hold give false and 0.
bool entry_at(const uint8_t *p, uint64_t n, uint64_t pos, ResEntry &e, uint64_t &next) {
    next = 0;
    if (!in_range(pos, 8, n)) return false;
    const uint32_t data_size = rd32(p + pos), header_size = rd32(p + pos + 4);
    // The container pads every header to 4 bytes, so that each entry's
    // data starts on a 4-byte boundary and can be read in place as the
    // words and structures it holds; an odd-sized header cannot come
    // from it.
    const uint64_t data = pos + header_size;
    if (header_size < 8 + 4 + 4 + 16 || header_size % 4 != 0 || !in_range(pos, header_size, n) ||
        !in_range(data, data_size, n))
        return false;
    next = align4(data + data_size);
    const uint8_t *h = p + pos;
    uint64_t at = 8;
    if (!parse_name(h, header_size, at, e.type) || !parse_name(h, header_size, at, e.name)) return false;
    at = align4(at);
    if (!in_range(at, 16, header_size)) return false;
    e.lang = rd16(h + at + 6);
    e.offset = static_cast<uint32_t>(data);
    e.size = data_size;
    return true;
}

}  // namespace

bool MemorySource::read(uint64_t off, void *dst, size_t len) const {
    if (!in_range(off, len, n)) return false;
    if (len) memcpy(dst, p + off, len);
    return true;
}

bool ParseRes(const uint8_t *p, size_t n, std::vector<ResEntry> &out) {
    out.clear();
    bool sound = true;
    uint64_t pos = 0;
    while (pos < n) {
        if (!in_range(pos, 8, n)) {
            // Trailing padding shorter than a header.
            for (uint64_t i = pos; i < n; ++i)
                if (p[i]) sound = false;
            break;
        }
        if (rd32(p + pos) == 0 && rd32(p + pos + 4) == 0) {
            pos += 4;  // alignment between joined runs
            continue;
        }
        uint64_t next = 0;
        ResEntry e;
        if (entry_at(p, n, pos, e, next)) {
            // The leading empty entry has type and name 0.
            if (!(e.type.is_id && e.type.id == 0)) out.push_back(std::move(e));
            pos = next;
            continue;
        }
        // One damaged entry costs that entry alone: past a header whose
        // sizes still hold, or else at the next place a whole header
        // stands, the rest of the set is read on.
        sound = false;
        if (next) {
            pos = next;
            continue;
        }
        for (pos += 4; pos < n && !entry_at(p, n, pos, e, next); pos += 4) {
        }
    }
    return sound;
}

bool ReadElf(const ByteSource &src, const char *section, ElfInfo &info, std::vector<uint8_t> &out) {
    info = ElfInfo{};
    out.clear();
    Elf64_Ehdr eh;
    if (!src.read(0, &eh, sizeof eh)) return false;
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return false;
    info.elf = true;
#if defined(__x86_64__)
    info.native = eh.e_machine == EM_X86_64;
#elif defined(__aarch64__)
    info.native = eh.e_machine == EM_AARCH64;
#endif
    const uint64_t total = src.size();

    // An executable has a fixed load address or asks for an interpreter.
    info.program = eh.e_type == ET_EXEC;
    if (eh.e_type == ET_DYN && eh.e_phoff && eh.e_phnum && eh.e_phentsize >= sizeof(Elf64_Phdr)) {
        std::vector<uint8_t> table;
        if (!read_table(src, eh.e_phoff, eh.e_phnum, eh.e_phentsize, table)) return false;
        for (unsigned i = 0; i < eh.e_phnum; ++i) {
            Elf64_Phdr ph;
            memcpy(&ph, table.data() + uint64_t(i) * eh.e_phentsize, sizeof ph);
            if (ph.p_type == PT_INTERP) info.program = true;
        }
    }
    if (!section) return true;

    if (eh.e_shoff == 0) return true;  // no section table: nothing to find
    if (eh.e_shentsize < sizeof(Elf64_Shdr)) return false;
    Elf64_Shdr sh0;
    if (!src.read(eh.e_shoff, &sh0, sizeof sh0)) return false;
    uint64_t count = eh.e_shnum ? eh.e_shnum : sh0.sh_size;
    uint64_t strndx = eh.e_shstrndx == SHN_XINDEX ? sh0.sh_link : eh.e_shstrndx;
    std::vector<uint8_t> table;
    if (count > (uint64_t(1) << 20) || strndx >= count || !read_table(src, eh.e_shoff, count, eh.e_shentsize, table))
        return false;
    auto header = [&](uint64_t i, Elf64_Shdr &sh) {
        memcpy(&sh, table.data() + i * eh.e_shentsize, sizeof sh);
        return true;
    };

    Elf64_Shdr strs;
    if (!header(strndx, strs) || strs.sh_type == SHT_NOBITS || strs.sh_size > kMaxSection ||
        !in_range(strs.sh_offset, strs.sh_size, total))
        return false;
    std::vector<char> names(strs.sh_size);
    if (!src.read(strs.sh_offset, names.data(), names.size())) return false;

    const size_t want = strlen(section);
    for (uint64_t i = 0; i < count; ++i) {
        Elf64_Shdr sh;
        if (!header(i, sh)) return false;
        if (sh.sh_name >= names.size() || names.size() - sh.sh_name < want + 1) continue;
        if (memcmp(names.data() + sh.sh_name, section, want + 1) != 0) continue;
        if (sh.sh_type == SHT_NOBITS || sh.sh_size > kMaxSection || !in_range(sh.sh_offset, sh.sh_size, total))
            return false;
        out.resize(sh.sh_size);
        if (!src.read(sh.sh_offset, out.data(), out.size())) {
            out.clear();
            return false;
        }
        return true;
    }
    return true;
}

bool ReadResourceFile(const std::string &path, ElfInfo &info, std::vector<uint8_t> &res,
                      std::vector<ResEntry> &entries) {
    entries.clear();
    res.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        FileSource src(fd, static_cast<uint64_t>(st.st_size));
        ok = ReadElf(src, ".tvrsrc", info, res);
    }
    close(fd);
    if (!ok) {
        res.clear();
        SetLastError(info.elf ? ERROR_BAD_FORMAT : ERROR_BAD_EXE_FORMAT);
        return false;
    }
    // A damaged entry is left out; the module keeps the rest.
    ParseRes(res.data(), res.size(), entries);
    return true;
}

ResName ToResName(LPCWSTR s) {
    ResName r;
    if (IS_INTRESOURCE(s)) {
        r.id = static_cast<WORD>(reinterpret_cast<uintptr_t>(s));
        return r;
    }
    if (s[0] == u'#' && s[1]) {
        uint32_t v = 0;
        size_t i = 1;
        while (s[i] >= u'0' && s[i] <= u'9' && v <= 0xffff) v = v * 10 + (s[i++] - u'0');
        if (!s[i] && v <= 0xffff) {
            r.id = static_cast<WORD>(v);
            return r;
        }
    }
    r.is_id = false;
    r.str = s;
    return r;
}

bool ResNameEquals(const ResName &a, const ResName &b) {
    if (a.is_id != b.is_id) return false;
    if (a.is_id) return a.id == b.id;
    if (a.str.size() != b.str.size()) return false;
    for (size_t i = 0; i < a.str.size(); ++i)
        if (plat::wtoupper(a.str[i]) != plat::wtoupper(b.str[i])) return false;
    return true;
}

const ResEntry *FindRes(const std::vector<ResEntry> &entries, const ResName &type, const ResName &name, int lang) {
    const ResEntry *any = nullptr, *neutral = nullptr;
    bool type_seen = false;
    for (const ResEntry &e : entries) {
        if (!ResNameEquals(e.type, type)) continue;
        type_seen = true;
        if (!ResNameEquals(e.name, name)) continue;
        if (lang < 0 || e.lang == lang) return &e;
        if (!neutral && e.lang == LANG_NEUTRAL) neutral = &e;
        if (!any) any = &e;
    }
    if (neutral) return neutral;
    if (any) return any;
    SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

const WCHAR *StringInBlock(const uint8_t *p, size_t n, unsigned index, size_t &len) {
    len = 0;
    // The strings are handed out in place, so the block must hold whole
    // UTF-16 units from its first byte.
    if (reinterpret_cast<uintptr_t>(p) % alignof(WCHAR) != 0) return nullptr;
    size_t at = 0;
    for (unsigned k = 0; k <= index; ++k) {
        if (n - at < 2) return nullptr;
        size_t units = rd16(p + at);
        at += 2;
        if ((n - at) / 2 < units) return nullptr;
        if (k == index) {
            if (!units) return nullptr;
            len = units;
            return reinterpret_cast<const WCHAR *>(p + at);
        }
        at += 2 * units;
    }
    return nullptr;
}

bool VerBlockValid(const uint8_t *block, size_t n) {
    VerNode root;
    return block && ver_node(block, 0, n, root);
}

bool VerQuery(const uint8_t *b, size_t n, const char16_t *sub, const void **value, UINT *len) {
    VerNode node;
    if (!b || !sub || !ver_node(b, 0, n, node)) return false;
    std::u16string_view path(sub);
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == u'\\') {
            ++i;
            continue;
        }
        size_t j = path.find(u'\\', i);
        if (j == std::u16string_view::npos) j = path.size();
        std::u16string_view key = path.substr(i, j - i);
        i = j;
        // Children follow the node's value, each on a 4-byte boundary.
        bool found = false;
        uint64_t c = node.children;
        while (c < node.end) {
            VerNode child;
            if (!ver_node(b, c, node.end, child)) return false;
            if (key_equals(b, child, key)) {
                node = child;
                found = true;
                break;
            }
            c = align4(child.end);
        }
        if (!found) return false;
    }
    if (node.value_len == 0) return false;
    *value = b + node.value;
    *len = node.value_len;
    return true;
}

}  // namespace plat::detail
