// The PDEV: the PCL core's record of one printer device context, shared
// by name with the graphics library (which dispatches through `lpOps`,
// keeps `pso` and `iJobFinishMode` and writes setting 3106) and the
// journal recorder (which wraps it, replaces `lpOps` and `lpfnWrite` and
// keeps its block in `lpJournal`).
//
// In-memory record in the machine's natural layout: modules reach the
// fields by name, never by byte offset.  It begins and ends with the
// signature word; the live settings block follows the fixed part at
// `iSettingsOffset`, and the sent-settings copy of the same size follows
// that at `iSentSettingsOffset`, all in the PDEV's first pool block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mcb.h"
#include "pcl/actions.h"
#include "pdltable.h"
#include "plat/ddi.h"
#include "plat/types.h"

// The letters "DQV" and a zero byte.
constexpr DWORD PDEV_SIGNATURE = 0x00565144;

// Printer-language numbers of `iLanguage` are those of PdlLanguage
// (pcl/actionfmt.h); 0 means none sent yet.

// Render modes (`iRenderMode`).
constexpr LONG RENDER_RASTER = 1;  // banded bitmap
constexpr LONG RENDER_VECTOR = 2;  // HP-GL/2 on a device surface

// Job-finishing modes (`iJobFinishMode`, setting 3106).
constexpr LONG JOBFINISH_PRINT = 0;
constexpr LONG JOBFINISH_JOURNAL = 1;
constexpr LONG JOBFINISH_PLAYBACK = 2;

// `dwFlags`: job, page and output state.
constexpr DWORD PDEVF_DOC_STARTED = 0x1;
constexpr DWORD PDEVF_OUTPUT_ERROR = 0x2;
constexpr DWORD PDEVF_CONTINUED = 0x100;  // continues a reset PDEV's document
constexpr DWORD PDEVF_RASTER_PAGE = 0x200;
constexpr DWORD PDEVF_HALFTONING = 0x400;  // a halftoning stretch is in progress
constexpr DWORD PDEVF_JOB_STARTED = 0x1000;
constexpr DWORD PDEVF_PAGE_OPEN = 0x2000;
constexpr DWORD PDEVF_PAGE_STARTING = 0x4000;
constexpr DWORD PDEVF_PAGE_STARTED = 0x8000;
// A font-install job's page has built its soft font whole (escape 515):
// only such a font is made permanent at the end of the page.
constexpr DWORD PDEVF_SOFT_FONT_BUILT = 0x10000;
// Per-object drawing state of the blt and vector code, cleared after each
// band and at the start and end of a document.
constexpr DWORD PDEVF_OBJECT_STATE = 0x20000;
constexpr DWORD PDEVF_OBJECT_ROP_SET = 0x80000;  // logical operation set for the object
constexpr DWORD PDEVF_DEFERRED = 0x200000;
// The bits a reset PDEV takes over from the old one while its document
// runs.
constexpr DWORD PDEVF_RESET_CARRY = 0xB7603;

// The output function of a PDEV (`lpfnWrite`): channel 1-4 a printer
// language, 7 flush.
struct PDEV;
using PFN_pdlWrite = int (*)(PDEV *pdev, DWORD channel, const void *data, DWORD length);

// The halftone work record of printer class 1: filled at enable, reset at
// surface enable; the graphics engine's halftoning reads nothing of it.
struct HTWORK {
    BYTE bState;      // 0
    BYTE bMode;       // 2 at enable
    BYTE bPlanes;     // 1 at enable
    BYTE bMaxLevel;   // 255 at enable
    DWORD dwCount;    // 0
    BYTE bLastLevel;  // 255
    COLORADJUSTMENT ca;  // `coloradj` (setting 1031) of the live block
    void *lpBuffer;      // freed at surface enable and disable
};

// Page counters, mirrored into SS settings 3107 ... 3115.
struct PAGECOUNTERS {
    LONG iPhysicalPage;     // 3109
    LONG iJobPage;          // 3111
    LONG iInstructionPage;  // 3107
    LONG iSavedJobPage;     // kept here only
    LONG iTotalJobPages;    // 3112
    LONG iTotalPhysicalPages;  // 3110
    LONG iCopyNumber;          // 3114
    LONG iInsertedBlankPage;   // 3115
};

// Printer state the core's output has set, kept so that a command goes
// out only when its value changes.  PCL_CACHE_UNKNOWN makes the next use
// send its command.
constexpr LONG PCL_CACHE_UNKNOWN = INT32_MIN;

// The part of the cached state that belongs to one output stream: a
// raster page writes its bands directly and holds its text and vector
// output back, and each stream keeps its own.
struct PCLSTREAMCACHE {
    LONG iLogicalOp;  // logical operation (ESC "*l#O")
    LONG iPattern;    // current pattern
    // The logical operation was set with HP-GL/2's MC: PCL's raster and
    // text take it from ESC "*l#O" of their own.
    BOOL fLogicalOpByMC;
};

struct PCLCACHE {
    PCLSTREAMCACHE stream;  // of the stream being written
    LONG iSourceTransparency;
    LONG iPixelPlacement;
    LONG iPrintDirection;
    LONG iCursorX, iCursorY;  // PCL cursor
    LONG iPenX, iPenY;        // HP-GL/2 pen
};

// The HP-GL/2 state the vector output has set (hpgl.h), reset at each
// page start and by the graphics-state reset.  The two pattern brushes
// last downloaded as user patterns 300 and 301 are kept as copies of their
// realized records (pool memory), so that a brush used again is not sent
// again.
constexpr LONG HPGL_HELD_PATTERN_FIRST = 300;
constexpr ULONG HPGL_HELD_PATTERNS = 2;
struct HPGLHELDPATTERN {
    BYTE *lpBrush;  // copy of the realized brush, or null
    DWORD cbBrush;
};
struct HPGLCACHE {
    LONG iFillType;  // FT type; 0 or PCL_CACHE_UNKNOWN when not known
    LONG iFillId;    // its pattern id
    HPGLHELDPATTERN held[HPGL_HELD_PATTERNS];
    LONG iPenWidth;     // PW, 0.0001 mm
    LONG iLineCap;      // LA kind 1
    LONG iLineJoin;     // LA kind 2
    LONG iMiterLimit;   // LA kind 3, hundredths
    LONG iLineType;     // LT: 0 solid, 7 or 8 a user line type
    RECTL window;       // IW; all zero: no window
    LONG iPenShade;     // SV: the shade id last sent
    LONG iCharFill;     // CF: the label character fill mode
};

// The spool buffer of the output writer: allocated at PDEV enable, freed
// at disable.  It starts with a 12-byte record header slot; outside
// record mode the slot is never sent.
constexpr DWORD PDEV_SPOOL_CAPACITY = 4096;
struct PDEV_SPOOL {
    BYTE *lpBuffer;
    DWORD cbCapacity;
    DWORD cbUsed;        // write position, the header slot included
    DWORD iRecordStart;  // header of the record being filled
    BOOL fRecordOpen;    // a record is being filled (none after a stream record)
    DWORD iRecordType;   // 14 plain data, 15 download data
    BOOL fRecordMode;
};

// The deferred stream of a raster page: allocated at surface enable,
// freed at surface disable, grown by the writer.
constexpr DWORD PDEV_DEFERRED_STEP = 1024;
struct PDEV_DEFERRED {
    BYTE *lpBuffer;
    DWORD cbCapacity;
    DWORD cbUsed;
    DWORD iStartLanguage;     // language at the start of the deferred data
    PCLSTREAMCACHE inactive;  // cached state of the stream not being written
    void *lpBandText;         // printer text of the band being drawn (text/bandtext.h)
};

// Settings snapshot stack of the action-list interpreter.
struct PDEV_SNAPSHOTS {
    LONG iCapacity;
    LONG iCount;
    void **lpNodes;
    void *lpHead;
};

// One device font the engine can use (iFace = row + 1).
struct FONTLISTENTRY {
    const BYTE *lpRecord;  // DeviceFontRecord
    DWORD dwFlags;         // bit 0 used as found, bit 1 soft font with own ranges, bit 2 gone from the printer
    const BYTE *lpGlyphSet;
};

// Glyph-set tables registered for this PDEV and its font list.
struct PDEV_FONTS {
    DWORD nGlyphSets;
    const BYTE **lpGlyphSets;
    const BYTE *lpDefaultGlyphSet;
    const BYTE *lpDefaultCharSet;  // first character-set entry of the default table
    FONTLISTENTRY *lpRows;
    DWORD nRowsBuilt;  // resident and cartridge fonts, at PDEV creation
    DWORD nRowsAdded;  // installed and built soft fonts, later
    void *lpGlyphTrees;  // glyph sets handed to the engine, kept for reuse (fonts/query.cpp)
};

// Text drawn as outlines (DRVESC_SET_TEXT_OUTLINE): the outline width in
// 1/720 inch (0 fills the characters) and the ROP2 held twice in one word
// (rop2 + rop2 * 256).
struct TEXTOUTLINE {
    BOOL fOn;
    LONG iWidth;
    DWORD dwRop2;
};

// The brush patterns downloaded for HP-GL/2 fills, known by their
// colour range and hatch index; slots are reused round robin.
constexpr ULONG PDEV_BRUSH_SLOTS = 32;
struct BRUSHCACHEENTRY {
    BOOL fUsed;
    DWORD dwFirstColour;
    DWORD dwLastColour;
    LONG iHatch;
};
struct BRUSHCACHE {
    BRUSHCACHEENTRY entries[PDEV_BRUSH_SLOTS];
    ULONG iNext;  // the slot the next new pattern takes
};

// The soft fonts downloaded in this job and the printer memory they may
// take (softfont/softfont.h).  The use counter, the list and the id
// bitmap move together to a reset PDEV.
constexpr LONG SOFTFONT_IDS = 16384;
struct DOWNLOADFONT;
struct PDEV_DOWNLOADS {
    DWORD dwUseCounter;
    DOWNLOADFONT *lpHead;
    BYTE abIds[SOFTFONT_IDS / 8];       // bit k (high bit first): id k + 1 in use
    BYTE abReserved[SOFTFONT_IDS / 8];  // ids of installed fonts, never handed out
    LONGLONG iRemaining;  // budget left; may go below 0
    LONGLONG iThreshold;  // below it the budget is low
    LONGLONG iBudget;
};

// Text output (text/text.h): the run of characters being collected, the
// printer's text state as the core last set it, and the dynamic symbol
// sets defined on the printer in this document.
constexpr DWORD TEXT_RUN_BYTES = 254;
// Output modes (`wMode`): HP-GL/2 labels, labels in transparent-data
// mode, PCL text, PCL transparent print data.
constexpr WORD TEXTMODE_LABEL = 1;
constexpr WORD TEXTMODE_LABEL_TRANSPARENT = 3;
constexpr WORD TEXTMODE_PCL = 0x4004;
constexpr WORD TEXTMODE_PCL_TRANSPARENT = 0x4005;
constexpr WORD TEXTMODE_IS_PCL = 0x4000;
struct PDEV_TEXT {
    WORD wMode;
    BYTE abRun[TEXT_RUN_BYTES];
    DWORD cbRun;
    POINTL ptRunStart;  // page pixels
    POINTL ptExpected;  // where the printer stands after the run's last character, 28.4
    LONG iCurrentHpglFont;  // as iCurrentPclFont, for labels
    LONG iPclSymbolSet;     // symbol-set values; -1 unknown
    LONG iHpglSymbolSet;
    LONG iDiRun, iDiRise;   // last "DI"
    LONG iDirection;        // PCL print direction of the text (0, 90, 180, 270)
    LONG iTwoByteMode;      // 0 single byte, 1 always two bytes, 2 from 256
    LONG iParseMethod;      // last text parsing method, -1 unknown
    LONG iVertical;         // last text path, -1 unknown
    CLIPOBJ *pcoText;       // the text clip, or null
    RECTL rclTextClip;      // its bounds
    DWORD dwTextColour;     // the text brush's colour
    XFORML xform;           // the font transform of the call
    LONG iPclHeight, iPclPitch;    // last sent, hundredths
    LONG iHpglHeight, iHpglPitch;
    LONG iHeightSent;       // height of the current call's font as sent
    LONG iHeightAsked;      // and before the quarter-point rounding
    LONG iReach;            // pixels the current call's glyphs reach across their baseline: an em
    BOOL fBitmapsSent;      // glyph bitmaps went out since the last run
    BYTE abDefinedBlocks[32];  // Unicode blocks whose symbol set the printer has
};

struct PDEV {
    DWORD dwSignature;  // PDEV_SIGNATURE
    _MCB *lpMCB;
    const _PDL_FUNC_TABLE *lpOps;  // the slot table in use
    DWORD iSettingsOffset;     // live settings block, from the PDEV start
    DWORD iPSOffset;           // its PS area, from the PDEV start
    DWORD iSettingsSize;       // one settings block (the _MCB's complete size)
    DWORD iSentSettingsOffset; // the sent-settings copy, from the PDEV start
    PageGeometry geometry;     // device pixels
    PFN_pdlWrite lpfnWrite;
    DWORD iLanguage;   // PdlLanguage the printer is in
    LONG iPageCount;   // pages begun in this job
    BOOL fCancelled;   // set by the cancel escape; the graphics library refuses later calls
    char szDocName[160];  // 8-bit, zero-terminated
    HANDLE hPrinter;
    void *lpJournal;      // the journal recorder's block; null in the core
    LONG iJobFinishMode;  // JOBFINISH_*
    BYTE *lpSettings;     // the live settings block
    SURFOBJ *pso;         // the surface of the document, page or band call in progress
    DWORD iDirectLanguage;  // language of the raster-band stream while deferring
    void *lpPool;
    LONG iXRes, iYRes;  // dots per inch
    LONG iLogPixelsX, iLogPixelsY;
    LONG iCopies;
    const void *lpDitherCell;
    BYTE afDitherCellLoaded[256];
    HDEV hdev;
    HSURF hsurf;
    HPALETTE hpalDefault;
    PDEV_DEFERRED deferred;
    LONG iRenderMode;  // RENDER_*
    PCLCACHE cache;
    HPGLCACHE hpgl;
    LONG iBandTop;  // first page row of the band being drawn
    LONG iLastRow;  // the page's last row index (printable length - 1)
    DWORD dwTransparentColour;  // brush colour of a transparent-colour blt (bitblt.h)
    DWORD dwHalftoneColour;     // colour of the blt the engine halftones (PDEVF_HALFTONING)
    LONG iLineAttributes;  // the model's line-attribute word
    DWORD dwModelFlags;
    ActionState actionState;  // fCopyAtPage, fCopyAtEnd and the stream state
    PDEV_SNAPSHOTS snapshots;
    PDEV_SPOOL spool;
    DWORD dwFlags;  // PDEVF_*
    PDEV_FONTS fonts;
    HTWORK *lpHalftone;  // printer class 1 only
    DWORD dwGreyWeights;  // red, green, blue weights in the three low bytes
    LONG iPassThroughMode;
    PAGECOUNTERS counters;
    BOOL fBanded;  // the surface is a banding surface of more than one band
    TEXTOUTLINE outline;
    BRUSHCACHE brushes;
    PDEV_DOWNLOADS downloads;
    // The current PCL font: a printer soft-font id, or the complement of a
    // device font's iUniq; PCL_CACHE_UNKNOWN when none is known.
    LONG iCurrentPclFont;
    PDEV_TEXT text;
    // The soft-font work block of a font-install job (escape 515): the
    // SoftFontRecord being built, from the PDEV pool; its destination.
    BYTE *lpSoftFontWork;
    LONG iSoftFontDest;
    DWORD dwSignatureEnd;  // PDEV_SIGNATURE
};

// The live settings block and the sent-settings copy.
inline BYTE *PdevSettings(PDEV *pdev) {
    return reinterpret_cast<BYTE *>(pdev) + pdev->iSettingsOffset;
}
inline BYTE *PdevSentSettings(PDEV *pdev) {
    return reinterpret_cast<BYTE *>(pdev) + pdev->iSentSettingsOffset;
}

// Where the live settings block starts: behind the fixed part, aligned
// for any field of the block.
constexpr DWORD PDEV_SETTINGS_OFFSET = (sizeof(PDEV) + 15) & ~size_t{15};
