// The job-finishing queries: what the journal recorder, the journal player
// (through DRVESC_JOB_FINISH_QUERY) and the printer interface ask the
// model through the `_MCB` callback ModelJobFinishCallBack, and the data
// blocks they pass.
//
// Blocks without addresses keep their byte layout (the player's arrive
// inside an escape buffer, two bytes into it, so they are read and
// written byte-wise, never through an aligned pointer).  Blocks that carry
// addresses are in-process records of the machine's natural layout.
#pragma once

#include <cstdint>

#include "plat/types.h"

enum : LONG {
    JFQUERY_INSTRUCTION_PAGE = 1,  // user-mode side
    JFQUERY_ESCAPE_SUPPORT = 2,
    JFQUERY_PRINT_ORDER = 3,
    JFQUERY_LAYOUT = 5,
    JFQUERY_RESET_LAYOUT = 6,
    JFQUERY_BOOKLET = 7,
    JFQUERY_PHYS_ORDER = 8,
    JFQUERY_MANUAL_DUPLEX = 9,
    JFQUERY_ROTATION = 10,
    JFQUERY_MAX_SUBST_CHARS = 11,
    JFQUERY_SUBST_CHARS = 12,
    JFQUERY_FONT_CODE_DATA = 13,
    JFQUERY_PAGE_MARK = 21,  // user-mode side; the kernel refuses it
    JFQUERY_SKIP_JOURNAL = 22,
};

// 3: pages in the document in; the page order and its repeat count out.
struct JFQ_PRINTORDER {
    DWORD cPages;
    DWORD iOrder;
    DWORD cRepeat;
};
static_assert(sizeof(JFQ_PRINTORDER) == 12);

// 5: first asked without arrays for the columns and rows; then with two
// arrays of columns x rows entries each (the counts of the first answer
// stay in the block), which receive the page order on the sheet.
struct JFQ_LAYOUT {
    DWORD cColumns;
    DWORD cRows;
    DWORD *lpOrder1;
    DWORD *lpOrder2;
};

// 7: the booklet's gutter, creep and binding; bit 0 of the fill word's low
// half says whether the last signature is filled.
struct JFQ_BOOKLET {
    WORD wGutter;
    WORD wCreep;
    WORD wBinding;
    WORD wReserved;
    DWORD dwFill;
};
static_assert(sizeof(JFQ_BOOKLET) == 12);

// 8: total pages in; first the number of entries out (cEntries 0), then
// the physical page numbers (1-based) in the cEntries words that follow.
struct JFQ_PHYSORDER {
    DWORD cPages;
    DWORD cEntries;
    // DWORD aEntries[cEntries];
};
static_assert(sizeof(JFQ_PHYSORDER) == 8);

// 9: a message id, or the length in bytes of a text buffer the caller then
// supplies for the message text.
struct JFQ_MANUALDUPLEX {
    DWORD cbLength;
    DWORD idMessage;
    WCHAR *lpText;
};

// 10: rotation rules, in the form of a job-finishing rotation row.
struct JFQ_ROTATION {
    DWORD dwMode;
    WORD wA, wB;
    DWORD dwC, dwD;
    LONG iE;
    WORD wF, wG, wH, wI;
    DWORD dwJ;
};
static_assert(sizeof(JFQ_ROTATION) == 32);

// 2: an escape and the core's answer for it.
struct JFQ_ESCAPESUPPORT {
    DWORD iEscape;
    DWORD dwAnswer;
};

// 22: the block states its own size.
struct JFQ_SKIPJOURNAL {
    DWORD cbSize;
    WORD wCode;
    WORD wReserved;
    DWORD dwAnswer;
};
static_assert(sizeof(JFQ_SKIPJOURNAL) == 12);

// 12 and 13: a device font described by face name and three words, the
// capacity of the answer, then (12) a count and the characters, or (13)
// FontCodeData entries of 82 bytes.
constexpr DWORD JFQ_SUBST_CAPACITY_AT = 76;
constexpr DWORD JFQ_SUBST_CHARS_AT = 78;
constexpr DWORD JFQ_FONT_CODE_DATA_AT = 77;
constexpr DWORD JFQ_FONT_CODE_DATA_SIZE = 82;

// String ids of the manual-duplex messages in the language library.
constexpr UINT IDS_MANUAL_DUPLEX_FACEUP_SIMPLEX = 7689;
constexpr UINT IDS_MANUAL_DUPLEX_TEXT = 7690;
constexpr UINT IDS_MANUAL_DUPLEX_FACEUP = 7691;
// The text buffer the model asks for, and the characters it fills.
constexpr DWORD JFQ_MANUAL_DUPLEX_TEXT_BYTES = 2048;
constexpr int JFQ_MANUAL_DUPLEX_TEXT_CHARS = 1024;
