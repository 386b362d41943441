// The watermark list of a hundred items, in a large list file (the
// sections of 60 other printer models around it, about 1.3 MB): the
// document sheet opened on the watermark page as a user opens it, and a
// job of 10 pages printed through the printer interface library with the
// hundredth watermark on every page.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "mcb.h"
#include "model.h"
#include "model_env.h"
#include "plat/base.h"
#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/module.h"
#include "plat/printui.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "plat/userscript.h"
#include "printer_setup.h"
#include "settings_fields.h"
#include "uicore/functable.h"
#include "watermark_area.h"

namespace {

// Measures two things a user waits for: opening the document sheet on the watermark page, and
// printing ten pages with a watermark. A fixture defines a printer under a state root of its own,
// takes the driver's control block, stores the printer settings and writes the long watermark
// list. Both measured methods work on copies of the default DEVMODE in that control block and need
// a constructor that ran to its end, so the benchmarks ask ok() first. The fixture is built before
// the timed loops, which keeps its cost out of the figures.
const char16_t kPrinter[] = u"Tavik OV 910";
constexpr int kItems = 100, kOtherModels = 60, kPages = 10;

// Keys count from 1 to 100. For n = 7 and the model "9xx PCL5e" the line starts with "Item7=" and
// ends in "Vandmærke nummer 7 af 9xx PCL5e, med en lang tekst", so the number and the model make
// each entry's text unique in the file.
std::string ListSection(const std::string &model) {
    std::string text = "[" + model + "]\n";
    for (int n = 1; n <= kItems; ++n)
        text += "Item" + std::to_string(n) + "=0,0,192,192,192,450,400,0,0,100,Times New Roman,Vandmærke nummer " +
                std::to_string(n) + " af " + model + ", med en lang tekst\n";
    return text;
}

class WatermarkPrinter {
public:
    // An early return leaves ok_ false; what was opened by then is left to the destructor.
    WatermarkPrinter() {
        plat::spooler::PrinterDefinition def =
            ov910tools::Ov910Definition(kPrinter, ov910tools::DefaultDriverFolder());
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!plat::spooler::DefinePrinter(def) || !OpenPrinterW(kPrinter, &printer_, &all)) return;
        ModelSetEnv(ModelUserEnv());
        const std::u16string dir = plat::to_u16(ov910tools::DefaultDriverFolder() + "/");
        ModelUserEnvSetDirectory(dir.c_str());
        mcb_ = GetModelDataControlBlock(kPrinter, nullptr, printer_);
        if (!mcb_) return;
        // rec_ points into the control block's own add-on array, so it is good only as long as
        // mcb_ is. Without a watermark add-on it stays null, and ok_ comes out false.
        for (DWORD i = 0; i < mcb_->iNumberOfAddOns; ++i)
            if (const _ADDONREC &r = MCBAddOns(mcb_)[i]; r.lpAddOnDesc && r.lpAddOnDesc->iAddOnId == ADDON_ID_WATERMARK)
                rec_ = &r;
        // Printed straight through the driver, not journaled.
        std::vector<BYTE> ps(mcb_->lpDefaultDevmode + mcb_->iDevmodeSize,
                             mcb_->lpDefaultDevmode + mcb_->iSaveDevmodeSize);
        // ps holds the bytes from iDevmodeSize up to iSaveDevmodeSize, the part of the default
        // block behind the DEVMODE; PS_AREA begins at its first byte.
        reinterpret_cast<PS_AREA *>(ps.data())->fEnableCharSubst = 0;
        std::string list;
        // Thirty other sections go before the "9xx PCL5e" one and thirty after it, so a search
        // from the top of the file passes 3,000 foreign items first.
        for (int m = 0; m < kOtherModels / 2; ++m) list += ListSection("Anden model " + std::to_string(m));
        list += ListSection("9xx PCL5e");
        for (int m = kOtherModels / 2; m < kOtherModels; ++m) list += ListSection("Anden model " + std::to_string(m));
        ok_ = rec_ && ov910tools::StorePrinterSticky(printer_, ps) &&
              plat::store::WriteFileAtomic(plat::store::WindowsFolder() + "/TVWATER.INI", list.data(), list.size());
        common_ = LoadLibraryW(u"COMPSTUI.DLL");
        run_ = common_ ? reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(GetProcAddress(common_, "CommonPropertySheetUIW"))
                       : nullptr;
        ok_ = ok_ && run_;
    }
    // The tests for null are needed because the constructor can return before either handle is
    // set.
    ~WatermarkPrinter() {
        if (common_) FreeLibrary(common_);
        if (printer_) ClosePrinter(printer_);
    }
    bool ok() const { return ok_; }

    // The document sheet, opened and shown on the watermark page, then
    // cancelled: the entries the page listed.
    LRESULT OpenWatermarkPage() {
        std::vector<BYTE> in(mcb_->lpDefaultDevmode, mcb_->lpDefaultDevmode + mcb_->iDevmodeSize), out(in.size());
        DOCUMENTPROPERTYHEADER h{};
        h.hPrinter = printer_;
        h.pszPrinterName = const_cast<LPWSTR>(kPrinter);
        h.pdmIn = reinterpret_cast<DEVMODEW *>(in.data());
        h.pdmOut = reinterpret_cast<DEVMODEW *>(out.data());
        h.cbOut = mcb_->iDevmodeSize;
        h.fMode = DM_PROMPT | DM_MODIFY | DM_COPY;
        LRESULT entries = 0;
        // The script is queued before the sheet is opened, because run_ does not return until the
        // sheet is closed. It captures entries by reference, and presses Cancel itself so that the
        // modal call can end.
        plat::user::ScriptPush([&](HWND sheet) {
            HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
            const int n = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                WCHAR text[64] = {};
                TCITEMW item{TCIF_TEXT, 0, 0, text, 64, -1, 0};
                SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
                // The page is found by its tab title. If no tab matches, entries stays 0 and the
                // benchmark reports an error.
                if (std::u16string(text) != u"Vandmærker") continue;
                plat::user::SheetSelectTab(sheet, i);
                // The tab's index also serves as the index into the sheet's pages.
                entries = SendDlgItemMessageW(plat::user::SheetPages(sheet)[static_cast<size_t>(i)], 19013,
                                              CB_GETCOUNT, 0, 0);
            }
            plat::user::SheetPress(sheet, PSBTN_CANCEL);
        });
        // Must be set before run_, whose callback reads it; the callback's LPARAM is already taken
        // by the document header.
        g_mcb = mcb_;
        DWORD result = 0;
        run_(nullptr, &Document, reinterpret_cast<LPARAM>(&h), &result);
        return entries;
    }

    // A job of 10 pages with the hundredth watermark; its spool file's size.
    size_t PrintJob() {
        std::vector<BYTE> dm(mcb_->lpDefaultDevmode, mcb_->lpDefaultDevmode + mcb_->iDevmodeSize);
        // The watermark add-on keeps its settings iOffsetDM bytes into the DEVMODE. The change is
        // made in a copy, so the control block's defaults stay as they were for the next job.
        reinterpret_cast<_WATERMARKDM *>(dm.data() + rec_->iOffsetDM)->iSelectedItem = kItems;
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
        if (!dc) return 0;
        DOCINFOW doc{sizeof doc, u"Vandmærker", nullptr, nullptr, 0};
        size_t bytes = 0;
        if (StartDocW(dc, &doc) > 0) {
            for (int p = 0; p < kPages; ++p) {
                StartPage(dc);
                PatBlt(dc, 300, 300, 600, 100, BLACKNESS);
                EndPage(dc);
            }
            EndDoc(dc);
            std::string job;
            // Read after EndDoc, when the job is complete, with 1 GiB as the limit. The read is
            // part of the measured time.
            plat::store::ReadWholeFile(plat::spooler::LastJobFile(), job, 1u << 30);
            bytes = job.size();
        }
        DeleteDC(dc);
        return bytes;
    }

private:
    static LONG Document(PROPSHEETUI_INFO *info, LPARAM lParam) {
        return g_mcb->lpUIFuncTable->DrvDocumentPropertySheets(g_mcb, info, lParam);
    }
    static inline _MCB *g_mcb = nullptr;

    // Declared first, so the state root exists before the constructor body runs and outlasts the
    // destructor body that closes the printer.
    plat::testing::ScopedStateRoot root_;
    HANDLE printer_ = nullptr;
    _MCB *mcb_ = nullptr;
    const _ADDONREC *rec_ = nullptr;
    HMODULE common_ = nullptr;
    PFNCOMMONPROPERTYSHEETUIW run_ = nullptr;
    bool ok_ = false;
};

void BM_OpenTheWatermarkPage(benchmark::State &state) {
    WatermarkPrinter printer;
    if (!printer.ok()) {
        state.SkipWithError("no printer");
        return;
    }
    LRESULT entries = 0;
    for (auto _ : state) entries = printer.OpenWatermarkPage();
    // One entry more than the hundred items is expected in the list. The count checked is that of
    // the last iteration.
    if (entries != kItems + 1) state.SkipWithError("the page did not list the hundred watermarks");
}
BENCHMARK(BM_OpenTheWatermarkPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrintTenPagesWithAWatermark(benchmark::State &state) {
    WatermarkPrinter printer;
    if (!printer.ok()) {
        state.SkipWithError("no printer");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) bytes = printer.PrintJob();
    // A job that could not be started gives 0 here.
    state.counters["spool_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PrintTenPagesWithAWatermark)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
