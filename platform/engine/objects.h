// The engine's object records and the handle space that reaches them.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/engine.h"

namespace plat::eng {

// Signature words: four letters, cleared when the record dies.
constexpr uint32_t kSurfaceSig = 0x45737266;  // "Esrf"
constexpr uint32_t kPaletteSig = 0x4570616c;  // "Epal"
constexpr uint32_t kDeviceSig = 0x45646576;   // "Edev"
constexpr uint32_t kDriverSig = 0x45647276;   // "Edrv"

struct Driver;

struct Surface {
    uint32_t signature = kSurfaceSig;
    SURFOBJ so{};
    FLONG hooks = 0;
    bool banding = false;
    bool engineBits = false;
    bool deleted = false;  // out of the handle space, waiting for its last unlock
    ULONG locks = 0;
    // Where the surface's pixel (0, 0) lies on the page: a band's origin
    // while the front end draws the band, else (0, 0).  The halftone
    // pattern is anchored to the page through it.
    POINTL pageOrigin{};
};

// A palette as the drawing code reads it: what a pixel or colour value
// means.
struct PalDesc {
    ULONG iMode = PAL_BGR;
    std::vector<ULONG> colors;  // PAL_INDEXED, 0x00BBGGRR
    FLONG masks[3] = {};        // PAL_BITFIELDS: red, green, blue
};

struct Palette {
    uint32_t signature = kPaletteSig;
    ULONG iMode = 0;
    FLONG flRed = 0, flGreen = 0, flBlue = 0;
    std::vector<ULONG> colors;
};

// The engine's side of one PDEV: what HDEV names.
struct Device {
    uint32_t signature = kDeviceSig;
    Driver *driver = nullptr;
    DHPDEV dhpdev = nullptr;
    // What the driver reported at DrvEnablePDEV: its colours (the default
    // palette) and how it dithers them.
    DEVINFO devinfo{};
    PalDesc palette;
    bool hasPalette = false;
    // How far a cosmetic line's style moves at each pixel step along x
    // and along y, in style units of `denStyleStep` (GDIINFO's).
    LONG xStyleStep = 1, yStyleStep = 1, denStyleStep = 1;
};

// A loaded graphics library.
struct Driver {
    uint32_t signature = kDriverSig;
    std::u16string path;   // as GetModuleFileNameW gives it
    HMODULE module = nullptr;
    ULONG engineVersion = 0;
    ULONG driverVersion = 0;
    PFN fn[INDEX_LAST] = {};
    int users = 0;
};

// All engine objects live under one lock; services hold it for their
// whole (short) work and never call a driver while holding it.
std::recursive_mutex &Lock();

// Handles are ids with the object kind in the top bits, so a handle of
// one kind is never taken for another, and ids are never reused.
enum class Kind : uintptr_t { Surface = 1, Palette = 2, Device = 3 };

uintptr_t NewHandle(Kind kind);

template <class T, uint32_t Sig>
class Table {
public:
    void add(uintptr_t h, T *obj) { live_[h] = obj; }
    // The live object of `h` with a sound signature, else NULL.
    T *find(uintptr_t h) const {
        auto it = live_.find(h);
        if (it == live_.end() || !it->second || it->second->signature != Sig) return nullptr;
        return it->second;
    }
    T *remove(uintptr_t h) {
        auto it = live_.find(h);
        if (it == live_.end()) return nullptr;
        T *obj = it->second;
        live_.erase(it);
        return obj;
    }
    size_t size() const { return live_.size(); }

private:
    std::unordered_map<uintptr_t, T *> live_;
};

Table<Surface, kSurfaceSig> &Surfaces();
Table<Palette, kPaletteSig> &Palettes();
Table<Device, kDeviceSig> &Devices();

// Callers hold Lock().
Device *FindDevice(HDEV hdev);
HDEV AddDevice(Device *dev);
void RemoveDevice(HDEV hdev);

inline uintptr_t Id(const void *h) { return reinterpret_cast<uintptr_t>(h); }

// Bits per pixel of a bitmap format; 0 for a format the engine does not know.
ULONG BitsPerPixel(ULONG format);

// The live surface record of a SURFOBJ address (NULL when none); callers
// hold Lock().
Surface *SurfaceOf(const SURFOBJ *pso);
// Sets a surface's page origin (the front end, around each band).
void SetPageOrigin(SURFOBJ *pso, POINTL origin);
// The entry point `index` of the driver of a surface's device, NULL when
// the surface has no device or the driver does not hook it.
PFN DriverFn(const SURFOBJ *pso, ULONG index);
// The device of a surface, NULL when it has none.
Device *DeviceOf(const SURFOBJ *pso);

}  // namespace plat::eng
