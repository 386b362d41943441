// Folders of the build a test program belongs to, found at run time from
// the program's own place (<build>/bin/<program>) rather than written into
// its code, so that a test compiles to the same object wherever the tree
// is cloned and built: a compiler cache then serves every clone.  Every
// test program gets this header through ov_add_test.
#pragma once

#include <unistd.h>

#include <climits>
#include <string>

namespace ov_test_paths {

// `relative` below the build folder ("" for the build folder itself).
inline std::string Build(const char *relative) {
    static const std::string root = [] {
        char self[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./bin/program");
        for (int up = 0; up < 2; ++up) {
            const size_t slash = path.rfind('/');
            path.erase(slash == std::string::npos || slash == 0 ? 1 : slash);
        }
        return path;
    }();
    return *relative ? root + "/" + relative : root;
}

}  // namespace ov_test_paths
