// Dithering a brush's pattern as a whole.  A pattern repeats over the
// page as a tile; each of its pixels owes its shade's share of dots.
// Taking each pixel's bit from its shade's dither where it lies serves
// broad areas, but a thin feature (a one-pixel line, a lone pixel) meets
// only the few places of the dither it crosses, where a pale shade's dots,
// grown elsewhere, may never be.  The tile is dithered instead feature by
// feature: each connected feature of grey pixels gets its shade's share of
// dots, a remainder carried over the tile, and keeps its dither's own dots
// where they come near that share.
//
// Pure arithmetic on plain arrays, with no state: both the engine (raster
// pages, drawn into a 1-bit band) and the PCL core (user patterns of
// vector pages) link it, each keeping its own copy.
#pragma once

#include <cstdint>

namespace tiledither {

// Dithers a tile of `width` by `height` pixels, rows top-down.  Pixel i
// owes `dots[i]` dots out of `whole` (0 for white, `whole` or more for
// black), and `natural[i]` (0 or 1) is the bit its shade's own dither
// gives it where it lies.  Writes 1 (ink) or 0 into `ink[i]`.  White and
// black pixels keep their natural bits; so does each feature whose natural
// dots come within a sixteenth of its share.  The first feature met in the
// tile takes a dot as soon as it owes any, so a pale tile never prints
// blank.  False, `ink` untouched, for sizes out of range or when memory
// runs out.
bool DitherTile(int32_t width, int32_t height, uint32_t whole, const uint32_t *dots, const uint8_t *natural,
                uint8_t *ink);

// The place of pixel (x, y) in the order the dots of a feature fill in,
// 0 to 255: a dispersed order, so that a feature's dots spread along it
// whichever way it runs.
uint32_t SpreadRank(int32_t x, int32_t y);

}  // namespace tiledither
