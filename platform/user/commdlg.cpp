// The save-file common dialog: a caption, an edit for the file name, OK
// and Cancel, run as a modal dialog from a template made here.

#include <cstring>
#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/commdlg.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/store.h"

namespace {

thread_local DWORD t_error = 0;

// A DLGTEMPLATE with its items, words as the format lays them out.
class Template {
public:
    Template(DWORD style, const char16_t *title, WORD cx, WORD cy) {
        dword(style);
        dword(0);
        count_ = words_.size();
        words_.push_back(0);  // items, counted below
        for (WORD v : {WORD{0}, WORD{0}, cx, cy, WORD{0}, WORD{0}}) words_.push_back(v);  // x y cx cy menu class
        text(title);
    }
    void item(DWORD style, WORD x, WORD y, WORD cx, WORD cy, WORD id, WORD cls, const char16_t *title) {
        if (words_.size() % 2) words_.push_back(0);  // DWORD aligned
        dword(style | WS_CHILD | WS_VISIBLE);
        dword(0);
        for (WORD v : {x, y, cx, cy, id, WORD{0xFFFF}, cls}) words_.push_back(v);
        text(title);
        words_.push_back(0);  // no creation data
        ++words_[count_];
    }
    const void *data() const { return words_.data(); }

private:
    void dword(DWORD v) {
        words_.push_back(static_cast<WORD>(v));
        words_.push_back(static_cast<WORD>(v >> 16));
    }
    void text(const char16_t *s) {
        for (; s && *s; ++s) words_.push_back(*s);
        words_.push_back(0);
    }
    std::vector<WORD> words_;
    size_t count_ = 0;
};

constexpr WORD kButton = 0x0080, kEdit = 0x0081;

struct State {
    OPENFILENAMEW *ofn;
    std::u16string chosen;
};

INT_PTR Proc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto *st = reinterpret_cast<State *>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        st = reinterpret_cast<State *>(lParam);
        if (st->ofn->lpstrFile) SetDlgItemTextW(dlg, IDC_FILE_NAME_EDIT, st->ofn->lpstrFile);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        if (LOWORD(wParam) == IDOK) {
            WCHAR buf[1024] = {};
            GetDlgItemTextW(dlg, IDC_FILE_NAME_EDIT, buf, 1024);
            std::u16string name = buf;
            if (name.empty()) return TRUE;
            size_t slash = name.find_last_of(u"\\/");
            size_t dot = name.find_last_of(u'.');
            if (st->ofn->lpstrDefExt && st->ofn->lpstrDefExt[0] && (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)))
                name += u"." + std::u16string(st->ofn->lpstrDefExt);
            if ((st->ofn->Flags & OFN_OVERWRITEPROMPT) && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
                std::u16string text = name + u" already exists.\nDo you want to replace it?";
                if (MessageBoxW(dlg, text.c_str(), st->ofn->lpstrTitle ? st->ofn->lpstrTitle : u"Save As",
                                MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
                    return TRUE;
            }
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

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) {
    t_error = 0;
    if (!ofn || ofn->lStructSize < sizeof(OPENFILENAMEW) || !ofn->lpstrFile || ofn->nMaxFile == 0) {
        t_error = ofn && ofn->lStructSize < sizeof(OPENFILENAMEW) ? CDERR_STRUCTSIZE : CDERR_INITIALIZATION;
        return FALSE;
    }
    Template t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, ofn->lpstrTitle ? ofn->lpstrTitle : u"Save As", 220,
               60);
    t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 10, 204, 14, IDC_FILE_NAME_EDIT, kEdit, u"");
    t.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 104, 36, 50, 14, IDOK, kButton, u"OK");
    t.item(BS_PUSHBUTTON | WS_TABSTOP, 162, 36, 50, 14, IDCANCEL, kButton, u"Cancel");
    State st{ofn, {}};
    INT_PTR r = DialogBoxIndirectParamW(nullptr, t.data(), ofn->hwndOwner, Proc, reinterpret_cast<LPARAM>(&st));
    if (r != IDOK) {
        if (r == -1) t_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    if (st.chosen.size() + 1 > ofn->nMaxFile) {
        t_error = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    plat::wcopy(ofn->lpstrFile, ofn->nMaxFile, st.chosen.c_str());
    size_t slash = st.chosen.find_last_of(u"\\/");
    size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    ofn->nFileOffset = static_cast<WORD>(start);
    size_t dot = st.chosen.find_last_of(u'.');
    ofn->nFileExtension = static_cast<WORD>(dot == std::u16string::npos || dot < start ? 0 : dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) plat::wcopy(ofn->lpstrFileTitle, ofn->nMaxFileTitle, st.chosen.c_str() + start);
    return TRUE;
}

DWORD CommDlgExtendedError() { return t_error; }

}  // extern "C"
