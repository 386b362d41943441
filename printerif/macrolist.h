// The list of overlay files the overlay page keeps in printer data
// "MacroData", and the job name an overlay file carries.  The list is
// shared by every user of the printer: it is read as outside bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plat/types.h"

namespace printerif {

struct MacroItem {
    DWORD id = 0;          // the macro id the printer knows it by
    DWORD location = 0;    // 0 the local disk, else the printer's storage
    std::u16string path;   // the overlay file
    std::u16string jobName;
};

// A stored path is at most this many characters (the settings' file name
// holds it with its zero); a job name at most this many.
constexpr size_t kMacroPathMax = 259;
constexpr size_t kMacroJobNameMax = 512;

// Reads a list: its records, ended by 20 zero bytes.  A list with one
// damaged record (a size or offset outside it, a string without its end,
// a path too long, no end marker) is refused whole: false with
// ERROR_INVALID_DATA, and `out` is left empty.
bool ParseMacroData(const BYTE *data, size_t size, std::vector<MacroItem> &out);
// The bytes of a list as ParseMacroData reads them.
std::vector<BYTE> FormatMacroData(const std::vector<MacroItem> &items);

// The smallest id from 1 up that no record uses.
DWORD UnusedMacroId(const std::vector<MacroItem> &items);

// The job name the first bytes of an overlay file carry (the quoted name
// its creating job wrote after ESC "%0BCOM"), else the file's name
// without its folder.
std::u16string MacroJobName(const BYTE *head, size_t size, const std::u16string &path);
// The same, reading at most the first 512 bytes of the file.
std::u16string ReadMacroJobName(const std::u16string &path);

}  // namespace printerif
