// The window system's process-wide services.  Windows, dialogs and
// controls join this header as the property sheets need them.
#pragma once

#include "plat/types.h"

extern "C" {
// A message number unique to `name` within the process (case-insensitive),
// from 0xC000 to 0xFFFF; the same name gives the same number.  0 with a
// last error for a null or empty name or a full table.
UINT RegisterWindowMessageW(LPCWSTR name);
}

// ---------------------------------------------------------------------------
// Window classes, windows and message queues.
//
// Windows have no screen: a window keeps its class, procedure, title,
// styles, show state (visible, minimised) and extra bytes.  HWNDs are
// small tagged ids, never addresses.  Each window belongs to the thread
// that created it; messages posted to it go to that thread's queue, which
// the thread reads with GetMessageW or PeekMessageW.  SendMessageW from
// another thread waits until the owning thread has handled the message
// in one of those calls.  Only the owning thread may destroy a window.

using HICON = struct HICON__ *;
using HCURSOR = HICON;
using HBRUSH = struct HBRUSH__ *;
using HMENU = struct HMENU__ *;
using WNDPROC = LRESULT (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG *;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_QUERYOPEN = 0x0013;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_USER = 0x0400;

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
// Handle only the messages other threads sent; read nothing posted.
constexpr UINT PM_QS_SENDMESSAGE = 0x00400000;

constexpr int COLOR_APPWORKSPACE = 12;

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0;

// Stock icons and cursors by id (LoadIconW / LoadCursorW with no module).
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDC_ARROW MAKEINTRESOURCEW(32512)

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_INDEX = 1413;

extern "C" {
// Classes belong to (hInstance, name); the name compares without regard
// to case.  The atom names the class in place of its name.
ATOM RegisterClassExW(const WNDCLASSEXW *wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE hInstance);
BOOL GetClassInfoExW(HINSTANCE hInstance, LPCWSTR className, WNDCLASSEXW *out);

// Sends WM_NCCREATE and WM_CREATE (lParam: the CREATESTRUCTW); FALSE from
// the first or -1 from the second destroys the window and gives NULL.  A
// class of another instance is used when none of hInstance's matches.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE hInstance, LPVOID param);
// Sends WM_DESTROY and WM_NCDESTROY; its posted messages are dropped.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// Returns whether the window was visible before.  Restoring a minimised
// window (SW_RESTORE, SW_SHOWNORMAL, SW_SHOW*, not the minimising states)
// first asks it with WM_QUERYOPEN; an answer of 0 keeps it minimised.
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL UpdateWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
int GetWindowTextW(HWND hwnd, LPWSTR out, int maxCount);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetClassNameW(HWND hwnd, LPWSTR out, int maxCount);
// Index 0 and up: the window's extra bytes (cbWndExtra), pointer-sized
// reads inside them; or GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);

// hwnd NULL posts to the calling thread's own queue.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Waits for a message for the calling thread (filters: a window, and a
// range of numbers where 0, 0 means all).  0 for WM_QUIT, -1 for a bad
// window filter.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax);
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg);
BOOL TranslateMessage(const MSG *msg);
LRESULT DispatchMessageW(const MSG *msg);
// WM_CLOSE destroys the window; WM_NCCREATE and WM_QUERYOPEN answer TRUE;
// everything else 0.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// WM_QUIT with the exit code is read after the messages already posted.
void PostQuitMessage(int exitCode);

// A module's icon or cursor group by id (hInstance NULL: the stock ones).
// NULL with ERROR_RESOURCE_NAME_NOT_FOUND when the module has none.  The
// handles need no freeing.
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR name);
// IMAGE_ICON or IMAGE_CURSOR from a module, as LoadIconW and LoadCursorW
// (the size is kept with the handle, not used).
HANDLE LoadImageW(HINSTANCE hInstance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
}
