// The complete settings block: the devmode area (the DEVMODE a document
// carries), the printer-sticky area (stored per printer) and the run-time
// job state area, each followed in a real block by the add-ons' areas.
//
// The layouts are stored and exchanged byte for byte; the structs below
// only name what is where.  Index them through a block's own area offsets
// (iOffsetPS, iOffsetSS) or the model control block's, never by
// sizeof(DM_AREA) alone, since add-on areas shift what follows.
#pragma once

#include "plat/types.h"

// Type codes of the field dictionary.
enum MEANING_TYPE : WORD {
    MT_WORD = 6,
    MT_BOOL = 7,
    MT_DWORD = 9,
    MT_INT = 10,
    MT_PATH = 13,       // 260 wide characters
    MT_POINTER = 14,    // stored in 32 bits
    MT_COLORADJ = 15,   // COLORADJUSTMENT
    MT_HTINFO = 16,     // DEVHTINFO
    MT_FONTNAME = 17,   // 40 wide characters
    MT_WSTRING = 19,    // 32 or 120 wide characters
};

// One field of the dictionary: 36 bytes, ASCII name zero-padded.
struct MEANING {
    WORD wType;
    WORD wSize;
    char szName[32];
};
static_assert(sizeof(MEANING) == 36);

#include "generated/settings_fields_gen.h"

// Every field of the block in layout order: devmode area, then
// printer-sticky, then run-time state; runs of int32 fields one row each.
extern const MEANING Meanings[SETTINGS_FIELD_COUNT];
