// Text through the whole driver: a Letter page of 60 lines of text at 600
// dpi, printed as a one-page job through the engine's front end, the
// graphics library and the PCL core into the spooler's file.  The same
// page in the printer's Arial (device font), and in a TrueType font sent
// as downloaded bitmap characters, as downloaded outlines, and drawn into
// the page's raster; and in the printer's Arial with a black rule drawn
// across each line after it, so that every line's place is looked at
// again before its band goes out (the rule only blackens it: the band
// keeps the rule and the printer the text); and with a grey rule there,
// which whitens dots of the letters it crosses, so that the part of each
// line's place it changes goes out again.  Counters: the job's spool
// bytes and the characters per page.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pdev.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "plat/fontmap.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "printer_setup.h"
#include "settings_fields.h"

namespace {

const char16_t *const kPrinter = u"Tavik OV 910";
constexpr int kLines = 60;

// A state root with the OV 910 printing straight to its language
// (character substitution off, so no job is finished on the host).
class Printer {
public:
    Printer() {
        ok_ = plat::spooler::DefinePrinter(ov910tools::Ov910Definition(kPrinter, ov910tools::DefaultDriverFolder())) &&
              StoreDirect();
    }
    bool ok() const { return ok_; }

    // The driver's DEVMODE of the printer's defaults with a TrueType option.
    std::vector<BYTE> Devmode(SHORT ttOption) const {
        auto dc = plat::PrinterDC::Create({.deviceName = kPrinter});
        if (!dc) return {};
        const PDEV *pdev = reinterpret_cast<const PDEV *>(dc->dhpdev());
        const BYTE *block = PdevSettings(const_cast<PDEV *>(pdev));
        std::vector<BYTE> dm(block, block + pdev->lpMCB->iDevmodeSize);
        auto *area = reinterpret_cast<DM_AREA *>(dm.data());
        area->iResolution = 1;    // 600 dpi
        area->iGraphicsMode = 0;  // raster pages
        area->dm.dmTTOption = ttOption;
        return dm;
    }

private:
    static bool StoreDirect() {
        std::vector<BYTE> ps;
        {
            auto dc = plat::PrinterDC::Create({.deviceName = kPrinter});
            if (!dc) return false;
            const PDEV *pdev = reinterpret_cast<const PDEV *>(dc->dhpdev());
            const _MCB *mcb = pdev->lpMCB;
            const BYTE *live = PdevSettings(const_cast<PDEV *>(pdev)) + mcb->iDevmodeSize;
            ps.assign(live, live + (mcb->iSaveDevmodeSize - mcb->iDevmodeSize));
        }
        reinterpret_cast<PS_AREA *>(ps.data())->fEnableCharSubst = 0;
        return ov910tools::StorePrinterSticky(kPrinter, ps);
    }

    plat::testing::ScopedStateRoot root_;
    bool ok_ = false;
};

const char16_t *const kSentences[] = {
    u"The quick brown fox jumps over the lazy dog, and the dog sleeps on in the sun.",
    u"Pack my box with five dozen liquor jugs; sphinx of black quartz, judge my vow!",
    u"Printers read PCL 5e and HP-GL/2: fonts, symbol sets, characters and rasters.",
    u"Kvalitet er ikke en handling, men en vane - 12,50 \u20ac for \u017dilina og \u00e6\u00f8\u00e5.",
};

// Arg: 0 device font, then TrueType as DMTT_DOWNLOAD, DMTT_DOWNLOAD_OUTLINE
// and DMTT_BITMAP, and 4 and 5 the device font ruled over in black and in
// a grey.
void BM_TextPage(benchmark::State &state) {
    static const SHORT kOptions[] = {DMTT_DOWNLOAD_OUTLINE, DMTT_DOWNLOAD, DMTT_DOWNLOAD_OUTLINE, DMTT_BITMAP,
                                     DMTT_DOWNLOAD_OUTLINE, DMTT_DOWNLOAD_OUTLINE};
    const int kind = static_cast<int>(state.range(0));
    const bool device = kind == 0 || kind >= 4, ruled = kind >= 4;
    Printer printer;
    if (!printer.ok()) {
        state.SkipWithError("no printer");
        return;
    }
    const std::vector<BYTE> dm = printer.Devmode(kOptions[kind]);
    auto dc = plat::PrinterDC::Create({.deviceName = kPrinter, .devmode = reinterpret_cast<const DEVMODEW *>(dm.data())});
    if (!dc) {
        state.SkipWithError("no device context");
        return;
    }
    LOGFONTW lf{};
    lf.lfHeight = -10 * 600 / 72;  // 10 points
    const std::u16string face = device ? u"Arial" : u"Liberation Serif";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    auto font = dc->RealizeFont(lf);
    if (!font || font->isDevice() != device) {
        state.SkipWithError("no font");
        return;
    }
    plat::BrushDesc black, grey;
    grey.color = 0x808080;
    BRUSHOBJ *ink = dc->CreateBrush(black);
    BRUSHOBJ *shade = dc->CreateBrush(grey);
    size_t bytes = 0, chars = 0;
    for (auto _ : state) {
        dc->StartDoc(u"Text");
        dc->StartPage();
        chars = 0;
        for (int i = 0; i < kLines; ++i) {
            const std::u16string line = kSentences[i % 4];
            dc->TextOut(*font, POINTL{300, 300 + i * 100}, line.data(), static_cast<ULONG>(line.size()), nullptr, 0,
                        nullptr, ink, nullptr, nullptr, R2_COPYPEN);
            chars += line.size();
        }
        for (int i = 0; ruled && i < kLines; ++i) {
            RECTL rule{280, 340 + i * 100, 4400, 346 + i * 100};
            if (kind == 5)
                dc->BitBlt(nullptr, nullptr, nullptr, nullptr, &rule, nullptr, nullptr, shade, nullptr, ROP4_PATCOPY);
            else
                dc->BitBlt(nullptr, nullptr, nullptr, nullptr, &rule, nullptr, nullptr, nullptr, nullptr,
                           ROP4_BLACKNESS);
        }
        dc->EndPage();
        dc->EndDoc();
        state.PauseTiming();
        bytes = std::filesystem::file_size(plat::spooler::LastJobFile());
        std::filesystem::remove(plat::spooler::LastJobFile());
        state.ResumeTiming();
    }
    plat::DeleteBrush(ink);
    plat::DeleteBrush(shade);
    state.counters["spool_bytes"] = static_cast<double>(bytes);
    state.counters["chars"] = static_cast<double>(chars);
    static const char *const kLabels[] = {"device font", "TrueType bitmaps", "TrueType outlines", "raster",
                                          "device font, ruled over", "device font, ruled over in grey"};
    state.SetLabel(kLabels[kind]);
}
BENCHMARK(BM_TextPage)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
