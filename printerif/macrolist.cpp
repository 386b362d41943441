/*
 * Turns the overlay list into bytes and back, picks free macro ids and works out an overlay's job
 * name. The parser and the formatter share one record layout: a 20-byte header whose two offsets
 * count from the record's start, then the zero-ended path and job name. The parser checks sizes
 * and offsets before it follows them, since the bytes come from outside. No state is kept between
 * calls.
 */
#include "macrolist.h"

#include <algorithm>
#include <cstring>

#include "plat/base.h"
#include "plat/store.h"

namespace printerif {

namespace {

constexpr size_t kHeader = 20;     // size, id, location, two offsets
constexpr size_t kEndMarker = 20;  // a record of zeros ends the list

// Built byte by byte, low byte first, so a record needs no alignment.
DWORD U32(const BYTE *p) {
    return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
}

void PutU32(std::vector<BYTE> &out, DWORD v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// A zero-ended UTF-16 string at `at` of a record of `size` bytes: false
// when it does not end inside the record or is longer than `max`.
bool WideAt(const BYTE *rec, size_t size, size_t at, size_t max, std::u16string &out) {
    out.clear();
    // The zero is tested before the length, so a string of exactly `max` characters still passes.
    for (size_t p = at; p + 2 <= size; p += 2) {
        const char16_t c = static_cast<char16_t>(rec[p] | rec[p + 1] << 8);
        if (c == 0) return true;
        if (out.size() == max) return false;
        out.push_back(c);
    }
    return false;
}

// Drops the records already read too, so a caller never sees half a list.
bool Refuse(std::vector<MacroItem> &out) {
    out.clear();
    SetLastError(ERROR_INVALID_DATA);
    return false;
}

void PutWide(std::vector<BYTE> &out, const std::u16string &s) {
    for (char16_t c : s) {
        out.push_back(static_cast<BYTE>(c & 0xff));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

}  // namespace

bool ParseMacroData(const BYTE *data, size_t size, std::vector<MacroItem> &out) {
    out.clear();
    if (!data && size) return Refuse(out);
    size_t at = 0;
    for (;;) {
        // `at` never passes `size`, because each step is checked against the bytes left; the
        // subtraction cannot wrap. Empty input is refused here, as even an empty list has its end
        // marker.
        if (size - at < 4) return Refuse(out);
        const DWORD recSize = U32(data + at);
        if (recSize == 0) {
            if (size - at < kEndMarker) return Refuse(out);
            for (size_t i = 0; i < kEndMarker; ++i)
                if (data[at + i]) return Refuse(out);
            return true;
        }
        // The smallest record is 24 bytes: the header and two empty strings' zeros.
        if (recSize < kHeader + 4 || recSize % 2 || recSize > size - at) return Refuse(out);
        const BYTE *rec = data + at;
        MacroItem item;
        item.id = U32(rec + 4);
        item.location = U32(rec + 8);
        const DWORD pathAt = U32(rec + 12), nameAt = U32(rec + 16);
        if (pathAt < kHeader || nameAt < kHeader || pathAt % 2 || nameAt % 2 || pathAt >= recSize ||
            nameAt >= recSize)
            return Refuse(out);
        // An empty path is refused, but an empty job name is accepted.
        if (!WideAt(rec, recSize, pathAt, kMacroPathMax, item.path) || item.path.empty() ||
            !WideAt(rec, recSize, nameAt, kMacroJobNameMax, item.jobName))
            return Refuse(out);
        out.push_back(std::move(item));
        at += recSize;
    }
}

std::vector<BYTE> FormatMacroData(const std::vector<MacroItem> &items) {
    std::vector<BYTE> out;
    for (const MacroItem &item : items) {
        // Cut to the parser's limits, as one overlong string would make it refuse the whole list.
        const std::u16string path = item.path.substr(0, kMacroPathMax);
        const std::u16string name = item.jobName.substr(0, kMacroJobNameMax);
        // A path of 3 characters and a name of 2 give 24 + 2 * 5 = 34 bytes, with the name at 20 +
        // 2 * 4 = 28.
        PutU32(out, static_cast<DWORD>(24 + 2 * (path.size() + name.size())));
        PutU32(out, item.id);
        PutU32(out, item.location);
        PutU32(out, kHeader);
        PutU32(out, static_cast<DWORD>(kHeader + 2 * (path.size() + 1)));
        PutWide(out, path);
        PutWide(out, name);
    }
    out.insert(out.end(), kEndMarker, 0);
    return out;
}

DWORD UnusedMacroId(const std::vector<MacroItem> &items) {
    // Gaps are filled first: ids 1, 2 and 4 in use give 3.
    for (DWORD id = 1;; ++id)
        if (std::none_of(items.begin(), items.end(), [id](const MacroItem &i) { return i.id == id; })) return id;
}

std::u16string MacroJobName(const BYTE *head, size_t size, const std::u16string &path) {
    static const char kMark[] = "\x1b%0BCOM";
    constexpr size_t kMarkSize = sizeof kMark - 1;
    // The size test also covers the read of the quote just after the mark.
    if (head && size > kMarkSize && std::memcmp(head, kMark, kMarkSize) == 0 && head[kMarkSize] == '"') {
        size = std::min(size, kMacroJobNameMax);
        std::u16string name;
        size_t at = kMarkSize;
        // Both quotes stay part of the name. When no closing quote was read, the last character
        // gives way to one: "ABC becomes "AB".
        name.push_back(u'"');
        for (++at; at < size; ++at) {
            name.push_back(static_cast<char16_t>(head[at]));
            if (head[at] == '"') return name;
        }
        // The name runs past what was read: it ends as if closed there.
        name.back() = u'"';
        return name;
    }
    const size_t slash = path.find_last_of(u"\\/:");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string ReadMacroJobName(const std::u16string &path) {
    BYTE head[kMacroJobNameMax] = {};
    DWORD got = 0;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        // A failed open or read leaves no bytes, so the name falls back to the one in the path.
        if (!ReadFile(f, head, sizeof head, &got, nullptr)) got = 0;
        CloseHandle(f);
    }
    return MacroJobName(head, got, path);
}

}  // namespace printerif
