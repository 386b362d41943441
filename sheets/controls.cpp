// What the control types share.
#include "controls.h"

#include <cstring>

#include "plat/gdi.h"
#include "plat/store.h"

namespace uicore {

namespace {

// Query codes of the model's hook for the custom paper's limits and units.
constexpr DWORD kQueryUnits = 0, kQueryMinWidth = 7, kQueryMaxWidth = 8, kQueryMinLength = 9, kQueryMaxLength = 10;

// Gives 0 when the model has no table lookup or lacks this table, so a missing entry looks the
// same as a stored 0. The index is not checked against the table's length; the caller must know
// the layout.
LONG ModelWord(const _MCB *mcb, int id, int index) {
    if (!mcb->GetModelDataTable)
        return 0;
    auto word = static_cast<const int32_t *>(mcb->GetModelDataTable(mcb->lpModelData, id, nullptr));
    return word ? word[index] : 0;
}

}  // namespace

HWND Item(HWND window, const _CONTROL *c, DWORD offset) {
    return GetDlgItem(window, static_cast<int>(c->idItem + offset));
}

// The index is tested before pSettings[i] is read, so any i may be passed. An item without a
// program holds, because CheckDependency answers TRUE to a null one.
bool ItemHolds(const _CONTROL *c, DWORD i, _PAGESTATE *state) {
    return c->pSettings && i < c->cItems && CheckDependency(c->pSettings[i].pProgram, state);
}

// The client gets the address of a local copy of the item id, so nothing it writes there reaches
// the caller. An answer of 0 leaves the page unmarked and lets the control type go on with the
// command itself.
LONG ClientCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code) {
    DWORD id = item;
    LONG_PTR r = TellClient(state, window, c, UIREASON_COMMAND, code, &id);
    if (r)
        MarkChanged(state);
    return static_cast<LONG>(r);
}

// The query comes first because a client may exist and still leave the display to the control
// type; only a nonzero answer leads to UIREASON_SHOW_VALUE.
bool ClientShows(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    if (!HasClient(state, c) || TellClient(state, window, c, UIREASON_QUERY) == 0)
        return false;
    TellClient(state, window, c, UIREASON_SHOW_VALUE);
    return true;
}

// TellClient gives 0 when the control has no client, so `answer` then passes through unchanged.
LONG ClientApply(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG answer) {
    return TellClient(state, window, c, UIREASON_APPLY) == -1 ? -1 : answer;
}

LONG ApplyFrame(HWND window, const _CONTROL *c, _PAGESTATE *state) { return ClientApply(window, c, state, 1); }

// The client is tested here because TellClient's 0 cannot tell "no client" from a client that
// answered 0.
LONG DestroyFrame(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    if (!HasClient(state, c))
        return 0;
    TellClient(state, window, c, UIREASON_DESTROY);
    return 1;
}

namespace {

// The list ends at -1, and reading stops after index UI_MAX_WATCH even without one. A null list
// counts as unchanged.
bool WatchDiffers(const LONG *list, _PAGESTATE *state) {
    for (DWORD i = 0; list && i <= UI_MAX_WATCH && list[i] != -1; ++i)
        if (GetSavedSettingValue(state, list[i]) != GetSettingValue(state, list[i]))
            return true;
    return false;
}

}  // namespace

BOOL GroupsHaveChanged(const _CONTROL *c, _PAGESTATE *state) {
    if (WatchDiffers(c->pWatch, state))
        return TRUE;
    for (DWORD g = 0; c->pGroups && g < c->cItems; ++g)
        if (WatchDiffers(c->pGroups[g].pWatch, state) || WatchDiffers(c->pGroups[g].pValueWatch, state))
            return TRUE;
    return FALSE;
}

// Calls Init without a test, so it suits only types whose record is found and has an Init; CtlInit
// is the tolerant way.
LONG InitAsRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    return FindControlType(c, state)->Init(window, c, state, 0);
}

namespace {

constexpr WCHAR kPropRecord[] = u"TV_UI_REC";

// One procedure serves every record type: the property on the window leads to the record, whose
// virtual Message does the type's work.
LRESULT RecordProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto *record = static_cast<ControlRecord *>(GetPropW(window, kPropRecord));
    if (!record)
        return DefWindowProcW(window, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        // The previous procedure is copied out because the record is deleted before the message is
        // passed on. The window's own procedure must still see WM_NCDESTROY to free what it holds.
        const WNDPROC previous = record->previous;
        RemovePropW(window, kPropRecord);
        if (record->name)
            RemovePropW(window, record->name);
        delete record;
        return previous ? CallWindowProcW(previous, window, msg, wParam, lParam)
                        : DefWindowProcW(window, msg, wParam, lParam);
    }
    LRESULT result = 0;
    // A record without a name has been dropped and only forwards. When Message returns false the
    // record is used again below, so a Message that drops the record or destroys the window has to
    // return true.
    if (record->name && record->Message(window, msg, wParam, lParam, result))
        return result;
    return record->Previous(window, msg, wParam, lParam);
}

}  // namespace

LRESULT ControlRecord::Previous(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) const {
    return previous ? CallWindowProcW(previous, window, msg, wParam, lParam) : DefWindowProcW(window, msg, wParam, lParam);
}

// Owns `record` from the call on: every failure deletes it, so the caller must not touch it after
// a NULL. A window carries one record at a time, whatever the name, and a dropped record still
// waiting in the chain also blocks a new one.
ControlRecord *AttachRecord(HWND window, const WCHAR *name, ControlRecord *record) {
    if (!window || !record || GetPropW(window, kPropRecord) || GetPropW(window, name)) {
        delete record;
        return nullptr;
    }
    record->name = name;
    // Both properties are in place before the window is subclassed, so RecordProc finds its record
    // from the first message. If either cannot be set, both are taken off and the window keeps its
    // procedure.
    if (!SetPropW(window, kPropRecord, record) || !SetPropW(window, name, record)) {
        RemovePropW(window, kPropRecord);
        RemovePropW(window, name);
        delete record;
        return nullptr;
    }
    record->previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordProc)));
    return record;
}

void DropRecord(HWND window, const WCHAR *name) {
    auto *record = static_cast<ControlRecord *>(GetPropW(window, kPropRecord));
    if (!record || !record->name || GetPropW(window, name) != record)
        return;
    // With the name gone RecordProc stops calling Message, whichever way the function leaves
    // below.
    RemovePropW(window, name);
    record->name = nullptr;
    // Someone subclassed the window after us: the record stays as a link
    // of the chain that only passes messages on, until the window goes.
    if (GetWindowLongPtrW(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&RecordProc))
        return;
    // RecordProc is on top of the chain here, so nobody else holds it as their previous procedure
    // and the record can be freed.
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->previous));
    RemovePropW(window, kPropRecord);
    delete record;
}

// A class that already exists counts as success and keeps the procedure it was registered with, so
// several types or repeated calls may ask for the same name.
BOOL RegisterControlClass(HINSTANCE instance, LPCWSTR baseName, const char16_t *suffix, WNDPROC proc) {
    const std::u16string name = std::u16string(baseName ? baseName : u"") + suffix;
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(instance, name.c_str(), &wc))
        return TRUE;
    wc.cbSize = sizeof wc;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    // Room for the pointer at offset 0 that KeepWindowState stores and WindowState reads.
    wc.cbWndExtra = sizeof(void *);
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = name.c_str();
    return RegisterClassExW(&wc) != 0;
}

void UnregisterControlClass(HINSTANCE instance, LPCWSTR baseName, const char16_t *suffix) {
    const std::u16string name = std::u16string(baseName ? baseName : u"") + suffix;
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(instance, name.c_str(), &wc))
        UnregisterClassW(name.c_str(), instance);
}

// The buffer holds nine characters and the terminator. An entry that is present but empty also
// falls back to ".".
std::u16string DecimalSeparator() {
    WCHAR sep[10] = {};
    GetProfileStringW(u"Intl", u"sDecimal", u".", sep, 10);
    return sep[0] ? std::u16string(sep) : std::u16string(u".");
}

std::u16string FormatFixed(LONG value, LONG decimals, const std::u16string &separator) {
    // Widened before the sign is turned, as -2147483648 has no positive counterpart in 32 bits.
    const long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
    if (decimals < 1 || decimals > 3)
        return plat::to_u16(std::to_string(value));
    const long long scale = decimals == 1 ? 10 : decimals == 2 ? 100 : 1000;
    std::string fraction = std::to_string(magnitude % scale);
    // Pads with leading zeros: -5 with 2 decimals leaves a remainder of "5", which becomes "05",
    // and the result is "-0.05". The sign is written separately because the whole part 0 would
    // lose it.
    fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
    return plat::to_u16((value < 0 ? "-" : "") + std::to_string(magnitude / scale)) + separator +
           plat::to_u16(fraction);
}

// Reads "1.5" with 2 decimals as whole 1 and fraction 5, pads the fraction to 50 and returns 1 x
// 100 + 50 = 150. Surplus digits are cut, not rounded: "1.239" gives 123.
LONG ParseFixed(const WCHAR *text, LONG decimals, bool isSigned, const std::u16string &separator) {
    if (!text)
        return 0;
    const bool scaled = decimals >= 1 && decimals <= 3;
    bool negative = false;
    if (isSigned && *text == u'-') {
        negative = true;
        ++text;
    }
    long long whole = 0, fraction = 0;
    int digits = 0;
    bool after = false;
    for (; *text; ++text) {
        if (*text >= u'0' && *text <= u'9') {
            // Held at every step, so a long run of digits cannot overflow the 64-bit sum or the
            // later product with a scale of at most 1000.
            if (!after)
                whole = std::min(whole * 10 + (*text - u'0'), 0x7fffffffLL);
            else if (digits < decimals) {
                fraction = fraction * 10 + (*text - u'0');
                ++digits;
            }
        } else if (scaled && !after && separator.find(*text) != std::u16string::npos) {
            after = true;
        } else {
            // The first character that does not fit ends the number and keeps what was read: "12
            // mm" gives 12. A second separator ends it too, as does the first one when there are
            // no decimals.
            break;
        }
    }
    long long scale = 1;
    if (scaled)
        for (; digits < decimals; ++digits)
            fraction *= 10;
    for (LONG i = 0; scaled && i < decimals; ++i)
        scale *= 10;
    // The magnitude is limited before the sign is applied, so the lowest result is -2147483647.
    const long long v = std::min(whole * scale + fraction, 0x7fffffffLL);
    return static_cast<LONG>(negative ? -v : v);
}

// The product is formed in 64 bits. Half the divisor is added away from zero before the truncating
// division: 5 x 1 / 2 becomes 6 / 2 = 3, and -5 x 1 / 2 becomes -6 / 2 = -3. This rounding needs a
// positive d, and the quotient must fit a LONG.
LONG MulDivRound(LONG v, LONG m, LONG d) {
    if (d == 0)
        return 0;
    const long long n = static_cast<long long>(v) * m;
    return static_cast<LONG>(n >= 0 ? (n + d / 2) / d : (n - d / 2) / d);
}

LONG_PTR SettingQuery(_PAGESTATE *state, LONG uicb, int code, LONG_PTR fallback) {
    _MCB *mcb = state && state->pRequest ? state->pRequest->lpMCB : nullptr;
    if (!mcb || !mcb->pfnModelQuery)
        return fallback;
    // Only the low word of the offset is kept, leaving the high word to the code: offset 0x24 with
    // kValueCountQuery asks 0xB0024.
    return mcb->pfnModelQuery(mcb, static_cast<DWORD>((uicb & 0xffff) + code), PageStateCurrent(state), 0);
}

// An offset of 0 from the model is taken as "no such setting".
LONG SettingUicb(_PAGESTATE *state, DWORD settingsId) {
    _MCB *mcb = state && state->pRequest ? state->pRequest->lpMCB : nullptr;
    const DWORD uicb = mcb && mcb->ModelGetOffsetUICB ? mcb->ModelGetOffsetUICB(settingsId) : 0;
    return uicb ? static_cast<LONG>(uicb) : UI_NONE;
}

// Without a model every field stays 0, unitsPerInch included, so a caller must test it before
// dividing.
PaperLimits CustomPaperLimits(_PAGESTATE *state) {
    PaperLimits l{};
    _MCB *mcb = state && state->pRequest ? state->pRequest->lpMCB : nullptr;
    if (!mcb)
        return l;
    if (mcb->pfnModelQuery) {
        BYTE *block = PageStateCurrent(state);
        auto ask = [&](DWORD code) { return static_cast<LONG>(mcb->pfnModelQuery(mcb, code, block, 0)); };
        // The four limits are cut to signed 16 bits, so an answer of 0xFFFF becomes -1; the units
        // keep their full width.
        l.minWidth = static_cast<SHORT>(ask(kQueryMinWidth));
        l.maxWidth = static_cast<SHORT>(ask(kQueryMaxWidth));
        l.minLength = static_cast<SHORT>(ask(kQueryMinLength));
        l.maxLength = static_cast<SHORT>(ask(kQueryMaxLength));
        l.unitsPerInch = ask(kQueryUnits);
    } else {
        // In both paper tables the width is entry 0 and the length entry 1.
        l.minWidth = ModelWord(mcb, MTID_MIN_PAPER, 0);
        l.minLength = ModelWord(mcb, MTID_MIN_PAPER, 1);
        l.maxWidth = ModelWord(mcb, MTID_MAX_PAPER, 0);
        l.maxLength = ModelWord(mcb, MTID_MAX_PAPER, 1);
        l.unitsPerInch = ModelWord(mcb, MTID_PAPER_UNITS, 0);
    }
    return l;
}

// The {0, 0} of a failed query makes DrawTransparent draw nothing when it is passed on as the
// part's size.
SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP bm{};
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm))
        return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

void DrawTransparent(HDC dc, int x, int y, int cx, int cy, HBITMAP bitmap, int sx, int sy, COLORREF key) {
    if (!dc || !bitmap || cx <= 0 || cy <= 0)
        return;
    // The part's pixels, then a mask (1 where the key shows through) and
    // a copy with those pixels black: the target is cleared under the
    // picture with the mask and the picture laid in.
    BITMAPINFO bi{};
    // The negative height makes the rows run top-down, and 32-bit pixels need no row padding, so
    // pixel (i, j) lies at index j x cx + i.
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC src = CreateCompatibleDC(nullptr);
    HDC part = CreateCompatibleDC(nullptr);
    void *bits = nullptr;
    HBITMAP copy = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP mask = CreateBitmap(cx, cy, 1, 1, nullptr);
    if (src && part && copy && mask) {
        HGDIOBJ oldSrc = SelectObject(src, bitmap);
        HGDIOBJ oldPart = SelectObject(part, copy);
        BitBlt(part, 0, 0, cx, cy, src, sx, sy, SRCCOPY);
        // The source picture is already copied to `part`, so its DC is reused for the mask.
        SelectObject(src, mask);
        // A COLORREF has red in its low byte, a DIB pixel has blue there: RGB(255, 0, 0) is
        // 0x0000FF as a COLORREF and 0xFF0000 as a pixel.
        const uint32_t keyPixel = (uint32_t(GetRValue(key)) << 16) | (uint32_t(GetGValue(key)) << 8) | GetBValue(key);
        auto *p = static_cast<uint32_t *>(bits);
        for (int j = 0; j < cy; ++j)
            for (int i = 0; i < cx; ++i) {
                uint32_t &px = p[size_t(j) * size_t(cx) + size_t(i)];
                const bool through = (px & 0xFFFFFF) == keyPixel;
                SetPixel(src, i, j, through ? RGB(255, 255, 255) : RGB(0, 0, 0));
                if (through)
                    px = 0;
            }
        // A one-bit source takes the target's text colour for 0 and its background colour for 1.
        // Black and white make SRCAND clear the picture's place and keep the rest; SRCPAINT then
        // adds the picture, whose see-through pixels are 0.
        const COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
        const COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
        BitBlt(dc, x, y, cx, cy, src, 0, 0, SRCAND);
        BitBlt(dc, x, y, cx, cy, part, 0, 0, SRCPAINT);
        SetTextColor(dc, text);
        SetBkColor(dc, back);
        // The bitmaps are selected out first, since GDI does not delete one that a DC still holds.
        SelectObject(src, oldSrc);
        SelectObject(part, oldPart);
    }
    if (mask)
        DeleteObject(mask);
    if (copy)
        DeleteObject(copy);
    if (part)
        DeleteDC(part);
    if (src)
        DeleteDC(src);
}

}  // namespace uicore
