// A model that defines its own watermark: the add-on adds no page of its
// own, registers the position control through the UI core and seeds the
// description's profile section; the control shows the page and reports
// where the user drags the watermark.
#include "modelwm.h"
#include "plat/gdi.h"
#include "plat/userscript.h"
#include "uicore/functable.h"
#include "wm_fixture.h"
#include "wmlist.h"

namespace {

using namespace plat::user;

const WatermarkSeedPart kParts[] = {{1, 0, u"A"}, {3, 42, nullptr}, {0, 0, nullptr}};
const WatermarkSeedEntry kSeeds[] = {{19040, kParts}, {-1, nullptr}};
const WatermarkFontSources kFont = [] {
    WatermarkFontSources f{};
    f.text = {0, 19040};
    f.height = {0, 48, 0, nullptr};
    f.face = {0, u"DejaVu Sans"};
    return f;
}();
const WatermarkValueSource kPosition[2] = {{0, 0, 0, nullptr}, {0, 0, 0, nullptr}};
const WatermarkValueSource kEveryPage[1] = {{0, 1, 0, nullptr}};
const ModelWatermarkDesc kDesc = {{0, u"MODELWM.INI", u"Vandmærke"},
                                  kSeeds,
                                  nullptr,
                                  &kFont,
                                  nullptr,
                                  kPosition,
                                  kEveryPage,
                                  {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
const ModelWatermarkDesc *const kDescs[] = {&kDesc};
const ModelWatermarkEntry kEntry = {{1207, u"_WMPos"}, kDescs, 1};

struct Moves {
    static std::vector<POINT> seen;
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        if (msg == WM_NOTIFY) {
            const auto *h = reinterpret_cast<const NMHDR *>(l);
            if (h->code == 1) {
                const auto *xy = reinterpret_cast<const LONG *>(h + 1);
                seen.push_back(POINT{xy[0], xy[1]});
            }
            return 0;
        }
        return DefWindowProcW(hwnd, msg, w, l);
    }
};
std::vector<POINT> Moves::seen;

using ModelWatermarkPage = wmtest::WithModel;

TEST_F(ModelWatermarkPage, RegistersThePositionControlAndSeedsItsProfileInsteadOfAPage) {
    wmtest::ModelWithRow model(mcb_, &kEntry);
    const _ADDONDESC *desc = rec_->lpAddOnDesc;
    std::vector<BYTE> block(mcb_->lpDefaultDevmode, mcb_->lpDefaultDevmode + mcb_->iCompleteDevmodeSize);
    EXPECT_EQ(desc->AddOnAddPropertyPages(model.get(), nullptr, block.data()), 0);
    // The seeds, once: a section with keys is not written again.
    std::string ini;
    ASSERT_TRUE(plat::store::ReadWholeFile(plat::store::WindowsFolder() + "/MODELWM.INI", ini, 1 << 20));
    EXPECT_NE(ini.find("[Vandmærke,9xx PCL5e]\n(Ingen)=1,A,42"), std::string::npos) << ini;
    ASSERT_TRUE(WritePrivateProfileStringW(u"Vandmærke,9xx PCL5e", u"(Ingen)", u"brugerens", u"MODELWM.INI"));
    EXPECT_EQ(desc->AddOnAddPropertyPages(model.get(), nullptr, block.data()), 0);
    WCHAR value[32] = {};
    GetPrivateProfileStringW(u"Vandmærke,9xx PCL5e", u"(Ingen)", u"", value, 32, u"MODELWM.INI");
    EXPECT_EQ(plat::to_utf8(value), "brugerens");
    // No user watermarks were seeded for this model.
    EXPECT_EQ(CountWatermarkItems(mcb_), 0);

    // The control's class: the add-on's base name and the entry's suffix.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    ASSERT_TRUE(GetClassInfoExW(rec_->hModule, u"R38eNWU_WMPos", &wc));

    WNDCLASSEXW parentClass{};
    parentClass.cbSize = sizeof parentClass;
    parentClass.lpfnWndProc = &Moves::Proc;
    parentClass.lpszClassName = u"WmTestParent";
    RegisterClassExW(&parentClass);
    HWND parent = CreateWindowExW(0, u"WmTestParent", u"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 400, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    HWND control = CreateWindowExW(0, u"R38eNWU_WMPos", u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 200, parent,
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(77)), nullptr, nullptr);
    ASSERT_NE(control, nullptr);
    SendMessageW(control, 1026, 0, reinterpret_cast<LPARAM>(block.data()));
    SendMessageW(control, 1025, 0, reinterpret_cast<LPARAM>(model.get()));
    SendMessageW(control, 1027, 0, reinterpret_cast<LPARAM>(&kEntry));
    SendMessageW(control, 1028, 0, reinterpret_cast<LPARAM>(&kDesc));
    HBITMAP picture = RenderWindow(control);
    ASSERT_NE(picture, nullptr);
    BITMAP bm{};
    ASSERT_TRUE(GetObjectW(picture, sizeof bm, &bm));
    const auto *px = static_cast<const uint32_t *>(bm.bmBits);
    size_t white = 0, ink = 0;
    for (LONG i = 0; i < bm.bmWidth * bm.bmHeight; ++i) {
        white += (px[i] & 0xFFFFFF) == 0xFFFFFF;
        ink += (px[i] & 0xFFFFFF) == 0;
    }
    DeleteObject(picture);
    EXPECT_GT(white, 5000u);  // the page
    EXPECT_GT(ink, 20u);       // the model's watermark text

    // A press at the control's centre puts the watermark at the page's centre.
    Moves::seen.clear();
    ShowWindow(parent, SW_SHOW);
    POINT centre{100, 100};
    ClientToScreen(control, &centre);
    MouseDown(centre);
    ASSERT_FALSE(Moves::seen.empty());
    EXPECT_LE(std::abs(Moves::seen.back().x), 30);
    EXPECT_LE(std::abs(Moves::seen.back().y), 30);
    // Outside the page nothing moves.
    Moves::seen.clear();
    POINT corner{1, 1};
    ClientToScreen(control, &corner);
    SendMessageW(control, WM_LBUTTONUP, 0, 0);
    MouseDown(corner);
    EXPECT_TRUE(Moves::seen.empty());
    DestroyWindow(parent);
}

}  // namespace
