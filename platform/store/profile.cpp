// Profile files ("[Section]" and "key=value" lines; see PROFILE-FORMAT.md).
// Every call reads the file afresh; writes edit the lines in place, keep
// every other line as it stood, and replace the file atomically under the
// store lock.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace {

using namespace plat::store;
using namespace plat::store::detail;

enum class Kind { Blank, Comment, Section, Entry, Other };

struct Line {
    Kind kind = Kind::Other;
    std::u16string raw;
    std::u16string name;   // section name or key, trimmed
    std::u16string value;  // entry value, trimmed
};

using Lines = std::vector<Line>;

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

Line classify(std::u16string raw) {
    Line l;
    std::u16string t = trim(raw);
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
    l.raw = std::move(raw);
    return l;
}

std::u16string decode(const std::string &bytes) {
    auto utf16 = [&](size_t start, bool big) {
        std::u16string out;
        for (size_t i = start; i + 1 < bytes.size(); i += 2) {
            unsigned char a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            out.push_back(static_cast<char16_t>(big ? (a << 8) | b : (b << 8) | a));
        }
        return out;
    };
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xff && static_cast<unsigned char>(bytes[1]) == 0xfe)
        return utf16(2, false);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xfe && static_cast<unsigned char>(bytes[1]) == 0xff)
        return utf16(2, true);
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xef\xbb\xbf") == 0)
        return plat::to_u16(std::string_view(bytes).substr(3));
    return plat::to_u16(bytes);
}

Lines split(const std::u16string &text) {
    Lines lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(u'\n', pos);
        if (end == std::u16string::npos) end = text.size();
        std::u16string raw = text.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == u'\r') raw.pop_back();
        // A NUL ends nothing here, but it cannot be returned: drop it.
        raw.erase(std::remove(raw.begin(), raw.end(), u'\0'), raw.end());
        lines.push_back(classify(std::move(raw)));
        pos = end + 1;
    }
    return lines;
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

Load load(const std::string &path, Lines &lines) {
    lines.clear();
    std::string bytes;
    if (!ReadWholeFile(path, bytes, kMaxStoredFile)) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Load::Missing : Load::Failed;
    }
    lines = split(decode(bytes));
    return Load::Ok;
}

bool save(const std::string &path, const Lines &lines) {
    std::u16string text;
    for (const Line &l : lines) {
        text += l.raw;
        text += u'\n';
    }
    std::string bytes = plat::to_utf8(text);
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

}  // namespace

extern "C" {

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size,
                               LPCWSTR file) {
    if (!out || size == 0) return 0;
    Lines lines;
    std::string path = profile_path(file);
    Load state = path.empty() ? Load::Failed : load(path, lines);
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

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
    if (!section || has_any(section, u"\r\n]") || (key && (has_any(key, u"\r\n=") || trim(key).empty() ||
                                                           trim(key)[0] == u'[' || trim(key)[0] == u';')) ||
        (value && has_any(value, u"\r\n"))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = profile_path(file);
    if (path.empty()) return FALSE;
    Lock lock;
    if (!lock.held()) return FALSE;
    Lines lines;
    Load state = load(path, lines);
    if (state == Load::Failed) return FALSE;  // never overwrite what cannot be read
    std::u16string sec_name = trim(section);
    bool changed = false;

    if (!key) {
        for (size_t sec = find_section(lines, sec_name); sec < lines.size(); sec = find_section(lines, sec_name, sec)) {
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
            lines.push_back(classify(u"[" + sec_name + u"]"));
            lines.push_back(classify(k + u"=" + value));
            changed = true;
        } else {
            size_t end = section_end(lines, sec), last = sec, i = sec + 1;
            for (; i < end; ++i) {
                if (lines[i].kind == Kind::Entry && same(lines[i].name, k)) break;
                if (lines[i].kind != Kind::Blank) last = i;
            }
            if (i < end) {
                lines[i] = classify(lines[i].name + u"=" + value);
            } else {
                lines.insert(lines.begin() + static_cast<ptrdiff_t>(last + 1), classify(k + u"=" + value));
            }
            changed = true;
        }
    }
    if (!changed) return TRUE;
    return save(path, lines) ? TRUE : FALSE;
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file) {
    if (!section || !key) return static_cast<UINT>(def);
    Lines lines;
    std::string path = profile_path(file);
    if (path.empty() || load(path, lines) != Load::Ok) return static_cast<UINT>(def);
    const Line *l = find_entry(lines, section, key);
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
