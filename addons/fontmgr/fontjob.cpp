// Font install and delete jobs.
#include "fontjob.h"

#include <cstring>
#include <string>
#include <vector>

#include "fontdb.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/devmode.h"
#include "plat/dialog.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "settings_ids.h"

namespace fontmgr {

namespace {

enum class Job { Install, Delete };

// The head of the record escape 516 hands out, and the most a record may
// take: a font's description is some kilobytes, never megabytes.
constexpr DWORD kSoftFontMagic = 0xE1110235;
constexpr DWORD kSoftFontHead = 8;
constexpr DWORD kMaxSoftFontRecord = 16u << 20;

DWORD ReadU32(const BYTE *p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

// Sets a 32-bit setting of the devmode area inside a DEVMODE of `size`
// bytes; FALSE when the model puts it anywhere else.
bool SetDevmodeSetting(const _MCB *mcb, std::vector<BYTE> &dm, DWORD id, LONG value) {
    if (!mcb || !mcb->ModelGetOffsetUICB) return false;
    const UICB_LOCATION at = ModelDecodeUICB(mcb->ModelGetOffsetUICB(id));
    if (at.area != SA_DEVMODE || size_t{at.offset} + sizeof value > dm.size()) return false;
    std::memcpy(dm.data() + at.offset, &value, sizeof value);
    return true;
}

// The printer's current DEVMODE with the job's marks.
bool JobDevmode(const FontJobContext &ctx, Job job, std::vector<BYTE> &dm) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(ctx.printerName, &printer, nullptr)) return false;
    auto *name = const_cast<LPWSTR>(ctx.printerName);
    const LONG size = DocumentPropertiesW(ctx.page, printer, name, nullptr, nullptr, 0);
    bool ok = size >= static_cast<LONG>(sizeof(DEVMODEW)) && size < 0x10000;
    if (ok) {
        dm.assign(static_cast<size_t>(size), 0);
        ok = DocumentPropertiesW(ctx.page, printer, name, reinterpret_cast<DEVMODEW *>(dm.data()), nullptr,
                                 DM_OUT_BUFFER) == IDOK;
    }
    ClosePrinter(printer);
    if (!ok) return false;
    auto *pub = reinterpret_cast<DEVMODEW *>(dm.data());
    pub->dmTTOption = DMTT_DOWNLOAD;
    pub->dmFields |= DM_TTOPTION;
    return SetDevmodeSetting(ctx.mcb, dm, SID_fDownloadingFont, job == Job::Install ? 2 : 1) &&
           SetDevmodeSetting(ctx.mcb, dm, SID_fEMFEnabled, 0);
}

struct JobFont {
    HFONT font = nullptr;
    HGDIOBJ previous = nullptr;
};

// The batch's DC (made for the action when it has none) with the entry's
// font selected into it.
HDC CreateFontJobDC(const FontJobContext &ctx, const FontEntry &entry, Job job, FontBatch &batch, JobFont &font) {
    LOGFONTW lf = entry.elf.elfLogFont;
    lf.lfHeight = 2048;
    lf.lfWidth = 0;
    // What goes to the printer is the computer's TrueType font, even when
    // the printer already holds a font of its family (one installed
    // earlier in the action, or this one at another destination); a
    // delete names the printer's font.
    if (job == Job::Install) lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    font.font = CreateFontIndirectW(&lf);
    if (font.font && !batch.dc) {
        std::vector<BYTE> dm;
        if (JobDevmode(ctx, job, dm)) {
            batch.dc = CreateDCW(ctx.mcb->lpModuleName, ctx.printerName, u"",
                                 reinterpret_cast<const DEVMODEW *>(dm.data()));
            if (batch.dc) batch.flags |= BATCH_OWN_DC;
        }
    }
    if (!font.font || !batch.dc) {
        if (font.font) DeleteObject(font.font);
        font.font = nullptr;
        // The action's last font: its DC goes now, or never.
        if ((batch.flags & BATCH_LAST_FONT) && batch.dc) {
            DeleteDC(batch.dc);
            batch.dc = nullptr;
        }
        return nullptr;
    }
    font.previous = SelectObject(batch.dc, font.font);
    return batch.dc;
}

bool EndsDocument(const FontBatch &batch) {
    return (batch.flags & BATCH_LAST_FONT) || !(batch.mode & BATCH_ONE_DOCUMENT);
}

struct StatusText {
    DWORD staticId;
    const WCHAR *name;
};

INT_PTR StatusDlgProc(HWND dialog, UINT msg, WPARAM, LPARAM lParam) {
    if (msg != WM_INITDIALOG) return FALSE;
    const auto *status = reinterpret_cast<const StatusText *>(lParam);
    WCHAR text[512] = {};
    GetDlgItemTextW(dialog, static_cast<int>(status->staticId), text, 512);
    std::u16string shown = std::u16string(text) + u"\n\n" + status->name;
    SetDlgItemTextW(dialog, static_cast<int>(status->staticId), shown.c_str());
    return TRUE;
}

struct Running {
    HWND status = nullptr;
    HWND owner = nullptr;
    bool started = false;  // the document is open
};

// The document (its title names the font), the status dialog over the
// disabled sheet, and the page.
Running StartFontJob(const FontJobContext &ctx, HDC dc, const FontEntry &entry, Job job, FontBatch &batch) {
    Running run;
    const DWORD titleId = job == Job::Install ? ctx.data->idsInstallTitle : ctx.data->idsDeleteTitle;
    const std::u16string title = std::u16string(LoadComposedString(ctx.own, ctx.language, titleId, 0)) + entry.Name();
    if ((batch.flags & BATCH_OWN_DC) || !(batch.mode & BATCH_ONE_DOCUMENT)) {
        DOCINFOW doc{sizeof(DOCINFOW), title.c_str(), nullptr, nullptr, 0};
        const int id = StartDocW(dc, &doc);
        batch.jobId = id > 0 ? static_cast<DWORD>(id) : 0;
    }
    run.started = batch.jobId != 0;
    const StatusText text{job == Job::Install ? ctx.data->idInstallStatic : ctx.data->idDeleteStatic, entry.Name()};
    const DWORD dialog = job == Job::Install ? ctx.data->idInstallDialog : ctx.data->idDeleteDialog;
    run.owner = GetParent(ctx.page);
    run.status = CreateDialogParamW(ctx.language, MAKEINTRESOURCEW(dialog), run.owner, &StatusDlgProc,
                                    reinterpret_cast<LPARAM>(&text));
    if (run.owner) EnableWindow(run.owner, FALSE);
    if (run.started) StartPage(dc);
    return run;
}

void EndFontJob(HDC dc, JobFont &font, FontBatch &batch, Running &run) {
    SelectObject(dc, font.previous ? font.previous : GetStockObject(SYSTEM_FONT));
    DeleteObject(font.font);
    font.font = nullptr;
    if (batch.flags & BATCH_LAST_FONT) {
        DeleteDC(batch.dc);
        batch.dc = nullptr;
    }
    if (run.owner) EnableWindow(run.owner, TRUE);
    if (run.status) DestroyWindow(run.status);
}

// Ends the page and, when the batch says so, the document; a job whose
// change is not to reach the printer is dropped instead.
void EndFontPage(HDC dc, const FontBatch &batch, const Running &run, bool send = true) {
    if (!run.started) return;
    if (!send) {
        AbortDoc(dc);
        return;
    }
    EndPage(dc);
    if (EndsDocument(batch)) EndDoc(dc);
}

// Font databases are never this large.
constexpr size_t kMaxDatabase = 64u << 20;

// The database as it is now, sent to the job's DC as the printer
// interface sends it to a new DC: the fonts whose ids a new font must not
// take.
void SendFontDatabase(HDC dc, const WCHAR *path) {
    std::string image;
    if (!path || !plat::store::ReadWholeFile(plat::store::HostPath(path), image, kMaxDatabase) ||
        fontdb::CheckFontDatabaseImage(reinterpret_cast<const BYTE *>(image.data()), image.size()) <= 0)
        return;
    ExtEscape(dc, DRVESC_LOAD_FONT_DATABASE, static_cast<int>(image.size()), image.data(), 0, nullptr);
}

// The soft-font record of escape 516 is the driver's answer about a font
// that came from outside: it is taken only when its head and its own
// size agree with what was asked and answered.
bool SoftFontRecordSound(const BYTE *record, DWORD asked, int answered) {
    if (answered <= 0 || static_cast<DWORD>(answered) > asked || ReadU32(record) != kSoftFontMagic) return false;
    const DWORD total = ReadU32(record + 4);
    return total > kSoftFontHead + 4 && total <= static_cast<DWORD>(answered) &&
           ReadU32(record + kSoftFontHead) == total - kSoftFontHead;
}

BOOL InstallFontOnPrinter(const FontJobContext &ctx, FontEntry &entry, DWORD destination, FontBatch &batch,
                          const FontStore &store) {
    batch.idsFailure = IDS_INSTALL_NO_JOB;
    JobFont font;
    HDC dc = CreateFontJobDC(ctx, entry, Job::Install, batch, font);
    if (!dc) return FALSE;
    Running run = StartFontJob(ctx, dc, entry, Job::Install, batch);
    bool built = false, stored = false;
    BYTE *record = nullptr;
    if (run.started) {
        // The id escape 515 gives the font is free among the fonts the
        // database lists now, and stays free until the font's record is
        // saved: another page installing a font at the same moment waits.
        fontdb::FontDatabaseLock lock;
        SendFontDatabase(dc, ctx.database);
        const DWORD where = destination;
        DWORD size = 0;
        batch.idsFailure = IDS_INSTALL_NOT_BUILT;
        built = ExtEscape(dc, DRVESC_BUILD_SOFTFONT, sizeof where, reinterpret_cast<LPCSTR>(&where), sizeof size,
                          reinterpret_cast<LPSTR>(&size)) > 0;
        if (built && size > kSoftFontHead + 4 && size <= kMaxSoftFontRecord) {
            batch.idsFailure = IDS_INSTALL_NO_RECORD;
            record = static_cast<BYTE *>(FmAlloc(size));
            int answered = 0;
            if (record) {
                const DWORD head[2] = {kSoftFontMagic, 0};
                std::memcpy(record, head, sizeof head);
                answered = ExtEscape(dc, DRVESC_GET_SOFTFONT, 0, nullptr, static_cast<int>(size),
                                     reinterpret_cast<LPSTR>(record));
            }
            if (record && SoftFontRecordSound(record, size, answered)) {
                batch.idsFailure = IDS_DATABASE_NOT_SAVED;
                stored = store(record + kSoftFontHead, ReadU32(record + 4) - kSoftFontHead);
            }
        }
    }
    FmFree(record);
    // The end of the job makes a font it built permanent on the printer:
    // it is sent only with the font's record saved.  A job whose download
    // failed is sent as it is (its font ends with it).
    EndFontPage(dc, batch, run, !built || stored);
    EndFontJob(dc, font, batch, run);
    if (stored) batch.idsFailure = 0;
    return stored;
}

BOOL DeleteFontFromPrinter(const FontJobContext &ctx, FontEntry &entry, DWORD destination, FontBatch &batch,
                           const FontStore &store) {
    JobFont font;
    HDC dc = CreateFontJobDC(ctx, entry, Job::Delete, batch, font);
    if (!dc) return FALSE;
    bool deleted = false, stored = false;
    Running run;
    {
        // The job takes its place among the printer's jobs and the database
        // loses the font in one step: every job placed before it was placed
        // while the font was listed, and every job placed after it finds
        // the font gone.
        fontdb::FontDatabaseLock lock;
        run = StartFontJob(ctx, dc, entry, Job::Delete, batch);
        if (run.started) {
            const DWORD where = destination;
            deleted =
                ExtEscape(dc, DRVESC_DELETE_SOFTFONT, sizeof where, reinterpret_cast<LPCSTR>(&where), 0, nullptr) > 0;
            if (deleted) {
                batch.idsFailure = IDS_DATABASE_NOT_SAVED;
                stored = store(nullptr, 0);
            }
        }
    }
    // The delete goes to the printer only with the database saved without
    // the font.
    EndFontPage(dc, batch, run, !deleted || stored);
    EndFontJob(dc, font, batch, run);
    if (stored) batch.idsFailure = 0;
    return stored;
}

}  // namespace

BOOL RunFontJob(const FontJobContext &ctx, FontEntry &entry, DWORD current, DWORD target, FontBatch &batch,
                const FontStore &store) {
    BOOL ok = TRUE;
    batch.idsFailure = 0;
    if (target != DEST_NONE) {
        ok = InstallFontOnPrinter(ctx, entry, target, batch, store);
    } else if (current != DEST_NONE) {
        ok = DeleteFontFromPrinter(ctx, entry, current, batch, store);
    }
    batch.flags = 0;
    return ok;
}

}  // namespace fontmgr
