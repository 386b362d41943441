// A fresh state root with the OV 910 defined (its printer interface
// library included, so that new DCs get the printer's font database), and
// a model control block of a model whose module table names the font
// manager add-on; the device sheet runs headless with scripted steps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "compstui_session.h"
#include "fontdb.h"
#include "mcb.h"
#include "model.h"
#include "model_env.h"
#include "models.h"
#include "plat/base.h"
#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/module.h"
#include "plat/printui.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "plat/userscript.h"
#include "printer_setup.h"
#include "uicore/functable.h"

namespace fmtest {

using namespace plat::user;

inline const char16_t *const kPrinter = u"Tavik OV 910";

// Ids of the two-list page (dialog 102) and of the tree page (101).
constexpr int kInstalled = 507, kAvailable = 516, kInstall = 509, kRemove = 510, kOverview = 504;
constexpr int kTree = 516;

struct Thunks {
    static inline _MCB *mcb = nullptr;
    static LONG Device(PROPSHEETUI_INFO *info, LPARAM lParam) {
        return mcb->lpUIFuncTable->DrvDevicePropertySheets(mcb, info, lParam);
    }
};

class FontManager : public ::testing::Test {
protected:
    // The font data of the model under test (null: the model's own).
    virtual const fontmgr::FONTMGRDATA *FontData() const { return nullptr; }

    void SetUp() override {
        ScriptReset();
        root_ = std::make_unique<plat::testing::ScopedStateRoot>();
        UseTheTestsFonts();
        ASSERT_TRUE(plat::spooler::DefinePrinter(ov910tools::Ov910Definition(kPrinter, OV_DRIVER_DIR)))
            << GetLastError();
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &all));
        ModelSetEnv(ModelUserEnv());
        const std::u16string dir = plat::to_u16(std::string(OV_DRIVER_DIR) + "/");
        ModelUserEnvSetDirectory(dir.c_str());
        mcb_ = fontmgr::CreateFontManagerModel(kPrinter, printer_, FontData());
        ASSERT_NE(mcb_, nullptr) << GetLastError();
        Thunks::mcb = mcb_;
        common_ = LoadLibraryW(u"COMPSTUI.DLL");
        ASSERT_NE(common_, nullptr);
        run_ = reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(GetProcAddress(common_, "CommonPropertySheetUIW"));
        ASSERT_NE(run_, nullptr);
    }

    void TearDown() override {
        EXPECT_EQ(ScriptPending(), 0u) << "steps the sheet never took";
        ScriptReset();
        if (common_) FreeLibrary(common_);
        if (mcb_) FreeModelControlBlock(mcb_);
        if (printer_) ClosePrinter(printer_);
        FreeModelControlBlocks();
        root_.reset();
        if (fontPath_) setenv("OV910_FONT_PATH", fontPath_->c_str(), 1);
        else unsetenv("OV910_FONT_PATH");
    }

    // The fonts "of this computer" the pages list are the same on every
    // machine: those of the packages the set-up installs, linked into a
    // folder of the state root.  A machine's other fonts (faces that are
    // not TrueType among them, which no page can install) change nothing.
    void UseTheTestsFonts() {
        if (const char *was = getenv("OV910_FONT_PATH")) fontPath_ = was;
        const std::string folder = root_->path() + "/test-fonts";
        std::filesystem::create_directories(folder);
        const std::pair<const char *, std::vector<const char *>> kFiles[] = {
            {"/usr/share/fonts/truetype/dejavu/",
             {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSerif.ttf"}},
            {"/usr/share/fonts/truetype/liberation2/",
             {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSerif-Regular.ttf",
              "LiberationMono-Regular.ttf"}},
        };
        for (const auto &[from, files] : kFiles)
            for (const char *file : files) {
                std::error_code ec;
                std::filesystem::create_symlink(std::string(from) + file, folder + "/" + file, ec);
                EXPECT_FALSE(ec) << from << file;
            }
        setenv("OV910_FONT_PATH", folder.c_str(), 1);
    }

    // The device sheet, run with the steps queued.
    DWORD Device(bool administrator = true) {
        DEVICEPROPERTYHEADER h{sizeof h, administrator ? WORD(0) : DPS_NOPERMISSION, printer_,
                               const_cast<LPWSTR>(kPrinter)};
        DWORD result = 99;
        EXPECT_EQ(run_(nullptr, &Thunks::Device, reinterpret_cast<LPARAM>(&h), &result), 1);
        return result;
    }

    // The font page of the sheet, shown.
    static HWND FontPage(HWND sheet) {
        HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
        for (int i = 0, n = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)); i < n; ++i) {
            WCHAR text[64] = {};
            TCITEMW item{TCIF_TEXT, 0, 0, text, 64, -1, 0};
            SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            if (std::u16string(text) == u"Fonte") {
                SheetSelectTab(sheet, i);
                PumpUntilIdle();
                return SheetPages(sheet)[static_cast<size_t>(i)];
            }
        }
        return nullptr;
    }

    // The names a list of strings shows, in order.
    static std::vector<std::u16string> Names(HWND page, int id) {
        std::vector<std::u16string> out;
        HWND list = GetDlgItem(page, id);
        for (LRESULT i = 0, n = SendMessageW(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
            WCHAR text[128] = {};
            if (SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) < 128)
                SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    }

    // The records of the database the printer data names, read as another
    // process reads them, in file order.
    std::vector<fontdb::FontRecord> StoredRecords() const {
        std::vector<fontdb::FontRecord> records;
        WCHAR path[260] = {};
        DWORD type = 0, needed = 0;
        if (GetPrinterDataW(printer_, u"FontDataBase", &type, reinterpret_cast<BYTE *>(path), sizeof path - 2,
                            &needed) == ERROR_SUCCESS)
            fontdb::LoadFontDatabase(path, records);
        return records;
    }

    // {full name, destination} of each stored record.
    using Listing = std::vector<std::pair<std::u16string, DWORD>>;
    Listing Database() const {
        Listing out;
        for (const auto &r : StoredRecords()) out.emplace_back(r.elf.elfFullName, r.destination);
        return out;
    }

    // The spool files of the jobs printed since the last call, in order.
    std::vector<std::string> NewJobs() {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto &f : std::filesystem::directory_iterator(plat::store::SpoolFolder(), ec))
            if (f.path().extension() == ".SPL" &&
                std::find(seen_.begin(), seen_.end(), f.path().string()) == seen_.end())
                files.push_back(f.path().string());
        std::sort(files.begin(), files.end());
        seen_.insert(seen_.end(), files.begin(), files.end());
        return files;
    }

    std::unique_ptr<plat::testing::ScopedStateRoot> root_;
    std::optional<std::string> fontPath_;  // the variable as the test found it
    HANDLE printer_ = nullptr;
    _MCB *mcb_ = nullptr;
    HMODULE common_ = nullptr;
    PFNCOMMONPROPERTYSHEETUIW run_ = nullptr;
    std::vector<std::string> seen_;
};

}  // namespace fmtest
