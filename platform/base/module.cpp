// The module loader: finding files by name, loading them as code or data,
// exports by name and ordinal, and the modules' entry points.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "plat/base.h"
#include "plat/module.h"

using plat::detail::Module;

namespace {

using EntryPoint = BOOL (*)(HMODULE, DWORD, void *);

// The mode settles two things in load(): whether a file that the ELF reader refuses may still get
// a record (any_file alone), and whether dlopen runs (code and code_raw).
enum class Load {
    code,     // run the module's code and entry point
    code_raw, // code without the entry point
    data,     // resources of an ELF module
    any_file  // any readable file (the engine's data modules)
};

// A handle is the address of a Module in this list, and destroy() takes a record out and deletes
// it. The mutex is recursive because an entry point or static constructor may call back into the
// loader on the thread that already holds it.
struct Loader {
    std::recursive_mutex m;
    std::vector<Module *> modules;
    Module *program = nullptr;
};

Loader &loader() {
    static Loader *l = new Loader;  // never destroyed: modules outlive static destruction
    return *l;
}

// A null record becomes a null handle, so a failed load can be passed straight through. Nothing is
// checked here; live() does that when a handle comes back.
HMODULE as_handle(Module *m) { return reinterpret_cast<HMODULE>(m); }

// The environment is read once, on the first call; later changes to it have no effect.
bool trace_enabled() {
    static const bool on = getenv("OV910_TRACE_LOADER") != nullptr;
    return on;
}

bool is_regular(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b.so" gives "/a", "/b.so" gives "/" and a bare "b.so" gives ".".
std::string folder_of(const std::string &path) {
    size_t k = path.rfind('/');
    if (k == std::string::npos) return ".";
    return k == 0 ? "/" : path.substr(0, k);
}

std::string join(const std::string &dir, const std::string &name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The entry of `dir` named `name` without regard to case; the exact
// spelling wins, then the first in sorted order.  "" when none.
std::string find_entry(const std::string &dir, const std::string &name, bool want_dir) {
    std::string exact = join(dir, name);
    if (want_dir ? is_dir(exact) : is_regular(exact)) return exact;
    DIR *d = opendir(dir.c_str());
    if (!d) return {};
    std::u16string want = plat::to_u16(name);
    std::vector<std::string> hits;
    while (dirent *e = readdir(d)) {
        if (plat::wicmp(plat::to_u16(e->d_name).c_str(), want.c_str()) == 0) hits.emplace_back(e->d_name);
    }
    closedir(d);
    // readdir returns entries in no fixed order; sorting makes the choice between names that
    // differ only in case the same on every run.
    std::sort(hits.begin(), hits.end());
    for (const std::string &h : hits) {
        std::string p = join(dir, h);
        // A hit of the wrong kind, such as a folder when a file is wanted, is passed over and the
        // next spelling is tried.
        if (want_dir ? is_dir(p) : is_regular(p)) return p;
    }
    return {};
}

// An absolute path resolved folder by folder without regard to case.
std::string resolve_path(const std::string &path) {
    // The path as spelled is tried first; the walk from the root below runs only when this misses.
    if (is_regular(path)) return path;
    std::string cur = "/";
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string comp = path.substr(i, j - i);
        // Every component but the last must be a folder: in "/Lib/x.dll", "Lib" is looked up as a
        // folder in "/", then "x.dll" as a file in whatever folder that matched.
        bool last = j == path.size();
        i = j + 1;
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            // The last component is cut from the path found so far, without following links. At
            // "/" folder_of() gives "/" again, so the walk cannot climb above the root.
            cur = folder_of(cur);
            continue;
        }
        std::string next = find_entry(cur, comp, !last);
        if (next.empty()) return {};
        cur = next;
    }
    // A path that ends in a slash or in ".." leaves a folder in `cur`, which does not count as
    // found.
    return is_regular(cur) ? cur : std::string();
}

std::string program_path() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the string is built from the returned count.
    return std::string(buf, static_cast<size_t>(n));
}

// The file of the object holding `address`: its link map and path.
bool object_of(const void *address, link_map *&lm, std::string &path) {
    Dl_info info;
    void *extra = nullptr;
    if (!address || !dladdr1(address, &info, &extra, RTLD_DL_LINKMAP) || !extra) return false;
    lm = static_cast<link_map *>(extra);
    // The main program's link map carries an empty name, so its path has to come from /proc
    // instead.
    path = lm->l_name && lm->l_name[0] ? std::string(lm->l_name) : program_path();
    return true;
}

std::string platform_folder() {
    link_map *lm;
    std::string path;
    // The function passes its own address, so the answer is the folder of whichever object this
    // code is linked into.
    if (!object_of(reinterpret_cast<const void *>(&platform_folder), lm, path)) return {};
    return folder_of(path);
}

bool starts_with_nocase(const std::string &s, const char *prefix) {
    size_t n = strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

// ---- records ----

Module *find_by_canon(const std::string &canon) {
    // The list is walked without taking the lock, so callers must already hold it; the same goes
    // for the other lookups here.
    for (Module *m : loader().modules)
        if (m->canon == canon) return m;
    return nullptr;
}

// A module loaded under this very path: the same file, found without
// resolving the path's links again.
Module *find_by_path(const std::string &path) {
    for (Module *m : loader().modules)
        if (m->path == path) return m;
    return nullptr;
}

Module *find_by_link_map(link_map *lm) {
    for (Module *m : loader().modules)
        if (m->lm == lm) return m;
    return nullptr;
}

// Only addresses are compared and nothing is read through `m`, so a stale handle can be tested
// without touching freed memory.
bool live(Module *m) {
    auto &v = loader().modules;
    return m && std::find(v.begin(), v.end(), m) != v.end();
}

// A symbol the module itself defines: dlsym would also find the exports
// of the libraries it links.
void *own_symbol(Module *m, const char *name) {
    if (!m->dl || !m->lm) return nullptr;
    void *p = dlsym(m->dl, name);
    if (!p) return nullptr;
    Dl_info info;
    void *extra = nullptr;
    // The address is traced back to its object and kept only if that object is the module itself.
    // Otherwise the "DllInitialize" of a linked library could be run as if it were this module's.
    if (!dladdr1(p, &info, &extra, RTLD_DL_LINKMAP) || static_cast<link_map *>(extra) != m->lm) return nullptr;
    return p;
}

void unmap(Module *m) {
    if (m->map && m->map_size) munmap(m->map, m->map_size);
    m->map = nullptr;
    m->map_size = 0;
}

void destroy(Module *m) {
    auto &v = loader().modules;
    // The record leaves the list before dlclose, because destructors run by dlclose may call into
    // the loader and must not be given a record that is about to be deleted.
    v.erase(std::remove(v.begin(), v.end(), m), v.end());
    if (m->dl) dlclose(m->dl);
    unmap(m);
    // Resource handles point into the record's `entries` and their data into its `res`, so both
    // end here, as the view from EngMapModule() did just above.
    delete m;
}

// A record for an object that the platform did not load (the program, or
// a library linked at build time); it lives as long as the process.
Module *pinned_record(link_map *lm, const std::string &path, bool program) {
    auto *m = new Module;
    m->path = path;
    char *c = realpath(path.c_str(), nullptr);
    m->canon = c ? c : path;
    free(c);
    // RTLD_NOLOAD only takes a handle on an object already in the process; it does not load one.
    m->dl = program ? dlopen(nullptr, RTLD_NOW) : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    m->lm = lm;
    // release() returns early for a pinned record, so callers may free such a handle any number of
    // times without effect.
    m->pinned = true;
    m->refs = 1;
    // The result is not checked: an object whose file cannot be read still gets a record, with no
    // resource entries.
    plat::detail::ReadResourceFile(path, m->elf, m->res, m->entries);
    loader().modules.push_back(m);
    return m;
}

Module *program_module() {
    Loader &L = loader();
    if (!L.program) {
        void *self = dlopen(nullptr, RTLD_NOW);
        link_map *lm = nullptr;
        if (self) dlinfo(self, RTLD_DI_LINKMAP, &lm);
        // This handle served only to get the link map; pinned_record() opens the one that is kept.
        if (self) dlclose(self);
        L.program = pinned_record(lm, program_path(), true);
    }
    return L.program;
}

// Loads the module's code and, for Load::code, runs its entry point.
// FALSE with the last error set; the module is then as before.
bool attach_code(Module *m, Load how) {
    // Code that is already loaded is left alone, and its entry point is not run again.
    if (m->dl) return true;
    if (!m->elf.native || m->elf.program) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return false;
    }
    // RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL
    // keeps the module's symbols from satisfying references in modules loaded later.
    void *dl = dlopen(m->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        if (trace_enabled()) fprintf(stderr, "loader: %s\n", dlerror());
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    // Both `dl` and `lm` must be set before the entry point is looked up, since own_symbol() gives
    // up without either.
    m->dl = dl;
    dlinfo(dl, RTLD_DI_LINKMAP, &m->lm);
    if (how != Load::code) return true;
    if (auto entry = reinterpret_cast<EntryPoint>(own_symbol(m, "DllInitialize"))) {
        if (!entry(as_handle(m), DLL_PROCESS_ATTACH, nullptr)) {
            // A refused attach is answered with a detach at once, so the module can undo what it
            // had begun. `attached` is still unset, so release() sends no second one.
            entry(as_handle(m), DLL_PROCESS_DETACH, nullptr);
            dlclose(dl);
            m->dl = nullptr;
            m->lm = nullptr;
            SetLastError(ERROR_DLL_INIT_FAILED);
            return false;
        }
        m->attached = true;
    }
    return true;
}

Module *load(const std::string &path, Load how) {
    // Held across dlopen and the entry point, so another thread that asks for the same file waits
    // until the load has succeeded or been undone.
    std::lock_guard lock(loader().m);
    Module *m = find_by_path(path);
    std::string canon;
    if (!m) {
        char *c = realpath(path.c_str(), nullptr);
        canon = c ? c : path;
        free(c);
        m = find_by_canon(canon);
    }
    bool fresh = !m;
    if (fresh) {
        m = new Module;
        m->path = path;
        m->canon = canon;
        bool elf_ok = plat::detail::ReadResourceFile(path, m->elf, m->res, m->entries);
        // With any_file a refused file still gets a record; it has no resources, but
        // EngMapModule() can map it.
        if (!elf_ok && how != Load::any_file) {
            delete m;
            return nullptr;  // the reader set the error
        }
        // The record is listed before its code is attached, so the entry point and static
        // constructors can already find their own module.
        loader().modules.push_back(m);
    }
    // Counted before the entry point runs: if that code loads and frees its own module, the count
    // goes 1, 2, 1 and the record in use is not destroyed.
    ++m->refs;
    // A program file cannot run as a library: it stays a data module.
    if ((how == Load::code || how == Load::code_raw) && !m->elf.program && !m->dl) {
        if (!attach_code(m, how)) {
            // Tearing the record down can run module code that changes the last error, so it is
            // saved and put back. A record that others still use is kept, with its count as it
            // was.
            DWORD err = GetLastError();
            if (--m->refs == 0) destroy(m);
            SetLastError(err);
            return nullptr;
        }
    }
    return m;
}

BOOL release(HMODULE h) {
    std::lock_guard lock(loader().m);
    Module *m = reinterpret_cast<Module *>(h);
    if (!live(m)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (m->pinned) return TRUE;
    // Two loads of one file share a record, so the first of two frees only takes the count from 2
    // to 1.
    if (--m->refs > 0) return TRUE;
    // Only a module whose entry point accepted the attach is sent a detach; data and code_raw
    // loads leave `attached` unset.
    if (m->attached) {
        m->attached = false;
        if (auto entry = reinterpret_cast<EntryPoint>(own_symbol(m, "DllInitialize")))
            entry(h, DLL_PROCESS_DETACH, nullptr);
    }
    // The entry point may have loaded the module again.
    if (m->refs == 0) destroy(m);
    return TRUE;
}

FARPROC proc_address(HMODULE h, LPCSTR name) {
    std::lock_guard lock(loader().m);
    // A null handle means the program here, and FindModule() has set the error when it returns
    // null.
    Module *m = plat::detail::FindModule(h);
    if (!m) return nullptr;
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A value below 0x10000 is an ordinal carried in the pointer, not an address, so this test
    // must come before `name` is used as a string.
    if (IS_INTRESOURCE(name)) {
        WORD ordinal = LOWORD(reinterpret_cast<uintptr_t>(name));
        auto *table = static_cast<const plat::OrdinalExport *>(own_symbol(m, "plat_ordinal_exports"));
        // The table ends at an entry with ordinal 0, so ordinal 0 itself can never be found. The
        // bound stops the scan after 65536 entries if no end mark turns up.
        for (size_t i = 0; ordinal && table && table[i].ordinal && i < 0x10000; ++i)
            if (table[i].ordinal == ordinal && table[i].proc) return table[i].proc;
    } else if (void *p = own_symbol(m, name)) {
        return reinterpret_cast<FARPROC>(p);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

// ".DLL" for a final name without an extension; a final '.' stands for
// "no extension" and is dropped.
std::string with_default_extension(std::string s) {
    // Only dots after the last slash count: "/a.b/c" becomes "/a.b/c.DLL", "c.drv" stays as it is
    // and "c." becomes "c".
    size_t slash = s.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (s.size() > base && s.back() == '.') {
        s.pop_back();
        return s;
    }
    if (s.find('.', base) == std::string::npos) s += ".DLL";
    return s;
}

// Empty when the address lies in no loaded object; ResolveFile() then leaves this folder out of
// its search.
std::string caller_folder(const void *caller) {
    link_map *lm;
    std::string path;
    if (!object_of(caller, lm, path)) return {};
    return folder_of(path);
}

// Both steps set the last error themselves, so a null result needs nothing added.
Module *load_by_name(LPCWSTR name, const void *caller, Load how, bool add_ext) {
    std::string path = plat::detail::ResolveFile(name, caller, add_ext);
    if (path.empty()) return nullptr;
    return load(path, how);
}

}  // namespace

namespace plat::detail {

// The resource functions take this same lock, so that a record cannot be destroyed while they read
// its entries.
std::recursive_mutex &LoaderLock() { return loader().m; }

Module *FindModule(HMODULE h) {
    Module *m = h ? reinterpret_cast<Module *>(h) : program_module();
    if (!live(m)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return m;
}

Module *ModuleOfEntry(const void *e) {
    for (Module *m : loader().modules) {
        if (m->entries.empty()) continue;
        auto *first = reinterpret_cast<const char *>(m->entries.data());
        auto *end = reinterpret_cast<const char *>(m->entries.data() + m->entries.size());
        auto *p = static_cast<const char *>(e);
        // A resource handle is the address of a ResEntry, checked here without being read. The
        // remainder test refuses pointers into the middle of an entry.
        if (p >= first && p < end && (p - first) % sizeof(ResEntry) == 0) return m;
    }
    return nullptr;
}

std::string ResolveFile(const char16_t *name, const void *caller, bool add_ext) {
    if (!name || !name[0] || IS_INTRESOURCE(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    if (plat::wnlen(name, MAX_PATH) >= MAX_PATH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    std::string s = plat::NativePath(name);
    if (add_ext) s = with_default_extension(s);
    std::string found;
    static const char kDriverRoot[] = "/SystemRoot/system32/spool/drivers/w32x86/";
    // A "/SystemRoot/" path is not looked up on disk as spelled: only the driver folder below it
    // has a meaning, and anything else stays not found.
    if (starts_with_nocase(s, "/SystemRoot/")) {
        // The printer driver folder is the folder of the driver module
        // asking; a version folder below it ("2\") names the same place.
        if (starts_with_nocase(s, kDriverRoot)) {
            std::string rest = s.substr(sizeof kDriverRoot - 1);
            size_t k = rest.find('/');
            // One leading folder is dropped, so "2/x.dll" becomes "x.dll". With two, as in
            // "a/2/x.dll", the slashes stay and the test below refuses the name.
            if (k != std::string::npos && rest.find('/', k + 1) == std::string::npos) rest = rest.substr(k + 1);
            std::string dir = caller_folder(caller);
            if (!dir.empty() && rest.find('/') == std::string::npos) found = find_entry(dir, rest, false);
        }
    } else if (s.find('/') != std::string::npos) {
        // resolve_path() walks from the root, so a relative path is first put behind the working
        // directory.
        if (s[0] != '/') {
            char cwd[PATH_MAX];
            if (getcwd(cwd, sizeof cwd)) s = join(cwd, s);
        }
        found = resolve_path(s);
    } else {
        // The order matters: a file beside the calling module hides one of the same name beside
        // the program, which in turn hides one in the platform's folder.
        std::string dirs[] = {caller_folder(caller), folder_of(program_path()), platform_folder()};
        for (const std::string &d : dirs) {
            if (d.empty()) continue;
            found = find_entry(d, s, false);
            if (!found.empty()) break;
        }
    }
    if (found.empty()) SetLastError(ERROR_MOD_NOT_FOUND);
    return found;
}

}  // namespace plat::detail

namespace plat {

HMODULE ModuleFromAddress(const void *address) {
    std::lock_guard lock(loader().m);
    link_map *lm;
    std::string path;
    if (object_of(address, lm, path)) {
        if (Module *m = find_by_link_map(lm)) return as_handle(m);
        // The program's record is made on first need, so it may not have been listed when the link
        // maps were searched.
        Module *prog = program_module();
        if (prog->lm == lm) return as_handle(prog);
        // A module asking from its static constructors, while it is being
        // loaded and its link map is not known yet.
        char *c = realpath(path.c_str(), nullptr);
        Module *m = c ? find_by_canon(c) : nullptr;
        free(c);
        if (m) return as_handle(m);
        // An object that the loader did not load gets a pinned record here, and later calls find
        // it by its link map.
        return as_handle(pinned_record(lm, path, false));
    }
    // Resource bytes of a data module.
    for (Module *m : loader().modules) {
        auto *p = static_cast<const uint8_t *>(address);
        if (!m->res.empty() && p >= m->res.data() && p < m->res.data() + m->res.size()) return as_handle(m);
    }
    return nullptr;
}

// Apart from the encoding only the separators change: "\SystemRoot\x" becomes "/SystemRoot/x", the
// form ResolveFile() tests for.
std::string NativePath(std::u16string_view path) {
    std::string s = to_utf8(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::u16string PlatformPath(std::string_view native) {
    std::u16string s = to_u16(native);
    std::replace(s.begin(), s.end(), u'/', u'\\');
    return s;
}

}  // namespace plat

extern "C" {

// The entry points below must not be inlined: the caller's address picks
// the folder a bare file name is looked for in.

__attribute__((noinline)) HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    // The return address has to be taken in the exported function; inside load_by_name() it would
    // point into the platform itself.
    return as_handle(load_by_name(lpLibFileName, __builtin_return_address(0), Load::code, true));
}

__attribute__((noinline)) HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
    const DWORD data = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE;
    // Unsupported flags are refused rather than ignored.
    if (hFile || (dwFlags & ~(data | DONT_RESOLVE_DLL_REFERENCES))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A data flag wins over DONT_RESOLVE_DLL_REFERENCES when both are given.
    Load how = (dwFlags & data) ? Load::data : (dwFlags & DONT_RESOLVE_DLL_REFERENCES) ? Load::code_raw : Load::code;
    return as_handle(load_by_name(lpLibFileName, __builtin_return_address(0), how, true));
}

BOOL FreeLibrary(HMODULE hLibModule) { return release(hLibModule); }

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) { return proc_address(hModule, lpProcName); }

// No reference is added, so the handle lasts only as long as the loads that others hold, and the
// caller must not free it.
__attribute__((noinline)) HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
    std::lock_guard lock(loader().m);
    if (!lpModuleName) return as_handle(program_module());
    if (IS_INTRESOURCE(lpModuleName) || plat::wnlen(lpModuleName, MAX_PATH) >= MAX_PATH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string s = with_default_extension(plat::NativePath(lpModuleName));
    // A bare name is matched against the loaded modules without looking at the disk, and the
    // earliest record wins: "foo" becomes "foo.DLL" and matches "/x/foo.dll".
    if (s.find('/') == std::string::npos) {
        std::u16string want = plat::to_u16(s);
        for (Module *m : loader().modules) {
            // If the path has no slash, rfind gives npos and npos + 1 wraps to 0, which takes the
            // whole path.
            std::string base = m->path.substr(m->path.rfind('/') + 1);
            if (plat::wicmp(plat::to_u16(base).c_str(), want.c_str()) == 0) return as_handle(m);
        }
    } else {
        std::string path = plat::detail::ResolveFile(lpModuleName, __builtin_return_address(0), true);
        char *c = path.empty() ? nullptr : realpath(path.c_str(), nullptr);
        Module *m = c ? find_by_canon(c) : nullptr;
        free(c);
        if (m) return as_handle(m);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    std::u16string path;
    {
        std::lock_guard lock(loader().m);
        Module *m = plat::detail::FindModule(hModule);
        if (!m) return 0;
        // The path is copied under the lock, because another thread may free the module once it is
        // released.
        path = plat::PlatformPath(m->path);
    }
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    size_t n = plat::wcopy(lpFilename, nSize, path.c_str());
    // A short count means the path did not fit; the result is then nSize with the last error set,
    // not the number of units copied.
    if (n < path.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    return static_cast<DWORD>(n);
}

__attribute__((noinline)) HANDLE EngLoadImage(LPWSTR pwszDriver) {
    // The name is taken as given, with no ".DLL" added, but the entry point runs as it does for
    // LoadLibraryW().
    return as_handle(load_by_name(pwszDriver, __builtin_return_address(0), Load::code, false));
}

PVOID EngFindImageProcAddress(HANDLE hModule, LPSTR lpProcName) {
    // Stricter than GetProcAddress(): a null handle does not stand for the program, and ordinals
    // are refused.
    if (!hModule || !lpProcName || IS_INTRESOURCE(lpProcName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<PVOID>(proc_address(static_cast<HMODULE>(hModule), lpProcName));
}

void EngUnloadImage(HANDLE hModule) { release(static_cast<HMODULE>(hModule)); }

__attribute__((noinline)) HANDLE EngLoadModule(LPWSTR pwsz) {
    return as_handle(load_by_name(pwsz, __builtin_return_address(0), Load::any_file, false));
}

PVOID EngMapModule(HANDLE h, PULONG pSize) {
    std::lock_guard lock(loader().m);
    Module *m = h ? plat::detail::FindModule(static_cast<HMODULE>(h)) : nullptr;
    if (!m || !pSize) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The first call maps the file and the record keeps the view, so later calls return the same
    // address until the last reference goes.
    if (!m->map) {
        static const uint8_t empty = 0;
        int fd = open(m->path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        // The size is handed back as a 32-bit value, so a larger file is refused rather than
        // reported with a truncated size.
        if (fd < 0 || fstat(fd, &st) != 0 || st.st_size > 0xffffffffLL) {
            if (fd >= 0) close(fd);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        if (st.st_size == 0) {
            // mmap rejects a length of zero, and null would mean failure, so an empty file gets
            // the address of a static byte. map_size stays 0, which keeps unmap() from passing
            // that byte to munmap.
            m->map = const_cast<uint8_t *>(&empty);
        } else {
            void *p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                close(fd);
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            m->map = p;
            m->map_size = static_cast<size_t>(st.st_size);
        }
        // The mapping outlives the descriptor, which is not needed any more.
        close(fd);
    }
    *pSize = static_cast<ULONG>(m->map_size);
    return m->map;
}

void EngFreeModule(HANDLE h) { release(static_cast<HMODULE>(h)); }

}  // extern "C"
