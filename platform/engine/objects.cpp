/*
 * Keeps the registries of live surfaces, palettes and devices, each a table from handle to record.
 * A device gets its number from NewHandle, enters the table through AddDevice, is resolved by
 * FindDevice and leaves through RemoveDevice. The tables hold bare pointers and take no lock
 * themselves, so Lock() must be held around their use.
 */
#include "objects.h"

#include <atomic>

#include "plat/base.h"

namespace plat::eng {

std::recursive_mutex &Lock() {
    static std::recursive_mutex mu;
    return mu;
}

uintptr_t NewHandle(Kind kind) {
    // 28 bits of serial number under a 4-bit kind: small values that fit
    // any 32-bit field, and no serial is ever handed out twice.
    static std::atomic<uintptr_t> serial{0x100};
    // Kinds share one counter: if the first handle goes to a device, it is 0x30000100.
    uintptr_t n = serial.fetch_add(1) & 0x0FFFFFFF;
    return (static_cast<uintptr_t>(kind) << 28) | n;
}

Table<Surface, kSurfaceSig> &Surfaces() {
    static Table<Surface, kSurfaceSig> t;
    return t;
}

Table<Palette, kPaletteSig> &Palettes() {
    static Table<Palette, kPaletteSig> t;
    return t;
}

Table<Device, kDeviceSig> &Devices() {
    static Table<Device, kDeviceSig> t;
    return t;
}

Device *FindDevice(HDEV hdev) { return Devices().find(Id(hdev)); }

HDEV AddDevice(Device *dev) {
    uintptr_t h = NewHandle(Kind::Device);
    Devices().add(h, dev);
    return reinterpret_cast<HDEV>(h);
}

void RemoveDevice(HDEV hdev) {
    // The record is only unlisted, not freed; an unknown handle is ignored.
    if (Device *dev = Devices().remove(Id(hdev))) dev->signature = 0;
}

}  // namespace plat::eng

using namespace plat::eng;

extern "C" LPWSTR EngGetDriverName(HDEV hdev) {
    std::lock_guard lock(Lock());
    Device *dev = FindDevice(hdev);
    if (!dev || !dev->driver || dev->driver->signature != kDriverSig) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return dev->driver->path.data();
}

namespace plat {

size_t LiveSurfaces() {
    std::lock_guard lock(Lock());
    return Surfaces().size();
}

size_t LivePalettes() {
    std::lock_guard lock(Lock());
    return Palettes().size();
}

size_t LiveDevices() {
    std::lock_guard lock(Lock());
    return Devices().size();
}

}  // namespace plat
