// The graphics library's model callbacks for job finishing and output:
// the kernel-mode answers to the job-finishing queries, the write callback
// with its picture frame for HP-GL/2, and the bitmap hook the PCL core
// offers bands to.  Their addresses go into the kernel `_MCB`.
#pragma once

#include "fontsubst.h"
#include "jfquery.h"
#include "mcb.h"
#include "plat/types.h"

namespace kernel {

// The `_MCB` callback of the job-finishing queries (`_MCB`, PDEV or null,
// settings block, value, query code, data block) -> 1 when answered, 0
// when the query is not served or has no answer.
//
// `value` bounds the data block: when it is above 0 it is the number of
// bytes the block holds (an escape's buffer, whose counts come from
// outside), and no query reads or writes past it.  A value of 0 means a
// caller of this process handing one of the driver's own fixed records
// (the journal recorder): the block is taken to be that record's size.
// Queries whose block length depends on counts inside it (8, 13) are
// answered only with a value.  The settings read are those of the block
// passed; a null block or settings block answers 0.
LONG ModelJobFinishCallBack(_MCB *mcb, void *pdev, LPCDEVMODE settings, LONG_PTR value, LONG code,
                            void *data);

// The single queries, each with the size of its block in bytes.
LONG QueryPrintOrder(LPCDEVMODE settings, void *block, size_t size);
LONG QueryLayout(_MCB *mcb, LPCDEVMODE settings, void *block, size_t size);
LONG QueryBooklet(LPCDEVMODE settings, void *block, size_t size);
LONG QueryPhysOrder(LPCDEVMODE settings, void *block, size_t size);
LONG QueryManualDuplex(_MCB *mcb, LPCDEVMODE settings, void *block, size_t size);
LONG QueryRotation(LPCDEVMODE settings, void *block, size_t size);
// Euro and Z-caron substitution.
LONG QueryMaxSubstChars(_MCB *mcb, LPCDEVMODE settings, void *block, size_t size);
LONG QuerySubstChars(_MCB *mcb, LPCDEVMODE settings, void *block, size_t size);
LONG QueryFontCodeData(_MCB *mcb, LPCDEVMODE settings, void *block, size_t size);

// (`_MCB`, PDEV, settings block, command, value, page count): command 1
// writes the picture frame and returns its result; any other command
// writes nothing and returns the command less one.
LONG ModelWriteCallBack(_MCB *mcb, void *pdev, LPCDEVMODE settings, LONG command, LONG value,
                        LONG pageCount);

// Writes the PCL picture frame over the printable area through the PDEV's
// write function: the cursor to 0, 0, then the frame's size in decipoints
// and its anchor.  Returns the write function's result; 0 without writing
// for an invalid PDEV (ERROR_INVALID_PARAMETER) or a resolution setting
// that names no row of the model's resolutions.
LONG ActionCmdPCLPageFrame(_MCB *mcb, void *pdev, LPCDEVMODE settings);

// The picture frame's size command for a resolution and a printable area
// in device pixels, into `out` (a zero ends it); false when the values
// make no frame (a resolution of 0, a negative extent, a size past what
// the command can carry).
bool FormatPictureFrame(LONG xdpi, LONG ydpi, LONG printableWidth, LONG printableLength,
                        char *out, size_t capacity);

// Bitmaps and bands offered by the PCL core: this model renders none
// itself, so the core does (0).
LONG ModelOutputBitmap(void *pdev, void *target, void *source, void *mask, void *clip, void *xlate,
                       void *colorAdjust, void *origin, void *targetRect, LONG_PTR zero,
                       void *sourceRect, void *maskOrigin);

}  // namespace kernel
