#pragma once
// Bounded waits for what a window manager does to a window, for the window
// tests that run both offscreen and on a real X server (xcb). Offscreen,
// every shown window is framed, mapped and active at once; on X the window
// manager does each in its own time, and Qt's state is checked against what
// the X server holds (xprop, xwininfo). Each wait returns whether the state
// was reached before the deadline.
#include <QString>
#include <QWidget>
#include <optional>

namespace windowwait {

// Long enough for a window manager on a loaded machine.
constexpr int kTimeoutMs = 10000;

// Runs on a real X server, where a window manager does the framing.
bool OnX11();

// The window manager has put its frame around the window: on X its
// _NET_FRAME_EXTENTS are set, not all zero, and QWindow::frameMargins
// gives the same.
bool WaitFramed(QWidget* w, int timeoutMs = kTimeoutMs);
// Shown on the screen: exposed, and on X viewable.
bool WaitMapped(QWidget* w, int timeoutMs = kTimeoutMs);
// Minimised: Qt says so, and on X the window manager holds it iconic
// (WM_STATE) and unmapped.
bool WaitMinimized(QWidget* w, int timeoutMs = kTimeoutMs);
// Back from minimised: normal for Qt and for the window manager, and mapped.
bool WaitRestored(QWidget* w, int timeoutMs = kTimeoutMs);
// The active window: for Qt, and on X the window manager's
// _NET_ACTIVE_WINDOW, the window with the keyboard focus.
bool WaitActive(QWidget* w, int timeoutMs = kTimeoutMs);

// Delivers now what a change left to the event loop (the layouts of a page
// shown, a memo's scroll bars), so that sizes are judged laid out however
// busy the machine is.
void LayOutNow();

// Minimises the window as the window manager does it for the user: on X an
// iconify request sent to the window manager by another client (xdotool),
// so the program learns of it only from the window manager; offscreen,
// through the platform window.
void MinimizeAsTheUser(QWidget* w);

// Keys typed on the X server's keyboard, to whichever window has the focus
// (xdotool; X only). `keys` are xdotool key names ("Escape", "ctrl+a").
bool TypeOnKeyboard(const QString& text);
bool PressKeys(const QString& keys);

// What an X tool (xprop, xdotool, xwininfo) prints, or empty when it fails
// or does not end within 5 s.
QString ToolOutput(const QString& program, const QStringList& args);

// What the X server holds, read with xprop and xwininfo.
// WM_STATE's "window state" ("Normal", "Iconic"), or empty when not set.
QString WmState(QWidget* w);
// _NET_FRAME_EXTENTS: left, right, top, bottom.
std::optional<QMargins> FrameExtents(QWidget* w);
// xwininfo's "Map State" ("IsViewable", "IsUnMapped", ...).
QString MapState(QWidget* w);
// A text property of the window ("_NET_WM_NAME", "WM_NAME"), unquoted and
// unescaped, or a note in angle brackets saying why there is none.
QString TextProperty(QWidget* w, const char* atom);
// WM_NORMAL_HINTS names a position of the program's for the window (a
// "user specified" or "program specified location"), which the window
// manager then takes instead of placing the window itself.
bool PositionRequested(QWidget* w);
// The root window's _NET_ACTIVE_WINDOW, 0 when none.
WId ActiveWindowId();

}  // namespace windowwait
