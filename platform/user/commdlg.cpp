// The common dialogs: saving or opening a file (an edit for the file
// name, the filter's file types), choosing a colour (edits for red, green
// and blue) and a font (face, size, bold, italic), each with OK and
// Cancel, run as modal dialogs from templates made here.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/commdlg.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/store.h"

namespace {

// Runs the file, colour and font dialogs along one path: an exported function checks the caller's
// structure, builds a dialog template in memory and runs it modally, passing a state object that
// lives on its own stack. The dialog procedure keeps that pointer in DWLP_USER, fills the controls
// from it and validates them at OK, leaving the dialog open when the input won't do. Results
// gather in locals and reach the caller's structure after IDOK, apart from the chosen filter row,
// which is stored at once. Each dialog first zeroes this per-thread code, so it must be read on
// the same thread before another dialog runs.
thread_local DWORD t_error = 0;
}  // namespace

// The print dialog's source leaves its codes here too (internal.h).
namespace usr {
// The code itself is hidden in an unnamed namespace, so other sources reach it through this
// setter; CommDlgExtendedError then returns it on the same thread.
void set_commdlg_error(DWORD code) { t_error = code; }
}  // namespace usr

namespace {

// A DLGTEMPLATE with its items, words as the format lays them out.
class Template {
public:
    // Writes the header: two DWORDs, then the item count at word 4, whose index is kept so that
    // item() can raise it. An index survives the vector's reallocation where a pointer would not.
    // A style with DS_SETFONT would need font words after the title, which are not written here.
    Template(DWORD style, const char16_t *title, WORD cx, WORD cy) {
        dword(style);
        dword(0);
        count_ = words_.size();
        words_.push_back(0);  // items, counted below
        for (WORD v : {WORD{0}, WORD{0}, cx, cy, WORD{0}, WORD{0}}) words_.push_back(v);  // x y cx cy menu class
        text(title);
    }
    void item(DWORD style, WORD x, WORD y, WORD cx, WORD cy, WORD id, WORD cls, const char16_t *title) {
        // The format starts each item on a DWORD boundary. The header takes 11 words before its
        // title: "Save As" with its terminator makes 19, so one word of padding follows, while
        // "Font" makes 16 and needs none.
        if (words_.size() % 2) words_.push_back(0);  // DWORD aligned
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        // 0xFFFF says that the class follows as an atom and not as a name.
        for (WORD v : {x, y, cx, cy, id, WORD{0xFFFF}, cls}) words_.push_back(v);
        text(title);
        words_.push_back(0);  // no creation data
        ++words_[count_];
    }
    // The pointer holds only until the next item() call, which may reallocate the words, and no
    // longer than the Template itself.
    const void *data() const { return words_.data(); }

private:
    // Low word first, which is how a little-endian DWORD lies in memory.
    void dword(DWORD v) {
        words_.push_back(static_cast<WORD>(v));
        words_.push_back(static_cast<WORD>(v >> 16));
    }
    // A null string is written as an empty one, a lone terminator, so the layout stays whole.
    void text(const char16_t *s) {
        for (; s && *s; ++s) words_.push_back(*s);
        words_.push_back(0);
    }
    std::vector<WORD> words_;
    size_t count_ = 0;
};

// The atoms that the dialog template format predefines for these system classes.
constexpr WORD kButton = 0x0080, kEdit = 0x0081, kCombo = 0x0085;

// A number 0 to max typed into an edit; -1 for anything else.
LONG EditNumber(HWND dlg, int id, LONG max) {
    WCHAR buf[16] = {};
    GetDlgItemTextW(dlg, id, buf, 16);
    LONG v = 0;
    if (!buf[0]) return -1;
    for (const WCHAR *p = buf; *p; ++p) {
        // Testing v before each further digit keeps it at most max * 10 + 9, so a long number
        // can't overflow. With max 255, "2561" stops at its last digit, while "256" leaves the
        // loop and is refused by the final comparison.
        if (*p < u'0' || *p > u'9' || v > max) return -1;
        v = v * 10 + (*p - u'0');
    }
    return v <= max ? v : -1;
}

// Both pickers: their initial values set at WM_INITDIALOG by `init`, read
// back at OK by `done` (false keeps the dialog open).
struct Picker {
    std::function<void(HWND)> init;
    std::function<bool(HWND)> done;
};

INT_PTR PickerProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored it, hence the test of p before a command is handled.
    auto *p = reinterpret_cast<Picker *>(GetWindowLongPtrW(dlg, DWLP_USER));
    if (msg == WM_INITDIALOG) {
        // Stored before `init` runs, since setting the edits' texts already sends WM_COMMAND back
        // to this procedure.
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        reinterpret_cast<Picker *>(lParam)->init(dlg);
        return TRUE;
    }
    if (msg == WM_COMMAND && p && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        // Cancel closes without calling `done`, so nothing typed is read or checked.
        if (LOWORD(wParam) == IDCANCEL || p->done(dlg)) EndDialog(dlg, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// One run of the file dialog. It lives on run_file_dialog's stack, which is enough because the
// dialog is modal; `chosen` is filled just before the dialog ends with IDOK.
struct State {
    OPENFILENAMEW *ofn;
    bool save;
    std::u16string chosen;
};

// Both the flag and the pointer must be set; a pointer without OFN_ENABLEHOOK is ignored.
LPOFNHOOKPROC hook_of(const OPENFILENAMEW *ofn) {
    return (ofn->Flags & OFN_ENABLEHOOK) && ofn->lpfnHook ? reinterpret_cast<LPOFNHOOKPROC>(ofn->lpfnHook) : nullptr;
}

// The descriptions of the filter's pairs, which end with an empty one.
std::vector<std::u16string> filter_names(const WCHAR *filter) {
    std::vector<std::u16string> out;
    // Each turn takes a description and steps over its pattern: "Text\0*.txt\0All\0*.*\0\0" gives
    // "Text" and "All". A null filter gives an empty list, and at most 64 descriptions are taken.
    for (const WCHAR *p = filter; p && *p && out.size() < 64;) {
        std::u16string name(p, plat::wnlen(p, 1024));
        p += name.size() + 1;
        out.push_back(name);
        if (!*p) break;
        p += plat::wnlen(p, 1024) + 1;
    }
    return out;
}

INT_PTR Proc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto *st = reinterpret_cast<State *>(GetWindowLongPtrW(dlg, DWLP_USER));
    // The hook sees commands and destruction first, and a nonzero answer keeps the message from
    // the code below. WM_INITDIALOG is left out, because the hook gets it further down with the
    // caller's structure as its parameter.
    if (st && (msg == WM_COMMAND || msg == WM_DESTROY))
        if (LPOFNHOOKPROC hook = hook_of(st->ofn))
            if (hook(dlg, msg, wParam, lParam)) return TRUE;
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        st = reinterpret_cast<State *>(lParam);
        if (st->ofn->lpstrFile) SetDlgItemTextW(dlg, IDC_FILE_NAME_EDIT, st->ofn->lpstrFile);
        HWND types = GetDlgItem(dlg, IDC_FILE_TYPE_COMBO);
        for (const std::u16string &name : filter_names(st->ofn->lpstrFilter))
            SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        // nFilterIndex counts from 1 and the combo from 0, so 3 selects row 2. A 0 falls back to
        // the first row.
        SendMessageW(types, CB_SETCURSEL, st->ofn->nFilterIndex ? st->ofn->nFilterIndex - 1 : 0, 0);
        // Called after the controls are filled, so the hook can read or replace their contents.
        // Its answer is not used here.
        if (LPOFNHOOKPROC hook = hook_of(st->ofn)) hook(dlg, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(st->ofn));
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_FILE_TYPE_COMBO && HIWORD(wParam) == CBN_SELCHANGE) {
            LRESULT sel = SendDlgItemMessageW(dlg, IDC_FILE_TYPE_COMBO, CB_GETCURSEL, 0, 0);
            if (sel >= 0) st->ofn->nFilterIndex = static_cast<DWORD>(sel) + 1;
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        if (LOWORD(wParam) == IDOK) {
            WCHAR buf[1024] = {};
            GetDlgItemTextW(dlg, IDC_FILE_NAME_EDIT, buf, 1024);
            std::u16string name = buf;
            // An empty name leaves the dialog open.
            if (name.empty()) return TRUE;
            size_t slash = name.find_last_of(u"\\/");
            size_t dot = name.find_last_of(u'.');
            // A dot counts as an extension only in the last path component: "dir.v1\report" has
            // its dot before the slash and still gets the default extension, while "report.txt"
            // keeps its own.
            if (st->ofn->lpstrDefExt && st->ofn->lpstrDefExt[0] && (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)))
                name += u"." + std::u16string(st->ofn->lpstrDefExt);
            // Tested after the extension is added, so both questions below concern the name that
            // will be returned.
            const bool exists = GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
            if (!st->save && (st->ofn->Flags & OFN_FILEMUSTEXIST) && !exists) {
                std::u16string text = name + u"\nFile not found.";
                MessageBoxW(dlg, text.c_str(), st->ofn->lpstrTitle ? st->ofn->lpstrTitle : u"Open",
                            MB_OK | MB_ICONEXCLAMATION);
                return TRUE;
            }
            if (st->save && (st->ofn->Flags & OFN_OVERWRITEPROMPT) && exists) {
                std::u16string text = name + u" already exists.\nDo you want to replace it?";
                if (MessageBoxW(dlg, text.c_str(), st->ofn->lpstrTitle ? st->ofn->lpstrTitle : u"Save As",
                                MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
                    return TRUE;
            }
            // Kept here and not copied to lpstrFile yet, because its length is checked against the
            // caller's buffer after the dialog has closed.
            st->chosen = name;
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

}  // namespace

extern "C" {

static BOOL run_file_dialog(LPOPENFILENAMEW ofn, bool save) {
    t_error = 0;
    // The file buffer is required even for opening, since the result is returned in it. A short
    // structure gets its own error code; a null pointer or missing buffer gives
    // CDERR_INITIALIZATION.
    if (!ofn || ofn->lStructSize < sizeof(OPENFILENAMEW) || !ofn->lpstrFile || ofn->nMaxFile == 0) {
        t_error = ofn && ofn->lStructSize < sizeof(OPENFILENAMEW) ? CDERR_STRUCTSIZE : CDERR_INITIALIZATION;
        return FALSE;
    }
    Template t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
               ofn->lpstrTitle ? ofn->lpstrTitle : save ? u"Save As" : u"Open", 220, 80);
    t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 10, 204, 14, IDC_FILE_NAME_EDIT, kEdit, u"");
    t.item(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 8, 30, 204, 80, IDC_FILE_TYPE_COMBO, kCombo, u"");
    t.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 104, 56, 50, 14, IDOK, kButton, u"OK");
    t.item(BS_PUSHBUTTON | WS_TABSTOP, 162, 56, 50, 14, IDCANCEL, kButton, u"Cancel");
    State st{ofn, save, {}};
    INT_PTR r = DialogBoxIndirectParamW(nullptr, t.data(), ofn->hwndOwner, Proc, reinterpret_cast<LPARAM>(&st));
    if (r != IDOK) {
        // Only -1, a dialog that could not be created, sets an error. Cancel leaves the code at 0,
        // which lets the caller tell the two apart.
        if (r == -1) t_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    // The extra 1 is the terminator. On this failure the caller's buffer is left as it was.
    if (st.chosen.size() + 1 > ofn->nMaxFile) {
        t_error = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    plat::wcopy(ofn->lpstrFile, ofn->nMaxFile, st.chosen.c_str());
    size_t slash = st.chosen.find_last_of(u"\\/");
    size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    ofn->nFileOffset = static_cast<WORD>(start);
    size_t dot = st.chosen.find_last_of(u'.');
    // Offsets count characters from the start of the path. "C:\docs\a.txt" gives file offset 8 and
    // extension offset 10; without a dot in the file name the extension offset is 0.
    ofn->nFileExtension = static_cast<WORD>(dot == std::u16string::npos || dot < start ? 0 : dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) plat::wcopy(ofn->lpstrFileTitle, ofn->nMaxFileTitle, st.chosen.c_str() + start);
    return TRUE;
}

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return run_file_dialog(ofn, true); }

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return run_file_dialog(ofn, false); }

BOOL ChooseColorW(CHOOSECOLORW *cc) {
    t_error = 0;
    if (!cc || cc->lStructSize < sizeof(CHOOSECOLORW)) {
        t_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    Template t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, u"Farve", 180, 60);
    const int ids[3] = {IDC_COLOR_RED, IDC_COLOR_GREEN, IDC_COLOR_BLUE};
    for (int i = 0; i < 3; ++i)
        t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, static_cast<WORD>(8 + 56 * i), 10, 48, 14,
               static_cast<WORD>(ids[i]), kEdit, u"");
    t.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 64, 36, 50, 14, IDOK, kButton, u"OK");
    t.item(BS_PUSHBUTTON | WS_TABSTOP, 122, 36, 50, 14, IDCANCEL, kButton, u"Cancel");
    COLORREF chosen = 0;
    // The lambdas capture locals by reference, which holds because the dialog ends before this
    // function returns.
    Picker picker{[&](HWND dlg) {
                      const COLORREF c = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : 0;
                      // A COLORREF keeps red in its lowest byte, so shifts of 0, 8 and 16 follow
                      // the order of `ids`: 0x00408020 shows as 32, 128 and 64.
                      for (int i = 0; i < 3; ++i) SetDlgItemInt(dlg, ids[i], (c >> (8 * i)) & 0xFF, FALSE);
                  },
                  [&](HWND dlg) {
                      LONG v[3];
                      for (int i = 0; i < 3; ++i)
                          if ((v[i] = EditNumber(dlg, ids[i], 255)) < 0) return false;
                      chosen = RGB(static_cast<BYTE>(v[0]), static_cast<BYTE>(v[1]), static_cast<BYTE>(v[2]));
                      return true;
                  }};
    if (DialogBoxIndirectParamW(nullptr, t.data(), cc->hwndOwner, PickerProc, reinterpret_cast<LPARAM>(&picker)) !=
        IDOK)
        return FALSE;
    cc->rgbResult = chosen;
    return TRUE;
}

BOOL ChooseFontW(CHOOSEFONTW *cf) {
    t_error = 0;
    if (!cf || cf->lStructSize < sizeof(CHOOSEFONTW) || !cf->lpLogFont) {
        t_error = cf && cf->lStructSize < sizeof(CHOOSEFONTW) ? CDERR_STRUCTSIZE : CDERR_INITIALIZATION;
        return FALSE;
    }
    Template t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, u"Font", 220, 76);
    t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 10, 140, 14, IDC_FONT_FACE, kEdit, u"");
    t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 156, 10, 56, 14, IDC_FONT_SIZE, kEdit, u"");
    t.item(BS_AUTOCHECKBOX | WS_TABSTOP, 8, 32, 60, 12, IDC_FONT_BOLD, kButton, u"Fed");
    t.item(BS_AUTOCHECKBOX | WS_TABSTOP, 76, 32, 60, 12, IDC_FONT_ITALIC, kButton, u"Kursiv");
    t.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 104, 54, 50, 14, IDOK, kButton, u"OK");
    t.item(BS_PUSHBUTTON | WS_TABSTOP, 162, 54, 50, 14, IDCANCEL, kButton, u"Cancel");
    // Point sizes are converted at the given device's vertical resolution; without a usable device
    // context 96 is assumed.
    const int dpi = cf->hDC && GetDeviceCaps(cf->hDC, LOGPIXELSY) > 0 ? GetDeviceCaps(cf->hDC, LOGPIXELSY) : 96;
    // Starting from a copy keeps the fields that the dialog doesn't show, such as the character
    // set.
    LOGFONTW chosen = *cf->lpLogFont;
    LONG points = 0;
    Picker picker{[&](HWND dlg) {
                      if (!(cf->Flags & CF_INITTOLOGFONTSTRUCT)) return;
                      const LOGFONTW &lf = *cf->lpLogFont;
                      WCHAR face[LF_FACESIZE] = {};
                      plat::wcopy(face, LF_FACESIZE, lf.lfFaceName);
                      SetDlgItemTextW(dlg, IDC_FONT_FACE, face);
                      // The sign of lfHeight only selects how it is measured, so its magnitude is
                      // converted: -16 at 96 dpi shows as 12 points.
                      SetDlgItemInt(dlg, IDC_FONT_SIZE, static_cast<UINT>(MulDiv(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 72, dpi)), FALSE);
                      CheckDlgButton(dlg, IDC_FONT_BOLD, lf.lfWeight >= 600 ? BST_CHECKED : BST_UNCHECKED);
                      CheckDlgButton(dlg, IDC_FONT_ITALIC, lf.lfItalic ? BST_CHECKED : BST_UNCHECKED);
                  },
                  [&](HWND dlg) {
                      // Larger than LF_FACESIZE, so that an overlong name is seen as such and
                      // refused instead of being cut to fit.
                      WCHAR face[64] = {};
                      GetDlgItemTextW(dlg, IDC_FONT_FACE, face, 64);
                      points = EditNumber(dlg, IDC_FONT_SIZE, 1638);
                      if (!face[0] || plat::wlen(face) >= LF_FACESIZE || points <= 0) return false;
                      plat::wcopy(chosen.lfFaceName, LF_FACESIZE, face);
                      // Negative asks for character height instead of cell height: 12 points at 96
                      // dpi give -16.
                      chosen.lfHeight = -MulDiv(points, dpi, 72);
                      chosen.lfWeight = IsDlgButtonChecked(dlg, IDC_FONT_BOLD) == BST_CHECKED ? 700 : 400;
                      chosen.lfItalic = IsDlgButtonChecked(dlg, IDC_FONT_ITALIC) == BST_CHECKED;
                      return true;
                  }};
    if (DialogBoxIndirectParamW(nullptr, t.data(), cf->hwndOwner, PickerProc, reinterpret_cast<LPARAM>(&picker)) !=
        IDOK)
        return FALSE;
    *cf->lpLogFont = chosen;
    // iPointSize is in tenths of a point, so 12 points are returned as 120.
    cf->iPointSize = points * 10;
    return TRUE;
}

DWORD CommDlgExtendedError() { return t_error; }

}  // extern "C"
