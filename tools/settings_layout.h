// The settings block's fields by name, as the tools read, show and set
// them: the model's field dictionary laid out area by area.
#pragma once

#include <string>
#include <vector>

#include "plat/types.h"

namespace ov910tools {

enum class FieldArea { Devmode, Sticky, State };

// A type beside the dictionary's: a run of 32-bit fields named after one
// stem ("szDelayPrintHHMM", "szDelayPrintHHMM1", ...) that holds one 8-bit
// text, ended by a zero.
constexpr WORD kTextRun = 0x100;

struct SettingField {
    std::string name;
    FieldArea area;
    size_t offset;  // within its area
    WORD type;      // the dictionary's MT_* or kTextRun
    WORD size;      // bytes
};

// Every field, in layout order; a text run is one field of the run's
// bytes, named by its stem.
std::vector<SettingField> SettingFields();

// A field's value as the tools print it: a number, or a text in quotes
// (bytes outside printable ASCII as \xNN).
std::string ShowSetting(const SettingField &field, const BYTE *bytes);

}  // namespace ov910tools
