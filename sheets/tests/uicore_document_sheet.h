// A document sheet of the packaged model for a test: the printer defined
// in a private state root, its model control block, and the sheet opened
// as the common UI opens it, with the steps the test queued.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model.h"
#include "plat/compstui.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "plat/userscript.h"
#include "uicore_fixture.h"

namespace uitest {

class DocumentSheet : public ::testing::Test {
protected:
    static constexpr const WCHAR *kPrinter = u"Tavik OV 910";

    void SetUp() override {
        plat::user::ScriptReset();
        ASSERT_TRUE(plat::spooler::DefinePrinter(PackagedPrinter(kPrinter))) << GetLastError();
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &all));
        ModelSetEnv(ModelUserEnv());
        ModelUserEnvSetDirectory(plat::to_u16(std::string(OV_DRIVER_DIR) + "/").c_str());
        Mcb() = GetModelDataControlBlock(kPrinter, nullptr, printer_);
        ASSERT_NE(Mcb(), nullptr) << GetLastError();
        t_ = Mcb()->lpUIFuncTable;
        common_ = LoadLibraryW(u"COMPSTUI.DLL");
        ASSERT_NE(common_, nullptr);
        run_ = reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(GetProcAddress(common_, "CommonPropertySheetUIW"));
        ASSERT_NE(run_, nullptr);
        in_.assign(Mcb()->lpDefaultDevmode, Mcb()->lpDefaultDevmode + Mcb()->iDevmodeSize);
        out_.assign(Mcb()->iDevmodeSize, 0);
    }
    void TearDown() override {
        EXPECT_EQ(plat::user::ScriptPending(), 0u);
        plat::user::ScriptReset();
        FreeModelControlBlocks();
        Mcb() = nullptr;
        if (common_)
            FreeLibrary(common_);
        if (printer_)
            ClosePrinter(printer_);
    }

    // Opens the sheet on `in_`, writing `out_`; the sheet's result.  The
    // steps queued are to do all the sheet needs.
    DWORD Open() {
        const DWORD result = Run();
        EXPECT_TRUE(plat::user::ScriptLog().empty()) << plat::user::ScriptLog().front();
        return result;
    }
    // The same, whatever the script's log says.
    DWORD Run() {
        DOCUMENTPROPERTYHEADER h{};
        h.hPrinter = printer_;
        h.pszPrinterName = const_cast<LPWSTR>(kPrinter);
        h.pdmIn = reinterpret_cast<DEVMODEW *>(in_.data());
        h.pdmOut = reinterpret_cast<DEVMODEW *>(out_.data());
        h.cbOut = Mcb()->iDevmodeSize;
        h.fMode = DM_PROMPT | DM_MODIFY | DM_COPY;
        DWORD result = 99;
        EXPECT_EQ(run_(nullptr, &Document, reinterpret_cast<LPARAM>(&h), &result), 1);
        return result;
    }

    static _MCB *&Mcb() {
        static _MCB *mcb = nullptr;
        return mcb;
    }

    plat::testing::ScopedStateRoot root_;
    HANDLE printer_ = nullptr;
    HMODULE common_ = nullptr;
    PFNCOMMONPROPERTYSHEETUIW run_ = nullptr;
    const _UI_FUNC_TABLE *t_ = nullptr;
    std::vector<BYTE> in_, out_;

private:
    static LONG Document(PROPSHEETUI_INFO *info, LPARAM lParam) {
        return Mcb()->lpUIFuncTable->DrvDocumentPropertySheets(Mcb(), info, lParam);
    }
};

}  // namespace uitest
