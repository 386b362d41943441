// The journal recorder's shared record and the calls its parts make to
// each other.  A journaling PDEV carries a JOURNAL_STATE twice: as its
// journal-state pointer and as its slot table, which works because the
// state begins with a copy of the PCL core's table with the recorder's
// entries in place.
//
// Every record writer goes through the stream (jfWriteType, jfWriteBytes):
// the id of the record being written is `cbWritten` read just before its
// jfWriteType.
#pragma once

#include <cstddef>
#include <cstdint>

#include "journal/format.h"
#include "mcb.h"
#include "pdev.h"
#include "pdltable.h"
#include "plat/ddi.h"
#include "plat/types.h"

struct JFDATA;

// ---------------------------------------------------------------------------
// The recorder's table: 30 slots in the order of the core's first 30, then
// the first-call flag.

constexpr int JF_FUNC_TABLE_SLOTS = 30;
struct _JF_FUNC_TABLE {
    PFN slot[JF_FUNC_TABLE_SLOTS];
    DWORD fFirstCall;  // 1 until the first GetFuncTable
};

// Slot 29 of the recorder's table becomes slot 30 of a journaling PDEV's.
constexpr int JF_SLOT_MANAGE_FONTS = 29;

// `dwFlags` of the state.
constexpr DWORD JSF_DOC_OPEN = 0x1;  // the header is written
constexpr DWORD JSF_REFUSED = 0x2;   // the document was refused or aborted

// Cache kinds.
enum : int {
    JFCACHE_FONT_BY_IDENTITY = 3,
    JFCACHE_FONT_BY_ID = 4,
    JFCACHE_ESCAPE = 5,
};
constexpr DWORD JFCACHE_BUCKETS = 89;

struct JFCACHEENTRY {
    DWORD dwKey;
    void *lpData;  // freed with the entry; always null here
    DWORD dwSecond;
    DWORD dwValue;
    DWORD dwReserved;
    JFCACHEENTRY *lpNext;
};
struct JFCACHE {
    DWORD cBuckets;
    JFCACHEENTRY **lpBuckets;
};

// A page of the document: its summary entry and the settings of a reset
// that came before it (written as JR_RESETDEV ahead of its entry).
struct PAGE_NODE {
    PAGE_NODE *lpNext;
    journal::PAGE_ENTRY entry;
    BYTE *lpDevmode;  // dmSize + dmDriverExtra bytes, or null
};

// An escape that came before the document was opened in the journal.
struct ESCAPE_NODE {
    ESCAPE_NODE *lpNext;
    WORD iEscape;
    DWORD cbData;
    // cbData bytes follow
};

// The strings set by escape, each as UTF-16 bytes without a terminator.
enum : int {
    JFSTR_JOURNAL_FILE = 0,
    JFSTR_OUTPUT_NAME = 1,
    JFSTR_DOCUMENT_NAME = 2,
    JFSTR_PRINTER_NAME = 3,
    JFSTR_COUNT = 4,
};
struct JFSTRING {
    DWORD cb;
    BYTE *lpData;
};

constexpr DWORD JF_STREAM_BUFFER = 16384;

struct JOURNAL_STATE {
    _PDL_FUNC_TABLE ops;  // first: the PDEV's slot table points here
    DWORD dwFlags;        // JSF_*
    DWORD dwDocWord;      // cleared at every document start
    DWORD dwStreamError;  // 0, or the error of the first failed send
    JFCACHE *lpCaches[3];  // by kind - 3

    // Resident TrueType faces (70-byte entries) and the flag that makes
    // the recorder ignore them.
    DWORD cResident;
    BYTE *lpResident;
    DWORD fIgnoreResident;
    // Embedded fonts (80-byte entries).
    DWORD cEmbedded, cEmbeddedCapacity;
    BYTE *lpEmbedded;
    // Palettes written in the current page.
    void *lpPagePalettes;

    DWORD cPagesLife;  // pages ended over the PDEV's life
    BYTE *lpSubst;     // substitution-character block
    BYTE cSubstMax;
    BYTE fSubstAsk;

    // Document and pages.
    DWORD fPageOpen;
    DWORD cbWritten;  // the journal offset of the next byte
    DWORD cPagesDoc;  // pages ended in this document
    BYTE *lpPendingDevmode;  // a reset's settings, for the next page
    PAGE_NODE *lpPageHead, *lpPageTail;

    // Bitmap size list.
    DWORD cBitmapCapacity, cBitmaps;
    DWORD *lpBitmapSizes;

    // Stream buffer.
    DWORD cbFill;
    BYTE *lpBuffer;  // JF_STREAM_BUFFER bytes, made at the first write

    journal::JF_RECORD jf;
    JFSTRING strings[JFSTR_COUNT];
    DWORD fModelNoEscapeAnswers;

    // Page counters.
    LONG iPhysicalPage;
    LONG iJobPage;
    LONG iInstructionPage;

    // Surface.
    ULONG iFormat;  // BMF_1BPP or BMF_24BPP
    DWORD dwPaletteMode;  // 1 for one bit per pixel
    DWORD adwPalette[2];

    // Escape queue.
    DWORD cbQueue;  // total of (size + 6)
    ESCAPE_NODE *lpQueueHead, *lpQueueTail;

    // Record body buffer of brush and line records.
    DWORD cbBody;
    BYTE *lpBody;

    HSURF hsurf;
    HDEV hdev;

    // The journal being written, unique in the process: record ids kept
    // outside the state (realised brushes) name offsets of this journal
    // only.
    DWORD iJournal;
};

// The output function of a journaling PDEV: drops what the core would
// print and answers the length.
PLAT_EXPORT int jfWriteDev(PDEV *pdev, DWORD channel, const void *data, DWORD length);

// ---------------------------------------------------------------------------
// Reaching the state.

inline JOURNAL_STATE *JournalState(PDEV *pdev) {
    return pdev != nullptr ? static_cast<JOURNAL_STATE *>(pdev->lpJournal) : nullptr;
}
inline PDEV *PdevOf(SURFOBJ *pso) {
    return pso != nullptr ? reinterpret_cast<PDEV *>(pso->dhpdev) : nullptr;
}
// The core's slot `slot`, found through the `_MCB`.
template <class F>
inline F CoreSlot(const _MCB *mcb, int slot) {
    return mcb != nullptr ? PdlSlot<F>(mcb->lpPDLFuncTable, slot) : nullptr;
}

// ---------------------------------------------------------------------------
// Settings (settings.cpp).  Setting ids go through the `_MCB`; UICB
// offsets are read in the area their tag names.  Nothing outside the
// block is read or written.

// Address of the u32 a UICB offset names inside a settings block of the
// `_MCB`'s layout; null for offset 0 or a place outside the block.
BYTE *SettingAt(const _MCB *mcb, BYTE *block, DWORD uicb);
bool ReadUICB(const _MCB *mcb, const BYTE *block, DWORD uicb, LONG *value);
LONG GetSettingById(const _MCB *mcb, const BYTE *block, DWORD id, LONG fallback);
void SetSettingById(const _MCB *mcb, BYTE *block, DWORD id, LONG value);
// The devmode area of a settings block.
inline DEVMODEW *BlockDevmode(BYTE *block) { return reinterpret_cast<DEVMODEW *>(block); }
// dmSize + dmDriverExtra, bounded by the `_MCB`'s devmode area.
DWORD DevmodeAreaSize(const _MCB *mcb, const BYTE *block);
// Puts the playback marker into a devmode (at least 220 bytes).
void SetPlaybackMarker(DEVMODEW *dm);
// The printer's job-finishing data when it is usable (version 3, size
// 144), else null.
const JFDATA *UsableJfData(const _MCB *mcb);
// A dependency program through the core's evaluator; a missing program
// is false.
bool DependencyHolds(_MCB *mcb, const void *program, BYTE *block);

// ---------------------------------------------------------------------------
// The journaling decision (decision.cpp).

// 1 to journal, 0 to print; fills `jf` and, when journaling, the flag
// that the resident TrueType list is ignored.
int JournalDecision(_MCB *mcb, BYTE *block, journal::JF_RECORD *jf, DWORD *ignoreResident);
// Converts a rotation row (the model's table row or a query answer) into
// the record's rules.  `fromQuery` makes mode 3 give the default rules.
void ConvertRotation(const void *row32, bool fromQuery, journal::JF_ROTATION *out);
void DefaultRotation(journal::JF_ROTATION *out);
// Whether a reset may go from the finishing layout `oldJf` to `newJf`.
bool ResetLayoutAllowed(_MCB *mcb, PDEV *pdev, const journal::JF_RECORD &oldJf,
                        const journal::JF_RECORD &newJf);

// ---------------------------------------------------------------------------
// The stream (stream.cpp).

// 0, or the stream error.
DWORD jfWriteBytes(PDEV *pdev, const void *data, DWORD length);
// Opens a page first for types other than 1 to 4; 0, or an error (the
// type byte is then not written).
DWORD jfWriteType(PDEV *pdev, BYTE type);
DWORD jfFlush(PDEV *pdev);
void jfCacheInsert(JOURNAL_STATE *js, DWORD key, DWORD second, DWORD value, int kind);
// The value of `key`, 0 when none.
DWORD jfCacheLookup(JOURNAL_STATE *js, DWORD key, int kind);
void jfFreeCaches(JOURNAL_STATE *js);

// ---------------------------------------------------------------------------
// Documents and pages (document.cpp).

BOOL jfStartDoc(SURFOBJ *pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL jfStartPage(SURFOBJ *pso);
BOOL jfSendPage(SURFOBJ *pso);
BOOL jfEndDoc(SURFOBJ *pso, FLONG fl);
// The page start with the pass-through flag (escapes open the document
// this way).
BOOL StartPageWith(PDEV *pdev, bool passThrough);
BOOL SendPageOf(PDEV *pdev);
// Called by jfWriteType when a page's first record comes; 0 or an error.
DWORD OpenPage(PDEV *pdev);
// After DRVESC_END_INSTRUCTION_PAGE's page end: n instruction pages.
void EndInstructionPages(PDEV *pdev, DWORD n);
// Frees the page list, pending devmode and bitmap size list.
void FreeDocumentLists(JOURNAL_STATE *js);
// Writes settings 3107, 3111 and 3109 from the counters.
void WritePageCounters(PDEV *pdev);
// The counter reset of a document start.
void ResetCounters(PDEV *pdev);

// ---------------------------------------------------------------------------
// Escapes and action lists (escape.cpp).

ULONG jfEscape(SURFOBJ *pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
ULONG jfDrawEscape(SURFOBJ *pso, ULONG iEsc, CLIPOBJ *pco, RECTL *prcl, ULONG cjIn, PVOID pvIn);
ULONG jfManageFonts(SURFOBJ *pso, FONTOBJ *pfo, ULONG iMode, ULONG cjIn, PVOID pvIn, ULONG cjOut,
                    PVOID pvOut);
// Runs a model action list of the job-finishing data.
void RunJfActionList(PDEV *pdev, const void *list, BYTE *block);
// Sets one of the four strings; answers the size kept (0 when none).
DWORD SetJfString(JOURNAL_STATE *js, int which, const void *data, DWORD size);
void FreeEscapeQueue(JOURNAL_STATE *js);

// ---------------------------------------------------------------------------
// Drawing records (drawing.cpp, bitblt.cpp, paths.cpp, brush.cpp).

// The colour tables written on the page: forgotten at every page end
// (a table used again on a later page is written again), freed with the
// document's lists.
void jfClearPagePalettes(JOURNAL_STATE *js);
void jfFreePagePalettes(JOURNAL_STATE *js);

// The id of the font record of `pfo`, written when the journal has none
// yet; 0 when it cannot be written.
DWORD jfFontRecord(PDEV *pdev, FONTOBJ *pfo);

BOOL jfTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
               RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix);
BOOL jfRealizeBrush(BRUSHOBJ *pbo, SURFOBJ *psoTarget, SURFOBJ *psoPattern, SURFOBJ *psoMask,
                    XLATEOBJ *pxlo, ULONG iHatch);
BOOL jfBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
              RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo,
              POINTL *pptlBrush, ROP4 rop4);
BOOL jfStretchBlt(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                  XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest,
                  RECTL *prclSrc, POINTL *pptlMask, ULONG iMode);
BOOL jfCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo,
                RECTL *prclDest, POINTL *pptlSrc);
BOOL jfStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                  POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix);
BOOL jfFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg,
                MIX mix, FLONG flOptions);
BOOL jfStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo,
                         BRUSHOBJ *pboStroke, LINEATTRS *plineattrs, BRUSHOBJ *pboFill,
                         POINTL *pptlBrushOrg, MIX mixFill, FLONG flOptions);
