// The macro settings of a PDEV.
//
// A job that records a page overlay, or that lays one under its pages,
// must reach the PCL core itself: such a job is never spooled as EMF.  And
// a DC reset in the middle of a job keeps the macro settings it started
// with, whatever the new DEVMODE says.
#include <algorithm>
#include <cstring>

#include "kernel.h"
#include "kstring.h"
#include "model.h"
#include "plat/base.h"
#include "plat/module.h"

namespace kernel {
namespace {

// The printer-data value the overlay page leaves for the next job: the
// wide path of the overlay file to create.
constexpr WCHAR kMacroCreateName[] = u"MacroCreateName";

constexpr LONG MACRO_MODE_CREATE = 1;

// Byte offset of a devmode-area setting, found through the `_MCB`'s
// layout; false when the setting is not in the devmode area or does not
// fit in `cbBlock` bytes.
bool DevmodeOffset(const _MCB *mcb, DWORD id, size_t cbField, size_t cbBlock, size_t *offset) {
    if (mcb->ModelGetOffsetUICB == nullptr)
        return false;
    const UICB_LOCATION loc = ModelDecodeUICB(mcb->ModelGetOffsetUICB(id));
    if (loc.area != SA_DEVMODE || size_t{loc.offset} + cbField > cbBlock)
        return false;
    *offset = loc.offset;
    return true;
}

LONG ReadLong(const BYTE *block, size_t offset) {
    LONG v;
    std::memcpy(&v, block + offset, sizeof v);
    return v;
}

void WriteLong(BYTE *block, size_t offset, LONG v) { std::memcpy(block + offset, &v, sizeof v); }

// Whether the overlay file named in printer data can be opened.  The
// value comes from outside: it is read within its stored size, must end
// within a path's length, and the file is only mapped as data.
bool MacroFileLoadable(const WCHAR *value, DWORD cbValue) {
    const size_t chars = cbValue / sizeof(WCHAR);
    WCHAR path[MAX_PATH];
    size_t n = 0;
    while (n < chars && n < MAX_PATH && value[n] != 0) {
        path[n] = value[n];
        ++n;
    }
    if (n == 0 || n == MAX_PATH)
        return false;
    path[n] = 0;
    HANDLE module = EngLoadModule(path);
    if (module == nullptr)
        return false;
    EngFreeModule(module);
    return true;
}

}  // namespace

BOOL *ModelGetEMFEnabled(const _MCB *mcb, LPCDEVMODE block) {
    size_t offset = 0;
    if (mcb == nullptr || block == nullptr ||
        !DevmodeOffset(mcb, SID_fEMFEnabled, sizeof(BOOL), mcb->iDevmodeSize, &offset))
        return nullptr;
    return reinterpret_cast<BOOL *>(static_cast<BYTE *>(block) + offset);
}

void MacroEnablePDEV(_MCB *mcb, DEVMODEW *devmode, HANDLE printer) {
    if (mcb == nullptr || devmode == nullptr || mcb->lpModelData == nullptr ||
        mcb->lpModelData->lpNewMacroInfo == nullptr)
        return;
    // Only a DEVMODE of this driver's own layout carries the macro fields.
    if (devmode->dmSize != sizeof(DEVMODEW) ||
        size_t{devmode->dmSize} + devmode->dmDriverExtra != mcb->iDevmodeSize)
        return;
    BYTE *block = reinterpret_cast<BYTE *>(devmode);
    const size_t cbBlock = mcb->iDevmodeSize;
    size_t emf = 0, mode = 0, id = 0;
    if (!DevmodeOffset(mcb, SID_fEMFEnabled, sizeof(BOOL), cbBlock, &emf) ||
        !DevmodeOffset(mcb, SID_iMacroMode, sizeof(LONG), cbBlock, &mode) ||
        !DevmodeOffset(mcb, SID_iMacroID, sizeof(LONG), cbBlock, &id))
        return;

    DWORD cbValue = 0;
    void *value = GetDataFromRegistry(printer, kMacroCreateName, &cbValue);
    if (value != nullptr) {
        // An overlay is to be created: a file that is already there keeps
        // the job as it is; otherwise the job records it.
        if (!MacroFileLoadable(static_cast<const WCHAR *>(value), cbValue))
            WriteLong(block, emf, FALSE);
        ModelFreeData(value);
        return;
    }
    if (ReadLong(block, mode) == MACRO_MODE_CREATE || ReadLong(block, id) != 0)
        WriteLong(block, emf, FALSE);
}

BOOL MacroResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
    // The reset itself has succeeded; a PDEV that is not ours has no
    // settings to hand on.
    if (!bValidatePDEV(oldPdev) || !bValidatePDEV(newPdev))
        return TRUE;
    auto *from = reinterpret_cast<PDEV *>(oldPdev);
    auto *to = reinterpret_cast<PDEV *>(newPdev);
    const _MCB *mcb = to->lpMCB;
    if (mcb == nullptr)
        return TRUE;
    BYTE *src = PdevSettings(from);
    BYTE *dst = PdevSettings(to);
    const size_t cbBlock = std::min(from->iSettingsSize, to->iSettingsSize);

    for (DWORD sid : {SID_iMacroMode, SID_iMacroID, SID_fMacroQuery, SID_iMacroDest}) {
        size_t at = 0;
        if (DevmodeOffset(mcb, sid, sizeof(LONG), cbBlock, &at))
            std::memcpy(dst + at, src + at, sizeof(LONG));
    }
    size_t at = 0;
    if (DevmodeOffset(mcb, SID_szMacro, MAX_PATH * sizeof(WCHAR), cbBlock, &at)) {
        WCHAR name[MAX_PATH];
        std::memcpy(name, src + at, sizeof name);
        name[MAX_PATH - 1] = 0;
        WCHAR copy[MAX_PATH];
        CopyStringW(copy, name, MAX_PATH);
        std::memcpy(dst + at, copy, sizeof copy);
    }
    return TRUE;
}

}  // namespace kernel
