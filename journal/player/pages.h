// Page tables: logical pages (the application's pages, each a run of
// journal records), physical pages (sheet sides, each holding one or more
// logical pages) and sheets (a front and, for duplex jobs, a back side),
// and their reordering for booklets, posters, page changes on N-up
// sheets, reverse order and a page order the driver dictates.
#pragma once

#include "journal/format.h"
#include "plat/types.h"

struct PLAYER_CONTEXT;

// LOGICAL_PAGE flags.
constexpr DWORD LP_BLANK = 0x01;        // no records; nothing is played
constexpr DWORD LP_ROTATED = 0x02;      // turned by 90 or 270 degrees
constexpr DWORD LP_ROTATED_90 = 0x04;   // by 90 (else 270)
constexpr DWORD LP_TURNED_180 = 0x08;

struct LOGICAL_PAGE {
    LOGICAL_PAGE *pPrev;
    LOGICAL_PAGE *pNext;
    journal::PAGE_ENTRY entry;
    DWORD ofsDevmode;  // journal offset of the page's DEVMODE
    WORD cbDevmode;    // its size; 0: the u16 stored at ofsDevmode
    WORD dmPaperSize;
    WORD dmDefaultSource;
    WORD dmOrientation;
    WORD dmCopies;
    SIZE printable;
    SIZE physical;
    SIZE resolution;
    RECT margins;
    int iDocPage;  // -1 for an instruction page
    int iPosterTile;
    int posterOverlapX;
    int posterOverlapY;
    int posterExtraX;
    int posterExtraY;
    DWORD fFlags;
    // Placement (page geometry).
    int rotationExtent;
    int scaleX;  // thousandths
    int scaleY;
    POINT viewportOrg;
    SIZE viewportExt;
    POINT windowOrg;
    SIZE windowExt;
    RECT clip;      // x, y, width, height in device units of the side
    RECT border;    // x, y, width, height: the border block
    RECT pageMark;  // the page's margins (left, top, right, bottom) as placed
};

// PHYSICAL_PAGE flags.
constexpr DWORD PP_BLANK = 0x001;
constexpr DWORD PP_REMOVE = 0x002;
constexpr DWORD PP_INSTRUCTION = 0x004;
constexpr DWORD PP_PROMPT = 0x008;
constexpr DWORD PP_BOOKLET_LANDSCAPE = 0x010;
constexpr DWORD PP_BACK = 0x040;
constexpr DWORD PP_COPY = 0x080;  // shares its logical pages with the page it copies
constexpr DWORD PP_SWAPPED = 0x100;
// The way an N-up side's pages stand: its first page's turn (the side is
// read held so that its pages are upright).
constexpr DWORD PP_READ_TURNED = 0x200;     // by 90 or 270 degrees
constexpr DWORD PP_READ_TURNED_90 = 0x400;  // by 90 (else 270)

struct PHYSICAL_PAGE {
    PHYSICAL_PAGE *pNext;
    PHYSICAL_PAGE *pPrev;
    LOGICAL_PAGE *pFirstLogical;
    journal::PAGE_ENTRY entry;  // of its first non-blank logical page
    DWORD ofsDevmode;
    WORD cbDevmode;
    WORD dmPaperSize;
    WORD dmOrientation;
    WORD dmCopies;
    WORD dmDuplex;
    SIZE resolution;
    SIZE printable;
    SIZE physical;
    SIZE borderSize;
    RECT margins;
    DWORD fFlags;
    DWORD iRepeat;
    DWORD iPage;  // 1-based place in the final order; 0 for instruction pages
    DWORD iCopy;
    DWORD iSheet;
    int cPosterTiles;
    WORD cColumns;
    WORD cRows;
    SIZE cell;
    RECT borderMargins;
    int iScale;  // thousandths
    int iBorderScale;  // thousandths: the scale borders are drawn with
    POINT gridOrigin;  // of the border grid
    SIZE halfWidth;    // half the border line, where the cells give room for it
    DWORD iFoldSheet;  // the sheet's place in its booklet before reordering and copies (creep)
};

struct SHEET;
// A sheet's back side.
struct BACK_LINK {
    PHYSICAL_PAGE *pPage;
    BACK_LINK *pNext;
    SHEET *pSheet;
};

struct SHEET {
    SHEET *pNext;
    SHEET *pPrev;
    PHYSICAL_PAGE *pFront;
    BACK_LINK *pBack;
    DWORD dwReserved;
    DWORD iSheet;
};

// Builds the logical pages from the page summary, splits off the
// instruction pages, reorders and builds the physical pages.  Returns
// the error code.
int LoadPageSummary(PLAYER_CONTEXT *ctx, const journal::JOURNAL_TRAILER *trailer);
int LoadPageData(PLAYER_CONTEXT *ctx, const journal::JOURNAL_TRAILER *trailer, LOGICAL_PAGE **head,
                 DWORD *count);
LOGICAL_PAGE *ReorderLogicalPages(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *list, DWORD *count);
LOGICAL_PAGE *ReorderBookletData(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *list, DWORD *count);
LOGICAL_PAGE *ReorderPosterData(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *list, DWORD *count);
LOGICAL_PAGE *InsertBlanksForPageChanges(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *list, DWORD *count);
// Inserts `count` blank pages after (after = 1) or before `page`; returns
// the last inserted, NULL (error 1) when out of memory.
LOGICAL_PAGE *AddBlankLogicalPages(PLAYER_CONTEXT *ctx, int after, LOGICAL_PAGE *page, DWORD count);
int CreatePhysicalPages(PLAYER_CONTEXT *ctx, LOGICAL_PAGE *list, DWORD count);
int ReCreateSheetList(PLAYER_CONTEXT *ctx, PHYSICAL_PAGE *first);
int ReversePages(PLAYER_CONTEXT *ctx, BOOL bySheets);
// The sides the driver's page order names, in its order, out of the
// cTotalJobPages sides of the physical list: an answer that names none,
// or only sides that carry no page, leaves no side; no answer leaves the
// list as it is.
int DoUserPageOrder(PLAYER_CONTEXT *ctx);
int AddBlanksForDuplex(PLAYER_CONTEXT *ctx);
BOOL CompletePageLayout(PLAYER_CONTEXT *ctx);
// A new copy of the page's DEVMODE (delete[] it), NULL on failure.  For a
// physical page the paper size is the page's own.  Keeps the position.
BYTE *GetDevmodeForPage(PLAYER_CONTEXT *ctx, BOOL physical, void *page, DWORD *size);
void CleanUpPageTables(PLAYER_CONTEXT *ctx);
BOOL LastLogicalPage(PLAYER_CONTEXT *ctx);

// The first physical page (the first sheet's front), or NULL.
PHYSICAL_PAGE *FirstPhysicalPage(PLAYER_CONTEXT *ctx);
// Number of sides in the physical list.
DWORD CountPhysicalPages(PLAYER_CONTEXT *ctx);
// Pages per side: 2 for a booklet, columns x rows for N-up, else 1.
DWORD PagesPerSide(PLAYER_CONTEXT *ctx);
