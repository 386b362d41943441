// The spooler: printers defined in the store, printer data, jobs.
//
// A printer's definition and its printer data live in the registry of the
// state root (plat/store.h), under HKEY_LOCAL_MACHINE
//   SYSTEM\CurrentControlSet\Control\Print\Printers\<name>
// with every '\' of the name turned into ','; printer data are the values
// of its subkey "PrinterDriverData" (where the settings store of the
// property sheets also keeps "Popup").  Every process that uses the same
// state root therefore sees the same printers and printer data.
//
// Handles are small 32-bit ids cast to HANDLE, never addresses; they
// belong to the process that opened them.  A handle that is not open
// gives ERROR_INVALID_HANDLE.
//
// Access: every user may open a printer for use (PRINTER_ACCESS_USE, or
// no defaults).  Administering it (PRINTER_ACCESS_ADMINISTER, hence
// PRINTER_ALL_ACCESS) is refused with ERROR_ACCESS_DENIED unless the
// current user is one of the printer's administrators.  The current user
// is OV910_USER when set, else the login name.  Writing or deleting
// printer data needs a handle opened for administration, as with the old
// spooler: whoever shows a device-settings sheet opens the printer with
// PRINTER_ALL_ACCESS for an administrator, and otherwise with
// PRINTER_ACCESS_USE and the sheet's no-permission flag, so that the
// sheet is read-only.
//
// Jobs: StartDocPrinterW starts a job with a fresh job id; its bytes go to
// the DOC_INFO_1W's output file when one is named, else to the port's
// file when the port names a file (anything but a device such as "LPT1:",
// "COM1:", "FILE:" or "NUL:"), else to the spool file
// <spool folder>/<job id, five digits>.SPL.  Only RAW data is accepted.
// Jobs on one output file go one after another, as a queue sends them to
// a port: StartDocPrinterW waits while a job of any process has the file,
// and empties it once it has it itself (a thread whose own job has the
// file is refused with ERROR_INVALID_PRINTER_STATE instead of waiting for
// itself).  While it waits, it lets go of the store's lock its caller
// holds, and takes it again before it returns.
// A spool file is written as <job id>.SPL.part and takes its job's name
// when the job ends: EndDocPrinter closes and renames it, so the job is
// complete on disk when it returns; ClosePrinter ends a job still open on
// the handle.  A job one of whose writes failed is no job: EndDocPrinter
// removes its spool file and fails with that write's error.  AbortPrinter
// discards a spool file (an output file named by the caller is left as far
// as it got, in both cases).  A job whose process was killed
// leaves only its .part file, which the next job started in the state root
// removes (plat::store::RemoveOrphanFiles).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plat/devmode.h"
#include "plat/store.h"
#include "plat/types.h"

constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr DWORD PRINTER_ACCESS_USE = 0x00000008;
constexpr DWORD PRINTER_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE;
constexpr DWORD PRINTER_READ = STANDARD_RIGHTS_READ | PRINTER_ACCESS_USE;
constexpr DWORD PRINTER_WRITE = STANDARD_RIGHTS_WRITE | PRINTER_ACCESS_USE;
constexpr DWORD PRINTER_EXECUTE = STANDARD_RIGHTS_EXECUTE | PRINTER_ACCESS_USE;

constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;

constexpr DWORD ERROR_INVALID_PRINTER_STATE = 1906;

struct PRINTER_DEFAULTSW {
    LPWSTR pDatatype;
    DEVMODEW *pDevMode;
    DWORD DesiredAccess;
};
using LPPRINTER_DEFAULTSW = PRINTER_DEFAULTSW *;

struct PRINTER_INFO_2W {
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    DEVMODEW *pDevMode;
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    PVOID pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};
using LPPRINTER_INFO_2W = PRINTER_INFO_2W *;

struct DOC_INFO_1W {
    LPWSTR pDocName;
    LPWSTR pOutputFile;
    LPWSTR pDatatype;
};

extern "C" {
BOOL OpenPrinterW(LPCWSTR name, HANDLE *printer, const PRINTER_DEFAULTSW *defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 2 only.  The record, its DEVMODE (the printer's default, NULL when
// it has none) and its strings are laid out in the caller's buffer; too
// small a buffer gives FALSE, ERROR_INSUFFICIENT_BUFFER and *needed.
BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buf, DWORD size, LPDWORD needed);

// Printer data.  These return the error code (and leave the last error).
// A buffer smaller than the value gives ERROR_MORE_DATA with *needed.
DWORD GetPrinterDataW(HANDLE printer, LPCWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed);
DWORD SetPrinterDataW(HANDLE printer, LPCWSTR name, DWORD type, const BYTE *data, DWORD size);
DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR name);
DWORD EngGetPrinterData(HANDLE printer, LPCWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed);
DWORD EngSetPrinterData(HANDLE printer, LPCWSTR name, DWORD type, const BYTE *data, DWORD size);

// The driver folder of the machine's printers (the folder most recently
// given to DefinePrinter), as a host path.  Level 1 only.
BOOL GetPrinterDriverDirectoryW(LPCWSTR server, LPCWSTR environment, DWORD level, LPBYTE buf, DWORD size,
                                LPDWORD needed);

// Level 1 only.  Returns the job id, 0 on failure.
DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE doc_info);
// A short or failed write returns FALSE with the bytes written and a
// last error (never 0).
BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written);
BOOL EngWritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written);
BOOL EndDocPrinter(HANDLE printer);
BOOL AbortPrinter(HANDLE printer);

// The printer's DEVMODE from its interface library, without a sheet
// (DM_PROMPT is ignored): mode 0 answers the size the DEVMODE takes;
// DM_OUT_BUFFER fills `out` (which holds that size) and answers IDOK (1),
// DM_IN_BUFFER merges `in` first.  -1 with the last error when the
// printer or its library is missing or the library refuses.
LONG DocumentPropertiesW(HWND owner, HANDLE printer, LPWSTR deviceName, DEVMODEW *out, DEVMODEW *in, DWORD mode);
}

namespace plat::spooler {

// A printer as the store keeps it.
struct PrinterDefinition {
    std::u16string name;             // "Tavik OV 910"; no ',' or '!'
    std::u16string driver_name;      // the model's device name, "9xx PCL5e"
    std::string driver_folder;       // host folder holding the deliverables
    std::u16string driver_file;      // graphics library, "R38eNK.DLL"
    std::u16string config_file;      // printer interface library, "R38eNU.DLL"
    std::u16string port;             // "LPT1:", or an output file
    std::vector<BYTE> devmode;       // default DEVMODE (dmSize + dmDriverExtra bytes) or empty
    std::vector<std::string> administrators;  // user names (compared exactly)
    std::u16string comment;
    std::u16string location;
};

// Creates the printer or replaces its definition; its printer data stay.
// FALSE with a last error for a bad name or DEVMODE or a store failure.
bool DefinePrinter(const PrinterDefinition &def);
// Removes the printer with its printer data.
bool RemovePrinter(std::u16string_view name);
// Reads a definition back (the name as stored).
bool GetPrinterDefinition(std::u16string_view name, PrinterDefinition &out);
std::vector<std::u16string> ListPrinters();

// OV910_USER, else the login name.
std::string CurrentUser();

// Host path of the output of the last job started in this state root
// (any process); empty when none.  In a program that keeps a record of
// its own jobs (RecordOwnJobs), the last of those.
std::string LastJobFile();
// From now on the jobs this process and the processes it starts (its
// journal player) begin are recorded apart from other programs' too, in
// a record of its own that the variable OV910_JOB_RECORD names and that
// goes at the exit: LastJobFile() then names this program's job, however
// many print in the same state root.  FALSE when it cannot be made.
bool RecordOwnJobs();
// Host path of the file the job open on a handle is written to (a spool
// file's .part until the job ends); empty when none.
std::string JobFile(HANDLE printer);

// Test hook: every job started from now on fails its writes once it has
// written `bytes` bytes (the write that crosses the limit is short).  A
// negative value switches it off.  While it is off, OV910_SPOOL_FAIL_AFTER
// gives the limit when set (read at each StartDocPrinterW), so that a test
// can make another process fail.
void SetWriteFailureAfter(long long bytes);

}  // namespace plat::spooler
