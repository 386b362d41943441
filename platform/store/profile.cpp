// Profile files ("[Section]" and "key=value" lines; see PROFILE-FORMAT.md).
// Every call reads the file afresh.  A write changes only the lines it
// writes: every other line keeps its bytes (whatever their encoding, NULs
// and line ends), new and changed lines take the file's own encoding and
// line end, and the file is replaced atomically under the store lock.
#include <algorithm>
#include <cstring>
#include <functional>

#include "internal.h"

namespace {

using namespace plat::store;
using namespace plat::store::detail;

enum class Kind { Blank, Comment, Section, Entry, Other };

struct Line {
    Kind kind = Kind::Other;
    std::string bytes;     // the line as stored, without its line end
    std::string end;       // its line end as stored ("" for a last line without one)
    std::u16string name;   // section name or key, trimmed
    std::u16string value;  // entry value, trimmed
};

using Lines = std::vector<Line>;

enum class Encoding { Utf8, Utf16Le, Utf16Be };

struct File {
    Encoding encoding = Encoding::Utf8;
    std::string mark;              // the byte-order mark as stored
    std::string newline = "\n";    // the line end of lines written anew, encoded
    bool ends_with_newline = true; // a new last line gets a line end
    Lines lines;
    // A UTF-16 file's odd last byte: no part of any line, it stays the
    // file's last byte, so that lines written anew stay whole code units.
    std::string odd_byte;
};

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string trim(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return std::u16string(s.substr(b, e - b));
}

bool same(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (plat::wtoupper(a[i]) != plat::wtoupper(b[i])) return false;
    return true;
}

void classify(Line &l, std::u16string_view text) {
    l.kind = Kind::Other;
    l.name.clear();
    l.value.clear();
    std::u16string t = trim(text);
    if (t.empty()) {
        l.kind = Kind::Blank;
    } else if (t[0] == u';') {
        l.kind = Kind::Comment;
    } else if (t[0] == u'[') {
        l.kind = Kind::Section;
        size_t close = t.find(u']');
        l.name = trim(std::u16string_view(t).substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
    } else if (size_t eq = t.find(u'='); eq != std::u16string::npos && eq > 0) {
        l.kind = Kind::Entry;
        l.name = trim(std::u16string_view(t).substr(0, eq));
        l.value = trim(std::u16string_view(t).substr(eq + 1));
    }
}

size_t unit_size(Encoding e) { return e == Encoding::Utf8 ? 1 : 2; }

// The code unit at byte `at` of a line in the file's encoding.
char16_t unit_at(Encoding e, std::string_view bytes, size_t at) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (e) {
    case Encoding::Utf8: return b(at);
    case Encoding::Utf16Le: return static_cast<char16_t>(b(at) | b(at + 1) << 8);
    default: return static_cast<char16_t>(b(at) << 8 | b(at + 1));
    }
}

std::u16string decode(Encoding e, std::string_view bytes) {
    std::u16string out;
    if (e == Encoding::Utf8) {
        out = plat::to_u16(bytes);
    } else {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(unit_at(e, bytes, i));
    }
    // A NUL ends nothing here, but it cannot be returned: drop it.
    out.erase(std::remove(out.begin(), out.end(), u'\0'), out.end());
    return out;
}

std::string encode(Encoding e, std::u16string_view text) {
    if (e == Encoding::Utf8) return plat::to_utf8(text);
    std::string out;
    for (char16_t c : text) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xff);
        out.push_back(e == Encoding::Utf16Le ? lo : hi);
        out.push_back(e == Encoding::Utf16Le ? hi : lo);
    }
    return out;
}

// A line of text written anew, in the file's encoding.
Line make_line(const File &f, std::u16string_view text) {
    Line l;
    l.bytes = encode(f.encoding, text);
    l.end = f.newline;
    classify(l, text);
    return l;
}

File split(const std::string &bytes) {
    File f;
    const auto starts = [&](const char *mark, size_t n) { return bytes.size() >= n && bytes.compare(0, n, mark, n) == 0; };
    if (starts("\xff\xfe", 2)) {
        f.encoding = Encoding::Utf16Le;
        f.mark = bytes.substr(0, 2);
    } else if (starts("\xfe\xff", 2)) {
        f.encoding = Encoding::Utf16Be;
        f.mark = bytes.substr(0, 2);
    } else if (starts("\xef\xbb\xbf", 3)) {
        f.mark = bytes.substr(0, 3);
    }
    const Encoding e = f.encoding;
    const size_t unit = unit_size(e);
    std::string_view all(bytes);
    if (unit == 2 && (all.size() - f.mark.size()) % 2 != 0) {
        f.odd_byte = all.substr(all.size() - 1);
        all.remove_suffix(1);
    }
    bool newline_seen = false;
    size_t pos = f.mark.size();
    while (pos < all.size()) {
        size_t end = pos;
        while (end + unit <= all.size() && unit_at(e, all, end) != u'\n') end += unit;
        Line l;
        if (end + unit > all.size()) {
            // The last line, without a line end.
            l.bytes = all.substr(pos);
            end = all.size();
            f.ends_with_newline = false;
        } else {
            size_t content = end;
            if (content >= pos + unit && unit_at(e, all, content - unit) == u'\r') content -= unit;
            l.bytes = all.substr(pos, content - pos);
            l.end = all.substr(content, end + unit - content);
            end += unit;
            if (!newline_seen) {
                f.newline = l.end;
                newline_seen = true;
            }
        }
        classify(l, decode(e, l.bytes));
        f.lines.push_back(std::move(l));
        pos = end;
    }
    if (!newline_seen) f.newline = encode(e, u"\n");
    return f;
}

// Host path of a profile file: a bare name lies in the Windows folder.
std::string profile_path(LPCWSTR file) {
    std::u16string name = file ? std::u16string(file) : std::u16string(u"WIN.INI");
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    if (!has_folder(name)) name = u"C:\\WINDOWS\\" + name;
    return HostPath(name);
}

enum class Load { Ok, Missing, Failed };

Load load(const std::string &path, File &file) {
    file = File{};
    std::string bytes;
    if (!ReadWholeFile(path, bytes, kMaxStoredFile)) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Load::Missing : Load::Failed;
    }
    file = split(bytes);
    return Load::Ok;
}

bool save(const std::string &path, const File &file) {
    std::string bytes = file.mark;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const Line &l = file.lines[i];
        bytes += l.bytes;
        // A line that was last without a line end gets one when another
        // follows it; the file's last line ends as the file ended.
        if (i + 1 < file.lines.size() || file.ends_with_newline) bytes += l.end.empty() ? file.newline : l.end;
    }
    bytes += file.odd_byte;
    return WriteFileAtomic(path, bytes.data(), bytes.size());
}

size_t find_section(const Lines &lines, std::u16string_view name, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].kind == Kind::Section && same(lines[i].name, name)) return i;
    return lines.size();
}

size_t section_end(const Lines &lines, size_t sec) {
    size_t i = sec + 1;
    while (i < lines.size() && lines[i].kind != Kind::Section) ++i;
    return i;
}

const Line *find_entry(const Lines &lines, std::u16string_view section, std::u16string_view key) {
    size_t sec = find_section(lines, section);
    if (sec == lines.size()) return nullptr;
    std::u16string k = trim(key);
    for (size_t i = sec + 1, end = section_end(lines, sec); i < end; ++i)
        if (lines[i].kind == Kind::Entry && same(lines[i].name, k)) return &lines[i];
    return nullptr;
}

// A value in matching quotes is returned without them.
std::u16string unquote(const std::u16string &v) {
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

DWORD copy_string(LPWSTR out, DWORD size, std::u16string_view s) {
    if (s.size() >= size) {
        memcpy(out, s.data(), (size - 1) * sizeof(WCHAR));
        out[size - 1] = 0;
        return size - 1;
    }
    memcpy(out, s.data(), s.size() * sizeof(WCHAR));
    out[s.size()] = 0;
    return static_cast<DWORD>(s.size());
}

DWORD copy_list(LPWSTR out, DWORD size, const std::vector<std::u16string> &names) {
    std::u16string all;
    for (const auto &n : names) {
        all += n;
        all += u'\0';
    }
    if (size < 2) {
        out[0] = 0;
        return 0;
    }
    if (all.empty()) {
        out[0] = out[1] = 0;
        return 0;
    }
    if (all.size() + 1 <= size) {
        memcpy(out, all.data(), all.size() * sizeof(WCHAR));
        out[all.size()] = 0;
        return static_cast<DWORD>(all.size());
    }
    memcpy(out, all.data(), (size - 2) * sizeof(WCHAR));
    out[size - 2] = out[size - 1] = 0;
    return size - 2;
}

void add_unique(std::vector<std::u16string> &names, const std::u16string &n) {
    for (const auto &have : names)
        if (same(have, n)) return;
    names.push_back(n);
}

bool has_any(std::u16string_view s, std::u16string_view chars) {
    return s.find_first_of(chars) != std::u16string_view::npos;
}

// A key the format cannot hold.
bool bad_key(std::u16string_view key) {
    const std::u16string k = trim(key);
    return has_any(key, u"\r\n=") || k.empty() || k[0] == u'[' || k[0] == u';';
}

// An entry's value replaced: the line keeps its bytes up to the value
// (the key as spelt, the blanks around the '='), and its line end.
void set_value(const File &f, Line &l, std::u16string_view value) {
    const size_t unit = unit_size(f.encoding);
    size_t at = 0;
    while (at + unit <= l.bytes.size() && unit_at(f.encoding, l.bytes, at) != u'=') at += unit;
    at += unit;
    while (at + unit <= l.bytes.size() && is_blank(unit_at(f.encoding, l.bytes, at))) at += unit;
    l.bytes.resize(std::min(at, l.bytes.size()));
    l.bytes += encode(f.encoding, value);
    classify(l, decode(f.encoding, l.bytes));
}

enum class Change { None, Write, Refused };

// Reads the file under the store lock, lets `change` change its lines and
// writes it back when it asks to: TRUE unless the change was refused (its
// last error set) or the file could not be read or written.  A file that
// exists but cannot be read is never overwritten; a missing one is taken
// as empty unless `existing` says it must be there.
BOOL update(LPCWSTR file, bool existing, const std::function<Change(File &)> &change) {
    std::string path = profile_path(file);
    if (path.empty()) return FALSE;
    Lock lock;
    if (!lock.held()) return FALSE;
    File f;
    const Load state = load(path, f);
    if (state == Load::Failed || (existing && state != Load::Ok)) return FALSE;
    switch (change(f)) {
    case Change::None: return TRUE;
    case Change::Refused: return FALSE;
    default: return save(path, f) ? TRUE : FALSE;
    }
}

}  // namespace

extern "C" {

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size,
                               LPCWSTR file) {
    if (!out || size == 0) return 0;
    File f;
    std::string path = profile_path(file);
    Load state = path.empty() ? Load::Failed : load(path, f);
    const Lines &lines = f.lines;
    if (state == Load::Missing) SetLastError(ERROR_FILE_NOT_FOUND);

    if (!section) {
        std::vector<std::u16string> names;
        for (const Line &l : lines)
            if (l.kind == Kind::Section) add_unique(names, l.name);
        return copy_list(out, size, names);
    }
    if (!key) {
        std::vector<std::u16string> names;
        size_t sec = find_section(lines, section);
        if (sec < lines.size())
            for (size_t i = sec + 1, end = section_end(lines, sec); i < end; ++i)
                if (lines[i].kind == Kind::Entry) add_unique(names, lines[i].name);
        return copy_list(out, size, names);
    }
    if (const Line *l = find_entry(lines, section, key)) return copy_string(out, size, unquote(l->value));
    std::u16string d = def ? std::u16string(def) : std::u16string();
    while (!d.empty() && d.back() == u' ') d.pop_back();
    if (state == Load::Ok) SetLastError(ERROR_FILE_NOT_FOUND);
    return copy_string(out, size, d);
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR file) {
    if (!out || size == 0) return 0;
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        out[0] = 0;
        return 0;
    }
    File f;
    std::string path = profile_path(file);
    const Load state = path.empty() ? Load::Failed : load(path, f);
    if (state == Load::Missing) SetLastError(ERROR_FILE_NOT_FOUND);
    if (state == Load::Ok) SetLastError(ERROR_SUCCESS);
    // Every entry, a key written twice as often as it stands.
    std::vector<std::u16string> entries;
    const size_t sec = find_section(f.lines, section);
    if (sec < f.lines.size())
        for (size_t i = sec + 1, end = section_end(f.lines, sec); i < end; ++i)
            if (f.lines[i].kind == Kind::Entry) entries.push_back(f.lines[i].name + u"=" + unquote(f.lines[i].value));
    return copy_list(out, size, entries);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
    if (!section || has_any(section, u"\r\n]") || (key && bad_key(key)) || (value && has_any(value, u"\r\n"))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return update(file, false, [&](File &f) {
        Lines &lines = f.lines;
        std::u16string sec_name = trim(section);
        bool changed = false;
        if (!key) {
            for (size_t sec = find_section(lines, sec_name); sec < lines.size();
                 sec = find_section(lines, sec_name, sec)) {
                lines.erase(lines.begin() + static_cast<ptrdiff_t>(sec),
                            lines.begin() + static_cast<ptrdiff_t>(section_end(lines, sec)));
                changed = true;
            }
        } else {
            std::u16string k = trim(key);
            size_t sec = find_section(lines, sec_name);
            if (!value) {
                if (sec < lines.size())
                    for (size_t i = sec + 1; i < section_end(lines, sec);) {
                        if (lines[i].kind == Kind::Entry && same(lines[i].name, k)) {
                            lines.erase(lines.begin() + static_cast<ptrdiff_t>(i));
                            changed = true;
                        } else {
                            ++i;
                        }
                    }
            } else if (sec == lines.size()) {
                lines.push_back(make_line(f, u"[" + sec_name + u"]"));
                lines.push_back(make_line(f, k + u"=" + value));
                changed = true;
            } else {
                size_t end = section_end(lines, sec), last = sec, i = sec + 1;
                for (; i < end; ++i) {
                    if (lines[i].kind == Kind::Entry && same(lines[i].name, k)) break;
                    if (lines[i].kind != Kind::Blank) last = i;
                }
                if (i < end) {
                    set_value(f, lines[i], value);
                } else {
                    lines.insert(lines.begin() + static_cast<ptrdiff_t>(last + 1), make_line(f, k + u"=" + value));
                }
                changed = true;
            }
        }
        return changed ? Change::Write : Change::None;
    });
}

}  // extern "C"

namespace plat::store {

BOOL MoveProfileEntry(LPCWSTR section, LPCWSTR from, LPCWSTR to, LPCWSTR file) {
    if (!section || !from || !to || bad_key(to)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return update(file, true, [&](File &f) {
        Lines &lines = f.lines;
        const size_t sec = find_section(lines, trim(section));
        const std::u16string old_key = trim(from), new_key = trim(to);
        size_t moved = lines.size();
        if (sec < lines.size())
            for (size_t i = sec + 1, end = section_end(lines, sec); i < end && moved == lines.size(); ++i)
                if (lines[i].kind == Kind::Entry && same(lines[i].name, old_key)) moved = i;
        if (moved == lines.size()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return Change::Refused;
        }
        if (same(old_key, new_key)) return Change::None;
        // The moved line: the new key, then its own bytes from the '=' on.
        const size_t unit = unit_size(f.encoding);
        Line line = lines[moved];
        size_t eq = 0;
        while (eq + unit <= line.bytes.size() && unit_at(f.encoding, line.bytes, eq) != u'=') eq += unit;
        line.bytes = encode(f.encoding, new_key) + line.bytes.substr(eq);
        classify(line, decode(f.encoding, line.bytes));
        // It takes the place of the first entry it replaces; the entries of
        // either key go.
        size_t at = moved;
        for (size_t i = sec + 1; i < section_end(lines, sec); ++i)
            if (lines[i].kind == Kind::Entry && same(lines[i].name, new_key)) {
                at = i;
                break;
            }
        line.end = lines[at].end;
        lines[at] = line;
        // From the section's end back, so that the places before stay.
        for (size_t i = section_end(lines, sec); i-- > sec + 1;)
            if (i != at && lines[i].kind == Kind::Entry &&
                (same(lines[i].name, old_key) || same(lines[i].name, new_key)))
                lines.erase(lines.begin() + static_cast<ptrdiff_t>(i));
        return Change::Write;
    });
}

}  // namespace plat::store

extern "C" {

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file) {
    if (!section || !key) return static_cast<UINT>(def);
    File f;
    std::string path = profile_path(file);
    if (path.empty() || load(path, f) != Load::Ok) return static_cast<UINT>(def);
    const Line *l = find_entry(f.lines, section, key);
    if (!l) return static_cast<UINT>(def);
    std::u16string v = unquote(l->value);
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) negative = v[i++] == u'-';
    uint32_t n = 0;
    if (i + 1 < v.size() && v[i] == u'0' && (v[i + 1] == u'x' || v[i + 1] == u'X')) {
        for (i += 2; i < v.size(); ++i) {
            char16_t c = v[i];
            int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                                      : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
            if (d < 0) break;
            n = n * 16 + static_cast<uint32_t>(d);
        }
    } else {
        for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) n = n * 10 + static_cast<uint32_t>(v[i] - u'0');
    }
    return negative ? 0u - n : n;
}

DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size) {
    return GetPrivateProfileStringW(section, key, def, out, size, nullptr);
}

BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    return WritePrivateProfileStringW(section, key, value, nullptr);
}

UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, INT def) {
    return GetPrivateProfileIntW(section, key, def, nullptr);
}

}  // extern "C"
