// Surfaces: engine bitmaps and device surfaces.

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "objects.h"
#include "plat/base.h"

namespace plat::eng {
namespace {

// Surfaces are made here, found by handle or by SURFOBJ address, and freed. Creating one enters it
// both in the handle table and in the address map, and the two are left at different times.
// Deletion drops the handle at once, while the address entry and the memory last until the final
// unlock. The table, the map and the fields of a registered surface are shared state, and the
// entry points touch them under Lock().
std::atomic<size_t> g_bitmapLimit{0};
std::atomic<ULONG> g_uniq{1};

// Every surface that can still be named by its SURFOBJ's address: the
// live ones and the deleted ones that are still locked.
std::unordered_map<const SURFOBJ *, Surface *> &ByObject() {
    // The map has no guard of its own, so it is to be used with Lock() held.
    static std::unordered_map<const SURFOBJ *, Surface *> m;
    return m;
}

// Runs with Lock() held, once the surface's other fields are filled in, since from here on other
// threads can find it.
HSURF Register(Surface *s) {
    uintptr_t h = NewHandle(Kind::Surface);
    s->so.hsurf = reinterpret_cast<HSURF>(h);
    s->so.iUniq = g_uniq.fetch_add(1);
    Surfaces().add(h, s);
    ByObject()[&s->so] = s;
    return s->so.hsurf;
}

// Expects the handle to be out of the table already, as EngDeleteSurface arranges. Only memory the
// engine allocated is freed; bits passed in by a caller stay the caller's.
void Destroy(Surface *s) {
    ByObject().erase(&s->so);
    if (s->engineBits) std::free(s->so.pvBits);
    s->signature = 0;
    delete s;
}

Surface *FindSurface(HSURF h) {
    Surface *s = Surfaces().find(Id(h));
    if (!s) SetLastError(ERROR_INVALID_HANDLE);
    return s;
}

}  // namespace

ULONG BitsPerPixel(ULONG format) {
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

// The pointer serves only as a key and is not read, so a copied SURFOBJ or a stale address gives
// null instead of a bad access. Takes no lock itself.
Surface *SurfaceOf(const SURFOBJ *pso) {
    auto it = ByObject().find(pso);
    if (it == ByObject().end() || it->second->signature != kSurfaceSig) return nullptr;
    return it->second;
}

void SetPageOrigin(SURFOBJ *pso, POINTL origin) {
    std::lock_guard lock(Lock());
    if (Surface *s = SurfaceOf(pso)) s->pageOrigin = origin;
}

Device *DeviceOf(const SURFOBJ *pso) {
    std::lock_guard lock(Lock());
    Surface *s = SurfaceOf(pso);
    return s && s->so.hdev ? FindDevice(s->so.hdev) : nullptr;
}

PFN DriverFn(const SURFOBJ *pso, ULONG index) {
    std::lock_guard lock(Lock());
    // DeviceOf takes Lock() again on the same thread, so that lock must stay a recursive one.
    Device *dev = DeviceOf(pso);
    if (!dev || !dev->driver || dev->driver->signature != kDriverSig || index >= INDEX_LAST)
        return nullptr;
    return dev->driver->fn[index];
}

}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
    ULONG bpp = BitsPerPixel(iFormat);
    if (!bpp || sizl.cx <= 0 || sizl.cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Whole bytes per row: 70 pixels at 1 bit give (70 + 7) / 8 = 9, which the default pitch below
    // rounds up to 12.
    uint64_t row = (static_cast<uint64_t>(sizl.cx) * bpp + 7) / 8;
    uint64_t pitch;
    if (lWidth > 0 && static_cast<uint64_t>(lWidth) >= row) {
        pitch = static_cast<uint64_t>(lWidth);
    } else if (pvBits) {
        // The caller's memory is laid out by its own pitch; one that cannot
        // hold a row describes no bitmap.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    } else {
        pitch = (row + 3) & ~uint64_t{3};
    }
    // Sizes and pitches are 32-bit fields of the SURFOBJ.
    if (pitch > 0x7FFFFFFF || pitch * static_cast<uint64_t>(sizl.cy) > 0x7FFFFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Now known to fit in 31 bits, so the narrowing casts of bytes and pitch below lose nothing.
    uint64_t bytes = pitch * static_cast<uint64_t>(sizl.cy);
    size_t limit = g_bitmapLimit.load();
    // The limit holds for each bitmap by itself, not for their sum; 0 means none, and caller's
    // memory is exempt.
    if (!pvBits && limit && bytes > limit) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    auto *s = new Surface;
    if (pvBits) {
        s->so.pvBits = pvBits;
    } else {
        s->so.pvBits = (fl & BMF_NOZEROINIT) ? std::malloc(bytes) : std::calloc(bytes, 1);
        if (!s->so.pvBits) {
            delete s;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        s->engineBits = true;
    }
    s->so.sizlBitmap = sizl;
    s->so.cjBits = static_cast<ULONG>(bytes);
    s->so.iBitmapFormat = iFormat;
    s->so.iType = STYPE_BITMAP;
    s->so.fjBitmap = static_cast<USHORT>(fl & BMF_TOPDOWN);
    if (fl & BMF_TOPDOWN) {
        s->so.pvScan0 = s->so.pvBits;
        s->so.lDelta = static_cast<LONG>(pitch);
    } else {
        // Bottom-up: the top row lies last in memory and lDelta steps backwards. With a pitch of
        // 12 and 11 rows, bytes is 132, pvScan0 is at offset 120 and lDelta is -12.
        s->so.pvScan0 = static_cast<BYTE *>(s->so.pvBits) + (bytes - pitch);
        s->so.lDelta = -static_cast<LONG>(pitch);
    }
    std::lock_guard lock(Lock());
    return reinterpret_cast<HBITMAP>(Register(s));
}

HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
    if (!BitsPerPixel(iFormatCompat) || sizl.cx <= 0 || sizl.cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto *s = new Surface;
    s->so.dhsurf = dhsurf;
    s->so.sizlBitmap = sizl;
    s->so.iBitmapFormat = iFormatCompat;
    s->so.iType = STYPE_DEVICE;
    std::lock_guard lock(Lock());
    return Register(s);
}

BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
    std::lock_guard lock(Lock());
    Surface *s = FindSurface(hsurf);
    Device *dev = FindDevice(hdev);
    if (!s || !dev) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // DeviceOf looks the device up again from this handle on each call, so no Device pointer is
    // kept in the surface.
    s->so.hdev = hdev;
    s->so.dhpdev = dev->dhpdev;
    s->hooks = flHooks;
    return TRUE;
}

BOOL EngMarkBandingSurface(HSURF hsurf) {
    std::lock_guard lock(Lock());
    Surface *s = FindSurface(hsurf);
    if (!s) return FALSE;
    s->banding = true;
    return TRUE;
}

BOOL EngDeleteSurface(HSURF hsurf) {
    std::lock_guard lock(Lock());
    Surface *s = FindSurface(hsurf);
    if (!s) return FALSE;
    // The handle stops working at once, even while locks are held; holders of the SURFOBJ can go
    // on using it until they unlock.
    Surfaces().remove(Id(hsurf));
    s->deleted = true;
    if (s->locks == 0) Destroy(s);
    return TRUE;
}

SURFOBJ *EngLockSurface(HSURF hsurf) {
    std::lock_guard lock(Lock());
    Surface *s = FindSurface(hsurf);
    if (!s) return nullptr;
    // Each successful lock needs its own EngUnlockSurface, or a deleted surface is never freed.
    ++s->locks;
    return &s->so;
}

void EngUnlockSurface(SURFOBJ *pso) {
    std::lock_guard lock(Lock());
    // Found by address and not by handle, because a surface deleted while locked no longer has a
    // handle in the table.
    auto it = ByObject().find(pso);
    if (it == ByObject().end() || it->second->signature != kSurfaceSig || it->second->locks == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return;
    }
    Surface *s = it->second;
    if (--s->locks == 0 && s->deleted) Destroy(s);
}

}  // extern "C"

namespace plat {

void SetBitmapByteLimit(size_t bytes) { g_bitmapLimit.store(bytes); }

BOOL SetSurfacePageOrigin(HSURF hsurf, POINTL origin) {
    std::lock_guard lock(Lock());
    Surface *s = FindSurface(hsurf);
    if (!s) return FALSE;
    s->pageOrigin = origin;
    return TRUE;
}

BOOL GetSurfaceInfo(HSURF hsurf, SurfaceInfo *info) {
    std::lock_guard lock(Lock());
    Surface *s = FindSurface(hsurf);
    if (!s) return FALSE;
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A copy by value: its bit pointers still refer to the surface's own memory, and the copy's
    // address is unknown to SurfaceOf.
    info->so = s->so;
    info->hooks = s->hooks;
    info->banding = s->banding;
    info->engineBits = s->engineBits;
    info->locks = s->locks;
    info->pageOrigin = s->pageOrigin;
    return TRUE;
}

}  // namespace plat
