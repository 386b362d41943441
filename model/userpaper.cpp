// User-defined paper sizes (`UPMhandler`): the stored records, the
// storage the model chooses, loading them per printer index, and the
// answers both halves give the paper mapping.
#include "userpaper.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "model_internal.h"
#include "plat/base.h"
#include "plat/store.h"
#include "uicore/records.h"

using namespace model;

namespace {

// Callback ids of the hidden controls through which a model chooses the
// storage.
constexpr DWORD kCtlMaxPapers = 7099;
constexpr DWORD kCtlMode = 7098;
constexpr DWORD kCtlThird = 7097;
constexpr DWORD kCtlFileSetting = 7096;
// The base name a file-name setting may give, terminator included.
constexpr size_t kBaseChars = 64;

struct Storage {
    LONG maxRecords = UPM_DEFAULT_MAX_PAPERS;
    LONG mode = UPM_MODE_PRINTER_DATA;
    LONG third = 0;
    DWORD fileSetting = 0;  // UICB offset of the file-name setting, 0 none
};

// `UPMhandlerStatics` of one printer index.
struct Statics {
    bool created = false;
    HANDLE hPrinter = nullptr;
    LONG nModelPapers = 0;
    LONG nUserPapers = 0;
    Storage storage;
    _UPM_PAPER *records = nullptr;  // room for storage.maxRecords
    LONG unit = 300;
    LONG firstUserCode = 0;  // 0 until the store is loaded
    WCHAR base[kBaseChars] = {};  // the file's base name (mode 1)
};

std::mutex g_lock;
Statics g_statics[NUM_DEVICES];
const Storage *g_storageOverride = nullptr;

void *Alloc(size_t size) {
    const ModelEnv *env = ModelGetEnv();
    return env != nullptr && env->Alloc != nullptr ? env->Alloc(size) : nullptr;
}
void Free(void *p) {
    const ModelEnv *env = ModelGetEnv();
    if (p != nullptr && env != nullptr && env->Free != nullptr)
        env->Free(p);
}

void Forget(Statics &s) {
    Free(s.records);
    s = Statics{};
}

// The block's printer handle (setting 3113), or null.
HANDLE BlockPrinter(const _MCB *mcb, LPCDEVMODE block) {
    if (block == nullptr)
        return nullptr;
    LONG h = 0;
    std::memcpy(&h, static_cast<const BYTE *>(block) + mcb->iSaveDevmodeSize + offsetof(SS_AREA, hPrinter),
                sizeof h);
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(static_cast<DWORD>(h)));
}

LONG ReadLongSetting(const _MCB *mcb, LPCDEVMODE block, DWORD uicb) {
    const BYTE *p = ModelSettingBytes(static_cast<BYTE *>(block), mcb->iDevmodeSize, mcb->iSaveDevmodeSize,
                                      mcb->iCompleteDevmodeSize, uicb, sizeof(LONG));
    LONG v = 0;
    if (p != nullptr)
        std::memcpy(&v, p, sizeof v);
    return v;
}

void TakeStorageControl(const _CONTROL &c, const _MCB *mcb, LPCDEVMODE block, Storage &s) {
    const DWORD uicb = static_cast<DWORD>(c.uicbSetting) & 0xffff;
    switch (c.idCallback) {
    case kCtlMaxPapers: {
        const LONG v = ReadLongSetting(mcb, block, uicb);
        s.maxRecords = v < 0 ? 0 : v > LONG(UPM_MAX_RECORDS) ? LONG(UPM_MAX_RECORDS) : v;
        break;
    }
    case kCtlMode: {
        const LONG v = ReadLongSetting(mcb, block, uicb);
        s.mode = v == UPM_MODE_FILE ? UPM_MODE_FILE : UPM_MODE_PRINTER_DATA;
        break;
    }
    case kCtlThird: s.third = ReadLongSetting(mcb, block, uicb); break;
    case kCtlFileSetting: s.fileSetting = c.uicbSetting == UI_NONE ? 0 : uicb; break;
    default: break;
    }
}

void VisitTab(const _TAB &tab, const _MCB *mcb, LPCDEVMODE block, Storage &s) {
    for (DWORD i = 0; tab.pControls != nullptr && i < tab.cControls; ++i)
        TakeStorageControl(tab.pControls[i], mcb, block, s);
}

// `FindStorageControls`: the storage the model's hidden controls choose
// (their settings' values in the block), or the defaults.
Storage FindStorageControls(const _MCB *mcb, LPCDEVMODE block) {
    if (g_storageOverride != nullptr)
        return *g_storageOverride;
    Storage s;
    const MODELROOT *root = Root(mcb);
    auto tabs = static_cast<const _TABLIST *>(root->lpTabList);
    auto dialogs = static_cast<const _DIALOGLIST *>(root->lpDialogList);
    for (DWORD i = 0; tabs != nullptr && tabs->pTabs != nullptr && i < tabs->cTabs; ++i)
        VisitTab(tabs->pTabs[i], mcb, block, s);
    for (DWORD i = 0; dialogs != nullptr && dialogs->pDialogs != nullptr && i < dialogs->cDialogs; ++i)
        VisitTab(dialogs->pDialogs[i].tab, mcb, block, s);
    return s;
}

LONG CustomRow(const MODELROOT *root) {
    for (LONG r = 0; root->lpPapers != nullptr && r < root->iNumPapers; ++r)
        if (root->lpPapers[r].iCode == PAPER_CUSTOM)
            return r;
    return -1;
}

// One more than the largest code above 256 (257 when there is none).
LONG FirstUserCode(const MODELROOT *root) {
    LONG largest = PAPER_CUSTOM;
    for (LONG r = 0; root->lpPapers != nullptr && r < root->iNumPapers; ++r)
        if (root->lpPapers[r].iCode > largest)
            largest = root->lpPapers[r].iCode;
    return largest + 1;
}

// The base name of the file in mode 1: the file-name setting's text, else
// "PAPERDEF".
void FileBaseName(const _MCB *mcb, LPCDEVMODE block, const Storage &s, WCHAR *out) {
    WCopyN(out, UPM_DEFAULT_BASE_NAME, kBaseChars);
    if (s.fileSetting == 0 || block == nullptr)
        return;
    const BYTE *p = ModelSettingBytes(static_cast<BYTE *>(block), mcb->iDevmodeSize, mcb->iSaveDevmodeSize,
                                      mcb->iCompleteDevmodeSize, s.fileSetting, sizeof(WCHAR));
    if (p == nullptr)
        return;
    const size_t room = (static_cast<const BYTE *>(block) + mcb->iCompleteDevmodeSize - p) / sizeof(WCHAR);
    WCHAR name[kBaseChars] = {};
    std::memcpy(name, p, (room < kBaseChars - 1 ? room : kBaseChars - 1) * sizeof(WCHAR));
    if (name[0] != 0)
        WCopyN(out, name, kBaseChars);
}

// The whole of a stored value, or of a file, in a buffer from Alloc; null
// with *size 0 when there is none.  FALSE when it exists but cannot be
// read or is larger than any store.
constexpr size_t kMaxStoreBytes = size_t(UPM_MAX_RECORDS) * UPM_RECORD_SIZE;

BOOL ReadValue(HANDLE printer, const WCHAR *name, DWORD wantType, BYTE **bytes, DWORD *size) {
    *bytes = nullptr;
    *size = 0;
    const ModelEnv *env = ModelGetEnv();
    if (env == nullptr || env->GetPrinterData == nullptr)
        return FALSE;
    DWORD type = 0, needed = 0;
    DWORD rc = env->GetPrinterData(printer, name, &type, nullptr, 0, &needed);
    if (rc == ERROR_FILE_NOT_FOUND)
        return TRUE;
    if ((rc != ERROR_MORE_DATA && rc != ERROR_SUCCESS) || needed > kMaxStoreBytes || type != wantType)
        return FALSE;
    if (needed == 0)
        return TRUE;
    auto buffer = static_cast<BYTE *>(Alloc(needed + sizeof(WCHAR)));
    if (buffer == nullptr)
        return FALSE;
    DWORD got = 0;
    if (env->GetPrinterData(printer, name, &type, buffer, needed, &got) != ERROR_SUCCESS || got != needed ||
        type != wantType) {
        Free(buffer);
        return FALSE;
    }
    *bytes = buffer;
    *size = needed;
    return TRUE;
}

BOOL ReadFileBytes(const WCHAR *path, BYTE **bytes, DWORD *size) {
    *bytes = nullptr;
    *size = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;  // no papers
    DWORD high = 0;
    const DWORD length = GetFileSize(file, &high);
    BOOL ok = length != INVALID_FILE_SIZE && high == 0 && length <= kMaxStoreBytes;
    if (ok && length > 0) {
        *bytes = static_cast<BYTE *>(Alloc(length));
        DWORD got = 0;
        ok = *bytes != nullptr && ReadFile(file, *bytes, length, &got, nullptr) && got == length;
        if (ok)
            *size = length;
    }
    CloseHandle(file);
    if (!ok) {
        Free(*bytes);
        *bytes = nullptr;
    }
    return ok;
}

// The stored bytes of a printer's store: the value (mode 0) or the file
// (mode 1) whose base name the user half takes from the settings and the
// kernel half from printer data.
BOOL ReadStore(bool kernel, Statics &s, BYTE **bytes, DWORD *size) {
    if (s.storage.mode == UPM_MODE_PRINTER_DATA)
        return s.hPrinter != nullptr && ReadValue(s.hPrinter, UPM_VALUE_NAME, REG_BINARY, bytes, size);
    if (kernel) {
        BYTE *name = nullptr;
        DWORD cb = 0;
        if (s.hPrinter == nullptr || !ReadValue(s.hPrinter, UPM_VALUE_NAME, REG_SZ, &name, &cb) || name == nullptr)
            return FALSE;
        WCHAR base[kBaseChars] = {};
        std::memcpy(base, name, (cb / sizeof(WCHAR) < kBaseChars - 1 ? cb / sizeof(WCHAR) : kBaseChars - 1) *
                                    sizeof(WCHAR));
        Free(name);
        WCopyN(s.base, base, kBaseChars);
    }
    WCHAR path[MAX_PATH];
    return BuildDataBaseFileName(path, MAX_PATH, s.base) && ReadFileBytes(path, bytes, size);
}

// `Restore`: loads the records; FALSE leaves the printer without papers
// and the store as it is.
BOOL Restore(bool kernel, const _MCB *mcb, Statics &s) {
    const MODELROOT *root = Root(mcb);
    s.nUserPapers = 0;
    if (CustomRow(root) < 0)
        return FALSE;
    BYTE *bytes = nullptr;
    DWORD size = 0;
    if (!ReadStore(kernel, s, &bytes, &size))
        return FALSE;
    DWORD count = 0;
    const BOOL ok = UPMParseRecords(bytes, size, static_cast<DWORD>(s.storage.maxRecords), s.records, &count);
    Free(bytes);
    if (!ok)
        return FALSE;
    s.unit = root->iPaperUnits > 0 ? root->iPaperUnits : 300;
    s.nModelPapers = root->iNumPapers;
    s.nUserPapers = static_cast<LONG>(count);
    s.firstUserCode = FirstUserCode(root);
    for (LONG i = 0; i < s.nUserPapers; ++i)
        s.records[i].iCode = s.firstUserCode + i;
    return TRUE;
}

// Mode 1: printer data names the file the papers are in.  Written through
// the handle the caller holds; a reader does not open the printer anew
// with more rights than its caller has.
void EnsureFileNameInRegistry(const Statics &s) {
    const ModelEnv *env = ModelGetEnv();
    if (s.hPrinter == nullptr || env == nullptr || env->SetPrinterData == nullptr)
        return;
    BYTE *stored = nullptr;
    DWORD cb = 0;
    const size_t bytes = (plat::wlen(s.base) + 1) * sizeof(WCHAR);
    bool same = false;
    if (ReadValue(s.hPrinter, UPM_VALUE_NAME, REG_SZ, &stored, &cb) && stored != nullptr)
        same = cb == bytes && std::memcmp(stored, s.base, bytes) == 0;
    Free(stored);
    if (!same)
        env->SetPrinterData(s.hPrinter, UPM_VALUE_NAME, REG_SZ, reinterpret_cast<const BYTE *>(s.base),
                            static_cast<DWORD>(bytes));
}

// `Lock`, under g_lock: the printer index's statics with its store
// loaded, or null.
Statics *Lock(bool kernel, _MCB *mcb, LPCDEVMODE block) {
    if (mcb == nullptr || mcb->iPrinterIndex >= static_cast<DWORD>(NUM_DEVICES))
        return nullptr;
    const HANDLE printer = BlockPrinter(mcb, block);
    if (kernel && printer == nullptr)
        return nullptr;
    Statics &s = g_statics[mcb->iPrinterIndex];
    if (!s.created) {
        if (block != nullptr && block == mcb->lpDefaultDevmode)
            return nullptr;
        if (CustomRow(Root(mcb)) >= 0)
            s.storage = FindStorageControls(mcb, block != nullptr ? block : mcb->lpDefaultDevmode);
        if (s.storage.maxRecords > 0) {
            s.records = static_cast<_UPM_PAPER *>(Alloc(size_t(s.storage.maxRecords) * UPM_RECORD_SIZE));
            if (s.records == nullptr)
                return nullptr;
        }
        s.created = true;
    }
    if (block != nullptr)
        s.hPrinter = printer;
    if (s.storage.mode == UPM_MODE_FILE && !kernel) {
        FileBaseName(mcb, block, s.storage, s.base);
        EnsureFileNameInRegistry(s);
    }
    if (s.firstUserCode != 0)
        return &s;
    return Restore(kernel, mcb, s) ? &s : nullptr;
}

int GetPaperCount(bool kernel, _MCB *mcb, LPCDEVMODE block) {
    std::lock_guard guard(g_lock);
    const Statics *s = Lock(kernel, mcb, block);
    return s != nullptr ? s->nUserPapers : 0;
}

BOOL GetPaperName(bool kernel, _MCB *mcb, LPCDEVMODE block, int index, WCHAR *buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0)
        return FALSE;
    std::lock_guard guard(g_lock);
    const Statics *s = Lock(kernel, mcb, block);
    if (s == nullptr || index < 0 || index >= s->nUserPapers)
        return FALSE;
    WCopyN(buffer, s->records[index].wszName, capacity < UPM_NAME_CHARS ? capacity : UPM_NAME_CHARS);
    return TRUE;
}

BOOL GetPaperMetrics(bool kernel, _MCB *mcb, LPCDEVMODE block, int index, LONG *words47) {
    if (words47 == nullptr)
        return FALSE;
    std::lock_guard guard(g_lock);
    const Statics *s = Lock(kernel, mcb, block);
    if (s == nullptr || index < 0 || index >= s->nUserPapers)
        return FALSE;
    std::memcpy(words47, &s->records[index], UPM_RECORD_SIZE);
    words47[44] = s->firstUserCode + index;
    return TRUE;
}

// A stored row names the equivalent model paper only when it is one of
// the model's papers other than the custom one.
LONG EquivalentRow(const MODELROOT *root, const _UPM_PAPER &r) {
    const LONG row = r.iEquivalentRow;
    if (root->lpPapers == nullptr || row < 0 || row >= root->iNumPapers ||
        root->lpPapers[row].iCode == PAPER_CUSTOM)
        return -1;
    return row;
}

LONG GetEquivalentPaperType(bool kernel, _MCB *mcb, LPCDEVMODE block, LONG code) {
    std::lock_guard guard(g_lock);
    const Statics *s = Lock(kernel, mcb, block);
    if (s == nullptr || code < s->firstUserCode || code >= s->firstUserCode + s->nUserPapers)
        return code;
    const LONG row = EquivalentRow(Root(mcb), s->records[code - s->firstUserCode]);
    return row >= 0 ? Root(mcb)->lpPapers[row].iCode : code;
}

void FreeKernelStorage() {
    std::lock_guard guard(g_lock);
    for (Statics &s : g_statics)
        Forget(s);
}

int UserCount(_MCB *m, LPCDEVMODE b) { return GetPaperCount(false, m, b); }
BOOL UserName(_MCB *m, LPCDEVMODE b, int i, WCHAR *t, int c) { return GetPaperName(false, m, b, i, t, c); }
BOOL UserMetrics(_MCB *m, LPCDEVMODE b, int i, LONG *w) { return GetPaperMetrics(false, m, b, i, w); }
LONG UserEquivalent(_MCB *m, LPCDEVMODE b, LONG c) { return GetEquivalentPaperType(false, m, b, c); }
int KernelCount(_MCB *m, LPCDEVMODE b) { return GetPaperCount(true, m, b); }
BOOL KernelName(_MCB *m, LPCDEVMODE b, int i, WCHAR *t, int c) { return GetPaperName(true, m, b, i, t, c); }
BOOL KernelMetrics(_MCB *m, LPCDEVMODE b, int i, LONG *w) { return GetPaperMetrics(true, m, b, i, w); }
LONG KernelEquivalent(_MCB *m, LPCDEVMODE b, LONG c) { return GetEquivalentPaperType(true, m, b, c); }


// The six metrics of a user paper: its size, with the printable area the
// equivalent model paper (else the model's first) leaves in the same
// orientation.
bool UserPaperMetrics(const MODELROOT *root, const LONG *words, bool landscape, PAPERMETRICS *out) {
    _UPM_PAPER r;
    std::memcpy(&r, words, sizeof r);
    LONG row = EquivalentRow(root, r);
    if (row < 0)
        row = 0;
    if (root->lpPapers == nullptr || row >= root->iNumPapers)
        return false;
    const PAPERMETRICS *m = landscape ? root->lpPapers[row].lpLandscape : root->lpPapers[row].lpPortrait;
    if (m == nullptr)
        return false;
    const LONG w = landscape ? r.iLength : r.iWidth;
    const LONG l = landscape ? r.iWidth : r.iLength;
    const LONG right = m->iWidth - m->iLeft - m->iPrintableWidth;
    const LONG bottom = m->iLength - m->iTop - m->iPrintableLength;
    *out = {w, l, w - m->iLeft - right, l - m->iTop - bottom, m->iLeft, m->iTop};
    return out->iPrintableWidth > 0 && out->iPrintableLength > 0;
}

struct PaperQuery {
    void *settings;
    PAPERMETRICS *metrics;
};
constexpr LONG kGenericPaperByCode = 2;
constexpr LONG kGenericPaperByIndex = 6;

// A user paper is sent to the printer as the model paper it stands for;
// one that stands for none as the custom paper of its size, held to the
// custom paper's limits.  The custom paper's ticket then names the size
// the page has, whatever texts the settings brought along.
bool JobPaper(_MCB *mcb, LPCDEVMODE block, const ModelUserPapers *ops) {
    const MODELROOT *root = Root(mcb);
    DM_AREA *b = DMA(block);
    const LONG custom = CustomRow(root);
    const LONG index = b->iPaperSize - root->iNumPapers;
    if (index >= 0) {
        LONG words[47];
        if (ops == nullptr || ops->GetPaperMetrics == nullptr ||
            !ops->GetPaperMetrics(mcb, block, static_cast<int>(index), words))
            return false;
        _UPM_PAPER r;
        std::memcpy(&r, words, sizeof r);
        const LONG row = EquivalentRow(root, r);
        if (row >= 0) {
            b->iPaperSize = row;
            return true;
        }
        if (custom < 0)
            return false;
        b->iPaperSize = custom;
        b->iPaperWidth = std::clamp<LONG>(r.iWidth, root->iMinPaperWidth, root->iMaxPaperWidth);
        b->iPaperHeight = std::clamp<LONG>(r.iLength, root->iMinPaperLength, root->iMaxPaperLength);
    }
    if (custom < 0 || b->iPaperSize != custom)
        return false;
    ModelNameCustomPaperSize(mcb, block);
    return true;
}

}  // namespace

BOOL UPMParseRecords(const BYTE *bytes, size_t size, DWORD maxRecords, _UPM_PAPER *out, DWORD *count) {
    *count = 0;
    if (size == 0)
        return TRUE;
    if (bytes == nullptr || size % UPM_RECORD_SIZE != 0 || size > kMaxStoreBytes) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const size_t n = size / UPM_RECORD_SIZE;
    for (size_t i = 0; i < n; ++i) {
        _UPM_PAPER r;
        std::memcpy(&r, bytes + i * UPM_RECORD_SIZE, UPM_RECORD_SIZE);
        const bool named = plat::wnlen(r.wszName, 64) < 64;
        if (!named || r.iWidth < 1 || r.iWidth > UPM_MAX_SIDE || r.iLength < 1 || r.iLength > UPM_MAX_SIDE) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
    }
    const size_t take = n < maxRecords ? n : maxRecords;
    if (take > 0 && out != nullptr)
        std::memcpy(out, bytes, take * UPM_RECORD_SIZE);
    *count = out != nullptr ? static_cast<DWORD>(take) : 0;
    return TRUE;
}

BOOL BuildDataBaseFileName(WCHAR *path, size_t cch, const WCHAR *name) {
    if (path == nullptr || cch == 0)
        return FALSE;
    path[0] = 0;
    WCHAR dir[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    const size_t len = name != nullptr ? plat::wnlen(name, kBaseChars) : 0;
    if (n == 0 || n >= MAX_PATH || len == 0 || len >= kBaseChars || n + 1 + len + 4 >= cch)
        return FALSE;
    size_t at = n;
    std::memcpy(path, dir, n * sizeof(WCHAR));
    path[at++] = u'\\';
    for (size_t i = 0; i < len; ++i)
        path[at++] = name[i] == u'/' || name[i] == u'\\' ? u'_' : name[i];
    for (const WCHAR c : u".upm")
        path[at++] = c;
    return TRUE;
}

const ModelUserPapers UPMUserModePapers = {UserCount, UserName, UserMetrics, UserEquivalent, nullptr};
const ModelUserPapers UPMKernelModePapers = {KernelCount, KernelName, KernelMetrics, KernelEquivalent,
                                             FreeKernelStorage};

LONG UPMGenericCallBack(_MCB *mcb, void *, LPCDEVMODE block, LONG_PTR value, LONG code, void *data) {
    const ModelEnv *env = ModelGetEnv();
    const ModelUserPapers *ops = env != nullptr ? env->UserPapers : nullptr;
    if (mcb == nullptr || block == nullptr)
        return 0;
    if (code == MODEL_GENERIC_JOB_PAPER)
        return JobPaper(mcb, block, ops) ? 1 : 0;
    if (ops == nullptr || ops->GetPaperMetrics == nullptr)
        return 0;
    const MODELROOT *root = Root(mcb);
    LONG words[47];
    const DM_AREA *b = DMA(block);
    if (data == nullptr)
        return 0;
    if (code == kGenericPaperByCode) {
        auto *q = static_cast<PaperQuery *>(data);
        if (q->metrics == nullptr)
            return 0;
        const int n = UserPaperCount(mcb, block);
        for (int i = 0; i < n; ++i)
            if (ops->GetPaperMetrics(mcb, block, i, words) && words[44] == b->dm.dmPaperSize)
                return UserPaperMetrics(root, words, b->dm.dmOrientation == DMORIENT_LANDSCAPE, q->metrics) ? 1 : 0;
        return 0;
    }
    if (code == kGenericPaperByIndex) {
        const LONG index = static_cast<LONG>(value) - root->iNumPapers;
        if (index < 0 || !ops->GetPaperMetrics(mcb, block, static_cast<int>(index), words))
            return 0;
        return UserPaperMetrics(root, words, b->iOrientation != 0, static_cast<PAPERMETRICS *>(data)) ? 1 : 0;
    }
    return 0;
}

BOOL UPMAddPaper(_MCB *mcb, HANDLE printer, const WCHAR *name, LONG width, LONG length, LONG equivalentRow) {
    const ModelEnv *env = ModelGetEnv();
    const size_t nameLen = name != nullptr ? plat::wnlen(name, UPM_NAME_CHARS) : 0;
    if (mcb == nullptr || printer == nullptr || env == nullptr || env->SetPrinterData == nullptr || nameLen == 0 ||
        nameLen >= UPM_NAME_CHARS || width < 1 || width > UPM_MAX_SIDE || length < 1 || length > UPM_MAX_SIDE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const MODELROOT *root = Root(mcb);
    if (CustomRow(root) < 0 || (equivalentRow != -1 && (equivalentRow < 0 || equivalentRow >= root->iNumPapers ||
                                                        root->lpPapers[equivalentRow].iCode == PAPER_CUSTOM))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Other processes add papers too: read, add and write as one step.
    plat::store::Lock storeLock;
    std::lock_guard guard(g_lock);
    Statics s;
    s.storage = FindStorageControls(mcb, mcb->lpDefaultDevmode);
    s.hPrinter = printer;
    FileBaseName(mcb, mcb->lpDefaultDevmode, s.storage, s.base);
    BYTE *bytes = nullptr;
    DWORD size = 0;
    DWORD count = 0;
    // What is stored must be read whole before anything is written over
    // it: a store that cannot be read is left as it is.
    if (!ReadStore(false, s, &bytes, &size) || !UPMParseRecords(bytes, size, UPM_MAX_RECORDS, nullptr, &count)) {
        Free(bytes);
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const DWORD stored = size / UPM_RECORD_SIZE;
    for (DWORD i = 0; i < stored; ++i) {
        _UPM_PAPER r;
        std::memcpy(&r, bytes + size_t(i) * UPM_RECORD_SIZE, sizeof r);
        if (plat::wnicmp(r.wszName, name, UPM_NAME_CHARS) == 0) {
            Free(bytes);
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    }
    // The store's bound is told apart from a disk without room.
    if (stored >= static_cast<DWORD>(s.storage.maxRecords)) {
        Free(bytes);
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    std::string image(reinterpret_cast<const char *>(bytes), size);
    Free(bytes);
    _UPM_PAPER r{};
    WCopyN(r.wszName, name, UPM_NAME_CHARS);
    r.iWidth = width;
    r.iLength = length;
    r.iEquivalentRow = equivalentRow;
    image.append(reinterpret_cast<const char *>(&r), sizeof r);

    bool written = false;
    if (s.storage.mode == UPM_MODE_PRINTER_DATA) {
        const DWORD rc = env->SetPrinterData(printer, UPM_VALUE_NAME, REG_BINARY,
                                             reinterpret_cast<const BYTE *>(image.data()),
                                             static_cast<DWORD>(image.size()));
        written = rc == ERROR_SUCCESS;
        // The spooler refuses a value that would take the printer's data
        // past its bound as an invalid parameter, which to the caller
        // would name the paper: it is a printer with no room for it, which
        // a disk without room (ERROR_DISK_FULL) is not.
        if (!written)
            SetLastError(rc == ERROR_INVALID_PARAMETER ? ERROR_NOT_ENOUGH_QUOTA : rc);
    } else {
        WCHAR path[MAX_PATH];
        const std::string host = BuildDataBaseFileName(path, MAX_PATH, s.base) ? plat::store::HostPath(path) : "";
        written = !host.empty() && plat::store::WriteFileAtomic(host, image.data(), image.size());
        if (written)
            EnsureFileNameInRegistry(s);
    }
    // This process reads the store afresh the next time it is asked.
    if (written && mcb->iPrinterIndex < static_cast<DWORD>(NUM_DEVICES))
        Forget(g_statics[mcb->iPrinterIndex]);
    return written ? TRUE : FALSE;
}

void UPMReleaseAll() { FreeKernelStorage(); }

void UPMOverrideStorageForTests(LONG mode, LONG maxRecords) {
    static Storage s;
    std::lock_guard guard(g_lock);
    for (Statics &st : g_statics)
        Forget(st);
    if (mode < 0) {
        g_storageOverride = nullptr;
        return;
    }
    s = Storage{};
    s.mode = mode;
    s.maxRecords = maxRecords;
    g_storageOverride = &s;
}
