// The animation window ("_Animation") and its control type (38): a clip
// played through the multimedia library, which is loaded when a window is
// made and may be missing (the window then stays a plain face).  A hidden
// list box holds either the clip's file and one "[from:to]" segment per
// value of a setting, or a list of command strings sent in order.
#include <algorithm>
#include <string>
#include <vector>

#include "controls.h"
#include "plat/gdi.h"
#include "plat/mci.h"

namespace uicore {

namespace {

constexpr const char16_t kMultimediaLibrary[] = u"MCI.DLL";
constexpr const char16_t kVideoDevice[] = u"avivideo";
constexpr LONG kCommandList = -1;           // the request that sends the command list
constexpr LPARAM kNoGroup = 0xFFFFF;
constexpr int kAnswerChars = 128;
constexpr DWORD kStyleRaised = 0x4, kStyleSunken = 0x8;

struct Animation {
    HWND list = nullptr;
    HMODULE library = nullptr;
    PFN_mciSendCommandW sendCommand = nullptr;
    PFN_mciSendStringW sendString = nullptr;
    bool deviceOpen = false, fileOpen = false;
    MCIDEVICEID device = 0, file = 0;
    MCIERROR last = 0;
    HWND video = nullptr;
    RECT videoRect{};
    HBITMAP snapshot = nullptr;
    bool pending = false, playing = false, painted = false;
    LONG request = 0;
    LPARAM groupValue = kNoGroup;
};

MCIERROR Send(Animation &a, MCIDEVICEID id, UINT command, DWORD flags, void *block) {
    a.last = a.sendCommand(id, command, flags, reinterpret_cast<DWORD_PTR>(block));
    return a.last;
}

// Item i of the command list; false when it cannot be read.
bool ListText(const Animation &a, LRESULT i, std::u16string &out) {
    const LRESULT n = SendMessageW(a.list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n == LB_ERR || n < 0)
        return false;
    std::u16string text(static_cast<size_t>(n) + 1, u'\0');
    const LRESULT got = SendMessageW(a.list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    if (got == LB_ERR || got < 0 || got > n)
        return false;
    text.resize(static_cast<size_t>(got));
    out = std::move(text);
    return true;
}

void DropSnapshot(Animation &a) {
    if (a.snapshot)
        DeleteObject(a.snapshot);
    a.snapshot = nullptr;
}

// Closes the clip and the device; the library takes the clip's window
// with it.
void CloseClip(Animation &a) {
    MCIBLOCK block{};
    if (a.fileOpen)
        Send(a, a.file, MCI_CLOSE, MCI_WAIT, &block);
    if (a.deviceOpen)
        Send(a, a.device, MCI_CLOSE, MCI_WAIT, &block);
    a.fileOpen = a.deviceOpen = false;
    a.video = nullptr;
    a.videoRect = RECT{};
}

// A window's client area in the control's coordinates (empty for none).
RECT ClientIn(HWND h, HWND child) {
    RECT r{};
    if (!child || !IsWindow(child))
        return r;
    GetClientRect(child, &r);
    MapWindowPoints(child, h, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

// Opens item 0 as a clip in a window of the control, shown over its
// client area.
bool OpenClip(HWND h, Animation &a) {
    std::u16string name;
    if (!ListText(a, 0, name))
        return false;
    CloseClip(a);
    MCIOPENBLOCK device{};
    device.lpstrDeviceType = kVideoDevice;
    if (Send(a, 0, MCI_OPEN, MCI_OPEN_TYPE, &device))
        return false;
    a.device = device.wDeviceID;
    a.deviceOpen = true;
    MCIOPENBLOCK clip{};
    clip.lpstrElementName = name.c_str();
    clip.hWndParent = h;
    clip.dwStyle = WS_CHILD;
    if (Send(a, 0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_VIDEO_OPEN_PARENT | MCI_VIDEO_OPEN_STYLE, &clip)) {
        // Without its clip the device is of no use, and a later request
        // should try again.
        CloseClip(a);
        return false;
    }
    a.file = clip.wDeviceID;
    a.fileOpen = true;
    MCIWINDOWBLOCK window{};
    window.nCmdShow = SW_SHOW;
    Send(a, a.file, MCI_WINDOW, MCI_VIDEO_WINDOW_STATE, &window);
    MCISTATUSBLOCK status{};
    status.dwItem = MCI_VIDEO_STATUS_HWND;
    if (!Send(a, a.file, MCI_STATUS, MCI_STATUS_ITEM, &status)) {
        HWND video = reinterpret_cast<HWND>(status.dwReturn);
        a.video = IsWindow(video) ? video : nullptr;
    }
    MCIPUTBLOCK put{};
    Send(a, a.file, MCI_PUT, MCI_VIDEO_PUT_DESTINATION, &put);
    a.videoRect = ClientIn(h, a.video);
    return true;
}

// A frame number of a segment, up to `end`; false when there is none.
bool SegmentNumber(const std::u16string &s, size_t &i, char16_t end, DWORD &out, bool &bad) {
    while (i < s.size() && s[i] == u' ')
        ++i;
    bool any = false;
    unsigned long long n = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        n = n * 10 + static_cast<unsigned>(s[i] - u'0');
        if (n > 0xFFFFFFFFull)
            bad = true;
        any = true;
    }
    while (i < s.size() && s[i] != end)
        ++i;
    if (i < s.size())
        ++i;
    out = static_cast<DWORD>(n);
    return any;
}

void PlaySegment(HWND h, Animation &a, LONG value) {
    DropSnapshot(a);
    if (!a.sendCommand || value < 0)
        return;
    if (!a.deviceOpen && !OpenClip(h, a))
        return;
    std::u16string segment;
    if (!ListText(a, static_cast<LRESULT>(value) + 1, segment))
        return;
    size_t i = segment.empty() || segment[0] != u'[' ? 0 : 1;
    MCIPLAYBLOCK play{};
    bool bad = false;
    const bool from = SegmentNumber(segment, i, u':', play.dwFrom, bad);
    const bool to = SegmentNumber(segment, i, u']', play.dwTo, bad);
    if (bad)
        return;
    DWORD flags = MCI_WAIT | (from ? MCI_FROM : 0) | (to ? MCI_TO : 0);
    if (from && to && play.dwTo < play.dwFrom) {
        std::swap(play.dwFrom, play.dwTo);
        flags |= MCI_VIDEO_PLAY_REVERSE;
    }
    Send(a, a.file, MCI_PLAY, flags, &play);
}

void Capture(HWND h, Animation &a, HWND video) {
    DropSnapshot(a);
    const RECT r = ClientIn(h, video);
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    HDC source = GetDC(video);
    if (!source)
        return;
    a.snapshot = CreateCompatibleBitmap(source, r.right - r.left, r.bottom - r.top);
    if (HDC copy = a.snapshot ? CreateCompatibleDC(source) : nullptr) {
        HGDIOBJ old = SelectObject(copy, a.snapshot);
        BitBlt(copy, 0, 0, r.right - r.left, r.bottom - r.top, source, 0, 0, SRCCOPY);
        SelectObject(copy, old);
        DeleteDC(copy);
    }
    ReleaseDC(video, source);
}

// Sends every item from the first on, with its markers: "%parent" becomes
// this window's handle and ends the item; "%handle", "%rect" and
// "%capture" end it and act on the answer or on the clip's window.
void PlayCommandList(HWND h, Animation &a) {
    DropSnapshot(a);
    SendMessageW(a.list, LB_SETCURSEL, 0, 0);
    const LRESULT first = std::max<LRESULT>(SendMessageW(a.list, LB_GETCURSEL, 0, 0), 0);
    std::u16string item;
    for (LRESULT i = first; a.sendString && ListText(a, i, item); ++i) {
        const size_t parent = item.find(u"%parent");
        if (parent != std::u16string::npos)
            item = item.substr(0, parent) + plat::to_u16(std::to_string(reinterpret_cast<uintptr_t>(h)));
        bool marks[3] = {};
        const char16_t *names[3] = {u"%handle", u"%rect", u"%capture"};
        size_t cut = item.size();
        for (int m = 0; m < 3; ++m) {
            const size_t at = item.find(names[m]);
            marks[m] = at != std::u16string::npos;
            if (marks[m])
                cut = std::min(cut, at);
        }
        item.resize(cut);
        WCHAR answer[kAnswerChars] = {};
        a.last = a.sendString(item.c_str(), answer, kAnswerChars, nullptr);
        if (marks[0]) {
            answer[kAnswerChars - 1] = 0;
            const WCHAR *p = answer;
            unsigned long long n = 0;
            for (; *p >= u'0' && *p <= u'9' && n <= 0xFFFFFFFFull; ++p)
                n = n * 10 + static_cast<unsigned>(*p - u'0');
            // The answer names a window only when it is one.
            HWND video = reinterpret_cast<HWND>(static_cast<uintptr_t>(n));
            a.video = !a.last && IsWindow(video) ? video : nullptr;
        }
        if (marks[1])
            a.videoRect = ClientIn(h, a.video);
        if (marks[2])
            Capture(h, a, a.video);
    }
    a.video = nullptr;
    InvalidateRect(h, nullptr, TRUE);
}

void CarryOut(HWND h, Animation &a) {
    if (!a.pending || a.playing)
        return;
    a.pending = false;
    a.playing = true;
    if (a.request == kCommandList)
        PlayCommandList(h, a);
    else
        PlaySegment(h, a, a.request);
    a.playing = false;
}

// A request runs at once when the window has been painted; before that
// the first painting starts it.
void Request(HWND h, Animation &a, LONG request) {
    a.pending = true;
    a.request = request;
    if (a.painted)
        CarryOut(h, a);
    else
        InvalidateRect(h, nullptr, TRUE);
}

void Paint(HWND h, Animation &a) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc)
        return;
    RECT client;
    GetClientRect(h, &client);
    const RECT &v = a.videoRect;
    if (!a.snapshot || a.video) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    } else {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, a.snapshot);
        const SIZE size = BitmapSize(a.snapshot);
        BitBlt(dc, v.left, v.top, std::min<LONG>(size.cx, v.right - v.left), std::min<LONG>(size.cy, v.bottom - v.top),
               source, 0, 0, SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
    }
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
    const bool raised = style & kStyleRaised, sunken = !raised && (style & kStyleSunken);
    if ((raised || sunken) && v.right > v.left && v.bottom > v.top) {
        HBRUSH light = GetSysColorBrush(COLOR_BTNHIGHLIGHT), dark = GetSysColorBrush(COLOR_BTNSHADOW);
        HBRUSH topLeft = raised ? light : dark, bottomRight = raised ? dark : light;
        const RECT top{v.left - 2, v.top - 2, v.right + 2, v.top}, left{v.left - 2, v.top - 2, v.left, v.bottom + 2};
        const RECT bottom{v.left - 2, v.bottom, v.right + 2, v.bottom + 2}, right{v.right, v.top - 2, v.right + 2, v.bottom + 2};
        FillRect(dc, &top, topLeft);
        FillRect(dc, &left, topLeft);
        FillRect(dc, &bottom, bottomRight);
        FillRect(dc, &right, bottomRight);
    }
    EndPaint(h, &ps);
    if (!a.painted) {
        a.painted = true;
        if (a.pending)
            PostMessageW(h, ANM_CARRYOUT, 0, 0);
    }
}

void Create(HWND h, Animation &a) {
    a.list = CreateWindowExW(0, WC_LISTBOX, u"", WS_CHILD, 0, 0, 0, 0, h, nullptr,
                             reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(h, GWLP_HINSTANCE)), nullptr);
    a.library = LoadLibraryW(kMultimediaLibrary);
    if (!a.library)
        return;
    a.sendCommand = reinterpret_cast<PFN_mciSendCommandW>(GetProcAddress(a.library, "mciSendCommandW"));
    a.sendString = reinterpret_cast<PFN_mciSendStringW>(GetProcAddress(a.library, "mciSendStringW"));
}

// What the window holds goes with it; its state lives on, empty, until
// the window's last message.
void Destroy(Animation &a) {
    if (a.sendCommand)
        CloseClip(a);
    if (a.list)
        DestroyWindow(a.list);
    DropSnapshot(a);
    if (a.library)
        FreeLibrary(a.library);
    a = Animation{};
}

bool ForList(UINT msg) {
    return (msg >= LB_ADDSTRING && msg <= LB_DELETESTRING) || msg == LB_RESETCONTENT || msg == LB_SETCURSEL ||
           (msg >= LB_GETCURSEL && msg <= LB_GETCOUNT) || msg == LB_GETITEMDATA || msg == LB_SETITEMDATA;
}

LRESULT AnimationProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (LRESULT kept; KeepWindowState<Animation>(h, msg, w, l, kept))
        return kept;
    auto *a = WindowState<Animation>(h);
    if (!a)
        return msg == WM_ERASEBKGND ? 1 : DefWindowProcW(h, msg, w, l);
    if (ForList(msg))
        return a->list ? SendMessageW(a->list, msg, w, l) : LB_ERR;
    switch (msg) {
    case WM_CREATE: Create(h, *a); return 0;
    case WM_PAINT: Paint(h, *a); return 0;
    case WM_ERASEBKGND: return 1;
    case ANM_PLAYLIST: Request(h, *a, kCommandList); return 0;
    case ANM_PLAYVALUE:
        // A value that is no index of a segment must not pass for the
        // command list's request.
        if (w <= 0x7FFFFFFF)
            Request(h, *a, static_cast<LONG>(w));
        return 0;
    case ANM_SETGROUP:
        if (LOWORD(static_cast<DWORD>(l)) != LOWORD(static_cast<DWORD>(a->groupValue)) && a->sendCommand) {
            CloseClip(*a);
            DropSnapshot(*a);
        }
        a->groupValue = l;
        return 0;
    case ANM_GETGROUP: return a->groupValue;
    case ANM_CARRYOUT: CarryOut(h, *a); return 0;
    case WM_DESTROY: Destroy(*a); return 0;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

// ---- Control type 38 ----

// Shows the value: the first group that holds fills the list with its
// items that hold; a group bound to a setting plays that value's segment,
// one without a setting sends its command list when its items changed.
LONG_PTR AnimShow(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG_PTR result) {
    HWND anim = Item(window, c);
    if (!anim || !c->pGroups)
        return result;
    DWORD g = 0;
    while (g < c->cItems && !CheckDependency(c->pGroups[g].pProgram, state))
        ++g;
    if (g == c->cItems)
        return result;
    const _IMAGEGROUP &grp = c->pGroups[g];
    std::vector<LRESULT> wanted;
    for (DWORD i = 0; grp.pPictures && i < grp.cPictures; ++i)
        if (CheckDependency(grp.pPictures[i].pProgram, state))
            wanted.push_back(static_cast<LRESULT>(i));
    bool changed = SendMessageW(anim, LB_GETCOUNT, 0, 0) != static_cast<LRESULT>(wanted.size());
    for (size_t k = 0; !changed && k < wanted.size(); ++k)
        changed = SendMessageW(anim, LB_GETITEMDATA, k, 0) != wanted[k];
    if (changed) {
        SendMessageW(anim, LB_RESETCONTENT, 0, 0);
        for (LRESULT i : wanted) {
            const WCHAR *text = StateString(state, static_cast<DWORD>(grp.pPictures[i].value), 0);
            const LRESULT at = SendMessageW(anim, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : u""));
            if (at >= 0)
                SendMessageW(anim, LB_SETITEMDATA, static_cast<WPARAM>(at), i);
        }
    }
    if (grp.uicbSetting == UI_NONE) {
        if (changed) {
            SendMessageW(anim, ANM_SETGROUP, 0, static_cast<LPARAM>(g));
            SendMessageW(anim, ANM_PLAYLIST, 0, 0);
        }
        return result;
    }
    const LONG v = GetSettingValue(state, grp.uicbSetting);
    SendMessageW(anim, ANM_SETGROUP, 0, static_cast<LPARAM>((static_cast<DWORD>(v) << 16) | (g & 0xFFFF)));
    SendMessageW(anim, ANM_PLAYVALUE, static_cast<WPARAM>(v), 0);
    return result;
}

LONG AnimRefresh(HWND window, const _CONTROL *c, _PAGESTATE *state) {
    ApplyControlDependencies(window, c, state);
    if (!ClientShows(window, c, state))
        AnimShow(window, c, state, 0);
    return 0;
}

LONG AnimInit(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG first) {
    return first ? 0 : AnimRefresh(window, c, state);
}

LONG AnimApply(HWND, const _CONTROL *, _PAGESTATE *) { return 1; }

LONG AnimRestore(HWND window, const _CONTROL *c, _PAGESTATE *state, LONG test, const BYTE *) {
    if (!test)
        return 0;
    return HasClient(state, c) && TellClient(state, window, c, UIREASON_DEFAULTS) ? 0 : 1;
}

BOOL AnimationClassInit(HINSTANCE instance, LPCWSTR baseName) {
    return RegisterControlClass(instance, baseName, u"_Animation", AnimationProc);
}
void AnimationClassTerm(HINSTANCE instance, LPCWSTR baseName) {
    UnregisterControlClass(instance, baseName, u"_Animation");
}

}  // namespace

const _CTLTYPE kTypeAnimation = {.Init = AnimInit,
                                 .Refresh = AnimRefresh,
                                 .Apply = AnimApply,
                                 .RestoreDefault = AnimRestore,
                                 .Destroy = DestroyFrame,
                                 .ClassInit = AnimationClassInit,
                                 .ClassTerm = AnimationClassTerm,
                                 .ShowValue = AnimShow};

}  // namespace uicore
