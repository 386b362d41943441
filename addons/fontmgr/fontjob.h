// The jobs that install a TrueType font on the printer or delete it
// there: a small document printed through the driver's graphics library
// on a DC whose settings mark a font-download job, while a status dialog
// names the font.
#pragma once

#include <functional>

#include "fontdata.h"
#include "fontlist.h"
#include "plat/gdi.h"
#include "plat/types.h"

namespace fontmgr {

// The DC and state shared by the jobs of one user action.
struct FontBatch {
    HDC dc = nullptr;
    DWORD jobId = 0;
    DWORD flags = 0;
    DWORD mode = 0;  // 0 here: every font is a document of its own
    // Why the last install failed: one of the IDS_INSTALL_* texts of the
    // add-on's own string table, 0 when it did not.
    UINT idsFailure = 0;
};
// flags: the last font of the action (end the document, delete the DC
// after it); the DC was made for this action.
constexpr DWORD BATCH_LAST_FONT = 0x1;
constexpr DWORD BATCH_OWN_DC = 0x2;
// mode: one document for the whole action.
constexpr DWORD BATCH_ONE_DOCUMENT = 0x4;

// Why an install failed (texts of the add-on's own string table): no job
// reached the printer; the driver could not turn the font into a printer
// font; the driver handed out no sound description of it.
constexpr UINT IDS_INSTALL_NO_JOB = 800;
constexpr UINT IDS_INSTALL_NOT_BUILT = 801;
constexpr UINT IDS_INSTALL_NO_RECORD = 802;
// Why a job was not sent: the database could not be saved with the change.
constexpr UINT IDS_DATABASE_NOT_SAVED = 805;

// Who runs the jobs: the page (owner of the status dialog), the printer
// and where the texts come from.
struct FontJobContext {
    HWND page;
    _MCB *mcb;
    const FONTMGRDATA *data;
    const WCHAR *printerName;
    const WCHAR *port;
    HINSTANCE own;
    HINSTANCE language;
    const WCHAR *database;  // the printer's font database, null for none
};

// Saves the database with the font moved, while its job is still open:
// for an install with the description the driver built, for a delete
// with none.  true when the database holds the change.
using FontStore = std::function<bool(const BYTE *description, DWORD size)>;

// Moves a font from its current destination to a new one: 0 to 0 does
// nothing (TRUE); a new destination other than 0 installs it there (a
// font already on the printer elsewhere is installed again, nothing is
// deleted first) and hands the description the driver built to `store`;
// 0 deletes it from the current one and calls `store` without one.  A job
// that changed the printer is sent only when `store` saved the change (the
// printer keeps no font the database does not list, and loses none it
// does); else it is dropped, and the batch names why.  The batch's flags
// are cleared afterwards in every case.  TRUE when the job did what it was
// asked and the change was saved.
BOOL RunFontJob(const FontJobContext &ctx, FontEntry &entry, DWORD current, DWORD target, FontBatch &batch,
                const FontStore &store);

}  // namespace fontmgr
