// Printer text on raster pages, printed in the order it was drawn.
//
// A raster page's bands go to the printer before the page's held-back
// output, so printer text would print over whatever was drawn over it
// afterwards, and its opaque box would erase what was drawn across it.
// So each text call that the printer prints is drawn into the band as
// well, as the screen shows it, and the band's rows around it are kept as
// the call left them and as they show the text.  When the band is drawn,
// each text is taken out of the band again and printed by the printer
// alone, as on any page, unless something drawn after it whitened or
// changed its dots: where later drawing only added black dots (a grid or
// a rule across the text), the band keeps those dots, and those of them
// that the text's printer output would hide (its opaque box) are sent
// again right behind it, as rules or as raster of just those dots.  Where
// later drawing whitened or changed dots of a text, the band keeps the
// text with what was drawn over it in the part of its place so changed
// (and the printer's slack around it), and the band's pixels there are
// sent again right behind the text's printer output, so that the
// printer's page there shows what was drawn last; around that part the
// printer's text stays.  Nothing goes out
// again where the printer's later output covers it anyway.  Pages on
// which nothing covers text keep their stream as it was.
#pragma once

#include <functional>

#include "pdev.h"
#include "plat/ddi.h"
#include "plat/types.h"

namespace pcl {

// Where a text call's printer output acts on the page, in band pixels.
struct BandTextReach {
    RECTL ink;  // what the call may draw
    // Where its printer output may whiten or recolour what lies below: its
    // opaque box, or all of its ink when its glyphs do not simply print
    // black.  Empty when the printer only adds black dots.
    RECTL whitens;
    // Where its printer output surely sets every dot whatever lies below
    // (its white opaque box); empty when nothing does.
    RECTL hides;
    // Its printer output goes out with this band (rather than with the
    // band that holds the top of its place).
    bool here;
    // Its printer output hides part of what it left in the band (an opaque
    // box over its own glyph bitmaps), so its place is sent again whatever
    // is drawn after it.
    bool covered;
};

// After a text call on a raster page whose text the printer prints (in
// this band or another): `draw` draws the text into the band as the
// screen shows it.  Without memory for the copies the text is left to the
// printer alone.
void KeepBandText(PDEV *pdev, SURFOBJ *band, const BandTextReach &reach, const std::function<BOOL()> &draw);

// When every call of the band is drawn, before its raster goes out: each
// text is taken out of the band, with what was drawn after it sent behind
// it where its printer output hides that.
void SettleBandText(PDEV *pdev, SURFOBJ *band);

// Forgets the band's text: at a page's start, for a page thrown away and
// when the surface goes.
void DropBandText(PDEV *pdev);

}  // namespace pcl
