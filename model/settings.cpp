// Settings ids and the playback marker.
#include "settings_ids.h"

#include <algorithm>
#include <cstring>

DWORD ModelGetOffsetUICB(DWORD id) {
    const SETTINGS_ID_ENTRY *end = SettingsIdTable + SETTINGS_ID_COUNT;
    const SETTINGS_ID_ENTRY *it = std::lower_bound(
        SettingsIdTable, end, id,
        [](const SETTINGS_ID_ENTRY &e, DWORD key) { return e.id < key; });
    return (it != end && it->id == id) ? it->uicb : 0;
}

BOOL ModelIsPlaybackDevmode(const DEVMODEW *pdm, size_t cbValid) {
    // The marker words end at byte 188 of the public part, so a DEVMODE
    // shorter than the public part cannot carry them.
    if (pdm == nullptr || cbValid < sizeof(DEVMODEW))
        return FALSE;
    const size_t size = size_t{pdm->dmSize} + pdm->dmDriverExtra;
    if (size < sizeof(DEVMODEW))
        return FALSE;
    const auto *bytes = reinterpret_cast<const BYTE *>(pdm);
    if (std::memcmp(bytes + offsetof(DEVMODEW, dmDisplayFlags), PLAYBACK_MARK_FLAGS, 4) != 0 ||
        std::memcmp(bytes + offsetof(DEVMODEW, dmDisplayFrequency), PLAYBACK_MARK_FREQUENCY, 4) != 0)
        return FALSE;
    return (pdm->dmFields & PLAYBACK_MARK_FIELDS) != 0 ? TRUE : FALSE;
}
