// A fresh state root with the OV 910 defined and the user-mode model
// control block built as the printer interface library builds it: the
// UI core, the language library and the watermark add-on are loaded by
// file name from the build's driver folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mcb.h"
#include "model_tables.h"
#include "model.h"
#include "model_env.h"
#include "plat/base.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "printer_setup.h"
#include "settings_fields.h"
#include "watermark_area.h"

namespace wmtest {

// A copy of a model control block whose model has one more module row:
// the add-on's id with the given data (a model that defines its own
// watermark).
class ModelWithRow {
public:
    ModelWithRow(const _MCB *real, const void *data) : root_(*real->lpModelData) {
        rows_.assign(root_.lpModules, root_.lpModules + root_.iNumModules);
        rows_.push_back({nullptr, reinterpret_cast<const void *const *>(data), ADDON_ID_WATERMARK, -1, nullptr});
        root_.lpModules = rows_.data();
        root_.iNumModules = static_cast<int32_t>(rows_.size());
        const size_t bytes = sizeof(_MCB) + real->iNumberOfAddOns * sizeof(_ADDONREC);
        copy_.assign(reinterpret_cast<const BYTE *>(real), reinterpret_cast<const BYTE *>(real) + bytes);
        get()->lpModelData = &root_;
    }
    _MCB *get() { return reinterpret_cast<_MCB *>(copy_.data()); }

private:
    MODELROOT root_;
    std::vector<MODULEROW> rows_;
    std::vector<BYTE> copy_;
};

inline const char16_t *const kPrinter = u"Tavik OV 910";

// Counts the opens of one file of a folder from now on, as the kernel
// reports them.  Closes are watched too: the kernel folds an event into
// the one before it when the two are alike and unread.
class FileOpens {
public:
    FileOpens(const std::string &folder, std::string name) : name_(std::move(name)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        if (fd_ >= 0) {
            EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE), 0);
        }
    }
    ~FileOpens() {
        if (fd_ >= 0) close(fd_);
    }
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;
    int Count() {
        alignas(inotify_event) char buf[1 << 16];
        for (ssize_t n; fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0;)
            for (const char *p = buf; p < buf + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                if (e->mask & IN_Q_OVERFLOW) count_ += 1 << 20;
                if ((e->mask & IN_OPEN) && e->len && name_ == e->name) ++count_;
                p += sizeof(inotify_event) + e->len;
            }
        return count_;
    }

private:
    std::string name_;
    int fd_ = -1;
    int count_ = 0;
};

class WithModel : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<plat::testing::ScopedStateRoot>();
        plat::spooler::PrinterDefinition def = ov910tools::Ov910Definition(kPrinter, OV_DRIVER_DIR);
        // Without the printer interface the tests call the add-on's
        // document-event slot themselves, as that library does.
        def.config_file = printerInterface_;
        ASSERT_TRUE(plat::spooler::DefinePrinter(def)) << GetLastError();
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &all));
        ModelSetEnv(ModelUserEnv());
        std::u16string dir = plat::to_u16(std::string(OV_DRIVER_DIR) + "/");
        ModelUserEnvSetDirectory(dir.c_str());
        mcb_ = GetModelDataControlBlock(kPrinter, nullptr, printer_);
        ASSERT_NE(mcb_, nullptr) << GetLastError();
        ASSERT_NE(mcb_->hLangRes, nullptr);
        for (DWORD i = 0; i < mcb_->iNumberOfAddOns; ++i) {
            const _ADDONREC &r = MCBAddOns(mcb_)[i];
            if (r.lpAddOnDesc && r.lpAddOnDesc->iAddOnId == ADDON_ID_WATERMARK) rec_ = &r;
        }
        ASSERT_NE(rec_, nullptr) << "the watermark add-on is not bound";
    }
    void TearDown() override {
        if (printer_) ClosePrinter(printer_);
        root_.reset();
    }

    // The list file's text, as a person would edit it.
    std::string ListFile() const {
        std::string text;
        plat::store::ReadWholeFile(plat::store::WindowsFolder() + "/TVWATER.INI", text, 1 << 20);
        return text;
    }
    void WriteListFile(const std::string &text) const {
        ASSERT_TRUE(plat::store::WriteFileAtomic(plat::store::WindowsFolder() + "/TVWATER.INI", text.data(),
                                                 text.size()));
    }

    // The printer-sticky settings with character substitution off, stored
    // as the printer interface stores them, so that jobs print directly.
    void StoreDirectPrinting() {
        std::vector<BYTE> ps(mcb_->lpDefaultDevmode + mcb_->iDevmodeSize,
                             mcb_->lpDefaultDevmode + mcb_->iSaveDevmodeSize);
        reinterpret_cast<PS_AREA *>(ps.data())->fEnableCharSubst = 0;
        ASSERT_TRUE(ov910tools::StorePrinterSticky(printer_, ps)) << GetLastError();
    }

    // The printer's default DEVMODE with the watermark's area as given,
    // printing 600-dpi raster pages with TrueType text as graphics, so that
    // a page read back from the job shows the watermark's pixels.
    std::vector<BYTE> Devmode(const _WATERMARKDM &wm) const {
        std::vector<BYTE> dm(mcb_->lpDefaultDevmode, mcb_->lpDefaultDevmode + mcb_->iDevmodeSize);
        std::memcpy(dm.data() + rec_->iOffsetDM, &wm, sizeof wm);
        auto &area = *reinterpret_cast<DM_AREA *>(dm.data());
        area.iResolution = 1;    // 600 dpi
        area.iGraphicsMode = 0;  // raster
        area.iTTOption = 2;      // TrueType as graphics
        area.dm.dmTTOption = 1;
        return dm;
    }

    // The printer's user-mode driver: none, or the printer interface
    // library, which GDI then calls for every document event of a DC.
    const char16_t *printerInterface_ = u"";
    std::unique_ptr<plat::testing::ScopedStateRoot> root_;
    HANDLE printer_ = nullptr;
    _MCB *mcb_ = nullptr;
    const _ADDONREC *rec_ = nullptr;
};

}  // namespace wmtest
