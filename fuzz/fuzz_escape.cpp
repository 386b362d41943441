// Fuzz target: escapes from an application, through GDI's ExtEscape on a
// printer DC of the built driver, as they reach the printer interface's
// document-event escape, the graphics library's job-finishing queries, the
// font escapes of the PCL core (with a device font or a TrueType font
// chosen) and the escape dispatcher of the PCL core, or of the journal
// recorder when the job is journaled.
//
// Input: a flag byte (bit 0 the journaled printer, bit 1 a document
// started, bit 2 a page too, bit 3 a TrueType font rather than a device
// font, bit 4 none), then escapes until the input ends, each a code byte
// (an index into the known codes, or 0xFF and the code's 4 bytes), the
// input's size and the output's size (2 bytes each) and the input's
// bytes.  An escape that names a file (the journal, the output) has its
// name held to the state root's drive, so that no run writes outside it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver_root.h"
#include "pcl/drvesc.h"
#include "plat/ddi.h"

namespace {

const uint32_t kCodes[] = {
    QUERYESCSUPPORT, SETCOPYCOUNT, PASSTHROUGH, GETTECHNOLOGY, GETPHYSPAGESIZE, GETPRINTINGOFFSET,
    DRVESC_GET_DEVMODE, DRVESC_SET_DEVMODE, DRVESC_GET_DEVMODE_SIZE, DRVESC_CANCEL_JOB, DRVESC_GET_PAGE_NUMBER,
    DRVESC_SET_TEXT_OUTLINE, DRVESC_SET_RESIDENT_TT_FONTS, DRVESC_LOAD_SOFTFONT_FILE, DRVESC_LOAD_FONT_DATABASE,
    DRVESC_SET_TOTAL_PHYSICAL_PAGES, DRVESC_SET_TOTAL_JOB_PAGES, DRVESC_FLUSH, DRVESC_INSTRUCTION_PAGE,
    DRVESC_SET_REPEAT_AND_PAGE, DRVESC_JOB_FINISH_QUERY, DRVESC_SET_COPY_OR_BLANK, DRVESC_QUERY_BANDING,
    DRVESC_PAGE_MARK, DRVESC_GET_JOURNAL_FILE, DRVESC_SET_JOURNAL_FILE, DRVESC_GET_OUTPUT_NAME,
    DRVESC_SET_OUTPUT_NAME, DRVESC_GET_DOCUMENT_NAME, DRVESC_SET_DOCUMENT_NAME, DRVESC_JOB_FINISHING,
    DRVESC_GET_PRINTER_NAME, DRVESC_SET_PRINTER_NAME, DRVESC_START_INSTRUCTION_PAGE, DRVESC_END_INSTRUCTION_PAGE,
    DRVESC_GET_EXTTEXTMETRICS, DRVESC_BUILD_SOFTFONT, DRVESC_GET_SOFTFONT, DRVESC_DELETE_SOFTFONT,
    // Escapes the recorder keeps for the player as they are.
    33, 37, 38, 514, 4096, 4097, 4098, 4111, 4115, 4568, 32801};
constexpr size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

// A name the input gives for a file the job writes stays a name on the
// state root's drive: the path part is the root's, the rest the input's
// characters (those a file name may hold), at the input's size.
bool HoldName(std::vector<uint8_t> &in) {
    static const char16_t kFolder[] = u"C:\\fuzz\\";
    constexpr size_t kFolderBytes = sizeof kFolder - 2;
    if (in.size() < kFolderBytes + 2) return false;
    std::memcpy(in.data(), kFolder, kFolderBytes);
    for (size_t i = kFolderBytes; i + 1 < in.size(); i += 2) {
        char16_t c;
        std::memcpy(&c, in.data() + i, 2);
        if (c == u'\\' || c == u'/' || c == u':' || c == u'.') c = u'_';
        std::memcpy(in.data() + i, &c, 2);
    }
    return true;
}

HFONT MakeFont(bool trueType, fuzzroot::Reader &r) {
    LOGFONTW lf{};
    lf.lfHeight = -static_cast<LONG>(8 + r.Small(64));
    lf.lfWeight = r.U8() & 1 ? 700 : 400;
    lf.lfEscapement = lf.lfOrientation = static_cast<LONG>(r.Small(3)) * 900;
    const char16_t *face = trueType ? u"DejaVu Sans" : u"Courier";
    plat::wcopy(lf.lfFaceName, LF_FACESIZE, face);
    lf.lfOutPrecision = trueType ? OUT_TT_ONLY_PRECIS : OUT_DEFAULT_PRECIS;
    return CreateFontIndirectW(&lf);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzroot::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzzroot::Root().ok() || size == 0) return 0;
    fuzzroot::Reader r(data, size);
    const uint8_t flags = r.U8();
    HDC dc = CreateDCW(nullptr, flags & 1 ? fuzzroot::kJournaled : fuzzroot::kDirect, nullptr, nullptr);
    if (!dc) return 0;
    HFONT font = nullptr, old = nullptr;
    if (!(flags & 16)) {
        font = MakeFont(flags & 8, r);
        old = static_cast<HFONT>(SelectObject(dc, font));
    }
    bool inDoc = false;
    if (flags & 2) {
        DOCINFOW di{sizeof di, u"Escapes", nullptr, nullptr, 0};
        inDoc = StartDocW(dc, &di) > 0;
        if (inDoc && (flags & 4)) StartPage(dc);
    }
    for (int n = 0; r.left() && n < 64; ++n) {
        const uint8_t pick = r.U8();
        const uint32_t code = pick == 0xFF ? r.U32() : kCodes[pick % kCodeCount];
        const size_t cjIn = r.U16() & 0x3FFF, cjOut = r.U16() & 0x3FFF;
        std::vector<uint8_t> in = r.Bytes(cjIn);
        if ((code == DRVESC_SET_JOURNAL_FILE || code == DRVESC_SET_OUTPUT_NAME) && !HoldName(in)) continue;
        std::vector<uint8_t> out(cjOut, 0xCD);
        ExtEscape(dc, static_cast<int>(code), static_cast<int>(in.size()),
                  in.empty() ? nullptr : reinterpret_cast<LPCSTR>(in.data()), static_cast<int>(out.size()),
                  out.empty() ? nullptr : reinterpret_cast<LPSTR>(out.data()));
    }
    // A journaled job would start the player at its end: every job is
    // abandoned instead, which still ends what the escapes began.
    if (inDoc) AbortDoc(dc);
    if (font) {
        SelectObject(dc, old);
        DeleteObject(font);
    }
    DeleteDC(dc);
    fuzzroot::DriverRoot::DropSpoolFiles();
    return 0;
}
