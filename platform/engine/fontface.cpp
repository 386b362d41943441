// TrueType faces: the system's font files found once per process, the
// fonts registered from memory, and the IFIMETRICS of a face, all read
// with FreeType.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include "fontimpl.h"
#include "plat/base.h"
#include "plat/store.h"

namespace plat::eng {
namespace {

FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

std::atomic<ULONG_PTR> g_ttUniq{1};

// A font file that FreeType reads through pread instead of mapping it
// whole: describing a face touches a few tables, and mapping and
// unmapping each of the system's files costs far more than reading them.
// FreeType asks for a few bytes at a time, so reads go through a window
// of the file.
class FontFileStream {
public:
    // Opened without waiting, and refused unless a regular file: a FIFO
    // in a font file's place would hold the open until a writer came.
    explicit FontFileStream(const std::string &path)
        : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
        struct stat st {};
        if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)) {
            close(fd_);
            fd_ = -1;
        }
        if (fd_ < 0) return;
        rec_.size = static_cast<unsigned long>(st.st_size);
        rec_.descriptor.pointer = this;
        rec_.read = Read;
    }
    ~FontFileStream() {
        if (fd_ >= 0) close(fd_);
    }
    FontFileStream(const FontFileStream &) = delete;
    FontFileStream &operator=(const FontFileStream &) = delete;

    // FreeType reads a face from the stream's current place: each face
    // opened starts at the top.
    FT_Error Open(FT_Library lib, long index, FT_Face *face) {
        if (fd_ < 0) return FT_Err_Cannot_Open_Resource;
        rec_.pos = 0;
        FT_Open_Args args{};
        args.flags = FT_OPEN_STREAM;
        args.stream = &rec_;
        return FT_Open_Face(lib, &args, index, face);
    }

private:
    static constexpr unsigned long kWindow = 16 * 1024;

    unsigned long ReadAt(unsigned long offset, unsigned char *buffer, unsigned long count) {
        unsigned long done = 0;
        while (done < count) {
            ssize_t n = pread(fd_, buffer + done, count - done, static_cast<off_t>(offset + done));
            if (n <= 0) break;
            done += static_cast<unsigned long>(n);
        }
        return done;
    }

    // A count of 0 asks only whether the offset can be reached.
    static unsigned long Read(FT_Stream s, unsigned long offset, unsigned char *buffer, unsigned long count) {
        auto *f = static_cast<FontFileStream *>(s->descriptor.pointer);
        if (count == 0) return offset > s->size ? 1 : 0;
        if (offset >= s->size) return 0;
        count = std::min(count, s->size - offset);
        if (count >= kWindow) return f->ReadAt(offset, buffer, count);
        if (offset < f->windowAt_ || offset + count > f->windowAt_ + f->window_.size()) {
            f->window_.resize(std::min(kWindow, s->size - offset));
            f->window_.resize(f->ReadAt(offset, f->window_.data(), f->window_.size()));
            f->windowAt_ = offset;
            count = std::min<unsigned long>(count, f->window_.size());
            if (count == 0) return 0;
        }
        std::memcpy(buffer, f->window_.data() + (offset - f->windowAt_), count);
        return count;
    }

    int fd_;
    FT_StreamRec rec_{};
    std::vector<unsigned char> window_;
    unsigned long windowAt_ = 0;
};

// A name of the face's name table: Windows, English (United States) when
// it has one, else any Windows language; empty when there is none.
std::u16string SfntName(FT_Face face, FT_UShort id) {
    std::u16string best;
    bool english = false;
    const FT_UInt n = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < n; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.platform_id != TT_PLATFORM_MICROSOFT ||
            name.name_id != id || (english && name.language_id != 0x409))
            continue;
        if (!best.empty() && name.language_id != 0x409) continue;
        std::u16string s;
        for (FT_UInt k = 0; k + 1 < name.string_len; k += 2)
            s.push_back(static_cast<char16_t>((name.string[k] << 8) | name.string[k + 1]));
        best = s;
        english = name.language_id == 0x409;
    }
    return best;
}

std::u16string Ascii(const char *s) {
    std::u16string out;
    for (; s && *s; ++s) out.push_back(static_cast<unsigned char>(*s));
    return out;
}

bool HasTable(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0 && length > 0;
}

bool SymbolCmap(FT_Face face) {
    bool unicode = false, symbol = false;
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        const FT_CharMap cm = face->charmaps[i];
        if (cm->platform_id != TT_PLATFORM_MICROSOFT) continue;
        if (cm->encoding_id == TT_MS_ID_SYMBOL_CS) symbol = true;
        if (cm->encoding_id == TT_MS_ID_UNICODE_CS || cm->encoding_id == TT_MS_ID_UCS_4) unicode = true;
    }
    return symbol && !unicode;
}

// The family nibble from the face's classification.
BYTE FamilyOf(FT_Face face, bool fixed) {
    if (fixed) return FF_MODERN;
    auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 == nullptr || os2->version == 0xFFFF) return FF_DONTCARE;
    const BYTE kind = os2->panose[0], serif = os2->panose[1];
    if (kind == 3) return FF_SCRIPT;
    if (kind == 4 || kind == 5) return FF_DECORATIVE;
    if (kind == 2) {
        if (os2->panose[3] == 9) return FF_MODERN;
        if (serif >= 11 && serif <= 13) return FF_SWISS;
        if (serif >= 2) return FF_ROMAN;
    }
    // The IBM class: 1 to 7 serif faces, 8 sans serif, 10 script.
    const int cls = os2->sFamilyClass >> 8;
    if (cls >= 1 && cls <= 7) return FF_ROMAN;
    if (cls == 8) return FF_SWISS;
    if (cls == 10) return FF_SCRIPT;
    return FF_SWISS;
}

// Reads what the mapper needs of one face; false for a face that is not
// scalable or has no glyphs to draw (a maxp table missing or saying 0):
// its text goes to the face the mapper takes in its place.
bool Describe(FT_Face face, FaceSource &src) {
    if (!FT_IS_SCALABLE(face) || !FT_IS_SFNT(face) || face->num_glyphs <= 0) return false;
    src.family = SfntName(face, TT_NAME_ID_FONT_FAMILY);
    if (src.family.empty()) src.family = Ascii(face->family_name);
    src.style = SfntName(face, TT_NAME_ID_FONT_SUBFAMILY);
    if (src.style.empty()) src.style = Ascii(face->style_name);
    src.full = SfntName(face, TT_NAME_ID_FULL_NAME);
    if (src.full.empty()) src.full = src.family;
    if (src.family.empty()) return false;
    auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    src.weight = os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass != 0
                     ? os2->usWeightClass
                     : ((face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL);
    src.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    src.selection = static_cast<USHORT>(os2 != nullptr && os2->version != 0xFFFF
                                            ? os2->fsSelection & 0x7F
                                            : (src.italic ? FM_SEL_ITALIC : 0) | (src.weight >= 600 ? FM_SEL_BOLD : 0));
    if ((src.selection & (FM_SEL_ITALIC | FM_SEL_BOLD)) == 0) src.selection |= FM_SEL_REGULAR;
    src.fixedPitch = FT_IS_FIXED_WIDTH(face);
    src.symbol = SymbolCmap(face);
    src.trueType = HasTable(face, TTAG_glyf) && HasTable(face, TTAG_loca);
    src.family4 = FamilyOf(face, src.fixedPitch);
    return true;
}

// The faces of a file or memory image, not yet numbered (ttUniq).
void AddFaces(const std::string &path, const std::shared_ptr<const FaceImage> &bytes, HANDLE owner,
              std::vector<std::shared_ptr<FaceSource>> &out) {
    FT_Library lib = Library();
    if (lib == nullptr) return;
    std::optional<FontFileStream> file;
    if (!bytes) file.emplace(path);
    auto open = [&](long index, FT_Face *face) {
        if (bytes)
            return FT_New_Memory_Face(lib, bytes->data(), static_cast<FT_Long>(bytes->size()), index, face);
        return file->Open(lib, index, face);
    };
    FT_Face face = nullptr;
    if (open(-1, &face) != 0) return;
    const long n = face->num_faces;
    FT_Done_Face(face);
    for (long i = 0; i < n && i < 256; ++i) {
        if (open(i, &face) != 0) continue;
        auto src = std::make_shared<FaceSource>();
        src->path = path;
        src->bytes = bytes;
        src->index = i;
        src->memoryFont = owner;
        if (Describe(face, *src)) out.push_back(std::move(src));
        FT_Done_Face(face);
    }
}

std::vector<std::string> FontFolders() {
    std::vector<std::string> folders;
    if (const char *env = std::getenv("OV910_FONT_PATH"); env != nullptr && *env) {
        std::string s = env;
        size_t at = 0;
        while (at <= s.size()) {
            size_t end = s.find(':', at);
            if (end == std::string::npos) end = s.size();
            if (end > at) folders.push_back(s.substr(at, end - at));
            at = end + 1;
        }
        return folders;
    }
    return {"/usr/share/fonts/truetype", "/usr/local/share/fonts"};
}

bool FontFile(const std::filesystem::path &p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".ttf" || ext == ".ttc" || ext == ".otf";
}

// ---------------------------------------------------------------------------
// The list of the system's faces, kept in the state root between
// processes.  Describing a face opens it with FreeType, which reads most
// of the file: every process that draws text (the journal player of each
// job among them) would read all of the system's font files again.  A
// font file is known again by its size, change time and file number; only
// a file changed or added since is described anew, and the list is then
// stored again.  The list holds what enumeration hands out, so listing
// the fonts opens no font file.  It is the user's own stored state, read
// as outside bytes: a damaged list is no list.

struct FontFileId {
    std::string path;
    uint64_t size = 0, ino = 0, dev = 0;
    int64_t sec = 0, nsec = 0;
    bool operator==(const FontFileId &) const = default;
};

constexpr char kFaceListMagic[8] = {'O', 'V', 'F', 'A', 'C', 'E', 'S', '2'};
// A listed name may be as long as a name table's string (65535 bytes, a
// character a byte in the names FreeType gives): a list stored with a
// longer name than its reader takes would be read by no process.
constexpr uint32_t kMaxListedFaces = 256, kMaxListedChars = 0xFFFF, kMaxListedPath = 4096;
constexpr size_t kMaxFaceList = 64u << 20;

std::string FaceListPath() {
    std::string root = store::StateRoot();
    return root.empty() ? root : root + "/fontfaces.dat";
}

class ListWriter {
public:
    void u8(uint8_t v) { out.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void bytes(const std::string &s) {
        u32(static_cast<uint32_t>(s.size()));
        out += s;
    }
    void text(const std::u16string &s) {
        u32(static_cast<uint32_t>(s.size()));
        for (char16_t c : s) u16(c);
    }
    std::string out;

private:
    void put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    }
};

class ListReader {
public:
    explicit ListReader(const std::string &in) : in_(in) {}
    bool u8(uint8_t &v) { return get(v, 1); }
    bool u16(uint16_t &v) { return get(v, 2); }
    bool u32(uint32_t &v) { return get(v, 4); }
    bool u64(uint64_t &v) { return get(v, 8); }
    bool bytes(std::string &s, uint32_t max) {
        uint32_t n;
        if (!u32(n) || n > max || n > in_.size() - at_) return false;
        s.assign(in_, at_, n);
        at_ += n;
        return true;
    }
    bool text(std::u16string &s) {
        uint32_t n;
        if (!u32(n) || n > kMaxListedChars || size_t{n} * 2 > in_.size() - at_) return false;
        s.resize(n);
        for (char16_t &c : s) {
            uint16_t v = 0;
            u16(v);
            c = v;
        }
        return true;
    }
    bool done() const { return at_ == in_.size(); }

private:
    template <typename T>
    bool get(T &v, size_t n) {
        if (n > in_.size() - at_) return false;
        uint64_t x = 0;
        for (size_t i = 0; i < n; ++i) x |= uint64_t{static_cast<uint8_t>(in_[at_ + i])} << (8 * i);
        at_ += n;
        v = static_cast<T>(x);
        return true;
    }
    const std::string &in_;
    size_t at_ = 0;
};

enum : uint8_t { LISTED_ITALIC = 1, LISTED_FIXED = 2, LISTED_SYMBOL = 4, LISTED_TRUETYPE = 8 };

// A font file as the stored list has it.
struct ListedFile {
    FontFileId id;
    std::vector<std::shared_ptr<FaceSource>> faces;
};

// The stored list's files by path, and how many files it lists; false,
// with nothing taken, when the list is missing or damaged.
bool LoadFaceList(std::map<std::string, ListedFile> &out, size_t &count) {
    const std::string path = FaceListPath();
    std::string data;
    if (path.empty() || !store::ReadWholeFile(path, data, kMaxFaceList)) return false;
    if (data.size() < sizeof kFaceListMagic || data.compare(0, sizeof kFaceListMagic, kFaceListMagic, sizeof kFaceListMagic) != 0)
        return false;
    data.erase(0, sizeof kFaceListMagic);
    ListReader r(data);
    uint32_t files;
    if (!r.u32(files)) return false;
    std::map<std::string, ListedFile> listed;
    for (uint32_t i = 0; i < files; ++i) {
        ListedFile file;
        FontFileId &id = file.id;
        uint64_t sec, nsec;
        uint32_t n;
        if (!r.bytes(id.path, kMaxListedPath) || !r.u64(id.size) || !r.u64(id.ino) || !r.u64(id.dev) || !r.u64(sec) ||
            !r.u64(nsec) || !r.u32(n) || n > kMaxListedFaces)
            return false;
        id.sec = static_cast<int64_t>(sec);
        id.nsec = static_cast<int64_t>(nsec);
        for (uint32_t k = 0; k < n; ++k) {
            auto src = std::make_shared<FaceSource>();
            uint32_t index;
            uint16_t weight, selection;
            uint8_t flags, family4;
            if (!r.u32(index) || index >= kMaxListedFaces || !r.text(src->family) || !r.text(src->style) ||
                !r.text(src->full) || !r.u16(weight) || !r.u16(selection) || !r.u8(flags) || !r.u8(family4) ||
                src->family.empty())
                return false;
            src->path = id.path;
            src->index = static_cast<long>(index);
            src->weight = weight;
            src->selection = selection;
            src->italic = flags & LISTED_ITALIC;
            src->fixedPitch = flags & LISTED_FIXED;
            src->symbol = flags & LISTED_SYMBOL;
            src->trueType = flags & LISTED_TRUETYPE;
            src->family4 = family4;
            file.faces.push_back(std::move(src));
        }
        std::string key = id.path;
        listed.insert_or_assign(std::move(key), std::move(file));
    }
    if (!r.done()) return false;
    out = std::move(listed);
    count = files;
    return true;
}

void SaveFaceList(const std::vector<FontFileId> &files, const std::vector<std::shared_ptr<FaceSource>> &faces) {
    const std::string path = FaceListPath();
    if (path.empty()) return;
    ListWriter w;
    w.out.assign(kFaceListMagic, sizeof kFaceListMagic);
    w.u32(static_cast<uint32_t>(files.size()));
    size_t at = 0;
    for (const FontFileId &id : files) {
        size_t end = at;
        while (end < faces.size() && faces[end]->path == id.path) ++end;
        w.bytes(id.path);
        w.u64(id.size);
        w.u64(id.ino);
        w.u64(id.dev);
        w.u64(static_cast<uint64_t>(id.sec));
        w.u64(static_cast<uint64_t>(id.nsec));
        w.u32(static_cast<uint32_t>(end - at));
        for (; at < end; ++at) {
            const FaceSource &f = *faces[at];
            w.u32(static_cast<uint32_t>(f.index));
            w.text(f.family);
            w.text(f.style);
            w.text(f.full);
            w.u16(f.weight);
            w.u16(f.selection);
            w.u8(static_cast<uint8_t>((f.italic ? LISTED_ITALIC : 0) | (f.fixedPitch ? LISTED_FIXED : 0) |
                                      (f.symbol ? LISTED_SYMBOL : 0) | (f.trueType ? LISTED_TRUETYPE : 0)));
            w.u8(f.family4);
        }
    }
    // A list that cannot be stored is only made again by the next process.
    store::WriteFileAtomic(path, w.out.data(), w.out.size(), store::FileMode::OwnerOnly);
}

const std::vector<std::shared_ptr<FaceSource>> &SystemFaces() {
    static const std::vector<std::shared_ptr<FaceSource>> faces = [] {
        std::vector<std::string> files;
        for (const std::string &folder : FontFolders()) {
            std::error_code ec;
            std::filesystem::recursive_directory_iterator it(folder, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                std::error_code fe;
                if (it->is_regular_file(fe) && FontFile(it->path())) files.push_back(it->path().string());
            }
        }
        std::sort(files.begin(), files.end());
        std::vector<FontFileId> ids;
        bool known = true;
        for (const std::string &f : files) {
            struct stat st {};
            FontFileId id;
            id.path = f;
            if (stat(f.c_str(), &st) == 0) {
                id.size = static_cast<uint64_t>(st.st_size);
                id.ino = static_cast<uint64_t>(st.st_ino);
                id.dev = static_cast<uint64_t>(st.st_dev);
                // The change time, not the modification time, which a
                // copy that keeps times puts back.
                id.sec = st.st_ctim.tv_sec;
                id.nsec = st.st_ctim.tv_nsec;
            } else {
                known = false;
            }
            ids.push_back(std::move(id));
        }
        // Whoever asked for a font sees no error of the stored list's.
        const DWORD saved = GetLastError();
        std::map<std::string, ListedFile> listed;
        size_t listedFiles = 0;
        if (!files.empty()) LoadFaceList(listed, listedFiles);
        std::vector<std::shared_ptr<FaceSource>> out;
        size_t kept = 0;
        for (const FontFileId &id : ids) {
            auto it = listed.find(id.path);
            if (it != listed.end() && it->second.id == id) {
                out.insert(out.end(), it->second.faces.begin(), it->second.faces.end());
                ++kept;
                continue;
            }
            std::lock_guard lock(FreeTypeLock());
            AddFaces(id.path, nullptr, nullptr, out);
        }
        // Numbered in the list's order, however each face was had.
        for (auto &f : out) f->ttUniq = g_ttUniq.fetch_add(1);
        // Without font files there is nothing worth keeping.
        if (known && !files.empty() && (kept != ids.size() || listedFiles != ids.size())) SaveFaceList(ids, out);
        SetLastError(saved);
        return out;
    }();
    return faces;
}

struct MemoryFonts {
    std::mutex mu;
    std::vector<std::shared_ptr<FaceSource>> faces;
    uintptr_t next = 0x4D00;
};
MemoryFonts &Memory() {
    static MemoryFonts m;
    return m;
}

// ---------------------------------------------------------------------------
// IFIMETRICS of a face.

FWORD F(long v) { return static_cast<FWORD>(std::clamp<long>(v, -32768, 32767)); }

void PutName(std::vector<BYTE> &b, ULONG &field, const std::u16string &s) {
    field = static_cast<ULONG>(b.size());
    for (char16_t c : s) {
        b.push_back(static_cast<BYTE>(c));
        b.push_back(static_cast<BYTE>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
}

void Pad4(std::vector<BYTE> &b) {
    while (b.size() % 4) b.push_back(0);
}

std::vector<BYTE> BuildIfi(FT_Face face, const FaceSource &src) {
    IFIMETRICS i{};
    auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto *hhea = static_cast<TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    auto *post = static_cast<TT_Postscript *>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    auto *head = static_cast<TT_Header *>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    if (os2 != nullptr && os2->version == 0xFFFF) os2 = nullptr;
    const long upem = face->units_per_EM;
    i.fwdUnitsPerEm = F(upem);
    i.fwdLowestPPEm = F(head ? head->Lowest_Rec_PPEM : 8);
    long asc = os2 ? os2->usWinAscent : face->ascender;
    long desc = os2 ? os2->usWinDescent : -face->descender;
    if (asc + desc <= 0) {
        asc = face->ascender;
        desc = -face->descender;
    }
    i.fwdWinAscender = F(asc);
    i.fwdWinDescender = F(desc);
    i.fwdMacAscender = F(hhea ? hhea->Ascender : asc);
    i.fwdMacDescender = F(hhea ? hhea->Descender : -desc);
    i.fwdMacLineGap = F(hhea ? hhea->Line_Gap : 0);
    i.fwdTypoAscender = F(os2 ? os2->sTypoAscender : asc);
    i.fwdTypoDescender = F(os2 ? os2->sTypoDescender : -desc);
    i.fwdTypoLineGap = F(os2 ? os2->sTypoLineGap : 0);
    i.fwdMaxCharInc = F(hhea ? hhea->advance_Width_Max : face->max_advance_width);
    i.fwdAveCharWidth = F(os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2);
    if (src.fixedPitch) i.fwdAveCharWidth = i.fwdMaxCharInc;
    i.fwdCapHeight = F(os2 && os2->version >= 2 ? os2->sCapHeight : 0);
    i.fwdXHeight = F(os2 && os2->version >= 2 ? os2->sxHeight : 0);
    if (os2) {
        i.fwdSubscriptXSize = F(os2->ySubscriptXSize);
        i.fwdSubscriptYSize = F(os2->ySubscriptYSize);
        i.fwdSubscriptXOffset = F(os2->ySubscriptXOffset);
        i.fwdSubscriptYOffset = F(-os2->ySubscriptYOffset);
        i.fwdSuperscriptXSize = F(os2->ySuperscriptXSize);
        i.fwdSuperscriptYSize = F(os2->ySuperscriptYSize);
        i.fwdSuperscriptXOffset = F(os2->ySuperscriptXOffset);
        i.fwdSuperscriptYOffset = F(os2->ySuperscriptYOffset);
        i.fwdStrikeoutSize = F(os2->yStrikeoutSize);
        i.fwdStrikeoutPosition = F(os2->yStrikeoutPosition);
        i.fsType = os2->fsType;
        std::memcpy(i.panose, os2->panose, 10);
        std::memcpy(i.achVendId, os2->achVendID, 4);
    } else {
        i.fwdStrikeoutSize = F(upem / 20);
        i.fwdStrikeoutPosition = F(upem / 4);
    }
    i.fwdUnderscoreSize = F(post ? post->underlineThickness : upem / 20);
    i.fwdUnderscorePosition = F(post ? post->underlinePosition : -upem / 10);
    i.lItalicAngle = post ? static_cast<LONG>(post->italicAngle / 6553.6) : 0;
    i.rclFontBox = RECTL{F(face->bbox.xMin), F(face->bbox.yMax), F(face->bbox.xMax), F(face->bbox.yMin)};
    i.ptlCaret = hhea ? POINTL{hhea->caret_Slope_Run, hhea->caret_Slope_Rise} : POINTL{0, 1};
    i.ptlBaseline = POINTL{1, 0};
    i.ptlAspect = POINTL{1, 1};
    i.jWinCharSet = src.charSet();
    i.jWinPitchAndFamily = src.pitchAndFamily();
    i.usWinWeight = src.weight;
    i.fsSelection = src.selection;
    i.flInfo = FM_INFO_ARB_XFORMS | FM_INFO_1BPP | FM_INFO_RETURNS_BITMAPS | FM_INFO_RIGHT_HANDED |
               (src.trueType ? FM_INFO_TECH_TRUETYPE : FM_INFO_TECH_OUTLINE_NOT_TRUETYPE) |
               (src.fixedPitch ? FM_INFO_CONSTANT_WIDTH : 0);

    // Characters.  A symbol font's characters lie at 0xF000 and up; its
    // bias takes 8-bit codes there.
    FT_UInt gi = 0;
    FT_ULong first = FT_Get_First_Char(face, &gi), last = first;
    for (FT_ULong c = first; gi != 0 && c <= 0xFFFF; c = FT_Get_Next_Char(face, c, &gi)) last = c;
    if (first > 0xFFFF) first = last = 0x20;
    i.lCharBias = src.symbol && first >= 0xF000 ? 0xF000 : 0;
    i.wcFirstChar = static_cast<WCHAR>(first);
    i.wcLastChar = static_cast<WCHAR>(last);
    const WCHAR breakChar = static_cast<WCHAR>(os2 && os2->version >= 2 && os2->usBreakChar ? os2->usBreakChar : 0x20);
    i.wcBreakChar = static_cast<WCHAR>(breakChar + (i.lCharBias && breakChar < 0x100 ? i.lCharBias : 0));
    WCHAR def = static_cast<WCHAR>(os2 && os2->version >= 2 ? os2->usDefaultChar : 0);
    i.wcDefaultChar = def != 0 && FT_Get_Char_Index(face, def) != 0 ? def : i.wcBreakChar;
    i.chFirstChar = static_cast<BYTE>(src.symbol ? first & 0xFF : 0x20);
    i.chLastChar = static_cast<BYTE>(src.symbol ? std::min<FT_ULong>(last - i.lCharBias, 0xFF) : 0xFF);
    i.chBreakChar = static_cast<BYTE>(breakChar);
    i.chDefaultChar = static_cast<BYTE>(i.wcDefaultChar < 0x100 ? i.wcDefaultChar : breakChar);

    std::vector<BYTE> b(sizeof(IFIMETRICS), 0);
    PutName(b, i.dpwszFamilyName, src.family);
    PutName(b, i.dpwszStyleName, src.style);
    PutName(b, i.dpwszFaceName, src.full);
    PutName(b, i.dpwszUniqueName, src.full);
    Pad4(b);
    // Simulations: bold for a face that is not bold, italic for one that is
    // not italic, both for a regular face.
    const bool bold = src.weight >= 600;
    if (!bold || !src.italic) {
        i.dpFontSim = static_cast<ULONG>(b.size());
        const FWORD widen = F(upem / 50);
        FONTDIFF fb{0, 0, 0, 0, FW_BOLD, static_cast<USHORT>(FM_SEL_BOLD | (src.italic ? FM_SEL_ITALIC : 0)),
                    F(i.fwdAveCharWidth + widen), F(i.fwdMaxCharInc + widen), i.ptlCaret};
        FONTDIFF fi{0, 0, 0, 0, src.weight, static_cast<USHORT>(FM_SEL_ITALIC | (bold ? FM_SEL_BOLD : 0)),
                    i.fwdAveCharWidth, i.fwdMaxCharInc, POINTL{1, 3}};
        FONTDIFF fbi = fb;
        fbi.fsSelection = FM_SEL_BOLD | FM_SEL_ITALIC;
        fbi.ptlCaret = fi.ptlCaret;
        FONTSIM sim{};
        size_t at = sizeof sim;
        const FONTDIFF *diffs[3] = {bold ? nullptr : &fb, src.italic ? nullptr : &fi,
                                    bold || src.italic ? nullptr : &fbi};
        ULONG *fields[3] = {&sim.dpBold, &sim.dpItalic, &sim.dpBoldItalic};
        for (int k = 0; k < 3; ++k) {
            if (diffs[k] == nullptr) continue;
            *fields[k] = static_cast<ULONG>(at);
            at += sizeof(FONTDIFF);
        }
        b.resize(b.size() + sizeof sim);
        std::memcpy(b.data() + i.dpFontSim, &sim, sizeof sim);
        for (const FONTDIFF *d : diffs) {
            if (d == nullptr) continue;
            const size_t pos = b.size();
            b.resize(pos + sizeof *d);
            std::memcpy(b.data() + pos, d, sizeof *d);
        }
    }
    Pad4(b);
    i.cjThis = static_cast<ULONG>(b.size());
    std::memcpy(b.data(), &i, sizeof i);
    return b;
}

}  // namespace

std::mutex &FreeTypeLock() {
    static std::mutex mu;
    return mu;
}

std::shared_ptr<const FaceImage> FaceImage::FromFile(const std::string &path) {
    // A font's offsets are 32-bit: a larger file is no font.
    std::string bytes;
    const DWORD saved = GetLastError();
    const bool read = store::ReadWholeFile(path, bytes, 0xFFFFFFFF) && !bytes.empty();
    SetLastError(saved);
    return read ? std::make_shared<const FaceImage>(std::move(bytes)) : nullptr;
}

namespace {
// The faces of a collection share one copy of their file (held under the
// FreeType lock).
std::map<std::string, std::weak_ptr<const FaceImage>> &SharedFiles() {
    static std::map<std::string, std::weak_ptr<const FaceImage>> read;
    return read;
}
}  // namespace

std::shared_ptr<const FaceImage> FaceBytes(FaceSource &src) {
    std::lock_guard lock(FreeTypeLock());
    if (src.bytes) return src.bytes;
    std::weak_ptr<const FaceImage> &kept = SharedFiles()[src.path];
    src.bytes = kept.lock();
    if (!src.bytes) src.bytes = FaceImage::FromFile(src.path);
    kept = src.bytes;
    return src.bytes;
}

namespace {
void SelectCharmap(FT_Face face, const FaceSource &src) {
    if (FT_Select_Charmap(face, src.symbol ? FT_ENCODING_MS_SYMBOL : FT_ENCODING_UNICODE) != 0 &&
        face->num_charmaps > 0)
        FT_Set_Charmap(face, face->charmaps[0]);
}
}  // namespace

FT_FaceRec_ *OpenFace(FaceSource &src) {
    auto bytes = FaceBytes(src);
    std::lock_guard lock(FreeTypeLock());
    FT_Library lib = Library();
    FT_Face face = nullptr;
    if (lib == nullptr || !bytes) return nullptr;
    if (FT_New_Memory_Face(lib, bytes->data(), static_cast<FT_Long>(bytes->size()), src.index, &face) != 0) {
        // A file's bytes FreeType refuses (read while a copy over it was
        // under way) are not kept: the next realization reads it again.
        if (src.memoryFont == nullptr) {
            if (src.bytes == bytes) src.bytes.reset();
            auto shared = SharedFiles().find(src.path);
            if (shared != SharedFiles().end() && shared->second.lock() == bytes) SharedFiles().erase(shared);
        }
        return nullptr;
    }
    SelectCharmap(face, src);
    return face;
}

void CloseFace(FT_FaceRec_ *face) {
    if (face == nullptr) return;
    std::lock_guard lock(FreeTypeLock());
    FT_Done_Face(face);
}

const IFIMETRICS *FaceIfi(FaceSource &src) {
    {
        std::lock_guard lock(FreeTypeLock());
        if (!src.ifi.empty()) return reinterpret_cast<const IFIMETRICS *>(src.ifi.data());
    }
    // The metrics need a few tables of the file, not all of it: a face
    // whose bytes are not loaded yet is read by FreeType from its file,
    // so that listing the fonts does not load every font file whole.
    FT_Face face = nullptr;
    std::optional<FontFileStream> file;
    {
        std::lock_guard lock(FreeTypeLock());
        FT_Library lib = Library();
        if (lib != nullptr && !src.bytes && !src.path.empty() &&
            file.emplace(src.path).Open(lib, src.index, &face) == 0)
            SelectCharmap(face, src);
    }
    if (face == nullptr) face = OpenFace(src);
    if (face == nullptr) return nullptr;
    std::lock_guard lock(FreeTypeLock());
    if (src.ifi.empty()) src.ifi = BuildIfi(face, src);
    FT_Done_Face(face);
    return reinterpret_cast<const IFIMETRICS *>(src.ifi.data());
}

std::vector<std::shared_ptr<FaceSource>> AllFaces() {
    const auto &system = SystemFaces();
    std::vector<std::shared_ptr<FaceSource>> out;
    {
        MemoryFonts &m = Memory();
        std::lock_guard lock(m.mu);
        out.assign(m.faces.rbegin(), m.faces.rend());
    }
    out.insert(out.end(), system.begin(), system.end());
    return out;
}

namespace {
// A family name as a LOGFONTW's face name holds it (at most 31
// characters, up to a zero), in capitals.
std::u16string FamilyKey(const std::u16string &family) {
    std::u16string key = family.substr(0, LF_FACESIZE - 1);
    key.resize(std::u16string_view(key.c_str()).size());
    for (char16_t &c : key) c = wtoupper(c);
    return key;
}
}  // namespace

std::vector<std::shared_ptr<FaceSource>> FacesOfFamily(const WCHAR *family) {
    // Enumeration asks for each family of the system in turn: the system's
    // faces are looked up by family, not walked for each.
    static const std::map<std::u16string, std::vector<std::shared_ptr<FaceSource>>> systemByFamily = [] {
        std::map<std::u16string, std::vector<std::shared_ptr<FaceSource>>> index;
        for (const auto &f : SystemFaces()) index[FamilyKey(f->family)].push_back(f);
        return index;
    }();
    std::vector<std::shared_ptr<FaceSource>> out;
    if (family == nullptr) return out;
    {
        MemoryFonts &m = Memory();
        std::lock_guard lock(m.mu);
        for (auto it = m.faces.rbegin(); it != m.faces.rend(); ++it)
            if (wicmp((*it)->family.substr(0, LF_FACESIZE - 1).c_str(), family) == 0) out.push_back(*it);
    }
    std::u16string wanted = family;
    for (char16_t &c : wanted) c = wtoupper(c);
    if (auto it = systemByFamily.find(wanted); it != systemByFamily.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
}

}  // namespace plat::eng

namespace plat {

using namespace eng;

HANDLE AddMemoryFont(const void *data, size_t size, DWORD *count) {
    if (count) *count = 0;
    if (data == nullptr || size == 0 || size > (size_t{1} << 30)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bytes = std::make_shared<const FaceImage>(std::string(static_cast<const char *>(data), size));
    MemoryFonts &m = Memory();
    HANDLE handle;
    {
        std::lock_guard lock(m.mu);
        handle = reinterpret_cast<HANDLE>(++m.next);
    }
    std::vector<std::shared_ptr<FaceSource>> faces;
    {
        std::lock_guard lock(FreeTypeLock());
        AddFaces({}, bytes, handle, faces);
    }
    for (auto &f : faces) f->ttUniq = g_ttUniq.fetch_add(1);
    if (faces.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    if (count) *count = static_cast<DWORD>(faces.size());
    std::lock_guard lock(m.mu);
    m.faces.insert(m.faces.end(), faces.begin(), faces.end());
    return handle;
}

BOOL RemoveMemoryFont(HANDLE handle) {
    MemoryFonts &m = Memory();
    std::lock_guard lock(m.mu);
    auto it = std::remove_if(m.faces.begin(), m.faces.end(),
                             [&](const std::shared_ptr<FaceSource> &f) { return f->memoryFont == handle; });
    if (handle == nullptr || it == m.faces.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    m.faces.erase(it, m.faces.end());
    return TRUE;
}

}  // namespace plat
