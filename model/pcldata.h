// The model's data of the PCL core (`_PCLData`, model root word 58):
// memory and mode maps, text options, band memory, grey weights, line
// attributes and the pass-through record.
//
// In-memory record in natural layout.  Every map keeps its row count, so
// an index that arrives with a DEVMODE never reads past a table.  A word
// that holds "a value or a UICB offset" is read as the setting it names
// when bit 14 or 15 is set.
#pragma once

#include <cstdint>

#include "plat/types.h"

// Values by index: lpValues[0 .. iCount - 1].
struct PCLVALUEMAP {
    int32_t iCount;
    const int32_t *lpValues;
};

struct PCLTEXTOPTIONS {
    int32_t iVersion;  // 1: the maps below are valid
    int32_t iSize;     // 24
    DWORD uicbUseDeviceFonts;  // UICB offset of fUseDeviceFonts
    DWORD uicbUseHPGLText;     // UICB offset of fUseHPGLText
    PCLVALUEMAP deviceFontMap;  // index -> 1 device fonts used
    PCLVALUEMAP hpglTextMap;    // index -> 1 HP-GL/2 text allowed
};

struct PCLPASSTHROUGH {
    int32_t iIndex;  // value or UICB offset
    PCLVALUEMAP map;
};

struct PCLDATA {
    int32_t iReserved0;
    int32_t iReserved1;
    int32_t iReserved2;
    const PCLVALUEMAP *lpMemoryMap;  // word 3: iPrinterMemory index -> MB
    const PCLVALUEMAP *lpModeMap;    // word 4: iGraphicsMode -> render mode
    int32_t iRasterCompression;      // word 5
    int32_t iReserved6;
    int32_t iReserved7;
    const PCLVALUEMAP *lpTextToBlackMap;     // word 8
    const PCLTEXTOPTIONS *lpTextOptions;     // word 9
    int32_t iBandMemory;                     // word 10: MB, value or UICB offset
    const PCLVALUEMAP *lpBandMemoryMap;      // word 11
    int32_t iGreyWeights;                    // word 12: value or UICB offset
    const PCLVALUEMAP *lpGreyWeightsMap;     // word 13
    int32_t iLineAttributes;                 // word 14
    const PCLPASSTHROUGH *lpPassThrough;     // word 15
    const void *lpFlags;                     // word 16: flag record; its first word 1: glyph bitmaps may be compressed
};

// The OV 910's record, named by the model root.
extern const PCLDATA PCLData0;
