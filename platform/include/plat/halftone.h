// Colour adjustment and halftone description records.  Both are stored
// as they stand: the colour adjustment in DEVMODEs and journals, the
// halftone description in the printer-sticky settings.
#pragma once

#include "plat/types.h"

// 24 bytes; the gammas are in 1/10000, the last four words are signed
// percentages.
struct COLORADJUSTMENT {
    WORD caSize;
    WORD caFlags;
    WORD caIlluminantIndex;
    WORD caRedGamma;
    WORD caGreenGamma;
    WORD caBlueGamma;
    WORD caReferenceBlack;
    WORD caReferenceWhite;
    SHORT caContrast;
    SHORT caBrightness;
    SHORT caColorfulness;
    SHORT caRedGreenTint;
};
static_assert(sizeof(COLORADJUSTMENT) == 24);
using PCOLORADJUSTMENT = COLORADJUSTMENT *;
using LPCOLORADJUSTMENT = COLORADJUSTMENT *;

constexpr WORD CA_NEGATIVE = 0x0001;
constexpr WORD CA_LOG_FILTER = 0x0002;

// CIE chromaticity x, y and luminance Y, in 1/10000.
struct CIECHROMA {
    LONG x;
    LONG y;
    LONG Y;
};

// 120 bytes: the device's primaries, alignment white, gammas and dye
// impurities.
struct COLORINFO {
    CIECHROMA Red;
    CIECHROMA Green;
    CIECHROMA Blue;
    CIECHROMA Cyan;
    CIECHROMA Magenta;
    CIECHROMA Yellow;
    CIECHROMA AlignmentWhite;
    LONG RedGamma;
    LONG GreenGamma;
    LONG BlueGamma;
    LONG MagentaInCyanDye;
    LONG YellowInCyanDye;
    LONG CyanInMagentaDye;
    LONG YellowInMagentaDye;
    LONG CyanInYellowDye;
    LONG MagentaInYellowDye;
};
static_assert(sizeof(COLORINFO) == 120);

// 132 bytes: halftone flags, pattern size and device pels, then the
// colour description.
struct DEVHTINFO {
    DWORD HTFlags;
    DWORD HTPatternSize;
    DWORD DevPelsDPI;
    COLORINFO ColorInfo;
};
static_assert(sizeof(DEVHTINFO) == 132);
static_assert(offsetof(DEVHTINFO, ColorInfo) == 12);
