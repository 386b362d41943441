// The language library as its callers see it: loaded by file name, its
// resources found by type and id or name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/module.h"
#include "plat/resource.h"

namespace langres_test {

inline const std::u16string kLibrary = plat::to_u16(std::string(OV_DRIVER_DIR) + "/R38eNL.DLL");

class LanguageLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module_ = LoadLibraryW(kLibrary.c_str()); }
    static void TearDownTestSuite() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot load " << plat::to_utf8(kLibrary); }

    // String `id` as the user-mode loader gives it; nullopt when missing.
    static std::optional<std::u16string> text(UINT id) {
        const WCHAR *p = nullptr;
        int n = LoadStringW(module_, id, reinterpret_cast<LPWSTR>(&p), 0);
        if (!p || n <= 0) return std::nullopt;
        return std::u16string(p, static_cast<size_t>(n));
    }
    static std::string utf8(UINT id) { return plat::to_utf8(text(id).value_or(u"")); }

    // Raw bytes of a resource; empty when missing.
    static std::vector<uint8_t> bytes(LPCWSTR type, LPCWSTR name) {
        HRSRC r = FindResourceW(module_, name, type);
        if (!r) return {};
        auto *p = static_cast<const uint8_t *>(LockResource(LoadResource(module_, r)));
        return std::vector<uint8_t>(p, p + SizeofResource(module_, r));
    }

    static inline HMODULE module_ = nullptr;
};

inline uint16_t u16at(const std::vector<uint8_t> &b, size_t at) {
    return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}
inline uint32_t u32at(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint32_t>(u16at(b, at)) | static_cast<uint32_t>(u16at(b, at + 2)) << 16;
}

}  // namespace langres_test
