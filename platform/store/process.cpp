// Processes started from argument vectors with posix_spawn, their handles
// and waits, and the reaping of processes nobody waits for.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "plat/base.h"
#include "plat/process.h"
#include "plat/store.h"

// Starts programs with posix_spawn and follows them in one table guarded by a mutex and keyed by a
// small id. A handle is that id joined to a tag, not a pointer. Each start stores an entry and
// detaches a thread that blocks in waitpid, records the status and wakes the waiters; the wait and
// exit-code calls then just read the table. An entry goes once its process has ended and its
// handle is closed, whichever comes second.
extern char **environ;

namespace {

// Sits above the 24 bits that hold the id: child 5 gets the handle 0x0D000005.
constexpr uintptr_t kProcessTag = 0x0D000000;

// The status is the raw word from waitpid and means something only once ended is true.
struct Child {
    pid_t pid = 0;
    bool ended = false;
    int status = 0;
    bool open = true;  // its handle is open
};

// The mutex guards both the map and the next id. One condition variable serves all children, so
// every waiter tests its own condition again after a wake.
struct Table {
    std::mutex m;
    std::condition_variable changed;
    std::map<uint32_t, Child> children;
    uint32_t next = 1;
};

// A function-local static is initialised once even when several threads make the first call
// together.
Table &Children() {
    static Table *t = new Table;  // lives until exit: reapers may still run
    return *t;
}

// Returns 0 for a handle with another tag, which works because ids start at 1: 0x0D000005 gives 5,
// 0x03000005 gives 0.
uint32_t IdOf(HANDLE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    return (v & ~uintptr_t{0x00ffffff}) == kProcessTag ? static_cast<uint32_t>(v & 0x00ffffff) : 0;
}

// Takes the error number as an argument because posix_spawn returns it instead of setting errno.
DWORD FromErrno(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_FUNCTION;
    }
}

// Each child gets a thread that waits for it, so it never lingers as a
// zombie whether or not anyone waits on its handle.
void Reap(uint32_t id, pid_t pid) {
    int status = 0;
    // A signal can interrupt waitpid before the child ends, so EINTR means wait again. The table
    // lock is taken after this loop, or one long-running child would block every other call.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Table &t = Children();
    std::lock_guard lock(t.m);
    auto it = t.children.find(id);
    if (it != t.children.end()) {
        it->second.ended = true;
        it->second.status = status;
        // With the handle already closed nobody can ask for the status any more, so the entry goes
        // here; otherwise CloseProcess removes it.
        if (!it->second.open) t.children.erase(it);
    }
    t.changed.notify_all();
}

// The return value says whether the handle is a process handle at all; *result carries the outcome
// of the close.
bool CloseProcess(HANDLE h, BOOL *result) {
    uint32_t id = IdOf(h);
    if (!id) return false;
    Table &t = Children();
    std::lock_guard lock(t.m);
    auto it = t.children.find(id);
    if (it == t.children.end() || !it->second.open) {
        SetLastError(ERROR_INVALID_HANDLE);
        *result = FALSE;
        return true;
    }
    // Closing does not stop the process. A running child keeps its entry so that its reaper and
    // WaitForStartedProcesses still find it, while a second close fails on the cleared flag.
    it->second.open = false;
    if (it->second.ended) t.children.erase(it);
    *result = TRUE;
    return true;
}

void RegisterCloser() {
    static std::once_flag once;
    std::call_once(once, [] { plat::store::AddHandleCloser(CloseProcess); });
}

}  // namespace

namespace plat {

// Each outer round yields one argument. Quotes group blanks and are dropped, so a "b c" d\"e gives
// three arguments: a, then b c, then d"e. An empty pair of quotes gives an empty argument, and an
// unclosed quote runs to the end of the line.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> out;
    size_t i = 0, n = line.size();
    while (true) {
        while (i < n && (line[i] == u' ' || line[i] == u'\t')) ++i;
        if (i >= n) break;
        std::u16string arg;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            size_t slashes = 0;
            while (i < n && line[i] == u'\\') ++slashes, ++i;
            if (i < n && line[i] == u'"') {
                // Backslashes are special only before a quote: each pair becomes one, and an odd
                // one left over makes the quote literal. Three backslashes and a quote give one
                // backslash and a quote character.
                arg.append(slashes / 2, u'\\');
                if (slashes % 2) {
                    arg += u'"';
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(slashes, u'\\');
                // The run of backslashes may have stopped at a blank outside quotes; that blank
                // ends the argument and must not be added.
                if (i < n && (quoted || (line[i] != u' ' && line[i] != u'\t'))) arg += line[i++];
            }
        }
        out.push_back(std::move(arg));
    }
    return out;
}

// The file to run comes from program alone; args[0] is merely what the child sees as argv[0]. A
// negative showWindow means no window request.
BOOL StartProcess(const std::u16string &program, const std::vector<std::u16string> &args, int showWindow,
                  PROCESS_INFORMATION *info) {
    if (program.empty() || args.empty() || !info || program.find(u'\0') != std::u16string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *info = PROCESS_INFORMATION{};
    // A full path only: nothing is looked for in the current folder.
    bool absolute = program[0] == u'\\' || program[0] == u'/' || (program.size() > 2 && program[1] == u':');
    if (!absolute) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = store::HostPath(program);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::vector<std::string> argv8;
    for (const std::u16string &a : args) {
        // A NUL inside an argument would end the C string early and drop the rest unnoticed.
        if (a.find(u'\0') != std::u16string::npos) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        argv8.push_back(to_utf8(a));
    }
    // These pointers lead into the strings of argv8, so that vector must be complete before they
    // are taken and must outlive the spawn. The same holds for envp and env8.
    std::vector<char *> argv;
    for (std::string &a : argv8) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment, with the window request when there is one.
    std::vector<std::string> env8;
    // This process's own window request is left out, so the child gets the new one or none.
    for (char **e = environ; e && *e; ++e)
        if (std::string(*e).rfind("OV910_SHOW_WINDOW=", 0) != 0) env8.emplace_back(*e);
    if (showWindow >= 0) env8.push_back("OV910_SHOW_WINDOW=" + std::to_string(showWindow));
    std::vector<char *> envp;
    for (std::string &e : env8) envp.push_back(e.data());
    envp.push_back(nullptr);
    RegisterCloser();
    Table &t = Children();
    // Held from the spawn until the entry is stored, so WaitForStartedProcesses cannot miss a
    // child that already runs.
    std::unique_lock lock(t.m);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (rc != 0) {
        SetLastError(FromErrno(rc));
        return FALSE;
    }
    uint32_t id = t.next++;
    // Wraps inside the 24 bits a handle has room for and skips 0, which means no process.
    if (t.next > 0x00ffffff) t.next = 1;
    t.children[id] = Child{pid, false, 0, true};
    lock.unlock();
    // Started after the entry is stored, because the reaper looks the id up when the child ends.
    std::thread(Reap, id, pid).detach();
    info->hProcess = reinterpret_cast<HANDLE>(kProcessTag | id);
    info->dwProcessId = static_cast<DWORD>(pid);
    return TRUE;
}

// Counts children whose handles are closed as well, and those started during the wait. With no
// child running it returns TRUE at once; a time of 0 just checks.
BOOL WaitForStartedProcesses(DWORD milliseconds) {
    Table &t = Children();
    std::unique_lock lock(t.m);
    auto running = [&] {
        for (auto &[id, c] : t.children)
            if (!c.ended) return true;
        return false;
    };
    // INFINITE is the largest DWORD; taken as a duration it would run out after about 49.7 days.
    if (milliseconds == INFINITE) {
        t.changed.wait(lock, [&] { return !running(); });
        return TRUE;
    }
    return t.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return !running(); }) ? TRUE
                                                                                                          : FALSE;
}

}  // namespace plat

extern "C" {

BOOL CreateProcessW(LPCWSTR app, LPWSTR cmdLine, void *, void *, BOOL, DWORD, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info) {
    // The caller's environment block and folder are not offered: the
    // child runs with this process's.
    if (!app || !*app || environment || currentDirectory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::u16string> args = plat::SplitCommandLine(cmdLine ? std::u16string_view(cmdLine) : u"");
    // StartProcess refuses an empty argument list, so the program's path stands in as argv[0].
    if (args.empty()) args.emplace_back(app);
    int show = startup && (startup->dwFlags & STARTF_USESHOWWINDOW) ? startup->wShowWindow : -1;
    return plat::StartProcess(app, args, show, info);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    uint32_t id = IdOf(handle);
    Table &t = Children();
    std::unique_lock lock(t.m);
    auto it = t.children.find(id);
    if (!id || it == t.children.end() || !it->second.open) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // Looks the id up at every wake instead of keeping the iterator, since another thread may
    // close the handle and erase the entry meanwhile. A missing entry counts as ended, because
    // only ended children are erased.
    auto ended = [&] {
        auto c = t.children.find(id);
        return c == t.children.end() || c->second.ended;
    };
    if (milliseconds == INFINITE) {
        t.changed.wait(lock, ended);
        return WAIT_OBJECT_0;
    }
    return t.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ended) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    uint32_t id = IdOf(process);
    Table &t = Children();
    std::lock_guard lock(t.m);
    auto it = t.children.find(id);
    if (!id || !exitCode || it == t.children.end() || !it->second.open) {
        SetLastError(id && exitCode ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Child &c = it->second;
    // A child killed by a signal reports 128 plus the signal number, as shells do: signal 9 gives
    // 137. Exit statuses have 8 bits, so none equals STILL_ACTIVE, which is 259.
    if (!c.ended)
        *exitCode = STILL_ACTIVE;
    else if (WIFEXITED(c.status))
        *exitCode = static_cast<DWORD>(WEXITSTATUS(c.status));
    else
        *exitCode = 128 + static_cast<DWORD>(WTERMSIG(c.status));
    return TRUE;
}

}  // extern "C"
