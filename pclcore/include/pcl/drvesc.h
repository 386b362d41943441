// The driver's private escapes: the codes that the printer interface
// library, the add-ons and the journal player send to a printer device
// context with ExtEscape (the graphics library hands them to the PDEV's
// escape slot), and the records they carry.
//
// Records travel byte for byte between processes that need not share a
// word size: little-endian, packed, every field at the offset its
// static_assert gives.  No record carries an address; where an answer
// has to come back, it comes back in the escape's output buffer.
//
// Which module answers which code: the PCL core answers 15000 to 15005,
// 15011, 15012, 15200 to 15204, 15208 and 15210; the graphics library
// itself answers 15206 and 15212; only a journaling device context
// answers 15010 and 15220 to 15231.  A code that reaches a handler that
// does not know it gets -1.  No private code is ever announced through
// QUERYESCSUPPORT by the PCL core; a journaling device context announces
// 15010 and 15220 to 15228, which is how the user-mode side learns that a
// DC journals (it asks for DRVESC_JOB_FINISHING).
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Codes (DrvEscape).

// The live settings block: as many bytes as the output holds, at most the
// block's size.
constexpr uint32_t DRVESC_GET_DEVMODE = 15000;
// Input: a settings block image, at most the block's size.  The driver
// keeps what it owns (layout words, job-finishing type, printer handle,
// page counters) and validates the rest.
constexpr uint32_t DRVESC_SET_DEVMODE = 15001;
// Result: the size of a complete settings block.
constexpr uint32_t DRVESC_GET_DEVMODE_SIZE = 15002;
// Result 1; every later call of the device context fails with
// ERROR_CANCELLED, except those that end the document and the DC.
constexpr uint32_t DRVESC_CANCEL_JOB = 15003;
// Result: the number of the page being drawn (pages begun, plus 1 while
// the next page has not started).
constexpr uint32_t DRVESC_GET_PAGE_NUMBER = 15004;
// Input: DRVESC_TEXT_OUTLINE, exactly.
constexpr uint32_t DRVESC_SET_TEXT_OUTLINE = 15005;
// Input: _TT_FONT_ENTRY[n] (TrueType faces the journal never embeds).
constexpr uint32_t DRVESC_SET_RESIDENT_TT_FONTS = 15010;
// Input: a font-container file image.  Result: the number of fonts added.
constexpr uint32_t DRVESC_LOAD_SOFTFONT_FILE = 15011;
// Input: the printer's font database image.  Result: fonts added.
constexpr uint32_t DRVESC_LOAD_FONT_DATABASE = 15012;
// Input: uint32_t.  Result 1.
constexpr uint32_t DRVESC_SET_TOTAL_PHYSICAL_PAGES = 15200;
// Input: uint32_t.  Result 1.
constexpr uint32_t DRVESC_SET_TOTAL_JOB_PAGES = 15201;
// 128 zero bytes to the printer in no printer language, then everything
// held back is sent to the spooler.  Result 1.
constexpr uint32_t DRVESC_FLUSH = 15202;
// Input: uint32_t, the instruction page number (entering) or 0 (leaving).
constexpr uint32_t DRVESC_INSTRUCTION_PAGE = 15203;
// Input: DRVESC_REPEAT_AND_PAGE.  Result 1.
constexpr uint32_t DRVESC_SET_REPEAT_AND_PAGE = 15204;
// Input: uint16_t query code, then the query's block; the output (of the
// input's size) receives the input with the answered block.
constexpr uint32_t DRVESC_JOB_FINISH_QUERY = 15206;
// Input: DRVESC_COPY_OR_BLANK.  Result 1, or 0 for an unknown kind (or
// one refused).
constexpr uint32_t DRVESC_SET_COPY_OR_BLANK = 15208;
// Result 1 when the device's surface is a banding surface, else 0.
constexpr uint32_t DRVESC_QUERY_BANDING = 15210;
// Input and output: PAGE_MARK_BLOCK.
constexpr uint32_t DRVESC_PAGE_MARK = 15212;
// Journaling device contexts only: the journal's file name, the output
// name, the document name and the printer name, each as UTF-16 bytes
// without a terminator.  A get without output answers the length.
constexpr uint32_t DRVESC_GET_JOURNAL_FILE = 15220;
constexpr uint32_t DRVESC_SET_JOURNAL_FILE = 15221;  // DRVESC_JOURNAL_FILE_BYTES
constexpr uint32_t DRVESC_GET_OUTPUT_NAME = 15222;
constexpr uint32_t DRVESC_SET_OUTPUT_NAME = 15223;
constexpr uint32_t DRVESC_GET_DOCUMENT_NAME = 15224;
constexpr uint32_t DRVESC_SET_DOCUMENT_NAME = 15225;
// Only ever asked with QUERYESCSUPPORT: supported while the DC journals.
constexpr uint32_t DRVESC_JOB_FINISHING = 15226;
constexpr uint32_t DRVESC_GET_PRINTER_NAME = 15227;
constexpr uint32_t DRVESC_SET_PRINTER_NAME = 15228;
// Journaling device contexts only: an instruction page begins; it ends
// with an optional uint32_t (the instruction pages it stands for).
constexpr uint32_t DRVESC_START_INSTRUCTION_PAGE = 15230;
constexpr uint32_t DRVESC_END_INSTRUCTION_PAGE = 15231;

// ---------------------------------------------------------------------------
// Font management (DrvFontManagement modes; the graphics library
// announces 515 to 517 itself).

// Output: the font's extended text metrics, 26 int16_t.
constexpr uint32_t DRVESC_GET_EXTTEXTMETRICS = 256;
constexpr size_t DRVESC_EXTTEXTMETRICS_BYTES = 52;
// Input: uint32_t destination.  Output: uint32_t size of the built record.
constexpr uint32_t DRVESC_BUILD_SOFTFONT = 515;
// Output: the whole built soft-font record.  Result: its size.
constexpr uint32_t DRVESC_GET_SOFTFONT = 516;
// Input: uint32_t destination.
constexpr uint32_t DRVESC_DELETE_SOFTFONT = 517;
// Destinations of 515 and 517.
constexpr uint32_t SOFTFONT_DEST_TEMPORARY = 1;
constexpr uint32_t SOFTFONT_DEST_DISK = 2;
constexpr uint32_t SOFTFONT_DEST_FLASH = 3;

// ---------------------------------------------------------------------------
// Records.

#pragma pack(push, 1)

// DRVESC_SET_TEXT_OUTLINE: text that follows is drawn as outlines (width
// in 1/720 inch; 0 fills the characters) with a ROP2 (1 to 16; any other
// value counts as 13, copy pen).  {0, 0, 0} ends it.
struct DRVESC_TEXT_OUTLINE {
    uint32_t fOn;
    uint32_t iWidth;
    uint32_t iRop2;
};
static_assert(sizeof(DRVESC_TEXT_OUTLINE) == 12);
static_assert(offsetof(DRVESC_TEXT_OUTLINE, iWidth) == 4);
static_assert(offsetof(DRVESC_TEXT_OUTLINE, iRop2) == 8);

// DRVESC_SET_REPEAT_AND_PAGE.
struct DRVESC_REPEAT_AND_PAGE {
    uint32_t iRepeat;   // setting iRepeatNumber
    uint32_t iJobPage;  // the job page counter
};
static_assert(sizeof(DRVESC_REPEAT_AND_PAGE) == 8);
static_assert(offsetof(DRVESC_REPEAT_AND_PAGE, iJobPage) == 4);

// DRVESC_SET_COPY_OR_BLANK.
constexpr uint32_t DRVESC_KIND_COPY_NUMBER = 0;   // iValue: the copy number
constexpr uint32_t DRVESC_KIND_BLANK_PAGE = 1;    // iValue: 1 inserted blank page
// Between sides: the printer's job ends here and the next side begins
// another (iValue 0), as each set of copies the host makes is a job of
// its own for the printer, with its covers, staples and offset, like a
// copy made by the printer's collator.  Result 0 while a page is open.
constexpr uint32_t DRVESC_KIND_NEW_JOB = 2;
struct DRVESC_COPY_OR_BLANK {
    uint32_t iKind;
    uint32_t iValue;
};
static_assert(sizeof(DRVESC_COPY_OR_BLANK) == 8);
static_assert(offsetof(DRVESC_COPY_OR_BLANK, iValue) == 4);

// DRVESC_JOB_FINISH_QUERY: the head in front of the query's block.
struct DRVESC_JOB_FINISH_QUERY_HEAD {
    uint16_t wCode;  // JFQUERY_*
};
static_assert(sizeof(DRVESC_JOB_FINISH_QUERY_HEAD) == 2);

// DRVESC_PAGE_MARK: a page event of the journal player.  The answer (0
// ends page marks for the job) comes back in `dwReply` of the output
// block; the sender sets it to 0 in the input.
constexpr uint32_t PAGE_MARK_BLOCK_SIZE = 65;
constexpr uint16_t PAGE_MARK_QUERY = 21;  // JFQUERY_PAGE_MARK
constexpr uint16_t PAGE_MARK_PHYSICAL_START = 0x110;
constexpr uint16_t PAGE_MARK_PHYSICAL_END = 0x120;
constexpr uint16_t PAGE_MARK_LOGICAL_START_OUTSIDE = 0x211;  // before its mapping
constexpr uint16_t PAGE_MARK_LOGICAL_START_INSIDE = 0x212;   // in its mapping
constexpr uint16_t PAGE_MARK_LOGICAL_END_INSIDE = 0x222;     // in its mapping
constexpr uint16_t PAGE_MARK_LOGICAL_END_OUTSIDE = 0x221;    // after it
struct PAGE_MARK_BLOCK {
    uint32_t cbSize;     // PAGE_MARK_BLOCK_SIZE
    uint16_t wQuery;     // PAGE_MARK_QUERY
    uint16_t wUnused;
    uint32_t dwReply;    // out: the answer
    uint16_t wEvent;     // PAGE_MARK_*
    uint16_t wTurn180;   // 180 when the logical page is turned by 180 degrees
    uint8_t bBackSide;   // 0xFF for a back side
    uint32_t dwScale;    // thousandths
    uint16_t wTurnOrRows;       // logical: 0, 90 or 270; physical: grid rows
    uint16_t wPlaceOrColumns;   // logical: place on the sheet; physical: grid columns
    union {
        struct {
            uint16_t wPagesPerSide;  // logical
            uint16_t wTileCount;     // logical: poster tiles, else 1
        } logical;
        uint32_t dwCellWidth;  // physical
    } u;
    uint32_t dwExtentOrCellHeight;  // logical: rotation extent; physical: cell height
    int32_t rcViewport[4];          // logical: left, top, right, bottom
    int32_t rcMargins[4];           // logical starts and ends outside the mapping
};
static_assert(sizeof(PAGE_MARK_BLOCK) == PAGE_MARK_BLOCK_SIZE);
static_assert(offsetof(PAGE_MARK_BLOCK, wQuery) == 4);
static_assert(offsetof(PAGE_MARK_BLOCK, dwReply) == 8);
static_assert(offsetof(PAGE_MARK_BLOCK, wEvent) == 12);
static_assert(offsetof(PAGE_MARK_BLOCK, wTurn180) == 14);
static_assert(offsetof(PAGE_MARK_BLOCK, bBackSide) == 16);
static_assert(offsetof(PAGE_MARK_BLOCK, dwScale) == 17);
static_assert(offsetof(PAGE_MARK_BLOCK, wTurnOrRows) == 21);
static_assert(offsetof(PAGE_MARK_BLOCK, wPlaceOrColumns) == 23);
static_assert(offsetof(PAGE_MARK_BLOCK, u) == 25);
static_assert(offsetof(PAGE_MARK_BLOCK, dwExtentOrCellHeight) == 29);
static_assert(offsetof(PAGE_MARK_BLOCK, rcViewport) == 33);
static_assert(offsetof(PAGE_MARK_BLOCK, rcMargins) == 49);

// DRVESC_SET_RESIDENT_TT_FONTS: one TrueType face installed on the
// machine.
constexpr uint8_t TT_FONT_ITALIC = 0x01;
constexpr uint8_t TT_FONT_UNDERLINE = 0x02;
constexpr uint8_t TT_FONT_STRIKEOUT = 0x04;
struct _TT_FONT_ENTRY {
    char16_t szFaceName[32];  // zero-filled
    uint16_t wWeight;
    uint8_t bCharSet;
    uint8_t bPitchAndFamily;
    uint8_t bFlags;  // TT_FONT_*
    uint8_t bReserved;
};
static_assert(sizeof(_TT_FONT_ENTRY) == 70);
static_assert(offsetof(_TT_FONT_ENTRY, wWeight) == 64);
static_assert(offsetof(_TT_FONT_ENTRY, bCharSet) == 66);
static_assert(offsetof(_TT_FONT_ENTRY, bFlags) == 68);

#pragma pack(pop)

// DRVESC_SET_JOURNAL_FILE: a UTF-16 path of 260 characters.
constexpr size_t DRVESC_JOURNAL_FILE_BYTES = 520;

// GETTECHNOLOGY: UTF-16 "PCL", a zero character and 4 zero bytes.
constexpr size_t DRVESC_TECHNOLOGY_BYTES = 12;
