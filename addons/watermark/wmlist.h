// The user watermarks: the list file (a private profile file in the
// Windows folder, one section per printer model, one "Item%d" key per
// watermark, numbered from 1 without gaps), the item string, the default
// watermarks of the language library and the colour dialog's custom
// colours.
//
// The list file is shared by every user of the machine and anyone may
// edit it, so it is read as outside input: every key name, count, field
// and length is checked, and a list with anything this add-on would not
// have written (a gap in the numbers, a foreign key, a field out of range,
// a face or text too long, a control character) is refused whole.  A
// refused list reads as empty, prints nothing and is never written to:
// not seeded with the defaults, not added to, not renumbered.
#pragma once

#include <string>

#include "mcb.h"
#include "plat/types.h"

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
std::u16string FormatWatermarkItem(const _WATERMARK &record);

// The angle in whole degrees, -90 to 90 (a stored angle above 900 less
// 3600, divided toward zero).
LONG WatermarkDegrees(LONG angle);

// The list of the `_MCB`'s printer model: the number of items, 0 for a
// missing file or section, -1 (last error ERROR_INVALID_DATA) for a list
// that is refused.
LONG CheckWatermarkList(const _MCB *mcb);

// The number of items; a refused list counts as empty.
LONG CountWatermarkItems(const _MCB *mcb);
// For editing: the item, or the defaults when it is missing, empty or
// the list is refused (answering FALSE then); grey when the language's
// grey-only switch is on; the changed flag cleared.
BOOL ReadWatermarkItem(LONG number, _WATERMARK *record, const _MCB *mcb);
// For printing: the item as stored, or FALSE with an empty text.
BOOL ReadPrintWatermark(LONG number, _WATERMARK *record, const _MCB *mcb);
// Writes the record under Item<number> (1 to one above the count, at most
// 100) and clears its changed flag.  FALSE with nothing written for a
// refused list, a number out of that range or a record that no item
// string may carry.
BOOL WriteWatermarkItem(LONG number, _WATERMARK *record, const _MCB *mcb);
// Removes the key of that number; clears the record's changed flag.
BOOL DeleteWatermarkKey(LONG number, const _MCB *mcb, _WATERMARK *record);
// Copies the string of one item to another existing number.
BOOL CopyWatermarkItem(LONG from, LONG to, const _MCB *mcb);
// The text field of an item into buffer (WATERMARK_MAX_TEXT + 1
// characters); the answer is its length, 0 when the item is missing.
LONG ReadWatermarkText(LONG number, const _MCB *mcb, WCHAR *buffer);
// Writes the language library's default watermarks into an empty section.
void SeedDefaultWatermarks(const _MCB *mcb);
// Deletes a watermark without asking: the last item takes its number.
// TRUE when an item was removed.
BOOL RemoveWatermark(LONG number, const _MCB *mcb);

// The colour dialog's custom colours (0x00BBGGRR); a missing or unreadable
// colour is black.
COLORREF ReadCustomColour(const _MCB *mcb, int index);
BOOL WriteCustomColour(const _MCB *mcb, COLORREF colour, int index);

// A "0"/"1" switch or a number of the language library (digits only; 0
// when absent or not a number).
LONG LanguageNumber(const _MCB *mcb, UINT id);
// A language string ("" when absent).
std::u16string LanguageString(const _MCB *mcb, UINT id);
