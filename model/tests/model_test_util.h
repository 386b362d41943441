// Shared set-up of the model library's tests: the printer interface
// library's environment with the fixture modules of one folder, a fresh
// state root, and settings blocks to work on.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model.h"
#include "plat/module.h"
#include "plat/testing.h"

namespace modeltest {

// The country the environment reports, and how often it read a printer.
inline BOOL g_metric = 1;
inline int g_printerReads = 0;
inline ModelEnv g_env;

inline void InstallEnv() {
    g_env = *ModelUserEnv();
    g_env.IsMetric = [] { return g_metric; };
    g_env.ReadPrinterInfo = [](const WCHAR *name, HANDLE printer, BYTE *dm, DWORD cb, DWORD *full,
                               WCHAR *driver, DWORD cch) -> BOOL {
        ++g_printerReads;
        return ModelUserEnv()->ReadPrinterInfo(name, printer, dm, cb, full, driver, cch);
    };
    ModelSetEnv(&g_env);
}

// Fixture folders: "wm" (UI core, language library, add-on of 24/0/0
// bytes), "areas" (add-on of 24/16/8 bytes), "bare" (no add-on file),
// "noui" (no UI core).
inline std::u16string FixtureDir(const char *name) {
    return plat::PlatformPath(std::string(OV_TEST_BINARY_DIR) + "/fixtures/" + name + "/");
}

// Drops every cached `_MCB` and loads modules from another folder.
inline void UseFixtures(const char *name) {
    InstallEnv();
    FreeModelControlBlocks();
    ModelUserEnvSetDirectory(FixtureDir(name).c_str());
}

inline _MCB *McbFor(const char *fixtures) {
    UseFixtures(fixtures);
    return GetModelDataControlBlock(nullptr, nullptr, nullptr);
}

// A settings block holding the `_MCB`'s defaults.
inline std::vector<BYTE> DefaultBlock(const _MCB *mcb) {
    return std::vector<BYTE>(mcb->lpDefaultDevmode,
                             mcb->lpDefaultDevmode + mcb->iCompleteDevmodeSize);
}

inline DM_AREA *Dm(std::vector<BYTE> &block) { return reinterpret_cast<DM_AREA *>(block.data()); }

// Every test binary gets its own state root and the environment.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = new plat::testing::ScopedStateRoot("tester");
        InstallEnv();
    }
    void TearDown() override {
        FreeModelControlBlocks();
        delete root_;
    }

private:
    plat::testing::ScopedStateRoot *root_ = nullptr;
};

inline ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace modeltest
