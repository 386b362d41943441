// A reader of PCL 5 / HP-GL/2 job streams for the text tests, written from
// the printer language's public definitions (escape sequence syntax,
// soft-font headers and character descriptors of formats 4, 15 and 20,
// compressed bitmap data, symbol-set definitions, HP-GL/2 labels), not
// from the driver's writer: what the printer would see.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace pclread {

// A printing character run: bytes printed at one place in one font.
struct TextRun {
    long x = 0, y = 0;       // cursor at its first byte (PCL units)
    long direction = 0;      // print direction (ESC &a#P)
    long primaryId = -1;     // the primary font selected by id (ESC (#X), -1 by attributes
    std::string selection;   // the last attribute selection (ESC (s... and its parameters)
    std::string symbolSet;   // the primary symbol set ("19U", "50H")
    std::string bytes;
    bool transparent = false;  // came as transparent print data
    bool placed = false;       // the cursor was moved since the last run
    long page = 0;             // the pages ejected before it (form feeds)
    long orientation = 0;      // the page orientation in force (ESC &l#O)
};

// An HP-GL/2 label.
struct Label {
    std::string text;
    std::string font;  // the last "SD..." or "FI..." definition or selection, and a size set after "FI"
    long x = 0, y = 0;         // the pen at its start (plotter units), when `placed`
    bool placed = false;       // the pen was moved there since the last label
    long run = 1, rise = 0;    // the label direction ("DI"), rise upwards
    std::string fill;          // the fill type ("FT...") it is drawn with
    std::string charFill;      // the character fill mode ("CF...")
};

struct FontHeader {
    long id = -1;
    std::string bytes;  // the whole download, descriptor first
};

struct Character {
    long fontId = -1;
    long code = -1;
    std::string bytes;  // descriptor and data; continuation data appended
};

struct SymbolSet {
    long id = -1;
    std::string bytes;
};

struct Job {
    std::vector<TextRun> runs;
    std::vector<Label> labels;
    std::vector<FontHeader> headers;
    std::vector<Character> chars;
    std::vector<SymbolSet> symbolSets;
    std::vector<std::string> commands;  // every PCL escape sequence, in order (data left out)
    std::vector<std::string> hpgl;      // every HP-GL/2 instruction, in order
    std::vector<std::string> rasterRows;
    std::vector<size_t> formFeeds;  // where each page was ejected, as byte offsets
    std::string error;
    // Runs that begin where the cursor was put.
    size_t Placements() const {
        size_t n = 0;
        for (const TextRun &r : runs) n += r.placed;
        return n;
    }
    // All printed characters, in order.
    std::string Text() const {
        std::string s;
        for (const TextRun &r : runs) s += r.bytes;
        return s;
    }
};

inline unsigned U16(const std::string &b, size_t at) {
    return at + 1 < b.size() ? (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]) : 0;
}
inline int16_t S16(const std::string &b, size_t at) { return static_cast<int16_t>(U16(b, at)); }
inline uint32_t U32(const std::string &b, size_t at) { return (uint32_t{U16(b, at)} << 16) | U16(b, at + 2); }

namespace detail {

inline bool In(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

struct Reader {
    const std::string &s;
    size_t at = 0;
    Job job;
    // Printer state.
    long x = 0, y = 0, direction = 0, orientation = 0, fontId = 0, charCode = 0, symbolSetId = 0, primaryId = -1;
    std::string selection, symbolSet;
    bool inRun = false;
    bool moved = true;  // a cursor move since the last run
    bool hpglMode = false;
    char labelTerm = 0x03;
    std::string hpglFont;
    long penX = 0, penY = 0, diRun = 1, diRise = 0;
    bool penPlaced = false;
    std::string fillType, charFill;

    explicit Reader(const std::string &stream) : s(stream) {}

    void Fail(const std::string &what) {
        if (job.error.empty()) job.error = what + " at byte " + std::to_string(at);
        at = s.size();
    }

    std::string Data(long n) {
        if (n < 0 || at + static_cast<size_t>(n) > s.size()) {
            Fail("data past the end");
            return {};
        }
        std::string d = s.substr(at, static_cast<size_t>(n));
        at += static_cast<size_t>(n);
        return d;
    }

    void Text(char c, bool transparent) {
        if (!inRun || job.runs.back().transparent != transparent) {
            TextRun r;
            r.x = x;
            r.y = y;
            r.direction = direction;
            r.primaryId = primaryId;
            r.selection = selection;
            r.symbolSet = symbolSet;
            r.transparent = transparent;
            r.placed = moved;
            r.page = static_cast<long>(job.formFeeds.size());
            r.orientation = orientation;
            moved = false;
            job.runs.push_back(r);
            inRun = true;
        }
        job.runs.back().bytes += c;
    }

    // One parameterized escape group: ESC p [g] (value param)*.
    void Parameterized(char p) {
        char g = 0;
        if (at < s.size() && In(static_cast<unsigned char>(s[at]), 0x60, 0x7E)) g = s[at++];
        // A font selection by attributes: the whole sequence.  A height
        // alone sizes the font selected by id.
        if (p == '(' && g == 's') {
            size_t end = at;
            while (end < s.size() && !In(static_cast<unsigned char>(s[end]), 0x40, 0x5E)) ++end;
            if (end < s.size() && s[end] != 'W') {
                const std::string seq = s.substr(at, end + 1 - at);
                if (seq.back() != 'V' || seq.find_first_of("pPhHsSbBtT") != std::string::npos) primaryId = -1;
                selection = seq;
                inRun = false;
            }
        }
        for (;;) {
            std::string value;
            while (at < s.size() && (std::isdigit(static_cast<unsigned char>(s[at])) || s[at] == '.' ||
                                     s[at] == '+' || s[at] == '-'))
                value += s[at++];
            if (at >= s.size()) return Fail("unterminated escape");
            const char t = s[at++];
            const bool last = In(static_cast<unsigned char>(t), 0x40, 0x5E);
            if (!last && !In(static_cast<unsigned char>(t), 0x60, 0x7E)) return Fail("bad parameter character");
            const char T = static_cast<char>(std::toupper(static_cast<unsigned char>(t)));
            job.commands.push_back(std::string("\x1b") + p + (g ? std::string(1, g) : "") + value + T);
            Command(p, g, value, T);
            if (last || at >= s.size()) return;
        }
    }

    long Num(const std::string &v) { return v.empty() ? 0 : std::strtol(v.c_str(), nullptr, 10); }

    void Command(char p, char g, const std::string &v, char t) {
        const long n = Num(v);
        const bool rel = !v.empty() && (v[0] == '+' || v[0] == '-');
        if (p == '*' && g == 'p' && t == 'X') { x = rel ? x + n : n; inRun = false; moved = true; }
        else if (p == '*' && g == 'p' && t == 'Y') { y = rel ? y + n : n; inRun = false; moved = true; }
        else if (p == '&' && g == 'a' && t == 'P') { direction = n; inRun = false; }
        else if (p == '&' && g == 'l' && t == 'O') { orientation = n; inRun = false; }
        else if (p == '*' && g == 'c' && t == 'D') fontId = n;
        else if (p == '*' && g == 'c' && t == 'E') charCode = n;
        else if (p == '*' && g == 'c' && t == 'R') symbolSetId = n;
        else if (p == ')' && g == 's' && t == 'W') job.headers.push_back({fontId, Data(n)});
        else if (p == '(' && g == 's' && t == 'W') {
            std::string d = Data(n);
            if (d.size() >= 2 && d[1] == 1 && !job.chars.empty()) job.chars.back().bytes += d.substr(2);
            else job.chars.push_back({fontId, charCode, d});
        } else if (p == '(' && g == 'f' && t == 'W') job.symbolSets.push_back({symbolSetId, Data(n)});
        else if (p == '&' && g == 'p' && t == 'X') {
            const std::string d = Data(n);
            for (char c : d) Text(c, true);
            inRun = false;
        } else if (p == '*' && g == 'b' && (t == 'W' || t == 'V')) job.rasterRows.push_back(Data(n));
        else if ((p == '*' && (g == 'c' || g == 'v' || g == 'm' || g == 'o') && t == 'W') || (p == '&' && g == 'n' && t == 'W'))
            Data(n);
        else if (p == '(' && g == 0 && t == 'X') { primaryId = n; inRun = false; }
        else if (p == '(' && g == 0 && t != '@') { symbolSet = v + t; primaryId = -1; inRun = false; }
        else if (p == '%' && (t == 'B')) { hpglMode = true; inRun = false; }
    }

    void Hpgl() {
        while (at < s.size()) {
            const unsigned char c = static_cast<unsigned char>(s[at]);
            if (c == 0x1b) return;
            if (!std::isalpha(c)) { ++at; continue; }
            if (at + 1 >= s.size()) return Fail("short mnemonic");
            const std::string m = s.substr(at, 2);
            at += 2;
            std::string params;
            if (m == "LB") {
                std::string text;
                while (at < s.size() && s[at] != labelTerm) text += s[at++];
                if (at >= s.size()) return Fail("unterminated label");
                ++at;
                job.labels.push_back({text, hpglFont, penX, penY, penPlaced, diRun, diRise, fillType, charFill});
                penPlaced = false;
                job.hpgl.push_back("LB" + text);
                continue;
            }
            if (m == "DT") {
                if (at < s.size() && s[at] != ';') labelTerm = s[at++];
                else labelTerm = 0x03;
                while (at < s.size() && s[at] != ';' && !std::isalpha(static_cast<unsigned char>(s[at])) && s[at] != 0x1b) ++at;
                job.hpgl.push_back("DT");
                continue;
            }
            if (m == "PE" || m == "CO") {
                const char end = m == "PE" ? ';' : '"';
                if (m == "CO" && at < s.size() && s[at] == '"') ++at;
                while (at < s.size() && s[at] != end) params += s[at++];
                if (at < s.size()) ++at;
                if (m == "PE") Encoded(params);
                job.hpgl.push_back(m + params);
                continue;
            }
            while (at < s.size()) {
                const unsigned char d = static_cast<unsigned char>(s[at]);
                if (d == ';') { ++at; break; }
                if (std::isalpha(d) || d == 0x1b) break;
                params += static_cast<char>(d);
                ++at;
            }
            job.hpgl.push_back(m + params);
            // A size alone after a selection by id sizes that font.
            if (m == "SD" && params.rfind("4,", 0) == 0 && hpglFont.rfind("FI", 0) == 0)
                hpglFont += ";" + m + params;
            else if (m == "SD" || m == "FI")
                hpglFont = m + params;
            // Without parameters, and after an initialisation, the defaults:
            // solid fill, characters filled solid.
            if (m == "FT") fillType = params.empty() ? "FT1" : m + params;
            if (m == "CF") charFill = params.empty() ? "CF0" : m + params;
            if (m == "IN") fillType = "FT1", charFill = "CF0";
            if (m == "DI") {
                const size_t comma = params.find(',');
                diRun = params.empty() ? 1 : std::strtol(params.c_str(), nullptr, 10);
                diRise = comma == std::string::npos ? 0 : std::strtol(params.c_str() + comma + 1, nullptr, 10);
            }
            if (m == "BZ" || m == "PD" || m == "PU" || m == "PA") penPlaced = false;  // not followed
        }
    }

    // An encoded polyline: base-64 numbers, the sign in the lowest bit,
    // digits 63-126 followed by a last digit 191-254 (eight-bit mode);
    // "=" makes the next pair absolute ("<", the pen lifted for it, is
    // skipped: the pen's place is what counts).
    void Encoded(const std::string &p) {
        bool absolute = false, haveX = false;
        long x = 0, value = 0, scale = 1;
        for (const char ch : p) {
            const unsigned char c = static_cast<unsigned char>(ch);
            if (c == '=') { absolute = true; continue; }
            if (c >= 63 && c <= 126) { value += (c - 63) * scale; scale *= 64; continue; }
            if (c < 191 || c > 254) continue;
            value += (c - 191) * scale;
            const long v = (value & 1) ? -(value >> 1) : value >> 1;
            value = 0;
            scale = 1;
            if (!haveX) { x = v; haveX = true; continue; }
            penX = absolute ? x : penX + x;
            penY = absolute ? v : penY + v;
            penPlaced = true;
            absolute = haveX = false;
        }
    }

    void Pcl() {
        while (at < s.size()) {
            if (hpglMode) {
                Hpgl();
                if (at >= s.size()) return;
            }
            const char c = s[at++];
            if (c != 0x1b) {
                if (static_cast<unsigned char>(c) >= 0x20 || c == 0x08) Text(c, false);
                else inRun = false;
                if (c == 0x0C) job.formFeeds.push_back(at - 1);
                continue;
            }
            inRun = false;
            if (at >= s.size()) return Fail("ESC at the end");
            const unsigned char e = static_cast<unsigned char>(s[at++]);
            if (e == '%') {
                std::string v;
                while (at < s.size() && (std::isdigit(static_cast<unsigned char>(s[at])) || s[at] == '-' || s[at] == '+')) v += s[at++];
                if (at >= s.size()) return Fail("short %");
                const char t = s[at++];
                job.commands.push_back("\x1b%" + v + t);
                if (t == 'B') hpglMode = true;
                else if (t == 'A') hpglMode = false;
                else if (t == 'X') Pjl();
                continue;
            }
            if (In(e, 0x21, 0x2F)) {
                hpglMode = false;
                Parameterized(static_cast<char>(e));
                continue;
            }
            job.commands.push_back(std::string("\x1b") + static_cast<char>(e));
        }
    }

    // PJL lines after a universal exit, to the language they enter.
    void Pjl() {
        hpglMode = false;
        while (at < s.size() && s.compare(at, 4, "@PJL") == 0) {
            const size_t end = s.find('\n', at);
            const std::string line = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? s.size() : end + 1;
            if (line.find("ENTER LANGUAGE") != std::string::npos) return;
        }
    }
};

}  // namespace detail

inline Job Read(const std::string &stream) {
    detail::Reader r(stream);
    r.Pcl();
    return r.job;
}

// ---------------------------------------------------------------------------
// Soft-font formats.

// A bitmap character (descriptor format 4) as rows of 0/1 pixels; empty
// with `error` set when it breaks the definition.
struct Bitmap {
    long left = 0, top = 0, width = 0, height = 0, deltaX = 0;
    std::vector<std::vector<int>> rows;
};
inline bool DecodeBitmapChar(const std::string &b, Bitmap &out, std::string &error) {
    if (b.size() < 16 || static_cast<unsigned char>(b[0]) != 4 || b[1] != 0 || b[2] != 14) {
        error = "not a format 4 descriptor";
        return false;
    }
    const int cls = static_cast<unsigned char>(b[3]);
    out.left = S16(b, 6);
    out.top = S16(b, 8);
    out.width = U16(b, 10);
    out.height = U16(b, 12);
    out.deltaX = S16(b, 14);
    out.rows.assign(out.height, std::vector<int>(out.width, 0));
    size_t at = 16;
    if (cls == 1) {
        const size_t stride = (out.width + 7) / 8;
        if (b.size() != 16 + stride * out.height) {
            error = "class 1 data size";
            return false;
        }
        for (long y = 0; y < out.height; ++y)
            for (long x = 0; x < out.width; ++x)
                out.rows[y][x] = (static_cast<unsigned char>(b[at + y * stride + x / 8]) >> (7 - x % 8)) & 1;
        return true;
    }
    if (cls != 2) {
        error = "unknown class";
        return false;
    }
    // Compressed: per row group a repeat count, then alternating run
    // lengths white and black until the row is full.
    long y = 0;
    while (y < out.height) {
        if (at >= b.size()) {
            error = "class 2 data ends early";
            return false;
        }
        const int repeat = static_cast<unsigned char>(b[at++]);
        std::vector<int> row;
        int colour = 0;
        while (static_cast<long>(row.size()) < out.width) {
            if (at >= b.size()) {
                error = "class 2 row ends early";
                return false;
            }
            const int run = static_cast<unsigned char>(b[at++]);
            row.insert(row.end(), run, colour);
            colour ^= 1;
        }
        if (static_cast<long>(row.size()) != out.width) {
            error = "class 2 row too long";
            return false;
        }
        for (int k = 0; k <= repeat && y < out.height; ++k) out.rows[y++] = row;
    }
    if (at != b.size()) {
        error = "class 2 data left over";
        return false;
    }
    return true;
}

// A format 15/16 TrueType font header: its fields and segments; the
// checksum checked.
struct TrueTypeHeader {
    int format = 0, fontType = 0;
    unsigned symbolSet = 0, typeface = 0, scale = 0, lastCode = 0;
    std::map<std::string, std::string> segments;
};
inline bool DecodeTrueTypeHeader(const std::string &b, TrueTypeHeader &h, std::string &error) {
    if (b.size() < 72 + 2 || U16(b, 0) != 72) {
        error = "descriptor size";
        return false;
    }
    h.format = static_cast<unsigned char>(b[2]);
    h.fontType = static_cast<unsigned char>(b[3]);
    h.symbolSet = U16(b, 14);
    h.typeface = (static_cast<unsigned char>(b[26]) << 8) | static_cast<unsigned char>(b[25]);
    h.lastCode = U16(b, 38);
    h.scale = U16(b, 64);
    if (h.format != 15 && h.format != 16) {
        error = "header format";
        return false;
    }
    unsigned sum = 0;
    for (int i = 64; i < 72; ++i) sum += static_cast<unsigned char>(b[i]);
    size_t at = 72;
    for (;;) {
        const size_t sizeBytes = h.format == 16 ? 4 : 2;
        if (at + 2 + sizeBytes > b.size()) {
            error = "segment past the end";
            return false;
        }
        const std::string id = b.substr(at, 2);
        const size_t n = h.format == 16 ? U32(b, at + 2) : U16(b, at + 2);
        for (size_t i = at; i < at + 2 + sizeBytes + n && i < b.size(); ++i) sum += static_cast<unsigned char>(b[i]);
        if (at + 2 + sizeBytes + n > b.size()) {
            error = "segment data past the end";
            return false;
        }
        if (id == "\xff\xff") {
            at += 2 + sizeBytes;
            break;
        }
        h.segments[id] = b.substr(at + 2 + sizeBytes, n);
        at += 2 + sizeBytes + n;
    }
    if (at + 2 != b.size()) {
        error = "bytes after the null segment";
        return false;
    }
    sum += static_cast<unsigned char>(b[at]) + static_cast<unsigned char>(b[at + 1]);
    if (sum % 256 != 0) {
        error = "checksum";
        return false;
    }
    return true;
}

// A class 15 character: its glyph id and glyph data, the checksum checked.
inline bool DecodeTrueTypeChar(const std::string &b, unsigned &glyph, std::string &data, std::string &error) {
    if (b.size() < 10 || b[0] != 15 || b[1] != 0 || b[2] != 2 || b[3] != 15) {
        error = "not a class 15 descriptor";
        return false;
    }
    const unsigned size = U16(b, 4);
    if (size + 6 != b.size()) {
        error = "character size";
        return false;
    }
    glyph = U16(b, 6);
    data = b.substr(8, size - 4);
    unsigned sum = 0;
    for (size_t i = 4; i < b.size(); ++i) sum += static_cast<unsigned char>(b[i]);
    if (sum % 256 != 0) {
        error = "character checksum";
        return false;
    }
    return true;
}

}  // namespace pclread
