// Quick settings (UI slots 23 to 27): small direct changes of a settings
// block, each checked against what the printer can do, with the model
// told of the change and, for the tray and the orientation, every
// top-level window.
#include <climits>
#include <cstring>
#include <vector>

#include "devcaps.h"
#include "plat/user.h"

namespace uicore {

namespace {

DM_AREA *Area(void *block) { return static_cast<DM_AREA *>(block); }

// Tells every top-level window that the settings of the device named at
// the start of the block changed.
void AnnounceChange(void *block) { SendMessageW(HWND_BROADCAST, WM_DEVMODECHANGE, 0, reinterpret_cast<LPARAM>(block)); }

// The position of the block's tray among the trays the printer offers,
// -1 when it is not one of them.
LONG TrayPosition(const CapContext &c) {
    const LONG n = DeviceCapability(c, DC_BINS, nullptr);
    if (n <= 0)
        return -1;
    std::vector<WORD> codes(static_cast<size_t>(n));
    DeviceCapability(c, DC_BINS, codes.data());
    const WORD current = static_cast<WORD>(Area(c.block)->dm.dmDefaultSource);
    for (LONG i = 0; i < n; ++i)
        if (codes[size_t(i)] == current)
            return i;
    return -1;
}

}  // namespace

LONG SetDuplex(_MCB *mcb, void *block, LONG *index) {
    if (!mcb || !block || !index)
        return 0;
    const CapContext c{mcb, static_cast<BYTE *>(block)};
    if (DeviceCapability(c, DC_DUPLEX, nullptr) == 0)
        return 0;
    static constexpr SHORT kDuplex[] = {DMDUP_SIMPLEX, DMDUP_VERTICAL, DMDUP_HORIZONTAL};
    Area(block)->dm.dmDuplex = kDuplex[*index >= 0 && *index <= 2 ? *index : 0];
    if (mcb->ModelSyncDuplex)
        mcb->ModelSyncDuplex(mcb, block);
    return 1;
}

LONG SetCopies(_MCB *mcb, void *block, LONG *count, void *output) {
    if (!mcb || !block)
        return 0;
    DM_AREA *a = Area(block);
    const LONG maximum = MaximumCopies(CapContext{mcb, static_cast<BYTE *>(block)});
    LONG wanted = count ? *count : a->dm.dmCopies;
    if (wanted > maximum)
        wanted = maximum;
    a->dm.dmCopies = static_cast<SHORT>(wanted < SHRT_MIN ? SHRT_MIN : wanted > SHRT_MAX ? SHRT_MAX : wanted);
    if (mcb->ModelSyncCopies)
        mcb->ModelSyncCopies(mcb, block);
    if (output) {
        const LONG v = a->dm.dmCopies;
        std::memcpy(output, &v, sizeof v);
    }
    return 1;
}

LONG EnumPaperSources(_MCB *mcb, void *block, LONG *capacity, void *output) {
    if (!mcb || !block || !capacity || !output || *capacity <= 0)
        return 0;
    const CapContext c{mcb, static_cast<BYTE *>(block)};
    const size_t room = static_cast<size_t>(*capacity);
    auto codes = static_cast<LONG *>(output);
    auto names = reinterpret_cast<WCHAR *>(codes + room);
    std::memset(output, 0, room * (sizeof(LONG) + CAP_BIN_NAME * sizeof(WCHAR)));
    const LONG n = DeviceCapability(c, DC_BINS, nullptr);
    if (n <= 0)
        return 1;
    std::vector<WORD> bins(static_cast<size_t>(n));
    std::vector<WCHAR> binNames(static_cast<size_t>(n) * CAP_BIN_NAME);
    DeviceCapability(c, DC_BINS, bins.data());
    DeviceCapability(c, DC_BINNAMES, binNames.data());
    for (size_t i = 0; i < room && i < size_t(n); ++i) {
        codes[i] = bins[i];
        std::memcpy(names + i * CAP_BIN_NAME, binNames.data() + i * CAP_BIN_NAME, CAP_BIN_NAME * sizeof(WCHAR));
    }
    return 1;
}

LONG SetPaperSource(_MCB *mcb, void *block, LONG *request, void *output) {
    if (!mcb || !block)
        return 0;
    DM_AREA *a = Area(block);
    const CapContext c{mcb, static_cast<BYTE *>(block)};
    if (output) {
        const LONG answer[2] = {TrayPosition(c), DeviceCapability(c, DC_BINNAMES, nullptr)};
        std::memcpy(output, answer, sizeof answer);
    }
    if (!request)
        return 1;
    const LONG value = *request;
    if ((value & ~0x8000) == a->dm.dmDefaultSource)
        return 1;
    a->dm.dmDefaultSource = static_cast<SHORT>(value & 0x7fff);
    if (mcb->ModelSyncPaperSource)
        mcb->ModelSyncPaperSource(mcb, block);
    if (!(value & 0x8000))
        AnnounceChange(block);
    return 0;
}

// A requested orientation of 1 or 2 that differs from the block's is
// stored, given to the model and announced, as a tray is; anything else
// leaves the block as it is.
LONG SetOrientation(_MCB *mcb, void *block, LONG *value) {
    if (!mcb || !block)
        return -1;
    DM_AREA *a = Area(block);
    const LONG current = a->dm.dmOrientation;
    if (current != DMORIENT_PORTRAIT && current != DMORIENT_LANDSCAPE)
        return -1;
    if (value && (*value == DMORIENT_PORTRAIT || *value == DMORIENT_LANDSCAPE) && *value != current) {
        a->dm.dmOrientation = static_cast<SHORT>(*value);
        if (mcb->ModelSyncOrientation)
            mcb->ModelSyncOrientation(mcb, block);
        AnnounceChange(block);
    }
    return current;
}

}  // namespace uicore
