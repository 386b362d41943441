// The download cache in the PDEV's life, through the engine's front end
// and the graphics library: the budget at enable, the fonts a reset PDEV
// takes over, and the end of the job and of the PDEV, which leave no
// font memory behind.

#include <gtest/gtest.h>

#include "ov910_fixture.h"
#include "softfont/softfont.h"

namespace {

using namespace pcl;

class DownloadCacheLife : public ov910test::Ov910 {
protected:
    void TearDown() override {
        for (FONTOBJ *f : fonts_)
            plat::DeleteFontObj(f);
        Ov910::TearDown();
    }
    DOWNLOADFONT *Node(PDEV *pdev, ULONG uniq) {
        ifi_.wcFirstChar = ifi_.wcDefaultChar = ifi_.wcBreakChar = 32;
        plat::FontObjDesc d;
        d.flFontType = FO_TYPE_TRUETYPE;
        d.pifi = &ifi_;
        d.iUniq = d.iTTUniq = uniq;
        fonts_.push_back(plat::CreateFontObj(d));
        return CreateDownloadFont(pdev, 300, fonts_.back(), FALSE, nullptr);
    }
    IFIMETRICS ifi_{};
    std::vector<FONTOBJ *> fonts_;
};

TEST_F(DownloadCacheLife, ResetCarriesTheFontsAndTheJobEndDropsThem) {
    auto dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    PDEV *old = Pdev(*dc);
    // The defaults: 2 MB at 600 dpi less the page-protection reserve
    // leave too little, so the least budget holds.
    EXPECT_EQ(old->downloads.iBudget, 0x80000);
    EXPECT_EQ(DownloadMemoryState(old), DLMEM_PLENTY);

    ASSERT_TRUE(dc->StartDoc(u"Fonts"));
    ASSERT_TRUE(dc->StartPage());
    DOWNLOADFONT *a = Node(old, 1);
    DOWNLOADFONT *b = Node(old, 2);
    ASSERT_TRUE(a && b);
    ChargeDownload(old, a, 3000);
    ASSERT_TRUE(dc->EndPage());

    ASSERT_TRUE(dc->Reset(nullptr)) << GetLastError();
    PDEV *pdev = Pdev(*dc);
    ASSERT_NE(pdev, old);
    EXPECT_EQ(pdev->downloads.lpHead, b);
    EXPECT_EQ(b->lpNext, a);
    EXPECT_EQ(pdev->downloads.iRemaining, pdev->downloads.iBudget - 3000);
    EXPECT_EQ(SoftFontID(pdev, b, 0), 4);
    EXPECT_EQ(Node(pdev, 3)->iBaseId, 6);  // after a's 2 and 3, b's 4 and 5

    ASSERT_TRUE(dc->EndDoc());
    EXPECT_EQ(Pdev(*dc)->downloads.lpHead, nullptr);
    EXPECT_EQ(Pdev(*dc)->downloads.iRemaining, Pdev(*dc)->downloads.iBudget);

    // Fonts left at the PDEV's end go with it (the fixture counts the
    // pool blocks).
    ASSERT_TRUE(dc->StartDoc(u"More"));
    ASSERT_TRUE(dc->StartPage());
    ASSERT_NE(Node(Pdev(*dc), 4), nullptr);
    dc.reset();
}

}  // namespace
