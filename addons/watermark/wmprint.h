// Printing the watermark at the end of each page, and the geometry that
// the printed page, the preview and the model's watermark share.
#pragma once

#include "addondesc.h"
#include "mcb.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "watermark_area.h"

// sin(k degrees) x 10000, rounded, for k = 0 to 90; cos(k) is entry 90 - k.
extern const SHORT kWatermarkSine[91];
constexpr LONG WATERMARK_SINE_SCALE = 10000;

// Where a text of half extent (hw, hh) starts, relative to the start of
// the unrotated text, so that turned by `degrees` (-90 to 90, counter-
// clockwise) it keeps its centre.
void WatermarkRotation(LONG degrees, LONG hw, LONG hh, LONG *dx, LONG *dy);

// Prepares a printer DC for a watermark: the state saved (answering the
// level for RestoreDC, 0 on failure), the world transform off, and a
// mapping of one logical unit per device pixel over width x height.
int BeginWatermarkDc(HDC dc, LONG width, LONG height);
// Where the selected font's text starts so that, turned by `degrees`, its
// centre lies `centre` (hh leaves out the external leading).
POINT WatermarkTextStart(HDC dc, const WCHAR *text, int len, LONG degrees, POINT centre);
// The driver's text-outline escape before (on) and after the text.
void SendTextOutline(HDC dc, DWORD on, DWORD width, DWORD rop2);

// The `_ADDONREC` of this add-on in an `_MCB`: the first whose descriptor
// carries the watermark's id.  Null when there is none.
const _ADDONREC *FindWatermarkRecord(const _MCB *mcb);

// Slot 19.
LONG WatermarkDocumentEvent(_MCB *mcb, HANDLE printer, HDC dc, INT event, ULONG cbIn, void *in, ULONG cbOut,
                            void *out);
