// The multimedia control interface stand-in: one device type, "avivideo",
// whose clips open as windows of a given parent.  Nothing is decoded:
// a clip is any readable file with the extension ".avi", it has
// kClipFrames frames, and playing it shows in its window the number of
// the frame it stopped at.  Every command, by number or as a string, is
// logged for tests (mci_log.h).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "mci_log.h"
#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/mci.h"
#include "plat/module.h"
#include "plat/user.h"

namespace {

// Frame positions run from 0 to this value inclusive, so a play to 100 is accepted and one to 101
// is out of range.
constexpr DWORD kClipFrames = 100;
constexpr const char16_t kVideoType[] = u"avivideo";
constexpr const char16_t kVideoClass[] = u"MciStandInVideo";

// One open device. The window is set exactly when clip is true; a bare device, opened by type
// alone, keeps both handles null, so commands that need a picture refuse it by testing either the
// flag or the window.
struct Device {
    MCIDEVICEID id = 0;
    std::u16string alias;       // the name command strings use
    bool clip = false;          // an element is open (else the bare device)
    HWND video = nullptr;
    HWND parent = nullptr;
};

// Everything the module remembers between calls. The two mciSend functions take the lock for the
// whole command, and the helpers below rely on that instead of locking. The mutex is recursive
// because Log locks it again while the caller still holds it. Ids start at 1, which leaves 0 for
// log entries that belong to no numbered device.
struct Devices {
    std::recursive_mutex m;
    std::vector<Device> open;
    MCIDEVICEID next = 1;
    MCILOGENTRY log[kMciLogMax] = {};
    DWORD logged = 0;
    HINSTANCE instance = nullptr;
    bool classMade = false;
};

Devices &State() {
    static Devices d;
    return d;
}

// Folds only A to Z, so names differing in the case of other letters stay distinct.
std::u16string Lower(std::u16string s) {
    for (char16_t &c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

void Log(MCIDEVICEID device, UINT command, DWORD flags, DWORD from, DWORD to, const WCHAR *text, MCIERROR result) {
    Devices &d = State();
    std::lock_guard lock(d.m);
    // A full log drops its oldest entry: entries 1 to 255 move down one place, the count falls to
    // 255, and the new entry takes the last slot. This keeps the array in command order from index
    // 0, as MciTestLog hands it out.
    if (d.logged == kMciLogMax) {
        std::memmove(d.log, d.log + 1, sizeof d.log - sizeof d.log[0]);
        --d.logged;
    }
    MCILOGENTRY &e = d.log[d.logged++];
    // Assigning the whole entry clears text left in the slot by an earlier command, so a null text
    // is logged as an empty one.
    e = MCILOGENTRY{device, command, flags, from, to, result, {}};
    if (text)
        plat::wcopy(e.text, 160, text);
}

// The pointer leads into the vector of open devices, so it must not be used after an Open or
// Close, which may move or erase the elements.
Device *Find(MCIDEVICEID id) {
    for (Device &dev : State().open)
        if (dev.id == id)
            return &dev;
    return nullptr;
}

// Compares without regard to ASCII case. Names are not checked for uniqueness on opening; with
// duplicates, the device opened first is found. The pointer has the same short life as the one
// from Find.
Device *FindByName(const std::u16string &name) {
    const std::u16string want = Lower(name);
    for (Device &dev : State().open)
        if (Lower(dev.alias) == want)
            return &dev;
    return nullptr;
}

// ---- The clip's window ----

void PaintFrame(HWND h, HDC dc) {
    // Takes the frame number from the window's own extra bytes, so a later repaint shows the same
    // number that ShowFrame stored, without looking up the device.
    RECT r;
    GetClientRect(h, &r);
    HBRUSH back = CreateSolidBrush(RGB(0, 0, 96));
    FillRect(dc, &r, back);
    DeleteObject(back);
    const std::u16string text = plat::to_u16(std::to_string(GetWindowLongPtrW(h, 0)));
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

LRESULT VideoProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(h, &ps)) {
            PaintFrame(h, dc);
            EndPaint(h, &ps);
        }
        return 0;
    }
    // Claims the background as erased, since PaintFrame fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

// Shows a frame at once, so a copy of the window's picture holds it.
void ShowFrame(HWND video, DWORD frame) {
    // The number has to be stored before drawing, because PaintFrame reads it back from the
    // window. The position query reads the same slot.
    SetWindowLongPtrW(video, 0, static_cast<LONG_PTR>(frame));
    if (HDC dc = GetDC(video)) {
        PaintFrame(video, dc);
        ReleaseDC(video, dc);
    }
}

// Registers the window class on the first clip opened and does nothing on later calls. If
// registration fails the flag stays false, so the next open tries again.
bool MakeClass() {
    Devices &d = State();
    if (d.classMade)
        return true;
    d.instance = plat::ThisModule();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = VideoProc;
    // Reserves the slot at offset 0 that holds the current frame; without it the window would have
    // no place for SetWindowLongPtrW to write.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = d.instance;
    wc.lpszClassName = kVideoClass;
    d.classMade = RegisterClassExW(&wc) != 0;
    return d.classMade;
}

// ---- Commands ----

bool IsVideoFile(const WCHAR *element) {
    // Requires at least one character before the extension: "a.avi" passes, ".avi" does not. The
    // size test also keeps the subtraction below from wrapping.
    const std::u16string name = Lower(element);
    return name.size() > 4 && name.compare(name.size() - 4, 4, u".avi") == 0;
}

// Opens a clip when an element is given, else a bare device when only a type is given. Every
// refusal returns before an id is taken and the record is stored, so a failed open leaves the
// device list and the caller's id untouched.
MCIERROR Open(const WCHAR *type, const WCHAR *element, const WCHAR *alias, HWND parent, DWORD style,
              MCIDEVICEID *opened) {
    Devices &d = State();
    if (type && Lower(type) != kVideoType)
        return MCIERR_INVALID_DEVICE_NAME;
    Device dev;
    if (element && element[0]) {
        // The extension matters only when no type is named; an explicit "avivideo" accepts any
        // readable file.
        if (!type && !IsVideoFile(element))
            return MCIERR_INVALID_DEVICE_NAME;
        if (access(plat::NativePath(element).c_str(), R_OK) != 0)
            return MCIERR_FILE_NOT_FOUND;
        if (parent && !IsWindow(parent))
            return MCIERR_MISSING_PARAMETER;
        dev.clip = true;
        dev.parent = parent;
        if (!MakeClass())
            return MCIERR_MISSING_PARAMETER;
        // A child window cannot exist without a parent, so a clip opened without one becomes a
        // popup and the requested style is ignored. The size is provisional until a put command
        // changes it.
        dev.video = CreateWindowExW(0, kVideoClass, element, parent ? style : WS_POPUP, 0, 0, 160, 120, parent,
                                    nullptr, d.instance, nullptr);
        if (!dev.video)
            return MCIERR_MISSING_PARAMETER;
        ShowFrame(dev.video, 0);
        // Without an alias the element itself becomes the name, so a clip opened through
        // mciSendCommandW can still be addressed by command strings.
        dev.alias = alias && alias[0] ? alias : element;
    } else if (type) {
        dev.alias = alias && alias[0] ? alias : type;
    } else {
        return MCIERR_MISSING_PARAMETER;
    }
    dev.id = d.next++;
    *opened = dev.id;
    d.open.push_back(dev);
    return 0;
}

// Destroys the clip's window, if there is one, before dropping the record that holds its handle.
// Erasing invalidates pointers obtained from Find or FindByName.
MCIERROR Close(MCIDEVICEID id) {
    Devices &d = State();
    for (auto it = d.open.begin(); it != d.open.end(); ++it)
        if (it->id == id) {
            if (it->video)
                DestroyWindow(it->video);
            d.open.erase(it);
            return 0;
        }
    return MCIERR_INVALID_DEVICE_ID;
}

// Nothing runs over time: the call puts the final frame in the window and returns. Playing forward
// from 10 to 40 leaves 40 showing, and without an end it leaves 100. A bare device has nothing to
// play and is refused.
MCIERROR Play(Device &dev, bool hasFrom, DWORD from, bool hasTo, DWORD to, bool reverse) {
    if (!dev.clip)
        return MCIERR_UNRECOGNIZED_COMMAND;
    if ((hasFrom && from > kClipFrames) || (hasTo && to > kClipFrames))
        return MCIERR_OUTOFRANGE;
    // The frame the clip stops at.
    const DWORD last = reverse ? (hasFrom ? from : 0) : (hasTo ? to : kClipFrames);
    ShowFrame(dev.video, last);
    return 0;
}

// The rectangle's right and bottom carry a width and a height, not edges, and go to MoveWindow as
// they are. With no rectangle the clip fills its parent's client area, or returns to 160 by 120
// when it has no parent.
void Put(Device &dev, const RECT *rect) {
    if (rect) {
        MoveWindow(dev.video, rect->left, rect->top, rect->right, rect->bottom, TRUE);
        return;
    }
    RECT r{};
    if (dev.parent)
        GetClientRect(dev.parent, &r);
    else
        r = RECT{0, 0, 160, 120};
    MoveWindow(dev.video, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// Carries out a numbered command. The from, to and text outputs exist only for the caller's log
// entry and are filled in before the work is done, so refused plays and opens are logged with
// their arguments too.
MCIERROR Command(MCIDEVICEID id, UINT command, DWORD flags, DWORD_PTR params, DWORD *from, DWORD *to,
                 std::u16string &text) {
    // Close is the one command that needs no parameter block.
    if (!params && command != MCI_CLOSE)
        return MCIERR_MISSING_PARAMETER;
    // Open is handled before the device lookup because no device exists yet. Block fields count
    // only when their flag is set; an unflagged parent or style falls back to no parent and
    // WS_CHILD.
    if (command == MCI_OPEN) {
        auto *b = reinterpret_cast<MCIOPENBLOCK *>(params);
        const WCHAR *type = (flags & MCI_OPEN_TYPE) ? b->lpstrDeviceType : nullptr;
        const WCHAR *element = (flags & MCI_OPEN_ELEMENT) ? b->lpstrElementName : nullptr;
        if ((flags & MCI_OPEN_TYPE) && !type)
            return MCIERR_MISSING_PARAMETER;
        text = element ? element : type ? type : u"";
        return Open(type, element, nullptr, (flags & MCI_VIDEO_OPEN_PARENT) ? b->hWndParent : nullptr,
                    (flags & MCI_VIDEO_OPEN_STYLE) ? b->dwStyle : WS_CHILD, &b->wDeviceID);
    }
    if (command == MCI_CLOSE)
        return Close(id);
    Device *dev = Find(id);
    if (!dev)
        return MCIERR_INVALID_DEVICE_ID;
    switch (command) {
    case MCI_PLAY: {
        auto *b = reinterpret_cast<MCIPLAYBLOCK *>(params);
        *from = b->dwFrom;
        *to = b->dwTo;
        return Play(*dev, flags & MCI_FROM, b->dwFrom, flags & MCI_TO, b->dwTo, flags & MCI_VIDEO_PLAY_REVERSE);
    }
    case MCI_STATUS: {
        auto *b = reinterpret_cast<MCISTATUSBLOCK *>(params);
        if (!(flags & MCI_STATUS_ITEM) || b->dwItem != MCI_VIDEO_STATUS_HWND || !dev->video)
            return MCIERR_UNRECOGNIZED_COMMAND;
        b->dwReturn = reinterpret_cast<DWORD_PTR>(dev->video);
        return 0;
    }
    case MCI_WINDOW: {
        auto *b = reinterpret_cast<MCIWINDOWBLOCK *>(params);
        if (!dev->video)
            return MCIERR_UNRECOGNIZED_COMMAND;
        // Without the state flag the command succeeds and changes nothing.
        if (flags & MCI_VIDEO_WINDOW_STATE)
            ShowWindow(dev->video, static_cast<int>(b->nCmdShow));
        return 0;
    }
    case MCI_PUT: {
        auto *b = reinterpret_cast<MCIPUTBLOCK *>(params);
        if (!dev->video || !(flags & MCI_VIDEO_PUT_DESTINATION))
            return MCIERR_UNRECOGNIZED_COMMAND;
        Put(*dev, (flags & MCI_VIDEO_RECT) ? &b->rc : nullptr);
        return 0;
    }
    default: return MCIERR_UNRECOGNIZED_COMMAND;
    }
}

// ---- Command strings ----

// Words separated by blanks; a word in double quotes may hold blanks.
std::vector<std::u16string> Words(const WCHAR *s) {
    std::vector<std::u16string> out;
    while (*s) {
        while (*s == u' ' || *s == u'\t')
            ++s;
        if (!*s)
            break;
        std::u16string w;
        // A quote opens a quoted word only at the start of a word. A missing closing quote lets
        // the word run to the end of the string, and "" yields an empty word.
        if (*s == u'"') {
            for (++s; *s && *s != u'"'; ++s)
                w += *s;
            if (*s)
                ++s;
        } else {
            for (; *s && *s != u' ' && *s != u'\t'; ++s)
                w += *s;
        }
        out.push_back(w);
    }
    return out;
}

// Accepts decimal digits only, so signs and blanks are refused. The output is written only on
// success.
bool Number(const std::u16string &w, DWORD_PTR &out) {
    if (w.empty() || w.size() > 20)
        return false;
    DWORD_PTR n = 0;
    for (char16_t c : w) {
        if (c < u'0' || c > u'9')
            return false;
        // Dividing back reveals a wrapped product. With 64-bit values, 18446744073709551616 wraps
        // to 0 at its last digit, and 0 / 10 no longer equals the previous 1844674407370955161.
        const DWORD_PTR next = n * 10 + static_cast<DWORD_PTR>(c - u'0');
        if (next / 10 != n)
            return false;
        n = next;
    }
    out = n;
    return true;
}

// Reads word i as a 32-bit number and fails when there is no such word, so callers may pass an
// index past the end. It serves for coordinates as well as frames.
bool Frame(const std::vector<std::u16string> &w, size_t i, DWORD &out) {
    DWORD_PTR n = 0;
    if (i >= w.size() || !Number(w[i], n) || n > 0xFFFFFFFF)
        return false;
    out = static_cast<DWORD>(n);
    return true;
}

MCIERROR StringCommand(const std::vector<std::u16string> &w, std::u16string &answer) {
    if (w.size() < 2)
        return MCIERR_MISSING_PARAMETER;
    const std::u16string verb = Lower(w[0]);
    if (verb == u"open") {
        std::u16string type, alias, element = w[1];
        HWND parent = nullptr;
        DWORD style = WS_CHILD;
        for (size_t i = 2; i < w.size(); ++i) {
            const std::u16string k = Lower(w[i]);
            DWORD_PTR n = 0;
            // The word "wait" stands alone; every other option takes the next word as its value.
            if (k == u"wait")
                continue;
            if (i + 1 >= w.size())
                return MCIERR_MISSING_PARAMETER;
            const std::u16string &v = w[++i];
            if (k == u"type")
                type = v;
            else if (k == u"alias")
                alias = v;
            else if (k == u"parent" && Number(v, n))
                parent = reinterpret_cast<HWND>(n);
            else if (k == u"style" && Lower(v) == u"child")
                style = WS_CHILD;
            else if (k == u"style" && Number(v, n) && n <= 0xFFFFFFFF)
                style = static_cast<DWORD>(n);
            else
                return MCIERR_UNRECOGNIZED_COMMAND;
        }
        // "open avivideo alias x" names the type where an element usually stands, so the word is
        // moved over and a bare device is opened.
        if (type.empty() && Lower(element) == kVideoType) {
            type = element;
            element.clear();
        }
        MCIDEVICEID id = 0;
        MCIERROR e = Open(type.empty() ? nullptr : type.c_str(), element.empty() ? nullptr : element.c_str(),
                          alias.c_str(), parent, style, &id);
        // The answer is the new id in decimal, the same number mciSendCommandW takes as its
        // device.
        if (!e)
            answer = plat::to_u16(std::to_string(id));
        return e;
    }
    // Tested before the name lookup, so "all" here never means a device of that name. Each Close
    // removes the front element, which ends the loop.
    if (verb == u"close" && Lower(w[1]) == u"all") {
        while (!State().open.empty())
            Close(State().open.front().id);
        return 0;
    }
    Device *dev = FindByName(w[1]);
    if (!dev)
        return MCIERR_INVALID_DEVICE_NAME;
    auto has = [&](size_t i, const char16_t *word) { return i < w.size() && Lower(w[i]) == word; };
    if (verb == u"close")
        return Close(dev->id);
    if (verb == u"play") {
        bool hasFrom = false, hasTo = false, reverse = false;
        DWORD from = 0, to = 0;
        for (size_t i = 2; i < w.size(); ++i) {
            // When a number is missing or malformed, the branch is not taken and the word falls
            // through to the unrecognized-command error below.
            if (has(i, u"from") && Frame(w, i + 1, from))
                hasFrom = true, ++i;
            else if (has(i, u"to") && Frame(w, i + 1, to))
                hasTo = true, ++i;
            else if (has(i, u"reverse"))
                reverse = true;
            else if (!has(i, u"wait"))
                return MCIERR_UNRECOGNIZED_COMMAND;
        }
        return Play(*dev, hasFrom, from, hasTo, to, reverse);
    }
    // From here on every command works on the clip's window, so a bare device stops here.
    if (!dev->video)
        return MCIERR_UNRECOGNIZED_COMMAND;
    if (verb == u"window" && has(2, u"state") && w.size() == 4) {
        const std::u16string s = Lower(w[3]);
        if (s != u"show" && s != u"hide")
            return MCIERR_UNRECOGNIZED_COMMAND;
        ShowWindow(dev->video, s == u"show" ? SW_SHOW : SW_HIDE);
        return 0;
    }
    if (verb == u"status" && has(2, u"window") && has(3, u"handle")) {
        answer = plat::to_u16(std::to_string(reinterpret_cast<uintptr_t>(dev->video)));
        return 0;
    }
    if (verb == u"status" && has(2, u"position")) {
        answer = plat::to_u16(std::to_string(GetWindowLongPtrW(dev->video, 0)));
        return 0;
    }
    if (verb == u"status" && has(2, u"length")) {
        answer = plat::to_u16(std::to_string(kClipFrames));
        return 0;
    }
    if (verb == u"put" && has(2, u"destination")) {
        if (w.size() == 3) {
            Put(*dev, nullptr);
            return 0;
        }
        DWORD n[4];
        // The full form has eight words, as in "put clip destination at 10 20 320 240": left, top,
        // width, height, each from 0 to 32767.
        if (w.size() != 8 || !has(3, u"at") || !Frame(w, 4, n[0]) || !Frame(w, 5, n[1]) || !Frame(w, 6, n[2]) ||
            !Frame(w, 7, n[3]) || n[0] > 0x7FFF || n[1] > 0x7FFF || n[2] > 0x7FFF || n[3] > 0x7FFF)
            return MCIERR_OUTOFRANGE;
        const RECT r{static_cast<LONG>(n[0]), static_cast<LONG>(n[1]), static_cast<LONG>(n[2]),
                     static_cast<LONG>(n[3])};
        Put(*dev, &r);
        return 0;
    }
    if (verb == u"where" && has(2, u"destination")) {
        RECT r{};
        GetWindowRect(dev->video, &r);
        // GetWindowRect gives screen coordinates; mapping both corners makes the answer relative
        // to the parent's client area, matching what put takes.
        if (dev->parent)
            MapWindowPoints(nullptr, dev->parent, reinterpret_cast<POINT *>(&r), 2);
        answer = plat::to_u16(std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                              std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top));
        return 0;
    }
    return MCIERR_UNRECOGNIZED_COMMAND;
}

}  // namespace

PLAT_EXPORT MCIERROR mciSendCommandW(MCIDEVICEID device, UINT command, DWORD_PTR flags, DWORD_PTR params) {
    // Held through Log as well, so entries stand in the order the commands were carried out.
    std::lock_guard lock(State().m);
    DWORD from = 0, to = 0;
    std::u16string text;
    const MCIERROR e = Command(device, command, static_cast<DWORD>(flags), params, &from, &to, text);
    Log(device, command, static_cast<DWORD>(flags), from, to, text.c_str(), e);
    return e;
}

PLAT_EXPORT MCIERROR mciSendStringW(LPCWSTR command, LPWSTR answer, UINT answerChars, HWND) {
    // Cleared first, so the caller finds an empty string after a failure or a command that has no
    // answer.
    if (answer && answerChars)
        answer[0] = 0;
    if (!command)
        return MCIERR_MISSING_PARAMETER;
    std::lock_guard lock(State().m);
    std::u16string said;
    MCIERROR e = StringCommand(Words(command), said);
    if (!e && !said.empty()) {
        // The terminator needs room too: the answer "100" takes a buffer of four characters. A
        // shorter one gets the overflow error, not a truncated answer.
        if (!answer || said.size() >= answerChars)
            e = MCIERR_PARAM_OVERFLOW;
        else
            plat::wcopy(answer, answerChars, said.c_str());
    }
    Log(0, 0, 0, 0, 0, command, e);
    return e;
}

PLAT_EXPORT BOOL mciGetErrorStringW(MCIERROR error, LPWSTR text, UINT chars) {
    if (!text || !chars)
        return FALSE;
    const std::u16string s = u"MCI error " + plat::to_u16(std::to_string(error));
    plat::wcopy(text, chars, s.c_str());
    return TRUE;
}

// Returns the live array, not a copy: later commands overwrite or shift its entries, so read them
// before sending more.
PLAT_EXPORT const MCILOGENTRY *MciTestLog(DWORD *count) {
    Devices &d = State();
    std::lock_guard lock(d.m);
    if (count)
        *count = d.logged;
    return d.log;
}

PLAT_EXPORT void MciTestReset() {
    Devices &d = State();
    std::lock_guard lock(d.m);
    // Only the count is reset; old entries stay in memory until new ones replace them.
    d.logged = 0;
}
