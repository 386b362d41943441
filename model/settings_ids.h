// Settings ids and UICB offsets: how code and model tables name a setting.
//
// A UICB offset is 16 bits: the area tag in bits 14-15 (0 or 2 devmode
// area, 1 printer-sticky, 3 run-time state) and the byte offset within the
// area in bits 0-13.  0 names no setting.
#pragma once

#include "plat/devmode.h"
#include "plat/types.h"
#include "settings_fields.h"
#include "generated/settings_ids_gen.h"

constexpr WORD UICB_TAG_MASK = 0xC000;
constexpr WORD UICB_OFFSET_MASK = 0x3FFF;
constexpr WORD UICB_TAG_PS = 0x4000;
constexpr WORD UICB_TAG_DEVMODE = 0x8000;
constexpr WORD UICB_TAG_SS = 0xC000;

enum SETTINGS_AREA : BYTE {
    SA_NONE,
    SA_DEVMODE,
    SA_PS,
    SA_SS,
};

struct UICB_LOCATION {
    SETTINGS_AREA area;
    WORD offset;    // bytes from the start of the area
};

// Which area a UICB offset lies in, and where within it.  Only the low
// 16 bits count (ids hand UICB offsets out in 32-bit results).
constexpr UICB_LOCATION ModelDecodeUICB(DWORD uicb) {
    const WORD v = static_cast<WORD>(uicb);
    if (v == 0)
        return {SA_NONE, 0};
    const WORD offset = v & UICB_OFFSET_MASK;
    switch (v & UICB_TAG_MASK) {
    case UICB_TAG_PS:
        return {SA_PS, offset};
    case UICB_TAG_SS:
        return {SA_SS, offset};
    default:
        return {SA_DEVMODE, offset};
    }
}

// Where the setting at `uicb` lies in a settings block of `size` bytes
// whose printer-sticky area starts at `psBase` and run-time area at
// `ssBase`; null for no setting or when `bytes` from there would leave the
// block.
inline BYTE *ModelSettingBytes(BYTE *block, DWORD psBase, DWORD ssBase, DWORD size, DWORD uicb, size_t bytes) {
    const UICB_LOCATION loc = ModelDecodeUICB(uicb);
    if (block == nullptr || loc.area == SA_NONE)
        return nullptr;
    const size_t at = (loc.area == SA_PS ? psBase : loc.area == SA_SS ? ssBase : 0) + size_t{loc.offset};
    return at + bytes <= size ? block + at : nullptr;
}

// UICB offset of a settings id, 0 for a number that names no setting.
DWORD ModelGetOffsetUICB(DWORD id);

// The marker the journal recorder leaves in the DEVMODE of a job it
// records: these four bytes in dmDisplayFlags and dmDisplayFrequency, and
// DM_DISPLAYFLAGS and DM_DISPLAYFREQUENCY in dmFields.
constexpr BYTE PLAYBACK_MARK_FLAGS[4] = {'V', 'Q', 'D', ' '};
constexpr BYTE PLAYBACK_MARK_FREQUENCY[4] = {'D', 'S', 'P', 'L'};
constexpr DWORD PLAYBACK_MARK_FIELDS = DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;

// TRUE when the DEVMODE belongs to a job played back from a journal: a
// DEVMODE of more than 219 bytes (dmSize + dmDriverExtra) holding both
// marker words, with either field bit set.  `cbValid` is how many bytes
// at `pdm` the caller knows to be readable; nothing past it or past the
// DEVMODE's own size is read.
BOOL ModelIsPlaybackDevmode(const DEVMODEW *pdm, size_t cbValid);
