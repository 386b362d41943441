// The output writer of the PCL core.  Every byte the core sends to the
// printer passes here: the printer language is switched as needed (PJL,
// PCL, HP-GL/2, HP-GL/2 label text), the job and the page are opened on
// the first byte, a raster page's text and vector output is held back
// until the page's raster bands are out, and everything is collected in
// the PDEV's 4096-byte spool buffer, which goes to the spooler
// (EngWritePrinter on `hPrinter`) whenever it fills.
//
// A failed or short spooler write, or a failed growth of the held-back
// stream, sets the PDEV's output-error bit (PDEVF_OUTPUT_ERROR).  It stays
// for the life of the PDEV (a reset PDEV takes it over): every later write
// returns 0 at once and nothing more reaches the spooler, so a job is never
// sent with a hole in it.
#pragma once

#include <vector>

#include "pdev.h"
#include "plat/types.h"

// Export 2 and the default `lpfnWrite` of a PDEV: channel
// PDL_CHANNEL_FLUSH sends the spool buffer to the spooler (TRUE/FALSE);
// any other channel is pdlWrite.
PLAT_EXPORT int pdlWriteDev(PDEV *pdev, DWORD channel, const void *data, DWORD length);

namespace pcl {

// The channel of pdlWriteDev that flushes.
constexpr DWORD PDL_CHANNEL_FLUSH = 7;
// Record-mode spool records: {type, data length, OUT_RECORD_MARK}.
constexpr DWORD OUT_RECORD_PLAIN = 14;
constexpr DWORD OUT_RECORD_DOWNLOAD = 15;
constexpr DWORD OUT_RECORD_MARK = 0xADD1;
constexpr DWORD OUT_RECORD_HEADER = 12;
// The longest command WriteFormat makes.
constexpr size_t OUT_FORMAT_BUFFER = 512;

// Switches the printer to `channel` (a PdlLanguage), then WriteRaw.
// A length of 0 only switches.  Returns 0 on failure.
int pdlWrite(PDEV *pdev, DWORD channel, const void *data, DWORD length);
// Puts the printer into `language`, writing the switch sequence from the
// current one; the first byte of a page opens the job and the page.  A
// value other than 1 to 4 writes nothing and is only stored.
void pdlSetLanguage(PDEV *pdev, DWORD language);
// Sends bytes in the current language: 0 on failure or after an output
// error, 1 for a length of 0, non-zero otherwise.
int WriteRaw(PDEV *pdev, const void *data, DWORD length);
// A zero-terminated string on `channel`.
int WriteString(PDEV *pdev, DWORD channel, const char *text);
// A command formatted by the kernel formatter (kstring.h: %d %u %x %c %s
// %b %f) into a 512-byte buffer, on `channel`.  `count` is the number of
// arguments; it is not read.  A null format writes nothing and returns 0.
int WriteFormat(PDEV *pdev, DWORD channel, const char *format, int count, ...);
// The PCL escape of a three-character template and a value: ESC t0 t1,
// the value in decimal when it is not 0, then t2 ("*cD" with 5 gives
// ESC "*c5D", with 0 ESC "*cD").  Always on PCL.
int WriteEscNumber(PDEV *pdev, const char *tmpl, LONG value);

// Bytes in no printer language (the zeros of a flush): behind what the
// spool buffer holds, opening no page and switching no language, so the
// language the writer knows the printer to be in stays true and the next
// write sends its switch.  FALSE on failure.
BOOL WriteOutsideLanguage(PDEV *pdev, const void *data, DWORD length);
// Sends the spool buffer to the spooler.  FALSE after an output error.
BOOL FlushSpool(PDEV *pdev);
// Ends deferred output: the held-back text and vector output of the page
// is written behind what was sent directly (the raster bands).  FALSE on
// failure.
BOOL FlushDeferred(PDEV *pdev);
// Output the held-back stream took at its end, bytes [begin, end), that
// belongs at `offset`, a place the stream had reached before.
struct DeferredPiece {
    DWORD offset, begin, end;
};
// Moves pieces the held-back stream took one after another at its end,
// each belonging no later than the one taken before it, back to their
// places: each prints behind what came before its place and below what
// came after it (of two at one place, the one taken later comes first).
void MoveDeferredBack(PDEV *pdev, const std::vector<DeferredPiece> &pieces);
// At each band start: leave deferred output and take up the direct
// stream's language and cached printer state.
void EnterDirect(PDEV *pdev);
// After each band but the last: back to deferred output and its state.
void EnterDeferred(PDEV *pdev);
// Record type of the data that follows: download data (15) when the flag
// is set, the record level is above 2 and record mode is on, else plain
// data (14).  A change switches the printer to PCL first.
void SetRecordType(PDEV *pdev, BOOL download);

// A stream record of the record-mode spool stream (action lists' stream
// actions): `data` of `word` bytes, or with no data a record whose value
// is `word`.  Outside record mode nothing is written.
void WriteStreamRecord(PDEV *pdev, DWORD type, LONG word, const void *data);

// Life cycle.  InitOutput at PDEV enable (the spool buffer from the PDEV
// pool, record mode from the model); FreeOutput at disable.  ResetOutput
// when `next` replaces `prev` in a running document: the old buffer is
// flushed, and the new PDEV takes over the writer's modes and its error.
BOOL InitOutput(PDEV *pdev);
void FreeOutput(PDEV *pdev);
void ResetOutput(PDEV *next, PDEV *prev);

}  // namespace pcl
