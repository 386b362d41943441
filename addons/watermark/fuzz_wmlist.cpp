// Any bytes as the watermark list file: the list is either taken whole
// or refused whole, each item it takes reads back as a record the writer
// would write again unchanged, and nothing reads outside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model_tables.h"
#include "plat/base.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "wmlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static plat::testing::ScopedStateRoot root;
    static const DEVICENAMEROW device{u"9xx PCL5e", nullptr};
    static const _MCB mcb = [] {
        _MCB m{};
        m.lpDeviceName = &device;
        return m;
    }();
    static const std::string host = plat::store::WindowsFolder() + "/TVWATER.INI";
    if (!plat::store::WriteFileAtomic(host, data, size)) return 0;
    WatermarkList list;
    const BOOL sound = ReadWatermarkList(&mcb, &list);
    const LONG count = list.count;
    if (count < -1 || count > WATERMARK_MAX_ITEMS || (sound != (count >= 0)) ||
        (sound && (list.items.size() != static_cast<size_t>(count) || list.records.size() != list.items.size())))
        std::abort();
    WatermarkListProblem(&mcb, list, TRUE);
    for (LONG n = 1; n <= count; ++n) {
        _WATERMARK r{};
        if (!ReadPrintWatermark(n, &r, &mcb)) std::abort();
        _WATERMARK again{};
        if (!ParseWatermarkItem(FormatWatermarkItem(r), &again) || FormatWatermarkItem(again) != FormatWatermarkItem(r))
            std::abort();
    }
    for (int i = 0; i < 16; ++i) ReadCustomColour(&mcb, i);
    // The same bytes as one item string.
    std::u16string item = plat::to_u16(std::string(reinterpret_cast<const char *>(data), size));
    _WATERMARK r{};
    if (ParseWatermarkItem(item, &r) && !CheckWatermarkRecord(r)) std::abort();
    return 0;
}
