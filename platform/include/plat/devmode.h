// The public device mode record: 220 bytes, the layout every DEVMODE
// that crosses a module or process boundary keeps.
#pragma once

#include "plat/types.h"

// Fixes the binary layout and the numeric codes of a printer or display settings record that
// separately built modules exchange as raw memory. A writer stores a value in a member and sets
// the matching bit in dmFields; a reader tests that bit before it relies on the member. The
// compile-time checks tie the layout to fixed offsets, so a change that shifts a checked member
// stops the build. There is no run-time code here, only the record, its flag bits and the values
// its members take.
constexpr size_t CCHDEVICENAME = 32;
constexpr size_t CCHFORMNAME = 32;

#pragma pack(push, 2)
// The DWORD members already fall on multiples of 4, so the 2-byte packing moves none of them. What
// it changes is the alignment of the whole record, which drops to 2, so that one may start at any
// even address or follow a WORD in a packed structure.
struct DEVMODEW {
    WCHAR dmDeviceName[CCHDEVICENAME];  // 0
    WORD dmSpecVersion;                 // 64
    WORD dmDriverVersion;               // 66
    // Counts the public part only. Driver-private bytes start at this offset from the record's
    // start and dmDriverExtra counts them, so a copy needs the sum: 220 + 100 gives 320 bytes.
    WORD dmSize;                        // 68
    WORD dmDriverExtra;                 // 70
    DWORD dmFields;                     // 72
    SHORT dmOrientation;                // 76
    SHORT dmPaperSize;                  // 78
    SHORT dmPaperLength;                // 80
    SHORT dmPaperWidth;                 // 82
    SHORT dmScale;                      // 84
    SHORT dmCopies;                     // 86
    SHORT dmDefaultSource;              // 88
    SHORT dmPrintQuality;               // 90
    SHORT dmColor;                      // 92
    SHORT dmDuplex;                     // 94
    SHORT dmYResolution;                // 96
    SHORT dmTTOption;                   // 98
    SHORT dmCollate;                    // 100
    WCHAR dmFormName[CCHFORMNAME];      // 102
    WORD dmLogPixels;                   // 166
    DWORD dmBitsPerPel;                 // 168
    DWORD dmPelsWidth;                  // 172
    DWORD dmPelsHeight;                 // 176
    DWORD dmDisplayFlags;               // 180 (also the pages-per-sheet word)
    DWORD dmDisplayFrequency;           // 184
    DWORD dmICMMethod;                  // 188
    DWORD dmICMIntent;                  // 192
    DWORD dmMediaType;                  // 196
    DWORD dmDitherType;                 // 200
    DWORD dmReserved1;                  // 204
    DWORD dmReserved2;                  // 208
    DWORD dmPanningWidth;               // 212
    DWORD dmPanningHeight;              // 216
};
#pragma pack(pop)
// The last member starts at 216 and takes 4 bytes, hence 220 with no tail padding.
static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmFields) == 72);
// Thirteen SHORTs follow dmFields: 76 + 13 * 2 = 102. Adding or removing one shifts everything
// after it.
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmDisplayFlags) == 180);
static_assert(offsetof(DEVMODEW, dmPanningHeight) == 216);
using PDEVMODEW = DEVMODEW *;
using LPDEVMODEW = DEVMODEW *;

constexpr WORD DM_SPECVERSION = 0x0401;

// dmFields bits.
constexpr DWORD DM_ORIENTATION = 0x00000001;
// The bits combine: A4 landscape sets DM_ORIENTATION | DM_PAPERSIZE = 0x3, with dmOrientation 2
// and dmPaperSize 9.
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_PAPERLENGTH = 0x00000004;
constexpr DWORD DM_PAPERWIDTH = 0x00000008;
constexpr DWORD DM_SCALE = 0x00000010;
constexpr DWORD DM_POSITION = 0x00000020;
constexpr DWORD DM_NUP = 0x00000040;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_COLOR = 0x00000800;
constexpr DWORD DM_DUPLEX = 0x00001000;
constexpr DWORD DM_YRESOLUTION = 0x00002000;
constexpr DWORD DM_TTOPTION = 0x00004000;
constexpr DWORD DM_COLLATE = 0x00008000;
constexpr DWORD DM_FORMNAME = 0x00010000;
constexpr DWORD DM_LOGPIXELS = 0x00020000;
constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFLAGS = 0x00200000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;
constexpr DWORD DM_ICMMETHOD = 0x00800000;
constexpr DWORD DM_ICMINTENT = 0x01000000;
constexpr DWORD DM_MEDIATYPE = 0x02000000;
constexpr DWORD DM_DITHERTYPE = 0x04000000;
constexpr DWORD DM_PANNINGWIDTH = 0x08000000;
constexpr DWORD DM_PANNINGHEIGHT = 0x10000000;

constexpr SHORT DMORIENT_PORTRAIT = 1;
constexpr SHORT DMORIENT_LANDSCAPE = 2;
constexpr SHORT DMCOLOR_MONOCHROME = 1;
constexpr SHORT DMCOLOR_COLOR = 2;
constexpr SHORT DMDUP_SIMPLEX = 1;
constexpr SHORT DMDUP_VERTICAL = 2;
constexpr SHORT DMDUP_HORIZONTAL = 3;
// Zero is a real value here, unlike for orientation, colour and duplex, whose codes start at 1. A
// zeroed record therefore reads as collation off, and only DM_COLLATE tells whether that was
// chosen.
constexpr SHORT DMCOLLATE_FALSE = 0;
constexpr SHORT DMCOLLATE_TRUE = 1;
constexpr SHORT DMTT_BITMAP = 1;
constexpr SHORT DMTT_DOWNLOAD = 2;
constexpr SHORT DMTT_SUBDEV = 3;
constexpr SHORT DMTT_DOWNLOAD_OUTLINE = 4;
// Negative, so that these levels share dmPrintQuality with positive values, which are dots per
// inch.
constexpr SHORT DMRES_DRAFT = -1;
constexpr SHORT DMRES_LOW = -2;
constexpr SHORT DMRES_MEDIUM = -3;
constexpr SHORT DMRES_HIGH = -4;

// Paper codes.
constexpr SHORT DMPAPER_LETTER = 1;
constexpr SHORT DMPAPER_LEGAL = 5;
constexpr SHORT DMPAPER_EXECUTIVE = 7;
constexpr SHORT DMPAPER_A3 = 8;
constexpr SHORT DMPAPER_A4 = 9;
constexpr SHORT DMPAPER_A5 = 11;
constexpr SHORT DMPAPER_B4 = 12;
constexpr SHORT DMPAPER_B5 = 13;
constexpr SHORT DMPAPER_USER = 256;

// Paper sources.
constexpr SHORT DMBIN_UPPER = 1;
// Same value as DMBIN_UPPER, so a switch cannot have a case for both.
constexpr SHORT DMBIN_ONLYONE = 1;
constexpr SHORT DMBIN_LOWER = 2;
constexpr SHORT DMBIN_MIDDLE = 3;
constexpr SHORT DMBIN_MANUAL = 4;
constexpr SHORT DMBIN_ENVELOPE = 5;
constexpr SHORT DMBIN_ENVMANUAL = 6;
constexpr SHORT DMBIN_AUTO = 7;
constexpr SHORT DMBIN_TRACTOR = 8;
constexpr SHORT DMBIN_SMALLFMT = 9;
constexpr SHORT DMBIN_LARGEFMT = 10;
constexpr SHORT DMBIN_LARGECAPACITY = 11;
constexpr SHORT DMBIN_CASSETTE = 14;
constexpr SHORT DMBIN_FORMSOURCE = 15;
constexpr SHORT DMBIN_USER = 256;

// fMode bits of properties requests and DocumentProperties.
constexpr DWORD DM_UPDATE = 1;
constexpr DWORD DM_COPY = 2;
constexpr DWORD DM_PROMPT = 4;
constexpr DWORD DM_MODIFY = 8;
// Direction names for the same bits: reading and writing a record in one call is DM_IN_BUFFER |
// DM_OUT_BUFFER = 10. These mode bits overlap the dmFields bits in value (DM_COPY equals
// DM_PAPERSIZE), and the compiler won't catch a mix-up, since both are plain DWORDs.
constexpr DWORD DM_OUT_BUFFER = DM_COPY;
constexpr DWORD DM_IN_PROMPT = DM_PROMPT;
constexpr DWORD DM_IN_BUFFER = DM_MODIFY;
constexpr DWORD DM_OUT_DEFAULT = DM_UPDATE;
