// Message queues, timers on the virtual clock, hooks, the simulated
// keyboard and pointer, and the modal loops with their script.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "internal.h"
#include "plat/dialog.h"
#include "plat/userscript.h"

namespace usr {

namespace {

// One condition for all senders that wait in SendMessageW, used with g_lock. A waiter checks its
// own done flag, since the wake-up may be for another.
std::condition_variable g_replied;  // a sent message was handled
// Virtual milliseconds. Time stands still until AdvanceClock moves it, so timers fire the same way
// on each run.
std::atomic<DWORD> g_clock{0};

constexpr uintptr_t kHookTag = 0x08000000;
uint32_t g_next_hook = 1;

// Key state: bit 7 down, bit 0 toggled, as GetKeyState reads it.
std::mutex g_input_lock;
BYTE g_keys[256] = {};
POINT g_cursor{0, 0};

// The script, shared by every thread's modal loops.
std::mutex g_script_lock;
std::deque<plat::user::ScriptStep> g_steps;
int g_budget = 1000;
bool g_boxes_cancelled = false;
std::vector<std::string> g_log;
constexpr int kDefaultBudget = 1000;

bool in_filter(const MSG &m, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd && m.hwnd != hwnd) return false;
    // As in Win32, a range of 0 to 0 lets all messages through.
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

// Handles every message sent to this thread from others.  Called and
// returns with the lock held.
void handle_sent(std::unique_lock<std::mutex> &hold, Queue &q) {
    while (!q.sent.empty()) {
        Pending *p = q.sent.front();
        // Taken off the queue before the lock is released, so a procedure that reads messages
        // itself does not handle it again. The lock is released because the procedure may call
        // back into functions that take it.
        q.sent.pop_front();
        hold.unlock();
        LRESULT r = call_proc(p->hwnd, p->msg, p->wParam, p->lParam);
        hold.lock();
        p->result = r;
        // The Pending lies on the sender's stack. Once done is set and the lock is released the
        // sender may return, so p must not be touched after this turn.
        p->done = true;
        g_replied.notify_all();
    }
}

// Reads one message for this thread; `wait` blocks until there is one.
// Returns false when nothing is there (and not waiting).
bool next_message(MSG *out, HWND hwnd, UINT lo, UINT hi, bool remove, bool wait) {
    std::unique_lock<std::mutex> hold(g_lock);
    Queue &q = my_queue();
    for (;;) {
        // The order is sent messages, posted ones, due timers and then quit, so a quit shows up
        // only when nothing else passes the filter.
        handle_sent(hold, q);
        auto it = std::find_if(q.posted.begin(), q.posted.end(),
                               [&](const MSG &m) { return in_filter(m, hwnd, lo, hi); });
        if (it != q.posted.end()) {
            *out = *it;
            if (remove) q.posted.erase(it);
            q.last_time = out->time;
            return true;
        }
        const DWORD t = now();
        for (Timer &timer : q.timers) {
            MSG m{timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), t, {0, 0}};
            // The signed difference survives a wrap of the clock: with t = 5 and due = 0xFFFFFFFB
            // it is 10, so the timer counts as due.
            if (static_cast<int32_t>(t - timer.due) < 0 || !in_filter(m, hwnd, lo, hi)) continue;
            // Counted from now and not from the old due time: after a jump of 1000 ms, a 100 ms
            // timer gives one message and not ten. The minimum of 1 keeps a timer of 0 ms from
            // firing endlessly while the clock stands still.
            if (remove) timer.due = t + std::max<UINT>(timer.elapse, 1);
            *out = m;
            q.last_time = t;
            return true;
        }
        // Quit is a flag and not a queued message, so several PostQuitMessage calls merge into one
        // WM_QUIT with the last exit code.
        if (q.quit && (lo == 0 && hi == 0 ? true : WM_QUIT >= lo && WM_QUIT <= hi)) {
            *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<intptr_t>(q.quit_code)), 0, t, {0, 0}};
            if (remove) q.quit = false;
            return true;
        }
        if (!wait) return false;
        // Gives up the lock while asleep. Posts, sends, quits and clock steps wake it, and the
        // loop then looks at everything again.
        q.wake.wait(hold);
    }
}

// The caller must hold g_lock.
void post_to(Queue &q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    q.posted.push_back(MSG{hwnd, msg, wParam, lParam, now(), g_cursor});
    q.wake.notify_all();
}

// The innermost modal window of this thread, for keyboard navigation.
thread_local HWND t_modal = nullptr;

void pump() {
    MSG m;
    int guard = 0;
    // The guard ends the loop when handlers keep posting new messages, which would otherwise hold
    // the caller here forever.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && ++guard < 100000) {
        if (m.message == WM_QUIT) {
            // Reading the quit cleared it, so it is set again for the loop outside.
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        if (t_modal && IsWindow(t_modal) && IsDialogMessageW(t_modal, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

WCHAR char_of(int vk, bool shift) {
    if (vk >= '0' && vk <= '9') return static_cast<WCHAR>(vk);
    // Letter key codes equal the capital letters, and adding 32 gives the small ones: 65 'A'
    // becomes 97 'a'.
    if (vk >= 'A' && vk <= 'Z') return static_cast<WCHAR>(shift ? vk : vk + 32);
    switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_ESCAPE: return 0x1b;
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case 0xBC: return u',';
    case 0xBD: return u'-';
    case 0xBE: return u'.';
    default: return 0;
    }
}

void set_key(int vk, bool down) {
    std::lock_guard<std::mutex> hold(g_input_lock);
    BYTE &k = g_keys[vk & 0xff];
    // The toggle bit flips when the key goes from up to down; a repeated down leaves it alone.
    if (down && !(k & 0x80)) k ^= 1;
    k = static_cast<BYTE>(down ? (k | 0x80) : (k & ~0x80));
}

}  // namespace

DWORD now() { return g_clock.load(); }

void script_log(const std::string &line) {
    std::lock_guard<std::mutex> hold(g_script_lock);
    g_log.push_back(line);
}

bool script_cancels_boxes() {
    std::lock_guard<std::mutex> hold(g_script_lock);
    return g_boxes_cancelled;
}

namespace {

// The thread's hook of `kind` after the one with id `after` (0: the
// newest); id 0 when there is none.  Called under the lock.
Hook next_hook(Queue &q, int kind, uint32_t after) {
    auto it = q.hooks.begin();
    if (after != 0) {
        it = std::find_if(q.hooks.begin(), q.hooks.end(), [&](const Hook &h) { return h.id == after; });
        if (it == q.hooks.end())
            return Hook{0, kind, nullptr};
        // Hooks are kept newest first, so stepping on leads to an older one.
        ++it;
    }
    for (; it != q.hooks.end(); ++it)
        if (it->kind == kind)
            return *it;
    return Hook{0, kind, nullptr};
}

// Runs a hook's procedure as the one that runs now, so that its call of
// CallNextHookEx reaches the next hook whatever handle it passes (the
// system ignores that handle).
LRESULT call_hook(const Hook &h, int code, WPARAM wParam, LPARAM lParam) {
    // Saved and put back because hook calls nest: a procedure's CallNextHookEx comes through here
    // again. g_lock is not held while the procedure runs, since that call takes it.
    uint32_t before;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Queue &q = my_queue();
        before = q.running_hook;
        q.running_hook = h.id;
    }
    const LRESULT result = h.proc(code, wParam, lParam);
    std::lock_guard<std::mutex> hold(g_lock);
    my_queue().running_hook = before;
    return result;
}

Hook first_hook(int kind) {
    std::lock_guard<std::mutex> hold(g_lock);
    return next_hook(my_queue(), kind, 0);
}

}  // namespace

// True when a hook swallowed the key, in which case PressKey posts no message for it.
bool run_keyboard_hooks(int vk, LPARAM bits) {
    const Hook first = first_hook(WH_KEYBOARD);
    return first.proc && call_hook(first, HC_ACTION, static_cast<WPARAM>(vk), bits) != 0;
}

bool run_cbt_create(HWND hwnd, CREATESTRUCTW *cs) {
    const Hook first = first_hook(WH_CBT);
    // Laid out like CBT_CREATEWND. The hook gets the caller's own CREATESTRUCTW, and a non-zero
    // answer is reported as true.
    struct {
        CREATESTRUCTW *lpcs;
        HWND hwndInsertAfter;
    } create{cs, nullptr};
    return first.proc &&
           call_hook(first, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&create)) != 0;
}

void run_modal(HWND modal, const std::function<bool()> &done, const std::function<void()> &cancel,
               const std::string &what) {
    // Kept and restored at the end, so that a modal window opened from within another hands
    // keyboard navigation back to it.
    HWND outer = t_modal;
    t_modal = modal;
    int rounds = 0;
    bool cancelled = false;
    int budget;
    {
        std::lock_guard<std::mutex> hold(g_script_lock);
        // Read once, so ScriptSetBudget affects loops that start later and not this one.
        budget = g_budget;
    }
    while (!done()) {
        MSG m;
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                // The quit is for the loop outside; this one ends first.
                PostQuitMessage(static_cast<int>(m.wParam));
                if (!cancelled) cancel();
                cancelled = true;
                if (!done()) break;
                continue;
            }
            if (IsWindow(modal) && IsDialogMessageW(modal, &m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
            continue;
        }
        // Reached when no message is waiting. After a cancel the loop thus drains what is left and
        // then stops, even if done() stays false.
        if (!IsWindow(modal) || cancelled) break;
        // Counts the times the queue ran dry. With a budget of 2, two script steps may run, and
        // the third round cancels the window.
        if (++rounds > budget) {
            script_log("budget: " + what);
            cancel();
            cancelled = true;
            continue;
        }
        plat::user::ScriptStep step;
        {
            std::lock_guard<std::mutex> hold(g_script_lock);
            if (!g_steps.empty()) {
                // Taken out under the lock but run without it, because a step may push further
                // steps or open a modal loop that takes the next one.
                step = std::move(g_steps.front());
                g_steps.pop_front();
            }
        }
        if (step) {
            step(modal);
            continue;
        }
        // With no message and no step left, nothing more could answer the window, so it is logged
        // and cancelled instead of waiting forever.
        script_log("unscripted: " + what);
        cancel();
        cancelled = true;
    }
    t_modal = outer;
}

}  // namespace usr

using namespace usr;

extern "C" {

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : g_toplevel)
            if (Window *w = find_window(h, false)) post_to(*w->queue, h, msg, wParam, lParam);
        return TRUE;
    }
    Queue *q;
    if (!hwnd) {
        // Without a window the message goes to the calling thread's own queue.
        q = &my_queue();
    } else {
        Window *w = find_window(hwnd, false);
        if (!w) return FALSE;
        q = w->queue;
    }
    post_to(*q, hwnd, msg, wParam, lParam);
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            // A copy, because the procedures run without the lock and may create or destroy
            // windows. The IsWindow check skips those that have gone meanwhile.
            tops = g_toplevel;
        }
        for (HWND h : tops)
            if (IsWindow(h)) SendMessageW(h, msg, wParam, lParam);
        return 1;
    }
    std::unique_lock<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    if (!w) return 0;
    // A window of the same thread is called directly, ahead of anything queued. Waiting on the own
    // queue here would never end.
    if (w->thread == std::this_thread::get_id()) {
        hold.unlock();
        return call_proc(hwnd, msg, wParam, lParam);
    }
    // Lives on this stack until the owning thread has set done in handle_sent. That thread must
    // read its messages, or this call does not return.
    Pending p{hwnd, msg, wParam, lParam};
    w->queue->sent.push_back(&p);
    w->queue->wake.notify_all();
    g_replied.wait(hold, [&] { return p.done; });
    return p.result;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // The result has three values: -1 for a bad argument, 0 for WM_QUIT and 1 otherwise. A
        // loop that tests just for non-zero would go on after an error.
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
        handle_sent(hold, my_queue());
        return FALSE;
    }
    return next_message(msg, hwnd, msgFilterMin, msgFilterMax, (removeMsg & PM_REMOVE) != 0, false);
}

BOOL TranslateMessage(const MSG *msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    WCHAR c = char_of(static_cast<int>(msg->wParam), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
    if (!c || msg->message == WM_SYSKEYDOWN) return FALSE;
    // Posted at the end of the queue, so WM_CHAR arrives after messages that were already waiting.
    return PostMessageW(msg->hwnd, WM_CHAR, c, msg->lParam);
}

LRESULT DispatchMessageW(const MSG *msg) {
    if (!msg || !msg->hwnd) return 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(msg->hwnd, false);
        // The window may have gone since the message was read, and a procedure must run on its
        // window's own thread.
        if (!w || w->thread != std::this_thread::get_id()) return 0;
    }
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    return call_proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> hold(g_lock);
    Queue &q = my_queue();
    q.quit = true;
    q.quit_code = exitCode;
    q.wake.notify_all();
}

DWORD GetMessageTime() {
    std::lock_guard<std::mutex> hold(g_lock);
    return my_queue().last_time;
}

DWORD GetTickCount() { return now(); }

// ---------------------------------------------------------------------------
// Timers.

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    std::lock_guard<std::mutex> hold(g_lock);
    Queue *q = &my_queue();
    if (hwnd) {
        Window *w = find_window(hwnd, false);
        if (!w) return 0;
        q = w->queue;
    } else {
        static UINT_PTR next_free = 0x7000;
        // Without a window the caller's id is ignored and a fresh one returned, which KillTimer
        // then needs.
        id = ++next_free;
    }
    for (Timer &t : q->timers)
        if (t.hwnd == hwnd && t.id == id) {
            // Setting a timer with the same window and id again restarts it with the new interval
            // and procedure instead of adding a second one.
            t.elapse = elapse;
            t.due = now() + std::max<UINT>(elapse, 1);
            t.proc = proc;
            return id ? id : 1;
        }
    q->timers.push_back(Timer{hwnd, id, elapse, now() + std::max<UINT>(elapse, 1), proc});
    // A timer with id 0 reports 1, because 0 means failure.
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard<std::mutex> hold(g_lock);
    Queue *q = &my_queue();
    if (hwnd) {
        Window *w = find_window(hwnd);
        if (!w) return FALSE;
        q = w->queue;
    }
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer &t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end()) return FALSE;
    // WM_TIMER is made when messages are read and is not stored, so none is left in the queue
    // after this.
    q->timers.erase(it);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Hooks.

HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    if (!proc || (idHook != WH_KEYBOARD && idHook != WH_CBT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    Queue &q = my_queue();
    if (threadId != 0 && threadId != q.thread_id) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint32_t id = g_next_hook++ & 0xffffff;
    // Put in front, so that the newest hook runs first. The id starts at 1, as 0 stands for no
    // hook.
    q.hooks.insert(q.hooks.begin(), Hook{id, idHook, proc});
    return reinterpret_cast<HHOOK>(kHookTag | id);
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    std::lock_guard<std::mutex> hold(g_lock);
    uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hook) & 0xffffff);
    // Looks at the calling thread's hooks alone, so a hook must be removed by the thread that set
    // it.
    Queue &q = my_queue();
    auto it = std::find_if(q.hooks.begin(), q.hooks.end(), [&](const Hook &h) { return h.id == id; });
    if ((reinterpret_cast<uintptr_t>(hook) & ~uintptr_t(0xffffff)) != kHookTag || it == q.hooks.end()) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    q.hooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    Hook next{0, 0, nullptr};
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Queue &q = my_queue();
        // The hook that runs now decides the next, as the system has it;
        // a handle is used only outside a hook's procedure.
        uint32_t id = q.running_hook;
        if (id == 0 && (reinterpret_cast<uintptr_t>(hook) & ~uintptr_t(0xffffff)) == kHookTag)
            id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hook) & 0xffffff);
        auto it = std::find_if(q.hooks.begin(), q.hooks.end(), [&](const Hook &h) { return h.id == id; });
        if (it != q.hooks.end())
            next = next_hook(q, it->kind, id);
    }
    return next.proc ? call_hook(next, code, wParam, lParam) : 0;
}

// ---------------------------------------------------------------------------
// Input state.

SHORT GetKeyState(int vk) {
    std::lock_guard<std::mutex> hold(g_input_lock);
    BYTE k = g_keys[vk & 0xff];
    // The down state sits in the sign bit, so callers may test for a negative value.
    return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

SHORT GetAsyncKeyState(int vk) {
    std::lock_guard<std::mutex> hold(g_input_lock);
    return static_cast<SHORT>((g_keys[vk & 0xff] & 0x80) ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE *state) {
    if (!state) return FALSE;
    std::lock_guard<std::mutex> hold(g_input_lock);
    memcpy(state, g_keys, sizeof g_keys);
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    std::lock_guard<std::mutex> hold(g_input_lock);
    *point = g_cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    std::lock_guard<std::mutex> hold(g_input_lock);
    g_cursor = POINT{x, y};
    return TRUE;
}

BOOL MessageBeep(UINT) { return TRUE; }

}  // extern "C"

// ---------------------------------------------------------------------------
// The script and the simulated user.

namespace plat::user {

void ScriptPush(ScriptStep step) {
    std::lock_guard<std::mutex> hold(g_script_lock);
    g_steps.push_back(std::move(step));
}

// Call it between tests: it drops unused steps, the log, the budget and the cancelling of boxes,
// which otherwise carry over.
void ScriptReset() {
    std::lock_guard<std::mutex> hold(g_script_lock);
    g_steps.clear();
    g_log.clear();
    g_budget = kDefaultBudget;
    g_boxes_cancelled = false;
}

void ScriptCancelMessageBoxes(bool cancel) {
    std::lock_guard<std::mutex> hold(g_script_lock);
    g_boxes_cancelled = cancel;
}

size_t ScriptPending() {
    std::lock_guard<std::mutex> hold(g_script_lock);
    return g_steps.size();
}

void ScriptSetBudget(int rounds) {
    std::lock_guard<std::mutex> hold(g_script_lock);
    g_budget = rounds;
}

std::vector<std::string> ScriptLog() {
    std::lock_guard<std::mutex> hold(g_script_lock);
    return g_log;
}

void PumpUntilIdle() { pump(); }

void AdvanceClock(DWORD ms) {
    g_clock += ms;
    // The clock moves before the lock is taken. A reader holds the lock from its look at the clock
    // until it sleeps, so it either sees the new time or gets the wake-up. Timers are not run here
    // but when messages are next read.
    std::lock_guard<std::mutex> hold(g_lock);
    for (HWND h : g_toplevel)
        if (Window *w = find_window(h)) w->queue->wake.notify_all();
    my_queue().wake.notify_all();
}

DWORD Clock() { return now(); }

void SetKeyDown(int vk, bool down) { set_key(vk, down); }

void PressKey(int vk, int modifiers) {
    const int mods[] = {VK_SHIFT, VK_CONTROL, VK_MENU};
    // Bits 0, 1 and 2 stand for Shift, Control and Alt. They stay down until both halves of the
    // press are pumped, so TranslateMessage sees Shift while it picks the character.
    for (int i = 0; i < 3; ++i)
        if (modifiers & (1 << i)) set_key(mods[i], true);
    const bool alt = (modifiers & kAlt) != 0;
    LPARAM down = 1 | (alt ? KF_ALTDOWN_BIT : 0);
    // The key-up bits mark the key as having been down before and, with bit 31, as now being
    // released.
    LPARAM up = down | KF_REPEAT_BIT | static_cast<LPARAM>(1UL << 31);
    set_key(vk, true);
    HWND target = GetFocus();
    if (!target) target = GetActiveWindow();
    if (!run_keyboard_hooks(vk, down) && target) {
        PostMessageW(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), down);
        pump();
    }
    set_key(vk, false);
    // Looked up again, because handling the key-down may have moved the focus or closed the
    // window.
    target = GetFocus();
    if (!target) target = GetActiveWindow();
    if (!run_keyboard_hooks(vk, up) && target) {
        PostMessageW(target, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), up);
        pump();
    }
    for (int i = 0; i < 3; ++i)
        if (modifiers & (1 << i)) set_key(mods[i], false);
}

void MoveMouse(POINT screen) {
    SetCursorPos(screen.x, screen.y);
    if (HWND h = WindowFromPoint(screen)) {
        POINT p = screen;
        ScreenToClient(h, &p);
        PostMessageW(h, WM_MOUSEMOVE, 0, MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
        pump();
    }
}

void MouseDown(POINT screen, bool left) {
    SetCursorPos(screen.x, screen.y);
    HWND h = GetCapture();
    if (!h) h = WindowFromPoint(screen);
    if (!h) return;
    POINT p = screen;
    ScreenToClient(h, &p);
    LPARAM at = MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
    int vk = left ? VK_LBUTTON : VK_RBUTTON;
    set_key(vk, true);
    PostMessageW(h, left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, 0, at);
    // Pumped before the key state changes, so the handler of the press still sees the button as
    // down.
    pump();
    set_key(vk, false);
    HWND up = GetCapture();
    PostMessageW(up ? up : h, left ? WM_LBUTTONUP : WM_RBUTTONUP, 0, at);
    pump();
}

void ChooseSystemMenuItem(HWND hwnd, UINT id) { SendMessageW(hwnd, WM_SYSCOMMAND, id, 0); }

}  // namespace plat::user
