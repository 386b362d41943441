// Window classes and windows: creation and destruction, relations,
// geometry, state, text, properties, focus and activation.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "internal.h"
#include "plat/dialog.h"
#include "plat/resource.h"

namespace usr {

// Guards the windows, classes, queues and deferred batches. A std::mutex is not recursive, so code
// that holds it must not call functions that lock it again, such as IsWindow, GetFocus or
// call_proc. Window procedures and enumeration callbacks are run with it free, because they may
// call back into this API.
std::mutex g_lock;
// Owns the windows, keyed by the number inside the handle. A Window pointer stays valid while
// other windows come and go, but not past the erase in unlink_window, so after the lock has been
// released a window must be looked up again by its handle.
std::map<uint32_t, std::unique_ptr<Window>> g_windows;
// Windows without a parent, with the topmost at the end. The children lists run the other way,
// with the topmost at the front, so code that walks both has to reverse this one.
std::vector<HWND> g_toplevel;

namespace {

// A window handle is this tag with a 24-bit number in the low bits: number 5 becomes 0x05000005.
// The tag lets window_id turn down handles of another kind.
constexpr uintptr_t kWindowTag = 0x05000000;
// Serves both as the limit on live windows and as the mask for window numbers, so it has to keep
// the form of a run of one bits.
constexpr uint32_t kMaxWindows = 0x00ffffff;
constexpr size_t kMaxExtraBytes = 40;  // the system's limit for class and window bytes
constexpr int kDefaultWidth = 640, kDefaultHeight = 480;

// A list keeps its elements in place. Window::cls points at an element, and wc.lpszClassName
// points into the element's own name, so a container that moves its elements would break both.
std::list<Class> g_classes;
ATOM g_next_atom = 0xC000;
uint32_t g_next_window = 1;
// Queues of threads that have ended stay: a thread id may be used again,
// and the queue is small.
std::map<std::thread::id, std::unique_ptr<Queue>> g_queues;
// Thread ids are handed out from this counter when a queue is first made. GetCurrentThreadId,
// GetWindowThreadProcessId and EnumThreadWindows all use these numbers.
std::atomic<DWORD> g_next_thread_id{1};

// Looks a class up by atom or by name, ignoring case (lock held). A class of the same instance
// wins at once. Failing that, and if any_instance is set, a global class is preferred to a private
// one of another instance: with a private match from instance 1 and a global one from instance 2,
// a search for instance 3 gives the global one, whichever was registered first.
Class *find_class(LPCWSTR name, HINSTANCE instance, bool any_instance) {
    Class *other = nullptr;
    for (Class &c : g_classes) {
        bool match = IS_INTRESOURCE(name) ? c.atom == LOWORD(reinterpret_cast<uintptr_t>(name))
                                          : plat::wicmp(c.name.c_str(), name) == 0;
        if (!match) continue;
        if (c.wc.hInstance == instance) return &c;
        if (!other || (c.global && !other->global)) other = &c;
    }
    return any_instance ? other : nullptr;
}

bool minimising(int cmd) { return cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE; }
bool restoring(int cmd) {
    return cmd == SW_SHOWNORMAL || cmd == SW_RESTORE || cmd == SW_SHOWDEFAULT || cmd == SW_SHOWNOACTIVATE ||
           cmd == SW_SHOWMAXIMIZED;
}

// The sibling list a window lives in (lock held).
std::vector<HWND> *siblings_of(Window *w) {
    if (w->parent) {
        Window *p = find_window(w->parent);
        return p ? &p->children : nullptr;
    }
    return &g_toplevel;
}

// Must run while w->parent still names the old parent, because siblings_of picks the list from it
// (lock held).
void unlink(HWND h, Window *w) {
    if (std::vector<HWND> *list = siblings_of(w)) list->erase(std::remove(list->begin(), list->end(), h), list->end());
}

// Whether `h` is `root` or lies below it (lock held).
bool within(HWND h, HWND root) {
    // The hop limit ends the walk even if the parent links should form a loop, which would
    // otherwise hang the caller with the lock held.
    for (int depth = 0; h && depth < 1000; ++depth) {
        if (h == root) return true;
        Window *w = find_window(h);
        if (!w) return false;
        h = w->parent;
    }
    return false;
}

// Appends a window's descendants, each parent ahead of its own children, and leaves out the window
// itself (lock held).
void collect_descendants(HWND h, std::vector<HWND> &out) {
    Window *w = find_window(h);
    if (!w) return;
    for (HWND c : w->children) {
        out.push_back(c);
        collect_descendants(c, out);
    }
}

// Sends WM_DESTROY to the parent first and then down the tree, so a parent's handler still finds
// its children in place. The child list is copied after that handler has run, and the copy stays
// usable when later handlers change the real list.
void send_destroy(HWND h) {
    call_proc(h, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (Window *w = find_window(h)) children = w->children;
    }
    for (HWND c : children) send_destroy(c);
}

bool unlink_window(HWND h, HMENU (&menus)[2]);

// Works from the bottom up, the reverse of send_destroy: children are freed before their parent
// gets WM_NCDESTROY. The copy of the child list is needed because each freed child removes itself
// from the parent's real list.
void free_window(HWND h) {
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (Window *w = find_window(h)) children = w->children;
    }
    for (HWND c : children) free_window(c);
    call_proc(h, WM_NCDESTROY, 0, 0);
    // A top-level window's menu and its system menu go with it.
    HMENU menus[2] = {};
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // The WM_NCDESTROY handler has run with the lock free, so the window is looked up afresh;
        // if it is already gone there is nothing left to release. The menu handles are carried out
        // of this block so that DestroyMenu runs without the lock.
        if (!unlink_window(h, menus)) return;
    }
    for (HMENU m : menus)
        if (m) DestroyMenu(m);
}

// Drops a window from every list (lock held); false when it is gone.
bool unlink_window(HWND h, HMENU (&menus)[2]) {
    auto it = g_windows.find(window_id(h));
    if (it == g_windows.end()) return false;
    Window *w = it->second.get();
    // For a child the menu argument of CreateWindowExW is a control id and is kept in w->id, so
    // there is no menu to hand back.
    if (!w->parent && !(w->style & WS_CHILD)) menus[0] = w->menu;
    menus[1] = w->sysmenu;
    Queue &q = *w->queue;
    // Messages and timers still waiting for the window go with it. Otherwise the queue would hold
    // entries for a dead handle, whose number may later be given to a new window.
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [&](const MSG &m) { return m.hwnd == h; }),
                   q.posted.end());
    q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(), [&](const Timer &t) { return t.hwnd == h; }),
                   q.timers.end());
    // A sent message is marked done before it leaves the queue, so whoever still holds the entry
    // sees it as finished and does not wait for a window that cannot answer.
    for (auto p = q.sent.begin(); p != q.sent.end();) {
        if ((*p)->hwnd == h) {
            (*p)->done = true;
            p = q.sent.erase(p);
        } else {
            ++p;
        }
    }
    if (q.focus == h) q.focus = nullptr;
    if (q.active == h) q.active = nullptr;
    if (q.capture == h) q.capture = nullptr;
    // From here the order matters: unlink still reads w->parent, and the class count and canvas
    // are reached through w, so the erase that frees w comes last.
    unlink(h, w);
    for (auto &[id, other] : g_windows)
        if (other->last_popup == h) other->last_popup = nullptr;
    // UnregisterClassW refuses a class while this count is above zero, so it must balance the
    // increment in CreateWindowExW.
    --w->cls->windows;
    drop_canvas(w->canvas, w->canvas_dc);
    g_windows.erase(it);
    return true;
}

// Sends the two position messages around a change of a window's place,
// size, order or visibility.
void apply_pos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS pos{hwnd, after, x, y, cx, cy, flags};
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd);
        if (!w) return;
        // The real place and size are filled in for parts that are not to change. The handler of
        // WM_WINDOWPOSCHANGING then sees true values, and the rectangle can be rebuilt from pos
        // without a special case: a window at (10,20) sized 100 by 50 with both flags set gets
        // x=10, y=20, cx=100, cy=50 and ends up where it was.
        if (flags & SWP_NOMOVE) {
            pos.x = w->rect.left;
            pos.y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            pos.cx = w->rect.right - w->rect.left;
            pos.cy = w->rect.bottom - w->rect.top;
        }
    }
    call_proc(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    bool hidden = false;
    {
        // The handler may have edited pos or destroyed the window, so the window is found again,
        // and from here on pos.flags counts, not the flags argument.
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd);
        if (!w) return;
        w->rect = RECT{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
        if (pos.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (pos.flags & SWP_HIDEWINDOW) {
            w->style &= ~WS_VISIBLE;
            hidden = true;
        }
        if (!(pos.flags & SWP_NOZORDER)) {
            if (std::vector<HWND> *list = siblings_of(w)) {
                list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
                // For a child the front of the list is the top. A null or HWND_TOPMOST position,
                // or a sibling that is not in the list, leaves it at the front. Moving C behind A
                // in {A, B, C} first gives {A, B}, then inserts at the place after A: {A, C, B}.
                // The position is taken after the erase because erasing invalidates iterators.
                auto at = list->begin();
                if (pos.hwndInsertAfter == HWND_BOTTOM) {
                    at = list->end();
                } else if (pos.hwndInsertAfter && pos.hwndInsertAfter != HWND_TOPMOST) {
                    auto f = std::find(list->begin(), list->end(), pos.hwndInsertAfter);
                    at = f == list->end() ? list->begin() : f + 1;
                }
                if (w->parent) {
                    list->insert(at, hwnd);
                } else {
                    // Top-level windows: the newest (end) is on top.
                    list->push_back(hwnd);
                }
            }
        }
        // A hidden window must not keep the focus, nor may one below it. The field is cleared
        // directly because change_focus would take the lock again.
        if (hidden) {
            Queue &q = *w->queue;
            if (q.focus && within(q.focus, hwnd)) q.focus = nullptr;
        }
    }
    call_proc(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

// Stores the new focus before sending anything, so GetFocus inside either handler already gives
// the new window. The loser hears first and is told who gains the focus; the winner is told who
// lost it. Setting the same window again sends nothing. Call it without the lock.
void change_focus(Queue *q, HWND to) {
    HWND old;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        old = q->focus;
        q->focus = to;
    }
    if (old && old != to) call_proc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
    if (to && old != to) call_proc(to, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

}  // namespace

HWND to_hwnd(uint32_t id) { return reinterpret_cast<HWND>(kWindowTag | id); }

// Gives 0 for a null handle or one with another tag, such as 0x07000001. CreateWindowExW skips the
// number 0, so a lookup with it finds no window.
uint32_t window_id(HWND h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    return (v & ~static_cast<uintptr_t>(0x00ffffff)) == kWindowTag ? static_cast<uint32_t>(v & 0x00ffffff) : 0;
}

// The caller holds the lock and may use the result only while it does. With dying false, a window
// that DestroyWindow has already marked counts as missing; this keeps a second destruction or a
// new child from starting on it. A failed lookup also sets the last error, even where the caller
// treats the miss as normal.
Window *find_window(HWND h, bool dying) {
    auto it = g_windows.find(window_id(h));
    if (it == g_windows.end() || (it->second->destroying && !dying)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return it->second.get();
}

// Makes the queue on first use (lock held). Queues are held by pointer and are not removed, so the
// references kept in Window::queue stay valid as the map grows.
Queue &queue_of(std::thread::id id) {
    auto &q = g_queues[id];
    if (!q) {
        q = std::make_unique<Queue>();
        q->thread = id;
        q->thread_id = g_next_thread_id++;
    }
    return *q;
}

Queue &my_queue() { return queue_of(std::this_thread::get_id()); }

// Runs the window's procedure directly on the calling thread. Windows being destroyed are
// accepted, since WM_DESTROY and WM_NCDESTROY must still reach them. The procedure pointer is
// copied out so the call happens with the lock free; a missing window or null procedure answers 0.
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

// Adds up the offsets along the parent chain, since a child's rectangle is relative to its parent:
// a child at (10,20) in a top-level window at (100,50) gives (110,70). Window and client area
// share this origin. The caller holds the lock.
POINT client_origin(const Window *w) {
    POINT p{0, 0};
    for (int depth = 0; w && depth < 1000; ++depth) {
        p.x += w->rect.left;
        p.y += w->rect.top;
        w = w->parent ? find_window(w->parent) : nullptr;
    }
    return p;
}

// Brings the two kinds of property name into one key space: the number 42 becomes "#42", the same
// key as the text "#42". Text is put in upper case, so "Icon" and "ICON" name one property.
std::u16string prop_key(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return u"#" + plat::to_u16(std::to_string(LOWORD(reinterpret_cast<uintptr_t>(name))));
    std::u16string s(name);
    for (auto &c : s) c = plat::wtoupper(c);
    return s;
}

std::u16string text_of(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    return w ? w->title : std::u16string();
}

std::string utf8(const std::u16string &s) { return plat::to_utf8(s); }

}  // namespace usr

using namespace usr;

namespace {
std::once_flag g_controls_once;
// Call it before taking g_lock, as the callers do. RegisterClassExW does not call it, because
// registering a class from inside the call_once callback would then wait on the same flag.
void ensure_controls() { std::call_once(g_controls_once, [] { register_controls(); }); }
}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Classes.

ATOM RegisterClassExW(const WNDCLASSEXW *wc) {
    // The name has to be real text: a numeric name or an empty one is refused, although lookups do
    // accept an atom. cbSize is compared exactly, so a structure of another size is turned down
    // before the rest of it is copied.
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || !wc->lpfnWndProc ||
        wc->cbWndExtra < 0 || wc->cbClsExtra < 0 || static_cast<size_t>(wc->cbWndExtra) > kMaxExtraBytes ||
        IS_INTRESOURCE(wc->lpszClassName) || wc->lpszClassName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    // Only a class of the same instance counts as a duplicate, so two instances may each register
    // the same name.
    if (find_class(wc->lpszClassName, wc->hInstance, false)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Atoms run from 0xC000 to 0xFFFE, which allows 16383 registrations. Unregistering a class
    // does not give its atom back.
    if (g_next_atom == 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Class &c = g_classes.emplace_back();
    c.atom = g_next_atom++;
    c.name = wc->lpszClassName;
    c.wc = *wc;
    // The caller's strings may be gone after this call, so the name is pointed at the class's own
    // copy and the menu name is dropped.
    c.wc.lpszClassName = c.name.c_str();
    c.wc.lpszMenuName = nullptr;
    c.global = (wc->style & CS_GLOBALCLASS) != 0;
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
    // Windows hold a plain pointer to their class, so removing one in use would leave them
    // dangling.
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
    ensure_controls();
    std::lock_guard<std::mutex> hold(g_lock);
    // Searches like CreateWindowExW does, falling back to other instances, so what is reported
    // here is the class a window would be made from. Success returns the atom, which is nonzero.
    Class *c = find_class(className, hInstance, true);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *out = c->wc;
    return c->atom;
}

int GetClassNameW(HWND hwnd, LPWSTR out, int maxCount) {
    if (!out || maxCount <= 0) return 0;
    out[0] = 0;
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return 0;
    return static_cast<int>(plat::wcopy(out, static_cast<size_t>(maxCount), w->cls->name.c_str()));
}

// ---------------------------------------------------------------------------
// Creation and destruction.

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE hInstance, LPVOID param) {
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ensure_controls();
    const bool child = (style & WS_CHILD) != 0;
    if (child && !parent) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A default x also overrides the given y, and a default width overrides the given height; y
    // and height are not tested on their own.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
    HWND hwnd;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Class *c = find_class(className, hInstance, true);
        if (!c) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        if (parent) {
            // A window already being destroyed cannot become a parent or owner, as the new window
            // would miss the marking and the list of owned windows taken in DestroyWindow.
            Window *p = find_window(parent, false);
            if (!p) return nullptr;
            // An owner is always a top-level window.
            if (!child)
                while (p->parent) {
                    parent = p->parent;
                    p = find_window(parent);
                }
        }
        if (g_windows.size() >= kMaxWindows) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        while (g_next_window == 0 || g_windows.count(g_next_window)) g_next_window = (g_next_window + 1) & kMaxWindows;
        uint32_t id = g_next_window++;
        auto w = std::make_unique<Window>();
        w->thread = std::this_thread::get_id();
        // The window belongs to the thread that creates it: its queue is fixed here, and
        // DestroyWindow and SetFocus check against that.
        w->queue = &my_queue();
        w->cls = c;
        // Each window has its own copy of the procedure, so replacing it with SetWindowLongPtrW
        // leaves the class and its other windows alone.
        w->proc = c->wc.lpfnWndProc;
        w->instance = hInstance;
        // The parent and menu arguments change meaning with WS_CHILD: parent and control id for a
        // child, owner and menu for a top-level window. A window thus has a parent or an owner
        // from here, not both.
        if (child) {
            w->parent = parent;
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else {
            w->owner = parent;
            w->menu = menu;
        }
        w->style = style;
        w->ex_style = exStyle;
        if (windowName && !IS_INTRESOURCE(windowName)) w->title = windowName;
        w->rect = RECT{x, y, x + width, y + height};
        w->extra.assign(static_cast<size_t>(c->wc.cbWndExtra), 0);
        ++c->windows;
        hwnd = to_hwnd(id);
        // A new child goes to the end of its parent's list, below its siblings, while a new
        // top-level window goes on top. The handle enters the lists before g_windows, which no one
        // else can see while the lock is held.
        if (child) find_window(parent)->children.push_back(hwnd);
        else g_toplevel.push_back(hwnd);
        g_windows.emplace(id, std::move(w));
    }
    // The fields are in the order of CREATESTRUCTW, with height before width and y before x. They
    // hold the resolved values: defaults replaced, and the owner already moved up to its top-level
    // window.
    CREATESTRUCTW cs{param, hInstance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    // The window is fully registered by now, so the hook and the handlers can use its handle. The
    // tests stop at the first refusal: a true result from the hook, 0 from WM_NCCREATE, or -1 from
    // WM_CREATE.
    if (run_cbt_create(hwnd, &cs) || !call_proc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        call_proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        // A handler may already have destroyed the window itself. The error is set after the
        // cleanup, since the lookups in there can change the last error.
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Creation may succeed and the window still be gone, if a handler destroyed it along the way.
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Runs in a fixed order: mark the whole tree, destroy owned windows, send WM_DESTROY downwards,
// then free upwards. The marking comes before any message, so a handler that calls DestroyWindow
// on the same window or on a descendant gets FALSE and does not start a second pass.
BOOL DestroyWindow(HWND hwnd) {
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd, false);
        if (!w) return FALSE;
        // Only the creating thread may destroy a window, which keeps the destroy messages on the
        // thread its procedure belongs to.
        if (w->thread != std::this_thread::get_id()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        std::vector<HWND> all{hwnd};
        collect_descendants(hwnd, all);
        for (HWND h : all) find_window(h)->destroying = true;
        // Owned windows are not in the children list, so they are gathered by their owner. Those
        // already being destroyed are passed over, which also ends the recursion if two windows
        // should own each other.
        for (HWND t : g_toplevel)
            if (Window *o = find_window(t, false); o && o->owner == hwnd) owned.push_back(t);
        Queue &q = *w->queue;
        if (q.focus && within(q.focus, hwnd)) q.focus = nullptr;
    }
    // An owned window may have been destroyed by the handlers of an earlier one, hence the test
    // before each call.
    for (HWND o : owned)
        if (IsWindow(o)) DestroyWindow(o);
    send_destroy(hwnd);
    free_window(hwnd);
    return TRUE;
}

// Looks only in the map, so a window being destroyed still counts until unlink_window erases it.
BOOL IsWindow(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_windows.count(window_id(hwnd)) != 0;
}

// ---------------------------------------------------------------------------
// State.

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
    // WM_QUERYOPEN goes out only when a minimised window is to be restored, and an answer of 0
    // keeps it minimised. The messages are sent between the locked blocks, so the state is held in
    // locals.
    if (minimising(cmdShow)) iconic = true;
    else if (restoring(cmdShow) && iconic && SendMessageW(hwnd, WM_QUERYOPEN, 0, 0) != 0) iconic = false;
    if (visible != was_visible) {
        SendMessageW(hwnd, WM_SHOWWINDOW, visible, 0);
        apply_pos(hwnd, nullptr, 0, 0, 0, 0,
                  SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
    // apply_pos has set the visible bit if it changed. This step adds the minimised bit and
    // settles both, even when visibility stayed the same and no position messages went out.
    std::lock_guard<std::mutex> hold(g_lock);
    if (Window *w = find_window(hwnd)) {
        w->style = (w->style & ~(WS_VISIBLE | WS_MINIMIZE)) | (visible ? WS_VISIBLE : 0) | (iconic ? WS_MINIMIZE : 0);
    }
    return was_visible;
}

BOOL UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }
// A null handle is accepted and gives TRUE; any other result is that of IsWindow.
BOOL InvalidateRect(HWND hwnd, const RECT *, BOOL) { return hwnd ? IsWindow(hwnd) : TRUE; }
BOOL RedrawWindow(HWND hwnd, const RECT *, void *, UINT) { return hwnd ? IsWindow(hwnd) : TRUE; }

// A window counts as visible only if its ancestors are too, so a child with WS_VISIBLE under a
// hidden parent gives FALSE.
BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    for (int depth = 0; w && depth < 1000; ++depth) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!w->parent) return TRUE;
        w = find_window(w->parent);
    }
    return FALSE;
}

BOOL IsIconic(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    return w && (w->style & WS_MINIMIZE) != 0;
}

// Returns whether the window was disabled before, so TRUE does not mean success.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool was_disabled;
    Queue *q;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd);
        if (!w) return FALSE;
        was_disabled = (w->style & WS_DISABLED) != 0;
        // Nothing to do when the state already fits: disabling a disabled window compares true
        // with true and leaves without sending WM_ENABLE.
        if (was_disabled == !enable) return was_disabled;
        if (enable) w->style &= ~WS_DISABLED;
        else w->style |= WS_DISABLED;
        q = w->queue;
    }
    if (!enable) {
        bool had_focus;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            // The focus may be on a descendant, which also stops taking input when its ancestor is
            // disabled. The answer is kept in a local because change_focus needs the lock free.
            had_focus = q->focus && within(q->focus, hwnd);
        }
        if (had_focus) change_focus(q, nullptr);
    }
    SendMessageW(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// ---------------------------------------------------------------------------
// Text.

int GetWindowTextW(HWND hwnd, LPWSTR out, int maxCount) {
    if (!out || maxCount <= 0) return 0;
    out[0] = 0;
    // A window of this thread is asked through WM_GETTEXT, so its procedure can supply the text.
    // For another thread's window the stored title is copied instead, so the call does not depend
    // on that thread handling messages.
    bool mine;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd);
        if (!w) return 0;
        mine = w->thread == std::this_thread::get_id();
        if (!mine) return static_cast<int>(plat::wcopy(out, static_cast<size_t>(maxCount), w->title.c_str()));
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(out)));
}

int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A null text becomes an empty one before it is sent, so procedures receive a valid pointer.
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) != 0;
}

// ---------------------------------------------------------------------------
// Longs.

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_USERDATA: return w->user_data;
    default: break;
    }
    // Indexes from 0 up address the window's extra bytes, and the whole value must fit. With 40
    // extra bytes and an 8-byte LONG_PTR, 32 is the last valid index, as 32+8=40. The sign is
    // tested first because a negative index would turn into a huge size_t.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR v;
    // An index need not be a multiple of the value's size, so the bytes are copied rather than
    // read through a cast pointer.
    memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

// Returns the previous value. An old value of 0 looks the same as a failure, so a caller that must
// tell them apart has to look at the last error.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return 0;
    LONG_PTR old;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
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

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// ---------------------------------------------------------------------------
// Relations.

HWND GetParent(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    return w ? (w->parent ? w->parent : w->owner) : nullptr;
}

HWND SetParent(HWND hwnd, HWND parent) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd, false);
    // Works for windows that already have a parent. The within test refuses the window itself or
    // one of its descendants as the new parent, which would cut the tree loose and make it a loop.
    if (!w || !w->parent || !parent || !find_window(parent, false) || within(parent, hwnd)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND old = w->parent;
    // Unlinking has to come before the new parent is stored, because it finds the old sibling list
    // through w->parent. The window then goes to the front of the new list, on top of its
    // siblings.
    unlink(hwnd, w);
    w->parent = parent;
    find_window(parent)->children.insert(find_window(parent)->children.begin(), hwnd);
    return old;
}

HWND GetWindow(HWND hwnd, UINT relation) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return nullptr;
    // These two relations do not need the sibling list, so they are answered before it is built.
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER) return w->owner;
    std::vector<HWND> list;
    if (w->parent) {
        list = find_window(w->parent)->children;
    } else {
        // Reversed so that "next" means further down for both kinds of window. With g_toplevel {A,
        // B, C} the list is C, B, A: the next after B is A and the one before it is C.
        list.assign(g_toplevel.rbegin(), g_toplevel.rend());   // topmost first
    }
    auto at = std::find(list.begin(), list.end(), hwnd);
    switch (relation) {
    case GW_HWNDFIRST: return list.empty() ? nullptr : list.front();
    case GW_HWNDLAST: return list.empty() ? nullptr : list.back();
    case GW_HWNDNEXT: return at == list.end() || at + 1 == list.end() ? nullptr : *(at + 1);
    case GW_HWNDPREV: return at == list.end() || at == list.begin() ? nullptr : *(at - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    if (!hwnd) {
        std::lock_guard<std::mutex> hold(g_lock);
        return g_toplevel.empty() ? nullptr : g_toplevel.back();
    }
    return GetWindow(hwnd, GW_CHILD);
}

BOOL IsChild(HWND parent, HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    // Starts at the window's parent, so a window is not its own child. Owned windows do not count,
    // because only parent links are followed.
    return w && w->parent && within(w->parent, parent);
}

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(dialog);
    if (!w) return nullptr;
    // Looks at direct children only, and the first in sibling order wins if an id occurs twice.
    for (HWND c : w->children)
        if (Window *cw = find_window(c); cw && static_cast<int>(cw->id) == id) return c;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    return w && w->parent ? static_cast<int>(w->id) : 0;
}

// Walks a copy, so the callback runs without the lock and may create or destroy windows. Those
// destroyed meanwhile are skipped and new ones are not visited. FALSE means a bad parent or a
// callback that stopped the walk.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> all;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!find_window(parent)) return FALSE;
        collect_descendants(parent, all);
    }
    for (HWND h : all)
        if (IsWindow(h) && !proc(h, lParam)) return FALSE;
    return TRUE;
}

// Walks top-level windows from the bottom up, again over a copy. threadId is a number from
// GetCurrentThreadId or GetWindowThreadProcessId.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (HWND h : g_toplevel)
            if (Window *w = find_window(h, false); w && w->queue->thread_id == threadId) list.push_back(h);
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, lParam)) return FALSE;
    return TRUE;
}

HWND GetLastActivePopup(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return nullptr;
    // SetActiveWindow records the popup on its owner and unlink_window clears it. A popup now
    // being destroyed is passed over, and the window itself is the answer.
    if (w->last_popup && find_window(w->last_popup, false)) return w->last_popup;
    return hwnd;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    // All windows belong to one process, numbered 1; an unknown window gives 0 for both results.
    if (processId) *processId = w ? 1 : 0;
    return w ? w->queue->thread_id : 0;
}

DWORD GetCurrentThreadId() {
    std::lock_guard<std::mutex> hold(g_lock);
    return my_queue().thread_id;
}

// ---------------------------------------------------------------------------
// Geometry.

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return FALSE;
    // Origin in screen coordinates plus the window's own size: a child 30 by 10 whose origin works
    // out at (110,70) gives {110, 70, 140, 80}.
    POINT o = client_origin(w);
    *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return FALSE;
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!IsWindow(hwnd)) return FALSE;
    // Read before the move, because WM_SHOWWINDOW announces a change and must go out ahead of the
    // position messages. It is left out when the window already is in the wanted state.
    bool visible_before = IsWindowVisible(hwnd);
    if ((flags & SWP_SHOWWINDOW) && !visible_before) SendMessageW(hwnd, WM_SHOWWINDOW, 1, 0);
    if ((flags & SWP_HIDEWINDOW) && visible_before) SendMessageW(hwnd, WM_SHOWWINDOW, 0, 0);
    apply_pos(hwnd, insertAfter, x, y, cx, cy, flags);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // extern "C"

namespace {
struct DeferBatch {
    std::vector<WINDOWPOS> moves;
};
// Guarded by g_lock. The handle with its tag is the key itself, so a stale or foreign handle is
// simply not found.
std::map<uintptr_t, std::unique_ptr<DeferBatch>> g_batches;
uintptr_t g_next_batch = 1;
constexpr uintptr_t kBatchTag = 0x07000000;
}  // namespace

extern "C" {

// The count is only checked for being negative; the list of moves grows as needed.
HDWP BeginDeferWindowPos(int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    uintptr_t id = kBatchTag | (g_next_batch++ & 0xffffff);
    g_batches[id] = std::make_unique<DeferBatch>();
    return reinterpret_cast<HDWP>(id);
}

HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_batches.find(reinterpret_cast<uintptr_t>(batch));
    // The window is checked when the move is added and again when it is carried out, as it may be
    // destroyed in between.
    if (it == g_batches.end() || !find_window(hwnd)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    it->second->moves.push_back(WINDOWPOS{hwnd, insertAfter, x, y, cx, cy, flags});
    return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
    std::unique_ptr<DeferBatch> b;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_batches.find(reinterpret_cast<uintptr_t>(batch));
        if (it == g_batches.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The batch leaves the map before the first move, so ending it twice fails with
        // ERROR_INVALID_PARAMETER. The moves then run in the order they were added, with the lock
        // free because SetWindowPos locks and sends messages.
        b = std::move(it->second);
        g_batches.erase(it);
    }
    for (const WINDOWPOS &m : b->moves)
        if (IsWindow(m.hwnd)) SetWindowPos(m.hwnd, m.hwndInsertAfter, m.x, m.y, m.cx, m.cy, m.flags);
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    std::lock_guard<std::mutex> hold(g_lock);
    // A null window stands for the screen, with origin (0,0).
    POINT a{0, 0}, b{0, 0};
    if (from) {
        Window *w = find_window(from);
        if (!w) return 0;
        a = client_origin(w);
    }
    if (to) {
        Window *w = find_window(to);
        if (!w) return 0;
        b = client_origin(w);
    }
    // With origins (100,50) and (30,10) the shift is (70,40), so the point (5,5) becomes (75,45).
    // The result packs the shift with dx in the low word and dy in the high word, here 2621510.
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    // The window is checked here because MapWindowPoints returns 0 both for a bad window and for a
    // shift of zero.
    if (!point || !IsWindow(hwnd)) return FALSE;
    MapWindowPoints(hwnd, nullptr, point, 1);
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    if (!point || !IsWindow(hwnd)) return FALSE;
    MapWindowPoints(nullptr, hwnd, point, 1);
    return TRUE;
}

HWND WindowFromPoint(POINT point) {
    std::vector<HWND> tops;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        tops.assign(g_toplevel.rbegin(), g_toplevel.rend());
    }
    // The right and bottom edges are outside, so of two windows meeting at x=100 only the right
    // one contains that column. The helpers called here take the lock themselves, which is why the
    // lists are copied first.
    auto inside = [](HWND h, POINT p) {
        RECT r;
        return IsWindowVisible(h) && GetWindowRect(h, &r) && p.x >= r.left && p.x < r.right && p.y >= r.top &&
               p.y < r.bottom;
    };
    // The topmost visible top-level window under the point decides: the search then goes down
    // inside it and does not try windows behind it.
    for (HWND top : tops) {
        if (!inside(top, point)) continue;
        HWND found = top;
        for (int depth = 0; depth < 100; ++depth) {
            std::vector<HWND> kids;
            {
                std::lock_guard<std::mutex> hold(g_lock);
                if (Window *w = find_window(found)) kids = w->children;
            }
            HWND next = nullptr;
            // Children are tried from the top. One that is hidden, disabled, elsewhere or answers
            // HTTRANSPARENT lets the point through to the next sibling; if none takes it, the
            // window found so far is the answer.
            for (HWND c : kids) {
                if (!inside(c, point) || !IsWindowEnabled(c)) continue;
                POINT local = point;
                ScreenToClient(c, &local);
                if (SendMessageW(c, WM_NCHITTEST, 0, MAKELONG(static_cast<WORD>(point.x), static_cast<WORD>(point.y))) ==
                    HTTRANSPARENT)
                    continue;
                next = c;
                break;
            }
            if (!next) break;
            found = next;
        }
        return found;
    }
    return nullptr;
}

BOOL BringWindowToTop(HWND hwnd) {
    // The missing SWP_NOZORDER is what makes apply_pos restack the window; the zero coordinates
    // are ignored because of the other two flags.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// ---------------------------------------------------------------------------
// Focus, activation and capture.

HWND SetFocus(HWND hwnd) {
    Queue *q;
    HWND old;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        q = &my_queue();
        old = q->focus;
        if (hwnd) {
            Window *w = find_window(hwnd, false);
            // Only a window on the calling thread's own queue can take the focus, since focus is
            // kept per queue.
            if (!w || w->queue != q) return nullptr;
            // The active window is the top-level ancestor of the focus window, so the parents are
            // climbed until there are none. With a null handle the focus is dropped and the active
            // window stays.
            HWND top = hwnd;
            while (Window *t = find_window(top)) {
                if (!t->parent) break;
                top = t->parent;
            }
            q->active = top;
        }
    }
    // Called after the lock is released, because it locks again and sends the focus messages.
    change_focus(q, hwnd);
    return old;
}

HWND GetFocus() {
    std::lock_guard<std::mutex> hold(g_lock);
    return my_queue().focus;
}

HWND SetActiveWindow(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Queue &q = my_queue();
    HWND old = q.active;
    if (hwnd && !find_window(hwnd, false)) return nullptr;
    q.active = hwnd;
    // An owned window that becomes active is noted on its owner, for GetLastActivePopup.
    if (hwnd)
        if (Window *w = find_window(hwnd); w && w->owner)
            if (Window *o = find_window(w->owner)) o->last_popup = hwnd;
    return old;
}

HWND GetActiveWindow() {
    std::lock_guard<std::mutex> hold(g_lock);
    return my_queue().active;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

// SetActiveWindow returns null both on failure and when no window was active before; IsWindow
// tells the two apart.
BOOL SetForegroundWindow(HWND hwnd) { return SetActiveWindow(hwnd) != nullptr || IsWindow(hwnd); }

HWND SetCapture(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Queue &q = my_queue();
    HWND old = q.capture;
    q.capture = hwnd;
    return old;
}

BOOL ReleaseCapture() {
    std::lock_guard<std::mutex> hold(g_lock);
    my_queue().capture = nullptr;
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> hold(g_lock);
    return my_queue().capture;
}

// ---------------------------------------------------------------------------
// Properties.

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE value) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string key = prop_key(name);
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return FALSE;
    // An existing value is replaced in place, so a key occurs once in the list and RemovePropW can
    // stop at the first match.
    for (Prop &p : w->props)
        if (p.key == key) {
            p.value = value;
            return TRUE;
        }
    w->props.push_back(Prop{key, value});
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    if (!name) return nullptr;
    std::u16string key = prop_key(name);
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return nullptr;
    for (const Prop &p : w->props)
        if (p.key == key) return p.value;
    return nullptr;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    if (!name) return nullptr;
    std::u16string key = prop_key(name);
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return nullptr;
    for (auto it = w->props.begin(); it != w->props.end(); ++it)
        if (it->key == key) {
            // The value is taken before the erase destroys the entry. It goes back to the caller,
            // and nothing is freed here.
            HANDLE v = it->value;
            w->props.erase(it);
            return v;
        }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The default window procedure.

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    // Both need a nonzero answer: 0 to WM_NCCREATE makes CreateWindowExW give up, and 0 to
    // WM_QUERYOPEN keeps ShowWindow from restoring a minimised window.
    case WM_NCCREATE:
    case WM_QUERYOPEN: return TRUE;
    case WM_SETTEXT: {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd);
        if (!w) return FALSE;
        auto text = reinterpret_cast<LPCWSTR>(lParam);
        w->title = text ? text : u"";
        return TRUE;
    }
    case WM_GETTEXT: {
        auto out = reinterpret_cast<LPWSTR>(lParam);
        if (!out || wParam == 0) return 0;
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd);
        if (!w) return 0;
        return static_cast<LRESULT>(plat::wcopy(out, static_cast<size_t>(wParam), w->title.c_str()));
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd);
        return w ? static_cast<LRESULT>(w->title.size()) : 0;
    }
    case WM_SETICON: {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd);
        if (!w) return 0;
        // Any kind other than ICON_BIG uses the small slot. The previous icon is returned and not
        // destroyed.
        HICON &slot = wParam == ICON_BIG ? w->icon_big : w->icon_small;
        HICON old = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd);
        if (!w) return 0;
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->icon_big : w->icon_small);
    }
    case WM_NCHITTEST: return HTCLIENT;
    case WM_KEYDOWN:
        // F1 asks for help on the focus window.
        if (wParam == VK_F1) {
            // Without a focus window, help is asked for the window that got the key. The control
            // id is 0 when that is a top-level window.
            HWND focus = GetFocus() ? GetFocus() : hwnd;
            HELPINFO help{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(focus), focus, 0, {0, 0}};
            GetCursorPos(&help.MousePos);
            SendMessageW(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        }
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are masked off before comparing, so 0xF063 still counts
        // as SC_CLOSE, 0xF060. WM_CLOSE is sent rather than the window destroyed, so its procedure
        // can refuse.
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: return reinterpret_cast<LRESULT>(default_ctlcolor(reinterpret_cast<HDC>(wParam), msg));
    case WM_ERASEBKGND: return default_erase(hwnd, reinterpret_cast<HDC>(wParam));
    case WM_PAINT: default_paint(hwnd); return 0;
    // For WM_CREATE this 0 means success, as CreateWindowExW gives up only on -1.
    default: return 0;
    }
}

}  // extern "C"
