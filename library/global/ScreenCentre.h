#pragma once
// Windows that stand centred on the screen: their whole frame, title bar
// included, is centred in the screen's available area.
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

// What the window manager adds around the window's own size: borders
// across, title bar and borders down; nothing before it has framed it.
QSize FrameExtra(const QWidget* w);
bool Frameless(const QWidget* w);

// Runs the action once the window manager has framed the shown window, so
// that a fit made with a guessed frame can be made again with the real
// one. Dropped when the window hides first.
void WhenFramed(QWidget* form, std::function<void()> action);

// The centring itself: geometry holds the outer (frame) position and the
// window's own size, frameExtra what the frame adds to that size (borders
// across, title bar and borders down). Returns the geometry moved so that
// the frame's centre is the area's, rounded towards its top left; a frame
// larger than the area starts at the area's near edge, so that the title
// bar stays on the screen. The size never changes.
QRect CentreInArea(const QRect& geometry, const QRect& area, const QSize& frameExtra);

// Centres the window's frame on the primary screen's available area. The
// window manager frames a window only after it is first shown; until then
// the frame is taken to be none, and the window is centred again as soon
// as its frame is known, unless it has been hidden meanwhile.
void CentreOnScreen(QWidget* form);
