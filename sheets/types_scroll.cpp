// Scroll bars and trackbars bound to an integer setting: plain (11 a
// scroll bar, 39 a trackbar) or with up to four companion windows that
// follow the control, the first showing the value as text (22, 40).  The
// range and steps come from the control's window text; the window whose
// range was set from it carries the property "DSS".
#include <algorithm>

#include "controls.h"

namespace uicore {

namespace {

constexpr WCHAR kPropRange[] = u"DSS";
constexpr int kTextChars = 79;

struct SliderRange {
    LONG min, max, page, decimals, unit, ticks;
    DWORD companions[4];
};

bool IsTrackbar(const _CONTROL *c) { return c->iType == 39 || c->iType == 40; }
bool HasCompanions(const _CONTROL *c) { return c->iType == 22 || c->iType == 40; }

// The range, read from the window text at each use.  The first reading
// also gives the control its range and marks the window with "DSS"; no
// block is kept for it, so none outlives a control whose page never lets
// it go.
SliderRange Range(HWND slider, const _CONTROL *c) {
    SliderRange r{};
    WCHAR text[kTextChars + 1] = {};
    GetWindowTextW(slider, text, kTextChars + 1);
    LONG n[10] = {};
    ParseNumberList(text, n, 10);
    r.min = n[0];
    r.max = n[1];
    r.page = n[2];
    // Trackbars carry their tick frequency fourth, before the companions.
    const int first = IsTrackbar(c) ? 4 : 3;
    if (IsTrackbar(c))
        r.ticks = n[3];
    for (int i = 0; i < 4; ++i)
        r.companions[i] = static_cast<DWORD>(n[first + i]);
    r.decimals = n[first + 4];
    r.unit = n[first + 5];
    if (GetPropW(slider, kPropRange))
        return r;
    SetPropW(slider, kPropRange, reinterpret_cast<HANDLE>(uintptr_t{1}));
    if (IsTrackbar(c)) {
        SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELONG(static_cast<WORD>(r.min), static_cast<WORD>(r.max)));
        SendMessageW(slider, TBM_SETPAGESIZE, 0, r.page);
        if (r.ticks)
            SendMessageW(slider, TBM_SETTICFREQ, static_cast<WPARAM>(r.ticks), 0);
    } else {
        SetScrollRange(slider, SB_CTL, r.min, r.max, FALSE);
    }
    return r;
}

void SetPosition(HWND slider, const _CONTROL *c, LONG v, BOOL redraw = TRUE) {
    if (IsTrackbar(c))
        SendMessageW(slider, TBM_SETPOS, static_cast<WPARAM>(redraw), v);
    else
        SetScrollPos(slider, SB_CTL, v, redraw);
}

// The value text: the magnitude with the decimals behind the user's
// separator, the sign in front, then the unit character ("%" for 0).
void WriteValueText(HWND window, const SliderRange &r, LONG v) {
    if (!r.companions[0])
        return;
    std::u16string text = FormatFixed(v, r.decimals, DecimalSeparator());
    text += static_cast<char16_t>(r.unit ? r.unit : u'%');
    SetDlgItemTextW(window, static_cast<int>(r.companions[0]), text.c_str());
}

template <typename F> void EachCompanion(HWND window, const SliderRange &r, F f) {
    for (DWORD id : r.companions)
        if (id)
            if (HWND w = GetDlgItem(window, static_cast<int>(id)))
                f(w);
}

// Shows a value: the client's, else the position.
void ShowPosition(HWND window, const _CONTROL *c, _PAGESTATE *state, HWND slider, LONG v) {
    // A disabled scroll bar takes its position enabled for the moment.
    const bool lift = !IsTrackbar(c) && !IsWindowEnabled(slider);
    if (lift)
        EnableWindow(slider, TRUE);
    if (!ClientShows(window, c, state))
        SetPosition(slider, c, v);
    if (lift)
        EnableWindow(slider, FALSE);
}

LONG PlainRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    ApplyControlDependencies(window, c, state);
    HWND slider = Item(window, c);
    Range(slider, c);
    ShowPosition(window, c, state, slider, GetSettingValue(state, c->uicbSetting));
    return 0;
}

LONG CompanionRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    HWND slider = Item(window, c);
    const SliderRange r = Range(slider, c);
    auto show = [&](int how) {
        ShowControl(slider, how, state);
        EachCompanion(window, r, [&](HWND w) { ShowControl(w, how, state); });
    };
    auto enable = [&](BOOL on) {
        EnableWindow(slider, on);
        EachCompanion(window, r, [&](HWND w) { EnableWindow(w, on); });
    };
    if (c->pHide && CheckDependency(c->pHide, state)) {
        if (StyleVisible(slider)) {
            if (c->iHiddenValue != -1)
                StoreSetting(state, c->uicbSetting, c->iHiddenValue);
            show(SW_HIDE);
        }
    } else if (!StyleVisible(slider)) {
        show(SW_SHOWNORMAL);
    }
    if (InDisabledSet(state, c->idItem)) {
        enable(FALSE);
    } else if (c->pDisable && CheckDependency(c->pDisable, state)) {
        if (IsWindowEnabled(slider)) {
            const LONG before = GetSettingValue(state, c->uicbSetting);
            if (c->iDisabledValue != -1 && StoreSetting(state, c->uicbSetting, c->iDisabledValue))
                SetPosition(slider, c, c->iDisabledValue, IsTrackbar(c));
            KeepForcedOver(slider, state, c, before);
            enable(FALSE);
        }
    } else if (!IsWindowEnabled(slider)) {
        enable(TRUE);
        GiveBackForced(slider, state, c);
    }
    const LONG v = GetSettingValue(state, c->uicbSetting);
    ShowPosition(window, c, state, slider, v);
    WriteValueText(window, r, v);
    return 0;
}

LONG SliderInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    if (first)
        return 0;
    return HasCompanions(c) ? CompanionRefresh(window, c, state) : PlainRefresh(window, c, state);
}

LONG SliderRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) { return SliderInit(window, c, state, 0); }

// The step rule: the scroll code moves the setting inside the range.
LONG_PTR SliderStep(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR code, void *pointer,
                    LONG_PTR result) {
    HWND slider = Item(window, c);
    const SliderRange r = Range(slider, c);
    const LONG setting = GetSettingValue(state, c->uicbSetting);
    long long v = setting;
    switch (code) {
    case SB_LINEUP: v -= 1; break;
    case SB_LINEDOWN: v += 1; break;
    case SB_PAGEUP: v -= r.page; break;
    case SB_PAGEDOWN: v += r.page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        if (pointer)
            v = *static_cast<const LONG_PTR *>(pointer);
        break;
    case SB_TOP: v = r.min; break;
    case SB_BOTTOM: v = r.max; break;
    default: break;
    }
    v = std::clamp<long long>(v, r.min, std::max(r.min, r.max));
    if (v == setting)
        return result;
    SetSettingValue(state, c->uicbSetting, static_cast<LONG>(v));
    MarkChanged(state);
    SetPosition(slider, c, static_cast<LONG>(v));
    if (HasCompanions(c))
        WriteValueText(window, r, static_cast<LONG>(v));
    return 1;
}

LONG SliderCommand(HWND window, const _CONTROL *c, _PAGESTATE *state, DWORD item, DWORD code, LONG_PTR position) {
    if (item != c->idItem)
        return 0;
    if (HasClient(state, c)) {
        LONG_PTR r = TellClient(state, window, c, UIREASON_COMMAND, code, &position);
        if (r)
            MarkChanged(state);
        return static_cast<LONG>(r);
    }
    return static_cast<LONG>(SliderStep(window, c, state, code, &position, 0));
}

LONG_PTR SliderShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    SetPosition(Item(window, c), c, GetSettingValue(state, c->uicbSetting));
    return result;
}

LONG SliderDestroy(HWND window, const _CONTROL *c, _PAGESTATE *) {
    RemovePropW(Item(window, c), kPropRange);
    return 0;
}

LONG CompanionDisable(HWND window, const _CONTROL *c, _PAGESTATE *) {
    HWND slider = Item(window, c);
    EnableWindow(slider, FALSE);
    EachCompanion(window, Range(slider, c), [](HWND w) { EnableWindow(w, FALSE); });
    return 1;
}

// No window of the package is of this class; it is there for whoever
// names it, with the default procedure.
BOOL TrackbarClassInit(HINSTANCE instance, LPCWSTR baseName) {
    return RegisterControlClass(instance, baseName, u"_Trackbar", DefWindowProcW);
}
void TrackbarClassTerm(HINSTANCE instance, LPCWSTR baseName) {
    UnregisterControlClass(instance, baseName, u"_Trackbar");
}

}  // namespace

const _CTLTYPE kTypeScroll = {.Init = SliderInit,
                              .Refresh = SliderRefresh,
                              .Command = SliderCommand,
                              .Destroy = SliderDestroy,
                              .ShowValue = SliderShow,
                              .ScrollValue = SliderStep};

const _CTLTYPE kTypeScrollText = {.Init = SliderInit,
                                  .Refresh = SliderRefresh,
                                  .Command = SliderCommand,
                                  .Destroy = SliderDestroy,
                                  .Disable = CompanionDisable,
                                  .ShowValue = SliderShow,
                                  .ScrollValue = SliderStep};

const _CTLTYPE kTypeTrackbar = {.Init = SliderInit,
                                .Refresh = SliderRefresh,
                                .Command = SliderCommand,
                                .Destroy = SliderDestroy,
                                .ClassInit = TrackbarClassInit,
                                .ClassTerm = TrackbarClassTerm,
                                .ShowValue = SliderShow,
                                .ScrollValue = SliderStep};

const _CTLTYPE kTypeTrackbarText = {.Init = SliderInit,
                                    .Refresh = SliderRefresh,
                                    .Command = SliderCommand,
                                    .Destroy = SliderDestroy,
                                    .Disable = CompanionDisable,
                                    .ClassInit = TrackbarClassInit,
                                    .ClassTerm = TrackbarClassTerm,
                                    .ShowValue = SliderShow,
                                    .ScrollValue = SliderStep};

}  // namespace uicore
