// Any bytes as the overlay list "MacroData" and as the head of an overlay
// file: the list is taken whole or refused whole with its error, a list
// taken is written back by the writer to bytes that read the same, and
// nothing reads outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "macrolist.h"
#include "plat/base.h"

using printerif::MacroItem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<MacroItem> items;
    SetLastError(0);
    if (printerif::ParseMacroData(data, size, items)) {
        std::vector<MacroItem> again;
        const std::vector<BYTE> bytes = printerif::FormatMacroData(items);
        if (!printerif::ParseMacroData(bytes.data(), bytes.size(), again) || again.size() != items.size())
            std::abort();
        for (size_t i = 0; i < items.size(); ++i)
            if (again[i].id != items[i].id || again[i].location != items[i].location || again[i].path != items[i].path ||
                again[i].jobName != items[i].jobName)
                std::abort();
        if (printerif::UnusedMacroId(items) == 0) std::abort();
    } else if (!items.empty() || GetLastError() != ERROR_INVALID_DATA) {
        std::abort();
    }
    const std::u16string name = printerif::MacroJobName(data, size, u"C:\\PAGEOVER\\brev.ovl");
    if (name.empty() || name.size() > printerif::kMacroJobNameMax) std::abort();
    return 0;
}
