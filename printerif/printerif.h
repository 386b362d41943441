// The printer interface library's shared helpers: its module, the
// settings block of a DC, settings by id, and the steps of the document
// events that live in their own files.
#pragma once

#include <string>
#include <vector>

#include "mcb.h"
#include "plat/gdi.h"
#include "plat/printui.h"
#include "plat/types.h"

namespace printerif {

// The library's own module and the folder of its file, with a trailing
// separator ("" when it cannot be read).
HMODULE Instance();
std::u16string OwnFolder();

// Help from the help file beside the library (WinHelpW's command and context).
void OpenHelp(HWND window, UINT command, DWORD context);

// The complete settings block of a DC (DRVESC_GET_DEVMODE_SIZE, then
// DRVESC_GET_DEVMODE); empty when the DC has none.
std::vector<BYTE> DevmodeOfDc(HDC dc);

// A setting of a settings block by its settings id: its bytes, or NULL
// when the block does not hold `bytes` of it.
const BYTE *Setting(const _MCB *mcb, const std::vector<BYTE> &block, DWORD id, size_t bytes);
// A LONG setting, or `def` when the block does not hold it.
LONG LongSetting(const _MCB *mcb, const std::vector<BYTE> &block, DWORD id, LONG def = 0);
// A LONG field of the devmode area at a byte offset, or `def`.
LONG DevmodeField(const std::vector<BYTE> &block, size_t offset, LONG def = 0);

// TRUE when the DC answers QUERYESCSUPPORT for an escape.
bool Supports(HDC dc, DWORD escape);

// Level-2 printer information: the printer's name and port, and the
// model control block of the printer.  Both are read once per printer
// handle and kept until ForgetPrinter (its DC's delete event).
bool PrinterNames(HANDLE printer, std::u16string &name, std::u16string &port);
_MCB *PrinterModel(HANDLE printer);
void ForgetPrinter(HANDLE printer);

// Sends the list of resident TrueType faces when the DC takes it.
void SendResidentTrueTypeFonts(HDC dc);

// A string that lives as long as the DC: the output a start-document
// event gives the job.
const WCHAR *KeepForDc(HDC dc, const std::u16string &text);
void ForgetDc(HDC dc);

// Journal hand-off, print to file and instruction pages.  Each answers 1,
// or -1 when the job must not go on.
int CheckForOutputToFile(HANDLE printer, HDC dc, _MCB *mcb, DOCINFOW *di);
int JFStartDocEvent(HDC dc, _MCB *mcb, DOCINFOW *di);
void JobFinishingDrawInstructionPage(HDC dc, _MCB *mcb);
int JFDocEventEscape(HDC dc, _MCB *mcb, const DOCEVENT_ESCAPE *esc, ULONG cbOut, void *out);
int JFEndDocEvent(HDC dc, _MCB *mcb, bool abort);
// Removes the journal of a document the DC did not end (its delete event).
void ForgetJournal(HDC dc);

// The user-mode side of the model's job-finishing queries (the `_MCB`'s
// ModelJobFinishCallBack): 1 draws the instruction page on the DC given
// as the value, 21 answers page marks; every other query answers 0.
LONG UserJobFinishCallBack(_MCB *mcb, void *pdev, LPCDEVMODE settings, LONG_PTR value, LONG code, void *data);

// How the journal player is started, for tests that make it fail.
using PlayerStarter = BOOL (*)(const std::u16string &program, const std::vector<std::u16string> &args);

}  // namespace printerif
