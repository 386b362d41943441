// ov910-properties: the printer's document or device properties without a
// display.  The sheet opens as the spooler would open it (the model's
// control block, the UI core, the common property-sheet UI); the actions
// of the command line are the user's, taken in their order inside the
// sheet's modal loop, and a sub-dialog that a click opens takes the
// actions that follow until one of them closes it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "compstui_session.h"
#include "mcb.h"
#include "model.h"
#include "model_env.h"
#include "models.h"
#include "plat/base.h"
#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/module.h"
#include "plat/printui.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/userscript.h"
#include "settings_fields.h"
#include "settings_layout.h"
#include "plat/memory.h"
#include "uicore/functable.h"
#include "uicore/sheet.h"

namespace {

using namespace plat::user;

int usage(FILE *to) {
    fprintf(to,
            "usage: ov910-properties [--root DIR] [--printer NAME] [--device] [--devmode FILE] [--save FILE]\n"
            "                        [--fonts | --font-tree] [--png DIR] [ACTION]...\n"
            "Opens the document properties (or with --device the device properties) of a\n"
            "printer of the state root (--root, else OV910_STATE_ROOT, else the per-user\n"
            "default; printer \"Tavik OV 910\" unless --printer) without a display, takes the\n"
            "actions in their order, then prints the settings that changed.  For document\n"
            "properties: the fields of the returned DEVMODE that differ from the one the\n"
            "sheet opened with (--devmode FILE, else the printer's default DEVMODE, else\n"
            "the model's); --save FILE writes the returned one.  For device properties:\n"
            "the printer's stored settings.\n"
            "--fonts opens the sheets of a model whose module table names the font manager\n"
            "add-on, so the device properties show its tab \"Fonte\" (two lists: --set 516=NAME\n"
            "selects an available font, --set 507=NAME an installed one, --click 509 installs,\n"
            "--click 510 deletes, --click 504 prints the overview); --font-tree shows the\n"
            "font page as a tree instead.\n"
            "--png DIR writes a picture of every tab as the sheet opens (document-N.png or\n"
            "device-N.png, N from 0) and of every dialog the actions open (dialog-N.png)\n"
            "into DIR, and prints a line for each.\n"
            "The sheets open through the printer interface library of the printer's driver\n"
            "folder, so the model's own controls take part (the defaults buttons, covers,\n"
            "the secure-print and delayed-print dialogs, saving the system configuration).\n"
            "Actions work on the tab shown, or on the dialog a click opened:\n"
            "  --tab N|TITLE   show tab N (from 0) or the tab of that title\n"
            "  --set ID=VALUE  set control ID: a list or combo box takes an entry's index or\n"
            "                  text, an edit its text, a check box or radio button 1 or 0,\n"
            "                  a scroll bar, trackbar or up-down control its position\n"
            "  --click ID      click button ID\n"
            "  --dump          print the visible windows of the tab or dialog\n"
            "  --dump-all      print every window of the sheet or dialog, hidden ones too\n"
            "  --ok | --apply | --cancel | --help-button\n"
            "                  press that button of the sheet (--ok and --cancel close a\n"
            "                  dialog too); a sheet that refuses --ok or --apply (settings\n"
            "                  it could not save), or stays open on --cancel, ends the run\n"
            "                  as an error\n"
            "A sheet, dialog or message box the actions leave open ends as Cancel ends it\n"
            "(a message box without a Cancel button: No, else its only button).\n");
    return 2;
}

enum class Kind { Tab, Set, Click, Dump, DumpAll, Ok, Apply, Cancel, Help };

struct Action {
    Kind kind;
    std::string arg;
    int id = 0;
    std::string value;
};

struct Session {
    std::deque<Action> actions;
    std::string error;   // set: the windows close with Cancel
    std::string pngDir;  // set: pictures of the tabs and dialogs go there
    std::string sheetName;
    std::set<HWND> pictured;
    int dialogs = 0;
    bool opened = false;            // the settings the sheet opened with were read
    std::vector<BYTE> openedWith;   // as its DEVMODE; empty: not found
};
Session g_session;
_MCB *g_mcb = nullptr;

std::string Utf8(const WCHAR *s) { return plat::to_utf8(s); }

std::string ClassOf(HWND w) {
    WCHAR cls[128] = {};
    GetClassNameW(w, cls, 128);
    return Utf8(cls);
}

// The UI core's own tab strip: a tab by its title, the tab count and the
// selected tab.
constexpr UINT kStripFindText = WM_USER + 4, kStripCount = WM_USER + 6, kStripSelection = WM_USER + 7;

bool IsSheet(HWND w) { return SendMessageW(w, PSM_GETTABCONTROL, 0, 0) != 0; }

std::vector<std::string> TabTitles(HWND sheet) {
    HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    std::vector<std::string> out;
    for (LRESULT i = 0, n = SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0); i < n; ++i) {
        WCHAR text[128] = {};
        TCITEMW item{TCIF_TEXT, 0, 0, text, 128, -1, 0};
        SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        out.push_back(Utf8(text));
    }
    return out;
}

// The window the actions work on: the sheet's current page, or the dialog.
HWND Target(HWND modal) {
    if (!IsSheet(modal))
        return modal;
    int tab = SheetCurrentTab(modal);
    std::vector<HWND> pages = SheetPages(modal);
    return tab >= 0 && static_cast<size_t>(tab) < pages.size() ? pages[static_cast<size_t>(tab)] : nullptr;
}

// A control by id below `parent`, sub-dialog frames included; a visible
// one before a hidden one of the same id.
HWND FindControl(HWND parent, int id, bool visible) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(c) == id && (!visible || IsWindowVisible(c)))
            return c;
        if (HWND inner = FindControl(c, id, visible))
            return inner;
    }
    return nullptr;
}
HWND FindControl(HWND parent, int id) {
    HWND c = FindControl(parent, id, true);
    return c ? c : FindControl(parent, id, false);
}

bool ParseInt(const std::string &s, int &out) {
    if (s.empty())
        return false;
    char *end = nullptr;
    long v = strtol(s.c_str(), &end, 10);
    if (*end || v < -1000000 || v > 1000000)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Another tab of the sheet, or of a tab control in a dialog.
bool ShowTab(HWND modal, const std::string &which, std::string &error) {
    int index = -1;
    if (IsSheet(modal)) {
        std::vector<std::string> titles = TabTitles(modal);
        if (!ParseInt(which, index))
            for (size_t i = 0; i < titles.size(); ++i)
                if (plat::wicmp(plat::to_u16(titles[i]).c_str(), plat::to_u16(which).c_str()) == 0)
                    index = static_cast<int>(i);
        if (index < 0 || static_cast<size_t>(index) >= titles.size()) {
            error = "no tab \"" + which + "\"";
            return false;
        }
        if (!SheetSelectTab(modal, index)) {
            error = "the page shown keeps tab \"" + which + "\" from showing";
            return false;
        }
        return true;
    }
    for (HWND c = GetWindow(modal, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (ClassOf(c) == "SysTabControl32" && ParseInt(which, index) && SelectTab(c, index))
            return true;
        // The engine's own tab strip answers the arrow keys as a user's.
        const std::string cls = ClassOf(c);
        const bool strip = cls.size() > 11 && cls.compare(cls.size() - 11, 11, "_TabControl") == 0;
        if (strip && !ParseInt(which, index))
            index = static_cast<int>(
                SendMessageW(c, kStripFindText, 0, reinterpret_cast<LPARAM>(plat::to_u16(which).c_str())));
        if (strip && index >= 0) {
            const LRESULT count = SendMessageW(c, kStripCount, 0, 0);
            SetFocus(c);
            for (LRESULT k = 0; k <= count && SendMessageW(c, kStripSelection, 0, 0) != index; ++k)
                PressKey(VK_RIGHT);
            if (index < count && SendMessageW(c, kStripSelection, 0, 0) == index)
                return true;
        }
    }
    error = "no tab \"" + which + "\" in this dialog";
    return false;
}

bool SetControl(HWND target, const Action &a, std::string &error) {
    HWND c = FindControl(target, a.id);
    const std::string what = "control " + std::to_string(a.id);
    if (!c) {
        error = "no " + what + " here";
        return false;
    }
    if (!IsWindowVisible(c) || !IsWindowEnabled(c)) {
        error = what + " is " + (IsWindowVisible(c) ? "disabled" : "hidden");
        return false;
    }
    const std::string cls = ClassOf(c);
    int n = 0;
    const bool numeric = ParseInt(a.value, n);
    bool ok = false;
    if (cls == "Button") {
        const DWORD type = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_STYLE)) & BS_TYPEMASK;
        const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
        const bool check = radio || type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
                           type == BS_AUTO3STATE;
        if (!check || !numeric || n < 0 || n > 1 || (radio && n == 0)) {
            error = what + (check ? (radio ? " takes 1 (choose another button to clear it)" : " takes 1 or 0")
                                  : " is a push button: use --click");
            return false;
        }
        ok = SendMessageW(c, BM_GETCHECK, 0, 0) == n || Click(c);
    } else if (cls == "ComboBox" || cls == "ListBox") {
        ok = numeric ? SelectIndex(c, n) : SelectText(c, plat::to_u16(a.value));
        if (!ok)
            error = what + " has no entry \"" + a.value + "\"";
    } else if (cls == "Edit") {
        ok = Type(c, plat::to_u16(a.value));
    } else if (cls == "ScrollBar" || cls == "msctls_trackbar32") {
        ok = numeric && Scroll(c, n);
    } else if (cls == "msctls_updown32") {
        ok = numeric;
        for (int k = 0; ok && k < 100000; ++k) {
            const int pos = static_cast<SHORT>(LOWORD(SendMessageW(c, UDM_GETPOS, 0, 0)));
            if (pos == n)
                break;
            ok = Spin(c, pos < n ? 1 : -1) && static_cast<SHORT>(LOWORD(SendMessageW(c, UDM_GETPOS, 0, 0))) != pos;
        }
    } else {
        error = what + " (" + cls + ") takes no value";
        return false;
    }
    if (!ok && error.empty())
        error = what + " does not take \"" + a.value + "\"";
    return ok;
}

// OK or Cancel of a sheet, dialog or message box (which a user cancels
// with its Cancel button, else its No button, else its only one); false
// when a sheet refused the button (it kept its settings from being taken,
// or itself from closing).
bool Close(HWND modal, bool ok) {
    if (IsSheet(modal))
        return SheetPress(modal, ok ? PSBTN_OK : PSBTN_CANCEL) != FALSE;
    if (!ClickItem(modal, ok ? IDOK : IDCANCEL) && !(!ok && CancelMessageBox(modal)))
        EndDialog(modal, ok ? IDOK : IDCANCEL);
    return true;
}

void Dump(HWND modal, HWND target, bool all) {
    if (!all) {
        if (IsSheet(modal)) {
            std::vector<std::string> titles = TabTitles(modal);
            const int tab = SheetCurrentTab(modal);
            printf("--- tab %d \"%s\"\n", tab, tab >= 0 && static_cast<size_t>(tab) < titles.size()
                                                       ? titles[static_cast<size_t>(tab)].c_str()
                                                       : "");
        } else {
            WCHAR caption[128] = {};
            GetWindowTextW(modal, caption, 128);
            printf("--- dialog \"%s\"\n", Utf8(caption).c_str());
        }
    }
    fputs(DumpWindowTree(all ? modal : target, !all).c_str(), stdout);
}

bool Picture(HWND w, const std::string &file, const std::string &what) {
    const std::string path = g_session.pngDir + "/" + file;
    if (!SaveWindowPng(w, path)) {
        g_session.error = "--png: cannot write " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    const SIZE size = RenderedSize(w);
    printf("png: %s %ldx%ld %s\n", path.c_str(), static_cast<long>(size.cx), static_cast<long>(size.cy),
           what.c_str());
    return true;
}

// The pictures of a modal window the first time the script meets it:
// every tab of a sheet, shown in turn, then the first again; a dialog as
// it opened.
void Pictures(HWND modal) {
    if (g_session.pngDir.empty() || !g_session.pictured.insert(modal).second)
        return;
    if (!IsSheet(modal)) {
        WCHAR caption[128] = {};
        GetWindowTextW(modal, caption, 128);
        Picture(modal, "dialog-" + std::to_string(g_session.dialogs++) + ".png",
                "dialog \"" + Utf8(caption) + "\"");
        return;
    }
    const std::vector<std::string> titles = TabTitles(modal);
    const int shown = SheetCurrentTab(modal);
    for (size_t i = 0; i < titles.size(); ++i)
        if (!SheetSelectTab(modal, static_cast<int>(i)) ||
            !Picture(modal, g_session.sheetName + "-" + std::to_string(i) + ".png", "tab \"" + titles[i] + "\""))
            break;
    SheetSelectTab(modal, shown < 0 ? 0 : shown);
}

// The settings a document sheet shows before the first action, as the
// DEVMODE it would return: what the printer's or the given DEVMODE became
// in the sheet, and what its pages set as they opened.  The changes
// listed are the ones made after that.  The sheet keeps the settings of
// its pages in the page state that the add-on pages read too.
void NoteOpenedWith(HWND modal) {
    if (g_session.opened || !IsSheet(modal))
        return;
    g_session.opened = true;
    HANDLE h = GetPropW(modal, u"TV_UI_PS");
    auto *state = h ? static_cast<_PAGESTATE *>(GlobalLock(h)) : nullptr;
    if (state && state->dwMagic == PAGESTATE_MAGIC && state->cbSettings == g_mcb->iCompleteDevmodeSize &&
        g_mcb->ModelUICBtoDM) {
        std::vector<BYTE> block(PageStateCurrent(state), PageStateCurrent(state) + state->cbSettings);
        g_mcb->ModelUICBtoDM(g_mcb, block.data());
        g_session.openedWith.assign(block.begin(), block.begin() + g_mcb->iDevmodeSize);
    }
    if (h)
        GlobalUnlock(h);
}

// One step of the script: the next action, taken by the modal window of
// the moment, so that after a window closes the actions go to the one it
// leaves.  A click that opens a dialog runs the dialog's loop inside,
// which takes the next step; one is always queued for it.
void Step(HWND modal) {
    NoteOpenedWith(modal);
    Pictures(modal);
    if (!g_session.error.empty()) {
        Close(modal, false);
        return;
    }
    if (g_session.actions.empty()) {
        // Only pictures were asked for: the sheet closes as Cancel closes
        // it.
        if (!g_session.pngDir.empty())
            Close(modal, false);
        return;
    }
    if (ScriptPending() == 0)
        ScriptPush(Step);
    const Action a = g_session.actions.front();
    g_session.actions.pop_front();
    const bool sheet = IsSheet(modal);
    HWND target = Target(modal);
    std::string error;
    switch (a.kind) {
    case Kind::Tab: ShowTab(modal, a.value, error); break;
    case Kind::Set: SetControl(target, a, error); break;
    case Kind::Click:
        if (HWND c = FindControl(target, a.id); !c)
            error = "no control " + std::to_string(a.id) + " here";
        else if (!Click(c))
            error = "control " + std::to_string(a.id) + " is hidden or disabled";
        break;
    case Kind::Dump:
    case Kind::DumpAll: Dump(modal, target, a.kind == Kind::DumpAll); break;
    case Kind::Ok:
    case Kind::Cancel:
        if (!Close(modal, a.kind == Kind::Ok))
            error = a.kind == Kind::Ok ? "the sheet did not take the settings" : "the sheet did not close";
        break;
    case Kind::Apply:
    case Kind::Help:
        if (!sheet)
            error = "a dialog has no " + a.arg + " button";
        else if (!SheetPress(modal, a.kind == Kind::Apply ? PSBTN_APPLYNOW : PSBTN_HELP))
            error = "the sheet did not take the settings";
        break;
    }
    if (!error.empty()) {
        g_session.error = a.arg + ": " + error;
        Close(modal, false);
    }
}

// ---- The settings ----

// Prints the fields of an area that differ; bytes past the model's own
// area belong to the add-ons.
int PrintChanges(ov910tools::FieldArea area, const BYTE *before, const BYTE *after, DWORD size) {
    int changed = 0;
    DWORD own = 0;
    for (const ov910tools::SettingField &f : ov910tools::SettingFields()) {
        if (f.area != area)
            continue;
        own = static_cast<DWORD>(f.offset + f.size);
        if (own > size || std::memcmp(before + f.offset, after + f.offset, f.size) == 0)
            continue;
        printf("  %s: %s -> %s\n", f.name.c_str(), ov910tools::ShowSetting(f, before + f.offset).c_str(),
               ov910tools::ShowSetting(f, after + f.offset).c_str());
        ++changed;
    }
    for (DWORD i = own; i < size; ++i)
        if (before[i] != after[i]) {
            printf("  add-on area: bytes from %u changed\n", static_cast<unsigned>(i));
            ++changed;
            break;
        }
    return changed;
}

// Whether bytes hold a DEVMODE as long as it says it is.
bool IsDevmode(const std::vector<BYTE> &bytes) {
    DEVMODEW head{};
    if (bytes.size() < offsetof(DEVMODEW, dmFields))
        return false;
    std::memcpy(&head, bytes.data(), std::min(bytes.size(), sizeof head));
    return head.dmSize >= offsetof(DEVMODEW, dmFields) && DWORD(head.dmSize) + head.dmDriverExtra <= bytes.size();
}

// A DEVMODE file: at most the largest DEVMODE there can be.
bool ReadFile(const std::string &path, std::vector<BYTE> &out) {
    std::string bytes;
    if (!plat::store::ReadWholeFile(path, bytes, 2 * 0x10000))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// The trays fitted: the device sheet keeps them as printer data of their
// own beside the printer-sticky settings; the sheet's field shows them,
// its default when none are stored.
LONG TraysFitted(HANDLE printer, LONG none) {
    DWORD value = 0, type = 0, needed = 0;
    if (GetPrinterDataW(printer, u"TrayConfiguration", &type, reinterpret_cast<BYTE *>(&value), sizeof value,
                        &needed) != ERROR_SUCCESS ||
        type != REG_DWORD || needed != sizeof value)
        return none;
    return static_cast<LONG>(value);
}

// The printer interface library knows only the printer's own model: the
// sheets of a model variant open straight through its UI core.
LONG VariantDocumentSheets(PROPSHEETUI_INFO *info, LPARAM l) {
    return g_mcb->lpUIFuncTable->DrvDocumentPropertySheets(g_mcb, info, l);
}
LONG VariantDeviceSheets(PROPSHEETUI_INFO *info, LPARAM l) {
    return g_mcb->lpUIFuncTable->DrvDevicePropertySheets(g_mcb, info, l);
}

int Fail(const std::string &what) {
    fprintf(stderr, "ov910-properties: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::string printerName = "Tavik OV 910", devmodeFile, saveFile;
    bool device = false;
    const fontmgr::FONTMGRDATA *fontData = nullptr;
    bool fonts = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string &out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        // An action keeps its words for the messages that name it.
        auto action = [&](Kind kind, bool takesValue) {
            Action a{kind, arg, 0, {}};
            if (takesValue && !value(a.value))
                return false;
            if (takesValue)
                a.arg += " " + a.value;
            if (kind == Kind::Set || kind == Kind::Click) {
                const size_t eq = kind == Kind::Set ? a.value.find('=') : a.value.size();
                if (eq == std::string::npos || !ParseInt(a.value.substr(0, eq), a.id))
                    return false;
                a.value = kind == Kind::Set ? a.value.substr(eq + 1) : std::string();
            }
            g_session.actions.push_back(a);
            return true;
        };
        std::string v;
        if (arg == "--help") {
            usage(stdout);
            return 0;
        }
        if (arg == "--device") device = true;
        else if (arg == "--fonts" || arg == "--font-tree") {
            if (fonts)
                return usage(stderr);
            fonts = true;
            fontData = arg == "--font-tree" ? &fontmgr::TreeFontData : nullptr;
        }
        else if (arg == "--printer" && value(printerName)) continue;
        else if (arg == "--devmode" && value(devmodeFile)) continue;
        else if (arg == "--save" && value(saveFile)) continue;
        else if (arg == "--png" && value(g_session.pngDir)) continue;
        else if (arg == "--root" && value(v)) setenv("OV910_STATE_ROOT", v.c_str(), 1);
        else if (arg == "--tab" ? action(Kind::Tab, true)
                 : arg == "--set" ? action(Kind::Set, true)
                 : arg == "--click" ? action(Kind::Click, true)
                 : arg == "--dump" ? action(Kind::Dump, false)
                 : arg == "--dump-all" ? action(Kind::DumpAll, false)
                 : arg == "--ok" ? action(Kind::Ok, false)
                 : arg == "--apply" ? action(Kind::Apply, false)
                 : arg == "--cancel" ? action(Kind::Cancel, false)
                 : arg == "--help-button" ? action(Kind::Help, false)
                 : false)
            continue;
        else return usage(stderr);
    }
    if (device && (!devmodeFile.empty() || !saveFile.empty()))
        return usage(stderr);
    if (plat::store::StateRoot().empty())
        return Fail("no state root");
    g_session.sheetName = device ? "device" : "document";
    if (!g_session.pngDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(g_session.pngDir, error);
        if (error || !std::filesystem::is_directory(g_session.pngDir))
            return Fail("cannot make the folder " + g_session.pngDir);
    }

    const std::u16string name = plat::to_u16(printerName);
    plat::spooler::PrinterDefinition def;
    if (!plat::spooler::GetPrinterDefinition(name, def))
        return Fail("no printer \"" + printerName + "\" in " + plat::store::StateRoot());
    struct Opened {
        HANDLE printer = nullptr;
        HMODULE common = nullptr, driver = nullptr;
        _MCB *variant = nullptr;  // a model of our own, not cached
        ~Opened() {
            if (variant)
                FreeModelControlBlock(variant);
            if (printer)
                ClosePrinter(printer);
            if (common)
                FreeLibrary(common);
            if (driver)
                FreeLibrary(driver);
            FreeModelControlBlocks();
        }
    } opened;
    HANDLE &printer = opened.printer;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    const bool administrator = OpenPrinterW(name.c_str(), &printer, &all);
    if (!administrator && !OpenPrinterW(name.c_str(), &printer, nullptr))
        return Fail("cannot open \"" + printerName + "\" (error " + std::to_string(GetLastError()) + ")");

    ModelSetEnv(ModelUserEnv());
    const std::u16string folder = plat::to_u16(def.driver_folder + "/");
    ModelUserEnvSetDirectory(folder.c_str());
    g_mcb = fonts ? (opened.variant = fontmgr::CreateFontManagerModel(name.c_str(), printer, fontData))
                  : GetModelDataControlBlock(name.c_str(), nullptr, printer);
    if (!g_mcb || !g_mcb->lpUIFuncTable)
        return Fail("the driver in " + def.driver_folder + " gives no model for \"" + printerName + "\" (error " +
                    std::to_string(GetLastError()) + ")");
    HMODULE common = opened.common = LoadLibraryW(u"COMPSTUI.DLL");
    auto run = common ? reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(GetProcAddress(common, "CommonPropertySheetUIW"))
                      : nullptr;
    if (!run)
        return Fail("no common property-sheet UI (COMPSTUI.DLL)");
    // The sheets open as the spooler opens them: through the printer
    // interface library, whose strings name the texts of the lists.
    const std::u16string library = folder + u"R38eNU.DLL";
    HMODULE driver = opened.driver = LoadLibraryW(library.c_str());
    auto sheets = driver ? reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(
                               driver, device ? "DrvDevicePropertySheets" : "DrvDocumentPropertySheets"))
                         : nullptr;
    if (sheets && opened.variant) {
        sheets = device ? &VariantDeviceSheets : &VariantDocumentSheets;
        // The variant was made in this process, but its sheets' texts are
        // the driver library's.
        opened.variant->hDriverDLL = driver;
    }
    if (!sheets)
        return Fail("no printer interface library in " + def.driver_folder);

    const DWORD dmSize = g_mcb->iDevmodeSize;
    std::vector<BYTE> in(g_mcb->lpDefaultDevmode, g_mcb->lpDefaultDevmode + dmSize), out(dmSize, 0);
    std::vector<BYTE> before(g_mcb->iCompleteDevmodeSize, 0), after(before.size(), 0);
    // The sheet opens with the given DEVMODE, else the printer's own when
    // it is whole, else the model's.
    std::vector<BYTE> file = def.devmode;
    if (std::error_code error; !devmodeFile.empty() && std::filesystem::is_directory(devmodeFile, error)) {
        fprintf(stderr, "ov910-properties: --devmode %s is a folder, not a file\n", devmodeFile.c_str());
        return 2;
    }
    if (!devmodeFile.empty() && !ReadFile(devmodeFile, file))
        return Fail("cannot read " + devmodeFile);
    if (IsDevmode(file)) {
        in = file;
        in.resize(std::max<size_t>(in.size(), dmSize), 0);
    } else if (!devmodeFile.empty()) {
        return Fail(devmodeFile + " holds no DEVMODE");
    }
    if (device && g_mcb->lpUIFuncTable->GetFullDeviceMode(g_mcb, printer, before.data(), nullptr, nullptr) != 1)
        return Fail("cannot read the printer's settings (error " + std::to_string(GetLastError()) + ")");
    const LONG noTrays =
        reinterpret_cast<const SS_AREA *>(g_mcb->lpDefaultDevmode + g_mcb->iSaveDevmodeSize)->SysPaperTrayLSB;
    const LONG traysBefore = TraysFitted(printer, noTrays);

    ScriptPush(Step);
    // What the actions leave open ends as Cancel ends it, message boxes
    // too.
    ScriptCancelMessageBoxes(true);
    DWORD result = CPSUI_CANCEL;
    LONG ran;
    if (device) {
        DEVICEPROPERTYHEADER h{sizeof h, administrator ? WORD(0) : DPS_NOPERMISSION, printer,
                               const_cast<LPWSTR>(name.c_str())};
        ran = run(nullptr, sheets, reinterpret_cast<LPARAM>(&h), &result);
    } else {
        DOCUMENTPROPERTYHEADER h{sizeof h, 0, printer, const_cast<LPWSTR>(name.c_str()),
                                 reinterpret_cast<DEVMODEW *>(in.data()), reinterpret_cast<DEVMODEW *>(out.data()),
                                 dmSize, DM_PROMPT | DM_MODIFY | DM_COPY};
        ran = run(nullptr, sheets, reinterpret_cast<LPARAM>(&h), &result);
    }
    for (const std::string &line : ScriptLog())
        printf("note: %s\n", line.c_str());
    ScriptReset();
    if (ran <= 0)
        return Fail("the sheet did not open (error " + std::to_string(GetLastError()) + ")");
    if (!g_session.error.empty())
        return Fail(g_session.error);
    printf("result: %s\n", result == DWORD(CPSUI_OK) ? "OK" : "Cancel");

    int changed = 0;
    if (device) {
        if (g_mcb->lpUIFuncTable->GetFullDeviceMode(g_mcb, printer, after.data(), nullptr, nullptr) != 1)
            return Fail("cannot read the printer's settings back (error " + std::to_string(GetLastError()) + ")");
        printf("printer settings:\n");
        const DWORD ps = g_mcb->iDevmodeSize, size = g_mcb->iSaveDevmodeSize - g_mcb->iDevmodeSize;
        changed = PrintChanges(ov910tools::FieldArea::Sticky, before.data() + ps, after.data() + ps, size);
        if (const LONG trays = TraysFitted(printer, noTrays); trays != traysBefore) {
            printf("  SysPaperTrayLSB: %ld -> %ld\n", static_cast<long>(traysBefore), static_cast<long>(trays));
            ++changed;
        }
    } else {
        printf("document settings:\n");
        const BYTE *openedWith = g_session.openedWith.empty() ? in.data() : g_session.openedWith.data();
        if (result == DWORD(CPSUI_OK))
            changed = PrintChanges(ov910tools::FieldArea::Devmode, openedWith, out.data(), dmSize);
        if (!saveFile.empty() && result == DWORD(CPSUI_OK)) {
            std::ofstream file(saveFile, std::ios::binary);
            if (!file.write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size())))
                return Fail("cannot write " + saveFile);
        }
    }
    if (changed == 0)
        printf("  (none changed)\n");
    return 0;
}
