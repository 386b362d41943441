// Printers, printer data and jobs over the store's registry.
#include "plat/spooler.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "plat/base.h"

namespace {

using plat::spooler::PrinterDefinition;

constexpr char16_t kPrintKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print";
constexpr char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
constexpr char16_t kDataKey[] = u"PrinterDriverData";
constexpr uintptr_t kPrinterTag = 0x01000000;
constexpr size_t kMaxName = 220;
constexpr size_t kMaxDevmode = 0x10000;
// Printer data holds the model's values, the largest of which (the overlay
// list) is held to 1 MiB where it is made.  Each read of one value reads
// the printer's data whole, many times in every job: a value no model data
// comes near, or data growing past half again that value, is refused where
// it is stored.  That leaves room for the overlay list, 1024 user papers
// (188 bytes each) and the settings, and keeps the key file of full
// printer data, with its names and headers, well under the largest key
// file the registry remembers between reads (a quarter of its 8 MiB):
// data at that limit would be read whole at every read.
constexpr DWORD kMaxDataValue = 1u << 20;
constexpr uint64_t kMaxData = 3u << 19;

// An open registry key, closed with its scope.
struct Key {
    HKEY h = nullptr;
    ~Key() {
        if (h) RegCloseKey(h);
    }
};

std::u16string key_path(std::u16string_view name) {
    std::u16string out(kPrintersKey);
    out += u'\\';
    for (char16_t c : name) out += c == u'\\' ? u',' : c;
    return out;
}

bool read_value(HKEY k, const char16_t *name, DWORD &type, std::string &data) {
    for (int tries = 0; tries < 4; ++tries) {
        DWORD size = 0;
        if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &size) != 0) return false;
        data.resize(size);
        LONG e = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size);
        if (e == 0) {
            data.resize(size);
            return true;
        }
        if (e != static_cast<LONG>(ERROR_MORE_DATA)) return false;
    }
    return false;
}

// A stored string: UTF-16 up to its first NUL, bounded by the value's size.
std::u16string sz_of(DWORD type, const std::string &data) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    std::u16string out;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8));
        if (!c) break;
        out += c;
    }
    return out;
}

std::u16string read_sz(HKEY k, const char16_t *name) {
    DWORD type = 0;
    std::string data;
    return read_value(k, name, type, data) ? sz_of(type, data) : std::u16string();
}

LONG write_sz(HKEY k, const char16_t *name, std::u16string_view s) {
    std::u16string v(s);
    return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(v.c_str()),
                          static_cast<DWORD>((v.size() + 1) * sizeof(char16_t)));
}

std::vector<std::string> multi_sz_of(DWORD type, const std::string &data) {
    std::vector<std::string> out;
    if (type != REG_MULTI_SZ) return out;
    std::u16string cur;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8));
        if (c) {
            cur += c;
            continue;
        }
        if (cur.empty()) break;
        out.push_back(plat::to_utf8(cur));
        cur.clear();
    }
    if (!cur.empty()) out.push_back(plat::to_utf8(cur));
    return out;
}

bool valid_name(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxName) return false;
    for (char16_t c : name)
        if (c < 0x20 || c == u',' || c == u'!') return false;
    return true;
}

// A DEVMODE whose own size words cover exactly its bytes.
bool valid_devmode(const std::vector<BYTE> &dm) {
    if (dm.empty()) return true;
    if (dm.size() < offsetof(DEVMODEW, dmFields) || dm.size() > kMaxDevmode) return false;
    WORD size, extra;
    memcpy(&size, dm.data() + offsetof(DEVMODEW, dmSize), 2);
    memcpy(&extra, dm.data() + offsetof(DEVMODEW, dmDriverExtra), 2);
    return size >= offsetof(DEVMODEW, dmFields) && static_cast<size_t>(size) + extra == dm.size();
}

bool read_definition(std::u16string_view name, PrinterDefinition &def) {
    Key k;
    if (name.empty() || !valid_name(name) ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path(name).c_str(), 0, KEY_READ, &k.h) != 0) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    // One read of the key: the definition is one write, and so is seen
    // whole.
    enum { kName, kDriver, kFolder, kFile, kConfig, kPort, kComment, kLocation, kAdmins, kDevmode };
    std::vector<plat::store::RegValue> values = {
        {u"Name", REG_NONE, {}},    {u"Printer Driver", REG_NONE, {}}, {u"Driver Folder", REG_NONE, {}},
        {u"Driver File", REG_NONE, {}}, {u"Config File", REG_NONE, {}},    {u"Port", REG_NONE, {}},
        {u"Comment", REG_NONE, {}}, {u"Location", REG_NONE, {}},       {u"Administrators", REG_NONE, {}},
        {u"Default DevMode", REG_NONE, {}},
    };
    if (plat::store::RegQueryValues(k.h, values) != 0) values.assign(values.size(), {});
    auto sz = [&](int i) { return sz_of(values[i].type, values[i].data); };
    def = PrinterDefinition{};
    def.name = sz(kName);
    if (def.name.empty()) def.name = name;
    def.driver_name = sz(kDriver);
    def.driver_folder = plat::to_utf8(sz(kFolder));
    def.driver_file = sz(kFile);
    def.config_file = sz(kConfig);
    def.port = sz(kPort);
    def.comment = sz(kComment);
    def.location = sz(kLocation);
    def.administrators = multi_sz_of(values[kAdmins].type, values[kAdmins].data);
    if (values[kDevmode].type == REG_BINARY) {
        def.devmode.assign(values[kDevmode].data.begin(), values[kDevmode].data.end());
        if (!valid_devmode(def.devmode)) def.devmode.clear();  // stored bytes are not trusted
    }
    return true;
}

// ---------------------------------------------------------------------------
// Handles and jobs.

// An output file whose lock a job of this process holds, and the thread
// that started that job.
struct HeldOutput {
    dev_t dev = 0;
    ino_t ino = 0;
    std::thread::id starter;
    bool operator==(const HeldOutput &) const = default;
};

struct Job {
    DWORD id = 0;
    int fd = -1;
    std::string path;     // the job's file once it is whole
    std::string writing;  // the file written until then
    bool spool_file = false;
    uint64_t written = 0;
    long long fail_after = -1;
    DWORD failed = ERROR_SUCCESS;  // the error of the first write that lost bytes
    std::optional<HeldOutput> held;  // the output file's lock
};

struct Printer {
    std::u16string name;
    DWORD access = 0;
    std::optional<Job> job;
};

std::mutex g_mutex;
std::unordered_map<uint32_t, Printer> g_printers;
std::vector<HeldOutput> g_held_outputs;
uint32_t g_next = 1;
std::atomic<long long> g_fail_after{-1};
std::atomic<bool> g_fail_set{false};

uint32_t printer_id(HANDLE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    return (v & ~static_cast<uintptr_t>(0x00ffffff)) == kPrinterTag ? static_cast<uint32_t>(v & 0x00ffffff) : 0;
}

// Runs f on the handle's record under the table lock; false (and
// ERROR_INVALID_HANDLE) when the handle is not open.
template <typename F>
bool with_printer(HANDLE h, F &&f) {
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = g_printers.find(printer_id(h));
    if (it == g_printers.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    f(it->second);
    return true;
}

// Takes the open job off the handle; false with ERROR_SPL_NO_STARTDOC when
// there is none (ERROR_INVALID_HANDLE when the handle is not open).
bool take_job(HANDLE h, Job &out) {
    std::optional<Job> job;
    if (!with_printer(h, [&](Printer &p) {
            job = p.job;
            p.job.reset();
        }))
        return false;
    if (!job) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return false;
    }
    out = *job;
    return true;
}

// The printer name behind a handle opened for administering; otherwise
// the error code to return (ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED).
DWORD admin_printer_name(HANDLE h, std::u16string &name) {
    DWORD access = 0;
    if (!with_printer(h, [&](Printer &p) {
            name = p.name;
            access = p.access;
        }))
        return ERROR_INVALID_HANDLE;
    return access & PRINTER_ACCESS_ADMINISTER ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

bool is_admin(const PrinterDefinition &def) {
    std::string user = plat::spooler::CurrentUser();
    if (user.empty()) return false;
    for (const std::string &a : def.administrators)
        if (a == user) return true;
    return false;
}

DWORD map_access(DWORD access, bool admin) {
    DWORD out = access & (PRINTER_ALL_ACCESS | WRITE_DAC | WRITE_OWNER);
    if (access & GENERIC_READ) out |= PRINTER_READ;
    if (access & GENERIC_WRITE) out |= PRINTER_WRITE;
    if (access & GENERIC_EXECUTE) out |= PRINTER_EXECUTE;
    if (access & GENERIC_ALL) out |= PRINTER_ALL_ACCESS;
    if (access & MAXIMUM_ALLOWED) out |= admin ? PRINTER_ALL_ACCESS : PRINTER_READ;
    return out;
}

// A port that is a device, not a file: "LPT1:", "COM2:", "FILE:", "NUL".
bool is_device_port(std::u16string_view port) {
    if (port.empty()) return true;
    if (port.size() == 3 && plat::wnicmp(port.data(), u"NUL", 3) == 0) return true;
    return port.back() == u':' && port.find_first_of(u"\\/") == std::u16string_view::npos;
}

long long fail_limit() {
    if (g_fail_set) return g_fail_after;
    const char *v = getenv("OV910_SPOOL_FAIL_AFTER");
    if (!v || !*v) return -1;
    char *end = nullptr;
    long long n = strtoll(v, &end, 10);
    return end && *end == 0 && n >= 0 ? n : -1;
}

// Jobs on one output file go one after another, as a spooler's queue sends
// them to a port: each holds the file's lock from its start to its end and
// empties the file only once it has it, so the file always holds one whole
// job.  A job started on the thread whose own job holds the file would wait
// for itself: it is refused (ERROR_INVALID_PRINTER_STATE).  A file that
// takes no lock is written unguarded.
bool take_output(Job &job) {
    struct stat st;
    if (fstat(job.fd, &st) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const HeldOutput held{st.st_dev, st.st_ino, std::this_thread::get_id()};
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        if (std::find(g_held_outputs.begin(), g_held_outputs.end(), held) != g_held_outputs.end()) {
            SetLastError(ERROR_INVALID_PRINTER_STATE);
            return false;
        }
    }
    int e = flock(job.fd, LOCK_EX | LOCK_NB);
    if (e != 0 && errno == EWOULDBLOCK) {
        // The job printing there may need the store's lock before it ends
        // (and everything else that stores state would wait with us): a
        // caller holding it waits without it.
        plat::store::LockYield yield;
        while ((e = flock(job.fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
    }
    if (e == 0) {
        std::lock_guard<std::mutex> guard(g_mutex);
        g_held_outputs.push_back(held);
        job.held = held;
    }
    if (S_ISREG(st.st_mode) && ftruncate(job.fd, 0) != 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

// Closes a job's file, letting go of its output; whether the close
// succeeded.
bool close_job_file(const Job &job) {
    if (job.held) {
        {
            std::lock_guard<std::mutex> guard(g_mutex);
            auto it = std::find(g_held_outputs.begin(), g_held_outputs.end(), *job.held);
            if (it != g_held_outputs.end()) g_held_outputs.erase(it);
        }
        // A child made by fork during the job shares its descriptor, and
        // the lock with it: the file is free with the job's end, not only
        // once every copy of the descriptor is closed.
        flock(job.fd, LOCK_UN);
    }
    return close(job.fd) == 0;
}

BOOL write_job(HANDLE h, const void *data, DWORD size, LPDWORD written) {
    if (written) *written = 0;
    int fd = -1;
    uint64_t so_far = 0;
    long long limit = -1;
    bool have_job = false;
    if (!with_printer(h, [&](Printer &p) {
            if (!p.job) return;
            have_job = true;
            fd = p.job->fd;
            so_far = p.job->written;
            limit = p.job->fail_after;
        }))
        return FALSE;
    if (!have_job) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return FALSE;
    }
    if (!data && size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD allowed = size;
    if (limit >= 0)
        allowed = static_cast<uint64_t>(limit) <= so_far
                      ? 0
                      : static_cast<DWORD>(std::min<uint64_t>(size, static_cast<uint64_t>(limit) - so_far));
    DWORD done = 0;
    DWORD error = allowed < size ? ERROR_DISK_FULL : ERROR_SUCCESS;
    while (done < allowed) {
        ssize_t n = write(fd, static_cast<const char *>(data) + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
            break;
        }
        done += static_cast<DWORD>(n);
    }
    with_printer(h, [&](Printer &p) {
        if (!p.job || p.job->fd != fd) return;
        p.job->written += done;
        if (error && !p.job->failed) p.job->failed = error;
    });
    if (written) *written = done;
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

std::string last_job_record() { return plat::store::SpoolFolder() + "/LASTJOB"; }

// A spool file is written under a name that says it is not whole yet, and
// takes the job's name only at the job's end: a job cut off (its process
// killed) leaves nothing that looks like a job, and the next process that
// prints removes what it left.
constexpr char kPartial[] = ".part";

// The highest job id among the spool files in the spool folder, whole or
// being written; 0 when there is none.
uint32_t highest_spool_id() {
    uint32_t highest = 0;
    DIR *d = opendir(plat::store::SpoolFolder().c_str());
    if (!d) return 0;
    while (dirent *e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name.ends_with(kPartial)) name.remove_suffix(sizeof kPartial - 1);
        if (!name.ends_with(".SPL")) continue;
        name.remove_suffix(4);
        uint32_t id = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (error == std::errc() && end == name.data() + name.size() && id <= 0x7fffffffu)
            highest = std::max(highest, id);
    }
    closedir(d);
    return highest;
}

// Ends a job's file: a spool file takes its name.  false (last error set)
// when its bytes may not all have reached it: a write that lost bytes left
// a hole or a cut end, so such a spool file never becomes a job.
bool finish_job(const Job &job) {
    bool ok = close_job_file(job) && !job.failed;
    if (ok && job.writing != job.path && rename(job.writing.c_str(), job.path.c_str()) != 0) ok = false;
    if (!ok) {
        if (job.spool_file) unlink(job.writing.c_str());
        SetLastError(job.failed ? job.failed : ERROR_WRITE_FAULT);
    }
    if (job.spool_file) plat::store::DisownFile(job.writing);
    return ok;
}

// The record of the jobs of a program and the processes it starts, when
// it keeps one of its own (RecordOwnJobs); empty otherwise.
std::string own_job_record() {
    const char *r = getenv("OV910_JOB_RECORD");
    return r && *r ? std::string(r) : std::string();
}

// Names the job in the record of a program's own jobs.  The record is
// rewritten where it is and never made anew: the program that made it
// removes it at its exit, and one its killed maker left goes as an
// orphan's, so a process that program started (its journal player) must
// not bring it back, listed by nobody.  Only its maker reads it, once the
// jobs it waits for have ended.
void record_own_job(const std::string &record, const std::string &path) {
    int fd = open(record.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0) {
        for (size_t done = 0; done < path.size();) {
            ssize_t n = write(fd, path.data() + done, path.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    close(fd);
}

// The bytes of a key's values, and of the value `name` among them.
void data_sizes(HKEY k, const char16_t *name, uint64_t &total, uint64_t &named) {
    WCHAR value[16384];
    for (DWORD i = 0;; ++i) {
        DWORD chars = 16384, size = 0;
        if (RegEnumValueW(k, i, value, &chars, nullptr, nullptr, nullptr, &size) != 0) break;
        total += size;
        if (plat::wicmp(value, name) == 0) named = size;
    }
}

// The old spooler reported a printer-data failure both ways: as the result
// and as the thread's last error, which callers pass on.
DWORD with_last_error(DWORD e) {
    if (e) SetLastError(e);
    return e;
}

}  // namespace

namespace plat::spooler {

std::string CurrentUser() {
    if (const char *u = getenv("OV910_USER"); u && *u) return u;
    char buf[1024];
    passwd pw;
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
    if (const char *u = getenv("USER"); u && *u) return u;
    return {};
}

bool DefinePrinter(const PrinterDefinition &def) {
    if (!valid_name(def.name)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    if (!valid_devmode(def.devmode) || def.driver_file.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    auto sz = [](std::u16string_view text) {
        std::u16string v(text);
        return std::string(reinterpret_cast<const char *>(v.c_str()), (v.size() + 1) * sizeof(char16_t));
    };
    std::u16string admins;
    for (const std::string &a : def.administrators) {
        if (a.empty()) continue;
        admins += plat::to_u16(a);
        admins += u'\0';
    }
    admins += u'\0';
    std::vector<plat::store::RegValue> values = {
        {u"Name", REG_SZ, sz(def.name)},
        {u"Printer Driver", REG_SZ, sz(def.driver_name)},
        {u"Driver Folder", REG_SZ, sz(plat::to_u16(def.driver_folder))},
        {u"Driver File", REG_SZ, sz(def.driver_file)},
        {u"Config File", REG_SZ, sz(def.config_file)},
        {u"Port", REG_SZ, sz(def.port)},
        {u"Comment", REG_SZ, sz(def.comment)},
        {u"Location", REG_SZ, sz(def.location)},
        {u"Administrators", REG_MULTI_SZ,
         std::string(reinterpret_cast<const char *>(admins.data()), admins.size() * sizeof(char16_t))},
    };
    if (!def.devmode.empty())
        values.push_back({u"Default DevMode", REG_BINARY, std::string(def.devmode.begin(), def.devmode.end())});

    // The whole definition is one write: other processes see the old one
    // or the new one.
    plat::store::Lock lock;
    Key k, data, print;
    LONG e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path(def.name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &k.h, nullptr);
    if (!e) e = plat::store::RegSetValues(k.h, values, true);
    if (!e) e = RegCreateKeyExW(k.h, kDataKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &data.h, nullptr);
    if (!e) e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPrintKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &print.h, nullptr);
    if (!e) e = write_sz(print.h, u"DriverDirectory", plat::to_u16(def.driver_folder));
    if (e) {
        SetLastError(static_cast<DWORD>(e));
        return false;
    }
    return true;
}

bool RemovePrinter(std::u16string_view name) {
    if (!valid_name(name)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    plat::store::Lock lock;
    LONG e = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_path(name).c_str());
    if (e) {
        SetLastError(e == static_cast<LONG>(ERROR_FILE_NOT_FOUND) ? ERROR_INVALID_PRINTER_NAME : static_cast<DWORD>(e));
        return false;
    }
    return true;
}

bool GetPrinterDefinition(std::u16string_view name, PrinterDefinition &out) {
    plat::store::Lock lock;
    return read_definition(name, out);
}

std::vector<std::u16string> ListPrinters() {
    std::vector<std::u16string> out;
    Key k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &k.h) != 0) return out;
    WCHAR name[256];
    for (DWORD i = 0;; ++i) {
        DWORD n = 256;
        LONG e = RegEnumKeyExW(k.h, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (e == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
        if (e) continue;
        Key p;
        if (RegOpenKeyExW(k.h, name, 0, KEY_READ, &p.h) != 0) continue;
        std::u16string stored = read_sz(p.h, u"Name");
        out.push_back(stored.empty() ? std::u16string(name) : stored);
    }
    return out;
}

std::string LastJobFile() {
    const std::string own = own_job_record();
    std::string path;
    if (!plat::store::ReadWholeFile(own.empty() ? last_job_record() : own, path, 4096)) return {};
    return path;
}

bool RecordOwnJobs() {
    if (!own_job_record().empty()) return true;
    const std::string folder = plat::store::SpoolFolder();
    if (folder.empty()) return false;
    static std::string record;
    record = folder + "/OWNJOB-XXXXXX";
    int fd = mkstemp(record.data());
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    close(fd);
    plat::store::OwnFile(record);
    setenv("OV910_JOB_RECORD", record.c_str(), 1);
    atexit([] {
        unlink(record.c_str());
        plat::store::DisownFile(record);
    });
    return true;
}

std::string JobFile(HANDLE printer) {
    std::string path;
    with_printer(printer, [&](Printer &p) {
        if (p.job) path = p.job->writing;
    });
    return path;
}

void SetWriteFailureAfter(long long bytes) {
    g_fail_after = bytes < 0 ? -1 : bytes;
    g_fail_set = bytes >= 0;
}

}  // namespace plat::spooler

extern "C" {

BOOL OpenPrinterW(LPCWSTR name, HANDLE *printer, const PRINTER_DEFAULTSW *defaults) {
    if (!printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *printer = nullptr;
    PrinterDefinition def;
    if (!name || !plat::spooler::GetPrinterDefinition(name, def)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    bool admin = is_admin(def);
    DWORD access = map_access(defaults ? defaults->DesiredAccess : 0, admin);
    if ((access & (PRINTER_ACCESS_ADMINISTER | WRITE_DAC | WRITE_OWNER | DELETE)) && !admin) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_mutex);
    uint32_t id;
    do {
        id = g_next;
        g_next = g_next >= 0x00ffffff ? 1 : g_next + 1;
    } while (g_printers.count(id));
    g_printers[id] = Printer{def.name, access | PRINTER_ACCESS_USE, std::nullopt};
    *printer = reinterpret_cast<HANDLE>(kPrinterTag | id);
    return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
    std::optional<Job> job;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        auto it = g_printers.find(printer_id(printer));
        if (it == g_printers.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        job = it->second.job;
        g_printers.erase(it);
    }
    if (job) finish_job(*job);  // an unfinished job ends with the handle
    return TRUE;
}

BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buf, DWORD size, LPDWORD needed) {
    std::u16string name;
    DWORD jobs = 0;
    if (!with_printer(printer, [&](Printer &p) { name = p.name; }))
        return FALSE;
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!needed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PrinterDefinition def;
    if (!plat::spooler::GetPrinterDefinition(name, def)) return FALSE;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        for (const auto &[id, p] : g_printers)
            if (p.job && plat::wicmp(p.name.c_str(), name.c_str()) == 0) ++jobs;
    }

    const std::u16string *strings[] = {&def.name, &def.port, &def.driver_name, &def.comment, &def.location};
    static const std::u16string empty, processor = u"WinPrint", datatype = u"RAW";
    size_t dm_offset = (sizeof(PRINTER_INFO_2W) + 7) & ~size_t{7};
    size_t text_offset = dm_offset + def.devmode.size();
    text_offset = (text_offset + 1) & ~size_t{1};
    size_t total = text_offset;
    for (const auto *s : strings) total += (s->size() + 1) * sizeof(WCHAR);
    total += (empty.size() + 1) * sizeof(WCHAR) + (processor.size() + 1) * sizeof(WCHAR) +
             (datatype.size() + 1) * sizeof(WCHAR);
    *needed = static_cast<DWORD>(total);
    if (!buf || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    size_t at = text_offset;
    auto place = [&](const std::u16string &s) {
        LPWSTR p = reinterpret_cast<LPWSTR>(buf + at);
        memcpy(buf + at, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
        at += (s.size() + 1) * sizeof(WCHAR);
        return p;
    };
    PRINTER_INFO_2W info{};
    info.pPrinterName = place(def.name);
    info.pPortName = place(def.port);
    info.pDriverName = place(def.driver_name);
    info.pComment = place(def.comment);
    info.pLocation = place(def.location);
    info.pShareName = place(empty);
    info.pSepFile = info.pShareName;
    info.pParameters = info.pShareName;
    info.pPrintProcessor = place(processor);
    info.pDatatype = place(datatype);
    if (!def.devmode.empty()) {
        memcpy(buf + dm_offset, def.devmode.data(), def.devmode.size());
        info.pDevMode = reinterpret_cast<DEVMODEW *>(buf + dm_offset);
    }
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    info.Priority = 1;
    info.cJobs = jobs;
    memcpy(buf, &info, sizeof info);
    return TRUE;
}

DWORD GetPrinterDataW(HANDLE printer, LPCWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
    return with_last_error([&]() -> DWORD {
        std::u16string printer_name;
        if (!with_printer(printer, [&](Printer &p) { printer_name = p.name; })) return ERROR_INVALID_HANDLE;
        if (!needed) return ERROR_INVALID_PARAMETER;
        *needed = 0;
        Key k;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (key_path(printer_name) + u"\\" + kDataKey).c_str(), 0, KEY_READ,
                          &k.h) != 0)
            return ERROR_FILE_NOT_FOUND;
        DWORD have = 0;
        LONG e = RegQueryValueExW(k.h, name, nullptr, type, nullptr, &have);
        if (e) return static_cast<DWORD>(e);
        *needed = have;
        if (!data || size < have) return ERROR_MORE_DATA;
        DWORD got = size;
        e = RegQueryValueExW(k.h, name, nullptr, type, data, &got);
        *needed = got;
        return static_cast<DWORD>(e);
    }());
}

DWORD SetPrinterDataW(HANDLE printer, LPCWSTR name, DWORD type, const BYTE *data, DWORD size) {
    return with_last_error([&]() -> DWORD {
        std::u16string printer_name;
        if (DWORD e = admin_printer_name(printer, printer_name)) return e;
        if (!name || (!data && size)) return ERROR_INVALID_PARAMETER;
        Key printer_key, k;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path(printer_name).c_str(), 0, KEY_ALL_ACCESS, &printer_key.h) != 0)
            return ERROR_INVALID_PRINTER_NAME;
        if (size > kMaxDataValue) return ERROR_INVALID_PARAMETER;
        plat::store::Lock lock;
        LONG e = RegCreateKeyExW(printer_key.h, kDataKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr);
        if (e) return static_cast<DWORD>(e);
        uint64_t total = 0, replaced = 0;
        data_sizes(k.h, name, total, replaced);
        if (size > replaced && total - replaced + size > kMaxData) return ERROR_INVALID_PARAMETER;
        return static_cast<DWORD>(RegSetValueExW(k.h, name, 0, type, data, size));
    }());
}

DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR name) {
    std::u16string printer_name;
    if (DWORD e = admin_printer_name(printer, printer_name)) return e;
    Key k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (key_path(printer_name) + u"\\" + kDataKey).c_str(), 0, KEY_ALL_ACCESS,
                      &k.h) != 0)
        return ERROR_FILE_NOT_FOUND;
    return static_cast<DWORD>(RegDeleteValueW(k.h, name));
}

DWORD EngGetPrinterData(HANDLE printer, LPCWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
    return GetPrinterDataW(printer, name, type, data, size, needed);
}

DWORD EngSetPrinterData(HANDLE printer, LPCWSTR name, DWORD type, const BYTE *data, DWORD size) {
    return SetPrinterDataW(printer, name, type, data, size);
}

BOOL GetPrinterDriverDirectoryW(LPCWSTR, LPCWSTR, DWORD level, LPBYTE buf, DWORD size, LPDWORD needed) {
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!needed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Key k;
    std::u16string folder;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintKey, 0, KEY_READ, &k.h) == 0) folder = read_sz(k.h, u"DriverDirectory");
    if (folder.empty()) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    for (char16_t &c : folder)
        if (c == u'/') c = u'\\';
    DWORD bytes = static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR));
    *needed = bytes;
    if (!buf || size < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(buf, folder.c_str(), bytes);
    return TRUE;
}

DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE doc_info) {
    std::u16string name;
    bool busy = false;
    if (!with_printer(printer, [&](Printer &p) {
            name = p.name;
            busy = p.job.has_value();
        }))
        return 0;
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    if (!doc_info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (busy) {
        SetLastError(ERROR_INVALID_PRINTER_STATE);
        return 0;
    }
    DOC_INFO_1W info;
    memcpy(&info, doc_info, sizeof info);
    if (info.pDatatype && info.pDatatype[0] && plat::wicmp(info.pDatatype, u"RAW") != 0) {
        SetLastError(ERROR_INVALID_DATATYPE);
        return 0;
    }
    PrinterDefinition def;
    if (!plat::spooler::GetPrinterDefinition(name, def)) return 0;
    plat::store::RemoveOrphanFiles();

    Job job;
    std::u16string output = info.pOutputFile ? std::u16string(info.pOutputFile) : std::u16string();
    if (is_device_port(output)) output = is_device_port(def.port) ? std::u16string() : def.port;
    // A spool file left from an earlier numbering is never reused: the
    // job takes the next id above every spool file there is (the counter
    // may have been lost while many jobs were kept).
    uint32_t above = 0;
    for (int tries = 0; tries < 100; ++tries) {
        job.id = plat::store::NextCounter("jobid", above);
        if (!job.id) return 0;
        if (!output.empty()) break;
        char file[32];
        snprintf(file, sizeof file, "/%05u.SPL", static_cast<unsigned>(job.id));
        job.path = plat::store::SpoolFolder() + file;
        job.writing = job.path + kPartial;
        job.spool_file = true;
        struct stat st;
        if (lstat(job.path.c_str(), &st) != 0) {
            job.fd = open(job.writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (job.fd >= 0 || errno != EEXIST) break;
        }
        above = highest_spool_id();
        errno = EEXIST;
    }
    if (!output.empty()) {
        job.path = job.writing = plat::store::HostPath(output);
        if (job.path.empty()) return 0;
        job.fd = open(job.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    }
    if (job.fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : errno == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
        return 0;
    }
    if (!job.spool_file && !take_output(job)) {
        close_job_file(job);
        return 0;
    }
    if (job.spool_file) plat::store::OwnFile(job.writing);
    job.fail_after = fail_limit();
    plat::store::WriteFileAtomic(last_job_record(), job.path.data(), job.path.size());
    if (const std::string own = own_job_record(); !own.empty()) record_own_job(own, job.path);
    DWORD id = job.id;
    bool placed = false;
    with_printer(printer, [&](Printer &p) {
        if (!p.job) {
            p.job = job;
            placed = true;
        }
    });
    if (!placed) {
        close_job_file(job);
        if (job.spool_file) {
            unlink(job.writing.c_str());
            plat::store::DisownFile(job.writing);
        }
        SetLastError(ERROR_INVALID_PRINTER_STATE);
        return 0;
    }
    return id;
}

BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
    return write_job(printer, data, size, written);
}

BOOL EngWritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
    return write_job(printer, data, size, written);
}

BOOL EndDocPrinter(HANDLE printer) {
    Job job;
    if (!take_job(printer, job)) return FALSE;
    return finish_job(job) ? TRUE : FALSE;
}

BOOL AbortPrinter(HANDLE printer) {
    Job job;
    if (!take_job(printer, job)) return FALSE;
    close_job_file(job);
    if (job.spool_file) {
        unlink(job.writing.c_str());
        plat::store::DisownFile(job.writing);
    }
    return TRUE;
}

}  // extern "C"
