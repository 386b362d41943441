// What the window system's sources share: the class, window and queue
// records, the one lock that guards them, and the helpers every part
// calls.  The lock is never held while a window procedure, hook or
// script step runs: each call copies what it needs, lets go, and calls.
#pragma once

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/base.h"
#include "plat/template_reader.h"
#include "plat/user.h"

namespace usr {

struct Class {
    ATOM atom = 0;
    std::u16string name;
    WNDCLASSEXW wc{};
    int windows = 0;
    bool global = false;   // a predefined class: any instance finds it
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

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    DWORD due;
    TIMERPROC proc;
};

struct Hook {
    uint32_t id;
    int kind;
    HOOKPROC proc;
};

// Per thread: its queue and its input state.
struct Queue {
    std::thread::id thread;
    DWORD thread_id = 0;
    std::deque<MSG> posted;
    std::deque<Pending *> sent;
    bool quit = false;
    int quit_code = 0;
    std::condition_variable wake;
    std::vector<Timer> timers;
    std::vector<Hook> hooks;    // newest first
    uint32_t running_hook = 0;  // the hook whose procedure runs now
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    DWORD last_time = 0;
};

struct Prop {
    std::u16string key;   // upper case, or "#<atom>"
    HANDLE value;
};

struct Window {
    std::thread::id thread;
    Queue *queue = nullptr;
    Class *cls = nullptr;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HWND parent = nullptr;        // a child's parent
    HWND owner = nullptr;         // a top-level window's owner
    std::vector<HWND> children;   // z-order, top first
    DWORD style = 0;
    DWORD ex_style = 0;
    LONG_PTR id = 0;
    std::u16string title;
    RECT rect{};                  // parent's client coordinates, or screen
    std::vector<uint8_t> extra;
    LONG_PTR user_data = 0;
    std::vector<Prop> props;
    HMENU menu = nullptr;
    HMENU sysmenu = nullptr;
    HICON icon_big = nullptr;
    HICON icon_small = nullptr;
    HWND last_popup = nullptr;
    bool destroying = false;
    // Drawing: the window's own picture and the DC that draws into it
    // (made on first use), and how many callers hold that DC now.
    HBITMAP canvas = nullptr;
    HDC canvas_dc = nullptr;
    int dc_uses = 0;
    int dc_level = 0;
};

extern std::mutex g_lock;
extern std::map<uint32_t, std::unique_ptr<Window>> g_windows;
extern std::vector<HWND> g_toplevel;   // creation order

HWND to_hwnd(uint32_t id);
uint32_t window_id(HWND h);
// The live window (or, with `dying`, one being destroyed); sets
// ERROR_INVALID_WINDOW_HANDLE otherwise.  Call with the lock held.
Window *find_window(HWND h, bool dying = true);
Queue &queue_of(std::thread::id id);
Queue &my_queue();   // lock held
// Calls the window's procedure on this thread; 0 when it has none left.
LRESULT call_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Screen origin of a window's client area (lock held).
POINT client_origin(const Window *w);
std::u16string prop_key(LPCWSTR name);

// The virtual clock.
DWORD now();

// Runs the keyboard hooks of this thread; true when one swallowed the key.
bool run_keyboard_hooks(int vk, LPARAM bits);
// The CBT hook's HCBT_CREATEWND; true when a hook refused the window.
bool run_cbt_create(HWND hwnd, CREATESTRUCTW *cs);

// A modal loop on this thread for `modal`: runs until `done()`; idle
// rounds take script steps; without a step or beyond the budget it calls
// `cancel()` and logs `what`.
void run_modal(HWND modal, const std::function<bool()> &done, const std::function<void()> &cancel,
               const std::string &what);
void script_log(const std::string &line);
// Whether a message box that no step answers is cancelled (else it takes
// its default button).
bool script_cancels_boxes();
// The code the common dialogs leave for CommDlgExtendedError.
void set_commdlg_error(DWORD code);
// Runs a window of the dialog class that holds push buttons as a modal
// loop until one of them is clicked, and destroys it: the id clicked, 0
// for IDCANCEL or a loop ended without a choice.
UINT run_choice(HWND window, const std::string &what);

// Fonts.
SIZE font_units(HFONT font);
// The font of windows that were given none.
HFONT system_font();
// A bitmap of GDI from a packed DIB (a bitmap resource) of `size` bytes;
// NULL when the DIB does not fit in them.
HBITMAP bitmap_of_dib(const void *dib, DWORD size);
// Deletes a window's picture and its DC (the window is going).
void drop_canvas(HBITMAP canvas, HDC dc);
// Paints a window of a predefined control class (false for others).
bool paint_control(HWND hwnd, HDC dc);
// Whether a window is one of the window system's own control classes.
bool is_control_class(HWND hwnd, const char16_t *name);
// The frame of a top-level window: border and caption around its client
// area, which starts at (border, border + caption) of `all`.
void paint_frame(HWND hwnd, HDC dc, const RECT &all, int border, int caption);
// What a list or combo box shows: its entries' layout (false for another
// window).
struct ListLayout {
    int count = 0;
    int top = 0;
    int item_height = 13;
    int column_width = 0;
    int cursel = -1;
    bool dropped = false;
    bool strings = true;   // false: an owner-drawn list keeps only each entry's data
    std::vector<int> tabstops;
};
bool list_layout(HWND hwnd, ListLayout &out);
// The default erasing (the class's brush; a dialog's WM_CTLCOLORDLG
// brush) and painting (the predefined controls) of DefWindowProcW.
LRESULT default_erase(HWND hwnd, HDC dc);
void default_paint(HWND hwnd);
// The colours DefWindowProcW puts into a DC for WM_CTLCOLOR*, and the
// brush it answers.
HBRUSH default_ctlcolor(HDC dc, UINT msg);
// Dialog support for the property sheet and message boxes.
HWND create_dialog(HINSTANCE instance, const void *tmpl, size_t size, HWND parent, DLGPROC proc, LPARAM param,
                   bool child_page);
bool dialog_ended(HWND dialog, INT_PTR *result);
void register_controls();
// The tree-view class and its painter.
void register_treeview();
void paint_treeview(HWND hwnd, HDC dc);
std::u16string text_of(HWND hwnd);
// A window's text as a person sees it: a password edit shows a star for
// each character, to the screen and to a dump alike.
std::u16string shown_text(HWND hwnd);
std::string utf8(const std::u16string &s);

using plat::TemplateReader;

}  // namespace usr
