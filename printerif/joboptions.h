// The job options the printer interface keeps beside the settings block:
// the model's control callbacks, secure and delayed print, the per-user
// values, the configuration file, the per-job hand-off record with its
// accounting prompt, and page overlays.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mcb.h"
#include "plat/types.h"
#include "settings_fields.h"

struct _UICALLBACK;

namespace printerif {

// The three areas of a complete settings block, found through the block's
// own area offsets; false when the block does not hold all three whole.
struct Areas {
    DM_AREA *dm = nullptr;
    PS_AREA *ps = nullptr;
    SS_AREA *ss = nullptr;
};
bool AreasOf(const _MCB *mcb, void *block, size_t size, Areas &out);

// A string of the language library ("" when it has none).
std::u16string LangString(const _MCB *mcb, UINT id);

// Tells the user, as the sheets tell a save that failed, that settings
// were not saved or not read back: text `id` of the language library
// under the title of the sheet (or open sub-dialog) `window` is on.
constexpr UINT kIdsNotSaved = 7565;   // "Indstillingerne kunne ikke gemmes."
constexpr UINT kIdsNotRead = 7566;    // "Indstillingerne kunne ikke hentes."
void TellSettingsFailure(HWND window, const _MCB *mcb, UINT id);

// ---- Secure print, delayed print and the per-user values ----

// Secure-print IDs are at most this many digits, whatever a setting or
// the configuration file says.
constexpr size_t kSecureIdMax = 10;

// The scrambled form of a secure-print ID, as the port monitor reads it
// from the hand-off record.  It is a wire format, not a protection: the
// same call turns it back.
std::string ScrambleSecureId(const std::string &text);

// Per-user values, each in the value "PCL" of its key under the current
// user.  Reading gives at most `max` bytes; false when there is none.
bool ReadUserValue(const char16_t *key, std::string &bytes, size_t max);
bool WriteUserValue(const char16_t *key, const std::string &bytes);
extern const char16_t kUserSecureId[];   // the last secure-print ID, scrambled
extern const char16_t kUserCovers[];     // the unimaged-covers paper size
extern const char16_t kUserAccount[];    // the account id
extern const char16_t kUserId[];         // the user id

// An 8-bit text field of a settings block: its bytes up to the first zero.
std::string FieldText(const void *field, size_t size);
// Writes text into a field, cut to fit with its zero; the rest is zeroed.
void SetFieldText(void *field, size_t size, const std::string &text);

// The dialogs of the secure-print and delayed-print buttons.  Each
// answers true when the user confirmed; `id` and `hhmm` then hold the
// new text.
bool SecurePrintDialog(HWND parent, const _MCB *mcb, std::u16string &id, size_t max);
bool DelayPrintDialog(HWND parent, const _MCB *mcb, std::u16string &hhmm);

// A time of day as four digits HHMM (00:00 to 23:59).
bool IsDelayTime(const std::string &hhmm);
// The time the delayed-print dialog starts at: the stored one when it is
// a time of day, else 12:00.
std::string DelayTimeShown(const std::string &stored);

// ---- The configuration file beside the library ----

struct CfgOptions {
    LONG jobTypeOption = 0;   // 1: secure print only
    LONG idLength = 10;       // length of a stored secure-print ID
    LONG bannerSheet = 0;
    LONG duplex = 0;
    LONG staple = 0;
    LONG accountingRequired = 0;
    LONG graphicsMode = 0;
    LONG ttOption = 0;
    LONG alwaysSendTT = 0;
};
// Reads the options; true when the file was used.
bool ReadCfgOptions(CfgOptions &out);

// The printer's system configuration, stored for the port monitor under
// the printer's monitor key and read back into the printer-sticky area.
bool SaveSystemConfig(const WCHAR *printerName, const PS_AREA &ps);
bool RestoreSystemConfig(const WCHAR *printerName, PS_AREA &ps);
// The settings of the record, in its order.
constexpr int kSystemConfigFields = 9;
void SystemConfigFields(PS_AREA &ps, LONG *out[kSystemConfigFields]);

// The trays fitted (the device sheet's "Papirmagasiner") live in the
// run-time area, which is never stored: the sheets read them from printer
// data of their own when they open (the `_MCB`'s ModelAddPropertyPage)
// and a device sheet that applies stores them there (its
// ModelApplyPropertyPage) when its user changed them.
LONG ReadTrayConfiguration(LONG_PTR mcb, LONG_PTR request, LONG_PTR settings);
void StoreTrayConfiguration(LONG_PTR mcb, LONG_PTR request, LONG_PTR settings, LONG_PTR apply);

// ---- Control callbacks and overlays ----

// The `_MCB`'s MiniLibDriverCallBack.
LONG_PTR MiniLibDriverCallBack(LONG_PTR reserved, void *frame, _MCB *mcb, LPCDEVMODE settings);

// The overlay page's controls: *claimed is TRUE when the frame's callback
// id is one the model's overlay page names, and the answer is then the
// page's.
LONG_PTR MacroDriverCallBack(LONG_PTR reserved, _UICALLBACK *frame, _MCB *mcb, LPCDEVMODE settings, BOOL *claimed);
// One service job of the overlay page on a printer: a document
// "Downloading" of one empty page with the settings block's DEVMODE.
// TRUE when the DC was made.
BOOL RunPrintJob(_MCB *mcb, const WCHAR *printer, const BYTE *block);

// The overlay feature's turn at a document event: 0 when it has nothing
// to say, -1 when the job must not go on.
int MacroDocumentEventCallBack(HDC dc, int event, _MCB *mcb, HANDLE printer, const std::u16string &printerName,
                               ULONG cbIn, void *in);

// ---- The per-job hand-off record ----

// Answers 1 for every event, 0 when the user cancels the accounting
// prompt; at the start-document-after event it writes the record.
int MiniDocumentEvent(_MCB *mcb, HANDLE printer, HDC dc, int event, ULONG cbIn, const void *in);

}  // namespace printerif
