// A PDEV of the test's own with its page open, the OV 910's model data
// and a settings block of its own, writing PCL into a spool buffer large
// enough for whole glyph downloads; and engine font objects to download.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "model_tables.h"
#include "open_page_pdev.h"
#include "plat/engine.h"
#include "plat/memory.h"
#include "settings_fields.h"
#include "settings_ids.h"
#include "softfont/softfont.h"

namespace ov910test {

class SoftFontPdev : public ::testing::Test {
protected:
    static constexpr DWORD kSpool = 1 << 17;

    void SetUp() override {
        poolBlocks_ = plat::PoolLiveBlocks(plat::PoolTag("Dpsh"));
        mcb_.lpModelData = &ModelData0;
        mcb_.iDevmodeSize = DM_AREA_SIZE;
        mcb_.iSaveDevmodeSize = DM_AREA_SIZE + PS_AREA_SIZE;
        mcb_.iCompleteDevmodeSize = SETTINGS_BLOCK_SIZE;
        mcb_.ModelGetOffsetUICB = ModelGetOffsetUICB;
        block_.assign(SETTINGS_BLOCK_SIZE, 0);
        Set(SID_iResolution, 1);  // 600 dpi
        Set(SID_iPrinterMemory, 4);
        Set(SID_iPageProtection, 1);  // no reserve at any resolution
        Open(pdev_);
        ifi_ = Metrics();
    }

    void TearDown() override {
        for (FONTOBJ *f : fonts_)
            plat::DeleteFontObj(f);
        Close(pdev_);
        EXPECT_EQ(plat::PoolLiveBlocks(plat::PoolTag("Dpsh")), poolBlocks_);
    }

    void Open(PDEV &pdev) {
        ASSERT_TRUE(OpenPagePdev(pdev, 600, 600));
        PDEV_SPOOL &s = pdev.spool;
        pcl::PoolFree(pdev.lpPool, s.lpBuffer);
        s.lpBuffer = static_cast<BYTE *>(pcl::PoolAlloc(pdev.lpPool, kSpool));
        ASSERT_NE(s.lpBuffer, nullptr);
        s.cbCapacity = kSpool;
        pdev.lpMCB = &mcb_;
        pdev.lpSettings = block_.data();
        pdev.iCurrentPclFont = PCL_CACHE_UNKNOWN;
        pcl::InitDownloadMemory(&pdev);
    }

    static void Close(PDEV &pdev) {
        pcl::DropDownloadFonts(&pdev, TRUE);
        pcl::PoolDestroy(pdev.lpPool);
        pdev.lpPool = nullptr;
    }

    void Set(DWORD id, LONG v) { pcl::SetSetting(&mcb_, block_.data(), id, v); }

    static IFIMETRICS Metrics() {
        IFIMETRICS m{};
        m.cjThis = sizeof m;
        m.jWinCharSet = ANSI_CHARSET;
        m.jWinPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
        m.fwdUnitsPerEm = 2048;
        m.fwdWinAscender = 40;
        m.fwdWinDescender = 10;
        m.fwdAveCharWidth = 22;
        m.fwdMaxCharInc = 60;
        m.fwdXHeight = 25;
        m.chFirstChar = 32;
        m.chLastChar = 255;
        m.wcFirstChar = 32;
        m.wcDefaultChar = 31;
        m.wcBreakChar = 32;
        m.rclFontBox = {-5, 45, 70, -12};  // left, top, right, bottom
        return m;
    }

    // A TrueType realization known to the engine.
    FONTOBJ *Font(ULONG uniq, ULONG_PTR ttUniq = 0) {
        plat::FontObjDesc d;
        d.flFontType = FO_TYPE_TRUETYPE;
        d.pifi = &ifi_;
        d.iUniq = uniq;
        d.iTTUniq = ttUniq != 0 ? ttUniq : uniq;
        FONTOBJ *f = plat::CreateFontObj(d);
        fonts_.push_back(f);
        return f;
    }

    // A node as the text output makes it for `glyphs` glyphs.
    DOWNLOADFONT *Node(ULONG glyphs, ULONG uniq, PDEV *pdev = nullptr) {
        return pcl::CreateDownloadFont(pdev != nullptr ? pdev : &pdev_, glyphs, Font(uniq), FALSE,
                                       nullptr);
    }

    // What the PDEV wrote since the last look, byte for byte.
    static std::string Raw(PDEV &pdev) {
        PDEV_SPOOL &s = pdev.spool;
        std::string out(reinterpret_cast<const char *>(s.lpBuffer) + pcl::OUT_RECORD_HEADER,
                        s.cbUsed - pcl::OUT_RECORD_HEADER);
        s.cbUsed = pcl::OUT_RECORD_HEADER;
        return out;
    }
    std::string Raw() { return Raw(pdev_); }

    _MCB mcb_{};
    std::vector<BYTE> block_;
    PDEV pdev_{};
    IFIMETRICS ifi_{};
    std::vector<FONTOBJ *> fonts_;
    size_t poolBlocks_ = 0;
};

}  // namespace ov910test
