// Printing through the graphics library into a spool file and reading the
// job stream back, with golden streams kept as readable text.
//
// Golden files show the stream's bytes as text: printable ASCII stands for
// itself, "\n" (followed by a line break in the file, for reading), "\r"
// and "\\" for LF, CR and the backslash, and "\xNN" for any other byte
// (ESC is "\x1b").  Line breaks of the file itself carry no bytes.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace ov910test {

inline std::string ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string ShowStream(const std::string &bytes) {
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c == '\n')
            out += "\\n\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// The bytes a golden file stands for; "" with `ok` false for a malformed
// file.
inline std::string ParseGolden(const std::string &text, bool *ok) {
    std::string out;
    *ok = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n')
            continue;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 >= text.size()) {
            *ok = false;
            return {};
        }
        const char e = text[++i];
        if (e == 'n')
            out += '\n';
        else if (e == 'r')
            out += '\r';
        else if (e == '\\')
            out += '\\';
        else if (e == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            *ok = false;
            return {};
        }
    }
    return out;
}

inline std::string GoldenPath(const std::string &name) {
    return std::string(OV_SOURCE_DIR) + "/pclcore/tests/golden/" + name;
}

}  // namespace ov910test
