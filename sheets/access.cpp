// Setting access by UICB offset over the sheet's two copies, the texts of
// the sheets (numeric and compound strings, "#n" window texts) and the
// per-printer settings store with its "Popup" value.
//
// Every text reaches its buffer by length: scratch slots hold 4095
// characters and a terminator, and a text built of two strings is cut to
// fit.  No text from a resource, a setting or a caller is ever used as a
// format.
#include <cstring>

#include "engine.h"
#include "plat/resource.h"
#include "plat/store.h"
#include "sheetedit.h"

namespace uicore {

namespace {

// Seven slots a caller names, and an eighth that LoadUIString keeps for
// the string a numeric or compound text points to, so that it never
// overwrites the text it completes.
constexpr int kSlots = 8;
constexpr int kPointedSlot = 7;
constexpr size_t kScratchBytes = size_t(kSlots) * kStringChars * sizeof(WCHAR);
constexpr DWORD kResourceStringType = 256;

WCHAR *Slot(_PAGESTATE *state, int slot) {
    if (!state || slot < 0 || slot >= kSlots)
        return nullptr;
    if (!state->pScratch) {
        state->pScratch = static_cast<BYTE *>(MemAlloc(kScratchBytes));
        if (!state->pScratch)
            return nullptr;
    }
    WCHAR *s = reinterpret_cast<WCHAR *>(state->pScratch) + size_t(slot) * kStringChars;
    return s;
}

// Copies at most kStringChars - 1 characters and terminates.
void CopyBounded(WCHAR *out, const WCHAR *in, size_t max) {
    size_t n = 0;
    for (; in && n + 1 < kStringChars && n < max && in[n]; ++n)
        out[n] = in[n];
    out[n] = 0;
}

// A string-table string, taken only when the block that holds it exists.
bool LoadTableString(HINSTANCE module, DWORD id, WCHAR *out) {
    out[0] = 0;
    if (!module || !FindResourceW(module, MAKEINTRESOURCEW(id / 16 + 1), RT_STRING))
        return false;
    LoadStringW(module, id, out, kStringChars);
    return true;
}

// A text kept as a resource of type 256, read within its size.
bool LoadResourceString(HINSTANCE module, DWORD name, WCHAR *out) {
    out[0] = 0;
    HRSRC res = module ? FindResourceW(module, MAKEINTRESOURCEW(name), MAKEINTRESOURCEW(kResourceStringType))
                       : nullptr;
    auto text = res ? static_cast<const WCHAR *>(LockResource(LoadResource(module, res))) : nullptr;
    if (!text)
        return false;
    CopyBounded(out, text, SizeofResource(module, res) / sizeof(WCHAR));
    return true;
}

// String `id` of a module: ids above 65536 are type-256 resources named
// by their low 16 bits.  False (and an empty text) when it is not there.
bool LoadFromModule(HINSTANCE module, DWORD id, WCHAR *out) {
    return id > 0x10000 ? LoadResourceString(module, id & 0xffff, out) : LoadTableString(module, id, out);
}

}  // namespace

// ---- Setting access ----

LONG SettingOffset(const _PAGESTATE *state, LONG uicb, DWORD bytes) {
    if (!state || !state->pRequest)
        return -1;
    const _UIREQUEST *req = state->pRequest;
    return SettingPosition(uicb, req->iDevmodeSize, req->iSaveDevmodeSize, state->cbSettings, bytes);
}

LONG GetSettingValue(_PAGESTATE *state, LONG uicb) {
    LONG pos = SettingOffset(state, uicb);
    if (pos < 0)
        return 0;
    LONG v;
    std::memcpy(&v, PageStateCurrent(state) + pos, 4);
    return v;
}

LONG SetSettingValue(_PAGESTATE *state, LONG uicb, LONG value) {
    LONG pos = SettingOffset(state, uicb);
    if (pos < 0)
        return 0;
    LONG old;
    std::memcpy(&old, PageStateCurrent(state) + pos, 4);
    std::memcpy(PageStateCurrent(state) + pos, &value, 4);
    return old;
}

LONG GetSavedSettingValue(_PAGESTATE *state, LONG uicb) {
    LONG pos = SettingOffset(state, uicb);
    if (pos < 0)
        return 0;
    LONG v;
    std::memcpy(&v, PageStateSaved(state) + pos, 4);
    return v;
}

LONG GetRequestSettingValue(_PAGESTATE *state, LONG uicb) {
    LONG pos = SettingOffset(state, uicb);
    if (pos < 0 || !state->pEntry || !state->pEntry->pSettings)
        return 0;
    LONG v;
    std::memcpy(&v, state->pEntry->pSettings + pos, 4);
    return v;
}

WCHAR *GetSettingString(_PAGESTATE *state, LONG uicb, DWORD words, DWORD *capacity) {
    if (capacity)
        *capacity = 0;
    LONG pos = SettingOffset(state, uicb, sizeof(WCHAR));
    if (pos < 0)
        return nullptr;
    DWORD room = (state->cbSettings - static_cast<DWORD>(pos)) / sizeof(WCHAR);
    DWORD chars = words ? words * 2 : room;
    if (capacity)
        *capacity = chars < room ? chars : room;
    return reinterpret_cast<WCHAR *>(PageStateCurrent(state) + pos);
}

void CommitSettings(_PAGESTATE *state) {
    if (state)
        std::memcpy(PageStateSaved(state), PageStateCurrent(state), state->cbSettings);
}

void RevertSettings(_PAGESTATE *state) {
    if (state)
        std::memcpy(PageStateCurrent(state), PageStateSaved(state), state->cbSettings);
}

bool StoreSetting(_PAGESTATE *state, LONG uicb, LONG value) {
    if (SettingOffset(state, uicb) < 0 || GetSettingValue(state, uicb) == value)
        return false;
    SetSettingValue(state, uicb, value);
    MarkChanged(state);
    return true;
}

// ---- Texts ----

DWORD ParseNumber(const WCHAR **text, WCHAR separator) {
    DWORD value = 0;
    const WCHAR *p = *text;
    for (; p && *p; ++p) {
        if (*p == separator) {
            ++p;
            break;
        }
        if (*p >= u'0' && *p <= u'9')
            value = value * 10 + static_cast<DWORD>(*p - u'0');
        else if (separator == 0)
            break;
    }
    *text = p;
    return value;
}

LONG ParseSignedNumber(const WCHAR **text, WCHAR separator) {
    bool negative = *text && **text == u'-';
    if (negative)
        ++*text;
    DWORD v = ParseNumber(text, separator);
    return static_cast<LONG>(negative ? 0u - v : v);
}

const WCHAR *LoadPlainString(_PAGESTATE *state, HINSTANCE module, DWORD id, int slot) {
    if (slot < 0 || slot > 6)
        return nullptr;
    WCHAR *target = Slot(state, slot);
    if (target)
        LoadFromModule(module, id, target);
    return target;
}

const WCHAR *LoadUIString(_PAGESTATE *state, HINSTANCE pageModule, HINSTANCE resourceModule, DWORD id, int slot) {
    if (slot < 0 || slot > 3)
        return nullptr;
    WCHAR *target = Slot(state, 3 + slot);
    WCHAR *pointed = Slot(state, kPointedSlot);
    if (!target || !pointed)
        return nullptr;
    if (const WCHAR *text = StringOverride(state, id)) {
        CopyBounded(target, text, kStringChars - 1);
        return target;
    }
    if (!pageModule || !LoadFromModule(pageModule, id, target) || target[0] == 0) {
        LoadFromModule(resourceModule, id, target);
        return target;
    }
    // A numeric text names a string of the resource module; a compound
    // text ends with a comma and such a number.
    WCHAR *comma = const_cast<WCHAR *>(FindLastCharW(target, u','));
    const WCHAR *digits = comma ? comma + 1 : target;
    DWORD n = ParseNumber(&digits, 0);
    if (n == 0)
        return target;
    WCHAR *end = comma ? comma + 1 : target;
    *end = 0;
    if (id > 0x10000)
        LoadResourceString(resourceModule, n & 0xffff, pointed);
    else
        LoadTableString(resourceModule, n, pointed);
    size_t used = static_cast<size_t>(end - target);
    CopyBounded(end, pointed, kStringChars - 1 - used);
    return target;
}

const WCHAR *StateString(_PAGESTATE *state, DWORD id, int slot) {
    return state ? LoadUIString(state, state->hModule, state->hResource, id, slot) : nullptr;
}

WCHAR *LoadStringCopy(HINSTANCE module, DWORD id) {
    auto copy = static_cast<WCHAR *>(MemAlloc(kStringChars * sizeof(WCHAR)));
    if (copy && !LoadFromModule(module, id, copy)) {
        MemFree(copy);
        return nullptr;
    }
    return copy;
}

void LocalizeWindowText(HWND window, _PAGESTATE *state) {
    WCHAR text[16] = {};
    if (!state || GetWindowTextW(window, text, 16) < 2 || text[0] != u'#')
        return;
    const WCHAR *p = text + 1;
    for (const WCHAR *q = p; *q; ++q)
        if (*q < u'0' || *q > u'9')
            return;
    DWORD id = ParseNumber(&p, 0);
    if (id == 0)
        return;
    if (const WCHAR *s = LoadPlainString(state, state->hResource, id, 0))
        SetWindowTextW(window, s);
}

void FreeStringScratch(_PAGESTATE *state) {
    if (state && state->pScratch) {
        MemFree(state->pScratch);
        state->pScratch = nullptr;
    }
}

// ---- The settings store ----

namespace {

constexpr WCHAR kPrinterKey[] = u"System\\CurrentControlSet\\control\\Print\\Printers\\";
constexpr WCHAR kDriverData[] = u"\\PrinterDriverData";
constexpr size_t kKeyChars = 512;

// The key of a printer's store; a "\" in its name becomes ",".  False
// when the name does not fit.
bool StoreKey(LPCWSTR printer, WCHAR *out) {
    size_t n = plat::wlen(kPrinterKey), m = plat::wlen(printer), k = plat::wlen(kDriverData);
    if (n + m + k + 1 > kKeyChars)
        return false;
    std::memcpy(out, kPrinterKey, n * sizeof(WCHAR));
    for (size_t i = 0; i < m; ++i)
        out[n + i] = printer[i] == u'\\' ? u',' : printer[i];
    std::memcpy(out + n + m, kDriverData, (k + 1) * sizeof(WCHAR));
    return true;
}

}  // namespace

UINT GetPrinterProfileInt(LPCWSTR printer, LPCWSTR key, UINT fallback) {
    if (!printer || !key)
        return fallback;
    if (g.oldLook)
        return GetProfileIntW(printer, key, static_cast<INT>(fallback));
    WCHAR path[kKeyChars];
    HKEY hkey = nullptr;
    if (!StoreKey(printer, path) || RegOpenKeyW(HKEY_LOCAL_MACHINE, path, &hkey) != ERROR_SUCCESS)
        return fallback;
    // Sixteen bytes of value and room for a terminator the value may lack;
    // a longer value is not this setting's.
    WCHAR value[8 + 1] = {};
    DWORD size = 16, type = 0;
    UINT result = fallback;
    if (RegQueryValueExW(hkey, key, nullptr, &type, reinterpret_cast<BYTE *>(value), &size) == ERROR_SUCCESS) {
        value[size / sizeof(WCHAR) < 8 ? size / sizeof(WCHAR) : 8] = 0;
        const WCHAR *p = value;
        result = ParseNumber(&p, u' ');
    }
    RegCloseKey(hkey);
    return result;
}

BOOL SetPrinterProfileInt(LPCWSTR printer, LPCWSTR key, UINT value) {
    if (!printer || !key)
        return FALSE;
    std::u16string text = plat::to_u16(std::to_string(static_cast<INT>(value)));
    if (g.oldLook)
        return WriteProfileStringW(printer, key, text.c_str());
    WCHAR path[kKeyChars];
    HKEY hkey = nullptr;
    if (!StoreKey(printer, path) || RegCreateKeyW(HKEY_LOCAL_MACHINE, path, &hkey) != ERROR_SUCCESS)
        return FALSE;
    LONG rc = RegSetValueExW(hkey, key, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(hkey);
    return rc == ERROR_SUCCESS;
}

// ---- Small helpers of the control types ----

void CheckRadioGroup(HWND window, int first, int last, int check) {
    CheckRadioButton(window, first, last, check);
    HWND focus = GetFocus();
    if (!focus || check < first || check > last)
        return;
    int id = GetDlgCtrlID(focus);
    if (id >= first && id <= last && GetParent(focus) == window)
        if (HWND checked = GetDlgItem(window, check))
            SetFocus(checked);
}

bool StyleVisible(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

}  // namespace uicore
