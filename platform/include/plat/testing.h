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
// prints.  Header-only, with no test framework in it.
#pragma once

#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace plat::testing
