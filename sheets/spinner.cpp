// The spinner window class: a two-part button that holds a bounded value,
// shows it in a buddy edit as a fixed-point number, repeats while held and
// drives a partner slider; and the two ways its buddy edit is subclassed,
// the checking edit and the numeric edit with overtype entry.
#include <algorithm>
#include <cstring>

#include "controls.h"
#include "plat/gdi.h"
#include "spinner.h"

namespace uicore {

namespace {

// Window property on the buddy edit that holds a pointer to the spinner's state. It does not own
// the state, so the spinner has to detach before that state goes.
constexpr WCHAR kPropEdit[] = u"EditControl";
constexpr WCHAR kSubclassMessage[] = u"TV910EDITSUBCLASS";
// Sent as the wParam of the registered message, they choose what SubclassMessage does; for kAttach
// the lParam is the Spinner pointer.
constexpr WPARAM kAttach = 1113, kDetach = 1120, kCheck = 1102;
// Milliseconds between repeats while a half is held. The first wait is 200, each repeat takes off
// 10, and after 19 repeats the wait stays at 10.
constexpr UINT kFirstInterval = 200, kLastInterval = 10, kIntervalStep = 10;
// Messages to the partner slider.
constexpr UINT kPartnerBuddy = WM_USER + 105, kPartnerRange = WM_USER + 101, kPartnerStep = WM_USER + 107,
               kPartnerPosition = WM_USER + 103;

// State flags.
constexpr DWORD kDisabled = 0x01, kHidden = 0x02, kOutside = 0x04, kUpper = 0x08, kLower = 0x10;

struct Spinner {
    DWORD style = 0;
    HWND buddy = nullptr;
    HWND self = nullptr;
    UINT subclassMessage = 0;
    // The current repeat wait; it goes back to kFirstInterval on a new press and while the pointer
    // is outside the pressed half.
    UINT interval = kFirstInterval;
    DWORD flags = 0;
    LONG min = 0, max = 100, decimals = 0, value = 0, step = 1;
    DWORD buddyId = 0, partnerId = 0;
    // While nonzero, CheckText leaves the buddy's text alone, even when it is outside the range.
    LONG deferred = 0;
    UINT_PTR timer = 0;
    // True when min < max. When false, Clamp passes values through and the typing rules of the
    // buddy edits step aside.
    bool rangeValid = true;
    LONG shown = 0;
    bool numeric = false;
    // Set when a rule has put a bound or 0 into the numeric edit: the next digit then starts a new
    // number instead of being inserted.
    bool replace = false;
    // The buddy's own window procedure, which CallBuddy calls and WM_DESTROY puts back.
    WNDPROC buddyProc = nullptr;
};

Spinner *StateOf(HWND h) { return WindowState<Spinner>(h); }
Spinner *EditState(HWND edit) { return static_cast<Spinner *>(GetPropW(edit, kPropEdit)); }

// The test of rangeValid is needed because std::clamp has undefined behaviour when the lower bound
// is above the upper one.
LONG Clamp(const Spinner &s, LONG v) { return s.rangeValid ? std::clamp(v, s.min, s.max) : v; }
bool IsSigned(const Spinner &s) { return s.min < 0; }

// The partner is looked up on every use, so it may be created after the spinner or go away before
// it.
HWND Partner(const Spinner &s) {
    return s.partnerId ? GetDlgItem(GetParent(s.self), static_cast<int>(s.partnerId)) : nullptr;
}

// The buddy's text limit: the digits of the larger bound's magnitude, a
// place for the separator and one for the sign.
int TextLimit(const Spinner &s) {
    // The minimum is negated in 64 bits, since the lowest LONG has no positive counterpart. For
    // -100 to 1000 with one decimal the limit is 4 digits, a separator and a sign, so 6.
    long long biggest = std::max<long long>(s.max, s.min < 0 ? -static_cast<long long>(s.min) : 0);
    int digits = 1;
    for (long long v = biggest; v >= 10 && digits < 10; v /= 10)
        ++digits;
    return digits + (s.decimals > 0 ? 1 : 0) + (s.min < 0 ? 1 : 0);
}

std::u16string TextOf(HWND h) {
    WCHAR buf[64] = {};
    GetWindowTextW(h, buf, 64);
    return buf;
}

LONG ValueOf(const Spinner &s, HWND edit) {
    return ParseFixed(TextOf(edit).c_str(), s.decimals, IsSigned(s), DecimalSeparator());
}

// Writes the value into the buddy: a value outside the range is not
// written, and the text only when it differs.
void WriteBuddy(const Spinner &s, LONG value) {
    if (!s.buddy || value < s.min || value > s.max)
        return;
    const std::u16string text = FormatFixed(value, s.decimals, DecimalSeparator());
    // Setting equal text would still make the edit send its parent a change notice, so it is
    // skipped.
    if (text != TextOf(s.buddy))
        SetWindowTextW(s.buddy, text.c_str());
}

// The range is packed with the minimum in the high word and the maximum in the low one, opposite
// to SPM_SETVALUERANGE: -5 to 100 becomes 0xFFFB0064. Only 16 bits of each number reach the
// partner.
void UpdatePartner(const Spinner &s, bool range) {
    HWND partner = Partner(s);
    if (!partner)
        return;
    if (range)
        SendMessageW(partner, kPartnerRange, 0,
                     static_cast<LPARAM>((static_cast<DWORD>(s.min) << 16) | (static_cast<DWORD>(s.max) & 0xFFFF)));
    SendMessageW(partner, kPartnerPosition, static_cast<WPARAM>(s.value & 0xFFFF), 0);
}

void Repaint(HWND h) { InvalidateRect(h, nullptr, TRUE); }

// One press of a half: the value moves by the step when not at the bound.
bool Press(Spinner &s, bool up) {
    LONG v = s.value;
    if (up && v < s.max)
        v += s.step;
    else if (!up && v > s.min)
        v -= s.step;
    // The step may overshoot, and the clamp then lands on the bound: with a maximum of 100 and a
    // step of 30, a value of 90 goes to 120 and ends at 100.
    v = Clamp(s, v);
    if (v == s.value)
        return false;
    // The value is stored before the buddy is written, because the edit notifies its parent during
    // that call, and a parent asking SPM_GETVALUE from there must get the new number.
    s.value = v;
    WriteBuddy(s, v);
    UpdatePartner(s, false);
    Repaint(s.self);
    return true;
}

// Can be called when no press is going on, as WM_CANCELMODE does. The capture is released only
// when it is the spinner's own, so another window's is left alone.
void EndPress(Spinner &s) {
    s.flags &= ~(kUpper | kLower | kOutside);
    if (s.timer) {
        KillTimer(s.self, s.timer);
        s.timer = 0;
    }
    if (GetCapture() == s.self)
        ReleaseCapture();
    Repaint(s.self);
}

// ---- Painting ----

void Triangle(HDC dc, RECT r, bool up, COLORREF color) {
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // The number of rows, at most a third of the width and half the height, and at least 1. A
    // rectangle 15 wide and 10 high gives 5 rows, 1, 3, 5, 7 and 9 pixels wide for the upward
    // arrow and the reverse for the downward one.
    const int n = std::max(1, std::min((r.right - r.left) / 3, (r.bottom - r.top) / 2));
    HBRUSH b = CreateSolidBrush(color);
    for (int i = 0; i < n; ++i) {
        const int w = up ? i : n - 1 - i;
        RECT line{cx - w, cy - n / 2 + i, cx + w + 1, cy - n / 2 + i + 1};
        FillRect(dc, &line, b);
    }
    DeleteObject(b);
}

void PaintHalf(HDC dc, const Spinner &s, RECT r, bool up) {
    // A held half looks pushed only while the pointer is over it; kOutside lifts it without ending
    // the press.
    const bool pushed = (s.flags & (up ? kUpper : kLower)) && !(s.flags & kOutside);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (pushed) {
        FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
        // PaintHalf has its own copy of the rectangle, so this shift moves only the arrow drawn
        // below, by one pixel with the press.
        OffsetRect(&r, 1, 1);
    } else {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    }
    if (s.flags & kDisabled) {
        RECT lower = r;
        OffsetRect(&lower, 1, 1);
        // The light arrow goes first, one pixel lower and to the right, and the dark one over it,
        // which gives the engraved look of a disabled control.
        Triangle(dc, lower, up, GetSysColor(COLOR_BTNHIGHLIGHT));
        Triangle(dc, r, up, GetSysColor(COLOR_BTNSHADOW));
        return;
    }
    // An arrow that can move the value no further is drawn grey, so a change of value or range
    // needs a repaint.
    const bool atBound = up ? s.value >= s.max : s.value <= s.min;
    Triangle(dc, r, up, GetSysColor(atBound ? COLOR_BTNSHADOW : COLOR_BTNTEXT));
}

// The old look's frame around the spinner, on its parent: dark and light
// grey outside, grey and white inside; face colour when it hides.
void OldLookFrame(const Spinner &s, bool erase) {
    HWND parent = GetParent(s.self);
    RECT r;
    GetWindowRect(s.self, &r);
    // The frame lies outside the spinner's own window, so it is drawn on the parent's device
    // context and needs the rectangle in the parent's client coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
    InflateRect(&r, 1, 1);
    HDC dc = GetDC(parent);
    if (!dc)
        return;
    auto edges = [&](RECT e, int topLeft, int bottomRight) {
        // Top and left come first, so the bottom and right lines, drawn later, keep the corners
        // they share with them.
        const RECT lines[4] = {{e.left, e.top, e.right, e.top + 1},
                               {e.left, e.top, e.left + 1, e.bottom},
                               {e.left, e.bottom - 1, e.right, e.bottom},
                               {e.right - 1, e.top, e.right, e.bottom}};
        for (int i = 0; i < 4; ++i)
            FillRect(dc, &lines[i], GetSysColorBrush(i < 2 ? topLeft : bottomRight));
    };
    if (erase) {
        edges(r, COLOR_BTNFACE, COLOR_BTNFACE);
    } else {
        edges(r, COLOR_WINDOWFRAME, COLOR_3DLIGHT);
        InflateRect(&r, 1, 1);
        edges(r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    }
    ReleaseDC(parent, dc);
}

void Paint(HWND h, const Spinner &s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (dc) {
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        // With an odd height the lower half gets the extra row: 21 rows split into 10 and 11.
        const int mid = (r.top + r.bottom) / 2;
        PaintHalf(dc, s, RECT{r.left, r.top, r.right, mid}, true);
        PaintHalf(dc, s, RECT{r.left, mid, r.right, r.bottom}, false);
        if (g.oldLook && !(s.flags & kHidden))
            OldLookFrame(s, false);
    }
    // EndPaint must run even without a device context, or the window would stay invalid and be
    // asked to paint again.
    EndPaint(h, &ps);
}

// ---- The buddy edits ----

LRESULT CallBuddy(const Spinner *s, HWND h, UINT msg, WPARAM w, LPARAM l) {
    return s && s->buddyProc ? CallWindowProcW(s->buddyProc, h, msg, w, l) : DefWindowProcW(h, msg, w, l);
}

void SelectAll(HWND edit) { SendMessageW(edit, EM_SETSEL, 0, -1); }

void Selection(HWND edit, DWORD &a, DWORD &b) {
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    if (a > b)
        std::swap(a, b);
}

// "-" in an edit of a range with a negative minimum: the value changes
// its sign, the selection stays on the same characters.
void Negate(Spinner &s, HWND edit) {
    DWORD a = 0, b = 0;
    Selection(edit, a, b);
    const std::u16string before = TextOf(edit);
    const std::u16string text = FormatFixed(-ValueOf(s, edit), s.decimals, DecimalSeparator());
    SetWindowTextW(edit, text.c_str());
    // Both ends of the selection move by the change in length: a caret at 2 in "12" goes to 3 in
    // "-12". Going back, a position of 0 is held at 0 rather than turning negative.
    const int shift = static_cast<int>(text.size()) - static_cast<int>(before.size());
    auto move = [&](DWORD v) { return static_cast<DWORD>(std::max(0, static_cast<int>(v) + shift)); };
    SendMessageW(edit, EM_SETSEL, move(a), move(b));
}

// The check request of the checking edit: a value outside the range is
// brought into it and written back, wholly selected.
void CheckText(Spinner &s, HWND edit) {
    if (s.deferred)
        return;
    const std::u16string text = TextOf(edit);
    // An empty text counts as outside the range whatever the bounds are. A text within the range
    // returns early and changes nothing here, s.value included.
    LONG v = ParseFixed(text.c_str(), s.decimals, IsSigned(s), DecimalSeparator());
    if (!text.empty() && v >= s.min && v <= s.max)
        return;
    v = Clamp(s, v);
    // Going through the spinner's own message keeps its value, the partner slider and the buddy's
    // text in step; the lParam of 1 asks for the text.
    SendMessageW(s.self, SPM_SETVALUE, static_cast<WPARAM>(v), 1);
    SelectAll(edit);
}

// These keys go to the spinner instead of the edit. The spinner acts only on up and down, so the
// page keys do nothing.
bool IsArrowKey(WPARAM vk) { return vk == VK_PRIOR || vk == VK_NEXT || vk == VK_UP || vk == VK_DOWN; }
bool IsMoveKey(WPARAM vk) { return vk == VK_END || vk == VK_HOME || vk == VK_LEFT || vk == VK_RIGHT; }

// The attach, detach and check requests of the registered message.
bool SubclassMessage(HWND edit, UINT msg, WPARAM w, LPARAM l, LRESULT &result) {
    Spinner *s = EditState(edit);
    // Before the attach the edit has no state to read the number from, so it is asked of the
    // system, which returns the same number for the same string.
    const UINT registered = s ? s->subclassMessage : RegisterWindowMessageW(kSubclassMessage);
    // A failed registration gives 0, which is also WM_NULL; without the second test such a message
    // would be taken for a request.
    if (msg != registered || !registered)
        return false;
    result = 0;
    if (w == kAttach)
        SetPropW(edit, kPropEdit, reinterpret_cast<HANDLE>(l));
    else if (w == kDetach)
        RemovePropW(edit, kPropEdit);
    else if (w == kCheck && s)
        CheckText(*s, edit);
    return true;
}

LRESULT CheckingEditProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    LRESULT r = 0;
    if (SubclassMessage(h, msg, w, l, r))
        return r;
    Spinner *s = EditState(h);
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    const std::u16string sep = DecimalSeparator();
    switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        if (IsArrowKey(w)) {
            if (s->self)
                SendMessageW(s->self, msg, w, l);
            return 0;
        }
        // The edit handles the key first, so the check on key-up sees the finished text. Keys that
        // only move the caret change no text and ask for no check.
        r = CallBuddy(s, h, msg, w, l);
        if (msg == WM_KEYUP && !IsMoveKey(w))
            SendMessageW(h, s->subclassMessage, kCheck, 0);
        return r;
    case WM_CUT:
    case WM_PASTE:
        r = CallBuddy(s, h, msg, w, l);
        SendMessageW(h, s->subclassMessage, kCheck, 0);
        return r;
    case WM_CHAR: {
        if (!s->rangeValid)
            break;
        const WCHAR c = static_cast<WCHAR>(w);
        if (c == u'-' && s->min < 0) {
            Negate(*s, h);
            return 0;
        }
        // Any character of the separator string is let through, but only when the value has
        // decimals.
        if ((c >= u'0' && c <= u'9') || c == u'\b' || (s->decimals > 0 && sep.find(c) != std::u16string::npos))
            break;
        MessageBeep(0xFFFFFFFF);
        return 0;
    }
    case WM_CANCELMODE:
        r = CallBuddy(s, h, msg, w, l);
        // The edit has the focus while a half is held, so the cancel is passed on for the spinner
        // to end its press.
        if (s->self)
            SendMessageW(s->self, WM_CANCELMODE, 0, 0);
        return r;
    case WM_DESTROY:
        RemovePropW(h, kPropEdit);
        return CallBuddy(s, h, msg, w, l);
    default: break;
    }
    return CallBuddy(s, h, msg, w, l);
}

// ---- The numeric edit ----

// The bounds a newly typed number starts from: the minimum (0 when it is
// negative) and the maximum's magnitude; a range below zero types
// magnitudes that are negated.
struct TypingBounds {
    LONG low, high;
    bool negate;
};
TypingBounds BoundsOf(const Spinner &s) {
    // For a range of 20 to 300 this gives 20 and 300; for -5 to 100 it gives 0 and 100, so no
    // digit has to be scaled up to reach the minimum.
    return TypingBounds{s.min < 0 ? 0 : s.min, s.max < 0 ? -s.max : s.max, s.max < 0};
}

void SetNumericText(HWND edit, const Spinner &s, LONG value) {
    const std::u16string text = FormatFixed(value, s.decimals, DecimalSeparator());
    // Straight to the edit: the subclass's own WM_SETTEXT rule would put
    // the value back into the range.
    CallBuddy(&s, edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The range rule: a value outside the range, an empty text when 0 lies
// in it, or a lone "-" becomes a bound (or 0), wholly selected, and the
// next digit starts anew.
void RangeRule(Spinner &s, HWND edit) {
    if (!s.rangeValid)
        return;
    const std::u16string text = TextOf(edit);
    const LONG v = ValueOf(s, edit);
    LONG put = v;
    bool change = false;
    // An emptied edit whose minimum is above 0 falls through all the branches and stays empty, so
    // that a number can be typed into it.
    if ((text.empty() && s.min <= 0) || text == u"-") {
        put = s.max < 0 ? s.max : 0;
        change = true;
    } else if (!text.empty() && v < s.min) {
        put = s.min;
        change = true;
    } else if (!text.empty() && v > s.max) {
        put = s.max;
        change = true;
    }
    if (!change)
        return;
    SetNumericText(edit, s, put);
    SelectAll(edit);
    s.replace = true;
}

// Where a character typed at `caret` of `raw` stands in the text that
// formatting made of it: the same distance from the decimal separator
// (or from the end of a whole number).
int CaretAfterFormat(const std::u16string &raw, size_t caret, const std::u16string &formatted,
                     const std::u16string &sep) {
    auto separatorAt = [&](const std::u16string &t) {
        size_t at = t.find_first_of(sep);
        return at == std::u16string::npos ? t.size() : at;
    };
    // A distance from the separator survives a change in the number of leading digits. With a
    // caret at 2 in "05.0" the distance is 0, which gives position 1 in "5.0".
    const long long fromSep = static_cast<long long>(caret) - static_cast<long long>(separatorAt(raw));
    const long long at = static_cast<long long>(separatorAt(formatted)) + fromSep;
    return static_cast<int>(std::clamp<long long>(at, 0, static_cast<long long>(formatted.size())));
}

void InsertRule(Spinner &s, HWND edit, WCHAR c) {
    const std::u16string sep = DecimalSeparator();
    DWORD a = 0, b = 0;
    Selection(edit, a, b);
    const std::u16string text = TextOf(edit);
    // TextOf returns at most 63 characters, so positions from a longer text are cut back before
    // substr uses them.
    a = std::min<DWORD>(a, static_cast<DWORD>(text.size()));
    b = std::min<DWORD>(b, static_cast<DWORD>(text.size()));
    if (b < text.size() && text[b] == u'-')
        return;   // nothing goes in front of the sign
    // Whatever is selected gives way to the character. As the text behind the caret is left
    // selected after each digit, this makes typing overwrite.
    std::u16string raw = text.substr(0, a) + c + text.substr(b);
    LONG v = ParseFixed(raw.c_str(), s.decimals, IsSigned(s), sep);
    if (s.rangeValid && v < s.min) {
        // Too small: the text behind the caret goes, and the number grows
        // by digits until it reaches the minimum.  A negative minimum is
        // reached by taking it, since more digits only take a negative
        // number further down.
        raw = text.substr(0, a) + c;
        v = ParseFixed(raw.c_str(), s.decimals, IsSigned(s), sep);
        if (s.min < 0 || v < 0) {
            v = s.min;
        } else {
            // With a range of 100 to 900, "50" grows to 500 and stays. With 100 to 150 the same
            // 500 is above the maximum, so the minimum is taken. The product is formed in 64 bits
            // and capped, so it cannot overflow, and a zero, which would never grow, jumps to the
            // minimum.
            for (int i = 0; v < s.min && i < 12; ++i)
                v = v == 0 ? s.min : static_cast<LONG>(std::min<long long>(static_cast<long long>(v) * 10, 0x7fffffff));
            if (v < s.min || v > s.max)
                v = s.min;
        }
    }
    const std::u16string formatted = FormatFixed(v, s.decimals, sep);
    SetNumericText(edit, s, v);
    const int caret = CaretAfterFormat(raw, a + 1, formatted, sep);
    // StartAnew takes the digits while the flag is set, so this branch serves a typed separator:
    // the caret is placed and nothing is selected.
    if (s.replace)
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(caret), caret);
    else
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(caret), static_cast<LPARAM>(formatted.size()));
}

// A digit typed while the replace flag is set starts the value anew.
void StartAnew(Spinner &s, HWND edit, WCHAR c) {
    // The digit is multiplied by ten until it reaches the lower bound, and the filled-in part is
    // left selected. For 20 to 300, typing 5 shows "50" with the 0 selected, and a following 7
    // makes 57. Typing 1 shows "100", because 10 is still too small.
    const TypingBounds b = BoundsOf(s);
    LONG v;
    int from;
    if (c == u'0') {
        // A typed 0 becomes the minimum when that is above 0. Otherwise the text is a 0 that stays
        // wholly selected, so the next digit replaces it.
        v = s.min > 0 ? b.low : 0;
        if (v > b.high)
            v = b.low;
        from = v == b.low && b.low > 10 ? 2 : 0;
    } else {
        long long d = c - u'0';
        for (int i = 0; d < b.low && i < 12; ++i)
            d *= 10;
        // A scaled digit that passes the upper bound falls back to the lower one: for 20 to 30,
        // typing 4 gives 40, so 20 is shown.
        v = d > b.high ? b.low : static_cast<LONG>(d);
        from = v == b.low && b.low > 10 ? 2 : 1;
    }
    if (b.negate && v != 0) {
        v = -v;
        ++from;
    }
    SetNumericText(edit, s, v);
    const std::u16string text = FormatFixed(v, s.decimals, DecimalSeparator());
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(std::min<size_t>(static_cast<size_t>(from), text.size())),
                 static_cast<LPARAM>(text.size()));
    // Later digits now go through InsertRule and build on this number.
    s.replace = false;
}

// The key goes straight to the edit's own procedure, past NumericEditProc, so neither the range
// rule nor the replace flag is touched.
void PressKeyOn(HWND edit, Spinner *s, WPARAM vk) {
    CallBuddy(s, edit, WM_KEYDOWN, vk, 0);
    CallBuddy(s, edit, WM_KEYUP, vk, 0);
}

LRESULT NumericEditProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    LRESULT r = 0;
    if (SubclassMessage(h, msg, w, l, r))
        return r;
    Spinner *s = EditState(h);
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    const std::u16string sep = DecimalSeparator();
    switch (msg) {
    case WM_SETTEXT: {
        if (!l || !s->rangeValid)
            break;
        const auto text = reinterpret_cast<LPCWSTR>(l);
        const LONG v = ParseFixed(text, s->decimals, IsSigned(*s), sep);
        // An empty text is let through unchanged. Other text outside the range is swapped for the
        // nearer bound, so a caller who reads the text back may not find what it set.
        if (!text[0] || (v >= s->min && v <= s->max))
            break;
        SetNumericText(h, *s, v < s->min ? s->min : s->max);
        SelectAll(h);
        s->replace = true;
        return TRUE;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
        if (IsArrowKey(w)) {
            if (s->self)
                SendMessageW(s->self, msg, w, l);
            return 0;
        }
        if (msg == WM_KEYUP)
            break;
        // Moving the caret shows that the present number is to be edited, so the next digit is
        // inserted rather than starting anew.
        if (IsMoveKey(w))
            s->replace = false;
        r = CallBuddy(s, h, msg, w, l);
        // The character of a key arrives as WM_CHAR after this message, so for a digit the rule
        // sees the text as it was before it. For the Delete key the edit has already changed the
        // text.
        RangeRule(*s, h);
        return r;
    case WM_CHAR: {
        const WCHAR c = static_cast<WCHAR>(w);
        if (sep.find(c) != std::u16string::npos) {
            if (s->decimals == 0)
                return 0;
            DWORD a = 0, b = 0;
            Selection(h, a, b);
            const std::u16string text = TextOf(h);
            // A separator typed just in front of the existing one only steps over it, so a second
            // one is not inserted there.
            if (b < text.size() && sep.find(text[b]) != std::u16string::npos)
                PressKeyOn(h, s, VK_RIGHT);
            else
                InsertRule(*s, h, c);
            return 0;
        }
        if (c == u'\b') {
            s->replace = false;
            DWORD a = 0, b = 0;
            Selection(h, a, b);
            const std::u16string text = TextOf(h);
            // Backspace right behind the separator moves the caret over it instead of deleting it,
            // which keeps the whole and decimal parts apart.
            if (a == b && a > 0 && s->decimals > 0 && sep.find(text[a - 1]) != std::u16string::npos)
                PressKeyOn(h, s, VK_LEFT);
            else
                CallBuddy(s, h, msg, w, l);
            // Emptying the edit this way puts a selected 0 back when the range reaches down to 0
            // or below and up to at least 0.
            RangeRule(*s, h);
            return 0;
        }
        if (c == u'-') {
            if (s->min < 0)
                Negate(*s, h);
            return 0;
        }
        if (c >= u'0' && c <= u'9') {
            if (s->replace) {
                StartAnew(*s, h, c);
                return 0;
            }
            if (c == u'0') {
                DWORD a = 0, b = 0;
                Selection(h, a, b);
                const std::u16string text = TextOf(h);
                const DWORD lead = !text.empty() && text[0] == u'-' ? 1 : 0;
                // With "25" and the caret in front, a 0 is dropped, and so it is behind the sign
                // of "-25". When the selection runs to the end of the text, the 0 replaces it and
                // is allowed.
                if (a == lead && b < text.size())
                    return 0;   // no leading zero
            }
            InsertRule(*s, h, c);
            return 0;
        }
        MessageBeep(0);
        return 0;
    }
    case WM_LBUTTONDOWN:
        // The click that brings the focus does nothing else, so it neither moves the caret nor
        // changes the selection.
        if (GetFocus() != h) {
            SetFocus(h);
            return 0;
        }
        break;
    case WM_CANCELMODE:
        r = CallBuddy(s, h, msg, w, l);
        if (s->self)
            SendMessageW(s->self, WM_CANCELMODE, 0, 0);
        return r;
    case WM_DESTROY:
        RemovePropW(h, kPropEdit);
        break;
    default: break;
    }
    return CallBuddy(s, h, msg, w, l);
}

// ---- The spinner's window procedure ----

void Create(HWND h, Spinner &s, const CREATESTRUCTW *cs) {
    s.self = h;
    s.style = cs ? static_cast<DWORD>(cs->style) : 0;
    s.numeric = (s.style & 2) != 0;
    LONG n[7] = {};
    // The window's name carries the settings as seven numbers: minimum, maximum, step, decimals,
    // deferred flag, buddy id and partner id. A name that is really an integer resource is not
    // read as a string, and a step of 0 becomes 1.
    ParseNumberList(cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : u"", n, 7);
    s.min = n[0];
    s.max = n[1];
    s.step = n[2] ? n[2] : 1;
    s.decimals = n[3];
    s.deferred = n[4];
    s.buddyId = static_cast<DWORD>(n[5]);
    s.partnerId = static_cast<DWORD>(n[6]);
    // This must stand before the first Clamp, which relies on it. The value then starts at the
    // number nearest 0 in the range: 5 for 5 to 50.
    s.rangeValid = s.min < s.max;
    s.value = Clamp(s, 0);
    HWND parent = GetParent(h);
    // The buddy is looked up only here, so it must exist before the spinner is created.
    if (s.buddyId && parent)
        s.buddy = GetDlgItem(parent, static_cast<int>(s.buddyId));
    if (s.buddy) {
        // The order matters: the message number is stored first because the edit reads it from the
        // state once attached, the old procedure is saved before it is replaced, and the attach
        // comes last because only the new procedure understands it.
        s.subclassMessage = RegisterWindowMessageW(kSubclassMessage);
        s.buddyProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(s.buddy, GWLP_WNDPROC));
        SetWindowLongPtrW(s.buddy, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(s.numeric ? NumericEditProc : CheckingEditProc));
        SendMessageW(s.buddy, s.subclassMessage, kAttach, reinterpret_cast<LPARAM>(&s));
        SendMessageW(s.buddy, EM_LIMITTEXT, static_cast<WPARAM>(TextLimit(s)), 0);
    }
    if (HWND partner = Partner(s)) {
        SendMessageW(partner, kPartnerBuddy, reinterpret_cast<WPARAM>(s.buddy), 0);
        LONG step[2] = {1, s.step};
        SendMessageW(partner, kPartnerStep, 1, reinterpret_cast<LPARAM>(step));
        UpdatePartner(s, true);
    }
}

// Callers set min and max first. The validity is worked out before the clamp that uses it: a value
// of 80 under a new range of 0 to 50 becomes 50. The buddy's text is not rewritten here, only its
// length limit.
void RangeChanged(Spinner &s) {
    s.rangeValid = s.min < s.max;
    s.value = Clamp(s, s.value);
    UpdatePartner(s, true);
    if (s.buddy)
        SendMessageW(s.buddy, EM_LIMITTEXT, static_cast<WPARAM>(TextLimit(s)), 0);
    Repaint(s.self);
}

LRESULT SpinnerProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (LRESULT kept; KeepWindowState<Spinner>(h, msg, w, l, kept))
        return kept;
    Spinner *s = StateOf(h);
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    switch (msg) {
    case WM_CREATE: Create(h, *s, reinterpret_cast<const CREATESTRUCTW *>(l)); return 0;
    case WM_DESTROY:
        if (s->buddy && IsWindow(s->buddy)) {
            // The detach has to come while the subclass procedure is still in place to remove the
            // property. IsWindow guards against a buddy that was destroyed before the spinner.
            SendMessageW(s->buddy, s->subclassMessage, kDetach, 0);
            if (s->buddyProc)
                SetWindowLongPtrW(s->buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->buddyProc));
        }
        s->buddy = nullptr;
        return 0;
    case WM_PAINT: Paint(h, *s); return 0;
    // Paint fills the whole client area itself, so erasing is reported as done, which avoids
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE:
        s->flags = w ? s->flags & ~kDisabled : s->flags | kDisabled;
        Repaint(h);
        return 0;
    // The flag keeps Paint from drawing the old look's frame on the parent while the spinner is
    // hidden.
    case WM_SHOWWINDOW: s->flags = w ? s->flags & ~kHidden : s->flags | kHidden; return 0;
    case WM_WINDOWPOSCHANGED:
        if (g.oldLook && l && (reinterpret_cast<const WINDOWPOS *>(l)->flags & SWP_HIDEWINDOW))
            OldLookFrame(*s, true);
        return 0;
    case WM_LBUTTONDOWN: {
        RECT r;
        GetClientRect(h, &r);
        // The middle row counts as upper, and WM_MOUSEMOVE draws the line at the same place, so a
        // press there is not taken as outside on the first move.
        const bool lower = static_cast<SHORT>(HIWORD(static_cast<DWORD>(l))) > r.bottom / 2;
        s->flags = (s->flags & ~(kUpper | kLower | kOutside)) | (lower ? kLower : kUpper);
        // The first step is taken at once; the timer only adds the repeats.
        Press(*s, !lower);
        Repaint(h);
        SetCapture(h);
        if (s->buddy)
            SetFocus(s->buddy);
        s->interval = kFirstInterval;
        s->timer = SetTimer(h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), s->interval, nullptr);
        return 0;
    }
    case WM_TIMER:
        // Losing the capture stops the repeats even when no button-up message arrives.
        if (GetCapture() != h) {
            KillTimer(h, w);
            s->timer = 0;
            return 0;
        }
        // While the pointer is outside, the timer goes on without stepping, and the speed starts
        // again from the slowest when it comes back.
        if (s->flags & kOutside) {
            s->interval = kFirstInterval;
        } else if (s->flags & (kUpper | kLower)) {
            Press(*s, (s->flags & kUpper) != 0);
            if (s->interval > kLastInterval)
                s->interval -= kIntervalStep;
        }
        // Setting a timer with the same id replaces the old one, which is how the shorter wait
        // takes effect.
        s->timer = SetTimer(h, w, s->interval, nullptr);
        return 0;
    case WM_MOUSEMOVE:
        if (s->flags & (kUpper | kLower)) {
            RECT r;
            GetClientRect(h, &r);
            // With the mouse captured, the pointer can be left of or above the window, so the
            // coordinates are read as signed words.
            const int x = static_cast<SHORT>(LOWORD(static_cast<DWORD>(l)));
            const int y = static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)));
            const bool upper = (s->flags & kUpper) != 0;
            const bool inside = x >= r.left && x < r.right &&
                                (upper ? y >= r.top && y <= r.bottom / 2 : y > r.bottom / 2 && y < r.bottom);
            const DWORD was = s->flags;
            s->flags = inside ? s->flags & ~kOutside : s->flags | kOutside;
            // Moves that cross no edge of the pressed half cause no repaint.
            if (was != s->flags)
                Repaint(h);
        }
        return 0;
    case WM_LBUTTONUP:
    case WM_CANCELMODE:
    case WM_RBUTTONDOWN: EndPress(*s); return 0;
    case WM_KEYDOWN:
        if (w == VK_UP || w == VK_DOWN)
            Press(*s, w == VK_UP);
        return 0;
    case SPM_SETVALUERANGE:
        // An lParam of 0 means that only the value is given. Otherwise the minimum is the low word
        // and the maximum the high one, both signed: 0x0064FFFB stands for -5 to 100. A range of 0
        // to 0 can therefore not be set this way.
        if (l) {
            s->min = static_cast<SHORT>(LOWORD(static_cast<DWORD>(l)));
            s->max = static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)));
            s->value = static_cast<LONG>(w);
            RangeChanged(*s);
        } else {
            s->value = Clamp(*s, static_cast<LONG>(w));
            UpdatePartner(*s, true);
            Repaint(h);
        }
        return 0;
    // Only 16 bits of each bound fit; SPM_GETMIN and SPM_GETMAX return them whole.
    case SPM_GETRANGE: return MAKELONG(static_cast<WORD>(s->min), static_cast<WORD>(s->max));
    case SPM_GETVALUE: return s->value;
    case SPM_SETVALUE:
        s->value = Clamp(*s, static_cast<LONG>(w));
        UpdatePartner(*s, false);
        // The buddy is written only on request, so a caller that took the value from the edit can
        // set it without disturbing the text being typed.
        if (l)
            WriteBuddy(*s, s->value);
        Repaint(h);
        return 0;
    case SPM_GETDECIMALS: return s->decimals;
    case SPM_GETDEFERRED: return s->deferred;
    case SPM_SETDEFERRED: s->deferred = static_cast<LONG>(w); return 0;
    case SPM_GETSHOWN: return s->shown;
    case SPM_SETSHOWN: s->shown = static_cast<LONG>(w); return 0;
    case SPM_SETDECIMALS:
        // The stored number stays as it is; only its written form changes, and that reaches the
        // buddy when the lParam is nonzero.
        s->decimals = static_cast<LONG>(w);
        if (l)
            WriteBuddy(*s, s->value);
        Repaint(h);
        return 0;
    case SPM_GETNUMERICEDIT: return s->numeric ? 1 : 0;
    case SPM_GETPARTNER: return reinterpret_cast<LRESULT>(Partner(*s));
    case SPM_GETSTEP: return s->step;
    case SPM_SETSTEP: {
        s->step = static_cast<LONG>(w);
        if (HWND partner = Partner(*s)) {
            LONG step[2] = {1, s->step};
            SendMessageW(partner, kPartnerStep, 1, reinterpret_cast<LPARAM>(step));
        }
        return 0;
    }
    case SPM_SETRANGE:
        s->min = static_cast<LONG>(w);
        s->max = static_cast<LONG>(l);
        RangeChanged(*s);
        return 0;
    case SPM_GETMIN: return s->min;
    case SPM_GETMAX: return s->max;
    // Unknown messages from WM_USER upwards are answered with 0 and do not reach the default
    // procedure.
    default: return msg >= WM_USER ? 0 : DefWindowProcW(h, msg, w, l);
    }
}

}  // namespace

// The suffix must be the same here, in SpinnerClassTerm and in IsSpinner.
BOOL SpinnerClassInit(HINSTANCE instance, LPCWSTR baseName) {
    return RegisterControlClass(instance, baseName, u"_Spinner", SpinnerProc);
}

void SpinnerClassTerm(HINSTANCE instance, LPCWSTR baseName) {
    UnregisterControlClass(instance, baseName, u"_Spinner");
}

// Compares without regard to case, as the system does for class names. It uses g.baseName, so that
// must be the base name the class was registered with.
bool IsSpinner(HWND window) {
    WCHAR cls[64] = {};
    return window && GetClassNameW(window, cls, 64) && plat::wicmp(cls, (std::u16string(g.baseName) + u"_Spinner").c_str()) == 0;
}

}  // namespace uicore
