// User-defined paper sizes: named sizes kept per printer, offered after
// the model's papers with the codes that follow the model's largest code
// above 256.  `UPMhandler` loads them on first use and answers count,
// name, record and equivalent model paper; both halves of the driver
// carry it, each with its own way of keeping the records (model_env.h,
// `ModelUserPapers`).
//
// The stored form is an array of `_UPM_PAPER` records, either as printer
// data "UserDefinedPaperMetrics" (storage mode 0) or in a file <name>.upm
// in the system directory (mode 1), where printer data
// "UserDefinedPaperMetrics" then names the file.  Those bytes come from
// outside: a store whose size is not a whole number of records, whose
// names lack a terminator or whose sizes no DEVMODE can carry is refused
// whole, and nothing here ever writes over it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mcb.h"
#include "model_env.h"
#include "plat/types.h"

// The stored record: 47 little-endian words.
struct _UPM_PAPER {
    WCHAR wszName[64];   // words 0-31: zero-terminated, read to 32 characters
    int32_t iWidth;      // word 32, 1/300 inch
    int32_t iLength;     // word 33, 1/300 inch
    int32_t dwKept[10];  // words 34-43, stored and returned unchanged
    int32_t iCode;       // word 44: the paper's code, filled at read time
    int32_t iEquivalentRow;  // word 45: `PAPER` row of the equivalent model paper
    int32_t dwKept46;    // word 46
};
static_assert(sizeof(_UPM_PAPER) == 188);
static_assert(offsetof(_UPM_PAPER, iWidth) == 128 && offsetof(_UPM_PAPER, iCode) == 176);

constexpr DWORD UPM_RECORD_SIZE = sizeof(_UPM_PAPER);
// Characters of a name as it is read and handed out, terminator included.
constexpr int UPM_NAME_CHARS = 32;
// The largest side a record may give: what a DEVMODE's 0.1 mm fields
// (16 bits) can still carry.
constexpr int32_t UPM_MAX_SIDE = 38699;
// Records a store may hold at most, whatever a model asks for.
constexpr DWORD UPM_MAX_RECORDS = 1024;

// The storage the model chooses through hidden controls of its sheets
// (callback ids 7099 largest number, 7098 mode, 7097 third value, 7096
// the setting that holds the file name); these are the defaults.
constexpr LONG UPM_DEFAULT_MAX_PAPERS = 16;
constexpr LONG UPM_MODE_PRINTER_DATA = 0;
constexpr LONG UPM_MODE_FILE = 1;

inline const WCHAR UPM_VALUE_NAME[] = u"UserDefinedPaperMetrics";
inline const WCHAR UPM_DEFAULT_BASE_NAME[] = u"PAPERDEF";

// Reads stored records.  The bytes are a whole number of records, each
// with a terminated name and sides from 1 to UPM_MAX_SIDE; FALSE (last
// error ERROR_INVALID_DATA) for anything else, and then no record is
// taken.  Of a valid store the first `maxRecords` records are copied to
// `out` (which holds that many) and their number is returned in *count.
BOOL UPMParseRecords(const BYTE *bytes, size_t size, DWORD maxRecords, _UPM_PAPER *out,
                     DWORD *count);

// The file of a store in mode 1: the system directory, "\", the base
// name with "/" and "\" made "_", ".upm".  0 when the system directory
// cannot be read, the name is empty or the path would not fit in `cch`.
BOOL BuildDataBaseFileName(WCHAR *path, size_t cch, const WCHAR *name);

// The two halves' handlers.  The user half loads a printer's papers once
// per process; the kernel half loads them for each paper mapping and
// refuses a block without a printer handle.
extern const ModelUserPapers UPMUserModePapers;
extern const ModelUserPapers UPMKernelModePapers;

// The model's generic callback: describes a user paper the paper tables
// lack (code 2: the paper of the block's dmPaperSize, data {block, six
// metrics}; code 6: the paper at UI index `value`, data six metrics), in
// 1/300 inch, with the printable area of its equivalent model paper;
// MODEL_GENERIC_JOB_PAPER: the paper the job's commands select and the
// custom paper's ticket texts).  Every other code answers 0.
LONG UPMGenericCallBack(_MCB *mcb, void *pdev, LPCDEVMODE block, LONG_PTR value, LONG code,
                        void *data);

// Adds a paper to a printer's store (storage chosen as the handler
// chooses it), for the tools that define papers: the name (at most 31
// characters), width and length in 1/300 inch and the equivalent model
// paper's row (-1 none).  Refuses (FALSE, with the last error) a store
// that cannot be read whole, a full store (ERROR_NOT_ENOUGH_QUOTA: its
// records, or the printer's data, have no room for another; a disk
// without room is ERROR_DISK_FULL), a name already used and sizes out of
// range; the printer handle must allow writing printer data.
BOOL UPMAddPaper(_MCB *mcb, HANDLE printer, const WCHAR *name, LONG width, LONG length,
                 LONG equivalentRow);

// Forgets every loaded store (the printer interface library's detach).
void UPMReleaseAll();

// Tests: the storage a model without storage controls gets (mode, largest
// number of records); a negative mode gives the model its own back.  Every
// loaded store is forgotten.
void UPMOverrideStorageForTests(LONG mode, LONG maxRecords);
