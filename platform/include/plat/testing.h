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
// the root.  Header-only, with no test framework in it.
#pragma once

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace plat::testing
