// Properties requests and the printer-interface entries, through the
// module's table, against a printer of the spooler and a fixture model.
#include <cstring>
#include <string>
#include <vector>

#include "compstui_session.h"
#include "plat/compstui.h"
#include "plat/memory.h"
#include "plat/printui.h"
#include "plat/spooler.h"
#include "plat/testing.h"
#include "uicore_fixture.h"

using namespace uitest;

namespace {

const WCHAR kPrinter[] = u"Tavik OV 910";
// The offset lies behind the 220 bytes of the public DEVMODEW, so a merge of public fields alone
// never reaches it. The tests read the mark back to tell a whole copy (0x5151) from a public
// merge, which leaves the defaults' 0.
constexpr DWORD kMarker = 1500;   // a private devmode-area offset the tests mark
constexpr BYTE kGuard = 0xEE;

// Each test gets a loaded module with its function table, a printer defined without a DEVMODE and
// opened with full access, and an output buffer filled with 0xEE. The buffer has kCompleteSize
// bytes although a request should write at most kDevmodeSize, so that both a forbidden write and
// one that runs too far show up as changed guard bytes. A test that makes a second request refills
// the buffer first where old contents could pass for a new result.
class Requests : public ::testing::Test {
protected:
    void SetUp() override {
        ModelSetEnv(ModelUserEnv());   // printer data through the spooler
        module_ = LoadUiCore();
        ASSERT_NE(module_, nullptr) << GetLastError();
        t_ = UiTable(module_);
        ASSERT_NE(t_, nullptr);
        // The printer has to be defined before OpenPrinterW can find it. The empty vector means
        // that it has no DEVMODE of its own, so requests start from the model's defaults until a
        // test calls Define again.
        Define({});
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &all)) << GetLastError();
        out_.assign(kCompleteSize, kGuard);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at a failed assertion, so either handle may still
        // be null here. It runs before the members are destroyed, so root_ and mcb_ still exist
        // while the printer is closed and the module unloaded.
        if (printer_)
            ClosePrinter(printer_);
        if (module_)
            FreeLibrary(module_);
    }
    // Tests call this again while printer_ is open and expect the next request through the same
    // handle to see the new DEVMODE. It returns void because ASSERT_TRUE needs that, and a failed
    // assertion leaves this helper only, not its caller.
    void Define(const std::vector<BYTE> &devmode) {
        plat::spooler::PrinterDefinition def = PackagedPrinter(kPrinter);
        def.devmode = devmode;
        ASSERT_TRUE(plat::spooler::DefinePrinter(def)) << GetLastError();
    }
    // A DEVMODE of this driver: the defaults' devmode area, landscape, and
    // a mark in its private part.
    std::vector<BYTE> OwnDevmode() {
        // The copy keeps the version and the sizes of the defaults, by which the driver knows a
        // DEVMODE as its own. Tests make a foreign one by changing just one of these,
        // dmDriverVersion or dmDriverExtra.
        std::vector<BYTE> dm(mcb_.defaults(), mcb_.defaults() + kDevmodeSize);
        auto p = reinterpret_cast<DEVMODEW *>(dm.data());
        p->dmOrientation = DMORIENT_LANDSCAPE;
        // A public DEVMODE member counts only when its dmFields bit is set, so the orientation and
        // its bit have to be set together.
        p->dmFields |= DM_ORIENTATION;
        Put32(dm.data(), kMarker, 0x5151);
        return dm;
    }
    DEVMODEW *Dm(std::vector<BYTE> &v) { return reinterpret_cast<DEVMODEW *>(v.data()); }
    DEVMODEW *Out() { return reinterpret_cast<DEVMODEW *>(out_.data()); }
    bool OutUntouched() const {
        for (BYTE b : out_)
            if (b != kGuard)
                return false;
        return true;
    }
    // `from` is the first byte that must still hold the guard, so a request that may write n bytes
    // is checked with n. When it equals the buffer's size there is nothing to look at and the
    // answer is true.
    bool TailUntouched(DWORD from) const {
        for (size_t i = from; i < out_.size(); ++i)
            if (out_[i] != kGuard)
                return false;
        return true;
    }
    // A document properties header for this printer: asked without a sheet
    // by Document, handed to a sheet as its lParamInit by the sheet tests.
    DOCUMENTPROPERTYHEADER Header(DWORD mode, DEVMODEW *in = nullptr, DWORD cbOut = kDevmodeSize,
                                  bool withOut = true) {
        // cbSize stays 0 here and Document fills it in, while the sheet tests pass the header on
        // as it is. The header holds bare pointers into out_ and the input vector, so neither may
        // be resized or destroyed while it is in use. Without an output, cbOut still keeps the
        // size it was given.
        DOCUMENTPROPERTYHEADER h{};
        h.hPrinter = printer_;
        h.pszPrinterName = const_cast<LPWSTR>(kPrinter);
        h.pdmIn = in;
        h.pdmOut = withOut ? Out() : nullptr;
        h.cbOut = cbOut;
        h.fMode = mode;
        return h;
    }
    LONG Document(DWORD mode, DEVMODEW *in, DWORD cbOut = kDevmodeSize, bool withOut = true) {
        DOCUMENTPROPERTYHEADER h = Header(mode, in, cbOut, withOut);
        h.cbSize = sizeof h;
        // A null PROPSHEETUI_INFO marks a request without a sheet, and the header then travels in
        // lParam. With a sheet the header comes from the info's lParamInit instead. The results
        // the tests look for are a size for a query, 1 for done, 2 for cancelled and -1 for
        // failure.
        return t_->DrvDocumentPropertySheets(mcb_.get(), nullptr, reinterpret_cast<LPARAM>(&h));
    }

    HMODULE module_ = nullptr;
    // The table's functions are code of module_, so nothing may be called through it once TearDown
    // has freed the library.
    const _UI_FUNC_TABLE *t_ = nullptr;
    plat::testing::ScopedStateRoot root_;
    FixtureMcb mcb_;
    HANDLE printer_ = nullptr;
    std::vector<BYTE> out_;
};

// ---- Document requests without a sheet ----

TEST_F(Requests, SizeQueries) {
    // The block count is taken before the three queries and compared after them, so a request
    // block that any of them left allocated would show.
    const size_t live = plat::GlobalLiveBlocks();
    // Three forms ask for the size: mode 0 with an output buffer, DM_COPY without one, and the
    // direct entry with mode 0 and no printer name. A buffer that is present must not be written
    // for such a query.
    EXPECT_EQ(Document(0, nullptr), LONG(kDevmodeSize));
    EXPECT_EQ(Document(DM_COPY, nullptr, kDevmodeSize, false), LONG(kDevmodeSize));
    EXPECT_EQ(t_->DrvDocumentProperties(mcb_.get(), nullptr, printer_, nullptr, Out(), nullptr, 0), LONG(kDevmodeSize));
    EXPECT_EQ(plat::GlobalLiveBlocks(), live);
    EXPECT_TRUE(OutUntouched());
}

TEST_F(Requests, OwnDevmodeIsTakenWhole) {
    std::vector<BYTE> in = OwnDevmode();
    EXPECT_EQ(Document(DM_MODIFY | DM_COPY, Dm(in)), 1);
    // The public value for landscape is 2 and the driver's private index for it is 1. OwnDevmode
    // sets only the public value, so the index checked below has to be derived from it during the
    // merge, even when the DEVMODE is taken whole.
    EXPECT_EQ(Out()->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(Get32(out_.data(), kMarker), 0x5151);
    EXPECT_EQ(Get32(out_.data(), kOffOrientation), 1);   // the index follows
    EXPECT_TRUE(TailUntouched(kDevmodeSize));
}

TEST_F(Requests, ForeignAndPublicOnlyDevmodesBringPublicFields) {
    std::vector<BYTE> foreign = OwnDevmode();
    // The driver's own version is 0, as the output shows, so 7 alone makes this DEVMODE foreign
    // although its size and layout still match. Its orientation is merged, its private mark is
    // not, and the output carries the driver's version again.
    Dm(foreign)->dmDriverVersion = 7;
    EXPECT_EQ(Document(DM_MODIFY | DM_COPY, Dm(foreign)), 1);
    EXPECT_EQ(Out()->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(Get32(out_.data(), kMarker), 0);   // its private part stays out
    EXPECT_EQ(Out()->dmDriverVersion, 0);

    // A DEVMODE of public fields only, shorter than the public record:
    // nothing behind its dmSize is read.
    std::vector<BYTE> own = OwnDevmode();
    // The vector itself ends at 160 bytes, so the input has no storage behind its dmSize. The
    // orientation sits at byte 76 of a DEVMODEW and is therefore still inside, and dmDriverExtra 0
    // says that no private part follows.
    std::vector<BYTE> shortDm(own.begin(), own.begin() + 160);
    Dm(shortDm)->dmSize = 160;
    Dm(shortDm)->dmDriverExtra = 0;
    // The first request already left landscape and a mark of 0 in the buffer. Without this refill,
    // a second request that wrote nothing would pass the same checks.
    out_.assign(kCompleteSize, kGuard);
    EXPECT_EQ(Document(DM_MODIFY | DM_COPY, Dm(shortDm)), 1);
    EXPECT_EQ(Out()->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(Get32(out_.data(), kMarker), 0);
}

TEST_F(Requests, ModeBitsDecideWhatIsReadAndWritten) {
    std::vector<BYTE> in = OwnDevmode();
    // Without DM_MODIFY the input is not merged: the printer's settings.
    EXPECT_EQ(Document(DM_COPY, Dm(in)), 1);
    EXPECT_EQ(Out()->dmOrientation, DMORIENT_PORTRAIT);
    // DM_UPDATE writes as DM_COPY does.
    out_.assign(kCompleteSize, kGuard);
    EXPECT_EQ(Document(DM_UPDATE | DM_MODIFY, Dm(in)), 1);
    EXPECT_EQ(Out()->dmOrientation, DMORIENT_LANDSCAPE);
    // Neither: nothing is written.
    out_.assign(kCompleteSize, kGuard);
    EXPECT_EQ(Document(DM_MODIFY, Dm(in)), 1);
    EXPECT_TRUE(OutUntouched());
    // The prompt bit is dropped when there is no sheet session.
    EXPECT_EQ(Document(DM_PROMPT | DM_MODIFY | DM_COPY, Dm(in)), 1);
    EXPECT_EQ(Out()->dmOrientation, DMORIENT_LANDSCAPE);
}

TEST_F(Requests, ShortOutputBufferIsNeverWritten) {
    std::vector<BYTE> in = OwnDevmode();
    // A header that says its buffer holds nothing is taken at its word.
    for (DWORD cbOut : {DWORD(kDevmodeSize - 1), DWORD(0)}) {
        SCOPED_TRACE(cbOut);
        // Clearing the error in each round keeps the second case from passing on the error that
        // the first one left. The real buffer is large enough both times, so only the size stated
        // in the header can cause the refusal.
        SetLastError(0);
        EXPECT_EQ(Document(DM_MODIFY | DM_COPY, Dm(in), cbOut), -1);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_TRUE(OutUntouched());
    }
}

TEST_F(Requests, BaseFromTheCallerNeedsThisDriversDevmode) {
    std::vector<BYTE> in = OwnDevmode();
    // This entry takes the caller's DEVMODE as the base of the result, whereas Document starts
    // from the printer's settings and merges into them. A foreign DEVMODE that Document would
    // accept for its public fields is therefore refused here with -1, and so is a missing one.
    auto docProps = [&](DEVMODEW *dm, DWORD mode) {
        return t_->DrvDocumentProperties(mcb_.get(), nullptr, printer_, const_cast<LPWSTR>(kPrinter), Out(), dm, mode);
    };
    EXPECT_EQ(docProps(Dm(in), DM_MODIFY | DM_COPY), 1);
    EXPECT_EQ(Out()->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(Get32(out_.data(), kMarker), 0x5151);

    out_.assign(kCompleteSize, kGuard);
    std::vector<BYTE> foreign = in;
    // A private size of 100 does not match this driver's, so the DEVMODE is foreign although its
    // version and contents are unchanged.
    Dm(foreign)->dmDriverExtra = 100;
    EXPECT_EQ(docProps(Dm(foreign), DM_MODIFY | DM_COPY), -1);
    EXPECT_EQ(docProps(nullptr, DM_COPY), -1);
    EXPECT_TRUE(OutUntouched());

    // The engine's own sheet is not there yet: a prompt ends as cancelled
    // and leaves the output alone.
    EXPECT_EQ(docProps(Dm(in), DM_PROMPT | DM_MODIFY | DM_COPY), 2);
    EXPECT_EQ(t_->DrvAdvancedDocumentProperties(mcb_.get(), nullptr, printer_, nullptr, Out(), Dm(in)), 2);
    EXPECT_TRUE(OutUntouched());
}

// ---- The printer's settings ----

TEST_F(Requests, PrinterSettingsComeFromPrinterDataAndItsDevmode) {
    // The pattern climbs by 3 and wraps at 256, so byte 85 is 255 and byte 86 is 2. Neighbouring
    // bytes differ, which lets the comparison below catch an area that was read back shifted.
    std::vector<BYTE> ps(kPSSize);
    for (DWORD i = 0; i < kPSSize; ++i)
        ps[i] = static_cast<BYTE>(i * 3);
    ASSERT_TRUE(SavePrinterDataToRegistry(printer_, ps.data(), kPSSize));
    // The printer data was saved before this call and is expected back below, so defining the
    // printer again must replace its DEVMODE and leave its data alone.
    Define(OwnDevmode());

    std::vector<BYTE> block(kCompleteSize, 0);
    EXPECT_EQ(t_->GetFullDeviceMode(mcb_.get(), printer_, block.data(), nullptr, nullptr), 1);
    EXPECT_EQ(reinterpret_cast<DEVMODEW *>(block.data())->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(Get32(block.data(), kMarker), 0x5151);
    EXPECT_EQ(std::memcmp(block.data() + kDevmodeSize, ps.data(), kPSSize), 0);
    // The block holds the DEVMODE area, then the printer-sticky area up to kSaveSize, then working
    // data that is not stored. The low 32 bits of the printer handle are kept in that last part.
    EXPECT_EQ(DWORD(Get32(block.data(), kSaveSize + 200)), DWORD(reinterpret_cast<uintptr_t>(printer_)));

    // Opened by name when no handle is given.
    std::vector<BYTE> byName(kCompleteSize, 0);
    EXPECT_EQ(t_->GetFullDeviceMode(mcb_.get(), nullptr, byName.data(), kPrinter, nullptr), 1);
    // The comparison stops at kSaveSize because the part behind it holds the printer handle, which
    // need not be the same when the printer was opened by name.
    EXPECT_EQ(std::memcmp(byName.data(), block.data(), kSaveSize), 0);
}

TEST_F(Requests, OddPrinterDataAndDevmodesKeepTheDefaults) {
    // A stored area of another size, and a printer DEVMODE of another
    // layout that is shorter than ours: defaults, and its public fields.
    std::vector<BYTE> small(100, 0x77);
    ASSERT_TRUE(SavePrinterDataToRegistry(printer_, small.data(), 100));
    std::vector<BYTE> own = OwnDevmode();
    // 220 bytes are the whole public record, so this DEVMODE has every public field but no private
    // part, and the mark at 1500 is cut off.
    std::vector<BYTE> foreign(own.begin(), own.begin() + 220);
    Dm(foreign)->dmDriverExtra = 0;
    Define(foreign);
    std::vector<BYTE> block(kCompleteSize, 0);
    t_->GetFullDeviceMode(mcb_.get(), printer_, block.data(), nullptr, nullptr);
    EXPECT_EQ(std::memcmp(block.data() + kDevmodeSize, mcb_.defaults() + kDevmodeSize, kPSSize), 0);
    EXPECT_EQ(reinterpret_cast<DEVMODEW *>(block.data())->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(Get32(block.data(), kMarker), 0);

    // A stored area whose chunk is short cannot be read whole: defaults.
    std::vector<BYTE> ps(kPSSize, 0x33);
    ASSERT_TRUE(SavePrinterDataToRegistry(printer_, ps.data(), kPSSize));
    // Only the stored bytes are replaced, with 10 in place of kPSSize. The length recorded for the
    // area no longer matches what can be read, and a partial area must not be mixed into the
    // settings.
    ASSERT_EQ(SetPrinterDataW(printer_, u"PrinterData", REG_BINARY, ps.data(), 10), 0u);
    t_->GetFullDeviceMode(mcb_.get(), printer_, block.data(), nullptr, nullptr);
    EXPECT_EQ(std::memcmp(block.data() + kDevmodeSize, mcb_.defaults() + kDevmodeSize, kPSSize), 0);
}

// ---- The common UI's callback entries ----

TEST_F(Requests, DocumentSheetReasons) {
    DOCUMENTPROPERTYHEADER h = Header(DM_COPY | DM_PROMPT);
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    EXPECT_EQ(t_->DrvDocumentPropertySheets(mcb_.get(), &info, 0), -1);   // no lParamInit
    info.lParamInit = reinterpret_cast<LPARAM>(&h);

    info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
    PROPSHEETUI_INFO_HEADER header{};
    EXPECT_EQ(t_->DrvDocumentPropertySheets(mcb_.get(), &info, reinterpret_cast<LPARAM>(&header)), 1);
    EXPECT_EQ(header.Flags, PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE);
    // This compares addresses, not text: the title is the caller's own name pointer, so that
    // string has to live as long as the header is in use.
    EXPECT_EQ(header.pTitle, kPrinter);
    EXPECT_EQ(header.hInst, mcb_.get()->hDriverDLL);
    EXPECT_EQ(header.IconID, 64082u);

    info.Reason = PROPSHEETUI_REASON_SET_RESULT;
    SETRESULT_INFO result{};
    result.Result = CPSUI_OK;
    EXPECT_EQ(t_->DrvDocumentPropertySheets(mcb_.get(), &info, reinterpret_cast<LPARAM>(&result)), 1);
    EXPECT_EQ(info.Result, ULONG_PTR(CPSUI_OK));

    // No INIT came before, so there is no request to release, and DESTROY still has to succeed.
    // The reason 7 below is none that the common UI defines and is refused.
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(t_->DrvDocumentPropertySheets(mcb_.get(), &info, 0), 1);
    info.Reason = 7;
    EXPECT_EQ(t_->DrvDocumentPropertySheets(mcb_.get(), &info, 0), -1);
}

TEST_F(Requests, SheetInitWithoutPagesReleasesTheRequest) {
    // The common UI's callback is a plain function pointer, so it cannot carry an object. It gets
    // the hComPropSheet handle back as its first argument, and the test passes the host's address
    // there.
    struct Host {
        int pages = 0;
        static LONG_PTR Callback(HANDLE h, UINT fn, LPARAM, LPARAM) {
            if (fn == CPSFUNC_ADD_HPROPSHEETPAGE)
                ++static_cast<Host *>(h)->pages;
            return 1;
        }
    } host;
    const size_t live = plat::GlobalLiveBlocks();
    DOCUMENTPROPERTYHEADER h = Header(DM_COPY | DM_PROMPT);
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Reason = PROPSHEETUI_REASON_INIT;
    info.hComPropSheet = &host;
    info.pfnComPropSheet = &Host::Callback;
    info.lParamInit = reinterpret_cast<LPARAM>(&h);
    // The fixture model adds no page, so INIT ends with 2, as a cancelled sheet would. No DESTROY
    // follows in this test, so INIT itself has to release the request, which the block count at
    // the end checks for both kinds of sheet.
    EXPECT_EQ(t_->DrvDocumentPropertySheets(mcb_.get(), &info, info.lParamInit), 2);
    EXPECT_EQ(FixtureMcb::log().adds, 1);   // the model had its say

    DEVICEPROPERTYHEADER d{};
    d.hPrinter = printer_;
    d.pszPrinterName = const_cast<LPWSTR>(kPrinter);
    info.lParamInit = reinterpret_cast<LPARAM>(&d);
    EXPECT_EQ(t_->DrvDevicePropertySheets(mcb_.get(), &info, info.lParamInit), 2);
    // A device request has no form without a sheet, so a null info is an error here, unlike for
    // document properties.
    EXPECT_EQ(t_->DrvDevicePropertySheets(mcb_.get(), nullptr, 0), -1);
    EXPECT_EQ(plat::GlobalLiveBlocks(), live);
    EXPECT_TRUE(FixtureMcb::log().saves.empty());   // nothing applied, nothing stored
    EXPECT_TRUE(OutUntouched());
}

// A device request whose add-on page stores the settings at once, as the
// add-on page helper does: the printer-sticky area goes to printer data,
// and the next request reads it back.
struct StoringAddOn {
    static const _UI_FUNC_TABLE *table;
    static LONG seenMemory;
    // The settings and the request's lpResult are the same block, so changing the value in place
    // is enough for ApplyRequestSettings to store it. The old value is noted first, which shows
    // the test what the request started from. The table must be set before a request runs, since
    // the static function has no other way to reach it.
    static LONG AddPages(_MCB *, _UIREQUEST *req, void *settings) {
        auto block = static_cast<BYTE *>(settings);
        seenMemory = Get32(block, kDevmodeSize + 8);   // iPrinterMemory
        Put32(block, kDevmodeSize + 8, 64);
        EXPECT_EQ(req->lpResult, block);
        EXPECT_EQ(table->ApplyRequestSettings(req), 1);
        return 0;
    }
};
const _UI_FUNC_TABLE *StoringAddOn::table = nullptr;
LONG StoringAddOn::seenMemory = -1;

TEST_F(Requests, DeviceRequestStoresThePrinterStickyArea) {
    _ADDONDESC desc{};
    desc.iDescSignature = ADDONDESC_SIGNATURE;
    desc.iDescSize = ADDONDESC_SIZE;
    desc.AddOnAddPropertyPages = &StoringAddOn::AddPages;
    FixtureMcb mcb(&desc);
    StoringAddOn::table = t_;
    // 16 differs from the -1 that seenMemory starts with and from the 64 that the add-on stores,
    // so each value seen later has just one possible source.
    Put32(mcb.defaults(), kDevmodeSize + 8, 16);

    DEVICEPROPERTYHEADER d{};
    d.hPrinter = printer_;
    d.pszPrinterName = const_cast<LPWSTR>(kPrinter);
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Reason = PROPSHEETUI_REASON_INIT;
    info.lParamInit = reinterpret_cast<LPARAM>(&d);
    t_->DrvDevicePropertySheets(mcb.get(), &info, info.lParamInit);
    EXPECT_EQ(StoringAddOn::seenMemory, 16);   // the defaults: nothing stored yet
    ASSERT_EQ(FixtureMcb::log().saves.size(), 1u);
    EXPECT_EQ(FixtureMcb::log().saves[0].size(), kPSSize);
    DWORD size = 0;
    // A null buffer asks for the stored size only. The call fails when nothing is stored, which
    // PrinterEvents relies on as well.
    EXPECT_TRUE(GetPrinterDataFromRegistry(printer_, &size, nullptr));
    EXPECT_EQ(size, kPSSize);

    // The next request starts from what was stored.
    t_->DrvDevicePropertySheets(mcb.get(), &info, info.lParamInit);
    EXPECT_EQ(StoringAddOn::seenMemory, 64);
    std::vector<BYTE> block(kCompleteSize, 0);
    t_->GetFullDeviceMode(mcb.get(), printer_, block.data(), nullptr, nullptr);
    EXPECT_EQ(Get32(block.data(), kDevmodeSize + 8), 64);
}

// Through the common UI library, as the spooler reaches the sheets.
struct Thunks {
    static _MCB *mcb;
    static const _UI_FUNC_TABLE *table;
    static LONG Document(PROPSHEETUI_INFO *info, LPARAM lParam) {
        return table->DrvDocumentPropertySheets(mcb, info, lParam);
    }
    static LONG Device(PROPSHEETUI_INFO *info, LPARAM lParam) {
        return table->DrvDevicePropertySheets(mcb, info, lParam);
    }
};
_MCB *Thunks::mcb = nullptr;
const _UI_FUNC_TABLE *Thunks::table = nullptr;

TEST_F(Requests, CommonUiSessions) {
    HMODULE ui = LoadLibraryW(u"COMPSTUI.DLL");
    ASSERT_NE(ui, nullptr) << GetLastError();
    auto run = reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(GetProcAddress(ui, "CommonPropertySheetUIW"));
    auto last = reinterpret_cast<PFNCOMPROPSHEETLASTSESSION>(GetProcAddress(ui, "ComPropSheetLastSession"));
    ASSERT_TRUE(run && last);
    Thunks::mcb = mcb_.get();
    Thunks::table = t_;

    DOCUMENTPROPERTYHEADER h = Header(DM_COPY | DM_PROMPT);
    // 99 is neither CPSUI_OK nor CPSUI_CANCEL, so the check below proves that the session wrote a
    // result.
    DWORD result = 99;
    EXPECT_EQ(run(nullptr, &Thunks::Document, reinterpret_cast<LPARAM>(&h), &result), 1);
    EXPECT_EQ(result, DWORD(CPSUI_CANCEL));
    const COMPROPSHEET_SESSION *s = last();
    EXPECT_EQ(s->initResult, 2);   // no page was added
    EXPECT_EQ(s->pagesAdded, 0u);
    EXPECT_EQ(s->headerFlags, PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE);
    EXPECT_EQ(std::u16string(s->title), std::u16string(kPrinter));
    EXPECT_EQ(s->iconId, 64082u);
    EXPECT_EQ(s->infoResult, ULONG_PTR(CPSUI_CANCEL));
    // The session makes four calls in all although INIT added no page, and DESTROY has to be the
    // last of them.
    ASSERT_EQ(s->reasonCount, 4u);
    EXPECT_EQ(s->reasons[3], PROPSHEETUI_REASON_DESTROY);
    EXPECT_TRUE(OutUntouched());

    DEVICEPROPERTYHEADER d{};
    d.hPrinter = printer_;
    d.pszPrinterName = const_cast<LPWSTR>(kPrinter);
    EXPECT_EQ(run(nullptr, &Thunks::Device, reinterpret_cast<LPARAM>(&d), &result), 1);
    EXPECT_EQ(last()->initResult, 2);
    EXPECT_EQ(std::u16string(last()->title), std::u16string(kPrinter));
    FreeLibrary(ui);
}

// ---- DEVMODE conversion ----

TEST_F(Requests, ConvertDevModeCases) {
    // `size` goes in and `sizeAfter` is what the same variable must hold afterwards. A buffer that
    // is too small brings back the size needed, so 100 becomes kDevmodeSize, while an invalid
    // parameter leaves it alone, so 219 stays 219. 219 is one byte less than the public DEVMODEW.
    struct Case {
        const char *name;
        DWORD mode;
        LONG size;
        bool out;
        BOOL result;
        DWORD error;
        LONG sizeAfter;
    };
    const Case cases[] = {
        {"convert, short", CDM_CONVERT, 219, true, FALSE, ERROR_INVALID_PARAMETER, 219},
        {"convert, no output", CDM_CONVERT, 5000, false, FALSE, ERROR_INVALID_PARAMETER, 5000},
        {"older version, short", CDM_CONVERT351, 100, true, FALSE, ERROR_INSUFFICIENT_BUFFER, LONG(kDevmodeSize)},
        {"driver default, short", CDM_DRIVER_DEFAULT, LONG(kDevmodeSize) - 1, true, FALSE, ERROR_INSUFFICIENT_BUFFER,
         LONG(kDevmodeSize)},
        {"driver default, no output", CDM_DRIVER_DEFAULT, LONG(kDevmodeSize), false, TRUE, 0, LONG(kDevmodeSize)},
        {"unknown mode", 3, LONG(kDevmodeSize), true, FALSE, ERROR_INVALID_PARAMETER, LONG(kDevmodeSize)},
    };
    for (const Case &c : cases) {
        out_.assign(kCompleteSize, kGuard);
        LONG size = c.size;
        SetLastError(0);
        BOOL r = t_->DrvConvertDevMode(mcb_.get(), const_cast<LPWSTR>(kPrinter), nullptr, c.out ? Out() : nullptr,
                                       &size, c.mode);
        EXPECT_EQ(r, c.result) << c.name;
        // The last error means something only after a failure, so the error column is not looked
        // at for a case that succeeds.
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        }
        EXPECT_EQ(size, c.sizeAfter) << c.name;
        EXPECT_TRUE(OutUntouched()) << c.name;
    }

    // Driver default: the printer's settings, as many bytes as asked for.
    LONG size = kDevmodeSize;
    EXPECT_TRUE(t_->DrvConvertDevMode(mcb_.get(), const_cast<LPWSTR>(kPrinter), nullptr, Out(), &size,
                                      CDM_DRIVER_DEFAULT));
    EXPECT_EQ(std::memcmp(out_.data(), mcb_.defaults(), 220), 0);
    EXPECT_TRUE(TailUntouched(kDevmodeSize));

    // Converting a foreign DEVMODE keeps what it says.
    std::vector<BYTE> foreign = OwnDevmode();
    Dm(foreign)->dmDriverVersion = 3;
    out_.assign(kCompleteSize, kGuard);
    // With 220 bytes asked for, the result is cut after the public record. The orientation must
    // arrive, and the private part must not be written behind it.
    size = 220;
    EXPECT_TRUE(t_->DrvConvertDevMode(mcb_.get(), const_cast<LPWSTR>(kPrinter), Dm(foreign), Out(), &size, CDM_CONVERT));
    EXPECT_EQ(Out()->dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_TRUE(TailUntouched(220));
}

// ---- Printer events and upgrades ----

TEST_F(Requests, PrinterEvents) {
    // Events that need no work are still answered with 1. Neither of these two may store anything,
    // so the size query below has to fail.
    EXPECT_EQ(t_->DrvPrinterEvent(mcb_.get(), const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_CACHE_REFRESH, 0, 0), 1);
    EXPECT_EQ(t_->DrvPrinterEvent(mcb_.get(), const_cast<LPWSTR>(kPrinter), 1, 0, 0), 1);
    EXPECT_TRUE(FixtureMcb::log().saves.empty());
    DWORD size = 0;
    EXPECT_FALSE(GetPrinterDataFromRegistry(printer_, &size, nullptr));

    EXPECT_EQ(t_->DrvPrinterEvent(mcb_.get(), const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_INITIALIZE, 0, 0), 1);
    ASSERT_EQ(FixtureMcb::log().saves.size(), 1u);
    // What an INITIALIZE event stores is the printer-sticky slice of the defaults, from
    // kDevmodeSize up to kSaveSize, without the DEVMODE area in front of it.
    EXPECT_EQ(FixtureMcb::log().saves[0],
              std::vector<BYTE>(mcb_.defaults() + kDevmodeSize, mcb_.defaults() + kSaveSize));
    EXPECT_TRUE(GetPrinterDataFromRegistry(printer_, &size, nullptr));
    EXPECT_EQ(size, kPSSize);
    // A printer that cannot be opened: still success, nothing written.
    EXPECT_EQ(t_->DrvPrinterEvent(mcb_.get(), const_cast<LPWSTR>(u"No such printer"), PRINTER_EVENT_INITIALIZE, 0, 0),
              1);
    EXPECT_EQ(FixtureMcb::log().saves.size(), 1u);
}

TEST_F(Requests, UpgradeKeepsStoredSettings) {
    DRIVER_UPGRADE_INFO_1 info{const_cast<LPWSTR>(kPrinter), nullptr};
    auto upgrade = [&](DWORD level) { return t_->DrvUpgradePrinter(mcb_.get(), level, reinterpret_cast<BYTE *>(&info)); };
    // The structure passed is the level 1 form, and any attempt to read it as level 2 has to be
    // refused.
    EXPECT_FALSE(upgrade(2));

    // An older, shorter area is laid over the defaults and written back.
    std::vector<BYTE> old(100, 0x21);
    ASSERT_TRUE(SavePrinterDataToRegistry(printer_, old.data(), 100));
    EXPECT_TRUE(upgrade(1));
    std::vector<BYTE> ps(kPSSize);
    DWORD size = 0;
    ASSERT_TRUE(GetPrinterDataFromRegistry(printer_, &size, nullptr));
    // The size is asserted before the data is read, because ps has room for exactly kPSSize bytes
    // and the read below is not told how large the buffer is.
    ASSERT_EQ(size, kPSSize);
    GetPrinterDataFromRegistry(printer_, &size, ps.data());
    // Bytes 0 to 99 keep the stored 0x21, and from byte 100 on the defaults fill the rest, each at
    // its own offset in the area.
    EXPECT_EQ(std::vector<BYTE>(ps.begin(), ps.begin() + 100), old);
    EXPECT_EQ(std::memcmp(ps.data() + 100, mcb_.defaults() + kDevmodeSize + 100, kPSSize - 100), 0);

    // A larger, newer area is cut to this layout.
    std::vector<BYTE> big(3000, 0x42);
    ASSERT_TRUE(SavePrinterDataToRegistry(printer_, big.data(), 3000));
    EXPECT_TRUE(upgrade(1));
    GetPrinterDataFromRegistry(printer_, &size, nullptr);
    EXPECT_EQ(size, kPSSize);

    // Stored settings that cannot be read whole are not overwritten.
    ASSERT_TRUE(SavePrinterDataToRegistry(printer_, big.data(), 3000));
    // An area of 3000 bytes is stored in more than one value, and this shortens a later one to 5
    // bytes. The recorded size stays 3000, so the upgrade finds too little data. It still reports
    // success, but saves nothing, and the size at the end shows that the old area was left in
    // place.
    ASSERT_EQ(SetPrinterDataW(printer_, u"PrinterData_1", REG_BINARY, big.data(), 5), 0u);
    size_t saves = FixtureMcb::log().saves.size();
    EXPECT_TRUE(upgrade(1));
    EXPECT_EQ(FixtureMcb::log().saves.size(), saves);
    GetPrinterDataFromRegistry(printer_, &size, nullptr);
    EXPECT_EQ(size, 3000u);
}

// ---- The small entries ----

TEST_F(Requests, SmallEntries) {
    EXPECT_EQ(t_->QueryPrintEx(mcb_.get(), nullptr), 1);
    EXPECT_EQ(t_->DevQueryPrint(mcb_.get(), printer_, nullptr, nullptr), 0);
    EXPECT_EQ(t_->UIDocumentEvent(mcb_.get(), printer_, nullptr, 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(t_->StartDocPrompt(mcb_.get(), printer_, kPrinter, out_.data()), 2);
    EXPECT_EQ(t_->NotifyPageWindow(nullptr, 272, 0), 0);
    EXPECT_EQ(t_->EnumPageWindowHandles(nullptr, nullptr), 0);

    // Kinds 0 to 4: start and end of document, start and end of page, abort.
    const int ids[] = {11, 12, 14, 15, 13};
    for (DWORD kind = 0; kind < 5; ++kind) {
        auto list = static_cast<const char *>(t_->GetModelActionList(mcb_.get(), kind));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(*list, ids[kind]) << kind;
    }
    EXPECT_EQ(t_->GetModelActionList(mcb_.get(), 5), nullptr);

    EXPECT_FALSE(t_->BuildPropertySheet(nullptr));
    EXPECT_FALSE(t_->RegisterControlType(nullptr, nullptr, nullptr));
}

}  // namespace
