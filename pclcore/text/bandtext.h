// Printer text on raster pages, printed in the order it was drawn.
//
// A raster page's bands go to the printer before the page's held-back
// output, so printer text would print over whatever was drawn over it
// afterwards, and its opaque box would erase what was drawn across it.
// So each text call that the printer prints is drawn into the band as
// well, as the screen shows it, and the band's rows around it are kept as
// the call left them and as they show the text.  When the band is drawn,
// text whose place nothing drawn after it has touched is taken out of the
// band again and printed by the printer alone, as on any page; where
// something was drawn over a text, the band keeps the text with what was
// drawn over it, and the band's pixels of that place are sent again right
// behind the text's printer output, so that the printer's page there
// shows what was drawn last.  Pages on which nothing covers text keep
// their stream as it was.
#pragma once

#include <functional>

#include "pdev.h"
#include "plat/ddi.h"
#include "plat/types.h"

namespace pcl {

// After a text call on a raster page whose text the printer prints (in
// this band or another): `ink` (band pixels) holds what the call may
// draw, and `draw` draws the text into the band as the screen shows it.
// `covered`: the call's printer output hides part of what it left in the
// band (an opaque box over its own glyph bitmaps), so its place is sent
// again whatever is drawn after it.  Without memory for the copies the
// text is left to the printer alone.
void KeepBandText(PDEV *pdev, SURFOBJ *band, const RECTL &ink, bool covered, const std::function<BOOL()> &draw);

// When every call of the band is drawn, before its raster goes out: each
// text is taken out of the band or its place sent again behind it.
void SettleBandText(PDEV *pdev, SURFOBJ *band);

// Forgets the band's text: at a page's start, for a page thrown away and
// when the surface goes.
void DropBandText(PDEV *pdev);

}  // namespace pcl
