// What the control types share: the windows of a control, the client
// frames of their common operations, the UI core's own window classes,
// fixed-point numbers in the user's decimal separator, number lists of
// window texts, and the model's custom-paper limits.
#pragma once

#include <new>
#include <string>

#include "engine.h"
#include "uicore/numberlist.h"

namespace uicore {

// The control's window (its dialog item id + offset).
HWND Item(HWND window, const _CONTROL *c, DWORD offset = 0);
// Whether item i of the control holds (a control without items: none).
bool ItemHolds(const _CONTROL *c, DWORD i, _PAGESTATE *state);

// A command the client takes over (UIREASON_COMMAND with the item id):
// its answer marks the page changed.
LONG ClientCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code);
// A client that answers UIREASON_QUERY shows the value itself
// (UIREASON_SHOW_VALUE): true then.
bool ClientShows(HWND window, const _CONTROL *c, _PAGESTATE *state);
// UIREASON_APPLY to the client: `answer`, or -1 when the client could not
// keep what the control holds (its result -1), so that the sheet does not
// take its settings.
LONG ClientApply(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG answer);
// ClientApply answering 1.
LONG ApplyFrame(HWND window, const _CONTROL *c, _PAGESTATE *state);
// UIREASON_DESTROY to a client (answer 1), else 0.
LONG DestroyFrame(HWND window, const _CONTROL *c, _PAGESTATE *state);
// Whether a setting of the control's watch list, or of its groups' watch
// lists (the image map, the settings tree), differs from its saved value.
BOOL GroupsHaveChanged(const _CONTROL *c, _PAGESTATE *state);
// Refresh as Init with first 0.
LONG InitAsRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state);

// A record a control type keeps for a control of a standard class, as a
// window property of the control's window under the type's own name.  The
// window is subclassed while the record lives, so the record goes with
// the window even when the type's Destroy never runs (a page's controls
// replaced at run time).
struct ControlRecord {
    virtual ~ControlRecord() = default;
    // A message before the window's own procedure; true when answered.
    virtual bool Message(HWND, UINT, WPARAM, LPARAM, LRESULT &) { return false; }
    // The window's own procedure.
    LRESULT Previous(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) const;
    WNDPROC previous = nullptr;
    const WCHAR *name = nullptr;
};
// Hangs a new record on the window (which must carry none under `name`);
// the record, or NULL.
ControlRecord *AttachRecord(HWND window, const WCHAR *name, ControlRecord *record);
template <typename T> T *RecordOf(HWND window, const WCHAR *name) {
    return window ? static_cast<T *>(static_cast<ControlRecord *>(GetPropW(window, name))) : nullptr;
}
// Takes the record off and gives the window its procedure back.
void DropRecord(HWND window, const WCHAR *name);

// The UI core's window classes: the module's base name and a suffix,
// registered once (style 0x4003, one pointer of window bytes, the arrow
// cursor, the button face).
BOOL RegisterControlClass(HINSTANCE instance, LPCWSTR baseName, const char16_t *suffix, WNDPROC proc);
void UnregisterControlClass(HINSTANCE instance, LPCWSTR baseName, const char16_t *suffix);
// The state a window of one of these classes keeps in its window bytes.
template <typename T> T *WindowState(HWND h) { return reinterpret_cast<T *>(GetWindowLongPtrW(h, 0)); }
// That state's lifetime, for a window procedure to call first: WM_NCCREATE
// makes it (`setup` fills it in from the creation data) and a window whose
// state cannot be made is not created; WM_NCDESTROY frees it, so no
// message after that finds it.  True, with the message's answer in
// `result`, when the message was one of the two.
template <typename T, typename Setup>
bool KeepWindowState(HWND h, UINT msg, WPARAM w, LPARAM l, LRESULT &result, Setup &&setup) {
    switch (msg) {
    case WM_NCCREATE: {
        T *made = new (std::nothrow) T;
        if (!made) {
            result = FALSE;
            return true;
        }
        setup(*made, *reinterpret_cast<const CREATESTRUCTW *>(l));
        SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(made));
        result = DefWindowProcW(h, msg, w, l);
        return true;
    }
    case WM_NCDESTROY:
        delete WindowState<T>(h);
        SetWindowLongPtrW(h, 0, 0);
        result = 0;
        return true;
    default: return false;
    }
}
template <typename T> bool KeepWindowState(HWND h, UINT msg, WPARAM w, LPARAM l, LRESULT &result) {
    return KeepWindowState<T>(h, msg, w, l, result, [](T &, const CREATESTRUCTW &) {});
}

// The user's decimal separator: WIN.INI "Intl" "sDecimal" (default ".",
// at most nine characters), read at every use.
std::u16string DecimalSeparator();
// An integer scaled by 10^decimals as a fixed-point text: 1 to 3 decimals
// give the magnitude's whole part, the separator and exactly that many
// digits, with "-" in front of a negative value; other decimals the plain
// integer.
std::u16string FormatFixed(LONG value, LONG decimals, const std::u16string &separator);
// A fixed-point text to the integer it stands for: an optional "-" (when
// `isSigned`), digits, a character of the separator, digits beyond the
// decimals ignored.  Nothing gives 0; values are held to the 32-bit range.
LONG ParseFixed(const WCHAR *text, LONG decimals, bool isSigned, const std::u16string &separator);
// v x m / d rounded half away from zero (0 for d 0).
LONG MulDivRound(LONG v, LONG m, LONG d);

// The model's query hook about a setting (its UICB offset's low word plus
// the query's code), or `fallback` without a hook.
LONG_PTR SettingQuery(_PAGESTATE *state, LONG uicb, int code, LONG_PTR fallback);
// The query for the number of values a setting offers.
constexpr int kValueCountQuery = 0xB0000;

// A setting by settings id (its UICB offset from the model; UI_NONE
// without one).
LONG SettingUicb(_PAGESTATE *state, DWORD settingsId);

// The model's custom-paper limits in its paper units, and those units
// per inch: from its query hook, else from its tables.
struct PaperLimits {
    LONG minWidth, minLength, maxWidth, maxLength, unitsPerInch;
};
PaperLimits CustomPaperLimits(_PAGESTATE *state);

// A paper's side in the paper preview: `value` in units of which
// `unitsPerInch` make an inch, in millimetres with tenths (whole ones on
// edge-to-edge paper) or in inches with two decimals, the decimals only
// when not zero.  Unit kind 1 millimetres, 2 inches, 3 the paper's own
// unit (`unitOverride` 1 or 2) and 0 the user's (WIN.INI "Intl"
// "iMeasure" + 1).
std::u16string PaperSizeText(LONG value, LONG unitsPerInch, LONG unitKind, LONG unitOverride, bool edgeToEdge);

// Messages of the animation window ("_Animation"); the list-box messages
// reach its hidden command list.
constexpr UINT ANM_PLAYLIST = 1124;    // send the command list
constexpr UINT ANM_PLAYVALUE = 1125;   // wParam: play that value's segment
constexpr UINT ANM_SETGROUP = 1126;    // lParam: value x 65536 + group; a new group closes the clip
constexpr UINT ANM_GETGROUP = 1127;
constexpr UINT ANM_CARRYOUT = 1128;    // carry out the pending request

// The owner-drawn button's class ("_OwnerButton").
BOOL OwnerButtonClassInit(HINSTANCE instance, LPCWSTR baseName);
void OwnerButtonClassTerm(HINSTANCE instance, LPCWSTR baseName);

// ---- The image-map window ("_Image") ----

// A region (or, with the background messages, the background picture) as
// the add, update and background messages describe it.
struct IMAGEREGIONDESC {
    LONG x;
    LONG y;
    LONG key;
    LONG group;
    HINSTANCE hModule;
    HINSTANCE hResource;      // the picture is looked for here first
    LONG fThreeState;
    WORD idBitmap;            // the background: the picture id (0: none)
    LONG fEnabled;
    LONG iOrder;
};

constexpr UINT IMM_ADDREGIONS = WM_USER;         // wParam n (-1: background), lParam descriptions
constexpr UINT IMM_ADDREGIONSHALF = WM_USER + 1; // the same, pictures of half width in picture-resource mode
constexpr UINT IMM_REMOVEREGION = WM_USER + 2;   // wParam key, lParam group
constexpr UINT IMM_SELECTREGION = WM_USER + 3;   // wParam key, lParam group
constexpr UINT IMM_SELECTEDCOUNT = WM_USER + 4;  // selected regions x 2
constexpr UINT IMM_GETSELECTED = WM_USER + 5;    // wParam capacity, lParam LONG array of {key, group}
constexpr UINT IMM_REMOVEALL = WM_USER + 6;
constexpr UINT IMM_REGIONCOUNT = WM_USER + 7;    // regions x 2
constexpr UINT IMM_GETREGIONS = WM_USER + 8;     // wParam capacity, lParam LONG array of {key, group}
constexpr UINT IMM_DESELECTGROUP = WM_USER + 9;  // wParam group
constexpr UINT IMM_ENABLEREGION = WM_USER + 10;  // lParam description (key, group, enabled)
constexpr UINT IMM_HITTEST = WM_USER + 11;       // lParam POINT* in screen coordinates

// Notifications of an image map to its parent (WM_NOTIFY).
struct NMIMAGEMAP {
    NMHDR hdr;
    LONG key;
    LONG group;
    LONG x, y, cx, cy;
    HDC hdc;
    LONG_PTR result;          // hover texts: the answer
};
constexpr UINT IMN_CANSELECT = 1;
constexpr UINT IMN_CANSHOWCURSOR = 2;
constexpr UINT IMN_CANDRAW = 3;
constexpr UINT IMN_SELCHANGE = 4;
constexpr UINT IMN_HOVERTEXT = 5;
constexpr UINT IMN_DRAWN = 6;
constexpr UINT IMN_ALLDRAWN = 7;

// Pixels of this colour in pictures are transparent.
constexpr COLORREF kTransparentColor = 0x008000;   // RGB(0, 128, 0)

// Draws the part (sx, sy, cx, cy) of a bitmap at (x, y), leaving what lies
// under its pixels of the key colour.
void DrawTransparent(HDC dc, int x, int y, int cx, int cy, HBITMAP bitmap, int sx, int sy, COLORREF key);
// The size of a bitmap ({0, 0} for none).
SIZE BitmapSize(HBITMAP bitmap);

}  // namespace uicore
