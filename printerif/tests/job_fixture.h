// The printer interface's job tests share this fixture: a copy of the
// driver folder (so that a configuration file can lie beside the library)
// behind a defined printer whose jobs print at once rather than through
// the journal player, and what a test reads and writes around a job: the
// settings block, the printer's sticky settings, the user's stored values
// and the job's hand-off record.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/process.h"
#include "plat/printui.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "plat/userscript.h"
#include "printer_setup.h"
#include "settings_fields.h"

inline const char16_t *const kPrinter = u"Tavik OV 910";

inline std::string ReadAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The roads a page takes to the printer: journaled pages are those of a
// printer that substitutes characters, played by the journal player.
struct Road {
    const char *name;
    bool journaled;
    LONG graphicsMode;  // 0 raster pages, 1 vector pages
};
constexpr Road kRoads[] = {
    {"direct raster", false, 0},
    {"direct vector", false, 1},
    {"journaled raster", true, 0},
    {"journaled vector", true, 1},
};

class JobFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plat::user::ScriptReset();
        dir_ = root_.path() + "/driver";
        std::filesystem::create_directories(dir_);
        for (const auto &e : std::filesystem::directory_iterator(OV_DRIVER_DIR))
            if (e.is_regular_file()) std::filesystem::copy_file(e.path(), dir_ + "/" + e.path().filename().string());
        ASSERT_TRUE(plat::spooler::DefinePrinter(ov910tools::Ov910Definition(kPrinter, dir_))) << GetLastError();
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &all));
        StorePrinterSettings([](PS_AREA &ps) { ps.fEnableCharSubst = 0; });
    }
    void TearDown() override {
        // Journaled jobs are played by a process of their own, which ends
        // before the state it prints from goes.
        plat::WaitForStartedProcesses(30000);
        plat::user::ScriptReset();
        if (printer_) ClosePrinter(printer_);
    }

    // The complete settings block of a DC.
    static std::vector<BYTE> Block(HDC dc) {
        int size = ExtEscape(dc, DRVESC_GET_DEVMODE_SIZE, 0, nullptr, 0, nullptr);
        std::vector<BYTE> block(size > 0 ? static_cast<size_t>(size) : 0);
        if (size > 0) ExtEscape(dc, DRVESC_GET_DEVMODE, 0, nullptr, size, reinterpret_cast<LPSTR>(block.data()));
        return block;
    }
    static std::vector<BYTE> Defaults() {
        HDC ic = CreateICW(nullptr, kPrinter, nullptr, nullptr);
        std::vector<BYTE> block = Block(ic);
        DeleteDC(ic);
        return block;
    }

    // The printer's sticky settings, changed by `edit`, stored as the
    // device sheet stores them.
    template <class F>
    void StorePrinterSettings(F edit) {
        std::vector<BYTE> block = Defaults();
        ASSERT_GE(block.size(), sizeof(DM_AREA));
        const auto *area = reinterpret_cast<const DM_AREA *>(block.data());
        std::vector<BYTE> ps(block.begin() + area->iOffsetPS, block.begin() + area->iOffsetSS);
        edit(*reinterpret_cast<PS_AREA *>(ps.data()));
        ASSERT_TRUE(ov910tools::StorePrinterSticky(printer_, ps)) << GetLastError();
    }

    // The driver's DEVMODE of the defaults, changed by `edit`.
    template <class F>
    static std::vector<BYTE> Devmode(F edit) {
        std::vector<BYTE> block = Defaults();
        if (block.size() < sizeof(DM_AREA)) return {};
        auto *area = reinterpret_cast<DM_AREA *>(block.data());
        edit(*area);
        block.resize(size_t{area->dm.dmSize} + area->dm.dmDriverExtra);
        return block;
    }

    struct Job {
        int id = 0;          // StartDocW's answer
        bool printed = false;
        std::string stream;  // the spooled job
        DWORD error = 0;
    };
    // One page through GDI with a DEVMODE, a black bar or what `draw`
    // draws; the spooled job when it printed.
    static Job Print(const std::vector<BYTE> &dm, const std::function<void(HDC)> &draw = {}) {
        Job job;
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
        if (!dc) return job;
        DOCINFOW di{sizeof di, u"Options", nullptr, nullptr, 0};
        job.id = StartDocW(dc, &di);
        job.error = GetLastError();
        if (job.id > 0 && StartPage(dc) > 0) {
            if (draw) {
                draw(dc);
            } else {
                SelectObject(dc, GetStockObject(BLACK_BRUSH));
                PatBlt(dc, 300, 300, 600, 100, PATCOPY);
            }
            job.printed = EndPage(dc) > 0 && EndDoc(dc) > 0;
            if (job.printed) job.stream = ReadAll(plat::spooler::LastJobFile());
        } else if (job.id > 0) {
            job.error = GetLastError();
        }
        DeleteDC(dc);
        return job;
    }

    // A stored value, "" when there is none; the per-user values are
    // "PCL" of their key.
    static std::string RegistryValue(HKEY root, const char16_t *key, const char16_t *name) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
        char buf[128] = {};
        DWORD size = sizeof buf, type = 0;
        LONG rc = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size);
        RegCloseKey(k);
        return rc == ERROR_SUCCESS ? std::string(buf, size) : std::string();
    }
    static std::string UserValue(const char16_t *key) { return RegistryValue(HKEY_CURRENT_USER, key, u"PCL"); }
    static void SetUserValue(const char16_t *key, const std::string &value) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(k, u"PCL", 0, REG_BINARY, reinterpret_cast<const BYTE *>(value.data()),
                       static_cast<DWORD>(value.size()));
        RegCloseKey(k);
    }

    // The hand-off record of a job, and its file's mode.
    static std::string Record(int job, mode_t *mode = nullptr) {
        std::string host = plat::store::HostPath(plat::to_u16("c:\\~tb" + std::to_string(job)));
        struct stat st {};
        if (mode) *mode = lstat(host.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
        return ReadAll(host);
    }
    static std::string Text(const std::string &record, size_t at, size_t size) {
        std::string s = record.substr(at, size);
        return s.substr(0, s.find('\0'));
    }

    void WriteConfig(const std::string &text) {
        std::ofstream(dir_ + "/r38eN.cfg") << text;
    }

    plat::testing::ScopedStateRoot root_;
    std::string dir_;
    HANDLE printer_ = nullptr;
};
