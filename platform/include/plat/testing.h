// Test helper: a fresh state root for the lifetime of one object.
//
//     plat::testing::ScopedStateRoot root;           // in a fixture or test
//     ... root.path() is the host folder; OV910_STATE_ROOT points at it ...
//
// The constructor makes a new temporary folder (in memory under /dev/shm
// when it has room, where the store's fsyncs cost nothing; else under
// $TMPDIR or /tmp) and sets OV910_STATE_ROOT to it (and OV910_USER, when a user is given);
// the destructor restores both variables and removes the folder, unless
// OV910_KEEP_TEST_ROOT is set.  Child processes started in between inherit
// the root.  run() starts a program of the package and collects what it
// prints, run_together() several at once.  Header-only, with no test
// framework in it.
#pragma once

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plat/store.h"

namespace plat::testing {

class ScopedStateRoot {
public:
    explicit ScopedStateRoot(const char *user = nullptr) {
        std::string pattern = base_folder() + "/ov910-root-XXXXXX";
        if (char *made = mkdtemp(pattern.data())) path_ = made;
        save("OV910_STATE_ROOT", root_saved_);
        setenv("OV910_STATE_ROOT", path_.c_str(), 1);
        if (user) {
            save("OV910_USER", user_saved_);
            setenv("OV910_USER", user, 1);
            user_set_ = true;
        }
    }

    ~ScopedStateRoot() {
        restore("OV910_STATE_ROOT", root_saved_);
        if (user_set_) restore("OV910_USER", user_saved_);
        if (!path_.empty() && !std::getenv("OV910_KEEP_TEST_ROOT")) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }

    ScopedStateRoot(const ScopedStateRoot &) = delete;
    ScopedStateRoot &operator=(const ScopedStateRoot &) = delete;

    // The root's host folder (empty when it could not be made).
    const std::string &path() const { return path_; }

private:
    static std::string base_folder() {
        struct statvfs v;
        if (statvfs("/dev/shm", &v) == 0 && access("/dev/shm", W_OK | X_OK) == 0 &&
            static_cast<uint64_t>(v.f_bavail) * v.f_frsize >= (uint64_t{256} << 20))
            return "/dev/shm";
        const char *tmp = std::getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/tmp";
    }

    static void save(const char *name, std::optional<std::string> &slot) {
        if (const char *v = std::getenv(name)) slot = v;
    }
    static void restore(const char *name, const std::optional<std::string> &slot) {
        if (slot) setenv(name, slot->c_str(), 1);
        else unsetenv(name);
    }

    std::string path_;
    std::optional<std::string> root_saved_;
    std::optional<std::string> user_saved_;
    bool user_set_ = false;
};

struct Outcome {
    int code = -1;
    std::string out;
};

// Runs a program with arguments (no shell) and collects what it prints
// (standard output and error together).
inline Outcome run(std::vector<std::string> args) {
    int fds[2];
    Outcome r;
    if (pipe(fds) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The number of processes waiting for an flock on the file at `path`, as
// the kernel lists them in /proc/locks; -1 when that cannot be told.
inline int file_lock_waiters(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    FILE *locks = std::fopen("/proc/locks", "r");
    if (!locks) return -1;
    int waiters = 0;
    char line[512];
    // "N: -> FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> <start> <end>"
    while (std::fgets(line, sizeof line, locks)) {
        const char *wait = std::strstr(line, "->"), *flock = std::strstr(line, "FLOCK");
        if (!wait || !flock || wait > flock) continue;
        unsigned dev_major = 0, dev_minor = 0, pid = 0;
        unsigned long long inode = 0;
        char access[16];
        // The device too: the kernel lists the locks of every file system,
        // whose inode numbers may meet.
        if (std::sscanf(flock, "FLOCK %*s %15s %u %x:%x:%llu", access, &pid, &dev_major, &dev_minor, &inode) == 5 &&
            inode == static_cast<unsigned long long>(st.st_ino) && dev_major == major(st.st_dev) &&
            dev_minor == minor(st.st_dev))
            ++waiters;
    }
    std::fclose(locks);
    return waiters;
}

// The number of processes waiting for the store's lock (an flock on the
// state root's ".lock"); -1 when that cannot be told.  A test that holds
// the lock sees when the processes it started have all come to a step
// that takes it.
inline int store_lock_waiters() {
    const char *root = std::getenv("OV910_STATE_ROOT");
    return root ? file_lock_waiters(std::string(root) + "/.lock") : -1;
}

// Waits (at most `seconds`) until `n` processes wait for the store's lock.
inline bool await_store_lock_waiters(int n, int seconds = 60) {
    for (int tick = 0; tick < seconds * 200; ++tick) {
        if (store_lock_waiters() >= n) return true;
        usleep(5000);
    }
    return false;
}

// Bytes this process has read from files so far (0 when that cannot be
// told): a test sees whether a step read a large file again.
inline uint64_t bytes_read() {
    FILE *io = std::fopen("/proc/self/io", "r");
    if (!io) return 0;
    char key[32];
    unsigned long long value = 0, read = 0;
    while (std::fscanf(io, "%31s %llu", key, &value) == 2)
        if (std::strcmp(key, "rchar:") == 0) {
            read = value;
            break;
        }
    std::fclose(io);
    return read;
}

// The names of the files of a folder (not of its subfolders) that any
// process opens while `step` runs; none when the folder cannot be watched.
inline std::set<std::string> files_opened_in(const std::string &folder, const std::function<void()> &step) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const bool watched = watch >= 0 && inotify_add_watch(watch, folder.c_str(), IN_OPEN) >= 0;
    step();
    std::set<std::string> names;
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t n; watched && (n = read(watch, events, sizeof events)) > 0;)
        for (const char *at = events; at < events + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(at);
            if (e->len > 0) names.insert(e->name);
            at += sizeof *e + e->len;
        }
    if (watch >= 0) close(watch);
    return names;
}

// Runs programs at the same moment, each from a thread of its own, and
// collects what each prints.  `meanwhile` runs on this thread once all
// are started, before their ends are awaited.
inline std::vector<Outcome> run_together(const std::vector<std::vector<std::string>> &programs,
                                         const std::function<void()> &meanwhile = {}) {
    std::vector<Outcome> outcomes(programs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < programs.size(); ++i) threads.emplace_back([&, i] { outcomes[i] = run(programs[i]); });
    if (meanwhile) meanwhile();
    for (std::thread &t : threads) t.join();
    return outcomes;
}

// Runs programs at the same moment while this process holds the store's
// lock until all of them wait for it: the first step of each that takes
// the lock comes after every one of them has come that far.  Empty when
// they did not all come to such a step.
inline std::vector<Outcome> run_together_at_store_lock(const std::vector<std::vector<std::string>> &programs) {
    std::optional<plat::store::Lock> held(std::in_place);
    bool came = false;
    std::vector<Outcome> outcomes = run_together(programs, [&] {
        came = await_store_lock_waiters(static_cast<int>(programs.size()));
        held.reset();
    });
    return came ? outcomes : std::vector<Outcome>{};
}

}  // namespace plat::testing
