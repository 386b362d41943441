// What the drawing records share: the codec's view of the recorder's heap
// and journal stream, colour tables of sources and patterns, the brush,
// pen and clip records that bitmap, path and text records refer to.
#pragma once

#include "journal/codec/bitmap.h"
#include "journal/codec/path.h"
#include "journal/codec/stream.h"
#include "recorder.h"

// The recorder's private heap for the codec's growable buffers.
extern const JfAllocator kJfHeapAllocator;

// Writes codec bytes to the journal (context: the PDEV).
BOOL jfJournalWrite(void *context, const BYTE *data, size_t size);

// Starts a memory stream over `scratch` (JF_SCRATCH_SIZE bytes).
inline void jfRecordStream(JfMemStream *s, BYTE *scratch) {
    jfStreamInit(s, scratch, JF_SCRATCH_SIZE, &kJfHeapAllocator);
}

// Makes a failure inside a record sticky: a record whose type byte is in
// the journal but whose body is not would make the rest unreadable.
DWORD jfFailRecord(PDEV *pdev, DWORD err);

// A plain bitmap surface as the codec's source; FALSE for a format the
// journal cannot hold.  `pxlo` tells a 24-bit source that stores red
// first.
bool jfBitmapSourceOf(const SURFOBJ *pso, XLATEOBJ *pxlo, JfBitmapSource *src);
// The colour table of a source in `bpp` bits through `pxlo`; FALSE when
// the bitmap needs none.
bool jfSourceColourTable(JOURNAL_STATE *js, XLATEOBJ *pxlo, ULONG bpp, JfColourTable *table);
// The id of the colour-table record for `table` on this page, written
// when the page has no equal one; 0 and an error code in `err` on
// failure.
DWORD jfPaletteRecord(PDEV *pdev, const JfColourTable &table, DWORD *err);
// A view of the state's size list for the codec, and its write-back.
void jfSizeListOf(JOURNAL_STATE *js, JfSizeList *view);
void jfSizeListStore(JOURNAL_STATE *js, const JfSizeList &view);

// A device colour as the journal holds it: an index of a one-bit
// surface becomes its palette's colour.
inline ULONG jfDeviceColour(const JOURNAL_STATE *js, ULONG colour) {
    return js->dwPaletteMode == 1 ? js->adwPalette[colour & 1] : colour;
}

// Brush id of `pbo` (0 for none), its JR_CREATEBRUSH written the first
// time; 0 or an error (-1 when the realised brush cannot be had).
LONG jfBrushRecord(PDEV *pdev, BRUSHOBJ *pbo, DWORD *id);
// Pen record (JR_LINEATTRS, its brush first); 0 or an error.
LONG jfLineRecord(PDEV *pdev, BRUSHOBJ *pbo, const LINEATTRS *pla, XFORMOBJ *pxo, DWORD *id);

// Appends the clip list of `pco` for a surface of `size` to `out`; FALSE
// with the last error set (22 for a clip it cannot describe).
BOOL jfWriteClipList(JfMemStream *out, CLIPOBJ *pco, SIZEL size);
