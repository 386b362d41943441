/*
 * Turns the flat Meanings table into named fields with byte offsets, and prints a field's bytes as
 * text. SettingFields walks the table once, carrying an area index and a position that restarts at
 * zero in each area. ShowSetting expects a pointer to the field's own bytes, so the caller adds
 * the offset first.
 */
#include "settings_layout.h"

#include <cstdio>
#include <cstring>

#include "plat/base.h"
#include "settings_fields.h"

namespace ov910tools {

namespace {

// A name that fills szName may have no terminator, hence the bounded length.
std::string NameOf(const MEANING &m) { return std::string(m.szName, strnlen(m.szName, sizeof m.szName)); }

bool FourByteUnit(WORD type) {
    return type == MT_BOOL || type == MT_DWORD || type == MT_INT || type == MT_POINTER || type == MT_HTINFO;
}

// The fields after `first` that continue its run: the stem followed by
// 1, 2, ... in turn, each a 32-bit integer.
size_t RunLength(size_t first) {
    const std::string stem = NameOf(Meanings[first]);
    size_t n = 1;
    // Stem "szA" followed by "szA1" and "szA2" gives 3; a gap in the numbers ends the run.
    while (first + n < SETTINGS_FIELD_COUNT && Meanings[first + n].wType == MT_INT &&
           Meanings[first + n].wSize == 4 && NameOf(Meanings[first + n]) == stem + std::to_string(n))
        ++n;
    return n;
}

}  // namespace

std::vector<SettingField> SettingFields() {
    std::vector<SettingField> out;
    const size_t sizes[] = {DM_AREA_SIZE, PS_AREA_SIZE, SS_AREA_SIZE};
    size_t area = 0, pos = 0;
    for (size_t i = 0; i < SETTINGS_FIELD_COUNT && area < 3;) {
        const MEANING &m = Meanings[i];
        // Rounds up to a multiple of four: 6 becomes 8, 8 stays.
        if (FourByteUnit(m.wType)) pos = (pos + 3) & ~size_t{3};
        SettingField f{NameOf(m), static_cast<FieldArea>(area), pos, m.wType, m.wSize};
        size_t fields = 1;
        if (m.wType == MT_INT && m.wSize == 4 && f.name.rfind("sz", 0) == 0) {
            fields = RunLength(i);
            f.type = kTextRun;
            f.size = static_cast<WORD>(4 * fields);
        }
        out.push_back(f);
        pos += f.size;
        i += fields;
        // Entries carry no area mark, so the area changes only once its size is filled.
        if (pos >= sizes[area]) {
            ++area;
            pos = 0;
        }
    }
    return out;
}

std::string ShowSetting(const SettingField &field, const BYTE *p) {
    switch (field.type) {
    case MT_WORD: {
        WORD v;
        std::memcpy(&v, p, 2);
        return std::to_string(v);
    }
    case MT_BOOL:
    case MT_DWORD:
    case MT_INT:
    case MT_POINTER: {
        LONG v;
        std::memcpy(&v, p, 4);
        return std::to_string(v);
    }
    case MT_WSTRING:
    case MT_PATH:
    case MT_FONTNAME: {
        // The size is in bytes, two per unit; text without a zero runs to the full size.
        std::u16string s(field.size / 2, u'\0');
        std::memcpy(s.data(), p, s.size() * 2);
        s.resize(std::char_traits<char16_t>::length(s.c_str()));
        return "\"" + plat::to_utf8(s) + "\"";
    }
    case kTextRun: {
        std::string s = "\"";
        for (size_t i = 0; i < field.size && p[i] != 0; ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", p[i]);
            // Quotes and backslashes are escaped too, so a quote prints as \x22.
            s += p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\' ? std::string(1, static_cast<char>(p[i]))
                                                                                : std::string(hex);
        }
        return s + "\"";
    }
    default: return "(" + std::to_string(field.size) + " bytes)";
    }
}

}  // namespace ov910tools
