// Driving the window system without a user: the script of the modal
// loops, simulated input, the virtual clock, fixed text metrics, the
// help recorder and a text dump of a window tree.  Tests and the tools
// use it; driver code never does.
//
// The script.  Every modal loop (a dialog box, a property sheet, a
// message box) runs on its thread until it ends; whenever its queue is
// empty it takes the next step of the script and runs it with its own
// window (the innermost modal window).  A step acts as a user would: it
// presses, selects, types, or looks.  A step that opens a further modal
// window runs that window's loop inside itself, which takes the steps
// that follow.  When a loop is idle and the script has no step left, or
// has spent its budget of idle rounds, it ends as its Cancel button ends
// it (a message box: its default button, unless ScriptCancelMessageBoxes
// says otherwise) and the script's log says so.
// Nothing waits for a user.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plat/types.h"
#include "plat/user.h"

namespace plat::user {

// ---- The script ----

using ScriptStep = std::function<void(HWND modal)>;

// Adds a step after the ones already queued.
void ScriptPush(ScriptStep step);
// Drops every step and the log; the budget returns to its default.
void ScriptReset();
size_t ScriptPending();
// Idle rounds a single modal loop may spend before it is ended: each
// step run and each idle round without a step count one.  Default 1000.
void ScriptSetBudget(int rounds);
// What happened that no step asked for: "unscripted: <what>" when a loop
// ended for lack of a step, "budget: <what>" when it ran out of rounds,
// and "message box: <caption>: <text>" for every message box.
std::vector<std::string> ScriptLog();

// Handles every message waiting for this thread (posted, sent, due
// timers) and returns when none is left.
void PumpUntilIdle();

// How a message box that no step answers ends: with its default button
// (as after ScriptReset), or when `cancel` as a user cancels it.
void ScriptCancelMessageBoxes(bool cancel);

// Whether a window is a message box's (MessageBoxW's), and ending one as
// a user cancels it: with its Cancel button, else its No button, else its
// only button.  FALSE for another window.
bool IsMessageBox(HWND hwnd);
BOOL CancelMessageBox(HWND box);

// ---- The user's actions (each sends or posts what the system would) ----

// A click on a button, check box or radio button: the state changes as
// its style says, then BN_CLICKED.  FALSE for a hidden or disabled one.
BOOL Click(HWND control);
BOOL ClickItem(HWND dialog, int id);
// Chooses entry `index` of a list or combo box and notifies
// LBN_SELCHANGE / CBN_SELCHANGE.  FALSE for a hidden or disabled control
// or an index outside the list.
BOOL SelectIndex(HWND control, int index);
// Chooses the first entry whose text equals `text` (ignoring case).
BOOL SelectText(HWND control, const std::u16string &text);
// Replaces an edit's text as typing would: EN_UPDATE, EN_CHANGE and the
// modified flag.
BOOL Type(HWND edit, const std::u16string &text);
// Moves a scroll bar or trackbar to `pos` and notifies its parent with
// WM_HSCROLL / WM_VSCROLL (SB_THUMBPOSITION, then SB_ENDSCROLL).
BOOL Scroll(HWND control, int pos);
// A click on an up-down control's upper (delta +1) or lower half: the
// parent gets UDN_DELTAPOS (a non-zero answer stops it), then the new
// position and WM_VSCROLL.
BOOL Spin(HWND updown, int delta);
// Chooses tab `index` of a tab control: TCN_SELCHANGING (a non-zero
// answer keeps the old one), the change, TCN_SELCHANGE.
BOOL SelectTab(HWND tabControl, int index);
// A key pressed and released on the focus window (else the active
// window), held modifiers first: the keyboard hooks see it first; then
// WM_KEYDOWN, WM_CHAR for a character key, WM_KEYUP, through the modal
// loop's dialog navigation.  `modifiers` holds VK_SHIFT, VK_CONTROL and
// VK_MENU bits as 1, 2 and 4.
void PressKey(int vk, int modifiers = 0);
constexpr int kShift = 1, kControl = 2, kAlt = 4;
// Key state without a key message (held keys seen by GetKeyState).
void SetKeyDown(int vk, bool down);
// The pointer moves to a screen point (WM_MOUSEMOVE to the window under
// it); a button press there.
void MoveMouse(POINT screen);
void MouseDown(POINT screen, bool left = true);
// Chooses an item of a window's system menu: WM_SYSCOMMAND with its id.
void ChooseSystemMenuItem(HWND hwnd, UINT id);

// ---- Property sheets ----

// The page windows a sheet has made so far, in tab order (NULL for a
// page not shown yet).
std::vector<HWND> SheetPages(HWND sheet);
// The tab the sheet shows, and choosing one as a click on its tab would.
int SheetCurrentTab(HWND sheet);
BOOL SheetSelectTab(HWND sheet, int index);
// Presses OK, Apply, Cancel or Help (PSBTN_*); FALSE when there is no
// such sheet or it refused the button (a page kept OK or Apply from
// taking the settings, or Cancel from closing).
BOOL SheetPress(HWND sheet, int button);
// The notifications the sheet sent its pages, oldest first, as
// "PSN_APPLY to <page title>" lines.
std::vector<std::string> SheetNotifications(HWND sheet);

// ---- Time ----

// The virtual clock advances; timers that fall due post WM_TIMER.
void AdvanceClock(DWORD ms);
DWORD Clock();

// ---- Text metrics ----

// Average character width and height of a font (its base units); NULL is
// the system font.  Every character of a font has the average width.
SIZE FontMetrics(HFONT font);
SIZE MeasureText(HFONT font, const std::u16string &text);
// The font a template names: a handle per (face, points, weight).
HFONT DialogFont(const std::u16string &face, int points, int weight = 400);
// The face and size a font handle names (false for an unknown handle).
bool DescribeFont(HFONT font, std::u16string &face, int &points, int &weight);

// ---- Help ----

struct HelpCall {
    std::u16string file;
    UINT command;
    ULONG_PTR data;
};
// Every WinHelpW call and every call that a help stand-in reports.
std::vector<HelpCall> HelpCalls();
void RecordHelp(const WCHAR *file, UINT command, ULONG_PTR data);
void ClearHelpCalls();

// ---- The window tree as text ----

// One line per window, children indented under their parent in z-order:
//   class #id "text" [hidden] [disabled] (left,top widthxheight)
// followed, where the window has them, by its check state ("checked"),
// its list entries with the selection marked (an owner-drawn list that
// keeps no texts: their number and the chosen one), its position and
// range, its tabs (each with its place in the control).  Hidden windows
// are listed unless `visibleOnly`.
std::string DumpWindowTree(HWND root, bool visibleOnly = false);

// ---- Pictures ----

// A picture of a window and everything visible in it, as a 32-bit bitmap
// (the caller deletes it): every window erased and painted, bottom of the
// z-order first.  A top-level window gets its frame and caption around
// its client area: its own when it answers WM_NCPAINT, whose wParam is
// then the DC of the whole picture, else the system's.  A child window is
// its client area alone.  NULL when the window is not there.
HBITMAP RenderWindow(HWND hwnd);
// The size of that picture.
SIZE RenderedSize(HWND hwnd);
// The picture written as a PNG file; FALSE with the last error.
BOOL SaveWindowPng(HWND hwnd, const std::string &path);

}  // namespace plat::user
