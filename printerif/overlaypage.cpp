// The overlay page of the document sheet: the list of overlay files the
// printer's users keep, the overlay chosen for the job, a new overlay
// made from the next job, and the service jobs that download overlays to
// the printer's storage and delete them there.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "joboptions.h"
#include "macrolist.h"
#include "model_tables.h"
#include "plat/base.h"
#include "plat/commdlg.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/memory.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/user.h"
#include "printerif.h"
#include "uicore/functable.h"
#include "uicore/request.h"
#include "uicore/sheet.h"

namespace printerif {

namespace {

constexpr char16_t kWorkProp[] = u"MacroDataLivesHere";
constexpr char16_t kSheetProp[] = u"TV_PI_PS";
constexpr LONG kMacroNone = 0, kMacroCreate = 1, kMacroRemove = 2, kMacroDownload = 3, kMacroRemoveAll = 4;
constexpr DWORD kLocalDeleteYesNo = 4;
// The list box took the focus (its notification code).
constexpr LONG_PTR kListFocus = 4;
// A stored list larger than this is not an overlay list.
constexpr DWORD kMacroDataMax = 1u << 20;

// The callback ids of NEWMACROINFO fields 21 to 28.
enum Slot { kPage, kSelStatus, kCreateStatus, kLoad, kCreate, kDelete, kDownload, kDeleteAll };

// One overlay list of the page: where its settings are and its box.
struct ListCtl {
    const MACROLIST *info;
    HWND box = nullptr;
    bool shown = false;
};

// The page's working block.  The settings themselves are read from each
// frame's block; the block keeps only what lives beside them.
struct MacroPage {
    bool readOnly = false;
    HANDLE printer = nullptr;
    std::u16string defaultDir;
    std::u16string pending;      // the file the next job is to create
    // Both as the page read them or last stored them: only what its user
    // changed since is stored, over what another sheet stored meanwhile.
    std::u16string storedDir, storedPending;
    std::vector<MacroItem> items;
    std::u16string jobName;      // of the selected overlay
    std::u16string withName, withoutName;   // status formats
    HWND status = nullptr, creationStatus = nullptr, createButton = nullptr;
    std::vector<ListCtl> lists;
    size_t current = 0;
};

// ---- Settings of the frame's block ----

// A 4-byte setting or a path of an area at an offset, NULL outside the
// block.
void *AreaField(const _MCB *mcb, BYTE *block, DWORD area, DWORD offset, size_t bytes) {
    size_t base = 0, end = 0;
    switch (area) {
    case 1: base = 0; end = mcb->iDevmodeSize; break;
    case 2: base = mcb->iDevmodeSize; end = mcb->iSaveDevmodeSize; break;
    case 3: base = mcb->iSaveDevmodeSize; end = mcb->iCompleteDevmodeSize; break;
    default: return nullptr;
    }
    if (!block || offset > end - base || end - base - offset < bytes) return nullptr;
    return block + base + offset;
}

struct ListSettings {
    LONG *id = nullptr;
    LONG *dest = nullptr;
    WCHAR *file = nullptr;
    explicit operator bool() const { return id && dest && file; }
};

ListSettings SettingsOf(const _MCB *mcb, BYTE *block, const MACROLIST &l) {
    ListSettings s;
    s.id = static_cast<LONG *>(AreaField(mcb, block, l.iIdArea, l.iIdOffset, 4));
    s.dest = static_cast<LONG *>(AreaField(mcb, block, l.iDestArea, l.iDestOffset, 4));
    s.file = static_cast<WCHAR *>(AreaField(mcb, block, l.iFileArea, l.iFileOffset, MAX_PATH * sizeof(WCHAR)));
    return s;
}

const NEWMACROINFO *InfoOf(const _MCB *mcb) {
    return mcb && mcb->lpModelData ? static_cast<const NEWMACROINFO *>(mcb->lpModelData->lpNewMacroInfo) : nullptr;
}

std::u16string Text(const WCHAR *field) {
    std::u16string s;
    for (size_t i = 0; i < MAX_PATH && field[i]; ++i) s.push_back(field[i]);
    return s;
}

std::u16string FolderOf(const std::u16string &path) {
    const size_t at = path.find_last_of(u"\\/");
    return at == std::u16string::npos ? std::u16string() : path.substr(0, at);
}

// The file's name without its folder and extension.
std::u16string ShortName(const std::u16string &path) {
    std::u16string name = path.substr(FolderOf(path).size() + (path.find_last_of(u"\\/") != std::u16string::npos));
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::u16string Format(const std::u16string &format, std::initializer_list<std::u16string> texts, LONG number = 0) {
    // Only "%s" and "%d" occur in the page's formats; anything else is
    // copied as it stands.
    std::u16string out;
    auto text = texts.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
            if (text != texts.end()) out += *text++;
            ++i;
        } else if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'd') {
            out += plat::to_u16(std::to_string(number));
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return out;
}

// ---- Printer data ----

std::u16string ReadText(HANDLE printer, const char16_t *name) {
    WCHAR buf[MAX_PATH + 1] = {};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, name, &type, reinterpret_cast<BYTE *>(buf), MAX_PATH * sizeof(WCHAR), &needed) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return buf;
}

bool WriteText(HANDLE printer, const char16_t *name, const std::u16string &text) {
    return SetPrinterDataW(printer, name, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

// The stored list.  A damaged one is refused whole and left as it is
// stored until the user changes the list.
void ReadList(MacroPage &p) {
    p.items.clear();
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(p.printer, u"MacroData", &type, nullptr, 0, &needed) != ERROR_MORE_DATA || !needed ||
        needed > kMacroDataMax)
        return;
    std::vector<BYTE> bytes(needed);
    if (GetPrinterDataW(p.printer, u"MacroData", &type, bytes.data(), needed, &needed) != ERROR_SUCCESS) return;
    ParseMacroData(bytes.data(), std::min<size_t>(needed, bytes.size()), p.items);
}

MacroItem *Find(MacroPage &p, const std::u16string &path) {
    for (MacroItem &i : p.items)
        if (i.path == path) return &i;
    return nullptr;
}

// Adds an overlay on the local disk: an older record of the same file
// keeps its id and gives way.
MacroItem &AddLocal(MacroPage &p, const _MCB *mcb, const std::u16string &path) {
    MacroItem item;
    item.path = path.substr(0, kMacroPathMax);
    item.jobName = mcb->iPrinterClass == 1 || mcb->iPrinterClass == 2 ? ReadMacroJobName(item.path) : u"";
    if (MacroItem *old = Find(p, item.path)) {
        item.id = old->id;
        *old = std::move(item);
        return *old;
    }
    item.id = UnusedMacroId(p.items);
    p.items.push_back(std::move(item));
    return p.items.back();
}

// Deletes a local overlay file; never a folder.
void DeleteLocalFile(const std::u16string &path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW(path.c_str());
}

// ---- The page's windows ----

HWND SheetOf(HWND window) {
    for (int depth = 0; window && depth < 16; ++depth, window = GetParent(window))
        if (GetPropW(window, kSheetProp)) return window;
    return nullptr;
}

MacroPage *PageOf(HWND window) {
    HWND sheet = SheetOf(window);
    return sheet ? static_cast<MacroPage *>(GetPropW(sheet, kWorkProp)) : nullptr;
}

std::u16string SheetDeviceName(HWND sheet) {
    std::u16string name;
    HANDLE h = sheet ? GetPropW(sheet, kSheetProp) : nullptr;
    if (auto *state = h ? static_cast<const _SHEETSTATE *>(GlobalLock(h)) : nullptr) {
        if (state->dwMagic == SHEETSTATE_MAGIC && state->pDeviceName) name = state->pDeviceName;
        GlobalUnlock(h);
    }
    return name;
}

// {callback id, window} of each control of the page.
std::vector<UI_WINDOWPAIR> PageWindows(const _MCB *mcb, HWND page) {
    const _UI_FUNC_TABLE *ui = mcb->lpUIFuncTable;
    const LONG n = ui && ui->EnumPageWindowHandles ? ui->EnumPageWindowHandles(page, nullptr) : 0;
    std::vector<UI_WINDOWPAIR> pairs(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0) pairs.resize(static_cast<size_t>(std::max<LONG>(0, ui->EnumPageWindowHandles(page, pairs.data()))));
    return pairs;
}

HWND WindowOf(const std::vector<UI_WINDOWPAIR> &pairs, DWORD callback) {
    for (const UI_WINDOWPAIR &w : pairs)
        if (w.idCallback == callback) return w.hwnd;
    return nullptr;
}

// ---- Status texts and lists ----

std::u16string LocationName(const _MCB *mcb, const NEWMACROINFO &info, LONG location) {
    if (location < 0 || static_cast<DWORD>(location) >= info.cDests || !info.lpDests) return {};
    return LangString(mcb, info.lpDests[location].idName);
}

void ShowSelection(const MacroPage &p, const _MCB *mcb, const NEWMACROINFO &info, const ListSettings &s) {
    std::u16string text;
    if (s && s.file[0]) {
        const std::u16string path = Text(s.file), label = LangString(mcb, info.idStrings[12]);
        const std::u16string where = LocationName(mcb, info, *s.dest);
        text = p.jobName.empty() ? Format(p.withoutName, {path, label, where}, *s.id)
                                 : Format(p.withName, {path, p.jobName, label, where}, *s.id);
    }
    if (p.status) SetWindowTextW(p.status, text.c_str());
}

void Clear(MacroPage &p, const ListSettings &s) {
    *s.id = 0;
    *s.dest = 0;
    std::memset(s.file, 0, MAX_PATH * sizeof(WCHAR));
    p.jobName.clear();
}

// Takes the entry a list shows into its settings.
void TakeSelected(MacroPage &p, const ListCtl &l, const ListSettings &s) {
    const LRESULT sel = SendMessageW(l.box, LB_GETCURSEL, 0, 0);
    if (sel <= 0) {
        Clear(p, s);
        return;
    }
    std::vector<WCHAR> text(static_cast<size_t>(SendMessageW(l.box, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0)) + 1);
    SendMessageW(l.box, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text.data()));
    const std::u16string entry(text.data());
    const size_t tab = entry.find(u'\t');
    const std::u16string path = tab == std::u16string::npos ? std::u16string() : entry.substr(tab + 1);
    const MacroItem *item = Find(p, path);
    if (!item) {
        Clear(p, s);
        return;
    }
    plat::wcopy(s.file, MAX_PATH, path.c_str());
    *s.id = static_cast<LONG>(item->id);
    *s.dest = static_cast<LONG>(item->location);
    p.jobName = item->jobName;
}

void FillList(MacroPage &p, const _MCB *mcb, const NEWMACROINFO &info, ListCtl &l, const ListSettings &s,
              Areas &a) {
    if (!l.box) return;
    SendMessageW(l.box, LB_RESETCONTENT, 0, 0);
    const int stop = 500;
    SendMessageW(l.box, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
    const std::u16string none = LangString(mcb, info.idStrings[0]);
    SendMessageW(l.box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
    const std::u16string chosen = s ? Text(s.file) : std::u16string();
    LRESULT select = 0;
    for (const MacroItem &item : p.items) {
        const std::u16string entry = ShortName(item.path) + u"\t" + item.path;
        const LRESULT at = SendMessageW(l.box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        if (!chosen.empty() && item.path == chosen) select = at;
    }
    a.ss->iMNumOfOverlays = static_cast<LONG>(p.items.size());
    SendMessageW(l.box, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
    if (s) TakeSelected(p, l, s);
}

// ---- Service jobs ----

// Runs one service job with the given macro mode, then puts back the
// mode the page stands at (1 while a creation is pending).
void ServiceJob(const MacroPage &p, _MCB *mcb, const std::u16string &printer, BYTE *block, DM_AREA &dm, LONG mode) {
    dm.iMacroMode = mode;
    RunPrintJob(mcb, printer.c_str(), block);
    dm.iMacroMode = p.pending.empty() ? kMacroNone : kMacroCreate;
}

// ---- Handlers ----

struct Frame {
    _UICALLBACK *f;
    _MCB *mcb;
    const NEWMACROINFO &info;
    Areas a;
    std::u16string printer;
};

// Changes the stored list as `change` changes the page's: the list
// stored at this moment is read, changed and written under the store's
// lock, so that what another sheet stored since this page read it stays,
// and the page holds the list as stored.  A list the printer refuses (its
// data at its bound, a disk that cannot be written) is told to the user,
// once the lock is let go.  False then.
bool ChangeList(MacroPage &p, const Frame &fr, const std::function<void(MacroPage &)> &change) {
    if (p.readOnly) return false;
    bool stored;
    {
        plat::store::Lock lock;
        ReadList(p);
        change(p);
        const std::vector<BYTE> bytes = FormatMacroData(p.items);
        stored = SetPrinterDataW(p.printer, u"MacroData", REG_BINARY, bytes.data(),
                                 static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    }
    if (!stored) TellSettingsFailure(fr.f->hwnd, fr.mcb, kIdsNotSaved);
    return stored;
}

// The change that drops the records of these files.
std::function<void(MacroPage &)> Without(std::vector<std::u16string> paths) {
    return [paths = std::move(paths)](MacroPage &q) {
        std::erase_if(q.items,
                      [&](const MacroItem &i) { return std::find(paths.begin(), paths.end(), i.path) != paths.end(); });
    };
}

void PageStart(Frame &fr) {
    _UICALLBACK *f = fr.f;
    HWND sheet = SheetOf(f->hwnd);
    if (!sheet) return;
    if (MacroPage *old = static_cast<MacroPage *>(RemovePropW(sheet, kWorkProp))) {
        if (old->printer) ClosePrinter(old->printer);
        delete old;
    }
    auto p = std::make_unique<MacroPage>();
    p->readOnly = f->fReadOnly != 0;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(fr.printer.c_str(), &p->printer, &admin)) {
        p->readOnly = true;
        PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
        if (!OpenPrinterW(fr.printer.c_str(), &p->printer, &use)) p->printer = nullptr;
    }
    p->storedDir = p->defaultDir = ReadText(p->printer, u"MacroDefaultDir");
    if (p->defaultDir.empty()) p->defaultDir = Text(fr.a.ps->szDefaultDir);
    for (DWORD i = 0; fr.info.lpLists && i < fr.info.cLists; ++i) p->lists.push_back(ListCtl{&fr.info.lpLists[i]});
    ReadList(*p);
    DM_AREA &dm = *fr.a.dm;
    if (!p->readOnly) {
        const std::u16string name = ReadText(p->printer, u"MacroCreateName");
        dm.iMacroMode = kMacroNone;
        if (!name.empty() && GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) {
            p->pending = name;
            dm.iMacroMode = kMacroCreate;
        } else if (!name.empty()) {
            // The creating job has run: its file joins the list, and is
            // looked for again while the list cannot be stored.
            if (ChangeList(*p, fr, [&](MacroPage &q) { AddLocal(q, fr.mcb, name); }))
                WriteText(p->printer, u"MacroCreateName", u"");
        }
    }
    p->storedPending = p->pending;
    if (fr.mcb->iPrinterClass == 4) {
        p->withName = u"%s\n%s";
        p->withoutName = u"%s";
    } else {
        p->withName = u"%s\n%s\n%s %d\n%s\n";
        p->withoutName = u"%s\n%s %d\n%s\n";
    }
    const std::vector<UI_WINDOWPAIR> pairs = PageWindows(fr.mcb, f->hwnd);
    p->createButton = WindowOf(pairs, fr.info.idCallbacks[kCreate]);
    p->status = WindowOf(pairs, fr.info.idCallbacks[kSelStatus]);
    p->creationStatus = WindowOf(pairs, fr.info.idCallbacks[kCreateStatus]);
    for (ListCtl &l : p->lists) l.box = WindowOf(pairs, l.info->idCallback);
    if (p->readOnly)
        for (Slot s : {kLoad, kCreate, kDelete, kDownload, kDeleteAll})
            if (HWND w = WindowOf(pairs, fr.info.idCallbacks[s])) EnableWindow(w, FALSE);
    SetPropW(sheet, kWorkProp, p.release());
}

void PageEnd(Frame &fr) {
    fr.a.dm->iMacroMode = kMacroNone;
    HWND sheet = SheetOf(fr.f->hwnd);
    auto *p = sheet ? static_cast<MacroPage *>(RemovePropW(sheet, kWorkProp)) : nullptr;
    if (!p) return;
    if (p->printer) ClosePrinter(p->printer);
    delete p;
}

// The creation status, and the create button reading what a press does
// now.
void ShowCreationAndButton(MacroPage &p, Frame &fr) {
    const bool pending = !p.pending.empty();
    const std::u16string text = pending ? LangString(fr.mcb, fr.info.idStrings[13]) + u"\n" + p.pending
                                        : LangString(fr.mcb, fr.info.idStrings[15]);
    if (p.creationStatus) SetWindowTextW(p.creationStatus, text.c_str());
    if (p.createButton) SetWindowTextW(p.createButton, LangString(fr.mcb, fr.info.idStrings[pending ? 14 : 16]).c_str());
}

void RefillAll(MacroPage &p, Frame &fr) {
    for (ListCtl &l : p.lists) FillList(p, fr.mcb, fr.info, l, SettingsOf(fr.mcb, fr.f->pSettings, *l.info), fr.a);
}

ListSettings CurrentSettings(MacroPage &p, Frame &fr) {
    if (p.current >= p.lists.size()) return {};
    return SettingsOf(fr.mcb, fr.f->pSettings, *p.lists[p.current].info);
}

void ShowCurrent(MacroPage &p, Frame &fr) { ShowSelection(p, fr.mcb, fr.info, CurrentSettings(p, fr)); }

void ListBox(MacroPage &p, Frame &fr, size_t index) {
    _UICALLBACK *f = fr.f;
    ListCtl &l = p.lists[index];
    const ListSettings s = SettingsOf(fr.mcb, f->pSettings, *l.info);
    switch (f->iReason) {
    case UIREASON_SHOW_VALUE:
        if (!l.shown) {
            l.shown = true;
            ShowCreationAndButton(p, fr);
            FillList(p, fr.mcb, fr.info, l, s, fr.a);
            ShowSelection(p, fr.mcb, fr.info, s);
        }
        f->result = 1;
        return;
    case UIREASON_COMMAND:
        if (f->code == LBN_SELCHANGE && s) {
            TakeSelected(p, l, s);
            fr.a.ss->fEnableMacroQuery = s.file[0] && *s.dest == 0;
            ShowSelection(p, fr.mcb, fr.info, s);
            f->result = -1;
        } else if (f->code == kListFocus) {
            p.current = index;
        }
        return;
    case UIREASON_QUERY:
        f->result = 1;
        return;
    default:
        return;
    }
}

void FileDialogError(const Frame &fr, UINT caption) {
    if (CommDlgExtendedError() == 0) return;   // a plain cancel
    MessageBoxW(fr.f->hwnd, LangString(fr.mcb, fr.info.idStrings[3]).c_str(),
                LangString(fr.mcb, caption).c_str(), MB_OK | MB_ICONSTOP);
}

// The file dialogs' filter: the string's last character separates its
// parts.
std::u16string Filter(const Frame &fr) {
    std::u16string filter = LangString(fr.mcb, fr.info.idStrings[1]);
    if (filter.empty()) return filter;
    const char16_t sep = filter.back();
    for (char16_t &c : filter)
        if (c == sep) c = 0;
    return filter + u'\0';
}

// A file dialog of the page, opening in the default folder.
OPENFILENAMEW FileDialog(const MacroPage &p, const Frame &fr, WCHAR *file, const std::u16string &filter,
                         const std::u16string &title, DWORD flags) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = fr.f->hwnd;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = p.defaultDir.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = flags;
    return ofn;
}

void Load(MacroPage &p, Frame &fr) {
    const ListSettings s = CurrentSettings(p, fr);
    if (!s) return;
    WCHAR file[MAX_PATH] = {};
    const std::u16string filter = Filter(fr), title = LangString(fr.mcb, fr.info.idStrings[2]);
    OPENFILENAMEW ofn = FileDialog(p, fr, file, filter, title, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
    if (!GetOpenFileNameW(&ofn)) {
        FileDialogError(fr, fr.info.idStrings[4]);
        return;
    }
    const std::u16string path = Text(file);
    p.defaultDir = FolderOf(path);
    ChangeList(p, fr, [&](MacroPage &q) { AddLocal(q, fr.mcb, path); });
    plat::wcopy(s.file, MAX_PATH, path.c_str());
    RefillAll(p, fr);
    ShowCurrent(p, fr);
}

void Create(MacroPage &p, Frame &fr) {
    DM_AREA &dm = *fr.a.dm;
    if (!p.pending.empty()) {
        p.pending.clear();
        dm.iMacroMode = kMacroNone;
    } else {
        if (GetFileAttributesW(p.defaultDir.c_str()) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryW(p.defaultDir.c_str(), nullptr);
        WCHAR file[MAX_PATH] = {};
        const std::u16string filter = Filter(fr), title = LangString(fr.mcb, fr.info.idStrings[6]),
                             ext = LangString(fr.mcb, fr.info.idStrings[7]);
        OPENFILENAMEW ofn =
            FileDialog(p, fr, file, filter, title, OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
        ofn.lpstrDefExt = ext.c_str();
        if (GetSaveFileNameW(&ofn)) {
            p.pending = Text(file);
            p.defaultDir = FolderOf(p.pending);
            RefillAll(p, fr);
            dm.iMacroMode = kMacroCreate;
        } else {
            FileDialogError(fr, fr.info.idStrings[5]);
        }
    }
    ShowCreationAndButton(p, fr);
    fr.f->result = -1;
}

// Stores the folder and the overlay the next job is to create where the
// page's user changed them; false when the printer could not store them
// (the sheet then does not take its settings).
bool ApplyCreate(MacroPage &p, const Frame &fr) {
    if (p.readOnly) return true;
    if (p.defaultDir != p.storedDir) {
        if (!WriteText(p.printer, u"MacroDefaultDir", p.defaultDir)) return false;
        p.storedDir = p.defaultDir;
    }
    if (p.pending == p.storedPending) return true;
    if (p.pending.empty()) {
        // The creation this page asked for is called off; one another
        // sheet asked for since stays.
        plat::store::Lock lock;
        if (ReadText(p.printer, u"MacroCreateName") == p.storedPending &&
            !WriteText(p.printer, u"MacroCreateName", u""))
            return false;
        p.storedPending.clear();
        return true;
    }
    // The next job writes the file anew; an older overlay of that name
    // goes, with its record.
    if (GetFileAttributesW(p.pending.c_str()) != INVALID_FILE_ATTRIBUTES) {
        DeleteLocalFile(p.pending);
        if (GetFileAttributesW(p.pending.c_str()) == INVALID_FILE_ATTRIBUTES)
            ChangeList(p, fr, Without({p.pending}));
    }
    if (!WriteText(p.printer, u"MacroCreateName", p.pending)) return false;
    p.storedPending = p.pending;
    return true;
}

// Takes an overlay off the printer: a delete job for its id and place.
// The record is a copy: the list is read anew when it changes.
void RemoveFromPrinter(MacroPage &p, Frame &fr, MacroItem item) {
    DM_AREA &dm = *fr.a.dm;
    const LONG id = dm.iMacroID, dest = dm.iMacroDest;
    dm.iMacroID = static_cast<LONG>(item.id);
    dm.iMacroDest = static_cast<LONG>(item.location);
    ServiceJob(p, fr.mcb, fr.printer, fr.f->pSettings, dm, kMacroRemove);
    dm.iMacroID = id;
    dm.iMacroDest = dest;
    ChangeList(p, fr, [&](MacroPage &q) {
        if (MacroItem *i = Find(q, item.path)) i->location = 0;
    });
    for (ListCtl &l : p.lists)
        if (const ListSettings s = SettingsOf(fr.mcb, fr.f->pSettings, *l.info); s && Text(s.file) == item.path)
            *s.dest = 0;
}

int Ask(const Frame &fr, const std::u16string &caption, const std::u16string &text, UINT buttons) {
    return MessageBoxW(fr.f->hwnd, text.c_str(), caption.c_str(), buttons);
}

void Delete(MacroPage &p, Frame &fr) {
    const ListSettings s = CurrentSettings(p, fr);
    MacroItem *item = s ? Find(p, Text(s.file)) : nullptr;
    if (item && item->location != 0) {
        const std::u16string caption = Format(LangString(fr.mcb, fr.info.idStrings[8]),
                                              {LocationName(fr.mcb, fr.info, static_cast<LONG>(item->location))});
        if (Ask(fr, caption, item->path, MB_YESNO) == IDYES) RemoveFromPrinter(p, fr, *item);
    } else if (item) {
        const bool cancel = !(fr.info.dwFlags & kLocalDeleteYesNo);
        const int answer = Ask(fr, LangString(fr.mcb, fr.info.idStrings[9]), item->path, cancel ? MB_YESNOCANCEL : MB_YESNO);
        const std::u16string path = item->path;
        if (answer == IDYES || (answer == IDNO && cancel)) {
            if (answer == IDYES) DeleteLocalFile(path);
            ChangeList(p, fr, Without({path}));
        }
    }
    RefillAll(p, fr);
    ShowCurrent(p, fr);
    fr.f->result = 1;
}

void Download(MacroPage &p, Frame &fr) {
    DM_AREA &dm = *fr.a.dm;
    const ListSettings s = CurrentSettings(p, fr);
    const MacroItem *found = s ? Find(p, Text(s.file)) : nullptr;
    const std::u16string question = LangString(fr.mcb, fr.info.idStrings[10]);
    if (found && (question.empty() || Ask(fr, question, found->path, MB_YESNO) == IDYES)) {
        MacroItem item = *found;
        item.id = static_cast<DWORD>(*s.id);
        if (item.location != 0) RemoveFromPrinter(p, fr, item);
        if (dm.iMacroDest != 0) ServiceJob(p, fr.mcb, fr.printer, fr.f->pSettings, dm, kMacroDownload);
        item.location = static_cast<DWORD>(dm.iMacroDest);
        ChangeList(p, fr, [&](MacroPage &q) {
            if (MacroItem *i = Find(q, item.path)) *i = item;
        });
        ShowCurrent(p, fr);
    }
    fr.f->result = 1;
}

// The local files a delete-all would remove, for the question that
// names them: the list is shared by the printer's users.
bool ConfirmLocalFiles(const MacroPage &p, Frame &fr) {
    std::u16string files;
    for (const MacroItem &i : p.items)
        if (i.location == 0) files += i.path + u"\n";
    if (files.empty()) return true;
    return Ask(fr, LangString(fr.mcb, fr.info.idStrings[9]), files, MB_YESNO) == IDYES;
}

void DeleteAll(MacroPage &p, Frame &fr) {
    DM_AREA &dm = *fr.a.dm;
    bool any = false;
    std::vector<std::u16string> deleted;   // local files
    std::vector<DWORD> emptied;            // places in the printer
    for (DWORD loc = 0; fr.info.lpDests && loc < fr.info.cDests; ++loc) {
        const MACRODEST &d = fr.info.lpDests[loc];
        const auto *box = static_cast<const LONG *>(AreaField(fr.mcb, fr.f->pSettings, d.iArea, d.iOffset, 4));
        if (!box || !*box) continue;
        any = true;
        if (loc == 0) {
            if (!ConfirmLocalFiles(p, fr)) continue;
            for (const MacroItem &i : p.items)
                if (i.location == 0) {
                    DeleteLocalFile(i.path);
                    deleted.push_back(i.path);
                }
            continue;
        }
        emptied.push_back(loc);
        const LONG dest = dm.iMacroDest;
        dm.iMacroDest = static_cast<LONG>(loc);
        ServiceJob(p, fr.mcb, fr.printer, fr.f->pSettings, dm, kMacroRemoveAll);
        dm.iMacroDest = dest;
    }
    if (any) {
        // The printer's places are empty, whoever stored what was there.
        ChangeList(p, fr, [&](MacroPage &q) {
            Without(deleted)(q);
            for (MacroItem &i : q.items)
                if (std::find(emptied.begin(), emptied.end(), i.location) != emptied.end()) i.location = 0;
        });
        RefillAll(p, fr);
        ShowCurrent(p, fr);
    }
    fr.f->result = 1;
}

void Counter(Frame &fr) {
    const _CONTROL *c = fr.f->pControl;
    if (!c || c->uicbSetting == UI_NONE) return;
    const DWORD word = static_cast<DWORD>(c->uicbSetting) & 0xffff;
    if (word >> 14 != 3) return;
    if (auto *v = static_cast<LONG *>(AreaField(fr.mcb, fr.f->pSettings, 3, word & 0x3fff, 4))) ++*v;
    fr.f->result = 1;
}

bool Claims(const NEWMACROINFO &info, DWORD id) {
    for (DWORD c : info.idCallbacks)
        if (c == id) return true;
    for (DWORD c : info.idCounters)
        if (c == id) return true;
    for (DWORD i = 0; info.lpLists && i < info.cLists; ++i)
        if (info.lpLists[i].idCallback == id) return true;
    return false;
}

}  // namespace

LONG_PTR MacroDriverCallBack(LONG_PTR, _UICALLBACK *f, _MCB *mcb, LPCDEVMODE, BOOL *claimed) {
    *claimed = FALSE;
    const NEWMACROINFO *info = InfoOf(mcb);
    if (!f || !info || !Claims(*info, f->idCallback)) return 0;
    *claimed = TRUE;
    Frame fr{f, mcb, *info, {}, {}};
    if (!AreasOf(mcb, f->pSettings, mcb->iCompleteDevmodeSize, fr.a)) return 0;
    const DWORD id = f->idCallback, reason = f->iReason;
    if (id == info->idCallbacks[kPage]) {
        if (reason == UIREASON_INIT) {
            fr.printer = SheetDeviceName(SheetOf(f->hwnd));
            PageStart(fr);
        } else if (reason == UIREASON_DESTROY) {
            PageEnd(fr);
        }
        return 1;
    }
    if (id == info->idCounters[0] || id == info->idCounters[1]) {
        if (reason == UIREASON_COMMAND) Counter(fr);
        return 1;
    }
    MacroPage *p = PageOf(f->hwnd);
    if (!p) return 1;
    fr.printer = SheetDeviceName(SheetOf(f->hwnd));
    for (size_t i = 0; i < p->lists.size(); ++i)
        if (p->lists[i].info->idCallback == id) {
            ListBox(*p, fr, i);
            return 1;
        }
    const bool command = reason == UIREASON_COMMAND;
    const bool closed = reason == UIREASON_DESTROY && f->code == 1;
    if (id == info->idCallbacks[kLoad] && command && !p->readOnly) {
        Load(*p, fr);
    } else if (id == info->idCallbacks[kCreate] && command && !p->readOnly) {
        Create(*p, fr);
    } else if (id == info->idCallbacks[kCreate] && reason == UIREASON_APPLY) {
        if (!ApplyCreate(*p, fr)) f->result = -1;
    } else if (id == info->idCallbacks[kDelete] && command && !p->readOnly) {
        Delete(*p, fr);
    } else if (id == info->idCallbacks[kDownload] && closed && !p->readOnly) {
        Download(*p, fr);
    } else if (id == info->idCallbacks[kDeleteAll] && closed && !p->readOnly) {
        DeleteAll(*p, fr);
    }
    return 1;
}

BOOL RunPrintJob(_MCB *mcb, const WCHAR *printer, const BYTE *block) {
    const auto *dm = reinterpret_cast<const DEVMODEW *>(block);
    HDC dc = CreateDCW(mcb ? mcb->lpModuleName : nullptr, printer, nullptr, dm);
    if (!dc) return FALSE;
    DOCINFOW di{sizeof di, u"Downloading", nullptr, nullptr, 0};
    if (StartDocW(dc, &di) > 0) {
        if (StartPage(dc) > 0) EndPage(dc);
        EndDoc(dc);
    }
    DeleteDC(dc);
    return TRUE;
}

}  // namespace printerif
