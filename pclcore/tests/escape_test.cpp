// Escapes of a printer device context as GDI hands them to the graphics
// library (DrvEscape) and it to the PCL core: the standard escapes, the
// driver's private escapes and their page counters, the settings block
// round trip, and that every escape refuses a buffer too small for what it
// reads or writes.  Inputs are heap buffers of exactly the size given, so
// a read past them shows under the address sanitizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <iterator>
#include <string>

#include "job_stream.h"
#include "ov910_fixture.h"
#include "pcl/drvesc.h"
#include "pcl_decoder.h"
#include "plat/fontmap.h"
#include "settings_ids.h"

namespace {

using ov910test::Ov910;
using ov910test::ShowStream;

constexpr ULONG kMinusOne = 0xFFFFFFFF;

std::vector<BYTE> U32(DWORD v) {
    std::vector<BYTE> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

template <class T>
std::vector<BYTE> Bytes(const T &record) {
    std::vector<BYTE> b(sizeof record);
    std::memcpy(b.data(), &record, sizeof record);
    return b;
}

// PASSTHROUGH input: the count word, then the data.
std::vector<BYTE> PassData(const std::string &data) {
    std::vector<BYTE> b(2 + data.size());
    const WORD n = static_cast<WORD>(data.size());
    std::memcpy(b.data(), &n, 2);
    std::memcpy(b.data() + 2, data.data(), data.size());
    return b;
}

std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class Escape : public Ov910 {
protected:
    void SetUp() override {
        Ov910::SetUp();
        dc_ = Open();
        ASSERT_NE(dc_, nullptr) << GetLastError();
        esc_ = dc_->ddi<PFN_DrvEscape>(INDEX_DrvEscape);
        ASSERT_NE(esc_, nullptr) << "DrvEscape is not hooked";
    }
    void TearDown() override {
        if (job_ != 0)
            EndDocPrinter(dc_->printer());
        dc_.reset();
        Ov910::TearDown();
    }

    ULONG Esc(plat::PrinterDC &dc, ULONG code, std::vector<BYTE> in = {}, ULONG cjOut = 0,
              std::vector<BYTE> *out = nullptr) {
        // Exactly sized heap copies, so that the sanitizer sees overruns.
        auto inBuf = std::make_unique<BYTE[]>(in.size());
        std::copy(in.begin(), in.end(), inBuf.get());
        auto outBuf = std::make_unique<BYTE[]>(cjOut);
        if (out != nullptr)
            std::copy_n(out->begin(), std::min<size_t>(out->size(), cjOut), outBuf.get());
        const ULONG r = dc.ddi<PFN_DrvEscape>(INDEX_DrvEscape)(
            dc.surface(), code, static_cast<ULONG>(in.size()), in.empty() ? nullptr : inBuf.get(),
            cjOut, cjOut == 0 ? nullptr : outBuf.get());
        if (out != nullptr)
            out->assign(outBuf.get(), outBuf.get() + cjOut);
        return r;
    }
    ULONG Esc(ULONG code, std::vector<BYTE> in = {}, ULONG cjOut = 0, std::vector<BYTE> *out = nullptr) {
        return Esc(*dc_, code, std::move(in), cjOut, out);
    }

    PDEV *pdev() const { return Pdev(*dc_); }

    // The live settings block, read back through DRVESC_GET_DEVMODE.
    std::vector<BYTE> Block() {
        std::vector<BYTE> b;
        EXPECT_EQ(Esc(DRVESC_GET_DEVMODE, {}, Esc(DRVESC_GET_DEVMODE_SIZE), &b), 1u);
        return b;
    }
    LONG SSField(const std::vector<BYTE> &block, size_t offset) {
        LONG v = 0;
        const size_t at = pdev()->lpMCB->iSaveDevmodeSize + offset;
        if (at + 4 <= block.size())
            std::memcpy(&v, block.data() + at, 4);
        return v;
    }
    LONG SSField(size_t offset) { return SSField(Block(), offset); }

    // A spooler job on the DC's printer handle, as GDI opens it before
    // the driver's StartDoc.
    void StartSpoolJob() {
        DOC_INFO_1W di{const_cast<LPWSTR>(u"escapes"), nullptr, const_cast<LPWSTR>(u"RAW")};
        job_ = StartDocPrinterW(dc_->printer(), 1, reinterpret_cast<LPBYTE>(&di));
        ASSERT_NE(job_, 0u) << GetLastError();
    }
    std::string EndSpoolJob() {
        EXPECT_TRUE(EndDocPrinter(dc_->printer()));
        job_ = 0;
        return ReadFile(plat::spooler::LastJobFile());
    }
    std::string JobSoFar() { return ReadFile(plat::spooler::JobFile(dc_->printer())); }

    // The document and page calls of the driver, as GDI makes them.
    bool HasDocumentFlow() const { return dc_->ddi(INDEX_DrvStartDoc) != nullptr; }
    BOOL StartDoc() {
        return dc_->ddi<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(dc_->surface(),
                                                           const_cast<LPWSTR>(u"escapes"), job_);
    }
    BOOL StartPage() { return dc_->ddi<PFN_DrvStartPage>(INDEX_DrvStartPage)(dc_->surface()); }
    BOOL SendPage() { return dc_->ddi<PFN_DrvSendPage>(INDEX_DrvSendPage)(dc_->surface()); }
    BOOL EndDoc() { return dc_->ddi<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(dc_->surface(), 0); }

    std::unique_ptr<plat::PrinterDC> dc_;
    PFN_DrvEscape esc_ = nullptr;
    DWORD job_ = 0;
};

#define REQUIRE_DOCUMENT_FLOW()                                                   \
    if (!HasDocumentFlow())                                                       \
    GTEST_SKIP() << "the core's document and page slots are not built yet"

TEST_F(Escape, QueryEscSupportAnnouncesOnlyTheStandardEscapes) {
    const struct {
        DWORD code;
        ULONG answer;
    } cases[] = {
        {QUERYESCSUPPORT, 1},
        {SETCOPYCOUNT, 999},
        {PASSTHROUGH, 1},
        {GETTECHNOLOGY, 1},
        // Served, but never announced: only a journaling DC announces its
        // private escapes.
        {DRVESC_GET_DEVMODE, 0},
        {DRVESC_SET_DEVMODE, 0},
        {DRVESC_SET_TEXT_OUTLINE, 0},
        {DRVESC_FLUSH, 0},
        {DRVESC_SET_RESIDENT_TT_FONTS, 0},
        {DRVESC_JOB_FINISHING, 0},
        {DRVESC_SET_JOURNAL_FILE, 0},
        {4115, 0},
        {0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Esc(QUERYESCSUPPORT, U32(c.code)), c.answer);
    }

    // Pass-through mode 2 hides PASSTHROUGH; mode 1 drops the data but
    // still announces it.
    pdev()->iPassThroughMode = 2;
    EXPECT_EQ(Esc(QUERYESCSUPPORT, U32(PASSTHROUGH)), 0u);
    pdev()->iPassThroughMode = 1;
    EXPECT_EQ(Esc(QUERYESCSUPPORT, U32(PASSTHROUGH)), 1u);
}

TEST_F(Escape, SetCopyCountClampsToOneTo999) {
    const struct {
        LONG in;
        LONG copies;
    } cases[] = {{0, 1}, {1, 1}, {7, 7}, {998, 998}, {999, 999}, {1000, 999}, {5000, 999}, {-3, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<BYTE> out;
        EXPECT_EQ(Esc(SETCOPYCOUNT, U32(static_cast<DWORD>(c.in)), 4, &out), 1u);
        LONG written;
        std::memcpy(&written, out.data(), 4);
        EXPECT_EQ(written, c.copies);
        EXPECT_EQ(pdev()->iCopies, c.copies);
    }
    // No input asks for the smallest count; no output is fine.
    EXPECT_EQ(Esc(SETCOPYCOUNT), 1u);
    EXPECT_EQ(pdev()->iCopies, 1);
}

TEST_F(Escape, GetTechnologyIsPcl) {
    std::vector<BYTE> out(12, 0xAA);
    EXPECT_EQ(Esc(GETTECHNOLOGY, {}, 12, &out), 1u);
    const BYTE expected[12] = {'P', 0, 'C', 0, 'L', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out.data(), expected, 12), 0);
}

TEST_F(Escape, ShortBuffersAreRefusedWithInvalidParameter) {
    DRVESC_TEXT_OUTLINE outline{1, 0, 13};
    std::vector<BYTE> outline13 = Bytes(outline);
    outline13.push_back(0);
    const struct {
        const char *what;
        ULONG code;
        std::vector<BYTE> in;
        ULONG cjOut;
    } cases[] = {
        {"QUERYESCSUPPORT of 3 bytes", QUERYESCSUPPORT, {8, 0, 0}, 0},
        {"SETCOPYCOUNT of 2 bytes", SETCOPYCOUNT, {5, 0}, 4},
        {"SETCOPYCOUNT answer in 2 bytes", SETCOPYCOUNT, U32(5), 2},
        {"PASSTHROUGH of 1 byte", PASSTHROUGH, {1}, 0},
        {"PASSTHROUGH counting past its input", PASSTHROUGH, {10, 0, 'a', 'b', 'c', 'd'}, 0},
        {"GETTECHNOLOGY into 11 bytes", GETTECHNOLOGY, {}, 11},
        {"GET_DEVMODE without output", DRVESC_GET_DEVMODE, {}, 0},
        {"SET_DEVMODE without input", DRVESC_SET_DEVMODE, {}, 0},
        {"SET_TEXT_OUTLINE of 11 bytes", DRVESC_SET_TEXT_OUTLINE, {1, 0, 0, 0, 0, 0, 0, 0, 13, 0, 0}, 0},
        {"SET_TEXT_OUTLINE of 13 bytes", DRVESC_SET_TEXT_OUTLINE, outline13, 0},
        {"SET_TOTAL_PHYSICAL_PAGES of 3 bytes", DRVESC_SET_TOTAL_PHYSICAL_PAGES, {3, 0, 0}, 0},
        {"SET_TOTAL_JOB_PAGES of 3 bytes", DRVESC_SET_TOTAL_JOB_PAGES, {3, 0, 0}, 0},
        {"INSTRUCTION_PAGE of 3 bytes", DRVESC_INSTRUCTION_PAGE, {2, 0, 0}, 0},
        {"SET_REPEAT_AND_PAGE of 7 bytes", DRVESC_SET_REPEAT_AND_PAGE, {1, 0, 0, 0, 5, 0, 0}, 0},
        {"SET_COPY_OR_BLANK of 7 bytes", DRVESC_SET_COPY_OR_BLANK, {0, 0, 0, 0, 5, 0, 0}, 0},
    };
    const std::vector<BYTE> before = Block();
    const LONG copies = pdev()->iCopies;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        std::vector<BYTE> out(c.cjOut, 0xAA);
        EXPECT_EQ(Esc(c.code, c.in, c.cjOut, &out), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(out, std::vector<BYTE>(c.cjOut, 0xAA)) << "nothing written";
    }
    // Nothing changed.
    EXPECT_EQ(Block(), before);
    EXPECT_EQ(pdev()->iCopies, copies);
    EXPECT_FALSE(pdev()->outline.fOn);
}

TEST_F(Escape, UnknownCodesAnswerMinusOne) {
    // The journal's own escapes mean nothing to a printing DC.
    for (ULONG code : {1234u, 4115u, 15006u, 15010u, 15205u, 15220u, 15221u, 15226u, 15230u,
                       15231u}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Esc(code, U32(1), 4), kMinusOne);
    }
}

TEST_F(Escape, TextOutlineKeepsItsRop2Twice) {
    const struct {
        DRVESC_TEXT_OUTLINE in;
        BOOL on;
        LONG width;
        DWORD rop2;
    } cases[] = {
        {{1, 30, 9}, TRUE, 30, 9 + 9 * 256},
        {{1, 0, 16}, TRUE, 0, 16 + 16 * 256},
        {{1, 5, 20}, TRUE, 5, 13 + 13 * 256},  // outside 1..16: copy pen
        {{0, 0, 0}, FALSE, 0, 13 + 13 * 256},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in.iRop2);
        EXPECT_EQ(Esc(DRVESC_SET_TEXT_OUTLINE, Bytes(c.in)), 1u);
        EXPECT_EQ(pdev()->outline.fOn, c.on);
        EXPECT_EQ(pdev()->outline.iWidth, c.width);
        EXPECT_EQ(pdev()->outline.dwRop2, c.rop2);
    }
}

TEST_F(Escape, PageCountersAreMirroredIntoTheRunTimeSettings) {
    // Start of job.
    std::vector<BYTE> b = Block();
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iPhysicalPageNumber)), 1);
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iJobPageNumber)), 1);
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iInstructionPageNumber)), 0);
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iCopyNumber)), 1);
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iInsertedBlankPage)), 0);

    EXPECT_EQ(Esc(DRVESC_SET_TOTAL_PHYSICAL_PAGES, U32(12)), 1u);
    EXPECT_EQ(Esc(DRVESC_SET_TOTAL_JOB_PAGES, U32(6)), 1u);
    EXPECT_EQ(Esc(DRVESC_SET_REPEAT_AND_PAGE, Bytes(DRVESC_REPEAT_AND_PAGE{3, 7})), 1u);
    EXPECT_EQ(Esc(DRVESC_SET_COPY_OR_BLANK, Bytes(DRVESC_COPY_OR_BLANK{0, 4})), 1u);
    EXPECT_EQ(Esc(DRVESC_SET_COPY_OR_BLANK, Bytes(DRVESC_COPY_OR_BLANK{1, 1})), 1u);
    // An unknown kind changes nothing.
    EXPECT_EQ(Esc(DRVESC_SET_COPY_OR_BLANK, Bytes(DRVESC_COPY_OR_BLANK{3, 9})), 0u);
    b = Block();
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iTotalPhysicalPages)), 12);
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iTotalJobPages)), 6);
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iRepeatNumber)), 3);
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iJobPageNumber)), 7);
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iCopyNumber)), 4);
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iInsertedBlankPage)), 1);
    EXPECT_EQ(pdev()->counters.iJobPage, 7);
    EXPECT_EQ(pdev()->counters.iCopyNumber, 4);

    // Instruction page 2, then back: the job page is what it was.
    EXPECT_EQ(Esc(DRVESC_INSTRUCTION_PAGE, U32(2)), 1u);
    EXPECT_EQ(SSField(offsetof(SS_AREA, iInstructionPageNumber)), 2);
    EXPECT_EQ(SSField(offsetof(SS_AREA, iJobPageNumber)), 0);
    // A second instruction page straight after keeps the job page put
    // aside by the first.
    EXPECT_EQ(Esc(DRVESC_INSTRUCTION_PAGE, U32(3)), 1u);
    EXPECT_EQ(SSField(offsetof(SS_AREA, iInstructionPageNumber)), 3);
    EXPECT_EQ(Esc(DRVESC_INSTRUCTION_PAGE, U32(0)), 1u);
    b = Block();
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iInstructionPageNumber)), 0);
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iJobPageNumber)), 7);
    EXPECT_EQ(pdev()->counters.iSavedJobPage, -1);
    // Leaving when no instruction page was entered changes nothing.
    EXPECT_EQ(Esc(DRVESC_INSTRUCTION_PAGE, U32(0)), 1u);
    EXPECT_EQ(SSField(offsetof(SS_AREA, iJobPageNumber)), 7);
}

TEST_F(Escape, SettingsBlockRoundTrip) {
    const ULONG size = Esc(DRVESC_GET_DEVMODE_SIZE);
    EXPECT_EQ(size, pdev()->lpMCB->iCompleteDevmodeSize);
    const std::vector<BYTE> block = Block();
    ASSERT_EQ(block.size(), size);
    EXPECT_EQ(std::memcmp(block.data(), PdevSettings(pdev()), size), 0);

    // A shorter output gets the start of the block; a longer one no more
    // than the block.
    std::vector<BYTE> part(100, 0xAA);
    EXPECT_EQ(Esc(DRVESC_GET_DEVMODE, {}, 100, &part), 1u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), block.begin()));
    std::vector<BYTE> more(size + 16, 0xAA);
    EXPECT_EQ(Esc(DRVESC_GET_DEVMODE, {}, size + 16, &more), 1u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), more.begin()));
    EXPECT_EQ(std::vector<BYTE>(more.begin() + size, more.end()), std::vector<BYTE>(16, 0xAA));

    // Writing back what was read changes nothing.
    EXPECT_EQ(Esc(DRVESC_SET_DEVMODE, block), 1u);
    EXPECT_EQ(Block(), block);

    // A setting the caller may change is taken.
    std::vector<BYTE> changed = block;
    Area(changed).iCopies = 3;
    Area(changed).dm.dmCopies = 3;
    EXPECT_EQ(Esc(DRVESC_SET_DEVMODE, changed), 1u);
    std::vector<BYTE> after = Block();
    EXPECT_EQ(Area(after).iCopies, 3);
}

TEST_F(Escape, SetDevmodeKeepsWhatTheDriverOwnsAndValidatesTheRest) {
    EXPECT_EQ(Esc(DRVESC_SET_REPEAT_AND_PAGE, Bytes(DRVESC_REPEAT_AND_PAGE{2, 5})), 1u);
    const std::vector<BYTE> before = Block();
    const DM_AREA &def = *reinterpret_cast<const DM_AREA *>(pdev()->lpMCB->lpDefaultDevmode);
    const size_t ss = pdev()->lpMCB->iSaveDevmodeSize;

    std::vector<BYTE> image = before;
    DM_AREA &a = Area(image);
    a.iOffsetSS = 0x7FFFFFF0;
    a.iOffsetPS = -1;
    a.iPrivateDevmodeSize = 5;
    a.iCompleteDevmodeSize = 1 << 30;
    a.dm.dmDriverExtra = 0xFFFF;
    a.iResolution = 99;  // no such row
    a.iDitherType = -4;
    a.iCopies = 2;       // the caller's own: taken
    auto putSS = [&](size_t offset, LONG v) { std::memcpy(image.data() + ss + offset, &v, 4); };
    putSS(offsetof(SS_AREA, iJobFinishType), 1);
    putSS(offsetof(SS_AREA, hPrinter), 0x1234);
    putSS(offsetof(SS_AREA, iRepeatNumber), 77);
    putSS(offsetof(SS_AREA, iPhysicalPageNumber), 99);
    putSS(offsetof(SS_AREA, iJobPageNumber), 99);
    putSS(offsetof(SS_AREA, iTotalPhysicalPages), 99);
    putSS(offsetof(SS_AREA, iCopyNumber), 99);
    // A string without its terminator.
    std::memset(image.data() + ss + offsetof(SS_AREA, szDocName), 'A', sizeof(SS_AREA::szDocName));
    // Bytes past the block are never read.
    image.resize(image.size() + 64, 0xEE);

    EXPECT_EQ(Esc(DRVESC_SET_DEVMODE, image), 1u);
    const std::vector<BYTE> after = Block();
    const DM_AREA &b = *reinterpret_cast<const DM_AREA *>(after.data());
    EXPECT_EQ(b.iOffsetSS, def.iOffsetSS);
    EXPECT_EQ(b.iOffsetPS, def.iOffsetPS);
    EXPECT_EQ(b.iPrivateDevmodeSize, def.iPrivateDevmodeSize);
    EXPECT_EQ(b.iCompleteDevmodeSize, def.iCompleteDevmodeSize);
    EXPECT_EQ(b.dm.dmDriverExtra, def.dm.dmDriverExtra);
    EXPECT_EQ(b.iResolution, def.iResolution);
    EXPECT_EQ(b.iDitherType, def.iDitherType);
    EXPECT_EQ(b.iCopies, 2);
    for (size_t field : {offsetof(SS_AREA, iJobFinishType), offsetof(SS_AREA, hPrinter),
                         offsetof(SS_AREA, iRepeatNumber), offsetof(SS_AREA, iPhysicalPageNumber),
                         offsetof(SS_AREA, iJobPageNumber), offsetof(SS_AREA, iTotalPhysicalPages),
                         offsetof(SS_AREA, iCopyNumber)}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(SSField(after, field), SSField(before, field));
    }
    const BYTE *docName = after.data() + ss + offsetof(SS_AREA, szDocName);
    const size_t docBytes = sizeof(SS_AREA::szDocName);
    EXPECT_EQ(docName[docBytes - 1], 0);
    EXPECT_EQ(docName[docBytes - 2], 0);

    // A shorter image replaces only its own bytes.
    std::vector<BYTE> head(after.begin(), after.begin() + 100);
    std::memcpy(head.data(), u"Other", 12);
    EXPECT_EQ(Esc(DRVESC_SET_DEVMODE, head), 1u);
    const std::vector<BYTE> last = Block();
    EXPECT_EQ(std::memcmp(last.data(), u"Other", 12), 0);
    EXPECT_TRUE(std::equal(last.begin() + 100, last.end(), after.begin() + 100));
}

TEST_F(Escape, CancelJobFailsEveryLaterCall) {
    EXPECT_EQ(Esc(DRVESC_CANCEL_JOB), 1u);
    EXPECT_TRUE(pdev()->fCancelled);
    SetLastError(0);
    EXPECT_EQ(Esc(DRVESC_GET_DEVMODE_SIZE), 0u);
    EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
}

TEST_F(Escape, QueryBandingTellsABandingSurface) {
    EXPECT_EQ(Esc(DRVESC_QUERY_BANDING), 0u);  // vector mode: the device surface

    // Raster mode at 1200 dpi: three bands.
    std::vector<BYTE> dm = DriverDevmode();
    ASSERT_FALSE(dm.empty());
    Area(dm).iResolution = 0;
    Area(dm).iGraphicsMode = 0;
    auto raster = Open(dm);
    ASSERT_NE(raster, nullptr) << GetLastError();
    ASSERT_TRUE(Pdev(*raster)->fBanded);
    EXPECT_EQ(Esc(*raster, DRVESC_QUERY_BANDING), 1u);
}

TEST_F(Escape, FontContainersAreRefusedQuietlyWhileNoReaderIsBuilt) {
    // A 20-byte container without records, a malformed one, and none.
    std::vector<BYTE> empty(20, 0);
    std::memcpy(empty.data() + 16, "FONT", 4);
    for (ULONG code : {DRVESC_LOAD_SOFTFONT_FILE, DRVESC_LOAD_FONT_DATABASE}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Esc(code, empty), 0u);
        EXPECT_EQ(Esc(code, {1, 2, 3}), 0u);
        EXPECT_EQ(Esc(code), 0u);
    }
}

TEST_F(Escape, PassThroughBeforeTheDocumentGoesStraightToTheSpooler) {
    // No spooler job: the write fails.
    EXPECT_EQ(Esc(PASSTHROUGH, PassData("\x1b" "E")), kMinusOne);

    StartSpoolJob();
    EXPECT_EQ(Esc(PASSTHROUGH, PassData("@PJL SET X=1\n")), 13u);
    EXPECT_EQ(Esc(PASSTHROUGH, PassData("")), 0u);
    // Pass-through modes other than 0 drop the data and answer its count.
    pdev()->iPassThroughMode = 1;
    EXPECT_EQ(Esc(PASSTHROUGH, PassData("dropped")), 7u);
    pdev()->iPassThroughMode = 2;
    EXPECT_EQ(Esc(PASSTHROUGH, PassData("dropped")), 7u);
    pdev()->iPassThroughMode = 0;
    EXPECT_EQ(EndSpoolJob(), "@PJL SET X=1\n");
}

TEST_F(Escape, PassThroughInTheDocumentFollowsASwitchToPcl) {
    REQUIRE_DOCUMENT_FLOW();
    StartSpoolJob();
    ASSERT_TRUE(StartDoc());
    // The page is opened by its first byte; leave the printer in HP-GL/2.
    PDEV *p = pdev();
    ASSERT_TRUE(p->lpfnWrite(p, PDL_HPGL, "PA0,0;", 6));
    EXPECT_EQ(Esc(PASSTHROUGH, PassData("<<data>>")), 8u);
    EXPECT_EQ(p->iLanguage, static_cast<DWORD>(PDL_PCL));
    ASSERT_TRUE(SendPage());
    ASSERT_TRUE(EndDoc());
    const std::string job = EndSpoolJob();
    EXPECT_NE(job.find("PA0,0;\x1b%0A<<data>>"), std::string::npos) << job;
    EXPECT_EQ(job.find("<<data>>"), job.rfind("<<data>>"));
    // Behind the page's set-up.
    EXPECT_LT(job.find("\x1b*v0n1O"), job.find("<<data>>")) << job;
}

TEST_F(Escape, FlushSendsZerosInNoLanguage) {
    REQUIRE_DOCUMENT_FLOW();
    StartSpoolJob();
    // Outside a document: nothing written.
    EXPECT_EQ(Esc(DRVESC_FLUSH), 1u);
    EXPECT_EQ(JobSoFar(), "");

    ASSERT_TRUE(StartDoc());
    ASSERT_TRUE(StartPage());
    EXPECT_EQ(Esc(PASSTHROUGH, PassData("<<before>>")), 10u);
    EXPECT_EQ(Esc(DRVESC_FLUSH), 1u);
    // Everything so far is with the spooler, ending in the zeros.
    const std::string sent = JobSoFar();
    ASSERT_GE(sent.size(), 138u);
    EXPECT_EQ(sent.substr(sent.size() - 138), "<<before>>" + std::string(128, '\0'));
    // The printer is still in PCL: the next write in it needs no switch,
    // one in HP-GL/2 sends its own.
    EXPECT_EQ(Esc(PASSTHROUGH, PassData("<<after>>")), 9u);
    PDEV *p = pdev();
    ASSERT_TRUE(p->lpfnWrite(p, PDL_HPGL, "PA0,0;", 6));
    ASSERT_TRUE(SendPage());
    ASSERT_TRUE(EndDoc());
    const std::string job = EndSpoolJob();
    EXPECT_NE(job.find("<<before>>" + std::string(128, '\0') + "<<after>>\x1b%0BPA0,0;"), std::string::npos);
}

TEST_F(Escape, AFlushBetweenPagesLeavesTheNextPageItsSwitchToHpgl) {
    REQUIRE_DOCUMENT_FLOW();
    StartSpoolJob();
    ASSERT_TRUE(StartDoc());
    ASSERT_TRUE(StartPage());
    PDEV *p = pdev();
    ASSERT_TRUE(p->lpfnWrite(p, PDL_HPGL, "PA0,0;", 6));
    ASSERT_TRUE(SendPage());
    // The pause of a manual duplex job: the next page starts after it.
    EXPECT_EQ(Esc(DRVESC_FLUSH), 1u);
    const std::string paused = JobSoFar();
    ASSERT_GE(paused.size(), 128u);
    EXPECT_EQ(paused.substr(paused.size() - 128), std::string(128, '\0'));
    ASSERT_TRUE(StartPage());
    ASSERT_TRUE(p->lpfnWrite(p, PDL_HPGL, "PA1,1;", 6));
    ASSERT_TRUE(SendPage());
    ASSERT_TRUE(EndDoc());
    const std::string job = EndSpoolJob();
    const size_t zeros = job.find(std::string(128, '\0'));
    ASSERT_NE(zeros, std::string::npos);
    const std::string next = job.substr(zeros + 128);
    const size_t vector = next.find("PA1,1;");
    ASSERT_NE(vector, std::string::npos);
    // The page's own start, then the switch into HP-GL/2 before its
    // vector output.
    EXPECT_NE(next.rfind("\x1b%0B", vector), std::string::npos) << next;
    EXPECT_NE(next.find("\x1b*v0n1O"), std::string::npos) << next;
}

// Each set of copies the host makes is a job of its own for the printer:
// between pages the job ends, and the next page begins another, byte for
// byte as the document's first page began the first.  At a job's end the
// printer forgets the patterns, fonts and symbol sets the job sent, so the
// next job sends them again: a vector page's grey boxes print grey and a
// downloaded font's characters in a symbol set of the driver's own print
// as on the first page.  While a page is open the end is refused.
TEST_F(Escape, ANewJobBetweenPagesBeginsTheNextPageAsTheFirst) {
    REQUIRE_DOCUMENT_FLOW();
    std::vector<BYTE> dm = DriverDevmode();
    ASSERT_FALSE(dm.empty());
    Area(dm).iGraphicsMode = 1;  // vector pages
    Area(dm).dm.dmTTOption = DMTT_DOWNLOAD_OUTLINE;
    auto dc = Open(dm);
    ASSERT_NE(dc, nullptr) << GetLastError();
    LOGFONTW lf{};
    lf.lfHeight = -100;
    std::copy_n(u"DejaVu Sans", 11, lf.lfFaceName);
    const std::shared_ptr<plat::Font> font = dc->RealizeFont(lf);
    ASSERT_TRUE(font && !font->isDevice());
    // Letters far into the face: their codes print through a Unicode
    // symbol set the driver defines.
    const std::u16string text = u"\u0416\u0429\u0444";
    BRUSHOBJ *grey = dc->CreateBrush({.color = 0x808080});
    BRUSHOBJ *black = dc->CreateBrush({});
    const RECTL box{200, 200, 600, 600};
    const RECTL words{200, 700, 700, 900};
    const std::vector<BYTE> newJob = Bytes(DRVESC_COPY_OR_BLANK{DRVESC_KIND_NEW_JOB, 0});
    ASSERT_TRUE(dc->StartDoc(u"escapes"));
    for (int set = 0; set < 2; ++set) {
        ASSERT_TRUE(dc->StartPage());
        RECTL r = box;
        POINTL origin{0, 0};
        EXPECT_TRUE(dc->BitBlt(nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, grey, &origin, 0xF0F0));
        EXPECT_TRUE(dc->TextOut(*font, POINTL{words.left, words.bottom - 50}, text.data(), ULONG(text.size()),
                                nullptr, 0, nullptr, black, nullptr, nullptr, R2_COPYPEN | R2_COPYPEN << 8));
        EXPECT_EQ(Esc(*dc, PASSTHROUGH, PassData("<<drawn>>")), 9u);
        EXPECT_EQ(Esc(*dc, DRVESC_SET_COPY_OR_BLANK, newJob), 0u) << "a page is open";
        ASSERT_TRUE(dc->EndPage());
        EXPECT_EQ(Esc(*dc, DRVESC_SET_COPY_OR_BLANK, newJob), 1u);
    }
    ASSERT_TRUE(dc->EndDoc());
    plat::DeleteBrush(grey);
    plat::DeleteBrush(black);
    const std::string job = ReadFile(plat::spooler::LastJobFile());
    const std::string end = "@PJL COMMENT EOJ NAME=\"escapes\"\n\x1b%-12345X";
    const size_t first = job.find(end);
    ASSERT_NE(first, std::string::npos) << ShowStream(job);
    const std::string one = job.substr(0, first + end.size());
    EXPECT_EQ(ShowStream(job), ShowStream(one + one));

    // As the printer prints the two jobs, one after the other.
    pcltest::PclDecodeOptions o;
    o.drawText = true;
    const pcltest::PclDecodeResult printed = pcltest::DecodePcl(job, o);
    ASSERT_TRUE(printed.ok()) << printed.errors.front();
    ASSERT_EQ(printed.pages.size(), 2u);
    const auto ink = [](const pcltest::PclPage &page, const RECTL &r) {
        return page.Extract(r.left, r.top, r.right - r.left, r.bottom - r.top);
    };
    const auto share = [&](const pcltest::PclPage &page, const RECTL &r) {
        size_t n = 0;
        for (BYTE b : ink(page, r))
            n += static_cast<size_t>(std::popcount(b));
        return static_cast<double>(n) / static_cast<double>((r.right - r.left) * (r.bottom - r.top));
    };
    for (size_t set = 0; set < 2; ++set) {
        SCOPED_TRACE(set);
        EXPECT_NEAR(share(printed.pages[set], box), 0.5, 0.1) << "the grey box's share of black";
        EXPECT_GT(share(printed.pages[set], words), 0.02) << "the letters' share of black";
    }
    EXPECT_TRUE(ink(printed.pages[1], box) == ink(printed.pages[0], box)) << "the second set's grey box";
    EXPECT_TRUE(ink(printed.pages[1], words) == ink(printed.pages[0], words)) << "the second set's letters";
    EXPECT_TRUE(printed.warnings.empty()) << printed.warnings.front();
}

TEST_F(Escape, PageNumberAndCountersFollowThePages) {
    REQUIRE_DOCUMENT_FLOW();
    StartSpoolJob();
    EXPECT_EQ(Esc(DRVESC_GET_PAGE_NUMBER), 1u);
    ASSERT_TRUE(StartDoc());
    EXPECT_EQ(Esc(DRVESC_GET_PAGE_NUMBER), 1u);  // before the first drawing of page 1
    ASSERT_TRUE(StartPage());
    EXPECT_EQ(Esc(DRVESC_GET_PAGE_NUMBER), 1u);  // during page 1
    ASSERT_TRUE(SendPage());
    EXPECT_EQ(Esc(DRVESC_GET_PAGE_NUMBER), 2u);
    EXPECT_EQ(SSField(offsetof(SS_AREA, iPhysicalPageNumber)), 2);
    EXPECT_EQ(SSField(offsetof(SS_AREA, iJobPageNumber)), 2);
    ASSERT_TRUE(StartPage());
    EXPECT_EQ(Esc(DRVESC_GET_PAGE_NUMBER), 2u);
    EXPECT_EQ(Esc(DRVESC_SET_TOTAL_JOB_PAGES, U32(2)), 1u);
    ASSERT_TRUE(SendPage());
    ASSERT_TRUE(EndDoc());
    // The end of the document starts the counters again.
    const std::vector<BYTE> b = Block();
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iPhysicalPageNumber)), 1);
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iJobPageNumber)), 1);
    EXPECT_EQ(SSField(b, offsetof(SS_AREA, iTotalJobPages)), 0);
    EndSpoolJob();
}

}  // namespace
