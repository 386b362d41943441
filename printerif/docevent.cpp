// Document events: what the library does around each step of a print job
// on a printer DC, in the process that prints (the application, or the
// journal player for its own DC).

#include <cstring>
#include <map>
#include <mutex>

#include "model_env.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "joboptions.h"
#include "printerif.h"
#include "settings_fields.h"
#include "settings_ids.h"
#include "uicore/functable.h"

using namespace printerif;

namespace {

// The library keeps itself loaded while a DC it serves exists: a
// reference of its own per DC, taken at the create event.
std::mutex g_pinLock;
int g_pins = 0;

void Pin() {
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(Instance(), path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || !LoadLibraryW(path)) return;
    std::lock_guard lock(g_pinLock);
    ++g_pins;
}

void Unpin() {
    {
        std::lock_guard lock(g_pinLock);
        if (g_pins == 0) return;
        --g_pins;
    }
    FreeLibrary(Instance());
}

// Font files the printer has installed are large, but never this large.
constexpr DWORD kMaxFontFile = 64u << 20;

// The bytes of the file a printer-data value names.  FALSE when the value
// cannot be read; a file that cannot be opened or is empty gives no bytes.
bool LookUp(HANDLE printer, const WCHAR *value, std::vector<BYTE> &bytes) {
    bytes.clear();
    WCHAR file[MAX_PATH + 1] = {};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, value, &type, reinterpret_cast<BYTE *>(file), MAX_PATH * sizeof(WCHAR), &needed) !=
        ERROR_SUCCESS)
        return false;
    file[MAX_PATH] = 0;
    HANDLE h = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        DWORD size = GetFileSize(h, nullptr);
        if (size != INVALID_FILE_SIZE && size > 0 && size <= kMaxFontFile) {
            bytes.resize(size);
            DWORD read = 0;
            if (!ReadFile(h, bytes.data(), size, &read, nullptr) || read != size) bytes.clear();
        }
        CloseHandle(h);
    }
    return true;
}

int SendFonts(HDC dc, DWORD escape, const std::vector<BYTE> &bytes) {
    return ExtEscape(dc, static_cast<int>(escape), static_cast<int>(bytes.size()),
                     bytes.empty() ? nullptr : reinterpret_cast<LPCSTR>(bytes.data()), 0, nullptr);
}

// The printer's installed soft-font files and its font database go to
// the kernel side of a new DC.  A value that cannot be read sends
// nothing; a file that cannot be opened or is empty is sent as an escape
// without data.  TRUE when the DC took fonts of the database, whose bytes
// are then in `database`.
bool EnumerateExternalFonts(HANDLE printer, HDC dc, _MCB *mcb, std::vector<BYTE> &database) {
    std::u16string name, port;
    if (!PrinterNames(printer, name, port) || !mcb->lpUIFuncTable) return false;
    std::vector<BYTE> block(mcb->iCompleteDevmodeSize, 0);
    if (block.empty() || !mcb->lpUIFuncTable->GetFullDeviceMode(mcb, printer, block.data(), name.c_str(), nullptr))
        return false;
    std::vector<BYTE> bytes;
    // The list of font numbers holds two entries and ends early at a 0.
    const BYTE *list = Setting(mcb, block, SID_iCartridge1, sizeof(PS_AREA::iCartridge));
    for (size_t i = 0; list && i < sizeof(PS_AREA::iCartridge) / sizeof(LONG); ++i) {
        LONG number;
        std::memcpy(&number, list + i * sizeof number, sizeof number);
        if (number == 0) break;
        if (number < 0) continue;  // the font resource module's cartridges
        WCHAR value[16];
        std::u16string v = u"_FDB_" + plat::to_u16(std::to_string(number % 10000 + 10000).substr(1));
        plat::wcopy(value, 16, v.c_str());
        if (LookUp(printer, value, bytes)) SendFonts(dc, DRVESC_LOAD_SOFTFONT_FILE, bytes);
    }
    return LookUp(printer, u"FontDataBase", database) && SendFonts(dc, DRVESC_LOAD_FONT_DATABASE, database) > 0;
}

// The font database each print job's DC took when it was made, until its
// delete event: its document compares it with the database as it is once
// its job has its place among the printer's jobs.
std::mutex g_loadedLock;
std::map<HDC, std::vector<BYTE>> g_loadedFonts;

// Keeps what a new DC took (nothing: forgets the DC).
void KeepLoadedFonts(HDC dc, std::vector<BYTE> database) {
    std::lock_guard lock(g_loadedLock);
    if (database.empty()) g_loadedFonts.erase(dc);
    else g_loadedFonts[dc] = std::move(database);
}

// The DC took the printer's installed fonts when it was made; its job
// took its place among the printer's jobs only now, when its document
// started.  A font deleted in between is gone from the printer before
// this job prints: the DC is sent the database as it is now, and prints
// the text of a font it no longer lists without it.  A delete places its
// job and saves the database without the font under the store's lock,
// so the database read under it lists every font that no job placed
// before this one deleted.
void CheckLoadedFonts(HANDLE printer, HDC dc) {
    std::vector<BYTE> loaded;
    {
        std::lock_guard lock(g_loadedLock);
        auto it = g_loadedFonts.find(dc);
        if (it == g_loadedFonts.end()) return;
        loaded = it->second;
    }
    std::vector<BYTE> now;
    {
        plat::store::Lock lock;
        if (!LookUp(printer, u"FontDataBase", now) || now == loaded) return;
        SendFonts(dc, DRVESC_LOAD_FONT_DATABASE, now);
    }
    // A database that could not be read marked nothing: the next document
    // compares with the one the DC holds.
    if (!now.empty()) KeepLoadedFonts(dc, std::move(now));
}

// Font-download jobs and the overlay service jobs (and a job whose overlay
// creation was declined) get no document handling beyond the create events.
bool SkipDefaultProcessing(HDC dc, _MCB *mcb) {
    std::vector<BYTE> block = DevmodeOfDc(dc);
    if (block.empty()) return false;
    LONG macro = LongSetting(mcb, block, SID_iMacroMode);
    LONG download = LongSetting(mcb, block, SID_fDownloadingFont);
    return macro == 2 || macro == 3 || macro == 4 || macro == 255 || download != 0;
}

// Whether a DC's document is a service job is decided when the document
// starts and holds until it ends: settings an application gives the DC
// inside the document (the driver's private escape) make no service job
// of a print job, whose later events would be skipped and whose journal
// would never reach the player.
std::mutex g_documentsLock;
std::map<HDC, bool> g_serviceDocuments;

bool SkipEvent(HDC dc, _MCB *mcb, int event) {
    if (event < DOCUMENTEVENT_RESETDCPRE || event > DOCUMENTEVENT_STARTDOCPOST) return false;
    if (event != DOCUMENTEVENT_STARTDOC) {
        std::lock_guard lock(g_documentsLock);
        auto it = g_serviceDocuments.find(dc);
        if (it != g_serviceDocuments.end()) {
            const bool skip = it->second;
            // The last event of the document, or of the DC.
            if (event == DOCUMENTEVENT_ENDDOCPOST || event == DOCUMENTEVENT_ABORTDOC ||
                event == DOCUMENTEVENT_DELETEDC)
                g_serviceDocuments.erase(it);
            return skip;
        }
    }
    const bool skip = SkipDefaultProcessing(dc, mcb);
    if (event == DOCUMENTEVENT_STARTDOC) {
        std::lock_guard lock(g_documentsLock);
        g_serviceDocuments[dc] = skip;
    }
    return skip;
}

// A delayed job names its time of day in the job ticket; one whose time
// is no time of day would be held for a time the printer cannot keep.
bool BadDelayTime(HDC dc) {
    std::vector<BYTE> block = DevmodeOfDc(dc);
    if (block.size() < sizeof(DM_AREA)) return false;
    const auto *dm = reinterpret_cast<const DM_AREA *>(block.data());
    return dm->iTJobType == 2 && !IsDelayTime(FieldText(dm->szDelayPrintHHMM, sizeof dm->szDelayPrintHHMM));
}

int Handle(HANDLE printer, HDC dc, _MCB *mcb, int event, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out) {
    switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE:
        // The DC is made with the caller's DEVMODE.
        if (cbIn > 3 * sizeof(void *) - 1 && cbOut >= sizeof(void *) && in && out)
            *static_cast<DEVMODEW **>(out) = static_cast<DOCEVENT_CREATEDCPRE *>(in)->pdm;
        return DOCUMENTEVENT_SUCCESS;
    case DOCUMENTEVENT_CREATEDCPOST:
        if (!dc) {
            Unpin();
            return DOCUMENTEVENT_SUCCESS;
        }
    {
        std::vector<BYTE> database;
        const bool took = EnumerateExternalFonts(printer, dc, mcb, database);
        // A service job's DC hears nothing of its document: only a print
        // job's keeps what it took.
        KeepLoadedFonts(dc, took && !SkipDefaultProcessing(dc, mcb) ? std::move(database) : std::vector<BYTE>{});
        return DOCUMENTEVENT_SUCCESS;
    }
    case DOCUMENTEVENT_RESETDCPRE:
        if (cbIn >= sizeof(void *) && cbOut >= sizeof(void *) && in && out)
            *static_cast<DEVMODEW **>(out) = *static_cast<DEVMODEW **>(in);
        return DOCUMENTEVENT_SUCCESS;
    case DOCUMENTEVENT_STARTDOC: {
        DOCINFOW *di = in && cbIn >= sizeof(DOCEVENT_STARTDOC) ? static_cast<DOCEVENT_STARTDOC *>(in)->pdi : nullptr;
        // This model has no start-of-document hook of its own.
        if (BadDelayTime(dc)) return DOCUMENTEVENT_FAILURE;
        if (CheckForOutputToFile(printer, dc, mcb, di) == DOCUMENTEVENT_FAILURE) return DOCUMENTEVENT_FAILURE;
        return JFStartDocEvent(dc, mcb, di);
    }
    case DOCUMENTEVENT_STARTPAGE:
        if (ExtEscape(dc, DRVESC_GET_PAGE_NUMBER, 0, nullptr, 0, nullptr) == 1) JobFinishingDrawInstructionPage(dc, mcb);
        return DOCUMENTEVENT_SUCCESS;
    case DOCUMENTEVENT_ABORTDOC:
        return JFEndDocEvent(dc, mcb, true);
    case DOCUMENTEVENT_DELETEDC:
        ForgetJournal(dc);
        ForgetDc(dc);
        KeepLoadedFonts(dc, {});
        Unpin();
        return DOCUMENTEVENT_SUCCESS;
    case DOCUMENTEVENT_ESCAPE:
        if (!in || cbIn < sizeof(DOCEVENT_ESCAPE)) return DOCUMENTEVENT_UNSUPPORTED;
        return JFDocEventEscape(dc, mcb, static_cast<DOCEVENT_ESCAPE *>(in), cbOut, out);
    case DOCUMENTEVENT_ENDDOCPOST:
        return JFEndDocEvent(dc, mcb, false);
    case DOCUMENTEVENT_STARTDOCPOST:
        CheckLoadedFonts(printer, dc);
        SendResidentTrueTypeFonts(dc);
        return DOCUMENTEVENT_SUCCESS;
    default:
        return DOCUMENTEVENT_UNSUPPORTED;
    }
}

}  // namespace

PLAT_EXPORT int DrvDocumentEvent(HANDLE printer, HDC dc, int event, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out) {
    _MCB *mcb = PrinterModel(printer);
    // Without the printer's model nothing can be done for the job.
    if (!mcb) {
        ForgetPrinter(printer);
        return DOCUMENTEVENT_UNSUPPORTED;
    }
    if (SkipEvent(dc, mcb, event)) return DOCUMENTEVENT_UNSUPPORTED;
    int result = Handle(printer, dc, mcb, event, cbIn, in, cbOut, out);
    if (result != DOCUMENTEVENT_FAILURE) {
        if (int r = MiniDocumentEvent(mcb, printer, dc, event, cbIn, in)) result = r;
        // Each add-on whose dependency holds for the DC's settings.
        std::vector<BYTE> block;
        bool read = false;
        const _ADDONREC *recs = MCBAddOns(mcb);
        for (DWORD i = 0; i < mcb->iNumberOfAddOns && result != DOCUMENTEVENT_FAILURE; ++i) {
            const _ADDONDESC *desc = recs[i].lpAddOnDesc;
            if (!desc || !desc->AddOnDocumentEvent) continue;
            if (recs[i].lpDependency) {
                if (!read) {
                    block = DevmodeOfDc(dc);
                    read = true;
                }
                if (!block.empty() && !EvaluateDependencies(mcb, recs[i].lpDependency, block.data(), block.data(), 0))
                    continue;
            }
            if (LONG r = desc->AddOnDocumentEvent(mcb, printer, dc, event, cbIn, in, cbOut, out))
                result = static_cast<int>(r);
        }
    }
    if (result != DOCUMENTEVENT_FAILURE) {
        std::u16string name, port;
        PrinterNames(printer, name, port);
        if (int r = MacroDocumentEventCallBack(dc, event, mcb, printer, name, cbIn, in)) result = r;
    }
    // A start refused by a later step (an add-on, the overlay prompt) has
    // no document to end: the journal made for it goes now.
    if (event == DOCUMENTEVENT_STARTDOC && result == DOCUMENTEVENT_FAILURE) JFEndDocEvent(dc, mcb, true);
    if (event == DOCUMENTEVENT_CREATEDCPRE && result == DOCUMENTEVENT_SUCCESS) Pin();
    // The DC is gone, or was never made: its printer handle may name
    // another printer next.
    if (event == DOCUMENTEVENT_DELETEDC || (event == DOCUMENTEVENT_CREATEDCPOST && !dc)) ForgetPrinter(printer);
    if (event == DOCUMENTEVENT_STARTDOC && result == DOCUMENTEVENT_FAILURE) SetLastError(ERROR_PRINT_CANCELLED);
    return result;
}
