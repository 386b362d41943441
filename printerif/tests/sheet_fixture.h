// The document and device sheets of the printer interface library loaded
// by file name, as the common property-sheet UI shows them, with the
// user's steps scripted: the DEVMODE that comes back, and the controls a
// step finds on the page shown or in a dialog.
#pragma once

#include <functional>
#include <vector>

#include "job_fixture.h"
#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/module.h"
#include "plat/printui.h"
#include "plat/userscript.h"

namespace sheettest {

using namespace plat::user;

class JobOptions : public JobFixture {
protected:
    void SetUp() override {
        JobFixture::SetUp();
        if (HasFatalFailure()) return;
        ui_ = LoadLibraryW(plat::to_u16(dir_ + "/R38eNU.DLL").c_str());
        ASSERT_NE(ui_, nullptr) << GetLastError();
        common_ = LoadLibraryW(u"COMPSTUI.DLL");
        ASSERT_NE(common_, nullptr);
    }
    void TearDown() override {
        if (common_) FreeLibrary(common_);
        if (ui_) FreeLibrary(ui_);
        JobFixture::TearDown();
    }

    // The document sheet of the printer, shown by the common UI with the
    // library's entry point; the steps act on it.  The DEVMODE it gave
    // back when the user pressed OK.
    std::vector<BYTE> DocumentSheet(const std::vector<BYTE> &in, std::vector<ScriptStep> steps) {
        for (auto &s : steps) ScriptPush(std::move(s));
        auto run = reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(GetProcAddress(common_, "CommonPropertySheetUIW"));
        auto sheets = reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(ui_, "DrvDocumentPropertySheets"));
        std::vector<BYTE> inCopy = in, out(in.size(), 0);
        DOCUMENTPROPERTYHEADER h{sizeof h, 0, printer_, const_cast<LPWSTR>(kPrinter),
                                 reinterpret_cast<DEVMODEW *>(inCopy.data()), reinterpret_cast<DEVMODEW *>(out.data()),
                                 static_cast<DWORD>(out.size()), DM_PROMPT | DM_MODIFY | DM_COPY};
        DWORD result = CPSUI_CANCEL;
        if (!run || !sheets || run(nullptr, sheets, reinterpret_cast<LPARAM>(&h), &result) <= 0 ||
            result != DWORD(CPSUI_OK))
            return {};
        return out;
    }
    std::vector<BYTE> DocumentSheet(std::vector<ScriptStep> steps) {
        return DocumentSheet(Devmode([](DM_AREA &) {}), std::move(steps));
    }

    // A control of the page shown or of a dialog, looked for below it.
    static HWND Control(HWND modal, int id) {
        HWND target = modal;
        if (SendMessageW(modal, PSM_GETTABCONTROL, 0, 0)) {
            std::vector<HWND> pages = SheetPages(modal);
            target = pages[static_cast<size_t>(SheetCurrentTab(modal))];
        }
        std::function<HWND(HWND)> find = [&](HWND parent) -> HWND {
            for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                if (GetDlgCtrlID(c) == id) return c;
                if (HWND inner = find(c)) return inner;
            }
            return nullptr;
        };
        return find(target);
    }
    static ScriptStep Choose(int id, int entry) {
        return [=](HWND m) { EXPECT_TRUE(SelectIndex(Control(m, id), entry)) << id; };
    }
    static ScriptStep ClickOn(int id) {
        return [=](HWND m) { EXPECT_TRUE(Click(Control(m, id))) << id; };
    }
    // The sheet's tab whose page holds the control.
    static ScriptStep ShowTabWith(int id) {
        return [=](HWND m) {
            for (int tab = 0; SheetSelectTab(m, tab); ++tab)
                if (Control(m, id)) return;
            ADD_FAILURE() << "no tab holds " << id;
        };
    }
    static ScriptStep TypeIn(int id, const char16_t *text) {
        return [=](HWND m) { EXPECT_TRUE(Type(Control(m, id), text)) << id; };
    }
    static ScriptStep Press(int id) {
        return [=](HWND m) { SendMessageW(m, WM_COMMAND, static_cast<WPARAM>(id), 0); };
    }
    // The paper picker's second tab, the covers'.
    static void ShowCoversTab(HWND m) {
        SetFocus(Control(m, 3501));
        PressKey(VK_RIGHT);
    }
    static ScriptStep Shown(int id) {
        return [=](HWND m) { EXPECT_TRUE(IsWindowVisible(Control(m, id))) << id; };
    }
    static ScriptStep SheetOk() {
        return [](HWND m) { SendMessageW(m, PSM_PRESSBUTTON, PSBTN_OK, 0); };
    }

    HMODULE ui_ = nullptr, common_ = nullptr;
};

inline const DM_AREA &Dm(const std::vector<BYTE> &dm) { return *reinterpret_cast<const DM_AREA *>(dm.data()); }

}  // namespace sheettest
