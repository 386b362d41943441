// What the page tests tell the raster fixture library (RASTFIX.DLL)
// before they make a device context, and what they read back.
#pragma once

#include "plat/types.h"

struct RasterConfig {
    LONG width = 200;       // printable page in pixels
    LONG height = 120;
    LONG bandHeight = 0;    // 0: the whole page at once (no banding)
    bool device = false;    // a device surface with every drawing hook
    bool hookDither = true; // DrvDitherColor (with the dithering caps)
    bool hookRealize = true;
    bool failRealize = false;
    bool failStroke = false;   // DrvStrokePath refuses (device surfaces)
    bool realizeInBlt = true;  // DrvBitBlt asks for the brush's realization
    bool writeJob = false;     // DrvSendPage/DrvNextBand write a byte per page to the job
    bool failEndDoc = false;   // DrvEndDoc cannot end the document (ERROR_GEN_FAILURE)
    LONG dpi = 0;              // GDIINFO's pixels per inch
    SIZEL physSize{0, 0};      // GDIINFO's physical page
    POINTL physOffset{0, 0};   // and the printable area's place on it
};

// Exports:
//   void RastConfigure(const RasterConfig *config);
//   const char *RastLog();          // calls since the last look, then cleared
//   const BYTE *RastPage(LONG *pitch);  // the last page as the driver saw it
//                                       // (1 bit per pixel, 1 = white)
// DrvEscape logs "Escape(code,input bytes)" and answers 0 to
// QUERYESCSUPPORT, else 1 with its output filled with 0xAB.
