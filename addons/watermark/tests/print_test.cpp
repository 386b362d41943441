// Printing the watermark: jobs printed through GDI and the whole driver
// into a spool file, whose pages are read back as a printer would print
// them.  The add-on's document-event slot is called at the end of each
// page by the test, as the printer interface library calls it, or by that
// library itself as the printer's user-mode driver.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>

#include "pcl_decoder.h"
#include "plat/gdi.h"
#include "plat/printui.h"
#include "wm_fixture.h"
#include "wmlist.h"
#include "modelwm.h"
#include "model_tables.h"
#include "settings_ids.h"

namespace {

struct Ink {
    size_t count = 0;
    double cx = 0, cy = 0;  // centre
    double degrees = 0;     // the long axis, counter-clockwise
};

// The black pixels' centre and the direction of their long axis.
Ink Measure(const pcltest::PclPage &p) {
    Ink ink;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.Black(x, y)) {
                ++ink.count;
                sx += x;
                sy += y;
                sxx += double(x) * x;
                syy += double(y) * y;
                sxy += double(x) * y;
            }
    if (!ink.count) return ink;
    const double n = double(ink.count);
    ink.cx = sx / n;
    ink.cy = sy / n;
    const double mxx = sxx / n - ink.cx * ink.cx, myy = syy / n - ink.cy * ink.cy, mxy = sxy / n - ink.cx * ink.cy;
    // y grows downwards on the page: a counter-clockwise axis has -y.
    ink.degrees = -0.5 * std::atan2(2 * mxy, mxx - myy) * 180 / M_PI;
    return ink;
}

class PrintedWatermark : public wmtest::WithModel {
protected:
    void SetUp() override {
        WithModel::SetUp();
        if (HasFatalFailure()) return;
        StoreDirectPrinting();
    }

    // Prints `pages` empty pages with the watermark settings given, the
    // add-on drawing at the end of each; answers the decoded pages.
    std::vector<pcltest::PclPage> Print(const _WATERMARKDM &wm, int pages = 2, bool playback = false) {
        std::vector<BYTE> dm = Devmode(wm);
        if (playback) {
            // The marker of a job played back from a journal.
            std::memcpy(dm.data() + offsetof(DEVMODEW, dmDisplayFlags), PLAYBACK_MARK_FLAGS, 4);
            std::memcpy(dm.data() + offsetof(DEVMODEW, dmDisplayFrequency), PLAYBACK_MARK_FREQUENCY, 4);
            reinterpret_cast<DEVMODEW *>(dm.data())->dmFields |= PLAYBACK_MARK_FIELDS;
        }
        HDC dc = CreateDCW(nullptr, wmtest::kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
        EXPECT_NE(dc, nullptr) << GetLastError();
        if (!dc) return {};
        ExtEscape(dc, GETPHYSPAGESIZE, 0, nullptr, sizeof phys_, reinterpret_cast<LPSTR>(&phys_));
        ExtEscape(dc, GETPRINTINGOFFSET, 0, nullptr, sizeof offset_, reinterpret_cast<LPSTR>(&offset_));
        dpi_ = GetDeviceCaps(dc, LOGPIXELSX);
        DOCINFOW doc{sizeof(DOCINFOW), u"Vandmærke", nullptr, nullptr, 0};
        EXPECT_GT(StartDocW(dc, &doc), 0) << GetLastError();
        const _ADDONDESC *desc = rec_->lpAddOnDesc;
        // With the printer interface GDI raises the events itself.
        const bool bySlot = !printerInterface_[0];
        for (int i = 0; i < pages; ++i) {
            EXPECT_GT(StartPage(dc), 0);
            if (bySlot) {
                EXPECT_EQ(
                    desc->AddOnDocumentEvent(mcb_, printer_, dc, DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr), 1);
                EXPECT_EQ(desc->AddOnDocumentEvent(mcb_, printer_, dc, DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr),
                          1);
            }
            EXPECT_GT(EndPage(dc), 0);
        }
        EXPECT_GT(EndDoc(dc), 0);
        DeleteDC(dc);
        pcltest::PclDecodeOptions o;
        o.xResolution = o.yResolution = dpi_;
        o.pageWidth = phys_.x;
        o.pageHeight = phys_.y;
        pcltest::PclDecodeResult r = pcltest::DecodePclFile(plat::spooler::LastJobFile(), o);
        EXPECT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0]);
        // Empty pages are ejected without ink; keep one entry per page.
        r.pages.resize(static_cast<size_t>(pages));
        return r.pages;
    }

    void Store(const char16_t *text, LONG angle, LONG x, LONG y) {
        _WATERMARK w{};
        plat::wcopy(w.szText, std::size(w.szText), text);
        // A TrueType face that no device font of the printer matches, so
        // that the glyphs reach the page as pixels.
        plat::wcopy(w.szFace, std::size(w.szFace), u"DejaVu Sans");
        w.iSize = 72;
        w.iWeight = 700;
        w.iAngle = angle;
        w.x = x;
        w.y = y;
        ASSERT_TRUE(WriteWatermarkItem(CountWatermarkItems(mcb_) + 1, &w, mcb_));
    }

    // The physical page's centre in the device pixels of the printed page.
    double CentreX() const { return phys_.x / 2.0 - offset_.x; }
    double CentreY() const { return phys_.y / 2.0 - offset_.y; }

    POINT phys_{}, offset_{};
    int dpi_ = 0;
};

// Each case: the stored angle and offset, and where and how the text
// must lie on the page.
struct Placement {
    LONG angle;
    LONG x, y;  // model units, 300 per inch
    double degrees;
};

class Placements : public PrintedWatermark, public ::testing::WithParamInterface<Placement> {};

TEST_P(Placements, TheTextLiesAtItsAngleAroundItsCentre) {
    const Placement &p = GetParam();
    Store(u"FORTROLIGT", p.angle, p.x, p.y);
    std::vector<pcltest::PclPage> pages = Print({1, 0, 0, 0, 0, 0}, 1);
    ASSERT_EQ(pages.size(), 1u);
    Ink ink = Measure(pages[0]);
    ASSERT_GT(ink.count, 1000u);
    // An offset of 300 model units is an inch, dpi device pixels.
    EXPECT_NEAR(ink.cx, CentreX() + p.x * dpi_ / 300.0, dpi_ / 10.0);
    EXPECT_NEAR(ink.cy, CentreY() + p.y * dpi_ / 300.0, dpi_ / 10.0);
    // The long axis has no direction: -90 and 90 degrees are one axis.
    EXPECT_NEAR(std::remainder(ink.degrees - p.degrees, 180.0), 0.0, 4.0) << ink.degrees;
}

INSTANTIATE_TEST_SUITE_P(Cases, Placements,
                         ::testing::Values(Placement{0, 0, 0, 0}, Placement{450, 0, 0, 45},
                                           Placement{3150, 0, 0, -45}, Placement{900, 150, -300, 90},
                                           Placement{2700, -450, 300, -90}));

TEST_F(PrintedWatermark, TheSettingNamesThePages) {
    Store(u"KLADDE", 450, 0, 0);
    Store(u"KOPI", 0, 0, 0);
    // First page only.
    std::vector<pcltest::PclPage> pages = Print({1, 0, 1, 0, 1, 0});
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_GT(Measure(pages[0]).count, 1000u);
    EXPECT_EQ(Measure(pages[1]).count, 0u);
    // Every page, the second watermark.
    pages = Print({2, 0, 1, 0, 0, 0});
    EXPECT_GT(Measure(pages[0]).count, 500u);
    EXPECT_EQ(Measure(pages[0]).count, Measure(pages[1]).count);
    // None selected, or a number beyond the list: nothing.
    for (DWORD selected : {0u, 3u}) {
        pages = Print({selected, 0, 1, 0, 0, 0}, 1);
        EXPECT_EQ(Measure(pages[0]).count, 0u) << selected;
    }
}

TEST_F(PrintedWatermark, ACentreOffThePagePrintsNothing) {
    Store(u"UDENFOR", 0, 20000, 0);
    std::vector<pcltest::PclPage> pages = Print({1, 0, 1, 0, 0, 0}, 1);
    EXPECT_EQ(Measure(pages[0]).count, 0u);
}

TEST_F(PrintedWatermark, AListEditedByHandIntoCommandsPrintsNothing) {
    Store(u"GOD", 0, 0, 0);
    std::string text = ListFile();
    text += "Item2=0,0,0,0,0,0,400,0,0,72,Arial,\x1b" "E\x1b&l0O\n";
    WriteListFile(text);
    std::vector<pcltest::PclPage> pages = Print({1, 0, 1, 0, 0, 0}, 1);
    EXPECT_EQ(Measure(pages[0]).count, 0u);
    std::string job;
    plat::store::ReadWholeFile(plat::spooler::LastJobFile(), job, 1 << 26);
    EXPECT_EQ(job.find("\x1b&l0O"), std::string::npos);
}

// The real road: the printer's user-mode driver is the printer interface
// library, which GDI calls for each document event of the DC and which
// hands the events to the add-on it loaded.
class ThroughThePrinterInterface : public PrintedWatermark {
protected:
    ThroughThePrinterInterface() { printerInterface_ = u"R38eNU.DLL"; }
};

TEST_F(ThroughThePrinterInterface, TheWatermarkLiesOnThePagesTheSettingNamesAtItsAngleAndPlace) {
    Store(u"KLADDE", 3150, 300, -150);
    std::vector<pcltest::PclPage> pages = Print({1, 0, 1, 0, 1, 0}, 3);
    ASSERT_EQ(pages.size(), 3u);
    Ink ink = Measure(pages[0]);
    ASSERT_GT(ink.count, 1000u);
    EXPECT_NEAR(ink.cx, CentreX() + dpi_, dpi_ / 10.0);
    EXPECT_NEAR(ink.cy, CentreY() - dpi_ / 2.0, dpi_ / 10.0);
    EXPECT_NEAR(std::remainder(ink.degrees + 45, 180.0), 0.0, 4.0) << ink.degrees;
    // First page only.
    EXPECT_EQ(Measure(pages[1]).count, 0u);
    EXPECT_EQ(Measure(pages[2]).count, 0u);
    // Every page: each carries the same watermark.
    pages = Print({1, 0, 1, 0, 0, 0}, 2);
    EXPECT_EQ(Measure(pages[1]).count, ink.count);
}

// A job reads the list once, at its first page, whatever its length.
TEST_F(ThroughThePrinterInterface, AJobReadsTheListOnce) {
    Store(u"KLADDE", 0, 0, 0);
    Store(u"KOPI", 0, 0, 0);
    const std::string both = ListFile(), first = both.substr(0, both.find("Item2="));
    wmtest::FileOpens opens(plat::store::WindowsFolder(), "TVWATER.INI");
    std::vector<pcltest::PclPage> pages = Print({2, 0, 1, 0, 0, 0}, 4);
    ASSERT_EQ(pages.size(), 4u);
    for (const pcltest::PclPage &page : pages) EXPECT_GT(Measure(page).count, 500u);
    EXPECT_EQ(opens.Count(), 1);
    // The next job on the next DC reads the list as it is then.
    WriteListFile(first);
    pages = Print({2, 0, 1, 0, 0, 0}, 1);
    EXPECT_EQ(Measure(pages[0]).count, 0u);
    EXPECT_EQ(opens.Count(), 2);
}

// A FIFO, or anything but a regular file, in the list's place prints no
// watermark, at once: the job goes on.
TEST_F(ThroughThePrinterInterface, AFifoInTheListsPlacePrintsNoWatermarkAndWaitsForNothing) {
    ASSERT_EQ(mkfifo((plat::store::WindowsFolder() + "/TVWATER.INI").c_str(), 0600), 0);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        alarm(60);
        std::vector<pcltest::PclPage> pages = Print({1, 0, 1, 0, 0, 0}, 1);
        _exit(pages.size() == 1 && Measure(pages[0]).count == 0 && !HasFailure() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ThroughThePrinterInterface, AJobPlayedBackFromAJournalIsNotWatermarkedAgain) {
    Store(u"KLADDE", 0, 0, 0);
    // Its watermark is in the journal already: the add-on's module row
    // does not hold for a played-back job's DC.
    std::vector<pcltest::PclPage> pages = Print({1, 0, 1, 0, 0, 0}, 1, true);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Measure(pages[0]).count, 0u);
}

// A watermark far wider than the page, its centre at the page's: what
// lies on the page is the middle of its text, as at any smaller size.
TEST_F(PrintedWatermark, TheLongestTextAtTheLargestSizePrintsCentred) {
    _WATERMARK w{};
    plat::wcopy(w.szText, std::size(w.szText), std::u16string(WATERMARK_MAX_TEXT, u'M').c_str());
    plat::wcopy(w.szFace, std::size(w.szFace), u"DejaVu Sans");
    w.iSize = WATERMARK_MAX_SIZE;
    w.iWeight = 400;
    ASSERT_TRUE(WriteWatermarkItem(1, &w, mcb_));
    std::vector<pcltest::PclPage> pages = Print({1, 0, 1, 0, 0, 0}, 1);
    ASSERT_EQ(pages.size(), 1u);
    const Ink ink = Measure(pages[0]);
    ASSERT_GT(ink.count, 100000u);
    EXPECT_NEAR(ink.cx, CentreX(), dpi_ / 10.0);
}

TEST_F(PrintedWatermark, OtherEventsAreLeftToOthers) {
    const _ADDONDESC *d = rec_->lpAddOnDesc;
    EXPECT_EQ(d->AddOnDocumentEvent(mcb_, printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, 0, nullptr, 0, nullptr), 1);
    for (int e : {DOCUMENTEVENT_CREATEDCPOST, DOCUMENTEVENT_STARTDOC, DOCUMENTEVENT_ENDDOC, DOCUMENTEVENT_DELETEDC})
        EXPECT_EQ(d->AddOnDocumentEvent(mcb_, printer_, nullptr, e, 0, nullptr, 0, nullptr), 0) << e;
    // Only the low 16 bits name the event.
    EXPECT_EQ(d->AddOnDocumentEvent(mcb_, printer_, nullptr, 0x10000 | DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr),
              1);
}

}  // namespace

// A model that defines its own watermark: a module row with the add-on's
// id describes it, and it is printed instead of the user's.
namespace modelfix {

const LONG kCopiesToX[] = {1, 300, 2, 600, -1};  // copies -> x, by pairs
const LONG kLinear[] = {10, 0, 20, 100};          // 10..20 -> 0..100
const WatermarkValueSource kColour[3] = {};
const WatermarkValueSource kPosition[2] = {
    {0x8000 | offsetof(DM_AREA, iCopies), 0, 1, kCopiesToX},  // x from the copies
    {0, 5, 2, kLinear},                                        // y: 5 lies outside 10..20, so 0
};
const WatermarkValueSource kFirstPageOnly[1] = {{0, 2, 0, nullptr}};
const WatermarkFontSources kFont = [] {
    WatermarkFontSources f{};
    f.text = {0, 19040};  // "(Ingen)"
    f.height = {0, 72, 0, nullptr};
    f.weight = {0, 700, 0, nullptr};
    f.escapement = {0, 450, 0, nullptr};
    f.outPrecision = {0, 4, 0, nullptr};
    f.face = {0, u"DejaVu Sans"};
    return f;
}();
const ModelWatermarkDesc kDesc = {
    {0, u"MODELWM.INI", u"Vandmærke"}, nullptr, nullptr, &kFont, kColour, kPosition, kFirstPageOnly, {}};
const ModelWatermarkDesc *const kDescs[] = {&kDesc};
const ModelWatermarkEntry kEntry = {{1001, u"_WMPos"}, kDescs, 1};

}  // namespace modelfix

TEST_F(PrintedWatermark, AModelWatermarkTakesThePlaceOfTheUsersOnThePagesOfItsRule) {
    Store(u"BRUGER", 0, 0, 0);
    const _MCB *real = mcb_;
    wmtest::ModelWithRow model(real, &modelfix::kEntry);
    mcb_ = model.get();

    std::vector<pcltest::PclPage> pages = Print({1, 0, 1, 0, 0, 0});
    mcb_ = const_cast<_MCB *>(real);
    ASSERT_EQ(pages.size(), 2u);
    Ink ink = Measure(pages[0]);
    ASSERT_GT(ink.count, 500u);
    // Centred on the printable area, one inch right (one copy maps to 300).
    EXPECT_NEAR(ink.cx, (phys_.x - 2 * offset_.x) / 2.0 + dpi_, dpi_ / 10.0);
    EXPECT_NEAR(ink.cy, (phys_.y - 2 * offset_.y) / 2.0, dpi_ / 10.0);
    EXPECT_NEAR(ink.degrees, 45.0, 4.0);
    // The first page only: the user's watermark is not drawn on the second.
    EXPECT_EQ(Measure(pages[1]).count, 0u);
}
