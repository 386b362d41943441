// Every text the model's sheets name, read as the engine reads it: from
// the driver library first (whose strings mostly name strings of the
// language library), then from the language library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine.h"
#include "generated/uitables.h"
#include "plat/base.h"
#include "plat/module.h"

namespace {

class ModelTexts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(uicore::HeapStart());
        const std::string dir = std::string(OV_DRIVER_DIR) + "/";
        driver_ = LoadLibraryW(plat::to_u16(dir + "R38eNU.DLL").c_str());
        language_ = LoadLibraryW(plat::to_u16(dir + "R38eNL.DLL").c_str());
        ASSERT_TRUE(driver_ && language_);
        state_.dwMagic = PAGESTATE_MAGIC;
        state_.hModule = driver_;
        state_.hResource = language_;
    }
    void TearDown() override {
        uicore::FreeStringScratch(&state_);
        if (driver_)
            FreeLibrary(driver_);
        if (language_)
            FreeLibrary(language_);
        uicore::HeapEnd();
    }
    std::u16string Text(DWORD id) {
        const WCHAR *s = uicore::LoadUIString(&state_, driver_, language_, id, 0);
        return s ? s : u"";
    }
    std::u16string Plain(DWORD id) {
        const WCHAR *s = uicore::LoadPlainString(&state_, driver_, id, 0);
        return s ? s : u"";
    }
    // The language library's strings from 6000 are the font manager's and
    // the overlays': an entry of the sheets there must be the driver's.
    bool DriverHas(DWORD id) {
        WCHAR text[8] = {};
        return LoadStringW(driver_, id, text, 8) > 0;
    }

    HMODULE driver_ = nullptr, language_ = nullptr;
    _PAGESTATE state_{};
};

bool DecimalList(const std::u16string &s, size_t least) {
    size_t numbers = 0;
    bool digit = false;
    for (char16_t c : s) {
        if (c >= u'0' && c <= u'9') {
            numbers += !digit;
            digit = true;
        } else if (c == u',' && digit) {
            digit = false;
        } else {
            return false;
        }
    }
    return digit && numbers >= least;
}

// "N,label": a picture's index before a text.
bool PictureEntry(const std::u16string &s) {
    const size_t comma = s.find(u',');
    return comma != std::u16string::npos && DecimalList(s.substr(0, comma), 1) && comma + 1 < s.size();
}

TEST_F(ModelTexts, EveryEntryAndHoverTextOfTheSheetsHasItsText) {
    std::vector<const _TAB *> pages;
    for (DWORD i = 0; i < TabList.cTabs; ++i)
        pages.push_back(&TabList.pTabs[i]);
    for (DWORD i = 0; i < DialogList.cDialogs; ++i)
        pages.push_back(&DialogList.pDialogs[i].tab);
    size_t checked = 0;
    for (const _TAB *page : pages) {
        for (DWORD k = 0; k < page->cControls; ++k) {
            const _CONTROL &c = page->pControls[k];
            const std::string where = "control " + std::to_string(c.idItem) + " of page " +
                                      std::to_string(page->idDialog) + ", ";
            auto named = [&](DWORD id, const std::u16string &text) {
                ++checked;
                EXPECT_FALSE(text.empty()) << where << "string " << id;
                if (id >= 6000) {
                    EXPECT_TRUE(DriverHas(id)) << where << "string " << id;
                }
            };
            if (c.idHoverText != UI_NONE)
                named(static_cast<DWORD>(c.idHoverText), Text(static_cast<DWORD>(c.idHoverText)));
            for (DWORD n = 0; n < c.cItems && c.pSettings; ++n) {
                const auto id = static_cast<DWORD>(c.pSettings[n].value);
                switch (c.iType) {
                case 0: case 5: case 6: case 36:
                    named(id, Text(id));
                    break;
                case 26: case 27:
                    // The first entry lays the pictures out; the others
                    // are their labels.
                    if (n == 0) {
                        EXPECT_TRUE(DecimalList(Plain(id), 5)) << where << "string " << id;
                        named(id, Plain(id));
                    } else {
                        EXPECT_TRUE(PictureEntry(Text(id))) << where << "string " << id;
                        named(id, Text(id));
                    }
                    break;
                case 8:
                    // The most characters the edit takes, as it stands.
                    EXPECT_TRUE(DecimalList(Plain(id), 1)) << where << "string " << id;
                    named(id, Plain(id));
                    break;
                default:   // numbers and pictures
                    break;
                }
            }
        }
    }
    EXPECT_GT(checked, 400u);
    // The driver library's strings point where a person expects them to.
    EXPECT_EQ(Text(6002), u"Normal udskrivning");
    EXPECT_EQ(Text(6014), u"A4");
    EXPECT_EQ(Text(6086), u"0,Hvid");
    EXPECT_EQ(Plain(6345), u"128");
}

}  // namespace
