// The two pages of the label-state tests, printed straight through the
// driver and journaled and played: the first leaves the printer's HP-GL/2
// fill type at white (opaque text on a white box, a white fill), the
// second draws a line of text turned by an angle PCL's print directions do
// not reach, which the driver prints as HP-GL/2 labels.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pcl_reader.h"
#include "plat/engine.h"

namespace ov910test {

inline LOGFONTW LabelFont(const char16_t *face, LONG degrees) {
    LOGFONTW lf{};
    lf.lfHeight = -100;
    lf.lfEscapement = lf.lfOrientation = degrees * 10;
    const std::u16string f = face;
    f.copy(lf.lfFaceName, LF_FACESIZE - 1);
    return lf;
}

inline bool DrawWhiteFills(plat::PrinterDC &dc, const char16_t *face) {
    auto font = dc.RealizeFont(LabelFont(face, 0));
    plat::BrushDesc w;
    w.color = 0xFFFFFF;
    BRUSHOBJ *black = dc.CreateBrush({}), *white = dc.CreateBrush(w);
    const RECTL box{100, 100, 900, 250};
    const MIX copy = R2_COPYPEN | R2_COPYPEN << 8;
    bool ok = font && dc.TextOut(*font, POINTL{120, 200}, u"Opaque", 6, nullptr, 0, nullptr, black, white, &box, copy);
    RECTL fill{100, 400, 900, 500};
    ok = dc.BitBlt(nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr, white, nullptr, 0xF0F0) && ok;
    plat::DeleteBrush(black);
    plat::DeleteBrush(white);
    return ok;
}

inline bool DrawTurnedLine(plat::PrinterDC &dc, const char16_t *face, LONG degrees) {
    auto font = dc.RealizeFont(LabelFont(face, degrees));
    BRUSHOBJ *black = dc.CreateBrush({});
    const std::u16string line = u"HHHHHHHH";
    const bool ok = font && dc.TextOut(*font, POINTL{1000, 2000}, line.data(), static_cast<ULONG>(line.size()), nullptr,
                                       0, nullptr, black, nullptr, nullptr, R2_COPYPEN | R2_COPYPEN << 8);
    plat::DeleteBrush(black);
    return ok;
}

// The job of the two pages: the first page's white fill is there, and
// every label (only the second page's text is turned) is drawn with a
// solid fill and filled characters, in a printer font ("SD", defined) or
// a downloaded one ("FI", by id) as `selection` says.
inline void ExpectLabelsFilledSolid(const std::string &stream, const std::string &selection) {
    ASSERT_NE(stream.find("FT10,0"), std::string::npos) << "no white fill on page 1";
    const pclread::Job job = pclread::Read(stream);
    ASSERT_FALSE(job.labels.empty());
    for (const pclread::Label &l : job.labels) {
        EXPECT_EQ(l.fill, "FT1");
        EXPECT_EQ(l.charFill, "CF2");
        EXPECT_EQ(l.font.substr(0, 2), selection);
    }
}

}  // namespace ov910test
