// Paths of the fixture modules, as the driver writes them (backslashes).
#pragma once

#include <string>

#include "plat/base.h"
#include "plat/module.h"

namespace fixtures {

inline std::u16string path(const char *file) {
    return plat::PlatformPath(std::string(OV_FIXTURE_DIR) + "/" + file);
}

}  // namespace fixtures
