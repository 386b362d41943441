// Window classes, windows and the per-thread message queues.
//
// One lock guards every class, window and queue.  It is never held while
// a window procedure runs: each call copies what it needs, lets go, and
// calls the procedure, so procedures may create, destroy and message
// windows freely.
#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/base.h"
#include "plat/resource.h"
#include "plat/user.h"

namespace {

constexpr uintptr_t kWindowTag = 0x05000000;
constexpr uint32_t kMaxWindows = 0x00ffffff;
constexpr size_t kMaxExtraBytes = 40;  // the system's limit for class and window bytes

struct Class {
    ATOM atom = 0;
    std::u16string name;
    WNDCLASSEXW wc{};
    int windows = 0;
};

// A message sent from another thread, waiting for its owner to handle it.
struct Pending {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

struct Queue {
    std::deque<MSG> posted;
    std::deque<Pending *> sent;
    bool quit = false;
    int quit_code = 0;
    std::condition_variable wake;
};

struct Window {
    std::thread::id owner;
    Queue *queue = nullptr;
    Class *cls = nullptr;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HWND parent = nullptr;
    DWORD style = 0;
    DWORD ex_style = 0;
    std::u16string title;
    std::vector<uint8_t> extra;
    LONG_PTR user_data = 0;
    bool destroying = false;
};

std::mutex g_lock;
std::condition_variable g_replied;  // a sent message was handled
std::list<Class> g_classes;
ATOM g_next_atom = 0xC000;
std::map<uint32_t, std::unique_ptr<Window>> g_windows;
uint32_t g_next_window = 1;
// Queues of threads that have ended stay: a thread id may be used again,
// and the queue is small.
std::map<std::thread::id, std::unique_ptr<Queue>> g_queues;

Queue &queue_of(std::thread::id id) {
    auto &q = g_queues[id];
    if (!q) q = std::make_unique<Queue>();
    return *q;
}

HWND to_hwnd(uint32_t id) { return reinterpret_cast<HWND>(kWindowTag | id); }

uint32_t window_id(HWND h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    return (v & ~static_cast<uintptr_t>(0x00ffffff)) == kWindowTag ? static_cast<uint32_t>(v & 0x00ffffff) : 0;
}

// The live window (not yet being destroyed, unless `dying` allows it);
// sets ERROR_INVALID_WINDOW_HANDLE otherwise.  Call with the lock held.
Window *find_window(HWND h, bool dying = false) {
    auto it = g_windows.find(window_id(h));
    if (it == g_windows.end() || (it->second->destroying && !dying)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return it->second.get();
}

Class *find_class(LPCWSTR name, HINSTANCE instance, bool any_instance) {
    Class *other = nullptr;
    for (Class &c : g_classes) {
        bool match = IS_INTRESOURCE(name) ? c.atom == LOWORD(reinterpret_cast<uintptr_t>(name))
                                          : plat::wicmp(c.name.c_str(), name) == 0;
        if (!match) continue;
        if (c.wc.hInstance == instance) return &c;
        if (!other) other = &c;
    }
    return any_instance ? other : nullptr;
}

// Calls the window's procedure on this thread; 0 when it has none left.
LRESULT call_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd, true);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

bool in_filter(const MSG &m, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd && m.hwnd != hwnd) return false;
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

// Handles every message sent to this thread from others.  Called and
// returns with the lock held.
void handle_sent(std::unique_lock<std::mutex> &hold, Queue &q) {
    while (!q.sent.empty()) {
        Pending *p = q.sent.front();
        q.sent.pop_front();
        hold.unlock();
        LRESULT r = call_proc(p->hwnd, p->msg, p->wParam, p->lParam);
        hold.lock();
        p->result = r;
        p->done = true;
        g_replied.notify_all();
    }
}

// Reads one message for this thread; `wait` blocks until there is one.
// Returns false when nothing is there (and not waiting).
bool next_message(MSG *out, HWND hwnd, UINT lo, UINT hi, bool remove, bool wait) {
    std::unique_lock<std::mutex> hold(g_lock);
    Queue &q = queue_of(std::this_thread::get_id());
    for (;;) {
        handle_sent(hold, q);
        auto it = std::find_if(q.posted.begin(), q.posted.end(),
                               [&](const MSG &m) { return in_filter(m, hwnd, lo, hi); });
        if (it != q.posted.end()) {
            *out = *it;
            if (remove) q.posted.erase(it);
            return true;
        }
        if (q.quit && (lo == 0 && hi == 0 ? true : WM_QUIT >= lo && WM_QUIT <= hi)) {
            *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<intptr_t>(q.quit_code)), 0, 0, {0, 0}};
            if (remove) q.quit = false;
            return true;
        }
        if (!wait) return false;
        q.wake.wait(hold);
    }
}

bool minimising(int cmd) { return cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE; }
bool restoring(int cmd) {
    return cmd == SW_SHOWNORMAL || cmd == SW_RESTORE || cmd == SW_SHOWDEFAULT || cmd == SW_SHOWNOACTIVATE ||
           cmd == SW_SHOWMAXIMIZED;
}

// Icons and cursors: one handle per (module, name, kind), kept for the
// life of the process.
struct ImageKey {
    HMODULE module;
    std::u16string name;
    UINT type;
    bool operator<(const ImageKey &o) const {
        if (module != o.module) return module < o.module;
        if (type != o.type) return type < o.type;
        return name < o.name;
    }
};
constexpr uintptr_t kImageTag = 0x06000000;
std::map<ImageKey, uintptr_t> g_images;

std::u16string image_name(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) {
        std::string digits = "#" + std::to_string(LOWORD(reinterpret_cast<uintptr_t>(name)));
        return plat::to_u16(digits);
    }
    std::u16string s(name);
    for (auto &c : s) c = plat::wtoupper(c);
    return s;
}

}  // namespace

extern "C" {

ATOM RegisterClassExW(const WNDCLASSEXW *wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || !wc->lpfnWndProc ||
        wc->cbWndExtra < 0 || wc->cbClsExtra < 0 || static_cast<size_t>(wc->cbWndExtra) > kMaxExtraBytes ||
        (!IS_INTRESOURCE(wc->lpszClassName) && wc->lpszClassName[0] == 0) || IS_INTRESOURCE(wc->lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (find_class(wc->lpszClassName, wc->hInstance, false)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    if (g_next_atom == 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Class &c = g_classes.emplace_back();
    c.atom = g_next_atom++;
    c.name = wc->lpszClassName;
    c.wc = *wc;
    c.wc.lpszClassName = c.name.c_str();
    c.wc.lpszMenuName = nullptr;
    return c.atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE hInstance) {
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    Class *c = find_class(className, hInstance, false);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (c->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    g_classes.remove_if([c](const Class &x) { return &x == c; });
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE hInstance, LPCWSTR className, WNDCLASSEXW *out) {
    if (!className || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    Class *c = find_class(className, hInstance, true);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *out = c->wc;
    return c->atom;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE hInstance, LPVOID param) {
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND hwnd;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Class *c = find_class(className, hInstance, true);
        if (!c) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        if (parent && !find_window(parent)) return nullptr;
        if (g_windows.size() >= kMaxWindows) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        while (g_next_window == 0 || g_windows.count(g_next_window)) g_next_window = (g_next_window + 1) & kMaxWindows;
        uint32_t id = g_next_window++;
        auto w = std::make_unique<Window>();
        w->owner = std::this_thread::get_id();
        w->queue = &queue_of(w->owner);
        w->cls = c;
        w->proc = c->wc.lpfnWndProc;
        w->instance = hInstance;
        w->parent = parent;
        w->style = style;
        w->ex_style = exStyle;
        if (windowName) w->title = windowName;
        w->extra.assign(static_cast<size_t>(c->wc.cbWndExtra), 0);
        ++c->windows;
        g_windows.emplace(id, std::move(w));
        hwnd = to_hwnd(id);
    }
    CREATESTRUCTW cs{param, hInstance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    if (!call_proc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        call_proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd);
        if (!w) return FALSE;
        if (w->owner != std::this_thread::get_id()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        w->destroying = true;
        for (auto &[id, other] : g_windows)
            if (other->parent == hwnd && !other->destroying) children.push_back(to_hwnd(id));
    }
    call_proc(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : children)
        if (IsWindow(child)) DestroyWindow(child);
    call_proc(hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_windows.find(window_id(hwnd));
    if (it == g_windows.end()) return TRUE;
    Window *w = it->second.get();
    Queue &q = *w->queue;
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [&](const MSG &m) { return m.hwnd == hwnd; }),
                   q.posted.end());
    for (auto p = q.sent.begin(); p != q.sent.end();) {
        if ((*p)->hwnd == hwnd) {
            (*p)->done = true;
            p = q.sent.erase(p);
        } else {
            ++p;
        }
    }
    g_replied.notify_all();
    --w->cls->windows;
    g_windows.erase(it);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_windows.find(window_id(hwnd));
    return it != g_windows.end();
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    bool was_visible, iconic;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd);
        if (!w) return FALSE;
        was_visible = (w->style & WS_VISIBLE) != 0;
        iconic = (w->style & WS_MINIMIZE) != 0;
    }
    bool visible = cmdShow != SW_HIDE;
    if (minimising(cmdShow)) iconic = true;
    else if (restoring(cmdShow) && iconic && SendMessageW(hwnd, WM_QUERYOPEN, 0, 0) != 0) iconic = false;
    if (visible != was_visible) SendMessageW(hwnd, WM_SHOWWINDOW, visible, 0);
    std::lock_guard<std::mutex> hold(g_lock);
    if (Window *w = find_window(hwnd)) {
        w->style = (w->style & ~(WS_VISIBLE | WS_MINIMIZE)) | (visible ? WS_VISIBLE : 0) | (iconic ? WS_MINIMIZE : 0);
    }
    return was_visible;
}

BOOL UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }

BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd, true);
    return w && (w->style & WS_VISIBLE) != 0;
}

BOOL IsIconic(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd, true);
    return w && (w->style & WS_MINIMIZE) != 0;
}

int GetWindowTextW(HWND hwnd, LPWSTR out, int maxCount) {
    if (!out || maxCount <= 0) return 0;
    out[0] = 0;
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd, true);
    if (!w) return 0;
    return static_cast<int>(plat::wcopy(out, static_cast<size_t>(maxCount), w->title.c_str()));
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return FALSE;
    w->title = text ? text : u"";
    return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR out, int maxCount) {
    if (!out || maxCount <= 0) return 0;
    out[0] = 0;
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd, true);
    if (!w) return 0;
    return static_cast<int>(plat::wcopy(out, static_cast<size_t>(maxCount), w->cls->name.c_str()));
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd, true);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_USERDATA: return w->user_data;
    default: break;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR v;
    memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd, true);
    if (!w) return 0;
    LONG_PTR old;
    switch (index) {
    case GWL_STYLE:
        old = static_cast<LONG_PTR>(w->style);
        w->style = static_cast<DWORD>(value);
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->ex_style);
        w->ex_style = static_cast<DWORD>(value);
        return old;
    case GWLP_USERDATA:
        old = w->user_data;
        w->user_data = value;
        return old;
    default: break;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    memcpy(&old, w->extra.data() + index, sizeof old);
    memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> hold(g_lock);
    Queue *q;
    if (!hwnd) {
        q = &queue_of(std::this_thread::get_id());
    } else {
        Window *w = find_window(hwnd);
        if (!w) return FALSE;
        q = w->queue;
    }
    q->posted.push_back(MSG{hwnd, msg, wParam, lParam, 0, {0, 0}});
    q->wake.notify_all();
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::unique_lock<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return 0;
    if (w->owner == std::this_thread::get_id()) {
        hold.unlock();
        return call_proc(hwnd, msg, wParam, lParam);
    }
    Pending p{hwnd, msg, wParam, lParam};
    w->queue->sent.push_back(&p);
    w->queue->wake.notify_all();
    g_replied.wait(hold, [&] { return p.done; });
    return p.result;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    next_message(msg, hwnd, msgFilterMin, msgFilterMax, true, true);
    return msg->message != WM_QUIT;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (removeMsg & PM_QS_SENDMESSAGE) {
        std::unique_lock<std::mutex> hold(g_lock);
        handle_sent(hold, queue_of(std::this_thread::get_id()));
        return FALSE;
    }
    return next_message(msg, hwnd, msgFilterMin, msgFilterMax, (removeMsg & PM_REMOVE) != 0, false);
}

BOOL TranslateMessage(const MSG *) { return FALSE; }

LRESULT DispatchMessageW(const MSG *msg) {
    if (!msg || !msg->hwnd) return 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(msg->hwnd);
        if (!w || w->owner != std::this_thread::get_id()) return 0;
    }
    return call_proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_NCCREATE:
    case WM_QUERYOPEN: return TRUE;
    default: return 0;
    }
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> hold(g_lock);
    Queue &q = queue_of(std::this_thread::get_id());
    q.quit = true;
    q.quit_code = exitCode;
    q.wake.notify_all();
}

HANDLE LoadImageW(HINSTANCE hInstance, LPCWSTR name, UINT type, int, int, UINT) {
    if (!name || (type != IMAGE_ICON && type != IMAGE_CURSOR)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (hInstance) {
        if (!FindResourceW(hInstance, name, type == IMAGE_ICON ? RT_GROUP_ICON : RT_GROUP_CURSOR)) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
    } else {
        // The stock images: ids 32512 and up.
        if (!IS_INTRESOURCE(name) || LOWORD(reinterpret_cast<uintptr_t>(name)) < 32512) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> hold(g_lock);
    ImageKey key{hInstance, image_name(name), type};
    auto it = g_images.find(key);
    if (it == g_images.end()) it = g_images.emplace(key, kImageTag | (g_images.size() + 1)).first;
    return reinterpret_cast<HANDLE>(it->second);
}

HICON LoadIconW(HINSTANCE hInstance, LPCWSTR name) {
    return static_cast<HICON>(LoadImageW(hInstance, name, IMAGE_ICON, 0, 0, 0));
}

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR name) {
    return static_cast<HCURSOR>(LoadImageW(hInstance, name, IMAGE_CURSOR, 0, 0, 0));
}

}  // extern "C"
