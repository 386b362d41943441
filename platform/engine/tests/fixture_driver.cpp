// A small graphics library for the front end's tests.  It hooks the PDEV
// and surface entry points, records every call in a log, and can be told
// to refuse a step.

#include <cstdio>
#include <string>

#include "plat/base.h"
#include "plat/engine.h"
#include "fixture_driver.h"

namespace {

// Written first into a FixturePdev and compared by Check, so a handle that doesn't point at one of
// these structures is refused.
constexpr uint32_t kSig = 0x46445650;  // "FDVP"

// One per enabled PDEV, passed to the engine as an opaque DHPDEV. It is built in stages:
// FixEnablePDEV sets id and hpal, FixCompletePDEV sets hdev, and FixEnableSurface sets hsurf.
struct FixturePdev {
    uint32_t signature;
    int id;
    HDEV hdev;
    HSURF hsurf;
    HPALETTE hpal;
};

std::string g_log;
// A sum of FixtureFlags values, tested bit by bit. For example 24 (8 + 16) gives a device surface
// that is not associated.
int g_flags = 0;
int g_nextId = 1;
HANDLE g_lastPrinter = nullptr;
std::u16string g_driverName;

void Log(const std::string &entry) {
    if (!g_log.empty()) g_log += ' ';
    g_log += entry;
}

// Returns null and sets the last error for a null handle or a wrong signature. Callers log before
// they act on the result, so a refused call still appears in the log, with id 0.
FixturePdev *Check(DHPDEV dhpdev) {
    auto *p = reinterpret_cast<FixturePdev *>(dhpdev);
    if (!p || p->signature != kSig) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return p;
}

std::string Tag(const char *what, const FixturePdev *p) {
    return std::string(what) + "#" + std::to_string(p ? p->id : 0);
}

DHPDEV FixEnablePDEV(DEVMODEW *pdm, LPWSTR, ULONG cPat, HSURF *phsurfPatterns, ULONG cjCaps,
                     GDIINFO *pdevcaps, ULONG cjDevInfo, DEVINFO *pdi, HDEV hdev,
                     LPWSTR pwszDeviceName, HANDLE hDriver) {
    // The id is read here but advanced only on success, so a refused call and the next good one
    // log the same number.
    std::string entry = "EnablePDEV#" + std::to_string(g_nextId);
    // Logged before dmCopies is overwritten below, so the entry shows the value the engine passed
    // in.
    if (pdm) entry += "(copies=" + std::to_string(pdm->dmCopies) + ")";
    Log(entry);
    if (g_flags & kFixFailEnablePdev) {
        EngSetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    // Nothing has been allocated at this point, so a refusal leaves nothing to free.
    if (cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO) || !pwszDeviceName) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The engine's copy of the DEVMODE is the driver's to change.
    if (pdm) pdm->dmCopies = 99;
    g_lastPrinter = hDriver;
    if (LPWSTR name = EngGetDriverName(hdev)) g_driverName = name;

    *pdevcaps = GDIINFO{};
    pdevcaps->ulTechnology = DT_RASPRINTER;
    pdevcaps->ulHorzRes = 4960;
    pdevcaps->ulVertRes = 7016;
    *pdi = DEVINFO{};
    pdi->flGraphicsCaps = GCAPS_DONTJOURNAL;
    ULONG colors[2] = {0x000000, 0xFFFFFF};
    // Owned by the PDEV from here on: the handle is kept in hpal and deleted by FixDisablePDEV.
    pdi->hpalDefault = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
    for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;

    auto *p = new FixturePdev{kSig, g_nextId++, nullptr, nullptr, pdi->hpalDefault};
    return reinterpret_cast<DHPDEV>(p);
}

void FixCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    FixturePdev *p = Check(dhpdev);
    Log(Tag("CompletePDEV", p));
    if (p) p->hdev = hdev;
}

BOOL FixResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
    FixturePdev *o = Check(oldPdev);
    FixturePdev *n = Check(newPdev);
    // Reads "ResetPDEV#1>#2" for old and new; a handle that Check refuses shows as 0.
    Log("ResetPDEV#" + std::to_string(o ? o->id : 0) + ">#" + std::to_string(n ? n->id : 0));
    if (!o || !n) return FALSE;
    if (g_flags & kFixFailReset) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

void FixDisablePDEV(DHPDEV dhpdev) {
    FixturePdev *p = Check(dhpdev);
    Log(Tag("DisablePDEV", p));
    if (!p) return;
    // Must come before the delete, since the palette handle is read from the structure.
    EngDeletePalette(p->hpal);
    p->signature = 0;
    delete p;
}

// Needs FixCompletePDEV to have run, because the association uses p->hdev. On failure p->hsurf
// stays as it was, so FixDisableSurface has no new handle to delete.
HSURF FixEnableSurface(DHPDEV dhpdev) {
    FixturePdev *p = Check(dhpdev);
    Log(Tag("EnableSurface", p));
    if (!p) return nullptr;
    if (g_flags & kFixFailEnableSurface) {
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HSURF hsurf;
    FLONG hooks;
    if (g_flags & kFixDeviceSurface) {
        hsurf = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p), SIZEL{4960, 7016}, BMF_1BPP);
        hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH |
                HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_COPYBITS;
    } else {
        // A band of a 1-bit page, one row = (width + 7) / 8 bytes.
        hsurf = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{4960, 413}, 620, BMF_1BPP, BMF_TOPDOWN | BMF_USERMEM, nullptr));
        // Fewer hooks than the device surface: a bitmap has bits the engine can draw on itself, so
        // the path and paint calls can be left to it.
        hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_COPYBITS;
        if (hsurf) EngMarkBandingSurface(hsurf);
    }
    if (!hsurf) return nullptr;
    // With kFixUnassociated the && stops early, so the association isn't tried and the bare
    // surface is returned as a success.
    if (!(g_flags & kFixUnassociated) && !EngAssociateSurface(hsurf, p->hdev, hooks)) {
        EngDeleteSurface(hsurf);
        return nullptr;
    }
    p->hsurf = hsurf;
    return hsurf;
}

void FixDisableSurface(DHPDEV dhpdev) {
    FixturePdev *p = Check(dhpdev);
    Log(Tag("DisableSurface", p));
    if (!p || !p->hsurf) return;
    EngDeleteSurface(p->hsurf);
    // Cleared so that a second call logs its entry but doesn't delete the surface twice.
    p->hsurf = nullptr;
}

void FixDisableDriver() { Log("DisableDriver"); }

DRVFN g_fns[] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(&FixEnablePDEV)},
    {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(&FixCompletePDEV)},
    {INDEX_DrvResetPDEV, reinterpret_cast<PFN>(&FixResetPDEV)},
    {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(&FixDisablePDEV)},
    {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(&FixEnableSurface)},
    {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(&FixDisableSurface)},
    {INDEX_DrvDisableDriver, reinterpret_cast<PFN>(&FixDisableDriver)},
    {500, nullptr},  // an index no engine knows: ignored
};

}  // namespace

// Logs first, then checks version, forced failure and buffer in that order. pded is written only
// when all three pass.
PLAT_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA *pded) {
    char version[16];
    snprintf(version, sizeof version, "0x%X", iEngineVersion);
    Log(std::string("EnableDriver(") + version + ")");
    if (iEngineVersion < DDI_DRIVER_VERSION_NT4) {
        EngSetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    if (g_flags & kFixFailEnableDriver) {
        EngSetLastError(ERROR_CANCELLED);
        return FALSE;
    }
    if (cj < sizeof(DRVENABLEDATA) || !pded) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
    pded->c = sizeof g_fns / sizeof g_fns[0];
    pded->pdrvfn = g_fns;
    return TRUE;
}

PLAT_EXPORT const char *FixtureLog() { return g_log.c_str(); }
// Clears the log and sets the flags, but keeps the id counter, last printer and driver name.
// FixtureStart also restarts ids at 1.
PLAT_EXPORT void FixtureReset(int flags) {
    g_log.clear();
    g_flags = flags;
}
PLAT_EXPORT void FixtureStart() {
    FixtureReset(0);
    g_nextId = 1;
}
PLAT_EXPORT HANDLE FixtureLastPrinter() { return g_lastPrinter; }
PLAT_EXPORT const WCHAR *FixtureDriverName() { return g_driverName.c_str(); }
