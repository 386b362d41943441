// The engine's front end for printer device contexts: loads graphics
// libraries and drives their PDEV and surface life cycle.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "draw.h"
#include "frontend.h"
#include "plat/base.h"
#include "plat/module.h"
#include "plat/spooler.h"

namespace plat {

using eng::Device;
using eng::Driver;
using eng::Lock;

namespace {

// The version is read once per library load and kept in that Driver, so a change through
// SetEngineVersion reaches only libraries loaded afterwards.
std::atomic<ULONG> g_engineVersion{DDI_DRIVER_VERSION_NT5};

// ---------------------------------------------------------------------------
// Loaded graphics libraries, shared by the device contexts that use them.

std::recursive_mutex &DriversLock() {
    static std::recursive_mutex mu;
    return mu;
}

// The list holds bare pointers. A Driver belongs to its user count: AcquireDriver adds it with one
// user and ReleaseDriver deletes it with the last one, both under DriversLock().
std::vector<Driver *> &Drivers() {
    static std::vector<Driver *> list;
    return list;
}

// A library lacking one of these entry points is refused at load time, which is why the PDEV and
// surface helpers below call them without a null check.
constexpr ULONG kRequired[] = {INDEX_DrvEnablePDEV, INDEX_DrvCompletePDEV, INDEX_DrvDisablePDEV,
                               INDEX_DrvEnableSurface, INDEX_DrvDisableSurface};

// Each successful call adds one user and must be paired with one ReleaseDriver. The lock is held
// through the driver's own enable call, so two threads cannot both set up the same library.
Driver *AcquireDriver(const std::u16string &path) {
    std::lock_guard lock(DriversLock());
    // Loading comes before the search because the module handle is the identity: two spellings of
    // one path yield the same handle and so share one Driver.
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return nullptr;
    for (Driver *d : Drivers()) {
        if (d->module == module) {
            FreeLibrary(module);  // the library keeps the first load's reference
            ++d->users;
            return d;
        }
    }
    auto enable = reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(module, "DrvEnableDriver"));
    if (!enable) {
        FreeLibrary(module);
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    auto drv = std::make_unique<Driver>();
    drv->module = module;
    drv->engineVersion = g_engineVersion.load();
    DRVENABLEDATA ded{};
    // Clearing the last error first lets the code below tell an error the driver set from one left
    // over from earlier calls.
    SetLastError(ERROR_SUCCESS);
    if (!enable(drv->engineVersion, sizeof ded, &ded)) {
        // The code is saved because FreeLibrary may change the last error.
        DWORD err = GetLastError();
        FreeLibrary(module);
        SetLastError(err ? err : ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // A count without a table is read as an empty table, which then fails the check for required
    // entry points.
    if (ded.c && !ded.pdrvfn) ded.c = 0;
    // Indices outside the function table are skipped, and when the driver lists an index twice the
    // later entry wins.
    for (ULONG i = 0; i < ded.c; ++i)
        if (ded.pdrvfn[i].iFunc < INDEX_LAST) drv->fn[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
    drv->driverVersion = ded.iDriverVersion;
    for (ULONG index : kRequired) {
        if (!drv->fn[index]) {
            FreeLibrary(module);
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
    }
    WCHAR name[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, name, MAX_PATH);
    drv->path = n ? std::u16string(name, n) : path;
    drv->users = 1;
    // The record is released from the unique_ptr only after the list has taken it, so an exception
    // from push_back still frees it.
    Drivers().push_back(drv.get());
    return drv.release();
}

// The last user takes the library out of the list, lets the driver shut down and only then unloads
// the module. The disable function lives in that module, so it must run before FreeLibrary.
void ReleaseDriver(Driver *drv) {
    std::lock_guard lock(DriversLock());
    if (--drv->users > 0) return;
    auto &list = Drivers();
    list.erase(std::remove(list.begin(), list.end(), drv), list.end());
    if (auto disable = reinterpret_cast<PFN_DrvDisableDriver>(drv->fn[INDEX_DrvDisableDriver]))
        disable();
    FreeLibrary(drv->module);
    drv->signature = 0;
    delete drv;
}

template <class F>
F Fn(const Driver *drv, ULONG index) {
    return reinterpret_cast<F>(drv->fn[index]);
}

// A DEVMODE copied whole (public and private part) into room of at least
// the public record's size.  `avail` bounds what may be read of it when
// it is known.
bool CopyDevmode(const DEVMODEW *in, std::vector<BYTE> &out, size_t avail = SIZE_MAX) {
    out.clear();
    if (!in) return true;
    // The least acceptable record reaches through dmFields, which also covers dmSize and
    // dmDriverExtra. When avail is smaller than that, neither size field is read and the copy
    // fails.
    constexpr size_t kLeast = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
    size_t size = avail >= kLeast ? in->dmSize : 0;
    size_t total = size + (avail >= kLeast ? in->dmDriverExtra : 0);
    if (size < kLeast || total > avail) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The buffer never falls below the public record's size, and what was not copied stays zero.
    // For example, dmSize 100 with dmDriverExtra 40 copies 140 bytes and leaves zeros up to
    // sizeof(DEVMODEW).
    out.assign(std::max(total, sizeof(DEVMODEW)), 0);
    std::memcpy(out.data(), in, total);
    return true;
}

std::u16string Copy(const WCHAR *s) { return s ? std::u16string(s) : std::u16string(); }

}  // namespace

void SetEngineVersion(ULONG version) { g_engineVersion.store(version); }
ULONG EngineVersion() { return g_engineVersion.load(); }

namespace {

// The pointer reaches into the string itself, so it holds only while that string is neither
// changed nor destroyed.
LPWSTR OrNull(std::u16string &s) { return s.empty() ? nullptr : s.data(); }

// DrvEnablePDEV for a new engine device; false (last error set) when the
// driver refuses.
bool EnablePdev(PrinterDC::State &st, Pdev &p, const DEVMODEW *devmode,
                std::vector<BYTE> *copied = nullptr) {
    // Create hands over a copy it has already checked, where empty means no DEVMODE, while Reset
    // passes the caller's pointer and has it copied here.
    if (copied)
        p.devmode = std::move(*copied);
    else if (!CopyDevmode(devmode, p.devmode))
        return false;
    // The device is registered before the driver is called, because DrvEnablePDEV receives the
    // HDEV and may use it in engine services. The lock covers the registration alone and is free
    // again during the driver call.
    p.dev = std::make_unique<Device>();
    p.dev->driver = st.driver;
    {
        std::lock_guard lock(Lock());
        p.hdev = eng::AddDevice(p.dev.get());
    }
    SetLastError(ERROR_SUCCESS);
    DHPDEV dhpdev = Fn<PFN_DrvEnablePDEV>(st.driver, INDEX_DrvEnablePDEV)(
        p.devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW *>(p.devmode.data()),
        OrNull(st.logAddress), HS_DDI_MAX, p.patterns, sizeof p.gdi, &p.gdi, sizeof p.devinfo,
        &p.devinfo, p.hdev, OrNull(st.deviceName), st.hPrinter);
    if (!dhpdev) {
        // The driver's error is read before the clean-up can overwrite it. The device's handle is
        // withdrawn, since no PDEV stands behind it.
        DWORD err = GetLastError();
        std::lock_guard lock(Lock());
        eng::RemoveDevice(p.hdev);
        p.hdev = nullptr;
        SetLastError(err ? err : ERROR_NOT_SUPPORTED);
        return false;
    }
    std::lock_guard lock(Lock());
    p.dev->dhpdev = dhpdev;
    p.dhpdev = dhpdev;
    // The drawing services take the device's colours from here.
    p.dev->devinfo = p.devinfo;
    p.dev->hasPalette = eng::PaletteOf(p.devinfo.hpalDefault, p.dev->palette);
    // A style step counts when it lies in 1 to 65536, and the three are taken together or not at
    // all. With steps 1, 1 and 0 the device keeps its defaults of 1, 1, 1.
    auto step = [](LONG v) { return v > 0 && v <= 0x10000; };
    if (step(p.gdi.xStyleStep) && step(p.gdi.yStyleStep) && step(p.gdi.denStyleStep)) {
        p.dev->xStyleStep = p.gdi.xStyleStep;
        p.dev->yStyleStep = p.gdi.yStyleStep;
        p.dev->denStyleStep = p.gdi.denStyleStep;
    }
    return true;
}

// Gives the driver the engine handle that goes with its PDEV. Create and Reset both call it after
// EnablePdev and before EnableSurface.
void CompletePdev(PrinterDC::State &st, Pdev &p) {
    Fn<PFN_DrvCompletePDEV>(st.driver, INDEX_DrvCompletePDEV)(p.dhpdev, p.hdev);
}

// DrvEnableSurface; the surface must be a live one tied to this device.
// It stays locked while the PDEV has it.
bool EnableSurface(PrinterDC::State &st, Pdev &p) {
    SetLastError(ERROR_SUCCESS);
    HSURF hsurf = Fn<PFN_DrvEnableSurface>(st.driver, INDEX_DrvEnableSurface)(p.dhpdev);
    if (!hsurf) {
        if (!GetLastError()) SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    SurfaceInfo info;
    // A handle that names no live surface, or a surface tied to another device, is turned down.
    // The driver is told to disable it, as it believes the surface is enabled.
    if (!GetSurfaceInfo(hsurf, &info) || info.so.hdev != p.hdev) {
        Fn<PFN_DrvDisableSurface>(st.driver, INDEX_DrvDisableSurface)(p.dhpdev);
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    p.hsurf = hsurf;
    p.pso = EngLockSurface(hsurf);
    p.hooks = info.hooks;
    p.banding = info.banding;
    return true;
}

// Without a surface this returns at once, so teardown can call it for information contexts and
// after a failed enable.
void DisableSurface(PrinterDC::State &st, Pdev &p) {
    if (!p.hsurf) return;
    Fn<PFN_DrvDisableSurface>(st.driver, INDEX_DrvDisableSurface)(p.dhpdev);
    // The driver has deleted its surface; our lock held it until now.
    if (p.pso) EngUnlockSurface(p.pso);
    p.pso = nullptr;
    p.hsurf = nullptr;
}

// The HDEV stays registered while DrvDisablePDEV runs, so the driver can still use it there, and
// is withdrawn afterwards. The Device record itself lives on until its Pdev is destroyed or
// overwritten. A second call finds dhpdev null and does nothing.
void DisablePdev(PrinterDC::State &st, Pdev &p) {
    if (!p.dhpdev) return;
    Fn<PFN_DrvDisablePDEV>(st.driver, INDEX_DrvDisablePDEV)(p.dhpdev);
    p.dhpdev = nullptr;
    std::lock_guard lock(Lock());
    eng::RemoveDevice(p.hdev);
    p.hdev = nullptr;
}

// A full path wins over folder and file, and an empty result means the caller named no library.
// Folder C:\drv with file x.dll gives C:\drv\x.dll; a separator already present is not doubled.
std::u16string DriverFile(const PrinterDCParams &params) {
    if (params.driverPath) return params.driverPath;
    if (!params.driverFolder || !params.driverFile) return {};
    std::u16string path = params.driverFolder;
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
    return path + params.driverFile;
}

// The printer's handle, graphics library and default DEVMODE from the
// spooler, for a DC made by printer name.
bool OpenByName(PrinterDC::State &st, const PrinterDCParams &params, std::u16string &path,
                std::vector<BYTE> &devmode) {
    spooler::PrinterDefinition def;
    if (!params.deviceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!OpenPrinterW(params.deviceName, &st.hPrinter, nullptr)) return false;
    // Ownership is noted as soon as the printer opens, so a failure in a later step still gets it
    // closed by ClosePrinterOf.
    st.ownsPrinter = true;
    if (!spooler::GetPrinterDefinition(params.deviceName, def)) return false;
    // A library path given by the caller stands; the spooler's definition only fills the gap.
    if (path.empty()) {
        path = PlatformPath(def.driver_folder);
        if (!path.empty() && path.back() != u'\\') path += u'\\';
        path += def.driver_file;
    }
    // Without a DEVMODE of the caller's the printer's default applies.
    if (!params.devmode && !def.devmode.empty())
        return CopyDevmode(reinterpret_cast<const DEVMODEW *>(def.devmode.data()), devmode,
                           def.devmode.size());
    return CopyDevmode(params.devmode, devmode);
}

// A handle supplied by the caller is forgotten here but not closed.
void ClosePrinterOf(PrinterDC::State &st) {
    if (st.ownsPrinter && st.hPrinter) ClosePrinter(st.hPrinter);
    st.hPrinter = nullptr;
    st.ownsPrinter = false;
}

}  // namespace

// ---------------------------------------------------------------------------

PrinterDC::PrinterDC(std::unique_ptr<State> state) : s_(std::move(state)) {}

// Steps run in a fixed order: printer and DEVMODE, library, PDEV, completion, surface. No
// PrinterDC exists until the end, so its destructor cannot help on failure; each exit has to undo
// by hand what was done so far, and saves the last error around that.
std::unique_ptr<PrinterDC> PrinterDC::Create(const PrinterDCParams &params) {
    auto st = std::make_unique<State>();
    std::u16string path = DriverFile(params);
    std::vector<BYTE> devmode;
    if (params.hPrinter) {
        st->hPrinter = params.hPrinter;
        if (!CopyDevmode(params.devmode, devmode)) return nullptr;
    } else if (!OpenByName(*st, params, path, devmode)) {
        DWORD err = GetLastError();
        ClosePrinterOf(*st);
        SetLastError(err);
        return nullptr;
    }
    // Whatever fails from here closes a printer opened by name.
    auto fail = [&st]() -> std::unique_ptr<PrinterDC> {
        DWORD err = GetLastError();
        ClosePrinterOf(*st);
        SetLastError(err);
        return nullptr;
    };
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return fail();
    }
    st->deviceName = Copy(params.deviceName);
    st->logAddress = Copy(params.logAddress);

    st->driver = AcquireDriver(path);
    if (!st->driver) return fail();
    Pdev &p = st->pdev;
    if (!EnablePdev(*st, p, nullptr, &devmode)) {
        DWORD err = GetLastError();
        ReleaseDriver(st->driver);
        SetLastError(err);
        return fail();
    }
    CompletePdev(*st, p);
    st->information = params.information;
    if (!st->information && !EnableSurface(*st, p)) {
        DWORD err = GetLastError();
        DisablePdev(*st, p);
        ReleaseDriver(st->driver);
        SetLastError(err);
        return fail();
    }
    // Set last, once the PDEV and any surface are in place, because the public methods use this
    // flag to refuse work.
    st->valid = true;
    return std::unique_ptr<PrinterDC>(new PrinterDC(std::move(st)));
}

// Teardown runs opposite to Create: the document needs the surface, the surface needs the PDEV,
// the PDEV needs the library, and the printer closes last.
PrinterDC::~PrinterDC() {
    AbortOpenDocument(*s_);
    DisableSurface(*s_, s_->pdev);
    DisablePdev(*s_, s_->pdev);
    ReleaseDriver(s_->driver);
    ClosePrinterOf(*s_);
}

// The new PDEV is built beside the old one, so a refusal by DrvEnablePDEV or DrvResetPDEV leaves
// the context working as before. Once the old PDEV is gone there is no way back, and a surface
// failure then makes the context invalid.
BOOL PrinterDC::Reset(const DEVMODEW *devmode) {
    if (!s_->valid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Between pages only: a page's drawing belongs to its surface.
    if (s_->inPage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Pdev next;
    if (!EnablePdev(*s_, next, devmode)) return FALSE;
    if (auto reset = Fn<PFN_DrvResetPDEV>(s_->driver, INDEX_DrvResetPDEV)) {
        SetLastError(ERROR_SUCCESS);
        // Both PDEVs are live during this call, old one first, so the driver can carry its state
        // across.
        if (!reset(s_->pdev.dhpdev, next.dhpdev)) {
            DWORD err = GetLastError();
            DisablePdev(*s_, next);
            SetLastError(err ? err : ERROR_NOT_SUPPORTED);
            return FALSE;
        }
    }
    DisableSurface(*s_, s_->pdev);
    DisablePdev(*s_, s_->pdev);
    // The Device sits on the heap and only its owner changes, so the pointer registered under the
    // new HDEV stays good after the move.
    s_->pdev = std::move(next);
    CompletePdev(*s_, s_->pdev);
    if (!s_->information && !EnableSurface(*s_, s_->pdev)) {
        DWORD err = GetLastError();
        DisablePdev(*s_, s_->pdev);
        s_->valid = false;
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}

bool PrinterDC::valid() const { return s_->valid; }
HDEV PrinterDC::hdev() const { return s_->pdev.hdev; }
DHPDEV PrinterDC::dhpdev() const { return s_->pdev.dhpdev; }
HSURF PrinterDC::hsurf() const { return s_->pdev.hsurf; }
SURFOBJ *PrinterDC::surface() const { return s_->pdev.pso; }
const GDIINFO &PrinterDC::gdiInfo() const { return s_->pdev.gdi; }
const DEVINFO &PrinterDC::devInfo() const { return s_->pdev.devinfo; }
const HSURF *PrinterDC::patterns() const { return s_->pdev.patterns; }
HANDLE PrinterDC::printer() const { return s_->hPrinter; }
const WCHAR *PrinterDC::driverPath() const { return s_->driver->path.c_str(); }

PFN PrinterDC::ddi(ULONG index) const {
    return index < INDEX_LAST ? s_->driver->fn[index] : nullptr;
}

}  // namespace plat
