// Any bytes as a font database file: the loader either takes the file or
// refuses it whole, never reading outside it or walking forever, and it
// agrees with the check of an image in memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fontdb.h"
#include "plat/store.h"
#include "plat/testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static plat::testing::ScopedStateRoot root;
    static const std::string host = plat::store::HostPath(u"C:\\fuzz.Fdb");
    const long expected = fontdb::CheckFontDatabaseImage(data, size);
    if (host.empty() || !plat::store::WriteFileAtomic(host, data, size))
        return 0;
    std::vector<fontdb::FontRecord> records;
    const BOOL loaded = fontdb::LoadFontDatabase(u"C:\\fuzz.Fdb", records);
    if ((loaded != FALSE) != (expected >= 0) ||
        (loaded && records.size() != static_cast<size_t>(expected)))
        std::abort();
    return 0;
}
