// The OV 910's data of the PCL core.
#include "pcldata.h"

#include "settings_ids.h"

namespace {

// Index 0 raster (banded bitmap), 1 vector (HP-GL/2).
const int32_t ModeValues[] = {1, 2};
const PCLVALUEMAP ModeMap = {2, ModeValues};

const int32_t OffOn[] = {0, 1};
const PCLVALUEMAP TextToBlackMap = {2, OffOn};

// fUseDeviceFonts and fUseHPGLText of the devmode area (tag 2).
const PCLTEXTOPTIONS TextOptions = {
    1, 24, UICB_TAG_DEVMODE + 1784, UICB_TAG_DEVMODE + 1788, {2, OffOn}, {2, OffOn},
};

// Pass-through data is always written.
const int32_t PassThroughValues[] = {0};
const PCLPASSTHROUGH PassThrough = {0, {1, PassThroughValues}};

}  // namespace

const PCLDATA PCLData0 = {
    /* iReserved0 */ 0,
    /* iReserved1 */ 0,
    /* iReserved2 */ 0,
    /* lpMemoryMap */ nullptr,
    /* lpModeMap */ &ModeMap,
    /* iRasterCompression */ 5,
    /* iReserved6 */ 0,
    /* iReserved7 */ 0,
    /* lpTextToBlackMap */ &TextToBlackMap,
    /* lpTextOptions */ &TextOptions,
    /* iBandMemory */ 0,
    /* lpBandMemoryMap */ nullptr,
    /* iGreyWeights */ 0,
    /* lpGreyWeightsMap */ nullptr,
    /* iLineAttributes */ 0,
    /* lpPassThrough */ &PassThrough,
    /* lpFlags */ nullptr,
};
