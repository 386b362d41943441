// The user watermarks: the list file (a private profile file in the
// Windows folder, one section per printer model, one "Item%d" key per
// watermark, numbered from 1 without gaps), the item string, the default
// watermarks of the language library and the colour dialog's custom
// colours.
//
// The list file is shared by every user of the machine and anyone may
// edit it, so it is read as outside input: every key name, count, field
// and length is checked, and a list with anything this add-on would not
// have written (a gap in the numbers, a foreign key, a key written twice,
// a field out of range, a face or text too long, a control character) is
// refused whole.  A refused list reads as empty, prints nothing and is
// never written to: not seeded with the defaults, not added to, not
// renumbered.  Each use reads the list once (the editor page as it
// fills, a job at its first page).
//
// Sheets in several processes change the list at once: each change (an
// add, a change, a delete, the seeding) is one step under the store's
// lock that reads the list again and writes it, so none is lost and the
// numbers stay whole.
#pragma once

#include <string>
#include <vector>

#include "mcb.h"
#include "plat/types.h"
#include "watermark_area.h"

constexpr int WATERMARK_MAX_ITEMS = 100;
constexpr int WATERMARK_MAX_TEXT = 100;  // characters of the text
constexpr int WATERMARK_MAX_FACE = 31;   // characters of a face that a LOGFONTW holds
constexpr int WATERMARK_MIN_SIZE = 6;    // points, as the editor keeps it
constexpr int WATERMARK_MAX_SIZE = 900;

// Language strings of the list.
constexpr UINT IDS_WM_FILE = 19049;          // "TVWATER.INI"
constexpr UINT IDS_WM_GREY_ONLY = 19053;     // "1": colours read as greys
constexpr UINT IDS_WM_DEFAULT_FACE = 19061;  // absent as delivered
constexpr UINT IDS_WM_DEFAULT_ITEM = 19062;  // absent as delivered
constexpr UINT IDS_WM_FIRST_DEFAULT = 19101;
constexpr UINT IDS_WM_LIST_REFUSED = 19041;   // "... %s ... %s": the file, the reason
constexpr UINT IDS_WM_FAULT_FIRST = 19042;    // reasons by WatermarkListFault, from unreadable
constexpr UINT IDS_WM_LIST_FULL = 19048;
constexpr UINT IDS_WM_NOT_WRITTEN = 19063;    // "... %s ...": the file
constexpr UINT IDS_WM_TEXT_CONTROLS = 19064;  // a text with a line break is not stored

// The watermark being edited, previewed or printed.
struct _WATERMARK {
    WCHAR szText[WATERMARK_MAX_TEXT + 1];
    WCHAR szFace[101];
    LONG iSize;  // points
    LONG iCharSet;
    LONG fItalic;
    LONG iWeight;
    LONG iRed, iGreen, iBlue;
    LONG iAngle;  // tenths of a degree; above 900 means the value minus 3600
    LONG x, y;    // from the page centre, model resolution units
    LONG fChanged;
};

// The shared reader and writer of item strings: the ten numbers, the face
// and the text after the eleventh comma.  The reader fills the record
// only from a string this add-on could have written; anything else
// answers FALSE and leaves the record as it was.
BOOL ParseWatermarkItem(std::u16string_view item, _WATERMARK *record);
// FALSE for a record that no item string may carry (the reader's checks).
BOOL CheckWatermarkRecord(const _WATERMARK &record);
// FALSE for a text an item string cannot carry: a line break or another
// control character, or more than 100 characters.
BOOL PlainWatermarkText(const WCHAR *text);
std::u16string FormatWatermarkItem(const _WATERMARK &record);

// The angle in whole degrees, -90 to 90 (a stored angle above 900 less
// 3600, divided toward zero).
LONG WatermarkDegrees(LONG angle);

// Why a list is refused.
enum WatermarkListFault : LONG {
    WATERMARK_LIST_SOUND = 0,
    WATERMARK_LIST_UNREADABLE,  // the file cannot be read (no regular file, too large, no access)
    WATERMARK_LIST_TOO_LONG,    // the section is longer than a hundred items can make it
    WATERMARK_LIST_FOREIGN_KEY, // a key that names no item number (1 to 100)
    WATERMARK_LIST_DUPLICATE,   // a number that two keys name
    WATERMARK_LIST_GAP,         // a number missing below the highest
    WATERMARK_LIST_DAMAGED,     // an item string this add-on could not have written
};

// The list as one use reads it (the editor page when it fills, a job):
// the section read and checked once, its items by number.
struct WatermarkList {
    LONG count = 0;  // -1: refused
    WatermarkListFault fault = WATERMARK_LIST_SOUND;
    std::u16string key;                 // the key the fault lies in, if any
    std::vector<std::u16string> items;  // item n's string at n - 1
    std::vector<_WATERMARK> records;    // and as read
};

// Reads the list of the `_MCB`'s printer model.  A missing file or section
// is an empty list.  FALSE for a list that is refused (count -1; last
// error ERROR_INVALID_DATA, or why the file could not be read).
BOOL ReadWatermarkList(const _MCB *mcb, WatermarkList *list);

// The language library's text that tells the user why the list is
// refused; for a sound list after a write that stored nothing
// (`afterWrite`), why that was: the list is full, or the file cannot be
// written.  Empty when there is nothing to tell.
std::u16string WatermarkListProblem(const _MCB *mcb, const WatermarkList &list, BOOL afterWrite);

// The number of items, 0 for a missing file or section, -1 (last error
// set) for a list that is refused.
LONG CheckWatermarkList(const _MCB *mcb);

// The number of items; a refused list counts as empty.
LONG CountWatermarkItems(const _MCB *mcb);
// For editing: the item, or the defaults when it is missing, empty or
// the list is refused (answering FALSE then); grey when the language's
// grey-only switch is on; the changed flag cleared.  From `list` when
// given (read at this use), else read now.
BOOL ReadWatermarkItem(LONG number, _WATERMARK *record, const _MCB *mcb, const WatermarkList *list = nullptr);
// For printing: the item as stored, or FALSE with an empty text.
BOOL ReadPrintWatermark(LONG number, _WATERMARK *record, const _MCB *mcb, const WatermarkList *list = nullptr);
// Writes the record under Item<number> (1 to one above the count, at most
// 100) and clears its changed flag.  FALSE with nothing written for a
// refused list, a number out of that range, a record that no item string
// may carry, or a text that is empty once it lost the blanks that end it
// (last error ERROR_INVALID_PARAMETER).  The record's text loses those
// blanks, as every reader of the file reads it back.
BOOL WriteWatermarkItem(LONG number, _WATERMARK *record, const _MCB *mcb);
// Writes the record as a new last item, as WriteWatermarkItem: its
// number, 0 when nothing was written (the list refused or full).
LONG AddWatermarkItem(_WATERMARK *record, const _MCB *mcb);
// Writes the record over the item that still reads as `was` (the item as
// the page read it, found again when another page moved it); when none
// does, another page changed or deleted it, and the record becomes a new
// last item.  The number written, 0 when nothing was.
LONG ChangeWatermarkItem(LONG number, const _WATERMARK &was, _WATERMARK *record, const _MCB *mcb);
// Removes the key of that number; clears the record's changed flag.
BOOL DeleteWatermarkKey(LONG number, const _MCB *mcb, _WATERMARK *record);
// Copies the string of one item to another existing number.
BOOL CopyWatermarkItem(LONG from, LONG to, const _MCB *mcb);
// The text field of an item into buffer (WATERMARK_MAX_TEXT + 1
// characters); the answer is its length, 0 when the item is missing.
LONG ReadWatermarkText(LONG number, const _MCB *mcb, WCHAR *buffer);
// Writes the language library's default watermarks into an empty section.
// The list's count afterwards, -1 for a list that is refused.
LONG SeedDefaultWatermarks(const _MCB *mcb);
// Deletes a watermark without asking: the last item takes its number,
// keeping the bytes of its string.  With `was`, the item that still reads
// as `was` (as for a change); none: nothing is deleted (last error
// ERROR_FILE_NOT_FOUND).  A refused list: nothing is deleted, last error
// as ReadWatermarkList sets it.  TRUE when an item was removed, its number
// in `removed`.
BOOL RemoveWatermark(LONG number, const _MCB *mcb, const _WATERMARK *was = nullptr, LONG *removed = nullptr);

// Holds a job's watermark settings to what the editor can show: the
// selection to the list of `count` items (left as it is when the list is
// refused, count -1), each switch to 0 or 1 with outline only and
// transparent never both (outline only kept: transparent is the default
// that a caller who set outline only left behind), the units to inches
// or millimetres.  TRUE when anything changed.
BOOL HoldWatermarkSettings(_WATERMARKDM *dm, LONG count);

// The colour dialog's custom colours (0x00BBGGRR); a missing or unreadable
// colour is black.
COLORREF ReadCustomColour(const _MCB *mcb, int index);
BOOL WriteCustomColour(const _MCB *mcb, COLORREF colour, int index);

// A "0"/"1" switch or a number of the language library (digits only; 0
// when absent or not a number).
LONG LanguageNumber(const _MCB *mcb, UINT id);
// A language string ("" when absent).
std::u16string LanguageString(const _MCB *mcb, UINT id);
